// Design lookups by name and kind (shared, by pattern, private), special note IDs and
// fresh originator IDs.

#include "platform/zephrin/design.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/zephrin/view.h"

namespace zephrin::design {
namespace {

// Splits text into characters as zphCharNext counts them, so that a flag or pattern letter of
// several bytes is compared as one unit. Joining the pieces gives the text back unchanged.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t rest = text.size() - at;
        // The length handed over stops at 0xFFFE, since the calls here take 0xFFFF to mean a text
        // ended by a zero byte.
        std::uint16_t n =
            zphCharNext(text.data() + at, static_cast<std::uint16_t>(rest > 0xFFFE ? 0xFFFE : rest), nullptr);
        // A step of 0 still moves on by one byte; without this the loop would never end.
        if (n == 0) n = 1;
        out.push_back(text.substr(at, n));
        at += n;
    }
    return out;
}

bool contains(const std::vector<std::string>& flags, const std::string& ch) {
    for (const std::string& f : flags)
        if (f == ch) return true;
    return false;
}

}  // namespace

// Reads the first two bytes with the low byte first, whatever the machine's order: bytes 01 05
// give 0x0501. A value shorter than two bytes gives 0, which callers then treat as a type that is
// not text.
std::uint16_t typeWord(const std::string& value) {
    return value.size() >= 2 ? static_cast<std::uint16_t>(static_cast<unsigned char>(value[0]) |
                                                          static_cast<unsigned char>(value[1]) << 8)
                             : 0;
}

// Replaces what `out` held. On ZERR_DB_CORRUPT it still holds the rows read before the failure, so
// a caller must look at the status before using the items.
ZSTATUS readItems(sqlite3* conn, std::uint32_t noteId, std::vector<StoredItem>& out) {
    out.clear();
    Statement rows(conn, "SELECT name, flags, value FROM item WHERE note_id = ?1 ORDER BY position");
    rows.bind(1, noteId);
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW)
        out.push_back(StoredItem{rows.blob(0), static_cast<std::uint16_t>(rows.integer(1)), rows.blob(2)});
    return rc == SQLITE_DONE ? 0 : ZERR_DB_CORRUPT;
}

std::vector<std::string> valueEntries(const std::string& value) {
    std::vector<std::string> out;
    std::uint16_t type = typeWord(value);
    if (type == ZTYPE_TEXT) {
        out.push_back(value.substr(2));
    } else if (type == ZTYPE_TEXT_LIST && value.size() >= 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(value.data());
        std::size_t count = p[2] | p[3] << 8;
        // A list is the type word, a count word, one length word per entry, then the texts end to
        // end. With two entries of lengths 3 and 1 the texts start at 4 + 2 * 2 = 8, and the
        // second one at 11.
        std::size_t at = 4 + 2 * count;
        // The second test makes sure both bytes of the length word lie inside the value, so a
        // count larger than the data cannot lead the read past its end.
        for (std::size_t i = 0; i < count && 5 + 2 * i < value.size(); ++i) {
            std::size_t len = p[4 + 2 * i] | p[5 + 2 * i] << 8;
            if (at + len > value.size()) break;  // a cut list gives the entries that fit
            out.push_back(value.substr(at, len));
            at += len;
        }
    }
    return out;
}

bool valueText(const std::string& value, const std::string& separator, std::string& out) {
    std::uint16_t type = typeWord(value);
    // Leaves before `out` is cleared, so for another type the caller's text stays as it was.
    if (type != ZTYPE_TEXT && type != ZTYPE_TEXT_LIST) return false;
    out.clear();
    std::vector<std::string> entries = valueEntries(value);
    for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? separator : std::string()) + entries[i];
    return true;
}

