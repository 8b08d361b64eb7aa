// Rich text in exports: the font table, the record stream, paragraphs and runs, tables,
// sections and links, and damaged items, over notes stored in the groupware stand-in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "testsupport/tempdir.h"
#include "testsupport/xmllint.h"
#include "testsupport/zephrinhome.h"
#include "testsupport/toolkitfixture.h"
#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/color.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/pymo/richtext.h"
#include "toolkit/exporter/tests/cdrecords.h"
#include "toolkit/exporter/tests/xmlcheck.h"

using namespace cd;
using testsupport::GroupwareItem;
using testsupport::GroupwareNote;

namespace {

std::string narrow(const PymChar* s) {
    std::string out;
    for (; s && *s; ++s) out += static_cast<char>(*s);
    return out;
}

// The bytes as the exporter's encoder writes them: its base64 text, its lines joined.
std::string base64Of(const std::string& bytes) {
    CPymDocumentCursor doc;
    CPymElementCursor element(doc, PYMW("gif"));
    Base64Encoder encoder(element);
    encoder.Encode(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    encoder.Finish();
    std::string text;
    for (CPymDomNode* c = element.getNode()->getFirstChild(); c; c = c->getNextSibling()) text += narrow(c->getValue());
    return text;
}

// "name=value;" for each attribute, in order.
std::string attributesOf(CPymDomElement* e) {
    std::string out;
    for (CPymDomNode* a = e->getFirstAttribute(); a; a = a->getNextSibling())
        out += narrow(a->getName()) + "=" + narrow(a->getValue()) + ";";
    return out;
}

// The first "richtext" element of an export, as written.
std::string richText(const std::string& xml) {
    std::size_t from = xml.find("<richtext");
    std::size_t to = xml.find("</richtext>", from);
    if (from == std::string::npos) return std::string();
    if (to == std::string::npos) {
        to = xml.find("/>", from);
        return to == std::string::npos ? std::string() : xml.substr(from, to + 2 - from);
    }
    return xml.substr(from, to + 11 - from);
}

// Golden files hold the rich text alone: the note's times differ from run to run.
void expectGolden(const std::string& actual, const std::string& name) {
    std::string path = testsupport::sourceDir() + "/toolkit/exporter/tests/golden/" + name;
    if (!testsupport::exists(path) && std::getenv("PVO_WRITE_GOLDEN")) testsupport::writeFile(path, actual + "\n");
    ASSERT_TRUE(testsupport::exists(path)) << path << "\n" << actual;
    EXPECT_EQ(actual + "\n", testsupport::readFile(path)) << name;
    expectValidPym(testsupport::readFile(path));
}

class RichText : public testsupport::ObjectLayerTest {
protected:
    void SetUp() override {
        PymExporterSetUp();
        ASSERT_NO_FATAL_FAILURE(ObjectLayerTest::SetUp());
        testsupport::buildDatabase(*session_, {"rich.hzf", "Rich", {}, "", ""}, &db_);
    }
    void TearDown() override {
        for (ZNOTEHANDLE h : opened_) zphNoteClose(h);
        ObjectLayerTest::TearDown();
    }
    ZNOTEHANDLE open(const std::vector<GroupwareItem>& items, std::uint16_t noteClass = ZNOTE_CLASS_DOCUMENT) {
        GroupwareNote spec;
        spec.noteClass = noteClass;
        spec.items = items;
        std::uint32_t id = testsupport::buildNote(db_, spec);
        ZNOTEHANDLE h = 0;
        EXPECT_EQ(zphNoteOpen(db_.GetDatabaseHandle(), id, 0, &h), 0u);
        opened_.push_back(h);
        return h;
    }
    // The note exported alone, with the export flags given.
    std::string exportNote(const std::vector<GroupwareItem>& items, std::uint32_t flags = 0) {
        ZNOTEHANDLE note = open(items);
        CPymExportContext context;
        CPymConverter* converter = nullptr;
        EXPECT_EQ(context.createNoteConverter(note, flags, &converter), 0u);
        if (!converter) return std::string();
        Capture out;
        converter->setRoot(1);
        EXPECT_EQ(converter->convert(*out.writer), 0u);
        delete converter;
        return out.bytes();
    }
    std::string body(const std::string& records, std::uint32_t flags = 0, std::vector<GroupwareItem> more = {}) {
        more.insert(more.begin(), {"Body", 0, ZTYPE_COMPOSITE, records});
        std::string xml = exportNote(more, flags);
        EXPECT_EQ(testsupport::pymDtdErrors(xml), "") << xml;
        return xml;
    }

    std::vector<ZNOTEHANDLE> opened_;
};

}  // namespace

// ---- font table ------------------------------------------------------------------------

TEST_F(RichText, FontIdsBecomeFontAttributes) {
    struct Case {
        std::uint32_t font;
        const char* attributes;
    } cases[] = {
        {0x0A000001, ""},
        {0x0C000B00, "size=12pt;style=bold italic strikethrough;name=serif;"},
        {0x0A009001, "style=emboss;"},
        {0x0A00A001, "style=extrude;"},
        {0x0A008001, "style=shadow;"},
        {0x0A001001, "style=superscript;"},
        {0x0A002001, "style=subscript;"},
        {0x0A00B001, ""},  // effect bits of no effect: not emboss and extrude at once
        {0x0A003001, ""},
        {0x08020402, "size=8pt;color=red;style=underline;name=multilingual;"},
        {0x0A000004, "name=monospace;"},
        {0x0A000009, ""},  // a table face the note does not have
    };
    FontTable table;
    for (const Case& c : cases) {
        CPymDocumentCursor doc;
        CPymElementCursor font(doc, PYMW("font"));
        FontTable::HideElement(font);
        bool wrote = table.WriteFontAttributes(font, c.font);
        EXPECT_EQ(attributesOf(font.element()), c.attributes) << std::hex << c.font;
        EXPECT_EQ(wrote, c.attributes[0] != 0);
        EXPECT_EQ((font.getNode()->getFlags() & CPymDomNode::transparent) != 0, !wrote) << std::hex << c.font;
    }
}

TEST_F(RichText, FontTablesLoadFromTextListsAndFontRecords) {
    std::string list = u16(7);
    const char* entries[] = {"6", "0", "Six Face", "5", "0", "Five Face", "7"};
    for (const char* e : entries) list += u16(static_cast<std::uint16_t>(std::strlen(e)));
    for (const char* e : entries) list += e;
    auto face = [](std::uint8_t number, const std::string& name) {
        return std::string(1, static_cast<char>(number)) + std::string(1, '\0') + name + zeros(32 - name.size());
    };
    // The record claims three faces but holds two: only those are read.
    std::string records = word(0xFF8B, u16(3) + face(9, "Nine") + face(5, "Five"));

    ZNOTEHANDLE textList = open({{"$Fonts", 0, ZTYPE_TEXT_LIST, list}});
    ZNOTEHANDLE composite = open({{"$Fonts", 0, ZTYPE_COMPOSITE, records}});
    ZNOTEHANDLE none = open({{"Subject", 0, ZTYPE_TEXT, "x"}});

    CPymDocumentCursor doc;
    FontTable fromList, fromRecords, empty;
    fromList.LoadFontTable(textList, &doc);
    EXPECT_EQ(fromList.Count(), 2) << "the seventh entry starts no face";
    // Face 5 is not at index 0 (face 6 is): the search finds the second entry.
    EXPECT_STREQ(fromList.FindFaceName(5), "Five Face");
    EXPECT_STREQ(fromList.FindFaceName(6), "Six Face");
    EXPECT_EQ(fromList.FindFaceName(7), nullptr);
    EXPECT_TRUE(doc.getItemFilter().IsExcluded("$FONTS", 0, ZTYPE_TEXT_LIST));

    fromRecords.LoadFontTable(composite, nullptr);
    EXPECT_EQ(fromRecords.Count(), 2);
    EXPECT_STREQ(fromRecords.FindFaceName(9), "Nine");
    EXPECT_STREQ(fromRecords.FindFaceName(5), "Five");

    CPymDocumentCursor other;
    empty.LoadFontTable(none, &other);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_FALSE(other.getItemFilter().IsExcluded("$Fonts", 0, ZTYPE_TEXT_LIST)) << "no item, no filter entry";
}

// ---- record stream ---------------------------------------------------------------------

TEST_F(RichText, TheStreamDeliversEveryRecordOfEveryItemOfTheName) {
    std::string first = lng(0x33, "x") +         // long form, length 7, then a pad byte
                        byte(0x85, zeros(10)) +  // byte form: word 0x0C85
                        u16(0xFF99) + u16(0) +   // length 0: the walk goes on after its header
                        byte(0x81, "");
    ZNOTEHANDLE note = open({{"$Body", 0, ZTYPE_COMPOSITE, first},
                             {"Subject", 0, ZTYPE_TEXT, "between"},
                             {"$Body", 0, ZTYPE_COMPOSITE, byte(0x81, "")},
                             {"Empty", 0, ZTYPE_COMPOSITE, ""},
                             {"Plain", 0, ZTYPE_TEXT, "not records"}});
    CdStream stream(note, "$Body");
    struct Seen {
        std::uint16_t sig;
        std::uint32_t length;
        std::ptrdiff_t offset;
        std::string location;
    };
    std::vector<Seen> seen;
    const unsigned char* p = nullptr;
    const unsigned char* start = nullptr;
    std::uint16_t sig = 0;
    std::uint32_t length = 0;
    while (stream.NextRecord(&p, &sig, &length)) {
        if (!start) start = p;
        char location[64];
        int n = stream.FormatLocation(location);
        seen.push_back({sig, length, seen.size() < 4 ? p - start : -1, std::string(location, n)});
    }
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].sig, 0x33);
    EXPECT_EQ(seen[0].length, 7u);
    EXPECT_EQ(seen[1].offset, 8) << "a record of odd length is followed by a pad byte";
    EXPECT_EQ(seen[1].sig, 0x85);
    EXPECT_EQ(seen[1].length, 12u);
    EXPECT_EQ(seen[2].sig, 0xFF99);
    EXPECT_EQ(seen[2].length, 0u);
    EXPECT_EQ(seen[3].offset, 24);
    EXPECT_EQ(seen[3].location, "cd #3; item $Body");
    EXPECT_EQ(seen[4].location, "cd #0; item $Body(2)");
    EXPECT_EQ(stream.NextRecord(&p, &sig, &length), 0) << "the end is final";

    CdStream empty(note, "Empty");
    EXPECT_EQ(empty.NextRecord(&p, &sig, &length), 0);
    CdStream text(note, "Plain");
    EXPECT_EQ(text.NextRecord(&p, &sig, &length), 0);
    CdStream missing(note, "Nothing");
    EXPECT_EQ(missing.NextRecord(&p, &sig, &length), 0);
}

