// Every enumerated and boolean attribute value the DTD declares, set on an element of its
// kind in an otherwise plain file: the importer reads each one. A value the DTD allows and
// a reader refuses fails here, and so does an element with such values and no fixture.

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "testsupport/xmllint.h"
#include "toolkit/importer/tests/designfixture.h"

namespace {

// The enumerated attributes of each element, with their values, after the parameter
// entities are expanded.
std::map<std::string, std::map<std::string, std::vector<std::string>>> enumeratedAttributes() {
    std::ifstream in(testsupport::pymDtdPath());
    std::stringstream read;
    read << in.rdbuf();
    std::string dtd = std::regex_replace(read.str(), std::regex("<!--[\\s\\S]*?-->"), "");
    std::map<std::string, std::string> entities;
    static const std::regex entity("<!ENTITY\\s+%\\s+([\\w.]+)\\s+\"([^\"]*)\">");
    for (std::sregex_iterator m(dtd.begin(), dtd.end(), entity), end; m != end; ++m) entities[(*m)[1]] = (*m)[2];
    auto expand = [&](std::string text) {
        static const std::regex reference("%([\\w.]+);");
        for (std::smatch m; std::regex_search(text, m, reference);)
            text.replace(static_cast<std::size_t>(m.position(0)), static_cast<std::size_t>(m.length(0)),
                         entities.at(m[1]));
        return text;
    };
    std::map<std::string, std::map<std::string, std::vector<std::string>>> out;
    static const std::regex attlist("<!ATTLIST\\s+([\\w.]+)([^>]*)>"), enumerated("([\\w.:]+)\\s+\\(([^)]*)\\)"),
        diagnostic("(x\\.[\\w.]+)\\s+CDATA");
    for (std::sregex_iterator m(dtd.begin(), dtd.end(), attlist), end; m != end; ++m) {
        std::string body = expand((*m)[2]);
        // The exporter's words for values it has no name for (a number): read or ignored.
        for (std::sregex_iterator a(body.begin(), body.end(), diagnostic); a != end; ++a) out[(*m)[1]][(*a)[1]] = {"0"};
        for (std::sregex_iterator a(body.begin(), body.end(), enumerated); a != end; ++a) {
            std::string values = std::regex_replace(std::string((*a)[2]), std::regex("\\s"), "");
            std::vector<std::string>& list = out[(*m)[1]][(*a)[1]];
            for (std::size_t at = 0, bar; at <= values.size(); at = bar + 1) {
                bar = values.find('|', at);
                if (bar == std::string::npos) bar = values.size();
                list.push_back(values.substr(at, bar - at));
            }
        }
    }
    return out;
}

const char kGif[] = "<gif>R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAkQBADs=</gif>";

// One unit holding the element: "@" stands for its attributes, which are the fixture's
// own (name='value' pairs) with the one under test in place of one of the same name.
struct Fixture {
    const char* element;
    const char* attributes;
    std::string xml;
    // The attributes (or name=value) this fixture serves in place of the element's first
    // one, which need a context of their own (empty: all).
    std::vector<std::string> only = {};
};

std::string inDocument(const std::string& richText) {
    return "<document form='Memo'><item name='Body'><richtext>" + richText + "</richtext></item></document>";
}
std::string inForm(const std::string& richText, const std::string& before = "") {
    return "<form name='F'>" + before + "<body><richtext>" + richText + "</richtext></body></form>";
}
const char kClick[] = "<code event='click'><formula>1</formula></code>";

const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = {
        {"acl", "", "<acl @><aclentry name='-Default-' default='true' level='reader'/></acl>"},
        {"aclentry", "name='Ann Lee/Acme' level='editor'",
         "<acl><aclentry name='-Default-' default='true' level='reader'/><aclentry @/></acl>"},
        {"document", "form='Memo'", "<document @><item name='S'><text>x</text></item></document>"},
        {"document",
         "form='Memo' parent='00112233445566778899AABBCCDDEEFF'",
         "<document @><item name='S'><text>x</text></item></document>",
         {"response=true", "conflict=true"}},
        {"note", "class='form'", "<note @><item name='S'><text>x</text></item></note>"},
        {"item", "name='S'", "<document form='Memo'><item @><text>x</text></item></document>"},
        {"datetime", "",
         "<document form='Memo'><item name='D'><datetime @>20020115T134502,07-05</datetime></item></document>"},
        {"formula", "", "<document form='Memo'><item name='F'><formula @>1</formula></item></document>"},
        {"formula",
         "compiled='false'",
         "<document form='Memo'><item name='F'><formula @>AQACAAAA</formula></item></document>",
         {"compiled"}},
        {"pardef", "id='1'", inDocument("<pardef @/><par def='1'>x</par>")},
        {"par", "", inDocument("<pardef id='1'/><par @>x</par>")},
        {"block", "", inDocument("<block @><par>x</par></block>")},
        {"run", "", inDocument("<par><run @>x</run></par>")},
        {"doclink",
         "database='0123456789ABCDEF' view='0123456789ABCDEF0123456789ABCDEF' "
         "document='FEDCBA9876543210FEDCBA9876543210'",
         inDocument("<par><doclink @>d</doclink></par>")},
        {"viewlink", "database='0123456789ABCDEF' view='0123456789ABCDEF0123456789ABCDEF'",
         inDocument("<par><viewlink @>v</viewlink></par>")},
        {"databaselink", "database='0123456789ABCDEF'", inDocument("<par><databaselink @>b</databaselink></par>")},
        {"urllink", "href='http://example.org/'", inDocument("<par><urllink @>u</urllink></par>")},
        {"namedelementlink", "name='Orders' type='view'",
         inDocument("<par><namedelementlink @>n</namedelementlink></par>")},
        {"section", "", inDocument("<section @><sectiontitle><text>t</text></sectiontitle><par>x</par></section>")},
        {"section",
         "accessfieldname='Editors'",
         inForm("<section @><sectiontitle><text>t</text></sectiontitle><code event='defaultvalue'><formula>"
                "\"Ann\"</formula></code><par>x</par></section>"),
         {"accessfieldkind"}},
        {"sectiontitle", "",
         inDocument("<section><sectiontitle @><text>t</text></sectiontitle><par>x</par></section>")},
        {"border", "", inDocument(std::string("<par><picture><border @/>") + kGif + "</picture></par>")},
        {"table", "",
         inDocument("<table @><tablecolumn width='1in'/><tablerow><tablecell><par>a</par></tablecell></tablerow>"
                    "</table>")},
        {"tablecell", "",
         inDocument("<table><tablecolumn width='1in'/><tablerow><tablecell @><par>a</par></tablecell></tablerow>"
                    "</table>")},
        {"cellbackground", "",
         inDocument("<table><tablecolumn width='1in'/><tablerow><tablecell><cellbackground @><imageref "
                    "name='Logo'/></cellbackground><par>a</par></tablecell></tablerow></table>")},
        {"button", "", inDocument(std::string("<par><button @>") + kClick + "b</button></par>")},
        {"horizrule", "", inDocument("<par><horizrule @/></par>")},
        {"view", "name='V'", "<view @><column itemname='A'/></view>"},
        {"folder", "name='V'", "<folder @><column itemname='A'/></folder>"},
        {"column", "itemname='A'", "<view name='V'><column @/></view>"},
        {"column",
         "itemname='A' resort2column='0'",
         "<view name='V'><column itemname='B'/><column @/></view>",
         {"resort2"}},
        {"columnheader", "title='A'", "<view name='V'><column itemname='A'><columnheader @/></column></view>"},
        {"datetimeformat", "", "<view name='V'><column itemname='A'><datetimeformat @/></column></view>"},
        {"numberformat", "", "<view name='V'><column itemname='A'><numberformat @/></column></view>"},
        {"sharedactions", "",
         std::string("<sharedactions @><action title='a' id='1'>") + kClick + "</action></sharedactions>"},
        {"actionbuttonstyle", "",
         inForm("<par>x</par>",
                std::string("<actionbar><actionbuttonstyle @/><action title='a'>") + kClick + "</action></actionbar>")},
        {"action", "title='a'",
         inForm("<par>x</par>", std::string("<actionbar><action @>") + kClick + "</action></actionbar>")},
        {"form", "name='F'", "<form @><body><richtext><par>x</par></richtext></body></form>"},
        {"subform", "name='F'", "<subform @><body><richtext><par>x</par></richtext></body></subform>"},
        {"page", "name='F'", "<page @><body><richtext><par>x</par></richtext></body></page>"},
        {"helpaboutdocument", "",
         "<helpaboutdocument @><body><richtext><par>x</par></richtext></body></helpaboutdocument>"},
        {"helpusingdocument", "",
         "<helpusingdocument @><body><richtext><par>x</par></richtext></body></helpusingdocument>"},
        {"background", "", inForm("<par>x</par>", "<background @><imageref name='Logo'/></background>")},
        {"imageresource", "name='I'", std::string("<imageresource @>") + kGif + "</imageresource>"},
        {"sharedfield", "name='S'", "<sharedfield @><field name='S' type='text' kind='editable'/></sharedfield>"},
        {"field", "name='f' type='text' kind='editable'", inForm("<par><field @/></par>")},
        {"field",
         "name='f' type='names' kind='editable'",
         inForm("<par><field @/></par>"),
         {"choicesdialog", "lookupeachchar"}},
        {"field", "name='f' type='richtext' kind='editable'", inForm("<par><field @/></par>"), {"useappletinbrowser"}},
        {"field",
         "name='f' type='text' kind='editable'",
         inForm("<par><field @><code event='value'><formula>1</formula></code></field></par>"),
         {"kind"}},
        {"keywords", "",
         inForm("<par><field name='k' type='keyword' kind='editable'><keywords @><textlist><text>a</text></textlist>"
                "</keywords></field></par>")},
        {"agent", "name='A'", "<agent @/>"},
    };
    return all;
}

