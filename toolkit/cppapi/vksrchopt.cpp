// Search options: the design-flags pattern and its three letter sets.

#include "toolkit/cppapi/vksrchopt.h"

VKSTATUS VkSearchOptions::SetFlagsPattern(const VkString& pattern) {
    // The pattern is stored and the sets are emptied before any check, so letters of an earlier
    // pattern cannot survive a refusal. An empty pattern simply clears everything and succeeds.
    FlagsPattern = pattern;
    PlusLetters = VkString();
    MinusLetters = VkString();
    StarLetters = VkString();
    std::uint32_t count = pattern.GetCharacterCount();
    if (count == 0) return 0;
    const char* text = pattern.GetTextPtr();
    char first = text[0];
    if (first != '(' && first != '+' && first != '-' && first != '*') return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VKSTATUS st = 0;
    if (first != '(') {
        // A marker alone means an empty set; GetSubString would refuse a count of zero.
        if (count == 1) return 0;
        VkString* set = first == '+' ? &PlusLetters : first == '-' ? &MinusLetters : &StarLetters;
        st = pattern.GetSubString(1, count - 1, set);
        return st ? VkRaiseStatus(st) : 0;
    }
    if (count == 1) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // The markers are ASCII; positions count characters, as the substring step does.
    std::uint32_t plus = 0, minus = 0, star = 0;
    std::uint32_t bytes = pattern.GetByteCount();
    std::uint32_t offset = 1;
    for (std::uint32_t i = 1; i < count && offset < bytes; ++i) {
        char c = text[offset];
        if (c == '+') plus = i;
        else if (c == '-') minus = i;
        else if (c == '*') star = i;
        // A step of zero still advances one byte, so the loop always ends.
        std::uint16_t step = zphCharNext(text + offset, static_cast<std::uint16_t>(bytes - offset), zphCharsetGMBCS());
        offset += step ? step : 1;
    }
    // A missing marker stays 0 and fails one of these tests, as does a wrong order. "(+a-b*c"
    // gives positions 1, 3 and 5, and so the sets a, b and c; "(+-*" passes with three empty sets.
    if (plus == 0 || minus < plus || star < minus) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (minus > plus + 1) st = pattern.GetSubString(plus + 1, minus - plus - 1, &PlusLetters);
    if (!st && star > minus + 1) st = pattern.GetSubString(minus + 1, star - minus - 1, &MinusLetters);
    if (!st && count > star + 1) st = pattern.GetSubString(star + 1, count - star - 1, &StarLetters);
    return st ? VkRaiseStatus(st) : 0;
}
