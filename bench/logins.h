#pragma once
// Bare engine logins on one kept connection through the SOAP layer, timed one by one: the
// reference the filing benchmarks set a filing against. A failure ends the benchmark (exit 2).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/soap/soapclient.h"

namespace bench {

// A kept-alive client of the login service at the engine's base address, with the id of
// `operation`.
inline void loginService(const std::string& engineBase, pvo::soap::SoapClient& client, const char* operation,
                         pvo::soap::DispId& id) {
    pvo::soap::ensureClassesRegistered();
    client.setKeepAlive(true);
    if (FAILED(client.MSSoapInit(engineBase + "wsdl/com/corvane/qmt/engine/ejb/facade/LoginManagerEJBService.wsdl")) ||
        FAILED(client.getIdOfName(operation, id))) {
        std::fprintf(stderr, "benchmark: no login service: %s\n", client.initError().c_str());
        std::exit(2);
    }
}

class Logins {
public:
    // The first login opens the connection and is not timed.
    explicit Logins(const std::string& engineBase) {
        loginService(engineBase, client_, "integrationHostLogin", id_);
        once();
    }
    double once() {
        pvo::com::Variant key;
        pvo::soap::ExcepInfo info;
        auto start = std::chrono::steady_clock::now();
        if (FAILED(client_.invoke(id_, args_, &key, info))) {
            std::fprintf(stderr, "benchmark: login failed: %s\n", info.description.c_str());
            std::exit(2);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    pvo::soap::SoapClient client_;
    pvo::soap::DispId id_ = 0;
    // Last argument first: language, group list, data source, host password, host id, user name.
    std::vector<pvo::com::Variant> args_{pvo::com::Variant::text(""),      pvo::com::Variant::text(""),
                                         pvo::com::Variant::text("QMTDB"), pvo::com::Variant::text("hostpw1"),
                                         pvo::com::Variant::i4(1),         pvo::com::Variant::text("LIBSRV::@%@::JOE")};
};

}  // namespace bench
