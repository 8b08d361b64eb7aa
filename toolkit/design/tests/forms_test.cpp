// Forms, pages and subforms over a real stand-in database: created through the
// database, properties set, saved, found again by the design lookup and reopened equal.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vknotearray.h"
#include "toolkit/design/vkform.h"
#include "toolkit/design/vkpage.h"
#include "toolkit/design/vksubform.h"

namespace {

// Null and empty strings both become "", so the comparisons need no null check.
std::string str(const VkString& s) { return s.IsNull() ? "" : std::string(s.GetTextPtr(), s.GetByteCount()); }

VkString gm(const std::string& s) { return VkString::FromGMBCS(s.c_str(), std::uint32_t(s.size())); }

// Holds one database for a test. Properties are set through a form, page or subform handle, saved,
// and then checked either as raw items in the note or through a second handle found by the design
// lookup.
class Forms : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"forms.hzf", "Forms", {}, "", ""}, &db_);
    }
    void TearDown() override {
        // One of the tests turns throw mode on and may stop at a failed ASSERT before turning it
        // off, so it is reset here for the tests that follow.
        VkSetThrowMode(false);
        db_.Close();
        // The handle is cleared before Layer takes the session down, because the database was
        // opened on that session.
        db_ = VkDatabase();
        Layer::TearDown();
    }
    // Reads the list through the note handle and not through the body's getters, so it shows the
    // item as written. An item with a count of 0 gives an empty vector.
    static std::vector<std::string> entries(VkNote& note, const char* item) {
        std::vector<std::string> out;
        ZNOTEHANDLE h = note.GetNoteBody()->GetNoteHandle();
        const std::uint16_t n = zphItemGetTextListCount(h, item);
        for (std::uint16_t i = 0; i < n; ++i) {
            // The buffer is zeroed for each entry, so text from the previous entry cannot show
            // through.
            char buf[256] = {};
            zphItemGetTextListEntry(h, item, i, buf, sizeof buf);
            out.emplace_back(buf);
        }
        return out;
    }
    static bool has(VkNote& note, const char* item) { return note.HasItem(VkString::FromGMBCS(item)); }
    // The value bytes of the item (type word left out).
    static std::string raw(VkNote& note, const char* item) {
        return vkform::readRaw(note.GetNoteBody()->GetNoteHandle(), item).data;
    }

    VkDatabase db_;
};

