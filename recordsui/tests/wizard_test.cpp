// The declaration wizard on the offscreen platform, answered from files,
// against the stand-in records engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/com/hresult.h"
#include "platform/registry/registry.h"
#include "platform/ui/unattended.h"
#include "platform/win32/debugout.h"
#include "platform/xml/dom.h"
#include "records/qvrinterfaces.h"
#include "recordsui/quessel.h"
#include "recordsui/sizingdialog.h"
#include "platform/ui/ui.h"

#include <QApplication>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include "testsupport/engine.h"
#include "testsupport/tempdir.h"

namespace {

// Runs the declaration wizard from start to finish on Qt's offscreen platform, with each dialog
// answered from a JSON script and the data coming from a test records engine. The fixture keeps
// one engine for its whole suite but resets it and logs in anew for every test. A test usually
// stores the recent folders, writes the script and runs the wizard, which hands back its result
// and outputs in this struct; the starting values -99 and -1 make an output that was never written
// stand out. Two tests also watch pages through event filters as they are hidden, and the last one
// checks a resizable dialog without the wizard.
struct Outcome {
    std::int32_t result = -99;
    std::int32_t defId = 0;
    std::int32_t parent = -1;
    std::string fields, relations;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Wizard : public ::testing::Test {
protected:
    // The engine is shared by the suite, so no test may rely on what another left in it; SetUp
    // resets it each time.
    static void SetUpTestSuite() { engine_ = new testsupport::RecordsEngine(); }
    static void TearDownTestSuite() {
        delete engine_;
        engine_ = nullptr;
    }

    // The configuration directory is set to the test's own temporary one, so recent folders stored
    // by one test do not show up in the next. The session is created only after the engine has
    // been reset.
    void SetUp() override {
        engine_->reset();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
        session_ = std::make_unique<Qvrinterfaces>(engine_->baseUrl());
        session_->integrationHostLogin("LIBSRV::@%@::JOE", 1, "hostpw1", "QMTDB",
                                       "<List><Item XtGrpID=\"LIBSRV::@%@::FINANCE\"/></List>", "en");
    }

    // The session logs out while the engine is still running. QT_QPA_PLATFORM is not in the list
    // and stays set.
    void TearDown() override {
        session_->logout();
        for (const char* v : {"PVO_UI_ANSWERS", "PVO_UI_SHOTS", "XDG_CONFIG_HOME"}) ::unsetenv(v);
    }

    // The script must be on disk and named in the environment before restart(), which begins the
    // answers anew. Calling this again within a test replaces the earlier script.
    void answer(const std::string& json) {
        testsupport::writeFile(home_.file("answers.json"), json);
        ::setenv("PVO_UI_ANSWERS", home_.file("answers.json").c_str(), 1);
        pvo::ui::unattended::restart();
    }

    pvo::registry::Key appProfile() { return pvo::registry::Key("PVO Records/PVO"); }

    // The definition id goes in and comes out through the same variable, so o.defId holds the
    // wizard's choice afterwards.
    Outcome run(std::int32_t defId, std::int32_t profileId = 0, std::int32_t defaultsId = 0,
                PfnFillValues fill = nullptr) {
        Outcome o;
        o.defId = defId;
        o.result = Mol_ShowFPCProfile("LIBSRV", session_.get(), nullptr, fill, profileId, defaultsId, &o.defId,
                                      &o.parent, o.fields, o.relations);
        return o;
    }

    static testsupport::RecordsEngine* engine_;
    testsupport::TempDir home_;
    std::unique_ptr<Qvrinterfaces> session_;
};

testsupport::RecordsEngine* Wizard::engine_ = nullptr;

// Fills two rows by column name and hands the changed document back through the same string. It
// first makes sure that host and session were passed on; the -1 it returns otherwise is a failure,
// after which the form keeps its earlier values.
std::int32_t remarksFromCallback(const char* host, Qvrinterfaces* session, std::string& xml) {
    if (std::string(host) != "LIBSRV" || session == nullptr) return -1;
    pvo::xml::Document doc;
    if (!doc.loadXML(xml)) return -1;
    pvo::xml::NodeList rows = doc.documentElement().childNodes();
    // As the declaring library does: the record host, and a value of the item.
    for (size_t i = 0; i < rows.length(); ++i) {
        const std::string col = rows.item(i).getAttribute("FlPlnCmpntAttrDefColNm");
        // A row with another column name is left alone, and a profile without this column is no
        // error.
        if (col == "Kv_Remarks") rows.item(i).setText("from the callback");
        if (col == "RecHsID") rows.item(i).setText("1");
    }
    xml = doc.xml();
    return 0;
}

// A caller that proposes a record name, as the mail filing proposes "Mail <time>".
std::int32_t proposedName(const char*, Qvrinterfaces*, std::string& xml) {
    pvo::xml::Document doc;
    if (!doc.loadXML(xml)) return -1;
    pvo::xml::NodeList rows = doc.documentElement().childNodes();
    for (size_t i = 0; i < rows.length(); ++i)
        if (rows.item(i).getAttribute("FlPlnCmpntAttrDefColNm") == "FlPlnCmpntNm") rows.item(i).setText("Invoice 17");
        else if (rows.item(i).getAttribute("FlPlnCmpntAttrDefColNm") == "RecHsID") rows.item(i).setText("1");
    // Without this the caller would not see the change, since the edits were made in a parsed
    // copy.
    xml = doc.xml();
    return 0;
}

}  // namespace

// A proposed name that the chosen folder already holds becomes the first free "name (n)"; a
// name the user typed is refused instead (FinishStaysWhileAnyCheckOfTheSaveFails).
TEST_F(Wizard, AProposedNameTakenInTheFolderGetsTheFirstFreeCounter) {
    // Folder 601 becomes the first entry of the classification box 1005, which is what the answer
    // "#0" selects.
    appProfile().set("Quessel", "MRUFPC_LIBSRV", "601,0,0,0,0");
    // The engine already holds "Invoice 17" in this folder, so the first run is given (2). That
    // record is then filed, and the second run must move on to (3).
    for (const char* expected : {"Invoice 17 (2)", "Invoice 17 (3)"}) {
        SCOPED_TRACE(expected);
        answer(R"([{"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish"}])");
        Outcome o = run(20, 0, 0, proposedName);
        ASSERT_EQ(o.result, 0) << pvo::ui::unattended::failure();
        EXPECT_EQ(pvo::ui::unattended::transcript().size(), 1u);  // no box: nothing to correct
        EXPECT_TRUE(has(o.fields, std::string(">") + expected + "</")) << o.fields;
        // Really files the record; without it the second round would get "(2)" again.
        ASSERT_GT(session_->addFilePlanComponent(o.defId, o.fields, o.parent), 0);
    }
    // A taken name the user typed in its place is the user's to change.
    answer(R"j([{"dialog": "ProfilePage", "set": {"Name": "Invoice 17 (2)", "1005": "#0"}, "press": "Finish"},
                {"dialog": "MessageBox", "expect": "Invoice 17 (2)", "press": "OK"},
                {"dialog": "ProfilePage", "press": "Cancel"}])j");
    // Cancel returns 1. The script above uses the delimiter j because its text contains a bracket
    // followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(run(20, 0, 0, proposedName).result, 1);
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
}

