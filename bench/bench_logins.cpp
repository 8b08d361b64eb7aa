// Engine logins from 1 and from 8 clients at once, each client on its own kept connection
// through the SOAP layer: the throughput with 8 should be at least 4 times that with 1.
#include "bench/capacity.h"
#include "platform/soap/soapclient.h"
#include "testsupport/engine.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Logins per second of `clients` clients logging in for `seconds`.
double loginsPerSecond(const testsupport::RecordsEngine& engine, int clients, double seconds) {
    std::atomic<long> done{0}, failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&] {
            pvo::soap::SoapClient client;
            client.setKeepAlive(true);
            pvo::soap::DispId id = 0;
            if (FAILED(client.MSSoapInit(engine.wsdlFolderUrl() + "LoginManagerEJBService.wsdl")) ||
                FAILED(client.getIdOfName("integrationLogin", id))) {
                ++failed;
                return;
            }
            using pvo::com::Variant;
            // Last argument first: language, host, data source, password, user name.
            std::vector<Variant> args{Variant::text(""), Variant::text(""), Variant::text("QMTDB"),
                                      Variant::text("adminpw"), Variant::text("administrator")};
            while (!stop) {
                Variant key;
                pvo::soap::ExcepInfo info;
                if (FAILED(client.invoke(id, args, &key, info))) ++failed;
                else ++done;
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) std::fprintf(stderr, "bench_logins: %ld logins failed\n", failed.load());
    return done / spent;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 2;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "usage: bench_logins [--seconds N]   (each measurement runs N seconds, default 2)\n");
            return 2;
        }
    }
    pvo::soap::ensureClassesRegistered();
    testsupport::RecordsEngine engine;
    loginsPerSecond(engine, 1, 0.2);  // warm
    double one = loginsPerSecond(engine, 1, seconds);
    double eight = loginsPerSecond(engine, 8, seconds);
    std::printf("engine logins: %.0f per second with 1 client, %.0f with 8 clients (%u cores)\n", one, eight,
                std::thread::hardware_concurrency());
    std::printf("ratio 8 to 1: %.2f (bound: at least 4); %s\n", eight / one, bench::freeCapacity().c_str());
    return eight / one >= 4.0 ? 0 : 1;
}
