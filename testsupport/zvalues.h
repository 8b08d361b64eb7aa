#pragma once
// Stored value bodies for tests that write groupware items directly.

#include <string>
#include <vector>

namespace testsupport {

// A text list's bytes after its type word: the count, each entry's length, then the entries.
inline std::string textListData(const std::vector<std::string>& entries) {
    std::string out;
    auto put = [&](std::size_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    put(entries.size());
    for (const std::string& e : entries) put(e.size());
    for (const std::string& e : entries) out += e;
    return out;
}

}  // namespace testsupport
