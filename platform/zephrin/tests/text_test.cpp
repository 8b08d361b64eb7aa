// GMBCS character calls and translation modes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/zephrin/zephrin.h"

namespace {

// Runs zphTranslate into a buffer of cap bytes and trims it to the returned length, so zero bytes
// in the result survive and are compared too. The input size is narrowed to 16 bits, so inputs
// must stay under 65536 bytes.
std::string translate(uint16_t mode, const std::string& in, uint16_t cap = 1000) {
    std::string out(cap, '\0');
    uint16_t n = zphTranslate(mode, in.data(), static_cast<uint16_t>(in.size()), out.data(), cap);
    out.resize(n);
    return out;
}

// A zero-terminated text whose terminator is the last readable byte: the page after it
// is unmapped, so a read past the terminator faults.
class TextAtPageEnd {
public:
    // Maps two pages and makes the second inaccessible. The text and its terminator must fit in
    // the first page.
    explicit TextAtPageEnd(const std::string& text) : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        void* m = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(m, MAP_FAILED);
        base_ = static_cast<char*>(m);
        EXPECT_EQ(mprotect(base_ + page_, page_, PROT_NONE), 0);
        // With a 4096-byte page and a 3-byte text, the text starts at offset 4092 and its
        // terminator lands on 4095, the last readable byte.
        text_ = base_ + page_ - text.size() - 1;
        std::memcpy(text_, text.c_str(), text.size() + 1);
    }
    // Pointers obtained from get() are invalid once this has run.
    ~TextAtPageEnd() { munmap(base_, 2 * page_); }
    const char* get() const { return text_; }

private:
    std::size_t page_;
    char* base_ = nullptr;
    char* text_ = nullptr;
};

}  // namespace

