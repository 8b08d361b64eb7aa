// Font tables and font styles: the "$Fonts" value read and written, face numbering and
// its limits, the attribute byte, standard faces, merging and equality.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/cppapi/tests/layer.h"
#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vknoteb.h"

namespace {

class Fonts : public Layer {};

VkString G_(const char* s) { return VkString::FromGMBCS(s); }

// A "$Fonts" value: type word, header (signature, length, count), the faces.
std::vector<std::uint8_t> fontsValue(const std::vector<VkFontFace>& faces, std::uint16_t count = 0xFFFF) {
    // 0xFFFF means "as many as there are faces". Any other count is written as given, so a test
    // can build a header that disagrees with its contents.
    if (count == 0xFFFF) count = static_cast<std::uint16_t>(faces.size());
    // Words are stored low byte first. The length of 6 covers the three header words and not the
    // faces, and a count of 256 becomes the bytes 0x00 0x01.
    std::vector<std::uint8_t> v = {
        1, 0, 0x8B, 0xFF, 6, 0, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
    // Each face is appended as its image in memory, so the value relies on VkFontFace having the
    // stored layout.
    for (const VkFontFace& f : faces) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&f);
        v.insert(v.end(), p, p + sizeof f);
    }
    return v;
}

// strncpy fills the unused part of the name with zeros up to the last byte but one, which matters
// because written tables are compared byte for byte.
VkFontFace face(std::uint8_t number, std::uint8_t family, const char* name) {
    VkFontFace f;
    f.Face = number;
    f.Family = family;
    std::strncpy(f.Name, name, sizeof f.Name - 1);
    return f;
}

}  // namespace

// The low four flags pass through unchanged and at most one of 0x10, 0x20, 0x80, 0x100 and 0x200
// may join them. The last two do not fit a byte and are stored as 0x90 and 0xA0, so 0x10F becomes
// 0x9F and 0x205 becomes 0xA5. 0x30 and 0x180 each combine two of them and are refused.
TEST_F(Fonts, StyleFlagsAndTheAttributeByte) {
    struct Case {
        std::uint32_t flags;
        bool valid;
        std::uint8_t byte;
    } cases[] = {
        {0x0F, true, 0x0F},  {0x10, true, 0x10},  {0x2A, true, 0x2A}, {0x81, true, 0x81},
        {0x10F, true, 0x9F}, {0x205, true, 0xA5}, {0x30, false, 0},   {0x180, false, 0},
        {0x40, false, 0},    {0x400, false, 0},   {0x0, true, 0x00},
    };
    for (const Case& c : cases) {
        std::uint8_t byte = 0;
        ASSERT_EQ(VkEncodeFontAttributes(c.flags, &byte), c.valid) << std::hex << c.flags;
        if (c.valid) {
            EXPECT_EQ(byte, c.byte) << std::hex << c.flags;
            EXPECT_EQ(VkDecodeFontAttributes(byte), c.flags) << std::hex << c.flags;
        }
    }
    VkThrowModeScope off(false);
    VkFontStyle style;
    EXPECT_EQ(style.SetAttributes(0x30), VKERR_INVALID_PARAMETER);
    // The refused call must not leave a default body behind.
    EXPECT_TRUE(style.IsNull());
    ASSERT_EQ(style.SetAttributes(0x10F), 0u);  // a default body first
    // From the top byte down: point size 10, a zero byte, the attribute byte 0x9F and face 1.
    EXPECT_EQ(style.GetFontID(), 0x0A009F01u);
    EXPECT_EQ(style.GetAttributes(), 0x10Fu);
}

