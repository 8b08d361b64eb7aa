#pragma once
// xmllint's validation of a Pym document against the language's DTD, for the tests of
// everything that writes one.

#include <string>

namespace testsupport {

// The DTD in the source tree.
std::string pymDtdPath();
// Empty when the document is valid, else what xmllint reported.
std::string pymDtdErrors(const std::string& xml);

}  // namespace testsupport
