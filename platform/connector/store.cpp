/*
 * Keeps a store in a SQLite file and gives a Connection what it needs from it: cached statements,
 * password checks, item types, part content, privileges and check-outs. A handle comes from
 * takeStore, which reuses an idle one or calls openStore, and goes back through keepStore or
 * closeStore when the Connection ends. Statements and loaded item types are cached per handle, so
 * a reused handle skips preparing and reading them again. The handle cache, idle handles, verified
 * logons, live connection tokens and process identity are process-wide, each under its own mutex.
 * SQLite failures mostly pass through storageFailure, which sorts them into locked, disk full and
 * other storage errors.
 */
#include "platform/connector/store.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>
#include <vector>
#include <fcntl.h>
#include <sys/random.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace rzimpl {

// ---------------------------------------------------------------- statements

namespace {

// SQLite says SQLITE_FULL when a write came short; the shared-memory index and some other
// writes report an I/O error whose system error is ENOSPC.
bool diskFull(sqlite3* db, int rc) {
    // Extended result codes carry the primary code in their low byte: SQLITE_IOERR_WRITE is 778,
    // and 778 & 0xff is 10, SQLITE_IOERR. Comparing the unmasked code would miss the extended
    // forms.
    const int primary = rc & 0xff;
    return primary == SQLITE_FULL || (primary == SQLITE_IOERR && db && sqlite3_system_errno(db) == ENOSPC);
}

// Takes the store's path from the handle, so callers need not pass it. Without a handle the path
// stays empty and the text comes from rc alone.
[[noreturn]] void raiseDiskFull(sqlite3* db, const std::string& what, int rc, const char* file, const char* function,
                                int line) {
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    const std::string account = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    raise(rzerr::kDiskFull, what + ": the disk of the store " + (name ? name : "") + " is full (" + account + ")", file,
          function, line, db ? sqlite3_extended_errcode(db) : rc);
}

}  // namespace

// Text and extended code are read from the handle, which holds only its latest error, so call this
// before anything else runs on that handle. Lock conflicts are sorted out first, then a full disk;
// the rest becomes kStorage. With a null db only rc is used. It does not return.
void storageFailure(sqlite3* db, int rc, const std::string& what, const char* file, const char* function, int line) {
    int code = db ? sqlite3_extended_errcode(db) : rc;
    std::string msg = what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) raise(rzerr::kStoreLocked, msg, file, function, line, code);
    if (diskFull(db, rc)) raiseDiskFull(db, what, rc, file, function, line);
    raise(rzerr::kStorage, msg, file, function, line, code);
}

// A macro so that file, function and line are those of the failing call and not of storageFailure.
#define RZ_SQLFAIL(db, rc, what) storageFailure((db), (rc), (what), __FILE__, __func__, __LINE__)

namespace {

// Prepared statements kept per open store, keyed by their text: a statement
// in use is taken out, so nested uses of one text each get their own.
// Statements of texts built per call (queries) are few; the bound keeps a
// long-lived connection from growing without end.
constexpr std::size_t kCachedPerStore = 256;

// One per open handle. It is a multimap because nested uses of one text each prepare their own
// statement, and when they end several idle statements share that key.
struct StmtCache {
    std::unordered_multimap<std::string, sqlite3_stmt*> idle;
    // Item types an earlier connection on this handle loaded, with the version they were read at.
    std::vector<TypePtr> types;
    // Holds the kind of count as well as its value, such as "types 7" or "data 7", so the two
    // kinds of count written by loadTypes cannot be taken for each other.
    std::string typesVersion;
};

// Guards the map and what hangs from it, so hold it around each use of caches(). It is released
// before statements are prepared or finalized, which keeps slow SQLite work of one connection from
// holding up the others.
std::mutex cacheMutex;
std::unordered_map<sqlite3*, StmtCache>& caches() {
    static std::unordered_map<sqlite3*, StmtCache> all;
    return all;
}

// Taking a statement out of the map passes it to the caller, who must end with giveBack or
// sqlite3_finalize. Null means there is no idle one and the caller has to prepare it.
sqlite3_stmt* takeCached(sqlite3* db, const std::string& sql) {
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto c = caches().find(db);
    if (c == caches().end()) return nullptr;
    auto it = c->second.idle.find(sql);
    if (it == c->second.idle.end()) return nullptr;
    sqlite3_stmt* s = it->second;
    c->second.idle.erase(it);
    return s;
}

// On false the caller still owns the statement and must finalize it: the handle is not registered,
// or 256 statements are idle already. The key is the text SQLite kept from preparing, which is
// what takeCached is asked with later. Reset the statement before calling.
bool giveBack(sqlite3* db, sqlite3_stmt* s) {
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto c = caches().find(db);
    if (c == caches().end() || c->second.idle.size() >= kCachedPerStore) return false;
    c->second.idle.emplace(sqlite3_sql(s), s);
    return true;
}

}  // namespace

// When preparing fails, SQLite leaves stmt_ null and the constructor raises. The destructor does
// not run then, and there is nothing to release.
Stmt::Stmt(sqlite3* db, const std::string& sql) : db_(db) {
    stmt_ = takeCached(db, sql);
    if (stmt_) return;
    int rc =
        sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) RZ_SQLFAIL(db, rc, "prepare");
}

// The reset ends the execution, and with it any read the statement holds open. Bindings survive a
// reset, so they are cleared separately; otherwise the next user of this text could run with a
// value it never bound.
Stmt::~Stmt() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (!giveBack(db_, stmt_)) sqlite3_finalize(stmt_);
}

// Unregisters the handle before closing, so a statement given back later finds no cache and is
// finalized by its owner. Idle statements are finalized first, outside the lock. If some statement
// is still in use, sqlite3_close_v2 puts off the real close until that one is finalized.
void closeStore(sqlite3* db) noexcept {
    if (!db) return;
    std::vector<sqlite3_stmt*> idle;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto c = caches().find(db);
        if (c != caches().end()) {
            for (auto& [sql, s] : c->second.idle) idle.push_back(s);
            caches().erase(c);
        }
    }
    for (sqlite3_stmt* s : idle) sqlite3_finalize(s);
    sqlite3_close_v2(db);
}

// Indexes start at 1 and match ?1, ?2 in the text. Returning the statement lets calls be chained
// up to run() in one expression.
Stmt& Stmt::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}
Stmt& Stmt::bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary such as the result of
    // nowText() may be bound. The length is passed, so the value need not end at its first zero
    // byte.
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
}
Stmt& Stmt::bindNull(int index) {
    sqlite3_bind_null(stmt_, index);
    return *this;
}
Stmt& Stmt::bindBlob(int index, const std::string& bytes) {
    sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    return *this;
}

// True means a row is ready for the column readers, false that the statement is finished. Any
// other result raises, so there is no third outcome to check for.
bool Stmt::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    RZ_SQLFAIL(db_, rc, "step");
}

// Steps to the end, dropping rows if there are any. A plain INSERT, UPDATE or DELETE is done after
// its first step.
void Stmt::run() {
    while (step()) {}
}

