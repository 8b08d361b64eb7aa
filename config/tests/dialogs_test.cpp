// The configuration tool's dialogs on the offscreen platform, against a
// running records engine and a fresh repository store; the dialogs the main
// dialog opens are answered unattended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/dialogs.h"
#include "config/pwdmgr.h"
#include "config/qvrconn.h"
#include "platform/crypto/secrets.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "platform/ui/unattended.h"
#include "repository/kintrelcache.h"
#include "repository/oxbycfg.h"
#include "testsupport/engine.h"
#include "testsupport/process.h"
#include "testsupport/recordsroad.h"
#include "testsupport/repository.h"
#include "testsupport/smalldisk.h"
#include "testsupport/tempdir.h"
#include "testsupport/tracelog.h"

namespace {

using namespace rastel;

// Answers the logon dialog by putting the password into control 1002 and pressing OK. The password
// goes into the JSON text as it is, so it must hold no quote or backslash.
std::string logon(const std::string& password) {
    return R"({"dialog": "LoginDlg", "set": {"1002": ")" + password + R"("}, "press": "OK"})";
}
// Answers a message box. Callers pass a piece of the text they expect, or leave it empty when the
// test does not care about the wording.
std::string box(const std::string& expect = "", const std::string& press = "OK") {
    return R"({"dialog": "MessageBox", "expect": ")" + expect + R"(", "press": ")" + press + R"("})";
}

// Runs the main dialog without showing it modally: a test queues the answers for the dialogs a
// command will open, calls the command, and then looks at the status line, the enabled controls,
// the tool's state and a second connection's view of the repository. The records engine is shared
// by the whole suite and reset for each test, while the repository, the home directory and the
// tool's state are made anew with each fixture.
class Tool : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine_ = new testsupport::RecordsEngine(); }
    static void TearDownTestSuite() { delete engine_; }

    void SetUp() override {
        engine_->reset();
        // Armed faults and the configuration cache are process-wide, so leftovers of an earlier
        // test would otherwise show up in this one.
        RzFaultHook::clear();
        kintrel::cfgInfoCache().Reset();  // a fresh store for every test
        root_ = testsupport::TraceLog::path();
        // The installation root is the trace file's path without its fixed tail:
        // "/x/logs/pvotrace.log" becomes "/x". The path must end in exactly that tail.
        root_.erase(root_.size() - std::string("/logs/pvotrace.log").size());
        // Each test starts without a password file, and the manager does not create one. A test
        // that wants entries written first creates an empty file.
        std::filesystem::remove(root_ + "/pvohosts.txt");
        answer({});
        ui_ = std::make_unique<pvo::ui::UiCall>();
        dialog_ = std::make_unique<MainDlg>(state_);
        // Called by hand because the dialog is not run modally here; it brings up the state that
        // the first test checks.
        dialog_->onInitDialog();
    }
    void TearDown() override {
        // The dialog refers to state_ and needs the UI, so it goes first.
        dialog_.reset();
        ui_.reset();
        RzFaultHook::clear();
        engine_->clearInjections();
        std::filesystem::remove(root_ + "/pvohosts.txt");
    }

    void answer(const std::vector<std::string>& answers) { home_.answer(answers); }
    // Runs one command of the main dialog with its dialogs answered; every answer must be used.
    void run(int command, const std::vector<std::string>& answers) {
        answer(answers);
        // The command returns after its dialogs have closed, so the checks below see the finished
        // run. Comparing the transcript's size with the number of answers also catches a dialog
        // that did not open.
        dialog_->onCommand(command);
        EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
        EXPECT_EQ(pvo::ui::unattended::transcript().size(), answers.size());
    }
    std::string status() const { return dialog_->status().toStdString(); }
    // One digit for each control, in the order 1003 to 1007, Logon, Logoff. "0000010" means that
    // Logon alone is enabled, "1000001" the repository logon without a registered server, and
    // "1111101" everything except Logon.
    std::string enabled() const {
        std::string s;
        for (int id : {1003, 1004, 1005, 1006, 1007, int(IDM_LOGON), int(IDM_LOGOFF)})
            s += dialog_->isEnabled(id) ? '1' : '0';
        return s;
    }

    // The road's configuration as the tool writes it before the administrator's password is given.
    static OxbycfgInfo_t goodConfig() {
        OxbycfgInfo_t c = testsupport::roadConfig(*engine_);
        // Emptied so that a test can see the logon itself fill in the administrator's password.
        c.PvoPwd = "";
        return c;
    }
    static std::string adminPassword() { return testsupport::TestRepository::password("pvoadmin"); }
    // The assertion ends this helper, not the calling test, which goes on after a failed store
    // with the failure recorded.
    void store(OxbycfgInfo_t c) { ASSERT_TRUE(testsupport::storeRoadConfig(c)); }
    // The configuration item as a new connection reads it; false when there is none.
    bool stored(OxbycfgInfo_t& c) {
        // A connection of its own reads what is really in the repository, not what the tool holds
        // in state_. The result is also false for an item that exists but is damaged or sealed
        // with a key other than the one in use; tests below rely on that.
        RzDatastoreJop admin;
        admin.connect("SRVA", "pvoadmin", RzString(adminPassword()), "");
        return GetOxbycfgInfo(&admin, c) == 0;
    }
    std::string engineValue(const std::string& key) {
        auto rows = engine_->query("SELECT value FROM engine_value WHERE key='" + key + "'");
        return rows.empty() ? "<none>" : rows[0][0];
    }
    void logOnRegistered() {
        // The configuration has to be in the repository before the logon, because the logon reads
        // it and opens the records-server session from it.
        store(goodConfig());
        run(IDM_LOGON, {logon(adminPassword())});
        ASSERT_EQ(state_.registered, 1);
    }
    std::string hostsFile() const { return root_ + "/pvohosts.txt"; }

    static testsupport::RecordsEngine* engine_;
    testsupport::TestRepository repo_;
    testsupport::RoadHome home_{"config"};
    std::string root_;
    std::unique_ptr<pvo::ui::UiCall> ui_;
    // Declared before dialog_, which holds a reference to it, so that it is also destroyed after
    // it.
    ToolState state_;
    std::unique_ptr<MainDlg> dialog_;
};

testsupport::RecordsEngine* Tool::engine_ = nullptr;

}  // namespace

TEST_F(Tool, StartsLoggedOffWithOnlyLogonAndExitAndIgnoresOtherCommands) {
    EXPECT_EQ(status(), " Ready.");
    EXPECT_EQ(enabled(), "0000010");
    EXPECT_TRUE(dialog_->isEnabled(IDM_EXIT));
    dialog_->onCommand(1);  // Enter
    dialog_->onCommand(2);  // Escape
    dialog_->reject();
    // A command number the dialog does not know; like Enter, Escape and reject() it must change
    // neither the status nor the controls.
    dialog_->onCommand(4711);
    EXPECT_EQ(status(), " Ready.");
    EXPECT_EQ(enabled(), "0000010");
}

TEST_F(Tool, LogonWithoutAConfigurationItemIsLoggedOnButNotRegistered) {
    // Nothing was stored beforehand, so the logon succeeds with an empty configuration: loggedOn
    // is 1, registered 0, and only control 1003 and Logoff are enabled.
    run(IDM_LOGON, {logon(adminPassword())});
    EXPECT_EQ(status(), " Logged on to the repository.");
    EXPECT_EQ(enabled(), "1000001");
    EXPECT_EQ(state_.loggedOn, 1);
    EXPECT_EQ(state_.registered, 0);
    EXPECT_EQ(state_.qzServer, "SRVA");
    EXPECT_EQ(state_.cfgInfo.LibSer.str(), "");
}

TEST_F(Tool, LogonWithAWrongPasswordShowsTheRepositoryTextAndStaysLoggedOff) {
    // The failed logon brings up a box with the repository's own text, which the second answer
    // closes; after that the tool offers Logon again.
    run(IDM_LOGON, {logon("wrong"), box("not valid")});
    EXPECT_EQ(status(), " The repository logon failed.");
    EXPECT_EQ(enabled(), "0000010");
    EXPECT_EQ(state_.loggedOn, 0);
}

