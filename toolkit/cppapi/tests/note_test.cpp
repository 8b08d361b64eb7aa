// Note handles bound without opening: design types from "$Flags", note type words,
// deletion stubs and binding failures, on notes stored in the stand-in.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/cppapi/vknoteb.h"

namespace {

class Notes : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"notes.hzf", "Notes", {}, "", ""}, &db_);
    }
    void TearDown() override {
        db_.Close();
        db_ = VkDatabase();
        Layer::TearDown();
    }
    std::uint32_t store(std::uint16_t cls, const std::string& flags) {
        testsupport::GroupwareNote spec{cls, {}};
        if (!flags.empty()) spec.items.push_back({"$Flags", ZITEM_SUMMARY, ZTYPE_TEXT, flags});
        return testsupport::buildNote(db_, spec);
    }
    VkDatabase db_;
};

VkString G(const char* s) { return VkString::FromGMBCS(s); }

}  // namespace

TEST_F(Notes, DesignTypesComeFromTheFlagLettersInTheirOrder) {
    struct Case {
        std::uint16_t cls;
        const char* flags;
        std::uint32_t type;
    };
    const Case cases[] = {
        {0x0008, "G", 15}, {0x0008, "", 14},   {0x0008, "F3", 14}, {0x0004, "@#", 6}, {0x0004, "U", 2},
        {0x0004, "", 1},   {0x0004, "Wi", 5},  {0x0004, "yU", 7},  {0x0200, "s", 9},  {0x0200, "sX", 11},
        {0x0200, "", 8},   {0x0200, "Om", 13}, {0x0200, "tO", 10}, {0x0001, "G", 0},  {0x0400, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cls) + " " + c.flags);
        VkString flags = G(c.flags);
        EXPECT_EQ(VkNote::GetTypeFromFlags(&flags, c.cls), c.type);
        EXPECT_TRUE(VkNote::IsValidNoteType(c.type, c.cls));
        // The same through a stored note bound by ID.
        std::uint32_t id = store(c.cls, c.flags);
        VkNote note;
        ASSERT_EQ(db_.GetNote(id, &note), 0u);
        EXPECT_EQ(note.GetDesignType(), c.type);
        EXPECT_EQ(note.GetNoteType(), c.type << 16 | c.cls);
        EXPECT_EQ(note.GetNoteID(), id);
        EXPECT_FALSE(note.IsDeleted());
    }
    EXPECT_EQ(VkNote::GetTypeFromFlags(nullptr, 0x0200), 8u);
    EXPECT_FALSE(VkNote::IsValidNoteType(8, 0x0004));
    EXPECT_FALSE(VkNote::IsValidNoteType(1, 0));
    EXPECT_EQ(VkNote::TypeWord(0x8004, 1), 0x18004u);
    EXPECT_EQ(VkNote::TypeWord(0x8001, 0), 0x0001u);
    EXPECT_EQ(VkNote::TypeWord(0x9008, 14), 0xE1008u);
}

TEST_F(Notes, StubsBindingFailuresAndCorruptFlags) {
    std::uint32_t id = store(ZNOTE_CLASS_DOCUMENT, "");
    VkNote note;
    EXPECT_TRUE(note.IsNull());
    EXPECT_EQ(thrownBy([&] { note.GetNoteID(); }), VKERR_NOT_INITIALIZED_OBJECT);
    ASSERT_EQ(db_.GetNote(id, &note), 0u);
    ZOID oid = *note.GetOriginatorID();
    ASSERT_EQ(zphNoteDelete(db_.GetDatabaseHandle(), id, 0), 0);
    EXPECT_TRUE(note.IsDeleted());  // found out from the database
    EXPECT_TRUE(note.IsDeletionStub());
    EXPECT_EQ(note.GetNoteID(), id | VKNOTEID_DELETED);

    // Bound to a stub by ID or by universal ID: not null, deleted, ID with bit 31.
    VkNote stub, byUnid;
    ASSERT_EQ(db_.GetNote(id, &stub), 0u);
    EXPECT_FALSE(stub.IsNull());
    EXPECT_TRUE(stub.IsDeleted());
    EXPECT_EQ(stub.GetNoteID(), id | VKNOTEID_DELETED);
    ASSERT_EQ(db_.GetNoteByUNID(&oid.unid, &byUnid), 0u);
    EXPECT_EQ(byUnid.GetNoteID(), id | VKNOTEID_DELETED);
    VkNote copy(stub);
    EXPECT_TRUE(copy.IsDeletionStub());

    // A note that never existed: its status, returned or thrown by the mode, and the
    // handle is left not initialised.
    VkNote missing;
    {
        VkThrowModeScope quiet(false);
        EXPECT_EQ(db_.GetNote(4000, &missing), ZERR_NOTE_NOT_FOUND);
        EXPECT_TRUE(missing.IsNull());
        ZUNID none{};
        none.fileLow = 0x1234;
        EXPECT_EQ(db_.GetNoteByUNID(&none, &missing), ZERR_NOTE_NOT_FOUND);
    }
    {
        VkThrowModeScope loud(true);
        EXPECT_EQ(thrownBy([&] { db_.GetNote(4000, &missing); }), ZERR_NOTE_NOT_FOUND);
    }
    EXPECT_TRUE(missing.IsNull());
    EXPECT_EQ(db_.GetNote(id, nullptr), VKERR_NULL_POINTER);

    // "$Flags" of a type that is not text makes the design type unreadable.
    testsupport::GroupwareNote odd{0x0004, {{"$Flags", 0, ZTYPE_NUMBER, std::string(8, '\0')}}};
    std::uint32_t oddId = testsupport::buildNote(db_, odd);
    ZNOTEHANDLE raw = 0;
    ASSERT_EQ(zphNoteOpen(db_.GetDatabaseHandle(), oddId, 0, &raw), 0);
    VKSTATUS status = 0;
    EXPECT_EQ(VkNote::ReadNoteType(raw, 0x0004, &status), 0u);
    EXPECT_EQ(status, VKERR_CORRUPT);
    EXPECT_EQ(VkNote::ReadNoteType(0, 0x0004, &status), 0u);
    EXPECT_EQ(status, VKERR_INVALID_PARAMETER);
    zphNoteClose(raw);
    VkNote oddNote;
    ASSERT_EQ(db_.GetNote(oddId, &oddNote), 0u);
    EXPECT_EQ(oddNote.GetNoteType(), 0u);  // cannot be known

    // The note type of a bound note whose database is closed is 0; binding needs it open.
    VkNote form;
    ASSERT_EQ(db_.GetNote(store(0x0004, "W"), &form), 0u);
    EXPECT_EQ(form.GetNoteType(), 0x30004u);
    db_.Close();
    EXPECT_EQ(form.GetNoteType(), 0u);
    VkNote late;
    EXPECT_EQ(db_.GetNote(id, &late), VKERR_DATABASE_NOT_OPEN);
    EXPECT_EQ(db_.GetNoteByUNID(&oid.unid, &late), VKERR_DATABASE_NOT_OPEN);
}

