// The engine spoken to over raw HTTP and SOAP, as a client nobody here wrote would.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "testsupport/engine.h"

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

std::string unescape(std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#13;", "\r"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
        std::string out;
        for (std::size_t i = 0; i < s.size();) {
            if (s.compare(i, std::strlen(from), from) == 0) {
                out += to;
                i += std::strlen(from);
            } else out += s[i++];
        }
        s = out;
    }
    return s;
}

std::string between(const std::string& s, const std::string& open, const std::string& close) {
    auto b = s.find(open);
    if (b == std::string::npos) return {};
    b += open.size();
    auto e = s.find(close, b);
    return e == std::string::npos ? std::string() : s.substr(b, e - b);
}

struct Answer {
    long status = 0;
    std::string body;
    bool fault() const { return body.find("Fault>") != std::string::npos; }
    std::string result() const { return unescape(between(body, "<result>", "</result>")); }
    std::string faultText() const { return unescape(between(body, "<faultstring>", "</faultstring>")); }
    std::string code() const { return between(faultText(), "<Code>", "</Code>"); }
    std::string description() const { return unescape(between(faultText(), "<Description>", "</Description>")); }
};

class Protocol : public ::testing::Test {
protected:
    // One engine for the suite, started by the first test so that a failed start fails a test.
    static void TearDownTestSuite() { engine_.reset(); }
    void SetUp() override {
        if (!engine_) {
            ASSERT_NO_THROW(engine_ = std::make_unique<testsupport::RecordsEngine>());
        }
        engine_->reset();
    }

    testsupport::RecordsEngine& engine() { return *engine_; }

    Answer call(const std::string& service, const std::string& op, const Params& params = {}, const std::string& key = "",
                bool withKey = true) {
        auto r = engine().post("services", testsupport::RecordsEngine::envelope(
                                               "http://localhost/com.corvane.qmt.engine.ejb.facade." + service, op, params,
                                               key, withKey));
        return {r.status, r.body};
    }
    Answer ok(const std::string& service, const std::string& op, const Params& params = {}, const std::string& key = "") {
        Answer a = call(service, op, params, key, service != "LoginManagerEJB");
        EXPECT_EQ(a.status, 200) << op << ": " << a.body;
        EXPECT_FALSE(a.fault()) << op << ": " << a.body;
        return a;
    }
    std::string adminKey() {
        return ok("LoginManagerEJB", "integrationLogin",
                  {{"username", "administrator"}, {"password", "adminpw"}, {"datasource", "QMTDB"}, {"host", ""}, {"languageCode", ""}})
            .result();
    }
    std::string joeKey() {
        return ok("LoginManagerEJB", "integrationHostLogin",
                  {{"userName", "LIBSRV::@%@::JOE"}, {"hostId", "1"}, {"hostPassword", "hostpw1"}, {"dataSource", "QMTDB"},
                   {"groupListXml", "<List><Item XtGrpID=\"LIBSRV::@%@::FINANCE\"/></List>"}, {"languageCode", "ENU"}})
            .result();
    }
    std::string handle(const std::string& key, const std::string& controller) {
        return ok("ClientControllerEJB", "get" + controller + "AsString", {}, key).result();
    }

    static std::unique_ptr<testsupport::RecordsEngine> engine_;
};

std::unique_ptr<testsupport::RecordsEngine> Protocol::engine_;

TEST_F(Protocol, EveryServiceDescriptionPointsAtTheOneEndpoint) {
    for (const char* word : {"LoginManager", "ClientController", "ComponentDesignController", "ConfigurationController",
                             "DefinitionController", "FilePlanComponentController", "FilePlanDesignController",
                             "LifeCycleDesignController", "ToolsController", "UserController", "RecordsOperationsController"}) {
        SCOPED_TRACE(word);
        auto r = engine().get("wsdl/com/corvane/qmt/engine/ejb/facade/" + std::string(word) + "EJBService.wsdl");
        ASSERT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("style=\"rpc\""), std::string::npos);
        EXPECT_NE(r.body.find("namespace=\"" + engine().serviceNamespace(std::string(word) + "EJB") + "\""), std::string::npos);
        EXPECT_NE(r.body.find("<soap:address location=\"" + engine().endpointUrl() + "\"/>"), std::string::npos);
    }
    auto r = engine().get("wsdl/com/corvane/qmt/engine/ejb/facade/NoSuchEJBService.wsdl");
    EXPECT_EQ(r.status, 404);
    // Parameters are declared in wire order, with their types.
    auto fpc = engine().get("wsdl/com/corvane/qmt/engine/ejb/facade/FilePlanComponentControllerEJBService.wsdl").body;
    EXPECT_NE(fpc.find("<message name=\"getTargetListRequest\"><part name=\"filePlanViewId\" type=\"xsd:long\"/>"
                       "<part name=\"filePlanComponentId\" type=\"xsd:long\"/><part name=\"blockStart\" type=\"xsd:int\"/>"
                       "<part name=\"blockSize\" type=\"xsd:int\"/></message>"),
              std::string::npos);
}

