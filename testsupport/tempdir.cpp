#include "testsupport/tempdir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pvotest.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << text;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

static std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// CTest hands only the first variable of a test's ENVIRONMENT list through the discovered
// tests' properties, so the folders known when the helpers were built stand behind them.
std::string buildDir() { return envOr("PVO_BUILD_DIR", PVO_BUILD_ROOT); }
std::string sourceDir() { return envOr("PVO_SOURCE_DIR", PVO_SOURCE_ROOT); }
// A test helper named as a program is still found, so that a test written before the
// helpers moved to testbin keeps running.
std::string programPath(const std::string& name) {
    const std::string program = buildDir() + "/bin/" + name, helper = helperPath(name);
    return ::access(program.c_str(), X_OK) != 0 && ::access(helper.c_str(), X_OK) == 0 ? helper : program;
}
std::string helperPath(const std::string& name) { return buildDir() + "/testbin/" + name; }

}  // namespace testsupport
