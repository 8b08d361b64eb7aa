// Date/time values, formats and ranges over the stand-in's calendar.

#include <utility>
#include <gtest/gtest.h>

#include <string>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkdtime.h"

namespace {

// Marks a half of a ZTIME as absent: in the time half it gives a date-only value, in the date half
// a time-only one, and in both a full wildcard.
constexpr std::uint32_t kWild = ZTIME_WILD;

// Folds a failure into the returned string as "status N", so one string comparison covers both the
// text and the error path. A null format asks for the default layout.
std::string text(const VkDatetime& d, const VkDatetimeFormat* f = nullptr) {
    VkString s;
    VKSTATUS st = d.GetText(f, nullptr, &s);
    return st ? "status " + std::to_string(st) : std::string(s.GetTextPtr(), s.GetByteCount());
}

// Uses the constructor without a status pointer, so unparsable text throws instead of yielding a
// null value; the thrownBy checks depend on that.
VkDatetime parse(const char* s) { return VkDatetime(VkString::FromGMBCS(s)); }

// Zeroing the fields first leaves the zone and daylight flag at 0, so the arguments are taken as
// UTC whatever zone the fixture sets. EXPECT is used because ASSERT cannot return from a non-void
// function.
ZTIME utc(int y, int mo, int d, int h, int mi) {
    ZTIMEFIELDS f{};
    f.year = y, f.month = mo, f.day = d, f.hour = h, f.minute = mi;
    ZTIME t{};
    EXPECT_EQ(zphTimeFromFields(&f, &t), 0);
    return t;
}

// Hands the zone to Layer as a configuration line. The UTC default makes local fields equal the
// stored ones, so these tests need no offset arithmetic; derived fixtures pass another zone.
class Dates : public Layer {
protected:
    explicit Dates(const std::string& zone = "UTC") : Layer("TimeZone=" + zone + "\n") {}
};

class NewYorkDates : public Dates {
protected:
    NewYorkDates() : Dates("America/New_York") {}
};

}  // namespace

