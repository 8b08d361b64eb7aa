// Notes and items: a note in memory (header and ordered items over memory blocks) and its
// store in the database file.

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/zephrin/objects.h"
#include "platform/zephrin/store.h"

namespace zephrin {
namespace {

// Keeps notes in memory behind handles and moves them to and from SQLite rows. Opening reads a
// note row and its item rows into a Note, whose items hold handles of memory blocks that the note
// owns; edits change only the list and those blocks, and zphNoteUpdate writes header and items
// back. The name index, the last position and the summary count in Note are shortcuts over the
// item list, so code that takes out or moves items must call itemsReordered. A Note needs its own
// handle in self before items are added, because blocks are owned under that handle. The list
// calls at the end work on raw text list blocks and need no note.
constexpr std::uint16_t kMaxValue = 65535;
constexpr std::size_t kMaxName = 255;
// The signature's own item stays out of the digest, so that adding or renewing it does not change
// what was signed.
constexpr char kSignatureItem[] = "$ZSignature";

// Only handles and a name, with no destructor: copying an item copies no block. Lists of items may
// therefore be copied for checks or walks, but the blocks must be freed through one list only.
struct NoteItem {
    ZMEMHANDLE desc = 0;   // the item block id's handle: an identity only
    ZMEMHANDLE value = 0;  // type word and data
    std::string name;
    std::uint16_t flags = 0;
};

// One open note. It goes from handleIssue, which takes it over, to handleRelease; code here holds
// plain pointers to it that own nothing.
struct Note : Object {
    // Zero until handleIssue has returned. addItem records it as the owner of each block, and the
    // same value is needed again to free them.
    ZHANDLE self = 0;
    // Shared, so the file object lives at least as long as the note, even when the database handle
    // in db is no longer valid.
    std::shared_ptr<DbFile> file;
    ZDBHANDLE db = 0;  // the handle the note was opened or created through
    // Zero means not stored yet: zphNoteUpdate then takes the next free ID, and noteFacts has
    // nothing to report.
    std::uint32_t noteId = 0;
    ZOID oid{};
    std::uint16_t cls = 0;
    ZTIME modified{}, accessed{}, added{};
    std::uint16_t privileges = 0;
    std::uint16_t headerFlags = 0;
    // Only half of the answer zphNoteIsSignedSealed gives: an item with ZITEM_SEAL must be there
    // too.
    bool sealed = false;
    std::string owner;
    std::vector<NoteItem> items;
    std::uint32_t replaces = 0;  // a stored note the next update turns into a stub
    // Where the first item of each name stands: kept up by appends and made again after
    // any other change of the list, so that a note of many items finds one by name at once.
    std::unordered_map<std::string, std::size_t> firstOfName;
    // While false the map is empty and addItem leaves it alone; firstPosition fills it at the next
    // search by name.
    bool nameIndexWhole = true;
    // Where the item handed out last stands: a walk from it finds its place at once.
    std::size_t lastAt = 0;
    // The bytes of the summary items, good while no item was taken out or moved and no
    // memory block resized since it was counted (summaryAt is then memoryResizes()).
    std::size_t summaryTotal = 0;
    // Starts at all ones, a value the resize counter does not reach in practice, so that the first
    // summaryBytes call counts.
    std::uint64_t summaryAt = ~std::uint64_t{0};

    // Frees the blocks of whatever items the list still holds. A scratch Note that borrows another
    // note's items must have its list emptied before it goes out of scope.
    ~Note() override {
        for (NoteItem& it : items) {
            memoryFreeOwned(it.desc, self);
            memoryFreeOwned(it.value, self);
        }
    }
};

// The cast rests on the Kind asked for: Note objects are what this code issues under Kind::Note.
// The result must be tested for null, and is good only while the handle is open.
Note* noteGet(ZNOTEHANDLE h) { return static_cast<Note*>(handleGet(h, Kind::Note)); }

// Takes a column only when its length is exactly that of T, and leaves out untouched otherwise;
// the callers report that as ZERR_DB_CORRUPT. T must be a type that may be filled byte by byte.
template <typename T>
bool fromBlob(const std::string& b, T& out) {
    if (b.size() != sizeof out) return false;
    std::memcpy(&out, b.data(), sizeof out);
    return true;
}

std::uint16_t typeOf(ZMEMHANDLE value) { return memoryTypeWord(value); }

// Without writing in the list entries appended to it: the size is all that is asked.
std::uint32_t sizeOf(ZMEMHANDLE value) { return memorySize(value); }

// The bytes the summary items take: counted again only when the kept count may be stale,
// so that a note of many items pays once for each, not once for each item added.
std::size_t summaryBytes(Note& n) {
    const std::uint64_t now = memoryResizes();
    if (n.summaryAt != now) {
        std::size_t total = 0;
        // An item counts with its name and its whole value, type word included: a 7-byte name with
        // 10 bytes of text takes 7 + 12 = 19 bytes.
        for (const NoteItem& it : n.items)
            if (it.flags & ZITEM_SUMMARY) total += it.name.size() + sizeOf(it.value);
        n.summaryTotal = total;
        n.summaryAt = now;
    }
    return n.summaryTotal;
}

// A setting of zero or less falls back to 32000, so the limit can be moved but not switched off.
std::size_t summaryLimit() {
    std::int64_t v = settingInt("ZPH_SUMMARY_LIMIT", 32000);
    return v > 0 ? static_cast<std::size_t>(v) : 32000;
}

// Checks an item that is to join the note; flag 0x0008 is the callers' own and dropped.
// freed: the summary bytes of an item the new one replaces, which leave with it.
ZSTATUS checkNewItem(Note& n, std::uint16_t& flags, std::size_t nameLen, std::size_t valueLen, std::size_t freed = 0) {
    // flags is a reference, so the bit is gone from the caller's variable too and does not reach
    // the stored item.
    flags &= static_cast<std::uint16_t>(~0x0008u);
    // valueLen includes the two-byte type word: 2 is an empty value, and the data itself may take
    // at most 65533 bytes.
    if (nameLen > kMaxName || valueLen > kMaxValue || valueLen < 2) return ZERR_ITEM_TOO_LARGE;
    if (flags & ZITEM_SUMMARY) {
        const std::size_t limit = summaryLimit(), need = nameLen + valueLen;
        const std::size_t now = summaryBytes(n);
        // Written with subtractions that cannot wrap: need is compared with limit first, and freed
        // is capped at now. With limit 32000, now 31000 and freed 500, 30500 bytes stay; a need of
        // 1400 passes (30500 <= 30600), one of 1600 is refused (30500 > 30400).
        if (need > limit || now - (freed < now ? freed : now) > limit - need) return ZERR_SUMMARY_FULL;
    }
    return 0;
}

// Adds an item whose value block the note now owns.
ZSTATUS addItem(Note& n, std::uint16_t flags, std::string name, ZMEMHANDLE value, ZBLOCKID* item) {
    // An empty block made only for its handle, which goes on naming the item while its place in
    // the vector changes.
    ZMEMHANDLE desc = memoryFromBytes(0, nullptr, 0);
    if (!desc) return ZERR_NO_MEMORY;
    // Ownership is settled before the item joins the list. On any failure the note is unchanged
    // and the value still belongs to the caller, who has to free it.
    if (!memorySetOwner(value, n.self)) {
        handleRelease(desc, Kind::Memory);
        return ZERR_BAD_HANDLE;
    }
    memorySetOwner(desc, n.self);
    n.items.push_back(NoteItem{desc, value, std::move(name), flags});
    // Only a count that is still current is carried forward; a stale one is left for summaryBytes
    // to make again from the whole list.
    if ((flags & ZITEM_SUMMARY) && n.summaryAt == memoryResizes())
        n.summaryTotal += n.items.back().name.size() + sizeOf(value);
    // emplace keeps an entry that is already there, so with several items of one name the index
    // goes on pointing at the first.
    if (n.nameIndexWhole) n.firstOfName.emplace(n.items.back().name, n.items.size() - 1);
    if (item) *item = ZBLOCKID{desc, 0};
    return 0;
}

// After a change of the list other than an append.
void itemsReordered(Note& n) {
    // Nothing is rebuilt here, so several changes in a row cost one rebuild at the next search.
    // lastAt needs no reset, since findByDesc checks the handle at that place before it uses it.
    n.firstOfName.clear();
    n.nameIndexWhole = false;
    n.summaryAt = ~std::uint64_t{0};
}

// The position of the first item of the name, or the item count.
std::size_t firstPosition(Note& n, const char* name, std::uint16_t len) {
    if (!n.nameIndexWhole) {
        // Goes from front to back, and emplace ignores later duplicates, so each name ends up with
        // its lowest position.
        for (std::size_t i = 0; i < n.items.size(); ++i) n.firstOfName.emplace(n.items[i].name, i);
        n.nameIndexWhole = true;
    }
    // A length of 0xFFFF stands for a zero-terminated name. The match is byte for byte, so case
    // matters.
    auto found = n.firstOfName.find(std::string(name, len == 0xFFFF ? std::strlen(name) : len));
    return found == n.firstOfName.end() ? n.items.size() : found->second;
}

// Finds an item by its identity handle. The pointer leads into the vector and is dead after any
// append or erase; when nothing is found, index is left as it was.
NoteItem* findByDesc(Note& n, ZMEMHANDLE desc, std::size_t* index = nullptr) {
    // lastAt is only a hint. After an erase it may point past the end or at another item, so both
    // are checked, and a wrong hint costs a search but gives no wrong item.
    if (n.lastAt < n.items.size() && n.items[n.lastAt].desc == desc) {
        if (index) *index = n.lastAt;
        return &n.items[n.lastAt];
    }
    for (std::size_t i = 0; i < n.items.size(); ++i)
        if (n.items[i].desc == desc) {
            if (index) *index = i;
            n.lastAt = i;
            return &n.items[i];
        }
    return nullptr;
}

// Each output may be null. The length counts the type word, so a text of 5 bytes is reported as 7,
// and the handles given out still belong to the note.
void giveInfo(const NoteItem& it, ZBLOCKID* item, std::uint16_t* dataType, ZBLOCKID* value, std::uint32_t* len) {
    if (item) *item = ZBLOCKID{it.desc, 0};
    if (dataType) *dataType = typeOf(it.value);
    if (value) *value = ZBLOCKID{it.value, 0};
    if (len) *len = sizeOf(it.value);
}

// Compares lengths first, so that memcmp does not read past the shorter name; as in firstPosition,
// 0xFFFF means zero-terminated and case matters.
bool nameIs(const NoteItem& it, const char* name, std::uint16_t len) {
    std::size_t n = len == 0xFFFF ? std::strlen(name) : len;
    return it.name.size() == n && std::memcmp(it.name.data(), name, n) == 0;
}

// Builds the UNID from 8 random bytes and the present time. That time also serves as the creation
// time noteFacts reports. The sequence starts at 0 because the first zphNoteUpdate raises it to 1.
ZOID newOid() {
    ZOID oid{};
    std::string r = randomBytes(8);
    std::memcpy(&oid.unid.fileLow, r.data(), 4);
    std::memcpy(&oid.unid.fileHigh, r.data() + 4, 4);
    oid.unid.note = nowTime();
    oid.sequence = 0;
    oid.sequenceTime = oid.unid.note;
    return oid;
}

// Gives an empty name when the user name cannot be had, so callers need no error path.
std::string currentUser() {
    char out[256];
    return zphGetUserName(out, sizeof out) == 0 ? std::string(out) : std::string();
}

// Loads a stored note row and its items into a new note.
ZSTATUS loadNote(Database* db, ZDBHANDLE dbHandle, Statement& row, ZNOTEHANDLE* out) {
    auto note = std::make_unique<Note>();
    note->file = db->file;
    note->db = dbHandle;
    note->noteId = static_cast<std::uint32_t>(row.integer(0));
    ZUNID unid{};
    ZTIME seqTime{};
    // Checked before a handle is issued, so a row with a blob of the wrong length can be refused
    // with nothing to release.
    if (!fromBlob(row.blob(1), unid) || !fromBlob(row.blob(4), seqTime) || !fromBlob(row.blob(5), note->modified) ||
        !fromBlob(row.blob(6), note->accessed) || !fromBlob(row.blob(7), note->added))
        return ZERR_DB_CORRUPT;
    note->oid.unid = unid;
    note->cls = static_cast<std::uint16_t>(row.integer(2));
    note->oid.sequence = static_cast<std::uint32_t>(row.integer(3));
    note->oid.sequenceTime = seqTime;
    note->privileges = static_cast<std::uint16_t>(row.integer(8));
    note->headerFlags = static_cast<std::uint16_t>(row.integer(9));
    note->owner = row.text(11);
    note->sealed = row.integer(12) != 0;
    Note* n = note.get();
    // From here on the handle owns the note, and n is only a way to reach it. Later failures
    // release h, which takes the items loaded so far with it.
    ZHANDLE h = handleIssue(Kind::Note, std::move(note));
    if (!h) return ZERR_NO_MEMORY;
    n->self = h;
    n->items.reserve(16);  // most notes have fewer: their items are not moved as the list grows
    Statement items(db->file->conn, "SELECT name, flags, value FROM item WHERE note_id = ?1 ORDER BY position");
    items.bind(1, n->noteId);
    int rc;
    while ((rc = items.step()) == SQLITE_ROW) {
        std::string_view value = items.bytes(2);
        ZMEMHANDLE v = memoryFromBytes(0x4000, value.data(), static_cast<std::uint32_t>(value.size()));
        if (!v || addItem(*n, static_cast<std::uint16_t>(items.integer(1)), items.blob(0), v, nullptr) != 0) {
            // addItem took nothing over when it failed, so this block is freed here; the earlier
            // ones go with the note.
            if (v) zphMemFree(v);
            handleRelease(h, Kind::Note);
            return ZERR_NO_MEMORY;
        }
    }
    // A read that broke off must not pass for a whole note: the next update deletes the stored
    // item rows and writes back only the items in memory.
    if (rc != SQLITE_DONE) {
        handleRelease(h, Kind::Note);
        return ZERR_DB_CORRUPT;
    }
    // The access time of a stored note changes on every open; the file keeps it until it
    // closes, so that reading notes writes nothing.
    ZTIME now = nowTime();
    db->file->accessed[n->noteId] = now;
    n->accessed = now;
    *out = h;
    return 0;
}

// loadNote, infoFromRow and the lookups read these columns by number (10 is deleted, 12 is
// sealed), so a change of their order must be made there as well. The trailing space lets a WHERE
// clause follow.
constexpr const char* kNoteColumns =
    "SELECT note_id, unid, class, sequence, sequence_time, modified, accessed, added, privileges, flags, deleted,"
    " owner, sealed FROM note ";

// Shared by both open calls. A plain ID is looked up as it is, without its stub bit; a special ID
// names a class instead of a note.
ZSTATUS openById(ZDBHANDLE h, std::uint32_t noteId, ZNOTEHANDLE* out) {
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!db->file || !out) return ZERR_BAD_ARGUMENT;
    std::string sql = kNoteColumns;
    std::uint32_t id = noteId & ~ZNOTE_ID_STUB;
    bool special = (noteId & 0xFFFF0000u) == ZNOTE_ID_SPECIAL;
    // The low 15 bits are the class wanted, and the live note with the lowest ID wins. The class
    // column is compared without its top bit, so asking for 8 finds a class of 0x0008 or 0x8008.
    if (special) sql += "WHERE deleted = 0 AND (class & 32767) = ?1 ORDER BY note_id LIMIT 1";
    else sql += "WHERE note_id = ?1";
    readHold(db->file->conn);
    Statement row(db->file->conn, sql.c_str());
    row.bind(1, special ? (noteId & 0x7FFF) : id);
    if (row.step() != SQLITE_ROW) return ZERR_NOTE_NOT_FOUND;
    // Reached only for a plain ID, as the special search already leaves deleted notes out.
    if (row.integer(10)) return ZERR_NOTE_DELETED;
    return loadNote(db, h, row, out);
}

// Decodes all blobs before it writes any output, so a corrupt row leaves the caller's variables
// alone. For a deleted note the outputs are filled all the same and the status tells of the
// deletion.
ZSTATUS infoFromRow(Statement& row, std::uint32_t* noteId, ZOID* oid, ZTIME* modified, std::uint16_t* cls) {
    ZOID o{};
    ZTIME m{};
    if (!fromBlob(row.blob(1), o.unid) || !fromBlob(row.blob(4), o.sequenceTime) || !fromBlob(row.blob(5), m))
        return ZERR_DB_CORRUPT;
    o.sequence = static_cast<std::uint32_t>(row.integer(3));
    if (noteId) *noteId = static_cast<std::uint32_t>(row.integer(0));
    if (oid) *oid = o;
    if (modified) *modified = m;
    if (cls) *cls = static_cast<std::uint16_t>(row.integer(2));
    return row.integer(10) ? ZERR_NOTE_DELETED : 0;
}

// SHA-256 over the signed items, in note order.
std::string digestOf(const Note& n) {
    unsigned char out[32] = {};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (const NoteItem& it : n.items) {
        // Items without ZITEM_SIGN may change freely after signing, as they do not enter the
        // digest.
        if (!(it.flags & ZITEM_SIGN) || it.name == kSignatureItem) continue;
        std::uint32_t size = 0;
        const unsigned char* bytes = memoryBytes(it.value, &size);
        std::uint16_t nameLen = static_cast<std::uint16_t>(it.name.size());
        std::uint16_t type = typeOf(it.value);
        // Lengths are hashed along with the bytes, so the border between name and value counts: AB
        // with C and A with BC give different digests. A change of the order or width of these
        // fields would make signatures already stored fail.
        EVP_DigestUpdate(ctx, &nameLen, 2);
        EVP_DigestUpdate(ctx, it.name.data(), it.name.size());
        EVP_DigestUpdate(ctx, &type, 2);
        EVP_DigestUpdate(ctx, &size, 4);
        EVP_DigestUpdate(ctx, bytes, size);
    }
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, out, &len);
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(out), 32);
}

