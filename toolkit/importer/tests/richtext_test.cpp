// Rich text through the importer and back out through the exporter, over the groupware
// stand-in: what the exporter writes comes back the same, and the readers' errors.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "testsupport/groupwarefixture.h"
#include "testsupport/tempdir.h"
#include "testsupport/zephrinhome.h"
#include "toolkit/api/pymbody.h"
#include "toolkit/cppapi/vknote.h"

namespace {

const char kNs[] = "xmlns='http://hevra.example/pym' version='1.01'";

std::string native(const PymString& s) { return s.isNull() ? std::string() : s.getNativeString(); }

// The first "richtext" element of an export, as written.
std::string richTextOf(const std::string& xml) {
    std::size_t from = xml.find("<richtext");
    if (from == std::string::npos) return std::string();
    std::size_t to = xml.find("</richtext>", from);
    if (to == std::string::npos) return xml.substr(from, xml.find("/>", from) + 2 - from);
    return xml.substr(from, to + 11 - from);
}

std::string golden(const char* name) {
    std::string text = testsupport::readFile(testsupport::sourceDir() + "/toolkit/exporter/tests/golden/" + name);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

class RichTextImport : public ::testing::Test {
protected:
    RichTextImport() : home_("UserName=Ann Lee/Acme\n") {}
    void SetUp() override {
        setenv("ZEPHRIN_HOME", home_.path().c_str(), 1);
        session_.init(PymString(""));
        builder_ = std::make_unique<VkTamselSession>();
        ASSERT_EQ(builder_->Init(home_.path().c_str()), 0u);
        VkDatabase db;
        testsupport::buildDatabase(*builder_, {"rich.hzf", "Rich", {}, "", ""}, &db);
        db.Close();
    }
    void TearDown() override {
        builder_.reset();
        session_.term();
        unsetenv("ZEPHRIN_HOME");
    }

    // Imports one document whose Body item is the rich text given, into an emptied database.
    void importBody(const std::string& richText) {
        std::string xml = std::string("<document ") + kNs + "><item name='Body'>" + richText + "</item></document>";
        PymImporter importer(session_);
        PymImportOptions options;
        options.setUseValidatingParser(false);
        options.setCreateDbOption(PYMCREATEDBOPTION_RECREATE);
        importer.setImportOptions(options);
        PymInputStream in(const_cast<char*>(xml.data()), static_cast<std::uint32_t>(xml.size()));
        importer.importPym(in, PymDatabase(PymString(""), PymString("rich.hzf")));
    }

    std::string exportBody() {
        PymExporter exporter(session_);
        PymDatabase db(PymString(""), PymString("rich.hzf"));
        PymOutputStream out(nullptr, 0);
        exporter.exportPym(db, out, 1u);
        return richTextOf(std::string(out.getBuffer(), std::strlen(out.getBuffer())));
    }

    std::string failureOf(const std::string& richText) {
        try {
            importBody(richText);
        } catch (const PymImportException& e) {
            return native(e.getMessage());
        }
        return "no failure";
    }

    testsupport::ZephrinHome home_;
    PymSession session_;
    std::unique_ptr<VkTamselSession> builder_;
};

}  // namespace

// The store numbers paragraph definitions itself and takes a left margin of one inch as
// its default, so the first export may differ from the file there; from then on the
// rich text comes back unchanged.
TEST_F(RichTextImport, WhatTheExporterWroteComesBackAndStaysTheSame) {
    importBody(golden("rt-paragraphs.xml"));
    std::string first = exportBody();
    for (const char* part :
         {"<par><run><font size='12pt' style='bold italic strikethrough' name='serif'/>Bold</run></par>\n<par/>\n",
          " align='center' leftmargin='0.5000in' firstlineleftmargin='0' linespacing='1.5' hide='read edit web' "
          "list='bullet' tabs='L0.5000in R2in' keepwithnext='true'/>",
          "ab<break/>cd</par>\n<par>same definition</par>\n",
          "<par><run highlight='yellow'><font color='red'/>one run</run> and another</par>\n",
          "<par><run html='true'>html</run>", "</par>\n<par/></richtext>"})
        EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;
    importBody(first);
    EXPECT_EQ(exportBody(), first);
}

TEST_F(RichTextImport, ParagraphBreaksAndTextFollowTheParagraphs) {
    const std::string lead = "<richtext>\n<pardef id='1' leftmargin='1in'/>\n<par def='1'>";
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"<richtext/>", "<richtext/>"},
        // Text outside paragraphs is not content.
        {"<richtext>stray<par>one</par></richtext>", lead + "one</par></richtext>"},
        {"<richtext><par>a<break/>b</par><par/><par>c</par></richtext>",
         lead + "a<break/>b</par>\n<par/>\n<par>c</par></richtext>"},
        // Line breaks and the indentation around them fold away unless kept.
        {"<richtext><par>x\n    y</par><par keepindentation='true'>x\n  y</par></richtext>",
         lead + "xy</par>\n<par>x<break/>  y</par></richtext>"},
        {"<richtext><block keepindentation='true'><par>p\n q</par></block><par>r\n s</par></richtext>",
         lead + "p<break/> q</par>\n<par>rs</par></richtext>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        importBody(c.in);
        EXPECT_EQ(exportBody(), c.out);
    }
}

