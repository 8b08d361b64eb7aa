// The importer's value parsers and small-element readers, as tables of texts and of small
// elements with what each gives or the message it raises.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "testsupport/zephrinhome.h"
#include "testsupport/toolkitfixture.h"
#include "toolkit/exporter/pymo/datastr.h"
#include "toolkit/importer/pardefmap.h"
#include "toolkit/importer/parse.h"
#include "toolkit/importer/readers.h"

namespace {

using namespace pymimport;

std::string utf8(const Text& t) { return std::string(t.begin(), t.end()); }

// The message raised by f, or "" when it returned.
std::string raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const PymException& e) {
        PymString m = e.getMessage();
        return m.isNull() ? std::string("(no message)") : m.getNativeString();
    } catch (VKSTATUS s) {
        return "status " + std::to_string(s);
    }
    return std::string();
}

class Routines : public testsupport::ToolkitTest {
protected:
    Routines() : ToolkitTest("TimeZone=UTC\n") {}
    static void SetUpTestSuite() { xercesc::XMLPlatformUtils::Initialize(); }
    static void TearDownTestSuite() { xercesc::XMLPlatformUtils::Terminate(); }
    void TearDown() override {
        parser_.reset();
        ToolkitTest::TearDown();
    }
    // The root element of a small document, built as the import builds a unit.
    DOMElement* element(const std::string& xml) {
        parser_ = std::make_unique<UnitParser>(&whole_);
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), u"test");
        parser_->parse(source);
        return parser_->root();
    }

    struct Whole : UnitParser::Sink {
        bool rootStarted(DOMElement*) override { return false; }
        void unit(DOMElement*) override {}
        void rootEnded(DOMElement*) override {}
    } whole_;
    std::unique_ptr<UnitParser> parser_;
};

