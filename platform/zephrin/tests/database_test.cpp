// The database store: the information buffer, creation and deletion, copies, identities.

#include <gtest/gtest.h>
#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/zephrin/zephrin.h"
#include "testsupport/dbholder.h"
#include "testsupport/zephrinhome.h"

namespace {

// Exercises the database store through its C interface, in a home folder that each test of the
// fixture has to itself. SetUp starts the library there, so relative names such as "a.hzf" land in
// that folder, and exists() looks at it past the store. Failures are provoked by injected statuses
// or signals, and contention by real processes: a DatabaseHolder, forked children, or a child
// under another user. Children answer through a pipe or their exit code, because nothing they
// change in memory reaches the test. TearDown clears the injections and ends the library while
// home_ still exists.
class Store : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zphInitDir(home_.path().c_str()), 0); }
    // zphTerm is repeated until zphIsStarted says no, so a start left over from one test does not
    // reach the next. The fixture's members are destroyed only after this, so the library ends
    // before its folder object does.
    void TearDown() override {
        zphTestReset();
        while (zphIsStarted()) zphTerm();
    }
    // Asks the file system rather than the store, so a file the store refuses to open still counts
    // as present. A stat that fails for whatever reason counts as absent.
    bool exists(const std::string& name) const {
        struct stat st {};
        return ::stat((home_.path() + "/" + name).c_str(), &st) == 0;
    }
    static std::string field(const char* info, uint16_t what) {
        char out[128];
        EXPECT_EQ(zphDbInfoParse(info, what, out, sizeof out), 0);
        return out;
    }
    testsupport::ZephrinHome home_;
};

std::string statusText(ZSTATUS s) {
    char buf[256] = "";
    zphGetText(0, ZERR(s), buf, sizeof buf);
    return buf;
}

// Runs fn in a child process under a user without rights to the test's folders (the
// process's own user when it is not root, whom the folder's mode bits bind already) and
// gives back the statuses it collected; empty when the child could not drop root.
std::vector<ZSTATUS> asUnprivilegedUser(const std::function<std::vector<ZSTATUS>()>& fn) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // The user ID goes last: once root is given up, the process may no longer change its
        // groups. The exit code only has to differ from 0, which makes the parent return an empty
        // list.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(77);
        // fn runs in the child only. Its returned statuses cross the pipe; variables it sets and
        // test failures it records would stay behind, so callers must check the returned list.
        std::vector<ZSTATUS> got = fn();
        // Compared with what write returns: a short write ends the child with 1, and the parent
        // then drops the partial list.
        ssize_t size = static_cast<ssize_t>(got.size() * sizeof(ZSTATUS));
        ::_exit(::write(pipeFds[1], got.data(), got.size() * sizeof(ZSTATUS)) == size ? 0 : 1);
    }
    ::close(pipeFds[1]);
    // The parent has closed its own write end by now; with it open, the read loop would never see
    // the end of the pipe. The loop takes one status at a time until the child's end closes.
    std::vector<ZSTATUS> got;
    ZSTATUS s = 0;
    while (child > 0 && ::read(pipeFds[0], &s, sizeof s) == sizeof s) got.push_back(s);
    ::close(pipeFds[0]);
    // After a failed fork this stays 0, which reads as a clean exit, and got is empty because the
    // loop never ran. The result is then the same empty list as for a child that could not drop
    // root.
    int status = 0;
    // Waits only after the pipe is drained, so a child cannot be stuck writing while the parent
    // waits for it.
    if (child > 0) ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? got : std::vector<ZSTATUS>{};
}

}  // namespace

