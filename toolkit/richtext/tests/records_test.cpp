// Record values: HTML attributes and resource references.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/richtext/vkcdrec.h"

namespace {

// Builds HTML attribute and resource link records, serializes them and reads them back, checking
// exact bytes, lengths and status codes. Both kinds are a fixed header holding the lengths, then
// the unterminated texts, then a zero byte when the total is odd; the length stored in the header
// leaves that pad out, while GetRecordLength counts it. The tests damage single bytes of good
// records to show that readers compare the stored lengths with each other and with the room given.
class RecordValues : public Layer {};

// Copies the record out from offset 0, sized by the body's current block. A non-void helper cannot
// use ASSERT, so a failed read is reported and the vector is still returned.
std::vector<unsigned char> recordOf(const VkRTObject& object) {
    std::vector<unsigned char> bytes(object.GetRTObjectBody()->CurrentBlock().GetSize());
    if (!bytes.empty()) {
        EXPECT_EQ(object.GetRTObjectBody()->ReadBytes(std::uint32_t(bytes.size()), bytes.data(), 0), 0u);
    }
    return bytes;
}

TEST_F(RecordValues, HTMLTagsWriteTheirLengthsTextsAndPadAndReadBack) {
    VkHTMLTags tags;
    tags.SetTitleTag(VkString("T"));
    // 16 header bytes, one byte of text and one pad byte make 18.
    EXPECT_EQ(tags.GetRecordLength(), 18u);
    EXPECT_FALSE(tags.IsEmpty());
    VkRTObject record;
    ASSERT_EQ(tags.CreateObject(&record), 0u);
    EXPECT_EQ(record.GetType(), VKRTTYPE_HTML_TAGS);
    // The word at offset 2 is 17, the length without the pad; the word at offset 10 is the title's
    // length, 1. The lengths of the unset attributes stay zero.
    const std::vector<unsigned char> want = {0x7A, 0xFF, 17, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 'T', 0};
    EXPECT_EQ(recordOf(record), want);

    tags.SetClassTag(VkString("c1"));
    tags.SetIdTag(VkString("x"));
    tags.SetName(VkString("nm"));
    // The same record object is written a second time and must then hold the new attributes only.
    ASSERT_EQ(tags.CreateObject(&record), 0u);
    VkHTMLTags back;
    ASSERT_EQ(back.ReadFromObject(record), 0u);
    EXPECT_STREQ(back.GetClassTag().GetTextPtr(), "c1");
    EXPECT_STREQ(back.GetIdTag().GetTextPtr(), "x");
    EXPECT_STREQ(back.GetTitleTag().GetTextPtr(), "T");
    EXPECT_STREQ(back.GetName().GetTextPtr(), "nm");
    // An attribute that was not set comes back as a null string.
    EXPECT_TRUE(back.GetStyleTag().IsNull());

    EXPECT_EQ(back.ReadFromObject(VkRTObject()), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(tags.CreateObject(nullptr), VKERR_NULL_POINTER);
    // A wrong signature and lengths that run past the record are refused.
    auto* body = record.GetRTObjectBody();
    const unsigned char badSignature[2] = {0x7C, 0xFF};
    ASSERT_EQ(body->WriteBytes(2, badSignature, 0), 0u);
    EXPECT_EQ(back.ReadFromObject(record), 0xC0000026u);
    // Restores a valid record first, so that the next refusal can come only from the changed
    // length.
    ASSERT_EQ(tags.CreateObject(&record), 0u);
    const unsigned char longName[2] = {200, 0};
    // Offset 14 holds the name's length. The texts take 2 + 1 + 1 + 2 = 6 bytes, so a claim of 200
    // runs far past the end.
    ASSERT_EQ(record.GetRTObjectBody()->WriteBytes(2, longName, 14), 0u);
    EXPECT_NE(back.ReadFromObject(record), 0u);
}

TEST_F(RecordValues, ResourceReferencesKeepTheirVariablePartConsistent) {
    const std::uint16_t fixed = zphOdsLength(631);
    ASSERT_EQ(fixed, 26);
    VkCDResource fresh;
    EXPECT_EQ(fresh.GetRecordLength(), fixed);
    unsigned char buffer[128] = {};
    void* at = buffer;
    ASSERT_EQ(fresh.Write(&at, sizeof buffer), 0u);
    // Write moves the caller's pointer past what it wrote, so the difference is the size of the
    // record.
    EXPECT_EQ(static_cast<unsigned char*>(at) - buffer, fixed);
    VkCDResource read;
    ASSERT_EQ(read.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(read.GetFixed().Signature, 0xFFF6);
    EXPECT_EQ(read.GetFixed().Type, 0);
    EXPECT_EQ(read.GetServerHint().GetByteCount(), 0u);

    VkCDResource url;
    ASSERT_EQ(url.SetServerHint(VkString("srv01")), 0u);
    ASSERT_EQ(url.SetURL(VkString("http://a/")), 0u);
    ASSERT_EQ(url.SetURL(VkString("http://ab/")), 0u);
    // 5 bytes of server hint and 10 of the second URL: setting a URL again replaces the first one.
    // The length 41 is odd, so the record takes 42 bytes.
    EXPECT_EQ(url.GetFixed().Length, fixed + 15);
    EXPECT_EQ(url.GetRecordLength(), fixed + 16u);
    ASSERT_EQ(url.SetFileHint(VkString("f.db")), 0u);
    // A non-zero fill proves that the zero found at the pad position was written by Write.
    std::memset(buffer, 0xEE, sizeof buffer);
    at = buffer;
    ASSERT_EQ(url.Write(&at, sizeof buffer), 0u);
    EXPECT_EQ(static_cast<unsigned char*>(at) - buffer, fixed + 20) << "19 bytes and a pad";
    EXPECT_EQ(buffer[fixed + 19], 0);
    ASSERT_EQ(read.Read(buffer, sizeof buffer), 0u);
    EXPECT_STREQ(read.GetServerHint().GetTextPtr(), "srv01");
    EXPECT_STREQ(read.GetFileHint().GetTextPtr(), "f.db");
    VkCDBuffer data(1);
    std::uint32_t length = 0;
    ASSERT_EQ(read.GetData(&data, &length), 0u);
    // The text is taken by its reported length, since the record stores no terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.GetData()), length), "http://ab/");
    EXPECT_FALSE(read.IsFormula());
    // Reads never go past what they are given, and the lengths must add up.
    EXPECT_EQ(read.Read(buffer, fixed + 18), 0xC0000026u);
    // The hint grows from 5 to 9 on paper, so the parts add up to 23 bytes where the record length
    // allows 19.
    buffer[14] = 9;  // server hint length now disagrees with the record length
    EXPECT_EQ(read.Read(buffer, sizeof buffer), 0xC0000026u);
    at = buffer;
    EXPECT_EQ(url.Write(&at, fixed + 19), 0xC0000026u) << "no room for the pad byte";
}

TEST_F(RecordValues, NoteLinksAndNamedElements) {
    VkCDResource link;
    // The type has to be set to a note link before an index is accepted.
    EXPECT_EQ(thrownBy([&] { link.SetNoteLink(3); }), VKERR_WRONG_SITUATION);
    ASSERT_EQ(link.SetType(VkCDResource::kNoteLink), 0u);
    ASSERT_EQ(link.SetNoteLink(3), 0u);
    ASSERT_EQ(link.SetLinkData(VkString("abc")), 0u);
    // The index takes 2 bytes and the link data 3.
    EXPECT_EQ(link.GetFixed().Length, 26 + 2 + 3);
    const std::uint32_t words[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The ten words, 40 bytes, take the place of the 2-byte index and the link data behind them is
    // kept.
    ASSERT_EQ(link.SetNoteLinkFields(words), 0u);
    EXPECT_TRUE(link.GetFixed().Flags & VkCDResource::kFullLink);
    EXPECT_EQ(link.GetFixed().Length, 26 + 40 + 3);
    unsigned char buffer[128];
    void* at = buffer;
    ASSERT_EQ(link.Write(&at, sizeof buffer), 0u);
    VkCDResource read;
    ASSERT_EQ(read.Read(buffer, sizeof buffer), 0u);
    std::uint32_t length = 0;
    VkCDBuffer data(1);
    ASSERT_EQ(read.GetData(&data, &length), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.GetData()), length), "abc");

    // Design types 3 and 4 share a class word, as do 5 and 6; only the 0x100 flag tells each pair
    // apart.
    struct Case {
        std::uint32_t designType;
        std::uint16_t classWord;
        std::uint32_t flags;
    } cases[] = {{0, 7, 0}, {1, 3, 0}, {2, 6, 0}, {3, 2, 0}, {4, 2, 0x100}, {5, 20, 0}, {6, 20, 0x100}, {7, 4, 0}};
    for (const Case& c : cases) {
        VkCDResource named;
        ASSERT_EQ(named.SetNamedElement(VkString("Main"), nullptr, c.designType, nullptr), 0u);
        EXPECT_EQ(named.GetFixed().Class, c.classWord) << c.designType;
        EXPECT_EQ(named.GetFixed().Flags, c.flags) << c.designType;
        // 8 bytes stand in front of the 4 bytes of the name.
        EXPECT_EQ(named.GetFixed().Length, 26 + 8 + 4);
    }
    VkCDResource named;
    // 7 is the highest design type in the table above; the next one is refused.
    EXPECT_EQ(named.SetNamedElement(VkString("Main"), nullptr, 8, nullptr), VKERR_INVALID_PARAMETER);
    ASSERT_EQ(named.SetNamedElement(VkString("Main"), nullptr, 1, nullptr), 0u);
    ASSERT_EQ(named.SetNamedElementSpecialDatabase(1), 0u);
    EXPECT_TRUE(named.GetFixed().Flags & VkCDResource::kSpecialDatabase);
    at = buffer;
    ASSERT_EQ(named.Write(&at, sizeof buffer), 0u);
    // These are the 8 bytes between the fixed part and the name; the first carries the value 1
    // passed above.
    const unsigned char special[8] = {0x01, 0x0E, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buffer + 26, special, 8), 0);

    VkRTObject target(new VkRTObjectBody(std::uint16_t(0)));
    target.GetRTObjectBody()->SetType(VKRTTYPE_NEW_PARAGRAPH);
    // The target must already have the resource record type; WriteToObject does not convert
    // another type.
    EXPECT_EQ(named.WriteToObject(&target), VKERR_INVALID_PARAMETER);
    target.GetRTObjectBody()->SetType(VKRTTYPE_RESOURCE_RECORD);
    ASSERT_EQ(named.WriteToObject(&target), 0u);
    EXPECT_EQ(target.GetSize(), named.GetRecordLength());
    EXPECT_EQ(target.GetRTObjectBody()->GetCDSignature(), 0xFFF6);
    // An object without a body and a null pointer are refused with different codes.
    VkRTObject empty;
    EXPECT_EQ(named.WriteToObject(&empty), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(named.WriteToObject(nullptr), VKERR_NULL_POINTER);
}

}  // namespace
