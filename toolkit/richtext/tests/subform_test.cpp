// Subforms in a form's rich text: made from a design note or a formula, committed with
// the signatures of where they stand, read back equal, looked up by name, refused twice,
// and given a paragraph of their own.

#include <gtest/gtest.h>

#include <string>

#include "testsupport/groupwarefixture.h"
#include "testsupport/tempdir.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/design/vkfield.h"
#include "toolkit/design/vkshfield.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/tests/rtshape.h"
#include "toolkit/richtext/tests/rtstore.h"
#include "toolkit/richtext/vkrtsubform.h"
#include "toolkit/richtext/vktable.h"

using namespace rtbytes;

namespace {

// Tests how subforms and shared fields go into a form's rich text. The fixture makes the pieces in
// the store's database: one helper saves a subform design note with a text and a field, the other
// gives an open form note with a new body, and the tests insert the one into the other. Results
// are then checked as committed bytes read word by word, as the shape string of the tree, or by
// lookups on the note and its container. Tests that expect an error status turn the throw mode off
// first, since refusals would otherwise arrive as exceptions.
std::string str(const VkString& s) { return s.IsNull() ? "" : std::string(s.GetTextPtr(), s.GetByteCount()); }

// Reads a 16-bit field stored low byte first: the bytes 7E FF give 0xFF7E. There is no bounds
// check, so the caller must make sure that at + 1 still lies within the bytes.
std::uint16_t word(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }

class Subforms : public RichTextStore {
protected:
    // A subform design note whose body holds a field and a text.
    VkSubform makeSubform(const char* name, const char* fieldName) {
        VkSubform subform;
        EXPECT_EQ(db_.CreateSubform(VkString(name), &subform), 0u);
        VkRichText body;
        EXPECT_EQ(subform.GetBody(&body), 0u);
        VkRTContainer root = body.GetContainer();
        EXPECT_EQ(root.Append(VkStylizedText(VkString("inside")), nullptr), 0u);
        EXPECT_EQ(root.Append(VkFormField(VkString(fieldName), VKRTTYPE_FORM_FIELD_48), nullptr), 0u);
        EXPECT_EQ(subform.Save(), 0u);
        return subform;
    }
    // A form note, open, with an empty "$Body".
    VkRichText formBody(VkNote* form) {
        const std::uint32_t id = testsupport::buildNote(db_, {ZNOTE_CLASS_FORM, {}});
        EXPECT_EQ(db_.GetNote(id, form), 0u);
        EXPECT_EQ(form->Open(), 0u);
        VkRichText body;
        EXPECT_EQ(form->GetNoteBody()->CreateItem(VkString("$Body"), &body, ZITEM_SIGN, VkNoteBody::kAppend), 0u);
        return body;
    }
};

TEST_F(Subforms, SubformsAreCommittedWhereTheyStandAndReadBackEqual) {
    VkSubform header = makeSubform("Header", "Title");
    VkNote form;
    VkRichText body = formBody(&form);
    VkRTContainer root = body.GetContainer();
    ASSERT_EQ(root.Append(VkStylizedText(VkString("top")), nullptr), 0u);
    VkRTObject named, computed;
    ASSERT_EQ(root.CreateSubform(header, nullptr, &named), 0u);
    ASSERT_EQ(root.CreateComputedSubform(VkFormula(VkString("\"Header\"")), nullptr, &computed), 0u);
    EXPECT_EQ(named.GetType(), VKRTTYPE_SUBFORM_ELEMENT);
    EXPECT_EQ(computed.GetType(), VKRTTYPE_COMPUTED_SUBFORM);
    EXPECT_EQ(VkRTComputedSubform().GetClassID(), VKCLASSID_RTCOMPUTEDSUBFORM);
    EXPECT_THROW(VkRTSubform().operator=(computed), VKSTATUS) << "a computed subform is not a named one";
    VkString name;
    ASSERT_EQ(VkRTSubform(named).GetSubformName(&name), 0u);
    EXPECT_EQ(str(name), "Header");
    ASSERT_EQ(VkRTComputedSubform(computed).GetSubformName(&name), 0u);
    EXPECT_EQ(str(name), "");
    // The design note lists the subform; the subform's own field is not the form's.
    EXPECT_TRUE(form.GetNoteBody()->HasItem(VkString("$SubForms")));
    // The search in the body does not report a field that stands inside the subform's copied
    // contents. HasField on a form does find such a field, so the two lookups cannot stand in for
    // each other.
    EXPECT_EQ(root.GetRTContainerBody()->GetField(VkString("Title"), nullptr), VKWARN_NO_MATCH);

    Sinks sinks;
    const Bytes first = sinks.commit(root);
    // Outside a table the begin record is stored as 0xFF7E with the end 0x7F: the name and
    // a zero byte, flags 0x9.
    std::size_t at = 0;
    // Records are padded to an even length, so a step of two bytes cannot miss the start of one.
    // The hotspot type is tested along with the signature, which alone does not tell what kind of
    // hotspot begins. Without a match, at stops where at + 12 is beyond the size, and the
    // assertion after the loop fails.
    for (; at + 12 <= first.size(); at += 2)
        if (word(first, at) == 0xFF7E && word(first, at + 4) == VKHOTSPOT_SUBFORM) break;
    ASSERT_LT(at + 12, first.size());
    EXPECT_EQ(word(first, at + 6), 0x9);
    // The stored length counts the zero byte: six letters and one make 7. The name starts 12 bytes
    // into the record, which gives 12 + 7 = 19 bytes, padded to 20, and the end record is expected
    // at that offset.
    EXPECT_EQ(word(first, at + 10), 7u);
    EXPECT_EQ(std::string(first.begin() + at + 12, first.begin() + at + 18), "Header");
    EXPECT_EQ(first[at + 20], 0x7F) << "the end record follows: the copied contents are not stored";

    VkMemoryBlock value;
    makeValue(value, first);
    VkRTContainer readBack(new VkRTContainerBody(0));
    ASSERT_EQ(read(readBack, value), 0u);
    // What was read must commit to the very bytes it came from. The further commit of the same
    // tree shows that writing it once does not change what it writes next, although its records
    // have moved to another buffer.
    const Bytes second = sinks.commit(readBack);
    EXPECT_EQ(second, first);
    EXPECT_EQ(sinks.commit(readBack), first);
    VkMemoryBlock again;
    makeValue(again, second);
    VkRTContainer readAgain(new VkRTContainerBody(0));
    ASSERT_EQ(read(readAgain, again), 0u);
    EXPECT_EQ(treeShape(readAgain), treeShape(readBack));
    VkRTObject found;
    ASSERT_EQ(readBack.GetRTContainerBody()->FindSubformElement(VkString("Header"), &found), 0u);
    auto* element = dynamic_cast<VkRTSubformBody*>(found.GetRTObjectBody());
    ASSERT_NE(element, nullptr);
    EXPECT_FALSE(element->GetTextBefore().IsNull());
    EXPECT_FALSE(element->GetTextAfter().IsNull());
    // The failed search clears found, but element stays usable below because the tree of readBack
    // still holds that body.
    EXPECT_EQ(readBack.GetRTContainerBody()->FindSubformElement(VkString("Footer"), &found), VKWARN_NO_MATCH);
    EXPECT_TRUE(found.IsNull());

    // Saved and reopened, the element finds its design note, by the name before a "|".
    ASSERT_EQ(form.Save(), 0u);
    VkSubform resolved;
    ASSERT_EQ(VkRTSubform(named).GetSubform(&resolved), 0u);
    EXPECT_EQ(resolved.GetNoteID(), header.GetNoteID());
    VkSubform none;
    EXPECT_EQ(element->GetSubform(nullptr, &none), VKWARN_NO_MATCH) << "a detached copy has no database";
    EXPECT_EQ(element->GetSubform(&db_, &none), 0u);
}

TEST_F(Subforms, ASubformOrFieldOfATakenNameIsRefused) {
    VkSubform header = makeSubform("Header", "Title");
    VkNote form;
    VkRichText body = formBody(&form);
    VkRTContainer root = body.GetContainer();
    ASSERT_EQ(root.CreateField(VkString("Amount"), VKRTTYPE_FORM_FIELD_50, nullptr), 0u);
    ASSERT_EQ(root.CreateSubform(header, nullptr), 0u);
    VkSetThrowMode(false);
    EXPECT_EQ(root.CreateSubform(header, nullptr), VKERR_SUBFORM_EXISTS);
    EXPECT_EQ(root.CreateField(VkString("Amount"), VKRTTYPE_FORM_FIELD_48, nullptr), VKERR_FIELD_DUPLICATE);
    EXPECT_EQ(root.CreateField(VkString("Title"), VKRTTYPE_FORM_FIELD_48, nullptr), 0u)
        << "the subform's fields are checked when the subform comes in";
    VkSubform other = makeSubform("Other", "Amount");
    // The name Other is free, so this is not stopped the way the second Header was. It fails on
    // its field Amount, which the form already has. The check runs in this direction only, as the
    // accepted Title above shows.
    EXPECT_EQ(root.CreateSubform(other, nullptr), VKERR_FIELD_DUPLICATE);
    EXPECT_EQ(root.CreateField(VkString(), VKRTTYPE_FORM_FIELD_48, nullptr), VKERR_NULL_STRING);
    EXPECT_EQ(VkRTContainer().CreateSubform(header, nullptr), VKERR_NOT_INITIALIZED_OBJECT);
}

TEST_F(Subforms, ADeletedSubformLeavesTheListAndAPageTakesNoFields) {
    VkSubform header = makeSubform("Header", "Title");
    VkNote form;
    VkRichText body = formBody(&form);
    VkRTContainer root = body.GetContainer();
    VkRTObject element;
    ASSERT_EQ(root.CreateSubform(header, nullptr, &element), 0u);
    ASSERT_TRUE(form.GetNoteBody()->HasItem(VkString("$SubForms")));
    // Deleting through the element's body also updates the note's list of subforms, and the list
    // item itself goes with its last name instead of staying behind empty.
    ASSERT_EQ(element.GetRTObjectBody()->Delete(), 0u);
    EXPECT_FALSE(form.GetNoteBody()->HasItem(VkString("$SubForms"))) << "its only entry went";
    EXPECT_EQ(root.GetRTContainerBody()->FindSubformElement(VkString("Header"), nullptr), VKWARN_NO_MATCH);

    VkPage page;
    ASSERT_EQ(db_.CreatePage(VkString("Welcome"), &page), 0u);
    VkRichText pageBody;
    ASSERT_EQ(page.GetBody(&pageBody), 0u);
    VkSetThrowMode(false);
    VkRTContainer pageRoot = pageBody.GetContainer();
    EXPECT_EQ(pageRoot.CreateField(VkString("Name"), VKRTTYPE_FORM_FIELD_48, nullptr), 0xC000009Fu);
}

TEST_F(Subforms, InATableTheBeginAndEndKeepTheirCreatedSignatures) {
    VkRTContainer root(new VkRTContainerBody(0));
    ASSERT_EQ(root.Append(VkStylizedText(VkString("x")), nullptr), 0u);
    VkRTObject made;
    ASSERT_EQ(root.CreateTable(1, 1, nullptr, &made), 0u);
    VkTable table(made);
    VkRTObject cell;
    ASSERT_EQ(table.GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_TABLE_CELL, &cell), 0u);
    VkRTObject subform;
    ASSERT_EQ(VkRTContainer(cell).CreateComputedSubform(VkFormula(VkString("\"A\"")), nullptr, &subform), 0u);
    Sinks sinks;
    // The subform is committed alone, without the table around it, yet its place in the tree still
    // decides how it is written: inside a cell 0xFFAD with flags 0x19, outside a table 0xFF7E with
    // flags 0x9.
    const Bytes bytes = sinks.commit(subform);
    std::size_t at = 0;
    while (at + 6 <= bytes.size() && !(word(bytes, at) == 0xFFAD && word(bytes, at + 4) == VKHOTSPOT_SUBFORM)) at += 2;
    ASSERT_LT(at + 12, bytes.size());
    EXPECT_EQ(word(bytes, at + 6), 0x19);
    // The end record starts after the begin record's length rounded up to even, so a length of 17
    // would put it 18 bytes on. Its low signature byte is 0xAE here, against 0x7F outside a table.
    EXPECT_EQ(bytes[at + word(bytes, at + 2) + ((word(bytes, at + 2)) & 1)], 0xAE);
}

