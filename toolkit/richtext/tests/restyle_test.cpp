// Paragraphs: restyling, joining, splitting and renumbering them; the paragraph style in
// effect and the definitions a style can reuse; font styles over ranges; selections.

#include <gtest/gtest.h>

#include <algorithm>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/richtext/tests/rtshape.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtsubform.h"
#include "toolkit/richtext/vktable.h"

using rtshape::shape;

using rtshape::at;
using rtshape::child;

namespace {

class ParagraphEdits : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        VkSetThrowMode(false);
    }
    // "D1 R1 'ab' | R1 'cd' | R1 'ef'" in a rich text of no note.
    VkRTContainer three() {
        items_.emplace_back(new VkRichTextBody());
        VkRTContainer root = items_.back().GetContainer();
        EXPECT_EQ(root.Append(VkString("ab\ncd\nef"), true), 0u);
        EXPECT_EQ(shape(root), "D1 R1 'ab' | R1 'cd' | R1 'ef'");
        return root;
    }
    VkRTContainerBody* body(const VkRTContainer& root) { return root.GetRTContainerBody(); }
    VkParagraphStyle centred() {
        VkParagraphStyle style;
        EXPECT_EQ(style.SetAlignment(2), 0u);
        return style;
    }
    // The alignment of the paragraph style in effect at the cursor.
    static std::uint16_t alignmentAt(const VkRTContainer& root, const VkRTCursor& cursor) {
        VkParagraphStyle got;
        std::uint16_t alignment = 0xFFFF;
        EXPECT_EQ(root.GetParagraphStyle(cursor, &got), 0u);
        if (!got.IsNull()) {
            EXPECT_EQ(got.GetAlignment(&alignment), 0u);
        }
        return alignment;
    }
    std::vector<VkRichText> items_;
};

// The highest paragraph id any record of the tree, cells included, carries.
std::uint16_t highestIdIn(const VkRTContainer& root) {
    std::uint16_t highest = 0;
    VkRTContainerBody* tree = root.GetRTContainerBody();
    VkRTObject x, next;
    for (VKSTATUS s = tree->GetFirstChildOfType(VKRTTYPE_PAB, &x); s == 0;
         s = tree->GetNextChildOfType(x, VKRTTYPE_PAB, &next), x = next) {
        std::uint16_t id = 0;
        switch (x.GetType()) {
            case VKRTTYPE_PAB_REFERENCE: id = VkPABReference(x).GetPABID(); break;
            case VKRTTYPE_PAB_DEFINITION:
                id = static_cast<VkPABDefinitionBody*>(x.GetRTObjectBody())->GetPABID();
                break;
            default: break;
        }
        highest = std::max(highest, id);
    }
    return highest;
}

TEST_F(ParagraphEdits, AStyleRestylesTheParagraphOfTheCursorAndOneDefinitionServesEqualStyles) {
    VkRTContainer root = three();
    ASSERT_EQ(root.SetParagraphStyle(at(child(root, 5), 1), centred()), 0u);
    EXPECT_EQ(shape(root), "D1 R1 'ab' | D2 R2 'cd' | R1 'ef'");
    ASSERT_EQ(root.SetParagraphStyle(at(child(root, 9), 2), centred()), 0u);
    EXPECT_EQ(shape(root), "D1 R1 'ab' | D2 R2 'cd' | R2 'ef'");

    // The style in effect: the reference's definition; before any reference, defaults.
    VkParagraphStyle got;
    ASSERT_EQ(root.GetParagraphStyle(at(child(root, 9), 1), &got), 0u);
    std::uint16_t alignment = 0;
    ASSERT_EQ(got.GetAlignment(&alignment), 0u);
    EXPECT_EQ(alignment, 2u);
    ASSERT_EQ(body(root)->GetParagraphStyle(child(root, 0), &got), 0u);
    VkParagraphStyle defaults;
    ASSERT_EQ(defaults.SetDefaults(), 0u);
    EXPECT_TRUE(got == defaults);

    // A range takes one style for all its paragraphs; the definition no paragraph uses
    // any more goes.
    ASSERT_EQ(body(root)->SetParagraphStyle(at(child(root, 2), 1), at(child(root, 9), 1), defaults), 0u);
    EXPECT_EQ(shape(root), "D1 R1 'ab' | R1 'cd' | R1 'ef'");
}

