// Generated databases through export and import: every design kind with the design letters
// and settings the DTD gives it drawn at random, pictures of every kind, the units in
// several orders. The export of each comes back the same from a new database, from the
// old one it is imported over, and from its units shuffled. Seeds from PYM_ROUNDTRIP_SEEDS
// (default 4).

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/xmllint.h"
#include "toolkit/importer/tests/designfixture.h"

namespace {

class GenDraw {
public:
    explicit GenDraw(unsigned seed) : state_(seed * 2654435761u + 1) {}
    unsigned below(unsigned n) {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 16) % n;
    }
    bool coin() { return below(2) == 1; }
    template <typename T>
    const T& pick(const std::vector<T>& from) {
        return from[below(static_cast<unsigned>(from.size()))];
    }
    // Each attribute of the list, present or not at random, with a value drawn from its own.
    std::string attributes(const std::vector<std::pair<const char*, std::vector<const char*>>>& list) {
        std::string out;
        for (const auto& [name, values] : list)
            if (coin()) out += std::string(" ") + name + "='" + pick(values) + "'";
        return out;
    }

private:
    unsigned state_;
};

const std::vector<const char*> kGenBool = {"true", "false"};
const char kGenGif[] = "<gif>R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAkQBADs=</gif>";
const char kGenJpeg[] = "<jpeg>/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////2Q==</jpeg>";
const char kGenOther[] = "<itemdata>iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB</itemdata>";

// The design letters every kind takes, and the hide words.
std::string generatedLetters(GenDraw& d, const std::vector<const char*>& more = {}) {
    std::vector<std::pair<const char*, std::vector<const char*>>> list = {
        {"runaswebuser", kGenBool}, {"showinsearch", kGenBool}, {"defaultdesign", kGenBool}, {"noreplace", kGenBool}};
    for (const char* m : more) list.push_back({m, kGenBool});
    std::string out = d.attributes(list);
    if (d.coin()) out += std::string(" hide='") + d.pick(std::vector<const char*>{"web", "tamsel", "web tamsel"}) + "'";
    return out;
}

std::string generatedPicture(GenDraw& d) {
    switch (d.below(4)) {
        case 0: return std::string("<picture height='1px' width='1px'>") + kGenGif + "</picture>";
        case 1: return std::string("<picture><border style='solid'/><border style='dot'/>") + kGenJpeg + "</picture>";
        case 2: return std::string("<picture height='2px' width='3px'>") + kGenOther + "</picture>";
        default: return "<picture><imageref name='Logo'/></picture>";
    }
}