TEST_F(Subforms, ASubformStandsInAParagraphOfItsOwn) {
    VkRTContainer root(new VkRTContainerBody(0));
    ASSERT_EQ(root.AddChild(VkPABReference(std::uint16_t(1))), 0u);
    ASSERT_EQ(root.AddChild(VkStylizedText(VkString("abcdef"))), 0u);
    // The first ID handed out is 1, the one the reference added by hand already names. Taking it
    // here leaves 2 and 3 for the paragraphs of the two subforms below.
    EXPECT_EQ(root.AllocatePABID(), 1u);
    VkRTObject run;
    ASSERT_EQ(root.GetRTContainerBody()->GetLastChild(&run), 0u);
    VkRTCursor cursor = rtshape::at(run, 3);
    ASSERT_EQ(root.CreateComputedSubform(VkFormula(VkString("\"A\"")), &cursor), 0u);
    // Character positions count from 1, so the cursor at 3 stands before 'c' and the run is cut
    // into 'ab' and 'cdef'. The second part gets its own reference to paragraph 1; without it the
    // text would go on in the subform's paragraph 2.
    EXPECT_EQ(rtshape::shape(root), "R1 'ab' | R2 [] | R1 'cdef'");
    // At the end of a paragraph the break and the reference come after it, then a run.
    ASSERT_EQ(root.CreateComputedSubform(VkFormula(VkString("\"B\"")), nullptr), 0u);
    EXPECT_EQ(rtshape::shape(root), "R1 'ab' | R2 [] | R1 'cdef' | R3 [] | R1 ''");

    // Text without a reference yet goes on as paragraph 1, which the subform's own
    // paragraph must not take.
    VkRTContainer plain(new VkRTContainerBody(0));
    ASSERT_EQ(plain.AddChild(VkStylizedText(VkString("abc"))), 0u);
    ASSERT_EQ(plain.CreateComputedSubform(VkFormula(VkString("\"A\"")), nullptr), 0u);
    EXPECT_EQ(rtshape::shape(plain), "'abc' | R2 [] | R1 ''");
}