TEST_F(Fonts, ATableReadsItsFacesAndNumbersNewOnesAboveTheHighest) {
    VkThrowModeScope off(false);
    std::vector<std::uint8_t> value = fontsValue({face(5, 0x22, "Garamond"), face(6, 0x31, "Consolas")});
    VkFontTableBody table(value.data(), static_cast<std::uint32_t>(value.size()));
    EXPECT_EQ(table.GetFaceCount(), 2u);
    VkFontFace f;
    ASSERT_EQ(table.GetFace(6, &f), 0u);
    EXPECT_STREQ(f.Name, "Consolas");
    // A miss is a warning, not an error, and still fills in a substitute face that carries the
    // number asked for.
    EXPECT_EQ(table.GetFace(9, &f), VKWARN_NO_MATCH);
    EXPECT_STREQ(f.Name, "MS_SERIF");
    EXPECT_EQ(f.Face, 9);
    EXPECT_EQ(f.Family, 0);
    EXPECT_EQ(table.GetFace("garamond", &f), VKWARN_NO_MATCH);  // names compare exactly
    EXPECT_EQ(f.Face, 0);
    // Faces 1 and 4 are standard ones known without an entry in the table, whereas 3 is no face
    // number at all.
    ASSERT_EQ(table.GetFace(1, &f), 0u);
    EXPECT_STREQ(f.Name, "Default Sans Serif");
    EXPECT_EQ(table.GetFace(3, &f), VKERR_INVALID_PARAMETER);

    std::uint8_t n = 0, four = 4, seven = 7;
    // The first argument is the position to insert at; 3 lies beyond the end of a table of two
    // faces.
    EXPECT_EQ(table.AddFace(3, "Late", 0, nullptr, &n), VKERR_OUT_OF_RANGE);
    EXPECT_EQ(table.AddFace(0, "Garamond", 0, nullptr, &n), VKERR_FACE_EXISTS);
    // Numbers below 5 cannot be given to a table's own faces.
    EXPECT_EQ(table.AddFace(0, "Low", 0, &four, &n), VKERR_INVALID_PARAMETER);
    ASSERT_EQ(table.AddFace(0, "Seven", 0x12, &seven, &n), 0u);
    EXPECT_EQ(n, 7);
    // Without a number asked for, the face gets the highest one plus 1, here 7 + 1, wherever in
    // the table it is inserted.
    ASSERT_EQ(table.AddFace(1, "Next", 0x2E, nullptr, &n), 0u);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(table.AddFace(0, "Again", 0, &seven, &n), VKERR_FACE_EXISTS);
    std::uint8_t number = 0, pitch = 0, group = 0;
    VkString name;
    bool f4 = false, f8 = false;
    // Position 1 is "Next", inserted after "Seven" and before the two faces read from the value.
    // Its family 0x2E splits into group 0x20, the flags 8 and 4, and pitch 2.
    ASSERT_EQ(table.GetFaceInfo(1, &number, &pitch, &group, &name, &f4, &f8), 0u);
    EXPECT_EQ(number, 8);
    EXPECT_EQ(pitch, 2);
    EXPECT_EQ(group, 0x20);
    EXPECT_TRUE(f4 && f8);
    EXPECT_STREQ(name.GetTextPtr(), "Next");

    // Written back and read by a new body: the order of the table is kept.
    ASSERT_EQ(table.WriteToBlock(), 0u);
    EXPECT_TRUE(table.IsModified());
    // The buffer is sized only after WriteToBlock, when the value has grown to four faces.
    std::vector<std::uint8_t> written(table.GetValueSize());
    ASSERT_EQ(table.GetValueBytes(0, static_cast<std::uint32_t>(written.size()), written.data()), 0u);
    EXPECT_EQ(written, fontsValue({face(7, 0x12, "Seven"), face(8, 0x2E, "Next"), face(5, 0x22, "Garamond"),
                                   face(6, 0x31, "Consolas")}));
    VkFontTableBody again(written.data(), static_cast<std::uint32_t>(written.size()));
    ASSERT_EQ(again.GetFace(8, &f), 0u);
    EXPECT_STREQ(f.Name, "Next");
    EXPECT_EQ(again.GetFaceCount(), 4u);
    EXPECT_EQ(again.GetHighestFace(), 8);
}

TEST_F(Fonts, TableLimitsAndDamagedValues) {
    VkThrowModeScope off(false);
    VkFontTableBody empty;
    EXPECT_EQ(empty.GetFaceCount(), 0u);
    // An empty table reports 4, the last standard face, so the first face added becomes 5.
    EXPECT_EQ(empty.GetHighestFace(), 4);
    std::uint8_t n = 0;
    ASSERT_EQ(empty.AddFace(0, "First", 0, nullptr, &n), 0u);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(empty.AddFace(0, "A face name of more than 31 bytes", 0, nullptr, &n), VKERR_STRING_TOO_LONG);

    std::vector<VkFontFace> many;
    // The numbers run from 5 to 254 and then start again at 5, so each fits its byte; it is the
    // count of 256 that is refused.
    for (int i = 0; i < 256; ++i)
        many.push_back(face(static_cast<std::uint8_t>(5 + i % 250), 0, ("F" + std::to_string(i)).c_str()));
    std::vector<std::uint8_t> value = fontsValue(many);
    VkFontTableBody tooMany(value.data(), static_cast<std::uint32_t>(value.size()));
    EXPECT_EQ(tooMany.ReadTable(), VKERR_TOO_MANY_FONTS);

    many.resize(250);
    value = fontsValue(many);
    VkFontTableBody full(value.data(), static_cast<std::uint32_t>(value.size()));
    // The constructor does not parse the value. GetFaceCount on the next line triggers the
    // reading, after which the highest face is known.
    EXPECT_EQ(full.GetHighestFace(), 0);  // not read yet
    EXPECT_EQ(full.GetFaceCount(), 250u);
    EXPECT_EQ(full.GetHighestFace(), 254);
    // With 254 taken, 255 is the last number a byte can hold, so the next face has none left.
    ASSERT_EQ(full.AddFace(0, "255", 0, nullptr, &n), 0u);
    EXPECT_EQ(full.AddFace(0, "256", 0, nullptr, &n), VKERR_TOO_MANY_FONTS);

    // A count that runs past the value is refused, not read.
    value = fontsValue({face(5, 0, "Only")}, 3);
    VkFontTableBody cut(value.data(), static_cast<std::uint32_t>(value.size()));
    EXPECT_EQ(cut.ReadTable(), VKERR_CORRUPT);

    // An unchanged table writes nothing; a closed one reads nothing.
    value = fontsValue({});
    VkFontTableBody zero(value.data(), static_cast<std::uint32_t>(value.size()));
    // A header with no faces is a valid value, unlike one whose count promises more than follows.
    ASSERT_EQ(zero.ReadTable(), 0u);
    EXPECT_EQ(zero.WriteToBlock(), 0u);
    EXPECT_FALSE(zero.IsModified());
    ASSERT_EQ(zero.Close(), 0u);
    EXPECT_EQ(zero.Close(), VKWARN_NOT_OPEN);
    EXPECT_EQ(zero.ReadTable(), VKERR_CLOSED);
}

