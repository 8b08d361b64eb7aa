#pragma once
// The paragraph definitions of one rich-text item by their id (not installed). A
// definition given again under an id replaces the earlier one for every later paragraph.

#include <cstdint>
#include <forward_list>
#include <string>

#include "platform/export.h"
#include "toolkit/richtext/vkpabdef.h"

class PVO_EXPORT PymParDefMap {
public:
    void add(const std::u16string& id, const VkParagraphStyle& style);
    // The style of that id (compared exactly), or null.
    const VkParagraphStyle* find(const std::u16string& id) const;
    // The id the item stored that definition under in a table cell (0: none yet); a
    // definition given again starts without one.
    std::uint16_t storedId(const std::u16string& id) const;
    void setStoredId(const std::u16string& id, std::uint16_t stored);
    void clear() { mEntries.clear(); }

private:
    struct Entry {
        // Made in place: a style's copy is deep.
        Entry(const VkParagraphStyle& s, const std::u16string& i) : style(s), id(i) {}
        VkParagraphStyle style;
        std::u16string id;
        std::uint16_t stored = 0;
    };
    std::forward_list<Entry> mEntries;  // newest first
};
