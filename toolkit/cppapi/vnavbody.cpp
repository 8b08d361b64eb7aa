// View positions.

#include "toolkit/cppapi/vnavbody.h"

#include <cstring>
#include <string>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/memory.h"

namespace {

constexpr std::uint16_t kMaxLevel = 31;

// A Level past the 32 ordinals a position holds names nothing; reading stops at 31.
std::uint16_t levelOf(const COLLECTIONPOSITION& p) {
    return p.Level > kMaxLevel ? kMaxLevel : p.Level;
}

}  // namespace

std::uint32_t VkVFPosition::ShortSize(const COLLECTIONPOSITION& position) {
    return 8u + 4u * levelOf(position);
}

void VkVFPosition::Reset(COLLECTIONPOSITION& position) {
    std::memset(&position, 0, sizeof position);
    position.MaxLevel = kMaxLevel;
    position.Ordinals[0] = 1;
}

void VkVFPosition::Allocate() {
    if (!Position) {
        Position = static_cast<COLLECTIONPOSITION*>(VkAllocate(sizeof(COLLECTIONPOSITION)));
        if (!Position)
            VkThrowStatus(VKERR_NO_MEMORY);
    }
}

VkVFPosition::VkVFPosition() {
    Allocate();
    Reset(*Position);
}

VkVFPosition::VkVFPosition(const COLLECTIONPOSITION* position) {
    Allocate();
    Reset(*Position);
    if (position)
        std::memcpy(Position, position, ShortSize(*position));
}

VkVFPosition::VkVFPosition(const VkVFPosition& other) : VkTamselClass(other) {
    if (other.Position) {
        Allocate();
        std::memcpy(Position, other.Position, sizeof *Position);
    }
}

VkVFPosition::~VkVFPosition() {
    VkFree(Position);
}

VkVFPosition& VkVFPosition::operator=(const VkVFPosition& other) {
    if (this == &other)
        return *this;
    VkTamselClass::operator=(other);
    if (!other.Position) {
        VkFree(Position);
        Position = nullptr;
        return *this;
    }
    Allocate();
    std::memcpy(Position, other.Position, sizeof *Position);
    return *this;
}

VkVFPosition& VkVFPosition::operator=(const COLLECTIONPOSITION* position) {
    if (!position) {
        VkFree(Position);
        Position = nullptr;
        return *this;
    }
    if (position == Position)
        return *this;
    Allocate();
    std::memcpy(Position, position, ShortSize(*position));
    return *this;
}

const COLLECTIONPOSITION* VkVFPosition::Checked() const {
    if (!Position)
        VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return Position;
}

const COLLECTIONPOSITION* VkVFPosition::NonNull(const COLLECTIONPOSITION* position) {
    if (!position)
        VkThrowStatus(VKERR_NULL_POINTER);
    return position;
}

int VkVFPosition::Compare(const COLLECTIONPOSITION* other) const {
    const COLLECTIONPOSITION& a = *Checked();
    const COLLECTIONPOSITION& b = *other;
    std::uint16_t la = levelOf(a), lb = levelOf(b);
    for (std::uint16_t i = 0; i <= la && i <= lb; ++i)
        if (a.Ordinals[i] != b.Ordinals[i])
            return a.Ordinals[i] < b.Ordinals[i] ? -1 : 1;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

VkString VkVFPosition::GetDocNumber(char separator) const {
    const COLLECTIONPOSITION& p = *Checked();
    std::string text;
    for (std::uint16_t i = 0; i <= levelOf(p); ++i) {
        if (i)
            text += separator;
        text += std::to_string(p.Ordinals[i]);
    }
    return VkString::FromGMBCS(text.c_str(), static_cast<std::uint32_t>(text.size()));
}