TEST_F(Fonts, StylesOfStandardAndTableFaces) {
    VkThrowModeScope off(false);
    VkFontStyle unset;
    // A style without a body throws here although the mode is off, since a font ID leaves no room
    // for a status.
    EXPECT_EQ(thrownBy([&] { unset.GetFontID(); }), VKERR_UNINITIALIZED_ARGUMENT);
    VkFontStyle style;
    style.SetToDefault();
    EXPECT_EQ(style.GetFontID(), VKFONTID_DEFAULT);
    EXPECT_EQ(style.GetPointSize(), 10);
    EXPECT_EQ(style.SetFaceID(3), VKERR_INVALID_PARAMETER);
    // The name of a standard face is accepted only with a family that suits it; neither 0x22 nor
    // 0x11 does for this one.
    EXPECT_EQ(style.SetFaceName(G_("Default Serif"), 0x22), VKERR_STANDARD_FACE_FAMILY);
    EXPECT_EQ(style.SetFaceName(G_("Default Serif"), 0x11), VKERR_STANDARD_FACE_FAMILY);
    // "Courier" with this family is mapped to standard face 4, so the name read back is the
    // standard one and not the one given.
    ASSERT_EQ(style.SetFaceName(G_("Courier"), 0x31), 0u);
    EXPECT_EQ(style.GetFaceID(), 4);
    EXPECT_STREQ(style.GetFaceName().GetTextPtr(), "Default Monospace");
    EXPECT_EQ(style.GetPitch(), 1);
    EXPECT_EQ(style.SetFaceName(G_("A face name that is longer than 32"), 0x22), VKERR_STRING_TOO_LONG);

    // A face of the note's own takes its number from the table.
    VkFontTableBody table;
    VkFontStyle own;
    ASSERT_EQ(own.SetFaceName(G_("Garamond"), 0x12), 0u);
    std::uint8_t number = 0;
    VkFontFace f;
    ASSERT_EQ(own.GetFace(&f), 0u);
    ASSERT_EQ(table.FindOrAddFace(f.Name, f.Family, &number), 0u);
    // The second call finds the face added by the first and gives the same number, so the count
    // stays at 1.
    ASSERT_EQ(table.FindOrAddFace("Garamond", 0x12, &number), 0u);
    EXPECT_EQ(number, 5);
    EXPECT_EQ(table.GetFaceCount(), 1u);
    // The face number is the low byte of the font ID, so only that byte is replaced. The table
    // goes along because a number from 5 up has a name only through it.
    ASSERT_EQ(own.SetFontID((own.GetFontID() & 0xFFFFFF00u) | number, &table), 0u);
    EXPECT_STREQ(own.GetFaceName().GetTextPtr(), "Garamond");
    EXPECT_EQ(own.GetFamilyGroup(), 0x10);
    // Face 9 is not in the table: its name cannot be given.
    VkFontStyle orphan(0x0A000009u, 0, &table);
    EXPECT_EQ(thrownBy([&] { orphan.GetFaceName(); }), VKERR_CORRUPT);

    // Copies have bodies of their own; merge takes the parts of the mask.
    VkFontStyle copy(own);
    ASSERT_EQ(copy.SetPointSize(14), 0u);
    EXPECT_EQ(own.GetPointSize(), 10);
    EXPECT_FALSE(copy == own);
    ASSERT_EQ(copy.SetPointSize(10), 0u);
    EXPECT_TRUE(copy == own);
    VkFontStyle bold;
    ASSERT_EQ(bold.SetAttributes(VKFONT_BOLD | VKFONT_SUPERSCRIPT), 0u);
    ASSERT_EQ(bold.SetColor(VkColor(std::uint16_t{2})), 0u);
    ASSERT_EQ(bold.SetPointSize(20), 0u);
    VkFontStyle merged(own);
    // Only the parts in the mask are taken: bold and colour come over, while superscript, size 20
    // and the face stay behind.
    ASSERT_EQ(merged.Merge(bold, VKFONT_BOLD | VKFONTMERGE_COLOR), 0u);
    EXPECT_EQ(merged.GetAttributes(), static_cast<std::uint32_t>(VKFONT_BOLD));
    EXPECT_EQ(static_cast<std::uint16_t>(merged.GetColor()), 2);
    EXPECT_EQ(merged.GetPointSize(), 10);
    EXPECT_STREQ(merged.GetFaceName().GetTextPtr(), "Garamond");
    // A full mask copies every part, so the two styles compare equal. It also brings in
    // superscript, which the next merge then conflicts with.
    ASSERT_EQ(merged.Merge(bold, 0xFFFFFFFFu), 0u);
    EXPECT_TRUE(merged == bold);
    VkFontStyle sub;
    ASSERT_EQ(sub.SetAttributes(VKFONT_SUBSCRIPT), 0u);
    EXPECT_EQ(merged.Merge(sub, VKFONT_SUBSCRIPT), VKERR_INVALID_PARAMETER);  // both scripts
}

