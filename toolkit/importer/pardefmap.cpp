// The paragraph definitions of one rich-text item.

#include "toolkit/importer/pardefmap.h"

// Each id has at most one entry, since a repeated id overwrites its entry in place.
void PymParDefMap::add(const std::u16string& id, const VkParagraphStyle& style) {
    for (Entry& e : mEntries) {
        if (e.id == id) {
            e.style = style;
            e.stored = 0;
            return;
        }
    }
    mEntries.emplace_front(style, id);
}

// The pointer outlives later adds, as list nodes never move, but adding the same id again changes
// the style behind it.
const VkParagraphStyle* PymParDefMap::find(const std::u16string& id) const {
    for (const Entry& e : mEntries)
        if (e.id == id) return &e.style;
    return nullptr;
}

std::uint16_t PymParDefMap::storedId(const std::u16string& id) const {
    for (const Entry& e : mEntries)
        if (e.id == id) return e.stored;
    // An unknown id also gives 0.
    return 0;
}

// An unknown id is silently ignored.
void PymParDefMap::setStoredId(const std::u16string& id, std::uint16_t stored) {
    for (Entry& e : mEntries) {
        if (e.id == id) {
            e.stored = stored;
            return;
        }
    }
}
