#pragma once
// The shapes of XML that a reader of requests or answers meets from a hostile peer, each made at
// a size where a reader whose time or memory grows faster than its input shows it: depth, width,
// attributes per element, text per element, entity and document-type tricks. Shared by the tests
// and the benchmark of the records engine's reader and of the filing client's answer reader.

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

struct HostileXml {
    std::string name;
    std::string prolog;   // before the document element (document types go here)
    std::string element;  // one element, put where a value goes
    const char* refusal;  // part of the reason it is refused with; none: it is read
    bool utf16 = false;   // the whole document sent as UTF-16 with its mark
    // Where the records engine holds a request to a bound that answers are not held to: part of
    // the reason the engine refuses it with.
    const char* requestRefusal = nullptr;
    // Where the answer reader holds an answer to a bound that requests are not held to.
    const char* answerRefusal = nullptr;
};

// A document of the shape: prolog, then `open` + element + `close`.
inline std::string hostileDocument(const HostileXml& shape, const std::string& open, const std::string& close) {
    const std::string text = shape.prolog + open + shape.element + close;
    if (!shape.utf16) return text;
    std::string out = "\xff\xfe";
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

inline std::vector<HostileXml> hostileXmlShapes() {
    auto repeat = [](const std::string& s, std::size_t n) {
        std::string out;
        out.reserve(s.size() * n);
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    auto nested = [&](std::size_t depth, const std::string& inside) {
        return repeat("<a>", depth) + inside + repeat("</a>", depth);
    };
    // Names of one length share all but their last digits, as the longest search compares them.
    auto attributes = [](std::size_t count, const std::string& prefix, std::size_t length = 0) {
        std::string s = "<v";
        if (!prefix.empty()) s += " xmlns:" + prefix + "=\"urn:p\"";
        for (std::size_t i = prefix.empty() ? 0 : 1; i < count; ++i) {
            const std::string number = std::to_string(i);
            const std::string name =
                "a" + std::string(length > number.size() + 1 ? length - number.size() - 1 : 0, 'x');
            s += " " + (prefix.empty() ? "" : prefix + ":") + name + number + "=\"1\"";
        }
        return s + "/>";
    };
    std::string declarations = "<v";
    for (int i = 0; i < 5000; ++i)
        declarations += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
    for (int i = 0; i < 4000; ++i) declarations += " p" + std::to_string(i) + ":a=\"1\"";
    declarations += "/>";
    std::string defaults = "<!DOCTYPE SOAP-ENV:Envelope [<!ATTLIST a";
    for (int i = 0; i < 1000; ++i) defaults += " d" + std::to_string(i) + " CDATA \"" + std::string(20, 'x') + "\"";
    defaults += ">]>";
    std::string laughs = "<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY l0 \"lol\">";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + repeat("&l" + std::to_string(i - 1) + ";", 10) + "\">";
    laughs += "]>";
    const std::string text(8 << 20, 'x');
    return {
        {"nested past the bound", "", nested(80000, ""), "nested deeper than 1000"},
        {"nested at the bound around 1 MB of text", "", nested(990, std::string(1 << 20, 't')), nullptr},
        {"nested past the bound in UTF-16", "", nested(2000, ""), "nested deeper than 1000", true},
        {"99,000 siblings", "", "<v>" + repeat("<i/>", 99000) + "</v>", nullptr},
        {"a million siblings", "", "<v>" + repeat("<i/>", 1000000) + "</v>", "more than 100000 elements"},
        {"attributes at the bound", "", attributes(10000, ""), nullptr},
        {"80,000 attributes", "", attributes(80000, ""), "more than 10000 attributes"},
        {"160,000 prefixed attributes", "", attributes(160000, "p"), "more than 10000 attributes"},
        {"80,000 attributes in UTF-16", "", attributes(80000, ""), "more than 10000 attributes", true},
        {"5,000 namespace declarations in use", "", declarations, nullptr, false,
         "namespace declarations are in scope"},
        {"8 MB of text", "", "<v>" + text + "</v>", nullptr},
        {"1,000,000 predefined references", "", "<v>" + repeat("&amp;", 1000000) + "</v>", nullptr},
        {"500,000 character references", "", "<v>" + repeat("&#65;", 500000) + "</v>", nullptr},
        {"4 MB in CDATA", "", "<v><![CDATA[" + std::string(4 << 20, 'c') + "]]></v>", nullptr},
        // Any comment, processing instruction or CDATA section sends a text past the plain
        // readers to the parser: its attributes, and its flood of them, must cost as little there.
        {"9,999 200-byte names after a comment", "", "<!--c-->" + attributes(9999, "", 200), nullptr},
        {"99,000 siblings after a CDATA section", "", "<v><![CDATA[c]]>" + repeat("<i/>", 99000) + "</v>", nullptr},
        {"400,000 attributes after a PI", "", "<?pi x?>" + attributes(400000, ""), "more than 10000 attributes"},
        {"100,000 comments", "", "<v>" + repeat("<!---->", 100000) + "</v>", nullptr, false, nullptr,
         "elements, comments and processing instructions"},
        {"a million comments", "", "<v>" + repeat("<!---->", 1000000) + "</v>", nullptr, false, nullptr,
         "elements, comments and processing instructions"},
        {"a million processing instructions", "", "<v>" + repeat("<?p?>", 1000000) + "</v>", nullptr, false, nullptr,
         "elements, comments and processing instructions"},
        {"defaulted attributes on 300 elements", defaults, "<v>" + repeat("<a/>", 300) + "</v>", "document type"},
        {"entities that expand a billion times", laughs, "<v>&l9;</v>", "document type"},
        {"an external entity", "<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>", "<v>&e;</v>",
         "document type"},
        {"a document type in UTF-16", defaults, "<v>" + repeat("<a/>", 300) + "</v>", "document type", true},
    };
}

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// The memory a reader may take for an input of this size: a small multiple of it. A sanitized
// build keeps freed memory in quarantine and shadows what it holds, so it gets more room.
inline long long hostileMemoryBound(std::size_t inputBytes) {
    return static_cast<long long>(inputBytes) * (kSanitizedBuild ? 24 : 8) +
           (kSanitizedBuild ? 256LL : 32LL) * (1 << 20);
}
// The time one input of any shape may take in a test, on a loaded machine (the benchmark holds
// them to 2 s): a reader whose time grows with the square of its input takes tens of seconds.
inline constexpr int kHostileSeconds = kSanitizedBuild ? 15 : 5;

// The most memory a process has held, and holds, in bytes (VmHWM and VmRSS of /proc/PID/status).
inline long long memoryOf(int pid, const char* field) {
    std::ifstream status("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::string(field).size())) * 1024;
    return -1;
}
inline long long peakBytes(int pid = 0) { return memoryOf(pid, "VmHWM:"); }
inline long long residentBytes(int pid = 0) { return memoryOf(pid, "VmRSS:"); }

}  // namespace testsupport
