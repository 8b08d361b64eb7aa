// Start-up, settings, status texts, memory, structure lengths, names, paths and injection.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/zephrin/zephrin.h"
#include "testsupport/zephrinhome.h"

using testsupport::ZephrinHome;

namespace {

// Starts the interface on a fresh home and ends it again.
class Started : public ::testing::Test {
protected:
    // The text goes into the home's settings file, so derived fixtures can set limits before the
    // start.
    explicit Started(const std::string& settings = "") : home_(settings) {}
    void SetUp() override { ASSERT_EQ(zphInitDir(home_.path().c_str()), 0); }
    void TearDown() override {
        // Injected failures are cleared first, then one zphTerm is made for each start still
        // counted.
        zphTestReset();
        while (zphIsStarted()) zphTerm();
    }
    ZephrinHome home_;
};

// Runs in a folder without a settings file, with ZEPHRIN_HOME cleared.
class NoSettings : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        // The working folder belongs to the whole process, so it is remembered here and put back
        // in TearDown for the tests that follow.
        oldCwd_ = cwd;
        ASSERT_EQ(::chdir(empty_.path().c_str()), 0);
        ::unsetenv("ZEPHRIN_HOME");
    }
    // The interface ends first, while its settings file, which may lie in this folder, can still
    // be reached by name.
    void TearDown() override {
        while (zphIsStarted()) zphTerm();
        ASSERT_EQ(::chdir(oldCwd_.c_str()), 0);
    }
    testsupport::TempDir empty_;
    std::string oldCwd_;
};

std::string envText(const char* name) {
    char buf[256];
    return zphGetEnvText(name, buf, sizeof buf) ? std::string(buf) : std::string("<none>");
}

}  // namespace

TEST_F(NoSettings, StartWithoutSettingsFileIsRefusedAndCallsNeedAStart) {
    // The folder exists but holds no settings file, and that alone refuses the start.
    EXPECT_EQ(zphInitDir(empty_.path().c_str()), ZERR_NO_SETTINGS_FILE);
    EXPECT_EQ(zphInit(), ZERR_NO_SETTINGS_FILE);
    // An argument that begins with "=" names the settings file. The casts are needed because argv
    // is not const.
    char* argv[] = {const_cast<char*>("prog"), const_cast<char*>("=/nonexistent/zephrin.ini")};
    EXPECT_EQ(zphInitArgs(2, argv), ZERR_NO_SETTINGS_FILE);
    EXPECT_FALSE(zphIsStarted());
    // These calls need a running interface. zphGetEnvInt has no status to return, so it answers 0.
    ZMEMHANDLE h = 0;
    EXPECT_EQ(zphMemAlloc(0, 8, &h), ZERR_NOT_STARTED);
    EXPECT_EQ(zphThreadInit(), ZERR_NOT_STARTED);
    EXPECT_EQ(zphGetEnvInt("Preferences"), 0);
}

// Tries three sources in turn on one process, ending the interface between them so that each start
// looks for its file again.
TEST_F(NoSettings, SettingsFileIsFoundByHomeVariableCurrentFolderAndArgument) {
    ZephrinHome home("UserName=From Home\n");
    ::setenv("ZEPHRIN_HOME", home.path().c_str(), 1);
    ASSERT_EQ(zphInit(), 0);
    // Setting names are found without regard to case.
    EXPECT_EQ(envText("username"), "From Home");
    zphTerm();
    ::unsetenv("ZEPHRIN_HOME");

    testsupport::writeFile(empty_.file("zephrin.ini"), "UserName=From Cwd\n");
    // A null folder falls back to the current one, which SetUp made the empty folder.
    ASSERT_EQ(zphInitDir(nullptr), 0);
    EXPECT_EQ(envText("UserName"), "From Cwd");
    zphTerm();

    // Kept in a named string because argv points into it during the call.
    std::string arg = "=" + home.settingsFile();
    // "-x" stands in front to show that other arguments are passed over.
    char* argv[] = {const_cast<char*>("prog"), const_cast<char*>("-x"), arg.data()};
    ASSERT_EQ(zphInitArgs(3, argv), 0);
    // The current folder still has its own settings file, so this shows that the argument goes
    // first.
    EXPECT_EQ(envText("UserName"), "From Home");
    zphTerm();
}

TEST(Startup, StartsAreCountedAndTheLastEndFreesEveryHandle) {
    ZephrinHome home;
    ASSERT_EQ(zphInitDir(home.path().c_str()), 0);
    ASSERT_EQ(zphInitDir(home.path().c_str()), 0);
    ZMEMHANDLE a = 0, b = 0;
    ASSERT_EQ(zphMemAlloc(0, 16, &a), 0);
    ASSERT_EQ(zphMemAlloc(0, 16, &b), 0);
    EXPECT_EQ(zphTestOpenHandles(), 2u);
    // The first end lowers the count from two to one and frees nothing, so a can still be locked.
    zphTerm();
    EXPECT_TRUE(zphIsStarted());
    EXPECT_NE(zphMemLock(a), nullptr);
    // The last end frees both blocks, even a, which is locked and was never unlocked.
    zphTerm();
    EXPECT_FALSE(zphIsStarted());
    EXPECT_EQ(zphTestOpenHandles(), 0u);
    ASSERT_EQ(zphInitDir(home.path().c_str()), 0);
    // A new start does not bring old handles back to life: a and b stay refused although the
    // interface runs again.
    EXPECT_EQ(zphMemLock(a), nullptr);
    EXPECT_EQ(zphMemFree(b), ZERR_BAD_HANDLE);
    zphTerm();
}

