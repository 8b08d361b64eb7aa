// Trees of rich-text objects: linking, index values, copies, text and commits.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/design/vkfield.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/richtext/vkrtobj.h"

namespace {

// Exercises rich-text trees through their handles and bodies: small records made by leaf are
// linked to each other or hung under a container, then child order, index values, sizes and status
// codes are checked. Order shows in two forms that have to agree, the sibling chain that children
// walks and the index values handed out at insertion. Record bytes stay private to a body until
// Commit lays the records of a whole tree into one buffer, after which the body refers to that
// buffer.
class RTTree : public Layer {};

// A detached plain object holding one byte-form record.
VkRTObject leaf(std::uint8_t signature, std::uint32_t type = VKRTTYPE_NEW_PARAGRAPH, std::uint8_t extra = 0) {
    // The record uses the byte form of the header: signature in byte 0, total length in byte 1.
    // The type is set separately, because the searches go by the type and not by the signature.
    auto* body = new VkRTObjectBody(std::uint16_t(0));
    body->SetType(type);
    // The length counts the two header bytes too, so extra = 2 gives a record of 4 bytes, of which
    // the last two are 'r' filler.
    const std::uint8_t length = std::uint8_t(2 + extra);
    std::vector<unsigned char> record(length, 'r');
    record[0] = signature;
    record[1] = length;
    body->WriteBytes(length, record.data(), 0);
    return VkRTObject(body);
}

// Collects the direct children in sibling order without going down into nested containers. The
// pointers are borrowed from the tree and are meant for comparison while it still stands.
std::vector<VkRTObjectBody*> children(VkRTBaseContainerBody* container) {
    std::vector<VkRTObjectBody*> out;
    VkRTObject child;
    // The same handle is both the object asked and the place for the answer, so each step moves
    // child along. Any non-zero status ends the walk, an error just like the ordinary end of the
    // list.
    for (VKSTATUS s = container->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child))
        out.push_back(child.GetRTObjectBody());
    return out;
}

