// The road of one groupware document: declared as records over a real repository
// store and the records engine, stored without a record, and imported back from its
// capture, the prompts and wizards answered unattended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "groupware/fendric/fendric.h"
#include "groupware/harnel/harnel.h"
#include "groupware/quibbet/quibbet.h"
#include "groupware/tests/document.h"
#include "platform/connector/rz.h"
#include "platform/ui/unattended.h"
#include "testsupport/engine.h"
#include "testsupport/recordsroad.h"
#include "testsupport/process.h"
#include "testsupport/repository.h"
#include "testsupport/securitystate.h"
#include "testsupport/tempdir.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/cppapi/vknoteb.h"

namespace {

const char* const kFinish = R"({"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish"})";
const char* const kCancel = R"({"dialog": "ProfilePage", "press": "Cancel"})";
const char* const kBox = R"({"dialog": "MessageBox", "press": "OK"})";
std::string mode(int id) {
    return R"({"dialog": "OxbyModeDlg", "set": {")" + std::to_string(id) + R"(": true}, "press": "OK"})";
}

std::vector<std::string> filesUnder(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); ++it)
        out.push_back(it->path().string());
    return out;
}

class GroupwareRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine_ = new testsupport::RecordsEngine(); }
    static void TearDownTestSuite() { delete engine_; }

    void SetUp() override {
        engine_->reset();
        RzFaultHook::clear();
        ::setenv("PVOROOT", root_.path().c_str(), 1);
        ::unsetenv("PVOOLE");
        testsupport::recentFolder("601");
        ASSERT_TRUE(testsupport::storeRoadConfig(testsupport::roadConfig(*engine_)));
        before_ = std::stoi(engine_->query("SELECT max(id) FROM component").at(0).at(0));
    }
    void TearDown() override {
        RzFaultHook::clear();
        engine_->clearInjections();
        ::unsetenv("PVOOLE");
    }

    void answer(const std::vector<std::string>& answers) { home_.answer(answers); }

    // The minutes document of "minutes.hzf" with its form's logon values and records name, and
    // the files attached to it (names with host type 0x700 are OLE objects).
    std::uint32_t document(gwtest::Groupware& gw, const std::vector<std::pair<std::string, std::uint16_t>>& files) {
        std::uint32_t id = gw.document(
            "minutes.hzf", {gwtest::text("Pvo_ItemTypeName", "PvoGwDoc"), gwtest::text("Pvo_LibraryServerName", "SRVA"),
                            gwtest::text("Pvo_UserName", "JOE"),
                            gwtest::text("Pvo_Password", testsupport::TestRepository::password("JOE")),
                            gwtest::text("PVOQZ_Title__Text", "Minutes"),
                            gwtest::text("PVOVQ_FlPlnCmpntNm", "Board minutes"), gwtest::text("Body", "agreed")});
        if (files.empty()) return id;
        VkTamselSession session;
        EXPECT_EQ(session.Init(0), 0u);
        {
            VkDatabase db;
            VkNote note;
            EXPECT_EQ(session.GetDatabaseFromHandle(gw.db(), &db), 0u);
            EXPECT_EQ(db.GetNoteFromHandle(gw.note(), &note), 0u);
            for (const auto& [name, hostType] : files) {
                const std::string content = "content of " + name;
                VkAttachment a;
                if (hostType == 0) {
                    testsupport::writeFile(home_.file(name), content);
                    EXPECT_EQ(note.CreateAttachment(VkString(home_.file(name).c_str()), &a), 0u);
                } else {
                    EXPECT_EQ(note.GetNoteBody()->CreateAttachmentObject(
                                  VkString(name.c_str()), static_cast<std::uint32_t>(content.size()), hostType, &a,
                                  VkString(name.c_str()), false, false, false, 1, 0),
                              0u);
                    EXPECT_EQ(a.GetAttachmentBody()->WriteBytes(0, static_cast<std::uint32_t>(content.size()),
                                                                content.data()),
                              0u);
                }
            }
            EXPECT_EQ(note.Save(), 0u);
            note.GetNoteHandle(false);
            db.GetDatabaseHandle(false);
        }
        session.Term(false);
        return id;
    }

    // The minutes document with no files, closed, the groupware's home set and the declare
    // program where the button's launcher looks for it: the note id as the button holds it.
    std::string buttonDocument(gwtest::Groupware& gw) {
        const std::uint32_t id = document(gw, {});
        gw.close();
        ::setenv("ZEPHRIN_HOME", gw.homePath().c_str(), 1);
        std::filesystem::create_directories(root_.path() + "/bin");
        std::filesystem::create_symlink(testsupport::programPath("wemmer"), root_.path() + "/bin/wemmer");
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", id);
        return hex;
    }

    // Items of the groupware type as the administrator sees them: (key, Wendra, title).
    std::vector<std::vector<std::string>> items() {
        auto out = testsupport::adminItems("/PvoGwDoc", {"Pvo_ATTR_Pkey", "Wendra", "Title Text"});
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(skip_, out.size())));
        return out;
    }
    // The contents of every part of every item of the groupware type.
    std::vector<std::string> partContents() {
        RzDatastoreJop admin;
        admin.connect("SRVA", "pvoadmin", RzString(testsupport::TestRepository::password("pvoadmin")), "");
        const RzNVPair options[] = {RzNVPair("MAX_RESULTS", RzAny("0")),
                                    RzNVPair("RETRIEVE_OPTION", RzAny(RZ_RETRIEVE_ATTRIBUTES)), RzNVPair("End")};
        RzAny result = admin.evaluate("/PvoGwDoc", RZ_QUERY_PATH, options);
        std::vector<std::string> out;
        rzCollection& list = result.asCollection();
        for (std::int32_t i = 1; i <= list.count(); ++i) {
            auto* ddo = static_cast<RzDDO*>(list.elementAt(i));
            ddo->retrieve();
            rzCollection& parts = ddo->getData(ddo->dataId(RzString("RzParts"))).asCollection();
            for (std::int32_t p = 1; p <= parts.count(); ++p)
                if (auto* lob = dynamic_cast<RzLobJop*>(parts.elementAt(p))) out.push_back(lob->getContent());
        }
        return out;
    }
    // No stored part holds the password of the document's form, and the document's XML is there.
    void expectNoPasswordStored() {
        const std::string password = testsupport::TestRepository::password("JOE");
        bool document = false;
        for (const std::string& part : partContents()) {
            EXPECT_EQ(part.find(password), std::string::npos) << part;
            EXPECT_EQ(part.find("Pvo_Password"), std::string::npos);
            document = document || part.find("<item name='Body'>") != std::string::npos;
        }
        EXPECT_TRUE(document) << "no captured document among the parts";
    }
    // The next case sees only the items it makes, and the records.
    void nextCase() {
        skip_ = 0;
        skip_ = items().size();
        engine_->reset();
        before_ = std::stoi(engine_->query("SELECT max(id) FROM component").at(0).at(0));
    }
    std::vector<std::vector<std::string>> newRecords() {
        return engine_->query("SELECT id, def_id FROM component WHERE id > " + std::to_string(before_) +
                              " ORDER BY id");
    }
    std::vector<std::vector<std::string>> crossReferences() {
        return engine_->query("SELECT src, tgt FROM link WHERE view_id = 9 AND src > " + std::to_string(before_) +
                              " ORDER BY tgt");
    }
    std::string recordName(const std::string& id) {
        auto rows = engine_->query("SELECT text FROM value WHERE col = 'FlPlnCmpntNm' AND comp_id = " + id);
        return rows.empty() ? "" : rows[0][0];
    }
    std::vector<std::string> leftFiles() { return filesUnder(root_.path() + "/Tamsel"); }

    static testsupport::RecordsEngine* engine_;
    testsupport::TestRepository repo_;
    testsupport::RoadHome home_;
    testsupport::TempDir root_;
    int before_ = 0;
    std::size_t skip_ = 0;
};

