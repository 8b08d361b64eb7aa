#pragma once
// One region of groupware memory: a memory handle plus the offset of the region inside
// what the handle locks to, and its size. Regions of up to 24 bytes that the block
// allocates itself live inside the object, so the many small records of a rich text take
// no handles. A block either owns what it allocated or is attached to someone else's.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkclassid.h"

class PVO_EXPORT VkMemoryBlock {
public:
    static constexpr std::uint32_t kInlineSize = 24;

    VkMemoryBlock() = default;
    virtual ~VkMemoryBlock();
    VkMemoryBlock(const VkMemoryBlock&) = delete;
    VkMemoryBlock& operator=(const VkMemoryBlock&) = delete;

    VKCLASSID GetClassID() const { return VKCLASSID_MEMORYBLOCK; }

    // Ends a lock, releases what this block allocated and empties it.
    virtual void Free();

    VKSTATUS Allocate(std::uint32_t size, bool forceHandle = false);
    // As Allocate and CopyFrom, the failure returned and never thrown (a handle the
    // groupware layer gives as 0 still throws).
    VKSTATUS TryAllocate(std::uint32_t size, bool forceHandle = false);
    VKSTATUS TryCopyFrom(const VkMemoryBlock& source, std::uint32_t destinationOffset, std::uint32_t length);
    VKSTATUS Deallocate();
    // Size 0 keeps the region attached before: the way to end a lock.
    VKSTATUS Attach(ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    // The length bytes at offset of other; an inline other is copied.
    VKSTATUS AttachTo(const VkMemoryBlock& other, std::uint32_t length, std::uint32_t offset);

    void* Lock(std::uint32_t offset = 0);
    void Unlock();
    VKSTATUS GetBlockID(ZBLOCKID* blockid) const;

    VKSTATUS Read(std::uint32_t length, void* destination, std::uint32_t offset) const;
    VKSTATUS Write(std::uint32_t length, const void* source, std::uint32_t offset);
    VKSTATUS ReadStructure(std::uint16_t type, void* destination, std::uint32_t offset, std::uint32_t count = 1) const;
    // As Read and ReadStructure, the failure returned and never thrown: for the readers of
    // every record's header, which would otherwise switch the throw mode off and on.
    VKSTATUS TryRead(std::uint32_t length, void* destination, std::uint32_t offset) const;
    VKSTATUS TryReadStructure(std::uint16_t type, void* destination, std::uint32_t offset,
                              std::uint32_t count = 1) const;
    VKSTATUS WriteStructure(std::uint16_t type, const void* source, std::uint32_t offset, std::uint32_t count = 1);
    // The first length bytes of source (0: all of it) to destinationOffset here.
    VKSTATUS CopyFrom(const VkMemoryBlock& source, std::uint32_t destinationOffset, std::uint32_t length);
    VKSTATUS MoveBytes(std::uint32_t length, std::int32_t delta, std::uint32_t offset);
    // Only shrinks.
    VKSTATUS Resize(std::uint32_t newSize, bool forceHandle = false);
    void Swap(VkMemoryBlock& other);

    bool IsInline() const;
    bool IsEmpty() const;
    bool IsLocked() const { return Locked != 0; }
    bool IsAllocated() const { return AllocatedByThisClass != 0; }
    std::uint32_t GetSize() const { return Size; }
    ZMEMHANDLE GetHandle() const { return Handle; }
    std::uint32_t GetOffset() const { return Offset; }

private:
    // The address of a byte of the region for one copy; the groupware lock nests, so
    // this works while the block is locked by its user too. Null for a bad handle.
    unsigned char* Open(std::uint32_t offset) const;
    void Close() const;
    void EndLock();

    ZMEMHANDLE Handle = 0;
    std::uint32_t Offset = 0;
    unsigned char InlineBuffer[kInlineSize] = {};
    std::uint32_t Size = 0;
    std::uint32_t Locked = 0;
    std::uint32_t AllocatedByThisClass = 0;
};
