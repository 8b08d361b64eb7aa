// Exporting a database of 10,000 documents (or as many as asked) with pymhost, beside
// xmllint's streaming parse of the file it wrote: documents per second of each, and the
// export's peak memory, which must not grow with the database. Each program runs seven
// times, in turns. The load of a shared machine only ever slows a run, and the longer
// export meets more of it than the short parse, so the fastest run of each gives its
// speed and the bound; the medians are shown beside them.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench/median.h"
#include "bench/pymbench.h"
#include "testsupport/groupwarefixture.h"
#include "testsupport/zephrinhome.h"

using pymbench::run;
using pymbench::Timed;

int main(int argc, char** argv) {
    const int documents = pymbench::documentsArgument(argc, argv, "bench_export");
    constexpr int kRuns = 7;
    try {
        testsupport::ZephrinHome home("UserName=Ann Lee/Acme\n");
        std::string file = pymbench::fill(home.path(), documents);
        std::vector<double> exports, parses;
        long peakKiB = 0, parsePeakKiB = 0;
        for (int i = 0; i < kRuns; ++i) {
            Timed exported = run({testsupport::programPath("pymhost"), "export", "bench.hzf", "-o", file});
            Timed parsed = run({"xmllint", "--stream", "--noout", file});
            exports.push_back(exported.seconds);
            parses.push_back(parsed.seconds);
            peakKiB = std::max(peakKiB, exported.peakKiB);
            parsePeakKiB = std::max(parsePeakKiB, parsed.peakKiB);
        }
        long bytes = static_cast<long>(testsupport::readFile(file).size());
        auto [fastest, slowest] = std::minmax_element(exports.begin(), exports.end());
        auto [quickest, longest] = std::minmax_element(parses.begin(), parses.end());
        double exportRate = documents / *fastest, parseRate = documents / *quickest;
        std::printf(
            "export of %d documents (%.1f MB): %.2f s (fastest of %d; median %.2f, slowest %.2f),"
            " %.0f documents per second, peak memory %ld KiB\n",
            documents, bytes / 1e6, *fastest, kRuns, bench::median(exports), *slowest, exportRate, peakKiB);
        std::printf(
            "xmllint --stream of that file:     %.2f s (fastest of %d; median %.2f, slowest %.2f),"
            " %.0f documents per second, peak memory %ld KiB\n",
            *quickest, kRuns, bench::median(parses), *longest, parseRate, parsePeakKiB);
        bool fast = exportRate >= 0.3 * parseRate;
        std::printf("ratio %.2f of the parse speed (bound: at least 0.3; medians %.2f)%s\n", exportRate / parseRate,
                    bench::median(parses) / bench::median(exports), fast ? "" : "  FAILED");
        // The export streams its documents: its memory stays below a fixed 256 MiB however large the file.
        bool small = peakKiB <= 256 * 1024;
        std::printf("peak memory %ld KiB (bound: at most 262144)%s\n", peakKiB, small ? "" : "  FAILED");
        return fast && small ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_export: %s\n", e.what());
        return 1;
    }
}
