// Deleting objects, counts and ranges of rich text, and searching its text.

#include <gtest/gtest.h>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/richtext/tests/rtshape.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"

using rtshape::shape;

using rtshape::at;
using rtshape::child;

namespace {

class Deletion : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        VkSetThrowMode(false);
    }
    VkRTContainer root(const char* text) {
        items_.emplace_back(new VkRichTextBody());
        VkRTContainer r = items_.back().GetContainer();
        EXPECT_EQ(r.Append(VkString(text), true), 0u);
        return r;
    }
    std::vector<VkRichText> items_;
};

TEST_F(Deletion, AParagraphThatLosesItsTextKeepsAnEmptyRun) {
    VkRTContainer r = root("ab\ncd\nef");
    VkRTObject cd = child(r, 5);
    VkRTCursor start = at(cd, 1), end = at(cd, 2, 1);
    ASSERT_EQ(r.Delete(&start, &end), 0u);
    EXPECT_EQ(shape(r), "D1 R1 'ab' | R1 '' | R1 'ef'");
    EXPECT_TRUE(start == end);
    EXPECT_TRUE(cd.IsNull() || !cd.IsValid());
}

TEST_F(Deletion, TheDefinitionsLaterParagraphsUseSurviveTheirParagraph) {
    VkRTContainer r = root("ab\ncd\nef");
    VkParagraphStyle centred;
    ASSERT_EQ(centred.SetAlignment(2), 0u);
    ASSERT_EQ(r.SetParagraphStyle(at(child(r, 5), 1), centred), 0u);
    ASSERT_EQ(r.SetParagraphStyle(at(child(r, 9), 1), centred), 0u);
    ASSERT_EQ(shape(r), "D1 R1 'ab' | D2 R2 'cd' | R2 'ef'");
    VkRTCursor start = at(child(r, 2), 2, 1), end = at(child(r, 6), 2, 1);
    ASSERT_EQ(r.Delete(&start, &end), 0u);
    EXPECT_EQ(shape(r), "D1 R1 'ab' | D2 R2 'ef'");
    VkParagraphStyle got;
    ASSERT_EQ(r.GetParagraphStyle(at(child(r, 6), 1), &got), 0u);
    std::uint16_t alignment = 0;
    ASSERT_EQ(got.GetAlignment(&alignment), 0u);
    EXPECT_EQ(alignment, 2u);
}

TEST_F(Deletion, EmptiedContainersGoButTheRootStays) {
    VkRTContainer r = root("a");
    auto* section = new VkRTContainerBody(0);
    section->SetType(VKRTTYPE_SECTION);
    VkRTContainer holder(section);
    VkStylizedText x(VkString("x"));
    ASSERT_EQ(holder.AddChild(x), 0u);
    ASSERT_EQ(r.GetRTContainerBody()->InsertObject(holder, true, false, false, nullptr, nullptr), 0u);
    ASSERT_EQ(r.Append(VkString("b")), 0u);
    ASSERT_EQ(shape(r), "D1 R1 'a' ['x'] 'b'");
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
    VkRTCursor last;
    ASSERT_EQ(r.GetEndCursor(&last), 0u);
    EXPECT_TRUE(start == last && end == last);
}

// A stretch from the first character of the text, a paragraph or a section is deleted as
// one from any other character: the paragraph records in front of it stay.
TEST_F(Deletion, AStretchFromAFirstCharacterIsDeletedAndTheRecordsBeforeItStay) {
    enum From { kFirst, kStartCursor, kSectionStart };
    struct Case {
        const char* name;
        From from;
        int run;              // child index of the run the stretch starts in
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
        VkRTCursor start = at(run, 1);
        if (c.from == kStartCursor) {
            ASSERT_EQ(r.GetStartCursor(&start), 0u);
        }
        if (c.from == kSectionStart) {
            VkRTObject section;
            ASSERT_EQ(r.GetRTContainerBody()->CreateSection(VkString("S"), at(run, 1), at(run, 5, 1), &section, false),
                      0u);
            ASSERT_EQ(VkRTContainer(section).GetStartCursor(&start), 0u);
        }
        VkRTCursor end = at(run, 5, 1);
        EXPECT_EQ(c.count ? r.Delete(start, c.count) : r.Delete(&start, &end), 0u);
        EXPECT_EQ(shape(r), c.after);
    }
}

// A stretch takes a section from its start or to its end, or stays inside it; one that
// ends or begins partway into a section is refused and changes nothing, its runs unsplit.
TEST_F(Deletion, AStretchIntoOrOutOfASectionIsRefusedUnlessItTakesTheSectionWhole) {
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
        VkRTObject words = child(r, 8), middle = child(r, 5);
        ASSERT_EQ(shape(words), "'sec body'");
        VkRTObject section;
        ASSERT_EQ(r.GetRTContainerBody()->CreateSection(VkString("S"), at(words, 1), at(words, 8, 1), &section, false),
                  0u);
        const std::string before = shape(r);
        ASSERT_EQ(before, "D1 R1 'first' | R1 'middle' | R1 D2 R2 '' [| R1 'sec body'] '' | R1 'last'");
        VkRTObject last = child(r, 15);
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
        EXPECT_EQ(shape(r), *c.after ? std::string(c.after) : before);
    }
}