testsupport::RecordsEngine* GroupwareRoad::engine_ = nullptr;

// Documents of the database whose title field holds the text.
int documentsTitled(ZDBHANDLE db, const std::string& title) {
    struct Count {
        std::string title;
        int n = 0;
    } count{title, 0};
    auto fn = [](void* ctx, const ZSEARCHMATCH* match, const void* summary) -> ZSTATUS {
        auto* c = static_cast<Count*>(ctx);
        char text[256] = {};
        if (match->summaryLength && zphSummaryGetText(summary, "PVOQZ_Title__Text", text, sizeof text) &&
            c->title == text)
            ++c->n;
        return 0;
    };
    zphSearch(db, nullptr, nullptr, ZSEARCH_SUMMARY, ZNOTE_CLASS_DOCUMENT, nullptr, fn, &count, nullptr);
    return count.n;
}

}  // namespace

TEST_F(GroupwareRoad, TwoAttachmentsAsSeparateRecordsAreStoredDeclaredAndLinked) {
    for (int choice : {1001, 1002}) {
        SCOPED_TRACE(choice);
        nextCase();
        gwtest::Groupware gw;
        std::uint32_t id = document(gw, {{"a.doc", 0}, {"b.txt", 0}});
        answer({mode(choice), kBox, kFinish, kBox, kFinish, kBox, kFinish});
        ASSERT_EQ(OxbyDeclareNoteDocument(gw.db(), id), 0) << pvo::ui::unattended::failure();
        EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();

        auto stored = items();
        ASSERT_EQ(stored.size(), 3u);
        std::vector<std::string> keys;
        for (const auto& row : stored) {
            keys.push_back(row[0]);
            EXPECT_EQ(row[1], "yes");
            EXPECT_EQ(row[2], "Minutes");
        }
        std::sort(keys.begin(), keys.end());
        const std::string key = "NOTEID " + std::to_string(id);
        EXPECT_EQ(keys,
                  (std::vector<std::string>{key + " ATTACHMENT 1", key + " ATTACHMENT 2", key + " Tamsel Document"}));
        auto records = newRecords();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(recordName(records[0][0]), "Board minutes Attachment 1 (a.doc)");
        EXPECT_EQ(recordName(records[1][0]), "Board minutes Attachment 2 (b.txt)");
        EXPECT_EQ(recordName(records[2][0]), "Board minutes");
        auto links = crossReferences();
        ASSERT_EQ(links.size(), 2u);  // the document's record refers to both attachments' records
        EXPECT_EQ(links[0], (std::vector<std::string>{records[2][0], records[0][0]}));
        EXPECT_EQ(links[1], (std::vector<std::string>{records[2][0], records[1][0]}));
        for (const std::string& f : leftFiles()) EXPECT_TRUE(std::filesystem::is_directory(f)) << f;
        EXPECT_EQ(engine_->openSessions(), 0);
    }
}

