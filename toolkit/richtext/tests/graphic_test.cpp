// Pictures, bitmaps and metafiles: built from image bytes, raw records and shared-image
// names, committed and read back; the reader's tracking of picture data, its repair of
// segment counts and its removal of pictures whose data stays damaged.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/vkgraphic.h"
#include "toolkit/richtext/vkrtattach.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtparse.h"

using namespace rtbytes;

namespace {

// Two of the tests install a picture handler on the session, so teardown removes it again. This
// happens before the base class tears down, while the session is still in use.
class Pictures : public Layer {
protected:
    void TearDown() override {
        session_->SetGraphicHandler(nullptr);
        Layer::TearDown();
    }
};

// A 1x1 GIF and the frame of a JPEG: stored as given, never inspected.
const Bytes kGif = {'G', 'I', 'F', '8', '9', 'a',  1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 4,
                    1,   0,   0,   0,   0,   0x2C, 0, 0, 0, 0, 1,    0, 1, 0, 0, 2, 2,    0x44, 1,    0,    0x3B};
// The 23 bytes are an odd number, which lets a test see the padding of a segment record.
const Bytes kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xD9, 7};

// Reads two bytes, low byte first. Both at and at + 1 must lie inside the record, since no bounds
// are checked.
std::uint16_t word(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }

// With the 6-byte header the record takes 28 bytes, so data behind a picture starts at offset 28
// and the version byte stands at offset 24.
Bytes pictureRecord() {
    Bytes body(22, 0);
    body[18] = 1;  // version
    return longRecord(0x99, body);
}

// The body is 16 zero bytes and eight words, 38 bytes with the header. The segment count lands at
// record offset 32, followed by the colour and pattern counts, so behind a picture record it is
// found at 28 + 32.
Bytes bitmapHeader(std::uint16_t segments, std::uint16_t colours = 0, std::uint16_t patterns = 0) {
    Bytes body(16, 0);
    for (std::uint16_t v : {std::uint16_t(8), std::uint16_t(4), std::uint16_t(8), std::uint16_t(1), std::uint16_t(8),
                            segments, colours, patterns})
        put16(body, v);
    return longRecord(0x95, body);
}

