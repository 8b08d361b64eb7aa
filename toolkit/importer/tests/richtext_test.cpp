// Rich text through the importer and back out through the exporter, over the groupware
// stand-in: what the exporter writes comes back the same, and the readers' errors.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "testsupport/groupwarefixture.h"
#include "testsupport/tempdir.h"
#include "testsupport/xmllint.h"
#include "testsupport/zephrinhome.h"
#include "testsupport/toolkitfixture.h"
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

class RichTextImport : public testsupport::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(build({"rich.hzf", "Rich", {}, "", ""}, false));
    }

    static std::string documentOf(const std::string& richText) {
        return std::string("<document ") + kNs + "><item name='Body'>" + richText + "</item></document>";
    }

    // Imports one document whose Body item is the rich text given, into an emptied
    // database; from memory, or from the file named, and files read from the folder named.
    void importBody(const std::string& richText, const std::string& fromFile = std::string(),
                    const std::string& fileFolder = std::string()) {
        importXml(documentOf(richText), fromFile, fileFolder);
    }

    void importXml(const std::string& xml, const std::string& fromFile = std::string(),
                   const std::string& fileFolder = std::string()) {
        PymImporter importer(session_);
        PymImportOptions options;
        options.setUseValidatingParser(false);
        options.setCreateDbOption(PYMCREATEDBOPTION_RECREATE);
        if (!fileFolder.empty()) options.setFileFolder(PymString(fileFolder.c_str()));
        importer.setImportOptions(options);
        if (!fromFile.empty()) {
            importer.importPym(PymInputStream(PymString(fromFile.c_str()), false),
                               PymDatabase(PymString(""), PymString("rich.hzf")));
            return;
        }
        PymInputStream in(const_cast<char*>(xml.data()), static_cast<std::uint32_t>(xml.size()));
        importer.importPym(in, PymDatabase(PymString(""), PymString("rich.hzf")));
    }

    std::string exportAll() {
        PymExporter exporter(session_);
        PymDatabase db(PymString(""), PymString("rich.hzf"));
        PymOutputStream out(nullptr, 0);
        exporter.exportPym(db, out, 1u);
        return std::string(out.getBuffer(), std::strlen(out.getBuffer()));
    }
    std::string exportBody() { return richTextOf(exportAll()); }
    // The body exports as given, and that export comes back byte for byte each round.
    void expectStableExport(const std::string& richText, const std::string& exported, int rounds) {
        SCOPED_TRACE(richText);
        importBody(richText);
        EXPECT_EQ(exportBody(), exported);
        for (int round = 1; round <= rounds; ++round) {
            importBody(exported);
            EXPECT_EQ(exportBody(), exported) << "round " << round;
        }
    }

    // A database of one form whose body is the rich text given, and that body as exported.
    void importForm(const std::string& richText) {
        importXml(std::string("<database ") + kNs + "><form name='Letter'><body>" + richText +
                  "</body></form></database>");
    }

    std::string exportForm() {
        PymExporter exporter(session_);
        PymDatabase db(PymString(""), PymString("rich.hzf"));
        PymOutputStream out(nullptr, 0);
        exporter.exportPym(db, out, static_cast<unsigned int>(ZNOTE_CLASS_FORM));
        return richTextOf(std::string(out.getBuffer(), std::strlen(out.getBuffer())));
    }

    std::string failureOf(const std::string& richText, const std::string& fromFile = std::string(),
                          const std::string& fileFolder = std::string()) {
        try {
            importBody(richText, fromFile, fileFolder);
        } catch (const PymImportException& e) {
            return native(e.getMessage());
        }
        return "no failure";
    }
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
    const std::string lead = "<richtext>\n<pardef id='1'/>\n<par def='1'>";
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
              "<richtext>\n<pardef id='1'/>\n<par def='1'><run><font style='underline'/>u</run>"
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

// A run of computed text alone keeps its highlight, as a run of text does.
TEST_F(RichTextImport, ARunOfComputedTextKeepsItsHighlight) {
    const std::string run =
        "<run highlight='yellow'><computedtext><code event='value'><formula>@Now</formula></code></computedtext>"
        "</run>";
    importBody("<richtext><par>" + run + "</par></richtext>");
    std::string first = exportBody();
    EXPECT_NE(first.find("<run highlight='yellow'><computedtext>"), std::string::npos) << first;
    importBody(first);
    EXPECT_EQ(exportBody(), first);
}

