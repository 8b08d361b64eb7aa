// The file plan browser: its rules by tables, the related-components list,
// the tree and the properties window over the records engine, and the
// dialog answered unattended on the offscreen platform.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>

#include <cstdlib>
#include <memory>

#include "platform/com/comerror.h"
#include "platform/com/hresult.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "platform/ui/unattended.h"
#include "platform/yarrow/yarrow.h"
#include "records/qvrinterfaces.h"
#include "recordsui/fileplan.h"
#include "recordsui/fileplanlogic.h"
#include "recordsui/quessel.h"
#include "testsupport/engine.h"
#include "testsupport/tempdir.h"

using namespace quessel;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A parse failure is recorded with the offending text but does not stop the test, as EXPECT is
// used in a function that returns a value; the caller then works on whatever the document holds.
pvo::xml::Document doc(const std::string& xml) {
    pvo::xml::Document d;
    EXPECT_TRUE(d.loadXML(xml)) << xml;
    return d;
}

// The search moves on by one character after a hit, so overlapping matches count as well: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(FilePlanRules, IdListsOfTheEngine) {
    struct Case {
        const char* text;
        std::set<std::int32_t> ids;
    };
    // Empty pieces between commas are dropped, so "3,,7" gives 3 and 7, while a piece without a
    // number counts as 0. Leading spaces and a minus sign are accepted. The comparison is between
    // sets, so the order in the text does not matter.
    const Case cases[] = {{"3,,7", {3, 7}},         {"abc", {0}},        {"", {}},
                          {"12,40,7", {7, 12, 40}}, {" 5,-2,", {5, -2}}, {",,", {}}};
    for (const Case& c : cases) EXPECT_EQ(parseIdList(c.text), c.ids) << c.text;
}

TEST(FilePlanRules, AddRightOfAComponentInTheFilteredView) {
    struct Case {
        const char* rows;
        bool canAdd;
    };
    // The rows settle the defaults as well as the mask. Adding is allowed unless a complete row
    // for definition 20 says otherwise, and then the lowest bit decides: 200 is even and refuses,
    // 201 is odd and allows.
    const Case cases[] = {
        {"", true},                                                        // no row of the record type
        {"<R FlPlnCmpntDefID=\"21\" FlPlnCmpntActnMsk=\"0\"/>", true},     // another type
        {"<R FlPlnCmpntDefID=\"20\" FlPlnCmpntActnMsk=\"200\"/>", false},  // even mask
        {"<R FlPlnCmpntDefID=\"20\" FlPlnCmpntActnMsk=\"201\"/>", true},
        {"<R FlPlnCmpntDefID=\"20\" FlPlnCmpntActnMsk=\"1\"/><R FlPlnCmpntDefID=\"20\" FlPlnCmpntActnMsk=\"8\"/>",
         false},                                                            // the last decides
        {"<R FlPlnCmpntDefID=\"20\"/><R FlPlnCmpntActnMsk=\"0\"/>", true},  // incomplete rows
    };
    for (const Case& c : cases)
        EXPECT_EQ(canAddUnder(doc(std::string("<List>") + c.rows + "</List>"), 20), c.canAdd) << c.rows;
    // A comment node in place of a row raises an error, whereas an element that merely lacks an
    // attribute is passed over.
    EXPECT_THROW(canAddUnder(doc("<List><!-- x --></List>"), 20), pvo::com::ComError);
}

TEST(FilePlanRules, RightsCheckAndItsRefusals) {
    // 137 is 128 + 8 + 1, so the first row grants 128 but not 64. The second row does grant 64 and
    // must have no effect. This is the reverse of canAddUnder, where the last row wins and a
    // missing row allows.
    const auto perms =
        doc("<List><R FlPlnCmpntDefID=\"20\" FlPlnCmpntActnMsk=\"137\"/>"
            "<R FlPlnCmpntDefID=\"20\" FlPlnCmpntActnMsk=\"64\"/></List>");
    EXPECT_TRUE(holdsRight(perms, 20, 128));
    EXPECT_FALSE(holdsRight(perms, 20, 64));  // the first row decides
    EXPECT_FALSE(holdsRight(perms, 21, 1));   // no row: refused
    // Each single bit from 1 to 128 has its own text, numbered upwards from 3925. A combination
    // such as 3, no bit at all, or a bit beyond 128 gives 0, meaning no text.
    const std::pair<std::int32_t, unsigned> texts[] = {{1, 3925},  {2, 3926},  {4, 3927},  {8, 3928},
                                                       {16, 3929}, {32, 3930}, {64, 3931}, {128, 3932},
                                                       {0, 0},     {3, 0},     {256, 0}};
    for (auto [action, id] : texts) EXPECT_EQ(rightRefusalText(action), id) << action;
}

