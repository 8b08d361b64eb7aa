/*
 * Builds a repository from a set-up file in a temporary folder and redirects RZ_DATASOURCES to it
 * until the object goes. The variable is set before loadSetup(), which is handed no target path.
 * Because it belongs to the whole process, nested repositories must be destroyed in reverse order
 * for each to restore the right value.
 */
#include "testsupport/repository.h"

#include "platform/connector/rzstoreadmin.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {
// Hashing with the delivered count would make every logon of a test slow.
constexpr int TEST_HASH_ITERATIONS = 1000;
}  // namespace

TestRepository::TestRepository() : TestRepository(samplesSetupFile()) {}

TestRepository::TestRepository(const std::string& setupFile) {
    // Copied into a string at once, since the setenv below may invalidate the pointer. An unset
    // variable leaves previous_ without a value, which the destructor tells apart from an empty
    // one.
    if (const char* old = std::getenv("RZ_DATASOURCES")) previous_ = old;
    ::setenv("RZ_DATASOURCES", registry().c_str(), 1);
    rzadmin::LoadOptions options;
    options.iterations = TEST_HASH_ITERATIONS;
    rzadmin::loadSetup(setupFile, options);
}

TestRepository::~TestRepository() {
    if (previous_) ::setenv("RZ_DATASOURCES", previous_->c_str(), 1);
    else ::unsetenv("RZ_DATASOURCES");
}

std::string TestRepository::registry() const { return dir_.file("datasources"); }

std::string TestRepository::storePath(const std::string& dataSource) const { return rzadmin::storePathOf(dataSource); }

std::map<std::string, std::optional<std::string>> TestRepository::env() const {
    return {{"RZ_DATASOURCES", registry()}};
}

std::string TestRepository::samplesSetupFile() { return sourceDir() + "/samples/repository/repository.setup"; }

std::string TestRepository::password(const std::string& user) {
    std::ifstream in(samplesSetupFile());
    if (!in) throw std::runtime_error("cannot read " + samplesSetupFile());
    std::string line;
    bool inUser = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            // Each section line decides anew, and it must match as a whole: for user ann only
            // "[user ann]" does.
            inUser = line == "[user " + user + "]";
            continue;
        }
        const std::string key = "password = ";
        // Returns the rest of the line unchanged, trailing blanks included. A user whose section
        // has no such line ends in the same exception as an unknown user.
        if (inUser && line.rfind(key, 0) == 0) return line.substr(key.size());
    }
    throw std::runtime_error("no sample account " + user);
}

}  // namespace testsupport
