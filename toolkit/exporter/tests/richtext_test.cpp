// Rich text in exports: the font table, the record stream, paragraphs and runs, tables,
// sections and links, and damaged items, over notes stored in the groupware stand-in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "testsupport/tempdir.h"
#include "testsupport/zephrinhome.h"
#include "toolkit/exporter/pymo/cdtoxml.h"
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
    for (; s && *s; ++s)
        out += static_cast<char>(*s);
    return out;
}

// "name=value;" for each attribute, in order.
std::string attributesOf(CPymDomElement* e) {
    std::string out;
    for (CPymDomNode* a = e->getFirstAttribute(); a; a = a->getNextSibling())
        out += narrow(a->getName()) + "=" + narrow(a->getValue()) + ";";
    return out;
}

std::string dtdErrors(const std::string& xml) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("export.xml"), xml);
    std::string dtd = testsupport::sourceDir() + "/toolkit/exporter/orvik.dtd";
    std::string command = "xmllint --noout --dtdvalid '" + dtd + "' '" + dir.file("export.xml") + "' 2>'" +
                          dir.file("errors") + "'";
    int rc = std::system(command.c_str());
    return rc == 0 ? std::string() : testsupport::readFile(dir.file("errors"));
}

// The first "richtext" element of an export, as written.
std::string richText(const std::string& xml) {
    std::size_t from = xml.find("<richtext");
    std::size_t to = xml.find("</richtext>", from);
    if (from == std::string::npos)
        return std::string();
    if (to == std::string::npos) {
        to = xml.find("/>", from);
        return to == std::string::npos ? std::string() : xml.substr(from, to + 2 - from);
    }
    return xml.substr(from, to + 11 - from);
}

// Golden files hold the rich text alone: the note's times differ from run to run.
void expectGolden(const std::string& actual, const std::string& name) {
    std::string path = testsupport::sourceDir() + "/toolkit/exporter/tests/golden/" + name;
    if (!testsupport::exists(path) && std::getenv("PVO_WRITE_GOLDEN"))
        testsupport::writeFile(path, actual + "\n");
    ASSERT_TRUE(testsupport::exists(path)) << path << "\n" << actual;
    EXPECT_EQ(actual + "\n", testsupport::readFile(path)) << name;
}

class RichText : public ::testing::Test {
protected:
    RichText() : home_("UserName=Ann Lee/Acme\n") {}
    void SetUp() override {
        PymExporterSetUp();
        setenv("ZEPHRIN_HOME", home_.path().c_str(), 1);
        session_ = std::make_unique<VkTamselSession>();
        ASSERT_EQ(session_->Init(home_.path().c_str()), 0u);
        testsupport::buildDatabase(*session_, {"rich.hzf", "Rich", {}, "", ""}, &db_);
    }
    void TearDown() override {
        for (ZNOTEHANDLE h : opened_)
            zphNoteClose(h);
        if (db_.IsOpen())
            db_.Close();
        session_.reset();
        unsetenv("ZEPHRIN_HOME");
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
        if (!converter)
            return std::string();
        Capture out;
        converter->setRoot(1);
        EXPECT_EQ(converter->convert(*out.writer), 0u);
        delete converter;
        return out.bytes();
    }
    std::string body(const std::string& records, std::uint32_t flags = 0,
                     std::vector<GroupwareItem> more = {}) {
        more.insert(more.begin(), {"Body", 0, ZTYPE_COMPOSITE, records});
        std::string xml = exportNote(more, flags);
        EXPECT_EQ(dtdErrors(xml), "") << xml;
        return xml;
    }

    testsupport::ZephrinHome home_;
    std::unique_ptr<VkTamselSession> session_;
    VkDatabase db_;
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
    for (const char* e : entries)
        list += u16(static_cast<std::uint16_t>(std::strlen(e)));
    for (const char* e : entries)
        list += e;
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
    std::string first = lng(0x33, "x") +       // long form, length 7, then a pad byte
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
        if (!start)
            start = p;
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
    std::string records = word(0xFF82, three.rec.substr(4)) + word(0xFF82, four.rec.substr(4)) +
                          ref(3) + text(0x0A000001, "Plain first") + brk() +
                          text(0x0C000B00, "Bold") + brk() + brk() +  // the second break: an empty paragraph
                          ref(4) + text(0x0A000001, std::string("ab\0cd", 5)) + brk() +
                          text(0x0A000001, "same definition") + brk() +
                          begin(0xFF85) + text(0x0A000001, "one ") + text(0x0A000001, "run") +
                          byte(0xD2, u16(0x8001) + std::string("\xFF\x00\x00\x00", 4)) + end(0xFF85) +
                          text(0x0A000001, " and another") + brk() +
                          byte(0xCC, "") + text(0x0A000001, "html") + byte(0xCD, "") +
                          word(0xFFE4, u32(0x0A000001) + "rtl") + brk();
    std::string xml = body(records, 0, {{"$Fonts", 0, ZTYPE_TEXT_LIST, u16(0)}});
    EXPECT_EQ(xml.find("$Fonts"), std::string::npos) << "the font table is not an item of its own";
    EXPECT_EQ(xml.find("not supported"), std::string::npos);
    expectGolden(richText(xml), "rt-paragraphs.xml");
}

TEST_F(RichText, AnEmptyItemGivesAnEmptyElementAndLaterItemsOfTheNameNothing) {
    std::string xml = exportNote({{"Body", ZITEM_SIGN, ZTYPE_COMPOSITE, ""},
                                  {"Body", 0, ZTYPE_COMPOSITE, text(0x0A000001, "second")},
                                  {"Body", 0, ZTYPE_COMPOSITE, text(0x0A000001, " third")},
                                  {"$Body", 0, ZTYPE_COMPOSITE, brk()}});
    EXPECT_EQ(dtdErrors(xml), "") << xml;
    Parsed parsed(xml);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    std::vector<xercesc::DOMElement*> items;
    for (auto* e = parsed.root()->getFirstElementChild(); e; e = e->getNextElementSibling())
        if (std::u16string(e->getTagName()) == u"item")
            items.push_back(e);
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
                          byte(0xA4, zeros(3)) +             // a cell without a table
                          end(0xFF85) +                      // an end without a begin
                          byte(0x7F, "") +                   // a hotspot end without a hotspot
                          word(0xFFAC, zeros(2)) +           // a section record outside a section
                          byte(0xCB, u16(200)) +             // an anchor whose name passes the record
                          word(0xFF92, zeros(6)) +           // a link without its target
                          word(0xFF7A, u16(500)) +           // HTML attributes outside their objects
                          byte(0xBB, zeros(1)) + lng(0x44, "") + text(0x0A000001, "survives") +
                          u16(0xFF85) + u16(400) + u32(0x0A000001) + "cut";  // claims 400 bytes
    std::string xml = body(records);
    EXPECT_NE(xml.find("survives"), std::string::npos) << xml;
    EXPECT_NE(xml.find("cut"), std::string::npos) << "the text up to the end of the value is kept";
    EXPECT_NE(xml.find("not supported by this version"), std::string::npos);
    // The same under the diagnostic flags: every unknown record as an element.
    std::string listed = body(records, kPymExportUnsupportedRecords | kPymExportUnsupportedBytes);
    EXPECT_NE(listed.find("<x.cdrecord signature='68'"), std::string::npos) << listed;
}
