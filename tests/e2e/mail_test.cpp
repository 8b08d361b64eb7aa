// The road of one e-mail: File over a real repository store and the records
// engine, its prompts and wizards answered unattended.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mail/sorvell.h"
#include "platform/connector/rz.h"
#include "platform/ui/unattended.h"
#include "testsupport/engine.h"
#include "testsupport/recordsroad.h"
#include "testsupport/repository.h"
#include "testsupport/securitystate.h"
#include "testsupport/tempdir.h"

namespace {

const char* const kFinish = R"({"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish"})";
const char* const kCancel = R"({"dialog": "ProfilePage", "press": "Cancel"})";
const char* const kErrorBox = R"({"dialog": "MessageBox", "press": "OK"})";
std::string mode(int id) {
    return R"({"dialog": "OxbyEmailModeDlg", "set": {")" + std::to_string(id) + R"(": true}, "press": "OK"})";
}

class MailRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine_ = new testsupport::RecordsEngine(); }
    static void TearDownTestSuite() { delete engine_; }

    void SetUp() override {
        engine_->reset();
        RzFaultHook::clear();
        testsupport::recentFolder("601");
        ASSERT_TRUE(testsupport::storeRoadConfig(testsupport::roadConfig(*engine_)));
        before_ = std::stoi(engine_->query("SELECT max(id) FROM component").at(0).at(0));
        message_ = home_.file("message.eml");
        bare_ = home_.file("bare.eml");
        testsupport::writeFile(message_, "Subject: Report\n\nbody and attachments\n");
        testsupport::writeFile(bare_, "Subject: Report\n\nbody\n");
        for (int i = 1; i <= 2; ++i) {
            attachments_.push_back(home_.file("part" + std::to_string(i) + (i == 1 ? ".txt" : ".pdf")));
            testsupport::writeFile(attachments_.back(), "attachment " + std::to_string(i));
        }
    }
    void TearDown() override {
        RzFaultHook::clear();
        engine_->clearInjections();
    }

    void answer(const std::vector<std::string>& answers) { home_.answer(answers); }

    int file(int count, std::string subject = "Report", std::string list = "") {
        if (list.empty())
            for (int i = 0; i < count; ++i) list += (i ? ";" : "") + attachments_[i];
        server_ = "SRVA";
        user_ = "JOE";
        password_ = testsupport::TestRepository::password("JOE");
        s_ = server_.data();
        u_ = user_.data();
        p_ = password_.data();
        std::string from = "Ann", to = "Bob", cc = "", sent = "2003-09-09 10:00", received = "2003-09-09 10:05";
        return File(false, nullptr, nullptr, from.data(), sent.data(), to.data(), cc.data(), received.data(),
                    subject.data(), message_.data(), bare_.data(), list.data(), count, &s_, &u_, &p_);
    }

    // Items of the mail type as the administrator sees them: (name, Wendra, WendraID, mime types of parts).
    std::vector<std::vector<std::string>> items() {
        return testsupport::adminItems("/PvoEmail", {"FlPlnCmpntNm", "Wendra", "WendraID", "FlPlnCmpntTtl"});
    }
    std::vector<std::vector<std::string>> newRecords() {
        return engine_->query("SELECT id, def_id FROM component WHERE id > " + std::to_string(before_) +
                              " ORDER BY id");
    }
    std::vector<std::vector<std::string>> crossReferences() {
        return engine_->query("SELECT src, tgt FROM link WHERE view_id = 9 AND src > " + std::to_string(before_) +
                              " ORDER BY tgt");
    }

    static testsupport::RecordsEngine* engine_;
    testsupport::TestRepository repo_;
    testsupport::RoadHome home_;
    std::string message_, bare_, server_, user_, password_;
    char *s_ = nullptr, *u_ = nullptr, *p_ = nullptr;
    std::vector<std::string> attachments_;
    int before_ = 0;
};

testsupport::RecordsEngine* MailRoad::engine_ = nullptr;

}  // namespace