// The data size stands at record offset 16 and the data starts at 18, so a segment holding "ab"
// takes 20 bytes.
Bytes bitmapSegment(const std::string& data) {
    Bytes body(8, 0);
    put16(body, 1);
    put16(body, std::uint16_t(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    return longRecord(0x96, body);
}

// Used for colour tables (0x97) and pattern tables (0x98) alike, with three filler bytes for each
// entry.
Bytes table(std::uint16_t signature, std::size_t entries) { return longRecord(signature, Bytes(entries * 3, 0x7F)); }

// Width and height stand at record offsets 12 and 14, the segment count at 20. Left at zero, the
// sizes say nothing about the picture's own.
Bytes winMetafileHeader(std::uint16_t segments, std::uint16_t width = 0, std::uint16_t height = 0) {
    Bytes body;
    for (std::uint16_t v : {std::uint16_t(8), std::uint16_t(100), std::uint16_t(100), width, height}) put16(body, v);
    put32(body, 4);
    put16(body, segments);
    return longRecord(0x9F, body);
}

// Two lengths come before the data: the true one and the one rounded up to even, so 3 bytes are
// stored as 3 and 4.
Bytes winMetafileSegment(const std::string& data) {
    Bytes body;
    put16(body, std::uint16_t(data.size()));
    put16(body, std::uint16_t(data.size() + (data.size() & 1)));
    body.insert(body.end(), data.begin(), data.end());
    return longRecord(0x9B, body);
}

// An empty record that is no part of a picture; the tests put it behind picture data to see where
// the reader places what follows.
const Bytes kParagraph = byteRecord(0x81, {});

// The image bytes held by the segments of a picture.
Bytes imageBytes(VkRTObjectBody* picture) {
    // Joins the data of the segments in child order and skips children such as the image header.
    // The body passed in must be a container.
    Bytes out;
    VkRTObject child;
    auto* tree = dynamic_cast<VkRTBaseContainerBody*>(picture);
    for (VKSTATUS s = tree->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
        if (child.GetType() != VKRTTYPE_IMAGE_SEGMENT) continue;
        std::uint16_t size = 0;
        // The size at offset 6 is the true data length. The word behind it is the padded one, and
        // reading by that would add a stray byte to an image of odd length.
        EXPECT_EQ(child.GetRTObjectBody()->ReadStructure(ZODS_WORD, &size, 6), 0u);
        Bytes data(size);
        EXPECT_EQ(child.GetRTObjectBody()->ReadBytes(size, data.data(), 10), 0u);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// The local handle ends with the call, so the pointer is good only as long as the container keeps
// the child.
VkRTObjectBody* firstChild(VkRTContainer& root) {
    VkRTObject child;
    EXPECT_EQ(root.GetRTContainerBody()->GetFirstChild(&child), 0u);
    return child.GetRTObjectBody();
}

// The handler is a plain function, so a test steers and watches it through these globals. A test
// sets the result, and clears the counter if it checks it, before reading.
VKSTATUS gHandlerResult = 0;
std::uint32_t gHandlerCalls = 0;
VkGraphicHandlerRecord gLastCall{};

VKSTATUS handler(void* context) {
    ++gHandlerCalls;
    // The record is copied because the test looks at it after the read has returned, when the
    // pointer may no longer be valid.
    gLastCall = *static_cast<VkGraphicHandlerRecord*>(context);
    return gHandlerResult;
}

TEST_F(Pictures, ImageBytesGoIntoSegmentsOfTenKilobytesAndReadBackAsGiven) {
    struct Case {
        std::uint32_t length;
        std::uint32_t type;
        std::uint32_t segments;
        // The full length of the last segment record, with its 10 bytes in front of the data and
        // any padding.
        std::uint32_t lastRecordLength;
    };
    // A segment holds up to 10240 bytes. 10240 fills one, a record of 10250 bytes. 10241 leaves
    // one byte for a second, padded to 2, so 12. 25000 leaves 25000 - 20480 = 4520 for a third.
    for (const Case& c : {Case{10240, 1, 1, 10250}, Case{10241, 2, 2, 12}, Case{25000, 1, 3, 10 + 4520}}) {
        SCOPED_TRACE(c.length);
        Sinks sinks;
        Bytes image(c.length);
        // The value changes with the position, so a byte lost or moved at a segment boundary shows
        // when the image is compared.
        for (std::uint32_t i = 0; i < c.length; ++i) image[i] = std::uint8_t(i * 7);
        VkGraphic picture;
        ASSERT_EQ(picture.CreateFromImageData(image.data(), c.length, c.type), 0u);
        EXPECT_EQ(picture.GetImageType(), c.type);
        // Width and height go into the image header, which exists only once image data has been
        // accepted; the next test shows the refusal without it.
        ASSERT_EQ(picture.SetImageWidth(32), 0u);
        ASSERT_EQ(picture.SetImageHeight(16), 0u);
        const Bytes stored = sinks.commit(picture);
        // Picture record, image header, then the segments.
        ASSERT_GE(stored.size(), 56u);
        EXPECT_EQ(word(stored, 0), 0x99);
        EXPECT_EQ(stored[24], 1);
        // The image header starts behind the 28-byte picture record and is 28 bytes long itself,
        // so the segments begin at 56. Offsets 34 to 44 are its type, width, height, size and
        // segment count.
        EXPECT_EQ(word(stored, 28), 0x7D);
        EXPECT_EQ(word(stored, 34), c.type);
        EXPECT_EQ(word(stored, 36), 32);
        EXPECT_EQ(word(stored, 38), 16);
        // The image size is a four-byte value, put together here from its low and high words.
        EXPECT_EQ(word(stored, 40) | (word(stored, 42) << 16), c.length);
        EXPECT_EQ(word(stored, 44), c.segments);
        // Segments before the last are full, 10250 bytes each. For 25000 bytes that makes 56 + 2 *
        // 10250 + 4530.
        EXPECT_EQ(stored.size(), 56 + (c.segments - 1) * 10250 + c.lastRecordLength);
        // Steps back from the end to the start of the last segment record and reads the length in
        // its header.
        EXPECT_EQ(word(stored, stored.size() - c.lastRecordLength + 2), c.lastRecordLength);

        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, join({stored, kParagraph}));
        ASSERT_EQ(read(root, value), 0u);
        // From here this pointer hides the reader function for the rest of the iteration.
        VkGraphicBody* read = dynamic_cast<VkGraphicBody*>(firstChild(root));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetImageType(), c.type);
        EXPECT_EQ(imageBytes(read), image);
        EXPECT_EQ(sinks.commit(root), join({stored, kParagraph}));
    }
}

TEST_F(Pictures, SmallFilesAndTheirLimits) {
    Sinks sinks;
    VkGraphic gif, jpeg, empty, unsupported;
    ASSERT_EQ(gif.CreateFromImageData(kGif.data(), std::uint32_t(kGif.size()), 1), 0u);
    ASSERT_EQ(jpeg.CreateFromImageData(kJpeg.data(), std::uint32_t(kJpeg.size()), 2), 0u);
    EXPECT_EQ(imageBytes(gif.GetRTObjectBody()), kGif);
    EXPECT_EQ(imageBytes(jpeg.GetRTObjectBody()), kJpeg);
    // The odd JPEG length is padded in the record, not in the data size.
    const Bytes stored = sinks.commit(jpeg);
    // The first segment starts at 56: its true size of 23 is at offset 6 and the padded 24 at
    // offset 8.
    EXPECT_EQ(word(stored, 56 + 6), kJpeg.size());
    EXPECT_EQ(word(stored, 56 + 8), kJpeg.size() + 1);

    // A null pointer is accepted when the length is zero. The result has an image header without
    // segments, 56 bytes in all, and its type is not the one passed in.
    ASSERT_EQ(empty.CreateFromImageData(nullptr, 0, 1), 0u);
    EXPECT_EQ(empty.GetImageType(), VKIMAGE_OTHER);
    EXPECT_EQ(sinks.commit(empty).size(), 56u);

    // A refused type leaves the bare picture record of 28 bytes. There is no image header in it,
    // so setting a width is refused as well.
    EXPECT_EQ(unsupported.CreateFromImageData(kGif.data(), std::uint32_t(kGif.size()), 4), VKERR_FORMAT_NOT_SUPPORTED);
    const Bytes bare = sinks.commit(unsupported);
    ASSERT_EQ(bare.size(), 28u);
    EXPECT_EQ(bare[24], 1);
    EXPECT_EQ(unsupported.SetImageWidth(5), VKERR_WRONG_SITUATION);
    // Unlike the empty picture above, a null pointer with a length of 10 is an error.
    EXPECT_EQ(gif.CreateFromImageData(nullptr, 10, 1), VKERR_NULL_POINTER);
    // A constructor has no status to return, so a body of the wrong type, here a paragraph record,
    // is reported by throwing.
    EXPECT_EQ(thrownBy([] { VkGraphic g{VkRTObject(new VkRTObjectBody(std::uint16_t(0x81)))}; }), 0xC0000023u);
}

TEST_F(Pictures, RawRecordsAreCheckedBeforeTheyAreStored) {
    // The header announces two segments and one colour, and exactly these follow. The second
    // segment has an odd data length, so padding is covered too.
    const Bytes good = join({bitmapHeader(2, 1), bitmapSegment("abcd"), bitmapSegment("efg"), table(0x97, 1)});
    VkGraphic picture;
    ASSERT_EQ(picture.CreateFromImageData(good.data(), std::uint32_t(good.size()), 3), 0u);
    EXPECT_EQ(picture.GetImageType(), VKIMAGE_RECORDS);
    Sinks sinks;
    const Bytes stored = sinks.commit(picture);
    // Behind the 28-byte picture record the given records are stored byte for byte.
    EXPECT_EQ(Bytes(stored.begin() + 28, stored.end()), good);
    // Plain records, not a bitmap: a picture built this way has none.
    VkBitmap bitmap;
    EXPECT_EQ(picture.GetBitmap(&bitmap), VKWARN_NO_MATCH);

    // Records of other kinds end the walk.
    const Bytes mixed = join({bitmapHeader(1), bitmapSegment("ab"), kParagraph, bitmapSegment("cd")});
    ASSERT_EQ(picture.CreateFromImageData(mixed.data(), std::uint32_t(mixed.size()), 3), 0u);
    EXPECT_EQ(dynamic_cast<VkRTBaseContainerBody*>(picture.GetRTObjectBody())->GetChildCount(), 2u);

    // A Windows metafile header sets the picture's size.
    const Bytes metafile = join({winMetafileHeader(1, 300, 200), winMetafileSegment("wmf!")});
    ASSERT_EQ(picture.CreateFromImageData(metafile.data(), std::uint32_t(metafile.size()), 3), 0u);
    const Bytes withSize = sinks.commit(picture);
    // Offsets 6 and 8 are the first two words of the picture record, taken over from the metafile
    // header's width and height.
    EXPECT_EQ(word(withSize, 6), 300);
    EXPECT_EQ(word(withSize, 8), 200);

    // The true record length is 22 bytes: 18 in front of the data and 4 of data.
    Bytes longer = bitmapSegment("abcd");
    longer[2] = 40;  // the header names more bytes than there are
    Bytes bigData = bitmapSegment("abcd");
    bigData[16] = 200;  // a data size past the record
    Bytes shortHeader = bitmapHeader(0);
    shortHeader[2] = 20;  // a header shorter than its structure
    // Besides the three altered records, two headers count one segment more than follows, and a
    // single byte is too short even for a record header.
    const Bytes lying[] = {
        join({bitmapHeader(1), longer}),
        join({bitmapHeader(1), bigData}),
        shortHeader,
        join({bitmapHeader(3), bitmapSegment("ab"), bitmapSegment("cd")}),
        join({winMetafileHeader(2), winMetafileSegment("ab")}),
        Bytes{0x95},
    };
    for (const Bytes& records : lying) {
        SCOPED_TRACE(records.size());
        EXPECT_EQ(picture.CreateFromImageData(records.data(), std::uint32_t(records.size()), 3), VKERR_CORRUPT);
        // The same picture is used throughout and still held the metafile before the first case,
        // so zero children shows that a failed call drops the old contents as well.
        EXPECT_EQ(dynamic_cast<VkRTBaseContainerBody*>(picture.GetRTObjectBody())->GetChildCount(), 0u);
    }
}

TEST_F(Pictures, SharedImagesByNameAndByFormula) {
    Sinks sinks;
    // A named image holds no image bytes. Its picture is framed by markers and refers to the image
    // through a resource record.
    VkGraphic named(VkString("logo.gif"), 64, 48, 1);
    EXPECT_EQ(named.GetImageType(), VKIMAGE_NAMED_RESOURCE);
    const Bytes stored = sinks.commit(named);
    // Begin marker, picture, image header, resource record, end marker.
    EXPECT_EQ(stored[0], 0xDD);
    // The marker carries the signature of the record it frames. Being 6 bytes long, it shifts the
    // picture record to 6, the image header to 34 and the resource record to 62.
    EXPECT_EQ(word(stored, 4), 0x99);
    EXPECT_EQ(word(stored, 6), 0x99);
    EXPECT_EQ(word(stored, 34), 0x7D);
    EXPECT_EQ(word(stored, 40), 1);
    EXPECT_EQ(word(stored, 42), 64);
    EXPECT_EQ(word(stored, 62), 0xFFF6);
    EXPECT_EQ(word(stored, 70), 3);   // a named element
    EXPECT_EQ(word(stored, 72), 19);  // of the shared-image class
    EXPECT_NE(std::string(stored.begin(), stored.end()).find("logo.gif"), std::string::npos);
    EXPECT_EQ(stored[stored.size() - 6], 0xDE);

    VkFormula formula(VkString("\"logo\" + \".gif\""));
    // A compiled size above zero shows that the formula compiled, so that what follows does not
    // test an empty one.
    ASSERT_GT(formula.GetCompiledSize(), 0u);
    VkGraphic computed(formula);
    const Bytes byFormula = sinks.commit(computed);
    // The resource record starts at 62, so its flags stand at 66 behind the 4-byte header.
    EXPECT_EQ(word(byFormula, 66), 1);  // the formula flag
    EXPECT_EQ(word(byFormula, 72), 14);

    const std::pair<Bytes, std::uint32_t> cases[] = {{stored, VKIMAGE_NAMED_RESOURCE},
                                                     {byFormula, VKIMAGE_FORMULA_RESOURCE}};
    // The two kinds of reference differ in their resource records alone, and reading must tell
    // them apart and write each back unchanged.
    for (const auto& [records, type] : cases) {
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, join({records, kParagraph}));
        ASSERT_EQ(read(root, value), 0u);
        auto* picture = dynamic_cast<VkGraphicBody*>(firstChild(root));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->GetImageType(), type);
        EXPECT_EQ(sinks.commit(root), join({records, kParagraph}));
    }
}

