/*
 * Tests the credential file by storing through the exported function and reading back through the
 * internal one, inside a temporary folder that also holds the key file and the log. The cases
 * cover whole round trips, refused names and values, files that do not authenticate and stores
 * that fail. The key path travels in an environment variable, so it is set before each test and
 * removed after it. Every password that must stay out of the log contains "s3cret", which the
 * teardown searches for.
 */
#include "officemacro/credentials.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

#include "officemacro/ombrey.h"
#include "platform/crypto/secrets.h"
#include "testsupport/tempdir.h"

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Each test gets its own installation key, credential folder and log.
class Credentials : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PVO_KEY_FILE", dir.file("etc/pvo.key").c_str(), 1);
        ASSERT_EQ(StartLogging(log.c_str(), 3), 0);
    }
    void TearDown() override {
        // A null path closes the log file and leaves logging off, so the search below sees the
        // finished file.
        StartLogging(nullptr, 0);
        ::unsetenv("PVO_KEY_FILE");
        // The administrator's password never reaches the log.
        EXPECT_EQ(readFile(log).find("s3cret"), std::string::npos);
    }

    // Copies the password out of the SecretText, which cannot be copied itself and is wiped on
    // return. The copy is made on failure too, so tests can check that it was emptied.
    bool read(const char* server, std::string& user, std::string& password) {
        ombrey::SecretText secret;
        const bool ok = ombrey::getAdminCredentials(server, dir.path().c_str(), user, secret);
        password = secret.text;
        return ok;
    }

    // Must stay ahead of the log path, whose initializer calls it; members are initialized in
    // declaration order.
    TempDir dir;
    std::string log = dir.file("ombrey.log");
};

TEST_F(Credentials, StoredValuesReadBackWhole) {
    struct Case {
        std::string user, password;
    };
    // Colons are allowed in the password but not in the user name, so in
    // "pvoadmin:s3cret:with:colons" the first colon ends the user. 1023 characters is the longest
    // password accepted here; the next test has 1024 refused.
    for (const Case& c : {Case{"pvoadmin", "s3cret"}, Case{"pvoadmin", "s3cret:with:colons"}, Case{"pvoadmin", ""},
                          Case{"DOMAIN\\admin", ":s3cret:"}, Case{std::string(1023, 'u'), std::string(1023, 'p')}}) {
        SCOPED_TRACE(c.password);
        ASSERT_EQ(StoreQzAdminCredentials("SRVA", c.user.c_str(), c.password.c_str(), dir.path().c_str()), 0);
        std::string user = "old", password = "old";
        ASSERT_TRUE(read("SRVA", user, password));
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
    // The file is private and holds nothing in the clear.
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("SRVA.pw").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(StoreQzAdminCredentials("SRVA", "pvoadmin", "s3cret", dir.path().c_str()), 0);
    const std::string file = readFile(dir.file("SRVA.pw"));
    EXPECT_EQ(file.find("pvoadmin"), std::string::npos);
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    EXPECT_TRUE(pvocrypto::looksSealed(file));
    // Storing made the missing key file, as the set-up would.
    EXPECT_TRUE(testsupport::exists(dir.file("etc/pvo.key")));
    const std::string text = readFile(log);
    EXPECT_NE(text.find("T +StoreQzAdminCredentials"), std::string::npos);
    EXPECT_NE(text.find("T -GetQzAdminCredentials"), std::string::npos);
}

TEST_F(Credentials, BadNamesAndValuesAreRefusedBeforeAnyFileIsMade) {
    // One character more than the 32 a server name may have.
    const std::string longName(33, 'S');
    for (const char* server : {"", "../SRVA", "a/b", ".", "..", "SRV A", "SRV\n", longName.c_str()}) {
        SCOPED_TRACE(server);
        EXPECT_EQ(StoreQzAdminCredentials(server, "pvoadmin", "s3cret", dir.path().c_str()), -1);
        std::string user, password;
        EXPECT_FALSE(read(server, user, password));
    }
    EXPECT_EQ(StoreQzAdminCredentials(nullptr, "pvoadmin", "s3cret", dir.path().c_str()), -1);
    EXPECT_EQ(StoreQzAdminCredentials("SRVA", "pvo:admin", "s3cret", dir.path().c_str()), -1);
    EXPECT_EQ(StoreQzAdminCredentials("SRVA", "", "s3cret", dir.path().c_str()), -1);
    EXPECT_EQ(StoreQzAdminCredentials("SRVA", nullptr, "s3cret", dir.path().c_str()), -1);
    EXPECT_EQ(StoreQzAdminCredentials("SRVA", "pvoadmin", std::string(1024, 'p').c_str(), dir.path().c_str()), -1);
    EXPECT_FALSE(testsupport::exists(dir.file("SRVA.pw")));
    EXPECT_NE(readFile(log).find("E Invalid server name"), std::string::npos);
}

TEST_F(Credentials, FilesThatDoNotAuthenticateAreRefused) {
    ASSERT_EQ(StoreQzAdminCredentials("SRVA", "pvoadmin", "s3cret", dir.path().c_str()), 0);
    ASSERT_EQ(StoreQzAdminCredentials("SRVB", "other", "s3cret", dir.path().c_str()), 0);
    const std::string good = readFile(dir.file("SRVA.pw"));
    std::string flipped = good;
    // Picks a character that differs from the present one, so the content is altered whatever the
    // sealed text holds: "A" becomes "B", anything else becomes "A".
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::string content;
    };
    // The file of SRVB is intact and sealed under the same key; it fails only because the sealed
    // text is bound to its server name.
    for (const Case& c : {Case{"altered", flipped}, Case{"cut short", good.substr(0, good.size() / 2)},
                          Case{"empty", ""}, Case{"three bytes", "pvo"}, Case{"plain text", "pvoadmin:s3cret\n"},
                          Case{"another server's file", readFile(dir.file("SRVB.pw"))}}) {
        SCOPED_TRACE(c.what);
        writeFile(dir.file("SRVA.pw"), c.content);
        // Starting from "x" shows that a failed read empties both texts instead of leaving them
        // untouched.
        std::string user = "x", password = "x";
        EXPECT_FALSE(read("SRVA", user, password));
        EXPECT_EQ(user, "");
        EXPECT_EQ(password, "");
    }
    std::string user, password;
    EXPECT_FALSE(read("SRVC", user, password));  // no file at all

    // Another installation's key cannot open the file.
    writeFile(dir.file("SRVA.pw"), good);
    // Proves that the restored file opens with the old key, so the failure below can only come
    // from the new one.
    ASSERT_TRUE(read("SRVA", user, password));
    ASSERT_EQ(::unlink(dir.file("etc/pvo.key").c_str()), 0);
    ASSERT_TRUE(pvocrypto::createKeyFile(dir.file("etc/pvo.key")));
    EXPECT_FALSE(read("SRVA", user, password));
    EXPECT_NE(readFile(log).find("does not authenticate"), std::string::npos);
}