TEST_F(Protocol, LoginHandlesAndLogout) {
    std::string key = adminKey();
    EXPECT_EQ(key.size(), 32u);
    std::string h1 = handle(key, "ConfigurationController");
    EXPECT_EQ(handle(key, "ConfigurationController"), h1);  // stable for the session
    EXPECT_NE(handle(key, "UserController"), h1);
    EXPECT_EQ(ok("ConfigurationControllerEJB", "getEngineConfigValue", {{"key", "QzEmailID"}, {"type", "0"}}, h1).result(), "21");

    // A handle is good only for its own controller, and the session key only for the client controller.
    EXPECT_EQ(call("UserControllerEJB", "getuserid", {}, h1).code(), "1001");
    EXPECT_EQ(call("ConfigurationControllerEJB", "getHostList", {}, key).code(), "1001");

    ok("ClientControllerEJB", "logout", {}, key);
    Answer stale = call("ConfigurationControllerEJB", "getEngineConfigValue", {{"key", "QzEmailID"}, {"type", "0"}}, h1);
    EXPECT_EQ(stale.status, 500);
    EXPECT_EQ(stale.code(), "1001");
    EXPECT_EQ(call("ClientControllerEJB", "logout", {}, key).code(), "1001");
    EXPECT_EQ(call("ConfigurationControllerEJB", "getHostList", {}, "", false).code(), "1001");
}

