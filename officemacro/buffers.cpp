/*
 * Writes result texts into a caller's fixed-size buffer, over the old text or behind it, and
 * checks the size before copying, so that a refused text changes nothing and is logged.
 */
#include "officemacro/buffers.h"

#include <cstring>

#include "officemacro/log.h"
#include "officemacro/ombrey.h"

namespace ombrey {
namespace {

bool fits(std::size_t used, const std::string& text) {
    // The strict comparison keeps one byte for the terminating zero.
    if (used + text.size() < OMBREY_BUFFER_SIZE) return true;
    logFormat(kLogError, "Result of %zu bytes does not fit the buffer of %d bytes", used + text.size() + 1,
              OMBREY_BUFFER_SIZE);
    return false;
}

}  // namespace

bool replaceBufferText(char** buffer, const std::string& text) {
    if (!buffer || !*buffer) {
        logMessage(kLogError, "No buffer for the result");
        return false;
    }
    if (!fits(0, text)) return false;
    std::memcpy(*buffer, text.c_str(), text.size() + 1);
    return true;
}

bool appendBufferText(char** buffer, const std::string& text) {
    if (!buffer || !*buffer) {
        logMessage(kLogError, "No buffer for the result");
        return false;
    }
    // The search stops at the buffer's size, so a buffer without a zero is refused and not read
    // past its end.
    const void* end = std::memchr(*buffer, '\0', OMBREY_BUFFER_SIZE);
    if (!end) {
        logMessage(kLogError, "The buffer holds no terminated text");
        return false;
    }
    const std::size_t used = static_cast<const char*>(end) - *buffer;
    if (!fits(used, text)) return false;
    // Starts on the old terminator and brings its own.
    std::memcpy(*buffer + used, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace ombrey
