#include "testsupport/xmllint.h"

#include <unistd.h>

#include <cstdlib>

#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace testsupport {

namespace {

// xmllint as PATH finds it (the child is started without a shell).
std::string xmllint() {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/xmllint";
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "xmllint";
}

}  // namespace

std::string pymDtdPath() { return sourceDir() + "/toolkit/exporter/orvik.dtd"; }

std::string pymDtdErrors(const std::string& xml) {
    TempDir dir;
    std::string file = dir.file("document.xml");
    writeFile(file, xml);
    ProcessResult r = runProcess({xmllint(), "--noout", "--nonet", "--dtdvalid", pymDtdPath(), file});
    return r.exitCode == 0 ? std::string() : "xmllint " + std::to_string(r.exitCode) + ": " + r.err;
}

}  // namespace testsupport
