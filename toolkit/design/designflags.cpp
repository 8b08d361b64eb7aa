// Design flags and web flags.

#include "toolkit/design/designflags.h"

#include <cstring>
#include <vector>

namespace {

// Ties one letter to its place in the flag words. word is the index into the words array that
// ParseLetters and GetLetters build, bit the mask inside that word: {'C', 1, 0x0002} means that
// "C" sets 0x0002 in Word1.
struct Letter {
    char letter;
    int word;
    std::uint16_t bit;
};

// In write order: Word1, Word2, Word0 ("j" between "J" and "L"), Word3, Word4.
const Letter kLetters[] = {
    {'A', 1, 0x0001}, {'C', 1, 0x0002}, {'D', 1, 0x0004}, {'H', 1, 0x0008}, {'N', 1, 0x0010}, {'U', 1, 0x0020},
    {'x', 1, 0x0040}, {'W', 1, 0x0080}, {'#', 1, 0x0100}, {'i', 1, 0x0200}, {'@', 1, 0x0400}, {'y', 1, 0x0800},
    {'c', 2, 0x0001}, {'F', 2, 0x0002}, {'G', 2, 0x0004}, {'o', 2, 0x0008}, {'p', 2, 0x0010}, {'T', 2, 0x0020},
    {'B', 0, 0x0001}, {'S', 0, 0x0002}, {'E', 0, 0x0004}, {'f', 0, 0x0008}, {'I', 0, 0x0010}, {'J', 0, 0x0020},
    {'j', 0, 0x1000}, {'L', 0, 0x0040}, {'q', 0, 0x0080}, {'X', 0, 0x0100}, {'s', 0, 0x0200}, {'t', 0, 0x0400},
    {'u', 0, 0x0800}, {'m', 0, 0x2000}, {'Q', 3, 0x0001}, {'M', 3, 0x0002}, {'O', 3, 0x0004}, {'d', 3, 0x0008},
    {'P', 3, 0x0010}, {'r', 3, 0x0020}, {'R', 3, 0x0040}, {'V', 3, 0x0080}, {'Y', 3, 0x0100}, {'n', 4, 0x0001},
    {'w', 4, 0x0002}, {'3', 4, 0x0004}, {'4', 4, 0x0008}, {'5', 4, 0x0010}, {'6', 4, 0x0020}, {'7', 4, 0x0040},
    {'8', 4, 0x0080}, {'9', 4, 0x0100},
};

// The order here is the write order as well. word stays 0 and the web methods never read it, since
// all bits go into Flags.
const Letter kWebLetters[] = {{'B', 0, 0x01}, {'H', 0, 0x02}, {'V', 0, 0x04},
                              {'F', 0, 0x08}, {'J', 0, 0x10}, {'S', 0, 0x20}};

// Both WriteToNote methods check this before they touch an item, so a refused text leaves the
// stored one in place. It also keeps the 16-bit entry length in writeOneEntry within range.
constexpr std::size_t kMaxLetters = 63;

// Entry 0 of a text or text-list item: 0 and the bytes, 0xD000012F when missing or not text.
VKSTATUS readFirstEntry(ZNOTEHANDLE note, const char* name, std::string& out) {
    ZBLOCKID value{};
    std::uint16_t type = 0;
    std::uint32_t length = 0;
    if (zphItemInfo(note, name, static_cast<std::uint16_t>(std::strlen(name)), nullptr, &type, &value, &length) != 0 ||
        (type != ZTYPE_TEXT_LIST && type != ZTYPE_TEXT))
        return VKWARN_NO_MATCH;
    // There is no return between the lock and the unlock: a list that fails its check or has no
    // entry just leaves out empty, which the callers take as a note without letters.
    const char* bytes = static_cast<const char*>(zphBlockLock(value));
    if (!bytes) return VKERR_NO_MEMORY;
    out.clear();
    if (type == ZTYPE_TEXT) {
        // The value leads with its two-byte type word, which counts in length but is not text.
        out.assign(bytes + 2, length - 2);
    } else if (zphListCheck(bytes, 1, length) == 0 && zphListGetCount(bytes, 1) > 0) {
        const char* text = nullptr;
        std::uint16_t n = 0;
        if (zphListGetEntry(bytes, 1, 0, &text, &n) == 0) out.assign(text, n);
    }
    zphBlockUnlock(value);
    return 0;
}

// Replaces every item of the name by a one-entry text list.
VKSTATUS writeOneEntry(ZNOTEHANDLE note, const char* name, const std::string& text, std::uint16_t itemFlags) {
    std::uint16_t nameLen = static_cast<std::uint16_t>(std::strlen(name));
    ZBLOCKID item{};
    // Looks up the first remaining item of the name each round, so duplicates go too. A failed
    // delete ends the call with nothing appended.
    while (zphItemInfo(note, name, nameLen, &item, nullptr, nullptr, nullptr) == 0)
        if (ZSTATUS s = zphItemDelete(note, item)) return s;
    // The list is an entry count, one length word and the bytes: "CyQ34" gives 1, 5 and five
    // characters, 9 bytes in all.
    std::vector<char> list(2 + 2 + text.size());
    std::uint16_t count = 1, len = static_cast<std::uint16_t>(text.size());
    std::memcpy(list.data(), &count, 2);
    std::memcpy(list.data() + 2, &len, 2);
    std::memcpy(list.data() + 4, text.data(), text.size());
    return zphItemAppend(note, itemFlags, name, nameLen, ZTYPE_TEXT_LIST, list.data(),
                         static_cast<std::uint32_t>(list.size()));
}

}  // namespace

