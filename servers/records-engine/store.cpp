/*
 * Keeps the engine's data in a SQLite file and hashes and checks its passwords. Opening a new
 * store runs the schema and the seed in one transaction, while a later opening only looks for the
 * expected table and adds indexes. A Statement takes a compiled statement out of its store's kept_
 * by SQL text and puts it back when it ends, so it must end before the store does. SQLite failures
 * become StoreError exceptions, and an open Transaction then rolls back as the stack unwinds. Slow
 * password hashing can be done ahead of time: PasswordVerdicts::check remembers its answers, and
 * checkPassword on the same thread reuses them.
 */
#include "servers/records-engine/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <tuple>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

namespace engine {

namespace {

// Run once, by create(), inside its transaction, so a store gets all of these tables or none. No
// foreign keys are declared: deleting a row leaves the rows that name its id, and callers must
// remove those themselves. The constructor recognises a store by the table named component.
const char* const kSchema = R"SQL(
CREATE TABLE counter(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE data_source(name TEXT PRIMARY KEY);
CREATE TABLE host(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, pwhash TEXT NOT NULL DEFAULT '');
-- Users (kind 1) and groups (kind 2) share one id space so that permission entries name either.
CREATE TABLE principal(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, kind INTEGER NOT NULL,
  host_id INTEGER, pwhash TEXT, action_mask INTEGER NOT NULL DEFAULT 0,
  is_admin INTEGER NOT NULL DEFAULT 0, all_hosts INTEGER NOT NULL DEFAULT 0);
CREATE TABLE membership(user_id INTEGER NOT NULL, group_id INTEGER NOT NULL, PRIMARY KEY(user_id, group_id));
CREATE TABLE engine_value(key TEXT NOT NULL, type INTEGER NOT NULL DEFAULT 0, value TEXT NOT NULL,
  PRIMARY KEY(key, type));
CREATE TABLE user_value(user_id INTEGER NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(user_id, key));
CREATE TABLE view(id INTEGER PRIMARY KEY, name TEXT NOT NULL, type INTEGER NOT NULL, root_nav INTEGER NOT NULL DEFAULT 0);
CREATE TABLE definition(id INTEGER PRIMARY KEY, name TEXT NOT NULL, type INTEGER NOT NULL, prm_view INTEGER NOT NULL);
CREATE TABLE attr_def(id INTEGER PRIMARY KEY, def_id INTEGER NOT NULL, no INTEGER NOT NULL, col TEXT NOT NULL,
  caption TEXT NOT NULL DEFAULT '', dtype INTEGER NOT NULL, maxlen INTEGER NOT NULL DEFAULT 0,
  mask INTEGER NOT NULL DEFAULT 0, multi INTEGER NOT NULL DEFAULT 0, picklist INTEGER,
  ord INTEGER NOT NULL, default_text TEXT NOT NULL DEFAULT '', UNIQUE(def_id, no), UNIQUE(def_id, col));
CREATE TABLE reldef(id INTEGER PRIMARY KEY, view_id INTEGER NOT NULL, src_def INTEGER NOT NULL, tgt_def INTEGER NOT NULL,
  UNIQUE(view_id, src_def, tgt_def));
-- parent_id/home_view: where a component was filed when it was made (its full path follows them).
CREATE TABLE component(id INTEGER PRIMARY KEY, def_id INTEGER NOT NULL, home_view INTEGER NOT NULL,
  parent_id INTEGER, creator INTEGER, superseded INTEGER NOT NULL DEFAULT 0, superseded_date TEXT NOT NULL DEFAULT '');
CREATE TABLE value(comp_id INTEGER NOT NULL, col TEXT NOT NULL, ord INTEGER NOT NULL, text TEXT NOT NULL,
  PRIMARY KEY(comp_id, col, ord));
CREATE TABLE link(view_id INTEGER NOT NULL, src INTEGER NOT NULL, tgt INTEGER NOT NULL, PRIMARY KEY(view_id, src, tgt));
CREATE INDEX link_tgt ON link(tgt, view_id);
CREATE TABLE perm(id INTEGER PRIMARY KEY, comp_id INTEGER NOT NULL, principal_id INTEGER NOT NULL,
  policy INTEGER NOT NULL, mask INTEGER NOT NULL, UNIQUE(comp_id, principal_id));
CREATE TABLE perm_change(comp_id INTEGER PRIMARY KEY);
CREATE TABLE profile(id INTEGER PRIMARY KEY, name TEXT NOT NULL, def_id INTEGER NOT NULL);
CREATE TABLE profile_entry(profile_id INTEGER NOT NULL, ord INTEGER NOT NULL, attr_no INTEGER NOT NULL,
  disp TEXT NOT NULL DEFAULT '', typ INTEGER NOT NULL DEFAULT 1, styl INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(profile_id, ord));
CREATE TABLE profile_grant(profile_id INTEGER NOT NULL, principal_id INTEGER NOT NULL, PRIMARY KEY(profile_id, principal_id));
CREATE TABLE defaults(id INTEGER PRIMARY KEY, name TEXT NOT NULL, def_id INTEGER NOT NULL);
CREATE TABLE default_value(default_id INTEGER NOT NULL, attr_no INTEGER NOT NULL, ord INTEGER NOT NULL, text TEXT NOT NULL,
  PRIMARY KEY(default_id, attr_no, ord));
CREATE TABLE default_grant(default_id INTEGER NOT NULL, principal_id INTEGER NOT NULL, PRIMARY KEY(default_id, principal_id));
CREATE TABLE picklist(id INTEGER PRIMARY KEY, name TEXT NOT NULL, dtype INTEGER NOT NULL DEFAULT 6);
CREATE TABLE pick_entry(list_id INTEGER NOT NULL, id INTEGER NOT NULL, value TEXT NOT NULL, PRIMARY KEY(list_id, id));
CREATE TABLE pick_restrict(list_id INTEGER NOT NULL, principal_id INTEGER NOT NULL, entry_id INTEGER NOT NULL,
  PRIMARY KEY(list_id, principal_id, entry_id));
CREATE TABLE disposal(id INTEGER PRIMARY KEY, code TEXT NOT NULL);
CREATE TABLE lc_code(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE lc_phase(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE autoclass(id INTEGER PRIMARY KEY, def_id INTEGER, col TEXT NOT NULL, pattern TEXT NOT NULL,
  target INTEGER NOT NULL, weight INTEGER NOT NULL);
CREATE TABLE audit(seq INTEGER PRIMARY KEY, comp_id INTEGER NOT NULL, action INTEGER NOT NULL, text TEXT NOT NULL,
  user_id INTEGER, at TEXT NOT NULL);
-- Objects that only outside clients use (code phases, suspensions, charge-outs, ...): the XML they
-- were given, kept under an id of their kind.
CREATE TABLE item(kind TEXT NOT NULL, id INTEGER NOT NULL, owner INTEGER NOT NULL DEFAULT 0, xml TEXT NOT NULL,
  PRIMARY KEY(kind, id));
CREATE TABLE suspension_member(suspension_id INTEGER NOT NULL, comp_id INTEGER NOT NULL, PRIMARY KEY(suspension_id, comp_id));
CREATE TABLE stream(id INTEGER PRIMARY KEY, comp_id INTEGER NOT NULL, host_id INTEGER NOT NULL, name TEXT NOT NULL,
  content TEXT NOT NULL DEFAULT '', open INTEGER NOT NULL DEFAULT 1);
)SQL";

// Indexes that later versions added: made on a new store and on opening an older one.
const char* const kIndexes = R"SQL(
CREATE INDEX IF NOT EXISTS value_text ON value(col, text);
CREATE INDEX IF NOT EXISTS link_src ON link(src, tgt);
CREATE INDEX IF NOT EXISTS component_top ON component(home_view) WHERE coalesce(parent_id, 0) = 0;
)SQL";

// SQLITE_ROW and SQLITE_DONE are the normal results of a step, so they pass as well as SQLITE_OK.
// The connection's message describes its latest call, so check a result before making another call
// on it. Without a connection, only the general text of the code is available.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw StoreError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw StoreError("cannot read the seed file " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes the high four bits first: the byte 0x2f becomes "2f", so n bytes give 2n lower-case
// digits.
std::string toHex(const unsigned char* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Reverses toHex. A last digit without a partner is dropped: "abc" gives the single byte 0xab. A
// pair that does not start as a number makes std::stoi throw, which is not a StoreError.
std::string fromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// Applies to new hashes only: each stored hash carries its own count, so changing this leaves
// existing passwords valid.
constexpr int kIterations = 20000;

// Takes the salt as raw bytes, not as hex, and returns the 32-byte key as 64 hex digits. Both
// hashPassword and hashedCheck go through here, so a change to the digest or key length would make
// stored hashes fail.
std::string pbkdf2(std::string_view password, const std::string& salt, int iterations) {
    unsigned char out[32];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), sizeof out, out) != 1)
        throw StoreError("password hashing failed");
    return toHex(out, sizeof out);
}

}  // namespace

