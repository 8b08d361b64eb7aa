// Text runs: text and its limit, character positions, splitting, styles in records.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"

using namespace rtbytes;

namespace {

// Tests the text run, which keeps a stretch of characters in one length-limited record, with
// further records for extended styles and colours. Runs are changed through their own methods or
// through a rich text's append, then checked by their text, by sizes and counts, and by the exact
// bytes they commit. Offsets count characters from 1 while lengths count bytes, so many samples
// use multi-byte characters to keep the two apart. Character handles are followed through
// insertions and splits, which must keep them on the same character even when it moves to another
// run.
class TextRuns : public Layer {};

// Gives the run's bytes with the length passed explicitly, so zero bytes inside the text survive.
// A null text pointer is replaced by "", since a std::string must not be built from null.
std::string textOf(VkRTObject& run) {
    VkString text;
    EXPECT_EQ(run.GetText(&text), 0u);
    return std::string(text.GetTextPtr() ? text.GetTextPtr() : "", text.GetByteCount());
}

// The handle refers to the run's body plus an offset counted from 1. The body counts such
// positions and moves their offsets along when its text changes.
VkRTObject character(VkStylizedText& run, std::uint32_t offset) {
    VkRTObject c;
    c.SetCharacter(run.GetRTObjectBody(), offset);
    return c;
}

TEST_F(TextRuns, PositionsMoveWithInsertionsAndSplitsAtMultiByteCharacters) {
    // Five characters, four of them two bytes long.
    VkStylizedText run(
        VkString::FromGMBCS("\xC3\xA4"
                            "b\xC3\xA7\xC3\xB0\xC3\xA9"));
    VkStylizedTextBody* body = run.GetStylizedTextBody();
    ASSERT_EQ(run.GetCharacterCount(), 5u);
    ASSERT_EQ(run.GetTextLength(), 9u);
    VkRTObject second = character(run, 2), fourth = character(run, 4);
    EXPECT_EQ(body->GetCharacterPositionCount(), 2u);

    // Three characters after the second one: the fourth character is now the seventh.
    ASSERT_EQ(body->InsertText(2, VkString::FromGMBCS("x\xE2\x82\xACy")), 0u);
    EXPECT_EQ(textOf(run),
              "\xC3\xA4"
              "bx\xE2\x82\xACy\xC3\xA7\xC3\xB0\xC3\xA9");
    EXPECT_EQ(second.GetOffset(), 2u);
    EXPECT_EQ(fourth.GetOffset(), 7u);

    VkRTContainer box(new VkRTContainerBody(0));
    ASSERT_EQ(box.AddChild(run), 0u);
    // Splitting at the third character: "äb" stays, the rest moves with its position.
    ASSERT_EQ(run.Split(3), 0u);
    EXPECT_EQ(textOf(run),
              "\xC3\xA4"
              "b");
    VkRTObject next;
    ASSERT_EQ(run.GetNextSibling(&next), 0u);
    EXPECT_EQ(textOf(next), "x\xE2\x82\xACy\xC3\xA7\xC3\xB0\xC3\xA9");
    EXPECT_EQ(second.GetRTObjectBody(), run.GetRTObjectBody());
    EXPECT_EQ(second.GetOffset(), 2u);
    EXPECT_EQ(fourth.GetRTObjectBody(), next.GetRTObjectBody());
    // Before the split the run held eight characters and this position stood at 7. Two characters
    // stay behind, so in the new run it stands at 7 - 2 = 5, and the old body keeps just the other
    // position.
    EXPECT_EQ(fourth.GetOffset(), 5u);
    EXPECT_EQ(body->GetCharacterPositionCount(), 1u);

    // At the first character or past the end an empty run goes in after and nothing moves.
    for (std::uint32_t at : {1u, 9u}) {
        ASSERT_EQ(run.Split(at), 0u);
        ASSERT_EQ(run.GetNextSibling(&next), 0u);
        EXPECT_EQ(textOf(next), "");
        EXPECT_EQ(textOf(run),
                  "\xC3\xA4"
                  "b");
    }
    EXPECT_EQ(box.GetRTContainerBody()->GetChildCount(), 4u);

    // Positions let go of the run when it closes.
    box = VkRTContainer();
    run = VkStylizedText();
    next = VkRTObject();
    EXPECT_TRUE(second.IsNull());
    EXPECT_TRUE(fourth.IsNull());
}

TEST_F(TextRuns, TheRecordLimitRefusesAndTheHalfwayMarkWarns) {
    struct Case {
        std::uint32_t recordLength;  // header + text + pad
        VKSTATUS expected;
    } cases[] = {
        {20480, 0},
        {20482, 0xD000014Bu},
        {40960, 0xD000014Bu},
        {40962, 0xC00000E2u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recordLength);
        VkStylizedText run(VkString("ab"));
        // The run already takes 8 header bytes and the 2 of "ab", so recordLength - 10 further
        // bytes give the wanted size. The lengths are even, so no pad byte comes on top.
        VKSTATUS status =
            run.GetStylizedTextBody()->InsertText(1, VkString(std::string(c.recordLength - 10, 'z').c_str()));
        EXPECT_EQ(status, c.expected);
        // A refused insertion must leave the two old bytes alone, while one that only warns must
        // have put in the whole text.
        if (VkIsError(c.expected)) EXPECT_EQ(run.GetTextLength(), 2u);
        else EXPECT_EQ(run.GetSize(), c.recordLength);
    }
    // An odd text counts its pad byte: 8 + 40951 + 1 is over nothing, 8 + 40953 + 1 is over.
    VkStylizedText odd(VkString(""));
    EXPECT_EQ(odd.Append(VkString(std::string(40951, 'o').c_str()), false), 0xD000014Bu);
    EXPECT_EQ(odd.GetSize(), 40960u);
    EXPECT_EQ(odd.Append(VkString("oo"), false), 0xC00000E2u);
}

TEST_F(TextRuns, TextThatNoRunCanHoldIsAppendedWholeOrNotAtAll) {
    VkThrowModeScope quiet(false);
    const std::string line(30000, 'l');
    struct Case {
        const char* name;
        std::string text;
        bool convert;
        VKSTATUS expected;
        std::uint32_t children;  // definition, reference, runs, breaks and their references
    } cases[] = {
        {"at the limit", std::string(40952, 'a'), false, 0, 3},
        {"one byte over", std::string(40953, 'a'), false, 0xC00000E2u, 0},
        {"two lines that fit", line + "\n" + line, true, 0, 6},
        {"a kept line feed", line + "\n" + line, false, 0xC00000E2u, 0},
        {"a second line over", "x\n" + std::string(40953, 'a'), true, 0xC00000E2u, 0},
    };
    // The limit holds for a run, not for the whole text: 30000 + 30000 bytes pass as two lines and
    // fail when the line feed is kept. A refusal leaves no children, not even the "x" of a first
    // line that would have fitted. With success, one line makes definition, reference and run, and
    // a second adds break, reference and run, 6 in all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkRichText rt;
        EXPECT_EQ(rt.AppendText(VkString(c.text.c_str()), c.convert), c.expected);
        EXPECT_EQ(rt.GetContainer().GetRTContainerBody()->GetChildCount(), c.children);
    }
    // Text that would make the last run too long leaves it as it was.
    VkRichText rt;
    ASSERT_EQ(rt.AppendText(VkString(std::string(20000, 'b').c_str()), false), 0u);
    EXPECT_EQ(rt.AppendText(VkString(line.c_str()), false), 0xC00000E2u);
    VkRTObject run;
    ASSERT_EQ(rt.GetContainer().GetRTContainerBody()->GetLastChild(&run), 0u);
    EXPECT_EQ(textOf(run), std::string(20000, 'b'));
    // The same 30000 bytes pass here because the converted line feed ends the paragraph first, so
    // they start a run of their own instead of joining the 20000 already there.
    EXPECT_EQ(rt.AppendText(VkString(("\n" + line).c_str()), true), 0u);
}

