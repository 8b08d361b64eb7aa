// Time-dates: ZTIME is {1 + hundredths since midnight UTC, Julian day number of the UTC date}.
// Values with only one of the two parts are floating and never shifted by a zone.

#include <unicode/ucal.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/zephrin/internal.h"

namespace zephrin {
namespace {

// Turns packed time-dates into calendar fields and text, and back, and does date arithmetic on
// them. An instant is reduced to one signed count of hundredths since 1970, shifted there by
// minutes, then packed again by fromHundredths, which enforces the stored range. Local offsets
// come from one ICU calendar held in a shared Zone, so exported functions that reach it take the
// API lock first, while the helpers assume it is held. Values with a wild part take separate paths
// that skip the zone. Text goes through formatTime on the way out and through Reader and parseTime
// on the way in.
constexpr std::int64_t kDay = 8640000;  // hundredths in a day
constexpr std::int64_t kUnixJdn = 2440588;
// Marks a part as absent. It lies outside both valid ranges, so it can't be mistaken for a real
// day or time.
constexpr std::uint32_t kWild = 0xFFFFFFFFu;
constexpr std::uint32_t kMaxDate = 0xFFFFFEu;

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // For March to December the unsigned sum wraps and comes back in range, so March gives 0 and
    // December 9. The factor 153 / 5 spreads the 30 and 31 day months without a table.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil, using the same March-based years. Negative day counts work because the
// era is rounded down, not toward zero.
void civilFromDays(std::int64_t z, std::int32_t& y, std::int32_t& m, std::int32_t& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of the day of the era before dividing by 365. Day 135080 becomes
    // 134991, which gives year 369 of the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<std::int32_t>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<std::int32_t>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<std::int32_t>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// The month must already be 1 to 12, since it indexes the table directly.
int daysInMonth(std::int64_t y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// A time of 0 is outside the valid range, which starts at 1 for midnight, so neither this value
// nor the maximum can equal an ordinary one.
bool isMinimum(const ZTIME& t) { return t.time == 0 && t.date == 0; }
bool isMaximum(const ZTIME& t) { return t.time == 0 && t.date == ZTIME_MAX_DATE; }
bool isFullWild(const ZTIME& t) { return t.time == kWild && t.date == kWild; }
bool validDate(std::uint32_t d) { return d >= 1 && d <= kMaxDate; }
bool validTime(std::uint32_t t) { return t >= 1 && t <= kDay; }

// A value the calendar calls can work on: both parts valid, or one valid and one wild.
bool validOrdinary(const ZTIME& t) {
    bool dw = t.date == kWild, tw = t.time == kWild;
    if (dw && tw) return false;
    return (dw || validDate(t.date)) && (tw || validTime(t.time));
}

// Needs both parts valid; a wild part would be taken as a huge number. {1, 2440588} is midnight on
// 1970-01-01 and gives 0.
std::int64_t toHundredths(const ZTIME& t) {
    return (static_cast<std::int64_t>(t.date) - kUnixJdn) * kDay + (t.time - 1);
}

bool fromHundredths(std::int64_t h, ZTIME& t) {
    // Rounds down so that instants before 1970 land on the right day: -1 gives day -1 and a time
    // of 8640000, the last hundredth of 1969-12-31. Plain division would give day 0 and a time of
    // 0.
    std::int64_t days = h >= 0 ? h / kDay : -((-h + kDay - 1) / kDay);
    std::int64_t jdn = days + kUnixJdn;
    // t is written only after this check, so a failed call leaves the caller's value alone.
    if (jdn < 1 || jdn > kMaxDate) return false;
    t.date = static_cast<std::uint32_t>(jdn);
    t.time = static_cast<std::uint32_t>(h - days * kDay + 1);
    return true;
}

// Zone encoding: hours west plus 100 x minutes, the sign on both.
std::int32_t encodeZone(std::int32_t minutesWest) {
    std::int32_t sign = minutesWest < 0 ? -1 : 1;
    std::int32_t a = minutesWest < 0 ? -minutesWest : minutesWest;
    return sign * (a / 60 + 100 * (a % 60));
}

std::int32_t minutesWest(std::int32_t zone) {
    std::int32_t sign = zone < 0 ? -1 : 1;
    std::int32_t a = zone < 0 ? -zone : zone;
    return sign * ((a % 100) * 60 + a / 100);
}

// The process zone through ICU, one calendar kept until the zone setting changes.
struct Zone {
    UCalendar* cal = nullptr;
    bool ready = false;
    std::string id;
    // The offsets last asked for, good from one transition of the zone up to the next:
    // a run of nearby times asks the calendar once.
    bool known = false;
    double fromMs = 0, untilMs = 0;  // [from, until), in the calendar's milliseconds
    std::int32_t rawEast = 0, dstEast = 0;
};

Zone& zone() {
    static Zone z;
    return z;
}

// Opens the calendar on first use and returns the same one until timeZoneChanged. The TimeZone
// setting wins over the TZ variable, and with neither ICU picks its default zone. A null result
// means that no calendar could be opened, and callers then treat local time as UTC.
UCalendar* calendar() {
    Zone& z = zone();
    if (z.ready) return z.cal;
    std::string id;
    if (started()) settingGet("TimeZone", id);
    if (id.empty()) {
        const char* tz = std::getenv("TZ");
        // POSIX allows a colon before a zone name in TZ; ICU expects the bare name.
        if (tz && *tz) id = tz[0] == ':' ? tz + 1 : tz;
    }
    UErrorCode err = U_ZERO_ERROR;
    // Widens byte by byte, which is right for zone names in ASCII.
    std::u16string uid(id.begin(), id.end());
    z.cal = ucal_open(id.empty() ? nullptr : reinterpret_cast<const UChar*>(uid.c_str()),
                      id.empty() ? 0 : static_cast<int32_t>(uid.size()), "en_US", UCAL_GREGORIAN, &err);
    if (U_FAILURE(err)) z.cal = nullptr;
    z.id = id;
    // Set after a failed open too, so a bad zone is not tried again on each call.
    z.ready = true;
    return z.cal;
}

// Offsets east of UTC in minutes at an instant: standard and daylight saving.
void offsetsAt(std::int64_t utcHundredths, std::int32_t& rawEast, std::int32_t& dstEast) {
    rawEast = dstEast = 0;
    UCalendar* cal = calendar();
    if (!cal) return;
    Zone& z = zone();
    const UDate ms = static_cast<UDate>(utcHundredths) * 10.0;
    // The range is half open: at the transition itself the new offsets hold, so that instant has
    // to ask the calendar again.
    if (z.known && ms >= z.fromMs && ms < z.untilMs) {
        rawEast = z.rawEast;
        dstEast = z.dstEast;
        return;
    }
    UErrorCode err = U_ZERO_ERROR;
    // The transition queries below work from the calendar's current time, so it has to be set to
    // this instant before them.
    ucal_setMillis(cal, ms, &err);
    std::int32_t raw = ucal_get(cal, UCAL_ZONE_OFFSET, &err);
    std::int32_t dst = ucal_get(cal, UCAL_DST_OFFSET, &err);
    if (U_FAILURE(err)) return;
    rawEast = raw / 60000;
    dstEast = dst / 60000;
    // A zone without transitions (UTC) holds its offsets for ever.
    UDate previous = 0, next = 0;
    bool hasPrevious = ucal_getTimeZoneTransitionDate(cal, UCAL_TZ_TRANSITION_PREVIOUS_INCLUSIVE, &previous, &err);
    bool hasNext = ucal_getTimeZoneTransitionDate(cal, UCAL_TZ_TRANSITION_NEXT, &next, &err);
    // The offsets already found are still returned; they are just not remembered, because their
    // range is unknown.
    if (U_FAILURE(err)) return;
    // A missing transition on either side becomes an infinity, so the range test above needs no
    // special case.
    z.fromMs = hasPrevious ? previous : -HUGE_VAL;
    z.untilMs = hasNext ? next : HUGE_VAL;
    z.rawEast = rawEast;
    z.dstEast = dstEast;
    z.known = true;
}

// UTC hundredths of a wall-clock time in the process zone.
bool localToUtc(std::int64_t localHundredths, std::int64_t& utc) {
    UCalendar* cal = calendar();
    if (!cal) {
        utc = localHundredths;
        return true;
    }
    std::int64_t days = localHundredths >= 0 ? localHundredths / kDay : -((-localHundredths + kDay - 1) / kDay);
    std::int64_t rest = localHundredths - days * kDay;
    std::int32_t y, m, d;
    civilFromDays(days, y, m, d);
    UErrorCode err = U_ZERO_ERROR;
    // Drops fields left from earlier use of the shared calendar, which could otherwise compete
    // with the ones set here.
    ucal_clear(cal);
    // ICU counts months from 0, hence m - 1.
    ucal_setDateTime(cal, y, m - 1, d, static_cast<int32_t>(rest / 360000), static_cast<int32_t>(rest / 6000 % 60),
                     static_cast<int32_t>(rest / 100 % 60), &err);
    ucal_set(cal, UCAL_MILLISECOND, static_cast<int32_t>(rest % 100) * 10);
    UDate ms = ucal_getMillis(cal, &err);
    if (U_FAILURE(err)) return false;
    // Rounds to the nearest hundredth in both directions; the cast alone would cut toward zero.
    utc = static_cast<std::int64_t>(ms / 10.0 + (ms < 0 ? -0.5 : 0.5));
    return true;
}

void setDateFields(std::uint32_t jdn, ZTIMEFIELDS& f) {
    civilFromDays(static_cast<std::int64_t>(jdn) - kUnixJdn, f.year, f.month, f.day);
    // Gives 1 for Sunday to 7 for Saturday. Day 2440588 leaves 4 after the remainder, so
    // 1970-01-01 gets 5, a Thursday.
    f.weekday = static_cast<std::int32_t>((jdn + 1) % 7) + 1;
}

void setTimeFields(std::int64_t hundredths, ZTIMEFIELDS& f) {
    f.hour = static_cast<std::int32_t>(hundredths / 360000);
    f.minute = static_cast<std::int32_t>(hundredths / 6000 % 60);
    f.second = static_cast<std::int32_t>(hundredths / 100 % 60);
    f.hundredth = static_cast<std::int32_t>(hundredths % 100);
}

// -1 means that a part is absent; buildFromFields turns such a part into a wildcard.
void clearDateFields(ZTIMEFIELDS& f) { f.year = f.month = f.day = f.weekday = -1; }
void clearTimeFields(ZTIMEFIELDS& f) { f.hour = f.minute = f.second = f.hundredth = -1; }

// The wall clock of an instant may fall on a day outside the stored range (the first
// day west of Greenwich, the last one east of it): its fields come from the calendar all
// the same.
void setLocalFields(std::int64_t localHundredths, ZTIMEFIELDS& f) {
    std::int64_t days = localHundredths >= 0 ? localHundredths / kDay : -((-localHundredths + kDay - 1) / kDay);
    civilFromDays(days, f.year, f.month, f.day);
    // The second remainder keeps the weekday in 1 to 7 when the day number is negative, where %
    // alone would give a negative result.
    f.weekday = static_cast<std::int32_t>(((days + kUnixJdn + 1) % 7 + 7) % 7) + 1;
    setTimeFields(localHundredths - days * kDay, f);
}

// Fields of a floating value: its stored part as it is.
void setFloatingFields(const ZTIME& t, ZTIMEFIELDS& f) {
    clearDateFields(f);
    clearTimeFields(f);
    if (t.date != kWild) setDateFields(t.date, f);
    if (t.time != kWild) setTimeFields(t.time - 1, f);
    f.zone = 0;
    f.dst = 0;
}

// One field of -1 makes the whole date absent, not invalid, so the other two are then ignored.
// Times follow the same rule.
bool dateFieldsGiven(const ZTIMEFIELDS& f) { return f.year != -1 && f.month != -1 && f.day != -1; }
bool timeFieldsGiven(const ZTIMEFIELDS& f) {
    return f.hour != -1 && f.minute != -1 && f.second != -1 && f.hundredth != -1;
}

// The Julian day number of a calendar date, in the stored range or not.
bool dayFromFields(const ZTIMEFIELDS& f, std::int64_t& jdn) {
    // The month is tested first because daysInMonth uses it as an index.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month)) return false;
    jdn = daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) + kUnixJdn;
    return true;
}

bool dateFromFields(const ZTIMEFIELDS& f, std::uint32_t& jdn) {
    std::int64_t j = 0;
    if (!dayFromFields(f, j) || j < 1 || j > kMaxDate) return false;
    jdn = static_cast<std::uint32_t>(j);
    return true;
}

bool timeFromFields(const ZTIMEFIELDS& f, std::int64_t& hundredths) {
    // A leap second, written as 60, is refused.
    if (f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 || f.second > 59 ||
        f.hundredth < 0 || f.hundredth > 99)
        return false;
    hundredths = f.hour * 360000ll + f.minute * 6000ll + f.second * 100ll + f.hundredth;
    return true;
}

// Builds a ZTIME from fields; westMinutes applies only when both parts are given.
ZSTATUS buildFromFields(const ZTIMEFIELDS& f, std::int32_t westMinutes, ZTIME& out) {
    bool hasDate = dateFieldsGiven(f), hasTime = timeFieldsGiven(f);
    std::uint32_t jdn = kWild;
    std::int64_t h = 0;
    if (hasTime && !timeFromFields(f, h)) return ZERR_BAD_ARGUMENT;
    if (hasDate && hasTime) {
        // A wall clock a day outside the stored range can still be an instant inside it.
        std::int64_t day = 0;
        if (!dayFromFields(f, day)) return ZERR_BAD_ARGUMENT;
        std::int64_t local = (day - kUnixJdn) * kDay + h;
        return fromHundredths(local + westMinutes * 6000ll, out) ? 0 : ZERR_BAD_ARGUMENT;
    }
    if (hasDate && !dateFromFields(f, jdn)) return ZERR_BAD_ARGUMENT;
    out.date = jdn;
    out.time = hasTime ? static_cast<std::uint32_t>(h + 1) : kWild;
    return 0;
}

// With useLocal the zone and dst fields are outputs, taken from the process zone. Without it they
// are inputs that the caller must have filled in. The minimum and maximum have no calendar fields
// and are refused.
ZSTATUS toFields(const ZTIME& t, ZTIMEFIELDS& f, bool useLocal) {
    if (isMinimum(t) || isMaximum(t)) return ZERR_BAD_ARGUMENT;
    // Handled before validOrdinary, which would reject a value with both parts wild.
    if (isFullWild(t)) {
        clearDateFields(f);
        clearTimeFields(f);
        f.zone = f.dst = 0;
        f.t = t;
        return 0;
    }
    if (!validOrdinary(t)) return ZERR_BAD_ARGUMENT;
    if (t.date == kWild || t.time == kWild) {
        setFloatingFields(t, f);
    } else {
        std::int64_t utc = toHundredths(t);
        std::int64_t shiftMinutes;
        if (useLocal) {
            std::int32_t raw, dst;
            offsetsAt(utc, raw, dst);
            f.zone = encodeZone(-raw);
            f.dst = dst != 0;
            shiftMinutes = raw + dst;
        } else {
            // Each unit of f.dst counts as one hour east. Zone 5 with dst 1 gives -(300 - 60) =
            // -240, four hours behind UTC.
            shiftMinutes = -(minutesWest(f.zone) - 60 * f.dst);
        }
        setLocalFields(utc + shiftMinutes * 6000, f);
    }
    f.t = t;
    return 0;
}

// Wall-clock hundredths of an instant in the process zone.
std::int64_t utcToLocal(std::int64_t utc) {
    std::int32_t raw, dst;
    offsetsAt(utc, raw, dst);
    return utc + (raw + dst) * 6000ll;
}

// Days, months and years move a Julian day number on the calendar; the day of the month
// is clamped to the length of the month reached.
bool calendarMove(std::int64_t& jdn, std::int32_t day, std::int32_t month, std::int32_t year) {
    if (day == 0 && month == 0 && year == 0) return true;
    if (jdn < 1 || jdn > kMaxDate) return false;
    ZTIMEFIELDS f{};
    setDateFields(static_cast<std::uint32_t>(jdn), f);
    std::int64_t months = static_cast<std::int64_t>(f.year) * 12 + (f.month - 1) + month + 12ll * year;
    // Rounds down so that months before year 0 still give a month from 1 to 12.
    std::int64_t y = months >= 0 ? months / 12 : -((-months + 11) / 12);
    int m = static_cast<int>(months - y * 12) + 1;
    int d = f.day > daysInMonth(y, m) ? daysInMonth(y, m) : f.day;
    jdn = daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) + kUnixJdn + day;
    return jdn >= 1 && jdn <= kMaxDate;
}

// Days, months and years in local calendar days (an instant keeps its wall-clock time
// across a daylight-saving change); the hundredths are elapsed time.
ZSTATUS adjust(ZTIME& t, std::int64_t hundredths, std::int32_t day, std::int32_t month, std::int32_t year) {
    if (isMinimum(t) || isMaximum(t) || !validOrdinary(t)) return ZERR_BAD_ARGUMENT;
    if (t.date == kWild) {
        // Time only: wraps within the day and keeps the wildcard date.
        std::int64_t v = (static_cast<std::int64_t>(t.time) - 1 + hundredths) % kDay;
        if (v < 0) v += kDay;
        t.time = static_cast<std::uint32_t>(v + 1);
        return 0;
    }
    if (t.time == kWild) {
        std::int64_t jdn = t.date;
        if (!calendarMove(jdn, day, month, year)) return ZERR_BAD_ARGUMENT;
        // Only whole days count, cut toward zero: 23 hours change nothing and -36 hours move back
        // one day.
        jdn += hundredths / kDay;
        if (jdn < 1 || jdn > kMaxDate) return ZERR_BAD_ARGUMENT;
        t.date = static_cast<std::uint32_t>(jdn);
        return 0;
    }
    std::int64_t utc = toHundredths(t);
    // Without a calendar move the trip through local time is skipped. In an hour that occurs twice
    // it could return the other occurrence and shift the value by an hour.
    if (day || month || year) {
        ZTIME local{};
        if (!fromHundredths(utcToLocal(utc), local)) return ZERR_BAD_ARGUMENT;
        std::int64_t jdn = local.date;
        if (!calendarMove(jdn, day, month, year)) return ZERR_BAD_ARGUMENT;
        std::int64_t wall = (jdn - kUnixJdn) * kDay + (local.time - 1);
        if (!localToUtc(wall, utc)) return ZERR_BAD_ARGUMENT;
    }
    ZTIME r{};
    if (!fromHundredths(utc + hundredths, r)) return ZERR_BAD_ARGUMENT;
    t = r;
    return 0;
}

// An instant's local date or local time beside a floating value's stored part.
int compareFloating(const ZTIME& floating, const ZTIME& instant) {
    ZTIME local{};
    if (!fromHundredths(utcToLocal(toHundredths(instant)), local)) return 0;
    if (floating.date != kWild) return floating.date == local.date ? 0 : floating.date < local.date ? -1 : 1;
    return floating.time == local.time ? 0 : floating.time < local.time ? -1 : 1;
}

// Built once, on first use, and handed out as const; zphIntlGet changes its own copy.
const ZINTL& defaultIntl() {
    static const ZINTL intl = [] {
        ZINTL r{};
        r.flags = ZINTL_24HOUR | ZINTL_LEADING_ZERO;
        r.dateOrder = 2;
        r.currencyDigits = 2;
        std::strcpy(r.currency, "$");
        std::strcpy(r.thousands, ",");
        std::strcpy(r.decimal, ".");
        std::strcpy(r.dateSep, "-");
        std::strcpy(r.timeSep, ":");
        std::strcpy(r.am, "AM");
        std::strcpy(r.pm, "PM");
        std::strcpy(r.today, "Today");
        std::strcpy(r.yesterday, "Yesterday");
        std::strcpy(r.tomorrow, "Tomorrow");
        return r;
    }();
    return intl;
}

std::string fieldText(const char* field, std::size_t cap, const char* fallback) {
    // The length is capped because a field filled to its last byte may have no terminator.
    std::size_t n = strnlen(field, cap);
    return n ? std::string(field, n) : std::string(fallback);
}

std::string two(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// A wall-clock count, not an instant. formatTime needs it to find which day is today in the
// process zone.
std::int64_t localNowHundredths() {
    ZTIME now{};
    zphTimeNow(&now);
    std::int64_t utc = toHundredths(now);
    std::int32_t raw, dst;
    offsetsAt(utc, raw, dst);
    return utc + (raw + dst) * 6000ll;
}

// Gets local fields from toFields, then builds date and time separately. Display 0 leaves out the
// time, 1 leaves out the date, and other values allow both. intl supplies the separators and the
// words for today and yesterday. The text may be empty, as for a date-only value with display 1.
ZSTATUS formatTime(const ZINTL* intlIn, const ZTFMT* fmtIn, const ZTIME& t, std::string& out) {
    if (isMinimum(t) || isMaximum(t) || isFullWild(t) || !validOrdinary(t)) return ZERR_BAD_ARGUMENT;
    const ZINTL& intl = intlIn ? *intlIn : defaultIntl();
    ZTFMT fmt = fmtIn ? *fmtIn : ZTFMT{0, 0, 0, 2};
    ZTIMEFIELDS f{};
    if (ZSTATUS st = toFields(t, f, true)) return st;
    bool floating = t.date == kWild || t.time == kWild;
    std::string ds = fieldText(intl.dateSep, sizeof intl.dateSep, "-");
    std::string ts = fieldText(intl.timeSep, sizeof intl.timeSep, ":");

    std::string date;
    if (t.date != kWild && fmt.display != 1) {
        std::int32_t ny = 0, nm = 0, nd = 0;
        std::int64_t now = localNowHundredths();
        std::int64_t nowDays = now >= 0 ? now / kDay : -((-now + kDay - 1) / kDay);
        civilFromDays(nowDays, ny, nm, nd);
        // Day numbers are compared instead of fields, so yesterday is also found across the end of
        // a month or year.
        std::int64_t valueDays = daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
        std::string year = std::to_string(f.year);
        switch (fmt.date) {
            case 1:
            case 5:
                // The year is left out when it is the current one in local time.
                date = f.year == ny ? two(f.month) + ds + two(f.day) : year + ds + two(f.month) + ds + two(f.day);
                break;
            case 2: date = two(f.month) + ds + two(f.day); break;
            case 3:
            case 6: date = year + ds + two(f.month); break;
            default: date = year + ds + two(f.month) + ds + two(f.day); break;
        }
        if (fmt.display == 3 && valueDays == nowDays) date = fieldText(intl.today, sizeof intl.today, "Today");
        else if (fmt.display == 3 && valueDays == nowDays - 1)
            date = fieldText(intl.yesterday, sizeof intl.yesterday, "Yesterday");
    }
    std::string time;
    if (t.time != kWild && fmt.display != 0) {
        switch (fmt.time) {
            case 1: time = two(f.hour) + ts + two(f.minute); break;
            case 2: time = two(f.hour); break;
            default: time = two(f.hour) + ts + two(f.minute) + ts + two(f.second); break;
        }
        // A floating value has no offset to show. The suffix follows the time with no space, the
        // position where parseTime looks for it.
        if (fmt.zone == 2 && !floating) {
            std::int32_t east = -(minutesWest(f.zone) - 60 * f.dst);
            char z[16];
            std::int32_t a = east < 0 ? -east : east;
            // Minutes appear only when there are some: -240 gives -04 and 330 gives +05:30.
            if (a % 60) std::snprintf(z, sizeof z, "%c%02d:%02d", east < 0 ? '-' : '+', a / 60, a % 60);
            else std::snprintf(z, sizeof z, "%c%02d", east < 0 ? '-' : '+', a / 60);
            time += z;
        }
    }
    out = date;
    if (!date.empty() && !time.empty()) out += ' ';
    out += time;
    return 0;
}

// A small reader for the text forms.
struct Reader {
    const char* p;
    const char* end;
    char dateSep = '-';  // besides '-' and '/'
    char timeSep = ':';  // besides ':'
    bool takeDateSep() { return take('-') || take('/') || take(dateSep); }
    bool takeTimeSep() { return take(':') || take(timeSep); }
    // Moves on only when all n digits are there. On failure v may hold a partial value, so it
    // counts only after true.
    bool digits(int n, int& v) {
        if (end - p < n) return false;
        v = 0;
        for (int i = 0; i < n; ++i) {
            if (p[i] < '0' || p[i] > '9') return false;
            v = v * 10 + (p[i] - '0');
        }
        p += n;
        return true;
    }
    bool peek(char c) const { return p < end && *p == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++p;
        return true;
    }
    bool digitAt(std::ptrdiff_t k) const { return end - p > k && p[k] >= '0' && p[k] <= '9'; }
};

// Accepts 2024-03-05 or 20240305; the two separators may differ. Only the shape is tested here,
// and ranges are left to buildFromFields. On failure both the reader and the fields are as before.
bool readDate(Reader& r, ZTIMEFIELDS& f) {
    Reader save = r;
    int y, m, d;
    if (r.digits(4, y)) {
        if (r.takeDateSep() && r.digits(2, m) && r.takeDateSep() && r.digits(2, d)) {
            f.year = y, f.month = m, f.day = d;
            return true;
        }
        r = save;
        if (r.digits(8, y) && !r.peek(':') && !r.peek(r.timeSep)) {
            // 20240305 splits into 2024, then 202403 % 100 = 3, then 5.
            f.year = y / 10000, f.month = y / 100 % 100, f.day = y % 100;
            return true;
        }
    }
    r = save;
    return false;
}

// The basic form (hhmmss) only after a "T", so that digits of a broken date are not a time.
bool readTime(Reader& r, ZTIMEFIELDS& f, bool allowBasic) {
    Reader save = r;
    int h, m, s = 0, hh = 0;
    if (!r.digits(2, h)) return false;
    bool extended = r.takeTimeSep();
    if ((!extended && !allowBasic) || !r.digits(2, m)) {
        r = save;
        return false;
    }
    if ((extended && r.takeTimeSep()) || (!extended && r.digitAt(0))) {
        if (!r.digits(2, s)) {
            r = save;
            return false;
        }
        // The mark is taken only if a digit follows, so a full stop that ends a sentence stays
        // unread.
        if ((r.peek('.') || r.peek(',')) && r.digitAt(1)) {
            ++r.p;
            int v;
            if (r.digits(2, v)) hh = v;
            else if (r.digits(1, v)) hh = v * 10;
        }
    }
    f.hour = h, f.minute = m, f.second = s, f.hundredth = hh;
    return true;
}

// "Z", or +hh[[:]mm] / -hh[[:]mm]; gives minutes west.
bool readZone(Reader& r, std::int32_t& west) {
    if (r.take('Z')) {
        west = 0;
        return true;
    }
    Reader save = r;
    // The sign is turned round because the result counts west: +05:30 gives -330.
    int sign = r.take('+') ? -1 : r.take('-') ? 1 : 0;
    int h, m = 0;
    if (!sign || !r.digits(2, h)) {
        r = save;
        return false;
    }
    Reader beforeMinutes = r;
    r.take(':');
    if (!r.digits(2, m)) {
        // Gives back a colon that two digits don't follow, so +05: is read as +05 and the colon
        // stays in the text.
        r = beforeMinutes;
        m = 0;
    }
    west = sign * (h * 60 + m);
    return true;
}

// Reads the longest form it can from the front and moves *text to the first unread character; what
// follows is left to the caller. On an error neither *text nor out changes.
ZSTATUS parseTime(const ZINTL* intl, const char** text, uint16_t len, ZTIME& out) {
    // Stops at a terminator, at len or after 80 characters, whichever comes first.
    std::size_t n = strnlen(*text, len > 80 ? 80 : len);
    Reader r{*text, *text + n};
    // A digit is refused as separator because it would be confused with the digits of the numbers.
    if (intl && intl->dateSep[0] && !(intl->dateSep[0] >= '0' && intl->dateSep[0] <= '9')) r.dateSep = intl->dateSep[0];
    if (intl && intl->timeSep[0] && !(intl->timeSep[0] >= '0' && intl->timeSep[0] <= '9')) r.timeSep = intl->timeSep[0];
    while (r.p < r.end && (*r.p == ' ' || *r.p == '\t')) ++r.p;
    ZTIMEFIELDS f{};
    clearDateFields(f);
    clearTimeFields(f);
    bool hasDate = readDate(r, f);
    bool hasTime = false;
    if (hasDate) {
        Reader save = r;
        bool basic = r.peek('T');
        if ((r.take(' ') || r.take('T')) && readTime(r, f, basic)) hasTime = true;
        else r = save;
    } else {
        bool basic = r.take('T');
        hasTime = readTime(r, f, basic);
        if (!hasTime) return ZERR_BAD_ARGUMENT;
    }
    std::int32_t west = 0;
    // A zone after a time without a date is read past but has no effect, since floating values are
    // not shifted.
    bool zoned = hasTime && readZone(r, west);
    ZTIME t{};
    // Builds the wall clock as if it were UTC; the block below moves it by the written zone or,
    // without one, by the process zone. 12:00+02:00 has west = -120 and becomes 10:00 UTC.
    if (ZSTATUS st = buildFromFields(f, 0, t)) return st;
    if (hasDate && hasTime) {
        std::int64_t local = toHundredths(t);
        std::int64_t utc = local + west * 6000ll;
        if (!zoned && !localToUtc(local, utc)) return ZERR_BAD_ARGUMENT;
        if (!fromHundredths(utc, t)) return ZERR_BAD_ARGUMENT;
    }
    out = t;
    *text = r.p;
    return 0;
}

// *len is set only on success and counts the text without a terminator.
ZSTATUS deliver(const std::string& text, char* buf, uint16_t cap, uint16_t* len) {
    if (!copyOut(text, buf, cap)) return ZERR_BUFFER_TOO_SMALL;
    if (len) *len = static_cast<uint16_t>(text.size());
    return 0;
}

}  // namespace

// Must run after the zone setting changes; the next use of calendar() then opens the new zone. The
// remembered offsets belong to the old zone, so they are dropped too. It takes no lock, so the
// caller has to keep other threads off the calendar while it is closed.
void timeZoneChanged() {
    Zone& z = zone();
    if (z.cal) ucal_close(z.cal);
    z.cal = nullptr;
    z.ready = false;
    z.known = false;
}

}  // namespace zephrin

using namespace zephrin;

extern "C" {

// Needs no lock, as it doesn't touch the zone. Nanoseconds are cut, not rounded, to hundredths.
void zphTimeNow(ZTIME* t) {
    if (!t) return;
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::int64_t h = static_cast<std::int64_t>(ts.tv_sec) * 100 + ts.tv_nsec / 10000000;
    fromHundredths(h, *t);
}

void zphTimeConstant(uint16_t kind, ZTIME* t) {
    if (!t) return;
    if (kind == ZTIME_MINIMUM) *t = ZTIME{0, 0};
    else if (kind == ZTIME_MAXIMUM) *t = ZTIME{0, ZTIME_MAX_DATE};
    else *t = ZTIME{kWild, kWild};
}

// Null gives the same answer as a wildcard date, so the two can't be told apart here.
uint32_t zphTimeDatePart(const ZTIME* t) { return t ? t->date : kWild; }

uint32_t zphTimeTimePart(const ZTIME* t) { return t ? t->time : kWild; }

// Only {0, 0}, the minimum, counts as not set; a wildcard counts as set.
int zphTimeIsSet(const ZTIME* t) { return t && (t->date || t->time) ? 1 : 0; }

void zphTimeZoneNow(int32_t* zoneOut, int32_t* dstOut) {
    Guard g(apiMutex());
    ZTIME now{};
    zphTimeNow(&now);
    std::int32_t raw, dst;
    offsetsAt(toHundredths(now), raw, dst);
    if (zoneOut) *zoneOut = encodeZone(-raw);
    if (dstOut) *dstOut = dst != 0;
}

ZSTATUS zphTimeToFields(const ZTIME* t, ZTIMEFIELDS* f, int useLocal) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphTimeToFields")) return s;
    if (!t || !f) return ZERR_BAD_ARGUMENT;
    // Starts from the caller's record because zone and dst are inputs when useLocal is 0. Working
    // on a copy keeps *f unchanged on an error.
    ZTIMEFIELDS r = *f;
    if (ZSTATUS st = toFields(*t, r, useLocal != 0)) return st;
    *f = r;
    return 0;
}

ZSTATUS zphTimeFromFields(const ZTIMEFIELDS* f, ZTIME* t) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphTimeFromFields")) return s;
    if (!f || !t) return ZERR_BAD_ARGUMENT;
    // Here dst takes an hour off the distance west: 12:00 with zone 5 and dst 1 is 240 minutes
    // west, so 16:00 UTC.
    return buildFromFields(*f, minutesWest(f->zone) - 60 * f->dst, *t);
}