// Without flags the class alone decides. With flags, the letters are tried in the order of the
// lists below and the first one present wins: a form with "#W" gives 4, because '#' stands before
// 'W'.
std::uint32_t typeFromFlags(const std::string& flags, std::uint16_t cls) {
    auto has = [&](char c) { return flags.find(c) != std::string::npos; };
    if (flags.empty()) {
        if (cls & ZNOTE_CLASS_FILTER) return 8;
        if (cls & ZNOTE_CLASS_FORM) return 1;
        if (cls & ZNOTE_CLASS_VIEW) return 14;
        return 0;
    }
    struct Letter {
        char letter;
        std::uint32_t type;
    };
    if (cls & ZNOTE_CLASS_FORM) {
        for (Letter l : {Letter{'@', 6}, Letter{'#', 4}, Letter{'i', 5}, Letter{'W', 3}, Letter{'y', 7}})
            if (has(l.letter)) return l.type;
        return has('U') ? 2 : 1;
    }
    if (cls & ZNOTE_CLASS_VIEW) return has('G') ? 15 : 14;
    if (cls & ZNOTE_CLASS_FILTER) {
        for (Letter l : {Letter{'X', 11}, Letter{'t', 10}, Letter{'m', 13}, Letter{'O', 12}})
            if (has(l.letter)) return l.type;
        return has('s') ? 9 : 8;
    }
    return 0;
}

// An empty text gives an empty pattern, which matchFlags accepts for every note. In the short
// forms, everything after the first character belongs to the one set, even further markers.
bool parsePattern(const std::string& text, Pattern& out) {
    out = Pattern{};
    if (text.empty()) return true;
    std::vector<std::string> chars = characters(text);
    const std::string& first = chars[0];
    if (first == "+" || first == "-" || first == "*") {
        std::vector<std::string>& set = first == "+" ? out.any : first == "-" ? out.none : out.all;
        set.assign(chars.begin() + 1, chars.end());
        return true;
    }
    if (first != "(") return false;
    // Position 0 is the "(", so 0 can mean that a marker was not seen. When a marker occurs twice,
    // the last one counts.
    std::size_t plus = 0, minus = 0, star = 0;
    for (std::size_t i = 1; i < chars.size(); ++i) {
        if (chars[i] == "+") plus = i;
        else if (chars[i] == "-") minus = i;
        else if (chars[i] == "*") star = i;
    }
    // A missing marker fails here too, because its 0 is lower than the position before it. For
    // "(+AB-C*D" the positions are 1, 4 and 6, which gives any = A, B, none = C and all = D.
    if (plus == 0 || minus < plus || star < minus) return false;
    out.any.assign(chars.begin() + static_cast<std::ptrdiff_t>(plus + 1),
                   chars.begin() + static_cast<std::ptrdiff_t>(minus));
    out.none.assign(chars.begin() + static_cast<std::ptrdiff_t>(minus + 1),
                    chars.begin() + static_cast<std::ptrdiff_t>(star));
    out.all.assign(chars.begin() + static_cast<std::ptrdiff_t>(star + 1), chars.end());
    return true;
}

bool matchFlags(const std::string& flags, const Pattern& p) {
    // Empty flags cannot hold a forbidden letter, so they fail only when the pattern demands one.
    if (flags.empty()) return p.any.empty() && p.all.empty();
    std::vector<std::string> have = characters(flags);
    // All three sets must agree. With any = A, B, none = C and all = D, the flags "AD" match,
    // while "BCD" fails on C and "AB" fails on the missing D.
    for (const std::string& c : p.all)
        if (!contains(have, c)) return false;
    if (!p.any.empty()) {
        bool one = false;
        for (const std::string& c : p.any) one = one || contains(have, c);
        if (!one) return false;
    }
    for (const std::string& c : p.none)
        if (contains(have, c)) return false;
    return true;
}

namespace {

std::string trimmed(std::string part) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!part.empty() && blank(part.front())) part.erase(part.begin());
    while (!part.empty() && blank(part.back())) part.pop_back();
    return part;
}