// Kind 1 names the two in the order of the arguments and kind 2 swaps them. If either name is
// empty the general text 3910 is used instead of a sentence with a gap in it.
TEST(FilePlanRules, RelationshipRefusalNamesInTheOrderOfTheKind) {
    const std::string none = PvoLoadString(3910);
    EXPECT_EQ(relationRefusalText(1, "Document record", "Series"),
              "The file plan defines no relationship between \"Document record\" and \"Series\".");
    EXPECT_EQ(relationRefusalText(2, "Document record", "Series"),
              "The file plan defines no relationship between \"Series\" and \"Document record\".");
    EXPECT_EQ(relationRefusalText(1, "", "Series"), none);
    EXPECT_EQ(relationRefusalText(2, "Document record", ""), none);
    // A name holding "%s" has to come out unchanged, so a name must not be read as a format when
    // the sentence is put together.
    EXPECT_EQ(relationRefusalText(2, "%s", "x"), "The file plan defines no relationship between \"x\" and \"%s\".");
}

namespace {

// The engine is static and serves a whole suite, while session, UI and home directory are made
// anew for each test. The aliases below name separate suites, so the engine is started and deleted
// once for each of them.
class OverEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine_ = new testsupport::RecordsEngine(); }
    static void TearDownTestSuite() {
        delete engine_;
        engine_ = nullptr;
    }

    void SetUp() override {
        // The engine outlives the single test, so it is put back to its starting state before
        // anything logs in.
        engine_->reset();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
        // With no answers prepared, a test that expects no dialog starts from an empty list. Qt
        // takes the platform name when its application starts, which is why the environment is set
        // before the UI object is made.
        answer("[]");
        ui_ = std::make_unique<pvo::ui::UiCall>();
        session_ = std::make_unique<Qvrinterfaces>(engine_->baseUrl());
        session_->integrationHostLogin("LIBSRV::@%@::JOE", 1, "hostpw1", "QMTDB",
                                       "<List><Item XtGrpID=\"LIBSRV::@%@::FINANCE\"/></List>", "en");
        // The login's own requests are dropped from the log, so calls() counts only what the test
        // itself causes.
        engine_->clearLog();
    }

    void TearDown() override {
        try {
            // Logging out can fail where a test has expired the sessions; that must not turn a
            // passed test into a failed one.
            session_->logout();
        } catch (...) {}
        ui_.reset();
        for (const char* v : {"PVO_UI_ANSWERS", "XDG_CONFIG_HOME"}) ::unsetenv(v);
    }

    // May be called several times in one test. The file is written before the restart, so that the
    // next dialog is answered from the new list and not from what was left of the old one.
    void answer(const std::string& json) {
        testsupport::writeFile(home_.file("answers.json"), json);
        ::setenv("PVO_UI_ANSWERS", home_.file("answers.json").c_str(), 1);
        pvo::ui::unattended::restart();
    }

    std::string related(std::int32_t id, std::int32_t view, std::int32_t kind, std::int32_t relation,
                        std::int32_t* rc = nullptr) {
        // The starting text shows up in the comparison if the function returns without writing its
        // list.
        std::string list = "unset";
        std::int32_t r = Mol_RelatedFPCList("LIBSRV", session_.get(), id, view, static_cast<eViewType>(kind),
                                            static_cast<eRelationType>(relation), list);
        // A caller that passes rc judges the result itself; for the others anything but 0 fails
        // the test here.
        if (rc != nullptr) *rc = r;
        else EXPECT_EQ(r, 0);
        return list;
    }

    size_t calls(const std::string& op) { return engine_->requests(op).size(); }

    static testsupport::RecordsEngine* engine_;
    testsupport::TempDir home_;
    std::unique_ptr<pvo::ui::UiCall> ui_;
    std::unique_ptr<Qvrinterfaces> session_;
};

testsupport::RecordsEngine* OverEngine::engine_ = nullptr;

