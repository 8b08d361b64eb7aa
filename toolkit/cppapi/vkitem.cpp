// Item bodies and item handles.

#include "toolkit/cppapi/vkitem.h"

#include <algorithm>
#include <cstring>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vknoteb.h"

namespace {
// Holds one typed value in a memory block and gives bounds-checked access to it, whether the block
// lies in a note or belongs to the body. A value starts with a 2-byte type word, mirrored in
// DataType, and offsets count from that word. Byte and structure access passes CheckAccess and
// locks the pool briefly, while LockValue hands out a pointer that a change of size may end. The
// list conversions, SetValue and DeleteAll build on SetValueSize and then set EntryCount
// themselves. VkItem handles forward to the body and report an empty handle by exception or
// status.
constexpr std::uint16_t kBlockType = 0x4000;
constexpr const char* kSource = "cppapi/vkitem.cpp";

// Each list code is one above the code of its single value, as 0x301 is to 0x300; DeleteAll relies
// on that when it subtracts 1.
bool isList(std::uint16_t t) { return t == 0x301 || t == 0x401 || t == 0x501; }
bool isNull(ZBLOCKID b) { return b.pool == 0 && b.block == 0; }
}  // namespace

VkItemBody::VkItemBody() {
    Reset();
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
}

VkItemBody::VkItemBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags, ZBLOCKID value,
                       std::uint32_t size) {
    VK_ASSERT(note != nullptr, kSource);
    SetSession(note->GetSession());
    Reset();
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    if (size < 2 || size > 65535) VkThrowStatus(VKERR_INVALID_PARAMETER);
    ItemFlags = itemFlags;
    ItemBlockID = item;
    DataType = dataType;
    Note = note;
    // Reset has just set kOpen, so it is taken away again for a closed note. Such a body skips the
    // name query, and its Close returns VKWARN_NOT_OPEN.
    Flags = Note.IsOpen() ? (Flags | kOpen) : (Flags & ~kOpen);
    if (IsOpen()) {
        std::uint16_t n = 0;
        // The size passed is 256, one less than Name holds, which leaves room for the terminator
        // after the longest name. If the query fails, NameLength keeps the 0 from Reset and the
        // name is empty.
        if (zphItemQuery(note->GetNoteHandle(), item, Name, sizeof Name - 1, &n, nullptr, nullptr, nullptr, nullptr) ==
            0)
            NameLength = n;
        Name[NameLength] = 0;
    }
    ValueBlockID = value;
    ValueSize = size;
}

VkItemBody::VkItemBody(const void* source, std::uint16_t dataType, std::uint32_t size) {
    Reset();
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    if (size < 2 || size > 65535) VkThrowStatus(VKERR_INVALID_PARAMETER);
    ZMEMHANDLE h = 0;
    ZSTATUS s = zphMemAlloc(kBlockType, size, &h);
    if (s != 0) VkThrowStatus(s & 0xFFFF);
    ValueBlockID.pool = h;
    ValueSize = size;
    DataType = dataType;
    // Marks the block for Close and Rebind to free. The note constructor leaves the flag clear,
    // because that memory belongs to the note.
    Flags |= kOwnsValue;
    std::uint8_t* p = LockPool();
    if (source) std::memcpy(p, source, size);
    else std::memset(p, 0, size);
    // Written last, over whatever the source or the zero fill put there, so that the value and
    // DataType agree.
    std::memcpy(p, &dataType, 2);
    UnlockPool();
}

// In a destructor this call reaches VkItemBody::Close and no override, since the derived part is
// already gone. A body closed earlier has lost kOpen, so nothing is freed twice.
VkItemBody::~VkItemBody() { Close(); }