TEST_F(TextRuns, LineFeedsAreStoredAsZeroBytesOrRefused) {
    Sinks sinks;
    VkStylizedText run(VkString(""));
    ASSERT_EQ(run.Append(VkString("a\nb"), false), 0u);
    EXPECT_EQ(sinks.commit(run), textRecord(std::string("a\0b", 3)));
    EXPECT_EQ(run.GetCharacterCount(), 3u);
    EXPECT_EQ(run.Append(VkString("c\nd"), true), 0xC00000D3u);
    VkStylizedText none;
    EXPECT_EQ(none.Append(VkString("c\nd"), true), 0xC00000D3u);
    EXPECT_TRUE(none.IsNull());
}

TEST_F(TextRuns, ExtendedStylesAndColoursBringTheirRecords) {
    Sinks sinks;
    VkStylizedText run(VkString("abc"));
    // Attribute bit 0x80 marks an extended style: effect record first, cut-down ID in the text.
    ASSERT_EQ(run.SetFontID(0x0A00B301u), 0u);
    // The text record is 4 + 4 + 3 = 11 bytes, padded to 12, and the effect record is 4 + 4 = 8.
    EXPECT_EQ(run.GetSize(), 12u + 8u);
    Bytes effect;
    put32(effect, 0x0A00B301u);
    // The effect record keeps the full ID 0x0A00B301, while the text record has the high half of
    // the style byte cleared, so 0xB3 becomes 0x03.
    EXPECT_EQ(sinks.commit(run), join({wordRecord(0xFFC3, effect), textRecord("abc", 0x0A000301u)}));
    ASSERT_EQ(run.SetFontID(0x0A000101u), 0u);
    EXPECT_EQ(sinks.commit(run), textRecord("abc", 0x0A000101u));

    ZCOLOR_VALUE red{0x0001, 0xFF, 0, 0, 0};
    ASSERT_EQ(run.SetColor(VkColor(red)), 0u);
    // The sum follows the stored order: begin record at 0, text at 6, colour at 18 and end record
    // at 26, 32 bytes in all.
    EXPECT_EQ(run.GetSize(), 12u + 6 + 8 + 6);
    const Bytes begin{0xDD, 6, 0, 0, 0x85, 0xFF}, end{0xDE, 6, 0, 0, 0x85, 0xFF};
    const Bytes colour{0xD2, 8, 0x01, 0x00, 0xFF, 0, 0, 0};
    Bytes flat = sinks.commit(run);
    ASSERT_EQ(flat.size(), 32u);
    EXPECT_EQ(Bytes(flat.begin(), flat.begin() + 6), begin);
    EXPECT_EQ(Bytes(flat.begin() + 18, flat.begin() + 26), colour);
    EXPECT_EQ(Bytes(flat.begin() + 26, flat.end()), end);
    // A palette colour again drops all three.
    ASSERT_EQ(run.SetColor(VkColor(std::uint16_t(3))), 0u);
    EXPECT_EQ(run.GetSize(), 12u);
    EXPECT_EQ(sinks.commit(run), textRecord("abc", 0x0A030101u));
}