// The definitions of the tree outside tables.
int definitionsIn(const VkRTContainer& root) {
    int count = 0;
    VkRTObject x, next;
    VkRTContainerBody* tree = root.GetRTContainerBody();
    for (VKSTATUS s = tree->GetFirstChildOfType(VKRTTYPE_PAB_DEFINITION, &x); s == 0;
         s = tree->GetNextChildOfType(x, VKRTTYPE_PAB_DEFINITION, &next), x = next)
        ++count;
    return count;
}

// The run of the text among the root's children.
VkRTObject runOf(const VkRTContainer& root, const char* text) {
    VkRTObject x;
    for (VKSTATUS s = root.GetRTContainerBody()->GetFirstChild(&x); s == 0; s = x.GetNextSibling(&x)) {
        VkString held;
        if (x.IsType(VKRTTYPE_STYLIZED_TEXT) && x.GetText(&held) == 0 && held.GetTextPtr() &&
            std::string(held.GetTextPtr()) == text)
            return x;
    }
    ADD_FAILURE() << "no run '" << text << "' in " << shape(root);
    return x;
}

// A paragraph restyled again and again leaves no unused definition behind, and one still
// used by another paragraph stays.
TEST_F(ParagraphEdits, RestylesDropTheDefinitionsNoParagraphUsesAnyMore) {
    VkRTContainer root = three();
    ASSERT_EQ(root.SetParagraphStyle(at(runOf(root, "cd"), 1), centred()), 0u);
    ASSERT_EQ(root.SetParagraphStyle(at(runOf(root, "ef"), 1), centred()), 0u);
    ASSERT_EQ(shape(root), "D1 R1 'ab' | D2 R2 'cd' | R2 'ef'");
    for (int n = 1; n <= 40; ++n) {
        VkParagraphStyle style;
        ASSERT_EQ(style.SetFirstLineLeftMargin(n / 1440.0), 0u);
        ASSERT_EQ(root.SetParagraphStyle(at(runOf(root, "cd"), 1), style), 0u);
    }
    EXPECT_EQ(definitionsIn(root), 3) << shape(root);
    EXPECT_EQ(alignmentAt(root, at(runOf(root, "ef"), 1)), 2u) << shape(root);
    // 'ef' leaves D2 too: no paragraph uses it then.
    VkParagraphStyle plain;
    ASSERT_EQ(plain.SetDefaults(), 0u);
    ASSERT_EQ(root.SetParagraphStyle(at(runOf(root, "ef"), 1), plain), 0u);
    EXPECT_EQ(definitionsIn(root), 2) << shape(root);
}

// The 16-bit id counter at its top: a restyle that needs a new id is refused, nothing changed.
TEST_F(ParagraphEdits, ARestyleThatWouldWrapTheIdCounterIsRefused) {
    VkRTContainer root = three();
    ASSERT_EQ(body(root)->NoteParagraphID(VkPABReference(std::uint16_t(0xFFFF))), 0u);
    ASSERT_EQ(body(root)->GetPABIDCounter(), 0xFFFFu);
    EXPECT_EQ(root.SetParagraphStyle(at(child(root, 5), 1), centred()), VKERR_OUT_OF_RANGE);
    EXPECT_EQ(shape(root), "D1 R1 'ab' | R1 'cd' | R1 'ef'");
}

