// Attachment icons and OLE objects: their records, the note items they name, and what a
// copy into another note brings along.

#include <gtest/gtest.h>

#include <string>

#include "testsupport/groupwarefixture.h"
#include "testsupport/tempdir.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/vkapplet.h"
#include "toolkit/richtext/vkrtattach.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"

using namespace rtbytes;

namespace {

// Reads two bytes with the low byte first, so A9 FF gives 0xFFA9. It does no bounds check: both
// bytes must lie inside the buffer.
std::uint16_t word(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }

// The copy goes by byte count, not by a terminator, so zeros inside the text survive. A null text
// pointer becomes an empty string, because std::string must not be built from one.
std::string str(const VkString& s) {
    return s.GetTextPtr() ? std::string(s.GetTextPtr(), s.GetByteCount()) : std::string();
}

// The text of every caption record of an icon.
std::vector<std::string> captions(VkRTAttachmentBody* icon) {
    std::vector<std::string> out;
    VkRTObject child;
    // The one handle is both the position and the result: GetNextSibling reads from it and then
    // overwrites it. The first nonzero status ends the walk, and an icon without children gives an
    // empty list.
    for (VKSTATUS s = icon->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
        // An icon's children also include its picture and framing. Only raw records with this
        // signature are captions, so both the type and the signature have to match.
        if (child.GetType() != VKRTTYPE_COMPOSITE_DATA || child.GetRTObjectBody()->GetCDSignature() != 0xFF85) continue;
        std::uint32_t length = 0;
        child.GetRTObjectBody()->GetCDSignature(&length);
        // The record length counts the 8 bytes that stand before the caption text. The buffer is
        // therefore length - 8 bytes long, and the read starts at offset 8: a 19-byte record holds
        // 11 bytes of text, such as " - plan.txt".
        std::string text(length - 8, '\0');
        EXPECT_EQ(child.GetRTObjectBody()->ReadBytes(length - 8, text.data(), 8), 0u);
        out.push_back(text);
    }
    return out;
}

// googletest builds a new fixture for each test, so every test starts with its own database and
// its own plan.txt. Attachment names used up in one test therefore can't change the unique names
// another test expects.
class Icons : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        // The tests compare returned status codes, including those of calls meant to fail. With
        // throw mode on, such a call would leave the test before the comparison.
        VkSetThrowMode(false);
        testsupport::buildDatabase(*session_, {"icons.hzf", "Icons", {}, "", ""}, &db_);
        testsupport::writeFile(dir_.file("plan.txt"), "the plan");
    }
    // Undoes SetUp in reverse order: the database is closed and its handle emptied before the base
    // layer is torn down.
    void TearDown() override {
        db_.Close();
        db_ = VkDatabase();
        Layer::TearDown();
    }
    // Stores the given records byte for byte as the note's single Body item and returns the note's
    // id. The string is built from iterators, so zero bytes in the records don't cut it short.
    std::uint32_t note(const Bytes& body) {
        return testsupport::buildNote(
            db_, {ZNOTE_CLASS_DOCUMENT, {{"Body", 0, ZTYPE_COMPOSITE, std::string(body.begin(), body.end())}}});
    }
    // The caller owns the note and has to keep it open while it edits the returned rich text;
    // saving and closing are left to the caller too. The checks are EXPECT rather than ASSERT
    // because googletest's fatal checks can't be used in a function that returns a value.
    VkRichText open(VkNote& n, std::uint32_t id) {
        EXPECT_EQ(db_.GetNote(id, &n), 0u);
        EXPECT_EQ(n.Open(), 0u);
        VkItem item;
        EXPECT_EQ(n.GetNoteBody()->GetItem(VkString("Body"), &item), 0u);
        VkRichText rt;
        rt = item;
        return rt;
    }
    testsupport::TempDir dir_;
    VkDatabase db_;
};