// Sets a wide range of properties, saves once, and compares the reopened form with both the
// expected values and a copy of the document record taken before closing.
TEST_F(Forms, FormPropertiesSavedAndReopenedEqual) {
    VkForm form;
    // The part before the first bar is the name and the rest are aliases. They are stored as two
    // title entries, "Main" and "M1;M2".
    ASSERT_EQ(db_.CreateForm(gm("Main | M1 | M2"), &form), 0u);
    EXPECT_EQ(form.GetNoteType(), VKDESIGN_FORM);
    ASSERT_EQ(form.SetComment(gm("Orders")), 0u);
    ASSERT_EQ(form.SetWindowTitleFormula(VkFormula(gm("\"Order\""))), 0u);
    // Event 30 is the one that comes back as form action 2 below, while form action 3 stays empty.
    ASSERT_EQ(form.SetEventFormula(VkFormula(gm("@Command([FileSave])")), 30), 0u);
    ASSERT_EQ(form.SetLetterChoiceCH(2), 0u);
    form.SetHiddenFromWeb(1);
    form.SetWebFlagH(1);
    ASSERT_EQ(form.SetResponseKind(1), 0u);
    form.SetInherit(1);
    ASSERT_EQ(form.SetFormFlags2LowChoice(1), 0u);
    ASSERT_EQ(form.SetInheritFieldName(gm("Subject")), 0u);
    ASSERT_EQ(form.SetFormColor(VkColor(std::uint16_t{5})), 0u);
    ASSERT_EQ(form.SetActiveLinkColor(VkColor(std::uint16_t{3})), 0u);
    form.SetConflictAction(1);
    ASSERT_EQ(form.SetDesignTemplateName(gm("Base")), 0u);
    ASSERT_EQ(form.Save(), 0u);

    EXPECT_EQ(entries(form, "$TITLE"), (std::vector<std::string>{"Main", "M1;M2"}));
    EXPECT_EQ(entries(form, "$$ScriptName"), std::vector<std::string>{"M1;M2"});
    // Copied by value, because the form is closed on the next line and the copy is needed for
    // comparison in the loop.
    const VkDocumentRecord written = form.GetFormBody()->GetDocumentRecord();
    form.Close();

    // The lookup has to find the same form under its name and under its joined aliases.
    for (const char* name : {"Main", "M1;M2"}) {
        VkForm again;
        ASSERT_EQ(db_.GetForm(name, &again), 0u) << name;
        ASSERT_EQ(again.Open(), 0u);
        VkFormBody* body = again.GetFormBody();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(str(body->GetName()), "Main");
        EXPECT_EQ(str(body->GetComment()), "Orders");
        EXPECT_EQ(str(body->GetInheritFieldName()), "Subject");
        EXPECT_EQ(str(body->GetDesignTemplateName()), "Base");
        EXPECT_TRUE(body->GetConflictAction());
        // Compares the compiled sizes, not the compiled bytes.
        EXPECT_EQ(vkform::compiledSize(body->GetFormula(kWindowTitleFormula)),
                  vkform::compiledSize(VkFormula(gm("\"Order\""))));
        EXPECT_NE(vkform::compiledSize(body->GetFormAction(2)), 0u);
        EXPECT_EQ(vkform::compiledSize(body->GetFormAction(3)), 0u);
        EXPECT_EQ(body->GetFlags().GetLetters().find('C') != std::string::npos, true);
        EXPECT_NE(body->GetFlags().GetLetters().find('w'), std::string::npos);
        EXPECT_EQ(body->GetWebFlags().GetLetters(), "H");
        const VkDocumentRecord& r = body->GetDocumentRecord();
        // Compares the whole record byte by byte, so a field that did not survive the save shows
        // up even without a check of its own.
        EXPECT_EQ(std::memcmp(&r, &written, sizeof r), 0);
        // The mask 0x000D looks at bits 1, 4 and 8. The result 0x0009 is 8 + 1, so the bit of
        // value 4 must be clear.
        EXPECT_EQ(r.FormFlags & 0x000D, 0x0009) << "response and inherit";
        EXPECT_EQ(r.NewColor, 5);
        EXPECT_EQ(body->GetLinkColor(1), VkColor(std::uint16_t{3}));
        EXPECT_EQ(again.GetNoteType(), VKDESIGN_FORM);
    }
}

