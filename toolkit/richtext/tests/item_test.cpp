// The rich-text item: a note's rich text read into a tree, changed, written back as items
// of at most 40,960 bytes, and read again equal.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/tests/rtstore.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"

using namespace rtbytes;

namespace {

// Runs rich text through the round trip of building or reading a tree, editing it, writing it into
// a note and comparing what comes back. Most tests store record bytes with buildNote, edit through
// openBody in an inner block, save and close, then open the same note id with new handles, so the
// comparison is with what was stored and not with the tree still in memory. The block-size test
// needs no note and works on a rich text body alone. The tests take the database and session from
// the fixture and make their own notes, so none relies on another having run.
class RichTextItems : public RichTextStore {};

// The text of every child (a container's own text stops short of 64K).
std::string textOf(const VkRTContainer& root) {
    std::string out;
    VkRTObject child;
    // The same handle is both the current child and the output of the step to its sibling. Any
    // nonzero status ends the walk, so a failed step looks like the end of the list and shows up
    // as missing text in the caller's comparison.
    for (VKSTATUS s = root.GetRTContainerBody()->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
        VkString text;
        EXPECT_EQ(child.GetText(&text), 0u);
        // Appending by byte count keeps zero bytes inside the text. The empty string stands in for
        // a null pointer, which relies on the count being 0 in that case.
        out.append(text.GetTextPtr() ? text.GetTextPtr() : "", text.GetByteCount());
    }
    return out;
}

// Reduces a tree to the kinds of its direct children, in order, as lower-case hex. Each signature
// is followed by a space, so an expected string must end with one too. It says nothing of the
// contents; pair it with textOf to compare both.
std::string signatures(const VkRTContainer& root) {
    std::ostringstream out;
    VkRTObject child;
    for (VKSTATUS s = root.GetRTContainerBody()->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child))
        out << std::hex << child.GetRTObjectBody()->GetCDSignature() << ' ';
    return out.str();
}

// The tree is first built outside any note and committed to bytes, which become the note's item.
// That gives the exact stored bytes to compare with at the end.
TEST_F(RichTextItems, ATreeChangedInANoteIsWrittenAsItemsAndReadBackEqual) {
    Sinks sinks;
    VkRTContainer built(new VkRTContainerBody(0));
    VkPABDefinition definition;
    definition.GetOrCreateBody()->SetPABID(1);
    ASSERT_EQ(built.AddChild(definition), 0u);
    // The reference carries the same id, 1, as the definition added before it.
    VkPABReference reference(std::uint16_t(1));
    ASSERT_EQ(built.AddChild(reference), 0u);
    VkStylizedText hello(VkString("hello"));
    ASSERT_EQ(built.AddChild(hello), 0u);
    const Bytes stored = sinks.commit(built);
    const std::uint32_t id = testsupport::buildNote(
        db_, {ZNOTE_CLASS_DOCUMENT, {{"Body", 0, ZTYPE_COMPOSITE, std::string(stored.begin(), stored.end())}}});

    // Declared outside the block because the first note and its tree are gone by the time the
    // second reading is compared with them.
    std::string text, shape;
    {
        VkNote note;
        VkRichText rt = openBody(note, id);
        const VkRTContainer& root = rt.GetContainer();
        ASSERT_FALSE(root.IsNull());
        // In order: the paragraph definition, the reference to it and the text run.
        EXPECT_EQ(signatures(root), "ff82 83 ff85 ");
        EXPECT_EQ(rt.GetValueSize(), stored.size());
        // Three runs of 30,000 bytes more: too much for one item.
        for (char c : {'x', 'y', 'z'}) {
            VkNewParagraph paragraph;
            ASSERT_EQ(paragraph.WriteParagraphRecord(), 0u);
            ASSERT_EQ(root.GetRTContainerBody()->AddChild(paragraph), 0u);
            // A run takes 8 bytes besides its characters, so 29,992 characters make a record of
            // 30,000 bytes. With its 2-byte paragraph record each round adds 30,002 bytes.
            VkStylizedText run(VkString(std::string(29992, c).c_str()));
            ASSERT_EQ(root.GetRTContainerBody()->AddChild(run), 0u);
        }
        EXPECT_TRUE(rt.IsModified());
        text = textOf(root);
        shape = signatures(root);
        // There is no call to Update here: the note's save has to write the changed tree by
        // itself.
        ASSERT_EQ(note.Save(), 0u);
        // Two of the large runs need 60,000 bytes, over the limit of 40,960, so each gets an item
        // of its own. The small stored records fit in front of the first run, which gives three
        // items and not four.
        EXPECT_EQ(rt.GetRichTextBody()->GetItemCount(), 3u);
        ASSERT_EQ(note.Close(), 0u);
    }
    VkNote note;
    VkRichText rt = openBody(note, id);
    EXPECT_EQ(rt.GetRichTextBody()->GetItemCount(), 3u);
    const VkRTContainer& root = rt.GetContainer();
    EXPECT_EQ(signatures(root), shape);
    EXPECT_EQ(textOf(root), text);
    EXPECT_EQ(rt.GetRichTextBody()->GetRichTextSize(), stored.size() + 3 * (2 + 30000));
    // The value read whole leaves out the type words: it starts with the stored records.
    Bytes start(stored.size());
    ASSERT_EQ(rt.GetRichTextBody()->ReadValue(0, std::uint32_t(start.size()), start.data()), 0u);
    EXPECT_EQ(start, stored);
    Bytes past(10);
    // Starting 4 bytes before the end and asking for 10 leaves 6 that cannot be filled, which is
    // reported as a warning.
    EXPECT_EQ(rt.GetRichTextBody()->ReadValue(rt.GetRichTextBody()->GetRichTextSize() - 4, 10, past.data()),
              VKWARN_END_OF_DATA);
    // Unchanged, an update writes nothing.
    EXPECT_FALSE(rt.IsModified());
    EXPECT_EQ(rt.Update(false), 0u);
}

