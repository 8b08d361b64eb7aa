// Time-dates: layout, special values, zones, arithmetic, order and text.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/zephrin/zephrin.h"
#include "testsupport/zephrinhome.h"

namespace {

// Marks a half of a ZTIME as not given. A real day with a wild time is a date-only value, a real
// time with a wild day is a time-only one, and both halves wild make the wildcard.
constexpr uint32_t kWild = ZTIME_WILD;
// Day halves are Julian day numbers, and this one is 1 January 1970.
constexpr uint32_t kJdn1970 = 2440588;

// Fixture that starts the interface on a home whose settings file names the time zone. With the
// default, UTC, local fields and stored values agree, so tests about zones derive from it with
// another name.
class Time : public ::testing::Test {
protected:
    // The zone has to be in the settings before SetUp starts the interface on this home.
    explicit Time(const std::string& zone = "UTC") : home_("TimeZone=" + zone + "\n") {}
    // A failed ASSERT in SetUp makes googletest skip the test body, so no test runs on an
    // interface that did not start.
    void SetUp() override { ASSERT_EQ(zphInitDir(home_.path().c_str()), 0); }
    void TearDown() override {
        // Clears injected failures before ending. Starts are counted, so the loop calls zphTerm
        // until none is left, whatever number the test made.
        zphTestReset();
        while (zphIsStarted()) zphTerm();
    }

    // Fills a field record; -1 in the date or in the time fields means that half is absent. Zone
    // counts hours west of Greenwich, so east is negative, and odd minutes go in the hundreds:
    // -3005 is 30 * 100 + 5, that is +05:30. The weekday and the stored value stay zero.
    static ZTIMEFIELDS fields(int y, int mo, int d, int h, int mi, int s, int hh, int zone = 0, int dst = 0) {
        ZTIMEFIELDS f{};
        f.year = y, f.month = mo, f.day = d, f.hour = h, f.minute = mi, f.second = s, f.hundredth = hh;
        f.zone = zone, f.dst = dst;
        return f;
    }
    // Builds a stored value from a wall clock in the given zone. With zone and dst left at 0 the
    // arguments are UTC whatever the process zone is, so the tests for other zones use it to name
    // exact instants.
    static ZTIME make(int y, int mo, int d, int h, int mi, int s = 0, int hh = 0, int zone = 0, int dst = 0) {
        ZTIMEFIELDS f = fields(y, mo, d, h, mi, s, hh, zone, dst);
        ZTIME t{};
        EXPECT_EQ(zphTimeFromFields(&f, &t), 0);
        return t;
    }
    // Writes a value in the process zone. A failure comes back as "error" and its number, so a
    // caller can compare refused values as strings too.
    static std::string text(const ZTIME& t, ZTFMT fmt = {0, 0, 0, 2}) {
        char buf[80];
        uint16_t len = 0;
        ZSTATUS st = zphTimeToText(nullptr, &fmt, &t, buf, sizeof buf, &len);
        if (st) return "error " + std::to_string(st);
        // The reported length leaves out the terminator.
        EXPECT_EQ(len, std::strlen(buf));
        return buf;
    }
    // Reads local text. With a status pointer the result is handed over unchecked, for tests that
    // expect a failure; without one, anything but 0 fails the test.
    static ZTIME parse(const char* s, ZSTATUS* status = nullptr) {
        ZTIME t{1, 1};
        const char* p = s;
        // 80 is the most that may be read, not the length of s, so reading has to end at the
        // terminator of a shorter text. The call moves p, a copy, and leaves s alone.
        ZSTATUS st = zphTimeFromText(nullptr, nullptr, &p, 80, &t);
        if (status) *status = st;
        else EXPECT_EQ(st, 0) << s;
        return t;
    }

