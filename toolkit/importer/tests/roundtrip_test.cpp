// Generated databases through export and import: every design kind with every design
// letter and the settings the DTD gives it drawn at random, pictures of every kind,
// attachments from files, response trees whose parents may come later, document links,
// long texts, the units in several orders. The export of each comes back the same from a
// new database under every documents and design option, from the old one it is imported
// over (twice), from another replica (its ids mapped), from its units shuffled, and a run
// a signal ends leaves links that point where they should. Seeds from PYM_ROUNDTRIP_SEEDS
// (default 4).

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base64/base64.h"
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

// Every design letter word, which every kind takes, and the hide words.
std::string generatedLetters(GenDraw& d, const std::vector<const char*>& more = {}) {
    std::vector<std::pair<const char*, std::vector<const char*>>> list = {
        {"runaswebuser", kGenBool}, {"showinsearch", kGenBool}, {"defaultdesign", kGenBool},
        {"noreplace", kGenBool},    {"insertdialog", kGenBool}, {"nocompose", kGenBool},
        {"noquery", kGenBool},      {"otherdialog", kGenBool},  {"newinsertdialog", kGenBool},
        {"norenderv3", kGenBool}};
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

const char kGenReplica[] = "0A0B0C0D0E0F1011";

std::string generatedUnid(unsigned document) {
    char text[33];
    std::snprintf(text, sizeof text, "BBBB0000CCCC0000DDDD000000%06X", document + 1);
    return text;
}

// A text of that many characters, some of them beyond ASCII, that tells its document.
std::string generatedText(unsigned characters, unsigned document) {
    std::string out = "T" + std::to_string(document) + " ";
    while (out.size() < characters) out += out.size() % 97 == 0 ? "\xc3\xa9" : "ab c";
    // Whole characters only: the two-byte one counts once.
    std::size_t count = 0, at = 0;
    for (; at < out.size() && count < characters; ++count) at += (static_cast<unsigned char>(out[at]) >= 0xC0) ? 2 : 1;
    return out.substr(0, at);
}

struct GenFile {
    const char* name;
    std::size_t size;
};

// The files the documents attach: empty, small, and past the 64 KiB of one value; one of
// them with a name beyond ASCII.
const std::vector<GenFile>& generatedFiles() {
    static const std::vector<GenFile> files = {{"empty.txt", 0},
                                               {"a.txt", 3},
                                               {"\xc3\xbc"
                                                "ber.txt",
                                                300},
                                               {"big.bin", 70000}};
    return files;
}

// A table of one or two rows of one to three cells, its columns listed or not; each cell
// with a definition of its own (ids of the file's choosing, above those before) or none, a
// second paragraph, a table inside after its paragraph.
std::string generatedTable(GenDraw& d, unsigned& id, unsigned depth) {
    static const std::vector<const char*> looks = {"", " align='center'", " align='right'", " list='bullet'",
                                                   " leftmargin='2in'"};
    const unsigned rows = d.below(3) == 0 ? 2 : 1, cells = 1 + d.below(3);
    std::string out = "<table>";
    if (d.coin())
        for (unsigned c = 0; c < cells; ++c) out += "<tablecolumn/>";
    for (unsigned r = 0; r < rows; ++r) {
        out += "<tablerow>";
        for (unsigned c = 0; c < cells; ++c) {
            const std::string text = "r" + std::to_string(r) + "c" + std::to_string(c);
            out += "<tablecell>";
            if (d.coin()) {
                id += 1 + d.below(3);
                out += "<pardef id='" + std::to_string(id) + "'" + d.pick(looks) + "/><par def='" + std::to_string(id) +
                       "'>" + text + "</par>";
            } else {
                out += "<par>" + text + "</par>";
            }
            if (depth == 0 && d.below(3) == 0) out += generatedTable(d, id, 1);
            if (d.below(4) == 0) out += "<par>more</par>";
            out += "</tablecell>";
        }
        out += "</tablerow>";
    }
    return out + "</table>";
}

// The units of one database, in the generator's order.
std::vector<std::string> generatedUnits(unsigned seed) {
    GenDraw d(seed);
    std::vector<std::string> u;
    u.push_back("<sharedfield name='Owner'" + generatedLetters(d) +
                "><field name='Owner' type='names' kind='editable'/></sharedfield>");
    u.push_back("<sharedactions" + generatedLetters(d) +
                "><action title='Approve' id='1'><code event='click'><formula>1</formula></code></action>"
                "</sharedactions>");
    u.push_back("<imageresource name='Logo'" + generatedLetters(d) + ">" + kGenGif + "</imageresource>");
    u.push_back("<imageresource name='Photo'" + generatedLetters(d) + ">" + kGenJpeg + "</imageresource>");
    u.push_back("<subform name='Address'" + generatedLetters(d) +
                "><body><richtext><par>Street: <field name='Street' type='text' kind='editable'/></par>"
                "</richtext></body></subform>");
    u.push_back("<page name='Welcome'" + generatedLetters(d) + d.attributes({{"bgcolor", {"yellow", "white"}}}) +
                "><body><richtext><par>Hi " + generatedPicture(d) + "</par></richtext></body></page>");
    u.push_back("<form name='Order'" + generatedLetters(d) +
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
    u.push_back("<helpusingdocument" + generatedLetters(d) +
                "><body><richtext><par>Using</par></richtext></body></helpusingdocument>");
    // Documents: a response tree whose parents may come later in the file, links between
    // them, attachments from files, texts at the bounds of a text and of a text record.
    const unsigned documents = 3 + d.below(5);
    std::vector<unsigned> rank(documents);
    for (unsigned i = 0; i < documents; ++i) rank[i] = i;
    for (unsigned i = documents; i > 1; --i) std::swap(rank[i - 1], rank[d.below(i)]);
    for (unsigned i = 0; i < documents; ++i) {
        std::string parent;
        std::vector<unsigned> above;
        for (unsigned j = 0; j < documents; ++j)
            if (rank[j] < rank[i]) above.push_back(j);
        if (!above.empty() && d.coin()) parent = generatedUnid(d.pick(above));
        std::string doc = "<document form='" + std::string(parent.empty() ? "Order" : "Reply") + "'" +
                          (parent.empty() ? "" : " response='true' parent='" + parent + "'") + "><noteinfo unid='" +
                          generatedUnid(i) + "'/><item name='Customer'><text>Customer " + std::to_string(i) +
                          "</text></item>";
        if (d.coin())
            doc += "<item name='Long'><text>" +
                   generatedText(d.pick(std::vector<unsigned>{1, 255, 256, 20480, 32767, 60000}), i) + "</text></item>";
        doc += "<item name='Body'><richtext><par>" + generatedPicture(d) + "</par>";
        if (d.coin())
            doc += "<par>See <doclink database='" + std::string(kGenReplica) + "' document='" +
                   generatedUnid(d.below(documents)) + "'>this</doclink> too</par>";
        for (unsigned n = d.below(3); n > 0; --n) {
            const GenFile& file = d.pick(generatedFiles());
            doc += std::string("<par><attachmentref path='") + file.name + "'" +
                   (d.coin() ? std::string(" name='named ") + std::to_string(n) + " " + file.name + "'" : "") +
                   (d.coin() ? " displayname='Shown'" : "") + "/></par>";
        }
        // Paragraphs past one text record's bound (stored as several) and tables in cells, with
        // definition ids of the file's own.
        if (d.coin())
            doc += "<par>" + generatedText(d.pick(std::vector<unsigned>{1, 2000, 10000, 20480, 20481, 45000}), i) +
                   "</par>";
        if (d.coin())
            doc +=
                "<pardef id='5' align='center'/><par def='5'>b</par><table><tablerow><tablecell>"
                "<pardef id='8' align='right'/><par def='8'>c</par><table><tablerow><tablecell>"
                "<pardef id='9' list='bullet'/><par def='9'>d</par></tablecell></tablerow></table></tablecell>"
                "<tablecell><pardef id='10' leftmargin='2in'/><par def='10'>e</par></tablecell></tablerow>"
                "</table><par def='5'>f</par>";
        // A table right after a paragraph, with or without a definition of its own, and the
        // paragraph after it taking the same definition, a new one or none.
        if (d.coin()) {
            unsigned id = 11 + d.below(6);
            const std::string before = std::to_string(id);
            const bool defined = d.coin();
            doc += defined ? "<pardef id='" + before + "' align='center'/><par def='" + before + "'>g</par>"
                           : std::string("<par>g</par>");
            doc += generatedTable(d, id, 0);
            const unsigned after = d.below(3);
            const std::string next = std::to_string(id + 1);
            if (after == 0) doc += "<par>h</par>";
            else if (after == 1 && defined) doc += "<par def='" + before + "'>h</par>";
            else doc += "<pardef id='" + next + "' align='right'/><par def='" + next + "'>h</par>";
        }
        u.push_back(doc + "</richtext></item></document>");
    }
    return u;
}

// The units in another order: shared fields and subforms too go anywhere.
std::vector<std::string> generatedShuffle(std::vector<std::string> u, unsigned seed) {
    GenDraw d(seed + 1000);
    for (std::size_t i = u.size(); i > 1; --i) std::swap(u[i - 1], u[d.below(static_cast<unsigned>(i))]);
    return u;
}

std::string generatedDatabase(const std::vector<std::string>& u) {
    std::string xml = std::string("<!DOCTYPE database SYSTEM 'orvik.dtd'>\n<database ") + kNs +
                      " title='Generated'><databaseinfo replicaid='" + kGenReplica + "'/>";
    for (const std::string& one : u) xml += one + "\n";
    return xml + "</database>";
}

// The units of an export (the children of its root after "databaseinfo" and "acl").
std::vector<std::string> generatedUnitsOf(const std::string& xml) {
    std::vector<std::string> out;
    for (const char* kind : {"<sharedfield ", "<sharedactions", "<imageresource ", "<subform ", "<page ", "<form ",
                             "<view ", "<folder ", "<helpaboutdocument", "<helpusingdocument", "<document"}) {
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
    for (const char* kind :
         {"\n<sharedfield ", "\n<sharedactions", "\n<imageresource ", "\n<subform ", "\n<page ", "\n<form ", "\n<view ",
          "\n<folder ", "\n<helpaboutdocument", "\n<helpusingdocument", "\n<document"})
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

// The object an attachment's "$FILE" item names is a number of the store, made anew with
// each import as note ids are: cleared in the item's bytes.
std::string objectIdsCleared(const std::string& xml) {
    static const std::string open = "<itemdata type='3'>", close = "</itemdata>";
    std::string out;
    std::size_t last = 0;
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, last)) {
        std::size_t from = at + open.size(), to = xml.find(close, from);
        std::string text = xml.substr(from, to - from);
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        std::vector<std::uint8_t> bytes;
        out += xml.substr(last, from - last);
        if (pvo::base64::decode(text, bytes) && bytes.size() >= 12) {
            std::fill(bytes.begin() + 8, bytes.begin() + 12, 0);
            out += pvo::base64::encode(bytes.data(), bytes.size());
        } else {
            out += xml.substr(from, to - from);
        }
        last = to;
    }
    return out + xml.substr(last);
}

// The document links of "$Links" items (after the count, replica, view and note ids in
// binary, low word first) as the text the attributes write them in, so that their ids are
// mapped with the others.
std::string linkListsAsText(const std::string& xml) {
    static const std::string open = "<itemdata type='7'>", close = "</itemdata>";
    std::string out;
    std::size_t last = 0;
    // Eight bytes of two words, low word first, as the text of the high word then the low one.
    auto hex = [](const std::uint8_t* p) {
        static const char digits[] = "0123456789ABCDEF";
        std::string h;
        for (std::size_t i = 8; i > 0; --i) h += std::string(1, digits[p[i - 1] >> 4]) + digits[p[i - 1] & 15];
        return h;
    };
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, last)) {
        std::size_t from = at + open.size(), to = xml.find(close, from);
        std::string text = xml.substr(from, to - from);
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        std::vector<std::uint8_t> bytes;
        out += xml.substr(last, from - last);
        if (pvo::base64::decode(text, bytes) && bytes.size() >= 2) {
            for (std::size_t e = 2; e + 40 <= bytes.size(); e += 40)
                out += hex(&bytes[e]) + " " + hex(&bytes[e + 8]) + hex(&bytes[e + 16]) + " " + hex(&bytes[e + 24]) +
                       hex(&bytes[e + 32]) + ";";
        } else {
            out += xml.substr(from, to - from);
        }
        last = to;
    }
    return out + xml.substr(last);
}

