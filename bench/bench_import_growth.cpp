// How the import's cost grows with what one file holds: files written here are imported
// with pymhost into a new database (validated against the DTD beside them), each the
// fastest of three runs, less the import of the same file without the grown part (what
// every import pays to start). The small file and the empty one are timed over as many
// imports in a row as the large file holds times more, so that every timing spans about
// as long as the large import: a short one alone catches this machine's fast spells and
// reads too fast. Reported in one run, each with its bound:
//   one document's rich text: the time per paragraph at PARAGRAPHS (8,000
//   unless said) against that at 1,000                                at most 1.5x
//   design elements: the time per element at ELEMENTS (1,600 unless
//   said) against that at 100                                         at most 1.5x
//   text list items (forty documents of one each): the time per entry
//   at ENTRIES (7,000 unless said) against that at 1,000              at most 1.5x
//   one element's attributes: the time per attribute at ATTRIBUTES
//   (40,000 unless said) against that at 4,000, not validated         at most 1.5x
//   one document's items: the time per item at ITEMS (16,000 unless
//   said) against that at 1,600                                       at most 1.5x
// A paragraph has a styled run every 5th, a link every 50th and a small table every 100th;
// the design elements are views and forms in turn. Exits 1 when a bound is exceeded.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "bench/pymbench.h"
#include "testsupport/tempdir.h"
#include "testsupport/xmllint.h"
#include "testsupport/zephrinhome.h"

namespace {

const char kUsage[] =
    "Usage: bench_import_growth [--paragraphs N] [--elements N] [--entries N] [--attributes N] [--items N]\n"
    "Imports one document of 1,000 and of N paragraphs (default 8000) of rich text,\n"
    "100 and N design elements (default 1600), one text list item of 1,000 and N entries\n"
    "(default 7000), a text of 4,000 and N attributes (default 40000) and a document of\n"
    "1,600 and N items (default 16000), and compares the time per paragraph, element,\n"
    "entry, attribute and item.\n";

const char kHead[] =
    "<?xml version='1.0' encoding='utf-8'?>\n<!DOCTYPE database SYSTEM 'orvik.dtd'>\n"
    "<database xmlns='http://hevra.example/pym' version='1.01' title='Growth bench'>\n";

// N paragraphs of one Body, with the runs, links and tables every so many of them.
std::string richTextFile(int paragraphs) {
    std::string xml = kHead;
    xml +=
        "<document form='Memo'><item name='Subject'><text>Long</text></item><item name='Body'><richtext>\n"
        "<pardef id='1'/>\n";
    for (int i = 0; i < paragraphs; ++i) {
        std::string n = std::to_string(i);
        xml += "<par def='1'>Paragraph " + n + " of the long body, with words enough to make a line of text.";
        if (i % 5 == 0) xml += " <run><font style='bold' color='red'/>styled " + n + "</run> and after.";
        if (i % 50 == 0) xml += " <urllink href='http://example.org/" + n + "'>link " + n + "</urllink>";
        xml += "</par>\n";
        if (i % 100 == 99)
            xml +=
                "<table><tablecolumn width='1in'/><tablecolumn width='1in'/>"
                "<tablerow><tablecell><par def='1'>a " +
                n +
                "</par></tablecell>"
                "<tablecell><par def='1'>b</par></tablecell></tablerow>"
                "<tablerow><tablecell><par def='1'>c</par></tablecell>"
                "<tablecell><par def='1'>d</par></tablecell></tablerow></table>\n";
    }
    xml += "</richtext></item></document>\n</database>\n";
    return xml;
}

// One document whose item is a text list of N entries (names of a few bytes each).
// Forty documents, each with one text list item of N entries: one item's cost forty times over,
// so that it stands above the noise of the import's fixed start.
std::string textListFile(int entries) {
    std::string list;
    for (int i = 0; i < entries; ++i) list += "<text>m" + std::to_string(i % 1000) + "</text>";
    std::string xml = kHead;
    for (int d = 0; d < 40; ++d)
        xml += "<document form='Group'><item name='Members'><textlist>" + list + "</textlist></item></document>\n";
    xml += "</database>\n";
    return xml;
}

// N design elements, views and forms in turn, after one document.
std::string designFile(int elements) {
    std::string xml = kHead;
    xml += "<document form='Order'><item name='Customer'><text>Acme</text></item></document>\n";
    for (int i = 0; i < elements; ++i) {
        std::string n = std::to_string(i);
        if (i % 2 == 0)
            xml += "<view name='View " + n +
                   "'><code event='selection'><formula>SELECT Form = \"Order\"</formula></code>"
                   "<column itemname='Customer' width='10'><columnheader title='Customer'/></column></view>\n";
        else
            xml +=
                "<form name='Form " + n + "'><body><richtext><par>Customer " + n + "</par></richtext></body></form>\n";
    }
    xml += "</database>\n";
    return xml;
}

// One document whose item's text carries N attributes, which no reader looks at: what the
// parse and the unit's tree cost for each.
std::string attributesFile(int attributes) {
    std::string xml = kHead;
    xml += "<document form='Memo'><item name='Subject'><text";
    for (int i = 0; i < attributes; ++i) xml += " a" + std::to_string(i) + "='v'";
    return xml + ">Many</text></item></document>\n</database>\n";
}

// One document of N text items of their own names.
std::string itemsFile(int items) {
    std::string xml = kHead;
    xml += "<document form='Memo'>";
    for (int i = 0; i < items; ++i) {
        std::string n = std::to_string(i);
        xml += "<item name='Item" + n + "'><text>Value " + n + "</text></item>\n";
    }
    return xml + "</document>\n</database>\n";
}

// The time per unit at the large count against that at the small, each less the file
// without any: the three files imported in turn, three times, so that a busy machine
// slows them alike, and the fastest time of each taken (per import, for the files
// imported several times in a row).
bool compare(const std::string& home, const char* what, const char* unit, int small, int large,
             const std::function<std::string(int)>& file, double bound, bool validate = true) {
    static const std::string pymhost = testsupport::programPath("pymhost");
    const int counts[3] = {0, small, large};
    const char* names[3] = {"base", "small", "large"};
    const int repeats[3] = {std::max(1, large / small), std::max(1, large / small), 1};
    double best[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) testsupport::writeFile(home + "/" + names[i] + ".xml", file(counts[i]));
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 3; ++i) {
            std::string name = names[i];
            double total = 0;
            for (int r = 0; r < repeats[i]; ++r)
                total += pymbench::run(validate ? std::vector<std::string>{pymhost, "import", "--create", "recreate",
                                                                           home + "/" + name + ".xml", name + ".hzf"}
                                                : std::vector<std::string>{pymhost, "import", "--no-validate",
                                                                           "--create", "recreate",
                                                                           home + "/" + name + ".xml", name + ".hzf"})
                             .seconds;
            const double s = total / repeats[i];
            best[i] = round == 0 ? s : std::min(best[i], s);
        }
    const double base = best[0], s = best[1], l = best[2];
    double perSmall = (s - base) / small, perLarge = (l - base) / large;
    std::printf("%s: none %.3f s, %d %s %.3f s (%.4f ms each), %d %s %.3f s (%.4f ms each)\n", what, base, small, unit,
                s, 1e3 * perSmall, large, unit, l, 1e3 * perLarge);
    double ratio = perSmall > 0 ? perLarge / perSmall : 0;
    bool within = perSmall > 0 && ratio <= bound;
    std::printf("%-58s %6.2fx  (at most %.1fx) %s\n", (std::string("time per ") + unit + ", large / small").c_str(),
                ratio, bound, within ? "ok" : "EXCEEDED");
    std::fflush(stdout);
    return within;
}

