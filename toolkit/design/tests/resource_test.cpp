// Image resources built from real GIF and JPEG files, their numbers and refusals, and
// applet resources refusing file names that leave their folder.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "testsupport/tempdir.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/design/vkagent.h"  // beside the resources: one set of statuses
#include "toolkit/design/vkimgres.h"
#include "toolkit/design/vkresource.h"

namespace {

// A one-pixel GIF.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x2c\x00\x00\x00\x00\x01\x00\x01\x00"
    "\x00\x02\x02\x44\x01\x00\x3b",
    35);

// A two-by-two JPEG.
const char kJpegBytes[] =
    "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x01\x01\x00\x60\x00\x60\x00\x00"
    "\xff\xdb\x00\x43\x00\x50\x37\x3c\x46\x3c\x32\x50\x46\x41\x46\x5a\x55\x50\x5f\x78"
    "\xc8\x82\x78\x6e\x6e\x78\xf5\xaf\xb9\x91\xc8\xff\xff\xff\xff\xff\xff\xff\xff\xff"
    "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
    "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xdb\x00\x43\x01\x55\x5a\x5a\x78\x69\x78"
    "\xeb\x82\x82\xeb\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
    "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
    "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xc0"
    "\x00\x11\x08\x00\x02\x00\x02\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xff\xc4\x00"
    "\x1f\x00\x00\x01\x05\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x01"
    "\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\xff\xc4\x00\xb5\x10\x00\x02\x01\x03\x03"
    "\x02\x04\x03\x05\x05\x04\x04\x00\x00\x01\x7d\x01\x02\x03\x00\x04\x11\x05\x12\x21"
    "\x31\x41\x06\x13\x51\x61\x07\x22\x71\x14\x32\x81\x91\xa1\x08\x23\x42\xb1\xc1\x15"
    "\x52\xd1\xf0\x24\x33\x62\x72\x82\x09\x0a\x16\x17\x18\x19\x1a\x25\x26\x27\x28\x29"
    "\x2a\x34\x35\x36\x37\x38\x39\x3a\x43\x44\x45\x46\x47\x48\x49\x4a\x53\x54\x55\x56"
    "\x57\x58\x59\x5a\x63\x64\x65\x66\x67\x68\x69\x6a\x73\x74\x75\x76\x77\x78\x79\x7a"
    "\x83\x84\x85\x86\x87\x88\x89\x8a\x92\x93\x94\x95\x96\x97\x98\x99\x9a\xa2\xa3\xa4"
    "\xa5\xa6\xa7\xa8\xa9\xaa\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xc2\xc3\xc4\xc5\xc6"
    "\xc7\xc8\xc9\xca\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xe1\xe2\xe3\xe4\xe5\xe6\xe7"
    "\xe8\xe9\xea\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xff\xc4\x00\x1f\x01\x00\x03"
    "\x01\x01\x01\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00\x00\x01\x02\x03\x04\x05"
    "\x06\x07\x08\x09\x0a\x0b\xff\xc4\x00\xb5\x11\x00\x02\x01\x02\x04\x04\x03\x04\x07"
    "\x05\x04\x04\x00\x01\x02\x77\x00\x01\x02\x03\x11\x04\x05\x21\x31\x06\x12\x41\x51"
    "\x07\x61\x71\x13\x22\x32\x81\x08\x14\x42\x91\xa1\xb1\xc1\x09\x23\x33\x52\xf0\x15"
    "\x62\x72\xd1\x0a\x16\x24\x34\xe1\x25\xf1\x17\x18\x19\x1a\x26\x27\x28\x29\x2a\x35"
    "\x36\x37\x38\x39\x3a\x43\x44\x45\x46\x47\x48\x49\x4a\x53\x54\x55\x56\x57\x58\x59"
    "\x5a\x63\x64\x65\x66\x67\x68\x69\x6a\x73\x74\x75\x76\x77\x78\x79\x7a\x82\x83\x84"
    "\x85\x86\x87\x88\x89\x8a\x92\x93\x94\x95\x96\x97\x98\x99\x9a\xa2\xa3\xa4\xa5\xa6"
    "\xa7\xa8\xa9\xaa\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xc2\xc3\xc4\xc5\xc6\xc7\xc8"
    "\xc9\xca\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea"
    "\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11"
    "\x00\x3f\x00\x8a\x8a\x28\xac\xce\xc3\xff\xd9";
