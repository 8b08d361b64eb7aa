// Memory blocks behind handles, with nested locks.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    // Text-list entries appended but not yet written in (zphListAppendEntry): their length
    // words and texts, for a list after a type word (listPrefix) or not. The capacity
    // already holds them, so writing them in neither fails nor moves the block.
    std::string asideLengths, asideTexts;
    std::vector<std::uint32_t> asideAt;  // where each kept-aside text begins
    bool listPrefix = false;
    ~MemBlock() override { std::free(bytes); }
};

MemBlock* rawBlock(ZMEMHANDLE h) { return static_cast<MemBlock*>(handleGet(h, Kind::Memory)); }

std::uint16_t getU16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Writes the entries kept aside into the list: its texts move once for the whole run.
void settle(MemBlock* b) {
    if (b->asideLengths.empty()) return;
    unsigned char* list = b->bytes + (b->listPrefix ? 2 : 0);
    const std::uint32_t count = getU16(list);
    const std::uint32_t at = static_cast<std::uint32_t>(list - b->bytes) + 2 + 2 * count;  // the first text
    const auto lengths = static_cast<std::uint32_t>(b->asideLengths.size());
    const auto texts = static_cast<std::uint32_t>(b->asideTexts.size());
    std::memmove(b->bytes + at + lengths, b->bytes + at, b->size - at);
    std::memcpy(b->bytes + at, b->asideLengths.data(), lengths);
    std::memcpy(b->bytes + b->size + lengths, b->asideTexts.data(), texts);
    const std::uint32_t now = count + lengths / 2;
    list[0] = static_cast<unsigned char>(now);
    list[1] = static_cast<unsigned char>(now >> 8);
    b->size += lengths + texts;
    b->asideLengths.clear();
    b->asideTexts.clear();
    b->asideAt.clear();
}

// The text list a block holds after `head` bytes (its type word, or none): its stored count and
// where its texts begin, the entries kept aside for the other form written in first.
// ZERR_BAD_ARGUMENT when the block cannot hold a count, ZERR_DB_CORRUPT when the lengths
// would run past it.
ZSTATUS listLayout(MemBlock* b, std::uint32_t head, std::uint32_t* stored, std::uint32_t* textsAt) {
    if (b->listPrefix != (head != 0)) settle(b);
    if (b->size < head + 2) return ZERR_BAD_ARGUMENT;
    *stored = getU16(b->bytes + head);
    *textsAt = head + 2 + 2 * *stored;
    return *textsAt > b->size ? ZERR_DB_CORRUPT : 0;
}

// Every read, lock or resize of a block comes here, so none sees a list without the
// entries appended to it.
MemBlock* block(ZMEMHANDLE h) {
    MemBlock* b = rawBlock(h);
    if (b) settle(b);
    return b;
}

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
    MemBlock* b = rawBlock(h);
    if (!b || (owner && b->owner && b->owner != owner)) return false;
    b->owner = owner;
    return true;
}

ZHANDLE memoryOwner(ZMEMHANDLE h) {
    MemBlock* b = rawBlock(h);
    return b ? b->owner : 0;
}

