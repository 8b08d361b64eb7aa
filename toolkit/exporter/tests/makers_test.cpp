// Value makers, colours, base64, the date-time text and the transcoders.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/zephrinhome.h"
#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/color.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/tests/xmlcheck.h"

namespace {

// The attributes one maker call writes on a fresh element, as the element's start tag.
std::string made(const std::function<void(CPymElementCursor&)>& maker, std::uint32_t flags = 0) {
    // Run on every call, so a test can use this helper without any set-up of its own.
    PymExporterSetUp();
    Capture out;
    CPymDocumentCursor doc(flags);
    doc.beginStreaming(*out.writer);
    {
        // The inner block destroys the element cursor before endStreaming is called, and the bytes
        // are read only after the stream has ended. An element still open at that point would not
        // have its end in the text compared.
        CPymElementCursor e(doc, u"e");
        maker(e);
    }
    doc.endStreaming();
    return out.bytes();
}

}  // namespace

TEST(ValueMakers, LengthsPercentagesAndBoxes) {
    const PymChar* w = PYMW("width");
    struct Case {
        std::function<void(CPymElementCursor&)> maker;
        std::string expected;
    };
    // Where a maker takes a last number it is the default, and a value equal to it writes no
    // attribute: 720 twips against 720 gives a bare element, while 0 against 1 gives '0' without a
    // unit. An inch is 1440 twips, so 1000 gives 1000 / 1440 = 0.6944in; decimals appear only when
    // the result is not whole. A box drops sides that repeat, so 1, 2, 3, 2 needs three lengths
    // and 1, 2, 1, 2 needs two.
    const std::vector<Case> cases = {
        {[&](CPymElementCursor& e) { e.writeTwips(w, 1440, 0); }, "<e width='1in'/>"},
        {[&](CPymElementCursor& e) { e.writeTwips(w, 720, 1); }, "<e width='0.5000in'/>"},
        {[&](CPymElementCursor& e) { e.writeTwips(w, 1000, 1); }, "<e width='0.6944in'/>"},
        {[&](CPymElementCursor& e) { e.writeTwips(w, 0, 1); }, "<e width='0'/>"},
        {[&](CPymElementCursor& e) { e.writeTwips(w, 720, 720); }, "<e/>"},
        {[&](CPymElementCursor& e) { e.writeHundredthsPercent(w, 2550); }, "<e width='25.50%'/>"},
        {[&](CPymElementCursor& e) { e.writeHundredthsPercent(w, 2500); }, "<e width='25%'/>"},
        {[&](CPymElementCursor& e) { e.writePercent(w, -5); }, "<e width='-5%'/>"},
        {[&](CPymElementCursor& e) { e.writePoints(w, 12); }, "<e width='12pt'/>"},
        {[&](CPymElementCursor& e) { e.writePixels(w, 3, 0); }, "<e width='3px'/>"},
        {[&](CPymElementCursor& e) { e.writePixels(w, 0, 0); }, "<e/>"},
        {[&](CPymElementCursor& e) { e.writeBox(w, 5, 5, 5, 5, 0); }, "<e width='5px'/>"},
        {[&](CPymElementCursor& e) { e.writeBox(w, 0, 0, 0, 0, 0); }, "<e/>"},
        {[&](CPymElementCursor& e) { e.writeBox(w, 1, 2, 1, 2, 0); }, "<e width='1px 2px'/>"},
        {[&](CPymElementCursor& e) { e.writeBox(w, 1, 2, 3, 2, 0); }, "<e width='1px 2px 3px'/>"},
        {[&](CPymElementCursor& e) { e.writeBox(w, 1, 2, 3, 4, 0); }, "<e width='1px 2px 3px 4px'/>"},
        {[&](CPymElementCursor& e) { e.writeRatio(w, 6, 3); }, "<e width='2'/>"},
        {[&](CPymElementCursor& e) { e.writeRatio(w, 1, 3); }, "<e width='0.3333'/>"},
        {[&](CPymElementCursor& e) { e.writeNumber(w, 1.5); }, "<e width='1.5'/>"},
        {[&](CPymElementCursor& e) { e.writeNumber(w, 1.0 / 3); }, "<e width='0.3333333333'/>"},
        {[&](CPymElementCursor& e) { e.writeHex(w, 0xBEEF); }, "<e width='beef'/>"},
        {[&](CPymElementCursor& e) { e.writeDecimal(w, -7); }, "<e width='-7'/>"},
        {[&](CPymElementCursor& e) { e.writeBoolean(w, true); }, "<e width='true'/>"},
    };
    // Each case gets a document of its own from made, so no attribute of one case can show up in
    // the next.
    for (const Case& c : cases) EXPECT_EQ(made(c.maker), c.expected);
}