using RelatedList = OverEngine;
using Tree = OverEngine;
using Properties = OverEngine;

}  // namespace

// The arguments of related() are component, view, kind and relation, where relation 1 asks for
// sources and 2 for targets. With view 0 the kind chooses the views to search: kind 3 finds three
// sources of component 1001, kind 2 only two of them.
TEST_F(RelatedList, SourcesAndTargetsOfAComponent) {
    EXPECT_EQ(related(1001, 7, 0, 1), "<List></List>");  // no supersede link: exactly the empty list
    const std::string superseded = related(1003, 7, 0, 1);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix: rows
    // must follow the opening tag directly.
    EXPECT_EQ(superseded.rfind("<List><", 0), 0u) << superseded;
    EXPECT_TRUE(has(superseded, "FlPlnCmpntID=\"1004\"")) << superseded;
    EXPECT_EQ(superseded.substr(superseded.size() - 7), "</List>");
    EXPECT_EQ(count(related(1001, 0, 3, 1), "FlPlnCmpntID="), 3u);  // its sources in views 5, 8 and 9
    EXPECT_EQ(count(related(1001, 0, 2, 1), "FlPlnCmpntID="), 2u);  // relationship views only
    EXPECT_EQ(count(related(1001, 8, 1, 1), "FlPlnCmpntID="), 1u);  // a given view ignores the kind
    EXPECT_TRUE(has(related(1002, 8, 0, 2), "FlPlnCmpntID=\"1001\""));
    // Kinds 0 and 4 select no view when none is given, and relation 3 finds nothing even in view
    // 5. Both are successes with an empty list, as related() also expects a result of 0.
    for (std::int32_t kind : {0, 4}) EXPECT_EQ(related(1001, 0, kind, 1), "<List></List>");
    EXPECT_EQ(related(1001, 5, 0, 3), "<List></List>");
}

TEST_F(RelatedList, FailuresGiveWhatWasGathered) {
    // An injected fault is used up by one call. Of the three views that gave a source each in the
    // test above, two remain, and the result is still 0.
    engine_->injectFault("getSourceList");  // the first view's call fails, the others still count
    EXPECT_EQ(count(related(1001, 0, 3, 1), "FlPlnCmpntID="), 2u);
    engine_->injectFault("getFilePlanViewList");
    EXPECT_EQ(related(1001, 0, 3, 1), "<List></List>");

    // The answers are used in order: the first box comes from the relation 0, the second from the
    // null session.
    answer(R"([{"dialog": "MessageBox", "expect": "parameter is incorrect", "press": "OK"},
               {"dialog": "MessageBox", "expect": "parameter is incorrect", "press": "OK"}])");
    std::int32_t rc = 0;
    EXPECT_EQ(related(1001, 7, 0, 0, &rc), "<List></List>");
    EXPECT_EQ(rc, E_INVALIDARG);
    std::string list;
    EXPECT_EQ(Mol_RelatedFPCList("LIBSRV", nullptr, 1001, 7, eViewNone, eRelationSource, list), E_INVALIDARG);
    // Even refused arguments leave a well-formed empty list behind, so a caller may parse it
    // without looking at the result first.
    EXPECT_EQ(list, "<List></List>");
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
}

namespace {

// Gives the first direct child with exactly this label, or null. The tests assert on the result
// before they go a level deeper.
QTreeWidgetItem* child(QTreeWidgetItem* parent, const QString& label) {
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == label) return parent->child(i);
    return nullptr;
}

QStringList labels(QTreeWidgetItem* parent) {
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i) out << parent->child(i)->text(0);
    return out;
}

}  // namespace

