// The engine spoken to over raw HTTP and SOAP, as a client nobody here wrote would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "servers/records-engine/tests/soapanswer.h"
#include "testsupport/engine.h"
#include "testsupport/process.h"
#include "testsupport/rawconnection.h"
#include "testsupport/tempdir.h"

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

using enginetest::Answer;

// The suite shares one engine between its tests, and the helpers build on each other. A login
// (adminKey or joeKey) yields a session key, handle() trades that key for a controller handle, and
// call() or ok() sends the handle as the key of later requests. Since the engine is reset before
// each test and ids are handed out from the seeded data, tests can name literal ids such as 1006
// for the first component they declare.
class Protocol : public ::testing::Test {
protected:
    // One engine for the suite, started by the first test so that a failed start fails a test.
    static void TearDownTestSuite() { engine_.reset(); }
    // The engine is built only while engine_ is empty. If its constructor throws, the ASSERT
    // returns from SetUp before the dereference below, GoogleTest skips the test body, and the
    // next test tries again because engine_ is still null.
    void SetUp() override {
        if (!engine_) {
            ASSERT_NO_THROW(engine_ = std::make_unique<testsupport::RecordsEngine>());
        }
        // The reset comes before a test rather than after it, so changes left behind by a test
        // that stopped halfway cannot reach the next one.
        engine_->reset();
    }

    // Dereferences without a check, so it may be used only once SetUp has succeeded, and not from
    // static setup code.
    testsupport::RecordsEngine& engine() { return *engine_; }

    // Posts one SOAP request and hands back status and body without judging them, which is what
    // tests of refusals need. With withKey false the envelope is built without a key, as for a
    // login; an empty key with withKey true is a different request.
    Answer call(const std::string& service, const std::string& op, const Params& params = {},
                const std::string& key = "", bool withKey = true) {
        // The service is named by the end of the namespace. This helper puts an http prefix in
        // front, while ResultFamiliesCarryTheirColumns sends the same kind of name behind "urn:x:"
        // and expects an answer too.
        auto r = engine().post(
            "services", testsupport::RecordsEngine::envelope(
                            "http://localhost/com.corvane.qmt.engine.ejb.facade." + service, op, params, key, withKey));
        return {r.status, r.body};
    }
    // Like call(), but expects status 200 and no fault. The checks are EXPECTs and not ASSERTs,
    // because a function that returns a value cannot use ASSERT; after a failure the caller
    // therefore still goes on with the answer it got. Calls to LoginManagerEJB go out without a
    // key, since there is no session yet.
    Answer ok(const std::string& service, const std::string& op, const Params& params = {},
              const std::string& key = "") {
        Answer a = call(service, op, params, key, service != "LoginManagerEJB");
        EXPECT_EQ(a.status, 200) << op << ": " << a.body;
        EXPECT_FALSE(a.fault()) << op << ": " << a.body;
        return a;
    }
    // Opens a new session at each call, so two calls give two independent keys.
    // LoginHandlesAndLogout relies on that to end one session and keep the other.
    std::string adminKey() {
        return ok("LoginManagerEJB", "integrationLogin",
                  {{"username", "administrator"},
                   {"password", "adminpw"},
                   {"datasource", "QMTDB"},
                   {"host", ""},
                   {"languageCode", ""}})
            .result();
    }
    // Logs JOE in through host 1 with the host's password, not his own. The group list is part of
    // the login: it brings FINANCE, whose rights the tests of permissions count on. The user id
    // joins the host's name and the user's name with the "::@%@::" separator.
    std::string joeKey() {
        return ok("LoginManagerEJB", "integrationHostLogin",
                  {{"userName", "LIBSRV::@%@::JOE"},
                   {"hostId", "1"},
                   {"hostPassword", "hostpw1"},
                   {"dataSource", "QMTDB"},
                   {"groupListXml", "<List><Item XtGrpID=\"LIBSRV::@%@::FINANCE\"/></List>"},
                   {"languageCode", "ENU"}})
            .result();
    }
    // Builds the operation's name around the controller's: "UserController" becomes
    // getUserControllerAsString. The key must be a session key; the handle returned is then sent
    // to the service called controller + "EJB".
    std::string handle(const std::string& key, const std::string& controller) {
        return ok("ClientControllerEJB", "get" + controller + "AsString", {}, key).result();
    }

    // Static because GoogleTest makes a new fixture object for each test, while the engine has to
    // outlive them. TearDownTestSuite frees it, which also ends the engine before the program's
    // static objects are destroyed.
    static std::unique_ptr<testsupport::RecordsEngine> engine_;
};

std::unique_ptr<testsupport::RecordsEngine> Protocol::engine_;

// Fetches the description of each controller and checks that it is rpc style, carries that
// service's own namespace and names the common endpoint. A client that builds its calls from a
// description depends on all three.
TEST_F(Protocol, EveryServiceDescriptionPointsAtTheOneEndpoint) {
    // Each word serves twice: with "EJBService.wsdl" it makes the path, and with "EJB" the service
    // name inside the namespace. "ToolsController" gives ToolsControllerEJBService.wsdl and
    // ToolsControllerEJB.
    for (const char* word :
         {"LoginManager", "ClientController", "ComponentDesignController", "ConfigurationController",
          "DefinitionController", "FilePlanComponentController", "FilePlanDesignController",
          "LifeCycleDesignController", "ToolsController", "UserController", "RecordsOperationsController"}) {
        SCOPED_TRACE(word);
        auto r = engine().get("wsdl/com/corvane/qmt/engine/ejb/facade/" + std::string(word) + "EJBService.wsdl");
        ASSERT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("style=\"rpc\""), std::string::npos);
        EXPECT_NE(r.body.find("namespace=\"" + engine().serviceNamespace(std::string(word) + "EJB") + "\""),
                  std::string::npos);
        EXPECT_NE(r.body.find("<soap:address location=\"" + engine().endpointUrl() + "\"/>"), std::string::npos);
    }
    // An unknown service has to be a 404; an empty description with status 200 would look to a
    // client like a service without operations.
    auto r = engine().get("wsdl/com/corvane/qmt/engine/ejb/facade/NoSuchEJBService.wsdl");
    EXPECT_EQ(r.status, 404);
    // Parameters are declared in wire order, with their types.
    auto fpc = engine().get("wsdl/com/corvane/qmt/engine/ejb/facade/FilePlanComponentControllerEJBService.wsdl").body;
    // The message is matched as one unbroken string, so a part that is added, moved or given
    // another type fails the test. Order matters here because other tests call getTargetList with
    // the short names v, c, s and n: the values are matched by their position, not by their name.
    EXPECT_NE(
        fpc.find("<message name=\"getTargetListRequest\"><part name=\"filePlanViewId\" type=\"xsd:long\"/>"
                 "<part name=\"filePlanComponentId\" type=\"xsd:long\"/><part name=\"blockStart\" type=\"xsd:int\"/>"
                 "<part name=\"blockSize\" type=\"xsd:int\"/></message>"),
        std::string::npos);
}

// A client that kept a description learns from its tag whether it is still the one served.
TEST_F(Protocol, ADescriptionIsAnsweredNotModifiedToAClientHoldingItsTag) {
    const std::string path = "wsdl/com/corvane/qmt/engine/ejb/facade/ConfigurationControllerEJBService.wsdl";
    const auto whole = engine().get(path);
    ASSERT_EQ(whole.status, 200);
    ASSERT_FALSE(whole.etag.empty());
    // Two plain requests must give the same tag; one made anew for each answer would never match
    // what a client kept.
    EXPECT_EQ(engine().get(path).etag, whole.etag);
    // One If-None-Match value and the status expected for it. The checks on body and counters
    // below are derived from the status.
    struct Case {
        std::string ifNoneMatch;
        long status;
    };
    // whole.etag already has its quotes, so the second case is a list of two tags, the matching
    // one marked weak with W/. If-None-Match is compared weakly in HTTP, hence 304. "*" matches
    // whatever is served, while a foreign tag or an empty value gets the description whole.
    for (const Case& c : {Case{whole.etag, 304}, Case{"\"other\", W/" + whole.etag, 304}, Case{"*", 304},
                          Case{"\"other\"", 200}, Case{"", 200}}) {
        SCOPED_TRACE(c.ifNoneMatch);
        // The counters have been running since earlier requests, so only the difference around
        // this one request counts. Another request for a description between the two readings
        // would spoil it.
        const auto before = engine().descriptionsServed();
        const auto r = engine().get(path, {"If-None-Match: " + c.ifNoneMatch});
        const auto after = engine().descriptionsServed();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.etag, whole.etag);
        EXPECT_EQ(r.body, c.status == 200 ? whole.body : "");
        // Exactly one of the two counters moves, by one: whole for a 200, unchanged for a 304.
        // This proves that the 304 was counted as such and was not a full answer with its body
        // dropped.
        EXPECT_EQ(after.whole - before.whole, c.status == 200 ? 1 : 0);
        EXPECT_EQ(after.unchanged - before.unchanged, c.status == 304 ? 1 : 0);
    }
    // Another release's description has another tag, and the old tag gets it whole.
    engine().withdrawOperation("getNextBarCode");
    // The operation withdrawn above is part of this description, so its text changes and the kept
    // tag no longer matches. The conditional request is then answered in full with a new tag.
    const auto changed = engine().get(path, {"If-None-Match: " + whole.etag});
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.etag, whole.etag);
    EXPECT_EQ(changed.body.find("getNextBarCode"), std::string::npos);
    EXPECT_NE(whole.body.find("getNextBarCode"), std::string::npos);
    // After the reset the operation is back and so is the first tag. The tag thus follows from
    // what is served; a counter of changes would have moved on to a third value.
    engine().reset();
    EXPECT_EQ(engine().get(path).etag, whole.etag);
}