TEST(ValueMakers, IdsAreUpperCaseHexHighWordFirst) {
    // Each pair of words holds its low word first and is written high word first, so 1, 2, 3, 4
    // comes out in the order 2, 1, 4, 3, with eight digits to a word.
    std::uint32_t unid[4] = {1, 2, 3, 4};
    // The same order within a single pair: the word at index 1 supplies the leading digits
    // 01234567.
    std::uint32_t replica[2] = {0x89ABCDEF, 0x01234567};
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeUnid(PYMW("unid"), unid); }),
              "<e unid='00000002000000010000000400000003'/>");
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeNoteId(PYMW("replicaid"), replica); }),
              "<e replicaid='0123456789ABCDEF'/>");
}

TEST(ValueMakers, FlagsLettersAndEnumerationsWithAndWithoutUnknownValues) {
    // The tables end at the row whose name is null. An empty name is different: it marks a value
    // that is known but has no attribute, so it is neither written nor reported as unknown.
    static const PymFlagAttr flags[] = {{0x1, PYMW("hide")}, {0x2, u""}, {0x10, PYMW("bold")}, {0, nullptr}};
    static const PymLetterAttr letters[] = {{'P', PYMW("private")}, {'W', PYMW("web")}, {'Q', u""}, {0, nullptr}};
    static const PymEnumAttr kinds[] = {{1, PYMW("person")}, {2, PYMW("server")}, {0, nullptr}};
    static const PymTripleAttr triples[] = {{{1, 2, 3}, PYMW("both")}, {{0, 0, 0}, nullptr}};
    // A row's first number is the index of the word in the list, the second the bit within that
    // word. The closing row is told by its null name, since index 0 is a valid one.
    static const PymWordFlagAttr words[] = {{0, 0x1, PYMW("read")}, {9, 0x8, PYMW("edit")}, {0, 0, nullptr}};
    std::uint32_t left = 0;
    // 0x113 is 0x100 + 0x10 + 0x2 + 0x1. Bits 0x1 and 0x10 have names and are written, 0x2 is
    // taken up silently by its empty name, and 0x100, which no row covers, is returned to the
    // caller.
    EXPECT_EQ(made([&](CPymElementCursor& e) { left = e.writeFlagsTrue(0x113, flags, u"x.flags"); }),
              "<e hide='true' bold='true'/>");
    EXPECT_EQ(left, 0x100u);
    // With the unknown-values flag the same leftover is also written, in hexadecimal, under the
    // name passed last.
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeFlagsTrue(0x113, flags, u"x.flags"); }, kPymExportUnknownValues),
              "<e hide='true' bold='true' x.flags='100'/>");
    // The second number is a mask: a named bit inside it is written whether set or clear, so 0x1
    // gives 'false' here. Without a mask, clear bits are left out.
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeFlagsMasked(0x10, 0x11, flags); }),
              "<e hide='false' bold='true'/>");
    // Letters of the first string are written as true and those of the second as false. Q is
    // covered by its empty name, so only Z is left to report.
    EXPECT_EQ(
        made([&](CPymElementCursor& e) { e.writeLetters("PQZ", "W", letters, u"x.letters"); }, kPymExportUnknownValues),
        "<e private='true' web='false' x.letters='Z'/>");
    // The names follow the order of the table, not of the letters: "WP" still gives private before
    // web.
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeLettersList(PYMW("hide"), "WP", letters); }),
              "<e hide='private web'/>");
    // Bit 0x1 of word 0 and bit 0x8 of word 9 are set, which are the two rows of the words table.
    std::uint32_t list[10] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 8};
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeWordFlagsList(PYMW("options"), list, words); }),
              "<e options='read edit'/>");
    EXPECT_EQ(made([&](CPymElementCursor& e) { EXPECT_TRUE(e.writeEnum(PYMW("type"), 2, kinds)); }),
              "<e type='server'/>");
    // A value without a row writes nothing by default, and the false result is then the only sign
    // of it.
    EXPECT_EQ(made([&](CPymElementCursor& e) { EXPECT_FALSE(e.writeEnum(PYMW("type"), 9, kinds)); }), "<e/>");
    // Under the flag the attribute's own name gets the prefix "x." and the value is written as
    // bare hexadecimal digits, here 0x1f as '1f'.
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeEnum(PYMW("type"), 0x1f, kinds); }, kPymExportUnknownValues),
              "<e x.type='1f'/>");
    // A triple matches a row as a whole. This one matches none, so its three numbers are written
    // together, each with an 0x in front.
    std::uint32_t odd[3] = {7, 8, 9};
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeTriple(PYMW("type"), odd, triples); }, kPymExportUnknownValues),
              "<e x.type='0x7 0x8 0x9'/>");
}