TEST_F(TextRuns, ChildSearchesGiveCharactersOrTheRunItself) {
    VkStylizedText run(VkString("abc"));
    VkRTObject out;
    ASSERT_EQ(run.GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_CHAR, &out), 0u);
    EXPECT_EQ(out.GetRTObjectBody(), run.GetRTObjectBody());
    EXPECT_EQ(out.GetOffset(), 1u);
    ASSERT_EQ(run.GetRTContainerBody()->GetLastChildOfType(VKRTTYPE_ELEMENT, &out), 0u);
    EXPECT_EQ(out.GetOffset(), 3u);
    ASSERT_EQ(run.GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_STYLIZED_TEXT, &out), 0u);
    EXPECT_FALSE(out.HasOffset());
    EXPECT_EQ(run.GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_TABLE, &out), VKWARN_NO_MATCH);
    // Only an effect record may become a run's child.
    VkStylizedText other(VkString("x"));
    EXPECT_EQ(run.GetRTContainerBody()->AddChild(other), 0xC00000C4u);
}

TEST_F(TextRuns, ARunReadFromItsRecordsKeepsThemByteForByte) {
    Sinks sinks;
    Bytes effect;
    put32(effect, 0x0C00A205u);
    const Bytes effectRecord = wordRecord(0xFFC3, effect);
    const Bytes text = textRecord("hello", 0x0C000205u);
    const Bytes stored = join({effectRecord, text});
    VkMemoryBlock block;
    ASSERT_EQ(block.Allocate(std::uint32_t(stored.size()), true), 0u);
    ASSERT_EQ(block.Write(std::uint32_t(stored.size()), stored.data(), 0), 0u);
    auto* fx = new VkRTObjectBody(0xFFC3, block.GetHandle(), block.GetOffset(), std::uint32_t(effectRecord.size()));
    fx->SetType(VKRTTYPE_TEXT_EFFECT);
    VkRTObject fxHandle(fx);
    // The text record starts 8 bytes into the block, right after the effect record of 4 + 4 bytes.
    // Both bodies are built over the block's handle rather than over bytes of their own, and the
    // block is declared first, so it outlives them.
    VkStylizedText run(new VkStylizedTextBody(0xFF85, block.GetHandle(), block.GetOffset() + 8,
                                              std::uint32_t(text.size()), &fxHandle));
    // As the reader does: the run goes into its container, then takes its effect record.
    VkRTContainer box(new VkRTContainerBody(0));
    ASSERT_EQ(box.AddChild(run), 0u);
    ASSERT_EQ(run.GetRTContainerBody()->AddChild(fxHandle), 0u);
    EXPECT_EQ(run.GetFontID(), 0x0C00A205u);
    EXPECT_EQ(sinks.commit(box), stored);
    // A record whose length field runs past its end is refused.
    Bytes bad = textRecord("hi");
    // This is the low byte of the length field. The record really has 4 + 4 + 2 = 10 bytes, so 40
    // points well past its end.
    bad[2] = 40;
    VkMemoryBlock badBlock;
    ASSERT_EQ(badBlock.Allocate(std::uint32_t(bad.size()), true), 0u);
    ASSERT_EQ(badBlock.Write(std::uint32_t(bad.size()), bad.data(), 0), 0u);
    EXPECT_EQ(thrownBy([&] { VkStylizedTextBody b(0xFF85, badBlock.GetHandle(), 0, std::uint32_t(bad.size())); }),
              VKERR_CORRUPT);
}

