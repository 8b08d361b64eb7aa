#pragma once
// The SQLite store behind the connector (inside the layer only). One store
// file per data source; every statement is prepared with bound values and
// kept for reuse while its store stays open.

#include "platform/connector/errors.h"
#include "platform/export.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace rzimpl {

class Stmt {
public:
    Stmt(sqlite3* db, const std::string& sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int index, std::int64_t value);
    Stmt& bind(int index, const std::string& value);
    Stmt& bind(int index, const char* value) { return bind(index, std::string(value)); }
    Stmt& bindNull(int index);
    Stmt& bindBlob(int index, const std::string& bytes);

    bool step();  // true while a row is there
    void run();   // to the end
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::string blob(int column) const;
    bool isNull(int column) const;
    bool isInteger(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

[[noreturn]] void storageFailure(sqlite3* db, int rc, const std::string& what, const char* file, const char* function,
                                 int line);

// Privileges as bits.
enum Privilege : std::uint32_t {
    P_CREATE = 1u << 0,
    P_QUERY = 1u << 1,
    P_TYPEQUERY = 1u << 2,
    P_SQLSELECT = 1u << 3,
    P_CHECKINOUT = 1u << 4,
    P_SETUSERATTR = 1u << 5,
    P_SETSYSATTR = 1u << 6,
    P_DELETE = 1u << 7,
    P_DELETEPART = 1u << 8,
    P_SUPER = 1u << 9,
    P_ALL = (1u << 10) - 1,
};
const std::vector<std::pair<std::string, Privilege>>& privilegeNames();
const char* privilegeName(Privilege p);
std::optional<Privilege> privilegeByName(const std::string& name);

struct AttrDef {
    std::int64_t id = 0;
    std::string group, name, full;  // full: "Group.Attr" or "Attr"
    std::int16_t valueType = 1;     // 1 text, 2 short, 3 long, 4 time stamp
    std::int32_t length = 0;
};

struct ComponentDef {
    std::int64_t id = 0;
    std::string name;
    std::vector<AttrDef> attrs;
};

struct RelationDef {
    std::int64_t partTypeId = 0;
    std::string target, defaultAcl;
};

struct TypeDef {
    std::int64_t id = 0;
    std::string name, description;
    std::int16_t classification = 1;
    std::int64_t aclCode = 0;
    std::vector<AttrDef> attrs;
    std::vector<RelationDef> relations;
    std::vector<ComponentDef> components;
    const ComponentDef* component(const std::string& name) const;
};
using TypePtr = std::shared_ptr<const TypeDef>;

// Name resolution: an exact full name wins; a plain name finds the single attribute with that last part.
int resolveAttribute(const std::vector<AttrDef>& attrs, const std::string& name);  // index or -1

struct DataSource {
    std::string name, path;
    std::int32_t lockWaitMs = 10000;
};
std::string registryFile();
std::vector<DataSource> readRegistry();

// Opens a store file (never creates one) with WAL, the busy wait and the LIKE function.
sqlite3* openStore(const std::string& path, std::int32_t lockWaitMs, bool create);
void closeStore(sqlite3* db) noexcept;  // with the statements kept for it
// A handle for a connection to the store file at path: the one an earlier connection of this
// process left for that same file when there is one (with its prepared statements), else a new
// one from openStore.
sqlite3* takeStore(const std::string& path, std::int32_t lockWaitMs);
// The end of a connection's use of its handle: its commits are made durable (a checkpoint),
// then the handle is kept for the next connection or closed.
void keepStore(sqlite3* db, const std::string& path) noexcept;
void createSchema(sqlite3* db);
// Whether the file is a store this build can use. A store of the earlier format, which kept each
// part's content in its object row, is upgraded first, in one transaction (the write lock, with
// the store's wait): 7070 when it stays locked, 7080 when it cannot be written.
bool isStore(sqlite3* db);

// A part's content lives in a table of its own, one row per part keyed by the part's object id,
// so that writing the part's other fields never reads or rewrites its bytes. The bytes go in and
// out through SQLite's incremental blob I/O, between files a chunk at a time; only readContent,
// for a caller that asks for the bytes themselves, holds them whole (once).
constexpr std::size_t kContentChunk = std::size_t{1} << 20;
// Stores bytes as a part's content (replacing what it held); inside a write transaction.
void writeContent(sqlite3* db, std::int64_t objectId, const std::string& bytes);
// Stores a file's bytes as a part's content, read a chunk at a time; 7081 when the file cannot be
// read. The content is the file as one read found it from start to end: a file that changed while
// it was read is read again.
PVO_EXPORT void writeContentFromFile(sqlite3* db, std::int64_t objectId, const std::string& path,
                                     std::size_t chunk = kContentChunk);
// A part's content ("" when it holds none).
PVO_EXPORT std::string readContent(sqlite3* db, std::int64_t objectId);
// Writes a part's content into a file, a chunk at a time; 7081 when the file cannot be written.
// (The chunk is a parameter so that the tests can make it small.)
PVO_EXPORT void copyContentToFile(sqlite3* db, std::int64_t objectId, const std::string& path,
                                  std::size_t chunk = kContentChunk);

std::int64_t lastInsertId(struct Connection& c);
std::string nowText();  // local time as "YYYY-MM-DD-hh.mm.ss.ffffff"
std::int64_t currentProcessStartTime();
std::string currentHostName();
pid_t currentPid();

bool validPrincipalName(const std::string& name);
bool validTypeName(const std::string& name);
bool validAttributeName(const std::string& name);
bool validAclName(const std::string& name);
bool sameNoCase(const std::string& a, const std::string& b);

// Password hashing: PBKDF2-HMAC-SHA256, 32 bytes, random 16-byte salt.
constexpr std::int32_t DEFAULT_HASH_ITERATIONS = 600000;
std::string randomSalt();
std::string hashPassword(const std::string& password, const std::string& salt, std::int32_t iterations);
bool sameBytes(const std::string& a, const std::string& b);  // constant time
// Whether password gives the stored hash; a logon this process verified before is not hashed again.
bool passwordMatches(const std::string& password, const std::string& salt, std::int32_t iterations,
                     const std::string& stored);

// One live connection to a store.
struct Connection {
    ~Connection();

    std::string dataSource, storePath;
    std::int32_t lockWaitMs = 10000;
    sqlite3* db = nullptr;
    bool keepDb = false;    // a handle of a finished logon goes back to keepStore
    std::string connToken;  // unique among live connections: host, process, start time, counter
    void markLive(const std::string& token);
    std::int64_t userId = 0;
    std::string user;
    bool admin = false;
    bool inTx = false;

    void exec(const char* sql);
    void begin();  // the write lock (BEGIN IMMEDIATE), 7070 after the wait
    void commitTx();
    void rollbackTx() noexcept;

    // Runs f as one atomic store call: a savepoint inside a transaction, else its own transaction.
    template <class F>
    void write(F&& f) {
        if (inTx) {
            exec("SAVEPOINT rzcall");
            try {
                f();
            } catch (...) {
                rollbackToSavepoint();
                throw;
            }
            exec("RELEASE rzcall");
        } else {
            begin();
            try {
                f();
            } catch (...) {
                rollbackTx();
                throw;
            }
            commitTx();
        }
    }
    void rollbackToSavepoint() noexcept;

    // Runs f on one consistent snapshot (a read transaction unless one is open).
    template <class F>
    void read(F&& f) {
        if (inTx) {
            f();
            return;
        }
        exec("BEGIN");
        try {
            f();
        } catch (...) {
            rollbackTx();
            throw;
        }
        rollbackTx();
    }

    // Item types, loaded once per connection.
    TypePtr type(const std::string& name);  // 7011 when unknown
    TypePtr findType(const std::string& name);
    TypePtr typeById(std::int64_t id);
    const std::vector<TypePtr>& allTypes();

    std::uint32_t privileges(std::int64_t aclCode);
    void require(std::int64_t aclCode, Privilege privilege, const std::string& object);
    void requireAdmin(const std::string& what);
    std::string aclName(std::int64_t code);
    std::optional<std::int64_t> aclCodeByName(const std::string& name);

    // Check-outs: who holds an item. A holder whose process is gone no longer
    // counts; clearStale removes all its locks.
    enum class Holder { None, Mine, Other };
    Holder checkoutHolder(std::int64_t itemId, bool clearStale);
    void insertCheckout(std::int64_t itemId);
    std::string checkoutUser(std::int64_t itemId);
    void releaseCheckouts() noexcept;

private:
    void loadTypes();
    bool typesLoaded_ = false;
    std::vector<TypePtr> types_;
    std::map<std::string, TypePtr> byName_;
};

}  // namespace rzimpl
