/*
 * Copies 16- and 32-bit fields with memcpy, so a field may start at an odd address.
 */
#pragma once
// Little-endian fields of stored design records, read and written without alignment.

#include <cstdint>
#include <cstring>

#include "toolkit/cppapi/vkstring.h"

namespace vkrec {

// Rounds up to an even size: 5 gives 6, and 6 stays 6.
inline std::uint32_t even(std::uint32_t n) { return (n + 1) & ~1u; }

inline std::uint16_t get16(const void* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline std::uint32_t get32(const void* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void set16(void* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

inline void set32(void* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// A null string counts as zero bytes.
inline std::uint32_t bytesOf(const VkString& s) { return s.IsNull() ? 0 : s.GetByteCount(); }

}  // namespace vkrec