// The names of a "$TITLE" value: each entry split at "|", blanks trimmed, folded.
std::vector<std::string> titleKeys(const std::string& title) {
    std::vector<std::string> keys;
    for (const std::string& entry : valueEntries(title)) {
        std::size_t from = 0;
        // Goes round once more after the last bar, so an entry without a bar gives its whole text,
        // and one that ends in a bar also gives an empty name.
        for (;;) {
            std::size_t bar = entry.find('|', from);
            keys.push_back(
                compareFold(trimmed(entry.substr(from, bar == std::string::npos ? std::string::npos : bar - from)),
                            ZCMP_IGNORE_CASE));
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
    }
    return keys;
}

// The columns are read by number in add, so their order matters. The mask 32766 is 0x7FFE: a note
// whose class has only bit 0, or only the top bit, is left out. The text ends inside the WHERE
// clause so that designNames can append a condition for one note.
constexpr char kDesignRows[] =
    "SELECT n.note_id, n.class, n.owner,"
    " (SELECT value FROM item WHERE note_id = n.note_id AND name = ?1 ORDER BY position LIMIT 1),"
    " (SELECT value FROM item WHERE note_id = n.note_id AND name = ?2 ORDER BY position LIMIT 1)"
    " FROM note n WHERE n.deleted = 0 AND (n.class & 32766) != 0";

void bindNames(Statement& rows) {
    static const char kTitle[] = "$TITLE";
    static const char kFlags[] = "$Flags";
    // Bound as blobs because SQLite never finds a text equal to a blob. The length 6 leaves out
    // the closing zero, and the static arrays outlive the statement.
    rows.bindBlob(1, kTitle, 6).bindBlob(2, kFlags, 6);
}

// Takes a note out of all three maps, using the keys stored in its entry, since the row in the
// file may have other names by now. An id that is not in the index is ignored.
void drop(DesignNames& names, std::uint32_t id) {
    auto it = names.notes.find(id);
    if (it == names.notes.end()) return;
    auto unlink = [id](std::unordered_multimap<std::string, std::uint32_t>& map, const std::string& key) {
        auto [from, to] = map.equal_range(key);
        for (auto at = from; at != to; ++at)
            if (at->second == id) {
                // Only the pair of this id goes, as other notes may share the key. The erase makes
                // `at` invalid, so the search ends here.
                map.erase(at);
                return;
            }
    };
    for (const std::string& key : it->second.keys) unlink(names.byKey, key);
    if (it->second.titled) unlink(names.byViewKey, it->second.viewKey);
    names.notes.erase(it);
}

// Enters the note of the current row, with the columns in the order of kDesignRows. It removes
// nothing, so a note already in the index must go through drop first, or its old keys would stay
// behind.
void add(DesignNames& names, Statement& row) {
    std::uint32_t id = static_cast<std::uint32_t>(row.integer(0));
    DesignNames::Entry e;
    e.cls = static_cast<std::uint16_t>(row.integer(1));
    e.owner = row.text(2);
    std::string title = row.blob(3);
    // The result is not needed: a value that is not text leaves the new entry's flags empty, which
    // typeFromFlags takes as no flags.
    valueText(row.blob(4), std::string(), e.flags);
    e.keys = titleKeys(title);
    std::sort(e.keys.begin(), e.keys.end());
    // unique removes only neighbours, hence the sort before it. A title such as "Main|main" folds
    // to one key twice and would otherwise put the same id under it twice.
    e.keys.erase(std::unique(e.keys.begin(), e.keys.end()), e.keys.end());
    for (const std::string& key : e.keys) names.byKey.emplace(key, id);
    if (e.cls & ZNOTE_CLASS_VIEW) {
        // The view family's own reading: the first entry's name, an untitled one by none.
        std::vector<std::string> entries =
            title.size() >= 2 ? view::textEntries(typeWord(title), title.substr(2)) : std::vector<std::string>{};
        e.titled = !entries.empty();
        if (e.titled)
            names.byViewKey.emplace(e.viewKey = compareFold(view::namePart(entries[0]), ZCMP_IGNORE_CASE), id);
    }
    // Comes last because it moves the entry away, and the key maps above are filled from it.
    names.notes[id] = std::move(e);
}

}  // namespace

// The index belongs to the file, and `out` is only a borrowed pointer. A later call may change the
// index in place or discard it, so callers should not keep the pointer.
ZSTATUS designNames(DbFile& file, DesignNames** out) {
    auto* names = static_cast<DesignNames*>(file.designNames.get());
    if (!names) {
        auto made = std::make_shared<DesignNames>();
        Statement rows(file.conn, kDesignRows);
        bindNames(rows);
        int rc;
        while ((rc = rows.step()) == SQLITE_ROW) add(*made, rows);
        if (rc != SQLITE_DONE) return ZERR_DB_CORRUPT;
        file.designNames = made;
        // The full scan has just read these notes in their present state, so there is nothing left
        // to catch up on.
        file.namesWritten.clear();
        *out = made.get();
        return 0;
    }
    std::vector<std::uint32_t> written;
    // Takes the list over and leaves the file's own empty, so each written note is handled once.
    // The sort and unique below spare a second read of a note written several times.
    written.swap(file.namesWritten);
    std::sort(written.begin(), written.end());
    written.erase(std::unique(written.begin(), written.end()), written.end());
    for (std::uint32_t id : written) {
        // The old entry goes first in every case. If the query then finds no row, the note was
        // deleted or is no longer a design note, and the drop was all it needed.
        drop(*names, id);
        Statement row(file.conn, (std::string(kDesignRows) + " AND n.note_id = ?3").c_str());
        bindNames(row);
        row.bind(3, id);
        int rc = row.step();
        if (rc == SQLITE_ROW) {
            add(*names, row);
        } else if (rc != SQLITE_DONE) {
            // The list of written notes has already been emptied, so a half-updated index could
            // not be completed later and must not be kept.
            file.designNames.reset();  // made anew at the next lookup
            return ZERR_DB_CORRUPT;
        }
    }
    *out = names;
    return 0;
}

}  // namespace zephrin::design

