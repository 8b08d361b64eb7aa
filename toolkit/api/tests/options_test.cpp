// Export and import options: defaults, accepted values and the coupling of the flags.

#include <utility>
#include <gtest/gtest.h>

#include <functional>

#include "toolkit/api/pymbody.h"

namespace {

// Checks the defaults of the export and import options, the values their setters accept, and how
// the export flags change one another. A setter given a bad value throws and leaves the option as
// it was, so the tests read the value again after each refusal. This helper reports true just for
// the invalid parameter message; another PymException or no exception gives false.
bool refused(const std::function<void()>& f) {
    try {
        f();
    } catch (const PymException& e) {
        return std::string(e.getMessage().getNativeString()) == "Invalid function parameter";
    }
    return false;
}

}  // namespace

TEST(PymOptions, ExportDefaultsAndTheirCoupling) {
    PymExportOptions o;
    EXPECT_EQ(o.getOutputCharacterSet(), PYMOUTPUTCHARSET_UTF8);
    EXPECT_TRUE(o.getExportUninterpretedData());
    EXPECT_TRUE(o.getInterpretTamsel());
    EXPECT_TRUE(o.getInterpretRichText());
    EXPECT_STREQ(o.getExportedSchemaName().getNativeString(), "orvik.dtd");

    // Uninterpreted data may be off only while both interpret flags are on, and the latest call
    // wins. Turning rich text off brings uninterpreted data back on; turning uninterpreted data
    // off again brings rich text back on; turning the Tamsel flag off then restores uninterpreted
    // data but leaves rich text alone.
    o.setExportUninterpretedData(false);
    o.setInterpretRichText(false);
    EXPECT_TRUE(o.getExportUninterpretedData());
    o.setExportUninterpretedData(false);
    EXPECT_TRUE(o.getInterpretRichText());
    EXPECT_TRUE(o.getInterpretTamsel());
    EXPECT_FALSE(o.getExportUninterpretedData());
    o.setInterpretTamsel(false);
    EXPECT_TRUE(o.getExportUninterpretedData());
    EXPECT_TRUE(o.getInterpretRichText());

    EXPECT_TRUE(refused([&] { o.setOutputCharacterSet(PYMOUTPUTCHARSET(2)); }));
    EXPECT_EQ(o.getOutputCharacterSet(), PYMOUTPUTCHARSET_UTF8);
    o.setOutputCharacterSet(PYMOUTPUTCHARSET_UNICODE);
    // An empty name is kept as a null string and does not bring back the default; setDefaults
    // does.
    o.setExportedSchemaName(PymString(""));
    PymExportOptions copy(o);
    EXPECT_EQ(copy.getOutputCharacterSet(), PYMOUTPUTCHARSET_UNICODE);
    EXPECT_TRUE(copy.getExportedSchemaName().isNull());
    EXPECT_FALSE(copy.getInterpretTamsel());
    // Resetting the copy must not reach o, whose character set is checked again below.
    copy.setDefaults();
    EXPECT_STREQ(copy.getExportedSchemaName().getNativeString(), "orvik.dtd");
    EXPECT_TRUE(copy.getInterpretTamsel());
    o = std::as_const(o);  // assignment to itself
    EXPECT_EQ(o.getOutputCharacterSet(), PYMOUTPUTCHARSET_UNICODE);
}

TEST(PymOptions, ImportDefaultsAndAcceptedValues) {
    PymImportOptions o;
    EXPECT_EQ(o.getACLOption(), 1u);
    EXPECT_EQ(o.getCreateDbOption(), 2u);
    EXPECT_EQ(o.getDesignOption(), 2u);
    EXPECT_EQ(o.getDocumentsOption(), 0u);
    EXPECT_FALSE(o.getReplaceDbProperties());
    EXPECT_TRUE(o.getUseValidatingParser());
    // One numeric option: its setter, its getter and the accepted range, both ends included.
    struct Case {
        std::function<void(PymImportOptions&, std::uint32_t)> set;
        std::function<std::uint32_t(const PymImportOptions&)> get;
        std::uint32_t low, high;
    };
    const Case cases[] = {
        {[](PymImportOptions& x, std::uint32_t v) { x.setACLOption(v); },
         [](const PymImportOptions& x) { return x.getACLOption(); }, 1, 3},
        {[](PymImportOptions& x, std::uint32_t v) { x.setCreateDbOption(v); },
         [](const PymImportOptions& x) { return x.getCreateDbOption(); }, 0, 2},
        {[](PymImportOptions& x, std::uint32_t v) { x.setDesignOption(v); },
         [](const PymImportOptions& x) { return x.getDesignOption(); }, 0, 2},
        {[](PymImportOptions& x, std::uint32_t v) { x.setDocumentsOption(v); },
         [](const PymImportOptions& x) { return x.getDocumentsOption(); }, 0, 3},
    };
    for (const Case& c : cases) {
        PymImportOptions x;
        // 0 to 4 goes past the upper end of each range, and below the lower end for the ACL
        // option, which starts at 1.
        for (std::uint32_t v = 0; v <= 4; ++v) {
            // The value before is the last one accepted, not the default. For a range of 0 to 2,
            // the refused 3 and 4 must both leave 2 in place.
            std::uint32_t before = c.get(x);
            bool accepted = v >= c.low && v <= c.high;
            EXPECT_EQ(refused([&] { c.set(x, v); }), !accepted) << v;
            EXPECT_EQ(c.get(x), accepted ? v : before);
        }
    }
    o.setDocumentsOption(3);
    o.setReplaceDbProperties(true);
    PymImportOptions copy;
    copy = o;
    EXPECT_EQ(copy.getDocumentsOption(), 3u);
    EXPECT_TRUE(copy.getReplaceDbProperties());
}