TEST(ValueMakers, LetterSets) {
    EXPECT_EQ(PymLettersRemove("abcdef", "bd"), "acef");
    // The result holds at most 32 letters: of the 40 given, the last 8 are dropped even though
    // nothing was to be removed.
    EXPECT_EQ(PymLettersRemove(std::string(40, 'z').c_str(), ""), std::string(32, 'z'));
    // Order does not matter in this comparison, but an extra letter does.
    EXPECT_TRUE(PymLettersSame("abc", "cab"));
    EXPECT_FALSE(PymLettersSame("abc", "abcd"));
    std::string in, out;
    // Letters found in the second argument go to the first output and the others to the second,
    // where they keep the order of the source.
    PymLettersSplit("P3wQ", "3Q", &in, &out);
    EXPECT_EQ(in, "3Q");
    EXPECT_EQ(out, "Pw");
}

TEST(Colors, NamesOfValuesAndPaletteIndexes) {
    PymExporterSetUp();
    // The flags decide before the components do: system also carries the RGB flag and the values
    // 1, 2, 3, yet it is written as 'system'.
    ZCOLOR_VALUE none{kColorNone, 0, 0, 0, 0}, system{kColorSystem | kColorRGB, 1, 2, 3, 0};
    // A name needs an exact match. One step of blue away from purple, 129 or 0x81, gives the
    // hexadecimal form. A colour with no flag set, like plain, writes no attribute whatever its
    // components.
    ZCOLOR_VALUE purple{kColorRGB, 128, 0, 128, 0}, other{kColorRGB, 128, 0, 129, 0}, plain{0, 1, 1, 1, 0};
    const PymChar* c = PYMW("color");
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeColor(c, purple); }), "<e color='purple'/>");
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeColor(c, other); }), "<e color='#800081'/>");
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeColor(c, system); }), "<e color='system'/>");
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeColor(c, none); }), "<e color='none'/>");
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeColor(c, plain); }), "<e/>");
    // The optional last argument is the default colour, and a value equal to it is left out.
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeColor(c, purple, &purple); }), "<e/>");
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeColorIndex(c, 17, 0); }), "<e color='#ffefce'/>");
    // 0xFFFF writes nothing and is no error, unlike its neighbour 0xFFFE in the loop below.
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeColorIndex(c, 0xFFFF, 0); }), "<e/>");
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writePaletteColor(c, 11, 0); }), "<e color='purple'/>");
    // A colour read from a note past the palette is damage, not a name the import refuses.
    for (std::uint16_t index : {std::uint16_t{240}, std::uint16_t{0xFFFE}}) {
        SCOPED_TRACE(index);
        try {
            made([&](CPymElementCursor& e) { e.writeColorIndex(c, index, 0); });
            // Reached only when no exception was thrown; without it an index that was accepted
            // would pass unnoticed.
            ADD_FAILURE() << "not refused";
        } catch (const TamselStatusException& e) {
            EXPECT_EQ(e.status, ZERR_DB_CORRUPT);
        }
    }
    EXPECT_STREQ(ColorIndexName(16), "white");
    // 239 is the last valid index; 240, the first one past it, is among those refused above.
    EXPECT_STREQ(ColorIndexName(239), "black");
    testing::internal::CaptureStderr();
    // The bare name lookup does not throw for a bad index as writeColorIndex does: it returns
    // "bogus" and reports the index on the error stream, 300 as 0x012c. Capturing has to start
    // before the call for that text to be seen.
    EXPECT_STREQ(ColorIndexName(300), "bogus");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Bogus color (0x012c) [color "), std::string::npos);
    // Names such as purple were already found above, so this call must leave the table at 16 names
    // rather than add to it.
    ColorNamesFill();
    EXPECT_EQ(ColorNamesCount(), 16u);
}

