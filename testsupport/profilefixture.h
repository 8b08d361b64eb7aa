#pragma once
// The profile component's tests: the records engine on loopback with its sample seed, the
// proxies pointed at it from a settings folder of their own, and JOE logged on through the
// proxies' login manager (session_ holds the session text).

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "proxy/tolvane.h"
#include "testsupport/engine.h"
#include "testsupport/tempdir.h"

namespace testsupport {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        useConfig();
        ASSERT_NO_FATAL_FAILURE(logOn());
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    // XDG_CONFIG_HOME names config_, where the endpoint setting goes.
    void useConfig() { ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1); }
    // Starts the engine and logs JOE on; call it under ASSERT_NO_FATAL_FAILURE.
    void logOn() {
        tolvane::registerClasses();
        ASSERT_NO_THROW(engine_ = std::make_unique<RecordsEngine>());
        ASSERT_TRUE(tolvane::writeEndpointSetting(engine_->endpointUrl()));
        ASSERT_EQ(tolvane::createInstance(tolvane::kLoginManagerClsid, tolvane::kLoginManagerIid, login_), S_OK);
        ASSERT_EQ(login_->integrationLogin("LIBSRV::@%@::JOE", "joepw", "QMTDB", "", "", session_), S_OK);
    }

    TempDir config_;
    std::unique_ptr<RecordsEngine> engine_;
    std::shared_ptr<tolvane::_clsLoginManager> login_;
    std::string session_;
};

}  // namespace testsupport