// Follows a session through its life: login, handles, the limits of key and handle, logout, and
// expiry. Code 1001 is expected wherever the key sent is not good for the service called, whether
// it is of the wrong kind, stale or absent.
TEST_F(Protocol, LoginHandlesAndLogout) {
    std::string key = adminKey();
    EXPECT_EQ(key.size(), 32u);
    std::string h1 = handle(key, "ConfigurationController");
    EXPECT_EQ(handle(key, "ConfigurationController"), h1);  // stable for the session
    // Handles differ by controller within one session, which is what lets the engine refuse a
    // handle sent to another controller further down.
    EXPECT_NE(handle(key, "UserController"), h1);
    EXPECT_EQ(
        ok("ConfigurationControllerEJB", "getEngineConfigValue", {{"key", "QzEmailID"}, {"type", "0"}}, h1).result(),
        "21");

    // A handle is good only for its own controller, and the session key only for the client controller.
    EXPECT_EQ(call("UserControllerEJB", "getuserid", {}, h1).code(), "1001");
    EXPECT_EQ(call("ConfigurationControllerEJB", "getHostList", {}, key).code(), "1001");

    ok("ClientControllerEJB", "logout", {}, key);
    // Repeats the very call that returned "21" with the same handle earlier, so the logout in
    // between is the only thing that can make it fault now. Logging out takes the session key, yet
    // it ends the handles made from it as well.
    Answer stale =
        call("ConfigurationControllerEJB", "getEngineConfigValue", {{"key", "QzEmailID"}, {"type", "0"}}, h1);
    EXPECT_EQ(stale.status, 500);
    EXPECT_EQ(stale.code(), "1001");
    EXPECT_EQ(call("ClientControllerEJB", "logout", {}, key).code(), "1001");
    // A request with no key at all gets the same code as one with a dead key.
    EXPECT_EQ(call("ConfigurationControllerEJB", "getHostList", {}, "", false).code(), "1001");

    // A session that timed out: its handles fault, other sessions go on.
    std::string a = adminKey(), b = adminKey();
    std::string ha = handle(a, "UserController"), hb = handle(b, "UserController");
    // The session is picked by one of its handles, but the whole session expires: the next lines
    // expect both the handle ha and the session key a to be refused, while b's handle hb goes on
    // working.
    engine().expireSessions(ha);
    EXPECT_EQ(call("UserControllerEJB", "getuserid", {}, ha).code(), "1001");
    EXPECT_EQ(call("ClientControllerEJB", "logout", {}, a).code(), "1001");
    ok("UserControllerEJB", "getuserid", {}, hb);
}

// Tells the refusals of a login apart by their codes: 1002 for the user, 1003 for the host's id or
// password, 1004 for the data source.
TEST_F(Protocol, LoginRefusals) {
    struct Case {
        const char* op;
        Params params;
        const char* code;
    };
    // The single-letter names carry the values in the order of the operation's parameters, as
    // adminKey does with full names. "qmtdb" is refused although "QMTDB" exists, so data source
    // names are case-sensitive. ANN has no password login: an empty password must not let her in.
    // An unknown host (99) and a wrong host password give the same code, so the answer does not
    // tell which of the two was wrong.
    const Case cases[] = {
        {"integrationLogin", {{"u", "administrator"}, {"p", "wrong"}, {"d", "QMTDB"}, {"h", ""}, {"l", ""}}, "1002"},
        {"integrationLogin", {{"u", "administrator"}, {"p", "adminpw"}, {"d", "qmtdb"}, {"h", ""}, {"l", ""}}, "1004"},
        {"integrationLogin", {{"u", "LIBSRV::@%@::ANN"}, {"p", ""}, {"d", "QMTDB"}, {"h", ""}, {"l", ""}}, "1002"},
        {"integrationHostLogin",
         {{"u", "LIBSRV::@%@::JOE"}, {"h", "1"}, {"p", "bad"}, {"d", "QMTDB"}, {"g", ""}, {"l", ""}},
         "1003"},
        {"integrationHostLogin",
         {{"u", "LIBSRV::@%@::JOE"}, {"h", "99"}, {"p", "hostpw1"}, {"d", "QMTDB"}, {"g", ""}, {"l", ""}},
         "1003"},
        // Host 2's credentials do not log in a user of host 1.
        {"integrationHostLogin",
         {{"u", "LIBSRV::@%@::JOE"}, {"h", "2"}, {"p", "hostpw2"}, {"d", "QMTDB"}, {"g", ""}, {"l", ""}},
         "1002"},
    };
    for (const Case& c : cases) {
        // Several cases share an operation, so the trace adds the first three values to tell them
        // apart.
        SCOPED_TRACE(c.op + std::string(" ") + c.params[0].second + " " + c.params[1].second + " " +
                     c.params[2].second);
        Answer a = call("LoginManagerEJB", c.op, c.params, "", false);
        EXPECT_EQ(a.status, 500);
        EXPECT_EQ(a.code(), c.code) << a.body;
    }
    // The Office-macro path: a plain name through a record host is that host's integration user.
    std::string key = ok("LoginManagerEJB", "integrationLogin",
                         {{"u", "JOE"}, {"p", "joepw"}, {"d", "QMTDB"}, {"h", "LIBSRV"}, {"l", ""}})
                          .result();
    // User id 2 is the one a host login of JOE yields too, as ResultFamiliesCarryTheirColumns
    // expects, so both ways of logging in reach the same account.
    EXPECT_EQ(ok("UserControllerEJB", "getuserid", {}, handle(key, "UserController")).result(), "2");
}

// Logins hash their passwords side by side, outside the engine's lock: from several clients at
// once every one still gets its own verdict and session.
TEST_F(Protocol, LoginsFromManyClientsAtOnceKeepTheirVerdicts) {
    // A login to make from several threads and the verdict it must get each time. An empty code is
    // the mark of success and is tested with *c.code below.
    struct Case {
        const char* op;
        Params params;
        const char* code;  // empty: logs in
    };
    // Four of the six cases log in and two are refused. The count of sessions at the end depends
    // on this, so a case added here that logs in means changing the factor 4 there.
    const Case cases[] = {
        {"integrationLogin", {{"u", "administrator"}, {"p", "adminpw"}, {"d", "QMTDB"}, {"h", ""}, {"l", ""}}, ""},
        {"integrationLogin", {{"u", "administrator"}, {"p", "adminpx"}, {"d", "QMTDB"}, {"h", ""}, {"l", ""}}, "1002"},
        {"integrationLogin", {{"u", "JOE"}, {"p", "joepw"}, {"d", "QMTDB"}, {"h", "LIBSRV"}, {"l", ""}}, ""},
        {"integrationHostLogin",
         {{"u", "LIBSRV::@%@::JOE"}, {"h", "1"}, {"p", "hostpw1"}, {"d", "QMTDB"}, {"g", ""}, {"l", ""}},
         ""},
        {"integrationHostLogin",
         {{"u", "LIBSRV::@%@::JOE"}, {"h", "1"}, {"p", "hostpw2"}, {"d", "QMTDB"}, {"g", ""}, {"l", ""}},
         "1003"},
        {"integrationHostLoginByName",
         {{"u", "LIBSRV2::@%@::ZED"}, {"h", "LIBSRV2"}, {"p", "hostpw2"}, {"d", "QMTDB"}, {"g", ""}, {"l", ""}},
         ""},
    };
    // With 6 clients, 3 rounds and 6 cases the engine gets 108 logins, up to 6 of them at once.
    constexpr int kClients = 6, kRounds = 3;
    // One list for each client: a thread writes only to its own, so no lock is needed. The lists
    // are read after the join.
    std::vector<std::string> failures[kClients];
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t)
        clients.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (std::size_t i = 0; i < std::size(cases); ++i) {
                    // Each client starts at another case, so different logins meet in the engine
                    // at the same moment. Client 2 goes through cases 2, 3, 4, 5, 0, 1; every
                    // client still covers all six in a round.
                    const Case& c = cases[(i + t) % std::size(cases)];
                    Answer a = call("LoginManagerEJB", c.op, c.params, "", false);
                    // A refusal must carry its own code. A success must be a 200 with a key of 32
                    // characters, so a fault or a mixed-up answer fails either way.
                    bool asExpected = *c.code ? a.code() == c.code : a.status == 200 && a.result().size() == 32;
                    if (!asExpected)
                        failures[t].push_back(std::string(c.op) + " " + c.params[2].second + ": " + a.body);
                }
        });
    // The threads use cases, failures and the fixture by reference, so they have to end before
    // this function does, and before the lists are read.
    for (auto& c : clients) c.join();
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    for (const auto& f : failures) EXPECT_TRUE(f.empty()) << f.front();
    // 6 clients times 3 rounds times 4 successful cases is 72 sessions. Nobody logs out, and the
    // reset before the test left none open, so a lost or doubled session shows up here.
    EXPECT_EQ(engine().openSessions(), kClients * kRounds * 4);
}

