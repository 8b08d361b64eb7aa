// The administrators' password file, byte by byte: the shifted form of older
// installations read, the sealed form written, and what the file refuses.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/pwdmgr.h"
#include "platform/crypto/secrets.h"
#include "platform/registry/registry.h"
#include "testsupport/tempdir.h"
#include "testsupport/tracelog.h"

namespace {

using rastel::PvoAdmPwdMgr;
using rastel::PvoPwdEntry;

// Moves a value by one step of 95 towards the range 32 to 126: 127 becomes 32 and 31 becomes 126.
// It is one step, not a modulo, so a value further off stays outside: 300 becomes 205.
int fold(int v) { return v > 126 ? v - 95 : v < 32 ? v + 95 : v; }

// The shifted form as older installations wrote it.
std::string shifted(const std::string& clear) {
    std::string out(clear.size(), '\0');
    // A byte is shifted by its index less the length modulo 96. For "abc" that length is 3, so 'a'
    // (97) becomes 97 + 0 - 3 = 94, 'b' becomes 98 + 1 - 3 = 96 and 'c' becomes 99 + 2 - 3 = 98.
    const int k = static_cast<int>(clear.size() % 96);
    // The index is not reduced, so far into a long text one fold no longer reaches the printable
    // range. The mask then keeps the low eight bits, which is how zero and line feed get into the
    // shifted form.
    for (std::size_t i = 0; i < clear.size(); ++i)
        out[i] = static_cast<char>(fold(static_cast<std::int8_t>(clear[i]) + static_cast<int>(i) - k) & 0xFF);
    return out;
}

// Key file and configuration directory are new for each test, but the password file lies at one
// path for the whole process. It is therefore removed before and after each test, and a test that
// wants one must write it first.
class PasswordFile : public ::testing::Test {
protected:
    // The installation root is the process's own trace root (see TraceLog); the rest lives in dir_.
    void SetUp() override {
        root_ = testsupport::TraceLog::path();
        // The tail is cut by its length alone, so the trace path has to end in
        // "/logs/pvotrace.log": "/tmp/x/logs/pvotrace.log" leaves "/tmp/x".
        root_.erase(root_.size() - std::string("/logs/pvotrace.log").size());
        std::filesystem::remove(root_ + "/pvohosts.txt");
        ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        ::setenv("PVO_KEY_FILE", dir_.file("pvo.key").c_str(), 1);
        // Sealing needs this key: a test that points PVO_KEY_FILE at a missing file sees its
        // changes fail.
        pvocrypto::createKeyFile(dir_.file("pvo.key"));
    }
    // PVOROOT is set again because one test unsets it, and the managers of later tests in this
    // process would be invalid without it.
    void TearDown() override {
        ::setenv("PVOROOT", root_.c_str(), 1);
        std::filesystem::remove(path());
        ::unsetenv("PVO_KEY_FILE");
    }
    std::string path() const { return root_ + "/pvohosts.txt"; }
    std::string content() const { return testsupport::readFile(path()); }
    void write(const std::string& bytes) const { testsupport::writeFile(path(), bytes); }
    // The file's name is bound into the seal, and opened() must give the same one. The line feed
    // is added after sealing and is no part of the sealed text.
    void writeSealed(const std::string& clear) const { write(pvocrypto::seal(clear, "pvohosts.txt") + "\n"); }
    std::string opened() const {
        std::string c = content();
        if (!c.empty() && c.back() == '\n') c.pop_back();
        return pvocrypto::open(c, "pvohosts.txt");
    }
    // Entries as "host|id|password", in list order, as a fresh manager reads the file.
    std::vector<std::string> entries() const {
        // A new manager reads the disk, so the result shows what was stored and not what an
        // earlier manager still holds in memory.
        PvoAdmPwdMgr m(rastel::accessPhrase());
        std::vector<std::string> out;
        // The marker has no bars, so it equals no entry, and a refused file cannot pass for an
        // empty list.
        if (!m.isManagerValid()) return {"<invalid>"};
        // Ids are probed from -5 to 99, so the strings come out by rising id, and an entry outside
        // that range, such as id 1000, is not among them.
        for (int id = -5; id < 100; ++id) {
            const PvoPwdEntry* e = nullptr;
            if (m.getEntryByHostID(id, e) == 0)
                out.push_back(e->hostName + "|" + std::to_string(e->hostId) + "|" + e->password);
        }
        return out;
    }

