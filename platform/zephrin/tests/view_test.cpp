// Views and folders in the store: the folder a view create makes, its cascade of
// parents, names that clash, rename and delete, folder contents and unread marks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/viewbuild.h"
#include "testsupport/zephrinhome.h"

using namespace viewbuild;

namespace {

// Fixture with a new, empty database, open in db_ for the whole test. Its helpers create folders
// and list what the database holds, so the tests can compare titles after each change.
class Folders : public ::testing::Test {
protected:
    // The order matters: the interface must run before a database is created, and the file must
    // exist before it is opened.
    void SetUp() override {
        ASSERT_EQ(zphInitDir(home_.path().c_str()), 0);
        ASSERT_EQ(zphDbCreate("f.hzf", 0, 0, 0, 0, 0), 0);
        ASSERT_EQ(zphDbOpen("f.hzf", &db_), 0);
    }
    void TearDown() override {
        zphTestReset();
        while (zphIsStarted()) zphTerm();
    }
    // Passes the name by length, so an empty one arrives as length 0. Sharing 0 makes a shared
    // folder and 1 a private one; the new note's ID goes to id.
    ZSTATUS create(const std::string& name, uint16_t sharing, uint32_t* id) {
        return zphViewCreate(db_, db_, 0, 0, name.data(), static_cast<uint16_t>(name.size()), sharing, 0, id);
    }
    // The first entries of $TITLE of every live view or folder, in note-ID order.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        ZIDTABLE t = 0;
        ZTIME until{};
        // No start time is given, so the table holds every live view note. On failure the list
        // stays empty, which a comparison in the test then shows.
        if (zphDbGetModifiedNotes(db_, ZNOTE_CLASS_VIEW, nullptr, &t, &until) != 0) return out;
        uint32_t id = 0;
        // A 1 starts the scan, a 0 goes on from the last id, and a result of 0 ends it.
        for (int more = zphIDScan(t, 1, &id); more; more = zphIDScan(t, 0, &id)) {
            ZNOTEHANDLE n = 0;
            if (zphNoteOpen(db_, id, 0, &n) == 0) {
                char buf[256];
                // Entry 0 is the title with its aliases in one string, such as "Top\One|first".
                zphItemGetTextListEntry(n, "$TITLE", 0, buf, sizeof buf);
                out.push_back(buf);
                zphNoteClose(n);
            }
        }
        // The table belongs to the caller and must be destroyed here.
        zphIDDestroy(t);
        return out;
    }
    testsupport::ZephrinHome home_;
    ZDBHANDLE db_ = 0;
};

// Copy of one item that stays valid after its note is closed. A type of 0 means the item was not
// found.
struct Found {
    uint16_t type = 0;
    std::string value;  // after the type word
    bool summary = false;
};

// Looks up an item by name and copies its flags and value. An absent item gives the default Found,
// so a test can check for type 0.
Found item(ZNOTEHANDLE n, const char* name) {
    Found f;
    ZBLOCKID it{}, v{};
    uint32_t len = 0;
    if (zphItemInfo(n, name, 0xFFFF, &it, &f.type, &v, &len) != 0) return f;
    uint16_t flags = 0;
    zphItemQuery(n, it, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr);
    f.summary = (flags & ZITEM_SUMMARY) != 0;
    auto* p = static_cast<const char*>(zphBlockLock(v));
    // The value starts with a two-byte type, which is skipped and taken off the length. Copying by
    // length keeps zero bytes inside, and it must happen before the block is unlocked.
    f.value.assign(p + 2, len - 2);
    zphBlockUnlock(v);
    return f;
}

}  // namespace