TEST_F(Tree, LoadsLazilyAndFiltersForFiling) {
    CFilePlanTreeCtrl tree(nullptr);
    // Host, session and filter settings go in before Initialise, which fills the top level by
    // them. Each deeper level appears when its parent is first expanded.
    tree.setHost("LIBSRV");
    tree.setSession(session_.get());
    tree.setActionKind(1);
    tree.setAddDefinitionId(20);
    tree.setViewFilter(true);
    tree.Initialise();
    QTreeWidgetItem* root = tree.invisibleRootItem();
    EXPECT_EQ(labels(root), (QStringList{"Records"}));  // the archive view is kept off
    QTreeWidgetItem* records = child(root, "Records");
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->childCount(), 0);  // nothing below is read before it is opened
    EXPECT_EQ(records->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(tree.TitleOf(records), "Records");

    records->setExpanded(true);
    QTreeWidgetItem* finance = child(records, "Finance");
    ASSERT_NE(finance, nullptr);
    EXPECT_EQ(tree.TitleOf(finance), "Finance series");
    FilePlanItem d;
    // The descriptor of a component item holds the view it was reached through as well as its own
    // ids: Finance is component 501 in view 5.
    ASSERT_TRUE(tree.GetItemDescriptor(finance, d));
    EXPECT_EQ(d.viewId, 5);
    EXPECT_EQ(d.componentId, 501);
    EXPECT_EQ(d.definitionId, 10);
    EXPECT_EQ(CFilePlanTreeCtrl::imageOf(finance), 1);  // a folder
    // Counted after the first opening, so that closing and opening again must add no request at
    // all.
    const size_t targetCalls = calls("getTargetList");
    records->setExpanded(false);
    records->setExpanded(true);
    EXPECT_EQ(calls("getTargetList"), targetCalls);  // opened again: nothing is read again

    finance->setExpanded(true);
    QTreeWidgetItem* invoices = child(finance, "Invoices 2003");
    ASSERT_NE(invoices, nullptr);
    invoices->setExpanded(true);
    EXPECT_TRUE(labels(invoices).contains("Invoice 17")) << labels(invoices).join(",").toStdString();
    QTreeWidgetItem* invoice = child(invoices, "Invoice 17");
    ASSERT_NE(invoice, nullptr);
    EXPECT_EQ(CFilePlanTreeCtrl::imageOf(invoice), 2);  // a sheet
    // The expand button is shown before anyone knows whether there are children. Only the read on
    // expansion can settle it, and an empty result takes the button away.
    invoice->setExpanded(true);                         // a record has no targets: its expand button goes
    EXPECT_EQ(invoice->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);

    tree.setCurrentItem(records);
    // All three start at -1 to prove that each is written. A view item has no component, so
    // component and definition become 0 and only the view is set.
    std::int32_t c = -1, def = -1, view = -1;
    tree.GetSelection(c, def, view);
    EXPECT_EQ((std::vector<std::int32_t>{c, def, view}), (std::vector<std::int32_t>{0, 0, 5}));
}

TEST_F(Tree, WithoutTheFilterEveryViewAndComponentShows) {
    CFilePlanTreeCtrl tree(nullptr);
    tree.setHost("LIBSRV");
    tree.setSession(session_.get());
    tree.setAddDefinitionId(20);
    tree.Initialise();
    // The filter is left off here, so the archive view appears too, and no permissions are
    // requested from the server.
    EXPECT_EQ(labels(tree.invisibleRootItem()), (QStringList{"Archive", "Records"}));
    EXPECT_EQ(calls("getEffectiveUserPermissionsList"), 0u);
    // The ancestors are read and opened level by level, so Invoice 17 exists under its folder
    // afterwards although no test code expanded anything.
    tree.ExpandToComponent(1001);  // opens the path, selects nothing
    QTreeWidgetItem* records = child(tree.invisibleRootItem(), "Records");
    ASSERT_NE(records, nullptr);
    QTreeWidgetItem* finance = child(records, "Finance");
    ASSERT_NE(finance, nullptr);
    EXPECT_TRUE(finance->isExpanded());
    QTreeWidgetItem* invoices = child(finance, "Invoices 2003");
    ASSERT_NE(invoices, nullptr);
    EXPECT_NE(child(invoices, "Invoice 17"), nullptr);
    EXPECT_EQ(tree.currentItem(), nullptr);
}

TEST_F(Tree, ServerErrorsLeaveAnEmptyTree) {
    engine_->injectFault("getFilePlanViewList");
    CFilePlanTreeCtrl tree(nullptr);
    tree.setHost("LIBSRV");
    tree.setSession(session_.get());
    // A failed read of the views still counts as initialised, only with no items. The fault is
    // then spent, and a second Initialise on the same tree fills it.
    EXPECT_TRUE(tree.Initialise());
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    tree.Initialise();
    QTreeWidgetItem* records = child(tree.invisibleRootItem(), "Records");
    ASSERT_NE(records, nullptr);
    // The same holds one level down: a failed read of the targets leaves the opened view without
    // children and raises nothing.
    engine_->injectFault("getTargetList");
    records->setExpanded(true);
    EXPECT_EQ(records->childCount(), 0);
}