// The size is given because the bytes contain zeros, where a construction from the pointer alone
// would stop. The 1 taken off is the literal's own terminating zero.
const std::string kJpeg(kJpegBytes, sizeof kJpegBytes - 1);

// Reads four bytes, lowest first: 1C 00 00 00 gives 28. Each char goes through uint8_t so that
// values from 0x80 up do not turn negative, and the top byte is widened before its shift so that
// it cannot run into the sign bit of an int. The caller must keep at + 3 inside the string.
std::uint32_t u32(const std::string& b, std::size_t at) {
    return std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8 | std::uint8_t(b[at + 2]) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
// The two-byte counterpart of u32, with the same byte order and the same duty on the caller to
// stay inside the string.
std::uint16_t u16(const std::string& b, std::size_t at) {
    return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

// Gives each test its own database and a temporary folder for input files, and keeps the note
// bodies alive that the tests use through plain pointers.
class Resources : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        // With throwing off, a refused call hands back its status, which the tests compare with
        // the expected one.
        VkSetThrowMode(false);
        testsupport::buildDatabase(*session_, {"resources.hzf", "Resources", {}, "", ""}, &db_);
    }
    // The order matters: the held bodies were made on the database, so they are let go before it
    // is closed, and the database goes before the session of the base fixture.
    void TearDown() override {
        VkSetThrowMode(false);
        held_.clear();
        db_.Close();
        db_ = VkDatabase();
        Layer::TearDown();
    }
    // The stream is a temporary, so the file is flushed and closed before the path is returned and
    // can be read at once. Binary mode keeps 0x0A bytes, which the JPEG contains, from being
    // changed on platforms that translate line ends.
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Makes a new, unsaved image resource. The pointer is borrowed: the note in held_ keeps the
    // body until TearDown, and it stays good while the vector grows because the body itself is not
    // stored there. The status is checked with EXPECT since ASSERT cannot be used in a function
    // that returns a value.
    VkImageResourceBody* image(const char* name) {
        VKSTATUS status = 0;
        auto* body = new VkImageResourceBody(db_.GetDatabaseBody(), VkString(name), &status);
        held_.emplace_back();
        held_.back() = body;
        EXPECT_EQ(status, 0u);
        return body;
    }
    static double number(VkNoteBody* body, const char* item) {
        VkItem value;
        EXPECT_EQ(body->GetItem(VkString(item), &value), 0u);
        // Starts at -1, which no test expects, so a failed read cannot look like a stored 0 or 1.
        double out = -1;
        // Offset 2 skips the type word in front of the number.
        EXPECT_EQ(value.GetValueBytes(2, sizeof out, &out), 0u);
        return out;
    }
    // The value of "$ImageData" after its type word.
    static std::string imageData(VkNoteBody* body) {
        VkItem value;
        EXPECT_EQ(body->GetItem(VkString("$ImageData"), &value), 0u);
        // The buffer covers the whole value with its type word, since the read starts at offset 0;
        // the word is cut off on return.
        std::string out(value.GetItemBody()->GetValueSize(), '\0');
        EXPECT_EQ(value.GetValueBytes(0, std::uint32_t(out.size()), out.data()), 0u);
        return out.substr(2);
    }

    testsupport::TempDir dir_;
    VkDatabase db_;
    std::vector<VkNote> held_;
};

TEST_F(Resources, ANewImageResourceHasItsNumbersAndNoPicture) {
    VkImageResourceBody* body = image("Logo");
    EXPECT_EQ(number(body, "$ImagesWide"), 1.0);
    EXPECT_EQ(number(body, "$ImagesHigh"), 1.0);
    EXPECT_EQ(number(body, "$ImagesColorize"), 0.0);
    EXPECT_FALSE(body->HasItem(VkString("$ImageData")));
    body->SetColorize(1);
    EXPECT_EQ(number(body, "$ImagesColorize"), 1.0);
    // Comes after a 1, so the 0 read next must have been written by this call and is not the
    // initial value left in place.
    body->SetColorize(2);
    EXPECT_EQ(number(body, "$ImagesColorize"), 0.0) << "only exactly 1 turns it on";
    ASSERT_EQ(body->SetImagesWide(3), 0u);
    EXPECT_EQ(number(body, "$ImagesWide"), 3.0);
}

