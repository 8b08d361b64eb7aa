// Attachments through the object layer: files attached, copied into a note of another
// database and detached byte-equal; stored names that try to leave the target folder;
// item arrays by class and by type; a failed copy that leaves no object behind.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "testsupport/tempdir.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vknoteb.h"

namespace {

// The text goes through a C string, so a name with a zero byte inside would end there.
VkString G(const std::string& s) { return VkString::FromGMBCS(s.c_str()); }

// A null string and an empty one both come out as "", so comparisons through this helper can't
// tell them apart.
std::string str(const VkString& s) {
    return s.IsNull() ? std::string() : std::string(s.GetTextPtr(), s.GetByteCount());
}

// Two databases are built for each test so that a copy can cross from a_ to b_; the tests work on
// notes in them that they open and close themselves.
class NoteAttachments : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"a.hzf", "A", {}, "", ""}, &a_);
        testsupport::buildDatabase(*session_, {"b.hzf", "B", {}, "", ""}, &b_);
    }
    // The databases were built through session_, so they are closed before the base fixture is
    // torn down.
    void TearDown() override {
        a_.Close();
        b_.Close();
        Layer::TearDown();
    }
    // A new open document of the database.
    static VkNoteBody* newNote(VkDatabase& db, VkNote* note) {
        VKSTATUS st = 0;
        // The new body is handed to the caller's handle and also returned as a plain pointer for
        // calls on it. The tests don't delete that pointer.
        auto* body = new VkNoteBody(db.GetDatabaseBody(), ZNOTE_CLASS_DOCUMENT, &st);
        // EXPECT rather than ASSERT, because a fatal assertion returns void and can't be used in a
        // function that returns a value.
        EXPECT_EQ(st, 0u);
        *note = body;
        return body;
    }
    std::string file(const std::string& name, const std::string& bytes) {
        std::string path = files_.file(name);
        testsupport::writeFile(path, bytes);
        return path;
    }
    testsupport::TempDir files_;
    VkDatabase a_, b_;
};

}  // namespace

TEST_F(NoteAttachments, FilesCopiedIntoAnotherDatabaseDetachByteEqual) {
    // With throwing off, failures come back as statuses that the checks below can compare.
    VkThrowModeScope off(false);
    std::string content;
    // 13 is odd, so the pattern runs through all 256 byte values, zero included, before it
    // repeats: i = 19 gives 247, i = 20 gives 260 % 256 = 4. A transfer that stops at a zero byte
    // or alters some values shows up in the comparison.
    for (int i = 0; i < 200000; ++i) content += static_cast<char>(i * 13 % 256);
    ::mkdir(files_.file("sub").c_str(), 0700);
    std::string path = file("sub/report.bin", content);

    VkNote source;
    VkNoteBody* from = newNote(a_, &source);
    VkAttachmentArray none;
    // Finding no attachments is a warning with an empty array, while a lookup by name that fails,
    // as in a later test, is an error.
    EXPECT_EQ(from->GetAttachments(&none), VKWARN_NO_MATCH);
    EXPECT_EQ(none.GetCount(), 0u);
    EXPECT_FALSE(from->HasAttachment(G("report.bin")));
    VkAttachment attached;
    // The null name leaves the stored name to be taken from the path, and "sub/report.bin" is
    // stored as "report.bin".
    ASSERT_EQ(from->CreateAttachment(G(path), false, VkString(), false, &attached), 0u);
    EXPECT_EQ(str(attached.GetAttachmentName()), "report.bin");
    EXPECT_EQ(str(attached.GetFilePath()), path);
    EXPECT_EQ(attached.GetFileSize(), content.size());
    EXPECT_FALSE(attached.IsInDocument());
    // The folder part is dropped from a given name too, so "other/report.bin" collides with the
    // "report.bin" already there.
    EXPECT_EQ(from->CreateAttachment(G(path), false, G("other/report.bin"), false, nullptr), 0xC0000046u);
    // A lookup also strips folders, with backslashes counted as separators.
    EXPECT_TRUE(from->HasAttachment(G("c:\\docs\\report.bin")));
    ASSERT_EQ(source.Save(), 0u);

    VkNote target;
    VkNoteBody* to = newNote(b_, &target);
    // At 22 bytes against the 10 of "report.bin", the new name can't fit into the room of the old
    // one, so the copied item must be laid out again around it.
    VkString longer = G("a much longer name.bin");
    VkAttachment copied;
    ASSERT_EQ(to->CreateAttachment(attached, &longer, &copied), 0u);
    EXPECT_EQ(str(copied.GetAttachmentName()), "a much longer name.bin");
    EXPECT_EQ(copied.GetFileSize(), content.size());
    EXPECT_EQ(to->CreateAttachment(attached, &longer, nullptr), 0xC0000046u);
    ASSERT_EQ(target.Save(), 0u);
    // The ID is read after the save and before the close, because it is what fetches the stored
    // note again below.
    std::uint32_t id = target.GetNoteID();
    ASSERT_EQ(target.Close(), 0u);
    ASSERT_EQ(source.Close(), 0u);

    ASSERT_EQ(b_.GetNote(id, &target), 0u);
    ASSERT_EQ(target.Open(), 0u);
    VkAttachmentArray all;
    ASSERT_EQ(target.GetNoteBody()->GetAttachments(&all), 0u);
    ASSERT_EQ(all.GetCount(), 1u);
    // This handle is kept past the closing of its note for the last check.
    VkAttachment again = all[0];
    std::string out = files_.file("out.bin");
    ASSERT_EQ(again.Detach(G(out)), 0u);
    EXPECT_EQ(testsupport::readFile(out), content);
    EXPECT_EQ(again.Detach(G(out)), static_cast<VKSTATUS>(ZERR_DISK));  // never over a file
    ASSERT_EQ(target.Close(), 0u);
    // Closing the note invalidates attachment handles still held. GetFileSize has no status to
    // return, so it throws even with throwing off.
    EXPECT_EQ(thrownBy([&] { again.GetFileSize(); }), VKERR_NOT_INITIALIZED_OBJECT);
}

