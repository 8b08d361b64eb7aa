/*
 * Runs logon, logoff, engine values, cross references, audit entries, removals, permission lists
 * and the links summary against one records engine shared by the suite. Before each test the
 * engine goes back to its seed and the configuration item is written with the engine's address,
 * because a logon finds its server through the repository. A test then opens a session over a
 * repository connection, calls the utilities and compares return codes with the requests the
 * engine logged and with the rows and sessions left in it. Indexes such as at(0) count requests
 * since the last reset or clearLog, so an extra call placed ahead of them shifts what they select.
 */
#include "repository/pvosession.h"

#include <gtest/gtest.h>
#include <memory>

#include "records/qvrinterfaces.h"
#include "repository/oxbyperm.h"
#include "repository/oxbyrecords.h"
#include "repository/tests/kintreltest.h"
#include "platform/ui/unattended.h"
#include "platform/win32/debugout.h"
#include "platform/yarrow/yarrow.h"
#include "testsupport/tracelog.h"

using kintreltest::connect;

// One engine for the suite, back to its seed before each test.
class SessionTest : public kintreltest::EngineTest {
protected:
    // The engine outlives a test but the fixture's repository does not, so the engine is reset and
    // the configuration stored again each time. A fatal failure inside configure() makes
    // googletest skip the test body.
    void SetUp() override {
        engine_->reset();
        config_ = kintreltest::engineConfig(engine_->baseUrl());
        configure(config_);
    }
    // Everything a test leaves open is ended here, so the session count tells what leaked.
    void TearDown() override {
        // A test that logged off itself, or never got a session, leaves pQvr null, and logging off
        // an empty holder returns -1.
        if (session_.pQvr) Oxbylogoff(session_);
    }

    // The repository connection ends when this helper returns while session_ stays in use, so a
    // session must not depend on the connection it was opened with. A failed ASSERT leaves just
    // this helper; the calling test runs on.
    void logon(const char* user) {
        auto ds = connect(user);
        ASSERT_EQ(Oxbylogon(ds.get(), session_), 0);
    }

    // Kept as a member so that a test can change one field and store the whole item again with
    // configure().
    OxbycfgInfo_t config_;
    Pvosession session_;
};

TEST_F(SessionTest, UserLogsInUnderTheIntegrationNameWithTheRepositoryGroups) {
    logon("JOE");
    // Parameters are checked by position: 0 is the integration name, built from LibSer, the
    // separator ::@%@:: and the user; 3 is the database; 4 is the group list, whose ids carry the
    // same prefix.
    auto login = engine_->requests("integrationHostLogin").at(0);
    EXPECT_EQ(login.params.at(0).value, "LIBSRV::@%@::JOE");
    EXPECT_EQ(login.params.at(1).value, "1");
    EXPECT_EQ(login.params.at(3).value, "QMTDB");
    EXPECT_EQ(login.params.at(4).value,
              "<List><Item XtGrpID=\"LIBSRV::@%@::G1\"/><Item XtGrpID=\"LIBSRV::@%@::G2\"/></List>");
    EXPECT_TRUE(session_.pQvr->IsLoggedIn());
    EXPECT_EQ(Oxbylogoff(session_), 0);
    EXPECT_EQ(session_.pQvr, nullptr);
    EXPECT_EQ(engine_->openSessions(), 0);
    // The first logoff set pQvr to null, so a second one finds nothing to end and reports -1
    // instead of succeeding twice.
    EXPECT_EQ(Oxbylogoff(session_), -1);
}

TEST_F(SessionTest, GroupListsAreEscapedAndMayBeEmpty) {
    logon("ANN");
    // A user without groups still sends a List element, just with no items in it.
    EXPECT_EQ(engine_->requests("integrationHostLogin").at(0).params.at(4).value, "<List></List>");
    std::string groups[] = {"A&B", "<x>", "q\"t"};
    // Group names end up inside double-quoted XML attributes, so the ampersand, both angle
    // brackets and the quote must be escaped: A&B becomes A&amp;B.
    EXPECT_EQ(kintrel::groupListXml("S", groups, 3),
              "<List><Item XtGrpID=\"S::@%@::A&amp;B\"/><Item XtGrpID=\"S::@%@::&lt;x&gt;\"/>"
              "<Item XtGrpID=\"S::@%@::q&quot;t\"/></List>");
}

