/*
 * Runs the demo program in child processes under chosen environments and checks the log each run
 * leaves: which lines it holds, where it lies, and that it stays unwritten when its place is
 * unsuitable. A case sets up temporary folders, starts the child through the shared launcher, then
 * compares the log file and the log path the child prints. Since the trace state is set once per
 * process, only the argument checks at the end call the trace function directly in the test
 * process.
 */
#include "trace/oxbytrace.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <map>
#include <optional>
#include <regex>

#include "testsupport/process.h"
#include "testsupport/tempdir.h"

using testsupport::TempDir;

namespace {

// Must agree with the format that timeStamp() writes. The closing bracket right after the seconds
// keeps this pattern from matching a stamp with milliseconds, so the two forms stay
// distinguishable.
const char* const kStamp = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\])";
const char* const kStampMs = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\])";

// Level, place and stream are fixed once per process, so every case runs the
// demo program in a child of its own with the environment of the case.
using Env = std::map<std::string, std::optional<std::string>>;

// Arguments go in groups of four: level, module, function, text. An entry of env without a value
// stands for an unset variable, which the trace code treats differently from an empty one.
testsupport::ProcessResult runDemo(const std::vector<std::string>& lines, const Env& env, const std::string& cwd = {}) {
    std::vector<std::string> argv{testsupport::helperPath("tracedemo")};
    argv.insert(argv.end(), lines.begin(), lines.end());
    testsupport::ProcessOptions options;
    options.env = env;
    options.cwd = cwd;
    return testsupport::runProcess(argv, options);
}

// One line at each level in rising order, so the level in force shows as the point where the log
// stops.
std::vector<std::string> fourLevels() {
    return {"0", "m", "f", "zero", "1", "m", "f", "one", "2", "m", "f", "two", "3", "m", "f", "three"};
}

}  // namespace

