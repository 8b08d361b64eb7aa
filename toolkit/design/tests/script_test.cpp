// Script code values: copies that share until changed, object code, and the stored
// form of event code with its pieces.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/design/vkscript.h"
#include "toolkit/richtext/vkrtobj.h"
#include "toolkit/richtext/vkrttype.h"

namespace {

// The byte count is passed along, so an empty string becomes a text of length 0.
VkString text(const std::string& s) { return VkString::FromGMBCS(s.c_str(), static_cast<std::uint32_t>(s.size())); }

std::string source(const VkHevraScript& s) {
    // Kept in a local because the text pointer belongs to it and must last until the copy is made.
    VkString t = s.GetSource();
    return std::string(t.GetTextPtr(), t.GetByteCount());
}

// Low byte first, like the reader for strings, but the elements are unsigned already and need no
// cast before the shift. The caller keeps at + 1 inside the vector.
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(HevraScript, CopiesShareUntilOneChangesAndObjectCodeIsCopied) {
    const char code[] = {1, 2, 3};
    VkHevraScript a(text("Sub Click\nEnd Sub"), code, sizeof code);
    VkHevraScript b(a);
    // The first change to the copy must separate it from a, whose source is checked right after.
    ASSERT_EQ(b.SetSource(text("Sub Other\nEnd Sub")), 0u);
    EXPECT_EQ(source(a), "Sub Click\nEnd Sub");
    EXPECT_EQ(source(b), "Sub Other\nEnd Sub");
    EXPECT_TRUE(b.HasObjectCode()) << "the copy took the object code along";
    EXPECT_NE(a.GetObjectCode(), b.GetObjectCode());
    // A null pointer with size 0 removes the object code, here from the copy only; a still has its
    // three bytes.
    ASSERT_EQ(b.SetObjectCode(nullptr, 0), 0u);
    EXPECT_FALSE(b.HasObjectCode());
    EXPECT_EQ(a.GetObjectCodeSize(), 3u);
    // Shrinking keeps the leading bytes, as the comparison with the first two of code shows.
    ASSERT_EQ(a.ResizeObjectCode(2), 0u);
    EXPECT_EQ(std::memcmp(a.GetObjectCode(), code, 2), 0);

    // The length decides and not the pointer: "abc" with a length of 0 counts as no source.
    VkHevraScript fromRecord("abc", 0, nullptr, 0);
    EXPECT_FALSE(fromRecord.HasSource());
    VkHevraScript none;
    EXPECT_FALSE(none.HasSource());
    EXPECT_FALSE(none.HasObjectCode());
    // A missing source is reported in two ways: the byte count is a plain 0 with throwing off, and
    // GetSource throws with it on.
    VkSetThrowMode(false);
    EXPECT_EQ(none.GetSourceByteCount(), 0u);
    VkSetThrowMode(true);
    EXPECT_THROW(none.GetSource(), VKSTATUS);
    // Turned off again so that what runs next does not inherit throwing.
    VkSetThrowMode(false);
}

TEST(JavaScript, EventRecordsCutTextsIntoPiecesOfTwentyThousandBytes) {
    // A piece length counts the terminating zero and is rounded up to even. 5 bytes give 6, and
    // 19999 exactly fill one piece; 20000 need 20001, so the last byte goes into a second piece
    // padded to 2, and 40001 give 20000, 20000 and 2.
    struct Case {
        std::size_t bytes;
        std::vector<std::uint16_t> pieces;  // data lengths of the blob parts
    } cases[] = {{5, {6}}, {19999, {20000}}, {20000, {20000, 2}}, {40001, {20000, 20000, 2}}};
    for (const Case& c : cases) {
        VkJavaScript js;
        std::string code(c.bytes, 'x');
        ASSERT_EQ(js.SetEventCode(12, text(code)), 0u);  // onLoad
        std::uint32_t size = js.GetRecordsSize();
        // Eight marker bytes follow the announced size, so a write beyond it can be seen.
        std::vector<std::uint8_t> buffer(size + 8, 0xEE);
        std::uint8_t* end = nullptr;
        ASSERT_EQ(js.WriteEventRecords(buffer.data(), &end), 0u);
        EXPECT_EQ(static_cast<std::uint32_t>(end - buffer.data()), size) << c.bytes;
        EXPECT_EQ(buffer[size], 0xEE) << "nothing past the records";
        EXPECT_EQ(u16(buffer, 0), 0xFFF9);
        EXPECT_EQ(u16(buffer, 8), 13u) << "event type of index 12";
        EXPECT_EQ(u16(buffer, 10), 4u);
        // This count covers the text and its zero but no padding: 20001 for 20000 bytes. Three of
        // its bytes are enough for the largest case, 40002.
        EXPECT_EQ(buffer[12] | buffer[13] << 8 | buffer[14] << 16, static_cast<int>(c.bytes + 1));
        // The event record takes 32 bytes, and its blob parts follow directly.
        std::size_t at = 32;
        std::string back;
        for (std::uint16_t piece : c.pieces) {
            EXPECT_EQ(u16(buffer, at), 0xFFDC);
            // A part's length is its 18 leading bytes plus its data.
            EXPECT_EQ(u16(buffer, at + 2), 18u + piece);
            // Each part repeats the signature of the event record it belongs to.
            EXPECT_EQ(u16(buffer, at + 4), 0xFFF9);
            EXPECT_EQ(u16(buffer, at + 6), piece);
            // The largest piece size, written in every part, also in a shorter last one.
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
    // Even an empty text gives the object a body, which is why the write below succeeds with
    // nothing to write, while the untouched VkJavaScript further down is refused as not
    // initialized.
    ASSERT_EQ(js.SetEventCode(0, text("")), 0u);
    EXPECT_TRUE(js.GetJavaScriptBody()->IsEmpty());
    // Aligned to two bytes, so buffer + 1 is certain to be odd and is refused for that reason.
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
    // These three throw although throwing was turned off above. Types count from 1 to 21 and
    // indexes from 0 to 20, so type 0, type 22 and index 21 lie just outside.
    EXPECT_THROW(VkJavaScript::EventTypeToIndex(0), VKSTATUS);
    EXPECT_THROW(VkJavaScript::EventTypeToIndex(22), VKSTATUS);
    EXPECT_THROW(VkJavaScript::IndexToEventType(21), VKSTATUS);
    ASSERT_EQ(js.SetEventCode(3, text("go()")), 0u);
    VkJavaScript copy(js);
    copy.Clear();
    EXPECT_EQ(std::string(js.GetEventCode(3).GetTextPtr()), "go()");
    EXPECT_EQ(copy.GetEventCode(3).GetByteCount(), 0u);
}

// Record objects cut from stored bytes (each record at an even offset).
std::vector<VkRTObject> recordsOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<VkRTObject> out;
    // Goes on while a signature and a length still fit. The bytes must be whole records whose
    // length is not zero, or the position would not move.
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        const std::uint16_t signature = u16(bytes, at), length = u16(bytes, at + 2);
        auto* body = new VkRTObjectBody(signature);
        // The object takes the new body before the bytes are written, so it is already held if the
        // check fails.
        out.emplace_back(body);
        EXPECT_EQ(body->WriteBytes(length, bytes.data() + at, 0, length), 0u);
        // Rounds up to the next even offset; the padding is skipped and does not go into the
        // object.
        at += (length + 1u) & ~1u;
    }
    return out;
}

std::vector<std::uint8_t> eventBytes(const VkJavaScript& js) {
    // Words instead of bytes give the even address that WriteEventRecords insists on, and the
    // extra one keeps the vector from being empty when there are no records.
    std::vector<std::uint16_t> words(js.GetRecordsSize() / 2 + 1);
    auto* p = reinterpret_cast<std::uint8_t*>(words.data());
    std::uint8_t* end = nullptr;
    EXPECT_EQ(js.WriteEventRecords(p, &end), 0u);
    return std::vector<std::uint8_t>(p, end);
}

class JavaScriptContainer : public Layer {};

TEST_F(JavaScriptContainer, EventCodeGoesIntoRecordsAndComesBack) {
    VkJavaScript js;
    const std::string longText(40001, 'x');
    ASSERT_EQ(js.SetEventCode(0, text("a()")), 0u);
    ASSERT_EQ(js.SetEventCode(12, text(longText)), 0u);
    ASSERT_EQ(js.SetEventCode(20, text("sel()")), 0u);
    VkRTContainer written;
    ASSERT_EQ(js.WriteToContainer(&written), 0u);
    std::vector<std::uint32_t> types;
    VkRTObject child, next;
    // Walks the siblings until GetNextSibling returns a status other than 0; the child is replaced
    // before that status is tested.
    for (VKSTATUS s = written.GetRTContainerBody()->GetFirstChild(&child); s == 0; child = next) {
        types.push_back(child.GetType());
        s = child.GetNextSibling(&next);
    }
    const std::uint32_t e = VKRTTYPE_EVENT_RECORD, b = VKRTTYPE_BLOB_RECORD;
    // Events 0 and 20 need one blob each, while the 40001 bytes of event 12 need three, so the
    // order is 1 + 1, 1 + 3 and 1 + 1 records.
    EXPECT_EQ(types, (std::vector<std::uint32_t>{e, b, e, b, b, b, e, b}));
    VkJavaScript back;
    ASSERT_EQ(back.ReadFromContainer(written), 0u);
    for (int i : {0, 12, 20}) EXPECT_EQ(back.GetEventCode(i).GetByteCount(), js.GetEventCode(i).GetByteCount()) << i;
    EXPECT_EQ(std::string(back.GetEventCode(12).GetTextPtr()), longText);

    // Records before the first event are skipped; the first other record after the
    // events ends the reading.
    VkJavaScript later;
    ASSERT_EQ(later.SetEventCode(5, text("late()")), 0u);
    // A six-byte record with a signature that is neither event nor blob: F2 FF, the length 6 low
    // byte first, and two data bytes.
    const std::vector<std::uint8_t> other{0xF2, 0xFF, 6, 0, 1, 2};
    VkRTContainer mixed(new VkRTContainerBody(0));
    std::vector<VkRTObject> parts = recordsOf(other);
    for (const auto& group : {eventBytes(js), other, eventBytes(later)})
        for (const VkRTObject& r : recordsOf(group)) parts.push_back(r);
    for (const VkRTObject& r : parts) ASSERT_EQ(mixed.AddChild(r), 0u);
    VkJavaScript partial;
    // Set beforehand at the index that "late()" has in the mixed container. It survives only if
    // reading ends before the second group and leaves events it did not meet alone.
    ASSERT_EQ(partial.SetEventCode(5, text("kept()")), 0u);
    ASSERT_EQ(partial.ReadFromContainer(mixed), 0u);
    EXPECT_STREQ(partial.GetEventCode(0).GetTextPtr(), "a()");
    EXPECT_STREQ(partial.GetEventCode(5).GetTextPtr(), "kept()");

    // A container without a body is no error; it simply yields no events.
    EXPECT_EQ(partial.ReadFromContainer(VkRTContainer()), 0u);
    VkSetThrowMode(false);
    EXPECT_EQ(js.WriteToContainer(nullptr), VKERR_NULL_POINTER);
    EXPECT_EQ(VkJavaScript().WriteToContainer(&written), VKERR_NOT_INITIALIZED_OBJECT);
}

TEST_F(JavaScriptContainer, DamagedEventRecordsAreRefused) {
    VkJavaScript js;
    ASSERT_EQ(js.SetEventCode(1, text("one()")), 0u);
    ASSERT_EQ(js.SetEventCode(2, text("two()")), 0u);
    const std::vector<std::uint8_t> good = eventBytes(js);
    // The first event takes 32 bytes, and its single blob 18 plus the 6 of "one()" with its zero,
    // so the second starts at 56. All the damage lies from there on.
    const std::size_t second = 32 + 18 + 6;  // the second event record
    struct Case {
        const char* name;
        // Zero means that no byte is changed, as in the last case, which only cuts the records off
        // behind the second event record.
        std::size_t at;
        std::uint8_t value;
        std::size_t keep;  // bytes of the records kept
    } cases[] = {
        {"code kind not JavaScript", second + 10, 5, good.size()},
        {"blob part of another owner", second + 32 + 4, 0x00, good.size()},
        {"blob data shorter than two bytes", second + 32 + 6, 0, good.size()},
        {"an event record with nothing behind it", 0, 0, second + 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes(good.begin(), good.begin() + long(c.keep));
        if (c.at) bytes[c.at] = c.value;
        VkRTContainer container(new VkRTContainerBody(0));
        for (const VkRTObject& r : recordsOf(bytes)) ASSERT_EQ(container.AddChild(r), 0u);
        VkJavaScript read;
        VkSetThrowMode(false);
        EXPECT_EQ(read.ReadFromContainer(container), VKERR_CORRUPT);
        // The first event comes before the damage and is already in place when reading fails; it
        // is not taken back.
        EXPECT_STREQ(read.GetEventCode(1).GetTextPtr(), "one()") << "what was read before stays";
    }
}

}  // namespace
