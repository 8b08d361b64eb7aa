/*
 * Runs replaceFile on real folders and looks at what is left on disk: content, mode, file type and
 * stray names. The cases cover a plain replacement, links placed around the target, and a folder
 * that does not exist.
 */
#include "platform/fileio/replacefile.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/tempdir.h"

namespace {

// A folder that cannot be opened gives an empty list. The order is that of readdir, which is
// unspecified, so a comparison with several names would need sorting.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
        ::closedir(d);
    }
    return out;
}

}  // namespace

TEST(ReplaceFile, WritesTheWholeContentWithTheGivenModeWhateverTheUmask) {
    testsupport::TempDir dir;
    const std::string path = dir.file("settings.ini");
    testsupport::writeFile(path, "old\n");
    // A umask of 0 masks nothing, so 0640 has to come from the mode argument. The umask belongs to
    // the whole process and is put back right after the call.
    mode_t before = ::umask(0);
    EXPECT_TRUE(pvo::fileio::replaceFile(path, "new\n", 0640));
    ::umask(before);
    EXPECT_EQ(testsupport::readFile(path), "new\n");
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"settings.ini"});  // no temporary left
}

// Links planted at the names a fixed-name writer would use are never written through; a link at
// the target itself is replaced, not followed.
TEST(ReplaceFile, LinksPlantedBesideOrAtTheTargetAreNotFollowed) {
    testsupport::TempDir dir, elsewhere;
    const std::string victim = elsewhere.file("victim");
    testsupport::writeFile(victim, "untouched\n");
    const std::string path = dir.file("key.ini");
    for (const char* planted : {".new", ".tmp"}) ASSERT_EQ(::symlink(victim.c_str(), (path + planted).c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    EXPECT_TRUE(pvo::fileio::replaceFile(path, "mine\n", 0600));
    EXPECT_EQ(testsupport::readFile(victim), "untouched\n");
    struct stat st {};
    // lstat looks at the name itself; stat would follow a link and report a regular file even if
    // the link were still there.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(testsupport::readFile(path), "mine\n");
}

TEST(ReplaceFile, AFolderThatCannotBeWrittenLeavesTheTargetAndSaysWhy) {
    testsupport::TempDir dir;
    std::string error;
    EXPECT_FALSE(pvo::fileio::replaceFile(dir.file("missing/settings.ini"), "x", 0600, &error));
    // The message has to name the target that the caller passed, and the reason is the system's
    // text for ENOENT.
    EXPECT_NE(error.find("missing/settings.ini"), std::string::npos) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}