TEST(Startup, DataDirectoryDefaultsToTheSettingsFolderAndIsCreatedWhenNamed) {
    ZephrinHome home;
    ASSERT_EQ(zphInitDir(home.path().c_str()), 0);
    char buf[512];
    // Without a Directory setting the data folder is the one that holds the settings file.
    ASSERT_EQ(zphGetDataDirectory(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), home.path());
    // A path that does not fit is refused, unlike setting values, which are cut.
    EXPECT_EQ(zphGetDataDirectory(buf, 3), ZERR_BUFFER_TOO_SMALL);
    zphTerm();

    // The named folder does not exist yet, so the start has to create it. It lies in the first
    // home, which shows that it need not be beside the settings.
    ZephrinHome named("Directory=" + home.path() + "/data\n");
    ASSERT_EQ(zphInitDir(named.path().c_str()), 0);
    ASSERT_EQ(zphGetDataDirectory(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), home.path() + "/data");
    EXPECT_TRUE(testsupport::exists(home.path() + "/data"));
    zphTerm();

    // Linux lets no folder be made there, so the start fails and must leave the interface stopped.
    ZephrinHome unusable("Directory=/proc/none/data\n");
    EXPECT_EQ(zphInitDir(unusable.path().c_str()), ZERR_DISK);
    EXPECT_FALSE(zphIsStarted());
}

