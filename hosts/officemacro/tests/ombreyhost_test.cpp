// The Office macro's road through the host program, as CI runs it: the
// library over a fresh repository and the records engine on loopback.
#include <gtest/gtest.h>

#include <regex>

#include "platform/connector/rzstoreadmin.h"
#include "testsupport/engine.h"
#include "testsupport/process.h"
#include "testsupport/repository.h"
#include "testsupport/tempdir.h"

using testsupport::ProcessResult;
using testsupport::TestRepository;

namespace {

// ARGS is taken by value because the program's path is put in front of it.
ProcessResult runHost(std::vector<std::string> args, const testsupport::ProcessOptions& options = {}) {
    args.insert(args.begin(), testsupport::programPath("ombreyhost"));
    return testsupport::runProcess(args, options);
}

// The macro's filing of one spreadsheet as JOE: STEPS with the log at LOG, the file FILE and the
// records engine at URL.
std::vector<std::string> budgetFiling(const std::string& steps, const std::string& log, const std::string& file,
                                      const std::string& url, const std::string& credentials) {
    // The whole set of options is passed whatever STEPS says, as the host ignores those its steps
    // do not use. No password is among them; callers put these in the environment.
    return {"--steps",
            steps,
            "--log",
            log,
            "--level",
            "3",
            "--server",
            "LIBSRV",
            "--user",
            "JOE",
            "--item-type",
            "PvoDocument",
            "--records-user",
            "JOE",
            "--name",
            "Budget",
            "--title",
            "Budget 2004",
            "--application",
            "Excel",
            "--file",
            file,
            "--record",
            "1001",
            "--records-url",
            url,
            "--record-host",
            "1",
            "--records-datasource",
            "QMTDB",
            "--credentials",
            credentials};
}

// Each test gets a new fixture, and so a repository and a directory of its own, while all runs
// within one test share them. That lets one process use what an earlier one stored.
class MacroHost : public ::testing::Test {
protected:
    ProcessResult run(std::vector<std::string> args, const std::map<std::string, std::string>& passwords = {}) {
        testsupport::ProcessOptions options;
        options.env = repo.env();
        // The key file keeps the same path for every run of a test, so the update run works with
        // the same key file as the store run before it.
        options.env["PVO_KEY_FILE"] = dir.file("pvo.key");
        // Applied last, so a password given here overrides a variable of the same name from the
        // repository's environment.
        for (const auto& [name, value] : passwords) options.env[name] = value;
        return runHost(args, options);
    }

    testsupport::TempDir dir;
    TestRepository repo;
};

// Needs no fixture: each of these command lines makes the host return before it calls the library.
TEST(MacroHostUsage, HelpAndUsageErrors) {
    ProcessResult r = runHost({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Usage: ombreyhost --steps LIST"), std::string::npos);
    EXPECT_NE(r.out.find("OMBREY_ADMIN_PASSWORD"), std::string::npos);
    // In turn: no steps at all, a step that does not exist, an unknown option, an option without
    // its value, and a number with a letter behind it. The last shows that values are checked
    // before a step is taken.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{},
                                                {"--steps", "dance"},
                                                {"--bogus", "x"},
                                                {"--steps"},
                                                {"--steps", "update", "--record", "12x"}}) {
        r = runHost(bad);
        // Status 2 keeps a wrong command line apart from a failed step, which gives 1.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("ombreyhost: "), std::string::npos);
    }
}

TEST_F(MacroHost, TheMacroRoadEndToEnd) {
    testsupport::RecordsEngine engine;
    // The records login names the repository server as its record host.
    rzadmin::registerDataSource("LIBSRV", repo.storePath("SRVA"), 10000);
    const std::string log = dir.file("ombrey.log"), file = dir.file("report.xls");
    testsupport::writeFile(file, "cells");
    const std::string admin = TestRepository::password("pvoadmin"), joe = TestRepository::password("JOE");

    // Storing needs a run of its own ahead of the filing: within one run the host takes store
    // last, after update, which is given this same folder.
    ProcessResult r =
        run({"--steps", "store", "--server", "LIBSRV", "--admin-user", "pvoadmin", "--credentials", dir.path()},
            {{"OMBREY_ADMIN_PASSWORD", admin}});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "StoreQzAdminCredentials: 0\n");

