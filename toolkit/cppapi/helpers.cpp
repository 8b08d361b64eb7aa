// Library helpers.

#include "toolkit/cppapi/helpers.h"

#include "platform/zephrin/zephrin.h"

namespace {
// Independent helpers for the rich-text, design and note code: they cut the name off a path,
// decode the header of a composite-data record and build a text-list value. The only state is this
// one flag for the whole process; a set replaces the old value and does not nest.
bool globalRTFlag = false;
}

VkString VkExtractFileName(const VkString& path) {
    const VkString separators = VkString::FromGMBCS("\\/:");
    std::uint32_t last = 0;
    bool found = false;
    // FindFirstOf returns 0 on a hit, and each search resumes one past it, so last ends on the
    // final separator. "C:\a\b.txt" hits 1, 2 and 4, leaving the 5 characters from position 5.
    for (std::uint32_t start = 0, at = 0; path.FindFirstOf(separators, start, &at) == 0; start = at + 1) {
        last = at;
        found = true;
    }
    if (!found) return path;
    std::uint32_t n = path.GetCharacterCount();
    if (last + 1 >= n) return VkString();
    VkString name;
    path.GetSubString(last + 1, n - last - 1, &name);
    if (VkStringCompare(name, VkString::FromGMBCS("."), 0) == 0 ||
        VkStringCompare(name, VkString::FromGMBCS(".."), 0) == 0)
        return VkString();
    return name;
}

std::uint16_t VkReadOnDiskWord(const void* position) {
    std::uint16_t value = 0;
    const void* p = position;
    zphOdsRead(&p, ZODS_WORD, &value, 1);
    return value;
}

std::uint16_t VkGetCDRecordSignature(const void* record, std::uint32_t* length) {
    if (length) *length = 0;
    if (!record) return 0;
    std::uint16_t first = VkReadOnDiskWord(record);
    std::uint32_t stored, header;
    std::uint16_t signature = first;
    // The high byte of the first word selects the header form. 0x0A81 holds both parts in one
    // word: length 10, signature 0x81. With 0x00 or 0xFF the whole word is the signature and the
    // length follows as a dword or a word.
    switch (first >> 8) {
        case 0x00: {
            const void* p = static_cast<const unsigned char*>(record) + 2;
            zphOdsRead(&p, ZODS_DWORD, &stored, 1);
            header = 6;
            break;
        }
        case 0xFF:
            stored = VkReadOnDiskWord(static_cast<const unsigned char*>(record) + 2);
            header = 4;
            break;
        default:
            stored = first >> 8;
            signature = first & 0xFF;
            header = 2;
            break;
    }
    // A stored length of 0 becomes the header size, so the reported length is at least 2.
    if (length) *length = stored ? stored : header;
    return signature;
}

void VkSetGlobalRTFlag(bool on) { globalRTFlag = on; }

bool VkGetGlobalRTFlag() { return globalRTFlag; }

std::string VkTextListValue(const std::vector<std::string>& entries) {
    std::string out;
    auto put16 = [&out](std::size_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    // Low byte first: the count, then all the lengths, then the texts with no terminators. "ab"
    // and "c" give 02 00, 02 00, 01 00, then "abc", 9 bytes.
    put16(entries.size());
    for (const std::string& e : entries) put16(e.size());
    for (const std::string& e : entries) out += e;
    return out;
}
