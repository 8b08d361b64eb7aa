// The document-link table value.

#include "toolkit/richtext/vkrtlink.h"

#include "toolkit/cppapi/session.h"

#include <cstring>
#include <vector>

namespace {

// Keeps a document-link table as one memory block, a 4-byte header followed by fixed-size records,
// and edits it by copying. The value class checks and owns such a block; its insertions meet in
// Splice, and Splice and DeleteLinks both build a new block with buildValue before Install swaps
// it in. The item handle holds no decoded table between calls: it loads the item's bytes into a
// temporary value, works on that, and after a change writes the result back through its own
// Install. Block ownership moves with Adopt and Release, and the value's destructor frees whatever
// it still holds.
constexpr std::uint32_t kHeader = 4;
// Keeps the whole value within 0xFFFF bytes: (65535 - 4) / 40 gives 1638 entries, or 65524 bytes.
constexpr std::uint32_t kMaxCount = (0xFFFFu - kHeader) / VK_LINK_SIZE;

std::uint16_t wordAt(const unsigned char* p) {
    std::uint16_t w = 0;
    const void* src = p;
    zphOdsRead(&src, ZODS_WORD, &w, 1);
    return w;
}

void putWord(unsigned char* p, std::uint16_t w) {
    void* dst = p;
    zphOdsWrite(&dst, ZODS_WORD, &w, 1);
}

// A new value of count entries filled by fill(data after the header).
template <typename F>
VKSTATUS buildValue(std::uint32_t count, F fill, ZMEMHANDLE* out, std::uint32_t* outSize) {
    // Must come before the size is computed and the count is cut to a word. 1638 entries pass;
    // 1639 would need 65564 bytes and are refused.
    if (count > kMaxCount) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    const std::uint32_t size = count * VK_LINK_SIZE + kHeader;
    ZMEMHANDLE h = 0;
    if (ZSTATUS s = zphMemAlloc(0, size, &h)) return VkRaiseStatus(s);
    auto* p = static_cast<unsigned char*>(zphMemLock(h));
    if (!p) {
        zphMemFree(h);
        return VkRaiseStatus(VKERR_CORRUPT);
    }
    putWord(p, VK_LINK_TABLE_TYPE);
    putWord(p + 2, static_cast<std::uint16_t>(count));
    // The callback sees only the record area and has to fill exactly count records, since the
    // fresh block is not cleared here.
    fill(p + kHeader);
    zphMemUnlock(h);
    *out = h;
    *outSize = size;
    // The outputs are set only on success, and the caller then owns the block.
    return 0;
}

}  // namespace

VkLinkTableValue::~VkLinkTableValue() {
    if (Value) zphMemFree(Value);
}

// Ownership passes only at the final Install. On every error return the block still belongs to the
// caller, and the value held before is untouched.
VKSTATUS VkLinkTableValue::Adopt(ZMEMHANDLE value, std::uint32_t size) {
    std::uint32_t allocated = 0;
    if (ZSTATUS s = zphMemSize(value, &allocated)) return VkRaiseStatus(s);
    // Makes sure both header words lie inside the block before they are read.
    if (size < kHeader || size > allocated) return VkRaiseStatus(VKERR_CORRUPT);
    auto* p = static_cast<const unsigned char*>(zphMemLock(value));
    if (!p) return VkRaiseStatus(VKERR_CORRUPT);
    const std::uint16_t type = wordAt(p), count = wordAt(p + 2);
    zphMemUnlock(value);
    // The size must match exactly: 3 entries need 3 * 40 + 4 = 124 bytes. The product is taken in
    // 32 bits, so a large count cannot wrap round to a plausible size.
    if (type != VK_LINK_TABLE_TYPE || std::uint32_t(count) * VK_LINK_SIZE + kHeader != size)
        return VkRaiseStatus(VKERR_CORRUPT);
    Install(value, size);
    return 0;
}

ZMEMHANDLE VkLinkTableValue::Release() {
    ZMEMHANDLE h = Value;
    // Clearing the handle keeps the destructor from freeing a block that now has another owner.
    Value = 0;
    Size = 0;
    return h;
}

void VkLinkTableValue::Install(ZMEMHANDLE value, std::uint32_t size) {
    // The comparison matters when the block already held is installed again: freeing it first
    // would leave a dead handle.
    if (Value && Value != value) zphMemFree(Value);
    Value = value;
    Size = size;
}

// Reads the count from the block's header on each call. No value, or a block that cannot be
// locked, counts as 0, which makes GetLink refuse every index.
std::uint16_t VkLinkTableValue::GetCount() const {
    if (!Value) return 0;
    auto* p = static_cast<const unsigned char*>(zphMemLock(Value));
    if (!p) return 0;
    std::uint16_t count = wordAt(p + 2);
    zphMemUnlock(Value);
    return count;
}

