#pragma once
// One installation for the filing benchmarks, set up as a user's would be: a repository store
// of the samples (with made ACLs added straight into it), a records engine (with records added
// to the folder the mails go to), the product configuration, and answers that declare every
// mail into that folder without a dialog on screen.

#include <memory>
#include <string>
#include <vector>

#include "bench/median.h"
#include "testsupport/engine.h"
#include "testsupport/recordsroad.h"
#include "testsupport/repository.h"

namespace bench {

class FilingRoad {
public:
    // engineArgs: further options of the records engine (a --delay-ms of its answers).
    FilingRoad(int madeAcls, int folderRecords, const std::vector<std::string>& engineArgs = {});
    ~FilingRoad();

    // Files one mail without attachments, under a subject of its own, as the mail add-in does;
    // the seconds it took. Ends the program when the filing fails.
    double fileOne();
    // Files one mail with `attachments` attachments as separate records, linked to the mail's
    // record; the seconds it took. Ends the program when the filing fails.
    double fileWithAttachments(int attachments);
    // The median of `count` filings.
    double medianFiling(int count);
    testsupport::RecordsEngine& engine() { return *engine_; }

private:
    testsupport::RoadHome home_;
    std::unique_ptr<testsupport::TestRepository> repo_;
    std::unique_ptr<testsupport::RecordsEngine> engine_;
    std::string message_, bare_;
    std::vector<std::string> attachments_;
    int filed_ = 0;
};

// Ends the program with its usage when it was given arguments (it takes none).
void takeNoArguments(int argc, char** argv, const char* usage);

}  // namespace bench