std::int64_t Stmt::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
std::string Stmt::text(int column) const {
    // The text is asked for before its byte count because sqlite3_column_text may convert the
    // value, and the count has to be that of the converted text. NULL comes back as an empty
    // string; use isNull where the difference matters.
    const unsigned char* t = sqlite3_column_text(stmt_, column);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
}
std::string Stmt::blob(int column) const {
    // SQLite returns a null pointer both for NULL and for a blob of length zero, so both give an
    // empty string here.
    const void* b = sqlite3_column_blob(stmt_, column);
    return b ? std::string(static_cast<const char*>(b), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
}
// Asks for the type of the stored value. Ask before text() or blob() reads the same column, since
// SQLite leaves the type undefined once a conversion has taken place.
bool Stmt::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
bool Stmt::isInteger(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER; }

// ---------------------------------------------------------------- privileges

const std::vector<std::pair<std::string, Privilege>>& privilegeNames() {
    // Used in both directions: privilegeName goes from bit to name, privilegeByName from name to
    // bit. The names must equal those stored in privset_privs, because privileges() skips a stored
    // name that has no entry here.
    static const std::vector<std::pair<std::string, Privilege>> names = {
        {"ItemCreate", P_CREATE},         {"ItemQuery", P_QUERY},           {"ItemTypeQuery", P_TYPEQUERY},
        {"ItemSQLSelect", P_SQLSELECT},   {"ItemCheckInOut", P_CHECKINOUT}, {"ItemSetUserAttr", P_SETUSERATTR},
        {"ItemSetSysAttr", P_SETSYSATTR}, {"ItemDelete", P_DELETE},         {"ItemDeletePart", P_DELETEPART},
        {"ItemSuperAccess", P_SUPER},
    };
    return names;
}

// Compares the whole value with each entry, so pass a single privilege; a value that equals no
// entry gives "?". The pointer stays valid because the table is static.
const char* privilegeName(Privilege p) {
    for (const auto& [name, bit] : privilegeNames())
        if (bit == p) return name.c_str();
    return "?";
}

std::optional<Privilege> privilegeByName(const std::string& name) {
    for (const auto& [n, bit] : privilegeNames())
        if (n == name) return bit;
    return std::nullopt;
}

// ---------------------------------------------------------------- definitions

const ComponentDef* TypeDef::component(const std::string& n) const {
    // The result points into components and is valid only while that vector stays unchanged. Names
    // are compared with case.
    for (const auto& c : components)
        if (c.name == n) return &c;
    return nullptr;
}

// Returns an index into attrs, or -1. With the full names Title, Addr.City and Work.City,
// "Addr.City" gives 1 and "City" gives -1 because two groups have it; without Work.City, "City"
// would give 1. A full match wins over a bare one, so an ungrouped City hides the grouped ones.
int resolveAttribute(const std::vector<AttrDef>& attrs, const std::string& name) {
    for (std::size_t i = 0; i < attrs.size(); ++i)
        if (attrs[i].full == name) return static_cast<int>(i);
    // A name with a dot was meant as group and name, and the loop above has already looked for
    // exactly that.
    if (name.find('.') != std::string::npos) return -1;
    int found = -1;
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        if (!attrs[i].group.empty() && attrs[i].name == name) {
            if (found >= 0) return -1;
            found = static_cast<int>(i);
        }
    }
    return found;
}

// ---------------------------------------------------------------- names

namespace {
// ASCII ranges instead of isalpha, so the answer does not depend on the locale and bytes of a
// UTF-8 sequence count as neither letter nor digit.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// The two reserved names are refused in any case because user and group names are stored with
// NOCASE. JopPUBLC is the entry name that privileges() treats as everybody, so a user or group of
// that name would be ambiguous.
bool validPrincipalName(const std::string& n) {
    if (n.empty() || n.size() > 32 || sameNoCase(n, "JopPUBLC") || sameNoCase(n, "DEFAULTACL")) return false;
    for (char c : n)
        if (!isAlpha(c) && !isDigit(c) && c != '_' && c != '-' && c != '.' && c != '\\') return false;
    return true;
}

// Stricter than the attribute rule: the first character must be a letter and spaces are refused,
// so "A_1" passes while "1A" and "_A" do not.
bool validTypeName(const std::string& n) {
    if (n.empty() || n.size() > 64 || !isAlpha(n[0])) return false;
    for (char c : n)
        if (!isAlpha(c) && !isDigit(c) && c != '_') return false;
    return true;
}

// A dot is refused because it separates group from name in AttrDef::full, and resolveAttribute
// relies on that. Spaces are allowed except in front, and a leading digit is fine.
bool validAttributeName(const std::string& n) {
    if (n.empty() || n.size() > 64 || n[0] == ' ') return false;
    for (char c : n)
        if (!isAlpha(c) && !isDigit(c) && c != '_' && c != ' ') return false;
    return true;
}

bool validAclName(const std::string& n) {
    if (n.empty() || n.size() > 64 || n == "DEFAULTACL" || n == "TempAcl" || n == "TempPrivSet") return false;
    // Reading the bytes as unsigned lets UTF-8 names through: 0xC3 is 195 here, but as a signed
    // char it would be -61 and fall under the c < 0x20 test for control characters.
    for (unsigned char c : n)
        if (c == ':' || c == '"' || c < 0x20 || c == 0x7f) return false;
    return true;
}

// Folds only A to Z, as SQLite's NOCASE collation does, so names compared here and names compared
// in the database agree. Other bytes must be identical.
bool sameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// ---------------------------------------------------------------- passwords

// Straight from the kernel: the crypto library's generator takes milliseconds to start in a
// process that logs on once.
std::string randomSalt() {
    std::string salt(16, '\0');
    // getrandom may be interrupted or return fewer bytes than asked for, so the loop goes on from
    // what it has until all 16 are filled. Any other failure raises, so a partly filled salt is
    // not returned.
    for (std::size_t got = 0; got < salt.size();) {
        const ssize_t n = ::getrandom(salt.data() + got, salt.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) RZ_RAISE(rzerr::kStorage, "no random bytes");
        got += static_cast<std::size_t>(n);
    }
    return salt;
}

// PBKDF2 with HMAC-SHA-256 and 32 bytes of output; an iteration count below 1 is taken as 1.
// Stored hashes were made with these settings, so changing the algorithm or the length makes
// existing passwords stop matching.
std::string hashPassword(const std::string& password, const std::string& salt, std::int32_t iterations) {
    std::string out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations > 0 ? iterations : 1, EVP_sha256(), 32,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        RZ_RAISE(rzerr::kStorage, "password hash failed");
    return out;
}

// CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not tell
// how much of a hash was right. It needs equal lengths, hence the size test before it.
bool sameBytes(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

// Logons this process has verified, each as a keyed digest of the password with the stored hash
// it matched (the key is random and lives in memory only). The same password against the same
// stored hash cannot give another answer, so it is not stretched again; a wrong password, or a
// hash changed in the store, never matches what was kept and costs the full hashing.
constexpr std::size_t kVerifiedLogons = 64;
std::mutex verifiedMutex;

std::string verifiedDigest(const std::string& password, const std::string& salt, std::int32_t iterations,
                           const std::string& stored) {
    // Static, not per thread: a digest made on one thread has to equal the one made for the same
    // logon on another.
    static const std::string key = randomSalt() + randomSalt();
    // HMAC-SHA-256, keyed once per thread: the one-shot call looked the algorithm up at every logon.
    struct Mac {
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
        bool keyed = false;
        ~Mac() {
            EVP_MAC_CTX_free(ctx);
            EVP_MAC_free(mac);
        }
    };
    thread_local Mac m;
    // An empty result means no digest could be made. passwordMatches then skips the kept logons
    // and does the full hashing, so a failure here costs time but does not change the answer.
    if (m.ctx == nullptr) return {};
    if (!m.keyed) {
        char digestName[] = "SHA256";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                               OSSL_PARAM_construct_end()};
        if (EVP_MAC_init(m.ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) != 1) return {};
        m.keyed = true;
    } else if (EVP_MAC_init(m.ctx, nullptr, 0, nullptr) != 1) {
        return {};  // starts again with the key it holds
    }
    std::string data;
    // Each part is preceded by its length, so different splits cannot give the same input: "ab"
    // and "c" become 2:ab1:c, while "a" and "bc" become 1:a2:bc. The stored hash is among the
    // parts, which is why a changed hash no longer matches a kept digest.
    for (const std::string* part : {&salt, &stored, &password}) data += std::to_string(part->size()) + ':' + *part;
    data += std::to_string(iterations);
    unsigned char out[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    const bool made = EVP_MAC_update(m.ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1 &&
                      EVP_MAC_final(m.ctx, out, &length, sizeof out) == 1;
    // data holds the password in plain form, so it is wiped before the result is tested and the
    // failure path is covered too.
    OPENSSL_cleanse(data.data(), data.size());
    if (!made) return {};
    return std::string(reinterpret_cast<const char*>(out), length);
}

// Allocated once and never destroyed, so a logon that runs while static objects are being torn
// down at exit still finds it. Hold verifiedMutex while using the result.
std::vector<std::string>& verifiedLogons() {
    static auto* all = new std::vector<std::string>;
    return *all;
}

}  // namespace

// Looks for a kept digest first and does the slow hashing only when there is none. Only successful
// checks are kept, so a wrong password is hashed in full each time.
bool passwordMatches(const std::string& password, const std::string& salt, std::int32_t iterations,
                     const std::string& stored) {
    const std::string digest = verifiedDigest(password, salt, iterations, stored);
    if (!digest.empty()) {
        std::lock_guard<std::mutex> lock(verifiedMutex);
        for (const std::string& kept : verifiedLogons())
            if (sameBytes(kept, digest)) return true;
    }
    // Runs without verifiedMutex, so slow hashing on one thread does not block logons on others.
    // Two threads checking the same logon at once may both keep its digest, which only uses up a
    // second place.
    if (!sameBytes(hashPassword(password, salt, iterations), stored)) return false;
    if (!digest.empty()) {
        std::lock_guard<std::mutex> lock(verifiedMutex);
        auto& kept = verifiedLogons();
        // The oldest entry leaves first: with 64 kept, the next success pushes out the first. A
        // hit does not move an entry back, so a frequent logon is hashed again once 64 newer ones
        // have been added.
        if (kept.size() >= kVerifiedLogons) kept.erase(kept.begin());
        kept.push_back(digest);
    }
    return true;
}

// ---------------------------------------------------------------- registry

std::string registryFile() {
    // The first variable that is set and not empty wins. RZ_DATASOURCES names the file itself,
    // RZ_REPOSITORY its folder: /srv/rz gives /srv/rz/datasources. PVOROOT counts only from two
    // characters on, so "/" falls back to the current folder.
    if (const char* r = std::getenv("RZ_DATASOURCES"); r && *r) return r;
    if (const char* d = std::getenv("RZ_REPOSITORY"); d && *d) return std::string(d) + "/datasources";
    const char* root = std::getenv("PVOROOT");
    std::string base = root && std::strlen(root) >= 2 ? root : ".";
    return base + "/repository/datasources";
}

// A registry that cannot be opened gives an empty list, not an error. Fields are separated by
// tabs: name, path and an optional lock wait. In /srv/rz/datasources, the fields main, main.db and
// 5000 give the path /srv/rz/main.db and a wait of 5000 ms.
std::vector<DataSource> readRegistry() {
    std::vector<DataSource> out;
    std::string file = registryFile();
    std::ifstream in(file);
    if (!in) return out;
    std::string folder = file.find('/') == std::string::npos ? "." : file.substr(0, file.rfind('/'));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, '\t')) fields.push_back(f);
        if (fields.size() < 2 || fields[0].empty()) continue;
        DataSource ds;
        ds.name = fields[0];
        // Relative paths are taken from the registry's folder, not from the working directory. An
        // empty path is kept empty, and openStore later refuses it as a missing store file.
        ds.path = fields[1].empty() || fields[1][0] == '/' ? fields[1] : folder + "/" + fields[1];
        if (fields.size() > 2) {
            long wait = std::strtol(fields[2].c_str(), nullptr, 10);
            // A negative wait, or one of an hour (3600000 ms) or more, leaves the default of
            // DataSource in place.
            if (wait >= 0 && wait < 3600000) ds.lockWaitMs = static_cast<std::int32_t>(wait);
        }
        out.push_back(ds);
    }
    return out;
}