    testsupport::TempDir dir_;
    std::string root_;
};

}  // namespace

TEST(ShiftedForm, ThreeBytesReadAsThreeLetters) {
    char bytes[] = {94, 96, 98};
    // The buffer is changed in place and its length passed beside it, since a shifted text may
    // hold zero bytes and cannot be measured by its end.
    EXPECT_EQ(PvoAdmPwdMgr::unscrambleBuffer(bytes, 3), 0);
    EXPECT_EQ(std::string(bytes, 3), "abc");
}

TEST_F(PasswordFile, AShiftedFileOfAnyLengthAndAnyByteIsReadExactly) {
    // The last password is made of characters whose shifted bytes run through every value,
    // zero and line feed included.
    const std::size_t length = 600;
    // The shift depends on the final length, so that is fixed before the text is built: 600 % 96
    // is 24.
    const int k = static_cast<int>(length % 96);
    // The last entry's password starts at index 39 and is filled up to the full length by the
    // loop.
    std::string clear = "LIBSRV|1|first~pass, OTHER|-7|x, BIG|3|";
    // target is the next byte value wanted. A place where no character gives it takes 'a', and the
    // same value is tried at the next place. Value 0 first comes at index 249, where '~' (126)
    // gives 126 + 249 - 24 = 351, folded 256, low byte 0. From there each place yields the next
    // value, and 255 comes at index 504.
    for (int target = 0; clear.size() < length;) {
        char pick = 'a';
        // The blank (32) lies below this range, and comma and bar are skipped, since they separate
        // entries and fields and would cut the password.
        for (int c = 33; c < 127; ++c)
            if (c != ',' && c != '|' && (fold(c + static_cast<int>(clear.size()) - k) & 0xFF) == target % 256) {
                pick = static_cast<char>(c);
                ++target;
                break;
            }
        clear += pick;
    }
    const std::string bytes = shifted(clear);
    // Checks the test's own premise: if a value were missing, the reading below would prove less
    // than the test's name says.
    EXPECT_EQ(std::set<char>(bytes.begin(), bytes.end()).size(), 256u);
    write(bytes);
    PvoAdmPwdMgr m(rastel::accessPhrase());
    ASSERT_TRUE(m.isManagerValid());
    EXPECT_EQ(m.count(), 3);
    const PvoPwdEntry* e = nullptr;
    ASSERT_EQ(m.getEntryByHostName("LIBSRV", e), 0);
    EXPECT_EQ(e->hostId, 1);
    EXPECT_EQ(e->password, "first~pass");
    ASSERT_EQ(m.getEntryByHostID(-7, e), 0);
    EXPECT_EQ(e->hostName, "OTHER");
    ASSERT_EQ(m.getEntryByHostName("BIG", e), 0);
    EXPECT_EQ(e->password, clear.substr(clear.rfind('|') + 1));
    EXPECT_EQ(content(), bytes);  // reading writes nothing
}

