// The data phase of a form load against the engine's seed: the structure
// with the default's and the mail's values, the profile's entries, the
// choosers' selection and the count of field controls by kind.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <cstdlib>
#include <memory>

#include "emailprofile/structure.h"
#include "platform/ui/ui.h"
#include "testsupport/engine.h"
#include "testsupport/profilefixture.h"
#include "testsupport/tempdir.h"

namespace {

using mabrick::FieldKind;
using tolvane::Variant;

// Returns the first field with the column, or an empty node if there is no Fields element or no
// match. The inner condition keeps firstChild from being called on an empty node.
pvo::xml::Node fieldOf(pvo::xml::Document& doc, const std::string& column) {
    pvo::xml::Node fields = doc.selectSingleNode("Fields");
    for (pvo::xml::Node f = fields ? fields.firstChild() : pvo::xml::Node(); f; f = f.nextSibling())
        if (f.getAttribute("FlPlnCmpntAttrDefColNm") == column) return f;
    return {};
}

TEST(MabrickStructure, TheKindOfAField) {
    // The rows fix the order of precedence: multi-valued beats the data type, which beats the
    // field number and the pick list. The first row carries marks for a list, a check box and a
    // pick list and is still a List; the third has number -4, a combo number, but its data type
    // makes it a Check. An empty pick list id counts as none, and a flag text such as "maybe"
    // counts as false.
    struct Case {
        const char* field;
        FieldKind kind;
    } cases[] = {
        {"<Field MultiValuedFlg=\"1\" FlPlnCmpntAttrDefDatTyp=\"1\" PckLstID=\"2\"/>", FieldKind::List},
        {"<Field MultiValuedFlg=\"True\"/>", FieldKind::List},
        {"<Field MultiValuedFlg=\"0\" FlPlnCmpntAttrDefDatTyp=\"1\" FlPlnCmpntAttrDefNo=\"-4\"/>", FieldKind::Check},
        {"<Field MultiValuedFlg=\"false\" FlPlnCmpntAttrDefNo=\"-15\"/>", FieldKind::Combo},
        {"<Field FlPlnCmpntAttrDefNo=\"-18\"/>", FieldKind::Combo},
        {"<Field FlPlnCmpntAttrDefNo=\"101\" PckLstID=\"1\"/>", FieldKind::Combo},
        {"<Field FlPlnCmpntAttrDefNo=\"101\" PckLstID=\"\"/>", FieldKind::Text},
        {"<Field FlPlnCmpntAttrDefNo=\"-5\" MultiValuedFlg=\"maybe\"/>", FieldKind::Text},
    };
    for (const Case& c : cases) {
        pvo::xml::Document d;
        ASSERT_TRUE(d.loadXML(c.field));
        EXPECT_EQ(mabrick::KindOf(d.documentElement()), c.kind) << c.field;
    }
}

TEST(MabrickStructure, TheChoosersSelectionRule) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    pvo::ui::UiCall ui;
    QComboBox profiles;
    profiles.addItem("Standard", 100);
    profiles.addItem("Vital", 101);
    profiles.addItem("All Fields", 0);
    // "All Fields" carries the value 0, so a 0 is ambiguous. On the first run it means that
    // nothing was stored and entry 0 is taken; on a rebuild it means the user's choice, and entry
    // 2 stays selected.
    struct Case {
        Variant id;
        bool firstRun;
        int index;
        std::int32_t id2;
    } cases[] = {
        {Variant::i2(0), true, 0, 100},        // the stored 0 takes the first entry
        {Variant::text("101"), true, 1, 101},  // the stored id as the engine's text
        {Variant::i4(0), false, 2, 0},         // a rebuild after "All Fields"
        {Variant::i4(555), false, 0, 100},     // not there: entry 0, and its value
        {Variant::text("x"), true, 0, 100},
    };
    for (const Case& c : cases) {
        // SelectEntry writes the value of the selected entry back into its argument, so each case
        // works on a copy.
        Variant id = c.id;
        mabrick::SelectEntry(&profiles, id, c.firstRun);
        EXPECT_EQ(profiles.currentIndex(), c.index);
        // Whatever type came in, Integer or text, the id leaves as a Long. Later steps can rely on
        // that after a selection.
        EXPECT_EQ(id.type(), pvo::com::VT_I4);
        EXPECT_EQ(id.int32(), c.id2);
    }
    QComboBox empty;
    Variant id = Variant::i4(7);
    // With no entry to select, the id passes through untouched instead of being set to 0.
    mabrick::SelectEntry(&empty, id, true);
    EXPECT_EQ(id.int32(), 7);
}

class MabrickLoad : public testsupport::ProfileTest {
protected:
    void SetUp() override {
        useConfig();
        // A fatal failure inside logOn only ends logOn itself; this macro makes it end SetUp as
        // well.
        ASSERT_NO_FATAL_FAILURE(logOn());
        // Clears the requests of the logon, so the tests count only what the load itself asks.
        engine_->clearLog();
    }
};