namespace {
// Upper limit of idle statements per store; once it is reached, a statement that ends is finalized
// instead of kept.
constexpr std::size_t kKeptStatements = 256;
}

Statement::Statement(Store& store, std::string_view sql) : store_(&store), db_(store.db_), stmt_(nullptr), sql_(sql) {
    auto it = store.kept_.find(sql);
    if (it != store.kept_.end()) {
        stmt_ = it->second;
        // Taken out of kept_ while in use, so that a nested query with the same text cannot share
        // this one's cursor and bindings.
        store.kept_.erase(it);
        return;
    }
    // The persistent flag tells SQLite that the statement will live long. Only the first statement
    // of the text is compiled; scripts go through exec() or rows().
    check(sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr),
          db_, "prepare");
}
// Resetting ends a read that was left before its last row, which would otherwise hold its
// transaction open. Clearing the bindings stops the next user of the same text from inheriting old
// values. A moved-from Statement has no stmt_ and returns nothing.
Statement::~Statement() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (store_ && store_->kept_.size() < kKeptStatements) store_->kept_.emplace(std::move(sql_), stmt_);
    else sqlite3_finalize(stmt_);
}
Statement::Statement(Statement&& other) noexcept
    : store_(other.store_), db_(other.db_), stmt_(other.stmt_), sql_(std::move(other.sql_)) {
    other.stmt_ = nullptr;
}