// The units of one database, in the generator's order.
std::vector<std::string> generatedUnits(unsigned seed) {
    GenDraw d(seed);
    std::vector<std::string> u;
    u.push_back("<sharedfield name='Owner'" + generatedLetters(d) +
                "><field name='Owner' type='names' kind='editable'/></sharedfield>");
    u.push_back("<sharedactions" + generatedLetters(d, {"nocompose"}) +
                "><action title='Approve' id='1'><code event='click'><formula>1</formula></code></action>"
                "</sharedactions>");
    u.push_back("<imageresource name='Logo'" + generatedLetters(d) + ">" + kGenGif + "</imageresource>");
    u.push_back("<imageresource name='Photo'" + generatedLetters(d) + ">" + kGenJpeg + "</imageresource>");
    u.push_back("<subform name='Address'" + generatedLetters(d, {"insertdialog", "newinsertdialog", "norenderv3"}) +
                "><body><richtext><par>Street: <field name='Street' type='text' kind='editable'/></par>"
                "</richtext></body></subform>");
    u.push_back("<page name='Welcome'" + generatedLetters(d) + d.attributes({{"bgcolor", {"yellow", "white"}}}) +
                "><body><richtext><par>Hi " + generatedPicture(d) + "</par></richtext></body></page>");
    u.push_back("<form name='Order'" + generatedLetters(d, {"noquery"}) +
                d.attributes({{"mailable", kGenBool},
                              {"storeform", kGenBool},
                              {"recalc", kGenBool},
                              {"editonopen", kGenBool},
                              {"type", {"response", "responsetoresponse"}},
                              {"versions", {"newresponse", "oldresponse", "newsibling"}}}) +
                "><actionbar><action title='Save'><code event='click'><formula>2</formula></code></action>"
                "<sharedactionref id='1'/></actionbar><body><richtext><par>Customer: <field name='Customer' "
                "type='text' kind='editable'/></par><par>" +
                generatedPicture(d) + generatedPicture(d) + "</par><par><sharedfieldref name='Owner'/></par>" +
                "<subformref name='Address'/></richtext></body></form>");
    for (const char* kind : {"view", "folder"})
        u.push_back(std::string("<") + kind + " name='" + (kind[0] == 'v' ? "Orders" : "Kept") + "'" +
                    generatedLetters(d, {"showinmenu"}) +
                    d.attributes({{"unreadmarks", {"standard", "unreadonly", "none"}},
                                  {"onopengoto", {"top", "bottom", "lastopened"}},
                                  {"onrefresh", {"refresh", "refreshtop", "refreshbottom", "displayindicator"}},
                                  {"headers", {"none", "simple", "beveled"}},
                                  {"opencollapsed", kGenBool},
                                  {"showresponsehierarchy", kGenBool},
                                  {"showmargin", kGenBool},
                                  {"shrinkrows", kGenBool},
                                  {"extendlastcolumn", kGenBool},
                                  {"rowspacing", {"1", "1.25", "1.5", "1.75", "2"}},
                                  {"uniquekeys", kGenBool}}) +
                    "><column itemname='Customer'" +
                    d.attributes({{"align", {"right", "center"}},
                                  {"sort", {"ascending", "descending"}},
                                  {"totals", {"total", "averageperentry", "percentoverall"}},
                                  {"listseparator", {"space", "comma", "semicolon", "newline"}},
                                  {"categorized", kGenBool},
                                  {"twisties", kGenBool},
                                  {"sortnocase", kGenBool}}) +
                    "><columnheader title='Customer'/></column></" + kind + ">");
    u.push_back("<helpaboutdocument" + generatedLetters(d) +
                "><body><richtext><par>About</par></richtext></body>"
                "</helpaboutdocument>");
    for (int i = 0; i < 3; ++i)
        u.push_back("<document form='Order'><item name='Customer'><text>Customer " + std::to_string(i) +
                    "</text></item><item name='Body'><richtext><par>" + generatedPicture(d) +
                    "</par></richtext></item>" + "</document>");
    return u;
}

// The units in another order: shared fields and subforms too go anywhere.
std::vector<std::string> generatedShuffle(std::vector<std::string> u, unsigned seed) {
    GenDraw d(seed + 1000);
    for (std::size_t i = u.size(); i > 1; --i) std::swap(u[i - 1], u[d.below(static_cast<unsigned>(i))]);
    return u;
}

std::string generatedDatabase(const std::vector<std::string>& u) {
    std::string xml = std::string("<!DOCTYPE database SYSTEM 'orvik.dtd'>\n<database ") + kNs + " title='Generated'>";
    for (const std::string& one : u) xml += one + "\n";
    return xml + "</database>";
}

// The units of an export (the children of its root after "databaseinfo" and "acl").
std::vector<std::string> generatedUnitsOf(const std::string& xml) {
    std::vector<std::string> out;
    for (const char* kind : {"<sharedfield ", "<sharedactions", "<imageresource ", "<subform ", "<page ", "<form ",
                             "<view ", "<folder ", "<helpaboutdocument", "<document"}) {
        std::string word = std::string(kind).substr(1);
        while (!word.empty() && word.back() == ' ') word.pop_back();
        for (std::size_t at = xml.find(std::string("\n") + kind); at != std::string::npos;
             at = xml.find(std::string("\n") + kind, at + 1)) {
            std::size_t end = xml.find("</" + word + ">", at);
            out.push_back(xml.substr(at + 1, end + word.size() + 3 - at - 1));
        }
    }
    return out;
}