namespace zephrin {
namespace {

using namespace design;

// How a lookup by name chooses among the design notes.
struct Lookup {
    std::string name;
    std::uint32_t kind = 0;       // design type high, class low; 0 for a class mask lookup
    std::uint16_t classMask = 0;  // used when kind is 0
    bool privateOnly = false;     // the private notes of the handle's user, whatever the kind's bit
    // Borrowed, not owned: the pattern must live until findDesign returns. Null means that flags
    // are not tested.
    const Pattern* pattern = nullptr;
};

bool kindMatches(const Lookup& l, std::uint16_t storedClass, const std::string& flags) {
    std::uint16_t cls = storedClass & static_cast<std::uint16_t>(~ZNOTE_CLASS_DEFAULT);
    // A mask lookup takes a note that has any of the bits, private or not. A kind lookup goes on
    // below and needs all of its class bits.
    if (l.kind == 0) return (cls & l.classMask) != 0;
    std::uint16_t low = static_cast<std::uint16_t>(l.kind & 0xFFFF);
    std::uint16_t bits = low & static_cast<std::uint16_t>(~ZNOTE_CLASS_PRIVATE);
    if ((cls & bits) != bits) return false;
    // The private bit must agree both ways: a kind without it skips private notes, and a private
    // lookup skips shared ones.
    bool wantPrivate = l.privateOnly || (low & ZNOTE_CLASS_PRIVATE);
    if (((cls & ZNOTE_CLASS_PRIVATE) != 0) != wantPrivate) return false;
    std::uint32_t high = l.kind >> 16;
    // An upper half of 0 accepts each design type of the class. With 4 and the form class, only
    // forms whose flags hold '#' and no '@' pass, since '@' is tried first and gives 6.
    return high == 0 || typeFromFlags(flags, cls) == high;
}

ZSTATUS findDesign(ZDBHANDLE h, const Lookup& l, uint32_t* noteID) {
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!db->file || !noteID) return ZERR_BAD_ARGUMENT;
    DesignNames* names = nullptr;
    if (ZSTATUS s = designNames(*db->file, &names)) return s;
    // The notes of that name, the first by note ID that the lookup takes.
    std::vector<std::uint32_t> ids;
    auto [from, to] = names->byKey.equal_range(compareFold(l.name, ZCMP_IGNORE_CASE));
    for (auto at = from; at != to; ++at) ids.push_back(at->second);
    // The map promises no order among equal keys. Sorting makes the lowest suitable note ID win,
    // whatever order the notes were entered in.
    std::sort(ids.begin(), ids.end());
    for (std::uint32_t id : ids) {
        const DesignNames::Entry& e = names->notes[id];
        if (!kindMatches(l, e.cls, e.flags)) continue;
        // Owner and user are compared without regard to case, so another user's private note of
        // the same name is passed over.
        if (l.privateOnly && zphCompare(e.owner.data(), static_cast<uint16_t>(e.owner.size()), db->user.data(),
                                        static_cast<uint16_t>(db->user.size()), ZCMP_IGNORE_CASE, nullptr) != 0)
            continue;
        if (l.pattern && !matchFlags(e.flags, *l.pattern)) continue;
        *noteID = id;
        return 0;
    }
    return ZERR_NOT_FOUND;
}

// A length of 0xFFFF means that the name ends at its zero byte. Other lengths are taken as given,
// so 0 is an empty name, not an error.
bool nameArg(const char* name, uint16_t len, std::string& out) {
    if (!name) return false;
    out.assign(name, len == 0xFFFF ? std::strlen(name) : len);
    return true;
}

}  // namespace
}  // namespace zephrin

