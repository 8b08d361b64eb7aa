#pragma once
// The database store shared by the stand-in's sources: open database files (one SQLite
// connection per file and process), the handles that name them, and the ACL record.

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zephrin/internal.h"

namespace zephrin {

// One open database file; shared by every handle (and, later, note) of the process.
struct DbFile {
    std::string path;  // absolute file path
    sqlite3* conn = nullptr;
    int lockFd = -1;        // flock held while the file is open in this process
    bool writable = false;  // false: opened read-only, nothing is written to it
    // Access times of the notes opened since the file was opened: written in one
    // transaction when it closes, so that reading notes writes nothing meanwhile.
    std::map<std::uint32_t, ZTIME> accessed;
    // What other parts keep while the file is open (the collection engine's indexes).
    std::map<std::string, std::shared_ptr<void>> kept;
    // The design notes by name, once a lookup has made it (design.h), and the notes
    // written since it was brought up to date; the process holds the file alone, so
    // these are all the changes.
    std::shared_ptr<void> designNames;
    std::vector<std::uint32_t> namesWritten;
    ~DbFile();
};

// A note of the file was written or deleted: the index of design names reads it again.
inline void noteWritten(DbFile& file, std::uint32_t noteId) {
    if (!file.designNames) return;
    if (file.namesWritten.size() >= 65536) {  // made anew at the next lookup instead
        file.designNames.reset();
        file.namesWritten.clear();
        return;
    }
    file.namesWritten.push_back(noteId);
}

struct Database : Object {
    std::shared_ptr<DbFile> file;  // null for a directory (mode 2)
    std::string netPath;           // as the caller named it
    std::string server;            // server part, empty for local
    std::string directory;         // the server's data directory
    std::uint32_t options = 0;
    std::string user;  // canonical name the handle acts for
};

Database* databaseGet(ZDBHANDLE h);

// The access time of a note as this process last opened it, else the stored one.
inline void accessedOf(const DbFile& file, std::uint32_t noteId, ZTIME& stored) {
    auto it = file.accessed.find(noteId);
    if (it != file.accessed.end()) stored = it->second;
}

// A statement with bound values. Prepared statements stay with their connection and
// are handed out again for the same text; at the end of its scope one is reset.
class Statement {
public:
    Statement(sqlite3* conn, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return stmt_ != nullptr; }
    Statement& bind(int i, std::int64_t v);
    Statement& bind(int i, const std::string& text);
    Statement& bindBlob(int i, const void* p, std::size_t n);
    // Not copied: the bytes must stay in place until the statement's scope ends.
    Statement& bindInPlace(int i, const void* p, std::size_t n);
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step();
    std::int64_t integer(int col) const;
    std::string text(int col) const;
    std::string blob(int col) const;
    // The column's bytes in place, good until the next step or the end of the statement.
    std::string_view bytes(int col) const;

private:
    sqlite3* conn_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    // Where the statement goes back to, found when it was handed out; good while no
    // connection's statements were released since (generation_).
    std::vector<sqlite3_stmt*>* home_ = nullptr;
    std::uint64_t generation_ = 0;
};

// Finalises the statements kept for a connection; called before it closes.
void statementsRelease(sqlite3* conn);

// Runs fn inside one transaction; any failure (or an injected "zphStoreWrite") rolls
// back and gives ZERR_DISK unless fn returned its own status.
template <typename Fn>
ZSTATUS transaction(sqlite3* conn, Fn fn);

// Updates made without commit join one write transaction that the connection keeps
// open, each in a savepoint of its own: a failed update rolls back only itself. The open
// transaction is committed (not flushed to the disk; the write-ahead log keeps the file
// whole) before any other write begins, at zphDbMakeDurable (flushed) and at close. A
// process that ends without either loses those updates together, never a part of one.
template <typename Fn>
ZSTATUS joinOpenWrite(sqlite3* conn, Fn fn);

ZSTATUS openWriteEnter(sqlite3* conn);
ZSTATUS openWriteLeave(sqlite3* conn, ZSTATUS s);
// Commits the connection's open transaction, if any; ZERR_DISK if it is lost.
ZSTATUS commitOpenWrite(sqlite3* conn);

// Note reads share one read transaction, kept until the next write or the close: each
// statement would otherwise begin one of its own and check the file again. Safe because
// the process holds the file alone.
void readHold(sqlite3* conn);
void readRelease(sqlite3* conn);

ZSTATUS beginWrite(sqlite3* conn);
ZSTATUS commitWrite(sqlite3* conn);
void rollbackWrite(sqlite3* conn);

template <typename Fn>
ZSTATUS transaction(sqlite3* conn, Fn fn) {
    if (ZSTATUS s = beginWrite(conn)) return s;
    ZSTATUS s = fn();
    if (s) {
        rollbackWrite(conn);
        return s;
    }
    return commitWrite(conn);
}

template <typename Fn>
ZSTATUS joinOpenWrite(sqlite3* conn, Fn fn) {
    if (ZSTATUS s = openWriteEnter(conn)) return s;
    return openWriteLeave(conn, fn());
}

// The ACL record kept in an ACL memory block and, serialised, in the database file.
struct AclEntry {
    std::string name;
    std::uint16_t level = 0;
    std::uint16_t flags = 0;
    std::uint8_t privileges[10] = {};
};

struct AclRecord {
    std::vector<AclEntry> entries;  // the default entry first
    std::string slots[80];
    std::string adminServer;
    std::uint32_t flags = 0;
    std::vector<std::string> history;  // newest first
};

AclRecord aclDefault();
std::string aclSerialize(const AclRecord& acl);
bool aclParse(const std::string& bytes, AclRecord& acl);
// The level the record gives the names (first match of an entry, else the default entry).
std::uint16_t aclLevelFor(const AclRecord& acl, const std::vector<std::string>& names);
// The canonical name, its abbreviation, wildcards and groups of a user.
std::vector<std::string> namesOf(const std::string& user);

std::string randomBytes(std::size_t n);
ZTIME nowTime();

}  // namespace zephrin
