// The document-link table value.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/tests/rtstore.h"
#include "toolkit/richtext/vkrtlink.h"

namespace {

// Exercises link tables twice, first as free-standing values and then as the "$Links" item of a
// stored note, with the same rules for inserting, appending and deleting expected from both. Each
// link is one byte value repeated, so a table can be reduced to a short list of numbers and its
// order compared directly. The steps of a test build on the table that earlier steps left, so
// their order matters. Refused calls must leave the entries as they were.
class LinkTable : public Layer {};

struct Link {
    unsigned char bytes[VK_LINK_SIZE];
};

Link linkNo(unsigned char n) {
    Link l;
    std::memset(l.bytes, n, sizeof l.bytes);
    return l;
}

// The first byte of every entry of a table value or a table item.
template <typename Table>
std::vector<int> entries(const Table& table) {
    std::vector<int> out;
    for (std::uint32_t i = 0; i < table.GetCount(); ++i) {
        Link l;
        table.GetLink(l.bytes, i);
        out.push_back(l.bytes[0]);
    }
    return out;
}

TEST_F(LinkTable, InsertAppendAndDeleteWithIndexChecks) {
    VkLinkTableValue table;
    Link one = linkNo(1);
    // The highest index an insertion accepts is the current count, which appends. With no entries
    // that is 0; with three it is 3, so 4 is refused further down.
    EXPECT_EQ(table.InsertLink(1, one.bytes), VKERR_INVALID_PARAMETER) << "an empty table takes index 0 only";
    ASSERT_EQ(table.InsertLink(0, one.bytes), 0u);
    // One entry takes 40 bytes after a 4-byte header, giving 44.
    EXPECT_EQ(table.GetValueSize(), 44u);
    Link two = linkNo(2), three = linkNo(3);
    ASSERT_EQ(table.AddLink(three.bytes), 0u);
    ASSERT_EQ(table.InsertLink(1, two.bytes), 0u);
    EXPECT_EQ(table.InsertLink(4, two.bytes), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(entries(table), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(table.GetValueSize(), 3u * 40u + 4u);
    Link out;
    // Reading is stricter than inserting: index 3 equals the count, where an insertion could go
    // but no entry exists. GetLink reports this by throwing.
    EXPECT_EQ(thrownBy([&] { table.GetLink(out.bytes, 3); }), VKERR_INVALID_PARAMETER);

    VkLinkTableValue other;
    for (unsigned char n : {7, 8, 9}) {
        Link l = linkNo(n);
        ASSERT_EQ(other.AddLink(l.bytes), 0u);
    }
    VkLinkTableValue two_entries;
    ASSERT_EQ(two_entries.AddLink(one.bytes), 0u);
    ASSERT_EQ(two_entries.AddLink(two.bytes), 0u);
    ASSERT_EQ(two_entries.AppendLinks(other), 0u);
    EXPECT_EQ(entries(two_entries), (std::vector<int>{1, 2, 7, 8, 9})) << "appended at 2, 3 and 4";
    // The whole source goes in at index 1 in its own order, pushing links 2 and 3 from indexes 1
    // and 2 to 4 and 5.
    ASSERT_EQ(table.InsertLinks(1, other), 0u);
    EXPECT_EQ(entries(table), (std::vector<int>{1, 7, 8, 9, 2, 3}));
    EXPECT_EQ(table.AppendLinks(VkLinkTableValue()), VKERR_INVALID_PARAMETER);

    // Indexes must strictly increase, so a repeated one is refused even though entry 1 exists.
    const std::uint32_t notIncreasing[2] = {1, 1};
    EXPECT_EQ(table.DeleteLinks(2, notIncreasing), VKERR_INVALID_PARAMETER);
    const std::uint32_t outside[1] = {6};
    EXPECT_EQ(table.DeleteLinks(1, outside), VKERR_INVALID_PARAMETER);
    const std::uint32_t all[6] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(table.DeleteLinks(6, all), VKERR_INVALID_PARAMETER) << "a table is never emptied this way";
    EXPECT_EQ(entries(table), (std::vector<int>{1, 7, 8, 9, 2, 3})) << "refusals change nothing";
    // The indexes refer to the table before anything is removed: 1, 2 and 5 pick links 7, 8 and 3.
    // Applied one after another to a shrinking table, they would hit other entries, and 5 would
    // lie past the end.
    const std::uint32_t some[3] = {1, 2, 5};
    ASSERT_EQ(table.DeleteLinks(3, some), 0u);
    EXPECT_EQ(entries(table), (std::vector<int>{1, 9, 2}));
    EXPECT_EQ(VkLinkTableValue().DeleteLinks(1, some), VKERR_NOT_INITIALIZED_OBJECT);
}

TEST_F(LinkTable, AdoptedValuesAreCheckedAndAFailedAllocationKeepsTheOldValue) {
    ZMEMHANDLE h = 0;
    ASSERT_EQ(zphMemAlloc(0, 44, &h), 0);
    auto* p = static_cast<unsigned char*>(zphMemLock(h));
    p[0] = 7;
    p[2] = 2;  // says two entries, holds one
    zphMemUnlock(h);
    VkLinkTableValue table;
    // Two entries would need 84 bytes, but the handle holds 44. After the refusal the memory is
    // still there for the caller, who corrects the count and offers it again.
    EXPECT_EQ(table.Adopt(h, 44), 0xC0000026u);
    p = static_cast<unsigned char*>(zphMemLock(h));
    p[2] = 1;
    zphMemUnlock(h);
    ASSERT_EQ(table.Adopt(h, 44), 0u);
    EXPECT_EQ(table.GetCount(), 1u);

    // The addition needs a new allocation, which is made to fail. The table must still hold the
    // same handle and its one entry.
    zphTestInjectStatus("zphMemAlloc", 1, ZERR_NO_MEMORY);
    Link l = linkNo(5);
    EXPECT_EQ(table.AddLink(l.bytes), ZERR_NO_MEMORY);
    EXPECT_EQ(table.GetHandle(), h);
    EXPECT_EQ(table.GetCount(), 1u);
}

class LinkItems : public RichTextStore {
protected:
    void SetUp() override {
        RichTextStore::SetUp();
        // With throw mode off, refusals come back as statuses that the tests can compare. GetLink
        // still throws in this mode.
        VkSetThrowMode(false);
    }
    VkLinks open(VkNote& note, std::uint32_t id) { return VkLinks(openItem(note, id, "$Links").GetItemBody()); }
};

TEST_F(LinkItems, ATableOfANoteIsRewrittenAsAWholeAndReadsBack) {
    // The stored value starts with the count in two bytes, low byte first, followed by the links
    // themselves.
    std::string value = {2, 0};
    for (unsigned char n : {1, 2}) {
        Link l = linkNo(n);
        value.append(reinterpret_cast<const char*>(l.bytes), sizeof l.bytes);
    }
    const std::uint32_t id =
        testsupport::buildNote(db_, {ZNOTE_CLASS_DOCUMENT, {{"$Links", 0, ZTYPE_NOTELINK_LIST, value}}});
    {
        // The inner scope ends this note's use before it is opened again, so the second look reads
        // what was saved.
        VkNote note;
        VkLinks links = open(note, id);
        EXPECT_EQ(entries(links), (std::vector<int>{1, 2}));
        Link three = linkNo(3);
        ASSERT_EQ(links.InsertLink(1, three.bytes), 0u);
        EXPECT_EQ(links.InsertLink(5, three.bytes), VKERR_INVALID_PARAMETER);
        const std::uint32_t first[] = {0};
        // The insertion made 1, 3, 2; deleting index 0 leaves 3, 2.
        ASSERT_EQ(links.DeleteLinks(1, first), 0u);
        EXPECT_EQ(entries(links), (std::vector<int>{3, 2}));
        EXPECT_EQ(links.GetItemBody()->GetValueSize(), 2 * VK_LINK_SIZE + 4);
        ASSERT_EQ(note.Save(), 0u);
        ASSERT_EQ(note.Close(), 0u);
    }
    VkNote note;
    VkLinks links = open(note, id);
    EXPECT_EQ(entries(links), (std::vector<int>{3, 2}));
    EXPECT_EQ(thrownBy([&] {
                  Link l;
                  links.GetLink(l.bytes, 2);
              }),
              VKERR_INVALID_PARAMETER);

    // A new table outside a note, then appended to the note's.
    VkLinks fresh;
    Link seven = linkNo(7);
    EXPECT_EQ(fresh.InsertLink(1, seven.bytes), VKERR_INVALID_PARAMETER);
    ASSERT_EQ(fresh.InsertLink(0, seven.bytes), 0u);
    EXPECT_EQ(fresh.GetItemBody()->GetValueSize(), 44u);
    // The same link may appear twice; duplicates are not merged.
    ASSERT_EQ(fresh.AddLink(seven.bytes), 0u);
    ASSERT_EQ(links.AppendLinks(fresh), 0u);
    EXPECT_EQ(entries(links), (std::vector<int>{3, 2, 7, 7}));
    EXPECT_EQ(links.AppendLinks(VkLinks()), VKERR_INVALID_PARAMETER);
    const std::uint32_t none[] = {0};
    // A table without a value is reported as not initialized, not as given a wrong index.
    EXPECT_EQ(VkLinks().DeleteLinks(1, none), VKERR_NOT_INITIALIZED_OBJECT);
}

}  // namespace