// Pins down what a fault looks like to a client, then sends requests that never reach an
// operation: text that is not XML, an unknown operation, a document type and excessive nesting.
TEST_F(Protocol, FaultShape) {
    std::string h = handle(adminKey(), "ConfigurationController");
    Answer a = call("ConfigurationControllerEJB", "getEngineConfigValue", {{"key", "NoSuchValue"}, {"type", "0"}}, h);
    EXPECT_EQ(a.status, 500);
    EXPECT_NE(a.body.find("<faultcode>SOAP-ENV:Server</faultcode>"), std::string::npos);
    // The fault string is itself an XML document, compared whole because clients pick code,
    // description and source out of it. Source is made of the service and the operation, joined by
    // a dot.
    EXPECT_EQ(
        a.faultText(),
        "<Errors><Error><Code>1201</Code><Description>Engine configuration value NoSuchValue not found</Description>"
        "<Source>ConfigurationControllerEJB.getEngineConfigValue</Source><DllApp>Records "
        "engine</DllApp></Error></Errors>");
    // Not XML at all, and an operation the service does not have.
    auto bad = engine().post("services", "this is not xml");
    // The HTTP status is 500 here too; what sets a request that cannot be read apart from an
    // operation that failed is the fault code, Client rather than Server.
    EXPECT_EQ(bad.status, 500);
    EXPECT_NE(bad.body.find("SOAP-ENV:Client"), std::string::npos);
    EXPECT_EQ(call("ConfigurationControllerEJB", "noSuchOperation", {}, h).code(), "1601");
    // Outside XML gets no document type, entities or unbounded nesting.
    const std::string doctype =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" +
        testsupport::RecordsEngine::envelope("urn:com.corvane.qmt.engine.ejb.facade.LoginManagerEJB",
                                             "getEngineVersion", {}, "", false)
            .substr(38);
    auto withDoctype = engine().post("services", doctype);
    // getEngineVersion needs no key and is answered 200 in RequestsInUtf16AreRead, so the DOCTYPE
    // is what turns this request into a fault.
    EXPECT_EQ(withDoctype.status, 500);
    EXPECT_EQ(withDoctype.body.find("root:"), std::string::npos);
    std::string nested =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>";
    // 1001 elements inside Envelope and Body make 1003 levels, past the limit of 1000 named in the
    // message. The tags are balanced, so depth is the one thing wrong with the text.
    for (int i = 0; i < 1001; ++i) nested += "<a>";
    for (int i = 0; i < 1001; ++i) nested += "</a>";
    nested += "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    auto tooDeep = engine().post("services", nested);
    EXPECT_EQ(tooDeep.status, 500);
    EXPECT_NE(tooDeep.body.find("nested deeper than 1000 levels"), std::string::npos);
}

// Makes three requests in a known order (login, handle, field) and reads them back from the
// engine's log, which other tests use to see what a client really sent.
TEST_F(Protocol, ControlLogRecordsWhatWasSentAndMasksPasswords) {
    engine().clearLog();
    std::string key = adminKey();
    std::string h = handle(key, "FilePlanComponentController");
    ok("FilePlanComponentControllerEJB", "getFilePlanComponentField",
       {{"filePlanComponentId", "1001"}, {"fieldName", "FlPlnCmpntDefID"}, {"includeInherited", "false"}}, h);
    auto log = engine().requests();
    // An ASSERT, because the lines below index the log by position and would read past its end if
    // a request were not there.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].operation, "integrationLogin");
    EXPECT_FALSE(log[0].hasKey);
    EXPECT_EQ(log[0].param("username"), "administrator");
    // The mask has 8 stars while "adminpw" has 7 characters, so the length of the password is not
    // given away either.
    EXPECT_EQ(log[0].param("password"), "********");
    EXPECT_EQ(log[1].service, "ClientControllerEJB");
    // The second request carries the session key and the third the handle it returned, which shows
    // the exchange that handle() makes.
    EXPECT_EQ(log[1].key, key);
    EXPECT_EQ(log[2].key, h);
    ASSERT_EQ(log[2].params.size(), 3u);
    EXPECT_EQ(log[2].params[1].name, "fieldName");
    // Parameters are logged in the order sent, each with its name, type and value, so a test can
    // check the declared type as well as the text.
    EXPECT_EQ(log[2].params[1].type, "xsd:string");
    EXPECT_EQ(log[2].params[1].value, "FlPlnCmpntDefID");
}

// Tries the ways a test can make the engine misbehave on purpose: counted faults, false results,
// an answer without a result, raw bytes, faults tied to an argument, and delays. Tests of clients
// elsewhere can only be trusted if these do what they are asked.
TEST_F(Protocol, InjectedFaultsAndMalformedAnswers) {
    std::string h = handle(adminKey(), "UserController");
    // The count is 2, so the first two calls fault and the third gets the real answer, "1". The
    // ampersand in the text checks that the description is escaped on the way out and read back
    // unchanged.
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
    // ok() accepts this answer, as it is a 200 without a fault. What the client gets is a response
    // element for the operation with no result element in it, which is not the same as an empty
    // result.
    Answer none = ok("UserControllerEJB", "getuserid", {}, h);
    EXPECT_NE(none.body.find("getuseridResponse"), std::string::npos);
    EXPECT_EQ(none.body.find("<result>"), std::string::npos);
    engine().injectRaw("getuserid", "garbage", 200);
    // Uses call() rather than ok() and compares the body itself, since the answer is not SOAP and
    // has no result to extract.
    EXPECT_EQ(call("UserControllerEJB", "getuserid", {}, h).body, "garbage");

    // Narrowed to one argument: other calls pass.
    std::string c = handle(adminKey(), "ConfigurationController");
    // Only calls that carry this argument fault. The other key still gives its usual "20", and
    // 1999 is the code of a fault injected without one of its own.
    engine().onlyWhenArgument("QzEmailID").injectFault("getEngineConfigValue");
    EXPECT_EQ(
        ok("ConfigurationControllerEJB", "getEngineConfigValue", {{"key", "QzDocumentID"}, {"type", "0"}}, c).result(),
        "20");
    EXPECT_EQ(
        call("ConfigurationControllerEJB", "getEngineConfigValue", {{"key", "QzEmailID"}, {"type", "0"}}, c).code(),
        "1999");

    // A delay holds the usual answer back (here for good) until the injections are cleared.
    engine().clearLog();
    // An hour, far longer than the test may run, so an answer that comes can only be due to the
    // injections being cleared. "*" stands for whichever operation is called.
    engine().injectDelay("*", 3600000);
    // launch::async is needed: a deferred call would not send its request until get(), and the
    // loop below, which waits for the request to appear in the log, would spin forever. The log
    // was cleared first because earlier calls of getuserid are in it.
    auto held = std::async(std::launch::async, [&] { return ok("UserControllerEJB", "getuserid", {}, h).result(); });
    while (engine().requests("getuserid").empty()) std::this_thread::yield();
    // A wait of zero only looks whether the answer is there. It is meaningful because the loop
    // above has already seen the request arrive.
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Has to come before get(), which would otherwise wait out the delay. The request that was
    // held then gets its usual answer; it is neither dropped nor turned into a fault.
    engine().clearInjections();
    EXPECT_EQ(held.get(), "1");
}

const char* const kJoeGroups = "<List><Item XtGrpID=\"LIBSRV::@%@::FINANCE\"/></List>";