TEST_F(RichTextImport, FontsAddToTheFontInEffectAndEndWithTheirElement) {
    importBody(
        "<richtext><block><font style='underline'/><par>u<run><font style='bold italic'/>bi"
        "<font size='1in' color='blue'/>big</run>back</par></block><par><run><font style='normal'/>plain</run>"
        "<run><font name='monospace' size='0.5pc'/>mono</run></par></richtext>");
    EXPECT_EQ(exportBody(),
              "<richtext>\n<pardef id='1' leftmargin='1in'/>\n<par def='1'><run><font style='underline'/>u</run>"
              "<run><font style='bold italic underline'/>bi</run>"
              "<run><font size='72pt' style='bold italic underline' color='blue'/>big</run>"
              "<run><font style='underline'/>back</run></par>\n"
              "<par>plain<run><font size='6pt' name='monospace'/>mono</run></par></richtext>");
}

TEST_F(RichTextImport, AFaceMissingOnTheMachineLeavesTheFaceInEffect) {
    importBody(
        "<richtext><par><run><font name='monospace'/><font name='No Such Face Anywhere At All On This Machine' "
        "size='9pt'/>missing</run></par></richtext>");
    EXPECT_NE(exportBody().find("<font size='9pt' name='monospace'/>missing"), std::string::npos) << exportBody();
}

TEST_F(RichTextImport, HighlightsAndHtmlKeepTheirRecords) {
    importBody(
        "<richtext><par><run highlight='pink'>marked</run><run highlight='none'>plain</run></par>"
        "<block html='true'><par>markup</par></block></richtext>");
    std::string first = exportBody();
    EXPECT_NE(first.find("<run highlight='pink'>marked</run>plain</par>\n<par><run html='true'>markup</run></par>"),
              std::string::npos)
        << first;
    importBody(first);
    EXPECT_NE(exportBody().find("<run highlight='pink'>marked</run>plain</par>\n<par><run html='true'>markup</run>"),
              std::string::npos);
}

TEST_F(RichTextImport, ParagraphDefinitionsConvertTheirMarginsAndTabs) {
    importBody(
        "<richtext><pardef id='1' leftmargin='1in' firstlineleftmargin='10%' tabs='L1in R3in 0.5in'/>"
        "<pardef id='2' leftmargin='2in' rightmargin='1in' align='right' spacebefore='2'/>"
        "<pardef id='3' rightmargin='0%' hide='print web'><code event='hidewhen'><formula>Done=1</formula></code>"
        "</pardef><par def='1'>a</par><par def='2'>b</par><par def='3'>c</par></richtext>");
    std::string out = exportBody();
    // 10 per cent of the page is 1224 twips; the right margin is raised to the left one;
    // a right margin of 0 per cent is the full width, which the store takes as its default.
    EXPECT_NE(out.find("<pardef id='1' firstlineleftmargin='0.8500in' tabs='L0.5000in L1in R3in'/>"), std::string::npos)
        << out;
    EXPECT_NE(out.find("align='right' leftmargin='2in' rightmargin='2in' spacebefore='2'"), std::string::npos) << out;
    EXPECT_NE(out.find("<pardef id='3' hide='print web'>\n<code event='hidewhen'>"), std::string::npos) << out;
}

TEST_F(RichTextImport, AReusedIdTakesTheLaterDefinitionFromThereOn) {
    importBody(
        "<richtext><pardef id='1' leftmargin='3in'/><par def='1'>a</par>"
        "<pardef id='1' leftmargin='2in'/><par def='1'>b</par></richtext>");
    EXPECT_EQ(exportBody(),
              "<richtext>\n<pardef id='1' leftmargin='3in'/>\n<par def='1'>a</par>\n"
              "<pardef id='2' leftmargin='2in'/>\n<par def='2'>b</par></richtext>");
}

