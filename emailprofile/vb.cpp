/*
 * Turns profile texts and variants into truth values, numbers and dates, and formats moments as
 * text. Number texts pass through IsNumeric before Dbl parses them, and the integer conversions
 * round that double before checking its range. Date texts are split into fields, checked against
 * the calendar and handed to FromLocal. Local-time work goes through inZone, which reads the zone
 * kept by SetClock and may change the process's TZ for the length of one call. The clock and zone
 * are plain globals without locking.
 */
#include "emailprofile/vb.h"

#include <cctype>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mabrick::vb {

namespace {

// Zero means that no clock is set, so the moment 0 itself cannot be fixed.
std::time_t fixedNow = 0;
std::string fixedZone;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Strips blanks and tabs only; a line break stays and makes the later parsing fail. A text of
// blanks alone gives an empty string.
std::string trimmed(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

[[noreturn]] void mismatch(const std::string& what) {
    throw pvo::com::ComError(kTypeMismatch, "Type mismatch: " + what);
}
[[noreturn]] void overflow() { throw pvo::com::ComError(kOverflow, "Overflow"); }

// Runs f with TZ set to the fixed zone, when there is one.
template <class F>
auto inZone(F f) {
    if (fixedZone.empty()) {
        ::tzset();
        return f();
    }
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer getenv returned. The pointer itself is used
    // afterwards only to tell an unset TZ from an empty one.
    const std::string saved = old ? old : "";
    ::setenv("TZ", fixedZone.c_str(), 1);
    ::tzset();
    auto result = f();
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    return result;
}

// Reads greedily up to maxCount digits and leaves further ones for the caller to trip over. The
// position moves even when too few digits are found, so callers give up on false. The callers'
// limit of four digits keeps value from overflowing.
bool digits(const std::string& s, std::size_t& at, int minCount, int maxCount, int& value) {
    int n = 0;
    value = 0;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])) && n < maxCount) {
        value = value * 10 + (s[at] - '0');
        ++at;
        ++n;
    }
    return n >= minCount;
}

bool take(const std::string& s, std::size_t& at, char c) {
    if (at < s.size() && s[at] == c) {
        ++at;
        return true;
    }
    return false;
}

int monthOf(const std::string& word) {
    static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    // Only the first three letters count, so "Sept" and "September" both give 9.
    const std::string w = lower(word);
    if (w.size() < 3) return 0;
    for (int i = 0; i < 12; ++i)
        if (w.compare(0, 3, names[i]) == 0) return i + 1;
    return 0;
}

bool validDay(int y, int m, int d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked here before it indexes the table below. Years under 100 are refused
    // rather than expanded to a century.
    if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

std::optional<bool> BoolOf(const std::string& text) {
    const std::string t = lower(trimmed(text));
    if (t == "true") return true;
    if (t == "false") return false;
    // Testing first turns ordinary text into an empty result instead of a type mismatch. A number
    // too large for a double, such as "1e999", still throws an overflow from Dbl, also through
    // Truth.
    if (!IsNumeric(t)) return std::nullopt;
    return Dbl(t) != 0;
}

bool Truth(const std::string& text) { return BoolOf(text).value_or(false); }

bool IsNumeric(const std::string& text) {
    const std::string t = trimmed(text);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    int mantissa = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(t[i]))) ++mantissa;
        else if (t[i] == '.' && !point) point = true;
        else break;
    }
    // At least one digit must stand before the exponent: ".5" and "5." pass, "." and "-" do not.
    if (mantissa == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        int exponent = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == t.size();
}

double Dbl(const std::string& text) {
    if (!IsNumeric(text)) mismatch("\"" + text + "\" is no number");
    std::string t = trimmed(text);
    // strtod knows no D exponent: "1D3" becomes "1E3" and gives 1000.
    for (char& c : t)
        if (c == 'd' || c == 'D') c = 'E';
    const double v = std::strtod(t.c_str(), nullptr);
    // strtod returns an infinity when the number is too large, which is caught here.
    if (!std::isfinite(v)) overflow();
    return v;
}

double Round(double value) {
    // nearbyint follows the thread's current rounding mode, so the mode is set for the call and
    // then put back. 2.5 gives 2 and 3.5 gives 4.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(mode);
    return r;
}

std::int32_t Lng(double value) {
    const double r = Round(value);
    // The range is checked after rounding: 2147483647.4 passes, 2147483647.5 rounds up to
    // 2147483648 and overflows. The negated test also catches NaN, and the cast would be undefined
    // for a value outside the range.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) overflow();
    return static_cast<std::int32_t>(r);
}

std::int32_t Lng(const std::string& text) { return Lng(Dbl(text)); }

std::int32_t Lng(const pvo::com::Variant& value) {
    switch (value.type()) {
        case pvo::com::VT_EMPTY: return 0;
        case pvo::com::VT_BOOL: return value.int32() != 0 ? -1 : 0;
        case pvo::com::VT_I2:
        case pvo::com::VT_I4:
        case pvo::com::VT_INT: return value.int32();
        case pvo::com::VT_BSTR: return Lng(value.str());
        default: mismatch("no number");
    }
}