TEST_F(Deletion, CountsAndEmptyStretchesAreRefusedWithoutRemovingAnything) {
    VkRTContainer r = root("abc");
    VkRTObject run = child(r, 2);
    EXPECT_EQ(r.Delete(at(run, 2), 5u), VKERR_OUT_OF_RANGE);
    EXPECT_EQ(r.Delete(at(run, 2), 0u), 0xC00000BFu);
    VkRTCursor same = at(run, 2), again = at(run, 2);
    EXPECT_EQ(r.Delete(&same, &again), 0xC00000BFu);
    EXPECT_EQ(shape(r), "D1 R1 'abc'");
    ASSERT_EQ(r.Delete(at(run, 2), 1u), 0u);
    EXPECT_EQ(shape(r), "D1 R1 'a' 'c'");
    VkRTObject outside(new VkRTElementBody(0));
    EXPECT_EQ(r.Delete(&outside), 0xC00000C5u);
}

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
    VkRTObject add(const char* text) {
        VkStylizedText run{VkString(text)};
        EXPECT_EQ(root_.AddChild(run), 0u);
        return run;
    }
    VkRTContainerBody* body() { return root_.GetRTContainerBody(); }
    VkRTContainer root_;
};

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
        EXPECT_EQ(position, 4u);
    }
    // Onwards from a match, and back from the end.
    VkRTObject run = upper;
    std::uint32_t position = 4;
    ASSERT_EQ(body()->FindNextText(VkString("fé"), 0, &run, &position), 0u);
    EXPECT_EQ(run.GetRTObjectBody(), capital.GetRTObjectBody());
    EXPECT_EQ(position, 3u);
    ASSERT_EQ(body()->FindLastText(VkString("CA"), 0, &run, &position), 0u);
    EXPECT_EQ(run.GetRTObjectBody(), small.GetRTObjectBody());
    EXPECT_EQ(position, 1u);
    ASSERT_EQ(body()->FindPreviousText(VkString("ca"), 0, &run, &position), 0u);
    EXPECT_EQ(run.GetRTObjectBody(), capital.GetRTObjectBody());
}

TEST_F(Search, TextsSpanRunsAndMultiByteCharactersCountOnce) {
    VkRTObject first = add("ñandú a"), second = add("bc ñu");
    VkRTObject run;
    std::uint32_t position = 0;
    // A text from the last character of one run into the next names the first run.
    ASSERT_EQ(body()->FindFirstText(VkString("ab"), 0x3, &run, &position), 0u);
    EXPECT_EQ(run.GetRTObjectBody(), first.GetRTObjectBody());
    EXPECT_EQ(position, 7u);
    ASSERT_EQ(body()->FindFirstText(VkString("ú ab"), 0x3, &run, &position), 0u);
    EXPECT_EQ(position, 5u);
    ASSERT_EQ(body()->FindLastText(VkString("ú ab"), 0x3, &run, &position), 0u);
    EXPECT_EQ(run.GetRTObjectBody(), first.GetRTObjectBody());
    EXPECT_EQ(position, 5u);
    ASSERT_EQ(body()->FindFirstText(VkString("ñu"), 0x3, &run, &position), 0u);
    EXPECT_EQ(run.GetRTObjectBody(), second.GetRTObjectBody());
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(body()->FindFirstText(VkString("xyz"), 0, &run, &position), VKWARN_NO_MATCH);

    VkString text;
    ASSERT_EQ(body()->FindLastCharacter(VkString("a"), 0x3, &run, &text, &position), 0u);
    EXPECT_EQ(run.GetRTObjectBody(), first.GetRTObjectBody());
    EXPECT_EQ(position, 7u);
    ASSERT_EQ(body()->FindPreviousCharacter(VkString("a"), 0x3, &run, &text, &position), 0u);
    EXPECT_EQ(position, 2u);
    ASSERT_EQ(body()->FindNextCharacter(VkString("a"), 0x3, &run, &text, &position), 0u);
    EXPECT_EQ(position, 7u);
    run = first;
    position = 1;
    EXPECT_EQ(body()->FindPreviousCharacter(VkString("ñ"), 0x3, &run, &text, &position), VKWARN_NO_MATCH);
}

TEST_F(Search, AContainerWithoutRunsFindsNothingAndEmptiesTheRunText) {
    VkRTObject run;
    VkString text = VkString("stale");
    std::uint32_t position = 0;
    EXPECT_EQ(body()->FindFirstCharacter(VkString("a"), 0, &run, &text, &position), VKWARN_NO_MATCH);
    EXPECT_EQ(text.GetByteCount(), 0u);
    EXPECT_EQ(body()->FindLastText(VkString("ab"), 0, &run, &position), VKWARN_NO_MATCH);
}

}  // namespace
