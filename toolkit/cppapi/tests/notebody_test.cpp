// Open notes: the note body's item list over the stand-in's notes, saved, closed and
// read again by another process; synchronisation after changes behind the layer; item
// values replaced as a whole; saves that fail leaving the stored note as it was.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vklists.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vkole.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtcomp.h"

namespace {

std::string hex(const std::string& bytes) {
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

std::string valueOf(const testsupport::GroupwareItem& it) {
    return std::string(1, static_cast<char>(it.type & 0xFF)) + std::string(1, static_cast<char>(it.type >> 8)) +
           it.data;
}

std::string valueOf(VkItemBody* b) {
    std::string v(b->GetValueSize(), '\0');
    EXPECT_EQ(b->GetValueBytes(0, b->GetValueSize(), v.data()), 0u);
    return v;
}

std::vector<VkItemBody*> bodiesOf(VkNote& note) {
    std::vector<VkItemBody*> out;
    VkObjectList& list = note.GetNoteBody()->GetLoadedItems();
    for (auto* o = list.GetFirstObject(); o; o = list.GetNextObject(o)) out.push_back(static_cast<VkItemBody*>(o));
    return out;
}

std::string nameOf(VkItemBody* b) { return std::string(b->GetNameBytes(), b->GetNameLength()); }

class OpenNotes : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"open.hzf", "Open", {}, "", ""}, &db_);
    }
    void TearDown() override {
        db_.Close();
        db_ = VkDatabase();
        Layer::TearDown();
    }
    // The items of the stored note as another process loads them: "name|flags|hex" each.
    // One process holds the file at a time: the database is closed around the probe.
    std::vector<std::string> probe(std::uint32_t id) {
        EXPECT_EQ(db_.Close(), 0u);
        testsupport::ProcessResult r = testsupport::runProcess(
            {testsupport::helperPath("dbprobe"), home_.path(), "open.hzf", "--note", std::to_string(id)});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        std::vector<std::string> items;
        std::string prefix = "item." + std::to_string(id) + ".";
        std::size_t at = 0;
        while ((at = r.out.find(prefix, at)) != std::string::npos) {
            std::size_t eq = r.out.find('=', at), end = r.out.find('\n', at);
            items.push_back(r.out.substr(eq + 1, end - eq - 1));
            at = end;
        }
        EXPECT_EQ(db_.Open(), 0u);
        return items;
    }
    static std::string line(const std::string& name, std::uint16_t flags, const std::string& value) {
        return name + "|" + std::to_string(flags) + "|" + hex(value);
    }
    std::uint32_t store(const std::vector<testsupport::GroupwareItem>& items) {
        return testsupport::buildNote(db_, {ZNOTE_CLASS_DOCUMENT, items});
    }
    void open(std::uint32_t id, VkNote* note, std::uint32_t flags = 0) {
        ASSERT_EQ(db_.GetNote(id, note), 0u);
        ASSERT_EQ(note->Open(flags), 0u);
    }
    VkDatabase db_;
};

}  // namespace

