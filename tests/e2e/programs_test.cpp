// Every program reads its command line the same way: --name=value as well as --name value,
// "--" ends the options, bad usage is told on stderr with status 2, and --help or --version
// succeed only on a line that is otherwise valid.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/engine.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace {

struct Program {
    const char* name;
    const char* valueOption;  // an option that takes a value; null for a program without one
    const char* flagOption;   // an option that takes none; null for a program without one
    // After "--", "--help" (or what stands here) is an operand: the line and what it ends in.
    std::vector<std::string> afterDashDash;
    int dashDashStatus;
    const char* dashDashError;
};

const Program kPrograms[] = {
    {"pvokey", "key-file", nullptr, {"--", "--help"}, 2, "unexpected argument '--help'"},
    {"rastel", nullptr, nullptr, {"--", "--help"}, 2, "unexpected argument '--help'"},
    {"repoadmin", "repository", nullptr, {"--", "--help"}, 2, "unknown command \"--help\""},
    {"pvosetup", nullptr, nullptr, {"--", "--help"}, 2, "unknown command \"--help\""},
    {"sorvellhost", "server", "sending", {"--", "--help"}, 1, "cannot open --help"},
    {"mabrickhost", "definition", "send", {"--", "--help"}, 2, "unexpected argument '--help'"},
    {"tolvanehost", "url", "no-login", {"--", "--help"}, 2, "'--help' comes before any --call"},
    {"pymhost", nullptr, nullptr, {"--", "--help"}, 2, "unknown command '--help'"},
    {"ombreyhost", "steps", nullptr, {"--", "--help"}, 2, "unexpected argument '--help'"},
    {"meskel", nullptr, nullptr, {"--", "--help"}, 255, "meskel: "},
    {"records-engine", "data", "control", {"--", "--help"}, 2, "unexpected argument '--help'"},
    {"wemmer", nullptr, nullptr, {"--", "--help"}, 2, "is not \"SERVER\" \"DATABASE\" \"NOTEID\""},
    {"vaskel", nullptr, nullptr, {"--", "--help"}, 2, "missing arguments"},
    {"gwsample", "description", nullptr, {"--", "--x", "y"}, 2, "too many arguments"},
};

class Programs : public ::testing::TestWithParam<Program> {
protected:
    testsupport::ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), testsupport::programPath(GetParam().name));
        testsupport::ProcessOptions options;
        options.cwd = dir_.path();  // nothing a mistaken line might make lands in the tree
        options.env["PVOROOT"] = dir_.path();
        options.env["PVO_UI_ANSWERS"] = std::nullopt;
        return testsupport::runProcess(args, options);
    }
    testsupport::TempDir dir_;
};

std::string hint(const Program& p) { return std::string("Try '") + p.name + " --help'.\n"; }

