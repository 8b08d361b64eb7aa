// Every program reads its command line the same way: --name=value as well as --name value,
// "--" ends the options, bad usage is told on stderr with status 2, and --help or --version
// succeed only on a line that is otherwise valid.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