// ---------------------------------------------------------------- opening stores

namespace {

// LIKE of the query language: "%" any run, "_" one character, case-sensitive, over the whole value.
bool likeMatch(const unsigned char* p, const unsigned char* v) {
    // Must not be called at the terminating zero. For "é", the bytes C3 A9, it steps over C3 and
    // then over A9 because A9 & C0 is 80, so "_" takes the whole character.
    auto next = [](const unsigned char*& s) {  // skips one UTF-8 character
        ++s;
        while ((*s & 0xC0) == 0x80) ++s;
    };
    // Pattern "a%_c" on "abbc": a matches, then % tries each start of the rest. At "bbc" the _
    // takes b and c fails against b; at "bc" the _ takes b and c matches, so the result is true.
    // Literal characters can be compared bytewise because equal UTF-8 characters have equal bytes.
    while (*p) {
        if (*p == '%') {
            while (*p == '%') ++p;
            if (!*p) return true;
            // Stopping at the end of the value is enough: what follows the run of % needs at least
            // one more character, so an empty rest could not match.
            for (const unsigned char* s = v; *s; next(s))
                if (likeMatch(p, s)) return true;
            return false;
        }
        if (!*v) return false;
        if (*p == '_') {
            next(p);
            next(v);
            continue;
        }
        if (*p != *v) return false;
        ++p;
        ++v;
    }
    return *v == 0;
}

// The pattern is the first argument, the value the second. A NULL or a number on either side gives
// 0 and not NULL, so a negated rzlike is true for such values. This matters because
// attr_values.value has no declared type and can hold more than text.
void likeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    sqlite3_result_int(ctx, likeMatch(sqlite3_value_text(argv[0]), sqlite3_value_text(argv[1])) ? 1 : 0);
}

// The format row at the end must say the same as kFormat, or isStore would refuse a store that
// createSchema has just made. moveContentOutOfRows creates part_content with its own copy of the
// definition, so change both together. A component_id of 0 marks an attribute of the item type
// itself, and AUTOINCREMENT keeps the ids of deleted rows from being used again.
const char* const SCHEMA = R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE users(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  hash BLOB, salt BLOB, iterations INTEGER, disabled INTEGER NOT NULL DEFAULT 0,
  admin INTEGER NOT NULL DEFAULT 0, description TEXT NOT NULL DEFAULT '');
CREATE TABLE groups(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  description TEXT NOT NULL DEFAULT '');
CREATE TABLE members(user_id INTEGER NOT NULL, group_id INTEGER NOT NULL, PRIMARY KEY(user_id, group_id));
CREATE TABLE privsets(code INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,
  description TEXT NOT NULL DEFAULT '');
CREATE TABLE privset_privs(code INTEGER NOT NULL, position INTEGER NOT NULL, name TEXT NOT NULL,
  PRIMARY KEY(code, name));
CREATE TABLE acls(code INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,
  description TEXT NOT NULL DEFAULT '');
CREATE TABLE acl_entries(acl_code INTEGER NOT NULL, position INTEGER NOT NULL, name TEXT NOT NULL,
  kind INTEGER NOT NULL, privset_code INTEGER NOT NULL);