TEST_F(Icons, ANewIconNamesItsAttachmentAndFileAndKeepsOneCaption) {
    VkRTAttachment icon(VkString("C:\\docs\\plan.txt"), VkString("ATT1"));
    Sinks sinks;
    const Bytes stored = sinks.commit(icon);
    // begin marker, hotspot record kind 4 with the two names, icon, caption, end record, end marker
    EXPECT_EQ(stored[0], 0xDD);
    // The begin marker fills bytes 0 to 5, so the hotspot record starts at 6 with its signature.
    // Its kind stands at 10, the length of its names at 16 and the names themselves at 18.
    EXPECT_EQ(word(stored, 6), 0xFFA9);
    EXPECT_EQ(word(stored, 10), 4u);
    // "ATT1" with its zero takes 5 bytes and "plan.txt" with its zero takes 9, which makes 14. The
    // folder part of the path is not stored. The names end at 18 + 14 = 32, where the next record
    // begins.
    EXPECT_EQ(word(stored, 16), 14u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&stored[18]), 14), std::string("ATT1\0plan.txt\0", 14));
    EXPECT_EQ(word(stored, 32), 0x99) << "the default icon follows";
    // The end record and the end marker together take the last 8 bytes, so the end record's first
    // byte is found by counting back from the end.
    EXPECT_EQ(stored[stored.size() - 8], 0xAA);
    VkRTAttachmentBody* body = icon.GetRTAttachmentBody();
    // No caption has been set yet: the constructor makes one from the file name alone, with " - "
    // in front.
    EXPECT_EQ(captions(body), std::vector<std::string>{" - plan.txt"});
    // An empty attachment name is refused. A constructor has no status to return, so the error
    // code is taken from the exception.
    EXPECT_EQ(thrownBy([] { VkRTAttachment bad(VkString("x"), VkString("")); }), VKERR_INVALID_PARAMETER);

    // Read back as an icon, written back unchanged.
    VkRTContainer root(new VkRTContainerBody(0));
    VkMemoryBlock value;
    makeValue(value, stored);
    ASSERT_EQ(read(root, value), 0u);
    VkRTObject first;
    ASSERT_EQ(root.GetRTContainerBody()->GetFirstChild(&first), 0u);
    EXPECT_EQ(first.GetType(), VKRTTYPE_ATTACHMENT);
    EXPECT_EQ(sinks.commit(root), stored);

    // Captions: exactly one with a text, none without.
    VkRTObject second;
    ASSERT_EQ(icon.SetCaption(VkString("first")), 0u);
    ASSERT_EQ(icon.SetCaption(VkString("again")), 0u);
    EXPECT_EQ(captions(body), std::vector<std::string>{"again"});
    ASSERT_EQ(icon.SetCaption(VkString("")), 0u);
    EXPECT_TRUE(captions(body).empty());
    // After the empty caption there is no record left to change, so this call has to make a new
    // one. The check above covers replacing, this one covers creating.
    ASSERT_EQ(icon.SetCaption(VkString("back")), 0u);
    EXPECT_EQ(captions(body), std::vector<std::string>{"back"});
    ASSERT_EQ(icon.SetIconPicture(VkGraphic()), 0u);
    // The names still have the same length, so byte 32 is still where the icon record would start;
    // another record has moved up into its place.
    EXPECT_NE(sinks.commit(icon)[32], 0x99) << "a null picture removes the icon";
    EXPECT_EQ(thrownBy([] { VkRTAttachment().SetCaption(VkString("x")); }), VKERR_NOT_INITIALIZED_OBJECT);
}

