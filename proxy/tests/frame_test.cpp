// The frame every method shares: argument texts, result forms and number
// conversion, faults and transport errors with their numbers and texts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include "proxy/tests/fixture.h"
#include "testsupport/tracelog.h"

namespace {

using namespace proxytest;

// Each helper makes a new object on every call. An object takes its address from the setting when
// it is made, so a test that changes the setting has to call the helper after the change.
class TolvaneFrame : public ProxyTest {
protected:
    std::shared_ptr<tolvane::_clsUserController> users() {
        return make<tolvane::_clsUserController>(tolvane::kUserControllerClsid, tolvane::kUserControllerIid);
    }
    std::shared_ptr<tolvane::_clsConfigurationController> configuration() {
        return make<tolvane::_clsConfigurationController>(tolvane::kConfigurationControllerClsid,
                                                          tolvane::kConfigurationControllerIid);
    }
    std::shared_ptr<tolvane::_clsFilePlanDesignController> design() {
        return make<tolvane::_clsFilePlanDesignController>(tolvane::kFilePlanDesignControllerClsid,
                                                           tolvane::kFilePlanDesignControllerIid);
    }
    std::shared_ptr<tolvane::_clsLoginManager> loginManager() {
        return make<tolvane::_clsLoginManager>(tolvane::kLoginManagerClsid, tolvane::kLoginManagerIid);
    }
};

TEST_F(TolvaneFrame, VariantIdsAreSentAsTheirTextUnderLong) {
    auto config = configuration();
    std::string k = handle("Tolvane.clsConfigurationController");
    // The text goes out exactly as held: " +42 " passes the number check, which trims a copy, but
    // keeps its blanks and sign in the request. Empty gives an empty element, and a boolean in a
    // Variant is written "True", unlike the "true" of a parameter declared boolean.
    struct Case {
        Variant id;
        std::string text;
    } cases[] = {{L(42), "42"},
                 {Str("42"), "42"},
                 {Variant(), ""},
                 {L(-7), "-7"},
                 {Variant::i2(-32768), "-32768"},
                 {Str(" +42 "), " +42 "},
                 {Str("-2147483648"), "-2147483648"},
                 {Variant::boolean(true), "True"}};
    for (const Case& c : cases) {
        // Cleared in each round, so that the single request expected below is the one of this
        // case.
        engine().clearLog();
        std::string out;
        config->getHostByID(k, c.id, out);  // unknown ids fault; only the request matters here
        auto q = engine().requests("getHostByID");
        ASSERT_EQ(q.size(), 1u) << c.text;
        ASSERT_EQ(q[0].params.size(), 1u);
        EXPECT_EQ(q[0].params[0].type, "xsd:long");
        EXPECT_EQ(q[0].params[0].value, c.text);
    }
}

// A Variant id is a number of 32 bits: a text that is none is refused before anything is sent, with
// the status of the conversion that fails. A Variant sent as a string is taken as it is.
TEST_F(TolvaneFrame, AnIdTextThatIsNoWhole32BitNumberIsRefusedBeforeAnythingIsSent) {
    auto config = configuration();
    std::string k = handle("Tolvane.clsConfigurationController");
    struct Case {
        const char* id;
        HRESULT status;
    };
    // The limits are tried one step outside the range on both sides. For "99999999999" the sum
    // stops growing at 9999999999, after ten digits, and the last digit is still checked, so the
    // answer is an overflow and not a mismatch. "1.5" and "1e3" are refused here although toLong
    // accepts both in a result, and "-" is a sign without a digit.
    for (const Case& c : {Case{"99999999999", tolvane::kOverflow}, Case{"2147483648", tolvane::kOverflow},
                          Case{"-2147483649", tolvane::kOverflow}, Case{"5abc", tolvane::kTypeMismatch},
                          Case{"1.5", tolvane::kTypeMismatch}, Case{"1e3", tolvane::kTypeMismatch},
                          Case{"a<b&c", tolvane::kTypeMismatch}, Case{"-", tolvane::kTypeMismatch}}) {
        SCOPED_TRACE(c.id);
        engine().clearLog();
        std::string out;
        EXPECT_EQ(config->getHostByID(k, Str(c.id), out), c.status);
        const auto e = lastError();
        EXPECT_NE(e.description().find("hostID is not a 32-bit number"), std::string::npos) << e.description();
        EXPECT_EQ(e.source(), "Tolvane.clsConfigurationController");
        Variant r;
        // The call by name must report the same status as the typed call, and it must not send
        // anything either.
        EXPECT_EQ(config->invoke("getHostByID", {Str(k), Str(c.id)}, r), c.status);
        EXPECT_TRUE(engine().requests().empty());
    }
    auto rec = make<tolvane::_clsRecordsOperationsController>(tolvane::kRecordsOperationsControllerClsid,
                                                              tolvane::kRecordsOperationsControllerIid);
    engine().clearLog();
    Variant id;
    // This parameter goes out as xsd:string, so the number check in argumentText does not apply.
    // The markup characters are escaped in the request and read back unchanged.
    rec->addChargeOut(k, Str("a<b&c"), 1, id);  // only the request matters here
    auto q = engine().requests("addChargeOut");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].params[0].type, "xsd:string");
    EXPECT_EQ(q[0].params[0].value, "a<b&c");
}

