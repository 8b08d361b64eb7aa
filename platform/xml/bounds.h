#pragma once
// The bounds every XML reader of the tree holds a text to, so that no reader builds or walks
// without bound: the shared loader, the importer and the records engine refuse a text past them.

#include <cstddef>

namespace pvo::xml {

// Elements nested deeper than this are refused as soon as the first one too deep starts.
inline constexpr std::size_t kMaxDepth = 1000;

// An element with more attributes than this is refused before its attributes are stored (a
// parser's tree finds each one by a search of those before it).
inline constexpr std::size_t kMaxAttributes = 10000;

}  // namespace pvo::xml
