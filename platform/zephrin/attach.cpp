// Database objects (bytes kept for attachments), attached files and the removal of OLE
// object items with the attachments of their storage.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/zephrin/internal.h"
#include "platform/zephrin/objects.h"
#include "platform/zephrin/store.h"

namespace zephrin {
namespace {

// The lengths of the two item structures leave out the type word in front of a stored value, hence
// the extra 2 wherever they are used.
constexpr std::uint16_t kFileObjectLength = 36;   // structure 58
constexpr std::uint16_t kOleInfoLength = 48;      // structure 379
constexpr std::uint16_t kPagedHeaderLength = 32;  // structure 348
// A page name fills a fixed slot of 10 bytes; a shorter one ends at a zero byte, a full one has no
// terminator.
constexpr std::uint32_t kPageNameLength = 10;
// Files are copied 1 MiB at a time, so their size does not decide how much memory a copy takes.
constexpr std::uint32_t kChunk = 1u << 20;
constexpr char kOleInfoItem[] = "$OLEOBJINFO";
constexpr char kFileItem[] = "$FILE";

// Reads the low byte first whatever the host's byte order, and needs no alignment: bytes 34 12
// (hex) give 0x1234.
std::uint16_t u16At(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Each byte is widened before its shift, since a high byte shifted by 24 would overflow a signed
// int.
std::uint32_t u32At(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void putU32At(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Tells a handle that is no database (bad handle) from a database without an open file (bad
// argument).
ZSTATUS connectionOf(ZDBHANDLE h, sqlite3** conn) {
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!db->file) return ZERR_BAD_ARGUMENT;
    *conn = db->file->conn;
    return 0;
}

struct ObjectRow {
    std::uint32_t size = 0;
    std::uint16_t cls = 0;
    std::uint16_t privileges = 0;
};

ZSTATUS objectRow(sqlite3* conn, std::uint32_t id, ObjectRow& row) {
    Statement st(conn, "SELECT length(bytes), class, privileges FROM object WHERE object_id = ?1");
    st.bind(1, id);
    if (st.step() != SQLITE_ROW) return ZERR_NO_SUCH_OBJECT;
    row.size = static_cast<std::uint32_t>(st.integer(0));
    row.cls = static_cast<std::uint16_t>(st.integer(1));
    row.privileges = static_cast<std::uint16_t>(st.integer(2));
    return 0;
}

// Both limits count: sizes travel as 32 bits, and SQLite has its own limit on a value's length.
// Passing -1 reads that limit without changing it.
bool sizeAllowed(sqlite3* conn, std::uint64_t size) {
    return size <= 0xFFFFFFFFu && size <= static_cast<std::uint64_t>(sqlite3_limit(conn, SQLITE_LIMIT_LENGTH, -1));
}

// A new object of size zero bytes (or the given bytes); no transaction of its own.
ZSTATUS objectInsert(sqlite3* conn, std::uint32_t size, std::uint16_t cls, std::uint16_t privileges,
                     const std::string* bytes, std::uint32_t* id) {
    // Takes the next id from the counter in the db row and advances the counter before the row is
    // inserted. Callers run this inside a transaction, so that both changes belong together.
    if (!sizeAllowed(conn, size)) return ZERR_NO_MEMORY;
    Statement next(conn, "SELECT next_object_id FROM db");
    if (next.step() != SQLITE_ROW) return ZERR_DB_CORRUPT;
    // At least 1, so zero is never given out as an id.
    std::int64_t chosen = std::max<std::int64_t>(next.integer(0), 1);
    if (chosen > 0xFFFFFFFFll) return ZERR_NO_MEMORY;
    Statement bump(conn, "UPDATE db SET next_object_id = ?1");
    bump.bind(1, chosen + 1);
    if (bump.step() != SQLITE_DONE) return ZERR_DISK;
    // Without bytes, zeroblob reserves the full size at once, which lets later writes go in place.
    Statement put(conn,
                  bytes ? "INSERT INTO object (object_id, class, privileges, bytes, refs) VALUES (?1, ?2, ?3, ?4, 0)"
                        : "INSERT INTO object (object_id, class, privileges, bytes, refs)"
                          " VALUES (?1, ?2, ?3, zeroblob(?4), 0)");
    put.bind(1, chosen).bind(2, cls).bind(3, privileges);
    if (bytes) put.bindBlob(4, bytes->data(), bytes->size());
    else put.bind(4, size);
    if (put.step() != SQLITE_DONE) return ZERR_DISK;
    *id = static_cast<std::uint32_t>(chosen);
    return 0;
}

ZSTATUS objectReadBytes(sqlite3* conn, std::uint32_t id, std::uint32_t offset, std::uint32_t length, std::string& out) {
    Statement st(conn, "SELECT substr(bytes, ?1, ?2) FROM object WHERE object_id = ?3");
    // SQL substr counts from 1, the offset from 0. A range that reaches past the end gives only
    // the bytes there are.
    st.bind(1, std::int64_t(offset) + 1).bind(2, length).bind(3, id);
    if (st.step() != SQLITE_ROW) return ZERR_NO_SUCH_OBJECT;
    out = st.blob(0);
    return 0;
}

// Writes in place through the blob handle; a write past the end grows the object first.
ZSTATUS objectWriteBytes(sqlite3* conn, std::uint32_t id, std::uint32_t offset, const void* data,
                         std::uint32_t length) {
    ObjectRow row;
    if (ZSTATUS s = objectRow(conn, id, row)) return s;
    std::uint64_t end = std::uint64_t(offset) + length;
    // A blob handle cannot change the size of a value, so growth rewrites the whole value. With 10
    // bytes stored, writing 4 at offset 20 gives 24 bytes, of which 10 to 19 are zero.
    if (end > row.size) {
        if (!sizeAllowed(conn, end)) return ZERR_NO_MEMORY;
        std::string bytes;
        if (ZSTATUS s = objectReadBytes(conn, id, 0, row.size, bytes)) return s;
        bytes.resize(end, '\0');
        // A write of no bytes may come with a null pointer, yet it still grows the object up to
        // the offset.
        if (length) std::memcpy(&bytes[offset], data, length);
        Statement st(conn, "UPDATE object SET bytes = ?1 WHERE object_id = ?2");
        st.bindBlob(1, bytes.data(), bytes.size()).bind(2, id);
        return st.step() == SQLITE_DONE ? 0 : ZERR_DISK;
    }
    if (length == 0) return 0;
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(conn, "main", "object", "bytes", id, 1, &blob) != SQLITE_OK) {
        // Closing is needed after a failed open too; on a null handle it does nothing.
        sqlite3_blob_close(blob);
        return ZERR_DISK;
    }
    int rc = sqlite3_blob_write(blob, data, static_cast<int>(length), static_cast<int>(offset));
    sqlite3_blob_close(blob);
    return rc == SQLITE_OK ? 0 : ZERR_DISK;
}

ZSTATUS objectDelete(sqlite3* conn, std::uint32_t id) {
    Statement st(conn, "DELETE FROM object WHERE object_id = ?1");
    st.bind(1, id);
    if (st.step() != SQLITE_DONE) return ZERR_DISK;
    // A DELETE that matches no row still succeeds in SQL, so the change count shows whether the
    // object existed.
    return sqlite3_changes(conn) ? 0 : ZERR_NO_SUCH_OBJECT;
}

ZTIME unixToTime(const struct timespec& ts) {
    std::int64_t sec = ts.tv_sec;
    // Rounds down for times before 1970 as well: second -1 gives day -1 and a rest of 86399, where
    // plain division would give day 0 and a negative rest.
    std::int64_t day = sec >= 0 ? sec / 86400 : -((-sec + 86399) / 86400);
    std::int64_t rest = sec - day * 86400;
    ZTIME t{};
    // 2440588 is the Julian day number of 1 January 1970.
    t.date = static_cast<std::uint32_t>(2440588 + day);
    // Hundredths of a second since midnight UTC, counted from 1, so midnight itself is 1 and not
    // 0.
    t.time = static_cast<std::uint32_t>(1 + rest * 100 + ts.tv_nsec / 10000000);
    return t;
}

// A path that ends in a slash gives an empty name, which zphItemAttachFile refuses.
std::string lastComponent(const std::string& path) {
    std::size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The items of a note with a name, in order: their item block ids and values.
struct ItemRef {
    ZBLOCKID item{};
    std::uint16_t type = 0;
    // Points into the note's memory and is not a copy, so read it before any item of the note is
    // deleted.
    const unsigned char* value = nullptr;  // type word first
    std::uint32_t size = 0;
};

// Walks the items until the first nonzero status, which also ends the list when nothing is found.
// Items whose value memory cannot be reached are left out.
std::vector<ItemRef> itemsNamed(ZNOTEHANDLE note, const char* name) {
    std::vector<ItemRef> out;
    std::uint16_t len = static_cast<std::uint16_t>(std::strlen(name));
    ItemRef r;
    ZBLOCKID value{};
    ZSTATUS s = zphItemInfo(note, name, len, &r.item, &r.type, &value, &r.size);
    while (s == 0) {
        std::uint32_t blockSize = 0;
        unsigned char* p = memoryBytes(value.pool, &blockSize);
        r.value = p && value.block <= blockSize ? p + value.block : nullptr;
        if (r.value) out.push_back(r);
        // The next call overwrites r.item, so the current id is copied first to serve as the
        // starting point.
        ZBLOCKID prev = r.item;
        s = zphItemInfoNext(note, prev, name, len, &r.item, &r.type, &value, &r.size);
    }
    return out;
}

// The attachment name stored behind a file object value.
std::string attachmentName(const ItemRef& r) {
    if (r.type != ZTYPE_OBJECT || r.size < 2u + kFileObjectLength) return {};
    // The stored length is cut to the bytes that follow the structure, so a wrong length cannot
    // read past the value. Any other type or a short value gives an empty name.
    std::uint32_t n = std::min<std::uint32_t>(u16At(r.value + 2 + 6), r.size - 2 - kFileObjectLength);
    return std::string(reinterpret_cast<const char*>(r.value + 2 + kFileObjectLength), n);
}

std::string oleStorageName(const ItemRef& r) {
    if (r.type != ZTYPE_COMPOSITE || r.size < 2u + kOleInfoLength) return {};
    // Works as in attachmentName, but here the name length stands at offset 4 of the structure and
    // the name follows after 48 bytes.
    std::uint32_t n = std::min<std::uint32_t>(u16At(r.value + 2 + 4), r.size - 2 - kOleInfoLength);
    return std::string(reinterpret_cast<const char*>(r.value + 2 + kOleInfoLength), n);
}

// The page names a paged byte array's header lists; none when it cannot be read.
std::vector<std::string> pageNames(sqlite3* conn, const ItemRef& header) {
    std::vector<std::string> names;
    std::uint32_t id = 0;
    if (!conn || !objectNamedBy(header.value, header.size, &id)) return names;
    std::string bytes;
    // The length asked for is simply larger than the header needs; substr stops at the end of the
    // object.
    if (objectReadBytes(conn, id, 0, 0x7FFFFFFF, bytes) != 0 || bytes.size() < kPagedHeaderLength) return names;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (u32At(p) != 1) return names;
    std::uint64_t pages = u32At(p + 4);
    // The count is held in 64 bits so the product cannot wrap. Three pages need 32 + 3 * 10 = 62
    // bytes; a header shorter than its own count is rejected whole.
    if (kPagedHeaderLength + pages * kPageNameLength > bytes.size()) return names;
    for (std::uint64_t i = 0; i < pages; ++i) {
        const char* slot = bytes.data() + kPagedHeaderLength + i * kPageNameLength;
        std::string name(slot, strnlen(slot, kPageNameLength));
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

}  // namespace

// Recognizes a value that names an object: the type word, a word whose low 14 bits must be zero,
// then the 32-bit id at offset 4. The id is written only when true is returned.
bool objectNamedBy(const unsigned char* value, std::uint32_t size, std::uint32_t* objectID) {
    if (!value || size < 2u + 6u || u16At(value) != ZTYPE_OBJECT || (u16At(value + 2) & 0x3FFF) != 0) return false;
    *objectID = u32At(value + 4);
    return true;
}

// Copies the object a value names into the other database and puts the new id into the value in
// place. A value that names no object, or one the source does not hold, is left unchanged and
// counts as success. It opens no transaction, so the caller must have one.
ZSTATUS objectFollowBytes(unsigned char* value, std::uint32_t size, sqlite3* from, sqlite3* to) {
    std::uint32_t id = 0;
    if (!objectNamedBy(value, size, &id)) return 0;
    ObjectRow row;
    if (objectRow(from, id, row) != 0) return 0;
    std::string bytes;
    if (ZSTATUS s = objectReadBytes(from, id, 0, row.size, bytes)) return s;
    std::uint32_t copy = 0;
    if (ZSTATUS s = objectInsert(to, row.size, row.cls, row.privileges, &bytes, &copy)) return s;
    putU32At(value + 4, copy);
    return 0;
}

ZSTATUS objectFollow(ZMEMHANDLE value, sqlite3* from, sqlite3* to) {
    std::uint32_t size = 0;
    unsigned char* p = memoryBytes(value, &size);
    std::uint32_t id = 0;
    // Checked before the transaction starts, so that values without an object cost no transaction.
    if (!objectNamedBy(p, size, &id)) return 0;
    return transaction(to, [&]() { return objectFollowBytes(p, size, from, to); });
}

// Deletes each object that no stored item names. Run it only when the items are stored: an object
// whose item exists just in memory looks unnamed here.
void objectSweep(sqlite3* conn) {
    {
        // Without objects there is nothing to sweep, and no need to read every item.
        Statement any(conn, "SELECT 1 FROM object LIMIT 1");
        if (any.step() != SQLITE_ROW) return;
    }
    std::set<std::uint32_t> named;
    Statement items(conn, "SELECT value FROM item WHERE type = 3");
    while (items.step() == SQLITE_ROW) {
        std::string v = items.blob(0);
        std::uint32_t id = 0;
        if (objectNamedBy(reinterpret_cast<const unsigned char*>(v.data()), static_cast<std::uint32_t>(v.size()), &id))
            named.insert(id);
    }
    // The ids are collected first, so no row is deleted while the query over the same table is
    // still stepping.
    std::vector<std::uint32_t> unnamed;
    Statement all(conn, "SELECT object_id FROM object");
    while (all.step() == SQLITE_ROW) {
        auto id = static_cast<std::uint32_t>(all.integer(0));
        if (!named.count(id)) unnamed.push_back(id);
    }
    if (unnamed.empty()) return;
    transaction(conn, [&]() -> ZSTATUS {
        for (std::uint32_t id : unnamed)
            if (ZSTATUS s = objectDelete(conn, id)) return s;
        return 0;
    });
}

}  // namespace zephrin

using namespace zephrin;

extern "C" {

// Each output may be null when the caller does not need it.
ZSTATUS zphObjectGetInfo(ZDBHANDLE db, uint32_t objectID, uint32_t* size, uint16_t* objClass, uint16_t* privileges) {
    ZPH_ENTER("zphObjectGetInfo");
    sqlite3* conn = nullptr;
    if (ZSTATUS s = connectionOf(db, &conn)) return s;
    ObjectRow row;
    if (ZSTATUS s = objectRow(conn, objectID, row)) return s;
    if (size) *size = row.size;
    if (objClass) *objClass = row.cls;
    if (privileges) *privileges = row.privileges;
    return 0;
}

ZSTATUS zphObjectAlloc(ZDBHANDLE db, uint32_t size, uint16_t objClass, uint16_t privileges, uint32_t* objectID) {
    ZPH_ENTER("zphObjectAlloc");
    sqlite3* conn = nullptr;
    if (ZSTATUS s = connectionOf(db, &conn)) return s;
    if (!objectID) return ZERR_BAD_ARGUMENT;
    std::uint32_t id = 0;
    ZSTATUS s = transaction(conn, [&]() { return objectInsert(conn, size, objClass, privileges, nullptr, &id); });
    // The caller's id is set only after the transaction has succeeded; on failure it keeps its old
    // value.
    if (s == 0) *objectID = id;
    return s;
}

ZSTATUS zphObjectRead(ZDBHANDLE db, uint32_t objectID, uint32_t offset, uint32_t length, ZMEMHANDLE* buffer) {
    ZPH_ENTER("zphObjectRead");
    sqlite3* conn = nullptr;
    if (ZSTATUS s = connectionOf(db, &conn)) return s;
    if (!buffer) return ZERR_BAD_ARGUMENT;
    ObjectRow row;
    if (ZSTATUS s = objectRow(conn, objectID, row)) return s;
    if (offset > row.size) return ZERR_BAD_ARGUMENT;
    // A read is shortened at the end of the object: 20 bytes at offset 90 of 100 give 10. An
    // offset equal to the size passes the check above and reads nothing.
    std::uint32_t n = std::min(length, row.size - offset);
    // Checked before the bytes are fetched, so a request too big for one memory block costs no
    // large read.
    if (n > memoryMaxBlock()) return ZERR_NO_MEMORY;
    std::string bytes;
    if (ZSTATUS s = objectReadBytes(conn, objectID, offset, n, bytes)) return s;
    ZMEMHANDLE h = memoryFromBytes(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (!h) return ZERR_NO_MEMORY;
    *buffer = h;
    return 0;
}

ZSTATUS zphObjectWrite(ZDBHANDLE db, uint32_t objectID, ZMEMHANDLE buffer, uint32_t offset, uint32_t length) {
    ZPH_ENTER("zphObjectWrite");
    sqlite3* conn = nullptr;
    if (ZSTATUS s = connectionOf(db, &conn)) return s;
    std::uint32_t size = 0;
    const unsigned char* p = memoryBytes(buffer, &size);
    // A buffer that cannot be read is accepted for a length of zero, as nothing is taken from it.
    if (!p && length) return ZERR_BAD_HANDLE;
    // The sum is formed in 64 bits, as offset plus length could wrap in 32 and pass for a small
    // end.
    if (length > size || std::uint64_t(offset) + length > 0xFFFFFFFFu) return ZERR_BAD_ARGUMENT;
    return transaction(conn, [&]() { return objectWriteBytes(conn, objectID, offset, p, length); });
}

ZSTATUS zphObjectFree(ZDBHANDLE db, uint32_t objectID) {
    ZPH_ENTER("zphObjectFree");
    sqlite3* conn = nullptr;
    if (ZSTATUS s = connectionOf(db, &conn)) return s;
    return transaction(conn, [&]() { return objectDelete(conn, objectID); });
}

// Copies the file into a new object, then appends an item that names it. The two steps are
// separate: the object is committed before the item exists, so a failed append has to remove it
// again.
ZSTATUS zphItemAttachFile(ZNOTEHANDLE note, const char* itemName, uint16_t nameLen, const char* localPath,
                          const char* attachName, uint16_t flags) {
    ZPH_ENTER("zphItemAttachFile");
    sqlite3* conn = noteConnection(note);
    if (!conn) return ZERR_BAD_HANDLE;
    if (!itemName || !localPath || !*localPath) return ZERR_BAD_ARGUMENT;
    std::string name = attachName && *attachName ? attachName : lastComponent(localPath);
    if (name.empty()) return ZERR_BAD_ARGUMENT;
    // Room for the structure, the type word and one padding byte within 65535, so the longest name
    // has 65496 bytes.
    if (name.size() + kFileObjectLength + 3 > 65535) return ZERR_ITEM_TOO_LARGE;
    // Only a regular file: a FIFO or device would block or never end.
    int fd = ::open(localPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? failWith(ZERR_DB_NOT_FOUND, "no file " + std::string(localPath)) : ZERR_BAD_ARGUMENT;
    struct stat st {};
    // Asks the open descriptor and not the path, so the check holds for the very file that is read
    // below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ZERR_BAD_ARGUMENT;
    }
    if (static_cast<std::uint64_t>(st.st_size) > 0xFFFFFFFFu) {
        ::close(fd);
        return ZERR_ITEM_TOO_LARGE;
    }
    auto size = static_cast<std::uint32_t>(st.st_size);
    std::uint32_t id = 0;
    ZSTATUS s = transaction(conn, [&]() -> ZSTATUS {
        // The object gets its full size up front, so no chunk makes objectWriteBytes take its slow
        // path of rewriting the whole value.
        if (ZSTATUS e = objectInsert(conn, size, 0, 0, nullptr, &id)) return e;
        std::vector<char> chunk(std::min(size, kChunk));
        std::uint32_t done = 0;
        while (done < size) {
            std::uint32_t want = std::min<std::uint32_t>(size - done, kChunk);
            ssize_t got = ::pread(fd, chunk.data(), want, done);
            if (got < 0 && errno == EINTR) continue;
            // Zero bytes before the expected end mean that the file shrank meanwhile. That fails
            // the copy; otherwise the loop would never finish.
            if (got <= 0) return ZERR_DISK;
            if (ZSTATUS e = objectWriteBytes(conn, id, done, chunk.data(), static_cast<std::uint32_t>(got))) return e;
            done += static_cast<std::uint32_t>(got);
        }
        return 0;
    });
    ::close(fd);
    if (s) return s;
    // The value is built without its type word, which zphItemAppend gets as an argument. The id
    // put at offset 2 here is therefore the one objectNamedBy reads at offset 4.
    std::string value(kFileObjectLength, '\0');
    auto* p = reinterpret_cast<unsigned char*>(&value[0]);
    putU32At(p + 2, id);
    p[6] = static_cast<unsigned char>(name.size());
    p[7] = static_cast<unsigned char>(name.size() >> 8);
    p[14] = (flags & 0x1000) ? 0x02 : 0x00;
    putU32At(p + 16, size);
    ZTIME created = unixToTime(st.st_ctim), modified = unixToTime(st.st_mtim);
    std::memcpy(p + 20, &created, sizeof created);
    std::memcpy(p + 28, &modified, sizeof modified);
    value += name;
    // Pads the value to an even length. The name length stored above leaves the padding out, so
    // attachmentName does not return it.
    if (value.size() % 2) value += '\0';
    s = zphItemAppend(note, ZITEM_SIGN | ZITEM_SEAL | ZITEM_SUMMARY, itemName, nameLen, ZTYPE_OBJECT, value.data(),
                      static_cast<std::uint32_t>(value.size()));
    // No item names the object now, so it is removed. The caller still gets the status of the
    // append, not of this cleanup.
    if (s) transaction(conn, [&]() { return objectDelete(conn, id); });
    return s;
}

ZSTATUS zphItemDetach(ZNOTEHANDLE note, ZBLOCKID item) {
    ZPH_ENTER("zphItemDetach");
    std::uint16_t type = 0;
    if (ZSTATUS s = zphItemQuery(note, item, nullptr, 0, nullptr, nullptr, &type, nullptr, nullptr)) return s;
    if (type != ZTYPE_OBJECT) return ZERR_BAD_ARGUMENT;
    // The object stays until the file closes: the stored note may still name it.
    return zphItemDelete(note, item);
}

// Writes the attached object to a new file. After the file is created, each failure removes it
// again and is reported as a disk error, so no partial file stays behind.
ZSTATUS zphItemExtractFile(ZNOTEHANDLE note, ZBLOCKID item, const char* path) {
    ZPH_ENTER("zphItemExtractFile");
    if (!path || !*path) return ZERR_BAD_ARGUMENT;
    sqlite3* conn = noteConnection(note);
    if (!conn) return ZERR_BAD_HANDLE;
    ZBLOCKID value{};
    std::uint32_t valueLen = 0;
    std::uint16_t type = 0;
    if (ZSTATUS s = zphItemQuery(note, item, nullptr, 0, nullptr, nullptr, &type, &value, &valueLen)) return s;
    std::uint32_t blockSize = 0;
    const unsigned char* p = memoryBytes(value.pool, &blockSize);
    std::uint32_t id = 0;
    if (!p || valueLen < 2u + kFileObjectLength || !objectNamedBy(p + value.block, valueLen, &id))
        return ZERR_BAD_ARGUMENT;
    ObjectRow row;
    if (ZSTATUS s = objectRow(conn, id, row)) return s;
    // The size recorded in the item and that of the object may differ; the smaller one keeps the
    // copy within both.
    std::uint32_t total = std::min(u32At(p + value.block + 2 + 16), row.size);
    // An existing path or a symbolic link is refused, so the unlink further down only meets a file
    // created here. Only the owner may read and write it.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return ZERR_DISK;
    ZSTATUS s = 0;
    for (std::uint32_t done = 0; done < total && s == 0;) {
        std::string bytes;
        s = objectReadBytes(conn, id, done, std::min<std::uint32_t>(total - done, kChunk), bytes);
        std::size_t at = 0;
        while (s == 0 && at < bytes.size()) {
            // write may take fewer bytes than offered, so the loop goes on from where it stopped;
            // an interrupted call is repeated.
            ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) s = ZERR_DISK;
            else at += static_cast<std::size_t>(put);
        }
        // An empty read before the total is reached would leave done unchanged and loop forever.
        if (s == 0 && bytes.empty()) s = ZERR_DISK;
        done += static_cast<std::uint32_t>(bytes.size());
    }
    // A delayed write error may show only at close, so its result counts as well.
    if (::close(fd) != 0 && s == 0) s = ZERR_DISK;
    if (s) {
        ::unlink(path);
        return ZERR_DISK;
    }
    return 0;
}

// Deletes the first info item for the storage and, if withStorage is set, the file items holding
// its pages and header. The items are all chosen before the first delete, because names are read
// through pointers into the note's memory.
ZSTATUS zphOLEObjectDelete(ZNOTEHANDLE note, const char* storageName, uint16_t withStorage, const void*, uint16_t) {
    ZPH_ENTER("zphOLEObjectDelete");
    if (!storageName) return ZERR_BAD_ARGUMENT;
    std::vector<ItemRef> infos = itemsNamed(note, kOleInfoItem);
    auto info =
        std::find_if(infos.begin(), infos.end(), [&](const ItemRef& r) { return oleStorageName(r) == storageName; });
    if (info == infos.end()) return ZERR_ITEM_NOT_FOUND;
    std::vector<ZBLOCKID> doomed{info->item};
    if (withStorage) {
        std::vector<ItemRef> files = itemsNamed(note, kFileItem);
        auto header = std::find_if(files.begin(), files.end(),
                                   [&](const ItemRef& r) { return attachmentName(r) == storageName; });
        if (header != files.end()) {
            for (const std::string& page : pageNames(noteConnection(note), *header)) {
                // Takes the first file item of that name whose pool is not on the list yet, so a
                // page name listed twice does not put the same item there twice.
                auto it = std::find_if(files.begin(), files.end(), [&](const ItemRef& r) {
                    return attachmentName(r) == page &&
                           std::none_of(doomed.begin(), doomed.end(),
                                        [&](const ZBLOCKID& d) { return d.pool == r.item.pool; });
                });
                if (it != files.end()) doomed.push_back(it->item);
            }
            // The header goes after its pages, as it is what lists them.
            doomed.push_back(header->item);
        }
    }
    // Stops at the first failure; items deleted before it stay deleted.
    for (const ZBLOCKID& item : doomed)
        if (ZSTATUS s = zphItemDelete(note, item)) return s;
    return 0;
}

}  // extern "C"