void VkLinkTableValue::GetLink(void* record, std::uint32_t index) const {
    if (!Value) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!record || index >= GetCount()) VkThrowStatus(VKERR_INVALID_PARAMETER);
    auto* p = static_cast<const unsigned char*>(zphMemLock(Value));
    if (!p) VkThrowStatus(VKERR_CORRUPT);
    // Index 2 starts at 4 + 2 * 40 = 84 and ends at byte 123, the last one of a three-entry value.
    std::memcpy(record, p + kHeader + index * VK_LINK_SIZE, VK_LINK_SIZE);
    zphMemUnlock(Value);
}

// Common path of the insertions. An index equal to the count appends; anything beyond it is
// refused.
VKSTATUS VkLinkTableValue::Splice(std::uint32_t index, const unsigned char* records, std::uint32_t count) {
    const std::uint32_t own = GetCount();
    if (index > own) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const unsigned char* old = Value ? static_cast<const unsigned char*>(zphMemLock(Value)) : nullptr;
    if (Value && !old) return VkRaiseStatus(VKERR_CORRUPT);
    ZMEMHANDLE h = 0;
    std::uint32_t size = 0;
    VKSTATUS status = buildValue(
        own + count,
        [&](unsigned char* data) {
            // Without an old value the count is 0, so index is 0 too and neither copy from entries
            // runs on the null pointer.
            const unsigned char* entries = old ? old + kHeader : nullptr;
            if (index) std::memcpy(data, entries, index * VK_LINK_SIZE);
            // With 3 old records, index 1 and 2 new ones, old record 0 stays, the new ones land at
            // 1 and 2, and old records 1 and 2 move to 3 and 4.
            std::memcpy(data + index * VK_LINK_SIZE, records, count * VK_LINK_SIZE);
            if (own > index)
                std::memcpy(data + (index + count) * VK_LINK_SIZE, entries + index * VK_LINK_SIZE,
                            (own - index) * VK_LINK_SIZE);
        },
        &h, &size);
    // The old block stays locked while the callback reads it, and is unlocked before Install frees
    // it.
    if (Value) zphMemUnlock(Value);
    if (status) return status;
    Install(h, size);
    return 0;
}

VKSTATUS VkLinkTableValue::InsertLink(std::uint32_t index, const void* record) {
    if (!record) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!Value && index != 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    return Splice(index, static_cast<const unsigned char*>(record), 1);
}

VKSTATUS VkLinkTableValue::InsertLinks(std::uint32_t index, const VkLinkTableValue& other) {
    if (other.IsNull() || &other == this) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!Value && index != 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const std::uint32_t count = other.GetCount();
    // The records are copied out first, so the other table's block is no longer locked when Splice
    // runs.
    std::vector<unsigned char> records(std::size_t(count) * VK_LINK_SIZE);
    if (count) {
        auto* p = static_cast<const unsigned char*>(zphMemLock(other.Value));
        if (!p) return VkRaiseStatus(VKERR_CORRUPT);
        std::memcpy(records.data(), p + kHeader, records.size());
        zphMemUnlock(other.Value);
    }
    return Splice(index, records.data(), count);
}

VKSTATUS VkLinkTableValue::DeleteLinks(std::uint32_t n, const std::uint32_t* indexes) {
    if (!indexes && n) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Strict order also rules out duplicates. It lets the last index stand for all in the range
    // check below, and lets the copy loop get by with a single cursor.
    for (std::uint32_t i = 1; i < n; ++i)
        if (indexes[i] <= indexes[i - 1]) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!Value) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    const std::uint32_t own = GetCount();
    // At least one record has to remain: of 3 entries at most 2 can go.
    if (n >= own || (n && indexes[n - 1] >= own)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    auto* old = static_cast<const unsigned char*>(zphMemLock(Value));
    if (!old) return VkRaiseStatus(VKERR_CORRUPT);
    ZMEMHANDLE h = 0;
    std::uint32_t size = 0;
    VKSTATUS status = buildValue(
        own - n,
        [&](unsigned char* data) {
            // k walks the indexes and out the new records. With 4 entries and indexes 1 and 3,
            // records 0 and 2 are written to places 0 and 1, which fills the own - n = 2 records
            // exactly.
            std::uint32_t k = 0, out = 0;
            for (std::uint32_t i = 0; i < own; ++i) {
                if (k < n && indexes[k] == i) {
                    ++k;
                    continue;
                }
                std::memcpy(data + out++ * VK_LINK_SIZE, old + kHeader + i * VK_LINK_SIZE, VK_LINK_SIZE);
            }
        },
        &h, &size);
    zphMemUnlock(Value);
    if (status) return status;
    Install(h, size);
    return 0;
}

// ---- VkLinks ---------------------------------------------------------------------

void VkLinks::CheckBody(VkItemBody* body) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    // A null body passes and gives an empty handle.
    if (body && body->GetDataType() != ZTYPE_NOTELINK_LIST) VkThrowStatus(VKERR_CONVERSION);
}

VkLinks::VkLinks(VkItemBody* body) : VkItem() {
    CheckBody(body);
    VkItem::operator=(body);
}