// What comes before the first unit: the root, "databaseinfo" and "acl".
std::string headOf(const std::string& xml) {
    std::size_t first = xml.size();
    for (const char* kind : {"\n<sharedfield ", "\n<sharedactions", "\n<imageresource ", "\n<subform ", "\n<page ",
                             "\n<form ", "\n<view ", "\n<folder ", "\n<helpaboutdocument", "\n<document"})
        first = std::min(first, xml.find(kind));
    return xml.substr(0, first);
}

std::string differenceOf(const std::string& a, const std::string& b) {
    std::size_t line = 1, at = 0;
    for (; at < a.size() && at < b.size() && a[at] == b[at]; ++at)
        if (a[at] == '\n') ++line;
    if (at == a.size() && at == b.size()) return "";
    auto around = [&](const std::string& s) {
        std::size_t from = s.rfind('\n', at == 0 ? 0 : at - 1);
        from = from == std::string::npos ? 0 : from + 1;
        return s.substr(from, std::min<std::size_t>(240, s.size() - from));
    };
    return "line " + std::to_string(line) + ":\n- " + around(a) + "\n+ " + around(b);
}

class RoundTrip : public DesignImport {
protected:
    static PymImportOptions options(bool recreateIt) {
        PymImportOptions o = recreateIt ? recreate() : replaceOnly();
        o.setDocumentsOption(PYMIMPORTOPTION_REPLACE);
        o.setUseValidatingParser(true);
        return o;
    }
    std::string imported(const char* path, const std::string& xml, bool recreateIt) {
        std::string failed = failure([&] { importInto(path, xml, options(recreateIt)); });
        return failed == "no failure" ? "" : failed;
    }
    // The export with its units in order of their text: the order of the notes in the
    // file follows the order they were made in.
    std::string exported(const char* path) { return canonical(exportOf(path, 0x7FFF)); }
    static std::string canonical(const std::string& xml) {
        std::string text = comparable(xml);
        std::vector<std::string> all = generatedUnitsOf(text);
        std::sort(all.begin(), all.end());
        std::string out = headOf(text);
        for (const std::string& u : all) out += "\n" + u;
        return out;
    }
};

}  // namespace

TEST_F(RoundTrip, GeneratedDatabasesComeBackAsTheyWereExported) {
    db_.Close();
    const char* env = std::getenv("PYM_ROUNDTRIP_SEEDS");
    const unsigned seeds = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 4;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<std::string> made = generatedUnits(seed);
        ASSERT_EQ(imported("gen.hzf", generatedDatabase(generatedShuffle(made, seed)), true), "");
        const std::string first = exportOf("gen.hzf", 0x7FFF);
        ASSERT_EQ(testsupport::pymDtdErrors(first), "");
        const std::string expected = canonical(first);
        // Into a new database.
        ASSERT_EQ(imported("new.hzf", first, true), "");
        EXPECT_EQ(differenceOf(expected, exported("new.hzf")), "") << "into a new database";
        // Over the database it came from.
        ASSERT_EQ(imported("gen.hzf", first, false), "");
        EXPECT_EQ(differenceOf(expected, exported("gen.hzf")), "") << "over the old database";
        // Its units in another order, into a new database.
        std::string reordered = headOf(first);
        for (const std::string& u : generatedShuffle(generatedUnitsOf(first), seed + 7)) reordered += "\n" + u;
        ASSERT_EQ(imported("order.hzf", reordered + "</database>", true), "");
        EXPECT_EQ(differenceOf(expected, exported("order.hzf")), "") << "in another order";
    }
}
