// Memory blocks behind handles, with nested locks.

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/zephrin/internal.h"

namespace zephrin {
namespace {

struct MemBlock : Object {
    std::uint16_t type = 0;
    unsigned char* bytes = nullptr;
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
    std::uint32_t locks = 0;
    ZHANDLE owner = 0;
    ~MemBlock() override { std::free(bytes); }
};

MemBlock* block(ZMEMHANDLE h) { return static_cast<MemBlock*>(handleGet(h, Kind::Memory)); }

// A new block of size bytes: copied from bytes when given, else zeroed.
ZSTATUS allocate(uint16_t type, uint32_t size, ZMEMHANDLE* h, const void* bytes = nullptr) {
    if (!h) return ZERR_BAD_ARGUMENT;
    if (size > 0x7FFFFFFFu || size > memoryMaxBlock()) return ZERR_NO_MEMORY;
    auto b = std::make_unique<MemBlock>();
    b->type = type;
    b->capacity = size ? size : 1;
    b->bytes = static_cast<unsigned char*>(bytes ? std::malloc(b->capacity) : std::calloc(b->capacity, 1));
    if (!b->bytes) return ZERR_NO_MEMORY;
    if (bytes && size) std::memcpy(b->bytes, bytes, size);
    b->size = size;
    ZHANDLE issued = handleIssue(Kind::Memory, std::move(b));
    if (!issued) return ZERR_NO_MEMORY;
    *h = issued;
    return 0;
}

std::atomic<std::uint64_t> resizes{0};

ZSTATUS resize(ZMEMHANDLE h, uint32_t size) {
    ++resizes;
    MemBlock* b = block(h);
    if (!b) return ZERR_BAD_HANDLE;
    if (size > 0x7FFFFFFFu || size > memoryMaxBlock()) return ZERR_NO_MEMORY;
    if (b->locks > 0 && size > b->size) return ZERR_BLOCK_LOCKED;
    if (size <= b->capacity) {
        // Within the capacity the address stays; a shrink never moves, even while locked.
        if (size > b->size) std::memset(b->bytes + b->size, 0, size - b->size);
        b->size = size;
        return 0;
    }
    auto* grown = static_cast<unsigned char*>(std::realloc(b->bytes, size));
    if (!grown) return ZERR_NO_MEMORY;
    std::memset(grown + b->size, 0, size - b->size);
    b->bytes = grown;
    b->size = size;
    b->capacity = size;
    return 0;
}

void* lock(ZMEMHANDLE h) {
    MemBlock* b = block(h);
    if (!b) return nullptr;
    ++b->locks;
    return b->bytes;
}

ZSTATUS unlock(ZMEMHANDLE h) {
    MemBlock* b = block(h);
    if (!b) return ZERR_BAD_HANDLE;
    if (b->locks > 0) --b->locks;
    return 0;
}

}  // namespace

bool memorySetOwner(ZMEMHANDLE h, ZHANDLE owner) {
    MemBlock* b = block(h);
    if (!b || (owner && b->owner && b->owner != owner)) return false;
    b->owner = owner;
    return true;
}

ZHANDLE memoryOwner(ZMEMHANDLE h) {
    MemBlock* b = block(h);
    return b ? b->owner : 0;
}

bool memoryFreeOwned(ZMEMHANDLE h, ZHANDLE owner) {
    MemBlock* b = block(h);
    if (!b || b->owner != owner) return false;
    return handleRelease(h, Kind::Memory);
}

std::uint64_t memoryResizes() { return resizes.load(); }

unsigned char* memoryBytes(ZMEMHANDLE h, std::uint32_t* size) {
    MemBlock* b = block(h);
    if (!b) return nullptr;
    if (size) *size = b->size;
    return b->bytes;
}

ZMEMHANDLE memoryFromBytes(std::uint16_t type, const void* bytes, std::uint32_t size) {
    ZMEMHANDLE h = 0;
    return allocate(type, size, &h, size ? bytes : nullptr) ? 0 : h;
}

std::uint32_t memoryMaxBlock() {
    // Asked at every allocation (under the API's lock): read again only once settings change.
    static std::uint64_t seen = 0;
    static std::uint32_t kept = 0;
    if (std::uint64_t now = settingsGeneration(); now != seen) {
        std::int64_t limit = settingInt("ZPH_MAX_BLOCK", 256ll * 1024 * 1024);
        kept = limit <= 0 || limit > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<std::uint32_t>(limit);
        seen = now;
    }
    return kept;
}

}  // namespace zephrin

