// Deleting objects, counts and ranges of rich text, and searching its text.

#include <gtest/gtest.h>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/richtext/tests/rtshape.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vksection.h"
#include "toolkit/richtext/vktable.h"
#include "toolkit/richtext/vkhotspot.h"

using rtshape::shape;

using rtshape::at;
using rtshape::child;

namespace {

// Gives each test rich text built from a plain string. Throwing is switched off so that refusals
// come back as statuses to compare. The expected trees are written in a short form: D and R with a
// number are a paragraph definition and a reference to it, quotes hold a run, a bar is a paragraph
// break, and brackets enclose a nested container.
class Deletion : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        VkSetThrowMode(false);
    }
    // Each call makes a new rich text item and keeps it in the fixture for the rest of the test,
    // while the caller works on its container. Each newline in the text becomes a paragraph break
    // followed by a reference to the same definition.
    VkRTContainer root(const char* text) {
        items_.emplace_back(new VkRichTextBody());
        VkRTContainer r = items_.back().GetContainer();
        EXPECT_EQ(r.Append(VkString(text), true), 0u);
        return r;
    }
    std::vector<VkRichText> items_;
    VkString text_;
};

TEST_F(Deletion, AParagraphThatLosesItsTextKeepsAnEmptyRun) {
    VkRTContainer r = root("ab\ncd\nef");
    // Child indexes count every record, not just runs: D1, R1, 'ab', the break and R1 take 0 to 4,
    // so 'cd' is 5.
    VkRTObject cd = child(r, 5);
    // From before the c to after the d: the whole text of the paragraph, but neither of the breaks
    // around it.
    VkRTCursor start = at(cd, 1), end = at(cd, 2, 1);
    ASSERT_EQ(r.Delete(&start, &end), 0u);
    EXPECT_EQ(shape(r), "D1 R1 'ab' | R1 '' | R1 'ef'");
    // Both cursors are passed by pointer because the deletion moves them: afterwards they share
    // one position. The old run is not reused for the empty one, so its handle is null or invalid.
    EXPECT_TRUE(start == end);
    EXPECT_TRUE(cd.IsNull() || !cd.IsValid());
}

TEST_F(Deletion, TheDefinitionsLaterParagraphsUseSurviveTheirParagraph) {
    VkRTContainer r = root("ab\ncd\nef");
    VkParagraphStyle centred;
    ASSERT_EQ(centred.SetAlignment(2), 0u);
    ASSERT_EQ(r.SetParagraphStyle(at(child(r, 5), 1), centred), 0u);
    // The index is 9, not 8, because the first style change put D2 in front of 'cd' and moved
    // everything behind it by one. The equal style then reuses D2 instead of adding a third
    // definition.
    ASSERT_EQ(r.SetParagraphStyle(at(child(r, 9), 1), centred), 0u);
    ASSERT_EQ(shape(r), "D1 R1 'ab' | D2 R2 'cd' | R2 'ef'");
    // Starts after the b and ends after the d, so one break and all of 'cd' go. D2 stood in that
    // paragraph, but 'ef' still refers to it. If it went too, R2 would name nothing and the
    // centring would be lost.
    VkRTCursor start = at(child(r, 2), 2, 1), end = at(child(r, 6), 2, 1);
    ASSERT_EQ(r.Delete(&start, &end), 0u);
    EXPECT_EQ(shape(r), "D1 R1 'ab' | D2 R2 'ef'");
    VkParagraphStyle got;
    // Asks for the style through the surviving run, which shows that the reference still resolves
    // and not merely that the records are present.
    ASSERT_EQ(r.GetParagraphStyle(at(child(r, 6), 1), &got), 0u);
    std::uint16_t alignment = 0;
    ASSERT_EQ(got.GetAlignment(&alignment), 0u);
    EXPECT_EQ(alignment, 2u);
}

