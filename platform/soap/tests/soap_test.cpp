#include <gtest/gtest.h>

#include "platform/soap/soapclient.h"
#include "testsupport/engine.h"

TEST(SoapDates, DateVariantsTravelAsDateTimes) {
    struct Case {
        double in;
        const char* out;
    };
    for (const Case& c : {Case{0.0, "1899-12-30T00:00:00"}, Case{25569.0, "1970-01-01T00:00:00"},
                          Case{37874.5, "2003-09-10T12:00:00"}, Case{36951.999999999, "2001-03-02T00:00:00"},
                          Case{59.0, "1900-02-27T00:00:00"}, Case{61.25, "1900-03-01T06:00:00"}}) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(pvo::soap::dateTimeText(c.in), c.out);
    }
    EXPECT_EQ(pvo::soap::dateTimeText(1e12), "");
}

TEST(SoapClient, MissingDescriptionOrBadAddressFailsInit) {
    pvo::soap::SoapClient client;
    EXPECT_EQ(client.MSSoapInit("ftp://127.0.0.1/x.wsdl"), E_INVALIDARG);
    EXPECT_EQ(client.MSSoapInit("http://127.0.0.1:1/x.wsdl"), E_FAIL);  // nobody listens on port 1
    EXPECT_FALSE(client.initError().empty());
    pvo::soap::DispId id = 0;
    EXPECT_EQ(client.getIdOfName("anything", id), DISP_E_UNKNOWNNAME);
    pvo::soap::ExcepInfo info;
    EXPECT_EQ(client.invoke(1, {}, nullptr, info), DISP_E_MEMBERNOTFOUND);
}

TEST(SoapClient, DescriptionOffersOperationsWithTheirParametersInOrder) {
    testsupport::RecordsEngine engine;
    pvo::soap::SoapClient client;
    ASSERT_EQ(client.MSSoapInit(engine.wsdlFolderUrl() + "LoginManagerEJBService.wsdl"), S_OK) << client.initError();
    EXPECT_EQ(client.endpoint(), engine.endpointUrl());
    pvo::soap::DispId id = 0;
    ASSERT_EQ(client.getIdOfName("integrationHostLogin", id), S_OK);
    const pvo::soap::Operation& op = client.operations().at(static_cast<std::size_t>(id - 1));
    EXPECT_EQ(op.namespaceUri, engine.serviceNamespace("LoginManagerEJB"));
    std::vector<std::string> names, types;
    for (const auto& p : op.inputs) {
        names.push_back(p.name);
        types.push_back(p.type);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"userName", "hostId", "hostPassword", "dataSource", "groupListXml",
                                               "languageCode"}));
    EXPECT_EQ(types, (std::vector<std::string>{"string", "long", "string", "string", "string", "string"}));
    EXPECT_TRUE(op.hasResult);
    EXPECT_EQ(op.result.type, "string");

    // A text with markup and line ends arrives as it was sent.
    using pvo::com::Variant;
    ASSERT_EQ(client.getIdOfName("integrationLogin", id), S_OK);
    const std::string user = "a<b>&\"c\"\r\nd";
    std::vector<Variant> args = {Variant::text(""), Variant::text(""), Variant::text("QMTDB"), Variant::text("pw"),
                                 Variant::text(user)};
    Variant result;
    pvo::soap::ExcepInfo info;
    EXPECT_EQ(client.invoke(id, args, &result, info), DISP_E_EXCEPTION);  // no such user: a fault
    EXPECT_FALSE(info.description.empty());
    EXPECT_EQ(engine.requests("integrationLogin").at(0).param("username"), user);
    args.pop_back();
    EXPECT_EQ(client.invoke(id, args, &result, info), DISP_E_BADPARAMCOUNT);
    args.push_back(Variant());
    EXPECT_EQ(client.invoke(id, args, &result, info), DISP_E_BADVARTYPE);
}

TEST(SoapClient, KeptConnectionServesEveryCallOfEveryClientToTheEndpoint) {
    using pvo::com::Variant;
    testsupport::RecordsEngine engine;
    auto loginCalls = [&](pvo::soap::SoapClient& client, int calls) {
        ASSERT_EQ(client.MSSoapInit(engine.wsdlFolderUrl() + "LoginManagerEJBService.wsdl"), S_OK)
            << client.initError();
        pvo::soap::DispId id = 0;
        ASSERT_EQ(client.getIdOfName("getEngineVersion", id), S_OK);
        for (int i = 0; i < calls; ++i) {
            Variant result;
            pvo::soap::ExcepInfo info;
            ASSERT_EQ(client.invoke(id, {}, &result, info), S_OK) << info.description;
        }
    };
    // Fresh exchanges: the description and each call on a connection of its own.
    long before = pvo::soap::connectionsOpened();
    pvo::soap::SoapClient plain;
    loginCalls(plain, 3);
    EXPECT_EQ(pvo::soap::connectionsOpened() - before, 4);

    // Kept: one connection for both clients' descriptions and calls, well past the engine's former limit of 5.
    before = pvo::soap::connectionsOpened();
    pvo::soap::SoapClient first, second;
    first.setKeepAlive(true);
    second.setKeepAlive(true);
    loginCalls(first, 6);
    loginCalls(second, 6);
    EXPECT_EQ(pvo::soap::connectionsOpened() - before, 1);
    EXPECT_EQ(engine.requests("getEngineVersion").size(), 15u);
}