// Frees and unlocks nothing, so a lock or an owned block must be released first, as Close does. An
// EntryCount of -1 means not counted yet, because 0 is a valid count.
void VkItemBody::Reset() {
    Flags = kOpen;
    EntryCount = -1;
    ItemBlockID = ValueBlockID = ZBLOCKID{};
    Note = VkNote();
    ItemFlags = DataType = 0;
    ValueSize = 0;
    NameLength = 0;
    Name[0] = 0;
    LockedValue = nullptr;
    LockCount = 0;
}

ZNOTEHANDLE VkItemBody::NoteHandle() const {
    auto* note = static_cast<VkNoteBody*>(Note.GetBody());
    if (!note || !note->IsOpen()) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    return note->GetNoteHandle();
}

// Changes the type in the member and in the value together. The bytes after the type word and
// EntryCount stay as they are, so the caller must make them fit the new type.
void VkItemBody::SetDataType(std::uint16_t type) {
    DataType = type;
    std::uint8_t* p = LockPool();
    std::memcpy(p, &type, 2);
    UnlockPool();
}

VkString VkItemBody::GetName() const {
    if (IsItemOfNote() && !Note.IsOpen()) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    return VkString::FromGMBCS(Name, NameLength);
}

VKSTATUS VkItemBody::SetName(const VkString& name) {
    std::uint32_t n = name.GetByteCount();
    // A name of 256 bytes still fits: its terminator goes to Name[256], the last element.
    if (n > 256) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    if (n) std::memcpy(Name, name.GetTextPtr(), n);
    NameLength = static_cast<std::uint16_t>(n);
    Name[n] = 0;
    return 0;
}

ZBLOCKID VkItemBody::GetValueBlockID() const {
    if (!HasValue()) VkThrowStatus(VKERR_ITEM_UNINITIALIZED);
    return ValueBlockID;
}

// The header is two 16-bit counts, list entries first and ranges second: counts of 3 and 2 return
// 3 and store 2 in ranges. It is copied bytewise, so it needs no alignment.
std::uint16_t VkItemBody::GetRange(const void* header, std::uint16_t* ranges) {
    VK_ASSERT(header != nullptr, kSource);
    std::uint16_t counts[2];
    std::memcpy(counts, header, 4);
    if (ranges) *ranges = counts[1];
    return counts[0];
}

void VkItemBody::SetRange(void* header, std::uint32_t list, std::uint32_t ranges) {
    VK_ASSERT(header != nullptr && list <= 65535 && ranges <= 65535, kSource);
    std::uint16_t counts[2] = {static_cast<std::uint16_t>(list), static_cast<std::uint16_t>(ranges)};
    std::memcpy(header, counts, 4);
}

VKSTATUS VkItemBody::Close() {
    if (!IsOpen()) return VKWARN_NOT_OPEN;
    UnlockValue(true);
    if ((Flags & kOwnsValue) && HasValue()) zphMemFree(ValueBlockID.pool);
    Reset();
    // Reset turns kOpen on, so the flags are cleared after it; otherwise the body would still
    // count as open.
    Flags = 0;
    return 0;
}

std::uint8_t* VkItemBody::LockPool() {
    auto* base = static_cast<std::uint8_t*>(zphMemLock(ValueBlockID.pool));
    return base ? base + ValueBlockID.block : nullptr;
}

void VkItemBody::UnlockPool() { zphMemUnlock(ValueBlockID.pool); }

// The first caller locks the pool and later ones share the pointer. After two calls, one
// UnlockValue(false) lowers LockCount to 1 and the pointer stays valid; the second unlocks the
// pool.
void* VkItemBody::LockValue() {
    if (!LockedValue) {
        if (!HasValue()) VkThrowStatus(VKERR_ITEM_UNINITIALIZED);
        LockedValue = LockPool();
        LockCount = 0;
    }
    ++LockCount;
    return LockedValue;
}

// With all set, the lock ends at once, whoever still holds the pointer. Closing, rebinding and
// resizing use this, so a pointer taken before them must be fetched again.
void VkItemBody::UnlockValue(bool all) {
    if (!LockedValue) return;
    LockCount = all ? 0 : LockCount - 1;
    if (LockCount == 0) {
        UnlockPool();
        LockedValue = nullptr;
    }
}

