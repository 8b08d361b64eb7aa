#pragma once
// The engine's SQLite store: a thin RAII layer over prepared statements, the
// schema, creation from a seed file and password hashing.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Store;

class Statement {
public:
    // Taken from the store's kept statements when one of that text is free, else prepared;
    // given back, reset, when it goes.
    Statement(Store& store, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bindNull(int index);

    bool step();  // true while a row is ready
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;
    int columns() const;

private:
    Store* store_;
    sqlite3* db_;
    sqlite3_stmt* stmt_;
    std::string sql_;
};

class Store {
public:
    // Opens the store file; creates it from the seed when it does not exist yet.
    Store(const std::string& path, const std::string& seedPath);
    // Opens an existing store for reading only, beside the writing connection (WAL readers
    // see the last commit and never wait for the writer).
    struct ReadOnly {};
    Store(const std::string& path, ReadOnly);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    template <class... Args>
    Statement query(std::string_view sql, const Args&... args) {
        Statement s(*this, sql);
        int i = 0;
        (s.bind(++i, args), ...);
        return s;
    }
    template <class... Args>
    void run(std::string_view sql, const Args&... args) {
        Statement s = query(sql, args...);
        while (s.step()) {}
    }
    // First column of the first row, if any.
    template <class... Args>
    std::optional<std::int64_t> integer(std::string_view sql, const Args&... args) {
        Statement s = query(sql, args...);
        if (!s.step() || s.isNull(0)) return std::nullopt;
        return s.integer(0);
    }
    template <class... Args>
    std::optional<std::string> text(std::string_view sql, const Args&... args) {
        Statement s = query(sql, args...);
        if (!s.step() || s.isNull(0)) return std::nullopt;
        return s.text(0);
    }

    void exec(const std::string& script);  // several statements, no results
    std::int64_t lastId() const;
    int changes() const;
    // Next value of a named counter (component ids, bar codes, ...).
    std::int64_t next(std::string_view counter);

    // Statements of one operation run in one transaction: all or nothing.
    class Transaction {
    public:
        explicit Transaction(Store& store);
        ~Transaction();
        void commit();

    private:
        Store& store_;
        bool done_ = false;
    };

    // Rows of any statement as texts (a test hook of the control interface).
    std::vector<std::vector<std::string>> rows(const std::string& sql);

private:
    friend class Statement;
    void create(const std::string& seedPath);
    void dropKept();
    sqlite3* db_ = nullptr;
    // Prepared statements not in use, by their text: an operation runs the same few texts
    // many times, and preparing costs more than running most of them.
    std::multimap<std::string, sqlite3_stmt*, std::less<>> kept_;
};

// Salted PBKDF2 hash in the form "pbkdf2-sha256$iterations$salt-hex$hash-hex".
std::string hashPassword(std::string_view password);
bool checkPassword(std::string_view password, std::string_view stored);

// Verdicts of checkPassword reached ahead, on this thread, while an object lives: a later
// checkPassword of the same password against the same stored hash takes the verdict instead
// of hashing again, so the costly part runs before the engine's lock is taken. A stored hash
// that changed in between is simply hashed anew.
class PasswordVerdicts {
public:
    PasswordVerdicts();
    ~PasswordVerdicts();  // forgets the passwords (wiped)
    PasswordVerdicts(const PasswordVerdicts&) = delete;
    PasswordVerdicts& operator=(const PasswordVerdicts&) = delete;
    bool check(std::string_view password, std::string_view stored);  // hashes now, keeps the verdict

    struct Verdict {
        std::string password, stored;
        bool ok;
    };
    std::vector<Verdict> verdicts;

private:
    PasswordVerdicts* outer_;
};
// Hex text of n bytes from the system's CSPRNG.
std::string randomHex(std::size_t bytes);

}  // namespace engine