// Style words that cannot go together, in one font or with the font in effect, fail naming
// the element, the attribute and the line.
TEST_F(RichTextImport, ExclusiveFontStylesNameTheirElementAttributeAndLine) {
    struct Case {
        const char* fonts;
        const char* message;
    } cases[] = {
        {"<font style='superscript subscript'/>", "Invalid <font> attribute value: style='superscript subscript'"},
        {"<font style='emboss extrude'/>", "Invalid <font> attribute value: style='emboss extrude'"},
        {"<font style='shadow emboss'/>", "Invalid <font> attribute value: style='shadow emboss'"},
        {"<font style='bold superscript'/>x<font style='subscript'/>",
         "Invalid <font> attribute value: style='subscript'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fonts);
        std::string xml = documentOf(std::string("<richtext>\n<par>\n<run>") + c.fonts + "x</run></par></richtext>");
        try {
            importXml(xml);
            ADD_FAILURE() << "no failure";
        } catch (const PymImportException& e) {
            EXPECT_EQ(native(e.getMessage()), c.message);
            EXPECT_EQ(e.getLineNumber(), 3u);
        }
    }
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

// The HTML attributes of computed text follow its text record inside the hotspot; they
// are written on the element and come back each round.
TEST_F(RichTextImport, ComputedTextKeepsItsHtmlAttributes) {
    importBody(
        "<richtext><par>Now: <computedtext htmlid='now' htmlclass='stamp wide' htmlstyle='color: red' "
        "htmltitle='The time' extrahtmlattrs='data-x=\"1\"'><code event='value'><formula>@Now</formula></code>"
        "</computedtext></par></richtext>");
    std::string first = exportBody();
    EXPECT_NE(first.find("<computedtext htmlid='now' htmlclass='stamp wide' htmlstyle='color: red' "
                         "htmltitle='The time' extrahtmlattrs='data-x=\"1\"'>"),
              std::string::npos)
        << first;
    EXPECT_EQ(first.find("<!--"), std::string::npos) << first;
    EXPECT_EQ(testsupport::pymDtdErrors(exportAll()), "");
    expectStableExport(first, first, 2);
}

TEST_F(RichTextImport, AReusedIdTakesTheLaterDefinitionFromThereOn) {
    importBody(
        "<richtext><pardef id='1' leftmargin='3in'/><par def='1'>a</par>"
        "<pardef id='1' leftmargin='2in'/><par def='1'>b</par></richtext>");
    EXPECT_EQ(exportBody(),
              "<richtext>\n<pardef id='1' leftmargin='3in'/>\n<par def='1'>a</par>\n"
              "<pardef id='2' leftmargin='2in'/>\n<par def='2'>b</par></richtext>");
}

// A text of one font longer than a text record holds goes into several records, cut
// between characters, and comes back as the one text it was; so does the export of a
// paragraph stored as several records of together more than a record holds.
TEST_F(RichTextImport, ATextLongerThanARecordIsStoredInSeveralRecords) {
    // Long stretches of one byte shown by their length, so that a difference can be read.
    auto squeezed = [](const std::string& text) {
        std::string out;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find_first_not_of(text[at], at);
            if (end == std::string::npos) end = text.size();
            out += end - at > 8 ? text.substr(at, 1) + "{" + std::to_string(end - at) + "}" : text.substr(at, end - at);
            at = end;
        }
        return out;
    };
    const std::string lead = "<richtext>\n<pardef id='1'/>\n<par def='1'>";
    std::string cjk;
    for (int i = 0; i < 15000; ++i) cjk += "\u4E2D";
    std::string eAcute;
    for (int i = 0; i < 25000; ++i) eAcute += "\u00E9";
    const struct {
        std::string in;
        std::string text;
    } cases[] = {
        {std::string(60000, 'a'), std::string(60000, 'a')},
        {"<run>" + std::string(25000, 'b') + "</run><run>" + std::string(25000, 'c') + "</run>",
         std::string(25000, 'b') + std::string(25000, 'c')},
        // A cut that would fall inside a character.
        {std::string(40951, 'd') + cjk, std::string(40951, 'd') + cjk},
        {eAcute, eAcute},
        // The exporter starts a new line after a break in a long line.
        {std::string(30000, 'x') + "<break/>" + std::string(30000, 'y'),
         std::string(30000, 'x') + "<break/>\n" + std::string(30000, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.substr(0, 60));
        ASSERT_EQ(failureOf("<richtext><par>" + c.in + "</par></richtext>"), "no failure");
        const std::string exported = lead + c.text + "</par></richtext>";
        EXPECT_EQ(squeezed(exportBody()), squeezed(exported));
        ASSERT_EQ(failureOf(exported), "no failure");
        EXPECT_EQ(squeezed(exportBody()), squeezed(exported));
    }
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

// The HTML attributes sit in the rule's bracket, ahead of its colour record; the language's
// DTD takes them, so the exported file imports again with validation on.
TEST_F(RichTextImport, RulesKeepTheirHtmlAttributesThroughTheDtd) {
    importBody(
        "<richtext><par>above<horizrule width='2in' height='0.05in' use3dshading='false' htmlid='r1' "
        "htmlclass='thin' htmlstyle='margin: 0' htmltitle='Rule' extrahtmlattrs='data-x=1'/>"
        "<horizrule width='50%' color='red' colorstyle='vgradient' gradientcolor='blue' htmlclass='shaded'/>"
        "below</par></richtext>");
    std::string file = exportAll();
    std::string first = richTextOf(file);
    for (const char* part : {"<horizrule height='0.0500in' width='2in' use3dshading='false' htmlid='r1' "
                             "htmlclass='thin' htmlstyle='margin: 0' htmltitle='Rule' extrahtmlattrs='data-x=1'/>",
                             "width='50%' use3dshading='true' htmlclass='shaded' color='red' colorstyle='vgradient' "
                             "gradientcolor='blue'/>"})
        EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;
    EXPECT_EQ(first.find("not supported"), std::string::npos) << first;

    PymImporter importer(session_);
    PymImportOptions options;
    options.setUseValidatingParser(true);
    options.setCreateDbOption(PYMCREATEDBOPTION_RECREATE);
    importer.setImportOptions(options);
    PymInputStream in(file.data(), static_cast<std::uint32_t>(file.size()));
    try {
        importer.importPym(in, PymDatabase(PymString(""), PymString("rich.hzf")));
    } catch (const PymImportException& e) {
        FAIL() << native(e.getMessage()) << "\n" << file;
    }
    EXPECT_EQ(exportBody(), first);
}

namespace {

// The store numbers paragraph definitions itself, and a cell's paragraphs may share the
// definition of their column: definitions are compared by what they say, in order.
std::string sameDefinitions(const std::string& xml) {
    std::string out;
    std::map<std::string, std::string> byId;
    std::map<std::string, std::string> byContent;
    std::size_t at = 0;
    while (true) {
        std::size_t p = xml.find("<pardef id='", at);
        std::size_t d = xml.find("def='", at);
        if (p == std::string::npos && d == std::string::npos) break;
        if (p != std::string::npos && p <= d) {
            std::size_t idEnd = xml.find('\'', p + 12);
            std::size_t end = xml.find('>', idEnd);
            std::string id = xml.substr(p + 12, idEnd - p - 12), content = xml.substr(idEnd + 1, end - idEnd - 1);
            auto known = byContent.find(content);
            out += xml.substr(at, p - at);
            if (known == byContent.end()) {
                std::string n = std::to_string(byContent.size() + 1);
                byContent[content] = n;
                out += "<pardef id='" + n + "'" + content + ">";
            }
            byId[id] = byContent[content];
            at = end + 1;
            if (known != byContent.end() && at < xml.size() && xml[at] == '\n') ++at;
        } else {
            std::size_t end = xml.find('\'', d + 5);
            out += xml.substr(at, d - at) + "def='" + byId[xml.substr(d + 5, end - d - 5)] + "'";
            at = end + 1;
        }
    }
    return out + xml.substr(at);
}

// The store takes a left margin of one inch for its default, which only the first export
// still writes.
std::string withoutStoredMargin(std::string xml) {
    const std::size_t at = xml.find(" leftmargin='1in'");
    return at == std::string::npos ? xml : xml.erase(at, 17);
}

}  // namespace

// Imported twice, a table comes back the same; the store's own margin defaults make the
// first export differ from the file there.
TEST_F(RichTextImport, TablesComeBackWithTheirRowsCellsAndWidths) {
    importBody(golden("rt-tables.xml"));
    std::string first = exportBody();
    for (const char* part : {
             // Per-cent widths are shares of the per-cent space: 50 and 33.33 give 60 and 40.
             "<table widthtype='fitmargins' cellbordercolor='blue' ",
             // A row timer makes the rows show by the timer.
             "rowdisplay='timer' colorstyle='altrows' bgcolor='#c0c000' altbgcolor='gray' rowspacing='0.0417in' "
             "rowtimer='5000'",
             "<border style='solid' width='1px'/><tablecolumn width='60%'/><tablecolumn width='40%'/>",
             "<tablecell transition='rolling' htmlid='cell'>",
             "<tablerow tablabel='second row' name='second row'>",
             "<tablecell valign='center' borderwidth='2px 1px 1px 2px' bgcolor='red'>",
             "bgcolor='green' altbgcolor='yellow'>",
             "<table widthtype='fixedleft'><tablecolumn width='1in'/><tablecolumn width='1in'/>\n<tablerow>\n"
             "<tablecell columnspan='2'>",
             "inner</par></tablecell></tablerow></table>",
             "after the covered cell</par></tablecell>\n<tablecell>\n<pardef",
         })
        EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;
    importBody(first);
    std::string second = exportBody();
    EXPECT_EQ(sameDefinitions(second), sameDefinitions(first));
    importBody(second);
    EXPECT_EQ(sameDefinitions(exportBody()), sameDefinitions(second));
}

// The file's definition ids stay where they are free, and a paragraph after a table without
// a definition of its own keeps the one its flow had before the table (in a cell, the cell's):
// an export of tables comes back byte for byte, ids included, also where the file lists no
// columns and a cell past the first adds one.
TEST_F(RichTextImport, AnExportOfTablesKeepsItsDefinitionIds) {
    const struct {
        const char* richText;
        std::vector<const char*> parts;
    } cases[] = {
        {"<richtext><pardef id='1'/><par def='1'>a</par><pardef id='5' align='center'/><par def='5'>b</par>"
         "<table><tablerow><tablecell><pardef id='8' align='right'/><par def='8'>c</par><table><tablerow>"
         "<tablecell><pardef id='9' list='bullet'/><par def='9'>d</par></tablecell></tablerow></table>"
         "</tablecell><tablecell><pardef id='10' leftmargin='2in'/><par def='10'>e</par></tablecell></tablerow>"
         "</table><par def='5'>f</par></richtext>",
         {"<pardef id='5' align='center'/>\n<par def='5'>b</par>", "<par>f</par>"}},
        {"<richtext><pardef id='1'/><par def='1'>a</par><table><tablerow><tablecell><pardef id='2' "
         "align='center'/><par def='2'>b</par></tablecell><tablecell><pardef id='3' align='center'/>"
         "<par def='3'>c</par></tablecell></tablerow></table><pardef id='4' align='right'/><par def='4'>d</par>"
         "</richtext>",
         {"<tablecolumn width='50%'/><tablecolumn width='50%'/>"}},
        {"<richtext><par>a</par><table><tablerow><tablecell><par>b</par></tablecell><tablecell><pardef id='7' "
         "list='bullet'/><par def='7'>c</par></tablecell><tablecell><par>d</par></tablecell></tablerow><tablerow>"
         "<tablecell columnspan='2'><par>e</par></tablecell></tablerow></table><par>f</par></richtext>",
         {"columnspan='2'"}},
        {"<richtext><par>a</par><table><tablerow><tablecell><par>b</par><table><tablerow><tablecell><par>c</par>"
         "</tablecell><tablecell><par>d</par></tablecell></tablerow></table><par>e</par></tablecell></tablerow>"
         "</table></richtext>",
         {"</table>\n<par>e</par></tablecell>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.richText);
        importBody(c.richText);
        const std::string first = exportBody();
        for (const char* part : c.parts) EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;
        for (int round = 1; round <= 2; ++round) {
            importBody(first);
            EXPECT_EQ(exportBody(), first) << "round " << round;
        }
    }
}

// The table element and its columns, as exported.
std::string columnsOf(const std::string& xml) {
    const std::size_t from = xml.find("<table ");
    return from == std::string::npos ? std::string() : xml.substr(from, xml.find("<tablerow", from) - from);
}

// Widths come back to the twip and the hundredth of a per cent: the columns of the first
// export are those of every later one.
TEST_F(RichTextImport, ColumnWidthsAndSpansKeepTheirPlaces) {
    // A spans two rows: C goes to the second column, past the position A covers; D spans
    // both columns of the last row.
    const char* const placed =
        "<tablerow><tablecell rowspan='2'><par>A</par></tablecell><tablecell><par>B</par></tablecell></tablerow>"
        "<tablerow><tablecell><par>C</par></tablecell></tablerow>"
        "<tablerow><tablecell columnspan='2'><par>D</par></tablecell></tablerow></table>";
    struct Case {
        const char* table;
        const char* columns;
        const char* rows;
    } cases[] = {
        {"<table widthtype='fitmargins'><tablecolumn width='50%'/><tablecolumn width='25%'/>",
         "<tablecolumn width='66.67%'/><tablecolumn width='33.33%'/>", placed},
        // Fixed columns keep their widths in a table that fits the window, and the only
        // per-cent column gets all the rest.
        {"<table widthtype='fitwindow'><tablecolumn width='2in'/><tablecolumn width='100%'/>",
         "<table widthtype='fitwindow'><tablecolumn width='2in'/><tablecolumn width='100%'/>", placed},
        {"<table widthtype='fixedleft'><tablecolumn width='2in'/><tablecolumn width='1in'/><tablecolumn "
         "width='0.5in'/>",
         "<tablecolumn width='2in'/><tablecolumn width='1in'/><tablecolumn width='0.5000in'/>", placed},
        // Automatic columns share what the table has; none is narrower than 180 twips.
        {"<table widthtype='fixedleft'><tablecolumn/><tablecolumn/><tablecolumn/>",
         "<tablecolumn width='7.2500in'/><tablecolumn width='7.2500in'/><tablecolumn width='7.2500in'/>", placed},
        {"<table widthtype='fixedleft'><tablecolumn width='0.01in'/><tablecolumn width='1in'/>",
         "<tablecolumn width='0.1250in'/><tablecolumn width='1in'/>", placed},
        // A length between two twips is read as the nearest one, and stays it.
        {"<table widthtype='fixedleft'><tablecolumn width='1.96in'/><tablecolumn width='47%'/>",
         "<tablecolumn width='1.9597in'/><tablecolumn width='19.7903in'/>", placed},
        // Spans that add columns to a fixed-width table leave the given widths alone.
        {"<table widthtype='fixedleft'><tablecolumn width='1.4in'/><tablecolumn width='2.5in'/>"
         "<tablecolumn width='1in'/>",
         "<tablecolumn width='1.4000in'/><tablecolumn width='2.5000in'/><tablecolumn width='1in'/>"
         "<tablecolumn width='1.6333in'/><tablecolumn width='1.6333in'/>",
         "<tablerow><tablecell columnspan='2' rowspan='2'><par>A</par></tablecell><tablecell columnspan='3'>"
         "<par>B</par></tablecell></tablerow></table>"},
        // A fixed-width table made too wide by the columns a new table starts with can
        // still narrow them, spacing and all.
        {"<table widthtype='fixedcenter' columnspacing='0.18in'><tablecolumn width='10.5in'/>"
         "<tablecolumn width='1.74in'/>",
         "<tablecolumn width='10.5000in'/><tablecolumn width='1.7403in'/>", placed},
        // A span that widens a fixed-width table to the limit keeps it within, spacing and all.
        {"<table widthtype='fixedleft' columnspacing='0.14in'><tablecolumn width='0.957in'/>"
         "<tablecolumn width='72.92%'/>",
         "<tablecolumn width='0.6333in'/><tablecolumn width='13.3042in'/><tablecolumn width='6.9694in'/>",
         "<tablerow><tablecell><par>A</par></tablecell><tablecell columnspan='2'><par>B</par></tablecell>"
         "</tablerow></table>"},
        // ... and so does one that holds a column at the minimum width.
        {"<table widthtype='fixedcenter'><tablecolumn width='0.245in'/><tablecolumn/>",
         "<tablecolumn width='0.1250in'/><tablecolumn width='8.5910in'/><tablecolumn width='4.3444in'/>"
         "<tablecolumn width='4.3444in'/><tablecolumn width='4.3444in'/>",
         "<tablerow><tablecell><par>A</par></tablecell></tablerow><tablerow><tablecell columnspan='2' rowspan='2'>"
         "<par>B</par></tablecell><tablecell columnspan='3' rowspan='2'><par>C</par></tablecell></tablerow></table>"},
        // Per-cent shares that a span has made uneven come back to the hundredth.
        {"<table widthtype='fitmargins'><tablecolumn width='35%'/><tablecolumn width='21%'/><tablecolumn/>"
         "<tablecolumn width='79%'/>",
         "<tablecolumn width='15.56%'/><tablecolumn width='9.33%'/><tablecolumn width='20%'/>"
         "<tablecolumn width='35.11%'/><tablecolumn width='20%'/>",
         "<tablerow><tablecell><par>A</par></tablecell><tablecell columnspan='2' rowspan='2'><par>B</par>"
         "</tablecell><tablecell columnspan='2'><par>C</par></tablecell></tablerow>"
         "<tablerow><tablecell columnspan='2'><par>D</par></tablecell></tablerow></table>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        importBody(std::string("<richtext>") + c.table + c.rows + "</richtext>");
        std::string first = exportBody();
        EXPECT_NE(columnsOf(first).find(c.columns), std::string::npos) << first;
        if (c.rows == placed) {
            std::size_t a = first.find("<tablecell rowspan='2'>"), b = first.find(">B</par>"),
                        row = first.find("<tablerow", first.find("</tablerow>")), cell = first.find(">C</par>"),
                        span = first.find("<tablecell columnspan='2'>"), d = first.find(">D</par>");
            EXPECT_TRUE(a != std::string::npos && a < b && b < row && row < cell && cell < span && span < d) << first;
        }
        importBody(first);
        std::string again = exportBody();
        EXPECT_EQ(columnsOf(again), columnsOf(first));
        importBody(again);
        std::string third = exportBody();
        EXPECT_EQ(columnsOf(third), columnsOf(first));
        EXPECT_EQ(sameDefinitions(third), sameDefinitions(again));
    }
}

// A table's own left margin comes back, and with it the columns the margin leaves room for
// (automatic columns fill the width up to the limit of 22.75in);
// a table without one takes the margins of the paragraph before it.
TEST_F(RichTextImport, ATablesLeftMarginComesBackWithItsColumns) {
    const char* const rows =
        "<tablerow><tablecell><par>A</par></tablecell><tablecell><par>B</par></tablecell>"
        "</tablerow></table>";
    const struct {
        const char* before;
        const char* table;
        const char* comesBack;
    } cases[] = {
        {"", "<table leftmargin='0.5in' widthtype='fixedleft'><tablecolumn width='2in'/><tablecolumn/>",
         "<table leftmargin='0.5000in' widthtype='fixedleft'><tablecolumn width='2in'/><tablecolumn "
         "width='20.2500in'/>"},
        {"", "<table leftmargin='0.5in' widthtype='fitmargins'><tablecolumn width='25%'/><tablecolumn width='75%'/>",
         "<table widthtype='fitmargins' leftmargin='0.5000in'><tablecolumn width='25%'/><tablecolumn width='75%'/>"},
        {"", "<table widthtype='fixedleft'><tablecolumn width='2in'/><tablecolumn/>",
         "<table widthtype='fixedleft'><tablecolumn width='2in'/><tablecolumn width='19.7500in'/>"},
        // A margin of its own goes before the paragraph's; the paragraph's right margin stays.
        {"<pardef id='1' leftmargin='2in' rightmargin='1in'/><par def='1'>x</par>",
         "<table leftmargin='0.5in' widthtype='fixedleft'><tablecolumn width='2in'/><tablecolumn width='3in'/>",
         "<table leftmargin='0.5000in' rightmargin='2in' widthtype='fixedleft'><tablecolumn width='2in'/>"
         "<tablecolumn width='3in'/>"},
        // A margin between two twips is read as the nearest one, and stays it.
        {"", "<table leftmargin='0.0104in' widthtype='fixedleft'><tablecolumn width='1in'/><tablecolumn width='1in'/>",
         "<table leftmargin='0.0104in' widthtype='fixedleft'>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        importBody(std::string("<richtext>") + c.before + c.table + rows + "</richtext>");
        const std::string first = exportBody();
        EXPECT_NE(columnsOf(first).find(c.comesBack), std::string::npos) << first;
        importBody(first);
        const std::string again = exportBody();
        EXPECT_EQ(sameDefinitions(again), sameDefinitions(first));
        importBody(again);
        EXPECT_EQ(sameDefinitions(exportBody()), sameDefinitions(again));
    }
}

TEST_F(RichTextImport, TableErrorsNameTheirElements) {
    struct Case {
        const char* table;
        const char* message;
    } cases[] = {
        {"<table><tablecolumn/><border/></table>", "Unknown <table> child element: <border>"},
        {"<table><tablerow/><tablecolumn/></table>", "Unknown <table> child element: <tablecolumn>"},
        {"<table><par/></table>", "Unknown <table> child element: <par>"},
        {"<table cellborderstyle='dotted'/>", "Invalid <table> attribute value: cellborderstyle='dotted'"},
        {"<table rightmargin='wide'/>", "Length value is invalid: wide"},
        {"<table frame='1'/>", "Unknown <table> attribute: frame"},
        {"<table><border style='wavy'/></table>", "Invalid <table> attribute value: borderstyle='wavy'"},
        {"<table><border><par/></border></table>", "Unexpected <border> child element: par"},
        {"<table><tablecolumn width='1in' span='2'/></table>", "<tablecolumn> cannot have more than one attribute"},
        {"<table><tablecolumn size='1in'/></table>", "Unknown <tablecolumn> attribute: size"},
        {"<table><tablerow><par/></tablerow></table>", "Unknown <tablerow> child element: <par>"},
        {"<table><tablerow><tablecell valign='middle'/></tablerow></table>",
         "Invalid <tablecell> attribute value: valign='middle'"},
        {"<table><tablerow><tablecell><cellbackground><imageref name='a'><code event='value'><formula>\"b\""
         "</formula></code></imageref></cellbackground></tablecell></tablerow></table>",
         "<imageref> cannot have both an imageref name attribute and imageref <formula> element"},
        {"<table><tablerow><tablecell><cellbackground><picture/></cellbackground></tablecell></tablerow></table>",
         "<cellbackground> within <tablecell> is limited to containing only <imageref>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(failureOf(std::string("<richtext>") + c.table + "</richtext>"), c.message);
    }
    // Fixed widths past the limit are shrunk in proportion; where the table would still
    // be too wide, the widths stop changing and the import goes on.
    EXPECT_EQ(failureOf("<richtext><table widthtype='fixedleft'><tablecolumn width='25in'/><tablecolumn "
                        "width='25in'/><tablecolumn width='25in'/></table><par>after</par></richtext>"),
              "no failure");
    std::string wide = exportBody();
    EXPECT_NE(wide.find("<tablecolumn width='7.2500in'/><tablecolumn width='7.2500in'/><tablecolumn "
                        "width='7.2500in'/>"),
              std::string::npos)
        << wide;
    EXPECT_NE(wide.find(">after</par></richtext>"), std::string::npos) << wide;
    // A span of 0 is one cell; only the low 8 bits of a span count (257 is 1).
    EXPECT_EQ(failureOf("<richtext><table><tablerow><tablecell rowspan='0' columnspan='257'><par>z</par>"
                        "</tablecell></tablerow></table></richtext>"),
              "no failure");
    EXPECT_EQ(exportBody().find("span="), std::string::npos) << exportBody();
    // A background without an image is passed over, its attributes included.
    EXPECT_EQ(failureOf("<richtext><table><tablerow><tablecell><cellbackground repeat='never'/></tablecell>"
                        "</tablerow></table></richtext>"),
              "no failure");
}

// What a second import gives back, and a third: the store's own margin defaults make the
// first export differ from the file there, and the rich text stays the same after that.
TEST_F(RichTextImport, LinksAndAnchorsComeBackAndListTheNoteForTheFixUp) {
    std::string links = golden("rt-links.xml");
    importBody(links);
    // The link and its hotspot each holding the HTML attributes made the export assert.
    testing::internal::CaptureStderr();
    std::string first = exportBody();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (const char* part : {
             "<doclink showborder='false' server='Hub/Acme' description='To the memo' "
             "document='44444444CCCC00016666666655555555' "
             "view='11111111BBBB00013333333322222222' database='01020304AAAA0001' anchor='part2' "
             "targetframe='_blank' htmlid='lnk'>the memo</doclink>, ",
             // Without content, database and view links are icons.
             "<databaselink database='01020304AAAA0002' description='The database'/>, kept text, <viewlink ",
             "<urllink showborder='true' href='http://example.org/'>site</urllink> <namedelementlink "
             "showborder='false' type='page' database='mailfile' name='Welcome'>welcome page</namedelementlink>",
             "<doclink showborder='true' server='Hub/Acme' description='To the doc' "
             "document='44444444CCCC00046666666655555555' ",
             // The exporter writes a nameless anchor without "name"; it stays in its place.
             "<par><anchor name='top'/><anchor/>end</par>",
         })
        EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;
    importBody(first);
    std::string second = exportBody();
    importBody(second);
    EXPECT_EQ(exportBody(), second);

    // A link's text takes the font of its first character; a link holding only a comment
    // is an icon, a URL link holding one covers an empty run.
    importBody(
        "<richtext><par><run><font style='bold'/>x</run><viewlink view='11111111BBBB00033333333322222222' "
        "database='1'><run><font style='italic'/>view</run> here</viewlink><doclink database='2' "
        "document='44444444CCCC00046666666655555555'><!-- none --></doclink><urllink><!-- none --></urllink>"
        "</par></richtext>");
    std::string out = exportBody();
    EXPECT_NE(out.find("<viewlink showborder='false' view='11111111BBBB00033333333322222222' "
                       "database='0000000000000001'><run><font style='italic'/>view</run><run><font "
                       "style='italic'/> here</run></viewlink><doclink "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("database='0000000000000002'/><urllink showborder='false'/></par>"), std::string::npos) << out;
}

// Target frames and server hints are written back where they were read, and an anchor
// with an empty name is kept as one without a name.
TEST_F(RichTextImport, TargetFramesServerHintsAndNamelessAnchorsAreKept) {
    importBody(
        "<richtext><par><urllink href='http://example.org/' targetframe='right'>site</urllink>"
        "<namedelementlink type='form' name='Memo' targetframe='main'>memo</namedelementlink>"
        "<urllink targetframe='side'><code event='value'><formula>\"http://\" + Host</formula></code>computed"
        "</urllink><viewlink view='11111111BBBB00033333333322222222' database='3' server='Hub/Acme'/>"
        "<databaselink database='2' server='Spoke/Acme'>db</databaselink><anchor name=''/>end</par></richtext>");
    std::string first = exportBody();
    for (const char* part : {
             "<urllink showborder='false' href='http://example.org/' targetframe='right'>site</urllink>",
             "<namedelementlink showborder='false' type='form' name='Memo' targetframe='main'>memo</namedelementlink>",
             "targetframe='side'>\n<code event='value'><formula>\"http://\" + Host</formula></code>computed</urllink>",
             "<viewlink view='11111111BBBB00033333333322222222' database='0000000000000003' server='Hub/Acme'/>",
             "<databaselink showborder='false' server='Spoke/Acme' database='0000000000000002'>db</databaselink>"
             "<anchor/>end</par>",
         })
        EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;
    importBody(first);
    std::string second = exportBody();
    EXPECT_EQ(second, first);
}

// A link written without "database", or with the default zero, points into the database it
// is imported into.
TEST_F(RichTextImport, ALinkWithoutADatabaseTargetsTheDatabaseImportedInto) {
    EXPECT_EQ(failureOf("<richtext><par><doclink document='44444444CCCC00046666666655555555' "
                        "view='11111111BBBB00043333333322222222'>doc</doclink> <viewlink database='0' "
                        "view='11111111BBBB00053333333322222222'/></par></richtext>"),
              "no failure");
    PymExporter exporter(session_);
    PymOutputStream out(nullptr, 0);
    exporter.exportPym(PymDatabase(PymString(""), PymString("rich.hzf")), out, 1u);
    std::string xml(out.getBuffer(), std::strlen(out.getBuffer()));
    std::size_t at = xml.find("replicaid='");
    ASSERT_NE(at, std::string::npos) << xml;
    std::string replica = xml.substr(at + 11, 16);
    std::string text = richTextOf(xml);
    EXPECT_NE(text.find("view='11111111BBBB00043333333322222222' database='" + replica + "'>doc</doclink>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("view='11111111BBBB00053333333322222222' database='" + replica + "'/>"), std::string::npos)
        << text;
}

TEST_F(RichTextImport, LinkErrorsNameTheirElements) {
    struct Case {
        const char* inline_;
        const char* message;
    } cases[] = {
        {"<viewlink database='1'/>", "<viewlink> must have view attribute"},
        {"<doclink view='11111111BBBB00033333333322222222'/>", "<doclink> must have document attribute"},
        {"<databaselink database='1' anchor='a'/>", "Unknown <databaselink> attribute: anchor"},
        {"<databaselink database='12345678901234567'/>",
         "Invalid <databaselink> attribute value: database='12345678901234567'"},
        {"<namedelementlink name='a'/>", "<namedelementlink> must have type attribute"},
        {"<namedelementlink type='page'/>",
         "<namedelementlink> name must be specified as either an attribute or "
         "<formula> element"},
        {"<namedelementlink type='page' name='a'><code event='value'><formula>\"b\"</formula></code>"
         "</namedelementlink>",
         "<namedelementlink> name cannot be specified using both an attribute and <formula> element"},
        {"<namedelementlink type='agent' name='a'/>", "Invalid <namedelementlink> attribute value: type='agent'"},
        {"<urllink href='a'><code event='click'><formula>1</formula></code></urllink>",
         "<code> event='click' attribute cannot be used with <formula> elements in <urllink> elements"},
        // No hotspot inside a link; inside a run inside a link, one is accepted.
        {"<urllink href='a'><button/></urllink>", "Unexpected <urllink> child element: button"},
        {"<anchor name='a'> </anchor>", "<anchor> cannot contain child elements"},
        {"<anchor name='a' id='b'/>", "<anchor> cannot have more than one attribute"},
        {"<anchor id='b'/>", "Unknown <anchor> attribute: id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inline_);
        EXPECT_EQ(failureOf(std::string("<richtext><par>") + c.inline_ + "</par></richtext>"), c.message);
    }
    // Past the readers, the store itself keeps hotspots apart.
    EXPECT_EQ(failureOf("<richtext><par><urllink href='a'><run><button/></run></urllink></par></richtext>"),
              "Rich text hotspot cannot contain tables, sections, or other hotspots");
}

// Titles keep their text or formula and the colour they were given; every record of a
// section is one the exporter knows.
TEST_F(RichTextImport, SectionsComeBackWithTitlesAndRules) {
    std::string sections = golden("rt-sections.xml");
    // Access formulas belong to forms; in a document the store refuses them (below).
    sections = sections.substr(0, sections.find("<section onedit")) +
               "<section onedit='expand editorcollapse' onprint='collapse'><sectiontitle color='red' "
               "borderstyle='double'><text>T</text></sectiontitle><par>guarded</par></section><par>x</par>"
               "<section expanded='true'><sectiontitle color='#102030' hidewhenexpanded='true'><font size='14pt'/>"
               "<code event='value'><formula>@If(@IsNewDoc; \"New\"; \"Due \" + @Text(Due))</formula></code>"
               "</sectiontitle><par>in</par></section></richtext>";
    importBody(sections);
    std::string first = exportBody();
    for (const char* part : {
             // A title given no colour has the one a new section starts with.
             "<par def='1'>Intro</par>\n<par/>\n<section onread='collapse'><sectiontitle pardef='1' "
             "borderstyle='single' hidewhenexpanded='true' color='teal'><font style='bold'/><text>Title text</text>"
             "</sectiontitle>\n<par>inside one</par>\n<par>inside two, and the rest of it</par></section>\n"
             "<par>outside</par>\n<par/>\n<section ",
             "editorcollapse",
             "borderstyle='double' color='red'><text>T</text></sectiontitle>\n<par>guarded</par></section>\n"
             "<par>x</par>\n<par/>\n<section expanded='true'>",
             "hidewhenexpanded='true' color='#102030'><font size='14pt'/>\n<code event='value'><formula>"
             "@If(@IsNewDoc; \"New\"; \"Due \" + @Text(Due))</formula></code></sectiontitle>\n<par>in</par>"
             "</section></richtext>",
         })
        EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;
    EXPECT_EQ(first.find("<!--"), std::string::npos) << first;
    importBody(first);
    std::string second = exportBody();
    importBody(second);
    EXPECT_EQ(exportBody(), second);
}

namespace {

// The paragraphs an export holds, the one each section opens included.
std::size_t paragraphsIn(const std::string& xml) {
    std::size_t count = 0;
    for (std::size_t at = xml.find("<par"); at != std::string::npos; at = xml.find("<par", at + 4))
        if (at + 4 < xml.size() && (xml[at + 4] == '>' || xml[at + 4] == '/' || xml[at + 4] == ' ')) ++count;
    return count;
}

}  // namespace

// In a form a section may carry an access field, also under a title given by a formula;
// the field keeps its kind and its formula, and the content has no paragraph more.
TEST_F(RichTextImport, AccessFieldsOfFormSectionsComeBack) {
    importForm(golden("rt-sections.xml"));
    const std::string first = exportForm();
    EXPECT_NE(first.find("<section onedit='expand' accessfieldkind='editable' accessfieldname='Editors'>"
                         "<sectiontitle pardef='1' borderstyle='shadow' color='red'>\n<code event='value'><formula>"
                         "\"Due \" + @Text(Due)</formula></code></sectiontitle>\n<code event='defaultvalue'><formula>"
                         "\"Ann Lee/Acme\"</formula></code>\n<par>guarded</par></section>"),
              std::string::npos)
        << first;
    // Only the store's margin default tells the first export from the next ones.
    std::string again = first;
    for (int round = 0; round < 2; ++round) {
        importForm(again);
        again = exportForm();
        EXPECT_EQ(sameDefinitions(again), withoutStoredMargin(sameDefinitions(first))) << round;
    }

    // A name made from a formula title has nothing but the "$"; the other kinds are kept.
    const struct {
        const char* section;
        const char* comesBack;
    } cases[] = {
        {"<section accessfieldkind='computed'><sectiontitle><code event='value'><formula>\"T\"</formula></code>"
         "</sectiontitle><code event='defaultvalue'><formula>@UserName</formula></code><par>in</par></section>",
         "<section accessfieldkind='computed' accessfieldname='$'>"},
        {"<section accessfieldkind='computedfordisplay' accessfieldname='Who'><sectiontitle><text>Due 2024</text>"
         "</sectiontitle><code event='defaultvalue'><formula>@UserName</formula></code><par>in</par></section>",
         "<section accessfieldkind='computedfordisplay' accessfieldname='Who'>"},
        {"<section accessfieldkind='computedwhencomposed'><sectiontitle><text>Due 2024</text></sectiontitle>"
         "<code event='defaultvalue'><formula>@UserName</formula></code><par>in</par></section>",
         "<section accessfieldkind='computedwhencomposed' accessfieldname='$Due_____'>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        importForm(std::string("<richtext>") + c.section + "</richtext>");
        const std::string out = exportForm();
        EXPECT_NE(out.find(c.comesBack), std::string::npos) << out;
        // The section opens the body's first paragraph, whose style the title takes; the
        // content keeps a style of its own.
        EXPECT_TRUE(std::regex_search(out, std::regex("^<richtext>\n<pardef id='(\\d+)'/>\n<par def='\\1'/>\n<section "
                                                      "[^>]*><sectiontitle pardef='\\1'")))
            << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("\n<par( def='\\d+')?>in</par></section></richtext>$"))) << out;
        EXPECT_EQ(paragraphsIn(out), 2u) << out;
        importForm(out);
        const std::string again = exportForm();
        EXPECT_EQ(paragraphsIn(again), 2u) << again;
        importForm(again);
        EXPECT_EQ(exportForm(), again);
    }
}

// A form is not saved with a computed field that has no formula, so such an access field
// fails its form's import naming the section; a subform keeps it, and the kinds that
// compute nothing need no formula.
TEST_F(RichTextImport, AComputedAccessFieldWithoutFormulaFailsOnlyAForm) {
    const auto design = [](const char* element, const std::string& richText) {
        return std::string("<database ") + kNs + "><" + element + " name='Letter'><body>" + richText + "</body></" +
               element + "></database>";
    };
    const auto failure = [&](const std::string& xml) {
        try {
            importXml(xml);
        } catch (const PymImportException& e) {
            return native(e.getMessage());
        }
        return std::string("no failure");
    };
    const struct {
        const char* kind;
        const char* refusedBy;  // the design element that refuses it
        const char* keptBy;
    } cases[] = {
        {"computed", "form", "subform"},
        {"computedfordisplay", "form", "subform"},
        {"editable", nullptr, "form"},
        {"computedwhencomposed", nullptr, "form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string section = std::string("<section accessfieldkind='") + c.kind + "' accessfieldname='Who'>";
        const std::string richText =
            "<richtext>" + section + "<sectiontitle><text>T</text></sectiontitle><par>in</par></section></richtext>";
        if (c.refusedBy) {
            EXPECT_EQ(failure(design(c.refusedBy, richText)), "<section> must contain <code> element");
        }
        ASSERT_EQ(failure(design(c.keptBy, richText)), "no failure");
        const std::string first = exportForm();
        EXPECT_NE(first.find(section), std::string::npos) << first;
        importXml(design(c.keptBy, first));
        EXPECT_EQ(exportForm(), first);
    }
}

// A table or a section ends an empty first paragraph before it with its own break: the
// text after it gets no paragraph more, in a document or a form, however often it goes round.
TEST_F(RichTextImport, AnEmptyFirstParagraphBeforeATableOrSectionComesBackOnce) {
    const char* const table = "<table><tablerow><tablecell><par>c</par></tablecell></tablerow></table><par>in</par>";
    const char* const section =
        "<section><sectiontitle><text>T</text></sectiontitle><par>in</par></section><par>x</par>";
    for (const bool form : {false, true}) {
        for (const char* lead : {"<par/>", "<pardef id='1'/><par def='1'/>"}) {
            for (const char* blocks : {table, section}) {
                SCOPED_TRACE(std::string(form ? "form: " : "document: ") + lead + blocks);
                auto roundTrip = [&](const std::string& richText) {
                    if (form) importForm(richText);
                    else importBody(richText);
                    return form ? exportForm() : exportBody();
                };
                const std::string first = roundTrip(std::string("<richtext>") + lead + blocks + "</richtext>");
                const std::string second = roundTrip(first);
                EXPECT_EQ(paragraphsIn(second), paragraphsIn(first)) << first << "\n" << second;
                EXPECT_EQ(sameDefinitions(roundTrip(second)), sameDefinitions(second));
            }
        }
    }
}

// An empty first paragraph of a document keeps its place before the text that follows.
TEST_F(RichTextImport, ADocumentsEmptyFirstParagraphComesBack) {
    for (const char* lead : {"<par/>", "<pardef id='1' align='center'/><par def='1'/>"}) {
        SCOPED_TRACE(lead);
        importBody(std::string("<richtext>") + lead + "<par>x</par></richtext>");
        const std::string first = exportBody();
        EXPECT_EQ(paragraphsIn(first), 2u) << first;
        EXPECT_NE(first.find("/>\n<par>x</par>"), std::string::npos) << first;
        importBody(first);
        EXPECT_EQ(exportBody(), first);
    }
}

// The paragraph a section opens takes the style its title or the empty paragraph before it
// names, not the one of the paragraph before; empty paragraphs each keep theirs. Exported
// once, each comes back the same.
TEST_F(RichTextImport, TheParagraphASectionOpensAndEmptyParagraphsKeepTheirOwnStyles) {
    const std::string three =
        "<pardef id='1' leftmargin='0.5in'/><pardef id='2' align='center'/>"
        "<pardef id='3' align='right'/>";
    const std::string threeOut =
        "<richtext>\n<pardef id='1' leftmargin='0.5000in'/>\n<par def='1'>before</par>\n<pardef id='2' "
        "align='center'/>\n<par def='2'/>\n<section><sectiontitle pardef='2' color='teal'><text>T</text>"
        "</sectiontitle>\n<pardef id='3' align='right'/>\n<par def='3'>in</par></section></richtext>";
    const struct {
        std::string richText;
        std::string exported;
    } cases[] = {
        {"<richtext>" + three +
             "<par def='1'>before</par><section><sectiontitle pardef='2'><text>T</text></sectiontitle>"
             "<par def='3'>in</par></section></richtext>",
         threeOut},
        {"<richtext>" + three +
             "<par def='1'>before</par><par def='2'/><section><sectiontitle><text>T</text></sectiontitle>"
             "<par def='3'>in</par></section></richtext>",
         threeOut},
        // After an empty lead paragraph of its own style.
        {"<richtext><pardef id='1' align='center'/><pardef id='2' align='right'/><par def='1'/><section>"
         "<sectiontitle pardef='2'><text>T</text></sectiontitle><par>in</par></section></richtext>",
         "<richtext>\n<pardef id='1' align='center'/>\n<par def='1'/>\n<pardef id='2' align='right'/>\n"
         "<par def='2'/>\n<section><sectiontitle pardef='2' color='teal'><text>T</text></sectiontitle>\n"
         "<pardef id='3'/>\n<par def='3'>in</par></section></richtext>"},
        // In a section the reference in force is the outer section's.
        {"<richtext><pardef id='1' align='center'/><pardef id='2' align='right'/><par>a</par><section>"
         "<sectiontitle pardef='1'><text>T</text></sectiontitle><par>in</par><section><sectiontitle pardef='2'>"
         "<text>U</text></sectiontitle><par>deep</par></section></section><par>after</par></richtext>",
         "<richtext>\n<pardef id='1'/>\n<par def='1'>a</par>\n<pardef id='2' align='center'/>\n<par def='2'/>\n"
         "<section><sectiontitle pardef='2' color='teal'><text>T</text></sectiontitle>\n<par def='1'>in</par>\n"
         "<pardef id='3' align='right'/>\n<par def='3'/>\n<section><sectiontitle pardef='3' color='teal'>"
         "<text>U</text></sectiontitle>\n<par def='1'>deep</par></section></section>\n<par def='1'>after</par>"
         "</richtext>"},
        // A paragraph added at the end of a cell is the cell's own.
        {"<richtext><pardef id='1' align='center'/><pardef id='2' align='right'/><table><tablerow><tablecell>"
         "<par def='1'>c</par><par def='2'>d</par></tablecell></tablerow></table></richtext>",
         "<richtext>\n<pardef id='1'/>\n<par def='1'/>\n<table widthtype='fitmargins'><tablecolumn width='100%'/>\n"
         "<tablerow>\n<tablecell>\n<pardef id='3' align='center'/>\n<par def='3'>c</par>\n<pardef id='4' "
         "align='right'/>\n<par def='4'>d</par></tablecell></tablerow></table></richtext>"},
        {"<richtext><par/><par/></richtext>", "<richtext>\n<pardef id='1'/>\n<par def='1'/>\n<par/></richtext>"},
        {"<richtext><pardef id='1' align='center'/><pardef id='2' align='right'/><par def='1'/><par def='2'>x</par>"
         "</richtext>",
         "<richtext>\n<pardef id='1' align='center'/>\n<par def='1'/>\n<pardef id='2' align='right'/>\n"
         "<par def='2'>x</par></richtext>"},
    };
    for (const auto& c : cases) expectStableExport(c.richText, c.exported, 1);
}

// A cell stores its definitions with the in-cell flag; an equal style found them only when
// it carried the flag too, so each repeat added a definition.
TEST_F(RichTextImport, EqualStylesInACellShareOneDefinition) {
    const struct {
        std::string richText;
        std::string exported;
    } cases[] = {
        {"<richtext><pardef id='1' align='center'/><table><tablecolumn width='50%'/><tablecolumn width='50%'/>"
         "<tablerow><tablecell><par def='1'>c</par><par def='1'>d</par></tablecell><tablecell><par def='1'>e</par>"
         "<par def='1'>f</par></tablecell></tablerow></table></richtext>",
         "<richtext>\n<pardef id='1'/>\n<par def='1'/>\n<table widthtype='fitmargins'><tablecolumn width='50%'/>"
         "<tablecolumn width='50%'/>\n<tablerow>\n<tablecell>\n<pardef id='4' align='center'/>\n<par def='4'>c</par>"
         "\n<par>d</par></tablecell>\n<tablecell>\n<pardef id='5' align='center'/>\n<par def='5'>e</par>\n"
         "<par>f</par></tablecell></tablerow></table></richtext>"},
        // A section whose title repeats the style of the paragraph before it.
        {"<richtext><pardef id='1' align='center'/><table><tablerow><tablecell><par def='1'>c</par><section>"
         "<sectiontitle pardef='1'><text>T</text></sectiontitle><par>in</par></section></tablecell></tablerow>"
         "</table></richtext>",
         "<richtext>\n<pardef id='1'/>\n<par def='1'/>\n<table widthtype='fitmargins'><tablecolumn width='100%'/>\n"
         "<tablerow>\n<tablecell>\n<pardef id='3' align='center'/>\n<par def='3'>c</par>\n<par/>\n<section>"
         "<sectiontitle pardef='3' color='teal'><text>T</text></sectiontitle>\n<pardef id='4'/>\n"
         "<par def='4'>in</par></section></tablecell></tablerow></table></richtext>"},
    };
    for (const auto& c : cases) expectStableExport(c.richText, c.exported, 2);
}

// A form that starts with a table has no paragraph in front of it, also once it went round.
TEST_F(RichTextImport, AFormStartingWithATableHasNoParagraphBeforeIt) {
    importForm(
        "<richtext><table><tablerow><tablecell><par>c</par></tablecell></tablerow></table><par>in</par>"
        "</richtext>");
    const std::string first = exportForm();
    EXPECT_EQ(first.rfind("<richtext>\n<table ", 0), 0u) << first;
    EXPECT_EQ(paragraphsIn(first), 2u) << first;
    importForm(first);
    EXPECT_EQ(sameDefinitions(exportForm()), sameDefinitions(first));
}

TEST_F(RichTextImport, SectionErrorsNameTheirElements) {
    struct Case {
        const char* section;
        const char* message;
    } cases[] = {
        {"<section><par/><sectiontitle><text>t</text></sectiontitle></section>",
         "<section> must contain <sectiontitle> element"},
        {"<section onread='expand sometimes'><sectiontitle><text>t</text></sectiontitle></section>",
         "Invalid <section> attribute value: onread='expand sometimes'"},
        {"<section accessfieldkind='open'><sectiontitle><text>t</text></sectiontitle></section>",
         "Invalid <section> attribute value: accessfieldkind='open'"},
        {"<section><sectiontitle><font/></sectiontitle></section>",
         "<sectiontitle> must contain <text> or <code> element"},
        {"<section><sectiontitle><font/><text>t</text><par/></sectiontitle></section>",
         "Unexpected <sectiontitle> child element: par"},
        {"<section><sectiontitle pardef='7'><text>t</text></sectiontitle></section>",
         "<sectiontitle> attribute value pardef='7': no <pardef> with this id has been defined"},
        {"<section><sectiontitle borderstyle='wavy'><text>t</text></sectiontitle></section>",
         "Invalid <sectiontitle> attribute value: borderstyle='wavy'"},
        {"<section><sectiontitle><text>t</text></sectiontitle><code event='value'><formula>1</formula></code>"
         "</section>",
         "<code> event='value' attribute cannot be used with <formula> elements in <section> elements"},
        // The name made from the title: "$", the letters, "_" for the rest.
        {"<section accessfieldkind='computed'><sectiontitle><text>Due 2024</text></sectiontitle></section>",
         "Invalid <section> attribute value: accessfieldname='$Due_____'"},
        {"<section accessfieldname='Editors'><sectiontitle><text>t</text></sectiontitle></section>",
         "Invalid <section> attribute value: accessfieldname='Editors'"},
        {"<section accessfieldname='ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn'><sectiontitle><text>t</text>"
         "</sectiontitle></section>",
         "Invalid <section> attribute value: accessfieldname='ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(failureOf(std::string("<richtext><par>a</par>") + c.section + "</richtext>"), c.message);
    }
}

TEST_F(RichTextImport, PicturesTakeTheirSizeFromTheElementOrTheImage) {
    struct Case {
        const char* picture;
        const char* exported;
    } cases[] = {
        // The element's size replaces the header's; a size of 0 leaves the header's.
        {"<picture height='120px' width='200px'><gif>R0lGODlhCgAKAIAAAAAAAA==</gif></picture>",
         "<picture height='120px' width='200px'><gif>"},
        {"<picture height='0' width='20px' alttext='logo'><gif>R0lGODlhCgAKAIAAAAAAAA==</gif></picture>",
         "<picture height='10px' width='20px'><gif>"},
        // A width of 400 is read as an unsigned little-endian word.
        {"<picture><border/><gif>R0lGODlhkAEFAIAAAAAAAA==</gif><caption>c</caption></picture>",
         "<picture height='5px' width='400px'><gif>"},
        {"<picture><imageref name='Logo'/></picture>", "<picture>\n<imageref name='Logo'/></picture>"},
        {"<picture><imageref ref='Logo'/></picture>", "<picture>\n<imageref name='Logo'/></picture>"},
        {"<picture><imageref><code event='value'><formula>\"a.gif\"</formula></code></imageref></picture>",
         "<picture>\n<imageref>\n<code event='value'><formula>\"a.gif\"</formula></code></imageref></picture>"},
        // Bytes of another format come back as written, with their size; borders, however
        // many, change nothing.
        {"<picture height='2px' width='3px'><border style='solid'/><border style='double'/><itemdata>"
         "iVBORw0KGgoAAAAN</itemdata></picture>",
         "<picture height='2px' width='3px'>\n<itemdata>\niVBORw0KGgoAAAAN\n</itemdata></picture>"},
        {"<picture><itemdata type='7'>Qk0eAAAA</itemdata></picture>", "<picture>\n<itemdata>\nQk0eAAAA\n</itemdata>"},
        // Too short a GIF, or no image at all, adds nothing.
        {"<picture><gif>R0lGODlh</gif></picture>", "<par def='1'>ab</par>"},
        {"<picture><border/></picture>", "<par def='1'>ab</par>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        importBody(std::string("<richtext><par>a") + c.picture + "b</par></richtext>");
        std::string first = exportBody();
        EXPECT_NE(first.find(c.exported), std::string::npos) << first;
        importBody(first);
        std::string second = exportBody();
        importBody(second);
        EXPECT_EQ(exportBody(), second);
    }
    struct Failure {
        const char* picture;
        const char* message;
    } failures[] = {
        {"<picture><caption>c</caption></picture>", "Unknown <picture> child element: <caption>"},
        {"<picture><gif>R0lGODlhCgAKAIAAAAAAAA==</gif><par/></picture>", "Unexpected <picture> child element: par"},
        {"<picture scale='2'/>", "Unknown <picture> attribute: scale"},
        {"<picture><itemdata type='2'>Qk0eAAAA</itemdata></picture>", "Invalid <itemdata> attribute value: type='2'"},
        {"<picture><jpeg></jpeg></picture>", "Element <jpeg> must contain a value"},
        {"<picture><imageref/></picture>",
         "<imageref> must have either an imageref name attribute or imageref <formula> element"},
        {"<picture><imageref><code event='value'><javascript>1</javascript></code></imageref></picture>",
         "<imageref> must have either an imageref name attribute or imageref <formula> element"},
        {"<picture><imageref><code event='onClick'><formula>1</formula></code></imageref></picture>",
         "<code> event='onClick' attribute cannot be used with <formula> elements in <imageref> elements"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.picture);
        EXPECT_EQ(failureOf(std::string("<richtext><par>") + f.picture + "</par></richtext>"), f.message);
    }
}

TEST_F(RichTextImport, ButtonsKeepTheirCodeWidthAndReadingOrder) {
    importBody(
        "<richtext><par><button width='2in' widthtype='fixed' wraptext='false' name='btn1'><code event='click'>"
        "<formula>1+2</formula></code><font style='bold' color='red'/>Save</button><button><code event='click'>"
        "<hevrascript>Sub Click(Source As Button)\nEnd Sub</hevrascript></code>Run</button></par>"
        "<block readingorder='righttoleft'><par><button widthtype='minimum'>a<!-- split -->Right\n  to left"
        "<code event='onClick'><javascript>alert('hi');</javascript></code></button></par></block></richtext>");
    std::string first = exportBody();
    for (const char* part : {
             "<button width='2in' widthtype='fixed' wraptext='false' name='btn1'>\n<code event='click'><formula>1+2"
             "</formula></code><font color='red' style='bold'/>Save</button>",
             "<code event='click'><hevrascript>Sub Click(Source As Button)\nEnd Sub</hevrascript></code>Run</button>",
             // The last text node is the label, as written.
             "widthtype='minimum' wraptext='true' readingorder='righttoleft'>\n<code event='onClick'><javascript>"
             "alert('hi');</javascript></code>Right\n  to left</button>",
         })
        EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;
    EXPECT_EQ(first.find("not supported"), std::string::npos) << first;
    importBody(first);
    std::string second = exportBody();
    importBody(second);
    EXPECT_EQ(exportBody(), second);

    struct Case {
        const char* button;
        const char* message;
    } cases[] = {
        {"<button widthtype='wide'/>", "Unknown <button> attribute value: widthtype='wide'"},
        {"<button width='50%'/>", "Length value is invalid: 50%"},
        {"<button label='x'/>", "Unknown <button> attribute: label"},
        {"<button><code event='onClick'><formula>1</formula></code></button>",
         "<code> event='onClick' attribute cannot be used with <formula> elements in <button> elements"},
        {"<button><code event='click'><java/></code></button>",
         "<code> element <java> cannot be used in <button> elements"},
        {"<button><par/></button>", "Unknown <button> child element: <par>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        EXPECT_EQ(failureOf(std::string("<richtext><par>") + c.button + "</par></richtext>"), c.message);
    }
}

// What the exporter wrote of buttons, attachment icons and pictures comes back; the
// store adds its default icon picture and caption where the file has none.
TEST_F(RichTextImport, ObjectsComeBackAsTheExporterWroteThem) {
    std::string objects = golden("rt-objects.xml");
    // Subform references belong to forms; the store refuses them in a document.
    std::size_t from = objects.find("<par/><subformref>"), to = objects.find("<par><picture");
    ASSERT_LT(from, to);
    objects.erase(from, to - from);
    std::size_t bitmap = objects.find("<picture height='3px'");
    ASSERT_NE(bitmap, std::string::npos);
    const std::string bitmapPicture = objects.substr(bitmap, objects.find("</par>", bitmap) - bitmap);
    importBody(objects);
    std::string first = exportBody();
    for (const std::string& part : {
             std::string("<code event='click'><formula>1+2</formula></code>"),
             std::string("<code event='click'><hevrascript>Sub Click(Source As Button)\nEnd Sub\n</hevrascript>"
                         "</code>Run</button>"),
             // The label stays "JS", without the line break written before the code.
             std::string("wraptext='true'>\n<code event='onClick'><javascript>alert('hi');</javascript></code>"
                         "JS</button></par>"),
             std::string("<attachmentref name='a.gif' displayname='a.gif'><picture height='1px' width='2px'><gif>"
                         "\nR0lGODlhAgABAAAA\n</gif></picture>"),
             std::string("<picture height='8px' width='16px'><gif>\nR0lGODlhLWZpcnN0LXBhcnR8c2Vjb25kfHRoaXJkLWFuZC1"
                         "sYXN0\n</gif></picture><picture>\n<imageref name='Logo'/></picture>"),
             // A bitmap's records come back byte for byte.
             bitmapPicture,
         })
        EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;
    importBody(first);
    std::string second = exportBody();
    importBody(second);
    EXPECT_EQ(exportBody(), second);
}

// Files that rich text names are read only inside the imported file's folder, or the one
// the caller names; nothing else on the machine is attached.
TEST_F(RichTextImport, AttachmentIconsReadFilesOnlyInsideTheirFolder) {
    testsupport::TempDir dir;
    const std::string folder = dir.file("docs");
    std::filesystem::create_directories(folder + "/sub");
    testsupport::writeFile(folder + "/sub/report.txt", "quarterly figures");
    testsupport::writeFile(dir.file("secret.txt"), "not to be taken");

    // From a file: its own folder. The name comes from the path; the display name is the caption.
    const std::string pym = folder + "/doc.pym";
    const std::string inside =
        "<richtext><par><attachmentref path='sub/report.txt' displayname='Figures'/></par>"
        "</richtext>";
    testsupport::writeFile(pym, documentOf(inside));
    EXPECT_EQ(failureOf(inside, pym), "no failure");
    std::string out = exportBody();
    EXPECT_NE(out.find("<attachmentref name='report.txt' displayname='report.txt'"), std::string::npos) << out;
    EXPECT_NE(out.find("Figures"), std::string::npos) << out;

    struct Case {
        std::string path;
        std::string folder;  // empty: the file's own
    } refused[] = {
        {"../secret.txt", ""},        {"sub/../../secret.txt", ""},
        {dir.file("secret.txt"), ""}, {"../docs/../secret.txt", folder + "/sub"},
        {"/etc/passwd", folder},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path);
        const std::string text = "<richtext><par><attachmentref path='" + c.path + "'/></par></richtext>";
        testsupport::writeFile(pym, documentOf(text));
        std::string message = failureOf(text, pym, c.folder);
        EXPECT_EQ(message.rfind("Invalid <attachmentref> attribute value: path='" + c.path +
                                    "' (outside the folder files are read from: ",
                                0),
                  0u)
            << message;
    }
    // Inside the folder, a path that names no file says so.
    for (const auto& [path, reason] : {std::pair<std::string, std::string>{"nosuch.txt", "does not exist"},
                                       {"sub/nosuch/a.txt", "does not exist"},
                                       {"sub", "is a folder, not a file"},
                                       {"sub/", "is a folder, not a file"}}) {
        SCOPED_TRACE(path);
        const std::string text = "<richtext><par><attachmentref path='" + path + "'/></par></richtext>";
        testsupport::writeFile(pym, documentOf(text));
        EXPECT_EQ(failureOf(text, pym), "Invalid <attachmentref> attribute value: path='" + path +
                                            "' (the attachment file " + path + " " + reason + ")");
    }
    // A folder the caller names holds for a document read from memory; without one, such
    // a document reads no file at all.
    EXPECT_EQ(failureOf("<richtext><par><attachmentref path='report.txt'/></par></richtext>", "", folder + "/sub"),
              "no failure");
    std::string fromMemory = failureOf("<richtext><par><attachmentref path='sub/report.txt'/></par></richtext>");
    EXPECT_EQ(fromMemory.rfind("Invalid <attachmentref> attribute value: path='sub/report.txt' (no folder", 0), 0u)
        << fromMemory;

    // An icon for an attachment the note holds, shown under its name; its caption comes
    // back as the element's text, and from there goes back into the caption.
    importBody("<richtext><par><attachmentref name='a.txt' caption='the caption'/></par></richtext>");
    std::string icon = exportBody();
    EXPECT_NE(icon.find("<attachmentref name='a.txt' displayname='a.txt'"), std::string::npos) << icon;
    EXPECT_NE(icon.find("</picture>the caption</attachmentref>"), std::string::npos) << icon;
    importBody(icon);
    std::string again = exportBody();
    EXPECT_NE(again.find("</picture>the caption</attachmentref>"), std::string::npos) << again;
    importBody(again);
    EXPECT_EQ(exportBody(), again);
    // A picture without an image leaves the icon its own picture.
    importBody(
        "<richtext><par><attachmentref name='a.txt'><picture><border/></picture></attachmentref></par>"
        "</richtext>");
    std::string kept = exportBody();
    EXPECT_NE(kept.find("<attachmentref name='a.txt' displayname='a.txt'><picture height='32px' width='32px'>"),
              std::string::npos)
        << kept;
    struct Failure {
        const char* element;
        const char* message;
    } failures[] = {
        {"<attachmentref displayname='x'/>", "<attachmentref> must have name or path attribute"},
        {"<attachmentref name='a' size='1'/>", "Unknown <attachmentref> attribute: size"},
        {"<attachmentref name='a'><par/></attachmentref>", "Unknown <attachmentref> child element: <par>"},
        {"<attachmentref name='a'><picture/><picture/></attachmentref>",
         "Unexpected <attachmentref> child element: picture"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.element);
        EXPECT_EQ(failureOf(std::string("<richtext><par>") + f.element + "</par></richtext>"), f.message);
    }
}

// Subform references belong to forms: in a document the store refuses them, and a
// placeholder made for a subform the file names goes again when the import ends.
TEST_F(RichTextImport, SubformReferencesCheckTheirElementsAndLeaveNoPlaceholder) {
    struct Case {
        const char* ref;
        const char* message;
    } cases[] = {
        {"<subformref/>", "<subformref> must have name attribute or contain <code> element"},
        {"<subformref kind='x'/>", "<subformref> must have name attribute or contain <code> element"},
        {"<subformref><formula>1</formula></subformref>", "Unknown <subformref> child element: <formula>"},
        {"<subformref><code event='value'/></subformref>", "<code> must contain at least one child element"},
        {"<subformref><code event='value'><javascript>x</javascript></code></subformref>",
         "<code> within <subformref> is limited to containing only <formula>"},
        {"<subformref><code event='value'><formula>\"A\"</formula></code><par/></subformref>",
         "Unexpected <subformref> child element: par"},
        {"<subformref><code event='value'><formula>\"A\"</formula></code></subformref>",
         "This operation can only be performed on a form, subform, or page note"},
        {"<subformref name='Footer'/><subformref name='Footer'/>",
         "This operation can only be performed on a form, subform, or page note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        EXPECT_EQ(failureOf(std::string("<richtext><par>a</par>") + c.ref + "</richtext>"), c.message);
    }
    VkDatabase db;
    ASSERT_EQ(builder_->GetDatabase("rich.hzf", &db), 0u);
    ASSERT_EQ(db.Open(), 0u);
    EXPECT_FALSE(db.SubformExists(VkString("Footer")));
}

// The DTD and the reader take the same attributes on a URL link: a description, which only
// links to notes carry, is refused by both, naming it.
TEST_F(RichTextImport, AUrlLinkTakesNoDescriptionWithOrWithoutTheDtd) {
    const std::string file = std::string("<!DOCTYPE document SYSTEM 'orvik.dtd'>") +
                             documentOf(
                                 "<richtext><par><urllink href='http://example.org/' "
                                 "description='Site'>site</urllink></par></richtext>");
    std::string unchecked, checked;
    for (bool validating : {false, true}) {
        PymImporter importer(session_);
        PymImportOptions options;
        options.setUseValidatingParser(validating);
        options.setCreateDbOption(PYMCREATEDBOPTION_RECREATE);
        importer.setImportOptions(options);
        PymInputStream in(const_cast<char*>(file.data()), static_cast<std::uint32_t>(file.size()));
        try {
            importer.importPym(in, PymDatabase(PymString(""), PymString("rich.hzf")));
        } catch (const PymImportException& e) {
            (validating ? checked : unchecked) = native(e.getMessage());
        }
    }
    EXPECT_EQ(unchecked, "Unknown <urllink> attribute: description");
    // With validation the parser refuses it, before the database is touched.
    EXPECT_NE(checked, unchecked);
    EXPECT_NE(checked.find("description"), std::string::npos) << checked;
}