// One row of each result family, as JOE (integration user of host 1, group FINANCE) sees it.
TEST_F(Protocol, ResultFamiliesCarryTheirColumns) {
    std::string key = joeKey();
    // One operation, its parameters and the result JOE must see. Clients read the results by
    // attribute name, so the expected texts spell out the columns in full.
    struct Case {
        const char* service;  // controller word without "EJB"
        const char* op;
        Params params;
        const char* expected;  // the whole result, or (starting with "~") a part of it
    };
    // The rows depend on the seeded data and on JOE's rights. For 601 he has mask 233 on
    // definitions 20 and 21 through FINANCE, while for 603 the list is empty. Valid questions
    // without rows give an empty List and not a fault. In the automatic classification the
    // rankings agree with each rule's share of the weights: 10 of 15 is 0.67 and 5 of 15 is 0.33.
    // getuserid and getUserId are both asked, as both spellings have to work.
    const Case cases[] = {
        {"Configuration",
         "getHostList",
         {},
         "<List><Item RecHsID=\"1\" RecHsNm=\"LIBSRV\"/><Item RecHsID=\"2\" RecHsNm=\"LIBSRV2\"/></List>"},
        {"Configuration",
         "getHostByID",
         {{"hostID", "1"}},
         "<Fields><Field FlPlnCmpntAttrDefColNm=\"RecHsID\">1</Field><Field "
         "FlPlnCmpntAttrDefColNm=\"RecHsNm\">LIBSRV</Field></Fields>"},
        {"Configuration", "getUserConfigValue", {{"userID", "2"}, {"key", "sysDefaultProfile_20"}}, "101"},
        {"Configuration", "getNextBarCode", {}, "BC000001"},
        {"Definition",
         "getComponentDefinitionList",
         {},
         "~<?xml version=\"1.0\"?><List><Item FlPlnCmpntDefID=\"10\" FlPlnCmpntDefNm=\"Series\" FlPlnCmpntDefTyp=\"1\" "
         "PrmViewID=\"5\"/>"},
        {"Definition",
         "getComponentDefinitionById",
         {{"id", "20"}},
         "<Fields><Field FlPlnCmpntDefID=\"20\" FlPlnCmpntDefNm=\"Document record\" FlPlnCmpntDefTyp=\"2\" "
         "PrmViewID=\"5\"/></Fields>"},
        {"FilePlanComponent",
         "getFilePlanComponentStructure",
         {{"definitionId", "20"}},
         "~<Field FlPlnCmpntAttrDefNo=\"101\" FlPlnCmpntAttrDefColNm=\"Kv_Department\" "
         "FlPlnCmpntAttrDefCapt=\"Department\" "
         "FlPlnCmpntAttrDefDatTyp=\"6\" DatTypMaxLngth=\"50\" AttrCntrlMsk=\"0\" MultiValuedFlg=\"0\" "
         "PckLstID=\"1\"/>"},
        {"FilePlanComponent",
         "getFilePlanComponentById",
         {{"id", "1001"}},
         "~<Field FlPlnCmpntDefID=\"20\" FlPlnCmpntAttrDefNo=\"102\" FlPlnCmpntAttrDefColNm=\"Kv_Keywords\" "
         "FlPlnCmpntAttrDefCapt=\"Keywords\"><v>Tax</v><v>2003</v></Field>"},
        {"FilePlanComponent",
         "getTargetList",
         {{"v", "5"}, {"c", "0"}, {"s", "0"}, {"n", "0"}},
         "<List><Item FlPlnViewID=\"5\" FlPlnCmpntID=\"501\" FlPlnCmpntDefID=\"10\" FlPlnCmpntNm=\"Finance\" "
         "FlPlnCmpntTtl=\"Finance series\"/>"
         "<Item FlPlnViewID=\"5\" FlPlnCmpntID=\"502\" FlPlnCmpntDefID=\"10\" FlPlnCmpntNm=\"Personnel\" "
         "FlPlnCmpntTtl=\"Personnel series\"/>"
         "<Item FlPlnViewID=\"5\" FlPlnCmpntID=\"701\" FlPlnCmpntDefID=\"30\" FlPlnCmpntNm=\"Shortcuts\" "
         "FlPlnCmpntTtl=\"\"/></List>"},
        // A hub asked in every view: each row keeps its own view.
        {"FilePlanComponent",
         "getTargetList",
         {{"v", "0"}, {"c", "701"}, {"s", "0"}, {"n", "0"}},
         "~<Item FlPlnViewID=\"6\" FlPlnCmpntID=\"651\" FlPlnCmpntDefID=\"11\" FlPlnCmpntNm=\"Old invoices\" "
         "FlPlnCmpntTtl=\"\"/>"},
        {"FilePlanComponent",
         "getSourceList",
         {{"v", "7"}, {"c", "1003"}, {"s", "0"}, {"n", "0"}},
         "<List><Item FlPlnViewID=\"7\" FlPlnCmpntID=\"1004\" FlPlnCmpntDefID=\"20\" FlPlnCmpntNm=\"Contract A 2003\" "
         "FlPlnCmpntTtl=\"\"/></List>"},
        {"FilePlanComponent", "getTargetList", {{"v", "9"}, {"c", "1001"}, {"s", "0"}, {"n", "0"}}, "<List/>"},
        {"FilePlanComponent",
         "getPermissionList",
         {{"c", "1001"}, {"h", "1"}, {"d", "20"}},
         "<List><Item UsrGrpNm=\"FINANCE\" UsrGrpTyp=\"2\" AccCtrlPlcyID=\"3\" FlPlnCmpntActnMsk=\"233\"/>"
         "<Item UsrGrpNm=\"JOE\" UsrGrpTyp=\"1\" AccCtrlPlcyID=\"5\" FlPlnCmpntActnMsk=\"136\"/>"
         "<Item UsrGrpNm=\"PERSONNEL\" UsrGrpTyp=\"2\" AccCtrlPlcyID=\"3\" FlPlnCmpntActnMsk=\"4\"/></List>"},
        {"FilePlanComponent",
         "getPermissionList",
         {{"c", "1001"}, {"h", "2"}, {"d", "20"}},
         "<List><Item UsrGrpNm=\"EVE\" UsrGrpTyp=\"1\" AccCtrlPlcyID=\"5\" FlPlnCmpntActnMsk=\"136\"/></List>"},
        {"FilePlanComponent",
         "getEffectiveUserPermissionsList",
         {{"c", "601"}},
         "~<Item FlPlnCmpntDefID=\"20\" FlPlnCmpntActnMsk=\"233\"/><Item FlPlnCmpntDefID=\"21\" "
         "FlPlnCmpntActnMsk=\"233\"/>"},
        {"FilePlanComponent", "getEffectiveUserPermissionsList", {{"c", "603"}}, "<List/>"},
        {"FilePlanComponent",
         "getFilePlanComponentField",
         {{"c", "1001"}, {"f", "FlPlnCmpntDefID"}, {"i", "false"}},
         "20"},
        {"FilePlanComponent", "getFullPathById", {{"c", "651"}, {"v", "-1"}}, "/Archive/Archive 1999/Old invoices"},
        {"FilePlanComponent", "getFilePlanComponentIdByFullPath", {{"p", "/Records/Finance/Invoices 2003"}}, "601"},
        {"FilePlanComponent",
         "getAllowedTargetList",
         {{"c", "601"}, {"v", "5"}},
         "<List><Item FlPlnCmpntDefTgtID=\"20\"/><Item FlPlnCmpntDefTgtID=\"21\"/></List>"},
        {"FilePlanComponent",
         "getAutoClassifyString",
         {{"p", "tallumo/ejb/business/AutoClassifyEngineEJB"},
          {"o",
           "<Fields FlPlnCmpntDefID=\"20\" MaxReturn=\"0\"><Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">An "
           "INVOICE</Field></Fields>"}},
         "<List><Item PrimaryFullPath=\"/Records/Finance/Invoices 2003\" FlPlnCmpntID=\"601\" RuleWeight=\"10\" "
         "RelevenceRanking=\"0.67\"/>"
         "<Item PrimaryFullPath=\"/Archive/Archive 1999/Old invoices\" FlPlnCmpntID=\"651\" RuleWeight=\"5\" "
         "RelevenceRanking=\"0.33\"/></List>"},
        {"FilePlanDesign",
         "getFilePlanViewList",
         {{"r", "1"}},
         "<List><Item FlPlnViewID=\"5\" FlPlnViewNm=\"Records\" FlPlnViewTyp=\"1\"/><Item FlPlnViewID=\"6\" "
         "FlPlnViewNm=\"Archive\" FlPlnViewTyp=\"1\"/></List>"},
        {"FilePlanDesign",
         "getRelationshipDefinitionListByFPViewID",
         {{"v", "9"}},
         "<List><Item FlPlnViewID=\"9\" FlPlnViewNm=\"Cross-references\" FlPlnViewTyp=\"2\" FlPlnCmpntDefSrcID=\"21\" "
         "FlPlnCmpntDefTgtID=\"20\"/>"
         "<Item FlPlnViewID=\"9\" FlPlnViewNm=\"Cross-references\" FlPlnViewTyp=\"2\" FlPlnCmpntDefSrcID=\"20\" "
         "FlPlnCmpntDefTgtID=\"20\"/></List>"},
        {"FilePlanDesign",
         "getFilePlanViewByID",
         {{"v", "7"}},
         "~<Field FlPlnCmpntAttrDefNo=\"-2\" FlPlnCmpntAttrDefColNm=\"FlPlnViewTyp\" "
         "FlPlnCmpntAttrDefCapt=\"Kind\">2</Field>"},
        {"ComponentDesign",
         "getProfileListForUserGroup",
         {{"u", "0"}, {"d", "21"}},
         "<List><Item FlPlnCmpntPrflDefID=\"110\" FlPlnCmpntPrflDefNm=\"E-mail\"/></List>"},
        {"ComponentDesign", "getDefaultListForUserGroup", {{"u", "0"}, {"d", "21"}}, "<List/>"},
        {"ComponentDesign",
         "getProfileImageById",
         {{"id", "100"}},
         "~<Field FlPlnCmpntAttrDefNo=\"0\" PrflCtrlDsplyNm=\"Details\" PrflCtrlTyp=\"5\" PrflCtrlStyl=\"0\" "
         "PrflCtrlOrd=\"3\"/>"},
        {"ComponentDesign",
         "getDefaultImageById",
         {{"id", "200"}},
         "<Fields><Field FlPlnCmpntAttrDefNo=\"101\">Finance</Field><Field "
         "FlPlnCmpntAttrDefNo=\"102\"><v>Tax</v><v>2003</v></Field>"
         "<Field FlPlnCmpntAttrDefNo=\"-3\">1</Field><Field FlPlnCmpntAttrDefNo=\"-11\">1</Field></Fields>"},
        {"ComponentDesign",
         "getProfileById",
         {{"id", "110"}},
         "~<Field FlPlnCmpntAttrDefColNm=\"PrflDefImage\">&lt;Fields&gt;&lt;Field FlPlnCmpntAttrDefNo=\"-1\""},
        {"ComponentDesign",
         "getPickListEntryListForUser",
         {{"p", "1"}, {"u", "0"}},
         "<List><Item PckLstEntID=\"1\" PckLstEntVal=\"Finance\"/><Item PckLstEntID=\"3\" "
         "PckLstEntVal=\"Legal\"/></List>"},
        {"ComponentDesign", "getPickListEntryListForUser", {{"p", "2"}, {"u", "0"}}, "<List/>"},
        {"ComponentDesign", "getPickListEntryList", {{"p", "0"}, {"s", "0"}, {"n", "0"}}, "<List/>"},
        {"ComponentDesign",
         "getPickListEntryList",
         {{"p", "2"}, {"s", "1"}, {"n", "1"}},
         "<List><Item PckLstEntID=\"2\" PckLstEntVal=\"2003\"/></List>"},
        {"LifeCycleDesign",
         "getDisposalAuthorityList",
         {},
         "<List><Item DsplAthrtyID=\"1\" DsplAthrtyCd=\"DA-7\"/><Item DsplAthrtyID=\"2\" "
         "DsplAthrtyCd=\"DA-PERM\"/></List>"},
        {"LifeCycleDesign",
         "getLifeCycleManagementCodeById",
         {{"id", "2"}},
         "<Fields><Field FlPlnCmpntAttrDefColNm=\"LfCclCdID\">2</Field><Field "
         "FlPlnCmpntAttrDefColNm=\"LfCclCdNm\">Permanent</Field></Fields>"},
        {"User", "getUserActionMask", {}, "16"},
        {"User", "getuserid", {}, "2"},
        {"User", "getUserId", {}, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + (c.params.empty() ? "" : " " + c.params[0].second));
        // The handle is asked for anew in each case because the controller changes from case to
        // case. Within the session the same controller gives the same handle, so this costs a
        // request but changes nothing.
        std::string h = handle(key, std::string(c.service) + "Controller");
        std::string result = ok(std::string(c.service) + "ControllerEJB", c.op, c.params, h).result();
        // The "~" is only a mark for this loop: expected + 1 skips it and the rest is searched for
        // in the result. Without the mark the whole result has to be equal.
        if (c.expected[0] == '~') EXPECT_NE(result.find(c.expected + 1), std::string::npos) << result;
        else EXPECT_EQ(result, c.expected);
    }
    // Posted directly, with another namespace prefix than call() uses and without a key, as a
    // client does that lists the data sources before it logs in.
    auto list = engine().post(
        "services", testsupport::RecordsEngine::envelope("urn:x:com.corvane.qmt.engine.ejb.facade.LoginManagerEJB",
                                                         "getDataSourceList", {}, "", false));
    // This looks at the raw body, where the result's own XML is escaped as text. The cases above
    // compare what result() returns, with the escaping undone.
    EXPECT_NE(
        list.body.find("&lt;List&gt;&lt;Item JNDIName=\"QMTDB\"/&gt;&lt;Item JNDIName=\"QMTTEST\"/&gt;&lt;/List&gt;"),
        std::string::npos)
        << list.body;
}