TEST_F(Tool, LogonWithARegisteredServerEnablesEverythingAndKeepsThePasswordInTheFile) {
    // The file must exist for the logon to write its entry into it; an empty one is an empty list.
    testsupport::writeFile(hostsFile(), "");
    logOnRegistered();
    EXPECT_EQ(enabled(), "1111101");
    ASSERT_TRUE(state_.qvrConn && state_.qvrConn->IsLoggedIn());
    EXPECT_EQ(engine_->openSessions(), 1);
    OxbycfgInfo_t c;
    ASSERT_TRUE(stored(c));
    EXPECT_EQ(c.PvoPwd.str(), adminPassword());
    // Made after the logon, since a manager keeps the file locked while it lives. The entry found
    // below belongs to this manager's list and must not be used after it is gone.
    PvoAdmPwdMgr m(accessPhrase());
    const PvoPwdEntry* e = nullptr;
    ASSERT_EQ(m.getEntryByHostID(1, e), 0);
    EXPECT_EQ(e->hostName, "LIBSRV");
    EXPECT_EQ(e->password, adminPassword());
}

TEST_F(Tool, LogonWhoseRecordsServerFailsIsStillALogonAndTracesWhy) {
    struct Case {
        const char* what;
        std::function<void(OxbycfgInfo_t&)> change;
        const char* traced;
    };
    const Case cases[] = {
        {"no address", [](OxbycfgInfo_t& c) { c.MolSURL = ""; }, nullptr},
        {"a database the server does not offer", [](OxbycfgInfo_t& c) { c.MolDB = "qmtdb"; },
         "not one of the records server's data sources"},
        {"a wrong administrator password", [](OxbycfgInfo_t& c) { c.MolPwd = "nope"; },
         "did not accept the administrator password"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case gets its own state and dialog, so a session or flag from the case before
        // cannot hide a failure.
        ToolState state;
        MainDlg dialog(state);
        dialog.onInitDialog();
        OxbycfgInfo_t c = goodConfig();
        k.change(c);
        store(c);
        const testsupport::TraceLog log;
        answer({logon(adminPassword())});
        dialog.onCommand(IDM_LOGON);
        EXPECT_EQ(state.loggedOn, 1);
        EXPECT_EQ(state.registered, 0);
        EXPECT_TRUE(dialog.isEnabled(1003));
        // The repository logon alone enables 1003, from which the registration can be put right;
        // 1004 needs a registered server.
        EXPECT_FALSE(dialog.isEnabled(1004));
        // A missing address is no error, so nothing in particular is looked for in the trace and
        // the test checks that no session exists. The other two cases must leave their reason
        // there, as the logon shows no box for it.
        if (k.traced) EXPECT_NE(log.text().find(k.traced), std::string::npos) << log.text();
        else EXPECT_FALSE(state.qvrConn);
    }
}

TEST_F(Tool, RegistrationReloadsTheDatabasesFromTheAddressAndStoresWhatConnects) {
    // No configuration is stored, so this logon brings neither a session nor a database list to
    // start from.
    run(IDM_LOGON, {logon(adminPassword())});
    // QMTTEST is offered only once the address box was left and the server asked.
    run(IDC_SERVER_BUTTON,
        {R"({"dialog": "RegistrationDlg", "set": {"1011": "Records", "1009": ")" + engine_->baseUrl() +
         R"(", "1010": "3700", "1012": "QMTTEST", "1013": "http://client/", "1014": "adminpw"}, "press": "Save"})"});
    EXPECT_EQ(status(), " Records Server: Done.");
    EXPECT_EQ(state_.registered, 1);
    EXPECT_EQ(enabled(), "1111101");
    // Filled from the typed address, in the server's order: first when the box was left, and again
    // when Save connected.
    EXPECT_EQ(state_.dbAliases, (std::vector<std::string>{"QMTDB", "QMTTEST"}));
    OxbycfgInfo_t c;
    ASSERT_TRUE(stored(c));
    EXPECT_EQ(c.MolHost.str(), "Records");
    EXPECT_EQ(c.MolSURL.str(), engine_->baseUrl());
    EXPECT_EQ(c.MolORB, 3700);
    EXPECT_EQ(c.MolDB.str(), "QMTTEST");
    EXPECT_EQ(c.MolURL.str(), "http://client/");
    EXPECT_EQ(c.MolPwd.str(), "adminpw");

    // Saved again without a password: stored, but the new session is not logged in.
    run(IDC_SERVER_BUTTON, {R"({"dialog": "RegistrationDlg", "set": {"1014": ""}, "press": "Save"})"});
    // Without a password GetQvrConnection returns a session that did not log in. The values are
    // stored all the same, but the server no longer counts as registered.
    EXPECT_EQ(state_.registered, 0);
    EXPECT_EQ(enabled(), "1000001");
    EXPECT_EQ(engine_->openSessions(), 0);  // the replaced session was logged out
}

TEST_F(Tool, RegistrationKeepsTheDialogOpenUntilTheValuesConnect) {
    logOnRegistered();
    // An address at which no records server answers.
    const std::string dead = "http://127.0.0.1:9/";
    // Three saves fail at three different points while the dialog stays open: the login, the port
    // check (70000 is above 65535, and no connection is tried), and the web services. The third
    // save also sets the port to 1, since the refused 70000 is still in its box and would be
    // reported first.
    run(IDC_SERVER_BUTTON,
        {R"({"dialog": "RegistrationDlg", "set": {"1014": "wrong"}, "press": "Save"})", box("did not accept"),
         R"({"dialog": "RegistrationDlg", "set": {"1010": "70000", "1014": "adminpw"}, "press": "Save"})", box("65535"),
         R"({"dialog": "RegistrationDlg", "set": {"1009": ")" + dead + R"(", "1010": "1"}, "press": "Save"})",
         box("No records-server web services"), R"({"dialog": "RegistrationDlg", "press": "Cancel"})"});
    EXPECT_EQ(status(), " Records Server: Cancelled.");
    EXPECT_EQ(state_.registered, 1);
    EXPECT_EQ(enabled(), "1111101");
    OxbycfgInfo_t c;
    ASSERT_TRUE(stored(c));
    EXPECT_EQ(c.MolPwd.str(), "adminpw");
    // The stored port is still that of goodConfig: neither 70000 nor 1 got as far as the
    // repository.
    EXPECT_EQ(c.MolORB, 0);
}

TEST_F(Tool, ADatabaseNoLongerOfferedIsShownButRefused) {
    OxbycfgInfo_t c = goodConfig();
    c.MolDB = "GONE";
    store(c);
    run(IDM_LOGON, {logon(adminPassword())});
    EXPECT_FALSE(state_.qvrConn);  // the connection was refused at logon
    // Without a session the list holds only the stored database, selected, so Save keeps it and is refused.
    answer({R"({"dialog": "RegistrationDlg", "press": "Save"})", box("not one of the records server's data sources"),
            R"({"dialog": "RegistrationDlg", "press": "Cancel"})"});
    // Run directly and not through run(), so that the dialog is still there afterwards and its
    // list can be examined.
    RegistrationDlg reg(state_, dialog_.get());
    EXPECT_EQ(reg.runModal(), 0) << pvo::ui::unattended::failure();
    auto* list = pvo::ui::findControl<QComboBox>(&reg, IDC_REG_DATABASE);
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->currentText(), "GONE");
}

TEST_F(Tool, RegistrationWithAnEmptyAddressStoresTheValuesAndEndsTheSession) {
    logOnRegistered();
    // Leaving the emptied box clears the aliases without asking a server, and fillDatabases then
    // adds the stored QMTDB as an entry of its own, so Save stores it again. GetQvrConnection
    // returns null for the empty address, and that null replaces the old session.
    run(IDC_SERVER_BUTTON, {R"({"dialog": "RegistrationDlg", "set": {"1009": ""}, "press": "Save"})"});
    EXPECT_FALSE(state_.qvrConn);
    EXPECT_EQ(state_.registered, 0);
    EXPECT_EQ(engine_->openSessions(), 0);
    OxbycfgInfo_t c;
    ASSERT_TRUE(stored(c));
    EXPECT_EQ(c.MolSURL.str(), "");
    EXPECT_EQ(c.MolDB.str(), "QMTDB");  // offered while the old address was in the box
}