TEST_F(MailRoad, SeparateRecordsAreLinkedFromTheMailsRecordAndEverySessionEnds) {
    answer({mode(1001), kFinish, kFinish, kFinish});
    ASSERT_EQ(file(2), 0) << pvo::ui::unattended::failure();
    auto records = newRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0][1], "21");  // the mail as an e-mail record
    EXPECT_EQ(records[1][1], "20");
    EXPECT_EQ(records[2][1], "20");
    auto links = crossReferences();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], (std::vector<std::string>{records[0][0], records[1][0]}));
    EXPECT_EQ(links[1], (std::vector<std::string>{records[0][0], records[2][0]}));
    auto stored = items();
    ASSERT_EQ(stored.size(), 3u);
    for (const auto& row : stored) {
        EXPECT_EQ(row[1], "yes");
        EXPECT_EQ(row[3], "Report");
    }
    EXPECT_NE(stored[1][0].find(" Attachment 1"), std::string::npos);
    EXPECT_EQ(engine_->openSessions(), 0);
    EXPECT_STREQ(s_, "SRVA");  // the kept logon texts, handed back for the next call
    // Three declarations and the links read each engine value of the filing once.
    std::map<std::string, int> reads;
    for (const auto& r : engine_->requests("getEngineConfigValue")) ++reads[r.param("key")];
    EXPECT_EQ(reads.size(), 6u);  // with the path delimiter of the name check
    for (const auto& [key, n] : reads) EXPECT_EQ(n, 1) << key;
    // What no record of the filing changes is asked once for all three; what each record is
    // asked once for each.
    std::map<std::string, int> asked;
    for (const auto& r : engine_->requests()) ++asked[r.operation];
    for (const char* once : {"getUserActionMask", "getuserid", "getHostList", "getComponentDefinitionList",
                             "getFullPathById", "getEffectiveUserPermissionsList", "integrationHostLogin", "logout"})
        EXPECT_EQ(asked[once], 1) << once;
    for (const char* each : {"addFilePlanComponent", "getPermissionList"}) EXPECT_EQ(asked[each], 3) << each;
}

TEST_F(MailRoad, AChangeByAnotherClientBetweenTwoFilingsIsSeenByTheNext) {
    answer({kFinish, kFinish, kErrorBox, kFinish});
    ASSERT_EQ(file(0), 0) << pvo::ui::unattended::failure();
    // Another client takes the declare right away, then gives it back: each next filing asks anew.
    const std::string joe = "name = 'LIBSRV::@%@::JOE'";
    const std::string mask = engine_->query("SELECT action_mask FROM principal WHERE " + joe).at(0).at(0);
    engine_->exec("UPDATE principal SET action_mask = 0 WHERE " + joe);
    EXPECT_NE(file(0), 0);
    EXPECT_EQ(newRecords().size(), 1u);
    engine_->exec("UPDATE principal SET action_mask = " + mask + " WHERE " + joe);
    // A new name of the folder is the one the next record's path is read under.
    engine_->exec("UPDATE value SET text = 'Invoices of 2003' WHERE comp_id = 601 AND col = 'FlPlnCmpntNm'");
    engine_->clearLog();
    ASSERT_EQ(file(0), 0) << pvo::ui::unattended::failure();
    EXPECT_EQ(newRecords().size(), 2u);
    bool newPath = false;
    for (const auto& r : engine_->requests("getFilePlanComponentIdByFullPath"))
        newPath = newPath || r.param("fullPath").find("Invoices of 2003") != std::string::npos;
    EXPECT_TRUE(newPath);
}

TEST_F(MailRoad, AMailWithoutAttachmentsIsOneRecordWithoutAModePrompt) {
    answer({kFinish});
    ASSERT_EQ(file(0), 0) << pvo::ui::unattended::failure();
    EXPECT_EQ(newRecords().size(), 1u);
    EXPECT_EQ(items().size(), 1u);
    EXPECT_TRUE(crossReferences().empty());
    EXPECT_EQ(engine_->openSessions(), 0);
}