TEST_F(Pictures, BitmapsAndMetafilesKeepTheirSegmentCountsInStep) {
    // Read through the reader so that the bodies are the bitmap and metafile classes.
    VkRTContainer root(new VkRTContainerBody(0));
    VkMemoryBlock value;
    makeValue(value, join({pictureRecord(), bitmapHeader(2), bitmapSegment("ab"), bitmapSegment("cd"), kParagraph}));
    ASSERT_EQ(read(root, value), 0u);
    // Each node is printed as type:signature in hex with its children in brackets: the container
    // holds picture 99, which holds bitmap 95 with two segments 96, and the paragraph stands
    // beside the picture.
    EXPECT_EQ(treeShape(root), "6:0(8:99(17:95(21:96 21:96 ) ) 37:81 )");
    VkGraphic picture(VkRTObject(firstChild(root)));
    VkBitmap bitmap;
    // This works because the reader built bitmap objects; a picture made directly from raw records
    // gave no match in an earlier test.
    ASSERT_EQ(picture.GetBitmap(&bitmap), 0u);
    auto* bitmapBody = dynamic_cast<VkBitmapBody*>(bitmap.GetRTObjectBody());
    ASSERT_NE(bitmapBody, nullptr);
    // Searches do not look inside pictures and bitmaps; counting does.
    VkRTObject found;
    EXPECT_EQ(picture.GetGraphicBody()->GetFirstChildOfType(VKRTTYPE_BITMAP, &found), VKWARN_NO_MATCH);
    EXPECT_EQ(bitmapBody->GetFirstChildOfType(VKRTTYPE_BITMAP_SEGMENT, &found), VKWARN_NO_MATCH);

    // A third segment: the header is rewritten to 3; in step, it is not written.
    VkBitmapSegment third(new VkBitmapSegmentBody(bitmapSegment("ef").data(), 20));
    ASSERT_EQ(bitmapBody->AddChild(third), 0u);
    // Starts as true so that the false expected afterwards must have been set by the call.
    bool pending = true;
    ASSERT_EQ(bitmapBody->UpdateDataHeader(&pending), 0u);
    EXPECT_FALSE(pending);
    EXPECT_EQ(bitmapBody->GetSegmentCount(), 3u);
    // Clearing the mark makes the second update observable: had it written the header again, the
    // body would count as modified.
    ASSERT_EQ(bitmapBody->SetModified(false), 0u);
    ASSERT_EQ(bitmapBody->UpdateDataHeader(&pending), 0u);
    EXPECT_FALSE(bitmapBody->IsModified());

    // Handles take their own type and its descendants only.
    VkMetafile anyMetafile;
    // This metafile fits the general metafile handle but not the Windows one, so the same object
    // tests both an accepted and a refused assignment.
    VkRTObject pm(new VkPMMetafileBody(std::uint16_t(0x9E)));
    EXPECT_EQ(thrownBy([&] { anyMetafile = pm; }), 0u);
    VkWinMetafile windows;
    EXPECT_EQ(thrownBy([&] { windows = pm; }), 0xC0000023u);
    VkBitmapSegment segment;
    VkRTObject colours(new VkBitmapColorTableBody(std::uint16_t(0x97)));
    EXPECT_EQ(thrownBy([&] { segment = colours; }), 0xC0000023u);
    // A null object has no type that could conflict, so it is accepted where the colour table was
    // refused.
    EXPECT_EQ(thrownBy([&] { segment = VkRTObject(); }), 0u);
    VkBitmapPatternTableBody patterns(std::uint16_t(0x98));
    // Two different refusals: a source of another class is inappropriate, and a body given itself
    // as its source is an invalid parameter.
    EXPECT_EQ(colours.GetRTObjectBody()->CopyFrom(&patterns, 0), VKERR_INAPPROPRIATE);
    EXPECT_EQ(colours.GetRTObjectBody()->CopyFrom(colours.GetRTObjectBody(), 0), VKERR_INVALID_PARAMETER);

    // A Macintosh metafile counts at offset 14.
    Bytes macHeader(16, 0);
    macHeader[0] = 0xA0;
    macHeader[2] = 16;
    VkRTObject mac(new VkMacMetafileBody(macHeader.data(), 16));
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(static_cast<VkMacMetafileBody*>(mac.GetRTObjectBody())
                      ->AddChild(VkRTObject(new VkMacMetafileSegmentBody(std::uint16_t(0x9C)))),
                  0u);
    ASSERT_EQ(static_cast<VkMacMetafileBody*>(mac.GetRTObjectBody())->UpdateDataHeader(&pending), 0u);
    EXPECT_EQ(static_cast<VkMacMetafileBody*>(mac.GetRTObjectBody())->GetHeaderWord(14), 2u);
}

