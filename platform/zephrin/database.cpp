// The database store: one SQLite file per database, reached only through these calls.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>

#include "platform/zephrin/objects.h"
#include "platform/zephrin/store.h"

namespace zephrin {

// ---- Statements and transactions ---------------------------------------------------

namespace {

// Lets StatementPool be searched with a string_view: is_transparent, together with
// std::equal_to<>, makes find accept the view without building a std::string first. A stored
// std::string key and a view of the same characters hash alike, because both go through this one
// operator.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Free prepared statements per connection and text.
using StatementPool = std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>>;

// One pool per connection, added on the connection's first statement and erased by
// statementsRelease. Callers hold statementMutex while they touch the map.
std::map<sqlite3*, StatementPool>& statementPools() {
    static auto* pools = new std::map<sqlite3*, StatementPool>;  // never destroyed: see below
    return *pools;
}

// Guards the pools and poolGeneration, not the running of statements. The constructor gives it up
// before sqlite3_prepare_v2, so that compiling a long text on one connection does not hold up the
// others.
std::mutex& statementMutex() {
    static auto* m = new std::mutex;
    return *m;
}

// Bumped whenever a connection's statements are released, which frees their pool.
std::uint64_t poolGeneration = 0;

// The free statements of that text on the connection (the key copied only on its first use).
std::vector<sqlite3_stmt*>& freeStatements(sqlite3* conn, std::string_view sql) {
    // The returned reference stays good while other texts and connections are added, since
    // std::map and std::unordered_map leave their elements in place when they grow. This is what
    // allows a Statement to remember the list in home_; erasing the pool ends it.
    StatementPool& pool = statementPools()[conn];
    auto it = pool.find(sql);
    if (it == pool.end()) it = pool.emplace(std::string(sql), std::vector<sqlite3_stmt*>()).first;
    return it->second;
}

}  // namespace

// The process-wide tables below are never destroyed: the handle table closes the databases
// left open when the process ends, after every destructor that could run before it.

Statement::Statement(sqlite3* conn, const char* sql) : conn_(conn) {
    {
        std::lock_guard<std::mutex> g(statementMutex());
        if (!conn) return;
        // home_ spares the destructor a second lookup, and generation_ tells it whether home_ may
        // still be used. Both are taken under the same lock, so they describe the same state of
        // the pools.
        home_ = &freeStatements(conn, sql);
        generation_ = poolGeneration;
        if (!home_->empty()) {
            // The statement leaves the list while in use, so a nested use of the same text on this
            // connection gets its own copy instead of resetting the one its caller is still
            // stepping through.
            stmt_ = home_->back();
            home_->pop_back();
            return;
        }
    }
    // A text that does not compile leaves stmt_ null. The object can still be used: the bind calls
    // then do nothing and step returns SQLITE_ERROR, so callers may check the result of step
    // alone.
    if (sqlite3_prepare_v2(conn, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() {
    if (!stmt_) return;
    // Reset ends the run, which would otherwise keep its read of the database open while the
    // statement waits in the pool. Clearing the bindings drops the copied values and, after
    // bindInPlace, the pointers into memory that the caller may free next.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    std::lock_guard<std::mutex> g(statementMutex());
    // A statement of a text with several copies in use at once keeps a few of them.
    std::vector<sqlite3_stmt*>* free =
        generation_ == poolGeneration ? home_ : &freeStatements(conn_, sqlite3_sql(stmt_));
    // At most four free copies are kept per text. If five statements of one text are alive at
    // once, the last of them to end finds four in the list and is finalized.
    if (free->size() < 4) free->push_back(stmt_);
    else sqlite3_finalize(stmt_);
}

// Must run before sqlite3_close_v2 on the connection, since free statements would keep it half
// open. It finalizes what lies in the pool; a statement still in use at that moment is not in any
// list and is not reached here.
void statementsRelease(sqlite3* conn) {
    std::lock_guard<std::mutex> g(statementMutex());
    // One counter serves all connections, so releasing one makes the live statements of the others
    // look their list up again by text. That costs them a lookup, whereas following a home_ into
    // an erased pool would touch freed memory.
    ++poolGeneration;
    auto pool = statementPools().find(conn);
    if (pool == statementPools().end()) return;
    for (auto& [sql, free] : pool->second)
        for (sqlite3_stmt* st : free) sqlite3_finalize(st);
    statementPools().erase(pool);
}

Statement& Statement::bind(int i, std::int64_t v) {
    if (stmt_) sqlite3_bind_int64(stmt_, i, v);
    return *this;
}

Statement& Statement::bind(int i, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so a temporary string may be
    // passed. The explicit length keeps NUL characters inside the text.
    if (stmt_) sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindBlob(int i, const void* p, std::size_t n) {
    // With a length of zero the data pointer may be null, and SQLite binds a null pointer as NULL,
    // which the NOT NULL columns of the schema refuse. A non-null pointer with length zero binds
    // an empty blob instead.
    if (stmt_) sqlite3_bind_blob(stmt_, i, n ? p : "", static_cast<int>(n), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindInPlace(int i, const void* p, std::size_t n) {
    // SQLITE_STATIC hands SQLite the caller's pointer without a copy, which saves memory for large
    // values. The bytes must stay unchanged and allocated until the statement has run and is
    // destroyed or bound again.
    if (stmt_) sqlite3_bind_blob(stmt_, i, n ? p : "", static_cast<int>(n), SQLITE_STATIC);
    return *this;
}

namespace {
// Counts calls of step, not statements: a query that yields three rows and is stepped to its end
// adds four. Work done through exec is not included. Relaxed order is enough, since no other data
// depends on the number.
std::atomic<std::uint64_t> statementsRun{0};
}  // namespace

int Statement::step() {
    statementsRun.fetch_add(1, std::memory_order_relaxed);
    return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR;
}

// The column readers are valid only after step returned SQLITE_ROW, and for the row it stands on.
// They do not test stmt_, so a caller checks the result of step first.
std::int64_t Statement::integer(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string Statement::text(int col) const {
    // The text is fetched before its length on purpose: sqlite3_column_text may convert the value,
    // and sqlite3_column_bytes then gives the size of the converted form. Building the string with
    // that size keeps embedded NULs; a NULL column gives an empty string.
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
}

std::string Statement::blob(int col) const { return std::string(bytes(col)); }

// A view into memory owned by SQLite, gone at the next step, at the reset in the destructor or
// when the column is converted to another type. Use blob for bytes that must last longer. NULL and
// an empty blob both give an empty view.
std::string_view Statement::bytes(int col) const {
    const void* b = sqlite3_column_blob(stmt_, col);
    return b ? std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string_view();
}

namespace {

// For texts that are not worth keeping prepared and for texts of several statements, such as
// kSchema: Statement compiles no more than the first statement of its text, while sqlite3_exec
// runs them all.
bool exec(sqlite3* conn, const char* sql) { return sqlite3_exec(conn, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// One statement through the kept ones.
bool run(sqlite3* conn, const char* sql) {
    // Success means SQLITE_DONE on the first step, so this suits statements that return no rows.
    // One that yields a row counts as failed here even though it ran.
    Statement st(conn, sql);
    return st.step() == SQLITE_DONE;
}

// The connections with a transaction open for updates made without commit; true once
// SQLite rolled it back on its own (a full disk, say), so that the loss is reported.
std::map<sqlite3*, bool>& openWrites() {
    static auto* open = new std::map<sqlite3*, bool>;
    return *open;
}

// The connections holding a read transaction that the reads between two writes share.
std::set<sqlite3*>& heldReads() {
    static auto* held = new std::set<sqlite3*>;
    return *held;
}

// Closes a connection with the statements kept for it.
void closeConnection(sqlite3* conn) {
    // The order matters. readRelease runs a COMMIT through the pool and puts that statement back,
    // so the pool is released after it. The openWrites entry is dropped because a later connection
    // may get the same address and would inherit the state.
    readRelease(conn);
    openWrites().erase(conn);
    statementsRelease(conn);
    sqlite3_close_v2(conn);
}

}  // namespace

namespace {

// A database opened read-only (its file or folder is) takes no write.
bool openedReadOnly(sqlite3* conn) { return sqlite3_db_readonly(conn, "main") == 1; }

int synchronousLevel(sqlite3* conn) {
    Statement st(conn, "PRAGMA synchronous");
    return st.step() == SQLITE_ROW ? static_cast<int>(st.integer(0)) : 2;
}

void setSynchronousLevel(sqlite3* conn, int level) {
    exec(conn, ("PRAGMA synchronous=" + std::to_string(level)).c_str());
}

void noteLost(sqlite3* conn) {
    auto it = openWrites().find(conn);
    // SQLite turns autocommit back on when it ends a transaction by itself. Autocommit on while
    // the entry still exists therefore means that the earlier updates held in that transaction are
    // gone.
    if (it != openWrites().end() && sqlite3_get_autocommit(conn)) it->second = true;
}

}  // namespace

void readHold(sqlite3* conn) {
    // Not beside updates made without commit: were theirs rolled back by SQLite, a new
    // transaction would hide the loss from the next update.
    if (!sqlite3_get_autocommit(conn) || openWrites().count(conn)) return;
    // A plain BEGIN takes no lock yet; the snapshot starts with the first read after it. If it
    // fails nothing is recorded, and each read simply runs on its own.
    if (run(conn, "BEGIN")) heldReads().insert(conn);
}

void readRelease(sqlite3* conn) {
    // Does nothing for a connection without a held read, so the write paths may call it freely.
    // They have to, because SQLite refuses a BEGIN inside a transaction that is already open.
    auto it = heldReads().find(conn);
    if (it == heldReads().end()) return;
    heldReads().erase(it);
    // Ended already where SQLite rolled it back after a failed read.
    if (!sqlite3_get_autocommit(conn)) run(conn, "COMMIT");
}

// The page cache a connection reads with, and the larger one a transaction of updates
// without commit writes with: a long one (an import) that outgrows the small cache spills
// the same pages to the log again and again.
constexpr const char* kReadCache = "PRAGMA cache_size=-512";
constexpr const char* kWriteCache = "PRAGMA cache_size=-16384";

ZSTATUS commitOpenWrite(sqlite3* conn) {
    auto it = openWrites().find(conn);
    // No open transaction counts as success, which lets beginWrite and the DbFile destructor call
    // this without asking first.
    if (it == openWrites().end()) return 0;
    bool lost = it->second;
    // The entry goes before the outcome is known. Whether the commit works or not, the next update
    // without commit finds no entry and opens a new transaction.
    openWrites().erase(it);
    // A destructor puts the small cache back, so that the return for a lost transaction and the
    // normal end both restore it.
    struct ReadCache {
        sqlite3* conn;
        ~ReadCache() { exec(conn, kReadCache); }
    } readCache{conn};
    // There is nothing left to commit. The loss is reported once here, to whichever call comes
    // first after it, since the entry is already erased.
    if (lost) return ZERR_DISK;
    // Not flushed, like the updates it holds: the next flushed commit syncs them too.
    int level = synchronousLevel(conn);
    if (level > 1) setSynchronousLevel(conn, 1);
    bool ok = run(conn, "COMMIT");
    // A failed COMMIT can leave the transaction open. Without the rollback the next BEGIN on this
    // connection would fail as well.
    if (!ok) rollbackWrite(conn);
    if (level > 1) setSynchronousLevel(conn, level);
    return ok ? 0 : ZERR_DISK;
}

// Starts one update made without commit. The first call opens the shared transaction, later calls
// join it, and each puts its own savepoint around its changes so that openWriteLeave can undo that
// update alone. After a zero status the caller must finish with openWriteLeave.
ZSTATUS openWriteEnter(sqlite3* conn) {
    auto it = openWrites().find(conn);
    if (it != openWrites().end() && (it->second || sqlite3_get_autocommit(conn))) {
        it->second = true;
        return commitOpenWrite(conn);  // reports the loss, and a later update starts afresh
    }
    if (it == openWrites().end()) {
        if (openedReadOnly(conn)) return ZERR_ACCESS_DENIED;
        readRelease(conn);
        // IMMEDIATE takes the write lock now. With a plain BEGIN the lock would be asked for at
        // the first change, and a conflict would show up in the middle of the update.
        if (!run(conn, "BEGIN IMMEDIATE")) return ZERR_DISK;
        openWrites()[conn] = false;
        exec(conn, kWriteCache);
    }
    if (run(conn, "SAVEPOINT zph_update")) return 0;
    noteLost(conn);
    return ZERR_DISK;
}

// Ends the update begun by openWriteEnter, given the status of the work in between. Success
// releases the savepoint into the open transaction, without a COMMIT. A failure takes back this
// update and keeps the earlier ones, which still wait for commitOpenWrite.
ZSTATUS openWriteLeave(sqlite3* conn, ZSTATUS s) {
    if (!s) s = injected("zphStoreWrite");
    if (!s && run(conn, "RELEASE zph_update")) return 0;
    noteLost(conn);
    // With autocommit on the whole transaction is gone, and the savepoint with it, so there is
    // nothing to roll back to. noteLost has recorded that just before.
    if (!sqlite3_get_autocommit(conn)) {
        run(conn, "ROLLBACK TO zph_update");
        // ROLLBACK TO undoes the changes but leaves the savepoint on the stack. The RELEASE takes
        // it off, so that failed updates do not pile up savepoints in a long transaction.
        run(conn, "RELEASE zph_update");
    }
    return s ? s : ZERR_DISK;
}

// Opens a transaction that commitWrite or rollbackWrite ends. Updates waiting without commit are
// committed first, because SQLite does not nest BEGIN; if they turn out to be lost, that status is
// returned and the new write is not started.
ZSTATUS beginWrite(sqlite3* conn) {
    if (ZSTATUS s = commitOpenWrite(conn)) return s;
    if (openedReadOnly(conn)) return ZERR_ACCESS_DENIED;
    readRelease(conn);
    return run(conn, "BEGIN IMMEDIATE") ? 0 : ZERR_DISK;
}

ZSTATUS commitWrite(sqlite3* conn) {
    // An injected failure must leave what a real one leaves, so it rolls back too: after
    // commitWrite no transaction is open, whatever the result.
    if (ZSTATUS s = injected("zphStoreWrite")) {
        rollbackWrite(conn);
        return s;
    }
    if (!run(conn, "COMMIT")) {
        rollbackWrite(conn);
        return ZERR_DISK;
    }
    return 0;
}

// The result is ignored on purpose: where SQLite has already ended the transaction, ROLLBACK fails
// and there is nothing left to undo.
void rollbackWrite(sqlite3* conn) { run(conn, "ROLLBACK"); }

// ---- Small helpers ---------------------------------------------------------------------

std::string randomBytes(std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so each
        // round asks for the rest, starting behind the bytes already received.
        ssize_t r = ::getrandom(&out[got], n - got, 0);
        if (r <= 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    return out;
}

ZTIME nowTime() {
    ZTIME t{};
    zphTimeNow(&t);
    return t;
}

// ---- ACL record ------------------------------------------------------------------------

namespace {

// Low byte first, independent of the machine's byte order: 0x0E01 is written as 01 0E.
void putU16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// Low half first, so that 0x00012345 becomes 45 23 01 00. Reader::u32 relies on the same order.
void putU32(std::string& out, std::uint32_t v) {
    putU16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    putU16(out, static_cast<std::uint16_t>(v >> 16));
}

// The byte length in two bytes, then the text without a terminator: "ab" becomes 02 00 61 62.
void putText(std::string& out, const std::string& s) {
    putU16(out, static_cast<std::uint16_t>(s.size()));
    out += s;
}

// Reads back what putU16, putU32 and putText wrote. A read past the end returns zero or an empty
// value, clears ok and does not move at; ok is never set again, so a caller may do a run of reads
// and test it once at the end. The string is held by reference and must outlive the reader.
struct Reader {
    const std::string& s;
    std::size_t at = 0;
    bool ok = true;
    std::uint16_t u16() {
        if (at + 2 > s.size()) {
            ok = false;
            return 0;
        }
        std::uint16_t v =
            static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
        at += 2;
        return v;
    }
    std::uint32_t u32() {
        // The low half is read in a statement of its own. Both halves in one expression could be
        // evaluated in either order, and each read moves at.
        std::uint32_t lo = u16();
        return lo | static_cast<std::uint32_t>(u16()) << 16;
    }
    std::string text() {
        std::size_t n = u16();
        if (at + n > s.size()) {
            ok = false;
            return {};
        }
        std::string t = s.substr(at, n);
        at += n;
        return t;
    }
    void bytes(std::uint8_t* out, std::size_t n) {
        if (at + n > s.size()) {
            ok = false;
            return;
        }
        // Reached only when all n bytes are present, so out is either filled completely or left as
        // it was.
        std::memcpy(out, s.data() + at, n);
        at += n;
    }
};

// The four letters that open a record. The array also has a terminating NUL, which is why the code
// passes the length 4 explicitly.
constexpr char kAclMagic[] = "ZACL";

// Name comparison for ACL entries and servers, ignoring letter case. Lookups, duplicate checks and
// aclChanges share it, so two names that differ only in case count as one throughout.
bool sameName(const std::string& a, const std::string& b) {
    return zphCompare(a.data(), static_cast<uint16_t>(a.size()), b.data(), static_cast<uint16_t>(b.size()),
                      ZCMP_IGNORE_CASE, nullptr) == 0;
}

}  // namespace

// A record with a single entry at level 6. It takes position 0, which aclLevelFor uses for users
// without an entry of their own and which zphAclUpdateEntry reaches through a null name.
AclRecord aclDefault() {
    AclRecord acl;
    AclEntry def;
    char name[64];
    zphGetText(0, ZTEXT_DEFAULT_ACL_ENTRY, name, sizeof name);
    def.name = name;
    def.level = 6;
    acl.entries.push_back(def);
    return acl;
}

std::string aclSerialize(const AclRecord& acl) {
    // Layout: magic, version 1, entry count, entries, slots, admin server, flags, history count,
    // history lines. The slots carry no count, so writer and reader must agree on their number.
    // aclParse reads the same order; a change to one needs the other and a new version number, or
    // stored records are misread.
    std::string out(kAclMagic, 4);
    putU16(out, 1);
    putU16(out, static_cast<std::uint16_t>(acl.entries.size()));
    for (const AclEntry& e : acl.entries) {
        putText(out, e.name);
        putU16(out, e.level);
        putU16(out, e.flags);
        out.append(reinterpret_cast<const char*>(e.privileges), sizeof e.privileges);
    }
    for (const std::string& slot : acl.slots) putText(out, slot);
    putText(out, acl.adminServer);
    putU32(out, acl.flags);
    putU16(out, static_cast<std::uint16_t>(acl.history.size()));
    for (const std::string& line : acl.history) putText(out, line);
    return out;
}

bool aclParse(const std::string& bytes, AclRecord& acl) {
    // Six bytes are the magic and the version. A shorter or foreign block is turned away here, so
    // aclOf can be handed any memory block.
    if (bytes.size() < 6 || bytes.compare(0, 4, kAclMagic, 4) != 0) return false;
    Reader r{bytes, 4};
    if (r.u16() != 1) return false;
    // Parsing fills a local record that is moved to the caller at the very end. On failure the
    // caller's record keeps what it held.
    AclRecord out;
    std::uint16_t n = r.u16();
    // Testing r.ok in the loop matters for damaged data: a count of 65535 in a short block ends at
    // the first failed read instead of adding tens of thousands of empty entries.
    for (std::uint16_t i = 0; i < n && r.ok; ++i) {
        AclEntry e;
        e.name = r.text();
        e.level = r.u16();
        e.flags = r.u16();
        r.bytes(e.privileges, sizeof e.privileges);
        out.entries.push_back(e);
    }
    for (std::string& slot : out.slots) slot = r.text();
    out.adminServer = r.text();
    out.flags = r.u32();
    std::uint16_t lines = r.u16();
    for (std::uint16_t i = 0; i < lines && r.ok; ++i) out.history.push_back(r.text());
    // A record without entries is refused because entry 0 stands for everyone not listed, and
    // zphAclUpdateEntry takes its address without a further check.
    if (!r.ok || out.entries.empty()) return false;
    acl = std::move(out);
    return true;
}

std::uint16_t aclLevelFor(const AclRecord& acl, const std::vector<std::string>& names) {
    // The order of the entries decides, not the order of names and not the highest level. With
    // entry 0 at 6, then A at 3 and B at 5, the names {B, A} give 3, because A is the first entry
    // to match. Without a match the level of entry 0 applies.
    for (std::size_t i = 1; i < acl.entries.size(); ++i)
        for (const std::string& n : names)
            if (sameName(acl.entries[i].name, n)) return acl.entries[i].level;
    return acl.entries.empty() ? 0 : acl.entries[0].level;
}

std::vector<std::string> namesOf(const std::string& user) {
    std::vector<std::string> names;
    ZMEMHANDLE h = 0;
    // The names under which a user may appear in an ACL, as zphNamesListBuild gives them. If no
    // list can be built the result is empty, and aclLevelFor then falls back to entry 0.
    if (zphNamesListBuild(user.c_str(), &h) != 0) return names;
    std::uint32_t size = 0;
    const unsigned char* bytes = memoryBytes(h, &size);
    if (bytes && size >= sizeof(ZNAMES_LIST)) {
        // The head is copied out rather than read through a cast pointer, so the block needs no
        // particular alignment.
        ZNAMES_LIST head{};
        std::memcpy(&head, bytes, sizeof head);
        std::size_t at = sizeof head;
        // The names follow the head one after another, each ended by a NUL. Both the count and the
        // block size bound the loop, and strnlen stops at the end of the block even where the last
        // NUL is absent. A name of 5 characters moves at by 6.
        for (std::uint16_t i = 0; i < head.count && at < size; ++i) {
            std::size_t len = strnlen(reinterpret_cast<const char*>(bytes + at), size - at);
            names.emplace_back(reinterpret_cast<const char*>(bytes + at), len);
            at += len + 1;
        }
    }
    zphMemFree(h);
    return names;
}

// ---- Files -------------------------------------------------------------------------------

DbFile::~DbFile() {
    kept.clear();
    // conn is null when shareFile gave up before the file was opened, and then only the lock
    // remains to be closed.
    if (conn) {
        // Updates made without commit are kept; then the access times, not a store of the
        // caller's: no injected failure stands for them.
        commitOpenWrite(conn);
        if (writable && !accessed.empty() && beginWrite(conn) == 0) {
            bool ok = true;
            for (const auto& [id, when] : accessed) {
                // Built anew for each note, yet compiled once: the destructor returns the
                // statement to the pool and the next round takes it out again.
                Statement st(conn, "UPDATE note SET accessed = ?1 WHERE note_id = ?2");
                st.bindBlob(1, &when, sizeof when).bind(2, id);
                // After one failure the remaining updates are skipped by the short circuit, and
                // the whole set is rolled back below.
                ok = ok && st.step() == SQLITE_DONE;
            }
            if (!ok || !run(conn, "COMMIT")) rollbackWrite(conn);
        }
        objectSweep(conn);
        closeConnection(conn);
    }
    // The lock goes last, after the connection is closed, so no other process can open the file
    // while SQLite still writes to it. Closing a descriptor also drops the POSIX locks this
    // process holds on the same file, which would hurt a connection still open.
    if (lockFd >= 0) ::close(lockFd);
}

namespace {

// Written by insertDbRow and demanded by openConnection. A change to the schema that older files
// do not have needs a new number, or those files would pass the check and fail later.
constexpr int kFormatVersion = 1;

// Tables db and acl hold one row each, written when the file is made, which is why their queries
// have no WHERE. Items are keyed by note and position, so the order within a note is part of the
// data. The deleted column marks notes that stay as rows, so queries for live notes must test
// deleted = 0.
const char* const kSchema = R"(
CREATE TABLE db (
  format_version INTEGER NOT NULL,
  replica_info BLOB NOT NULL,
  instance_id BLOB NOT NULL,
  info BLOB NOT NULL,
  db_class INTEGER NOT NULL,
  max_internet_level INTEGER NOT NULL,
  data_modified BLOB NOT NULL,
  design_modified BLOB NOT NULL,
  create_flags INTEGER NOT NULL,
  encryption INTEGER NOT NULL,
  size_limit INTEGER NOT NULL,
  ft_indexed INTEGER NOT NULL,
  ft_options INTEGER NOT NULL,
  ft_time BLOB NOT NULL,
  next_note_id INTEGER NOT NULL,
  next_object_id INTEGER NOT NULL
);
CREATE TABLE acl (record BLOB NOT NULL);
CREATE TABLE note (
  note_id INTEGER PRIMARY KEY,
  unid BLOB NOT NULL UNIQUE,
  class INTEGER NOT NULL,
  sequence INTEGER NOT NULL,
  sequence_time BLOB NOT NULL,
  modified BLOB NOT NULL,
  accessed BLOB NOT NULL,
  added BLOB NOT NULL,
  privileges INTEGER NOT NULL,
  flags INTEGER NOT NULL,
  deleted INTEGER NOT NULL,
  owner TEXT NOT NULL,
  sealed INTEGER NOT NULL
);
CREATE TABLE item (
  note_id INTEGER NOT NULL,
  position INTEGER NOT NULL,
  name BLOB NOT NULL,
  flags INTEGER NOT NULL,
  type INTEGER NOT NULL,
  value BLOB NOT NULL,
  PRIMARY KEY (note_id, position)
);
CREATE TABLE object (
  object_id INTEGER PRIMARY KEY,
  class INTEGER NOT NULL,
  privileges INTEGER NOT NULL,
  bytes BLOB NOT NULL,
  refs INTEGER NOT NULL
);
CREATE TABLE folder_member (folder_id INTEGER NOT NULL, note_id INTEGER NOT NULL, PRIMARY KEY (folder_id, note_id));
CREATE TABLE unread (user TEXT NOT NULL, note_id INTEGER NOT NULL, PRIMARY KEY (user, note_id));
CREATE TABLE view_state (view_id INTEGER PRIMARY KEY, built INTEGER NOT NULL, design_seen BLOB NOT NULL);
)";

// Keyed by the path realpath gives, so that links and relative forms of one file meet in one
// entry. The pointers are weak: the table does not keep a file open, and the DbFile closes when
// the last Database using it goes.
std::map<std::string, std::weak_ptr<DbFile>>& openFiles() {
    static auto* files = new std::map<std::string, std::weak_ptr<DbFile>>;
    return *files;
}

bool exists(const std::string& path, bool* isDirectory = nullptr) {
    struct stat st {};
    // Any failure of stat counts as absent, and isDirectory then keeps its old value; that is why
    // callers set it to false beforehand. Symbolic links are followed.
    if (::stat(path.c_str(), &st) != 0) return false;
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

std::string dirOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    // "a.db" gives ".", "/a.db" gives "/" and "/x/a.db" gives "/x", so the result can be handed to
    // opendir or access as it is.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string canonicalUser(const std::string& name) {
    char out[256];
    // A name that cannot be put into canonical form is compared as given, rather than being
    // replaced by an empty one that could match another failure.
    if (zphNameCanonicalize(0, nullptr, name.c_str(), out, sizeof out, nullptr) != 0) return name;
    return out;
}

std::string currentUser() {
    char out[256];
    return zphGetUserName(out, sizeof out) == 0 ? std::string(out) : std::string();
}

// Where a network path lies: the server's data directory and the absolute file path.
ZSTATUS resolve(const char* netPath, std::string& server, std::string& directory, std::string& file) {
    if (!netPath || !*netPath) return ZERR_BAD_ARGUMENT;
    char port[32], srv[256], part[256];
    if (zphPathParse(netPath, port, srv, part) != 0) return ZERR_BAD_ARGUMENT;
    server = srv;
    std::string local = settingOr("ServerName", "");
    // An empty server name and this machine's own name both mean the local data directory. The
    // local name is tested for being empty first, so that an unset ServerName matches no named
    // server.
    if (server.empty() || (!local.empty() && sameName(canonicalUser(server), canonicalUser(local)))) {
        char dir[4096];
        if (zphGetDataDirectory(dir, sizeof dir) != 0) return ZERR_DISK;
        directory = dir;
    } else {
        std::string mapped;
        if (!settingGet("Server." + server, mapped) || mapped.empty())
            return failWith(ZERR_DB_NOT_FOUND,
                            "no server " + server + " in the groupware settings (Server." + server + " names none)");
        directory = mapped;
    }
    // A part beginning with a slash is taken as it stands; otherwise it goes below the directory,
    // so "mail/a.db" under "/srv/data" gives "/srv/data/mail/a.db". An empty part means the
    // directory itself, which openDatabase accepts as a directory handle.
    std::string f = part;
    if (f.empty()) file = directory;
    else file = f[0] == '/' ? f : directory + "/" + f;
    return 0;
}

// A file this process may write, and that is not marked read-only: a file or folder
// without its owner's write bit is read-only for root as well.
bool writablePath(const std::string& path) {
    struct stat file {
    }, dir{};
    std::string folder = dirOf(path);
    return ::access(path.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK) == 0 &&
           ::stat(path.c_str(), &file) == 0 && ::stat(folder.c_str(), &dir) == 0 && (file.st_mode & S_IWUSR) &&
           (dir.st_mode & S_IWUSR);
}

// A read-only file is opened as unchanging, so that SQLite makes no -wal or -shm file
// beside it, unless a write-ahead log left there still holds commits.
std::string readOnlyUri(const std::string& path) {
    std::string uri = "file:";
    for (char c : path) {
        // These three characters have a meaning in a URI: the question mark starts the parameters,
        // the hash sign a fragment and the percent sign an escape. A file "/x/a?b" becomes
        // "file:/x/a%3Fb?immutable=1"; unescaped, SQLite would look for "/x/a".
        if (c == '?' || c == '#' || c == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            uri += hex;
        } else {
            uri += c;
        }
    }
    struct stat wal {};
    // With immutable=1 SQLite ignores a write-ahead log, so commits still in it would be
    // invisible. A log with content therefore selects mode=ro, which reads it.
    bool logged = ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
    return logged ? uri + "?mode=ro" : uri + "?immutable=1";
}

bool accessRefused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Whether the process may not reach a file as SQLite needs: read the file, and make its
// -wal and -shm beside it in the folder.
bool accessDenied(const std::string& path) {
    // errno is read straight after the access call that set it, which the order of each &&
    // guarantees. A path that is merely missing gives ENOENT and does not count as denied.
    return (::access(path.c_str(), R_OK) != 0 && accessRefused(errno)) ||
           (::access(dirOf(path).c_str(), W_OK) != 0 && accessRefused(errno));
}

// What stopped SQLite on a file, where its cause is one of its own; otherwise the
// status the caller gives for the step that failed. SQLite retries a refused open in
// other modes, so the folder and file are asked again for what refused it.
ZSTATUS sqliteFailure(sqlite3* conn, const std::string& path, ZSTATUS otherwise) {
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, becomes 5,
    // SQLITE_BUSY. A null connection means that SQLite could not even allocate one, and is treated
    // like a file that cannot be opened.
    int code = conn ? sqlite3_extended_errcode(conn) & 0xFF : SQLITE_CANTOPEN;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return ZERR_DB_IN_USE;
    if (code == SQLITE_READONLY || code == SQLITE_PERM || (code == SQLITE_CANTOPEN && accessDenied(path)))
        return ZERR_ACCESS_DENIED;
    return otherwise;
}

// The library's settings, before its first use in the process: no count of the memory
// it holds, which nothing reads and which otherwise takes a global lock at every one of
// its allocations. Refused, harmlessly, where another part started SQLite first.
void configureSqlite() {
    static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)configured;
}

// Opens the SQLite file and checks that it is a database of the store.
ZSTATUS openConnection(const std::string& path, bool writable, sqlite3** out) {
    configureSqlite();
    sqlite3* conn = nullptr;
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's lock per connection, so callers must not use one
    // connection from two threads at once.
    int rc = writable ? sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                      : sqlite3_open_v2(readOnlyUri(path).c_str(), &conn,
                                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    auto fail = [&](ZSTATUS otherwise) {
        // The error code is kept on the connection, so it is translated before the connection is
        // closed. sqlite3_open_v2 hands back a connection even when it fails, and that one has to
        // be closed as well.
        ZSTATUS s = sqliteFailure(conn, path, otherwise);
        closeConnection(conn);
        return s;
    };
    if (rc != SQLITE_OK) return fail(ZERR_DB_CORRUPT);
    // In milliseconds. A short lock by another user of the file is waited out instead of failing
    // at once with SQLITE_BUSY.
    sqlite3_busy_timeout(conn, 2000);
    // The process holds the file alone (flock), so SQLite keeps its locks too instead of
    // taking and checking them again at every statement; set before the first read, so
    // that the write-ahead log's index lives in memory.
    if (writable && !exec(conn, "PRAGMA locking_mode=EXCLUSIVE")) return fail(ZERR_DISK);
    // A file that cannot be read is not damaged: a write-ahead log left beside it in a
    // read-only folder, or a file another process holds, fails this read too.
    Statement check(conn, "SELECT format_version FROM db");
    if (!check.ok() || check.step() != SQLITE_ROW || check.integer(0) != kFormatVersion) return fail(ZERR_DB_CORRUPT);
    if ((writable && !exec(conn, "PRAGMA journal_mode=WAL")) || !exec(conn, "PRAGMA foreign_keys=ON"))
        return fail(ZERR_DISK);
    // A small page cache: reads go through the system's file cache anyway, and every page
    // of a larger one is fresh memory that a long read (an export) fills once and gains
    // nothing from.
    exec(conn, kReadCache);
    *out = conn;
    return 0;
}

// Takes the file's lock, held by one process at a time: fd keeps it until closed.
ZSTATUS lockFile(const std::string& path, int& fd) {
    // O_CLOEXEC keeps the descriptor out of programs this process starts; an inherited copy would
    // hold the lock after the process itself had let it go.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return accessRefused(errno) ? ZERR_ACCESS_DENIED : ZERR_DISK;
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. flock locks
    // belong to the opened descriptor, so a second open in this same process conflicts too;
    // callers ask fileIsOpen first to tell the two cases apart.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    // The status is worked out before the descriptor is closed, because close may change errno.
    ZSTATUS s = errno == EWOULDBLOCK ? ZERR_DB_IN_USE : ZERR_DISK;
    ::close(fd);
    fd = -1;
    return s;
}

// The lock of a file this process replaces or deletes, held until the work is done.
struct FileLock {
    int fd = -1;
    ~FileLock() {
        if (fd >= 0) ::close(fd);
    }
};

// The shared open file for a path, opened (and locked for this process) when needed.
ZSTATUS shareFile(const std::string& path, std::shared_ptr<DbFile>& out) {
    char real[4096];
    if (!::realpath(path.c_str(), real)) return failWith(ZERR_DB_NOT_FOUND, "no database " + path);
    // From here on the resolved path is used, both as the key and for opening, so the lock and the
    // connection belong to the file that the entry names.
    auto& files = openFiles();
    auto it = files.find(real);
    if (it != files.end()) {
        if (auto shared = it->second.lock()) {
            out = shared;
            return 0;
        }
        // Here the entry is expired: its DbFile has been destroyed and the path is free to be
        // opened again.
        files.erase(it);
    }
    // From now on an early return cleans up through the DbFile destructor, which closes the lock.
    // The entry enters the table only once the file is fully open, so no other caller can find a
    // half-opened one.
    auto file = std::make_shared<DbFile>();
    file->path = real;
    // One process at a time holds a database file.
    if (ZSTATUS s = lockFile(real, file->lockFd)) return s;
    file->writable = writablePath(real);
    if (ZSTATUS s = openConnection(real, file->writable, &file->conn)) return s;
    files[real] = file;
    out = file;
    return 0;
}

bool fileIsOpen(const std::string& path) {
    char real[4096];
    // A path that does not exist has no real path and counts as not open. The entry may outlive
    // its file, hence the test for expired.
    if (!::realpath(path.c_str(), real)) return false;
    auto it = openFiles().find(real);
    return it != openFiles().end() && !it->second.expired();
}

void removeFiles(const std::string& path) {
    ::unlink(path.c_str());
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    ::unlink((path + "-journal").c_str());
}

std::string replicaBytes(bool withId, const std::string& id) {
    ZREPLICAINFO ri{};
    // The id passed in must hold at least 8 bytes when withId is set. Without it a new random id
    // is made, which sets a plain copy apart from a replica.
    std::string rid = withId ? id : randomBytes(8);
    std::memcpy(ri.id, rid.data(), 8);
    // Word 1 of a real replica id is never 0, so it never reads as a special identity.
    if (!ri.id[4] && !ri.id[5] && !ri.id[6] && !ri.id[7]) ri.id[7] = 1;
    return std::string(reinterpret_cast<const char*>(&ri), sizeof ri);
}

std::string instanceBytes() {
    // Follows the rule for replica ids, so that zphDbIdSpecialCode does not take an instance id
    // for a special code or for an unset id.
    std::string id = randomBytes(8);
    if (!id[4] && !id[5] && !id[6] && !id[7]) id[7] = 1;
    return id;
}

const char kMakingMark[] = ".new-";
const char* const kJournals[] = {"-wal", "-shm", "-journal"};

// The temporary files that creates of path by processes no longer running left: a kill
// ends a create before it can remove its own.
void removeAbandonedMakings(const std::string& path) {
    const std::string folder = dirOf(path);
    const std::size_t slash = path.rfind('/');
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + kMakingMark;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> left;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // The name must start with the target's file name and the mark. For "a.db" the entry
        // "a.db.new-1234-wal" leaves "1234-wal", which becomes "1234" once the journal ending is
        // cut off.
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string rest = name.substr(prefix.size());
        for (const char* journal : kJournals) {
            std::size_t n = std::strlen(journal);
            if (rest.size() > n && rest.compare(rest.size() - n, n, journal) == 0) rest.resize(rest.size() - n);
        }
        // Only digits may remain, so a user's file such as "a.db.new-old" is left alone. The limit
        // of nine digits keeps the number below 2147483648, so it fits pid_t and stol cannot
        // overflow.
        if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = static_cast<pid_t>(std::stol(rest));
        // Signal 0 tests for a process without sending anything. Only ESRCH proves that it is
        // gone; EPERM means that it runs under another user. If the id has since gone to a new
        // process, the file just stays until a later call.
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        left.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    // Removed after the folder has been read to its end, since deleting entries during readdir can
    // leave it open which names it still returns.
    for (const std::string& file : left) ::unlink(file.c_str());
}

// A new file made under a temporary name and moved into place only when whole, so that
// no failure leaves half a database behind.
template <typename Fill>
ZSTATUS makeFile(const std::string& path, bool overwrite, Fill fill) {
    bool isDir = false;
    // Without overwrite anything at the path stops the create. A directory stops it in both cases,
    // as it cannot be replaced by a file.
    if (exists(path, &isDir) && (!overwrite || isDir)) return ZERR_FILE_EXISTS;
    bool parentIsDir = false;
    if (!exists(dirOf(path), &parentIsDir) || !parentIsDir)
        return failWith(ZERR_DB_NOT_FOUND, "no folder " + dirOf(path) + " for the database " + path);
    // A file open in this process is told apart here; its lock would otherwise conflict below and
    // be reported as in use.
    if (overwrite && fileIsOpen(path)) return ZERR_BAD_ARGUMENT;
    // Nor is a file replaced that another process holds; its lock is kept until then.
    FileLock old;
    if (overwrite && exists(path) && lockFile(path, old.fd) == ZERR_DB_IN_USE) return ZERR_DB_IN_USE;
    removeAbandonedMakings(path);
    // The process id makes the name unique among running processes, and removeAbandonedMakings
    // reads it to judge whether the maker still lives. The file lies in the target's folder so
    // that the rename stays within one file system.
    std::string temp = path + kMakingMark + std::to_string(::getpid());
    removeFiles(temp);
    configureSqlite();
    sqlite3* conn = nullptr;
    if (sqlite3_open_v2(temp.c_str(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        ZSTATUS s = sqliteFailure(conn, temp, ZERR_DISK);
        closeConnection(conn);
        removeFiles(temp);
        return s;
    }
    ::chmod(temp.c_str(), 0600);
    ZSTATUS s = exec(conn, "PRAGMA journal_mode=WAL") ? 0 : sqliteFailure(conn, temp, ZERR_DISK);
    if (!s)
        s = transaction(conn, [&]() -> ZSTATUS {
            if (!exec(conn, kSchema)) return ZERR_DISK;
            return fill(conn);
        });
    // Closing comes before the rename because SQLite then moves the write-ahead log into the main
    // file, so one rename carries the whole database. It works only when no statement is left in
    // use, so fill must let its statements go before it returns.
    closeConnection(conn);
    // Placed between the finished file and the rename, where an injected failure shows that
    // nothing but the temporary file has to be removed.
    if (!s && injected("zphStoreWrite")) s = ZERR_DISK;
    if (!s && ::rename(temp.c_str(), path.c_str()) != 0) s = accessRefused(errno) ? ZERR_ACCESS_DENIED : ZERR_DISK;
    if (s) {
        removeFiles(temp);
        return s;
    }
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    return 0;
}

ZSTATUS insertDbRow(sqlite3* conn, const std::string& replica, const std::string& info, std::uint16_t dbClass,
                    std::uint16_t maxInternet, std::uint16_t createFlags, std::uint8_t encryption,
                    std::uint32_t sizeLimit) {
    ZTIME zero{};
    Statement st(conn,
                 "INSERT INTO db (format_version, replica_info, instance_id, info, db_class, max_internet_level,"
                 " data_modified, design_modified, create_flags, encryption, size_limit, ft_indexed, ft_options,"
                 " ft_time, next_note_id, next_object_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?8, ?9, ?10, 0, 0,"
                 " ?7, 1, 1)");
    // bindBlob copies at once, so the temporary string of instanceBytes may vanish at the end of
    // this statement; bindInPlace would leave a dangling pointer until step. Parameter 7, the zero
    // time, fills three columns, and both id counters start at 1.
    st.bind(1, kFormatVersion)
        .bindBlob(2, replica.data(), replica.size())
        .bindBlob(3, instanceBytes().data(), 8)
        .bindBlob(4, info.data(), info.size())
        .bind(5, dbClass)
        .bind(6, maxInternet)
        .bindBlob(7, &zero, sizeof zero)
        .bind(8, createFlags)
        .bind(9, encryption)
        .bind(10, sizeLimit);
    return st.step() == SQLITE_DONE ? 0 : ZERR_DISK;
}

ZSTATUS insertAcl(sqlite3* conn, const AclRecord& acl) {
    std::string bytes = aclSerialize(acl);
    Statement st(conn, "INSERT INTO acl (record) VALUES (?1)");
    st.bindBlob(1, bytes.data(), bytes.size());
    return st.step() == SQLITE_DONE ? 0 : ZERR_DISK;
}

// A value of the one row of table db.
ZSTATUS readDbBlob(Database* db, const char* sql, std::string& out) {
    Statement st(db->file->conn, sql);
    if (st.step() != SQLITE_ROW) return ZERR_DB_CORRUPT;
    out = st.blob(0);
    return 0;
}

ZSTATUS readAcl(sqlite3* conn, AclRecord& acl) {
    Statement st(conn, "SELECT record FROM acl");
    // A missing row and a record that does not parse are reported alike as a damaged database. acl
    // is changed only on success.
    if (st.step() != SQLITE_ROW || !aclParse(st.blob(0), acl)) return ZERR_DB_CORRUPT;
    return 0;
}

std::vector<std::string> fieldsOf(const char info[ZDBINFO_SIZE]) {
    // The buffer need not end in a NUL, so the length is bounded by strnlen.
    std::string text(info, strnlen(info, ZDBINFO_SIZE));
    std::vector<std::string> fields(4);
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        // Fields are separated by line feeds: "Sales\n\nX" gives "Sales", "", "X" and "". Four
        // fields are returned in any case, so callers can index without checking; text after a
        // fourth line feed is dropped.
        std::size_t lf = text.find('\n', start);
        fields[i] = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return fields;
}

ZSTATUS openDatabase(const char* netPath, std::uint32_t options, ZMEMHANDLE namesList, ZDBHANDLE* out) {
    if (!out) return ZERR_BAD_ARGUMENT;
    // The handle is issued as the last step. Until then the unique_ptr owns the Database, so each
    // early return frees it, and with it its share of the file.
    auto db = std::make_unique<Database>();
    std::string file;
    if (ZSTATUS s = resolve(netPath, db->server, db->directory, file)) return s;
    bool isDir = false;
    if (!exists(file, &isDir)) return missingDatabase(file, db->directory);
    db->netPath = netPath;
    db->options = options;
    if (namesList) {
        std::uint32_t size = 0;
        const unsigned char* bytes = memoryBytes(namesList, &size);
        // The block must be larger than the head, since the first name behind it becomes the user.
        // Further names in the list are not taken; namesOf builds the list again from that user
        // where levels are checked.
        if (!bytes || size <= sizeof(ZNAMES_LIST)) return ZERR_BAD_HANDLE;
        db->user = std::string(
            reinterpret_cast<const char*>(bytes + sizeof(ZNAMES_LIST)),
            strnlen(reinterpret_cast<const char*>(bytes + sizeof(ZNAMES_LIST)), size - sizeof(ZNAMES_LIST)));
    } else {
        db->user = currentUser();
    }
    // A directory gets a handle without a file. fileOf refuses such a handle, while zphDbGetMode
    // and zphDbGetPath accept it.
    if (!isDir) {
        if (ZSTATUS s = shareFile(file, db->file)) return s;
        if (settingInt("ZPH_ENFORCE_ACL", 0) == 1) {
            AclRecord acl;
            if (ZSTATUS s = readAcl(db->file->conn, acl)) return s;
            // With enforcement on, a level below 1 means no access, and the shared file is let go
            // again on return.
            if (aclLevelFor(acl, namesOf(db->user)) < 1) return ZERR_NOT_AUTHORIZED;
        }
    }
    ZHANDLE h = handleIssue(Kind::Database, std::move(db));
    if (!h) return ZERR_NO_MEMORY;
    *out = h;
    return 0;
}

// The open database file behind a handle, or a status for a bad handle or a directory.
ZSTATUS fileOf(ZDBHANDLE h, Database** out) {
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!db->file) return ZERR_BAD_ARGUMENT;
    *out = db;
    return 0;
}

ZSTATUS updateDb(Database* db, const char* sql, const void* blob, std::size_t n, std::int64_t number = 0) {
    return transaction(db->file->conn, [&]() -> ZSTATUS {
        // The value goes into parameter 1: the blob if one is given, otherwise number. A null blob
        // therefore selects the number and does not store an empty value. The SQL has no WHERE, as
        // table db has one row.
        Statement st(db->file->conn, sql);
        if (blob) st.bindBlob(1, blob, n);
        else st.bind(1, number);
        return st.step() == SQLITE_DONE ? 0 : ZERR_DISK;
    });
}

AclRecord* aclOf(ZACLHANDLE h, std::string& bytes) {
    std::uint32_t size = 0;
    unsigned char* p = memoryBytes(h, &size);
    if (!p) return nullptr;
    bytes.assign(reinterpret_cast<char*>(p), size);
    // One record per thread: the next aclOf call on the same thread overwrites what an earlier
    // result points to. A caller that needs two records, or keeps one longer, copies it as
    // zphAclStore does.
    static thread_local AclRecord acl;
    return aclParse(bytes, acl) ? &acl : nullptr;
}

// Puts a record into an ACL block, growing it as needed.
ZSTATUS aclWrite(ZACLHANDLE h, const AclRecord& acl) {
    std::string bytes = aclSerialize(acl);
    std::uint32_t size = 0;
    if (!memoryBytes(h, &size)) return ZERR_BAD_HANDLE;
    if (ZSTATUS s = zphMemRealloc(h, static_cast<uint32_t>(bytes.size()))) return s;
    // The address is asked for again after the resize, because growing the block may move it and a
    // pointer fetched earlier would be stale.
    std::memcpy(memoryBytes(h, &size), bytes.data(), bytes.size());
    return 0;
}

ZSTATUS newAclBlock(const AclRecord& acl, ZACLHANDLE* out) {
    std::string bytes = aclSerialize(acl);
    ZMEMHANDLE h = memoryFromBytes(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (!h) return ZERR_NO_MEMORY;
    *out = h;
    return 0;
}

std::string historyLine(const std::string& user, const std::string& what) {
    ZTIME now = nowTime();
    ZTIMEFIELDS f{};
    zphTimeToFields(&now, &f, 1);
    char head[64];
    std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d ", f.year, f.month, f.day, f.hour, f.minute,
                  f.second);
    // The buffer is read only when the call returns 0; otherwise the user name goes into the line
    // as it stands.
    char abbr[256];
    std::string who = zphNameAbbreviate(0, nullptr, user.c_str(), abbr, sizeof abbr, nullptr) == 0 ? abbr : user;
    return head + who + " updated: " + what;
}

// The names of entries that differ between two records, and "roles"/"flags".
std::string aclChanges(const AclRecord& before, const AclRecord& after) {
    std::string out;
    auto add = [&out](const std::string& what) {
        if (!out.empty()) out += ", ";
        out += what;
    };
    // Finds an entry by name and not by position, so a mere change of order is not reported. Nor
    // is a change of letter case, because sameName ignores it.
    auto find = [](const AclRecord& r, const std::string& name) -> const AclEntry* {
        for (const AclEntry& e : r.entries)
            if (sameName(e.name, name)) return &e;
        return nullptr;
    };
    // New and changed entries come first, removed ones after them. Renaming A to B gives "B, A": B
    // is unknown to the old record and A is missing from the new one.
    for (const AclEntry& e : after.entries) {
        const AclEntry* old = find(before, e.name);
        if (!old || old->level != e.level || old->flags != e.flags ||
            std::memcmp(old->privileges, e.privileges, sizeof e.privileges) != 0)
            add(e.name);
    }
    for (const AclEntry& e : before.entries)
        if (!find(after, e.name)) add(e.name);
    for (int i = 0; i < 80; ++i)
        if (before.slots[i] != after.slots[i]) {
            add("roles");
            break;
        }
    if (before.flags != after.flags || before.adminServer != after.adminServer) add("flags");
    return out;
}

}  // namespace

Database* databaseGet(ZDBHANDLE h) { return static_cast<Database*>(handleGet(h, Kind::Database)); }

}  // namespace zephrin

using namespace zephrin;

extern "C" {

uint64_t zphTestStatementsRun(void) { return statementsRun.load(std::memory_order_relaxed); }

ZSTATUS zphDbOpen(const char* netPath, ZDBHANDLE* db) {
    ZPH_ENTER("zphDbOpen");
    return openDatabase(netPath, 0, 0, db);
}

ZSTATUS zphDbOpenExtended(const char* netPath, uint32_t options, ZMEMHANDLE namesList, const ZTIME*, ZDBHANDLE* db) {
    ZPH_ENTER("zphDbOpenExtended");
    return openDatabase(netPath, options, namesList, db);
}

ZSTATUS zphDbClose(ZDBHANDLE db) {
    ZPH_ENTER("zphDbClose");
    return handleRelease(db, Kind::Database) ? 0 : ZERR_BAD_HANDLE;
}

ZSTATUS zphDbMakeDurable(ZDBHANDLE h) {
    ZPH_ENTER("zphDbMakeDurable");
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!db->file) return ZERR_BAD_ARGUMENT;
    sqlite3* conn = db->file->conn;
    // A flushed commit syncs the write-ahead log, and with it every frame before it.
    return transaction(conn, [&]() -> ZSTATUS {
        // Sets the value to itself. SQLite still writes the page to the log, so there is a commit
        // to make; a transaction without any change would commit without touching the file.
        Statement touch(conn, "UPDATE db SET format_version = format_version");
        return touch.step() == SQLITE_DONE ? 0 : ZERR_DISK;
    });
}

ZSTATUS zphDbGetMode(ZDBHANDLE h, uint16_t* mode) {
    ZPH_ENTER("zphDbGetMode");
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!mode) return ZERR_BAD_ARGUMENT;
    *mode = db->file ? ZDBMODE_FILE : ZDBMODE_DIRECTORY;
    return 0;
}

ZSTATUS zphDbGetVersion(ZDBHANDLE h, uint16_t* version) {
    ZPH_ENTER("zphDbGetVersion");
    if (!databaseGet(h)) return ZERR_BAD_HANDLE;
    if (!version) return ZERR_BAD_ARGUMENT;
    *version = static_cast<uint16_t>(settingInt("ZPH_SERVER_VERSION", 200));
    return 0;
}

ZSTATUS zphDbGetInstanceID(ZDBHANDLE h, uint8_t id[8]) {
    ZPH_ENTER("zphDbGetInstanceID");
    Database* db = nullptr;
    if (ZSTATUS s = fileOf(h, &db)) return s;
    if (!id) return ZERR_BAD_ARGUMENT;
    std::string bytes;
    if (ZSTATUS s = readDbBlob(db, "SELECT instance_id FROM db", bytes)) return s;
    // The length is checked before the copy, because the column accepts a blob of any size while
    // the caller's array has exactly 8 bytes. The other fixed-size getters follow the same rule.
    if (bytes.size() != 8) return ZERR_DB_CORRUPT;
    std::memcpy(id, bytes.data(), 8);
    return 0;
}

ZSTATUS zphDbGetPath(ZDBHANDLE h, char* canonicalOut, char* expanded) {
    ZPH_ENTER("zphDbGetPath");
    Database* db = databaseGet(h);
    if (!db) return ZERR_BAD_HANDLE;
    if (!expanded) return ZERR_BAD_ARGUMENT;
    std::string file = db->file ? db->file->path : std::string();
    if (!db->file) {
        std::string server, dir;
        resolve(db->netPath.c_str(), server, dir, file);
    }
    char realDir[4096];
    // The file's path was resolved by realpath when it was opened, so the directory has to be
    // resolved too, or a link in it would keep the two from matching.
    std::string dir = ::realpath(db->directory.c_str(), realDir) ? std::string(realDir) : db->directory;
    // The path becomes relative to the data directory: "/srv/data/mail/a.db" under "/srv/data"
    // gives "mail/a.db". The test for a slash behind the prefix keeps "/srv/data2/a.db" from being
    // taken as inside; such a file keeps its full path.
    if (file == dir) file.clear();
    else if (file.size() > dir.size() + 1 && file.compare(0, dir.size(), dir) == 0 && file[dir.size()] == '/')
        file = file.substr(dir.size() + 1);
    char path[256];
    char port[32] = {};
    zphPathParse(db->netPath.c_str(), port, nullptr, nullptr);
    if (ZSTATUS s = zphPathBuild(port, db->server.c_str(), file.c_str(), path)) return s;
    // Both outputs receive the same text, of at most 256 bytes with its NUL, so each caller's
    // buffer should have that size. canonicalOut may be null.
    std::strcpy(expanded, path);
    if (canonicalOut) std::strcpy(canonicalOut, path);
    return 0;
}

ZSTATUS zphDbGetReplicaInfo(ZDBHANDLE h, ZREPLICAINFO* ri) {
    ZPH_ENTER("zphDbGetReplicaInfo");
    Database* db = nullptr;
    if (ZSTATUS s = fileOf(h, &db)) return s;
    if (!ri) return ZERR_BAD_ARGUMENT;
    std::string bytes;
    if (ZSTATUS s = readDbBlob(db, "SELECT replica_info FROM db", bytes)) return s;
    if (bytes.size() != sizeof *ri) return ZERR_DB_CORRUPT;
    std::memcpy(ri, bytes.data(), sizeof *ri);
    return 0;
}

ZSTATUS zphDbSetReplicaInfo(ZDBHANDLE h, const ZREPLICAINFO* ri) {
    ZPH_ENTER("zphDbSetReplicaInfo");
    Database* db = nullptr;
    if (ZSTATUS s = fileOf(h, &db)) return s;
    if (!ri) return ZERR_BAD_ARGUMENT;
    return updateDb(db, "UPDATE db SET replica_info = ?1", ri, sizeof *ri);
}

ZSTATUS zphDbGetInfo(ZDBHANDLE h, char info[ZDBINFO_SIZE]) {
    ZPH_ENTER("zphDbGetInfo");
    Database* db = nullptr;
    if (ZSTATUS s = fileOf(h, &db)) return s;
    if (!info) return ZERR_BAD_ARGUMENT;
    std::string bytes;
    if (ZSTATUS s = readDbBlob(db, "SELECT info FROM db", bytes)) return s;
    if (bytes.size() != ZDBINFO_SIZE) return ZERR_DB_CORRUPT;
    std::memcpy(info, bytes.data(), ZDBINFO_SIZE);
    return 0;
}

ZSTATUS zphDbSetInfo(ZDBHANDLE h, const char info[ZDBINFO_SIZE]) {
    ZPH_ENTER("zphDbSetInfo");
    Database* db = nullptr;
    if (ZSTATUS s = fileOf(h, &db)) return s;
    // Text without a NUL inside the buffer is refused, so what is stored is terminated.
    if (!info || strnlen(info, ZDBINFO_SIZE) == ZDBINFO_SIZE) return ZERR_BAD_ARGUMENT;
    char clean[ZDBINFO_SIZE] = {};
    // Copying into a zeroed buffer leaves out whatever the caller had behind the NUL, so stray
    // memory does not end up in the database.
    std::memcpy(clean, info, strnlen(info, ZDBINFO_SIZE));
    return updateDb(db, "UPDATE db SET info = ?1", clean, sizeof clean);
}

ZSTATUS zphDbInfoParse(const char info[ZDBINFO_SIZE], uint16_t what, char* out, uint16_t cap) {
    ZPH_ENTER("zphDbInfoParse");
    if (!info || !out || cap == 0 || what > ZDBINFO_DESIGN_CLASS) return ZERR_BAD_ARGUMENT;
    std::string field = fieldsOf(info)[what];
    // A field that does not fit is cut without an error: "Sales" with a cap of 4 gives "Sal" and
    // the NUL. cap is at least 1 here, so the subtraction cannot wrap.
    std::size_t n = field.size() < cap - 1u ? field.size() : cap - 1u;
    std::memcpy(out, field.data(), n);
    out[n] = 0;
    return 0;
}

ZSTATUS zphDbInfoModify(char info[ZDBINFO_SIZE], uint16_t what, const char* value) {
    ZPH_ENTER("zphDbInfoModify");
    // A line feed in the value would split it into two fields at the next parse, so it is refused.
    if (!info || !value || what > ZDBINFO_DESIGN_CLASS || std::strchr(value, '\n')) return ZERR_BAD_ARGUMENT;
    std::vector<std::string> fields = fieldsOf(info);
    fields[what] = value;
    std::string joined = fields[0];
    // Trailing empty fields are left out, so a buffer with the title alone is the title.
    std::size_t last = 3;
    while (last > 0 && fields[last].empty()) --last;
    // Empty fields in the middle stay, because a field is known by its position: title "A" with
    // only the last field "C" set gives "A", three line feeds and "C".
    for (std::size_t i = 1; i <= last; ++i) joined += "\n" + fields[i];
    // One byte is reserved for the NUL. The caller's buffer has not been touched yet, so on this
    // error it keeps its old content.
    if (joined.size() > ZDBINFO_SIZE - 1) return ZERR_INFO_TOO_LONG;
    std::memset(info, 0, ZDBINFO_SIZE);
    std::memcpy(info, joined.data(), joined.size());
    return 0;
}

ZSTATUS zphDbCreate(const char* netPath, uint16_t dbClass, int overwrite, uint16_t createFlags, uint8_t encryption,
                    uint32_t sizeLimitBytes) {
    ZPH_ENTER("zphDbCreate");
    std::string server, dir, file;
    if (ZSTATUS s = resolve(netPath, server, dir, file)) return s;
    // The file is built inside makeFile, so nothing appears at the path until it is complete. The
    // info buffer starts out blank, the internet level at 6 and the ACL with its one default
    // entry.
    return makeFile(file, overwrite != 0, [&](sqlite3* conn) -> ZSTATUS {
        std::string info(ZDBINFO_SIZE, '\0');
        if (ZSTATUS s =
                insertDbRow(conn, replicaBytes(false, {}), info, dbClass, 6, createFlags, encryption, sizeLimitBytes))
            return s;
        return insertAcl(conn, aclDefault());
    });
}

ZSTATUS zphDbCreateCopy(const char* srcPath, const char* newPath, uint16_t classMask, uint32_t sizeLimitMB,
                        uint32_t copyFlags, ZDBHANDLE* newDb) {
    ZPH_ENTER("zphDbCreateCopy");
    if (!newDb) return ZERR_BAD_ARGUMENT;
    ZDBHANDLE src = 0;
    if (ZSTATUS s = openDatabase(srcPath, 0, 0, &src)) return s;
    Database* source = nullptr;
    // From here on errors are gathered in s instead of being returned, since src is open and has
    // to be released on every way out.
    ZSTATUS s = fileOf(src, &source);
    std::string server, dir, file;
    if (!s) s = resolve(newPath, server, dir, file);
    if (!s) {
        sqlite3* from = source->file->conn;
        // The callback reads through the source connection and writes through that of the new
        // file. Passing false for overwrite means that an existing target is never replaced by a
        // copy.
        s = makeFile(file, false, [&](sqlite3* conn) -> ZSTATUS {
            Statement row(from,
                          "SELECT replica_info, info, db_class, max_internet_level, create_flags, encryption FROM db");
            if (row.step() != SQLITE_ROW) return ZERR_DB_CORRUPT;
            std::string replica = row.blob(0);
            if (ZSTATUS st =
                    insertDbRow(conn, replicaBytes((copyFlags & ZDBCOPY_REPLICA) != 0, replica.substr(0, 8)),
                                row.blob(1), static_cast<std::uint16_t>(row.integer(2)),
                                static_cast<std::uint16_t>(row.integer(3)), static_cast<std::uint16_t>(row.integer(4)),
                                static_cast<std::uint8_t>(row.integer(5)), sizeLimitMB << 20))
                return st;
            if (copyFlags & ZDBCOPY_REPLICA) {
                // A replica keeps the whole replica record (flags and cutoff) with its id.
                Statement keep(conn, "UPDATE db SET replica_info = ?1");
                keep.bindBlob(1, replica.data(), replica.size());
                if (keep.step() != SQLITE_DONE) return ZERR_DISK;
            }
            AclRecord acl = aclDefault();
            if (!(copyFlags & ZDBCOPY_NO_ACL)) {
                if (ZSTATUS st = readAcl(from, acl)) return st;
            }
            if (ZSTATUS st = insertAcl(conn, acl)) return st;
            // Live notes of the mask with their items, in note-ID order; private notes
            // only when the mask has their bit.
            Statement notes(from,
                            "SELECT note_id, unid, class, sequence, sequence_time, modified, accessed, added,"
                            " privileges, flags, owner, sealed FROM note WHERE deleted = 0 AND (class & ?1) != 0"
                            " AND ((class & 4096) = 0 OR (?1 & 4096) != 0) ORDER BY note_id");
            notes.bind(1, classMask);
            ZTIME now = nowTime();
            std::int64_t nextId = 1;
            int rc;
            // rc is kept beyond the loop to tell the end of the notes from a failed read.
            while ((rc = notes.step()) == SQLITE_ROW) {
                // Built for each note but taken from the pool after the first, so the text is
                // compiled once. The same holds for the item and object inserts below.
                Statement put(conn,
                              "INSERT INTO note (note_id, unid, class, sequence, sequence_time, modified, accessed,"
                              " added, privileges, flags, deleted, owner, sealed)"
                              " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, ?11, ?12)");
                std::string unid = notes.blob(1), seqTime = notes.blob(4), modified = notes.blob(5),
                            accessed = notes.blob(6), added = notes.blob(7);
                // Without the flag, all copied notes get one common time, taken before the loop.
                // Sequence, accessed and added times are carried over either way.
                if (!(copyFlags & ZDBCOPY_KEEP_MODIFIED))
                    modified.assign(reinterpret_cast<const char*>(&now), sizeof now);
                // Note ids are kept, so the item rows can be copied with their note_id unchanged.
                put.bind(1, notes.integer(0))
                    .bindBlob(2, unid.data(), unid.size())
                    .bind(3, notes.integer(2))
                    .bind(4, notes.integer(3))
                    .bindBlob(5, seqTime.data(), seqTime.size())
                    .bindBlob(6, modified.data(), modified.size())
                    .bindBlob(7, accessed.data(), accessed.size())
                    .bindBlob(8, added.data(), added.size())
                    .bind(9, notes.integer(8))
                    .bind(10, notes.integer(9))
                    .bind(11, notes.text(10))
                    .bind(12, notes.integer(11));
                if (put.step() != SQLITE_DONE) return ZERR_DISK;
                Statement items(from,
                                "SELECT position, name, flags, type, value FROM item WHERE note_id = ?1"
                                " ORDER BY position");
                items.bind(1, notes.integer(0));
                while (items.step() == SQLITE_ROW) {
                    Statement item(conn,
                                   "INSERT INTO item (note_id, position, name, flags, type, value)"
                                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
                    std::string name = items.blob(1), value = items.blob(4);
                    item.bind(1, notes.integer(0))
                        .bind(2, items.integer(0))
                        .bindBlob(3, name.data(), name.size())
                        .bind(4, items.integer(2))
                        .bind(5, items.integer(3))
                        .bindBlob(6, value.data(), value.size());
                    if (item.step() != SQLITE_DONE) return ZERR_DISK;
                }
                // The notes come in ascending id order, so after the loop this is one above the
                // highest id copied.
                nextId = notes.integer(0) + 1;
            }
            // Anything but SQLITE_DONE means that the source could not be read to its end. The
            // copy is given up and makeFile removes the temporary file, so no shortened database
            // is left.
            if (rc != SQLITE_DONE) return ZERR_DB_CORRUPT;
            // Attachment objects travel with the notes that name them.
            Statement objects(from, "SELECT object_id, class, privileges, bytes, refs FROM object");
            std::int64_t nextObject = 1;
            while (objects.step() == SQLITE_ROW) {
                Statement put(
                    conn, "INSERT INTO object (object_id, class, privileges, bytes, refs) VALUES (?1, ?2, ?3, ?4, ?5)");
                std::string bytes = objects.blob(3);
                put.bind(1, objects.integer(0))
                    .bind(2, objects.integer(1))
                    .bind(3, objects.integer(2))
                    .bindBlob(4, bytes.data(), bytes.size())
                    .bind(5, objects.integer(4));
                if (put.step() != SQLITE_DONE) return ZERR_DISK;
                nextObject = objects.integer(0) + 1;
            }
            Statement counters(from, "SELECT next_note_id, next_object_id FROM db");
            if (counters.step() == SQLITE_ROW) {
                // The larger value wins, so ids of notes left out of the copy are not given out
                // again: with 40 as the last copied id and a source counter of 57, the next note
                // gets 57.
                nextId = std::max(nextId, counters.integer(0));
                nextObject = std::max(nextObject, counters.integer(1));
            }
            Statement set(conn, "UPDATE db SET next_note_id = ?1, next_object_id = ?2");
            set.bind(1, nextId).bind(2, nextObject);
            return set.step() == SQLITE_DONE ? 0 : ZERR_DISK;
        });
    }
    handleRelease(src, Kind::Database);
    // A failure up to here must not remove file: it may be the existing database that made
    // makeFile answer ZERR_FILE_EXISTS.
    if (s) return s;
    s = openDatabase(newPath, 0, 0, newDb);
    if (s) {
        // At this point the file is known to be the one just made, so it can be removed, and the
        // caller is not left with a copy that was reported as failed.
        removeFiles(file);
        return s;
    }
    return 0;
}

namespace {

// The file of an existing database that no handle of this process has open, which a delete or
// a hold needs before it locks the file.
ZSTATUS closedDatabaseFile(const char* netPath, std::string& file) {
    std::string server, dir;
    if (ZSTATUS s = resolve(netPath, server, dir, file)) return s;
    bool isDir = false;
    if (!exists(file, &isDir) || isDir) return missingDatabase(file, dir);
    if (fileIsOpen(file)) return ZERR_BAD_ARGUMENT;
    return 0;
}

}  // namespace

ZSTATUS zphDbDelete(const char* netPath) {
    ZPH_ENTER("zphDbDelete");
    std::string file;
    if (ZSTATUS s = closedDatabaseFile(netPath, file)) return s;
    // Declared before the connection and kept to the end of the function, so no other process can
    // take the file between the check and its removal.
    FileLock held;
    if (lockFile(file, held.fd) == ZERR_DB_IN_USE) return ZERR_DB_IN_USE;
    // Only a database of the store is deleted, never some other file of that name.
    sqlite3* conn = nullptr;
    if (openConnection(file, writablePath(file), &conn) != 0)
        return failWith(ZERR_DB_NOT_FOUND, file + " is no database");
    closeConnection(conn);
    removeFiles(file);
    return 0;
}

void zphDbRemoveUnfinished(const char* filePath) {
    if (!filePath) return;
    char name[4096 + sizeof kMakingMark + 32];
    const std::size_t n = std::strlen(filePath);
    // Leaves room for the mark, the digits, the longest journal ending and the NUL. A path too
    // long for the buffer is skipped without removing anything.
    if (n + sizeof kMakingMark + 24 > sizeof name) return;
    std::memcpy(name, filePath, n);
    // The process id in digits, without the allocating conversions.
    char digits[16];
    std::size_t count = 0;
    // The digits come out in reverse, so 1234 is stored as 4, 3, 2, 1 and read backwards when the
    // name is built. Testing count == 0 makes even zero give one digit.
    for (unsigned long pid = static_cast<unsigned long>(::getpid()); count == 0 || pid; pid /= 10)
        digits[count++] = static_cast<char>('0' + pid % 10);
    // Removes the name of the given length and its three journals, writing each ending over the
    // previous one in the same buffer. Whatever it leaves behind length is overwritten by the next
    // use.
    auto unlinkWithJournals = [&](std::size_t length) {
        name[length] = 0;
        ::unlink(name);
        for (const char* journal : kJournals) {
            std::size_t j = std::strlen(journal);
            std::memcpy(name + length, journal, j + 1);
            ::unlink(name);
        }
    };
    // Removes the file at filePath itself as well as the temporary one of this process, without
    // asking whether it is a database or open. Call it only for a path whose content is to be
    // thrown away.
    unlinkWithJournals(n);
    std::size_t length = n;
    std::memcpy(name + length, kMakingMark, sizeof kMakingMark - 1);
    length += sizeof kMakingMark - 1;
    while (count) name[length++] = digits[--count];
    unlinkWithJournals(length);
}

ZSTATUS zphDbRemoveAbandoned(const char* netPath) {
    ZPH_ENTER("zphDbRemoveAbandoned");
    std::string server, dir, file;
    // The database itself need not exist; its path serves to name the folder and the prefix to
    // look for.
    if (ZSTATUS s = resolve(netPath, server, dir, file)) return s;
    removeAbandonedMakings(file);
    return 0;
}

ZSTATUS zphDbReplace(const char* fromPath, const char* toPath) {
    ZPH_ENTER("zphDbReplace");
    std::string server, dir, from, to;
    if (ZSTATUS s = resolve(fromPath, server, dir, from)) return s;
    if (ZSTATUS s = resolve(toPath, server, dir, to)) return s;
    bool isDir = false;
    if (!exists(from, &isDir) || isDir) return missingDatabase(from, dir);
    if (fileIsOpen(from) || fileIsOpen(to)) return ZERR_BAD_ARGUMENT;
    FileLock heldFrom, heldTo;
    // Both locks are held until the function returns. Naming one file as source and target ends
    // here: the second lock conflicts with the first, and the status is ZERR_DB_IN_USE.
    if (lockFile(from, heldFrom.fd) == ZERR_DB_IN_USE || (exists(to) && lockFile(to, heldTo.fd) == ZERR_DB_IN_USE))
        return ZERR_DB_IN_USE;
    sqlite3* conn = nullptr;
    if (openConnection(from, writablePath(from), &conn) != 0)
        return failWith(ZERR_DB_NOT_FOUND, from + " is no database");
    // The connection served only to prove that this is a database. It is closed before the rename
    // so that SQLite has no file open under the old name.
    closeConnection(conn);
    if (exists(to, &isDir)) {
        // Only a database is replaced, never some other file of that name.
        if (isDir || openConnection(to, writablePath(to), &conn) != 0) return ZERR_FILE_EXISTS;
        closeConnection(conn);
    }
    // The old file's log goes first: it must never be read against the new file.
    for (const char* side : {"-wal", "-shm", "-journal"}) ::unlink((to + side).c_str());
    // rename swaps the file in one step, so a reader sees the old database or the new one. Both
    // paths must lie on one file system; otherwise it fails and the result is ZERR_DISK.
    if (::rename(from.c_str(), to.c_str()) != 0) return ZERR_DISK;
    // Side files are normally gone once the connection has been closed. Any that remain belong to
    // the moved file and must follow it; a rename of a missing one fails and is ignored.
    for (const char* side : {"-wal", "-shm", "-journal"}) ::rename((from + side).c_str(), (to + side).c_str());
    return 0;
}

extern "C++" {
namespace {

// The locks zphDbHold took, by hold number.
std::map<std::uint32_t, int>& holds() {
    static auto* held = new std::map<std::uint32_t, int>;
    return *held;
}

}  // namespace
}

ZSTATUS zphDbHold(const char* netPath, uint32_t* hold) {
    ZPH_ENTER("zphDbHold");
    if (!hold) return ZERR_BAD_ARGUMENT;
    *hold = 0;
    std::string file;
    if (ZSTATUS s = closedDatabaseFile(netPath, file)) return s;
    FileLock held;
    // While the hold lasts this process cannot open the database either, since shareFile takes the
    // lock through a descriptor of its own and meets this one.
    if (ZSTATUS s = lockFile(file, held.fd)) return s;
    static std::uint32_t last = 0;
    // Zero is reserved for no hold, which is also what the caller gets on failure. After the
    // counter wraps, numbers still in use are skipped.
    do {
        ++last;
    } while (last == 0 || holds().count(last));
    holds()[last] = held.fd;
    // The table owns the descriptor now. Without this line the FileLock destructor would close it
    // on return and the hold would be lost at once.
    held.fd = -1;
    *hold = last;
    return 0;
}

ZSTATUS zphDbRelease(uint32_t hold) {
    ZPH_ENTER("zphDbRelease");
    auto it = holds().find(hold);
    if (it == holds().end()) return ZERR_BAD_HANDLE;
    ::close(it->second);
    // The number becomes unknown, so a second release of the same hold gives ZERR_BAD_HANDLE and
    // does not close a descriptor that may since have been reused.
    holds().erase(it);
    return 0;
}

ZSTATUS zphDbCreateFTIndex(ZDBHANDLE h, uint16_t options, const char*, uint32_t stats[4]) {
    ZPH_ENTER("zphDbCreateFTIndex");
    Database* db = nullptr;
    if (ZSTATUS s = fileOf(h, &db)) return s;
    ZTIME now = nowTime();
    ZSTATUS s = transaction(db->file->conn, [&]() -> ZSTATUS {
        Statement st(db->file->conn, "UPDATE db SET ft_indexed = 1, ft_options = ?1, ft_time = ?2");
        st.bind(1, options).bindBlob(2, &now, sizeof now);
        return st.step() == SQLITE_DONE ? 0 : ZERR_DISK;
    });
    if (s) return s;
    if (stats) {
        Statement count(db->file->conn, "SELECT COUNT(*) FROM note WHERE deleted = 0 AND (class & 1) != 0");
        // The first figure counts the live notes whose class has bit 1; the other three are set to
        // zero. stats may be null, and a failed count gives 0 and no error, as the index state is
        // already stored.
        stats[0] = count.step() == SQLITE_ROW ? static_cast<uint32_t>(count.integer(0)) : 0;
        stats[1] = stats[2] = stats[3] = 0;
    }
    return 0;
}

ZSTATUS zphDbGetFTIndexState(ZDBHANDLE h, int* indexed, uint16_t* options, ZTIME* when) {
    ZPH_ENTER("zphDbGetFTIndexState");
    Database* db = nullptr;
    if (ZSTATUS s = fileOf(h, &db)) return s;
    Statement st(db->file->conn, "SELECT ft_indexed, ft_options, ft_time FROM db");
    if (st.step() != SQLITE_ROW) return ZERR_DB_CORRUPT;
    if (indexed) *indexed = static_cast<int>(st.integer(0));
    if (options) *options = static_cast<uint16_t>(st.integer(1));
    std::string t = st.blob(2);
    // Each output may be null. The time is copied only when the blob has exactly the size of a
    // ZTIME; otherwise the caller's value stays as it was.
    if (when && t.size() == sizeof *when) std::memcpy(when, t.data(), sizeof *when);
    return 0;
}

ZSTATUS zphDbGetModifiedTimes(ZDBHANDLE h, ZTIME* data, ZTIME* design) {
    ZPH_ENTER("zphDbGetModifiedTimes");
    Database* db = nullptr;
    if (ZSTATUS s = fileOf(h, &db)) return s;
    Statement st(db->file->conn, "SELECT data_modified, design_modified FROM db");
    if (st.step() != SQLITE_ROW) return ZERR_DB_CORRUPT;
    std::string a = st.blob(0), b = st.blob(1);
    // data and design may each be null when only one time is wanted. A database just created by
    // insertDbRow gives the zero time for both.
    if (data && a.size() == sizeof *data) std::memcpy(data, a.data(), sizeof *data);
    if (design && b.size() == sizeof *design) std::memcpy(design, b.data(), sizeof *design);
    return 0;
}

ZSTATUS zphDbGetMaxInternetLevel(ZDBHANDLE h, uint16_t* level) {
    ZPH_ENTER("zphDbGetMaxInternetLevel");
    Database* db = nullptr;
    if (ZSTATUS s = fileOf(h, &db)) return s;
    if (!level) return ZERR_BAD_ARGUMENT;
    Statement st(db->file->conn, "SELECT max_internet_level FROM db");
    if (st.step() != SQLITE_ROW) return ZERR_DB_CORRUPT;
    *level = static_cast<uint16_t>(st.integer(0));
    return 0;
}

ZSTATUS zphDbSetMaxInternetLevel(ZDBHANDLE h, uint16_t level) {
    ZPH_ENTER("zphDbSetMaxInternetLevel");
    Database* db = nullptr;
    if (ZSTATUS s = fileOf(h, &db)) return s;
    // Levels run from 0 to 6, the same range that the ACL entries use.
    if (level > 6) return ZERR_BAD_ARGUMENT;
    return updateDb(db, "UPDATE db SET max_internet_level = ?1", nullptr, 0, level);
}

ZSTATUS zphDbIdSpecial(uint16_t, uint16_t code, uint8_t id[8]) {
    ZPH_ENTER("zphDbIdSpecial");
    if (!id || code < 0x0E00 || code > 0x0E03) return ZERR_BAD_ARGUMENT;
    // The code goes into the first two bytes, low byte first, and the rest is zero: 0x0E02 gives
    // 02 0E 00 00 00 00 00 00. The second half being zero is what sets it apart from the ids made
    // by replicaBytes.
    std::memset(id, 0, 8);
    id[0] = static_cast<uint8_t>(code & 0xFF);
    id[1] = static_cast<uint8_t>(code >> 8);
    return 0;
}

uint16_t zphDbIdSpecialCode(const uint8_t id[8]) {
    if (!id) return 0;
    std::uint32_t w0 = id[0] | id[1] << 8 | id[2] << 16 | static_cast<std::uint32_t>(id[3]) << 24;
    std::uint32_t w1 = id[4] | id[5] << 8 | id[6] << 16 | static_cast<std::uint32_t>(id[7]) << 24;
    // Three results: 0 for an unset id, the code itself for one made by zphDbIdSpecial, and 1 for
    // everything else. With 02 0E followed by zeros, w0 is 0x0E02 and w1 is 0, so 0x0E02 is
    // returned; a nonzero w1 gives 1.
    if (w0 == 0 && w1 == 0) return 0;
    if (w1 == 0 && w0 >= 0x0E00 && w0 <= 0x0E03) return static_cast<uint16_t>(w0);
    return 1;
}

int zphDbIdIsSet(const uint8_t id[8]) {
    if (!id) return 0;
    for (int i = 0; i < 8; ++i)
        if (id[i]) return 1;
    return 0;
}

ZSTATUS zphAclCreate(ZACLHANDLE* acl) {
    ZPH_ENTER("zphAclCreate");
    if (!acl) return ZERR_BAD_ARGUMENT;
    return newAclBlock(aclDefault(), acl);
}

ZSTATUS zphAclAddEntry(ZACLHANDLE h, const char* name, uint16_t level, const uint8_t privileges[10], uint16_t flags) {
    ZPH_ENTER("zphAclAddEntry");
    std::string bytes;
    // Changes go to the memory block alone. The database sees them once the caller passes the
    // block to zphAclStore.
    AclRecord* acl = aclOf(h, bytes);
    if (!acl) return ZERR_BAD_HANDLE;
    if (!name || !*name || std::strlen(name) > ZACL_ENTRY_NAME_MAX || level > 6) return ZERR_BAD_ARGUMENT;
    // Entry 0 is compared as well, so its name cannot be used for a second entry.
    for (const AclEntry& e : acl->entries)
        if (sameName(e.name, name)) return ZERR_ENTRY_EXISTS;
    AclEntry e;
    e.name = name;
    e.level = level;
    e.flags = flags;
    if (privileges) std::memcpy(e.privileges, privileges, sizeof e.privileges);
    acl->entries.push_back(e);
    return aclWrite(h, *acl);
}

ZSTATUS zphAclUpdateEntry(ZACLHANDLE h, const char* name, uint16_t selector, const char* newName, uint16_t level,
                          const uint8_t privileges[10], uint16_t flags) {
    ZPH_ENTER("zphAclUpdateEntry");
    std::string bytes;
    AclRecord* acl = aclOf(h, bytes);
    if (!acl) return ZERR_BAD_HANDLE;
    // The selector bits choose what changes: 1 the name, 2 the level, 4 the privileges, 8 the
    // flags. 0x000A sets level and flags and ignores the other arguments. Unknown bits are
    // refused, and an argument is checked only when its bit is set.
    if (selector & ~0x000Fu || ((selector & 0x0002) && level > 6) || ((selector & 0x0001) && (!newName || !*newName)))
        return ZERR_BAD_ARGUMENT;
    AclEntry* entry = nullptr;
    // A null name selects entry 0, and a given name is looked for from entry 1 on. Entry 0 can
    // thus be reached only through null, even by a caller who knows its name.
    for (std::size_t i = 0; i < acl->entries.size(); ++i)
        if (name ? (i > 0 && sameName(acl->entries[i].name, name)) : i == 0) entry = &acl->entries[i];
    if (!entry) return ZERR_NOT_FOUND;
    if (selector & 0x0001) {
        // Entry 0 keeps its name, since its position and not its name gives it its role.
        if (entry == &acl->entries[0]) return ZERR_BAD_ARGUMENT;
        // The entry itself is left out of the comparison, so a change of letter case alone is
        // allowed.
        for (const AclEntry& e : acl->entries)
            if (&e != entry && sameName(e.name, newName)) return ZERR_ENTRY_EXISTS;
        entry->name = newName;
    }
    if (selector & 0x0002) entry->level = level;
    if ((selector & 0x0004) && privileges) std::memcpy(entry->privileges, privileges, sizeof entry->privileges);
    if (selector & 0x0008) entry->flags = flags;
    // The block is written once, after all checks. An error returned earlier leaves it as it was,
    // because the changes so far were made to the parsed copy.
    return aclWrite(h, *acl);
}

ZSTATUS zphAclRead(ZDBHANDLE h, ZACLHANDLE* out) {
    ZPH_ENTER("zphAclRead");
    Database* db = nullptr;
    if (ZSTATUS s = fileOf(h, &db)) return s;
    if (!out) return ZERR_BAD_ARGUMENT;
    AclRecord acl;
    if (ZSTATUS s = readAcl(db->file->conn, acl)) return s;
    // The caller gets a block of its own, separate from the database: later changes to either do
    // not show in the other until zphAclStore is called.
    return newAclBlock(acl, out);
}

ZSTATUS zphAclStore(ZDBHANDLE h, ZACLHANDLE aclHandle, uint32_t, uint32_t) {
    ZPH_ENTER("zphAclStore");
    Database* db = nullptr;
    if (ZSTATUS s = fileOf(h, &db)) return s;
    std::string bytes;
    AclRecord* given = aclOf(aclHandle, bytes);
    if (!given) return ZERR_BAD_HANDLE;
    // A copy, because given points to the thread's shared record and the history is replaced
    // below.
    AclRecord next = *given;
    sqlite3* conn = db->file->conn;
    AclRecord stored;
    if (ZSTATUS s = readAcl(conn, stored)) return s;
    // The level is taken from the stored ACL and not from the one handed in, so nobody can gain
    // the right to store by writing it into the new record.
    if (settingInt("ZPH_ENFORCE_ACL", 0) == 1 && aclLevelFor(stored, namesOf(db->user)) < 6) return ZERR_NOT_AUTHORIZED;
    std::string changes = aclChanges(stored, next);
    if (!changes.empty()) {
        // The history comes from the stored record in both branches; lines in the caller's block
        // are ignored. The new line goes to the front and the list is cut to 50, so with 50 lines
        // present the oldest drops out.
        next.history = stored.history;
        next.history.insert(next.history.begin(), historyLine(db->user, changes));
        if (next.history.size() > 50) next.history.resize(50);
    } else {
        next.history = stored.history;
    }
    // Written even when aclChanges found nothing, so a changed order of entries is stored, though
    // without a line in the history.
    std::string record = aclSerialize(next);
    return transaction(conn, [&]() -> ZSTATUS {
        Statement st(conn, "UPDATE acl SET record = ?1");
        st.bindBlob(1, record.data(), record.size());
        return st.step() == SQLITE_DONE ? 0 : ZERR_DISK;
    });
}

ZSTATUS zphAclGetLevel(ZACLHANDLE h, const char* user, uint16_t* level) {
    ZPH_ENTER("zphAclGetLevel");
    std::string bytes;
    AclRecord* acl = aclOf(h, bytes);
    if (!acl) return ZERR_BAD_HANDLE;
    if (!user || !level) return ZERR_BAD_ARGUMENT;
    *level = aclLevelFor(*acl, namesOf(user));
    return 0;
}

}  // extern "C"