TEST_F(NoteAttachments, AStoredNameCannotWriteOutsideTheTargetFolder) {
    VkThrowModeScope off(false);
    VkNote note;
    VkNoteBody* body = newNote(a_, &note);
    std::string path = file("payload", "secret");
    // Names as another program may have stored them: with folders, "..", or nothing left.
    for (const char* stored : {"../escape.txt", "/tmp/abs/inside.txt", "..\\win\\back.txt", ".."})
        ASSERT_EQ(zphItemAttachFile(note.GetNoteHandle(true), "$FILE", 5, path.c_str(), stored, 0), 0) << stored;
    // The items were added through the C interface, behind the body's back; they are synchronised
    // before the body is asked for its attachments.
    ASSERT_EQ(note.SyncItems(), 0u);
    testsupport::TempDir target;
    // The target is a folder inside the temporary one, so a name that climbs one level would land
    // where the test can look for it.
    std::string folder = target.file("in");
    ::mkdir(folder.c_str(), 0700);
    VkAttachmentArray all;
    ASSERT_EQ(body->GetAttachments(&all), 0u);
    ASSERT_EQ(all.GetCount(), 4u);
    std::vector<std::string> written;
    // The fourth name, "..", has no file name left in it and is checked on its own below. The
    // index relies on the array keeping the order of attaching.
    for (std::uint32_t i = 0; i < 3; ++i) {
        VkString where;
        ASSERT_EQ(all[i].DetachToDirectory(G(folder), &where), 0u) << i;
        written.push_back(str(where));
    }
    // What remains is the part after the last separator, slash or backslash: "..\win\back.txt"
    // becomes "back.txt" in the folder. The path handed back must be the one really written.
    EXPECT_EQ(written,
              (std::vector<std::string>{folder + "/escape.txt", folder + "/inside.txt", folder + "/back.txt"}));
    EXPECT_EQ(testsupport::readFile(folder + "/escape.txt"), "secret");
    // Joining "../escape.txt" to the folder unchanged would have written here.
    EXPECT_FALSE(testsupport::exists(target.file("escape.txt")));
    EXPECT_EQ(all[3].DetachToDirectory(G(folder)), VKERR_INVALID_PARAMETER);
    note.Close();
}

