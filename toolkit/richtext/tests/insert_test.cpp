// Inserting objects, rich texts and text at cursors, appending text with line feeds, and
// wrapping ranges into hotspots and sections.

#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/tests/rtshape.h"
#include "toolkit/richtext/tests/rtstore.h"
#include "toolkit/richtext/vkhotspot.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vktable.h"

using namespace rtbytes;

using rtshape::at;
using rtshape::child;

namespace {

VkRTObject rawRecord() {
    VkCompositeData data;
    const Bytes record = wordRecord(0xFF77, {1, 2});
    EXPECT_EQ(data.WriteBytes(std::uint32_t(record.size()), record.data(), 0), 0u);
    return data;
}

class Insertion : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        VkSetThrowMode(false);
    }
    // An empty root container of a rich text in no note.
    VkRTContainer emptyRoot() {
        items_.emplace_back(new VkRichTextBody());
        return items_.back().GetContainer();
    }
    std::vector<VkRichText> items_;
};

class RichTextRoad : public RichTextStore {
protected:
    void SetUp() override {
        RichTextStore::SetUp();
        VkSetThrowMode(false);
    }
};

TEST_F(RichTextRoad, TextObjectsAndASecondRichTextInsertedAtCursorsAreStoredAndReadBackEqual) {
    const std::uint32_t id = emptyNote(ZNOTE_CLASS_DOCUMENT);
    std::string built;
    {
        VkNote note;
        VkRichText rt = openBody(note, id);
        VkRTContainer root = rt.GetContainer();
        ASSERT_FALSE(root.IsNull());
        EXPECT_TRUE(root.IsEmpty());
        // Line feeds become paragraphs that reuse the paragraph in effect.
        ASSERT_EQ(root.Append(VkString("abc\ndef"), true), 0u);
        EXPECT_EQ(rtshape::shape(root), "D1 R1 'abc' | R1 'def'");
        EXPECT_FALSE(root.IsEmpty());

        // An object at a cursor inside a run splits it; the cursor stays before 'e'.
        VkRTObject def = child(root, 5);
        VkRTCursor cursor = at(def, 2);
        VkRTObject inserted;
        ASSERT_EQ(root.Insert(rawRecord(), &cursor, &inserted), 0u);
        EXPECT_EQ(rtshape::shape(root), "D1 R1 'abc' | R1 'd' x 'ef'");
        VkRTObject behind;
        ASSERT_EQ(cursor.GetCurrentObject(&behind), 0u);
        EXPECT_EQ(behind.GetRTObjectBody(), child(root, 7).GetRTObjectBody());
        EXPECT_EQ(behind.GetOffset(), 1u);

        // A second rich text goes in as copies of its top-level objects, its paragraph
        // ids moved above the ones this item uses.
        VkRichText second(new VkRichTextBody());
        VkRTContainer secondRoot = second.GetContainer();
        ASSERT_EQ(secondRoot.Append(VkString("XY")), 0u);
        ASSERT_EQ(root.Insert(second, &cursor), 0u);
        EXPECT_EQ(rtshape::shape(root), "D1 R1 'abc' | R1 'd' x D2 R2 'XY' 'ef'");
        EXPECT_EQ(rtshape::shape(secondRoot), "D1 R1 'XY'");
        built = rtshape::shape(root);
        ASSERT_EQ(note.Save(), 0u);
        ASSERT_EQ(note.Close(), 0u);
    }
    VkNote note;
    VkRichText rt = openBody(note, id);
    EXPECT_EQ(rtshape::shape(rt.GetContainer()), built);
}

TEST_F(RichTextRoad, ARangeCopiedIntoANewItemBringsItsParagraphRecordsAndReadsBackEqual) {
    const std::uint32_t id = emptyNote(ZNOTE_CLASS_DOCUMENT);
    VkNote note;
    VkRichText rt = openBody(note, id);
    VkRTContainer root = rt.GetContainer();
    ASSERT_EQ(root.Append(VkString("abc\ndef"), true), 0u);
    VkParagraphStyle centred;
    ASSERT_EQ(centred.SetAlignment(2), 0u);
    ASSERT_EQ(root.SetParagraphStyle(at(child(root, 5), 1), centred), 0u);
    ASSERT_EQ(rtshape::shape(root), "D1 R1 'abc' | D2 R2 'def'");

    VkRichText copy;
    ASSERT_EQ(root.CopyRange(at(child(root, 2), 2), at(child(root, 6), 2), &copy), 0u);
    const std::string copied = rtshape::shape(copy.GetContainer());
    EXPECT_EQ(copied, "D1 R1 'bc' | D2 R2 'd'");
    EXPECT_EQ(rtshape::shape(root), "D1 R1 'abc' | D2 R2 'def'");
    VkRichText empty;
    ASSERT_EQ(root.CopyRange(at(child(root, 2), 2), at(child(root, 2), 2), &empty), 0u);
    EXPECT_TRUE(empty.GetContainer().IsEmpty());

    // Committed, stored in a note and read again: the same tree.
    ASSERT_EQ(copy.Update(true), 0u);
    VkRichTextBody* body = copy.GetRichTextBody();
    std::string value(body->GetRichTextSize(), '\0');
    ASSERT_EQ(body->ReadValue(0, std::uint32_t(value.size()), value.data()), 0u);
    const std::uint32_t stored =
        testsupport::buildNote(db_, {ZNOTE_CLASS_DOCUMENT, {{"Body", 0, ZTYPE_COMPOSITE, value}}});
    VkNote other;
    VkRichText reread = openBody(other, stored);
    EXPECT_EQ(rtshape::shape(reread.GetContainer()), copied);
}

