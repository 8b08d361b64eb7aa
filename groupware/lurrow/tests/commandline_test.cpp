// The readers of the declare and export programs: quoted fields, note ids and keys.
#include <gtest/gtest.h>

#include <string>

#include "groupware/galvio/galvio.h"
#include "groupware/lurrow/lurrow.h"

TEST(CommandLine, ThreeQuotedFieldsOrNothing) {
    struct Case {
        const char* line;
        int result;
        const char* server;
        const char* path;
        const char* noteId;
    };
    // Text between the fields is skipped, as the x after "LOCAL" shows, and blanks inside quotes
    // are kept. The ten-character line does hold three fields but fails on its length alone.
    const Case cases[] = {
        {R"("SRV1" "mail/a.hzf" "1A2")", 0, "SRV1", "mail/a.hzf", "1A2"},
        {R"("LOCAL"x"my db.hzf"  "4")", 0, "LOCAL", "my db.hzf", "4"},
        {R"("" "a.hzf" "4")", 0, "", "a.hzf", "4"},
        {R"("a" "b" "c")", 0, "a", "b", "c"},  // exactly eleven characters
        {R"("a" "b""c")", 1, "", "", ""},      // ten
        {R"("SRV1" "a.hzf")", 1, "SRV1", "a.hzf", ""},
        {R"("SRV1" "a.hzf" "4)", 1, "SRV1", "a.hzf", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string server = "?", path = "?", noteId = "?";
        EXPECT_EQ(ExtractCommandLine(c.line, server, path, noteId), c.result);
        // The fields are compared for successful lines only, since a line that fails at its third
        // field has already filled server and path.
        if (c.result == 0) {
            EXPECT_EQ(server, c.server);
            EXPECT_EQ(path, c.path);
            EXPECT_EQ(noteId, c.noteId);
        }
    }
    std::string a, b, d;
    EXPECT_EQ(ExtractCommandLine(nullptr, a, b, d), 1);
    std::string field = "?", rest = "?";
    EXPECT_EQ(ExtractQuotedField("\"\"", field, rest), 1);  // under three characters
    EXPECT_EQ(field, "");
    // Empty quotes are a valid field once the text is long enough: these four characters give an
    // empty field and the rest "y".
    EXPECT_EQ(ExtractQuotedField("x\"\"y", field, rest), 0);
    EXPECT_EQ(field, "");
    EXPECT_EQ(rest, "y");
}

TEST(CommandLine, NoteIdsAreHexadecimalAfterTheirPrefixOrDecimal) {
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t value;
    };
    // The same digits differ by prefix: "0x1A2" is 418, while "12a" without one is refused.
    // 4294967295 is the largest value that fits, so 4294967296 and 0x100000000 are each one too
    // many.
    const Case cases[] = {
        {"0x1A2", true, 0x1A2},
        {"0X1a2", true, 0x1A2},
        {"418", true, 418},
        {"", true, 0},
        {"0x", false, 0},
        {"0x12g", false, 0},
        {"12a", false, 0},
        {"-4", false, 0},
        {"0xFFFFFFFF", true, 0xFFFFFFFFu},
        {"0x100000000", false, 0},
        {"4294967296", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The start value 77 shows that a refused text leaves the caller's variable untouched.
        std::uint32_t value = 77;
        EXPECT_EQ(getIntOrHexValue(c.text, &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 77u);
    }
    std::uint32_t value = 0;
    EXPECT_FALSE(getIntOrHexValue(nullptr, &value));
    EXPECT_FALSE(getIntOrHexValue("1", nullptr));
}

TEST(CommandLine, TheKeyIsTheTextAfterTheLastSeparator) {
    // Slash and backslash both separate, and whichever comes last counts. A text ending in a
    // separator has an empty key.
    EXPECT_STREQ(galvio::keyOf("C:\\keys\\board-7"), "board-7");
    EXPECT_STREQ(galvio::keyOf("keys/2024\\board-7"), "board-7");
    EXPECT_STREQ(galvio::keyOf("a\\b/c"), "c");
    EXPECT_STREQ(galvio::keyOf("board-7"), "board-7");
    EXPECT_STREQ(galvio::keyOf("dir\\"), "");
}
