// OLE objects of a note: descriptions read and written back, unique object names, a
// compound file written on the note's attachments, reopened, copied into another note
// and deleted with its storage.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkole.h"
#include "toolkit/cppapi/vknoteb.h"

namespace {

VkString G(const std::string& s) { return VkString::FromGMBCS(s.c_str()); }

// A null string becomes an empty one. The byte count is passed along, so the copy does not rely on
// a terminating zero.
std::string str(const VkString& s) {
    return s.IsNull() ? std::string() : std::string(s.GetTextPtr(), s.GetByteCount());
}

class OleObjects : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"o.hzf", "O", {}, "", ""}, &db_);
    }
    // The reverse of SetUp: the database goes first, while the layer under it still stands.
    void TearDown() override {
        db_.Close();
        Layer::TearDown();
    }
    VkNoteBody* newNote(VkNote* note) {
        VKSTATUS st = 0;
        auto* body = new VkNoteBody(db_.GetDatabaseBody(), ZNOTE_CLASS_DOCUMENT, &st);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not
        // compile in a function that returns one.
        EXPECT_EQ(st, 0u);
        *note = body;
        return body;
    }
    // An "$OLEOBJINFO" item with the storage and object names, seen by the note body.
    static void describe(VkNote& note, const std::string& storage, const std::string& object, std::size_t cut = 0) {
        // A fixed part of 48 bytes, then the two names back to back without separators. Only the
        // low byte of each length is set, so a name must stay below 256 bytes.
        std::string v(48, '\0');
        v[2] = 48;
        v[4] = static_cast<char>(storage.size());
        v[6] = static_cast<char>(object.size());
        v[12] = 0x5A;  // a class identifier byte, carried along
        v += storage + object;
        // The record is kept at an even length: "EXT00001" and "Chart" give 48 + 13 = 61, padded
        // to 62, while "EXT00008" and "Chart0" give 62 and need no pad.
        if (v.size() % 2) v += '\0';
        v.resize(v.size() - cut);
        // A failure here leaves only this helper; the calling test runs on.
        ASSERT_EQ(zphItemAppend(note.GetNoteHandle(true), 0, "$OLEOBJINFO", 11, ZTYPE_COMPOSITE, v.data(),
                                static_cast<std::uint32_t>(v.size())),
                  0);
    }
    static std::string readStream(VkOLEObjectBody* body) {
        std::unique_ptr<VkOLEStorage> storage;
        EXPECT_EQ(body->OpenStorage(STGM_SHARE_EXCLUSIVE, storage), 0u);
        if (!storage) return {};
        // Declared after the storage, so the stream is destroyed before it.
        std::unique_ptr<pvo::storage::Stream> stream;
        EXPECT_EQ(storage->Storage().OpenStream("Contents", STGM_SHARE_EXCLUSIVE, stream), S_OK);
        if (!stream) return {};
        std::string out(64, '\0');
        std::uint32_t done = 0;
        stream->Read(out.data(), 64, &done);
        // Cut to what was read: 10 bytes for "chart data". Contents beyond 64 bytes would not be
        // seen.
        out.resize(done);
        return out;
    }
    VkDatabase db_;
};

}  // namespace