TEST_F(Resources, GifAndJpegFilesBecomePicturesCutIntoSegments) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint16_t imageType;
        // Expected data sizes of the segments in order, without the padding byte of an odd one.
        std::vector<std::uint16_t> segments;
    };
    // The sizes sit on both sides of the cut at 10240 bytes: exactly 10240 stays in one segment,
    // 10241 gives 10240 and 1. Zeros are appended to a real picture to reach these sizes, so the
    // start of the file remains that of a GIF or JPEG.
    const Case cases[] = {
        {"tiny.GIF", kGif, 1, {35}},
        {"photo.JPG", kJpeg, 2, {std::uint16_t(kJpeg.size())}},
        {"exact.GIF", kGif + std::string(10240 - kGif.size(), '\0'), 1, {10240}},
        {"over.JPG", kJpeg + std::string(10241 - kJpeg.size(), '\0'), 2, {10240, 1}},
        {"logo.gif", kGif, 1, {35}},  // extensions in any case
        {"photo.Jpg", kJpeg, 2, {std::uint16_t(kJpeg.size())}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkImageResourceBody* body = image("Picture");
        ASSERT_EQ(body->ImportImageFile(VkString(file(c.name, c.bytes).c_str())), 0u);
        ASSERT_EQ(body->Save(0), 0u);
        // The image name is the file's name without its folder and in its own case, although the
        // resource was made with the name "Picture".
        EXPECT_EQ(std::string(body->GetImageName().GetTextPtr()), c.name);
        std::string data = imageData(body);
        // The picture follows the paragraph the rich text starts with.
        std::size_t start = 0;
        while (start + 6 < data.size() && !(u16(data, start) == 0x0099 && u32(data, start + 2) == 28)) start += 2;
        // The search moves two bytes at a time, so it looks at even offsets only. If it finds
        // nothing, at most six bytes are left here and the size check below fails before any field
        // is read.
        data = data.substr(start);
        // Room for the two 28-byte parts whose fields are read next, up to offset 56.
        ASSERT_GE(data.size(), 28u + 28u);
        EXPECT_EQ(u16(data, 0), 0x0099);
        EXPECT_EQ(data[24], 1) << "picture record version";
        const std::size_t header = 28;
        EXPECT_EQ(u16(data, header), 0x007D);
        EXPECT_EQ(u16(data, header + 6), c.imageType);
        EXPECT_EQ(u32(data, header + 12), c.bytes.size());
        EXPECT_EQ(u32(data, header + 16), c.segments.size());
        // The first segment follows both parts, at 28 + 28 = 56.
        std::size_t at = header + 28;
        std::string joined;
        for (std::uint16_t size : c.segments) {
            // An ASSERT, because each position comes from the length stored in the segment before;
            // once one is wrong, the later reads would mean nothing.
            ASSERT_EQ(u16(data, at), 0x007C);
            EXPECT_EQ(u16(data, at + 6), size);
            // The second size is rounded up to even: 35 gives 36, 1 gives 2, and 10240 stays.
            EXPECT_EQ(u16(data, at + 8), (size + 1) & ~1);
            // The data begins 10 bytes into the segment. Only the unpadded size is taken, so a
            // padding byte does not get into the joined picture.
            joined += data.substr(at + 10, size);
            // Moves on by the length stored in the segment itself, so a wrong one shows up as a
            // missing signature at the next segment.
            at += u32(data, at + 2);
        }
        EXPECT_EQ(joined, c.bytes) << "the file's bytes, in order";
    }
}