ZSTATUS zphTimeFromDateAndTime(uint32_t datePart, uint32_t timePart, ZTIME* t) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphTimeFromDateAndTime")) return s;
    // Both parts may be wild, but 0 is refused in either, so the minimum and maximum can't be made
    // here; zphTimeConstant gives those.
    if (!t || (datePart != kWild && !validDate(datePart)) || (timePart != kWild && !validTime(timePart)))
        return ZERR_BAD_ARGUMENT;
    *t = ZTIME{timePart, datePart};
    return 0;
}

ZSTATUS zphTimeAdjust(ZTIME* t, int32_t sec, int32_t min, int32_t hour, int32_t day, int32_t month, int32_t year) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphTimeAdjust")) return s;
    if (!t) return ZERR_BAD_ARGUMENT;
    // The long long factors widen each product before it can overflow 32 bits. These three are
    // elapsed time, while day, month and year follow the calendar.
    std::int64_t h = sec * 100ll + min * 6000ll + hour * 360000ll;
    return adjust(*t, h, day, month, year);
}

ZSTATUS zphTimeAddHundredths(ZTIME* t, int32_t n) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphTimeAddHundredths")) return s;
    if (!t) return ZERR_BAD_ARGUMENT;
    return adjust(*t, n, 0, 0, 0);
}

