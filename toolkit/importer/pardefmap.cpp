// The paragraph definitions of one rich-text item.

#include "toolkit/importer/pardefmap.h"

void PymParDefMap::add(const std::u16string& id, const VkParagraphStyle& style) {
    for (Entry& e : mEntries) {
        if (e.id == id) {
            e.style = style;
            return;
        }
    }
    mEntries.push_front(Entry{style, id});
}

const VkParagraphStyle* PymParDefMap::find(const std::u16string& id) const {
    for (const Entry& e : mEntries)
        if (e.id == id) return &e.style;
    return nullptr;
}