// ---- Text lists --------------------------------------------------------------------------

struct ListView {
    unsigned char* base;  // at the count word
    // Put together from single bytes, low byte first, so the list may start at an odd address and
    // reads the same on every machine.
    std::uint16_t count() const { return static_cast<std::uint16_t>(base[0] | base[1] << 8); }
    std::uint16_t length(std::uint16_t i) const {
        return static_cast<std::uint16_t>(base[2 + 2 * i] | base[3 + 2 * i] << 8);
    }
    // Where the first text starts, from the count word: two entries give 2 + 4 = 6.
    std::size_t textsAt() const { return 2u + 2u * count(); }
    // Counts from the count word on; callers add 2 themselves when a type word comes before it.
    std::size_t size() const {
        std::size_t s = textsAt();
        for (std::uint16_t i = 0; i < count(); ++i) s += length(i);
        return s;
    }
};

// A prefix other than 0 means that a two-byte type word comes first and is skipped. The const is
// cast away because zphListPutEntry writes through the same view.
ListView listAt(const void* list, int prefix) {
    return ListView{const_cast<unsigned char*>(static_cast<const unsigned char*>(list)) + (prefix ? 2 : 0)};
}

// Whether the count, the lengths and the texts of a list all lie within its size bytes
// (the type word counted when prefix): a stored count or length may claim more.
bool listFits(const void* list, int prefix, std::size_t size) {
    std::size_t head = prefix ? 2u : 0u;
    if (!list || size < head + 2) return false;
    ListView v = listAt(list, prefix);
    std::size_t room = size - head;
    // The table of lengths must lie inside the block before the loop may read it, just as the
    // count word had to before count() was called. With 9 bytes and two entries, 6 are words and 3
    // are left for texts.
    if (v.textsAt() > room) return false;
    std::size_t texts = 0;
    for (std::uint16_t i = 0; i < v.count(); ++i) texts += v.length(i);
    return texts <= room - v.textsAt();
}

// Writes the low byte first, the order ListView reads.
void putU16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Rebuilds a list block from its entries.
ZSTATUS rewriteList(ZMEMHANDLE h, int prefix, const std::vector<std::string>& entries, std::uint16_t* size) {
    std::size_t total = (prefix ? 2 : 0) + 2 + 2 * entries.size();
    for (const std::string& e : entries) total += e.size();
    // The whole block, type word included, must fit a 16-bit size. Refused before the block is
    // touched, so the old list stays as it was.
    if (total > kMaxValue || entries.size() > 0xFFFF) return ZERR_BAD_ARGUMENT;
    // The entries are strings of their own and do not point into this block, so it may move or
    // shrink before they are written back.
    if (ZSTATUS s = zphMemRealloc(h, static_cast<std::uint32_t>(total))) return s;
    std::uint32_t cap = 0;
    unsigned char* p = memoryBytes(h, &cap);
    if (prefix) {
        putU16(p, ZTYPE_TEXT_LIST);
        p += 2;
    }
    putU16(p, static_cast<std::uint16_t>(entries.size()));
    std::size_t at = 2 + 2 * entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        putU16(p + 2 + 2 * i, static_cast<std::uint16_t>(entries[i].size()));
        std::memcpy(p + at, entries[i].data(), entries[i].size());
        at += entries[i].size();
    }
    if (size) *size = static_cast<std::uint16_t>(total);
    return 0;
}

// Copies the texts out, so the result outlives changes to the block; zphListRemoveEntry counts on
// that when it rewrites the same block.
std::vector<std::string> listEntries(const void* list, int prefix) {
    ListView v = listAt(list, prefix);
    std::vector<std::string> out;
    std::size_t at = v.textsAt();
    for (std::uint16_t i = 0; i < v.count(); ++i) {
        out.emplace_back(reinterpret_cast<const char*>(v.base + at), v.length(i));
        at += v.length(i);
    }
    return out;
}