TEST_F(Subforms, ANewFormBodyTakesTextAndItsSubformsFieldsJoinTheFormsList) {
    VkSubform header = makeSubform("Header", "Title");
    VkForm form;
    ASSERT_EQ(db_.CreateForm(VkString("Order"), &form), 0u);
    VkRichText body;
    ASSERT_EQ(form.GetBody(&body), 0u);
    VkRTContainer root = body.GetContainer();
    ASSERT_EQ(rtshape::shape(root), "|") << "a new form's body holds its paragraph break";
    ASSERT_EQ(root.Append(VkString("top")), 0u);
    EXPECT_EQ(rtshape::shape(root), "| D1 R1 'top'");
    ASSERT_EQ(root.CreateSubform(header, nullptr), 0u);
    // A computed subform shows empty brackets, but a named one takes in a copy of the design
    // note's contents: here the text, the field as [] and an empty run behind it.
    EXPECT_EQ(rtshape::shape(root), "| D1 R1 'top' | R2 ['inside' [] ''] | R1 ''");
    EXPECT_TRUE(form.HasField(VkString("Title"))) << "the subform's field is registered with the form";
}

TEST_F(Subforms, ASharedFieldClosedAndReopenedKeepsItsDefinition) {
    VkSharedField shared;
    ASSERT_EQ(VkCreateSharedField(&db_, VkFormField(VkString("Status"), VKRTTYPE_FORM_FIELD_50), &shared), 0u);
    auto* body = dynamic_cast<VkSharedFieldBody*>(shared.GetNoteBody());
    ASSERT_NE(body, nullptr);
    // The first round reopens the note as it was created, the second reopens one whose fields have
    // already been read back once, so a definition lost on the way would show there. Index 0 gives
    // the definition and index 1 the reference to it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(body->Close(), 0u);
        ASSERT_EQ(body->Open(0), 0u);
        EXPECT_FALSE(body->IsModified()) << "reading the fields changes nothing";
        VkFormField definition, reference;
        ASSERT_EQ(body->GetField(&definition, 0), 0u);
        ASSERT_EQ(body->GetField(&reference, 1), 0u);
        VkString name;
        EXPECT_EQ(str(*definition.GetName(&name)), "Status");
        EXPECT_EQ(definition.GetType(), VKRTTYPE_FORM_FIELD_50);
        EXPECT_FALSE(definition.IsShared());
        EXPECT_TRUE(reference.IsShared());
    }
}