TEST_F(Credentials, AFailedStoreKeepsThePreviousFile) {
    ASSERT_EQ(StoreQzAdminCredentials("SRVA", "pvoadmin", "s3cret", dir.path().c_str()), 0);
    const std::string before = readFile(dir.file("SRVA.pw"));

    // A write that fails half-way: the process may not grow files beyond 8 bytes.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process. Only the soft limit is lowered, because an unprivileged process could not raise a
    // lowered hard limit again.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tiny = old;
    tiny.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const int result = StoreQzAdminCredentials("SRVA", "newadmin", "n3w", dir.path().c_str());
    // Restored before the result is checked, so that the log, the test output and the later stores
    // can write normally again.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(result, -1);

    // Without a usable key nothing is written either.
    ::setenv("PVO_KEY_FILE", dir.file("no/such/folder/pvo.key").c_str(), 1);
    EXPECT_EQ(StoreQzAdminCredentials("SRVA", "newadmin", "n3w", dir.path().c_str()), -1);
    ::setenv("PVO_KEY_FILE", dir.file("etc/pvo.key").c_str(), 1);

    EXPECT_EQ(readFile(dir.file("SRVA.pw")), before);
    std::string user, password;
    ASSERT_TRUE(read("SRVA", user, password));
    EXPECT_EQ(user, "pvoadmin");
    EXPECT_EQ(password, "s3cret");
    // No temporary file is left beside it.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
    // The iterator does not descend into folders, so the key file shows only as "etc"; a leftover
    // temporary file would appear as a fourth name.
    EXPECT_EQ(names, (std::set<std::string>{"SRVA.pw", "etc", "ombrey.log"}));
}

}  // namespace