TEST_F(Fonts, ANoteRegistersTheFacesOfItsStylesInItsFontTable) {
    VkThrowModeScope off(false);
    VkDatabase db;
    testsupport::buildDatabase(*session_, {"f.hzf", "F", {}, "", ""}, &db);
    VKSTATUS st = 0;
    auto* body = new VkNoteBody(db.GetDatabaseBody(), ZNOTE_CLASS_FORM, &st);
    ASSERT_EQ(st, 0u);
    VkNote note;
    // The note object is given the body here, and the test never deletes the body itself.
    note = body;
    VkFontTable table;
    // A note without a font table gives a warning and leaves the handle null, and using that
    // handle throws.
    EXPECT_EQ(body->GetFontTable(&table), VKWARN_NO_MATCH);
    EXPECT_TRUE(table.IsNull());
    EXPECT_EQ(thrownBy([&] { table.GetFaceCount(); }), VKERR_NOT_INITIALIZED_OBJECT);
    VkFontStyle standard;
    standard.SetToDefault();
    ASSERT_EQ(body->AddFontToTable(&standard), 0u);
    EXPECT_EQ(body->GetFontTable(&table), VKWARN_NO_MATCH);  // standard faces need no entry

    VkFontStyle garamond, consolas, again;
    ASSERT_EQ(garamond.SetFaceName(G_("Garamond"), 0x12), 0u);
    ASSERT_EQ(consolas.SetFaceName(G_("Consolas"), 0x31), 0u);
    ASSERT_EQ(again.SetFaceName(G_("Garamond"), 0x12), 0u);
    // AddFontToTable registers the face and writes its number back into the style. The third style
    // names a face already registered, so it gets 5 again and no new entry is made.
    ASSERT_EQ(body->AddFontToTable(&garamond), 0u);
    EXPECT_EQ(garamond.GetFaceID(), 5);
    ASSERT_EQ(body->AddFontToTable(&consolas), 0u);
    ASSERT_EQ(body->AddFontToTable(&again), 0u);
    EXPECT_EQ(consolas.GetFaceID(), 6);
    EXPECT_EQ(again.GetFaceID(), 5);
    EXPECT_STREQ(consolas.GetFaceName().GetTextPtr(), "Consolas");
    ASSERT_EQ(note.Save(), 0u);
    // The id is taken after the save and before the close, and is then used to fetch the note
    // again.
    std::uint32_t id = note.GetNoteID();
    ASSERT_EQ(note.Close(), 0u);

    // The note is opened afresh so that the faces come from what was stored, not from the body
    // that registered them.
    ASSERT_EQ(db.GetNote(id, &note), 0u);
    ASSERT_EQ(note.Open(), 0u);
    ASSERT_EQ(note.GetNoteBody()->GetFontTable(&table), 0u);
    EXPECT_EQ(table.GetFaceCount(), 2u);
    VkFontFace f;
    ASSERT_EQ(table.GetFace(6, &f), 0u);
    EXPECT_STREQ(f.Name, "Consolas");
    EXPECT_EQ(f.Family, 0x31);
    // Point size 12 in the top byte and face 6 in the low one; the name comes from the table
    // passed along.
    VkFontStyle read(0x0C000006u, 0, table.GetFontTableBody());
    EXPECT_STREQ(read.GetFaceName().GetTextPtr(), "Consolas");
    EXPECT_EQ(read.GetPointSize(), 12);
    note.Close();
    db.Close();
}
