// PymDatabase over the stand-in's database store.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testsupport/groupwarefixture.h"
#include "testsupport/zephrinhome.h"
#include "testsupport/toolkitfixture.h"
#include "toolkit/api/pymbody.h"

namespace {

// Checks how PymDatabase binds to a server and file name or to a handle the caller already holds,
// when it opens and closes, and which exceptions it raises. Databases lets its base start the
// toolkit and then builds sales.hzf for the test; ServerDatabases replaces that set-up to start
// the session under a named user. Expected failures are mostly compared by message text, taken
// from the caught PymException.
std::string native(const PymString& s) { return s.getNativeString(); }

// Returns the text instead of asserting, so one comparison covers both that a PymException came
// and its wording. A call that does not throw yields the closing string, which fails the
// comparison and shows why.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const PymException& e) {
        return native(e.getMessage());
    }
    return "(nothing thrown)";
}

class Databases : public testsupport::ToolkitTest {
protected:
    explicit Databases(const std::string& settings = testsupport::kToolkitUser) : ToolkitTest(settings) {}
    void SetUp() override {
        ToolkitTest::SetUp();
        // A fatal failure inside build leaves build alone; the macro makes SetUp return as well.
        ASSERT_NO_FATAL_FAILURE(build({"sales.hzf", "Sales 2026", {}, "", ""}, false));
    }
};

}  // namespace

TEST_F(Databases, ABoundDatabaseOpensAndClosesOnRequest) {
    PymDatabase db(PymString(""), PymString("sales.hzf"));
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(db.getTitle().isNull());
    EXPECT_EQ(db.getDatabaseHandle(), 0u);
    EXPECT_EQ(native(db.getFileName()), "sales.hzf");
    EXPECT_EQ(native(db.getServerName()), "");
    db.open(PymString(""));
    EXPECT_TRUE(db.isOpen());
    EXPECT_NE(db.getDatabaseHandle(), 0u);
    EXPECT_EQ(native(db.getTitle()), "Sales 2026");
    // Opens are not counted: after this second open, the one close below is enough.
    db.open(PymString(""));
    // The copy shares the state of db, so closing through db is seen here too.
    PymDatabase copy(db);
    db.close();
    EXPECT_FALSE(copy.isOpen());
    db.open(PymString("Bob Ray/Acme"));
    EXPECT_TRUE(db.isOpen());
}

TEST_F(Databases, AnEmptyHandleAndAMissingFile) {
    PymDatabase none;
    EXPECT_FALSE(none.isOpen());
    EXPECT_TRUE(none.getFileName().isNull());
    EXPECT_TRUE(none.getTitle().isNull());
    none.close();
    EXPECT_EQ(messageOf([&] { none.open(PymString("")); }), "Attempt to use uninitialized object");
    PymDatabase missing(PymString(""), PymString("nowhere.hzf"));
    try {
        missing.open(PymString(""));
        FAIL() << "no exception";
    } catch (const PymException& e) {
        EXPECT_TRUE(e.isTamselException());
        EXPECT_EQ(e.getTamselErrorCode(), ZERR_DB_NOT_FOUND);
        const std::string message = e.getMessage().getNativeString();
        // rfind from position 0 tests for a prefix. The folder in the middle varies from run to
        // run, so the head and the tail are checked apart.
        EXPECT_EQ(message.rfind("no database nowhere.hzf in the data folder /", 0), 0u) << message;
        EXPECT_NE(message.find(" (Database not found)"), std::string::npos) << message;
    }
    EXPECT_FALSE(missing.isOpen());
}

TEST_F(Databases, ARemoteDatabaseCannotBeOpenedAsAnotherUser) {
    PymDatabase remote(PymString("Hub/Acme"), PymString("sales.hzf"));
    EXPECT_EQ(native(remote.getServerName()), "Hub/Acme");
    EXPECT_EQ(messageOf([&] { remote.open(PymString("Bob Ray/Acme")); }),
              "Cannot access a remote database when a user name is specified");
}

TEST_F(Databases, TheCallersOpenHandleStaysOpenAfterTheDatabaseGoes) {
    ZDBHANDLE h = 0;
    ASSERT_EQ(zphDbOpen("sales.hzf", &h), 0);
    {
        PymDatabase db(h);
        EXPECT_TRUE(db.isOpen());
        EXPECT_EQ(db.getDatabaseHandle(), h);
        EXPECT_EQ(native(db.getTitle()), "Sales 2026");
    }
    // The handle still answers after db is destroyed, so a PymDatabase made from a handle leaves
    // closing to the caller.
    char info[ZDBINFO_SIZE];
    EXPECT_EQ(zphDbGetInfo(h, info), 0);
    EXPECT_EQ(zphDbClose(h), 0);
}

// The export of a database made from a note handle is the exporter's test.
TEST_F(Databases, TheNoteHandleSwitchActsOnceEvenWhenTheHandleIsNoNote) {
    ASSERT_EQ(zphSetEnvText("PymDatabaseHandleIsNoteHandle", "1"), 0);
    EXPECT_EQ(messageOf([] { PymDatabase db(12345u); }), "Invalid handle");
    char value[16];
    // The failed construction has already used up the switch, so its value reads as empty and the
    // second attempt takes the same number as a database handle.
    EXPECT_EQ(zphGetEnvText("PymDatabaseHandleIsNoteHandle", value, sizeof value), 0);
    try {
        PymDatabase db(12345u);
        FAIL() << "no exception";
    } catch (const PymException& e) {
        EXPECT_TRUE(e.isTamselException());
    }
}

namespace {

class ServerDatabases : public Databases {
protected:
    ServerDatabases() : Databases("ServerKeyFileName=/keys/hub.id\nKeyFileName=/keys/hub.id\n") {}
    // Takes the place of Databases::SetUp instead of extending it: under the server's identity
    // init refuses an empty user name, so the session is started here with one.
    void SetUp() override {
        setenv("ZEPHRIN_HOME", home_.path().c_str(), 1);
        session_.init(PymString("Ann Lee/Acme"));
        ASSERT_NO_FATAL_FAILURE(build({"sales.hzf", "Sales 2026", {}, "", ""}, false));
    }
};

}  // namespace

TEST_F(ServerDatabases, AProgramWithTheServersIdentityMustNameTheUser) {
    PymDatabase db(PymString(""), PymString("sales.hzf"));
    // The name given to the session does not stand in for the one open needs.
    EXPECT_EQ(messageOf([&] { db.open(PymString("")); }),
              "A user name must be specified for applications running on a Orvik server");
    db.open(PymString("Ann Lee/Acme"));
    EXPECT_TRUE(db.isOpen());
}