// Asks for things that do not exist, or sends values that cannot be read, and expects a fault with
// the code of that kind of failure rather than an empty result.
TEST_F(Protocol, UnknownIdsAndValuesFault) {
    std::string key = joeKey(), admin = adminKey();
    struct Case {
        const char* service;
        const char* op;
        Params params;
        const char* code;
        bool asAdmin = false;  // an operation that only the administrator may call
    };
    // 1101 is for an unknown id and 1102 for an unknown path; 1201, 1202 and 1203 are for an
    // engine value, a user value and a column. 1501 is for a list that is not well-formed. "12abc"
    // gives 1502: a number followed by other text is refused and not read as 12. Component 651
    // lies in the archive, so its path in view 5 is an unknown id, though with view -1 it has one.
    const Case cases[] = {
        {"Configuration", "getHostByID", {{"h", "99"}}, "1101"},
        {"Configuration", "deleteEngineConfigValue", {{"k", "NoSuch"}, {"t", "0"}}, "1201", true},
        {"Configuration", "getUserConfigValue", {{"u", "0"}, {"k", "sysDefaultProfile_21"}}, "1202"},
        {"FilePlanComponent",
         "getFilePlanComponentField",
         {{"c", "1001"}, {"f", "NoSuchColumn"}, {"i", "false"}},
         "1203"},
        {"FilePlanComponent", "getFilePlanComponentById", {{"c", "4242"}}, "1101"},
        {"FilePlanComponent", "getFilePlanComponentIdByFullPath", {{"p", "/Records/Finance/Nothing"}}, "1102"},
        {"FilePlanComponent", "getFullPathById", {{"c", "651"}, {"v", "5"}}, "1101"},
        {"FilePlanComponent", "getAutoClassifyString", {{"p", "other/program"}, {"o", "<Fields/>"}}, "1401"},
        {"FilePlanComponent", "addTarget", {{"c", "1001"}, {"l", "<List><Item"}}, "1501"},
        {"FilePlanComponent", "getFilePlanComponentById", {{"c", "12abc"}}, "1502"},
        {"Definition", "getComponentDefinitionById", {{"d", "99"}}, "1101"},
        {"ComponentDesign", "getProfileImageById", {{"p", "999"}}, "1101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // The operation marked asAdmin goes through the administrator's handle, so that the fault
        // is about the unknown value and not about JOE's rights.
        Answer a = call(std::string(c.service) + "ControllerEJB", c.op, c.params,
                        handle(c.asAdmin ? admin : key, std::string(c.service) + "Controller"));
        EXPECT_EQ(a.status, 500);
        EXPECT_EQ(a.code(), c.code) << a.body;
    }
}

// Takes one declared component through its life: made, refused in variants, linked, superseding
// another and removed. The steps build on each other: the SQL below names 1006, the id of the
// first declaration, so one more component declared earlier would shift it.
TEST_F(Protocol, DeclarationIsCheckedAndRightsAreEnforced) {
    std::string h = handle(joeKey(), "FilePlanComponentController");
    const std::string fpc = "FilePlanComponentControllerEJB";
    // The name goes into the XML as it is, so the caller must escape it: "New &amp; improved" is
    // sent and "New & improved" is expected back in the path.
    auto record = [](const std::string& name) {
        return "<Fields><Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntNm\">" + name +
               "</Field><Field FlPlnCmpntAttrDefNo=\"-4\">1</Field><Field "
               "FlPlnCmpntAttrDefColNm=\"XtRecID\">LIBSRV::@%@::X</Field>"
               "<Field FlPlnCmpntAttrDefColNm=\"Kv_Keywords\"><v>Tax</v><v>Audit</v></Field></Fields>";
    };
    std::string id =
        ok(fpc, "addFilePlanComponent", {{"d", "20"}, {"x", record("New &amp; improved")}, {"p", "601"}}, h).result();
    // The id is checked at once because later queries name 1006 literally instead of using the
    // variable.
    EXPECT_EQ(id, "1006");
    EXPECT_EQ(ok(fpc, "getFullPathById", {{"c", id}, {"v", "-1"}}, h).result(),
              "/Records/Finance/Invoices 2003/New & improved");
    EXPECT_EQ(ok(fpc, "getPermissionList", {{"c", id}, {"h", "1"}, {"d", "20"}}, h).result(),
              "<List><Item UsrGrpNm=\"FINANCE\" UsrGrpTyp=\"2\" AccCtrlPlcyID=\"3\" FlPlnCmpntActnMsk=\"233\"/>"
              "<Item UsrGrpNm=\"JOE\" UsrGrpTyp=\"1\" AccCtrlPlcyID=\"5\" FlPlnCmpntActnMsk=\"136\"/></List>");
    EXPECT_NE(ok(fpc, "getFilePlanComponentById", {{"c", id}}, h).result().find("<v>Tax</v><v>Audit</v>"),
              std::string::npos);

    struct Case {
        const char* what;
        Params params;
        const char* code;
    };
    // The cases stray from the accepted call above in the name or the parent, and each has its own
    // code: 1303 for a name already taken, 1302 for a right not held, 1301 for a parent that does
    // not take this kind, 1304 for no name, 1101 for an unknown parent.
    const Case refusals[] = {
        {"name taken", {{"d", "20"}, {"x", record("Invoice 17")}, {"p", "601"}}, "1303"},
        {"no add right under Staff files", {{"d", "20"}, {"x", record("A")}, {"p", "603"}}, "1302"},
        {"a record under a series", {{"d", "20"}, {"x", record("A")}, {"p", "501"}}, "1301"},
        {"no name",
         {{"d", "20"}, {"x", "<Fields><Field FlPlnCmpntAttrDefNo=\"-4\">1</Field></Fields>"}, {"p", "601"}},
         "1304"},
        {"unknown parent", {{"d", "20"}, {"x", record("A")}, {"p", "999"}}, "1101"},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call(fpc, "addFilePlanComponent", c.params, h).code(), c.code);
    }
    // The 14 include the component made above, so the five refusals added none.
    EXPECT_EQ(engine().query("SELECT count(*) FROM component").at(0).at(0), "14");  // nothing made by a refusal

    // Supersede: 1001 grants JOE's group the right, 1004 does not; a failing item links nothing.
    auto link = [](const char* to, const char* view) {
        return std::string("<List>\n<Item FlPlnCmpntID=\"") + to + "\" FlPlnViewID=\"" + view + "\"/>\n</List>";
    };
    EXPECT_EQ(call(fpc, "addTarget", {{"c", id}, {"l", link("1004", "7")}}, h).code(), "1302");
    // The second item is refused, and the first must then not be linked either. The query of the
    // link table further down proves it: it finds no row of view 9 for 1006.
    EXPECT_EQ(call(fpc, "addTarget",
                   {{"c", id},
                    {"l",
                     "<List><Item FlPlnCmpntID=\"1001\" FlPlnViewID=\"9\"/>"
                     "<Item FlPlnCmpntID=\"601\" FlPlnViewID=\"9\"/></List>"}},
                   h)
                  .code(),
              "1301");
    ok(fpc, "addTarget", {{"c", id}, {"l", link("1001", "7")}}, h);
    ok(fpc, "supercede", {{"l", link("1001", "7")}, {"d", "2003-09-12T10:00:00"}}, h);
    EXPECT_EQ(call(fpc, "supercede", {{"l", link("1004", "7")}, {"d", "37876"}}, h).code(), "1302");
    EXPECT_NE(ok(fpc, "getSourceList", {{"v", "7"}, {"c", "1001"}, {"s", "0"}, {"n", "0"}}, h)
                  .result()
                  .find("FlPlnCmpntID=\"1006\""),
              std::string::npos);
    // Two links are expected. The one in view 5 came with the declaration and runs from the parent
    // 601 to 1006; the one in view 7 came from addTarget and runs from 1006 to 1001. Neither
    // refused addTarget has left a row.
    EXPECT_EQ(engine().query("SELECT view_id, src, tgt FROM link WHERE src=1006 OR tgt=1006 ORDER BY view_id"),
              (std::vector<std::vector<std::string>>{{"5", "601", "1006"}, {"7", "1006", "1001"}}));
    // The date is stored as the text that was sent, with no conversion.
    EXPECT_EQ(engine().query("SELECT superseded, superseded_date FROM component WHERE id=1001"),
              (std::vector<std::vector<std::string>>{{"1", "2003-09-12T10:00:00"}}));

    // Forced removal is the administrator's; it takes the component's links with it.
    EXPECT_EQ(call(fpc, "deleteFilePlanComponent", {{"c", id}, {"m", "3"}}, h).code(), "1302");
    // The same call that JOE was just refused, now through the administrator's handle, so the user
    // is the only difference.
    ok(fpc, "deleteFilePlanComponent", {{"c", id}, {"m", "3"}}, handle(adminKey(), "FilePlanComponentController"));
    EXPECT_EQ(engine().query("SELECT count(*) FROM link WHERE src=1006 OR tgt=1006").at(0).at(0), "0");

    // ANN may not declare. With the engine's filing rules off, a record goes under a series, but
    // rights still hold.
    std::string ann =
        ok("LoginManagerEJB", "integrationHostLogin",
           {{"u", "LIBSRV::@%@::ANN"}, {"h", "1"}, {"p", "hostpw1"}, {"d", "QMTDB"}, {"g", ""}, {"l", ""}})
            .result();
    // The mask is 0 for ANN and 16 for JOE, which is the difference that lets him declare and not
    // her.
    EXPECT_EQ(ok("UserControllerEJB", "getUserActionMask", {}, handle(ann, "UserController")).result(), "0");
    engine().setEnforcing(false);
    // Parent 501 was refused with 1301 while the rules were on. The new id is 1007 although 1006
    // has been deleted, so ids are not used twice.
    EXPECT_EQ(ok(fpc, "addFilePlanComponent", {{"d", "20"}, {"x", record("A")}, {"p", "501"}}, h).result(), "1007");
    EXPECT_EQ(call(fpc, "addFilePlanComponent", {{"d", "20"}, {"x", record("B")}, {"p", "603"}}, h).code(), "1302");
    // JOE could declare under 601, so it is ANN's own lack of the right that refuses her here,
    // with the filing rules still off.
    EXPECT_EQ(call(fpc, "addFilePlanComponent", {{"d", "20"}, {"x", record("B")}, {"p", "601"}},
                   handle(ann, "FilePlanComponentController"))
                  .code(),
              "1302");
}

