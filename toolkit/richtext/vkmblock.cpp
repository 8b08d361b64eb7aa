// Memory blocks of rich text.

#include "toolkit/richtext/vkmblock.h"

#include <algorithm>
#include <cstring>

namespace {
// Manages one region of memory that sits either in a small buffer inside the object or behind a
// memory handle at an offset. A handle of 0 selects the buffer, and Open makes that choice for the
// reading, writing and copying methods, which pair it with Close. AllocatedByThisClass tells a
// region taken here from an attached one, and Free releases the handle only for the first. The Try
// methods return a failure as a plain status, and their counterparts pass the same status through
// VkRaiseStatus.
constexpr const char* kSource = "vkmblock";
constexpr std::uint32_t kMaxWord = 0xFFFF;
}  // namespace

// The qualified name fixes the call to this class's Free: overrides in derived classes no longer
// run once their part is destroyed.
VkMemoryBlock::~VkMemoryBlock() { VkMemoryBlock::Free(); }

// An empty block also has no handle and counts as inline here; IsEmpty tells the two apart by the
// size.
bool VkMemoryBlock::IsInline() const { return Handle == 0; }

bool VkMemoryBlock::IsEmpty() const { return Handle == 0 && Size == 0; }

// Must run before Handle changes, because the unlock goes to the handle held now. Inline blocks
// only drop the flag.
void VkMemoryBlock::EndLock() {
    if (!Locked) return;
    Locked = 0;
    if (Handle) zphMemUnlock(Handle);
}

void VkMemoryBlock::Free() {
    EndLock();
    // An attached handle belongs to someone else and is merely forgotten.
    if (AllocatedByThisClass && Handle) zphMemFree(Handle);
    AllocatedByThisClass = 0;
    Handle = 0;
    Offset = 0;
    Size = 0;
    std::memset(InlineBuffer, 0, sizeof InlineBuffer);
}

VKSTATUS VkMemoryBlock::Allocate(std::uint32_t size, bool forceHandle) {
    VKSTATUS status = TryAllocate(size, forceHandle);
    return status ? VkRaiseStatus(status) : 0;
}

VKSTATUS VkMemoryBlock::TryAllocate(std::uint32_t size, bool forceHandle) {
    if (AllocatedByThisClass) return VKERR_ALREADY_ALLOCATED;
    VK_ASSERT(IsEmpty(), kSource);
    VK_ASSERT(!IsLocked(), kSource);
    VK_ASSERT(size > 0, kSource);
    EndLock();
    // A size of 24 still fits the buffer and 25 takes a handle. An inline region leaves
    // AllocatedByThisClass at 0, since there is no handle to release later.
    if (!forceHandle && size <= kInlineSize) {
        Handle = 0;
        Offset = 0;
        Size = size;
        std::memset(InlineBuffer, 0, sizeof InlineBuffer);
        return 0;
    }
    ZMEMHANDLE h = 0;
    if (ZSTATUS s = zphMemAlloc(0, size, &h)) return s;
    // A zero handle cannot be stored as a success: the rest of the class would take the block for
    // an inline one.
    if (h == 0) VkThrowStatus(VKERR_NO_MEMORY);
    AllocatedByThisClass = 1;
    Handle = h;
    Offset = 0;
    Size = size;
    return 0;
}

VKSTATUS VkMemoryBlock::Deallocate() {
    VK_ASSERT(!IsEmpty(), kSource);
    VK_ASSERT(!IsLocked(), kSource);
    EndLock();
    if (Handle) zphMemFree(Handle);
    AllocatedByThisClass = 0;
    Handle = 0;
    Offset = 0;
    Size = 0;
    return 0;
}

VKSTATUS VkMemoryBlock::Attach(ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size) {
    if (AllocatedByThisClass) {
        if (Size == 0) return VkRaiseStatus(VKERR_CORRUPT);
        VK_ASSERT(!AllocatedByThisClass, kSource);
    }
    VK_ASSERT(!IsLocked(), kSource);
    EndLock();
    if (size == 0) return 0;
    // The region is borrowed: the ownership flag is not set here, so Free will not release this
    // handle.
    Handle = handle;
    Offset = offset;
    Size = size;
    return 0;
}

VKSTATUS VkMemoryBlock::AttachTo(const VkMemoryBlock& other, std::uint32_t length, std::uint32_t offset) {
    // The sum is taken in 64 bits. In 32 bits, offset 0xFFFFFFF0 plus length 0x20 would wrap to
    // 0x10 and pass the check.
    if (std::uint64_t(offset) + length > other.Size) return VkRaiseStatus(VKERR_CORRUPT);
    // Inline bytes have no handle to share, so this block gets its own copy and later writes to
    // one do not show in the other. memmove also covers a block cut down to a part of itself.
    if (other.IsInline()) {
        if (AllocatedByThisClass) return VkRaiseStatus(VKERR_CORRUPT);
        EndLock();
        std::memmove(InlineBuffer, other.InlineBuffer + offset, length);
        Handle = 0;
        Offset = 0;
        Size = length;
        return 0;
    }
    // Offsets add up: a source at offset 100 and a part at 8 give a region at 108 of the same
    // handle.
    return Attach(other.Handle, other.Offset + offset, length);
}