// A refused value must leave the earlier one in place, so refusals are followed by a look at the
// property where it can be read back.
TEST_F(Forms, PropertyRefusalsChangeNothing) {
    VkForm form;
    ASSERT_EQ(db_.CreateForm(gm("F"), &form), 0u);
    // The limit is 129 bytes: this length is accepted and one byte more is refused.
    const std::string n129(129, 'n');
    EXPECT_EQ(form.SetName(gm(n129)), 0u);
    EXPECT_EQ(form.SetName(gm(n129 + "n")), VKERR_FORM_NAME_TOO_LONG);
    EXPECT_EQ(str(form.GetFormBody()->GetName()), n129);
    // The short name makes room for the alias, because name and alias count together: 5 + 124 is
    // 129 and fits, 5 + 125 is 130 and does not.
    ASSERT_EQ(form.SetName(gm("Short")), 0u);
    EXPECT_EQ(form.SetAlias(gm(std::string(124, 'a'))), 0u) << "124 + 5 bytes";
    EXPECT_EQ(form.SetAlias(gm(std::string(125, 'a'))), VKERR_FORM_NAME_TOO_LONG);

    ASSERT_EQ(form.SetLetterChoiceCH(1), 0u);
    const std::string letters = form.GetFormBody()->GetFlags().GetLetters();
    EXPECT_EQ(letters, "H");
    // An invalid choice must not clear the letter set by the valid one, which is why the letters
    // were saved above.
    EXPECT_EQ(form.SetLetterChoiceCH(3), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(form.GetFormBody()->GetFlags().GetLetters(), letters);

    // Pairs a setter with a value outside its range, so the same refusal is checked for several
    // setters in one loop.
    struct Choice {
        VKSTATUS (VkForm::*set)(std::uint32_t);
        std::uint32_t bad;
    } choices[] = {{&VkForm::SetResponseKind, 3},
                   {&VkForm::SetInheritanceMode, 1},
                   {&VkForm::SetFormFlags2Choice, 3},
                   {&VkForm::SetFormFlags2LowChoice, 4}};
    for (const Choice& c : choices) EXPECT_EQ((form.*c.set)(c.bad), VKERR_INVALID_PARAMETER) << c.bad;

    ASSERT_EQ(form.SetInheritanceMode(0x4000), 0u);
    // The modes exclude one another although they are kept in two words: choosing 128 sets 0x0080
    // in FormFlags2 and clears the 0x4000 set before it in FormFlags.
    ASSERT_EQ(form.SetInheritanceMode(128), 0u);
    EXPECT_EQ(form.GetFormBody()->GetDocumentRecord().FormFlags & 0xC000, 0);
    EXPECT_EQ(form.GetFormBody()->GetDocumentRecord().FormFlags2 & 0x0080, 0x0080);
    EXPECT_EQ(form.SetEventFormula(VkFormula(gm("1")), 20), VKERR_UNSUPPORTED_EVENT);
    EXPECT_EQ(form.SetName(VkString()), VKERR_NULL_STRING);

    // A handle never bound, and a form that must go to a handle.
    VkForm none;
    EXPECT_EQ(none.SetComment(gm("x")), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(none.SetFormColor(VkColor()), VKERR_NOT_INITIALIZED_OBJECT);
    // SetInherit gives no status to check, so the unbound handle is reported by an exception,
    // while the two setters above return the same code.
    EXPECT_EQ(thrownBy([&] { none.SetInherit(1); }), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(db_.CreateForm(gm("Lost"), nullptr), VKERR_NULL_POINTER);
    // The missing handle is refused before anything is stored, so no form of that name is left
    // behind.
    EXPECT_FALSE(db_.FormExists(gm("Lost")));
}

// Some properties exist in the note as separate marker items. The first save must write them and
// the second, with the values reversed, must remove them again.
TEST_F(Forms, HTMLCodeAndMarkersFollowTheProperties) {
    VkForm form;
    ASSERT_EQ(db_.CreateForm(gm("Web"), &form), 0u);
    form.SetPublicAccess(1);
    form.SetAllowBackgroundOverride(0);
    ASSERT_EQ(form.SetUnvisitedLinkColor(VkColor(std::uint16_t{0})), 0u);  // marks the HTML code
    ASSERT_EQ(form.SetDesignTemplateName(gm("T")), 0u);
    form.SetAllowDesignRefresh(0);  // letter "P": no template name is written
    ASSERT_EQ(form.Save(), 0u);
    std::vector<vkform::Record> records;
    // Splitting the item's bytes into records must succeed before the count and signature mean
    // anything.
    ASSERT_TRUE(vkform::splitRecords(raw(form, "$HTMLCode"), &records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].signature, 0xFF77);
    EXPECT_EQ(entries(form, "$PublicAccess"), std::vector<std::string>{"1"});
    EXPECT_TRUE(has(form, "$NoBackgroundOverride"));
    EXPECT_FALSE(has(form, "$Class"));
    EXPECT_FALSE(has(form, "$BackgroundRepeat"));

    form.SetPublicAccess(0);
    form.SetAllowBackgroundOverride(1);
    // Setting an empty formula for event 15 leaves no "$$FormAction0" item after the save.
    ASSERT_EQ(form.SetEventFormula(VkFormula(), 15), 0u);
    ASSERT_EQ(form.Save(), 0u);
    EXPECT_FALSE(has(form, "$PublicAccess"));
    EXPECT_FALSE(has(form, "$NoBackgroundOverride"));
    EXPECT_FALSE(has(form, "$$FormAction0"));
}

// The design lookup needs the title and nothing more, so the form is found. Opening it as a form
// also needs the document record, which this note lacks.
TEST_F(Forms, FormNoteWithoutDocumentRecordDoesNotOpen) {
    testsupport::GroupwareNote spec{ZNOTE_CLASS_FORM, {}};
    spec.items.push_back({"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, layer::textList({"Bare"})});
    const std::uint32_t id = testsupport::buildNote(db_, spec);
    VkForm form;
    ASSERT_EQ(db_.GetForm("Bare", &form), 0u);
    EXPECT_EQ(form.Open(), VKERR_NO_MATCH);
    EXPECT_FALSE(form.IsOpen());
    // A plain note handle still opens it, also in throw mode, with the plain note body.
    VkSetThrowMode(true);
    VkNote plain(&db_, id);
    ASSERT_EQ(plain.Open(), 0u);
    EXPECT_EQ(plain.GetNoteBody()->GetClassID(), VKCLASSID_NOTEBODY);
    // Throw mode is shared state outside the form, so it is switched back as soon as the plain
    // note has been checked.
    VkSetThrowMode(false);
}

TEST_F(Forms, PageCreatedSavedAndFound) {
    VkPage page;
    ASSERT_EQ(db_.CreatePage(gm("Home"), &page), 0u);
    EXPECT_EQ(page.GetNoteType(), VKDESIGN_PAGE);
    // Events 3 and 4 are refused for a page, while event 0 below is accepted and comes back as the
    // window title formula.
    EXPECT_EQ(page.SetEventFormula(VkFormula(gm("1")), 3), VKERR_UNSUPPORTED_EVENT);
    EXPECT_EQ(page.SetEventFormula(VkFormula(gm("1")), 4), VKERR_UNSUPPORTED_EVENT);
    ASSERT_EQ(page.SetEventFormula(VkFormula(gm("\"Home\"")), 0), 0u);
    ASSERT_EQ(page.SetActiveLinkColor(VkColor(std::uint16_t{7})), 0u);
    ASSERT_EQ(page.Save(), 0u);
    EXPECT_EQ(entries(page, "$Flags"), std::vector<std::string>{"CWO34"});
    EXPECT_EQ(entries(page, "$TITLE"), std::vector<std::string>{"Home"});
    EXPECT_EQ(entries(page, "$$ScriptName"), std::vector<std::string>{"Home"});
    page.Close();

    VkPage again;
    ASSERT_EQ(db_.GetPage(gm("Home"), &again), 0u);
    ASSERT_EQ(again.Open(), 0u);
    ASSERT_NE(again.GetFormBody(), nullptr);
    // A page is reached through GetFormBody as well, and the class ID tells the two kinds of body
    // apart.
    EXPECT_EQ(again.GetFormBody()->GetClassID(), VKCLASSID_PAGEBODY);
    EXPECT_EQ(again.GetFormBody()->GetLinkColor(1), VkColor(std::uint16_t{7}));
    EXPECT_NE(vkform::compiledSize(again.GetFormBody()->GetFormula(kWindowTitleFormula)), 0u);

    // The form handle takes a page's type word; the page handle refuses a form's.
    VkForm form;
    EXPECT_NO_THROW(form.ValidateNoteType(std::uint32_t{VKDESIGN_PAGE}));
    EXPECT_EQ(thrownBy([&] { again.ValidateNoteType(std::uint32_t{VKDESIGN_FORM}); }), VKERR_WRONG_NOTE_CLASS);
    // Without a handle the page is stored at once.
    ASSERT_EQ(db_.CreatePage(gm("Second")), 0u);
    VkPage second;
    EXPECT_EQ(db_.GetPage(gm("Second"), &second), 0u);
    // A null name is reported as an invalid parameter here, unlike SetName on a form, which has
    // its own code for a null string.
    EXPECT_EQ(db_.CreatePage(VkString()), VKERR_INVALID_PARAMETER);
}

TEST_F(Forms, SubformCreatedSavedAndListed) {
    ASSERT_EQ(db_.CreateSubform(gm("Address")), 0u);
    VkSubform sub;
    ASSERT_EQ(db_.CreateSubform(gm("Part"), &sub), 0u);
    ASSERT_EQ(sub.SetEventFormula(VkFormula(gm("@Command([FileSave])")), 30), 0u);
    // The subform throws for an event it does not support, where a form returns
    // VKERR_UNSUPPORTED_EVENT for the same number.
    EXPECT_EQ(thrownBy([&] { sub.SetEventFormula(VkFormula(gm("1")), 20); }), VKERR_INVALID_PARAMETER);
    sub.SetNoRenderV3(1);
    ASSERT_EQ(sub.SetComment(gm("Piece")), 0u);
    ASSERT_EQ(sub.GetSubformBody()->AddSubformName(gm("Address")), 0u);
    // A subform name can be listed once; the second attempt is reported, and "$SubForms" holds one
    // entry after the save.
    EXPECT_EQ(sub.GetSubformBody()->AddSubformName(gm("Address")), VKERR_ITEM_EXISTS);
    ASSERT_EQ(sub.Save(), 0u);
    EXPECT_EQ(entries(sub, "$Flags"), std::vector<std::string>{"ACUx3"});
    EXPECT_TRUE(has(sub, "$$FormAction2"));
    // The body item is written although the test never asks for the subform's rich text.
    EXPECT_TRUE(has(sub, "$Body"));
    EXPECT_EQ(entries(sub, "$SubForms"), std::vector<std::string>{"Address"});
    sub.Close();

    VkNoteArray all;
    ASSERT_EQ(db_.GetDesignNoteArray(VKDESIGN_SUBFORM, &all), 0u);
    // The two are Address, stored at once by the call without a handle, and Part, stored by its
    // own save.
    EXPECT_EQ(all.GetCount(), 2u);
    EXPECT_TRUE(db_.SubformExists(gm("Address")));
    // The design lookup keeps the kinds apart: a subform's name does not count as a form.
    EXPECT_FALSE(db_.FormExists(gm("Address")));

    VkSubform again;
    ASSERT_EQ(db_.GetSubform(gm("Part"), &again), 0u);
    ASSERT_EQ(again.Open(), 0u);
    ASSERT_NE(again.GetSubformBody(), nullptr);
    VkString comment = again.GetSubformBody()->GetComment(false);
    EXPECT_EQ(str(comment), "Piece");
    const VkDocumentRecord white = VkDocumentRecord::White();
    // No setter here touches the document record, so it must still match the white default byte
    // for byte after reopening.
    EXPECT_EQ(std::memcmp(&again.GetSubformBody()->GetDocumentRecord(), &white, sizeof white), 0);
    EXPECT_NE(vkform::compiledSize(again.GetSubformBody()->GetFormAction(2)), 0u);
    VkString name;
    again.GetName(&name);
    EXPECT_EQ(str(name), "Part");
    EXPECT_EQ(db_.CreateSubform(VkString()), VKERR_INVALID_PARAMETER);
}

// Covers the way from a document to its form through the "Form" item, and the help documents,
// which are found without a name.
TEST_F(Forms, DocumentFormAndHelpDocumentsAreFoundAgain) {
    VkForm form;
    ASSERT_EQ(db_.CreateForm(gm("Memo"), &form), 0u);
    ASSERT_EQ(form.Save(), 0u);
    const std::uint32_t formID = form.GetNoteID();

    testsupport::GroupwareNote doc{ZNOTE_CLASS_DOCUMENT, {}};
    doc.items.push_back({"Form", ZITEM_SUMMARY, ZTYPE_TEXT, "Memo"});
    VkDocument withForm(db_.GetDatabaseBody(), testsupport::buildNote(db_, doc));
    ASSERT_EQ(withForm.Open(), 0u);
    VkForm found;
    ASSERT_EQ(withForm.GetForm(&found), 0u);
    EXPECT_EQ(found.GetNoteID(), formID);

    // This document has no "Form" item, so there is no form to look up; the result is a warning
    // and the handle stays unbound.
    testsupport::GroupwareNote plain{ZNOTE_CLASS_DOCUMENT, {}};
    VkDocument without(db_.GetDatabaseBody(), testsupport::buildNote(db_, plain));
    ASSERT_EQ(without.Open(), 0u);
    VkForm none;
    EXPECT_EQ(without.GetForm(&none), VKWARN_NO_MATCH);
    EXPECT_EQ(none.GetNoteBody(), nullptr);

    VkNote about;
    ASSERT_EQ(db_.CreateHelpAboutDocument(&about), 0u);
    ASSERT_EQ(about.Save(), 0u);
    VkNote aboutAgain;
    ASSERT_EQ(db_.GetHelpAboutDocument(&aboutAgain), 0u);
    EXPECT_EQ(aboutAgain.GetNoteID(), about.GetNoteID());
    VkNote using_;
    // No such document was created in this database, and its absence is a warning, not an error.
    EXPECT_EQ(db_.GetHelpUsingDocument(&using_), VKWARN_NO_MATCH);
}

}  // namespace
