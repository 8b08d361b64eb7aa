// The design-note body: the five common properties read from and written to a real
// note's items, pending bits, the flag letters and the refusals of a closed body.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/design/desnoteb.h"

namespace {

// A null string becomes "", so a comparison through this helper cannot tell null from empty.
std::string str(const VkString& s) { return s.IsNull() ? "" : std::string(s.GetTextPtr(), s.GetByteCount()); }

VkString gm(const std::string& s) { return VkString::FromGMBCS(s.c_str(), std::uint32_t(s.size())); }

class DesignNote : public Layer {
protected:
    // The base goes first because building the database needs its session_.
    void SetUp() override {
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"desnote.hzf", "Design", {}, "", ""}, &db_);
    }
    void TearDown() override {
        // Throw mode goes off before anything else, so that neither the close nor a later test
        // runs with it on.
        VkSetThrowMode(false);
        db_.Close();
        db_ = VkDatabase();
        Layer::TearDown();
    }
    // A stored design note of the items, opened into a new body.
    VkDesignNoteBody* open(const std::vector<testsupport::GroupwareItem>& items, VKSTATUS* status) {
        testsupport::GroupwareNote spec{ZNOTE_CLASS_FORM, items};
        const std::uint32_t id = testsupport::buildNote(db_, spec);
        ZNOTEHANDLE h = 0;
        EXPECT_EQ(zphNoteOpen(db_.GetDatabaseBody()->GetDatabaseHandle(true), id, 0, &h), 0u);
        // The constructor reports failure only through status and the body is returned either way,
        // so callers check status before using it.
        auto* body = new VkDesignNoteBody(db_.GetDatabaseBody(), h, status);
        // The body is handed to a VkNote kept in the fixture, so tests use the plain pointer and
        // do not delete it.
        held_.push_back(VkNote());
        held_.back() = body;
        return body;
    }
    // Reads the item through the note handle instead of the body's getters, so it shows what a
    // setter really wrote and not a cached value.
    static std::vector<std::string> entries(VkDesignNoteBody* body, const char* item) {
        std::vector<std::string> out;
        const std::uint16_t n = zphItemGetTextListCount(body->GetNoteHandle(), item);
        for (std::uint16_t i = 0; i < n; ++i) {
            char buf[256] = {};
            zphItemGetTextListEntry(body->GetNoteHandle(), item, i, buf, sizeof buf);
            out.emplace_back(buf);
        }
        return out;
    }
    static bool has(VkDesignNoteBody* body, const char* item) { return body->HasItem(VkString::FromGMBCS(item)); }
    static testsupport::GroupwareItem text(const char* name, const std::vector<std::string>& list) {
        return {name, ZITEM_SUMMARY, ZTYPE_TEXT_LIST, layer::textList(list)};
    }

    VkDatabase db_;
    std::vector<VkNote> held_;
};

TEST_F(DesignNote, NewElementGetsTitleFlagsAndPublicAccess) {
    // Starting at a nonzero value means the check for 0 passes only if the constructor sets the
    // status.
    VKSTATUS status = 1;
    auto* body = new VkDesignNoteBody(db_.GetDatabaseBody(), gm("Part"), 0x00020004, &status);
    VkNote note;
    note = body;
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(entries(body, "$TITLE"), std::vector<std::string>{"Part"});
    EXPECT_TRUE(has(body, "$Flags")) << "written also when empty";
    EXPECT_EQ(entries(body, "$PublicAccess"), std::vector<std::string>{"1"});
    EXPECT_FALSE(has(body, "$Comment"));
    // kOpen alone means that no pending bit is left after the new element's items are written.
    EXPECT_EQ(body->GetPropertyState(), VkDesignNoteBody::kOpen);
    EXPECT_TRUE(body->GetPublicAccess(false));
}

