// The macro's road through the real stand-ins: a SQLite repository in a
// temporary folder and the records engine on loopback. Failures come from the
// connector's fault hook and the engine's control interface.
#include "officemacro/ombrey.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>

#include "officemacro/mime.h"
#include "platform/connector/rz.h"
#include "platform/connector/rzstoreadmin.h"
#include "testsupport/engine.h"
#include "testsupport/repository.h"
#include "testsupport/securitystate.h"
#include "testsupport/tempdir.h"

using testsupport::readFile;
using testsupport::RecordsEngine;
using testsupport::TestRepository;

namespace {

// The records engine's host LIBSRV: the macro passes the repository server as
// the host of the records login, so the repository answers to that name too.
constexpr const char* kServer = "LIBSRV";
// JOE has two passwords: this one is for the records login, while joe() returns the one for the
// repository. TearDown searches the log for both.
constexpr const char* kJoeRecordsPassword = "joepw";
constexpr int kRecord = 1001;  // JOE and FINANCE may see it; PERSONNEL and ANN's repository side may not
constexpr int kHost = 1;

// The exports take the address of a char pointer, so each buffer carries one that points at its
// own bytes. The bytes start as zeros, which makes the text empty until a call appends to it. A
// copy would still point at the bytes of its source, so use each buffer in place.
struct Buffer {
    char bytes[OMBREY_BUFFER_SIZE] = {};
    char* pointer = bytes;
};

// A snapshot of an item in plain values, so that it outlives the connection and the item object
// that inspect() reads it from. inspect() fills it by position: the order of the fields here must
// match the order of the initializers there.
struct ItemState {
    std::string wendra, wendraId, name, title, acl, checkedOutBy;
    struct Part {
        std::int32_t number;
        std::string mime, content;
    };
    std::vector<Part> parts;
};

// The engine is started once and shared by all tests of the suite, while the folder, the
// repository and the log belong to a single test. The member dir must stay declared before log and
// document, because their initializers call it.
class MacroRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine_ = new RecordsEngine(); }
    static void TearDownTestSuite() {
        delete engine_;
        engine_ = nullptr;
    }

    void SetUp() override {
        engine().reset();
        RzFaultHook::clear();
        ::setenv("PVO_KEY_FILE", dir.file("pvo.key").c_str(), 1);
        // The macro's name for the server is mapped to the storage of SRVA. An item created
        // through LIBSRV can therefore be looked at by the helpers below, which connect to SRVA
        // directly.
        rzadmin::registerDataSource(kServer, repo.storePath("SRVA"), 10000);
        // Logging starts before the administrator's credentials are stored, so the search for
        // passwords in TearDown covers that call too.
        ASSERT_EQ(StartLogging(log.c_str(), 3), 0);
        ASSERT_EQ(StoreQzAdminCredentials(kServer, "pvoadmin", admin().c_str(), dir.path().c_str()), 0);
        testsupport::writeFile(document, "the body of the document");
    }

    // Checks two rules after every test, whatever the test itself was about: no password in the
    // log and no records session left open. The log is closed before it is read, and armed faults
    // are dropped so that none reaches the next test.
    void TearDown() override {
        StartLogging(nullptr, 0);
        RzFaultHook::clear();
        ::unsetenv("PVO_KEY_FILE");
        const std::string text = readFile(log);
        for (const std::string& secret : {admin(), joe(), std::string(kJoeRecordsPassword)})
            EXPECT_EQ(text.find(secret), std::string::npos) << "a password reached the log";
        EXPECT_EQ(engine().openSessions(), 0) << "a records session was left open";
    }

    static RecordsEngine& engine() { return *engine_; }
    static std::string admin() { return TestRepository::password("pvoadmin"); }
    static std::string joe() { return TestRepository::password("JOE"); }

    // Returns the PID that the export wrote into the buffer. The check is an EXPECT because ASSERT
    // needs a function that returns void; after a failure the test goes on with whatever text the
    // buffer holds.
    std::string create(const char* itemType = "PvoDocument") {
        Buffer pid;
        EXPECT_EQ(CreateEmptyItem(kServer, "JOE", joe().c_str(), &pid.pointer, itemType), 0);
        return pid.bytes;
    }

    // Files the item with arguments that are meant to succeed, so a test changes only the one it
    // is about. The result is handed back unchecked, since many tests expect -1. The path comes
    // from the member document at the time of the call, and a test may point that elsewhere first.
    int update(const std::string& pid, int record = kRecord, const char* application = "Word",
               const char* recordsPassword = kJoeRecordsPassword) {
        return UpdateQzItem(kServer, "JOE", recordsPassword, "Invoice 17", "Invoice for September", application,
                            document.c_str(), pid.c_str(), record, engine().baseUrl().c_str(), kHost, "QMTDB",
                            dir.path().c_str());
    }

    // Reads the item as the administrator over a connection of its own, so the result doesn't
    // depend on what JOE may see. For an item that has been deleted it throws RzException, which
    // the first test uses as proof of the deletion.
    ItemState inspect(const std::string& pid) {
        RzDatastoreJop ds;
        ds.connect("SRVA", "pvoadmin", admin().c_str());
        std::unique_ptr<RzDDO> item(ds.createDDO(RzString(pid.c_str())));
        item->retrieve(RZ_RETRIEVE_ATTRIBUTES | RZ_RETRIEVE_PARTS);
        auto text = [&](const char* name) { return item->getData(item->dataId("ATTR", name)).asString().str(); };
        auto property = [&](const char* name) { return item->getProperty(item->propertyId(name)).asString().str(); };
        ItemState s{text("Wendra"),
                    text("WendraID"),
                    text("FlPlnCmpntNm"),
                    text("FlPlnCmpntTtl"),
                    property("SYSROOTATTRS.ACLCODE"),
                    property("RZSYS.CHECKEDOUTBY"),
                    {}};
        rzCollection& parts = item->getData(item->dataId("RzParts")).asCollection();
        // The collection counts from 1, so the last element is at count() itself.
        for (std::int32_t i = 1; i <= parts.count(); ++i) {
            auto* part = dynamic_cast<RzLobJop*>(parts.elementAt(i));
            s.parts.push_back({part->getPartNumber(), part->getMimeType().str(), part->getContent()});
        }
        return s;
    }

    // Changes the ACL as the administrator, between a check-out and a check-in. The check-in
    // matters to the callers: an item still checked out would make a later update() fail as being
    // changed by someone else, not for the ACL under test.
    void setItemAcl(const std::string& pid, const char* acl) {
        RzDatastoreJop ds;
        ds.connect("SRVA", "pvoadmin", admin().c_str());
        std::unique_ptr<RzDDO> item(ds.createDDO(RzString(pid.c_str())));
        item->retrieve();
        ds.checkOut(item.get());
        item->setProperty(item->propertyId("SYSROOTATTRS.ACLCODE"), RzAny(acl));
        item->update();
        ds.checkIn(item.get());
    }

    // Whether a user's own connection may read the item.
    static bool canRead(const char* user, const std::string& pid) {
        RzDatastoreJop ds;
        ds.connect("SRVA", user, TestRepository::password(user).c_str());
        std::unique_ptr<RzDDO> item(ds.createDDO(RzString(pid.c_str())));
        // Only the retrieval is allowed to fail, and only with error 7020, which counts as "may
        // not read". Another error id also returns false but fails the test, and an exception from
        // connecting as the user isn't caught here at all.
        try {
            item->retrieve();
            return true;
        } catch (const RzException& e) {
            EXPECT_EQ(e.errorId(), 7020u);
            return false;
        }
    }

    // Describes an item as create() leaves it: no declaration, the ACL PvoDocAcl, no holder and no
    // parts. It doesn't fit an item that was filed successfully or whose ACL setItemAcl()
    // replaced; such tests compare the fields themselves.
    static void expectUntouched(const ItemState& s) {
        EXPECT_EQ(s.wendra, "");
        EXPECT_EQ(s.wendraId, "");
        EXPECT_EQ(s.acl, "PvoDocAcl");
        EXPECT_EQ(s.checkedOutBy, "");
        EXPECT_TRUE(s.parts.empty());
    }

    std::string logText() const { return readFile(log); }

    testsupport::TempDir dir;
    TestRepository repo;
    std::string log = dir.file("ombrey.log");
    std::string document = dir.file("Invoice 17.doc");

