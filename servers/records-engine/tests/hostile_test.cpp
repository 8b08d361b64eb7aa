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
    virtual std::vector<std::string> engineArgs() const { return {"--header-timeout", "1"}; }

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
        if (shape.refusal) {
            EXPECT_EQ(r.status, 500);
            EXPECT_NE(r.body.find(shape.refusal), std::string::npos) << r.body.substr(0, 400);
        } else {
            EXPECT_EQ(r.status, 200) << r.body.substr(0, 400);
        }
        EXPECT_LE(testsupport::peakBytes(engine().pid()) - before, testsupport::hostileMemoryBound(largest));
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

// Header lines sent slowly for longer than the head may take: cut off at its time.
TEST_F(Hostile, AHeadSentSlowlyIsCutOff) {
    RawConnection client(engine().baseUrl());
    ASSERT_TRUE(client.send(std::string("GET ") + kDescription + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (int i = 0; i < 80 && !done; ++i) {
            std::this_thread::sleep_for(milliseconds(100));
            if (!client.send("X-Slow: 1\r\n")) break;
        }
    });
    const auto start = Clock::now();
    const std::string head = client.head();
    const auto took = Clock::now() - start;
    done = true;
    trickle.join();
    EXPECT_LT(took, milliseconds(5000));
    if (!head.empty()) {
        EXPECT_EQ(head.rfind("HTTP/1.1 408", 0), 0u) << statusLine(head);
    }
}

// Clients that hold connections open and open them again as soon as they are cut: each sends a
// request's head a line at a time (trickling) or nothing at all.
class SlowClients {
public:
    SlowClients(const std::string& baseUrl, int count, bool trickling) : trickling_(trickling) {
        const std::size_t colon = baseUrl.rfind(':');
        port_ = std::stoi(baseUrl.substr(colon + 1));
        fds_.assign(static_cast<std::size_t>(count), -1);
        for (int& fd : fds_) fd = open();
        worker_ = std::thread([this] {
            while (!done_) {
                for (int& fd : fds_) {
                    char c;
                    const bool cut = fd < 0 || ::recv(fd, &c, 1, MSG_DONTWAIT) == 0 ||
                                     (trickling_ && ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) < 0);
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
        const std::string line = std::string("GET ") + kDescription + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (trickling_) ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        return fd;
    }

    const bool trickling_;
    int port_ = 0;
    std::vector<int> fds_;
    std::atomic<bool> done_{false};
    std::atomic<int> reconnects_{0};
    std::thread worker_;
};

// 300 clients slow to send their heads, or silent, that reconnect when cut do not deny the
// engine: a new client is served within a second, again and again, while they run.
TEST_F(Hostile, SlowClientsThatReconnectLeaveANewClientServed) {
    for (bool trickling : {true, false}) {
        SCOPED_TRACE(trickling ? "heads sent a line at a time" : "connections left silent");
        SlowClients slow(engine().baseUrl(), 300, trickling);
        const std::string request = std::string("GET ") + kDescription + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (int i = 0; i < 20; ++i) {
            const auto start = Clock::now();
            RawConnection client(engine().baseUrl());
            ASSERT_TRUE(client.send(request));
            EXPECT_EQ(statusLine(client.head()), "HTTP/1.1 200 OK");
            EXPECT_LT(Clock::now() - start, milliseconds(1000));
            std::this_thread::sleep_for(milliseconds(100));  // spread over the slow clients' cuts
        }
        if (trickling) {
            EXPECT_GT(slow.reconnects(), 0);  // their heads were cut (1 s) while the tries ran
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
