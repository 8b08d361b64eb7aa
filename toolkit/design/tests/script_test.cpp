// Script code values: copies that share until changed, object code, and the stored
// form of event code with its pieces.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/cppapi/error.h"
#include "toolkit/design/vkscript.h"

namespace {

VkString text(const std::string& s) { return VkString::FromGMBCS(s.c_str(), static_cast<std::uint32_t>(s.size())); }

std::string source(const VkHevraScript& s) {
    VkString t = s.GetSource();
    return std::string(t.GetTextPtr(), t.GetByteCount());
}

std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(HevraScript, CopiesShareUntilOneChangesAndObjectCodeIsCopied) {
    const char code[] = {1, 2, 3};
    VkHevraScript a(text("Sub Click\nEnd Sub"), code, sizeof code);
    VkHevraScript b(a);
    ASSERT_EQ(b.SetSource(text("Sub Other\nEnd Sub")), 0u);
    EXPECT_EQ(source(a), "Sub Click\nEnd Sub");
    EXPECT_EQ(source(b), "Sub Other\nEnd Sub");
    EXPECT_TRUE(b.HasObjectCode()) << "the copy took the object code along";
    EXPECT_NE(a.GetObjectCode(), b.GetObjectCode());
    ASSERT_EQ(b.SetObjectCode(nullptr, 0), 0u);
    EXPECT_FALSE(b.HasObjectCode());
    EXPECT_EQ(a.GetObjectCodeSize(), 3u);
    ASSERT_EQ(a.ResizeObjectCode(2), 0u);
    EXPECT_EQ(std::memcmp(a.GetObjectCode(), code, 2), 0);

    VkHevraScript fromRecord("abc", 0, nullptr, 0);
    EXPECT_FALSE(fromRecord.HasSource());
    VkHevraScript none;
    EXPECT_FALSE(none.HasSource());
    EXPECT_FALSE(none.HasObjectCode());
    VkSetThrowMode(false);
    EXPECT_EQ(none.GetSourceByteCount(), 0u);
    VkSetThrowMode(true);
    EXPECT_THROW(none.GetSource(), VKSTATUS);
    VkSetThrowMode(false);
}

TEST(JavaScript, EventRecordsCutTextsIntoPiecesOfTwentyThousandBytes) {
    struct Case {
        std::size_t bytes;
        std::vector<std::uint16_t> pieces;  // data lengths of the blob parts
    } cases[] = {{5, {6}}, {19999, {20000}}, {20000, {20000, 2}}, {40001, {20000, 20000, 2}}};
    for (const Case& c : cases) {
        VkJavaScript js;
        std::string code(c.bytes, 'x');
        ASSERT_EQ(js.SetEventCode(12, text(code)), 0u);  // onLoad
        std::uint32_t size = js.GetRecordsSize();
        std::vector<std::uint8_t> buffer(size + 8, 0xEE);
        std::uint8_t* end = nullptr;
        ASSERT_EQ(js.WriteEventRecords(buffer.data(), &end), 0u);
        EXPECT_EQ(static_cast<std::uint32_t>(end - buffer.data()), size) << c.bytes;
        EXPECT_EQ(buffer[size], 0xEE) << "nothing past the records";
        EXPECT_EQ(u16(buffer, 0), 0xFFF9);
        EXPECT_EQ(u16(buffer, 8), 13u) << "event type of index 12";
        EXPECT_EQ(u16(buffer, 10), 4u);
        EXPECT_EQ(buffer[12] | buffer[13] << 8 | buffer[14] << 16, static_cast<int>(c.bytes + 1));
        std::size_t at = 32;
        std::string back;
        for (std::uint16_t piece : c.pieces) {
            EXPECT_EQ(u16(buffer, at), 0xFFDC);
            EXPECT_EQ(u16(buffer, at + 2), 18u + piece);
            EXPECT_EQ(u16(buffer, at + 4), 0xFFF9);
            EXPECT_EQ(u16(buffer, at + 6), piece);
            EXPECT_EQ(u16(buffer, at + 8), 20000u);
            back.append(reinterpret_cast<const char*>(buffer.data() + at + 18), piece);
            at += 18 + piece;
        }
        EXPECT_EQ(at, size) << c.bytes;
        EXPECT_EQ(back.substr(0, c.bytes), code);
        EXPECT_EQ(back[c.bytes], '\0') << "the terminating zero is stored";
    }
}

TEST(JavaScript, EmptyEventsWriteNothingAndBadArgumentsAreRefused) {
    VkJavaScript js;
    EXPECT_EQ(js.GetRecordsSize(), 0u);
    ASSERT_EQ(js.SetEventCode(0, text("")), 0u);
    EXPECT_TRUE(js.GetJavaScriptBody()->IsEmpty());
    alignas(2) std::uint8_t buffer[8] = {};
    std::uint8_t* end = nullptr;
    ASSERT_EQ(js.WriteEventRecords(buffer, &end), 0u);
    EXPECT_EQ(end, buffer);
    VkSetThrowMode(false);
    EXPECT_EQ(js.WriteEventRecords(buffer + 1, &end), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(js.WriteEventRecords(buffer, nullptr), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(VkJavaScript().WriteEventRecords(buffer, &end), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(js.SetEventCode(21, text("x")), VKERR_SUBSCRIPT_RANGE);

    // Types and indexes; a shared body is left alone by a change through the other.
    EXPECT_EQ(VkJavaScript::EventTypeToIndex(21), 20);
    EXPECT_THROW(VkJavaScript::EventTypeToIndex(0), VKSTATUS);
    EXPECT_THROW(VkJavaScript::EventTypeToIndex(22), VKSTATUS);
    EXPECT_THROW(VkJavaScript::IndexToEventType(21), VKSTATUS);
    ASSERT_EQ(js.SetEventCode(3, text("go()")), 0u);
    VkJavaScript copy(js);
    copy.Clear();
    EXPECT_EQ(std::string(js.GetEventCode(3).GetTextPtr()), "go()");
    EXPECT_EQ(copy.GetEventCode(3).GetByteCount(), 0u);
}

}  // namespace
