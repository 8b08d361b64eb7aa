// Document links, link hotspots and URL links: their records, the note's link table
// they move in and out of, and the reader's rows for them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testsupport/groupwarefixture.h"
#include "testsupport/viewbuild.h"
#include "toolkit/cppapi/memory.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vkview.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/vkcdrec.h"
#include "toolkit/richtext/vkdoclink.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtlink.h"
#include "toolkit/richtext/vkurllink.h"

using namespace rtbytes;

namespace {

// Puts the low byte first, so the bytes 0x92 0xFF read as 0xFF92. The index is not checked here:
// the caller must know that both at and at + 1 lie inside the buffer.
std::uint16_t word(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }

// Low word first, like word(). The cast comes before the shift because a 16-bit value would
// otherwise be promoted to a signed int, which a high word of 0x8000 or more would overflow.
std::uint32_t dword(const Bytes& b, std::size_t at) { return word(b, at) | (std::uint32_t(word(b, at + 2)) << 16); }

// A VkString without text gives a null pointer, which std::string must not be built from, so it
// becomes an empty string here. The byte count is passed along so the length does not depend on a
// terminator.
std::string str(const VkString& s) {
    return s.GetTextPtr() ? std::string(s.GetTextPtr(), s.GetByteCount()) : std::string();
}

// Builds ids that can be told apart by n: idsNo(9, true, false) has replica time 9, a view id
// starting with 9 and an all-zero note id. The tests recognise table entries by that replica time,
// and the zeroed start lets whole structures be compared with memcmp.
VkLinkIDs idsNo(std::uint8_t n, bool view, bool note) {
    VkLinkIDs ids{};
    ids.Replica = ZTIME{n, 0x100u + n};
    if (view) ids.View = ZUNID{n, 2, ZTIME{3, 4}};
    if (note) ids.Note = ZUNID{n, 5, ZTIME{6, 7}};
    return ids;
}

// Walks the siblings from the first child, using one handle as both source and result. The loop
// stops at the first status other than 0, so an index past the last child gives nullptr. The
// pointer returned does not own the body, so the tree must outlive its use.
VkRTObjectBody* childAt(const VkRTContainer& root, std::uint32_t index) {
    VkRTObject child;
    VKSTATUS s = root.GetRTContainerBody()->GetFirstChild(&child);
    for (std::uint32_t i = 0; i < index && s == 0; ++i) s = child.GetNextSibling(&child);
    return s == 0 ? child.GetRTObjectBody() : nullptr;
}

// The cast turns both a missing child and a child of another kind into nullptr, so callers need a
// single null check before using the link.
VkRTLinkBody* linkAt(const VkRTContainer& root, std::uint32_t index) {
    return dynamic_cast<VkRTLinkBody*>(childAt(root, index));
}

class DocLinks : public Layer {};

TEST_F(DocLinks, LinksFromIdsCommitInlineAndReadBackAsTheirKind) {
    VkTamselSession* session = VkGetCurrentSession();
    // 300 characters are more than a one-byte length could count, so the view link's case also
    // checks that a long comment survives the round trip.
    const std::string longComment(300, 'c');
    struct Case {
        VkDatabaseLink link;
        std::uint32_t type;
    };
    const VkLinkIDs d = idsNo(1, false, false), v = idsNo(2, true, false), n = idsNo(3, true, true);
    // Committed records live in the buffers: these outlive the links.
    Sinks kept;
    // The order matters further down, where the cases are picked by position: 0 is the database
    // link, 2 the document link and 3 the anchor link.
    Case cases[] = {
        {VkDatabaseLink(d.Replica, VkString("db"), session), VKRTTYPE_LINK_42},
        {VkViewLink(v.Replica, v.View, VkString(longComment.c_str()), session), VKRTTYPE_LINK_43},
        {VkDocumentLink(n.Replica, n.View, n.Note, VkString("doc"), session), VKRTTYPE_LINK_44},
        {VkAnchorLink(n.Replica, n.View, n.Note, VkString("doc"), VkString("here"), session), VKRTTYPE_LINK_45},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.type);
        const Bytes stored = kept.commit(c.link);
        // Markers carrying 0xFF92 around the record.
        ASSERT_GT(stored.size(), 56u);
        EXPECT_EQ(stored[0], 0xDD);
        EXPECT_EQ(word(stored, 4), 0xFF92);
        EXPECT_EQ(word(stored, 6), 0xFF92);
        const std::size_t length = word(stored, 8);
        // Six bytes of marker stand on either side of the record, which is padded to an even size
        // while its length field keeps the unpadded value. A length of 49 is stored in 50 bytes,
        // which gives 62 in all.
        EXPECT_EQ(stored.size(), 6 + ((length + 1) & ~1u) + 6) << "the length covers the whole record";
        // An inline link carries its ids itself and has no place in a link table, so its index
        // reads as 0 and setting one is refused.
        EXPECT_EQ(c.link.GetLinkID(), 0u);
        EXPECT_EQ(c.link.SetLinkID(3), VKERR_WRONG_SITUATION);

        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, stored);
        ASSERT_EQ(read(root, value), 0u);
        VkRTLinkBody* back = linkAt(root, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetType(), c.type);
        // Compares the whole id structure, so ids that this kind of link does not use must come
        // back as zeros too, not just the ones that were given.
        EXPECT_EQ(std::memcmp(&back->GetIDs(), &c.link.GetRTLinkBody()->GetIDs(), sizeof(VkLinkIDs)), 0);
        VkString comment, hint, anchor;
        ASSERT_EQ(back->GetTexts(&comment, &hint, &anchor), 0u);
        EXPECT_EQ(str(comment), c.type == VKRTTYPE_LINK_43 ? longComment : c.type == VKRTTYPE_LINK_42 ? "db" : "doc");
        EXPECT_EQ(str(anchor), c.type == VKRTTYPE_LINK_45 ? "here" : "");
        // A link made without a server hint answers with a warning status instead of success and
        // an empty text. The hinted anchor link at the end of this test shows the other outcome.
        EXPECT_EQ(c.link.GetServerHint(&hint), VKWARN_NO_MATCH);
        EXPECT_EQ(kept.commit(root), stored) << "read records are written back as they were";
    }
    // The handles narrow what they bind.
    VkDocumentLink document;
    // The document handle takes no anchor link, and the throw comes from the assignment itself.
    // Narrowing is not an exact match of kinds, though: the view handle below accepts a document
    // link, which also names a view, and refuses a database link, which names none.
    EXPECT_EQ(thrownBy([&] { document = cases[3].link; }), 0xC0000023u);
    VkViewLink view;
    view = cases[2].link;
    EXPECT_EQ(thrownBy([&] { view = cases[0].link; }), 0xC0000023u);
    EXPECT_EQ(thrownBy([&] { VkDatabaseLink none(ZTIME{0, 0}, VkString("x"), session); }), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(thrownBy([&] { VkDatabaseLink none(d.Replica, VkString("x"), nullptr); }), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(thrownBy([] { VkDatabaseLink().GetComment(nullptr); }), VKERR_NOT_INITIALIZED_OBJECT);

    // A target frame and attributes go behind the record, inside the markers.
    ASSERT_EQ(cases[0].link.SetTargetFrame(VkString("_blank")), 0u);
    const Bytes framed = kept.commit(cases[0].link);
    // The padded size of the link record. The record added for the frame starts right behind it,
    // at 6 + own, and the closing marker still fills the last six bytes. With a length of 49, own
    // is 50 and the added record starts at 56.
    const std::size_t own = (word(framed, 8) + 1) & ~1u;
    EXPECT_EQ(word(framed, 6 + own), 0xFFF2);
    EXPECT_EQ(framed[framed.size() - 6], 0xDE);

    // Anchor locations keep their text.
    VkAnchorLocation location(VkString("chapter 2"));
    VkString text;
    ASSERT_EQ(location.GetText(&text), 0u);
    EXPECT_EQ(str(text), "chapter 2");
    EXPECT_EQ(thrownBy([] { VkAnchorLocation bad{VkString()}; }), VKERR_NULL_STRING);
    // One without a name is a record with an empty text.
    VkAnchorLocation unnamed = VkAnchorLocation::Nameless();
    const Bytes nameless = kept.commit(unnamed);
    ASSERT_EQ(nameless.size(), 10u);
    EXPECT_EQ(word(nameless, 0), 0xFFCB);
    EXPECT_EQ(word(nameless, 4), 0u);

    // A server hint is the record's second text.
    VkAnchorLink hinted(n.Replica, n.View, n.Note, VkString("doc"), VkString("here"), session, VkString("Hub/Acme"));
    VkString comment, hint, anchor;
    ASSERT_EQ(hinted.GetRTLinkBody()->GetTexts(&comment, &hint, &anchor), 0u);
    EXPECT_EQ(str(comment) + "|" + str(hint) + "|" + str(anchor), "doc|Hub/Acme|here");
    ASSERT_EQ(hinted.GetServerHint(&hint), 0u);
}

TEST_F(DocLinks, ResourceLinksCommitTheirRecordsInOrder) {
    Sinks sinks;
    VkURLLink url(VkString("http://x.test/a"));
    const Bytes stored = sinks.commit(url);
    // begin marker, begin record 0xFF7E type 32, resource type 1, second record, end, end marker
    EXPECT_EQ(stored[0], 0xDD);
    EXPECT_EQ(word(stored, 4), 0xFFAD);
    EXPECT_EQ(word(stored, 6), 0xFF7E);
    EXPECT_EQ(word(stored, 10), 32u);
    EXPECT_EQ(dword(stored, 12) & VKHOTSPOT_URL, 0u);
    // The begin marker takes 6 bytes and the begin record 12, so the resource record starts at 18.
    // The same sum gives res2 for the link hotspot below.
    const std::size_t resource = 6 + 12;
    EXPECT_EQ(word(stored, resource), 0xFFF6);
    EXPECT_EQ(word(stored, resource + 8), VkCDResource::kURL);
    // The second record follows the resource at its length rounded up to an even number, since the
    // length field leaves the padding byte out.
    const std::size_t second = resource + ((word(stored, resource + 2) + 1) & ~1u);
    EXPECT_EQ(word(stored, second), 0xFFAD);
    EXPECT_EQ(word(stored, second + 4), 11u);
    EXPECT_NE(dword(stored, second + 6) & VKHOTSPOT_URL, 0u) << "a URL link's second record says so";
    // The text starts 12 bytes into the record, behind signature and length (4), type (2), flags
    // (4) and text length (2). The URL has 15 characters, and the sixteenth byte compared is its
    // terminator, so the expected string needs an explicit length to keep the zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&stored[second + 12]), 16),
              std::string("http://x.test/a\0", 16));
    // Counted from the back: the end marker takes the last 6 bytes and the end record the 2 before
    // it, which puts the end record at size - 8. The last word of the marker repeats the signature
    // of that end record.
    EXPECT_EQ(stored[stored.size() - 8], 0xAE);
    EXPECT_EQ(word(stored, stored.size() - 2), 0xAE);

    VkURLLink computed{VkFormula(VkString("\"http://\" + Host"))};
    VkCDResource res;
    ASSERT_EQ(computed.GetResourceLinkBody()->GetResource(&res), 0u);
    EXPECT_TRUE(res.IsFormula());
    // With a formula the resource record holds the formula instead of a fixed address, and no
    // second record is made. Code that asks for the second record has to expect a null one.
    EXPECT_TRUE(computed.GetResourceLinkBody()->GetSecondRecord().IsNull());

    // A link hotspot to a view link: a note-link resource of class 2 and the comment.
    VkViewLink view(idsNo(4, true, false).Replica, idsNo(4, true, false).View, VkString("the view"),
                    VkGetCurrentSession());
    VkLinkHotspot hotspot(view);
    ASSERT_EQ(hotspot.GetResourceLinkBody()->GetResource(&res), 0u);
    EXPECT_EQ(res.GetFixed().Type, VkCDResource::kNoteLink);
    EXPECT_EQ(res.GetFixed().Class, 2u);
    EXPECT_EQ(str(res.GetFileHint()), "the view");
    ASSERT_EQ(hotspot.SetShowBorder(true), 0u);
    const Bytes withLink = sinks.commit(hotspot);
    const std::size_t res2 = 18;
    const std::size_t sec2 = res2 + ((word(withLink, res2 + 2) + 1) & ~1u);
    EXPECT_EQ(word(withLink, sec2), 0xFFAD);
    // The mask picks out two flags at once: the border flag just set must be on and the URL flag
    // off, which is what separates this second record from that of the URL link above.
    EXPECT_EQ(dword(withLink, sec2 + 6) & (VKHOTSPOT_SHOW_BORDER | VKHOTSPOT_URL), VKHOTSPOT_SHOW_BORDER);
    // Nine bytes are the eight characters of the comment and its terminator, so the link's comment
    // takes the place where a URL link stores its address.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&withLink[sec2 + 12]), 9), std::string("the view\0", 9));

    // Read back, the records come out as they went in and the kinds are retyped.
    for (const Bytes* records : {&stored, &withLink}) {
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, *records);
        ASSERT_EQ(read(root, value), 0u);
        // Both forms use the same record signatures, so the reader has to tell the kinds apart by
        // the contents of the records. The loop compares pointers to know which expectation
        // applies.
        EXPECT_EQ(childAt(root, 0)->GetType(), records == &stored ? std::uint32_t(VKRTTYPE_RESOURCE_LINK_30)
                                                                  : std::uint32_t(VKRTTYPE_RESOURCE_LINK_29));
        // The link, framed by its begin and end records, is the hotspot's own again.
        if (records == &withLink) {
            EXPECT_FALSE(dynamic_cast<VkResourceLinkBody*>(childAt(root, 0))->GetLink().IsNull()) << treeShape(root);
        }
        EXPECT_EQ(sinks.commit(root), *records);
    }
    // A resource form stored with its own end record 0x7F keeps it.
    {
        Bytes ended = stored;
        // Replaces the signature of the end record, 8 bytes from the back, and leaves the end
        // marker as it was. The reader must accept this ending, and the commit must keep it rather
        // than write 0xAE again.
        ended[ended.size() - 8] = 0x7F;
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, ended);
        ASSERT_EQ(read(root, value), 0u);
        EXPECT_EQ(sinks.commit(root), ended);
    }
    VkLinkHotspot plainHandle;
    EXPECT_EQ(thrownBy([&] { plainHandle = url; }), 0xC0000023u) << "a link hotspot handle takes no URL link";
}

