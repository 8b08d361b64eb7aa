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

pvo::xml::Document doc(const std::string& xml) {
    pvo::xml::Document d;
    EXPECT_TRUE(d.loadXML(xml)) << xml;
    return d;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(FilePlanRules, IdListsOfTheEngine) {
    struct Case { const char* text; std::set<std::int32_t> ids; };
    const Case cases[] = {{"3,,7", {3, 7}}, {"abc", {0}}, {"", {}}, {"12,40,7", {7, 12, 40}}, {" 5,-2,", {5, -2}},
                          {",,", {}}};
    for (const Case& c : cases) EXPECT_EQ(parseIdList(c.text), c.ids) << c.text;
}

TEST(FilePlanRules, AddRightOfAComponentInTheFilteredView) {
    struct Case { const char* rows; bool canAdd; };
    const Case cases[] = {
        {"", true},                                                                      // no row of the record type
        {"<R FlPlnCmpntDefID=\"21\" FlPlnCmpntActnMsk=\"0\"/>", true},                    // another type
        {"<R FlPlnCmpntDefID=\"20\" FlPlnCmpntActnMsk=\"200\"/>", false},                 // even mask
        {"<R FlPlnCmpntDefID=\"20\" FlPlnCmpntActnMsk=\"201\"/>", true},
        {"<R FlPlnCmpntDefID=\"20\" FlPlnCmpntActnMsk=\"1\"/><R FlPlnCmpntDefID=\"20\" FlPlnCmpntActnMsk=\"8\"/>",
         false},                                                                         // the last decides
        {"<R FlPlnCmpntDefID=\"20\"/><R FlPlnCmpntActnMsk=\"0\"/>", true},                // incomplete rows
    };
    for (const Case& c : cases)
        EXPECT_EQ(canAddUnder(doc(std::string("<List>") + c.rows + "</List>"), 20), c.canAdd) << c.rows;
    EXPECT_THROW(canAddUnder(doc("<List><!-- x --></List>"), 20), pvo::com::ComError);
}

TEST(FilePlanRules, RightsCheckAndItsRefusals) {
    const auto perms = doc("<List><R FlPlnCmpntDefID=\"20\" FlPlnCmpntActnMsk=\"137\"/>"
                           "<R FlPlnCmpntDefID=\"20\" FlPlnCmpntActnMsk=\"64\"/></List>");
    EXPECT_TRUE(holdsRight(perms, 20, 128));
    EXPECT_FALSE(holdsRight(perms, 20, 64));  // the first row decides
    EXPECT_FALSE(holdsRight(perms, 21, 1));   // no row: refused
    const std::pair<std::int32_t, unsigned> texts[] = {{1, 3925}, {2, 3926},  {4, 3927},  {8, 3928},  {16, 3929},
                                                       {32, 3930}, {64, 3931}, {128, 3932}, {0, 0},    {3, 0}, {256, 0}};
    for (auto [action, id] : texts) EXPECT_EQ(rightRefusalText(action), id) << action;
}

TEST(FilePlanRules, RelationshipRefusalNamesInTheOrderOfTheKind) {
    const std::string none = PvoLoadString(3910);
    EXPECT_EQ(relationRefusalText(1, "Document record", "Series"),
              "The file plan defines no relationship between \"Document record\" and \"Series\".");
    EXPECT_EQ(relationRefusalText(2, "Document record", "Series"),
              "The file plan defines no relationship between \"Series\" and \"Document record\".");
    EXPECT_EQ(relationRefusalText(1, "", "Series"), none);
    EXPECT_EQ(relationRefusalText(2, "Document record", ""), none);
    EXPECT_EQ(relationRefusalText(2, "%s", "x"), "The file plan defines no relationship between \"x\" and \"%s\".");
}

namespace {

class OverEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine_ = new testsupport::RecordsEngine(); }
    static void TearDownTestSuite() {
        delete engine_;
        engine_ = nullptr;
    }

    void SetUp() override {
        engine_->reset();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
        answer("[]");
        ui_ = std::make_unique<pvo::ui::UiCall>();
        session_ = std::make_unique<Qvrinterfaces>(engine_->baseUrl());
        session_->integrationHostLogin("LIBSRV::@%@::JOE", 1, "hostpw1", "QMTDB",
                                       "<List><Item XtGrpID=\"LIBSRV::@%@::FINANCE\"/></List>", "en");
        engine_->clearLog();
    }

    void TearDown() override {
        try {
            session_->logout();
        } catch (...) {
        }
        ui_.reset();
        for (const char* v : {"PVO_UI_ANSWERS", "XDG_CONFIG_HOME"}) ::unsetenv(v);
    }

    void answer(const std::string& json) {
        testsupport::writeFile(home_.file("answers.json"), json);
        ::setenv("PVO_UI_ANSWERS", home_.file("answers.json").c_str(), 1);
        pvo::ui::unattended::restart();
    }

    std::string related(std::int32_t id, std::int32_t view, std::int32_t kind, std::int32_t relation,
                        std::int32_t* rc = nullptr) {
        std::string list = "unset";
        std::int32_t r = Mol_RelatedFPCList("LIBSRV", session_.get(), id, view, static_cast<eViewType>(kind),
                                            static_cast<eRelationType>(relation), list);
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

TEST_F(RelatedList, SourcesAndTargetsOfAComponent) {
    EXPECT_EQ(related(1001, 7, 0, 1), "<List></List>");  // no supersede link: exactly the empty list
    const std::string superseded = related(1003, 7, 0, 1);
    EXPECT_EQ(superseded.rfind("<List><", 0), 0u) << superseded;
    EXPECT_TRUE(has(superseded, "FlPlnCmpntID=\"1004\"")) << superseded;
    EXPECT_EQ(superseded.substr(superseded.size() - 7), "</List>");
    EXPECT_EQ(count(related(1001, 0, 3, 1), "FlPlnCmpntID="), 3u);  // its sources in views 5, 8 and 9
    EXPECT_EQ(count(related(1001, 0, 2, 1), "FlPlnCmpntID="), 2u);  // relationship views only
    EXPECT_EQ(count(related(1001, 8, 1, 1), "FlPlnCmpntID="), 1u);  // a given view ignores the kind
    EXPECT_TRUE(has(related(1002, 8, 0, 2), "FlPlnCmpntID=\"1001\""));
    for (std::int32_t kind : {0, 4}) EXPECT_EQ(related(1001, 0, kind, 1), "<List></List>");
    EXPECT_EQ(related(1001, 5, 0, 3), "<List></List>");
}

TEST_F(RelatedList, FailuresGiveWhatWasGathered) {
    engine_->injectFault("getSourceList");  // the first view's call fails, the others still count
    EXPECT_EQ(count(related(1001, 0, 3, 1), "FlPlnCmpntID="), 2u);
    engine_->injectFault("getFilePlanViewList");
    EXPECT_EQ(related(1001, 0, 3, 1), "<List></List>");

    answer(R"([{"dialog": "MessageBox", "expect": "parameter is incorrect", "press": "OK"},
               {"dialog": "MessageBox", "expect": "parameter is incorrect", "press": "OK"}])");
    std::int32_t rc = 0;
    EXPECT_EQ(related(1001, 7, 0, 0, &rc), "<List></List>");
    EXPECT_EQ(rc, E_INVALIDARG);
    std::string list;
    EXPECT_EQ(Mol_RelatedFPCList("LIBSRV", nullptr, 1001, 7, eViewNone, eRelationSource, list), E_INVALIDARG);
    EXPECT_EQ(list, "<List></List>");
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
}