// A database that another process holds is refused as in use, by a status of its own,
// and opens again once that process lets it go.
TEST_F(Store, ADatabaseHeldByAnotherProcessIsReportedInUse) {
    ASSERT_EQ(zphDbCreate("held.hzf", 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(zphDbCreate("other.hzf", 0, 0, 0, 0, 0), 0);
    testsupport::DatabaseHolder holder(home_.path(), "held.hzf");
    ZDBHANDLE db = 0;
    EXPECT_EQ(zphDbOpen("held.hzf", &db), ZERR_DB_IN_USE);
    EXPECT_EQ(statusText(ZERR_DB_IN_USE), "The database is in use by another process");
    // Nor is it deleted or replaced under that process.
    EXPECT_EQ(zphDbDelete("held.hzf"), ZERR_DB_IN_USE);
    // The third argument is 1 here. With 0, a name that exists is refused as ZERR_FILE_EXISTS, as
    // a later test shows, and that status would say nothing about the holder.
    EXPECT_EQ(zphDbCreate("held.hzf", 0, 1, 0, 0, 0), ZERR_DB_IN_USE);
    EXPECT_EQ(zphDbReplace("other.hzf", "held.hzf"), ZERR_DB_IN_USE);
    // The refused replace must leave its source in place too, not just its target.
    EXPECT_TRUE(exists("other.hzf"));

    holder.stop();
    ASSERT_EQ(zphDbOpen("held.hzf", &db), 0);
    EXPECT_EQ(zphDbClose(db), 0);
}

// A hold keeps other processes off a database file, and this one too, until released;
// it is refused while another process holds the file or this one has it open.
TEST_F(Store, AHeldDatabaseIsKeptFromOtherProcessesUntilReleased) {
    ASSERT_EQ(zphDbCreate("kept.hzf", 0, 0, 0, 0, 0), 0);
    uint32_t hold = 0;
    {
        // The inner block ends the holder's life before this process opens the file itself.
        testsupport::DatabaseHolder holder(home_.path(), "kept.hzf");
        EXPECT_EQ(zphDbHold("kept.hzf", &hold), ZERR_DB_IN_USE);
    }
    ZDBHANDLE db = 0;
    ASSERT_EQ(zphDbOpen("kept.hzf", &db), 0);
    // The two refusals differ: a file held elsewhere gives ZERR_DB_IN_USE, while one this process
    // has open gives ZERR_BAD_ARGUMENT.
    EXPECT_EQ(zphDbHold("kept.hzf", &hold), ZERR_BAD_ARGUMENT);
    ASSERT_EQ(zphDbClose(db), 0);
    EXPECT_EQ(zphDbHold("missing.hzf", &hold), ZERR_DB_NOT_FOUND);
    ASSERT_EQ(zphDbHold("kept.hzf", &hold), 0);
    // The holder's constructor throws when its process cannot get the file, which shows that the
    // hold works across processes and not just in this one's tables.
    EXPECT_THROW(testsupport::DatabaseHolder(home_.path(), "kept.hzf"), std::runtime_error);
    EXPECT_EQ(zphDbOpen("kept.hzf", &db), ZERR_DB_IN_USE);
    EXPECT_EQ(zphDbRelease(hold), 0);
    // A hold is released once; its number is no longer a valid handle afterwards.
    EXPECT_EQ(zphDbRelease(hold), ZERR_BAD_HANDLE);
    ASSERT_EQ(zphDbOpen("kept.hzf", &db), 0);
    EXPECT_EQ(zphDbClose(db), 0);
}

// A folder or file the user may not write or read is refused as such; a file that is
// no database stays "damaged or not a database" in such a folder too.
TEST_F(Store, AFolderOrFileWithoutAccessIsReportedAsDenied) {
    ASSERT_EQ(zphDbCreate("shut.hzf", 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(::chmod((home_.path() + "/shut.hzf").c_str(), 0200), 0);  // none may read it
    ASSERT_EQ(zphDbCreate("open.hzf", 0, 0, 0, 0, 0), 0);
    // Made readable for everyone, so that the only obstacle left for the other user is the folder
    // without write permission.
    ASSERT_EQ(::chmod((home_.path() + "/open.hzf").c_str(), 0644), 0);
    ASSERT_EQ(zphDbCreate("logged.hzf", 0, 0, 0, 0, 0), 0);
    std::string logged = home_.path() + "/logged.hzf";
    ASSERT_EQ(::chmod(logged.c_str(), 0644), 0);
    {
        // A write-ahead log left holding a commit, as a process that ended without closing leaves it.
        sqlite3* conn = nullptr;
        ASSERT_EQ(sqlite3_open(logged.c_str(), &conn), SQLITE_OK);
        // Closing the last connection would normally copy the log into the database and delete it.
        // This setting leaves the -wal file with its commit. The -shm file is removed below, so a
        // later reader has to build it anew, which needs write access to the folder.
        sqlite3_db_config(conn, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        EXPECT_EQ(
            sqlite3_exec(conn, "PRAGMA journal_mode=WAL; UPDATE db SET size_limit = 1", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(conn);
        ::unlink((logged + "-shm").c_str());
        ASSERT_TRUE(exists("logged.hzf-wal"));
    }
    { std::ofstream(home_.path() + "/text.hzf") << "plain text, no database"; }
    ASSERT_EQ(::chmod((home_.path() + "/text.hzf").c_str(), 0644), 0);
    // Must follow the preparations above, which create files in the folder. From here on a process
    // without root can list and read it but can make no database, journal or shared-memory file in
    // it.
    ASSERT_EQ(::chmod(home_.path().c_str(), 0555), 0);  // no write for anyone but root
    std::vector<ZSTATUS> got = asUnprivilegedUser([] {
        ZDBHANDLE db = 0;
        std::vector<ZSTATUS> out;
        out.push_back(zphDbCreate("new.hzf", 0, 0, 0, 0, 0));
        out.push_back(zphDbOpen("shut.hzf", &db));
        // The close is recorded only after a successful open, so an open that fails gives a
        // shorter list and the comparison below fails as well.
        ZSTATUS s = zphDbOpen("open.hzf", &db);
        out.push_back(s);
        if (s == 0) out.push_back(zphDbClose(db));
        out.push_back(zphDbOpen("logged.hzf", &db));
        out.push_back(zphDbOpen("text.hzf", &db));
        return out;
    });
    ::chmod(home_.path().c_str(), 0700);
    // The folder's mode is restored before this line because GTEST_SKIP returns from the test, and
    // a folder left at 0555 could not be emptied by an ordinary user.
    if (got.empty()) GTEST_SKIP() << "no user without rights to the test's folder";
    // In call order: creating new.hzf is denied, shut.hzf is denied, open.hzf opens and closes
    // with 0 and 0, logged.hzf is denied for its log, and text.hzf is reported as corrupt rather
    // than denied.
    EXPECT_EQ(
        got, (std::vector<ZSTATUS>{ZERR_ACCESS_DENIED, ZERR_ACCESS_DENIED, 0, 0, ZERR_ACCESS_DENIED, ZERR_DB_CORRUPT}));
    EXPECT_FALSE(exists("new.hzf"));
    EXPECT_EQ(statusText(ZERR_ACCESS_DENIED), "Access denied: the file or its folder cannot be read or written");
}

TEST_F(Store, InformationBufferFieldsAndTheirLimit) {
    char info[ZDBINFO_SIZE] = {};
    // The fields are set out of order on purpose: each call must put its text in its own place
    // whatever is already there.
    ASSERT_EQ(zphDbInfoModify(info, ZDBINFO_CATEGORIES, "a,b"), 0);
    ASSERT_EQ(zphDbInfoModify(info, ZDBINFO_TITLE, "Title"), 0);
    ASSERT_EQ(zphDbInfoModify(info, ZDBINFO_DESIGN_CLASS, "Base"), 0);
    // The buffer is text with one field per line, told apart by position. The class was never set,
    // so its line stays empty between the categories and the design class.
    EXPECT_EQ(std::string(info), "Title\na,b\n\nBase");
    EXPECT_EQ(field(info, ZDBINFO_TITLE), "Title");
    EXPECT_EQ(field(info, ZDBINFO_CATEGORIES), "a,b");
    EXPECT_EQ(field(info, ZDBINFO_CLASS), "");
    EXPECT_EQ(field(info, ZDBINFO_DESIGN_CLASS), "Base");
    char before[ZDBINFO_SIZE];
    std::memcpy(before, info, sizeof info);
    // The text may hold 127 characters. "Title\na,b\n\nBase" has 15, so fits gets 127 - 15 + 4 =
    // 116, and replacing the 4 of "Base" gives 11 + 116 = 127. One more makes 128 and is refused.
    std::string fits(127 - std::strlen(info) + 4, 'x');  // replaces "Base"
    EXPECT_EQ(zphDbInfoModify(info, ZDBINFO_DESIGN_CLASS, fits.c_str()), 0);
    std::memcpy(info, before, sizeof info);
    EXPECT_EQ(zphDbInfoModify(info, ZDBINFO_DESIGN_CLASS, (fits + "x").c_str()), ZERR_INFO_TOO_LONG);
    // A line break inside a value would shift every field after it.
    EXPECT_EQ(zphDbInfoModify(info, ZDBINFO_TITLE, "two\nlines"), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphDbInfoModify(info, 4, "x"), ZERR_BAD_ARGUMENT);
    // Compares the whole buffer, not just the text, so the three refused calls above must not have
    // touched a single byte.
    EXPECT_EQ(std::memcmp(info, before, sizeof info), 0);
    // Room for three characters and the terminator: a field that is too long is cut to "Tit" and
    // the call still succeeds.
    char out[4];
    ASSERT_EQ(zphDbInfoParse(info, ZDBINFO_TITLE, out, sizeof out), 0);
    EXPECT_STREQ(out, "Tit");
}

TEST_F(Store, CreateCopyAndDeleteKeepFilesWholeOrAbsent) {
    ASSERT_EQ(zphDbCreate("a.hzf", 0, 0, 7, 1, 0), 0);
    EXPECT_EQ(zphDbCreate("a.hzf", 0, 0, 0, 0, 0), ZERR_FILE_EXISTS);
    EXPECT_EQ(zphDbCreate("nofolder/a.hzf", 0, 0, 0, 0, 0), ZERR_DB_NOT_FOUND);
    // Makes the store's write step fail during the create, so the check below shows that no
    // half-made file is left under the final name.
    zphTestInjectStatus("zphStoreWrite", 1, ZERR_DISK);
    EXPECT_EQ(zphDbCreate("b.hzf", 0, 0, 0, 0, 0), ZERR_DISK);
    EXPECT_FALSE(exists("b.hzf"));

    ZDBHANDLE a = 0;
    ASSERT_EQ(zphDbOpen("a.hzf", &a), 0);
    char info[ZDBINFO_SIZE] = {};
    ASSERT_EQ(zphDbInfoModify(info, ZDBINFO_TITLE, "A"), 0);
    ASSERT_EQ(zphDbSetInfo(a, info), 0);
    ZREPLICAINFO ri{};
    ASSERT_EQ(zphDbGetReplicaInfo(a, &ri), 0);
    // Given values a fresh database would not share, so the loop below can tell what a copy takes
    // over from its source.
    ri.flags = ZREPLICA_DESIGN_HIDDEN;
    ri.cutoffInterval = 90;
    ASSERT_EQ(zphDbSetReplicaInfo(a, &ri), 0);
    uint8_t instanceA[8];
    ASSERT_EQ(zphDbGetInstanceID(a, instanceA), 0);
    // zphDbIdSpecialCode answers 1 for an ordinary identity, 0 for one of all zeros, and the code
    // itself for a special one.
    EXPECT_NE(zphDbIdSpecialCode(ri.id), 0);
    EXPECT_EQ(zphDbIdSpecialCode(ri.id), 1);
    // A second handle of the same file; the file is refused for deletion while open.
    ZDBHANDLE a2 = 0;
    ASSERT_EQ(zphDbOpen("a.hzf", &a2), 0);
    EXPECT_EQ(zphDbDelete("a.hzf"), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphDbClose(a2), 0);
    // One handle closed is not enough: the file stays protected until the last handle, a, is
    // closed further down.
    EXPECT_EQ(zphDbDelete("a.hzf"), ZERR_BAD_ARGUMENT);

    struct Copy {
        const char* path;
        uint32_t flags;
        bool sameReplica;
    };
    // The two copies differ only in ZDBCOPY_REPLICA. With it the copy keeps the source's replica
    // ID and its cutoff of 90; without it the copy gets another ID and a cutoff of 0. Both take
    // the title, and both get an instance ID of their own.
    for (const Copy& c : {Copy{"replica.hzf", ZDBCOPY_REPLICA, true}, Copy{"copy.hzf", 0, false}}) {
        SCOPED_TRACE(c.path);
        ZDBHANDLE n = 0;
        ASSERT_EQ(zphDbCreateCopy("a.hzf", c.path, 0x6FFF, 0, c.flags, &n), 0);
        ZREPLICAINFO nri{};
        ASSERT_EQ(zphDbGetReplicaInfo(n, &nri), 0);
        EXPECT_EQ(std::memcmp(nri.id, ri.id, 8) == 0, c.sameReplica);
        EXPECT_EQ(nri.cutoffInterval, c.sameReplica ? 90 : 0);
        uint8_t instance[8];
        ASSERT_EQ(zphDbGetInstanceID(n, instance), 0);
        EXPECT_NE(std::memcmp(instance, instanceA, 8), 0);
        char copied[ZDBINFO_SIZE];
        ASSERT_EQ(zphDbGetInfo(n, copied), 0);
        EXPECT_EQ(field(copied, ZDBINFO_TITLE), "A");
        EXPECT_EQ(zphDbClose(n), 0);
    }
    ZDBHANDLE n = 0;
    EXPECT_EQ(zphDbCreateCopy("a.hzf", "copy.hzf", 0x6FFF, 0, 0, &n), ZERR_FILE_EXISTS);
    zphTestInjectStatus("zphStoreWrite", 1, ZERR_DISK);
    EXPECT_EQ(zphDbCreateCopy("a.hzf", "c.hzf", 0x6FFF, 0, 0, &n), ZERR_DISK);
    EXPECT_FALSE(exists("c.hzf"));

    EXPECT_EQ(zphDbClose(a), 0);
    EXPECT_EQ(zphDbDelete("a.hzf"), 0);
    EXPECT_FALSE(exists("a.hzf"));
    EXPECT_EQ(zphDbDelete("a.hzf"), ZERR_DB_NOT_FOUND);
    EXPECT_EQ(zphDbOpen("a.hzf", &a), ZERR_DB_NOT_FOUND);
}

// A signal handler receives only the signal number, so the path waits here, filled in before the
// fork and needing no allocation in the handler.
char gUnfinished[4096];
extern "C" void removeUnfinishedAndEnd(int) {
    zphDbRemoveUnfinished(gUnfinished);
    ::_exit(3);
}

// A create that a kill ends leaves its temporary file and journals; they go at the next
// create of that database, or when asked for, while a running process keeps its own. A
// handler of the ending signal removes what this process was making.
TEST_F(Store, WhatAnEndedCreateLeftIsRemoved) {
    // Collects the names that begin with base, so "k.hzf" also finds "k.hzf.new-..." and its
    // journals. They are sorted because a directory is listed in no particular order.
    auto leftOf = [&](const std::string& base) {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(home_.path())) {
            std::string name = entry.path().filename().string();
            if (name.rfind(base, 0) == 0) out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    // Folds both ways of ending into one number as a shell does: a child killed by signal 9 gives
    // 128 + 9 = 137, one that exits gives its own code.
    auto endOf = [](pid_t child) {
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    };
    // Returns the child's process ID as text because the temporary file's name ends in it. Should
    // the signal not come, the child exits with 0 and the check on endOf fails.
    auto killedCreate = [&](const char* path) {
        pid_t child = ::fork();
        if (child == 0) {
            zphTestRaiseAt("zphStoreWrite", 1, SIGKILL);
            zphDbCreate(path, 0, 0, 0, 0, 0);
            ::_exit(0);
        }
        EXPECT_EQ(endOf(child), 128 + SIGKILL);
        return std::to_string(child);
    };
    // Another process's file, which is running.
    const std::string running = "k.hzf.new-" + std::to_string(::getppid());
    std::ofstream(home_.path() + "/" + running) << "x";
    const std::string dead = killedCreate("k.hzf");
    std::vector<std::string> left{"k.hzf.new-" + dead, "k.hzf.new-" + dead + "-shm", "k.hzf.new-" + dead + "-wal",
                                  running};
    // The process IDs decide where the running process's file sorts, so the expected list is
    // sorted in the same way.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(leftOf("k.hzf"), left);
    EXPECT_EQ(zphDbRemoveAbandoned("k.hzf"), 0);
    EXPECT_EQ(leftOf("k.hzf"), std::vector<std::string>{running});
    // Leaves a second set of files, this time for the next create to clear away without being
    // asked.
    killedCreate("k.hzf");
    ASSERT_EQ(zphDbCreate("k.hzf", 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(leftOf("k.hzf"), (std::vector<std::string>{"k.hzf", running}));

    const std::string unfinished = home_.path() + "/u.hzf";
    std::memcpy(gUnfinished, unfinished.c_str(), unfinished.size() + 1);
    pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGTERM, removeUnfinishedAndEnd);
        zphTestRaiseAt("zphStoreWrite", 1, SIGTERM);
        zphDbCreate("u.hzf", 0, 0, 0, 0, 0);
        ::_exit(0);
    }
    // 3 is the handler's exit code; 0 would mean that the create ran to its end without the
    // signal.
    EXPECT_EQ(endOf(child), 3);
    EXPECT_EQ(leftOf("u.hzf"), std::vector<std::string>{});
}

TEST_F(Store, PathsModesAndValuesOfAnOpenDatabase) {
    ASSERT_EQ(zphDbCreate("p.hzf", 0, 0, 0, 0, 0), 0);
    ZDBHANDLE db = 0, dir = 0;
    ASSERT_EQ(zphDbOpen("p.hzf", &db), 0);
    char path[256];
    ASSERT_EQ(zphDbGetPath(db, nullptr, path), 0);
    EXPECT_STREQ(path, "p.hzf");
    uint16_t mode = 0, level = 0, version = 0;
    ASSERT_EQ(zphDbGetMode(db, &mode), 0);
    EXPECT_EQ(mode, ZDBMODE_FILE);
    ASSERT_EQ(zphDbGetMaxInternetLevel(db, &level), 0);
    EXPECT_EQ(level, 6);
    ASSERT_EQ(zphDbSetMaxInternetLevel(db, 3), 0);
    EXPECT_EQ(zphDbSetMaxInternetLevel(db, 7), ZERR_BAD_ARGUMENT);
    ASSERT_EQ(zphDbGetMaxInternetLevel(db, &level), 0);
    EXPECT_EQ(level, 3);
    // Starts as a set time, so the check below shows that the call itself wrote the unset one. The
    // -1 and the nines further down serve the same purpose.
    ZTIME data{1, 1}, design{1, 1};
    ASSERT_EQ(zphDbGetModifiedTimes(db, &data, &design), 0);
    EXPECT_EQ(zphTimeIsSet(&data), 0);
    int indexed = -1;
    ASSERT_EQ(zphDbGetFTIndexState(db, &indexed, nullptr, nullptr), 0);
    EXPECT_EQ(indexed, 0);
    uint32_t stats[4] = {9, 9, 9, 9};
    ASSERT_EQ(zphDbCreateFTIndex(db, 0x100, nullptr, stats), 0);
    EXPECT_EQ(stats[0], 0u);
    uint16_t options = 0;
    ASSERT_EQ(zphDbGetFTIndexState(db, &indexed, &options, nullptr), 0);
    EXPECT_EQ(indexed, 1);
    EXPECT_EQ(options, 0x100);

    ASSERT_EQ(zphDbOpen(home_.path().c_str(), &dir), 0);
    ASSERT_EQ(zphDbGetMode(dir, &mode), 0);
    EXPECT_EQ(mode, ZDBMODE_DIRECTORY);
    ASSERT_EQ(zphDbGetVersion(dir, &version), 0);
    EXPECT_EQ(version, 200);
    char info[ZDBINFO_SIZE];
    EXPECT_EQ(zphDbGetInfo(dir, info), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphDbClose(dir), 0);
    EXPECT_EQ(zphDbClose(db), 0);
    EXPECT_EQ(zphDbClose(db), ZERR_BAD_HANDLE);
    // p.hzf exists in the home folder, but the name with "Elsewhere::" in front must not fall back
    // to it.
    EXPECT_EQ(zphDbOpen("Elsewhere::p.hzf", &db), ZERR_DB_NOT_FOUND);
}

TEST(DatabaseIds, SpecialIdentities) {
    struct Case {
        uint16_t code;
        uint16_t back;
    };
    for (const Case& c : {Case{0x0E00, 0x0E00}, Case{0x0E01, 0x0E01}, Case{0x0E02, 0x0E02}, Case{0x0E03, 0x0E03}}) {
        uint8_t id[8];
        testsupport::ZephrinHome home;
        ASSERT_EQ(zphInitDir(home.path().c_str()), 0);
        ASSERT_EQ(zphDbIdSpecial(0, c.code, id), 0);
        EXPECT_EQ(zphDbIdSpecialCode(id), c.back);
        EXPECT_EQ(zphDbIdIsSet(id), 1);
        EXPECT_EQ(zphDbIdSpecial(0, 0x0E04, id), ZERR_BAD_ARGUMENT);
        zphTerm();
    }
    // Checked after zphTerm has run: both functions work from the eight bytes alone and need no
    // started library.
    const uint8_t zero[8] = {};
    EXPECT_EQ(zphDbIdSpecialCode(zero), 0);
    EXPECT_EQ(zphDbIdIsSet(zero), 0);
}

// A process that ends with databases, notes and memory still open (exit, or main returning)
// ends cleanly and keeps the updates made without commit: the handle table closes what is
// left after the store's other tables would have gone.
[[noreturn]] void endWithEverythingOpen() {
    ZDBHANDLE db = 0, other = 0;
    ZNOTEHANDLE note = 0, kept = 0;
    // Each failing step has its own exit code, so the parent's report tells how far the child
    // came. _Exit skips the exit handlers, which are what is under test here.
    if (zphDbOpen("left.hzf", &db) || zphDbOpen("left.hzf", &other) || zphNoteCreate(db, &note)) std::_Exit(3);
    if (zphItemSetText(note, "Subject", "kept", 4) || zphNoteUpdate(note, ZUPDATE_NOCOMMIT)) std::_Exit(4);
    std::uint32_t id = 0;
    if (zphNoteGetHeader(note, ZNOTE_FIELD_ID, &id) || zphNoteOpen(other, id, 0, &kept)) std::_Exit(5);
    std::exit(0);
}

TEST_F(Store, AProcessEndingWithDatabasesOpenExitsCleanlyAndKeepsItsUpdates) {
    ASSERT_EQ(zphDbCreate("left.hzf", 0, 1, 0, 0, 0), 0);
    // Counted past the store, which this process has not opened.
    auto notes = [&] {
        sqlite3* conn = nullptr;
        sqlite3_stmt* st = nullptr;
        int n = -1;
        // n stays -1 unless all three steps succeed, so a failed count cannot pass for an empty
        // table.
        if (sqlite3_open((home_.path() + "/left.hzf").c_str(), &conn) == SQLITE_OK &&
            sqlite3_prepare_v2(conn, "SELECT COUNT(*) FROM note", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        // The statement has to go first, since sqlite3_close refuses a connection with statements
        // still open. A null statement is accepted.
        sqlite3_finalize(st);
        sqlite3_close(conn);
        return n;
    };
    const int before = notes();
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // The pattern "^$" demands empty error output, so a child that exits with 0 but complains
        // on the way still fails. Later runs open a file that an earlier child left without
        // closing.
        EXPECT_EXIT(endWithEverythingOpen(), ::testing::ExitedWithCode(0), "^$");
    }
    EXPECT_EQ(notes(), before + 3) << "each child's update was committed when it ended";
}