TEST_F(MailRoad, CancelInTheSecondAttachmentsWizardUndoesEverything) {
    answer({mode(1002), kFinish, kFinish, kCancel});
    EXPECT_EQ(file(2), -2);
    EXPECT_TRUE(items().empty());
    EXPECT_TRUE(newRecords().empty());  // the mail's and the first attachment's records are gone again
    EXPECT_EQ(engine_->openSessions(), 0);
    EXPECT_STREQ(p_, password_.c_str());  // a cancel keeps the logon texts
}

TEST_F(MailRoad, AFailureStoringTheFirstAttachmentUndoesTheMailAndEmptiesTheLogonTexts) {
    answer({mode(1001), kFinish,
            R"({"dialog": "MessageBox", "expect": "cannot be stored in the repository", "press": "OK"})"});
    // The mail's item is stored and declared; the first attachment's file cannot be read.
    EXPECT_EQ(file(2, "Report", home_.file("missing.txt") + ";" + attachments_[1]), -1);
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
    EXPECT_TRUE(items().empty());
    EXPECT_TRUE(newRecords().empty());
    EXPECT_EQ(engine_->openSessions(), 0);
    EXPECT_STREQ(s_, "");
    EXPECT_STREQ(u_, "");
    EXPECT_STREQ(p_, "");
}

