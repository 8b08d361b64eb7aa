#pragma once
// The paragraph definitions of one rich-text item by their id (not installed). A
// definition given again under an id replaces the earlier one for every later paragraph.

#include <forward_list>
#include <string>

#include "platform/export.h"
#include "toolkit/richtext/vkpabdef.h"

class PVO_EXPORT PymParDefMap {
public:
    void add(const std::u16string& id, const VkParagraphStyle& style);
    // The style of that id (compared exactly), or null.
    const VkParagraphStyle* find(const std::u16string& id) const;
    void clear() { mEntries.clear(); }

private:
    struct Entry {
        VkParagraphStyle style;
        std::u16string id;
    };
    std::forward_list<Entry> mEntries;  // newest first
};