VkLinks& VkLinks::operator=(VkItemBody* body) {
    // Checked before the assignment, so a throw leaves the handle on its former body.
    CheckBody(body);
    VkItem::operator=(body);
    return *this;
}

VkLinks& VkLinks::operator=(const VkLinks& other) {
    VkItem::operator=(other);
    return *this;
}

// Copies the item's bytes into a new block and has Adopt check them. Callers must have made sure
// that there is an item body.
VKSTATUS VkLinks::Load(VkLinkTableValue* value) const {
    VkItemBody* body = GetItemBody();
    const std::uint32_t size = body->GetValueSize();
    ZMEMHANDLE h = 0;
    // An empty item still gets a one-byte block; Adopt then refuses it, because 0 is less than the
    // header size.
    if (ZSTATUS s = zphMemAlloc(0, size ? size : 1, &h)) return VkRaiseStatus(s & 0xFFFF);
    void* into = zphMemLock(h);
    VKSTATUS status = into ? body->GetValueBytes(0, size, into) : VKERR_CORRUPT;
    zphMemUnlock(h);
    if (!VkIsError(status)) status = value->Adopt(h, size);
    if (VkIsError(status)) {
        // After a failed read or Adopt the block was not taken over, so it is freed here.
        if (value->GetHandle() != h) zphMemFree(h);
        return VkRaiseStatus(status);
    }
    return 0;
}

// Writes an edited table back in one of three ways: a new body when there is none, a replaced
// value for an item in a note, or an overwrite in place for a body outside a note.
VKSTATUS VkLinks::Install(VkLinkTableValue& value) {
    const std::uint32_t size = value.GetValueSize();
    VkItemBody* body = GetItemBody();
    if (!body) {
        // A new table: an item body over a copy of the value.
        const void* bytes = zphMemLock(value.GetHandle());
        auto* made = new VkItemBody(bytes, ZTYPE_NOTELINK_LIST, size);
        zphMemUnlock(value.GetHandle());
        VkItem::operator=(made);
        return 0;
    }
    if (body->HasNote()) {
        // Here the block itself is handed over, not copied. It is released first so that the
        // value's destructor does not free it as well; if the replacement is refused, it is freed
        // here.
        ZMEMHANDLE h = value.Release();
        if (VKSTATUS s = body->ReplaceValue(ZBLOCKID{h, 0}, size)) {
            zphMemFree(h);
            return s;
        }
        return 0;
    }
    // The bytes are copied in this case, so the block stays with value and goes when the caller's
    // temporary does.
    VKSTATUS status = body->SetValueSize(size);
    if (!VkIsError(status)) {
        const void* bytes = zphMemLock(value.GetHandle());
        status = body->SetValueBytes(0, size, bytes);
        zphMemUnlock(value.GetHandle());
    }
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// Every call loads and checks the whole item value, so a loop does better to keep the result. A
// table that fails to load counts as 0.
std::uint16_t VkLinks::GetCount() const {
    if (!GetItemBody()) return 0;
    VkLinkTableValue value;
    return Load(&value) == 0 ? value.GetCount() : 0;
}

void VkLinks::GetLink(void* record, std::uint32_t index) const {
    if (!GetItemBody()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VkLinkTableValue value;
    if (VKSTATUS s = Load(&value)) VkThrowStatus(s);
    value.GetLink(record, index);
}

VKSTATUS VkLinks::InsertLink(std::uint32_t index, const void* record) {
    VkLinkTableValue value;
    if (!GetItemBody()) {
        // Without a body the edit starts from an empty value, where 0 is the only position;
        // Install then makes the body.
        if (index != 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    } else if (VKSTATUS s = Load(&value)) {
        return s;
    }
    if (VKSTATUS s = value.InsertLink(index, record)) return s;
    return Install(value);
}

VKSTATUS VkLinks::InsertLinks(std::uint32_t index, const VkLinks& other) {
    if (!other.GetItemBody()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Both tables are loaded into separate values, so a table can be inserted into itself although
    // the value class refuses its own object.
    VkLinkTableValue value, theirs;
    if (VKSTATUS s = other.Load(&theirs)) return s;
    if (!GetItemBody()) {
        if (index != 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    } else if (VKSTATUS s = Load(&value)) {
        return s;
    }
    if (VKSTATUS s = value.InsertLinks(index, theirs)) return s;
    return Install(value);
}

VKSTATUS VkLinks::AppendLinks(const VkLinks& other) {
    if (!other.GetItemBody()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    return InsertLinks(GetCount(), other);
}

VKSTATUS VkLinks::DeleteLinks(std::uint32_t n, const std::uint32_t* indexes) {
    if (!GetItemBody()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VkLinkTableValue value;
    if (VKSTATUS s = Load(&value)) return s;
    // The item is not touched until Install, so refused indexes leave it as it was.
    if (VKSTATUS s = value.DeleteLinks(n, indexes)) return s;
    return Install(value);
}
