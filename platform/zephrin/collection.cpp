// The collection engine: the index of a view, folder or the design notes, built in
// memory from the design and the documents, and read by navigation codes and keys.

#include "platform/zephrin/collection.h"

namespace zephrin {
namespace coll {

// Supplies the byte helpers and counters the index code builds on, the expander for special text,
// and the C calls that open and close a collection. zphCollOpen turns the handles into files,
// checks the view note, lets indexState decide whether the index counts as built, copies the
// unread IDs and attaches the change logs. Only then can refresh() build or reuse the index,
// because it reads both logs. The handle is issued last, so an earlier failure simply drops the
// half-made Collection. Typed values are strings whose first two bytes, low byte first, hold the
// type.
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

std::string typed(std::uint16_t type, const std::string& data) {
    std::string out;
    putU16(out, type);
    return out + data;
}

// Kept as one static string so that keyValue can hand out a reference to an empty value.
const std::string& emptyText() {
    static const std::string e = typed(0x0500, {});
    return e;
}

// Counting starts at 1, so the serial 0 in a newly made Index matches no change log.
std::uint64_t nextSerial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

// One count for every index of the process, so that an index built anew never repeats
// the count of the one it replaces.
std::uint32_t nextChangeCount() {
    static std::uint32_t count = 0;
    if (++count == 0) ++count;
    return count;
}

// ---- special text ----

ZSTATUS expand(const std::string& in, std::uint32_t noteID, const ZCOLLPOS* pos, const ZENTRYCOUNTS* counts,
               ZIDTABLE unread, const char* dbTitle, const char* viewName, std::string& out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (static_cast<unsigned char>(in[i]) != 0x7F) {
            out.push_back(in[i]);
            continue;
        }
        // An escape byte at the very end has no code after it. What was appended to out before an
        // error stays there, so the caller must discard it.
        if (i + 1 >= in.size()) return ZERR_BAD_ARGUMENT;
        switch (in[++i]) {
            case 'N':
                // Level counts from 0, so Level 1 with ordinals 3 and 2 gives "3.2". The bound by
                // kMaxLevel keeps a larger Level from reading past the 32 ordinals.
                if (pos)
                    for (std::uint16_t l = 0; l <= pos->Level && l <= kMaxLevel; ++l)
                        out += (l ? "." : "") + std::to_string(pos->Ordinals[l]);
                break;
            case 'C': out += std::to_string(counts ? counts->children : 0); break;
            case 'D': out += std::to_string(counts ? counts->descendants : 0); break;
            case 'S': out += std::to_string(counts ? counts->siblings : 0); break;
            case 'U':
                if ((unread && zphIDIsPresent(unread, noteID)) || (counts && counts->unread)) out += '*';
                break;
            case 'T': out += dbTitle ? dbTitle : ""; break;
            case 'V': out += viewName ? viewName : ""; break;
            default: return ZERR_BAD_ARGUMENT;
        }
    }
    return 0;
}

ZSTATUS fileOf(ZDBHANDLE h, std::shared_ptr<DbFile>& out) {
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!db->file) return ZERR_BAD_ARGUMENT;
    // Sharing ownership keeps the file object alive for as long as the collection holds it.
    out = db->file;
    return 0;
}

// The index "exists" once the view was opened without ZCOLL_OPEN_NOCREATE since its
// last design change: view_state remembers the design's modified time it was built for.
ZSTATUS indexState(const DbFile& file, std::uint32_t viewId, bool create, bool* exists) {
    sqlite3* conn = file.conn;
    // The modified time and the sequence number, which every update moves on.
    Statement note(conn, "SELECT modified, sequence FROM note WHERE note_id = ?1 AND deleted = 0");
    note.bind(1, viewId);
    if (note.step() != SQLITE_ROW) return ZERR_NOTE_NOT_FOUND;
    // The raw bytes of the time are followed by the sequence in decimal, so a second update within
    // the same time value still gives a different string.
    std::string modified = note.blob(0) + std::to_string(note.integer(1));
    Statement st(conn, "SELECT built, design_seen FROM view_state WHERE view_id = ?1");
    st.bind(1, viewId);
    *exists = st.step() == SQLITE_ROW && st.integer(0) && st.blob(1) == modified;
    // Written only when it changes, and never into a read-only file.
    if (!create || *exists) return 0;
    *exists = true;
    // In a read-only file the index is reported as existing without being recorded, so opening the
    // view still succeeds.
    if (!file.writable) return 0;
    return transaction(conn, [&]() -> ZSTATUS {
        Statement put(conn, "INSERT OR REPLACE INTO view_state (view_id, built, design_seen) VALUES (?1, 1, ?2)");
        // Bound with its length as a blob, because the time bytes may contain zeros. The
        // comparison above reads it back the same way.
        put.bind(1, viewId).bindBlob(2, modified.data(), modified.size());
        return put.step() == SQLITE_DONE ? 0 : ZERR_DISK;
    });
}

}  // namespace coll
}  // namespace zephrin