TEST_F(Tool, ARepositoryThatRefusesTheConfigurationEndsTheDialogWithAnError) {
    logOnRegistered();
    // The typed values connect, so the failure comes at the very last step, when the record is
    // added to the repository.
    RzFaultHook::arm("add", 7080, 5);
    run(IDC_SERVER_BUTTON,
        {R"({"dialog": "RegistrationDlg", "set": {"1011": "Changed"}, "press": "Save"})", box("cannot be stored")});
    EXPECT_EQ(status(), " Records Server: Failed.");
    EXPECT_EQ(state_.registered, 1);
    // The session from the logon is still in place: onSave hands its new session to the state only
    // after the values were stored.
    EXPECT_TRUE(state_.qvrConn && state_.qvrConn->IsLoggedIn());
    EXPECT_EQ(engine_->openSessions(), 1);  // the new session went again
}

// A value the repository refused is not in the tool's record any more, so a later save of
// another dialog does not store it unasked.
TEST_F(Tool, RefusedValuesAreNotStoredByALaterSave) {
    // The same refusal as in the test before; this time what counts is the tool's record after it.
    logOnRegistered();
    RzFaultHook::arm("add", 7080, 5);
    run(IDC_SERVER_BUTTON,
        {R"({"dialog": "RegistrationDlg", "set": {"1011": "Changed"}, "press": "Save"})", box("cannot be stored")});
    RzFaultHook::clear();
    EXPECT_NE(state_.cfgInfo.MolHost.str(), "Changed");
    answer({R"({"dialog": "QzInfoDlg", "press": "Save"})"});
    // A different dialog saves next. Had "Changed" stayed in state_.cfgInfo, this save could have
    // carried it into the repository.
    QzInfoDlg d(state_, dialog_.get());
    EXPECT_EQ(d.runModal(), 1) << pvo::ui::unattended::failure();
    OxbycfgInfo_t now;
    ASSERT_TRUE(stored(now));
    EXPECT_EQ(now.MolHost.str(), goodConfig().MolHost.str());
}

// The configuration item could not be read at logon (a one-off repository error): the boxes are
// empty, yet a Save stores only what was typed, on the record as it is stored, or nothing.
TEST_F(Tool, ARecordThatCouldNotBeReadIsNeverStoredOverWhatIsStored) {
    store(goodConfig());
    // Without the reset the logon might take the configuration from the cache and not run into the
    // fault.
    kintrel::cfgInfoCache().Reset();
    RzFaultHook::arm("evaluate", 7001);
    run(IDM_LOGON, {logon(adminPassword())});
    ASSERT_EQ(state_.loggedOn, 1);
    ASSERT_EQ(state_.registered, 0);
    // Shows that the tool holds an empty record, the starting point that makes a careless save
    // dangerous.
    ASSERT_EQ(state_.cfgInfo.LibSer.str(), "");
    // The boxes are empty, so the text sets each value that a working registration needs. The
    // web-client address is left alone on purpose, because its stored value must survive.
    const std::string typed = R"({"dialog": "RegistrationDlg", "set": {"1011": "Records", "1009": ")" +
                              engine_->baseUrl() + R"(", "1012": "QMTDB", "1014": "adminpw"}, "press": "Save"})";

    // The record cannot be read at Save either: refused with the reason, nothing stored.
    RzFaultHook::arm("evaluate", 7001);
    answer({typed, box("could not be read"), R"({"dialog": "RegistrationDlg", "press": "Cancel"})"});
    {
        // The inner block ends the dialog before the next one is opened on the same state.
        RegistrationDlg d(state_, dialog_.get());
        EXPECT_EQ(d.runModal(), 0) << pvo::ui::unattended::failure();
    }
    RzFaultHook::clear();
    OxbycfgInfo_t c;
    ASSERT_TRUE(stored(c));
    // The refused Save left the stored host name as goodConfig wrote it, although "Records" had
    // been typed.
    EXPECT_EQ(c.MolHost.str(), "LIBSRV");

    // Read at Save: what was typed is stored, the rest of the record is kept.
    run(IDC_SERVER_BUTTON, {typed});
    EXPECT_EQ(state_.registered, 1);
    ASSERT_TRUE(stored(c));
    // Changed and unchanged fields are told apart by what the dialog showed: the host name went
    // from empty to "Records" and is stored, while the client address was empty before and after,
    // so the stored one stays.
    EXPECT_EQ(c.MolHost.str(), "Records");
    EXPECT_EQ(c.LibSer.str(), "LIBSRV");
    EXPECT_EQ(c.HostID, 1);
    EXPECT_EQ(c.HostPW.str(), "hostpw1");
    EXPECT_EQ(c.Outlook.str(), "PvoEmail");
    EXPECT_EQ(c.MolURL.str(), engine_->baseUrl());
    EXPECT_EQ(state_.cfgInfo.HostID, 1);  // the tool now holds the stored record
}

// A configuration sealed with another key file is not a missing one: the logon says so, and a
// Save replaces it (with what the dialog holds alone) only when the administrator says Yes.
TEST_F(Tool, AConfigurationSealedWithAnotherKeyFileIsSaidAndReplacedOnlyWhenAsked) {
    store(goodConfig());
    kintrel::cfgInfoCache().Reset();
    // Copied into a string at once, since a later setenv may invalidate the pointer that getenv
    // returned.
    const std::string sealing = std::getenv("PVO_KEY_FILE"), other = home_.file("other.key");
    ASSERT_TRUE(pvocrypto::createKeyFile(other));
    ::setenv("PVO_KEY_FILE", other.c_str(), 1);
    // The item exists but does not open with the new key. The logon itself goes through, and the
    // box names the key file in use.
    run(IDM_LOGON, {logon(adminPassword()), box("The configuration was sealed with another key file: " + other)});
    EXPECT_EQ(state_.loggedOn, 1);
    EXPECT_EQ(state_.registered, 0);
    const std::string typed = R"({"dialog": "RegistrationDlg", "set": {"1011": "Records", "1009": ")" +
                              engine_->baseUrl() + R"(", "1012": "QMTDB", "1014": "adminpw"}, "press": "Save"})";
    // Reads the item with a given key file and then returns to the other key, which the rest of
    // the test works with. The cache is reset so that the item is really opened with the key just
    // set.
    auto storedWith = [&](const std::string& key, OxbycfgInfo_t& c) {
        ::setenv("PVO_KEY_FILE", key.c_str(), 1);
        kintrel::cfgInfoCache().Reset();
        const bool read = stored(c);
        ::setenv("PVO_KEY_FILE", other.c_str(), 1);
        return read;
    };

    // No: nothing is stored, and the dialog stays open.
    answer({typed, box("Replace it with the values of this dialog?", "No"),
            R"({"dialog": "RegistrationDlg", "press": "Cancel"})"});
    {
        RegistrationDlg d(state_, dialog_.get());
        EXPECT_EQ(d.runModal(), 0) << pvo::ui::unattended::failure();
    }
    OxbycfgInfo_t c;
    // After No the item must still open with its original key and hold its original values.
    ASSERT_TRUE(storedWith(sealing, c));
    EXPECT_EQ(c.MolHost.str(), "LIBSRV");
    EXPECT_EQ(c.HostPW.str(), "hostpw1");
    EXPECT_EQ(c.Outlook.str(), "PvoEmail");

    // Yes: the dialog's values take its place, sealed with the key file in use.
    run(IDC_SERVER_BUTTON, {typed, box("Everything else it holds", "Yes")});
    EXPECT_EQ(state_.registered, 1);
    // After Yes the original key no longer opens the item, which shows that it was replaced and
    // not merely added to.
    EXPECT_FALSE(storedWith(sealing, c));
    // Emptied because the earlier read filled it; an old value left in c could otherwise pass for
    // one just read.
    c = OxbycfgInfo_t();
    ASSERT_TRUE(storedWith(other, c));
    EXPECT_EQ(c.MolHost.str(), "Records");
    // The item type could not be read with the new key and is not part of this dialog, so it is
    // lost, as the box warned.
    EXPECT_EQ(c.Outlook.str(), "");
    ::setenv("PVO_KEY_FILE", sealing.c_str(), 1);
}

