// The installation set-up that the main job runs: a root with its log folder
// and key file, the sample repository, a running engine and the configuration
// item that points at it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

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

    struct stat st {};
    ASSERT_EQ(::stat((root + "/etc/pvo.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(testsupport::exists(root + "/logs"));
    // The import program finds the language's DTD in the installation.
    EXPECT_EQ(testsupport::readFile(root + "/Tamsel/orvik.dtd"),
              testsupport::readFile(testsupport::sourceDir() + "/toolkit/exporter/orvik.dtd"));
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
        joe.connect(RzString("SRVA"), RzString("JOE"), RzString(testsupport::TestRepository::password("JOE")),
                    RzString(""));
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

// Usage errors name what was wrong; the programs' version is the project's.
TEST(Setup, UsageErrorsNameTheBadArgument) {
    struct Case {
        std::vector<std::string> args;
        const char* names;
    };
    const std::string setup = testsupport::programPath("pvosetup"), admin = testsupport::programPath("repoadmin");
    for (const Case& c :
         {Case{{setup}, "no command given"}, Case{{setup, "up"}, "up needs --root DIR"},
          Case{{setup, "fly", "--root", "/x"}, "unknown command \"fly\""},
          Case{{setup, "records", "--root", "/x", "--after", "x1"}, "not \"x1\""},
          Case{{setup, "records", "--root", "/x", "--after", "1", "--newest"}, "exclude each other"},
          Case{{setup, "records", "--root", "/x", "--engine", "http://127.0.0.1:1/"},
               "\"--engine\" is not an argument of records"},
          Case{{setup, "list", "--root"}, "--root needs a value"},
          // The command is named before its missing arguments.
          Case{{admin, "add-usr"}, "unknown command \"add-usr\""}, Case{{admin, "add-user"}, "no data source given"}}) {
        auto r = testsupport::runProcess(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.names;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    }
    EXPECT_EQ(testsupport::runProcess({setup, "records", "--root", "/nonexistent"}).exitCode, 1);
    auto help = testsupport::runProcess({setup, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: pvosetup up"), std::string::npos);
}

// Everything filed stays in the installation across restarts until it is removed.
TEST(MainJob, TheShippedAnswersFileAnyMailAndAKeptInstallationListsEveryFiling) {
    testsupport::TempDir dir;
    const std::string root = dir.file("root"), setup = testsupport::programPath("pvosetup");
    testsupport::ProcessOptions o;
    o.env["PVO_UI_ANSWERS"] = testsupport::sourceDir() + "/samples/mail/answers.json";
    o.env["QT_QPA_PLATFORM"] = "offscreen";
    o.env["PVO_TRACE_LEVEL"] = std::nullopt;
    auto file = [&](const std::string& mail, const std::string& password) {
        auto up = testsupport::runProcess({setup, "up", "--root", root});
        EXPECT_EQ(up.exitCode, 0) << up.err;
        for (const char* name : {"PVOROOT", "RZ_DATASOURCES", "PVO_KEY_FILE", "XDG_CONFIG_HOME"})
            o.env[name] = setting(up.out, name);
        o.env["SORVELL_PASSWORD"] = password;
        auto filed = testsupport::runProcess({testsupport::programPath("sorvellhost"), "--server", "SRVA", "--user",
                                              "JOE", testsupport::sourceDir() + "/samples/mail/" + mail},
                                             o);
        testsupport::runProcess({setup, "down", "--root", root});
        // Nothing but the program's own words reaches the terminal.
        for (const char* noise : {"This plugin does not support", "XDG_RUNTIME_DIR"})
            EXPECT_EQ(filed.err.find(noise), std::string::npos) << filed.err;
        return filed;
    };
    auto declared = [](const std::string& out) {
        int n = 0;
        for (std::size_t at = 0; (at = out.find("\tyes\t1::", at)) != std::string::npos; ++at) ++n;
        return n;
    };

    auto sample = file("sample.eml", testsupport::TestRepository::password("JOE"));
    ASSERT_EQ(sample.exitCode, 0) << sample.out << sample.err;
    EXPECT_NE(sample.out.find("with 2 attachment(s)"), std::string::npos) << sample.out;
    EXPECT_EQ(declared(sample.out), 3) << sample.out;
    EXPECT_NE(sample.out.find("Attachment 2"), std::string::npos);

    // A wrong password at the default trace level: one line in the log, and nothing filed.
    const std::string log = root + "/logs/pvotrace.log";
    const std::string logBefore = testsupport::readFile(log);
    auto refused = file("note.eml", "not-the-password");
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    const std::string added = testsupport::readFile(log).substr(logBefore.size());
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    EXPECT_NE(added.find("Move of the archive room\" from Bob Reader <bob@example.org>: failed"), std::string::npos)
        << added;

    auto newest = testsupport::runProcess({setup, "records", "--root", root, "--newest"});
    ASSERT_EQ(newest.exitCode, 0) << newest.err;
    const std::string before = newest.out.substr(0, newest.out.find('\n'));

    // After a restart, a mail without attachments, with the same answers: no filing-mode prompt.
    auto note = file("note.eml", testsupport::TestRepository::password("JOE"));
    ASSERT_EQ(note.exitCode, 0) << note.out << note.err;
    EXPECT_NE(note.out.find("with 0 attachment(s)"), std::string::npos) << note.out;
    EXPECT_EQ(declared(note.out), 1) << note.out;
    auto newer = testsupport::runProcess({setup, "records", "--root", root, "--after", before});
    ASSERT_EQ(newer.exitCode, 0) << newer.err;
    EXPECT_NE(newer.out.find("Move of the archive room"), std::string::npos) << newer.out;
    EXPECT_EQ(newer.out.find("Quarterly report"), std::string::npos) << newer.out;

    auto listed = testsupport::runProcess({setup, "list", "--root", root});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const auto items = listed.out.find("Filed items"), records = listed.out.find("Their records ("),
               links = listed.out.find("Their links ("), perms = listed.out.find("Their permissions (");
    ASSERT_TRUE(items != std::string::npos && records != std::string::npos && links != std::string::npos &&
                perms != std::string::npos)
        << listed.out;
    auto countLines = [&](std::size_t from, std::size_t to) {
        int n = 0;
        for (std::size_t at = from; (at = listed.out.find("\n  ", at)) != std::string::npos && at < to; ++at) ++n;
        return n;
    };
    EXPECT_EQ(countLines(items, records), 4) << listed.out;
    EXPECT_EQ(countLines(records, links), 4) << listed.out;
    // Each record is filed in a folder; the attachments are cross-referenced from their mail.
    EXPECT_EQ(countLines(links, perms), 6) << listed.out;
    EXPECT_NE(listed.out.find("Cross-references: "), std::string::npos) << listed.out;
    // Rights by name, principals by name and host.
    EXPECT_NE(listed.out.find(": user JOE of host LIBSRV: read item, read parts (136)"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find(": group FINANCE of host LIBSRV: add, read item, supersede, read parts (201)"),
              std::string::npos)
        << listed.out;
    EXPECT_EQ(listed.out.find("@%@"), std::string::npos) << listed.out;

    // Removing takes the whole installation, and only a folder that pvosetup made.
    const std::string other = dir.file("other");
    std::filesystem::create_directories(other);
    testsupport::writeFile(other + "/keep.txt", "mine");
    EXPECT_EQ(testsupport::runProcess({setup, "remove", "--root", other}).exitCode, 1);
    EXPECT_TRUE(testsupport::exists(other + "/keep.txt"));
    auto removed = testsupport::runProcess({setup, "remove", "--root", root});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_FALSE(testsupport::exists(root));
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
                           "Subject: Gr\xFC\xDF"
                           "e aus K\xF6ln\r\n"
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
    EXPECT_NE(filed.out.find("Filing \"Gr\xC3\xBC\xC3\x9F"
                             "e aus K\xC3\xB6ln\" from J\xC3\xBCrgen M\xC3\xBCller"),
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