// Parameters count from 1, as in ?1, while the columns read below count from 0.
Statement& Statement::bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value), db_, "bind");
    return *this;
}
Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go before step(). A
    // view whose data pointer is null binds NULL, not an empty text.
    check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT), db_, "bind");
    return *this;
}
Statement& Statement::bindNull(int index) {
    check(sqlite3_bind_null(stmt_, index), db_, "bind");
    return *this;
}
// True while there is a row to read; false at the end, or at once for a statement that returns
// none.
bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    check(rc, db_, "step");
    return rc == SQLITE_ROW;
}
// NULL reads as 0 here and as an empty string in text(); isNull() tells them apart.
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
std::string Statement::text(int column) const {
    // The text must be fetched before its length, since fetching may convert the value and the
    // byte count is that of the converted form. Using the count keeps text with embedded zero
    // bytes whole.
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
}
bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int Statement::columns() const { return sqlite3_column_count(stmt_); }

Store::Store(const std::string& path, const std::string& seedPath) {
    // A file that exists but cannot be read counts as fresh too; the exclusive creation below then
    // fails instead of replacing it.
    bool fresh = !std::ifstream(path).good();
    if (fresh && seedPath.empty()) throw StoreError("a new store needs a seed file (--seed)");
    // The store holds password hashes and every record: a new one is its owner's only. SQLite
    // gives its journal files the mode of the store.
    if (fresh) {
        // SQLite takes the empty file made here for an empty database, so the mode is settled
        // before any data is written.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw StoreError("cannot create the store " + path + ": " + std::strerror(errno));
        ::close(fd);
    }
    check(sqlite3_open(path.c_str(), &db_), db_, "open the store");
    // Waits up to 5 seconds for another connection's lock before a call fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    try {
        // WAL lets reading connections go on while this one writes. The journal mode cannot be
        // switched inside a transaction, so this precedes create().
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;");
        if (fresh) create(seedPath);
        else if (!integer("SELECT count(*) FROM sqlite_master WHERE name='component'").value_or(0))
            throw StoreError(path + " is not a records engine store");
        exec(kIndexes);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the connection is released here.
        // Removing a new file matters as well: after a failed create() it has no component table,
        // and the next start would refuse it instead of seeding it.
        dropKept();
        sqlite3_close(db_);
        db_ = nullptr;
        if (fresh) std::remove(path.c_str());
        throw;
    }
}

