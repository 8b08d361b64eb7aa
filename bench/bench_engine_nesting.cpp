// A request nested far past the XML bound against one just past it, each posted to the records
// engine over loopback: the refusal costs the same whatever the depth (at most 0.1 s).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/median.h"
#include "testsupport/engine.h"

namespace {

std::string nestedRequest(int depth) {
    std::string body;
    for (int i = 0; i < depth; ++i) body += "<a>";
    for (int i = 0; i < depth; ++i) body += "</a>";
    return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>" + body +
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The median of nine refusals, in seconds.
double refusal(const testsupport::RecordsEngine& engine, int depth) {
    const std::string request = nestedRequest(depth);
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto answer = engine.post("services", request);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (answer.status != 500 || answer.body.find("nested deeper") == std::string::npos)
            std::fprintf(stderr, "bench_engine_nesting: a depth of %d was not refused\n", depth);
    }
    return bench::median(times);
}

}  // namespace

int main() {
    testsupport::RecordsEngine engine;
    const double small = refusal(engine, 1001), large = refusal(engine, 80000);
    std::printf("refusing nested elements: %.2f ms at 1,001 levels, %.2f ms at 80,000 levels\n", small * 1e3,
                large * 1e3);
    std::printf("80,000 levels: %.3f s (bound: at most 0.1 s)\n", large);
    return large <= 0.1 ? 0 : 1;
}