// An untyped handle opens every kind of note with the body of its kind. A note whose
// class also carries the shared-field bit is served by forms, agents and views first
// (the form and view bodies refuse such a note, where a shared-field body would look for
// its field); kinds without a body class of their own, and a form without its document
// record, get the plain note body.
TEST_F(Notes, EveryKindOfNoteOpensWithTheBodyOfItsKind) {
    struct Case {
        std::uint16_t cls;
        const char* flags;
        VKCLASSID body;  // when it opens
        VKSTATUS refused;
    };
    const Case cases[] = {
        {ZNOTE_CLASS_DOCUMENT, "", VKCLASSID_DOCUMENTBODY, 0},
        {ZNOTE_CLASS_DOCUMENT | ZNOTE_CLASS_FORM, "", VKCLASSID_DOCUMENTBODY, 0},
        {ZNOTE_CLASS_FORM, "", VKCLASSID_NOTEBODY, 0},
        {ZNOTE_CLASS_FORM | ZNOTE_CLASS_FIELD, "", VKCLASSID_NOTEBODY, VKERR_WRONG_NOTE_CLASS},
        {ZNOTE_CLASS_FORM, "i", VKCLASSID_IMAGERESOURCEBODY, 0},
        {ZNOTE_CLASS_FORM, "@", VKCLASSID_APPLETRESOURCEBODY, 0},
        {ZNOTE_CLASS_FORM, "y", VKCLASSID_NOTEBODY, 0},
        {ZNOTE_CLASS_FILTER, "", VKCLASSID_AGENTBODY, 0},
        {ZNOTE_CLASS_FILTER | ZNOTE_CLASS_FIELD, "", VKCLASSID_AGENTBODY, 0},
        {ZNOTE_CLASS_FILTER, "s", VKCLASSID_SCRIPTLIBRARYBODY, 0},
        {ZNOTE_CLASS_FILTER, "m", VKCLASSID_OUTLINEBODY, 0},
        {ZNOTE_CLASS_FILTER, "t", VKCLASSID_NOTEBODY, 0},
        {ZNOTE_CLASS_VIEW, "", VKCLASSID_VIEWFOLDERBODY, 0},
        {ZNOTE_CLASS_VIEW | ZNOTE_CLASS_FIELD, "", VKCLASSID_NOTEBODY, VKERR_WRONG_NOTE_CLASS},
        {ZNOTE_CLASS_VIEW, "G", VKCLASSID_NAVIGATORBODY, 0},
        {ZNOTE_CLASS_ICON, "", VKCLASSID_NOTEBODY, 0},
    };
    VkThrowModeScope off(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cls) + " \"" + c.flags + "\"");
        testsupport::GroupwareNote spec{c.cls, {{"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, layer::textList({"Kind"})}}};
        if (*c.flags) spec.items.push_back({"$Flags", ZITEM_SUMMARY, ZTYPE_TEXT, c.flags});
        VkNote note;
        ASSERT_EQ(db_.GetNote(testsupport::buildNote(db_, spec), &note), 0u);
        ASSERT_EQ(note.Open(0), c.refused);
        if (c.refused) continue;
        EXPECT_EQ(note.GetNoteBody()->GetClassID(), c.body);
        note.Close();
    }
}
