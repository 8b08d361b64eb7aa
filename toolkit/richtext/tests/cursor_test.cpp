// Cursors: positions at elements and characters, normalised, stepped and compared;
// start and end cursors of containers and runs.

#include <gtest/gtest.h>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"

using namespace rtbytes;

namespace {

// Shares one small tree among the tests. The four child handles let a test name an element
// directly and compare bodies by identity, while the helper turns a run and a character number
// into a cursor. Tests may change the tree, since it is built afresh for each one.
class Cursors : public Layer {
protected:
    // "abc", a paragraph break, "de", a raw record: the root's children in that order.
    void SetUp() override {
        Layer::SetUp();
        root = VkRTContainer(new VkRTContainerBody(0));
        first = VkStylizedText(VkString("abc"));
        ASSERT_EQ(root.AddChild(first), 0u);
        VkNewParagraph paragraph;
        ASSERT_EQ(paragraph.WriteParagraphRecord(), 0u);
        brk = paragraph;
        ASSERT_EQ(root.AddChild(brk), 0u);
        second = VkStylizedText(VkString("de"));
        ASSERT_EQ(root.AddChild(second), 0u);
        VkCompositeData data;
        const Bytes record = wordRecord(0xFF77, {1, 2});
        ASSERT_EQ(data.WriteBytes(std::uint32_t(record.size()), record.data(), 0), 0u);
        raw = data;
        ASSERT_EQ(root.AddChild(raw), 0u);
    }
    void TearDown() override {
        // Child handles are dropped before the root, and all of them before the base class tears
        // down, so no handle of the fixture is left holding a body at that point.
        raw = VkRTObject();
        brk = VkRTObject();
        first = second = VkStylizedText();
        root = VkRTContainer();
        Layer::TearDown();
    }

    // Characters are numbered from 1. The last argument picks the side: 0 stands before the
    // character and 1 after it. So (2, 0) in "abc" is between a and b, the same place as (1, 1).
    VkRTCursor at(VkStylizedText& run, std::uint32_t offset, std::uint32_t after) {
        VkRTCursor c;
        EXPECT_EQ(c.GotoCharacter(run.GetStylizedTextBody(), offset, after), 0u);
        return c;
    }