// Returns -1, 0 or 1, and 0 also means that nothing could be compared, as for a null pointer or a
// date-only value against a time-only one. A date-only value equals each instant on that local
// day, though those differ among themselves, so this is no strict order for sorting mixed values.
int zphTimeCompare(const ZTIME* a, const ZTIME* b) {
    if (!a || !b) return 0;
    // Equality comes first, or two minimums would compare as -1.
    if (a->date == b->date && a->time == b->time) return 0;
    if (isMinimum(*a) || isMaximum(*b)) return -1;
    if (isMaximum(*a) || isMinimum(*b)) return 1;
    auto floating = [](const ZTIME& t) { return validOrdinary(t) && (t.date == kWild) != (t.time == kWild); };
    auto instant = [](const ZTIME& t) { return validDate(t.date) && validTime(t.time); };
    if (floating(*a) && instant(*b)) {
        // The lock is taken just for the mixed cases, since only they need the process zone.
        Guard g(apiMutex());
        return compareFloating(*a, *b);
    }
    if (instant(*a) && floating(*b)) {
        Guard g(apiMutex());
        return -compareFloating(*b, *a);
    }
    // Dates decide before times, and a part that is wild on either side is skipped.
    if (a->date != kWild && b->date != kWild && a->date != b->date) return a->date < b->date ? -1 : 1;
    if (a->time != kWild && b->time != kWild && a->time != b->time) return a->time < b->time ? -1 : 1;
    return 0;
}