TEST(Base64, PiecesOfAnySizeGiveTheTextOfTheWhole) {
    auto encoded = [](const std::vector<std::string>& pieces) {
        return made([&](CPymElementCursor& e) {
            // One encoder serves all the pieces, because it has to carry the bytes of an
            // unfinished group of three from one call to the next. After "a" it holds one byte,
            // and "bc" completes the group.
            Base64Encoder encoder(e);
            for (const std::string& p : pieces) encoder.Encode(p.data(), static_cast<std::uint32_t>(p.size()));
            // Finish writes what is still held, with padding: two bytes left over give "YWI=". It
            // has to run while the element cursor is still alive.
            encoder.Finish();
        });
    };
    EXPECT_EQ(encoded({"abc"}), "<e>\nYWJj\n</e>");
    EXPECT_EQ(encoded({"a", "bc"}), "<e>\nYWJj\n</e>");
    EXPECT_EQ(encoded({"ab"}), "<e>\nYWI=\n</e>");
    EXPECT_EQ(encoded({}), "<e>\n</e>");
    std::string data(58, '\0');
    // The product goes up to 399 and is cut to a byte, so the data includes values outside
    // seven-bit text.
    for (int i = 0; i < 58; ++i) data[i] = static_cast<char>(i * 7);
    std::string whole = encoded({data});
    std::vector<std::string> pieces;
    // Eleven pieces of 5 bytes and one of 3. As 5 is no multiple of 3, groups straddle the pieces,
    // and the full line of 57 bytes ends inside the twelfth.
    for (std::size_t at = 0; at < data.size(); at += 5) pieces.push_back(data.substr(at, 5));
    EXPECT_EQ(encoded(pieces), whole);
    // A 76-character line of 57 bytes, then the last byte with two padding characters.
    std::size_t first = whole.find('\n'), second = whole.find('\n', first + 1), third = whole.find('\n', second + 1);
    EXPECT_EQ(second - first - 1, 76u);
    EXPECT_EQ(whole.substr(second + 1, third - second - 1).size(), 4u);
    EXPECT_EQ(whole.substr(third - 2, 2), "==");
}

// ---- time text and transcoding --------------------------------------------------------------

namespace {

// Keeps a temporary home with a time zone setting for each test. The zone differs from test to
// test, so there is no SetUp: a test calls start before it makes or formats a time.
class TimeText : public ::testing::Test {
protected:
    void start(const std::string& zone) {
        home_ = std::make_unique<testsupport::ZephrinHome>("TimeZone=" + zone + "\n");
        // A failed ASSERT leaves only this method, before started_ is set, so TearDown does not
        // end a library that was never started. The test itself goes on.
        ASSERT_EQ(zphInitDir(home_->path().c_str()), 0);
        started_ = true;
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so the home directory still exists
        // while the library shuts down.
        if (started_) zphTerm();
    }
    // A UTC instant, or a floating date or time when the other part is -1.
    static ZTIME at(int y, int mo, int d, int h, int mi, int s, int hu) {
        ZTIMEFIELDS f{};
        f.year = y, f.month = mo, f.day = d, f.hour = h, f.minute = mi, f.second = s, f.hundredth = hu;
        ZTIME t{};
        EXPECT_EQ(zphTimeFromFields(&f, &t), 0);
        return t;
    }
    static std::string text(const ZTIME& t, int* dst) {
        char buffer[40];
        EXPECT_EQ(FormatTimeDate(&t, buffer, sizeof buffer, dst), 0);
        return buffer;
    }
    std::unique_ptr<testsupport::ZephrinHome> home_;
    bool started_ = false;
};

}  // namespace

