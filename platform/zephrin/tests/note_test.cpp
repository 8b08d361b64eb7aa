// Notes and items of the store: identities, deletion stubs, item order and ownership,
// the summary limit, failed updates, text lists and signatures.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/zephrin/zephrin.h"
#include "testsupport/zephrinhome.h"

namespace {

// Drives the note store through its C calls: a note is built in memory behind a handle, stored by
// zphNoteUpdate, then opened again by ID or looked up by UNID to compare. The fixture creates
// n.hzf in a home of its own and keeps the open database in db_, which tests close and reopen when
// they want the file's answer and not the process's. Failures are injected by name at the store's
// write, and some tests look past the library, with SQLite directly or with a forked child that
// ends without closing. TearDown resets the test hooks before it ends the library's starts.
class Notes : public ::testing::Test {
protected:
    explicit Notes(const std::string& settings = "") : home_(settings) {}
    void SetUp() override {
        ASSERT_EQ(zphInitDir(home_.path().c_str()), 0);
        ASSERT_EQ(zphDbCreate("n.hzf", 0, 0, 0, 0, 0), 0);
        ASSERT_EQ(zphDbOpen("n.hzf", &db_), 0);
    }
    void TearDown() override {
        zphTestReset();
        while (zphIsStarted()) zphTerm();
    }
    // A stored document with a text item; its ID.
    uint32_t storeDocument(const char* text, ZNOTEHANDLE* keep = nullptr) {
        ZNOTEHANDLE n = 0;
        EXPECT_EQ(zphNoteCreate(db_, &n), 0);
        uint16_t cls = ZNOTE_CLASS_DOCUMENT;
        EXPECT_EQ(zphNoteSetHeader(n, ZNOTE_FIELD_CLASS, &cls), 0);
        // A name length of 0xFFFF has the name read up to its terminating zero; elsewhere the same
        // name is passed with its length, 7. The text length is given in bytes, without a
        // terminator.
        EXPECT_EQ(zphItemAppend(n, ZITEM_SUMMARY, "Subject", 0xFFFF, ZTYPE_TEXT, text,
                                static_cast<uint32_t>(std::strlen(text))),
                  0);
        EXPECT_EQ(zphNoteUpdate(n, 0), 0);
        uint32_t id = 0;
        // The ID can be read only after the update, which assigns it; a new note that has not been
        // stored has ID 0.
        EXPECT_EQ(zphNoteGetHeader(n, ZNOTE_FIELD_ID, &id), 0);
        // With keep set the open note passes to the caller, who then has to close it.
        if (keep) *keep = n;
        else zphNoteClose(n);
        return id;
    }
    // Reads an item as text through a 256-byte buffer, so it suits short values. Values that are
    // not plain text are converted: a list comes back joined with "; ", as in "alpha; Grüße", and
    // the number 7 as "7".
    static std::string text(ZNOTEHANDLE n, const char* name) {
        char buf[256];
        zphItemGetText(n, name, buf, sizeof buf);
        return buf;
    }
    testsupport::ZephrinHome home_;
    ZDBHANDLE db_ = 0;
};

// Hands the limit of 100 bytes to the home before SetUp starts the library.
class SmallSummary : public Notes {
protected:
    SmallSummary() : Notes("ZPH_SUMMARY_LIMIT=100\n") {}
};

}  // namespace

