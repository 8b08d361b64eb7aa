/*
 * Exercises the SOAP client from three sides. dateTimeText and readAnswer are called directly with
 * handmade input, SoapClient runs against a RecordsEngine the test starts, and new soapdescribe
 * processes share one settings folder to show what outlives a process. Caching and connection
 * reuse are proved by counters, either the process-wide ones of the client or the engine's count
 * of descriptions served. These run on across steps, so a test notes a baseline first and compares
 * differences. Client tests follow the order the class needs: setKeepAlive, then MSSoapInit, then
 * getIdOfName, then invoke.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/soap/soapclient.h"
#include "platform/xml/bounds.h"
#include "testsupport/engine.h"
#include "testsupport/hostilexml.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

TEST(SoapDates, DateVariantsTravelAsDateTimes) {
    struct Case {
        double in;
        const char* out;
    };
    // Day 59 is 27 February 1900 and day 61 is 1 March, because 1900 had no 29 February.
    // 36951.999999999 is nearer to midnight than to 23:59:59, so rounding carries into the next
    // day. The same fraction on the last day of 9999 would carry into year 10000, so there the
    // answer stays at 23:59:59. A fraction of .99 is 85536 seconds, which is 23:45:36. The whole
    // days just outside the range, -693594 and 2958466, give an empty text.
    for (const Case& c :
         {Case{0.0, "1899-12-30T00:00:00"}, Case{25569.0, "1970-01-01T00:00:00"}, Case{37874.5, "2003-09-10T12:00:00"},
          Case{36951.999999999, "2001-03-02T00:00:00"}, Case{59.0, "1900-02-27T00:00:00"},
          Case{61.25, "1900-03-01T06:00:00"}, Case{-693593.0, "0001-01-01T00:00:00"},
          Case{2958465.99, "9999-12-31T23:45:36"}, Case{2958465.999999999, "9999-12-31T23:59:59"}, Case{-693594.0, ""},
          Case{-700000.0, ""}, Case{2958466.0, ""}}) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(pvo::soap::dateTimeText(c.in), c.out);
    }
    // This many days does not fit a 32-bit integer, so the range has to be checked before the
    // number is narrowed to a day count.
    EXPECT_EQ(pvo::soap::dateTimeText(1e12), "");
}

// Answers of the common shape are read without a document; every other one as a document. Both
// give what the XML says: the result's text, or the failure.
TEST(SoapAnswers, EveryShapeOfAnswerReadsAsItsXmlSays) {
    const std::string env = "http://schemas.xmlsoap.org/soap/envelope/";
    // bodyExtra goes in front of the response element, inside the same Body. The fault case relies
    // on this: its Fault comes first and an empty getThingResponse still follows, so the reader
    // must report the fault and not a missing result.
    auto answer = [&](const std::string& value, const std::string& bodyExtra = "") {
        return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + env + "\"><SOAP-ENV:Body>" + bodyExtra +
               "<ns1:getThingResponse xmlns:ns1=\"urn:x\">" + value +
               "</ns1:getThingResponse></SOAP-ENV:Body>"
               "</SOAP-ENV:Envelope>";
    };
    // The two strings are the same list before and after escaping as XML text. The ampersand in Nm
    // is already an entity in rows, so it is escaped twice on the wire: a&amp;amp;b must come back
    // as a&amp;b. Unescaping once too often would yield a&b and fail the comparison.
    std::string rows, escapedRows;
    for (int i = 0; i < 3000; ++i) {
        rows += "<Item Id=\"" + std::to_string(i) + "\" Nm=\"a&amp;b\"/>";
        escapedRows += "&lt;Item Id=\"" + std::to_string(i) + "\" Nm=\"a&amp;amp;b\"/&gt;";
    }
    struct Case {
        const char* what;
        std::string body;
        bool ok;
        std::string text;  // the result, or a part of the failure's description
    };
    // Several rows fix rules that are easy to lose. CR LF in the text reads as LF, as XML
    // prescribes; text inside a nested element joins the text around it; a line end after the
    // envelope is allowed but other text there is not; and &nbsp; is refused because XML itself
    // does not define it. A case with ok false gives the words that the failure's description must
    // contain.
    const Case cases[] = {
        {"plain", answer("<result>a&lt;b&gt; &amp; &quot;c&apos;</result>"), true, "a<b> & \"c'"},
        {"declaration and line ends around it",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
             answer("<result xsi:type=\"xsd:string\" "
                    "xmlns:xsi=\"urn:xsi\">t\tu\nv</result>") +
             "\n",
         true, "t\tu\nv"},
        {"default namespace, single quotes, spaces in tags",
         "<Envelope xmlns='" + env +
             "' ><Body ><r:getThingResponse xmlns:r = 'urn:x'><result>x</result "
             "></r:getThingResponse></Body></Envelope>",
         true, "x"},
        {"a list of thousands of rows", answer("<result>" + escapedRows + "</result>"), true, rows},
        {"empty result", answer("<result/>"), true, ""},
        {"whitespace between elements", answer("\n  <result>w</result>\n"), true, "w"},
        {"CDATA", answer("<result><![CDATA[<c>]]></result>"), true, "<c>"},
        {"character reference", answer("<result>&#65;&#x42;</result>"), true, "AB"},
        {"UTF-8 text", answer("<result>caf\xc3\xa9</result>"), true, "caf\xc3\xa9"},
        {"carriage return", answer("<result>a\r\nb</result>"), true, "a\nb"},
        {"comment in the text", answer("<result>a<!-- x -->b</result>"), true, "ab"},
        {"nested element", answer("<result><i>in</i>side</result>"), true, "inside"},
        {"a header first",
         "<e:Envelope xmlns:e=\"" + env +
             "\"><e:Header/><e:Body><getThingResponse><r>h</r></getThingResponse></e:Body></e:Envelope>",
         true, "h"},
        {"two results: the first", answer("<result>1</result><result>2</result>"), true, "1"},
        {"no result", answer(""), false, "without a result"},
        {"empty body", "<e:Envelope xmlns:e=\"" + env + "\"><e:Body/></e:Envelope>", false, "empty SOAP body"},
        {"fault",
         answer("", "<SOAP-ENV:Fault><faultcode>c</faultcode><faultstring>went wrong</faultstring></SOAP-ENV:Fault>"),
         false, "went wrong"},
        {"envelope of another namespace",
         "<e:Envelope xmlns:e=\"urn:other\"><e:Body><r><v>x</v></r></e:Body></e:Envelope>", false, "no SOAP message"},
        {"envelope of another namespace around a SOAP body",
         "<a:Envelope xmlns:a=\"urn:other\" xmlns:e=\"" + env + "\"><e:Body><r><v>x</v></r></e:Body></a:Envelope>",
         false, "no SOAP message"},
        {"unbound prefix", answer("<p:result>x</p:result>"), false, "no SOAP message"},
        {"end tag of another name", answer("<result>x</resalt>"), false, "no SOAP message"},
        {"attribute given twice", answer("<result a=\"1\" a=\"2\">x</result>"), false, "no SOAP message"},
        {"unknown entity", answer("<result>&nbsp;</result>"), false, "no SOAP message"},
        {"text after the envelope", answer("<result>x</result>") + "tail", false, "no SOAP message"},
        {"not XML", "the server is down", false, "no SOAP message"},
    };
    // The operation is filled in by hand, so no description or server is needed. Its result is
    // named "return" while the answers call the element result or r, so the cases also hold the
    // reader to taking the first child of the response whatever its name.
    pvo::soap::Operation op;
    op.name = "getThing";
    op.hasResult = true;
    op.result = {"return", "string"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pvo::com::Variant result;
        pvo::soap::ExcepInfo info;
        const HRESULT hr = pvo::soap::readAnswer(op, 200, c.body, "http://h/services", &result, info);
        if (c.ok) {
            // A failure here ends the whole test, because the text of the result means nothing
            // without S_OK. The cases after it are then not run.
            ASSERT_EQ(hr, S_OK) << info.description;
            // The texts are compared inside EXPECT_TRUE and only 200 characters are printed, since
            // EXPECT_EQ would print both texts in a failure and the list case holds 3000 rows.
            EXPECT_TRUE(result.str() == c.text) << result.str().substr(0, 200);
        } else {
            EXPECT_EQ(hr, DISP_E_EXCEPTION);
            EXPECT_NE(info.description.find(c.text), std::string::npos) << info.description;
        }
    }
    // Numbers and truth values come from the same text; a status other than success is a failure.
    op.result.type = "long";
    pvo::com::Variant number;
    pvo::soap::ExcepInfo info;
    ASSERT_EQ(pvo::soap::readAnswer(op, 200, answer("<result>-42</result>"), "e", &number, info), S_OK);
    EXPECT_EQ(number.int32(), -42);
    // The text must be a number from end to end: "4x" is not read as 4. The message itself is
    // sound, so the status is a type mismatch and not DISP_E_EXCEPTION, which stands for a fault
    // or an unusable answer.
    EXPECT_EQ(pvo::soap::readAnswer(op, 200, answer("<result>4x</result>"), "e", &number, info), DISP_E_TYPEMISMATCH);
    // The body would read as 1 if it came with status 200, so the HTTP status alone makes this
    // call fail.
    EXPECT_EQ(pvo::soap::readAnswer(op, 500, answer("<result>1</result>"), "e", &number, info), DISP_E_EXCEPTION);
}

// Attributes by the thousand, on either road of the reader: read or refused, with the reason,
// in a time that grows with their number, not its square.
TEST(SoapAnswers, ManyAttributesAreReadOrRefusedInTime) {
    const std::string env = "http://schemas.xmlsoap.org/soap/envelope/";
    auto answer = [&](const std::string& responseAttributes, const std::string& valueAttributes) {
        return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + env +
               "\"><SOAP-ENV:Body><ns1:getThingResponse xmlns:ns1=\"urn:x\"" + responseAttributes + "><result" +
               valueAttributes + ">v</result></ns1:getThingResponse></SOAP-ENV:Body>" + "</SOAP-ENV:Envelope>";
    };
    // count attributes; with a prefix, bound to one namespace declared first.
    auto many = [](std::size_t count, const std::string& prefix) {
        // The namespace declaration counts as one of the attributes, so with a prefix the loop
        // starts at 1. For example, many(3, "q") gives xmlns:q, q:a1 and q:a2, three in all.
        std::string s = prefix.empty() ? "" : " xmlns:" + prefix + "=\"urn:p\"";
        for (std::size_t i = prefix.empty() ? 0 : 1; i < count; ++i)
            s += " " + (prefix.empty() ? "" : prefix + ":") + "a" + std::to_string(i) + "=\"1\"";
        return s;
    };
    // These are 5000 declarations and 4000 attributes, 9000 together and so below the bound. The
    // attributes share the local name a but each sits in a namespace of its own, so none is a
    // duplicate. A reader that compared local names alone would wrongly refuse them.
    std::string declarations;
    for (int i = 0; i < 5000; ++i)
        declarations += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
    for (int i = 0; i < 4000; ++i) declarations += " p" + std::to_string(i) + ":a=\"1\"";
    // The response element already carries xmlns:ns1, which counts too. That is why the prefixed
    // case at the bound asks for most - 1, while the result element has nothing of its own and can
    // take most.
    const std::size_t most = pvo::xml::kMaxAttributes;
    struct Case {
        const char* what;
        std::string body;
        const char* refusal;  // none: read
    } cases[] = {
        {"on the result, at the bound", answer("", many(most, "")), nullptr},
        {"prefixed on the response, at the bound", answer(many(most - 1, "q"), ""), nullptr},
        {"thousands of declarations, each used", answer(declarations, ""), nullptr},
        {"past the bound on the result", answer("", many(most + 1, "")), "more than 10000 attributes"},
        {"40,000 prefixed on the response", answer(many(40000, "q"), ""), "more than 10000 attributes"},
        {"160,000 on the result", answer("", many(160000, "")), "more than 10000 attributes"},
    };
    pvo::soap::Operation op;
    op.name = "getThing";
    op.hasResult = true;
    op.result = {"return", "string"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pvo::com::Variant result;
        pvo::soap::ExcepInfo info;
        // The bodies were built with the table above, so the clock covers only the reading. The
        // steady clock is used because it does not jump when the system time is set.
        const auto start = std::chrono::steady_clock::now();
        const HRESULT hr = pvo::soap::readAnswer(op, 200, c.body, "http://h/services", &result, info);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(testsupport::kHostileSeconds + 1));
        if (!c.refusal) {
            ASSERT_EQ(hr, S_OK) << info.description;
            EXPECT_EQ(result.str(), "v");
        } else {
            EXPECT_EQ(hr, DISP_E_EXCEPTION);
            EXPECT_NE(info.description.find(c.refusal), std::string::npos) << info.description;
        }
    }
}

// Every hostile shape where the result goes, read by the filing client's answer reader: each is
// read or refused with its reason within the time, the process's peak memory stays within a
// small multiple of the largest answer, and an answer cut off halfway (a server that stops) is
// refused as quickly.
TEST(SoapAnswers, EveryHostileShapeIsReadOrRefusedInTimeAndMemory) {
    const std::vector<testsupport::HostileXml> shapes = testsupport::hostileXmlShapes();
    const std::string open =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<SOAP-ENV:Body><ns1:getThingResponse xmlns:ns1=\"urn:x\">";
    const std::string close = "</ns1:getThingResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    pvo::soap::Operation op;
    op.name = "getThing";
    op.hasResult = true;
    op.result = {"return", "string"};
    // The baseline is taken after the shapes are made, so memory they already hold is not charged
    // to the reader. The documents built from them in the loop do come later, which the fixed 32
    // MiB in the check below allows for.
    const long long before = testsupport::residentBytes();
    std::size_t largest = 0;
    for (const testsupport::HostileXml& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string body = testsupport::hostileDocument(shape, open, close);
        // The running maximum is needed because the peak does not fall again: after a large shape
        // it stays high while smaller ones are checked, so the bound has to follow the largest
        // document so far and not the current one.
        largest = std::max(largest, body.size());
        // Half a document has lost its closing tags and can never be well formed, so the second
        // pass expects a refusal whatever the shape. Only the time and the status are checked
        // there, because the reason depends on where the cut falls.
        for (bool whole : {true, false}) {
            pvo::com::Variant result;
            pvo::soap::ExcepInfo info;
            const auto start = std::chrono::steady_clock::now();
            const HRESULT hr = pvo::soap::readAnswer(op, 200, whole ? body : body.substr(0, body.size() / 2),
                                                     "http://h/services", &result, info);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(testsupport::kHostileSeconds));
            // The reader takes its text as UTF-8: one in UTF-16 is no SOAP message to it.
            if (!whole || shape.utf16) {
                EXPECT_EQ(hr, DISP_E_EXCEPTION);
            } else if (const char* refusal = shape.answerRefusal ? shape.answerRefusal : shape.refusal) {
                // answerRefusal, where a shape has one, takes the place of the general refusal,
                // for shapes that this reader turns down with words of its own. A shape with
                // neither must be read.
                EXPECT_EQ(hr, DISP_E_EXCEPTION);
                EXPECT_NE(info.description.find(refusal), std::string::npos) << info.description;
            } else {
                EXPECT_EQ(hr, S_OK) << info.description;
            }
        }
        // Room for the shapes' own texts, made here, beside the reader's.
        EXPECT_LE(testsupport::peakBytes() - before, testsupport::hostileMemoryBound(largest) + (32LL << 20));
    }
}

TEST(SoapClient, MissingDescriptionOrBadAddressFailsInit) {
    // One client goes through both failures. An address with a scheme other than http or https is
    // E_INVALIDARG, while a good address that cannot be reached is E_FAIL with a text in
    // initError. Afterwards the client must still answer calls in an orderly way: it has no
    // operations, so even 1, the lowest DispId, is not found.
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
    // DispIds count from 1 and the operations from 0, hence the subtraction.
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
    // A bare CR LF in XML text is read as LF alone, so the carriage return has to travel as a
    // character reference for the engine to see the same text. The angle brackets and the
    // ampersand need escaping as well.
    const std::string user = "a<b>&\"c\"\r\nd";
    // The order is last argument first: the operation receives the user, the password, QMTDB and
    // two empty texts. The user is therefore at the end of the vector.
    std::vector<Variant> args = {Variant::text(""), Variant::text(""), Variant::text("QMTDB"), Variant::text("pw"),
                                 Variant::text(user)};
    Variant result;
    pvo::soap::ExcepInfo info;
    EXPECT_EQ(client.invoke(id, args, &result, info), DISP_E_EXCEPTION);  // no such user: a fault
    EXPECT_FALSE(info.description.empty());
    EXPECT_EQ(engine.requests("integrationLogin").at(0).param("username"), user);
    // Taking the last element away drops the first parameter, leaving four arguments where five
    // are needed. The empty variant pushed next restores the count, so the call gets past the
    // count check and fails on the type of the user name.
    args.pop_back();
    EXPECT_EQ(client.invoke(id, args, &result, info), DISP_E_BADPARAMCOUNT);
    args.push_back(Variant());
    EXPECT_EQ(client.invoke(id, args, &result, info), DISP_E_BADVARTYPE);
}

TEST(SoapClient, KeptConnectionServesEveryCallOfEveryClientToTheEndpoint) {
    using pvo::com::Variant;
    testsupport::RecordsEngine engine;
    // The lambda returns nothing because the ASSERT macros leave the function they stand in with a
    // plain return. A failure inside ends only the lambda, and the test goes on to its counts.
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
    // One connection for the description and one for each of the three calls make 4.
    EXPECT_EQ(pvo::soap::connectionsOpened() - before, 4);

    // Kept: one connection for both clients' descriptions and calls, well past the engine's former limit of 5.
    before = pvo::soap::connectionsOpened();
    pvo::soap::SoapClient first, second;
    first.setKeepAlive(true);
    second.setKeepAlive(true);
    loginCalls(first, 6);
    loginCalls(second, 6);
    // Both clients are alive together, so the second finds the connection of the first still open:
    // two descriptions and twelve calls need only one. The engine's count in the next check is 3 +
    // 6 + 6 = 15, which shows that the calls really reached it and were not answered from memory.
    EXPECT_EQ(pvo::soap::connectionsOpened() - before, 1);
    EXPECT_EQ(engine.requests("getEngineVersion").size(), 15u);
}

TEST(SoapClient, KeptAliveClientsOfOneSessionReadADescriptionOnce) {
    // A server that does not let descriptions be kept.
    testsupport::RecordsEngine engine("", {"--description-max-age", "0"});
    const std::string login = engine.wsdlFolderUrl() + "LoginManagerEJBService.wsdl";
    const std::string client = engine.wsdlFolderUrl() + "ClientControllerEJBService.wsdl";
    auto init = [](pvo::soap::SoapClient& c, const std::string& url) {
        c.setKeepAlive(true);
        EXPECT_EQ(c.MSSoapInit(url), S_OK) << c.initError();
    };
    long before = pvo::soap::descriptionsFetched();
    {
        // The inner block sets how long the session lasts. Destroying these clients at its end is
        // what lets go of the shared descriptions, so a client moved out of the block would change
        // the counts after it.
        pvo::soap::SoapClient a, b, c;
        init(a, login);
        init(b, login);
        init(c, client);
        // Three clients cause two fetches, one for each address: b takes what a has read, while c
        // asks for another service. The lookups below show that the two are not mixed up, since c
        // does not know an operation of the login service.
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

TEST(SoapClient, DescriptionsAreKeptAsLongAsTheirServerLetsThem) {
    testsupport::RecordsEngine engine("", {"--description-max-age", "1"});
    const std::string login = engine.wsdlFolderUrl() + "LoginManagerEJBService.wsdl";
    long before = pvo::soap::descriptionsFetched();
    // Each client dies when the lambda returns, so no living session can be what keeps the
    // description between calls. What remains is the age the server allows, and it serves clients
    // with and without keep-alive alike: three inits, one fetch.
    auto init = [&](bool keepAlive) {
        pvo::soap::SoapClient c;
        c.setKeepAlive(keepAlive);
        EXPECT_EQ(c.MSSoapInit(login), S_OK) << c.initError();
        EXPECT_EQ(c.endpoint(), engine.endpointUrl());
        pvo::soap::DispId id = 0;
        EXPECT_EQ(c.getIdOfName("integrationHostLogin", id), S_OK);
    };
    init(false);
    init(false);
    init(true);
    EXPECT_EQ(pvo::soap::descriptionsFetched() - before, 1);
    // One that is missing is asked for each time.
    pvo::soap::SoapClient missing;
    EXPECT_EQ(missing.MSSoapInit(engine.wsdlFolderUrl() + "NoSuchEJBService.wsdl"), E_FAIL);
    EXPECT_EQ(missing.MSSoapInit(engine.wsdlFolderUrl() + "NoSuchEJBService.wsdl"), E_FAIL);
    // Both failed requests count as fetches, 1 + 2 = 3, so a failure is not remembered in place of
    // a description.
    EXPECT_EQ(pvo::soap::descriptionsFetched() - before, 3);
    // Past its age it is fetched again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    init(false);
    EXPECT_EQ(pvo::soap::descriptionsFetched() - before, 4);
}

TEST(SoapClient, AnswersWithADocumentTypeDeclarationAreRefused) {
    testsupport::RecordsEngine engine;
    pvo::soap::SoapClient client;
    ASSERT_EQ(client.MSSoapInit(engine.wsdlFolderUrl() + "LoginManagerEJBService.wsdl"), S_OK) << client.initError();
    pvo::soap::DispId id = 0;
    ASSERT_EQ(client.getIdOfName("integrationHostLogin", id), S_OK);
    using pvo::com::Variant;
    // Last argument first again: the user is "u", the host id the integer 1, then the password,
    // QMTDB, and empty texts for the group list and the language. The host id is an i4 because the
    // description gives its type as long.
    const std::vector<Variant> args = {Variant::text(""),   Variant::text(""), Variant::text("QMTDB"),
                                       Variant::text("pw"), Variant::i4(1),    Variant::text("u")};
    const std::string envelope =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
        "<ns:integrationHostLoginResponse xmlns:ns=\"urn:x\"><return>&k;</return>"
        "</ns:integrationHostLoginResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // The first prolog defines the entity k in the document itself, the second points to an
    // outside file. Both must fail on the declaration, and the check on the description's wording
    // tells that apart from a complaint about an unknown entity.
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
    // Three characters, the whole reference &k;, give way to the text the entity would have stood
    // for. Reading this answer shows that the declaration and its entity were the only grounds for
    // the refusals above.
    plain.replace(plain.find("&k;"), 3, "key");
    engine.injectRaw("integrationHostLogin", plain);
    Variant result;
    pvo::soap::ExcepInfo info;
    ASSERT_EQ(client.invoke(id, args, &result, info), S_OK) << info.description;
    EXPECT_EQ(result.str(), "key");
}

// New processes of one user, each reading the login service's description, with the user's
// settings in a folder of the test's own, from an engine that lets a description be kept for
// MaxAge seconds without asking (0: asked each time).
template <int MaxAge>
class DescriptionsKeptFor : public ::testing::Test {
protected:
    // The operations the new process found, and the endpoint it will call.
    std::vector<std::string> describe() {
        // The child gets the test's own settings folder, so descriptions kept for the real user
        // neither help nor get changed. As each call starts a new process, whatever carries over
        // from one to the next must have come through that folder.
        testsupport::ProcessOptions o;
        o.env["XDG_CONFIG_HOME"] = home.path();
        auto r = testsupport::runProcess({testsupport::helperPath("soapdescribe"), url}, o);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static bool offers(const std::vector<std::string>& lines, const std::string& name) {
        // Whole lines are compared, so part of an operation's name does not match. The tool also
        // prints a line "endpoint " and the URL, which can be looked up the same way.
        return std::find(lines.begin(), lines.end(), name) != lines.end();
    }
    std::string folder() const { return home.path() + "/PVO Records/descriptions"; }
    // The one file kept: these processes read one description.
    std::string keptFile() const {
        // Exactly one file is expected, so a temporary file left behind by a writer fails the test
        // as well.
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(folder())) files.push_back(e.path());
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? std::string() : files.front();
    }
    static void expectPrivateFile(const std::string& path, mode_t mode) {
        struct stat st {};
        // lstat looks at the path itself: a symbolic link would show as a link and fail the
        // comparison of types, where stat would report on the file it points to.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & S_IFMT, mode & S_IFMT) << path;
        EXPECT_EQ(st.st_mode & 07777, mode & 07777) << path;
        EXPECT_EQ(st.st_uid, ::geteuid()) << path;
        // A regular file must have just one name. A directory's link count differs between file
        // systems, so it is compared with itself, which always holds.
        EXPECT_EQ(st.st_nlink, S_ISDIR(mode) ? st.st_nlink : 1u) << path;
    }

    // What the engine served since the test began (its start fetches a description of its own).
    testsupport::RecordsEngine::Descriptions served() const {
        auto now = engine.descriptionsServed();
        return {now.whole - start.whole, now.unchanged - start.unchanged};
    }

    // Members are initialised in the order they are declared. The engine has to come first because
    // start and url are read from it, and start has to be taken before a test runs its first
    // process.
    testsupport::RecordsEngine engine{"", {"--description-max-age", std::to_string(MaxAge)}};
    const testsupport::RecordsEngine::Descriptions start = engine.descriptionsServed();
    testsupport::TempDir home;
    const std::string url = engine.wsdlFolderUrl() + "LoginManagerEJBService.wsdl";
};
using DescriptionsAcrossProcesses = DescriptionsKeptFor<0>;
using FreshDescriptionsAcrossProcesses = DescriptionsKeptFor<3600>;

// Within the max-age a new process takes the kept description without a request; one whose
// span has run out, or lies ahead of the clock (a clock set back), is asked for again, and the
// confirmation renews the span.
TEST_F(FreshDescriptionsAcrossProcesses, ProcessesWithinTheServersMaxAgeAskNothing) {
    const auto first = describe();
    EXPECT_TRUE(offers(first, "integrationHostLogin"));
    EXPECT_EQ(describe(), first);
    EXPECT_EQ(describe(), first);
    EXPECT_EQ(served().whole, 1);
    EXPECT_EQ(served().unchanged, 0);

    const std::string file = keptFile();
    const std::regex span("\nfresh\t([0-9]+)\t([0-9]+)\n");
    std::smatch m;
    // The text needs a variable of its own because the match keeps iterators into it, and m is
    // still read a few lines further on.
    std::string text = testsupport::readFile(file);
    ASSERT_TRUE(std::regex_search(text, m, span)) << text;
    EXPECT_EQ(std::stoll(m[2]) - std::stoll(m[1]), 3600);
    const long long now = std::stoll(m[1]);
    // Only the line with the span changes; the rest of the file stays as the client wrote it. The
    // file is made anew with mode 0600, since a copy that others can read would be ignored and the
    // test would then see a whole fetch instead of a confirmation.
    auto plant = [&](long long from, long long until) {
        std::string planted =
            std::regex_replace(testsupport::readFile(file), span,
                               "\nfresh\t" + std::to_string(from) + "\t" + std::to_string(until) + "\n");
        std::filesystem::remove(file);
        testsupport::writeFile(file, planted);
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    };
    int asked = 0;
    // The first span ended an hour before the file was written, the second begins 1000 seconds
    // after it. In each pass the first process asks once and the next asks nothing, so the count
    // of confirmations goes to 1, stays, goes to 2 and stays. The description is never sent whole
    // again.
    for (auto [from, until] : {std::pair{now - 7200, now - 3600}, std::pair{now + 1000, now + 4600}}) {
        plant(from, until);
        EXPECT_EQ(describe(), first);
        EXPECT_EQ(served().unchanged, ++asked);
        EXPECT_EQ(describe(), first);  // renewed by the confirmation
        EXPECT_EQ(served().unchanged, asked);
    }
    EXPECT_EQ(served().whole, 1);
}

TEST_F(DescriptionsAcrossProcesses, ASecondProcessHasItsKeptDescriptionConfirmedInsteadOfFetchingIt) {
    const auto first = describe();
    EXPECT_TRUE(offers(first, "integrationHostLogin"));
    EXPECT_TRUE(offers(first, "endpoint " + engine.endpointUrl()));
    EXPECT_EQ(served().whole, 1);
    EXPECT_EQ(served().unchanged, 0);
    expectPrivateFile(folder(), S_IFDIR | 0700);
    expectPrivateFile(keptFile(), S_IFREG | 0600);

    // With a max-age of 0 the second process must ask, but the answer is only that nothing has
    // changed: the whole count stays at 1 and the operations listed are the same as before.
    EXPECT_EQ(describe(), first);
    EXPECT_EQ(served().whole, 1);
    EXPECT_EQ(served().unchanged, 1);
}

TEST_F(DescriptionsAcrossProcesses, AChangedEngineIsSeenByTheNextProcess) {
    EXPECT_TRUE(offers(describe(), "getEngineVersion"));
    engine.withdrawOperation("getEngineVersion");
    const auto changed = describe();
    EXPECT_FALSE(offers(changed, "getEngineVersion"));
    EXPECT_TRUE(offers(changed, "integrationHostLogin"));
    // One whole description came before the withdrawal and one after it, as the copy kept by the
    // first process no longer matched.
    EXPECT_EQ(served().whole, 2);
    // What the changed engine described is kept in turn.
    EXPECT_EQ(describe(), changed);
    EXPECT_EQ(served().unchanged, 1);
}

// A kept file changes what the client calls: one that the user's own processes did not write as
// they write it is never taken, even when it names the server's current tag, and the next fetch
// replaces it. The planted copy offers an operation of its own in place of one of the engine's.
TEST_F(DescriptionsAcrossProcesses, AKeptFileNotSoundlyTheUsersIsIgnoredAndReplaced) {
    describe();
    const std::string file = keptFile();
    // The new text is made from a file the client really wrote, with one operation renamed and
    // everything else kept, the server's tag included. The server will therefore confirm it as
    // current, and only the client's own checks on the file can keep plantedOperation out.
    std::string planted = testsupport::readFile(file);
    const std::string real = "\noperation\tgetEngineVersion\t";
    const auto at = planted.find(real);
    ASSERT_NE(at, std::string::npos) << planted;
    planted.replace(at, real.size(), "\noperation\tplantedOperation\t");
    const std::string elsewhere = home.file("elsewhere"), second = home.file("second");
    // The old path is removed first, because writing through a link left by an earlier case would
    // change the file at its other end. This also gives a new file with a single name, and chmod
    // sets the mode exactly whatever the umask is.
    auto put = [](const std::string& path, const std::string& text, mode_t mode) {
        std::filesystem::remove(path);
        testsupport::writeFile(path, text);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    };
    struct Case {
        const char* what;
        std::function<void()> damage;
        bool taken;
    };
    // Each case differs from the sound one in a single respect: the linked file is itself private
    // and complete, the hard link only raises the link count to 2, and the shortened copy lacks
    // just its closing "end" line. The sound case shows that the altered text would be used if
    // nothing stood in its way; without it, the refusals would prove little.
    const Case cases[] = {
        // The control: written as the user's processes write it, it is taken as it stands.
        {"sound", [&] { put(file, planted, 0600); }, true},
        {"readable by others", [&] { put(file, planted, 0644); }, false},
        {"a link to a sound file",
         [&] {
             put(elsewhere, planted, 0600);
             std::filesystem::remove(file);
             std::filesystem::create_symlink(elsewhere, file);
         },
         false},
        {"with a second name",
         [&] {
             put(file, planted, 0600);
             std::filesystem::create_hard_link(file, second);
         },
         false},
        {"another user's",
         [&] {
             put(file, planted, 0600);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
             }
         },
         ::geteuid() != 0},  // only root can give a file away: for others this is the sound case
        {"damaged", [&] { put(file, "pvo-soap-description 1\nkey\t%zz\n", 0600); }, false},
        {"cut short", [&] { put(file, planted.substr(0, planted.rfind("end\n")), 0600); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        describe();  // a sound file again
        c.damage();
        // The baseline comes after the process that restores the file, so that only the requests
        // of the next process are counted.
        const auto before = served();
        const auto seen = describe();
        const auto after = served();
        EXPECT_EQ(offers(seen, "plantedOperation"), c.taken);
        if (c.taken) {
            EXPECT_EQ(after.unchanged - before.unchanged, 1);
            // The altered copy carries the server's current tag and would be confirmed again and
            // again. It has to go, or the next case would not start from a file the client has
            // fetched itself.
            std::filesystem::remove(file);
        } else {
            EXPECT_TRUE(offers(seen, "getEngineVersion"));
            EXPECT_EQ(after.whole - before.whole, 1);
            expectPrivateFile(file, S_IFREG | 0600);
        }
        if (testsupport::exists(elsewhere)) {
            // In the link case the client must replace the link itself and not write through it,
            // so the file it pointed to still holds the altered text.
            EXPECT_EQ(testsupport::readFile(elsewhere), planted);
        }
        std::filesystem::remove(elsewhere);
        std::filesystem::remove(second);
    }
}
