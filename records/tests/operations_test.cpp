// Every operation of the session once against the seeded engine, and how
// failures of a call reach the caller.
#include <functional>

#include "records/qvrsoapclient.h"
#include "records/tests/session_fixture.h"

using Lines = std::vector<std::string>;

namespace {

// One session operation as a table row. The name must be spelled exactly as the operation is sent
// and logged, because the tests compare it with the request the engine received and with the
// method named in the error line.
struct Op {
    const char* name;
    std::function<std::string(Qvrinterfaces&)> call;
    std::vector<std::string> expect;  // texts the result holds
};

// Turns numeric answers into text, so that every operation can share one function type and be
// checked by searching for fragments.
std::string num(std::int32_t n) { return std::to_string(n); }

const char* const kAutoClassify = "tallumo/ejb/business/AutoClassifyEngineEJB";

// Operations that only read, with texts their seeded answers hold.
std::vector<Op> readOperations() {
    // The expected texts fit the seed and Joe's login: getuserid answers 2, and the same 2 is the
    // user in the getUserConfigValue row. Links read differently from each end: getSourceList(8,
    // 1001) answers 1002 because 1002 is the source of a view 8 link whose target is 1001.
    return {
        {"getHostList", [](Qvrinterfaces& s) { return s.getHostList(); }, {"RecHsNm=\"LIBSRV\"", "RecHsID=\"2\""}},
        {"getHostByID", [](Qvrinterfaces& s) { return s.getHostByID(1); }, {">LIBSRV<"}},
        {"getEngineConfigValueList", [](Qvrinterfaces& s) { return s.getEngineConfigValueList(); }, {"QzCrsRefViewID"}},
        {"getEngineConfigValue", [](Qvrinterfaces& s) { return s.getEngineConfigValue("QzSprsdViewID", 0); }, {"7"}},
        {"getUserConfigValue",
         [](Qvrinterfaces& s) { return s.getUserConfigValue(2, "sysDefaultProfile_20"); },
         {"101"}},
        {"getNextBarCode", [](Qvrinterfaces& s) { return s.getNextBarCode(); }, {"BC"}},
        {"getTargetList", [](Qvrinterfaces& s) { return s.getTargetList(5, 601, 0, 0); }, {"FlPlnCmpntID=\"1001\""}},
        {"getSourceList", [](Qvrinterfaces& s) { return s.getSourceList(8, 1001, 0, 0); }, {"FlPlnCmpntID=\"1002\""}},
        {"getFilePlanComponentField",
         [](Qvrinterfaces& s) { return s.getFilePlanComponentField(1001, "FlPlnCmpntDefID", false); },
         {"20"}},
        {"getPermissionList",
         [](Qvrinterfaces& s) { return s.getPermissionList(1001, 1, 20); },
         {"UsrGrpNm=\"JOE\"", "FlPlnCmpntActnMsk=\"136\""}},
        {"getFilePlanComponentPrimaryViewId",
         [](Qvrinterfaces& s) { return num(s.getFilePlanComponentPrimaryViewId(1001)); },
         {"5"}},
        {"getEffectiveUserPermissionsList",
         [](Qvrinterfaces& s) { return s.getEffectiveUserPermissionsList(601); },
         {"FlPlnCmpntDefID=\"20\""}},
        {"getFullPathById",
         [](Qvrinterfaces& s) { return s.getFullPathById(601, -1); },
         {"/Records/Finance/Invoices 2003"}},
        {"getFilePlanComponentById",
         [](Qvrinterfaces& s) { return s.getFilePlanComponentById(1001); },
         {"Invoice 17", "FlPlnCmpntAttrDefNo=\"-1\""}},
        {"getFilePlanComponentStructure",
         [](Qvrinterfaces& s) { return s.getFilePlanComponentStructure(20); },
         {"<Fields", "Kv_Department"}},
        {"getAutoClassifyString",
         [](Qvrinterfaces& s) {
             return s.getAutoClassifyString(
                 kAutoClassify,
                 "<Fields FlPlnCmpntDefID=\"20\"><Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">"
                 "Contract with ACME</Field></Fields>");
         },
         {"FlPlnCmpntID=\"602\"", "RelevenceRanking="}},
        {"getFilePlanComponentsWithChangedPermissions",
         [](Qvrinterfaces& s) { return s.getFilePlanComponentsWithChangedPermissions(1, 0, 0); },
         {"<List"}},
        {"getRelationshipDefinitionList",
         [](Qvrinterfaces& s) { return s.getRelationshipDefinitionList(); },
         {"FlPlnCmpntDefSrcID"}},
        {"getRelationshipDefinitionListByFPViewID",
         [](Qvrinterfaces& s) { return s.getRelationshipDefinitionListByFPViewID(7); },
         {"FlPlnViewNm=\"Supersedes\""}},
        {"getFilePlanViewList",
         [](Qvrinterfaces& s) { return s.getFilePlanViewList(false); },
         {"FlPlnViewNm=\"Records\""}},
        {"getFilePlanViewByID", [](Qvrinterfaces& s) { return s.getFilePlanViewByID(5); }, {"Records"}},
        {"getUserActionMask", [](Qvrinterfaces& s) { return num(s.getUserActionMask()); }, {"16"}},
        {"getuserid", [](Qvrinterfaces& s) { return num(s.getuserid()); }, {"2"}},
        {"getDisposalAuthorityList", [](Qvrinterfaces& s) { return s.getDisposalAuthorityList(); }, {"DA-7"}},
        {"getLifeCycleManagementCodeList",
         [](Qvrinterfaces& s) { return s.getLifeCycleManagementCodeList(0, 0); },
         {"Keep 7 years"}},
        {"getLifeCyclePhaseDefinitionList",
         [](Qvrinterfaces& s) { return s.getLifeCyclePhaseDefinitionList(0, 0); },
         {"Semi-active"}},
        {"getPickListEntryListForUser",
         [](Qvrinterfaces& s) { return s.getPickListEntryListForUser(1, 0); },
         {"Finance", "Legal"}},
        {"getPickListEntryList", [](Qvrinterfaces& s) { return s.getPickListEntryList(1, 0, 0); }, {"Personnel"}},
        {"getProfileListForUserGroup", [](Qvrinterfaces& s) { return s.getProfileListForUserGroup(0, 20); }, {"Vital"}},
        {"getDefaultListForUserGroup",
         [](Qvrinterfaces& s) { return s.getDefaultListForUserGroup(0, 20); },
         {"Finance defaults"}},
        {"getDefaultImageById", [](Qvrinterfaces& s) { return s.getDefaultImageById(200); }, {"<v>Tax</v>"}},
        {"getProfileImageById",
         [](Qvrinterfaces& s) { return s.getProfileImageById(100); },
         {"PrflCtrlDsplyNm=\"Details\""}},
        {"getComponentDefinitionList",
         [](Qvrinterfaces& s) { return s.getComponentDefinitionList(); },
         {"Document record"}},
        {"getComponentDefinitionById",
         [](Qvrinterfaces& s) { return s.getComponentDefinitionById(20); },
         {"PrmViewID=\"5\""}},
    };
}

// Operations that change the engine; the test reads their effect from its
// store. The component that addFilePlanComponent makes is the one deleted.
std::vector<Op> changingOperations() {
    // Carries the new component's id from the add operation to the delete operation. Both lambdas
    // hold the shared pointer by value, so the number outlives this function; a reference to a
    // local would dangle. The delete row must come after the add row, since the id is 0 until
    // then.
    auto added = std::make_shared<std::int32_t>(0);
    return {
        {"setEngineConfigValue",
         [](Qvrinterfaces& s) {
             // The ampersand has to be escaped on its way into the request and arrive in the store
             // as a plain "a&b".
             s.setEngineConfigValue("KvTest", 0, "a&b");
             return "";
         },
         {}},
        {"deleteEngineConfigValue",
         [](Qvrinterfaces& s) {
             s.deleteEngineConfigValue("QzEmailID", 0);
             return "";
         },
         {}},
        {"addTarget",
         [](Qvrinterfaces& s) {
             // The line breaks put whitespace text around the Item element; exactly one link must
             // still be stored, from 1004 to 1001 in view 9.
             s.addTarget(1004, "<List>\n<Item FlPlnCmpntID=\"1001\" FlPlnViewID=\"9\"/>\n</List>");
             return "";
         },
         {}},
        {"supercede",
         [](Qvrinterfaces& s) {
             // The date is an automation date, counted in days from 30 December 1899. 37622 is 1
             // January 2003, so 37874 is 252 days later, 10 September 2003, and the .5 makes it
             // noon.
             s.supercede("<List><Item FlPlnCmpntID=\"1002\" FlPlnViewID=\"7\"/></List>", 37874.5);
             return "";
         },
         {}},
        {"addAuditEntry",
         [](Qvrinterfaces& s) {
             s.addAuditEntry(1001, 64, "Declared");
             return "";
         },
         {}},
        {"addFilePlanComponent",
         [added](Qvrinterfaces& s) {
             *added = s.addFilePlanComponent(20,
                                             "<Fields><Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntNm\">Invoice 18</Field>"
                                             "<Field FlPlnCmpntAttrDefColNm=\"RecHsID\">1</Field></Fields>",
                                             601);
             return num(*added);
         },
         {}},
        {"deleteFilePlanComponent",
         [added](Qvrinterfaces& s) {
             s.deleteFilePlanComponent(*added, 0);
             // Returns the id it deleted, so the test can tell that it was the added component and
             // not the initial 0.
             return num(*added);
         },
         {}},
    };
}

}  // namespace