TEST_F(RichTextRoad, AFormStartsItsTextWithAParagraphBreak) {
    const std::uint32_t id = emptyNote(ZNOTE_CLASS_FORM);
    VkNote note;
    VkRichText rt = openBody(note, id);
    VkRTContainer root = rt.GetContainer();
    ASSERT_EQ(root.Append(VkString("abc")), 0u);
    EXPECT_EQ(rtshape::shape(root), "| D1 R1 'abc'");
}

// A form's new item already holds its leading paragraph break; the first object still
// gets the reference its paragraph is styled through, and the styled text reads back.
TEST_F(RichTextRoad, TheFirstObjectAfterAFormsLeadingBreakGetsAReference) {
    struct Case {
        const char* what;
        VkRTObject object;
        const char* shape;
    } cases[] = {
        {"text run", VkStylizedText(VkString("x")), "| D1 R1 'x'"},
        {"record", rawRecord(), "| D1 R1 '' x"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes brk = byteRecord(0x81, {});
        const std::uint32_t id = testsupport::buildNote(
            db_, {ZNOTE_CLASS_FORM, {{"Body", 0, ZTYPE_COMPOSITE, std::string(brk.begin(), brk.end())}}});
        std::string built;
        {
            VkNote note;
            VkRichText rt = openBody(note, id);
            VkRTContainer root = rt.GetContainer();
            ASSERT_EQ(rtshape::shape(root), "|");
            ASSERT_EQ(root.GetRTContainerBody()->InsertObject(c.object, true, false, true, nullptr, nullptr), 0u);
            VkRTCursor end;
            ASSERT_EQ(root.GetEndCursor(&end), 0u);
            VkParagraphStyle centred;
            ASSERT_EQ(centred.SetAlignment(2), 0u);
            ASSERT_EQ(root.SetParagraphStyle(end, centred), 0u);
            built = rtshape::shape(root);
            EXPECT_EQ(built, c.shape);
            ASSERT_EQ(note.Save(), 0u);
            ASSERT_EQ(note.Close(), 0u);
        }
        VkNote note;
        VkRichText rt = openBody(note, id);
        EXPECT_EQ(rtshape::shape(rt.GetContainer()), built);
    }
}

TEST_F(Insertion, TheFirstObjectOfAnEmptyItemGetsTheParagraphRecordsTextNeeds) {
    struct Case {
        const char* what;
        VkRTObject object;
        const char* shape;
    } cases[] = {
        {"element", VkRTObject(new VkRTElementBody(0)), "R1 '' [] ''"},
        {"text run", VkStylizedText(VkString("abc")), "R1 'abc'"},
        {"reference", VkPABReference(std::uint16_t(5)), "R5"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        VkRTContainer root = emptyRoot();
        ASSERT_EQ(root.GetRTContainerBody()->InsertObject(c.object, true, false, true, nullptr, nullptr), 0u);
        EXPECT_EQ(rtshape::shape(root), c.shape);
    }
}

TEST_F(Insertion, ACursorSplitsARunOnlyInsideIt) {
    struct Case {
        std::uint32_t offset, after;
        const char* shape;
    } cases[] = {
        {3, 0, "'ab' x 'cdef'"}, {2, 1, "'ab' x 'cdef'"}, {1, 0, "x 'abcdef'"},
        {6, 1, "'abcdef' x"},    {7, 0, "'abcdef' x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        VkRTContainer root(new VkRTContainerBody(0));
        VkStylizedText run(VkString("abcdef"));
        ASSERT_EQ(root.AddChild(run), 0u);
        VkRTCursor cursor = at(run, c.offset, c.after);
        ASSERT_EQ(root.GetRTContainerBody()->InsertObject(rawRecord(), true, true, false, &cursor, nullptr), 0u);
        EXPECT_EQ(rtshape::shape(root), c.shape);
    }
}

TEST_F(Insertion, RefusalsLeaveTheTreeAsItWas) {
    VkRTContainer root = emptyRoot();
    ASSERT_EQ(root.Append(VkString("abc")), 0u);
    const std::string before = rtshape::shape(root);
    // Without a note there is nowhere to keep an attached file.
    VkRTObject attachment(new VkRTElementBody(0));
    attachment.GetRTObjectBody()->SetType(VKRTTYPE_ATTACHMENT);
    EXPECT_EQ(root.GetRTContainerBody()->InsertObject(attachment, true, false, true, nullptr, nullptr), 0xC00000CEu);
    VkRTContainer holder(new VkRTContainerBody(0));
    ASSERT_EQ(holder.AddChild(attachment), 0u);
    EXPECT_EQ(root.GetRTContainerBody()->InsertObject(holder, true, false, true, nullptr, nullptr), 0xC00000CEu);
    EXPECT_EQ(root.Insert(rawRecord(), static_cast<VkRTCursor*>(nullptr)), 0u);  // a null cursor appends
    EXPECT_EQ(rtshape::shape(root), before + " x");
    EXPECT_EQ(root.GetRTContainerBody()->Insert(rawRecord(), nullptr, nullptr), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(VkRTContainer().Delete(nullptr), VKERR_NOT_INITIALIZED_OBJECT);
}

TEST_F(Insertion, TextWithLineFeedsStartsParagraphsInTheNeighboursFont) {
    VkRTContainer root = emptyRoot();
    ASSERT_EQ(root.Append(VkString("xy")), 0u);
    VkStylizedText xy(child(root, 2));
    ASSERT_EQ(xy.SetFontID(0x0C000105u), 0u);
    VkRTCursor end;
    ASSERT_EQ(root.GetEndCursor(&end), 0u);
    ASSERT_EQ(root.Insert(VkString("abc\ndef"), &end, true), 0u);
    EXPECT_EQ(rtshape::shape(root), "D1 R1 'xyabc' | R1 'def'");
    VkStylizedText def(child(root, 5));
    EXPECT_EQ(def.GetFontID(), 0x0C000105u);
    EXPECT_TRUE(end == at(def, 3, 1));

    // Without the flag the text goes into the run as it is.
    VkRTCursor mid = at(xy, 2);
    ASSERT_EQ(root.Insert(VkString("1\n2"), &mid, false), 0u);
    EXPECT_EQ(child(root, 2).GetRTObjectBody(), xy.GetRTObjectBody());
    EXPECT_EQ(xy.GetCharacterCount(), 8u);
    EXPECT_EQ(rtshape::shape(root).substr(0, 6), "D1 R1 ");
}

// An empty hotspot that edits left holding a paragraph reference: text typed after the
// character in front of it, or before the one behind it (the same place), stays in front,
// in that character's run and font.
TEST_F(Insertion, TextTypedAtAnEmptyHotspotStaysInFrontOfIt) {
    for (bool lines : {false, true}) {
        for (bool behind : {false, true}) {
            SCOPED_TRACE(std::to_string(lines) + " " + std::to_string(behind));
            VkRTContainer root = emptyRoot();
            ASSERT_EQ(root.Append(VkString("abxcd")), 0u);
            VkRTObject run = child(root, 2);
            auto* body = new VkRTContainerBody(0);
            body->SetType(VKRTTYPE_HOTSPOT);
            VkRTContainer h(body);
            ASSERT_EQ(root.GetRTContainerBody()->WrapInHotspot(h, at(run, 3), at(run, 3, 1)), 0u);
            VkRTObject x = child(h, 0);
            ASSERT_EQ(x.InsertBefore(VkPABReference(std::uint16_t(1))), 0u);
            ASSERT_EQ(x.RemoveFromContainer(), 0u);
            ASSERT_EQ(VkStylizedText(child(root, 4)).SetFontID(0x0C000105u), 0u);
            ASSERT_EQ(rtshape::shape(root), "D1 R1 'ab' [R1] 'cd'");
            VkRTCursor c = behind ? at(child(root, 4), 1) : at(run, 2, 1);
            ASSERT_EQ(root.Insert(VkString(lines ? "z\nw" : "z"), &c, lines), 0u);
            EXPECT_EQ(rtshape::shape(root), lines ? "D1 R1 'abz' | R1 'w' [R1] 'cd'" : "D1 R1 'abz' [R1] 'cd'");
            EXPECT_EQ(VkStylizedText(child(root, 2)).GetFontID(), VkStylizedText(run).GetFontID());
        }
    }
}

TEST_F(Insertion, InsertingPastTheRunLimitRaisesItsStatus) {
    VkRTContainer root = emptyRoot();
    ASSERT_EQ(root.Append(VkString(std::string(40000, 'a').c_str())), 0u);
    VkRTCursor end;
    ASSERT_EQ(root.GetEndCursor(&end), 0u);
    EXPECT_EQ(root.Insert(VkString(std::string(1000, 'b').c_str()), &end, false), VKERR_TEXT_RUN_TOO_LONG);
    EXPECT_EQ(VkStylizedText(child(root, 2)).GetTextLength(), 40000u);
    VkSetThrowMode(true);
    EXPECT_EQ(thrownBy([&] { root.Insert(VkString(std::string(1000, 'b').c_str()), &end, false); }),
              VKERR_TEXT_RUN_TOO_LONG);
    VkSetThrowMode(false);
}

TEST_F(Insertion, AHotspotTakesTheMiddleOfARunAndRefusesWhatAHotspotCannotHold) {
    VkRTContainer root = emptyRoot();
    ASSERT_EQ(root.Append(VkString("abcdefg")), 0u);
    VkRTObject run = child(root, 2);
    auto hotspot = [] {
        auto* body = new VkRTContainerBody(0);
        body->SetType(VKRTTYPE_HOTSPOT);
        return VkRTContainer(body);
    };
    VkRTContainer h1 = hotspot();
    EXPECT_EQ(root.GetRTContainerBody()->WrapInHotspot(h1, at(run, 3), at(run, 3)), 0xC00000BFu);
    EXPECT_EQ(rtshape::shape(root), "D1 R1 'abcdefg'");
    ASSERT_EQ(root.GetRTContainerBody()->WrapInHotspot(h1, at(run, 2), at(run, 5)), 0u);
    EXPECT_EQ(rtshape::shape(root), "D1 R1 'a' ['bcd'] 'efg'");

    // A range holding a hotspot, or one inside a hotspot, may not become another.
    VkRTCursor start, end;
    ASSERT_EQ(root.GetStartCursor(&start), 0u);
    ASSERT_EQ(root.GetEndCursor(&end), 0u);
    EXPECT_EQ(root.GetRTContainerBody()->WrapInHotspot(hotspot(), start, end), 0xC00000C0u);
    VkRTObject inner = child(VkRTContainer(h1), 0);
    EXPECT_EQ(root.GetRTContainerBody()->WrapInHotspot(hotspot(), at(inner, 1), at(inner, 3, 1)), 0xC00000C0u);
    EXPECT_EQ(rtshape::shape(root), "D1 R1 'a' ['bcd'] 'efg'");

    // Empty runs go around a hotspot only where its neighbours are no runs.
    VkRTContainer root2 = emptyRoot();
    ASSERT_EQ(root2.Append(rawRecord()), 0u);
    ASSERT_EQ(root2.Append(VkString("z")), 0u);
    EXPECT_EQ(rtshape::shape(root2), "R1 '' x 'z'");
    VkRTObject z = child(root2, 3);
    ASSERT_EQ(root2.GetRTContainerBody()->WrapInHotspot(hotspot(), at(z, 1), at(z, 1, 1)), 0u);
    EXPECT_EQ(rtshape::shape(root2), "R1 '' x '' ['z'] ''");
}

TEST_F(Insertion, ASectionBeginsWithAParagraphBreakAndAReference) {
    auto section = [] {
        auto* body = new VkRTContainerBody(0);
        body->SetType(VKRTTYPE_SECTION);
        return VkRTContainer(body);
    };
    // Starting with text: the break and a reference to paragraph 1 are made.
    VkRTContainer root = emptyRoot();
    ASSERT_EQ(root.Append(VkString("ab\ncd\nef"), true), 0u);
    VkRTObject cd = child(root, 5);
    ASSERT_EQ(root.GetRTContainerBody()->WrapInSection(section(), at(cd, 1), at(cd, 2, 1)), 0u);
    EXPECT_EQ(rtshape::shape(root), "D1 R1 'ab' | R1 '' [| R1 'cd'] '' | R1 'ef'");
    // Starting with a paragraph break: the break moves in and nothing is added.
    VkRTContainer root2 = emptyRoot();
    ASSERT_EQ(root2.Append(VkString("ab\ncd\nef"), true), 0u);
    VkRTObject ab = child(root2, 2);
    cd = child(root2, 5);
    ASSERT_EQ(root2.GetRTContainerBody()->WrapInSection(section(), at(ab, 2, 1), at(cd, 2, 1)), 0u);
    EXPECT_EQ(rtshape::shape(root2), "D1 R1 'ab' [| R1 'cd'] '' | R1 'ef'");
    EXPECT_EQ(root2.GetRTContainerBody()->WrapInSection(VkRTContainer(), at(ab, 1), at(ab, 2, 1)),
              VKERR_NOT_INITIALIZED_OBJECT);
}

// Every stretch over three runs, its ends at characters or at run boundaries, becomes the
// section's text; the rest stays outside in order.
TEST_F(Insertion, ASectionTakesEveryStretchOverRunsWhateverBoundaryItEndsAt) {
    for (int from = 0; from < 9; ++from) {
        for (int to = from + 1; to <= 9; ++to) {
            SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
            VkRTContainer root = emptyRoot();
            ASSERT_EQ(root.Append(VkString("abc")), 0u);
            ASSERT_EQ(root.Append(VkStylizedText(VkString("def"))), 0u);
            ASSERT_EQ(root.Append(VkStylizedText(VkString("ghi"))), 0u);
            ASSERT_EQ(rtshape::shape(root), "D1 R1 'abc' 'def' 'ghi'");
            VkRTCursor start = at(child(root, 2 + from / 3), std::uint32_t(from % 3 + 1));
            VkRTCursor end = at(child(root, 2 + (to - 1) / 3), std::uint32_t((to - 1) % 3 + 1), 1);
            VkRTObject section;
            ASSERT_EQ(root.CreateSection(start, end, &section), 0u);
            VkString inside, all;
            ASSERT_EQ(section.GetText(&inside), 0u);
            ASSERT_EQ(root.GetText(&all), 0u);
            // The paragraph breaks a section brings along read as line feeds.
            auto letters = [](const VkString& t) {
                std::string out(t.GetTextPtr(), t.GetByteCount());
                out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
                return out;
            };
            const std::string text = "abcdefghi";
            EXPECT_EQ(letters(inside), text.substr(std::size_t(from), std::size_t(to - from)));
            EXPECT_EQ(letters(all), text);
        }
    }
}

// Lines typed at the end of a section's text stay in the section, through the root or the
// section, after its last character or at its end cursor.
TEST_F(Insertion, LinesTypedAtTheEndOfASectionStayInIt) {
    enum At { kAfterLast, kEndCursor };
    for (At where : {kAfterLast, kEndCursor}) {
        for (bool throughSection : {false, true}) {
            SCOPED_TRACE(std::to_string(where) + (throughSection ? " through the section" : ""));
            VkRTContainer root = emptyRoot();
            ASSERT_EQ(root.Append(VkString("alpha")), 0u);
            VkRTObject alpha = child(root, 2);
            VkRTObject section;
            ASSERT_EQ(root.CreateSection(at(alpha, 2), at(alpha, 4, 1), &section), 0u);
            ASSERT_EQ(rtshape::shape(root), "D1 R1 'a' | [| R1 'lph'] '' | R1 'a'");
            VkRTCursor cursor = at(rtshape::child(VkRTContainer(section), 2), 3, 1);
            if (where == kEndCursor) {
                ASSERT_EQ(VkRTContainer(section).GetEndCursor(&cursor), 0u);
            }
            VkRTContainer into = throughSection ? VkRTContainer(section) : root;
            ASSERT_EQ(into.Insert(VkString("x\ny\nz"), &cursor, true), 0u);
            EXPECT_EQ(rtshape::shape(root), "D1 R1 'a' | [| R1 'lphx' | R1 'y' | R1 'z'] '' | R1 'a'");
            // The cursor stands behind what was typed.
            EXPECT_EQ(rtshape::shape(VkRTObject(cursor.GetRTCursorBody()->RTElement.GetRTObjectBody())), "'z'");
            EXPECT_EQ(cursor.GetOffset() + cursor.GetRTCursorBody()->After, 2u);
        }
    }
}

}  // namespace

TEST_F(RichTextRoad, AHotspotsContentsCopyWithoutTheHotspot) {
    const std::uint32_t id = emptyNote(ZNOTE_CLASS_DOCUMENT);
    VkNote note;
    VkRichText rt = openBody(note, id);
    VkRTContainer root = rt.GetContainer();
    ASSERT_EQ(root.Append(VkString("click here"), true), 0u);
    VkRTCursor start, end;
    ASSERT_EQ(root.GetStartCursor(&start), 0u);
    ASSERT_EQ(root.GetEndCursor(&end), 0u);
    VkRTObject made;
    ASSERT_EQ(root.GetRTContainerBody()->CreateActionHotspot(VkFormula(VkString("1")), start, end, &made), 0u);
    VkHotspot hotspot;
    hotspot = made;

    VkRichText copy;
    ASSERT_EQ(hotspot.CopyContentsTo(&copy), 0u);
    VkString text;
    ASSERT_EQ(copy.GetContainer().GetText(&text), 0u);
    EXPECT_EQ(std::string(text.GetTextPtr()), "click here");
    VkRTCursor cursor;
    ASSERT_EQ(copy.GetCursor(&cursor), 0u);
    VkRTObject left;
    EXPECT_EQ(cursor.GotoFirstOfType(VKRTTYPE_HOTSPOT, &left), VKWARN_NO_MATCH);
    // The source keeps its hotspot.
    EXPECT_EQ(made.GetType(), VKRTTYPE_ACTION_HOTSPOT);

    VkThrowModeScope quiet(false);
    EXPECT_EQ(hotspot.CopyContentsTo(nullptr), 0xC0000019u);
    VkHotspot empty(new VkActionHotspotBody());
    EXPECT_EQ(empty.CopyContentsTo(&copy), 0xC0000026u);
    EXPECT_EQ(VkHotspot().CopyContentsTo(&copy), 0xC0000020u);

    // The pop-up and computed-text handles give their bodies.
    VkComputedText computed(VkFormula(VkString("@Now")));
    EXPECT_EQ(computed.GetComputedTextBody(), computed.GetRTObjectBody());
    EXPECT_NE(computed.GetComputedTextBody(), nullptr);
}

TEST_F(RichTextRoad, CreateItemStartsAFormsTextWithAParagraphBreak) {
    for (std::uint16_t noteClass : {std::uint16_t(ZNOTE_CLASS_DOCUMENT), std::uint16_t(ZNOTE_CLASS_FORM)}) {
        SCOPED_TRACE(noteClass);
        VkNote note;
        ASSERT_EQ(db_.GetNote(emptyNote(noteClass), &note), 0u);
        ASSERT_EQ(note.Open(), 0u);
        VkRichText rt;
        ASSERT_EQ(rt.CreateItem(VkString("hello"), false, &note), 0u);
        VkString text;
        ASSERT_EQ(rt.GetContainer().GetText(&text), 0u);
        // The form's leading paragraph break reads as a line of its own.
        EXPECT_EQ(std::string(text.GetTextPtr()), noteClass == ZNOTE_CLASS_FORM ? "\nhello" : "hello");
        VkRTObject first;
        ASSERT_EQ(rt.GetContainer().GetRTContainerBody()->GetFirstChild(&first), 0u);
        EXPECT_EQ(first.GetType() == VKRTTYPE_NEW_PARAGRAPH, noteClass == ZNOTE_CLASS_FORM);

        VkThrowModeScope quiet(false);
        EXPECT_EQ(rt.CreateItem(VkString("again"), false, &note), 0xC0000006u);
        VkRichText none;
        EXPECT_EQ(none.CreateItem(VkString("x"), false, nullptr), 0xC0000007u);
    }
}

// A range copied into a rich text in no note carries the faces of its runs: inserted into
// a note whose table numbers its own faces the same, each run keeps its face by name, also
// once saved and read again.
TEST_F(RichTextRoad, ARangeCopiedToAnotherNoteKeepsItsFacesByName) {
    auto faceNames = [](VkRichText& rt) {
        VkFontTable table;
        rt.GetRichTextBody()->GetFontTable(&table);
        std::string out;
        VkRTContainer root = rt.GetContainer();
        VkRTObject child;
        for (VKSTATUS s = root.GetRTContainerBody()->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
            if (!child.IsType(VKRTTYPE_STYLIZED_TEXT)) continue;
            VkString text;
            child.GetText(&text);
            if (!text.GetByteCount()) continue;
            const std::uint8_t face = std::uint8_t(VkStylizedText(child).GetFontID() & 0xFF);
            VkFontFace f{};
            const std::string name = face < 5                                    ? "standard"
                                     : table.IsNull() || table.GetFace(face, &f) ? "none"
                                                                                 : f.Name;
            out += std::string(text.GetTextPtr(), text.GetByteCount()) + "=" + name + " ";
        }
        return out;
    };
    // Two notes, each with faces of its own: the source's 5 and 6, the target's 5.
    auto note = [&](const char* text, std::vector<std::pair<const char*, std::pair<int, int>>> faces) {
        const std::uint32_t id = emptyNote(ZNOTE_CLASS_DOCUMENT);
        VkNote n;
        VkRichText rt = openBody(n, id);
        EXPECT_EQ(VkRTContainer(rt.GetContainer()).Append(VkString(text)), 0u);
        for (auto& [name, range] : faces) {
            VkFontStyle style;
            EXPECT_EQ(style.SetFaceName(VkString(name), 0x12), 0u);
            // The runs split as faces are set: the characters are found by walking.
            VkRTCursor start;
            EXPECT_EQ(rt.GetContainer().GetStartCursor(&start), 0u);
            const VkRTCursor from = start + std::uint32_t(range.first), to = start + std::uint32_t(range.second);
            EXPECT_EQ(rt.GetRichTextBody()->SetTextRangeFont(from, to, style, VKFONTMERGE_FACE), 0u);
        }
        EXPECT_EQ(n.Save(), 0u);
        EXPECT_EQ(n.Close(), 0u);
        return id;
    };
    const std::uint32_t sourceID = note("one two", {{"Source Five", {0, 3}}, {"Source Six", {4, 7}}});
    const std::uint32_t targetID = note("alpha", {{"Target Five", {0, 5}}});
    VkNote source;
    VkRichText from = openBody(source, sourceID);
    ASSERT_EQ(faceNames(from), "one=Source Five  =standard two=Source Six ");

    VkRichText copy;
    VkRTCursor start, end;
    ASSERT_EQ(from.GetContainer().GetStartCursor(&start), 0u);
    ASSERT_EQ(from.GetContainer().GetEndCursor(&end), 0u);
    ASSERT_EQ(from.GetContainer().CopyRange(start, end, &copy), 0u);
    EXPECT_EQ(faceNames(copy), "one=Source Five  =standard two=Source Six ");
    {
        VkNote target;
        VkRichText into = openBody(target, targetID);
        VkRTCursor at;
        ASSERT_EQ(into.GetContainer().GetEndCursor(&at), 0u);
        ASSERT_EQ(VkRTContainer(into.GetContainer()).Insert(copy, &at), 0u);
        EXPECT_EQ(faceNames(into), "alpha=Target Five one=Source Five  =standard two=Source Six ");
        // The copy stored whole as an item of its own enters its faces the same way.
        VkRichText stored;
        ASSERT_EQ(target.CreateItem(VkString("Copy"), copy, 0, VkNoteBody::kReplace, &stored), 0u);
        EXPECT_EQ(faceNames(stored), "one=Source Five  =standard two=Source Six ");
        ASSERT_EQ(target.Save(), 0u);
        ASSERT_EQ(target.Close(), 0u);
    }
    VkNote target;
    VkRichText reread = openBody(target, targetID);
    EXPECT_EQ(faceNames(reread), "alpha=Target Five one=Source Five  =standard two=Source Six ");
    VkRichText storedCopy;
    storedCopy = openItem(target, targetID, "Copy");
    EXPECT_EQ(faceNames(storedCopy), "one=Source Five  =standard two=Source Six ");
}

namespace {

bool holdsCellAtTop(const VkRTContainer& root) {
    VkRTObject top;
    for (VKSTATUS s = root.GetRTContainerBody()->GetFirstChild(&top); s == 0; s = top.GetNextSibling(&top))
        if (top.IsType(VKRTTYPE_TABLE_CELL)) return true;
    return false;
}

}  // namespace

// "ab" then a table of two cells, "cd{link: ef}gh" and "ij": a stretch "d{ef}g" copied from
// inside the first cell is its contents, and goes into main text or a cell and reads back
// after a save as it was before.
TEST_F(RichTextRoad, AStretchCopiedFromInsideACellIsItsContentsAndReadsBackWhereverItGoes) {
    enum class Into { kMainText, kSameCell, kOtherCell, kAppended };
    for (Into into : {Into::kMainText, Into::kSameCell, Into::kOtherCell, Into::kAppended}) {
        SCOPED_TRACE(int(into));
        const std::uint32_t id = emptyNote(ZNOTE_CLASS_DOCUMENT);
        std::string built;
        {
            VkNote note;
            VkRichText rt = openBody(note, id);
            VkRTContainer root = rt.GetContainer();
            ASSERT_EQ(root.Append(VkString("ab")), 0u);
            VkRTObject made;
            ASSERT_EQ(root.GetRTContainerBody()->CreateTable(1, 2, nullptr, &made), 0u);
            VkTable table(made);
            VkTableCell first, second;
            ASSERT_EQ(table.GetCell(0, 0, &first), 0u);
            ASSERT_EQ(table.GetCell(0, 1, &second), 0u);
            ASSERT_EQ(first.Append(VkString("cdefgh")), 0u);
            ASSERT_EQ(second.Append(VkString("ij")), 0u);
            VkRTCursor cellStart;
            ASSERT_EQ(first.GetStartCursor(&cellStart), 0u);
            ASSERT_EQ(root.GetRTContainerBody()->CreateURLLink(VkString("http://x.test/"), cellStart + 2, cellStart + 4,
                                                               nullptr),
                      0u);
            ASSERT_EQ(rtshape::shape(first), "| D2 R2 'cd' ['ef'] 'gh'");

            VkRichText copy;
            ASSERT_EQ(root.CopyRange(at(child(first, 3), 2), at(child(first, 5), 2), &copy), 0u);
            EXPECT_FALSE(holdsCellAtTop(copy.GetContainer())) << rtshape::shape(copy.GetContainer());
            VkString text;
            ASSERT_EQ(copy.GetContainer().GetText(&text), 0u);
            EXPECT_EQ(std::string(text.GetTextPtr()), "defg");

            VkRTCursor at;
            using rtshape::child;
            switch (into) {
                case Into::kMainText:
                    ASSERT_EQ(root.GetStartCursor(&at), 0u);
                    at = at + 1;
                    break;
                case Into::kSameCell: at = rtshape::at(child(first, 5), 2); break;
                case Into::kOtherCell:
                    ASSERT_EQ(second.GetStartCursor(&at), 0u);
                    at = at + 1;
                    break;
                case Into::kAppended: break;
            }
            ASSERT_EQ(into == Into::kAppended ? root.Append(copy) : root.Insert(copy, &at), 0u);
            ASSERT_EQ(root.GetText(&text), 0u);
            EXPECT_NE(std::string(text.GetTextPtr()).find("defg"), std::string::npos);
            EXPECT_EQ(table.GetColumnCount(), 2u);
            built = rtshape::shape(root);
            ASSERT_EQ(note.Save(), 0u);
            ASSERT_EQ(note.Close(), 0u);
        }
        VkNote note;
        VkRichText reread = openBody(note, id);
        ASSERT_EQ(reread.GetRichTextBody()->Initialize(), 0u);
        EXPECT_EQ(rtshape::shape(reread.GetContainer()), built);
    }
}

// A rich text with a cell at its top (not one a copy makes) is refused whole, and a tree
// holding a cell outside a table is not saved: the note keeps what it had.
TEST_F(RichTextRoad, ACellOutsideATableIsNeitherInsertedNorSaved) {
    const std::uint32_t id = emptyNote(ZNOTE_CLASS_DOCUMENT);
    VkNote note;
    VkRichText rt = openBody(note, id);
    VkRTContainer root = rt.GetContainer();
    ASSERT_EQ(root.Append(VkString("ab")), 0u);
    VkRTObject made;
    ASSERT_EQ(root.GetRTContainerBody()->CreateTable(1, 1, nullptr, &made), 0u);
    VkTableCell cell;
    ASSERT_EQ(VkTable(made).GetCell(0, 0, &cell), 0u);
    ASSERT_EQ(cell.Append(VkString("cd")), 0u);
    ASSERT_EQ(note.Save(), 0u);
    const std::string saved = rtshape::shape(root);

    VkRichText bare(new VkRichTextBody());
    ASSERT_EQ(bare.GetRichTextBody()->Initialize(), 0u);
    VkRTObject loose;
    ASSERT_EQ(loose.CreateCopy(cell, 0), 0u);
    ASSERT_EQ(bare.GetContainer().GetRTContainerBody()->AddChild(loose), 0u);
    VkRTCursor start;
    ASSERT_EQ(root.GetStartCursor(&start), 0u);
    VkRTCursor inCell;
    ASSERT_EQ(cell.GetStartCursor(&inCell), 0u);
    inCell = inCell + 1;
    EXPECT_EQ(root.Insert(bare, &start), 0xC0000024u);
    EXPECT_EQ(root.Insert(bare, &inCell), 0xC0000024u);
    EXPECT_EQ(root.Append(bare), 0xC0000024u);
    EXPECT_EQ(rtshape::shape(root), saved);

    // Put there by hand, past the editing calls: the save refuses it.
    VkRTObject misplaced;
    ASSERT_EQ(misplaced.CreateCopy(cell, 0), 0u);
    ASSERT_EQ(root.GetRTContainerBody()->AddChild(misplaced), 0u);
    EXPECT_EQ(note.Save(), 0xC0000101u);
    ASSERT_EQ(note.Close(), 0u);
    VkNote again;
    VkRichText reread = openBody(again, id);
    ASSERT_EQ(reread.GetRichTextBody()->Initialize(), 0u);
    EXPECT_EQ(rtshape::shape(reread.GetContainer()), saved);
}

namespace {

// "alpha beta gamma" with a URL link or a section around "beta"; cursor steps from the
// start: 7 before its 'b', 11 after its 'a' (a section's own paragraph break is step 6).
VkRTContainer boxedBeta(VkRTContainer root, bool section) {
    EXPECT_EQ(root.Append(VkString("alpha beta gamma")), 0u);
    VkRTCursor s;
    EXPECT_EQ(root.GetStartCursor(&s), 0u);
    if (section) EXPECT_EQ(root.CreateSection(s + 6, s + 10), 0u);
    else EXPECT_EQ(root.CreateURLLink(VkString("http://x.test/"), s + 6, s + 10), 0u);
    return root;
}

VkRTCursor step(const VkRTContainer& root, std::uint32_t n) {
    VkRTCursor s;
    EXPECT_EQ(root.GetStartCursor(&s), 0u);
    return s + n;
}

std::string plainText(const VkRTContainer& container) {
    VkString text;
    EXPECT_EQ(container.GetText(&text), 0u);
    return text.GetTextPtr() ? text.GetTextPtr() : "";
}

// How many sections and hotspots a copy holds.
int boxesIn(VkRichText& copy) {
    int found = 0;
    for (std::uint32_t type : {std::uint32_t(VKRTTYPE_SECTION), std::uint32_t(VKRTTYPE_HOTSPOT)}) {
        VkRTCursor cursor;
        if (copy.GetCursor(&cursor) != 0) break;  // nothing to hold one
        VkRTObject box;
        for (VKSTATUS s = cursor.GotoFirstOfType(type, &box); s == 0; s = cursor.GotoNextOfType(type, &box)) ++found;
    }
    return found;
}

}  // namespace

// A stretch whose cursors stand on either side of a link's or section's edge holds no
// character: its copy is empty (a paragraph break beside the edge is copied as one), and
// it goes in anywhere.
TEST_F(Insertion, AStretchOverAContainersEdgeAloneCopiesWhatItHolds) {
    struct Case {
        const char* name;
        bool section;
        std::uint32_t from, to;
        const char* text;
    } cases[] = {
        {"into a link", false, 6, 7, ""},
        {"out of a link", false, 11, 12, ""},
        {"out of a section", true, 11, 12, ""},
        {"a break behind a section", true, 13, 14, "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkRTContainer root = boxedBeta(emptyRoot(), c.section);
        const std::string shape = rtshape::shape(root);
        VkRichText copy;
        ASSERT_EQ(root.CopyRange(step(root, c.from), step(root, c.to), &copy), 0u);
        EXPECT_EQ(plainText(copy.GetContainer()), c.text) << rtshape::shape(copy.GetContainer());
        EXPECT_EQ(boxesIn(copy), 0);
        EXPECT_EQ(rtshape::shape(root), shape);
        VkRTContainer elsewhere = emptyRoot();
        ASSERT_EQ(elsewhere.Append(VkString("xy")), 0u);
        VkRTCursor at = step(elsewhere, 1);
        EXPECT_EQ(elsewhere.Insert(copy, &at), 0u);
        EXPECT_EQ(plainText(elsewhere), std::string("x") + c.text + "y");
    }
    // A paragraph break alone, in plain text.
    VkRTContainer plain = emptyRoot();
    ASSERT_EQ(plain.Append(VkString("ab\ncd"), true), 0u);
    VkRichText copy;
    ASSERT_EQ(plain.CopyRange(step(plain, 2), step(plain, 3), &copy), 0u);
    EXPECT_EQ(plainText(copy.GetContainer()), "\n");
}

// Characters copied from inside a link or section are copied alone, with runs split by a
// font change inside it or not, and go back into the link; a stretch partway into it, and
// the object itself, bring a copy of the container.
TEST_F(Insertion, ACopyFromInsideALinkOrSectionDoesNotDependOnItsRuns) {
    for (bool section : {false, true}) {
        for (bool split : {false, true}) {
            SCOPED_TRACE(std::string(section ? "section" : "link") + (split ? ", runs split" : ""));
            VkRTContainer root = boxedBeta(emptyRoot(), section);
            if (split) {
                VkFontStyle bold;
                ASSERT_EQ(bold.SetAttributes(VKFONT_BOLD), 0u);
                ASSERT_EQ(root.SetFontStyleRange(step(root, 8), step(root, 10), bold, VKFONT_BOLD), 0u);
            }
            struct Stretch {
                std::uint32_t from, to;
                const char* text;
                int boxes;
            } stretches[] = {{7, 9, "be", 0}, {8, 10, "et", 0}, {8, 11, "eta", 0}, {7, 11, "beta", 0}, {5, 8, " b", 1}};
            for (const Stretch& s : stretches) {
                SCOPED_TRACE(std::to_string(s.from) + ".." + std::to_string(s.to));
                VkRichText copy;
                ASSERT_EQ(root.CopyRange(step(root, s.from), step(root, s.to), &copy), 0u);
                EXPECT_EQ(boxesIn(copy), s.boxes) << rtshape::shape(copy.GetContainer());
                std::string text = plainText(copy.GetContainer());
                text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
                EXPECT_EQ(text, s.text);
                if (s.boxes) continue;
                VkRTContainer into = boxedBeta(emptyRoot(), false);
                VkRTCursor at = step(into, 9);
                EXPECT_EQ(into.Insert(copy, &at), 0u);
                EXPECT_EQ(plainText(into), std::string("alpha be") + s.text + "ta gamma");
            }
            VkRTObject box;
            VkRTCursor cursor;
            ASSERT_EQ(root.GetStartCursor(&cursor), 0u);
            ASSERT_EQ(cursor.GotoFirstOfType(section ? VKRTTYPE_SECTION : VKRTTYPE_HOTSPOT, &box), 0u);
            VkRichText whole;
            ASSERT_EQ(root.CopyRange(box, &whole), 0u);
            EXPECT_EQ(boxesIn(whole), 1);
        }
    }
}