TEST_F(Folders, ANewFolderHoldsTheItemsOfAnEmptyDesign) {
    uint32_t shared = 0, own = 0;
    ASSERT_EQ(create("Inbox|in", 0, &shared), 0);
    ASSERT_EQ(create("Mine", 1, &own), 0);
    ZNOTEHANDLE n = 0;
    ASSERT_EQ(zphNoteOpen(db_, shared, 0, &n), 0);
    uint16_t cls = 0;
    zphNoteGetHeader(n, ZNOTE_FIELD_CLASS, &cls);
    EXPECT_EQ(cls, ZNOTE_CLASS_VIEW);
    // The name is stored as given, alias included, in a single list entry.
    EXPECT_EQ(item(n, "$TITLE").value, textList({"Inbox|in"}).data);
    EXPECT_EQ(item(n, "$Name").value, textList({"Inbox|in"}).data);
    // A shared folder has no V in its flags, while the private one below has.
    EXPECT_EQ(item(n, "$Flags").value, "F3");
    Found format = item(n, "$ViewFormat");
    EXPECT_EQ(format.type, 0x0005);
    EXPECT_TRUE(format.summary);
    // Header with no columns, then the second and third table formats at their lengths.
    ASSERT_EQ(format.value.size(), 10u + 34 + 66);
    EXPECT_EQ(format.value[0], 1);
    EXPECT_EQ(get16(reinterpret_cast<const unsigned char*>(format.value.data()) + 2), 0);
    EXPECT_EQ(get16(reinterpret_cast<const unsigned char*>(format.value.data()) + 6), 0x0008);
    // The second table begins right after the 10-byte header with its own length, 34, so the third
    // begins at 10 + 34 = 44.
    EXPECT_EQ(format.value[10], 34);
    EXPECT_EQ(get16(reinterpret_cast<const unsigned char*>(format.value.data()) + 10 + 22), 0x2BAD);
    EXPECT_EQ(format.value[44], 66);
    Found collation = item(n, "$Collation");
    EXPECT_EQ(collation.type, 0x0002);
    // The length is given because the zero bytes would otherwise end the string after one byte.
    EXPECT_EQ(collation.value, std::string("\x06\0\0\0\0\x44", 6));
    // Type 0 is what item() returns for a name it cannot find: a folder is not given a selection
    // formula.
    EXPECT_EQ(item(n, "$Formula").type, 0);
    zphNoteClose(n);

    ASSERT_EQ(zphNoteOpen(db_, own, 0, &n), 0);
    zphNoteGetHeader(n, ZNOTE_FIELD_CLASS, &cls);
    // A private folder differs in its class too, by an extra bit.
    EXPECT_EQ(cls, ZNOTE_CLASS_VIEW | ZNOTE_CLASS_PRIVATE);
    EXPECT_EQ(item(n, "$Flags").value, "FV3");
    zphNoteClose(n);
}

TEST_F(Folders, CascadeParentsAreMadeOnceAndNamesClashRegardlessOfCase) {
    uint32_t a = 0, id = 0;
    ASSERT_EQ(create("A", 0, &a), 0);
    // A exists already, so this adds A\B and then A\B\C. Parents are made first, which gives them
    // the lower note IDs that titles() follows.
    ASSERT_EQ(create("A\\B\\C", 0, &id), 0);
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "A\\B", "A\\B\\C"}));

    // An alias does not avoid the clash: the part before the bar is compared by itself.
    EXPECT_EQ(create("a\\b|alias", 0, &id), ZERR_VIEW_EXISTS);
    // Blanks around the name do not count.
    EXPECT_EQ(create(" a\\B\\c ", 0, &id), ZERR_VIEW_EXISTS);
    ASSERT_EQ(create("A", 1, &id), 0);  // another sharing option is another name
    EXPECT_EQ(create("", 0, &id), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(create("X", 2, &id), ZERR_BAD_ARGUMENT);
    // A, A\B, A\B\C and the private A; none of the refused calls added anything.
    EXPECT_EQ(titles().size(), 4u);

    // A clash leaves no parents behind.
    ASSERT_EQ(create("Q\\R", 0, &id), 0);
    EXPECT_EQ(create("q\\r", 0, &id), ZERR_VIEW_EXISTS);
    // Q and Q\R make six.
    EXPECT_EQ(titles().size(), 6u);
}