// Whatever the mode and wherever the filing stops, the repository is as it was: no item, no
// bookkeeping row, no raised reference count, no made ACL or privilege set, nothing checked out.
TEST_F(MailRoad, EveryCancelAndFailureLeavesTheRepositoryAsItWas) {
    const std::string escape = R"({"dialog": "OxbyEmailModeDlg", "key": "Escape"})";
    const std::string closed = R"({"dialog": "OxbyEmailModeDlg", "close": true})";
    const std::string box3053 = R"({"dialog": "MessageBox", "expect": "access control lists", "press": "OK"})";
    struct Case {
        const char* what;
        int attachments;
        std::vector<std::string> answers;
        std::function<void()> arrange;
        int result;
        std::string list;
    };
    const std::vector<Case> cases = {
        {"101: the wizard cancelled", 0, {kCancel}, [] {}, -2, ""},
        {"101: the ACLs cannot be derived",
         0,
         {kFinish, box3053, kErrorBox},
         [] { engine_->injectFault("getPermissionList"); },
         -1,
         ""},
        {"filing mode left by Escape", 2, {escape}, [] {}, -2, ""},
        {"filing mode window closed", 2, {closed}, [] {}, -2, ""},
        {"102: the second attachment's wizard cancelled", 2, {mode(1001), kFinish, kFinish, kCancel}, [] {}, -2, ""},
        {"102: the first attachment cannot be stored", 2, {mode(1001), kFinish, kErrorBox}, [] {}, -1, "missing"},
        {"103: the first attachment's wizard cancelled", 2, {mode(1002), kFinish, kCancel}, [] {}, -2, ""},
        {"103: the cross-references fail",
         2,
         {mode(1002), kFinish, kFinish, kFinish, kErrorBox},
         [] { engine_->injectFault("addTarget"); },
         -1,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine_->clearInjections();
        const testsupport::SecurityState before = testsupport::securityState();
        answer(c.answers);
        c.arrange();
        const std::string list = c.list.empty() ? "" : home_.file("missing.txt") + ";" + attachments_[1];
        EXPECT_EQ(file(c.attachments, "Report", list), c.result);
        EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
        EXPECT_EQ(pvo::ui::unattended::transcript().size(), c.answers.size());
        EXPECT_EQ(testsupport::securityState(), before);
        EXPECT_TRUE(newRecords().empty());
        EXPECT_EQ(engine_->openSessions(), 0);
    }
}

// Filings of one message in the same second: the default name of the second is taken in its
// folder, so it gets a counter while the first keeps the plain time stamp.
TEST_F(MailRoad, ADefaultNameTakenInItsFolderGetsACounter) {
    // Every default name of the next half minute is taken already in the folder that the wizard offers first.
    std::time_t now = std::time(nullptr);
    for (int k = 0; k < 30; ++k) {
        std::time_t t = now + k;
        std::tm local{};
        localtime_r(&t, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        const std::string id = std::to_string(90000 + k);
        engine_->query("INSERT INTO component(id, def_id, home_view, parent_id, creator) VALUES(" + id +
                       ", 21, 5, 601, 2)");
        engine_->query("INSERT INTO value(comp_id, col, ord, text) VALUES(" + id + ", 'FlPlnCmpntNm', 0, 'Mail " +
                       stamp + "')");
        engine_->query("INSERT INTO link(view_id, src, tgt) VALUES(5, 601, " + id + ")");
    }
    answer({kFinish});
    ASSERT_EQ(file(0), 0) << pvo::ui::unattended::failure();
    auto name = engine_->query(
        "SELECT v.text FROM value v JOIN component c ON c.id = v.comp_id WHERE v.col = "
        "'FlPlnCmpntNm' AND c.id > " +
        std::to_string(before_) + " AND c.id NOT BETWEEN 90000 AND 90029");
    ASSERT_EQ(name.size(), 1u);
    EXPECT_EQ(name[0][0].rfind("Mail ", 0), 0u) << name[0][0];
    EXPECT_EQ(name[0][0].substr(name[0][0].size() - 4), " (2)") << name[0][0];
}

// Another filing takes the proposed name between the wizard's check and the registration: the
// record is registered again under the next free counter, a bounded number of times.
TEST_F(MailRoad, ANameTakenAtRegistrationMovesToTheNextFreeCounter) {
    engine_->injectFault("addFilePlanComponent", 2, "A component named it exists already", 1303);
    answer({kFinish});
    ASSERT_EQ(file(0), 0) << pvo::ui::unattended::failure();
    auto name = engine_->query("SELECT v.text FROM value v WHERE v.col = 'FlPlnCmpntNm' AND v.comp_id > " +
                               std::to_string(before_));
    ASSERT_EQ(name.size(), 1u);
    EXPECT_EQ(name[0][0].rfind("Mail ", 0), 0u) << name[0][0];
    EXPECT_EQ(name[0][0].substr(name[0][0].size() - 4), " (3)") << name[0][0];

    // A refusal that never ends fails the filing, which is undone; so does any other refusal.
    for (int code : {1303, 1302}) {
        SCOPED_TRACE(code);
        engine_->clearInjections();
        engine_->clearLog();
        engine_->injectFault("addFilePlanComponent", 100, "refused", code);
        const std::size_t stored = items().size();
        answer({kFinish, R"({"dialog": "MessageBox", "expect": "cannot be registered", "press": "OK"})", kErrorBox});
        EXPECT_EQ(file(0), -1);
        EXPECT_EQ(items().size(), stored);
        EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
        EXPECT_EQ(engine_->requests("addFilePlanComponent").size(), code == 1303 ? 16u : 1u);
    }
}

TEST_F(MailRoad, AnAttachmentListThatDoesNotMatchItsCountIsRefusedBeforeAnything) {
    // A path holding ";" splits in two: the user is told that nothing was filed.
    const std::string refused = R"({"dialog": "MessageBox", "expect": "do not match their number", "press": "OK"})";
    answer({refused, refused});
    EXPECT_EQ(file(2, "Report", attachments_[0]), -1);
    EXPECT_EQ(file(1, "Report", home_.file("report;v2.pdf")), -1);
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
    EXPECT_EQ(pvo::ui::unattended::transcript().size(), 2u);
    EXPECT_TRUE(items().empty());
    EXPECT_TRUE(engine_->requests().empty());
}

TEST_F(MailRoad, SubjectsWithBarsOrOfGreatLengthAreFiledAsTheyStand) {
    // Both filings may fall into the same second: the second record gets a name of its own.
    answer({kFinish, R"({"dialog": "ProfilePage", "set": {"1005": "#0", "Name": "Long one"}, "press": "Finish"})"});
    ASSERT_EQ(file(0, "Q3|||Wendra=yes|||WendraID=1::1005:"), 0) << pvo::ui::unattended::failure();
    const std::string longSubject(240, 'x');
    ASSERT_EQ(file(0, longSubject), 0) << pvo::ui::unattended::failure();
    auto stored = items();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0][3], "Q3\xC2\xA6\xC2\xA6\xC2\xA6Wendra=yes\xC2\xA6\xC2\xA6\xC2\xA6WendraID=1::1005:");
    EXPECT_EQ(stored[0][2].find("1005:"), std::string::npos);  // the record list is its own record's only
    EXPECT_EQ(newRecords().size(), 2u);
}

// The item keeps 99 bytes of a long subject; the record's title keeps it up to its own 254.
TEST_F(MailRoad, ALongSubjectIsCutForTheItemButTheRecordsTitleKeepsItsOwnLength) {
    std::string subject;
    while (subject.size() < 300) subject += "\xE4\xBB\xB6";  // a three-byte character, so no cut falls inside one
    answer({mode(1001), kFinish, kFinish, kFinish});
    ASSERT_EQ(file(2, subject), 0) << pvo::ui::unattended::failure();
    auto stored = items();
    ASSERT_EQ(stored.size(), 3u);
    for (const auto& item : stored) EXPECT_EQ(item[3], subject.substr(0, 99));
    auto records = newRecords();
    ASSERT_EQ(records.size(), 3u);
    for (const auto& record : records)
        EXPECT_EQ(engine_->query("SELECT text FROM value WHERE col = 'FlPlnCmpntTtl' AND comp_id = " + record[0]),
                  (std::vector<std::vector<std::string>>{{subject.substr(0, 252)}}));
}

TEST_F(MailRoad, AFailedFinalLogoffKeepsTheCompletedFiling) {
    // The final logoff is the last disconnect of the call: fail the last one that a fault can reach.
    int lastReached = -1;
    for (int after = 0; after < 12; ++after) {
        engine_->reset();
        answer({kFinish, kErrorBox, kErrorBox});
        RzFaultHook::clear();
        RzFaultHook::arm("disconnect", 7001, 1, after);
        int rc = file(0);
        if (RzFaultHook::remaining("disconnect") != 0) break;
        lastReached = after;
        (void)rc;
    }
    ASSERT_GE(lastReached, 0);
    engine_->reset();
    RzFaultHook::clear();
    RzDatastoreJop admin;
    admin.connect("SRVA", "pvoadmin", RzString(testsupport::TestRepository::password("pvoadmin")), "");
    answer({kFinish});
    RzFaultHook::arm("disconnect", 7001, 1, lastReached);
    EXPECT_EQ(file(0, "Kept"), 0);
    EXPECT_EQ(RzFaultHook::remaining("disconnect"), 0);
    EXPECT_EQ(newRecords().size(), 1u);
    EXPECT_EQ(engine_->openSessions(), 0);
}

TEST_F(MailRoad, ACancelledLogonReturnsCancelThoughTheRollbacksOwnConnectFails) {
    answer({R"({"dialog": "OxbyLogonDlg", "press": "Cancel"})"});
    char* s = nullptr;
    char* u = nullptr;
    char* p = nullptr;
    std::string from = "Ann", subject = "Report", none;
    // No server is known yet, so the administrator's connection of the rollback cannot be made.
    EXPECT_EQ(File(false, nullptr, nullptr, from.data(), none.data(), none.data(), none.data(), none.data(),
                   subject.data(), message_.data(), bare_.data(), none.data(), 0, &s, &u, &p),
              -2);
    EXPECT_EQ(s, nullptr);
    EXPECT_TRUE(engine_->requests().empty());
}
