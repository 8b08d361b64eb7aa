/*
 * Fills an existing SQLite store with many objects, attribute values and ACLs inside one
 * transaction, which opens with the object and is committed when it is destroyed. The lookups turn
 * names into the numeric ids and codes that the insert calls take, so callers resolve these first
 * and then insert in bulk. addItem keeps its two statements prepared across calls, while the
 * lookups and the ACL rows go through a helper that prepares a fresh statement each time.
 * Generated ids are read back from SQLite's last insert rowid, which makes the order of inserts
 * matter.
 */
#include "bench/bulk.h"

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>

namespace bench {

BulkStore::BulkStore(const std::string& path) {
    // Without the create flag a missing file makes the open fail instead of yielding an empty
    // database.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    // IMMEDIATE takes the write lock here, so a competing writer shows up now and not at the first
    // insert.
    run("BEGIN IMMEDIATE", {});
}

BulkStore::~BulkStore() {
    // Both statements are still null if addItem was never called; finalizing null does nothing.
    sqlite3_finalize(item_);
    sqlite3_finalize(value_);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
}

namespace {
sqlite3_stmt* prepare(sqlite3* db, const std::string& sql, const std::vector<std::string>& args) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
    // SQLite numbers parameters from 1, so args[0] fills ?1. Every argument is bound as text,
    // numbers included.
    for (std::size_t i = 0; i < args.size(); ++i)
        sqlite3_bind_text(s, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
    return s;
}
}  // namespace

std::int64_t BulkStore::one(const std::string& sql, const std::vector<std::string>& args) {
    sqlite3_stmt* s = prepare(db_, sql, args);
    if (sqlite3_step(s) != SQLITE_ROW) {
        sqlite3_finalize(s);
        throw std::runtime_error("no row: " + sql);
    }
    // The column has to be read before the statement is finalized, which ends the row.
    std::int64_t v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return v;
}

void BulkStore::run(const std::string& sql, const std::vector<std::string>& args) {
    sqlite3_stmt* s = prepare(db_, sql, args);
    int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
}

std::int64_t BulkStore::typeId(const std::string& type) {
    return one("SELECT id FROM itemtypes WHERE name = ?1", {type});
}

std::int64_t BulkStore::attrId(const std::string& type, const std::string& attr) {
    return one(
        "SELECT a.id FROM attributes a JOIN itemtypes t ON t.id = a.itemtype_id WHERE t.name = ?1 AND a.name = ?2",
        {type, attr});
}

std::int64_t BulkStore::aclCode(const std::string& name) {
    return one("SELECT code FROM acls WHERE name = ?1", {name});
}

std::int64_t BulkStore::privSetCode(const std::string& name) {
    return one("SELECT code FROM privsets WHERE name = ?1", {name});
}

std::int64_t BulkStore::addItem(std::int64_t typeId, const std::vector<std::pair<std::int64_t, std::string>>& texts,
                                const std::vector<std::pair<std::int64_t, std::int64_t>>& numbers) {
    // References to the members, so the statements prepared on the first call stay for later ones
    // and the destructor can finalize them.
    sqlite3_stmt*& item = item_;
    sqlite3_stmt*& value = value_;
    if (!item) {
        // The INSERT draws on the itemtypes row, which supplies the ACL code, so typeId must name
        // an existing type.
        sqlite3_prepare_v2(db_,
                           "INSERT INTO objects(kind, type_id, acl_code, created_by, created, changed_by, changed) "
                           "SELECT 1, id, acl_code, 'pvoadmin', '2026-01-01-00.00.00.000000', 'pvoadmin', "
                           "'2026-01-01-00.00.00.000000' FROM itemtypes WHERE id = ?1",
                           -1, &item, nullptr);
        sqlite3_prepare_v2(db_, "INSERT INTO attr_values(object_id, attr_id, value) VALUES(?1, ?2, ?3)", -1, &value,
                           nullptr);
    }
    sqlite3_bind_int64(item, 1, typeId);
    sqlite3_step(item);
    sqlite3_reset(item);
    // Taken before the attribute rows go in, since those inserts can move the last insert rowid.
    std::int64_t id = sqlite3_last_insert_rowid(db_);
    for (const auto& [attr, text] : texts) {
        sqlite3_bind_int64(value, 1, id);
        sqlite3_bind_int64(value, 2, attr);
        sqlite3_bind_text(value, 3, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(value);
        sqlite3_reset(value);
    }
    for (const auto& [attr, number] : numbers) {
        sqlite3_bind_int64(value, 1, id);
        sqlite3_bind_int64(value, 2, attr);
        sqlite3_bind_int64(value, 3, number);
        sqlite3_step(value);
        sqlite3_reset(value);
    }
    return id;
}

std::int64_t BulkStore::addAcl(const std::string& name, const std::string& user, std::int64_t privSet) {
    run("INSERT INTO acls(name, description) VALUES(?1, '')", {name});
    // The new row's rowid serves as the ACL code; the entry insert below would replace it.
    std::int64_t code = sqlite3_last_insert_rowid(db_);
    run("INSERT INTO acl_entries(acl_code, position, name, kind, privset_code) VALUES(?1, 1, ?2, 0, ?3)",
        {std::to_string(code), user, std::to_string(privSet)});
    return code;
}

std::int64_t BulkStore::addMadeAcls(int count) {
    std::int64_t list = typeId("PvoSecList"), info = typeId("PvoSecInfo");
    std::int64_t lCode = attrId("PvoSecList", "PvoAclCode"), lSet = attrId("PvoSecList", "PvoPrivSetId"),
                 lKind = attrId("PvoSecList", "PvoUserKind"), lName = attrId("PvoSecList", "PvoUserName");
    std::int64_t iCode = attrId("PvoSecInfo", "PvoAclCode"), iRef = attrId("PvoSecInfo", "PvoRefCount"),
                 iPairs = attrId("PvoSecInfo", "PvoCountPairs");
    std::int64_t set = privSetCode("PvoReadPS");
    std::int64_t middle = 0;
    for (int i = 0; i < count; ++i) {
        char name[32];
        // Ten characters and fifteen digits make 25, within the 32-byte buffer: i = 7 gives
        // $JopPvoAcl000000000000007.
        std::snprintf(name, sizeof name, "$JopPvoAcl%015d", i);
        std::string user = "U" + std::to_string(i);
        std::int64_t code = addAcl(name, user, set);
        addItem(list, {{lName, user}}, {{lCode, code}, {lSet, set}, {lKind, 0}});
        addItem(info, {}, {{iCode, code}, {iRef, 1}, {iPairs, 1}});
        // With count 5 this picks i = 2, the third ACL; with count 0 the loop never runs and 0 is
        // returned.
        if (i == count / 2) middle = code;
    }
    return middle;
}

}  // namespace bench
