#pragma once
// Kernel services of the platform that the libraries call, on Linux.
//
// Debug output: the developer lines ("KvTools: ...", "modA: ...") that the
// libraries write for a debugger. They never go to the trace log. They are
// written to standard error when PVO_DEBUG is set (to anything), and a test
// can capture them with DebugCapture whatever the environment says.

#include <string>
#include <string_view>

#include "platform/export.h"

namespace pvo::win32 {

// Writes one debug line as given (the caller supplies the line end).
PVO_EXPORT void OutputDebugString(std::string_view text);

// Collects every debug line written while it lives (nested captures all see
// them). For tests; thread-safe.
class PVO_EXPORT DebugCapture {
public:
    // Starts collecting; the destructor stops.
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // The lines collected so far, as written (a copy); whether they hold part.
    std::string text() const;
    bool contains(std::string_view part) const { return text().find(part) != std::string::npos; }

private:
    friend void OutputDebugString(std::string_view);
    void append(std::string_view text);
    std::string text_;
};

}  // namespace pvo::win32