TEST_F(TimeText, ZonesDaylightSavingAndTheSpecials) {
    start("America/New_York");
    struct Case {
        ZTIME value;
        std::string expected;
        int dst;
    };
    // Both of these are accepted and give an empty text, with a successful status and no daylight
    // saving.
    ZTIME minimum{}, wildcard{ZTIME_WILD, ZTIME_WILD};
    zphTimeConstant(ZTIME_MINIMUM, &minimum);
    // New York is five hours behind UTC in January and four in July, so 18:45 becomes 13:45 with
    // -05 and 14:45 with -04. A value with only a date or only a time is not shifted and has no
    // zone. The hundredths follow the comma. The 2050 row shows that daylight saving is also
    // applied to years far ahead.
    const std::vector<Case> cases = {
        {at(2002, 1, 15, 18, 45, 2, 7), "20020115T134502,07-05", 0},
        {at(2002, 7, 15, 18, 45, 2, 7), "20020715T144502,07-04", 1},
        {at(2002, 1, 15, -1, -1, -1, -1), "20020115", 0},
        {at(-1, -1, -1, 13, 45, 2, 7), "T134502,07", 0},
        {at(2050, 7, 4, 16, 0, 0, 50), "20500704T120000,50-04", 1},
        {minimum, "", 0},
        {wildcard, "", 0},
    };
    for (const Case& c : cases) {
        // Set to a value that no case expects, so the check below also proves that the call stores
        // a result, even for an empty text.
        int dst = -1;
        EXPECT_EQ(text(c.value, &dst), c.expected);
        EXPECT_EQ(dst, c.dst) << c.expected;
    }
}

TEST_F(TimeText, ZoneSignsAtGreenwichAndEast) {
    start("UTC");
    int dst = -1;
    EXPECT_EQ(text(at(2020, 2, 29, 0, 0, 0, 0), &dst), "20200229T000000,00+00");
    EXPECT_EQ(dst, 0);
    // 1850 and 2039 lie on either side of what a signed 32-bit count of seconds from 1970 can
    // hold, which is from 1901 to January 2038.
    EXPECT_EQ(text(at(1850, 3, 1, 12, 0, 0, 0), &dst), "18500301T120000,00+00");
    EXPECT_EQ(text(at(2039, 1, 19, 3, 14, 8, 99), &dst), "20390119T031408,99+00");
    // Years of fewer digits are padded, and a year before 1 keeps its sign in the width.
    EXPECT_EQ(text(at(7, 1, 2, 3, 4, 5, 6), &dst), "00070102T030405,06+00");
    // Only the first part is wild here, so a date alone is written, unlike the value wild in both
    // parts, which gives no text. Day 1 reads as year -4713, month 11, day 25, which is Julian day
    // 1 in the Gregorian calendar carried backwards.
    EXPECT_EQ(text(ZTIME{ZTIME_WILD, 1}, &dst), "-47131125");
}

TEST_F(TimeText, EastOfGreenwich) {
    start("Asia/Tokyo");
    int dst = -1;
    EXPECT_EQ(text(at(2020, 2, 29, 0, 0, 0, 0), &dst), "20200229T090000,00+09");
}

TEST_F(TimeText, TheDatetimeElementCarriesDaylightSaving) {
    start("America/New_York");
    ZTIME summer = at(2002, 7, 15, 18, 45, 2, 7);
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeDatetime(PYMW("created"), summer); }),
              "<e>\n<created><datetime dst='true'>20020715T144502,07-04</datetime></created></e>");
}

TEST(Transcoders, LongGmbcsTextIsTranslatedOnCharacterBoundaries) {
    // 70,000 bytes of two-, three- and four-byte characters.
    std::string gmbcs;
    std::u16string expected;
    // Each round adds 9 bytes and 4 UTF-16 units, the last character taking a surrogate pair.
    // 7,777 rounds make 69,993 bytes and the loop below adds 7 letters. The total exceeds a 16-bit
    // length, and a cut at 65,535 would fall 6 bytes into a round, inside the four-byte character.
    while (gmbcs.size() + 9 <= 70000) {
        gmbcs += "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
        expected += u"\u00e9\u20ac\U0001F600";
    }
    while (gmbcs.size() < 70000) {
        gmbcs += 'a';
        expected += u'a';
    }
    GmbcsToUnicode t;
    t.Convert(gmbcs.data(), static_cast<int>(gmbcs.size()));
    // An ASSERT, since the next line reads that many units from the converter.
    ASSERT_EQ(t.GetCharCount(), expected.size());
    EXPECT_EQ(std::u16string(t.GetText(), t.GetCharCount()), expected);
    GmbcsToUnicode other;
    // In this mode the conversion is expected to yield no text at all, even for input that
    // converts well without it.
    other.SetMode(ZXLATE_FOLD_CASE);
    other.Convert(gmbcs.data(), static_cast<int>(gmbcs.size()));
    EXPECT_EQ(other.GetByteCount(), 0u);
}