TEST_F(ParagraphEdits, JoiningRemovesBreaksAndKeepsTheDefinitionsLaterParagraphsNeed) {
    VkRTContainer root = three();
    ASSERT_EQ(root.SetParagraphStyle(at(child(root, 5), 1), centred()), 0u);
    ASSERT_EQ(root.SetParagraphStyle(at(child(root, 9), 1), centred()), 0u);
    ASSERT_EQ(shape(root), "D1 R1 'ab' | D2 R2 'cd' | R2 'ef'");
    // 'cd' joins 'ab': its definition moves in front of the reference that still uses it.
    VkRTCursor inAb = at(child(root, 2), 2, 1);
    ASSERT_EQ(body(root)->JoinNextParagraph(&inAb), 0u);
    EXPECT_EQ(shape(root), "D1 R1 'ab' 'cd' | D2 R2 'ef'");
    // At the end of the text there is nothing to join.
    VkRTCursor end;
    ASSERT_EQ(root.GetEndCursor(&end), 0u);
    EXPECT_EQ(body(root)->JoinNextParagraph(&end), VKWARN_NO_MATCH);
    EXPECT_EQ(shape(root), "D1 R1 'ab' 'cd' | D2 R2 'ef'");
    VkRTCursor inEf = at(child(root, 7), 1);
    ASSERT_EQ(body(root)->JoinPreviousParagraph(&inEf), 0u);
    EXPECT_EQ(shape(root), "D1 R1 'ab' 'cd' 'ef'");
    EXPECT_EQ(body(root)->JoinPreviousParagraph(&inEf), VKWARN_NO_MATCH);

    VkRTContainer all = three();
    VkRTCursor from = at(child(all, 2), 1), to = at(child(all, 8), 2);
    ASSERT_EQ(body(all)->JoinParagraphs(&from, &to), 0u);
    EXPECT_EQ(shape(all), "D1 R1 'ab' 'cd' 'ef'");
    EXPECT_EQ(body(all)->JoinParagraphs(&to, &from), VKERR_INVALID_PARAMETER);
}

TEST_F(ParagraphEdits, InsertingAParagraphSplitsTheRunAtTheCursor) {
    VkRTContainer root = three();
    VkRTCursor mid = at(child(root, 5), 2);
    ASSERT_EQ(root.InsertParagraph(&mid), 0u);
    EXPECT_EQ(shape(root), "D1 R1 'ab' | R1 'c' | R1 'd' | R1 'ef'");
    VkRTObject behind;
    ASSERT_EQ(mid.GetCurrentObject(&behind), 0u);
    EXPECT_EQ(behind.GetRTObjectBody(), child(root, 8).GetRTObjectBody());
    // At the end of the text: a new, empty last paragraph.
    VkRTCursor end;
    ASSERT_EQ(root.GetEndCursor(&end), 0u);
    ASSERT_EQ(root.InsertParagraph(&end), 0u);
    EXPECT_EQ(shape(root), "D1 R1 'ab' | R1 'c' | R1 'd' | R1 'ef' | R1 ''");
}

// At the end of a cell the object after the cursor is the end of the table: the new
// paragraph and its run still go into the cell, and a style for it stays its own. A
// later paragraph of an equal style shares the cell's definition.
TEST_F(ParagraphEdits, AParagraphInsertedAtTheEndOfACellStaysInTheCell) {
    items_.emplace_back(new VkRichTextBody());
    VkRTContainer root = items_.back().GetContainer();
    VkRTObject made;
    ASSERT_EQ(root.CreateTable(1, 1, nullptr, &made), 0u);
    VkTable table;
    table = made;
    VkTableCell cell;
    ASSERT_EQ(table.GetCell(0, 0, &cell), 0u);
    ASSERT_EQ(cell.Append(VkStylizedText(VkString("c"))), 0u);
    VkRTCursor end;
    ASSERT_EQ(cell.GetEndCursor(&end), 0u);
    ASSERT_EQ(cell.InsertParagraph(&end), 0u);
    EXPECT_EQ(shape(root), "R1 '' | [[| D2 R2 '' 'c' | R2 ''] ?70] | R1 ''");
    const VkParagraphStyle style = centred();
    ASSERT_EQ(cell.SetParagraphStyle(end, style), 0u);
    ASSERT_EQ(cell.Append(VkStylizedText(VkString("d"))), 0u);
    EXPECT_EQ(shape(root), "R1 '' | [[| D2 R2 '' 'c' | D3 R3 '' 'd'] ?70] | R1 ''");
    ASSERT_EQ(cell.GetEndCursor(&end), 0u);
    ASSERT_EQ(cell.InsertParagraph(&end), 0u);
    // Given to the item, the style still goes through the cell it lands in.
    ASSERT_EQ(root.SetParagraphStyle(end, style), 0u);
    ASSERT_EQ(cell.Append(VkStylizedText(VkString("e"))), 0u);
    EXPECT_EQ(shape(root), "R1 '' | [[| D2 R2 '' 'c' | D3 R3 '' 'd' | R3 '' 'e'] ?70] | R1 ''");
    // The cell adapted a copy: the caller's style still finds the definitions outside cells.
    VkCDPabDef record{};
    VkCDPabExtension extension;
    ASSERT_EQ(style.GetPABRecord(&record, &extension), 0u);
    EXPECT_EQ(record.Flags & 0x0080, 0);
}

