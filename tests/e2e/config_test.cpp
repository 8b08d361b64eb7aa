// A fresh installation configured entirely through rastel, answered
// unattended, and then used by the mail host to file a message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/connector/rz.h"
#include "platform/crypto/secrets.h"
#include "platform/registry/registry.h"
#include "repository/oxbycfg.h"
#include "testsupport/engine.h"
#include "testsupport/process.h"
#include "testsupport/repository.h"
#include "testsupport/tempdir.h"

namespace {

// The test deletes the engine_value rows under these keys before rastel runs and afterwards
// expects each exactly once, so values already in the engine's store cannot make the check pass.
const char* const kEngineKeys[] = {"QzDocumentID", "QzEmailID", "QzSprsdViewID", "QzCrsRefViewID", "QzVersionViewID"};

// Builds the script that answers rastel's dialogs: each MainDlg press is followed by the entry for
// the dialog it leads to, and the last one presses Exit. The engine's URL goes into two fields of
// RegistrationDlg, 1009 and 1013.
std::string configurationAnswers(const std::string& url, const std::string& adminPassword) {
    // The raw literal is closed and reopened around each spliced value, and nothing escapes them:
    // a quote or backslash in the URL or password would break the JSON.
    return R"([
 {"dialog": "MainDlg", "press": "Logon..."},
 {"dialog": "LoginDlg", "set": {"1002": ")" +
           adminPassword + R"("}, "press": "OK"},
 {"dialog": "MainDlg", "press": "1003"},
 {"dialog": "RegistrationDlg", "set": {"1011": "LIBSRV", "1009": ")" +
           url + R"(", "1012": "QMTDB", "1013": ")" + url +
           R"(", "1014": "adminpw"}, "press": "Save"},
 {"dialog": "MainDlg", "press": "1004"},
 {"dialog": "DefinitionsDlg", "set": {"1015": "20", "1016": "21", "1017": "9", "1018": "7", "1019": "8"}, "press": "Save"},
 {"dialog": "MainDlg", "press": "1005"},
 {"dialog": "HostAppDlg", "set": {"1020": "1", "1021": "hostpw1"}, "press": "Save"},
 {"dialog": "MainDlg", "press": "1006"},
 {"dialog": "QzInfoDlg", "set": {"1023": "PvoEmail"}, "press": "Save"},
 {"dialog": "MainDlg", "press": "Exit"}
])";
}

}  // namespace

