/*
 * Checks the text forms used for record ids and colon-separated lists, the reading of decimal
 * numbers, and the names given to made ACLs and privilege sets. Encoders are compared with literal
 * texts and then read back through the decoders. Decoders return an optional, so a refused text is
 * told apart from a valid empty list. The tests share no state and need no repository or records
 * server.
 */
#include "security/codec.h"
#include "security/madename.h"

#include <gtest/gtest.h>

#include <set>

using namespace pvosec;

TEST(RecordIds, WellFormedTextsDecode) {
    struct Case {
        const char* text;
        std::vector<std::int32_t> ids;
    };
    // The count governs what is read: text after the last counted id is ignored, and a missing
    // count, as in ":17:", reads as zero ids rather than as an error.
    for (const Case& c : {Case{"1::17:", {17}}, Case{"2::17:42:", {17, 42}}, Case{"0::", {}}, Case{"", {}},
                          Case{":17:", {}}, Case{"1::17:trailing", {17}}}) {
        SCOPED_TRACE(c.text);
        const auto ids = decodeRecordIds(c.text);
        ASSERT_TRUE(ids.has_value());
        EXPECT_EQ(*ids, c.ids);
    }
}

TEST(RecordIds, MalformedTextsAreRefusedNotReadPastTheEnd) {
    // "2::17:" promises two ids but holds one, "2::17" also lacks the closing colon, and
    // 99999999999 does not fit in 32 bits.
    for (const char* text : {"17", "2::17:", "2::17",
                             "1::", "1:17:", "x::17:", "-1::", "40000::1:", "1::abc:", "1:::", "1::99999999999:"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decodeRecordIds(text).has_value());
    }
}

TEST(RecordIds, EncodeIsTheInverseOfDecode) {
    EXPECT_EQ(encodeRecordIds({17, 42}), "2::17:42:");
    EXPECT_EQ(encodeRecordIds({}), "0::");
    EXPECT_EQ(*decodeRecordIds(encodeRecordIds({5, 6, 7})), (std::vector<std::int32_t>{5, 6, 7}));
}

TEST(ColonList, RoundTripsTextsAndNumbers) {
    EXPECT_EQ(encodeColonList(std::vector<std::int32_t>{12, 40}), "12:40:");
    // An empty element keeps its place as two adjacent colons, so later elements do not shift.
    EXPECT_EQ(encodeColonList(std::vector<std::string>{"A", "", "DEFAULTACL"}), "A::DEFAULTACL:");
    EXPECT_EQ(encodeColonList(std::vector<std::string>{}), "");
    EXPECT_EQ(*decodeColonList(3, "A::DEFAULTACL:"), (std::vector<std::string>{"A", "", "DEFAULTACL"}));
    EXPECT_EQ(*decodeColonNumbers(2, "12:40:"), (std::vector<std::int32_t>{12, 40}));
    EXPECT_TRUE(decodeColonList(0, ":")->empty());
}

TEST(ColonList, FewerElementsThanTheCountIsRefused) {
    EXPECT_FALSE(decodeColonList(3, "A:B:").has_value());
    EXPECT_FALSE(decodeColonNumbers(1, "12").has_value());
    EXPECT_FALSE(decodeColonList(-1, "A:").has_value());
}

TEST(Numbers, LeadingNumberReadsLikeTheRepository) {
    EXPECT_EQ(leadingNumber("  -12x"), -12);
    EXPECT_EQ(leadingNumber("abc"), 0);
    // Values beyond 32 bits stop at the largest one instead of wrapping.
    EXPECT_EQ(leadingNumber("99999999999"), 2147483647);
    EXPECT_EQ(parseDecimal(" 42"), 42);
    EXPECT_FALSE(parseDecimal("42 ").has_value());
    EXPECT_FALSE(parseDecimal("").has_value());
}

TEST(MadeName, StampIsFormattedAsTwoDigitFieldsAndMilliseconds) {
    const MadeStamp s{2004, 2, 3, 9, 5, 7, 42};
    // Year 2004 becomes 04 and 42 milliseconds become 042: 10 prefix characters, 12 date and time
    // digits and 3 for milliseconds make 25.
    EXPECT_EQ(madeName(kMadeAclPrefix, s), "$JopPvoAcl040203090507042");
    EXPECT_EQ(madeName(kMadePrivSetPrefix, s), "$JopPvoPS040203090507042");
    EXPECT_EQ(madeName(kMadeAclPrefix, s).size(), 25u);
}

TEST(MadeName, StampsHandedOutInOneMillisecondAreDistinct) {
    std::set<std::string> names;
    // The set drops duplicates, so a size of 50 proves that no two stamps gave the same name.
    for (int i = 0; i < 50; ++i) names.insert(madeName(kMadeAclPrefix, nextMadeStamp()));
    EXPECT_EQ(names.size(), 50u);
}