// The fixture's attributes with name='value' in place of one of that name.
std::string attributesWith(const char* own, const std::string& name, const std::string& value) {
    std::string out;
    static const std::regex pair("([\\w.:]+)='([^']*)'");
    std::string text = own;
    for (std::sregex_iterator m(text.begin(), text.end(), pair), end; m != end; ++m)
        if ((*m)[1] != name) out += (*m)[0].str() + " ";
    return out + name + "='" + value + "'";
}

class DtdValues : public DesignImport {
protected:
    // An image resource the backgrounds name, then the units.
    static std::string databaseOf(const std::vector<std::string>& units) {
        std::string xml = std::string("<!DOCTYPE database SYSTEM 'orvik.dtd'>\n<database ") + kNs + " title='Values'>";
        for (const std::string& u : units)
            if (u.rfind("<acl", 0) == 0) xml += u;
        xml += std::string("<imageresource name='Logo'>") + kGif + "</imageresource>";
        for (const std::string& u : units)
            if (u.rfind("<acl", 0) != 0) xml += u;
        return xml + "</database>";
    }

    // The failure of importing the units into a new database with validation, or "".
    std::string importFailure(const std::vector<std::string>& units) {
        PymImportOptions o = recreate();
        o.setACLOption(PYMIMPORTOPTION_REPLACE);
        o.setDocumentsOption(PYMIMPORTOPTION_CREATE);
        o.setUseValidatingParser(true);
        std::string failed = failure([&] { importInto("values.hzf", databaseOf(units), o); });
        return failed == "no failure" ? "" : failed;
    }
};

}  // namespace