// Needs a store that already exists, as it creates nothing. SQLITE_OPEN_NOMUTEX drops SQLite's own
// locking of the connection, so only one thread at a time may use it.
Store::Store(const std::string& path, ReadOnly) {
    check(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr), db_,
          "open the store for reading");
    sqlite3_busy_timeout(db_, 5000);
}

// Must come before sqlite3_close, which refuses to close a connection that still has unfinalized
// statements.
void Store::dropKept() {
    for (auto& [sql, stmt] : kept_) sqlite3_finalize(stmt);
    kept_.clear();
}

Store::~Store() {
    dropKept();
    if (db_) sqlite3_close(db_);
}

void Store::create(const std::string& seedPath) {
    // Read before the transaction begins, so a missing seed file fails before any SQL runs.
    std::string seed = readWhole(seedPath);
    Transaction t(*this);
    exec(kSchema);
    // The seed names passwords in the clear in a temporary table; only their hashes are kept.
    exec("CREATE TEMP TABLE seed_password(kind TEXT NOT NULL, id INTEGER NOT NULL, password TEXT NOT NULL);");
    try {
        // Runs inside the open transaction, so the seed may not contain a BEGIN of its own: SQLite
        // does not nest them.
        exec(seed);
    } catch (const StoreError& e) {
        throw StoreError("seed " + seedPath + ": " + e.what());
    }
    // Collected first so that the SELECT has ended before the updates and the DROP TABLE; SQLite
    // refuses to drop a table while a query is still reading.
    std::vector<std::tuple<std::string, std::int64_t, std::string>> secrets;
    for (Statement s = query("SELECT kind, id, password FROM seed_password"); s.step();)
        secrets.emplace_back(s.text(0), s.integer(1), s.text(2));
    for (auto& [kind, id, password] : secrets) {
        // Any kind other than "host" is looked up in principal, where users and groups share ids.
        // An id without a row updates nothing and raises no error.
        if (kind == "host") run("UPDATE host SET pwhash=?1 WHERE id=?2", hashPassword(password), id);
        else run("UPDATE principal SET pwhash=?1 WHERE id=?2", hashPassword(password), id);
        // Overwrites the copy in memory; unlike a plain memset, this call is not optimized away.
        OPENSSL_cleanse(password.data(), password.size());
    }
    exec("DROP TABLE temp.seed_password;");
    t.commit();
}

// Runs statements in order, discards any rows and stops at the first failure. Earlier statements
// keep their effect unless a surrounding transaction rolls back.
void Store::exec(const std::string& script) {
    char* err = nullptr;
    if (sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : "error";
        sqlite3_free(err);
        throw StoreError(message);
    }
}

std::int64_t Store::lastId() const { return sqlite3_last_insert_rowid(db_); }
// Counts the rows of the latest INSERT, UPDATE or DELETE; a SELECT in between does not reset it.
int Store::changes() const { return sqlite3_changes(db_); }

// The first call for a name inserts 1, the second returns 2, and so on. A rollback also takes the
// increment back, so the same number can be handed out again.
std::int64_t Store::next(std::string_view counter) {
    run("INSERT INTO counter(name, value) VALUES(?1, 1) ON CONFLICT(name) DO UPDATE SET value = value + 1", counter);
    return integer("SELECT value FROM counter WHERE name=?1", counter).value_or(1);
}

// Every request runs in one: its three statements are kept prepared like any other. Deferred:
// a call that only reads never takes the write lock, and as this connection is the only one
// that writes (under the engine's lock), the first write of a call cannot find it taken.
Store::Transaction::Transaction(Store& store) : store_(store) { store_.run("BEGIN"); }
// Covers both an early exit and a failed COMMIT, as done_ is set only after that succeeds. Errors
// are swallowed because a throw during unwinding would end the program, and SQLite may already
// have rolled back by itself.
Store::Transaction::~Transaction() {
    if (!done_) {
        try {
            store_.run("ROLLBACK");
        } catch (...) {}
    }
}
void Store::Transaction::commit() {
    store_.run("COMMIT");
    done_ = true;
}