// Asking an edited item for its size or its records commits the tree; the edit is still
// to be written, by the item's update or by the note's save.
TEST_F(RichTextItems, AnEditCommittedByASizeQueryIsStillWrittenBySaveAndUpdate) {
    const Bytes stored = textRecord("old");
    struct Case {
        const char* name;
        std::function<void(VkRichText&)> query;
    } cases[] = {
        {"body size", [](VkRichText& rt) { rt.GetRichTextBody()->GetRichTextSize(); }},
        {"item size", [](VkRichText& rt) { rt.GetValueSize(); }},
        {"commit", [](VkRichText& rt) { EXPECT_EQ(rt.GetRichTextBody()->Commit(), 0u); }},
        {"records",
         [](VkRichText& rt) {
             // The records read are the edited tree's.
             Bytes all(64);
             // The two short texts take far less than 64 bytes, so the end-of-data warning is the
             // expected result here. The unfilled rest of the buffer does not disturb the search
             // for the new text.
             EXPECT_EQ(rt.GetRichTextBody()->ReadValue(0, 64, all.data()), VKWARN_END_OF_DATA);
             EXPECT_NE(std::string(all.begin(), all.end()).find("new"), std::string::npos);
         }},
    };
    for (const Case& c : cases) {
        // Each query runs against a fresh note twice, once written by the save alone and once by
        // an update before the save.
        for (bool byNote : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (byNote ? ", note save" : ", update"));
            const std::uint32_t id = testsupport::buildNote(
                db_, {ZNOTE_CLASS_DOCUMENT, {{"Body", 0, ZTYPE_COMPOSITE, std::string(stored.begin(), stored.end())}}});
            {
                VkNote note;
                VkRichText rt = openBody(note, id);
                ASSERT_EQ(rt.AppendText(VkString(" new")), 0u);
                c.query(rt);
                // This is the point of the test: the query has committed the tree, yet the item
                // must still count as modified, or the later write would skip it.
                EXPECT_TRUE(rt.IsModified());
                if (!byNote) {
                    ASSERT_EQ(rt.Update(false), 0u);
                }
                // Checks the update case alone. When the note's save is to do the writing, the
                // item is rightly still modified here, and the condition is false whatever
                // IsModified returns.
                EXPECT_FALSE(!byNote && rt.IsModified());
                ASSERT_EQ(note.Save(), 0u);
                EXPECT_FALSE(rt.IsModified());
                ASSERT_EQ(note.Close(), 0u);
            }
            VkNote note;
            VkRichText rt = openBody(note, id);
            EXPECT_EQ(textOf(rt.GetContainer()), "old new");
        }
    }
}

