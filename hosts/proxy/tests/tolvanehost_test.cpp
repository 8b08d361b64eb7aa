// The client program end to end: a script's session against the records
// engine on loopback, with a settings store of its own.
#include <gtest/gtest.h>

#include "testsupport/engine.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace {

using testsupport::ProcessResult;

// Runs the client program as a child process against a records engine owned by the fixture, then
// checks its exit status, both output streams and the requests the engine logged. The run helper
// points each child at the fixture's settings folder, so an endpoint kept by one run is there for
// the next run of the same test. The engine's request log also builds up over the runs of a test
// until it is cleared, so a check on it covers the earlier runs too.
class TolvaneHost : public ::testing::Test {
protected:
    // The password goes to the child through its environment. Passing an empty one removes the
    // variable instead of setting it to nothing, which is how the tests reach the standard input
    // path and the "no password" error.
    ProcessResult run(std::vector<std::string> args, const std::string& password = "adminpw",
                      const std::string& input = "") {
        args.insert(args.begin(), testsupport::programPath("tolvanehost"));
        testsupport::ProcessOptions options;
        options.env["XDG_CONFIG_HOME"] = config.path();
        if (password.empty()) options.env["TOLVANE_PASSWORD"] = std::nullopt;
        else options.env["TOLVANE_PASSWORD"] = password;
        options.input = input;
        return testsupport::runProcess(args, options);
    }
    // Reduces the engine's log to operation names in the order logged, so that one comparison
    // checks which requests were sent, how often and in what order.
    std::vector<std::string> operations() {
        std::vector<std::string> out;
        for (const auto& r : engine.requests()) out.push_back(r.operation);
        return out;
    }

    testsupport::TempDir config;
    testsupport::RecordsEngine engine;
};

