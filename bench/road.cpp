/*
 * Builds one installation and times mails filed through File(). The constructor prepares the
 * store, then the engine, then the configuration taken from that running engine, and last the mail
 * files and dialog answers. Each filing reuses the same two message files and changes the subject
 * and the attachment list. Setup and filing failures that are detected here end the process with
 * 2, so a returned time belongs to a filing that succeeded.
 */
#include "bench/road.h"

#include "bench/bulk.h"
#include "mail/sorvell.h"
#include "platform/ui/unattended.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

namespace {
// Text, because it is spliced into the SQL and also given to recentFolder(); both uses must name
// the same folder.
constexpr const char* kFolder = "601";
const char* const kFinish = R"({"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish"})";
// A mail with attachments is filed as separate records.
const char* const kSeparate = R"({"dialog": "OxbyEmailModeDlg", "set": {"1001": true}, "press": "OK", "repeat": true})";
}  // namespace

FilingRoad::FilingRoad(int madeAcls, int folderRecords, const std::vector<std::string>& engineArgs) {
    repo_ = std::make_unique<testsupport::TestRepository>();
    if (madeAcls > 0) {
        // The inner scope destroys the bulk store before the engine starts.
        BulkStore bulk(repo_->storePath("SRVA"));
        bulk.addMadeAcls(madeAcls);
    }
    engine_ = std::make_unique<testsupport::RecordsEngine>("", engineArgs);
    // The test for zero is needed: the recursive query yields its first row, 1, whatever the
    // limit. With 3 records the ids are 500001 to 500003, and the later inserts find them by id >
    // 500000.
    if (folderRecords > 0)
        engine_->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(folderRecords) +
                      ") INSERT INTO component(id, def_id, home_view, parent_id, creator) SELECT 500000 + i, 20, 5, " +
                      kFolder +
                      ", 2 FROM n;"
                      "INSERT INTO value(comp_id, col, ord, text) SELECT id, 'FlPlnCmpntNm', 0, 'Filed before ' || id "
                      "FROM component WHERE id > 500000;"
                      "INSERT INTO link(view_id, src, tgt) SELECT 5, " +
                      std::string(kFolder) + ", id FROM component WHERE id > 500000;");
    testsupport::recentFolder(kFolder);
    if (!testsupport::storeRoadConfig(testsupport::roadConfig(*engine_))) {
        std::fprintf(stderr, "bench: cannot write the product configuration\n");
        std::exit(2);
    }
    message_ = home_.file("message.eml");
    bare_ = home_.file("bare.eml");
    testsupport::writeFile(message_, "Subject: Report\n\nbody\n");
    testsupport::writeFile(bare_, "Subject: Report\n\nbody\n");
    // The Finish answer has no "repeat", unlike kSeparate, so it is listed many times over.
    std::vector<std::string> answers(20000, kFinish);
    answers.push_back(kSeparate);
    home_.answer(answers);
}

FilingRoad::~FilingRoad() = default;

double FilingRoad::fileOne() { return fileWithAttachments(0); }

double FilingRoad::fileWithAttachments(int attachments) {
    // Attachment files are made on first need and kept: asking for 2 and then 3 writes only
    // part3.txt the second time. This happens before the clock starts. The count must not be
    // negative, as it is compared as an unsigned size.
    while (attachments_.size() < static_cast<std::size_t>(attachments)) {
        attachments_.push_back(home_.file("part" + std::to_string(attachments_.size() + 1) + ".txt"));
        testsupport::writeFile(attachments_.back(), "attachment " + std::to_string(attachments_.size()) + "\n");
    }
    std::string list;
    // Paths are joined with ";" between them only, so two give "a;b" and none gives an empty
    // string.
    for (int i = 0; i < attachments; ++i) list += (i ? ";" : "") + attachments_[static_cast<std::size_t>(i)];
    std::string server = "SRVA", user = "JOE", password = testsupport::TestRepository::password("JOE");
    char *s = server.data(), *u = user.data(), *p = password.data();
    std::string from = "Ann", to = "Bob", cc = "", sent = "2003-09-09 10:00", received = "2003-09-09 10:05";
    std::string subject = "Report " + std::to_string(++filed_);
    auto start = std::chrono::steady_clock::now();
    int rc = File(false, nullptr, nullptr, from.data(), sent.data(), to.data(), cc.data(), received.data(),
                  subject.data(), message_.data(), bare_.data(), list.data(), attachments, &s, &u, &p);
    double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) {
        std::fprintf(stderr, "bench: filing failed (%d) %s\n", rc, pvo::ui::unattended::failure().c_str());
        std::exit(2);
    }
    return spent;
}

// One extra filing goes first and is left out, so a count of 5 files six mails. The count must be
// at least 1, because median() reads an element; for an even count it takes the upper middle one,
// the third smallest of 4.
double FilingRoad::medianFiling(int count) {
    fileOne();  // warm
    std::vector<double> times;
    for (int i = 0; i < count; ++i) times.push_back(fileOne());
    return median(std::move(times));
}

void takeNoArguments(int argc, char** argv, const char* usage) {
    if (argc <= 1) return;
    std::fprintf(stderr, "%s: no arguments are taken\nusage: %s\n", argv[0], usage);
    std::exit(2);
}

}  // namespace bench
