#pragma once
// The toolkit tests' fixtures over a stand-in home that ZEPHRIN_HOME names while a test
// runs: ToolkitTest starts the public session on it and may build a database through the
// object layer; ObjectLayerTest starts only a session of the object layer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "testsupport/groupwarefixture.h"
#include "testsupport/zephrinhome.h"
#include "toolkit/api/pymsession.h"
#include "toolkit/api/pymstring.h"

namespace testsupport {

inline constexpr char kToolkitUser[] = "UserName=Ann Lee/Acme\n";

class ToolkitTest : public ::testing::Test {
protected:
    explicit ToolkitTest(const std::string& settings = kToolkitUser) : home_(settings) {}
    void SetUp() override {
        setenv("ZEPHRIN_HOME", home_.path().c_str(), 1);
        session_.init(PymString(""));
    }
    // The database made by an object-layer session on the same home; left open in db_
    // when asked, else closed. Call it under ASSERT_NO_FATAL_FAILURE.
    void build(const GroupwareDatabase& spec, bool keepOpen = true) {
        builder_ = std::make_unique<VkTamselSession>();
        ASSERT_EQ(builder_->Init(home_.path().c_str()), 0u);
        buildDatabase(*builder_, spec, keepOpen ? &db_ : nullptr);
    }
    void TearDown() override {
        if (db_.IsOpen()) db_.Close();
        builder_.reset();
        session_.term();
        unsetenv("ZEPHRIN_HOME");
    }

    ZephrinHome home_;
    PymSession session_;
    std::unique_ptr<VkTamselSession> builder_;
    VkDatabase db_;
};

class ObjectLayerTest : public ::testing::Test {
protected:
    explicit ObjectLayerTest(const std::string& settings = kToolkitUser) : home_(settings) {}
    void SetUp() override {
        setenv("ZEPHRIN_HOME", home_.path().c_str(), 1);
        session_ = std::make_unique<VkTamselSession>();
        ASSERT_EQ(session_->Init(home_.path().c_str()), 0u);
    }
    void TearDown() override {
        if (db_.IsOpen()) db_.Close();
        session_.reset();
        unsetenv("ZEPHRIN_HOME");
    }

    ZephrinHome home_;
    std::unique_ptr<VkTamselSession> session_;
    VkDatabase db_;
};

}  // namespace testsupport