TEST_F(Subforms, SharedFieldReferencesComeFromTheFormsDatabaseAndCopiesMakeThemLocal) {
    VkSharedField shared;
    ASSERT_EQ(VkCreateSharedField(&db_, VkFormField(VkString("Status"), VKRTTYPE_FORM_FIELD_48), &shared), 0u);
    // The field is closed so that the insertion has to open it by itself, and must then leave it
    // closed as it found it.
    ASSERT_EQ(shared.Close(), 0u);
    VkNote form;
    VkRichText body = formBody(&form);
    VkRTContainer root = body.GetContainer();
    VkRTObject reference;
    ASSERT_EQ(root.CreateSharedFieldReference(shared, nullptr, &reference), 0u);
    EXPECT_FALSE(shared.IsOpen()) << "opened for the insertion only";
    EXPECT_TRUE(VkFormField(reference).IsShared());
    VkString name;
    EXPECT_EQ(str(*VkFormField(reference).GetName(&name)), "Status");
    VkRichText copy;
    ASSERT_EQ(root.CopyRange(reference, &copy), 0u);
    VkRTObject copied;
    ASSERT_EQ(copy.GetContainer().GetRTContainerBody()->GetField(VkString("Status"), &copied), 0u);
    EXPECT_FALSE(VkFormField(copied).IsShared()) << "a copy stands on its own";
    // Both sides are asked because turning the reference into a local field must touch the copy's
    // body alone. If copy and source shared one body, the form would lose its link to the shared
    // field.
    EXPECT_TRUE(VkFormField(reference).IsShared()) << "the source keeps its reference";

    VkDatabase other;
    testsupport::buildDatabase(*session_, {"other.hzf", "Other", {}, "", ""}, &other);
    VkSharedField foreign;
    ASSERT_EQ(VkCreateSharedField(&other, VkFormField(VkString("Away"), VKRTTYPE_FORM_FIELD_48), &foreign), 0u);
    VkSetThrowMode(false);
    EXPECT_EQ(root.CreateSharedFieldReference(foreign, nullptr), 0xC00000AAu);
    // The handle refers to a note of the other database, so it is let go before that database is
    // closed.
    foreign = VkSharedField();
    other.Close();
}

