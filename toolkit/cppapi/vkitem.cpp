#include "toolkit/cppapi/vkitem.h"

#include <cstring>

#include "toolkit/cppapi/session.h"

namespace {
constexpr VKSTATUS kNotInitialised = 0xC000000B;
constexpr VKSTATUS kInvalidParameter = 0xC000001B;
constexpr VKSTATUS kItemOfNote = 0xC0000044;
constexpr VKSTATUS kNoValue = 0xC0000045;
constexpr VKSTATUS kBeyondValue = 0xC0000048;
constexpr VKSTATUS kNotOpen = 0xD0000131;
constexpr std::uint16_t kBlockType = 0x4000;

bool isList(std::uint16_t t) { return t == 0x301 || t == 0x401 || t == 0x501; }
}  // namespace

VkItemBody::VkItemBody(const void* source, std::uint16_t dataType, std::uint32_t size) {
    Reset();
    if (!VkIsInitialized()) VkThrowStatus(kNotInitialised);
    if (size < 2 || size > 65535) VkThrowStatus(kInvalidParameter);
    ZMEMHANDLE h = 0;
    ZSTATUS s = zphMemAlloc(kBlockType, size, &h);
    if (s != 0) VkThrowStatus(s & 0xFFFF);
    ValueBlockID.pool = h;
    ValueSize = size;
    DataType = dataType;
    Flags |= kOwnsValue;
    std::uint8_t* p = LockPool();
    if (source) std::memcpy(p, source, size);
    else std::memset(p, 0, size);
    std::memcpy(p, &dataType, 2);
    UnlockPool();
}

VkItemBody::~VkItemBody() { Close(); }

void VkItemBody::Reset() {
    Flags = kOpen;
    EntryCount = -1;
    ValueBlockID = ZBLOCKID{};
    ItemFlags = DataType = 0;
    ValueSize = 0;
    LockedValue = nullptr;
    LockCount = 0;
}

VKSTATUS VkItemBody::Close() {
    if (!IsOpen()) return kNotOpen;
    UnlockValue(true);
    if ((Flags & kOwnsValue) && HasValue()) zphMemFree(ValueBlockID.pool);
    Reset();
    Flags = 0;
    return 0;
}

std::uint8_t* VkItemBody::LockPool() {
    auto* base = static_cast<std::uint8_t*>(zphMemLock(ValueBlockID.pool));
    return base ? base + ValueBlockID.block : nullptr;
}

void VkItemBody::UnlockPool() { zphMemUnlock(ValueBlockID.pool); }

void* VkItemBody::LockValue() {
    if (!LockedValue) {
        if (!HasValue()) VkThrowStatus(kNoValue);
        LockedValue = LockPool();
        LockCount = 0;
    }
    ++LockCount;
    return LockedValue;
}

void VkItemBody::UnlockValue(bool all) {
    if (!LockedValue) return;
    LockCount = all ? 0 : LockCount - 1;
    if (LockCount == 0) {
        UnlockPool();
        LockedValue = nullptr;
    }
}

VKSTATUS VkItemBody::CheckRange(std::uint32_t offset, std::uint32_t count) const {
    if (!HasValue()) return kNoValue;
    if (std::uint64_t(offset) + count > ValueSize) return kBeyondValue;
    return 0;
}

VKSTATUS VkItemBody::GetValueBytes(std::uint32_t offset, std::uint32_t count, void* destination) {
    if (VKSTATUS s = CheckRange(offset, count)) return VkRaiseStatus(s);
    std::memcpy(destination, LockPool() + offset, count);
    UnlockPool();
    return 0;
}

VKSTATUS VkItemBody::SetValueBytes(std::uint32_t offset, std::uint32_t count, const void* source) {
    if (VKSTATUS s = CheckRange(offset, count)) return VkRaiseStatus(s);
    std::memcpy(LockPool() + offset, source, count);
    UnlockPool();
    SetModified(true);
    return 0;
}

VKSTATUS VkItemBody::SetValueSize(std::uint32_t size) {
    if (!HasValue()) return VkRaiseStatus(kNoValue);
    if (size < 2) return VkRaiseStatus(kInvalidParameter);
    if (size != ValueSize) {
        UnlockValue(true);
        if (ZSTATUS s = zphMemRealloc(ValueBlockID.pool, size)) return VkRaiseStatus(s & 0xFFFF);
        ValueSize = size;
    }
    SetModified(true);
    return 0;
}

