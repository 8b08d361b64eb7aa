// The installation set-up that the main job runs: a root with its log folder
// and key file, the sample repository, a running engine and the configuration
// item that points at it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/connector/rz.h"
#include "repository/oxbycfg.h"
#include "testsupport/engine.h"
#include "testsupport/process.h"
#include "testsupport/repository.h"
#include "testsupport/tempdir.h"

namespace {

std::string setting(const std::string& out, const std::string& name) {
    auto at = out.find(name + "=");
    if (at == std::string::npos) return "";
    auto end = out.find('\n', at);
    return out.substr(at + name.size() + 1, end - at - name.size() - 1);
}

}  // namespace

TEST(Setup, UpMakesAnInstallationWhoseConfigurationPointsAtItsEngineAndDownStopsIt) {
    testsupport::TempDir dir;
    const std::string root = dir.file("root");
    auto up = testsupport::runProcess({testsupport::programPath("pvosetup"), "up", "--root", root});
    ASSERT_EQ(up.exitCode, 0) << up.err;
    const std::string url = setting(up.out, "PVO_ENGINE_URL");
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << up.out;

    struct stat st{};
    ASSERT_EQ(::stat((root + "/etc/pvo.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(testsupport::exists(root + "/logs"));
    // The engine's store and the repository's list of stores are the owner's only.
    for (const char* file : {"/records/records.db", "/repository/datasources"}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(::stat((root + file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // The installation's engine offers no control interface: other users of the machine and
    // web pages reach nothing but its services.
    auto control = testsupport::httpPost(url + "_control/sql", "SELECT pwhash FROM principal", "text/plain");
    EXPECT_NE(control.status, 200);
    EXPECT_EQ(control.body.find("pbkdf2"), std::string::npos) << control.body;
    EXPECT_FALSE(testsupport::exists(root + "/records/control.token"));

    // The configuration item as the road reads it, through the user's own connection.
    ::setenv("PVO_KEY_FILE", setting(up.out, "PVO_KEY_FILE").c_str(), 1);
    ::setenv("RZ_DATASOURCES", setting(up.out, "RZ_DATASOURCES").c_str(), 1);
    {
        RzDatastoreJop joe;
        joe.connect(RzString("SRVA"), RzString("JOE"), RzString(testsupport::TestRepository::password("JOE")), RzString(""));
        OxbycfgInfo_t info;
        ASSERT_EQ(GetOxbycfgInfo(&joe, info), 0);
        EXPECT_EQ(info.MolSURL.str(), url);
        EXPECT_EQ(info.Outlook.str(), "PvoEmail");
        EXPECT_EQ(info.PvoPwd.str(), testsupport::TestRepository::password("pvoadmin"));
    }
    ::unsetenv("RZ_DATASOURCES");
    ::unsetenv("PVO_KEY_FILE");

    // A second set-up over the same root keeps the store and the key.
    auto again = testsupport::runProcess({testsupport::programPath("pvosetup"), "up", "--root", root, "--engine", url});
    EXPECT_EQ(again.exitCode, 0) << again.err;

    const int pid = std::atoi(testsupport::readFile(root + "/engine.pid").c_str());
    ASSERT_GT(pid, 1);
    auto down = testsupport::runProcess({testsupport::programPath("pvosetup"), "down", "--root", root});
    EXPECT_EQ(down.exitCode, 0);
    EXPECT_FALSE(testsupport::exists(root + "/engine.pid"));
    EXPECT_NE(::kill(pid, 0), 0) << "the engine still runs";
}

TEST(Setup, UsageErrors) {
    EXPECT_EQ(testsupport::runProcess({testsupport::programPath("pvosetup")}).exitCode, 2);
    EXPECT_EQ(testsupport::runProcess({testsupport::programPath("pvosetup"), "up"}).exitCode, 2);
    for (std::vector<std::string> bad : {std::vector<std::string>{"--after", "x1"}, {"--after", "1", "--newest"},
                                         {"--engine", "http://127.0.0.1:1/"}}) {
        bad.insert(bad.begin(), {testsupport::programPath("pvosetup"), "records", "--root", "/nonexistent"});
        EXPECT_EQ(testsupport::runProcess(bad).exitCode, 2) << bad.at(4);
    }
    EXPECT_EQ(testsupport::runProcess({testsupport::programPath("pvosetup"), "records", "--root", "/nonexistent"}).exitCode,
              1);
    auto help = testsupport::runProcess({testsupport::programPath("pvosetup"), "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: pvosetup up"), std::string::npos);
}

TEST(MainJob, TheSampleMailIsFiledAsThreeLinkedRecordsThroughTheHost) {
    testsupport::TempDir dir;
    const std::string root = dir.file("root");
    auto up = testsupport::runProcess({testsupport::programPath("pvosetup"), "up", "--root", root});
    ASSERT_EQ(up.exitCode, 0) << up.err;
    testsupport::ProcessOptions o;
    for (const char* name : {"PVOROOT", "RZ_DATASOURCES", "PVO_KEY_FILE", "XDG_CONFIG_HOME"})
        o.env[name] = setting(up.out, name);
    o.env["PVO_UI_ANSWERS"] = testsupport::sourceDir() + "/samples/mail/answers.json";
    o.env["QT_QPA_PLATFORM"] = "offscreen";
    o.env["SORVELL_PASSWORD"] = testsupport::TestRepository::password("JOE");
    auto newest = testsupport::runProcess({testsupport::programPath("pvosetup"), "records", "--root", root, "--newest"});
    ASSERT_EQ(newest.exitCode, 0) << newest.err;
    const std::string before = newest.out.substr(0, newest.out.find('\n'));
    ASSERT_GT(std::atoi(before.c_str()), 0) << newest.out;
    auto filed = testsupport::runProcess({testsupport::programPath("sorvellhost"), "--server", "SRVA", "--user", "JOE",
                                          testsupport::sourceDir() + "/samples/mail/sample.eml"},
                                         o);
    auto listed = testsupport::runProcess(
        {testsupport::programPath("pvosetup"), "records", "--root", root, "--after", before});
    testsupport::runProcess({testsupport::programPath("pvosetup"), "down", "--root", root});
    ASSERT_EQ(filed.exitCode, 0) << filed.out << filed.err;
    EXPECT_NE(filed.out.find("with 2 attachment(s)"), std::string::npos) << filed.out;
    int declared = 0;
    for (std::size_t at = 0; (at = filed.out.find("\tyes\t1::", at)) != std::string::npos; ++at) ++declared;
    EXPECT_EQ(declared, 3) << filed.out;
    EXPECT_NE(filed.out.find("Attachment 2"), std::string::npos);

    // The listing shows the three new records from the engine's own store, with their links.
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const auto records = listed.out.find("Records ("), links = listed.out.find("Their links ("),
               perms = listed.out.find("Their permissions (");
    ASSERT_TRUE(records != std::string::npos && links != std::string::npos && perms != std::string::npos) << listed.out;
    auto countLines = [&](std::size_t from, std::size_t to) {
        int n = 0;
        for (std::size_t at = from; (at = listed.out.find("\n  ", at)) != std::string::npos && at < to; ++at) ++n;
        return n;
    };
    EXPECT_EQ(countLines(records, links), 3) << listed.out;
    EXPECT_GE(countLines(links, perms), 2) << listed.out;
}

// A mail as mail clients write them: 8-bit Western header bytes and an attachment whose name
// holds the path separator ";". The host converts the headers to UTF-8 and writes the
// attachment under a name of its own, so the mail is filed whole.
TEST(MainJob, AMailOfEveryShapeIsFiledThroughTheHost) {
    testsupport::TempDir dir;
    const std::string root = dir.file("root");
    auto up = testsupport::runProcess({testsupport::programPath("pvosetup"), "up", "--root", root});
    ASSERT_EQ(up.exitCode, 0) << up.err;
    const std::string mail = dir.file("foreign.eml");
    testsupport::writeFile(mail,
                           "From: J\xFCrgen M\xFCller <jm@example.com>\r\n"
                           "To: Bob <bob@example.com>\r\n"
                           "Subject: Gr\xFC\xDF" "e aus K\xF6ln\r\n"
                           "Date: Tue, 09 Sep 2003 10:00:00 +0000\r\n"
                           "MIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                           "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                           "--b\r\nContent-Type: application/pdf\r\n"
                           "Content-Disposition: attachment; filename=\"report;v2.pdf\"\r\n\r\npdf\r\n"
                           "--b--\r\n");
    testsupport::writeFile(dir.file("answers.json"),
                           R"([{"dialog": "OxbyEmailModeDlg", "set": {"1001": true}, "press": "OK"},
                               {"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish"},
                               {"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish"}])");
    testsupport::ProcessOptions o;
    for (const char* name : {"PVOROOT", "RZ_DATASOURCES", "PVO_KEY_FILE", "XDG_CONFIG_HOME"})
        o.env[name] = setting(up.out, name);
    o.env["PVO_UI_ANSWERS"] = dir.file("answers.json");
    o.env["QT_QPA_PLATFORM"] = "offscreen";
    o.env["SORVELL_PASSWORD"] = testsupport::TestRepository::password("JOE");
    auto filed = testsupport::runProcess(
        {testsupport::programPath("sorvellhost"), "--server", "SRVA", "--user", "JOE", mail}, o);
    testsupport::runProcess({testsupport::programPath("pvosetup"), "down", "--root", root});
    ASSERT_EQ(filed.exitCode, 0) << filed.out << filed.err;
    EXPECT_NE(filed.out.find("Filing \"Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\" from J\xC3\xBCrgen M\xC3\xBCller"),
              std::string::npos)
        << filed.out;
    int declared = 0;
    for (std::size_t at = 0; (at = filed.out.find("\tyes\t1::", at)) != std::string::npos; ++at) ++declared;
    EXPECT_EQ(declared, 2) << filed.out;
}

TEST(MainJob, HostUsage) {
    auto help = testsupport::runProcess({testsupport::programPath("sorvellhost"), "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: sorvellhost"), std::string::npos);
    EXPECT_EQ(testsupport::runProcess({testsupport::programPath("sorvellhost")}).exitCode, 2);
    EXPECT_EQ(testsupport::runProcess({testsupport::programPath("sorvellhost"), "/no/such.eml"}).exitCode, 1);
}