TEST_F(ParagraphEdits, SetTextReplacesTheContent) {
    VkRTContainer root = three();
    // Emptied, the text keeps a paragraph of a new id to take the text.
    ASSERT_EQ(root.SetText(VkString("new")), 0u);
    EXPECT_EQ(shape(root), "R2 'new'");
    VkRTContainer fresh;
    ASSERT_EQ(fresh.SetText(VkString("only")), 0u);
    EXPECT_EQ(shape(fresh), "'only'");
}

// The first run of a new item comes with a reference to paragraph 1; whatever takes an id
// later must not take that one.
TEST_F(ParagraphEdits, ANewItemNeverHandsOutTheIdItsFirstParagraphHolds) {
    items_.emplace_back(new VkRichTextBody());
    VkRTContainer root = items_.back().GetContainer();
    ASSERT_EQ(root.Append(VkStylizedText(VkString("abcdef")), nullptr), 0u);
    ASSERT_EQ(shape(root), "R1 'abcdef'");
    VkRTCursor mid = at(child(root, 1), 3);
    ASSERT_EQ(root.CreateComputedSubform(VkFormula(VkString("\"A\"")), &mid), 0u);
    EXPECT_EQ(shape(root), "R1 'ab' | R2 [] | R1 'cdef'");
    // Restyling 'ab' must leave 'cdef' alone, so its id cannot serve the new definition.
    ASSERT_EQ(root.SetParagraphStyle(at(child(root, 1), 1), centred()), 0u);
    EXPECT_EQ(shape(root), "D3 R3 'ab' | R2 [] | R1 'cdef'");
    EXPECT_NE(alignmentAt(root, at(child(root, 8), 1)), 2u);
}

// Restyled alone, the first paragraph keeps its id, which the paragraph after a table
// names: that paragraph goes on in the style of the first.
TEST_F(ParagraphEdits, TheFirstParagraphRestyledAloneKeepsItsIdForTheParagraphAfterATable) {
    items_.emplace_back(new VkRichTextBody());
    VkRTContainer root = items_.back().GetContainer();
    ASSERT_EQ(root.Append(VkStylizedText(VkString("before")), nullptr), 0u);
    ASSERT_EQ(root.SetParagraphStyle(at(child(root, 1), 1), centred()), 0u);
    EXPECT_EQ(shape(root), "D1 R1 'before'");
    VkRTObject table;
    ASSERT_EQ(root.CreateTable(1, 1, nullptr, &table), 0u);
    VkRTCursor end;
    ASSERT_EQ(root.GetEndCursor(&end), 0u);
    VkParagraphStyle got;
    std::uint16_t alignment = 0;
    ASSERT_EQ(root.GetParagraphStyle(end, &got), 0u);
    ASSERT_EQ(got.GetAlignment(&alignment), 0u);
    EXPECT_EQ(alignment, 2u) << shape(root);
    EXPECT_GT(root.AllocatePABID(), highestIdIn(root)) << shape(root);
}

// The paragraph after a table names id 1, so the cells' definitions never take it: also
// when the table comes first, or the text has no paragraph reference yet.
TEST_F(ParagraphEdits, ATablesCellsNeverTakeTheIdTheParagraphAfterItNames) {
    for (const bool bare : {false, true}) {
        SCOPED_TRACE(bare ? "after a run without a reference" : "first in a new item");
        items_.emplace_back(new VkRichTextBody());
        VkRTContainer root = items_.back().GetContainer();
        if (bare) {
            ASSERT_EQ(root.AddChild(VkStylizedText(VkString("bare"))), 0u);
        }
        VkRTObject table;
        ASSERT_EQ(root.CreateTable(1, 2, nullptr, &table), 0u);
        EXPECT_EQ(shape(root), std::string(bare ? "'bare'" : "R1 ''") + " | [[| D2 R2 ''] [| D3 R3 ''] ?70] | R1 ''");
    }
}