std::int16_t Int(const std::string& text) {
    const double r = Round(Dbl(text));
    // With halves going to even, -32768.5 becomes -32768 and passes, while 32767.5 becomes 32768
    // and overflows.
    if (!(r >= -32768.0 && r <= 32767.0)) overflow();
    return static_cast<std::int16_t>(r);
}

void SetClock(std::time_t now, const std::string& zone) {
    fixedNow = now;
    fixedZone = zone;
}

std::time_t Now() { return fixedNow != 0 ? fixedNow : std::time(nullptr); }

std::tm LocalTime(std::time_t t) {
    return inZone([t] {
        std::tm tm{};
        localtime_r(&t, &tm);
        return tm;
    });
}

std::optional<std::time_t> FromLocal(std::tm tm) {
    const std::tm wanted = tm;
    return inZone([&]() -> std::optional<std::time_t> {
        std::tm probe = wanted;
        // A negative flag lets mktime work out whether daylight saving time applies.
        probe.tm_isdst = -1;
        const std::time_t t = std::mktime(&probe);
        // mktime returns -1 on failure, but also for the last second before the epoch. It is
        // therefore taken as a moment only when the wanted date lies in December 1969.
        if (t == static_cast<std::time_t>(-1) && !(wanted.tm_year == 69 && wanted.tm_mon == 11)) return std::nullopt;
        return t;
    });
}

std::string ZoneName() {
    // The name is copied inside the callback, because the tzset that follows may change tzname.
    std::string name = inZone([] { return std::string(::tzname[0] != nullptr ? ::tzname[0] : ""); });
    if (name.size() > 31) name.resize(31);  // the 32-character field of the zone's name
    return name;
}

std::optional<std::time_t> DateOf(const std::string& text) {
    const std::string s = trimmed(text);
    std::size_t at = 0;
    int y = 0, m = 0, d = 0;
    int first = 0;
    if (!digits(s, at, 1, 4, first)) return std::nullopt;
    // The number of digits read and the character after them choose the format. A take that fails
    // does not move the position, so the next branch tests the same character.
    if (at == 4 && take(s, at, '-')) {  // yyyy-mm-dd
        y = first;
        if (!digits(s, at, 1, 2, m) || !take(s, at, '-') || !digits(s, at, 1, 2, d)) return std::nullopt;
    } else if (at <= 2 && take(s, at, '/')) {  // m/d/yyyy
        m = first;
        if (!digits(s, at, 1, 2, d) || !take(s, at, '/') || !digits(s, at, 4, 4, y)) return std::nullopt;
    } else if (at <= 2 && take(s, at, ' ')) {  // d Mon yyyy
        d = first;
        std::size_t end = at;
        while (end < s.size() && std::isalpha(static_cast<unsigned char>(s[end]))) ++end;
        m = monthOf(s.substr(at, end - at));
        at = end;
        if (m == 0 || !take(s, at, ' ') || !digits(s, at, 4, 4, y)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // mktime would carry 30 February over into March, so impossible days are refused before it is
    // called.
    if (!validDay(y, m, d)) return std::nullopt;
    int hh = 0, mm = 0, ss = 0;
    if (at < s.size()) {
        if (s[at] != 'T' && s[at] != ' ') return std::nullopt;
        while (at < s.size() && (s[at] == 'T' || s[at] == ' ')) ++at;
        if (!digits(s, at, 1, 2, hh) || !take(s, at, ':') || !digits(s, at, 2, 2, mm)) return std::nullopt;
        // Seconds are optional, but a second colon makes two digits compulsory.
        if (take(s, at, ':') && !digits(s, at, 2, 2, ss)) return std::nullopt;
        if (hh > 23 || mm > 59 || ss > 59) return std::nullopt;
        while (at < s.size() && s[at] == ' ') ++at;
        while (at < s.size() && std::isalpha(static_cast<unsigned char>(s[at]))) ++at;  // the zone text
        // The zone letters are skipped and not applied: "10:00 CET" is read as 10:00 in the local
        // zone. A numeric offset such as "+02:00" is refused here.
        if (at != s.size()) return std::nullopt;
    }
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = hh;
    tm.tm_min = mm;
    tm.tm_sec = ss;
    return FromLocal(tm);
}

bool IsDate(const std::string& text) { return DateOf(text).has_value(); }

std::string DateText(std::time_t t) {
    const std::tm tm = LocalTime(t);
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return out;
}

std::string DateTimeText(std::time_t t, const std::string& zoneText) {
    const std::tm tm = LocalTime(t);
    char out[48];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return out + zoneText;
}

FixedClock::FixedClock(std::time_t now, const std::string& zone) { SetClock(now, zone); }
// Goes back to the system clock and the process's zone, not to settings made before the object, so
// these objects do not nest.
FixedClock::~FixedClock() { SetClock(0, ""); }

}  // namespace mabrick::vb
