// Colours, numbers and number formats, and the small records of the element classes.

#include <utility>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkcolor.h"
#include "toolkit/cppapi/vkinline.h"
#include "toolkit/cppapi/vknum.h"

namespace {

// The tests check value types of the layer by setting them, reading them back and comparing
// copies. The colour and number format tests need no started layer, while parsing text into a
// number does, so that test runs on this fixture and NumbersUnstarted shows the refusal without
// it. Tables of cases drive most of the longer tests, and several use member pointers so that one
// loop covers a family of setters. The last tests look at what copies share: tag texts are shared
// until one side is changed, whereas a copied search keeps its own type.
class Values : public Layer {};

VkString G(const char* s) { return VkString::FromGMBCS(s); }

}  // namespace

TEST(Colours, EveryPaletteIndexAndTheRGBRoundTrip) {
    // The palette ends at index 239. The value is laid out as 0xRRGGBB with an empty top byte, so
    // red needs no mask after the shift.
    for (std::uint16_t i = 0; i < 240; ++i) {
        SCOPED_TRACE(i);
        std::uint32_t rgb = VkColor::GetPaletteRGB(i);
        VkColor c(i);
        EXPECT_EQ(c.GetRGBValue(), rgb);
        EXPECT_EQ(c.GetRedValue(), rgb >> 16);
        EXPECT_EQ(c.GetGreenValue(), rgb >> 8 & 0xFF);
        EXPECT_EQ(c.GetBlueValue(), rgb & 0xFF);
        EXPECT_EQ(c.GetRelease4Color(), i);
        EXPECT_FALSE(c.IsRGB());
        VkColor r;
        // Setting a value picks a palette index as well and returns it, yet the colour counts as
        // RGB from then on. Values may repeat in the palette, so the index can be lower than the
        // one the loop started from.
        std::uint16_t j = r.SetRGBValue(rgb);
        EXPECT_LE(j, i);  // the first entry of that value
        EXPECT_EQ(VkColor::GetPaletteRGB(j), rgb);
        EXPECT_TRUE(r.IsRGB());
        EXPECT_EQ(r.GetRGBValue(), rgb);
        ZCOLOR_VALUE v = r;
        EXPECT_EQ(v.spare, 0);
        // Going through the plain record and back must lead to the same index, though the record
        // holds only the components.
        EXPECT_EQ(VkColor(v).GetRelease4Color(), j);
    }
    EXPECT_EQ(VkColor::GetPaletteRGB(0x0F), 0xC0C0C0u);
    // From 240 up the answer is 0, which is also the value of black, so the result alone does not
    // show that an index was out of range.
    EXPECT_EQ(VkColor::GetPaletteRGB(240), 0u);
    EXPECT_EQ(VkColor::GetPaletteRGB(0xFFFF), 0u);
}