TEST_F(Icons, AttachedFilesGetUniqueNamesAndFollowACopyIntoAnotherNote) {
    const std::string path = dir_.file("plan.txt");
    const std::uint32_t id = note(textRecord("here: "));
    const std::uint32_t otherID = note(textRecord("there: "));
    {
        VkNote n;
        VkRichText rt = open(n, id);
        VkRTContainerBody* root = rt.GetContainer().GetRTContainerBody();
        VkRTObject one, two;
        // An empty name argument means the attachment is named after the file in the path. The
        // first call gets "plan.txt"; the second finds that name taken and gets "plan.tx1", with
        // the last letter giving way to a digit.
        ASSERT_EQ(root->CreateAttachment(VkString(path.c_str()), nullptr, VkString(""), false, &one), 0u);
        ASSERT_EQ(root->CreateAttachment(VkString(path.c_str()), nullptr, VkString(""), false, &two), 0u);
        VkString name;
        ASSERT_EQ(VkRTAttachment(two).GetAttachmentName(&name), 0u);
        EXPECT_EQ(str(name), "plan.tx1") << "a name taken from the path is made unique";
        EXPECT_EQ(root->CreateAttachment(VkString(path.c_str()), nullptr, VkString("plan.txt"), false, nullptr),
                  0xC0000046u)
            << "a name the caller gave is not changed";
        EXPECT_EQ(root->CreateAttachment(VkString(dir_.file("missing").c_str()), nullptr, VkString(""), false, nullptr),
                  VKERR_BAD_PATHNAME);
        EXPECT_TRUE(n.GetNoteBody()->HasAttachment(VkString("plan.tx1")));
        // The icons and both attachments must be saved here, because the copy below works on the
        // same note opened again by its id.
        ASSERT_EQ(n.Save(), 0u);
        ASSERT_EQ(n.Close(), 0u);
    }
    // The other note has its own plan.txt, which the copy must not replace.
    {
        VkNote o;
        ASSERT_EQ(db_.GetNote(otherID, &o), 0u);
        ASSERT_EQ(o.Open(), 0u);
        testsupport::writeFile(dir_.file("theirs.txt"), "their plan");
        VkAttachment theirs;
        // The file on disk is theirs.txt but it is attached under the name plan.txt. The clash is
        // thus one of names with different contents, which lets the check at the end tell the two
        // files apart.
        ASSERT_EQ(o.GetNoteBody()->CreateAttachment(VkString(dir_.file("theirs.txt").c_str()), true,
                                                    VkString("plan.txt"), false, &theirs),
                  0u);
        ASSERT_EQ(o.Save(), 0u);
        ASSERT_EQ(o.Close(), 0u);
    }
    // Both notes are open together, since the copy reads the icon and its file from one and writes
    // them into the other.
    VkNote n, o;
    VkRichText rt = open(n, id), other = open(o, otherID);
    VkRTObject icon;
    ASSERT_EQ(rt.GetContainer().GetRTContainerBody()->FindAttachment(VkString("plan.txt"), &icon), 0u);
    VkRTObject copied;
    ASSERT_EQ(other.GetContainer().GetRTContainerBody()->InsertObject(icon, true, true, true, nullptr, &copied), 0u);
    VkString name;
    ASSERT_EQ(VkRTAttachment(copied).GetAttachmentName(&name), 0u);
    // This is not the source note's second attachment of the same name. The other note held only
    // plan.txt, so the copy of the source's plan.txt took the next free name there, and the copied
    // icon has to name it.
    EXPECT_EQ(str(name), "plan.tx1");
    VkAttachment theirs, brought;
    ASSERT_EQ(o.GetNoteBody()->GetAttachment(VkString("plan.txt"), &theirs), 0u);
    ASSERT_EQ(o.GetNoteBody()->GetAttachment(VkString("plan.tx1"), &brought), 0u);
    // Names alone would not show a mix-up, so both attachments are written out to disk and
    // compared by content.
    ASSERT_EQ(theirs.Detach(VkString(dir_.file("out1").c_str())), 0u);
    ASSERT_EQ(brought.Detach(VkString(dir_.file("out2").c_str())), 0u);
    EXPECT_EQ(testsupport::readFile(dir_.file("out1")), "their plan");
    EXPECT_EQ(testsupport::readFile(dir_.file("out2")), "the plan");

    // Deleting the icon deletes its attachment.
    ASSERT_EQ(rt.GetContainer().GetRTContainerBody()->Delete(&icon), 0u);
    EXPECT_FALSE(n.GetNoteBody()->HasAttachment(VkString("plan.txt")));
    ASSERT_EQ(n.Close(), 0u);
    ASSERT_EQ(o.Close(), 0u);
}