ZSTATUS zphTimeFromText(const ZINTL* intl, const ZTFMT*, const char** text, uint16_t len, ZTIME* t) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphTimeFromText")) return s;
    if (!text || !*text || !t) return ZERR_BAD_ARGUMENT;
    return parseTime(intl, text, len, *t);
}

ZSTATUS zphTimeToText(const ZINTL* intl, const ZTFMT* fmt, const ZTIME* t, char* buf, uint16_t cap, uint16_t* len) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphTimeToText")) return s;
    if (!t || !buf) return ZERR_BAD_ARGUMENT;
    // The text is built in full before buf is touched, so a value that can't be formatted leaves
    // the buffer alone.
    std::string text;
    if (ZSTATUS st = formatTime(intl, fmt, *t, text)) return st;
    return deliver(text, buf, cap, len);
}

ZSTATUS zphTimePairToText(const ZINTL* intl, const ZTFMT* fmt, const ZTIME pair[2], char* buf, uint16_t cap,
                          uint16_t* len) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphTimePairToText")) return s;
    if (!pair || !buf) return ZERR_BAD_ARGUMENT;
    std::string begin, end;
    // Both ends must be ordinary values; if one can't be formatted, nothing is delivered.
    if (ZSTATUS st = formatTime(intl, fmt, pair[0], begin)) return st;
    if (ZSTATUS st = formatTime(intl, fmt, pair[1], end)) return st;
    return deliver(begin + " - " + end, buf, cap, len);
}

