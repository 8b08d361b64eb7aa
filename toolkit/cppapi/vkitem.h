#pragma once
// VkItemBody: the value of one item. This part holds the free-standing value (a buffer
// of the body's own, built before it goes into a note): nested locks, byte access with
// bounds, resizing, gaps and cuts, and the list and single-value forms written at save.
// Items of an open note join it with the note body.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vkcommon.h"

class PVO_EXPORT VkItemBody : public VkBody {
public:
    enum : std::uint16_t {
        kModified = 0x0001,
        kKeepAsList = 0x0002,
        kOwnsValue = 0x0004,
        kOpen = 0x0008,
    };

    // A new owned buffer of size bytes (type word included) of the data type; the source,
    // when given, fills it whole. Throws 0xC000001B unless 2 <= size <= 65535.
    VkItemBody(const void* source, std::uint16_t dataType, std::uint32_t size);
    ~VkItemBody() override;

    VKSTATUS Close() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_ITEMBODY; }

    void* LockValue();
    void UnlockValue(bool all);
    VKSTATUS GetValueBytes(std::uint32_t offset, std::uint32_t count, void* destination);
    VKSTATUS SetValueBytes(std::uint32_t offset, std::uint32_t count, const void* source);
    VKSTATUS SetValueSize(std::uint32_t size);
    VKSTATUS InsertBytes(std::uint32_t offset, std::uint32_t count);
    VKSTATUS DeleteBytes(std::uint32_t offset, std::uint32_t count);
    std::uint32_t GetCount();
    VKSTATUS ToSingleValue();
    VKSTATUS ToList();
    VKSTATUS Normalize();
    VKSTATUS CopyValueToNewBlock(ZBLOCKID* destination);

    bool IsModified() const { return (Flags & kModified) != 0; }
    void SetModified(bool on) { Flags = on ? (Flags | kModified) : (Flags & ~kModified); }
    void SetKeepAsList(bool on) { Flags = on ? (Flags | kKeepAsList) : (Flags & ~kKeepAsList); }
    bool IsOpen() const { return (Flags & kOpen) != 0; }
    std::uint16_t GetDataType() const { return DataType; }
    std::uint32_t GetValueSize() const { return ValueSize; }
    std::uint32_t GetLockCount() const { return LockCount; }

private:
    void Reset();
    bool HasValue() const { return ValueBlockID.pool != 0 || ValueBlockID.block != 0; }
    VKSTATUS CheckRange(std::uint32_t offset, std::uint32_t count) const;
    std::uint8_t* LockPool();
    void UnlockPool();

    std::int32_t EntryCount = -1;
    std::uint16_t Flags = kOpen;
    std::uint16_t ItemFlags = 0;
    std::uint16_t DataType = 0;
    ZBLOCKID ValueBlockID{};
    std::uint8_t* LockedValue = nullptr;
    std::uint32_t LockCount = 0;
    std::uint32_t ValueSize = 0;
};