TEST(Translate, ModesConvertBetweenCharacterSets) {
    struct Case {
        uint16_t mode;
        std::string in, out;
    };
    // UTF-16 is expected low byte first: U+20AC is AC 20, and U+1F600 is the pair 3D D8 00 DE.
    // These strings carry explicit lengths because they contain zero bytes. The lone-surrogate
    // literal is split in two so that B is not read as another hex digit of \xD8. Case folding may
    // lengthen the text (ß becomes ss), and the last Σ becomes σ, not the word-final form.
    const Case cases[] = {
        {ZXLATE_PLATFORM_TO_GMBCS, "Grüße", "Grüße"},
        {ZXLATE_GMBCS_TO_PLATFORM, std::string("a\0b", 3), std::string("a\0b", 3)},
        {ZXLATE_FOLD_ACCENTS, "Crème Brûlée Ångström", "Creme Brulee Angstrom"},
        {ZXLATE_FOLD_CASE, "Straße ÄÖÜ ΣΑΣ", "strasse äöü σασ"},
        {ZXLATE_GMBCS_TO_UTF16, "A€😀", std::string("A\0\xAC\x20\x3D\xD8\x00\xDE", 8)},
        {ZXLATE_UTF16_TO_GMBCS, std::string("A\0\xAC\x20\x3D\xD8\x00\xDE", 8), "A€😀"},
        {ZXLATE_UTF16_TO_GMBCS,
         std::string("\x00\xD8"
                     "B\0",
                     4),
         "\xEF\xBF\xBD"
         "B"},                                                        // lone surrogate
        {ZXLATE_GMBCS_TO_UTF16, "\xFF", std::string("\xFD\xFF", 2)},  // invalid byte
        {ZXLATE_GMBCS_TO_8BIT, "é€™ 中", "\xE9\x80\x99 ?"},
        {ZXLATE_8BIT_TO_GMBCS, "\xE9\x80\x99\x81", "é€™\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(translate(c.mode, c.in), c.out);
    }
    // An unknown mode yields no output at all; the input is not copied through.
    EXPECT_EQ(translate(99, "abc"), "");
    EXPECT_EQ(translate(2, "abc"), "");
}

TEST(Translate, OutputIsCutAtTheLastWholeCharacter) {
    // "aé€" is 1 + 2 + 3 bytes.
    EXPECT_EQ(translate(ZXLATE_GMBCS_TO_PLATFORM, "aé€", 5), "aé");
    // With room for 2 bytes, é would end at byte 3, so only "a" is kept and one byte stays unused.
    EXPECT_EQ(translate(ZXLATE_GMBCS_TO_PLATFORM, "aé€", 2), "a");
    EXPECT_EQ(translate(ZXLATE_FOLD_CASE, "ÄÄ", 3), "ä");
    // A surrogate pair is never split.
    EXPECT_EQ(translate(ZXLATE_GMBCS_TO_UTF16, "A😀", 4).size(), 2u);
    EXPECT_EQ(translate(ZXLATE_GMBCS_TO_8BIT, "abc", 2), "ab");
}

TEST(Characters, StepCountAndMeasure) {
    // The characters start at offsets 0, 1, 3, 6, 10 and 11, 12 bytes in all; the offsets used
    // below rely on this layout. The literal is split so that b is not taken into the \xFF escape.
    const std::string text =
        "aé€😀\xFF"
        "b";  // 1, 2, 3, 4 bytes, an invalid byte, one more
    const char* p = text.c_str();
    uint16_t n = static_cast<uint16_t>(text.size());
    std::vector<uint16_t> steps;
    for (uint16_t at = 0; at < n;) {
        uint16_t s = zphCharNext(p + at, static_cast<uint16_t>(n - at), zphCharsetGMBCS());
        // A step of 0 would make this loop run forever, so the test must stop here.
        ASSERT_GT(s, 0);
        steps.push_back(s);
        at = static_cast<uint16_t>(at + s);
    }
    EXPECT_EQ(steps, (std::vector<uint16_t>{1, 2, 3, 4, 1, 1}));
    EXPECT_EQ(zphCharNext(p + 3, 1, nullptr), 1);  // a cut sequence counts one byte
    EXPECT_EQ(zphCharNext(p, 0, nullptr), 0);
    EXPECT_EQ(zphCharNext(nullptr, 5, nullptr), 0);
    // With one byte remaining, a zero byte still counts as a character one byte long; only a
    // remaining length of 0 gives 0.
    EXPECT_EQ(zphCharNext("", 1, nullptr), 1);

    // Offset 10 is just past the 4-byte character that starts at 6. At the start of the text there
    // is nothing before, and the answer is 0.
    EXPECT_EQ(zphCharPrev(p, p + 10), 4);
    EXPECT_EQ(zphCharPrev(p, p + 6), 3);
    EXPECT_EQ(zphCharPrev(p, p + 1), 1);
    EXPECT_EQ(zphCharPrev(p, p), 0);

    uint16_t count = 0;
    ASSERT_EQ(zphCharCount(p, n, &count, nullptr), 0);
    EXPECT_EQ(count, 6);
    // A length of 0xFFFF means the text ends at its terminator, which is not counted. With an
    // exact length, as in the next call, zero bytes are counted.
    ASSERT_EQ(zphCharCount(p, 0xFFFF, &count, nullptr), 0);
    EXPECT_EQ(count, 6);
    ASSERT_EQ(zphCharCount("a\0b", 3, &count, nullptr), 0);  // a zero byte is a character
    EXPECT_EQ(count, 3);
    EXPECT_EQ(zphCharCount(nullptr, 3, &count, nullptr), ZERR_BAD_ARGUMENT);

    uint16_t bytes = 0;
    // The first four characters take 1 + 2 + 3 + 4 = 10 bytes. Asking for 7 is refused because the
    // text has only six.
    ASSERT_EQ(zphCharBytes(p, 4, &bytes, nullptr), 0);
    EXPECT_EQ(bytes, 10);
    EXPECT_EQ(zphCharBytes(p, 7, &bytes, nullptr), ZERR_BAD_ARGUMENT);
}

TEST(Characters, SearchesMatchWholeCharactersOnly) {
    // "é" is C3 A9; "é" is C3 A9 too, but "ã©" must not match inside a character.
    const char* text = "xé€é";
    // Characters start at offsets 0 (x), 1 (é), 3 (€) and 6 (é). A successful search moves p to
    // the match.
    const char* p = text;
    ASSERT_EQ(zphTextFind(&p, 0xFFFF, "€", 0xFFFF, nullptr), 0);
    EXPECT_EQ(p - text, 3);
    p = text;
    // Byte A9 is present at offset 2, but as the second half of é, so it does not match, and p
    // stays where it was.
    EXPECT_EQ(zphTextFind(&p, 0xFFFF, "\xA9", 1, nullptr), ZERR_STRING_NOT_FOUND);
    EXPECT_EQ(p, text);
    // Starting at € skips the first é, so the match is the one at offset 6.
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
    // Flag 1 ignores case, 2 ignores accents, and 3 ignores both. With flag 2 alone, RÉSUMÉ still
    // sorts before resume because R (52 hex) is lower than r (72 hex).
    const Case cases[] = {
        {"abc", "abc", 0, 0},
        {"abc", "abd", 0, -1},
        {"abc", "ab", 0, 1},
        {"Abc", "abc", 0, -1},
        {"Abc", "abc", 1, 0},
        {"résumé", "resume", 0, 1},
        {"résumé", "resume", 2, 0},
        {"RÉSUMÉ", "resume", 2, -1},
        {"RÉSUMÉ", "resume", 3, 0},
        {"z", "é", 0, -1},  // code-point order
        {"", "", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        int r = zphCompare(c.a, 0xFFFF, c.b, 0xFFFF, c.flags, nullptr);
        // Reduces the result to -1, 0 or 1, since only its sign is checked, not its size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    // The lengths stop both texts before the differing fourth byte.
    EXPECT_EQ(zphCompare("abcX", 3, "abcY", 3, 0, nullptr), 0);
}

TEST(Characters, ClassesAnswerZeroForMembers) {
    struct Case {
        const char* ch;
        // Here 0 means the character belongs to the class and 1 means it does not, the reverse of
        // isalpha and its relatives.
        int alpha, alnum, space;
    };
    const Case cases[] = {
        {"a", 0, 0, 1},
        {"Ж", 0, 0, 1},
        {"7", 1, 0, 1},
        {"٣", 1, 0, 1},
        {" ", 1, 1, 0},
        {"\t", 1, 1, 0},
        {"\xE3\x80\x80", 1, 1, 0},
        {",", 1, 1, 1},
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
    // The string is built from len, so the check does not depend on a terminator after the copied
    // bytes.
    EXPECT_EQ(std::string(out, len), "€");
    EXPECT_EQ(*p, 'x');
    EXPECT_NE(zphCharsetGMBCS(), nullptr);
    EXPECT_NE(zphCharsetForMode(ZXLATE_UTF16_TO_GMBCS), zphCharsetGMBCS());
}

TEST(Numbers, TextIsReadWithTheSettingsSeparators) {
    ZINTL comma{};
    std::strcpy(comma.decimal, ",");
    std::strcpy(comma.thousands, ".");
    const ZNFMT punctuated{2, ZNFMT_FIXED, ZNFMT_PUNCTUATED, 0}, percent{2, ZNFMT_FIXED, ZNFMT_PERCENT, 0};
    struct Case {
        const char* in;
        const ZINTL* intl;
        const ZNFMT* fmt;
        double value;
        std::size_t used;
    };
    // The used column is how far the pointer moves. Blanks on both sides are consumed, so "
    // -3.5e2  " uses all 10 bytes. An exponent without digits is left unread, as in "1e".
    // Thousands separators and the percent sign are accepted only when the format has the matching
    // flag; otherwise reading stops in front of them.
    const Case cases[] = {
        {"42", nullptr, nullptr, 42, 2},
        {"  -3.5e2  ", nullptr, nullptr, -350, 10},
        {"+.25", nullptr, nullptr, 0.25, 4},
        {"7.", nullptr, nullptr, 7, 2},
        {"12abc", nullptr, nullptr, 12, 2},
        {"1e", nullptr, nullptr, 1, 1},
        {"1,234,567.5", nullptr, &punctuated, 1234567.5, 11},
        {"1,234", nullptr, nullptr, 1, 1},
        {"1.234,5", &comma, &punctuated, 1234.5, 7},
        {"12.5%", nullptr, &percent, 0.125, 5},
        {"12.5%", nullptr, nullptr, 12.5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const char* p = c.in;
        double v = -1;
        ASSERT_EQ(zphTextToNumber(c.intl, c.fmt, &p, 0xFFFF, &v), 0);
        EXPECT_DOUBLE_EQ(v, c.value);
        EXPECT_EQ(static_cast<std::size_t>(p - c.in), c.used);
    }
    // On failure the pointer must stay at the very start, even when leading blanks were passed
    // over, as in " , ".
    for (const char* bad : {"", "abc", "-", ".", " , "}) {
        const char* p = bad;
        double v = 0;
        EXPECT_EQ(zphTextToNumber(nullptr, nullptr, &p, 0xFFFF, &v), ZERR_BAD_NUMBER) << bad;
        EXPECT_EQ(p, bad);
    }
    const char* p = "123456";
    double v = 0;
    ASSERT_EQ(zphTextToNumber(nullptr, nullptr, &p, 3, &v), 0);  // only len bytes
    EXPECT_EQ(v, 123);
}

TEST(Numbers, FormatsAndAttributes) {
    ZINTL euro{};
    std::strcpy(euro.decimal, ",");
    std::strcpy(euro.thousands, ".");
    std::strcpy(euro.currency, "EUR");
    euro.flags = ZINTL_CURRENCY_SUFFIX | ZINTL_CURRENCY_SPACE;
    struct Case {
        double v;
        ZNFMT fmt;
        const ZINTL* intl;
        const char* out;
    };
    // For ZNFMT_GENERAL the first field counts significant digits, so 2/3 with 4 gives 0.6667; for
    // the other kinds it counts decimals. Percent multiplies by 100 before rounding, so 0.25 with
    // no decimals gives 25%.
    const Case cases[] = {
        {1234.5, {10, ZNFMT_GENERAL, 0, 0}, nullptr, "1234.5"},
        {0.1, {10, ZNFMT_GENERAL, 0, 0}, nullptr, "0.1"},
        {1e20, {10, ZNFMT_GENERAL, 0, 0}, nullptr, "1e+20"},
        {2.0 / 3, {4, ZNFMT_GENERAL, 0, 0}, nullptr, "0.6667"},
        {1234567.891, {2, ZNFMT_FIXED, ZNFMT_PUNCTUATED, 0}, nullptr, "1,234,567.89"},
        {-5, {1, ZNFMT_FIXED, ZNFMT_PARENS, 0}, nullptr, "(5.0)"},
        {-5, {0, ZNFMT_FIXED, 0, 0}, nullptr, "-5"},
        {1500, {2, ZNFMT_SCIENTIFIC, 0, 0}, nullptr, "1.50e+03"},
        {0.25, {0, ZNFMT_FIXED, ZNFMT_PERCENT, 0}, nullptr, "25%"},
        {9.5, {2, ZNFMT_CURRENCY, 0, 0}, nullptr, "$9.50"},
        {1234.5, {2, ZNFMT_CURRENCY, ZNFMT_PUNCTUATED, 0}, &euro, "1.234,50 EUR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        char buf[40];
        uint16_t len = 0;
        ASSERT_EQ(zphNumberToText(c.intl, &c.fmt, c.v, buf, sizeof buf, &len), 0);
        EXPECT_STREQ(buf, c.out);
        EXPECT_EQ(len, std::strlen(c.out));
    }
    char small[4];
    // "12345" needs 6 bytes with its terminator, and the buffer has 4.
    EXPECT_EQ(zphNumberToText(nullptr, nullptr, 12345, small, sizeof small, nullptr), ZERR_BUFFER_TOO_SMALL);
    // What is written reads back.
    const char* text = "-1234.5678";
    double v = 0;
    ASSERT_EQ(zphTextToNumber(nullptr, nullptr, &text, 0xFFFF, &v), 0);
    char buf[40];
    // Ten significant digits are enough to reproduce the eight in this number.
    ZNFMT general{10, ZNFMT_GENERAL, 0, 0};
    ASSERT_EQ(zphNumberToText(nullptr, &general, v, buf, sizeof buf, nullptr), 0);
    EXPECT_STREQ(buf, "-1234.5678");
}

TEST(Colours, OldAndNewPaletteIndexes) {
    for (uint16_t i = 0; i < 16; ++i) {
        EXPECT_EQ(zphColorOldToNew(i), i);
        EXPECT_EQ(zphColorNewToOld(i), i);
    }
    EXPECT_EQ(zphColorOldToNew(16), 0);
    struct Case {
        uint16_t index;
        uint32_t rgb;
        uint16_t old;
    };
    // Several new indexes can share one colour, and they map back to the low old index: 16 is
    // white and returns 1. For 64 (FF9F9F), the squared channel differences are 6147 to C0C0C0,
    // 18432 to white and 50562 to FF0000, which agrees with 15.
    const Case cases[] = {
        {16, 0xFFFFFF, 1},                         // white again
        {31, 0xFFFFFF, 1},   {145, 0xFF0000, 2},   // pure red
        {239, 0x000000, 0},                        // black again
        {111, 0xC0C0C0, 15},                       // silver
        {175, 0x808080, 14}, {191, 0x5F5F5F, 14},  // dark grey: nearest is 808080
        {223, 0x2F2F2F, 0},  {64, 0xFF9F9F, 15},   // pink: C0C0C0 is nearer than FF0000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(zphColorPaletteRGB(c.index), c.rgb);
        EXPECT_EQ(zphColorNewToOld(c.index), c.old);
    }
    // Index 240 gives 0 from both calls, the same answers as black at 239, so callers cannot tell
    // the two apart by the result.
    EXPECT_EQ(zphColorPaletteRGB(240), 0u);
    EXPECT_EQ(zphColorNewToOld(240), 0);
}

TEST(Characters, CallsAtTheTerminatorReadNothingBeyondIt) {
    // The last character of each text, and its terminator, are read where nothing follows.
    for (const std::string text : {"x", "\xE2\x82\xAC", "a\xE2\x82", "\xF0\x9F\x98\x80"}) {
        SCOPED_TRACE(text);
        // In the third text, E2 announces three bytes but only two are there. Stepping three from
        // offset 1 would pass the terminator at 3 and land on the unmapped page.
        TextAtPageEnd at(text);
        const char* p = at.get();
        char out[4];
        uint16_t len = 0;
        while (*p != 0) ASSERT_EQ(zphCharCopy(&p, out, &len, nullptr), 0);
        EXPECT_EQ(p, at.get() + text.size());
        ASSERT_EQ(zphCharCopy(&p, out, &len, nullptr), 0);  // the terminator: one character, a zero byte
        EXPECT_EQ(len, 1);
        EXPECT_EQ(out[0], '\0');
        // Computed afresh from the start, because p was handed to zphCharCopy, which advances it.
        const char* end = at.get() + text.size();
        uint16_t bytes = 0;
        // Unlike zphCharCopy, zphCharBytes does not treat the terminator as a character, so asking
        // for one here is refused.
        EXPECT_EQ(zphCharBytes(end, 1, &bytes, nullptr), ZERR_BAD_ARGUMENT);
        EXPECT_EQ(zphCharIsAlpha(end, nullptr), 1);
        uint16_t count = 0;
        EXPECT_EQ(zphCharCount(at.get(), 0xFFFF, &count, nullptr), 0);
    }
}