// The end is 64 bits wide so that offset plus count cannot wrap: 0xFFFFFFFF plus 2 stays above any
// ValueSize and is refused. An end equal to ValueSize is accepted.
VKSTATUS VkItemBody::CheckAccess(std::uint32_t, std::uint64_t end) const {
    if (IsItemOfNote() && isNull(ItemBlockID)) return VKERR_ITEM_UNINITIALIZED;
    if (!HasValue()) return VKERR_ITEM_UNINITIALIZED;
    if (end > ValueSize) return VKERR_BEYOND_ITEM;
    return 0;
}

VKSTATUS VkItemBody::GetValueBytes(std::uint32_t offset, std::uint32_t count, void* destination) {
    if (VKSTATUS s = CheckAccess(offset, std::uint64_t(offset) + count)) return VkRaiseStatus(s);
    // The comma keeps the copy and the unlock under the one condition, so a zero count neither
    // locks nor unlocks the pool.
    if (count) std::memcpy(destination, LockPool() + offset, count), UnlockPool();
    return 0;
}

VKSTATUS VkItemBody::SetValueBytes(std::uint32_t offset, std::uint32_t count, const void* source) {
    if (VKSTATUS s = CheckAccess(offset, std::uint64_t(offset) + count)) return VkRaiseStatus(s);
    if (count) std::memcpy(LockPool() + offset, source, count), UnlockPool();
    SetModified(true);
    return 0;
}

VKSTATUS VkItemBody::ReadODS(std::uint32_t offset, std::uint16_t structureType, void* destination) {
    if (VKSTATUS s = CheckAccess(offset, std::uint64_t(offset) + zphOdsLength(structureType))) return VkRaiseStatus(s);
    const void* from = LockPool() + offset;
    ZSTATUS z = zphOdsRead(&from, structureType, destination, 1);
    UnlockPool();
    return z ? VkRaiseStatus(z & 0xFFFF) : 0;
}

VKSTATUS VkItemBody::WriteODS(std::uint32_t offset, std::uint16_t structureType, const void* source) {
    if (VKSTATUS s = CheckAccess(offset, std::uint64_t(offset) + zphOdsLength(structureType))) return VkRaiseStatus(s);
    void* to = LockPool() + offset;
    ZSTATUS z = zphOdsWrite(&to, structureType, source, 1);
    UnlockPool();
    if (z) return VkRaiseStatus(z & 0xFFFF);
    SetModified(true);
    return 0;
}

// The minimum of 2 keeps the type word, so a value of size 2 is an empty one. DataType and
// EntryCount are left to the caller, and the value counts as modified even when the size stays the
// same.
VKSTATUS VkItemBody::SetValueSize(std::uint32_t size) {
    if (!HasValue()) return VkRaiseStatus(VKERR_ITEM_UNINITIALIZED);
    if (size < 2) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (size != ValueSize) {
        UnlockValue(true);
        if (IsItemOfNote()) {
            ZBLOCKID moved{};
            if (ZSTATUS s = zphItemRealloc(NoteHandle(), ItemBlockID, size, &moved)) return VkRaiseStatus(s & 0xFFFF);
            // The note may place the resized value elsewhere, so the old block id must not be used
            // after this.
            ValueBlockID = moved;
        } else {
            // A free-standing value grows ahead, so that a list built entry by entry is not
            // copied at every entry; its block may be larger than the value.
            std::uint32_t room = 0;
            if (ZSTATUS s = zphMemSize(ValueBlockID.pool, &room)) return VkRaiseStatus(s & 0xFFFF);
            const std::uint32_t end = ValueBlockID.block + size;
            if (end > room) {
                // With a room of 14 and an end of 22 the block grows to 28, and a later end of 30
                // makes it 56. The 64-bit product cannot wrap before it is capped.
                const auto grown = static_cast<std::uint32_t>(
                    std::max<std::uint64_t>(end, std::min<std::uint64_t>(2ull * room, 0x7FFFFFFFu)));
                // When the doubled size is not to be had, the exact size is tried before the
                // failure is reported.
                if (grown == end || zphMemRealloc(ValueBlockID.pool, grown) != 0)
                    if (ZSTATUS s = zphMemRealloc(ValueBlockID.pool, end)) return VkRaiseStatus(s & 0xFFFF);
            }
            // Needed even without a reallocation: a value cut from 22 to 10 bytes keeps its block,
            // and growing it again would bring the old bytes back.
            if (size > ValueSize) {
                auto* base = static_cast<std::uint8_t*>(zphMemLock(ValueBlockID.pool)) + ValueBlockID.block;
                std::memset(base + ValueSize, 0, size - ValueSize);
                zphMemUnlock(ValueBlockID.pool);
            }
        }
        ValueSize = size;
    }
    SetModified(true);
    return 0;
}