TEST_F(SessionTest, AWrongAdministratorPasswordStillLogsInWithoutGroups) {
    // The groups are read as pvoadmin with the password from the configuration. configure()
    // connects with the test repository's own password, so it can still store the wrong one. The
    // logon then goes on with an empty group list and leaves a trace line.
    config_.PvoPwd = "wrong";
    configure(config_);
    testsupport::TraceLog trace;
    logon("JOE");
    EXPECT_EQ(engine_->requests("integrationHostLogin").at(0).params.at(4).value, "<List></List>");
    EXPECT_NE(trace.text().find("Unable to logon as pvoadmin: "), std::string::npos);
}

TEST_F(SessionTest, LoginFailuresLeaveTheHolderEmpty) {
    config_.HostPW = "bad";
    configure(config_);
    testsupport::TraceLog trace;
    auto ds = connect("JOE");
    EXPECT_EQ(Oxbylogon(ds.get(), session_), -1);
    EXPECT_EQ(session_.pQvr, nullptr);
    EXPECT_NE(trace.text().find("Failed to login Qvr"), std::string::npos);
    // Passwords never reach the trace log.
    for (const char* secret : {"bad", "adminpw", "pvo-admin-secret"})
        EXPECT_EQ(trace.text().find(std::string("=") + secret), std::string::npos);

    auto admin = connect("pvoadmin");
    ASSERT_EQ(CleanOxbycfgInfo(admin.get()), 0);
    // Without the configuration item both kinds of logon return -1, and the null holder and the
    // session count of 0 show that neither leaves a half-opened session.
    EXPECT_EQ(Oxbylogon(ds.get(), session_), -1);
    EXPECT_EQ(OxbyAdminLogon(ds.get(), session_), -1);
    EXPECT_EQ(session_.pQvr, nullptr);
    EXPECT_EQ(engine_->openSessions(), 0);
}

TEST_F(SessionTest, LogoffSucceedsWhenTheServerLogoutFails) {
    auto ds = connect("JOE");
    ASSERT_EQ(OxbyAdminLogon(ds.get(), session_), 0);
    // The holder is emptied and 0 returned even though the server refused the logout, so a return
    // of 0 does not prove that the server ended its session.
    engine_->injectFault("logout");
    EXPECT_EQ(Oxbylogoff(session_), 0);
    EXPECT_EQ(session_.pQvr, nullptr);
}

TEST_F(SessionTest, EngineValuesRoundTrip) {
    auto ds = connect("JOE");
    ASSERT_EQ(OxbyAdminLogon(ds.get(), session_), 0);
    // The struct is filled by position: 21 is read back as QzEmailID, -5 as QzSprsdViewID and 0 as
    // QzVersionViewID. The third request carries -5, so the values are also written in this order,
    // and changing the field order breaks the test.
    OxbycfgInfo2_t values{20, 21, -5, 0, 9};
    ASSERT_EQ(SetOxbycfgInfo2(session_, values), 0);
    EXPECT_EQ(engine_->requests("setEngineConfigValue").at(2).params.at(2).value, "-5");
    OxbycfgInfo2_t read{};
    ASSERT_EQ(GetOxbycfgInfo2(session_, read), 0);
    EXPECT_EQ(read.QzEmailID, 21);
    EXPECT_EQ(read.QzSprsdViewID, -5);
    EXPECT_EQ(read.QzVersionViewID, 0);

    // Stored values are text, and reading takes the leading number: 12abc gives 12, and none gives
    // 0 without an error. A 0 can therefore mean text that is no number as well as a stored zero.
    session_.pQvr->setEngineConfigValue("QzEmailID", 0, "12abc");
    session_.pQvr->setEngineConfigValue("QzDocumentID", 0, "none");
    ASSERT_EQ(GetOxbycfgInfo2(session_, read), 0);
    EXPECT_EQ(read.QzEmailID, 12);
    EXPECT_EQ(read.QzDocumentID, 0);

    // Only what exists is deleted; a missing value stops the reading.
    session_.pQvr->deleteEngineConfigValue("QzEmailID", 0);
    session_.pQvr->deleteEngineConfigValue("QzDocumentID", 0);
    session_.pQvr->deleteEngineConfigValue("QzVersionViewID", 0);
    // The three deletions above were logged under the same request name, so without this the count
    // below would be 5 instead of 2.
    engine_->clearLog();
    ASSERT_EQ(CleanOxbycfgInfo2(session_), 0);
    auto deletes = engine_->requests("deleteEngineConfigValue");
    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(deletes[0].params.at(0).value, "QzSprsdViewID");
    EXPECT_EQ(deletes[1].params.at(0).value, "QzCrsRefViewID");
    EXPECT_EQ(GetOxbycfgInfo2(session_, read), -1);

    // A holder without a session is refused with -1 by all three functions.
    Pvosession empty;
    EXPECT_EQ(GetOxbycfgInfo2(empty, read), -1);
    EXPECT_EQ(SetOxbycfgInfo2(empty, read), -1);
    EXPECT_EQ(CleanOxbycfgInfo2(empty), -1);
}

