/*
 * Gives each test an engine of its own and points the library at it through a settings folder that
 * lasts as long as the test. SetUp redirects XDG_CONFIG_HOME before the engine's address is
 * stored, and TearDown stops the engine and puts the variable back. Objects come from make() by
 * class and interface id or from byProgId() by name. handle() builds on both: it logs in through
 * sessionKey() on first use, asks the controller for its handle and remembers it. These steps send
 * requests, so a test that counts requests gets its handles first and clears the log afterwards.
 */
#pragma once
// A records engine on loopback, a private settings store pointing at it, the
// classes registered, and an administrator's session with its handles.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "proxy/tolvane.h"
#include "testsupport/engine.h"
#include "testsupport/tempdir.h"

namespace proxytest {

using tolvane::Variant;

inline Variant L(std::int32_t v) { return Variant::i4(v); }
inline Variant Str(const std::string& s) { return Variant::text(s); }

// The error information a failed call left.
inline pvo::com::ComError lastError() {
    pvo::com::ComError e(S_OK);
    EXPECT_TRUE(pvo::com::takeErrorInfo(e)) << "the failed call left no error information";
    return e;
}

inline std::string hex(HRESULT h) {
    char buf[16];
    // The cast lets %08X print the bits of a negative status, so E_INVALIDARG shows as 0x80070057.
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(h));
    return buf;
}

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
        ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        tolvane::registerClasses();
        ASSERT_NO_THROW(engine_ = std::make_unique<testsupport::RecordsEngine>());
        // Needs the running engine for its address and the redirected variable from above; without
        // the latter the write would land in the user's own settings.
        ASSERT_TRUE(tolvane::writeEndpointSetting(engine_->endpointUrl()));
    }
    void TearDown() override {
        engine_.reset();
        if (oldConfig_) ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }

    testsupport::RecordsEngine& engine() { return *engine_; }
    const testsupport::TempDir& config() const { return config_; }

    template <class Interface>
    std::shared_ptr<Interface> make(const char* clsid, const char* iid) {
        std::shared_ptr<Interface> out;
        HRESULT h = tolvane::createInstance(clsid, iid, out);
        EXPECT_EQ(h, S_OK);
        return out;
    }

    std::shared_ptr<tolvane::Dispatch> byProgId(const std::string& progId) {
        std::string clsid;
        EXPECT_EQ(pvo::com::clsidFromProgId(progId, clsid), S_OK) << progId;
        const tolvane::ClassInfo* info = tolvane::classByProgId(progId);
        EXPECT_NE(info, nullptr) << progId;
        std::shared_ptr<tolvane::Dispatch> d;
        if (info) {
            EXPECT_EQ(tolvane::createObject(clsid, info->iid, d), S_OK);
        }
        return d;
    }

    // The administrator's session key, logged in once.
    const std::string& sessionKey() {
        // The empty text doubles as the mark for "not logged in yet".
        if (session_.empty()) {
            auto login = make<tolvane::_clsLoginManager>(tolvane::kLoginManagerClsid, tolvane::kLoginManagerIid);
            EXPECT_EQ(login->integrationLogin("administrator", "adminpw", "QMTDB", "", "", session_), S_OK);
        }
        return session_;
    }

    // The handle of a controller class, asked through its own handle method by name.
    std::string handle(const std::string& progId) {
        auto it = handles_.find(progId);
        if (it != handles_.end()) return it->second;
        auto d = byProgId(progId);
        std::string method;
        // A class's handle method is found by its ending. "ControllerAsString" has 18 characters,
        // and a name must be longer than that to match. With no match the name stays empty and the
        // invoke below fails the test.
        for (const auto& m : d->classInfo().methods)
            if (m.name.size() > 18 && m.name.compare(m.name.size() - 18, 18, "ControllerAsString") == 0)
                method = m.name;
        Variant out;
        EXPECT_EQ(d->invoke(method, {Str(sessionKey())}, out), S_OK) << progId;
        return handles_[progId] = out.str();
    }

private:
    testsupport::TempDir config_;
    // Tells a variable that was unset from one that was set to an empty text, so that TearDown
    // restores either state.
    std::optional<std::string> oldConfig_;
    std::unique_ptr<testsupport::RecordsEngine> engine_;
    std::string session_;
    std::map<std::string, std::string> handles_;
};

}  // namespace proxytest
