// The installation set-up that the main job runs: a root with its log folder
// and key file, the sample repository, a running engine and the configuration
// item that points at it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <thread>

#include "platform/connector/rz.h"
#include "repository/oxbycfg.h"
#include "testsupport/engine.h"
#include "testsupport/process.h"
#include "testsupport/repository.h"
#include "testsupport/tempdir.h"

namespace {

// A file of /proc, read with read(2): a process that ends while it is read makes the read fail
// with ESRCH, which a stream turns into an exception; here it is just gone ("").
std::string procFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Whether a process runs: one that has exited and waits to be reaped by its parent does not.
bool runs(pid_t pid) {
    const std::string line = procFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace

TEST(Setup, UpMakesAnInstallationWhoseConfigurationPointsAtItsEngineAndDownStopsIt) {
    testsupport::TempDir dir;
    const std::string root = dir.file("root");
    auto up = testsupport::runProcess({testsupport::programPath("pvosetup"), "up", "--root", root});
    ASSERT_EQ(up.exitCode, 0) << up.err;
    const std::string url = testsupport::printedSetting(up.out, "PVO_ENGINE_URL");
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << up.out;
    // Sealing the configuration says who can read its passwords.
    EXPECT_NE(up.err.find("every user who may file can unseal this configuration with " + root + "/etc/pvo.key"),
              std::string::npos)
        << up.err;

    struct stat st {};
    ASSERT_EQ(::stat((root + "/etc/pvo.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((root + "/logs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    ASSERT_EQ(::stat((root + "/repository/srva.rzdb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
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
    ::setenv("PVO_KEY_FILE", testsupport::printedSetting(up.out, "PVO_KEY_FILE").c_str(), 1);
    ::setenv("RZ_DATASOURCES", testsupport::printedSetting(up.out, "RZ_DATASOURCES").c_str(), 1);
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
    EXPECT_FALSE(runs(pid)) << "the engine still runs";
}

// Under a umask that would let anyone write, the installation's folders and files still get
// their own modes: nobody but the owner can replace the key file, the stores or the settings.
TEST(Setup, EveryFolderAndFileGetsItsOwnModeWhateverTheUmask) {
    testsupport::TempDir dir;
    const std::string root = dir.file("root");
    const mode_t before = ::umask(0);
    auto up = testsupport::runProcess({testsupport::programPath("pvosetup"), "up", "--root", root});
    ::umask(before);
    ASSERT_EQ(up.exitCode, 0) << up.err;
    const std::pair<const char*, unsigned> expected[] = {
        {"", 0750},
        {"/etc", 0700},
        {"/repository", 0700},
        {"/records", 0700},
        {"/config", 0700},
        {"/logs", 0750},
        {"/help", 0750},
        {"/Tamsel", 0750},
        {"/engine.url", 0640},
        {"/engine.pid", 0640},
        {"/Tamsel/orvik.dtd", 0640},
        {"/etc/pvo.key", 0600},
        {"/repository/srva.rzdb", 0640},
        {"/records/records.db", 0600},
        {"/logs/records-engine.log", 0600},
    };
    for (const auto& [path, mode] : expected) {
        SCOPED_TRACE(root + path);
        struct stat st {};
        ASSERT_EQ(::stat((root + path).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode);
    }
    EXPECT_EQ(testsupport::runProcess({testsupport::programPath("pvosetup"), "down", "--root", root}).exitCode, 0);
}

namespace {

// The engines that serve an installation's store: running records-engine processes (not dead
// ones left unreaped) whose --data is its records folder.
std::vector<pid_t> servingEngines(const std::string& root) {
    std::vector<pid_t> found;
    const std::string data = std::string("--data") + '\0' + root + "/records" + '\0';
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Processes of the whole machine come and go while they are listed.
        const std::string line = procFile(entry.path() / "stat"), args = procFile(entry.path() / "cmdline");
        if (line.find("(records-engine)") == std::string::npos) continue;
        if (runs(std::stoi(name)) && args.find(data) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

bool engineAnswers(const std::string& url) {
    return !url.empty() &&
           testsupport::httpPost(url + "pvoViewRecordlogin.do", "", "application/x-www-form-urlencoded").status == 403;
}

// Engines whose set-up was killed come to this process (a subreaper), as to an init: they can be
// seen dead and unreaped, as under an init that never reaps, and are reaped at the end.
struct Subreaper {
    Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~Subreaper() {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        reap();
    }
    // Between programs run: none of theirs is reaped here.
    void reap() {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
    }
};

}  // namespace

// A set-up killed at any of its steps leaves at most one engine on the store, and the next one
// comes up with exactly one that answers; down then leaves none, and an engine that died without
// being reaped is not taken for a running one.
TEST(Setup, AnUpKilledAtAnyStepLeavesOneEngineAtMostOnTheStore) {
    Subreaper reaper;
    testsupport::TempDir dir;
    const std::string root = dir.file("root"), setup = testsupport::programPath("pvosetup");
    for (const char* step :
         {"folders", "key", "repository", "engine-started", "engine-pid", "engine-answered", "engine-url"}) {
        SCOPED_TRACE(step);
        // From an installation whose engine is down, so that up goes through every step.
        EXPECT_EQ(testsupport::runProcess({setup, "down", "--root", root}).exitCode, 0);
        EXPECT_TRUE(servingEngines(root).empty());
        reaper.reap();
        testsupport::ProcessOptions killed;
        killed.env["PVO_SETUP_KILL_AT"] = step;
        EXPECT_EQ(testsupport::runProcess({setup, "up", "--root", root}, killed).exitCode, -1) << "not killed";
        EXPECT_LE(servingEngines(root).size(), 1u);
        auto up = testsupport::runProcess({setup, "up", "--root", root});
        ASSERT_EQ(up.exitCode, 0) << up.err;
        EXPECT_EQ(servingEngines(root).size(), 1u);
        EXPECT_TRUE(engineAnswers(testsupport::printedSetting(up.out, "PVO_ENGINE_URL")));
    }

    // The engine dies and nobody reaps it: the next set-up starts one that answers.
    const std::vector<pid_t> serving = servingEngines(root);
    ASSERT_EQ(serving.size(), 1u);
    ASSERT_EQ(::kill(serving[0], SIGKILL), 0);
    for (int i = 0; i < 500 && !servingEngines(root).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto up = testsupport::runProcess({setup, "up", "--root", root});
    ASSERT_EQ(up.exitCode, 0) << up.err;
    EXPECT_TRUE(engineAnswers(testsupport::printedSetting(up.out, "PVO_ENGINE_URL"))) << up.out;
    EXPECT_EQ(servingEngines(root).size(), 1u);

    auto down = testsupport::runProcess({setup, "down", "--root", root});
    EXPECT_EQ(down.exitCode, 0) << down.err;
    EXPECT_TRUE(servingEngines(root).empty());
    EXPECT_FALSE(testsupport::exists(root + "/engine.pid"));
}

// A first set-up killed, repository loader and all, while the repository is being loaded (as soon
// as each of its files is made) and at the steps after the load. The next set-up comes up whole,
// with the sample repository.
TEST(Setup, AFirstUpKilledWhileItLoadsTheRepositoryIsTakenUpByTheNext) {
    Subreaper reaper;
    const std::string setup = testsupport::programPath("pvosetup");
    for (const char* made : {"srva.rzdb", "srvb.rzdb", "datasources", "repository-loaded", "repository-exchanged"}) {
        SCOPED_TRACE(made);
        testsupport::TempDir dir;
        const std::string root = dir.file("root");
        if (std::string(made).rfind("repository-", 0) == 0) {
            testsupport::ProcessOptions killed;
            killed.env["PVO_SETUP_KILL_AT"] = made;
            EXPECT_EQ(testsupport::runProcess({setup, "up", "--root", root}, killed).exitCode, -1) << "not killed";
        } else {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::setpgid(0, 0);
                const int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 1);
                ::dup2(null, 2);
                ::execl(setup.c_str(), setup.c_str(), "up", "--root", root.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::setpgid(child, child);
            bool seen = false;
            for (int i = 0; i < 30000 && !seen && ::waitpid(child, nullptr, WNOHANG) == 0; ++i) {
                for (const char* folder : {"/repository/", "/repository.loading/"})
                    seen = seen || testsupport::exists(root + folder + made);
                if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ASSERT_TRUE(seen) << "the load made no " << made;
            ::kill(-child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        reaper.reap();
        auto up = testsupport::runProcess({setup, "up", "--root", root});
        ASSERT_EQ(up.exitCode, 0) << up.err;
        auto list = testsupport::runProcess(
            {testsupport::programPath("repoadmin"), "--repository", root + "/repository", "list"});
        EXPECT_NE(list.out.find("SRVA\t"), std::string::npos) << list.out;
        EXPECT_NE(list.out.find("SRVB\t"), std::string::npos) << list.out;
        EXPECT_FALSE(testsupport::exists(root + "/repository.loading"));
        EXPECT_EQ(testsupport::runProcess({setup, "down", "--root", root}).exitCode, 0);
    }
}

// An up that cannot write the engine's address fails: the next one would not know the engine and
// would start another in its place. Once it can, the next up comes up with one engine.
TEST(Setup, AnUpThatCannotWriteTheEnginesAddressFails) {
    testsupport::TempDir dir;
    const std::string root = dir.file("root"), setup = testsupport::programPath("pvosetup");
    ASSERT_EQ(testsupport::runProcess({setup, "up", "--root", root}).exitCode, 0);
    ASSERT_EQ(testsupport::runProcess({setup, "down", "--root", root}).exitCode, 0);
    std::filesystem::remove(root + "/engine.url");
    std::filesystem::create_directory(root + "/engine.url");  // a file that cannot be replaced
    auto failed = testsupport::runProcess({setup, "up", "--root", root});
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_NE(failed.err.find("engine.url"), std::string::npos) << failed.err;
    std::filesystem::remove(root + "/engine.url");
    auto up = testsupport::runProcess({setup, "up", "--root", root});
    ASSERT_EQ(up.exitCode, 0) << up.err;
    EXPECT_EQ(servingEngines(root).size(), 1u);
    EXPECT_TRUE(engineAnswers(testsupport::printedSetting(up.out, "PVO_ENGINE_URL")));
    EXPECT_EQ(testsupport::runProcess({setup, "down", "--root", root}).exitCode, 0);
}

// down waits for the engine to exit, kills it after its grace period and says so; remove stops the
// engine before it deletes the store under it.
TEST(Setup, DownWaitsForTheEngineAndRemoveNeverDeletesUnderIt) {
    Subreaper reaper;
    testsupport::TempDir dir;
    const std::string root = dir.file("root"), setup = testsupport::programPath("pvosetup");
    ASSERT_EQ(testsupport::runProcess({setup, "up", "--root", root}).exitCode, 0);
    std::vector<pid_t> serving = servingEngines(root);
    ASSERT_EQ(serving.size(), 1u);
    // A stopped engine does not end at SIGTERM: down waits its grace, then kills it.
    ASSERT_EQ(::kill(serving[0], SIGSTOP), 0);
    testsupport::ProcessOptions quick;
    quick.env["PVO_SETUP_STOP_GRACE"] = "1";
    auto down = testsupport::runProcess({setup, "down", "--root", root}, quick);
    EXPECT_EQ(down.exitCode, 0) << down.err;
    EXPECT_NE(down.err.find("did not stop within 1 s; killing it"), std::string::npos) << down.err;
    EXPECT_TRUE(servingEngines(root).empty());

    ASSERT_EQ(testsupport::runProcess({setup, "up", "--root", root}).exitCode, 0);
    serving = servingEngines(root);
    ASSERT_EQ(serving.size(), 1u);
    auto removed = testsupport::runProcess({setup, "remove", "--root", root});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_TRUE(servingEngines(root).empty());
    EXPECT_FALSE(testsupport::exists(root));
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
          Case{{setup, "records", "--root", "/x", "--engine", "http://127.0.0.1:1/"}, "unknown option '--engine'"},
          Case{{setup, "list", "--root"}, "option '--root' needs a value"},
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
        testsupport::useInstallation(up.out, o);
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

    testsupport::ProcessOptions wide;
    wide.env["COLUMNS"] = "200";
    auto listed = testsupport::runProcess({setup, "list", "--root", root}, wide);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const auto items = listed.out.find("Filed items"), records = listed.out.find("Their records ("),
               links = listed.out.find("Their links ("), perms = listed.out.find("Their permissions (");
    ASSERT_TRUE(items != std::string::npos && records != std::string::npos && links != std::string::npos &&
                perms != std::string::npos)
        << listed.out;
    // Rows begin two blanks in; the lines that continue a row begin further in.
    auto countLines = [&](std::size_t from, std::size_t to) {
        int n = 0;
        for (std::size_t at = from; (at = listed.out.find("\n  ", at)) != std::string::npos && at < to; ++at)
            if (listed.out[at + 3] != ' ') ++n;
        return n;
    };
    EXPECT_EQ(countLines(items, records), 4) << listed.out;
    EXPECT_EQ(countLines(records, links), 4) << listed.out;
    // Each record is filed in a folder; the attachments are cross-referenced from their mail.
    EXPECT_EQ(countLines(links, perms), 6) << listed.out;
    EXPECT_NE(listed.out.find("Cross-references: "), std::string::npos) << listed.out;
    // Rights by name, principals by name and host.
    EXPECT_TRUE(
        std::regex_search(listed.out, std::regex(R"(: +user JOE of host LIBSRV: +read item, read parts \(136\))")))
        << listed.out;
    EXPECT_TRUE(std::regex_search(
        listed.out,
        std::regex(R"(: +group FINANCE of host LIBSRV: +add, read item, link, supersede, read parts \(233\))")))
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
// attachment under its name with the separator replaced, so the mail is filed whole.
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
    testsupport::useInstallation(up.out, o);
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

// Two adjacent base64 words of which the first ends in "=", an attachment named by the user and
// an attached message; at trace level 1, since a filing that succeeds writes no error line.
TEST(MainJob, EveryEncodedWordAndEveryAttachmentsNameIsKept) {
    testsupport::TempDir dir;
    const std::string root = dir.file("root");
    auto up = testsupport::runProcess({testsupport::programPath("pvosetup"), "up", "--root", root});
    ASSERT_EQ(up.exitCode, 0) << up.err;
    const std::string mail = dir.file("words.eml");
    testsupport::writeFile(mail,
                           "From: =?UTF-8?Q?J=C3=BCrgen?= <jm@example.com>\r\n"
                           "To: Bob <bob@example.com>\r\n"
                           "Subject: =?UTF-8?B?5Lu25ZCNIA==?= =?UTF-8?B?4pyT?=\r\n"
                           "Date: Tue, 09 Sep 2003 10:00:00 +0000\r\n"
                           "MIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                           "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                           "--b\r\nContent-Type: application/pdf\r\n"
                           "Content-Disposition: attachment; filename=\"report;v2.pdf\"\r\n\r\npdf\r\n"
                           "--b\r\nContent-Type: message/rfc822\r\n\r\n"
                           "From: ann@example.org\r\nSubject: Minutes of May\r\n\r\nthe minutes\r\n"
                           "--b--\r\n");
    testsupport::writeFile(dir.file("answers.json"),
                           R"([{"dialog": "OxbyEmailModeDlg", "set": {"1001": true}, "press": "OK"},
                               {"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish", "repeat": true}])");
    testsupport::ProcessOptions o;
    testsupport::useInstallation(up.out, o);
    o.env["PVO_UI_ANSWERS"] = dir.file("answers.json");
    o.env["QT_QPA_PLATFORM"] = "offscreen";
    o.env["PVO_TRACE_LEVEL"] = "1";
    o.env["SORVELL_PASSWORD"] = testsupport::TestRepository::password("JOE");
    auto filed = testsupport::runProcess(
        {testsupport::programPath("sorvellhost"), "--server", "SRVA", "--user", "JOE", mail}, o);
    testsupport::ProcessOptions wide;
    wide.env["COLUMNS"] = "200";
    auto listed = testsupport::runProcess({testsupport::programPath("pvosetup"), "list", "--root", root}, wide);
    testsupport::runProcess({testsupport::programPath("pvosetup"), "down", "--root", root});
    ASSERT_EQ(filed.exitCode, 0) << filed.out << filed.err;
    EXPECT_NE(filed.out.find("Filing \"\xE4\xBB\xB6\xE5\x90\x8D \xE2\x9C\x93\" from J\xC3\xBCrgen"), std::string::npos)
        << filed.out;
    EXPECT_NE(filed.out.find("with 2 attachment(s)"), std::string::npos) << filed.out;
    EXPECT_NE(listed.out.find("Attachment 1 (report_v2.pdf)"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("Attachment 2 (Minutes of May.eml)"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("FlPlnCmpntTtl=\xE4\xBB\xB6\xE5\x90\x8D \xE2\x9C\x93"), std::string::npos) << listed.out;
    const std::string log = testsupport::readFile(root + "/logs/pvotrace.log");
    EXPECT_EQ(log.find("[!ERR!]"), std::string::npos) << log;
}

// What a filing killed midway leaves: an item never declared, and a declared record whose item
// never got its declared state. The listing shows them marked, in lines that fit the width.
TEST(MainJob, TheListingShowsWhatAnUnfinishedFilingLeftInColumnsThatFit) {
    testsupport::TempDir dir;
    const std::string root = dir.file("root"), setup = testsupport::programPath("pvosetup");
    auto up = testsupport::runProcess({setup, "up", "--root", root});
    ASSERT_EQ(up.exitCode, 0) << up.err;
    testsupport::ProcessOptions o;
    testsupport::useInstallation(up.out, o);
    o.env["PVO_UI_ANSWERS"] = testsupport::sourceDir() + "/samples/mail/answers.json";
    o.env["QT_QPA_PLATFORM"] = "offscreen";
    o.env["SORVELL_PASSWORD"] = testsupport::TestRepository::password("JOE");
    auto filed = testsupport::runProcess({testsupport::programPath("sorvellhost"), "--server", "SRVA", "--user", "JOE",
                                          testsupport::sourceDir() + "/samples/mail/sample.eml"},
                                         o);
    testsupport::runProcess({setup, "down", "--root", root});
    ASSERT_EQ(filed.exitCode, 0) << filed.out << filed.err;

    ::setenv("PVO_KEY_FILE", testsupport::printedSetting(up.out, "PVO_KEY_FILE").c_str(), 1);
    ::setenv("RZ_DATASOURCES", testsupport::printedSetting(up.out, "RZ_DATASOURCES").c_str(), 1);
    std::string stranded;
    {
        RzDatastoreJop admin;
        admin.connect(RzString("SRVA"), RzString("pvoadmin"),
                      RzString(testsupport::TestRepository::password("pvoadmin")), RzString(""));
        // The second attachment's item never got its declared state ...
        std::unique_ptr<RzDDO> item(admin.createDDO(RzString("PvoEmail.29")));
        item->retrieve();
        admin.checkOut(item.get());
        item->setData(item->dataId(RzString("Wendra")), RzAny("no"));
        item->update();
        admin.checkIn(item.get());
        // ... and a further attachment was stored but never declared.
        std::unique_ptr<RzDDO> extra(admin.createDDO(RzString("PvoEmail"), RZ_KIND_ITEM));
        extra->setData(extra->dataId(RzString("Wendra")), RzAny("no"));
        extra->setData(extra->dataId(RzString("FlPlnCmpntNm")), RzAny("Mail stranded Attachment 3"));
        extra->add();
        stranded = extra->pidString().str();
    }
    ::unsetenv("RZ_DATASOURCES");
    ::unsetenv("PVO_KEY_FILE");

    testsupport::ProcessOptions narrow;
    narrow.env["COLUMNS"] = "72";
    auto listed = testsupport::runProcess({setup, "list", "--root", root}, narrow);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const std::string& out = listed.out;
    auto lineOf = [&](const std::string& what) {
        const std::size_t at = out.find(what);
        if (at == std::string::npos) return std::string();
        const std::size_t from = out.rfind('\n', at) + 1;
        return out.substr(from, out.find('\n', at) - from);
    };
    EXPECT_NE(lineOf("PvoEmail.13").find("yes"), std::string::npos) << out;
    EXPECT_NE(lineOf("PvoEmail.29").find("NO"), std::string::npos) << out;
    EXPECT_NE(lineOf(stranded).find("NO"), std::string::npos) << out;
    // The marks, with the listing's line breaks and indents taken out.
    std::string flat;
    for (char c : out)
        if (!((c == ' ' || c == '\n') && !flat.empty() && flat.back() == ' ')) flat += c == '\n' ? ' ' : c;
    EXPECT_NE(
        flat.find("Attachment 2 (minutes.html) LEFT BY AN UNFINISHED FILING: has its record, not marked declared"),
        std::string::npos)
        << out;
    EXPECT_NE(flat.find("Mail stranded Attachment 3 LEFT BY AN UNFINISHED FILING: never declared"), std::string::npos)
        << out;
    EXPECT_NE(flat.find("XtRecID=PvoEmail.29 (host LIBSRV) LEFT BY AN UNFINISHED FILING: its item PvoEmail.29 is not "
                        "marked declared"),
              std::string::npos)
        << out;
    int marks = 0;
    for (std::size_t at = 0; (at = flat.find("UNFINISHED", at)) != std::string::npos; ++at) ++marks;
    EXPECT_EQ(marks, 3) << out;
    // Every value is there, and no line is wider than the terminal.
    EXPECT_NE(flat.find("Kv_OtherRecipients=Bob Reader <bob@example.org>"), std::string::npos) << out;
    std::size_t widest = 0;
    for (std::size_t at = 0, end; at < out.size(); at = end + 1) {
        end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        widest = std::max(widest, end - at);
    }
    EXPECT_LE(widest, 72u) << out;

    // What one run filed, and a count of the rest.
    auto newest = testsupport::runProcess({setup, "records", "--root", root, "--after", "1006"});
    ASSERT_EQ(newest.exitCode, 0) << newest.err;
    EXPECT_EQ(newest.out.find("\n  1006  E-mail record"), std::string::npos) << newest.out;
    EXPECT_NE(newest.out.find("\n  1007  Document record"), std::string::npos) << newest.out;
    EXPECT_NE(newest.out.find("\n1 earlier filed record(s) not shown"), std::string::npos) << newest.out;
}

TEST(MainJob, HostUsage) {
    auto help = testsupport::runProcess({testsupport::programPath("sorvellhost"), "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: sorvellhost"), std::string::npos);
    EXPECT_EQ(testsupport::runProcess({testsupport::programPath("sorvellhost")}).exitCode, 2);
    EXPECT_EQ(testsupport::runProcess({testsupport::programPath("sorvellhost"), "/no/such.eml"}).exitCode, 1);
}