// A handle is locked anew on each call, so a non-null result needs one Close. After a null result
// there is nothing to close.
unsigned char* VkMemoryBlock::Open(std::uint32_t offset) const {
    if (Handle == 0) return const_cast<unsigned char*>(InlineBuffer) + offset;
    auto* base = static_cast<unsigned char*>(zphMemLock(Handle));
    if (!base) return nullptr;
    return base + Offset + offset;
}

void VkMemoryBlock::Close() const {
    if (Handle) zphMemUnlock(Handle);
}

void* VkMemoryBlock::Lock(std::uint32_t offset) {
    VK_ASSERT(!IsLocked(), kSource);
    Locked = 1;
    return Open(offset);
}

void VkMemoryBlock::Unlock() {
    VK_ASSERT(IsLocked(), kSource);
    Locked = 0;
    Close();
}

VKSTATUS VkMemoryBlock::GetBlockID(ZBLOCKID* blockid) const {
    VK_ASSERT(blockid != nullptr, kSource);
    // Inline data has no handle that a block id could name. An empty block passes and yields pool
    // 0 and block 0.
    if (Handle == 0 && Size != 0) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    // The block field has 16 bits: offset 65535 still fits, 65536 would be cut to 0.
    if (Offset > kMaxWord) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    blockid->pool = Handle;
    blockid->block = static_cast<std::uint16_t>(Offset);
    return 0;
}

VKSTATUS VkMemoryBlock::TryRead(std::uint32_t length, void* destination, std::uint32_t offset) const {
    if (length == 0 || !destination) return VKERR_INVALID_PARAMETER;
    if (std::uint64_t(offset) + length > Size) return VKERR_RT_INVALID;
    unsigned char* p = Open(offset);
    if (!p) return VKERR_CORRUPT;
    std::memcpy(destination, p, length);
    Close();
    return 0;
}

VKSTATUS VkMemoryBlock::Read(std::uint32_t length, void* destination, std::uint32_t offset) const {
    VKSTATUS status = TryRead(length, destination, offset);
    return status ? VkRaiseStatus(status) : 0;
}

VKSTATUS VkMemoryBlock::Write(std::uint32_t length, const void* source, std::uint32_t offset) {
    if (length == 0 || !source) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (std::uint64_t(offset) + length > Size) return VkRaiseStatus(VKERR_CORRUPT);
    unsigned char* p = Open(offset);
    if (!p) return VkRaiseStatus(VKERR_CORRUPT);
    // memmove lets the source lie inside this same region.
    std::memmove(p, source, length);
    Close();
    return 0;
}

VKSTATUS VkMemoryBlock::TryReadStructure(std::uint16_t type, void* destination, std::uint32_t offset,
                                         std::uint32_t count) const {
    if (!destination) return VKERR_INVALID_PARAMETER;
    // The space is counted with zphOdsLength, not with the size of the structure in memory, and
    // widened before the multiplication so a large count cannot wrap. A caller must size the
    // destination for count structures itself.
    if (std::uint64_t(zphOdsLength(type)) * count + offset > Size) return VKERR_RT_INVALID;
    VK_ASSERT(count > 0 && count < kMaxWord, kSource);
    unsigned char* p = Open(offset);
    if (!p) return VKERR_CORRUPT;
    // The call takes the address of the pointer, so it gets a copy and p stays as Open returned
    // it.
    const void* src = p;
    ZSTATUS s = zphOdsRead(&src, type, destination, static_cast<std::uint16_t>(count));
    Close();
    return s;
}

VKSTATUS VkMemoryBlock::ReadStructure(std::uint16_t type, void* destination, std::uint32_t offset,
                                      std::uint32_t count) const {
    VKSTATUS status = TryReadStructure(type, destination, offset, count);
    return status ? VkRaiseStatus(status) : 0;
}

VKSTATUS VkMemoryBlock::WriteStructure(std::uint16_t type, const void* source, std::uint32_t offset,
                                       std::uint32_t count) {
    if (!source) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (std::uint64_t(zphOdsLength(type)) * count + offset > Size) return VkRaiseStatus(VKERR_CORRUPT);
    VK_ASSERT(count > 0 && count < kMaxWord, kSource);
    unsigned char* p = Open(offset);
    if (!p) return VkRaiseStatus(VKERR_CORRUPT);
    void* dst = p;
    ZSTATUS s = zphOdsWrite(&dst, type, source, static_cast<std::uint16_t>(count));
    Close();
    return s ? VkRaiseStatus(s) : 0;
}

