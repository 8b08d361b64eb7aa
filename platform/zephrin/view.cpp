// Views and folders: the stored design read back, folder creation with its cascade of
// parents, rename and delete, folder contents and unread marks.

#include "platform/zephrin/view.h"

#include <cstring>

#include "platform/zephrin/design.h"
#include "platform/zephrin/store.h"

namespace zephrin::view {
namespace {

std::uint16_t u16At(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

void putU16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void putU32(std::string& out, std::uint32_t v) {
    putU16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    putU16(out, static_cast<std::uint16_t>(v >> 16));
}

constexpr std::size_t kTableLen = 10;    // structure 29
constexpr std::size_t kColumnLen = 32;   // structure 30
constexpr std::size_t kTable2Len = 34;   // structure 43
constexpr std::size_t kColumn2Len = 44;  // structure 428
constexpr std::size_t kTable3Len = 66;   // structure 707
constexpr std::uint16_t kColumnSig = 0x4356;
constexpr std::uint16_t kColumn2Sig = 0x4357;

}  // namespace

ZSTATUS decodeViewFormat(const std::string& v, Design& out) {
    Design d;
    d.hasFormat = true;
    if (v.size() < kTableLen) return ZERR_DB_CORRUPT;
    if (static_cast<unsigned char>(v[0]) != 1 || static_cast<unsigned char>(v[1]) != 0) return ZERR_DB_CORRUPT;
    std::size_t count = u16At(v, 2);
    d.tableFlags = u16At(v, 6);
    std::size_t at = kTableLen;
    if (v.size() - at < count * kColumnLen) return ZERR_DB_CORRUPT;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < count; ++i, at += kColumnLen) {
        if (u16At(v, at) != kColumnSig) return ZERR_DB_CORRUPT;
        Column c;
        c.flags1 = u16At(v, at + 2);
        c.flags2 = u16At(v, at + 18);
        for (std::size_t k = 0; k < 4; ++k) sizes.push_back(u16At(v, at + 4 + 2 * k));
        d.columns.push_back(std::move(c));
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::string* parts[4] = {&d.columns[i].itemName, &d.columns[i].title, &d.columns[i].formula,
                                 &d.columns[i].constant};
        for (std::size_t k = 0; k < 4; ++k) {
            std::size_t n = sizes[i * 4 + k];
            if (v.size() - at < n) return ZERR_DB_CORRUPT;
            parts[k]->assign(v, at, n);
            at += n;
        }
    }
    // The second table format and the second column records are optional; when the
    // second format is there it must have its own length.
    if (v.size() - at >= kTable2Len) {
        std::uint16_t len = u16At(v, at);
        if (len != 0 && len != kTable2Len) return ZERR_DB_CORRUPT;
        at += kTable2Len;
        if (v.size() - at >= count * kColumn2Len) {
            for (std::size_t i = 0; i < count; ++i, at += kColumn2Len) {
                if (u16At(v, at) != kColumn2Sig) return ZERR_DB_CORRUPT;
                d.columns[i].flags3 = u16At(v, at + 24);
            }
        }
    }
    out = std::move(d);
    return 0;
}

ZSTATUS decodeCollation(const std::string& v, std::vector<CollationKey>& out) {
    out.clear();
    if (v.size() < 6) return ZERR_DB_CORRUPT;
    std::size_t count = u16At(v, 2);
    std::size_t names = 6 + 7 * count;
    if (v.size() < names) return ZERR_DB_CORRUPT;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t at = 6 + 7 * i;
        std::size_t offset = u16At(v, at + 3);
        std::size_t len = u16At(v, at + 5);
        if (v.size() - names < offset || v.size() - names - offset < len) return ZERR_DB_CORRUPT;
        CollationKey k;
        k.flags = static_cast<std::uint8_t>(v[at]);
        k.itemName.assign(v, names + offset, len);
        out.push_back(std::move(k));
    }
    return 0;
}

ZSTATUS loadItems(sqlite3* conn, std::uint32_t noteId, std::vector<StoredItem>& out) {
    out.clear();
    Statement rows(conn, "SELECT name, flags, value FROM item WHERE note_id = ?1 ORDER BY position");
    rows.bind(1, noteId);
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        StoredItem it;
        it.name = rows.blob(0);
        it.flags = static_cast<std::uint16_t>(rows.integer(1));
        std::string value = rows.blob(2);
        if (value.size() < 2) return ZERR_DB_CORRUPT;
        it.type = u16At(value, 0);
        it.data = value.substr(2);
        out.push_back(std::move(it));
    }
    return rc == SQLITE_DONE ? 0 : ZERR_DISK;
}