TEST_F(Properties, ShowsAComponentThroughItsProfileWithNames) {
    CPropertiesDlg dlg(nullptr, "LIBSRV", session_.get(), 0, 0);
    dlg.create();
    dlg.ShowComponent(1001, false);
    // Each list row is one text, with the attribute's label and its value separated by a tab.
    QStringList rows;
    for (int i = 0; i < dlg.list()->count(); ++i) rows << dlg.list()->item(i)->text();
    ASSERT_GT(dlg.profiles()->count(), 0);
    const std::string joined = rows.join("\n").toStdString();
    EXPECT_TRUE(has(joined, "Name\tInvoice 17")) << joined;
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Properties of Invoice 17");
    EXPECT_TRUE(has(joined, "Record type\tDocument record")) << joined;  // an id shown by its name
    // Asking again for the component on display must cost no request, so the count is taken
    // between the two calls.
    const size_t reads = calls("getFilePlanComponentById");
    dlg.ShowComponent(1001, false);
    EXPECT_EQ(calls("getFilePlanComponentById"), reads);  // already shown

    // Each profile lists its own attributes in its own order.
    QStringList seen;
    for (int i = 0; i < dlg.profiles()->count(); ++i) {
        dlg.profiles()->setCurrentIndex(i);
        // Qt emits activated only when a user picks an entry, not for setCurrentIndex, so the
        // signal is sent by hand to make the dialog refill its list.
        emit dlg.profiles()->activated(i);
        QStringList now;
        for (int r = 0; r < dlg.list()->count(); ++r) now << dlg.list()->item(r)->text();
        seen << now.join("|");
        if (dlg.profiles()->itemText(i) == "Vital") {
            EXPECT_TRUE(now.contains("Review period unit\t" + QString::fromStdString(PvoLoadString(1341))))
                << now.join("\n").toStdString();
        }
    }
    // removeDuplicates returns how many entries it took out. Zero means that no two profiles gave
    // the same rows, so each switch really changed the list.
    EXPECT_EQ(seen.removeDuplicates(), 0) << seen.join("\n").toStdString();

    // A view has no profiles: the combo box must be emptied of the component's entries, and the
    // title must follow the view's name.
    dlg.ShowView(7);
    QStringList view;
    for (int r = 0; r < dlg.list()->count(); ++r) view << dlg.list()->item(r)->text();
    EXPECT_EQ(dlg.profiles()->count(), 0);
    EXPECT_TRUE(view.join("\n").contains("Associative")) << view.join("\n").toStdString();
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Properties of Supersedes");
}

TEST_F(Properties, ServerErrorsShowNothingAndAreNotReported) {
    engine_->injectFault("getFilePlanComponentById");
    CPropertiesDlg dlg(nullptr, "LIBSRV", session_.get(), 0, 0);
    dlg.create();
    dlg.ShowComponent(1001, false);
    EXPECT_EQ(dlg.list()->count(), 0);
    // Component 1001 was already asked for, but the shortcut for a component on display must not
    // apply while the list is empty, or one failure would last until another item was chosen.
    dlg.ShowComponent(1001, false);  // the empty list is read again
    EXPECT_GT(dlg.list()->count(), 0);
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();  // no message box came up
}

namespace {

class FilePlanDialog : public OverEngine {
protected:
    struct Outcome {
        // Starting values that no expected outcome uses, so a result or id that was never written
        // stands out.
        std::int32_t result = -99, id = -1;
    };
    // Runs the dialog for record definition 20 with the prepared answers. A result of 0 means an
    // accepted choice, with its component in id, and 1 means the dialog was cancelled.
    Outcome show(std::int32_t relation, std::int32_t action, std::int32_t view, bool remember = true,
                 bool filter = true) {
        Outcome o;
        o.result = Mol_ShowFilePlan("LIBSRV", session_.get(), nullptr, "Pick", static_cast<eRelationType>(relation),
                                    static_cast<eActionType>(action), view, 20, remember, &o.id, filter);
        return o;
    }
    // The 1001 is the dialog control that takes a tree path, not the component of that number.
    // Further answers can be joined on through the second argument.
    static std::string pick(const std::string& path, const std::string& then = "") {
        return R"({"dialog": "FilePlanDlg", "set": {"1001": ")" + path + R"("}, "press": "OK"})" + then;
    }
    // Starts with a comma because it always follows another answer. The text goes into the JSON as
    // it stands, so quotes in it must already be escaped by the caller.
    static std::string refusal(const std::string& text) {
        return R"(, {"dialog": "MessageBox", "expect": ")" + text + R"(", "press": "OK"})";
    }
    static constexpr const char* kCancel = R"(, {"dialog": "FilePlanDlg", "press": "Cancel"})";
    pvo::registry::Key appProfile() { return pvo::registry::Key("PVO Records/PVO"); }
};

}  // namespace

