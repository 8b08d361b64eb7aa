// The listing's reader of the engine's store: beside a running engine's writing connection, and
// on a medium it cannot write (a WAL store whose shared files cannot be made there).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "servers/records-engine/listing.h"
#include "servers/records-engine/store.h"
#include "testsupport/tempdir.h"

namespace {

const std::string kSeed = testsupport::sourceDir() + "/samples/records-engine/seed.sql";

std::string newest(engine::listing::StoreReader& reader) {
    std::string id;
    return reader.newestRecord(id) ? id : "failed: " + reader.error();
}

// What a reader in a process without write access to `folder` makes of the store there: its
// newest record id, or why it could not read. As root the child gives up root first, since
// root may write in any folder.
std::string readAsAnotherUser(const std::string& folder) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        engine::listing::StoreReader reader(folder);
        const std::string said = reader.ok() ? newest(reader) : "not opened: " + reader.error();
        if (::write(out[1], said.data(), said.size()) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : "the child ended with " + std::to_string(status);
}

}  // namespace

TEST(Listing, ReadsWhatTheRunningEngineCommitted) {
    testsupport::TempDir dir;
    engine::Store writer(dir.file("records.db"), kSeed);
    engine::listing::StoreReader reader(dir.path());
    ASSERT_TRUE(reader.ok()) << reader.error();
    EXPECT_EQ(newest(reader), "1005");
    writer.exec(
        "INSERT INTO component(id, def_id, home_view) SELECT 1006, def_id, home_view FROM component "
        "WHERE id = 1005");
    EXPECT_EQ(newest(reader), "1006");
    engine::listing::Rows rows;
    ASSERT_TRUE(reader.existing({"1005", "1006", "4711"}, rows)) << reader.error();
    EXPECT_EQ(rows, (engine::listing::Rows{{"1005"}, {"1006"}}));
}

// A stopped engine's store on a read-only medium is listed as it stands; one whose write-ahead
// log was left beside it cannot be read whole there, and the reader says so.
TEST(Listing, ReadsAStoreOnAMediumItCannotWrite) {
    testsupport::TempDir dir;
    const std::string medium = dir.file("medium");
    std::filesystem::create_directory(medium);
    { engine::Store writer(medium + "/records.db", kSeed); }
    ASSERT_FALSE(testsupport::exists(medium + "/records.db-wal"));
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((medium + "/records.db").c_str(), 0444);
    ::chmod(medium.c_str(), 0555);
    EXPECT_EQ(readAsAnotherUser(medium), "1005");
    EXPECT_FALSE(testsupport::exists(medium + "/records.db-shm"));

    ::chmod(medium.c_str(), 0755);
    testsupport::writeFile(medium + "/records.db-wal", std::string(4096, 'w'));
    ::chmod((medium + "/records.db-wal").c_str(), 0444);
    ::chmod(medium.c_str(), 0555);
    const std::string said = readAsAnotherUser(medium);
    EXPECT_NE(said.find("its write-ahead log " + medium + "/records.db-wal holds changes"), std::string::npos) << said;
    ::chmod(medium.c_str(), 0755);
}

TEST(Listing, AMissingStoreIsNamed) {
    testsupport::TempDir dir;
    engine::listing::StoreReader reader(dir.file("none"));
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(reader.error(), "no store " + dir.file("none") + "/records.db");
}