// A picture's border (0xFFFC) and its records 0xE0 and 0xDF come back where they stood,
// behind the picture record or behind its data, whether the tree was edited elsewhere or
// not, and inside an attachment icon's picture too.
TEST_F(Pictures, CompanionRecordsAreWrittenBackWhereTheyStood) {
    const Bytes border = wordRecord(0xFFFC, Bytes(8, 1));
    const Bytes e0 = byteRecord(0xE0, {1, 2, 3, 4}), df = byteRecord(0xDF, {5, 6});
    // Supplies real attachment icon records to work on, so the picture inside them is found by its
    // offset and not built by hand.
    VkRTAttachment icon(VkString("C:\\docs\\plan.txt"), VkString("ATT1"));
    Sinks sinks;
    Bytes inIcon = sinks.commit(icon);
    // Confirms that the picture record starts at 32; the insertion point below is worked out from
    // there.
    ASSERT_EQ(word(inIcon, 32), 0x99);
    // Adding the length stored in the picture record gives the offset just behind it, where the
    // 0xE0 record is inserted.
    const std::size_t afterPicture = 32 + word(inIcon, 34);
    inIcon.insert(inIcon.begin() + afterPicture, e0.begin(), e0.end());
    struct Case {
        const char* name;
        Bytes records;
    } cases[] = {
        {"behind the picture record",
         join({pictureRecord(), border, df, bitmapHeader(1), bitmapSegment("ab"), kParagraph})},
        {"behind the data", join({pictureRecord(), bitmapHeader(1), bitmapSegment("ab"), e0, border, kParagraph})},
        {"around an image", join({pictureRecord(), e0, longRecord(0x7D, Bytes(22, 0)), df, textRecord("after")})},
        {"in an attachment icon", inIcon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, c.records);
        ASSERT_EQ(read(root, value), 0u);
        // The size has to count the companion records too, since a commit writes them.
        EXPECT_EQ(root.GetSize(), c.records.size());
        EXPECT_EQ(sinks.commit(root), c.records);
        // Text added behind the picture changes the tree without touching the picture, and the
        // records must still be written in their old places in front of it.
        VkStylizedText more(VkString("more"));
        ASSERT_EQ(root.AddChild(more), 0u);
        EXPECT_EQ(sinks.commit(root), join({c.records, textRecord("more", more.GetFontID())}));
    }
}

