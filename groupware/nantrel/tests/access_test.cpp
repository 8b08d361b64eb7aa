// The records access values read from the configuration item of a fresh sample repository.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "groupware/nantrel/nantrel.h"
#include "platform/crypto/secrets.h"
#include "platform/ui/unattended.h"
#include "platform/yarrow/yarrow.h"
#include "repository/kintrelcache.h"
#include "repository/oxbycfg.h"
#include "testsupport/repository.h"
#include "testsupport/smalldisk.h"
#include "testsupport/tempdir.h"

namespace {

// Gives each test its own directory, repository and record. The repository is declared after the
// directory and is therefore destroyed before it.
class AccessSettings : public ::testing::Test {
protected:
    void SetUp() override {
        std::string key = dir.file("pvo.key");
        pvocrypto::createKeyFile(key);
        ::setenv("PVO_KEY_FILE", key.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The configuration cache outlives a single test, so it is emptied here to keep an earlier
        // test's values out of this one.
        kintrel::cfgInfoCache().Reset();
        OxbyInitiallizeQzInfostruct(&record);
        record.server = "SRVA";
        record.user = "JOE";
        record.password = testsupport::TestRepository::password("JOE").c_str();
    }
    void TearDown() override {
        // An armed fault is cleared here as well as in the tests, because a failed ASSERT leaves a
        // test before its own clearing line.
        RzFaultHook::clear();
        OxbyCleanupQzInfostruct(&record);
        ::unsetenv("PVO_UI_ANSWERS");
    }
    // The file is written and the variable set before the restart, so that the restarted run finds
    // the new answers.
    void answer(const std::string& json) {
        testsupport::writeFile(dir.file("answers.json"), json);
        ::setenv("PVO_UI_ANSWERS", dir.file("answers.json").c_str(), 1);
        pvo::ui::unattended::restart();
    }
    // Stores a full configuration under the administrator's logon. A failed ASSERT in here returns
    // from this helper only, not from the test that called it.
    void configure() {
        OxbycfgInfo_t c;
        c.LibSer = "LIBSRV";
        c.MolHost = "records.example";
        c.MolDB = "QMTDB";
        c.MolPwd = "adminpw";
        c.MolURL = "http://127.0.0.1:1/";
        c.MolSURL = "http://127.0.0.1:1/";
        c.HostID = 3;
        c.HostPW = "hostpw1";
        c.Outlook = "PvoEmail";
        c.PvoPwd = testsupport::TestRepository::password("pvoadmin").c_str();
        RzDatastoreJop admin;
        admin.connect("SRVA", "pvoadmin", c.PvoPwd);
        ASSERT_EQ(SetOxbycfgInfo(&admin, c), 0);
        // With the cache emptied after the write, the code under test has to read the stored item.
        kintrel::cfgInfoCache().Reset();
    }

    testsupport::TempDir dir;
    testsupport::TestRepository repo;
    QzInfostruct record;
};

}  // namespace

TEST_F(AccessSettings, TheSixValuesAreCopiedFromTheConfigurationItem) {
    configure();
    answer("[]");  // no box may come up
    ASSERT_EQ(OxbyExtractMolAccessInfo(&record), 0);
    EXPECT_EQ(record.libSer.str(), "LIBSRV");
    EXPECT_EQ(record.molHost.str(), "records.example");
    EXPECT_EQ(record.molDB.str(), "QMTDB");
    EXPECT_EQ(record.hostId, 3);
    // The host password must still be readable here, although the function wipes its own copy of
    // the configuration before it returns.
    EXPECT_EQ(record.hostPw.str(), "hostpw1");
    EXPECT_EQ(record.outlookItemType.str(), "PvoEmail");
    EXPECT_EQ(record.reservedText1.str(), "");  // nothing else is touched
    EXPECT_TRUE(pvo::ui::unattended::transcript().empty());
}

TEST_F(AccessSettings, EachFailureShowsOneErrorBoxWithItsMessage) {
    configure();
    struct Case {
        const char* operation;  // armed to fail; empty: no configuration item
        unsigned error;
        unsigned message;
    };
    // The first three codes have messages of their own, and 7080 falls to the default. The last
    // row arms no fault: the logon works, but the configuration item has been removed, so reading
    // it fails with 3080.
    const Case cases[] = {{"connect", 3013, 2001},
                          {"connect", 3011, 2002},
                          {"connect", 6288, 3084},
                          {"connect", 7080, 2004},
                          {"", 0, 3080}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.error) {
            RzFaultHook::arm(c.operation, c.error);
        } else {
            RzDatastoreJop admin;
            admin.connect("SRVA", "pvoadmin", testsupport::TestRepository::password("pvoadmin").c_str());
            ASSERT_EQ(CleanOxbycfgInfo(&admin), 0);
        }
        // The cache is emptied after the item may have been removed; otherwise the last row could
        // still be served the old configuration.
        kintrel::cfgInfoCache().Reset();
        answer(R"([{"dialog": "MessageBox", "expect": ")" + PvoLoadString(c.message) + R"(", "press": "OK"}])");
        // A new record for each row makes the empty libSer below proof that this row copied
        // nothing.
        QzInfostruct r;
        OxbyInitiallizeQzInfostruct(&r);
        r.server = record.server;
        r.user = record.user;
        r.password = record.password;
        EXPECT_EQ(OxbyExtractMolAccessInfo(&r), -1);
        EXPECT_EQ(r.libSer.str(), "");
        ASSERT_EQ(pvo::ui::unattended::transcript().size(), 1u);
        EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
        // The fault is disarmed before the next row, since the last row's administrator has to
        // connect.
        RzFaultHook::clear();
        OxbyCleanupQzInfostruct(&r);
    }
}

// Not "the repository server cannot be reached": the store is there, its disk is full.
TEST_F(AccessSettings, AFullRepositoryDiskIsSaidWithItsStoreFile) {
    // The configuration is written while there is still room, then the store moves to the small
    // disk, and only then is the disk filled.
    configure();
    testsupport::SmallDisk disk(8 << 20);
    if (!disk.ok()) GTEST_SKIP() << disk.why();
    // The returned store path is part of the expected message, so the box must name the file that
    // cannot grow.
    const std::string store = disk.takeStore("SRVA");
    disk.fill();
    answer(R"([{"dialog": "MessageBox", "expect": "The repository's disk is full: )" + store +
           R"( cannot grow.", "press": "OK"}])");
    EXPECT_EQ(OxbyExtractMolAccessInfo(&record), -1);
    ASSERT_EQ(pvo::ui::unattended::transcript().size(), 1u);
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
}

TEST(AccessMessages, TheCodeAfterTheFirstMarkChoosesTheMessage) {
    // The mark may stand in a later line, as with 3011, and the first mark wins: 6288 is chosen
    // although 3013 follows. Texts without a mark, the empty one included, get the default.
    const std::pair<const char*, unsigned> cases[] = {{"Error text: FRN=3013 data source unknown\n", 2001},
                                                      {"Error text: x\nError text: FRN=3011 refused\n", 2002},
                                                      {"Error text: FRN=6288\nError text: FRN=3013\n", 3084},
                                                      {"Error text: FRN=30\n", 2004},
                                                      {"Error text: refused\n", 2004},
                                                      {"", 2004}};
    for (auto [texts, message] : cases) EXPECT_EQ(nantrel::messageFor(texts), message) << texts;
}