private:
    static RecordsEngine* engine_;
};

RecordsEngine* MacroRoad::engine_ = nullptr;

TEST_F(MacroRoad, AnEmptyItemIsFiledAsADeclaredRecordThatOnlyTheRecordsReadersSee) {
    const std::string pid = create();
    // Searching backwards from position 0 can only match at the very start, so this demands that
    // the PID begins with the item type and a dot.
    EXPECT_EQ(pid.rfind("PvoDocument.", 0), 0u) << pid;
    expectUntouched(inspect(pid));
    EXPECT_TRUE(canRead("ANN", pid));  // the document ACL lets everyone read

    ASSERT_EQ(update(pid), 0) << logText();
    ItemState s = inspect(pid);
    EXPECT_EQ(s.wendra, "yes");
    // The identifier carries the host and the record that update() passed: kHost is 1 and kRecord
    // is 1001, which gives "1::1001:".
    EXPECT_EQ(s.wendraId, "1::1001:");
    EXPECT_EQ(s.name, "Invoice 17");
    EXPECT_EQ(s.title, "Invoice for September");
    EXPECT_EQ(s.checkedOutBy, "");
    EXPECT_EQ(s.acl.rfind("$JopPvoAcl", 0), 0u) << s.acl;
    ASSERT_EQ(s.parts.size(), 1u);
    EXPECT_EQ(s.parts[0].number, 7);
    EXPECT_EQ(s.parts[0].mime, "application/msword");
    EXPECT_EQ(s.parts[0].content, "the body of the document");
    // The record's readers keep the item; a user outside them loses it.
    EXPECT_TRUE(canRead("JOE", pid));
    // ANN could read the item before the filing, so losing it here shows that the new ACL took
    // effect and not just that its name changed.
    EXPECT_FALSE(canRead("ANN", pid));
    // One records login, logged out again.
    EXPECT_EQ(engine().requests("integrationLogin").size(), 1u);
    EXPECT_EQ(engine().requests("logout").size(), 1u);

    // Filing again adds one more part; an application outside the table sets no MIME type.
    ASSERT_EQ(update(pid, kRecord, "word"), 0) << logText();
    s = inspect(pid);
    ASSERT_EQ(s.parts.size(), 2u);
    // Both parts carry the number 7, so the number doesn't tell one filing from the other; their
    // place in the collection does.
    EXPECT_EQ(s.parts[1].number, 7);
    EXPECT_EQ(s.parts[1].mime, "");

    // The declared item is read-only for its owner; the administrator deletes it.
    EXPECT_EQ(DeleteItem(kServer, "JOE", joe().c_str(), pid.c_str(), "PvoDocument"), -1);
    EXPECT_EQ(DeleteItem(kServer, "pvoadmin", admin().c_str(), pid.c_str(), "PvoDocument"), 0);
    EXPECT_THROW(inspect(pid), RzException);

    const std::string text = logText();
    // The fragments leave out the time stamp in front of each line. The text is read after both
    // filings and both deletions, so one search covers the whole sequence.
    for (const char* line : {"T +CreateEmptyItem", "Created empty PvoDocument item with a PID of: ",
                             "D Got password for pvoadmin on LIBSRV", "D Mime type set to application/msword",
                             "D Set item's attribute WendraID to: 1::1001:, Wendra to: yes",
                             "D Transaction committed successfully.", "T -UpdateQzItem", "T -DeleteItem",
                             "E DeleteItem failed: the user lacks the repository right for this (privilege "}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // The first and the last occurrence are at the same place only if there are no two of them,
    // and the loop above has already found one.
    EXPECT_EQ(text.find("Mime type set to"), text.rfind("Mime type set to"));  // only the first filing set one
}

// Deleting a declared item takes what its declaration made with it; a shared made ACL stays
// for the items that still use it, and goes with the last of them.
TEST_F(MacroRoad, DeletingDeclaredItemsReleasesWhatTheirDeclarationsMade) {
    // Counts are compared with this starting point, so the test doesn't depend on what the
    // repository already holds.
    const testsupport::SecurityState before = testsupport::securityState();
    const std::string first = create(), second = create();
    ASSERT_EQ(update(first), 0) << logText();
    ASSERT_EQ(update(second), 0) << logText();
    ASSERT_EQ(inspect(first).acl, inspect(second).acl);
    const testsupport::SecurityState declared = testsupport::securityState();
    EXPECT_EQ(declared.itemRows, before.itemRows + 2);
    // Two filings add two item rows but also just two ACLs, not four, because the second item
    // shares the pair made for the first.
    EXPECT_EQ(declared.madeAcls, before.madeAcls + 2);  // the item's and its part's

    RzFaultHook::arm("del", 7080, 1);
    EXPECT_EQ(DeleteItem(kServer, "pvoadmin", admin().c_str(), first.c_str(), "PvoDocument"), -1);
    RzFaultHook::clear();
    // The whole state is compared, so a deletion that fails halfway must give back everything it
    // had already removed.
    EXPECT_EQ(testsupport::securityState(), declared);  // nothing of it went

    ASSERT_EQ(DeleteItem(kServer, "pvoadmin", admin().c_str(), first.c_str(), "PvoDocument"), 0);
    testsupport::SecurityState one = testsupport::securityState();
    EXPECT_EQ(one.itemRows, before.itemRows + 1);
    // Two references go with the first item, but the number of made ACLs stays the same because
    // the second item still uses them. Only the second deletion brings the state back to where it
    // began.
    EXPECT_EQ(one.references, declared.references - 2);
    EXPECT_EQ(one.madeAcls, declared.madeAcls);
    ASSERT_EQ(DeleteItem(kServer, "pvoadmin", admin().c_str(), second.c_str(), "PvoDocument"), 0) << logText();
    EXPECT_EQ(testsupport::securityState(), before);
}

TEST_F(MacroRoad, AFailureAnywhereLeavesTheItemAsItWasAndLogsOut) {
    struct Case {
        const char* what;
        std::function<void()> arm;
        const char* logged;
    };
    // The faults strike at different points of the filing, from storing the item to the commit,
    // and each must end in the same untouched item. The lambdas need no capture, since engine()
    // and the functions of the hook are static.
    const std::vector<Case> cases = {
        {"storing the attributes and the part", [] { RzFaultHook::arm("update", 7080); },
         "E UpdateQzItem failed: storage engine error"},
        {"the records server's permissions", [] { engine().injectFault("getPermissionList"); }, "E ReEvaluate failed."},
        {"the final check-in, after the new ACLs", [] { RzFaultHook::arm("checkIn", 7080); },
         "E UpdateQzItem failed: storage engine error"},
        {"the commit", [] { RzFaultHook::arm("commit", 7080); }, "E UpdateQzItem failed: storage engine error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new item, because the loop ends by filing it successfully and
        // expectUntouched() would no longer hold for it.
        const std::string pid = create();
        engine().clearLog();
        // The fault is armed only after create(), so that it is still waiting when update() starts
        // and isn't used up by the creation.
        c.arm();
        EXPECT_EQ(update(pid), -1);
        // Both kinds of fault are lifted before the item is inspected, because inspect() works on
        // the same repository and the retry below has to succeed.
        RzFaultHook::clear();
        engine().clearInjections();
        expectUntouched(inspect(pid));
        EXPECT_TRUE(canRead("ANN", pid));
        EXPECT_EQ(engine().requests("logout").size(), 1u);
        EXPECT_EQ(engine().openSessions(), 0);
        EXPECT_NE(logText().find(c.logged), std::string::npos);
        // Nobody holds the item: its owner can change it again.
        ASSERT_EQ(update(pid), 0) << logText();
        EXPECT_EQ(inspect(pid).wendra, "yes");
    }
    // The line feed right after the full stop shows that the message ends there, with nothing
    // appended.
    EXPECT_NE(logText().find("E ReEvaluate failed.\n"), std::string::npos);
}

// The document is read before the repository is touched: what is no file is refused by its name,
// and a pipe that nobody writes cannot hold the store against every other filing.
TEST_F(MacroRoad, ADocumentThatIsNoFileIsRefusedByNameBeforeTheRepositoryIsTouched) {
    const std::string pid = create();
    const std::string folder = dir.file("a folder.doc"), pipe = dir.file("a pipe.doc"),
                      missing = dir.file("missing.doc");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does so here. A filing that simply opened its document would never return.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::string path, reason;
    };
    for (const Case& c : {Case{pipe, "the document " + pipe + " is not a regular file"},
                          Case{folder, "the document " + folder + " is a folder, not a file"},
                          Case{missing, "cannot open the document " + missing + ": No such file or directory"}}) {
        SCOPED_TRACE(c.path);
        document = c.path;
        engine().clearLog();
        // The call runs on a thread of its own so that a hang can be noticed after 30 seconds. The
        // async policy is needed: a deferred call would not start before get(), and the wait would
        // never report it as ready.
        std::future<int> pending = std::async(std::launch::async, [&] { return update(pid); });
        if (pending.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Hung on the pipe: show what that holds, then let it go.
            Buffer other;
            EXPECT_EQ(CreateEmptyItem(kServer, "JOE", joe().c_str(), &other.pointer, "PvoDocument"), 0)
                << "a blocked document locks out every other filing";
            // If the filing is waiting on the pipe, opening the writing end releases it and
            // closing that end gives it the end of the file, so that get() can return. Without a
            // reader the non-blocking open fails at once instead of hanging the test too.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_EQ(pending.get(), -1);
        expectUntouched(inspect(pid));
        EXPECT_NE(logText().find("E UpdateQzItem failed: " + c.reason + "\n"), std::string::npos) << logText();
        // The refusal comes before the records login as well, not only before the item is changed.
        EXPECT_TRUE(engine().requests("integrationLogin").empty());
    }

    // A name longer than the item takes is refused by its length and the limit, not cut.
    document = dir.file("Invoice 17.doc");
    const std::string name(300, 'n');
    EXPECT_EQ(UpdateQzItem(kServer, "JOE", kJoeRecordsPassword, name.c_str(), "Title", "Word", document.c_str(),
                           pid.c_str(), kRecord, engine().baseUrl().c_str(), kHost, "QMTDB", dir.path().c_str()),
              -1);
    expectUntouched(inspect(pid));
    // The message quotes the first 40 of the 300 characters and then gives both numbers, the
    // length and the limit of 254.
    EXPECT_NE(logText().find("E UpdateQzItem failed: the name \"" + name.substr(0, 40) +
                             "...\" holds 300 characters; the item's FlPlnCmpntNm takes at most 254\n"),
              std::string::npos)
        << logText();
    EXPECT_EQ(logText().find("Exception name"), std::string::npos);
}

TEST_F(MacroRoad, TheAdministratorActsOnlyForACallerWhoMaySeeTheItemAndTheRecord) {
    const std::string pid = create();
    struct Case {
        const char* what;
        int record;
        const char* recordsPassword;
        const char* logged;
    };
    // A record that JOE may not see and one that doesn't exist give the same message apart from
    // the number, so the answer doesn't reveal which records exist. For the wrong password only
    // the start of the line is compared.
    for (const Case& c : {Case{"a record the caller has no rights on", 603, kJoeRecordsPassword,
                               "E User JOE has no rights on record 603"},
                          Case{"a record that does not exist", 999999, kJoeRecordsPassword,
                               "E User JOE has no rights on record 999999"},
                          Case{"a wrong records password", kRecord, "wrong", "E UpdateQzItem failed: "}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(update(pid, c.record, "Word", c.recordsPassword), -1);
        expectUntouched(inspect(pid));
        EXPECT_NE(logText().find(c.logged), std::string::npos);
    }

    // An item the caller may not read: the administrator gives it an ACL for administrators only.
    setItemAcl(pid, "PvoAdminOnlyAcl");
    EXPECT_EQ(update(pid), -1);
    EXPECT_NE(logText().find("E User JOE may not read item " + pid), std::string::npos);
    // expectUntouched() would fail here, as it wants PvoDocAcl; the ACL set above must still be in
    // place.
    ItemState s = inspect(pid);
    EXPECT_EQ(s.wendra, "");
    EXPECT_EQ(s.acl, "PvoAdminOnlyAcl");
}

// Another caller changing the item is a conflict, not a missing right; once it is done the
// update goes through.
TEST_F(MacroRoad, AnItemAnotherCallerIsChangingIsReportedSo) {
    const std::string pid = create();
    {
        RzDatastoreJop other;
        other.connect("SRVA", "pvoadmin", admin().c_str());
        std::unique_ptr<RzDDO> item(other.createDDO(RzString(pid.c_str())));
        item->retrieve();
        // The other connection keeps the item checked out while update() runs. Reading stays
        // possible meanwhile, as the inspect() below shows; only the change is refused. After the
        // check-in the same call succeeds.
        other.checkOut(item.get());
        EXPECT_EQ(update(pid), -1);
        EXPECT_NE(logText().find("E Item " + pid + " is being changed by another caller"), std::string::npos)
            << logText();
        EXPECT_EQ(logText().find("may not read"), std::string::npos) << logText();
        EXPECT_EQ(inspect(pid).wendra, "");
        other.checkIn(item.get());
    }
    ASSERT_EQ(update(pid), 0) << logText();
    EXPECT_EQ(inspect(pid).wendra, "yes");
}

TEST_F(MacroRoad, WithoutReadableCredentialsTheRepositoryIsNotContacted) {
    // The item must be created before the fault is armed, because create() connects and would use
    // it up.
    const std::string pid = create();
    RzFaultHook::arm("connect", 7080);  // consumed by any connect
    std::remove(dir.file("LIBSRV.pw").c_str());
    EXPECT_EQ(update(pid), -1);
    // The first attempt finds no credentials file; this second one finds a file that
    // StoreQzAdminCredentials didn't write. Both must fail.
    testsupport::writeFile(dir.file("LIBSRV.pw"), "pvoadmin:guess\n");
    EXPECT_EQ(update(pid), -1);
    // The fault is still waiting after two attempts, which proves that neither of them tried to
    // connect.
    EXPECT_EQ(RzFaultHook::remaining("connect"), 1);
    EXPECT_TRUE(engine().requests("integrationLogin").empty());
    EXPECT_NE(logText().find("E Cannot read the admin credentials for LIBSRV"), std::string::npos);
}

TEST_F(MacroRoad, ListsAreAppendedWholeOrNotAtAll) {
    Buffer b;
    // The text already in the buffer must stay in front, which shows that the list is appended and
    // doesn't replace it. LIBSRV is in the list because SetUp registers it.
    std::strcpy(b.bytes, "x;");
    ASSERT_EQ(GetServerList(&b.pointer), 0);
    EXPECT_STREQ(b.bytes, "x;SRVA;SRVB;SRVC;LIBSRV;");

    Buffer types;
    ASSERT_EQ(GetRecordEnabledItemTypes(kServer, "JOE", joe().c_str(), &types.pointer), 0);
    EXPECT_STREQ(types.bytes, "PvoEmail;PvoDocument;PvoGwDoc;PvoNotDoc;");  // plain Wendra and WendraID, exact case

    // A buffer that cannot take the whole list keeps its text.
    Buffer full;
    // This leaves room for 9 more characters. The server list needs 22, and the list of item types
    // needs 40 although its first entry, "PvoEmail;", would just fit. Appending entry by entry
    // would therefore leave a trace that the comparison below finds.
    std::memset(full.bytes, 'a', OMBREY_BUFFER_SIZE - 10);
    full.bytes[OMBREY_BUFFER_SIZE - 10] = '\0';
    const std::string before = full.bytes;
    EXPECT_EQ(GetServerList(&full.pointer), -1);
    EXPECT_EQ(GetRecordEnabledItemTypes(kServer, "JOE", joe().c_str(), &full.pointer), -1);
    EXPECT_EQ(before, full.bytes);
    EXPECT_EQ(full.bytes[OMBREY_BUFFER_SIZE - 1], '\0');
    // One without a terminating zero, or none at all, is refused.
    std::memset(full.bytes, 'a', OMBREY_BUFFER_SIZE);
    EXPECT_EQ(GetServerList(&full.pointer), -1);
    EXPECT_EQ(GetServerList(nullptr), -1);

    EXPECT_EQ(GetRecordEnabledItemTypes(kServer, "JOE", "wrong", &types.pointer), -1);
    EXPECT_NE(logText().find("E GetRecordEnabledItemTypes failed: the repository refused the user name or password "
                             "(logon to LIBSRV refused)\n"),
              std::string::npos)
        << logText();
    RzFaultHook::arm("listDataSources", 7080);
    EXPECT_EQ(GetServerList(&b.pointer), -1);
    // One call succeeded at the top and the later ones failed, so there must not be a second exit
    // line.
    EXPECT_EQ(logText().find("T -GetServerList"), logText().rfind("T -GetServerList"));  // no exit line on failure
}

TEST_F(MacroRoad, NoDataSourcesLeaveTheBufferAsItWas) {
    testsupport::writeFile(dir.file("empty-registry"), "");
    const char* previous = std::getenv("RZ_DATASOURCES");
    // The value is copied because the pointer from getenv may not survive the setenv that follows.
    // The variable belongs to the whole process and is put back before the test ends.
    const std::string saved = previous ? previous : "";
    ::setenv("RZ_DATASOURCES", dir.file("empty-registry").c_str(), 1);
    Buffer b;
    std::strcpy(b.bytes, "kept");
    // An empty list counts as success with nothing to append, not as a failure.
    EXPECT_EQ(GetServerList(&b.pointer), 0);
    ::setenv("RZ_DATASOURCES", saved.c_str(), 1);
    EXPECT_STREQ(b.bytes, "kept");
}

TEST_F(MacroRoad, CreateAndDeleteReportTheRepositoryRefusals) {
    Buffer pid;
    std::strcpy(pid.bytes, "old");
    EXPECT_EQ(CreateEmptyItem(kServer, "JOE", joe().c_str(), &pid.pointer, "NoSuchType"), -1);
    RzFaultHook::arm("add", 7080);
    EXPECT_EQ(CreateEmptyItem(kServer, "JOE", joe().c_str(), &pid.pointer, "PvoDocument"), -1);
    // Neither refusal, of an unknown type or by the storage, may touch what the caller had in the
    // buffer.
    EXPECT_STREQ(pid.bytes, "old");
    RzFaultHook::arm("connect", 7080);
    EXPECT_EQ(CreateEmptyItem(kServer, "JOE", joe().c_str(), nullptr, "PvoDocument"), -1);
    EXPECT_EQ(RzFaultHook::remaining("connect"), 1);  // refused before connecting
    RzFaultHook::clear();

    // EVE is not in G1, so an item under the group-only ACL is not hers to delete.
    const std::string guarded = create();
    setItemAcl(guarded, "PvoGroupOnlyAcl");
    EXPECT_EQ(DeleteItem(kServer, "EVE", TestRepository::password("EVE").c_str(), guarded.c_str(), "PvoDocument"), -1);
    EXPECT_NE(logText().find("E DeleteItem failed: the user lacks the repository right for this (privilege "),
              std::string::npos);
    EXPECT_EQ(inspect(guarded).acl, "PvoGroupOnlyAcl");
    EXPECT_EQ(DeleteItem(kServer, "JOE", joe().c_str(), "not a pid", "PvoDocument"), -1);
    // JOE may delete the same item under the same ACL, so the refusal above was about EVE and not
    // about the item.
    EXPECT_EQ(DeleteItem(kServer, "JOE", joe().c_str(), guarded.c_str(), "PvoDocument"), 0);
}

TEST(OmbreyMime, ApplicationsMapExactly) {
    struct Case {
        const char* application;
        const char* mime;
    };
    for (const Case& c :
         {Case{"Word", "application/msword"}, Case{"Excel", "application/vnd.ms-excel"},
          Case{"PowerPoint", "application/vnd.ms-powerpoint"}, Case{"Project", "application/vnd.ms-project"},
          Case{"word", nullptr}, Case{"Word ", nullptr}, Case{"", nullptr}, Case{nullptr, nullptr}}) {
        SCOPED_TRACE(c.application ? c.application : "(null)");
        const char* got = ombrey::mimeTypeForApplication(c.application);
        // A dash stands for null on both sides, since a std::string can't be built from a null
        // pointer. Case and trailing blanks count: "word" and "Word " both give null.
        EXPECT_EQ(got ? std::string(got) : "-", c.mime ? std::string(c.mime) : "-");
    }
}

}  // namespace