TEST_F(GroupwareRoad, OneRecordKeepsTheAttachmentsInsideTheDocument) {
    gwtest::Groupware gw;
    std::uint32_t id = document(gw, {{"a.doc", 0}, {"b.txt", 0}});
    answer({mode(1000), kFinish});
    ASSERT_EQ(OxbyDeclareNoteDocument(gw.db(), id), 0) << pvo::ui::unattended::failure();
    auto stored = items();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0], "NOTEID " + std::to_string(id));  // a single part keeps its key
    EXPECT_EQ(newRecords().size(), 1u);
    expectNoPasswordStored();
    EXPECT_TRUE(crossReferences().empty());

    // A note that is not there is the C interface's code, before any prompt.
    answer({});
    EXPECT_GT(OxbyDeclareNoteDocument(gw.db(), 0x7FFFFFF0u), 0);
    EXPECT_TRUE(pvo::ui::unattended::transcript().empty());
}

TEST_F(GroupwareRoad, ADocumentWithoutAttachmentsIsOneRecordWithoutAModePrompt) {
    gwtest::Groupware gw;
    std::uint32_t id = document(gw, {});
    answer({kFinish});
    ASSERT_EQ(OxbyDeclareNoteDocument(gw.db(), id), 0) << pvo::ui::unattended::failure();
    EXPECT_EQ(pvo::ui::unattended::transcript().size(), 1u);
    EXPECT_EQ(items().size(), 1u);
    EXPECT_EQ(newRecords().size(), 1u);
    EXPECT_TRUE(crossReferences().empty());
    for (const std::string& f : leftFiles()) EXPECT_TRUE(std::filesystem::is_directory(f)) << f;
}

