#pragma once
// Texts handed back to the macro through its buffers (OMBREY_BUFFER_SIZE bytes).

#include <string>

namespace ombrey {

// Replaces the buffer's text. False (buffer untouched) when the pointer is
// null or the text with its terminating zero would not fit.
bool replaceBufferText(char** buffer, const std::string& text);

// Appends to the zero-terminated text already in the buffer, all or nothing.
bool appendBufferText(char** buffer, const std::string& text);

}  // namespace ombrey