using namespace zephrin;

extern "C" {

// Leaves `kind` at 0, which makes kindMatches use the mask. A mask of 0 shares no bit with a class
// and so ends in ZERR_NOT_FOUND.
ZSTATUS zphDbFindDesignNote(ZDBHANDLE db, const char* name, uint16_t classMask, uint32_t* noteID) {
    ZPH_ENTER("zphDbFindDesignNote");
    Lookup l;
    if (!nameArg(name, 0xFFFF, l.name)) return ZERR_BAD_ARGUMENT;
    l.classMask = classMask;
    return findDesign(db, l, noteID);
}

ZSTATUS zphDbFindDesign(ZDBHANDLE db, const char* name, uint16_t nameLen, uint32_t kind, uint32_t* noteID) {
    ZPH_ENTER("zphDbFindDesign");
    Lookup l;
    // The lower half must name a class: with no class bits the bit test in kindMatches would hold
    // for every note.
    if (!nameArg(name, nameLen, l.name) || (kind & 0xFFFF) == 0) return ZERR_BAD_ARGUMENT;
    l.kind = kind;
    return findDesign(db, l, noteID);
}

ZSTATUS zphDbFindDesignFlags(ZDBHANDLE db, const char* name, uint16_t nameLen, uint32_t kind, const char* pattern,
                             uint32_t* noteID) {
    ZPH_ENTER("zphDbFindDesignFlags");
    Lookup l;
    Pattern p;
    if (!nameArg(name, nameLen, l.name) || (kind & 0xFFFF) == 0 || !pattern || !parsePattern(pattern, p))
        return ZERR_BAD_ARGUMENT;
    l.kind = kind;
    // `p` is a local of this function, which is enough because the lookup ends before it returns.
    l.pattern = &p;
    return findDesign(db, l, noteID);
}

ZSTATUS zphDbFindPrivateDesign(ZDBHANDLE db, const char* name, uint16_t nameLen, uint32_t kind, uint32_t* noteID) {
    ZPH_ENTER("zphDbFindPrivateDesign");
    Lookup l;
    if (!nameArg(name, nameLen, l.name) || (kind & 0xFFFF) == 0) return ZERR_BAD_ARGUMENT;
    l.kind = kind;
    l.privateOnly = true;
    return findDesign(db, l, noteID);
}

// Asks the file directly instead of the name index, which lacks notes whose class is only bit 0.
// The class must be equal in its lower 15 bits, so a note with one more bit there is not found.
// The top bit is ignored on both sides: 0x8004 asks for the same note as 0x0004.
ZSTATUS zphDbGetSpecialNoteID(ZDBHANDLE h, uint16_t classWord, uint32_t* noteID) {
    ZPH_ENTER("zphDbGetSpecialNoteID");
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!db->file || !noteID || (classWord & 0x7FFF) == 0) return ZERR_BAD_ARGUMENT;
    Statement row(db->file->conn,
                  "SELECT note_id FROM note WHERE deleted = 0 AND (class & 32767) = ?1 ORDER BY note_id LIMIT 1");
    row.bind(1, classWord & 0x7FFF);
    int rc = row.step();
    if (rc == SQLITE_ROW) {
        *noteID = static_cast<std::uint32_t>(row.integer(0));
        return 0;
    }
    return rc == SQLITE_DONE ? ZERR_SPECIAL_NOTE_NOT_FOUND : ZERR_DB_CORRUPT;
}

// Makes an identifier without storing anything; the handle is only checked. Eight random bytes
// fill the two file words and the current time becomes the note part.
ZSTATUS zphDbNewOID(ZDBHANDLE h, ZOID* oid) {
    ZPH_ENTER("zphDbNewOID");
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!db->file || !oid) return ZERR_BAD_ARGUMENT;
    ZOID fresh{};
    std::string r = randomBytes(8);
    std::memcpy(&fresh.unid.fileLow, r.data(), 4);
    std::memcpy(&fresh.unid.fileHigh, r.data() + 4, 4);
    fresh.unid.note = nowTime();
    // Copied rather than read from the clock again, so that both times are exactly equal.
    fresh.sequenceTime = fresh.unid.note;
    *oid = fresh;
    return 0;
}

}  // extern "C"