TEST(Settings, ReadWriteAndRewriteAtTheLastEnd) {
    // Covers a comment line, a plain number, a text value, blanks around key and value, and a
    // number in hexadecimal.
    ZephrinHome home("# comment kept\nPreferences=16384\nLocation=Office,Home\nKeyFileName = user.id \nHex=0x10\n");
    ASSERT_EQ(zphInitDir(home.path().c_str()), 0);
    EXPECT_EQ(zphGetEnvInt("preferences"), 16384);
    EXPECT_EQ(zphGetEnvInt("Hex"), 16);
    // A value that does not start with a number reads as 0, the same as a missing key.
    EXPECT_EQ(zphGetEnvInt("Location"), 0);
    EXPECT_EQ(zphGetEnvInt("Missing"), 0);
    EXPECT_EQ(envText("LOCATION"), "Office,Home");
    // The blanks around the equals sign and at the end of the line are not part of the value.
    EXPECT_EQ(envText("KeyFileName"), "user.id");
    EXPECT_EQ(envText("Missing"), "<none>");
    char small[4];
    // A value too long for the buffer is cut to three characters and a terminator, and the call
    // still reports it as found.
    EXPECT_NE(zphGetEnvText("Location", small, sizeof small), 0);
    EXPECT_STREQ(small, "Off");

    EXPECT_EQ(zphSetEnvText("PymDatabaseHandleIsNoteHandle", "1"), 0);
    EXPECT_EQ(zphSetEnvText("Location", "Travel"), 0);
    // An empty value removes the setting, as the missing line in the rewritten file shows later.
    EXPECT_EQ(zphSetEnvText("Hex", ""), 0);
    EXPECT_EQ(zphSetEnvText("", "x"), ZERR_BAD_ARGUMENT);
    // An equals sign in a key or a line break in a value could not be read back from a file of
    // key=value lines.
    EXPECT_EQ(zphSetEnvText("A=B", "x"), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphSetEnvText("Line", "one\ntwo"), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(envText("Location"), "Travel");
    EXPECT_EQ(envText("Hex"), "<none>");
    // Unchanged on disk until the end.
    EXPECT_NE(testsupport::readFile(home.settingsFile()).find("Location=Office,Home"), std::string::npos);
    ::chmod(home.settingsFile().c_str(), 0600);
    // The last end writes the changes to disk; until then they are held in memory.
    zphTerm();
    struct stat st {};
    ASSERT_EQ(::stat(home.settingsFile().c_str(), &st), 0);
    // The mask leaves the permission bits and drops the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the rewrite keeps the file's mode
    std::string file = testsupport::readFile(home.settingsFile());
    EXPECT_NE(file.find("# comment kept\n"), std::string::npos);
    EXPECT_NE(file.find("Location=Travel\n"), std::string::npos);
    EXPECT_NE(file.find("PymDatabaseHandleIsNoteHandle=1\n"), std::string::npos);
    // The removed key's line is gone, not just emptied.
    EXPECT_EQ(file.find("Hex"), std::string::npos);
}

// A link planted at the name a fixed-name write-back would use is never written through, and
// the settings file stays a file of its own.
TEST(Settings, TheWriteBackFollowsNoLinkPlantedBesideTheFile) {
    ZephrinHome home("Location=Office\n");
    testsupport::TempDir elsewhere;
    const std::string victim = elsewhere.file("victim");
    testsupport::writeFile(victim, "untouched\n");
    // The link sits at the settings name plus ".tmp" and points to the victim, so writing through
    // that name would change the victim's text.
    ASSERT_EQ(::symlink(victim.c_str(), (home.settingsFile() + ".tmp").c_str()), 0);
    ASSERT_EQ(zphInitDir(home.path().c_str()), 0);
    EXPECT_EQ(zphSetEnvText("Location", "Travel"), 0);
    zphTerm();
    EXPECT_EQ(testsupport::readFile(victim), "untouched\n");
    struct stat st {};
    // lstat looks at the link itself where stat would follow it, so a settings file that had
    // turned into a link would show up here.
    ASSERT_EQ(::lstat(home.settingsFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(testsupport::readFile(home.settingsFile()).find("Location=Travel\n"), std::string::npos);
}

TEST(StatusTexts, EveryStatusHasAShortPlainText) {
    const ZSTATUS codes[] = {ZERR_INVALID_FORMAT,    ZERR_FILE_EXISTS,
                             ZERR_NO_MEMORY,         ZERR_NO_SETTINGS_FILE,
                             ZERR_ITEM_NOT_FOUND,    ZERR_NOTE_DELETED,
                             ZERR_SUMMARY_FULL,      ZERR_NO_MODIFIED_NOTES,
                             ZERR_WRONG_ITEM_TYPE,   ZERR_SPECIAL_NOTE_NOT_FOUND,
                             ZERR_NOTE_SKIPPED,      ZERR_FORMULA_NOT_MERGED,
                             ZERR_NO_COLLECTION,     ZERR_TOO_MANY_KEYS,
                             ZERR_NOT_FOUND,         ZERR_BAD_NUMBER,
                             ZERR_NO_SUCH_PRIVILEGE, ZERR_COUNT_UNAVAILABLE,
                             ZERR_VIEW_EXISTS,       ZERR_ROLE_EXISTS,
                             ZERR_FORMULA_SYNTAX,    ZERR_FORMULA_NO_TEXT,
                             ZERR_PORT_NOT_ENABLED,  ZERR_STRING_NOT_FOUND,
                             ZERR_BAD_HANDLE,        ZERR_BAD_ARGUMENT,
                             ZERR_BUFFER_TOO_SMALL,  ZERR_BLOCK_LOCKED,
                             ZERR_DB_NOT_FOUND,      ZERR_NOTE_NOT_FOUND,
                             ZERR_DB_CORRUPT,        ZERR_DISK,
                             ZERR_UNID_IN_USE,       ZERR_ITEM_TOO_LARGE,
                             ZERR_NOT_AUTHORIZED,    ZERR_INFO_TOO_LONG,
                             ZERR_FORMULA_EVAL,      ZERR_NOT_IMPLEMENTED,
                             ZERR_NO_SUCH_OBJECT,    ZERR_SIGNATURE,
                             ZERR_NOT_STARTED,       ZERR_ENTRY_EXISTS,
                             ZERR_DB_IN_USE,         ZERR_ACCESS_DENIED};
    // Texts met so far, each between bars. Searching with the bars finds a repeated whole text and
    // is not misled by one that is part of another.
    std::string seen;
    for (ZSTATUS s : codes) {
        SCOPED_TRACE(s);
        char buf[2048];
        uint16_t n = zphGetText(0, ZERR(s), buf, sizeof buf);
        ASSERT_GT(n, 0u);
        EXPECT_EQ(n, std::strlen(buf));
        // Keeps each text within 200 bytes, terminator included.
        EXPECT_LE(n, 199u);
        for (const char* p = buf; *p; ++p) {
            // Printable ASCII alone, so a text needs no conversion and holds no line break.
            EXPECT_TRUE(*p >= 0x20 && *p < 0x7F);
            // Without a percent sign a text cannot be taken for a printf directive.
            EXPECT_NE(*p, '%');
        }
        EXPECT_EQ(seen.find("|" + std::string(buf) + "|"), std::string::npos) << "text used twice";
        seen += "|" + std::string(buf) + "|";
        // A status with its flag bits set has the same text.
        char flagged[2048];
        // The flag bits tell where an error came from or that it was shown, so they must be masked
        // off before the text is looked up.
        zphGetText(0, ZERR(s | ZSTATUS_REMOTE | ZSTATUS_REPORTED), flagged, sizeof flagged);
        EXPECT_STREQ(flagged, buf);
    }
}

TEST(StatusTexts, SpecialNumbersUnknownNumbersAndCutting) {
    char buf[64];
    // Some numbers that are not errors have a text as well; this one has nine characters.
    EXPECT_EQ(zphGetText(0, ZTEXT_DEFAULT_ACL_ENTRY, buf, sizeof buf), 9u);
    EXPECT_STREQ(buf, "-Default-");
    // Old contents make the next check count: an unknown number must empty the buffer, not leave
    // it as it was.
    std::strcpy(buf, "junk");
    EXPECT_EQ(zphGetText(0, 2954, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
    // Status 0 is success and has no text.
    EXPECT_EQ(zphGetText(0, 0, buf, sizeof buf), 0u);
    // Five bytes hold four characters and the terminator, and the result counts what was written,
    // not the full length.
    EXPECT_EQ(zphGetText(0, ZERR_NOTE_DELETED, buf, 5), 4u);
    EXPECT_STREQ(buf, "Note");
    // One byte has room for the terminator and nothing else.
    EXPECT_EQ(zphGetText(0, ZERR_NOTE_DELETED, buf, 1), 0u);
    EXPECT_STREQ(buf, "");
}

class Memory : public Started {};

TEST_F(Memory, BlocksAreZeroFilledAndLocksNest) {
    ZMEMHANDLE h = 0;
    ASSERT_EQ(zphMemAlloc(0x4000, 64, &h), 0);
    EXPECT_NE(h, 0u);
    auto* p = static_cast<unsigned char*>(zphMemLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
    // A second lock returns the same address and raises the count to two, so it takes two unlocks
    // to release the block.
    EXPECT_EQ(zphMemLock(h), p);
    uint32_t locks = 0;
    ASSERT_EQ(zphMemLockCount(h, &locks), 0);
    EXPECT_EQ(locks, 2u);
    EXPECT_EQ(zphMemUnlock(h), 0);
    // Growing may move the block, which would leave the pointer from the lock dangling.
    EXPECT_EQ(zphMemRealloc(h, 128), ZERR_BLOCK_LOCKED);  // still locked once
    EXPECT_EQ(zphMemUnlock(h), 0);
    EXPECT_EQ(zphMemUnlock(h), 0);  // below zero is a no-op
    ASSERT_EQ(zphMemLockCount(h, &locks), 0);
    EXPECT_EQ(locks, 0u);
    EXPECT_EQ(zphMemRealloc(h, 128), 0);
    EXPECT_EQ(zphMemFree(h), 0);
    // Once freed, the handle is refused by each call: an error status from free and unlock, null
    // from lock.
    EXPECT_EQ(zphMemFree(h), ZERR_BAD_HANDLE);
    EXPECT_EQ(zphMemLock(h), nullptr);
    EXPECT_EQ(zphMemUnlock(h), ZERR_BAD_HANDLE);
}

TEST_F(Memory, ReallocKeepsContentsAndShrinksInPlaceWhileLocked) {
    ZMEMHANDLE h = 0;
    ASSERT_EQ(zphMemAlloc(0, 8, &h), 0);
    auto* p = static_cast<unsigned char*>(zphMemLock(h));
    std::memcpy(p, "ABCDEFGH", 8);
    // Shrinking is allowed under a lock because the address does not change, which the next line
    // checks.
    EXPECT_EQ(zphMemRealloc(h, 4), 0);
    EXPECT_EQ(zphMemLock(h), p);
    uint32_t size = 0;
    ASSERT_EQ(zphMemSize(h, &size), 0);
    EXPECT_EQ(size, 4u);
    // Two locks were taken, one of them just to compare the address. Both must go before the block
    // can grow.
    zphMemUnlock(h);
    zphMemUnlock(h);
    ASSERT_EQ(zphMemRealloc(h, 100000), 0);
    // The block may have moved while growing, so the old pointer must not be used again.
    p = static_cast<unsigned char*>(zphMemLock(h));
    EXPECT_EQ(std::memcmp(p, "ABCD", 4), 0);
    for (int i = 4; i < 100000; ++i) ASSERT_EQ(p[i], 0) << i;  // the bytes cut off by the shrink do not come back
    zphMemUnlock(h);
    ASSERT_EQ(zphMemSize(h, &size), 0);
    EXPECT_EQ(size, 100000u);
}

TEST_F(Memory, StaleHandlesAreRefusedAfterTheirSlotIsReused) {
    ZMEMHANDLE a = 0, b = 0, none = 0;
    ASSERT_EQ(zphMemAlloc(0, 0, &a), 0);  // size 0 gives a handle with no bytes
    uint32_t size = 1;
    ASSERT_EQ(zphMemSize(a, &size), 0);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(zphMemFree(a), 0);
    ASSERT_EQ(zphMemAlloc(0, 4, &b), 0);
    // The new block may take over the freed slot, yet its handle has to differ, or the old one
    // would reach memory that is not its own.
    EXPECT_NE(a, b);
    EXPECT_EQ(zphMemSize(a, &size), ZERR_BAD_HANDLE);
    // 0 is not a handle, and neither is a number that was never given out.
    EXPECT_EQ(zphMemSize(0, &size), ZERR_BAD_HANDLE);
    EXPECT_EQ(zphMemSize(0x12345678, &size), ZERR_BAD_HANDLE);
    EXPECT_EQ(zphMemAlloc(0, 4, nullptr), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(none, 0u);
}

TEST_F(Memory, AFreedHandleStaysRefusedForTheLifeOfTheProcess) {
    ZMEMHANDLE old = 0;
    ASSERT_EQ(zphMemAlloc(0, 4, &old), 0);
    ASSERT_EQ(zphMemFree(old), 0);
    uint32_t size = 0;
    // Far more rounds than an 8-bit generation survives; the slot comes back each time.
    for (int round = 0; round < 10000; ++round) {
        ZMEMHANDLE h = 0;
        ASSERT_EQ(zphMemAlloc(0, 4, &h), 0);
        // The new handle must differ from the first one in each round. A counter of 8 bits would
        // come round to the same value after 256 uses of the slot.
        ASSERT_NE(h, old) << round;
        ASSERT_EQ(zphMemSize(old, &size), ZERR_BAD_HANDLE) << round;
        ASSERT_EQ(zphMemFree(h), 0);
        ASSERT_EQ(zphMemFree(h), ZERR_BAD_HANDLE);
    }
}

// Starts with a limit of 1000 bytes for a single block, set in the settings file.
class LimitedMemory : public Started {
protected:
    LimitedMemory() : Started("ZPH_MAX_BLOCK=1000\n") {}
};

TEST_F(LimitedMemory, BlocksAboveTheLimitAreRefused) {
    ZMEMHANDLE h = 0;
    // One byte above the limit. The handle stays 0, so a caller that ignores the status does not
    // hold a stray one.
    EXPECT_EQ(zphMemAlloc(0, 1001, &h), ZERR_NO_MEMORY);
    EXPECT_EQ(h, 0u);
    // The limit itself is still allowed.
    ASSERT_EQ(zphMemAlloc(0, 1000, &h), 0);
    EXPECT_EQ(zphMemRealloc(h, 1001), ZERR_NO_MEMORY);
    ZBLOCKID b{};
    // Blocks in a pool fall under the same limit as plain memory.
    EXPECT_EQ(zphBlockAlloc(0, 5000, &b), ZERR_NO_MEMORY);
    // A limit changed while running holds from the next allocation on, and so does its removal.
    ASSERT_EQ(zphSetEnvText("ZPH_MAX_BLOCK", "6000"), 0);
    ASSERT_EQ(zphBlockAlloc(0, 5000, &b), 0);
    // The pool is an ordinary memory handle, so zphMemFree releases it with the block.
    EXPECT_EQ(zphMemFree(b.pool), 0);
    ASSERT_EQ(zphSetEnvText("ZPH_MAX_BLOCK", "100"), 0);
    // The block already has 1000 bytes, so this would be a shrink. It is refused because the limit
    // is compared with the size asked for, not with the growth.
    EXPECT_EQ(zphMemRealloc(h, 500), ZERR_NO_MEMORY);
    // A null value removes the setting, and with it the limit.
    ASSERT_EQ(zphSetEnvText("ZPH_MAX_BLOCK", nullptr), 0);
    EXPECT_EQ(zphMemRealloc(h, 100000), 0);
}

TEST_F(Memory, BlockIdsAddressAnOffsetIntoTheirPool) {
    ZBLOCKID b{};
    ASSERT_EQ(zphBlockAlloc(0x1B03, 32, &b), 0);
    // A new block begins at offset 0 of its pool.
    EXPECT_EQ(b.block, 0);
    auto* base = static_cast<unsigned char*>(zphBlockLock(b));
    ASSERT_NE(base, nullptr);
    // The second member is an offset in bytes, so this names the place 10 bytes into the same
    // pool.
    ZBLOCKID inner{b.pool, 10};
    EXPECT_EQ(zphBlockLock(inner), base + 10);
    // Both locks were taken on the one pool, so it needs both unlocks before the resize below can
    // succeed.
    EXPECT_EQ(zphBlockUnlock(inner), 0);
    EXPECT_EQ(zphBlockUnlock(b), 0);
    // Resizing works on the pool as a whole, so an ID that points inside it is refused.
    EXPECT_EQ(zphBlockRealloc(inner, 64), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphBlockRealloc(b, 64), 0);
    uint32_t size = 0;
    ASSERT_EQ(zphMemSize(b.pool, &size), 0);
    EXPECT_EQ(size, 64u);
    // The pool has 64 bytes now, so offset 65 lies outside and gives null.
    EXPECT_EQ(zphBlockLock(ZBLOCKID{b.pool, 65}), nullptr);
    EXPECT_EQ(zphMemFree(b.pool), 0);
}

TEST(Ods, LengthTableHasEveryStructureType) {
    struct Case {
        uint16_t type, length;
    };
    // Pairs of record type and length in bytes. The lengths are those of the stored form, so an
    // entry must not be changed to suit a structure in memory.
    const Case cases[] = {
        {0, 2},     {1, 4},    {10, 8},    {27, 6},    {29, 10},  {30, 32},  {31, 10},  {43, 34},  {44, 16},  {58, 36},
        {59, 6},    {60, 7},   {72, 6},    {97, 44},   {109, 2},  {110, 70}, {111, 4},  {112, 34}, {113, 8},  {114, 24},
        {118, 36},  {119, 6},  {120, 34},  {162, 38},  {163, 18}, {164, 6},  {165, 6},  {166, 28}, {167, 22}, {168, 22},
        {169, 16},  {172, 10}, {176, 14},  {177, 18},  {178, 4},  {188, 44}, {218, 18}, {219, 8},  {230, 12}, {231, 2},
        {237, 16},  {308, 12}, {314, 6},   {315, 48},  {316, 2},  {317, 12}, {336, 12}, {338, 12}, {361, 12}, {363, 12},
        {318, 102}, {325, 60}, {327, 10},  {332, 10},  {333, 12}, {334, 48}, {335, 18}, {337, 6},  {341, 6},  {364, 6},
        {339, 12},  {340, 22}, {342, 20},  {348, 32},  {350, 50}, {358, 6},  {359, 6},  {360, 28}, {362, 26}, {373, 12},
        {379, 48},  {413, 10}, {423, 8},   {428, 44},  {482, 8},  {508, 8},  {513, 48}, {515, 12}, {516, 52}, {517, 6},
        {518, 2},   {541, 6},  {559, 10},  {560, 16},  {561, 12}, {562, 18}, {564, 8},  {565, 8},  {577, 6},  {578, 6},
        {581, 4},   {582, 4},  {583, 140}, {610, 6},   {623, 10}, {626, 8},  {627, 38}, {628, 28}, {629, 12}, {631, 26},
        {636, 36},  {637, 32}, {638, 32},  {640, 44},  {645, 8},  {646, 58}, {672, 68}, {690, 6},  {695, 18}, {705, 28},
        {706, 10},  {707, 66}, {708, 16},  {719, 108}, {722, 40}};
    for (const Case& c : cases) EXPECT_EQ(zphOdsLength(c.type), c.length) << "type " << c.type;
    // Numbers between and beyond the known types give 0, which the read and write calls below turn
    // into a refusal.
    for (uint16_t unknown : {2, 9, 11, 100, 723, 0xFFFF}) EXPECT_EQ(zphOdsLength(unknown), 0) << "type " << unknown;
}

TEST(Ods, DeclaredRecordsArePackedToTheirLengths) {
    // Checked while compiling: padding, or a field added or widened, stops the build. The sizes
    // must hold because such records are copied as raw bytes.
    static_assert(sizeof(ZTIME) == 8);
    static_assert(sizeof(ZTIMEPAIR) == 16);
    static_assert(sizeof(ZBLOCKID) == 6);
    static_assert(sizeof(ZUNID) == 16);
    static_assert(sizeof(ZOID) == 28);
    static_assert(sizeof(ZTFMT) == 4 && sizeof(ZNFMT) == 4);
    static_assert(sizeof(ZCOLOR_VALUE) == 6);
    static_assert(sizeof(ZINTL) == 139);
    static_assert(sizeof(ZBSIG) == 2 && sizeof(ZWSIG) == 4 && sizeof(ZLSIG) == 6);
    static_assert(sizeof(ZNAMES_LIST) == 14);
    static_assert(sizeof(ZTIMEFIELDS) == 48);
    // Ties the run-time table to the declared types, so the two cannot drift apart unnoticed.
    EXPECT_EQ(zphOdsLength(ZODS_TIMEDATE), sizeof(ZTIME));
    EXPECT_EQ(zphOdsLength(ZODS_WORD), sizeof(uint16_t));
    EXPECT_EQ(zphOdsLength(ZODS_DWORD), sizeof(uint32_t));
}

TEST(Ods, ReadAndWriteCopyAndAdvanceOrRefuseWithoutMoving) {
    // Records start at any offset; an odd one shows that no alignment is assumed.
    unsigned char disk[1 + 3 * 6] = {};
    // Little-endian: a word of 1 followed by the double word 0x12345678, six bytes without
    // padding.
    const unsigned char record[6] = {0x01, 0x00, 0x78, 0x56, 0x34, 0x12};  // object descriptor (27)
    // The calls take the address of this pointer and move it past what they wrote.
    void* w = disk + 1;
    ASSERT_EQ(zphOdsWrite(&w, 27, record, 1), 0);
    // One record of 6 bytes from offset 1 ends at offset 7.
    EXPECT_EQ(w, static_cast<void*>(disk + 7));
    const uint16_t words[2] = {0xFF85, 0x000A};
    ASSERT_EQ(zphOdsWrite(&w, ZODS_WORD, words, 2), 0);
    // Two words of 2 bytes each move it from 7 to 11.
    EXPECT_EQ(w, static_cast<void*>(disk + 11));

    const void* r = disk + 1;
    unsigned char back[6] = {};
    ASSERT_EQ(zphOdsRead(&r, 27, back, 1), 0);
    EXPECT_EQ(std::memcmp(back, record, 6), 0);
    uint16_t sig = 0;
    ASSERT_EQ(zphOdsRead(&r, ZODS_WORD, &sig, 1), 0);
    EXPECT_EQ(sig, 0xFF85);
    // One of the two words was read, so the pointer stops at 7 + 2 = 9.
    EXPECT_EQ(r, static_cast<const void*>(disk + 9));

    const void* before = r;
    // Type 2 is not in the table, so its length is unknown and nothing can be copied.
    EXPECT_EQ(zphOdsRead(&r, 2, &sig, 1), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphOdsRead(&r, ZODS_WORD, &sig, 0), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphOdsRead(&r, ZODS_WORD, nullptr, 1), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphOdsRead(nullptr, ZODS_WORD, &sig, 1), ZERR_BAD_ARGUMENT);
    // None of the refused calls moved the pointer, so a caller can go on from the same place.
    EXPECT_EQ(r, before);
}

class Names : public Started {};

TEST_F(Names, CanonicalAndAbbreviatedForms) {
    struct Case {
        const char* in;
        const char* canonical;
        const char* abbreviated;
    };
    // Parts run from the person through the units to the organization. A last part of two letters
    // is taken as the country, so US becomes C while USA becomes O. A name of a single part stays
    // as it is, and labels already given are kept while missing ones are filled in.
    const Case cases[] = {
        {"John Smith/Sales/Acme", "CN=John Smith/OU=Sales/O=Acme", "John Smith/Sales/Acme"},
        {"John Smith/Acme", "CN=John Smith/O=Acme", "John Smith/Acme"},
        {"John/Acme/US", "CN=John/O=Acme/C=US", "John/Acme/US"},
        {"John/East/Sales/Acme/DE", "CN=John/OU=East/OU=Sales/O=Acme/C=DE", "John/East/Sales/Acme/DE"},
        {"John/Acme/USA", "CN=John/OU=Acme/O=USA", "John/Acme/USA"},
        {"CN=Jo/OU=Dev/O=Acme", "CN=Jo/OU=Dev/O=Acme", "Jo/Dev/Acme"},
        {"CN=Jo/Acme", "CN=Jo/O=Acme", "Jo/Acme"},
        {"Administrators", "Administrators", "Administrators"},
        {"[Editor]", "[Editor]", "[Editor]"},
        {"Jörg Müller/Bären", "CN=Jörg Müller/O=Bären", "Jörg Müller/Bären"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        char out[256];
        uint16_t len = 0;
        ASSERT_EQ(zphNameCanonicalize(0, nullptr, c.in, out, sizeof out, &len), 0);
        EXPECT_STREQ(out, c.canonical);
        // The length counts bytes, not letters, and leaves out the terminator.
        EXPECT_EQ(len, std::strlen(c.canonical));
        ASSERT_EQ(zphNameAbbreviate(0, nullptr, c.in, out, sizeof out, nullptr), 0);
        EXPECT_STREQ(out, c.abbreviated);
        // Abbreviating the canonical form gives the same text, so both spellings of a name lead to
        // one short form.
        ASSERT_EQ(zphNameAbbreviate(0, nullptr, c.canonical, out, sizeof out, nullptr), 0);
        EXPECT_STREQ(out, c.abbreviated);
    }
    char tiny[8];
    // The canonical form, CN=John/O=Acme, has 14 characters and cannot fit in 8 bytes.
    EXPECT_EQ(zphNameCanonicalize(0, nullptr, "John/Acme", tiny, sizeof tiny, nullptr), ZERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(zphNameCanonicalize(0, nullptr, nullptr, tiny, sizeof tiny, nullptr), ZERR_BAD_ARGUMENT);
}

TEST_F(Names, UserNameDefaultsAndIsGivenCanonical) {
    char buf[256];
    ASSERT_EQ(zphGetUserName(buf, sizeof buf), 0);
    // No UserName is passed to the home here, so this is the name a caller gets by default.
    EXPECT_STREQ(buf, "CN=Stand In/O=Zephrin");
    ASSERT_EQ(zphSetEnvText("UserName", "Ann Lee/Research/Acme"), 0);
    // The setting is read at the time of the call, so a change counts without a restart, and the
    // short form comes back canonical.
    ASSERT_EQ(zphGetUserName(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "CN=Ann Lee/OU=Research/O=Acme");
    EXPECT_EQ(zphGetUserName(buf, 10), ZERR_BUFFER_TOO_SMALL);
}

TEST_F(Names, NamesListHoldsTheUserItsFormsWildcardsAndGroups) {
    // Groups are looked up under the canonical name, so this must be set before the list is built.
    // The blank after the comma does not become part of the group's name.
    ASSERT_EQ(zphSetEnvText("Groups.CN=Ann Lee/OU=Research/O=Acme", "Editors, Staff"), 0);
    ZMEMHANDLE h = 0;
    ASSERT_EQ(zphNamesListBuild("Ann Lee/Research/Acme", &h), 0);
    auto* p = static_cast<const char*>(zphMemLock(h));
    // The header is copied out rather than read through a cast, since it is a packed record at the
    // start of raw memory.
    ZNAMES_LIST head;
    std::memcpy(&head, p, sizeof head);
    const std::uint32_t authenticated = head.authenticated;  // a packed member: no reference to it
    EXPECT_EQ(authenticated, 0u);
    std::vector<std::string> names;
    // The names follow the header directly, one after another, each ended by a zero byte.
    const char* at = p + sizeof head;
    for (int i = 0; i < head.count; ++i) {
        names.emplace_back(at);
        at += names.back().size() + 1;
    }
    // The names are copies by now, so the block can be unlocked before they are compared.
    zphMemUnlock(h);
    // The order is part of the check: the canonical name, the short one, wildcards from the
    // narrowest to the widest, then the groups.
    EXPECT_EQ(names, (std::vector<std::string>{"CN=Ann Lee/OU=Research/O=Acme", "Ann Lee/Research/Acme",
                                               "*/OU=Research/O=Acme", "*/O=Acme", "Editors", "Staff"}));
    EXPECT_EQ(zphMemFree(h), 0);
    EXPECT_EQ(zphNamesListBuild("", &h), ZERR_BAD_ARGUMENT);
}

TEST_F(Names, ServerPathsBuildAndParse) {
    struct Case {
        const char *port, *server, *file, *path;
    };
    // A bar ends the port and a double colon the server. Without a server the path is local and
    // the port is dropped, since there is nothing to reach through it.
    const Case cases[] = {
        {nullptr, "", "names.hzf", "names.hzf"},
        {nullptr, "Hub/Acme", "mail/ann.hzf", "Hub/Acme::mail/ann.hzf"},
        {"TCPIP", "Hub", "db.hzf", "TCPIP|Hub::db.hzf"},
        {"TCPIP", "", "local.hzf", "local.hzf"},
        {nullptr, "Hub", "", "Hub::"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char out[256];
        ASSERT_EQ(zphPathBuild(c.port, c.server, c.file, out), 0);
        EXPECT_STREQ(out, c.path);
        char port[32], server[256], file[256];
        ASSERT_EQ(zphPathParse(out, port, server, file), 0);
        // The port comes back if a server was given with it; the local case loses it when the path
        // is built. The second test also guards against a null port.
        EXPECT_STREQ(port, c.server[0] && c.port ? c.port : "");
        EXPECT_STREQ(server, c.server);
        EXPECT_STREQ(file, c.file);
    }
    char out[256];
    // "Server::" and 250 characters make 258, more than a path buffer of 256 bytes holds.
    std::string longFile(250, 'f');
    EXPECT_EQ(zphPathBuild(nullptr, "Server", longFile.c_str(), out), ZERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(zphPathParse(nullptr, nullptr, nullptr, nullptr), ZERR_BAD_ARGUMENT);
    std::string longPort(40, 'p');
    // zphPathParse is not told the size of its buffers, so a port of 40 characters is refused even
    // though out would have room.
    EXPECT_EQ(zphPathParse((longPort + "|S::f").c_str(), out, nullptr, nullptr), ZERR_BAD_ARGUMENT);
    char file[256];
    // Null may be passed for the parts that are not wanted.
    ASSERT_EQ(zphPathParse("S::f.hzf", nullptr, nullptr, file), 0);
    EXPECT_STREQ(file, "f.hzf");
}

class Injection : public Started {};

TEST_F(Injection, TheNthCallOfARoleFailsOnceAndEveryCallWithZero) {
    ZMEMHANDLE h = 0;
    // Counting starts at the injection: the first call passes, the second fails, and the third
    // passes because the failure is used up.
    zphTestInjectStatus("zphMemAlloc", 2, ZERR_NO_MEMORY);
    EXPECT_EQ(zphMemAlloc(0, 4, &h), 0);
    EXPECT_EQ(zphMemAlloc(0, 4, &h), ZERR_NO_MEMORY);
    EXPECT_EQ(zphMemAlloc(0, 4, &h), 0);

    // A count of 0 makes calls fail until the reset. zphMemLock has no status to return, so the
    // failure shows as null.
    zphTestInjectStatus("zphMemLock", 0, ZERR_BAD_HANDLE);
    EXPECT_EQ(zphMemLock(h), nullptr);
    EXPECT_EQ(zphMemLock(h), nullptr);
    zphTestInjectStatus("zphGetEnvText", 1, ZERR_DISK);
    char buf[16];
    // The injected error can show just as 0, the answer for a missing setting. The next call finds
    // TimeZone, so the home's settings must contain it.
    EXPECT_EQ(zphGetEnvText("TimeZone", buf, sizeof buf), 0);
    EXPECT_NE(zphGetEnvText("TimeZone", buf, sizeof buf), 0);
    // Flag bits set by injection reach the caller unchanged.
    zphTestInjectStatus("zphSetEnvText", 1, ZERR_DISK | ZSTATUS_REMOTE);
    EXPECT_EQ(zphSetEnvText("A", "b"), ZERR_DISK | ZSTATUS_REMOTE);
    // Ends the standing failure of zphMemLock, so the last block can be locked after all.
    zphTestReset();
    EXPECT_NE(zphMemLock(h), nullptr);
    // Starting can be made to fail as well, even while the interface is already running.
    zphTestInjectStatus("zphInitDir", 1, ZERR_DISK);
    EXPECT_EQ(zphInitDir(home_.path().c_str()), ZERR_DISK);
}