// Opens a gap for the caller to fill; its bytes are not cleared. With 10 bytes, offset 2 and count
// 4, bytes 2 to 9 move to 6 to 13. An offset equal to ValueSize appends.
VKSTATUS VkItemBody::InsertBytes(std::uint32_t offset, std::uint32_t count) {
    if (IsItemOfNote()) return VkRaiseStatus(VKERR_ITEM_OF_NOTE);
    if (!HasValue()) return VkRaiseStatus(VKERR_ITEM_UNINITIALIZED);
    if (offset > ValueSize) return VkRaiseStatus(VKERR_BEYOND_ITEM);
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
    if (IsItemOfNote()) return VkRaiseStatus(VKERR_ITEM_OF_NOTE);
    if (!HasValue()) return VkRaiseStatus(VKERR_ITEM_UNINITIALIZED);
    if (std::uint64_t(offset) + count > ValueSize) return VkRaiseStatus(VKERR_BEYOND_ITEM);
    if (count == 0) return 0;
    std::uint8_t* p = LockPool();
    // The tail closes the gap: with 14 bytes, offset 2 and count 4, bytes 6 to 13 move down to 2
    // and the size becomes 10. The areas can overlap, hence memmove.
    std::memmove(p + offset, p + offset + count, ValueSize - offset - count);
    UnlockPool();
    ValueSize -= count;
    SetModified(true);
    return 0;
}

