// Answers of the records server, read for operations with each kind of result.
#include <cstdint>
#include <string>

#include "platform/soap/soapclient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the operation's result and the HTTP status.
    static const char* const types[] = {"string", "long", "int", "boolean", ""};
    const unsigned choice = data[0];
    pvo::soap::Operation op;
    op.name = "getThing";
    op.namespaceUri = "urn:x";
    op.hasResult = (choice & 7) != 4;
    op.result = {"return", types[(choice & 7) % 5]};
    const long status = (choice & 0x80) ? 500 : 200;
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    pvo::com::Variant result;
    pvo::soap::ExcepInfo info;
    HRESULT hr = pvo::soap::readAnswer(op, status, body, "http://127.0.0.1:1/services", &result, info);
    if (hr == DISP_E_EXCEPTION && info.description.empty()) __builtin_trap();
    if (SUCCEEDED(hr) && status != 200) __builtin_trap();
    return 0;
}
