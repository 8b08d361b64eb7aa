// GMBCS character calls and translation modes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/zephrin/zephrin.h"

namespace {

std::string translate(uint16_t mode, const std::string& in, uint16_t cap = 1000) {
    std::string out(cap, '\0');
    uint16_t n = zphTranslate(mode, in.data(), static_cast<uint16_t>(in.size()), out.data(), cap);
    out.resize(n);
    return out;
}

}  // namespace

TEST(Translate, ModesConvertBetweenCharacterSets) {
    struct Case {
        uint16_t mode;
        std::string in, out;
    };
    const Case cases[] = {
        {ZXLATE_PLATFORM_TO_GMBCS, "Grüße", "Grüße"},
        {ZXLATE_GMBCS_TO_PLATFORM, std::string("a\0b", 3), std::string("a\0b", 3)},
        {ZXLATE_FOLD_ACCENTS, "Crème Brûlée Ångström", "Creme Brulee Angstrom"},
        {ZXLATE_FOLD_CASE, "Straße ÄÖÜ ΣΑΣ", "strasse äöü σασ"},
        {ZXLATE_GMBCS_TO_UTF16, "A€😀", std::string("A\0\xAC\x20\x3D\xD8\x00\xDE", 8)},
        {ZXLATE_UTF16_TO_GMBCS, std::string("A\0\xAC\x20\x3D\xD8\x00\xDE", 8), "A€😀"},
        {ZXLATE_UTF16_TO_GMBCS, std::string("\x00\xD8" "B\0", 4), "\xEF\xBF\xBD" "B"},  // lone surrogate
        {ZXLATE_GMBCS_TO_UTF16, "\xFF", std::string("\xFD\xFF", 2)},                    // invalid byte
        {ZXLATE_GMBCS_TO_8BIT, "é€™ 中", "\xE9\x80\x99 ?"},
        {ZXLATE_8BIT_TO_GMBCS, "\xE9\x80\x99\x81", "é€™\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(translate(c.mode, c.in), c.out);
    }
    EXPECT_EQ(translate(99, "abc"), "");
    EXPECT_EQ(translate(2, "abc"), "");
}

TEST(Translate, OutputIsCutAtTheLastWholeCharacter) {
    // "aé€" is 1 + 2 + 3 bytes.
    EXPECT_EQ(translate(ZXLATE_GMBCS_TO_PLATFORM, "aé€", 5), "aé");
    EXPECT_EQ(translate(ZXLATE_GMBCS_TO_PLATFORM, "aé€", 2), "a");
    EXPECT_EQ(translate(ZXLATE_FOLD_CASE, "ÄÄ", 3), "ä");
    // A surrogate pair is never split.
    EXPECT_EQ(translate(ZXLATE_GMBCS_TO_UTF16, "A😀", 4).size(), 2u);
    EXPECT_EQ(translate(ZXLATE_GMBCS_TO_8BIT, "abc", 2), "ab");
}

TEST(Characters, StepCountAndMeasure) {
    const std::string text = "aé€😀\xFF" "b";  // 1, 2, 3, 4 bytes, an invalid byte, one more
    const char* p = text.c_str();
    uint16_t n = static_cast<uint16_t>(text.size());
    std::vector<uint16_t> steps;
    for (uint16_t at = 0; at < n;) {
        uint16_t s = zphCharNext(p + at, static_cast<uint16_t>(n - at), zphCharsetGMBCS());
        ASSERT_GT(s, 0);
        steps.push_back(s);
        at = static_cast<uint16_t>(at + s);
    }
    EXPECT_EQ(steps, (std::vector<uint16_t>{1, 2, 3, 4, 1, 1}));
    EXPECT_EQ(zphCharNext(p + 3, 1, nullptr), 1);  // a cut sequence counts one byte
    EXPECT_EQ(zphCharNext(p, 0, nullptr), 0);
    EXPECT_EQ(zphCharNext(nullptr, 5, nullptr), 0);
    EXPECT_EQ(zphCharNext("", 1, nullptr), 1);

    EXPECT_EQ(zphCharPrev(p, p + 10), 4);
    EXPECT_EQ(zphCharPrev(p, p + 6), 3);
    EXPECT_EQ(zphCharPrev(p, p + 1), 1);
    EXPECT_EQ(zphCharPrev(p, p), 0);

    uint16_t count = 0;
    ASSERT_EQ(zphCharCount(p, n, &count, nullptr), 0);
    EXPECT_EQ(count, 6);
    ASSERT_EQ(zphCharCount(p, 0xFFFF, &count, nullptr), 0);
    EXPECT_EQ(count, 6);
    ASSERT_EQ(zphCharCount("a\0b", 3, &count, nullptr), 0);  // a zero byte is a character
    EXPECT_EQ(count, 3);
    EXPECT_EQ(zphCharCount(nullptr, 3, &count, nullptr), ZERR_BAD_ARGUMENT);

    uint16_t bytes = 0;
    ASSERT_EQ(zphCharBytes(p, 4, &bytes, nullptr), 0);
    EXPECT_EQ(bytes, 10);
    EXPECT_EQ(zphCharBytes(p, 7, &bytes, nullptr), ZERR_BAD_ARGUMENT);
}

TEST(Characters, SearchesMatchWholeCharactersOnly) {
    // "é" is C3 A9; "é" is C3 A9 too, but "ã©" must not match inside a character.
    const char* text = "xé€é";
    const char* p = text;
    ASSERT_EQ(zphTextFind(&p, 0xFFFF, "€", 0xFFFF, nullptr), 0);
    EXPECT_EQ(p - text, 3);
    p = text;
    EXPECT_EQ(zphTextFind(&p, 0xFFFF, "\xA9", 1, nullptr), ZERR_STRING_NOT_FOUND);
    EXPECT_EQ(p, text);
    p = text + 3;
    ASSERT_EQ(zphTextFind(&p, 0xFFFF, "é", 2, nullptr), 0);
    EXPECT_EQ(p - text, 6);
    p = text;
    EXPECT_EQ(zphTextFind(&p, 2, "é€", 0xFFFF, nullptr), ZERR_STRING_NOT_FOUND);  // beyond remain

    p = text;
    ASSERT_EQ(zphTextFindAny(&p, 0xFFFF, "€,", 1, nullptr), 0);
    EXPECT_EQ(p - text, 3);
    p = "a,b";
    ASSERT_EQ(zphTextFindAny(&p, 3, "\\/:,", 1, nullptr), 0);
    EXPECT_EQ(*p, ',');
    p = "abc";
    EXPECT_EQ(zphTextFindAny(&p, 3, ",", 1, nullptr), ZERR_STRING_NOT_FOUND);
}

TEST(Characters, CompareFoldsCaseAndAccentsByFlag) {
    struct Case {
        const char *a, *b;
        uint16_t flags;
        int sign;
    };
    const Case cases[] = {
        {"abc", "abc", 0, 0},       {"abc", "abd", 0, -1},     {"abc", "ab", 0, 1},
        {"Abc", "abc", 0, -1},      {"Abc", "abc", 1, 0},      {"résumé", "resume", 0, 1},
        {"résumé", "resume", 2, 0}, {"RÉSUMÉ", "resume", 2, -1}, {"RÉSUMÉ", "resume", 3, 0},
        {"z", "é", 0, -1},  // code-point order
        {"", "", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        int r = zphCompare(c.a, 0xFFFF, c.b, 0xFFFF, c.flags, nullptr);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    EXPECT_EQ(zphCompare("abcX", 3, "abcY", 3, 0, nullptr), 0);
}

TEST(Characters, ClassesAnswerZeroForMembers) {
    struct Case {
        const char* ch;
        int alpha, alnum, space;
    };
    const Case cases[] = {
        {"a", 0, 0, 1}, {"Ж", 0, 0, 1}, {"7", 1, 0, 1}, {"٣", 1, 0, 1},
        {" ", 1, 1, 0}, {"\t", 1, 1, 0}, {"\xE3\x80\x80", 1, 1, 0}, {",", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ch);
        EXPECT_EQ(zphCharIsAlpha(c.ch, nullptr), c.alpha);
        EXPECT_EQ(zphCharIsAlnum(c.ch, nullptr), c.alnum);
        EXPECT_EQ(zphCharIsSpace(c.ch, nullptr), c.space);
    }
    const char* p = "€x";
    char out[4];
    uint16_t len = 0;
    ASSERT_EQ(zphCharCopy(&p, out, &len, nullptr), 0);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(std::string(out, len), "€");
    EXPECT_EQ(*p, 'x');
    EXPECT_NE(zphCharsetGMBCS(), nullptr);
    EXPECT_NE(zphCharsetForMode(ZXLATE_UTF16_TO_GMBCS), zphCharsetGMBCS());
}