TEST_F(Wizard, FinishesFromPresetsWithTheProfileAndClassification) {
    // Folder 603 is first in the stored list but is not offered, so "#0" stands for 601 here.
    appProfile().set("Quessel", "MRUFPC_LIBSRV", "603,601,0,0,0");  // 603: JOE may not add there
    ::setenv("PVO_UI_SHOTS", home_.file("shots").c_str(), 1);
    answer(R"([{"dialog": "ProfilePage", "set": {"Name": "Invoice 99", "1005": "#0"}, "press": "Finish"}])");
    // Starts with record type 20, profile 100 and defaults 200, plus a callback that adds the
    // remarks.
    Outcome o = run(20, 100, 200, remarksFromCallback);
    ASSERT_EQ(o.result, 0) << pvo::ui::unattended::failure();
    EXPECT_EQ(o.defId, 20);
    EXPECT_EQ(o.parent, 601);
    EXPECT_TRUE(o.fields.rfind("<Fields", 0) == 0) << o.fields;
    EXPECT_TRUE(has(o.fields, ">Invoice 99</")) << o.fields;
    EXPECT_TRUE(has(o.fields, ">from the callback</")) << o.fields;
    EXPECT_TRUE(has(o.fields, "<v>Tax</v><v>2003</v>")) << o.fields;  // the defaults' two keywords
    EXPECT_TRUE(has(o.fields, "FlPlnCmpntAttrDefColNm=\"FlPlnCmpntDefID\"")) << o.fields;
    EXPECT_EQ(o.relations, "<List/>");
    // The chosen 601 moves to the front. Folder 603 keeps a place in the stored list although the
    // box did not offer it.
    EXPECT_EQ(appProfile().getString("Quessel", "MRUFPC_LIBSRV"), "601,603,0,0,0");
    // With PVO_UI_SHOTS set, a picture is saved for the dialog, numbered and named after it.
    EXPECT_TRUE(testsupport::exists(home_.file("shots/001-ProfilePage.png")));
}

// A cancelled run still writes its outputs: the type stays as it was passed in, the parent becomes
// 0 and both texts become empty elements.
TEST_F(Wizard, CancelLeavesThePresets) {
    answer(R"([{"dialog": "ProfilePage", "press": "Cancel"}])");
    Outcome o = run(20, 100, 200);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.defId, 20);
    EXPECT_EQ(o.parent, 0);
    EXPECT_EQ(o.fields, "<Fields />");
    // Written with a space before the slash, unlike the "<List/>" of a finished run without
    // relationships, so a comparison of whole texts has to tell the two apart.
    EXPECT_EQ(o.relations, "<List />");
}