// Joe's rights are enough for all of these reads. Each must cause exactly one request, under the
// operation's own name, and a successful read logs nothing.
TEST_F(EngineSession, EveryReadingOperationReturnsTheEngineAnswer) {
    auto s = open();
    loginJoe(*s);
    for (const Op& op : readOperations()) {
        SCOPED_TRACE(op.name);
        // Forgets the login's requests and those of the previous operation, so the count of one
        // below belongs to this call alone.
        engine.clearLog();
        std::string result = op.call(*s);
        // Looks for fragments only, so the order of attributes and any further rows in the answer
        // do not matter.
        for (const std::string& part : op.expect) EXPECT_NE(result.find(part), std::string::npos) << result;
        auto sent = engine.requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].operation, op.name);
    }
    EXPECT_TRUE(log.lines().empty());
}

// Runs all the changes first, in table order, and then reads the engine's tables directly instead
// of asking through the session, so a fault in the session's own reading cannot hide a write that
// went wrong.
TEST_F(EngineSession, EveryChangingOperationChangesTheEngine) {
    auto s = open();
    loginAdmin(*s);  // holds every right the operations ask for
    // Keeps each returned text by operation name; the ids from the add and delete rows are
    // compared further down.
    std::map<std::string, std::string> results;
    for (const Op& op : changingOperations()) {
        SCOPED_TRACE(op.name);
        results[op.name] = op.call(*s);
    }
    EXPECT_EQ(engine.query("SELECT value FROM engine_value WHERE key='KvTest'"),
              (std::vector<std::vector<std::string>>{{"a&b"}}));
    EXPECT_TRUE(engine.query("SELECT value FROM engine_value WHERE key='QzEmailID'").empty());
    EXPECT_EQ(engine.query("SELECT COUNT(*) FROM link WHERE view_id=9 AND src=1004 AND tgt=1001").at(0).at(0), "1");
    auto superseded = engine.query("SELECT superseded, superseded_date FROM component WHERE id=1002");
    EXPECT_EQ(superseded.at(0).at(0), "1");
    // Only the day is searched for, which leaves the stored time and its format open.
    EXPECT_NE(superseded.at(0).at(1).find("2003-09-10"), std::string::npos) << superseded.at(0).at(1);
    // Compares the complete set of rows for 1001, so the test also fails if another operation in
    // the table adds an audit entry to that record.
    EXPECT_EQ(engine.query("SELECT action, text FROM audit WHERE comp_id=1001"),
              (std::vector<std::vector<std::string>>{{"64", "Declared"}}));
    const std::string added = results["addFilePlanComponent"];
    // The new id must lie above 1005, a record id the seed already uses. That also rules out the 0
    // the shared id starts with.
    EXPECT_GT(std::stoi(added), 1005);
    EXPECT_EQ(results["deleteFilePlanComponent"], added);
    // The id is known to be the one that was added, so finding no row means the component was
    // really removed.
    EXPECT_TRUE(engine.query("SELECT id FROM component WHERE id=" + added).empty());
    EXPECT_TRUE(log.lines().empty());
}