TEST(TraceLevel, DecidesWhichLinesAndHeaderAreWritten) {
    struct Case {
        std::optional<std::string> level;
        std::string expected;  // the whole file, time stamps replaced by "@"
    };
    // Follows parseLevel() and the threshold. " +3x" skips the blank, takes the sign and stops at
    // x, giving 3, so all four lines pass. "abc" and "" have no digits and give 0: only the level
    // 0 line passes, and there is no header because that needs a level above 0. With -1 even level
    // 0 is too high, so the log is never opened.
    const Case cases[] = {
        {std::nullopt, "@ [.ALL.] m: f(), zero\n"},
        {"2", "\nPVO_TRACE_LEVEL = 2\n@ [.ALL.] m: f(), zero\n@ [!ERR!] m: f(), one\n@ [.INF.] m: f(), two\n"},
        {" +3x",
         "\nPVO_TRACE_LEVEL = 3\n@ [.ALL.] m: f(), zero\n@ [!ERR!] m: f(), one\n@ [.INF.] m: f(), two\n"
         "@ [.ALL.] m: f(), three\n"},
        {"-1", "(no file)"},
        {"abc", "@ [.ALL.] m: f(), zero\n"},
        {"", "@ [.ALL.] m: f(), zero\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level.value_or("(unset)"));
        // A fresh root for each case, because the log is opened for appending and would otherwise
        // still hold the lines of the case before.
        TempDir root;
        auto r = runDemo(fourLevels(),
                         {{"PVOROOT", root.path()}, {"PVO_TRACE_LEVEL", c.level}, {"PVO_TRACE_MS", std::nullopt}});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string file = root.file("logs/pvotrace.log");
        std::string log = testsupport::exists(file) ? testsupport::readFile(file) : "(no file)";
        // Only the stamps are replaced, so the header, its leading blank line and the order of the
        // lines are compared exactly.
        EXPECT_EQ(std::regex_replace(log, std::regex(kStamp), "@"), c.expected);
    }
}

TEST(TracePlace, FollowsTheRootAndFallsBackToTheCurrentFolder) {
    TempDir cwd;
    TempDir parent;
    // Grows the root by 26 characters at a time until it has at least 300; each folder name stays
    // short, so only the length of the whole path is put to the test.
    std::string longRoot = parent.path();
    while (longRoot.size() < 300) longRoot += "/a-rather-long-folder-name";
    ASSERT_EQ(std::system(("mkdir -p '" + longRoot + "'").c_str()), 0);
    // Makes the parent folder itself a root whose logs entry is no folder. The roots r1 and r2
    // below it are unaffected, as each gets a logs folder of its own.
    testsupport::writeFile(parent.file("logs"), "a file, not a folder");

    struct Case {
        std::string name;
        std::optional<std::string> root;
        std::string expectedLog;
    };
    // The first two cases differ only in the final slash and must both end up with exactly one
    // before logs. "x" is ignored because a root needs at least two characters.
    const Case cases[] = {
        {"no trailing slash", parent.path() + "/r1", parent.path() + "/r1/logs/pvotrace.log"},
        {"trailing slash", parent.path() + "/r2/", parent.path() + "/r2/logs/pvotrace.log"},
        {"long root", longRoot, longRoot + "/logs/pvotrace.log"},
        {"one character", "x", cwd.file("pvotrace.log")},
        {"unset", std::nullopt, cwd.file("pvotrace.log")},
        {"logs is a file", parent.path(), cwd.file("pvotrace.log")},
    };
    ::mkdir((parent.path() + "/r1").c_str(), 0755);
    ::mkdir((parent.path() + "/r2").c_str(), 0755);
    for (const Case& c : cases) {
        // Several cases share the log in the current folder, so it is removed before each run; a
        // line left by an earlier case would otherwise satisfy the search below.
        SCOPED_TRACE(c.name);
        ::unlink(cwd.file("pvotrace.log").c_str());
        auto r = runDemo({"0", "m", "f", "here"}, {{"PVOROOT", c.root}, {"PVO_TRACE_LEVEL", std::nullopt}}, cwd.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("trace log: " + c.expectedLog), std::string::npos) << r.out;
        EXPECT_NE(testsupport::readFile(c.expectedLog).find("m: f(), here\n"), std::string::npos);
    }
}

TEST(TracePlace, NewFolderAndFileGetRestrictedModes) {
    TempDir root;
    ::umask(022);
    // The child inherits the umask set above. 022 takes no bit away from 0750 or 0640, so the
    // modes seen are the ones the library asked for; a umask of 077 would turn them into 0700 and
    // 0600.
    ASSERT_EQ(runDemo({"0", "m", "f", "x"}, {{"PVOROOT", root.path()}}).exitCode, 0);
    struct stat st {};
    ASSERT_EQ(::stat(root.file("logs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    ASSERT_EQ(::stat(root.file("logs/pvotrace.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(TracePlace, NoFileIsMadeUntilALineIsWritten) {
    // Both levels are below the line's 3. With "2" a header would be due, which shows that the
    // header too waits for the first line that passes.
    for (const char* level : {"0", "2"}) {
        SCOPED_TRACE(level);
        TempDir root;
        auto r = runDemo({"3", "m", "f", "too detailed"}, {{"PVOROOT", root.path()}, {"PVO_TRACE_LEVEL", level}});
        ASSERT_EQ(r.exitCode, 0);
        EXPECT_FALSE(testsupport::exists(root.file("logs/pvotrace.log")));
    }
}

TEST(TracePlace, ALinkAtTheLogsPathIsNotFollowed) {
    TempDir elsewhere;
    const std::string target = elsewhere.file("chosen-by-the-planter");
    testsupport::writeFile(target, "untouched\n");
    TempDir root;
    ASSERT_EQ(::mkdir(root.file("logs").c_str(), 0750), 0);
    TempDir cwd;
    struct Case {
        const char* name;
        std::optional<std::string> root;
        std::string link;
    };
    // The two places take different routes through openLog(): one opens the log relative to the
    // logs folder, the other relative to the current folder. The link is the log file itself here,
    // not its folder.
    const Case cases[] = {
        {"under the root", root.path(), root.file("logs/pvotrace.log")},
        {"in the current folder", std::nullopt, cwd.file("pvotrace.log")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::symlink(target.c_str(), c.link.c_str()), 0);
        auto r = runDemo({"0", "m", "f", "planted"}, {{"PVOROOT", c.root}}, cwd.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("trace log: none"), std::string::npos) << r.out;
        EXPECT_EQ(testsupport::readFile(target), "untouched\n");
    }
}

// Only a regular file of the user, with no other name and reached through no link, is written;
// anything else planted at the log's place is left alone and the program goes on without a log.
TEST(TracePlace, OnlyARegularFileOfTheUserReachedThroughNoLinkIsWritten) {
    // The function plant runs before the child and the check it returns runs after, so whatever
    // the check needs is captured by value or shared.
    struct Case {
        const char* name;
        bool inCurrentFolder;
        // Plants something at the log's place (`log`, in a folder `logs` that exists unless the
        // case makes it) and returns a check that nothing reached what was planted.
        std::function<std::function<void()>(const std::string& logs, const std::string& log, TempDir& elsewhere)> plant;
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"a FIFO with a reader", false,
         [](const std::string&, const std::string& log, TempDir&) -> std::function<void()> {
             EXPECT_EQ(::mkfifo(log.c_str(), 0600), 0);
             // Opened without blocking, since no writer exists yet. With this reader present the
             // library's own open can succeed, so the refusal has to come from its test for a
             // regular file.
             auto reader = std::make_shared<int>(::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
             return [reader] {
                 char buf[64];
                 // Zero means no data and no writer, -1 that nothing could be read; a positive
                 // count would mean that trace text had reached the FIFO.
                 EXPECT_LE(::read(*reader, buf, sizeof buf), 0);
                 ::close(*reader);
             };
         }},
        {"a FIFO nobody reads, in the current folder", true,
         [](const std::string&, const std::string& log, TempDir&) -> std::function<void()> {
             // With no reader, a non-blocking open for writing fails at once, while a blocking one
             // would wait and the child would never end.
             EXPECT_EQ(::mkfifo(log.c_str(), 0600), 0);
             return [] {};
         }},
        {"a hard link", false,
         [](const std::string&, const std::string& log, TempDir& elsewhere) -> std::function<void()> {
             std::string target = elsewhere.file("chosen-by-the-planter");
             testsupport::writeFile(target, "untouched\n");
             // The second name raises the link count to 2. The file is otherwise regular and the
             // user's own, so only that count gives it away.
             EXPECT_EQ(::link(target.c_str(), log.c_str()), 0);
             return [target] { EXPECT_EQ(testsupport::readFile(target), "untouched\n"); };
         }},
        {"a logs folder that is a link", false,
         [](const std::string& logs, const std::string&, TempDir& elsewhere) -> std::function<void()> {
             // The loop has already made a real logs folder, which must go before a link can take
             // its name.
             EXPECT_EQ(::rmdir(logs.c_str()), 0);
             EXPECT_EQ(::symlink(elsewhere.path().c_str(), logs.c_str()), 0);
             std::string target = elsewhere.file("pvotrace.log");
             return [target] { EXPECT_FALSE(testsupport::exists(target)); };
         }},
        {"a file of another user", false,
         [](const std::string&, const std::string& log, TempDir&) -> std::function<void()> {
             testsupport::writeFile(log, "untouched\n");
             // Root may write to the file whatever its mode, so it is the comparison of owner and
             // effective user that keeps it untouched.
             EXPECT_EQ(::chown(log.c_str(), 65534, 65534), 0);
             return [log] { EXPECT_EQ(testsupport::readFile(log), "untouched\n"); };
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;  // only root can give a file to another user
        TempDir root, cwd, elsewhere;
        const std::string logs = root.file("logs");
        ASSERT_EQ(::mkdir(logs.c_str(), 0750), 0);
        const std::string log = c.inCurrentFolder ? cwd.file("pvotrace.log") : logs + "/pvotrace.log";
        auto check = c.plant(logs, log, elsewhere);
        // Leaving the root unset sends the log to the child's current folder, where the FIFO was
        // put.
        Env env{{"PVOROOT", c.inCurrentFolder ? std::nullopt : std::optional<std::string>(root.path())}};
        auto r = runDemo({"0", "m", "f", "planted"}, env, cwd.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Having no log is not an error for the caller: the call still returns 0.
        EXPECT_NE(r.out.find("result 0"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("trace log: none"), std::string::npos) << r.out;
        check();
    }
}

// Unlike a logs entry that is a plain file, which falls back to the current folder, a root that is
// itself a file keeps its logs path: lstat() fails, then so does opening the folder. Hence the
// last check that the current folder got no log.
TEST(TracePlace, RootWhereNoFolderCanBeMadeLeavesCallsSucceedingWithoutALog) {
    TempDir parent;
    testsupport::writeFile(parent.file("plain"), "");
    TempDir cwd;
    // "<file>/logs" can never be created, whoever runs the test.
    auto r = runDemo({"0", "m", "f", "lost"}, {{"PVOROOT", parent.file("plain")}}, cwd.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("result 0"), std::string::npos);
    EXPECT_NE(r.out.find("trace log: none"), std::string::npos);
    EXPECT_FALSE(testsupport::exists(cwd.file("pvotrace.log")));
}

TEST(TraceLine, HeadIsPlainTextAndMillisecondsFollowTheVariable) {
    struct Case {
        std::optional<std::string> ms;
        const char* stamp;
    };
    // The variable counts as set even when empty, so "" gives milliseconds just as "1" does.
    for (const Case& c : {Case{std::nullopt, kStamp}, Case{"", kStampMs}, Case{"1", kStampMs}}) {
        SCOPED_TRACE(c.ms.value_or("(unset)"));
        TempDir root;
        // The percent signs in module and function must come out as typed, because both are
        // appended as text and never used as a format.
        auto r = runDemo({"1", "mod%s%n", "fn%d", "100% sure\nsecond line"},
                         {{"PVOROOT", root.path()}, {"PVO_TRACE_LEVEL", "1"}, {"PVO_TRACE_MS", c.ms}});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string log = testsupport::readFile(root.file("logs/pvotrace.log"));
        std::regex line(std::string("\nPVO_TRACE_LEVEL = 1\n") + c.stamp +
                        R"( \[!ERR!\] mod%s%n: fn%d\(\), 100% sure\nsecond line\n)");
        EXPECT_TRUE(std::regex_match(log, line)) << log;
    }
}

TEST(TraceLine, LinesOfTwoProcessesAppendingToOneLogStayWhole) {
    TempDir root;
    const int kLines = 20000;  // enough for the two writers to overlap however they are scheduled
    auto writer = [&](std::string module, char fill) {
        return runDemo({"--repeat", std::to_string(kLines), "0", module, "f", std::string(200, fill)},
                       {{"PVOROOT", root.path()}, {"PVO_TRACE_LEVEL", std::nullopt}, {"PVO_TRACE_MS", std::nullopt}});
    };
    // The explicit launch policy starts both children at once; the default one may put a task off
    // until get(), running the writers one after the other.
    auto a = std::async(std::launch::async, writer, "pa", 'a');
    auto b = std::async(std::launch::async, writer, "pb", 'b');
    auto ra = a.get(), rb = b.get();
    ASSERT_EQ(ra.exitCode, 0) << ra.err;
    ASSERT_EQ(rb.exitCode, 0) << rb.err;

    const std::string tailA = " [.ALL.] pa: f(), " + std::string(200, 'a');
    const std::string tailB = " [.ALL.] pb: f(), " + std::string(200, 'b');
    // Both runs leave the milliseconds off, so every stamp has this width and can be cut off by
    // length.
    const std::size_t stampLength = std::string("[2026-01-01 00:00:00]").size();
    std::string log = testsupport::readFile(root.file("logs/pvotrace.log"));
    int fromA = 0, fromB = 0;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the log ends inside a line";
        // The minimum keeps substr() from throwing on a line shorter than a stamp, which then
        // fails below as a broken line.
        std::string line = log.substr(start, end - start), tail = line.substr(std::min(stampLength, line.size()));
        if (tail == tailA) ++fromA;
        else if (tail == tailB) ++fromB;
        else FAIL() << "a broken line at offset " << start << ": " << line.substr(0, 80);
        start = end + 1;
    }
    // Whole lines alone are not enough: the exact counts also show that neither process lost or
    // overwrote a line of the other.
    EXPECT_EQ(fromA, kLines);
    EXPECT_EQ(fromB, kLines);
}

TEST(TraceArguments, BadArgumentsReturnOneAndGoodOnesZero) {
    const char* volatile none = nullptr;  // keeps the format checker from refusing the null format
    // Bad arguments are refused before the level is looked at, so these results do not depend on
    // the environment of the test run.
    EXPECT_EQ(OxbyOutputTrace(4, "m", "f", "x"), 1);
    EXPECT_EQ(OxbyOutputTrace(-1, "m", "f", "x"), 1);
    EXPECT_EQ(OxbyOutputTrace(0, nullptr, "f", "x"), 1);
    EXPECT_EQ(OxbyOutputTrace(0, "m", nullptr, "x"), 1);
    // A null format on purpose: the call must refuse it.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-security"
#endif
    EXPECT_EQ(OxbyOutputTrace(0, "m", "f", none), 1);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    EXPECT_EQ(OxbyOutputTrace(3, "m", "f", "%d", 1), 0);  // above the level: not written, still 0
}
