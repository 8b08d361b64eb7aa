#pragma once
// Large stores made quickly for the benchmarks: rows written straight into a
// store file in one transaction, the way the connector itself lays them out.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace bench {

class BulkStore {
public:
    explicit BulkStore(const std::string& path);  // begins a transaction
    ~BulkStore();                                 // commits it
    BulkStore(const BulkStore&) = delete;
    BulkStore& operator=(const BulkStore&) = delete;

    std::int64_t typeId(const std::string& type);
    std::int64_t attrId(const std::string& type, const std::string& attr);
    std::int64_t aclCode(const std::string& name);
    std::int64_t privSetCode(const std::string& name);
    // A new item of the type under the type's ACL with (attribute id, value) pairs.
    std::int64_t addItem(std::int64_t typeId, const std::vector<std::pair<std::int64_t, std::string>>& texts,
                         const std::vector<std::pair<std::int64_t, std::int64_t>>& numbers);
    std::int64_t addAcl(const std::string& name, const std::string& user, std::int64_t privSet);
    // `count` made ACLs with their bookkeeping, as record security synchronisation leaves them
    // (one user each, read privileges); the code of the middle one.
    std::int64_t addMadeAcls(int count);

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* item_ = nullptr;
    sqlite3_stmt* value_ = nullptr;
    std::int64_t one(const std::string& sql, const std::vector<std::string>& args);
    void run(const std::string& sql, const std::vector<std::string>& args);
};

// Seconds per call of f, over enough calls to take about a quarter second.
inline double secondsPerCall(const std::function<void()>& f) {
    using clock = std::chrono::steady_clock;
    f();  // warm
    int n = 0;
    auto start = clock::now();
    double spent = 0;
    do {
        f();
        ++n;
        spent = std::chrono::duration<double>(clock::now() - start).count();
    } while (spent < 0.25 && n < 100000);
    return spent / n;
}

}  // namespace bench