TEST_F(GroupwareRoad, TheOleSwitchDecidesWhetherOleObjectsAskForAModeAndBecomeParts) {
    struct Case {
        const char* ole;  // nullptr: unset
        std::vector<std::string> answers;
        std::size_t items;
    };
    const std::vector<Case> cases = {
        {nullptr, {mode(1001), kBox, kFinish, kBox, kFinish}, 2u},
        {"YES", {mode(1001), kBox, kFinish, kBox, kFinish}, 2u},
        {"", {mode(1001), kBox, kFinish, kBox, kFinish}, 2u},
        {"NO", {kFinish}, 1u},   // no mode prompt: the object stays inside the document
        {"yes", {kFinish}, 1u},  // only "YES" itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ole ? c.ole : "unset");
        nextCase();
        if (c.ole) ::setenv("PVOOLE", c.ole, 1);
        else ::unsetenv("PVOOLE");
        gwtest::Groupware gw;
        std::uint32_t id = document(gw, {{"chart.xls", 0x700}});
        answer(c.answers);
        ASSERT_EQ(OxbyDeclareNoteDocument(gw.db(), id), 0) << pvo::ui::unattended::failure();
        EXPECT_EQ(pvo::ui::unattended::transcript().size(), c.answers.size());
        EXPECT_EQ(items().size(), c.items);
        EXPECT_EQ(newRecords().size(), c.items);
        EXPECT_EQ(crossReferences().size(), c.items - 1);
    }
}

// Wherever the declaration stops, the repository and the records server are as they were
// and no file of the call stays behind.
TEST_F(GroupwareRoad, ACancelOrFailureOfALaterPartUndoesEverything) {
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        int result;
        const char* fault;  // connector operation failing on its second call
    };
    const std::vector<Case> cases = {
        {"the second part's wizard cancelled", {mode(1001), kBox, kFinish, kBox, kCancel}, -2, nullptr},
        {"the document's wizard cancelled", {mode(1001), kBox, kFinish, kBox, kFinish, kBox, kCancel}, -2, nullptr},
        {"the mode prompt cancelled", {R"({"dialog": "OxbyModeDlg", "key": "Escape"})"}, -2, nullptr},
        {"the second part cannot be stored", {mode(1001), kBox, kFinish}, -1, "retrieveMimeType"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nextCase();
        const testsupport::SecurityState before = testsupport::securityState();
        gwtest::Groupware gw;
        std::uint32_t id = document(gw, {{"a.doc", 0}, {"b.txt", 0}});
        answer(c.answers);
        RzFaultHook::clear();
        if (c.fault) RzFaultHook::arm(c.fault, 7080, 1, 1);
        EXPECT_EQ(OxbyDeclareNoteDocument(gw.db(), id), c.result);
        if (c.fault) {
            EXPECT_EQ(RzFaultHook::remaining(c.fault), 0);
        }
        RzFaultHook::clear();
        EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
        EXPECT_EQ(pvo::ui::unattended::transcript().size(), c.answers.size());
        EXPECT_TRUE(items().empty());
        EXPECT_TRUE(newRecords().empty());
        EXPECT_TRUE(crossReferences().empty());
        EXPECT_EQ(testsupport::securityState(), before);
        for (const std::string& f : leftFiles()) EXPECT_TRUE(std::filesystem::is_directory(f)) << f;
        EXPECT_EQ(engine_->openSessions(), 0);
    }
}