// Each universal id of the text as the order in which it first comes, and the database's
// own replica id as one word, also where a link names it: what an import that makes new ids
// must keep is where each id points.
std::string idsMapped(const std::string& text) {
    static const std::regex replica("<databaseinfo[^>]*replicaid='([0-9A-F]{16})'");
    static const std::regex unid("[0-9A-F]{32}");
    std::smatch own;
    std::string in = text, out;
    if (std::regex_search(text, own, replica)) {
        const std::string id = own[1];
        // In attributes, and at the head of a link list's entry (replica, view, note).
        in = std::regex_replace(in, std::regex("'" + id + "'"), "'R'");
        in = std::regex_replace(in, std::regex("(^|[>;])" + id + " "), "$1R ");
    }
    std::map<std::string, std::string> labels;
    std::size_t last = 0;
    for (std::sregex_iterator m(in.begin(), in.end(), unid), end; m != end; ++m) {
        out += in.substr(last, static_cast<std::size_t>(m->position()) - last);
        auto [at, added] = labels.emplace(m->str(), "U" + std::to_string(labels.size() + 1));
        out += at->second;
        last = static_cast<std::size_t>(m->position() + m->length());
    }
    return out + in.substr(last);
}

class RoundTrip : public DesignImport {
protected:
    void SetUp() override {
        DesignImport::SetUp();
        db_.Close();
        for (const GenFile& f : generatedFiles())
            testsupport::writeFile(home_.path() + "/" + f.name, std::string(f.size, 'z'));
    }

