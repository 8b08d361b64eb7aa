#pragma once
// What the design lookups and the search share: the stored notes read straight from the
// file (without opening them, so that a lookup changes no access time), the design type
// of a class and its "$Flags", and the flag patterns.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/zephrin/store.h"

namespace zephrin::design {

struct StoredItem {
    std::string name;
    std::uint16_t flags = 0;
    std::string value;  // type word and data
};

std::uint16_t typeWord(const std::string& value);

// The items of a stored note in their order.
ZSTATUS readItems(sqlite3* conn, std::uint32_t noteId, std::vector<StoredItem>& out);

// The text of a text or text-list value, list entries joined with `separator`; false for
// other types.
bool valueText(const std::string& value, const std::string& separator, std::string& out);
// Each entry of a text or text-list value.
std::vector<std::string> valueEntries(const std::string& value);

// Design type from a note class and its "$Flags" letters (0 for no design type).
std::uint32_t typeFromFlags(const std::string& flags, std::uint16_t noteClass);

// A flag pattern split into its letter sets: "+any", "-none", "*all", or "(" followed by
// the three markers in the order "+", "-", "*". False for any other shape.
struct Pattern {
    std::vector<std::string> any, none, all;  // characters
};
bool parsePattern(const std::string& text, Pattern& out);
bool matchFlags(const std::string& flags, const Pattern& p);

// The live design notes of an open file by name, kept with it (DbFile::designNames): a
// lookup by name among thousands would otherwise read every design note. Names are
// folded as the name comparisons fold them (case ignored).
struct DesignNames {
    struct Entry {
        std::uint16_t cls = 0;
        std::string owner;
        std::string flags;  // the "$Flags" text
        // The title's first name (before "|") of a note of the view family that has one.
        bool titled = false;
        std::string viewKey;
        std::vector<std::string> keys;  // every name and alias of every "$TITLE" entry
    };
    std::unordered_map<std::uint32_t, Entry> notes;
    std::unordered_multimap<std::string, std::uint32_t> byKey, byViewKey;
};

// The file's index, made at the first lookup, then brought up to date with the notes
// written since (noteWritten).
ZSTATUS designNames(DbFile& file, DesignNames** out);

}  // namespace zephrin::design
