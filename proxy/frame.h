#pragma once
// Inside libtolvane: the pieces of one call's frame. Failures throw
// pvo::com::ComError with the number the caller is to see.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "proxy/tolvane.h"

namespace tolvane {

// The ordinary text of what a Variant holds; Null has none (kInvalidUseOfNull).
std::string variantText(const Variant& v);

// Text to a signed 32-bit number: blanks around ignored, a fraction rounded
// to the nearest whole number (a half to the even one); kTypeMismatch for no
// number, kOverflow outside the range.
std::int32_t toLong(std::string_view text);

std::string serviceNamespace(const std::string& word);

// The request of method m; args are those after EJBKey, of the parameters' types.
std::string buildRequest(const MethodSpec& m, const std::string& key, const std::vector<Variant>& args);

struct Answer {
    bool hasResult = false;
    std::string result;  // the text of the result element
};

// Sends the request and reads the answer: a fault raises kFaultError with
// its faultstring, an answer that is no SOAP message kReaderNotSoap (also
// when no result is wanted); the result element is read only when wantResult.
Answer exchange(const std::string& endpoint, const std::string& request, bool wantResult);

}  // namespace tolvane