// A handler that returns 0, which lets the reading of a damaged item continue.
VKSTATUS goOn(void*) { return 0; }

// The records open nested structures and end without closing them. With the handler set the item
// must still open with its text in order, and after a save it must open with no handler at all.
TEST_F(RichTextItems, ARepairedItemIsWholeKeepsItsTextAndCanBeSaved) {
    // A begin record of 6 bytes: signature 0xDD, length 6, and in its last two bytes, low byte
    // first, the signature 0xFF77 of the record that follows it in the cases below. No record
    // closes it.
    const Bytes begin{0xDD, 6, 0, 0, 0x77, 0xFF};
    const Bytes tableBegin = byteRecord(0xA3, Bytes(12, 0));
    const Bytes cell = byteRecord(0xA4, Bytes(16, 0));
    struct Case {
        const char* name;
        Bytes records;
        std::string text;
    } cases[] = {
        {"inside nested begin records",
         join({textRecord("out "), begin, wordRecord(0xFF77, {1, 2}), textRecord("deep"), begin,
               wordRecord(0xFF77, {3, 4}), textRecord(" more")}),
         "out deep more"},
        {"inside a table cell",
         join({textRecord("out "), tableBegin, cell, byteRecord(0x81, {}), byteRecord(0x83, {1, 0}),
               textRecord("in the cell")}),
         "out in the cell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t id = testsupport::buildNote(
            db_,
            {ZNOTE_CLASS_DOCUMENT, {{"Body", 0, ZTYPE_COMPOSITE, std::string(c.records.begin(), c.records.end())}}});
        // Set before the item is opened, because the handler has to be in place when the records
        // are read. It belongs to the session, not to the note, so it stays set until it is
        // cleared below.
        session_->SetGraphicHandler(goOn);
        {
            VkNote note;
            VkRichText rt = openBody(note, id);
            const VkRTContainer& root = rt.GetContainer();
            ASSERT_FALSE(root.IsNull());
            VkString text;
            ASSERT_EQ(root.GetText(&text), 0u);
            EXPECT_STREQ(text.GetTextPtr(), c.text.c_str());
            ASSERT_EQ(rt.AppendText(VkString(" end")), 0u);
            ASSERT_EQ(note.Save(), 0u);
            ASSERT_EQ(note.Close(), 0u);
        }
        // Saved whole, it reads without the handler.
        session_->SetGraphicHandler(nullptr);
        VkNote note;
        VkRichText rt = openBody(note, id);
        const VkRTContainer& root = rt.GetContainer();
        ASSERT_FALSE(root.IsNull());
        VkString text;
        ASSERT_EQ(root.GetText(&text), 0u);
        // The appended text must come after the text of the unclosed structure, for example "out
        // deep more end".
        EXPECT_STREQ(text.GetTextPtr(), (c.text + " end").c_str());
    }
}

TEST_F(RichTextItems, ALastRecordWithoutItsPadByteIsRead) {
    Bytes records = join({textRecord("one "), textRecord("odd")});
    // Makes sure the byte about to be removed is padding and not text: the three letters of "odd"
    // leave the record with an odd length, so a zero follows them.
    ASSERT_EQ(records.back(), 0);
    records.pop_back();
    const std::uint32_t id = testsupport::buildNote(
        db_, {ZNOTE_CLASS_DOCUMENT, {{"Body", 0, ZTYPE_COMPOSITE, std::string(records.begin(), records.end())}}});
    {
        VkNote note;
        VkRichText rt = openBody(note, id);
        ASSERT_FALSE(rt.GetContainer().IsNull());
        EXPECT_EQ(textOf(rt.GetContainer()), "one odd");
        // Adding text after the short record and reading it back shows that the missing byte does
        // not shift what follows it.
        ASSERT_EQ(rt.AppendText(VkString("!")), 0u);
        ASSERT_EQ(note.Save(), 0u);
        ASSERT_EQ(note.Close(), 0u);
    }
    VkNote note;
    VkRichText rt = openBody(note, id);
    EXPECT_EQ(textOf(rt.GetContainer()), "one odd!");
}

