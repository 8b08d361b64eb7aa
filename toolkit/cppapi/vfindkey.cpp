// Find keys and find options.

#include "toolkit/cppapi/vfindkey.h"

#include <cstring>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/memory.h"

namespace {

// Turns search texts into the byte table that a find by key hands to the C interface, and holds
// the flag word that goes with it. Each key stores a two-byte type followed by its bytes. The list
// owns its keys and joins them into one block when the table is first asked for, then keeps that
// block until the list changes. Sizes travel in 16-bit fields, so the limits here keep each length
// within 65535.
constexpr std::uint16_t kTextType = 0x0500;
constexpr std::uint32_t kMaxKeys = 65535;
constexpr std::uint32_t kMaxTable = 65535;

// Writes the low 16 bits of v, low byte first, whatever the machine's byte order: 0x0500 becomes
// 00 05.
void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

}  // namespace

VkVFFindKey::VkVFFindKey(const VkString& text, VKSTATUS* status) {
    VK_ASSERT(status, "cppapi\\vfindkey");
    std::uint32_t length = text.GetByteCount();
    // The value's type word must fit beside the text in a 16-bit size.
    if (length > 65533) {
        *status = VKERR_STRING_TOO_LONG;
        return;
    }
    *status = SetValue(text.GetTextPtr(), length, kTextType);
}

VkVFFindKey::VkVFFindKey(const VkVFFindKey& other) : VkTamselClass(other) {
    if (!other.Value) return;
    Value = static_cast<unsigned char*>(VkAllocate(other.ValueSize));
    if (!Value) VkThrowStatus(VKERR_NO_MEMORY);
    std::memcpy(Value, other.Value, other.ValueSize);
    ValueSize = other.ValueSize;
}

VkVFFindKey::~VkVFFindKey() { Clear(); }

void VkVFFindKey::Clear() {
    VkFree(Value);
    Value = nullptr;
    ValueSize = 0;
}

// The old value goes first, so a refused call leaves the key empty rather than unchanged. With
// length 3 the block takes 5 bytes: two for the type, three for the data. The 65533 limit keeps
// length + 2 within ValueSize's 16 bits.
VKSTATUS VkVFFindKey::SetValue(const void* data, std::uint32_t length, std::uint16_t type) {
    Clear();
    if (length == 0) return VKERR_OUT_OF_RANGE;
    VK_ASSERT(data, "cppapi\\vfindkey");
    if (length > 65533) return VKERR_STRING_TOO_LONG;
    Value = static_cast<unsigned char*>(VkAllocate(length + 2));
    if (!Value) VkThrowStatus(VKERR_NO_MEMORY);
    put16(Value, type);
    std::memcpy(Value + 2, data, length);
    ValueSize = static_cast<std::uint16_t>(length + 2);
    return 0;
}

VkVFFindKeys::VkVFFindKeys(const VkVFFindKeys& other) : VkTamselClass(other) {
    for (VkTamselClass* o = other.Keys.GetFirstObject(); o; o = other.Keys.GetNextObject(o)) {
        VkVFFindKey* copy = nullptr;
        try {
            copy = new VkVFFindKey(*static_cast<VkVFFindKey*>(o));
        } catch (VKSTATUS) {
            // The destructor does not run for an object whose constructor throws, so the keys
            // copied so far are deleted here.
            DeleteAllKeys();
            throw;
        }
        if (VKSTATUS s = Keys.AddObject(copy)) {
            delete copy;
            DeleteAllKeys();
            VkThrowStatus(s);
        }
    }
    if (other.Table) {
        // The table carries its own total size in its first two bytes, low byte first, so no
        // separate length is kept.
        std::uint32_t size = other.Table[0] | (other.Table[1] << 8);
        Table = static_cast<unsigned char*>(VkAllocate(size));
        if (!Table) {
            DeleteAllKeys();
            VkThrowStatus(VKERR_NO_MEMORY);
        }
        std::memcpy(Table, other.Table, size);
    }
}

VkVFFindKeys::~VkVFFindKeys() {
    FreeTable();
    DeleteAllKeys();
}

void VkVFFindKeys::FreeTable() {
    VkFree(Table);
    Table = nullptr;
}

VKSTATUS VkVFFindKeys::Append(const VkString& text) {
    VKSTATUS status = 0;
    auto* key = new VkVFFindKey(text, &status);
    if (status) {
        delete key;
        return VkRaiseStatus(status);
    }
    return Append(key);
}

// Ownership passes at the call, even when it fails, so the caller must not delete the key
// afterwards.
VKSTATUS VkVFFindKeys::Append(VkVFFindKey* key) {
    VK_ASSERT(key, "cppapi\\vfindkey");
    VKSTATUS status = Keys.GetCount() >= kMaxKeys ? VKERR_TOO_MANY_FIND_KEYS : Keys.AddObject(key);
    if (status) {
        delete key;
        return VkRaiseStatus(status);
    }
    // A table built earlier lacks the new key; dropping it makes GetItemTable build another.
    FreeTable();
    return 0;
}

void VkVFFindKeys::DeleteAllKeys() {
    Keys.DeleteAllObjects();
    FreeTable();
}

// Layout: total size and key count, then a four-byte descriptor per key (zero and the value's
// size), then the values in key order. Keys "abc" and "de" have values of 5 and 4 bytes, so the
// total is 4 + 8 + 9 = 21, with values at offsets 12 and 17. The list keeps ownership of the
// result.
const void* VkVFFindKeys::GetItemTable() {
    if (Table) return Table;
    std::uint32_t total = 4;
    for (VkTamselClass* o = Keys.GetFirstObject(); o; o = Keys.GetNextObject(o))
        total += 4u + static_cast<VkVFFindKey*>(o)->GetValueSize();
    if (total > kMaxTable) VkThrowStatus(VKERR_FIND_KEYS_TOO_LARGE);
    auto* table = static_cast<unsigned char*>(VkAllocate(total));
    if (!table) VkThrowStatus(VKERR_NO_MEMORY);
    put16(table, total);
    put16(table + 2, Keys.GetCount());
    unsigned char* descriptor = table + 4;
    unsigned char* value = descriptor + 4u * Keys.GetCount();
    for (VkTamselClass* o = Keys.GetFirstObject(); o; o = Keys.GetNextObject(o)) {
        auto* key = static_cast<VkVFFindKey*>(o);
        put16(descriptor, 0);
        put16(descriptor + 2, key->GetValueSize());
        descriptor += 4;
        std::memcpy(value, key->GetValue(), key->GetValueSize());
        value += key->GetValueSize();
    }
    Table = table;
    return Table;
}

// Replaces just the comparison bits: the default 0x000B with 0x0880 becomes 0x088B. EQUAL is zero,
// so it clears them. A refused value leaves Flags as they were.
VKSTATUS VkVFFindOptions::SetComparison(VkVFCOMPARISON comparison) {
    if (comparison & ~kComparison) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    Flags = static_cast<std::uint16_t>((Flags & ~kComparison) | comparison);
    return 0;
}