TEST_F(TolvaneHost, AScriptLogsInListsDataSourcesReadsAPathAndLogsOut) {
    // The two numbers are typed as l:N, while the path is plain text that the program passes as a
    // String.
    ProcessResult r = run({"--url", engine.endpointUrl(), "--user", "administrator", "--datasource", "QMTDB", "--call",
                           "Tolvane.clsLoginManager.getDataSourceList", "--call",
                           "Tolvane.clsFilePlanComponentController.getFullPathById", "l:1001", "l:-1", "--call",
                           "Tolvane.clsFilePlanComponentController.getFilePlanComponentIdByFullPath",
                           "/Records/Finance/Invoices 2003"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "<List><Item JNDIName=\"QMTDB\"/><Item JNDIName=\"QMTTEST\"/></List>\n"
              "/Records/Finance/Invoices 2003/Invoice 17\n"
              "601\n");
    // The controller handle is requested once although two calls need it, and not at all for
    // getDataSourceList, which takes no key.
    EXPECT_EQ(operations(), (std::vector<std::string>{"integrationLogin", "getDataSourceList",
                                                      "getFilePlanComponentControllerAsString", "getFullPathById",
                                                      "getFilePlanComponentIdByFullPath", "logout"}));
    auto path = engine.requests("getFullPathById").at(0);
    EXPECT_EQ(path.key, engine.requests("getFilePlanComponentIdByFullPath").at(0).key);  // the handle asked once
    EXPECT_EQ(path.param("viewId"), "-1");
    EXPECT_EQ(engine.openSessions(), 0);
    // The password must not show up on either stream, even in a run that succeeds.
    EXPECT_EQ(r.out.find("adminpw"), std::string::npos);
    EXPECT_EQ(r.err.find("adminpw"), std::string::npos);

    // The endpoint was kept: a second run needs no --url; the password comes from standard input.
    engine.clearLog();
    // The log was cleared just before, so the request read with at(0) further down belongs to this
    // run and not to the first.
    r = run({"--user", "administrator", "--password-stdin", "--call", "Tolvane.clsUserController.getUserId", "--call",
             "Tolvane.clsConfigurationController.getEngineConfigValue", "QzEmailID", "i:0"},
            "", "adminpw\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\n21\n");
    EXPECT_EQ(engine.requests("getEngineConfigValue").at(0).param("type"), "0");
}

TEST_F(TolvaneHost, AFailedCallStopsTheRunAndStillLogsOut) {
    // The first call is refused by the engine. The second is valid and is there to show that it is
    // not sent once the first has failed.
    ProcessResult r = run({"--url", engine.endpointUrl(), "--user", "administrator", "--call",
                           "Tolvane.clsConfigurationController.getEngineConfigValue", "NoSuchKey", "0", "--call",
                           "Tolvane.clsConfigurationController.getHostList"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("Tolvane.clsConfigurationController.getEngineConfigValue: 0x80040202: "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("NoSuchKey not found"), std::string::npos) << r.err;
    EXPECT_TRUE(engine.requests("getHostList").empty());
    EXPECT_EQ(engine.requests("logout").size(), 1u);
    EXPECT_EQ(engine.openSessions(), 0);

    // With a wrong password the run ends at the login, so the failure is reported under
    // integrationLogin and not under the call that was asked for.
    r = run({"--url", engine.endpointUrl(), "--user", "administrator", "--call",
             "Tolvane.clsLoginManager.getDataSourceList"},
            "wrong");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("integrationLogin: 0x80040202: "), std::string::npos) << r.err;
    // The fault's text, not the error document that carries it.
    EXPECT_EQ(r.err.find("<Description>"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("&lt;"), std::string::npos) << r.err;
}

TEST_F(TolvaneHost, CallsWithoutALogin) {
    // The first call needs no key and prints its list. The second gets its key from the command
    // line, and the engine refuses it, so the status is 1 although one result was printed.
    ProcessResult r =
        run({"--url", engine.endpointUrl(), "--no-login", "--call", "Tolvane.clsLoginManager.getDataSourceList",
             "--call", "Tolvane.clsUserController.getUserId", "s:not-a-handle"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "<List><Item JNDIName=\"QMTDB\"/><Item JNDIName=\"QMTTEST\"/></List>\n");
    EXPECT_NE(r.err.find("getUserId: 0x80040202"), std::string::npos) << r.err;
    // The text after "s:" reaches the engine unchanged as the request's key.
    EXPECT_EQ(engine.requests("getUserId").at(0).key, "not-a-handle");
    EXPECT_TRUE(engine.requests("integrationLogin").empty());
}

// A call that cannot be made says why in the caller's terms: a class that is not there by
// its name, a wrong argument count without the session key the program adds itself.
TEST_F(TolvaneHost, AWrongClassOrArgumentCountIsNamedAsTheCallerWroteIt) {
    // A wrong argument count is bad usage: status 2 and the hint, as for every usage error.
    struct Case {
        // The words that follow --call: the method first, then its arguments.
        std::vector<std::string> call;
        // A part of the expected error output, not the whole of it, so two rows may check
        // different parts of one message.
        std::string message;
        int status;
        // False runs the case with --no-login, where the key counts as an argument:
        // getFullPathById then takes 3 instead of 2.
        bool login = true;
    } cases[] = {
        {{"Tolvane.clsNoSuchThing.getX"}, "Tolvane.clsNoSuchThing.getX: there is no class Tolvane.clsNoSuchThing", 1},
        {{"Tolvane.clsFilePlanComponentController.getFullPathById", "l:1001"},
         "getFullPathById takes 2 arguments (",
         2},
        {{"Tolvane.clsFilePlanComponentController.getFullPathById", "l:1001"},
         ", not 1 (the session key is given by tolvanehost)\nTry 'tolvanehost --help'.\n",
         2},
        {{"Tolvane.clsFilePlanComponentController.getFullPathById", "l:1001", "l:1", "l:2"}, ", not 3 (", 2},
        // Methods without the session key, and any method without a login, are counted the same.
        {{"Tolvane.clsLoginManager.getDataSourceList", "extra"}, "getDataSourceList takes 0 arguments, not 1\n", 2},
        {{"Tolvane.clsUserController.getUserId"}, "getUserId takes 1 argument (EJBKey), not 0\n", 2, false},
        {{"Tolvane.clsFilePlanComponentController.getFullPathById", "l:1001", "l:1"},
         "getFullPathById takes 3 arguments (EJBKey, ",
         2,
         false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--url", engine.endpointUrl()};
        if (c.login) args.insert(args.end(), {"--user", "administrator"});
        else args.push_back("--no-login");
        args.push_back("--call");
        args.insert(args.end(), c.call.begin(), c.call.end());
        ProcessResult r = run(args);
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The count is checked before anything is sent for the call, so the engine must not have
        // seen the method in this case or an earlier one.
        EXPECT_TRUE(engine.requests("getFullPathById").empty());
        // A usage error found after the login must still go through the logout.
        EXPECT_EQ(engine.openSessions(), 0);
    }
}

TEST_F(TolvaneHost, HelpAndUsageErrors) {
    ProcessResult r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Usage: tolvanehost"), std::string::npos);
    // Each entry is a piece of a help line with its parameters and types. The last one ends in a
    // line break to show that nothing is listed after a method without parameters.
    for (const char* call : {"Tolvane.clsLoginManager.integrationLogin username:String password:String",
                             "Tolvane.clsUserController.getUserList hostID:Variant blockStart:Integer",
                             "Tolvane.clsRecordsOperationsController.addReservation strXML:Variant",
                             "Tolvane.clsLifeCycleDesignController.getLifeCycleDesignControllerAsString\n"})
        EXPECT_NE(r.out.find(call), std::string::npos) << call;

    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "nothing to do"},
        {{"--call", "Tolvane.clsUserController.getUserId"}, "--user is needed"},
        {{"--user", "administrator", "--password", "x", "--call", "A.b"}, "never from the command line"},
        {{"--call", "getUserId"}, "--call needs ProgID.Method"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--user", "administrator", "--call", "Tolvane.clsUserController.getUserList", "l:x"}, "not a 32-bit number"},
    };
    // All these cases are settled from the command line alone. The check at the end of the test
    // relies on that: the engine must have logged no request at all.
    for (const Case& c : cases) {
        r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The empty password takes the variable out of the child's environment, and --password-stdin
    // is not given, so there is no source left to read one from.
    r = run({"--user", "administrator", "--call", "Tolvane.clsUserController.getUserId"}, "");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("no password"), std::string::npos) << r.err;
    EXPECT_TRUE(engine.requests().empty());
}

}  // namespace