// Event and code records of a picture's script: a picture writes them behind its data,
// inside its 0xDD/0xDE frame.
TEST_F(Pictures, AttachedRecordsAreWrittenBackWhereTheyStood) {
    Bytes eventBody(4, 0);
    for (std::uint16_t v : {1, 4, 2, 0}) put16(eventBody, v);
    eventBody.resize(28, 0);
    const Bytes event = wordRecord(0xFFF9, eventBody);
    Bytes codeBody;
    for (std::uint16_t v : {0xFFF9, 2, 512, 0, 0, 0, 0}) put16(codeBody, v);
    codeBody.insert(codeBody.end(), {'o', 'k'});
    const Bytes code = wordRecord(0xFFDC, codeBody);
    // The last word of each marker is 0x0099, so the frame belongs to a picture record.
    const Bytes begin{0xDD, 6, 0, 0, 0x99, 0}, end{0xDE, 6, 0, 0, 0x99, 0};
    const Bytes image = longRecord(0x7D, Bytes(22, 0));
    struct Case {
        const char* name;
        Bytes records;
        // Of the five cases just the last has its script where a picture would write it. In the
        // others the records must stay outside the script so that a commit does not move them.
        bool attached;  // the picture holds them as its script's records
    } cases[] = {
        {"without a frame, before the data",
         join({pictureRecord(), code, bitmapHeader(1), bitmapSegment("ab"), kParagraph}), false},
        {"without a frame, behind the data", join({pictureRecord(), image, event, code, kParagraph}), false},
        {"in the frame, before the data", join({begin, pictureRecord(), event, code, image, end}), false},
        {"in the frame, between records of the data",
         join({begin, pictureRecord(), image, code, wordRecord(0xFF76, {1, 2}), end}), false},
        {"in the frame, behind the data", join({begin, pictureRecord(), image, event, code, end}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, c.records);
        ASSERT_EQ(read(root, value), 0u);
        auto* picture = dynamic_cast<VkGraphicBody*>(firstChild(root));
        ASSERT_NE(picture, nullptr);
        // The inner container is where script records taken by the picture are kept, so a null one
        // means they were left in place.
        EXPECT_EQ(!picture->GetInnerContainer().IsNull(), c.attached);
        EXPECT_EQ(root.GetSize(), c.records.size());
        Sinks sinks;
        EXPECT_EQ(sinks.commit(root), c.records);
    }
}

TEST_F(Pictures, ACopyKeepsImageTypeButNotCompanionRecords) {
    VkRTContainer root(new VkRTContainerBody(0));
    VkMemoryBlock value;
    makeValue(value, join({pictureRecord(), wordRecord(0xFFFC, Bytes(8, 1)), bitmapHeader(1), bitmapSegment("ab"),
                           kParagraph}));
    ASSERT_EQ(read(root, value), 0u);
    auto* read = dynamic_cast<VkGraphicBody*>(firstChild(root));
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->GetBorderRecord().IsNull());
    VkGraphic copy;
    // The copy is made from the picture read above, whose border was just confirmed, so a missing
    // border in the copy comes from the copying.
    ASSERT_EQ(copy.CopyFrom(VkRTObject(read)), 0u);
    EXPECT_EQ(copy.GetImageType(), VKIMAGE_RECORDS);
    EXPECT_TRUE(copy.GetGraphicBody()->GetBorderRecord().IsNull());
    VkBitmap bitmap;
    EXPECT_EQ(copy.GetBitmap(&bitmap), 0u);
    Sinks sinks;
    // The expected bytes are the input without the border record and the paragraph.
    EXPECT_EQ(sinks.commit(copy), join({pictureRecord(), bitmapHeader(1), bitmapSegment("ab")}));
}