TEST_F(Wizard, AMissingArgumentIsShownAndReturned) {
    // 77 and "old" are there to show which outputs are written when an argument is missing: the
    // two texts are emptied, the parent is not touched.
    std::int32_t def = 20, parent = 77;
    std::string fields = "old", relations = "old";
    struct Case {
        const char* host;
        Qvrinterfaces* session;
        std::int32_t* def;
        std::int32_t* parent;
    };
    // Each case leaves out exactly one of the four required pointers, so no case can pass because
    // of another's check.
    for (const Case& c :
         {Case{nullptr, session_.get(), &def, &parent}, Case{"LIBSRV", nullptr, &def, &parent},
          Case{"LIBSRV", session_.get(), nullptr, &parent}, Case{"LIBSRV", session_.get(), &def, nullptr}}) {
        // The error is also shown to the user, and the box must contain E_INVALIDARG in hex. A box
        // that never appeared would leave this answer unused.
        answer(R"([{"dialog": "MessageBox", "expect": "[80070057]", "press": "OK"}])");
        EXPECT_EQ(Mol_ShowFPCProfile(c.host, c.session, nullptr, nullptr, 0, 0, c.def, c.parent, fields, relations),
                  E_INVALIDARG);
        EXPECT_EQ(fields, "<Fields />");
        EXPECT_EQ(relations, "<List />");
        EXPECT_EQ(parent, 77);
        EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
    }
}

TEST_F(Wizard, ChangeTypeGoesToTheOptionsWhoseApplyAndBackReturn) {
    appProfile().set("Quessel", "MRUFPC_LIBSRV", "601,0,0,0,0");
    // No preset: the first record type and JOE's own default profile (Vital, without a title field).
    answer(R"([{"dialog": "ProfilePage", "set": {"Name": "Kept"}, "press": "1044"},
               {"dialog": "OptionsPage", "set": {"1002": "E-mail record"}, "press": "1046"},
               {"dialog": "ProfilePage", "press": "1044"},
               {"dialog": "OptionsPage", "set": {"1003": "Standard"}, "press": "1045"},
               {"dialog": "ProfilePage", "set": {"Name": "Invoice 98", "Title": "Changed", "1005": "#0"},
                "press": "Finish"}])");
    // The three zeros ask for no preset type, profile or defaults, so the wizard has to pick them
    // itself.
    Outcome o = run(0, 0, 0, remarksFromCallback);
    ASSERT_EQ(o.result, 0) << pvo::ui::unattended::failure();
    // The 0 passed in has been replaced by the type that was used.
    EXPECT_EQ(o.defId, 20);
    EXPECT_EQ(o.parent, 601);
    EXPECT_TRUE(has(o.fields, ">Changed</")) << o.fields;  // the form was built again for the Standard profile
    // The name typed on the last visit replaces "Kept" from the first one.
    EXPECT_TRUE(has(o.fields, ">Invoice 98</")) << o.fields;
}