    PymImportOptions options(bool recreateIt, PYMIMPORTOPTION documents = PYMIMPORTOPTION_REPLACE,
                             PYMIMPORTOPTION design = PYMIMPORTOPTION_REPLACE) {
        PymImportOptions o = recreateIt ? recreate(design) : replaceOnly();
        o.setDesignOption(design);
        o.setDocumentsOption(documents);
        o.setUseValidatingParser(true);
        o.setFileFolder(PymString(home_.path().c_str()));
        return o;
    }
    std::string imported(const char* path, const std::string& xml, const PymImportOptions& o) {
        std::string failed = failure([&] { importInto(path, xml, o); });
        return failed == "no failure" ? "" : failed;
    }
    std::string imported(const char* path, const std::string& xml, bool recreateIt) {
        return imported(path, xml, options(recreateIt));
    }
    // The export with its units in order of their text: the order of the notes in the
    // file follows the order they were made in.
    std::string exported(const char* path) { return canonical(exportOf(path, 0x7FFF)); }
    static std::string canonical(const std::string& xml) {
        std::string text = objectIdsCleared(comparable(xml));
        std::vector<std::string> all = generatedUnitsOf(text);
        std::sort(all.begin(), all.end());
        std::string out = headOf(text);
        for (const std::string& u : all) out += "\n" + u;
        return out;
    }
    // The same with the ids mapped, the units in order of their text without ids.
    static std::string mapped(const std::string& xml) {
        static const std::regex unid("[0-9A-F]{32}"), created("<created>.*?</created>");
        // A note made anew has a time of its own.
        std::string text = std::regex_replace(linkListsAsText(objectIdsCleared(comparable(xml))), created, "");
        std::vector<std::pair<std::string, std::string>> all;
        for (const std::string& u : generatedUnitsOf(text)) all.push_back({std::regex_replace(u, unid, "U"), u});
        std::sort(all.begin(), all.end());
        std::string out = headOf(text);
        for (const auto& u : all) out += "\n" + u.second;
        return idsMapped(out);
    }
    std::string exportedMapped(const char* path) { return mapped(exportOf(path, 0x7FFF)); }