ZSTATUS zphTimeLocalToGMT(ZTIMEFIELDS* f) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphTimeLocalToGMT")) return s;
    if (!f) return ZERR_BAD_ARGUMENT;
    ZTIME t{};
    if (ZSTATUS st = buildFromFields(*f, minutesWest(f->zone), t)) return st;
    // Only f->t is written; the fields keep the wall clock that was given.
    f->t = t;
    return 0;
}

ZSTATUS zphTimeToLocal(const ZTIME* t, ZTIMEFIELDS* f) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphTimeToLocal")) return s;
    if (!t || !f || isMinimum(*t) || isMaximum(*t) || isFullWild(*t) || !validOrdinary(*t)) return ZERR_BAD_ARGUMENT;
    ZTIMEFIELDS r{};
    if (t->date == kWild || t->time == kWild) {
        setFloatingFields(*t, r);
    } else {
        std::int64_t utc = toHundredths(*t);
        std::int32_t raw, dst;
        offsetsAt(utc, raw, dst);
        // Whole hours, so that the text written from these fields converts back exactly.
        r.zone = -raw / 60;
        r.dst = dst != 0;
        setLocalFields(utc - (r.zone - r.dst) * 360000ll, r);
    }
    r.t = *t;
    *f = r;
    return 0;
}

void zphIntlGet(ZINTL* rec) {
    Guard g(apiMutex());
    if (!rec) return;
    *rec = defaultIntl();
    std::int32_t z = 0, dst = 0;
    // Takes the API lock a second time on this thread, so the lock has to be recursive.
    zphTimeZoneNow(&z, &dst);
    rec->zone = static_cast<int16_t>(z);
    if (UCalendar* cal = calendar()) {
        UErrorCode err = U_ZERO_ERROR;
        UChar id[128];
        int32_t n = ucal_getTimeZoneID(cal, id, 128, &err);
        // Tells whether the zone uses daylight saving at all, not whether it is in force now;
        // zphTimeZoneNow reports the latter through its second result.
        if (U_SUCCESS(err) && ucal_getDSTSavings(id, &err) != 0 && U_SUCCESS(err) && n > 0) rec->flags |= ZINTL_DST;
    }
}

}  // extern "C"