// The text of a value for the text reading calls.
std::string textOfValue(const unsigned char* p, std::uint32_t size) {
    std::uint16_t type = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    std::string out;
    if (type == ZTYPE_TEXT) {
        out.assign(reinterpret_cast<const char*>(p + 2), size - 2);
        // Zero bytes inside a text stand for line breaks. Left in, they would end the
        // zero-terminated result early.
        for (char& c : out)
            if (c == 0) c = '\n';
    } else if (type == ZTYPE_TEXT_LIST && listFits(p, 1, size)) {
        std::vector<std::string> e = listEntries(p, 1);
        for (std::size_t i = 0; i < e.size(); ++i) out += (i ? "; " : "") + e[i];
    } else if ((type == ZTYPE_NUMBER || type == ZTYPE_NUMBER_RANGE) && size >= 10) {
        std::size_t count = type == ZTYPE_NUMBER ? 1 : static_cast<std::size_t>(p[2] | p[3] << 8);
        // A single number follows the type word at 2. A range has its count at 2 and its first
        // number at 6.
        std::size_t at = type == ZTYPE_NUMBER ? 2 : 6;
        ZNFMT general{10, 0, 0, 0};
        // Stops at the claimed count or at the end of the bytes, whichever comes first. A range of
        // 22 bytes that claims 5 numbers gives the two at 6 and 14, since a third would end at 30.
        for (std::size_t i = 0; i < count && at + 8 <= size; ++i, at += 8) {
            double d;
            // Copied rather than read in place, because the offset need not suit the alignment of
            // a double.
            std::memcpy(&d, p + at, 8);
            char buf[64];
            std::uint16_t len = 0;
            if (zphNumberToText(nullptr, &general, d, buf, sizeof buf, &len) == 0)
                out += (i ? "; " : "") + std::string(buf, len);
        }
    } else if ((type == ZTYPE_TIME || type == ZTYPE_TIME_RANGE) && size >= 10) {
        std::size_t count = type == ZTYPE_TIME ? 1 : static_cast<std::size_t>(p[2] | p[3] << 8);
        // Times lie as numbers do: a single one at 2, a range from 6 on.
        std::size_t at = type == ZTYPE_TIME ? 2 : 6;
        for (std::size_t i = 0; i < count && at + 8 <= size; ++i, at += 8) {
            ZTIME t;
            std::memcpy(&t, p + at, 8);
            char buf[80];
            std::uint16_t len = 0;
            if (zphTimeToText(nullptr, nullptr, &t, buf, sizeof buf, &len) == 0)
                out += (i ? "; " : "") + std::string(buf, len);
        }
    }
    return out;
}

// Cuts the text to leave room for the final zero and returns the length without it: 10 bytes into
// a buffer of 8 give 7. Without a buffer it returns 0, not the length needed.
uint16_t deliverText(const std::string& text, char* buf, uint16_t cap) {
    if (!buf || cap == 0) return 0;
    std::size_t n = text.size() < cap - 1u ? text.size() : cap - 1u;
    std::memcpy(buf, text.data(), n);
    buf[n] = 0;
    return static_cast<uint16_t>(n);
}

// Walks the list and neither uses nor fills the name index. The pointer is good until the list
// changes.
const NoteItem* firstNamed(Note& n, const char* name) {
    for (const NoteItem& it : n.items)
        if (nameIs(it, name, 0xFFFF)) return &it;
    return nullptr;
}

// Replaces every item of the name by one item of that type and value.
ZSTATUS replaceItems(Note& n, const std::string& name, std::uint16_t flags, std::uint16_t type, std::string_view data) {
    // A scratch note with the items that will stay, so that the summary check already counts the
    // room of those being replaced as free. It borrows their handles and owns none of them.
    Note probe;
    for (const NoteItem& it : n.items)
        if (it.name != name) probe.items.push_back(it);
    ZSTATUS s = checkNewItem(probe, flags, name.size(), data.size() + 2);
    // Taken back out before the scratch note ends, or its destructor would go over blocks that the
    // real note still uses.
    std::vector<NoteItem> kept = std::move(probe.items);
    probe.items.clear();
    if (s) return s;
    std::string bytes(2, '\0');
    putU16(reinterpret_cast<unsigned char*>(&bytes[0]), type);
    bytes.append(data.data(), data.size());
    ZMEMHANDLE v = memoryFromBytes(0x4000, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // The new block is made before the old items are freed, so up to this point a failure leaves
    // the note unchanged.
    if (!v) return ZERR_NO_MEMORY;
    for (const NoteItem& it : n.items)
        if (it.name == name) {
            memoryFreeOwned(it.desc, n.self);
            memoryFreeOwned(it.value, n.self);
        }
    n.items = std::move(kept);
    // Has to come before addItem: with the old index still in force, the new item would not
    // displace the entry of the one just removed.
    itemsReordered(n);
    s = addItem(n, flags, name, v, nullptr);
    if (s) handleRelease(v, Kind::Memory);
    return s;
}

// What the formula evaluator reads of an open note and assigns to it.
class NoteFormulaItems : public FormulaItems {
public:
    explicit NoteFormulaItems(ZNOTEHANDLE h) : handle_(h) {}
    // Reads the first item of the name. The type word is split off into type, so value holds the
    // data alone.
    bool readItem(std::string_view name, std::uint16_t& type, std::string& value) override {
        Note* n = noteGet(handle_);
        if (!n) return false;
        for (const NoteItem& it : n->items)
            if (it.name == name) {
                std::uint32_t size = 0;
                const unsigned char* p = memoryBytes(it.value, &size);
                if (!p || size < 2) return false;
                type = typeOf(it.value);
                value.assign(reinterpret_cast<const char*>(p + 2), size - 2);
                return true;
            }
        return false;
    }
    // An assigned item gets ZITEM_SUMMARY, so an assignment can fail with ZERR_SUMMARY_FULL. It
    // takes the place of all items of that name and goes to the end of the list.
    ZSTATUS assignItem(std::string_view name, std::uint16_t type, std::string_view value) override {
        Note* n = noteGet(handle_);
        return n ? replaceItems(*n, std::string(name), ZITEM_SUMMARY, type, value) : ZERR_BAD_HANDLE;
    }
    // A note that was not stored yet has no ID and gives false; otherwise the creation time comes
    // from the time part of the UNID.
    bool noteFacts(FormulaNoteFacts& facts) override {
        Note* n = noteGet(handle_);
        if (!n || n->noteId == 0) return false;
        facts.noteID = n->noteId;
        facts.created = n->oid.unid.note;
        facts.modified = n->modified;
        facts.accessed = n->accessed;
        return true;
    }

private:
    ZNOTEHANDLE handle_;
};

// Tests the handle at the start, so that a bad one gives a status here rather than reads that find
// nothing later.
std::unique_ptr<FormulaItems> bindNote(ZNOTEHANDLE h, ZSTATUS* status) {
    if (!noteGet(h)) {
        if (status) *status = ZERR_BAD_HANDLE;
        return nullptr;
    }
    return std::make_unique<NoteFormulaItems>(h);
}

// Formulas evaluated on an open note read and assign its items.
const bool kBinderRegistered = (formulaSetNoteBinder(&bindNote), true);

}  // namespace

// The connection belongs to the file, not to the caller; it is null for a bad handle.
sqlite3* noteConnection(ZNOTEHANDLE h) {
    Note* n = noteGet(h);
    return n && n->file ? n->file->conn : nullptr;
}

}  // namespace zephrin

using namespace zephrin;

extern "C" {

// Makes the note in memory only. It has no ID and no row until zphNoteUpdate stores it, so closing
// it before that leaves no trace in the file.
ZSTATUS zphNoteCreate(ZDBHANDLE h, ZNOTEHANDLE* out) {
    ZPH_ENTER("zphNoteCreate");
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!db->file || !out) return ZERR_BAD_ARGUMENT;
    auto note = std::make_unique<Note>();
    note->file = db->file;
    note->db = h;
    note->oid = newOid();
    note->modified = note->oid.unid.note;
    Note* n = note.get();
    ZHANDLE issued = handleIssue(Kind::Note, std::move(note));
    if (!issued) return ZERR_NO_MEMORY;
    // Must be set before the first item is added, since addItem names this handle as the owner of
    // the blocks.
    n->self = issued;
    *out = issued;
    return 0;
}

ZSTATUS zphNoteOpen(ZDBHANDLE db, uint32_t noteID, uint16_t, ZNOTEHANDLE* note) {
    ZPH_ENTER("zphNoteOpen");
    return openById(db, noteID, note);
}

ZSTATUS zphNoteOpenExt(ZDBHANDLE db, uint32_t noteID, uint32_t, ZNOTEHANDLE* note) {
    ZPH_ENTER("zphNoteOpenExt");
    return openById(db, noteID, note);
}

ZSTATUS zphNoteOpenByUNID(ZDBHANDLE h, const ZUNID* unid, uint16_t, ZNOTEHANDLE* note) {
    ZPH_ENTER("zphNoteOpenByUNID");
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!db->file || !unid || !note) return ZERR_BAD_ARGUMENT;
    readHold(db->file->conn);
    Statement row(db->file->conn, (std::string(kNoteColumns) + "WHERE unid = ?1").c_str());
    // The column holds the bytes of the ZUNID structure as they lie in memory, so the layout of
    // that structure is part of the file format.
    row.bindBlob(1, unid, sizeof *unid);
    if (row.step() != SQLITE_ROW) return ZERR_NOTE_NOT_FOUND;
    if (row.integer(10)) return ZERR_NOTE_DELETED;
    return loadNote(db, h, row, note);
}