// A component may have several name values, and its name is then the values joined with ", ". The
// test checks that the joined name is what counts when a name is taken, when a path is looked up
// and when a folder is listed.
TEST_F(Protocol, NamesAreTakenOnlyAmongTheFolderItsTargetsWhateverTheirValues) {
    std::string h = handle(joeKey(), "FilePlanComponentController");
    const std::string fpc = "FilePlanComponentControllerEJB";
    // Takes the inside of the name field as markup, so that a case can send plain text or several
    // v elements.
    auto record = [](const std::string& nameValues) {
        return "<Fields><Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntNm\">" + nameValues +
               "</Field><Field FlPlnCmpntAttrDefNo=\"-4\">1</Field></Fields>";
    };
    // 1002 of 601 bears two name values, "Part" and "B": its name is "Part, B".
    engine().exec(
        "INSERT INTO value(comp_id, col, ord, text) VALUES(1002, 'FlPlnCmpntNm', 1, 'B');"
        "UPDATE value SET text='Part' WHERE comp_id=1002 AND col='FlPlnCmpntNm' AND ord=0;");
    struct Case {
        const char* nameValues;
        bool taken;
    };
    // Once 1002 has been changed, the folder 601 holds "Invoice 17" and "Part, B". One value or
    // two make no difference if the joined text is the same, while a single part such as "Part" or
    // "B" is still free. Case counts: "invoice 17" is another name than "Invoice 17". The cases
    // that are not taken are really declared, so the order matters if cases are added.
    const Case cases[] = {
        {"Invoice 17", true},          {"Part, B", true},  // one value equal to the joined name
        {"<v>Part</v><v>B</v>", true}, {"Part", false},       {"B", false},
        {"Part, B, C", false},         {"Contract A", false},  // the name of a component of another folder
        {"invoice 17", false},
    };
    std::map<std::string, std::string> declared;  // name -> id
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameValues);
        Answer a = call(fpc, "addFilePlanComponent", {{"d", "20"}, {"x", record(c.nameValues)}, {"p", "601"}}, h);
        if (c.taken) EXPECT_EQ(a.code(), "1303") << a.body;
        else EXPECT_FALSE(a.fault()) << a.body;
        // Keeps the new ids for the lookups by path below, since they depend on how many cases
        // came before.
        if (!c.taken && !a.fault()) declared[c.nameValues] = a.result();
    }
    // A full path finds the one child by its joined name, as the folder's list shows it.
    auto byPath = [&](const std::string& name) {
        // Returns the id that was found or the fault's code, so that hits and misses can be
        // compared in one line each.
        Answer a = call(fpc, "getFilePlanComponentIdByFullPath", {{"p", "/Records/Finance/Invoices 2003/" + name}}, h);
        return a.fault() ? a.code() : a.result();
    };
    EXPECT_EQ(byPath("Invoice 17"), "1001");
    EXPECT_EQ(byPath("Part, B"), "1002");
    // The comma belongs to the name and does not split the path: the lookup must find the
    // component with one value "Part, B, C" and not 1002.
    EXPECT_EQ(byPath("Part, B, C"), declared["Part, B, C"]);
    EXPECT_EQ(byPath("Part"), declared["Part"]);
    EXPECT_EQ(byPath("invoice 17"), declared["invoice 17"]);
    // No component has this spelling, though two differ from it only in case, so the lookup must
    // miss.
    EXPECT_EQ(byPath("INVOICE 17"), "1102");
    EXPECT_EQ(byPath("Part, B, C, D"), "1102");
    // What was just declared is taken from then on.
    EXPECT_EQ(call(fpc, "addFilePlanComponent", {{"d", "20"}, {"x", record("Part")}, {"p", "601"}}, h).code(), "1303");
    // The folder's list shows joined names, sorted, with titles and definitions.
    std::string list = ok(fpc, "getTargetList", {{"v", "0"}, {"c", "601"}, {"s", "0"}, {"n", "0"}}, h).result();
    EXPECT_NE(
        list.find("<Item FlPlnViewID=\"5\" FlPlnCmpntID=\"1001\" FlPlnCmpntDefID=\"20\" FlPlnCmpntNm=\"Invoice 17\" "
                  "FlPlnCmpntTtl=\"Invoice from ACME\"/>"),
        std::string::npos)
        << list;
    // The closing quote is part of the text searched for; without it "Part" would also be found at
    // the start of "Part, B".
    auto at = [&](const char* name) { return list.find(std::string("FlPlnCmpntNm=\"") + name + "\""); };
    EXPECT_LT(at("Invoice 17"), at("Part"));
    EXPECT_LT(at("Part"), at("Part, B"));
    EXPECT_LT(at("Part, B"), at("Part, B, C"));
}

// A store made before the name indexes: opening it adds them. The second engine opens the store
// and then cannot listen on an address of no interface here (a documentation range), so it ends.
TEST_F(Protocol, OpeningAnOlderStoreAddsTheIndexes) {
    // A copy of the store without the indexes, as an older engine left it: the store in use is
    // served by this engine alone.
    const std::string older = engine().dataDir() + "/older";
    ASSERT_EQ(::mkdir(older.c_str(), 0700), 0);
    // The copy is changed through SQL run by the serving engine, which attaches the file under the
    // name "older" and detaches it again, so that the file is free when the second engine opens
    // it.
    const std::string attach = "ATTACH DATABASE '" + older + "/records.db' AS older;";
    // Attaches, asks and detaches in one go, so the same text can be run before and after the
    // second engine has opened the copy.
    const std::string indexes =
        attach +
        "SELECT name FROM older.sqlite_master WHERE type='index' AND name IN ('value_text', 'link_src', "
        "'component_top') ORDER BY name; DETACH DATABASE older";
    // VACUUM INTO writes a complete copy of the main database to a new file and leaves the store
    // in use as it is. The ATTACH has to follow it, because the target must not hold a database
    // yet when VACUUM INTO runs.
    engine().exec("VACUUM INTO '" + older + "/records.db'; " + attach +
                  "DROP INDEX older.value_text; DROP INDEX older.link_src; DROP INDEX older.component_top; "
                  "DETACH DATABASE older");
    // Makes sure that the starting point is right: if the indexes were still there, the check at
    // the end would pass without the engine having done anything.
    ASSERT_TRUE(engine().query(indexes).empty());
    auto r = testsupport::runProcess(
        {testsupport::programPath("records-engine"), "--listen", "192.0.2.1:0", "--data", older});
    // The message about listening shows that the engine ended at that step, and for the reason
    // intended, rather than earlier while reading its options or opening the store.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("cannot listen"), std::string::npos) << r.err;
    EXPECT_EQ(engine().query(indexes),
              (std::vector<std::vector<std::string>>{{"component_top"}, {"link_src"}, {"value_text"}}));
}