TEST_F(Dates, StatesFromZTIME) {
    struct Case {
        // Initialised as {time, date}, time first: {kWild, full.date} is a date without a time.
        ZTIME t;
        // The flags overlap. A date-only value is defined, special and wild at once, because
        // special is set whenever either half is not a real value, and defined whenever at least
        // one half is.
        bool isNull, defined, date, time, special, minimum, maximum, wild, dateWild, timeWild;
    };
    ZTIME full = utc(2024, 5, 6, 7, 8);
    const Case cases[] = {
        {{0, 0}, false, false, false, false, true, true, false, false, false, false},
        {{0, 0xFFFFFF}, false, false, false, false, true, false, true, false, false, false},
        {{kWild, kWild}, false, false, false, false, true, false, false, true, true, true},
        {full, false, true, true, true, false, false, false, false, false, false},
        {{kWild, full.date}, false, true, true, false, true, false, false, true, false, true},
        {{full.time, kWild}, false, true, false, true, true, false, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.t.date) + "/" + std::to_string(c.t.time));
        VkDatetime d(c.t);
        EXPECT_EQ(d.IsNull(), c.isNull);
        EXPECT_EQ(d.IsDefined(), c.defined);
        EXPECT_EQ(d.IsDateDefined(), c.date);
        EXPECT_EQ(d.IsTimeDefined(), c.time);
        EXPECT_EQ(d.IsSpecialCase(), c.special);
        EXPECT_EQ(d.IsMinimum(), c.minimum);
        EXPECT_EQ(d.IsMaximum(), c.maximum);
        EXPECT_EQ(d.IsWildCard(), c.wild);
        EXPECT_EQ(d.IsDateWildCard(), c.dateWild);
        EXPECT_EQ(d.IsTimeWildCard(), c.timeWild);
    }
    // A default-constructed value is null, which differs from {0, 0}: that one is the minimum and
    // not null. The getters report the two with different errors.
    VkDatetime nothing;
    EXPECT_TRUE(nothing.IsNull());
    EXPECT_FALSE(nothing.IsMinimum() || nothing.IsMaximum());
    EXPECT_EQ(thrownBy([&] { nothing.GetYear(); }), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(thrownBy([&] { nothing.GetTIMEDATE(); }), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(text(nothing), "status " + std::to_string(VKERR_NOT_INITIALIZED_OBJECT));
    VkDatetime minimum(ZTIME{0, 0});
    EXPECT_EQ(thrownBy([&] { minimum.GetYear(); }), VKERR_DATETIME_SPECIAL);
    EXPECT_EQ(text(minimum), "status " + std::to_string(VKERR_DATETIME_SPECIAL));
    // Being special does not block every getter: the half that is present can still be read, and
    // only the missing half throws.
    VkDatetime dateOnly(ZTIME{kWild, full.date});
    EXPECT_EQ(dateOnly.GetDay(), 6);
    EXPECT_EQ(thrownBy([&] { dateOnly.GetHour(); }), VKERR_DATETIME_SPECIAL);
    EXPECT_EQ(VkDatetime(full).GetMinute(), 8);
}

TEST_F(Dates, SpecialValuesOrderAndWildcards) {
    VkDatetime minimum(static_cast<std::uint16_t>(VKDATETIME_MINIMUM));
    VkDatetime maximum(static_cast<std::uint16_t>(VKDATETIME_MAXIMUM));
    VkDatetime wild(static_cast<std::uint16_t>(VKDATETIME_WILDCARD));
    VkDatetime a(utc(2024, 1, 1, 0, 0)), b(utc(2024, 1, 1, 0, 1));
    EXPECT_TRUE(minimum < a);
    EXPECT_TRUE(minimum < maximum);
    EXPECT_TRUE(a < maximum);
    EXPECT_TRUE(maximum > b);
    EXPECT_TRUE(a < b && b > a && a != b && a <= a && a >= a);
    // A wildcard equals both a and b although a < b, so equality is not transitive once wildcards
    // take part, and such values have no consistent sort position. The minimum still orders below
    // a wildcard.
    EXPECT_TRUE(wild == a);
    EXPECT_TRUE(b == wild);
    EXPECT_TRUE(minimum < wild);
    EXPECT_TRUE(minimum == VkDatetime(ZTIME{0, 0}));
    VkDatetime nothing;
    EXPECT_EQ(thrownBy([&] { (void)(nothing < a); }), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(thrownBy([] { VkDatetime(static_cast<std::uint16_t>(3)); }), VKERR_INVALID_PARAMETER);
    VkDatetime copy = a;
    copy = std::as_const(copy);  // assignment to itself
    EXPECT_TRUE(copy == a);
}

TEST_F(Dates, TextIsParsedAndWritten) {
    VkDatetime d = parse("2024-03-05 07:08:09");
    EXPECT_TRUE(d.IsDateDefined() && d.IsTimeDefined());
    EXPECT_EQ(d.GetYear(), 2024);
    EXPECT_EQ(d.GetSecond(), 9);
    EXPECT_EQ(text(d), "2024-03-05 07:08:09");
    VkDatetimeFormat f;
    EXPECT_EQ(f.GetDatetimeDisplay(), 2);
    // Time format 1 drops the seconds and zone display 2 appends the offset, turning 07:08:09 into
    // 07:08+00.
    f.SetTimeFormat(1);
    f.SetTimeZoneDisplay(2);
    EXPECT_EQ(text(d, &f), "2024-03-05 07:08+00");
    EXPECT_EQ(text(parse("07:30")), "07:30:00");
    EXPECT_EQ(text(parse("2024-12-24")), "2024-12-24");
    // Only the first 80 bytes are read.
    std::string padded = std::string(76, ' ') + "2024-01-01";
    VKSTATUS status = 1;
    // The padded text is 86 bytes long, so the 80-byte limit leaves 76 spaces and "2024", which
    // does not parse. With a status pointer the error is stored there and nothing is thrown.
    VkDatetime cut(VkString::FromGMBCS(padded.c_str()), &status);
    EXPECT_EQ(status, ZERR_BAD_ARGUMENT);
    EXPECT_EQ(thrownBy([] { parse("soon"); }), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(thrownBy([] { VkDatetime d{VkString()}; }), VKERR_INVALID_PARAMETER);
    {
        VkThrowModeScope on(true);
        // Throw mode overrides the status pointer: the same constructor now throws even though the
        // caller supplied somewhere to put the error.
        EXPECT_EQ(thrownBy([&] { VkDatetime x(VkString::FromGMBCS("soon"), &status); }), ZERR_BAD_ARGUMENT);
    }
    VkDatetime ok(VkString::FromGMBCS("2024-01-01"), &status);
    EXPECT_EQ(status, 0u);
    VkInternational unloaded;
    VkString out;
    EXPECT_EQ(d.GetText(nullptr, &unloaded, &out), VKERR_UNINITIALIZED_ARGUMENT);
    EXPECT_EQ(d.GetText(nullptr, nullptr, nullptr), VKERR_INVALID_PARAMETER);
    ZINTL record;
    zphIntlGet(&record);
    // Only this local record is changed, so the dots appear just where the object built from it is
    // passed to GetText.
    record.dateSep[0] = '.';
    VkInternational dotted(record);
    ASSERT_EQ(d.GetText(nullptr, &dotted, &out), 0u);
    EXPECT_EQ(std::string(out.GetTextPtr()), "2024.03.05 07:08:09");
    // Makes the next zphTimeToText call fail. GetText passes that status on unchanged, unlike the
    // Adjust methods, which replace it with their own code.
    zphTestInjectStatus("zphTimeToText", 1, ZERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(d.GetText(&out), ZERR_BUFFER_TOO_SMALL);
}

TEST_F(Dates, AdjustDatesAndTimes) {
    VkDatetime d = parse("2024-01-31 23:30");
    // 31 February does not exist, so the day is cut back to the month's last one, the 29th in leap
    // year 2024. The steps below build on each result in turn.
    ASSERT_EQ(d.AdjustMonth(1), 0u);
    EXPECT_EQ(text(d), "2024-02-29 23:30:00");
    ASSERT_EQ(d.AdjustDay(1), 0u);
    EXPECT_EQ(text(d), "2024-03-01 23:30:00");
    ASSERT_EQ(d.AdjustMinute(45), 0u);
    EXPECT_EQ(text(d), "2024-03-02 00:15:00");
    ASSERT_EQ(d.AdjustYear(-1), 0u);
    EXPECT_EQ(d.GetYear(), 2023);
    // 150 hundredths carry into the seconds: 00:15:00.00 becomes 00:15:01.50.
    ASSERT_EQ(d.AdjustHundredth(150), 0u);
    EXPECT_EQ(d.GetSecond(), 1);
    EXPECT_EQ(d.GetHundredth(), 50);

    VkDatetime t = parse("23:00");
    // Without a date there is nothing to carry into, so the time wraps within 24 hours: 23:00 plus
    // 90 minutes gives 00:30, and the date half stays wild.
    ASSERT_EQ(t.AdjustMinute(90), 0u);
    EXPECT_EQ(text(t), "00:30:00");
    EXPECT_FALSE(t.IsDateDefined());
    EXPECT_EQ(t.GetTIMEDATE()->date, kWild);

    VkDatetime nothing;
    EXPECT_EQ(nothing.AdjustMonth(1), VKERR_NOT_INITIALIZED_OBJECT);
    VkDatetime maximum(static_cast<std::uint16_t>(VKDATETIME_MAXIMUM));
    EXPECT_EQ(maximum.AdjustMonth(1), VKERR_DATETIME_SPECIAL);
    EXPECT_EQ(maximum.AdjustHour(1), VKERR_DATETIME_SPECIAL);
    EXPECT_EQ(parse("2024-12-24").AdjustHour(1), VKERR_DATETIME_SPECIAL);
    // This is the last date below 0xFFFFFF, the date of the maximum, so one more day would run
    // into the special value. The call must fail.
    VkDatetime edge(ZTIME{1, 0xFFFFFE});
    EXPECT_EQ(edge.AdjustDay(1), VKERR_DATETIME_ADJUST);
    EXPECT_EQ(edge.GetTIMEDATE()->date, 0xFFFFFEu);  // unchanged
    {
        VkThrowModeScope on(true);
        EXPECT_EQ(thrownBy([&] { edge.AdjustDay(1); }), VKERR_DATETIME_ADJUST);
    }
    zphTestInjectStatus("zphTimeAdjust", 1, ZERR_BAD_ARGUMENT);
    EXPECT_EQ(d.AdjustHour(1), VKERR_DATETIME_ADJUST);
}

TEST_F(NewYorkDates, LocalFieldsUseTheZoneInForceAtTheValue) {
    // Summer and winter values both show their own wall-clock hour.
    VkDatetime summer(utc(2024, 7, 4, 16, 0));
    EXPECT_EQ(summer.GetHour(), 12);
    EXPECT_EQ(summer.GetFields().dst, 1);
    VkDatetime winter(utc(2024, 1, 4, 16, 0));
    EXPECT_EQ(winter.GetHour(), 11);
    EXPECT_EQ(winter.GetFields().dst, 0);
    EXPECT_EQ(text(summer), "2024-07-04 12:00:00");
    // Midnight local on the day the clocks go forward.
    VkDatetime midnight = parse("2024-03-10 00:00");
    // Clocks change at 02:00, so midnight is still on winter time and equals 05:00 UTC. An hour is
    // 360000 hundredths, and stored times count from 1, leaving 0 for the special values.
    EXPECT_EQ(midnight.GetTIMEDATE()->time, 5u * 360000 + 1);
    EXPECT_EQ(midnight.GetHour(), 0);
    // A floating time is never shifted.
    VkDatetime t = parse("23:00");
    EXPECT_EQ(t.GetHour(), 23);
    ASSERT_EQ(t.AdjustMinute(90), 0u);
    EXPECT_EQ(text(t), "00:30:00");
    // 30 minutes at 6000 hundredths each, plus 1: the stored time is the wall-clock time itself,
    // with no zone offset applied.
    EXPECT_EQ(t.GetTIMEDATE()->time, 30u * 6000 + 1);
}

TEST_F(Dates, RangesKeepBeginAndOptionalEnd) {
    VkDatetimeRange empty;
    EXPECT_TRUE(empty.IsNull());
    EXPECT_EQ(thrownBy([&] { empty.GetTimedatePair(); }), VKERR_NOT_INITIALIZED_OBJECT);
    VkString out;
    EXPECT_EQ(empty.GetText(&out), VKERR_NOT_INITIALIZED_OBJECT);

    VkDatetimeRange r;
    ASSERT_EQ(r.SetBegin(VkString::FromGMBCS("2024-03-05 08:00")), 0u);
    EXPECT_FALSE(r.IsNull());
    // The end is optional: without it GetText writes the begin alone, with no separator.
    EXPECT_FALSE(r.IsEndDefined());
    ASSERT_EQ(r.GetText(&out), 0u);
    EXPECT_EQ(std::string(out.GetTextPtr()), "2024-03-05 08:00:00");
    ASSERT_EQ(r.SetEnd(parse("2024-03-05 09:30")), 0u);
    ASSERT_EQ(r.GetText(&out), 0u);
    EXPECT_EQ(std::string(out.GetTextPtr()), "2024-03-05 08:00:00 - 2024-03-05 09:30:00");
    EXPECT_EQ(r.GetTimedatePair()->end.time, parse("2024-03-05 09:30").GetTIMEDATE()->time);
    EXPECT_EQ(r.GetEnd().GetMinute(), 30);

    ASSERT_EQ(r.SetBegin(VkDatetime(ZTIME{0, 0})), 0u);  // the minimum leaves the begin undefined
    // Nullness follows the begin alone, so the range counts as null even though an end was set
    // earlier.
    EXPECT_TRUE(r.IsNull());
    EXPECT_EQ(r.GetTimedatePair()->begin.time, kWild);
    // Bad text throws here, although SetBegin otherwise reports through its return value and throw
    // mode is off.
    EXPECT_EQ(thrownBy([&] { r.SetBegin(VkString::FromGMBCS("later")); }), ZERR_BAD_ARGUMENT);
    ZTIMEPAIR pair{utc(2024, 1, 1, 0, 0), utc(2024, 1, 2, 0, 0)};
    VkDatetimeRange both(pair);
    EXPECT_TRUE(both.IsBeginDefined() && both.IsEndDefined());
}

namespace {
// A zone of UTC+05:30 without daylight saving, which exposes code that handles offsets in whole
// hours only.
class KolkataDates : public Dates {
protected:
    KolkataDates() : Dates("Asia/Kolkata") {}
};
}  // namespace

TEST_F(NewYorkDates, AdjustedValuesReadBackTheFieldsTheirTextShows) {
    // Each adjustment crosses a change of daylight saving; the fields must agree with
    // the value's own text, and the daylight flag with the one in force at the result.
    struct Case {
        const char* from;
        int months, days, hours;
        const char* text;
        int hour, day, dst;
    };
    // Months and days keep the wall clock while hours count elapsed time. One day from 3 November
    // 00:30 lands on 00:30 again though 25 hours pass; one hour from 01:30 on 10 March gives
    // 03:30, since 02:00 to 03:00 is skipped.
    const Case cases[] = {
        {"2024-07-01 12:00", 6, 0, 0, "2025-01-01 12:00:00", 12, 1, 0},
        {"2024-03-10 01:30", 0, 0, 1, "2024-03-10 03:30:00", 3, 10, 1},
        {"2024-11-03 00:30", 0, 1, 0, "2024-11-04 00:30:00", 0, 4, 0},
        {"2024-01-15 08:00", 3, 0, 0, "2024-04-15 08:00:00", 8, 15, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        VkDatetime d = parse(c.from);
        // Each case sets exactly one non-zero amount, and that picks the method to call.
        ASSERT_EQ(c.hours ? d.AdjustHour(c.hours) : c.days ? d.AdjustDay(c.days) : d.AdjustMonth(c.months), 0u);
        EXPECT_EQ(text(d), c.text);
        EXPECT_EQ(d.GetHour(), c.hour);
        EXPECT_EQ(d.GetDay(), c.day);
        EXPECT_EQ(d.GetFields().dst, c.dst);
        // A value made afresh from the adjusted ZTIME reads the same.
        VkDatetime again(*d.GetTIMEDATE());
        EXPECT_EQ(again.GetHour(), c.hour);
        EXPECT_EQ(again.GetFields().dst, c.dst);
    }
}

TEST_F(NewYorkDates, DateOnlyAndTimedValuesOnOneLocalDateCompareEqual) {
    VkDatetime late = parse("2024-07-01 23:30");  // 2 July 03:30 UTC
    VkDatetime day = parse("2024-07-01");
    // The stored UTC date of late is already 2 July, so comparing raw date halves would fail here.
    // Only the local date matters when one side has no time.
    EXPECT_EQ(day.Compare(late), 0);
    EXPECT_TRUE(late == day);
    EXPECT_TRUE(parse("2024-07-02") > late);
    EXPECT_TRUE(parse("2024-06-30") < late);
    // A time-only value is likewise matched against the local clock, 23:30, and not the stored
    // 03:30 UTC; the date is ignored.
    EXPECT_TRUE(parse("23:30") == late);
    EXPECT_TRUE(parse("23:00") < late);
}

TEST_F(KolkataDates, HalfHourZoneShowsItsMinutes) {
    // 18:45 UTC plus 5:30 is 00:15 on the next day, so the offset moves the day, hour and minute
    // together.
    VkDatetime d(utc(2024, 8, 15, 18, 45));
    EXPECT_EQ(d.GetDay(), 16);
    EXPECT_EQ(d.GetHour(), 0);
    EXPECT_EQ(d.GetMinute(), 15);
    // The zone packs minutes times 100 plus hours, negative east of Greenwich: 30 * 100 + 5 gives
    // -3005. The text form below shows the same offset with the opposite sign, +05:30.
    EXPECT_EQ(d.GetFields().zone, -3005);
    VkDatetime back = parse("2024-08-16 00:15");
    EXPECT_TRUE(back == d);
    VkDatetimeFormat f;
    f.SetTimeZoneDisplay(2);
    EXPECT_EQ(text(d, &f), "2024-08-16 00:15:00+05:30");
}