    // An empty database of a replica of its own.
    void emptyReplica(const char* path) {
        ASSERT_EQ(
            imported(path,
                     std::string("<!DOCTYPE database SYSTEM 'orvik.dtd'>\n<database ") + kNs + " title='Generated'/>",
                     true),
            "");
    }

    // The import in a child process that SIGTERM ends after the unit given: the child's end.
    int signaledImport(const char* path, const std::string& xml, std::uint32_t unit) {
        pid_t child = ::fork();
        if (child == 0) {
            PymImporter importer(session_);
            importer.setImportOptions(options(false));
            importer.setProgressHandler(
                [](void* at, std::uint32_t done, std::uint32_t) {
                    if (done == *static_cast<std::uint32_t*>(at)) ::raise(SIGTERM);
                },
                &unit);
            PymInputStream in(const_cast<char*>(xml.data()), static_cast<std::uint32_t>(xml.size()));
            try {
                importer.importPym(in, PymDatabase(PymString(""), PymString(path)));
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
};

// Every response parent and document link of an export, and the universal ids of its notes.
std::set<std::string> idsAfter(const std::string& xml, const std::string& word) {
    std::set<std::string> out;
    for (std::size_t at = xml.find(word); at != std::string::npos; at = xml.find(word, at + 1))
        out.insert(xml.substr(at + word.size(), 32));
    return out;
}

}  // namespace

TEST_F(RoundTrip, GeneratedDatabasesComeBackAsTheyWereExported) {
    const char* env = std::getenv("PYM_ROUNDTRIP_SEEDS");
    const unsigned seeds = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 4;
    const unsigned firstSeed =
        std::getenv("PYM_ROUNDTRIP_FIRST")
            ? static_cast<unsigned>(std::strtoul(std::getenv("PYM_ROUNDTRIP_FIRST"), nullptr, 10))
            : 1;
    for (unsigned seed = firstSeed; seed < firstSeed + seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<std::string> made = generatedUnits(seed);
        ASSERT_EQ(imported("gen.hzf", generatedDatabase(generatedShuffle(made, seed)), true), "");
        const std::string first = exportOf("gen.hzf", 0x7FFF);
        ASSERT_EQ(testsupport::pymDtdErrors(first), "");
        const std::string expected = canonical(first), expectedMapped = mapped(first);
        // Into a new database, under every documents and design option: those that keep the
        // file's ids give it back as it was, the others with new ids pointing as before.
        for (PYMIMPORTOPTION documents : {PYMIMPORTOPTION_REPLACE, PYMIMPORTOPTION_UPDATE, PYMIMPORTOPTION_CREATE})
            for (PYMIMPORTOPTION design : {PYMIMPORTOPTION_REPLACE, PYMIMPORTOPTION_CREATE}) {
                SCOPED_TRACE("documents " + std::to_string(documents) + ", design " + std::to_string(design));
                ASSERT_EQ(imported("new.hzf", first, options(true, documents, design)), "");
                if (documents != PYMIMPORTOPTION_CREATE && design != PYMIMPORTOPTION_CREATE)
                    EXPECT_EQ(differenceOf(expected, exported("new.hzf")), "") << "into a new database";
                else EXPECT_EQ(differenceOf(expectedMapped, exportedMapped("new.hzf")), "") << "into a new database";
            }
        // Over the database it came from, twice, replacing or updating: nothing doubles or grows.
        for (PYMIMPORTOPTION documents : {PYMIMPORTOPTION_REPLACE, PYMIMPORTOPTION_UPDATE, PYMIMPORTOPTION_REPLACE}) {
            ASSERT_EQ(imported("gen.hzf", first, options(false, documents)), "");
            EXPECT_EQ(differenceOf(expected, exported("gen.hzf")), "") << "over the old database, " << documents;
        }
        // Into another replica: new ids, every link mapped to them.
        emptyReplica("other.hzf");
        ASSERT_EQ(imported("other.hzf", first, false), "");
        EXPECT_EQ(differenceOf(expectedMapped, exportedMapped("other.hzf")), "") << "into another replica";
        // Its units in another order, into a new database.
        std::string reordered = headOf(first);
        for (const std::string& u : generatedShuffle(generatedUnitsOf(first), seed + 7)) reordered += "\n" + u;
        ASSERT_EQ(imported("order.hzf", reordered + "</database>", true), "");
        EXPECT_EQ(differenceOf(expected, exported("order.hzf")), "") << "in another order";
        // A signal after a random unit, into another replica: every parent and link of what
        // was stored points at a note of the database, or at one of the file the run did not
        // reach.
        emptyReplica("cut.hzf");
        const std::uint32_t units = static_cast<std::uint32_t>(generatedUnitsOf(first).size());
        const std::uint32_t at = 1 + GenDraw(seed + 99).below(units);
        EXPECT_EQ(signaledImport("cut.hzf", first, at), 128 + SIGTERM) << "after unit " << at;
        const std::string cut = exportOf("cut.hzf", 0x7FFF);
        const std::set<std::string> notes = idsAfter(cut, "unid='"), fileNotes = idsAfter(first, "unid='");
        std::set<std::string> storedFromFile;
        for (unsigned i = 0; i < 64; ++i)
            if (cut.find(">Customer " + std::to_string(i) + "<") != std::string::npos)
                storedFromFile.insert(generatedUnid(i));
        for (const char* word : {"parent='", "document='"})
            for (const std::string& id : idsAfter(cut, word)) {
                SCOPED_TRACE(std::string(word) + id + " after unit " + std::to_string(at));
                EXPECT_TRUE(notes.count(id) || fileNotes.count(id))
                    << "a link to a note neither stored nor in the file";
                EXPECT_FALSE(storedFromFile.count(id)) << "a link to the file's id of a note the run stored anew";
            }
    }
}

// A design letter the file sets comes back on every kind: each kind reads every letter word.
TEST_F(RoundTrip, EveryKindKeepsTheDesignLettersOfTheFile) {
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"form", "<form name='F'@><body><richtext><par/></richtext></body></form>"},
        {"subform", "<subform name='S'@><body><richtext><par/></richtext></body></subform>"},
        {"page", "<page name='P'@><body><richtext><par/></richtext></body></page>"},
        {"sharedfield", "<sharedfield name='SF'@><field name='SF' type='text' kind='editable'/></sharedfield>"},
        {"imageresource", std::string("<imageresource name='I'@>") + kGenGif + "</imageresource>"},
        {"sharedactions",
         "<sharedactions@><action title='A' id='1'><code event='click'><formula>1</formula></code></action>"
         "</sharedactions>"},
        {"view", "<view name='V'@><column itemname='a'/></view>"},
        {"folder", "<folder name='K'@><column itemname='a'/></folder>"},
        {"helpaboutdocument", "<helpaboutdocument@><body><richtext><par>x</par></richtext></body></helpaboutdocument>"},
        {"helpusingdocument", "<helpusingdocument@><body><richtext><par>y</par></richtext></body></helpusingdocument>"},
    };
    for (const char* word : {"noquery", "otherdialog", "newinsertdialog", "runaswebuser"}) {
        SCOPED_TRACE(word);
        std::string xml = std::string("<!DOCTYPE database SYSTEM 'orvik.dtd'>\n<database ") + kNs + ">";
        for (const auto& [kind, unit] : kinds) {
            std::string one = unit;
            one.replace(one.find('@'), 1, std::string(" ") + word + "='true'");
            xml += one;
        }
        ASSERT_EQ(imported("letters.hzf", xml + "</database>", options(true)), "");
        const std::string out = exportOf("letters.hzf", 0x7FFF);
        for (const auto& [kind, unit] : kinds) {
            std::size_t at = out.find("<" + kind + " ");
            ASSERT_NE(at, std::string::npos) << kind;
            EXPECT_NE(out.substr(at, out.find('>', at) - at).find(std::string(word) + "='true'"), std::string::npos)
                << kind << ": " << out.substr(at, out.find('>', at) - at);
        }
    }
}
