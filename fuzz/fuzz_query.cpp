// The repository's path query language. The parser is inside the connector library;
// the fuzz build exports it.
#include <cstdint>
#include <string>

#include "platform/connector/query.h"
#include "platform/connector/rzbase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        rzimpl::Query q = rzimpl::parseQuery(text);
        if (q.steps.empty()) __builtin_trap();
    } catch (const RzException& e) {
        if (e.errorId() != rzerr::kQuerySyntax) __builtin_trap();  // a text is either a query or a syntax error
    }
    return 0;
}