// The setters go through here so that kChanged goes up on every call, even one that leaves the
// word as it was. Clear and a successful WriteToNote take it down.
void VkDesignFlags::Set(std::uint16_t& word, std::uint16_t mask, int on) {
    word = static_cast<std::uint16_t>(on ? (word | mask) : (word & ~mask));
    Word3 |= kChanged;
}

// The six bits add up to 0x01F8, the mask AreLetters4To9Set compares with. "n", "w" and "3" share
// the word and stay as they are.
void VkDesignFlags::SetLetters4To9(int on) {
    for (std::uint16_t bit : {0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x0100}) SetWord4Flag(bit, on);
}

// Order and repeats do not matter, since each letter only ORs in its bit. "34QyC" sets Word1 to
// 0x0802, Word3 to 0x0001 and Word4 to 0x000C, and GetLetters gives it back as "CyQ34".
void VkDesignFlags::ParseLetters(const char* letters, std::size_t length) {
    Clear();
    if (!letters || length == 0) return;
    std::uint16_t* words[] = {&Word0, &Word1, &Word2, &Word3, &Word4};
    std::string unknown;
    for (std::size_t i = 0; i < length; ++i) {
        char c = letters[i];
        const Letter* found = nullptr;
        // "#" and "y" are the lowest and highest characters in kLetters. A table letter outside
        // this range would never be found and would end up among the unknown ones.
        if (c >= '#' && c <= 'y')
            for (const Letter& l : kLetters)
                if (l.letter == c) found = &l;
        if (found) *words[found->word] |= found->bit;
        else unknown += c;
    }
    // Assigned even when nothing was unknown, so letters of an earlier parse do not linger.
    UnknownLetters = VkString::FromGMBCS(unknown.c_str(), static_cast<std::uint32_t>(unknown.size()));
}

std::string VkDesignFlags::GetLetters() const {
    const std::uint16_t words[] = {Word0, Word1, Word2, Word3, Word4};
    std::string out;
    // kChanged has no entry in the table, so the mark in Word3 never reaches the text.
    for (const Letter& l : kLetters)
        if (words[l.word] & l.bit) out += l.letter;
    out.append(UnknownLetters.GetTextPtr(), UnknownLetters.GetByteCount());
    return out;
}

VKSTATUS VkDesignFlags::ReadFromNote(ZNOTEHANDLE note) {
    std::string entry;
    if (VKSTATUS s = readFirstEntry(note, "$Flags", entry)) return s;
    if (entry.empty()) {
        Clear();
        return 0;
    }
    ParseLetters(entry.data(), entry.size());
    return 0;
}

VKSTATUS VkDesignFlags::WriteToNote(ZNOTEHANDLE note) {
    std::string letters = GetLetters();
    if (letters.size() > kMaxLetters) return VKERR_STRING_TOO_LONG;
    if (VKSTATUS s = writeOneEntry(note, "$Flags", letters, ZITEM_SUMMARY)) return s;
    // Cleared last: after a refused or failed write IsChanged still answers true.
    Word3 &= static_cast<std::uint16_t>(~kChanged);
    return 0;
}

void VkWebFlags::SetFlag(std::uint16_t mask, int on) {
    Flags = static_cast<std::uint16_t>(on ? (Flags | mask) : (Flags & ~mask));
    State |= kChanged;
}

// Here a null or empty text also empties UnknownLetters, because only the loop is skipped. State
// is not touched, so kChanged survives a parse.
void VkWebFlags::ParseLetters(const char* letters, std::size_t length) {
    Clear();
    std::string unknown;
    for (std::size_t i = 0; letters && i < length; ++i) {
        const Letter* found = nullptr;
        for (const Letter& l : kWebLetters)
            if (l.letter == letters[i]) found = &l;
        if (found) Flags |= found->bit;
        else unknown += letters[i];
    }
    UnknownLetters = VkString::FromGMBCS(unknown.c_str(), static_cast<std::uint32_t>(unknown.size()));
}

std::string VkWebFlags::GetLetters() const {
    std::string out;
    for (const Letter& l : kWebLetters)
        if (Flags & l.bit) out += l.letter;
    out.append(UnknownLetters.GetTextPtr(), UnknownLetters.GetByteCount());
    return out;
}

VKSTATUS VkWebFlags::ReadFromNote(ZNOTEHANDLE note) {
    std::string entry;
    if (VKSTATUS s = readFirstEntry(note, "$WebFlags", entry)) return s;
    if (entry.empty()) {
        Clear();
        return 0;
    }
    ParseLetters(entry.data(), entry.size());
    return 0;
}

VKSTATUS VkWebFlags::WriteToNote(ZNOTEHANDLE note) {
    std::string letters = GetLetters();
    if (letters.size() > kMaxLetters) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    VKSTATUS s = 0;
    // No letters means no item, whereas VkDesignFlags writes an entry of length zero in that case.
    // The 9 below is the length of the name.
    if (letters.empty()) {
        ZBLOCKID item{};
        while (s == 0 && zphItemInfo(note, "$WebFlags", 9, &item, nullptr, nullptr, nullptr) == 0)
            s = zphItemDelete(note, item);
    } else {
        s = writeOneEntry(note, "$WebFlags", letters, ZITEM_SIGN | ZITEM_SUMMARY);
    }
    if (s) return VkRaiseStatus(s);
    State &= static_cast<std::uint16_t>(~kChanged);
    return 0;
}