// A note stored as replacing another takes that one's place in one update: it may carry
// its UNID, and a failed update leaves the old note live.
TEST_F(Notes, AReplacingUpdateStubsTheOldNoteInTheSameTransaction) {
    uint32_t old = storeDocument("old");
    ZOID oldOid{};
    ASSERT_EQ(zphNoteGetInfo(db_, old, &oldOid, nullptr, nullptr), 0);
    ZNOTEHANDLE fresh = 0;
    ASSERT_EQ(zphNoteCreate(db_, &fresh), 0);
    // The whole OID is read first and just its UNID exchanged, because the header field is set as
    // one piece and the other parts should stay those of the new note.
    ZOID given{};
    ASSERT_EQ(zphNoteGetHeader(fresh, ZNOTE_FIELD_OID, &given), 0);
    given.unid = oldOid.unid;
    ASSERT_EQ(zphNoteSetHeader(fresh, ZNOTE_FIELD_OID, &given), 0);
    ASSERT_EQ(zphNoteReplaces(fresh, old), 0);
    // Without the replacement the UNID is another live note's.
    ASSERT_EQ(zphNoteReplaces(fresh, 0), 0);
    // Replacing note 0 took back the mark set just before, so the old note counts as live and its
    // UNID is refused.
    EXPECT_EQ(zphNoteUpdate(fresh, 0), ZERR_UNID_IN_USE);
    ASSERT_EQ(zphNoteReplaces(fresh, old), 0);
    // The write fails after the replacement is marked. The old note must still be readable, and
    // the retry below works on the same handle without marking it again, so the failed update
    // keeps the mark.
    zphTestInjectStatus("zphStoreWrite", 1, ZERR_DISK);
    EXPECT_EQ(zphNoteUpdate(fresh, ZUPDATE_NOCOMMIT), ZERR_DISK);
    EXPECT_EQ(zphNoteGetInfo(db_, old, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(zphNoteUpdate(fresh, ZUPDATE_NOCOMMIT), 0);
    uint32_t found = 0;
    // The UNID now leads to the new note's ID. The old ID answers "not found" and not "deleted",
    // since its row no longer exists once the UNID has moved.
    EXPECT_EQ(zphNoteLookupUNID(db_, &oldOid.unid, &found, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(found, old);
    EXPECT_EQ(zphNoteGetInfo(db_, old, nullptr, nullptr, nullptr), ZERR_NOTE_NOT_FOUND);
    zphNoteClose(fresh);
}

// Updates without commit share one open transaction: a new note that meets another's UNID
// (refused when that one is live, taking a stub's place) leaves the notes stored around it
// in that transaction, and the counter of IDs, as they were.
TEST_F(Notes, ANewNoteMeetingAUnidInTheOpenTransactionKeepsTheOthers) {
    // Stores one note without commit and returns its ID and UNID. With a null unid the note keeps
    // the one it was created with; otherwise it takes the given one and may collide. The ID is
    // read even after a refused update, where it must be 0.
    auto store = [&](const ZUNID* unid, ZSTATUS expected) {
        ZNOTEHANDLE n = 0;
        EXPECT_EQ(zphNoteCreate(db_, &n), 0);
        uint16_t cls = ZNOTE_CLASS_DOCUMENT;
        EXPECT_EQ(zphNoteSetHeader(n, ZNOTE_FIELD_CLASS, &cls), 0);
        ZOID oid{};
        EXPECT_EQ(zphNoteGetHeader(n, ZNOTE_FIELD_OID, &oid), 0);
        if (unid) oid.unid = *unid;
        EXPECT_EQ(zphNoteSetHeader(n, ZNOTE_FIELD_OID, &oid), 0);
        EXPECT_EQ(zphItemAppend(n, 0, "Subject", 0xFFFF, ZTYPE_TEXT, "s", 1), 0);
        EXPECT_EQ(zphNoteUpdate(n, ZUPDATE_NOCOMMIT), expected);
        uint32_t id = 0;
        zphNoteGetHeader(n, ZNOTE_FIELD_ID, &id);
        zphNoteClose(n);
        return std::make_pair(id, oid.unid);
    };
    auto [first, firstUnid] = store(nullptr, 0);
    auto [gone, goneUnid] = store(nullptr, 0);
    // Leaves a stub that still holds goneUnid, for the revived note to meet further down.
    ASSERT_EQ(zphNoteDelete(db_, gone, 0), 0);
    EXPECT_EQ(store(&firstUnid, ZERR_UNID_IN_USE).first, 0u);
    auto [revived, revivedUnid] = store(&goneUnid, 0);
    auto [last, lastUnid] = store(nullptr, 0);
    // The refused note used up no ID, and the revived one gets 12 although the stub it displaces
    // had 8: IDs go on upwards and are not given out again.
    EXPECT_EQ(std::vector<uint32_t>({first, gone, revived, last}), std::vector<uint32_t>({4, 8, 12, 16}));
    // After the commit, closing and reopening makes the lookups below answer from the file and not
    // from what the process still held.
    ASSERT_EQ(zphDbMakeDurable(db_), 0);
    ASSERT_EQ(zphDbClose(db_), 0);
    ASSERT_EQ(zphDbOpen("n.hzf", &db_), 0);
    for (auto [unid, id] : {std::pair{firstUnid, first}, {revivedUnid, revived}, {lastUnid, last}}) {
        uint32_t found = 0;
        EXPECT_EQ(zphNoteLookupUNID(db_, &unid, &found, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(found, id);
    }
    // The revived note took the stub's UNID, so the stub's own ID is gone from the file as well.
    EXPECT_EQ(zphNoteGetInfo(db_, gone, nullptr, nullptr, nullptr), ZERR_NOTE_NOT_FOUND);
}

TEST_F(Notes, IdsAscendAndDeletionStubsKeepTheirIdentity) {
    // The declarators run from left to right, so the IDs 4, 8 and 12 belong to a, b and c in that
    // order.
    uint32_t a = storeDocument("one"), b = storeDocument("two"), c = storeDocument("three");
    EXPECT_EQ(a, 4u);
    EXPECT_EQ(b, 8u);
    EXPECT_EQ(c, 12u);
    ZOID oid{};
    uint16_t cls = 0;
    ASSERT_EQ(zphNoteGetInfo(db_, b, &oid, nullptr, &cls), 0);
    // The first update of a new note leaves its sequence at 1.
    EXPECT_EQ(oid.sequence, 1u);
    ASSERT_EQ(zphNoteDelete(db_, b, 0), 0);
    // A stub and an ID that was not given out are told apart: deleting b again says "deleted",
    // while 40, past the last ID of 12, says "not found".
    EXPECT_EQ(zphNoteDelete(db_, b, 0), ZERR_NOTE_DELETED);
    EXPECT_EQ(zphNoteDelete(db_, 40, 0), ZERR_NOTE_NOT_FOUND);
    ZNOTEHANDLE n = 0;
    EXPECT_EQ(zphNoteOpen(db_, b, 0, &n), ZERR_NOTE_DELETED);
    EXPECT_EQ(zphNoteOpenByUNID(db_, &oid.unid, 0, &n), ZERR_NOTE_DELETED);
    ZOID stubOid{};
    uint16_t stubClass = 0;
    // The outputs are filled although the status is an error, so a caller can still learn the UNID
    // and the class of a deleted note.
    EXPECT_EQ(zphNoteGetInfo(db_, b, &stubOid, nullptr, &stubClass), ZERR_NOTE_DELETED);
    EXPECT_EQ(std::memcmp(&stubOid.unid, &oid.unid, sizeof oid.unid), 0);
    EXPECT_EQ(stubClass, ZNOTE_CLASS_DOCUMENT);
    uint32_t found = 0;
    // Looking up by UNID follows the same rule: the status says "deleted" and the stub's ID is
    // still returned.
    EXPECT_EQ(zphNoteLookupUNID(db_, &oid.unid, &found, nullptr, nullptr, nullptr), ZERR_NOTE_DELETED);
    EXPECT_EQ(found, b);

    // A new note given the stub's UNID replaces the stub; a live note's UNID is refused.
    ZNOTEHANDLE revived = 0;
    ASSERT_EQ(zphNoteCreate(db_, &revived), 0);
    ZOID given = oid;
    ASSERT_EQ(zphNoteSetHeader(revived, ZNOTE_FIELD_OID, &given), 0);
    ASSERT_EQ(zphNoteUpdate(revived, 0), 0);
    uint32_t revivedId = 0;
    zphNoteGetHeader(revived, ZNOTE_FIELD_ID, &revivedId);
    // The counter goes on from 12 to 16; the stub's ID 8 is not reused although its UNID is.
    EXPECT_EQ(revivedId, 16u);
    EXPECT_EQ(zphNoteLookupUNID(db_, &oid.unid, &found, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(found, 16u);
    EXPECT_EQ(zphNoteGetInfo(db_, b, nullptr, nullptr, nullptr), ZERR_NOTE_NOT_FOUND);
    ZNOTEHANDLE twin = 0;
    ASSERT_EQ(zphNoteCreate(db_, &twin), 0);
    ASSERT_EQ(zphNoteSetHeader(twin, ZNOTE_FIELD_OID, &given), 0);
    // The UNID that was free to take while it belonged to a stub is now that of the live note 16,
    // so a second taker is refused.
    EXPECT_EQ(zphNoteUpdate(twin, 0), ZERR_UNID_IN_USE);
    zphNoteClose(twin);
    zphNoteClose(revived);

    // With a = 4 the call is given 0x80000004 and must open note 4.
    ASSERT_EQ(zphNoteOpen(db_, a | 0x80000000u, 0, &n), 0);  // bit 31 is ignored
    EXPECT_EQ(text(n, "Subject"), "one");
    zphNoteClose(n);
}

TEST_F(Notes, ItemsKeepTheirOrderAndBlocksTheNoteOwnsCannotBeFreed) {
    ZNOTEHANDLE n = 0;
    ASSERT_EQ(zphNoteCreate(db_, &n), 0);
    ASSERT_EQ(zphItemAppend(n, 0, "A", 1, ZTYPE_TEXT, "first", 5), 0);
    ASSERT_EQ(zphItemAppend(n, 0, "B", 1, ZTYPE_TEXT, "b", 1), 0);
    ASSERT_EQ(zphItemAppend(n, 0, "A", 1, ZTYPE_TEXT, "second", 6), 0);
    // A value block given to the note is the note's: the caller cannot free it.
    ZMEMHANDLE block = 0;
    // Ten bytes: a type word of two, then a double of eight. The bytes 00 03 written below are the
    // word 0x0300 on a little-endian machine, which is the 768 that the item reports as its type
    // at the end of the test.
    ASSERT_EQ(zphMemAlloc(0x4000, 10, &block), 0);
    auto* bytes = static_cast<unsigned char*>(zphMemLock(block));
    bytes[0] = 0x00;
    bytes[1] = 0x03;  // a number
    double seven = 7;
    // Copied byte by byte since offset 2 is not aligned for a double.
    std::memcpy(bytes + 2, &seven, 8);
    zphMemUnlock(block);
    ZBLOCKID item{};
    // On success the block passes to the note. From here the caller's handle can neither be freed
    // nor given to a second item, and closing the note frees the block.
    ASSERT_EQ(zphItemAppendBlock(n, 0, "N", 1, ZBLOCKID{block, 0}, 10, &item), 0);
    EXPECT_EQ(zphMemFree(block), ZERR_BAD_HANDLE);
    EXPECT_EQ(zphItemAppendBlock(n, 0, "M", 1, ZBLOCKID{block, 0}, 10, &item), ZERR_BAD_ARGUMENT);

    // First of a name, then the next of that name, then the end.
    ZBLOCKID it{}, value{};
    uint32_t len = 0;
    ASSERT_EQ(zphItemInfo(n, "A", 1, &it, nullptr, &value, &len), 0);
    // The length counts the type word: "first" is 2 + 5 = 7, and "second" is 2 + 6 = 8.
    EXPECT_EQ(len, 7u);
    // The item just found is passed as the place to go on from and is overwritten with the next
    // one, so the same variable drives the walk.
    ASSERT_EQ(zphItemInfoNext(n, it, "A", 1, &it, nullptr, &value, &len), 0);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(zphItemInfoNext(n, it, "A", 1, &it, nullptr, &value, &len), ZERR_ITEM_NOT_FOUND);
    EXPECT_EQ(zphItemInfo(n, "a", 1, &it, nullptr, &value, &len), ZERR_ITEM_NOT_FOUND);  // exact bytes

    // Writing through the value block changes the item, and the update stores it.
    ASSERT_EQ(zphItemInfo(n, "B", 1, &it, nullptr, &value, &len), 0);
    // The text starts at offset 2, behind the type word, so this turns "b" into "z".
    static_cast<char*>(zphBlockLock(value))[2] = 'z';
    zphBlockUnlock(value);
    // Grows the value from 3 bytes to 4. The call hands back the value's block, and the write goes
    // through that one, since the earlier block need not be valid after a change of size. Byte 3
    // is the new one, so the text becomes "zy".
    ASSERT_EQ(zphItemRealloc(n, it, 4, &value), 0);
    std::memcpy(static_cast<char*>(zphBlockLock(value)) + 3, "y", 1);
    zphBlockUnlock(value);
    ZBLOCKID firstA{};
    ASSERT_EQ(zphItemInfo(n, "A", 1, &firstA, nullptr, nullptr, &len), 0);
    ASSERT_EQ(zphItemDelete(n, firstA), 0);
    // A deleted item's ID is not reused at once for another item, so deleting it again finds
    // nothing.
    EXPECT_EQ(zphItemDelete(n, firstA), ZERR_ITEM_NOT_FOUND);
    ASSERT_EQ(zphNoteUpdate(n, 0), 0);
    uint32_t id = 0;
    zphNoteGetHeader(n, ZNOTE_FIELD_ID, &id);
    ASSERT_EQ(zphNoteClose(n), 0);
    EXPECT_EQ(zphMemSize(block, &len), ZERR_BAD_HANDLE);  // freed with the note

    ASSERT_EQ(zphNoteOpen(db_, id, 0, &n), 0);
    std::vector<std::string> names;
    // A null name walks the items of the note whatever they are called. The first one is already
    // found here, which is why the loop tests at its end.
    ASSERT_EQ(zphItemInfo(n, nullptr, 0, &it, nullptr, nullptr, nullptr), 0);
    do {
        char name[256];
        uint16_t type = 0;
        ASSERT_EQ(zphItemQuery(n, it, name, sizeof name, nullptr, nullptr, &type, nullptr, nullptr), 0);
        names.push_back(name + std::string(":") + std::to_string(type));
    } while (zphItemInfoNext(n, it, nullptr, 0, &it, nullptr, nullptr, nullptr) == 0);
    // The first "A" is gone and the others keep the order in which they were appended, with the
    // second "A" behind "B". 1280 is the type of the text items and 768 that of the number.
    EXPECT_EQ(names, (std::vector<std::string>{"B:1280", "A:1280", "N:768"}));
    EXPECT_EQ(text(n, "B"), "zy");
    EXPECT_EQ(text(n, "A"), "second");
    EXPECT_EQ(text(n, "N"), "7");
    zphNoteClose(n);
}

// Saving a note takes a few statements however many items it has (an import saves one
// note after another), and the items written several to a statement come back in order
// with their own names, flags and values, also when the note is saved again.
TEST_F(Notes, ANoteIsSavedInAFewStatementsAndItsItemsComeBackInOrder) {
    // Stores a note with the given number of items and returns how many statements the update ran,
    // taken as the difference of a running counter. The counter is read right around the update,
    // so creating the note and appending its items do not count.
    auto saveNew = [&](int items, uint32_t* id) {
        ZNOTEHANDLE n = 0;
        EXPECT_EQ(zphNoteCreate(db_, &n), 0);
        for (int i = 0; i < items; ++i) {
            std::string name = "I" + std::to_string(i), value = "value " + std::to_string(i);
            // Odd items are summary items and even ones are not, so flags that slipped from one
            // row to its neighbour would show in the comparison.
            EXPECT_EQ(zphItemAppend(n, i % 2 ? ZITEM_SUMMARY : 0, name.c_str(), static_cast<uint16_t>(name.size()),
                                    ZTYPE_TEXT, value.data(), static_cast<uint32_t>(value.size())),
                      0);
        }
        uint64_t before = zphTestStatementsRun();
        EXPECT_EQ(zphNoteUpdate(n, ZUPDATE_NOCOMMIT), 0);
        uint64_t run = zphTestStatementsRun() - before;
        zphNoteGetHeader(n, ZNOTE_FIELD_ID, id);
        zphNoteClose(n);
        return run;
    };
    uint32_t one = 0, eight = 0, twenty = 0;
    saveNew(1, &one);  // the first save begins the file's open transaction
    uint64_t forOne = saveNew(1, &one);
    EXPECT_LE(forOne, 7u);
    // Eight items cost no more than one, and twenty cost two statements more, as batches of eight
    // would: 8 + 8 + 4 makes three where one was enough. A change of the batch size changes these
    // numbers.
    EXPECT_EQ(saveNew(8, &eight), forOne);
    EXPECT_EQ(saveNew(20, &twenty), forOne + 2);

    // Lists the stored items as name, flag mark and text, in note order. The text is fetched by
    // name, which works because the names within one of these notes differ.
    auto itemsOf = [&](uint32_t id) {
        ZNOTEHANDLE n = 0;
        std::vector<std::string> seen;
        EXPECT_EQ(zphNoteOpen(db_, id, 0, &n), 0);
        ZBLOCKID it{};
        if (zphItemInfo(n, nullptr, 0, &it, nullptr, nullptr, nullptr) == 0) do {
                char name[256];
                uint16_t flags = 0;
                EXPECT_EQ(zphItemQuery(n, it, name, sizeof name, nullptr, &flags, nullptr, nullptr, nullptr), 0);
                seen.push_back(std::string(name) + (flags & ZITEM_SUMMARY ? " s " : " - ") + text(n, name));
            } while (zphItemInfoNext(n, it, nullptr, 0, &it, nullptr, nullptr, nullptr) == 0);
        zphNoteClose(n);
        return seen;
    };
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back("I" + std::to_string(i) + (i % 2 ? " s " : " - ") + "value " + std::to_string(i));
    EXPECT_EQ(itemsOf(twenty), expected);

    // Saved again with fewer items: the rows it had beyond them are gone.
    ZNOTEHANDLE n = 0;
    ASSERT_EQ(zphNoteOpen(db_, twenty, 0, &n), 0);
    // Takes out I19 down to I9, eleven items, and leaves I0 to I8. Those nine still fill more than
    // one batch, so the second save has both rows to rewrite and rows to remove.
    for (int i = 19; i >= 9; --i) {
        ZBLOCKID it{};
        std::string name = "I" + std::to_string(i);
        ASSERT_EQ(zphItemInfo(n, name.c_str(), static_cast<uint16_t>(name.size()), &it, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(zphItemDelete(n, it), 0);
    }
    ASSERT_EQ(zphNoteUpdate(n, 0), 0);
    zphNoteClose(n);
    expected.resize(9);
    // Compared before and after reopening the file, so both the open database and what was written
    // are checked.
    EXPECT_EQ(itemsOf(twenty), expected);
    ASSERT_EQ(zphDbClose(db_), 0);
    ASSERT_EQ(zphDbOpen("n.hzf", &db_), 0);
    EXPECT_EQ(itemsOf(twenty), expected);
    // The other note has kept its eight items: removing surplus rows touched the saved note alone.
    EXPECT_EQ(itemsOf(eight).size(), 8u);
}

TEST_F(SmallSummary, SummaryItemsStopAtTheLimitAndPlainOnesGoOn) {
    ZNOTEHANDLE n = 0;
    ASSERT_EQ(zphNoteCreate(db_, &n), 0);
    std::string forty(40, 'x');
    // The limit counts the name and the type word too: 3 + 2 + 40 = 45.
    ASSERT_EQ(zphItemAppend(n, ZITEM_SUMMARY, "One", 3, ZTYPE_TEXT, forty.data(), 40), 0);  // 45 bytes
    ASSERT_EQ(zphItemAppend(n, ZITEM_SUMMARY, "Two", 3, ZTYPE_TEXT, forty.data(), 40), 0);  // 90
    // This one needs 5 + 2 + 40 = 47 and would bring the total to 137, past the limit of 100. It
    // is refused whole, and the lookup that follows shows that no part of it stayed.
    EXPECT_EQ(zphItemAppend(n, ZITEM_SUMMARY, "Three", 5, ZTYPE_TEXT, forty.data(), 40), ZERR_SUMMARY_FULL);
    EXPECT_EQ(zphItemInfo(n, "Three", 5, nullptr, nullptr, nullptr, nullptr), ZERR_ITEM_NOT_FOUND);
    // The same item without the summary flag does not count towards the limit.
    EXPECT_EQ(zphItemAppend(n, 0, "Three", 5, ZTYPE_TEXT, forty.data(), 40), 0);
    std::string big(65534, 'b');
    // With the type word the value may have 65535 bytes at most: 65534 + 2 is one too many, 65533
    // + 2 fits exactly.
    EXPECT_EQ(zphItemAppend(n, 0, "Big", 3, ZTYPE_TEXT, big.data(), 65534), ZERR_ITEM_TOO_LARGE);
    EXPECT_EQ(zphItemAppend(n, 0, "Big", 3, ZTYPE_TEXT, big.data(), 65533), 0);
    zphNoteClose(n);
}

TEST_F(Notes, AFailedUpdateChangesNeitherTheFileNorTheNote) {
    ZNOTEHANDLE n = 0;
    // The handle stays open, so that the note in memory and the stored one can be compared after
    // the failure.
    uint32_t id = storeDocument("before", &n);
    ZOID before{};
    zphNoteGetHeader(n, ZNOTE_FIELD_OID, &before);
    ASSERT_EQ(zphItemSetText(n, "Subject", "after", 0xFFFF), 0);
    ASSERT_EQ(zphItemAppend(n, 0, "Extra", 5, ZTYPE_TEXT, "e", 1), 0);
    zphTestInjectStatus("zphStoreWrite", 1, ZERR_DISK);
    EXPECT_EQ(zphNoteUpdate(n, 0), ZERR_DISK);
    ZOID after{};
    zphNoteGetHeader(n, ZNOTE_FIELD_OID, &after);
    // The sequence must not advance for an update that did not happen, or the note in memory would
    // claim a revision the file does not have.
    EXPECT_EQ(after.sequence, before.sequence);
    ZNOTEHANDLE stored = 0;
    // A second handle on the same note shows the stored state, while n still carries its unsaved
    // changes.
    ASSERT_EQ(zphNoteOpen(db_, id, 0, &stored), 0);
    EXPECT_EQ(text(stored, "Subject"), "before");
    EXPECT_EQ(zphItemInfo(stored, "Extra", 5, nullptr, nullptr, nullptr, nullptr), ZERR_ITEM_NOT_FOUND);
    zphNoteClose(stored);
    // A new note that fails to store gets no ID.
    ZNOTEHANDLE fresh = 0;
    ASSERT_EQ(zphNoteCreate(db_, &fresh), 0);
    zphTestInjectStatus("zphStoreWrite", 1, ZERR_DISK);
    EXPECT_EQ(zphNoteUpdate(fresh, 0), ZERR_DISK);
    // Starts at 1 so that the 0 expected below has to come from the call.
    uint32_t freshId = 1;
    zphNoteGetHeader(fresh, ZNOTE_FIELD_ID, &freshId);
    EXPECT_EQ(freshId, 0u);
    ASSERT_EQ(zphNoteUpdate(fresh, 0), 0);
    zphNoteGetHeader(fresh, ZNOTE_FIELD_ID, &freshId);
    // The failed attempt used up no ID: the first note has 4 and this one gets the next, 8.
    EXPECT_EQ(freshId, 8u);
    zphNoteClose(fresh);
    // The changes refused earlier are still in the note and can be saved once the store writes
    // again.
    ASSERT_EQ(zphNoteUpdate(n, 0), 0);
    zphNoteClose(n);
}

TEST_F(Notes, UpdatesWithoutCommitAreStoredAndMadeDurableLater) {
    ZNOTEHANDLE n = 0;
    ASSERT_EQ(zphNoteCreate(db_, &n), 0);
    ASSERT_EQ(zphItemAppend(n, 0, "Subject", 7, ZTYPE_TEXT, "quick", 5), 0);
    ASSERT_EQ(zphNoteUpdate(n, ZUPDATE_NOCOMMIT), 0);
    uint32_t id = 0;
    zphNoteGetHeader(n, ZNOTE_FIELD_ID, &id);
    // A failing one changes nothing, as a committed one would.
    ASSERT_EQ(zphItemSetText(n, "Subject", "lost", 0xFFFF), 0);
    zphTestInjectStatus("zphStoreWrite", 1, ZERR_DISK);
    EXPECT_EQ(zphNoteUpdate(n, ZUPDATE_NOCOMMIT), ZERR_DISK);
    zphNoteClose(n);
    // Commits the first update. The failed one has rolled back by itself and does not keep the
    // transaction from being committed.
    EXPECT_EQ(zphDbMakeDurable(db_), 0);
    // Nothing has been updated since the last commit, yet the call still reports the injected
    // failure.
    zphTestInjectStatus("zphStoreWrite", 1, ZERR_DISK);
    EXPECT_EQ(zphDbMakeDurable(db_), ZERR_DISK);
    EXPECT_EQ(zphDbMakeDurable(0), ZERR_BAD_HANDLE);
    // The file closed and opened again holds the note.
    ASSERT_EQ(zphDbClose(db_), 0);
    ASSERT_EQ(zphDbOpen("n.hzf", &db_), 0);
    ZNOTEHANDLE stored = 0;
    ASSERT_EQ(zphNoteOpen(db_, id, 0, &stored), 0);
    EXPECT_EQ(text(stored, "Subject"), "quick");
    zphNoteClose(stored);
}

// A run of updates without commit is one transaction: nothing reaches the write-ahead log
// until it is committed, and a failed update in it rolls back only itself.
TEST_F(Notes, UpdatesWithoutCommitShareOneTransactionUntilMadeDurable) {
    // In write-ahead mode SQLite puts committed pages into this file first, so its size shows
    // whether anything has been committed.
    std::string wal = home_.path() + "/n.hzf-wal";
    // A missing file counts as size 0.
    auto walSize = [&] {
        struct stat st {};
        return ::stat(wal.c_str(), &st) == 0 ? st.st_size : 0;
    };
    uint32_t committed = storeDocument("committed");
    off_t before = walSize();
    std::vector<uint32_t> ids;
    for (int i = 0; i < 40; ++i) {
        ZNOTEHANDLE n = 0;
        ASSERT_EQ(zphNoteCreate(db_, &n), 0);
        std::string subject = "run " + std::to_string(i);
        ASSERT_EQ(zphItemAppend(n, 0, "Subject", 7, ZTYPE_TEXT, subject.data(), static_cast<uint32_t>(subject.size())),
                  0);
        // One update in the middle fails. The twenty before it and the nineteen after it must
        // survive, which the loop at the end checks one by one.
        if (i == 20) zphTestInjectStatus("zphStoreWrite", 1, ZERR_DISK);
        ASSERT_EQ(zphNoteUpdate(n, ZUPDATE_NOCOMMIT), i == 20 ? ZERR_DISK : 0);
        uint32_t id = 0;
        zphNoteGetHeader(n, ZNOTE_FIELD_ID, &id);
        if (i == 20) EXPECT_EQ(id, 0u);
        else ids.push_back(id);
        zphNoteClose(n);
    }
    EXPECT_EQ(walSize(), before);
    // Read back in the process before any commit.
    ZNOTEHANDLE seen = 0;
    // The process sees its own uncommitted updates, since they are read through the connection
    // that holds the transaction.
    ASSERT_EQ(zphNoteOpen(db_, ids.back(), 0, &seen), 0);
    EXPECT_EQ(text(seen, "Subject"), "run 39");
    zphNoteClose(seen);
    ASSERT_EQ(zphDbMakeDurable(db_), 0);
    EXPECT_GT(walSize(), before);
    // The next run is committed by an update with commit, and the last by the close.
    ZNOTEHANDLE n = 0;
    // This note is updated without commit, and the committed update of another note then ends the
    // transaction for both. What follows opens a third run, which nothing but the close commits.
    ASSERT_EQ(zphNoteOpen(db_, ids[0], 0, &n), 0);
    ASSERT_EQ(zphItemSetText(n, "Subject", "changed", 0xFFFF), 0);
    ASSERT_EQ(zphNoteUpdate(n, ZUPDATE_NOCOMMIT), 0);
    ASSERT_EQ(zphNoteOpen(db_, committed, 0, &seen), 0);
    ASSERT_EQ(zphItemSetText(seen, "Subject", "again", 0xFFFF), 0);
    ASSERT_EQ(zphNoteUpdate(seen, 0), 0);
    zphNoteClose(seen);
    ASSERT_EQ(zphItemSetText(n, "Subject", "at close", 0xFFFF), 0);
    ASSERT_EQ(zphNoteUpdate(n, ZUPDATE_NOCOMMIT), 0);
    zphNoteClose(n);
    ASSERT_EQ(zphDbClose(db_), 0);
    ASSERT_EQ(zphDbOpen("n.hzf", &db_), 0);
    ASSERT_EQ(zphNoteOpen(db_, ids[0], 0, &n), 0);
    // The last of the three values: the close has to commit the open run, or "changed" would be
    // read here.
    EXPECT_EQ(text(n, "Subject"), "at close");
    zphNoteClose(n);
    ASSERT_EQ(zphNoteOpen(db_, committed, 0, &n), 0);
    EXPECT_EQ(text(n, "Subject"), "again");
    zphNoteClose(n);
    for (std::size_t i = 1; i < ids.size(); ++i) {
        ASSERT_EQ(zphNoteOpen(db_, ids[i], 0, &n), 0);
        zphNoteClose(n);
    }
    EXPECT_EQ(ids.size(), 39u);
}

// A process that ends without making them durable or closing the file loses its open
// updates together; the file keeps what was committed, whole.
TEST_F(Notes, AProcessEndingWithUpdatesOpenLeavesTheLastCommittedFile) {
    // Committed before the fork, so it has to survive whatever the child does.
    uint32_t kept = storeDocument("kept");
    // Closed before the fork because an SQLite connection must not be carried into a child
    // process. Parent and child each open their own.
    ASSERT_EQ(zphDbClose(db_), 0);
    db_ = 0;
    // The file's check and its note count, read past the store.
    auto fileState = [&] {
        // Opens a connection of its own and joins the first value of both queries, so a sound file
        // with one note gives "ok 1 ". A query that fails adds nothing, and the check for a
        // leading "ok" catches a state that is empty for that reason.
        sqlite3* conn = nullptr;
        std::string state;
        if (sqlite3_open((home_.path() + "/n.hzf").c_str(), &conn) == SQLITE_OK)
            for (const char* sql : {"PRAGMA integrity_check", "SELECT COUNT(*) FROM note"}) {
                sqlite3_stmt* st = nullptr;
                if (sqlite3_prepare_v2(conn, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                    state += reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) + std::string(" ");
                sqlite3_finalize(st);
            }
        sqlite3_close(conn);
        return state;
    };
    std::string committedState = fileState();
    EXPECT_EQ(committedState.rfind("ok ", 0), 0u);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child makes no test assertions, since a failure recorded there would not reach the
    // parent; it reports through its exit code. _exit runs no destructors or exit handlers, so the
    // database is left open just as a process that ends abruptly would leave it.
    if (child == 0) {
        ZDBHANDLE db = 0;
        bool ok = zphDbOpen("n.hzf", &db) == 0;
        ZNOTEHANDLE n = 0;
        ok = ok && zphNoteOpen(db, kept, 0, &n) == 0 && zphItemSetText(n, "Subject", "lost", 0xFFFF) == 0 &&
             zphNoteUpdate(n, ZUPDATE_NOCOMMIT) == 0;
        // 300 bodies of 2000 bytes put 600,000 bytes into the one open transaction, so far more
        // than a single small change has to disappear.
        for (int i = 0; ok && i < 300; ++i) {
            ZNOTEHANDLE fresh = 0;
            std::string body(2000, static_cast<char>('a' + i % 26));
            ok = zphNoteCreate(db, &fresh) == 0 &&
                 zphItemAppend(fresh, 0, "Body", 4, ZTYPE_TEXT, body.data(), static_cast<uint32_t>(body.size())) == 0 &&
                 zphNoteUpdate(fresh, ZUPDATE_NOCOMMIT) == 0;
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit code 0 means that each step of the child succeeded. Without this, an unchanged file
    // could just mean that nothing had been updated.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The file passes its check and has the same number of notes: none of the 300 new ones came
    // through.
    EXPECT_EQ(fileState(), committedState);
    ASSERT_EQ(zphDbOpen("n.hzf", &db_), 0);
    ZNOTEHANDLE n = 0;
    ASSERT_EQ(zphNoteOpen(db_, kept, 0, &n), 0);
    EXPECT_EQ(text(n, "Subject"), "kept");
    zphNoteClose(n);
}

// Reads share one read transaction, which each write ends first: an update with commit
// that follows reads is in the file at once, though the process then ends unclosed.
TEST_F(Notes, CommittedUpdatesBetweenReadsOutliveAnUnclosedProcess) {
    uint32_t first = storeDocument("first");
    uint32_t second = storeDocument("second");
    // The two notes are committed and the database closed before the fork, so that no connection
    // is shared with the child.
    ASSERT_EQ(zphDbClose(db_), 0);
    db_ = 0;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ZDBHANDLE db = 0;
        bool ok = zphDbOpen("n.hzf", &db) == 0;
        // Opens, changes and stores a note with commit. The conditions stop at the first failure,
        // and the result is handed up to become the child's exit code.
        auto update = [&](uint32_t id, const char* subject) {
            ZNOTEHANDLE n = 0;
            bool done = zphNoteOpen(db, id, 0, &n) == 0 && zphItemSetText(n, "Subject", subject, 0xFFFF) == 0 &&
                        zphNoteUpdate(n, 0) == 0;
            zphNoteClose(n);
            return done;
        };
        // Returns the status and not a plain yes or no, because one of the reads below is meant to
        // miss.
        auto read = [&](uint32_t id) {
            ZNOTEHANDLE n = 0;
            ZSTATUS s = zphNoteOpen(db, id, 0, &n);
            if (s == 0) zphNoteClose(n);
            return s;
        };
        // The second read finds no note, and a miss goes through the shared read transaction as
        // well. An update that left that transaction open would not be committed, and its change
        // would be lost when the child exits.
        ok = ok && read(first) == 0 && read(4000) == ZERR_NOTE_NOT_FOUND && update(first, "one");
        // Ends on a read, so the child exits with reads going on after its last commit.
        ok = ok && read(second) == 0 && update(second, "two") && read(first) == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(zphDbOpen("n.hzf", &db_), 0);
    for (auto [id, subject] : {std::pair{first, "one"}, std::pair{second, "two"}}) {
        ZNOTEHANDLE n = 0;
        ASSERT_EQ(zphNoteOpen(db_, id, 0, &n), 0);
        EXPECT_EQ(text(n, "Subject"), subject);
        zphNoteClose(n);
    }
}

TEST_F(Notes, SpecialNotesTextListsAndSignatures) {
    ZNOTEHANDLE icon = 0;
    EXPECT_EQ(zphNoteOpen(db_, ZNOTE_OPEN_SPECIAL_ICON, 0, &icon), ZERR_NOTE_NOT_FOUND);  // none at creation
    ASSERT_EQ(zphNoteCreate(db_, &icon), 0);
    // The special icon ID finds the note by this class: opening it fails before such a note is
    // stored and succeeds afterwards.
    uint16_t cls = ZNOTE_CLASS_ICON | ZNOTE_CLASS_DEFAULT;
    zphNoteSetHeader(icon, ZNOTE_FIELD_CLASS, &cls);
    ASSERT_EQ(zphItemSetText(icon, "$TITLE", "Icon", 0xFFFF), 0);
    ASSERT_EQ(zphNoteUpdate(icon, 0), 0);
    zphNoteClose(icon);
    ASSERT_EQ(zphNoteOpen(db_, ZNOTE_OPEN_SPECIAL_ICON, 0, &icon), 0);
    EXPECT_EQ(text(icon, "$TITLE"), "Icon");

    // A text list built entry by entry, read back through the item calls.
    ZMEMHANDLE list = 0;
    uint16_t size = 0;
    ASSERT_EQ(zphListAllocate(0, 0, 1, &list, &size), 0);
    // An empty list has a type word and a count word, two bytes each.
    EXPECT_EQ(size, 4);
    uint16_t count = 0;
    // The index passed is the current count, which puts the entry at the end. The list goes in by
    // address because growing it may change the handle.
    for (const char* e : {"alpha", "Grüße", "gamma"})
        ASSERT_EQ(zphListAddEntry(&list, 1, &size, count++, e, static_cast<uint16_t>(std::strlen(e))), 0);
    // Four bytes of head, three length words and the texts: 4 + 6 + 5 + 7 + 5 = 27. "Grüße" has 7
    // bytes in UTF-8, two each for ü and ß.
    EXPECT_EQ(size, 4 + 6 + 5 + 7 + 5);
    // The lock taken here is kept on purpose for the refused append and is given back after it.
    EXPECT_EQ(zphListGetCount(zphMemLock(list), 1), 3);
    // A locked list cannot grow.
    EXPECT_EQ(zphListAddEntry(&list, 1, &size, 0, "x", 1), ZERR_BLOCK_LOCKED);
    zphMemUnlock(list);
    // Index 2 is "gamma", which leaves two entries.
    ASSERT_EQ(zphListRemoveEntry(list, 1, 2, &size), 0);
    ZBLOCKID item{};
    // The block passes to the note with this call, so the test does not free it. The sign flag
    // makes the item part of the signature checked further down.
    ASSERT_EQ(zphItemAppendBlock(icon, ZITEM_SIGN, "Tags", 4, ZBLOCKID{list, 0}, size, &item), 0);
    EXPECT_EQ(zphItemGetTextListCount(icon, "Tags"), 2);
    char entry[32];
    // The result is the length in bytes, 7, and not the 5 characters.
    EXPECT_EQ(zphItemGetTextListEntry(icon, "Tags", 1, entry, sizeof entry), 7);
    EXPECT_STREQ(entry, "Grüße");
    EXPECT_EQ(text(icon, "Tags"), "alpha; Grüße");
    const char* p = nullptr;
    uint16_t len = 0;
    ZBLOCKID value{};
    ASSERT_EQ(zphItemInfo(icon, "Tags", 4, nullptr, nullptr, &value, nullptr), 0);
    ASSERT_EQ(zphListGetEntry(zphBlockLock(value), 1, 0, &p, &len), 0);
    EXPECT_EQ(std::string(p, len), "alpha");
    // Index 2 is just past the last of two entries. The value is locked a second time here, which
    // is why two unlocks follow.
    EXPECT_EQ(zphListGetEntry(zphBlockLock(value), 1, 2, &p, &len), ZERR_BAD_ARGUMENT);
    zphBlockUnlock(value);
    zphBlockUnlock(value);

    // Signing covers the items with the sign flag; a change breaks the signature.
    int isSigned = -1, isSealed = -1;
    char signer[256];
    // A note that has not been signed fails the check in the same way as one whose signature does
    // not match.
    EXPECT_EQ(zphNoteVerifySignature(icon, signer, nullptr), ZERR_SIGNATURE);
    ASSERT_EQ(zphNoteSign(icon), 0);
    ASSERT_EQ(zphNoteIsSignedSealed(icon, &isSigned, &isSealed), 0);
    EXPECT_EQ(isSigned, 1);
    EXPECT_EQ(isSealed, 0);
    ASSERT_EQ(zphNoteVerifySignature(icon, signer, nullptr), 0);
    EXPECT_STREQ(signer, "CN=Stand In/O=Zephrin");
    // $TITLE was set without the sign flag, so a change to it leaves the signature valid.
    ASSERT_EQ(zphItemSetText(icon, "$TITLE", "Unsigned item changed", 0xFFFF), 0);
    EXPECT_EQ(zphNoteVerifySignature(icon, signer, nullptr), 0);
    // The text starts at offset 8, behind the type word, the count and two length words. This
    // turns "alpha" into "Alpha", a single byte of the signed item with the length unchanged.
    static_cast<char*>(zphBlockLock(value))[8] = 'A';
    zphBlockUnlock(value);
    EXPECT_EQ(zphNoteVerifySignature(icon, signer, nullptr), ZERR_SIGNATURE);
    zphNoteClose(icon);
}

TEST_F(Notes, FormulasReadAndAssignTheItemsOfAnOpenNote) {
    ZNOTEHANDLE n = 0;
    storeDocument("Quarterly", &n);
    // The first statement assigns an item and the second gives the result, so one evaluation shows
    // both the writing and the reading of the note.
    const char* source = "FIELD Status := \"Done\"; Subject + \" report\"";
    ZMEMHANDLE compiled = 0;
    uint16_t compiledLen = 0;
    ZSTATUS error = 0;
    uint16_t d1, d2, d3, d4;
    ASSERT_EQ(zphFormulaCompile(nullptr, 0, source, static_cast<uint16_t>(std::strlen(source)), &compiled, &compiledLen,
                                &error, &d1, &d2, &d3, &d4),
              0);
    ZCOMPUTE cx = 0;
    // The compiled formula stays locked as long as the computation uses it, so the computation is
    // stopped first and the block unlocked and freed after that.
    ASSERT_EQ(zphComputeStart(zphMemLock(compiled), 0, &cx), 0);
    ZMEMHANDLE result = 0;
    uint16_t resultLen = 0;
    int isTrue = 0, deleteNote = 0, modified = 0;
    ASSERT_EQ(zphComputeEvaluate(cx, n, &result, &resultLen, &isTrue, &deleteNote, &modified), 0);
    ASSERT_GT(resultLen, 2);
    auto* r = static_cast<const char*>(zphMemLock(result));
    // The result begins with a two-byte type word, and the text behind it is taken by its length,
    // not up to a terminator.
    EXPECT_EQ(std::string(r + 2, resultLen - 2), "Quarterly report");
    zphMemUnlock(result);
    zphMemFree(result);
    // Reports that the formula changed the note. The change is in the open note at once, though no
    // update has stored it.
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(text(n, "Status"), "Done");
    // The computation can be used again, here with a handle of no note, which is refused.
    EXPECT_EQ(zphComputeEvaluate(cx, 0x12345678, &result, &resultLen, &isTrue, &deleteNote, &modified),
              ZERR_BAD_HANDLE);
    zphComputeStop(cx);
    zphMemUnlock(compiled);
    zphMemFree(compiled);
    zphNoteClose(n);
}

TEST_F(Notes, ModifiedNotesAndNoteCopiesBetweenDatabases) {
    // Starts at 1 so that the 0 expected after the call has to be written by it. With nothing
    // modified there is no table to destroy.
    ZIDTABLE table = 1;
    ZTIME until{};
    EXPECT_EQ(zphDbGetModifiedNotes(db_, 0x7FFF, nullptr, &table, &until), ZERR_NO_MODIFIED_NOTES);
    EXPECT_EQ(table, 0u);
    // The end time is set even when nothing was found, so a caller can use it as the start of the
    // next query.
    EXPECT_EQ(zphTimeIsSet(&until), 1);
    uint32_t a = storeDocument("a");
    ZNOTEHANDLE view = 0;
    ASSERT_EQ(zphNoteCreate(db_, &view), 0);
    uint16_t cls = ZNOTE_CLASS_VIEW | ZNOTE_CLASS_PRIVATE;
    zphNoteSetHeader(view, ZNOTE_FIELD_CLASS, &cls);
    ASSERT_EQ(zphItemAppend(view, 0, "$TITLE", 6, ZTYPE_TEXT, "Mine", 4), 0);
    ASSERT_EQ(zphNoteUpdate(view, 0), 0);
    uint32_t v = 0;
    zphNoteGetHeader(view, ZNOTE_FIELD_ID, &v);
    ZOID viewOid{};
    zphNoteGetHeader(view, ZNOTE_FIELD_OID, &viewOid);
    zphNoteClose(view);

    // Asks for the private class alone: the view carries that bit and the document stored before
    // it does not, which leaves one entry.
    ASSERT_EQ(zphDbGetModifiedNotes(db_, ZNOTE_CLASS_PRIVATE, nullptr, &table, &until), 0);
    EXPECT_EQ(zphIDEntries(table), 1u);
    EXPECT_EQ(zphIDIsPresent(table, v), 1);
    // The table belongs to the caller, who has to destroy it.
    zphIDDestroy(table);
    // A copy, because the next call reads the start time and writes the end time in the same call.
    ZTIME later = until;
    EXPECT_EQ(zphDbGetModifiedNotes(db_, 0x7FFF, &later, &table, &until), ZERR_NO_MODIFIED_NOTES);

    ASSERT_EQ(zphDbCreate("other.hzf", 0, 0, 0, 0, 0), 0);
    ZDBHANDLE other = 0;
    ASSERT_EQ(zphDbOpen("other.hzf", &other), 0);
    // The note is matched by its UNID in the target, so the second copy finds the first and takes
    // its place. It may have another ID there, which is why it is looked up by UNID below.
    ASSERT_EQ(zphDbCopyNote(db_, other, v, nullptr, nullptr), 0);
    ASSERT_EQ(zphDbCopyNote(db_, other, v, nullptr, nullptr), 0);  // replaces, no second note
    uint32_t found = 0;
    ZOID copied{};
    ASSERT_EQ(zphNoteLookupUNID(other, &viewOid.unid, &found, &copied, nullptr, nullptr), 0);
    // Copying is no edit: the sequence stays that of the source.
    EXPECT_EQ(copied.sequence, viewOid.sequence);
    ASSERT_EQ(zphDbGetModifiedNotes(other, 0x7FFF, nullptr, &table, &until), 0);
    EXPECT_EQ(zphIDEntries(table), 1u);
    zphIDDestroy(table);
    ZNOTEHANDLE n = 0;
    ASSERT_EQ(zphNoteOpen(other, found, 0, &n), 0);
    EXPECT_EQ(text(n, "$TITLE"), "Mine");
    zphNoteClose(n);
    ASSERT_EQ(zphNoteDelete(db_, a, 0), 0);
    // A stub and an ID that does not exist are both skipped and reported as such, so a caller
    // copying many notes can go on.
    EXPECT_EQ(zphDbCopyNote(db_, other, a, nullptr, nullptr), ZERR_NOTE_SKIPPED);
    EXPECT_EQ(zphDbCopyNote(db_, other, 400, nullptr, nullptr), ZERR_NOTE_SKIPPED);
    zphDbClose(other);
}

namespace {

// Reads in binary mode, so the comparison covers the exact bytes of the file.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool present(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Opening notes writes nothing while the database is open; their access times are
// stored in one write when it closes.
TEST_F(Notes, ReadingNotesWritesNothingUntilTheDatabaseCloses) {
    uint32_t id = storeDocument("one");
    ASSERT_EQ(zphDbClose(db_), 0);
    std::string path = home_.path() + "/n.hzf";
    ASSERT_EQ(zphDbOpen("n.hzf", &db_), 0);
    struct stat before {};
    // Taken after the open, so whatever opening the file writes is already counted and just the
    // reading of notes is measured.
    ASSERT_EQ(::stat((path + "-wal").c_str(), &before), 0);
    ZTIME last{};
    for (int i = 0; i < 20; ++i) {
        ZNOTEHANDLE n = 0;
        ASSERT_EQ(zphNoteOpen(db_, id, 0, &n), 0);
        // Overwritten in each round, so it ends as the access time of the twentieth opening, the
        // one the close has to store.
        ASSERT_EQ(zphNoteGetHeader(n, ZNOTE_FIELD_ACCESSED, &last), 0);
        zphNoteClose(n);
    }
    struct stat after {};
    ASSERT_EQ(::stat((path + "-wal").c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(zphDbClose(db_), 0);
    sqlite3* conn = nullptr;
    // Read past the library and read-only, after the close, so the value comes from the file and
    // the check itself changes nothing.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(conn, "SELECT accessed FROM note WHERE note_id = ?1", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_int64(st, 1, id);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The size is checked before the bytes are compared, so that the comparison stays within the
    // column's value.
    ASSERT_EQ(sqlite3_column_bytes(st, 0), static_cast<int>(sizeof last));
    EXPECT_EQ(std::memcmp(sqlite3_column_blob(st, 0), &last, sizeof last), 0);
    // The statement goes before the connection, because sqlite3_close refuses while one is still
    // open.
    sqlite3_finalize(st);
    sqlite3_close(conn);
}

// A database file or folder marked read-only (for root too) is read without a write:
// the file stays as it was and no -wal or -shm file is made beside it.
TEST_F(Notes, AReadOnlyFileOrFolderIsReadAndLeftAsItWas) {
    uint32_t id = storeDocument("one");
    uint32_t folder = 0;
    // Creates a folder, so that opening a stored collection is tried as well as the design
    // collection.
    ASSERT_EQ(zphViewCreate(db_, db_, 0, 0, "Box", 3, 0, 0, &folder), 0);
    ASSERT_EQ(zphDbClose(db_), 0);
    std::string path = home_.path() + "/n.hzf";
    // The close removed the log, so one found later must have been made by the read-only open.
    ASSERT_FALSE(present(path + "-wal"));
    struct Case {
        const char* what;
        mode_t file, folder;
    };
    // The first case protects the file in a writable folder. The second leaves the file writable
    // in a folder where nothing new can be created.
    for (const Case& c : {Case{"read-only file", 0400, 0700}, Case{"read-only folder", 0600, 0500}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(path.c_str(), c.file), 0);
        ASSERT_EQ(::chmod(home_.path().c_str(), c.folder), 0);
        // Taken after the modes are set and before the open, to compare the whole file once it is
        // closed.
        std::string bytes = fileBytes(path);
        ZDBHANDLE db = 0;
        ASSERT_EQ(zphDbOpen("n.hzf", &db), 0);
        ZNOTEHANDLE n = 0;
        ASSERT_EQ(zphNoteOpen(db, id, 0, &n), 0);
        EXPECT_EQ(text(n, "Subject"), "one");
        // Root passes the system's permission checks, so for root the refusal has to come from the
        // library looking at the mode.
        EXPECT_EQ(zphNoteUpdate(n, 0), ZERR_ACCESS_DENIED);  // nothing is stored, and the cause is named
        zphNoteClose(n);
        for (uint32_t view : {uint32_t(ZCOLL_DESIGN), folder}) {  // collections are read too
            ZCOLLHANDLE c = 0;
            ASSERT_EQ(zphCollOpen(db, db, view, 0, 0, &c), 0);
            zphCollClose(c);
        }
        // Looked for while the database is open and again after the close, since the close is when
        // access times would otherwise be written.
        EXPECT_FALSE(present(path + "-wal"));
        EXPECT_FALSE(present(path + "-shm"));
        ASSERT_EQ(zphDbClose(db), 0);
        EXPECT_FALSE(present(path + "-wal"));
        EXPECT_FALSE(present(path + "-shm"));
        EXPECT_EQ(fileBytes(path), bytes);
        ::chmod(home_.path().c_str(), 0700);
        ::chmod(path.c_str(), 0600);
    }
}

// A stored list whose count or lengths claim more than its value reads as no entries, and
// the check a reader of raw values makes refuses it; one that fits reads whole.
TEST_F(Notes, ListReadersStayWithinTheValue) {
    // The two bytes of a number in the machine's own order, as the list stores its words.
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    // A list is a count, one length word for each entry and then the texts without separators: 2,
    // 2, 3, "abxyz" is "ab" and "xyz". In the wrapping case 0xFFFF + 2 is 65537, which in 16 bits
    // becomes 1 and would seem to fit the two bytes there, so the sum has to be made in a wider
    // type.
    struct Case {
        const char* what;
        std::string list;  // after the type word
        bool fits;
    } cases[] = {
        {"fits", u16(2) + u16(2) + u16(3) + "abxyz", true},
        {"empty", u16(0), true},
        {"no count", "", false},
        {"count past the value", u16(0x7FFF) + u16(2) + "ab", false},
        {"length past the value", u16(1) + u16(3) + "ab", false},
        {"lengths that wrap", u16(2) + u16(0xFFFF) + u16(2) + "ab", false},
    };
    ZNOTEHANDLE note = 0;
    ASSERT_EQ(zphNoteCreate(db_, &note), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(zphItemAppend(note, 0, "L", 1, ZTYPE_TEXT_LIST, c.list.data(), static_cast<uint32_t>(c.list.size())),
                  0);
        std::string typed = u16(ZTYPE_TEXT_LIST) + c.list;
        // The same list is checked with its type word and without it; the second argument says
        // which, and the verdict must not depend on it.
        EXPECT_EQ(zphListCheck(typed.data(), 1, static_cast<uint32_t>(typed.size())), c.fits ? 0 : ZERR_DB_CORRUPT);
        EXPECT_EQ(zphListCheck(c.list.data(), 0, static_cast<uint32_t>(c.list.size())), c.fits ? 0 : ZERR_DB_CORRUPT);
        char entry[16] = "x";
        // The low byte of the count, which is enough for the small counts of the lists that fit.
        // One that does not fit must read as empty.
        uint16_t count = c.fits && c.list.size() >= 2 ? static_cast<uint16_t>(c.list[0]) : 0;
        EXPECT_EQ(zphItemGetTextListCount(note, "L"), count);
        // Index 1 is the second entry, "xyz" with 3 bytes, so it exists in the first case alone.
        EXPECT_EQ(zphItemGetTextListEntry(note, "L", 1, entry, sizeof entry), count == 2 ? 3 : 0);
        EXPECT_EQ(text(note, "L"), count == 2 ? "ab; xyz" : "");
        ZBLOCKID item{};
        ASSERT_EQ(zphItemInfo(note, "L", 1, &item, nullptr, nullptr, nullptr), 0);
        // Removed so that the next case's list is the one found under the name.
        ASSERT_EQ(zphItemDelete(note, item), 0);
    }
    EXPECT_EQ(zphListCheck(nullptr, 0, 4), ZERR_BAD_ARGUMENT);
    zphNoteClose(note);
}

// Entries appended to a stored list wait beside it: the count and each entry read by index
// see them where they wait, a whole-list read writes them in, and the same entries read
// the same afterwards; past the last entry and after a cut list nothing is read.
TEST_F(Notes, EntriesAppendedToAnItemReadTheSameBeforeAndAfterTheyAreWrittenIn) {
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    // The list as it is stored: count 2, lengths 2 and 3, then "ab" and "xyz".
    const std::string stored = u16(2) + u16(2) + u16(3) + "abxyz";
    ZNOTEHANDLE note = 0;
    ASSERT_EQ(zphNoteCreate(db_, &note), 0);
    ASSERT_EQ(zphItemAppend(note, 0, "L", 1, ZTYPE_TEXT_LIST, stored.data(), static_cast<uint32_t>(stored.size())), 0);
    ZBLOCKID item{};
    ASSERT_EQ(zphItemInfo(note, "L", 1, &item, nullptr, nullptr, nullptr), 0);
    // The empty entry in the middle checks that an entry of length 0 is counted and keeps its
    // place.
    for (const char* e : {"c", "", "dd"})
        ASSERT_EQ(zphItemAppendListEntry(note, item, e, static_cast<uint16_t>(std::strlen(e)), nullptr, nullptr), 0);
    const std::vector<std::string> expected = {"ab", "xyz", "c", "", "dd"};
    // Reads the entries one by one by index. Nothing here asks for the whole list, so the first
    // call sees the new entries while they still wait beside it, and the second sees them written
    // in.
    auto entries = [&] {
        std::vector<std::string> got;
        for (uint16_t i = 0, n = zphItemGetTextListCount(note, "L"); i < n; ++i) {
            // Filled with "?" so that an empty entry passes only if the call writes the terminator
            // itself.
            char buf[8] = "?";
            const uint16_t len = zphItemGetTextListEntry(note, "L", i, buf, sizeof buf);
            EXPECT_EQ(len, std::strlen(buf));
            got.emplace_back(buf);
        }
        char past[8] = "?";
        // The index after the last entry gives length 0 and an emptied buffer, not what stood
        // there before.
        EXPECT_EQ(zphItemGetTextListEntry(note, "L", static_cast<uint16_t>(got.size()), past, sizeof past), 0);
        EXPECT_STREQ(past, "");
        return got;
    };
    EXPECT_EQ(entries(), expected);
    // Reads the whole list, which is what moves the waiting entries into the value between the two
    // calls of entries. The empty one shows as nothing between two separators.
    EXPECT_EQ(text(note, "L"), "ab; xyz; c; ; dd");
    EXPECT_EQ(entries(), expected);
    // A length cut off after the appends: the whole list reads as none.
    ZBLOCKID value{};
    // The value is asked for again, because the appended entries have changed its size since it
    // was first stored.
    ASSERT_EQ(zphItemInfo(note, "L", 1, &item, nullptr, &value, nullptr), 0);
    auto* bytes = static_cast<unsigned char*>(zphBlockLock(value));
    ASSERT_NE(bytes, nullptr);
    // Offset 4 is behind the type word and the count. The length goes from 2 to 127, while the
    // whole value has 2 + 2 + 5 * 2 + 8 = 22 bytes.
    bytes[4] = 0x7F;  // the first length, now past the value
    ASSERT_EQ(zphBlockUnlock(value), 0);
    // A single bad length voids the list: no entries are reported, not even those whose own
    // lengths are still right.
    EXPECT_EQ(zphItemGetTextListCount(note, "L"), 0);
    EXPECT_TRUE(entries().empty());
    zphNoteClose(note);
}

// Items found by name and walked by name after appends, deletes and replacements in any
// order, against a plain list of the same changes: the first of a name and each next one
// are those of the list. Seeds from ZPH_ITEM_SEEDS (default 3).
TEST_F(Notes, ItemsByNameFollowEveryChangeOfTheList) {
    const char* env = std::getenv("ZPH_ITEM_SEEDS");
    const unsigned seeds = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 3;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        unsigned state = seed;
        // A small generator of its own, so a seed gives the same steps everywhere and a failure
        // can be repeated. The upper bits are used since the low ones of such a generator repeat
        // after few steps.
        auto next = [&](unsigned n) {
            state = state * 1103515245u + 12345u;
            return (state >> 16) % n;
        };
        ZNOTEHANDLE n = 0;
        ASSERT_EQ(zphNoteCreate(db_, &n), 0);
        std::vector<std::pair<std::string, std::string>> model;  // name, value in note order
        for (int step = 0; step < 400; ++step) {
            // Twelve names for 400 steps make repeated names common. The value carries the step
            // number, so two items of one name can be told apart and a wrong order shows.
            std::string name = "N" + std::to_string(next(12)), value = "v" + std::to_string(step);
            // Of four outcomes two append, one deletes and one replaces, so the note tends to grow
            // while still losing items.
            unsigned op = next(4);
            if (op <= 1) {
                ASSERT_EQ(zphItemAppend(n, 0, name.c_str(), 0xFFFF, ZTYPE_TEXT, value.data(),
                                        static_cast<uint32_t>(value.size())),
                          0);
                model.emplace_back(name, value);
            } else if (op == 2) {
                ZBLOCKID item{};
                bool had = zphItemInfo(n, name.c_str(), 0xFFFF, &item, nullptr, nullptr, nullptr) == 0;
                // The first of the name in the model is the one the note must find, and both lose
                // that one, so later items of the name move up.
                auto at = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == name; });
                ASSERT_EQ(had, at != model.end());
                if (had) {
                    ASSERT_EQ(zphItemDelete(n, item), 0);
                    model.erase(at);
                }
            } else {
                // Setting a text removes the items of that name, however many there are, and puts
                // one at the end of the note. The model is rebuilt in the same way.
                ASSERT_EQ(zphItemSetText(n, name.c_str(), value.c_str(), static_cast<uint16_t>(value.size())), 0);
                std::vector<std::pair<std::string, std::string>> kept;
                for (const auto& e : model)
                    if (e.first != name) kept.push_back(e);
                kept.emplace_back(name, value);
                model = kept;
            }
            // The twelve names are walked after each step, not just the one that changed, since a
            // deletion may disturb how other names are found.
            for (unsigned k = 0; k < 12; ++k) {
                std::string wanted = "N" + std::to_string(k), seen;
                ZBLOCKID item{}, v{};
                uint32_t length = 0;
                for (ZSTATUS s = zphItemInfo(n, wanted.c_str(), 0xFFFF, &item, nullptr, &v, &length); s == 0;
                     s = zphItemInfoNext(n, item, wanted.c_str(), 0xFFFF, &item, nullptr, &v, &length)) {
                    const char* p = static_cast<const char*>(zphBlockLock(v));
                    // Skips the type word and takes the text by its length.
                    seen += std::string(p + 2, length - 2) + ",";
                    zphBlockUnlock(v);
                }
                std::string expected;
                for (const auto& e : model)
                    if (e.first == wanted) expected += e.second + ",";
                // Stops at the first difference; together with the traced seed, the name and step
                // identify the change that caused it.
                ASSERT_EQ(seen, expected) << wanted << " at step " << step;
            }
        }
        zphNoteClose(n);
    }
}