TEST_F(Protocol, LoginRefusals) {
    struct Case {
        const char* op;
        Params params;
        const char* code;
    };
    const Case cases[] = {
        {"integrationLogin", {{"u", "administrator"}, {"p", "wrong"}, {"d", "QMTDB"}, {"h", ""}, {"l", ""}}, "1002"},
        {"integrationLogin", {{"u", "administrator"}, {"p", "adminpw"}, {"d", "qmtdb"}, {"h", ""}, {"l", ""}}, "1004"},
        {"integrationLogin", {{"u", "LIBSRV::@%@::ANN"}, {"p", ""}, {"d", "QMTDB"}, {"h", ""}, {"l", ""}}, "1002"},
        {"integrationHostLogin", {{"u", "LIBSRV::@%@::JOE"}, {"h", "1"}, {"p", "bad"}, {"d", "QMTDB"}, {"g", ""}, {"l", ""}}, "1003"},
        {"integrationHostLogin", {{"u", "LIBSRV::@%@::JOE"}, {"h", "99"}, {"p", "hostpw1"}, {"d", "QMTDB"}, {"g", ""}, {"l", ""}}, "1003"},
        // Host 2's credentials do not log in a user of host 1.
        {"integrationHostLogin", {{"u", "LIBSRV::@%@::JOE"}, {"h", "2"}, {"p", "hostpw2"}, {"d", "QMTDB"}, {"g", ""}, {"l", ""}}, "1002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op + std::string(" ") + c.params[0].second + " " + c.params[1].second + " " + c.params[2].second);
        Answer a = call("LoginManagerEJB", c.op, c.params, "", false);
        EXPECT_EQ(a.status, 500);
        EXPECT_EQ(a.code(), c.code) << a.body;
    }
    // The Office-macro path: a plain name through a record host is that host's integration user.
    std::string key = ok("LoginManagerEJB", "integrationLogin",
                         {{"u", "JOE"}, {"p", "joepw"}, {"d", "QMTDB"}, {"h", "LIBSRV"}, {"l", ""}}).result();
    EXPECT_EQ(ok("UserControllerEJB", "getuserid", {}, handle(key, "UserController")).result(), "2");
}

TEST_F(Protocol, FaultShape) {
    std::string h = handle(adminKey(), "ConfigurationController");
    Answer a = call("ConfigurationControllerEJB", "getEngineConfigValue", {{"key", "NoSuchValue"}, {"type", "0"}}, h);
    EXPECT_EQ(a.status, 500);
    EXPECT_NE(a.body.find("<faultcode>SOAP-ENV:Server</faultcode>"), std::string::npos);
    EXPECT_EQ(a.faultText(),
              "<Errors><Error><Code>1201</Code><Description>Engine configuration value NoSuchValue not found</Description>"
              "<Source>ConfigurationControllerEJB.getEngineConfigValue</Source><DllApp>Records engine</DllApp></Error></Errors>");
    // Not XML at all, and an operation the service does not have.
    auto bad = engine().post("services", "this is not xml");
    EXPECT_EQ(bad.status, 500);
    EXPECT_NE(bad.body.find("SOAP-ENV:Client"), std::string::npos);
    EXPECT_EQ(call("ConfigurationControllerEJB", "noSuchOperation", {}, h).code(), "1601");
}

TEST_F(Protocol, ControlLogRecordsWhatWasSentAndMasksPasswords) {
    engine().clearLog();
    std::string key = adminKey();
    std::string h = handle(key, "FilePlanComponentController");
    ok("FilePlanComponentControllerEJB", "getFilePlanComponentField",
       {{"filePlanComponentId", "1001"}, {"fieldName", "FlPlnCmpntDefID"}, {"includeInherited", "false"}}, h);
    auto log = engine().requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].operation, "integrationLogin");
    EXPECT_FALSE(log[0].hasKey);
    EXPECT_EQ(log[0].param("username"), "administrator");
    EXPECT_EQ(log[0].param("password"), "********");
    EXPECT_EQ(log[1].service, "ClientControllerEJB");
    EXPECT_EQ(log[1].key, key);
    EXPECT_EQ(log[2].key, h);
    ASSERT_EQ(log[2].params.size(), 3u);
    EXPECT_EQ(log[2].params[1].name, "fieldName");
    EXPECT_EQ(log[2].params[1].type, "xsd:string");
    EXPECT_EQ(log[2].params[1].value, "FlPlnCmpntDefID");
}

TEST_F(Protocol, InjectedFaultsAndMalformedAnswers) {
    std::string h = handle(adminKey(), "UserController");
    engine().injectFault("getuserid", 2, "Boom & bust", 4711);
    for (int i = 0; i < 2; ++i) {
        Answer a = call("UserControllerEJB", "getuserid", {}, h);
        EXPECT_EQ(a.code(), "4711");
        EXPECT_EQ(a.description(), "Boom & bust");
    }
    EXPECT_EQ(ok("UserControllerEJB", "getuserid", {}, h).result(), "1");

    engine().injectResult("getuserid", "abc");
    EXPECT_EQ(ok("UserControllerEJB", "getuserid", {}, h).result(), "abc");
    engine().injectNoResult("getuserid");
    Answer none = ok("UserControllerEJB", "getuserid", {}, h);
    EXPECT_NE(none.body.find("getuseridResponse"), std::string::npos);
    EXPECT_EQ(none.body.find("<result>"), std::string::npos);
    engine().injectRaw("getuserid", "garbage", 200);
    EXPECT_EQ(call("UserControllerEJB", "getuserid", {}, h).body, "garbage");

    // Narrowed to one argument: other calls pass.
    std::string c = handle(adminKey(), "ConfigurationController");
    engine().onlyWhenArgument("QzEmailID").injectFault("getEngineConfigValue");
    EXPECT_EQ(ok("ConfigurationControllerEJB", "getEngineConfigValue", {{"key", "QzDocumentID"}, {"type", "0"}}, c).result(), "20");
    EXPECT_EQ(call("ConfigurationControllerEJB", "getEngineConfigValue", {{"key", "QzEmailID"}, {"type", "0"}}, c).code(), "1999");
}

}  // namespace
