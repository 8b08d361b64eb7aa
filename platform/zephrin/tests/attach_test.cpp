// Database objects and attachments: object bytes, files attached and extracted, objects
// travelling with copied and moved notes, unnamed objects going at close, OLE removal.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/zephrin/zephrin.h"
#include "testsupport/tempdir.h"
#include "testsupport/zephrinhome.h"

namespace {

// Runs the zeph attachment calls against two small databases in a temporary home, checking what
// can be read back after each. The fixture starts the layer and opens both databases, and the
// tests build notes with newDocument, attach files from a second temporary directory and follow
// the object ID inside an attachment item to the stored bytes. Notes copied between the databases
// must end up naming objects of the database they are stored in. Freed objects are looked for
// again after the databases have been closed and reopened. Injected statuses stand in for failures
// inside a call.
class Attachments : public ::testing::Test {
protected:
    // The directory has to be initialised before a database is created in it, and each file must
    // exist before it is opened. A fatal assertion here makes the framework skip the test body,
    // though TearDown still runs.
    void SetUp() override {
        ASSERT_EQ(zphInitDir(home_.path().c_str()), 0);
        ASSERT_EQ(zphDbCreate("a.hzf", 0, 0, 0, 0, 0), 0);
        ASSERT_EQ(zphDbCreate("b.hzf", 0, 0, 0, 0, 0), 0);
        ASSERT_EQ(zphDbOpen("a.hzf", &a_), 0);
        ASSERT_EQ(zphDbOpen("b.hzf", &b_), 0);
    }
    void TearDown() override {
        // The loop goes on until the layer reports itself stopped, so the next test begins from a
        // stopped layer. The database handles are not closed here; a test that needs the effects
        // of a close does it itself.
        zphTestReset();
        while (zphIsStarted()) zphTerm();
    }
    // The note is only in memory until the test calls zphNoteUpdate, and the caller closes the
    // handle. The class is passed by address, so the variable must have the field's width, 16
    // bits.
    ZNOTEHANDLE newDocument(ZDBHANDLE db) {
        ZNOTEHANDLE n = 0;
        EXPECT_EQ(zphNoteCreate(db, &n), 0);
        uint16_t cls = ZNOTE_CLASS_DOCUMENT;
        EXPECT_EQ(zphNoteSetHeader(n, ZNOTE_FIELD_CLASS, &cls), 0);
        return n;
    }
    // The default length asks for everything from the offset on, since a read stops at the
    // object's end. The string is built with the size of the returned block, not the length asked
    // for, which keeps zero bytes and shows a short read. The block belongs to the caller and is
    // freed here.
    static std::string bytesOf(ZDBHANDLE db, uint32_t id, uint32_t offset = 0, uint32_t length = 0xFFFFFFFF) {
        ZMEMHANDLE h = 0;
        EXPECT_EQ(zphObjectRead(db, id, offset, length, &h), 0);
        uint32_t size = 0;
        zphMemSize(h, &size);
        std::string out(static_cast<const char*>(zphMemLock(h)), size);
        zphMemUnlock(h);
        zphMemFree(h);
        return out;
    }
    // The assertion that ends the function early is allowed because it returns void. The block is
    // freed right after the write, so whatever a test reads back later comes from the object and
    // not from this memory.
    static void write(ZDBHANDLE db, uint32_t id, uint32_t offset, const std::string& bytes) {
        ZMEMHANDLE h = 0;
        ASSERT_EQ(zphMemAlloc(0, static_cast<uint32_t>(bytes.size()), &h), 0);
        std::memcpy(zphMemLock(h), bytes.data(), bytes.size());
        zphMemUnlock(h);
        EXPECT_EQ(zphObjectWrite(db, id, h, offset, static_cast<uint32_t>(bytes.size())), 0);
        zphMemFree(h);
    }
    // The first attachment item of the note, its object ID and its attachment name.
    static ZBLOCKID firstFile(ZNOTEHANDLE n, uint32_t* objectID = nullptr, std::string* name = nullptr) {
        ZBLOCKID item{}, value{};
        uint16_t type = 0;
        uint32_t len = 0;
        EXPECT_EQ(zphItemInfo(n, "$FILE", 5, &item, &type, &value, &len), 0);
        EXPECT_EQ(type, ZTYPE_OBJECT);
        // A block ID is a pool and an offset into it, so the value is reached by locking the pool
        // and adding the block. Here the object ID is at byte 4, the name length at bytes 8 and 9,
        // low byte first, and the name at byte 38. For "report.bin" bytes 8 and 9 are 10 and 0.
        auto* p = static_cast<const unsigned char*>(zphMemLock(value.pool)) + value.block;
        // Copied rather than read through a cast pointer, because the value need not be aligned
        // for a 32-bit load.
        if (objectID) std::memcpy(objectID, p + 4, 4);
        if (name) name->assign(reinterpret_cast<const char*>(p + 38), p[8] | p[9] << 8);
        zphMemUnlock(value.pool);
        return item;
    }
    testsupport::ZephrinHome home_;
    testsupport::TempDir files_;
    ZDBHANDLE a_ = 0, b_ = 0;
};

}  // namespace

