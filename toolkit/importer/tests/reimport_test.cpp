// A file imported again over the database it made, and its units in another order: the
// database it gives is the same.

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "toolkit/importer/tests/designfixture.h"

namespace {

// The part of an export that one design element takes.
std::string elementOf(const std::string& xml, const std::string& start, const std::string& end) {
    std::size_t from = xml.find(start);
    if (from == std::string::npos) return std::string();
    std::size_t to = xml.find(end, from);
    return xml.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

class Reimport : public DesignImport {
protected:
    void SetUp() override {
        DesignImport::SetUp();
        db_.Close();
    }

    static PymImportOptions again() {
        PymImportOptions o = replaceOnly();
        o.setCreateDbOption(PYMCREATEDBOPTION_CREATE_IF_MISSING);
        return o;
    }

    // The actions of each element with an action bar, as "form 2, page 1, subform 1".
    std::string actionCounts(const char* path) {
        std::string xml = exportOf(path, kDesign);
        return "form " + std::to_string(count(elementOf(xml, "<form name='Order'", "</form>"), "<action ")) +
               ", page " + std::to_string(count(elementOf(xml, "<page name='Welcome'", "</page>"), "<action ")) +
               ", subform " +
               std::to_string(count(elementOf(xml, "<subform name='Address'", "</subform>"), "<action "));
    }
};

const char kBars[] = R"(<database xmlns='http://hevra.example/pym' version='1.01'>
<page name='Welcome'><actionbar><action title='Start'><code event='click'><formula>1</formula></code></action>
</actionbar><body><richtext><par>Hi</par></richtext></body></page>
<subform name='Address'><actionbar><action title='Clear'><code event='click'><formula>3</formula></code></action>
</actionbar><body><richtext><par>Street: <field name='Street' type='text' kind='editable'/></par></richtext></body>
</subform>
<form name='Order'><actionbar><action title='Save'><code event='click'><formula>@Command([FileSave])</formula></code>
</action><action title='Send'><code event='click'><formula>2</formula></code></action></actionbar>
<body><richtext><par>Customer: <field name='Customer' type='text' kind='editable'/></par></richtext></body></form>
</database>)";

}  // namespace

// Imported again and again with the design replaced, a form, a page and a subform keep the
// file's actions once; their own export imported over them keeps them once too.
TEST_F(Reimport, DesignElementsKeepTheFilesActionsOnce) {
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(failure([&] { importInto("bars.hzf", kBars, again()); }), "no failure");
        EXPECT_EQ(actionCounts("bars.hzf"), "form 2, page 1, subform 1");
    }
    const std::string exported = exportOf("bars.hzf", kDesign);
    ASSERT_EQ(failure([&] { importInto("bars.hzf", exported, again()); }), "no failure");
    EXPECT_EQ(actionCounts("bars.hzf"), "form 2, page 1, subform 1");
    EXPECT_EQ(comparable(exportOf("bars.hzf", kDesign)), comparable(exported));
}

// A subform's own "$Info" item, imported under a new universal id (into a database of
// another replica), replaces the one the new subform starts with: the subform has one.
TEST_F(Reimport, ASubformsOwnInfoItemReplacesTheNewSubformsOne) {
    ASSERT_EQ(failure([&] { importInto("bars.hzf", kBars, again()); }), "no failure");
    const std::string exported = exportOf("bars.hzf", kDesign);
    const std::string subform = elementOf(exported, "<subform name='Address'", "</subform>");
    ASSERT_EQ(count(subform, "<item name='$Info'"), 1u) << subform;
    for (const char* path : {"same.hzf", "other.hzf"}) {
        SCOPED_TRACE(path);
        // Another replica: made first, so the file's replica id is not taken.
        if (std::string(path) == "other.hzf") {
            ASSERT_EQ(failure([&] { importInto(path, std::string("<database ") + kNs + "/>", recreate()); }),
                      "no failure");
        }
        ASSERT_EQ(failure([&] { importInto(path, exported, again()); }), "no failure");
        std::string again = elementOf(exportOf(path, kDesign), "<subform name='Address'", "</subform>");
        EXPECT_EQ(count(again, "<item name='$Info'"), 1u) << again;
        EXPECT_EQ(elementOf(again, "<item name='$Info'", "</item>"),
                  elementOf(subform, "<item name='$Info'", "</item>"));
    }
}

// The design elements of a file, whatever the order of its units and however often it is
// imported: each element exported the same.
TEST_F(Reimport, TheSameFileGivesTheSameDesignInAnyUnitOrder) {
    const std::string subform = R"(<subform name='Address'><body><richtext><par>Street: <field name='Street'
 type='text' kind='editable'/></par></richtext></body></subform>)";
    const std::string form = R"(<form name='Order'><body><richtext><par>Customer: <field name='Customer' type='text'
 kind='editable'/></par><subformref name='Address'/></richtext></body></form>)";
    auto file = [&](const std::string& units) { return std::string("<database ") + kNs + ">" + units + "</database>"; };
    // As the exporter interprets them, and as raw items: an item the export leaves out (the
    // fields the form registers from its subform) counts too.
    auto elements = [&](const char* path) {
        std::string xml =
            std::regex_replace(exportOf(path, kDesign), std::regex(" unid='[^']*'|<created>.*</created>"), "");
        PymExportOptions raw;
        raw.setInterpretTamsel(false);
        PymExporter exporter(session_);
        exporter.setExportOptions(raw);
        PymOutputStream out(nullptr, 0);
        exporter.exportPym(PymDatabase(PymString(""), PymString(path)), out,
                           static_cast<unsigned int>(ZNOTE_CLASS_FORM));
        // Each note's items, in name order: where an item stands in its note is not compared.
        const std::string notes(out.getBuffer(), std::strlen(out.getBuffer()));
        std::string items;
        static const std::regex note("<note [^]*?</note>"), item("<item [^]*?</item>");
        for (std::sregex_iterator n(notes.begin(), notes.end(), note), end; n != end; ++n) {
            const std::string one = n->str();
            std::vector<std::string> sorted;
            for (std::sregex_iterator i(one.begin(), one.end(), item); i != end; ++i) sorted.push_back(i->str());
            std::sort(sorted.begin(), sorted.end());
            items += "note:";
            for (const std::string& i : sorted) items += "\n" + i;
            items += "\n";
        }
        return comparable(elementOf(xml, "<subform name='Address'", "</subform>")) + "\n" +
               comparable(elementOf(xml, "<form name='Order'", "</form>")) + "\n" + comparable(items);
    };
    ASSERT_EQ(failure([&] { importInto("first.hzf", file(subform + form), recreate()); }), "no failure");
    const std::string expected = elements("first.hzf");
    ASSERT_EQ(failure([&] { importInto("later.hzf", file(form + subform), recreate()); }), "no failure");
    EXPECT_EQ(elements("later.hzf"), expected);
    ASSERT_EQ(failure([&] { importInto("later.hzf", file(form + subform), again()); }), "no failure");
    EXPECT_EQ(elements("later.hzf"), expected);
}
