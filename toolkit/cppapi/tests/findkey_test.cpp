// Find keys, their table and find options.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vfindkey.h"

namespace {

// Copies the two bytes out, so the offset need not be aligned, and reads them in the machine's own
// byte order.
std::uint16_t word(const void* table, std::size_t offset) {
    std::uint16_t v;
    std::memcpy(&v, static_cast<const unsigned char*>(table) + offset, 2);
    return v;
}

// Passes the length explicitly, so 0 bytes makes an empty text and large sizes need no terminator.
VkString textOf(std::size_t bytes, char c = 'k') {
    std::string s(bytes, c);
    return VkString::FromGMBCS(s.data(), static_cast<std::uint32_t>(s.size()));
}

}  // namespace

TEST(FindKeys, KeySizesAndTheKeyTable) {
    struct Case {
        std::size_t bytes;
        VKSTATUS status;
    };
    // A key's value is a two-byte type word plus the text. 65533 bytes make 65535, the largest
    // size a 16-bit length can hold; one byte more is refused, and so is an empty text.
    for (const Case& c : {Case{1, 0}, Case{65533, 0}, Case{65534, 0xC0000028u}, Case{0, 0xC000001Cu}}) {
        // Starts at a value that no case expects, so a constructor that never sets the status
        // fails the test.
        VKSTATUS status = 1;
        VkVFFindKey key(textOf(c.bytes), &status);
        EXPECT_EQ(status, c.status) << c.bytes;
        EXPECT_EQ(key.GetValueSize(), c.status ? 0u : c.bytes + 2) << c.bytes;
        EXPECT_EQ(key.GetValue() == nullptr, c.status != 0) << c.bytes;
    }

    VkVFFindKeys keys;
    ASSERT_EQ(keys.Append(VkString::FromGMBCS("ab")), 0u);
    ASSERT_EQ(keys.Append(VkString::FromGMBCS("xyz")), 0u);
    const void* table = keys.GetItemTable();
    // Total, count, then per key a nameless descriptor, then the typed values in order.
    EXPECT_EQ(word(table, 0), 4 + (4 + 4) + (4 + 5));
    EXPECT_EQ(word(table, 2), 2);
    EXPECT_EQ(word(table, 4), 0);
    // The length in a descriptor includes the type word: 2 + 2 for "ab", and 2 + 3 for "xyz" at
    // offset 10. The values start at 12, after the four header bytes and two descriptors of four
    // bytes each.
    EXPECT_EQ(word(table, 6), 4);
    EXPECT_EQ(word(table, 8), 0);
    EXPECT_EQ(word(table, 10), 5);
    EXPECT_EQ(word(table, 12), 0x0500);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(table) + 14, "ab", 2), 0);
    EXPECT_EQ(word(table, 16), 0x0500);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(table) + 18, "xyz", 3), 0);
    // Asking again without a change gives the same table, not a newly built one.
    EXPECT_EQ(keys.GetItemTable(), table);

    // A copy has its own keys and table; an append drops the cached table.
    VkVFFindKeys copy(keys);
    EXPECT_EQ(copy.GetCount(), 2u);
    EXPECT_NE(copy.GetItemTable(), table);
    // The first word of the table is its total size, here 21, so the comparison covers the whole
    // table.
    EXPECT_EQ(std::memcmp(copy.GetItemTable(), table, word(table, 0)), 0);
    ASSERT_EQ(copy.Append(VkString::FromGMBCS("q")), 0u);
    EXPECT_EQ(word(copy.GetItemTable(), 2), 3);
    EXPECT_EQ(word(keys.GetItemTable(), 2), 2);

    // Failures of the key are the append's; the throw mode decides whether they throw.
    EXPECT_EQ(keys.Append(VkString()), 0xC000001Cu);
    EXPECT_EQ(keys.GetCount(), 2u);
    keys.DeleteAllKeys();
    EXPECT_EQ(keys.GetCount(), 0u);
}

TEST(FindKeys, TheTableAndTheKeyCountHaveLimits) {
    VkVFFindKeys two;
    ASSERT_EQ(two.Append(textOf(32000)), 0u);
    ASSERT_EQ(two.Append(textOf(32000)), 0u);
    // 4 + 2 * (4 + 32002) = 64016 still fits the 16-bit total. A third key makes 96022; the append
    // accepts it, and the failure comes only when the table is asked for.
    EXPECT_EQ(word(two.GetItemTable(), 0), 64016);
    ASSERT_EQ(two.Append(textOf(32000)), 0u);
    EXPECT_EQ(thrownBy([&] { two.GetItemTable(); }), 0xC000006Eu);

    VkVFFindKeys many;
    // 65535 is the highest count the table's 16-bit count word can hold.
    for (std::uint32_t i = 0; i < 65535; ++i) ASSERT_EQ(many.Append(VkString::FromGMBCS("k")), 0u);
    VKSTATUS status = 0;
    auto* extra = new VkVFFindKey(VkString::FromGMBCS("k"), &status);
    // The list takes over the key even when it refuses it, so the test must not delete it.
    EXPECT_EQ(many.Append(extra), 0xC000006Du);  // and the key is gone with it
    EXPECT_EQ(many.GetCount(), 65535u);
}

TEST(FindKeys, OptionsDefaultToLooseMatchingAndRefuseForeignComparisonBits) {
    VkVFFindOptions o;
    EXPECT_EQ(o.GetFlags(), 0x000B);
    EXPECT_FALSE(o.GetMatchWholeWord());
    EXPECT_FALSE(o.GetMatchCase());
    EXPECT_FALSE(o.GetMatchAccent());
    EXPECT_TRUE(o.GetMatchCategories());
    o.SetMatchWholeWord(true);
    o.SetMatchCase(true);
    o.SetMatchAccent(true);
    o.SetMatchCategories(false);
    o.SetUpdateIfNotFound(true);
    o.SetMatchOverlappingRanges(true);
    o.SetMatchAnyNonCategory(true);
    // Nothing of the default 0x000B is left; the flags now add up to 0x0720.
    EXPECT_EQ(o.GetFlags(), 0x0400 | 0x0020 | 0x0100 | 0x0200);
    ASSERT_EQ(o.SetComparison(VKVFCOMPARISON_GREATER_OR_EQUAL), 0u);
    EXPECT_EQ(o.GetComparison(), 0x0880);
    // 0x0100 is an option bit that is already set, not a comparison. The refusal must change
    // neither the comparison nor that option.
    EXPECT_EQ(o.SetComparison(0x0100), 0xC000001Bu);
    EXPECT_EQ(o.GetComparison(), 0x0880);
    EXPECT_EQ(o.GetFlags() & 0x0100, 0x0100);
    VkVFFindOptions copy(o);
    EXPECT_EQ(copy.GetFlags(), o.GetFlags());
}
