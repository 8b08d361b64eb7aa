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

// The entries of a text list's bytes (after its type word).
inline std::vector<std::string> textListEntries(const std::string& data) {
    auto at = [&](std::size_t i) {
        return static_cast<std::size_t>(static_cast<unsigned char>(data[i]) |
                                        (static_cast<unsigned char>(data[i + 1]) << 8));
    };
    std::vector<std::string> out;
    if (data.size() < 2) return out;
    std::size_t n = at(0), from = 2 + 2 * n;
    for (std::size_t i = 0; i < n && 2 + 2 * i + 1 < data.size() && from + at(2 + 2 * i) <= data.size(); ++i) {
        out.push_back(data.substr(from, at(2 + 2 * i)));
        from += at(2 + 2 * i);
    }
    return out;
}

}  // namespace testsupport