// A damaged configuration item is not a missing one: the logon says what is wrong, the dialogs
// show the entries that still read, and a Save replaces the item, keeping those entries, only when
// the administrator says Yes.
TEST_F(Tool, ADamagedConfigurationIsSaidShownAndReplacedOnlyWhenAsked) {
    // The values the damaged item is built from, and what its readable entries are compared with
    // later.
    const OxbycfgInfo_t c = goodConfig();
    {
        // The item as written with its MolHost entry lost, its passwords plain as an older
        // installation left them.
        RzDatastoreJop admin;
        admin.connect("SRVA", "pvoadmin", RzString(adminPassword()), "");
        // The item is written through the repository's own objects, because storeRoadConfig would
        // write a complete and sealed one.
        std::unique_ptr<RzDDO> root(admin.createDDO(RzString("Pvoconfig"), RZ_KIND_ITEM));
        root->setData(root->dataId(RzString("Pvokey")), RzAny(RzString("SystemConfig")));
        const std::int16_t id = root->dataId(RzString("Pvovalue"));
        RzAny children = root->getData(id);
        // Ten entries, each a name and a value joined by "#@#". MolHost is left out, which gives
        // the "10 of 11" and "Missing Key - MolHost" in the expected text.
        for (const std::string& e :
             {"LibSer#@#" + c.LibSer.str(), "MolDB#@#" + c.MolDB.str(), "HostID#@#" + std::to_string(c.HostID),
              "HostPW#@#" + c.HostPW.str(), "Outlook#@#" + c.Outlook.str(), "MolPwd#@#" + c.MolPwd.str(),
              "MolURL#@#" + c.MolURL.str(), "MolSURL#@#" + c.MolSURL.str(), std::string("MolORB#@#0"),
              std::string("PvoPwd#@#")}) {
            RzDDO* child = admin.createChildDDO(RzString("Pvoconfig"), RzString("Pvovalue"));
            child->setData(child->dataId(RzString("Pvovalue")), RzAny(RzString(e)));
            children.asCollection().addElement(child);
        }
        // The collection is put back into the item after its children were added, and before add()
        // stores it.
        root->setData(id, children);
        root->add();
    }
    run(IDM_LOGON, {logon(adminPassword()),
                    box("The configuration stored in the repository is damaged (Incorrect number of data entry: 10 "
                        "of 11; Missing Key - MolHost). The tool shows the entries that still read")});
    EXPECT_EQ(state_.loggedOn, 1);
    // The tool's record has the entries that could be read, here the item type and the host
    // password, in spite of the damage.
    EXPECT_EQ(state_.cfgInfo.Outlook.str(), "PvoEmail");
    EXPECT_EQ(state_.cfgInfo.HostPW.str(), "hostpw1");
    const std::string typed = R"({"dialog": "RegistrationDlg", "set": {"1011": "Records", "1009": ")" +
                              engine_->baseUrl() + R"(", "1012": "QMTDB", "1014": "adminpw"}, "press": "Save"})";

    // No: nothing is stored, and the dialog stays open.
    answer({typed, box("The stored configuration is damaged (Incorrect number of data entry", "No"),
            R"({"dialog": "RegistrationDlg", "press": "Cancel"})"});
    {
        RegistrationDlg d(state_, dialog_.get());
        EXPECT_EQ(d.runModal(), 0) << pvo::ui::unattended::failure();
    }
    OxbycfgInfo_t now;
    // False because the item is still damaged, so the No replaced nothing.
    EXPECT_FALSE(stored(now));

    // Yes: the dialog's values and every entry that still read.
    run(IDC_SERVER_BUTTON, {typed, box("What could not be read is lost.", "Yes")});
    EXPECT_EQ(state_.registered, 1);
    ASSERT_TRUE(stored(now));
    // MolHost, the lost entry, comes from the dialog. The values checked below it were not typed
    // and come from the damaged item's readable entries.
    EXPECT_EQ(now.MolHost.str(), "Records");
    EXPECT_EQ(now.LibSer.str(), "LIBSRV");
    EXPECT_EQ(now.HostID, c.HostID);
    EXPECT_EQ(now.HostPW.str(), "hostpw1");
    EXPECT_EQ(now.Outlook.str(), "PvoEmail");
}

// A Reset All by another instance is not undone by a Save of this one: the Save asks, and on Yes
// stores only what its dialog changed, not the configuration this tool read at its logon.
TEST_F(Tool, ASaveAfterAnotherInstancesResetAllAsksAndStoresOnlyItsChanges) {
    logOnRegistered();
    // A second state and main dialog on the same repository stand for another running instance.
    ToolState other;
    MainDlg otherDialog(other);
    otherDialog.onInitDialog();
    // run() drives dialog_, so for the other instance the answers are set and the command is
    // called separately.
    answer({logon(adminPassword())});
    otherDialog.onCommand(IDM_LOGON);
    ASSERT_EQ(other.registered, 1);
    answer({box("", "Yes")});
    otherDialog.onCommand(IDC_RESET_BUTTON);
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
    OxbycfgInfo_t c;
    // Makes sure the reset took the item away; without that the next save would have nothing to
    // ask about.
    ASSERT_FALSE(stored(c));

    // Only the host name changes, so anything else found in the repository later must come from
    // somewhere other than this dialog's changes.
    const std::string changed = R"({"dialog": "RegistrationDlg", "set": {"1011": "Changed"}, "press": "Save"})";
    answer(
        {changed, box("Reset All in another instance", "No"), R"({"dialog": "RegistrationDlg", "press": "Cancel"})"});
    {
        RegistrationDlg d(state_, dialog_.get());
        EXPECT_EQ(d.runModal(), 0) << pvo::ui::unattended::failure();
    }
    // A No must not bring the item back in any form.
    EXPECT_FALSE(stored(c));

    run(IDC_SERVER_BUTTON, {changed, box("Store what you changed in this dialog", "Yes")});
    ASSERT_TRUE(stored(c));
    EXPECT_EQ(c.MolHost.str(), "Changed");
    EXPECT_EQ(c.LibSer.str(), "LIBSRV");  // as the reset keeps it
    // This tool's own record still had host id 1 and its password from the logon. Finding 0 and
    // empty values here shows that they were not written back.
    EXPECT_EQ(c.HostID, 0);
    EXPECT_EQ(c.HostPW.str(), "");
    EXPECT_EQ(c.Outlook.str(), "");
}

// A key file that cannot be used (missing, empty, cut) is said as such at the logon, not as a
// configuration sealed with another key file; a changed key file is that.
TEST_F(Tool, AKeyFileThatCannotBeUsedIsSaidAsSuch) {
    store(goodConfig());
    const std::string sealing = std::getenv("PVO_KEY_FILE");
    const std::string empty = home_.file("empty.key"), cut = home_.file("cut.key"), other = home_.file("other.key");
    testsupport::writeFile(empty, "");
    // Half a key: 16 of the 32 bytes that the message asks for.
    testsupport::writeFile(cut, testsupport::readFile(sealing).substr(0, 16));
    ASSERT_TRUE(pvocrypto::createKeyFile(other));
    struct Case {
        std::string keyFile, says;
    };
    // Three key files that cannot be used at all, each with its own reason, and one good key that
    // is merely the wrong one. The last must give the other message, so the two situations stay
    // distinct.
    for (const Case& c : {Case{home_.file("missing.key"),
                               "The key file cannot be used (cannot open key file " + home_.file("missing.key")},
                          Case{empty, "The key file cannot be used (key file " + empty + " is not a 32-byte key)"},
                          Case{cut, "The key file cannot be used (key file " + cut + " is not a 32-byte key)"},
                          Case{other, "The configuration was sealed with another key file: " + other +
                                          " cannot open it (or its seal is damaged)."}}) {
        SCOPED_TRACE(c.keyFile);
        // The cache could otherwise supply the configuration without any use of the key file.
        kintrel::cfgInfoCache().Reset();
        ::setenv("PVO_KEY_FILE", c.keyFile.c_str(), 1);
        run(IDM_LOGON, {logon(adminPassword()), box(c.says)});
        EXPECT_EQ(state_.loggedOn, 1);
        EXPECT_EQ(state_.registered, 0);
        answer({});
        // Logs off so that the next case starts with Logon enabled. No dialog is expected, hence
        // the empty answers.
        dialog_->onCommand(IDM_LOGOFF);
    }
    ::setenv("PVO_KEY_FILE", sealing.c_str(), 1);
}

