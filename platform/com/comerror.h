#pragma once
// The one exception of the component layer: a status code with the
// description and source that the failing object gave.

#include <exception>
#include <string>

#include "platform/com/hresult.h"
#include "platform/export.h"

namespace pvo::com {

class PVO_EXPORT ComError : public std::exception {
public:
    // description: UTF-8, taken over; empty makes what() the code's name (hresultName). source:
    // the failing object's name. The getters' references live as long as the exception.
    explicit ComError(HRESULT number, std::string description = {}, std::string source = {});
    HRESULT number() const noexcept { return number_; }
    const std::string& description() const noexcept { return description_; }
    const std::string& source() const noexcept { return source_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    HRESULT number_;
    std::string description_;
    std::string source_;
    std::string what_;
};

// The error information of the calling thread, as a failing method leaves it
// for its caller beside the status it returns: set replaces it, take hands it
// over once (false when there is none), clear drops it.
PVO_EXPORT void setErrorInfo(const ComError& error);
PVO_EXPORT bool takeErrorInfo(ComError& out);
PVO_EXPORT void clearErrorInfo();

}  // namespace pvo::com