TEST_F(Folders, RenameAndDeleteWorkOnFoldersOnly) {
    uint32_t one = 0, two = 0;
    ASSERT_EQ(create("One", 0, &one), 0);
    ASSERT_EQ(create("Two", 0, &two), 0);
    uint32_t view = makeView(db_, "Plain", {});

    // Renaming checks for a clash as creating does, again ignoring case.
    EXPECT_EQ(zphFolderRename(db_, 0, one, "TWO", 0xFFFF), ZERR_VIEW_EXISTS);
    // A length of 0xFFFF means the name ends at its terminator. The missing parent Top is made
    // along the way.
    ASSERT_EQ(zphFolderRename(db_, 0, one, "Top\\One|first", 0xFFFF), 0);
    EXPECT_EQ(zphFolderRename(db_, 0, view, "Other", 0xFFFF), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphFolderRename(db_, 0, 4000, "Other", 0xFFFF), ZERR_NOTE_NOT_FOUND);
    ZNOTEHANDLE n = 0;
    ASSERT_EQ(zphNoteOpen(db_, one, 0, &n), 0);
    EXPECT_EQ(item(n, "$TITLE").value, textList({"Top\\One|first"}).data);
    EXPECT_EQ(item(n, "$Name").value, textList({"Top\\One|first"}).data);
    zphNoteClose(n);
    // The renamed folder keeps its note ID and so its place, while the new parent comes last.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Top\\One|first", "Two", "Plain", "Top"}));

    EXPECT_EQ(zphFolderDelete(db_, 0, view, 0), ZERR_BAD_ARGUMENT);
    ASSERT_EQ(zphFolderDelete(db_, 0, two, 0), 0);
    uint16_t cls = 0;
    // A deleted note is still told apart from an ID that was never used.
    EXPECT_EQ(zphNoteGetInfo(db_, two, nullptr, nullptr, &cls), ZERR_NOTE_DELETED);
    EXPECT_EQ(zphFolderDelete(db_, 0, two, 0), ZERR_NOTE_NOT_FOUND);
    uint32_t again = 0;
    EXPECT_EQ(create("Two", 0, &again), 0);  // the name is free again
}

// Names are found through an index kept with the open file: every way a title changes
// or goes must show in the next lookup, and a reopened file is read afresh.
TEST_F(Folders, NameLookupsFollowEveryWriteOfATitle) {
    uint32_t id = 0, other = 0, found = 0;
    ASSERT_EQ(create("Old", 0, &id), 0);
    ASSERT_EQ(zphDbFindDesignNote(db_, "old", ZNOTE_CLASS_VIEW, &found), 0);
    EXPECT_EQ(found, id);

    ZNOTEHANDLE n = 0;
    ASSERT_EQ(zphNoteOpen(db_, id, 0, &n), 0);
    Value title = textList({"New|Alias"});
    // Writes the title through the note itself, not through zphFolderRename, so the name index has
    // to notice plain note updates.
    replaceItem(n, "$TITLE", &title);
    ASSERT_EQ(zphNoteUpdate(n, 0), 0);
    zphNoteClose(n);
    EXPECT_EQ(zphDbFindDesignNote(db_, "Old", ZNOTE_CLASS_VIEW, &found), ZERR_NOT_FOUND);
    // An alias is found like a title, without regard to case.
    ASSERT_EQ(zphDbFindDesignNote(db_, "ALIAS", ZNOTE_CLASS_VIEW, &found), 0);
    EXPECT_EQ(found, id);
    EXPECT_EQ(create("new", 0, &other), ZERR_VIEW_EXISTS);
    ASSERT_EQ(create("Old", 0, &other), 0);

    // Deleting the note, not the folder, must also drop its title and alias from the index.
    ASSERT_EQ(zphNoteDelete(db_, id, 0), 0);
    EXPECT_EQ(zphDbFindDesignNote(db_, "Alias", ZNOTE_CLASS_VIEW, &found), ZERR_NOT_FOUND);
    ASSERT_EQ(create("New", 0, &id), 0);

    // A reopened file has no index from before, so the names below must be found from the stored
    // notes.
    ASSERT_EQ(zphDbClose(db_), 0);
    ASSERT_EQ(zphDbOpen("f.hzf", &db_), 0);
    EXPECT_EQ(create("NEW", 0, &other), ZERR_VIEW_EXISTS);
    EXPECT_EQ(create("old", 0, &other), ZERR_VIEW_EXISTS);
    ASSERT_EQ(zphDbFindDesignNote(db_, "new", ZNOTE_CLASS_VIEW, &found), 0);
    EXPECT_EQ(found, id);
}