TEST(SoapClient, KeptAliveClientsOfOneSessionReadADescriptionOnce) {
    testsupport::RecordsEngine engine;
    const std::string login = engine.wsdlFolderUrl() + "LoginManagerEJBService.wsdl";
    const std::string client = engine.wsdlFolderUrl() + "ClientControllerEJBService.wsdl";
    auto init = [](pvo::soap::SoapClient& c, const std::string& url) {
        c.setKeepAlive(true);
        EXPECT_EQ(c.MSSoapInit(url), S_OK) << c.initError();
    };
    long before = pvo::soap::descriptionsFetched();
    {
        pvo::soap::SoapClient a, b, c;
        init(a, login);
        init(b, login);
        init(c, client);
        EXPECT_EQ(pvo::soap::descriptionsFetched() - before, 2);
        EXPECT_EQ(b.endpoint(), engine.endpointUrl());
        pvo::soap::DispId id = 0;
        EXPECT_EQ(b.getIdOfName("integrationHostLogin", id), S_OK);
        EXPECT_EQ(c.getIdOfName("integrationHostLogin", id), DISP_E_UNKNOWNNAME);
        // A plain client reads it afresh.
        pvo::soap::SoapClient plain;
        EXPECT_EQ(plain.MSSoapInit(login), S_OK);
        EXPECT_EQ(pvo::soap::descriptionsFetched() - before, 3);
    }
    // The session ended with its last client: the next one fetches the description again, but
    // the same text is not parsed again.
    long parsed = pvo::soap::descriptionsParsed();
    pvo::soap::SoapClient later;
    init(later, login);
    EXPECT_EQ(pvo::soap::descriptionsFetched() - before, 4);
    EXPECT_EQ(pvo::soap::descriptionsParsed(), parsed);
    pvo::soap::DispId id = 0;
    EXPECT_EQ(later.getIdOfName("integrationHostLogin", id), S_OK);
    EXPECT_EQ(later.endpoint(), engine.endpointUrl());
}

TEST(SoapClient, AnswersWithADocumentTypeDeclarationAreRefused) {
    testsupport::RecordsEngine engine;
    pvo::soap::SoapClient client;
    ASSERT_EQ(client.MSSoapInit(engine.wsdlFolderUrl() + "LoginManagerEJBService.wsdl"), S_OK) << client.initError();
    pvo::soap::DispId id = 0;
    ASSERT_EQ(client.getIdOfName("integrationHostLogin", id), S_OK);
    using pvo::com::Variant;
    const std::vector<Variant> args = {Variant::text(""),   Variant::text(""), Variant::text("QMTDB"),
                                       Variant::text("pw"), Variant::i4(1),    Variant::text("u")};
    const std::string envelope =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
        "<ns:integrationHostLoginResponse xmlns:ns=\"urn:x\"><return>&k;</return>"
        "</ns:integrationHostLoginResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    for (const std::string prolog : {"<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY k \"key\">]>",
                                     "<!DOCTYPE SOAP-ENV:Envelope SYSTEM \"http://127.0.0.1:9/s.dtd\">"}) {
        SCOPED_TRACE(prolog);
        engine.injectRaw("integrationHostLogin", prolog + envelope);
        Variant result;
        pvo::soap::ExcepInfo info;
        EXPECT_EQ(client.invoke(id, args, &result, info), DISP_E_EXCEPTION);
        EXPECT_NE(info.description.find("document type declaration"), std::string::npos) << info.description;
        EXPECT_TRUE(result.empty());
    }
    // The same answer without the declaration and its entity is read.
    std::string plain = envelope;
    plain.replace(plain.find("&k;"), 3, "key");
    engine.injectRaw("integrationHostLogin", plain);
    Variant result;
    pvo::soap::ExcepInfo info;
    ASSERT_EQ(client.invoke(id, args, &result, info), S_OK) << info.description;
    EXPECT_EQ(result.str(), "key");
}
