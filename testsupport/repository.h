#pragma once
// A fresh repository made from the samples set-up in a temporary folder: the
// data sources SRVA, SRVB (same content) and SRVC (registered, no file). While
// the object lives, RZ_DATASOURCES of this process names its registry; env()
// gives the same setting for child processes.

#include "testsupport/tempdir.h"

#include <map>
#include <optional>
#include <string>

namespace testsupport {

class TestRepository {
public:
    TestRepository();  // loads samples/repository/repository.setup with a low password hash count
    explicit TestRepository(const std::string& setupFile);
    ~TestRepository();
    TestRepository(const TestRepository&) = delete;
    TestRepository& operator=(const TestRepository&) = delete;

    const std::string& folder() const { return dir_.path(); }
    std::string registry() const;                                   // the registry file
    std::string storePath(const std::string& dataSource) const;     // the store file of a data source
    std::map<std::string, std::optional<std::string>> env() const;  // RZ_DATASOURCES for child processes

    // The password of a sample account, as the set-up file gives it.
    static std::string password(const std::string& user);
    static std::string samplesSetupFile();

private:
    TempDir dir_;
    std::optional<std::string> previous_;
};

}  // namespace testsupport