// The login check has to come before everything else in each operation. The delete row runs with
// id 0, because the add row threw before it could assign one, yet it must report the missing login
// and not a bad id.
TEST_F(EngineSession, OperationsBeforeLoginFailWithOneLineNamingThem) {
    auto s = open();
    std::vector<Op> all = readOperations();
    for (Op& op : changingOperations()) all.push_back(op);
    for (const Op& op : all) {
        SCOPED_TRACE(op.name);
        log.mark();
        EXPECT_EQ(errorOf([&] { op.call(*s); }), "Qvrinterfaces has not been logged in");
        EXPECT_EQ(log.lines(), Lines{errLine(op.name, "Qvrinterfaces has not been logged in")});
    }
    // Not one of the refused operations got as far as sending a request.
    EXPECT_TRUE(engine.requests().empty());
}

// Shows when the caller gets the bare message and when it gets the description around it. In
// either case the thrown text and the logged text must be the same.
TEST_F(EngineSession, ServerFaultsReachTheCallerAsTheirMessage) {
    auto s = open();
    loginJoe(*s);
    // The description is cut to 511 bytes before the message is taken from it. With 600 characters
    // the end of the message is lost, so the caller gets the cut description, which still begins
    // with "<Errors>".
    const std::string longMessage(600, 'm');
    struct Case {
        std::string message;
        bool whole;  // the caller gets the whole description, not the message
    };
    for (const Case& c : {Case{"Name taken", false}, Case{"x", true}, Case{longMessage, true}}) {
        SCOPED_TRACE(c.message.substr(0, 20));
        engine.injectFault("getFilePlanComponentField", 1, c.message);
        log.mark();
        std::string text = errorOf([&] { s->getFilePlanComponentField(1001, "FlPlnCmpntDefID", false); });
        if (c.whole) {
            EXPECT_EQ(text.rfind("<Errors>", 0), 0u) << text;
            // An upper limit and not an exact length, since the cut is made at a character
            // boundary and can fall short of 511.
            EXPECT_LE(text.size(), 511u);
        } else {
            EXPECT_EQ(text, c.message);
        }
        EXPECT_EQ(log.lines(), Lines{errLine("getFilePlanComponentField", text)});
    }
    // An unknown value is a fault too, never an empty success.
    EXPECT_FALSE(errorOf([&] { s->getEngineConfigValue("NoSuchValue", 0); }).empty());
}