// One engine serves a store at a time: a second one on the same folder refuses to start, and
// names the one that serves it.
TEST_F(Protocol, ASecondEngineOnAServedStoreRefusesToStart) {
    // The second engine gets the store folder that the suite's engine is serving; runProcess
    // returns when it has ended, with its exit code and error output.
    auto r =
        testsupport::runProcess({testsupport::programPath("records-engine"), "--data", engine().dataDir() + "/store"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("another records engine (pid " + std::to_string(engine().pid()) + ") serves the store"),
              std::string::npos)
        << r.err;
    // Its lock file gone, the store's folder is still held.
    ASSERT_EQ(::unlink((engine().dataDir() + "/store/engine.lock").c_str()), 0);
    // The message now comes without a pid, since the lock file is gone, but the refusal must stay.
    // Deleting that file is therefore not a way to get two engines onto one store.
    r = testsupport::runProcess({testsupport::programPath("records-engine"), "--data", engine().dataDir() + "/store"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("another records engine serves the store"), std::string::npos) << r.err;
    // The first engine must go on serving after both attempts and without its lock file.
    EXPECT_EQ(engine().get("wsdl/com/corvane/qmt/engine/ejb/facade/LoginManagerEJBService.wsdl").status, 200);
}

// A host login may name a user and groups that the engine has not seen. The test checks which of
// them it creates, under which host, and that the rights of the groups apply in the same session.
TEST_F(Protocol, IntegrationUsersAndGroupsAreMadeOnFirstLogin) {
    std::string key = ok("LoginManagerEJB", "integrationHostLogin",
                         {{"u", "LIBSRV::@%@::NEWBIE"},
                          {"h", "1"},
                          {"p", "hostpw1"},
                          {"d", "QMTDB"},
                          {"g",
                           "<List><Item XtGrpID=\"LIBSRV::@%@::FINANCE\"/><Item XtGrpID=\"LIBSRV::@%@::NEWGROUP\"/>"
                           "<Item XtGrpID=\"LIBSRV2::@%@::OTHER\"/></List>"},
                          {"l", "ENU"}})
                          .result();
    // Kind 1 is the user and kind 2 the group, both belonging to host 1. Ordered by name, NEWBIE
    // comes before NEWGROUP.
    EXPECT_EQ(engine().query(
                  "SELECT kind, host_id FROM principal WHERE name IN ('LIBSRV::@%@::NEWBIE', 'LIBSRV::@%@::NEWGROUP') "
                  "ORDER BY name"),
              (std::vector<std::vector<std::string>>{{"1", "1"}, {"2", "1"}}));
    // Another host's group is not taken from this host's login.
    EXPECT_TRUE(engine().query("SELECT 1 FROM principal WHERE name='LIBSRV2::@%@::OTHER'").empty());
    // The group the login brought gives its rights: FINANCE may add under Invoices 2003.
    std::string rights = ok("FilePlanComponentControllerEJB", "getEffectiveUserPermissionsList", {{"c", "601"}},
                            handle(key, "FilePlanComponentController"))
                             .result();
    // NEWBIE did not exist before this login, so the mask 233 under 601 can only come from the
    // group FINANCE that the login brought.
    EXPECT_NE(rights.find("FlPlnCmpntDefID=\"21\" FlPlnCmpntActnMsk=\"233\""), std::string::npos);
}

TEST_F(Protocol, WebClientLoginShowsOnlyWhatTheUserMaySee) {
    // A record whose name needs escaping, visible to JOE.
    ok("FilePlanComponentControllerEJB", "addFilePlanComponent",
       {{"d", "20"},
        {"x",
         "<Fields><Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntNm\">&lt;b&gt;x &amp; y</Field>"
         "<Field FlPlnCmpntAttrDefNo=\"-4\">1</Field></Fields>"},
        {"p", "601"}},
       handle(joeKey(), "FilePlanComponentController"));
    // Builds the form body by hand. The password and ids are put in as they are, so the caller has
    // to pass them already URL-encoded; the user name and group list are encoded in the text.
    auto form = [](const std::string& password, const std::string& ids) {
        return "hiddenOutputFields=Kv_FlPlnCmpnt.FlPlnCmpntID,FullPath,Kv_FlPlnCmpnt.FlPlnCmpntNm&"
               "componentDefinitionID=0"
               "&hiddenSortFields=Kv_FlPlnCmpnt.FlPlnCmpntID;asc&outputType=ResultList&blockSize=40&blockStart=0&"
               "queryID=0"
               "&queryType=1&direction=0&componentID=0&FlPlnCmpntDefID=0&hiddenQueryFields=" +
               ids +
               "&userName=LIBSRV%3A%3A%40%25%40%3A%3AJOE&groups=%3CList%3E%3CItem+XtGrpID%3D%22LIBSRV%3A%3A%40%25%40%"
               "3A%3AFINANCE"
               "%22%2F%3E%3C%2FList%3E&password=" +
               password + "&database=QMTDB&host=LIBSRV&lang=ENU";
    };
    // Decoded, this asks for the components 1001, 603 or 1006. 1006 is the record declared above,
    // the first new id after the reset.
    const std::string ids =
        "Kv_FlPlnCmpnt.FlPlnCmpntID%20%3D%201001%20OR%20Kv_FlPlnCmpnt.FlPlnCmpntID%20%3D%20603"
        "%20OR%20Kv_FlPlnCmpnt.FlPlnCmpntID%20%3D%201006";
    auto good =
        engine().post("records/pvoViewRecordlogin.do", form("hostpw1", ids), "application/x-www-form-urlencoded");
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(good.contentType, "text/html; charset=utf-8");
    EXPECT_NE(good.body.find("<td>1001</td><td>/Records/Finance/Invoices 2003/Invoice 17</td><td>Invoice 17</td>"),
              std::string::npos);
    // The name was declared as a tag and an ampersand, so it must appear escaped in the page; the
    // next line checks that the bare tag does not. Otherwise a component's name could become part
    // of the page's markup.
    EXPECT_NE(good.body.find("&lt;b&gt;x &amp; y"), std::string::npos);
    EXPECT_EQ(good.body.find("<b>x"), std::string::npos);
    EXPECT_EQ(good.body.find("<td>603</td>"), std::string::npos);  // Staff files: PERSONNEL's only
    // 603 was asked for and counts towards the 3, but JOE may not see it, so the rows are 1001 and
    // 1006.
    EXPECT_NE(good.body.find("2 of 3 components"), std::string::npos);

    std::string oneRow = form("hostpw1", ids);
    // 12 is the length of "blockSize=40". With a block of one row and the ids sorted upwards, the
    // page holds 1001 and stops before 1006.
    oneRow.replace(oneRow.find("blockSize=40"), 12, "blockSize=1");
    auto first = engine().post("pvoViewRecordlogin.do", oneRow, "application/x-www-form-urlencoded");
    EXPECT_NE(first.body.find("<td>1001</td>"), std::string::npos);
    EXPECT_EQ(first.body.find("<td>1006</td>"), std::string::npos);

    // One request with a wrong password, and one with the right password whose query is not a
    // comparison of ids. Both must end in an error without any table of results.
    for (const std::string& body : {form("wrong", ids), form("hostpw1", "DROP%20TABLE")}) {
        // The two bodies are long and start alike; their last 60 characters include the password,
        // which differs.
        SCOPED_TRACE(body.substr(body.size() - 60));
        auto bad = engine().post("pvoViewRecordlogin.do", body, "application/x-www-form-urlencoded");
        EXPECT_GE(bad.status, 400);
        EXPECT_EQ(bad.body.find("<table"), std::string::npos);
    }
}

// A login form from another web page is refused before any password is looked at; the engine's
// own pages and the one-shot page on loopback that the records dialogs open may post it. Each
// failed login of a name in a row is answered later than the one before.
TEST_F(Protocol, WebClientLoginRefusesOtherPagesAndAnswersRepeatedFailuresEverLater) {
    const std::string base = engine().baseUrl();
    auto form = [](const std::string& password) {
        return "outputType=ResultList&blockSize=40&blockStart=0&hiddenQueryFields=Kv_FlPlnCmpnt.FlPlnCmpntID%20%3D%20"
               "1001&userName=administrator&database=QMTDB&password=" +
               password;
    };
    // Posts the login form for the administrator with extra headers if given, so that the cases
    // below vary the Origin header and the password and nothing else.
    auto login = [&](const std::string& password, const std::vector<std::string>& headers = {}) {
        return engine().post("pvoViewRecordlogin.do", form(password), "application/x-www-form-urlencoded", headers);
    };
    struct Case {
        const char* name;
        std::string origin;  // empty: none
        long status;
    };
    const Case cases[] = {
        {"no web page", "", 200},
        {"the engine's own page", base.substr(0, base.size() - 1), 200},
        {"the dialogs' one-shot page", "http://127.0.0.1:4711", 200},
        {"another site", "http://evil.example", 403},
        {"a sandboxed page", "null", 403},
        {"a name for loopback", "http://localhost:4711", 403},
        {"a rebound name", "http://127.0.0.1.evil.example", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = c.origin.empty() ? login("adminpw") : login("adminpw", {"Origin: " + c.origin});
        EXPECT_EQ(r.status, c.status);
        // A wrong password is answered 403 as well, further down, so the status alone would not
        // show why a login was refused. The text must appear exactly when the origin was the
        // reason.
        EXPECT_EQ(r.body.find("another web page") != std::string::npos, c.status == 403) << r.body;
    }

    using Clock = std::chrono::steady_clock;
    // The least delay doubles with each failure in a row: 100, 200 and 400 ms. Only the lower
    // bound is checked, so a slow machine cannot fail the test, and steady_clock is not moved by
    // changes to the system's time.
    for (int failure = 1; failure <= 3; ++failure) {
        SCOPED_TRACE(failure);
        const auto start = Clock::now();
        auto r = login("wrong");
        const auto took = Clock::now() - start;
        EXPECT_EQ(r.status, 403);
        EXPECT_GE(took, std::chrono::milliseconds(100) * (1 << (failure - 1)));
    }
    // The right password still logs in after three failures: they slow the name down but do not
    // lock it out.
    EXPECT_EQ(login("adminpw").status, 200);
}

// Checks that SQL run through the control interface shows in the engine's answers at once, and
// that a reset undoes it together with the sessions and the log. The other tests in this suite
// rest on that reset.
TEST_F(Protocol, ControlResetAndVariantSeeds) {
    // This handle is used before and after the reset, so its refusal at the end shows that the
    // reset ended the session.
    std::string h = handle(adminKey(), "DefinitionController");
    engine().exec(testsupport::readFile(testsupport::sourceDir() + "/samples/records-engine/broken-structure.sql") +
                  "DELETE FROM engine_value WHERE key='QzEmailID';");
    EXPECT_NE(
        ok("DefinitionControllerEJB", "getComponentDefinitionList", {}, h).result().find("FlPlnCmpntDefID=\"22\""),
        std::string::npos);
    EXPECT_EQ(call("ConfigurationControllerEJB", "getEngineConfigValue", {{"k", "QzEmailID"}, {"t", "0"}},
                   handle(adminKey(), "ConfigurationController"))
                  .code(),
              "1201");
    // The two logins of this test are both still open, so there are at least two sessions for the
    // reset to end.
    EXPECT_GE(engine().openSessions(), 2);
    engine().reset();
    EXPECT_TRUE(engine().requests().empty());
    EXPECT_EQ(engine().openSessions(), 0);
    EXPECT_EQ(call("DefinitionControllerEJB", "getComponentDefinitionList", {}, h).code(), "1001");
    EXPECT_TRUE(engine().query("SELECT 1 FROM definition WHERE id=22").empty());
    // Passwords are kept only as salted hashes.
    auto hashes =
        engine().query("SELECT pwhash FROM principal WHERE pwhash IS NOT NULL UNION ALL SELECT pwhash FROM host");
    // An ASSERT, because the last check indexes rows 2 and 3. The query takes the principals with
    // a hash first and the hosts after them.
    ASSERT_EQ(hashes.size(), 4u);
    // rfind with position 0 looks only at the start of the text, so this asks whether the hash
    // begins with the name of its scheme.
    for (const auto& row : hashes) EXPECT_EQ(row.at(0).rfind("pbkdf2-sha256$", 0), 0u) << row.at(0);
    EXPECT_NE(hashes[2][0], hashes[3][0]);
}

TEST_F(Protocol, ControlInterfaceWantsItsTokenALiteralLoopbackHostAndNoOrigin) {
    const std::string base = engine().baseUrl();  // http://127.0.0.1:PORT/
    const std::string port = base.substr(base.rfind(':') + 1, base.size() - base.rfind(':') - 2);
    const std::string token = "Authorization: Bearer " + engine().controlToken();
    // The wrong token below is 64 zeros. As the real one has 64 characters too, that case is
    // refused for its content and not for its length.
    ASSERT_EQ(engine().controlToken().size(), 64u);
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        long status;
    };
    // The token is necessary but not enough: with it, a request is still refused if it has any
    // Origin header or if its Host is a name. Literal loopback addresses pass, also another one
    // than the engine listens on, without a port, or in IPv6.
    const Case cases[] = {
        {"token", {token}, 200},
        {"no token", {}, 403},
        {"wrong token", {"Authorization: Bearer " + std::string(64, '0')}, 403},
        {"token cut short", {token.substr(0, token.size() - 1)}, 403},
        {"a web page's request", {token, "Origin: http://evil.example"}, 403},
        {"a sandboxed page's request", {token, "Origin: null"}, 403},
        {"a name for loopback", {token, "Host: localhost:" + port}, 403},
        {"a rebound name", {token, "Host: 127.0.0.1.evil.example:" + port}, 403},
        {"no host", {token, "Host:"}, 400},  // no HTTP/1.1 request goes without one
        {"another loopback address", {token, "Host: 127.0.0.2:" + port}, 200},
        {"loopback without port", {token, "Host: 127.0.0.1"}, 200},
        {"IPv6 loopback", {token, "Host: [::1]:" + port}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Asks for a password hash, so that the body shows whether the SQL was really run: the
        // hash must be there for a 200 and for no other status.
        auto r = engine().post("_control/sql", "SELECT pwhash FROM principal WHERE name='administrator'", "text/plain",
                               c.headers);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.body.find("pbkdf2") != std::string::npos, c.status == 200) << r.body;
        // The same headers on another control path with GET, so that the rule is seen to hold
        // beyond the SQL command.
        EXPECT_EQ(engine().get("_control/sessions", c.headers).status, c.status);
    }

    // The token file and the store are the owner's only, whatever the umask.
    struct stat st {};
    ASSERT_EQ(::stat((engine().dataDir() + "/store/control.token").c_str(), &st), 0);
    // & 0777 leaves the permission bits and drops the file type that st_mode also holds. 0600 is
    // read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((engine().dataDir() + "/store/records.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// With --control the engine must refuse to start on anything but a literal loopback address. No
// engine of the suite is needed, hence a plain TEST.
TEST(EngineOptions, ControlIsRefusedOffALiteralLoopbackAddress) {
    testsupport::TempDir data;
    // The list has a name that starts like a loopback address, the usual name for loopback, the
    // address of every interface, a private address, and that private address in its IPv6-mapped
    // form.
    for (const char* listen : {"127.evil.example:0", "localhost:0", "0.0.0.0:0", "10.1.2.3:0", "::ffff:10.1.2.3:0"}) {
        SCOPED_TRACE(listen);
        auto r = testsupport::runProcess({testsupport::programPath("records-engine"), "--control", "--listen", listen,
                                          "--data", data.path(), "--seed",
                                          testsupport::sourceDir() + "/samples/records-engine/seed.sql"});
        // Exit code 2 is for options that are refused; a store that is in use or an address that
        // cannot be listened on ends with 1 in the tests above.
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("literal loopback address"), std::string::npos) << r.err;
    }
}

// Sends the same request as a UTF-8 client would, but in UTF-16 with a byte order mark, and
// expects the usual answer.
TEST_F(Protocol, RequestsInUtf16AreRead) {
    std::string utf8 = testsupport::RecordsEngine::envelope(
        "http://localhost/com.corvane.qmt.engine.ejb.facade.LoginManagerEJB", "getEngineVersion", {}, "", false);
    // The declaration inside the text has to agree with the bytes, so it is changed before the
    // conversion.
    utf8.replace(utf8.find("UTF-8"), 5, "UTF-16");
    // FF FE is the byte order mark of little-endian UTF-16, so the low byte of each character
    // comes first in the loop below.
    std::string utf16 = "\xFF\xFE";
    for (char c : utf8) {
        // Adding a zero byte is a correct conversion only because the envelope is plain ASCII: "A"
        // becomes 41 00. Other characters would need a real conversion.
        utf16 += c;
        utf16 += '\0';
    }
    auto r = engine().post("services", utf16, "text/xml; charset=utf-16");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("<result>3.1</result>"), std::string::npos);
}

}  // namespace