TEST_F(Deletion, EmptiedContainersGoButTheRootStays) {
    VkRTContainer r = root("a");
    // The raw pointer is kept to inspect the section after it has left the tree. The holder handle
    // still refers to the body, so the pointer can be read at that time.
    auto* section = new VkRTContainerBody(0);
    section->SetType(VKRTTYPE_SECTION);
    VkRTContainer holder(section);
    VkStylizedText x(VkString("x"));
    ASSERT_EQ(holder.AddChild(x), 0u);
    ASSERT_EQ(r.GetRTContainerBody()->InsertObject(holder, true, false, false, nullptr, nullptr), 0u);
    ASSERT_EQ(r.Append(VkString("b")), 0u);
    ASSERT_EQ(shape(r), "D1 R1 'a' ['x'] 'b'");
    // A second handle to the run is passed, since the deletion empties the handle it is given.
    // Removing the only child also removes the section around it.
    VkRTObject gone = x;
    ASSERT_EQ(r.Delete(&gone), 0u);
    EXPECT_TRUE(gone.IsNull());
    EXPECT_EQ(shape(r), "D1 R1 'a' 'b'");
    EXPECT_TRUE(section->IsClosed());

    // Everything deleted: a paragraph of a new id with an empty run, cursors at its end.
    VkRTCursor start, end;
    ASSERT_EQ(r.GetStartCursor(&start), 0u);
    ASSERT_EQ(r.GetEndCursor(&end), 0u);
    ASSERT_EQ(r.Delete(&start, &end), 0u);
    EXPECT_EQ(shape(r), "R2 ''");
    // Compares with a freshly fetched end cursor because the two passed in had to be moved onto a
    // run that did not exist when they were made.
    VkRTCursor last;
    ASSERT_EQ(r.GetEndCursor(&last), 0u);
    EXPECT_TRUE(start == last && end == last);
}