CREATE INDEX acl_entries_acl ON acl_entries(acl_code, position);
CREATE INDEX acl_entries_privset ON acl_entries(privset_code);
CREATE TABLE itemtypes(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,
  classification INTEGER NOT NULL, acl_code INTEGER NOT NULL, description TEXT NOT NULL DEFAULT '');
CREATE TABLE components(id INTEGER PRIMARY KEY AUTOINCREMENT, itemtype_id INTEGER NOT NULL,
  position INTEGER NOT NULL, name TEXT NOT NULL);
CREATE TABLE attributes(id INTEGER PRIMARY KEY AUTOINCREMENT, itemtype_id INTEGER NOT NULL,
  component_id INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL, grp TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL, valuetype INTEGER NOT NULL, length INTEGER NOT NULL DEFAULT 0);
CREATE TABLE relations(itemtype_id INTEGER NOT NULL, position INTEGER NOT NULL, parttype_id INTEGER NOT NULL,
  default_acl TEXT NOT NULL);
CREATE TABLE mimetypes(id INTEGER PRIMARY KEY AUTOINCREMENT, mimetype TEXT NOT NULL UNIQUE COLLATE NOCASE,
  suffixes TEXT NOT NULL);
CREATE TABLE objects(id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL, type_id INTEGER NOT NULL,
  root_id INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL DEFAULT 0, acl_code INTEGER,
  part_number INTEGER NOT NULL DEFAULT 0, mime TEXT NOT NULL DEFAULT '',
  created_by TEXT NOT NULL DEFAULT '', created TEXT NOT NULL DEFAULT '',
  changed_by TEXT NOT NULL DEFAULT '', changed TEXT NOT NULL DEFAULT '');
CREATE INDEX objects_root ON objects(root_id, kind, position);
CREATE INDEX objects_type ON objects(kind, type_id, id);
CREATE INDEX objects_acl ON objects(acl_code);
CREATE TABLE part_content(object_id INTEGER PRIMARY KEY, content BLOB NOT NULL);
CREATE TABLE attr_values(object_id INTEGER NOT NULL, attr_id INTEGER NOT NULL, value,
  PRIMARY KEY(object_id, attr_id)) WITHOUT ROWID;
CREATE INDEX attr_values_attr ON attr_values(attr_id, value);
CREATE TABLE checkouts(item_id INTEGER PRIMARY KEY, conn TEXT NOT NULL, pid INTEGER NOT NULL,
  starttime INTEGER NOT NULL, host TEXT NOT NULL, user TEXT NOT NULL, time TEXT NOT NULL);
CREATE INDEX checkouts_conn ON checkouts(conn);
INSERT INTO meta(key, value) VALUES('format', 'rzstore 2');
)SQL";

// Compared as a whole by isStore: any text other than this one and the one below makes the file
// count as no store.
constexpr const char* kFormat = "rzstore 2";
// The first format kept each part's content in its objects row.
constexpr const char* kFormatContentInRow = "rzstore 1";

}  // namespace

// Opens a fresh handle, which the caller then owns. Without create, the path must already be a
// regular file. SQLITE_OPEN_NOMUTEX drops SQLite's own locking on the handle, so only one thread
// may use it at a time.
sqlite3* openStore(const std::string& path, std::int32_t lockWaitMs, bool create) {
    if (!create) {
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            RZ_RAISE(rzerr::kDataSourceUnknown, "store file missing: " + path);
    }
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    mode_t old = ::umask(027);  // store and its WAL files (0640): the owner writes, the group reads
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    ::umask(old);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, and it must be closed. The
        // message and the disk check come first because they are read from that handle.
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        const bool full = diskFull(db, rc);
        sqlite3_close(db);
        if (full) RZ_RAISE(rzerr::kDiskFull, "cannot open store " + path + ": its disk is full (" + msg + ")");
        RZ_RAISE(rzerr::kDataSourceUnknown, "cannot open store " + path + ": " + msg);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, lockWaitMs);
    sqlite3_create_function(db, "rzlike", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction, nullptr,
                            nullptr);
    char* err = nullptr;
    // SQLite does not read the file when opening it; this first statement does. A file that is no
    // database therefore fails here and not at sqlite3_open_v2.
    rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : "";
        sqlite3_free(err);
        const bool full = diskFull(db, rc);
        sqlite3_close(db);
        // A store whose disk is full is there: saying it is not one sends the administrator the wrong way.
        if (full) RZ_RAISE(rzerr::kDiskFull, "cannot open store " + path + ": its disk is full (" + msg + ")");
        RZ_RAISE(rzerr::kDataSourceUnknown, "not a store: " + path + ": " + msg);
    }
    std::lock_guard<std::mutex> lock(cacheMutex);
    // Registers the handle; without this entry giveBack would refuse its statements and nothing
    // would be cached. Being the last step, it lets the failure paths above use plain
    // sqlite3_close.
    caches()[db];
    return db;
}

namespace {

// Store handles left by finished connections of this process. Opening a store costs its file
// opens, the schema read and every statement prepared afresh; a handle is kept only for the
// file it was opened on, as that file stood when the handle was left.
struct IdleStore {
    sqlite3* db;
    std::string path;
    // The process that left the handle here. A forked child inherits the list, and this tells it
    // which entries are not its own.
    pid_t pid;
    struct stat file;
};
constexpr std::size_t kIdleStores = 4;
std::mutex idleMutex;
std::vector<IdleStore>& idleStores() {
    static auto* all = new std::vector<IdleStore>;  // never destroyed: handles left at exit just end
    return *all;
}

// A replaced file shows in its inode, a rewritten one in its size or modification time. Commits of
// other processes go to the WAL file first and leave these values alone until a checkpoint; SQLite
// notices such commits by itself, so the handle stays usable.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A handle whose file was replaced or changed behind it: closed without touching the files now
// at its path (its WAL and index are not removed by name, they may be another store's).
void closeStale(sqlite3* db) noexcept {
    // The last connection to close normally deletes the WAL file by name. This setting stops that,
    // so it has to be made before the close.
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    closeStore(db);
}

}  // namespace

// The caller owns the returned handle. If several idle handles fit, one is taken and the rest
// stay; handles on this path whose file has changed are sorted out on the way. When the file is
// missing, none counts as current and openStore reports the error.
sqlite3* takeStore(const std::string& path, std::int32_t lockWaitMs) {
    struct stat now {};
    const bool there = !path.empty() && ::stat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode);
    sqlite3* found = nullptr;
    std::vector<sqlite3*> stale;
    {
        std::lock_guard<std::mutex> lock(idleMutex);
        auto& idle = idleStores();
        for (auto it = idle.begin(); it != idle.end();) {
            const bool current = there && sameFile(it->file, now);
            if (it->path != path || (current && found)) {
                ++it;
                continue;
            }
            // A handle of the parent process is not this process's to use or to close.
            if (it->pid == currentPid()) {
                if (current) found = it->db;
                else stale.push_back(it->db);
            }
            it = idle.erase(it);
        }
    }
    // Closing can touch the disk and takes cacheMutex, so it waits until idleMutex has been
    // released.
    for (sqlite3* db : stale) closeStale(db);
    if (!found) return openStore(path, lockWaitMs, false);
    // The handle still has the wait time of its last user, which may have come from another
    // registry entry.
    sqlite3_busy_timeout(found, lockWaitMs);
    return found;
}