const StoredItem* firstItem(const std::vector<StoredItem>& items, const std::string& name) {
    for (const StoredItem& it : items)
        if (it.name == name) return &it;
    return nullptr;
}

std::vector<std::string> textEntries(std::uint16_t type, const std::string& data) {
    std::vector<std::string> out;
    if (type == 0x0500) {
        out.push_back(data);
    } else if (type == 0x0501 && data.size() >= 2) {
        std::size_t count = u16At(data, 0);
        std::size_t at = 2 + 2 * count;
        if (data.size() < at) return out;
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t len = u16At(data, 2 + 2 * i);
            if (data.size() - at < len) break;
            out.push_back(data.substr(at, len));
            at += len;
        }
    }
    return out;
}

std::string textList(const std::vector<std::string>& entries) {
    std::string out;
    putU16(out, static_cast<std::uint16_t>(entries.size()));
    for (const std::string& e : entries) putU16(out, static_cast<std::uint16_t>(e.size()));
    for (const std::string& e : entries) out += e;
    return out;
}

std::string namePart(const std::string& title) {
    std::string s = title.substr(0, title.find('|'));
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool isFolderFlags(const std::string& flags) { return flags.find('F') != std::string::npos; }

namespace {

std::string currentUser() {
    char out[256];
    return zphGetUserName(out, sizeof out) == 0 ? std::string(out) : std::string();
}

std::string canonical(const char* user) {
    if (!user || !*user) return currentUser();
    char out[256];
    return zphNameCanonicalize(0, nullptr, user, out, sizeof out, nullptr) == 0 ? std::string(out) : std::string(user);
}

std::string argText(const char* text, std::uint16_t len) {
    return len == 0xFFFF ? std::string(text) : std::string(text, len);
}

// A live view or folder of that name (the part before "|") and sharing option, other
// than `except`; private ones count only when they are the current user's.
ZSTATUS findViewNamed(DbFile& file, const std::string& name, bool isPrivate, std::uint32_t except, bool* found) {
    *found = false;
    design::DesignNames* names = nullptr;
    if (ZSTATUS s = design::designNames(file, &names)) return s;
    std::string me = currentUser();
    auto [from, to] = names->byViewKey.equal_range(compareFold(name, ZCMP_IGNORE_CASE));
    for (auto at = from; at != to; ++at) {
        const design::DesignNames::Entry& e = names->notes[at->second];
        const bool priv = (e.cls & ZNOTE_CLASS_PRIVATE) != 0;
        if (at->second == except || priv != isPrivate || (priv && e.owner != me)) continue;
        *found = true;
        return 0;
    }
    return 0;
}

// The view format of a new folder: no columns, the second and third table formats with
// the values of a new design.
std::string newFolderFormat() {
    std::string v;
    v.push_back(1);  // version
    v.push_back(0);  // type
    putU16(v, 0);    // columns
    putU16(v, 1);    // item sequence
    putU16(v, 0x0008);
    putU16(v, 0);
    std::string t2;
    putU16(t2, static_cast<std::uint16_t>(kTable2Len));
    putU16(t2, 0);  // background index
    putU16(t2, 0);
    putU32(t2, 0x09000101);
    putU32(t2, 0x0A000001);
    putU32(t2, 0x0A0E0101);
    putU16(t2, 0);
    putU16(t2, 1);  // alternate-row index
    putU16(t2, 0x2BAD);
    t2.push_back(1);  // row lines
    t2.push_back(0);  // spacing
    putU16(t2, 0);    // extended background index
    t2.push_back(1);  // header lines
    t2.push_back(0);
    t2.resize(kTable2Len, '\0');
    v += t2;
    std::string t3;
    putU16(t3, static_cast<std::uint16_t>(kTable3Len));
    putU32(t3, 0);
    auto colour = [&](std::uint16_t flags, std::uint16_t index) {
        std::uint32_t rgb = zphColorPaletteRGB(index);
        putU16(t3, flags);
        t3.push_back(static_cast<char>((rgb >> 16) & 0xFF));
        t3.push_back(static_cast<char>((rgb >> 8) & 0xFF));
        t3.push_back(static_cast<char>(rgb & 0xFF));
        t3.push_back(0);
    };
    colour(0, 0);
    colour(0x0004, 1);  // the alternate row carries the no-colour flag until one is set
    t3.resize(kTable3Len, '\0');
    v += t3;
    return v;
}

std::string emptyCollation() {
    std::string v;
    putU16(v, 6);
    putU16(v, 0);
    v.push_back(0);
    v.push_back(0x44);
    return v;
}

ZSTATUS appendItem(ZNOTEHANDLE note, const char* name, std::uint16_t type, const std::string& data) {
    return zphItemAppend(note, ZITEM_SUMMARY, name, static_cast<std::uint16_t>(std::strlen(name)), type, data.data(),
                         static_cast<std::uint32_t>(data.size()));
}

// Stores a new folder note of that title; its ID goes to *noteID.
ZSTATUS storeFolder(ZDBHANDLE db, const std::string& title, bool isPrivate, std::uint32_t* noteID) {
    ZNOTEHANDLE note = 0;
    if (ZSTATUS s = zphNoteCreate(db, &note)) return s;
    std::uint16_t cls = ZNOTE_CLASS_VIEW | (isPrivate ? ZNOTE_CLASS_PRIVATE : 0);
    std::string list = textList({title});
    ZSTATUS s = zphNoteSetHeader(note, ZNOTE_FIELD_CLASS, &cls);
    if (!s) s = appendItem(note, "$TITLE", 0x0501, list);
    if (!s) s = appendItem(note, "$Name", 0x0501, list);
    if (!s)  // a private folder carries the private letter, from which sharing is read back
        s = appendItem(note, "$Flags", 0x0500, isPrivate ? "FV3" : "F3");
    if (!s) s = appendItem(note, "$ViewFormat", 0x0005, newFolderFormat());
    if (!s) s = appendItem(note, "$Collation", 0x0002, emptyCollation());
    if (!s) s = zphNoteUpdate(note, 0);
    if (!s) s = zphNoteGetHeader(note, ZNOTE_FIELD_ID, noteID);
    zphNoteClose(note);
    return s;
}

// The cascade parents of a name: "A" and "A\B" for "A\B\C".
std::vector<std::string> parentsOf(const std::string& name) {
    std::vector<std::string> out;
    for (std::size_t at = name.find('\\'); at != std::string::npos; at = name.find('\\', at + 1))
        if (at > 0) out.push_back(name.substr(0, at));
    return out;
}

// Creates the missing cascade parents of name as empty folders.
ZSTATUS createParents(Database* db, ZDBHANDLE h, const std::string& name, bool isPrivate) {
    for (const std::string& parent : parentsOf(name)) {
        bool exists = false;
        if (ZSTATUS s = findViewNamed(*db->file, parent, isPrivate, 0, &exists)) return s;
        std::uint32_t id = 0;
        if (!exists)
            if (ZSTATUS s = storeFolder(h, parent, isPrivate, &id)) return s;
    }
    return 0;
}

// A live note of the view family whose $Flags mark it a folder.
ZSTATUS folderNote(Database* db, std::uint32_t noteID, std::uint16_t* cls) {
    Statement row(db->file->conn, "SELECT class, deleted FROM note WHERE note_id = ?1");
    row.bind(1, noteID);
    if (row.step() != SQLITE_ROW || row.integer(1)) return ZERR_NOTE_NOT_FOUND;
    if (cls) *cls = static_cast<std::uint16_t>(row.integer(0));
    if (!(row.integer(0) & ZNOTE_CLASS_VIEW)) return ZERR_BAD_ARGUMENT;
    std::vector<StoredItem> items;
    if (ZSTATUS s = loadItems(db->file->conn, noteID, items)) return s;
    const StoredItem* flags = firstItem(items, "$Flags");
    std::vector<std::string> text = flags ? textEntries(flags->type, flags->data) : std::vector<std::string>{};
    return !text.empty() && isFolderFlags(text[0]) ? 0 : ZERR_BAD_ARGUMENT;
}

ZSTATUS fileDb(ZDBHANDLE h, Database** out) {
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!db->file) return ZERR_BAD_ARGUMENT;
    *out = db;
    return 0;
}

ZSTATUS changeMembers(ZDBHANDLE h, std::uint32_t folderID, ZIDTABLE ids, bool add) {
    Database* db = nullptr;
    if (ZSTATUS s = fileDb(h, &db)) return s;
    if (ZSTATUS s = folderNote(db, folderID, nullptr)) return s == ZERR_NOTE_NOT_FOUND ? ZERR_BAD_ARGUMENT : s;
    std::vector<std::uint32_t> list;
    std::uint32_t id = 0;
    for (int more = zphIDScan(ids, 1, &id); more; more = zphIDScan(ids, 0, &id)) list.push_back(id);
    sqlite3* conn = db->file->conn;
    return transaction(conn, [&]() -> ZSTATUS {
        for (std::uint32_t doc : list) {
            if (add) {
                Statement live(conn, "SELECT 1 FROM note WHERE note_id = ?1 AND deleted = 0 AND (class & 1) != 0");
                live.bind(1, doc);
                if (live.step() != SQLITE_ROW) return ZERR_BAD_ARGUMENT;  // only documents go into folders
            }
            Statement st(conn, add ? "INSERT OR IGNORE INTO folder_member (folder_id, note_id) VALUES (?1, ?2)"
                                   : "DELETE FROM folder_member WHERE folder_id = ?1 AND note_id = ?2");
            st.bind(1, folderID).bind(2, doc);
            if (st.step() != SQLITE_DONE) return ZERR_DISK;
        }
        return 0;
    });
}

}  // namespace
}  // namespace zephrin::view