// No recent folder is stored here, so a parent can only come from the proposals. "Back" on the
// profile page starts the classification.
TEST_F(Wizard, AutoClassificationTakesOneProposalAtOnceAndListsSeveral) {
    struct Case {
        std::string answers;
        std::int32_t parent;
    };
    for (
        const Case& c : {
            Case{
                R"([{"dialog": "ProfilePage", "set": {"Name": "Contract B", "Title": "Contract B"}, "press": "Back"}])",
                602},
            Case{R"([{"dialog": "ProfilePage", "set": {"Name": "Invoice 5", "Title": "Invoice 5"}, "press": "Back"},
                      {"dialog": "AutoClassifyDlg", "set": {"1037": "#0"}, "press": "1"}])",
                 601},
            // Nothing proposed: the message, and the page stays without a classification.
            Case{R"([{"dialog": "ProfilePage", "set": {"Name": "Memo", "Title": "Memo"}, "press": "Back"},
                      {"dialog": "MessageBox", "expect": "found no classification", "press": "OK"},
                      {"dialog": "ProfilePage", "press": "Cancel"}])",
                 0},
        }) {
        SCOPED_TRACE(c.answers);
        answer(c.answers);
        Outcome o = run(20, 100, 0, remarksFromCallback);
        // The parent also tells whether the case succeeds: 602 for a single proposal taken without
        // asking, 601 for the first of several in the list, and 0 where nothing is proposed and
        // the page is cancelled.
        EXPECT_EQ(o.result, c.parent ? 0 : 1) << pvo::ui::unattended::failure();
        EXPECT_EQ(o.parent, c.parent);
        if (c.parent) {
            // Looks at what the engine really received last. Its second parameter must be the
            // form's XML with the type written into the <Fields> tag, as autoClassifyRequest does
            // it.
            auto sent = engine_->requests("getAutoClassifyString");
            ASSERT_FALSE(sent.empty());
            EXPECT_NE(sent.back().params.at(1).value.find("<Fields FlPlnCmpntDefID=\"20\""), std::string::npos);
        }
    }
}

TEST_F(Wizard, FinishStaysWhileAnyCheckOfTheSaveFails) {
    appProfile().set("Quessel", "MRUFPC_LIBSRV", "601,0,0,0,0");
    struct Case {
        const char* name;
        const char* message;
        const char* fault;  // the operation that fails, if any
    };
    // message: what the box says, as a JSON string body.
    for (const Case& c : {Case{"Invoice 17", "named \\\"Invoice 17\\\"", nullptr},
                          // A name check that cannot be made fails the save instead of passing it:
                          // the lookup of the one name, or the folder's list for a name that no
                          // path can carry.
                          Case{"Invoice 20", "Injected fault", "getFilePlanComponentIdByFullPath"},
                          Case{"Invoice/20", "Injected fault", "getTargetList"}}) {
        SCOPED_TRACE(c.message);
        // The fault strikes during the first Finish; the second one, with the name "Invoice 21",
        // must go through.
        if (c.fault) engine_->injectFault(c.fault);
        // The script is put together from pieces, so the message needs its quotes escaped for JSON
        // as well as for C++; that is why the table writes three backslashes before them.
        answer(std::string(R"([{"dialog": "ProfilePage", "set": {"Name": ")") + c.name +
               R"(", "1005": "#0"}, "press": "Finish"},
                  {"dialog": "MessageBox", "expect": ")" +
               std::string(c.message) +
               R"(", "press": "OK"},
                  {"dialog": "ProfilePage", "set": {"Name": "Invoice 21"}, "press": "Finish"}])");
        Outcome o = run(20, 100, 0, remarksFromCallback);
        ASSERT_EQ(o.result, 0) << pvo::ui::unattended::failure();
        EXPECT_TRUE(has(o.fields, ">Invoice 21</"));
        // Page, box, page: the refusal returns to the same page with its entries kept. The last
        // answer changes only the name, and the folder chosen before is still selected.
        EXPECT_EQ(pvo::ui::unattended::transcript().size(), 3u);
    }
}