// ---- the converter, paragraphs and runs ------------------------------------------------

TEST_F(RichText, ParagraphsAndRunsMatchTheirGoldenFile) {
    ParDef three(3);
    three.set(14, 1440).set(18, 1440);  // first line as the left margin: not written
    ParDef four(4);
    four.set(6, 3).set(8, 1).set(14, 720).set(20, 2).set(22, 720).set(24, 2880).set32(64, 0x4);
    four.set(62, 0x0030 | 0x0400 | 0x0002).set(68, 0x0001);
    std::string records = word(0xFF82, three.rec.substr(4)) + word(0xFF82, four.rec.substr(4)) + ref(3) +
                          text(0x0A000001, "Plain first") + brk() + text(0x0C000B00, "Bold") + brk() +
                          brk() +  // the second break: an empty paragraph
                          ref(4) + text(0x0A000001, std::string("ab\0cd", 5)) + brk() +
                          text(0x0A000001, "same definition") + brk() + begin(0xFF85) + text(0x0A000001, "one ") +
                          text(0x0A000001, "run") + byte(0xD2, u16(0x8001) + std::string("\xFF\x00\x00\x00", 4)) +
                          end(0xFF85) + text(0x0A000001, " and another") + brk() + byte(0xCC, "") +
                          text(0x0A000001, "html") + byte(0xCD, "") + word(0xFFE4, u32(0x0A000001) + "rtl") + brk();
    std::string xml = body(records, 0, {{"$Fonts", 0, ZTYPE_TEXT_LIST, u16(0)}});
    EXPECT_EQ(xml.find("$Fonts"), std::string::npos) << "the font table is not an item of its own";
    EXPECT_EQ(xml.find("not supported"), std::string::npos);
    expectGolden(richText(xml), "rt-paragraphs.xml");
}

// A hide-when record holds the compiled formula right after the definition's id, as the
// object layer writes it; one with the wider fixed part of 14 bytes is read past that.
TEST_F(RichText, AHideWhenFormulaIsWrittenAsItsText) {
    const std::string source = "Status = \"Done\" | Flag = 1";
    for (std::size_t reserved : {std::size_t(0), std::size_t(8)}) {
        SCOPED_TRACE(reserved);
        std::string records = word(0xFF82, ParDef(1).set(62, 0x0800).rec.substr(4)) +
                              word(0xFFBB, u16(1) + zeros(reserved) + formula(source)) + ref(1) +
                              text(0x0A000001, "hidden when done") + brk();
        std::string xml = body(records, 0, {});
        EXPECT_EQ(testsupport::pymDtdErrors(xml), "") << xml;
        EXPECT_NE(richText(xml).find("<code event='hidewhen'><formula>" + source + "</formula></code>"),
                  std::string::npos)
            << richText(xml);
    }
}