    // JOE has two passwords here, one for the repository and one for the records engine, and the
    // host reads each from its own variable.
    r = run(budgetFiling("log,servers,types,create,update", log, file, engine.baseUrl(), dir.path()),
            {{"OMBREY_PASSWORD", joe}, {"OMBREY_RECORDS_PASSWORD", "joepw"}});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << testsupport::readFile(log);
    std::smatch m;
    // The item's number is not known beforehand, so it is picked out of the output and put back
    // into the full comparison below.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("CreateEmptyItem: 0 (PvoDocument\\.[0-9]+)\n"))) << r.out;
    // Copied into a string because the match only refers to r.out, which the next run replaces.
    const std::string pid = m[1];
    // Comparing the complete output also fixes the order of the steps and shows that nothing else
    // is printed. LIBSRV is in the server list because this test registered it above.
    EXPECT_EQ(r.out,
              "StartLogging: 0\n"
              "GetServerList: 0 SRVA;SRVB;SRVC;LIBSRV;\n"
              "GetRecordEnabledItemTypes: 0 PvoEmail;PvoDocument;PvoGwDoc;PvoNotDoc;\n"
              "CreateEmptyItem: 0 " +
                  pid +
                  "\n"
                  "UpdateQzItem: 0\n");
    // The update must end the records session it opened.
    EXPECT_EQ(engine.openSessions(), 0);
    const std::string text = testsupport::readFile(log);
    // Lines of this kind need level 3, and the entry and exit lines need level 2, hence the
    // --level 3 in budgetFiling.
    EXPECT_NE(text.find("D Mime type set to application/vnd.ms-excel"), std::string::npos);
    EXPECT_NE(text.find("T -UpdateQzItem"), std::string::npos);
    // Checked on a log of the highest level, which holds the most text a password could slip into.
    for (const std::string& secret : {admin, joe, std::string("joepw")})
        EXPECT_EQ(text.find(secret), std::string::npos);

    // Declared: its owner may no longer delete it, the administrator may.
    r = run({"--steps", "delete", "--server", "LIBSRV", "--user", "JOE", "--pid", pid, "--item-type", "PvoDocument"},
            {{"OMBREY_PASSWORD", joe}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "DeleteItem: -1\n");
    // This run has no log step, so the reason comes from the host's temporary log: the text behind
    // "] E ", placed after the export's name and result.
    EXPECT_NE(r.err.find("ombreyhost: DeleteItem failed (-1): DeleteItem failed: the user lacks the repository right "
                         "for this (privilege ItemDelete missing on " +
                         pid + " for JOE)"),
              std::string::npos)
        << r.err;
    // A wrong server and a wrong password are said so, in words.
    r = run({"--steps", "create", "--server", "NOSUCH", "--user", "JOE", "--item-type", "PvoDocument"},
            {{"OMBREY_PASSWORD", joe}});
    EXPECT_NE(r.err.find("CreateEmptyItem failed: the repository server is not known or cannot be reached (data "
                         "source NOSUCH is not in the registry"),
              std::string::npos)
        << r.err;
    r = run({"--steps", "create", "--server", "LIBSRV", "--user", "JOE", "--item-type", "PvoDocument"},
            {{"OMBREY_PASSWORD", "not-joes"}});
    EXPECT_NE(r.err.find("CreateEmptyItem failed: the repository refused the user name or password (logon to LIBSRV "
                         "refused)"),
              std::string::npos)
        << r.err;
    // The reason is to be plain words, without the raw text of an exception.
    EXPECT_EQ(r.err.find("Exception name"), std::string::npos) << r.err;
    // The same pid that JOE was refused, so success here also shows that his attempt left the item
    // in place.
    r = run(
        {"--steps", "delete", "--server", "LIBSRV", "--user", "pvoadmin", "--pid", pid, "--item-type", "PvoDocument"},
        {{"OMBREY_PASSWORD", admin}});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "DeleteItem: 0\n");
}

}  // namespace