TEST_F(SessionTest, CrossReferencesGoToTheViewOfTheEngineValue) {
    logon("JOE");
    // The caller passes no view. The 9 beside each target is the engine value QzCrsRefViewID,
    // looked up by the function.
    std::int32_t ids[] = {1001, 1002};
    ASSERT_EQ(OxbyxReference(session_, 1005, 2, ids), 0);
    auto call = engine_->requests("addTarget").at(0);
    EXPECT_EQ(
        call.params.at(1).value,
        "<List>\n<Item FlPlnCmpntID=\"1001\" FlPlnViewID=\"9\"/>\n<Item FlPlnCmpntID=\"1002\" FlPlnViewID=\"9\"/>\n"
        "</List>");
    EXPECT_EQ(OxbyxReference(session_, 1005, 0, ids), -1);

    // Long lists are built whole, never cut at a buffer.
    std::vector<std::int32_t> many(100, 123456);
    // The expected length is 14 characters for the list tags and their line break plus 100 items
    // of 47 each, 4714 in all.
    EXPECT_EQ(kintrel::crossReferenceList(many.data(), 100, 12).size(),
              std::string("<List>\n</List>").size() +
                  100 * std::string("<Item FlPlnCmpntID=\"123456\" FlPlnViewID=\"12\"/>\n").size());

    testsupport::TraceLog trace;
    // The value is changed after a successful call and the next call already refuses it, so it is
    // not kept from the first one. A 0 counts as an invalid view, and a failed read gets a trace
    // message of its own.
    engine_->exec("UPDATE engine_value SET value='0' WHERE key='QzCrsRefViewID'");
    EXPECT_EQ(OxbyxReference(session_, 1005, 2, ids), -1);
    EXPECT_NE(trace.text().find("Invalid QzCrsRefViewID"), std::string::npos);
    engine_->injectFault("getEngineConfigValue");
    EXPECT_EQ(OxbyxReference(session_, 1005, 2, ids), -1);
    EXPECT_NE(trace.text().find("Unable to get QzCrsRefViewID"), std::string::npos);
}

TEST_F(SessionTest, AuditEntriesNeedTheAuditAction) {
    logon("JOE");
    // An audit entry takes the modify right on its record.
    engine_->exec("UPDATE perm SET mask = mask | 2 WHERE comp_id IN (1001, 1002) AND principal_id = 2");
    std::int32_t ids[] = {1001, 1002};
    // Action 2 is refused, and so is a count of 0 with the accepted action 3. Both are turned down
    // before the engine is asked, so its log stays empty.
    EXPECT_EQ(Oxbyaudit(session_, 2, ids, 2), -1);
    EXPECT_EQ(Oxbyaudit(session_, 0, ids, 3), -1);
    EXPECT_TRUE(engine_->requests("addAuditEntry").empty());
    ASSERT_EQ(Oxbyaudit(session_, 2, ids, 3), 0);
    auto calls = engine_->requests("addAuditEntry");
    // One entry is sent for each id, in the order of the array.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].params.at(0).value, "1002");
    EXPECT_EQ(calls[1].params.at(1).value, "64");
}

// A component JOE filed a moment ago under folder 601, which JOE may change and BOB may not
// even see; JOE is also given every right on series 501 and folder 601, and the modify right on
// record 1004, so that only the kind of component and the caller's own mask decide.
void arrangeForcedRemoval(testsupport::RecordsEngine& engine) {
    // Mask 138 is 128 + 8 + 2, where 2 is the modify bit that the audit test also adds; 255 sets
    // all eight low bits.
    for (const char* sql :
         {"INSERT INTO component(id, def_id, home_view, parent_id, creator, superseded, superseded_date) "
          "VALUES (1100, 21, 5, 601, 2, 0, '')",
          "INSERT INTO link(view_id, src, tgt) VALUES (5, 601, 1100)",
          "INSERT INTO perm(comp_id, principal_id, policy, mask) VALUES (1100, 2, 5, 138), (501, 2, 5, 255), "
          "(601, 2, 5, 255)",
          "UPDATE perm SET mask=138 WHERE comp_id=1004 AND principal_id=2"})
        engine.exec(sql);
}

