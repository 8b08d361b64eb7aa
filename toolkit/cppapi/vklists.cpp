// Number and date/time list items.

#include "toolkit/cppapi/vklists.h"

#include <cstring>
#include <vector>

#include "toolkit/cppapi/session.h"

namespace {

// Edits number and date/time values in place, as a single value or as a list. A single value lies
// at offset 2; a list has two 16-bit counts there and its entries from offset 6, 8-byte entries
// first and 16-byte ranges after them. An insert checks its arguments, converts to a list, grows
// the value, and only then locks it, moves the tail and updates the counts. Handles create a body
// on the first value and forward to it afterwards. Elements returned by subscripting hold a
// counted reference to the body and an index.
bool isSet(const VkDatetime& v) { return v.IsDefined() || v.IsSpecialCase(); }

// A list counts its entries (and a date/time list its ranges apart) in 16 bits: an insert
// past that is refused before the list changes.
constexpr std::uint32_t kMaxEntries = 0xFFFF;

// Adds a reference by hand for the element classes, which hold a plain body pointer. Each take
// needs one drop, or the body is never deleted.
template <typename Body>
void take(Body* body) {
    VK_ASSERT(body != nullptr, "cppapi/vklists.cpp");
    ++body->RefCount;
}

// The last reference deletes the body, so an element may outlive the handle it came from and the
// pointer must not be used after this call.
template <typename Body>
void drop(Body* body) {
    VK_ASSERT(body->RefCount > 0, "cppapi/vkcommon.cpp");
    if (--body->RefCount == 0) delete body;
}

}  // namespace

// ---- Numbers ----------------------------------------------------------------------------

VkNumbersBody::VkNumbersBody(const void* value, std::uint16_t dataType, std::uint32_t count)
    : VkItemBody(nullptr, dataType, count + 2) {
    VK_ASSERT(dataType == ZTYPE_NUMBER || dataType == ZTYPE_NUMBER_RANGE, "cppapi/vknum.cpp");
    // The count is in bytes, not entries, and leaves out the type word, which the base constructor
    // has written. A list of two numbers comes with 20 bytes: 4 of header and 16 of entries.
    std::uint8_t* p = LockPool();
    if (count) {
        VK_ASSERT(value != nullptr, "cppapi/vknum.cpp");
        std::memcpy(p + 2, value, count);
    }
    std::uint16_t list = 0;
    if (dataType == ZTYPE_NUMBER_RANGE && count >= 4) list = GetRange(p + 2, nullptr);
    UnlockPool();
    // A single number is one entry and a list takes its count from the header. A list too short to
    // have a header counts as empty.
    EntryCount = count == 0 ? 0 : dataType == ZTYPE_NUMBER ? 1 : list;
}