TEST_F(GroupwareRoad, ExportWithoutDeclarationStoresOneItemUnderTheGivenKey) {
    gwtest::Groupware gw;
    std::uint32_t id = document(gw, {{"a.doc", 0}, {"b.txt", 0}});
    gw.close();
    ::setenv("ZEPHRIN_HOME", gw.homePath().c_str(), 1);
    answer({});
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", id);
    const std::string vaskel = testsupport::programPath("vaskel");
    auto run = testsupport::runProcess({vaskel, "LOCAL", "minutes.hzf", hex, "C:\\keys\\board-7"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "vaskel: stored note " + std::string(hex) + " of minutes.hzf on LOCAL as the item \"board-7\"\n");
    auto stored = items();
    ASSERT_EQ(stored.size(), 1u);  // the attachments are inside the XML part
    EXPECT_EQ(stored[0][0], "board-7");
    EXPECT_EQ(stored[0][1], "");  // no record
    EXPECT_TRUE(newRecords().empty());
    expectNoPasswordStored();
    for (const std::string& f : leftFiles()) EXPECT_TRUE(std::filesystem::is_directory(f)) << f;

    // A note that does not exist ends with the C interface's code; missing arguments with usage.
    auto missing = testsupport::runProcess({vaskel, "LOCAL", "minutes.hzf", "7FFFFFF0", "k"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("vaskel: note 7FFFFFF0 is not in minutes.hzf"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(testsupport::runProcess({vaskel, "LOCAL", "minutes.hzf"}).exitCode, 2);
    EXPECT_EQ(items().size(), 1u);
    // The library's words for a database or a settings file that is not there: which database
    // and data folder, which folders were searched.
    auto noDatabase = testsupport::runProcess({vaskel, "LOCAL", "elsewhere.hzf", hex, "k"});
    EXPECT_NE(noDatabase.exitCode, 0);
    EXPECT_NE(noDatabase.err.find("no database elsewhere.hzf in the data folder "), std::string::npos)
        << noDatabase.err;
    testsupport::TempDir empty;
    testsupport::ProcessOptions nowhere;
    nowhere.env["ZEPHRIN_HOME"] = empty.path();
    nowhere.cwd = empty.path();
    auto noSettings = testsupport::runProcess({vaskel, "LOCAL", "minutes.hzf", hex, "k"}, nowhere);
    EXPECT_NE(noSettings.exitCode, 0);
    EXPECT_NE(noSettings.err.find("no groupware settings file zephrin.ini in $ZEPHRIN_HOME (" + empty.path() + ")"),
              std::string::npos)
        << noSettings.err;
    EXPECT_EQ(items().size(), 1u);
    ::unsetenv("ZEPHRIN_HOME");
}

// The button's launcher starts the declare program, which finds the document from the three
// texts of the button and declares it.
TEST_F(GroupwareRoad, TheDocumentButtonDeclaresThroughTheDeclareProgram) {
    gwtest::Groupware gw;
    const std::string hex = buttonDocument(gw);
    answer({kFinish, R"({"dialog": "MessageBox", "expect": "declared", "press": "OK"})"});
    EXPECT_EQ(OxbyDeclareNoteDocumentButton("LOCAL", "minutes.hzf", hex.c_str()), 0);
    EXPECT_EQ(items().size(), 1u);
    EXPECT_EQ(newRecords().size(), 1u);

    // A note id that cannot be read declares nothing; its failure is shown with the code.
    answer({R"({"dialog": "MessageBox", "expect": "cannot be declared. Error -1", "press": "OK"})"});
    EXPECT_EQ(OxbyDeclareNoteDocumentButton("LOCAL", "minutes.hzf", "12g"), -1);
    EXPECT_EQ(items().size(), 1u);
    // A database that cannot be opened: the status text on stderr, no box.
    answer({});
    EXPECT_EQ(OxbyDeclareNoteDocumentButton("LOCAL", "missing.hzf", hex.c_str()), 1);
    // An argument that would have to be cut starts nothing.
    EXPECT_EQ(OxbyDeclareNoteDocumentButton("LOCAL", std::string(254, 'a').c_str(), hex.c_str()), -1);
    // Without the program nothing starts.
    std::filesystem::remove(root_.path() + "/bin/wemmer");
    EXPECT_EQ(OxbyDeclareNoteDocumentButton("LOCAL", "minutes.hzf", hex.c_str()), -1);

    // Run by hand, one line says what was declared; an "expect" its box does not show fails
    // the run with its own status, though the declaration went through.
    const std::string wemmer = testsupport::programPath("wemmer");
    answer({kFinish, R"({"dialog": "MessageBox", "expect": "declared", "press": "OK"})"});
    testsupport::ProcessOptions errorsTraced;
    errorsTraced.env["PVO_TRACE_LEVEL"] = "1";
    const std::string traced = root_.path() + "/logs/pvotrace.log";
    const std::size_t before = testsupport::exists(traced) ? testsupport::readFile(traced).size() : 0;
    auto run = testsupport::runProcess({wemmer, "LOCAL", "minutes.hzf", hex}, errorsTraced);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Only failures write error lines: a declaration that went through leaves none.
    ASSERT_TRUE(testsupport::exists(traced));
    const std::string added = testsupport::readFile(traced).substr(before);
    EXPECT_EQ(added.find("[!ERR!]"), std::string::npos) << added;
    EXPECT_EQ(run.out, "wemmer: declared note " + hex + " of minutes.hzf on LOCAL as records\n");
    answer({kFinish, R"({"dialog": "MessageBox", "expect": "not what the box says", "press": "OK"})"});
    auto unmatched = testsupport::runProcess({wemmer, "LOCAL", "minutes.hzf", hex});
    EXPECT_EQ(unmatched.exitCode, 3) << unmatched.err;
    EXPECT_NE(unmatched.err.find("expects \"not what the box says\""), std::string::npos) << unmatched.err;
    // Offscreen without an answer file nobody can answer the wizard: it is refused at once, the
    // declaration fails with its own status, and nothing more is stored or declared.
    ::unsetenv("PVO_UI_ANSWERS");
    const std::size_t itemsBefore = items().size(), recordsBefore = newRecords().size();
    auto unseen = testsupport::runProcess({wemmer, "LOCAL", "minutes.hzf", hex});
    EXPECT_EQ(unseen.exitCode, 255) << unseen.err;
    EXPECT_NE(unseen.err.find("\"ProfilePage\" cannot be answered (QT_QPA_PLATFORM=offscreen"), std::string::npos)
        << unseen.err;
    EXPECT_NE(unseen.err.find("wemmer: the document was not declared"), std::string::npos) << unseen.err;
    EXPECT_EQ(items().size(), itemsBefore);
    EXPECT_EQ(newRecords().size(), recordsBefore);
    // A platform that cannot be opened is told as such, not left to Qt, which would abort.
    testsupport::ProcessOptions xcb;
    xcb.env["QT_QPA_PLATFORM"] = "xcb";
    xcb.env["DISPLAY"] = std::nullopt;
    xcb.env["WAYLAND_DISPLAY"] = std::nullopt;
    auto noDisplay = testsupport::runProcess({wemmer, "LOCAL", "minutes.hzf", hex}, xcb);
    EXPECT_EQ(noDisplay.exitCode, 255) << noDisplay.err;
    EXPECT_NE(noDisplay.err.find("pvo-ui: a dialog cannot be shown: the platform QT_QPA_PLATFORM=xcb cannot be opened"),
              std::string::npos)
        << noDisplay.err;
    EXPECT_EQ(items().size(), itemsBefore);
    EXPECT_EQ(newRecords().size(), recordsBefore);
    // A note that is not there is named with its database.
    answer({kBox});
    auto missing = testsupport::runProcess({wemmer, "LOCAL", "minutes.hzf", "7ffffff0"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("wemmer: note 7ffffff0 is not in minutes.hzf"), std::string::npos) << missing.err;
    // Every line of a failure is the program's own, the groupware's words included.
    auto noDatabase = testsupport::runProcess({wemmer, "LOCAL", "nosuch.hzf", hex});
    EXPECT_NE(noDatabase.exitCode, 0);
    for (const auto* failure : {&missing, &noDatabase}) {
        std::istringstream lines(failure->err);
        int count = 0;
        for (std::string l; std::getline(lines, l); ++count) EXPECT_EQ(l.rfind("wemmer: ", 0), 0u) << failure->err;
        EXPECT_GT(count, 0);
    }
    EXPECT_NE(noDatabase.err.find("\nwemmer: the document was not declared"), std::string::npos) << noDatabase.err;
    ::unsetenv("ZEPHRIN_HOME");
}

// The name the user gives the record in the wizard is the item's name too; a name left as
// proposed leaves the item's as it was.
TEST_F(GroupwareRoad, TheWizardsRenameReachesTheItem) {
    gwtest::Groupware gw;
    const std::string hex = buttonDocument(gw);
    auto names = [] {
        std::vector<std::string> out;
        for (const auto& row : testsupport::adminItems("/PvoGwDoc", {"FlPlnCmpntNm"})) out.push_back(row[0]);
        return out;
    };
    answer({kFinish, R"({"dialog": "MessageBox", "expect": "declared", "press": "OK"})"});
    ASSERT_EQ(OxbyDeclareNoteDocumentButton("LOCAL", "minutes.hzf", hex.c_str()), 0);
    const std::vector<std::string> proposed = names();
    ASSERT_EQ(proposed.size(), 1u);
    EXPECT_EQ(recordName(newRecords().at(0).at(0)), "Board minutes");

    nextCase();
    answer({R"({"dialog": "ProfilePage", "set": {"Name": "Minutes of the March board", "1005": "#0"},
                "press": "Finish"})",
            R"({"dialog": "MessageBox", "expect": "declared", "press": "OK"})"});
    ASSERT_EQ(OxbyDeclareNoteDocumentButton("LOCAL", "minutes.hzf", hex.c_str()), 0);
    ASSERT_EQ(newRecords().size(), 1u);
    EXPECT_EQ(recordName(newRecords()[0][0]), "Minutes of the March board");
    EXPECT_EQ(names(), (std::vector<std::string>{proposed[0], "Minutes of the March board"}));
    std::filesystem::remove(root_.path() + "/bin/wemmer");
    ::unsetenv("ZEPHRIN_HOME");
}

TEST_F(GroupwareRoad, TheImportProgramPutsACapturedDocumentBackIntoItsDatabase) {
    gwtest::Groupware gw;
    std::uint32_t id = document(gw, {{"a.doc", 0}});
    QzInfostruct record;
    OxbyInitiallizeQzInfostruct(&record);
    ASSERT_EQ(OxbyCreatePym(&record, gw.db(), id), 0);
    const std::string captured = home_.file("minutes capture.Pym");
    std::filesystem::copy_file(record.parts->file.str(), captured);
    OxbyCleanupQzInfostruct(&record);
    ASSERT_EQ(documentsTitled(gw.db(), "Minutes"), 1);
    gw.close();
    auto titled = [] {
        ZDBHANDLE db = 0;
        if (zphDbOpen("minutes.hzf", &db) != 0) return -1;
        int n = documentsTitled(db, "Minutes");
        zphDbClose(db);
        return n;
    };

    ::setenv("ZEPHRIN_HOME", gw.homePath().c_str(), 1);
    const std::string meskel = testsupport::programPath("meskel");
    // Without a DTD to put beside the file nothing is imported; standard error says why.
    answer({R"({"dialog": "MessageBox", "expect": "orvik.dtd", "press": "OK"})"});
    auto noDtd = testsupport::runProcess({meskel, home_.file("minutes"), "capture.Pym"});
    EXPECT_EQ(noDtd.exitCode, 255);
    EXPECT_NE(noDtd.err.find("minutes capture.Pym: no orvik.dtd"), std::string::npos) << noDtd.err;
    // A file that is not there is said to be missing, not to name no database.
    answer({R"({"dialog": "MessageBox", "expect": "cannot be read", "press": "OK"})"});
    auto gone = testsupport::runProcess({meskel, home_.file("gone.Pym")});
    EXPECT_EQ(gone.exitCode, 255);
    EXPECT_NE(gone.err.find("gone.Pym: No such file"), std::string::npos) << gone.err;
    EXPECT_FALSE(testsupport::exists(home_.file("orvik.dtd")));

    std::filesystem::create_directories(root_.path() + "/Tamsel");
    std::filesystem::copy_file(testsupport::sourceDir() + "/toolkit/exporter/orvik.dtd",
                               root_.path() + "/Tamsel/orvik.dtd");
    answer(
        {R"x({"dialog": "MessageBox", "expect": "Tamsel Server (LOCAL)\nTamsel Database(minutes.hzf)", "press": "OK"})x"});
    auto run = testsupport::runProcess({meskel, home_.file("minutes"), "capture.Pym"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "meskel: imported " + captured + " into minutes.hzf on LOCAL\n");
    EXPECT_TRUE(testsupport::exists(home_.file("orvik.dtd")));
    EXPECT_EQ(titled(), 2);

    // A DTD beside the file stays as it is.
    const std::string beside = testsupport::readFile(home_.file("orvik.dtd")) + "<!-- kept -->\n";
    testsupport::writeFile(home_.file("orvik.dtd"), beside);
    answer({R"({"dialog": "MessageBox", "expect": "imported", "press": "OK"})"});
    EXPECT_EQ(testsupport::runProcess({meskel, captured}).exitCode, 0);
    EXPECT_EQ(testsupport::readFile(home_.file("orvik.dtd")), beside);
    EXPECT_EQ(titled(), 3);

    // An import that fails shows its box and names the file, the line and the cause (the
    // validating parser finds no DOCTYPE).
    testsupport::writeFile(home_.file("broken.Pym"),
                           "<?xml version='1.0'?>\n<!-- SNLOCAL-->\n<!-- DBminutes.hzf-->\n"
                           "<document xmlns='http://hevra.example/pym'>\n<bogus/>\n"
                           "</document>\n");
    answer({R"({"dialog": "MessageBox", "expect": "cannot be imported", "press": "OK"})"});
    auto broken = testsupport::runProcess({meskel, home_.file("broken.Pym")});
    EXPECT_EQ(broken.exitCode, 255);
    EXPECT_NE(broken.err.find("broken.Pym:4: no declaration found for element 'document'"), std::string::npos)
        << broken.err;
    EXPECT_EQ(titled(), 3);

    // A file without the comment lines names no database.
    testsupport::writeFile(home_.file("plain.Pym"), "<?xml version='1.0'?>\n<document/>\n");
    answer({R"({"dialog": "MessageBox", "expect": "does not name", "press": "OK"})"});
    EXPECT_EQ(testsupport::runProcess({meskel, home_.file("plain.Pym")}).exitCode, 255);
    EXPECT_EQ(titled(), 3);

    // The file names the database, never its place: a name that leaves the data folder, through
    // "..", as an absolute path or through a link inside the folder, is refused, and the database
    // there is left as it was.
    testsupport::TempDir outside;
    std::filesystem::copy_file(gw.homePath() + "/minutes.hzf", outside.file("other.hzf"));
    ASSERT_EQ(::symlink(outside.path().c_str(), (gw.homePath() + "/elsewhere").c_str()), 0);
    auto titledOutside = [&] {
        ZDBHANDLE db = 0;
        if (zphDbOpen(outside.file("other.hzf").c_str(), &db) != 0) return -1;
        int n = documentsTitled(db, "Minutes");
        zphDbClose(db);
        return n;
    };
    const int before = titledOutside();
    ASSERT_GE(before, 0);
    const std::string escapes[] = {"../" + std::filesystem::path(outside.path()).filename().string() + "/other.hzf",
                                   outside.file("other.hzf"), "elsewhere/other.hzf"};
    for (const std::string& name : escapes) {
        SCOPED_TRACE(name);
        std::string text = testsupport::readFile(captured);
        const std::size_t at = text.find("<!-- DBminutes.hzf-->");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string("<!-- DBminutes.hzf-->").size(), "<!-- DB" + name + "-->");
        testsupport::writeFile(home_.file("escape.Pym"), text);
        answer({R"({"dialog": "MessageBox", "expect": "outside the groupware data folder", "press": "OK"})"});
        auto escape = testsupport::runProcess({meskel, home_.file("escape.Pym")});
        EXPECT_EQ(escape.exitCode, 255);
        EXPECT_NE(escape.err.find("lies outside the groupware data folder"), std::string::npos) << escape.err;
        EXPECT_EQ(titledOutside(), before);
    }
    EXPECT_EQ(titled(), 3);

    // An import whose closing box shows another text than the answer expects fails the run.
    answer({R"({"dialog": "MessageBox", "expect": "not imported at all", "press": "OK"})"});
    auto unmatched = testsupport::runProcess({meskel, captured});
    EXPECT_EQ(unmatched.exitCode, 3) << unmatched.err;
    EXPECT_NE(unmatched.err.find("expects \"not imported at all\""), std::string::npos) << unmatched.err;

    // Offscreen without answers nobody can press the box: it is refused at once, saying why.
    ::unsetenv("PVO_UI_ANSWERS");
    testsupport::writeFile(home_.file("plain.Pym"), "<?xml version='1.0'?>\n<document/>\n");
    auto unseen = testsupport::runProcess({meskel, home_.file("plain.Pym")});
    EXPECT_EQ(unseen.exitCode, 255);
    EXPECT_NE(unseen.err.find("shows dialogs to nobody"), std::string::npos) << unseen.err;
    ::unsetenv("ZEPHRIN_HOME");
}
