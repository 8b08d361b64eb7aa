#pragma once
// What the repository utilities' tests share: a fresh repository, a key file
// for the sealed passwords, connections as the sample users, and the
// configuration that points at a running records engine.

#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "platform/connector/rz.h"
#include "platform/crypto/secrets.h"
#include "repository/kintrelcache.h"
#include "repository/oxbycfg.h"
#include "testsupport/engine.h"
#include "testsupport/repository.h"
#include "testsupport/tempdir.h"

namespace kintreltest {

// One installation key for the whole test process.
inline const std::string& keyFile() {
    static testsupport::TempDir dir;
    static std::string path = [] {
        std::string p = dir.file("pvo.key");
        pvocrypto::createKeyFile(p);
        ::setenv("PVO_KEY_FILE", p.c_str(), 1);
        return p;
    }();
    return path;
}

inline std::unique_ptr<RzDatastoreJop> connect(const std::string& user, const std::string& server = "SRVA") {
    auto ds = std::make_unique<RzDatastoreJop>();
    ds->connect(RzString(server), RzString(user), RzString(testsupport::TestRepository::password(user)), RzString(""));
    return ds;
}

// The configuration of an installation whose records server is the stand-in engine.
inline OxbycfgInfo_t engineConfig(const std::string& baseUrl) {
    OxbycfgInfo_t c;
    c.LibSer = "LIBSRV";
    c.MolHost = "records.example";
    c.MolDB = "QMTDB";
    c.MolPwd = "adminpw";
    c.MolURL = RzString(baseUrl);
    c.MolSURL = RzString(baseUrl);
    c.MolORB = 7;
    c.HostID = 1;
    c.HostPW = "hostpw1";
    c.Outlook = "PvoEmail";
    c.PvoPwd = RzString(testsupport::TestRepository::password("pvoadmin"));
    return c;
}

// A fresh repository with the caches emptied, so nothing of an earlier test is seen.
class RepositoryTest : public ::testing::Test {
protected:
    RepositoryTest() {
        keyFile();
        kintrel::cfgInfoCache().Reset();
        kintrel::attrPairCache().Reset();
    }

    // Writes the configuration item as pvoadmin.
    void configure(const OxbycfgInfo_t& config) {
        auto admin = connect("pvoadmin");
        OxbycfgInfo_t copy = config;
        ASSERT_EQ(SetOxbycfgInfo(admin.get(), copy), 0);
    }

    testsupport::TestRepository repo_;
};

// A records engine for the whole suite (each test puts it back to its seed itself).
class EngineTest : public RepositoryTest {
protected:
    static void SetUpTestSuite() { engine_ = new testsupport::RecordsEngine(); }
    static void TearDownTestSuite() {
        delete engine_;
        engine_ = nullptr;
    }
    inline static testsupport::RecordsEngine* engine_ = nullptr;
};

}  // namespace kintreltest
