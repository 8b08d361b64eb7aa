#pragma once
// A test suite with one stand-in records engine for all its tests, reset to
// its seed before each, and an administrator session on it. A start failure
// fails every test of the suite; it skips none.

#include "records/qvrinterfaces.h"
#include "testsupport/engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace sectest {

class EngineSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        try {
            engine_ = std::make_unique<testsupport::RecordsEngine>();
        } catch (const std::exception& e) {
            startError_ = e.what();
        }
    }
    static void TearDownTestSuite() { engine_.reset(); }

    void SetUp() override {
        ASSERT_NE(engine_, nullptr) << startError_;
        engine_->reset();
        session_.initialize(engine_->baseUrl());
        session_.integrationLogin("administrator", "adminpw", "QMTDB", "", "");
    }
    void TearDown() override {
        if (session_.IsLoggedIn()) session_.logout();
    }

    static testsupport::RecordsEngine& engine() { return *engine_; }

    inline static std::unique_ptr<testsupport::RecordsEngine> engine_;
    inline static std::string startError_;
    Qvrinterfaces session_;
};

}  // namespace sectest