VKSTATUS VkMemoryBlock::CopyFrom(const VkMemoryBlock& source, std::uint32_t destinationOffset, std::uint32_t length) {
    VKSTATUS status = TryCopyFrom(source, destinationOffset, length);
    return status ? VkRaiseStatus(status) : 0;
}

VKSTATUS VkMemoryBlock::TryCopyFrom(const VkMemoryBlock& source, std::uint32_t destinationOffset,
                                    std::uint32_t length) {
    // The test comes before 0 is turned into the full size, so a length beyond the source is
    // refused instead of shortened.
    if (length > source.Size) return VKERR_INVALID_PARAMETER;
    if (length == 0) length = source.Size;
    if (std::uint64_t(destinationOffset) + length > Size) return VKERR_CORRUPT;
    // Reached with length 0 only when the source is empty, which counts as a successful copy of
    // nothing.
    if (length == 0) return 0;
    unsigned char* from = source.Open(0);
    unsigned char* to = Open(destinationOffset);
    VKSTATUS status = 0;
    // Both regions may lie behind one handle and overlap, hence memmove. Each side is closed below
    // only if it was opened.
    if (from && to) std::memmove(to, from, length);
    else status = VKERR_CORRUPT;
    if (to) Close();
    if (from) source.Close();
    return status;
}

VKSTATUS VkMemoryBlock::MoveBytes(std::uint32_t length, std::int32_t delta, std::uint32_t offset) {
    if (length == 0 || delta == 0) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    // Signed 64-bit arithmetic keeps a move below the start visible: offset 4 with delta -8 gives
    // -4 and is refused.
    std::int64_t target = std::int64_t(offset) + delta;
    if (target < 0 || std::uint64_t(target) + length > Size) return VkRaiseStatus(VKERR_CORRUPT);
    unsigned char* p = Open(0);
    if (!p) return VkRaiseStatus(VKERR_CORRUPT);
    // memmove copies from the far end of an overlap first.
    std::memmove(p + target, p + offset, length);
    Close();
    return 0;
}

VKSTATUS VkMemoryBlock::Resize(std::uint32_t newSize, bool forceHandle) {
    VK_ASSERT(!IsEmpty(), kSource);
    VK_ASSERT(newSize > 0, kSource);
    VK_ASSERT(newSize <= Size, kSource);
    if (newSize == Size) return 0;
    // The bytes may move to other storage below, so a pointer obtained from Lock must not be used
    // after a shrink.
    EndLock();
    if (!forceHandle && newSize <= kInlineSize) {
        if (IsInline()) {
            Size = newSize;
            return 0;
        }
        if (AllocatedByThisClass) {
            // The buffer starts zeroed, so after a shrink to 10 bytes the remaining 14 bytes of
            // the inline buffer are zero. The bytes are saved before the handle is freed.
            unsigned char keep[kInlineSize] = {};
            if (unsigned char* p = Open(0)) {
                std::memcpy(keep, p, newSize);
                Close();
            }
            zphMemFree(Handle);
            std::memcpy(InlineBuffer, keep, sizeof keep);
            AllocatedByThisClass = 0;
            Handle = 0;
            Offset = 0;
            Size = newSize;
            return 0;
        }
    }
    // An inline block gets here only when forceHandle is set, and its bytes then move into a new
    // handle that this block owns.
    if (IsInline()) {
        ZMEMHANDLE h = 0;
        if (ZSTATUS s = zphMemAlloc(0, newSize, &h)) return VkRaiseStatus(s);
        if (h == 0) VkThrowStatus(VKERR_NO_MEMORY);
        if (void* p = zphMemLock(h)) {
            std::memcpy(p, InlineBuffer, newSize);
            zphMemUnlock(h);
        }
        std::memset(InlineBuffer, 0, sizeof InlineBuffer);
        AllocatedByThisClass = 1;
        Handle = h;
        Offset = 0;
        Size = newSize;
        return 0;
    }
    if (ZSTATUS s = zphMemRealloc(Handle, Offset + newSize)) return VkRaiseStatus(s);
    Size = newSize;
    return 0;
}

void VkMemoryBlock::Swap(VkMemoryBlock& other) {
    std::swap(Handle, other.Handle);
    std::swap(Offset, other.Offset);
    std::swap(Size, other.Size);
    // The lock and ownership flags travel with the handle they describe. Inline bytes are copied,
    // so a pointer from an inline Lock still points into the old object.
    std::swap(Locked, other.Locked);
    std::swap(AllocatedByThisClass, other.AllocatedByThisClass);
    unsigned char tmp[kInlineSize];
    std::memcpy(tmp, InlineBuffer, kInlineSize);
    std::memcpy(InlineBuffer, other.InlineBuffer, kInlineSize);
    std::memcpy(other.InlineBuffer, tmp, kInlineSize);
}
