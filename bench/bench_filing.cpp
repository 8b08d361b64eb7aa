// One filed mail (the mail add-in's File, one record) against one bare engine login request, in
// the same run: the filing at most 4 times the login. The HTTP connections and engine requests
// of a filing are printed beside it, and what as many exchanges cost when they do nothing.
#include "bench/capacity.h"
#include "bench/logins.h"
#include "bench/road.h"

#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The median time of `exchanges` requests that do nothing (the engine's version) on one kept
// connection: what the HTTP exchanges of a filing cost by themselves.
double medianExchanges(const testsupport::RecordsEngine& engine, long exchanges) {
    pvo::soap::SoapClient client;
    pvo::soap::DispId id = 0;
    bench::loginService(engine.baseUrl(), client, "getEngineVersion", id);
    std::vector<double> times;
    for (int round = 0; round < 7; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < exchanges; ++i) {
            pvo::com::Variant version;
            pvo::soap::ExcepInfo info;
            if (FAILED(client.invoke(id, {}, &version, info))) {
                std::fprintf(stderr, "bench_filing: %s\n", info.description.c_str());
                std::exit(2);
            }
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return bench::median(std::move(times));
}

}  // namespace

int main(int argc, char** argv) {
    bench::takeNoArguments(argc, argv, "bench_filing   (prints the figures and exits 1 when the bound is missed)");
    bench::FilingRoad road(10, 10);
    road.fileOne();  // warm
    road.engine().clearLog();
    long before = pvo::soap::connectionsOpened(), described = pvo::soap::descriptionsFetched();
    std::vector<double> times{road.fileOne()};
    long connections = pvo::soap::connectionsOpened() - before;
    long descriptions = pvo::soap::descriptionsFetched() - described;
    std::size_t requests = road.engine().requests().size();
    // Logins and filings take turns: the machine's pace drifts, and a ratio of figures taken
    // minutes apart would measure the drift.
    std::vector<double> loginTimes;
    for (int round = 0; round < 20; ++round) {
        {
            // Let go before the filing, which opens a connection of its own as a user's would.
            bench::Logins logins(road.engine().baseUrl());
            for (int i = 0; i < 3; ++i) loginTimes.push_back(logins.once());
        }
        times.push_back(road.fileOne());
    }
    double login = bench::median(std::move(loginTimes)), filing = bench::median(std::move(times));
    std::printf("filed mail: %.1f ms; bare login request: %.1f ms\n", filing * 1e3, login * 1e3);
    std::printf("per filing: %ld HTTP connections, %zu engine requests, %ld service descriptions fetched\n",
                connections, requests, descriptions);
    const long exchanges = static_cast<long>(requests) + descriptions;
    double floor = medianExchanges(road.engine(), exchanges);
    std::printf("%ld requests that do nothing on one kept connection: %.1f ms (%.2f bare logins)\n", exchanges,
                floor * 1e3, floor / login);
    std::printf("ratio filing to login: %.2f (bound: at most 4); %s\n", filing / login, bench::freeCapacity().c_str());
    return filing / login <= 4.0 ? 0 : 1;
}