TEST_F(DocLinks, APlainURLLinkTurnsIntoTheResourceFormWhenChanged) {
    // The body of the plain form: type, flags, the length of the target and the target itself. It
    // sits directly in the 0xFFAD record, with no markers and no resource record around it.
    Bytes body;
    put16(body, 11);
    put32(body, 0x10011009u);
    const std::string target = "http://old.test";
    // The length counts the terminating zero that is pushed behind the text: 15 characters are
    // stored as 16.
    put16(body, std::uint16_t(target.size() + 1));
    body.insert(body.end(), target.begin(), target.end());
    body.push_back(0);
    const Bytes records = join({wordRecord(0xFFAD, body), textRecord("old"), byteRecord(0xAE, {})});
    VkRTContainer root(new VkRTContainerBody(0));
    VkMemoryBlock value;
    makeValue(value, records);
    ASSERT_EQ(read(root, value), 0u);
    auto* link = dynamic_cast<VkResourceLinkBody*>(childAt(root, 0));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetType(), VKRTTYPE_RESOURCE_LINK_30);
    Sinks sinks;
    // Reading alone must not convert the link. As long as nothing is changed, the commit gives
    // back the plain records byte for byte.
    EXPECT_EQ(sinks.commit(root), records);
    ASSERT_EQ(link->SetURL(VkString("http://new.test")), 0u);
    const Bytes changed = sinks.commit(root);
    // The record now starts with a marker naming 0xFFAD, followed by the 0xFF7E begin record. This
    // is the layout that a newly made URL link commits to.
    EXPECT_EQ(word(changed, 4), 0xFFAD);
    EXPECT_EQ(word(changed, 6), 0xFF7E);
    VkCDResource res;
    ASSERT_EQ(link->GetResource(&res), 0u);
    EXPECT_EQ(res.GetFixed().Type, VkCDResource::kURL);
    VkLinkHotspot hotspot(VkDatabaseLink(idsNo(5, false, false).Replica, VkString("d"), VkGetCurrentSession()));
    EXPECT_EQ(hotspot.GetResourceLinkBody()->SetURL(VkString("http://x")), 0xC0000023u)
        << "a link hotspot takes no URL";
}