    VkRTContainer root;
    VkStylizedText first, second;
    VkRTObject brk, raw;
};

TEST_F(Cursors, CharacterPositionsCompareAndNormalise) {
    VkRTCursor before3 = at(first, 3, 0), after3 = at(first, 3, 1), alsoBefore3 = at(first, 3, 0);
    EXPECT_TRUE(before3 < after3);
    EXPECT_FALSE(after3 < before3);
    EXPECT_TRUE(before3 == alsoBefore3);
    EXPECT_TRUE(before3 <= alsoBefore3);
    // After a character and before the next one in the same parent are one position...
    EXPECT_TRUE(at(first, 1, 1) == at(first, 2, 0));
    // ...but not across a paragraph break.
    EXPECT_FALSE(after3 == at(second, 1, 0));
    EXPECT_FALSE(after3.IsAtEnd());
    EXPECT_TRUE(at(first, 1, 0).IsAtStart());
    // Distances are signed and count positions: from before the third character back to before the
    // first is 3 - 1 = 2, and swapping the operands gives -2.
    EXPECT_EQ(at(first, 2, 0) - at(first, 2, 0), 0);
    EXPECT_EQ(at(first, 3, 0) - at(first, 1, 0), 2);
    EXPECT_EQ(at(first, 1, 0) - at(first, 3, 0), -2);
    VkRTCursor moved = at(first, 1, 0) + 2;
    EXPECT_TRUE(moved == at(first, 3, 0));
}

TEST_F(Cursors, SteppingFlipsThenMovesAndStopsAtTheEnds) {
    // For an element that isn't text, the second argument is the side: 0 is before the whole
    // element, 1 after it.
    VkRTCursor c(raw, 0);
    ASSERT_EQ(c.GotoNext(), 0u);  // before a whole element: now after it
    EXPECT_TRUE(c.IsAtEnd());
    VkRTObject current;
    // Nothing stands behind the last element, so there is no current object and the handle is
    // emptied. The previous object is still the raw record.
    EXPECT_EQ(c.GetCurrentObject(&current), VKWARN_NO_MATCH);
    EXPECT_TRUE(current.IsNull());
    ASSERT_EQ(c.GetPreviousObject(&current), 0u);
    EXPECT_EQ(current.GetRTObjectBody(), raw.GetRTObjectBody());

    // Stepping back from the last character of "de" and across the break.
    VkRTCursor walk = at(second, 1, 0);
    // The break is no stop of its own, but it does separate two positions: before the d and after
    // the c. Going back therefore takes one step to reach the end of "abc" and another to get in
    // front of its c.
    ASSERT_EQ(walk.GotoPrevious(), 0u);
    EXPECT_TRUE(walk == at(first, 3, 1));
    ASSERT_EQ(walk.GotoPrevious(), 0u);
    EXPECT_TRUE(walk == at(first, 3, 0));
    ASSERT_EQ(walk.GotoNext(), 0u);
    ASSERT_EQ(walk.GotoNext(), 0u);
    EXPECT_TRUE(walk == at(second, 1, 0));
    // The first step passes the d and the second the e. After the e is the same position as before
    // the raw record, since both have the same parent with no break between them.
    ASSERT_EQ(walk.GotoNext(2), 0u);
    EXPECT_TRUE(walk == VkRTCursor(raw, 0));

    VkRTCursor start = at(first, 1, 0);
    // Stepping back at the very start reports success and leaves the cursor where it is, so a loop
    // that waits for an error status would not end here.
    ASSERT_EQ(start.GotoPrevious(), 0u);
    EXPECT_TRUE(start == at(first, 1, 0));
}

TEST_F(Cursors, LookupsByTypeAndTargetObjects) {
    VkRTCursor c(raw, 0);
    VkRTObject found;
    // A paragraph break's types are looked for as elements.
    ASSERT_EQ(c.GotoFirstOfType(VKRTTYPE_NEW_PARAGRAPH, &found), 0u);
    EXPECT_TRUE(c == at(first, 1, 0));
    ASSERT_EQ(c.GotoNextOfType(VKRTTYPE_COMPOSITE_DATA, &found), 0u);
    EXPECT_EQ(found.GetRTObjectBody(), raw.GetRTObjectBody());
    // The only match is where the cursor already stands. The search starts behind it and doesn't
    // wrap round to the beginning.
    EXPECT_EQ(c.GotoNextOfType(VKRTTYPE_COMPOSITE_DATA, &found), VKWARN_NO_MATCH);
    EXPECT_EQ(c.GotoFirstOfType(VKRTTYPE_TABLE, &found), VKWARN_NO_MATCH);

    // A paragraph break as the target: before the element after it.
    VkRTCursor onBreak;
    ASSERT_EQ(onBreak.GotoObject(brk), 0u);
    EXPECT_TRUE(onBreak == at(second, 1, 0));
    // At the end of a container: after the last element before it.
    VkRTContainer box(new VkRTContainerBody(0));
    VkStylizedText only(VkString("x"));
    ASSERT_EQ(box.AddChild(only), 0u);
    VkNewParagraph tail;
    ASSERT_EQ(tail.WriteParagraphRecord(), 0u);
    ASSERT_EQ(box.AddChild(tail), 0u);
    VkRTCursor atTail;
    // Nothing follows this break in its container, so the cursor falls back to the end of "x",
    // which is also the end of the container.
    ASSERT_EQ(atTail.GotoObject(tail), 0u);
    ASSERT_EQ(atTail.GetPreviousObject(&found), 0u);
    EXPECT_EQ(found.GetRTObjectBody(), only.GetRTObjectBody());
    EXPECT_TRUE(atTail.IsAtEnd());

    std::uint32_t font = 0;
    ASSERT_EQ(first.SetFontID(0x0B000203u), 0u);
    // A raw record has no font of its own, so the lookup goes back to the nearest run in front of
    // the cursor. Changing the font of "abc" makes the two runs distinguishable.
    ASSERT_EQ(VkRTCursor(raw, 0).GetFontID(&font), 0u);
    EXPECT_EQ(font, 0x0A000001u);  // "de" is nearer and plain
    ASSERT_EQ(at(first, 2, 0).GetFontID(&font), 0u);
    EXPECT_EQ(font, 0x0B000203u);
}

TEST_F(Cursors, StartAndEndCursorsOfContainersAndRuns) {
    VkRTCursor start, end;
    ASSERT_EQ(root.GetStartCursor(&start), 0u);
    EXPECT_TRUE(start == at(first, 1, 0));
    ASSERT_EQ(root.GetEndCursor(&end), 0u);
    EXPECT_TRUE(end == VkRTCursor(raw, 1));
    // Counting from 0 before the a: b is 1, c is 2, after the c is 3, d is 4, e is 5, before the
    // record is 6 and after it is 7. The break adds the one extra position between 3 and 4.
    EXPECT_EQ(end - start, 7);

    VkRTContainer textOnly(new VkRTContainerBody(0));
    VkStylizedText run(VkString("xyz"));
    ASSERT_EQ(textOnly.AddChild(run), 0u);
    ASSERT_EQ(textOnly.GetEndCursor(&end), 0u);
    // The end cursor's offset is one past the last character: 3 + 1 = 4.
    EXPECT_EQ(end.GetOffset(), 4u);

    // Without any element: a warning that is not thrown, and an empty cursor.
    VkRTContainer empty(new VkRTContainerBody(0));
    VkThrowModeScope throwing(true);
    EXPECT_EQ(empty.GetStartCursor(&start), VKWARN_NO_MATCH);
    EXPECT_TRUE(start.IsNull());
    EXPECT_EQ(empty.GetEndCursor(&end), VKWARN_NO_MATCH);
}

TEST_F(Cursors, TextGoesInAtACursorAndComesOutBetweenTwo) {
    VkStylizedTextBody* body = first.GetStylizedTextBody();
    VkRTCursor c;
    ASSERT_EQ(body->GetEndCursor(&c), 0u);
    // The cursor is carried along with the insertion: two characters behind the third leave it
    // after the fifth, ready for more text.
    ASSERT_EQ(body->Insert(VkString("XY"), c, false), 0u);
    VkString text;
    ASSERT_EQ(first.GetText(&text), 0u);
    EXPECT_STREQ(text.GetTextPtr(), "abcXY");
    EXPECT_TRUE(c == at(first, 5, 1));
    // Inserting one character in front of the b moves it from 2 to 3, and the cursor's offset has
    // to move with it.
    VkRTCursor middle = at(first, 2, 0);
    ASSERT_EQ(body->Insert(VkString("-"), middle, false), 0u);
    ASSERT_EQ(first.GetText(&text), 0u);
    EXPECT_STREQ(text.GetTextPtr(), "a-bcXY");
    EXPECT_TRUE(middle == at(first, 3, 0));  // still before the b
    // The range ends before its second cursor, so it covers characters 2 to 4 of "a-bcXY".
    // Reversed cursors are refused, not swapped.
    ASSERT_EQ(body->GetTextInRange(at(first, 2, 0), at(first, 5, 0), &text), 0u);
    EXPECT_STREQ(text.GetTextPtr(), "-bc");
    EXPECT_EQ(body->GetTextInRange(at(first, 5, 0), at(first, 2, 0), &text), VKERR_INVALID_PARAMETER);
    // A run accepts only cursors that stand in it: this one is valid but belongs to the other run.
    VkRTCursor elsewhere = at(second, 1, 0);
    EXPECT_EQ(body->Insert(VkString("z"), elsewhere, false), VKERR_CURSOR_INVALID);
}

TEST_F(Cursors, ACursorWhoseElementIsGoneIsInvalid) {
    VkRTCursor c(raw, 0);
    // The cursor was made before the deletion and isn't told of it by the test. Validity has to be
    // found out when the cursor is next used.
    ASSERT_EQ(raw.GetRTObjectBody()->Delete(), 0u);
    EXPECT_FALSE(c.IsValid());
    EXPECT_EQ(thrownBy([&] { c.GotoNext(); }), VKERR_CURSOR_INVALID);
    // Constructing a cursor on a break is refused, whereas GotoObject accepts the same kind of
    // target and settles on a neighbouring element.
    EXPECT_EQ(thrownBy([&] { VkRTCursor(brk, 0); }), 0xC0000023u);
}

}  // namespace