TEST_F(OleObjects, ACompoundFileWrittenSavedReopenedCopiedAndDeleted) {
    VkThrowModeScope off(false);
    VkNote note;
    VkNoteBody* body = newNote(&note);
    describe(note, "EXT00001", "Chart");
    // The item was appended through the note's handle and not through the body, so the body has to
    // take it in before the object can be looked up.
    ASSERT_EQ(note.SyncItems(), 0u);
    VkOLEObject chart;
    ASSERT_EQ(body->GetOLEObject(G("EXT00001"), &chart), 0u);
    EXPECT_EQ(str(chart.GetObjectName()), "Chart");
    EXPECT_FALSE(chart.IsInField());
    // No storage yet: a new compound file, and the byte array says so.
    VkLockBytes* bytes = nullptr;
    EXPECT_EQ(chart.GetOLEObjectBody()->GetLockBytes(&bytes), VKWARN_NEW_LOCKBYTES);
    bytes->Release();
    {
        std::unique_ptr<VkOLEStorage> storage;
        ASSERT_EQ(chart.GetOLEObjectBody()->OpenStorage(STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, storage),
                  0u);
        std::unique_ptr<pvo::storage::Stream> stream;
        ASSERT_EQ(storage->Storage().CreateStream("Contents", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, stream), S_OK);
        std::uint32_t done = 0;
        ASSERT_EQ(stream->Write("chart data", 10, &done), S_OK);
        // The stream is let go before the commit, and the block ends the storage before the note
        // is saved.
        stream.reset();
        ASSERT_EQ(storage->Storage().Commit(), S_OK);
    }
    ASSERT_EQ(note.Save(), 0u);
    std::uint32_t id = note.GetNoteID();
    ASSERT_EQ(note.Close(), 0u);

    ASSERT_EQ(db_.GetNote(id, &note), 0u);
    ASSERT_EQ(note.Open(), 0u);
    // The note now stands for the one fetched by its ID, so the body is taken afresh; the pointer
    // from newNote belonged to the closed note.
    body = note.GetNoteBody();
    ASSERT_EQ(body->GetOLEObject(G("EXT00001"), &chart), 0u);
    EXPECT_EQ(readStream(chart.GetOLEObjectBody()), "chart data");

    // Copied into another note that has a Chart and a Chart0 already: it becomes Chart1.
    VkNote other;
    VkNoteBody* target = newNote(&other);
    describe(other, "EXT00007", "Chart");
    describe(other, "EXT00008", "Chart0");
    ASSERT_EQ(other.SyncItems(), 0u);
    // A storage name already in use is refused, whereas a clash of object names is settled below
    // by a new number.
    EXPECT_EQ(target->CopyOLEObject(chart, G("Body"), G("EXT00007"), nullptr), 0xC0000046u);
    VkOLEObject copy;
    ASSERT_EQ(target->CopyOLEObject(chart, G("Body"), G("EXT00009"), &copy), 0u);
    EXPECT_EQ(str(copy.GetObjectName()), "Chart1");
    // The copy was given the field "Body"; the source, made from a bare description, has none.
    EXPECT_TRUE(copy.IsInField());
    // Byte 12 of the record made by describe, still there after a save, a reopening and the copy.
    EXPECT_EQ(copy.GetOLEObjectBody()->GetInfo().ClassID[0], 0x5A);
    EXPECT_EQ(readStream(copy.GetOLEObjectBody()), "chart data");
    ASSERT_EQ(other.Save(), 0u);
    std::uint32_t otherId = other.GetNoteID();
    ASSERT_EQ(other.Close(), 0u);
    ASSERT_EQ(db_.GetNote(otherId, &other), 0u);
    ASSERT_EQ(other.Open(), 0u);
    VkOLEObject reread;
    ASSERT_EQ(other.GetNoteBody()->GetOLEObject(G("EXT00009"), &reread), 0u);
    EXPECT_EQ(str(reread.GetObjectName()), "Chart1");
    EXPECT_EQ(readStream(reread.GetOLEObjectBody()), "chart data");
    other.Close();

    // Deleting the object takes its storage's attachments along.
    EXPECT_TRUE(body->HasAttachment(G("EXT00001")));
    ASSERT_EQ(body->DeleteOLEObject(G("EXT00001"), false), 0u);
    EXPECT_FALSE(body->HasOLEObject(G("EXT00001")));
    EXPECT_FALSE(body->HasAttachments());
    note.Close();
}

TEST_F(OleObjects, DescriptionsAreCheckedAndWrittenBackWithTheirPad) {
    VkThrowModeScope off(false);
    VkNote note;
    VkNoteBody* body = newNote(&note);
    describe(note, "EXT00002", "Graph");
    ASSERT_EQ(note.SyncItems(), 0u);
    VkOLEObject graph;
    ASSERT_EQ(body->GetOLEObject(G("EXT00002"), &graph), 0u);
    // Texts of 8, 5, 0 and 0 bytes: a record of 48 + 13, padded to 62.
    graph.GetOLEObjectBody()->SetObjectName(G("Graph"));
    // The name set is the same as before, yet the record is written anew: its length field held 48
    // from describe and holds 62 below.
    ASSERT_EQ(note.Flush(), 0u);
    ZBLOCKID item{}, value{};
    std::uint32_t length = 0;
    ASSERT_EQ(zphItemInfo(note.GetNoteHandle(true), "$OLEOBJINFO", 11, &item, nullptr, &value, &length), 0);
    // The value starts with its 2-byte type, so 2 + 62 = 64, and the offsets below are all shifted
    // by 2.
    EXPECT_EQ(length, 64u);
    auto* p = static_cast<const std::uint8_t*>(zphBlockLock(value));
    EXPECT_EQ(p[2 + 2] | p[2 + 3] << 8, 62);
    // The texts start at 2 + 48 = 50 and end before 63, which leaves the last byte for the pad.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 50), 13), "EXT00002Graph");
    EXPECT_EQ(p[63], 0);
    // The pointer p is good only until this unlock.
    zphBlockUnlock(value);

    VkItem text;
    ASSERT_EQ(body->CreateItem(G("Subject"), ZTYPE_TEXT, "s", 1, 0, VkNoteBody::kAppend, &text), 0u);
    // An item of another type is refused with an error, while a null item simply gives a null
    // object.
    EXPECT_EQ(thrownBy([&] { VkOLEObject o(text); }), 0xC0000047u);
    EXPECT_TRUE(VkOLEObject(VkItem()).IsNull());
    note.Close();

    // A description one byte short of its record cannot be read.
    VkNote broken;
    newNote(&broken);
    std::string v(47, '\0');
    // The append takes the 47 bytes as they are; the error comes only when SyncItems reads the
    // description.
    ASSERT_EQ(zphItemAppend(broken.GetNoteHandle(true), 0, "$OLEOBJINFO", 11, ZTYPE_COMPOSITE, v.data(), 47), 0);
    EXPECT_EQ(thrownBy([&] { broken.SyncItems(); }), VKERR_OLE_INVALID);
    broken.Close();
}