TEST_F(RichText, AnEmptyItemGivesAnEmptyElementAndLaterItemsOfTheNameNothing) {
    std::string xml = exportNote({{"Body", ZITEM_SIGN, ZTYPE_COMPOSITE, ""},
                                  {"Body", 0, ZTYPE_COMPOSITE, text(0x0A000001, "second")},
                                  {"Body", 0, ZTYPE_COMPOSITE, text(0x0A000001, " third")},
                                  {"$Body", 0, ZTYPE_COMPOSITE, brk()}});
    EXPECT_EQ(testsupport::pymDtdErrors(xml), "") << xml;
    Parsed parsed(xml);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    std::vector<xercesc::DOMElement*> items;
    for (auto* e = parsed.root()->getFirstElementChild(); e; e = e->getNextElementSibling())
        if (std::u16string(e->getTagName()) == u"item") items.push_back(e);
    ASSERT_EQ(items.size(), 2u) << xml;
    EXPECT_EQ(attributeOf(items[0], u"sign"), u"true");
    // The three items' records are one rich text, written with the first.
    EXPECT_EQ(textOf(items[0]), u"\nsecond third");
    // In a document "$Body" is kept as data.
    EXPECT_EQ(attributeOf(items[1], u"name"), u"$Body");
    EXPECT_EQ(std::u16string(items[1]->getFirstElementChild()->getTagName()), u"itemdata");
}

TEST_F(RichText, UnknownRecordsAreNotedOrWrittenUnderTheDiagnosticFlags) {
    std::string records = text(0x0A000001, "kept") + lng(0x33, "abc") + byte(0xD2, zeros(6)) + brk();
    std::string quiet = body(records);
    EXPECT_NE(quiet.find("kept"), std::string::npos);
    EXPECT_EQ(quiet.find("x.cdrecord"), std::string::npos);
    EXPECT_NE(richText(quiet).find("<!-- This element contained CD records that are not supported by this version\n"
                                   "of the exporter.  In order to import this element without data loss, use the\n"
                                   "exporter option which writes rich text items as uninterpreted data. -->"),
              std::string::npos)
        << quiet;

    Parsed listed(body(records, kPymExportUnsupportedRecords));
    ASSERT_TRUE(listed.ok());
    xercesc::DOMNodeList* dumps = listed.root()->getElementsByTagName(u"x.cdrecord");
    ASSERT_EQ(dumps->getLength(), 2u) << "the long-form record and the colour outside a bracket";
    auto* first = static_cast<xercesc::DOMElement*>(dumps->item(0));
    EXPECT_EQ(attributeOf(first, u"signature"), u"51");
    EXPECT_EQ(attributeOf(first, u"location"), u"cd #1; item Body");
    EXPECT_EQ(textOf(first), u"");

    Parsed withBytes(body(records, kPymExportUnsupportedRecords | kPymExportUnsupportedBytes));
    ASSERT_TRUE(withBytes.ok());
    auto* dump = static_cast<xercesc::DOMElement*>(withBytes.root()->getElementsByTagName(u"x.cdrecord")->item(0));
    // 33 00 09 00 00 00 61 62 63: the whole record, header included.
    EXPECT_EQ(textOf(dump), u"\nMwAJAAAAYWJj\n");
    EXPECT_EQ(withBytes.root()->getElementsByTagName(u"richtext")->item(0)->getLastChild()->getNodeType(),
              xercesc::DOMNode::ELEMENT_NODE)
        << "no notice when the records are written";
}

TEST_F(RichText, ADamagedItemIsExportedWithItsUnknownRecordsNoted) {
    // Structures cut short, lengths that pass the value, records out of their context.
    std::string records = ref(7) + word(0xFF82, u16(7)) +  // a definition of 6 bytes
                          byte(0xA4, zeros(3)) +           // a cell without a table
                          end(0xFF85) +                    // an end without a begin
                          byte(0x7F, "") +                 // a hotspot end without a hotspot
                          word(0xFFAC, zeros(2)) +         // a section record outside a section
                          byte(0xCB, u16(200)) +           // an anchor whose name passes the record
                          word(0xFF92, zeros(6)) +         // a link without its target
                          word(0xFF7A, u16(500)) +         // HTML attributes outside their objects
                          byte(0xBB, zeros(1)) + lng(0x44, "") + text(0x0A000001, "survives");
    testing::internal::CaptureStderr();
    std::string xml = body(records);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "records out of their context are no failed check";
    EXPECT_NE(xml.find("survives"), std::string::npos) << xml;
    EXPECT_NE(xml.find("not supported by this version"), std::string::npos);
    // The same under the diagnostic flags: every unknown record as an element.
    std::string listed = body(records, kPymExportUnsupportedRecords | kPymExportUnsupportedBytes);
    EXPECT_NE(listed.find("<x.cdrecord signature='68'"), std::string::npos) << listed;
}

// ---- tables ----------------------------------------------------------------------------

namespace {

// A table cell record: row, column, edges, relative width, border byte, flags, spans and
// background colour index.
std::string cell(std::uint8_t row, std::uint8_t column, std::uint16_t relative = 0, std::uint8_t flags = 0,
                 std::uint8_t borderByte = 0x55, std::uint8_t rowSpan = 1, std::uint8_t columnSpan = 1,
                 std::uint16_t color = 0, std::uint8_t sig = 0xA4) {
    return byte(sig, std::string(1, static_cast<char>(row)) + std::string(1, static_cast<char>(column)) + u16(1440) +
                         u16(2880) + u16(relative) + std::string(1, static_cast<char>(borderByte)) +
                         std::string(1, static_cast<char>(flags)) + u16(0) +
                         std::string(1, static_cast<char>(rowSpan)) + std::string(1, static_cast<char>(columnSpan)) +
                         u16(color));
}

std::string tableBegin(std::uint16_t flags, std::uint16_t rowSpacing = 0, std::uint8_t sig = 0xA3,
                       std::uint16_t leftMargin = 0) {
    return byte(sig, u16(leftMargin) + u16(0) + u16(rowSpacing) + u16(0) + u16(0) + u16(flags));
}

std::string tableEnd(std::uint8_t sig = 0xA5) { return byte(sig, u16(0) + u16(0)); }

std::string t(const std::string& s) { return text(0x0A000001, s); }

}  // namespace

