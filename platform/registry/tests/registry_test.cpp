/*
 * Drives the key store through real files: values go in through one Key and are read back through
 * another, or after the file was changed from outside. The Registry fixture points XDG_CONFIG_HOME
 * at a temporary folder before the test body runs. Besides the values, several tests look at the
 * file's mode, inode or type to tell how a write was done. One test forks two writers to check
 * that their updates are merged.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "testsupport/tempdir.h"

using pvo::registry::Key;

namespace {

class Registry : public ::testing::Test {
protected:
    // Each test gets a store of its own, so leftover entries cannot change its counts and orders,
    // and the user's real settings are not touched.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
    testsupport::TempDir home;
};

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

}  // namespace

TEST_F(Registry, KeepsValuesPerSectionInAPrivateFile) {
    Key key("PVO Records/PVO");
    EXPECT_EQ(key.filePath(), home.path() + "/PVO Records/PVO.ini");
    EXPECT_FALSE(key.get("Quessel", "MRUFPC_host"));
    key.set("Quessel", "MRUFPC_host", "12,7,3,0,0");
    // The value holds '=' and a line end, which would split or end a plain entry=value line, and
    // must still come back unchanged.
    key.set("Quessel", "Odd", "a=b\nc\\d");
    key.setInt("Other", "LastSelFPCID", -42);
    key.set("Quessel", "MRUFPC_host", "7,12,3,0,0");

    Key again("PVO Records/PVO");
    EXPECT_EQ(again.getString("Quessel", "MRUFPC_host"), "7,12,3,0,0");
    EXPECT_EQ(again.getString("Quessel", "Odd"), "a=b\nc\\d");
    EXPECT_EQ(again.getInt("Other", "LastSelFPCID", 0), -42);
    EXPECT_EQ(again.getInt("Other", "Missing", 5), 5);
    EXPECT_EQ(again.sections(), (std::vector<std::string>{"Quessel", "Other"}));
    EXPECT_EQ(again.entries("Quessel"), (std::vector<std::string>{"MRUFPC_host", "Odd"}));
    EXPECT_EQ(modeOf(key.filePath()), 0600u);
    EXPECT_EQ(modeOf(home.path() + "/PVO Records"), 0700u);

    again.remove("Quessel", "Odd");
    again.removeSection("Other");
    EXPECT_FALSE(key.get("Quessel", "Odd"));
    EXPECT_EQ(key.sections(), (std::vector<std::string>{"Quessel"}));
}

// A value set to what it already is leaves the file unwritten; any change writes it anew.
TEST_F(Registry, SettingTheValueAKeyHoldsWritesNothing) {
    Key key("PVO Records/PVO");
    // A write puts a new file in place while the old one still exists, so a changed inode number
    // shows that something was written.
    auto inode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(key.filePath().c_str(), &st), 0);
        return st.st_ino;
    };
    key.set("Quessel", "MRUFPC_host", "12,7,3,0,0");
    const ino_t written = inode();
    key.set("Quessel", "MRUFPC_host", "12,7,3,0,0");
    key.remove("Quessel", "Missing");
    EXPECT_EQ(inode(), written);
    key.set("Quessel", "MRUFPC_host", "7,12,3,0,0");
    EXPECT_NE(inode(), written);
    EXPECT_EQ(Key("PVO Records/PVO").getString("Quessel", "MRUFPC_host"), "7,12,3,0,0");
}

// A link planted at the name a fixed-name write-back would use is never written through, and
// the settings file stays a file of its own.
TEST_F(Registry, ALinkPlantedBesideTheFileIsNotWrittenThrough) {
    Key key("PVO Records/PVO");
    key.set("Quessel", "MRUFPC_host", "12,7,3,0,0");
    testsupport::TempDir elsewhere;
    const std::string victim = elsewhere.file("victim");
    testsupport::writeFile(victim, "untouched\n");
    ASSERT_EQ(::symlink(victim.c_str(), (key.filePath() + ".new").c_str()), 0);
    key.set("Quessel", "MRUFPC_host", "7,12,3,0,0");
    EXPECT_EQ(testsupport::readFile(victim), "untouched\n");
    struct stat st {};
    // lstat does not follow links, so a link left at the settings path would show as one here.
    ASSERT_EQ(::lstat(key.filePath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(modeOf(key.filePath()), 0600u);
    EXPECT_EQ(Key("PVO Records/PVO").getString("Quessel", "MRUFPC_host"), "7,12,3,0,0");
}

// Reads come from memory only while the file is the one read last: a change made in place (same
// size, same file) or by a new file at the path is read at once.
TEST_F(Registry, AFileChangedBehindTheKeyIsReadAfresh) {
    Key key("PVO Records/PVO");
    key.set("S", "E", "aaaa");
    // Last changed a while ago, as a key mostly is: its text is kept after the first read.
    const timespec past[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, key.filePath().c_str(), past, 0), 0);
    EXPECT_EQ(key.getString("S", "E"), "aaaa");
    EXPECT_EQ(key.getString("S", "E"), "aaaa");
    {
        // in | out opens without truncating, so the inode and the size stay and just the four
        // value bytes differ.
        std::ofstream inPlace(key.filePath(), std::ios::in | std::ios::out);
        inPlace << "[S]\nE=bbbb\n";
    }
    EXPECT_EQ(key.getString("S", "E"), "bbbb");
    // Size, inode and modification time now match the file that held aaaa; the change time, which
    // utimensat cannot set back, is left to tell them apart.
    ASSERT_EQ(::utimensat(AT_FDCWD, key.filePath().c_str(), past, 0), 0);
    EXPECT_EQ(key.getString("S", "E"), "bbbb");
    const std::string other = key.filePath() + ".other";
    { std::ofstream(other) << "[S]\nE=cccc\n"; }
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), past, 0), 0);
    ASSERT_EQ(::rename(other.c_str(), key.filePath().c_str()), 0);
    EXPECT_EQ(key.getString("S", "E"), "cccc");
    ASSERT_EQ(::unlink(key.filePath().c_str()), 0);
    EXPECT_FALSE(key.get("S", "E"));
}

TEST_F(Registry, ReadsIntegersAsTheDialogsDo) {
    Key key("k");
    // abc is present but has no digits, so it reads as 0 and not as the fallback 99.
    for (auto [text, value] : {std::pair{"  17x", 17}, {"-3", -3}, {"abc", 0}, {"", 0}}) {
        key.set("s", "e", text);
        EXPECT_EQ(key.getInt("s", "e", 99), value) << text;
    }
}

TEST_F(Registry, RefusesKeyPathsThatLeaveTheStore) {
    for (const char* bad : {"", "../x", "a/../../x", "a//b", "/abs", "a/."})
        EXPECT_THROW(Key{bad}, std::invalid_argument) << bad;
    // A ']' would end the section header early and an '=' the entry name, so both are refused at
    // the write.
    EXPECT_THROW(Key("k").set("a]b", "e", "v"), std::invalid_argument);
    EXPECT_THROW(Key("k").set("s", "a=b", "v"), std::invalid_argument);
}

TEST_F(Registry, TwoProcessesWritingOneKeyLoseNothing) {
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            Key key("shared");
            for (int i = 0; i < 40; ++i) key.setInt("s", "p" + std::to_string(c) + "_" + std::to_string(i), i);
            // _Exit ends the child here, without the exit handlers and the fixture cleanup it
            // inherited from the parent, which still uses the folder.
            std::_Exit(0);
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Two children times 40 distinct names, p0_0 to p1_39, make 80; a write based on a stale read
    // would drop some.
    EXPECT_EQ(Key("shared").entries("s").size(), 80u);
}
