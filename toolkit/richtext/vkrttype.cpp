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
    for (std::uint32_t v = Value;; v = kParents[v]) {
        if (v == type) return true;
        if (v == 0) return false;
    }
}