TEST_P(Programs, RefuseBadUsageOnStderrWithStatusTwo) {
    const Program& p = GetParam();
    const std::string name = p.name;
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    std::vector<Case> cases = {
        {{"--no-such-option"}, name + ": unknown option '--no-such-option'\n"},
        {{"--no-such-option=1"}, name + ": unknown option '--no-such-option'\n"},
        {{"-Z"}, name + ": unknown option '-Z'\n"},
        // --help and --version answer only a line that is otherwise valid.
        {{"--no-such-option", "--help"}, "unknown option '--no-such-option'"},
        {{"--help", "--no-such-option"}, "unknown option '--no-such-option'"},
        {{"--version", "--no-such-option"}, "unknown option '--no-such-option'"},
        {{"--help=yes"}, "option '--help' takes no value"},
    };
    if (p.valueOption) cases.push_back({{std::string("--") + p.valueOption}, "needs a value"});
    if (p.valueOption) cases.push_back({{"--help", std::string("--") + p.valueOption}, "needs a value"});
    if (p.flagOption) cases.push_back({{std::string("--") + p.flagOption + "=1"}, "takes no value"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        testsupport::ProcessResult r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(hint(p)), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_P(Programs, AnswerHelpAndVersionAnywhereOnAValidLine) {
    const Program& p = GetParam();
    testsupport::ProcessResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_NE(help.out.find("sage: "), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(run({"-h"}).out, help.out);

    testsupport::ProcessResult version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string(p.name) + " " + PVO_VERSION + "\n");
    if (p.valueOption) {
        // Both forms of a value, with the question after them.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{std::string("--") + p.valueOption + "=x", "--version"},
              std::vector<std::string>{std::string("--") + p.valueOption, "x", "--version"}}) {
            testsupport::ProcessResult r = run(args);
            EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
            EXPECT_EQ(r.out, version.out);
        }
    }
}

// The programs of the groupware road name what they read from the environment, as the man
// pages made from their help then do.
TEST(GroupwarePrograms, NameTheEnvironmentTheyRead) {
    for (const char* name : {"wemmer", "vaskel", "meskel"}) {
        const testsupport::ProcessResult help = testsupport::runProcess({testsupport::programPath(name), "--help"});
        for (const char* variable : {"ZEPHRIN_HOME", "PVOROOT", "RZ_DATASOURCES", "PVO_KEY_FILE"})
            EXPECT_NE(help.out.find(variable), std::string::npos) << name << " --help names no " << variable;
    }
}

TEST_P(Programs, TakeWhatFollowsDashDashAsOperands) {
    const Program& p = GetParam();
    testsupport::ProcessResult r = run(p.afterDashDash);
    EXPECT_EQ(r.exitCode, p.dashDashStatus) << r.err;
    EXPECT_NE(r.err.find(p.dashDashError), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Every, Programs, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace

namespace {

constexpr uid_t kOtherUser = 65534;

// A program started as a user other than root, its standard output in a pipe: as uid 65534 when
// the test runs as root, so that /proc shows the owner that a dumpable child has.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int in = -1;  // its standard input
};

Child startAsUser(const std::vector<std::string>& argv, const std::string& cwd, const std::string& variable) {
    int out[2], in[2];
    if (::pipe(out) != 0) return {};
    if (::pipe(in) != 0) return {};
    Child c;
    c.pid = ::fork();
    if (c.pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(in[0], 0);
        ::close(out[0]);
        ::close(out[1]);
        ::close(in[0]);
        ::close(in[1]);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0))
            ::_exit(126);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::setenv("PVOROOT", cwd.c_str(), 1);
        ::putenv(const_cast<char*>(variable.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    c.out = out[0];
    c.in = in[1];
    return c;
}

// Whether the other user can run these programs and read these files: a build under a
// folder private to root cannot be reached, and then there is no other user to test with.
bool otherUserReaches(const std::vector<std::string>& programs, const std::vector<std::string>& files) {
    if (::geteuid() != 0) return true;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(1);
        for (const std::string& p : programs)
            if (::access(p.c_str(), X_OK) != 0) ::_exit(1);
        for (const std::string& f : files)
            if (::access(f.c_str(), R_OK) != 0) ::_exit(1);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uid_t procOwner(pid_t pid) {
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &st) == 0 ? st.st_uid : kOtherUser;
}

int waitFor(Child& c) {
    int status = 0;
    if (c.in >= 0) ::close(c.in);
    ::waitpid(c.pid, &status, 0);
    ::close(c.out);
    return status;
}

}  // namespace

// The programs that hold a password make themselves non-dumpable at start: no core file holds
// it, and their user's other processes cannot read their memory; /proc then shows their files as
// root's. The filing host is caught while it opens its message (its password read by then), the
// records engine once it serves.
TEST(SecretHolders, MakeThemselvesNonDumpable) {
    const std::string seed = testsupport::sourceDir() + "/samples/records-engine/seed.sql";
    if (!otherUserReaches({testsupport::programPath("sorvellhost"), testsupport::programPath("records-engine"),
                           testsupport::programPath("pvosetup"), testsupport::programPath("repoadmin")},
                          {seed}))
        GTEST_SKIP() << "uid " << kOtherUser << " cannot reach the build or the sources (a folder private to root)";
    testsupport::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // the other user works in it
    // The host refuses a message that is no regular file: it is caught while its repository
    // logon reads the list of data sources, a FIFO.
    const std::string message = dir.file("message.eml"), fifo = dir.file("datasources");
    testsupport::writeFile(message, "From: A <a@x>\r\nSubject: s\r\n\r\nbody\r\n");
    ASSERT_EQ(::chmod(message.c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);

    ::setenv("RZ_DATASOURCES", fifo.c_str(), 1);
    Child host = startAsUser({testsupport::programPath("sorvellhost"), "--server", "SRVA", "--user", "JOE", message},
                             dir.path(), "SORVELL_PASSWORD=joe-secret");
    ::unsetenv("RZ_DATASOURCES");
    ASSERT_GT(host.pid, 0);
    // A writer can open the FIFO only once the host has opened it to read.
    int writer = -1;
    for (int i = 0; i < 3000 && writer < 0; ++i) {
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0 || ::waitpid(host.pid, nullptr, WNOHANG) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(writer, 0) << "the filing host never read its data sources";
    EXPECT_EQ(procOwner(host.pid), 0u) << "sorvellhost is dumpable";
    ::close(writer);
    // Caught waiting to read (it reads the list again), a stop ends it at once.
    ::kill(host.pid, SIGTERM);
    const int stopped = waitFor(host);
    EXPECT_TRUE(WIFSIGNALED(stopped) && WTERMSIG(stopped) == SIGTERM) << stopped;

    const std::string data = dir.file("records");
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(data.c_str(), kOtherUser, kOtherUser), 0);
    }
    Child engine = startAsUser({testsupport::programPath("records-engine"), "--data", data, "--seed", seed}, dir.path(),
                               "PVO_UNUSED=1");
    ASSERT_GT(engine.pid, 0);
    std::string line;
    for (char c; ::read(engine.out, &c, 1) == 1 && c != '\n';) line += c;
    EXPECT_EQ(line.rfind("http://", 0), 0u) << line;
    EXPECT_EQ(procOwner(engine.pid), 0u) << "records-engine is dumpable";
    // Stopped once it answers: a stop that came before it serves would be lost.
    EXPECT_EQ(testsupport::httpPost(line + "pvoViewRecordlogin.do", "", "application/x-www-form-urlencoded").status,
              403);
    ::kill(engine.pid, SIGTERM);
    waitFor(engine);

    // The hosts that take their password on standard input, caught while they wait for it.
    const std::vector<std::string> hosts[] = {
        {"mabrickhost", "--definition", "1"},
        {"tolvanehost", "--call", "Tolvane.clsLoginManager.getEngineVersion"},
    };
    for (std::vector<std::string> argv : hosts) {
        const std::string program = argv[0];
        SCOPED_TRACE(program);
        argv[0] = testsupport::programPath(program);
        argv.insert(argv.end(), {"--user", "JOE", "--password-stdin"});
        Child waiting = startAsUser(argv, dir.path(), "PVO_UNUSED=1");
        ASSERT_GT(waiting.pid, 0);
        // Only once it runs the program: between the fork and the exec, the change of user hides
        // the child whatever the program does.
        bool hidden = false;
        for (int i = 0; i < 500 && !hidden && ::waitpid(waiting.pid, nullptr, WNOHANG) == 0; ++i) {
            std::ifstream cmdline("/proc/" + std::to_string(waiting.pid) + "/cmdline");
            std::string first;
            hidden = std::getline(cmdline, first, '\0') && first == argv[0] && procOwner(waiting.pid) == 0;
            if (!hidden) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(hidden) << program << " is dumpable while it waits for its password";
        ::kill(waiting.pid, SIGKILL);
        waitFor(waiting);
    }

    // Set-up, caught while the repository it loads waits for its set-up file (a FIFO).
    const std::string samples = dir.file("samples");
    ASSERT_EQ(::mkdir(samples.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((samples + "/repository").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(samples.c_str(), 0777) | ::chmod((samples + "/repository").c_str(), 0777), 0);
    const std::string setupFile = samples + "/repository/repository.setup";
    ASSERT_EQ(::mkfifo(setupFile.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(setupFile.c_str(), 0666), 0);
    Child setup = startAsUser(
        {testsupport::programPath("pvosetup"), "up", "--root", dir.file("installation"), "--samples", samples},
        dir.path(), "PVO_UNUSED=1");
    ASSERT_GT(setup.pid, 0);
    int loading = -1;
    for (int i = 0; i < 3000 && loading < 0 && ::waitpid(setup.pid, nullptr, WNOHANG) == 0; ++i) {
        loading = ::open(setupFile.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (loading < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(loading, 0) << "the set-up never loaded its repository";
    EXPECT_EQ(procOwner(setup.pid), 0u) << "pvosetup is dumpable";
    // The repository's loader, which reads the set-up file's passwords, is the one child.
    std::ifstream children("/proc/" + std::to_string(setup.pid) + "/task/" + std::to_string(setup.pid) + "/children");
    pid_t loader = 0;
    ASSERT_TRUE(children >> loader) << "the set-up's loader is not running";
    EXPECT_EQ(procOwner(loader), 0u) << "repoadmin is dumpable";
    ::close(loading);  // an empty set-up file: the load fails, and so does the set-up
    EXPECT_NE(waitFor(setup), 0);
}