// Adds a database holding real notes to the link tests, because a link table exists only as an
// item beside the rich text of a note. Tests store a note with note(), bind its body with open()
// and look at its table through tableOf().
class StoredLinks : public DocLinks {
protected:
    void SetUp() override {
        DocLinks::SetUp();
        // The tests below compare returned statuses such as VKERR_CORRUPT, so a failing call has
        // to hand its status back instead of throwing it.
        VkSetThrowMode(false);
        testsupport::buildDatabase(*session_, {"links.hzf", "Linked Base", {}, "", ""}, &db_);
    }
    // Closes the database and drops the handle before the base fixture is torn down, the reverse
    // of the order in SetUp.
    void TearDown() override {
        db_.Close();
        db_ = VkDatabase();
        DocLinks::TearDown();
    }
    // Stores a note with the given records as its body and returns its id. The table item is added
    // only when links is not empty, so a test can also start from a note that has no table at all.
    std::uint32_t note(const Bytes& body, const std::string& links = "", std::uint16_t cls = ZNOTE_CLASS_DOCUMENT) {
        testsupport::GroupwareNote spec{cls, {{"Body", 0, ZTYPE_COMPOSITE, std::string(body.begin(), body.end())}}};
        if (!links.empty()) spec.items.push_back({"$Links", 0, ZTYPE_NOTELINK_LIST, links});
        return testsupport::buildNote(db_, spec);
    }
    // Opens the note into the caller's handle and binds its body. The rich text belongs to that
    // note, so the caller keeps n open while using the result and closes it afterwards.
    VkRichText open(VkNote& n, std::uint32_t id) {
        EXPECT_EQ(db_.GetNote(id, &n), 0u);
        EXPECT_EQ(n.Open(), 0u);
        VkItem item;
        EXPECT_EQ(n.GetNoteBody()->GetItem(VkString("Body"), &item), 0u);
        VkRichText rt;
        rt = item;
        return rt;
    }
    // Reduces each entry to its replica time, so a table made from idsNo(1) and idsNo(2) shows as
    // {1, 2}. A missing table and an empty one both give an empty vector; tests that need the
    // difference ask the note for the item.
    std::vector<int> tableOf(VkRichText& rt) {
        VkLinks links;
        std::vector<int> out;
        if (rt.GetRichTextBody()->GetLinks(&links) != 0) return out;
        for (std::uint32_t i = 0; i < links.GetCount(); ++i) {
            VkLinkIDs ids{};
            links.GetLink(&ids, i);
            out.push_back(int(ids.Replica.time));
        }
        return out;
    }
    VkDatabase db_;
};

