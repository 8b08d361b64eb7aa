#pragma once
// Raising connector exceptions, and the test fault points (inside the layer only).

#include "platform/connector/rzbase.h"

#include <string>
#include <vector>

namespace rzimpl {

[[noreturn]] void raise(std::uint32_t errorId, const std::string& detail, const char* file, const char* function,
                        int line, std::int32_t errorCode = 0);

// Throws when the fault hook is armed for this operation.
void faultPoint(const char* operation, const char* file, const char* function, int line);

std::int32_t exceptionIdFor(std::uint32_t errorId);

// A new array of texts for the caller to delete[]; null (and count 0) when there is none.
RzString* namesArray(const std::vector<std::string>& names, std::int32_t& count);

}  // namespace rzimpl

#define RZ_RAISE(id, detail) ::rzimpl::raise((id), (detail), __FILE__, __func__, __LINE__)
#define RZ_FAULT(op) ::rzimpl::faultPoint((op), __FILE__, __func__, __LINE__)
