#include "bench/road.h"

#include "bench/bulk.h"
#include "mail/sorvell.h"
#include "platform/connector/rz.h"
#include "platform/crypto/secrets.h"
#include "platform/registry/registry.h"
#include "platform/ui/unattended.h"
#include "repository/oxbycfg.h"
#include "testsupport/tempdir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {

namespace {
constexpr const char* kFolder = "601";
const char* const kFinish = R"({"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish"})";
}  // namespace

FilingRoad::FilingRoad(int madeAcls, int folderRecords) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
    ::setenv("PVO_KEY_FILE", home_.file("pvo.key").c_str(), 1);
    pvocrypto::createKeyFile(home_.file("pvo.key"));
    repo_ = std::make_unique<testsupport::TestRepository>();
    if (madeAcls > 0) {
        BulkStore bulk(repo_->storePath("SRVA"));
        bulk.addMadeAcls(madeAcls);
    }
    engine_ = std::make_unique<testsupport::RecordsEngine>();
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
    pvo::registry::Key("PVO Records/PVO").set("Quessel", "MRUFPC_LIBSRV", std::string(kFolder) + ",0,0,0,0");
    OxbycfgInfo_t c;
    c.LibSer = "LIBSRV";
    c.MolHost = "LIBSRV";
    c.MolDB = "QMTDB";
    c.MolPwd = "adminpw";
    c.MolURL = RzString(engine_->baseUrl());
    c.MolSURL = RzString(engine_->baseUrl());
    c.HostID = 1;
    c.HostPW = "hostpw1";
    c.Outlook = "PvoEmail";
    c.PvoPwd = RzString(testsupport::TestRepository::password("pvoadmin"));
    RzDatastoreJop admin;
    admin.connect("SRVA", "pvoadmin", c.PvoPwd, "");
    if (SetOxbycfgInfo(&admin, c) != 0) {
        std::fprintf(stderr, "bench: cannot write the product configuration\n");
        std::exit(2);
    }
    message_ = home_.file("message.eml");
    bare_ = home_.file("bare.eml");
    testsupport::writeFile(message_, "Subject: Report\n\nbody\n");
    testsupport::writeFile(bare_, "Subject: Report\n\nbody\n");
    std::string answers = "[";
    for (int i = 0; i < 2000; ++i) answers += (i ? ",\n" : "") + std::string(kFinish);
    testsupport::writeFile(home_.file("answers.json"), answers + "]");
    ::setenv("PVO_UI_ANSWERS", home_.file("answers.json").c_str(), 1);
    pvo::ui::unattended::restart();
}

FilingRoad::~FilingRoad() { ::unsetenv("PVO_UI_ANSWERS"); }

double FilingRoad::fileOne() {
    std::string server = "SRVA", user = "JOE", password = testsupport::TestRepository::password("JOE");
    char *s = server.data(), *u = user.data(), *p = password.data();
    std::string from = "Ann", to = "Bob", cc = "", sent = "2003-09-09 10:00", received = "2003-09-09 10:05";
    std::string subject = "Report " + std::to_string(++filed_), none;
    auto start = std::chrono::steady_clock::now();
    int rc = File(false, nullptr, nullptr, from.data(), sent.data(), to.data(), cc.data(), received.data(),
                  subject.data(), message_.data(), bare_.data(), none.data(), 0, &s, &u, &p);
    double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) {
        std::fprintf(stderr, "bench: filing failed (%d) %s\n", rc, pvo::ui::unattended::failure().c_str());
        std::exit(2);
    }
    return spent;
}

double FilingRoad::medianFiling(int count) {
    fileOne();  // warm
    std::vector<double> times;
    for (int i = 0; i < count; ++i) times.push_back(fileOne());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void takeNoArguments(int argc, char** argv, const char* usage) {
    if (argc <= 1) return;
    std::fprintf(stderr, "%s: no arguments are taken\nusage: %s\n", argv[0], usage);
    std::exit(2);
}

}  // namespace bench