TEST(ConfigurationRoad, AFreshInstallationConfiguredByRastelFilesAMail) {
    testsupport::TestRepository repo;
    testsupport::RecordsEngine engine;
    for (const char* key : kEngineKeys) engine.exec(std::string("DELETE FROM engine_value WHERE key='") + key + "'");
    testsupport::TempDir dir;
    const std::string root = dir.file("root");
    std::filesystem::create_directories(root + "/logs");
    testsupport::writeFile(root + "/pvohosts.txt", "");  // the administrator opts in to the password file
    const std::string keyFile = root + "/etc/pvo.key";
    // The key has to exist before rastel starts; the same path goes to the child programs through
    // o.env and to this process for the read-back below.
    pvocrypto::createKeyFile(keyFile);

    testsupport::ProcessOptions o;
    o.env = repo.env();
    o.env["PVOROOT"] = root;
    o.env["PVO_KEY_FILE"] = keyFile;
    o.env["XDG_CONFIG_HOME"] = root + "/config";
    o.env["QT_QPA_PLATFORM"] = "offscreen";
    o.env["PVO_TRACE_LEVEL"] = "3";
    const std::string adminPassword = testsupport::TestRepository::password("pvoadmin");
    testsupport::writeFile(dir.file("configure.json"), configurationAnswers(engine.baseUrl(), adminPassword));
    o.env["PVO_UI_ANSWERS"] = dir.file("configure.json");
    auto configured = testsupport::runProcess({testsupport::programPath("rastel")}, o);
    // Fatal, because everything after it reads what this run wrote.
    ASSERT_EQ(configured.exitCode, 0) << configured.err;

    // What rastel left: the configuration item, the five definitions, the sealed password file.
    ::setenv("PVO_KEY_FILE", keyFile.c_str(), 1);
    {
        // GetOxbycfgInfo runs in this process, which o.env does not reach, hence the setenv around
        // the block. The block also destroys the admin connection before the variable is unset and
        // the open sessions are counted.
        RzDatastoreJop admin;
        admin.connect("SRVA", "pvoadmin", RzString(adminPassword), "");
        OxbycfgInfo_t c;
        ASSERT_EQ(GetOxbycfgInfo(&admin, c), 0);
        EXPECT_EQ(c.LibSer.str(), "LIBSRV");
        EXPECT_EQ(c.MolSURL.str(), engine.baseUrl());
        EXPECT_EQ(c.HostID, 1);
        EXPECT_EQ(c.Outlook.str(), "PvoEmail");
        // The password expected here is the one typed at the logon (1002), not the registration's
        // adminpw or the host's hostpw1.
        EXPECT_EQ(c.PvoPwd.str(), adminPassword);
    }
    ::unsetenv("PVO_KEY_FILE");
    // Comparing with exactly 1 catches a definition that was not saved (0) as well as one inserted
    // twice (2).
    for (const char* key : kEngineKeys)
        EXPECT_EQ(engine.query(std::string("SELECT count(*) FROM engine_value WHERE key='") + key + "'").at(0).at(0),
                  "1")
            << key;
    const std::string hosts = testsupport::readFile(root + "/pvohosts.txt");
    EXPECT_EQ(hosts.rfind("pvo1:", 0), 0u);
    const std::string trace = testsupport::readFile(root + "/logs/pvotrace.log");
    // Finding the closing line shows that the trace was really written, so the search for secrets
    // below does not pass on an empty log.
    EXPECT_NE(trace.find("Rastel: WinMain(), end."), std::string::npos);
    for (const std::string& secret : {adminPassword, std::string("adminpw"), std::string("hostpw1")})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
    EXPECT_EQ(engine.openSessions(), 0);

    // The wizard's recently used classification is a per-user setting, not configuration.
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    // Written under the same config directory that o.env gives sorvellhost; the name's ending,
    // LIBSRV, is the library entered in RegistrationDlg.
    pvo::registry::Key("PVO Records/PVO").set("Quessel", "MRUFPC_LIBSRV", "601,0,0,0,0");
    ::unsetenv("XDG_CONFIG_HOME");
    // Only the answers change and a password is added: the root, key file and config directory
    // stay in o.env, so sorvellhost works on what rastel configured.
    o.env["PVO_UI_ANSWERS"] = testsupport::sourceDir() + "/samples/mail/answers.json";
    o.env["SORVELL_PASSWORD"] = testsupport::TestRepository::password("JOE");
    auto filed = testsupport::runProcess({testsupport::programPath("sorvellhost"), "--server", "SRVA", "--user", "JOE",
                                          testsupport::sourceDir() + "/samples/mail/sample.eml"},
                                         o);
    ASSERT_EQ(filed.exitCode, 0) << filed.out << filed.err;
    int declared = 0;
    // Counts matches: each search resumes one character past the last hit, and npos ends the loop.
    for (std::size_t at = 0; (at = filed.out.find("\tyes\t1::", at)) != std::string::npos; ++at) ++declared;
    EXPECT_EQ(declared, 3) << filed.out;
}

TEST(ConfigurationRoad, UsageAndAnUnansweredDialog) {
    auto help = testsupport::runProcess({testsupport::programPath("rastel"), "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: rastel"), std::string::npos);
    // Bad usage exits with 2, apart from the 1 expected below when a dialog cannot be answered or
    // shown.
    EXPECT_EQ(testsupport::runProcess({testsupport::programPath("rastel"), "--bogus"}).exitCode, 2);

    testsupport::TempDir dir;
    // The script stops after Logon..., so LoginDlg comes up with no entry left for it; the run
    // must fail and name that dialog.
    testsupport::writeFile(dir.file("answers.json"), R"([{"dialog": "MainDlg", "press": "Logon..."}])");
    testsupport::ProcessOptions o;
    o.env["PVO_UI_ANSWERS"] = dir.file("answers.json");
    o.env["QT_QPA_PLATFORM"] = "offscreen";
    o.env["PVOROOT"] = dir.path();
    o.env["XDG_CONFIG_HOME"] = dir.file("config");
    auto run = testsupport::runProcess({testsupport::programPath("rastel")}, o);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("LoginDlg"), std::string::npos) << run.err;

    // Where nobody can answer, rastel refuses at once and says why: offscreen without answers,
    // or no display at all.
    o.env["PVO_UI_ANSWERS"] = std::nullopt;
    auto unseen = testsupport::runProcess({testsupport::programPath("rastel")}, o);
    EXPECT_EQ(unseen.exitCode, 1);
    EXPECT_NE(unseen.err.find("rastel: its dialogs cannot be shown: QT_QPA_PLATFORM=offscreen shows dialogs to nobody"),
              std::string::npos)
        << unseen.err;
    // All three are cleared, since one inherited from a desktop session could give rastel a
    // display and the dialog would then wait for someone.
    for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) o.env[v] = std::nullopt;
    auto headless = testsupport::runProcess({testsupport::programPath("rastel")}, o);
    EXPECT_EQ(headless.exitCode, 1);
    EXPECT_NE(headless.err.find("pvo-ui: a dialog cannot be shown: no display to show dialogs on"), std::string::npos)
        << headless.err;
}