TEST_F(DesignNote, TitleAliasesAndPendingBits) {
    VKSTATUS status = 1;
    // Entries are split at "|" and trimmed: " Main | A " gives the name "Main" and the alias "A",
    // then "B" joins as a second alias.
    VkDesignNoteBody* body = open({text("$TITLE", {" Main | A ", "B"}), text("$Flags", {""})}, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(str(body->GetName()), "Main");
    EXPECT_EQ(str(body->GetAlias()), "A|B");

    ASSERT_EQ(body->SetName(gm("Main"), false), 0u);
    EXPECT_EQ(body->GetPropertyState() & VkDesignNoteBody::kTitlePending, 0u) << "an equal name changes nothing";
    EXPECT_FALSE(body->IsModified());
    // With true as the second argument the item is written at once. The name stays the first entry
    // and each alias part gets its own, so "X|Y" makes three entries with "Main".
    ASSERT_EQ(body->SetAlias(gm("X|Y"), true), 0u);
    EXPECT_EQ(entries(body, "$TITLE"), (std::vector<std::string>{"Main", "X", "Y"}));
    ASSERT_EQ(body->SetAlias(VkString(), true), 0u);
    EXPECT_EQ(entries(body, "$TITLE"), std::vector<std::string>{"Main"});
    // Marks the properties as pending so that ReadProperties has bits to clear; afterwards only
    // kOpen remains.
    body->SetPropertiesPending(true);
    ASSERT_EQ(body->ReadProperties(), 0u);
    EXPECT_EQ(str(body->GetAlias()), "");
    EXPECT_EQ(body->GetPropertyState(), VkDesignNoteBody::kOpen);

    // A note without a title cannot be opened as a design note.
    VkDesignNoteBody* untitled = open({text("$Flags", {""})}, &status);
    EXPECT_TRUE(VkIsError(status));
    (void)untitled;
}

TEST_F(DesignNote, CommentTemplateAndPublicAccessItems) {
    VKSTATUS status = 1;
    VkDesignNoteBody* body = open(
        {text("$TITLE", {"Memo"}), text("$Flags", {""}), text("$Comment", {"a", "b"}), text("$PublicAccess", {"yes"})},
        &status);
    ASSERT_EQ(status, 0u);
    // The two entries of the item are joined with ";" into one comment.
    EXPECT_EQ(str(body->GetComment(false)), "a;b");
    EXPECT_FALSE(body->GetPublicAccess(false)) << "only \"1\" reads as public";
    // The template name is stored in "$Class", so that is the item to look at.
    ASSERT_EQ(body->SetDesignTemplateName(gm("Mail"), true), 0u);
    EXPECT_EQ(entries(body, "$Class"), std::vector<std::string>{"Mail"});
    ASSERT_EQ(body->SetComment(VkString(), true), 0u);
    EXPECT_FALSE(has(body, "$Comment")) << "an empty comment deletes the item";
    // Without the item a re-read keeps the cached comment.
    ASSERT_EQ(body->SetComment(gm("kept"), false), 0u);
    EXPECT_EQ(str(body->GetComment(true)), "kept");
    // The value is not stored as given: 5 is written as "1", the one text that reads as public.
    body->SetPublicAccess(5, true);
    EXPECT_EQ(entries(body, "$PublicAccess"), std::vector<std::string>{"1"});
    EXPECT_TRUE(body->GetPublicAccess(true));
    // Zero deletes the item, and here a re-read without the item gives false, unlike the comment,
    // which keeps its cached value.
    body->SetPublicAccess(0, true);
    EXPECT_FALSE(has(body, "$PublicAccess"));
    EXPECT_FALSE(body->GetPublicAccess(true));
}

TEST_F(DesignNote, FlagLettersAndAClosedBody) {
    VKSTATUS status = 1;
    VkDesignNoteBody* body = open({text("$TITLE", {"Memo"}), text("$Flags", {"w"})}, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_TRUE(body->IsHiddenFromWeb(false));
    EXPECT_TRUE(body->GetAllowDesignRefresh(false));
    body->SetHiddenFromWeb(2, false);  // only 1 sets the letter
    // This letter works in reverse: refusing the refresh sets "P", and a note without "P" allows
    // it.
    body->SetAllowDesignRefresh(0, false);
    body->SetHiddenFromClient(1, false);
    // The three setters before this one pass false and only change the flags in memory. All share
    // "$Flags", so this single write stores their letters together with "r".
    body->SetDesignFlagR(1, true);
    const std::string letters = entries(body, "$Flags").at(0);
    EXPECT_EQ(letters.find('w'), std::string::npos);
    EXPECT_NE(letters.find('P'), std::string::npos);
    EXPECT_NE(letters.find('n'), std::string::npos);
    EXPECT_NE(letters.find('r'), std::string::npos);
    // Passing true reads the flags from the item again, so these two checks cover the stored
    // letters as well.
    EXPECT_FALSE(body->GetAllowDesignRefresh(true));
    EXPECT_TRUE(body->IsHiddenFromClient(true));

    // Saving comes before closing because the reopened body reads its flags again and must find
    // the new letters in the stored note.
    ASSERT_EQ(body->Save(0), 0u);
    ASSERT_EQ(body->Close(), 0u);
    // On a closed body the comment getter and the flag setter throw the error, while SetName below
    // hands back the same code as its result.
    EXPECT_EQ(thrownBy([&] { body->GetComment(false); }), VKERR_NOTE_NOT_OPEN);
    EXPECT_EQ(thrownBy([&] { body->SetHiddenFromWeb(1, false); }), VKERR_NOTE_NOT_OPEN);
    EXPECT_EQ(body->SetName(gm("X"), false), VKERR_NOTE_NOT_OPEN);
    EXPECT_EQ(str(body->GetName()), "Memo") << "the name needs no open body";
    ASSERT_EQ(body->Open(0), 0u);
    // A second open is answered with a warning, and the body stays usable for the checks that
    // follow.
    EXPECT_EQ(body->Open(0), VKWARN_ALREADY_OPEN);
    EXPECT_TRUE(body->GetDesignFlagR(false)) << "read again on open";
    EXPECT_TRUE(body->IsHiddenFromClient(false));
}

}  // namespace
