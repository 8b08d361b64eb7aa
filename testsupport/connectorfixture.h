#pragma once
// The connector tests' helpers over a TestRepository: a logon with a sample account and the
// error number a call throws.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/connector/rz.h"
#include "testsupport/repository.h"

namespace testsupport {

inline std::unique_ptr<RzDatastoreJop> logon(const char* user, const char* server = "SRVA") {
    auto ds = std::make_unique<RzDatastoreJop>();
    ds->connect(server, user, TestRepository::password(user).c_str(), "");
    return ds;
}

// The error number of the connector exception the call throws; 0 when it throws none.
inline std::uint32_t errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RzException& e) {
        return e.errorId();
    }
    return 0;
}

}  // namespace testsupport