// A full repository disk is said as such, with the store file, at the logon and at a Save: not as
// a server that cannot be reached, nor as a configuration that cannot be stored.
TEST_F(Tool, AFullRepositoryDiskIsSaidAsSuchAtTheLogonAndAtASave) {
    // A disk of 8 MiB (8 << 20 bytes), small enough to be filled. Where it cannot be set up, the
    // test is skipped with the reason.
    testsupport::SmallDisk disk(8 << 20);
    if (!disk.ok()) GTEST_SKIP() << disk.why();
    store(goodConfig());
    // Gives the path of the store file, which both the message and the trace must name.
    const std::string storeFile = disk.takeStore("SRVA");
    const std::string full = "The repository's disk is full: " + storeFile + " cannot grow.";
    disk.fill();
    const testsupport::TraceLog log;
    run(IDM_LOGON, {logon(adminPassword()), box(full)});
    // Unlike a configuration that cannot be read, a full disk stops the logon itself.
    EXPECT_EQ(state_.loggedOn, 0);
    EXPECT_NE(log.text().find("the repository's disk is full: " + storeFile), std::string::npos) << log.text();

    disk.empty();
    run(IDM_LOGON, {logon(adminPassword())});
    ASSERT_EQ(state_.registered, 1);
    // Filled again after a logon that worked, so that this time the Save is what meets the full
    // disk.
    disk.fill();
    // The dialog stays open after the message, so a third answer has to cancel it.
    run(IDC_SERVER_BUTTON, {R"({"dialog": "RegistrationDlg", "set": {"1011": "Changed"}, "press": "Save"})", box(full),
                            R"({"dialog": "RegistrationDlg", "press": "Cancel"})"});
    disk.empty();
    OxbycfgInfo_t c;
    ASSERT_TRUE(stored(c));
    EXPECT_EQ(c.MolHost.str(), goodConfig().MolHost.str());
}

// A records-server password holding a character a request cannot carry is said as that, and
// never sent: the server did not refuse it.
TEST_F(Tool, APasswordARequestCannotCarryIsSaidAndNotSent) {
    logOnRegistered();
    // The logon already sent one login request; with the log cleared, whatever is found below
    // comes from this Save.
    engine_->clearLog();
    run(IDC_SERVER_BUTTON,
        {R"({"dialog": "RegistrationDlg", "set": {"1014": "admin\u001bpw"}, "press": "Save"})",
         box("The administrator password holds a character U+001B, which a request to the records server cannot "
             "carry; it was not sent."),
         R"({"dialog": "RegistrationDlg", "press": "Cancel"})"});
    EXPECT_TRUE(engine_->requests("integrationLogin").empty());
}

// Two instances of the tool: the second, which read earlier, keeps what the first stored meanwhile.
TEST_F(Tool, ASaveStoresOnlyWhatItsDialogChanged) {
    logOnRegistered();
    ToolState other;
    MainDlg otherDialog(other);
    otherDialog.onInitDialog();
    answer({logon(adminPassword())});
    // The second instance logs on before the first one saves, so from here on its record of the
    // host password is out of date.
    otherDialog.onCommand(IDM_LOGON);
    ASSERT_EQ(other.registered, 1);

    run(IDC_HOSTAPP_BUTTON, {R"({"dialog": "HostAppDlg", "set": {"1021": "newhostpw"}, "press": "Save"})"});
    answer({R"({"dialog": "RegistrationDlg", "set": {"1011": "Changed"}, "press": "Save"})"});
    otherDialog.onCommand(IDC_SERVER_BUTTON);
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
    OxbycfgInfo_t c;
    ASSERT_TRUE(stored(c));
    // The registration changed the host name alone. The host password that the first instance
    // stored in between must not be overwritten by the old one in the second instance's record.
    EXPECT_EQ(c.MolHost.str(), "Changed");
    EXPECT_EQ(c.HostPW.str(), "newhostpw");
    // A successful save also brings the saving tool's record up to date with what is now stored,
    // including the other instance's change.
    EXPECT_EQ(other.cfgInfo.HostPW.str(), "newhostpw");

    // Fields the first never touched stay as the second stored them.
    answer({R"({"dialog": "QzInfoDlg", "press": "Save"})"});
    // Now the first instance is the one with the older record: it does not know the new host name,
    // and saving its dialog must not put the old name back.
    QzInfoDlg d(state_, dialog_.get());
    EXPECT_EQ(d.runModal(), 1) << pvo::ui::unattended::failure();
    ASSERT_TRUE(stored(c));
    EXPECT_EQ(c.MolHost.str(), "Changed");
}

// The item types could not be listed: Save keeps the configured one rather than storing none.
TEST_F(Tool, SavingAfterAListingErrorKeepsTheConfiguredItemType) {
    logOnRegistered();
    OxbycfgInfo_t before;
    ASSERT_TRUE(stored(before));
    // Without a configured item type the comparison at the end would hold even if Save had stored
    // an empty one.
    ASSERT_FALSE(before.Outlook.str().empty());
    RzFaultHook::arm("listEntities", 7001);
    // The listing runs while the dialog is being set up, so the error box comes before the
    // dialog's own answer.
    answer({box("The repository reported an error.\nName: "), R"({"dialog": "QzInfoDlg", "press": "Save"})"});
    QzInfoDlg d(state_, dialog_.get());
    EXPECT_EQ(d.runModal(), 1) << pvo::ui::unattended::failure();
    OxbycfgInfo_t now;
    ASSERT_TRUE(stored(now));
    // Nothing is selected after the failed listing, and onSave then leaves edited equal to shown.
    EXPECT_EQ(now.Outlook.str(), before.Outlook.str());
    EXPECT_EQ(state_.cfgInfo.Outlook.str(), before.Outlook.str());
}

TEST_F(Tool, TheFiveDefinitionsAreReadAndWritten) {
    logOnRegistered();
    answer({R"({"dialog": "DefinitionsDlg", "press": "Cancel"})"});
    {
        DefinitionsDlg d(state_, dialog_.get());
        EXPECT_EQ(d.runModal(), 0);
        std::vector<std::string> shown;
        // Relies on the five control ids being consecutive, in the order in which the values are
        // compared.
        for (int id = IDC_DEF_DOCUMENT; id <= IDC_DEF_VERSIONS; ++id)
            shown.push_back(pvo::ui::findControl<QLineEdit>(&d, id)->text().toStdString());
        EXPECT_EQ(shown, (std::vector<std::string>{"20", "21", "9", "7",
                                                   "8"}));  // document, e-mail, cross-reference, supersedes, versions
    }
    run(IDC_DEFINITIONS_BUTTON,
        {R"({"dialog": "DefinitionsDlg", "set": {"1015": "120", "1016": "121", "1017": "109", "1018": "107", "1019": ""}, "press": "Save"})"});
    EXPECT_EQ(status(), " Records Definitions: Done.");
    EXPECT_EQ(engineValue("QzDocumentID"), "120");
    EXPECT_EQ(engineValue("QzEmailID"), "121");
    EXPECT_EQ(engineValue("QzCrsRefViewID"), "109");
    EXPECT_EQ(engineValue("QzSprsdViewID"), "107");
    EXPECT_EQ(engineValue("QzVersionViewID"), "");
    // The tool's own copy of the definition follows the written value.
    EXPECT_EQ(state_.qzCrsRefViewId.str(), "109");
}

TEST_F(Tool, AFailedWriteStopsTheDefinitionsAndIsReported) {
    logOnRegistered();
    // Only the write of this one key fails; writes of other keys go through.
    engine_->onlyWhenArgument("QzSprsdViewID").injectFault("setEngineConfigValue");
    run(IDC_DEFINITIONS_BUTTON,
        {R"({"dialog": "DefinitionsDlg", "set": {"1015": "1", "1016": "2", "1017": "3", "1018": "4", "1019": "5"}, "press": "Save"})",
         box("could not all be written")});
    EXPECT_EQ(status(), " Records Definitions: Failed.");
    EXPECT_EQ(engineValue("QzDocumentID"), "1");
    EXPECT_EQ(engineValue("QzEmailID"), "2");
    // The writing stops at the first failure. Document and e-mail were written before it; the
    // supersedes view keeps its 7, and the cross-reference and version views, which had not been
    // reached, keep 9 and 8 in spite of the typed 3 and 5.
    EXPECT_EQ(engineValue("QzSprsdViewID"), "7");
    EXPECT_EQ(engineValue("QzCrsRefViewID"), "9");
    EXPECT_EQ(engineValue("QzVersionViewID"), "8");
}