// The exported removal deletes, as the administrator, only a record (never a container) that the
// caller's own mask lets the caller change; a refusal says why and deletes nothing.
TEST_F(SessionTest, ForcedUnregisterRemovesOnlyRecordsTheCallerMayChange) {
    arrangeForcedRemoval(*engine_);
    struct Case {
        const char* user;
        std::int32_t id;
        const char* refusal;  // null: removed
    };
    // The engine is not reset between cases, so order counts: BOB must be refused on 1100 while it
    // still exists, before JOE's last case removes it.
    const Case cases[] = {
        {"ANN", 1004, "the caller has no declare right"},
        {"BOB", 1001, "the caller has no modify right on it"},  // BOB may only view it
        {"BOB", 1100, "the caller has no modify right on it"},  // JOE's new record
        {"JOE", 501, "it is not a record but a container"},     // a series
        {"JOE", 601, "it is not a record but a container"},     // a folder
        {"JOE", 1001, "the caller has no modify right on it"},  // FINANCE's record, JOE may read it
        {"JOE", 424242, "the caller cannot read it"},
        {"JOE", 1004, nullptr},
        {"JOE", 1100, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " removes " + std::to_string(c.id));
        testsupport::TraceLog trace;
        auto ds = connect(c.user);
        // The request log grows over the cases, so a refusal is checked against the count taken
        // before the call, not against zero.
        std::size_t deletes = engine_->requests("deleteFilePlanComponent").size();
        std::string where = "SELECT id FROM component WHERE id=" + std::to_string(c.id);
        if (c.refusal) {
            // 424242 does not exist to begin with, so the check is that the call changed nothing,
            // not that the row is there.
            bool existed = !engine_->query(where).empty();
            EXPECT_EQ(OxbyforceUnregister(ds.get(), c.id), -1);
            std::string log = trace.text();
            EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
            EXPECT_EQ(engine_->requests("deleteFilePlanComponent").size(), deletes);
            EXPECT_EQ(engine_->query(where).empty(), !existed);
        } else {
            EXPECT_EQ(OxbyforceUnregister(ds.get(), c.id), 0) << trace.text();
            EXPECT_EQ(engine_->requests("deleteFilePlanComponent").back().params.at(1).value, "3");
            EXPECT_TRUE(engine_->query(where).empty());
        }
        EXPECT_EQ(engine_->openSessions(), 0);
    }
    EXPECT_EQ(engine_->query("SELECT id FROM component WHERE id IN (501, 601, 1001)").size(), 3u);
}

// The rollback's removal takes only what a declaration of the same user registered in this
// process; the administrator session it opens is closed whatever happens.
TEST_F(SessionTest, RollbackRemovesOnlyWhatThisProcessRegisteredForTheUser) {
    arrangeForcedRemoval(*engine_);
    auto joe = connect("JOE");
    auto ann = connect("ANN");
    auto bob = connect("BOB");
    EXPECT_EQ(kintrel::forceUnregisterRecord(ann.get(), 1003), -1);  // ANN has no records right at all
    EXPECT_EQ(kintrel::forceUnregisterRecord(joe.get(), 1003), -1);  // filed long ago, not by this process
    // The note ties the record to the user of the connection, which is why BOB is refused although
    // the record was noted in this same process.
    kintrel::noteRegistration(joe.get(), 1100);
    EXPECT_EQ(kintrel::forceUnregisterRecord(bob.get(), 1100), -1);  // registered for JOE
    EXPECT_TRUE(engine_->requests("deleteFilePlanComponent").empty());
    EXPECT_EQ(engine_->query("SELECT id FROM component WHERE id IN (1003, 1100)").size(), 2u);

    // A removal that fails keeps the note: the retry below succeeds without a second
    // noteRegistration(). The administrator session must be closed after the failure as well.
    engine_->injectFault("deleteFilePlanComponent");
    EXPECT_EQ(kintrel::forceUnregisterRecord(joe.get(), 1100), -1);
    EXPECT_EQ(engine_->openSessions(), 0);
    engine_->clearInjections();
    ASSERT_EQ(kintrel::forceUnregisterRecord(joe.get(), 1100), 0);
    EXPECT_TRUE(engine_->query("SELECT id FROM component WHERE id=1100").empty());
    EXPECT_EQ(engine_->openSessions(), 0);
    kintrel::noteRegistration(joe.get(), 1100);  // a stale note of a record that is gone
    EXPECT_EQ(kintrel::forceUnregisterRecord(joe.get(), 1100), -1);
    EXPECT_EQ(engine_->openSessions(), 0);
}