TEST_F(Routines, NumbersHexUnidsAndBooleans) {
    EXPECT_EQ(parseUnsigned(u"0000000004294967295"), 4294967295u);
    EXPECT_EQ(parseUnsigned(u""), 0u);
    EXPECT_EQ(parseHex(u"00000000FFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(parseHex(u"a0"), 0xA0u);
    std::uint32_t words[2];
    parseHex64(u"1234567890ABCDEF", words);
    EXPECT_EQ(words[0], 0x90ABCDEFu);
    EXPECT_EQ(words[1], 0x12345678u);
    ZUNID unid{};
    parseUnid(u"0102030405060708090A0B0C0D0E0F10", &unid);
    EXPECT_EQ(unid.fileHigh, 0x01020304u);
    EXPECT_EQ(unid.fileLow, 0x05060708u);
    EXPECT_EQ(unid.note.date, 0x090A0B0Cu);
    EXPECT_EQ(unid.note.time, 0x0D0E0F10u);
    EXPECT_DOUBLE_EQ(parseNumber(u"1.01"), 1.01);
    EXPECT_DOUBLE_EQ(parseNumber(u"-2.5e3"), -2500);
    EXPECT_TRUE(parseBoolean(u"true"));

    struct Bad {
        std::function<void()> f;
        const char* message;
    } bad[] = {
        {[] { parseUnsigned(u"4294967296"); }, "Number value is invalid or too large: 4294967296"},
        {[] { parseUnsigned(u"9999999999"); }, "Number value is invalid or too large: 9999999999"},
        {[] { parseUnsigned(u"12a"); }, "Number value is invalid or too large: 12a"},
        {[] { parseHex(u"123456789"); }, "Hexadecimal number value is invalid or too large: 123456789"},
        {[] { parseHex(u"12g"); }, "Hexadecimal number value is invalid or too large: 12g"},
        {[] {
             ZUNID u;
             parseUnid(Text(24, u'0'), &u);
         },
         "Invalid unid (universal ID) value: 000000000000000000000000"},
        {[] { parseNumber(u"1.5x"); }, "Number value is invalid or too large: 1.5x"},
        {[] { parseBoolean(u"True"); }, "Invalid boolean attribute value (must be 'true' or 'false'): True"},
    };
    for (const Bad& b : bad) EXPECT_EQ(raised(b.f), b.message);
}

TEST_F(Routines, LengthsPixelsAndBorderWidths) {
    LengthUnit unit;
    EXPECT_EQ(parseLength(u"0", &unit), 0);
    EXPECT_EQ(unit, kNoUnit);
    EXPECT_DOUBLE_EQ(parseLength(u"1.5cm", &unit), 1.5);
    EXPECT_EQ(unit, kCentimetre);
    bool percent = false;
    EXPECT_DOUBLE_EQ(lengthToTwips(u"1in", &percent), 1440);
    EXPECT_DOUBLE_EQ(lengthToTwips(u"50%", &percent), 50);
    EXPECT_TRUE(percent);
    EXPECT_EQ(parsePoints(u"1in"), 72);
    EXPECT_EQ(parsePixels(u"10.4px"), 10);
    EXPECT_EQ(parsePixels(u"10.5px"), 11);
    std::uint16_t w[4];
    parseBorderWidths(u"1px 2px 3px", w);
    EXPECT_EQ(w[3], 1);  // top
    EXPECT_EQ(w[1], 2);  // left
    EXPECT_EQ(w[2], 2);  // right
    EXPECT_EQ(w[0], 3);  // bottom
    for (const char16_t* t : {u"12", u"cm", u"3xx", u"65535px"})
        EXPECT_EQ(raised([&] { parsePixels(t); }).rfind("Length value is invalid: ", 0), 0u) << utf8(t);
    EXPECT_EQ(raised([] { lengthToTwipsInt(u"10%"); }), "Length value is invalid: 10%");
    EXPECT_EQ(raised([] {
                  std::uint16_t x[4];
                  parseBorderWidths(u"1px 1px 1px 1px 1px", x);
              }),
              "Invalid border width attribute value: 1px 1px 1px 1px 1px");
}

TEST_F(Routines, TextFoldingTokensAndElementText) {
    EXPECT_EQ(utf8(foldLineBreaks(u"\n    Hello\n    world\n")), "Hello world");
    EXPECT_EQ(utf8(foldLineBreaks(u"abc\n  def")), "abcdef");
    EXPECT_EQ(utf8(foldLineBreaks(u"a\nb \n c")), "ab c");
    TokenList tokens(u",,a, b\tc\n");
    ASSERT_EQ(tokens.count(), 3u);
    EXPECT_EQ(utf8(tokens[0]) + utf8(tokens[1]) + utf8(tokens[2]), "abc");
    EXPECT_EQ(raised([&] { (void)tokens[3]; }), "Invalid function parameter");
    EXPECT_EQ(TokenList(u" , ").count(), 0u);
    EXPECT_EQ(utf8(elementText(element("<t>a<break/>b<!-- no --><x>skipped</x><![CDATA[c]]></t>"))), "a\nbc");
}

TEST_F(Routines, Base64) {
    std::string line(76, 'A');
    struct Case {
        std::string text;
        std::size_t bytes;  // or the error
        bool ok;
    } cases[] = {
        {"\n" + line + "\nAAAA\n", 60, true},
        {"QQ==", 1, true},
        {"QUI=", 2, true},
        {"", 0, true},
        // Lines of another length decode by their real length.
        {"QUJD\nREVG", 6, true},
        {line + "\nAAAAAA", 0, false},
        {"Q===", 0, false},
        {"QQ==QUJD", 0, false},
        {"QU!D", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DOMElement* e = element("<b>" + c.text + "</b>");
        if (c.ok) EXPECT_EQ(decodeBase64(e).size(), c.bytes);
        else
            EXPECT_EQ(raised([&] { decodeBase64(e); }),
                      "Base64 byte stream contains invalid data or is too large to store in a single note item");
    }
    std::vector<std::uint8_t> ab = decodeBase64(element("<b>QUI=</b>"));
    EXPECT_EQ(std::string(ab.begin(), ab.end()), "AB");
}

TEST_F(Routines, Colours) {
    struct Case {
        const char16_t* text;
        std::uint32_t rgb;
    } cases[] = {
        {u"#FFF", 0xFFFFFF},
        {u"#fff", 0xFFFFFF},
        {u"#0af", 0x00AAFF},
        {u"#102030", 0x102030},
        {u"rgb(300,0,0)", 0xFF0000},
        {u"rgb(100%,50%,0%)", 0xFF8000},
        {u"rgb( 10 , 20 , 30 )", 0x0A141E},
        {u"teal", 0x008080},
        {u"none", 0xFFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(parseColor(c.text).GetRGBValue(), c.rgb) << utf8(c.text);
    EXPECT_TRUE(parseColor(u"none").GetColorValue().flags & 0x0004);
    EXPECT_TRUE(parseColor(u"system").GetColorValue().flags & 0x0008);
    for (const char16_t* t : {u"#FFFF", u"rgb(10,20,30) ", u"RGB(1,2,3)", u"Red", u"#f", u"rgb(10,20,30"})
        EXPECT_EQ(raised([&] { parseColor(t); }), "Invalid color attribute value: " + utf8(t));
}

TEST_F(Routines, DatetimesFormatsAndPairs) {
    auto at = [&](const std::string& xml) { return parseDatetimeValue(element(xml)); };
    ZTIME dateOnly = at("<datetime>20010203</datetime>");
    ZTIMEFIELDS f{};
    ASSERT_EQ(zphTimeToFields(&dateOnly, &f, 0), 0);
    EXPECT_EQ(f.year * 10000 + f.month * 100 + f.day, 20010203);
    ZTIME a = at("<datetime>20010203T040506,07+01</datetime>");
    ZTIME b = at("<datetime>20010203T040506,07+0100</datetime>");
    EXPECT_EQ(a.date, b.date);
    EXPECT_EQ(a.time, b.time);
    ZTIME utc = at("<datetime>20010203T030506,07+00</datetime>");
    EXPECT_EQ(a.time, utc.time);
    ZTIME minimum = at("<datetime/>");
    EXPECT_EQ(minimum.time, 0u);
    EXPECT_EQ(minimum.date, 0u);
    at("<datetime>T235959,99</datetime>");
    for (const char* t : {"20010203T040506,07", "20010203T040506", "20010203T040506,07Z", "20011303", "hello"})
        EXPECT_EQ(raised([&] { at(std::string("<datetime>") + t + "</datetime>"); }),
                  std::string("<datetime> value is not a valid ISO 8601 date/time string: ") + t);

    EXPECT_EQ(parseDatetimeFormat(element("<f omitthisyear='true' date='year4monthday'/>"), 2).GetDateFormat(), 5);
    EXPECT_EQ(parseDatetimeFormat(element("<f omitthisyear='true' date='yearmonth'/>"), 2).GetDateFormat(), 3);
    VkDatetimeFormat f2 = parseDatetimeFormat(element("<f show='time' time='hour' zone='always'/>"), 2);
    EXPECT_EQ(f2.GetDatetimeDisplay(), 1);
    EXPECT_EQ(f2.GetTimeFormat(), 2);
    EXPECT_EQ(f2.GetTimeZoneDisplay(), 2);
    EXPECT_EQ(raised([&] { parseDatetimeFormat(element("<datetimeformat show='never'/>"), 2); }),
              "Invalid <datetimeformat> attribute value: show='never'");
    EXPECT_EQ(raised([&] { parseDatetimeFormat(element("<datetimeformat x='1'/>"), 2); }),
              "Unknown <datetimeformat> attribute: x");

    VkDatetimeRange one = parseDatetimePair(element("<datetimepair><datetime>20010203</datetime></datetimepair>"));
    EXPECT_TRUE(one.IsBeginDefined());
    EXPECT_FALSE(one.IsEndDefined());
    EXPECT_EQ(raised([&] {
                  parseDatetimePair(
                      element("<datetimepair>\n<datetime>20010203</datetime>\n"
                              "<datetime>20010204</datetime></datetimepair>"));
              }),
              "<datetimepair> contains too many child elements");
    EXPECT_EQ(raised([&] { parseDatetimePair(element("<datetimepair/>")); }),
              "Element <datetimepair> must contain a value");
}

// Whatever the exporter writes for an instant reads back as that instant: at both ends of
// the stored days, in years before 1 and from 10000 on, in zones either side of Greenwich.
TEST_F(Routines, EveryDatetimeTheExporterWritesReadsBackAsItself) {
    const std::uint32_t hour = 360000;
    const ZTIME values[] = {
        {1, 1},                     // the first stored day, midnight UTC
        {2 * hour + 1, 1},          // its early hours, the day before west of Greenwich
        {12 * hour + 1, 1355818},   // 1 January -1000
        {12 * hour + 1, 1720860},   // 15 June -1: the year the C interface takes for none
        {23 * hour + 1, 5373484},   // 31 December 9999 in the evening: 10000 east of it
        {1, 5373485},               // 1 January 10000
        {22 * hour + 1, 0xFFFFFE},  // the last stored day, the day after east of Greenwich
        {8640000, 0xFFFFFE},        // its last hundredth
        {ZTIME_WILD, 1720860},      // a date alone, in the year -1
        {ZTIME_WILD, 0xFFFFFE},     // the last day alone
    };
    for (const char* zone : {"UTC", "America/New_York", "Asia/Tokyo", "Asia/Kolkata"}) {
        ASSERT_EQ(zphSetEnvText("TimeZone", zone), 0);
        for (const ZTIME& t : values) {
            char text[40];
            int daylight = 0;
            FormatTimeDate(&t, text, sizeof text, &daylight);
            SCOPED_TRACE(std::string(zone) + " " + text);
            EXPECT_TRUE(std::regex_match(text, std::regex("-?[0-9]{7,}(T[0-9]{6},[0-9]{2}[-+][0-9]{2})?"))) << text;
            std::string xml = std::string("<datetime") + (daylight ? " dst='true'>" : ">") + text + "</datetime>";
            ZTIME back{};
            EXPECT_EQ(raised([&] { back = parseDatetimeValue(element(xml)); }), "");
            EXPECT_EQ(back.date, t.date);
            EXPECT_EQ(back.time, t.time);
        }
    }
    // Outside the stored days the text is refused, not wrapped.
    for (const char* t : {"-47131124", "-47131124T120000,00+00", "412220509T010000,00+00", "-1000000101"})
        EXPECT_EQ(raised([&] { parseDatetimeValue(element(std::string("<datetime>") + t + "</datetime>")); }),
                  std::string("<datetime> value is not a valid ISO 8601 date/time string: ") + t);
}

TEST_F(Routines, AttributeOrderMatchingAndSmallElements) {
    // By name length, then by code units: "list" before "allowmultivalues".
    std::vector<DOMAttr*> attrs = attributesOf(element("<f zz='1' allowmultivalues='2' list='3' B='4'/>"));
    std::string order;
    for (DOMAttr* a : attrs) order += utf8(a->getName()) + " ";
    EXPECT_EQ(order, "B zz list allowmultivalues ");

    AttributeSlot slots[] = {{u"name", -1}, {u"level", -1}, {nullptr, -1}};
    DOMElement* e = element("<aclentry level='reader' extra='1'/>");
    EXPECT_EQ(matchAttributes(slots, attributesOf(e), e, false, false), 1);
    EXPECT_EQ(slots[1].index, 1);
    EXPECT_EQ(raised([&] { matchAttributes(slots, attributesOf(e), e, false, true); }),
              "Unknown <aclentry> attribute: extra");
    EXPECT_EQ(raised([&] { matchAttributes(slots, attributesOf(e), e, true, false); }),
              "<aclentry> must have name attribute");
    EXPECT_EQ(raised([&] { onlyAttribute(element("<itemdata a='1' b='2'/>"), u"type"); }),
              "<itemdata> cannot have more than one attribute");

    VkNumberFormat varying = parseNumberFormat(element("<numberformat digits='varying' format='currency'/>"));
    EXPECT_EQ(varying.GetDigits(), 8);
    EXPECT_TRUE(varying.GetVarying());
    EXPECT_EQ(varying.GetFormat(), 3);
    EXPECT_EQ(parseNumberFormat(element("<numberformat digits='2' parens='true'/>")).GetAttributes(), 0x02);
    EXPECT_EQ(raised([&] { parseNumberFormat(element("<numberformat format='roman'/>")); }),
              "Invalid <numberformat> attribute value: format='roman'");
    EXPECT_EQ(raised([&] { parseNumberFormat(element("<numberformat><x/></numberformat>")); }),
              "<numberformat> cannot contain child elements");

    VkFormula byText = processFormulaElement(element("<formula compiled='false'>SELECT @All</formula>"));
    VkFormula plain = processFormulaElement(element("<formula>SELECT @All</formula>"));
    ASSERT_EQ(byText.GetCompiledSize(), plain.GetCompiledSize());
    EXPECT_EQ(std::memcmp(byText.GetCompiledFormula(), plain.GetCompiledFormula(), plain.GetCompiledSize()), 0);
    EXPECT_EQ(raised([&] { processFormulaElement(element("<formula text='x'>1</formula>")); }),
              "Unknown <formula> attribute: text");

    EXPECT_EQ(parseDesignerVersion(u"7"), 2u);
    EXPECT_EQ(parseDesignerVersion(u"11"), 6u);
    EXPECT_TRUE(parseReadingOrder(u"righttoleft"));
    EXPECT_EQ(raised([] { parseReadingOrder(u"up"); }), "Invalid readingorder attribute value: up");
}

TEST_F(Routines, CodeElementsByTheirChild) {
    CodeElement f = parseCodeElement(element("<code event='hidewhen'><formula>1</formula></code>"));
    EXPECT_EQ(f.kind, CodeElement::kFormula);
    EXPECT_EQ(utf8(f.event), "hidewhen");
    ASSERT_NE(f.formula(), nullptr);
    EXPECT_GT(f.formula()->GetCompiledSize(), 0u);
    EXPECT_EQ(f.script(), nullptr);

    CodeElement js = parseCodeElement(element("<code event='onSelect'><javascript>go(1)</javascript></code>"));
    EXPECT_EQ(js.kind, CodeElement::kJavaScript);
    EXPECT_EQ(js.eventIndex, 20);
    ASSERT_NE(js.javaScript(), nullptr);
    EXPECT_STREQ(js.javaScript()->GetEventCode(20).GetTextPtr(), "go(1)");

    CodeElement script = parseCodeElement(element("<code event='click'><hevrascript> x = 1\n</hevrascript></code>"));
    ASSERT_NE(script.script(), nullptr);
    EXPECT_STREQ(script.script()->GetSource().GetTextPtr(), " x = 1\n");  // verbatim
    // A move leaves the source without its handle.
    CodeElement moved = std::move(script);
    EXPECT_EQ(script.code, nullptr);
    ASSERT_NE(moved.script(), nullptr);
    moved.clear();
    EXPECT_EQ(moved.script(), nullptr);

    for (const char* bare : {"java", "simpleaction"}) {
        CodeElement c = parseCodeElement(element(std::string("<code event='e'><") + bare + "/></code>"));
        EXPECT_EQ(utf8(c.childName), bare);
        EXPECT_EQ(c.code, nullptr);
    }
    EXPECT_EQ(parseCodeElement(element("<code event='e'><java/></code>")).kind, CodeElement::kJava);

    struct Case {
        const char* xml;
        const char* message;
    } cases[] = {
        {"<code><formula>1</formula></code>", "<code> must have event attribute"},
        {"<code event='a' x='1'><formula>1</formula></code>", "<code> cannot have more than one attribute"},
        {"<code name='a'><formula>1</formula></code>", "Unknown <code> attribute: name"},
        {"<code event='a'>text only</code>", "<code> must contain at least one child element"},
        {"<code event='onclick'><javascript>x</javascript></code>",
         "<code> event='onclick' is not a valid <javascript> event"},
        {"<code event='a'><cobol/></code>", "Unknown <code> child element: <cobol>"},
        {"<code event='a'><formula>1</formula><java/></code>", "Unexpected <code> child element: java"},
    };
    for (const Case& c : cases) EXPECT_EQ(raised([&] { parseCodeElement(element(c.xml)); }), c.message) << c.xml;
}

TEST_F(Routines, GlobalsJoinTheirScriptSources) {
    VkHevraScript joined =
        parseGlobals(element("<globals><code event='declarations'><hevrascript>Dim a\n</hevrascript></code>"
                             "<code event='initialize'><hevrascript>a = 1</hevrascript></code></globals>"));
    EXPECT_STREQ(joined.GetSource().GetTextPtr(), "Dim a\na = 1");
    EXPECT_FALSE(parseGlobals(element("<globals/>")).HasSource());
    EXPECT_EQ(raised([&] { parseGlobals(element("<globals><code event='x'><formula>1</formula></code></globals>")); }),
              "<code> element <formula> cannot be used in <globals> elements");
    EXPECT_EQ(raised([&] { parseGlobals(element("<globals><code event='x'><hevrascript/></code><text/></globals>")); }),
              "Unexpected <globals> child element: text");
}

TEST_F(Routines, AParagraphDefinitionGivenAgainReplacesTheFirst) {
    PymParDefMap map;
    VkParagraphStyle first, second, other;
    ASSERT_EQ(first.SetAlignment(1), 0u);
    ASSERT_EQ(second.SetAlignment(2), 0u);
    ASSERT_EQ(other.SetAlignment(3), 0u);
    map.add(u"1", first);
    map.add(u"2", other);
    map.add(u"1", second);
    std::uint16_t alignment = 0;
    ASSERT_NE(map.find(u"1"), nullptr);
    map.find(u"1")->GetAlignment(&alignment);
    EXPECT_EQ(alignment, 2);
    map.find(u"2")->GetAlignment(&alignment);
    EXPECT_EQ(alignment, 3);
    EXPECT_EQ(map.find(u"01"), nullptr);  // ids compare exactly
    map.clear();
    EXPECT_EQ(map.find(u"2"), nullptr);
}

}  // namespace