TEST(Colours, NearestIndexHueAndEquality) {
    struct Near {
        std::uint8_t r, g, b;
        std::uint16_t index;
    };
    // The last column is the expected index. 100,100,100 goes to 191 and 250,5,5 to 2, so a colour
    // need not be matched exactly.
    const Near nearest[] = {
        {255, 255, 255, 1},   {0, 0, 0, 0},   {1, 1, 1, 0},   {128, 128, 128, 14},
        {100, 100, 100, 191}, {250, 5, 5, 2}, {0, 0, 250, 4},
    };
    for (const Near& n : nearest)
        EXPECT_EQ(VkColor::GetNearestPaletteIndex(n.r, n.g, n.b), n.index) << int(n.r) << "," << int(n.g);

    struct Hls {
        std::uint8_t r, g, b;
        std::uint32_t h, l, s;
    };
    // All three results run on a scale of 240: green lies at a third of the hue circle, 80, and
    // blue at two thirds, 160. A pure colour has lightness 120. Grey has saturation 0 and reports
    // hue 160; for 77 the lightness is 77 * 240 / 255 = 72.47, cut to 72.
    const Hls hls[] = {
        {255, 0, 0, 0, 120, 240}, {0, 255, 0, 80, 120, 240},    {0, 0, 255, 160, 120, 240},
        {77, 77, 77, 160, 72, 0}, {255, 0, 255, 200, 120, 240},
    };
    for (const Hls& c : hls) {
        // No case expects 99, so an output that is left unwritten shows up.
        std::uint32_t h = 99, l = 99, s = 99;
        VkColor::RGBToHLS(c.r, c.g, c.b, &h, &l, &s);
        EXPECT_EQ(h, c.h) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(l, c.l);
        EXPECT_EQ(s, c.s);
    }

    // The index is kept as given even though the palette has no such entry; only the colour value
    // falls back to 0.
    VkColor outside(static_cast<std::uint16_t>(250));
    EXPECT_EQ(outside.GetRGBValue(), 0u);
    EXPECT_EQ(outside.GetRelease4Color(), 250);

    VkColor a(static_cast<std::uint16_t>(2)), b(static_cast<std::uint16_t>(5));
    EXPECT_NE(a, b);
    // Once both colours carry the flag, their different indexes 2 and 5 no longer count in the
    // comparison.
    a.SetNoColor(true);
    b.SetNoColor(true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.GetRelease4Color(), 2);  // the flag does not recompute the index
    VkColor rgb, index(static_cast<std::uint16_t>(2));
    rgb.SetRGB(255, 0, 0);
    // An RGB colour and a palette colour differ by kind. Both directions are tested because the
    // left side could decide alone.
    EXPECT_NE(rgb, index);
    EXPECT_NE(index, rgb);
    VkColor rgb2;
    rgb2.SetRGBValue(0xFF0000);
    EXPECT_EQ(rgb, rgb2);
    VkColor sys1(static_cast<std::uint16_t>(3)), sys2(static_cast<std::uint16_t>(9));
    sys1.SetSystemColor(true);
    sys2.SetSystemColor(true);
    EXPECT_EQ(sys1, sys2);

    // From a COLOR_VALUE: flags as given, spare 0, the nearest index whatever the flags.
    ZCOLOR_VALUE v{0x0010, 0x80, 0x80, 0x80, 7};
    // The three 0x80 bytes are the grey 128,128,128 of the table above, hence index 14; the given
    // spare byte 7 is dropped.
    VkColor fromValue(v);
    EXPECT_EQ(fromValue.GetColorValue().flags, 0x0010);
    EXPECT_EQ(fromValue.GetColorValue().spare, 0);
    EXPECT_EQ(fromValue.GetRelease4Color(), 14);
    // By index: the red-green-blue bit goes, the other flags stay.
    rgb.SetSystemColor(true);
    rgb.SetRelease4Color(4);
    EXPECT_FALSE(rgb.IsRGB());
    EXPECT_TRUE(rgb.IsSystemColor());
    EXPECT_EQ(rgb.GetRGBValue(), 0x0000FFu);
    EXPECT_EQ(static_cast<std::uint16_t>(rgb), 4);
}