TEST_F(SessionTest, PermissionListOfAComponent) {
    logon("JOE");
    auto ds = connect("JOE");
    // The count is read on entry too, and 0 is refused further down, so it starts at 1 and comes
    // back as the number of entries.
    int count = 1;
    Oxbyperm_t* entries = nullptr;
    ASSERT_EQ(OxbygetPermList(ds.get(), session_, 1001, count, entries), 0);
    // The array belongs to the caller and is released with delete[].
    std::unique_ptr<Oxbyperm_t[]> owned(entries);
    ASSERT_GE(count, 1);
    bool sawMask136 = false;
    // The entry looked for has mask 136, which is 128 + 8, so bits 7 and 3 are set and bit 2 is
    // clear.
    for (int i = 0; i < count; ++i)
        if (entries[i].UsrGrpTyp == 1 && entries[i].AccCtrlPlcyID == 5) {
            sawMask136 = true;
            EXPECT_TRUE(entries[i].hasMaskBit3);
            EXPECT_TRUE(entries[i].hasMaskBit7);
            EXPECT_FALSE(entries[i].hasMaskBit2);
        }
    EXPECT_TRUE(sawMask136);

    int zero = 0;
    EXPECT_EQ(OxbygetPermList(ds.get(), session_, 1001, zero, entries), -1);
    Pvosession empty;
    EXPECT_EQ(OxbygetPermList(ds.get(), empty, 1001, count, entries), -1);
    // After a failed call both outputs must still hold what the caller put in them.
    int kept = 5;
    Oxbyperm_t* untouched = nullptr;
    EXPECT_EQ(OxbygetPermList(ds.get(), session_, 999999, kept, untouched), -1);
    EXPECT_EQ(kept, 5);
    EXPECT_EQ(untouched, nullptr);
}

TEST_F(SessionTest, LinksSummaryShowsVersionsSuccessorsAndSupportingRecords) {
    testsupport::TempDir home;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The script file and the variable have to be in place before restart(), which begins a new
    // run of the unattended answers for the next call.
    auto answer = [&](const std::string& json) {
        testsupport::writeFile(home.file("answers.json"), json);
        ::setenv("PVO_UI_ANSWERS", home.file("answers.json").c_str(), 1);
        pvo::ui::unattended::restart();
    };
    logon("JOE");
    // 1001 has two versions, 1003 is superseded by 1004, 1005 links to 1001.
    std::int32_t ids[] = {1001, 1003, 1005};
    const std::string expected =
        "Record 1001.\nRecord 1001 has 2 versions:\n   [Version 1] record 1001 *\n"
        "   [Version 2] record 1002\n\nRecord 1003.\nRecord 1003 is superseded by record 1004."
        "\n\nRecord 1005.\nRecord 1005 has 1 supporting records: 1001.";
    // A JSON string cannot hold a raw line break, so each one becomes a backslash and an n. The
    // other characters need no escaping, since the text has no quotes or backslashes.
    std::string escaped;
    for (char c : expected) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    answer(R"([{"dialog": "MessageBox", "expect": ")" + escaped + R"(", "press": "OK"}])");
    ASSERT_EQ(OxbyshowLinksInfo(session_, 3, ids), 0);
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
    ASSERT_EQ(pvo::ui::unattended::transcript().size(), 1u);

    std::int32_t lonely[] = {1004};
    answer("[]");
    EXPECT_EQ(OxbyshowLinksInfo(session_, 1, lonely), 0);  // nothing to show: no box
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();

    // When an engine value cannot be read, the user is shown text 3913 in place of a summary and
    // the call returns -1.
    engine_->injectFault("getEngineConfigValue");
    answer(R"([{"dialog": "MessageBox", "expect": ")" + PvoLoadString(3913) + R"(", "press": "OK"}])");
    EXPECT_EQ(OxbyshowLinksInfo(session_, 1, ids), -1);
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
    EXPECT_EQ(OxbyshowLinksInfo(session_, 0, ids), -1);
    ::unsetenv("PVO_UI_ANSWERS");
}
