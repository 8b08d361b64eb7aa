#pragma once
// The records server's action-mask bits: what a user's mask, a permission on a file plan
// component and a component's own mask allow. The engine stores them, the libraries read
// them, and the repository's ACLs follow read item and read parts.

#include <cstdint>

namespace qvrrights {

inline constexpr std::int32_t kAdd = 1;
inline constexpr std::int32_t kModify = 2;
inline constexpr std::int32_t kView = 4;
inline constexpr std::int32_t kReadItem = 8;
inline constexpr std::int32_t kDeclare = 16;
inline constexpr std::int32_t kLink = 32;
inline constexpr std::int32_t kSupersede = 64;
inline constexpr std::int32_t kReadParts = 128;
inline constexpr std::int32_t kAll = 255;

}  // namespace qvrrights