TEST_F(Tool, ADefinitionThatCouldNotBeReadIsWrittenOnlyWhenFilledIn) {
    logOnRegistered();
    // Two definitions cannot be read when the dialog opens. One box is then filled in and the
    // other left empty, so both outcomes are covered by a single Save.
    engine_->onlyWhenArgument("QzEmailID").injectFault("getEngineConfigValue", 1);
    engine_->onlyWhenArgument("QzVersionViewID").injectFault("getEngineConfigValue", 1);
    run(IDC_DEFINITIONS_BUTTON, {R"({"dialog": "DefinitionsDlg", "set": {"1019": "18"}, "press": "Save"})"});
    EXPECT_EQ(status(), " Records Definitions: Done.");
    EXPECT_EQ(engineValue("QzEmailID"), "21");  // its box stayed empty: kept on the server
    // Typed by the administrator, so it is written although its old value was never shown.
    EXPECT_EQ(engineValue("QzVersionViewID"), "18");
    EXPECT_EQ(engineValue("QzDocumentID"), "20");
}

TEST_F(Tool, ANewHostIdIsLookedUpAndMovesTheAdministratorsPasswordEntry) {
    testsupport::writeFile(hostsFile(), "");
    logOnRegistered();  // writes the entry LIBSRV|1
    // "0002" is taken as the number 2, and the host name is not typed but comes from the records
    // server.
    run(IDC_HOSTAPP_BUTTON,
        {R"({"dialog": "HostAppDlg", "set": {"1020": "0002", "1021": "hostpw2"}, "press": "Save"})"});
    EXPECT_EQ(status(), " Host Application: Done.");
    OxbycfgInfo_t c;
    ASSERT_TRUE(stored(c));
    EXPECT_EQ(c.LibSer.str(), "LIBSRV2");  // the records server's name of host 2
    EXPECT_EQ(c.HostID, 2);
    EXPECT_EQ(c.HostPW.str(), "hostpw2");
    PvoAdmPwdMgr m(accessPhrase());
    ASSERT_TRUE(m.isManagerValid());
    // Exactly one entry: the one for host 1 was replaced, not joined by a second.
    EXPECT_EQ(m.count(), 1);
    const PvoPwdEntry* e = nullptr;
    ASSERT_EQ(m.getEntryByHostID(2, e), 0);
    EXPECT_EQ(e->hostName, "LIBSRV2");
    EXPECT_EQ(e->password, adminPassword());
}

TEST_F(Tool, AnUnknownHostIdIsRefusedAndTheLastAcceptedOneComesBack) {
    testsupport::writeFile(hostsFile(), "");
    logOnRegistered();
    // The file's bytes are compared, not its entries, so even a rewrite with the same content
    // could be noticed.
    const std::string before = testsupport::readFile(hostsFile());
    answer(
        {R"({"dialog": "HostAppDlg", "set": {"1020": "12345"}, "press": "Save"})", box("knows no host application")});
    HostAppDlg d(state_, dialog_.get());
    // The Save goes on after the message with the id that was put back, so the dialog ends with 1
    // although the typed id was refused.
    EXPECT_EQ(d.runModal(), 1) << pvo::ui::unattended::failure();
    // Only four digits go into the box; 1234 is unknown, so the configured id is back.
    EXPECT_EQ(pvo::ui::findControl<QLineEdit>(&d, IDC_HOST_ID)->text(), "1");
    EXPECT_EQ(pvo::ui::findControl<QLineEdit>(&d, IDC_HOST_NAME)->text(), "LIBSRV");
    EXPECT_EQ(testsupport::readFile(hostsFile()), before);  // the same id: the file is left alone
}

// An ended session is no unknown id: the failure is shown as what it is, and nothing is stored.
TEST_F(Tool, AHostIdThatCouldNotBeAskedForIsNotCalledUnknown) {
    logOnRegistered();
    // The tool still holds its session object, but the server no longer accepts it, so the
    // question about host 2 gets an error and not an answer.
    engine_->expireSessions();
    answer({R"({"dialog": "HostAppDlg", "set": {"1020": "2"}, "press": "Save"})",
            box("could not be asked for the host application")});
    HostAppDlg d(state_, dialog_.get());
    EXPECT_EQ(d.runModal(), 1) << pvo::ui::unattended::failure();
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
    // The last accepted id is back in the box, just as after an unknown id; the two cases differ
    // in their message.
    EXPECT_EQ(pvo::ui::findControl<QLineEdit>(&d, IDC_HOST_ID)->text(), "1");
    OxbycfgInfo_t c;
    ASSERT_TRUE(stored(c));
    EXPECT_EQ(c.HostID, 1);
}

TEST_F(Tool, SavingANewIdWithoutLeavingItsBoxLooksItUpFirst) {
    logOnRegistered();
    ::unsetenv("PVO_UI_ANSWERS");  // typed and saved at once, as with Enter: no focus loss
    // Must live as long as the modal run below, in which the test presses the controls itself and
    // no prepared answers are used.
    pvo::ui::AnsweredInProcess pressedHere;
    HostAppDlg d(state_, dialog_.get());
    // The timer fires once runModal has started its event loop. With the dialog as its context the
    // call is dropped should the dialog be gone by then.
    QTimer::singleShot(0, &d, [&d] {
        // Setting the text moves no focus, so the lookup that normally follows leaving the box has
        // not happened when Save is clicked; Save has to do it.
        pvo::ui::findControl<QLineEdit>(&d, IDC_HOST_ID)->setText("2");
        pvo::ui::findControl<QPushButton>(&d, pvo::ui::IDOK)->click();
    });
    EXPECT_EQ(d.runModal(), 1);
    EXPECT_EQ(state_.cfgInfo.HostID, 2);
    EXPECT_EQ(state_.cfgInfo.LibSer.str(), "LIBSRV2");
}

TEST_F(Tool, AnEmptyHostIdIsSavedAsZeroWithoutTouchingThePasswordFile) {
    testsupport::writeFile(hostsFile(), "");
    logOnRegistered();
    // Taken after the logon, so it already includes the entry for host 1 that must survive.
    const std::string before = testsupport::readFile(hostsFile());
    ::unsetenv("PVO_UI_ANSWERS");
    pvo::ui::AnsweredInProcess pressedHere;
    HostAppDlg d(state_, dialog_.get());
    QTimer::singleShot(0, &d, [&d] {
        pvo::ui::findControl<QLineEdit>(&d, IDC_HOST_ID)->clear();
        pvo::ui::findControl<QPushButton>(&d, pvo::ui::IDOK)->click();
    });
    EXPECT_EQ(d.runModal(), 1);
    OxbycfgInfo_t c;
    ASSERT_TRUE(stored(c));
    // An empty box means id 0, which is no host to look up or to move the password entry to.
    EXPECT_EQ(c.HostID, 0);
    EXPECT_EQ(testsupport::readFile(hostsFile()), before);
}