TEST_F(EngineSession, EveryFailureStatusRaises) {
    auto s = open();
    loginJoe(*s);
    // A valid envelope whose body is empty: the transfer succeeds, but there is no response
    // element to take an answer from. The call must fail even when the method returns nothing.
    const std::string emptyBody =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body/>"
        "</SOAP-ENV:Envelope>";
    // A fault that carries a plain sentence with no tags in it. With no message element to
    // extract, the caller gets the sentence as it stands.
    const std::string bareFault =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
        "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>Plain trouble</faultstring>"
        "</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    struct Case {
        const char* what;
        std::function<void()> inject;
        const char* operation;
        std::function<void()> call;
        std::string text;  // empty: any text naming the engine's address
    };
    // Three calls for three kinds of result: text, a number and none. They capture the session by
    // reference and are copied into the cases below.
    auto path = [&] { s->getFullPathById(601, -1); };
    auto userId = [&] { s->getuserid(); };
    auto setValue = [&] { s->setEngineConfigValue("KvTest", 0, "v"); };
    // Covers the ways a call can fail, from the transport up to converting the result. For
    // numbers, "abc" and an empty text are type mismatches, while 4294967296 is 2 to the power of
    // 32, a readable number that does not fit in 32 bits, and so is an overflow.
    const std::vector<Case> cases = {
        {"not SOAP", [&] { engine.injectRaw("getFullPathById", "hello"); }, "getFullPathById", path, ""},
        {"HTTP error page", [&] { engine.injectRaw("getFullPathById", "<html>oops</html>", 500); }, "getFullPathById",
         path, ""},
        {"HTTP 404 without body", [&] { engine.injectRaw("getFullPathById", "", 404); }, "getFullPathById", path, ""},
        {"no response element", [&] { engine.injectRaw("getFullPathById", emptyBody); }, "getFullPathById", path, ""},
        {"void call answered with no response element", [&] { engine.injectRaw("setEngineConfigValue", emptyBody); },
         "setEngineConfigValue", setValue, ""},
        {"no result element", [&] { engine.injectNoResult("getFullPathById"); }, "getFullPathById", path, ""},
        {"fault without description tags", [&] { engine.injectRaw("getFullPathById", bareFault, 500); },
         "getFullPathById", path, "Plain trouble"},
        {"number that is text", [&] { engine.injectResult("getuserid", "abc"); }, "getuserid", userId,
         "Unable to invoke SoapClient method: DISP_E_TYPEMISMATCH"},
        {"empty number", [&] { engine.injectResult("getuserid", ""); }, "getuserid", userId,
         "Unable to invoke SoapClient method: DISP_E_TYPEMISMATCH"},
        {"number beyond 32 bits", [&] { engine.injectResult("getuserid", "4294967296"); }, "getuserid", userId,
         "Unable to invoke SoapClient method: DISP_E_OVERFLOW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.inject();
        log.mark();
        std::string text = errorOf(c.call);
        // Where the wording is left open, the text must at least name the engine's address, so
        // that whoever reads it knows which server answered badly.
        if (c.text.empty()) EXPECT_NE(text.find(engine.endpointUrl()), std::string::npos) << text;
        else EXPECT_EQ(text, c.text);
        EXPECT_EQ(log.lines(), Lines{errLine(c.operation, text)});
        // Without this the injected answer could still be in place for the next case, and several
        // cases use the same operation.
        engine.clearInjections();
    }
}