// The road as a user takes it on the installation that pvosetup up makes: the repository is known
// under the record host's name, and a refusal of the records server is logged with its reason.
TEST(MacroHostOnTheSampleInstallation, TheRoadWorksAndARefusalSaysWhy) {
    testsupport::TempDir dir;
    const std::string root = dir.file("root"), setup = testsupport::programPath("pvosetup");
    // What this brings up outlives the command, so the test takes it down again with "down" on the
    // same root.
    auto up = testsupport::runProcess({setup, "up", "--root", root});
    ASSERT_EQ(up.exitCode, 0) << up.err;
    testsupport::ProcessOptions o;
    // The settings that "up" printed are carried into the options, which every host run below
    // shares.
    testsupport::useInstallation(up.out, o);
    const std::string log = dir.file("ombrey.log"), file = dir.file("report.xls");
    testsupport::writeFile(file, "cells");
    o.env["OMBREY_ADMIN_PASSWORD"] = TestRepository::password("pvoadmin");
    ProcessResult r =
        runHost({"--steps", "store", "--server", "LIBSRV", "--admin-user", "pvoadmin", "--credentials", dir.path()}, o);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    o.env["OMBREY_PASSWORD"] = TestRepository::password("JOE");
    const std::string engineUrl = testsupport::printedSetting(up.out, "PVO_ENGINE_URL");
    // Changes only the records password and the steps between runs. It alters the shared options,
    // so a password stays set until the next call replaces it.
    auto road = [&](const std::string& recordsPassword, const char* steps = "log,create,update") {
        o.env["OMBREY_RECORDS_PASSWORD"] = recordsPassword;
        return runHost(budgetFiling(steps, log, file, engineUrl, dir.path()), o);
    };
    r = road("joepw");
    // Read before the second run, because the log is added to and not started afresh: this length
    // marks where the next run's lines begin.
    const std::string filed = testsupport::readFile(log);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << filed;
    EXPECT_NE(r.out.find("UpdateQzItem: 0"), std::string::npos) << r.out;

    r = road("not-joes");
    // Only what the refused run added. If the first run left 900 characters and the log now has
    // 1200, this is the last 300.
    const std::string refused = testsupport::readFile(log).substr(filed.size());
    // Standard error gives the reason as well, with the log step or without it.
    const std::regex reason("ombreyhost: UpdateQzItem failed \\(-1\\): UpdateQzItem failed: .*password");
    EXPECT_TRUE(std::regex_search(r.err, reason)) << r.err;
    // --log is still passed, but without the log step the host does not open it and takes the
    // reason from its own temporary log.
    ProcessResult unlogged = road("not-joes", "create,update");
    EXPECT_EQ(unlogged.exitCode, 1);
    EXPECT_TRUE(std::regex_search(unlogged.err, reason)) << unlogged.err;
    // With the numbers above, still 900 + 300 = 1200 after the third run.
    EXPECT_EQ(testsupport::readFile(log).size(), filed.size() + refused.size());  // its log untouched
    // The EXPECT checks before this do not end the test when they fail, so the installation is
    // taken down in that case too.
    testsupport::runProcess({setup, "down", "--root", root});
    // From here on r is still the refused run that had the log step, not the unlogged one.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("UpdateQzItem: -1"), std::string::npos) << r.out;
    EXPECT_EQ(refused.find("Unknown error"), std::string::npos) << refused;
    // "] E " is the mark by which the host finds error lines, so this also holds the log to the
    // form the host relies on.
    EXPECT_TRUE(std::regex_search(refused, std::regex("\\] E UpdateQzItem failed: .*password"))) << refused;
    // The records server's error document must be reduced to the text it holds, with no tags left
    // in the log.
    EXPECT_EQ(refused.find("<Description>"), std::string::npos) << refused;
}