TEST_F(Subforms, AnItemCopiedFromAnotherDesignNoteBringsItsFilesAndSubforms) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("plan.txt"), "the plan");
    VkSubform header = makeSubform("Header", "Title");
    VkNote from;
    VkRichText source = formBody(&from);
    VkRTContainer root = source.GetContainer();
    ASSERT_EQ(root.Append(VkStylizedText(VkString("top")), nullptr), 0u);
    ASSERT_EQ(root.CreateSubform(header, nullptr), 0u);
    ASSERT_EQ(root.CreateAttachment(VkString(dir.file("plan.txt").c_str()), nullptr, VkString(""), false), 0u);
    ASSERT_EQ(from.Save(), 0u);

    VkNote into;
    // The target first gets a $Body of its own, so that the copy made with kReplace below has an
    // item to replace. The returned rich text is not needed; the note handle is what the test goes
    // on with.
    formBody(&into);
    // Checked before the copy, so that the file found afterwards can only have come in with the
    // item.
    ASSERT_FALSE(into.GetNoteBody()->HasAttachment(VkString("plan.txt")));
    VkItem copied;
    ASSERT_EQ(into.GetNoteBody()->CreateItem(VkString("$Body"), source, 0, VkNoteBody::kReplace, &copied), 0u);
    EXPECT_TRUE(into.GetNoteBody()->HasAttachment(VkString("plan.txt"))) << "the icon's file came along";
    VkText names;
    ASSERT_EQ(into.GetNoteBody()->GetItem(VkString("$SubForms"), &names), 0u);
    std::uint32_t index = 0;
    EXPECT_EQ(names.Find(VkString("Header"), &index), 0u) << "the subform is listed in the new form";
    VkRichText rt;
    rt = copied;
    VkRTObject element;
    EXPECT_EQ(rt.GetContainer().GetRTContainerBody()->FindSubformElement(VkString("Header"), &element), 0u);
}

}  // namespace