TEST_F(TolvaneFrame, NullIdFailsBeforeAnythingIsSent) {
    auto config = configuration();
    std::string k = handle("Tolvane.clsConfigurationController");
    engine().clearLog();
    // Filled beforehand, so that the check below proves a failed call clears its result rather
    // than leaving it alone.
    std::string out = "left";
    EXPECT_EQ(config->getHostByID(k, Variant::null(), out), tolvane::kInvalidUseOfNull);
    EXPECT_EQ(lastError().source(), "Tolvane.clsConfigurationController");
    EXPECT_TRUE(out.empty());
    auto rec = make<tolvane::_clsRecordsOperationsController>(tolvane::kRecordsOperationsControllerClsid,
                                                              tolvane::kRecordsOperationsControllerIid);
    Variant id;
    // Null is refused by variantText, which serves both Variant parameters, whatever XML type they
    // are sent under.
    EXPECT_EQ(rec->addChargeOut(k, Variant::null(), 1, id), tolvane::kInvalidUseOfNull);
    EXPECT_TRUE(engine().requests().empty());
}

// XML carries tab, line feed and carriage return but no other control character, and only UTF-8.
TEST_F(TolvaneFrame, ATextXmlCannotCarryIsRefusedBeforeAnythingIsSent) {
    auto config = configuration();
    std::string k = handle("Tolvane.clsConfigurationController");
    // The length 5 is needed because a text built from the bare literal would end at the zero
    // byte. The last case is U+FFFF, which is valid UTF-8 and so passes the first check of
    // checkCarried; the test on its three bytes refuses it, as 0xBF masked with 0xFE gives 0xBE.
    struct Case {
        std::string text;
        const char* says;  // empty: sent
    } cases[] = {{"tab\tline\nreturn\r", ""},
                 {"bell\x07", "control character U+0007"},
                 {std::string("nul\0x", 5), "control character U+0000"},
                 {"escape\x1B[0m", "control character U+001B"},
                 {"Latin-1 \xE9t\xE9", "not UTF-8"},
                 {"\xEF\xBF\xBF", "cannot carry"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        engine().clearLog();
        std::string out;
        const HRESULT h = config->getEngineConfigValue(k, c.text, 0, out);
        auto sent = engine().requests("getEngineConfigValue");
        if (*c.says == '\0') {
            ASSERT_EQ(sent.size(), 1u);
            // The carriage return is the delicate part: an XML reader turns a bare one into a line
            // feed, so it survives only if the request writes it as a character reference.
            EXPECT_EQ(sent[0].params[0].value, c.text);
            continue;
        }
        EXPECT_EQ(h, E_INVALIDARG);
        EXPECT_TRUE(sent.empty());
        const auto e = lastError();
        EXPECT_NE(e.description().find(c.says), std::string::npos) << e.description();
        EXPECT_NE(e.description().find("argument key"), std::string::npos) << e.description();
        EXPECT_EQ(e.source(), "Tolvane.clsConfigurationController");
    }
}

// What a text holds comes back as it went: blanks only, blanks around it, line ends, tabs, non-BMP
// characters, combining marks and long texts; only the layout between elements may go.
TEST_F(TolvaneFrame, TextsComeBackAsTheyWent) {
    auto config = configuration();
    std::string k = handle("Tolvane.clsConfigurationController");
    // The texts of blanks only are those an XML reader might drop as layout, and the long ones
    // have 100000 blanks so that size is covered too.
    for (const std::string& text : {std::string("   "), std::string(" a "), std::string("\r\n"), std::string("\t"),
                                    std::string("a\r\nb\rc\n"), std::string("\xF0\x9F\x93\xA7 e\xCC\x81"),
                                    std::string(), std::string(100000, ' ') + "x", std::string(100000, ' ')}) {
        SCOPED_TRACE(text.substr(0, 20));
        ASSERT_EQ(config->setUserSessionValue(k, "colour", text), S_OK);
        // The start value matters for the empty text: had the call written nothing, an empty start
        // value would have passed unnoticed.
        std::string back = "unset";
        ASSERT_EQ(config->getUserSessionValue(k, "colour", back), S_OK);
        EXPECT_EQ(back, text);
    }
}

// A date without a text form (years 1 to 9999) is refused before anything is sent, not sent as an
// empty or malformed text; every moment of those years is sent.
TEST_F(TolvaneFrame, ADateWithoutATextFormIsRefusedBeforeAnythingIsSent) {
    auto user = users();
    std::string k = handle("Tolvane.clsUserController");
    // 2958466 is 10000-01-01, -693594 is 0000-12-31 and -700000 falls in the year -17.
    for (double d : {std::nan(""), HUGE_VAL, -HUGE_VAL, 2958466.0, -2958466.0, -693594.0, -693593.5, -700000.0}) {
        SCOPED_TRACE(d);
        engine().clearLog();
        EXPECT_EQ(user->updateUser(k, Variant::date(d), "<User/>"), E_INVALIDARG);
        EXPECT_TRUE(engine().requests("updateUser").empty());
        EXPECT_NE(lastError().description().find("The date has no text form"), std::string::npos)
            << lastError().description();
    }
    struct Sent {
        double date;
        const char* text;
    };
    // The whole part counts days and the fraction is the time of day: .5 is noon, and .99 of 86400
    // seconds is 85536, which is 23:45:36. The last value lies less than a thousandth of a second
    // before the year 10000; rounding it to the nearest second would leave the allowed years, so
    // its text has to stay at 23:59:59.
    for (const Sent& c : {Sent{37873.5, "2003-09-09T12:00:00"}, Sent{-693593.0, "0001-01-01T00:00:00"},
                          Sent{2958465.99, "9999-12-31T23:45:36"}, Sent{2958465.999999999, "9999-12-31T23:59:59"}}) {
        SCOPED_TRACE(c.text);
        engine().clearLog();
        // The answer is prepared, so the S_OK below depends on the date being sent and not on what
        // the engine makes of the update.
        engine().injectNoResult("updateUser");
        EXPECT_EQ(user->updateUser(k, Variant::date(c.date), "<User/>"), S_OK) << lastError().description();
        auto sent = engine().requests("updateUser");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].params[0].value, c.text);
    }
}