    // Destroyed with the fixture, after TearDown, so the home is still there when the last zphTerm
    // writes changed settings back.
    testsupport::ZephrinHome home_;
};

// Five hours west in winter and four in summer; the 2024 changes fall on 10 March and 3 November.
class NewYork : public Time {
protected:
    NewYork() : Time("America/New_York") {}
};

// +05:30 all year: a half-hour zone without daylight saving.
class Kolkata : public Time {
protected:
    Kolkata() : Time("Asia/Kolkata") {}
};

// +09:30, and +10:30 in summer (from the first Sunday of October).
class Adelaide : public Time {
protected:
    Adelaide() : Time("Australia/Adelaide") {}
};

// Local wall-clock text of a value after an adjustment, and the elapsed hours.
struct AdjustCase {
    const char* from;
    // Hours are elapsed time, while days and months move the local calendar and keep the wall
    // clock.
    int hours, days, months;
    const char* to;
    // Real time between the two instants. It differs from 24 times the days when a clock change
    // lies between them, and is negative for a step back.
    int elapsedHours;
};

// Runs each case through reading, adjusting and writing in the process zone, then checks the
// result as text, as fields and as elapsed time. A failed ASSERT returns from this function, so
// the remaining cases are not run.
void checkAdjustments(const AdjustCase* cases, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const AdjustCase& c = cases[i];
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        const char* p = c.from;
        ZTIME t{};
        ASSERT_EQ(zphTimeFromText(nullptr, nullptr, &p, 80, &t), 0);
        // zphTimeAdjust changes its argument in place, so the start is kept for the difference
        // below.
        ZTIME before = t;
        ASSERT_EQ(zphTimeAdjust(&t, 0, 0, c.hours, c.days, c.months, 0), 0);
        char buf[80];
        uint16_t len = 0;
        // The 1 in second place drops the seconds, to match how the cases are written.
        ZTFMT fmt{0, 1, 0, 2};
        ASSERT_EQ(zphTimeToText(nullptr, &fmt, &t, buf, sizeof buf, &len), 0);
        EXPECT_STREQ(buf, c.to);
        // The fields broken down in the zone agree with the text.
        ZTIMEFIELDS f{};
        // A last argument of 1 breaks the value down in the process zone; 0 would use the zone and
        // dst already in f.
        ASSERT_EQ(zphTimeToFields(&t, &f, 1), 0);
        char fromFields[40];
        std::snprintf(fromFields, sizeof fromFields, "%04d-%02d-%02d %02d:%02d", f.year, f.month, f.day, f.hour,
                      f.minute);
        EXPECT_STREQ(fromFields, c.to);
        // A day has 8640000 hundredths. The halves are unsigned, so they are widened to signed
        // first; otherwise a step back would wrap. The one added to each time half cancels in the
        // subtraction.
        long long elapsed =
            (static_cast<long long>(t.date) - before.date) * 8640000 + (static_cast<long long>(t.time) - before.time);
        // An hour is 360000 hundredths, so 23 hours must give 8280000 and -25 hours -9000000.
        EXPECT_EQ(elapsed, c.elapsedHours * 360000ll);
    }
}

}  // namespace

// The time half counts hundredths since midnight plus one and runs from 1 to 8640000. That leaves
// 0 free to mark the minimum and the maximum.
TEST_F(Time, LayoutIsTimePartThenJulianDay) {
    ZTIME midnight = make(1970, 1, 1, 0, 0);
    EXPECT_EQ(midnight.date, kJdn1970);
    EXPECT_EQ(midnight.time, 1u);  // plain midnight is never 0
    EXPECT_TRUE(zphTimeIsSet(&midnight));
    ZTIME last = make(1970, 1, 1, 23, 59, 59, 99);
    // 23:59:59.99 is 8639999 hundredths after midnight, plus one.
    EXPECT_EQ(last.time, 8640000u);
    // 1 January 2000 is day 2451545; January's 31 days and the leap February's 29 add 60.
    EXPECT_EQ(make(2000, 3, 1, 12, 0).date, 2451605u);
    // Copying the raw bytes pins the order in memory, time first, which reading the members by
    // name would not show.
    uint32_t words[2];
    std::memcpy(words, &last, sizeof words);
    EXPECT_EQ(words[0], zphTimeTimePart(&last));
    EXPECT_EQ(words[1], zphTimeDatePart(&last));
    ZTIME now{};
    zphTimeNow(&now);
    // Day 2460000 is 24 February 2023, so the host clock must be set later than that for this to
    // pass.
    EXPECT_GT(now.date, 2460000u);
    EXPECT_GE(now.time, 1u);
    EXPECT_LE(now.time, 8640000u);
}