void keepStore(sqlite3* db, const std::string& path) noexcept {
    if (!db) return;
    // Filled by the last of the three conditions below, after the checkpoint. The checkpoint
    // itself changes size and time, so values read earlier would make takeStore treat this handle
    // as stale. An open transaction or a failed checkpoint also means closing instead of keeping.
    struct stat file {};
    // The store runs with unsynced WAL commits: the checkpoint syncs them, as a close would.
    bool keep = sqlite3_get_autocommit(db) != 0 &&
                sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK &&
                ::stat(path.c_str(), &file) == 0;
    if (!keep) {
        closeStore(db);
        return;
    }
    sqlite3* evicted = nullptr;
    {
        std::lock_guard<std::mutex> lock(idleMutex);
        auto& idle = idleStores();
        // This handle's checkpoint changed the file as the others left it: they are still current.
        for (IdleStore& other : idle)
            if (other.path == path && other.file.st_dev == file.st_dev && other.file.st_ino == file.st_ino)
                other.file = file;
        // At four handles the oldest makes room for the new one. If a parent process left it, it
        // is only dropped from the list; otherwise it is closed below, once the lock is released.
        if (idle.size() >= kIdleStores) {
            if (idle.front().pid == currentPid()) evicted = idle.front().db;
            idle.erase(idle.begin());
        }
        idle.push_back(IdleStore{db, path, currentPid(), file});
    }
    if (evicted) closeStore(evicted);
}

namespace {

// The store's format, or "" when the file has none.
std::string formatOf(sqlite3* db) {
    // Asked at every logon, mostly of a kept handle: its statement is kept with it.
    static const std::string query = "SELECT value FROM meta WHERE key = 'format'";
    // Uses the cache directly and not Stmt, because Stmt raises when preparing fails. A database
    // without a meta table fails exactly there, and the answer has to be "" so that isStore can
    // say no.
    sqlite3_stmt* s = takeCached(db, query);
    if (!s && sqlite3_prepare_v3(db, query.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return std::string();
    }
    const int rc = sqlite3_step(s);
    const unsigned char* value = rc == SQLITE_ROW ? sqlite3_column_text(s, 0) : nullptr;
    // Copied before the reset, which makes SQLite's pointer to the column text invalid.
    std::string format = value ? reinterpret_cast<const char*>(value) : "";
    sqlite3_reset(s);
    if (!giveBack(db, s)) sqlite3_finalize(s);
    // The first read of a store makes its shared-memory index: on a full disk that fails, and
    // the store is not "no store".
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && diskFull(db, rc)) RZ_SQLFAIL(db, rc, "read the store's format");
    return format;
}

void execOrFail(sqlite3* db, const char* sql) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) RZ_SQLFAIL(db, rc, sql);
}

// One value of one row, open for incremental reading or writing.
class Blob {
public:
    // Raises when the row does not exist, so callers check hasContent or reserve the row first. A
    // throwing constructor gets no destructor call, so it closes the handle itself; closing null
    // is allowed.
    Blob(sqlite3* db, const char* table, const char* column, std::int64_t row, bool write) : db_(db) {
        int rc = sqlite3_blob_open(db, "main", table, column, row, write ? 1 : 0, &blob_);
        if (rc != SQLITE_OK) {
            sqlite3_blob_close(blob_);
            blob_ = nullptr;
            RZ_SQLFAIL(db, rc, std::string("open ") + table + "." + column + " of " + std::to_string(row));
        }
    }
    ~Blob() { sqlite3_blob_close(blob_); }
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    std::size_t size() const { return static_cast<std::size_t>(sqlite3_blob_bytes(blob_)); }
    void read(char* into, std::size_t n, std::size_t at) {
        int rc = sqlite3_blob_read(blob_, into, static_cast<int>(n), static_cast<int>(at));
        if (rc != SQLITE_OK) RZ_SQLFAIL(db_, rc, "read content");
    }
    // Incremental writing cannot change a value's length, so at + n must stay within size();
    // reserveContent sets the length beforehand. If the row is changed by a statement while the
    // handle is open, the handle expires and later calls fail.
    void write(const char* from, std::size_t n, std::size_t at) {
        int rc = sqlite3_blob_write(blob_, from, static_cast<int>(n), static_cast<int>(at));
        if (rc != SQLITE_OK) RZ_SQLFAIL(db_, rc, "write content");
    }

private:
    sqlite3* db_;
    sqlite3_blob* blob_ = nullptr;
};

// A part's content row of `size` zero bytes, to be filled in place: the bytes are never bound
// whole, so SQLite builds no record of them.
Blob reserveContent(sqlite3* db, std::int64_t objectId, std::size_t size) {
    // The statement is a temporary that ends at the semicolon, so it is reset before the blob is
    // opened. REPLACE drops earlier content of the same object, which lets writeContentFromFile
    // simply start over. A size of 0 still makes a row, so hasContent is true for empty content.
    Stmt(db, "INSERT OR REPLACE INTO part_content(object_id, content) VALUES(?1, zeroblob(?2))")
        .bind(1, objectId)
        .bind(2, static_cast<std::int64_t>(size))
        .run();
    return Blob(db, "part_content", "content", objectId, true);
}

bool hasContent(sqlite3* db, std::int64_t objectId) {
    Stmt q(db, "SELECT 1 FROM part_content WHERE object_id = ?1");
    q.bind(1, objectId);
    return q.step();
}

// Moves every part's content out of its objects row into part_content, a chunk at a time; the
// emptied column then goes, so that an upgraded store is one made in this format.
void moveContentOutOfRows(sqlite3* db) {
    // Works inside the transaction of upgradeStore, so a failure partway leaves the old layout as
    // it was.
    execOrFail(db, "CREATE TABLE part_content(object_id INTEGER PRIMARY KEY, content BLOB NOT NULL)");
    // The ids are collected first, so no query on objects is still open while the loop below
    // writes.
    std::vector<std::int64_t> ids;
    {
        Stmt q(db, "SELECT id FROM objects WHERE content IS NOT NULL ORDER BY id");
        while (q.step()) ids.push_back(q.integer(0));
    }
    std::vector<char> buffer;
    for (std::int64_t id : ids) {
        Blob from(db, "objects", "content", id, false);
        const std::size_t size = from.size();
        Blob to = reserveContent(db, id, size);
        buffer.resize(std::min(size, kContentChunk));
        // With content of two and a half chunks, at takes the values 0, 1 and 2 chunks and the
        // last n is half a chunk. Empty content leaves the buffer empty, but the loop is then not
        // entered, so the step of 0 does no harm.
        for (std::size_t at = 0; at < size; at += buffer.size()) {
            const std::size_t n = std::min(buffer.size(), size - at);
            from.read(buffer.data(), n, at);
            to.write(buffer.data(), n, at);
        }
    }
    // Setting the column null first frees its pages without reading them; the drop then rewrites
    // small rows only.
    execOrFail(db, "UPDATE objects SET content = NULL WHERE content IS NOT NULL");
    execOrFail(db, "ALTER TABLE objects DROP COLUMN content");
    Stmt(db, "UPDATE meta SET value = ?1 WHERE key = 'format'").bind(1, kFormat).run();
}

void upgradeStore(sqlite3* db) {
    // Takes the write lock at once, waiting up to the busy timeout. Without it two processes could
    // both read the old format before either had changed it.
    execOrFail(db, "BEGIN IMMEDIATE");
    try {
        // Another process may have upgraded it while this one waited for the lock.
        if (formatOf(db) == kFormatContentInRow) moveContentOutOfRows(db);
        RZ_FAULT("upgradeStore");
        execOrFail(db, "COMMIT");
    } catch (...) {
        // SQLite's table changes are transactional too, so this also takes back the new table and
        // the dropped column.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);  // best effort: the error is the one thrown
        throw;
    }
}

}  // namespace