TEST_F(Values, TextToNumberWithFormatsAndSeparators) {
    ZINTL record;
    zphIntlGet(&record);
    // Built before the record is changed. The cases rely on it keeping the original separators
    // while european takes the swapped ones.
    VkInternational usual(record);
    std::strcpy(record.decimal, ",");
    std::strcpy(record.thousands, ".");
    VkInternational european(record);
    VkNumberFormat plain, punctuated, percent;
    punctuated.SetPunctuated(true);
    percent.SetPercent(true);

    struct Case {
        const char* text;
        const VkNumberFormat* format;
        const VkInternational* intl;
        VKSTATUS status;
        double value;
    };
    // Thousands separators are accepted only with a punctuated format and a percent sign only with
    // a percent one, which turns 50% into 0.5. A bare european setting still changes the decimal
    // mark. Blanks around the number are skipped, while trailing letters, empty text and values
    // beyond DBL_MAX are bad numbers.
    const Case cases[] = {
        {"12.5", nullptr, nullptr, 0, 12.5},
        {"  -3e2 ", nullptr, nullptr, 0, -300},
        {"+0.25", &plain, &usual, 0, 0.25},
        {"1,234.5", &punctuated, &usual, 0, 1234.5},
        {"1,234.5", &plain, &usual, ZERR_BAD_NUMBER, 0},
        {"1.234,5", &punctuated, &european, 0, 1234.5},
        {"3,75", nullptr, &european, 0, 3.75},
        {"3.75", nullptr, &european, ZERR_BAD_NUMBER, 0},
        {"50%", &percent, nullptr, 0, 0.5},
        {"50%", nullptr, nullptr, ZERR_BAD_NUMBER, 0},
        {"12a", nullptr, nullptr, ZERR_BAD_NUMBER, 0},
        {"abc", nullptr, nullptr, ZERR_BAD_NUMBER, 0},
        {"", nullptr, nullptr, ZERR_BAD_NUMBER, 0},
        {"1.7976931348623157e308", nullptr, nullptr, 0, DBL_MAX},
        {"-1.7976931348623157e308", nullptr, nullptr, 0, -DBL_MAX},
        {"1e309", nullptr, nullptr, ZERR_BAD_NUMBER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at 99 so that the failing cases prove the number is set to 0 on bad text and not
        // left alone.
        VkNumber n(99.0);
        EXPECT_EQ(n.SetText(G(c.text), c.format, c.intl), c.status);
        EXPECT_EQ(static_cast<double>(n), c.value);
    }

    // Settings never loaded: raised, and the number keeps its value.
    VkInternational unloaded;
    VkNumber kept(7.0);
    {
        VkThrowModeScope off(false);
        // Settings without a loaded record are refused before the number is touched, unlike bad
        // text, which sets it to 0.
        EXPECT_EQ(kept.SetText(G("1"), nullptr, &unloaded), VKERR_UNINITIALIZED_ARGUMENT);
    }
    EXPECT_EQ(static_cast<double>(kept), 7.0);
    {
        VkThrowModeScope on(true);
        EXPECT_EQ(thrownBy([&] { kept.SetText(G("1"), nullptr, &unloaded); }), VKERR_UNINITIALIZED_ARGUMENT);
    }

    // The text constructors: a status pointer takes the failure with throw mode off.
    VKSTATUS status = 1;
    {
        VkThrowModeScope off(false);
        VkNumber bad(G("4x"), &status);
        EXPECT_EQ(status, ZERR_BAD_NUMBER);
        EXPECT_EQ(static_cast<double>(bad), 0.0);
        VkNumber good(G("4"), &punctuated, &usual, &status);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(static_cast<double>(good), 4.0);
        // Without a status pointer the constructor has no other way to report, so it throws even
        // with the mode off.
        EXPECT_EQ(thrownBy([] { VkNumber n(G("4x")); }), ZERR_BAD_NUMBER);
    }
    {
        VkThrowModeScope on(true);
        // With the mode on the failure is thrown although a status pointer is given.
        EXPECT_EQ(thrownBy([&] { VkNumber n(G("4x"), &status); }), ZERR_BAD_NUMBER);
    }
}

TEST(NumbersUnstarted, SetTextNeedsTheLayer) {
    VkNumber n(5.0);
    EXPECT_EQ(n.SetText(VkString::FromGMBCS("1")), VKERR_NOT_INITIALIZED);
    // A layer that is not started clears the number, whereas unloaded settings leave it as it was.
    EXPECT_EQ(static_cast<double>(n), 0.0);
}

TEST(NumberFormats, FieldsAndAttributes) {
    VkNumberFormat f;
    EXPECT_EQ(f.GetDigits(), 8);
    EXPECT_EQ(f.GetFormat(), VKNUMBERFORMAT_GENERAL);
    EXPECT_EQ(f.GetAttributes(), 0);
    EXPECT_EQ(f.GetClassID(), VKCLASSID_NUMBERFORMAT);
    EXPECT_EQ(f.SetDigits(255), 0u);
    EXPECT_EQ(f.GetDigits(), 255);
    for (std::int32_t v : {0, 1, 2, 3}) {
        EXPECT_EQ(f.SetFormat(v), 0u);
        EXPECT_EQ(f.GetFormat(), v);
    }
    // The refused values leave 3, the last one accepted above. The field is one byte, in which 256
    // would become 0, so the range has to be tested before the value is narrowed.
    for (std::int32_t v : {4, -1, 256}) {
        EXPECT_EQ(f.SetFormat(v), VKERR_OUT_OF_RANGE);
        EXPECT_EQ(f.GetFormat(), 3);
    }
    struct Bit {
        void (VkNumberFormat::*set)(bool);
        std::uint8_t bit;
    };
    // Each setter works on a fresh object, so a setter that touched a second bit would fail the
    // exact comparison.
    const Bit bits[] = {{&VkNumberFormat::SetPunctuated, 0x01},
                        {&VkNumberFormat::SetParentheses, 0x02},
                        {&VkNumberFormat::SetPercent, 0x04},
                        {&VkNumberFormat::SetVarying, 0x08}};
    for (const Bit& b : bits) {
        VkNumberFormat g;
        (g.*b.set)(true);
        EXPECT_EQ(g.GetAttributes(), b.bit);
        (g.*b.set)(false);
        EXPECT_EQ(g.GetAttributes(), 0);
    }
    VkNumberFormat all;
    all.SetPunctuated(true);
    all.SetParentheses(true);
    all.SetPercent(true);
    EXPECT_TRUE(all.GetPunctuated() && all.GetParentheses() && all.GetPercent());
    // 0x05 is 0x01 plus 0x04, so punctuation and percent are on and parentheses are off. The
    // comparison of all four bytes shows that the last one, 0x77, is carried along untouched.
    ZNFMT raw{2, 1, 0x05, 0x77};
    VkNumberFormat fromRaw(raw);
    EXPECT_EQ(fromRaw.GetDigits(), 2);
    EXPECT_TRUE(fromRaw.GetPunctuated());
    EXPECT_FALSE(fromRaw.GetParentheses());
    EXPECT_EQ(std::memcmp(fromRaw.GetNFMT(), &raw, 4), 0);
}

TEST_F(Values, HTMLTagsShareTheirTextsUntilChanged) {
    VkHTMLTags tags;
    EXPECT_EQ(tags.GetSignature(), 0xFF7A);
    struct Field {
        void (VkHTMLTags::*set)(const VkString&);
        VkString (VkHTMLTags::*get)() const;
        const char* value;
    };
    const Field fields[] = {
        {&VkHTMLTags::SetIdTag, &VkHTMLTags::GetIdTag, "main"},
        {&VkHTMLTags::SetClassTag, &VkHTMLTags::GetClassTag, "wide"},
        {&VkHTMLTags::SetStyleTag, &VkHTMLTags::GetStyleTag, "color: red"},
        {&VkHTMLTags::SetTitleTag, &VkHTMLTags::GetTitleTag, "Title"},
        {&VkHTMLTags::SetHTMLCode, &VkHTMLTags::GetHTMLCode, "onclick=\"x()\""},
        {&VkHTMLTags::SetName, &VkHTMLTags::GetName, "anchor"},
    };
    // All six texts are set before the first is read, so a setter that wrote into another's place
    // would be noticed.
    for (const Field& f : fields) (tags.*f.set)(G(f.value));
    for (const Field& f : fields) EXPECT_STREQ((tags.*f.get)().GetTextPtr(), f.value);

    VkHTMLTags copy(tags);
    // Equal body pointers show that the copy took the handle and not the characters. Setting a tag
    // afterwards swaps the handle in one object only.
    EXPECT_EQ(copy.GetClassTag().GetBody(), tags.GetClassTag().GetBody());
    copy.SetClassTag(G("narrow"));
    EXPECT_STREQ(tags.GetClassTag().GetTextPtr(), "wide");
    EXPECT_STREQ(copy.GetIdTag().GetTextPtr(), "main");
    VkHTMLTags assigned;
    assigned = copy;
    EXPECT_EQ(assigned.GetName().GetBody(), copy.GetName().GetBody());
    // Clear drops the texts of this object alone; copy still holds the bodies they shared, and the
    // signature stays.
    assigned.Clear();
    EXPECT_TRUE(assigned.GetStyleTag().IsNull());
    EXPECT_EQ(assigned.GetSignature(), 0xFF7A);
    EXPECT_STREQ(copy.GetStyleTag().GetTextPtr(), "color: red");
}

namespace {
// Criterion kinds set their type on construction.
class FolderSearch : public VkSearch {
public:
    FolderSearch() : VkSearch(VKSEARCHTYPE_IN_FOLDER) {}
    // Lets the test change the type after a copy was made, which shows whether the two objects
    // share it.
    void Retype(VKSEARCHTYPE t) { SetSearchType(t); }
};
}  // namespace

TEST_F(Values, SmallRecordsAndTheSearchHandle) {
    VkAgentRunData run;
    EXPECT_EQ(run.GetClassID(), VKCLASSID_AGENTRUNDATA);
    EXPECT_TRUE(run.GetRunDatetime().IsNull());
    EXPECT_TRUE(run.GetAgentModificationDatetime().IsNull());
    EXPECT_EQ(run.GetProcessedDocumentsCount(), 0u);
    EXPECT_EQ(run.GetRunExitCode(), 0u);
    EXPECT_TRUE(run.GetRunLog().IsNull());

    VkFrameSplitOptions split;
    EXPECT_EQ(split.SetFirstFrameName(G("left")), 0u);
    EXPECT_EQ(split.SetSecondFrameName(G("right")), 0u);
    split.SetFirstFrameSize(240);
    split.SetVertical(7);  // stored as given
    EXPECT_STREQ(split.GetFirstFrameName().GetTextPtr(), "left");
    EXPECT_STREQ(split.GetSecondFrameName().GetTextPtr(), "right");
    EXPECT_EQ(split.GetFirstFrameSize(), 240u);
    EXPECT_EQ(split.GetVertical(), 7);

    VkSearch none;
    // A default search has no body but still answers its class.
    EXPECT_EQ(none.GetBody(), nullptr);
    EXPECT_EQ(none.GetClassID(), VKCLASSID_SEARCH);
    FolderSearch folder;
    EXPECT_EQ(folder.GetSearchType(), VKSEARCHTYPE_IN_FOLDER);
    VkSearch copy(folder);
    EXPECT_EQ(copy.GetSearchType(), VKSEARCHTYPE_IN_FOLDER);
    folder.Retype(VKSEARCHTYPE_BY_DATE);
    // The copy was made before the change and keeps its own type; only a new assignment brings the
    // change over.
    EXPECT_EQ(copy.GetSearchType(), VKSEARCHTYPE_IN_FOLDER);
    copy = folder;
    EXPECT_EQ(copy.GetSearchType(), VKSEARCHTYPE_BY_DATE);
    // An assignment that dropped its old content before copying would lose the type here.
    copy = std::as_const(copy);  // assignment to itself
    EXPECT_EQ(copy.GetSearchType(), VKSEARCHTYPE_BY_DATE);
}
