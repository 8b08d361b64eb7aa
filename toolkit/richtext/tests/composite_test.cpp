// Composite-data arrays, composite containers and length conversions.

#include <gtest/gtest.h>

#include <cmath>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/vkrtcomp.h"

using namespace rtbytes;

namespace {

class CompositeData : public Layer {};

// Builds a record from literal bytes by writing them at offset 0. A failed write is recorded
// without ending the test, because gtest's fatal assertions can't be used in a function that
// returns a value.
VkCompositeData raw(const Bytes& record) {
    VkCompositeData data;
    EXPECT_EQ(data.WriteBytes(std::uint32_t(record.size()), record.data(), 0), 0u);
    return data;
}

// Reduces an array to its signatures in index order, so one comparison checks the count, the
// content and the order after inserts and removals.
std::vector<std::uint16_t> signatures(const VkCompositeDataArray& array) {
    std::vector<std::uint16_t> out;
    for (std::uint32_t i = 0; i < array.GetCount(); ++i) out.push_back(array.GetAt(i).GetCDSignature());
    return out;
}

TEST_F(CompositeData, ArraysFindInsertRemoveAndFlatten) {
    VkCompositeDataArray empty;
    EXPECT_EQ(empty.GetCount(), 0u);
    EXPECT_EQ(thrownBy([&] { empty.GetAt(0); }), VKERR_NOT_INITIALIZED_OBJECT);
    // Starts at a nonzero value so that the zero below proves the call writes the size even when
    // it returns null.
    std::uint32_t size = 99;
    EXPECT_EQ(empty.FlattenRecords(&size), nullptr);
    EXPECT_EQ(size, 0u);

    VkCompositeDataArray array;
    array.AppendRecords(raw(wordRecord(0xFFF2, {1, 2})))
        .AppendRecords(raw(wordRecord(0xFF77, {})))
        .AppendRecords(raw(wordRecord(0xFFF2, {3, 4})));
    // An index equal to the count appends: with three records, 3 is accepted. With four, 5 would
    // leave a gap and is refused, and the array stays as it was.
    EXPECT_EQ(array.InsertRecord(3, raw(wordRecord(0xFFDC, {}))), 0u);
    EXPECT_EQ(array.InsertRecord(5, raw(wordRecord(0xFFDC, {}))), VKERR_OUT_OF_RANGE);
    EXPECT_EQ(signatures(array), (std::vector<std::uint16_t>{0xFFF2, 0xFF77, 0xFFF2, 0xFFDC}));
    EXPECT_EQ(thrownBy([&] { array.GetAt(4); }), VKERR_OUT_OF_RANGE);

    VkCompositeData found;
    std::uint32_t index = 9;
    // Two records carry 0xFFF2, at 0 and 2, and the lower index wins. The record is 6 bytes long:
    // 4 in front of the data, as the empty records show, plus the two data bytes.
    ASSERT_EQ(array.FindRecord(0xFFF2, &found, &index), 0u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(found.GetSize(), 6u);
    // A miss is a warning, not an error, and it clears the record left in the output by the
    // earlier hit.
    EXPECT_EQ(array.FindRecord(0xFFAB, &found, &index), VKWARN_NO_MATCH);
    EXPECT_TRUE(found.IsNull());
    EXPECT_EQ(index, 0u);

    // Sizes 6, 4, 6, 4: each record at an even offset, back to back.
    const unsigned char* flat = array.FlattenRecords(&size);
    ASSERT_EQ(size, 20u);
    EXPECT_EQ(Bytes(flat, flat + size), join({wordRecord(0xFFF2, {1, 2}), wordRecord(0xFF77, {}),
                                              wordRecord(0xFFF2, {3, 4}), wordRecord(0xFFDC, {})}));

    // Taken as 16 bits, -14 is 65536 - 14 = 65522, or 0xFFF2. Both matching records go in one
    // call, and the others keep their order.
    ASSERT_EQ(array.GetCompositeDataArrayBody()->RemoveBySignature(-14), 0u);  // 0xFFF2
    EXPECT_EQ(signatures(array), (std::vector<std::uint16_t>{0xFF77, 0xFFDC}));
    // Zero acts as a wildcard here: neither remaining record has signature 0, yet both are
    // removed.
    ASSERT_EQ(array.GetCompositeDataArrayBody()->RemoveBySignature(0), 0u);
    EXPECT_EQ(array.GetCount(), 0u);
}

TEST_F(CompositeData, ArraysAndContainersTradeTheirRecords) {
    VkRTContainer box(new VkRTContainerBody(0));
    for (std::uint8_t s : {0x81, 0x82, 0x83}) {
        VkRTObject record(new VkRTObjectBody(std::uint16_t(0)));
        // Gives the records a type other than composite data, so the type check further down can
        // show that building the array changes it on the container's own children.
        record.GetRTObjectBody()->SetType(VKRTTYPE_NEW_PARAGRAPH);
        const Bytes bytes = byteRecord(s, {s, s});
        record.GetRTObjectBody()->WriteBytes(std::uint32_t(bytes.size()), bytes.data(), 0);
        ASSERT_EQ(box.AddChild(record), 0u);
    }
    VkCompositeDataArray array(box);
    ASSERT_EQ(array.GetCount(), 3u);
    VkRTObject child;
    // The same handle is both the receiver and the output of each step. The loop ends at the first
    // nonzero status, which follows the last sibling.
    for (VKSTATUS s = box.GetRTContainerBody()->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child))
        EXPECT_EQ(child.GetType(), std::uint32_t(VKRTTYPE_COMPOSITE_DATA));
    // The records sit in the container still: a second container cannot take them.
    EXPECT_EQ(thrownBy([&] { array.MakeContainer(); }), 0xC00000C6u);

    VkCompositeDataArray copy;
    copy.AppendRecords(raw(byteRecord(0x81, {})));
    // This succeeds where the call above throws because the record was appended straight to the
    // array and has no parent container yet.
    VkRTContainer made = copy.MakeContainer();
    EXPECT_EQ(made.GetRTContainerBody()->GetChildCount(), 1u);

    // An array owned by an object marks it modified when records are appended to it.
    VkRTObject owner(new VkRTObjectBody(std::uint16_t(0)));
    VkCompositeDataArray owned;
    owned.AppendRecords(raw(byteRecord(0x81, {})));
    // The owner is linked after the first append, so that append can't mark it. The next one is
    // the first change the owner can hear about.
    owned.GetCompositeDataArrayBody()->Owner = owner.GetRTObjectBody();
    EXPECT_FALSE(owner.IsModified());
    owned.AppendRecords(raw(byteRecord(0x81, {})));
    EXPECT_TRUE(owner.IsModified());
    // Clears the mark left by the append. Otherwise the last check could not tell that removal,
    // unlike appending, leaves the owner unmarked.
    owner.GetRTObjectBody()->SetModified(false);
    owned.GetCompositeDataArrayBody()->RemoveBySignature(0x81);
    EXPECT_FALSE(owner.IsModified());
}

TEST_F(CompositeData, AContainerCommitsBetweenItsFramingRecords) {
    Sinks sinks;
    VkCompositeContainer box(new VkCompositeContainerBody(0));
    ASSERT_EQ(box.GetRTContainerBody()->CreateBeginRecord(0xFFF7), 0u);
    ASSERT_EQ(box.GetRTContainerBody()->CreateEndRecord(0xFFF7), 0u);
    EXPECT_EQ(box.GetCompositeContainerBody()->GetBeginSignature(), 0xFFF7u);
    for (std::uint8_t s : {0x81, 0x83}) {
        VkCompositeData record = raw(byteRecord(s, {0, 0}));
        ASSERT_EQ(box.AddChild(record), 0u);
    }
    // Commit order is begin record, children, end record, although both framing records were
    // created before any child was added. The signature 0xFFF7 is written low byte first, as F7
    // FF.
    EXPECT_EQ(sinks.commit(box), join({Bytes{0xDD, 6, 0, 0, 0xF7, 0xFF}, byteRecord(0x81, {0, 0}),
                                       byteRecord(0x83, {0, 0}), Bytes{0xDE, 6, 0, 0, 0xF7, 0xFF}}));
    EXPECT_EQ(VkCompositeContainer().GetSize(), 0u);
    VkRTContainer plain(new VkRTContainerBody(0));
    // The handle type checks the body it is given: a plain container body is refused on
    // construction, not at first use.
    EXPECT_EQ(thrownBy([&] { VkCompositeContainer c(plain); }), 0xC0000023u);
}

TEST_F(CompositeData, LengthsConvertBetweenUnits) {
    // An inch is 1440 twips and 2.54 centimetres, so units 1 and 3 both turn 2.54 into 1440, while
    // unit 2 leaves 720 unchanged. Each row is checked in both directions, with a tolerance
    // because 2.54 has no exact binary form.
    struct Case {
        double value;
        std::uint32_t unit;
        double twips;
    } cases[] = {{1.0, 0, 1440}, {2.54, 1, 1440}, {720.0, 2, 720}, {2.54, 3, 1440}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_NEAR(VkConvertToTwips(c.value, c.unit), c.twips, 1e-9);
        EXPECT_NEAR(VkConvertFromTwips(c.twips, c.unit), c.value, 1e-9);
    }
}

}  // namespace