TEST_F(Icons, TheItemFindsAndRemovesIconsByNameAndCopiedRangesLeaveThemOut) {
    VkRichText none;
    // The handle starts out holding a real icon, so the IsNull check proves that a failed search
    // clears it instead of leaving the old object behind.
    VkRTAttachment found(VkString("x"), VkString("x"));
    EXPECT_EQ(none.FindObject(VkString("plan.txt"), &found), VKWARN_NO_MATCH);
    EXPECT_TRUE(found.IsNull());
    // The failed search has left the handle null, and deleting through a null handle is an error
    // rather than a quiet success.
    EXPECT_EQ(none.DeleteObject(&found), VKERR_NOT_INITIALIZED_OBJECT);
    VkRTCursor cursor;
    ASSERT_EQ(none.GetCursor(&cursor), 0u) << "a cursor needs a body: an empty one is made";
    VkRTObject first;
    // The body made for the cursor is not bare: it already holds a text run, which gives the
    // cursor a place to stand.
    ASSERT_EQ(none.GetContainer().GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_STYLIZED_TEXT, &first), 0u);

    VkRichText detached(VkString("abc"));
    ASSERT_EQ(detached.AppendText(VkString("def")), 0u);
    VkString text;
    ASSERT_EQ(detached.GetContainer().GetRTContainerBody()->GetText(&text), 0u);
    EXPECT_EQ(str(text), "abcdef");

    const std::string path = dir_.file("plan.txt");
    VkNote n;
    VkRichText rt = open(n, note(textRecord("here: ")));
    VkRTContainer root = rt.GetContainer();
    ASSERT_EQ(root.CreateAttachment(VkString(path.c_str()), nullptr, VkString(""), false), 0u);
    ASSERT_EQ(rt.AppendText(VkString(" after")), 0u);
    ASSERT_EQ(rt.FindObject(VkString("plan.txt"), &found), 0u);
    EXPECT_FALSE(found.IsNull());

    // A copied range names no file of this note: its icons stay behind.
    VkRTCursor start, end;
    ASSERT_EQ(root.GetStartCursor(&start), 0u);
    ASSERT_EQ(root.GetEndCursor(&end), 0u);
    VkRichText copy;
    // The range runs from the start to the end of the body, so the icon lies inside it and is left
    // out by the copy, not by the choice of range.
    ASSERT_EQ(root.CopyRange(start, end, &copy), 0u);
    VkRTObject icon;
    EXPECT_EQ(copy.GetContainer().GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_ATTACHMENT, &icon),
              VKWARN_NO_MATCH);
    ASSERT_EQ(copy.GetContainer().GetRTContainerBody()->GetText(&text), 0u);
    // The two spaces come from the runs on either side of the icon: "here: " ends with one and "
    // after" begins with one. Nothing is put in the icon's place.
    EXPECT_EQ(str(text), "here:  after");
    EXPECT_EQ(rt.FindObject(VkString("plan.txt"), &found), 0u) << "the source keeps its icon";

    // Removed without the note's file, then with it.
    ASSERT_EQ(rt.RemoveAttachment(VkString("plan.txt"), false), 0u);
    EXPECT_EQ(rt.FindObject(VkString("plan.txt"), &found), VKWARN_NO_MATCH);
    EXPECT_TRUE(n.GetNoteBody()->HasAttachment(VkString("plan.txt")));
    // Because plan.txt is still in the note, attaching the same path again yields "plan.tx1",
    // which is the name the next call has to use.
    ASSERT_EQ(root.CreateAttachment(VkString(path.c_str()), nullptr, VkString(""), false), 0u);
    ASSERT_EQ(rt.RemoveAttachment(VkString("plan.tx1"), true), 0u);
    EXPECT_FALSE(n.GetNoteBody()->HasAttachment(VkString("plan.tx1")));
    EXPECT_EQ(rt.RemoveAttachment(VkString("plan.tx1"), true), VKWARN_NO_MATCH);
    EXPECT_EQ(rt.RemoveOLEObject(VkString("EXT00001"), false), VKWARN_NO_MATCH);
    ASSERT_EQ(n.Close(), 0u);
}