TEST_F(RichText, TablesMatchTheirGoldenFile) {
    std::string prefs = word(0xFFFB, u32(0x01 | 0x20) + u16(0) + u32(0) + u32(0) + std::string(1, '\0') +
                                         std::string(1, '\0') + u16(0) + u16(0) + u32(0x0000C0C0) + u32(0x00808080) +
                                         u16(kColorRGB) + std::string("\x00\x00\xFF\x00", 4));
    std::string border = word(0xFFFC, u32(0) + u16(1) + u16(1) + u16(1) + u16(1) + u16(1) + zeros(4) + u16(0) + u16(0) +
                                          zeros(16) + u16(kColorRGB) + zeros(4));
    std::string records =
        ref(1) + t("Before") + brk() +  // a break just before the table writes no empty paragraph
        begin(0xFFFB) + prefs + border + end(0xFFFB) + tableBegin(0x0001 | 0x0800, 60) + cell(0, 0, 14400) + t("a") +
        cell(0, 1, 9600, 0, 0x55) + word(0xFFE8, u16(2)) + word(0xFFEE, u16(4)) +
        word(0xFF7B, u16(4) + u16(0) + u16(0) + u16(0) + u16(0) + u16(0) + "cell") + t("b") +
        cell(1, 0, 0, 0x01 | 0x20, 0x66, 1, 1, 2) + word(0xFFE3, std::string("second row") + zeros(124) + u16(3)) +
        t("c") + brk() + t("c2") + cell(1, 1) +
        byte(0xD3, u16(kColorRGB | kColorGradient) + std::string("\x00\x80\x00\x00", 4) + u16(kColorRGB) +
                       std::string("\xFF\xFF\x00\x00", 4)) +
        t("d") + byte(0xE1, u32(5000)) + tableEnd() + brk() + t("After") +
        // Spans, a nested table, and a table inside a covered cell.
        tableBegin(0) + cell(0, 0, 0, 0x04) + t("covered") + cell(0, 1, 0, 0, 0x55, 1, 2) + t("spans two") +
        cell(1, 0) + tableBegin(0, 0, 0xCF) + cell(0, 0, 0, 0, 0x55, 1, 1, 0, 0xD0) + t("inner") + tableEnd(0xD1) +
        cell(1, 1, 0, 0x08) + tableBegin(0, 0, 0xCF) + cell(0, 0, 0, 0, 0x55, 1, 1, 0, 0xD0) + t("hidden inner") +
        tableEnd(0xD1) + cell(2, 0) + t("after the covered cell") + cell(2, 1) + t("last") + tableEnd();
    std::string xml = body(records);
    EXPECT_EQ(xml.find("covered<"), std::string::npos);
    EXPECT_EQ(xml.find("hidden inner"), std::string::npos);
    expectGolden(richText(xml), "rt-tables.xml");
}

