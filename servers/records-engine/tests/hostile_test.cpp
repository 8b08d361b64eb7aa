// The engine over loopback against clients that mean it harm: each case must be refused within
// a time and leave the engine within a memory bound, both measured here, and the engine still
// serves afterwards.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/engine.h"
#include "testsupport/hostilexml.h"
#include "testsupport/rawconnection.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testsupport::RawConnection;

constexpr bool kSanitized = testsupport::kSanitizedBuild;

// The most the engine may ever have held. A sanitized build keeps freed memory in quarantine and
// shadows what it holds, so it gets more room: the bound is for the memory a request can make
// the engine take, which is the same in both.
constexpr long kMostMiB = kSanitized ? 800 : 100;

long peakMiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return -1;
}

const char* const kDescription = "/wsdl/com/corvane/qmt/engine/ejb/facade/LoginManagerEJBService.wsdl";

std::string statusLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

class Hostile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_THROW(engine_ = std::make_unique<testsupport::RecordsEngine>("", engineArgs())); }
    void TearDown() override {
        if (!engine_) return;
        // Whatever came before, the engine serves, and never held more than the bound.
        EXPECT_EQ(engine_->get(kDescription + 1).status, 200);
        EXPECT_LE(peakMiB(engine_->pid()), kMostMiB);
    }
    virtual std::vector<std::string> engineArgs() const { return {"--header-timeout", "1", "--body-timeout", "1"}; }

    testsupport::RecordsEngine& engine() { return *engine_; }
    std::unique_ptr<testsupport::RecordsEngine> engine_;
};

const std::string kEnvelopeOpen =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
    "<ns:getDataSourceList xmlns:ns=\"urn:x.LoginManagerEJB\">";
const std::string kEnvelopeClose = "</ns:getDataSourceList></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// Every shape of request body a reader meets, posted whole before any login: each is answered
// (refused with its reason, or read and answered) within the time, and the engine's peak memory
// stays within the bound of the largest request so far.
TEST_F(Hostile, EveryShapeOfRequestIsAnsweredInTimeAndMemory) {
    const long long before = testsupport::residentBytes(engine().pid());
    std::size_t largest = 0;
    for (const testsupport::HostileXml& shape : testsupport::hostileXmlShapes()) {
        SCOPED_TRACE(shape.name);
        const std::string body = testsupport::hostileDocument(shape, kEnvelopeOpen, kEnvelopeClose);
        largest = std::max(largest, body.size());
        const auto start = Clock::now();
        auto r = engine().post("services", body);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(testsupport::kHostileSeconds));
        if (const char* refusal = shape.requestRefusal ? shape.requestRefusal : shape.refusal) {
            EXPECT_EQ(r.status, 500);
            EXPECT_NE(r.body.find(refusal), std::string::npos) << r.body.substr(0, 400);
        } else {
            EXPECT_EQ(r.status, 200) << r.body.substr(0, 400);
        }
        EXPECT_LE(testsupport::peakBytes(engine().pid()) - before, testsupport::hostileMemoryBound(largest));
    }
}

// Many values of an operation, on a fresh engine: the request is held within its memory bound
// (the control interface's log of it too).
TEST_F(Hostile, ManyValuesOfAnOperationAreHeldWithinTheBound) {
    std::string values;
    for (int i = 0; i < 99000; ++i) values += "<e/>";
    const std::string body = kEnvelopeOpen + values + kEnvelopeClose;
    const long long before = testsupport::residentBytes(engine().pid());
    EXPECT_EQ(engine().post("services", body).status, 200);
    EXPECT_LE(testsupport::peakBytes(engine().pid()) - before, testsupport::hostileMemoryBound(body.size()));
}