// A section begins with a reference to id 1 too; in a text that had no reference, that id
// is then taken.
TEST_F(ParagraphEdits, ASectionOverATextWithoutReferencesTakesId1) {
    items_.emplace_back(new VkRichTextBody());
    VkRTContainer root = items_.back().GetContainer();
    ASSERT_EQ(root.AddChild(VkStylizedText(VkString("bare"))), 0u);
    VkRTCursor start, end;
    ASSERT_EQ(root.GetStartCursor(&start), 0u);
    ASSERT_EQ(root.GetEndCursor(&end), 0u);
    ASSERT_EQ(root.CreateSection(start, end), 0u);
    ASSERT_EQ(shape(root), "'' | [| R1 'bare'] ''");
    EXPECT_EQ(root.AllocatePABID(), 2u);
}

// A reference right before a section is the paragraph the section opens, which no cursor
// names: restyled by itself, it takes the style and the paragraph before keeps its own.
TEST_F(ParagraphEdits, AReferenceRestyledByItselfTakesTheStyleAloneAndReusesADefinition) {
    items_.emplace_back(new VkRichTextBody());
    VkRTContainer root = items_.back().GetContainer();
    ASSERT_EQ(root.Append(VkStylizedText(VkString("before")), nullptr), 0u);
    ASSERT_EQ(root.Append(VkStylizedText(VkString())), 0u);
    VkRTCursor start, end;
    ASSERT_EQ(root.GetEndCursor(&end), 0u);
    start = end;
    ASSERT_EQ(start.GotoPrevious(), 0u);
    VkRTObject section;
    ASSERT_EQ(root.CreateSection(VkString("T"), start, end, &section, false), 0u);
    ASSERT_EQ(shape(root), "R1 'before' | [| R1 ''] ''");
    VkPABReference opened(std::uint16_t(1));
    ASSERT_EQ(section.InsertBefore(opened), 0u);

    ASSERT_EQ(root.SetParagraphStyleOf(opened, centred()), 0u);
    EXPECT_EQ(shape(root), "R1 'before' | D2 R2 [| R1 ''] ''");
    EXPECT_NE(alignmentAt(root, at(child(root, 1), 1)), 2u);
    // The same style for the section's own first paragraph finds that definition.
    VkRTObject inside;
    ASSERT_EQ(body(root)->GetNextChildOfType(opened, VKRTTYPE_PAB_REFERENCE, &inside), 0u);
    ASSERT_EQ(root.SetParagraphStyleOf(VkPABReference(inside), centred()), 0u);
    EXPECT_EQ(shape(root), "R1 'before' | D2 R2 [| R2 ''] ''");

    EXPECT_EQ(root.SetParagraphStyleOf(VkPABReference(), centred()), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(root.SetParagraphStyleOf(VkPABReference(child(root, 2)), centred()), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(shape(root), "R1 'before' | D2 R2 [| R2 ''] ''");
}

TEST_F(ParagraphEdits, RenumberingMapsEveryIdAboveTheBase) {
    VkRTContainer tree(new VkRTContainerBody(0));
    VkPABDefinition d1, d3;
    d1.GetOrCreateBody()->SetPABID(1);
    d3.GetOrCreateBody()->SetPABID(3);
    for (const VkRTObject& o :
         {VkRTObject(d1), VkRTObject(VkPABReference(std::uint16_t(1))), VkRTObject(d3),
          VkRTObject(VkPABReference(std::uint16_t(3))), VkRTObject(VkPABReference(std::uint16_t(1)))})
        ASSERT_EQ(tree.AddChild(o), 0u);
    std::uint16_t highest = 0;
    ASSERT_EQ(body(tree)->RenumberParagraphIDs(10, &highest, VkRTContainer()), 0u);
    EXPECT_EQ(highest, 12u);
    EXPECT_EQ(shape(tree), "D11 R11 D12 R12 R11");
}

TEST_F(ParagraphEdits, NamedStylesFindTheirDefinitionByNameAndPlainOnesNeverTakeANamedOne) {
    VkRTContainer root = three();
    VkNamedStyle heading(VkParagraphStyle(new VkNamedStyleBody(VkString("Heading"))));
    ASSERT_EQ(heading.SetAlignment(1), 0u);
    ASSERT_EQ(root.SetParagraphStyle(at(child(root, 5), 1), heading), 0u);
    EXPECT_EQ(shape(root), "D1 R1 'ab' | D2 S2 R2 'cd' | R1 'ef'");
    // The style changed: its old records are rewritten in place, keeping their id.
    ASSERT_EQ(heading.SetAlignment(2), 0u);
    ASSERT_EQ(root.SetParagraphStyle(at(child(root, 10), 1), heading), 0u);
    EXPECT_EQ(shape(root), "D1 R1 'ab' | D2 S2 R2 'cd' | R2 'ef'");
    VkNamedStyle got;
    ASSERT_EQ(body(root)->GetParagraphStyle(child(root, 10), &got), 0u);
    std::uint16_t alignment = 0;
    ASSERT_EQ(got.GetAlignment(&alignment), 0u);
    EXPECT_EQ(alignment, 2u);
    // A plain style equal in its definition still gets one of its own.
    VkParagraphStyle plain;
    ASSERT_EQ(plain.SetAlignment(2), 0u);
    VkPABDefinition found;
    EXPECT_EQ(root.FindParagraphDefinition(plain, &found, nullptr, nullptr), VKWARN_NO_MATCH);
    EXPECT_TRUE(found.IsNull());
}

TEST_F(ParagraphEdits, FontStylesOverARangeSplitRunsAtItsBounds) {
    VkRTContainer root = three();
    VkFontStyle bold;
    ASSERT_EQ(bold.SetAttributes(VKFONT_BOLD), 0u);
    // From inside 'ab' to inside 'ef': 'b', 'cd' and 'e' take the attribute.
    ASSERT_EQ(root.SetFontStyleRange(at(child(root, 2), 2), at(child(root, 8), 2), bold, VKFONT_BOLD), 0u);
    ASSERT_EQ(shape(root), "D1 R1 'a' 'b' | R1 'cd' | R1 'e' 'f'");
    auto attributes = [&](int n) { return (VkStylizedText(child(root, n)).GetFontID() >> 8) & 0xFF; };
    EXPECT_EQ(attributes(2), 0u);
    EXPECT_NE(attributes(3), 0u);
    EXPECT_NE(attributes(6), 0u);
    EXPECT_NE(attributes(9), 0u);
    EXPECT_EQ(attributes(10), 0u);
    // At one position: the run from there on.
    ASSERT_EQ(body(root)->SetFontStyleAt(at(child(root, 10), 1), bold), 0u);
    EXPECT_NE(attributes(10), 0u);
    EXPECT_EQ(body(root)->SetFontStyleAt(VkRTCursor(), bold), VKERR_CURSOR_INVALID);
}

TEST_F(ParagraphEdits, SelectionsNameTheirEndsAndSplitRunsOnRequest) {
    VkRTContainer root(new VkRTContainerBody(0));
    VkStylizedText three(VkString("abc")), empty(VkString("")), seven(VkString("abcdefg"));
    for (const VkRTObject& o : {VkRTObject(three), VkRTObject(empty), VkRTObject(seven)})
        ASSERT_EQ(root.AddChild(o), 0u);
    VkRTSelection one;
    ASSERT_TRUE(root.GetSelection(three, &one));
    EXPECT_EQ(one.Start.GetOffset(), 1u);
    EXPECT_EQ(one.End.GetOffset(), 3u);
    EXPECT_EQ(one.Next.GetRTObjectBody(), empty.GetRTObjectBody());
    VkRTSelection none;
    ASSERT_TRUE(root.GetSelection(empty, &none));
    EXPECT_TRUE(none.Start == empty && none.End == empty);

    VkRTSelection split;
    ASSERT_TRUE(root.GetSelection(at(seven, 2), at(seven, 5), true, &split));
    EXPECT_EQ(shape(root), "'abc' '' 'a' 'bcd' 'efg'");
    EXPECT_EQ(split.Start.GetRTObjectBody(), child(root, 3).GetRTObjectBody());
    EXPECT_EQ(split.End.GetOffset(), 3u);
    VkRTSelection refused;
    EXPECT_FALSE(root.GetSelection(at(three, 2), at(three, 2), true, &refused));
    EXPECT_FALSE(root.GetSelection(at(three, 3), at(three, 1), true, &refused));
    VkRTSelection counted;
    ASSERT_TRUE(root.GetSelection(at(three, 1), 2u, false, &counted));
    EXPECT_EQ(counted.End.GetOffset(), 2u);
}

}  // namespace