TEST_F(NoteAttachments, ArraysByClassAndByTypeAndTheAttachmentHandleCheck) {
    VkThrowModeScope off(false);
    VkNote note;
    VkNoteBody* body = newNote(a_, &note);
    for (const char* name : {"one", "two", "three"})
        ASSERT_EQ(body->CreateAttachment(G(file(name, name)), false, VkString(), false, nullptr), 0u);
    ZNOTEHANDLE h = note.GetNoteHandle(true);
    ASSERT_EQ(body->AppendItem(h, 0, "Subject", 7, ZTYPE_TEXT, "s", 1), 0u);
    ASSERT_EQ(body->AppendItem(h, 0, "Body", 4, ZTYPE_TEXT, "b", 1), 0u);
    ASSERT_EQ(note.SyncItems(), 0u);
    // Three attachments and two text items make five in all, so the last count also shows that the
    // note holds nothing else.
    struct Case {
        VkItemArrayBody* array;
        std::uint32_t count;
    } cases[] = {
        {new VkItemArrayBody(body, VKCLASSID_ATTACHMENTBODY, true), 3},
        {new VkItemArrayBody(body, VKITEMTYPE_TEXT), 2},
        {new VkItemArrayBody(body, VKITEMTYPE_ALL), 5},
    };
    for (const Case& c : cases) {
        VkItemArray array;
        array.Assign(body, c.array);
        EXPECT_EQ(array.GetCount(), c.count);
        // Indexes start at 0, so the count itself is the first one out of range: 3 for the
        // attachments, whose last index is 2.
        EXPECT_EQ(thrownBy([&] { array[c.count]; }), VKERR_SUBSCRIPT_RANGE);
    }
    VkItemArray texts;
    texts.Assign(body, new VkItemArrayBody(body, VKITEMTYPE_TEXT));
    // An item of another type is refused by a throw, since a constructor has no status to return;
    // a null item just gives a null attachment.
    EXPECT_EQ(thrownBy([&] { VkAttachment a(texts[0]); }), 0xC0000047u);
    EXPECT_TRUE(VkAttachment(VkItem()).IsNull());
    VkAttachment first;
    ASSERT_EQ(body->GetAttachment(G("one"), &first), 0u);
    EXPECT_EQ(body->GetAttachment(G("four"), &first), VKERR_NO_MATCH);
    ASSERT_EQ(body->DeleteAttachment(G("two"), true), 0u);
    EXPECT_FALSE(body->HasAttachment(G("two")));
    VkAttachmentArray left;
    ASSERT_EQ(body->GetAttachments(&left), 0u);
    EXPECT_EQ(left.GetCount(), 2u);
    note.Close();
}

TEST_F(NoteAttachments, ObjectsWrittenLaterAndACopyThatFailsLeavesNoObject) {
    VkThrowModeScope off(false);
    VkNote note;
    VkNoteBody* body = newNote(a_, &note);
    VkAttachment page;
    // The object gets its size of 16 bytes now and its content later.
    ASSERT_EQ(body->CreateAttachmentObject(G("STG00001"), 16, 0x0700, &page, VkString(), false, false, true, 0, 0), 0u);
    EXPECT_EQ(str(page.GetAttachmentName()), "STG00001");
    EXPECT_EQ(page.GetFileSize(), 16u);
    // Five bytes at offset 4 fill positions 4 to 8. The 4 before and the 7 after must read back as
    // zeros, which makes up the 16.
    ASSERT_EQ(page.GetAttachmentBody()->WriteBytes(4, 5, "pages"), 0u);
    ZMEMHANDLE read = 0;
    ASSERT_EQ(page.GetAttachmentBody()->ReadObject(0, 16, &read), 0u);
    // The memory handle has to be locked to get at the bytes, and they are copied out before it is
    // unlocked and freed.
    std::string got(static_cast<const char*>(zphMemLock(read)), 16);
    zphMemUnlock(read);
    zphMemFree(read);
    // The length is given because the text begins with zero bytes and would otherwise be taken as
    // empty.
    EXPECT_EQ(got, std::string("\0\0\0\0pages\0\0\0\0\0\0\0", 16));

    VkNote other;
    VkNoteBody* to = newNote(b_, &other);
    // Set just before the copy, so that the first append it makes is the call that fails.
    zphTestInjectStatus("zphItemAppendBlock", 1, ZERR_NO_MEMORY);
    EXPECT_EQ(to->CreateAttachment(page, nullptr, nullptr), static_cast<VKSTATUS>(ZERR_NO_MEMORY));
    EXPECT_FALSE(to->HasAttachments());
    std::uint32_t next = 0;
    // A fresh object tells which ID came before it: if the failed copy had taken n, this one gets
    // n + 1, and n must no longer exist.
    ASSERT_EQ(zphObjectAlloc(b_.GetDatabaseHandle(), 1, 0, 0, &next), 0);
    EXPECT_EQ(zphObjectGetInfo(b_.GetDatabaseHandle(), next - 1, nullptr, nullptr, nullptr), ZERR_NO_SUCH_OBJECT);
    other.Close();
    note.Close();
}