TEST_F(RichTextItems, BlocksHoldAtMost40960BytesAndRecordsNeverSpanThem) {
    struct Case {
        std::uint32_t runs, runBytes;  // records of the tree
        // A run of 30,000 bytes fits in one item. Of the 4,000-byte runs ten fit, making 40,000
        // bytes, while an eleventh would make 44,000; 25 runs therefore go into items of 10, 10
        // and 5.
        std::uint32_t items;
    } cases[] = {{1, 30000, 1}, {25, 4000, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runs);
        VkRichText rt(new VkRichTextBody());
        const VkRTContainer& root = rt.GetContainer();
        for (std::uint32_t i = 0; i < c.runs; ++i) {
            VkStylizedText run(VkString(std::string(c.runBytes - 8, 'r').c_str()));
            ASSERT_EQ(root.GetRTContainerBody()->AddChild(run), 0u);
        }
        ASSERT_EQ(rt.Update(true), 0u);
        VkRichTextBody* body = rt.GetRichTextBody();
        EXPECT_EQ(body->GetItemCount(), c.items);
        EXPECT_EQ(body->GetRichTextSize(), c.runs * c.runBytes);
        // The value size is that of a single item, while the rich text size above covers the whole
        // text, 100,000 bytes in the second case.
        EXPECT_LE(body->GetValueSize(), 40960u);
        Bytes all(c.runs * c.runBytes);
        ASSERT_EQ(body->ReadValue(0, std::uint32_t(all.size()), all.data()), 0u);
        // The record starts with its signature 0xFF85 and its full length, both low byte first:
        // 4,000 is 0x0FA0 and is stored as A0 0F.
        EXPECT_EQ(Bytes(all.begin(), all.begin() + 4),
                  (Bytes{0x85, 0xFF, std::uint8_t(c.runBytes), std::uint8_t(c.runBytes >> 8)}));
    }
}