TEST_F(OpenNotes, ItemsOfEveryTypeSavedThroughTheLayerAreReadEqualByAnotherProcess) {
    std::vector<testsupport::GroupwareItem> items = testsupport::itemsOfEveryType();
    VKSTATUS st = 0;
    auto* body = new VkNoteBody(db_.GetDatabaseBody(), ZNOTE_CLASS_DOCUMENT, &st);
    ASSERT_EQ(st, 0u);
    VkNote note;
    note = body;
    EXPECT_TRUE(note.IsOpen());
    EXPECT_EQ(note.GetNoteID(), 0u);
    ZNOTEHANDLE h = note.GetNoteHandle(true);
    for (const auto& it : items)
        ASSERT_EQ(body->AppendItem(h, it.flags, it.name.data(), static_cast<std::uint16_t>(it.name.size()), it.type,
                                   it.data.data(), static_cast<std::uint32_t>(it.data.size())),
                  0u)
            << it.name;
    ASSERT_EQ(note.SyncItems(), 0u);
    std::vector<VkItemBody*> bodies = bodiesOf(note);
    ASSERT_EQ(bodies.size(), items.size());
    // A change written in place through a body is what the save stores.
    ASSERT_EQ(bodies[2]->GetDataType(), ZTYPE_NUMBER);
    double amount = 7.5;
    ASSERT_EQ(bodies[2]->SetValueBytes(2, 8, &amount), 0u);
    items[2].data.assign(reinterpret_cast<const char*>(&amount), 8);
    EXPECT_TRUE(note.GetNoteBody()->IsModified());

    ASSERT_EQ(note.Save(), 0u);
    std::uint32_t id = note.GetNoteID();
    EXPECT_NE(id, 0u);
    EXPECT_FALSE(note.GetNoteBody()->IsModified());
    EXPECT_EQ(note.Close(), 0u);
    EXPECT_FALSE(note.IsOpen());
    EXPECT_EQ(note.GetNoteID(), id);
    EXPECT_EQ(note.GetNoteClass(), ZNOTE_CLASS_DOCUMENT);

    std::vector<std::string> seen = probe(id);
    ASSERT_EQ(seen.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(seen[i], line(items[i].name, items[i].flags, valueOf(items[i]))) << items[i].name;

    // Reopened here: one body per item, with the name, flags, type and value stored.
    ASSERT_EQ(note.Open(), 0u);
    bodies = bodiesOf(note);
    ASSERT_EQ(bodies.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(nameOf(bodies[i]), items[i].name);
        EXPECT_EQ(bodies[i]->GetFlags(), items[i].flags);
        EXPECT_EQ(bodies[i]->GetDataType(), items[i].type);
        EXPECT_EQ(valueOf(bodies[i]), valueOf(items[i])) << items[i].name;
    }
}

TEST_F(OpenNotes, LoadingBindsEveryItemAndOneEntryListsStayLists) {
    std::string one = std::string("\x01\x00\x00\x00", 4) + std::string(8, '\x11');
    struct Case {
        std::uint32_t flags;
        bool kept;
    };
    for (Case c : {Case{0, true}, Case{VKNOTE_OPEN_NO_KEEP_LISTS, false}}) {
        SCOPED_TRACE(c.flags);
        std::uint32_t id = store({{"Dup", 0, ZTYPE_TEXT, "a"},
                                  {"Dup", 0, ZTYPE_TEXT, "b"},
                                  {"One", 0, ZTYPE_NUMBER_RANGE, one},
                                  {"Empty", 0, ZTYPE_NUMBER, ""},
                                  {"Body", 0, ZTYPE_COMPOSITE, "xx"},
                                  {"Body", 0, ZTYPE_COMPOSITE, "yy"}});
        VkNote note;
        open(id, &note);
        // The open flags reach the loading when the body opens the note itself.
        VkNoteBody* nb = note.GetNoteBody();
        ASSERT_EQ(nb->Close(), 0u);
        EXPECT_EQ(nb->Close(), VKWARN_NOT_OPEN);
        ASSERT_EQ(nb->Open(c.flags), 0u);
        std::vector<VkItemBody*> bodies = bodiesOf(note);
        // Duplicates each have a body; the items of a rich text share one.
        ASSERT_EQ(bodies.size(), 5u);
        EXPECT_EQ(valueOf(bodies[0]).substr(2), "a");
        EXPECT_EQ(valueOf(bodies[1]).substr(2), "b");
        EXPECT_EQ(bodies[2]->GetKeepAsList(), c.kept);
        EXPECT_FALSE(bodies[3]->GetKeepAsList());
        ASSERT_EQ(bodies[4]->GetClassID(), VKCLASSID_RICHTEXTBODY);
        EXPECT_EQ(static_cast<VkRichTextBody*>(bodies[4])->GetItemCount(), 2u);
        EXPECT_EQ(valueOf(bodies[4]).substr(2), "xx");
        ASSERT_EQ(note.Save(), 0u);
        ASSERT_EQ(note.Close(), 0u);
        std::vector<std::string> seen = probe(id);
        ASSERT_EQ(seen.size(), 6u);
        // A one-entry list is written as a single number unless it is kept; an empty
        // single number always becomes an empty list.
        std::string single = std::string("\x00\x03", 2) + std::string(8, '\x11');
        std::string list = std::string("\x01\x03", 2) + one;
        EXPECT_EQ(seen[2], line("One", 0, c.kept ? list : single));
        EXPECT_EQ(seen[3], line("Empty", 0, std::string("\x01\x03\x00\x00\x00\x00", 6)));
    }
}

TEST_F(OpenNotes, OpenCloseAndHandOverStates) {
    VkThrowModeScope quiet(false);
    std::uint32_t id = store({{"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, "hello"}});
    VkNote note;
    ASSERT_EQ(db_.GetNote(id, &note), 0u);
    EXPECT_EQ(note.Save(), VKERR_NOTE_NOT_OPEN);
    EXPECT_EQ(note.Close(), VKWARN_NOT_OPEN);
    EXPECT_EQ(note.Open(0x10000), VKERR_INVALID_PARAMETER);
    EXPECT_FALSE(note.IsOpen());
    ASSERT_EQ(note.Open(), 0u);
    EXPECT_EQ(note.Open(), VKWARN_ALREADY_OPEN);
    {
        // A new note never saved leaves the handle not initialised when it closes.
        VKSTATUS st = 0;
        VkNote fresh;
        fresh = new VkNoteBody(db_.GetDatabaseBody(), ZNOTE_CLASS_DOCUMENT, &st);
        ASSERT_EQ(st, 0u);
        EXPECT_FALSE(fresh.IsNull());
        EXPECT_EQ(fresh.Close(), 0u);
        EXPECT_TRUE(fresh.IsNull());
        VkNoteBody bad(db_.GetDatabaseBody(), 0x4000, &st);
        EXPECT_EQ(st, VKERR_INVALID_PARAMETER);
    }
    EXPECT_EQ(note.GetNoteBody()->Open(0), VKWARN_ALREADY_OPEN);

    // An item handle outlives the note's close with an emptied body.
    VkItem subject;
    ASSERT_EQ(note.GetNoteBody()->BindItemAtBlock(bodiesOf(note)[0]->GetItemBlockID(), &subject), 0u);
    EXPECT_EQ(std::string(subject.GetName().GetTextPtr()), "Subject");
    EXPECT_EQ(subject.GetType(), VKITEMTYPE_TEXT);
    EXPECT_TRUE(subject.IsType(VKITEMTYPE_ALL));
    EXPECT_TRUE(subject.HasNote());
    EXPECT_EQ(subject.GetNote().GetNoteID(), id);
    ASSERT_EQ(note.Close(), 0u);
    char buf[4];
    EXPECT_EQ(subject.GetValueBytes(0, 2, buf), 0xC0000045u);
    EXPECT_EQ(subject.GetName().GetByteCount(), 0u);
    EXPECT_EQ(subject.GetFlags(), 0u);
    EXPECT_FALSE(subject.HasNote());
    EXPECT_EQ(thrownBy([] { VkItem().IsType(VKITEMTYPE_ALL); }), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(VkItem().GetValueBytes(0, 1, buf), VKERR_NOT_INITIALIZED_OBJECT);

    // Handed over: the C-interface note stays open after the handle lets go.
    ASSERT_EQ(note.Open(), 0u);
    std::uint32_t before = zphTestOpenHandles();
    ZNOTEHANDLE h = note.GetNoteHandle(false);
    EXPECT_TRUE(note.IsNull());
    char text[16] = {};
    EXPECT_EQ(zphItemGetText(h, "Subject", text, sizeof text), 5u);
    EXPECT_EQ(zphTestOpenHandles(), before);  // item blocks included: nothing went away
    // ... and the database binds a handle to it again.
    ASSERT_EQ(db_.GetNoteFromHandle(h, &note), 0u);
    EXPECT_TRUE(note.IsOpen());
    EXPECT_EQ(note.GetNoteID(), id);
    EXPECT_EQ(bodiesOf(note).size(), 1u);
    EXPECT_EQ(db_.GetNoteFromHandle(0, &note), VKERR_INVALID_PARAMETER);
    ASSERT_EQ(note.Close(), 0u);

    // Marked to go on close: the note is deleted unless saved afterwards.
    ASSERT_EQ(note.Open(), 0u);
    note.GetNoteBody()->SetDeleteOnClose(true);
    ASSERT_EQ(note.Close(), 0u);
    EXPECT_TRUE(note.IsNull());
    ASSERT_EQ(db_.GetNote(id, &note), 0u);
    EXPECT_TRUE(note.IsDeleted());
}

TEST_F(OpenNotes, SyncItemsFollowsChangesBehindTheLayerAndKeepsUnmovedBodies) {
    std::uint32_t id = store({{"Keep", 0, ZTYPE_TEXT, "k"},
                              {"Dup", 0, ZTYPE_TEXT, "1"},
                              {"Dup", 0, ZTYPE_TEXT, "2"},
                              {"Gone", 0, ZTYPE_TEXT, "g"},
                              {"Grow", 0, ZTYPE_TEXT, "g"},
                              {"Retype", 0, ZTYPE_TEXT, "r"}});
    VkNote note;
    open(id, &note);
    std::vector<VkItemBody*> before = bodiesOf(note);
    ASSERT_EQ(before.size(), 6u);
    VkItem keep, dup2, gone, grow;
    keep = before[0];
    dup2 = before[2];
    gone = before[3];
    grow = before[4];

    ZNOTEHANDLE h = note.GetNoteHandle(true);
    ASSERT_EQ(zphItemDelete(h, before[3]->GetItemBlockID()), 0u);
    ASSERT_EQ(zphItemRealloc(h, before[4]->GetItemBlockID(), 5, nullptr), 0u);
    ASSERT_EQ(zphItemDelete(h, before[5]->GetItemBlockID()), 0u);
    double n = 3;
    ASSERT_EQ(zphItemAppend(h, 0, "Retype", 6, ZTYPE_NUMBER, &n, 8), 0u);
    ASSERT_EQ(zphItemAppend(h, 0, "New", 3, ZTYPE_TEXT, "n", 1), 0u);
    ASSERT_EQ(note.SyncItems(), 0u);

    std::vector<VkItemBody*> after = bodiesOf(note);
    ASSERT_EQ(after.size(), 6u);
    std::vector<std::string> names;
    for (VkItemBody* b : after) names.push_back(nameOf(b));
    EXPECT_EQ(names, (std::vector<std::string>{"Keep", "Dup", "Dup", "Grow", "Retype", "New"}));
    // Unmoved items keep their bodies, the second of two names included.
    EXPECT_EQ(after[0], keep.GetItemBody());
    EXPECT_EQ(after[2], dup2.GetItemBody());
    // A resized item is re-pointed; the handle sees the new size.
    EXPECT_EQ(after[3], grow.GetItemBody());
    EXPECT_EQ(grow.GetItemBody()->GetValueSize(), 5u);
    EXPECT_EQ(after[4]->GetDataType(), ZTYPE_NUMBER);
    EXPECT_EQ(valueOf(after[5]).substr(2), "n");
    // The deleted item's handle keeps a closed body.
    char b[2];
    VkThrowModeScope quiet(false);
    EXPECT_EQ(gone.GetValueBytes(0, 2, b), 0xC0000045u);
    EXPECT_FALSE(gone.GetItemBody()->IsOpen());
}

TEST_F(OpenNotes, ReplacedValuesBelongToTheNote) {
    std::uint32_t id =
        store({{"Dup", ZITEM_SUMMARY, ZTYPE_TEXT, "first"}, {"Dup", ZITEM_SUMMARY, ZTYPE_TEXT, "second"}});
    VkNote note;
    open(id, &note);
    VkItemBody* second = bodiesOf(note)[1];
    ZMEMHANDLE block = 0;
    ASSERT_EQ(zphMemAlloc(0x4000, 6, &block), 0u);
    std::memcpy(zphMemLock(block),
                "\x00\x05"
                "abcd",
                6);
    zphMemUnlock(block);
    ASSERT_EQ(second->ReplaceValue(ZBLOCKID{block, 0}, 6), 0u);
    EXPECT_EQ(zphMemFree(block), ZERR_BAD_HANDLE);  // the note owns it now
    EXPECT_TRUE(second->IsModified());
    EXPECT_EQ(valueOf(second), std::string("\x00\x05"
                                           "abcd",
                                           6));
    EXPECT_EQ(second->GetFlags(), ZITEM_SUMMARY);
    // The body follows its own new item, not the first item of the name.
    EXPECT_EQ(valueOf(bodiesOf(note)[0]).substr(2), "first");
    ASSERT_EQ(note.SyncItems(), 0u);
    EXPECT_EQ(bodiesOf(note).size(), 2u);
    ASSERT_EQ(note.Save(), 0u);
    ASSERT_EQ(note.Close(), 0u);
    EXPECT_EQ(probe(id), (std::vector<std::string>{line("Dup", ZITEM_SUMMARY,
                                                        std::string("\x00\x05"
                                                                    "first",
                                                                    7)),
                                                   line("Dup", ZITEM_SUMMARY,
                                                        std::string("\x00\x05"
                                                                    "abcd",
                                                                    6))}));
}

TEST_F(OpenNotes, SummaryWhenThereIsRoomElseAPlainItem) {
    VkNote note;
    open(store({{"Big", ZITEM_SUMMARY, ZTYPE_TEXT, std::string(31000, 'x')}}), &note);
    VkNoteBody* body = note.GetNoteBody();
    ZNOTEHANDLE h = note.GetNoteHandle(true);
    auto flagsOf = [&](const char* name) {
        ZBLOCKID item{};
        std::uint16_t flags = 0;
        EXPECT_EQ(zphItemInfo(h, name, static_cast<std::uint16_t>(std::strlen(name)), &item, nullptr, nullptr, nullptr),
                  0u);
        zphItemQuery(h, item, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr);
        return flags;
    };
    std::string small(100, 's'), large(2000, 'l');
    ASSERT_EQ(body->AppendItem(h, VKITEM_SUMMARY_IF_ROOM | ZITEM_SIGN, "Small", 5, ZTYPE_TEXT, small.data(), 100), 0u);
    EXPECT_EQ(flagsOf("Small"), ZITEM_SUMMARY | ZITEM_SIGN);
    ASSERT_EQ(body->AppendItem(h, VKITEM_SUMMARY_IF_ROOM, "Large", 5, ZTYPE_TEXT, large.data(), 2000), 0u);
    EXPECT_EQ(flagsOf("Large"), 0u);
    // A type that is never summary goes in plain at once; an explicit summary flag fails.
    ASSERT_EQ(body->AppendItem(h, VKITEM_SUMMARY_IF_ROOM, "Raw", 3, 0x0700, "r", 1), 0u);
    EXPECT_EQ(flagsOf("Raw"), 0u);
    EXPECT_EQ(body->AppendItem(h, ZITEM_SUMMARY, "Over", 4, ZTYPE_TEXT, large.data(), 2000), ZERR_SUMMARY_FULL);
}

TEST_F(OpenNotes, AFailedSaveLeavesTheStoredNoteAsItWas) {
    std::vector<testsupport::GroupwareItem> items = {
        {"A", 0, ZTYPE_NUMBER, ""}, {"B", 0, ZTYPE_NUMBER, ""}, {"Subject", 0, ZTYPE_TEXT, "old"}};
    // What the file holds, read apart from the open note.
    auto stored = [&](std::uint32_t id) {
        ZNOTEHANDLE h = 0;
        EXPECT_EQ(zphNoteOpen(db_.GetDatabaseHandle(), id, 0, &h), 0u);
        char text[8] = {};
        zphItemGetText(h, "Subject", text, sizeof text);
        std::uint16_t a = 0, b = 0;
        zphItemInfo(h, "A", 1, nullptr, &a, nullptr, nullptr);
        zphItemInfo(h, "B", 1, nullptr, &b, nullptr, nullptr);
        zphNoteClose(h);
        return std::string(text) + "|" + std::to_string(a) + "|" + std::to_string(b);
    };
    // Failing midway through writing the items back (the second resize), and when the
    // store itself fails.
    struct Case {
        const char* role;
        std::uint32_t nth;
    };
    for (Case c : {Case{"zphItemRealloc", 2}, Case{"zphNoteUpdate", 1}}) {
        SCOPED_TRACE(c.role);
        std::uint32_t id = store(items);
        VkNote note;
        open(id, &note);
        VkItemBody* subject = bodiesOf(note)[2];
        ASSERT_EQ(subject->SetValueBytes(2, 3, "new"), 0u);
        zphTestInjectStatus(c.role, c.nth, ZERR_DISK);
        {
            VkThrowModeScope quiet(false);
            EXPECT_EQ(note.Save(), ZERR_DISK);
        }
        zphTestReset();
        EXPECT_EQ(stored(id), "old|768|768");
        // The note stays open with its change, and a second save stores it whole.
        EXPECT_TRUE(note.GetNoteBody()->IsModified());
        ASSERT_EQ(note.Save(), 0u);
        EXPECT_EQ(stored(id), "new|769|769");
        ASSERT_EQ(note.Close(), 0u);
        std::vector<std::string> now = probe(id);
        ASSERT_EQ(now.size(), 3u);
        EXPECT_EQ(now[1], line("B", 0, std::string("\x01\x03\x00\x00\x00\x00", 6)));
        EXPECT_EQ(now[2], line("Subject", 0,
                               std::string("\x00\x05"
                                           "new",
                                           5)));
    }
}

namespace {
VkString G(const char* s) { return VkString::FromGMBCS(s); }
}  // namespace

TEST_F(OpenNotes, CreatingItemsFollowsTheOption) {
    VkThrowModeScope quiet(false);
    struct Case {
        std::uint32_t option;
        std::uint16_t type;
        VKSTATUS status;
        std::vector<std::string> after;  // the values of the items named "Dup"
    };
    const Case cases[] = {
        {VkNoteBody::kAppend, ZTYPE_TEXT, 0, {"old", "new"}},
        {VkNoteBody::kReplace, ZTYPE_TEXT, 0, {"new"}},
        {VkNoteBody::kFailIfExists, ZTYPE_TEXT, 0xC0000046u, {"old"}},
        {VkNoteBody::kAppend, ZTYPE_COMPOSITE, 0xC0000046u, {"old"}},  // never beside an item of its name
        {VkNoteBody::kReplace, ZTYPE_COMPOSITE, 0, {"new"}},
        {0x40000, ZTYPE_TEXT, VKERR_INVALID_PARAMETER, {"old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.option) + " " + std::to_string(c.type));
        VkNote note;
        open(store({{"Dup", 0, ZTYPE_TEXT, "old"}}), &note);
        VkItem made;
        EXPECT_EQ(note.CreateItem(G("Dup"), c.type, "new", 3, 0, c.option, &made), c.status);
        EXPECT_EQ(made.IsNull(), c.status != 0);
        std::vector<std::string> values;
        for (VkItemBody* b : bodiesOf(note)) values.push_back(valueOf(b).substr(2));
        EXPECT_EQ(values, c.after);
        EXPECT_EQ(note.GetNoteBody()->IsModified(), c.status == 0);
    }
    VkNote note;
    open(store({}), &note);
    EXPECT_EQ(note.CreateItem(G(""), ZTYPE_TEXT, "x", 1, 0, VkNoteBody::kAppend, nullptr), VKERR_NULL_STRING);
    EXPECT_EQ(note.CreateItem(G("Items"), nullptr, 0, VkNoteBody::kAppend), VKERR_NULL_POINTER);
    EXPECT_EQ(VkNote().CreateItem(G("A"), ZTYPE_TEXT, "x", 1, 0, VkNoteBody::kAppend, nullptr),
              VKERR_NOT_INITIALIZED_OBJECT);
    // The summary-if-room flag reaches the store as a plain summary item.
    VkItem subject;
    ASSERT_EQ(note.CreateItem(G("Subject"), ZTYPE_TEXT, "hi", 2, VKITEM_SUMMARY_IF_ROOM, VkNoteBody::kAppend, &subject),
              0u);
    EXPECT_EQ(subject.GetFlags(), ZITEM_SUMMARY);
    EXPECT_EQ(subject.GetType(), VKITEMTYPE_TEXT);
}

// A replace whose new item the note cannot take leaves the old items, in the open note
// and in what a save stores; so does a list edit whose delete of the old value fails.
TEST_F(OpenNotes, AFailedReplaceOrListEditKeepsTheOldItems) {
    VkThrowModeScope quiet(false);
    const std::string big(33000, 'b');  // more than the summary data holds
    auto subjectOf = [&](VkNote& note) {
        std::vector<std::string> values;
        for (VkItemBody* b : bodiesOf(note))
            if (nameOf(b) == "Subject") values.push_back(valueOf(b).substr(2));
        return values;
    };
    {
        VkNote note;
        std::uint32_t id =
            store({{"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, "old"}, {"Pad", ZITEM_SUMMARY, ZTYPE_TEXT, "p"}});
        open(id, &note);
        // Raw, then through the copy of an item of another note.
        EXPECT_EQ(note.CreateItem(G("Subject"), ZTYPE_TEXT, big.data(), static_cast<std::uint32_t>(big.size()),
                                  ZITEM_SUMMARY, VkNoteBody::kReplace, nullptr),
                  static_cast<VKSTATUS>(ZERR_SUMMARY_FULL));
        EXPECT_EQ(subjectOf(note), std::vector<std::string>{"old"});
        VkNote other;
        open(store({{"Big", 0, ZTYPE_TEXT, big}}), &other);
        VkItem source;
        ASSERT_EQ(other.GetItem(G("Big"), &source), 0u);
        EXPECT_EQ(note.CreateItem(G("Subject"), source, ZITEM_SUMMARY, VkNoteBody::kReplace, nullptr),
                  static_cast<VKSTATUS>(ZERR_SUMMARY_FULL));
        EXPECT_EQ(subjectOf(note), std::vector<std::string>{"old"});
        VkItem subject;
        ASSERT_EQ(note.GetItem(G("Subject"), &subject), 0u);
        EXPECT_EQ(subject.GetFlags(), ZITEM_SUMMARY);
        ASSERT_EQ(note.Save(), 0u);
        ASSERT_EQ(note.Close(), 0u);
        std::vector<std::string> now = probe(id);
        ASSERT_EQ(now.size(), 2u);
        EXPECT_EQ(now[1], line("Subject", ZITEM_SUMMARY, std::string("\x00\x05old", 5)));
    }
    {
        // A text list edit: the new value cannot take the old one's place.
        VkNote note;
        std::uint32_t id = store({{"Subject", 0, ZTYPE_TEXT, "old"}});
        open(id, &note);
        VkText text;
        ASSERT_EQ(note.GetItem(G("Subject"), &text), 0u);
        zphTestInjectStatus("zphItemReplaceBlock", 1, ZERR_DISK);
        EXPECT_EQ(text.Append(G("more")), static_cast<VKSTATUS>(ZERR_DISK));
        zphTestReset();
        EXPECT_EQ(subjectOf(note), std::vector<std::string>{"old"});
        ASSERT_EQ(note.Save(), 0u);
        ASSERT_EQ(note.Close(), 0u);
        std::vector<std::string> now = probe(id);
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now[0].substr(0, 10), "Subject|0|");
    }
}

TEST_F(OpenNotes, LookupDeleteRenameAndCopyAsTheyAreSavedAndReadBack) {
    VkThrowModeScope quiet(false);
    std::uint32_t id = store({{"Dup", ZITEM_SUMMARY, ZTYPE_TEXT, "1"},
                              {"Dup", ZITEM_SUMMARY, ZTYPE_TEXT, "2"},
                              {"Gone", 0, ZTYPE_TEXT, "g"},
                              {"Num", 0, ZTYPE_NUMBER, std::string(8, '\x01')}});
    VkNote note;
    open(id, &note);
    EXPECT_TRUE(note.HasItem(G("Dup")));
    EXPECT_FALSE(note.HasItem(G("dup")));  // the store compares names as bytes
    EXPECT_EQ(note.GetItemType(G("Num")), VKITEMTYPE_NUMBERS);
    EXPECT_EQ(note.GetItemType(G("None")), 0x80000000u);
    VkItem item;
    EXPECT_EQ(note.GetItem(G("None"), &item), ZERR_ITEM_NOT_FOUND);
    ASSERT_EQ(note.GetItem(G("Dup"), &item), 0u);
    EXPECT_EQ(item.GetItemBody(), bodiesOf(note)[0]);  // bound to the loaded body

    // Delete: every item of the name; a missing one is an error unless ignored.
    VkItem gone;
    ASSERT_EQ(note.GetItem(G("Gone"), &gone), 0u);
    ASSERT_EQ(note.DeleteItem(G("Gone")), 0u);
    EXPECT_EQ(note.DeleteItem(G("Gone")), ZERR_ITEM_NOT_FOUND);
    EXPECT_EQ(note.GetNoteBody()->DeleteItem(G("Gone"), true), 0u);
    EXPECT_FALSE(gone.GetItemBody()->IsOpen());
    EXPECT_EQ(note.GetNoteBody()->DeleteItemBody(&gone), VKERR_INVALID_PARAMETER);

    // Rename: both items of the name, bodies kept, onto a used name refused.
    VkItemBody* first = bodiesOf(note)[0];
    EXPECT_EQ(note.RenameItem(G("None"), G("X")), VKWARN_NO_MATCH);
    EXPECT_EQ(note.RenameItem(G("Dup"), G("Num")), 0xC0000046u);
    ASSERT_EQ(note.RenameItem(G("Dup"), G("Pair")), 0u);
    EXPECT_FALSE(note.HasItem(G("Dup")));
    EXPECT_EQ(bodiesOf(note)[0], first);
    EXPECT_EQ(std::string(item.GetName().GetTextPtr()), "Pair");

    // Copy: under another name, and onto itself refused without deleting anything.
    VkItem copy;
    ASSERT_EQ(note.CreateItem(G("Copy"), item, ZITEM_SIGN, VkNoteBody::kAppend, &copy), 0u);
    EXPECT_EQ(valueOf(copy.GetItemBody()), std::string("\x00\x05"
                                                       "1",
                                                       3));
    EXPECT_EQ(note.CreateItem(G("Copy"), copy, 0, VkNoteBody::kReplace, nullptr), VKERR_INVALID_PARAMETER);
    EXPECT_TRUE(note.HasItem(G("Copy")));
    // ... and from a value of no note.
    const std::uint8_t number[10] = {0x00, 0x03, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    VkItem loose;
    loose = new VkItemBody(number, ZTYPE_NUMBER, sizeof number);
    ASSERT_EQ(note.CreateItem(G("Num"), loose, 0, VkNoteBody::kReplace, nullptr), 0u);
    EXPECT_EQ(note.GetNoteBody()->CreateItem(loose, VkNoteBody::kAppend, nullptr), VKERR_INVALID_PARAMETER);

    ASSERT_EQ(note.Save(), 0u);
    ASSERT_EQ(note.Close(), 0u);
    EXPECT_EQ(probe(id), (std::vector<std::string>{
                             line("Pair", ZITEM_SUMMARY,
                                  std::string("\x00\x05"
                                              "1",
                                              3)),
                             line("Pair", ZITEM_SUMMARY,
                                  std::string("\x00\x05"
                                              "2",
                                              3)),
                             line("Copy", ZITEM_SIGN,
                                  std::string("\x00\x05"
                                              "1",
                                              3)),
                             line("Num", 0, std::string(reinterpret_cast<const char*>(number), sizeof number))}));

    // Everything goes at once; a failed store keeps the stored note.
    open(id, &note);
    ASSERT_EQ(note.DeleteAllItems(), 0u);
    EXPECT_TRUE(bodiesOf(note).empty());
    zphTestInjectStatus("zphNoteUpdate", 1, ZERR_DISK);
    EXPECT_EQ(note.Save(), ZERR_DISK);
    zphTestReset();
    ASSERT_EQ(note.Close(), 0u);
    EXPECT_EQ(probe(id).size(), 4u);
}

// A stored list whose count or lengths claim more than its value holds is refused as
// corrupted data, by opening the note or by reading the item, before an entry is read.
TEST_F(OpenNotes, AListWhoseCountRunsPastItsValueIsRefused) {
    for (const std::string& value : {std::string("\xFF\x7F\x02\x00"
                                                 "ab",
                                                 6),
                                     std::string("\x01\x00\xF0\xFF"
                                                 "ab",
                                                 6)}) {
        SCOPED_TRACE(hex(value));
        std::uint32_t id = store({{"Tags", 0, ZTYPE_TEXT_LIST, value}});
        VkNote note;
        ASSERT_EQ(db_.GetNote(id, &note), 0u);
        VKSTATUS opened = note.Open(0);
        if (opened == 0) {
            VkText list;
            VKSTATUS got = note.GetItem(G("Tags"), &list);
            if (got == 0) EXPECT_EQ(thrownBy([&] { list.GetCount(); }), VKERR_CORRUPT);
            else EXPECT_EQ(got, VKERR_CORRUPT);
        } else {
            EXPECT_EQ(opened, VKERR_CORRUPT);
        }
        // The design type's letters: a damaged "$Flags" list has none.
        std::uint32_t form = testsupport::buildNote(db_, {0x0004, {{"$Flags", 0, ZTYPE_TEXT_LIST, value}}});
        ZNOTEHANDLE raw = 0;
        ASSERT_EQ(zphNoteOpen(db_.GetDatabaseHandle(), form, 0, &raw), 0);
        VKSTATUS status = 0;
        VkNote::ReadNoteType(raw, 0x0004, &status);
        EXPECT_EQ(status, 0u);
        zphNoteClose(raw);
    }
}

TEST_F(OpenNotes, TextItemsEditListsInPlaceOfTheirValueAndSaveTheirForm) {
    VkThrowModeScope quiet(false);
    std::string list = std::string("\x02\x00\x05\x00\x07\x00", 6) + "alpha" +
                       "Gr\xC3\xBC\xC3\x9F"
                       "e";
    std::uint32_t id = store({{"Tags", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, list},
                              {"Subject", 0, ZTYPE_TEXT, "one"},
                              {"Num", 0, ZTYPE_NUMBER, std::string(8, '\0')}});
    VkNote note;
    open(id, &note);
    VkText tags, subject;
    ASSERT_EQ(note.GetItem(G("Tags"), &tags), 0u);
    ASSERT_EQ(note.GetItem(G("Subject"), &subject), 0u);
    EXPECT_EQ(tags.GetItemBody()->GetClassID(), VKCLASSID_TEXTBODY);
    VkText wrong;
    EXPECT_EQ(note.GetItem(G("Num"), &wrong), VKERR_WRONG_ITEM_TYPE);
    EXPECT_EQ(note.CreateItem(G("Bad"), ZTYPE_NUMBER, "12345678", 8, 0, VkNoteBody::kAppend, &wrong),
              VKERR_WRONG_ITEM_TYPE);
    ASSERT_EQ(tags.GetCount(), 2u);
    EXPECT_EQ(std::string(tags[1].GetText().GetTextPtr()),
              "Gr\xC3\xBC\xC3\x9F"
              "e");

    // Edits: inserting at the end appends, past it is refused; a line feed is stored as a
    // zero byte and reads back as a line feed.
    ASSERT_EQ(tags.Insert(2, G("two\nlines")), 0u);
    EXPECT_EQ(tags.Insert(4, G("x")), VKERR_OUT_OF_RANGE);
    EXPECT_EQ(tags.Delete(1, 3), VKERR_OUT_OF_RANGE);
    ASSERT_EQ(tags.Insert(0, G("alpha")), 0u);
    std::uint32_t at = 9;
    ASSERT_EQ(tags.Find(G("alpha"), &at), 0u);
    EXPECT_EQ(at, 0u);  // the first of two
    EXPECT_EQ(tags.Find(G("none"), &at), VKWARN_NO_MATCH);
    tags[1] = G("beta");
    ASSERT_EQ(tags.Delete(0, 1), 0u);
    VkString joined;
    ASSERT_EQ(tags.GetText(&joined, G(", ")), 0u);
    EXPECT_EQ(std::string(joined.GetTextPtr()),
              "beta, Gr\xC3\xBC\xC3\x9F"
              "e, two\nlines");
    // A list that would pass the value limit is refused and stays as it was.
    std::string big(65000, 'b');
    EXPECT_NE(tags.Insert(0, VkString::FromGMBCS(big.data(), static_cast<std::uint32_t>(big.size()))), 0u);
    EXPECT_EQ(tags.GetCount(), 3u);

    // A one-text item becomes a list on its first insertion.
    ASSERT_EQ(subject.Append(G("two")), 0u);
    EXPECT_EQ(subject.GetItemBody()->GetDataType(), ZTYPE_TEXT_LIST);
    ASSERT_EQ(subject.Delete(0, 2), 0u);
    EXPECT_EQ(subject.GetCount(), 0u);
    // A new list of one entry, kept as a list or not.
    VkText one, kept;
    ASSERT_EQ(note.CreateItem(G("One"), &one, 0, VkNoteBody::kAppend), 0u);
    ASSERT_EQ(one.Append(G("solo")), 0u);
    ASSERT_EQ(note.CreateItem(G("Kept"), &kept, 0, VkNoteBody::kAppend), 0u);
    ASSERT_EQ(kept.Append(G("solo")), 0u);
    kept.SetKeepAsList(true);

    ASSERT_EQ(note.Save(), 0u);
    ASSERT_EQ(note.Close(), 0u);
    std::map<std::string, std::string> seen;
    for (const std::string& l : probe(id)) seen[l.substr(0, l.find('|'))] = l;
    std::string tagsValue = std::string("\x01\x05\x03\x00\x04\x00\x07\x00\x09\x00", 10) + "beta" +
                            "Gr\xC3\xBC\xC3\x9F"
                            "e" +
                            std::string("two\0lines", 9);
    EXPECT_EQ(seen["Tags"], line("Tags", ZITEM_SUMMARY, tagsValue));
    EXPECT_EQ(seen["Subject"], line("Subject", 0, std::string("\x00\x05", 2)));  // an empty list: one empty text
    EXPECT_EQ(seen["One"], line("One", 0,
                                std::string("\x00\x05"
                                            "solo",
                                            6)));
    EXPECT_EQ(seen["Kept"], line("Kept", 0,
                                 std::string("\x01\x05\x01\x00\x04\x00"
                                             "solo",
                                             10)));
}

TEST(FreeTexts, UnboundListsGrowFromTheirFirstEntry) {
    testsupport::ZephrinHome home;
    VkTamselSession session;
    ASSERT_EQ(session.Init(home.path().c_str()), 0u);
    {
        VkThrowModeScope quiet(false);
        VkText t;
        EXPECT_EQ(t.GetCount(), 0u);
        EXPECT_EQ(t.Insert(1, G("x")), VKERR_OUT_OF_RANGE);
        EXPECT_EQ(t.Delete(0, 1), VKERR_NOT_INITIALIZED_OBJECT);
        ASSERT_EQ(t.Append(G("")), 0u);  // an empty first entry counts
        ASSERT_EQ(t.Append(G("z")), 0u);
        EXPECT_EQ(t.GetCount(), 2u);
        VkText single;
        ASSERT_EQ(single.SetValue(G("a\nb")), 0u);
        EXPECT_EQ(single.GetItemBody()->GetDataType(), ZTYPE_TEXT);
        EXPECT_EQ(single.GetItemBody()->GetValueSize(), 5u);
        EXPECT_EQ(std::string(single[0].GetText().GetTextPtr()), "a\nb");
        VkText copy;
        ASSERT_EQ(copy.SetValue(t), 0u);
        ASSERT_EQ(copy.Append(copy), 0u);  // a list appended to itself
        EXPECT_EQ(copy.GetCount(), 4u);
        EXPECT_EQ(t.GetCount(), 2u);
        EXPECT_EQ(thrownBy([&] { t[2]; }), VKERR_SUBSCRIPT_RANGE);
        EXPECT_EQ(t.Insert(0, VkText()), VKERR_UNINITIALIZED_ARGUMENT);
    }
    session.Term(false);
}

namespace {
ZTIME at(std::uint32_t day, std::uint32_t hour) { return ZTIME{hour * 360000u + 1, 2460000u + day}; }
std::string rawOf(VkItem& item) { return valueOf(item.GetItemBody()); }
}  // namespace

TEST(FreeLists, NumbersAndDatetimesKeepSinglesBeforeRanges) {
    testsupport::ZephrinHome home;
    VkTamselSession session;
    ASSERT_EQ(session.Init(home.path().c_str()), 0u);
    {
        VkThrowModeScope quiet(false);
        VkNumbers n;
        EXPECT_EQ(n.Insert(1, 1.0), VKERR_OUT_OF_RANGE);
        n << 1.5 << 2.5 << 3.5;
        EXPECT_EQ(n.GetItemBody()->GetDataType(), ZTYPE_NUMBER_RANGE);
        EXPECT_EQ(n.GetItemBody()->GetValueSize(), 30u);
        EXPECT_EQ(rawOf(n).substr(2, 4), std::string("\x03\x00\x00\x00", 4));
        EXPECT_EQ(n[2].GetValue(), 3.5);
        EXPECT_EQ(thrownBy([&] { n[3]; }), VKERR_SUBSCRIPT_RANGE);
        EXPECT_EQ(thrownBy([] { VkNumbers()[0]; }), VKERR_NOT_INITIALIZED_OBJECT);
        ASSERT_EQ(n.InsertList(1, n), 0u);  // a list into itself
        EXPECT_EQ(n.GetCount(), 6u);
        EXPECT_EQ(n[1].GetValue(), 1.5);
        EXPECT_EQ(n[4].GetValue(), 2.5);
        n[0] = 9.0;
        EXPECT_EQ(n[0].GetValue(), 9.0);
        VkNumbers copy;
        ASSERT_EQ(copy.SetValue(n), 0u);
        EXPECT_EQ(copy.GetCount(), 6u);
        ASSERT_EQ(copy.SetValue(VkNumbers()), 0u);
        EXPECT_TRUE(copy.IsNull());

        VkDatetimes d;
        VkDatetimeRange span(ZTIMEPAIR{at(5, 8), at(5, 9)});
        d << VkDatetime(at(1, 8)) << VkDatetime(at(2, 8)) << span;
        EXPECT_EQ(d.GetDatetimeCount(), 2u);
        ASSERT_EQ(d.Append(VkDatetime(at(3, 8))), 0u);
        EXPECT_EQ(d[2].GetValue().IsEndDefined(), false);
        EXPECT_EQ(d[3].GetValue().IsEndDefined(), true);
        ASSERT_EQ(d.Append(VkDatetimeRange(ZTIMEPAIR{at(6, 8), at(6, 9)})), 0u);
        EXPECT_EQ(d.GetCount(), 5u);
        EXPECT_EQ(d[4].GetValue().GetBegin().GetTIMEDATE()->date, at(6, 8).date);
        EXPECT_EQ(d.Insert(0, span), 0xC000004Fu);
        EXPECT_EQ(d.Insert(4, VkDatetime(at(1, 1))), 0xC0000050u);
        EXPECT_EQ(d.GetCount(), 5u);
        VkDatetimes ranged;
        ASSERT_EQ(ranged.SetValue(span), 0u);
        EXPECT_EQ(ranged.GetItemBody()->GetValueSize(), 22u);
        EXPECT_EQ(ranged.GetDatetimesBody()->SetElement(0, VkDatetime(at(1, 1))), 0xC0000050u);
        VkDatetimes begun;
        ASSERT_EQ(begun.SetValue(VkDatetimeRange(at(4, 4))), 0u);
        EXPECT_EQ(begun.GetItemBody()->GetDataType(), ZTYPE_TIME);
        EXPECT_EQ(begun.GetItemBody()->GetValueSize(), 10u);
        EXPECT_EQ(VkDatetimes().SetValue(VkDatetime()), VKERR_UNINITIALIZED_ARGUMENT);
    }
    session.Term(false);
}

// Every list kind filled to its bound: one more entry is refused (with a status of its
// own, not an assertion) and leaves the list as it was, its value and its count; so does
// a list appended that would carry it past the bound.
// Appends to a free-standing text list are in every later read and edit of it: entries,
// copies either way, an insert before them and a delete among them.
TEST(FreeLists, TextAppendedIsInEveryReadOfTheList) {
    testsupport::ZephrinHome home;
    VkTamselSession session;
    ASSERT_EQ(session.Init(home.path().c_str()), 0u);
    {
        VkThrowModeScope quiet(false);
        auto texts = [](VkText& t) {
            std::vector<std::string> out;
            for (std::uint32_t i = 0; i < t.GetCount(); ++i) {
                VkString e = t[i].GetText();
                out.emplace_back(e.GetTextPtr() ? e.GetTextPtr() : "", e.GetByteCount());
            }
            return out;
        };
        VkText a, b, c;
        a << G("x") << G("yy") << G("zzz");
        b << G("q");
        ASSERT_EQ(b.SetValue(a), 0u);  // a body of its own takes the whole list
        EXPECT_EQ(texts(b), (std::vector<std::string>{"x", "yy", "zzz"}));
        EXPECT_EQ(rawOf(b), rawOf(a));
        ASSERT_EQ(c.SetValue(a), 0u);  // so does an unbound handle
        EXPECT_EQ(rawOf(c), rawOf(a));
        a << G("w");
        ASSERT_EQ(a.Insert(0, G("v")), 0u);
        ASSERT_EQ(a.Delete(2, 1), 0u);
        EXPECT_EQ(texts(a), (std::vector<std::string>{"v", "x", "zzz", "w"}));
        EXPECT_EQ(rawOf(a), std::string("\x01\x05\x04\x00\x01\x00\x01\x00\x03\x00\x01\x00vxzzzw", 18));
    }
    session.Term(false);
}

// The groupware interface's list insert at random places and its append at the end,
// mixed, with texts of random lengths (empty ones too), against a plain list; read back
// at random between them; both refused past 65,535 bytes, the list unchanged.
TEST(FreeLists, ListInsertsAndAppendsMatchAPlainList) {
    testsupport::ZephrinHome home;
    VkTamselSession session;
    ASSERT_EQ(session.Init(home.path().c_str()), 0u);
    std::mt19937 rng(5);
    ZMEMHANDLE list = 0;
    std::uint16_t size = 0;
    ASSERT_EQ(zphListAllocate(0, 0, 1, &list, &size), 0u);
    std::vector<std::string> model;
    std::size_t bytes = 4;
    auto matches = [&] {
        std::uint32_t blockSize = 0;
        ASSERT_EQ(zphMemSize(list, &blockSize), 0u);
        ASSERT_EQ(blockSize, bytes);
        const void* p = zphMemLock(list);
        ASSERT_EQ(zphListGetCount(p, 1), model.size());
        EXPECT_EQ(zphListGetSize(p, 1), bytes);
        for (std::uint16_t i = 0; i < model.size(); ++i) {
            const char* t = nullptr;
            std::uint16_t len = 0;
            ASSERT_EQ(zphListGetEntry(p, 1, i, &t, &len), 0u);
            ASSERT_EQ(std::string(t, len), model[i]) << "entry " << i;
        }
        zphMemUnlock(list);
    };
    while (true) {
        std::string text(rng() % 40, static_cast<char>('a' + rng() % 26));
        const auto len = static_cast<std::uint16_t>(text.size());
        const bool append = rng() % 2 == 0;
        const auto at =
            append ? static_cast<std::uint16_t>(model.size()) : static_cast<std::uint16_t>(rng() % (model.size() + 1));
        ZSTATUS s = append ? zphListAppendEntry(list, 1, text.data(), len, &size)
                           : zphListAddEntry(&list, 1, &size, at, text.data(), len);
        if (bytes + 2 + text.size() > 65535) {
            EXPECT_EQ(s, ZERR_BAD_ARGUMENT);
            break;
        }
        ASSERT_EQ(s, 0u);
        model.insert(model.begin() + at, text);
        bytes += 2 + text.size();
        ASSERT_EQ(size, bytes);
        if (rng() % 64 == 0) {
            matches();
            if (HasFatalFailure()) return;
            // Locked, the block takes no append.
            zphMemLock(list);
            EXPECT_EQ(zphListAppendEntry(list, 1, "x", 1, &size), ZERR_BLOCK_LOCKED);
            zphMemUnlock(list);
        }
    }
    matches();
    zphMemFree(list);
    // A count that runs past the block is refused, not followed.
    const unsigned char corrupt[4] = {0x01, 0x05, 0x05, 0x00};
    ASSERT_EQ(zphMemAlloc(0, sizeof corrupt, &list), 0u);
    std::memcpy(zphMemLock(list), corrupt, sizeof corrupt);
    zphMemUnlock(list);
    EXPECT_EQ(zphListAppendEntry(list, 1, "x", 1, &size), ZERR_DB_CORRUPT);
    zphMemFree(list);
    session.Term(false);
}

namespace {
// A text list value, type word first, of the entries.
std::string textListOf(const std::vector<std::string>& entries) {
    std::string lengths, texts;
    for (const std::string& e : entries) {
        lengths += static_cast<char>(e.size() & 0xFF);
        lengths += static_cast<char>(e.size() >> 8);
        texts += e;
    }
    const std::size_t n = entries.size();
    return std::string("\x01\x05", 2) + static_cast<char>(n & 0xFF) + static_cast<char>(n >> 8) + lengths + texts;
}

// The value of the item of the name as the groupware interface reads it from the note.
std::string storedValue(ZNOTEHANDLE note, const char* name) {
    ZBLOCKID item{}, value{};
    std::uint32_t length = 0;
    EXPECT_EQ(zphItemInfo(note, name, static_cast<std::uint16_t>(std::strlen(name)), &item, nullptr, &value, &length),
              0u);
    const void* p = zphBlockLock(value);
    std::string bytes(p ? static_cast<const char*>(p) : "", p ? length : 0);
    zphBlockUnlock(value);
    return bytes;
}
}  // namespace

// Appends to a text list item of an open note are in every read of the note, not only
// the item's own: the groupware interface's reads by name, a copy of the note, an insert
// and a delete among them, and the note saved and read by another process.
TEST_F(OpenNotes, TextAppendedToAnItemIsInEveryReadOfTheNote) {
    VkThrowModeScope quiet(false);
    std::uint32_t id = store({{"Names", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, textListOf({"ab"}).substr(2)}});
    VkNote note;
    open(id, &note);
    ZNOTEHANDLE h = note.GetNoteHandle(true);
    VkText names;
    ASSERT_EQ(note.GetItem(G("Names"), &names), 0u);
    std::vector<std::string> model{"ab"};
    auto append = [&](const std::string& text) {
        ASSERT_EQ(names.Append(VkString::FromGMBCS(text.data(), static_cast<std::uint32_t>(text.size()))), 0u);
        model.push_back(text);
    };
    append("c");
    append("");
    append("dd");
    EXPECT_EQ(storedValue(h, "Names"), textListOf(model));
    append("e");
    EXPECT_EQ(zphItemGetTextListCount(h, "Names"), model.size());
    char entry[8] = {};
    EXPECT_EQ(zphItemGetTextListEntry(h, "Names", 4, entry, sizeof entry), 1u);
    EXPECT_STREQ(entry, "e");
    append("f");
    ZBLOCKID value{};
    ASSERT_EQ(zphItemInfo(h, "Names", 5, nullptr, nullptr, &value, nullptr), 0u);
    EXPECT_EQ(zphListAppendEntry(value.pool, 1, "z", 1, nullptr), ZERR_BAD_ARGUMENT);  // only through the note
    ZNOTEHANDLE copy = 0;
    ASSERT_EQ(zphNoteCopy(h, &copy), 0u);
    EXPECT_EQ(storedValue(copy, "Names"), textListOf(model));
    zphNoteClose(copy);
    append("g");
    ASSERT_EQ(names.Insert(1, G("h")), 0u);
    model.insert(model.begin() + 1, "h");
    append("i");
    ASSERT_EQ(names.Delete(3, 2), 0u);
    model.erase(model.begin() + 3, model.begin() + 5);
    append("j");
    EXPECT_EQ(names.GetCount(), model.size());
    EXPECT_EQ(rawOf(names), textListOf(model));
    EXPECT_EQ(storedValue(h, "Names"), textListOf(model));
    ASSERT_EQ(note.Save(), 0u);
    append("k");  // into the saved note
    ASSERT_EQ(note.Save(), 0u);
    ASSERT_EQ(note.Close(), 0u);
    EXPECT_EQ(probe(id), std::vector<std::string>{line("Names", ZITEM_SUMMARY, textListOf(model))});
}

// Filled entry by entry to its bound, a plain list item at the 65,535 bytes of a value, a
// summary item at the note's summary room: one more entry is refused and leaves the
// note's value as it was, byte for byte, and the item where it was.
TEST_F(OpenNotes, AnAppendPastAnItemsBoundIsRefusedAndChangesNothing) {
    VkThrowModeScope quiet(false);
    struct Case {
        std::uint16_t flags;
        ZSTATUS refusal;
        std::uint32_t atLeast;  // the value's size when refused
    };
    for (const Case& c : {Case{0, ZERR_BAD_ARGUMENT, 65533}, Case{ZITEM_SUMMARY, ZERR_SUMMARY_FULL, 31990}}) {
        SCOPED_TRACE(c.flags);
        VkNote note;
        open(store({{"Names", c.flags, ZTYPE_TEXT_LIST, std::string("\x00\x00", 2)}}), &note);
        ZNOTEHANDLE h = note.GetNoteHandle(true);
        VkText names;
        ASSERT_EQ(note.GetItem(G("Names"), &names), 0u);
        VKSTATUS refused = 0;
        std::uint32_t count = 0;
        while ((refused = names.Append(G("x"))) == 0) ++count;
        EXPECT_EQ(refused, static_cast<VKSTATUS>(c.refusal));
        EXPECT_EQ(names.GetCount(), count);
        const std::string before = storedValue(h, "Names");
        ZBLOCKID item{};
        ASSERT_EQ(zphItemInfo(h, "Names", 5, &item, nullptr, nullptr, nullptr), 0u);
        EXPECT_GE(before.size(), c.atLeast);
        EXPECT_EQ(before, textListOf(std::vector<std::string>(count, "x")));
        EXPECT_EQ(names.Append(G("x")), static_cast<VKSTATUS>(c.refusal));
        EXPECT_EQ(names.GetCount(), count);
        EXPECT_EQ(storedValue(h, "Names"), before);
        EXPECT_EQ(rawOf(names), before);
        ZBLOCKID now{};
        ASSERT_EQ(zphItemInfo(h, "Names", 5, &now, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(now.pool, item.pool);
    }
}

// A summary list past half the summary room (1,400 names of ten bytes) takes deletes,
// shortened entries and inserts that keep it within the room; one that grows it past the
// room is refused and leaves it as it was.
TEST_F(OpenNotes, ASummaryListPastHalfTheRoomStillTakesChangesThatFit) {
    VkThrowModeScope quiet(false);
    VkNote note;
    open(store({{"Names", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, std::string("\x00\x00", 2)}}), &note);
    ZNOTEHANDLE h = note.GetNoteHandle(true);
    VkText names;
    ASSERT_EQ(note.GetItem(G("Names"), &names), 0u);
    std::vector<std::string> model;
    for (int i = 0; i < 1400; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "name%06d", i);
        model.push_back(name);
        ASSERT_EQ(names.Append(G(name)), 0u) << i;
    }
    ASSERT_GT(storedValue(h, "Names").size(), 16000u);
    ASSERT_EQ(names.Delete(0, 1), 0u);
    model.erase(model.begin());
    ASSERT_EQ(names.GetTextBody()->SetEntry(5, G("short")), 0u);
    model[5] = "short";
    ASSERT_EQ(names.Insert(3, G("inserted")), 0u);
    model.insert(model.begin() + 3, "inserted");
    EXPECT_EQ(storedValue(h, "Names"), textListOf(model));
    EXPECT_EQ(names.GetCount(), model.size());
    // Grown past the room by a long entry: refused, nothing changes.
    const std::string before = storedValue(h, "Names");
    const std::string longer(20000, 'l');
    EXPECT_EQ(names.Insert(0, G(longer.c_str())), static_cast<VKSTATUS>(ZERR_SUMMARY_FULL));
    EXPECT_EQ(storedValue(h, "Names"), before);
    EXPECT_EQ(names.GetCount(), model.size());
}

// A list filled to its room (a note's summary room, or the 65,535 bytes a text list may
// take) takes a replace of an entry by one no longer, through the element and the body,
// in both modes; a replace longer by one entry's room is refused and changes nothing.
TEST_F(OpenNotes, AListAtItsRoomTakesAReplaceThatDoesNotGrowIt) {
    VkNote note;
    open(store({{"Names", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, std::string("\x00\x00", 2)}}), &note);
    ZNOTEHANDLE h = note.GetNoteHandle(true);
    VkText summary;
    ASSERT_EQ(note.GetItem(G("Names"), &summary), 0u);
    VkText bounded;
    struct Case {
        const char* name;
        VkText* list;
        const char* entry;
        VKSTATUS full;
    };
    for (const Case& c : {Case{"summary", &summary, "name000000", ZERR_SUMMARY_FULL},
                          Case{"free-standing", &bounded, "n", ZERR_BAD_ARGUMENT}}) {
        SCOPED_TRACE(c.name);
        VkThrowModeScope quiet(false);
        std::vector<std::string> model;
        VKSTATUS refused = 0;
        while ((refused = c.list->Append(G(c.entry))) == 0) model.push_back(c.entry);
        ASSERT_EQ(refused, c.full);
        const std::string same(std::strlen(c.entry), 's'), longer(std::strlen(c.entry) + 12, 'l');
        EXPECT_EQ(c.list->GetTextBody()->SetEntry(3, G(same.c_str())), 0u);
        model[3] = same;
        {
            VkThrowModeScope loud(true);
            EXPECT_NO_THROW((*c.list)[4] = G(same.c_str()));
            model[4] = same;
            VKSTATUS thrown = 0;
            try {
                (*c.list)[5] = G(longer.c_str());
            } catch (VKSTATUS s) {
                thrown = s;
            }
            EXPECT_EQ(thrown, c.full);
        }
        EXPECT_EQ(c.list->GetTextBody()->SetEntry(6, G(longer.c_str())), c.full);
        EXPECT_EQ(rawOf(*c.list), textListOf(model));
        EXPECT_EQ(c.list->GetCount(), model.size());
    }
    EXPECT_EQ(storedValue(h, "Names"), rawOf(summary));
}

// Reading past the end of a list, by index or through an element held while the list
// shrank, throws a status in either mode (the readers give a value, not a status) and
// reads nothing beyond the value.
TEST(FreeLists, AReadPastTheEndThrowsItsStatusInEitherMode) {
    testsupport::ZephrinHome home;
    VkTamselSession session;
    ASSERT_EQ(session.Init(home.path().c_str()), 0u);
    auto thrown = [](const std::function<void()>& read) -> VKSTATUS {
        try {
            read();
        } catch (VKSTATUS s) {
            return s;
        }
        return 0;
    };
    struct Kind {
        const char* name;
        std::function<void(VkItem&)> fill;    // three entries
        std::function<void(VkItem&)> shrink;  // to two
        std::function<void(VkItem&, std::uint32_t)> read;
        VKSTATUS held;  // an element held at index 2 after the shrink
    };
    const std::vector<Kind> kinds = {
        {"text", [](VkItem& i) { static_cast<VkText&>(i) << G("a") << G("b") << G("c"); },
         [](VkItem& i) { ASSERT_EQ(static_cast<VkText&>(i).Delete(2, 1), 0u); },
         [](VkItem& i, std::uint32_t k) { (void)static_cast<VkText&>(i)[k].GetText(); }, ZERR_BAD_ARGUMENT},
        {"numbers", [](VkItem& i) { static_cast<VkNumbers&>(i) << 1.5 << 2.5 << 3.5; },
         [](VkItem& i) {
             VkNumbers two;
             two << 1.5 << 2.5;
             ASSERT_EQ(static_cast<VkNumbers&>(i).SetValue(two), 0u);
         },
         [](VkItem& i, std::uint32_t k) { (void)static_cast<VkNumbers&>(i)[k].GetValue(); }, VKERR_OUT_OF_RANGE},
        {"date/times",
         [](VkItem& i) {
             auto& d = static_cast<VkDatetimes&>(i);
             for (std::uint32_t day = 1; day <= 3; ++day) ASSERT_EQ(d.Append(VkDatetime(at(day, 8))), 0u);
         },
         [](VkItem& i) {
             VkDatetimes two;
             ASSERT_EQ(two.Append(VkDatetime(at(1, 8))), 0u);
             ASSERT_EQ(two.Append(VkDatetime(at(2, 8))), 0u);
             ASSERT_EQ(i.GetItemBody()->SetValue(two), 0u);
         },
         [](VkItem& i, std::uint32_t k) { (void)static_cast<VkDatetimes&>(i)[k].GetValue(); }, VKERR_OUT_OF_RANGE},
    };
    for (const Kind& k : kinds) {
        for (bool mode : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (mode ? " throw mode" : " return mode"));
            VkThrowModeScope scope(mode);
            VkText text;
            VkNumbers numbers;
            VkDatetimes times;
            VkItem& list = k.name[0] == 't'   ? static_cast<VkItem&>(text)
                           : k.name[0] == 'n' ? static_cast<VkItem&>(numbers)
                                              : static_cast<VkItem&>(times);
            k.fill(list);
            EXPECT_EQ(thrown([&] { k.read(list, 3); }), VKERR_SUBSCRIPT_RANGE);
            EXPECT_EQ(thrown([&] { k.read(list, 2); }), 0u);
            std::function<void()> held;
            if (&list == &text) {
                held = [e = text[2]] { (void)e.GetText(); };
            } else if (&list == &numbers) {
                held = [e = numbers[2]] { (void)e.GetValue(); };
            } else {
                held = [e = times[2]] { (void)e.GetValue(); };
            }
            k.shrink(list);
            EXPECT_EQ(thrown(held), k.held);
        }
    }
}

TEST(FreeLists, AnInsertPastTheBoundIsRefusedAndChangesNothing) {
    testsupport::ZephrinHome home;
    VkTamselSession session;
    ASSERT_EQ(session.Init(home.path().c_str()), 0u);
    {
        VkThrowModeScope quiet(false);
        const VkDatetimeRange span(ZTIMEPAIR{at(5, 8), at(5, 9)});
        // Numbers doubled into a list (one by one they would be copied at every entry under
        // ASan): the powers of two up to 32,768 make 65,535.
        auto numbersOf = [](VkNumbers& list, std::uint32_t n) {
            VkNumbers power;
            ASSERT_EQ(power.Append(2.5), 0u);
            for (std::uint32_t bit = 1; bit <= 0x8000; bit <<= 1) {
                if (n & bit) {
                    ASSERT_EQ(list.Append(power), 0u);
                }
                if (bit < 0x8000) {
                    ASSERT_EQ(power.Append(power), 0u);
                }
            }
        };
        struct Kind {
            const char* name;
            std::function<void(VkItem&)> fill;     // the list at its bound
            std::function<VKSTATUS(VkItem&)> add;  // one more entry
        };
        const std::vector<Kind> kinds = {
            // One-byte texts: 2 + 2 + 3 x 21,843 bytes fill the 65,535 a text list may take.
            {"text",
             [](VkItem& i) {
                 for (int k = 0; k < 21843; ++k)
                     ASSERT_EQ(static_cast<VkText&>(i).Append(VkString::FromGMBCS("x")), 0u);
             },
             [](VkItem& i) { return static_cast<VkText&>(i).Append(VkString::FromGMBCS("x")); }},
            {"numbers", [&](VkItem& i) { numbersOf(static_cast<VkNumbers&>(i), 65535); },
             [](VkItem& i) { return static_cast<VkNumbers&>(i).Append(2.5); }},
            {"date/times",
             [](VkItem& i) {
                 for (int k = 0; k < 65535; ++k)
                     ASSERT_EQ(static_cast<VkDatetimes&>(i).Append(VkDatetime(at(1, 8))), 0u);
             },
             [](VkItem& i) { return static_cast<VkDatetimes&>(i).Append(VkDatetime(at(1, 8))); }},
            {"ranges",
             [&](VkItem& i) {
                 for (int k = 0; k < 65535; ++k) ASSERT_EQ(static_cast<VkDatetimes&>(i).Append(span), 0u);
             },
             [&](VkItem& i) { return static_cast<VkDatetimes&>(i).Append(span); }},
        };
        for (const Kind& k : kinds) {
            SCOPED_TRACE(k.name);
            VkText text;
            VkNumbers numberList;
            VkDatetimes dateList;
            VkItem& list = k.name[0] == 't'   ? static_cast<VkItem&>(text)
                           : k.name[0] == 'n' ? static_cast<VkItem&>(numberList)
                                              : static_cast<VkItem&>(dateList);
            k.fill(list);
            const std::string before = rawOf(list);
            const std::uint32_t count = list.GetItemBody()->GetCount();
            EXPECT_EQ(count, k.name[0] == 't' ? 21843u : 65535u);
            VKSTATUS refused = k.add(list);
            EXPECT_NE(refused, 0u);
            EXPECT_NE(refused, VKERR_ASSERTION_FAILED);
            EXPECT_EQ(list.GetItemBody()->GetCount(), count);
            EXPECT_EQ(rawOf(list), before);
        }
        // Lists inserted whole: refused when the sum passes the bound.
        VkText texts, two;
        for (int i = 0; i < 21842; ++i) ASSERT_EQ(texts.Append(VkString::FromGMBCS("x")), 0u);
        two << VkString::FromGMBCS("y") << VkString::FromGMBCS("z");
        std::string before = rawOf(texts);
        EXPECT_NE(texts.Append(two), 0u);
        EXPECT_EQ(texts.GetCount(), 21842u);
        EXPECT_EQ(rawOf(texts), before);
        VkNumbers many, pair;
        pair << 1.0 << 2.0;
        numbersOf(many, 65534);
        before = rawOf(many);
        EXPECT_EQ(many.Append(pair), ZERR_ITEM_TOO_LARGE);
        EXPECT_EQ(many.GetCount(), 65534u);
        EXPECT_EQ(rawOf(many), before);
    }
    session.Term(false);
}

TEST_F(OpenNotes, NumberAndDateItemsChangedInTheNoteAreStoredAsChanged) {
    VkThrowModeScope quiet(false);
    std::string numbers = std::string("\x01\x00\x00\x00", 4) + std::string(8, '\x00');
    std::uint32_t id = store({{"Nums", 0, ZTYPE_NUMBER_RANGE, numbers}, {"Subject", 0, ZTYPE_TEXT, "s"}});
    VkNote note;
    open(id, &note);
    VkNumbers nums;
    ASSERT_EQ(note.GetItem(G("Nums"), &nums), 0u);
    EXPECT_EQ(nums.GetItemBody()->GetClassID(), VKCLASSID_NUMBERSBODY);
    VkNumbers wrong;
    EXPECT_EQ(note.GetItem(G("Subject"), &wrong), VKERR_WRONG_ITEM_TYPE);
    ASSERT_EQ(nums.Append(4.0), 0u);
    ASSERT_EQ(nums.Insert(0, -1.0), 0u);
    VkDatetimes dates;
    ASSERT_EQ(note.CreateItem(G("Dates"), &dates, 0, VkNoteBody::kAppend), 0u);
    ASSERT_EQ(dates.Append(VkDatetimeRange(ZTIMEPAIR{at(7, 1), at(7, 2)})), 0u);
    ASSERT_EQ(dates.Append(VkDatetime(at(8, 3))), 0u);
    ASSERT_EQ(note.Save(), 0u);
    ASSERT_EQ(note.Close(), 0u);
    std::vector<std::string> seen = probe(id);
    ASSERT_EQ(seen.size(), 3u);
    double values[3] = {-1.0, 0.0, 4.0};
    EXPECT_EQ(seen[0], line("Nums", 0,
                            std::string("\x01\x03\x03\x00\x00\x00", 6) +
                                std::string(reinterpret_cast<const char*>(values), 24)));
    ZTIME t[3] = {at(8, 3), at(7, 1), at(7, 2)};
    EXPECT_EQ(seen[2],
              line("Dates", 0,
                   std::string("\x01\x04\x01\x00\x01\x00", 6) + std::string(reinterpret_cast<const char*>(t), 24)));
}

TEST_F(OpenNotes, DocumentsMemosAndCalendarEntries) {
    VkThrowModeScope quiet(false);
    // A new document has no form until one is set; it is stored by its first save.
    VkDocument doc;
    ASSERT_EQ(db_.CreateDocument(&doc), 0u);
    EXPECT_EQ(doc.GetDocumentBody()->GetClassID(), VKCLASSID_DOCUMENTBODY);
    VkString form;
    EXPECT_EQ(doc.GetForm(&form), VKWARN_NO_MATCH);
    EXPECT_EQ(form.GetByteCount(), 0u);
    EXPECT_EQ(doc.SetForm(G("")), VKERR_NULL_STRING);
    ASSERT_EQ(doc.SetForm(G("Order")), 0u);
    ASSERT_EQ(doc.Save(), 0u);
    std::uint32_t id = doc.GetNoteID();
    ASSERT_EQ(doc.Close(), 0u);
    EXPECT_EQ(doc.GetDocumentBody(), nullptr);  // a plain document lets go of its body
    EXPECT_EQ(probe(id), std::vector<std::string>{line("Form", ZITEM_SUMMARY,
                                                       std::string("\x00\x05"
                                                                   "Order",
                                                                   7))});
    ASSERT_EQ(db_.GetNote(id, &doc), 0u);
    ASSERT_EQ(doc.Open(), 0u);
    ASSERT_EQ(doc.GetForm(&form), 0u);
    EXPECT_EQ(std::string(form.GetTextPtr()), "Order");

    // Recipients: names separated by commas; an empty piece writes nothing.
    VkMailMessage memo;
    ASSERT_EQ(db_.CreateDocument(&memo), 0u);
    VkText to;
    EXPECT_EQ(memo.GetRecipients(&to), VKWARN_NO_MATCH);
    EXPECT_TRUE(to.IsNull());
    ASSERT_EQ(memo.SetRecipients(G("Ann Author,Bob Reader")), 0u);
    ASSERT_EQ(memo.SetCC(G("Cy")), 0u);
    ASSERT_EQ(memo.SetBCC(G("Di")), 0u);
    EXPECT_EQ(memo.SetCC(G("Ed,")), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(memo.SetCC(G(",Ed")), VKERR_INVALID_PARAMETER);
    ASSERT_EQ(memo.GetRecipients(&to), 0u);
    EXPECT_EQ(to.GetCount(), 2u);
    ASSERT_EQ(memo.GetCC(&to), 0u);
    EXPECT_EQ(std::string(to[0].GetText().GetTextPtr()), "Cy");

    // A calendar entry's times on both sides of a change of daylight saving time (the
    // store keeps them in UTC: 2024-03-31 00:30 and 01:30).
    VkCalendarEntry entry;
    ASSERT_EQ(db_.CreateDocument(&entry), 0u);
    VkDatetimes times;
    ASSERT_EQ(entry.CreateItem(G("StartDateTime"), &times, ZITEM_SUMMARY, VkNoteBody::kAppend), 0u);
    ZTIME before{50u * 6000 + 1, 2460401}, after{90u * 6000 + 1, 2460401};
    ASSERT_EQ(times.Append(VkDatetime(before)), 0u);
    ASSERT_EQ(times.Append(VkDatetime(after)), 0u);
    ASSERT_EQ(memo.Save(), 0u);
    ASSERT_EQ(entry.Save(), 0u);
    std::uint32_t memoID = memo.GetNoteID(), entryID = entry.GetNoteID();
    ASSERT_EQ(memo.Close(), 0u);
    ASSERT_EQ(entry.Close(), 0u);
    ASSERT_EQ(doc.Close(), 0u);
    std::vector<std::string> seen = probe(memoID);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].substr(0, 10), "SendTo|69|");
    EXPECT_EQ(seen[1], line("CopyTo", 0x45,
                            std::string("\x00\x05"
                                        "Cy",
                                        4)));
    EXPECT_EQ(seen[2], line("BlindCopyTo", 0x44,
                            std::string("\x00\x05"
                                        "Di",
                                        4)));
    ZTIME both[2] = {before, after};
    EXPECT_EQ(probe(entryID), std::vector<std::string>{line("StartDateTime", ZITEM_SUMMARY,
                                                            std::string("\x01\x04\x02\x00\x00\x00", 6) +
                                                                std::string(reinterpret_cast<const char*>(both), 16))});

    // Design notes are no documents; deleting a document leaves a stub.
    std::uint32_t formID = testsupport::buildNote(db_, {ZNOTE_CLASS_FORM, {}});
    VkNote formNote;
    ASSERT_EQ(db_.GetNote(formID, &formNote), 0u);
    VkDocument notADocument;
    EXPECT_EQ(thrownBy([&] { notADocument = formNote; }), VKERR_WRONG_NOTE_CLASS);
    {
        VkThrowModeScope quiet(false);
        EXPECT_EQ(db_.GetNote(formID, &notADocument), VKERR_WRONG_NOTE_CLASS);
    }
    ASSERT_EQ(db_.GetNote(id, &doc), 0u);
    ASSERT_EQ(doc.Open(), 0u);
    ASSERT_EQ(db_.DeleteDocument(&doc), 0u);
    EXPECT_TRUE(doc.IsNull());
    ASSERT_EQ(db_.GetNote(id, &doc), 0u);
    EXPECT_TRUE(doc.IsDeleted());
    VkDocument never;
    EXPECT_EQ(db_.DeleteDocument(&never), VKERR_INVALID_PARAMETER);
}

TEST_F(OpenNotes, ADocumentThatOpensItsDatabaseKeepsItsBodyAcrossClose) {
    std::uint32_t id = store({{"Subject", 0, ZTYPE_TEXT, "s"}});
    VkDocument doc;
    ASSERT_EQ(db_.GetNote(id, &doc), 0u);
    doc.SetOpenMode(1);
    ASSERT_EQ(doc.Open(), 0u);
    VkDocumentBody* body = doc.GetDocumentBody();
    ASSERT_EQ(doc.Close(), 0u);
    EXPECT_EQ(doc.GetDocumentBody(), body);
    EXPECT_FALSE(doc.IsOpen());
    ASSERT_EQ(doc.Open(), 0u);  // the same body opens the note again
    EXPECT_TRUE(doc.IsOpen());
    EXPECT_TRUE(doc.HasItem(G("Subject")));
    ASSERT_EQ(doc.Close(), 0u);
}

TEST(DesignTitles, LimitsByNoteClass) {
    std::string level65(65, 'x'), view257(257, 'v'), long130(130, 'w');
    struct Case {
        std::string title;
        std::uint16_t cls;
        VKSTATUS status;
    };
    const Case cases[] = {
        {"Main\\Sub", 0x0004, 0},
        {"A\\B\\C", 0x0004, 0xC0000052u},
        {"A\\B|C\\D", 0x0200, 0},
        {"A\\B", 0x0400, 0xC0000052u},
        {"Plain|Alias", 0x0400, 0},
        {level65, 0x0004, 0xC0000052u},
        {level65, 0x0008, 0xC0000052u},
        {view257, 0x0008, 0xC0000052u},
        {long130 + "|a", 0x0008, 0xC0000052u},
        {"By\\Date\\", 0x0008, 0xC0000056u},
        {"By\\\\Date", 0x0008, 0xC0000056u},
        {"By\\|x", 0x0008, 0xC0000056u},
        {"A\\B\\C\\D", 0x0008, 0},
        {"", 0x0004, 0},
        {"Form", 0x8004, VKERR_WRONG_NOTE_CLASS},
        {"Doc", 0x0001, VKERR_WRONG_NOTE_CLASS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VkNoteBody::ValidateTitle(c.title.c_str(), c.cls), c.status) << c.title << " " << c.cls;
}

TEST_F(OpenNotes, DesignTitlesGiveTheNameAndTheAliases) {
    VkThrowModeScope quiet(false);
    // A text list value of the entries (each shorter than 256 bytes).
    auto list = [](std::vector<std::string> entries) {
        std::string v = std::string(1, static_cast<char>(entries.size())) + std::string(1, '\0');
        for (const auto& e : entries) v += std::string(1, static_cast<char>(e.size())) + std::string(1, '\0');
        for (const auto& e : entries) v += e;
        return v;
    };
    const std::pair<std::vector<std::string>, std::pair<const char*, const char*>> cases[] = {
        {{"Main | M1", "M2"}, {"Main", "M1|M2"}},
        {{"|Only alias"}, {"", "Only alias"}},
        {{"  Plain  "}, {"Plain", ""}},
    };
    for (const auto& c : cases) {
        VkNote note;
        open(testsupport::buildNote(db_, {ZNOTE_CLASS_FORM, {{"$TITLE", 0, ZTYPE_TEXT_LIST, list(c.first)}}}), &note);
        VkString name, aliases;
        ASSERT_EQ(note.GetNoteBody()->GetTitle(&name, &aliases), 0u);
        EXPECT_EQ(std::string(name.GetTextPtr()), c.second.first);
        EXPECT_EQ(std::string(aliases.GetTextPtr()), c.second.second);
        EXPECT_EQ(std::string(note.GetNoteBody()->GetAlias().GetTextPtr()), c.second.second);
    }
    // A document answers with nothing, whatever its items.
    VkDocument doc;
    open(store({{"$TITLE", 0, ZTYPE_TEXT, "Doc|D"}}), &doc);
    VkString name = G("x");
    ASSERT_EQ(doc.GetNoteBody()->GetTitle(&name, nullptr), 0u);
    EXPECT_EQ(name.GetByteCount(), 0u);
    EXPECT_EQ(doc.GetNoteBody()->GetTitle(nullptr, nullptr), VKERR_NULL_POINTER);
}

namespace {

// Records of the three header forms: a byte record, a word record of odd length (padded)
// and a double-word record.
const std::string kByteRecord("\x83\x04\x01\x00", 4);
const std::string kWordRecord(
    "\x85\xFF\x07\x00"
    "abc",
    7);
const std::string kLongRecord(
    "\x42\x00\x08\x00\x00\x00"
    "zz",
    8);

std::vector<std::string> named(const std::vector<std::string>& lines, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.compare(0, name.size() + 1, name + "|") == 0) out.push_back(l.substr(name.size()));
    return out;
}

}  // namespace

TEST_F(OpenNotes, ARichTextOfSeveralItemsIsReadCopiedRenamedAndDeletedWhole) {
    VkThrowModeScope quiet(false);
    const std::uint32_t id = store({{"Subject", 0, ZTYPE_TEXT, "s"},
                                    {"Body", 0, ZTYPE_COMPOSITE, kByteRecord + kWordRecord + '\0'},
                                    {"Body", 0, ZTYPE_COMPOSITE, kLongRecord},
                                    {"Body", 0, ZTYPE_COMPOSITE, kByteRecord},
                                    {"Bad", 0, ZTYPE_COMPOSITE,
                                     std::string("\x85\xFF\x20\x00"
                                                 "ab",
                                                 6)}});
    const std::vector<std::string> body = named(probe(id), "Body");
    ASSERT_EQ(body.size(), 3u);
    VkNote note;
    open(id, &note);
    VkNoteBody* nb = note.GetNoteBody();

    // One body holds the three items; arrays by item type.
    VkItemArray items;
    ASSERT_EQ(nb->GetItems(&items, VKITEMTYPE_RICHTEXT), 0u);
    EXPECT_EQ(items.GetCount(), 2u);  // Body and Bad
    ASSERT_EQ(nb->GetItems(&items, VKITEMTYPE_ALL), 0u);
    EXPECT_EQ(items.GetCount(), 3u);
    EXPECT_EQ(nb->GetItems(&items, VKITEMTYPE_NUMBERS), VKWARN_NO_MATCH);
    EXPECT_EQ(items.GetCount(), 0u);
    EXPECT_EQ(nb->GetItems(nullptr, VKITEMTYPE_ALL), VKERR_INVALID_PARAMETER);

    // The records of every value, in order.
    VkCompositeDataArray records;
    ASSERT_TRUE(nb->ReadCompositeData(G("Body"), &records));
    ASSERT_EQ(records.GetCount(), 4u);
    const std::uint16_t signatures[] = {0x83, 0xFF85, 0x42, 0x83};
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(records.GetAt(i).GetCDSignature(), signatures[i]) << i;
    std::string word(kWordRecord.size(), '\0');
    ASSERT_EQ(records.GetAt(1).ReadBytes(std::uint32_t(word.size()), word.data(), 0), 0u);
    EXPECT_EQ(word, kWordRecord);
    // A damaged or non-composite item leaves the array as it was; a missing one empties it.
    EXPECT_FALSE(nb->ReadCompositeData(G("Bad"), &records));
    EXPECT_FALSE(nb->ReadCompositeData(G("Subject"), &records));
    EXPECT_EQ(records.GetCount(), 4u);
    EXPECT_TRUE(nb->ReadCompositeData(G("None"), &records));
    EXPECT_EQ(records.GetCount(), 0u);
    EXPECT_EQ(thrownBy([&] { nb->ReadCompositeData(G("Body"), nullptr); }), VKERR_NULL_POINTER);

    // Copied and renamed with all three items; the copy's body knows its further items.
    VkItem source;
    ASSERT_EQ(nb->GetItem(G("Body"), &source), 0u);
    VkRichText copy;
    ASSERT_EQ(nb->CreateItem(G("Copy"), source, 0, VkNoteBody::kFailIfExists, &copy), 0u);
    EXPECT_EQ(copy.GetRichTextBody()->GetItemCount(), 3u);
    ASSERT_EQ(nb->ReadCompositeData(G("Copy"), &records), true);
    EXPECT_EQ(records.GetCount(), 4u);
    ASSERT_EQ(note.RenameItem(G("Body"), G("Text")), 0u);
    EXPECT_FALSE(note.HasItem(G("Body")));
    ASSERT_EQ(note.Save(), 0u);
    ASSERT_EQ(note.Close(), 0u);
    std::vector<std::string> seen = probe(id);
    EXPECT_TRUE(named(seen, "Body").empty());
    EXPECT_EQ(named(seen, "Copy"), body);
    EXPECT_EQ(named(seen, "Text"), body);

    // Deleted: every item of the name goes.
    open(id, &note);
    ASSERT_EQ(note.DeleteItem(G("Text")), 0u);
    ASSERT_EQ(note.Save(), 0u);
    ASSERT_EQ(note.Close(), 0u);
    seen = probe(id);
    EXPECT_TRUE(named(seen, "Text").empty());
    EXPECT_EQ(named(seen, "Copy"), body);
}

TEST_F(OpenNotes, EmptyTypedItemsHoldWhatTheirBodiesRead) {
    VkThrowModeScope quiet(false);
    struct Case {
        std::uint16_t noteClass;
        std::function<VkItem*()> make;
        VKCLASSID body;
        const char* name;
    };
    std::vector<std::unique_ptr<VkItem>> handles;
    auto keep = [&](VkItem* h) {
        handles.emplace_back(h);
        return h;
    };
    const Case cases[] = {
        {ZNOTE_CLASS_DOCUMENT, [&] { return keep(new VkRichText); }, VKCLASSID_RICHTEXTBODY, "Body"},
        {ZNOTE_CLASS_FORM, [&] { return keep(new VkRichText); }, VKCLASSID_RICHTEXTBODY, "$Body"},
        {ZNOTE_CLASS_DOCUMENT, [&] { return keep(new VkOLEObject); }, VKCLASSID_OLEOBJECTBODY, "$OLEOBJINFO"},
        {ZNOTE_CLASS_DOCUMENT, [&] { return keep(new VkFontTable); }, VKCLASSID_FONTTABLEBODY, "$Fonts"},
    };
    for (const Case& c : cases) {
        VkNote note;
        open(testsupport::buildNote(db_, {c.noteClass, {}}), &note);
        VkItem* handle = c.make();
        ASSERT_EQ(note.CreateItem(G(c.name), handle, 0, VkNoteBody::kFailIfExists), 0u) << c.name;
        ASSERT_NE(handle->GetItemBody(), nullptr);
        EXPECT_EQ(handle->GetItemBody()->GetClassID(), c.body) << c.name;
        std::string value = valueOf(handle->GetItemBody());
        ASSERT_GE(value.size(), 2u);
        EXPECT_EQ(value.substr(0, 2), std::string("\x01\x00", 2));
        if (c.body == VKCLASSID_OLEOBJECTBODY) {
            // A description record with no texts, which the OLE body reads.
            ASSERT_EQ(value.size(), 2u + sizeof(VkOLEObjectInfo));
            const std::uint16_t signature = static_cast<VkOLEObjectBody*>(handle->GetItemBody())->GetInfo().Signature;
            EXPECT_EQ(signature, 0xFFC1);
            VkOLEObject bound;
            EXPECT_EQ(note.GetItem(G(c.name), &bound), 0u);
        } else if (c.noteClass == ZNOTE_CLASS_FORM) {
            // A form's rich text starts with a paragraph break.
            VkCompositeDataArray records;
            ASSERT_TRUE(note.GetNoteBody()->ReadCompositeData(G(c.name), &records));
            EXPECT_EQ(records.GetCount(), 1u);
        } else {
            EXPECT_EQ(value.size(), 2u) << c.name;
        }
        // Rich text never goes beside an item of its name.
        if (c.body == VKCLASSID_RICHTEXTBODY) {
            VkRichText second;
            EXPECT_EQ(note.CreateItem(G(c.name), &second, 0, VkNoteBody::kAppend), 0xC0000046u);
        }
        note.Close();
    }
}

TEST_F(OpenNotes, ANewMemoHasItsFormAndAnEmptyBody) {
    VkThrowModeScope quiet(false);
    VKSTATUS st = 0;
    auto* body = new VkDocumentBody(db_.GetDatabaseBody(), VKMAILMSGTYPE_MEMO, &st);
    ASSERT_EQ(st, 0u);
    std::uint32_t id = 0;
    {
        VkMailMessage memo;
        memo = body;
        EXPECT_EQ(memo.GetItemType(G("Body")), VKITEMTYPE_RICHTEXT);
        ASSERT_EQ(memo.Save(), 0u);
        id = memo.GetNoteID();
        ASSERT_EQ(memo.Close(), 0u);
    }
    EXPECT_EQ(probe(id), (std::vector<std::string>{line("Form", ZITEM_SUMMARY,
                                                        std::string("\x00\x05"
                                                                    "Memo",
                                                                    6)),
                                                   line("Body", ZITEM_SIGN | ZITEM_SEAL, std::string("\x01\x00", 2))}));
}

TEST_F(OpenNotes, AttachmentsAndOleObjectsLeaveThroughTheItemOperations) {
    VkThrowModeScope quiet(false);
    testsupport::TempDir files;
    const std::string path = files.file("report.txt");
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("report", f);
        std::fclose(f);
    }
    VkNote note;
    VKSTATUS st = 0;
    note = new VkNoteBody(db_.GetDatabaseBody(), ZNOTE_CLASS_DOCUMENT, &st);
    ASSERT_EQ(st, 0u);
    // The note handle's forwarders: an attachment made, found and bound as an item.
    VkAttachment report;
    ASSERT_EQ(note.CreateAttachment(G(path.c_str()), &report), 0u);
    EXPECT_TRUE(note.HasAttachment(G("report.txt")));
    VkAttachment asItem;
    ASSERT_EQ(note.GetItem(G("$FILE"), &asItem), 0u);
    EXPECT_EQ(asItem.GetItemBody(), report.GetItemBody());
    VkText notText;
    EXPECT_EQ(note.GetItem(G("$FILE"), &notText), VKERR_WRONG_ITEM_TYPE);
    EXPECT_EQ(note.SetLanguage(G("de")), 0xC0000007u);  // documents carry no design items
    // An OLE object with a compound file on two more attachments.
    std::string description(48, '\0');
    description[0] = '\xC1';
    description[1] = '\xFF';
    description[2] = 48;
    description[4] = 8;
    description += "EXT00001";
    ASSERT_EQ(note.CreateItem(G("$OLEOBJINFO"), ZTYPE_COMPOSITE, description.data(), std::uint32_t(description.size()),
                              0, VkNoteBody::kAppend, nullptr),
              0u);
    VkOLEObject object;
    ASSERT_EQ(note.GetOLEObject(G("EXT00001"), &object), 0u);
    {
        std::unique_ptr<VkOLEStorage> storage;
        ASSERT_EQ(object.GetOLEObjectBody()->OpenStorage(STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, storage),
                  0u);
        std::unique_ptr<pvo::storage::Stream> stream;
        ASSERT_EQ(storage->Storage().CreateStream("Contents", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, stream), S_OK);
        std::uint32_t done = 0;
        ASSERT_EQ(stream->Write("chart", 5, &done), S_OK);
        stream.reset();
        ASSERT_EQ(storage->Storage().Commit(), S_OK);
    }
    VkOLEObject asObject;
    ASSERT_EQ(note.GetItem(G("$OLEOBJINFO"), &asObject), 0u);
    EXPECT_EQ(asObject.GetItemBody(), object.GetItemBody());
    ASSERT_EQ(note.CreateItem(G("Subject"), ZTYPE_TEXT, "s", 1, 0, VkNoteBody::kAppend, nullptr), 0u);
    ASSERT_EQ(note.Save(), 0u);
    const std::uint32_t id = note.GetNoteID();
    ASSERT_EQ(note.Close(), 0u);

    open(id, &note);
    VkNoteBody* nb = note.GetNoteBody();
    ASSERT_EQ(nb->GetOLEObjectCount(), 1u);
    const std::uint32_t withStorage = nb->GetAttachmentCount();
    ASSERT_GE(withStorage, 2u);  // the report and the storage's header at least
    // The attachment by its item name: detached, the others stay.
    ASSERT_EQ(note.DeleteItem(G("$FILE")), 0u);
    EXPECT_EQ(nb->GetAttachmentCount(), 0u);
    note.Close();
    open(id, &note);
    nb = note.GetNoteBody();
    EXPECT_EQ(nb->GetAttachmentCount(), withStorage);  // not saved: all back
    // Every item: the OLE object takes its storage along; nothing is left.
    ASSERT_EQ(note.DeleteAllItems(), 0u);
    EXPECT_EQ(nb->GetLoadedItems().GetFirstObject(), nullptr);
    EXPECT_EQ(nb->GetAttachmentCount(), 0u);
    EXPECT_EQ(nb->GetOLEObjectCount(), 0u);
    ASSERT_EQ(note.Save(), 0u);
    ASSERT_EQ(note.Close(), 0u);
    EXPECT_TRUE(probe(id).empty());

    // A closed handle forwards nothing.
    VkNote closed;
    ASSERT_EQ(db_.GetNote(id, &closed), 0u);
    EXPECT_EQ(closed.CreateAttachment(G(path.c_str()), nullptr), VKERR_NOTE_NOT_OPEN);
    EXPECT_EQ(closed.DeleteOLEObject(&object, false), VKERR_NOTE_NOT_OPEN);
    EXPECT_EQ(closed.SetDesignerVersion(2), VKERR_NOTE_NOT_OPEN);
    EXPECT_EQ(thrownBy([&] { closed.HasOLEObject(G("EXT00001")); }), VKERR_NOTE_NOT_OPEN);
    EXPECT_EQ(VkNote().GetAttachment(G("x"), nullptr), VKERR_NOT_INITIALIZED_OBJECT);
}