// Namespace declarations are bounded in scope, on both roads of the reader (a tag of a few
// declarations is read without the parser): each past the bound is refused at once, however many
// elements would follow, and the bound itself is read.
TEST_F(Hostile, NamespaceDeclarationsInScopeAreBounded) {
    auto declaring = [](int from, int count) {
        std::string s = "<d";
        for (int i = from; i < from + count; ++i)
            s += " xmlns:n" + std::to_string(i) + "=\"urn:x" + std::to_string(i) + "\"";
        return s + ">";
    };
    std::string siblings, nested, nestedAtBound;
    for (int i = 0; i < 10; ++i) siblings += declaring(0, 9990) + "</d>";
    for (int i = 0; i < 65; ++i) nested += declaring(i, 1);
    for (int i = 0; i < 65; ++i) nested += "</d>";
    // The envelope and the operation declare two.
    for (int i = 0; i < 62; ++i) nestedAtBound += declaring(i, 1);
    for (int i = 0; i < 62; ++i) nestedAtBound += "</d>";
    const struct {
        const char* name;
        std::string element;
        bool refused;
    } cases[] = {
        {"9,990 on each of 10 elements", siblings, true},
        {"one on each of 65 nested elements", nested, true},
        {"65 on one element", declaring(0, 65) + "</d>", true},
        {"at the bound", nestedAtBound, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        auto r = engine().post("services", kEnvelopeOpen + c.element + kEnvelopeClose);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(testsupport::kHostileSeconds));
        EXPECT_EQ(r.status, c.refused ? 500 : 200) << r.body.substr(0, 400);
        EXPECT_EQ(r.body.find("more than 64 namespace declarations are in scope") != std::string::npos, c.refused)
            << r.body.substr(0, 400);
    }
}

// A stop ends the engine at once whatever it is reading: each shape still coming (all but its
// last byte sent), and each sent whole, the stop coming as it is read.
TEST(HostileStops, AStopEndsTheEngineWhileItReadsAnyShape) {
    for (const testsupport::HostileXml& shape : testsupport::hostileXmlShapes()) {
        const std::string body = testsupport::hostileDocument(shape, kEnvelopeOpen, kEnvelopeClose);
        const std::string request =
            "POST /services HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        for (bool whole : {false, true}) {
            SCOPED_TRACE(std::string(shape.name) + (whole ? ", sent whole" : ", still coming"));
            auto engine = std::make_unique<testsupport::RecordsEngine>();
            RawConnection client(engine->baseUrl());
            ASSERT_TRUE(client.send(whole ? request : request.substr(0, request.size() - 1)));
            const auto start = Clock::now();
            const int status = engine->stop();
            EXPECT_LT(Clock::now() - start, milliseconds(3000));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        }
    }
}