// A password file that is there but cannot be changed says so and why, at the logon and at a
// save: one that another program keeps locked, one whose new content cannot be written.
TEST_F(Tool, APasswordFileThatCannotBeChangedSaysWhy) {
    testsupport::writeFile(hostsFile(), "");
    // No waiting for a locked file, so the case with the lock fails at once and not after the
    // default ten seconds.
    pvo::registry::Key("PVO Records/Rastel").setInt("Settings", "PasswordFileLockWaitMs", 0);
    store(goodConfig());
    const std::string notWritten =
        "The administrator password of host LIBSRV was not written to the password file " + hostsFile() + ": ";
    // Taken before any case runs, so that the second one can put the process's real limit back.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Shared by the lambdas of the first case: arrange opens and locks the file, restore closes
    // the descriptor and thereby releases the lock.
    int holder = -1;
    struct Case {
        const char* what;
        std::function<void()> arrange, restore;
        std::string why;
    };
    const Case cases[] = {
        {"locked by another program",
         [&] {
             holder = ::open(hostsFile().c_str(), O_RDONLY | O_CLOEXEC);
             // A flock lock belongs to the open file, not to the process, so this one stands in
             // the way of the manager although both are in the same program.
             ASSERT_EQ(::flock(holder, LOCK_EX), 0);
         },
         [&] { ::close(holder); }, "another program keeps it locked"},
        {"no room for its new content",
         [] {
             ::signal(SIGXFSZ, SIG_IGN);
             // New files may grow to 16 bytes, too few for the sealed content. With SIGXFSZ
             // ignored a write beyond that fails with "File too large"; otherwise the signal would
             // end the test program.
             rlimit small{16, RLIM_INFINITY};
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         [&saved] { ::setrlimit(RLIMIT_FSIZE, &saved); }, "the new file cannot be written: File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The answers are prepared before arrange, and restore follows the command directly, so
        // that nothing but the command runs under the lock or the size limit. That is why run() is
        // not used here.
        answer({logon(adminPassword()), box(notWritten + c.why)});
        c.arrange();
        dialog_->onCommand(IDM_LOGON);
        c.restore();
        EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
        EXPECT_EQ(pvo::ui::unattended::transcript().size(), 2u);
        EXPECT_EQ(state_.loggedOn, 1);
        // Still the empty file from the start: a failed write leaves the old content in place.
        EXPECT_EQ(testsupport::readFile(hostsFile()), "");
        // Logs off so that the next case can log on again.
        run(IDM_LOGOFF, {});
    }
    // A save of a new host id: the configuration is stored, the entry is not, and the tool says so.
    run(IDM_LOGON, {logon(adminPassword())});
    cases[0].arrange();
    run(IDC_HOSTAPP_BUTTON, {R"({"dialog": "HostAppDlg", "set": {"1020": "2"}, "press": "Save"})",
                             box("The administrator password of host LIBSRV2 was not written to the password file " +
                                 hostsFile() + ": another program keeps it locked")});
    cases[0].restore();
    EXPECT_EQ(state_.cfgInfo.HostID, 2);
    // Possible only after restore has released the lock. The configuration already names host 2,
    // but the file has no entry for it.
    PvoAdmPwdMgr m(accessPhrase());
    const PvoPwdEntry* e = nullptr;
    EXPECT_NE(m.getEntryByHostID(2, e), 0);
}

TEST_F(Tool, AnIdThePasswordFileGivesAnotherHostKeepsTheOldEntryAndSays) {
    testsupport::writeFile(hostsFile(), "");
    logOnRegistered();
    {
        // The block ends the manager, and with it the lock, before the tool needs the file.
        PvoAdmPwdMgr m(accessPhrase());
        ASSERT_EQ(m.addEntry("ELSEWHERE", 2, "their-password"), 0);
    }
    // addEntry refuses an id that another host name already has, so the tool cannot move its entry
    // from 1 to 2 and says so.
    run(IDC_HOSTAPP_BUTTON,
        {R"({"dialog": "HostAppDlg", "set": {"1020": "2"}, "press": "Save"})", box("another host")});
    EXPECT_EQ(state_.cfgInfo.HostID, 2);  // the configuration follows the records server
    PvoAdmPwdMgr m(accessPhrase());
    const PvoPwdEntry* e = nullptr;
    // The old entry must not be removed before the new one is in: otherwise the administrator's
    // password would be in the file under neither id.
    ASSERT_EQ(m.getEntryByHostID(1, e), 0);
    EXPECT_EQ(e->hostName, "LIBSRV");
    ASSERT_EQ(m.getEntryByHostID(2, e), 0);
    EXPECT_EQ(e->hostName, "ELSEWHERE");
}

// A host name the password file cannot keep: the administrator's old entry stays, as it does
// when another host holds the new id.
TEST_F(Tool, AHostNameThePasswordFileCannotKeepLeavesTheOldEntry) {
    testsupport::writeFile(hostsFile(), "");
    logOnRegistered();
    // One name for each of the characters that entryTextProblem names: a blank, a comma and a "|".
    for (const char* name : {"LIB SRV2", "LIB,SRV2", "LIB|SRV2"}) {
        SCOPED_TRACE(name);
        // Renames host 2 in the engine, so the lookup brings back a name that the password file
        // cannot hold.
        engine_->query(std::string("UPDATE host SET name='") + name + "' WHERE id=2");
        run(IDC_HOSTAPP_BUTTON,
            {R"({"dialog": "HostAppDlg", "set": {"1020": "2"}, "press": "Save"})", box("a comma, a blank")});
        EXPECT_EQ(state_.cfgInfo.HostID, 2);
        {
            // In a block of its own so that the lock is released before the next dialog writes to
            // the file.
            PvoAdmPwdMgr m(accessPhrase());
            ASSERT_TRUE(m.isManagerValid());
            EXPECT_EQ(m.count(), 1);
            const PvoPwdEntry* e = nullptr;
            ASSERT_EQ(m.getEntryByHostID(1, e), 0);
            EXPECT_EQ(e->hostName, "LIBSRV");
        }
        // Returns to host 1, whose name the file accepts, so no box is expected and the next name
        // is again tested with a change from 1 to 2.
        run(IDC_HOSTAPP_BUTTON, {R"({"dialog": "HostAppDlg", "set": {"1020": "1"}, "press": "Save"})"});
        ASSERT_EQ(state_.cfgInfo.HostID, 1);
    }
}

TEST_F(Tool, ALogonPasswordThePasswordFileCannotKeepIsNamedInAMessage) {
    testsupport::writeFile(hostsFile(), "");
    store(goodConfig());
    // The repository takes a password with a blank; the password file cannot.
    ASSERT_EQ(testsupport::runProcess(
                  {testsupport::programPath("repoadmin"), "set-password", "SRVA", "pvoadmin", "--iterations", "1000"},
                  {repo_.env(), "", "with blank\n"})
                  .exitCode,
              0);
    run(IDM_LOGON, {logon("with blank"), box("a comma, a blank")});
    EXPECT_EQ(state_.loggedOn, 1);
    // The refused entry leaves the file as empty as it was.
    EXPECT_EQ(testsupport::readFile(hostsFile()), "");
    OxbycfgInfo_t c;
    // stored() cannot be used here, because it connects with the password that was just replaced.
    RzDatastoreJop admin;
    admin.connect("SRVA", "pvoadmin", "with blank", "");
    ASSERT_EQ(GetOxbycfgInfo(&admin, c), 0);
    EXPECT_EQ(c.PvoPwd.str(), "with blank");
}

TEST_F(Tool, TheRepositoryDialogOffersDeclarableDocumentTypesAndFindsTheStoredOneByItsStart) {
    OxbycfgInfo_t c = goodConfig();
    // Differs from the real name in length and letter case, and must still select "PvoEmail".
    c.Outlook = "pvoe";
    store(c);
    run(IDM_LOGON, {logon(adminPassword())});
    answer({R"({"dialog": "QzInfoDlg", "press": "Save"})"});
    QzInfoDlg d(state_, dialog_.get());
    EXPECT_EQ(d.runModal(), 1) << pvo::ui::unattended::failure();
    auto* list = pvo::ui::findControl<QComboBox>(&d, IDC_ITEMTYPE);
    std::vector<std::string> offered;
    for (int i = 0; i < list->count(); ++i) offered.push_back(list->itemText(i).toStdString());
    // Only document types that can be declared are offered; an item type failing either test would
    // show up here as an extra entry.
    EXPECT_EQ(offered, (std::vector<std::string>{"PvoDocument", "PvoEmail", "PvoGrouped", "PvoGwDoc"}));
    EXPECT_EQ(pvo::ui::findControl<QLineEdit>(&d, IDC_HOST_NAME)->text(), "SRVA");
    OxbycfgInfo_t now;
    ASSERT_TRUE(stored(now));
    // Save wrote the full name of the selected entry in place of the stored beginning.
    EXPECT_EQ(now.Outlook.str(), "PvoEmail");
}

TEST_F(Tool, ARepositoryErrorWhileListingIsReportedLineByLine) {
    logOnRegistered();
    RzFaultHook::arm("listEntities", 7001);
    answer({box("The repository reported an error.\nName: "), R"({"dialog": "QzInfoDlg", "press": "Cancel"})"});
    const testsupport::TraceLog log;
    QzInfoDlg d(state_, dialog_.get());
    EXPECT_EQ(d.runModal(), 0) << pvo::ui::unattended::failure();
    // The error empties the list, so nothing that was read before it is offered.
    EXPECT_EQ(pvo::ui::findControl<QComboBox>(&d, IDC_ITEMTYPE)->count(), 0);
    const std::string trace = log.text();
    // Each line of exceptionReport is looked for by its label: the id, a message text and the
    // three parts of a location. Finding the id as 7001 shows that the report is about the armed
    // error.
    for (const char* line : {"Error id: 7001", "Message: ", "File: ", "Function: ", "Line: "})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

TEST_F(Tool, ResetAnsweredNoChangesNothing) {
    logOnRegistered();
    // The No must stop the reset before its first deletion; the definition checked below would be
    // among the first things to go.
    run(IDC_RESET_BUTTON, {box("Remove the whole configuration", "No")});
    EXPECT_EQ(status(), " Logged on to the repository.");
    EXPECT_EQ(enabled(), "1111101");
    EXPECT_EQ(engineValue("QzDocumentID"), "20");
}

TEST_F(Tool, ResetRemovesTheDefinitionsAndTheItemEvenWhenOneDeletionFails) {
    logOnRegistered();
    // One of the five deletions fails, to show that the others and the removal of the item are
    // still carried out.
    engine_->onlyWhenArgument("QzDocumentID").injectFault("deleteEngineConfigValue");
    run(IDC_RESET_BUTTON, {box("", "Yes"), box("could not be removed completely")});
    EXPECT_EQ(status(), " Reset All Configurations: Failed.");
    // Back to a logon without registration, even though the reset was incomplete.
    EXPECT_EQ(enabled(), "1000001");
    EXPECT_EQ(state_.registered, 0);
    EXPECT_EQ(engineValue("QzDocumentID"), "20");
    for (const char* key : {"QzEmailID", "QzSprsdViewID", "QzCrsRefViewID", "QzVersionViewID"})
        EXPECT_EQ(engineValue(key), "<none>") << key;
    OxbycfgInfo_t c;
    EXPECT_FALSE(stored(c));
    EXPECT_EQ(state_.cfgInfo.LibSer.str(), "LIBSRV");  // kept for the next registration
    EXPECT_EQ(state_.cfgInfo.MolSURL.str(), "");
    // The session outlives the reset; without it the definition that is left could not be deleted
    // by the second attempt.
    EXPECT_TRUE(state_.qvrConn);

    // The second reset reports failure twice, since most of what it should remove is already gone,
    // yet it does delete the definition that was left over.
    run(IDC_RESET_BUTTON,
        {box("", "Yes"), box("could not be removed completely"), box("could not be removed completely")});
    EXPECT_EQ(engineValue("QzDocumentID"), "<none>");
}

TEST_F(Tool, LogoffEndsTheSessionAndEmptiesTheState) {
    logOnRegistered();
    // No answers, so a question or message at logoff would make the test fail.
    run(IDM_LOGOFF, {});
    EXPECT_EQ(status(), " Logged off from the repository.");
    EXPECT_EQ(enabled(), "0000010");
    EXPECT_EQ(engine_->openSessions(), 0);
    EXPECT_FALSE(state_.qvrConn);
    EXPECT_EQ(state_.qzPassword, "");
    EXPECT_EQ(state_.qzServer, "");
    EXPECT_EQ(state_.cfgInfo.MolSURL.str(), "");
    EXPECT_EQ(state_.cfgInfo.PvoPwd.str(), adminPassword());
    EXPECT_FALSE(state_.datastore->isConnected());
}

TEST_F(Tool, AFailedLogoffStaysLoggedOn) {
    logOnRegistered();
    // The repository refuses to disconnect, and the tool must then behave as if the logoff had not
    // been asked for.
    RzFaultHook::arm("disconnect", 7001);
    run(IDM_LOGOFF, {box("cannot be logged off")});
    EXPECT_EQ(status(), " You cannot be logged off from the repository.");
    EXPECT_EQ(enabled(), "1111101");
    EXPECT_EQ(state_.loggedOn, 1);
    // The password is kept too, since the state is emptied only when the logoff worked.
    EXPECT_EQ(state_.qzPassword, adminPassword());
}

TEST_F(Tool, ClosingLogsOffAndEndsTheRecordsServerSession) {
    logOnRegistered();
    dialog_->onClose();
    // Closing does the work of a logoff by itself; no logoff command was given before it.
    EXPECT_FALSE(state_.datastore->isConnected());
    EXPECT_EQ(state_.qzPassword, "");
    EXPECT_EQ(engine_->openSessions(), 0);
}

TEST_F(Tool, NoPasswordReachesTheTrace) {
    testsupport::writeFile(hostsFile(), "");
    // In place before the logon, so the steps that handle passwords all fall within the trace
    // examined below.
    const testsupport::TraceLog log;
    logOnRegistered();
    run(IDC_SERVER_BUTTON, {R"({"dialog": "RegistrationDlg", "set": {"1014": "adminpw"}, "press": "Save"})"});
    run(IDC_HOSTAPP_BUTTON, {R"({"dialog": "HostAppDlg", "set": {"1020": "2", "1021": "hostpw2"}, "press": "Save"})"});
    run(IDM_LOGOFF, {});
    const std::string trace = log.text();
    // Proves that the trace was really written. On an empty one the searches for passwords below
    // would succeed without showing anything.
    EXPECT_NE(trace.find("RegistrationDlgProc"), std::string::npos);
    for (const std::string& secret :
         {std::string("adminpw"), adminPassword(), std::string("hostpw1"), std::string("hostpw2")})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
}

// Needs neither the fixture nor a repository: an engine and a bare ToolState are enough to call
// the two connection functions directly.
TEST(Connection, AliasesFollowTheServersListWhateverItsSpelling) {
    testsupport::RecordsEngine engine;
    ToolState state;
    struct Case {
        const char* answer;
        std::vector<std::string> aliases;
    };
    // An empty list, a list in other letter case with one nameless row, and text that is no XML.
    // All three return 0, and the nameless row keeps its place as an empty string.
    for (const Case& c :
         {Case{"<List/>", {}}, Case{"<LIST><Item JNDIName=\"A\"/><Item/></LIST>", {"A", ""}}, Case{"not xml", {}}}) {
        SCOPED_TRACE(c.answer);
        engine.injectResult("getDataSourceList", c.answer);
        Qvrinterfaces session(engine.baseUrl());
        // An old entry is put in so that an empty result shows the list was cleared and not merely
        // left unset.
        state.dbAliases = {"old"};
        EXPECT_EQ(GetQvrDBAliases(state, &session), 0);
        EXPECT_EQ(state.dbAliases, c.aliases);
    }
    engine.injectFault("getDataSourceList");
    Qvrinterfaces session(engine.baseUrl());
    // A request that fails is the case that returns -1, unlike an answer that cannot be parsed.
    EXPECT_EQ(GetQvrDBAliases(state, &session), -1);
    // An address and no database: a session, not logged in, and no alias question.
    engine.clearLog();
    SessionPtr bare = GetQvrConnection(state, engine.baseUrl(), "", "adminpw");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->IsLoggedIn());
    // With no database to look for, the function returns before it asks for the aliases, and the
    // password it was given goes unused.
    EXPECT_TRUE(engine.requests("getDataSourceList").empty());
    SessionPtr noPassword = GetQvrConnection(state, engine.baseUrl(), "QMTDB", "");
    ASSERT_TRUE(noPassword);
    EXPECT_FALSE(noPassword->IsLoggedIn());
    EXPECT_TRUE(engine.requests("integrationLogin").empty());
    // An empty address gives no session, whatever the other arguments are, and it does not throw.
    EXPECT_FALSE(GetQvrConnection(state, "", "QMTDB", "adminpw"));
}
