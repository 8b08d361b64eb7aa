/*
 * Gives the test process a private trace folder and reads the log in it from a remembered offset.
 * The work before main is done by the initializer of `isolated`, which restarts the program once
 * and records whether that succeeded. mark() stores the log's size, text() returns the bytes
 * behind it and lines() cuts those into messages. The constructor calls mark(), so without a
 * private log no TraceLog can be made.
 */
#include "testsupport/tracelog.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#include <unistd.h>

namespace testsupport {

namespace {

const char* const kOwnRoot = "PVO_TEST_TRACE_ROOT";

// An atexit handler takes no arguments, so the folder is looked up in the environment again. The
// error_code form of remove_all reports a failure without throwing.
void removeOwnRoot() {
    const char* root = std::getenv(kOwnRoot);
    if (root == nullptr) return;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

// The trace library opens its log when it is loaded, before any test code
// runs; so the process starts again with the environment it needs.
const bool isolated = [] {
    // In the restarted process both variables name the same folder, and this is what keeps it from
    // restarting forever. If PVOROOT names something else, a new folder is made and the program
    // starts again.
    if (const char* root = std::getenv(kOwnRoot)) {
        const char* pvoRoot = std::getenv("PVOROOT");
        if (pvoRoot != nullptr && std::string(pvoRoot) == root) {
            std::atexit(removeOwnRoot);
            return true;
        }
    }
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/pvotrace.XXXXXX";
    // mkdtemp replaces the X characters in place, so dir holds the real name afterwards.
    if (::mkdtemp(dir.data()) == nullptr) return false;
    std::filesystem::create_directory(dir + "/logs");
    ::setenv(kOwnRoot, dir.c_str(), 1);
    ::setenv("PVOROOT", dir.c_str(), 1);
    ::setenv("PVO_TRACE_LEVEL", "3", 1);

    // No argc and argv are at hand before main, so the arguments come from /proc. Each one ends
    // with a zero byte: "t\0-x\0" gives "t" and "-x".
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string current;
    for (char c : all) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until execv. The list
    // has to end with a null pointer.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    return false;  // exec failed: the tests run on the shared log and say so when they read it
}();

// A log that does not exist yet reads as empty, so a mark taken then is 0.
std::string readAll() {
    std::ifstream in(TraceLog::path(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

std::string TraceLog::path() {
    const char* root = std::getenv("PVOROOT");
    return std::string(root != nullptr ? root : ".") + "/logs/pvotrace.log";
}

TraceLog::TraceLog() { mark(); }

void TraceLog::mark() {
    if (!isolated) throw std::runtime_error("the test process has no trace log of its own");
    start_ = readAll().size();
}

std::string TraceLog::text() const {
    std::string all = readAll();
    // The comparison also covers a log that is now shorter than the mark, where substr would
    // throw.
    return start_ < all.size() ? all.substr(start_) : std::string();
}

std::vector<std::string> TraceLog::lines() const {
    std::vector<std::string> out;
    std::istringstream in(text());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '[') continue;
        // Cuts behind the first "] " only, so "[10:15] [!ERR!] x" becomes "[!ERR!] x". Lines that
        // do not start with a bracket, such as further lines of a message, were dropped above.
        std::size_t stamp = line.find("] ");
        out.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
    }
    return out;
}

}  // namespace testsupport