// A typed value the profile's XML cannot hold is refused at Finish, naming its field.
TEST_F(Wizard, ATypedCharacterARecordCannotHoldIsRefusedNamingItsField) {
    appProfile().set("Quessel", "MRUFPC_LIBSRV", "601,0,0,0,0");
    answer(R"([{"dialog": "ProfilePage", "set": {"Name": "Odd 1", "Title": "a\u001bb", "1005": "#0"},
                "press": "Finish"},
               {"dialog": "MessageBox", "expect": "The value of \"Title\" holds a character that a record cannot hold",
                "press": "OK"},
               {"dialog": "ProfilePage", "set": {"Title": "ab"}, "press": "Finish"}])");
    Outcome o = run(20, 100, 0, remarksFromCallback);
    ASSERT_EQ(o.result, 0) << pvo::ui::unattended::failure();
    EXPECT_TRUE(has(o.fields, ">ab</")) << o.fields;
    // One refusal and one corrected Finish; a fourth dialog would mean that the value was refused
    // again.
    EXPECT_EQ(pvo::ui::unattended::transcript().size(), 3u);
}

TEST_F(Wizard, VitalRecordsAreCheckedBeforeFinish) {
    appProfile().set("Quessel", "MRUFPC_LIBSRV", "601,0,0,0,0");
    // The first Finish has the flag set but no review values and is refused. The second supplies
    // the unit, the period and one date, which is enough, since a last review is not asked for
    // when the next one is given.
    answer(R"([{"dialog": "ProfilePage", "set": {"Name": "Vital 1", "Vital record": true, "1005": "#0"},
                "press": "Finish"},
               {"dialog": "MessageBox", "expect": "vital record information is incomplete", "press": "OK"},
               {"dialog": "ProfilePage", "set": {"Review period unit": "Week", "Review period": "3",
                                                 "Next review": "2004-01-01"}, "press": "Finish"}])");
    Outcome o = run(20, 101, 0, remarksFromCallback);
    ASSERT_EQ(o.result, 0) << pvo::ui::unattended::failure();
    EXPECT_TRUE(has(o.fields, "FlPlnCmpntAttrDefColNm=\"VtlRecRvwPrdUnt\"")) << o.fields;
    EXPECT_TRUE(has(o.fields, ">2</")) << o.fields;  // the unit's id, Week
    // The date was typed as 2004-01-01 and is stored without leading zeros.
    EXPECT_TRUE(has(o.fields, ">2004-1-1</")) << o.fields;
    // The flag is saved as "True" with a capital T, the one spelling that vitalRecordComplete
    // takes as vital.
    EXPECT_TRUE(has(o.fields, ">True</")) << o.fields;
}

TEST_F(Wizard, RelationshipPageListsTheTypesAndNeverAddsUncheckedSupersedes) {
    appProfile().set("Quessel", "MRUFPC_LIBSRV", "601,0,0,0,0");
    // JOE may not supersede "Contract A 2003": the browser's rights check refuses it; the
    // cross-reference is taken.
    answer(R"([{"dialog": "ProfilePage", "set": {"Name": "Invoice 97", "1005": "#0"}, "press": "1047"},
               {"dialog": "RelationshipPage", "set": {"1018": "Supersedes"}, "press": "1014"},
               {"dialog": "FilePlanDlg", "set": {"1001": "Records/Finance/Contracts/Contract A 2003"}, "press": "OK"},
               {"dialog": "MessageBox", "expect": "may not supersede", "press": "OK"},
               {"dialog": "FilePlanDlg", "press": "Cancel"},
               {"dialog": "RelationshipPage", "set": {"1018": "Cross-references"}, "press": "1014"},
               {"dialog": "FilePlanDlg", "set": {"1001": "Records/Finance/Invoices 2003/Invoice 17"}, "press": "OK"},
               {"dialog": "RelationshipPage", "press": "1045"},
               {"dialog": "ProfilePage", "press": "Finish"}])");
    // After the refusal the file plan browser opens again, which is why the script has to cancel
    // it before it can choose another relationship type.
    Outcome o = run(20, 100, 0, remarksFromCallback);
    ASSERT_EQ(o.result, 0) << pvo::ui::unattended::failure();
    // View 9 is the cross-reference and 1001 the component picked for it. View 7, the refused
    // Supersedes, must have left no row behind.
    EXPECT_TRUE(has(o.relations, "FlPlnViewID=\"9\"")) << o.relations;
    EXPECT_TRUE(has(o.relations, "FlPlnCmpntID=\"1001\"")) << o.relations;
    EXPECT_FALSE(has(o.relations, "FlPlnViewID=\"7\"")) << o.relations;
}

