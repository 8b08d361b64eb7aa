// Exporting a database of 10,000 documents (or as many as asked) with pymhost, beside
// xmllint's streaming parse of the file it wrote: documents per second of each, and the
// export's peak memory, which must not grow with the database.
#include <cstdio>
#include <exception>
#include <string>

#include "bench/pymbench.h"
#include "testsupport/groupwarefixture.h"
#include "testsupport/zephrinhome.h"

using pymbench::run;
using pymbench::Timed;

int main(int argc, char** argv) {
    const int documents = pymbench::documentsArgument(argc, argv, "bench_export");
    try {
        testsupport::ZephrinHome home("UserName=Ann Lee/Acme\n");
        std::string file = pymbench::fill(home.path(), documents);
        Timed exported = run({testsupport::programPath("pymhost"), "export", "bench.hzf", "-o", file});
        Timed parsed = run({"xmllint", "--stream", "--noout", file});
        long bytes = static_cast<long>(testsupport::readFile(file).size());
        double exportRate = documents / exported.seconds, parseRate = documents / parsed.seconds;
        std::printf("export of %d documents (%.1f MB): %.2f s, %.0f documents per second, peak memory %ld KiB\n",
                    documents, bytes / 1e6, exported.seconds, exportRate, exported.peakKiB);
        std::printf("xmllint --stream of that file:     %.2f s, %.0f documents per second, peak memory %ld KiB\n",
                    parsed.seconds, parseRate, parsed.peakKiB);
        bool fast = exportRate >= 0.3 * parseRate;
        std::printf("ratio %.2f of the parse speed (bound: at least 0.3)%s\n", exportRate / parseRate,
                    fast ? "" : "  FAILED");
        // The export streams its documents: its memory stays below a fixed 256 MiB however large the file.
        bool small = exported.peakKiB <= 256 * 1024;
        std::printf("peak memory %ld KiB (bound: at most 262144)%s\n", exported.peakKiB, small ? "" : "  FAILED");
        return fast && small ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_export: %s\n", e.what());
        return 1;
    }
}
