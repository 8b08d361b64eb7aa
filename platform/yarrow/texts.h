#pragma once
// The table that gentexts.cmake makes from texts.txt (internal to the library).
#include <cstddef>

namespace pvo::yarrow {
struct Text {
    const char* lang;
    unsigned id;
    const char* text;
};
extern const Text kTexts[];
extern const std::size_t kTextCount;
}  // namespace pvo::yarrow
