// Numbers to and from text, with the separators of the international settings.
// Locale-independent: the process locale never changes how a number is read or written.

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/zephrin/internal.h"

namespace zephrin {
namespace {

// Converts between text and double by way of a plain form with '.' as the decimal point and no
// grouping. Reading rewrites the input into that form and hands it to std::from_chars; writing
// gets it from std::to_chars and then adds separators, currency, percent and sign. Both directions
// take their separators from the same settings lookup, with fallbacks when there are no settings.
// The extern "C" entry points hold the API mutex while they work and return any injected status
// before they look at their pointers.
constexpr std::uint8_t kPunctuated = 0x01;
constexpr std::uint8_t kParentheses = 0x02;
constexpr std::uint8_t kPercent = 0x04;

// strnlen stops at cap, so a field that fills its whole array without a terminator is still read
// within bounds.
std::string separator(const char* field, std::size_t cap, const char* fallback) {
    std::size_t n = field ? strnlen(field, cap) : 0;
    return n ? std::string(field, n) : std::string(fallback);
}

struct Separators {
    std::string decimal, thousands, currency;
    bool currencyAfter = false, currencySpace = false;
};

Separators separatorsOf(const ZINTL* intl) {
    Separators s;
    s.decimal = intl ? separator(intl->decimal, sizeof intl->decimal, ".") : ".";
    s.thousands = intl ? separator(intl->thousands, sizeof intl->thousands, ",") : ",";
    s.currency = intl ? separator(intl->currency, sizeof intl->currency, "$") : "$";
    s.currencyAfter = intl && (intl->flags & ZINTL_CURRENCY_SUFFIX);
    s.currencySpace = intl && (intl->flags & ZINTL_CURRENCY_SPACE);
    return s;
}

// An empty s never matches, so a match always moves the caller forward. The length test keeps
// memcmp inside the text.
bool startsWith(const char* p, const char* end, const std::string& s) {
    return !s.empty() && static_cast<std::size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// *text and out change only on success. Unread text after the number is no error: *text is left
// pointing at it.
ZSTATUS parse(const ZINTL* intl, const ZNFMT* fmt, const char** text, std::size_t n, double& out) {
    Separators sep = separatorsOf(intl);
    bool punctuated = fmt && (fmt->attributes & kPunctuated);
    bool percent = fmt && (fmt->attributes & kPercent);
    const char* p = *text;
    const char* end = p + n;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    std::string normal;
    if (p < end && (*p == '+' || *p == '-')) {
        // A plus sign is skipped but not copied, because std::from_chars rejects a leading '+'.
        if (*p == '-') normal += '-';
        ++p;
    }
    std::size_t digits = 0;
    while (p < end) {
        if (isDigit(*p)) {
            normal += *p++;
            ++digits;
        } else if (punctuated && digits && startsWith(p, end, sep.thousands) && p + sep.thousands.size() < end &&
                   isDigit(p[sep.thousands.size()])) {
            // A separator counts only between two digits, and group sizes are not checked: with
            // ',' both "1,234" and "12,34" read as 1234.
            p += sep.thousands.size();
        } else {
            break;
        }
    }
    if (startsWith(p, end, sep.decimal)) {
        const char* q = p + sep.decimal.size();
        std::string fraction;
        while (q < end && isDigit(*q)) fraction += *q++;
        // "5." and ".5" are both accepted. A lone "." leaves digits at 0 and is rejected below.
        if (!fraction.empty() || digits) {
            normal += '.' + fraction;
            digits += fraction.size();
            p = q;
        }
    }
    if (digits == 0) return ZERR_BAD_NUMBER;
    // The exponent is taken only if a digit follows, so "2em" gives 2 and leaves "em" unread.
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        std::string exponent = "e";
        if (q < end && (*q == '+' || *q == '-')) exponent += *q++;
        if (q < end && isDigit(*q)) {
            while (q < end && isDigit(*q)) exponent += *q++;
            normal += exponent;
            p = q;
        }
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    // A value out of range for a double, such as "1e999", also ends here.
    if (ec != std::errc() || ptr != normal.data() + normal.size()) return ZERR_BAD_NUMBER;
    if (percent && p < end && *p == '%') {
        value /= 100;
        ++p;
    }
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    out = value;
    *text = p;
    return 0;
}

std::string punctuate(const std::string& integer, const std::string& thousands) {
    std::string out;
    std::size_t n = integer.size();
    for (std::size_t i = 0; i < n; ++i) {
        // For "1234567" separators go in before i = 1 and i = 4, giving "1,234,567". Testing i
        // keeps one from leading "123".
        if (i && (n - i) % 3 == 0) out += thousands;
        out += integer[i];
    }
    return out;
}

std::string format(const ZINTL* intl, const ZNFMT* fmtIn, double v) {
    ZNFMT fmt = fmtIn ? *fmtIn : ZNFMT{15, 0, 0, 0};
    if (std::isnan(v)) return "NaN";
    // Scaling comes before rounding, so digits applies to the percentage: 0.1234 in format 1 with
    // one digit becomes "12.3%".
    if (fmt.attributes & kPercent) v *= 100;
    // The sign is set aside here and added last, so it lands outside the currency: "-$5.00" or
    // "($5.00)". Negative zero gets no sign.
    bool negative = std::signbit(v) && v != 0;
    double a = std::fabs(v);
    if (std::isinf(a)) return negative ? "-Inf" : "Inf";
    char buf[400];
    std::to_chars_result r;
    int digits = fmt.digits;
    // General format without settings or attributes, the common case: the digits as they are.
    if (!intl && fmt.attributes == 0 && fmt.format != 1 && fmt.format != 2 && fmt.format != 3) {
        buf[0] = '-';
        r = std::to_chars(buf + 1, buf + sizeof buf, a, std::chars_format::general, digits > 0 ? digits : 15);
        if (r.ec != std::errc()) return negative ? "-" : "";
        return negative ? std::string(buf, r.ptr) : std::string(buf + 1, r.ptr);
    }
    switch (fmt.format) {
        case 1:
        case 3: r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, digits); break;
        case 2: r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, digits); break;
        default:
            r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::general, digits > 0 ? digits : 15);
            break;
    }
    Separators sep = separatorsOf(intl);
    std::string body(buf, r.ec == std::errc() ? r.ptr : buf);
    std::size_t dot = body.find('.');
    std::size_t e = body.find_first_of("eE");
    std::string integer = body.substr(0, std::min(dot, e));
    // substr throws if it starts past the end, so npos is replaced by the size, which gives an
    // empty rest.
    std::string rest = body.substr(std::min(dot, e) == std::string::npos ? body.size() : std::min(dot, e));
    if ((fmt.attributes & kPunctuated) && e == std::string::npos) integer = punctuate(integer, sep.thousands);
    // In "1e+20" the rest starts with 'e' and stays as it is.
    if (!rest.empty() && rest[0] == '.') rest = sep.decimal + rest.substr(1);
    std::string text = integer + rest;
    if (fmt.format == 3) {
        std::string space = sep.currencySpace ? " " : "";
        text = sep.currencyAfter ? text + space + sep.currency : sep.currency + space + text;
    }
    if (fmt.attributes & kPercent) text += '%';
    if (negative) text = (fmt.attributes & kParentheses) ? "(" + text + ")" : "-" + text;
    return text;
}

}  // namespace
}  // namespace zephrin

using namespace zephrin;

extern "C" {

ZSTATUS zphTextToNumber(const ZINTL* intl, const ZNFMT* fmt, const char** text, uint16_t len, double* out) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphTextToNumber")) return s;
    if (!text || !*text || !out) return ZERR_BAD_ARGUMENT;
    // A length of 0xFFFF means the text is null-terminated.
    std::size_t n = len == 0xFFFF ? std::strlen(*text) : len;
    return parse(intl, fmt, text, n, *out);
}

ZSTATUS zphNumberToText(const ZINTL* intl, const ZNFMT* fmt, double v, char* buf, uint16_t cap, uint16_t* len) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphNumberToText")) return s;
    if (!buf) return ZERR_BAD_ARGUMENT;
    std::string text = format(intl, fmt, v);
    if (!copyOut(text, buf, cap)) return ZERR_BUFFER_TOO_SMALL;
    if (len) *len = static_cast<uint16_t>(text.size());
    return 0;
}

}  // extern "C"