std::vector<std::vector<std::string>> Store::rows(const std::string& sql) {
    // Every statement of the text runs; the rows of all of them come back.
    std::vector<std::vector<std::string>> out;
    const char* tail = sql.c_str();
    const char* end = tail + sql.size();
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* next = nullptr;
        // Compiles one statement and leaves next at the rest: "SELECT 1; SELECT 2" takes two
        // rounds and returns the rows "1" and "2". These statements bypass kept_ and are finalized
        // each round.
        check(sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &stmt, &next), db_, "prepare");
        tail = next;
        if (!stmt) continue;  // blanks or a comment
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char* p = sqlite3_column_text(stmt, i);
                // NULL and empty text both come back as "", and a value is cut at its first zero
                // byte.
                row.emplace_back(p ? reinterpret_cast<const char*>(p) : "");
            }
            out.push_back(std::move(row));
        }
        // The message is copied before sqlite3_finalize, and the throw waits until after it so
        // that the statement is not leaked.
        std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        if (!error.empty()) throw StoreError(error);
    }
    return out;
}

// The result is twice as long as the count: 16 bytes give 32 digits.
std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(bytes)) != 1) throw StoreError("no random bytes");
    return toHex(buf.data(), bytes);
}

// Gives, for example, "pbkdf2-sha256$20000$", 32 salt digits, "$" and 64 hash digits. The salt is
// new each time, so hashing one password twice gives different texts; compare through
// checkPassword, not by hashing again.
std::string hashPassword(std::string_view password) {
    std::string salt = fromHex(randomHex(16));
    return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" +
           toHex(reinterpret_cast<const unsigned char*>(salt.data()), salt.size()) + "$" +
           pbkdf2(password, salt, kIterations);
}

namespace {
// The innermost live PasswordVerdicts of this thread, or null when there is none.
thread_local PasswordVerdicts* tVerdicts = nullptr;

bool hashedCheck(std::string_view password, std::string_view stored) {
    // pbkdf2-sha256$iterations$salt$hash
    auto d1 = stored.find('$');
    // A separator that was not found passes npos on to the next search, so the one test of d3
    // covers all three. An empty stored value, the column default for a host, therefore matches no
    // password.
    auto d2 = d1 == std::string_view::npos ? d1 : stored.find('$', d1 + 1);
    auto d3 = d2 == std::string_view::npos ? d2 : stored.find('$', d2 + 1);
    if (d3 == std::string_view::npos || stored.substr(0, d1) != "pbkdf2-sha256") return false;
    // Uses the count and salt stored with the hash, not the current constant.
    int iterations = std::stoi(std::string(stored.substr(d1 + 1, d2 - d1 - 1)));
    std::string salt = fromHex(stored.substr(d2 + 1, d3 - d2 - 1));
    std::string expected(stored.substr(d3 + 1));
    std::string actual = pbkdf2(password, salt, iterations);
    // CRYPTO_memcmp takes the same time wherever the texts differ, but needs equal lengths, hence
    // the size test first.
    return actual.size() == expected.size() && CRYPTO_memcmp(actual.data(), expected.data(), actual.size()) == 0;
}

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

// Reuses a verdict only for exactly this password and stored hash. If the hash was changed after
// the early check, nothing matches and the password is hashed here, so a stale verdict cannot
// decide a login.
bool checkPassword(std::string_view password, std::string_view stored) {
    if (tVerdicts)
        for (const auto& known : tVerdicts->verdicts)
            if (known.stored == stored && sameText(known.password, password)) return known.ok;
    return hashedCheck(password, stored);
}

// Registers its own address and remembers the previous one, so instances nest like a stack: each
// must end on the thread that made it, the newest first.
PasswordVerdicts::PasswordVerdicts() : outer_(tVerdicts) { tVerdicts = this; }

PasswordVerdicts::~PasswordVerdicts() {
    // The remembered passwords are in the clear, so they are overwritten before their memory is
    // released.
    for (auto& v : verdicts) OPENSSL_cleanse(v.password.data(), v.password.size());
    tVerdicts = outer_;
}

// Always does the full hashing, and remembers failures as well as successes, so a wrong password
// is not hashed a second time by checkPassword.
bool PasswordVerdicts::check(std::string_view password, std::string_view stored) {
    bool ok = hashedCheck(password, stored);
    verdicts.push_back({std::string(password), std::string(stored), ok});
    return ok;
}

}  // namespace engine