namespace {

// What the relationship page showed when it was left: whether each entry and its label fit.
class RelationshipPageWatch : public QObject {
public:
    // Turns true only when a page with at least one row was measured. Without it an empty list of
    // cut texts would also pass if the page had never been shown.
    bool seen = false;
    QStringList cut;  // the texts shown cut short

protected:
    // The page is measured when it is hidden, while its widgets still exist and have their final
    // sizes. Every path returns false, so the event goes on to the page as usual.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Hide || object->objectName() != "RelationshipPage") return false;
        auto* page = static_cast<QWidget*>(object);
        // The controls are found by their number, which is also their object name.
        auto* rows = page->findChild<QTreeWidget*>("1012");
        auto* label = page->findChild<QLabel*>("1017");
        if (!rows || !label || rows->topLevelItemCount() == 0) return false;
        seen = true;
        // The size hint is the width the whole label asks for; a smaller real width means that its
        // text is cut.
        if (label->sizeHint().width() > label->width()) cut << label->text();
        const QFontMetrics metrics(rows->font());
        for (int i = 0; i < rows->topLevelItemCount(); ++i)
            for (int c = 0; c < rows->columnCount(); ++c) {
                const QString text = rows->topLevelItem(i)->text(c);
                // The item's text needs its width and the cell's margins on both sides.
                if (metrics.horizontalAdvance(text) + 8 > rows->columnWidth(c)) cut << text;
            }
        return false;
    }
};

}  // namespace

namespace {

// The classification box of the profile page as it was shown when the page was left.
class ClassificationWatch : public QObject {
public:
    QString full, shown, tip;
    // Widths in pixels: the room inside the box, the whole path, and the text as shown.
    int room = 0, fullWidth = 0, shownWidth = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Hide || object->objectName() != "ProfilePage") return false;
        auto* box = static_cast<QWidget*>(object)->findChild<QComboBox*>("1005");
        // A box with nothing selected has no path to cut, so the event passes without a reading.
        if (!box || box->currentText().isEmpty()) return false;
        // Comes before shownText is read, so that the box has been painted at least once by then.
        box->grab();  // paints it
        full = box->currentText();
        shown = box->property("shownText").toString();
        tip = box->toolTip();
        QStyleOptionComboBox option;
        option.initFrom(box);
        // Asks the style for the text area alone. The box's full width would include the arrow and
        // the frame and make a path seem to fit when it does not.
        room = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
        fullWidth = box->fontMetrics().horizontalAdvance(full);
        shownWidth = box->fontMetrics().horizontalAdvance(shown);
        return false;
    }
};

}  // namespace

// A path wider than the box keeps its start and its end, cut in the middle, and the whole path
// is on hover.
TEST_F(Wizard, TheClassificationBoxCutsALongPathInItsMiddle) {
    appProfile().set("Quessel", "MRUFPC_LIBSRV", "601,0,0,0,0");
    answer(R"([{"dialog": "ProfilePage", "set": {"Name": "Invoice 97", "1005": "#0"}, "press": "Cancel"}])");
    // The application must exist before qApp can take the filter, so this comes ahead of the run.
    pvo::ui::UiCall call;
    ClassificationWatch watch;
    qApp->installEventFilter(&watch);
    run(20, 100, 0, remarksFromCallback);
    // Taken off before the readings are checked, so that no later event can change them.
    qApp->removeEventFilter(&watch);
    ASSERT_EQ(watch.full.toStdString(), "/Records/Finance/Invoices 2003") << pvo::ui::unattended::failure();
    EXPECT_EQ(watch.tip, watch.full);
    ASSERT_GT(watch.fullWidth, watch.room);  // else there is nothing to cut
    // Shortening is not enough by itself: the shortened text must really fit the room that was
    // measured.
    EXPECT_LE(watch.shownWidth, watch.room) << watch.shown.toStdString();
    EXPECT_TRUE(watch.shown.startsWith("/Rec")) << watch.shown.toStdString();
    EXPECT_TRUE(watch.shown.endsWith("2003")) << watch.shown.toStdString();
}

TEST_F(Wizard, RelationshipPageShowsItsEntriesAndItsLabelWhole) {
    appProfile().set("Quessel", "MRUFPC_LIBSRV", "601,0,0,0,0");
    answer(R"([{"dialog": "ProfilePage", "set": {"Name": "Invoice 97", "1005": "#0"}, "press": "1047"},
               {"dialog": "RelationshipPage", "set": {"1018": "Cross-references"}, "press": "1014"},
               {"dialog": "FilePlanDlg", "set": {"1001": "Records/Finance/Invoices 2003/Invoice 17"}, "press": "OK"},
               {"dialog": "RelationshipPage", "press": "1045"},
               {"dialog": "ProfilePage", "press": "Cancel"}])");
    pvo::ui::UiCall call;  // the application the wizard runs in, for the watch
    RelationshipPageWatch watch;
    qApp->installEventFilter(&watch);
    run(20, 100, 0, remarksFromCallback);
    // The watch is local to the test, so it is detached from the application, which lives on.
    qApp->removeEventFilter(&watch);
    EXPECT_TRUE(watch.seen) << pvo::ui::unattended::failure();
    EXPECT_TRUE(watch.cut.isEmpty()) << watch.cut.join(", ").toStdString();
}

