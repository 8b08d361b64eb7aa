// The session against the stand-in engine: logins, state rules, construction
// failures and what travels in each request.
#include <cstdlib>

#include "platform/com/factory.h"
#include "platform/soap/soapclient.h"
#include "records/tests/session_fixture.h"

using Lines = std::vector<std::string>;

// One login call leads to nine requests: the login itself, which yields the key, then one request
// per controller that carries this key. The order is part of the rule.
TEST_F(EngineSession, LoginOpensEveryControllerInOrderEachWithItsOwnKey) {
    auto s = open();
    ASSERT_TRUE(s->IsInitialized());
    // Drops whatever opening the session sent, so that index 0 below is the login.
    engine.clearLog();
    const std::string key = loginJoe(*s);
    EXPECT_TRUE(s->IsLoggedIn());
    EXPECT_FALSE(key.empty());

    std::vector<testsupport::RecordsEngine::Request> sent = engine.requests();
    const Lines expected = {"integrationHostLogin",
                            "getComponentDesignControllerAsString",
                            "getConfigurationControllerAsString",
                            "getDefinitionControllerAsString",
                            "getFilePlanComponentControllerAsString",
                            "getFilePlanDesignControllerAsString",
                            "getLifeCycleDesignControllerAsString",
                            "getToolsControllerAsString",
                            "getUserControllerAsString"};
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(sent.size(), expected.size());
    EXPECT_EQ(sent[0].service, "LoginManagerEJB");
    // No key exists before the login has answered, so this request travels without one.
    EXPECT_FALSE(sent[0].hasKey);
    for (std::size_t i = 1; i < sent.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(sent[i].operation, expected[i]);
        EXPECT_EQ(sent[i].service, "ClientControllerEJB");
        EXPECT_EQ(sent[i].key, key);
    }

    // The login's arguments in order, with their types.
    const std::vector<std::pair<std::string, std::string>> params = {
        {"userName", "xsd:string"},   {"hostId", "xsd:long"},         {"hostPassword", "xsd:string"},
        {"dataSource", "xsd:string"}, {"groupListXml", "xsd:string"}, {"languageCode", "xsd:string"}};
    ASSERT_EQ(sent[0].params.size(), params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        EXPECT_EQ(sent[0].params[i].name, params[i].first);
        EXPECT_EQ(sent[0].params[i].type, params[i].second);
    }
    EXPECT_EQ(sent[0].param("userName"), kJoe);
    EXPECT_EQ(sent[0].param("hostId"), "1");
    EXPECT_EQ(sent[0].param("groupListXml"), kJoeGroups);

    // Each controller is called with a handle of its own, which the engine accepts only there.
    engine.clearLog();
    // Three calls that belong to three different controllers, so each request should show a
    // different handle as its key.
    s->getEngineConfigValue("QzSprsdViewID", 0);
    s->getuserid();
    s->getFullPathById(601, -1);
    sent = engine.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].service, "ConfigurationControllerEJB");
    EXPECT_EQ(sent[1].service, "UserControllerEJB");
    EXPECT_EQ(sent[2].service, "FilePlanComponentControllerEJB");
    for (const auto& r : sent) {
        EXPECT_TRUE(r.hasKey);
        EXPECT_NE(r.key, key);
        EXPECT_FALSE(r.key.empty());
    }
    EXPECT_NE(sent[0].key, sent[1].key);
    EXPECT_NE(sent[1].key, sent[2].key);
    // The log was marked in open(), so an empty list means that a login and calls that succeed
    // leave no trace lines.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(EngineSession, EachLoginGivesAWorkingSession) {
    struct Case {
        const char* name;
        std::function<std::string(Qvrinterfaces&)> login;
        std::int32_t userId;
    };
    const std::vector<Case> cases = {
        {"integrationLogin",
         [](Qvrinterfaces& s) { return s.integrationLogin("administrator", "adminpw", "QMTDB", "", ""); }, 1},
        {"integrationHostLogin",
         [](Qvrinterfaces& s) { return s.integrationHostLogin(kJoe, 1, "hostpw1", "QMTDB", kJoeGroups, "en"); }, 2},
        {"integrationHostLoginByName",
         [](Qvrinterfaces& s) {
             return s.integrationHostLoginByName(kJoe, "LIBSRV", "hostpw1", "QMTDB", kJoeGroups, "en");
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a session of its own, since a session that is logged in refuses another
        // login.
        auto s = open();
        engine.clearLog();
        std::string key = c.login(*s);
        // The login must be the first request after clearLog(). With an empty list, at() throws
        // and fails the test instead of reading past the end.
        EXPECT_EQ(engine.requests().at(0).operation, c.name);
        EXPECT_TRUE(s->IsLoggedIn());
        EXPECT_EQ(s->getuserid(), c.userId);
        s->logout();
        EXPECT_FALSE(s->IsLoggedIn());
        EXPECT_TRUE(s->IsInitialized());
        // Logout must carry the key that the login returned, not one of the controller handles.
        // The log was cleared for this case, so entry 0 is this logout.
        EXPECT_EQ(engine.requests("logout").at(0).key, key);
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(EngineSession, WrongCredentialsFailWithTheEngineMessage) {
    auto s = open();
    std::string text = errorOf([&] { s->integrationHostLogin(kJoe, 1, "wrong", "QMTDB", kJoeGroups, "en"); });
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('<'), std::string::npos) << text;  // the message alone, out of its description tags
    EXPECT_FALSE(s->IsLoggedIn());
    EXPECT_EQ(log.lines(), Lines{errLine("integrationHostLogin", text)});
}

// The refusal is decided in the session itself: it is thrown and traced, but nothing is sent. The
// user id stays 2, which is JOE; had the administrator's login gone through, it would be 1.
TEST_F(EngineSession, SecondLoginIsRefusedAndKeepsTheSession) {
    auto s = open();
    loginJoe(*s);
    engine.clearLog();
    // Marked again after the login, so that the list below holds the two refusals and nothing
    // else.
    log.mark();
    EXPECT_EQ(errorOf([&] { loginAdmin(*s); }), "Qvrinterfaces has been logged in already");
    EXPECT_EQ(errorOf([&] { s->loginWithClientKey("abc"); }), "Qvrinterfaces has been logged in already");
    EXPECT_EQ(log.lines(), (Lines{errLine("integrationLogin", "Qvrinterfaces has been logged in already"),
                                  errLine("loginWithClientKey", "Qvrinterfaces has been logged in already")}));
    EXPECT_TRUE(engine.requests().empty());
    EXPECT_TRUE(s->IsLoggedIn());
    EXPECT_EQ(s->getuserid(), 2);
}

TEST_F(EngineSession, LogoutTwiceFailsSilentlyAndLoginWorksAgain) {
    auto s = open();
    loginJoe(*s);
    s->logout();
    log.mark();
    // Unlike a refused login, a refused logout throws without writing a trace line.
    EXPECT_EQ(errorOf([&] { s->logout(); }), "Qvrinterfaces has not been logged in");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(errorOf([&] { s->getuserid(); }), "Qvrinterfaces has not been logged in");
    // The same object takes a login as another user after a logout, without a new initialize():
    // the id is now 1 instead of 2.
    loginAdmin(*s);
    EXPECT_EQ(s->getuserid(), 1);
}

TEST_F(EngineSession, FailedLogoutKeepsTheSessionLoggedIn) {
    auto s = open();
    loginJoe(*s);
    // The fault is for one call, so the first logout fails and the one at the end of the test
    // reaches the engine normally.
    engine.injectFault("logout", 1, "Logout refused");
    log.mark();
    EXPECT_EQ(errorOf([&] { s->logout(); }), "Logout refused");
    EXPECT_TRUE(log.lines().empty());
    // The logged-in state may be dropped only after the engine has accepted the logout. Otherwise
    // the caller could not try again and the engine's session would stay open.
    EXPECT_TRUE(s->IsLoggedIn());
    EXPECT_EQ(s->getuserid(), 2);
    s->logout();
    EXPECT_EQ(engine.openSessions(), 0);
}

TEST_F(EngineSession, LoginServiceNeedsOnlyInitialize) {
    Qvrinterfaces bare;
    EXPECT_FALSE(bare.IsInitialized());
    // Before initialize() even the calls that need no login are refused, and each refusal is
    // traced under the name of the method called.
    EXPECT_EQ(errorOf([&] { bare.getDataSourceList(); }), "Qvrinterfaces has not been initialized");
    EXPECT_EQ(errorOf([&] { bare.integrationLogin("administrator", "adminpw", "QMTDB", "", ""); }),
              "Qvrinterfaces has not been initialized");
    EXPECT_EQ(log.lines(), (Lines{errLine("getDataSourceList", "Qvrinterfaces has not been initialized"),
                                  errLine("integrationLogin", "Qvrinterfaces has not been initialized")}));

    // From here on the object is initialised but never logged in, which is enough for the data
    // source list and the engine version.
    bare.initialize(engine.baseUrl());
    EXPECT_NE(bare.getDataSourceList().find("JNDIName=\"QMTDB\""), std::string::npos);
    EXPECT_FALSE(bare.getEngineVersion().empty());
    EXPECT_FALSE(engine.requests("getEngineVersion").at(0).hasKey);

    engine.injectFault("getEngineVersion", 1, "Version unknown");
    log.mark();
    // A fault from the engine takes the same route as a local refusal: it is thrown to the caller
    // and traced once.
    EXPECT_EQ(errorOf([&] { bare.getEngineVersion(); }), "Version unknown");
    EXPECT_EQ(log.lines(), Lines{errLine("getEngineVersion", "Version unknown")});
}

TEST_F(EngineSession, UnreachableBaseAddressLeavesTheSessionUninitialised) {
    const std::string base = "http://127.0.0.1:1/records";  // nobody listens on port 1
    // The constructor catches the failure and leaves an uninitialised object behind, whereas a
    // direct call to initialize() throws.
    Qvrinterfaces s(base);
    EXPECT_FALSE(s.IsInitialized());
    const std::string wsdl = base + "/wsdl/com/corvane/qmt/engine/ejb/facade/LoginManagerEJBService.wsdl";
    const Lines lines = log.lines();
    // One line comes from the attempt, one from initialize() as it fails and one from the
    // constructor that catches the error. The test must stop here if any is absent, since the
    // lines are indexed below.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[.INF.] Jovrane: initialize(), wsdl = " + wsdl);
    const std::string failed = "Unable to initialize SOAPClient object: " + wsdl + ": ";
    // With position 0, rfind matches only at the start of the line. What follows the address is
    // the transport's own wording, so it is left open.
    EXPECT_EQ(lines[1].rfind(errLine("initialize", failed), 0), 0u) << lines[1];
    // Cuts the fixed prefix off the line of initialize() and expects the remaining text,
    // unchanged, in the constructor's line.
    EXPECT_EQ(lines[2], errLine("Qvrinterfaces", lines[1].substr(errLine("initialize", "").size())));
    log.mark();
    EXPECT_EQ(errorOf([&] { s.integrationLogin("administrator", "adminpw", "QMTDB", "", ""); }),
              "Qvrinterfaces has not been initialized");
    EXPECT_EQ(log.lines(), Lines{errLine("integrationLogin", "Qvrinterfaces has not been initialized")});
}

TEST_F(EngineSession, BaseAddressFormsLeadToTheSameDescriptions) {
    std::string withSlash = engine.baseUrl();
    // baseUrl() ends in a slash, and this form drops it.
    std::string withoutSlash = withSlash.substr(0, withSlash.size() - 1);
    const std::string wsdlLine =
        "[.INF.] Jovrane: initialize(), wsdl = " + engine.wsdlFolderUrl() + "LoginManagerEJBService.wsdl";
    // The endpoint the other entry points take names the same engine.
    for (const std::string& base : {withSlash, withoutSlash, engine.endpointUrl(), engine.endpointUrl() + "/"}) {
        SCOPED_TRACE(base);
        // Marked for each form, so that the single expected line belongs to this construction
        // alone.
        log.mark();
        Qvrinterfaces s(base);
        EXPECT_TRUE(s.IsInitialized());
        EXPECT_EQ(log.lines(), Lines{wsdlLine});
        // Logging in shows that the descriptions of the controllers are found from this form too,
        // not just the one for the login service.
        loginAdmin(s);
        EXPECT_EQ(s.getuserid(), 1);
        s.logout();
    }

    // An empty base address means the configured default.
    ::setenv("PVO_RECORDS_URL", withoutSlash.c_str(), 1);
    log.mark();
    // The variable has to be set while the constructor runs. It is removed right afterwards,
    // because the environment belongs to the whole process and would reach later tests.
    Qvrinterfaces fromDefault("");
    ::unsetenv("PVO_RECORDS_URL");
    EXPECT_TRUE(fromDefault.IsInitialized());
    EXPECT_EQ(log.lines(), Lines{wsdlLine});

    // The engine's descriptions name 127.0.0.1; a session opened by another
    // name for the same machine still reaches it, and only there.
    std::string byName = withSlash;
    // The 9 is the length of the numeric address being replaced. If the base address did not
    // contain it, replace() would throw.
    byName.replace(byName.find("127.0.0.1"), 9, "localhost");
    Qvrinterfaces aliased(byName);
    ASSERT_TRUE(aliased.IsInitialized());
    loginJoe(aliased);
    EXPECT_EQ(aliased.getuserid(), 2);
}

TEST_F(EngineSession, AnAddressItCannotUseIsNamedInTheError) {
    const std::string folder = "/wsdl/com/corvane/qmt/engine/ejb/facade/LoginManagerEJBService.wsdl";
    // The base address already ends in a slash, so this gives a last path part that merely begins
    // like the endpoint's. It must not be shortened as the endpoint is, so the description folder
    // is appended to it whole.
    const std::string servicesFolder = engine.baseUrl() + "servicesx";  // not the endpoint: kept as it is
    struct Case {
        std::string address;
        std::string named;  // the description address the error must name
    };
    const std::vector<Case> cases = {
        {"ftp://127.0.0.1/records", "ftp://127.0.0.1/records" + folder},
        {"records-host", "records-host" + folder},
        {servicesFolder, servicesFolder + folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Built empty and initialised separately so that the error reaches errorOf(); the
        // constructor that takes an address would have swallowed it.
        Qvrinterfaces s;
        const std::string text = errorOf([&] { s.initialize(c.address); });
        EXPECT_EQ(text.rfind("Unable to initialize SOAPClient object: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        EXPECT_FALSE(s.IsInitialized());
    }
}

// Three stages can fail in turn: finding the class id by name, creating the object, and getting
// the needed interface from it. In the third case a SoapClient is registered under the handler's
// id, so creation works but the interface is refused.
TEST_F(EngineSession, MissingHeaderHandlerClassFailsTheLogin) {
    struct Case {
        std::function<void()> breakIt;
        const char* text;
    };
    const std::vector<Case> cases = {
        {[] { pvo::com::unregisterProgId(pvo::soap::kHeaderHandlerProgId); },
         "Unable to get CLSID for SoapHeaderHandler"},
        {[] { pvo::com::unregisterClass(pvo::soap::kHeaderHandlerClsid); },
         "Unable to create SoapHeaderHandler instance: REGDB_E_CLASSNOTREG"},
        {[] {
             pvo::com::registerClass(pvo::soap::kHeaderHandlerClsid,
                                     [] { return std::make_shared<pvo::soap::SoapClient>(); });
         },
         "Unable to create SoapHeaderHandler instance: E_NOINTERFACE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto s = open();  // the login service has no header handler: it opens as before
        ASSERT_TRUE(s->IsInitialized());
        // Broken only after the session has opened, because the handler is first needed when the
        // controllers are opened.
        c.breakIt();
        log.mark();
        EXPECT_EQ(errorOf([&] { loginJoe(*s); }), c.text);
        // The class registry is shared by the whole process. It has to be restored before the
        // second login below and before the next case breaks it in another way.
        pvo::soap::registerClasses();
        // The inner loginWithClientKey() fails first and traces, then the login that called it
        // traces the same text again.
        EXPECT_EQ(log.lines(), (Lines{errLine("loginWithClientKey", c.text), errLine("integrationHostLogin", c.text)}));
        EXPECT_FALSE(s->IsLoggedIn());
        loginJoe(*s);  // with the class back, the same session logs in
        EXPECT_TRUE(s->IsLoggedIn());
    }
}

TEST_F(EngineSession, FailureWhileOpeningControllersIsTracedTwiceAndLeavesLoggedOut) {
    auto s = open();
    // The tools controller is the seventh of eight, so six have already been opened when the login
    // fails. None of them may leave the session usable.
    engine.injectFault("getToolsControllerAsString", 1, "No tools today");
    EXPECT_EQ(errorOf([&] { loginJoe(*s); }), "No tools today");
    EXPECT_EQ(log.lines(), (Lines{errLine("loginWithClientKey", "No tools today"),
                                  errLine("integrationHostLogin", "No tools today")}));
    EXPECT_FALSE(s->IsLoggedIn());
    EXPECT_EQ(errorOf([&] { s->getuserid(); }), "Qvrinterfaces has not been logged in");
    // The same object can log in afterwards, so the failed attempt leaves nothing behind that
    // blocks a new one.
    loginJoe(*s);
    EXPECT_EQ(s->getuserid(), 2);
}

TEST_F(EngineSession, CopiesShareTheServerSession) {
    auto s = open();
    const std::string key = loginJoe(*s);
    Qvrinterfaces copy(*s);
    // Destroys the original first, so the copy must hold what it needs by itself or share its
    // ownership.
    s.reset();
    EXPECT_TRUE(copy.IsLoggedIn());
    EXPECT_EQ(copy.getuserid(), 2);
    // Assigning to a session that was never initialised carries over both the initialised and the
    // logged-in state.
    Qvrinterfaces assigned;
    assigned = copy;
    assigned.logout();
    // The copy of a copy logs out with the key of the first login, and this closes the one session
    // on the engine. No copy has a server session of its own.
    EXPECT_EQ(engine.requests("logout").at(0).key, key);
    EXPECT_EQ(engine.openSessions(), 0);
}

// The destructor sends nothing, so a caller who wants the engine's session closed must call
// logout(). The block ends the object's life before the checks.
TEST_F(EngineSession, DestroyingALoggedInSessionDoesNotLogOut) {
    {
        auto s = open();
        loginJoe(*s);
    }
    EXPECT_TRUE(engine.requests("logout").empty());
    EXPECT_EQ(engine.openSessions(), 1);
}

// The XML Schema boolean type accepts true and false as well as 1 and 0; this pins the digits. The
// two answers also differ, which shows that the engine acts on the value.
TEST_F(EngineSession, BooleanArgumentsTravelAsOneAndZero) {
    auto s = open();
    loginJoe(*s);
    std::string roots = s->getFilePlanViewList(true);
    std::string all = s->getFilePlanViewList(false);
    auto sent = engine.requests("getFilePlanViewList");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].params.at(0).type, "xsd:boolean");
    EXPECT_EQ(sent[0].params.at(0).value, "1");
    EXPECT_EQ(sent[1].params.at(0).value, "0");
    EXPECT_EQ(roots.find("Supersedes"), std::string::npos);
    EXPECT_NE(all.find("Supersedes"), std::string::npos);
}

// Collects passwords, login keys and controller handles over successful and failed calls, then
// searches the whole trace for each of them.
TEST_F(EngineSession, SecretsNeverReachTheTrace) {
    std::vector<std::string> secrets = {"hostpw1", "adminpw", "joepw", "wrongpw"};
    {
        auto s = open();
        errorOf([&] { s->integrationLogin("administrator", "wrongpw", "QMTDB", "", ""); });
        secrets.push_back(loginAdmin(*s));
        s->logout();
        secrets.push_back(loginJoe(*s));
        // Failing calls are what write error lines, so these two put text into the trace while a
        // key is in use.
        errorOf([&] { s->getFullPathById(99999, -1); });
        errorOf([&] { s->getEngineConfigValue("NoSuchValue", 0); });
        s->logout();
        // This login fails at the last controller, when its key has already been issued. The
        // caller never receives that key, so it can be gathered only from the recorded requests
        // below.
        engine.injectFault("getUserControllerAsString");
        errorOf([&] { s->integrationLogin("JOE", "joepw", "QMTDB", "LIBSRV", ""); });
        secrets.push_back(loginJoe(*s));
        s->logout();
    }
    for (const auto& r : engine.requests())
        if (r.hasKey) secrets.push_back(r.key);
    const std::string traced = log.text();
    // Guards against an empty trace, in which no secret could be found and the test would prove
    // nothing.
    EXPECT_FALSE(traced.empty());
    for (const std::string& secret : secrets) {
        // An empty string is found at position 0 of any text, so it would be reported as a leak.
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(traced.find(secret), std::string::npos) << secret;
    }
}

TEST_F(EngineSession, KeptEngineValuesAreReadOnceUntilChangedOrSwitchedOff) {
    auto s = open();
    loginAdmin(*s);  // the engine values are the administrator's to change
    // Counts the reads of one key since the test began. The log is not cleared in between, so the
    // expected numbers add up: 1, then 2, then 4.
    auto reads = [&](const std::string& key) {
        std::size_t n = 0;
        for (const auto& r : engine.requests("getEngineConfigValue")) n += r.param("key") == key;
        return n;
    };
    s->keepAnswers(true);
    // Copied after keeping was switched on. The copy uses the same kept answers, so the two reads
    // below cost one request.
    Qvrinterfaces copy(*s);
    EXPECT_EQ(s->getEngineConfigValue("QzSprsdViewID", 0), "7");
    EXPECT_EQ(copy.getEngineConfigValue("QzSprsdViewID", 0), "7");
    EXPECT_EQ(reads("QzSprsdViewID"), 1u);
    // A change through the session is read back; a refused value is asked for each time.
    s->setEngineConfigValue("QzSprsdViewID", 0, "8");
    // The change was made through the first session, yet the copy must not answer with the old 7.
    // Setting a value therefore discards the kept answer for both, and this read fetches it again.
    EXPECT_EQ(copy.getEngineConfigValue("QzSprsdViewID", 0), "8");
    EXPECT_EQ(reads("QzSprsdViewID"), 2u);
    // Only answers are kept, not refusals: two failing calls make two requests.
    EXPECT_THROW(s->getEngineConfigValue("NoSuchValue", 0), QvrError);
    EXPECT_THROW(s->getEngineConfigValue("NoSuchValue", 0), QvrError);
    EXPECT_EQ(reads("NoSuchValue"), 2u);
    // Switched off, every read goes to the engine again.
    engine.exec("UPDATE engine_value SET value='9' WHERE key='QzSprsdViewID'");
    // The value was changed directly in the engine's data, which the session cannot notice. With
    // keeping still on, the answer would be the stale 8.
    s->keepAnswers(false);
    EXPECT_EQ(s->getEngineConfigValue("QzSprsdViewID", 0), "9");
    EXPECT_EQ(s->getEngineConfigValue("QzSprsdViewID", 0), "9");
    // Two reads from before plus two with keeping switched off, neither of which was answered from
    // memory.
    EXPECT_EQ(reads("QzSprsdViewID"), 4u);
    s->logout();
}