// Can write, not just look: a store in the first format is upgraded before true is returned, and
// an upgrade that fails raises. False means the file holds no format known here.
bool isStore(sqlite3* db) {
    const std::string format = formatOf(db);
    if (format == kFormat) return true;
    if (format != kFormatContentInRow) return false;
    upgradeStore(db);
    return true;
}

// Reserving and filling are separate steps, so only a surrounding transaction makes the content
// appear as a whole; without one, the zero-filled row is committed first. Existing content of the
// object is replaced.
void writeContent(sqlite3* db, std::int64_t objectId, const std::string& bytes) {
    Blob to = reserveContent(db, objectId, bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += kContentChunk)
        to.write(bytes.data() + at, std::min(kContentChunk, bytes.size() - at), at);
}

namespace {

// Owns the descriptor. A failed open does not raise but leaves fd at -1, which the caller has to
// check. O_CLOEXEC keeps the descriptor from being passed on to programs this process starts.
struct ReadFile {
    explicit ReadFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadFile() {
        if (fd >= 0) ::close(fd);
    }
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;
    // Up to n bytes, fewer only at the end of the file; -1 on an error.
    ssize_t read(char* into, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            ssize_t r = ::read(fd, into + got, n - got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return -1;
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        return static_cast<ssize_t>(got);
    }
    int fd;
};

// Copies the file into a content row of the size it had when opened; false when it turned out
// shorter or longer than that.
bool copyFileOnce(sqlite3* db, std::int64_t objectId, const std::string& path, std::size_t chunk) {
    ReadFile in(path);
    struct stat st {};
    // Only a regular file has a size that can be reserved in advance, so pipes, devices and
    // folders are refused.
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        RZ_RAISE(rzerr::kClientFileUnreadable, "cannot read client file " + path);
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    Blob to = reserveContent(db, objectId, size);
    // At least one byte, even for an empty file or a chunk of 0: the probe after the loop needs
    // room for a byte, and the loop would not advance with an empty buffer.
    std::vector<char> buffer(std::max<std::size_t>(1, std::min(size, chunk)));
    for (std::size_t at = 0; at < size;) {
        const ssize_t got = in.read(buffer.data(), std::min(buffer.size(), size - at));
        if (got < 0) RZ_RAISE(rzerr::kClientFileUnreadable, "cannot read client file " + path);
        if (got == 0) return false;
        to.write(buffer.data(), static_cast<std::size_t>(got), at);
        at += static_cast<std::size_t>(got);
    }
    // Asks for one byte past the expected end. If the file had 10 bytes at opening and has 12 now,
    // the loop copies 10 and this read gets 1, so the copy is refused. The row stays filled until
    // the next try replaces it.
    const ssize_t more = in.read(buffer.data(), 1);
    if (more < 0) RZ_RAISE(rzerr::kClientFileUnreadable, "cannot read client file " + path);
    return more == 0;
}

}  // namespace

// Each try opens the file again and takes its new size. After the third the call raises with the
// last copy still in the row, so the caller has to roll back its transaction.
void writeContentFromFile(sqlite3* db, std::int64_t objectId, const std::string& path, std::size_t chunk) {
    constexpr int kReads = 3;
    for (int i = 0; i < kReads; ++i)
        if (copyFileOnce(db, objectId, path, chunk)) return;
    RZ_RAISE(rzerr::kClientFileUnreadable, "client file " + path + " kept changing while it was read");
}

std::string readContent(sqlite3* db, std::int64_t objectId) {
    // Opening a blob on a missing row is an error, so this is asked first. An object without
    // content and one with empty content both give an empty string.
    if (!hasContent(db, objectId)) return std::string();
    Blob from(db, "part_content", "content", objectId, false);
    std::string bytes(from.size(), '\0');
    if (!bytes.empty()) from.read(bytes.data(), bytes.size(), 0);
    return bytes;
}

// An existing file is emptied as soon as it is opened, and an object without content leaves it
// empty.
void copyContentToFile(sqlite3* db, std::int64_t objectId, const std::string& path, std::size_t chunk) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) RZ_RAISE(rzerr::kClientFileUnreadable, "cannot write file " + path);
    if (hasContent(db, objectId)) {
        Blob from(db, "part_content", "content", objectId, false);
        const std::size_t size = from.size();
        std::vector<char> buffer(std::max<std::size_t>(1, std::min(size, chunk)));
        for (std::size_t at = 0; at < size && out; at += buffer.size()) {
            const std::size_t n = std::min(buffer.size(), size - at);
            from.read(buffer.data(), n, at);
            out.write(buffer.data(), static_cast<std::streamsize>(n));
        }
    }
    // Covers the whole copy: a failed write ends the loop and leaves the stream in a failed state,
    // and bytes still buffered may fail only now, for instance on a full disk.
    if (!out.flush()) RZ_RAISE(rzerr::kClientFileUnreadable, "cannot write file " + path);
}

void createSchema(sqlite3* db) {
    char* err = nullptr;
    // One transaction around the whole schema, so a failure does not leave half the tables behind.
    // sqlite3_exec stops at the first error, so COMMIT is then not reached and the ROLLBACK below
    // has something to end.
    std::string sql = std::string("BEGIN IMMEDIATE;") + SCHEMA + "COMMIT;";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "";
        sqlite3_free(err);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        RZ_RAISE(rzerr::kStorage, "cannot create the store schema: " + msg);
    }
}

// SQLite keeps one such value per handle, so read it right after the insert. Writing part content
// overwrites it, since that inserts into part_content; rows of attr_values do not, as that table
// has no rowid.
std::int64_t lastInsertId(Connection& c) { return sqlite3_last_insert_rowid(c.db); }

std::string nowText() {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    std::tm tm{};
    ::localtime_r(&tv.tv_sec, &tm);
    char buf[64];
    // Local time with zero-padded fields, so the text has a fixed width: 450 microseconds end it
    // as .000450. tm counts years from 1900 and months from 0, hence the two additions.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d-%02d.%02d.%02d.%06ld", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long>(tv.tv_usec));
    return buf;
}

// ---------------------------------------------------------------- connection

namespace {

// The connections of this process that are still open: a lock of one that is
// gone is void even when its release could not be written.
std::mutex liveMutex;
// Tokens enter in markLive and leave in the destructor of Connection. Hold liveMutex while using
// the set.
std::set<std::string>& liveTokens() {
    static std::set<std::string> tokens;
    return tokens;
}

}  // namespace

// Call this before the connection checks anything out: insertCheckout stores connToken, and
// holderAlive treats a check-out of this process as void when its token is not in the set.
void Connection::markLive(const std::string& token) {
    std::lock_guard<std::mutex> lock(liveMutex);
    connToken = token;
    liveTokens().insert(token);
}

// From the moment the token is removed, check-outs still recorded under it count as void for other
// connections. The destructor does not delete those rows; releaseCheckouts does that. The handle
// is then pooled or closed, depending on keepDb.
Connection::~Connection() {
    if (!connToken.empty()) {
        std::lock_guard<std::mutex> lock(liveMutex);
        liveTokens().erase(connToken);
    }
    if (keepDb) keepStore(db, storePath);
    else closeStore(db);
}

namespace {

// Transaction control runs several times in every store call: its few texts stay prepared with
// the handle instead of being parsed again by sqlite3_exec each time.
int runControl(sqlite3* db, const char* sql) noexcept {
    // Returns the result code instead of raising, so rollbackTx and rollbackToSavepoint can use it
    // although they must not throw; exec and commitTx turn the code into an error themselves.
    sqlite3_stmt* s = takeCached(db, sql);
    if (!s && sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return sqlite3_errcode(db);
    }
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) rc = SQLITE_OK;
    // The error stays with the handle (extended codes are on) for the caller's report.
    sqlite3_reset(s);
    if (!giveBack(db, s)) sqlite3_finalize(s);
    return rc;
}

}  // namespace