// The minimum and maximum have time 0 and differ in the day. In comparisons a wildcard half
// matches whatever the other value holds there, but the minimum still sorts below the wildcard.
TEST_F(Time, SpecialValuesAndTheirOrder) {
    ZTIME mn, mx, wild, other;
    zphTimeConstant(ZTIME_MINIMUM, &mn);
    zphTimeConstant(ZTIME_MAXIMUM, &mx);
    zphTimeConstant(ZTIME_WILDCARD, &wild);
    // Selector 7 is expected to give a wild day, as ZTIME_WILDCARD does.
    zphTimeConstant(7, &other);
    EXPECT_EQ(mn.time, 0u);
    EXPECT_EQ(mn.date, 0u);
    EXPECT_FALSE(zphTimeIsSet(&mn));
    EXPECT_EQ(mx.time, 0u);
    // The maximum takes day 0xFFFFFF for itself, which leaves 0xFFFFFE as the last day of an
    // ordinary instant.
    EXPECT_EQ(mx.date, 0xFFFFFFu);
    EXPECT_EQ(wild.time, kWild);
    EXPECT_EQ(wild.date, kWild);
    EXPECT_EQ(other.date, kWild);

    ZTIME a = make(2024, 5, 1, 8, 0), b = make(2024, 5, 1, 9, 0), c = make(2024, 5, 2, 0, 0);
    // One holds the day of a, 1 May, and the other the time of b, 09:00.
    ZTIME dateOnly{kWild, a.date}, timeOnly{b.time, kWild};
    struct Case {
        ZTIME x, y;
        // The exact result, not just its sign: -1, 0 or 1.
        int r;
    };
    // Half-wild values are compared by the half they have. The date-only 1 May equals b on that
    // day and is below c on 2 May; the time-only 09:00 equals b and is above a at 08:00.
    const Case cases[] = {
        {mn, a, -1},      {a, mn, 1},        {mn, mx, -1},     {mx, a, 1},       {a, mx, -1},    {mn, mn, 0},
        {a, b, -1},       {b, c, -1},        {c, a, 1},        {a, a, 0},        {wild, a, 0},   {a, wild, 0},
        {dateOnly, b, 0}, {dateOnly, c, -1}, {timeOnly, b, 0}, {timeOnly, a, 1}, {mn, wild, -1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(zphTimeCompare(&k.x, &k.y), k.r)
            << k.x.date << "/" << k.x.time << " vs " << k.y.date << "/" << k.y.time;
}

TEST_F(Time, FieldsConvertAtTheGivenZoneAndDaylightSaving) {
    // 10:00 local at five hours west with DST in force is 14:00 UTC.
    ZTIME t = make(2024, 7, 1, 10, 0, 0, 0, 5, 1);
    // 10:00 plus 5 hours west less 1 hour of daylight saving is 14:00, stored as 14 * 360000 + 1 =
    // 5040001.
    EXPECT_EQ(t.time, 14u * 360000 + 1);
    ZTIMEFIELDS f{};
    // With 0 as the last argument the zone and dst are inputs, so they must be set before the
    // call.
    f.zone = 5, f.dst = 1;
    ASSERT_EQ(zphTimeToFields(&t, &f, 0), 0);
    EXPECT_EQ(f.hour, 10);
    // Weekdays count from 1 for Sunday.
    EXPECT_EQ(f.weekday, 2);  // a Monday
    EXPECT_EQ(f.t.time, t.time);
    // A half-hour zone east: "+05:30" is -3005.
    ZTIME k = make(2024, 1, 1, 0, 0, 0, 0, -3005);
    ZTIMEFIELDS g{};
    g.zone = 0;
    ASSERT_EQ(zphTimeToFields(&k, &g, 0), 0);
    EXPECT_EQ(g.day, 31);
    EXPECT_EQ(g.hour, 18);
    EXPECT_EQ(g.minute, 30);

    // Each entry breaks one limit: month 13, 30 February in a leap year, 29 February in a common
    // year, hour 24, minute 60 and hundredth 100.
    ZTIMEFIELDS bad[] = {fields(2024, 13, 1, 0, 0, 0, 0), fields(2024, 2, 30, 0, 0, 0, 0),
                         fields(2023, 2, 29, 0, 0, 0, 0), fields(2024, 1, 1, 24, 0, 0, 0),
                         fields(2024, 1, 1, 0, 60, 0, 0), fields(2024, 1, 1, 0, 0, 0, 100)};
    for (const ZTIMEFIELDS& b : bad) {
        ZTIME out{};
        EXPECT_EQ(zphTimeFromFields(&b, &out), ZERR_BAD_ARGUMENT) << b.month << "-" << b.day << " " << b.hour;
    }
    // None of these is an instant: the minimum, the maximum, time 0 on a real day, and a day above
    // 0xFFFFFF.
    ZTIME mn{0, 0}, mx{0, 0xFFFFFF}, badTime{0, 2451605}, badDate{5, 0x1000000};
    for (const ZTIME& x : {mn, mx, badTime, badDate}) EXPECT_EQ(zphTimeToFields(&x, &f, 1), ZERR_BAD_ARGUMENT);
}

// A date without a time, or a time without a date, names no instant, so there is nothing a zone
// could shift.
TEST_F(Time, FloatingValuesAreNeverShifted) {
    // The zone and dst are filled in on purpose: five hours west in summer must not move the day.
    ZTIMEFIELDS dateOnly = fields(2024, 7, 1, -1, -1, -1, -1, 5, 1);
    ZTIME d{};
    ASSERT_EQ(zphTimeFromFields(&dateOnly, &d), 0);
    EXPECT_EQ(d.time, kWild);
    EXPECT_EQ(d.date, make(2024, 7, 1, 12, 0).date);
    // At +05:30 an instant would become 17:30 UTC, but the time-only value has to stay 23:00.
    ZTIMEFIELDS timeOnly = fields(-1, -1, -1, 23, 0, 0, 0, -3005, 0);
    ZTIME t{};
    ASSERT_EQ(zphTimeFromFields(&timeOnly, &t), 0);
    EXPECT_EQ(t.date, kWild);
    EXPECT_EQ(t.time, 23u * 360000 + 1);

    ZTIMEFIELDS f{};
    // Overwritten by the call: a floating value has no zone, so 0 comes back, and the absent
    // fields come back as -1.
    f.zone = 7;
    ASSERT_EQ(zphTimeToFields(&t, &f, 1), 0);
    EXPECT_EQ(f.hour, 23);
    EXPECT_EQ(f.year, -1);
    EXPECT_EQ(f.weekday, -1);
    EXPECT_EQ(f.zone, 0);
    ASSERT_EQ(zphTimeToLocal(&d, &f), 0);
    EXPECT_EQ(f.day, 1);
    EXPECT_EQ(f.hour, -1);
    ZTIME built{};
    // A wild half is accepted beside a valid one, and the time is taken over as it is.
    ASSERT_EQ(zphTimeFromDateAndTime(kWild, t.time, &built), 0);
    EXPECT_EQ(built.time, t.time);
    // One above the last hundredth of a day, 8640000.
    EXPECT_EQ(zphTimeFromDateAndTime(kWild, 8640001, &built), ZERR_BAD_ARGUMENT);
    // Day 0 belongs to the minimum, so it cannot be joined to an ordinary time.
    EXPECT_EQ(zphTimeFromDateAndTime(0, 5, &built), ZERR_BAD_ARGUMENT);
}

// The amounts are passed as seconds, minutes, hours, days, months and years, and each step starts
// from the result of the one before.
TEST_F(Time, AdjustClampsMonthsAndWrapsTimeOnlyValues) {
    ZTIME t = make(2024, 1, 31, 12, 0);
    // February 2024 has no day 31, so the day is cut to 29 and does not spill into March.
    ASSERT_EQ(zphTimeAdjust(&t, 0, 0, 0, 0, 1, 0), 0);
    EXPECT_EQ(text(t), "2024-02-29 12:00:00");
    // 29 February does not exist in 2025, so a year's step clamps as well.
    ASSERT_EQ(zphTimeAdjust(&t, 0, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(text(t), "2025-02-28 12:00:00");
    // Fourteen months back from February 2025 is December 2023. The day stays 28: the original 31
    // is not remembered through the clamps.
    ASSERT_EQ(zphTimeAdjust(&t, 0, 0, 0, 0, -14, 0), 0);
    EXPECT_EQ(text(t), "2023-12-28 12:00:00");
    // 12:00:00 plus 11:59:30 is 23:59:30, and three days take the 28th to the 31st.
    ASSERT_EQ(zphTimeAdjust(&t, 30, 59, 11, 3, 0, 0), 0);
    EXPECT_EQ(text(t), "2023-12-31 23:59:30");
    // 3000 hundredths are the 30 seconds left before midnight, so this carries into the next year.
    ASSERT_EQ(zphTimeAddHundredths(&t, 3000), 0);
    EXPECT_EQ(text(t), "2024-01-01 00:00:00");

    ZTIME timeOnly{23u * 360000 + 1, kWild};
    // 23:00 plus 90 minutes is 24:30, which wraps to 00:30. There is no day to carry into, so the
    // date half stays wild.
    ASSERT_EQ(zphTimeAdjust(&timeOnly, 0, 90, 0, 0, 0, 0), 0);
    EXPECT_EQ(timeOnly.date, kWild);
    EXPECT_EQ(timeOnly.time, 30u * 6000 + 1);  // 00:30
    // 31 minutes back from 00:30 is a minute before midnight, so the wrap works downwards too.
    ASSERT_EQ(zphTimeAdjust(&timeOnly, 0, -31, 0, 0, 0, 0), 0);
    EXPECT_EQ(timeOnly.time, 23u * 360000 + 59u * 6000 + 1);

    ZTIME mn{0, 0}, mx{0, 0xFFFFFF}, wild{kWild, kWild};
    // x is a copy because the call takes a value it may change. These three have no calendar date,
    // so a month cannot be added.
    for (ZTIME x : {mn, mx, wild}) EXPECT_EQ(zphTimeAdjust(&x, 0, 0, 0, 0, 1, 0), ZERR_BAD_ARGUMENT);
    // One more day would reach 0xFFFFFF, which is the maximum's own day, so the step is refused.
    ZTIME edge{1, 0xFFFFFE};
    EXPECT_EQ(zphTimeAdjust(&edge, 0, 0, 0, 1, 0, 0), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(edge.date, 0xFFFFFEu);  // unchanged on failure
}

TEST_F(Time, TextFormsAndDisplays) {
    // The 50 hundredths appear in none of the texts below.
    ZTIME t = make(2024, 3, 5, 7, 8, 9, 50);
    struct Case {
        ZTFMT fmt;
        const char* out;
    };
    // The four numbers choose the date form, the time form, the zone form and which halves are
    // written. In the last place 0 gives the date, 1 the time, 2 both, and 3 both with a word for
    // a recent day. A zone form of 2 adds the offset.
    const Case cases[] = {
        {{0, 0, 0, 2}, "2024-03-05 07:08:09"},
        {{0, 1, 0, 2}, "2024-03-05 07:08"},
        {{0, 2, 0, 2}, "2024-03-05 07"},
        {{2, 0, 0, 0}, "03-05"},
        {{3, 0, 0, 0}, "2024-03"},
        {{6, 0, 0, 0}, "2024-03"},
        {{4, 0, 0, 0}, "2024-03-05"},
        {{0, 0, 0, 1}, "07:08:09"},
        {{0, 0, 2, 2}, "2024-03-05 07:08:09+00"},
        {{0, 0, 1, 2}, "2024-03-05 07:08:09"},
        {{0, 0, 0, 3}, "2024-03-05 07:08:09"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(t, c.fmt), c.out);
    ZTIME now{};
    zphTimeNow(&now);
    ZTIME yesterday = now;
    ASSERT_EQ(zphTimeAdjust(&yesterday, 0, 0, 0, -1, 0, 0), 0);
    // rfind with position 0 can match at the start alone, so this is a test for a prefix.
    EXPECT_EQ(text(now, {0, 2, 0, 3}).rfind("Today ", 0), 0u);
    EXPECT_EQ(text(yesterday, {0, 2, 0, 3}).rfind("Yesterday ", 0), 0u);
    // Five characters are the month, a separator and the day.
    EXPECT_EQ(text(now, {1, 0, 0, 0}).size(), 5u);  // the current year is left out

    ZTIME dateOnly{kWild, t.date}, timeOnly{t.time, kWild};
    // The default format asks for both halves, but a wild half is left out together with its
    // separator.
    EXPECT_EQ(text(dateOnly), "2024-03-05");
    // The format asks for a zone, but a time without a date has none to show.
    EXPECT_EQ(text(timeOnly, {0, 0, 2, 2}), "07:08:09");
    ZTIME mn{0, 0}, mx{0, 0xFFFFFF}, wild{kWild, kWild};
    for (ZTIME x : {mn, mx, wild}) EXPECT_EQ(text(x), "error " + std::to_string(ZERR_BAD_ARGUMENT));
    char small[10];
    // The text needs 19 characters and a terminator, so 10 bytes are refused and nothing shortened
    // is accepted. The length pointer may be null.
    EXPECT_EQ(zphTimeToText(nullptr, nullptr, &t, small, sizeof small, nullptr), ZERR_BUFFER_TOO_SMALL);
    ZTIME pair[2] = {t, make(2024, 3, 6, 0, 0)};
    char buf[163];
    uint16_t len = 0;
    ASSERT_EQ(zphTimePairToText(nullptr, nullptr, pair, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "2024-03-05 07:08:09 - 2024-03-06 00:00:00");
    ZINTL intl;
    // Starts from the process settings, so the separators are the one thing that differs in the
    // calls that follow.
    zphIntlGet(&intl);
    std::strcpy(intl.dateSep, ".");
    std::strcpy(intl.timeSep, ".");
    ASSERT_EQ(zphTimeToText(&intl, nullptr, &t, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "2024.03.05 07.08.09");
    // What is written with the settings' separators reads back with them.
    const char* p = buf;
    ZTIME back{};
    // The limit is the length just written, so nothing behind the text in buf is read.
    ASSERT_EQ(zphTimeFromText(&intl, nullptr, &p, len, &back), 0);
    EXPECT_EQ(back.date, t.date);
    // The expected time lacks the 50 hundredths, because the text did not carry them.
    EXPECT_EQ(back.time, make(2024, 3, 5, 7, 8, 9).time);
}

TEST_F(Time, TextIsParsedInEveryForm) {
    struct Case {
        const char* in;
        ZTIME out;
        // Bytes the reader moved over, leading blanks and a zone suffix included.
        std::size_t used;
    };
    ZTIME d = make(2024, 3, 5, 0, 0);
    // A date alone gives a date-only value and a time alone a time-only one. A suffix replaces the
    // process zone: 07:08:09 at -05 is 12:08:09 UTC, and at +0530 it is 01:38:09. Reading stops
    // after the Z, at byte 20, and leaves the rest to the caller.
    const Case cases[] = {
        {"2024-03-05", {kWild, d.date}, 10},
        {"  2024-03-05 07:08", make(2024, 3, 5, 7, 8), 18},
        {"2024-03-05 07:08:09.5", make(2024, 3, 5, 7, 8, 9, 50), 21},
        {"07:08:09.25", {7u * 360000 + 8u * 6000 + 9u * 100 + 25 + 1, kWild}, 11},
        {"20240305", {kWild, d.date}, 8},
        {"T070809,25", {7u * 360000 + 8u * 6000 + 9u * 100 + 25 + 1, kWild}, 10},
        {"20240305T070809,25-05", make(2024, 3, 5, 12, 8, 9, 25), 21},
        {"20240305T070809,25+0530", make(2024, 3, 5, 1, 38, 9, 25), 23},
        {"2024-03-05 07:08:09Z rest", make(2024, 3, 5, 7, 8, 9), 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const char* p = c.in;
        ZTIME t{};
        ASSERT_EQ(zphTimeFromText(nullptr, nullptr, &p, 80, &t), 0);
        EXPECT_EQ(t.date, c.out.date);
        EXPECT_EQ(t.time, c.out.time);
        EXPECT_EQ(static_cast<std::size_t>(p - c.in), c.used);
    }
    for (const char* bad : {"", "tomorrow", "2024-13-01", "2024-02-30 10:00", "25:00"}) {
        ZSTATUS st = 0;
        parse(bad, &st);
        EXPECT_EQ(st, ZERR_BAD_ARGUMENT) << bad;
    }
    // At most 80 bytes are read.
    std::string padded = std::string(75, ' ') + "2024-03-05";
    ZSTATUS st = 0;
    // After 75 blanks just "2024-" lies within the first 80 bytes, which is no date.
    parse(padded.c_str(), &st);
    EXPECT_EQ(st, ZERR_BAD_ARGUMENT);
}

TEST_F(NewYork, LocalTimeFollowsTheZoneAcrossDaylightSaving) {
    // dst starts at -1, so the check below also shows that the call wrote it.
    int32_t zone = 0, dst = -1;
    zphTimeZoneNow(&zone, &dst);
    // The zone stays at its standard offset in summer, and daylight saving is reported beside it.
    // The real offset west is zone less dst, so the test passes in any season.
    EXPECT_EQ(zone, 5);
    EXPECT_TRUE(dst == 0 || dst == 1);

    // 2024-03-10 07:30 UTC is 03:30 EDT (the clocks went forward at 02:00 EST).
    ZTIME summer = make(2024, 3, 10, 7, 30);
    ZTIMEFIELDS f{};
    ASSERT_EQ(zphTimeToFields(&summer, &f, 1), 0);
    EXPECT_EQ(f.hour, 3);
    EXPECT_EQ(f.zone, 5);
    EXPECT_EQ(f.dst, 1);
    ZTIME winter = make(2024, 3, 10, 6, 30);
    ASSERT_EQ(zphTimeToFields(&winter, &f, 1), 0);
    // 06:30 UTC less five hours is 01:30, half an hour before the clocks change.
    EXPECT_EQ(f.hour, 1);
    EXPECT_EQ(f.dst, 0);
    // Back through the fields with the zone and dst they carry.
    ZTIME back{};
    // f holds 01:30 with zone 5 and dst 0, which leads back to 06:30 UTC.
    ASSERT_EQ(zphTimeFromFields(&f, &back), 0);
    EXPECT_EQ(back.time, winter.time);
    // Local text is read in the process zone.
    ZTIME parsed = parse("2024-07-04 12:00");
    // Noon in July is at four hours west, so 16:00 UTC. The offset comes from the date in the
    // text, not from the day the test runs.
    EXPECT_EQ(parsed.time, make(2024, 7, 4, 16, 0).time);
    EXPECT_EQ(text(parsed, {0, 0, 2, 2}), "2024-07-04 12:00:00-04");
    ZINTL intl;
    zphIntlGet(&intl);
    EXPECT_EQ(intl.zone, 5);
    // Expected in any season, unlike the dst that zphTimeZoneNow reports.
    EXPECT_TRUE(intl.flags & ZINTL_DST);
    EXPECT_STREQ(intl.decimal, ".");
}

// Instants on either side of both changes, in an order that goes back and forth, and the
// zone setting changed in the same process: each gets the offsets of its own moment.
TEST_F(NewYork, LocalFieldsTakeTheOffsetsOfTheirOwnMomentInAnyOrder) {
    struct Case {
        ZTIME t;
        int hour, dst;
    };
    const Case cases[] = {
        {make(2024, 3, 10, 6, 59, 59, 99), 1, 0},  // the last hundredth of EST
        {make(2024, 3, 10, 7, 0), 3, 1},           // the first of EDT
        {make(2024, 3, 10, 6, 59, 59, 99), 1, 0},  // back before the change
        {make(2024, 11, 3, 5, 59, 59, 99), 1, 1},  // the first 01:59 ...
        {make(2024, 11, 3, 6, 0), 1, 0},           // ... then 01:00 again, in EST
        {make(2024, 7, 1, 12, 0), 8, 1},           // summer
        {make(2023, 12, 31, 12, 0), 7, 0},         // the winter before
        {make(2024, 3, 10, 7, 0), 3, 1},           // and forward again
    };
    for (const Case& c : cases) {
        ZTIMEFIELDS f{};
        ASSERT_EQ(zphTimeToLocal(&c.t, &f), 0);
        EXPECT_EQ(f.hour, c.hour) << c.t.date << " " << c.t.time;
        EXPECT_EQ(f.dst, c.dst) << c.t.date << " " << c.t.time;
        EXPECT_EQ(f.zone, 5);
    }
    // Takes effect on the running interface, so offsets worked out for the earlier zone must not
    // be used again.
    ASSERT_EQ(zphSetEnvText("TimeZone", "UTC"), 0);
    ZTIMEFIELDS f{};
    // Entry 5 is the July instant, 12:00 UTC, which read 08:00 in New York.
    ASSERT_EQ(zphTimeToLocal(&cases[5].t, &f), 0);
    EXPECT_EQ(f.hour, 12);
    EXPECT_EQ(f.zone, 0);
    EXPECT_EQ(f.dst, 0);
}

TEST_F(NewYork, DaysAreLocalCalendarDaysAndHoursElapsedTimeAcrossBothChanges) {
    // July to December have 184 days, and the autumn change adds an hour. The day that loses an
    // hour in March lasts 23 hours and the one that gains it in November 25, in either direction.
    const AdjustCase cases[] = {
        {"2024-07-01 12:00", 0, 0, 6, "2025-01-01 12:00", 184 * 24 + 1},
        {"2024-03-10 01:30", 1, 0, 0, "2024-03-10 03:30", 1},  // 02:xx does not exist
        {"2024-03-09 12:00", 0, 1, 0, "2024-03-10 12:00", 23},
        {"2024-11-03 00:30", 0, 1, 0, "2024-11-04 00:30", 25},
        {"2024-11-03 00:30", 2, 0, 0, "2024-11-03 01:30", 2},  // the second 01:30
        {"2024-11-04 00:30", 0, -1, 0, "2024-11-03 00:30", -25},
    };
    checkAdjustments(cases, std::size(cases));
}

TEST_F(Adelaide, HalfHourZoneAddsLocalDaysAcrossBothChanges) {
    // The clocks go forward on 6 October and back on 7 April 2024. From 15 January to 15 July are
    // 182 days plus the hour gained in April.
    const AdjustCase cases[] = {
        {"2024-10-05 12:00", 0, 1, 0, "2024-10-06 12:00", 23},
        {"2024-10-06 01:30", 1, 0, 0, "2024-10-06 03:30", 1},
        {"2024-04-06 12:00", 0, 1, 0, "2024-04-07 12:00", 25},
        {"2024-01-15 09:45", 0, 0, 6, "2024-07-15 09:45", 182 * 24 + 1},
    };
    checkAdjustments(cases, std::size(cases));
    int32_t zone = 0, dst = 0;
    zphTimeZoneNow(&zone, &dst);
    // +09:30 as 30 * 100 + 9, negative for east. The summer hour is not part of it, so the value
    // holds all year.
    EXPECT_EQ(zone, -3009);
}

TEST_F(NewYork, FloatingValuesCompareWithTheInstantsLocalDateAndTime) {
    // 1 July 23:00 in New York is 2 July 03:00 UTC: the same local date as a date-only 1 July.
    ZTIME late = parse("2024-07-01 23:00");
    ZTIME dateOnly = parse("2024-07-01");
    ZTIME nextDay = parse("2024-07-02");
    ASSERT_EQ(dateOnly.time, kWild);
    // Both orders are tried, since either argument may be the floating one.
    EXPECT_EQ(zphTimeCompare(&dateOnly, &late), 0);
    EXPECT_EQ(zphTimeCompare(&late, &dateOnly), 0);
    // In UTC the instant falls on 2 July, the same date as nextDay. The result 1 shows that the
    // local date is used.
    EXPECT_EQ(zphTimeCompare(&nextDay, &late), 1);
    EXPECT_EQ(zphTimeCompare(&late, &nextDay), -1);
    ZTIME elevenPm = parse("23:00");
    ZTIME tenPm = parse("22:00");
    ASSERT_EQ(elevenPm.date, kWild);
    EXPECT_EQ(zphTimeCompare(&elevenPm, &late), 0);
    EXPECT_EQ(zphTimeCompare(&tenPm, &late), -1);
    // A stored instant holds UTC; its zone is the process zone whenever it is broken down.
    ZTIMEFIELDS utcFields{};
    // The zone in the cleared record is 0, so these are the UTC fields.
    ASSERT_EQ(zphTimeToFields(&late, &utcFields, 0), 0);
    EXPECT_EQ(utcFields.day, 2);
    EXPECT_EQ(utcFields.hour, 3);
}

TEST_F(NewYork, ExportedLocalFieldsComeBackThroughLocalToGMT) {
    // One instant in summer and one in winter, so the round trip covers both offsets.
    for (ZTIME t : {make(2024, 7, 4, 16, 0, 1, 2), make(2024, 1, 15, 3, 4, 5, 6)}) {
        ZTIMEFIELDS f{};
        ASSERT_EQ(zphTimeToLocal(&t, &f), 0);
        EXPECT_EQ(f.zone, 5);
        // The text carries the zone less one hour in summer and dst as an attribute.
        ZTIMEFIELDS in = f;
        // zphTimeLocalToGMT expects the offset already reduced and does not apply dst again. For
        // 12:00 in July, 5 - 1 = 4 gives 16:00 UTC.
        in.zone = f.zone - f.dst;
        ASSERT_EQ(zphTimeLocalToGMT(&in), 0);
        EXPECT_EQ(in.t.date, t.date);
        EXPECT_EQ(in.t.time, t.time);
    }
    ZTIME mn{0, 0}, mx{0, 0xFFFFFF}, wild{kWild, kWild};
    ZTIMEFIELDS f{};
    // These have no local fields, so the call must refuse them.
    for (ZTIME x : {mn, mx, wild}) EXPECT_EQ(zphTimeToLocal(&x, &f), ZERR_BAD_ARGUMENT);
    ZTIMEFIELDS broken = fields(2024, 2, 31, 0, 0, 0, 0);
    EXPECT_EQ(zphTimeLocalToGMT(&broken), ZERR_BAD_ARGUMENT);
    // Without a date the time is floating, so 10:00 is kept despite the +05:30.
    ZTIMEFIELDS absent = fields(-1, -1, -1, 10, 0, 0, 0, -3005, 0);
    ASSERT_EQ(zphTimeLocalToGMT(&absent), 0);
    EXPECT_EQ(absent.t.date, kWild);
    EXPECT_EQ(absent.t.time, 10u * 360000 + 1);
}

TEST_F(Kolkata, HalfHourZoneRoundTripsThroughLocalFieldsAndText) {
    int32_t zone = 0, dst = -1;
    zphTimeZoneNow(&zone, &dst);
    EXPECT_EQ(zone, -3005);
    EXPECT_EQ(dst, 0);
    // 06:45:30 UTC is 12:15:30 at +05:30.
    ZTIME t = make(2024, 8, 15, 6, 45, 30, 12);
    ZTIMEFIELDS f{};
    ASSERT_EQ(zphTimeToFields(&t, &f, 1), 0);
    EXPECT_EQ(f.hour, 12);
    EXPECT_EQ(f.minute, 15);
    EXPECT_EQ(text(t, {0, 0, 2, 2}), "2024-08-15 12:15:30+05:30");

    // Whole hours for the exported form: 11:45 at "+05", and back exactly.
    ASSERT_EQ(zphTimeToLocal(&t, &f), 0);
    // zphTimeToLocal drops the half hour from the zone and moves the clock with it, so 11:45 at
    // +05 names the same instant as 12:15 at +05:30.
    EXPECT_EQ(f.zone, -5);
    EXPECT_EQ(f.hour, 11);
    EXPECT_EQ(f.minute, 45);
    char iso[64];
    // Fields count west as positive but text counts east, hence the sign change; %+03d prints a
    // sign and two digits, so -5 becomes "+05".
    std::snprintf(iso, sizeof iso, "%04d%02d%02dT%02d%02d%02d,%02d%+03d", f.year, f.month, f.day, f.hour, f.minute,
                  f.second, f.hundredth, -(f.zone - f.dst));
    EXPECT_STREQ(iso, "20240815T114530,12+05");
    // The offset in the text counts, not the half-hour process zone. Without it the result would
    // be 30 minutes early.
    ZTIME viaText = parse(iso);
    EXPECT_EQ(viaText.time, t.time);
    ZTIMEFIELDS in = f;
    // dst is 0, so the zone needs no reduction.
    ASSERT_EQ(zphTimeLocalToGMT(&in), 0);
    EXPECT_EQ(in.t.time, t.time);
    EXPECT_EQ(in.t.date, t.date);
}

// The wall clock of the first stored day in a zone west of Greenwich is a day earlier,
// and of the last one east of it a day later: the fields are that calendar day and come
// back through LocalToGMT as the same instant.
class Tokyo : public Time {
protected:
    // Nine hours east without daylight saving, enough to push a late UTC hour into the next day.
    Tokyo() : Time("Asia/Tokyo") {}
};

// Checks a stored value whose local day is dayShift days from its UTC day: plausible fields, the
// right weekday and an exact way back.
void expectLocalFieldsOutsideTheRange(const ZTIME& t, int dayShift) {
    ZTIMEFIELDS utc{};
    ASSERT_EQ(zphTimeToFields(&t, &utc, 0), 0);
    ZTIMEFIELDS f{};
    ASSERT_EQ(zphTimeToLocal(&t, &f), 0);
    EXPECT_TRUE(f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= 31) << f.year << "-" << f.month << "-" << f.day;
    EXPECT_TRUE(f.hour >= 0 && f.hour <= 23 && f.minute >= 0 && f.minute <= 59) << f.hour << ":" << f.minute;
    // Weekdays run from 1 to 7. Adding 6 takes off the one and keeps the sum from going negative:
    // Sunday, 1, with -1 gives 6 % 7 + 1 = 7, Saturday, and 7 with +1 gives 1.
    EXPECT_EQ(f.weekday, (utc.weekday + dayShift + 6) % 7 + 1);
    ZTIMEFIELDS in = f;
    in.zone = f.zone - f.dst;
    ASSERT_EQ(zphTimeLocalToGMT(&in), 0);
    EXPECT_EQ(in.t.date, t.date);
    EXPECT_EQ(in.t.time, t.time);
}

TEST_F(NewYork, TheFirstStoredDayHasTheLocalFieldsOfTheDayBefore) {
    // Five hours west this is 21:00 on the day before, day number 0, which no ordinary instant can
    // store.
    ZTIME first{2 * 360000 + 1, 1};  // 02:00 UTC on the first stored day
    ZTIMEFIELDS f{};
    ASSERT_EQ(zphTimeToLocal(&first, &f), 0);
    // Day number 0 is 24 November -4713 in the Gregorian calendar, counting a year 0.
    EXPECT_EQ(f.year, -4713);
    EXPECT_EQ(f.month, 11);
    EXPECT_EQ(f.day, 24);
    expectLocalFieldsOutsideTheRange(first, -1);
}

TEST_F(Tokyo, TheLastStoredDayHasTheLocalFieldsOfTheDayAfter) {
    // Nine hours east this is 07:00 on day 0xFFFFFF, the number kept for the maximum. The fields
    // must show the calendar day all the same.
    ZTIME last{22 * 360000 + 1, 0xFFFFFE};  // 22:00 UTC on the last stored day
    ZTIMEFIELDS utc{}, f{};
    ASSERT_EQ(zphTimeToFields(&last, &utc, 0), 0);
    ASSERT_EQ(zphTimeToLocal(&last, &f), 0);
    EXPECT_NE(f.day, utc.day);
    // f.zone is -9, so (22 + 9) % 24 = 7.
    EXPECT_EQ(f.hour, (22 - f.zone) % 24);
    expectLocalFieldsOutsideTheRange(last, 1);
}

TEST_F(Time, InjectedFailuresReachTheCaller) {
    // Makes the next call of zphTimeFromText fail, and that one alone, so the second parse of the
    // same text succeeds.
    zphTestInjectStatus("zphTimeFromText", 1, ZERR_BAD_ARGUMENT);
    ZSTATUS st = 0;
    parse("2024-01-01", &st);
    EXPECT_EQ(st, ZERR_BAD_ARGUMENT);
    parse("2024-01-01", &st);
    EXPECT_EQ(st, 0);
}