namespace {

// One item row of a note as it is written.
struct ItemRow {
    std::string_view name;
    std::int64_t flags;
    std::uint16_t type;
    const void* value;
    std::size_t size;
};

// Writes a note's item rows in order, several to a statement: a statement costs the store
// about as much as the rows it carries, so one a row doubled the work of saving a note.
ZSTATUS insertItems(sqlite3* conn, std::int64_t id, const std::vector<ItemRow>& rows) {
    constexpr std::size_t kRowsPerStatement = 8;
    // The statement texts are made once, on first use; the text at n carries n rows, and the one
    // at 0 stays empty and unused.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t(kRowsPerStatement + 1);
        for (std::size_t n = 1; n <= kRowsPerStatement; ++n) {
            t[n] = "INSERT INTO item (note_id, position, name, flags, type, value) VALUES ";
            for (std::size_t r = 0; r < n; ++r) {
                // Six parameters for each row: the first takes ?1 to ?6, the second ?7 to ?12. The
                // binding loop below counts the same way.
                int p = static_cast<int>(6 * r);
                t[n] += (r ? ", (?" : "(?") + std::to_string(p + 1) + ", ?" + std::to_string(p + 2) + ", ?" +
                        std::to_string(p + 3) + ", ?" + std::to_string(p + 4) + ", ?" + std::to_string(p + 5) + ", ?" +
                        std::to_string(p + 6) + ")";
            }
        }
        return t;
    }();
    for (std::size_t first = 0; first < rows.size(); first += kRowsPerStatement) {
        // The last statement carries what is left over: 19 rows go out as 8, 8 and 3.
        std::size_t n = std::min(kRowsPerStatement, rows.size() - first);
        Statement insert(conn, texts[n].c_str());
        for (std::size_t r = 0; r < n; ++r) {
            const ItemRow& row = rows[first + r];
            int p = static_cast<int>(6 * r);
            // The position is the row's place in the whole note, not in its statement, because
            // loading sorts by it to restore the order of the items.
            insert.bind(p + 1, id)
                .bind(p + 2, static_cast<std::int64_t>(first + r))
                .bindInPlace(p + 3, row.name.data(), row.name.size())
                .bind(p + 4, row.flags)
                .bind(p + 5, row.type)
                .bindInPlace(p + 6, row.value, row.size);
        }
        if (insert.step() != SQLITE_DONE) return ZERR_DISK;
    }
    return 0;
}

// Turns a stored note into a deletion stub, inside the caller's transaction.
ZSTATUS stubNote(sqlite3* conn, std::uint32_t id, const ZTIME& now) {
    Statement row(conn, "SELECT deleted, class FROM note WHERE note_id = ?1");
    row.bind(1, id);
    if (row.step() != SQLITE_ROW) return ZERR_NOTE_NOT_FOUND;
    if (row.integer(0)) return ZERR_NOTE_DELETED;
    // Decides which of the file's two change times is stamped: the data time for documents, the
    // design time for all other classes.
    bool document = (row.integer(1) & ZNOTE_CLASS_DOCUMENT) != 0;
    Statement stub(conn, "UPDATE note SET deleted = 1, modified = ?1 WHERE note_id = ?2");
    stub.bindBlob(1, &now, sizeof now).bind(2, id);
    Statement items(conn, "DELETE FROM item WHERE note_id = ?1");
    items.bind(1, id);
    Statement times(conn, document ? "UPDATE db SET data_modified = ?1" : "UPDATE db SET design_modified = ?1");
    times.bindBlob(1, &now, sizeof now);
    return stub.step() == SQLITE_DONE && items.step() == SQLITE_DONE && times.step() == SQLITE_DONE ? 0 : ZERR_DISK;
}

}  // namespace

// Works out the new ID, OID, times and owner in locals, stores them, and copies them into the note
// only after success. A failed update leaves the note's header as it was, so it can be tried
// again.
ZSTATUS zphNoteUpdate(ZNOTEHANDLE h, uint16_t flags) {
    ZPH_ENTER("zphNoteUpdate");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    Database* db = databaseGet(n->db);
    if (settingInt("ZPH_ENFORCE_ACL", 0) == 1 && db) {
        Statement acl(n->file->conn, "SELECT record FROM acl");
        AclRecord record;
        if (acl.step() == SQLITE_ROW && aclParse(acl.blob(0), record)) {
            // Any class bit within 0x7FFE asks for level 5, otherwise level 3 is enough: class
            // 0x0001 needs 3, class 0x0008 needs 5.
            std::uint16_t need = (n->cls & 0x7FFE) ? 5 : 3;
            if (aclLevelFor(record, namesOf(db->user)) < need) return ZERR_NOT_AUTHORIZED;
        }
    }
    // Values may have been resized or have grown since they were added, so their sizes are checked
    // again before anything is written.
    for (const NoteItem& it : n->items)
        if (sizeOf(it.value) > kMaxValue || sizeOf(it.value) < 2) return ZERR_ITEM_TOO_LARGE;
    sqlite3* conn = n->file->conn;
    ZTIME now = nowTime();
    std::uint32_t id = n->noteId;
    ZOID oid = n->oid;
    // Raised in the copy only: a new note goes from 0 to 1, and each further update adds one.
    oid.sequence += 1;
    oid.sequenceTime = now;
    ZTIME added = n->added;
    // Set at the first store and kept from then on, whoever stores the note later.
    std::string owner = n->owner.empty() ? currentUser() : n->owner;
    // Runs inside the transaction and changes id and added through references. A status other than
    // 0 ends it at that point.
    auto store = [&]() -> ZSTATUS {
        // First, so that the note this one replaces may hand it its UNID.
        if (n->replaces && n->replaces != id)
            if (ZSTATUS s = stubNote(conn, n->replaces, now); s && s != ZERR_NOTE_DELETED) return s;
        // A new note takes the next ID, which no item row can name yet.
        bool fresh = id == 0;
        std::int64_t counter = 0;
        if (fresh) {
            Statement next(conn, "SELECT next_note_id FROM db");
            if (next.step() != SQLITE_ROW) return ZERR_DB_CORRUPT;
            counter = next.integer(0);
            // IDs are the counter times 4, so a counter of 25 gives 100. The counter itself is
            // raised by the last statement below, and zphDbCopyNote must follow the same rule.
            id = static_cast<std::uint32_t>(counter * 4);
            added = now;
        }
        // The note's row: added where nothing stands in its way, or in place of what does.
        static const std::string kRow =
            " INTO note (note_id, unid, class, sequence, sequence_time, modified, accessed, added, privileges,"
            " flags, deleted, owner, sealed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, ?11, ?12)";
        // SQLite's plain INSERT reports a row in conflict, while OR REPLACE removes it first. The
        // first is therefore tried where no conflict is expected, the second once the UNID has
        // been looked at.
        static const std::string kInsertNote = "INSERT" + kRow, kReplaceNote = "INSERT OR REPLACE" + kRow;
        // Writes one time as both the sequence time and the modified time, and always clears the
        // deleted mark. It may run twice for a new note: plainly first, then as a replacement.
        auto put = [&](const char* sql) {
            Statement row(conn, sql);
            row.bind(1, id)
                .bindInPlace(2, &oid.unid, sizeof oid.unid)
                .bind(3, n->cls)
                .bind(4, oid.sequence)
                .bindInPlace(5, &now, sizeof now)
                .bindInPlace(6, &now, sizeof now)
                .bindInPlace(7, &n->accessed, sizeof n->accessed)
                .bindInPlace(8, &added, sizeof added)
                .bind(9, n->privileges)
                .bind(10, n->headerFlags)
                .bind(11, owner)
                .bind(12, n->sealed ? 1 : 0);
            return row.step();
        };
        // A new note's row goes in as it is when nothing stands in its way, which is all but
        // always; otherwise, as for a stored note, the UNID decides.
        int putResult = fresh ? put(kInsertNote.c_str()) : SQLITE_CONSTRAINT;
        if (putResult == SQLITE_CONSTRAINT) {
            // The UNID belongs to this note alone among live notes; a stub of it is replaced.
            Statement same(conn, "SELECT note_id, deleted FROM note WHERE unid = ?1");
            same.bindInPlace(1, &oid.unid, sizeof oid.unid);
            if (same.step() == SQLITE_ROW) {
                std::uint32_t other = static_cast<std::uint32_t>(same.integer(0));
                // Another note with this UNID blocks the update while it is live. If it is a stub
                // its row is removed, as happens when the note being replaced has just handed over
                // its UNID.
                if (other != id) {
                    if (!same.integer(1)) return ZERR_UNID_IN_USE;
                    Statement drop(conn, "DELETE FROM note WHERE note_id = ?1");
                    drop.bind(1, other);
                    if (drop.step() != SQLITE_DONE) return ZERR_DISK;
                }
            }
            putResult = put(kReplaceNote.c_str());
        }
        if (putResult != SQLITE_DONE) return ZERR_DISK;
        if (!fresh) {
            // Items are not compared with their stored rows: all go out and are written again,
            // with positions from 0.
            Statement clear(conn, "DELETE FROM item WHERE note_id = ?1");
            clear.bind(1, id);
            if (clear.step() != SQLITE_DONE) return ZERR_DISK;
        }
        // The rows point into the item names and memory blocks, so no item may change between this
        // loop and insertItems.
        std::vector<ItemRow> rows;
        rows.reserve(n->items.size());
        for (const NoteItem& it : n->items) {
            std::uint32_t size = 0;
            const unsigned char* bytes = memoryBytes(it.value, &size);
            rows.push_back({it.name, it.flags, typeOf(it.value), bytes, size});
        }
        if (ZSTATUS s = insertItems(conn, id, rows)) return s;
        // The counter moves in the statement that stamps the file's change time.
        bool document = (n->cls & ZNOTE_CLASS_DOCUMENT) != 0;
        Statement times(conn,
                        fresh ? (document ? "UPDATE db SET data_modified = ?1, next_note_id = ?2"
                                          : "UPDATE db SET design_modified = ?1, next_note_id = ?2")
                              : (document ? "UPDATE db SET data_modified = ?1" : "UPDATE db SET design_modified = ?1"));
        times.bindInPlace(1, &now, sizeof now);
        // The second parameter exists only in the two texts for a new note.
        if (fresh) times.bind(2, counter + 1);
        return times.step() == SQLITE_DONE ? 0 : ZERR_DISK;
    };
    // Without commit: the update joins the connection's open transaction (see store.h).
    ZSTATUS s = (flags & ZUPDATE_NOCOMMIT) ? joinOpenWrite(conn, store) : transaction(conn, store);
    noteWritten(*n->file, id);  // a failed write may have been partly kept
    if (n->replaces) noteWritten(*n->file, n->replaces);
    if (s) return s;
    // Only now does the note take on its stored state. With the ID set, the next update replaces
    // the row instead of adding one.
    n->noteId = id;
    n->oid = oid;
    n->modified = now;
    n->added = added;
    n->owner = owner;
    n->replaces = 0;
    return 0;
}

// Only notes the wish: the next zphNoteUpdate turns that note into a stub before it writes this
// one, and then forgets the request. An ID of 0 takes the request back.
ZSTATUS zphNoteReplaces(ZNOTEHANDLE h, uint32_t noteID) {
    ZPH_ENTER("zphNoteReplaces");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    n->replaces = noteID & ~ZNOTE_ID_STUB;
    return 0;
}

// Releasing the handle gives up the note and its blocks; changes not stored with zphNoteUpdate are
// lost.
ZSTATUS zphNoteClose(ZNOTEHANDLE h) {
    ZPH_ENTER("zphNoteClose");
    return handleRelease(h, Kind::Note) ? 0 : ZERR_BAD_HANDLE;
}

ZSTATUS zphNoteCompileScripts(ZDBHANDLE, ZNOTEHANDLE, uint32_t) {
    ZPH_ENTER("zphNoteCompileScripts");
    return 0;
}