using namespace zephrin;
using namespace zephrin::coll;

extern "C" {

ZSTATUS zphCollOpen(ZDBHANDLE viewDb, ZDBHANDLE dataDb, uint32_t viewNoteID, uint16_t flags, ZIDTABLE unread,
                    ZCOLLHANDLE* coll) {
    ZPH_ENTER("zphCollOpen");
    auto c = std::make_unique<Collection>();
    if (ZSTATUS s = fileOf(viewDb, c->viewFile)) return s;
    if (ZSTATUS s = fileOf(dataDb ? dataDb : viewDb, c->dataFile)) return s;
    if (!coll) return ZERR_BAD_ARGUMENT;
    c->design = viewNoteID == ZCOLL_DESIGN;
    c->viewNoteId = viewNoteID;
    if (c->design) {
        // The design index is built from the view's file alone, so both change logs below are the
        // same one.
        c->dataFile = c->viewFile;
    } else {
        Statement row(c->viewFile->conn, "SELECT class, deleted FROM note WHERE note_id = ?1");
        row.bind(1, viewNoteID);
        if (row.step() != SQLITE_ROW || row.integer(1)) return ZERR_NOTE_NOT_FOUND;
        if (!(row.integer(0) & ZNOTE_CLASS_VIEW)) return ZERR_BAD_ARGUMENT;
        bool exists = false;
        if (ZSTATUS s = indexState(*c->viewFile, viewNoteID, !(flags & ZCOLL_OPEN_NOCREATE), &exists)) return s;
        if (!exists) return ZERR_NO_COLLECTION;
    }
    if (unread) {
        std::uint32_t id = 0;
        for (int more = zphIDScan(unread, 1, &id); more; more = zphIDScan(unread, 0, &id)) c->unread.push_back(id);
        // isUnread searches this copy by halves, which needs it sorted.
        std::sort(c->unread.begin(), c->unread.end());
    }
    c->viewLog = watch(c->viewFile->conn);
    c->dataLog = watch(c->dataFile->conn);
    if (!c->viewLog || !c->dataLog) return ZERR_DISK;
    if (ZSTATUS s = c->refresh()) return s;
    ZCOLLHANDLE h = collIssue(std::move(c));
    if (!h) return ZERR_NO_MEMORY;
    *coll = h;
    return 0;
}

ZSTATUS zphCollClose(ZCOLLHANDLE coll) {
    ZPH_ENTER("zphCollClose");
    if (!collGet(coll)) return ZERR_BAD_HANDLE;
    handleRelease(collSlots()[coll], Kind::Collection);
    // The slot is zeroed once its object is released, so it no longer refers to the collection.
    collSlots()[coll] = 0;
    return 0;
}

ZSTATUS zphCollExpandSpecialText(const char* in, uint16_t inLen, char* out, uint16_t cap, uint32_t noteID,
                                 const ZCOLLPOS* pos, const ZENTRYCOUNTS* counts, ZIDTABLE unread, ZIDTABLE,
                                 const char* dbTitle, const char* viewName, uint16_t* outLen) {
    ZPH_ENTER("zphCollExpandSpecialText");
    if (!in || !out || !outLen) return ZERR_BAD_ARGUMENT;
    // A length of 0xFFFF means that the text ends at its first zero byte.
    std::string text = inLen == 0xFFFF ? std::string(in) : std::string(in, inLen);
    std::string result;
    if (ZSTATUS s = expand(text, noteID, pos, counts, unread, dbTitle, viewName, result)) return s;
    // The output is written only when all of it fits, and no terminator is added. As cap is a
    // 16-bit value, the length below fits outLen.
    if (result.size() > cap) return ZERR_BUFFER_TOO_SMALL;
    std::memcpy(out, result.data(), result.size());
    *outLen = static_cast<uint16_t>(result.size());
    return 0;
}

}  // extern "C"
