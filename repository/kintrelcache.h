#pragma once
// The library's two process-wide caches, for its own files and for tests that
// need a clean start.

#include <utility>

#include "platform/connector/rzbase.h"
#include "platform/export.h"
#include "repository/oxbycache.h"
#include "repository/oxbycfg.h"

namespace kintrel {
// Declared-state attribute names: key the server name, subkey the item type.
PVO_EXPORT Oxbycache<std::pair<RzString, RzString>>& attrPairCache();
// Configuration copies: key the upper-cased server name.
PVO_EXPORT Oxbycache<OxbycfgInfo_t>& cfgInfoCache();
}  // namespace kintrel