VKSTATUS VkItemBody::InsertBytes(std::uint32_t offset, std::uint32_t count) {
    if (!HasValue()) return VkRaiseStatus(kNoValue);
    if (offset > ValueSize) return VkRaiseStatus(kBeyondValue);
    if (count == 0) return 0;
    std::uint32_t allocated = 0;
    if (ZSTATUS s = zphMemSize(ValueBlockID.pool, &allocated)) return VkRaiseStatus(s & 0xFFFF);
    if (ValueSize + count > allocated) {
        UnlockValue(true);
        if (ZSTATUS s = zphMemRealloc(ValueBlockID.pool, ValueSize + count)) return VkRaiseStatus(s & 0xFFFF);
    }
    std::uint8_t* p = LockPool();
    std::memmove(p + offset + count, p + offset, ValueSize - offset);
    UnlockPool();
    ValueSize += count;
    SetModified(true);
    return 0;
}

VKSTATUS VkItemBody::DeleteBytes(std::uint32_t offset, std::uint32_t count) {
    if (VKSTATUS s = CheckRange(offset, count)) return VkRaiseStatus(s);
    if (count == 0) return 0;
    std::uint8_t* p = LockPool();
    std::memmove(p + offset, p + offset + count, ValueSize - offset - count);
    UnlockPool();
    ValueSize -= count;
    SetModified(true);
    return 0;
}

std::uint32_t VkItemBody::GetCount() {
    if (EntryCount != -1) return std::uint32_t(EntryCount);
    if (!VkIsInitialized()) VkThrowStatus(kNotInitialised);
    std::uint32_t n = 1;
    if (!HasValue() || ValueSize == 2) {
        n = 0;
    } else if (isList(DataType)) {
        std::uint16_t counts[2] = {0, 0};
        if (ValueSize >= 6) GetValueBytes(2, 4, counts);
        n = std::uint32_t(counts[0]) + counts[1];
    }
    EntryCount = std::int32_t(n);
    return n;
}

VKSTATUS VkItemBody::ToSingleValue() {
    if ((DataType != 0x301 && DataType != 0x401) || GetCount() != 1) return 0;
    auto* p = static_cast<std::uint8_t*>(LockValue());
    std::uint16_t ranges = 0;
    std::memcpy(&ranges, p + 4, 2);
    if (ranges != 0) {
        UnlockValue(false);
        return 0;
    }
    std::memmove(p + 2, p + 6, 8);
    DataType = DataType == 0x301 ? 0x300 : 0x400;
    std::memcpy(p, &DataType, 2);
    UnlockValue(false);
    return SetValueSize(10);
}

VKSTATUS VkItemBody::ToList() {
    if (DataType != 0x300 && DataType != 0x400) return 0;
    std::uint32_t old = ValueSize;
    if (VKSTATUS s = SetValueSize(ValueSize + 4)) return s;
    auto* p = static_cast<std::uint8_t*>(LockValue());
    DataType = DataType == 0x300 ? 0x301 : 0x401;
    std::memcpy(p, &DataType, 2);
    std::uint16_t header[2] = {0, 0};
    if (old > 2) {
        std::memmove(p + 6, p + 2, 8);
        header[0] = 1;
    }
    std::memcpy(p + 2, header, 4);
    UnlockValue(false);
    EntryCount = header[0];
    return 0;
}

VKSTATUS VkItemBody::Normalize() {
    VKSTATUS s = 0;
    if (Flags & kKeepAsList) s = ToList();
    else if ((DataType == 0x300 || DataType == 0x400) && ValueSize == 2) s = ToList();
    else s = ToSingleValue();
    if (s) return VkRaiseStatus(s);
    SetModified(false);
    return 0;
}

VKSTATUS VkItemBody::CopyValueToNewBlock(ZBLOCKID* destination) {
    VK_ASSERT(destination != nullptr, "cppapi\\vkitem");
    ZMEMHANDLE h = 0;
    if (ZSTATUS s = zphMemAlloc(kBlockType, ValueSize, &h)) return VkRaiseStatus(s & 0xFFFF);
    auto* to = static_cast<std::uint8_t*>(zphMemLock(h));
    GetValueBytes(0, ValueSize, to);
    zphMemUnlock(h);
    destination->pool = h;
    destination->block = 0;
    return 0;
}