TEST_F(Resources, CreatedImageResourcesAreFoundByName) {
    VkImageResource found;
    // This call names the resource, imports the file and stores the note, so the lookup below
    // needs no separate Save.
    ASSERT_EQ(VkCreateImageResource(&db_, VkString("Banner"), VkString(file("banner.GIF", kGif).c_str()), &found), 0u);
    VkImageResource looked;
    ASSERT_EQ(db_.GetDatabaseBody()->GetDesignNote(VkString("Banner"), VKDESIGN_IMAGE_RESOURCE, &looked, VkString()),
              0u);
    EXPECT_EQ(looked.GetNoteID(), found.GetNoteID());
    // Two unset IDs would be equal as well, so the ID must also differ from zero.
    EXPECT_NE(looked.GetNoteID(), 0u);
    // The lookup binds the image-resource body, which reads the stored items.
    ASSERT_EQ(looked.Open(), 0u);
    auto* body = dynamic_cast<VkImageResourceBody*>(looked.GetNoteBody());
    ASSERT_NE(body, nullptr);
    // "Banner" is the name the resource is looked up by; the image name is a separate value taken
    // from the file.
    EXPECT_EQ(std::string(body->GetImageName().GetTextPtr()), "banner.GIF");
    EXPECT_EQ(body->GetImagesWide(), 1.0);
}