int count(const char* option, const char* value, int least) {
    char* end = nullptr;
    long n = value ? std::strtol(value, &end, 10) : 0;
    if (!value || end == value || *end || n < least || n > 10000000) {
        std::fprintf(stderr, "bench_import_growth: %s needs a number of at least %d\n%s", option, least, kUsage);
        std::exit(2);
    }
    return static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
    int paragraphs = 8000, elements = 1600, entries = 7000, attributes = 40000, items = 16000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--paragraphs") == 0) {
            paragraphs = count("--paragraphs", i + 1 < argc ? argv[++i] : nullptr, 1000);
        } else if (std::strcmp(argv[i], "--elements") == 0) {
            elements = count("--elements", i + 1 < argc ? argv[++i] : nullptr, 100);
        } else if (std::strcmp(argv[i], "--entries") == 0) {
            entries = count("--entries", i + 1 < argc ? argv[++i] : nullptr, 1000);
        } else if (std::strcmp(argv[i], "--attributes") == 0) {
            attributes = count("--attributes", i + 1 < argc ? argv[++i] : nullptr, 4000);
        } else if (std::strcmp(argv[i], "--items") == 0) {
            items = count("--items", i + 1 < argc ? argv[++i] : nullptr, 1600);
        } else {
            std::fprintf(stderr, "bench_import_growth: unknown argument '%s'\n%s", argv[i], kUsage);
            return 2;
        }
    }
    try {
        testsupport::ZephrinHome home("UserName=Ann Lee/Acme\n");
        ::setenv("ZEPHRIN_HOME", home.path().c_str(), 1);
        testsupport::writeFile(home.path() + "/orvik.dtd", testsupport::readFile(testsupport::pymDtdPath()));
        bool ok = compare(home.path(), "one rich text", "paragraph", 1000, paragraphs, richTextFile, 1.5);
        ok &= compare(home.path(), "design elements", "element", 100, elements, designFile, 1.5);
        ok &= compare(home.path(), "one text list", "entry", 1000, entries, textListFile, 1.5);
        ok &=
            compare(home.path(), "one element's attributes", "attribute", 4000, attributes, attributesFile, 1.5, false);
        ok &= compare(home.path(), "one document's items", "item", 1600, items, itemsFile, 1.5);
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_import_growth: %s\n", e.what());
        return 1;
    }
}