VKSTATUS VkNumbersBody::Check() {
    if (!VkIsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (!HasValue()) return VkRaiseStatus(VKERR_ITEM_UNINITIALIZED);
    return 0;
}

// Replaces whatever was there, a list included. The size of 10 is the type word plus one number,
// and the type is set as well because resizing does not change it.
VKSTATUS VkNumbersBody::SetValue(double value) {
    if (VKSTATUS s = Check()) return s;
    if (VKSTATUS s = SetValueSize(10)) return s;
    SetDataType(ZTYPE_NUMBER);
    SetValueBytes(2, 8, &value);
    EntryCount = 1;
    return 0;
}

double VkNumbersBody::GetElement(std::uint32_t index) {
    // An element held while its list shrank (or its note closed) reads no byte past the value.
    if (!HasValue()) VkThrowStatus(VKERR_ITEM_UNINITIALIZED);
    if (DataType == ZTYPE_NUMBER_RANGE ? index >= GetCount() : ValueSize < 10) VkThrowStatus(VKERR_OUT_OF_RANGE);
    auto* p = static_cast<std::uint8_t*>(LockValue());
    double d = 0;
    // List entries start after the type word and the header, so index 2 lies at 6 + 16 = 22. The
    // copy avoids a misaligned read of a double.
    std::memcpy(&d, DataType == ZTYPE_NUMBER_RANGE ? p + 6 + index * 8 : p + 2, 8);
    UnlockValue(false);
    return d;
}

VKSTATUS VkNumbersBody::SetElement(std::uint32_t index, double value) {
    if (VKSTATUS s = Check()) return s;
    if (index >= GetCount()) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    return SetValueBytes(DataType == ZTYPE_NUMBER_RANGE ? 6 + index * 8 : 2, 8, &value);
}

// An index equal to the count appends. All refusals about the index and the count come before
// ToList, so they leave the value as it was.
VKSTATUS VkNumbersBody::Insert(std::uint32_t index, double value) {
    if (VKSTATUS s = Check()) return s;
    std::uint32_t count = GetCount();
    if (index > count) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    if (count + 1 > kMaxEntries) return VkRaiseStatus(ZERR_ITEM_TOO_LARGE);
    if (VKSTATUS s = ToList()) return VkRaiseStatus(s);
    // ToList has already changed ValueSize: a single number goes from 10 to 14 bytes there and to
    // 22 here. The lock comes after this call because resizing can move the block.
    if (VKSTATUS s = SetValueSize(ValueSize + 8)) return s;
    auto* p = static_cast<std::uint8_t*>(LockValue());
    std::uint8_t* entry = p + 6 + index * 8;
    // With three entries and index 1, the last two, 16 bytes, move from offset 14 to 22 and leave
    // room for the new one.
    std::memmove(entry + 8, entry, (count - index) * 8);
    std::memcpy(entry, &value, 8);
    EntryCount = static_cast<std::int32_t>(count + 1);
    SetRange(p + 2, count + 1, 0);
    UnlockValue(false);
    return 0;
}

// Inserts all numbers of the other list with one resize and one move. An empty other list changes
// nothing and is no error.
VKSTATUS VkNumbersBody::InsertList(std::uint32_t index, const VkNumbers& other) {
    if (VKSTATUS s = Check()) return s;
    std::uint32_t count = GetCount();
    if (index > count) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    VkNumbersBody* from = other.GetNumbersBody();
    if (!from) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (!from->HasValue()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint32_t k = from->GetCount();
    if (k == 0) return 0;
    if (count + k > kMaxEntries) return VkRaiseStatus(ZERR_ITEM_TOO_LARGE);
    // With nothing to keep, the whole value is copied, type word included, so a single number
    // stays single and does not become a list.
    if (count == 0) {
        if (VKSTATUS s = VkItemBody::SetValue(other)) return s;
        EntryCount = static_cast<std::int32_t>(k);
        return 0;
    }
    // Copied out first: the other list may be this one.
    std::vector<std::uint8_t> add(k * 8);
    auto* q = static_cast<std::uint8_t*>(from->LockValue());
    // The other value may be a single number, which has no header before it.
    std::memcpy(add.data(), q + (from->DataType == ZTYPE_NUMBER_RANGE ? 6 : 2), add.size());
    from->UnlockValue(false);
    if (VKSTATUS s = ToList()) return VkRaiseStatus(s);
    if (VKSTATUS s = SetValueSize(ValueSize + k * 8)) return s;
    auto* p = static_cast<std::uint8_t*>(LockValue());
    std::uint8_t* entry = p + 6 + index * 8;
    // With three entries, index 1 and two to add, the last two entries move up by 16 bytes.
    std::memmove(entry + k * 8, entry, (count - index) * 8);
    std::memcpy(entry, add.data(), add.size());
    EntryCount = static_cast<std::int32_t>(count + k);
    SetRange(p + 2, count + k, 0);
    UnlockValue(false);
    return 0;
}

// The element keeps the body alive by its own reference and checks the index here. The list can
// still shrink afterwards, so GetElement and SetElement check again.
VkNumbersElement::VkNumbersElement(VkNumbersBody* body, std::uint32_t index) : Body(body), Index(index) {
    take(body);
    VK_ASSERT(index < body->GetCount(), "cppapi/vknum.cpp");
}

VkNumbersElement::VkNumbersElement(const VkNumbersElement& other)
    : VkTamselClass(other), Body(other.Body), Index(other.Index) {
    take(Body);
}

VkNumbersElement::~VkNumbersElement() { drop(Body); }

// Writes through to the list, not to the element. An operator has no status to return, so a
// failure is thrown.
VkNumbersElement& VkNumbersElement::operator=(double value) {
    if (VKSTATUS s = Body->SetElement(Index, value)) VkThrowStatus(s);
    return *this;
}

VkNumbersElement VkNumbers::operator[](std::uint32_t index) {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (index >= GetCount()) VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
    return VkNumbersElement(GetNumbersBody(), index);
}

// An existing body is changed in place, so other handles on the same body see the new value.
// Without one, a body holding a single number is made.
VKSTATUS VkNumbers::SetValue(double value) {
    if (Body) return GetNumbersBody()->SetValue(value);
    VkItem::operator=(new VkNumbersBody(&value, ZTYPE_NUMBER, 8));
    return 0;
}

// An empty source empties this handle too. Otherwise the numbers are copied and the two handles do
// not share a body, unless they already did.
VKSTATUS VkNumbers::SetValue(const VkNumbers& other) {
    VkNumbersBody* from = other.GetNumbersBody();
    if (!from) {
        ReleaseBody();
        return 0;
    }
    if (from == GetNumbersBody()) return 0;
    if (Body) return GetNumbersBody()->VkItemBody::SetValue(other);
    auto* p = static_cast<const std::uint8_t*>(from->LockValue());
    // The constructor writes the type word itself, so the copy starts after it and is 2 bytes
    // shorter.
    auto* body = new VkNumbersBody(p + 2, from->GetDataType(), from->GetValueSize() - 2);
    from->UnlockValue(false);
    body->SetModified(true);
    VkItem::operator=(body);
    return 0;
}

// Without a body there are no entries, so 0 is the one valid index, and the result is a single
// number rather than a list.
VKSTATUS VkNumbers::Insert(std::uint32_t index, double value) {
    if (Body) return GetNumbersBody()->Insert(index, value);
    return index == 0 ? SetValue(value) : VkRaiseStatus(VKERR_OUT_OF_RANGE);
}

VKSTATUS VkNumbers::InsertList(std::uint32_t index, const VkNumbers& other) {
    if (Body) return GetNumbersBody()->InsertList(index, other);
    return index == 0 ? SetValue(other) : VkRaiseStatus(VKERR_OUT_OF_RANGE);
}

VkNumbers& VkNumbers::operator<<(double value) {
    if (VKSTATUS s = Append(value)) VkThrowStatus(s);
    return *this;
}

// ---- Date/times -------------------------------------------------------------------------

VkDatetimesBody::VkDatetimesBody(const void* value, std::uint16_t dataType, std::uint32_t count)
    : VkItemBody(nullptr, dataType, count + 2) {
    VK_ASSERT(dataType == ZTYPE_TIME || dataType == ZTYPE_TIME_RANGE, "cppapi/vkdts.cpp");
    std::uint8_t* p = LockPool();
    if (count) {
        VK_ASSERT(value != nullptr, "cppapi/vkdts.cpp");
        std::memcpy(p + 2, value, count);
    }
    std::uint32_t entries = count == 0 ? 0 : 1;
    // Date/times and ranges both count as entries, so a header with 2 and 1 gives three.
    if (dataType == ZTYPE_TIME_RANGE) {
        std::uint16_t ranges = 0;
        entries = count >= 4 ? GetRange(p + 2, &ranges) + ranges : 0;
    }
    UnlockPool();
    EntryCount = static_cast<std::int32_t>(entries);
}

VkDatetimesBody::VkDatetimesBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags,
                                 ZBLOCKID value, std::uint32_t size)
    : VkItemBody(note, item, dataType, itemFlags, value, size) {
    VK_ASSERT(dataType == ZTYPE_TIME || dataType == ZTYPE_TIME_RANGE, "cppapi/vknoteb.cpp");
}

VKSTATUS VkDatetimesBody::Check() {
    if (!VkIsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (!HasValue()) return VkRaiseStatus(VKERR_ITEM_UNINITIALIZED);
    return 0;
}

// Gives the date/times and the ranges apart. A value that is not a list, or is too short for a
// header, has no ranges, and its count is GetCount.
void VkDatetimesBody::Counts(std::uint16_t* list, std::uint16_t* ranges) {
    if (DataType == ZTYPE_TIME_RANGE && ValueSize >= 6) {
        *list = GetRange(LockPool() + 2, ranges);
        UnlockPool();
    } else {
        *list = static_cast<std::uint16_t>(GetCount());
        *ranges = 0;
    }
}

std::uint32_t VkDatetimesBody::GetDatetimeCount() {
    std::uint16_t l = 0, r = 0;
    Counts(&l, &r);
    return l;
}

// Finds an entry in a locked value; the result points into it and lasts no longer than the lock.
// Ranges are numbered on from the date/times: with two of each, index 3 is the second range, at 6
// + (2 + 2) * 8 = 38.
std::uint8_t* VkDatetimesBody::GetEntry(std::uint8_t* value, std::uint32_t index, bool* range) {
    VK_ASSERT(value != nullptr, "cppapi/vkdts.cpp");
    *range = false;
    if (DataType == ZTYPE_TIME_RANGE) {
        std::uint16_t r = 0;
        std::uint16_t l = GetRange(value + 2, &r);
        if (index < l) return value + 6 + index * 8;
        std::uint32_t i = index - l;
        if (i >= r) VkThrowStatus(VKERR_OUT_OF_RANGE);
        *range = true;
        return value + 6 + (l + 2 * i) * 8;
    }
    if (ValueSize <= 2) VkThrowStatus(VKERR_OUT_OF_RANGE);
    return value + 2;
}

VkDatetimeRange VkDatetimesBody::GetElement(std::uint32_t index) {
    auto* p = static_cast<std::uint8_t*>(LockValue());
    bool range = false;
    std::uint8_t* e = nullptr;
    try {
        // GetEntry throws for a bad index, so the lock is given back before the exception goes on.
        e = GetEntry(p, index, &range);
    } catch (VKSTATUS) {
        UnlockValue(false);
        throw;
    }
    VkDatetimeRange result;
    if (range) {
        ZTIMEPAIR pair;
        std::memcpy(&pair, e, sizeof pair);
        result = VkDatetimeRange(pair);
    } else {
        ZTIME t;
        std::memcpy(&t, e, sizeof t);
        result = VkDatetimeRange(t);
    }
    UnlockValue(false);
    return result;
}

VKSTATUS VkDatetimesBody::SetValue(const VkDatetime& value) {
    if (VKSTATUS s = Check()) return s;
    if (!isSet(value)) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (VKSTATUS s = SetValueSize(10)) return s;
    SetDataType(ZTYPE_TIME);
    SetValueBytes(2, 8, value.GetTIMEDATE());
    EntryCount = 1;
    return 0;
}

// A value without an end is stored as a single date/time. A full range has no single form, so it
// becomes a list with counts 0 and 1, in 2 + 4 + 16 = 22 bytes.
VKSTATUS VkDatetimesBody::SetValue(const VkDatetimeRange& value) {
    if (VKSTATUS s = Check()) return s;
    if (!value.IsBeginDefined()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (!value.IsEndDefined()) return SetValue(value.GetBegin());
    if (VKSTATUS s = SetValueSize(22)) return s;
    SetDataType(ZTYPE_TIME_RANGE);
    std::uint8_t header[4];
    SetRange(header, 0, 1);
    SetValueBytes(2, 4, header);
    SetValueBytes(6, 16, value.GetTimedatePair());
    EntryCount = 1;
    return 0;
}

VKSTATUS VkDatetimesBody::InsertDatetime(std::uint32_t index, const VkDatetime& value) {
    if (VKSTATUS s = Check()) return s;
    if (!isSet(value)) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (index > GetCount()) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    std::uint16_t l = 0, r = 0;
    Counts(&l, &r);
    // Date/times must stay ahead of the ranges. With two date/times and one range, index 2 is
    // still allowed, 3 would fall behind the range, and 4 is already out of range above.
    if (index > l) return VkRaiseStatus(VKERR_DATETIME_MUST_BE_RANGE);
    if (l + 1u > kMaxEntries) return VkRaiseStatus(ZERR_ITEM_TOO_LARGE);
    if (VKSTATUS s = ToList()) return VkRaiseStatus(s);
    if (VKSTATUS s = SetValueSize(ValueSize + 8)) return s;
    auto* p = static_cast<std::uint8_t*>(LockValue());
    std::uint8_t* entry = p + 6 + index * 8;
    // The tail is the remaining date/times and all ranges, each range counting as two 8-byte
    // units. With two date/times, one range and index 1, (2 + 2 - 1) * 8 = 24 bytes move.
    std::memmove(entry + 8, entry, (l + 2u * r - index) * 8);
    std::memcpy(entry, value.GetTIMEDATE(), 8);
    EntryCount = l + r + 1;
    SetRange(p + 2, l + 1u, r);
    UnlockValue(false);
    return 0;
}

VKSTATUS VkDatetimesBody::InsertRange(std::uint32_t index, const VkDatetimeRange& value) {
    if (!value.IsBeginDefined()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (!value.IsEndDefined()) return InsertDatetime(index, value.GetBegin());
    if (VKSTATUS s = Check()) return s;
    std::uint32_t count = GetCount();
    if (index > count) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    std::uint16_t l = 0, r = 0;
    Counts(&l, &r);
    // A range may not stand before a date/time, so the first valid index is the number of
    // date/times.
    if (index < l) return VkRaiseStatus(VKERR_DATETIME_CANNOT_BE_RANGE);
    if (r + 1u > kMaxEntries) return VkRaiseStatus(ZERR_ITEM_TOO_LARGE);
    if (VKSTATUS s = ToList()) return VkRaiseStatus(s);
    if (VKSTATUS s = SetValueSize(ValueSize + 16)) return s;
    auto* p = static_cast<std::uint8_t*>(LockValue());
    // Same place as in GetEntry, since l + 2 * (index - l) is 2 * index - l. With two date/times
    // and index 3 the offset is 6 + 4 * 8 = 38. What follows is ranges alone, 16 bytes each.
    std::uint8_t* entry = p + 6 + (2 * index - l) * 8;
    std::memmove(entry + 16, entry, (count - index) * 16);
    std::memcpy(entry, value.GetTimedatePair(), 16);
    EntryCount = static_cast<std::int32_t>(count + 1);
    SetRange(p + 2, l, r + 1u);
    UnlockValue(false);
    return 0;
}

// A value without an end goes behind the last date/time, which is ahead of any ranges, so it need
// not become the last entry.
VKSTATUS VkDatetimesBody::AppendRange(const VkDatetimeRange& value) {
    if (!value.IsBeginDefined()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (value.IsEndDefined()) return InsertRange(GetCount(), value);
    return InsertDatetime(GetDatetimeCount(), value.GetBegin());
}

VKSTATUS VkDatetimesBody::SetElement(std::uint32_t index, const VkDatetime& value) {
    if (VKSTATUS s = Check()) return s;
    if (!isSet(value)) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    // Checked before the lock is taken, as GetEntry would throw with the value still locked.
    if (index >= GetCount()) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    auto* p = static_cast<std::uint8_t*>(LockValue());
    bool range = false;
    std::uint8_t* e = GetEntry(p, index, &range);
    if (!range) std::memcpy(e, value.GetTIMEDATE(), 8);
    UnlockValue(false);
    if (range) return VkRaiseStatus(VKERR_DATETIME_MUST_BE_RANGE);
    SetModified(true);
    return 0;
}

// An entry keeps its kind: a range replaces a range and a value without an end replaces a
// date/time. The other combinations would need entries moved and are refused with the value
// unchanged.
VKSTATUS VkDatetimesBody::SetElement(std::uint32_t index, const VkDatetimeRange& value) {
    if (VKSTATUS s = Check()) return s;
    if (!value.IsBeginDefined()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (index >= GetCount()) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    auto* p = static_cast<std::uint8_t*>(LockValue());
    bool range = false;
    std::uint8_t* e = GetEntry(p, index, &range);
    VKSTATUS s = 0;
    if (value.IsEndDefined()) {
        if (range) std::memcpy(e, value.GetTimedatePair(), 16);
        else s = VKERR_DATETIME_CANNOT_BE_RANGE;
    } else {
        if (!range) std::memcpy(e, value.GetBegin().GetTIMEDATE(), 8);
        else s = VKERR_DATETIME_MUST_BE_RANGE;
    }
    UnlockValue(false);
    if (s) return VkRaiseStatus(s);
    SetModified(true);
    return 0;
}

// The index is not checked here; SetElement and GetElement check it when the element is used.
VkDatetimesElement::VkDatetimesElement(VkDatetimesBody* body, std::uint32_t index) : Body(body), Index(index) {
    take(body);
}

VkDatetimesElement::VkDatetimesElement(const VkDatetimesElement& other)
    : VkTamselClass(other), Body(other.Body), Index(other.Index) {
    take(Body);
}

VkDatetimesElement::~VkDatetimesElement() { drop(Body); }

VkDatetimesElement& VkDatetimesElement::operator=(const VkDatetime& value) {
    if (VKSTATUS s = Body->SetElement(Index, value)) VkThrowStatus(s);
    return *this;
}

VkDatetimesElement& VkDatetimesElement::operator=(const VkDatetimeRange& value) {
    if (VKSTATUS s = Body->SetElement(Index, value)) VkThrowStatus(s);
    return *this;
}

VkDatetimesElement VkDatetimes::operator[](std::uint32_t index) {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (index >= GetCount()) VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
    return VkDatetimesElement(GetDatetimesBody(), index);
}

VKSTATUS VkDatetimes::SetValue(const VkDatetime& value) {
    if (Body) return GetDatetimesBody()->SetValue(value);
    if (!isSet(value)) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    VkItem::operator=(new VkDatetimesBody(value.GetTIMEDATE(), ZTYPE_TIME, 8));
    return 0;
}

VKSTATUS VkDatetimes::SetValue(const VkDatetimeRange& value) {
    if (Body) return GetDatetimesBody()->SetValue(value);
    if (!value.IsBeginDefined()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (!value.IsEndDefined()) return SetValue(value.GetBegin());
    // Holds the 4-byte header and the 16-byte pair; the body's constructor adds the type word.
    std::uint8_t bytes[20];
    VkItemBody::SetRange(bytes, 0, 1);
    std::memcpy(bytes + 4, value.GetTimedatePair(), 16);
    VkItem::operator=(new VkDatetimesBody(bytes, ZTYPE_TIME_RANGE, sizeof bytes));
    return 0;
}

// Without a body, index 0 makes a single value and any other index gives VKERR_SUBSCRIPT_RANGE,
// where an existing body reports VKERR_OUT_OF_RANGE for an index past its end.
VKSTATUS VkDatetimes::Insert(std::uint32_t index, const VkDatetime& value) {
    if (Body) return GetDatetimesBody()->InsertDatetime(index, value);
    return index == 0 ? SetValue(value) : VkRaiseStatus(VKERR_SUBSCRIPT_RANGE);
}

VKSTATUS VkDatetimes::Insert(std::uint32_t index, const VkDatetimeRange& value) {
    if (Body) return GetDatetimesBody()->InsertRange(index, value);
    return index == 0 ? SetValue(value) : VkRaiseStatus(VKERR_SUBSCRIPT_RANGE);
}

VKSTATUS VkDatetimes::Append(const VkDatetimeRange& value) {
    if (Body) return GetDatetimesBody()->AppendRange(value);
    return SetValue(value);
}

VkDatetimes& VkDatetimes::operator<<(const VkDatetime& value) {
    if (VKSTATUS s = Append(value)) VkThrowStatus(s);
    return *this;
}

// Returns the handle so that calls can be chained, which leaves an exception as the way to report
// a failed append.
VkDatetimes& VkDatetimes::operator<<(const VkDatetimeRange& value) {
    if (VKSTATUS s = Append(value)) VkThrowStatus(s);
    return *this;
}
