/*
 * Turns lists into text in which a colon ends each element, and reads them back. The two list
 * readers share decodeList and differ in how an element is converted: as text, or through the
 * lenient leadingNumber. Record-id text puts a count in front, and its reader uses the strict
 * parseDecimal instead. Readers move an offset from colon to colon and hold no state between
 * calls.
 */
#include "security/codec.h"

#include <charconv>
#include <limits>

namespace pvosec {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// With count 2, "12:40:" yields "12" (colon at 2) and "40" (colon at 5). With count 3 the search
// from 6 finds no colon and the result is nullopt. Text after the last counted colon is ignored.
template <typename T>
std::optional<std::vector<T>> decodeList(int count, std::string_view text, T (*convert)(std::string_view)) {
    // Refused before the cast below, which would turn a negative count into a huge size.
    if (count < 0) return std::nullopt;
    std::vector<T> out;
    out.reserve(static_cast<std::size_t>(count));
    std::size_t from = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t colon = text.find(':', from);
        if (colon == std::string_view::npos) return std::nullopt;
        out.push_back(convert(text.substr(from, colon - from)));
        from = colon + 1;
    }
    return out;
}

std::string asText(std::string_view s) { return std::string(s); }

}  // namespace

// Elements are written without escaping, so the format relies on none of them holding a colon.
std::string encodeColonList(const std::vector<std::string>& elements) {
    std::string out;
    for (const std::string& e : elements) out += e + ":";
    return out;
}

std::string encodeColonList(const std::vector<std::int32_t>& numbers) {
    std::string out;
    for (std::int32_t n : numbers) out += std::to_string(n) + ":";
    return out;
}

std::optional<std::vector<std::string>> decodeColonList(int count, std::string_view text) {
    return decodeList<std::string>(count, text, asText);
}

std::optional<std::vector<std::int32_t>> decodeColonNumbers(int count, std::string_view text) {
    return decodeList<std::int32_t>(count, text, leadingNumber);
}

std::optional<std::int32_t> parseDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    text.remove_prefix(i);
    // from_chars accepts a minus but not a plus, so the plus is dropped here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring the end of the text refuses "12a" and "12 "; ec catches values beyond 32 bits.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::int32_t leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // 64 bits leave room for the one digit that passes the 32-bit limit before the loop stops.
    // "-2147483648" stops at 2147483648 and is negated to exactly the minimum, so the sign must be
    // applied before clamping.
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) break;  // like atol, saturate rather than wrap
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::string encodeRecordIds(const std::vector<std::int32_t>& ids) {
    return std::to_string(ids.size()) + "::" + encodeColonList(ids);
}

std::optional<std::vector<std::int32_t>> decodeRecordIds(std::string_view text) {
    std::vector<std::int32_t> ids;
    if (text.empty()) return ids;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (colon == 0) return ids;
    const std::optional<std::int32_t> count = parseDecimal(text.substr(0, colon));
    if (!count || *count < 0 || *count > std::numeric_limits<std::int16_t>::max()) return std::nullopt;
    // Accepted before the second colon is checked, so "0:" reads like "0::".
    if (*count == 0) return ids;
    if (colon + 1 >= text.size() || text[colon + 1] != ':') return std::nullopt;
    std::size_t from = colon + 2;
    for (std::int32_t i = 0; i < *count; ++i) {
        const std::size_t next = text.find(':', from);
        if (next == std::string_view::npos) return std::nullopt;
        const std::optional<std::int32_t> id = parseDecimal(text.substr(from, next - from));
        if (!id) return std::nullopt;
        ids.push_back(*id);
        from = next + 1;
    }
    return ids;
}

}  // namespace pvosec