// A table given a margin of its own keeps it over the paragraph's left margin; with the
// margin every new table has, or none, the paragraph's margins are the table's.
TEST_F(RichText, ATablesOwnLeftMarginIsWrittenOverTheParagraphs) {
    ParDef wide(3);
    wide.set(14, 2880).set(16, 720).set(18, 2880);
    const std::string withParagraph = word(0xFF82, wide.rec.substr(4)) + ref(3) + t("x");
    const struct {
        const char* paragraph;
        std::uint16_t margin;
        const char* table;
    } cases[] = {
        {"", 720, "<table leftmargin='0.5000in' widthtype='fixedleft'>"},
        {"", 1440, "<table widthtype='fixedleft'>"},
        {"wide", 720, "<table leftmargin='0.5000in' rightmargin='0.5000in' widthtype='fixedleft'>"},
        {"wide", 1440, "<table leftmargin='2in' rightmargin='0.5000in' widthtype='fixedleft'>"},
        {"wide", 0, "<table leftmargin='2in' rightmargin='0.5000in' widthtype='fixedleft'>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.paragraph) + " " + std::to_string(c.margin));
        const std::string xml = body((*c.paragraph ? withParagraph : t("x")) + tableBegin(0, 0, 0xA3, c.margin) +
                                     cell(0, 0) + t("c") + tableEnd());
        EXPECT_NE(xml.find(c.table), std::string::npos) << xml;
    }
}

// ---- sections --------------------------------------------------------------------------

namespace {

std::string sectionRecord(std::uint32_t flags, std::uint32_t font, const std::string& title) {
    return word(0xFFAC, u32(flags) + u32(font) + title);
}

// A field record flagged as a section's access field.
std::string accessField(std::uint16_t flags, const std::string& defaultFormula, const std::string& name) {
    std::string s = zeros(32);
    auto put = [&](std::size_t offset, std::uint16_t v) { std::memcpy(&s[offset - 4], &v, 2); };
    put(4, static_cast<std::uint16_t>(flags | 0x0020));
    put(22, static_cast<std::uint16_t>(defaultFormula.size()));
    put(30, static_cast<std::uint16_t>(name.size()));
    return word(0xFF8A, s + defaultFormula + name);
}

}  // namespace

TEST_F(RichText, SectionsMatchTheirGoldenFile) {
    std::string title = formula("\"Due \" + @Text(Due)");
    ASSERT_FALSE(title.empty());
    std::string editors = formula("\"Ann Lee/Acme\"");
    std::string records =
        t("Intro") + brk() +
        // Collapsed in read mode, a text title in bold, hidden when expanded, single border.
        hotspot(0xFFA9, 12, 0, "") + sectionRecord(0x100 | 0x00004000 | (2u << 28), 0x0A000101, "Title text") + brk() +
        t("inside one") + brk() + t("inside two, ") + hotspotEnd() + t("and the rest of it") + brk() + t("outside") +
        brk() +
        // Access controlled, with a formula title in palette colour 2, expanded in edit mode.
        hotspot(0xFFA9, 13, 0, "") + sectionRecord(0x40 | 0x00002000 | 0x04000000, 0x0A000001, u16(2) + title) +
        accessField(0x0002, editors, "Editors") + brk() + t("guarded") + hotspotEnd() + brk();
    std::string xml = body(records);
    EXPECT_EQ(xml.find("not supported"), std::string::npos) << xml;
    expectGolden(richText(xml), "rt-sections.xml");
}

// ---- links and anchors -----------------------------------------------------------------

namespace {

// A link target: replica identity, view and note universal ids; empty parts are zeros.
std::string target(std::uint32_t replica, std::uint32_t view, std::uint32_t note) {
    std::string r = replica ? u32(replica) + u32(0x01020304) : zeros(8);
    std::string v = view ? u32(view) + u32(0x11111111) + u32(0x22222222) + u32(0x33333333) : zeros(16);
    std::string n = note ? u32(note) + u32(0x44444444) + u32(0x55555555) + u32(0x66666666) : zeros(16);
    return r + v + n;
}

std::string resource(std::uint32_t flags, std::uint16_t type, std::uint16_t cls, const std::string& hints,
                     std::uint16_t serverHint, const std::string& data, std::uint16_t dataLength,
                     std::uint16_t fileHint = 0) {
    return word(0xFFF6, u32(flags) + u16(type) + u16(cls) + u16(dataLength) + u16(serverHint) + u16(fileHint) +
                            zeros(8) + hints + data);
}

}  // namespace

TEST_F(RichText, LinksAndAnchorsMatchTheirGoldenFile) {
    std::string links = u16(2) + target(0xAAAA0001, 0xBBBB0001, 0xCCCC0001) + target(0xAAAA0002, 0, 0);
    std::uint8_t mail[8];
    zphDbIdSpecial(0, 0x0E00, mail);
    std::string mailFile(reinterpret_cast<const char*>(mail), 8);
    std::string html = word(0xFF7A, u16(3) + u16(0) + u16(0) + u16(0) + u16(0) + u16(0) + "lnk");
    std::string frame = word(0xFFF2, u16(6) + u16(0) + zeros(4) + "_blank");
    std::string records =
        // Bracketed, from the link table, with description, server, anchor, frame and HTML.
        begin(0xFF91) + word(0xFF91, u16(0) + std::string("To the memo\0Hub/Acme\0part2\0", 28)) + frame + html +
        t("the memo") + end(0xFF91) + t(", ") +
        // Stand-alone, to a database only.
        word(0xFF91, u16(1) + std::string("The database\0\0", 14)) + t(", ") +
        // An index equal to the count: the text stays, the tags go.
        begin(0xFF91) + word(0xFF91, u16(2)) + t("kept text") + end(0xFF91) + t(", ") +
        // Inline target with a view.
        word(0xFF92, target(0xAAAA0003, 0xBBBB0003, 0) + std::string("A view\0\0", 8)) + brk() +
        // URL hotspot.
        hotspot(0xFF7E, 11, 0x1000, "http://example.org/") + t("site") + hotspotEnd() + t(" ") +
        // Resource links: a named page of the mail file, a URL, a note link with an anchor
        // whose file hint holds the description.
        begin(0xFF7E) + hotspot(0xFF7E, 32, 0x08) + resource(0x80, 3, 7, "", 0, mailFile + "Welcome", 7) +
        t("welcome page") + hotspotEnd() + end(0xFF7E) + t(" ") + begin(0xFF7E) + hotspot(0xFF7E, 32, 0) +
        resource(0, 1, 0, "", 0, "http://example.org/x", 20) + t("x") + hotspotEnd() + end(0xFF7E) + t(" ") +
        begin(0xFF7E) + hotspot(0xFF7E, 32, 0) +
        resource(0x02, 2, 1, "Hub/AcmeTo the doc", 8, target(0xAAAA0004, 0xBBBB0004, 0xCCCC0004) + "sec3", 4, 10) +
        t("doc") + hotspotEnd() + end(0xFF7E) + brk() +
        // Anchors, with and without a name.
        word(0xFFCB, u16(3) + u32(0) + "top") + word(0xFFCB, u16(0) + u32(0)) + t("end");
    std::string xml = body(records, 0, {{"$Links", 0, ZTYPE_NOTELINK_LIST, links}});
    EXPECT_EQ(xml.find("not supported"), std::string::npos) << xml;
    expectGolden(richText(xml), "rt-links.xml");
}

TEST_F(RichText, APromotedElementTakesThePlaceOfTheRichText) {
    ZNOTEHANDLE note =
        open({{"Body", 0, ZTYPE_COMPOSITE, t("before") + tableBegin(0) + cell(0, 0) + t("in the cell") + tableEnd()}});
    struct Case {
        const PymChar* name;
        const PymChar* const* list;
        const char* root;
    };
    static const PymChar* const kList[] = {PYMW("section"), PYMW("tablecell"), nullptr};
    const Case cases[] = {
        {PYMW("table"), nullptr, "table"},
        {nullptr, kList, "tablecell"},
        {PYMW("section"), nullptr, "richtext"},  // nothing of that name: the rich text stays
    };
    for (const Case& c : cases) {
        CPymDocumentCursor doc;
        CPymElementCursor item(doc, PYMW("item"));
        CdStream stream(note, "Body");
        RichTextConverter converter(note, &stream, &item);
        if (c.name) converter.SetPromoteName(c.name);
        else converter.SetPromoteList(c.list);
        converter.Run();
        CPymDomNode* first = item.getNode()->getFirstChild();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(narrow(first->getName()), c.root);
        EXPECT_EQ(first->getNextSibling(), nullptr) << "the rich text's other content goes with it";
    }
}

// ---- buttons, attachment and subform references, pictures, rules ----------------------

namespace {

std::string button(std::uint16_t flags, std::uint16_t width, std::uint32_t font, const std::string& label) {
    return word(0xFFAB, u16(flags) + u16(width) + u16(0) + u16(1) + u32(font) + label + std::string(1, '\0'));
}

// An event record and its code in blob parts of the sizes given.
std::string event(std::uint16_t type, std::uint16_t language, const std::vector<std::string>& parts) {
    std::uint32_t total = 0;
    for (const auto& p : parts) total += static_cast<std::uint32_t>(p.size());
    std::string out = word(0xFFF9, zeros(4) + u16(type) + u16(language) + u32(total) + zeros(16));
    for (const auto& p : parts)
        out += word(0xFFDC, u16(0xFFF9) + u16(static_cast<std::uint16_t>(p.size())) + u16(512) + zeros(8) + p);
    return out;
}

std::string segment(const std::string& data) {
    return lng(0x7C,
               u16(static_cast<std::uint16_t>(data.size())) + u16(static_cast<std::uint16_t>(data.size())) + data);
}

const char kScript[] =
    "'++HevraScript Development Environment:2:5:(Options):0:66\n"
    "Option Public\n"
    "'++HevraScript Development Environment:2:2:Click:1:8\n"
    "Sub Click(Source As Button)\nEnd Sub\n"
    "'++HevraScript Development Environment:2:2:Hidden:1:9\n"
    "Sub Hidden\n"
    "'++HevraScript Development Environment:2:2:Empty:1:8\n\n";

}  // namespace

// A damaged value would lose text, a link's target, an event's code or a picture without a
// word, or give code without its event: the conversion fails as corrupted data naming the
// note and the item. A record that runs past its value or whose header is cut; a link table
// whose count does not match its length; an event record of no known language or event, or
// whose code parts are missing or short; an image whose segments fall short of its header or
// hold less than they say, or that no record filled; an attachment icon or subform reference
// that names nothing; a bracket closed by an end of another kind. Those of the records'
// framing and the link table are refused written as stored too.
TEST_F(RichText, ADamagedValueIsRefusedNamingNoteAndItem) {
    const std::string whole = text(0x0A000001, "first") + text(0x0A000001, "second");
    const std::string links = u16(2) + target(0xAAAA0001, 0xBBBB0001, 0xCCCC0001) + target(0xAAAA0002, 0, 0);
    const std::string link = word(0xFF91, u16(0) + std::string("To the memo\0\0", 13));
    auto eventIn = [](const std::string& e) {
        return begin(0xFFA9) + hotspot(0xFFA9, 3, 0) + button(0x0800, 720, 0x0A000001, "JS") + e + hotspotEnd() +
               end(0xFFA9);
    };
    const std::string code = event(1, 4, {"x();"});
    const std::string eventHead = code.substr(0, 32);  // the event record without its code
    auto blob = [](std::uint16_t owner, std::uint16_t size, const std::string& bytes) {
        return word(0xFFDC, u16(owner) + u16(size) + u16(512) + zeros(8) + bytes);
    };
    // A picture whose image header gives 10 bytes of data.
    auto picture = [](const std::string& segments, std::uint16_t endSig = 0xFF99) {
        return begin(0xFF99) + word(0xFF99, zeros(20)) +
               lng(0x7D, u16(1) + u16(2) + u16(1) + u32(10) + u32(1) + zeros(8)) + segments + end(endSig);
    };
    const std::string gif = "GIF89a" + u16(2) + u16(1);
    struct Case {
        const char* what;
        std::vector<GroupwareItem> items;
        const char* item;
        bool asStored = false;  // refused written as stored too
    } cases[] = {
        {"the first record cut", {{"Body", 0, ZTYPE_COMPOSITE, whole.substr(0, 8)}}, "Body", true},
        {"the last record cut", {{"Body", 0, ZTYPE_COMPOSITE, whole.substr(0, whole.size() - 1)}}, "Body", true},
        {"a header of three bytes", {{"Body", 0, ZTYPE_COMPOSITE, whole + "\x85\xFF\x06"}}, "Body", true},
        {"one byte past the last record", {{"Body", 0, ZTYPE_COMPOSITE, whole + "\x85"}}, "Body", true},
        {"a record claiming 400 bytes",
         {{"Body", 0, ZTYPE_COMPOSITE, text(0x0A000001, "kept") + u16(0xFF85) + u16(400) + u32(0x0A000001) + "cut"}},
         "Body",
         true},
        {"a record of an item written as stored, claiming 24 bytes of 19",
         {{"$Info", 0, ZTYPE_COMPOSITE, u16(0xFF86) + u16(24) + zeros(15)}},
         "$Info",
         true},
        {"a link table cut short",
         {{"Body", 0, ZTYPE_COMPOSITE, link}, {"$Links", 0, ZTYPE_NOTELINK_LIST, links.substr(0, 42)}},
         "$Links",
         true},
        {"a link table's count overwritten",
         {{"Body", 0, ZTYPE_COMPOSITE, link}, {"$Links", 0, ZTYPE_NOTELINK_LIST, u16(1) + links.substr(2)}},
         "$Links",
         true},
        {"an event of no known language", {{"Body", 0, ZTYPE_COMPOSITE, eventIn(event(1, 7, {"x();"}))}}, "Body"},
        {"an event of no known type", {{"Body", 0, ZTYPE_COMPOSITE, eventIn(event(99, 4, {"x();"}))}}, "Body"},
        {"an event without its code", {{"Body", 0, ZTYPE_COMPOSITE, eventIn(eventHead)}}, "Body"},
        {"an event's code record of another owner",
         {{"Body", 0, ZTYPE_COMPOSITE, eventIn(eventHead + blob(0xFFF0, 4, "x();"))}},
         "Body"},
        {"an event's code record holding less than it says",
         {{"Body", 0, ZTYPE_COMPOSITE,
           eventIn(eventHead.substr(0, 12) + u32(20) + zeros(16) + blob(0xFFF9, 20, "x();"))}},
         "Body"},
        {"an image short of its header's size", {{"Body", 0, ZTYPE_COMPOSITE, picture(segment("GIF89a"))}}, "Body"},
        {"an image segment holding less than it says",
         {{"Body", 0, ZTYPE_COMPOSITE, picture(lng(0x7C, u16(10) + u16(10) + "GIF89a"))}},
         "Body"},
        {"a picture closed by an end of another kind",
         {{"Body", 0, ZTYPE_COMPOSITE, picture(segment(gif), 0xFFFF)}},
         "Body"},
        {"a picture whose image no record filled",
         {{"Body", 0, ZTYPE_COMPOSITE,
           begin(0xFF99) + word(0xFF99, zeros(20)) + lng(0x7D, u16(3) + u16(2) + u16(1) + zeros(16)) + end(0xFF99)}},
         "Body"},
        {"an attachment icon without its attachment's name",
         {{"Body", 0, ZTYPE_COMPOSITE,
           t("Press ") + hotspot(0xFFA9, 4, 0, std::string("\0shown\0", 7)) + hotspotEnd()}},
         "Body"},
        {"an attachment icon without its data",
         {{"Body", 0, ZTYPE_COMPOSITE, t("Press ") + hotspot(0xFFA9, 4, 0) + hotspotEnd()}},
         "Body"},
        {"a subform reference without its name",
         {{"Body", 0, ZTYPE_COMPOSITE, t("Press ") + hotspot(0xFFA9, 14, 0, std::string("\0", 1)) + hotspotEnd()}},
         "Body"},
        {"a computed subform reference without its formula",
         {{"Body", 0, ZTYPE_COMPOSITE, t("Press ") + hotspot(0xFFA9, 14, 0x10) + hotspotEnd()}},
         "Body"},
        {"a section without its section record",
         {{"Body", 0, ZTYPE_COMPOSITE,
           t("Intro") + brk() + hotspot(0xFFA9, 12, 0, "") + t("inside") + brk() + hotspotEnd() + brk()}},
         "Body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> modes = {0u, kPymExportUnknownValues};
        if (c.asStored) modes.insert(modes.end(), {kPymExportRawRichText, kPymExportNotInterpreted});
        for (std::uint32_t flags : modes) {
            SCOPED_TRACE(flags);
            ZNOTEHANDLE note = open(c.items);
            CPymExportContext context;
            CPymConverter* converter = nullptr;
            ASSERT_EQ(context.createNoteConverter(note, flags, &converter), 0u);
            Capture out;
            out.notAnExport();
            converter->setRoot(1);
            EXPECT_EQ(converter->convert(*out.writer), ZERR_DB_CORRUPT);
            EXPECT_EQ(context.damage.item, c.item);
            delete converter;
        }
    }
    // The same picture whole, its segments making up its header's size, is written.
    std::string xml = body(picture(segment(gif.substr(0, 4)) + segment(gif.substr(4))));
    EXPECT_NE(xml.find("<gif>"), std::string::npos) << xml;
}

TEST_F(RichText, ObjectsMatchTheirGoldenFile) {
    std::string gif = "GIF89a-first-part|second|third-and-last";
    std::string records =
        // A formula button with its label, font, colour and HTML name.
        begin(0xFFA9) + hotspot(0xFFA9, 3, 0x10, formula("1+2")) + button(0x0202, 2880, 0x0A000B00, "Save") +
        byte(0xD2, u16(kColorRGB) + std::string("\xFF\x00\x00\x00", 4)) +
        word(0xFF7A, u16(0) + u16(0) + u16(0) + u16(0) + u16(0) + u16(4) + "btn1") + hotspotEnd() + end(0xFFA9) +
        t(" ") +
        // A script button, and a button whose JavaScript arrives in three blob parts.
        begin(0xFFA9) + hotspot(0xFFA9, 3, 0x100, std::string(kScript)) + button(0x0100, 1440, 0x0A000001, "Run") +
        hotspotEnd() + end(0xFFA9) + begin(0xFFA9) + hotspot(0xFFA9, 3, 0) + button(0x0800, 720, 0x0A000001, "JS") +
        event(1, 4, {"alert(", std::string("'hi'", 4), std::string(");\0", 3)}) + event(2, 2, {}) + hotspotEnd() +
        end(0xFFA9) + brk() +
        // An attachment whose first text record is its caption.
        hotspot(0xFF7E, 4, 0, std::string("report.txt\0Quarterly report\0", 29)) + t("the caption") + hotspotEnd() +
        brk() +
        // An attachment whose picture takes the place of the caption.
        hotspot(0xFF7E, 4, 0, std::string("a.gif\0", 6)) + t("gone") + word(0xFF99, zeros(20)) +
        lng(0x7D, u16(1) + u16(2) + u16(1) + zeros(18)) + segment("GIF89a" + u16(2) + u16(1) + zeros(2)) +
        hotspotEnd() + brk() +
        // A computed subform: the hotspot's content is not written.
        hotspot(0xFF7E, 14, 0x10, formula("\"Address\"")) + t("not written") + hotspotEnd() +
        hotspot(0xFF7E, 14, 0, std::string("Footer\0", 7)) + hotspotEnd() +
        // A bracketed GIF in three segments, then an image resource.
        begin(0xFF99) + word(0xFF99, zeros(20)) + lng(0x7D, u16(1) + u16(16) + u16(8) + zeros(18)) +
        segment(gif.substr(0, 15)) + segment(gif.substr(15, 8)) + segment(gif.substr(23)) + end(0xFF99) +
        begin(0xFF99) + word(0xFF99, zeros(20)) + lng(0x7D, u16(0) + u16(16) + u16(8) + zeros(18)) +
        resource(0, 3, 8, "", 0, zeros(8) + "Logo", 4) + end(0xFF99) +
        // An unbracketed bitmap ends at the text that follows it: 4 by 3 pixels of 8 bits,
        // one segment of three scan lines and a colour table of two entries.
        word(0xFF99, zeros(20)) +
        lng(0x95, zeros(16) + u16(4) + u16(3) + u16(8) + u16(1) + u16(8) + u16(1) + u16(2) + u16(0)) +
        lng(0x96, zeros(8) + u16(3) + u16(12) + std::string("\x00\x01\x00\x01\x01\x00\x01\x00\x00\x00\x01\x01", 12)) +
        lng(0x97, std::string("\xFF\xFF\xFF\x00\x00\x80", 6)) + t("after the bitmap") + brk() +
        // Rules: 50% with a gradient, fixed without shading, and a bracketed one recoloured.
        word(0xFFC9, u32(0x01 | 0x02 | 0x04) + u16(50) + u16(144) + u16(2) + u16(4)) +
        word(0xFFC9, u32(0x08) + u16(2880) + u16(72) + u16(0) + u16(0)) + begin(0xFFC9) +
        word(0xFFC9, u32(0x01) + u16(1440) + u16(72) + u16(3) + u16(0)) +
        byte(0xD2, u16(kColorRGB | 0x0010) + std::string("\x12\x34\x56\x00", 4) + u16(kColorRGB) +
                       std::string("\x00\x00\xFF\x00", 4)) +
        end(0xFFC9);
    std::string xml = body(records);
    EXPECT_EQ(body(records, kPymExportUnsupportedRecords).find("x.cdrecord"), std::string::npos)
        << body(records, kPymExportUnsupportedRecords);
    EXPECT_EQ(xml.find("not written"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("gone"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("not supported"), std::string::npos) << xml;
    expectGolden(richText(xml), "rt-objects.xml");

    // The segments' base64 is that of the image bytes joined.
    const std::string joined = base64Of(gif);
    EXPECT_NE(xml.find("<gif>" + joined + "</gif>"), std::string::npos) << joined << "\n" << xml;
}

// A script stored without the development environment's section lines (as one made
// from XML is) is the click code; its compiled code has no place in the XML.
TEST_F(RichText, AScriptButtonWithoutSectionsKeepsItsCodeAsTheClickCode) {
    const std::string source = "Sub Click(Source As Button)\nEnd Sub";
    std::string xml =
        body(begin(0xFFA9) + hotspot(0xFFA9, 3, 0x108, source + std::string(1, '\0')) + word(0xFFB1, u32(4) + "code") +
             button(0x0100, 1440, 0x0A000001, "Run") + hotspotEnd() + end(0xFFA9));
    EXPECT_EQ(xml.find("not supported"), std::string::npos) << xml;
    EXPECT_NE(richText(xml).find("<code event='click'><hevrascript>" + source + "</hevrascript></code>"),
              std::string::npos)
        << xml;
}

// A picture named by a formula is stored with resource class 14.
TEST_F(RichText, APictureNamedByAFormulaIsAnImageReference) {
    std::string f = formula("\"a.gif\"");
    std::string xml =
        richText(body(begin(0xFF99) + word(0xFF99, zeros(20)) + lng(0x7D, zeros(24)) +
                      resource(0x01, 3, 14, "", 0, zeros(8) + f, static_cast<std::uint16_t>(f.size())) + end(0xFF99)));
    EXPECT_EQ(xml.find("itemdata"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<imageref>\n<code event='value'><formula>\"a.gif\"</formula></code></imageref>"),
              std::string::npos)
        << xml;
}

// The records stored beside a picture's image (its border, 0xE0 and 0xDF, in the byte or
// the word form) may stand between the picture record and the image: the picture still
// takes the image that follows them.
TEST_F(RichText, APictureWritesItsImageWhateverRecordsStandBesideIt) {
    const std::string gif = "GIF89a-beside";
    const std::string image = lng(0x7D, u16(1) + u16(16) + u16(8) + zeros(18)) + segment(gif);
    const std::string border = word(0xFFFC, zeros(8));
    const std::string bytes = byte(0xE0, zeros(6)) + byte(0xDF, zeros(4));
    const std::string words = word(0xFFE0, zeros(4)) + word(0xFFDF, zeros(4));
    struct Case {
        const char* what;
        std::string picture;
    } cases[] = {
        {"nothing beside", word(0xFF99, zeros(20)) + image},
        {"byte records before", word(0xFF99, zeros(20)) + bytes + image},
        {"word records before", word(0xFF99, zeros(20)) + words + image},
        {"a border and records before", word(0xFF99, zeros(20)) + border + words + image},
        {"records after", word(0xFF99, zeros(20)) + image + words},
    };
    const std::string encoded = base64Of(gif);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string xml = richText(body(t("before") + c.picture + t("after")));
        EXPECT_NE(xml.find("before<picture height='8px' width='16px'><gif>" + encoded + "</gif></picture>after"),
                  std::string::npos)
            << xml;
    }
}

TEST_F(RichText, UnsupportedHotspotsAreNotedAndTheirContentKept) {
    std::string popup = hotspot(0xFF7E, 1, 0, "note") + t("inside") + hotspotEnd();
    std::string xml = body(popup + hotspotEnd());
    EXPECT_NE(xml.find("inside"), std::string::npos);
    EXPECT_NE(xml.find("not supported"), std::string::npos);
    EXPECT_EQ(xml.find("x.hotspot"), std::string::npos);
    std::string shown = body(popup, kPymExportUnsupportedRecords);
    EXPECT_NE(shown.find("<x.hotspotbegin type='1'"), std::string::npos) << shown;
    EXPECT_NE(shown.find("<x.hotspotend/>"), std::string::npos) << shown;
}

// ---- fields ----------------------------------------------------------------------------

namespace {

struct FieldSpec {
    std::uint16_t flags = 0, type = 0x0500, tab = 0;
    std::string defaultValue, name, description, keywords;
};

std::string field(const FieldSpec& f) {
    auto n = [](const std::string& s) { return u16(static_cast<std::uint16_t>(s.size())); };
    return word(0xFF8A, u16(f.flags) + u16(f.type) + u16(0) + zeros(4) + std::string("\x00\x00\x00\x02", 4) +
                            u32(0x0A000001) + n(f.defaultValue) + u16(0) + u16(f.tab) + u16(0) + n(f.name) +
                            n(f.description) + n(f.keywords) + f.defaultValue + f.name + f.description + f.keywords);
}

// Choices: count, lengths, texts.
std::string choices(const std::vector<std::string>& texts) {
    std::string out = u16(static_cast<std::uint16_t>(texts.size()));
    for (const auto& t : texts) out += u16(static_cast<std::uint16_t>(t.size()));
    for (const auto& t : texts) out += t;
    return out;
}

// The extension record: flags 1, flags 2, no choices dialog.
std::string extension(std::uint32_t flags1, std::uint32_t flags2) {
    return word(0xFFB0, u32(flags1) + u32(flags2) + u16(0) + u16(0) + u16(0) + u16(0));
}

}  // namespace

TEST_F(RichText, FieldsAreWrittenWithTheirKindFormulasAndChoices) {
    FieldSpec subject;
    subject.flags = 0x0008 | 0x0002;
    subject.name = "Subject";
    subject.defaultValue = formula("\"none\"");
    subject.tab = 3;
    FieldSpec computed;
    computed.type = 0x0001;
    computed.name = "Notes";
    FieldSpec list;
    list.flags = 0x0200 | 0x0002 | 0x4000;
    list.name = "Colour";
    list.keywords = choices({"red", "green", "blue"});
    FieldSpec byFormula;
    byFormula.flags = 0x0200 | 0x0002;
    byFormula.name = "Pick";
    byFormula.keywords = u16(0) + formula("@DbColumn(\"\"; \"\"; \"v\"; 1)");
    FieldSpec shared;
    shared.flags = 0x0800;
    shared.name = "Common";
    FieldSpec secret;
    secret.flags = 0x0002;
    secret.name = "Password";
    FieldSpec due;
    due.type = 0x0400;
    due.flags = 0x0002;
    due.name = "Due";
    std::string ext2 = word(0xFFFE, zeros(61) + std::string(1, '\x08') + zeros(2));
    std::string records = field(subject) + field(computed) + field(list) + field(byFormula) + field(shared) +
                          extension(0, 0x20) + field(secret) + ext2 + field(due);
    std::string xml =
        body(records, 0,
             {{"$$Subject", 0, ZTYPE_TEXT, "'++HevraScript Development Environment:2:2:Exiting:1:0\nSub Exiting\n"}});
    EXPECT_EQ(xml.find("not supported"), std::string::npos) << xml;
    Parsed parsed(xml);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    auto* list_ = parsed.root()->getElementsByTagName(u"field");
    ASSERT_EQ(list_->getLength(), 6u) << "the shared-field reference writes no field element\n" << xml;
    auto at = [&](XMLSize_t i) { return static_cast<xercesc::DOMElement*>(list_->item(i)); };
    auto firstChild = [](xercesc::DOMElement* e) { return std::u16string(e->getFirstElementChild()->getTagName()); };
    EXPECT_EQ(attributeOf(at(0), u"type"), u"text");
    EXPECT_EQ(attributeOf(at(0), u"kind"), u"editable");
    EXPECT_EQ(attributeOf(at(0), u"name"), u"Subject");
    EXPECT_EQ(attributeOf(at(0), u"taborder"), u"3");
    EXPECT_EQ(at(0)->getElementsByTagName(u"keywords")->getLength(), 0u);
    EXPECT_EQ(at(0)->getElementsByTagName(u"code")->getLength(), 2u) << "default value and the field's script";
    EXPECT_EQ(attributeOf(at(1), u"kind"), u"computed");
    EXPECT_EQ(attributeOf(at(1), u"type"), u"richtext");
    EXPECT_EQ(attributeOf(at(2), u"type"), u"keyword");
    EXPECT_EQ(firstChild(at(2)), u"keywords");
    EXPECT_EQ(at(2)->getElementsByTagName(u"text")->getLength(), 3u);
    EXPECT_EQ(attributeOf(at(2)->getFirstElementChild(), u"ui"), u"checkbox");
    EXPECT_EQ(attributeOf(at(2)->getFirstElementChild(), u"allownew"), u"true");
    EXPECT_EQ(at(3)->getFirstElementChild()->getElementsByTagName(u"formula")->getLength(), 1u);
    EXPECT_EQ(attributeOf(at(4), u"type"), u"password");
    EXPECT_EQ(attributeOf(at(5), u"type"), u"datetime");
    EXPECT_EQ(attributeOf(at(5)->getFirstElementChild(), u"omitthisyear"), u"true");
    auto* refs = parsed.root()->getElementsByTagName(u"sharedfieldref");
    ASSERT_EQ(refs->getLength(), 1u);
    EXPECT_EQ(attributeOf(static_cast<xercesc::DOMElement*>(refs->item(0)), u"name"), u"Common");
}

// A field, or a reference to a shared field, whose name is empty or lies past its record
// is refused as damaged: the import knows a field by its name alone. So is a field whose
// name the object layer would not give it (the import refuses it).
TEST_F(RichText, AFieldWithoutALegalNameIsRefused) {
    FieldSpec unnamed;
    unnamed.flags = 0x0002;
    FieldSpec reference;
    reference.flags = 0x0800;
    FieldSpec beyond;
    beyond.flags = 0x0002;
    beyond.name = "Subject";
    std::string past = field(beyond).substr(0, 36);  // the fixed part: the name's length kept, its bytes gone
    past[2] = 36;
    FieldSpec illegal;
    illegal.flags = 0x0002;
    illegal.name = "two words";
    for (const std::string& records : {field(unnamed), field(reference), past, field(illegal)}) {
        ZNOTEHANDLE note = open({{"Body", 0, ZTYPE_COMPOSITE, text(0x0A000001, "Who ") + records}});
        CPymExportContext context;
        CPymConverter* converter = nullptr;
        ASSERT_EQ(context.createNoteConverter(note, 0, &converter), 0u);
        Capture out;
        out.notAnExport();
        converter->setRoot(1);
        EXPECT_EQ(converter->convert(*out.writer), ZERR_DB_CORRUPT);
        EXPECT_EQ(context.damage.item, "Body");
        delete converter;
    }
}

TEST_F(RichText, ComputedTextStandsInItsRunOrDirectlyInTheParagraph) {
    auto computed = [](std::uint32_t font) {
        return hotspot(0xFF7E, 1, 0x40010, formula("@Now")) + text(font, "") + hotspotEnd();
    };
    // A text without font attributes writes no run tags: the computed text is the
    // paragraph's own child; in a bold run it stays inside the run. Both are valid.
    for (std::uint32_t font : {0x0A000001u, 0x0A000100u}) {
        SCOPED_TRACE(font);
        std::string xml = body(computed(font));
        Parsed parsed(xml);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        xercesc::DOMNodeList* found = parsed.root()->getElementsByTagName(u"computedtext");
        ASSERT_EQ(found->getLength(), 1u) << xml;
        auto* element = static_cast<xercesc::DOMElement*>(found->item(0));
        EXPECT_EQ(std::u16string(element->getParentNode()->getNodeName()), font == 0x0A000001u ? u"par" : u"run");
        EXPECT_NE(textOf(element).find(u"@Now"), std::u16string::npos);
    }
}