TEST_F(DtdValues, EveryEnumeratedValueIsRead) {
    db_.Close();
    std::map<std::string, const Fixture*> byElement;
    for (const Fixture& f : fixtures())
        if (f.only.empty()) byElement[f.element] = &f;
    auto fixtureFor = [&](const Fixture& plain, const std::string& attribute, const std::string& value) {
        for (const Fixture& f : fixtures())
            for (const std::string& o : f.only)
                if (f.element == plain.element && (o == attribute || o == attribute + "=" + value)) return &f;
        return &plain;
    };
    std::vector<std::string> refused;
    std::size_t values = 0;
    for (const auto& [element, attributes] : enumeratedAttributes()) {
        auto found = byElement.find(element);
        if (found == byElement.end()) {
            ADD_FAILURE() << "no fixture for <" << element << ">";
            continue;
        }
        const Fixture& f = *found->second;
        // One unit per value; an ACL is one to a file.
        std::vector<std::pair<std::string, std::string>> units;
        for (const auto& [name, list] : attributes)
            for (const std::string& value : list) {
                const Fixture& g = *fixtureFor(f, name, value);
                std::string xml = g.xml;
                xml.replace(xml.find('@'), 1, attributesWith(g.attributes, name, value));
                units.emplace_back(name + "='" + value + "'", xml);
            }
        values += units.size();
        bool alone = f.xml.rfind("<acl", 0) == 0;
        if (!alone) {
            std::vector<std::string> all;
            for (const auto& u : units) all.push_back(u.second);
            if (importFailure(all).empty()) continue;
        }
        for (const auto& [what, xml] : units)
            if (std::string failed = importFailure({xml}); !failed.empty())
                refused.push_back("<" + element + " " + what + ">: " + failed);
    }
    EXPECT_GE(values, 1000u);
    std::string report;
    for (const std::string& r : refused) report += r + "\n";
    EXPECT_EQ(refused.size(), 0u) << report;
}

// The design letters that every kind accepts land as letters: the export writes them back.
TEST_F(DtdValues, DesignLettersOfEveryKindAreKept) {
    db_.Close();
    const char kLetters[] = "runaswebuser='true' showinsearch='true' defaultdesign='true'";
    std::vector<std::string> units;
    for (const char* element :
         {"form", "subform", "page", "imageresource", "sharedfield", "view", "folder", "sharedactions"})
        for (const Fixture& f : fixtures())
            if (f.element == std::string(element) && f.only.empty()) {
                std::string xml = f.xml;
                // The folder apart from the view of the same fixture name.
                std::string own = f.element == std::string("folder") ? "name='W'" : f.attributes;
                xml.replace(xml.find('@'), 1, own + " " + kLetters);
                units.push_back(xml);
            }
    ASSERT_EQ(importFailure(units), "");
    std::string exported = exportOf("values.hzf", 0x7FFE);
    for (const char* element : {"<form name='F'", "<subform name='F'", "<page name='F'", "<imageresource name='I'",
                                "<sharedfield name='S'", "<view name='V'", "<folder name='W'", "<sharedactions"}) {
        std::size_t at = exported.find(element);
        ASSERT_NE(at, std::string::npos) << element << "\n" << exported;
        std::string tag = exported.substr(at, exported.find('>', at) - at);
        for (const char* letter : {"runaswebuser='true'", "showinsearch='true'", "defaultdesign='true'"})
            EXPECT_NE(tag.find(letter), std::string::npos) << letter << " in " << tag;
    }
}