using namespace zephrin;
using namespace zephrin::view;

extern "C" {

ZSTATUS zphViewCreate(ZDBHANDLE dbH, ZDBHANDLE noteDbH, uint32_t formatViewID, ZDBHANDLE, const char* name,
                      uint16_t nameLen, uint16_t sharing, uint16_t, uint32_t* noteID) {
    ZPH_ENTER("zphViewCreate");
    Database* db = nullptr;
    if (ZSTATUS s = fileDb(noteDbH ? noteDbH : dbH, &db)) return s;
    if (!databaseGet(dbH)) return ZERR_BAD_HANDLE;
    if (!name || !noteID || sharing > 1) return ZERR_BAD_ARGUMENT;
    if (formatViewID != 0) return ZERR_NOT_IMPLEMENTED;  // no caller copies the design of another view
    std::string title = argText(name, nameLen);
    std::string base = namePart(title);
    if (base.empty()) return ZERR_BAD_ARGUMENT;
    bool isPrivate = sharing == 1;
    bool exists = false;
    if (ZSTATUS s = findViewNamed(*db->file, base, isPrivate, 0, &exists)) return s;
    if (exists) return ZERR_VIEW_EXISTS;
    ZDBHANDLE target = noteDbH ? noteDbH : dbH;
    if (ZSTATUS s = createParents(db, target, base, isPrivate)) return s;
    return storeFolder(target, title, isPrivate, noteID);
}

ZSTATUS zphFolderDelete(ZDBHANDLE h, uint32_t, uint32_t noteID, uint32_t) {
    ZPH_ENTER("zphFolderDelete");
    Database* db = nullptr;
    if (ZSTATUS s = fileDb(h, &db)) return s;
    if (ZSTATUS s = folderNote(db, noteID, nullptr)) return s;
    if (ZSTATUS s = zphNoteDelete(h, noteID, 0)) return s;
    sqlite3* conn = db->file->conn;
    return transaction(conn, [&]() -> ZSTATUS {
        Statement members(conn, "DELETE FROM folder_member WHERE folder_id = ?1");
        members.bind(1, noteID);
        Statement state(conn, "DELETE FROM view_state WHERE view_id = ?1");
        state.bind(1, noteID);
        return members.step() == SQLITE_DONE && state.step() == SQLITE_DONE ? 0 : ZERR_DISK;
    });
}

ZSTATUS zphFolderRename(ZDBHANDLE h, uint32_t, uint32_t noteID, const char* title, uint16_t len) {
    ZPH_ENTER("zphFolderRename");
    Database* db = nullptr;
    if (ZSTATUS s = fileDb(h, &db)) return s;
    if (!title) return ZERR_BAD_ARGUMENT;
    std::uint16_t cls = 0;
    if (ZSTATUS s = folderNote(db, noteID, &cls)) return s;
    std::string text = argText(title, len);
    std::string base = namePart(text);
    if (base.empty()) return ZERR_BAD_ARGUMENT;
    bool isPrivate = (cls & ZNOTE_CLASS_PRIVATE) != 0;
    bool exists = false;
    if (ZSTATUS s = findViewNamed(*db->file, base, isPrivate, noteID, &exists)) return s;
    if (exists) return ZERR_VIEW_EXISTS;
    if (ZSTATUS s = createParents(db, h, base, isPrivate)) return s;
    ZNOTEHANDLE note = 0;
    if (ZSTATUS s = zphNoteOpen(h, noteID, 0, &note)) return s;
    // $TITLE and $Name are replaced in place, so the note keeps its item order.
    std::string list = textList({text});
    ZSTATUS s = 0;
    for (const char* item : {"$TITLE", "$Name"}) {
        ZBLOCKID found{}, value{};
        uint16_t type = 0;
        uint32_t valueLen = 0;
        uint16_t nameLen = static_cast<uint16_t>(std::strlen(item));
        if (zphItemInfo(note, item, nameLen, &found, &type, &value, &valueLen) == 0) {
            ZBLOCKID resized{};
            s = zphItemRealloc(note, found, static_cast<uint32_t>(list.size() + 2), &resized);
            if (s) break;
            auto* p = static_cast<unsigned char*>(zphBlockLock(resized));
            p[0] = 0x01;
            p[1] = 0x05;
            std::memcpy(p + 2, list.data(), list.size());
            zphBlockUnlock(resized);
        } else {
            s = appendItem(note, item, 0x0501, list);
            if (s) break;
        }
    }
    if (!s) s = zphNoteUpdate(note, 0);
    zphNoteClose(note);
    return s;
}

ZSTATUS zphFolderAddDocuments(ZDBHANDLE db, uint32_t folderNoteID, ZIDTABLE ids) {
    ZPH_ENTER("zphFolderAddDocuments");
    return changeMembers(db, folderNoteID, ids, true);
}

ZSTATUS zphFolderRemoveDocuments(ZDBHANDLE db, uint32_t folderNoteID, ZIDTABLE ids) {
    ZPH_ENTER("zphFolderRemoveDocuments");
    return changeMembers(db, folderNoteID, ids, false);
}

ZSTATUS zphUnreadMark(ZDBHANDLE h, const char* user, uint32_t noteID, int unread) {
    ZPH_ENTER("zphUnreadMark");
    Database* db = nullptr;
    if (ZSTATUS s = fileDb(h, &db)) return s;
    sqlite3* conn = db->file->conn;
    Statement live(conn, "SELECT 1 FROM note WHERE note_id = ?1 AND deleted = 0 AND (class & 1) != 0");
    live.bind(1, noteID);
    if (live.step() != SQLITE_ROW) return ZERR_NOTE_NOT_FOUND;
    std::string who = canonical(user);
    return transaction(conn, [&]() -> ZSTATUS {
        Statement st(conn, unread ? "INSERT OR IGNORE INTO unread (user, note_id) VALUES (?1, ?2)"
                                  : "DELETE FROM unread WHERE user = ?1 AND note_id = ?2");
        st.bind(1, who).bind(2, noteID);
        return st.step() == SQLITE_DONE ? 0 : ZERR_DISK;
    });
}

ZSTATUS zphDbGetUnreadTable(ZDBHANDLE h, const char* user, int create, ZIDTABLE* table) {
    ZPH_ENTER("zphDbGetUnreadTable");
    Database* db = nullptr;
    if (ZSTATUS s = fileDb(h, &db)) return s;
    if (!table) return ZERR_BAD_ARGUMENT;
    Statement rows(db->file->conn,
                   "SELECT u.note_id FROM unread u JOIN note n ON n.note_id = u.note_id"
                   " WHERE u.user = ?1 AND n.deleted = 0 ORDER BY u.note_id");
    rows.bind(1, canonical(user));
    std::vector<std::uint32_t> ids;
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) ids.push_back(static_cast<std::uint32_t>(rows.integer(0)));
    if (rc != SQLITE_DONE) return ZERR_DISK;
    if (ids.empty() && !create) return ZERR_NOT_FOUND;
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

ZSTATUS zphDbFreeUnreadTable(ZIDTABLE table) {
    ZPH_ENTER("zphDbFreeUnreadTable");
    return zphIDDestroy(table);
}

}  // extern "C"