TEST_F(Resources, ImageFilesOfOtherKindsAreRefused) {
    // One body serves all cases, so the last check shows that none of the refusals left a picture
    // behind.
    VkImageResourceBody* body = image("Bad");
    struct Case {
        std::string name;
        std::string bytes;
        VKSTATUS expected;
    };
    // The name decides as well as the bytes: a complete GIF in a file called "gif" is refused
    // because the name has no extension, and "empty.GIF" is refused although its extension is
    // right.
    const Case cases[] = {
        {"gif", kGif, VKERR_INVALID_PARAMETER},     {"pic.BMP", "BM", VKERR_BMP_NOT_SUPPORTED},
        {"pic.bmp", "BM", VKERR_BMP_NOT_SUPPORTED}, {"pic.PNG", "\x89PNG", VKERR_FORMAT_NOT_SUPPORTED},
        {"empty.GIF", "", VKERR_INVALID_PARAMETER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(body->ImportImageFile(VkString(file(c.name, c.bytes).c_str())), c.expected) << c.name;
    // An empty path has a status of its own, apart from the one for an unusable file.
    EXPECT_EQ(body->ImportImageFile(VkString("")), VKERR_NULL_STRING);
    EXPECT_FALSE(body->HasItem(VkString("$ImageData")));
}

TEST_F(Resources, AppletFilesAreAttachedFromTheirFolderAndMayNotLeaveIt) {
    testsupport::GroupwareNote spec{ZNOTE_CLASS_FORM,
                                    {{"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, layer::textList({"Applet"})},
                                     {"$Flags", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, layer::textList({"@"})}}};
    const std::uint32_t id = testsupport::buildNote(db_, spec);
    ZNOTEHANDLE handle = 0;
    // The applet body is built over an already opened note, so the note is stored first and then
    // opened by its ID for a handle.
    ASSERT_EQ(zphNoteOpen(db_.GetDatabaseBody()->GetDatabaseHandle(true), id, 0, &handle), 0u);
    VKSTATUS status = 0;
    auto* applet = new VkAppletResourceBody(db_.GetDatabaseBody(), handle, &status);
    held_.emplace_back();
    held_.back() = applet;
    ASSERT_EQ(status, 0u);

    // These are refused by name alone, before a base path is set. "lib/../../x.class" goes down
    // one folder and up two, so it ends outside; the others start at a root, a server or a drive,
    // or are empty.
    for (const char* bad : {"../secret.class", "lib/../../x.class", "/etc/passwd", "\\\\server\\x", "C:x.class", ""})
        EXPECT_EQ(applet->AddFile(VkString(bad)), VKERR_INVALID_PARAMETER) << bad;
    file("Main.class", "\xca\xfe\xba\xbe");
    // "Main.class" is a relative name, so the folder has to be set before the file is added.
    applet->SetBasePath(VkString(dir_.path().c_str()));
    ASSERT_EQ(applet->AddFile(VkString("Main.class")), 0u);
    ASSERT_EQ(applet->Save(0), 0u);
    EXPECT_TRUE(applet->HasAttachment(VkString("Main.class")));
    VkText names;
    ASSERT_EQ(applet->GetFileNames(&names), 0u);
    ASSERT_EQ(names.GetCount(), 1u);
    ASSERT_EQ(applet->RemoveFile(VkString("Main.class")), 0u);
    // Removing is followed by a Save just as adding was, and the attachment is looked for only
    // after it.
    ASSERT_EQ(applet->Save(0), 0u);
    EXPECT_FALSE(applet->HasAttachment(VkString("Main.class")));
}

}  // namespace

// A stored script library of the name and letters; its note ID.
static std::uint32_t storeLibrary(VkDatabase& db, const std::string& title, const std::string& flags) {
    testsupport::GroupwareNote spec{ZNOTE_CLASS_FILTER, {}};
    spec.items.push_back({"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, layer::textList({title})});
    // The letters tell apart libraries that share a title: of the two called "Tools", "s" is found
    // as the script type and "sj" as the Java type.
    spec.items.push_back({"$Flags", ZITEM_SUMMARY, ZTYPE_TEXT, flags});
    return testsupport::buildNote(db, spec);
}

TEST_F(Resources, AScriptLibrarySavesOnlyWithItsLetterAndAsTheOneOfItsNameAndType) {
    const std::uint32_t tools = storeLibrary(db_, "Tools", "s");
    const std::uint32_t java = storeLibrary(db_, "Tools", "sj");
    storeLibrary(db_, "Draft", "s");
    storeLibrary(db_, "Odd", "s");

    // A stored library meets only itself; a library of the same name and another type is
    // no second one.
    for (std::uint32_t kind : {VKSCRIPTLIBRARYTYPE_SCRIPT, VKSCRIPTLIBRARYTYPE_JAVA}) {
        VkScriptLibrary lib;
        ASSERT_EQ(db_.GetScriptLibrary(VkString("Tools"), kind, &lib), 0u);
        // Name and type together choose the note; the name alone would fit both.
        EXPECT_EQ(lib.GetNoteID(), kind == VKSCRIPTLIBRARYTYPE_JAVA ? java : tools);
        ASSERT_EQ(lib.Open(), 0u);
        EXPECT_EQ(lib.Save(), 0u) << kind;
    }

    // Renamed to the name of another script library: refused, and nothing is stored.
    {
        VkScriptLibrary draft;
        ASSERT_EQ(db_.GetScriptLibrary(VkString("Draft"), VKSCRIPTLIBRARYTYPE_SCRIPT, &draft), 0u);
        ASSERT_EQ(draft.Open(), 0u);
        auto* body = static_cast<VkScriptLibraryBody*>(draft.GetNoteBody());
        // Taking a name already in use is accepted here; the clash is found only at Save.
        ASSERT_EQ(body->SetName(VkString("Tools"), false), 0u);
        EXPECT_EQ(draft.Save(), VKERR_SCRIPT_LIBRARY_EXISTS);
    }
    // A new handle, used after the renamed one is gone. That the old name is still found shows the
    // rename did not reach the database.
    VkScriptLibrary again;
    EXPECT_EQ(db_.GetScriptLibrary(VkString("Draft"), VKSCRIPTLIBRARYTYPE_SCRIPT, &again), 0u);

    // A library whose "$Flags" lost the library letter.
    {
        VkScriptLibrary odd;
        ASSERT_EQ(db_.GetScriptLibrary(VkString("Odd"), VKSCRIPTLIBRARYTYPE_SCRIPT, &odd), 0u);
        ASSERT_EQ(odd.Open(), 0u);
        // The letter is replaced only after the lookup and Open, so it is Save that meets the
        // wrong "$Flags".
        ASSERT_EQ(odd.GetNoteBody()->CreateItem(VkString("$Flags"), ZTYPE_TEXT, "x", 1, ZITEM_SUMMARY,
                                                VkNoteBody::kReplace, nullptr),
                  0u);
        EXPECT_EQ(odd.Save(), VKERR_CORRUPT);
    }
}
