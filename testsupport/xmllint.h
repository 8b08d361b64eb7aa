#pragma once
// xmllint's validation of a Pym document against the language's DTD, for the tests of
// everything that writes one.

#include <string>

namespace testsupport {

// The DTD in the source tree.
std::string pymDtdPath();
// Empty when the document is valid, else what xmllint reported.
std::string pymDtdErrors(const std::string& xml);
// Whether the bytes (UTF-8, or UTF-16 little-endian) are a document of the language: their
// first element is one that the DTD declares. Fragments of other XML are not.
bool isPymDocument(const std::string& bytes);

}  // namespace testsupport