TEST_F(FilePlanDialog, BrowsesAndSelectsAndRemembers) {
    answer("[" + pick("Records/Finance/Invoices 2003") + "]");
    auto o = show(1, 1, -1);
    ASSERT_EQ(o.result, 0) << pvo::ui::unattended::failure();
    EXPECT_EQ(o.id, 601);
    // The choice is kept in the profile because show() asks for it by default, and the window's
    // placement is kept beside it.
    EXPECT_EQ(appProfile().getString("Quessel", "LastSelFPCID"), "601");
    EXPECT_FALSE(appProfile().getString("Quessel", "FilePlanDlg").empty());

    answer(R"([{"dialog": "FilePlanDlg", "set": {"1001": "Archive"}, "press": "OK"}])");  // kept off the tree
    // An answer that cannot be carried out ends the dialog with E_ABORT, and the reason is kept
    // for the test to read.
    EXPECT_EQ(show(1, 1, -1).result, pvo::com::hr(0x80004004u));
    EXPECT_TRUE(has(pvo::ui::unattended::failure(), "has no item")) << pvo::ui::unattended::failure();
}

TEST_F(FilePlanDialog, RefusesWithTheReason) {
    const std::string noRelation = PvoLoadString(3910);
    struct Case {
        std::string answers;
        std::int32_t relation, action, view;
    };
    // Each row gives the pick with the message it must raise, then relation, action and view. With
    // relation 2 the picked Series is named before the Document record, as in the rule test above.
    const Case cases[] = {
        // A view item is never a choice, even where a navigation definition would let it through.
        {pick("Records", refusal(noRelation)), 1, 1, -1},
        {pick("Records", refusal(noRelation)), 0, 0, -1},
        {pick("Records/Finance", refusal("between \\\"Series\\\" and \\\"Document record\\\"")), 2, 0, 5},
        {pick("Records/Finance/Contracts/Contract A", refusal("already been superseded")), 2, 0, 7},
        {pick("Records/Finance/Invoices 2003/Invoice 17", refusal("already has a newer version")), 2, 0, 8},
        {pick("Records/Finance/Contracts/Contract A 2003", refusal("may not supersede")), 2, 64, 7},
    };
    for (const Case& c : cases) {
        // A refusal leaves the dialog open, so each script ends with Cancel. That gives the result
        // 1 and the id 0, not the id of the refused item.
        answer("[" + c.answers + kCancel + "]");
        auto o = show(c.relation, c.action, c.view);
        EXPECT_EQ(o.result, 1) << c.answers << "\n" << pvo::ui::unattended::failure();
        EXPECT_EQ(o.id, 0);
    }
    // The pick of the last row again, with action 0 in place of 64: what was refused for want of
    // the right is now accepted.
    answer("[" + pick("Records/Finance/Contracts/Contract A 2003") + "]");  // not superseded yet
    auto o = show(2, 0, 7);
    EXPECT_EQ(o.result, 0) << pvo::ui::unattended::failure();
    EXPECT_EQ(o.id, 1004);
}

TEST_F(FilePlanDialog, AnUnreadSupersedeViewIsNoView) {
    // The fault is limited to requests with this argument, so other configuration values are still
    // read normally.
    engine_->onlyWhenArgument("QzSprsdViewID").injectFault("getEngineConfigValue");
    answer("[" + pick("Records/Finance/Invoices 2003") + "]");
    auto o = show(1, 1, -1);
    EXPECT_EQ(o.result, 0) << pvo::ui::unattended::failure();
    // Without a known view there is nothing to search for related components, so the choice has to
    // be accepted without that check.
    EXPECT_EQ(calls("getSourceList"), 0u);  // the related list was not asked for view -1
}