TEST_F(MabrickLoad, ADefaultAProfileAndTheMail) {
    mabrick::StoredMailItem mail;
    mail.senderName = "Ann Lee";
    // Set to empty and not left unset: the values are then readable, and only the subject has any
    // text to bring in.
    mail.to = "";
    mail.cc = "";
    mail.bcc = "";
    mail.subject = "Invoice 17";
    mail.sentOn = 0;
    mail.receivedTime = 0;
    mabrick::MailContext context;
    context.mail = &mail;
    mabrick::ControllerKeys keys;
    // Definition 20, default 200 and profile 100; the profile id comes as text, the form in which
    // the engine returns a stored preference.
    mabrick::ProfileData data =
        mabrick::LoadProfileData(session_, Variant::i4(20), Variant::i4(200), Variant::text("100"), context, keys);
    ASSERT_TRUE(data.structureLoaded);
    EXPECT_EQ(fieldOf(data.structure, "Kv_Department").text(), "Finance");
    EXPECT_EQ(fieldOf(data.structure, "DsplAthrtyID").text(), "1");
    pvo::xml::Node keywords = fieldOf(data.structure, "Kv_Keywords");
    ASSERT_TRUE(keywords);
    EXPECT_EQ(keywords.childNodes().length(), 2u);  // the default's values appended as elements
    EXPECT_EQ(keywords.lastChild().text(), "2003");
    // The mail's subject has to arrive in the title even though a default was applied to the same
    // structure.
    EXPECT_EQ(fieldOf(data.structure, "FlPlnCmpntTtl").text(), "Invoice 17");  // the mail's subject
    EXPECT_EQ(fieldOf(data.structure, "Kv_Remarks").text(), "");

    // Profile "Standard": its fourteen field entries, not the heading.
    EXPECT_EQ(data.counts.texts, 8);
    // Eight text boxes, five combos and one list make up the fourteen entries; the heading is in
    // none of the counts.
    EXPECT_EQ(data.counts.combos, 5);
    EXPECT_EQ(data.counts.lists, 1);
    EXPECT_EQ(data.counts.checks, 0);

    // The key cache passed in lets one handle request serve the whole load.
    EXPECT_EQ(engine_->requests("getComponentDesignControllerAsString").size(), 1u);
    EXPECT_EQ(engine_->requests("getDefaultById").at(0).param("defaultId"), "200");
    EXPECT_EQ(engine_->requests("getProfileById").at(0).param("profileId"), "100");
    EXPECT_EQ(engine_->requests("getFilePlanComponentStructure").at(0).param("definitionId"), "20");
}

TEST_F(MabrickLoad, AllFieldsWithoutADefault) {
    mabrick::ControllerKeys keys;
    // A zero default id means no default, a zero profile id means all fields, and the empty
    // context means no mail.
    mabrick::ProfileData data =
        mabrick::LoadProfileData(session_, Variant::i4(20), Variant::i2(0), Variant::i4(0), {}, keys);
    ASSERT_TRUE(data.structureLoaded);
    // 23 fields: Kv_Keywords a list; Kv_Confidential and VtlRecFlg check boxes; Kv_Department
    // (a pick list) and -3, -4, -11, -15, -18 combos; the rest text boxes.
    EXPECT_EQ(data.counts.lists, 1);
    // The counts must add up to the 23 fields: 1 + 2 + 6 + 14.
    EXPECT_EQ(data.counts.checks, 2);
    EXPECT_EQ(data.counts.combos, 6);
    EXPECT_EQ(data.counts.texts, 14);
    // Zero ids must not reach the engine at all, so the log is checked as well as the result.
    EXPECT_TRUE(engine_->requests("getDefaultById").empty());
    EXPECT_TRUE(engine_->requests("getProfileById").empty());
}

TEST_F(MabrickLoad, FailingStepsAreSkipped) {
    mabrick::ControllerKeys keys;
    // The failing default costs only its own values: the structure still loads, Kv_Department
    // stays empty, and the fields are counted as without a default.
    engine_->injectFault("getDefaultById");
    mabrick::ProfileData data =
        mabrick::LoadProfileData(session_, Variant::i4(20), Variant::i4(200), Variant::i4(0), {}, keys);
    ASSERT_TRUE(data.structureLoaded);
    EXPECT_EQ(fieldOf(data.structure, "Kv_Department").text(), "");
    EXPECT_EQ(data.counts.texts, 14);

    // A structure that is no XML: no profile asked, nothing counted.
    engine_->clearLog();
    engine_->injectResult("getFilePlanComponentStructure", "<Fields><Field");
    data = mabrick::LoadProfileData(session_, Variant::i4(20), Variant::i4(200), Variant::i4(100), {}, keys);
    EXPECT_FALSE(data.structureLoaded);
    EXPECT_EQ(data.counts.texts + data.counts.combos + data.counts.lists + data.counts.checks, 0);
    EXPECT_TRUE(engine_->requests("getProfileById").empty());
    // A skipped failure must not leave its error information pending, or a later caller could
    // report it as its own. The S_OK error is only a holder for the call to fill.
    pvo::com::ComError left(S_OK);
    EXPECT_FALSE(pvo::com::takeErrorInfo(left));
}

}  // namespace