TEST_F(Attachments, ObjectsKeepTheirBytesClassAndPrivileges) {
    uint32_t id = 0;
    ASSERT_EQ(zphObjectAlloc(a_, 6, 0x0011, 0x0022, &id), 0);
    EXPECT_NE(id, 0u);
    // A new object reads as zeros over its whole length before anything is written to it.
    EXPECT_EQ(bytesOf(a_, id), std::string(6, '\0'));
    write(a_, id, 2, "xy");
    write(a_, id, 4, "long tail");  // past the end: the object grows
    // The 6-byte object took "xy" at 2 and nine bytes at 4, so it now ends at 4 + 9 = 13. The
    // explicit count is needed because the literal begins with zero bytes, where a plain string
    // constructor would stop.
    EXPECT_EQ(bytesOf(a_, id), std::string("\0\0xylong tail", 13));
    EXPECT_EQ(bytesOf(a_, id, 4, 4), "long");
    EXPECT_EQ(bytesOf(a_, id, 10, 100), "ail");  // the object ends first
    EXPECT_EQ(bytesOf(a_, id, 13, 5), "");       // at the end: an empty block
    ZMEMHANDLE h = 0;
    // Offset 13, the exact end, gave an empty block just above; 14 lies beyond the end and is an
    // error instead.
    EXPECT_EQ(zphObjectRead(a_, id, 14, 1, &h), ZERR_BAD_ARGUMENT);
    uint32_t size = 0;
    uint16_t cls = 0, priv = 0;
    ASSERT_EQ(zphObjectGetInfo(a_, id, &size, &cls, &priv), 0);
    EXPECT_EQ(size, 13u);
    EXPECT_EQ(cls, 0x0011);
    EXPECT_EQ(priv, 0x0022);
    ASSERT_EQ(zphObjectFree(a_, id), 0);
    EXPECT_EQ(zphObjectGetInfo(a_, id, &size, nullptr, nullptr), ZERR_NO_SUCH_OBJECT);
    EXPECT_EQ(zphObjectRead(a_, id, 0, 1, &h), ZERR_NO_SUCH_OBJECT);
    EXPECT_EQ(zphObjectFree(a_, id), ZERR_NO_SUCH_OBJECT);
    zphTestInjectStatus("zphObjectAlloc", 1, ZERR_NO_MEMORY);
    EXPECT_EQ(zphObjectAlloc(a_, 1, 0, 0, &id), ZERR_NO_MEMORY);
}