// A table value of entries whose replica ids are the given numbers.
std::string tableValue(std::initializer_list<std::uint8_t> entries) {
    // The value starts with the number of entries as a word, low byte first, with the entries
    // packed behind it. Only the low byte is filled in, which limits this helper to small tables.
    std::string value = {char(entries.size()), 0};
    for (std::uint8_t n : entries) {
        VkLinkIDs ids = idsNo(n, true, true);
        value.append(reinterpret_cast<const char*>(&ids), sizeof ids);
    }
    return value;
}

// A link record that holds an index into the table instead of ids. The index counts from 0, so 1
// names the second entry. The comment follows, then three zero bytes.
Bytes referenceRecord(std::uint16_t id, const std::string& comment) {
    Bytes body;
    put16(body, id);
    body.insert(body.end(), comment.begin(), comment.end());
    body.insert(body.end(), {0, 0, 0});
    return wordRecord(0xFF91, body);
}

TEST_F(StoredLinks, LinksMoveIntoTheNoteTableAndOutAgain) {
    const std::uint32_t id = note(join({byteRecord(0x81, {}), textRecord("see ")}));
    Bytes saved;
    const VkLinkIDs target = idsNo(9, true, false);
    {
        VkNote n;
        VkRichText rt = open(n, id);
        VkRTContainerBody* root = rt.GetContainer().GetRTContainerBody();
        VkRTObject made;
        // Without a cursor the link is put behind the existing contents. The paragraph record and
        // the text are children 0 and 1, which is why the reopened tree has the link at index 2.
        ASSERT_EQ(root->CreateViewLink(target.Replica, target.View, VkString("the view"), VkGetCurrentSession(),
                                       nullptr, &made),
                  0u);
        // In a document the link refers to the note's table.
        EXPECT_EQ(made.GetRTObjectBody()->GetCDSignature(), 0xFF91);
        EXPECT_EQ(tableOf(rt), std::vector<int>{9});
        EXPECT_EQ(n.GetNoteBody()->HasItem(VkString("$Links")), true);
        ASSERT_EQ(n.Save(), 0u);
        saved.resize(rt.GetRichTextBody()->GetRichTextSize());
        ASSERT_EQ(rt.GetRichTextBody()->ReadValue(0, std::uint32_t(saved.size()), saved.data()), 0u);
        ASSERT_EQ(n.Close(), 0u);
    }
    VkNote n;
    VkRichText rt = open(n, id);
    const VkRTContainer& root = rt.GetContainer();
    VkRTLinkBody* link = linkAt(root, 2);
    ASSERT_NE(link, nullptr);
    // The stored reference holds no ids of its own. Its entry names a view but no note, and that
    // makes it a view link.
    EXPECT_EQ(link->GetType(), VKRTTYPE_LINK_43) << "kind from the table's ids";
    EXPECT_EQ(std::memcmp(&link->GetIDs(), &target, sizeof target), 0);
    Sinks sinks;
    EXPECT_EQ(sinks.commit(const_cast<VkRTContainer&>(root)), saved);

    // Copied out of the note it is inline again, with the same ids and texts.
    VkRichText copy;
    ASSERT_EQ(root.CopyRange(VkRTObject(link), &copy), 0u);
    VkRTLinkBody* out = nullptr;
    VkRTObject child;
    // Searches for the link instead of taking the first child, as the copy may put other records
    // in front of it. The !out condition ends the loop before the handle moves past the link
    // found.
    for (VKSTATUS s = copy.GetContainer().GetRTContainerBody()->GetFirstChild(&child); s == 0 && !out;
         s = child.GetNextSibling(&child))
        out = dynamic_cast<VkRTLinkBody*>(child.GetRTObjectBody());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetCDSignature(), 0xFF92);
    EXPECT_EQ(std::memcmp(&out->GetIDs(), &target, sizeof target), 0);
    VkString comment;
    ASSERT_EQ(out->GetTexts(&comment, nullptr, nullptr), 0u);
    EXPECT_EQ(str(comment), "the view");
    ASSERT_EQ(n.Close(), 0u);
}

