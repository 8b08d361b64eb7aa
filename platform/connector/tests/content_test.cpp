// A part's content in the store: kept out of its object row, moved out of it when a store of the
// earlier format opens, and streamed between files and the store a chunk at a time.
#include "platform/connector/rz.h"
#include "platform/connector/store.h"
#include "testsupport/connectorfixture.h"
#include "testsupport/repository.h"
#include "testsupport/tempdir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

using testsupport::errorOf;
using testsupport::logon;
using testsupport::TestRepository;

namespace {

// Bytes of every value, NULs included, that do not repeat at any chunk size the tests use.
std::string patterned(std::size_t n, unsigned seed) {
    std::string out(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

RzLobJop* partOf(RzDatastoreJop& ds) {
    auto* part = dynamic_cast<RzLobJop*>(ds.createDDO("JopBASE", RZ_KIND_PART));
    part->setMimeType("application/octet-stream");
    part->setPartNumber(7);
    return part;
}

// A stored e-mail item with one part per content given, in that order (the name is its own: the
// test sources are built as one unit).
std::string mailWithParts(RzDatastoreJop& ds, const std::vector<std::string>& contents) {
    std::unique_ptr<RzDDO> item(ds.createDDO("PvoEmail", RZ_KIND_ITEM));
    item->setData(item->dataId("ATTR", "FlPlnCmpntTtl"), RzAny("content"));
    RzAny parts = item->getData(item->dataId("RzParts"));
    for (const std::string& bytes : contents) {
        RzLobJop* part = partOf(ds);
        part->setContent(bytes);
        parts.asCollection().addElement(part);
    }
    item->setData(item->dataId("RzParts"), parts);
    item->add();
    return item->pidString().str();
}

std::vector<std::string> contentsOf(RzDatastoreJop& ds, const std::string& pid) {
    std::unique_ptr<RzDDO> item(ds.createDDO(pid.c_str()));
    item->retrieve(RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CONTENT);
    rzCollection& parts = item->getData(item->dataId("RzParts")).asCollection();
    std::vector<std::string> out;
    for (std::int32_t i = 1; i <= parts.count(); ++i)
        out.push_back(dynamic_cast<RzLobJop*>(parts.elementAt(i))->getContent());
    return out;
}

// The store file opened beside the connector, as another program would.
class RawStore {
public:
    explicit RawStore(const std::string& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db_);
    }
    ~RawStore() { sqlite3_close(db_); }
    sqlite3* db() const { return db_; }
    void exec(const std::string& sql) {
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
    }
    std::string text(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            if (const unsigned char* t = sqlite3_column_text(s, 0)) out = reinterpret_cast<const char*>(t);
        sqlite3_finalize(s);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// Rewrites a store as the earlier format wrote it: each part's content in its objects row.
void writeContentIntoRows(const std::string& file) {
    RawStore raw(file);
    raw.exec(R"SQL(
BEGIN;
CREATE TABLE old_objects(id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL, type_id INTEGER NOT NULL,
  root_id INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL DEFAULT 0, acl_code INTEGER,
  part_number INTEGER NOT NULL DEFAULT 0, mime TEXT NOT NULL DEFAULT '', content BLOB,
  created_by TEXT NOT NULL DEFAULT '', created TEXT NOT NULL DEFAULT '',
  changed_by TEXT NOT NULL DEFAULT '', changed TEXT NOT NULL DEFAULT '');
INSERT INTO old_objects SELECT o.id, o.kind, o.type_id, o.root_id, o.position, o.acl_code, o.part_number, o.mime,
  c.content, o.created_by, o.created, o.changed_by, o.changed FROM objects o LEFT JOIN part_content c ON c.object_id = o.id;
DROP TABLE objects;
DROP TABLE part_content;
ALTER TABLE old_objects RENAME TO objects;
CREATE INDEX objects_root ON objects(root_id, kind, position);
CREATE INDEX objects_type ON objects(kind, type_id, id);
CREATE INDEX objects_acl ON objects(acl_code);
UPDATE meta SET value = 'rzstore 1' WHERE key = 'format';
COMMIT;
)SQL");
}

bool hasContentColumn(RawStore& raw) {
    return raw.text("SELECT COUNT(*) FROM pragma_table_info('objects') WHERE name = 'content'") == "1";
}

}  // namespace

// Every part's bytes, empty and multi-chunk ones included, read back the same after the upgrade;
// the upgraded store has the layout of a new one, and ids go on where they stood.
TEST(Content, AStoreOfTheEarlierFormatIsUpgradedOnOpenWithEveryPartByteForByte) {
    TestRepository repo;
    const std::string file = repo.storePath("SRVA");
    const std::vector<std::vector<std::string>> mails = {
        {"", "body", std::string("bin\0ary", 7), patterned((3 << 20) + 5, 1)}, {patterned(1000, 2)}};
    std::vector<std::string> pids;
    for (const auto& contents : mails) pids.push_back(mailWithParts(*logon("pvoadmin"), contents));
    writeContentIntoRows(file);
    {
        RawStore raw(file);
        ASSERT_TRUE(hasContentColumn(raw));
        ASSERT_EQ(raw.text("SELECT COUNT(*) FROM objects WHERE content IS NOT NULL"), "5");
    }

    auto admin = logon("pvoadmin");
    for (std::size_t i = 0; i < mails.size(); ++i) EXPECT_TRUE(contentsOf(*admin, pids[i]) == mails[i]) << pids[i];
    RawStore raw(file);
    EXPECT_EQ(raw.text("SELECT value FROM meta WHERE key = 'format'"), "rzstore 2");
    EXPECT_FALSE(hasContentColumn(raw));
    EXPECT_EQ(raw.text("SELECT COUNT(*) FROM part_content"), "5");
    const std::string last = raw.text("SELECT MAX(id) FROM objects");
    const std::string pid = mailWithParts(*logon("JOE"), {"after"});
    EXPECT_GT(std::stoll(pid.substr(pid.find('.') + 1)), std::stoll(last));
    EXPECT_EQ(contentsOf(*logon("JOE"), pid), std::vector<std::string>{"after"});
}

// The upgrade is one transaction: one that fails before its commit, or that cannot take the
// write lock, leaves the store in the earlier format with its content where it was.
TEST(Content, AnUpgradeThatFailsLeavesTheEarlierStoreAsItWas) {
    TestRepository repo;
    const std::string file = repo.storePath("SRVA");
    const std::vector<std::string> contents = {patterned((1 << 20) + 3, 3), "second"};
    const std::string pid = mailWithParts(*logon("pvoadmin"), contents);
    writeContentIntoRows(file);
    testsupport::writeFile(repo.registry(), "SRVA\t" + file + "\t200\n");

    RzFaultHook::arm("upgradeStore", 7080);
    EXPECT_EQ(errorOf([] { logon("JOE"); }), 7080u);
    {
        RawStore holder(file);
        holder.exec("BEGIN IMMEDIATE");
        EXPECT_EQ(errorOf([] { logon("JOE"); }), 7070u);
        holder.exec("ROLLBACK");
    }
    {
        RawStore raw(file);
        EXPECT_TRUE(hasContentColumn(raw));
        EXPECT_EQ(raw.text("SELECT value FROM meta WHERE key = 'format'"), "rzstore 1");
        EXPECT_EQ(raw.text("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'part_content'"), "0");
    }
    EXPECT_TRUE(contentsOf(*logon("pvoadmin"), pid) == contents);
}

// Files go into the store and back out a chunk at a time: every size around the chunk round-trips
// through a file and through memory.
TEST(Content, ContentIsStreamedInChunks) {
    TestRepository repo;
    testsupport::TempDir dir;
    RawStore raw(repo.storePath("SRVA"));
    constexpr std::size_t kChunk = 7;
    std::int64_t id = 1000;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 2,
                             std::size_t{(64 << 10) + 1}}) {
        SCOPED_TRACE(size);
        const std::string bytes = patterned(size, static_cast<unsigned>(size));
        testsupport::writeFile(dir.file("in"), bytes);
        raw.exec("BEGIN IMMEDIATE");
        rzimpl::writeContentFromFile(raw.db(), ++id, dir.file("in"), kChunk);
        raw.exec("COMMIT");
        EXPECT_EQ(rzimpl::readContent(raw.db(), id), bytes);
        rzimpl::copyContentToFile(raw.db(), id, dir.file("out"), kChunk);
        EXPECT_EQ(testsupport::readFile(dir.file("out")), bytes);
    }
    // A part stored again from a file holds the new bytes only.
    testsupport::writeFile(dir.file("in"), "short");
    rzimpl::writeContentFromFile(raw.db(), id, dir.file("in"), kChunk);
    EXPECT_EQ(rzimpl::readContent(raw.db(), id), "short");
    EXPECT_EQ(rzimpl::readContent(raw.db(), 999), "");

    // A missing file, one whose size never holds while it is read (as those of /proc), and an
    // output that cannot be written fail as unreadable client files.
    // The store call fails whole: its transaction goes back to the bytes held before.
    for (const std::string& path : {dir.file("absent"), std::string("/proc/self/stat")}) {
        SCOPED_TRACE(path);
        raw.exec("BEGIN IMMEDIATE");
        EXPECT_EQ(errorOf([&] { rzimpl::writeContentFromFile(raw.db(), id, path, kChunk); }), 7081u);
        raw.exec("ROLLBACK");
        EXPECT_EQ(rzimpl::readContent(raw.db(), id), "short");
    }
    EXPECT_EQ(errorOf([&] { rzimpl::copyContentToFile(raw.db(), id, dir.file("no/such/folder"), kChunk); }), 7081u);
}

// A part filed from a file, given another ACL through a retrieve with content and a mark of its
// content changed (as every ACL change does), keeps every byte, read into memory or into a file;
// the item's deletion takes the bytes with it.
TEST(Content, AMultiMebibytePartFromAFileSurvivesAnAclChange) {
    TestRepository repo;
    testsupport::TempDir dir;
    const std::string bytes = patterned((5 << 20) / 2 + 11, 4);
    testsupport::writeFile(dir.file("mail.eml"), bytes);
    auto admin = logon("pvoadmin");
    std::unique_ptr<RzDDO> item(admin->createDDO("PvoEmail", RZ_KIND_ITEM));
    RzLobJop* part = partOf(*admin);
    part->setContentFromFile(dir.file("mail.eml").c_str());
    item->getData(item->dataId("RzParts")).asCollection().addElement(part);
    item->add();
    const std::string pid = item->pidString().str();
    ::unlink(dir.file("mail.eml").c_str());

    std::unique_ptr<RzDDO> held(admin->createDDO(pid.c_str()));
    held->retrieve(RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CHECKOUT | RZ_RETRIEVE_CONTENT);
    auto* stored = dynamic_cast<RzLobJop*>(held->getData(held->dataId("RzParts")).asCollection().elementAt(1));
    stored->setContentChanged();
    stored->setProperty(stored->propertyId("SYSROOTATTRS.ACLCODE"), RzAny("PvoPartAcl"));
    held->update();
    admin->checkIn(held.get());

    std::unique_ptr<RzDDO> again(admin->createDDO(pid.c_str()));
    again->retrieve(RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CONTENT);
    auto* now = dynamic_cast<RzLobJop*>(again->getData(again->dataId("RzParts")).asCollection().elementAt(1));
    EXPECT_EQ(now->getProperty(now->propertyId("SYSROOTATTRS.ACLCODE")).asString(), "PvoPartAcl");
    now->writeContentToFile(dir.file("out").c_str());
    EXPECT_TRUE(testsupport::readFile(dir.file("out")) == bytes);
    EXPECT_TRUE(now->getContent() == bytes);

    RawStore raw(repo.storePath("SRVA"));
    const std::string partId = now->pidString().str().substr(now->pidString().str().find('.') + 1);
    const std::string kept = "SELECT COUNT(*) FROM part_content WHERE object_id = " + partId;
    EXPECT_EQ(raw.text(kept), "1");
    again->del();
    EXPECT_EQ(raw.text(kept), "0");
}