// The records 0xE0 and 0xDF stored beside the data, before it or after it, in the byte or
// the word form, around a bitmap or an image: read back in place as part of the picture,
// which a cursor passes in one step and a delete takes whole, and left out of a copy of
// the picture, of a range copied over it and of the whole text inserted elsewhere.
TEST_F(Pictures, CompanionRecordsInEitherOrderAndFormAreOneObjectWithThePicture) {
    Sinks sinks;
    // Three words and then zeros up to the 22 bytes of an image header body. The segment below
    // carries two data bytes, so its true and padded lengths are equal.
    Bytes imageHeader;
    for (std::uint16_t v : {1, 1, 1}) put16(imageHeader, v);
    imageHeader.resize(22, 0);
    Bytes imageSegment;
    put16(imageSegment, 2);
    put16(imageSegment, 2);
    imageSegment.insert(imageSegment.end(), {'G', 'I'});
    const Bytes bitmap = join({bitmapHeader(1), bitmapSegment("ab")});
    const Bytes image = join({longRecord(0x7D, imageHeader), longRecord(0x7C, imageSegment)});
    // In both arrays the 0xE0 record comes first and the 0xDF record second; the loops rely on
    // that order.
    const Bytes bytes[] = {byteRecord(0xE0, Bytes(6, 2)), byteRecord(0xDF, Bytes(4, 3))};
    const Bytes words[] = {wordRecord(0xFFE0, Bytes(4, 2)), wordRecord(0xFFDF, Bytes(4, 3))};
    const Bytes before = textRecord("before"), after = textRecord("after");
    // Two kinds of data, two record forms and two positions make eight runs.
    for (const Bytes* kind : {&bitmap, &image}) {
        const Bytes& data = *kind;
        for (const Bytes* companions : {bytes, words}) {
            const Bytes& e0 = companions[0];
            const Bytes& df = companions[1];
            for (bool first : {true, false}) {
                SCOPED_TRACE(std::string(kind == &bitmap ? "bitmap" : "image") +
                             (companions == bytes ? ", byte form" : ", word form") + (first ? ", before" : ", after"));
                // The position changes the order of the pair as well: 0xE0 then 0xDF in front of
                // the data, 0xDF then 0xE0 behind it.
                const Bytes picture =
                    first ? join({pictureRecord(), e0, df, data}) : join({pictureRecord(), data, df, e0});
                VkRTContainer root(new VkRTContainerBody(0));
                VkMemoryBlock value;
                const Bytes stored = join({before, picture, after});
                makeValue(value, stored);
                ASSERT_EQ(read(root, value), 0u);
                EXPECT_EQ(sinks.commit(root), stored) << treeShape(root);
                // Three children are the text, the picture and the text behind it; a companion
                // record standing on its own would raise the count.
                EXPECT_EQ(root.GetRTContainerBody()->GetChildCount(), 3u) << treeShape(root);
                VkRTObject found;
                ASSERT_EQ(root.GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_GRAPHIC, &found), 0u);

                // One step from before the picture stands before the text behind it.
                VkRTCursor step;
                ASSERT_EQ(root.GetStartCursor(&step), 0u);
                VkRTObject next;
                // Steps on until the picture is the next object. The limit of ten keeps a cursor
                // that never reaches it from looping forever, and the check below then fails.
                for (int n = 0; n < 10 && step.GetObjectAfter(&next) == 0 && !next.IsType(VKRTTYPE_GRAPHIC); ++n)
                    step.GotoNext();
                ASSERT_TRUE(next.IsType(VKRTTYPE_GRAPHIC)) << treeShape(root);
                // If the companions were objects of their own, this single step would stop in
                // front of one of them and not before the text.
                ASSERT_EQ(step.GotoNext(), 0u);
                ASSERT_EQ(step.GetObjectAfter(&next), 0u);
                EXPECT_TRUE(next.IsType(VKRTTYPE_STYLIZED_TEXT) || next.IsType(VKRTTYPE_CHAR)) << next.GetType();

                VkGraphic copy;
                ASSERT_EQ(copy.CopyFrom(found), 0u);
                EXPECT_EQ(sinks.commit(copy), join({pictureRecord(), data}));

                // The range runs from start to end, so it covers the picture whole. Its own
                // container and a tree it is appended to are both checked.
                VkRTCursor start, end;
                ASSERT_EQ(root.GetStartCursor(&start), 0u);
                ASSERT_EQ(root.GetEndCursor(&end), 0u);
                VkRichText range;
                ASSERT_EQ(root.CopyRange(start, end, &range), 0u);
                VkRTContainer elsewhere(new VkRTContainerBody(0));
                ASSERT_EQ(elsewhere.Append(range), 0u);
                VkRTContainer whole = range.GetContainer();
                for (const Bytes& copied : {sinks.commit(whole), sinks.commit(elsewhere)}) {
                    // The picture data must be found first; otherwise the absence of the
                    // companions would also hold for a copy that lost the whole picture.
                    EXPECT_NE(std::search(copied.begin(), copied.end(), data.begin(), data.end()), copied.end());
                    for (const Bytes& companion : {e0, df})
                        EXPECT_EQ(std::search(copied.begin(), copied.end(), companion.begin(), companion.end()),
                                  copied.end());
                }
                EXPECT_EQ(sinks.commit(root), stored) << "the source keeps its records";

                // The handle found before the copies were made is used here, and deleting through
                // it must remove the companions too, leaving just the two texts.
                EXPECT_EQ(root.GetRTContainerBody()->Delete(&found), 0u);
                EXPECT_EQ(sinks.commit(root), join({before, after})) << treeShape(root);
            }
        }
    }
}