TEST_F(StoredLinks, ATableEntryThatNoLongerMatchesIsCorrupt) {
    const std::uint32_t id = note(referenceRecord(1, "x"), tableValue({1, 2}));
    VkNote n;
    VkRichText rt = open(n, id);
    VkRTLinkBody* link = linkAt(rt.GetContainer(), 0);
    ASSERT_NE(link, nullptr);
    // Index 1 is the second entry of {1, 2}, the one with replica time 2.
    EXPECT_EQ(link->GetIDs().Replica.time, 2u);
    VkLinks table;
    ASSERT_EQ(rt.GetRichTextBody()->GetLinks(&table), 0u);
    EXPECT_EQ(link->ConvertToInline(&table), 0u);
    EXPECT_EQ(link->GetCDSignature(), 0xFF92);
    EXPECT_EQ(link->ConvertToInline(&table), 0u) << "an inline link is left alone";

    // A reference past the table or to a changed entry: read without fault, refused later.
    const std::uint32_t other = note(referenceRecord(5, "y"), tableValue({1}));
    VkNote n2;
    VkRichText rt2 = open(n2, other);
    VkRTLinkBody* dangling = linkAt(rt2.GetContainer(), 0);
    ASSERT_NE(dangling, nullptr);
    ASSERT_EQ(rt2.GetRichTextBody()->GetLinks(&table), 0u);
    EXPECT_EQ(dangling->ConvertToInline(&table), VKERR_CORRUPT);
    // Without a table a reference cannot be resolved, which counts as corrupt just like an index
    // past the end.
    EXPECT_EQ(dangling->ConvertToInline(nullptr), VKERR_CORRUPT);
    // Entries moving shift the index.
    ASSERT_EQ(dangling->AdjustLinkIndex(2, 3), 0u);
    // The index was 5. Entries from 2 on moved by 3, and 5 lies in that range, so it becomes 8.
    std::uint16_t moved = 0;
    ASSERT_EQ(dangling->GetLinkID(&moved), 0u);
    EXPECT_EQ(moved, 8u);
    // The shift starts at 9, behind the link's own index 8, so the index stays as it is.
    ASSERT_EQ(dangling->AdjustLinkIndex(9, 1), 0u);
    ASSERT_EQ(dangling->GetLinkID(&moved), 0u);
    EXPECT_EQ(moved, 8u) << "entries after it move without it";
    ASSERT_EQ(n.Close(), 0u);
    ASSERT_EQ(n2.Close(), 0u);
}

