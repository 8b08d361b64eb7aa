/*
 * Pins down the text forms of record-id lists and key-value entries with literal samples. A list
 * is its count, two colons, then each id followed by a colon; an entry is a key and a value around
 * a separator. The tests also fix what the output arguments hold after a failure, which differs
 * between malformed text and null or empty text.
 */
#include "repository/oxbycodec.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

TEST(RecordIdList, DecodesWellFormedLists) {
    struct Case {
        const char* text;
        std::vector<std::int32_t> ids;
    };
    // Ids beyond the count are ignored, so "1::17:23:" gives only 17. A space before the count is
    // accepted, whereas one before an id is refused in the next test.
    for (const Case& c :
         {Case{"2::17:23:", {17, 23}}, Case{"1::5:", {5}}, Case{"1::17:23:", {17}}, Case{" 2::-4:9:", {-4, 9}},
          Case{"1::2147483647:", {2147483647}}, Case{"1::-2147483648:", {-2147483647 - 1}}}) {
        SCOPED_TRACE(c.text);
        int count = -1;
        std::int32_t* ids = nullptr;
        ASSERT_EQ(DecodeStr2LongArray(c.text, count, ids), 0);
        std::unique_ptr<std::int32_t[]> owned(ids);
        EXPECT_EQ(std::vector<std::int32_t>(ids, ids + count), c.ids);
    }
}

TEST(RecordIdList, RejectsMalformedListsLeavingNothing) {
    for (const char* text : {"0::", "1::17", "2::17:", "2::17: 23:", "abc", "1:", "-1::5:", "1:::5:",
                             // a count the text cannot hold is refused before anything is allocated
                             "2000000000::1:", "3::1:2:",
                             // ids and counts outside 32 bits
                             "1::2147483648:", "1::-2147483649:", "99999999999::1:"}) {
        SCOPED_TRACE(text);
        // The outputs start as 7 and a non-null pointer that is no array, so the checks prove that
        // a refused list resets both.
        int count = 7;
        std::int32_t* ids = reinterpret_cast<std::int32_t*>(&count);
        EXPECT_EQ(DecodeStr2LongArray(text, count, ids), -1);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(ids, nullptr);
    }
}

TEST(RecordIdList, NullOrEmptyTextLeavesTheOutputsAlone) {
    int count = 7;
    std::int32_t marker = 0;
    std::int32_t* ids = &marker;
    EXPECT_EQ(DecodeStr2LongArray(nullptr, count, ids), -1);
    EXPECT_EQ(DecodeStr2LongArray("", count, ids), -1);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(ids, &marker);
}

TEST(RecordIdList, EncodesAndReadsBack) {
    const std::int32_t ids[] = {7, 8, -9};
    RzString out("untouched");
    EXPECT_EQ(EncodeLongArray2Str(out, 3, ids), 0);
    EXPECT_EQ(out, "3::7:8:-9:");
    EXPECT_EQ(EncodeLongArray2Str(out, 0, ids), 0);
    EXPECT_EQ(out, "0::");
    EXPECT_EQ(EncodeLongArray2Str(out, -1, ids), -1);
    EXPECT_EQ(out, "0::");
}

TEST(KeyValue, SplitsAtTheFirstSeparator) {
    struct Case {
        const char* text;
        int rc;
        const char* key;
        const char* value;
    };
    for (const Case& c :
         {Case{"key#@#value", 0, "key", "value"}, Case{"key#@#", 0, "key", ""}, Case{"a#@#b#@#c", 0, "a", "b#@#c"},
          Case{"#@#value", -1, "", ""}, Case{"no separator", -1, "", ""}}) {
        SCOPED_TRACE(c.text);
        // Preset to "old" to show that a failed split empties both outputs. Since the first
        // separator decides, a value may contain "#@#" but a key may not.
        RzString key("old"), value("old");
        EXPECT_EQ(DecodeKeyValue(key, value, "#@#", c.text), c.rc);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(value, c.value);
    }
    RzString key, value;
    EXPECT_EQ(DecodeKeyValue(key, value, "", "a#@#b"), -1);
    RzString out;
    EXPECT_EQ(EncodeKeyValue("MolDB", "", "#@#", out), 0);
    EXPECT_EQ(out, "MolDB#@#");
}