using namespace zephrin;

extern "C" {

ZSTATUS zphMemAlloc(uint16_t type, uint32_t size, ZMEMHANDLE* h) {
    ZPH_ENTER("zphMemAlloc");
    return allocate(type, size, h);
}

ZSTATUS zphMemRealloc(ZMEMHANDLE h, uint32_t size) {
    ZPH_ENTER("zphMemRealloc");
    return resize(h, size);
}

ZSTATUS zphMemSize(ZMEMHANDLE h, uint32_t* size) {
    ZPH_ENTER("zphMemSize");
    MemBlock* b = block(h);
    if (!b) return ZERR_BAD_HANDLE;
    if (!size) return ZERR_BAD_ARGUMENT;
    *size = b->size;
    return 0;
}

ZSTATUS zphMemFree(ZMEMHANDLE h) {
    ZPH_ENTER("zphMemFree");
    MemBlock* b = block(h);
    // A block that a note owns is freed with its item or its note, never by the caller.
    if (!b || b->owner) return ZERR_BAD_HANDLE;
    return handleRelease(h, Kind::Memory) ? 0 : ZERR_BAD_HANDLE;
}

void* zphMemLock(ZMEMHANDLE h) {
    Guard g(apiMutex());
    if (injected("zphMemLock") || !started()) return nullptr;
    return lock(h);
}

ZSTATUS zphMemUnlock(ZMEMHANDLE h) {
    ZPH_ENTER("zphMemUnlock");
    return unlock(h);
}

ZSTATUS zphMemLockCount(ZMEMHANDLE h, uint32_t* count) {
    ZPH_ENTER("zphMemLockCount");
    MemBlock* b = block(h);
    if (!b) return ZERR_BAD_HANDLE;
    if (!count) return ZERR_BAD_ARGUMENT;
    *count = b->locks;
    return 0;
}

ZSTATUS zphBlockAlloc(uint16_t type, uint32_t size, ZBLOCKID* b) {
    ZPH_ENTER("zphBlockAlloc");
    if (!b) return ZERR_BAD_ARGUMENT;
    ZMEMHANDLE h = 0;
    if (ZSTATUS st = allocate(type, size, &h)) return st;
    b->pool = h;
    b->block = 0;
    return 0;
}

ZSTATUS zphBlockRealloc(ZBLOCKID b, uint32_t size) {
    ZPH_ENTER("zphBlockRealloc");
    if (b.block != 0) return ZERR_BAD_ARGUMENT;
    return resize(b.pool, size);
}

void* zphBlockLock(ZBLOCKID b) {
    Guard g(apiMutex());
    if (injected("zphBlockLock") || !started()) return nullptr;
    MemBlock* m = block(b.pool);
    if (!m || b.block > m->size) return nullptr;
    ++m->locks;
    return m->bytes + b.block;
}

ZSTATUS zphBlockUnlock(ZBLOCKID b) {
    ZPH_ENTER("zphBlockUnlock");
    return unlock(b.pool);
}

}  // extern "C"

namespace zephrin {

bool memoryView(ZMEMHANDLE h, MemView& view) {
    MemBlock* b = block(h);
    if (!b) return false;
    view = MemView{b->type, b->bytes, b->size, b->locks};
    return true;
}

ZSTATUS memoryResize(ZMEMHANDLE h, std::uint32_t size) { return resize(h, size); }

}  // namespace zephrin