TEST_F(StoredLinks, AnItemCopiedToAnotherNoteTakesItsLinksIntoThatNotesTable) {
    const std::uint32_t fromID = note(join({referenceRecord(1, "x"), textRecord(" after")}), tableValue({1, 2}));
    const std::uint32_t intoID = note(textRecord("mine"), tableValue({7}));
    VkNote a, b;
    VkRichText from = open(a, fromID);
    ASSERT_EQ(db_.GetNote(intoID, &b), 0u);
    ASSERT_EQ(b.Open(), 0u);
    VkItem copied;
    ASSERT_EQ(b.GetNoteBody()->CreateItem(VkString("Copy"), from, 0, VkNoteBody::kReplace, &copied), 0u);
    VkRichText rt;
    rt = copied;
    // The reference to the other note's entry 1 now names entry 1 of this note's table,
    // which holds the same target behind this note's own entry.
    EXPECT_EQ(tableOf(rt), (std::vector<int>{7, 2}));
    VkRTLinkBody* link = linkAt(rt.GetContainer(), 0);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetIDs().Replica.time, 2u);
    std::uint16_t index = 0;
    ASSERT_EQ(link->GetLinkID(&index), 0u);
    // The number is 1 in both notes for different reasons: in {1, 2} the target is the second
    // entry, and here it was added behind the entry 7. The source's entry 1 is not brought along,
    // since no copied link refers to it.
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(tableOf(from), (std::vector<int>{1, 2})) << "the other note's table is left alone";
    ASSERT_EQ(b.Save(), 0u);
    ASSERT_EQ(b.Close(), 0u);

    VkNote again;
    ASSERT_EQ(db_.GetNote(intoID, &again), 0u);
    ASSERT_EQ(again.Open(), 0u);
    VkItem item;
    ASSERT_EQ(again.GetNoteBody()->GetItem(VkString("Copy"), &item), 0u);
    VkRichText stored;
    stored = item;
    link = linkAt(stored.GetContainer(), 0);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetIDs().Replica.time, 2u);
    // The linkAt call above went through GetContainer, which builds the tree. Merging tables can
    // renumber links, so it has to be done before that point and is refused afterwards.
    EXPECT_EQ(stored.GetRichTextBody()->MergeNoteTables(from), VKERR_WRONG_SITUATION) << "the tree is built";
    ASSERT_EQ(again.Close(), 0u);
    ASSERT_EQ(a.Close(), 0u);
}

TEST_F(StoredLinks, DeletingLinksDropsTheirEntriesAndRenumbersTheRest) {
    // Links to entries 0..4 in one paragraph each; the ones to 2 and 3 go.
    Bytes records = byteRecord(0x81, {});
    // Behind the paragraph record, text i becomes child 2i + 1 and link i child 2i + 2. Text 2 is
    // therefore child 5 and text 4 child 9, with links 2 and 3 between them at 6 and 8.
    for (std::uint16_t i = 0; i < 5; ++i)
        records = join({records, textRecord("t" + std::to_string(i)), referenceRecord(i, "l")});
    records = join({records, textRecord("end")});
    const std::uint32_t id = note(records, tableValue({10, 11, 12, 13, 14}));
    VkNote n;
    VkRichText rt = open(n, id);
    const VkRTContainer& root = rt.GetContainer();
    VkRTContainerBody* body = root.GetRTContainerBody();
    VkRTCursor start, end;
    ASSERT_EQ(root.GetStartCursor(&start), 0u);
    ASSERT_EQ(root.GetStartCursor(&end), 0u);
    // From the run before link 2 to the run after link 3.
    VkRTObject run5(childAt(root, 5)), run9(childAt(root, 9));
    ASSERT_EQ(start.GotoObject(run5), 0u);
    ASSERT_EQ(end.GotoObject(run9), 0u);
    ASSERT_EQ(body->Delete(&start, &end), 0u);
    // Entries 2 and 3, with the times 12 and 13, are gone. The entry 14 moves from index 4 to 2,
    // so the link that refers to it must be renumbered or it would point past the table.
    EXPECT_EQ(tableOf(rt), (std::vector<int>{10, 11, 14}));
    std::vector<int> ids;
    VkRTObject child;
    for (VKSTATUS s = body->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
        std::uint16_t link = 0;
        if (auto* l = dynamic_cast<VkRTLinkBody*>(child.GetRTObjectBody()); l && l->GetLinkID(&link) == 0)
            ids.push_back(link);
    }
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2})) << "link 4 is renumbered to 2";

    // Deleting every remaining link deletes the table item.
    ASSERT_EQ(root.GetStartCursor(&start), 0u);
    // Both cursors are fetched again because the old ones were placed for the deletion above,
    // which changed the tree around them.
    ASSERT_EQ(root.GetEndCursor(&end), 0u);
    ASSERT_EQ(body->Delete(&start, &end), 0u);
    EXPECT_FALSE(n.GetNoteBody()->HasItem(VkString("$Links")));
    ASSERT_EQ(n.Close(), 0u);
}