TEST_F(TolvaneFrame, IntegerAndBooleanTexts) {
    auto fpc = make<tolvane::_clsFilePlanComponentController>(tolvane::kFilePlanComponentControllerClsid,
                                                              tolvane::kFilePlanComponentControllerIid);
    std::string k = handle("Tolvane.clsFilePlanComponentController");
    std::string out;
    engine().clearLog();
    // The block arguments are plain integers and go out through std::to_string, sign included;
    // 32767 is the largest 16-bit value.
    EXPECT_EQ(fpc->getTargetList(k, L(0), L(601), -1, 32767, out), S_OK);
    EXPECT_EQ(fpc->getFilePlanComponentField(k, L(1001), "FlPlnCmpntNm", false, out), S_OK);
    EXPECT_EQ(out, "Invoice 17");
    auto q = engine().requests();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].param("blockStart"), "-1");
    EXPECT_EQ(q[0].param("blockSize"), "32767");
    // A parameter declared boolean is written in lower case; variantText would have given "False".
    EXPECT_EQ(q[1].param("includeInherited"), "false");
}

TEST_F(TolvaneFrame, EmptyKeyIsSentAsAnEmptyHeaderAndTheFaultComesBack) {
    auto fpd = design();
    std::string out;
    engine().clearLog();
    EXPECT_EQ(fpd->getRelationshipDefinitionList("", out), tolvane::kFaultError);
    pvo::com::ComError e = lastError();
    // The fault's text is itself markup, escaped inside faultstring, so it arrives in the
    // description as readable tags.
    EXPECT_NE(e.description().find("<Description>Invalid or expired key</Description>"), std::string::npos)
        << e.description();
    // exchange raises a fault without naming a source, whereas its own connector and reader errors
    // name theirs. No class name may be filled in for a fault either.
    EXPECT_TRUE(e.source().empty());
    auto q = engine().requests();
    ASSERT_EQ(q.size(), 1u);
    // An empty key alone would not show whether the header was there, hence the separate check
    // that it was sent.
    EXPECT_TRUE(q[0].hasKey);
    EXPECT_EQ(q[0].key, "");
    EXPECT_TRUE(q[0].params.empty());
}