TEST_F(EngineSession, AnEngineThatWentAwayIsATransportFailure) {
    // A separate engine, so that it can be destroyed in the middle of the test while the fixture's
    // own engine stays up.
    auto engineThatGoes = std::make_unique<testsupport::RecordsEngine>();
    Qvrinterfaces s(engineThatGoes->baseUrl());
    // Logging in while the engine still runs makes sure that the later failure comes from the
    // connection and not from the login check.
    loginJoe(s);
    // Copied before the reset, after which the pointer is null and can no longer be asked for its
    // address.
    const std::string endpoint = engineThatGoes->endpointUrl();
    engineThatGoes.reset();
    log.mark();
    std::string text = errorOf([&] { s.getuserid(); });
    // Only the start is fixed; what follows the address is left open.
    EXPECT_EQ(text.rfind("Unable to reach " + endpoint, 0), 0u) << text;
    EXPECT_EQ(log.lines(), Lines{errLine("getuserid", text)});
}

// Drives the call layer without a session. The description is loaded first, then the header is
// set, and only then are methods called. A wrong name or a wrong number of arguments is found on
// the client side, so neither reaches the engine.
TEST_F(EngineSession, UnknownMethodIsRefusedByTheCallLayer) {
    QvrSoapClient client;
    client.initClient(engine.wsdlFolderUrl() + "UserControllerEJBService.wsdl");
    client.setHeaderHandler("no key");
    pvo::com::Variant result;
    EXPECT_EQ(errorOf([&] {
                  client.invokeMethod({"noSuchOperation", {}, true}, result);
              }),
              "Unable to get SoapClient method ID");
    EXPECT_EQ(errorOf([&] {
                  // getuserid takes no arguments, so a single one is already too many.
                  client.invokeMethod({"getuserid", {pvo::com::Variant::i4(1)}, true}, result);
              }),
              "Unable to invoke SoapClient method: DISP_E_BADPARAMCOUNT");
    EXPECT_TRUE(engine.requests().empty());
    // A key the engine does not know is a fault of its own.
    EXPECT_FALSE(errorOf([&] { client.invokeMethod({"getuserid", {}, true}, result); }).empty());
    // The first request the engine ever sees is the third call, and it carries the header text
    // exactly as it was given to setHeaderHandler.
    EXPECT_EQ(engine.requests().at(0).key, "no key");

    // A new client, since the failure under test is that of loading the description itself. The
    // error names the complete address and the HTTP status.
    QvrSoapClient missing;
    EXPECT_EQ(errorOf([&] { missing.initClient(engine.wsdlFolderUrl() + "NoSuchEJBService.wsdl"); }),
              "Unable to initialize SOAPClient object: " + engine.wsdlFolderUrl() + "NoSuchEJBService.wsdl: HTTP 404");
}