TEST_F(StoredLinks, ObjectLinksNameTheirTargetsAndBuildersPlaceThem) {
    ZDBHANDLE h = db_.GetDatabaseHandle();
    const std::uint32_t viewID = viewbuild::makeView(h, "People", {{"Subj", "Subject", "", 0x0001, 0, 0}});
    const std::uint32_t docID = note(textRecord("click me"));
    VkViewFolder view;
    ASSERT_EQ(db_.GetViewFolder(VkString("People"), &view), 0u);
    (void)viewID;
    VkDatabaseLink database(db_);
    VkString comment, hint;
    ASSERT_EQ(database.GetComment(&comment), 0u);
    EXPECT_EQ(str(comment), "Linked Base");
    EXPECT_EQ(database.GetRTObjectBody()->GetType(), VKRTTYPE_LINK_42);
    Sinks sinks;
    const Bytes stored = sinks.commit(database);
    // The fixed part takes 44 bytes, followed by the 11 characters of "Linked Base", the server
    // name as the hint, and three zero bytes that end the comment, hint and anchor texts.
    EXPECT_EQ(word(stored, 8), 44 + 11 + str(db_.GetServer()).size() + 3);

    VkViewLink viewLink(db_, view);
    ASSERT_EQ(viewLink.GetComment(&comment), 0u);
    EXPECT_EQ(str(comment), "Database 'Linked Base', View 'People'");

    VkNote doc;
    ASSERT_EQ(db_.GetNote(docID, &doc), 0u);
    VkDocumentLink docLink(view, doc);
    EXPECT_EQ(std::memcmp(&docLink.GetRTLinkBody()->GetIDs().Note, &doc.GetOriginatorID()->unid, 16), 0);

    // A view of another database does not go with this document.
    VkDatabase other;
    testsupport::buildDatabase(*session_, {"other.hzf", "Other", {}, "", ""}, &other);
    viewbuild::makeView(other.GetDatabaseHandle(), "Elsewhere", {{"Subj", "Subject", "", 0x0001, 0, 0}});
    VkViewFolder foreign;
    ASSERT_EQ(other.GetViewFolder(VkString("Elsewhere"), &foreign), 0u);
    EXPECT_EQ(thrownBy([&] { VkDocumentLink bad(foreign, doc); }), VKERR_INVALID_PARAMETER);
    other.Close();

    // The builders: a link hotspot around the text, carrying the link's entry.
    VkNote n;
    VkRichText rt = open(n, docID);
    VkRTContainerBody* root = rt.GetContainer().GetRTContainerBody();
    VkRTCursor start, end;
    ASSERT_EQ(rt.GetContainer().GetStartCursor(&start), 0u);
    // Both cursors now stand at the same place, so there is no text to wrap. The refused call must
    // leave viewLink usable, because the next call passes it again.
    ASSERT_EQ(end.CopyPosition(start), 0u);
    EXPECT_EQ(root->CreateLink(viewLink, start, end, nullptr), 0xC00000BFu) << "an empty stretch";
    ASSERT_EQ(rt.GetContainer().GetEndCursor(&end), 0u);
    VkRTObject made;
    ASSERT_EQ(root->CreateLink(viewLink, start, end, &made), 0u);
    EXPECT_EQ(made.GetType(), VKRTTYPE_RESOURCE_LINK);
    EXPECT_EQ(viewLink.GetRTObjectBody()->GetCDSignature(), 0xFF91) << "the link went into the note's table";
    EXPECT_EQ(tableOf(rt).size(), 1u);
    VkString text;
    ASSERT_EQ(made.GetText(&text), 0u);
    EXPECT_EQ(str(text), "click me") << treeShape(rt.GetContainer());
    // The cursors still stand on the text that the first hotspot has taken in, so this second call
    // asks for a hotspot inside it.
    EXPECT_EQ(root->CreateURLLink(VkString("http://x.test"), start, end, nullptr), 0xC00000C0u)
        << "no hotspot inside another";
    ASSERT_EQ(n.Save(), 0u);
    ASSERT_EQ(n.Close(), 0u);
}

