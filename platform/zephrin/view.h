#pragma once
// Views and folders inside the stand-in: the stored design as the collection engine
// reads it, and the stored items of a note read straight from the file.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/zephrin/internal.h"

namespace zephrin::view {

// Bits of the design records the engine acts on.
inline constexpr std::uint16_t kTableFlat = 0x0002;  // table format Flags: no response hierarchy
inline constexpr std::uint16_t kColSorted = 0x0001;  // column Flags1
inline constexpr std::uint16_t kColCategorized = 0x0002;
inline constexpr std::uint16_t kColDescending = 0x0004;
inline constexpr std::uint16_t kColCaseSensitive = 0x4000;
inline constexpr std::uint16_t kColAccentSensitive = 0x8000;
inline constexpr std::uint16_t kCol3IgnoreCase = 0x0002;  // column Flags3
inline constexpr std::uint16_t kCol3IgnoreAccents = 0x0004;

struct Column {
    std::uint16_t flags1 = 0;
    std::uint16_t flags2 = 0;
    std::uint16_t flags3 = 0;
    std::string itemName;
    std::string title;
    std::string formula;   // compiled bytes, empty when the column shows an item
    std::string constant;  // constant value (type word first), empty when none
};

struct Design {
    bool hasFormat = false;  // false: the note has no $ViewFormat
    std::uint16_t tableFlags = 0;
    std::vector<Column> columns;
};

// Decodes a $ViewFormat value (the bytes after its type word); ZERR_DB_CORRUPT when it
// fails the record checks (version, signatures, sizes that run past the value).
ZSTATUS decodeViewFormat(const std::string& value, Design& out);

// One sort key of $Collation: the item name it sorts by and its descriptor flags.
struct CollationKey {
    std::string itemName;
    std::uint8_t flags = 0;
};
// ZERR_DB_CORRUPT when the header or a descriptor runs past the value.
ZSTATUS decodeCollation(const std::string& value, std::vector<CollationKey>& out);

struct StoredItem {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t type = 0;
    std::string data;  // after the type word
};

// The stored items of a note, in order.
ZSTATUS loadItems(sqlite3* conn, std::uint32_t noteId, std::vector<StoredItem>& out);
const StoredItem* firstItem(const std::vector<StoredItem>& items, const std::string& name);

// The entries of a text (one) or text list value; nothing for other types.
std::vector<std::string> textEntries(std::uint16_t type, const std::string& data);
// A text list value (after the type word) of the entries.
std::string textList(const std::vector<std::string>& entries);

// The name part of a title: before the first "|", blanks trimmed.
std::string namePart(const std::string& title);

// A design note of the view family whose $Flags holds the folder letter.
bool isFolderFlags(const std::string& flags);

}  // namespace zephrin::view