TEST_F(Folders, ContentsTakeDocumentsOnlyAndUnreadMarksAreKeptPerUser) {
    uint32_t folder = 0;
    ASSERT_EQ(create("Box", 0, &folder), 0);
    uint32_t d1 = addDoc(db_, {{"Subject", text("one")}});
    uint32_t d2 = addDoc(db_, {{"Subject", text("two")}});
    ZIDTABLE ids = 0;
    ASSERT_EQ(zphIDCreate(4, &ids), 0);
    zphIDInsert(ids, d1, nullptr);
    zphIDInsert(ids, folder, nullptr);
    // One unsuitable ID refuses the whole table, so d1 is not added either.
    EXPECT_EQ(zphFolderAddDocuments(db_, folder, ids), ZERR_BAD_ARGUMENT);  // a design note: nothing added
    zphIDDelete(ids, folder, nullptr);
    zphIDInsert(ids, d2, nullptr);
    ASSERT_EQ(zphFolderAddDocuments(db_, folder, ids), 0);
    // The target must be a folder; a document is refused.
    EXPECT_EQ(zphFolderAddDocuments(db_, d1, ids), ZERR_BAD_ARGUMENT);

    ZCOLLHANDLE coll = 0;
    ASSERT_EQ(zphCollOpen(db_, db_, folder, 0, 0, &coll), 0);
    // Reads the open collection again at each call, so the checks show changes made since
    // zphCollOpen.
    auto ids_of = [&] {
        std::vector<uint32_t> out;
        for (const Row& r : readAll(coll, ZREAD_NOTEID)) out.push_back(r.id);
        return out;
    };
    EXPECT_EQ(ids_of(), (std::vector<uint32_t>{d1, d2}));
    ZIDTABLE one = 0;
    ASSERT_EQ(zphIDCreate(4, &one), 0);
    zphIDInsert(one, d1, nullptr);
    ASSERT_EQ(zphFolderRemoveDocuments(db_, folder, one), 0);
    EXPECT_EQ(ids_of(), (std::vector<uint32_t>{d2}));
    // Deleting the document itself also takes it out of the folder.
    ASSERT_EQ(zphNoteDelete(db_, d2, 0), 0);
    EXPECT_TRUE(ids_of().empty());
    zphCollClose(coll);
    zphIDDestroy(ids);
    zphIDDestroy(one);

    ZIDTABLE unread = 0;
    // With 0 as the third argument a missing table is an error; with 1 an empty one is made.
    EXPECT_EQ(zphDbGetUnreadTable(db_, nullptr, 0, &unread), ZERR_NOT_FOUND);
    ASSERT_EQ(zphDbGetUnreadTable(db_, nullptr, 1, &unread), 0);
    EXPECT_EQ(zphIDEntries(unread), 0u);
    zphDbFreeUnreadTable(unread);
    uint32_t d3 = addDoc(db_, {{"Subject", text("three")}});
    // A null name stands for the current user, whose marks are separate from those of the user
    // named below.
    ASSERT_EQ(zphUnreadMark(db_, nullptr, d1, 1), 0);
    ASSERT_EQ(zphUnreadMark(db_, nullptr, d3, 1), 0);
    ASSERT_EQ(zphUnreadMark(db_, "Other Person/Zephrin", d3, 1), 0);
    // The 0 marks d3 as read for the current user and leaves the other user's mark alone.
    ASSERT_EQ(zphUnreadMark(db_, nullptr, d3, 0), 0);
    EXPECT_EQ(zphUnreadMark(db_, nullptr, folder, 1), ZERR_NOTE_NOT_FOUND);
    ASSERT_EQ(zphDbGetUnreadTable(db_, nullptr, 0, &unread), 0);
    EXPECT_EQ(zphIDEntries(unread), 1u);
    EXPECT_TRUE(zphIDIsPresent(unread, d1));
    zphDbFreeUnreadTable(unread);
    // The canonical form finds the marks that were set under the abbreviated one.
    ASSERT_EQ(zphDbGetUnreadTable(db_, "CN=Other Person/O=Zephrin", 0, &unread), 0);
    EXPECT_TRUE(zphIDIsPresent(unread, d3));
    zphDbFreeUnreadTable(unread);
}