TEST_F(FilePlanDialog, ServerErrorsNeverReachTheCaller) {
    engine_->expireSessions();  // every call of the session fails from now on
    // kCancel begins with a comma and a space for joining onto another answer. Here it comes first
    // in the list, so those two characters are skipped.
    answer(std::string("[") + (kCancel + 2) + "]");
    // The dialog still opens with nothing to choose from, and the caller sees an ordinary cancel
    // instead of an exception.
    auto o = show(1, 1, -1);
    EXPECT_EQ(o.result, 1) << pvo::ui::unattended::failure();
    EXPECT_EQ(o.id, 0);
}

TEST_F(FilePlanDialog, MissingArgumentsAreShownAndRefused) {
    answer(R"([{"dialog": "MessageBox", "expect": "parameter is incorrect", "press": "OK"},
               {"dialog": "MessageBox", "expect": "parameter is incorrect", "press": "OK"}])");
    // The first call lacks the place for the id, the second the session; each brings up one
    // message box.
    EXPECT_EQ(Mol_ShowFilePlan("LIBSRV", session_.get(), nullptr, "", eRelationNone, eActionNone, -1, 20, false,
                               nullptr, false),
              E_INVALIDARG);
    // Set to 7 beforehand to show that a refused call clears the id.
    std::int32_t id = 7;
    EXPECT_EQ(Mol_ShowFilePlan("LIBSRV", nullptr, nullptr, "", eRelationNone, eActionNone, -1, 20, false, &id, false),
              E_INVALIDARG);
    EXPECT_EQ(id, 0);
}

TEST_F(FilePlanDialog, PropertiesFollowTheSelection) {
    // Pressing Properties opens the second window and leaves the browser running, so the next
    // answer changes the selection while both are open.
    answer(R"([{"dialog": "FilePlanDlg", "set": {"1001": "Records/Finance"}, "press": "Properties"},
               {"dialog": "FilePlanDlg", "set": {"1001": "Records/Finance/Invoices 2003"}, "press": "Cancel"}])");
    auto o = show(1, 1, -1);
    EXPECT_EQ(o.result, 1) << pvo::ui::unattended::failure();
    auto shown = engine_->requests("getFilePlanComponentById");
    // One read for the item selected when the window opened, 501, and one for the item chosen
    // afterwards, 601.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].params.at(0).value, "501");
    EXPECT_EQ(shown[1].params.at(0).value, "601");
    EXPECT_FALSE(appProfile().getString("Quessel", "PropertiesDlg").empty());
}

namespace {

// As the declaring library does: the record host is its own.
std::int32_t recordHost(const char*, Qvrinterfaces*, std::string& xml) {
    pvo::xml::Document d;
    // Text that does not parse is handed back unchanged with -1.
    if (!d.loadXML(xml)) return -1;
    pvo::xml::NodeList rows = d.documentElement().childNodes();
    // Every row for this column gets the value 1; the other rows keep their text.
    for (size_t i = 0; i < rows.length(); ++i)
        if (rows.item(i).getAttribute("FlPlnCmpntAttrDefColNm") == "RecHsID") rows.item(i).setText("1");
    // The caller's string is both input and output, so the changed document has to be written back
    // into it.
    xml = d.xml();
    return 0;
}

}  // namespace

TEST_F(FilePlanDialog, TheWizardBrowsesForItsClassification) {
    // The answers follow the dialogs as they appear: the profile page, the browser opened by its
    // button 1006, then the same page again to finish.
    answer(R"([{"dialog": "ProfilePage", "set": {"Name": "Invoice 99"}, "press": "1006"},)" +
           pick("Records/Finance/Invoices 2003") + R"(, {"dialog": "ProfilePage", "press": "Finish"}])");
    // The definition is given as 20 and the parent starts as -1, so the 601 below can only have
    // come from the pick in the browser.
    std::int32_t def = 20, parent = -1;
    std::string fields, relations;
    std::int32_t rc =
        Mol_ShowFPCProfile("LIBSRV", session_.get(), nullptr, recordHost, 100, 0, &def, &parent, fields, relations);
    ASSERT_EQ(rc, 0) << pvo::ui::unattended::failure();
    EXPECT_EQ(parent, 601);
}