void Connection::exec(const char* sql) {
    int rc = runControl(db, sql);
    if (rc != SQLITE_OK) RZ_SQLFAIL(db, rc, sql);
}

// IMMEDIATE takes the write lock here, so a conflict with another writer shows up before any work
// is done and not at the first write.
void Connection::begin() { exec("BEGIN IMMEDIATE"); }

void Connection::commitTx() {
    int rc = runControl(db, "COMMIT");
    if (rc != SQLITE_OK) {
        // A COMMIT that fails, for example because the store is busy, can leave the transaction
        // open. Ending it here means the caller does not start its next call inside it.
        rollbackTx();
        RZ_SQLFAIL(db, rc, "commit");
    }
}

void Connection::rollbackTx() noexcept {
    // After some errors, a full disk among them, SQLite may already have rolled back by itself. A
    // further ROLLBACK would then be an error, so autocommit is asked first.
    if (!sqlite3_get_autocommit(db)) runControl(db, "ROLLBACK");
}

// ROLLBACK TO undoes the changes but leaves the savepoint on the stack, and RELEASE then removes
// it. Both need a savepoint named rzcall to be open; an outer transaction goes on.
void Connection::rollbackToSavepoint() noexcept {
    runControl(db, "ROLLBACK TO rzcall");
    runControl(db, "RELEASE rzcall");
}

// Fills types_ and byName_ from the handle's cache if its version still holds, otherwise from the
// tables. The reading order matters: attributes of a component can be attached only once
// components are loaded, and those only once their types are.
void Connection::loadTypes() {
    types_.clear();
    byName_.clear();
    // Connections only read item types; the store administration writes them, and counts each
    // change in meta 'types'. Types left on a kept handle hold while that count stands; in a store
    // without the count, while the handle's data_version stands (any commit by another handle
    // moves it).
    std::string version;
    {
        Stmt v(db, "SELECT value FROM meta WHERE key = 'types'");
        if (v.step()) version = "types " + v.text(0);
    }
    if (version.empty()) {
        Stmt v(db, "PRAGMA data_version");
        if (v.step()) version = "data " + std::to_string(v.integer(0));
    }
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto c = caches().find(db);
        if (c != caches().end() && !version.empty() && c->second.typesVersion == version) types_ = c->second.types;
    }
    // Also the test for a cache hit. A store without item types therefore reads the tables again
    // on each load, which costs little as they are empty.
    if (!types_.empty()) {
        for (auto& t : types_) byName_[t->name] = t;
        typesLoaded_ = true;
        return;
    }
    // Points at the same objects as types_, so the later queries can complete each type in place.
    // Rows whose type is unknown are skipped.
    std::map<std::int64_t, std::shared_ptr<TypeDef>> byId;
    {
        Stmt s(db, "SELECT id, name, classification, acl_code, description FROM itemtypes ORDER BY id");
        while (s.step()) {
            auto t = std::make_shared<TypeDef>();
            t->id = s.integer(0);
            t->name = s.text(1);
            t->classification = static_cast<std::int16_t>(s.integer(2));
            t->aclCode = s.integer(3);
            t->description = s.text(4);
            byId[t->id] = t;
            types_.push_back(t);
        }
    }
    {
        Stmt s(db, "SELECT id, itemtype_id, name FROM components ORDER BY itemtype_id, position");
        while (s.step()) {
            auto it = byId.find(s.integer(1));
            if (it == byId.end()) continue;
            ComponentDef c;
            c.id = s.integer(0);
            c.name = s.text(2);
            it->second->components.push_back(c);
        }
    }
    {
        Stmt s(db,
               "SELECT id, itemtype_id, component_id, grp, name, valuetype, length FROM attributes "
               "ORDER BY itemtype_id, component_id, position");
        while (s.step()) {
            auto it = byId.find(s.integer(1));
            if (it == byId.end()) continue;
            AttrDef a;
            a.id = s.integer(0);
            a.group = s.text(3);
            a.name = s.text(4);
            // Group Addr and name City give Addr.City, the form resolveAttribute looks for first.
            // Without a group, full is the bare name.
            a.full = a.group.empty() ? a.name : a.group + "." + a.name;
            a.valueType = static_cast<std::int16_t>(s.integer(5));
            a.length = static_cast<std::int32_t>(s.integer(6));
            std::int64_t comp = s.integer(2);
            if (comp == 0) {
                it->second->attrs.push_back(a);
            } else {
                for (auto& c : it->second->components)
                    if (c.id == comp) c.attrs.push_back(a);
            }
        }
    }
    {
        // The inner join supplies the part type's name and drops a relation whose part type no
        // longer exists.
        Stmt s(db,
               "SELECT r.itemtype_id, r.parttype_id, t.name, r.default_acl FROM relations r "
               "JOIN itemtypes t ON t.id = r.parttype_id ORDER BY r.itemtype_id, r.position");
        while (s.step()) {
            auto it = byId.find(s.integer(0));
            if (it == byId.end()) continue;
            it->second->relations.push_back(RelationDef{s.integer(1), s.text(2), s.text(3)});
        }
    }
    for (auto& t : types_) byName_[t->name] = t;
    typesLoaded_ = true;
    // Left for the next connection on this handle. The version was read before the tables, so a
    // change made in between leaves the older version here, and the next load sees a difference
    // and reads again. An empty version is stored too, but the test above never accepts it.
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto c = caches().find(db);
    if (c != caches().end()) {
        c->second.types = types_;
        c->second.typesVersion = version;
    }
}