ZSTATUS zphNoteDelete(ZDBHANDLE h, uint32_t noteID, uint16_t) {
    ZPH_ENTER("zphNoteDelete");
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!db->file) return ZERR_BAD_ARGUMENT;
    sqlite3* conn = db->file->conn;
    std::uint32_t id = noteID & ~ZNOTE_ID_STUB;
    // Asked before a write begins, which would commit the updates stored without commit.
    Statement row(conn, "SELECT deleted FROM note WHERE note_id = ?1");
    row.bind(1, id);
    if (row.step() != SQLITE_ROW) return ZERR_NOTE_NOT_FOUND;
    if (row.integer(0)) return ZERR_NOTE_DELETED;
    ZTIME now = nowTime();
    noteWritten(*db->file, id);
    // stubNote asks again whether the note exists and is live, this time inside the transaction.
    return transaction(conn, [&]() -> ZSTATUS { return stubNote(conn, id, now); });
}

// The caller's buffer has no size here and must fit the field: 4 bytes for the database handle and
// the ID, 2 for class, privileges and flags, a whole ZOID or ZTIME for the rest.
ZSTATUS zphNoteGetHeader(ZNOTEHANDLE h, uint16_t selector, void* out) {
    ZPH_ENTER("zphNoteGetHeader");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    if (!out) return ZERR_BAD_ARGUMENT;
    switch (selector) {
        case ZNOTE_FIELD_DB: std::memcpy(out, &n->db, 4); return 0;
        case ZNOTE_FIELD_ID: std::memcpy(out, &n->noteId, 4); return 0;
        case ZNOTE_FIELD_OID: std::memcpy(out, &n->oid, sizeof n->oid); return 0;
        case ZNOTE_FIELD_CLASS: std::memcpy(out, &n->cls, 2); return 0;
        case ZNOTE_FIELD_MODIFIED: std::memcpy(out, &n->modified, sizeof(ZTIME)); return 0;
        case ZNOTE_FIELD_PRIVILEGES: std::memcpy(out, &n->privileges, 2); return 0;
        case ZNOTE_FIELD_FLAGS: {
            // Bit 0x0002 stays in the note and is stored with it, but is not shown to callers.
            std::uint16_t f = n->headerFlags & static_cast<std::uint16_t>(~0x0002u);
            std::memcpy(out, &f, 2);
            return 0;
        }
        case ZNOTE_FIELD_ACCESSED: std::memcpy(out, &n->accessed, sizeof(ZTIME)); return 0;
        case ZNOTE_FIELD_ADDED: std::memcpy(out, &n->added, sizeof(ZTIME)); return 0;
        default: return ZERR_BAD_ARGUMENT;
    }
}

// Changes the note in memory only. The times and the flags can be read with zphNoteGetHeader but
// not set here.
ZSTATUS zphNoteSetHeader(ZNOTEHANDLE h, uint16_t selector, const void* in) {
    ZPH_ENTER("zphNoteSetHeader");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    if (!in) return ZERR_BAD_ARGUMENT;
    switch (selector) {
        case ZNOTE_FIELD_DB: {
            ZDBHANDLE target = 0;
            std::memcpy(&target, in, 4);
            Database* db = databaseGet(target);
            if (!db || !db->file) return ZERR_BAD_HANDLE;
            // Attachment objects move along; the source keeps its own.
            if (db->file != n->file)
                for (const NoteItem& it : n->items)
                    if (ZSTATUS s = objectFollow(it.value, n->file->conn, db->file->conn)) return s;
            // Switched only after the objects of all items have followed, so a failure leaves the
            // note tied to its old file. The note keeps its ID and OID; with the ID set to 0 as
            // well, the next update stores it as a new note in the target.
            n->db = target;
            n->file = db->file;
            return 0;
        }
        // An ID of 0 makes the next update store the note under a new ID.
        case ZNOTE_FIELD_ID: std::memcpy(&n->noteId, in, 4); return 0;
        case ZNOTE_FIELD_OID: std::memcpy(&n->oid, in, sizeof n->oid); return 0;
        case ZNOTE_FIELD_CLASS: std::memcpy(&n->cls, in, 2); return 0;
        case ZNOTE_FIELD_PRIVILEGES: std::memcpy(&n->privileges, in, 2); return 0;
        default: return ZERR_BAD_ARGUMENT;
    }
}

ZSTATUS zphNoteGetInfo(ZDBHANDLE h, uint32_t noteID, ZOID* oid, ZTIME* modified, uint16_t* noteClass) {
    ZPH_ENTER("zphNoteGetInfo");
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    // An ID with the stub bit is refused here, while opening and deleting a note simply clear the
    // bit.
    if (!db->file || (noteID & ZNOTE_ID_STUB)) return ZERR_BAD_ARGUMENT;
    Statement row(db->file->conn, (std::string(kNoteColumns) + "WHERE note_id = ?1").c_str());
    row.bind(1, noteID);
    if (row.step() != SQLITE_ROW) return ZERR_NOTE_NOT_FOUND;
    return infoFromRow(row, nullptr, oid, modified, noteClass);
}

// Finds stubs as well: the ID, OID, times and class are then filled in and the status is
// ZERR_NOTE_DELETED.
ZSTATUS zphNoteLookupUNID(ZDBHANDLE h, const ZUNID* unid, uint32_t* noteID, ZOID* oid, ZTIME* modified,
                          uint16_t* noteClass) {
    ZPH_ENTER("zphNoteLookupUNID");
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!db->file || !unid) return ZERR_BAD_ARGUMENT;
    readHold(db->file->conn);
    Statement row(db->file->conn, (std::string(kNoteColumns) + "WHERE unid = ?1").c_str());
    row.bindBlob(1, unid, sizeof *unid);
    if (row.step() != SQLITE_ROW) return ZERR_NOTE_NOT_FOUND;
    return infoFromRow(row, noteID, oid, modified, noteClass);
}

// Lists the live notes of any class in the mask that changed later than since. The table stays 0
// unless at least one is found, and on success the caller has a table of its own to destroy.
ZSTATUS zphDbGetModifiedNotes(ZDBHANDLE h, uint16_t classMask, const ZTIME* since, ZIDTABLE* table, ZTIME* until) {
    ZPH_ENTER("zphDbGetModifiedNotes");
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!db->file || !table) return ZERR_BAD_ARGUMENT;
    *table = 0;
    // Taken before the rows are read, so a note changed during the reading carries a time that a
    // next call, starting from until, can still find.
    ZTIME now = nowTime();
    Statement rows(db->file->conn,
                   "SELECT note_id, modified FROM note WHERE deleted = 0 AND (class & ?1) != 0"
                   " ORDER BY note_id");
    rows.bind(1, classMask);
    // No time at all, a wildcard in both halves, or zero in both halves asks for every note of the
    // class mask.
    bool all = !since || (since->time == ZTIME_WILD && since->date == ZTIME_WILD) || (!since->time && !since->date);
    std::vector<std::uint32_t> ids;
    while (rows.step() == SQLITE_ROW) {
        ZTIME modified{};
        if (fromBlob(rows.blob(1), modified) && (all || zphTimeCompare(&modified, since) > 0))
            ids.push_back(static_cast<std::uint32_t>(rows.integer(0)));
    }
    // Given even when no note has changed, so the caller can move its starting time forward in
    // either case.
    if (until) *until = now;
    if (ids.empty()) return ZERR_NO_MODIFIED_NOTES;
    ZIDTABLE t = 0;
    if (ZSTATUS s = zphIDCreate(4, &t)) return s;
    for (std::uint32_t id : ids)
        if (ZSTATUS s = zphIDInsert(t, id, nullptr)) {
            zphIDDestroy(t);
            return s;
        }
    *table = t;
    return 0;
}

// Copies stored rows straight from file to file without opening a note. Sequence, times and owner
// are carried over as they are, where zphNoteUpdate would stamp new ones. A missing or deleted
// source gives ZERR_NOTE_SKIPPED.
ZSTATUS zphDbCopyNote(ZDBHANDLE src, ZDBHANDLE dst, uint32_t noteID, const ZREPLICAINFO*, const ZREPLICAINFO*) {
    ZPH_ENTER("zphDbCopyNote");
    Database* from = databaseGet(src);
    Database* to = databaseGet(dst);
    if (!from || !to) return ZERR_BAD_HANDLE;
    if (!from->file || !to->file) return ZERR_BAD_ARGUMENT;
    Statement row(from->file->conn, (std::string(kNoteColumns) + "WHERE note_id = ?1").c_str());
    row.bind(1, noteID & ~ZNOTE_ID_STUB);
    if (row.step() != SQLITE_ROW || row.integer(10)) return ZERR_NOTE_SKIPPED;
    std::string unid = row.blob(1);
    // Read out in full before the write begins, so that no item rows are still being read when
    // those of the target are deleted.
    std::vector<std::pair<std::string, std::pair<std::int64_t, std::string>>> items;
    Statement itemRows(from->file->conn, "SELECT name, flags, value FROM item WHERE note_id = ?1 ORDER BY position");
    itemRows.bind(1, row.integer(0));
    while (itemRows.step() == SQLITE_ROW) items.push_back({itemRows.blob(0), {itemRows.integer(1), itemRows.blob(2)}});
    sqlite3* conn = to->file->conn;
    std::int64_t copied = 0;
    ZSTATUS status = transaction(conn, [&]() -> ZSTATUS {
        // Another name for copied, so that noteWritten after the transaction knows the ID chosen
        // in here.
        std::int64_t& id = copied;
        Statement same(conn, "SELECT note_id FROM note WHERE unid = ?1");
        same.bindBlob(1, unid.data(), unid.size());
        if (same.step() == SQLITE_ROW) {
            // A note with this UNID, live or a stub, is overwritten under the ID it already has in
            // the target.
            id = same.integer(0);
        } else {
            Statement next(conn, "SELECT next_note_id FROM db");
            if (next.step() != SQLITE_ROW) return ZERR_DB_CORRUPT;
            // The same rule as in zphNoteUpdate: counter times 4, then the counter goes up by one.
            id = next.integer(0) * 4;
            Statement bump(conn, "UPDATE db SET next_note_id = next_note_id + 1");
            if (bump.step() != SQLITE_DONE) return ZERR_DISK;
        }
        Statement put(conn,
                      "INSERT OR REPLACE INTO note (note_id, unid, class, sequence, sequence_time, modified, accessed,"
                      " added, privileges, flags, deleted, owner, sealed)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, ?11, ?12)");
        std::string seq = row.blob(4), mod = row.blob(5), acc = row.blob(6), add = row.blob(7);
        put.bind(1, id)
            .bindBlob(2, unid.data(), unid.size())
            .bind(3, row.integer(2))
            .bind(4, row.integer(3))
            .bindBlob(5, seq.data(), seq.size())
            .bindBlob(6, mod.data(), mod.size())
            .bindBlob(7, acc.data(), acc.size())
            .bindBlob(8, add.data(), add.size())
            .bind(9, row.integer(8))
            .bind(10, row.integer(9))
            .bind(11, row.text(11))
            .bind(12, row.integer(12));
        if (put.step() != SQLITE_DONE) return ZERR_DISK;
        Statement clear(conn, "DELETE FROM item WHERE note_id = ?1");
        clear.bind(1, id);
        if (clear.step() != SQLITE_DONE) return ZERR_DISK;
        std::vector<ItemRow> rows;
        rows.reserve(items.size());
        for (auto& [name, flagsAndValue] : items) {
            std::string& value = flagsAndValue.second;
            // May change the value's bytes in place, which is why it comes before the row that
            // points at them.
            if (ZSTATUS s = objectFollowBytes(reinterpret_cast<unsigned char*>(&value[0]),
                                              static_cast<std::uint32_t>(value.size()), from->file->conn, conn))
                return s;
            // The type column repeats the first two bytes of the value, low byte first; a value
            // too short to have them gets 0.
            std::uint16_t type = value.size() >= 2
                                     ? static_cast<std::uint16_t>(static_cast<unsigned char>(value[0]) |
                                                                  static_cast<unsigned char>(value[1]) << 8)
                                     : 0;
            rows.push_back({name, flagsAndValue.first, type, value.data(), value.size()});
        }
        return insertItems(conn, id, rows);
    });
    noteWritten(*to->file, static_cast<std::uint32_t>(copied));
    return status;
}

