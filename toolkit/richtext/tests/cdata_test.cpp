// An object's records handed out as raw records: what they hold is what the object stores
// from then on, and a change to one of them goes into the note.

#include <gtest/gtest.h>

#include <string>

#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/tests/rtstore.h"
#include "toolkit/richtext/vkhrule.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcomp.h"

using namespace rtbytes;

namespace {

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class RawRecords : public RichTextStore {};

VkRTObject ruleOf(const VkRichText& rt) {
    VkRTObject rule;
    EXPECT_EQ(rt.GetContainer().GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_HORIZONTAL_RULE, &rule), 0u);
    return rule;
}

// Reads the record's bytes from offset 0 instead of asking the rule for its width, so the result
// is what the record holds.
std::uint16_t widthOf(const VkRTObject& rule) {
    VkCDHorizontalRule record{};
    EXPECT_EQ(rule.GetRTObjectBody()->ReadBytes(sizeof record, &record, 0), 0u);
    return record.Width;
}

TEST_F(RawRecords, RawRecordsStandForTheObjectAndTheirChangesAreStored) {
    const std::uint32_t id = emptyNote(ZNOTE_CLASS_DOCUMENT);
    {
        VkNote note;
        VkRichText rt = openBody(note, id);
        VkRTContainer root = rt.GetContainer();
        ASSERT_EQ(root.Append(VkStylizedText(VkString("above")), nullptr), 0u);
        ASSERT_EQ(root.CreateHorizontalRule(720, 7, nullptr), 0u);
        ASSERT_EQ(VkHorizontalRule(ruleOf(rt)).SetColor(VkColor(ZCOLOR_VALUE{0x0001, 255, 0, 0, 0})), 0u);
        ASSERT_EQ(note.Save(), 0u);
    }
    VkNote note;
    VkRichText rt = openBody(note, id);
    // Taken before the edit: overwriting a width in place must leave the size of the whole value
    // unchanged after saving and reopening.
    const std::uint32_t stored = rt.GetValueSize();
    VkRTObject rule = ruleOf(rt);
    const std::uint32_t size = rule.GetSize();
    VkCompositeDataArray records;
    ASSERT_EQ(rule.GetCompositeData(&records), 0u);
    std::string signatures;
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < records.GetCount(); ++i) {
        signatures += std::to_string(records.GetAt(i).GetCDSignature()) + " ";
        total += records.GetAt(i).GetSize();
    }
    // In hex these are 0xDD, 0xFFC9, 0xD2 and 0xDE. The order matters, because the record at index
    // 1 is edited below.
    EXPECT_EQ(signatures, "221 65481 210 222 ") << "the rule's framing, its record and its colour";
    EXPECT_EQ(total, size);
    EXPECT_EQ(rule.GetSize(), size);
    VkCompositeDataArray again;
    ASSERT_EQ(rule.GetCompositeData(&again), 0u);
    EXPECT_EQ(again.GetAt(0), records.GetAt(0)) << "asked twice, the same records";

    VkCompositeData record = records.GetAt(1);
    const std::uint16_t width = 1440;
    // Clears the modified state first. Otherwise the later IsModified check could pass without the
    // raw write having caused it.
    ASSERT_EQ(rt.Update(false), 0u);
    EXPECT_FALSE(rt.IsModified());
    // Overwrites the two bytes at offset 8, where the record keeps its width: 720 from the rule's
    // creation becomes 1440.
    ASSERT_EQ(record.WriteBytes(2, &width, 8), 0u);
    EXPECT_TRUE(rt.IsModified()) << "a change to a raw record is a change to the object";
    ASSERT_EQ(note.Save(), 0u);
    ASSERT_EQ(note.Close(), 0u);

    // A fresh note handle is used so that the width comes from what was saved, not from objects
    // still in memory.
    VkNote reopened;
    VkRichText back = openBody(reopened, id);
    EXPECT_EQ(back.GetValueSize(), stored);
    EXPECT_EQ(widthOf(ruleOf(back)), 1440u);

    VkHorizontalRule detached(720.0, 7.0);
    // The calls from here on are meant to fail, and with throw mode off they return the status to
    // be compared.
    VkSetThrowMode(false);
    EXPECT_EQ(detached.GetCompositeData(&records), VKERR_NOT_INITIALIZED_OBJECT) << "raw records need a note";
    EXPECT_EQ(VkRTObject().GetCompositeData(&records), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(rule.GetCompositeData(nullptr), VKERR_NULL_POINTER);
}

}  // namespace
