/*
 * Tells test code whether some bytes are a document of the language, and whether a document is
 * valid against the DTD in the source tree. Recognition takes the first element's name and looks
 * it up in a set that is read from the DTD once and then shared. Validation writes the text to a
 * temporary file and runs the xmllint program on it, so the verdict rests on that program's exit
 * code.
 */
#include "testsupport/xmllint.h"

#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace testsupport {

namespace {

// xmllint as PATH finds it (the child is started without a shell).
std::string xmllint() {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    // After the last entry start becomes dirs.size() + 1, which ends the loop. Empty entries, as
    // in "/a::/b", are skipped.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/xmllint";
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "xmllint";
}

// The element names the DTD declares.
const std::set<std::string>& declaredElements() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        const std::string dtd = readFile(pymDtdPath());
        // The name ends at a blank or "(", so "<!ELEMENT a (b)>" gives "a".
        static const std::regex element("<!ELEMENT\\s+([^\\s(]+)");
        for (auto it = std::sregex_iterator(dtd.begin(), dtd.end(), element); it != std::sregex_iterator(); ++it)
            out.insert((*it)[1].str());
        return out;
    }();
    return names;
}

}  // namespace

bool isPymDocument(const std::string& bytes) {
    std::string text = bytes;
    if (bytes.size() >= 2 && bytes[1] == '\0') {  // UTF-16: the markup is ASCII
        text.clear();
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            if (bytes[i + 1] == '\0') text += bytes[i];
    }
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        char next = at + 1 < text.size() ? text[at + 1] : '\0';
        // In "<?xml?><a b='1'>" the '<' at 0 is passed over; the one at 7 gives end 9 and a name
        // of 9 - 7 - 1 = 1 character, "a".
        if (next == '?' || next == '!') continue;
        std::size_t end = text.find_first_of(" \t\r\n/>", at + 1);
        return declaredElements().count(text.substr(at + 1, end == std::string::npos ? end : end - at - 1)) != 0;
    }
    return false;
}

std::string pymDtdPath() { return sourceDir() + "/toolkit/exporter/orvik.dtd"; }

std::string pymDtdErrors(const std::string& xml) {
    TempDir dir;
    std::string file = dir.file("document.xml");
    writeFile(file, xml);
    ProcessResult r = runProcess({xmllint(), "--noout", "--nonet", "--dtdvalid", pymDtdPath(), file});
    return r.exitCode == 0 ? std::string() : "xmllint " + std::to_string(r.exitCode) + ": " + r.err;
}

}  // namespace testsupport
