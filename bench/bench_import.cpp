// Importing the 10,000-document file of the export benchmark with pymhost into a new
// database, beside xmllint's validating parse of the same file: documents per second of
// each, and the peak memory of each.
#include <cstdio>
#include <exception>
#include <string>

#include "bench/pymbench.h"
#include "testsupport/tempdir.h"
#include "testsupport/xmllint.h"
#include "testsupport/zephrinhome.h"

int main(int argc, char** argv) {
    const int documents = pymbench::documentsArgument(argc, argv, "bench_import");
    try {
        testsupport::ZephrinHome home("UserName=Ann Lee/Acme\n");
        std::string file = pymbench::fill(home.path(), documents);
        std::string pymhost = testsupport::programPath("pymhost");
        pymbench::run({pymhost, "export", "--raw-rich-text", "bench.hzf", "-o", file});
        // Both validate against the language's DTD beside the file.
        testsupport::writeFile(home.path() + "/orvik.dtd", testsupport::readFile(testsupport::pymDtdPath()));
        pymbench::Timed imported = pymbench::run({pymhost, "import", "--create", "missing", file, "imported.hzf"});
        pymbench::Timed parsed = pymbench::run({"xmllint", "--valid", "--noout", file});
        long bytes = static_cast<long>(testsupport::readFile(file).size());
        double importRate = documents / imported.seconds, parseRate = documents / parsed.seconds;
        std::printf("import of %d documents (%.1f MB): %.2f s, %.0f documents per second, peak memory %ld KiB\n",
                    documents, bytes / 1e6, imported.seconds, importRate, imported.peakKiB);
        std::printf("xmllint --valid --noout of that file: %.2f s, %.0f documents per second, peak memory %ld KiB\n",
                    parsed.seconds, parseRate, parsed.peakKiB);
        std::printf("ratio %.2f of the validating parse's speed\n", importRate / parseRate);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_import: %s\n", e.what());
        return 1;
    }
}
