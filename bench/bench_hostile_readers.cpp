// Every hostile shape of XML against the two readers a peer reaches: posted to a fresh records
// engine over loopback before any login, and read by the filing client's answer reader (in a
// process of its own, so that its peak is its own). For each: the time to the answer and the
// memory taken beyond what the reader held before, as a multiple of the input's size.
// Bounds: 2 s per request on the engine, 1 s per answer; memory at most 8 times the input plus
// 32 MiB.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/soap/soapclient.h"
#include "testsupport/engine.h"
#include "testsupport/hostilexml.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kRequestOpen =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
    "<ns:getDataSourceList xmlns:ns=\"urn:x.LoginManagerEJB\">";
const std::string kRequestClose = "</ns:getDataSourceList></SOAP-ENV:Body></SOAP-ENV:Envelope>";
const std::string kAnswerOpen =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
    "<ns1:getThingResponse xmlns:ns1=\"urn:x\">";
const std::string kAnswerClose = "</ns1:getThingResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";

bool withinMemory(long long taken, std::size_t input) {
    return taken <= 8 * static_cast<long long>(input) + (32LL << 20);
}

struct Measure {
    double seconds = 0;
    long long taken = 0;
};

// The answer reader in a child: its time and the memory it took, sent back through a pipe.
Measure readInChild(const std::string& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {-1, -1};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        pvo::soap::Operation op;
        op.name = "getThing";
        op.hasResult = true;
        op.result = {"return", "string"};
        const long long before = testsupport::residentBytes();
        const auto start = Clock::now();
        pvo::com::Variant result;
        pvo::soap::ExcepInfo info;
        pvo::soap::readAnswer(op, 200, body, "http://h/services", &result, info);
        Measure m{std::chrono::duration<double>(Clock::now() - start).count(), testsupport::peakBytes() - before};
        [[maybe_unused]] const ssize_t n = ::write(fds[1], &m, sizeof m);
        ::_exit(0);
    }
    ::close(fds[1]);
    Measure m{-1, -1};
    if (::read(fds[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) m = {-1, -1};
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return m;
}

}  // namespace

int main() {
    bool held = true;
    std::printf("%-44s %10s | %9s %9s %7s | %9s %9s %7s\n", "shape", "bytes", "engine s", "MiB", "x size", "answer s",
                "MiB", "x size");
    for (const testsupport::HostileXml& shape : testsupport::hostileXmlShapes()) {
        const std::string request = testsupport::hostileDocument(shape, kRequestOpen, kRequestClose);
        Measure engine;
        {
            testsupport::RecordsEngine server;
            const long long before = testsupport::residentBytes(server.pid());
            const auto start = Clock::now();
            const auto answer = server.post("services", request);
            engine.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            engine.taken = testsupport::peakBytes(server.pid()) - before;
            if (answer.status != (shape.refusal || shape.requestRefusal ? 500 : 200)) {
                std::fprintf(stderr, "bench_hostile_readers: %s answered %ld\n", shape.name.c_str(),
                             static_cast<long>(answer.status));
                held = false;
            }
        }
        const std::string answer = testsupport::hostileDocument(shape, kAnswerOpen, kAnswerClose);
        const Measure client = readInChild(answer);
        const bool ok = engine.seconds <= 2.0 && withinMemory(engine.taken, request.size()) && client.seconds >= 0 &&
                        client.seconds <= 1.0 && withinMemory(client.taken, answer.size());
        held = held && ok;
        std::printf("%-44s %10zu | %9.3f %9.1f %7.2f | %9.3f %9.1f %7.2f%s\n", shape.name.c_str(), request.size(),
                    engine.seconds, engine.taken / 1048576.0, static_cast<double>(engine.taken) / request.size(),
                    client.seconds, client.taken / 1048576.0, static_cast<double>(client.taken) / answer.size(),
                    ok ? "" : "  past a bound");
    }
    std::printf("bounds (2 s a request, 1 s an answer, memory 8 x size + 32 MiB): %s\n", held ? "held" : "MISSED");
    return held ? 0 : 1;
}
