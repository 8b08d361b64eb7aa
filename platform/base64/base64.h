#pragma once
// Base64 with the standard alphabet and "=" padding (RFC 4648), in one place for the tree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace pvo::base64 {

// The whole text of the bytes, on one line.
PVO_EXPORT std::string encode(const void* data, std::size_t size);

// Bytes given in pieces of any size: the text is that of the whole.
class PVO_EXPORT Encoder {
public:
    // lineLength 0: one line; otherwise a line feed opens each line of that many characters.
    explicit Encoder(std::size_t lineLength = 0) : lineLength_(lineLength) {}
    // Appends the text of the whole groups of three bytes so far.
    void add(const void* data, std::size_t size, std::string& out);
    // Appends the last group, padded; the encoder may then start again.
    void finish(std::string& out);

private:
    void put(char c, std::string& out);
    void group(const unsigned char* bytes, std::size_t count, std::string& out);
    std::size_t lineLength_;
    std::size_t column_ = 0;
    unsigned char carry_[3] = {};
    std::size_t carried_ = 0;
};

enum DecodeFlags : unsigned {
    kStrict = 0,
    kLineFeeds = 1,  // line feeds between groups of four characters are skipped
    kLooseBits = 2,  // the unused bits of a padded last group may be set
};

// Replaces out with the bytes of text. False for any character outside the alphabet (and
// outside kLineFeeds' line feeds), padding other than at the end, a partial group, or, unless
// kLooseBits, a last group with bits past its bytes (so that each value has one text).
PVO_EXPORT bool decode(std::string_view text, std::vector<std::uint8_t>& out, unsigned flags = kStrict);

}  // namespace pvo::base64
