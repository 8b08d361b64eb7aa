/*
 * Checks that a free-standing item value can be read, changed, resized, normalized and copied by
 * byte offset, and which item type a data type and body class give. The tests build a value from
 * raw bytes, act on the VkItemBody, then read the whole value back and compare it byte by byte.
 * Offsets and sizes count the two-byte type word at the front. Statuses are compared as plain
 * numbers, so throw mode is switched off where failures should be returned; calls with no status
 * to return are checked through thrownBy.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkitem.h"

namespace {

class ItemBodies : public Layer {};

// Reads from offset 0, so the result starts with the type word. A failed read is recorded without
// stopping the test and gives back zeros.
std::vector<std::uint8_t> bytesOf(VkItemBody& b) {
    std::vector<std::uint8_t> v(b.GetValueSize());
    EXPECT_EQ(b.GetValueBytes(0, b.GetValueSize(), v.data()), 0u);
    return v;
}

// A number value: type word, then the 8-byte number.
std::vector<std::uint8_t> number(std::uint16_t type, double d) {
    // Ten bytes are the two of the type word plus the eight of the double, copied separately so
    // that no padding comes between them.
    std::vector<std::uint8_t> v(10);
    std::memcpy(v.data(), &type, 2);
    std::memcpy(v.data() + 2, &d, 8);
    return v;
}

TEST_F(ItemBodies, FreeStandingValuesKeepBoundsLocksAndGaps) {
    VkThrowModeScope quiet(false);
    const std::uint8_t src[] = {0x00, 0x05, 'a', 'b', 'c', 'd'};
    // The type 0x500 is stored low byte first, as 00 05, so 'a' is at offset 2 and the value is 6
    // bytes long.
    VkItemBody b(src, 0x500, sizeof src);
    EXPECT_EQ(b.GetDataType(), 0x500);
    EXPECT_EQ(bytesOf(b), (std::vector<std::uint8_t>{0x00, 0x05, 'a', 'b', 'c', 'd'}));
    std::uint8_t one = 0;
    // The end of the range decides: 6 + 0 = 6 just fits a value of 6 bytes, while 6 + 1 and 5 + 2
    // both reach 7 and are refused. The refused write must not mark the value modified.
    EXPECT_EQ(b.GetValueBytes(6, 0, &one), 0u);
    EXPECT_EQ(b.GetValueBytes(6, 1, &one), 0xC0000048u);
    EXPECT_EQ(b.SetValueBytes(5, 2, "xy"), 0xC0000048u);
    EXPECT_FALSE(b.IsModified());

    // Nested locks: the pool is released only by the last unlock.
    void* p1 = b.LockValue();
    EXPECT_EQ(b.LockValue(), p1);
    EXPECT_EQ(b.GetLockCount(), 2u);
    b.UnlockValue(false);
    EXPECT_EQ(b.GetLockCount(), 1u);
    b.UnlockValue(true);
    EXPECT_EQ(b.GetLockCount(), 0u);

    // A gap inside keeps the bytes after it in order; a gap at the end appends.
    ASSERT_EQ(b.InsertBytes(3, 2), 0u);
    // The gap at 3 moves b, c and d up to offsets 5 to 7 and makes the size 8, so offset 8 is then
    // the end and the next insert appends. At size 9, offset 10 lies past the end.
    ASSERT_EQ(b.SetValueBytes(3, 2, "XY"), 0u);
    ASSERT_EQ(b.InsertBytes(8, 1), 0u);
    ASSERT_EQ(b.SetValueBytes(8, 1, "Z"), 0u);
    EXPECT_EQ(bytesOf(b), (std::vector<std::uint8_t>{0x00, 0x05, 'a', 'X', 'Y', 'b', 'c', 'd', 'Z'}));
    EXPECT_EQ(b.InsertBytes(10, 1), 0xC0000048u);
    // Takes out a, X and Y at offsets 2 to 4 and leaves 6 bytes; deleting 2 at offset 5 would need
    // a seventh.
    ASSERT_EQ(b.DeleteBytes(2, 3), 0u);
    EXPECT_EQ(bytesOf(b), (std::vector<std::uint8_t>{0x00, 0x05, 'b', 'c', 'd', 'Z'}));
    EXPECT_EQ(b.DeleteBytes(5, 2), 0xC0000048u);

    // Resizing to the same size still marks the value changed; below 2 is refused.
    b.SetModified(false);
    EXPECT_EQ(b.SetValueSize(b.GetValueSize()), 0u);
    EXPECT_TRUE(b.IsModified());
    EXPECT_EQ(b.SetValueSize(1), 0xC000001Bu);

    // A second Close has a status of its own, different from the one other calls give on a closed
    // value. LockValue and the constructors throw even with throw mode off. A size of 1 has no
    // room for the type word, and 65536 is too large.
    EXPECT_EQ(b.Close(), 0u);
    EXPECT_EQ(b.Close(), 0xD0000131u);
    EXPECT_EQ(b.GetValueBytes(0, 0, &one), 0xC0000045u);
    EXPECT_EQ(thrownBy([&] { b.LockValue(); }), 0xC0000045u);
    EXPECT_EQ(thrownBy([] { VkItemBody tooSmall(nullptr, 0x300, 1); }), 0xC000001Bu);
    EXPECT_EQ(thrownBy([] { VkItemBody tooLarge(nullptr, 0x300, 65536); }), 0xC000001Bu);
}

// What a number value becomes when its note is written.
TEST_F(ItemBodies, NormalizeWritesOneEntryListsAsSingleValuesAndEmptyValuesAsLists) {
    VkThrowModeScope quiet(false);
    // A list is the type word, the count of single numbers and the count of ranges, two bytes
    // each, then the entries: 6 + 8 = 14 bytes for one number.
    std::vector<std::uint8_t> list(14);
    const std::uint16_t head[3] = {0x301, 1, 0};
    const double d = 2.5;
    std::memcpy(list.data(), head, 6);
    std::memcpy(list.data() + 6, &d, 8);

    VkItemBody one(list.data(), 0x301, 14);
    EXPECT_EQ(one.GetCount(), 1u);
    ASSERT_EQ(one.Normalize(), 0u);
    EXPECT_EQ(bytesOf(one), number(0x300, 2.5));
    // The bytes have changed from 14 to 10, yet normalizing does not count as a modification.
    EXPECT_FALSE(one.IsModified());

    VkItemBody kept(list.data(), 0x301, 14);
    kept.SetKeepAsList(true);
    ASSERT_EQ(kept.Normalize(), 0u);
    EXPECT_EQ(bytesOf(kept), list);

    // A single value marked keep-as-list becomes a one-entry list.
    auto single = number(0x300, 2.5);
    VkItemBody grown(single.data(), 0x300, 10);
    grown.SetKeepAsList(true);
    ASSERT_EQ(grown.Normalize(), 0u);
    EXPECT_EQ(bytesOf(grown), list);

    VkItemBody empty(nullptr, 0x300, 2);
    EXPECT_EQ(empty.GetCount(), 0u);
    ASSERT_EQ(empty.Normalize(), 0u);
    // The two-byte value grows to a six-byte list head: type 0x301 low byte first, then zero
    // numbers and zero ranges.
    EXPECT_EQ(bytesOf(empty), (std::vector<std::uint8_t>{0x01, 0x03, 0, 0, 0, 0}));

    // A one-entry list that is a range stays a list.
    std::vector<std::uint8_t> range(22, 0);
    // Here the count of numbers is 0 and the count of ranges is 1; the range takes the 16 bytes
    // after the head, 6 + 16 = 22.
    const std::uint16_t rhead[3] = {0x301, 0, 1};
    std::memcpy(range.data(), rhead, 6);
    VkItemBody ranged(range.data(), 0x301, 22);
    ASSERT_EQ(ranged.Normalize(), 0u);
    EXPECT_EQ(bytesOf(ranged), range);
}

TEST_F(ItemBodies, CopyingAValueGivesTheCallerABlockOfItsOwn) {
    auto single = number(0x300, 7.0);
    ZBLOCKID copy{};
    {
        VkItemBody b(single.data(), 0x300, 10);
        // The body goes out of scope right after this, so the checks below read a block that has
        // to outlive the value it came from.
        ASSERT_EQ(b.CopyValueToNewBlock(&copy), 0u);
    }
    ASSERT_NE(copy.pool, 0u);
    auto* p = static_cast<std::uint8_t*>(zphMemLock(copy.pool));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(p, p + 10), single);
    zphMemUnlock(copy.pool);
    // The block belongs to the caller, who unlocks and frees it; a status of 0 shows that the body
    // had not freed it already.
    EXPECT_EQ(zphMemFree(copy.pool), 0u);
}

}  // namespace

TEST(ItemTypes, FromTheDataTypeAndTheBodyClass) {
    struct Case {
        std::uint16_t dataType;
        VKCLASSID bodyClass;
        std::uint32_t itemType;
    };
    // Single types turn into their list types (0x300 gives 0x301) and list types stay as they are.
    // For data type 1 the body class decides the high bits. Types with no item type, such as 0x17
    // and 0x800, give 0.
    const Case cases[] = {
        {0x500, VKCLASSID_ITEMBODY, 0x501},
        {0x501, VKCLASSID_ITEMBODY, 0x501},
        {0x300, VKCLASSID_ITEMBODY, 0x301},
        {0x401, VKCLASSID_ITEMBODY, 0x401},
        {1, VKCLASSID_ITEMBODY, 1},
        {1, VKCLASSID_OLEOBJECTBODY, 0xC0000001u},
        {1, VKCLASSID_FONTTABLEBODY, 0x80000001u},
        {1, VKCLASSID_ACTIONSBODY, 0xA0000001u},
        {3, VKCLASSID_ITEMBODY, 3},
        {0x16, VKCLASSID_ITEMBODY, 0x16},
        {0x17, VKCLASSID_ITEMBODY, 0},
        {0x18, VKCLASSID_ITEMBODY, 0x18},
        {0x700, VKCLASSID_ITEMBODY, 0x700},
        {0, VKCLASSID_ITEMBODY, 0},
        {0x800, VKCLASSID_ITEMBODY, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VkItem::ToItemType(c.dataType, 0, c.bodyClass), c.itemType) << c.dataType << " " << c.bodyClass;
}