namespace {

using testsupport::RawConnection;

const char* const kDescription = "/wsdl/com/corvane/qmt/engine/ejb/facade/LoginManagerEJBService.wsdl";
// A complete request with the empty line that ends its head. A description needs neither login nor
// key, so these tests need only a raw connection.
const std::string kRequest = std::string("GET ") + kDescription + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

}  // namespace

// Many open connections, each in the middle of a request, do not keep a new client waiting: it is
// served while they are all still open, and each of them is served when its request is complete.
TEST(EngineWorkers, OpenConnectionsDoNotStarveANewClient) {
    // These tests start an engine of their own, because they depend on its number of workers and
    // on which connections are open.
    testsupport::RecordsEngine engine;
    testsupport::HeldRequests held(engine.baseUrl(), kDescription, 40);
    // The new client must not start before the 40 requests have been sent in part, otherwise it
    // might be served simply because it came first.
    ASSERT_TRUE(held.allSent());
    RawConnection client(engine.baseUrl());
    ASSERT_TRUE(client.send(kRequest));
    EXPECT_EQ(client.head().rfind("HTTP/1.1 200", 0), 0u);
    // finish() comes after the new client's answer has been read. The other way round, the client
    // would be served by an engine with nothing left to hold it up.
    EXPECT_EQ(held.finish(), std::vector<std::string>(40, "HTTP/1.1 200 OK"));
}

// Past the workers' bound a request is answered 503 at once rather than left waiting: three
// requests at once on two workers, each served slowly. Once they are answered, the next is served.
TEST(EngineWorkers, PastTheBoundARequestIsAnswered503) {
    // The delay of 3 seconds keeps both workers busy long enough for the third request to arrive
    // while they are.
    testsupport::RecordsEngine engine("", {"--workers", "2", "--delay-ms", "3000"});
    std::vector<std::unique_ptr<RawConnection>> clients;
    // The requests are sent on three connections before any answer is read. Reading each answer
    // inside this loop would send them one after another, and the bound would not be reached.
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawConnection>(engine.baseUrl()));
        ASSERT_TRUE(clients.back()->send(kRequest));
    }
    int served = 0, refused = 0;
    // Which of the three is refused depends on timing, so the answers are counted instead of being
    // tied to a connection. A refusal must carry Retry-After, which tells the client to try again
    // in a second.
    for (auto& client : clients) {
        const std::string head = client->head();
        if (head.rfind("HTTP/1.1 503", 0) == 0) {
            ++refused;
            EXPECT_NE(head.find("Retry-After: 1\r\n"), std::string::npos) << head;
        } else {
            EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
            ++served;
        }
    }
    EXPECT_EQ(served, 2);
    EXPECT_EQ(refused, 1);
    // The answers to the other three have been read by now, so a worker is free again and a new
    // connection must get a 200.
    RawConnection next(engine.baseUrl());
    ASSERT_TRUE(next.send(kRequest));
    EXPECT_EQ(next.head().rfind("HTTP/1.1 200", 0), 0u);
}

// Open connections are bounded too, at 16 a worker: past them a client is answered 503 at once.
TEST(EngineWorkers, PastTheConnectionsBoundAClientIsAnswered503) {
    // One worker sets the bound at 16 connections, which the 16 held requests below use up
    // exactly. The next connection is the first past it.
    testsupport::RecordsEngine engine("", {"--workers", "1"});
    testsupport::HeldRequests held(engine.baseUrl(), kDescription, 16);
    ASSERT_TRUE(held.allSent());
    // Opened only after the 16 are known to have been sent, so it is this connection that goes
    // past the bound, and the held ones stay open until the test ends.
    RawConnection refused(engine.baseUrl());
    ASSERT_TRUE(refused.send(kRequest));
    const std::string head = refused.head();
    EXPECT_EQ(head.rfind("HTTP/1.1 503", 0), 0u) << head;
    EXPECT_NE(head.find("Retry-After: 1\r\n"), std::string::npos) << head;
}