// The expected values fit a step of one third of the gap: (13000 - 10000) / 3 = 1000 gives 11000,
// and (300001 - 1) / 3 = 100000 gives 100001. With the upper bound of 4,000,000,000 a third would
// be far larger, yet the new object lands just 100000 after its neighbour, so the step has a
// ceiling.
TEST_F(RTTree, InsertionSpacesIndexValuesBetweenTheNeighbours) {
    struct Case {
        std::uint32_t left, right;  // index values of two top-level neighbours; 0: none
        bool before;
        std::uint32_t expected;
    } cases[] = {
        {10000, 13000, false, 11000},
        {1, 0, false, 100001},      // lone object, upper bound 4,000,000,000
        {0, 300001, true, 100001},  // before the first one, lower bound 1
        {10000, 13000, true, 11000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        VkRTObject a = leaf(0x81), b = leaf(0x81), n = leaf(0x81);
        VkRTObject anchor;
        // Two given neighbours are linked first and n goes between them. With one given, the bound
        // on the other side is the end of the whole range.
        if (c.left && c.right) {
            a.GetRTObjectBody()->SetIndexValue(c.left);
            b.GetRTObjectBody()->SetIndexValue(c.right);
            // Link them by hand into a parentless chain through an insertion with room.
            b.GetRTObjectBody()->SetIndexValue(c.right);
            ASSERT_EQ(a.InsertAfter(b), 0u);
            // Linking gives b an index value of its own, as the lone-object case shows for n, so
            // the wanted right value has to be written again before n goes in.
            b.GetRTObjectBody()->SetIndexValue(c.right);
            anchor = c.before ? b : a;
        } else {
            // Just one of the two values is non-zero here, and it becomes the value of the single
            // anchor.
            a.GetRTObjectBody()->SetIndexValue(c.left ? c.left : c.right);
            anchor = a;
        }
        ASSERT_EQ(c.before ? anchor.InsertBefore(n) : anchor.InsertAfter(n), 0u);
        EXPECT_EQ(n.GetRTObjectBody()->GetIndexValue(), c.expected);
        EXPECT_TRUE(c.before ? n.IsBefore(anchor) : anchor.IsBefore(n));
        // The statuses are left unchecked because in the single-neighbour cases b was never linked
        // to anything.
        a.RemoveFromContainer();
        b.RemoveFromContainer();
        n.RemoveFromContainer();
    }
}

// Covers the first child of an empty container, a container as a child, and re-spacing when
// neighbours sit too close. A leaf needs one index value, while a container needs a start and an
// end with room between them.
TEST_F(RTTree, ContainersPlaceTheirFirstChildAndReSpaceWhenTight) {
    VkRTContainer root;
    ASSERT_EQ(root.AddChild(leaf(0x81)), 0u);
    VkRTObject first;
    ASSERT_EQ(root.GetRTContainerBody()->GetFirstChild(&first), 0u);
    EXPECT_EQ(first.GetRTObjectBody()->GetIndexValue(), 100001u);

    VkRTContainer narrow(new VkRTContainerBody(0));
    // The range 1..3001 has a third of 1000. The inner container therefore starts one step in, at
    // 1001, and ends two steps in, at 2001, which leaves the last third free behind it.
    narrow.GetRTContainerBody()->SetEndIndexValue(3001);
    VkRTContainer inner(new VkRTContainerBody(0));
    ASSERT_EQ(narrow.AddChild(inner), 0u);
    EXPECT_EQ(inner.GetRTObjectBody()->GetIndexValue(), 1001u);
    EXPECT_EQ(inner.GetRTObjectBody()->GetEndIndexValue(), 2001u);

    // 1..101 holding two leaves: positions 1 + 2 + 2, step 20.
    VkRTContainer small(new VkRTContainerBody(0));
    // The range is wide at first so that both leaves go in without trouble; it is narrowed
    // afterwards to make the re-spacing do the work.
    small.GetRTContainerBody()->SetEndIndexValue(100000);
    VkRTObject x = leaf(0x81), y = leaf(0x81);
    ASSERT_EQ(small.AddChild(x), 0u);
    ASSERT_EQ(small.AddChild(y), 0u);
    small.GetRTContainerBody()->SetEndIndexValue(101);
    // The step is (101 - 1) / 5 = 20. Each leaf takes up two of the positions, so x gets position
    // 1, which is 1 + 20 = 21, and y gets position 3, which is 1 + 60 = 61.
    ASSERT_EQ(small.GetRTContainerBody()->ReassignIndexValues(), 0u);
    EXPECT_EQ(x.GetRTObjectBody()->GetIndexValue(), 21u);
    EXPECT_EQ(y.GetRTObjectBody()->GetIndexValue(), 61u);

    // Neighbours 21 and 61 leave step 13: the parent is re-spaced, then there is still no
    // room for a step of 1000 in 1..101, and a step above 1 is taken.
    VkRTObject z = leaf(0x81);
    ASSERT_EQ(x.InsertAfter(z), 0u);
    // Just the order is checked, not the numbers, because the insertion may have moved x and y as
    // well.
    EXPECT_TRUE(x.IsBefore(z));
    EXPECT_TRUE(z.IsBefore(y));
    // A range too narrow for anything more fails and leaves the tree as it was.
    small.GetRTContainerBody()->SetEndIndexValue(8);
    ASSERT_NE(small.GetRTContainerBody()->ReassignIndexValues(), 0xFFFFFFFFu);
    VkRTObject w = leaf(0x81);
    EXPECT_EQ(z.InsertAfter(w), 0xC0000026u);
    EXPECT_EQ(small.GetRTContainerBody()->GetChildCount(), 3u);
    EXPECT_TRUE(w.GetRTObjectBody()->GetRTParentBody() == nullptr);
}

// Builds the order a, b, c, d out of sequence, so that both insertions beside an existing child
// have to repair links on two sides.
TEST_F(RTTree, LinkingAndUnlinkingKeepsTheChildListInOrder) {
    VkRTContainer root;
    VkRTObject a = leaf(0x81), b = leaf(0x81), c = leaf(0x81), d = leaf(0x81);
    ASSERT_EQ(root.AddChild(a), 0u);
    ASSERT_EQ(root.AddChild(c), 0u);
    // The receiver is the anchor and the argument is the new object: b goes in front of c, which
    // leaves it between a and c.
    ASSERT_EQ(c.InsertBefore(b), 0u);
    ASSERT_EQ(c.InsertAfter(d), 0u);
    auto* body = root.GetRTContainerBody();
    EXPECT_EQ(children(body), (std::vector<VkRTObjectBody*>{a.GetRTObjectBody(), b.GetRTObjectBody(),
                                                            c.GetRTObjectBody(), d.GetRTObjectBody()}));
    // children has shown the sibling chain; this shows that the index values tell the same order.
    EXPECT_TRUE(a.IsBefore(b) && b.IsBefore(c) && c.IsBefore(d));
    EXPECT_EQ(a.InsertAfter(d), 0xC00000C6u) << "already a member";
    // An object has to leave its container before it can be added again, even to the container it
    // is already in.
    EXPECT_EQ(root.AddChild(b), 0xC00000C6u);

    // Takes away the last child and then the first, the two removals that have to move an end of
    // the list and not just join two neighbours.
    ASSERT_EQ(d.RemoveFromContainer(), 0u);
    ASSERT_EQ(a.RemoveFromContainer(), 0u);
    EXPECT_EQ(children(body), (std::vector<VkRTObjectBody*>{b.GetRTObjectBody(), c.GetRTObjectBody()}));
    VkRTObject parent;
    // Having no parent is reported as a warning and not as an error, so a caller has to test for
    // this status by value.
    EXPECT_EQ(a.GetParent(&parent), VKWARN_NO_MATCH);
    EXPECT_EQ(b.GetParent(&parent), 0u);
    EXPECT_EQ(parent.GetRTObjectBody(), body);
    EXPECT_TRUE(body->IsModified());
    EXPECT_EQ(body->GetChildCount(), 2u);
    // The removed objects can go in again.
    ASSERT_EQ(b.InsertBefore(a), 0u);
    EXPECT_EQ(children(body).front(), a.GetRTObjectBody());
}

// The tree is root holding p1, section and p2, with brk inside section. Document order is
// therefore p1, section, brk, p2, although brk sits one level deeper.
TEST_F(RTTree, SearchesByTypeWalkTheTreeInDocumentOrder) {
    VkRTContainer root;
    VkRTContainer section(new VkRTContainerBody(0));
    VkRTObject p1 = leaf(0x83, VKRTTYPE_PAB_REFERENCE, 2), p2 = leaf(0x83, VKRTTYPE_PAB_REFERENCE, 2);
    VkRTObject brk = leaf(0x81);
    ASSERT_EQ(root.AddChild(p1), 0u);
    ASSERT_EQ(root.AddChild(section), 0u);
    ASSERT_EQ(section.AddChild(brk), 0u);
    ASSERT_EQ(root.AddChild(p2), 0u);
    auto* body = root.GetRTContainerBody();
    VkRTObject found;
    // The match is by kind and not by equal type: a search for the general paragraph type finds
    // p1, whose own type is the reference.
    ASSERT_EQ(body->GetFirstChildOfType(VKRTTYPE_PAB, &found), 0u);
    EXPECT_EQ(found, p1);
    // The search starts after p1 and goes down into section, so a child here means a descendant at
    // any depth.
    ASSERT_EQ(body->GetNextChildOfType(p1, VKRTTYPE_NEW_PARAGRAPH, &found), 0u);
    EXPECT_EQ(found, brk);
    ASSERT_EQ(body->GetNextChildOfType(brk, VKRTTYPE_PAB_REFERENCE, &found), 0u) << "climbs out of the section";
    EXPECT_EQ(found, p2);
    // Each type other than 0 is a kind of VKRTTYPE_OBJECT, so a miss can only mean that nothing
    // follows p2.
    EXPECT_EQ(body->GetNextChildOfType(p2, VKRTTYPE_OBJECT, &found), VKWARN_NO_MATCH);
    ASSERT_EQ(body->GetLastChildOfType(VKRTTYPE_NEW_PARAGRAPH, &found), 0u);
    EXPECT_EQ(found, brk);
    ASSERT_EQ(body->GetPreviousChildOfType(p2, VKRTTYPE_NEW_PARAGRAPH, &found), 0u);
    EXPECT_EQ(found, brk);
    EXPECT_EQ(body->GetFirstChildOfType(VKRTTYPE_TABLE, &found), VKWARN_NO_MATCH);
    // found still held brk from the search before. A miss empties the handle, so a stale result
    // cannot be taken for a hit.
    EXPECT_TRUE(found.IsNull());
    // Both section and root are containers; the nearest one wins.
    ASSERT_EQ(brk.GetAncestorOfType(VKRTTYPE_CONTAINER, &found), 0u);
    EXPECT_EQ(found.GetRTObjectBody(), section.GetRTObjectBody());
    VkRTObject common;
    // The two objects sit at different depths, brk inside section and p2 directly under root, so
    // the climb has to end at root for both.
    ASSERT_EQ(brk.GetRTObjectBody()->GetCommonContainer(p2.GetRTObjectBody(), &common), 0u);
    EXPECT_EQ(common.GetRTObjectBody(), body);
    EXPECT_TRUE(brk.GetRTObjectBody()->IsInSameTree(p1.GetRTObjectBody()));
    VkRTObject stranger = leaf(0x81);
    EXPECT_FALSE(brk.GetRTObjectBody()->IsInSameTree(stranger.GetRTObjectBody()));
}

// Copies a tree with a nested container, a name and an id counter, then looks at which kinds of
// target a copy accepts.
TEST_F(RTTree, DeepCopiesGetFreshIndexValuesAndTheirOwnRecords) {
    VkRTContainer source;
    VkRTContainer section(new VkRTContainerBody(0));
    ASSERT_EQ(source.AddChild(leaf(0x83, VKRTTYPE_PAB_REFERENCE, 2)), 0u);
    ASSERT_EQ(source.AddChild(section), 0u);
    ASSERT_EQ(section.AddChild(leaf(0x81)), 0u);
    ASSERT_EQ(source.AddChild(leaf(0x81)), 0u);
    ASSERT_EQ(source.GetRTContainerBody()->SetName(VkString("Part one")), 0u);
    EXPECT_EQ(source.AllocatePABID(), 1);
    // The nested container passes the request up, so ids stay unique across the tree: the root
    // gave out 1 before, and section gets 2.
    EXPECT_EQ(section.AllocatePABID(), 2) << "ids come from the root";

    VkRTContainer copy;
    ASSERT_EQ(copy.CopyFrom(source), 0u);
    auto* body = copy.GetRTContainerBody();
    auto kids = children(body);
    ASSERT_EQ(kids.size(), 3u);
    for (VkRTObjectBody* kid : kids)
        for (VkRTObjectBody* original : children(source.GetRTContainerBody())) EXPECT_NE(kid, original);
    // The copy is spaced like a newly filled container, so its first child gets 100001, the value
    // a first child gets in an empty root.
    EXPECT_EQ(kids[0]->GetIndexValue(), 100001u);
    // The cast holds because the second child is the copy of section, which is a container.
    EXPECT_EQ(children(static_cast<VkRTBaseContainerBody*>(kids[1])).size(), 1u);
    // The counter comes along with the copy. Otherwise new ids in the copy would start at 1 again
    // and clash with those already used in it.
    EXPECT_EQ(body->GetPABIDCounter(), 2);
    VkString name;
    ASSERT_EQ(body->GetName(&name), 0u);
    EXPECT_STREQ(name.GetTextPtr(), "Part one");
    EXPECT_EQ(copy.GetSize(), source.GetSize());

    // A copy into a body that sits in a container is refused.
    VkRTObject member;
    ASSERT_EQ(source.GetRTContainerBody()->GetFirstChild(&member), 0u);
    EXPECT_EQ(member.CopyFrom(leaf(0x81)), 0xC00000C6u);
    // The refused copy must leave the old record in place, here the paragraph reference with its
    // signature 0x83.
    EXPECT_EQ(member.GetRTObjectBody()->GetCDSignature(), 0x83);

    // Mode 1 keeps the links of the copy, any other clears them.
    VkRTObject kept;
    ASSERT_EQ(source.GetRTContainerBody()->GetLastChild(&kept), 0u);
    // Mode 1 lifts the ban on copying into a linked body but not the type check.
    EXPECT_EQ(kept.GetRTObjectBody()->CopyFrom(member.GetRTObjectBody(), 1), VKERR_INAPPROPRIATE)
        << "a paragraph reference is no paragraph break";
    // The temporary handle lives until the end of the full expression, so the raw body pointer
    // taken from it holds for the whole call.
    ASSERT_EQ(kept.GetRTObjectBody()->CopyFrom(leaf(0x81, VKRTTYPE_NEW_PARAGRAPH, 2).GetRTObjectBody(), 1), 0u);
    VkRTObject parent;
    EXPECT_EQ(kept.GetParent(&parent), 0u);
    // The record now has the 4 bytes of the new source instead of its former 2, while the parent
    // link checked above is still there.
    EXPECT_EQ(kept.GetSize(), 4u);
}

// A paragraph break contributes one newline and a paragraph reference contributes nothing, so
// three children give two characters.
TEST_F(RTTree, TextOfContainersJoinsTheChildrenAndStopsShortOf64K) {
    VkRTContainer root;
    ASSERT_EQ(root.AddChild(leaf(0x81)), 0u);
    ASSERT_EQ(root.AddChild(leaf(0x83, VKRTTYPE_PAB_REFERENCE, 2)), 0u);
    ASSERT_EQ(root.AddChild(leaf(0x81)), 0u);
    VkString text;
    ASSERT_EQ(root.GetText(&text), 0u);
    EXPECT_STREQ(text.GetTextPtr(), "\n\n");
    VkRTObject empty(new VkRTObjectBody(std::uint16_t(0)));
    ASSERT_EQ(empty.GetText(&text), 0u);
    // text still held the newlines of the container; reading an object without a record has to
    // replace them and not leave them standing.
    EXPECT_EQ(text.GetByteCount(), 0u);
    EXPECT_EQ(empty.GetRTObjectBody()->GetCDSignature(), 0);

    // 65,534 bytes of text is the limit: the break that would reach it is left out.
    VkRTContainer many;
    // Each break adds one byte, so 65,534 of them would reach the limit exactly. The last is
    // dropped and 65,533 remain.
    for (int i = 0; i < 65534; ++i) ASSERT_EQ(many.AddChild(leaf(0x81)), 0u);
    // The status tells of the cut, but the text gathered up to that point is still handed over.
    ASSERT_EQ(many.GetText(&text), 0xD0000147u);
    EXPECT_EQ(text.GetByteCount(), 65533u);
}

// Follows record bytes from the first write to their place in committed memory. Two lengths are
// kept apart throughout: the size of the block, and the length the record header states.
TEST_F(RTTree, RecordsArePrivateUntilCommittedAndThenLieInTheCommittedMemory) {
    VkRTObject record(new VkRTObjectBody(std::uint16_t(0)));
    auto* body = record.GetRTObjectBody();
    // With 0xFF as the second byte the length is in the word after it, low byte first: 4, 0 means
    // 4. The records made by leaf hold their length in the second byte itself.
    const unsigned char header[4] = {0x85, 0xFF, 4, 0};
    ASSERT_EQ(body->WriteBytes(4, header, 0), 0u);
    const unsigned char three[3] = {1, 2, 3};
    ASSERT_EQ(body->WriteBytes(3, three, 0), 0u);
    EXPECT_EQ(body->CurrentBlock().GetSize(), 4u) << "3 bytes at 0 keep the size 4";
    ASSERT_EQ(body->WriteBytes(4, header, 0), 0u);
    ASSERT_EQ(body->WriteBytes(3, three, 3), 0u);
    EXPECT_EQ(body->CurrentBlock().GetSize(), 6u) << "3 bytes at 3 grow it to 6";
    // The block has 6 bytes, so offset 7 would leave a gap and is refused.
    EXPECT_EQ(body->WriteBytes(1, three, 7), VKERR_INVALID_PARAMETER);
    // The write at offset 3 put a 1 into the high byte of the length, which would now read 0x0104
    // = 260. The header has to be restored before GetSize relies on it.
    ASSERT_EQ(body->WriteBytes(4, header, 0), 0u);
    EXPECT_TRUE(body->UseValueBlock());
    EXPECT_TRUE(body->GetFlags() & VkRTObjectBody::kValuePending);
    EXPECT_EQ(record.GetSize(), 4u) << "the header's length, not the block's";

    VkCompositeData raw;
    EXPECT_EQ(raw.WriteBytes(2, three, 1), VKERR_INVALID_PARAMETER) << "one past the size";
    const unsigned char word[4] = {0x99, 0xFF, 4, 0};
    ASSERT_EQ(raw.WriteBytes(4, word, 0), 0u);
    // The block grows to 6 bytes while the header still says 4, so the two extra bytes must not
    // show up in the size or in the commit below.
    ASSERT_EQ(raw.WriteBytes(2, three, 4), 0u) << "at exactly the size it appends";
    EXPECT_EQ(raw.GetCDSignature(), 0xFF99);
    EXPECT_EQ(raw.GetType(), VKRTTYPE_COMPOSITE_DATA);

    VkRTContainer root;
    ASSERT_EQ(root.AddChild(record), 0u);
    ASSERT_EQ(root.AddChild(raw), 0u);
    ASSERT_EQ(root.AddChild(leaf(0x81)), 0u);
    const std::uint32_t size = root.GetSize();
    ASSERT_EQ(size, 4u + 4u + 2u);
    VkRTRecordBuffer buffer(size);
    std::uint32_t next = 0;
    // The records start at offset 2 of the buffer, and next is the offset behind the last of them:
    // 2 + 10 = 12.
    ASSERT_EQ(root.Commit(2, &buffer, &next), 0u);
    EXPECT_EQ(next, size + 2);
    unsigned char flat[12] = {};
    ASSERT_EQ(buffer.GetBlock().Read(12, flat, 0), 0u);
    // After the two leading bytes, which belong to no record, come record at 2, raw at 6 without
    // its two appended bytes, and the byte-form leaf at 10.
    const unsigned char want[12] = {1, 0, 0x85, 0xFF, 4, 0, 0x99, 0xFF, 4, 0, 0x81, 0x02};
    EXPECT_EQ(std::memcmp(flat, want, 12), 0);
    EXPECT_FALSE(body->UseValueBlock());
    EXPECT_FALSE(root.IsModified());
    // After the commit the body has no private copy left: its block has the handle of the buffer
    // and starts where its record was written.
    EXPECT_EQ(body->CurrentBlock().GetHandle(), buffer.GetBlock().GetHandle());
    EXPECT_EQ(body->CurrentBlock().GetOffset(), 2u);
    // A sink too small refuses instead of cutting.
    VkRTRecordBuffer tooSmall(size - 2);
    EXPECT_EQ(root.Commit(2, &tooSmall, &next), 0xC0000026u);
}

// Name, HTML tags and framing are each kept as records of the container itself, so their coming
// and going can be read off GetSize without any child.
TEST_F(RTTree, NameHTMLAndFramingRecords) {
    VkRTContainer box(new VkRTContainerBody(0));
    auto* body = box.GetRTContainerBody();
    VkString name;
    ASSERT_EQ(body->GetName(&name), 0u);
    EXPECT_EQ(name.GetByteCount(), 0u);
    ASSERT_EQ(body->SetName(VkString("abc")), 0u);
    EXPECT_EQ(box.GetSize(), 16u);
    ASSERT_EQ(body->SetName(VkString("abcdefg")), 0u);
    ASSERT_EQ(body->GetName(&name), 0u);
    EXPECT_STREQ(name.GetTextPtr(), "abcdefg");
    // Four more characters make the record four bytes longer, and the new name replaces the record
    // instead of adding a second one.
    EXPECT_EQ(box.GetSize(), 20u);
    ASSERT_EQ(body->SetName(VkString("")), 0u);
    EXPECT_EQ(box.GetSize(), 0u);

    VkHTMLTags tags;
    tags.SetTitleTag(VkString("t"));
    ASSERT_EQ(body->SetHTMLTags(tags), 0u);
    EXPECT_EQ(box.GetSize(), 18u);
    VkHTMLTags back;
    ASSERT_EQ(body->GetHTMLTags(&back), 0u);
    EXPECT_STREQ(back.GetTitleTag().GetTextPtr(), "t");
    ASSERT_EQ(body->SetHTMLTags(VkHTMLTags()), 0u);
    // Storing default tags takes the record away again, so an unused set costs no space.
    EXPECT_EQ(box.GetSize(), 0u);

    ASSERT_EQ(body->CreateBeginRecord(0xFFA9), 0u);
    EXPECT_EQ(box.GetSize(), 0u) << "a begin record counts only with its end record";
    ASSERT_EQ(body->CreateEndRecord(0xFFA9), 0u);
    EXPECT_EQ(box.GetSize(), 12u);
    VkRTObject begin;
    ASSERT_EQ(body->GetBeginRecord(&begin), 0u);
    EXPECT_EQ(begin.GetType(), VKRTTYPE_BEGIN_RECORD);
    // The begin record has a signature of its own, 0xDD. The signature it was created for, 0xFFA9,
    // is kept inside it and read separately.
    EXPECT_EQ(begin.GetRTObjectBody()->GetCDSignature(), 0xDD);
    EXPECT_EQ(begin.GetRTObjectBody()->GetBeginSignature(), 0xFFA9);
}

// Starts from root holding before and section, with a, b and a form field inside section.
TEST_F(RTTree, UnwrapPutsTheChildrenWhereTheContainerWasAndFieldsAreFoundByName) {
    VkRTContainer root;
    VkRTContainer section(new VkRTContainerBody(0));
    VkRTObject before = leaf(0x81), a = leaf(0x81), b = leaf(0x81);
    ASSERT_EQ(root.AddChild(before), 0u);
    ASSERT_EQ(root.AddChild(section), 0u);
    ASSERT_EQ(section.AddChild(a), 0u);
    ASSERT_EQ(section.AddChild(b), 0u);
    VkRTObject field(new VkFormFieldBody(VkString("Subject"), VKRTTYPE_FORM_FIELD_48));
    ASSERT_EQ(section.AddChild(field), 0u);
    auto* body = root.GetRTContainerBody();
    VkRTObject found;
    // The field lies one level down, so the search by name covers nested containers too.
    ASSERT_EQ(root.GetField(VkString("Subject"), &found), 0u);
    EXPECT_EQ(found, field);
    EXPECT_EQ(root.GetField(VkString("Body"), &found), VKWARN_NO_MATCH);
    EXPECT_TRUE(found.IsNull());
    EXPECT_EQ(root.GetField(VkString(""), &found), VKERR_NULL_STRING);

    // The children move up in their old order to the place section had, and section itself drops
    // out of the list.
    ASSERT_EQ(body->UnwrapContainer(section.GetRTContainerBody()), 0u);
    EXPECT_EQ(children(body), (std::vector<VkRTObjectBody*>{before.GetRTObjectBody(), a.GetRTObjectBody(),
                                                            b.GetRTObjectBody(), field.GetRTObjectBody()}));
    EXPECT_TRUE(before.IsBefore(a) && a.IsBefore(b) && b.IsBefore(field));
    // Once unwrapped, section is no longer accepted as an argument, so a repeated call cannot
    // disturb the tree.
    EXPECT_EQ(body->UnwrapContainer(section.GetRTContainerBody()), VKERR_UNINITIALIZED_ARGUMENT);
}

// Closing is reported differently the second time, and a closed body refuses to be read while its
// handle still exists.
TEST_F(RTTree, ClosingTwiceAndClosedBodies) {
    VkRTObject record = leaf(0x81);
    auto* body = record.GetRTObjectBody();
    EXPECT_EQ(body->Close(), 0u);
    EXPECT_EQ(body->Close(), 0xD0000131u);
    VkString text;
    EXPECT_EQ(record.GetText(&text), 0xC000001Fu);
    // GetText can return its status, but GetSize returns a number and has no room for one, so the
    // same status arrives as an exception.
    EXPECT_EQ(thrownBy([&] { record.GetSize(); }), 0xC000001Fu);
    EXPECT_FALSE(record.IsValid());
    // A closed body comes back through a copy.
    ASSERT_EQ(body->CopyFrom(leaf(0x81).GetRTObjectBody(), 0), 0u);
    // The copy has opened the body again, and the size is that of the new two-byte record.
    EXPECT_EQ(record.GetSize(), 2u);
}

}  // namespace
