// A filing (the mail add-in's File, one record) into a folder of 50,000 records against one into
// the sample's folder, in the same run: at most 1.3 times. The name check of a filing asks for
// one name, so a linear cost in the folder's size cannot pass (50,000 rows are read in tens of
// milliseconds where a filing costs about a hundred).
#include "bench/road.h"

#include <cstdio>

int main(int argc, char** argv) {
    bench::takeNoArguments(argc, argv, "bench_folder   (prints the figures and exits 1 when the bound is missed)");
    const int filings = 9;
    auto filing = [&](int folderRecords) {
        bench::FilingRoad road(10, folderRecords);
        return road.medianFiling(filings);
    };
    // The sample's folder is measured before and after the large one: the machine's pace drifts.
    double before = filing(0);
    double large = filing(50000);
    double small = (before + filing(0)) / 2;
    std::printf("filing into a folder: %.1f ms into the sample's, %.1f ms into one of 50,000 records\n", small * 1e3,
                large * 1e3);
    std::printf("ratio 50,000 records: %.2f (bound: at most 1.3)\n", large / small);
    return large / small <= 1.3 ? 0 : 1;
}