TEST(Transcoders, LineEndsAndSevenBitText) {
    GmbcsToUnicode t;
    // A length of -1 means the text runs to its terminating zero. CR LF becomes a single LF, while
    // a CR on its own is kept.
    t.Convert("a\r\nb\rc", -1);
    EXPECT_EQ(std::u16string(t.GetText(), t.GetCharCount()), u"a\nb\rc");
    AsciiToUnicode a;
    a.Convert("width", -1);
    // Five characters and the terminator at two bytes each: the byte count includes the
    // terminator.
    EXPECT_EQ(a.GetByteCount(), 12u);
    EXPECT_EQ(std::u16string(a.GetText()), u"width");
    std::string longer(400, 'x');
    // An explicit length stops the conversion at 300 of the 400 characters, and the new text
    // replaces the "width" held before.
    a.Convert(longer.c_str(), 300);
    EXPECT_EQ(std::u16string(a.GetText()), std::u16string(300, u'x'));
    // Room for seven characters and the terminator, which UStrCopyN adds even when it cuts the
    // text short.
    PymChar buffer[8];
    UStrCopyN(buffer, u"abcdefghij", 7);
    EXPECT_EQ(std::u16string(buffer), u"abcdefg");
    UStrCopyN(buffer, u"ab", 7);
    UStrCat(buffer, u"cd");
    EXPECT_EQ(UStrLen(buffer), 4u);
    EXPECT_EQ(UStrLen(nullptr), 0u);
    EXPECT_LT(UStrCmp(u"abc", u"abd"), 0);
    EXPECT_EQ(UStrCmp(u"abc", u"abc"), 0);
}

namespace {

class Formulas : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zphInitDir(home_.path().c_str()), 0); }
    void TearDown() override {
        zphTestReset();
        zphTerm();
    }
    // Compiles a formula and returns a copy of its bytes, which the tests below pass to the writer
    // or damage first.
    std::string compiled(const std::string& text) {
        ZMEMHANDLE h = 0;
        std::uint16_t length = 0, d1 = 0, d2 = 0, d3 = 0, d4 = 0;
        ZSTATUS error = 0;
        EXPECT_EQ(zphFormulaCompile(nullptr, 0, text.data(), static_cast<std::uint16_t>(text.size()), &h, &length,
                                    &error, &d1, &d2, &d3, &d4),
                  0);
        // Copied before the block is unlocked and freed. The length is passed because compiled
        // bytes can contain zeros, at which a plain C string would end.
        std::string bytes(static_cast<const char*>(zphMemLock(h)), length);
        zphMemUnlock(h);
        zphMemFree(h);
        return bytes;
    }
    testsupport::ZephrinHome home_;
};

}  // namespace

TEST_F(Formulas, AFormulaIsWrittenAsItsText) {
    std::string f = compiled("SELECT Form = \"Memo\" & Size < 5");
    EXPECT_EQ(made([&](CPymElementCursor& e) {
                  e.writeCodeEvent(PYMW("selection"), f.data(), static_cast<std::uint32_t>(f.size()), false);
              }),
              "<e>\n<code event='selection'><formula>SELECT Form = \"Memo\" &amp; Size &lt; 5</formula></code></e>");
    // With a length of 0 no code element is written at all, not even an empty one.
    EXPECT_EQ(made([&](CPymElementCursor& e) { e.writeCodeEvent(PYMW("selection"), f.data(), 0, true); }), "<e/>");
}