TEST_F(Icons, ARunCopiedIntoAnotherNoteTakesItsFaceIntoThatNotesFontTable) {
    VkNote a, b;
    VkRichText from = open(a, note(textRecord("x"))), into = open(b, note(textRecord("y")));
    VkFontStyle garamond, consolas;
    ASSERT_EQ(garamond.SetFaceName(VkString("Garamond"), 0x12), 0u);
    ASSERT_EQ(consolas.SetFaceName(VkString("Consolas"), 0x31), 0u);
    ASSERT_EQ(a.GetNoteBody()->AddFontToTable(&garamond), 0u);
    ASSERT_EQ(b.GetNoteBody()->AddFontToTable(&consolas), 0u);
    // Adding a style to a note's table also writes the assigned face number back into the style.
    // Each note numbers its own faces, so both first additions get 5.
    ASSERT_EQ(garamond.GetFaceID(), 5);
    ASSERT_EQ(consolas.GetFaceID(), 5) << "face 5 means another font there";
    VkStylizedText run(VkString("styled"));
    ASSERT_EQ(run.SetFontID(garamond.GetFontID()), 0u);
    ASSERT_EQ(from.GetContainer().GetRTContainerBody()->AddChild(run), 0u);
    VkRTObject copied;
    // Copying the run's font id unchanged would show it in Consolas, which is face 5 in the target
    // note. The insert has to add Garamond to that note's table and point the copy at the new
    // entry.
    ASSERT_EQ(into.GetContainer().GetRTContainerBody()->InsertObject(run, true, true, true, nullptr, &copied), 0u);
    auto* body = dynamic_cast<VkStylizedTextBody*>(copied.GetRTObjectBody());
    ASSERT_NE(body, nullptr);
    // The low byte of a font id is the face number. Face 5 is taken by Consolas, so Garamond
    // becomes 6, while the upper bytes must stay as they were.
    EXPECT_EQ(body->GetFontID() & 0xFF, 6u);
    EXPECT_EQ(body->GetFontID() & ~0xFFu, garamond.GetFontID() & ~0xFFu) << "size and attributes stay";
    VkFontTable table;
    ASSERT_EQ(into.GetRichTextBody()->GetFontTable(&table), 0u);
    // The table handle was filled just above, so this miss also shows that a failed lookup empties
    // it. That is why the table is fetched again before the face is read.
    EXPECT_EQ(VkRichText(new VkRichTextBody()).GetRichTextBody()->GetFontTable(&table), VKWARN_NO_MATCH);
    EXPECT_TRUE(table.IsNull());
    ASSERT_EQ(into.GetRichTextBody()->GetFontTable(&table), 0u);
    VkFontFace face;
    ASSERT_EQ(table.GetFace(6, &face), 0u);
    EXPECT_STREQ(face.Name, "Garamond");
    EXPECT_EQ(run.GetFontID(), garamond.GetFontID()) << "the source run keeps its face";
    ASSERT_EQ(a.Close(), 0u);
    ASSERT_EQ(b.Close(), 0u);
}

// Builds an object's begin record: 8 filler bytes, three name lengths, the names without
// terminators, then extra bytes that no length counts. With "EXT00001", "second", "" and "tail!"
// the body is 8 + 6 + 8 + 6 + 0 + 5 = 33 bytes.
Bytes oleBegin(const std::string& a, const std::string& b, const std::string& c, const std::string& extra) {
    Bytes body(8, 0x11);
    put16(body, std::uint16_t(a.size()));
    put16(body, std::uint16_t(b.size()));
    put16(body, std::uint16_t(c.size()));
    for (const std::string* s : {&a, &b, &c, &extra}) body.insert(body.end(), s->begin(), s->end());
    return wordRecord(0xFFA7, body);
}

TEST_F(Icons, OLEObjectsTakeTheirPartsAndKeepWhatFollowsTheirNames) {
    const Bytes begin = oleBegin("EXT00001", "second", "", "tail!");
    const Bytes records = join({begin, textRecord("a"), textRecord("b"), textRecord("c"),
                                wordRecord(0xFFA8, Bytes(4, 0)), textRecord("after")});
    VkRTContainer root(new VkRTContainerBody(0));
    VkMemoryBlock value;
    makeValue(value, records);
    ASSERT_EQ(read(root, value), 0u);
    VkRTObject first;
    ASSERT_EQ(root.GetRTContainerBody()->GetFirstChild(&first), 0u);
    auto* ole = dynamic_cast<VkRTOLEObjectBody*>(first.GetRTObjectBody());
    ASSERT_NE(ole, nullptr);
    EXPECT_EQ(ole->GetFillState(), 3u);
    VkString text;
    ASSERT_EQ(ole->GetLeadingText().GetText(&text), 0u);
    EXPECT_EQ(str(text), "a");
    ASSERT_EQ(ole->GetTrailingText().GetText(&text), 0u);
    EXPECT_EQ(str(text), "b");
    // The two children are the object and the "after" run. The runs a, b and c belong to the
    // object: the first is its leading text, the second its trailing text.
    EXPECT_EQ(root.GetRTContainerBody()->GetChildCount(), 2u) << "the end closes the object";
    Sinks sinks;
    EXPECT_EQ(sinks.commit(root), records) << "the third run stays inside, nothing is lost";
    VkOLEObject storage;
    EXPECT_EQ(ole->GetOLEObject(&storage), VKWARN_NO_MATCH) << "outside a note";

    VkString name;
    ASSERT_EQ(ole->GetAttachmentName(&name), 0u);
    EXPECT_EQ(str(name), "EXT00001");
    // The array follows the order of the three names in the begin record, and an empty string
    // clears a name.
    const VkString names[3] = {VkString("EXT12345"), VkString(""), VkString("")};
    ASSERT_EQ(ole->SetNames(names), 0u);
    const Bytes renamed = sinks.commit(first);
    // The new begin body has 8 + 6 + 8 + 5 = 27 bytes instead of 33, so its lengths must be
    // written anew while the filler and the tail stay. Only the object is committed, so the
    // expected bytes leave out the old begin record in front and the "after" run at the end.
    EXPECT_EQ(renamed, join({oleBegin("EXT12345", "", "", "tail!"),
                             Bytes(records.begin() + begin.size(), records.end() - textRecord("after").size())}));
}