TEST_F(Attachments, FilesTravelWithCopiedAndMovedNotesAndDetachByteEqual) {
    std::string content;
    // The pattern repeats every 251 bytes, a prime, so a piece misplaced by a power of two would
    // not compare equal. At 300000 bytes the file is also longer than a 16-bit length can express.
    for (int i = 0; i < 300000; ++i) content += static_cast<char>(i * 7 % 251);
    std::string path = files_.file("report.bin");
    testsupport::writeFile(path, content);

    ZNOTEHANDLE n = newDocument(a_);
    // With no name given, the attachment takes the last part of the path, as the next check shows.
    ASSERT_EQ(zphItemAttachFile(n, "$FILE", 5, path.c_str(), nullptr, ZATTACH_IN_DOCUMENT), 0);
    uint32_t original = 0;
    std::string name;
    ZBLOCKID item = firstFile(n, &original, &name);
    EXPECT_EQ(name, "report.bin");
    uint16_t flags = 0;
    ASSERT_EQ(zphItemQuery(n, item, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(flags, ZITEM_SIGN | ZITEM_SEAL | ZITEM_SUMMARY);
    ASSERT_EQ(zphNoteUpdate(n, 0), 0);
    EXPECT_EQ(bytesOf(a_, original), content);

    // A copy moved into the other database names an object of that database.
    ZNOTEHANDLE copy = 0;
    ASSERT_EQ(zphNoteCopy(n, &copy), 0);
    uint32_t zero = 0;
    // Clearing the ID and then changing the database makes the update store the copy as a new note
    // of the second database. Its new ID can therefore only be read after the update.
    ASSERT_EQ(zphNoteSetHeader(copy, ZNOTE_FIELD_ID, &zero), 0);
    ASSERT_EQ(zphNoteSetHeader(copy, ZNOTE_FIELD_DB, &b_), 0);
    ASSERT_EQ(zphNoteUpdate(copy, 0), 0);
    uint32_t moved = 0;
    firstFile(copy, &moved);
    EXPECT_EQ(bytesOf(b_, moved), content);
    uint32_t copyID = 0;
    zphNoteGetHeader(copy, ZNOTE_FIELD_ID, &copyID);
    zphNoteClose(copy);

    // Detaching in the source and storing it leaves the copy whole; the source's object
    // goes when its file closes.
    ASSERT_EQ(zphItemDetach(n, item), 0);
    ASSERT_EQ(zphNoteUpdate(n, 0), 0);
    zphNoteClose(n);
    // Both files are closed so that the reopened source can be checked for the freed object and
    // the copy can be read with nothing left from the earlier handles.
    ASSERT_EQ(zphDbClose(a_), 0);
    ASSERT_EQ(zphDbClose(b_), 0);
    ASSERT_EQ(zphDbOpen("a.hzf", &a_), 0);
    ASSERT_EQ(zphDbOpen("b.hzf", &b_), 0);
    EXPECT_EQ(zphObjectGetInfo(a_, original, nullptr, nullptr, nullptr), ZERR_NO_SUCH_OBJECT);
    ASSERT_EQ(zphNoteOpen(b_, copyID, 0, &copy), 0);
    // The item is looked up again because the earlier block ID belonged to a note handle that has
    // been closed.
    item = firstFile(copy);
    std::string out = files_.file("out.bin");
    ASSERT_EQ(zphItemExtractFile(copy, item, out.c_str()), 0);
    EXPECT_EQ(testsupport::readFile(out), content);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Never over an existing file, nor through a link.
    EXPECT_EQ(zphItemExtractFile(copy, item, out.c_str()), ZERR_DISK);
    EXPECT_EQ(testsupport::readFile(out), content);
    std::string link = files_.file("link"), target = files_.file("target");
    // The link's target does not exist, so an extract that followed the link would create it. The
    // check that it is still absent shows that nothing was written through the link.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(zphItemExtractFile(copy, item, link.c_str()), ZERR_DISK);
    EXPECT_FALSE(testsupport::exists(target));

    // Copied between databases by ID, and as a single item into a note of another database.
    ASSERT_EQ(zphDbCopyNote(b_, a_, copyID, nullptr, nullptr), 0);
    ZNOTEHANDLE other = newDocument(a_);
    ASSERT_EQ(zphItemCopy(copy, item, other), 0);
    uint32_t single = 0;
    firstFile(other, &single);
    EXPECT_EQ(bytesOf(a_, single), content);
    ASSERT_EQ(zphNoteUpdate(other, 0), 0);
    zphNoteClose(other);
    zphNoteClose(copy);
    ZIDTABLE ids = 0;
    ZTIME until{};
    ASSERT_EQ(zphDbGetModifiedNotes(a_, ZNOTE_CLASS_DOCUMENT, nullptr, &ids, &until), 0);
    uint32_t id = 0;
    int found = 0;
    for (int first = 1; zphIDScan(ids, first, &id); first = 0) {
        ZNOTEHANDLE h = 0;
        ASSERT_EQ(zphNoteOpen(a_, id, 0, &h), 0);
        uint32_t object = 0;
        ZBLOCKID it{};
        // The source note is a document of this database too but lost its attachment, so it is
        // passed over before firstFile, which expects one. That leaves the note copied by ID and
        // the one given the single item: two.
        if (zphItemInfo(h, "$FILE", 5, &it, nullptr, nullptr, nullptr) == 0) {
            firstFile(h, &object);
            EXPECT_EQ(bytesOf(a_, object), content);
            ++found;
        }
        zphNoteClose(h);
    }
    zphIDDestroy(ids);
    EXPECT_EQ(found, 2);
}

TEST_F(Attachments, OnlyRegularFilesAreAttachedAndNothingIsLeftOnFailure) {
    ZNOTEHANDLE n = newDocument(a_);
    EXPECT_EQ(zphItemAttachFile(n, "$FILE", 5, files_.file("missing").c_str(), nullptr, 0), ZERR_DB_NOT_FOUND);
    EXPECT_EQ(zphItemAttachFile(n, "$FILE", 5, files_.path().c_str(), "dir", 0), ZERR_BAD_ARGUMENT);
    std::string fifo = files_.file("fifo");
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so the
    // attach has to refuse it without such a wait.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(zphItemAttachFile(n, "$FILE", 5, fifo.c_str(), nullptr, 0), ZERR_BAD_ARGUMENT);
    std::string path = files_.file("x.txt");
    testsupport::writeFile(path, "x");
    // The failure comes from the append that the attach makes inside, and it holds for one call:
    // the same attach succeeds further down.
    zphTestInjectStatus("zphItemAppend", 1, ZERR_SUMMARY_FULL);
    EXPECT_EQ(zphItemAttachFile(n, "$FILE", 5, path.c_str(), "named.txt", 0), ZERR_SUMMARY_FULL);
    ZBLOCKID item{};
    EXPECT_EQ(zphItemInfo(n, "$FILE", 5, &item, nullptr, nullptr, nullptr), ZERR_ITEM_NOT_FOUND);
    // The object of the failed attach went with it: the next one takes its place in order.
    ASSERT_EQ(zphItemAttachFile(n, "$FILE", 5, path.c_str(), "named.txt", 0), 0);
    uint32_t id = 0;
    std::string name;
    item = firstFile(n, &id, &name);
    EXPECT_EQ(name, "named.txt");
    EXPECT_EQ(zphObjectGetInfo(a_, id - 1, nullptr, nullptr, nullptr), ZERR_NO_SUCH_OBJECT);
    ZBLOCKID text{};
    ASSERT_EQ(zphItemAppend(n, 0, "Subject", 7, ZTYPE_TEXT, "s", 1), 0);
    ASSERT_EQ(zphItemInfo(n, "Subject", 7, &text, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(zphItemDetach(n, text), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphItemExtractFile(n, text, files_.file("t").c_str()), ZERR_BAD_ARGUMENT);
    zphNoteClose(n);
}

TEST_F(Attachments, AnOleObjectGoesWithTheAttachmentsOfItsStorage) {
    ZNOTEHANDLE n = newDocument(a_);
    // A storage header naming two pages and a page of zeros.
    std::string header(32, '\0');
    header[0] = 1;
    header[4] = 3;
    header += std::string("STG00001\0\0", 10) + std::string(10, '\0') + std::string("STG00002\0\0", 10);
    auto attach = [&](const char* name, const std::string& bytes) {
        std::string path = files_.file(name);
        testsupport::writeFile(path, bytes);
        ASSERT_EQ(zphItemAttachFile(n, "$FILE", 5, path.c_str(), nullptr, 0), 0);
    };
    // The unrelated file sits between the first page and the storage, and the second page comes
    // after it, so the pages have to be found by name and not by their place.
    attach("STG00001", "page one");
    attach("keep.txt", "kept");
    attach("EXT00001", header);
    attach("STG00002", "page two");
    auto info = [&](const std::string& storage) {
        // The description is 48 bytes with the name's length in byte 4, then the name, padded to
        // an even size. An eight-character name gives 56 and needs no padding.
        std::string v(48, '\0');
        v[4] = static_cast<char>(storage.size());
        v += storage;
        if (v.size() % 2) v += '\0';
        ASSERT_EQ(zphItemAppend(n, 0, "$OLEOBJINFO", 11, ZTYPE_COMPOSITE, v.data(), static_cast<uint32_t>(v.size())),
                  0);
    };
    info("EXT00002");
    info("EXT00001");
    EXPECT_EQ(zphOLEObjectDelete(n, "EXT00009", 1, nullptr, 0), ZERR_ITEM_NOT_FOUND);
    // The third argument is 1 here and takes the storage and its pages along; the later call
    // passes 0.
    ASSERT_EQ(zphOLEObjectDelete(n, "EXT00001", 1, nullptr, 0), 0);
    std::vector<std::string> left;
    ZBLOCKID item{};
    // A null name walks over every item of the note. The same variable is the item to go on from
    // and the one to fill.
    for (ZSTATUS s = zphItemInfo(n, nullptr, 0, &item, nullptr, nullptr, nullptr); s == 0;
         s = zphItemInfoNext(n, item, nullptr, 0, &item, nullptr, nullptr, nullptr)) {
        char name[64];
        zphItemQuery(n, item, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr);
        left.push_back(name);
    }
    EXPECT_EQ(left, (std::vector<std::string>{"$FILE", "$OLEOBJINFO"}));
    std::string name;
    firstFile(n, nullptr, &name);
    EXPECT_EQ(name, "keep.txt");
    // Without its storage only the description goes.
    ASSERT_EQ(zphOLEObjectDelete(n, "EXT00002", 0, nullptr, 0), 0);
    EXPECT_EQ(zphItemInfo(n, "$OLEOBJINFO", 11, &item, nullptr, nullptr, nullptr), ZERR_ITEM_NOT_FOUND);
    EXPECT_EQ(zphItemInfo(n, "$FILE", 5, &item, nullptr, nullptr, nullptr), 0);
    zphNoteClose(n);
}