// Makes a second note in memory with blocks of its own. It keeps the ID and OID, so an update of
// the copy writes over the same stored note unless the ID and the OID are set anew. A pending
// zphNoteReplaces request is not carried over.
ZSTATUS zphNoteCopy(ZNOTEHANDLE src, ZNOTEHANDLE* copy) {
    ZPH_ENTER("zphNoteCopy");
    Note* n = noteGet(src);
    if (!n) return ZERR_BAD_HANDLE;
    if (!copy) return ZERR_BAD_ARGUMENT;
    auto c = std::make_unique<Note>();
    c->file = n->file;
    c->db = n->db;
    c->noteId = n->noteId;
    c->oid = n->oid;
    c->cls = n->cls;
    c->modified = n->modified;
    c->accessed = n->accessed;
    c->added = n->added;
    c->privileges = n->privileges;
    c->headerFlags = n->headerFlags;
    c->sealed = n->sealed;
    c->owner = n->owner;
    Note* made = c.get();
    ZHANDLE h = handleIssue(Kind::Note, std::move(c));
    if (!h) return ZERR_NO_MEMORY;
    // Needed before the loop, as addItem gives the blocks to this handle.
    made->self = h;
    for (const NoteItem& it : n->items) {
        std::uint32_t size = 0;
        const unsigned char* bytes = memoryBytes(it.value, &size);
        ZMEMHANDLE v = memoryFromBytes(0x4000, bytes, size);
        if (!v || addItem(*made, it.flags, it.name, v, nullptr) != 0) {
            // The block was not taken over, so it is freed separately. In the failure further down
            // it already belongs to the copy and goes with it.
            if (v) zphMemFree(v);
            handleRelease(h, Kind::Note);
            return ZERR_NO_MEMORY;
        }
        // The copy gets attachment objects of its own.
        if (ZSTATUS s = objectFollow(v, n->file->conn, made->file->conn)) {
            handleRelease(h, Kind::Note);
            return s;
        }
    }
    *copy = h;
    return 0;
}

ZSTATUS zphNoteCopyEncrypt(ZNOTEHANDLE src, uint16_t flags, ZNOTEHANDLE* copy) {
    ZPH_ENTER("zphNoteCopyEncrypt");
    if (flags > 1) return ZERR_BAD_ARGUMENT;
    ZNOTEHANDLE made = 0;
    if (ZSTATUS s = zphNoteCopy(src, &made)) return s;
    noteGet(made)->sealed = true;
    *copy = made;
    return 0;
}

// Puts a new signature item at the end of the note in place of the old one. The digest covers the
// items as they are now, so signed items have to be final before this call.
ZSTATUS zphNoteSign(ZNOTEHANDLE h) {
    ZPH_ENTER("zphNoteSign");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    std::string signer = currentUser();
    std::string digest = digestOf(*n);
    std::string value(2, '\0');
    putU16(reinterpret_cast<unsigned char*>(&value[0]), ZTYPE_SIGNATURE);
    std::string body(4, '\0');
    putU16(reinterpret_cast<unsigned char*>(&body[0]), 1);
    putU16(reinterpret_cast<unsigned char*>(&body[2]), static_cast<std::uint16_t>(signer.size()));
    // The value holds the type word at 0, a word of 1 at 2, the length of the signer's name at 4,
    // the digest at 6 and the name at 38. A name of 10 bytes makes 48 in all.
    // zphNoteVerifySignature reads these same offsets.
    value += body + digest + signer;
    for (std::size_t i = 0; i < n->items.size(); ++i)
        if (n->items[i].name == kSignatureItem) {
            memoryFreeOwned(n->items[i].desc, n->self);
            memoryFreeOwned(n->items[i].value, n->self);
            n->items.erase(n->items.begin() + static_cast<std::ptrdiff_t>(i));
            itemsReordered(*n);
            // The erase has shifted the later items and i no longer fits them, so the loop ends
            // here.
            break;
        }
    ZMEMHANDLE v = memoryFromBytes(0x4000, value.data(), static_cast<std::uint32_t>(value.size()));
    if (!v) return ZERR_NO_MEMORY;
    // Added without flags: the item is neither part of a digest nor counted against the summary
    // limit.
    ZSTATUS s = addItem(*n, 0, kSignatureItem, v, nullptr);
    if (s) zphMemFree(v);
    return s;
}

// Signed means only that a signature item is there; whether it still matches is for
// zphNoteVerifySignature to say. Sealed needs both the note's mark and at least one item with
// ZITEM_SEAL.
ZSTATUS zphNoteIsSignedSealed(ZNOTEHANDLE h, int* isSigned, int* isSealed) {
    ZPH_ENTER("zphNoteIsSignedSealed");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    bool signedNote = firstNamed(*n, kSignatureItem) != nullptr;
    bool sealedItem = false;
    for (const NoteItem& it : n->items) sealedItem = sealedItem || (it.flags & ZITEM_SEAL);
    if (isSigned) *isSigned = signedNote ? 1 : 0;
    if (isSealed) *isSealed = n->sealed && sealedItem ? 1 : 0;
    return 0;
}

ZSTATUS zphNoteVerifySignature(ZNOTEHANDLE h, char* signer, char* certifier) {
    ZPH_ENTER("zphNoteVerifySignature");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    const NoteItem* sig = firstNamed(*n, kSignatureItem);
    if (!sig) return ZERR_SIGNATURE;
    std::uint32_t size = 0;
    const unsigned char* p = memoryBytes(sig->value, &size);
    // Type word, two more words and the digest come to 38 bytes; only past this test may the name
    // length at 4 be read.
    if (size < 2 + 4 + 32) return ZERR_SIGNATURE;
    std::uint16_t nameLen = static_cast<std::uint16_t>(p[4] | p[5] << 8);
    // The digest is made again from the present items, so a signed item that was changed, added,
    // removed or moved among the signed ones no longer matches.
    if (size < 2u + 4u + 32u + nameLen || std::memcmp(p + 6, digestOf(*n).data(), 32) != 0) return ZERR_SIGNATURE;
    std::string name(reinterpret_cast<const char*>(p + 38), nameLen);
    if (signer) copyOut(name.substr(0, 255), signer, 256);
    if (certifier) {
        std::size_t slash = name.find('/');
        // The certifier is all that follows the first slash of the name: Signer/Unit/Org gives
        // Unit/Org, and a name without a slash gives an empty text.
        copyOut(slash == std::string::npos ? std::string() : name.substr(slash + 1, 255), certifier, 256);
    }
    return 0;
}

ZSTATUS zphNoteScanItems(ZNOTEHANDLE h, ZITEMSCANFN fn, void* ctx) {
    ZPH_ENTER("zphNoteScanItems");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    if (!fn) return ZERR_BAD_ARGUMENT;
    std::vector<NoteItem> items = n->items;  // the callback may change the note
    for (const NoteItem& it : items) {
        std::uint32_t size = 0;
        const unsigned char* bytes = memoryBytes(it.value, &size);
        // The callback may have deleted an item that is still in the copied list; its block is
        // then gone and it is passed over.
        if (!bytes) continue;
        // The value bytes start with the type word. Any result other than 0 ends the walk and
        // becomes the status of the call.
        if (uint16_t r = fn(it.flags, it.name.data(), static_cast<uint16_t>(it.name.size()), bytes, size, ctx))
            return r;
    }
    return 0;
}

ZSTATUS zphItemInfo(ZNOTEHANDLE h, const char* name, uint16_t nameLen, ZBLOCKID* item, uint16_t* dataType,
                    ZBLOCKID* value, uint32_t* valueLen) {
    ZPH_ENTER("zphItemInfo");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    // Without a name the first item of the note is taken.
    std::size_t at = !name ? 0 : firstPosition(*n, name, nameLen);
    if (at >= n->items.size()) return ZERR_ITEM_NOT_FOUND;
    // Remembered so that zphItemInfoNext, called with this item, finds its place without a search.
    n->lastAt = at;
    giveInfo(n->items[at], item, dataType, value, valueLen);
    return 0;
}

// Goes on from prev, which must still be in the note: to delete items during a walk, fetch the
// next one before deleting. Without a name, each following item is a match.
ZSTATUS zphItemInfoNext(ZNOTEHANDLE h, ZBLOCKID prev, const char* name, uint16_t nameLen, ZBLOCKID* item,
                        uint16_t* dataType, ZBLOCKID* value, uint32_t* valueLen) {
    ZPH_ENTER("zphItemInfoNext");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    std::size_t at = 0;
    if (!findByDesc(*n, prev.pool, &at)) return ZERR_ITEM_NOT_FOUND;
    for (std::size_t i = at + 1; i < n->items.size(); ++i)
        if (!name || nameIs(n->items[i], name, nameLen)) {
            n->lastAt = i;
            giveInfo(n->items[i], item, dataType, value, valueLen);
            return 0;
        }
    return ZERR_ITEM_NOT_FOUND;
}

ZSTATUS zphItemQuery(ZNOTEHANDLE h, ZBLOCKID item, char* name, uint16_t cap, uint16_t* nameLen, uint16_t* flags,
                     uint16_t* dataType, ZBLOCKID* value, uint32_t* valueLen) {
    ZPH_ENTER("zphItemQuery");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    NoteItem* it = findByDesc(*n, item.pool);
    if (!it) return ZERR_ITEM_NOT_FOUND;
    // With a buffer, nameLen gets the number of bytes copied, which may be cut short; without one
    // it gets the full length, so a caller can ask for the size first.
    if (name && cap) {
        std::uint16_t copied = deliverText(it->name, name, cap);
        if (nameLen) *nameLen = copied;
    } else if (nameLen) {
        *nameLen = static_cast<uint16_t>(it->name.size());
    }
    if (flags) *flags = it->flags;
    giveInfo(*it, nullptr, dataType, value, valueLen);
    return 0;
}

