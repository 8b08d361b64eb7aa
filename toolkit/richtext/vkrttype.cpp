// The rich-text type hierarchy.

#include "toolkit/richtext/vkrttype.h"

#include "toolkit/cppapi/session.h"

namespace {

constexpr std::uint8_t kParents[VKRTTYPE_COUNT] = {
    0,  0,  76, 2,  6,  2,  76, 6,  2,  76, 9, 1,  9,  1,  9,  1,  9,  76, 1,  1, 1, 1,  1,  1,  1,  2,  25,
    6,  27, 28, 28, 27, 27, 27, 27, 2,  6,  1, 6,  6,  6,  2,  41, 41, 41, 41, 2, 2, 47, 47, 47, 47, 47, 47,
    47, 47, 55, 55, 89, 89, 2,  2,  61, 2,  1, 64, 65, 64, 64, 64, 1,  1,  1,  1, 1, 1,  1,  1,  1,  1,  1,
    1,  1,  6,  1,  1,  1,  1,  1,  2,  1,  1, 1,  1,  1,  1,  1,  1,  1,  1,  1, 1, 1,  1,  1,  1,
};

// For each type, the set of types it is a kind of (itself and its ancestors): the type
// test is then one lookup instead of a walk up the table.
struct KindSets {
    std::uint64_t bits[VKRTTYPE_COUNT][2] = {};
    constexpr KindSets() {
        for (std::uint32_t t = 0; t < VKRTTYPE_COUNT; ++t)
            for (std::uint32_t v = t; v != 0; v = kParents[v]) bits[t][v / 64] |= std::uint64_t{1} << (v % 64);
    }
};
constexpr KindSets kKinds;

}  // namespace

VKRTTYPE VkRTTypeParent(std::uint32_t type) {
    return type < VKRTTYPE_COUNT ? static_cast<VKRTTYPE>(kParents[type]) : VKRTTYPE_NONE;
}

VkRTTypeInfo::VkRTTypeInfo(std::uint32_t value) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    Set(value);
}

void VkRTTypeInfo::Set(std::uint32_t value) {
    if (value >= VKRTTYPE_COUNT) VkThrowStatus(VKERR_OUT_OF_RANGE);
    Value = value;
}

bool VkRTTypeInfo::IsKindOf(std::uint32_t type) const {
    if (type < 1 || type >= VKRTTYPE_COUNT) VkThrowStatus(VKERR_OUT_OF_RANGE);
    return (kKinds.bits[Value][type / 64] >> (type % 64)) & 1;
}