TEST_F(NoteAttachments, DesignNotesTakeADesignerVersionAndALanguage) {
    VkThrowModeScope off(false);
    VKSTATUS st = 0;
    VkNote form;
    auto* body = new VkNoteBody(a_.GetDatabaseBody(), ZNOTE_CLASS_FORM, &st);
    ASSERT_EQ(st, 0u);
    form = body;
    ZNOTEHANDLE h = form.GetNoteHandle(true);
    char text[16];
    // Version 6 is expressed by having no item: setting it here stores nothing, and setting it
    // again further down removes the item.
    ASSERT_EQ(body->SetDesignerVersion(6), 0u);  // nothing to delete
    ASSERT_EQ(body->SetDesignerVersion(2), 0u);
    ASSERT_EQ(zphItemGetText(h, "$DesignerVersion", text, sizeof text), 1);
    EXPECT_STREQ(text, "7");
    ASSERT_EQ(body->SetDesignerVersion(9), 0u);
    EXPECT_EQ(zphItemGetTextListCount(h, "$DesignerVersion"), 0);  // an empty text
    // An empty text still leaves the item in place, unlike the removal checked next.
    EXPECT_EQ(zphItemInfo(h, "$DesignerVersion", 16, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(body->SetDesignerVersion(6), 0u);
    EXPECT_EQ(zphItemInfo(h, "$DesignerVersion", 16, nullptr, nullptr, nullptr, nullptr), ZERR_ITEM_NOT_FOUND);
    ASSERT_EQ(body->SetLanguage(G("de")), 0u);
    ASSERT_EQ(zphItemGetText(h, "$LANGUAGE", text, sizeof text), 2);
    // A null language deletes the item instead of storing an empty one.
    ASSERT_EQ(body->SetLanguage(VkString()), 0u);
    EXPECT_EQ(zphItemInfo(h, "$LANGUAGE", 9, nullptr, nullptr, nullptr, nullptr), ZERR_ITEM_NOT_FOUND);
    std::uint32_t code = 0;
    VkString v = G("a");
    // Here the text goes in and the code comes out. The lower-case "a" isn't recognised and gives
    // 6, the version that needs no item, while "A" gives 5.
    ASSERT_EQ(VkNoteBody::DesignerVersionText(&code, &v, false), 0u);
    EXPECT_EQ(code, 6u);  // compared exactly
    v = G("A");
    ASSERT_EQ(VkNoteBody::DesignerVersionText(&code, &v, false), 0u);
    EXPECT_EQ(code, 5u);
    form.Close();
    VkNote document;
    VkNoteBody* doc = newNote(a_, &document);
    // The same calls worked on the form, so it is the document class that gets them refused.
    EXPECT_EQ(doc->SetLanguage(G("de")), VKERR_WRONG_SITUATION);
    EXPECT_EQ(doc->SetDesignerVersion(2), VKERR_WRONG_SITUATION);
    document.Close();
}
