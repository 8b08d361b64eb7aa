// The mail client's stand-in end to end: a mail file, a login as a records
// user, the profile form answered unattended, the output and the status.
#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/engine.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"
#include "testsupport/tracelog.h"

namespace {

using testsupport::ProcessResult;

class MabrickHost : public ::testing::Test {
protected:
    ProcessResult run(std::vector<std::string> args, const std::string& answers,
                      const std::string& password = "joepw") {
        args.insert(args.begin(), testsupport::programPath("mabrickhost"));
        testsupport::ProcessOptions options;
        options.env["XDG_CONFIG_HOME"] = dir.path();
        options.env["MABRICK_PASSWORD"] = password;
        options.env["QT_QPA_PLATFORM"] = "offscreen";
        options.env["TZ"] = "UTC";
        if (answers.empty()) {
            options.env["PVO_UI_ANSWERS"] = std::nullopt;
        } else {
            testsupport::writeFile(dir.file("answers.json"), answers);
            options.env["PVO_UI_ANSWERS"] = dir.file("answers.json");
        }
        options.env["PVO_UI_SHOTS"] = dir.file("shots");
        return testsupport::runProcess(args, options);
    }
    std::vector<std::string> login() { return {"--url", engine.endpointUrl(), "--user", "LIBSRV::@%@::JOE"}; }

    testsupport::TempDir dir;
    testsupport::RecordsEngine engine;
};

TEST_F(MabrickHost, TheFormOfAMailClosedUnattended) {
    std::filesystem::create_directory(dir.file("shots"));
    std::vector<std::string> args = login();
    for (const char* a : {"--definition", "21", "--classification", "/Records/Finance/Invoices 2003", "--mail"})
        args.push_back(a);
    args.push_back(testsupport::sourceDir() + "/samples/mail/sample.eml");
    ProcessResult r = run(args, R"([{"dialog": "frmProfile", "close": true}])");
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(r.out, "/Records/Finance/Invoices 2003\n");  // not accepted: the classification as it was
    // The form was built for the e-mail record type in the user's session, which ended afterwards.
    auto structure = engine.requests("getFilePlanComponentStructure");
    ASSERT_EQ(structure.size(), 1u);
    EXPECT_EQ(structure[0].param("definitionId"), "21");
    EXPECT_EQ(engine.requests("logout").size(), 1u);
    EXPECT_EQ(engine.openSessions(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("shots/001-frmProfile.png")));
}

// A Subject with characters XML cannot hold, raw or encoded, or a NUL: the profile is accepted with
// U+FFFD in their place (the value is not cut), and what is printed is the profile, never an empty
// line.
TEST_F(MabrickHost, AMailValueXmlCannotHoldIsCarriedReplaced) {
    const char* answers = R"([{"dialog": "frmProfile", "set": {"FlPlnCmpntNm": "Odd", "RecHsID": "LIBSRV"},
        "press": "OK"}])";
    for (const std::string& subject : {std::string("a\x1B"
                                                   "b"),
                                       std::string("a\x0B"
                                                   "b"),
                                       std::string("=?utf-8?q?a=01b?="), std::string("a\0b", 3),
                                       std::string("=?utf-8?q?a=00b?="), std::string("=?UTF-8?B?YQBi?="),
                                       std::string("a\xEF\xBF\xBE"
                                                   "b")}) {
        SCOPED_TRACE(subject);
        testsupport::writeFile(dir.file("odd.eml"), "From: A <a@x>\r\nTo: B <b@x>\r\nSubject: " + subject +
                                                        "\r\nDate: Tue, 09 Sep 2003 10:00:00 +0000\r\n\r\nbody\r\n");
        std::vector<std::string> args = login();
        args.insert(args.end(), {"--definition", "21", "--classification", "/Records/Finance/Invoices 2003", "--mail",
                                 dir.file("odd.eml")});
        testsupport::TraceLog log;
        ProcessResult r = run(args, answers);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.rfind("/Records/Finance/Invoices 2003\n<Fields>", 0), 0u) << r.out;
        EXPECT_NE(r.out.find(">a\xEF\xBF\xBD"
                             "b</Field>"),
                  std::string::npos)
            << r.out;
        const std::string trace = log.text();
        EXPECT_NE(trace.find("held 1 character(s) a record cannot hold, each replaced by U+FFFD"), std::string::npos)
            << trace;
    }
}

TEST_F(MabrickHost, FailuresAndUsage) {
    ProcessResult r = run({"--help"}, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("frmProfile"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    std::vector<std::string> withMail = login();
    withMail.insert(withMail.end(), {"--definition", "21", "--mail", dir.file("missing.eml")});
    for (const Case& c : {Case{{"--mail", "x"}, 2, "--definition is required"},
                          Case{{"--definition", "2x", "--session", "k"}, 2, "whole number"},
                          Case{{"--definition", "21"}, 2, "either --session or --user"},
                          Case{{"--definition", "21", "--password", "joepw"}, 2, "never from the command line"},
                          Case{withMail, 1, "missing.eml"}}) {
        r = run(c.args, R"([{"dialog": "frmProfile", "close": true}])");
        EXPECT_EQ(r.exitCode, c.status) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }

    // A form the answer file does not answer fails the run, and the session still ends.
    std::vector<std::string> args = login();
    args.insert(args.end(), {"--definition", "20"});
    r = run(args, R"([{"dialog": "SomethingElse", "press": "OK"}])");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("frmProfile"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(engine.openSessions(), 0);

    // A wrong password is refused with the engine's text, not the error document holding it.
    r = run(args, R"([{"dialog": "frmProfile", "close": true}])", "wrong");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("mabrickhost: integrationLogin: 0x80040202: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("<Description>"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("&lt;"), std::string::npos) << r.err;
}

}  // namespace
