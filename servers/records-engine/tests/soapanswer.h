/*
 * Reads a SOAP response by searching its text for tags, without an XML parser, so a missing tag
 * gives an empty string rather than an error. The details of a fault are escaped XML inside the
 * fault string, which is why that string is unescaped before its elements are looked for.
 */
#pragma once
// An engine's SOAP answer as the engine's own tests read it: the result text, or the code of
// the fault's <Errors><Error> document.

#include <cstring>
#include <string>

namespace enginetest {

inline std::string unescape(std::string s) {
    // The ampersand must come last: "&amp;lt;" then becomes "&lt;", one level undone. Taken first,
    // it would end as "<".
    const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},   {"&gt;", ">"},   {"&quot;", "\""},
                                                            {"&apos;", "'"}, {"&#13;", "\r"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
        std::string out;
        for (std::size_t i = 0; i < s.size();) {
            if (s.compare(i, std::strlen(from), from) == 0) {
                out += to;
                i += std::strlen(from);
            } else out += s[i++];
        }
        s = out;
    }
    return s;
}

inline std::string between(const std::string& s, const std::string& open, const std::string& close) {
    auto b = s.find(open);
    if (b == std::string::npos) return {};
    b += open.size();
    auto e = s.find(close, b);
    return e == std::string::npos ? std::string() : s.substr(b, e - b);
}

struct Answer {
    long status = 0;
    std::string body;
    bool fault() const { return body.find("Fault>") != std::string::npos; }
    std::string result() const { return unescape(between(body, "<result>", "</result>")); }
    std::string faultText() const { return unescape(between(body, "<faultstring>", "</faultstring>")); }
    std::string code() const { return between(faultText(), "<Code>", "</Code>"); }
    // Unescaped twice in all: faultText() undoes the outer level, this call the description's own.
    std::string description() const { return unescape(between(faultText(), "<Description>", "</Description>")); }
};

}  // namespace enginetest