// A damaged formula (cut short, or a word of its header or a segment overwritten) is
// refused as corrupted data rather than written short, empty or garbled; only the item's
// own bytes are read.
TEST_F(Formulas, ADamagedFormulaIsRefused) {
    const std::string f = compiled("@If(Subject = \"a long subject to make the formula long\"; 1; 0)");
    // Clears one 16-bit word at the given offset; most cases below use it on a single word of the
    // header or the segment.
    auto zeroed = [&](std::size_t at) {
        std::string d = f;
        d[at] = d[at + 1] = 0;
        return d;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut to half", f.substr(0, f.size() / 2)},
        {"cut inside its header", f.substr(0, 10)},
        {"no bytes at all", ""},
        {"one byte, shorter than any producer's signature", std::string(1, '\0')},
        {"total", zeroed(2)},
        {"version", zeroed(4)},
        {"segment count", zeroed(8)},
        {"selection offset", zeroed(10)},
        {"selection length", zeroed(12)},
        {"reserved word",
         [&] {
             std::string d = f;
             // A byte is set here instead of a word being cleared, so that the reserved word holds
             // something.
             d[14] = 'x';
             return d;
         }()},
        {"segment length", zeroed(16)},
        {"segment source length", zeroed(22)},
        {"a zero in the source", zeroed(f.size() - 12)},
        {"the source overwritten",
         [&] {
             std::string d = f;
             // Replaces the first semicolon with a parenthesis. The lengths still agree, so only
             // the source text itself gives the damage away.
             d[f.find("; 1;")] = '(';
             return d;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t kept = static_cast<std::uint32_t>(c.bytes.size());
        std::unique_ptr<char[]> item(new char[kept]);  // exactly the item, for a read past it to show
        // For the empty case new char[0] still returns a valid pointer and nothing is copied, so
        // the writer is called with a length of 0.
        std::memcpy(item.get(), c.bytes.data(), kept);
        CPymDocumentCursor doc;
        CPymElementCursor e(doc, u"e");
        try {
            e.writeFormula(item.get(), kept);
            ADD_FAILURE() << "written";
        } catch (const TamselStatusException& damage) {
            EXPECT_EQ(damage.status, ZERR_DB_CORRUPT);
        }
    }
}

TEST_F(Formulas, AFormulaWithoutTextIsWrittenAsItsCompiledBytes) {
    std::string f = compiled("@All");
    // Sets the no-text bit in the formula's header, which makes the writer fall back from the
    // source text to base64 of the compiled bytes.
    f[6] = static_cast<char>(f[6] | ZFORMULA_NO_TEXT);
    // The writer is given the longer length, yet the spare bytes must not appear: the end of the
    // formula comes from its header.
    std::string trailing = f + "spare bytes after the formula";
    std::string out = made(
        [&](CPymElementCursor& e) { e.writeFormula(trailing.data(), static_cast<std::uint32_t>(trailing.size())); });
    Capture expected;
    CPymDocumentCursor doc;
    doc.beginStreaming(*expected.writer);
    {
        // The expected text is built by hand with the same cursors and encoder, from f without the
        // spare bytes. The inner cursor is destroyed first, so formula closes before its parent.
        CPymElementCursor e(doc, u"e");
        CPymElementCursor formula(e, PYMW("formula"));
        formula.addAttribute(PYMW("compiled"), PYMW("true"));
        Base64Encoder encoder(formula);
        encoder.Encode(f.data(), static_cast<std::uint32_t>(f.size()));
        encoder.Finish();
    }
    doc.endStreaming();
    EXPECT_EQ(out, expected.bytes());
    EXPECT_NE(out.find("compiled='true'"), std::string::npos);
    // A foreign block: its header says nothing, so only the bytes there are are written.
    std::string foreign = "\x01\x02\xff\xff";
    std::string bounded = made([&](CPymElementCursor& e) { e.writeFormula(foreign.data(), 4); });
    // The four bytes 01 02 ff ff in base64: three make "AQL/" and the last one "/w==". Nothing
    // beyond the given length was read.
    EXPECT_NE(bounded.find("AQL//w=="), std::string::npos) << bounded;
}

TEST_F(Formulas, AnotherFailureEndsTheConversion) {
    std::string f = compiled("1");
    // Injected after the formula is compiled, so that it is the call turning the formula back into
    // text that fails, on its first use.
    zphTestInjectStatus("zphFormulaToText", 1, ZERR_NO_MEMORY);
    ZSTATUS thrown = 0;
    made([&](CPymElementCursor& e) {
        // Caught inside the maker rather than around made, so the element is still there to be
        // looked at afterwards.
        try {
            e.writeFormula(f.data(), static_cast<std::uint32_t>(f.size()));
        } catch (const TamselStatusException& x) {
            thrown = x.status;
        }
        // The failure leaves no partly written child behind in the element.
        EXPECT_EQ(e.getNode()->getFirstChild(), nullptr);
    });
    // The status arrives unchanged, not turned into the corrupted-data status used for damaged
    // formulas. Had nothing been thrown, the value would still be 0.
    EXPECT_EQ(thrown, ZERR_NO_MEMORY);
}