TEST_F(RichTextImport, BadElementsAndValuesFailWithTheirMessages) {
    struct Case {
        const char* richText;
        const char* message;
    } cases[] = {
        {"<richtext><run/></richtext>", "Unexpected <richtext> child element: run"},
        {"<richtext><block><par/><font/></block></richtext>", "Unexpected <block> child element: font"},
        {"<richtext><block colour='x'/></richtext>", "Unknown <block> attribute: colour"},
        {"<richtext><par><run highlight='green'>x</run></par></richtext>",
         "Invalid <run> attribute value: highlight='green'"},
        {"<richtext><par def='9'>x</par><pardef id='9'/></richtext>",
         "<par> attribute value def='9': no <pardef> with this id has been defined"},
        {"<richtext><pardef leftmargin='1in'/></richtext>", "<pardef> must have id attribute"},
        {"<richtext><pardef id='1' tabs='L'/></richtext>", "Invalid <pardef> attribute value: tabs='L'"},
        {"<richtext><pardef id='1' hide='print never'/></richtext>",
         "Invalid <pardef> attribute value: hide='print never'"},
        {"<richtext><pardef id='1' align='middle'/></richtext>", "Invalid align attribute value: middle"},
        {"<richtext><pardef id='1' linespacing='3'/></richtext>", "Invalid linespacing attribute value: 3"},
        {"<richtext><pardef id='1' list='stars'/></richtext>", "Invalid <pardef> attribute value: list='stars'"},
        {"<richtext><pardef id='1'><par/></pardef></richtext>", "Unknown <pardef> child element: <par>"},
        {"<richtext><pardef id='1'><code event='onclick'><formula>1</formula></code></pardef></richtext>",
         "<code> event='onclick' attribute cannot be used with <formula> elements in <pardef> elements"},
        {"<richtext><par><run><font style='bold loud'/>x</run></par></richtext>",
         "Unknown <font> attribute value: style='bold loud'"},
        {"<richtext><par><run><font size='12px'/>x</run></par></richtext>", "Length value is invalid: 12px"},
        {"<richtext><par><run><font name=''/>x</run></par></richtext>", "Invalid <font> attribute value: name=''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.richText);
        EXPECT_EQ(failureOf(c.richText), c.message);
    }
}

TEST_F(RichTextImport, ComputedTextKeepsItsFormula) {
    importBody(
        "<richtext><pardef id='1'/><par def='1'>Due: <computedtext><code event='value'><formula>@Text(Due)"
        "</formula></code></computedtext><computedtext/></par></richtext>");
    std::string first = exportBody();
    EXPECT_EQ(first,
              "<richtext>\n<pardef id='1'/>\n<par def='1'>Due: <computedtext>\n<code event='value'>"
              "<formula>@Text(Due)</formula></code></computedtext><computedtext/></par></richtext>");
    importBody(first);
    EXPECT_EQ(exportBody(), first);
    // HTML attributes travel in a record of their own inside the hotspot.
    importBody("<richtext><par><computedtext htmlid='a' htmlclass='b'/></par></richtext>");

    struct Case {
        const char* richText;
        const char* message;
    } cases[] = {
        {"<richtext><par><computedtext name='x'/></par></richtext>", "Unknown <computedtext> attribute: name"},
        {"<richtext><par><computedtext><code event='value'><javascript>1</javascript></code></computedtext>"
         "</par></richtext>",
         "<code> element <javascript> cannot be used in <computedtext> elements"},
        {"<richtext><par><computedtext><code event='click'><formula>1</formula></code></computedtext></par>"
         "</richtext>",
         "<code> event='click' attribute cannot be used with <formula> elements in <computedtext> elements"},
        {"<richtext><par><computedtext><code event='value'><formula>1</formula></code><par/></computedtext></par>"
         "</richtext>",
         "Unexpected <computedtext> child element: par"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.richText);
        EXPECT_EQ(failureOf(c.richText), c.message);
    }
}

TEST_F(RichTextImport, HorizontalRulesTakeTheirAttributesAndRefuseOthers) {
    importBody(
        "<richtext><par>above<horizrule width='50%' height='0.1in' colorstyle='vgradient' color='red' "
        "gradientcolor='blue' use3dshading='false' htmlid='r'/>below</par></richtext>");
    EXPECT_NE(exportBody().find("above"), std::string::npos);
    struct Case {
        const char* attributes;
        const char* message;
    } cases[] = {
        {"height='50%'", "Length value is invalid: 50%"},
        {"colorstyle='hgradient'", "Unknown <horizrule> attribute value: colorstyle='hgradient'"},
        {"thickness='2'", "Unknown <horizrule> attribute: thickness"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        EXPECT_EQ(failureOf(std::string("<richtext><par><horizrule ") + c.attributes + "/></par></richtext>"),
                  c.message);
    }
    EXPECT_EQ(failureOf("<richtext><par><horizrule><run/></horizrule></par></richtext>"),
              "Unexpected <horizrule> child element: run");
}