TEST_F(Pictures, APictureIsDeletedAsAnObject) {
    VkThrowModeScope quiet(false);
    Sinks sinks;
    const Bytes before = textRecord("before"), after = textRecord("after");
    // One made from image bytes, and one read from its records.
    VkGraphic made;
    ASSERT_EQ(made.CreateFromImageData(kGif.data(), std::uint32_t(kGif.size()), 1), 0u);
    const Bytes picture = sinks.commit(made);
    // The first set of records holds an image header with segments, the second a bitmap, so both
    // kinds of picture content are deleted.
    for (const Bytes& records : {picture, join({pictureRecord(), bitmapHeader(1), bitmapSegment("ab")})}) {
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, join({before, records, after}));
        ASSERT_EQ(read(root, value), 0u);
        VkRTObject found;
        ASSERT_EQ(root.GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_GRAPHIC, &found), 0u);
        EXPECT_EQ(root.GetRTContainerBody()->Delete(&found), 0u);
        // Delete clears the handle it was given, so the caller cannot go on using the removed
        // picture through it.
        EXPECT_TRUE(found.IsNull());
        EXPECT_EQ(root.GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_GRAPHIC, &found), VKWARN_NO_MATCH);
        EXPECT_EQ(sinks.commit(root), join({before, after})) << treeShape(root);
    }
}

