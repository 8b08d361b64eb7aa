#include "repository/oxbycodec.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

int EncodeKeyValue(const char* key, const char* value, const char* separator, RzString& out) {
    std::string text = key ? key : "";
    text += separator ? separator : "";
    text += value ? value : "";
    out = RzString(text);
    return 0;
}

int DecodeKeyValue(RzString& key, RzString& value, const char* separator, const char* text) {
    key = "";
    value = "";
    if (separator == nullptr || text == nullptr || separator[0] == '\0') return -1;
    const char* at = std::strstr(text, separator);
    if (at == nullptr || at == text) return -1;
    key = RzString(std::string(text, at));
    value = RzString(at + std::strlen(separator));
    return 0;
}

int EncodeLongArray2Str(RzString& out, int count, const std::int32_t* ids) {
    if (count < 0 || (count > 0 && ids == nullptr)) return -1;
    std::string text = std::to_string(count) + "::";
    for (int i = 0; i < count; ++i) text += std::to_string(ids[i]) + ":";
    out = RzString(text);
    return 0;
}

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A decimal number as the formatted scan reads it (blanks, a sign, digits), which must fit 32 bits.
// Read in place: a copy of the rest per id would make long lists quadratic.
bool readNumber(std::string_view& text, std::int32_t& out) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    const std::size_t digits = i;
    std::int64_t value = 0;
    const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit) value = limit + 1;  // out of range whatever follows
    }
    if (i == digits) return false;
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(value);
    text.remove_prefix(i);
    return true;
}

// The run of non-blank characters after any leading blanks, as a "%s" conversion takes it.
std::string_view word(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && !isBlank(text[end])) ++end;
    return text.substr(start, end - start);
}

}  // namespace

int DecodeStr2LongArray(const char* text, int& count, std::int32_t*& ids) {
    if (text == nullptr || text[0] == '\0') return -1;
    count = 0;
    ids = nullptr;

    std::string_view rest(text);
    std::int32_t wanted = 0;
    if (!readNumber(rest, wanted) || rest.empty() || rest.front() != ':') return -1;
    rest = word(rest.substr(1));
    if (rest.empty() || wanted < 1) return -1;
    // Every id takes at least ":" and a digit, and one more character must follow the last one;
    // a count the text cannot hold is refused before anything is allocated.
    if (static_cast<std::size_t>(wanted) > (rest.size() - 1) / 2) return -1;

    auto list = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(wanted));
    for (std::int32_t i = 0; i < wanted; ++i) {
        if (rest.empty() || rest.front() != ':') return -1;
        rest.remove_prefix(1);
        if (!readNumber(rest, list[static_cast<std::size_t>(i)]) || rest.empty()) return -1;
    }
    count = wanted;
    ids = list.release();
    return 0;
}
