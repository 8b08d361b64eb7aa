#pragma once
// The error of the records-server interface: a text (the message) that the
// exception owns, so it stays valid wherever the handler keeps it.

#include <stdexcept>
#include <string>

#include "platform/export.h"

class PVO_EXPORT QvrError : public std::runtime_error {
public:
    // The message (copied), as the engine or the call layer gave it; text() is what() and
    // lives as long as the exception.
    explicit QvrError(const std::string& text) : std::runtime_error(text) {}
    explicit QvrError(const char* text) : std::runtime_error(text) {}
    const char* text() const noexcept { return what(); }
};

// The message a fault description carries: what lies between its first
// <Description> and </Description> when that is at least two characters,
// else the whole description.
PVO_EXPORT std::string faultDescription(const std::string& description);

// The records server's own refusal (a fault it answered), as opposed to a failure to reach or read it,
// with the number its error document gives (0 when it gives none).
class PVO_EXPORT QvrFault : public QvrError {
public:
    // code: the number the fault's error document gives, 0 when it gives none.
    QvrFault(const std::string& text, int code) : QvrError(text), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

// Calls of this process that the records server did not answer soundly (no answer in time, no
// connection, an answer that is no SOAP message), as opposed to its refusals: a caller that saw
// this rise during a step knows the server is not answering and need not wait on it again.
PVO_EXPORT long unansweredCalls();
PVO_EXPORT void noteUnansweredCall();
