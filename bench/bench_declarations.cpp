// Declarations through the whole filing road (the mail add-in's File: repository item, record,
// record security synchronisation) among 10, 1,000 and 100,000 made ACLs, and into a folder
// of 10 and of 5,000 records: the large end at most 2 times the small end.
#include "bench/road.h"

#include <cstdio>

int main(int argc, char** argv) {
    bench::takeNoArguments(argc, argv, "bench_declarations   (prints the figures and exits 1 when a bound is missed)");
    const int filings = 7;
    auto declaration = [&](int madeAcls, int folderRecords) {
        bench::FilingRoad road(madeAcls, folderRecords);
        return road.medianFiling(filings);
    };
    // The small end is measured before and after the others: the machine's pace drifts while
    // they run, and each large end is set against both.
    double before = declaration(10, 10);
    double middle = declaration(1000, 10);
    double large = declaration(100000, 10);
    double bigFolder = declaration(10, 5000);
    double small = (before + declaration(10, 10)) / 2;
    std::printf(
        "declaration with security synchronisation: %.1f ms at 10, %.1f ms at 1,000, %.1f ms at 100,000 made ACLs\n",
        small * 1e3, middle * 1e3, large * 1e3);
    std::printf("declaration into a folder: %.1f ms with 10 records, %.1f ms with 5,000\n", small * 1e3,
                bigFolder * 1e3);
    std::printf("ratio 1,000 ACLs: %.2f, 100,000 ACLs: %.2f, 5,000 records: %.2f (bound: at most 2)\n", middle / small,
                large / small, bigFolder / small);
    return large / small <= 2.0 && middle / small <= 2.0 && bigFolder / small <= 2.0 ? 0 : 1;
}