bool memoryFreeOwned(ZMEMHANDLE h, ZHANDLE owner) {
    MemBlock* b = rawBlock(h);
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
    MemBlock* b = rawBlock(h);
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

ZSTATUS zphListAppendEntry(ZMEMHANDLE list, int prefix, const char* text, uint16_t len, uint16_t* size) {
    ZPH_ENTER("zphListAppendEntry");
    // A note's value grows through the note, which minds its summary room.
    if (memoryOwner(list)) return ZERR_BAD_ARGUMENT;
    std::uint32_t total = 0;
    if (ZSTATUS s = memoryListAppend(list, prefix, text, len, &total)) return s;
    if (size) *size = static_cast<uint16_t>(total);
    return 0;
}

ZSTATUS zphListReadEntry(ZMEMHANDLE list, int prefix, uint16_t index, const char** text, uint16_t* len) {
    ZPH_ENTER("zphListReadEntry");
    return memoryListRead(list, prefix, index, text, len);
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

std::uint32_t memorySize(ZMEMHANDLE h) {
    MemBlock* b = rawBlock(h);
    return b ? b->size + static_cast<std::uint32_t>(b->asideLengths.size() + b->asideTexts.size()) : 0;
}

ZSTATUS memoryListAppend(ZMEMHANDLE h, int prefix, const char* text, std::uint16_t len, std::uint32_t* size) {
    MemBlock* b = rawBlock(h);
    if (!b) return ZERR_BAD_HANDLE;
    if (len && !text) return ZERR_BAD_ARGUMENT;
    // Locked, the block's address is someone's: the entry waits for no later unlock.
    if (b->locks > 0) return ZERR_BLOCK_LOCKED;
    if (prefix && (b->size < 2 || getU16(b->bytes) != ZTYPE_TEXT_LIST)) return ZERR_BAD_ARGUMENT;
    std::uint32_t stored = 0, textsAt = 0;
    if (ZSTATUS s = listLayout(b, prefix ? 2u : 0u, &stored, &textsAt)) return s;
    const std::uint32_t count = stored + static_cast<std::uint32_t>(b->asideLengths.size() / 2);
    const std::uint32_t total = memorySize(h) + 2u + len;
    // Refused before anything changes: a list holds 65,535 entries in 65,535 bytes.
    if (count >= 0xFFFF || total > 65535) return ZERR_BAD_ARGUMENT;
    std::string copy(text ? text : "", len);  // the text may lie in the block itself
    if (total > b->capacity) {
        // Grows ahead, so that a list built entry by entry is not copied at every entry.
        const std::uint32_t grown = std::max(total, std::min<std::uint32_t>(2 * b->capacity, 65535));
        auto* moved = static_cast<unsigned char*>(std::realloc(b->bytes, grown));
        if (!moved) return ZERR_NO_MEMORY;
        b->bytes = moved;
        b->capacity = grown;
    }
    b->listPrefix = prefix != 0;
    b->asideLengths.push_back(static_cast<char>(len & 0xFF));
    b->asideLengths.push_back(static_cast<char>(len >> 8));
    b->asideAt.push_back(static_cast<std::uint32_t>(b->asideTexts.size()));
    b->asideTexts += copy;
    *size = total;
    return 0;
}

ZSTATUS memoryListRead(ZMEMHANDLE h, int prefix, std::uint16_t index, const char** text, std::uint16_t* len) {
    MemBlock* b = rawBlock(h);
    if (!b) return ZERR_BAD_HANDLE;
    if (!text) return ZERR_BAD_ARGUMENT;
    const std::uint32_t head = prefix ? 2u : 0u;
    std::uint32_t stored = 0, textsAt = 0;
    if (ZSTATUS s = listLayout(b, head, &stored, &textsAt)) return s;
    std::uint16_t length = 0;
    if (index < stored) {
        std::uint32_t at = textsAt;
        for (std::uint32_t i = 0; i < index; ++i) at += getU16(b->bytes + head + 2 + 2 * i);
        length = getU16(b->bytes + head + 2 + 2 * index);
        if (at + length > b->size) return ZERR_DB_CORRUPT;
        *text = reinterpret_cast<const char*>(b->bytes + at);
    } else {
        // A kept-aside entry is read where it waits: nothing is written in for it.
        const std::uint32_t k = index - stored;
        if (k >= b->asideAt.size()) return ZERR_BAD_ARGUMENT;
        length = getU16(reinterpret_cast<const unsigned char*>(b->asideLengths.data()) + 2 * k);
        *text = b->asideTexts.data() + b->asideAt[k];
    }
    if (len) *len = length;
    return 0;
}

bool memoryListCount(ZMEMHANDLE h, int prefix, std::uint16_t* count) {
    MemBlock* b = rawBlock(h);
    if (!b || !count) return false;
    const std::uint32_t head = prefix ? 2u : 0u;
    std::uint32_t stored = 0, textsAt = 0;
    if (listLayout(b, head, &stored, &textsAt) != 0) return false;
    std::uint32_t texts = 0;
    for (std::uint32_t i = 0; i < stored; ++i) texts += getU16(b->bytes + head + 2 + 2 * i);
    if (texts > b->size - textsAt) return false;
    *count = static_cast<std::uint16_t>(stored + b->asideAt.size());
    return true;
}

std::uint16_t memoryTypeWord(ZMEMHANDLE h) {
    MemBlock* b = rawBlock(h);
    return b && b->size >= 2 ? getU16(b->bytes) : 0;
}

}  // namespace zephrin