// Adds an item even when the name is already there, so a name may occur several times. The value
// comes without a type word, which is put in front here.
ZSTATUS zphItemAppend(ZNOTEHANDLE h, uint16_t flags, const char* name, uint16_t nameLen, uint16_t dataType,
                      const void* value, uint32_t valueLen) {
    ZPH_ENTER("zphItemAppend");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    if (!name || (valueLen && !value)) return ZERR_BAD_ARGUMENT;
    std::size_t len = nameLen == 0xFFFF ? std::strlen(name) : nameLen;
    // Widened before 2 is added, so a very large valueLen cannot wrap round to a small number and
    // pass the check.
    if (ZSTATUS s = checkNewItem(*n, flags, len, static_cast<std::size_t>(valueLen) + 2)) return s;
    std::string bytes(2, '\0');
    putU16(reinterpret_cast<unsigned char*>(&bytes[0]), dataType);
    bytes.append(static_cast<const char*>(value), valueLen);
    ZMEMHANDLE v = memoryFromBytes(0x4000, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (!v) return ZERR_NO_MEMORY;
    ZSTATUS s = addItem(*n, flags, std::string(name, len), v, nullptr);
    if (s) zphMemFree(v);
    return s;
}

namespace {

// The block as a new item's value; freed: the summary bytes of the item it replaces.
ZSTATUS appendBlock(Note& n, uint16_t flags, const char* name, uint16_t nameLen, ZBLOCKID value, uint32_t valueLen,
                    ZBLOCKID* item, std::size_t freed) {
    if (!name || value.block != 0) return ZERR_BAD_ARGUMENT;
    std::uint32_t size = 0;
    // Takes the block itself and makes no copy, so its first two bytes must already be the type
    // word, and valueLen counts them, unlike in zphItemAppend. After success the block belongs to
    // the note.
    if (!memoryBytes(value.pool, &size)) return ZERR_BAD_HANDLE;
    if (memoryOwner(value.pool)) return ZERR_BAD_ARGUMENT;  // already some note's value
    if (valueLen > size) return ZERR_BAD_ARGUMENT;
    std::size_t len = nameLen == 0xFFFF ? std::strlen(name) : nameLen;
    if (ZSTATUS s = checkNewItem(n, flags, len, valueLen, freed)) return s;
    // Only shrinking happens here, as a valueLen above the block's size was refused. It comes
    // after the checks, so a refused item leaves the block at its old size.
    if (valueLen < size) {
        if (ZSTATUS s = zphMemRealloc(value.pool, valueLen)) return s;
    }
    return addItem(n, flags, std::string(name, len), value.pool, item);
}

}  // namespace

ZSTATUS zphItemAppendBlock(ZNOTEHANDLE h, uint16_t flags, const char* name, uint16_t nameLen, ZBLOCKID value,
                           uint32_t valueLen, ZBLOCKID* item) {
    ZPH_ENTER("zphItemAppendBlock");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    return appendBlock(*n, flags, name, nameLen, value, valueLen, item, 0);
}

ZSTATUS zphItemReplaceBlock(ZNOTEHANDLE h, ZBLOCKID old, uint16_t flags, const char* name, uint16_t nameLen,
                            ZBLOCKID value, uint32_t valueLen, ZBLOCKID* item) {
    ZPH_ENTER("zphItemReplaceBlock");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    NoteItem* it = findByDesc(*n, old.pool);
    if (!it) return ZERR_ITEM_NOT_FOUND;
    // The old value leaves the room the new one takes: only growth past it is refused.
    const std::size_t freed = (it->flags & ZITEM_SUMMARY) ? it->name.size() + sizeOf(it->value) : 0;
    ZBLOCKID added{};
    // The new item is appended before the old one is removed, so when this fails the note still
    // has its old value.
    if (ZSTATUS s = appendBlock(*n, flags, name, nameLen, value, valueLen, &added, freed)) return s;
    std::size_t at = 0;
    // The append may have moved the whole vector, which makes the earlier pointer useless.
    it = findByDesc(*n, old.pool, &at);
    memoryFreeOwned(it->desc, n->self);
    memoryFreeOwned(it->value, n->self);
    // The new item keeps its place at the end; it does not move to where the old one stood.
    n->items.erase(n->items.begin() + static_cast<std::ptrdiff_t>(at));
    itemsReordered(*n);
    if (item) *item = added;
    return 0;
}

ZSTATUS zphItemDelete(ZNOTEHANDLE h, ZBLOCKID item) {
    ZPH_ENTER("zphItemDelete");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    std::size_t at = 0;
    NoteItem* it = findByDesc(*n, item.pool, &at);
    if (!it) return ZERR_ITEM_NOT_FOUND;
    // Freed before the erase, which moves the next item into the place this pointer refers to.
    memoryFreeOwned(it->desc, n->self);
    memoryFreeOwned(it->value, n->self);
    n->items.erase(n->items.begin() + static_cast<std::ptrdiff_t>(at));
    itemsReordered(*n);
    return 0;
}

ZSTATUS zphItemAppendListEntry(ZNOTEHANDLE h, ZBLOCKID item, const char* text, uint16_t len, ZBLOCKID* value,
                               uint32_t* size) {
    ZPH_ENTER("zphItemAppendListEntry");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    NoteItem* it = findByDesc(*n, item.pool);
    if (!it) return ZERR_ITEM_NOT_FOUND;
    // The item's value grows by the entry's length word and text.
    if ((it->flags & ZITEM_SUMMARY) && summaryBytes(*n) + 2u + len > summaryLimit()) return ZERR_SUMMARY_FULL;
    std::uint32_t total = 0;
    if (ZSTATUS s = memoryListAppend(it->value, 1, text, len, &total)) return s;
    // An entry kept aside resizes no block: the note's summary count takes it here.
    if ((it->flags & ZITEM_SUMMARY) && n->summaryAt == memoryResizes()) n->summaryTotal += 2u + len;
    // The value keeps its handle while the list grows, so IDs given out earlier still name it.
    if (value) *value = ZBLOCKID{it->value, 0};
    if (size) *size = total;
    return 0;
}

ZSTATUS zphItemCopy(ZNOTEHANDLE src, ZBLOCKID item, ZNOTEHANDLE dst) {
    ZPH_ENTER("zphItemCopy");
    Note* from = noteGet(src);
    Note* to = noteGet(dst);
    if (!from || !to) return ZERR_BAD_HANDLE;
    NoteItem* it = findByDesc(*from, item.pool);
    if (!it) return ZERR_ITEM_NOT_FOUND;
    std::uint32_t size = 0;
    const unsigned char* bytes = memoryBytes(it->value, &size);
    // A copy, because checkNewItem may clear a bit in it and the source item must keep its own
    // flags.
    std::uint16_t flags = it->flags;
    if (ZSTATUS s = checkNewItem(*to, flags, it->name.size(), size)) return s;
    ZMEMHANDLE v = memoryFromBytes(0x4000, bytes, size);
    if (!v) return ZERR_NO_MEMORY;
    // The attachment objects follow before the item joins the target, so a failure here leaves the
    // target's list unchanged.
    ZSTATUS s = objectFollow(v, from->file->conn, to->file->conn);
    if (s == 0) s = addItem(*to, flags, it->name, v, nullptr);
    if (s) zphMemFree(v);
    return s;
}

// newSize counts the type word. The handle stays the same, and the kept summary count needs no
// care here, since the resize itself marks it as stale.
ZSTATUS zphItemRealloc(ZNOTEHANDLE h, ZBLOCKID item, uint32_t newSize, ZBLOCKID* newValue) {
    ZPH_ENTER("zphItemRealloc");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    NoteItem* it = findByDesc(*n, item.pool);
    if (!it) return ZERR_ITEM_NOT_FOUND;
    if (newSize > kMaxValue || newSize < 2) return ZERR_ITEM_TOO_LARGE;
    if (ZSTATUS s = zphMemRealloc(it->value, newSize)) return s;
    if (newValue) *newValue = ZBLOCKID{it->value, 0};
    return 0;
}

// Leaves one text item of the name at the end of the note, whatever number and types there were
// before. A len of 0xFFFF means that the text is zero-terminated.
ZSTATUS zphItemSetText(ZNOTEHANDLE h, const char* name, const char* text, uint16_t len) {
    ZPH_ENTER("zphItemSetText");
    Note* n = noteGet(h);
    if (!n) return ZERR_BAD_HANDLE;
    if (!name || !text) return ZERR_BAD_ARGUMENT;
    std::size_t tl = len == 0xFFFF ? std::strlen(text) : len;
    // Checked against the note without the items it replaces.
    std::vector<NoteItem> kept, dropped;
    // Splits the list into copies, leaving the note itself untouched until the check has passed.
    for (const NoteItem& it : n->items) (nameIs(it, name, 0xFFFF) ? dropped : kept).push_back(it);
    Note probe;
    probe.items = kept;
    std::uint16_t flags = ZITEM_SUMMARY;
    ZSTATUS s = checkNewItem(probe, flags, std::strlen(name), tl + 2);
    // The scratch note only borrowed these items; emptied here, its destructor finds no blocks to
    // free.
    probe.items.clear();
    if (s) return s;
    for (const NoteItem& it : dropped) {
        memoryFreeOwned(it.desc, n->self);
        memoryFreeOwned(it.value, n->self);
    }
    n->items = kept;
    itemsReordered(*n);
    std::string bytes(2, '\0');
    putU16(reinterpret_cast<unsigned char*>(&bytes[0]), ZTYPE_TEXT);
    bytes.append(text, tl);
    ZMEMHANDLE v = memoryFromBytes(0x4000, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (!v) return ZERR_NO_MEMORY;
    s = addItem(*n, ZITEM_SUMMARY, name, v, nullptr);
    if (s) zphMemFree(v);
    return s;
}

// Returns a length and no status, so a missing item, a bad handle and an empty text all give 0. It
// takes the lock and tests started() itself.
uint16_t zphItemGetText(ZNOTEHANDLE h, const char* name, char* buf, uint16_t cap) {
    Guard g(apiMutex());
    // Emptied first, so the caller has a valid empty text on every early return.
    if (buf && cap) buf[0] = 0;
    Note* n = started() && !injected("zphItemGetText") ? noteGet(h) : nullptr;
    const NoteItem* it = n && name ? firstNamed(*n, name) : nullptr;
    if (!it) return 0;
    std::uint32_t size = 0;
    const unsigned char* p = memoryBytes(it->value, &size);
    return p && size >= 2 ? deliverText(textOfValue(p, size), buf, cap) : 0;
}

uint16_t zphItemGetTextListCount(ZNOTEHANDLE h, const char* name) {
    Guard g(apiMutex());
    Note* n = started() ? noteGet(h) : nullptr;
    const NoteItem* it = n && name ? firstNamed(*n, name) : nullptr;
    if (!it) return 0;
    std::uint16_t type = typeOf(it->value), count = 0;
    // Read where the list lies, so that a count after each append moves no text.
    if (type == ZTYPE_TEXT_LIST) return memoryListCount(it->value, 1, &count) ? count : 0;
    // A plain text counts as a list of one entry, and an empty text, which is just the type word,
    // as none.
    return type == ZTYPE_TEXT && sizeOf(it->value) > 2 ? 1 : 0;
}

uint16_t zphItemGetTextListEntry(ZNOTEHANDLE h, const char* name, uint16_t index, char* buf, uint16_t cap) {
    Guard g(apiMutex());
    if (buf && cap) buf[0] = 0;
    Note* n = started() ? noteGet(h) : nullptr;
    const NoteItem* it = n && name ? firstNamed(*n, name) : nullptr;
    if (!it) return 0;
    std::uint16_t type = typeOf(it->value);
    if (type == ZTYPE_TEXT_LIST) {
        // One entry, not a copy of them all: a list read entry by entry stays linear.
        std::uint16_t count = 0, len = 0;
        const char* text = nullptr;
        if (!memoryListCount(it->value, 1, &count) || index >= count) return 0;
        if (memoryListRead(it->value, 1, index, &text, &len)) return 0;
        return deliverText(std::string(text, len), buf, cap);
    }
    std::uint32_t size = 0;
    const unsigned char* p = memoryBytes(it->value, &size);
    // Matches zphItemGetTextListCount: a plain text that is not empty is its own entry 0.
    if (type == ZTYPE_TEXT && index == 0 && size > 2)
        return deliverText(std::string(reinterpret_cast<const char*>(p + 2), size - 2), buf, cap);
    return 0;
}

// Returns 1 when a number was found and 0 otherwise, with value set to 0 in that case. Of a range
// it gives the first number; a text is not converted.
int zphItemGetNumber(ZNOTEHANDLE h, const char* name, double* value) {
    Guard g(apiMutex());
    if (value) *value = 0;
    Note* n = started() && !injected("zphItemGetNumber") ? noteGet(h) : nullptr;
    const NoteItem* it = n && name ? firstNamed(*n, name) : nullptr;
    if (!it) return 0;
    std::uint32_t size = 0;
    const unsigned char* p = memoryBytes(it->value, &size);
    std::uint16_t type = typeOf(it->value);
    std::uint32_t at = 0;
    // Type word and one double make 10 bytes. A range needs 14: 6 bytes before the first double
    // and 8 for it.
    if (type == ZTYPE_NUMBER && size >= 10) {
        at = 2;
    } else if (type == ZTYPE_NUMBER_RANGE && size >= 6) {
        std::uint16_t count = 0;
        std::memcpy(&count, p + 2, 2);
        if (count == 0 || size < 14) return 0;
        at = 6;
    } else {
        return 0;
    }
    double v = 0;
    std::memcpy(&v, p + at, 8);
    if (value) *value = v;
    return 1;
}

int32_t zphItemGetLong(ZNOTEHANDLE h, const char* name, int32_t def) {
    double v = 0;
    // The bounds are open and one wider than the type because the cast drops the fraction:
    // 2147483647.9 still gives 2147483647, while 2147483648 gives def. A NaN fails both
    // comparisons and gives def too.
    if (!zphItemGetNumber(h, name, &v) || !(v > -2147483649.0 && v < 2147483648.0)) return def;
    return static_cast<int32_t>(v);
}

ZSTATUS zphListAllocate(uint16_t entries, uint16_t textSize, int prefix, ZMEMHANDLE* list, uint16_t* size) {
    ZPH_ENTER("zphListAllocate");
    if (!list) return ZERR_BAD_ARGUMENT;
    // textSize is the sum of all the texts. Two entries with 3 bytes of text and a type word take
    // 2 + 2 + 4 + 3 = 11 bytes.
    std::size_t total = (prefix ? 2u : 0u) + 2u + 2u * entries + textSize;
    if (total > kMaxValue) return ZERR_BAD_ARGUMENT;
    ZMEMHANDLE h = 0;
    if (ZSTATUS s = zphMemAlloc(0, static_cast<uint32_t>(total), &h)) return s;
    unsigned char* p = memoryBytes(h, nullptr);
    if (prefix) {
        putU16(p, ZTYPE_TEXT_LIST);
        p += 2;
    }
    // Only the count is written here; lengths and texts come with zphListPutEntry.
    putU16(p, entries);
    *list = h;
    if (size) *size = static_cast<uint16_t>(total);
    return 0;
}

// Fills an entry of a list made by zphListAllocate. Its place is the sum of the lengths before it,
// so entries must be put in order from 0. The size of the block is not known here, so its text
// room must have been planned for.
ZSTATUS zphListPutEntry(void* list, int prefix, uint16_t index, const char* text, uint16_t len) {
    ZPH_ENTER("zphListPutEntry");
    if (!list || (len && !text)) return ZERR_BAD_ARGUMENT;
    ListView v = listAt(list, prefix);
    if (index >= v.count()) return ZERR_BAD_ARGUMENT;
    std::size_t at = v.textsAt();
    for (std::uint16_t i = 0; i < index; ++i) at += v.length(i);
    putU16(v.base + 2 + 2 * index, len);
    std::memcpy(v.base + at, text, len);
    return 0;
}

ZSTATUS zphListAddEntry(ZMEMHANDLE* list, int prefix, uint16_t* size, uint16_t index, const char* text, uint16_t len) {
    ZPH_ENTER("zphListAddEntry");
    if (!list || (len && !text)) return ZERR_BAD_ARGUMENT;
    unsigned char* p = memoryBytes(*list, nullptr);
    if (!p) return ZERR_BAD_HANDLE;
    // In place: the entries after the new one move up, nothing is decoded or rebuilt.
    ListView v = listAt(p, prefix);
    const std::size_t n = v.count();
    // An index equal to the count is allowed and adds the entry at the end.
    if (index > n) return ZERR_BAD_ARGUMENT;
    const std::size_t head = prefix ? 2u : 0u;
    const std::size_t lengths = 2u + 2u * n;
    std::size_t at = lengths;  // where the new text goes, from the count word
    for (std::uint16_t i = 0; i < index; ++i) at += v.length(i);
    std::size_t end = at;
    for (std::size_t i = index; i < n; ++i) end += v.length(static_cast<std::uint16_t>(i));
    // Inserting xy at index 1 into ab and c without a type word: lengths is 6, at is 8, end is 9,
    // and the total is 9 + 2 + 2 = 13.
    const std::size_t total = head + end + 2u + len;
    if (total > kMaxValue || n == 0xFFFF) return ZERR_BAD_ARGUMENT;
    std::string copy(text ? text : "", len);  // the text may lie in the block itself
    if (ZSTATUS s = zphMemRealloc(*list, static_cast<std::uint32_t>(total))) return s;
    // Fetched again, since the resize may have moved the block.
    unsigned char* b = memoryBytes(*list, nullptr) + head;
    // The three moves go from the back to the front, because each writes over bytes that the one
    // before has already moved away. In the example c goes from 8 to 12, then ab from 6 to 8, then
    // the length of c from 4 to 6. That frees 4 for the new length and 10 for its text.
    std::memmove(b + at + 2 + len, b + at, end - at);
    std::memmove(b + lengths + 2, b + lengths, at - lengths);
    std::memmove(b + 4 + 2 * index, b + 2 + 2 * index, 2 * (n - index));
    putU16(b + 2 + 2 * index, len);
    putU16(b, static_cast<std::uint16_t>(n + 1));
    if (len) std::memcpy(b + at + 2, copy.data(), len);
    if (size) *size = static_cast<uint16_t>(total);
    return 0;
}

ZSTATUS zphListRemoveEntry(ZMEMHANDLE list, int prefix, uint16_t index, uint16_t* size) {
    ZPH_ENTER("zphListRemoveEntry");
    unsigned char* p = memoryBytes(list, nullptr);
    if (!p) return ZERR_BAD_HANDLE;
    // Takes the list apart into copies and writes it back without the entry, so the block can
    // shrink under it.
    std::vector<std::string> e = listEntries(p, prefix);
    if (index >= e.size()) return ZERR_BAD_ARGUMENT;
    e.erase(e.begin() + index);
    return rewriteList(list, prefix, e, size);
}

// Leaves a valid empty list, not an empty block: 2 bytes for the count, or 4 with the type word.
ZSTATUS zphListRemoveAll(ZMEMHANDLE list, int prefix, uint16_t* size) {
    ZPH_ENTER("zphListRemoveAll");
    if (!memoryBytes(list, nullptr)) return ZERR_BAD_HANDLE;
    return rewriteList(list, prefix, {}, size);
}

// Gives a pointer into the list itself. The text is not zero-terminated, so len is needed to know
// its end, and it is good only until the block changes.
ZSTATUS zphListGetEntry(const void* list, int prefix, uint16_t index, const char** text, uint16_t* len) {
    ZPH_ENTER("zphListGetEntry");
    if (!list || !text) return ZERR_BAD_ARGUMENT;
    ListView v = listAt(list, prefix);
    if (index >= v.count()) return ZERR_BAD_ARGUMENT;
    std::size_t at = v.textsAt();
    for (std::uint16_t i = 0; i < index; ++i) at += v.length(i);
    *text = reinterpret_cast<const char*>(v.base + at);
    if (len) *len = v.length(index);
    return 0;
}

// The other list calls go by the count and lengths stored in the list, so this is the test to make
// before them when those may not match the block. size covers the whole block, type word included.
ZSTATUS zphListCheck(const void* list, int prefix, uint32_t size) {
    ZPH_ENTER("zphListCheck");
    if (!list) return ZERR_BAD_ARGUMENT;
    return listFits(list, prefix, size) ? 0 : ZERR_DB_CORRUPT;
}

uint16_t zphListGetCount(const void* list, int prefix) { return list ? listAt(list, prefix).count() : 0; }

// Worked out from the stored lengths, so it may be less than the block's size. The type word is
// included when there is one.
uint16_t zphListGetSize(const void* list, int prefix) {
    return list ? static_cast<uint16_t>(listAt(list, prefix).size() + (prefix ? 2 : 0)) : 0;
}

// Copies exactly the bytes the list takes up, type word included, into a new block that the caller
// has to free.
ZSTATUS zphListDuplicate(const void* list, int prefix, ZMEMHANDLE* copy) {
    ZPH_ENTER("zphListDuplicate");
    if (!list || !copy) return ZERR_BAD_ARGUMENT;
    std::size_t size = listAt(list, prefix).size() + (prefix ? 2 : 0);
    ZMEMHANDLE h = memoryFromBytes(0, list, static_cast<std::uint32_t>(size));
    if (!h) return ZERR_NO_MEMORY;
    *copy = h;
    return 0;
}

}  // extern "C"
