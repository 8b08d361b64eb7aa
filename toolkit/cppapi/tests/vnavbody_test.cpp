// View positions: the reset state, copies of the short form, the outline order and the
// entry number.

#include <gtest/gtest.h>

#include <string>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vnavbody.h"

namespace {

COLLECTIONPOSITION at(std::initializer_list<std::uint32_t> ordinals, std::uint8_t maxLevel = 31) {
    COLLECTIONPOSITION p{};
    p.Level = static_cast<std::uint16_t>(ordinals.size() - 1);
    p.MaxLevel = maxLevel;
    std::uint16_t i = 0;
    for (std::uint32_t o : ordinals) p.Ordinals[i++] = o;
    return p;
}

std::string str(const VkString& s) { return std::string(s.GetTextPtr(), s.GetByteCount()); }

}  // namespace

TEST(Positions, ResetCopiesAndTheEntryNumber) {
    VkVFPosition first;
    const COLLECTIONPOSITION* p = first.GetCollectionPosition();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Level, 0);
    EXPECT_EQ(p->MinLevel, 0);
    EXPECT_EQ(p->MaxLevel, 31);
    EXPECT_EQ(p->Ordinals[0], 1u);
    EXPECT_EQ(VkVFPosition::ShortSize(*p), 8u);

    // From a raw position only the short form is taken: ordinals past Level stay reset.
    COLLECTIONPOSITION raw = at({3, 1, 4});
    raw.MinLevel = 1;
    raw.Ordinals[3] = 99;
    VkVFPosition deep(&raw);
    EXPECT_EQ(str(deep.GetDocNumber('.')), "3.1.4");
    EXPECT_EQ(str(deep.GetDocNumber('/')), "3/1/4");
    EXPECT_EQ(deep.GetCollectionPosition()->MinLevel, 1);
    EXPECT_EQ(deep.GetCollectionPosition()->Ordinals[3], 0u);
    VkVFPosition copy(deep);
    EXPECT_TRUE(copy == deep);
    EXPECT_NE(copy.GetCollectionPosition(), deep.GetCollectionPosition());
    VkVFPosition reset(nullptr);
    EXPECT_TRUE(reset == first);

    // A Level past the 32 ordinals is read no further than they go.
    COLLECTIONPOSITION wild = at({2});
    wild.Level = 500;
    VkVFPosition capped(&wild);
    EXPECT_EQ(VkVFPosition::ShortSize(wild), 8u + 4 * 31);
    EXPECT_EQ(str(capped.GetDocNumber('.')).substr(0, 2), "2.");

    // Without a buffer: copies have none, comparisons and numbers throw.
    deep = static_cast<const COLLECTIONPOSITION*>(nullptr);
    EXPECT_EQ(deep.GetCollectionPosition(), nullptr);
    VkVFPosition none(deep);
    EXPECT_EQ(none.GetCollectionPosition(), nullptr);
    EXPECT_EQ(thrownBy([&] { (void)(deep == first); }), 0xC0000020u);
    EXPECT_EQ(thrownBy([&] { (void)(first == deep); }), 0xC0000020u);
    EXPECT_EQ(thrownBy([&] { (void)deep.GetDocNumber('.'); }), 0xC0000020u);
    EXPECT_EQ(thrownBy([&] { (void)(first < static_cast<const COLLECTIONPOSITION*>(nullptr)); }), 0xC0000019u);
    deep = &raw;
    EXPECT_EQ(str(deep.GetDocNumber('.')), "3.1.4");
    copy = none;
    EXPECT_EQ(copy.GetCollectionPosition(), nullptr);
}

TEST(Positions, OrderIsOrdinalByOrdinalWithParentsFirst) {
    struct Case {
        COLLECTIONPOSITION a, b;
        int order;  // a against b
    };
    const Case cases[] = {
        {at({2}), at({2}, 0), 0},   // MaxLevel (and MinLevel) do not count
        {at({2}), at({2, 1}), -1},  // a parent before its descendants
        {at({2, 5}), at({3}), -1},         {at({2, 5}), at({2, 4, 9}), 1},
        {at({1, 1, 1}), at({1, 1, 1}), 0}, {at({10}), at({9, 20}), 1},  // ordinals compare as numbers
    };
    for (const Case& c : cases) {
        VkVFPosition a(&c.a), b(&c.b);
        SCOPED_TRACE(str(a.GetDocNumber('.')) + " against " + str(b.GetDocNumber('.')));
        EXPECT_EQ(a == b, c.order == 0);
        EXPECT_EQ(a != b, c.order != 0);
        EXPECT_EQ(a < b, c.order < 0);
        EXPECT_EQ(a <= b, c.order <= 0);
        EXPECT_EQ(a > b, c.order > 0);
        EXPECT_EQ(a >= b, c.order >= 0);
        EXPECT_EQ(a == &c.b, c.order == 0);
        EXPECT_EQ(a != &c.b, c.order != 0);
        EXPECT_EQ(a < &c.b, c.order < 0);
        EXPECT_EQ(a <= &c.b, c.order <= 0);
        EXPECT_EQ(a > &c.b, c.order > 0);
        EXPECT_EQ(a >= &c.b, c.order >= 0);
    }
}