TEST_F(PasswordFile, AChangeWritesTheSealedFormBesideTheOldFileWithMode0600) {
    // Two entries, of which one is changed: the other has to be carried over from the shifted form
    // into the sealed one.
    write(shifted("LIBSRV|1|old-secret, LIBSRV2|2|other-secret"));
    struct stat before {};
    ASSERT_EQ(::stat(path().c_str(), &before), 0);
    {
        PvoAdmPwdMgr m(rastel::accessPhrase());
        ASSERT_TRUE(m.isManagerValid());
        ASSERT_EQ(m.addEntry("LIBSRV", 1, "new-secret"), 0);
    }
    const std::string bytes = content();
    // A search by rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(bytes.rfind("pvo1:", 0), 0u);
    EXPECT_EQ(bytes.back(), '\n');
    for (const char* secret : {"new-secret", "other-secret", "LIBSRV"})
        EXPECT_EQ(bytes.find(secret), std::string::npos);
    // The changed entry keeps its place in the list, and the untouched one follows it as before.
    EXPECT_EQ(opened(), "LIBSRV|1|new-secret, LIBSRV2|2|other-secret");
    struct stat after {};
    ASSERT_EQ(::stat(path().c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old one
    EXPECT_EQ(entries(), (std::vector<std::string>{"LIBSRV|1|new-secret", "LIBSRV2|2|other-secret"}));
}

TEST_F(PasswordFile, AnAlteredOrMisplacedSealedFileIsRefused) {
    writeSealed("LIBSRV|1|secret");
    std::string bytes = content();
    // The prefix "pvo1:" takes indexes 0 to 4, so index 10 lies in the sealed part. Choosing
    // between two letters makes sure that the character really changes.
    bytes[10] = bytes[10] == 'A' ? 'B' : 'A';
    // This one is intact and made with the same key and text, but sealed for another name, so only
    // the name can be the reason for its refusal.
    const std::string foreign = pvocrypto::seal("LIBSRV|1|secret", "ombrey.pw:SRVA") + "\n";
    for (const std::string& file : {bytes, foreign}) {
        write(file);
        PvoAdmPwdMgr m(rastel::accessPhrase());
        EXPECT_FALSE(m.isManagerValid());
        // A manager that could not read the file must not write either, or its list would replace
        // entries it never saw.
        EXPECT_EQ(m.addEntry("LIBSRV", 1, "other"), -1);
        EXPECT_EQ(content(), file);
    }
}

TEST_F(PasswordFile, AFailedWriteKeepsTheOldFile) {
    writeSealed("LIBSRV|1|secret, OTHER|2|kept");
    const std::string before = content();
    struct Case {
        const char* what;
        std::function<void()> arrange, restore;
    };
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Each case breaks one thing a write needs and can undo it, so that the next case starts from
    // working conditions.
    const Case cases[] = {
        {"the disk takes no more bytes",
         [] {
             ::signal(SIGXFSZ, SIG_IGN);
             // A write past the limit raises SIGXFSZ, which by default ends the process. With the
             // signal ignored the write fails with an error the manager can report. Lowering the
             // soft limit is enough, since a process may raise it again up to the hard one.
             rlimit small{16, RLIM_INFINITY};
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         [&saved] { ::setrlimit(RLIMIT_FSIZE, &saved); }},
        {"the key is gone", [this] { ::setenv("PVO_KEY_FILE", dir_.file("missing.key").c_str(), 1); },
         [this] { ::setenv("PVO_KEY_FILE", dir_.file("pvo.key").c_str(), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is read before the fault is arranged, so the manager is valid and it is the
        // write that fails.
        PvoAdmPwdMgr m(rastel::accessPhrase());
        ASSERT_TRUE(m.isManagerValid());
        c.arrange();
        // Both results are kept and checked after restore(), so that neither the checks nor the
        // reading of the file run under the fault.
        const int added = m.addEntry("LIBSRV", 1, "changed");
        const int removed = m.removeEntryByHostID(1);
        c.restore();
        EXPECT_EQ(added, -1);
        EXPECT_EQ(removed, -1);
        EXPECT_EQ(content(), before);
    }
    // A failed write must clear up after itself. The password file's own name lacks the final dot
    // and does not match, while a temporary file named after it would.
    for (const auto& f : std::filesystem::directory_iterator(root_))
        EXPECT_EQ(f.path().filename().string().rfind("pvohosts.txt.", 0), std::string::npos) << f.path();
}

TEST_F(PasswordFile, AddingFollowsTheHostNameAndRefusesAnIdOfAnotherHost) {
    // result and written are apart because a call may succeed without writing, as adding an
    // identical entry does.
    struct Case {
        const char* host;
        int id;
        const char* password;
        int result;
        bool written;
        std::vector<std::string> after;
    };
    // The host name identifies an entry: LIBSRV with id 5 moves its entry and leaves no id 1
    // behind. An id held by another host is refused, whether the name is known or new.
    const Case cases[] = {
        {"LIBSRV", 1, "pw1", 0, false, {"LIBSRV|1|pw1", "LIBSRV2|2|pw2"}},                 // the same: nothing written
        {"LIBSRV", 1, "new", 0, true, {"LIBSRV|1|new", "LIBSRV2|2|pw2"}},                  // new password
        {"LIBSRV", 5, "pw5", 0, true, {"LIBSRV2|2|pw2", "LIBSRV|5|pw5"}},                  // moved to a free id
        {"LIBSRV", 2, "pwx", -1, false, {"LIBSRV|1|pw1", "LIBSRV2|2|pw2"}},                // the id of another host
        {"NEWHOST", 2, "pwx", -1, false, {"LIBSRV|1|pw1", "LIBSRV2|2|pw2"}},               // likewise for a new host
        {"libsrv", 9, "pw9", 0, true, {"LIBSRV|1|pw1", "LIBSRV2|2|pw2", "libsrv|9|pw9"}},  // names differ by case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + std::to_string(c.id));
        writeSealed("LIBSRV|1|pw1, LIBSRV2|2|pw2");
        const std::string before = content();
        {
            PvoAdmPwdMgr m(rastel::accessPhrase());
            ASSERT_TRUE(m.isManagerValid());
            EXPECT_EQ(m.addEntry(c.host, c.id, c.password), c.result);
        }
        EXPECT_EQ(content() != before, c.written);  // every write seals anew
        // Both sides are sorted because the cases are not all listed by id, and the order in the
        // file is not what is tested here.
        std::vector<std::string> got = entries();
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = c.after;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

TEST_F(PasswordFile, RemovingTheOnlyEntryLeavesAnEmptyFileThatIsAValidList) {
    writeSealed("LIBSRV|1|pw1");
    {
        PvoAdmPwdMgr m(rastel::accessPhrase());
        // Removing an id nobody holds is an error and leaves the entry for the next call.
        EXPECT_EQ(m.removeEntryByHostID(7), -1);
        EXPECT_EQ(m.removeEntryByHostID(1), 0);
    }
    // An empty list is written as no bytes at all, without prefix or line feed.
    EXPECT_EQ(content(), "");
    PvoAdmPwdMgr m(rastel::accessPhrase());
    EXPECT_TRUE(m.isManagerValid());
    EXPECT_EQ(m.count(), 0);
}

TEST_F(PasswordFile, TextsThatWouldNotReadBackAreRefused) {
    writeSealed("LIBSRV|1|pw1");
    const std::string before = content();
    // The limit is the same for host names and passwords. A text of exactly this length is
    // accepted further down, one character more is refused.
    const std::string longest(PvoAdmPwdMgr::kMaxText, 'x');
    struct Case {
        std::string host, password;
    };
    // Blank and comma separate entries and the bar separates fields, so any of them inside a text
    // would be read back as a different list.
    for (const Case& c : {Case{"LIB SRV", "pw"}, Case{"LIB,SRV", "pw"}, Case{"LIB|SRV", "pw"}, Case{"H", "two words"},
                          Case{"H", "a,b"}, Case{"H", "a|b"}, Case{"H", longest + "x"}, Case{longest + "x", "pw"}}) {
        SCOPED_TRACE(c.host + " / " + c.password);
        PvoAdmPwdMgr m(rastel::accessPhrase());
        // Each case has one bad text, in either place, so the check is that the two are not both
        // without a problem.
        EXPECT_FALSE(PvoAdmPwdMgr::entryTextProblem(c.host).empty() &&
                     PvoAdmPwdMgr::entryTextProblem(c.password).empty());
        EXPECT_EQ(m.addEntry(c.host, 3, c.password), -1);
        EXPECT_EQ(content(), before);
    }
    {
        PvoAdmPwdMgr m(rastel::accessPhrase());
        EXPECT_EQ(m.addEntry(longest, 3, longest), 0);
    }
    EXPECT_EQ(entries().size(), 2u);
}

TEST_F(PasswordFile, LegacyPiecesAreCutAtCommasAndBlanksAndMalformedOnesRefuseTheFile) {
    // What older files may hold: runs of separators, a number with a sign.
    write(shifted("  A|1|pa,,B|+2|pb , C|3|c"));
    // Empty pieces between separators are dropped, so the leading blanks and the double comma add
    // no entries, and "+2" is read as id 2.
    EXPECT_EQ(entries(), (std::vector<std::string>{"A|1|pa", "B|2|pb", "C|3|c"}));
    // No write makes any of these: the file is refused as a tampered one is.
    for (const std::string& bad :
         {std::string("A|1|pa, B"), std::string("A|99999999999|pa"), std::string("A|1|pa, C|c"), std::string("A||pa"),
          std::string("|1|pa"), std::string("A|1|mid|pa"), std::string("A|2x|pa")}) {
        SCOPED_TRACE(bad);
        write(shifted(bad));
        // One bad piece refuses the whole file, so "A|1|pa, B" does not yield entry A either. The
        // others have a number past 32 bits, a missing field, an empty id, an empty host, a field
        // too many and an id with a letter behind it.
        EXPECT_FALSE(PvoAdmPwdMgr(rastel::accessPhrase()).isManagerValid());
    }
}

TEST_F(PasswordFile, AManagerWorksOnlyWithThePhraseAnExistingFileAndARoot) {
    writeSealed("LIBSRV|1|pw1");
    // The file is good, so the phrase alone makes this manager invalid, and reading and changing
    // both fail with -1.
    PvoAdmPwdMgr wrong("not the phrase");
    const PvoPwdEntry* e = nullptr;
    EXPECT_FALSE(wrong.isManagerValid());
    EXPECT_EQ(wrong.getEntryByHostName("LIBSRV", e), -1);
    EXPECT_EQ(wrong.getEntryByHostID(1, e), -1);
    EXPECT_EQ(wrong.addEntry("X", 4, "y"), -1);
    EXPECT_EQ(wrong.removeEntryByHostID(1), -1);

    // The phrase is a setting of the tool.
    ::setenv("XDG_CONFIG_HOME", dir_.file("other-config").c_str(), 1);
    std::filesystem::create_directories(dir_.file("other-config/PVO Records"));
    testsupport::writeFile(dir_.file("other-config/PVO Records/Rastel.ini"), "[Settings]\nAccessPhrase=changed\n");
    EXPECT_EQ(rastel::accessPhrase(), "changed");
    // The phrase is no part of the seal: the file written before the setting changed still opens.
    EXPECT_TRUE(PvoAdmPwdMgr("changed").isManagerValid());
    ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);

    std::filesystem::remove(path());
    EXPECT_FALSE(PvoAdmPwdMgr(rastel::accessPhrase()).isManagerValid());
    EXPECT_FALSE(testsupport::exists(path()));  // never created

    writeSealed("LIBSRV|1|pw1");
    ::unsetenv("PVOROOT");
    // The password file is in its place again, so the missing root is the one cause of the
    // refusal.
    PvoAdmPwdMgr rootless(rastel::accessPhrase());
    EXPECT_FALSE(rootless.isManagerValid());
    EXPECT_EQ(rootless.addEntry("X", 4, "y"), -1);
    // Without a root the bare file name would mean the working directory, so nothing may turn up
    // there.
    EXPECT_FALSE(testsupport::exists("pvohosts.txt"));
}

TEST_F(PasswordFile, NoPasswordReachesTheTrace) {
    const testsupport::TraceLog log;
    write(shifted("LIBSRV|1|legacy-secret"));
    {
        PvoAdmPwdMgr m(rastel::accessPhrase());
        // The first change succeeds, the second fails because LIBSRV holds id 1, the third because
        // of the blank in its password. Messages of a refusal must not quote the password either.
        m.addEntry("LIBSRV", 1, "fresh-secret");
        m.addEntry("OTHER", 1, "taken-secret");
        m.addEntry("BAD", 4, "bad secret");
    }
    entries();
    const std::string trace = log.text();
    // Host and id do appear, which shows that the trace was being written and the absence of the
    // passwords below means something.
    EXPECT_NE(trace.find("Added entry (LIBSRV|1)"), std::string::npos) << trace;
    for (const char* secret : {"legacy-secret", "fresh-secret", "taken-secret", "bad secret"})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
}

// Managers of several processes change the file one at a time: no add is lost.
TEST_F(PasswordFile, ConcurrentChangesFromSeveralProcessesAllStay) {
    // The file has to exist, since a manager does not create it, and an empty one is a valid list.
    write("");
    constexpr int kProcesses = 8, kAdds = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Failures are counted and passed on as the exit status, since a check failing in the
            // child would not be recorded in the parent. The child leaves by _exit, so it never
            // runs the fixture's TearDown, which would remove the file the others are using.
            int failed = 0;
            for (int i = 0; i < kAdds; ++i) {
                PvoAdmPwdMgr m(rastel::accessPhrase());
                // Each process has a block of 25 ids of its own, process 2 for example 1050 to
                // 1074, so no add can be refused for a taken id or replace another's entry.
                const int id = 1000 + p * kAdds + i;
                if (m.addEntry("H" + std::to_string(id), id, "pw") != 0) ++failed;
            }
            ::_exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    PvoAdmPwdMgr m(rastel::accessPhrase());
    ASSERT_TRUE(m.isManagerValid());
    // 8 processes with 25 adds each must leave 200 entries; fewer would mean that one write
    // replaced a list it had not read.
    EXPECT_EQ(m.count(), kProcesses * kAdds);
    for (int id = 1000; id < 1000 + kProcesses * kAdds; ++id) {
        const PvoPwdEntry* e = nullptr;
        EXPECT_EQ(m.getEntryByHostID(id, e), 0) << id;
    }
}

// Something other than a plain file in the file's place is refused at once, never waited on.
TEST_F(PasswordFile, AFifoOrDirectoryInPlaceOfTheFileIsRefusedWithoutBlocking) {
    ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so the attempt
    // is made in a child that can be ended.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(30);  // only so that a blocked open ends the child instead of the whole run
        PvoAdmPwdMgr m(rastel::accessPhrase());
        ::_exit(m.isManagerValid() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by the alarm dies by a signal and has not exited, so it fails here just as one
    // that accepted the FIFO does.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::filesystem::remove(path());
    std::filesystem::create_directory(path());
    EXPECT_FALSE(PvoAdmPwdMgr(rastel::accessPhrase()).isManagerValid());
    std::filesystem::remove(path());
}

namespace {

// The lock wait is bounded: a bad setting is the default, one past the bound the bound, each traced.
TEST_F(PasswordFile, TheLockWaitSettingIsBoundedAndABadOneReadAsTheDefault) {
    pvo::registry::Key settings("PVO Records/Rastel");
    struct Case {
        const char* value;  // nullptr: not set
        int ms;
        bool traced;
    };
    // 2147483647 fits 32 bits and is cut to the bound of 60000, while 99999999999 does not fit and
    // counts as a bad value, which gives the default 10000. The bound itself is accepted without a
    // trace line.
    for (const Case& c :
         {Case{nullptr, 10000, false}, Case{"0", 0, false}, Case{"500", 500, false}, Case{"60000", 60000, false},
          Case{"60001", 60000, true}, Case{"2147483647", 60000, true}, Case{"99999999999", 10000, true},
          Case{"abc", 10000, true}, Case{"-5", 10000, true}, Case{"12x", 10000, true}}) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value) settings.set("Settings", "PasswordFileLockWaitMs", c.value);
        else settings.remove("Settings", "PasswordFileLockWaitMs");
        // A new log for each case keeps a line traced for an earlier value from counting for this
        // one.
        testsupport::TraceLog trace;
        EXPECT_EQ(rastel::PasswordFileLockWaitMs(), c.ms);
        EXPECT_EQ(trace.text().find("PasswordFileLockWaitMs") != std::string::npos, c.traced) << trace.text();
    }
    settings.remove("Settings", "PasswordFileLockWaitMs");
}

}  // namespace
