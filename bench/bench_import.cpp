// The import at scale, beside xmllint's validating parse of the same file: an export of
// SMALL documents (10,000 unless said) and one of LARGE (100,000) are each imported with
// pymhost into a new database and parsed with "xmllint --noout --valid"; so are a plain
// file of PLAIN small documents (10,000) and a rich one of RICH documents with rich text
// (10,000) and 200 design elements. Reported in one run, each with its bound:
//   the import's time against xmllint's, for the export at SMALL
//   and the plain file (the fastest of three each)                 at most 3x
//   the same for the rich file                                     at most 4x
//   the import's time per document at LARGE against that at SMALL at most 1.3x
//   the import's peak memory against xmllint's, at each size      at most 1.0x
// Exits 1 when a bound is exceeded. A LARGE run takes minutes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/pymbench.h"
#include "testsupport/tempdir.h"
#include "testsupport/xmllint.h"
#include "testsupport/zephrinhome.h"

namespace {

const char kUsage[] =
    "Usage: bench_import [--small DOCUMENTS] [--large DOCUMENTS] [--plain DOCUMENTS] [--rich DOCUMENTS]\n"
    "Imports exports of --small (default 10000) and --large (default 100000) documents, a plain\n"
    "file of --plain (default 10000) small documents and a rich file of --rich (default 10000)\n"
    "documents with rich text and 200 design elements, and compares time and peak memory with\n"
    "xmllint --noout --valid of the same files.\n";

struct Measured {
    int documents = 0;
    double megabytes = 0;
    pymbench::Timed imported, parsed;
};

// The database is filled and exported by a child of its own: a program started later
// would count this one's memory in its peak (the kernel keeps the high-water mark of the
// process that starts it).
void fillAndExport(const std::string& home, int documents, const std::string& pymhost) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot fork");
    if (child == 0) {
        try {
            std::string file = pymbench::fill(home, documents);
            pymbench::run({pymhost, "export", "--raw-rich-text", "bench.hzf", "-o", file});
            std::_Exit(0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_import: %s\n", e.what());
            std::_Exit(1);
        }
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the export of the bench database failed");
}

Measured measure(int documents) {
    testsupport::ZephrinHome home("UserName=Ann Lee/Acme\n");
    std::string pymhost = testsupport::programPath("pymhost");
    fillAndExport(home.path(), documents, pymhost);
    ::setenv("ZEPHRIN_HOME", home.path().c_str(), 1);
    std::string file = home.path() + "/bench.xml";
    // Both validate against the language's DTD beside the file.
    testsupport::writeFile(home.path() + "/orvik.dtd", testsupport::readFile(testsupport::pymDtdPath()));
    Measured m;
    m.documents = documents;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("no export at " + file);
    m.megabytes = static_cast<double>(st.st_size) / 1e6;
    m.imported = pymbench::run({pymhost, "import", "--create", "missing", file, "imported.hzf"});
    m.parsed = pymbench::run({"xmllint", "--valid", "--noout", file});
    std::printf(
        "%d documents (%.1f MB): import %.2f s (%.3f ms per document), peak %ld KiB; "
        "xmllint --noout --valid %.2f s, peak %ld KiB\n",
        documents, m.megabytes, m.imported.seconds, 1e3 * m.imported.seconds / documents, m.imported.peakKiB,
        m.parsed.seconds, m.parsed.peakKiB);
    std::fflush(stdout);
    return m;
}

const char kHead[] =
    "<?xml version='1.0' encoding='utf-8'?>\n<!DOCTYPE database SYSTEM 'orvik.dtd'>\n"
    "<database xmlns='http://hevra.example/pym' version='1.01' title='Import bench'>\n";

// Documents of a few short texts, a number and a date each.
std::string plainFile(int documents) {
    std::string xml = kHead;
    for (int i = 0; i < documents; ++i) {
        std::string n = std::to_string(i);
        xml += "<document form='Contact'><item name='Name'><text>Contact " + n +
               "</text></item><item name='City'><text>City " + std::to_string(i % 97) +
               "</text></item><item name='Rank'><number>" + n +
               "</number></item><item name='Met'><datetime>20240701T120000,00+00</datetime></item></document>\n";
    }
    xml += "</database>\n";
    return xml;
}

// Documents whose Body holds styled runs, a link and a small table, after 200 design
// elements: views, forms with rich text and fields, and pages in turn.
std::string richFile(int documents) {
    std::string xml = kHead;
    for (int i = 0; i < 200; ++i) {
        std::string n = std::to_string(i);
        if (i % 3 == 0)
            xml += "<view name='View " + n +
                   "'><code event='selection'><formula>SELECT Form = \"Memo\"</formula></code>"
                   "<column itemname='Subject' width='10'><columnheader title='Subject'/></column>"
                   "<column itemname='Author' width='8'><columnheader title='Author'/></column></view>\n";
        else if (i % 3 == 1)
            xml += "<form name='Form " + n +
                   "'><body><richtext><pardef id='1'/><par def='1'>Subject: <field name='Subject' "
                   "kind='editable' type='text'/></par><par def='1'>Form " +
                   n + " with <run><font style='bold'/>bold</run> text.</par></richtext></body></form>\n";
        else
            xml += "<page name='Page " + n + "'><body><richtext><par>Page " + n +
                   " <urllink href='http://example.org/" + n + "'>a link</urllink></par></richtext></body></page>\n";
    }
    for (int i = 0; i < documents; ++i) {
        std::string n = std::to_string(i);
        xml += "<document form='Memo'><item name='Subject'><text>Memo " + n +
               "</text></item><item name='Author'><text>Ann Lee</text></item><item name='Body'><richtext>"
               "<pardef id='1'/><pardef id='2' leftmargin='1in'/>"
               "<par def='1'>Memo " +
               n +
               " says <run><font style='bold' color='red'/>this</run> and "
               "<run><font style='italic'/>that</run>, with words enough to make a line.</par>"
               "<par def='2'>See <urllink href='http://example.org/" +
               n +
               "'>the page</urllink>.</par>"
               "<table><tablecolumn width='1in'/><tablecolumn width='1in'/><tablerow><tablecell><par def='1'>a " +
               n +
               "</par></tablecell><tablecell><par def='1'>b</par></tablecell></tablerow></table>"
               "<par def='1'>The end.</par></richtext></item></document>\n";
    }
    xml += "</database>\n";
    return xml;
}

// The fastest of three imports of the file and of three of xmllint's parses, in turn, so
// that a busy machine slows both alike.
double writtenRatio(const std::string& home, const char* what, int documents, const std::string& xml) {
    std::string pymhost = testsupport::programPath("pymhost");
    std::string file = home + "/" + what + ".xml";
    testsupport::writeFile(file, xml);
    double imported = 0, parsed = 0;
    for (int round = 0; round < 3; ++round) {
        double i = pymbench::run({pymhost, "import", "--create", "recreate", file, std::string(what) + ".hzf"}).seconds;
        double p = pymbench::run({"xmllint", "--valid", "--noout", file}).seconds;
        imported = round == 0 ? i : std::min(imported, i);
        parsed = round == 0 ? p : std::min(parsed, p);
    }
    std::printf("%s file, %d documents (%.1f MB): import %.2f s, xmllint --noout --valid %.2f s\n", what, documents,
                static_cast<double>(xml.size()) / 1e6, imported, parsed);
    std::fflush(stdout);
    return imported / parsed;
}

bool report(const char* what, double value, double bound) {
    bool within = value <= bound;
    std::printf("%-58s %6.2fx  (at most %.1fx) %s\n", what, value, bound, within ? "ok" : "EXCEEDED");
    return within;
}

int count(const char* option, const char* value) {
    char* end = nullptr;
    long n = value ? std::strtol(value, &end, 10) : 0;
    if (!value || end == value || *end || n <= 0 || n > 10000000) {
        std::fprintf(stderr, "bench_import: %s needs a positive number of documents\n%s", option, kUsage);
        std::exit(2);
    }
    return static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
    int small = 10000, large = 100000, plain = 10000, rich = 10000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--small") == 0) {
            small = count("--small", i + 1 < argc ? argv[++i] : nullptr);
        } else if (std::strcmp(argv[i], "--large") == 0) {
            large = count("--large", i + 1 < argc ? argv[++i] : nullptr);
        } else if (std::strcmp(argv[i], "--plain") == 0) {
            plain = count("--plain", i + 1 < argc ? argv[++i] : nullptr);
        } else if (std::strcmp(argv[i], "--rich") == 0) {
            rich = count("--rich", i + 1 < argc ? argv[++i] : nullptr);
        } else {
            std::fprintf(stderr, "bench_import: unknown argument '%s'\n%s", argv[i], kUsage);
            return 2;
        }
    }
    try {
        Measured s = measure(small), l = measure(large);
        double plainRatio = 0, richRatio = 0;
        {
            testsupport::ZephrinHome home("UserName=Ann Lee/Acme\n");
            ::setenv("ZEPHRIN_HOME", home.path().c_str(), 1);
            testsupport::writeFile(home.path() + "/orvik.dtd", testsupport::readFile(testsupport::pymDtdPath()));
            plainRatio = writtenRatio(home.path(), "plain", plain, plainFile(plain));
            richRatio = writtenRatio(home.path(), "rich", rich, richFile(rich));
        }
        bool ok = report("import time / xmllint time, small", s.imported.seconds / s.parsed.seconds, 3.0);
        ok &= report("import time / xmllint time, plain file", plainRatio, 3.0);
        ok &= report("import time / xmllint time, rich file", richRatio, 4.0);
        ok &= report("time per document, large / small",
                     (l.imported.seconds / l.documents) / (s.imported.seconds / s.documents), 1.3);
        ok &= report("peak memory import / xmllint, small",
                     static_cast<double>(s.imported.peakKiB) / static_cast<double>(s.parsed.peakKiB), 1.0);
        ok &= report("peak memory import / xmllint, large",
                     static_cast<double>(l.imported.peakKiB) / static_cast<double>(l.parsed.peakKiB), 1.0);
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_import: %s\n", e.what());
        return 1;
    }
}