// Builds an applet's begin record: 52 fixed bytes, then for each parameter a length word, two zero
// words and the text. "width=300" thus takes 6 + 9 = 15 bytes. The count is a separate argument so
// that a test can make it disagree with the list. Type and count are stored as single bytes and
// must stay below 256.
Bytes appletBegin(std::uint16_t objectType, const std::vector<std::string>& params, std::uint16_t paramCount) {
    Bytes data(52, 0);
    data[2] = std::uint8_t(objectType);
    data[34] = std::uint8_t(paramCount);
    for (const std::string& p : params) {
        put16(data, std::uint16_t(p.size()));
        put16(data, 0);
        put16(data, 0);
        data.insert(data.end(), p.begin(), p.end());
    }
    Bytes body;
    put16(body, 15);
    put32(body, 9);
    put16(body, std::uint16_t(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    return wordRecord(0xFFAD, body);
}

TEST_F(Icons, AppletsReadTheirParametersAndBringTheirFilesAlong) {
    VkRTJavaAppletBody* fresh = new VkRTJavaAppletBody();
    VkActiveObject applet{VkRTObject(fresh)};
    Sinks sinks;
    const Bytes stored = sinks.commit(applet);
    const std::size_t codeBase = std::string("tamsel:///./$FILE").size();
    EXPECT_EQ(word(stored, 6), 0xFFAD);
    EXPECT_EQ(word(stored, 10), 15u);
    // A fresh applet stores the 17-byte code base right after the fixed 52 bytes, which makes 69.
    // The record length two lines below adds the 4-byte record head and the 8 bytes before the
    // data: 81.
    EXPECT_EQ(word(stored, 16), 52 + codeBase) << "DataLength";
    EXPECT_EQ(word(stored, 8), 12 + 52 + codeBase);
    EXPECT_EQ(fresh->GetStructure().ParameterCount, 0u);
    // The list and the count in the structure are set separately. Three parameters against a count
    // of 2 must make the write fail.
    fresh->Parameters().resize(3);
    fresh->MutableStructure().ParameterCount = 2;
    EXPECT_EQ(fresh->WriteObjectRecord(), 0xC00000BEu);

    // Parameters as stored; a text run beyond the two the object keeps stays inside.
    const Bytes begin = appletBegin(1, {"width=300", "width=", "flag"}, 3);
    Bytes text;
    put16(text, 4);
    put16(text, 0);
    put32(text, 0);
    text.insert(text.end(), {'J', 'a', 'v', 'a'});
    const Bytes records = join(
        {begin, wordRecord(0xFFCA, text), textRecord("a"), textRecord("b"), textRecord("c"), byteRecord(0xAE, {})});
    VkRTContainer root(new VkRTContainerBody(0));
    VkMemoryBlock value;
    makeValue(value, records);
    ASSERT_EQ(read(root, value), 0u);
    VkRTObject first;
    ASSERT_EQ(root.GetRTContainerBody()->GetFirstChild(&first), 0u);
    auto* read = dynamic_cast<VkActiveObjectBody*>(first.GetRTObjectBody());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetType(), VKRTTYPE_JAVA_APPLET);
    // A parameter is split at "=" only when something follows it. "width=" has the name "width"
    // but keeps its whole text as the value, and "flag", without "=", serves as both name and
    // value.
    const std::pair<std::string, std::string> expected[] = {{"width", "300"}, {"width", "width="}, {"flag", "flag"}};
    ASSERT_EQ(read->Parameters().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(str(read->Parameters()[i].Name), expected[i].first);
        EXPECT_EQ(str(read->Parameters()[i].Value), expected[i].second);
    }
    VkString recordText;
    ASSERT_EQ(read->GetRecordText(&recordText), 0u);
    EXPECT_EQ(str(recordText), "Java");
    EXPECT_EQ(sinks.commit(root), records);

    // A parameter list that runs past the record is kept as it was read.
    const Bytes lying = appletBegin(1, {"a=b"}, 4);
    VkRTContainer other(new VkRTContainerBody(0));
    VkMemoryBlock lyingValue;
    makeValue(lyingValue, lying);
    // The namespace is spelled out because the local variable read, declared above, hides the
    // function of that name.
    ASSERT_EQ(rtbytes::read(other, lyingValue), 0u);
    ASSERT_EQ(other.GetRTContainerBody()->GetFirstChild(&first), 0u);
    EXPECT_EQ(first.GetType(), VKRTTYPE_COMPOSITE_DATA);

    // Its files go with it into another note; one of the same name there stays, and the
    // copy's link follows the file to its new name.
    testsupport::writeFile(dir_.file("applet.jar"), "code");
    testsupport::writeFile(dir_.file("old.jar"), "old code");
    const std::uint32_t from = note(textRecord("a"));
    const std::uint32_t into = note(textRecord("b"));
    VkNote a, b;
    VkRichText rtA = open(a, from), rtB = open(b, into);
    VkAttachment ignored;
    ASSERT_EQ(a.GetNoteBody()->CreateAttachment(VkString(dir_.file("applet.jar").c_str()), true, VkString("applet.jar"),
                                                false, &ignored),
              0u);
    ASSERT_EQ(b.GetNoteBody()->CreateAttachment(VkString(dir_.file("old.jar").c_str()), true, VkString("applet.jar"),
                                                false, &ignored),
              0u);
    auto* linked = new VkRTJavaAppletBody();
    VkActiveObject withFiles{VkRTObject(linked)};
    // The applet handle takes applets only.
    VkRTJavaApplet javaApplet(withFiles);
    EXPECT_EQ(javaApplet.GetRTJavaAppletBody(), linked);
    EXPECT_EQ(javaApplet.GetSize(), linked->GetSize());
    EXPECT_EQ(thrownBy([] { VkRTJavaApplet plain{VkRTObject(new VkActiveObjectBody())}; }), 0xC0000023u);
    linked->InternalLinks().push_back(VkString("applet.jar"));
    // The link list and its count are set by hand, so they must agree before WriteObjectRecord
    // puts them into the stored record.
    linked->MutableStructure().LinkCount = 1;
    ASSERT_EQ(linked->WriteObjectRecord(), 0u);
    ASSERT_EQ(rtA.GetContainer().GetRTContainerBody()->AddChild(withFiles), 0u);
    VkRTObject inB;
    ASSERT_EQ(rtB.GetContainer().GetRTContainerBody()->InsertObject(withFiles, true, true, true, nullptr, &inB), 0u);
    VkAttachment theirs, brought;
    ASSERT_EQ(b.GetNoteBody()->GetAttachment(VkString("applet.jar"), &theirs), 0u);
    // The target note already has applet.jar, so the copied file gets "applet.ja1". A link left at
    // the old name would lead to that note's own file.
    ASSERT_EQ(b.GetNoteBody()->GetAttachment(VkString("applet.ja1"), &brought), 0u);
    ASSERT_EQ(theirs.Detach(VkString(dir_.file("theirs.jar").c_str())), 0u);
    ASSERT_EQ(brought.Detach(VkString(dir_.file("out.jar").c_str())), 0u);
    EXPECT_EQ(testsupport::readFile(dir_.file("theirs.jar")), "old code");
    EXPECT_EQ(testsupport::readFile(dir_.file("out.jar")), "code");
    auto* copied = dynamic_cast<VkActiveObjectBody*>(inB.GetRTObjectBody());
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->InternalLinks().size(), 1u);
    EXPECT_EQ(str(copied->InternalLinks()[0]), "applet.ja1");
    EXPECT_EQ(str(linked->InternalLinks()[0]), "applet.jar") << "the source keeps its link";
    // The renamed link is in the stored record too.
    ASSERT_EQ(copied->ReadObjectRecord(), 0u);
    EXPECT_EQ(str(copied->InternalLinks()[0]), "applet.ja1");
    ASSERT_EQ(a.Close(), 0u);
    ASSERT_EQ(b.Close(), 0u);
}

}  // namespace