// What a request's head may hold and how long it may take, and what a body may add up to: each
// hostile request below is answered with its status (or its connection just ends, when the client
// is still sending as the engine closes it) within the time.
TEST_F(Hostile, HeadsAndBodiesPastTheirBoundsAreRefused) {
    const std::string post = "POST /services HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n";
    const std::string get = std::string("GET ") + kDescription + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string manyLines;
    for (int i = 0; i < 500000; ++i) manyLines += "X-A: b\r\n";
    struct Case {
        const char* name;
        std::string head;                   // sent at once
        std::size_t chunks = 0, chunk = 0;  // then chunks of this many bytes
        const char* status;
    } cases[] = {
        {"many header lines", post + manyLines + "\r\n", 0, 0, "HTTP/1.1 431"},
        {"one header line past the library's bound", post + "X-A: " + std::string(20000, 'b') + "\r\n\r\n", 0, 0,
         "HTTP/1.1 431"},
        {"a length past the bound", post + "Content-Length: 209715200\r\n\r\n", 0, 0, "HTTP/1.1 413"},
        {"a chunk said past the bound", post + "Transfer-Encoding: chunked\r\n\r\nC800000\r\n", 0, 0, "HTTP/1.1 413"},
        {"chunks adding up past the bound", post + "Transfer-Encoding: chunked\r\n\r\n", 80, 1 << 20, "HTTP/1.1 413"},
        {"a chunk line without end", post + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(1 << 20, 'x'), 0, 0,
         "HTTP/1.1 400"},
        {"a POST with neither length nor chunks", post + "\r\n", 80, 1 << 20, "HTTP/1.1 411"},
        {"an HTTP/1.0 POST without a length", "POST /services HTTP/1.0\r\nContent-Type: text/xml\r\n\r\n<a/>", 0, 0,
         "HTTP/1.1 411"},
        // Framings that two readers could take differently: refused, the connection closed, so
        // that no part of a body is ever read as a request.
        {"both a length and chunks", post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 0, 0,
         "HTTP/1.1 400"},
        {"two lengths that differ", post + "Content-Length: 4\r\nContent-Length: 40\r\n\r\n<a/>", 0, 0, "HTTP/1.1 400"},
        {"a list of lengths", post + "Content-Length: 0, 4\r\n\r\n<a/>", 0, 0, "HTTP/1.1 400"},
        {"a coding besides chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 0, 0, "HTTP/1.1 400"},
        {"a GET with a body",
         std::string("GET ") + kDescription + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
             "Content-Length: 40\r\n\r\nGET /services HTTP/1.1\r\nHost: a\r\n\r\n",
         0, 0, "HTTP/1.1 400"},
        // Chunk sizes other than hex digits, lines not ended by CRLF: each followed by a request
        // that must not be served.
        {"a negative chunk size", post + "Transfer-Encoding: chunked\r\n\r\n-1\r\n" + get, 0, 0, "HTTP/1.1 400"},
        {"a chunk size written 0x", post + "Transfer-Encoding: chunked\r\n\r\n0x5\r\n" + get, 0, 0, "HTTP/1.1 400"},
        {"a chunk size written +", post + "Transfer-Encoding: chunked\r\n\r\n+0\r\n\r\n" + get, 0, 0, "HTTP/1.1 400"},
        {"a chunk size with a space after it",
         post + "Transfer-Encoding: chunked\r\n\r\n5 \r\nhello\r\n0\r\n\r\n" + get, 0, 0, "HTTP/1.1 400"},
        {"an empty chunk size", post + "Transfer-Encoding: chunked\r\n\r\n;a\r\n" + get, 0, 0, "HTTP/1.1 400"},
        {"a chunk line ended by LF alone", post + "Transfer-Encoding: chunked\r\n\r\n0\n\n" + get, 0, 0,
         "HTTP/1.1 400"},
        {"chunk data not followed by CRLF", post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n" + get, 0,
         0, "HTTP/1.1 400"},
        {"a trailer line that is no field", post + "Transfer-Encoding: chunked\r\n\r\n0\r\nX : y\r\n\r\n" + get, 0, 0,
         "HTTP/1.1 400"},
        // Heads that are not HTTP/1.x, or whose fields another reader would name differently.
        {"a folded header line",
         "POST /services HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n 6\r\n\r\nhello" + get, 0, 0,
         "HTTP/1.1 400"},
        {"a space before a header's colon",
         "POST /services HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length : 5\r\n\r\n" + get, 0, 0, "HTTP/1.1 400"},
        {"an HTTP/1.1 request without Host", "GET / HTTP/1.1\r\n\r\n" + get, 0, 0, "HTTP/1.1 400"},
        {"two Host headers",
         std::string("GET ") + kDescription + " HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: a\r\n\r\n" + get, 0, 0,
         "HTTP/1.1 400"},
        {"the HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + get, 0, 0, "HTTP/1.1 400"},
        {"a TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\n", 12) + get, 0, 0, "HTTP/1.1 400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        RawConnection client(engine().baseUrl());
        bool sending = client.send(c.head);
        char hex[32];
        std::snprintf(hex, sizeof hex, "%zx\r\n", c.chunk);
        const std::string chunk = c.head.find("chunked") != std::string::npos ? hex + std::string(c.chunk, 'x') + "\r\n"
                                                                              : std::string(c.chunk, 'x');
        for (std::size_t i = 0; sending && i < c.chunks; ++i) sending = client.send(chunk);
        const std::string head = client.head();
        EXPECT_LT(Clock::now() - start, milliseconds(5000));
        if (!head.empty()) {
            EXPECT_EQ(head.rfind(c.status, 0), 0u) << statusLine(head);
            // Refused: nothing more is read from the connection, whatever it still holds.
            EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos) << head;
            EXPECT_EQ(client.head(), "");
        }
        EXPECT_LE(peakMiB(engine().pid()), kMostMiB);
    }
}

// A chunked body read as its chunks say, extensions and trailer fields taken; the connection
// then serves the next request.
TEST_F(Hostile, ChunkedBodiesWithExtensionsAndTrailersAreRead) {
    const std::string body = kEnvelopeOpen + kEnvelopeClose;
    const std::string half = body.substr(0, body.size() / 2), rest = body.substr(body.size() / 2);
    char sizes[64];
    std::snprintf(sizes, sizeof sizes, "%zX;a=b\r\n", half.size());
    const std::string first = sizes;
    std::snprintf(sizes, sizeof sizes, "%zx\r\n", rest.size());
    const std::string get = std::string("GET ") + kDescription + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (const std::string trailers : {"", "X: y\r\n", "X-One: 1\r\nX-Two:\r\n"}) {
        SCOPED_TRACE(trailers);
        RawConnection client(engine().baseUrl());
        ASSERT_TRUE(
            client.send("POST /services HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
                        "Transfer-Encoding: chunked\r\n\r\n" +
                        first + half + "\r\n" + sizes + rest + "\r\n0\r\n" + trailers + "\r\n" + get));
        const std::string head = client.head();
        EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << statusLine(head);
        const std::size_t length = head.find("Content-Length: ");
        ASSERT_NE(length, std::string::npos) << head;
        const std::string answer = client.bytes(std::stoul(head.substr(length + 16)));
        EXPECT_NE(answer.find("getDataSourceListResponse"), std::string::npos) << answer.substr(0, 400);
        const std::string next = client.head();
        EXPECT_EQ(next.rfind("HTTP/1.1 200", 0), 0u) << statusLine(next);
    }
}

// Requests sent in one write, by length, in chunks and without a body, are each answered, in
// order: a body read ahead of its request's turn takes nothing of the next request.
TEST_F(Hostile, RequestsSentInOneWriteAreAnsweredInOrder) {
    const std::string body = kEnvelopeOpen + kEnvelopeClose;
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    const std::string post = "POST /services HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n";
    RawConnection client(engine().baseUrl());
    ASSERT_TRUE(client.send(post + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body + post +
                            "Transfer-Encoding: chunked\r\n\r\n" + size + body + "\r\n0\r\n\r\n" + "GET " +
                            kDescription + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    for (const char* expected : {"getDataSourceListResponse", "getDataSourceListResponse", "definitions"}) {
        SCOPED_TRACE(expected);
        const std::string head = client.head();
        ASSERT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << statusLine(head);
        const std::size_t length = head.find("Content-Length: ");
        ASSERT_NE(length, std::string::npos) << head;
        const std::string answer = client.bytes(std::stoul(head.substr(length + 16)));
        EXPECT_NE(answer.find(expected), std::string::npos) << answer.substr(0, 400);
    }
}

// Header lines, or a body, sent slowly for longer than the head or the body may take: cut off at
// its time.
TEST_F(Hostile, AHeadOrABodySentSlowlyIsCutOff) {
    const struct {
        const char* name;
        std::string start, trickled;
    } cases[] = {
        {"a head", std::string("GET ") + kDescription + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", "X-Slow: 1\r\n"},
        {"a body", "POST /services HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n<", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection client(engine().baseUrl());
        ASSERT_TRUE(client.send(c.start));
        std::atomic<bool> done{false};
        std::thread trickle([&] {
            for (int i = 0; i < 80 && !done; ++i) {
                std::this_thread::sleep_for(milliseconds(100));
                if (!client.send(c.trickled)) break;
            }
        });
        const auto start = Clock::now();
        const std::string head = client.head();
        const auto took = Clock::now() - start;
        done = true;
        trickle.join();
        EXPECT_LT(took, milliseconds(5000));
        EXPECT_EQ(head.rfind("HTTP/1.1 408", 0), 0u) << statusLine(head);
    }
}

// Clients that hold connections open and open them again as soon as they are cut: each sends a
// request's head a line at a time, nothing at all, or its whole head and then its body a byte at
// a time.
enum class Slow { Head, Silent, Body };

class SlowClients {
public:
    SlowClients(const std::string& baseUrl, int count, Slow slow) : slow_(slow) {
        const std::size_t colon = baseUrl.rfind(':');
        port_ = std::stoi(baseUrl.substr(colon + 1));
        fds_.assign(static_cast<std::size_t>(count), -1);
        for (int& fd : fds_) fd = open();
        worker_ = std::thread([this] {
            while (!done_) {
                for (int& fd : fds_) {
                    char c;
                    const char* const more = slow_ == Slow::Head ? "X-Slow: 1\r\n" : "x";
                    const bool cut = fd < 0 || ::recv(fd, &c, 1, MSG_DONTWAIT) == 0 ||
                                     (slow_ != Slow::Silent && ::send(fd, more, std::strlen(more), MSG_NOSIGNAL) < 0);
                    if (!cut) continue;
                    if (fd >= 0) ::close(fd);
                    fd = open();
                    ++reconnects_;
                }
                std::this_thread::sleep_for(milliseconds(100));
            }
        });
    }
    ~SlowClients() {
        done_ = true;
        worker_.join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    int reconnects() const { return reconnects_; }

private:
    int open() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        const std::string line = slow_ == Slow::Body
                                     ? "POST /services HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n<"
                                     : std::string("GET ") + kDescription + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (slow_ != Slow::Silent) ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        return fd;
    }

    const Slow slow_;
    int port_ = 0;
    std::vector<int> fds_;
    std::atomic<bool> done_{false};
    std::atomic<int> reconnects_{0};
    std::thread worker_;
};

// 300 clients slow to send their heads or their bodies, or silent, that reconnect when cut do not
// deny the engine: a new client is served within a second, again and again, while they run.
TEST_F(Hostile, SlowClientsThatReconnectLeaveANewClientServed) {
    for (Slow mode : {Slow::Head, Slow::Silent, Slow::Body}) {
        SCOPED_TRACE(mode == Slow::Head     ? "heads sent a line at a time"
                     : mode == Slow::Silent ? "connections left silent"
                                            : "bodies sent a byte at a time");
        SlowClients slow(engine().baseUrl(), 300, mode);
        const std::string request = std::string("GET ") + kDescription + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (int i = 0; i < 20; ++i) {
            const auto start = Clock::now();
            RawConnection client(engine().baseUrl());
            ASSERT_TRUE(client.send(request));
            EXPECT_EQ(statusLine(client.head()), "HTTP/1.1 200 OK");
            EXPECT_LT(Clock::now() - start, milliseconds(1000));
            std::this_thread::sleep_for(milliseconds(100));  // spread over the slow clients' cuts
        }
        if (mode != Slow::Silent) {
            EXPECT_GT(slow.reconnects(), 0);  // their heads or bodies were cut (1 s) while the tries ran
        }
    }
}

// A stop ends a request still being read at once, however slowly its client sends.
TEST_F(Hostile, AStopEndsARequestBeingRead) {
    testsupport::HeldRequests held(engine().baseUrl(), kDescription, 4);
    ASSERT_TRUE(held.allSent());
    std::this_thread::sleep_for(milliseconds(200));  // the requests are being read
    const auto start = Clock::now();
    engine_.reset();
    EXPECT_LT(Clock::now() - start, milliseconds(3000));
    held.finish();
}

// Failed logins of one name tried at once wait their turn: each is answered only after the one
// before it and its delay, so many attackers get no more tries than one.
TEST_F(Hostile, FailedLoginsOfOneNameTriedAtOnceWaitTheirTurn) {
    const std::string form =
        "outputType=ResultList&blockSize=40&blockStart=0&userName=administrator&database=QMTDB&password=wrong";
    constexpr int kAttackers = 16;
    std::atomic<int> answered{0};
    std::vector<std::thread> attackers;
    auto* eng = engine_.get();
    for (int i = 0; i < kAttackers; ++i)
        attackers.emplace_back([&, eng] {
            if (eng->post("pvoViewRecordlogin.do", form, "application/x-www-form-urlencoded").status == 403) ++answered;
        });
    // One after another the delays are 100, 200, 400, 800 ms, 1.6 s...: in 2.5 s, four answers
    // at most; tried side by side, all sixteen would be answered within 2 s.
    std::this_thread::sleep_for(milliseconds(2500));
    EXPECT_LE(answered.load(), 5);
    EXPECT_GE(answered.load(), 1);
    TearDown();
    // The stop answers the tries still waiting at once, and the engine ends as it should.
    const int status = engine_->stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    engine_.reset();
    for (std::thread& t : attackers) t.join();
}

}  // namespace