// A stretch from the first character of the text, a paragraph or a section is deleted as
// one from any other character: the paragraph records in front of it stay.
TEST_F(Deletion, AStretchFromAFirstCharacterIsDeletedAndTheRecordsBeforeItStay) {
    // The three ways to obtain the start: a cursor on a character, the root's start cursor, and
    // the start cursor of a section made just for that row. They should all behave alike.
    enum From { kFirst, kStartCursor, kSectionStart };
    struct Case {
        const char* name;
        From from;
        int run;              // child index of the run the stretch starts in
        // Rows with a count check the arithmetic: 3 from the start of "alpha beta" takes "alp" and
        // leaves 'ha beta', and 6 also takes the space and leaves 'beta'.
        std::uint32_t count;  // 0: range form to the 5th character, else the count form
        const char* after;
    } cases[] = {
        {"range from the first character", kFirst, 2, 0, "D1 R1 ' beta' | R1 'gamma'"},
        {"range from the start cursor", kStartCursor, 2, 0, "D1 R1 ' beta' | R1 'gamma'"},
        {"count from the first character", kFirst, 2, 3, "D1 R1 'ha beta' | R1 'gamma'"},
        {"count from the start cursor", kStartCursor, 2, 6, "D1 R1 'beta' | R1 'gamma'"},
        {"range from a later paragraph's first character", kFirst, 5, 0, "D1 R1 'alpha beta' | R1 ''"},
        {"count from a section's start cursor", kSectionStart, 5, 2,
         "D1 R1 'alpha beta' | R1 D2 R2 '' [| R1 'mma'] ''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkRTContainer r = root("alpha beta\ngamma");
        VkRTObject run = child(r, c.run);
        // The default start, before the first character of the run. The two cursor variants
        // replace it below.
        VkRTCursor start = at(run, 1);
        if (c.from == kStartCursor) {
            ASSERT_EQ(r.GetStartCursor(&start), 0u);
        }
        if (c.from == kSectionStart) {
            VkRTObject section;
            // Wraps all five characters of "gamma". The section opens with a break of its own, so
            // its start cursor has to pass over that break and the reference to reach the g, and
            // both are still there after the deletion.
            ASSERT_EQ(r.GetRTContainerBody()->CreateSection(VkString("S"), at(run, 1), at(run, 5, 1), &section, false),
                      0u);
            ASSERT_EQ(VkRTContainer(section).GetStartCursor(&start), 0u);
        }
        // The run handle still names "gamma" after the section has been put around it, so this
        // cursor can be made in every case, even though the count form doesn't use it.
        VkRTCursor end = at(run, 5, 1);
        // The count form takes its cursor by value, so the caller's stays put, while the range
        // form takes pointers and updates both.
        EXPECT_EQ(c.count ? r.Delete(start, c.count) : r.Delete(&start, &end), 0u);
        EXPECT_EQ(shape(r), c.after);
    }
}

// A stretch takes a section from its start or to its end, or stays inside it; one that
// ends or begins partway into a section is refused and changes nothing, its runs unsplit.
TEST_F(Deletion, AStretchIntoOrOutOfASectionIsRefusedUnlessItTakesTheSectionWhole) {
    // The places a stretch can start or end: inside "middle", inside the section's text, at either
    // edge of the section, and inside "last".
    enum Bound { kMid, kInSection, kSectionStart, kSectionEnd, kLast };
    struct Case {
        const char* name;
        Bound from, to;
        VKSTATUS status;
        const char* after;  // "" for unchanged
    } cases[] = {
        {"into a section", kMid, kInSection, 0xC00000BFu, ""},
        {"out of a section", kInSection, kLast, 0xC00000BFu, ""},
        {"to the end of a section", kMid, kSectionEnd, 0, "D1 R1 'first' | R1 'mid' '' | R1 'last'"},
        // The section's start is its first text: it keeps its paragraph with an empty run.
        {"from the start of a section", kSectionStart, kLast, 0,
         "D1 R1 'first' | R1 'middle' | R1 D2 R2 '' [| R1 ''] 'st'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkRTContainer r = root("first\nmiddle\nsec body\nlast");
        // Both runs are fetched before the section is created, when 'middle' is child 5 and 'sec
        // body' is child 8.
        VkRTObject words = child(r, 8), middle = child(r, 5);
        ASSERT_EQ(shape(words), "'sec body'");
        VkRTObject section;
        ASSERT_EQ(r.GetRTContainerBody()->CreateSection(VkString("S"), at(words, 1), at(words, 8, 1), &section, false),
                  0u);
        // Kept to compare with after a refusal. Had the deletion split a run before checking the
        // other end, the text would read the same but the shape would show two runs.
        const std::string before = shape(r);
        ASSERT_EQ(before, "D1 R1 'first' | R1 'middle' | R1 D2 R2 '' [| R1 'sec body'] '' | R1 'last'");
        // In the new tree a section counts as one child whatever it holds: D2, R2 and an empty run
        // are 8 to 10, the section is 11, its trailing empty run 12, then the break and R1, and
        // 'last' is 15.
        VkRTObject last = child(r, 15);
        // Cursors are made anew for each row. Before the fourth letter of "middle" leaves 'mid',
        // and before the third of "last" leaves 'st', which is how those pieces come about in the
        // expected shapes.
        auto cursor = [&](Bound b) {
            VkRTCursor out;
            switch (b) {
                case kMid: return at(middle, 4);
                case kInSection: return at(words, 5);
                case kSectionStart: EXPECT_EQ(VkRTContainer(section).GetStartCursor(&out), 0u); return out;
                case kSectionEnd: EXPECT_EQ(VkRTContainer(section).GetEndCursor(&out), 0u); return out;
                case kLast: return at(last, 3);
            }
            return out;
        };
        VkRTCursor start = cursor(c.from), end = cursor(c.to);
        EXPECT_EQ(r.Delete(&start, &end), c.status);
        // An empty expectation stands for the shape recorded before the call, so the long string
        // isn't repeated for each refused row.
        EXPECT_EQ(shape(r), *c.after ? std::string(c.after) : before);
    }
}

// The wrappers under test. The first two make hotspots and the last a section, which follow
// different nesting rules.
enum class WrapKind { kURL, kAction, kSection };

// Puts the chosen wrapper around a stretch and hands back the status unchecked, so the same helper
// serves rows that expect success and rows that expect a refusal. No output object is asked for:
// callers look the wrapper up by type afterwards.
VKSTATUS wrapStretch(const VkRTContainer& root, WrapKind kind, const VkRTCursor& from, const VkRTCursor& to) {
    VkRTContainerBody* body = root.GetRTContainerBody();
    switch (kind) {
        case WrapKind::kURL: return body->CreateURLLink(VkString("http://x.test"), from, to, nullptr);
        case WrapKind::kAction: return body->CreateActionHotspot(VkFormula(VkString("1")), from, to, nullptr);
        case WrapKind::kSection: return body->CreateSection(VkString("S"), from, to, nullptr, false);
    }
    return 0;
}

// The handle passed in must be a container. The search returns the first match and records a
// failure if there is none, which doesn't stop the calling test.
VkRTObject firstChildOf(const VkRTObject& tree, std::uint32_t type) {
    VkRTObject found;
    EXPECT_EQ(VkRTContainerBodyOf(tree.GetRTObjectBody())->GetFirstChildOfType(type, &found), 0u);
    return found;
}

// In "alpha beta gamma" characters 7 to 10 are "beta". Wrapping them splits the run in three:
// 'alpha ' at child 2, the hotspot at 3 and ' gamma' at 4, with 'beta' inside the hotspot.
TEST_F(Deletion, AStretchIntoOrOutOfAHotspotIsRefusedUnlessItTakesTheHotspotWhole) {
    for (WrapKind kind : {WrapKind::kURL, WrapKind::kAction}) {
        SCOPED_TRACE(int(kind));
        enum Form { kRange, kCount };
        struct Case {
            const char* name;
            int from, to;  // 0 'alpha', 1 'beta', 2 'gamma': the run and a character in it
            std::uint32_t fromAt, toAt;
            Form form;
            VKSTATUS status;
        } cases[] = {
            {"into", 0, 1, 3, 3, kRange, 0xC00000BFu},   {"into by count", 0, 1, 3, 3, kCount, 0xC00000BFu},
            {"out of", 1, 2, 2, 3, kRange, 0xC00000BFu}, {"out of by count", 1, 2, 2, 3, kCount, 0xC00000BFu},
            {"inside", 1, 1, 2, 3, kRange, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            VkRTContainer r = root("alpha beta gamma");
            VkRTObject run = child(r, 2);
            ASSERT_EQ(wrapStretch(r, kind, at(run, 7), at(run, 10, 1)), 0u);
            VkRTObject hotspot = firstChildOf(r, VKRTTYPE_HOTSPOT);
            VkRTObject runs[] = {child(r, 2), firstChildOf(hotspot, VKRTTYPE_STYLIZED_TEXT), child(r, 4)};
            VkString text;
            ASSERT_EQ(runs[1].GetText(&text), 0u);
            ASSERT_STREQ(text.GetTextPtr(), "beta") << shape(r);
            const std::string before = shape(r);
            VkRTCursor start = at(runs[c.from], c.fromAt), end = at(runs[c.to], c.toAt);
            // The count comes from the cursor distance, so both forms describe exactly the same
            // stretch. It has to be taken before the deletion, since the range form moves the
            // cursors.
            const std::uint32_t count = std::uint32_t(end - start);
            EXPECT_EQ(c.form == kCount ? r.Delete(start, count) : r.Delete(&start, &end), c.status);
            // The one permitted row goes from before the second character to before the third, so
            // only the e is removed and the hotspot is left with two runs, 'b' and 'ta'.
            if (c.status) EXPECT_EQ(shape(r), before);
            else EXPECT_EQ(shape(hotspot), "'b' 'ta'") << shape(r);
        }
        // Over the whole hotspot: it goes.
        VkRTContainer r = root("alpha beta gamma");
        VkRTObject run = child(r, 2);
        ASSERT_EQ(wrapStretch(r, kind, at(run, 7), at(run, 10, 1)), 0u);
        // Starts before the p and ends before the first a of " gamma", whose leading space counts
        // as character 1. That leaves "al" and "amma", with the hotspot gone from between them.
        VkRTCursor start = at(child(r, 2), 3), end = at(child(r, 4), 3);
        EXPECT_EQ(r.Delete(&start, &end), 0u);
        ASSERT_EQ(r.GetRTContainerBody()->GetText(&text_), 0u);
        EXPECT_STREQ(text_.GetTextPtr(), "alamma") << shape(r);
    }
}

// A hotspot that ended the text leaves its paragraph a run, for text appended after it.
TEST_F(Deletion, AHotspotDeletedFromTheEndOfItsParagraphLeavesItARun) {
    VkRTContainer r = root("a be");
    VkRTObject run = child(r, 2);
    ASSERT_EQ(wrapStretch(r, WrapKind::kURL, at(run, 1), at(run, 4, 1)), 0u);
    // Wrapping leaves empty runs beside the hotspot. They are removed so that the hotspot really
    // is the last thing in the paragraph. Otherwise a leftover run would satisfy the check on its
    // own.
    for (VkRTObject x = child(r, 0); !x.IsNull();) {
        VkRTObject next;
        // The next sibling is fetched before the current one may be removed, because a removed
        // object has no place in the list to continue from.
        if (x.GetNextSibling(&next) != 0) next = VkRTObject();
        if (x.IsType(VKRTTYPE_STYLIZED_TEXT) && VkStylizedText(x).GetCharacterCount() == 0) {
            ASSERT_EQ(x.RemoveFromContainer(), 0u);
        }
        x = next;
    }
    ASSERT_EQ(shape(r), "D1 R1 ['a be']");
    VkRTObject hotspot = firstChildOf(r, VKRTTYPE_HOTSPOT);
    EXPECT_EQ(r.Delete(&hotspot), 0u);
    EXPECT_EQ(shape(r), "D1 R1 ''");
    // The appended text fills the empty run: the result is a single run, still under R1, with no
    // second one beside it.
    EXPECT_EQ(r.Append(VkString("qky")), 0u);
    EXPECT_EQ(shape(r), "D1 R1 'qky'");
}

// A hotspot that holds the definition a later paragraph uses and a reference to it (as
// one that had a copy of a paragraph's text put in): deleted as an object, it goes with
// its text, and its records stay where they stood for the text after them.
TEST_F(Deletion, AHotspotHoldingADefinitionLaterTextUsesGoesWhenDeleted) {
    VkRTContainer r = root("alpha beta\ngamma");
    VkParagraphStyle centred;
    ASSERT_EQ(centred.SetAlignment(2), 0u);
    ASSERT_EQ(r.SetParagraphStyle(at(child(r, 5), 1), centred), 0u);
    ASSERT_EQ(shape(r), "D1 R1 'alpha beta' | D2 R2 'gamma'");
    VkRTObject run = child(r, 2);
    ASSERT_EQ(wrapStretch(r, WrapKind::kURL, at(run, 7), at(run, 10, 1)), 0u);
    ASSERT_EQ(shape(r), "D1 R1 'alpha ' ['beta'] '' | D2 R2 'gamma'");
    // Child 6 is D2, the definition itself, and child 7 is R2, the reference to it. The definition
    // will be moved, but the reference is copied so that 'gamma' keeps its own.
    VkRTObject hotspot = firstChildOf(r, VKRTTYPE_HOTSPOT), definition = child(r, 6), reference;
    ASSERT_EQ(reference.CopyFrom(child(r, 7)), 0u);
    VkRTObject inner = firstChildOf(hotspot, VKRTTYPE_STYLIZED_TEXT);
    // A definition must leave the root before it can go into the hotspot, as an object sits in one
    // container at a time.
    ASSERT_EQ(definition.RemoveFromContainer(), 0u);
    // Both insertions are made directly in front of the same run, so the first one ends up
    // furthest from it: D2, then R2, then 'beta'.
    ASSERT_EQ(inner.InsertBefore(definition), 0u);
    ASSERT_EQ(inner.InsertBefore(reference), 0u);
    ASSERT_EQ(shape(r), "D1 R1 'alpha ' [D2 R2 'beta'] '' | R2 'gamma'");
    EXPECT_EQ(r.Delete(&hotspot), 0u);
    EXPECT_TRUE(hotspot.IsNull());
    VkRTObject none;
    EXPECT_EQ(r.GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_HOTSPOT, &none), VKWARN_NO_MATCH) << shape(r);
    // D2 and R2 now stand in the root where the hotspot was, in the same order. The definition
    // thus still comes before the later R2, and an empty run carries the paragraph they describe.
    EXPECT_EQ(shape(r), "D1 R1 'alpha ' D2 R2 '' | R2 'gamma'");
    VkParagraphStyle got;
    std::uint16_t alignment = 0;
    VkRTObject last;
    // Reads the alignment back from 'gamma', the last run. Its reference was not touched, so a
    // value of 2 shows that the definition was kept whole when it moved out of the hotspot.
    ASSERT_EQ(r.GetRTContainerBody()->GetLastChildOfType(VKRTTYPE_STYLIZED_TEXT, &last), 0u);
    ASSERT_EQ(r.GetParagraphStyle(at(last, 1), &got), 0u);
    ASSERT_EQ(got.GetAlignment(&alignment), 0u);
    EXPECT_EQ(alignment, 2u);
}

// No hotspot holds a section or another hotspot, not even part of one, and no section
// goes inside a hotspot: refused, with nothing changed.
TEST_F(Deletion, WrappingAStretchThatCrossesASectionOrHotspotIsRefused) {
    // The status depends on which rule is broken. A stretch that would put any part of a section
    // or a hotspot inside a hotspot gives 0xC00000C0, and so does a section placed wholly inside a
    // link. A section whose stretch cuts into a link from outside gives 0xC00000BF.
    struct Case {
        const char* name;
        WrapKind outer, inner;
        int from, to;  // -1 before the inner wrapper, 0 in it, 1 after it
        VKSTATUS status;
    } cases[] = {
        {"a link into a section", WrapKind::kSection, WrapKind::kURL, -1, 0, 0xC00000C0u},
        {"a link out of a section", WrapKind::kSection, WrapKind::kURL, 0, 1, 0xC00000C0u},
        {"a link into a link", WrapKind::kURL, WrapKind::kURL, -1, 0, 0xC00000C0u},
        {"an action hotspot out of a link", WrapKind::kURL, WrapKind::kAction, 0, 1, 0xC00000C0u},
        {"a section into a link", WrapKind::kURL, WrapKind::kSection, -1, 0, 0xC00000BFu},
        {"a section inside a link", WrapKind::kURL, WrapKind::kSection, 0, 0, 0xC00000C0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkRTContainer r = root("alpha\nbeta\ngamma");
        VkRTObject middle = child(r, 5);
        ASSERT_EQ(shape(middle), "'beta'");
        // The first wrapper takes the whole of "beta" and has to succeed. The second attempt is
        // the one being tested.
        ASSERT_EQ(wrapStretch(r, c.outer, at(middle, 1), at(middle, 4, 1)), 0u);
        VkRTObject box = firstChildOf(r, c.outer == WrapKind::kSection ? VKRTTYPE_SECTION : VKRTTYPE_HOTSPOT);
        VkRTObject inner = firstChildOf(box, VKRTTYPE_STYLIZED_TEXT);
        VkRTObject first = child(r, 2), last;
        ASSERT_EQ(r.GetRTContainerBody()->GetLastChildOfType(VKRTTYPE_STYLIZED_TEXT, &last), 0u);
        // Inside the wrapper the start is before the second character and the end before the
        // third, so the row with both ends inside still has a stretch one character long. Outside
        // it, any character within the neighbouring run will do.
        auto cursor = [&](int where, bool end) {
            if (where == 0) return at(inner, end ? 3u : 2u);
            return where < 0 ? at(first, 3) : at(last, 3);
        };
        const std::string before = shape(r);
        EXPECT_EQ(wrapStretch(r, c.inner, cursor(c.from, false), cursor(c.to, true)), c.status);
        EXPECT_EQ(shape(r), before);
    }
}

// A table in a cell of a 2x2 table: a stretch from the nested table's start to text after
// the outer table takes part of the outer table, and is refused with nothing changed;
// one over the whole outer table goes.
TEST_F(Deletion, AStretchFromANestedTablePastTheTableAroundItIsRefused) {
    // Runs with the nested table in the first cell and then in the last. Cell n is at row n / 2
    // and column n % 2, so 3 is row 1, column 1.
    for (std::uint32_t holder : {0u, 3u}) {
        SCOPED_TRACE(holder);
        VkRTContainer r = root("before");
        VkRTObject made;
        ASSERT_EQ(r.GetRTContainerBody()->CreateTable(2, 2, nullptr, &made), 0u);
        VkTable outer(made);
        ASSERT_EQ(r.Append(VkString("after"), false), 0u);
        for (std::uint32_t n = 0; n < 4; ++n) {
            VkTableCell cell;
            ASSERT_EQ(outer.GetCell(n / 2, n % 2, &cell), 0u);
            // The cells hold "c0" to "c3", so every one has text and a damaged table would show up
            // in the compared shape.
            ASSERT_EQ(cell.Append(VkString(("c" + std::to_string(n)).c_str())), 0u);
        }
        VkTableCell cell;
        ASSERT_EQ(outer.GetCell(holder / 2, holder % 2, &cell), 0u);
        VkRTCursor inCell;
        // The nested table is created at the end of the cell's own text, so the cell holds both
        // and stays in place when the nested table is deleted.
        ASSERT_EQ(cell.GetEndCursor(&inCell), 0u);
        VkRTObject nestedMade;
        ASSERT_EQ(cell.GetRTContainerBody()->CreateTable(1, 1, &inCell, &nestedMade), 0u);
        VkTable nested(nestedMade);
        VkTableCell inner;
        ASSERT_EQ(nested.GetCell(0, 0, &inner), 0u);
        ASSERT_EQ(inner.Append(VkString("deep")), 0u);
        const std::string before = shape(r);
        VkRTCursor start, end;
        // This start is the edge of the nested table but lies partway into the outer one. Checking
        // just the innermost container would wrongly accept the stretch.
        ASSERT_EQ(VkRTContainer(nested).GetStartCursor(&start), 0u);
        VkRTObject last;
        ASSERT_EQ(r.GetRTContainerBody()->GetLastChildOfType(VKRTTYPE_STYLIZED_TEXT, &last), 0u);
        end = at(last, 3);
        EXPECT_EQ(r.Delete(&start, &end), 0xC00000BFu);
        EXPECT_EQ(shape(r), before);
        // Besides the equal shape, the table has to answer through its own interface: two rows,
        // with all four cells still reachable.
        EXPECT_EQ(outer.GetRowCount(), 2u);
        for (std::uint32_t n = 0; n < 4; ++n) EXPECT_EQ(outer.GetCell(n / 2, n % 2, &cell), 0u) << n;
        // The nested table alone goes.
        EXPECT_EQ(r.Delete(&nestedMade), 0u);
        ASSERT_EQ(r.GetRTContainerBody()->GetText(&text_), 0u);
        EXPECT_EQ(std::string(text_.GetTextPtr()).find("deep"), std::string::npos) << shape(r);
    }
}

// From the second character of "abc" two characters remain, so a count of 5 is refused as out of
// range, not cut down to 2. A count of zero and two equal cursors both describe an empty stretch
// and give the same status.
TEST_F(Deletion, CountsAndEmptyStretchesAreRefusedWithoutRemovingAnything) {
    VkRTContainer r = root("abc");
    VkRTObject run = child(r, 2);
    EXPECT_EQ(r.Delete(at(run, 2), 5u), VKERR_OUT_OF_RANGE);
    EXPECT_EQ(r.Delete(at(run, 2), 0u), 0xC00000BFu);
    VkRTCursor same = at(run, 2), again = at(run, 2);
    EXPECT_EQ(r.Delete(&same, &again), 0xC00000BFu);
    EXPECT_EQ(shape(r), "D1 R1 'abc'");
    // Removing the b from the middle leaves two runs, which are not joined again.
    ASSERT_EQ(r.Delete(at(run, 2), 1u), 0u);
    EXPECT_EQ(shape(r), "D1 R1 'a' 'c'");
    // This object has no parent, so it can't be deleted through a container that doesn't hold it.
    VkRTObject outside(new VkRTElementBody(0));
    EXPECT_EQ(r.Delete(&outside), 0xC00000C5u);
}

// Builds a bare container of runs, without paragraph records, so positions depend on the text
// alone. Throwing is off because a search without a match is one of the results being compared.
class Search : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        VkSetThrowMode(false);
        root_ = VkRTContainer(new VkRTContainerBody(0));
    }
    void TearDown() override {
        root_ = VkRTContainer();
        Layer::TearDown();
    }
    // Adds a run at the end and returns its handle, which tests compare by body to tell runs with
    // similar text apart.
    VkRTObject add(const char* text) {
        VkStylizedText run{VkString(text)};
        EXPECT_EQ(root_.AddChild(run), 0u);
        return run;
    }
    VkRTContainerBody* body() { return root_.GetRTContainerBody(); }
    VkRTContainer root_;
};

// Option 0x1 keeps case and 0x2 keeps accents. Searching for "é", no option matches the E of
// "CAFE". With 0x1 the capitals drop out and "café" is left, with 0x2 "CAFÉ" comes first, and with
// both only "café" fits.
TEST_F(Search, CaseAndAccentsFoldUnlessTheOptionsKeepThem) {
    VkRTObject upper = add("CAFE"), capital = add("CAFÉ"), small = add("café");
    struct Case {
        std::uint32_t options;
        VkRTObject run;
    } cases[] = {{0, upper}, {0x1, small}, {0x2, capital}, {0x3, small}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        VkRTObject run;
        std::uint32_t position = 0;
        ASSERT_EQ(body()->FindFirstText(VkString("é"), c.options, &run, &position), 0u);
        EXPECT_EQ(run.GetRTObjectBody(), c.run.GetRTObjectBody());
        // Positions count characters from 1, not bytes, so an accented letter takes up one place
        // like any other.
        EXPECT_EQ(position, 4u);
    }
    // Onwards from a match, and back from the end.
    VkRTObject run = upper;
    // The run and position are input as well as output. "CAFE" also contains the folded text, at
    // 3, but that lies before position 4, so the search moves on to the next run.
    std::uint32_t position = 4;
    ASSERT_EQ(body()->FindNextText(VkString("fé"), 0, &run, &position), 0u);
    EXPECT_EQ(run.GetRTObjectBody(), capital.GetRTObjectBody());
    EXPECT_EQ(position, 3u);
    ASSERT_EQ(body()->FindLastText(VkString("CA"), 0, &run, &position), 0u);
    EXPECT_EQ(run.GetRTObjectBody(), small.GetRTObjectBody());
    EXPECT_EQ(position, 1u);
    // Continues from the match the last call left in the same variables, "café" at 1, and goes
    // back to the run before it.
    ASSERT_EQ(body()->FindPreviousText(VkString("ca"), 0, &run, &position), 0u);
    EXPECT_EQ(run.GetRTObjectBody(), capital.GetRTObjectBody());
}

TEST_F(Search, TextsSpanRunsAndMultiByteCharactersCountOnce) {
    // In the first run the positions are ñ 1, a 2, n 3, d 4, ú 5, space 6, a 7. In the second the
    // ñ is at 4. A byte count would give larger numbers after the first accented letter.
    VkRTObject first = add("ñandú a"), second = add("bc ñu");
    VkRTObject run;
    std::uint32_t position = 0;
    // A text from the last character of one run into the next names the first run.
    ASSERT_EQ(body()->FindFirstText(VkString("ab"), 0x3, &run, &position), 0u);
    EXPECT_EQ(run.GetRTObjectBody(), first.GetRTObjectBody());
    EXPECT_EQ(position, 7u);
    ASSERT_EQ(body()->FindFirstText(VkString("ú ab"), 0x3, &run, &position), 0u);
    EXPECT_EQ(position, 5u);
    // Searching backwards gives the same answer as forwards for a text across two runs: the run
    // and position where it starts, not where it ends.
    ASSERT_EQ(body()->FindLastText(VkString("ú ab"), 0x3, &run, &position), 0u);
    EXPECT_EQ(run.GetRTObjectBody(), first.GetRTObjectBody());
    EXPECT_EQ(position, 5u);
    ASSERT_EQ(body()->FindFirstText(VkString("ñu"), 0x3, &run, &position), 0u);
    EXPECT_EQ(run.GetRTObjectBody(), second.GetRTObjectBody());
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(body()->FindFirstText(VkString("xyz"), 0, &run, &position), VKWARN_NO_MATCH);

    VkString text;
    // The three calls form a chain on the same run and position: the last a is at 7, the one
    // before it at 2, and the next one from there is 7 again.
    ASSERT_EQ(body()->FindLastCharacter(VkString("a"), 0x3, &run, &text, &position), 0u);
    EXPECT_EQ(run.GetRTObjectBody(), first.GetRTObjectBody());
    EXPECT_EQ(position, 7u);
    ASSERT_EQ(body()->FindPreviousCharacter(VkString("a"), 0x3, &run, &text, &position), 0u);
    EXPECT_EQ(position, 2u);
    ASSERT_EQ(body()->FindNextCharacter(VkString("a"), 0x3, &run, &text, &position), 0u);
    EXPECT_EQ(position, 7u);
    run = first;
    position = 1;
    // The starting position itself doesn't count as a match: the ñ at 1 is skipped and nothing
    // comes before it.
    EXPECT_EQ(body()->FindPreviousCharacter(VkString("ñ"), 0x3, &run, &text, &position), VKWARN_NO_MATCH);
}

TEST_F(Search, AContainerWithoutRunsFindsNothingAndEmptiesTheRunText) {
    VkRTObject run;
    // Starts with text in it to show that a search without a match empties the output instead of
    // leaving an old value for the caller to mistake for a result.
    VkString text = VkString("stale");
    std::uint32_t position = 0;
    EXPECT_EQ(body()->FindFirstCharacter(VkString("a"), 0, &run, &text, &position), VKWARN_NO_MATCH);
    EXPECT_EQ(text.GetByteCount(), 0u);
    EXPECT_EQ(body()->FindLastText(VkString("ab"), 0, &run, &position), VKWARN_NO_MATCH);
}

// A hotspot at the tree's end that ends with a paragraph break: a stretch to its last
// character stops there and leaves the break (and so the hotspot).
TEST_F(Deletion, AStretchToTheLastCharacterLeavesTheBreakBehindIt) {
    enum From { kStartCursor, kCharacter, kCount };
    for (From from : {kStartCursor, kCharacter, kCount}) {
        SCOPED_TRACE(int(from));
        VkRTContainer r = root("ab k");
        VkRTObject run = child(r, 2);
        ASSERT_EQ(wrapStretch(r, WrapKind::kURL, at(run, 4), at(run, 4, 1)), 0u);
        VkRTContainer h(firstChildOf(r, VKRTTYPE_HOTSPOT));
        VkRTCursor e;
        ASSERT_EQ(h.GetEndCursor(&e), 0u);
        // The newline adds a break, a reference and an empty run behind the k. In the hotspot that
        // makes k 0, the break 1, R1 2 and the empty run 3.
        ASSERT_EQ(h.Insert(VkString("\n"), &e, true), 0u);
        // Nothing behind the break: the empty runs after it and after the hotspot go.
        ASSERT_EQ(child(r, 4).RemoveFromContainer(), 0u);
        ASSERT_EQ(child(h, 3).RemoveFromContainer(), 0u);
        ASSERT_EQ(shape(r), "D1 R1 'ab ' ['k' | R1]");
        VkRTObject k = child(h, 0);
        // From before the k to after it, the hotspot's whole text. The other two forms describe
        // the same single character, by the hotspot's start cursor or by a count of 1.
        VkRTCursor s = at(k, 1), x = at(k, 1, 1);
        if (from == kStartCursor) {
            ASSERT_EQ(h.GetStartCursor(&s), 0u);
        }
        EXPECT_EQ(from == kCount ? r.Delete(s, 1) : r.Delete(&s, &x), 0u);
        // All the visible text is gone, but the stretch ended in front of the break. The hotspot
        // still has content, so it isn't removed as an emptied container would be.
        EXPECT_EQ(shape(r), "D1 R1 'ab ' [| R1]");
    }
}

}  // namespace
