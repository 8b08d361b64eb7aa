// The conversions of the form's language: truth values, rounding and widths,
// number and date texts, and the fixed clock and zone.

#include <gtest/gtest.h>

#include <functional>

#include "emailprofile/vb.h"

namespace {

namespace vb = mabrick::vb;

// Reduces a call to its status: the number of the ComError it throws, or S_OK when it returns.
// Only ComError is caught, so another exception still fails the test.
HRESULT statusOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const pvo::com::ComError& e) {
        return e.number();
    }
    return S_OK;
}

TEST(Vb, TruthValuesOfTexts) {
    struct Case {
        const char* text;
        std::optional<bool> value;
    };
    for (const Case& c : {Case{"True", true}, Case{"FALSE", false}, Case{"1", true}, Case{"-1", true}, Case{"0", false},
                          Case{"0.0", false}, Case{" 2 ", true}, Case{"", std::nullopt}, Case{"yes", std::nullopt},
                          Case{"1x", std::nullopt}}) {
        // BoolOf tells "no truth value" from false, while Truth folds both into false: "yes" gives
        // nullopt from the first and false from the second.
        EXPECT_EQ(vb::BoolOf(c.text), c.value) << c.text;
        EXPECT_EQ(vb::Truth(c.text), c.value.value_or(false)) << c.text;
    }
}

TEST(Vb, WholeNumbersRoundHalfToEvenAndKeepTheirWidth) {
    EXPECT_EQ(vb::Lng("2.5"), 2);
    EXPECT_EQ(vb::Lng("3.5"), 4);
    EXPECT_EQ(vb::Lng("-2.5"), -2);
    EXPECT_EQ(vb::Lng(" 42 "), 42);
    EXPECT_EQ(vb::Lng("1E3"), 1000);
    EXPECT_EQ(vb::Lng("2147483647"), 2147483647);
    EXPECT_EQ(vb::Round(0.5), 0.0);
    EXPECT_EQ(vb::Round(1.5), 2.0);
    EXPECT_EQ(vb::Int("-32768"), -32768);
    // One above the largest 32-bit value, so the width check has to reject it rather than wrap.
    EXPECT_EQ(statusOf([] { vb::Lng("2147483648"); }), vb::kOverflow);
    EXPECT_EQ(statusOf([] { vb::Int("32767.5"); }), vb::kOverflow);  // rounds to 32768
    EXPECT_EQ(statusOf([] { vb::Lng(""); }), vb::kTypeMismatch);
    EXPECT_EQ(statusOf([] { vb::Lng("12abc"); }), vb::kTypeMismatch);
    EXPECT_EQ(statusOf([] { vb::Lng("1e999"); }), vb::kOverflow);
    // An empty Variant counts as 0, whereas an empty text and a null Variant are type mismatches.
    EXPECT_EQ(vb::Lng(pvo::com::Variant()), 0);
    // True converts to -1, not 1.
    EXPECT_EQ(vb::Lng(pvo::com::Variant::boolean(true)), -1);
    EXPECT_EQ(vb::Lng(pvo::com::Variant::text("17")), 17);
    EXPECT_EQ(statusOf([] { vb::Lng(pvo::com::Variant::null()); }), vb::kTypeMismatch);
}

TEST(Vb, NumberTexts) {
    // D serves as an exponent letter like E, and blanks around the number are allowed. A point
    // needs a digit on one side at least.
    for (const char* ok : {"1", "+1", "-1.5", ".5", "5.", "1E5", "1e-5", "2D3", " 7 "})
        EXPECT_TRUE(vb::IsNumeric(ok)) << ok;
    for (const char* bad : {"", " ", ".", "-", "1.2.3", "1E", "E5", "1 2", "0x10", "1,5"})
        EXPECT_FALSE(vb::IsNumeric(bad)) << bad;
}

TEST(Vb, DatesInTheFixedZone) {
    vb::FixedClock clock(1063180800, "Europe/Berlin");  // 2003-09-10 08:00:00 UTC
    EXPECT_EQ(vb::Now(), 1063180800);
    // The name stays "CET" in September, although the text below is two hours ahead of UTC (08:00
    // becomes 10:00).
    EXPECT_EQ(vb::ZoneName(), "CET");
    EXPECT_EQ(vb::DateTimeText(vb::Now(), "CET"), "2003-09-10T10:00:00CET");
    EXPECT_EQ(vb::DateText(vb::Now()), "2003-09-10");

    struct Case {
        const char* text;
        const char* asDateTime;  // nullptr: no date
    };
    // Slashed dates are read month first, so 9/10/2003 is 10 September. February 29 passes in 2004
    // but not in 2003, and trailing zone letters are accepted where "x1" is not.
    for (const Case& c :
         {Case{"2003-09-10", "2003-09-10T00:00:00"}, Case{"9/10/2003", "2003-09-10T00:00:00"},
          Case{"10 Sep 2003", "2003-09-10T00:00:00"}, Case{"2003-9-1 8:05", "2003-09-01T08:05:00"},
          Case{"2003-09-10T10:00:00CET", "2003-09-10T10:00:00"}, Case{"2004-02-29", "2004-02-29T00:00:00"},
          Case{"2003-02-29", nullptr}, Case{"2003-13-01", nullptr}, Case{"2003-09-10T25:00", nullptr},
          Case{"2003-09-10 10:00 x1", nullptr}, Case{"", nullptr}, Case{"yesterday", nullptr}, Case{"2003", nullptr}}) {
        std::optional<std::time_t> t = vb::DateOf(c.text);
        if (c.asDateTime == nullptr) {
            EXPECT_FALSE(t) << c.text;
            EXPECT_FALSE(vb::IsDate(c.text)) << c.text;
        } else {
            // ASSERT leaves the test here, so the next line never dereferences an empty optional.
            ASSERT_TRUE(t) << c.text;
            EXPECT_EQ(vb::DateTimeText(*t, ""), c.asDateTime) << c.text;
        }
    }
}

TEST(Vb, TheClockComesBack) {
    { vb::FixedClock clock(1000, "UTC"); }
    // The block above has destroyed its clock, so Now must be real time again. The bound lies in
    // November 2023 and presumes a machine clock set later than that.
    EXPECT_GT(vb::Now(), 1700000000);
}

}  // namespace
