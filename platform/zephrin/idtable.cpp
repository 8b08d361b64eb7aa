// ID tables: a memory block that starts with the table header (flag 0x8000: walk it only
// through the scan call) and holds the stand-in's sorted array of 32-bit IDs.
//
// Block layout after the 10-byte header: u16 pad, u32 count, u32 scan position, then
// the IDs in ascending order; the block keeps room for more IDs than it holds.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/zephrin/internal.h"

namespace zephrin {
namespace {

// Keeps sets of 32-bit IDs, each in one memory block as an ascending array without duplicates.
// Exported calls turn the handle into a view of the block, and those that modify an existing table
// also require it to be unlocked. Single IDs are found by binary search and shifted in place,
// while whole-table operations work on copies and write the result back. Growing the block makes
// earlier views and ID pointers stale, so they must be fetched again. Every change of the count
// also restarts the table's scan.
constexpr std::uint16_t kTableType = 0x031F;  // type word of the blocks that are ID tables
// The 10-byte header and the 2-byte pad put the count at 12; two 4-byte fields later the IDs begin
// at 20.
constexpr std::uint32_t kCountAt = 12;
constexpr std::uint32_t kScanAt = 16;
constexpr std::uint32_t kIdsAt = 20;

// Copies the bytes instead of casting the pointer, so no alignment is needed.
std::uint32_t word(const unsigned char* p, std::uint32_t at) {
    std::uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

void setWord(unsigned char* p, std::uint32_t at, std::uint32_t v) { std::memcpy(p + at, &v, 4); }

// The table behind a handle; false for a handle that is no ID table.
bool table(ZIDTABLE h, MemView& v) {
    // The order matters: type and size are read only once the view is filled, and the size test
    // keeps the header reads inside the block and the subtraction below from wrapping.
    if (!memoryView(h, v) || v.type != kTableType || v.size < kIdsAt) return false;
    std::uint32_t count = word(v.bytes, kCountAt);
    // A count larger than the block's room is refused, so the other functions may walk all counted
    // IDs without further checks. A block of 84 bytes has room for (84 - 20) / 4 = 16.
    return count <= (v.size - kIdsAt) / 4;
}

// The pointer holds only until the block is resized.
std::uint32_t* ids(MemView& v) { return reinterpret_cast<std::uint32_t*>(v.bytes + kIdsAt); }

// Fills just the first 10 bytes; count and scan position keep the zeros the block was created
// with.
ZSTATUS writeHeader(ZMEMHANDLE h) {
    MemView v;
    memoryView(h, v);
    const std::uint32_t step = 4;
    const std::uint16_t reserved = 0, runs = 0, flags = 0x8000;
    std::memcpy(v.bytes, &step, 4);
    std::memcpy(v.bytes + 4, &reserved, 2);
    std::memcpy(v.bytes + 6, &runs, 2);
    std::memcpy(v.bytes + 8, &flags, 2);
    return 0;
}

// Makes room for `count` IDs (growing by doubling) and stores the count; the scan restarts.
ZSTATUS reserve(ZIDTABLE h, MemView& v, std::uint32_t count) {
    // Only the room changes here. The count and scan position are left to setCount(), which
    // callers run after writing the IDs.
    std::uint32_t room = (v.size - kIdsAt) / 4;
    if (count > room) {
        if (count > (0x7FFFFFFFu - kIdsAt) / 4) return ZERR_NO_MEMORY;
        // At least 16 and otherwise double: a full table of 16 asked for 17 grows to 32 IDs, a
        // block of 20 + 128 = 148 bytes.
        std::uint64_t want = std::max<std::uint64_t>(count, std::max<std::uint64_t>(16, 2ull * room));
        want = std::min<std::uint64_t>(want, (0x7FFFFFFFu - kIdsAt) / 4);
        ZSTATUS st = memoryResize(h, static_cast<std::uint32_t>(kIdsAt + 4 * want));
        if (st && want > count)  // near the block limit: just the room asked for
            st = memoryResize(h, kIdsAt + 4 * count);
        if (st) return st;
        // The view still describes the block before the resize, so it is read again for the
        // caller.
        memoryView(h, v);
    }
    return 0;
}

// Any insertion or removal shifts indexes, so a stored scan position would no longer point at the
// same ID; it goes back to 0.
void setCount(MemView& v, std::uint32_t count) {
    setWord(v.bytes, kCountAt, count);
    setWord(v.bytes, kScanAt, 0);
}

// A table that a call may change: it must not be locked.
ZSTATUS changeable(ZIDTABLE h, MemView& v) {
    if (!table(h, v)) return ZERR_BAD_HANDLE;
    return v.locks ? ZERR_BLOCK_LOCKED : 0;
}

// The new IDs must be ascending and free of duplicates, since nothing is sorted here and later
// searches depend on it. If no room can be had, it returns before writing any ID.
ZSTATUS replaceAll(ZIDTABLE h, MemView& v, const std::vector<std::uint32_t>& next) {
    if (ZSTATUS st = reserve(h, v, static_cast<std::uint32_t>(next.size()))) return st;
    if (!next.empty()) std::memcpy(ids(v), next.data(), next.size() * 4);
    setCount(v, static_cast<std::uint32_t>(next.size()));
    return 0;
}

// Returns a copy, which stays valid when the block is resized or overwritten.
std::vector<std::uint32_t> contents(MemView& v) {
    std::uint32_t n = word(v.bytes, kCountAt);
    return std::vector<std::uint32_t>(ids(v), ids(v) + n);
}

// Starts with room for 16 IDs, so small tables need no resize. The zeroed bytes already mean an
// empty table, and the handle is passed out only on success.
ZSTATUS create(ZIDTABLE* out) {
    const std::vector<unsigned char> empty(kIdsAt + 16 * 4, 0);
    ZMEMHANDLE h = memoryFromBytes(kTableType, empty.data(), static_cast<std::uint32_t>(empty.size()));
    if (!h) return ZERR_NO_MEMORY;
    writeHeader(h);
    *out = h;
    return 0;
}

}  // namespace
}  // namespace zephrin

using namespace zephrin;

extern "C" {

ZSTATUS zphIDCreate(uint16_t entrySize, ZIDTABLE* out) {
    ZPH_ENTER("zphIDCreate");
    if (entrySize != 4 || !out) return ZERR_BAD_ARGUMENT;
    return create(out);
}

ZSTATUS zphIDDestroy(ZIDTABLE h) {
    ZPH_ENTER("zphIDDestroy");
    MemView v;
    // Tested before the release so that a handle to some other kind of memory block is not freed
    // here.
    if (!table(h, v)) return ZERR_BAD_HANDLE;
    return handleRelease(h, Kind::Memory) ? 0 : ZERR_BAD_HANDLE;
}

ZSTATUS zphIDInsert(ZIDTABLE h, uint32_t id, int* inserted) {
    ZPH_ENTER("zphIDInsert");
    MemView v;
    if (ZSTATUS st = changeable(h, v)) return st;
    std::uint32_t n = word(v.bytes, kCountAt);
    std::uint32_t* first = ids(v);
    std::uint32_t* at = std::lower_bound(first, first + n, id);
    // An ID that is already there changes nothing, so a scan in progress keeps its place.
    if (at != first + n && *at == id) {
        if (inserted) *inserted = 0;
        return 0;
    }
    // The place is kept as an index because reserve() may leave the old pointer stale. Inserting
    // 30 into 10, 20, 40 gives index 2, and one ID moves up.
    std::size_t index = static_cast<std::size_t>(at - first);
    if (ZSTATUS st = reserve(h, v, n + 1)) return st;
    first = ids(v);
    std::memmove(first + index + 1, first + index, (n - index) * 4);
    first[index] = id;
    setCount(v, n + 1);
    if (inserted) *inserted = 1;
    return 0;
}

ZSTATUS zphIDDelete(ZIDTABLE h, uint32_t id, int* deleted) {
    ZPH_ENTER("zphIDDelete");
    MemView v;
    if (ZSTATUS st = changeable(h, v)) return st;
    std::uint32_t n = word(v.bytes, kCountAt);
    std::uint32_t* first = ids(v);
    std::uint32_t* at = std::lower_bound(first, first + n, id);
    bool found = at != first + n && *at == id;
    if (found) {
        // Closes the gap: with 4 IDs and a hit at index 1, 4 - 1 - 1 = 2 IDs move down. The block
        // keeps its size. Deleting within a scan loop sends the scan back to the first ID.
        std::memmove(at, at + 1, static_cast<std::size_t>(first + n - at - 1) * 4);
        setCount(v, n - 1);
    }
    if (deleted) *deleted = found ? 1 : 0;
    return 0;
}

ZSTATUS zphIDInsertTable(ZIDTABLE h, ZIDTABLE other) {
    ZPH_ENTER("zphIDInsertTable");
    MemView v, o;
    if (ZSTATUS st = changeable(h, v)) return st;
    if (!table(other, o)) return ZERR_BAD_HANDLE;
    // Both sides are copied first, so passing the same table twice works. The other table is only
    // read and may be locked.
    std::vector<std::uint32_t> a = contents(v), b = contents(o), r;
    r.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(r));
    return replaceAll(h, v, r);
}

ZSTATUS zphIDDeleteTable(ZIDTABLE h, ZIDTABLE other) {
    ZPH_ENTER("zphIDDeleteTable");
    MemView v, o;
    if (ZSTATUS st = changeable(h, v)) return st;
    if (!table(other, o)) return ZERR_BAD_HANDLE;
    std::vector<std::uint32_t> a = contents(v), b = contents(o), r;
    // The result is never longer than the table was, so it fits the present room. Subtracting a
    // table from itself leaves it empty.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(r));
    return replaceAll(h, v, r);
}

ZSTATUS zphIDDeleteAll(ZIDTABLE h) {
    ZPH_ENTER("zphIDDeleteAll");
    MemView v;
    if (ZSTATUS st = changeable(h, v)) return st;
    setCount(v, 0);
    return 0;
}

// Returns 0 for a bad handle as well as for an absent ID, so the caller cannot tell the two apart.
int zphIDIsPresent(ZIDTABLE h, uint32_t id) {
    Guard g(apiMutex());
    if (injected("zphIDIsPresent") || !started()) return 0;
    MemView v;
    if (!table(h, v)) return 0;
    std::uint32_t n = word(v.bytes, kCountAt);
    return std::binary_search(ids(v), ids(v) + n, id) ? 1 : 0;
}

uint32_t zphIDEntries(ZIDTABLE h) {
    Guard g(apiMutex());
    if (injected("zphIDEntries") || !started()) return 0;
    MemView v;
    return table(h, v) ? word(v.bytes, kCountAt) : 0;
}

// Hands out one ID per call in ascending order. The position lives in the table itself, so two
// interleaved scans of one table disturb each other.
int zphIDScan(ZIDTABLE h, int first, uint32_t* id) {
    Guard g(apiMutex());
    if (injected("zphIDScan") || !started() || !id) return 0;
    MemView v;
    if (!table(h, v)) return 0;
    std::uint32_t n = word(v.bytes, kCountAt);
    std::uint32_t at = first ? 0 : word(v.bytes, kScanAt);
    if (at >= n) {
        // Parks the position at the end, so further calls without first keep returning 0. With
        // three IDs the fourth call gets here, and the caller's id is left untouched.
        setWord(v.bytes, kScanAt, n);
        return 0;
    }
    *id = ids(v)[at];
    setWord(v.bytes, kScanAt, at + 1);
    return 1;
}

ZSTATUS zphIDCopy(ZIDTABLE h, ZIDTABLE* copy) {
    ZPH_ENTER("zphIDCopy");
    MemView v;
    if (!table(h, v)) return ZERR_BAD_HANDLE;
    if (!copy) return ZERR_BAD_ARGUMENT;
    // Taken before the new block is created, so the source view is not needed afterwards.
    std::vector<std::uint32_t> all = contents(v);
    ZIDTABLE t = 0;
    if (ZSTATUS st = create(&t)) return st;
    MemView c;
    table(t, c);
    if (ZSTATUS st = replaceAll(t, c, all)) {
        // The new table is released if filling it fails; the caller's handle is written only on
        // success.
        handleRelease(t, Kind::Memory);
        return st;
    }
    *copy = t;
    return 0;
}

}  // extern "C"
