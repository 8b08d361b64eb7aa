#pragma once
// A started object layer over a fresh stand-in home, for the tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "toolkit/cppapi/session.h"
#include "testsupport/zephrinhome.h"
#include "testsupport/zvalues.h"

class Layer : public ::testing::Test {
protected:
    explicit Layer(const std::string& settings = "") : home_(settings) {}
    void SetUp() override {
        session_ = std::make_unique<VkTamselSession>();
        ASSERT_EQ(session_->Init(home_.path().c_str()), 0u);
    }
    void TearDown() override {
        zphTestReset();
        session_.reset();
    }

    testsupport::ZephrinHome home_;
    std::unique_ptr<VkTamselSession> session_;
};

namespace layer {

// A text list value (after its type word) of the entries.
inline std::string textList(const std::vector<std::string>& entries) { return testsupport::textListData(entries); }

}  // namespace layer

// Runs f and gives the status it threw, or 0.
template <typename F>
VKSTATUS thrownBy(F f) {
    try {
        f();
    } catch (VKSTATUS s) {
        return s;
    }
    return 0;
}