// Counts once and keeps the result in EntryCount. A bare type word has no entries, other non-list
// values count as one, and a date/time list with header counts 2 and 1 has three.
std::uint32_t VkItemBody::GetCount() {
    if (EntryCount != -1) return std::uint32_t(EntryCount);
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    std::uint32_t n = 1;
    if (!HasValue() || ValueSize == 2) {
        n = 0;
    } else if (DataType == 0x501) {
        // A text list has no range entries: its header is the count alone.
        std::uint16_t count = 0;
        if (ValueSize >= 4) GetValueBytes(2, 2, &count);
        n = count;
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
    // One range is also a count of 1, but its 16 bytes do not fit a single value, so it stays a
    // list.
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

// Puts a 4-byte header between the type word and the entry: a 10-byte number becomes a 14-byte
// list with a count of 1. A bare type word becomes an empty list of 6 bytes.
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

// Brings the value to its stored form: a list if it is to be kept as one or is empty, otherwise a
// single value where one entry allows it. Text types pass through both conversions unchanged.
VKSTATUS VkItemBody::Normalize() {
    VKSTATUS s = 0;
    if (Flags & kKeepAsList) s = ToList();
    else if ((DataType == 0x300 || DataType == 0x400) && ValueSize == 2) s = ToList();
    else s = ToSingleValue();
    if (s) return VkRaiseStatus(s);
    // The conversions mark the value modified through SetValueSize, so the flag is cleared after
    // them.
    SetModified(false);
    return 0;
}

// The value starts at offset 0 of a fresh pool, whatever its offset in the source. This body keeps
// no record of the new block, so the caller has to dispose of it.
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

VKSTATUS VkItemBody::Save(const char*) {
    SetModified(false);
    return 0;
}

void VkItemBody::Rebind(ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags, ZBLOCKID value,
                        std::uint32_t size) {
    UnlockValue(true);
    if ((Flags & kOwnsValue) && HasValue()) zphMemFree(ValueBlockID.pool);
    // The new value is not the body's own; with the flag left on, Close would free it.
    Flags &= ~kOwnsValue;
    ItemBlockID = item;
    DataType = dataType;
    ItemFlags = itemFlags;
    ValueBlockID = value;
    ValueSize = size;
    EntryCount = -1;
}

VKSTATUS VkItemBody::ReplaceValue(ZBLOCKID value, std::uint32_t size) {
    ZNOTEHANDLE note = NoteHandle();
    auto* body = static_cast<VkNoteBody*>(Note.GetBody());
    UnlockValue(true);
    ZBLOCKID item{};
    // One step, so that the old value's room is the new one's: a change that does not grow
    // the value past the room is not refused for it.
    if (ZSTATUS s = body->AppendItemValueBlock(note, ItemFlags, Name, NameLength, value, size, &item, &ItemBlockID))
        return VkRaiseStatus(s & 0xFFFF);
    // Asked by the new item's block, not by name: another item may share the name.
    std::uint16_t type = 0, flags = 0;
    ZBLOCKID newValue{};
    std::uint32_t length = 0;
    if (ZSTATUS s = zphItemQuery(note, item, nullptr, 0, nullptr, &flags, &type, &newValue, &length))
        return VkRaiseStatus(s & 0xFFFF);
    ItemBlockID = item;
    DataType = type;
    ItemFlags = flags;
    ValueBlockID = newValue;
    ValueSize = length;
    EntryCount = -1;
    SetModified(true);
    return 0;
}

VKSTATUS VkItemBody::SetValue(const VkItem& other) {
    if (!VkIsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (!HasValue()) return VkRaiseStatus(VKERR_ITEM_UNINITIALIZED);
    VkItemBody* from = other.GetItemBody();
    if (from) {
        if (!from->HasValue()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
        if (from == this) return 0;
        const std::uint32_t size = from->GetValueSize();
        if (VKSTATUS s = SetValueSize(size)) return s;
        auto* to = static_cast<std::uint8_t*>(LockValue());
        auto* src = static_cast<const std::uint8_t*>(from->LockValue());
        std::memcpy(to, src, size);
        // The copied bytes include the type word, so DataType is read back from them and may
        // change with the assignment.
        std::memcpy(&DataType, src, 2);
        from->UnlockValue(false);
        UnlockValue(false);
        EntryCount = from->EntryCount;
        return 0;
    }
    // An empty handle clears the value but keeps its kind: numbers become 0x300, date/times 0x400
    // and everything else empty text.
    std::uint16_t empty = DataType == 0x300 || DataType == 0x301   ? 0x300
                          : DataType == 0x400 || DataType == 0x401 ? 0x400
                                                                   : 0x500;
    if (VKSTATUS s = SetValueSize(2)) return s;
    SetDataType(empty);
    EntryCount = 0;
    return 0;
}

VKSTATUS VkItemBody::DeleteAll() {
    if (!VkIsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (!HasValue()) return VkRaiseStatus(VKERR_ITEM_UNINITIALIZED);
    if (GetCount() == 0) return 0;
    if (VKSTATUS s = SetValueSize(2)) return s;
    if (isList(DataType)) SetDataType(static_cast<std::uint16_t>(DataType - 1));
    EntryCount = 0;
    return 0;
}

// ---- VkItem ---------------------------------------------------------------------------

VkItem::VkItem(VkNoteBody*, VkItemBody* body) : VkSmartPtr(body) {}

VkItem::~VkItem() {
    if (VkItemBody* b = GetItemBody(); b && b->CloseOnRelease()) b->Close();
}

VkItem& VkItem::operator=(const VkItem& other) {
    if (this == &other) return *this;
    if (VkItemBody* b = GetItemBody(); b && b->CloseOnRelease()) b->Close();
    VkSmartPtr::operator=(other.Body);
    return *this;
}

VkItem& VkItem::operator=(VkItemBody* body) {
    // Assigning the body already held must not close it, since the handle goes on using it.
    if (VkItemBody* b = GetItemBody(); b && b != body && b->CloseOnRelease()) b->Close();
    VkSmartPtr::operator=(body);
    return *this;
}

void VkItem::Assign(VkNoteBody*, VkItemBody* body) { *this = body; }

// Serves the methods that return a plain value and so have no status to report an empty handle
// with. HasNote and GetNote accept an empty handle instead.
VkItemBody* VkItem::Checked() const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetItemBody();
}

VkString VkItem::GetName() const { return Checked()->GetName(); }
std::uint16_t VkItem::GetFlags() const { return Checked()->GetFlags(); }
bool VkItem::IsModified() const { return Checked()->IsModified(); }
bool VkItem::HasNote() const { return Body && GetItemBody()->HasNote(); }
VkNote VkItem::GetNote() const { return Body ? GetItemBody()->GetNote() : VkNote(); }
void VkItem::SetKeepAsList(bool on) { Checked()->SetKeepAsList(on); }

std::uint32_t VkItem::GetType() const {
    VkItemBody* b = Checked();
    return ToItemType(b->GetDataType(), b->GetFlags(), b->GetClassID());
}

bool VkItem::IsType(std::uint32_t itemType) const {
    // Asked before the comparison, so an empty handle throws even for VKITEMTYPE_ALL.
    std::uint32_t mine = GetType();
    return itemType == VKITEMTYPE_ALL || itemType == mine;
}

VKSTATUS VkItem::GetValueBytes(std::uint32_t offset, std::uint32_t count, void* destination) const {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetItemBody()->GetValueBytes(offset, count, destination);
}

VKSTATUS VkItem::ReadODS(std::uint32_t offset, std::uint16_t structureType, void* destination) const {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetItemBody()->ReadODS(offset, structureType, destination);
}

VKSTATUS VkItem::WriteODS(std::uint32_t offset, std::uint16_t structureType, const void* source) const {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetItemBody()->WriteODS(offset, structureType, source);
}

// Single and list forms share one code, so 0x300 and 0x301 both give VKITEMTYPE_NUMBERS. Data type
// 1 is told apart by the body's class, and a type not provided for, such as 0x17, gives 0.
std::uint32_t VkItem::ToItemType(std::uint16_t dataType, std::uint16_t, VKCLASSID bodyClass) {
    switch (dataType) {
        case 0x500:
        case 0x501: return VKITEMTYPE_TEXT;
        case 0x300:
        case 0x301: return VKITEMTYPE_NUMBERS;
        case 0x400:
        case 0x401: return VKITEMTYPE_DATETIMES;
        case 1:
            if (bodyClass == VKCLASSID_OLEOBJECTBODY) return VKITEMTYPE_OLEOBJECT;
            if (bodyClass == VKCLASSID_FONTTABLEBODY) return VKITEMTYPE_FONTTABLE;
            if (bodyClass == VKCLASSID_ACTIONSBODY) return VKITEMTYPE_ACTIONS;
            return VKITEMTYPE_RICHTEXT;
        case 0x18:
        case 0x100:
        case 0x200:
        case 0x600:
        case 0x700: return dataType;
        default: return dataType >= 2 && dataType <= 0x16 ? dataType : 0;
    }
}