TEST_F(StoredLinks, ALinkHotspotKeepsItsLinkWhenTheLinksOwnTreeLetsItGo) {
    const std::uint32_t docID = note(textRecord("click me"));
    VkNote n;
    VkRichText rt = open(n, docID);
    VkRTContainerBody* root = rt.GetContainer().GetRTContainerBody();
    VkRTCursor start, end;
    ASSERT_EQ(rt.GetContainer().GetStartCursor(&start), 0u);
    ASSERT_EQ(rt.GetContainer().GetEndCursor(&end), 0u);
    // Declared outside the block so that the hotspot's handle outlives both the scratch container
    // and the link handle. From there on the hotspot has to keep the link's data alive by itself.
    VkRTObject made;
    {
        // The link lives in a scratch container, which closes it when it goes.
        VkRTContainer scratch(new VkRTContainerBody(0));
        VkDatabaseLink link(db_);
        ASSERT_EQ(scratch.AddChild(link), 0u);
        ASSERT_EQ(root->CreateLink(link, start, end, &made), 0u);
    }
    ASSERT_EQ(n.Save(), 0u);
    // The second save goes over a tree that has already been written once, and the link must still
    // be there to be written again.
    ASSERT_EQ(n.Save(), 0u);
    ASSERT_EQ(n.Close(), 0u);
    VkNote again;
    VkRichText back = open(again, docID);
    VkRTObject hotspot;
    ASSERT_EQ(back.GetContainer().GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_RESOURCE_LINK, &hotspot), 0u);
    auto* body = dynamic_cast<VkResourceLinkBody*>(hotspot.GetRTObjectBody());
    ASSERT_NE(body, nullptr);
    ASSERT_FALSE(body->GetLink().IsNull()) << treeShape(back.GetContainer());
    VkString comment;
    ASSERT_EQ(body->GetLink().GetComment(&comment), 0u);
    EXPECT_EQ(str(comment), "Linked Base");
    VkString text;
    ASSERT_EQ(hotspot.GetText(&text), 0u);
    EXPECT_EQ(str(text), "click me");
}

TEST_F(StoredLinks, BuildersPutLinksAndAnchorsAtACursorAndTheyReadBackAsTheirKind) {
    VkTamselSession* session = VkGetCurrentSession();
    const VkLinkIDs n = idsNo(3, true, true);
    const std::uint32_t id = note(textRecord("see "));
    EXPECT_EQ(VkRTContainer().CreateAnchorLocation(VkString("top"), nullptr), VKERR_NOT_INITIALIZED_OBJECT);
    Bytes first;
    {
        VkNote doc;
        VkRichText rt = open(doc, id);
        VkRTContainer root = rt.GetContainer();
        VkRTCursor at;
        ASSERT_EQ(root.GetStartCursor(&at), 0u);
        VkRTObjectBody* body = root.GetRTContainerBody();
        VkRTObject made;
        ASSERT_EQ(root.CreateAnchorLocation(VkString("top"), &at, &made), 0u) << "at the start";
        EXPECT_EQ(made.GetType(), VKRTTYPE_ELEMENT_46);
        auto* rootBody = static_cast<VkRTContainerBody*>(body);
        // A null cursor appends, so the links line up behind the text in the order they are made,
        // while the anchor location was placed at the start. The list of kinds checked after
        // reopening relies on this order.
        ASSERT_EQ(rootBody->CreateDatabaseLink(db_, nullptr, &made), 0u);
        EXPECT_EQ(made.GetType(), VKRTTYPE_LINK_42);
        ASSERT_EQ(rootBody->CreateDocumentLink(n.Replica, n.View, n.Note, VkString("doc"), session, nullptr, &made),
                  0u);
        EXPECT_EQ(made.GetType(), VKRTTYPE_LINK_44);
        ASSERT_EQ(rootBody->CreateAnchorLink(n.Replica, n.View, n.Note, VkString("doc"), VkString("top"), session,
                                             nullptr, &made),
                  0u);
        EXPECT_EQ(made.GetType(), VKRTTYPE_LINK_45);
        EXPECT_EQ(rootBody->CreateDatabaseLink(ZTIME{0, 0}, VkString("x"), session, nullptr, nullptr),
                  VKERR_INVALID_PARAMETER)
            << "a zero replica is refused, nothing placed";
        // Four objects were placed but the table has three entries: an anchor location names a
        // place in this text and has no target to store.
        EXPECT_EQ(tableOf(rt).size(), 3u) << "links of a note's rich text go into its table";
        ASSERT_EQ(doc.Save(), 0u);
        ASSERT_EQ(doc.Close(), 0u);
    }
    VkNote doc;
    VkRichText rt = open(doc, id);
    std::vector<std::uint32_t> kinds;
    VkRTObject child;
    for (VKSTATUS s = rt.GetContainer().GetRTContainerBody()->GetFirstChild(&child); s == 0;
         s = child.GetNextSibling(&child))
        if (child.GetType() >= VKRTTYPE_LINK_42 && child.GetType() <= VKRTTYPE_ELEMENT_46)
            kinds.push_back(child.GetType());
    EXPECT_EQ(kinds,
              (std::vector<std::uint32_t>{VKRTTYPE_ELEMENT_46, VKRTTYPE_LINK_42, VKRTTYPE_LINK_44, VKRTTYPE_LINK_45}))
        << treeShape(rt.GetContainer());
    Sinks sinks;
    VkRTContainer root = rt.GetContainer();
    const Bytes once = sinks.commit(root);
    // Committing must not alter the tree: a second commit of the same container has to give the
    // same bytes.
    EXPECT_EQ(sinks.commit(root), once);
    ASSERT_EQ(doc.Close(), 0u);
}

}  // namespace