// A run keeps its character count between changes: after each way its record can change,
// the count must be the one its new text gives.
TEST_F(TextRuns, TheKeptCharacterCountFollowsEveryChangeOfTheRecord) {
    struct Change {
        const char* name;
        std::function<void(VkStylizedText&)> apply;
    };
    const Change changes[] = {
        {"insert",
         [](VkStylizedText& run) { ASSERT_EQ(run.GetStylizedTextBody()->InsertText(1, VkString("xyz")), 0u); }},
        {"append", [](VkStylizedText& run) { ASSERT_EQ(run.Append(VkString("\xC3\xA4\xC3\xA4"), false), 0u); }},
        {"set text",
         [](VkStylizedText& run) { ASSERT_EQ(run.GetStylizedTextBody()->SetText(VkString("q"), false), 0u); }},
        {"split",
         [](VkStylizedText& run) {
             static VkRTContainer box;
             box = VkRTContainer(new VkRTContainerBody(0));
             ASSERT_EQ(box.AddChild(run), 0u);
             // Character 2 is the two-byte one, so only "a" stays and the count has to fall from 4
             // to 1.
             ASSERT_EQ(run.Split(2), 0u);
         }},
        {"copy from another run",
         [](VkStylizedText& run) {
             VkStylizedText other(VkString("longer text"));
             ASSERT_EQ(run.GetRTObjectBody()->CopyFrom(other.GetRTObjectBody(), 0), 0u);
         }},
        {"raw write of the record",
         [](VkStylizedText& run) {
             // This goes past the text methods and overwrites signature, length and font as well
             // as the text. The new record has 16 bytes with its pad, against 14 before, so the
             // write also has to make the record longer.
             const Bytes record = textRecord("1234567");
             ASSERT_EQ(run.GetRTObjectBody()->WriteBytes(std::uint32_t(record.size()), record.data(), 0), 0u);
         }},
        {"commit",
         [](VkStylizedText& run) {
             Sinks sinks;
             sinks.commit(run);
             // The insertion stays inside the lambda because sinks holds the buffer the committed
             // record lives in, and that buffer goes when the lambda returns.
             ASSERT_EQ(run.GetStylizedTextBody()->InsertText(0, VkString("ab")), 0u);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        VkStylizedText run(
            VkString("a\xC3\xA7"
                     "cd"));
        // Asking for the count before the change is essential: it makes the run keep a count that
        // could go stale.
        ASSERT_EQ(run.GetCharacterCount(), 4u);
        c.apply(run);
        VkString text;
        ASSERT_EQ(run.GetText(&text), 0u);
        EXPECT_EQ(run.GetCharacterCount(), VkRTCountCharacters(text.GetTextPtr(), text.GetByteCount()));
        EXPECT_EQ(run.GetTextLength(), text.GetByteCount());
    }
    // A closed run answers as before: it refuses.
    VkStylizedText run(VkString("abc"));
    ASSERT_EQ(run.GetCharacterCount(), 3u);
    run.GetRTObjectBody()->Close();
    // The count of 3 was kept just before the close, and it must not be handed out any more.
    EXPECT_EQ(thrownBy([&] { run.GetCharacterCount(); }), VKERR_CLOSED);
}

}  // namespace