TEST_F(Pictures, TheReaderClosesCompletePicturesAndRefusesOverfullData) {
    // Complete after two segments: the paragraph lands beside the picture.
    {
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value,
                  join({pictureRecord(), bitmapHeader(2), bitmapSegment("ab"), bitmapSegment("cd"), kParagraph}));
        ASSERT_EQ(read(root, value), 0u);
        EXPECT_EQ(treeShape(root), "6:0(8:99(17:95(21:96 21:96 ) ) 37:81 )");
    }
    // A third segment comes after the picture is closed: refused whatever the handler.
    session_->SetGraphicHandler(handler);
    // A result of 0 lets the reader go on, so a failed read below cannot be the handler's doing.
    gHandlerResult = 0;
    gHandlerCalls = 0;
    {
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, join({pictureRecord(), bitmapHeader(2), bitmapSegment("ab"), bitmapSegment("cd"),
                               bitmapSegment("ef")}));
        EXPECT_EQ(read(root, value), VKERR_CORRUPT_GRAPHIC);
        // The bitmap counted two segments and was closed after them. The third has no open picture
        // to belong to, so the read fails without asking the handler.
        EXPECT_EQ(gHandlerCalls, 0u);
    }
    // A pattern table that never comes keeps the bitmap open.
    {
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        // The header announces one pattern table, so one segment does not complete the bitmap. The
        // paragraph is therefore placed inside it, and the table that follows still lands there.
        makeValue(value,
                  join({pictureRecord(), bitmapHeader(1, 0, 1), bitmapSegment("ab"), kParagraph, table(0x98, 1)}));
        ASSERT_EQ(read(root, value), 0u);
        EXPECT_EQ(treeShape(root), "6:0(8:99(17:95(21:96 37:81 23:98 ) ) )");
    }
    // Image headers give the image type: no data means a shared image.
    struct Case {
        std::uint16_t format;
        std::uint32_t size;
        std::uint32_t type;
    };
    // Formats 1 and 2 with data give the types 1 and 2. Format 1 with size 0 gives 4, and format 9
    // gives 6, so the size counts as well as the format.
    for (const Case& c : {Case{1, 10, 1}, Case{2, 10, 2}, Case{1, 0, 4}, Case{9, 10, 6}}) {
        Bytes header;
        put16(header, c.format);
        put32(header, 0);
        put32(header, c.size);
        put32(header, 1);
        header.resize(22, 0);
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, join({pictureRecord(), longRecord(0x7D, header), kParagraph}));
        ASSERT_EQ(read(root, value), 0u);
        EXPECT_EQ(dynamic_cast<VkGraphicBody*>(firstChild(root))->GetImageType(), c.type) << c.format;
    }
}

TEST_F(Pictures, TheHandlerDecidesAboutDamagedPictureData) {
    // Three kinds of damage: three segments where two are counted, one segment where two are
    // counted, and a colour table that is announced but never follows. The metafile in the last
    // two is complete.
    const Bytes overfull = join({pictureRecord(), bitmapHeader(2, 1), bitmapSegment("ab"), bitmapSegment("cd"),
                                 bitmapSegment("ef"), table(0x97, 2), kParagraph});
    const Bytes underfull = join({pictureRecord(), bitmapHeader(2), bitmapSegment("ab"), winMetafileHeader(1),
                                  winMetafileSegment("wm"), kParagraph});
    const Bytes unfinished = join({pictureRecord(), bitmapHeader(1, 1), bitmapSegment("ab"), winMetafileHeader(1),
                                   winMetafileSegment("wm"), kParagraph});
    // Without a handler damaged data stops the read.
    for (const Bytes& records : {overfull, underfull, unfinished}) {
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, records);
        EXPECT_EQ(read(root, value), VKERR_CORRUPT_GRAPHIC);
    }
    session_->SetGraphicHandler(handler);
    // Zero tells the reader to carry on, so the blocks below show what it repairs and what it
    // removes.
    gHandlerResult = 0;
    Sinks sinks;
    // Too many segments: the header is made to count them and the picture stays.
    {
        gHandlerCalls = 0;
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, overfull);
        ASSERT_EQ(read(root, value), 0u);
        // One call for the whole read: after the handler agrees, the table behind the surplus
        // segment raises no further question.
        EXPECT_EQ(gHandlerCalls, 1u);
        // The record is packed: copy its fields out before the checks take references.
        const auto signature = gLastCall.Signature;
        const VKSTATUS status = gLastCall.Status;
        const std::uint32_t position = gLastCall.Position;
        EXPECT_EQ(signature, 0x96);
        EXPECT_EQ(status, VKERR_CORRUPT_GRAPHIC);
        // The position is where the surplus segment starts: 28 for the picture record, 38 for the
        // bitmap header and 20 for each of the two segments before it, 106 in all.
        EXPECT_EQ(position, 28u + 38 + 2 * 20);
        EXPECT_EQ(treeShape(root), "6:0(8:99(17:95(21:96 21:96 21:96 22:97 ) ) 37:81 )");
        const Bytes stored = sinks.commit(root);
        // The bitmap header follows the 28-byte picture record and keeps its count at offset 32.
        // It was stored as 2 and is now 3.
        EXPECT_EQ(word(stored, 28 + 32), 3);
    }
    // Too few: the bitmap ends at the metafile header and is made to count one.
    {
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, underfull);
        ASSERT_EQ(read(root, value), 0u);
        // The metafile ends up beside the bitmap within the same picture, and the paragraph still
        // follows outside it.
        EXPECT_EQ(treeShape(root), "6:0(8:99(17:95(21:96 ) 12:9f(13:9b ) ) 37:81 )");
        EXPECT_EQ(word(sinks.commit(root), 28 + 32), 1);
    }
    // A colour table that never came cannot be repaired: the picture goes.
    {
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, unfinished);
        ASSERT_EQ(read(root, value), 0u);
        // The picture is removed as a whole, including its intact metafile, while the paragraph
        // behind it is kept.
        EXPECT_EQ(treeShape(root), "6:0(37:81 )");
        EXPECT_EQ(sinks.commit(root), kParagraph);
    }
    // A handler that refuses ends the read with its status.
    {
        // The same overfull records were accepted above, so the handler's answer alone makes this
        // read fail.
        gHandlerResult = 0xC0000026u;
        VkRTContainer root(new VkRTContainerBody(0));
        VkMemoryBlock value;
        makeValue(value, overfull);
        EXPECT_EQ(read(root, value), 0xC0000026u);
    }
}

}  // namespace
