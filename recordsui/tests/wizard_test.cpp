// The declaration wizard on the offscreen platform, answered from files,
// against the stand-in records engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/registry/registry.h"
#include "platform/ui/unattended.h"
#include "platform/win32/debugout.h"
#include "platform/xml/dom.h"
#include "records/qvrinterfaces.h"
#include "recordsui/quessel.h"
#include "testsupport/engine.h"
#include "testsupport/tempdir.h"

namespace {

struct Outcome {
    std::int32_t result = -99;
    std::int32_t defId = 0;
    std::int32_t parent = -1;
    std::string fields, relations;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Wizard : public ::testing::Test {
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
        session_ = std::make_unique<Qvrinterfaces>(engine_->baseUrl());
        session_->integrationHostLogin("LIBSRV::@%@::JOE", 1, "hostpw1", "QMTDB",
                                       "<List><Item XtGrpID=\"LIBSRV::@%@::FINANCE\"/></List>", "en");
    }

    void TearDown() override {
        session_->logout();
        for (const char* v : {"PVO_UI_ANSWERS", "PVO_UI_SHOTS", "XDG_CONFIG_HOME"}) ::unsetenv(v);
    }

    void answer(const std::string& json) {
        testsupport::writeFile(home_.file("answers.json"), json);
        ::setenv("PVO_UI_ANSWERS", home_.file("answers.json").c_str(), 1);
        pvo::ui::unattended::restart();
    }

    pvo::registry::Key appProfile() { return pvo::registry::Key("PVO Records/PVO"); }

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

std::int32_t remarksFromCallback(const char* host, Qvrinterfaces* session, std::string& xml) {
    if (std::string(host) != "LIBSRV" || session == nullptr) return -1;
    pvo::xml::Document doc;
    if (!doc.loadXML(xml)) return -1;
    pvo::xml::NodeList rows = doc.documentElement().childNodes();
    // As the declaring library does: the record host, and a value of the item.
    for (size_t i = 0; i < rows.length(); ++i) {
        const std::string col = rows.item(i).getAttribute("FlPlnCmpntAttrDefColNm");
        if (col == "Kv_Remarks") rows.item(i).setText("from the callback");
        if (col == "RecHsID") rows.item(i).setText("1");
    }
    xml = doc.xml();
    return 0;
}

}  // namespace

TEST_F(Wizard, FinishesFromPresetsWithTheProfileAndClassification) {
    appProfile().set("Quessel", "MRUFPC_LIBSRV", "603,601,0,0,0");  // 603: JOE may not add there
    ::setenv("PVO_UI_SHOTS", home_.file("shots").c_str(), 1);
    answer(R"([{"dialog": "ProfilePage", "set": {"Name": "Invoice 99", "1005": "#0"}, "press": "Finish"}])");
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
    EXPECT_EQ(appProfile().getString("Quessel", "MRUFPC_LIBSRV"), "601,603,0,0,0");
    EXPECT_TRUE(testsupport::exists(home_.file("shots/001-ProfilePage.png")));
}