// An item the reader refuses is copied into another note as its bytes when nothing in the
// other note (faces, links, files) has to come along; when something has, the copy fails
// and leaves the target as it was, whether it replaced an item there or not.
TEST_F(RichTextItems, ACopyOfAnItemTheReaderRefusesGoesAsBytesOrLeavesTheTargetAsItWas) {
    // The second record gives its length as 40 bytes, but only 6 are there, so the reader cannot
    // accept the item.
    const Bytes refused = join({Bytes{0x81, 2}, Bytes{0x77, 0xFF, 40, 0, 1, 1}});
    for (bool withFaces : {false, true}) {
        for (bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(withFaces ? "with faces" : "without faces") + (replacing ? ", replacing" : ""));
            const std::uint32_t from = testsupport::buildNote(
                db_,
                {ZNOTE_CLASS_DOCUMENT, {{"Body", 0, ZTYPE_COMPOSITE, std::string(refused.begin(), refused.end())}}});
            const Bytes kept = textRecord("kept");
            testsupport::GroupwareNote target{ZNOTE_CLASS_DOCUMENT, {{"Other", 0, ZTYPE_TEXT, "x"}}};
            if (replacing) target.items.push_back({"Body", 0, ZTYPE_COMPOSITE, std::string(kept.begin(), kept.end())});
            const std::uint32_t into = testsupport::buildNote(db_, target);
            {
                VkNote source, note;
                VkItem item = openItem(source, from, "Body");
                // A face in the source's font table is something the copy would have to bring
                // along, which cannot be done for records that cannot be read.
                if (withFaces) {
                    VkFontStyle garamond;
                    ASSERT_EQ(garamond.SetFaceName(VkString("Garamond"), 0x12), 0u);
                    ASSERT_EQ(source.GetNoteBody()->AddFontToTable(&garamond), 0u);
                }
                // Opens the target note through an item that is present in both cases; "Body"
                // exists there only when it is to be replaced.
                openItem(note, into, "Other");
                VkItem out;
                EXPECT_EQ(note.GetNoteBody()->CreateItem(item, VkNoteBody::kReplace, &out),
                          withFaces ? VKERR_CORRUPT : 0u);
                EXPECT_EQ(out.IsNull(), withFaces);
                // Saved even after a failed copy, so that anything the failure had changed in the
                // target would be stored and seen below.
                ASSERT_EQ(note.Save(), 0u);
                ASSERT_EQ(note.Close(), 0u);
                ASSERT_EQ(source.Close(), 0u);
            }
            VkNote note;
            ASSERT_EQ(db_.GetNote(into, &note), 0u);
            ASSERT_EQ(note.Open(), 0u);
            const bool hasBody = note.GetNoteBody()->HasItem(VkString("Body"));
            // The item is missing in just one of the four cases: the copy failed and there was
            // none before.
            EXPECT_EQ(hasBody, !withFaces || replacing);
            if (!hasBody) continue;
            VkRichText rt = openBody(note, into);
            const Bytes expected = withFaces ? kept : refused;
            // One item shows that a successful copy took the place of the old one and was not
            // added beside it.
            EXPECT_EQ(rt.GetRichTextBody()->GetItemCount(), 1u);
            EXPECT_EQ(rt.GetRichTextBody()->GetRichTextSize(), expected.size());
            Bytes value(expected.size());
            // Reads the bytes without going through the tree, so it also works for the records
            // that the reader refuses.
            ASSERT_EQ(rt.GetRichTextBody()->ReadValue(0, std::uint32_t(value.size()), value.data()), 0u);
            EXPECT_EQ(value, expected);
        }
    }
}

// A rich text made under a name that otherwise gets a body of its own (an action bar, the font
// table, OLE descriptions) is rich text through its handle, is written and is read back.
TEST_F(RichTextItems, ARichTextNamedLikeAnotherBodyIsRichTextThroughItsHandle) {
    for (const char* name : {"$ACTIONS", "$V5ACTIONS", "$Fonts", "$OLEOBJINFO"}) {
        SCOPED_TRACE(name);
        const std::uint32_t id = emptyNote(ZNOTE_CLASS_DOCUMENT);
        VkNote note;
        openItem(note, id, "Body");
        VkRichText made;
        ASSERT_EQ(note.GetNoteBody()->CreateItem(VkString(name), &made, 0, VkNoteBody::kReplace), 0u);
        EXPECT_EQ(made.GetItemBody()->GetClassID(), VKCLASSID_RICHTEXTBODY);
        VkRTCursor cursor;
        // Tests for an error and not for 0, so a warning from the still empty text is accepted.
        ASSERT_FALSE(VkIsError(made.GetCursor(&cursor)));
        ASSERT_EQ(made.AppendText(VkString("kept")), 0u);
        ASSERT_EQ(made.Update(true), 0u);
        EXPECT_EQ(textOf(made.GetContainer()), "kept");
        ASSERT_EQ(note.Save(), 0u);
        ASSERT_EQ(note.Close(), 0u);

        VkNote again;
        openItem(again, id, name);
        ZBLOCKID value{};
        std::uint32_t length = 0;
        // Looks at the stored value through the C interface, since opening an item of this name
        // may give a body of another class.
        ASSERT_EQ(zphItemInfo(again.GetNoteHandle(true), name, std::uint16_t(std::strlen(name)), nullptr, nullptr,
                              &value, &length),
                  0);
        // The bytes are copied while the block is locked; the pointer must not be used after the
        // unlock.
        const std::string bytes(static_cast<const char*>(zphBlockLock(value)), length);
        zphBlockUnlock(value);
        // A search, not a comparison, because the value also holds record headers around the text.
        EXPECT_NE(bytes.find("kept"), std::string::npos);
    }
}

}  // namespace