TEST_F(TolvaneFrame, NumberResults) {
    auto user = users();
    std::string k = handle("Tolvane.clsUserController");
    struct Case {
        std::string text;
        HRESULT status;
        std::int32_t value;
    } cases[] = {
        {" 12 ", S_OK, 12},
        {"2.5", S_OK, 2},
        {"3.5", S_OK, 4},
        {"-2.5", S_OK, -2},
        {"0042", S_OK, 42},
        {"+7", S_OK, 7},
        {"2147483647", S_OK, 2147483647},
        {"-2147483648", S_OK, INT32_MIN},
        {"1e3", S_OK, 1000},
        {"abc", tolvane::kTypeMismatch, 0},
        {"", tolvane::kTypeMismatch, 0},
        {"12abc", tolvane::kTypeMismatch, 0},
        {"+-1", tolvane::kTypeMismatch, 0},
        {"inf", tolvane::kTypeMismatch, 0},
        {"3000000000", tolvane::kOverflow, 0},
        {"2147483647.5", tolvane::kOverflow, 0},
        {"1e400", tolvane::kOverflow, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("result text \"" + c.text + "\"");
        engine().injectResult("addUser", c.text);
        // Starts as a text, so that both outcomes show: success must replace it with a VT_I4 and
        // failure must leave it Empty.
        Variant id = Str("left");
        HRESULT h = user->addUser(k, "<User UsrNm=\"x\"/>", id);
        EXPECT_EQ(h, c.status) << hex(h);
        if (SUCCEEDED(h)) {
            EXPECT_EQ(id.type(), pvo::com::VT_I4);
            EXPECT_EQ(id.int32(), c.value);
        } else {
            EXPECT_TRUE(id.empty());
            EXPECT_EQ(lastError().source(), "Tolvane.clsUserController");
        }
    }
}

TEST_F(TolvaneFrame, NumberAsTextAndTextInAVariant) {
    auto fpd = design();
    std::string k = handle("Tolvane.clsFilePlanDesignController");
    std::string out;
    // This method returns its id as text, but the answer passes through a number on the way:
    // "0042" becomes 42 and comes out as "42". That is also why "many" below fails with a type
    // mismatch although a text is returned.
    engine().injectResult("addFilePlanView", "0042");
    EXPECT_EQ(fpd->addFilePlanView(k, "<View/>", out), S_OK);
    EXPECT_EQ(out, "42");
    engine().injectResult("addFilePlanView", " -5 ");
    EXPECT_EQ(fpd->addFilePlanView(k, "<View/>", out), S_OK);
    EXPECT_EQ(out, "-5");
    engine().injectResult("addFilePlanView", "many");
    EXPECT_EQ(fpd->addFilePlanView(k, "<View/>", out), tolvane::kTypeMismatch);

    // Ids that come back in a Variant are not converted.
    auto config = configuration();
    std::string ck = handle("Tolvane.clsConfigurationController");
    // The leading zeros show the difference: converted, "0017" would come back as 17.
    engine().injectResult("getHostIDByHostName", "0017");
    Variant id;
    EXPECT_EQ(config->getHostIDByHostName(ck, "LIBSRV", id), S_OK);
    EXPECT_EQ(id.type(), pvo::com::VT_BSTR);
    EXPECT_EQ(id.str(), "0017");
}

TEST_F(TolvaneFrame, MethodsWithoutAResultNeedASoapAnswerWithoutAFault) {
    auto user = users();
    std::string k = handle("Tolvane.clsUserController");
    engine().injectNoResult("updateUser");
    EXPECT_EQ(user->updateUser(k, L(3), "<User/>"), S_OK);
    // A proxy's or portal's page, an empty answer, a 204: nothing says the engine took the call.
    struct Broken {
        const char* body;
        int status;
    };
    // Each of these has a status from 200 to 299, so exchange gets past its status check and fails
    // for want of a SOAP body. The HTML page is well-formed XML, but its root is no Envelope. The
    // last answer does open a Body, yet its end tags are missing, so the whole document is refused
    // by the parser.
    for (const Broken& b : {Broken{"this is no SOAP message", 200}, Broken{"<html><body>Log in</body></html>", 200},
                            Broken{"", 200}, Broken{"", 204},
                            Broken{"<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                   "<SOAP-ENV:Body><ns1:updateUserResponse xmlns:ns1=\"urn:x\"/>",
                                   200}}) {
        SCOPED_TRACE(std::string(b.body) + " " + std::to_string(b.status));
        engine().injectRaw("updateUser", b.body, b.status);
        EXPECT_EQ(user->updateUser(k, L(3), "<User/>"), tolvane::kReaderNotSoap);
        EXPECT_FALSE(lastError().description().empty());
    }
    engine().injectFault("updateUser", 1, "No such user");
    EXPECT_EQ(user->updateUser(k, L(3), "<User/>"), tolvane::kFaultError);
    EXPECT_NE(lastError().description().find("<Description>No such user</Description>"), std::string::npos);

    // The declared Variant result stays Empty whatever the answer holds.
    auto defs =
        make<tolvane::_clsDefinitionController>(tolvane::kDefinitionControllerClsid, tolvane::kDefinitionControllerIid);
    std::string dk = handle("Tolvane.clsDefinitionController");
    engine().injectResult("updateAttributeDefinition", "5");
    // Filled beforehand, so that the check for Empty shows the call has reset it.
    Variant r = Str("left");
    EXPECT_EQ(defs->updateAttributeDefinition(dk, L(1), "<Field/>", r), S_OK);
    EXPECT_TRUE(r.empty());
}

namespace {

// A loopback server that reads one request and answers with the given bytes, then closes.
class CannedServer {
public:
    // The port is left at zero, so the system picks a free one, and getsockname reads it back for
    // url(). Listening starts before the constructor returns, so a client may connect before the
    // thread has reached accept. The thread comes last because serve() uses the socket and the
    // reply.
    explicit CannedServer(std::string reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no loopback socket");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The shutdown wakes a thread still waiting in accept when no client ever came; without it the
    // join would wait for ever. The socket is closed only after the join, so the thread never
    // works on a number that may have been given to something else.
    ~CannedServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/services"; }

private:
    void serve() {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string request;
        char buf[4096];
        // The end of the request is known by the envelope's closing tag, the last thing
        // buildRequest writes. The search runs over all bytes so far because the tag may be split
        // between two reads. Reading to the end matters: closing a connection with unread bytes
        // can reset it and lose the reply.
        while (request.find("</SOAP-ENV:Envelope>") == std::string::npos) {
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        (void)!::write(c, reply_.data(), reply_.size());
        ::close(c);
    }
    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace

// Answers cut on the wire: the call did not succeed, whatever the method returns.
TEST_F(TolvaneFrame, CutAnswersFailMethodsWithoutAResult) {
    const std::string whole =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
        "<ns1:updateUserResponse xmlns:ns1=\"urn:x\"/></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    struct Case {
        const char* what;
        std::string reply;
        bool broken;
    };
    // The first 90 characters end inside the Body start tag, after "<SOAP-ENV:Bo". Under HTTP/1.0
    // without a length the close is the regular end of the answer, so only the XML gives the cut
    // away; with a Content-Length the missing bytes can already be noticed in the transport. The
    // whole answer comes last to show that the failures are due to the cuts and not to the server.
    const Case cases[] = {
        {"closed in the header lines", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Le", true},
        {"HTTP/1.0 cut at the close", "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + whole.substr(0, 90), true},
        {"shorter than announced",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(whole.size()) + "\r\n\r\n" + whole.substr(0, 90), true},
        {"whole, as a check of the server", "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + whole, false},
    };
    // Fetched while the setting still names the engine; later the login would go to a server that
    // knows only its one reply.
    std::string k = handle("Tolvane.clsUserController");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The server handles a single connection, so each case gets a new one, and its address is
        // stored before users() makes the object that reads it.
        CannedServer server(c.reply);
        ASSERT_TRUE(tolvane::writeEndpointSetting(server.url()));
        const HRESULT h = users()->updateUser(k, L(3), "<User/>");
        if (c.broken) {
            // Either number is right, depending on whether the transport or the XML reader notices
            // the cut first.
            EXPECT_TRUE(h == tolvane::kReaderNotSoap || h == tolvane::kConnectorTransport) << std::hex << h;
            EXPECT_FALSE(lastError().description().empty());
        } else {
            EXPECT_EQ(h, S_OK);
        }
    }
}

TEST_F(TolvaneFrame, AnswersWithoutAResultFailMethodsWithOne) {
    auto fpd = design();
    std::string k = handle("Tolvane.clsFilePlanDesignController");
    std::string out;
    // The response element is there but has no child. exchange takes the first element inside the
    // first element of the Body, finds none and reports a missing result, which is a different
    // error from an answer that is no SOAP at all.
    engine().injectNoResult("getFilePlanViewList");
    EXPECT_EQ(fpd->getFilePlanViewList(k, false, out), tolvane::kReaderNoResult);
    engine().injectRaw("getFilePlanViewList", "<html>not soap</html>");
    EXPECT_EQ(fpd->getFilePlanViewList(k, false, out), tolvane::kReaderNotSoap);
    EXPECT_FALSE(lastError().description().empty());
}

TEST_F(TolvaneFrame, HttpErrorsAreTheConnectorsEvenWithoutAResult) {
    auto user = users();
    std::string k = handle("Tolvane.clsUserController");
    // The page is no SOAP message either, but exchange tests the status first, so the caller
    // learns of the 404 and not of the unreadable body.
    engine().injectRaw("updateUser", "<html>gone</html>", 404);
    EXPECT_EQ(user->updateUser(k, L(3), "<User/>"), tolvane::kConnectorHttpStatus);
    EXPECT_NE(lastError().description().find("404"), std::string::npos);
    // A server error without a fault is no success either.
    engine().injectRaw("updateUser", "Internal error", 500);
    EXPECT_EQ(user->updateUser(k, L(3), "<User/>"), tolvane::kConnectorHttpStatus);
}

TEST_F(TolvaneFrame, LoginFailures) {
    auto login = loginManager();
    std::string key = "left";
    EXPECT_EQ(login->integrationLogin("administrator", "wrong", "QMTDB", "", "", key), tolvane::kFaultError);
    EXPECT_NE(lastError().description().find("Wrong user name or password"), std::string::npos);
    EXPECT_TRUE(key.empty());
    // An answer that is no SOAP message becomes the login error, with no text of its own.
    engine().injectRaw("integrationLogin", "garbage");
    // The credentials are right this time, so the failure can only come from the injected answer.
    EXPECT_EQ(login->integrationLogin("administrator", "adminpw", "QMTDB", "", "", key), tolvane::kLoginError);
    EXPECT_TRUE(lastError().description().empty());
    // Other methods keep that error's own number.
    engine().injectRaw("getDataSourceList", "garbage");
    std::string list;
    EXPECT_EQ(login->getDataSourceList(list), tolvane::kReaderNotSoap);
    // Logout tests for a fault only.
    engine().injectNoResult("logout");
    // The injected answer serves one call. The first logout therefore succeeds with a key that
    // means nothing, and the second reaches the engine and gets its fault.
    EXPECT_EQ(login->logout("anything"), S_OK);
    EXPECT_EQ(login->logout("anything"), tolvane::kFaultError);
}

TEST_F(TolvaneFrame, UnreachableEndpointIsTheConnectorsError) {
    auto login = loginManager();
    // Port 1 on loopback stands for an address where nothing listens. The object uses the new
    // address at once, without being made again.
    login->put_url("http://127.0.0.1:1/services");
    std::string list;
    EXPECT_EQ(login->getDataSourceList(list), tolvane::kConnectorTransport);
    pvo::com::ComError e = lastError();
    // rfind with position 0 tests for a prefix: the description has to begin with the connector's
    // name.
    EXPECT_EQ(e.description().rfind("Connector: ", 0), 0u) << e.description();
}

TEST_F(TolvaneFrame, TheSettingAndTheUrlProperty) {
    const std::string file = config().path() + "/Software/Corvane.ini";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the settings file is readable
    // and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The handle has to be fetched before the address is changed below, since that takes a login
    // at the engine.
    std::string k = handle("Tolvane.clsUserController");
    auto before = users();
    auto login = loginManager();
    std::string url;
    EXPECT_EQ(login->get_url(url), S_OK);
    EXPECT_EQ(url, engine().endpointUrl());

    // Put: the new object sees it, the one made before keeps its address.
    EXPECT_EQ(login->put_url("http://127.0.0.1:1/elsewhere"), S_OK);
    auto after = users();
    EXPECT_EQ(after->endpointUrl(), "http://127.0.0.1:1/elsewhere");
    EXPECT_EQ(before->endpointUrl(), engine().endpointUrl());
    Variant id;
    // The same handle is used with both objects, so the different outcomes come from the address
    // each one holds.
    EXPECT_EQ(before->getUserId(k, id), S_OK);
    EXPECT_EQ(after->getUserId(k, id), tolvane::kConnectorTransport);

    // Get reads the store again and uses what it finds from then on.
    auto other = loginManager();
    // Written past both login managers: "other" was made while the store named the unreachable
    // address and still holds that one. Only get_url brings it up to date, which the successful
    // call below confirms.
    ASSERT_TRUE(tolvane::writeEndpointSetting(engine().endpointUrl()));
    EXPECT_EQ(other->get_url(url), S_OK);
    EXPECT_EQ(url, engine().endpointUrl());
    std::string list;
    EXPECT_EQ(other->getDataSourceList(list), S_OK);

    // Empty and missing both read as the empty text; calls then fail with the connector's error.
    EXPECT_EQ(login->put_url(""), S_OK);
    // This read is needed before the next call, because "other" would otherwise go on using the
    // engine's address it found earlier.
    EXPECT_EQ(other->get_url(url), S_OK);
    EXPECT_EQ(url, "");
    EXPECT_EQ(other->getDataSourceList(list), tolvane::kConnectorNoEndpoint);
    // From here on the file is missing rather than holding an empty value; a new object and a
    // renewed read must both cope with that.
    ASSERT_EQ(std::remove(file.c_str()), 0);
    auto made = users();
    EXPECT_EQ(made->endpointUrl(), "");
    EXPECT_EQ(made->getUserId(k, id), tolvane::kConnectorNoEndpoint);
    EXPECT_EQ(other->get_url(url), S_OK);
    EXPECT_EQ(url, "");
    EXPECT_FALSE(testsupport::exists(file));  // reading created nothing
    // The store has to be usable again after its file was removed: this put makes a new one.
    EXPECT_EQ(login->put_url(engine().endpointUrl()), S_OK);
    EXPECT_EQ(tolvane::readEndpointSetting(), engine().endpointUrl());
}

TEST_F(TolvaneFrame, AFailedSettingWriteIsTracedAndThePutSucceeds) {
    testsupport::TraceLog trace;
    // The store's lock file cannot be made where a folder stands.
    const std::string lock = config().path() + "/Software/Corvane.ini.lock";
    // Storing the address in SetUp may have left a lock file, and mkdir would fail on a name
    // already taken.
    std::remove(lock.c_str());
    ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
    auto login = loginManager();
    // The put reports success and the object takes the new address, although the store keeps the
    // old one, as the two checks below show. The trace is the only sign of the failed write.
    EXPECT_EQ(login->put_url("http://127.0.0.1:1/x"), S_OK);
    EXPECT_EQ(login->endpointUrl(), "http://127.0.0.1:1/x");
    EXPECT_EQ(tolvane::readEndpointSetting(), engine().endpointUrl());
    EXPECT_NE(trace.text().find("[!ERR!] Tolvane: writeEndpointSetting()"), std::string::npos) << trace.text();
    ::rmdir(lock.c_str());
}

}  // namespace
