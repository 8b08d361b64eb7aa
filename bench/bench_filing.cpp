// What a filed mail (the mail add-in's File) costs in engine requests and in time:
//  - the engine requests of a one-record mail and of a mail with 20 attachments, by method: the
//    one record's are printed (a filing's session, engine values and the record's own calls come
//    to about 31, with no bound), and at most 8 more for each further attachment record;
//  - the 20-attachment filing against an engine that answers each request 20 ms late, as a
//    server across a network would: at most 1.2 times its requests x 20 ms plus its time at 0 ms;
//  - one filed mail against one bare engine login request, in the same run: at most 4 times. The
//    HTTP connections and engine requests of a filing are printed beside it, and what as many
//    exchanges cost when they do nothing.
#include "bench/capacity.h"
#include "bench/logins.h"
#include "bench/road.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace {

constexpr int kAttachments = 20;
constexpr int kDelayMs = 20;
constexpr std::size_t kPerAttachmentBound = 8;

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

// The engine requests of one filing of a mail with `attachments` attachments, printed by method.
std::size_t countRequests(bench::FilingRoad& road, int attachments) {
    road.engine().clearLog();
    road.fileWithAttachments(attachments);
    const auto requests = road.engine().requests();
    std::map<std::string, int> byMethod;
    for (const auto& r : requests) ++byMethod[r.operation];
    std::vector<std::pair<std::string, int>> rows(byMethod.begin(), byMethod.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::printf("a mail with %d attachment(s) (%d record(s)): %zu engine requests\n", attachments, attachments + 1,
                requests.size());
    for (const auto& [method, count] : rows) std::printf("  %4d  %s\n", count, method.c_str());
    return requests.size();
}

double medianOf(bench::FilingRoad& road, int attachments, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) times.push_back(road.fileWithAttachments(attachments));
    return bench::median(std::move(times));
}

}  // namespace

int main(int argc, char** argv) {
    bench::takeNoArguments(argc, argv, "bench_filing   (prints the figures and exits 1 when a bound is missed)");
    bool held = true;

    std::size_t one = 0, many = 0;
    double oneAt0 = 0, manyAt0 = 0;
    {
        bench::FilingRoad road(10, 10);
        road.fileOne();  // warm
        road.fileWithAttachments(kAttachments);
        one = countRequests(road, 0);
        many = countRequests(road, kAttachments);
        const double perAttachment = static_cast<double>(many - std::min(many, one)) / kAttachments;
        std::printf(
            "one record: %zu requests (no bound); each further attachment record: %.1f more "
            "(bound: at most %zu)\n",
            one, perAttachment, kPerAttachmentBound);
        held = held && perAttachment <= static_cast<double>(kPerAttachmentBound);

        oneAt0 = medianOf(road, 0, 5);
        manyAt0 = medianOf(road, kAttachments, 3);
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
        std::printf("ratio filing to login: %.2f (bound: at most 4); %s\n", filing / login,
                    bench::freeCapacity().c_str());
        held = held && filing / login <= 4.0;
    }
    double oneAtDelay = 0, manyAtDelay = 0;
    {
        bench::FilingRoad slow(10, 10, {"--delay-ms", std::to_string(kDelayMs)});
        slow.fileOne();  // warm
        oneAtDelay = medianOf(slow, 0, 3);
        manyAtDelay = medianOf(slow, kAttachments, 3);
    }
    const double delayBound = 1.2 * static_cast<double>(many) * kDelayMs / 1e3 + manyAt0;
    std::printf("one record: %.0f ms at 0 ms delay, %.0f ms at %d ms\n", oneAt0 * 1e3, oneAtDelay * 1e3, kDelayMs);
    std::printf(
        "%d attachments: %.0f ms at 0 ms delay, %.0f ms at %d ms (bound: at most 1.2 x %zu x %d ms + %.0f ms "
        "= %.0f ms)\n",
        kAttachments, manyAt0 * 1e3, manyAtDelay * 1e3, kDelayMs, many, kDelayMs, manyAt0 * 1e3, delayBound * 1e3);
    held = held && manyAtDelay <= delayBound;

    std::printf("%s\n", held ? "every bound held" : "a bound was missed");
    return held ? 0 : 1;
}