// The first lookup loads the types, so opening a connection costs no such queries. Names are
// compared with case. Null means unknown; use type() where that should be an error.
TypePtr Connection::findType(const std::string& name) {
    if (!typesLoaded_) loadTypes();
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

TypePtr Connection::type(const std::string& name) {
    TypePtr t = findType(name);
    if (!t) RZ_RAISE(rzerr::kItemTypeNotFound, "item type " + name);
    return t;
}

TypePtr Connection::typeById(std::int64_t id) {
    if (!typesLoaded_) loadTypes();
    for (auto& t : types_)
        if (t->id == id) return t;
    RZ_RAISE(rzerr::kItemTypeNotFound, "item type id " + std::to_string(id));
}

// Refers to the connection's own list, which loadTypes clears and fills again, so do not hold it
// across a reload.
const std::vector<TypePtr>& Connection::allTypes() {
    if (!typesLoaded_) loadTypes();
    return types_;
}

// Grants add up and no entry takes one away: a user entry with ItemQuery and an entry of one of
// the user's groups with ItemDelete give P_QUERY | P_DELETE. Kind 0 is matched against the user, 1
// against the user's groups and 3 against everybody; entries of other kinds give nothing.
// Administrators skip the query.
std::uint32_t Connection::privileges(std::int64_t aclCode) {
    if (admin) return P_ALL;
    Stmt s(db,
           "SELECT DISTINCT p.name FROM acl_entries e JOIN privset_privs p ON p.code = e.privset_code "
           "WHERE e.acl_code = ?1 AND ("
           " (e.kind = 0 AND e.name = ?2 COLLATE NOCASE) OR"
           " (e.kind = 1 AND EXISTS (SELECT 1 FROM members m JOIN groups g ON g.id = m.group_id"
           "   WHERE m.user_id = ?3 AND g.name = e.name COLLATE NOCASE)) OR"
           " (e.kind = 3 AND e.name = 'JopPUBLC' COLLATE NOCASE))");
    s.bind(1, aclCode).bind(2, user).bind(3, userId);
    std::uint32_t bits = 0;
    while (s.step())
        if (auto p = privilegeByName(s.text(0))) bits |= *p;
    // The super privilege stands for the complete mask, so callers can test for the bit they need
    // without thinking of it.
    if (bits & P_SUPER) bits = P_ALL;
    return bits;
}

// One common bit is enough to pass, so call it once per privilege when several are needed.
void Connection::require(std::int64_t aclCode, Privilege privilege, const std::string& object) {
    if ((privileges(aclCode) & privilege) == 0)
        RZ_RAISE(rzerr::kPrivilegeMissing,
                 std::string("privilege ") + privilegeName(privilege) + " missing on " + object + " for " + user);
}

void Connection::requireAdmin(const std::string& what) {
    if (!admin) RZ_RAISE(rzerr::kAdministratorNeeded, what + " needs an administrator; " + user + " is none");
}

// An unknown code gives an empty string and no error, unlike an empty optional from aclCodeByName.
std::string Connection::aclName(std::int64_t code) {
    Stmt s(db, "SELECT name FROM acls WHERE code = ?1");
    s.bind(1, code);
    return s.step() ? s.text(0) : std::string();
}

std::optional<std::int64_t> Connection::aclCodeByName(const std::string& name) {
    Stmt s(db, "SELECT code FROM acls WHERE name = ?1");
    s.bind(1, name);
    if (s.step()) return s.integer(0);
    return std::nullopt;
}

namespace {

std::int64_t processStartTime(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name in the second field may itself contain spaces and brackets, as in "(my (x)
    // job)", so counting fields is only reliable after the last closing bracket. A process that is
    // gone has no such file; the text is then empty and the result is -1.
    std::size_t close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::stringstream rest(all.substr(close + 2));
    std::string field;
    // Fields after the name start at 3 (state); the start time is field 22.
    for (int i = 3; i <= 22 && rest >> field; ++i)
        if (i == 22) return std::strtoll(field.c_str(), nullptr, 10);
    return -1;
}

std::string hostName() {
    // The buffer starts out zeroed and one byte is held back, so the name is terminated even if
    // gethostname had to cut it.
    char buf[256] = "";
    ::gethostname(buf, sizeof buf - 1);
    return buf;
}

}  // namespace

namespace {
// Who this process is, asked at every connection and check-out: read once (a forked child reads
// its own) rather than with system calls each time.
struct ProcessIdentity {
    // A process id is used again after its process ends, so only id and start time together
    // identify a process on a host.
    pid_t pid = 0;
    std::int64_t start = -1;
    std::string host;
};
std::mutex identityMutex;
// True from the start, so the first call to identity() fills the record in the same way as the
// first call after a fork.
std::atomic<bool> identityStale{true};
// Runs in the child right after fork, where little more than setting a flag is allowed; the actual
// reading waits for the next call to identity().
void forgetIdentity() { identityStale = true; }

// Filled once and again only in a forked child, which starts with one thread: callers keep
// the reference.
const ProcessIdentity& identity() {
    // The static initializer registers the handler a single time, before the record is first
    // filled. A child inherits the registration, so its own children are covered too.
    static const bool watched = (::pthread_atfork(nullptr, nullptr, forgetIdentity), true);
    (void)watched;
    static ProcessIdentity known;
    std::lock_guard<std::mutex> lock(identityMutex);
    // Tested under the lock, so a second thread waits until the first has filled all three fields
    // and does not see a half-filled record.
    if (identityStale.exchange(false)) {
        known.pid = ::getpid();
        known.start = processStartTime(static_cast<long>(known.pid));
        known.host = hostName();
    }
    return known;
}
}  // namespace

std::int64_t currentProcessStartTime() { return identity().start; }
std::string currentHostName() { return identity().host; }
pid_t currentPid() { return identity().pid; }

namespace {

// Whether the process that made a check-out still runs (always assumed for another host).
bool holderAlive(const std::string& conn, std::int64_t pid, std::int64_t start, const std::string& host) {
    // A process on another host cannot be asked, so its check-out stands. In this process the
    // token decides. For another process on this host, id and start time must both fit: a row with
    // process 4711 and start 900 is void if 4711 now started at 5200.
    const ProcessIdentity& self = identity();
    if (host != self.host) return true;
    if (pid == self.pid && start == self.start) {
        std::lock_guard<std::mutex> lock(liveMutex);
        return liveTokens().count(conn) > 0;
    }
    // Signal 0 sends nothing and only tests whether the process exists. Only ESRCH means it is
    // gone; a refusal for lack of permission means it runs under another user, so the start time
    // is compared next.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    return processStartTime(static_cast<long>(pid)) == start;
}

}  // namespace

// None covers both no row and a row whose holder is gone. With clearStale it writes to the store,
// so a caller that only looks, such as checkoutUser, passes false.
Connection::Holder Connection::checkoutHolder(std::int64_t itemId, bool clearStale) {
    std::string conn, host;
    std::int64_t pid = 0, start = 0;
    {
        Stmt s(db, "SELECT conn, pid, starttime, host FROM checkouts WHERE item_id = ?1");
        s.bind(1, itemId);
        if (!s.step()) return Holder::None;
        conn = s.text(0);
        pid = s.integer(1);
        start = s.integer(2);
        host = s.text(3);
    }
    if (conn == connToken) return Holder::Mine;
    if (holderAlive(conn, pid, start, host)) return Holder::Other;
    // Deletes by connection and not by item: if the holder is gone, its other check-outs are void
    // as well and go in the same step.
    if (clearStale) Stmt(db, "DELETE FROM checkouts WHERE conn = ?1").bind(1, conn).run();
    return Holder::None;
}

// item_id is the primary key, so this raises if a row for the item exists, even a void one. Call
// checkoutHolder with clearStale first. Process id, start time and host are what holderAlive later
// judges by.
void Connection::insertCheckout(std::int64_t itemId) {
    Stmt(db,
         "INSERT INTO checkouts(item_id, conn, pid, starttime, host, user, time) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, itemId)
        .bind(2, connToken)
        .bind(3, static_cast<std::int64_t>(currentPid()))
        .bind(4, currentProcessStartTime())
        .bind(5, currentHostName())
        .bind(6, user)
        .bind(7, nowText())
        .run();
}

// A check-out whose holder is gone is reported as nobody's, although its row may still be there.
// If the row disappears between the two queries, the result is empty too.
std::string Connection::checkoutUser(std::int64_t itemId) {
    if (checkoutHolder(itemId, false) == Holder::None) return std::string();
    Stmt s(db, "SELECT user FROM checkouts WHERE item_id = ?1");
    s.bind(1, itemId);
    return s.step() ? s.text(0) : std::string();
}

// Does not throw, so it can be used while a connection is ending. It goes by the connection's own
// token and leaves the check-outs of others alone; calling it again finds nothing and returns
// early.
void Connection::releaseCheckouts() noexcept {
    try {
        // Only a connection that holds something needs the write lock.
        Stmt q(db, "SELECT 1 FROM checkouts WHERE conn = ?1 LIMIT 1");
        q.bind(1, connToken);
        if (!q.step()) return;
        write([&] { Stmt(db, "DELETE FROM checkouts WHERE conn = ?1").bind(1, connToken).run(); });
    } catch (...) {
        // The locks of a gone process are void anyway (see checkoutHolder).
    }
}

}  // namespace rzimpl