namespace {

// A dialog with one control that stretches and one that keeps to the corner, laid out at 200 ×
// 100. The list leaves 10 pixels at the left, top and right and 30 at the bottom; the button
// starts 70 pixels from the right edge and 25 from the bottom.
class ListDialog : public quessel::CSizingDialog {
public:
    ListDialog() : CSizingDialog(nullptr, "ListDlg") {
        resize(200, 100);
        list = new QWidget(this);
        list->setGeometry(10, 10, 180, 60);
        ok = new QPushButton("OK", this);
        ok->setObjectName("1");
        ok->setGeometry(130, 75, 60, 20);
        // The value given to done() is what runModal() returns.
        connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    }
    void onInitDialog() override {
        CSizingDialog::onInitDialog();
        // The list is tied to both corners and so changes its size; the button has one anchor and
        // only moves.
        AnchorControl(list, quessel::ANCHOR_TOP_LEFT, quessel::ANCHOR_BOTTOM_RIGHT);
        AnchorControl(ok, quessel::ANCHOR_BOTTOM_RIGHT);
        // Comes after the anchors, so that the margins are those of the 200 × 100 layout and not
        // of a restored size.
        EnablePlacementSave("Quessel", "ListDlg");
    }
    QWidget* list;
    QPushButton* ok;
};

}  // namespace

TEST(SizingDialog, RestoresItsPlacementStretchesItsControlsAndKeepsItsMinimum) {
    testsupport::TempDir home;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    // The script presses the button by its caption "OK", although its object name is "1".
    testsupport::writeFile(home.file("answers.json"), R"([{"dialog": "ListDlg", "press": "OK"}])");
    ::setenv("PVO_UI_ANSWERS", home.file("answers.json").c_str(), 1);
    pvo::ui::unattended::restart();
    pvo::ui::UiCall call;
    pvo::registry::Key profile("PVO Records/PVO");
    // The first four numbers are left, top, right and bottom, not a width and height: 300 - 10
    // gives a width of 290 and 400 - 20 a height of 380.
    profile.set("Quessel", "ListDlg", "10,20,300,400,1,0");
    ListDialog d;
    EXPECT_EQ(d.runModal(), 1);
    // The size the dialog was built with becomes its minimum, even though it opens larger.
    EXPECT_EQ(d.minimumSize(), QSize(200, 100));
    EXPECT_EQ(d.geometry(), QRect(10, 20, 290, 380));
    // 290 less 10 on each side leaves 270, and 380 less 10 above and 30 below leaves 340.
    EXPECT_EQ(d.list->geometry(), QRect(10, 10, 270, 340));  // all four margins kept
    // 290 - 70 = 220 and 380 - 25 = 355; the size of the button does not change.
    EXPECT_EQ(d.ok->geometry(), QRect(220, 355, 60, 20));    // same distance to the corner
    // Closing without moving the dialog must store the same text again, so the placement does not
    // drift from one opening to the next.
    EXPECT_EQ(profile.getString("Quessel", "ListDlg"), "10,20,300,400,1,0");
    for (const char* v : {"PVO_UI_ANSWERS", "XDG_CONFIG_HOME"}) ::unsetenv(v);
}
