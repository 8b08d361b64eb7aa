// Composite-data arrays, composite containers and length conversions.

#include <cstring>
#include <exception>

#include "toolkit/richtext/vkrtcomp.h"

namespace {

// Rounds up to the next even number: 5 becomes 6, while 6 stays 6. Record data is laid out on even
// offsets, and GetTotalSize applies the same padding.
std::uint32_t even(std::uint32_t n) { return n + (n & 1u); }

// Runs fn in throw mode and hands back its status with the caller's mode restored; an
// exception that is not a status becomes 0xC00000E5.
template <typename Fn>
VKSTATUS guarded(Fn&& fn) {
    // Declared outside the inner block so that the value survives the scope object, whose
    // destructor restores the caller's mode before the return. Exceptions that are neither
    // VKSTATUS nor derived from std::exception pass through.
    VKSTATUS status = 0;
    {
        VkThrowModeScope on(true);
        try {
            status = fn();
        } catch (VKSTATUS thrown) {
            status = thrown;
        } catch (const std::exception&) {
            status = VKERR_ARRAY_FAILED;
        }
    }
    return status;
}

// The same, thrown again whatever the caller's mode.
template <typename Fn>
void guardedThrow(Fn&& fn) {
    // Calling VkThrowStatus directly, not VkRaiseStatus, is what makes this independent of the
    // mode. Methods that return a reference, pointer or object use it because they have no status
    // to hand back.
    VKSTATUS status = guarded(fn);
    if (VkIsError(status)) VkThrowStatus(status);
}

}  // namespace

// ---- VkCompositeDataArray --------------------------------------------------------

VkCompositeDataArray::VkCompositeDataArray(const VkRTContainer& container) {
    // A container whose body is null or of another kind makes the cast yield null. The array then
    // stays without a body: GetCount gives 0 and GetAt throws.
    auto* tree = dynamic_cast<VkRTBaseContainerBody*>(container.GetRTObjectBody());
    if (tree) VkSmartPtr::operator=(new VkCompositeDataArrayBody(tree));
}

VkCompositeDataArrayBody* VkCompositeDataArray::GetCompositeDataArrayBody() const {
    return static_cast<VkCompositeDataArrayBody*>(Body);
}

// Creates the body on first use. Non-const methods call this first; the const ones cannot, so they
// report zero or VKERR_NOT_INITIALIZED_OBJECT instead.
void VkCompositeDataArray::EnsureBody() {
    if (!Body) VkSmartPtr::operator=(new VkCompositeDataArrayBody());
}

// Changes only the array's own Owner. Records already held keep theirs, and Insert stamps the new
// value on records added later.
void VkCompositeDataArray::SetOwner(VkRTObjectBody* owner) {
    EnsureBody();
    GetCompositeDataArrayBody()->Owner = owner;
}

std::uint32_t VkCompositeDataArray::GetCount() const { return Body ? GetCompositeDataArrayBody()->GetCount() : 0; }

VkCompositeData VkCompositeDataArray::GetAt(std::uint32_t index) const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetCompositeDataArrayBody()->GetAt(index);
}

VkCompositeDataArray& VkCompositeDataArray::AppendRecords(const VkCompositeData& record) {
    EnsureBody();
    guardedThrow([&] { return GetCompositeDataArrayBody()->Append(record); });
    return *this;
}

VkCompositeDataArray& VkCompositeDataArray::AppendRecords(const VkCompositeDataArray& other) {
    EnsureBody();
    guardedThrow([&] { return GetCompositeDataArrayBody()->AppendArray(other); });
    return *this;
}

// Unlike AppendRecords, failure here follows the caller's mode: the body's Insert ends in
// VkRaiseStatus outside its guarded block.
VKSTATUS VkCompositeDataArray::InsertRecord(std::uint32_t index, const VkCompositeData& record) {
    EnsureBody();
    return GetCompositeDataArrayBody()->Insert(index, record);
}

VKSTATUS VkCompositeDataArray::FindRecord(std::uint16_t signature, VkCompositeData* record,
                                          std::uint32_t* index) const {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return VkRaiseStatus(GetCompositeDataArrayBody()->Find(signature, record, index));
}

// The returned pointer refers to the body's RecordBuffer, not to a copy for the caller. It is good
// only until the next flatten or copy into this array, or until the body goes away.
const unsigned char* VkCompositeDataArray::FlattenRecords(std::uint32_t* size) {
    EnsureBody();
    return GetCompositeDataArrayBody()->FlattenRecords(size);
}

VkRTContainer VkCompositeDataArray::MakeContainer() const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetCompositeDataArrayBody()->MakeContainer();
}

// ---- VkCompositeDataArrayBody ----------------------------------------------------

VkCompositeDataArrayBody::VkCompositeDataArrayBody() { RecordBuffer.Free(); }

VkCompositeDataArrayBody::VkCompositeDataArrayBody(VkRTBaseContainerBody* container) {
    RecordBuffer.Free();
    guardedThrow([&]() -> VKSTATUS {
        VkRTObject child;
        // The same object is both the current child and the output of GetNextSibling, so each step
        // replaces it. The walk stops at the first nonzero status.
        for (VKSTATUS s = container->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
            if (child.IsNull()) return VKERR_NOT_INITIALIZED_OBJECT;
            child.GetRTObjectBody()->SetType(VKRTTYPE_COMPOSITE_DATA);
            Records.emplace_back(child);
        }
        return 0;
    });
    // The source container is not taken as owner, so later inserts mark nothing as modified until
    // SetOwner supplies one.
    Owner = nullptr;
}

VkCompositeDataArrayBody::~VkCompositeDataArrayBody() { Records.clear(); }

const VkCompositeData& VkCompositeDataArrayBody::GetAt(std::uint32_t index) const {
    if (index >= Records.size()) VkThrowStatus(VKERR_OUT_OF_RANGE);
    return Records[index];
}

// Going through Insert at the end position gives appended records the same owner stamp and
// modified mark as inserted ones.
VKSTATUS VkCompositeDataArrayBody::Append(const VkCompositeData& record) { return Insert(GetCount(), record); }

VKSTATUS VkCompositeDataArrayBody::AppendArray(const VkCompositeDataArray& other) {
    // The count is taken once, so appending an array to itself doubles it instead of looping
    // forever. If an append fails partway, the records already added stay.
    const std::uint32_t count = other.GetCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        VKSTATUS status = Append(other.GetAt(i));
        if (VkIsError(status)) return status;
    }
    return 0;
}

VKSTATUS VkCompositeDataArrayBody::Insert(std::uint32_t index, const VkCompositeData& record) {
    VKSTATUS status = guarded([&]() -> VKSTATUS {
        // An index equal to the size is allowed and means append. The test must come before the
        // iterator arithmetic, which is undefined past the end.
        if (index > Records.size()) return VKERR_OUT_OF_RANGE;
        auto at = Records.emplace(Records.begin() + index, record);
        at->Owner = Owner;
        if (Owner) Owner->SetModified(true);
        return 0;
    });
    return VkRaiseStatus(status);
}

// Looks for the first record with the signature. With no match, the output record is reset and the
// index set to 0, which is also a valid position, so callers must check for VKWARN_NO_MATCH before
// using either.
VKSTATUS VkCompositeDataArrayBody::Find(std::uint16_t signature, VkCompositeData* record, std::uint32_t* index) {
    if (!record) return VkRaiseStatus(VKERR_NULL_POINTER);
    VKSTATUS status = guarded([&]() -> VKSTATUS {
        const std::size_t count = Records.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (Records[i].GetCDSignature() != signature) continue;
            *record = Records[i];
            record->Owner = Records[i].Owner;
            if (index) *index = std::uint32_t(i);
            return 0;
        }
        *record = VkCompositeData();
        record->Owner = nullptr;
        if (index) *index = 0;
        return VKWARN_NO_MATCH;
    });
    return VkRaiseStatus(status);
}

VKSTATUS VkCompositeDataArrayBody::RemoveBySignature(std::int32_t signature) {
    // Only the low 16 bits count: 0x10005 removes records with signature 5, while 0x10000 reduces
    // to 0 and therefore empties the whole array.
    const std::uint16_t wanted = std::uint16_t(signature & 0xFFFF);
    VKSTATUS status = guarded([&]() -> VKSTATUS {
        if (wanted == 0) {
            Records.clear();
            return 0;
        }
        // Survivors are collected separately and swapped in last, so an exception while copying
        // leaves Records as it was. Removing a signature that is not present still returns 0.
        std::vector<VkCompositeData> kept;
        kept.reserve(Records.size());
        for (VkCompositeData& record : Records)
            if (record.GetCDSignature() != wanted) kept.push_back(record);
        Records.swap(kept);
        return 0;
    });
    return VkRaiseStatus(status);
}

std::uint32_t VkCompositeDataArrayBody::GetTotalSize() const {
    std::uint32_t total = 0;
    guardedThrow([&]() -> VKSTATUS {
        for (const VkCompositeData& record : Records) {
            // Padding the running total after each record equals padding each record, since the
            // total is even beforehand. Sizes 5 and 4 give 5, then 6, then 10.
            total += record.GetSize();
            total += total & 1u;
        }
        return 0;
    });
    return total;
}

const unsigned char* VkCompositeDataArrayBody::FlattenRecords(std::uint32_t* sizeOut) {
    const std::uint32_t size = GetTotalSize();
    // Written before the empty check, so an empty array reports size 0 along with the null
    // pointer.
    if (sizeOut) *sizeOut = size;
    if (Records.empty()) {
        RecordBuffer.Free();
        return nullptr;
    }
    guardedThrow([&]() -> VKSTATUS {
        unsigned char* data = RecordBuffer.Resize(size, false);
        // ReadBytes fills only each record's own length, so clearing first is what makes the pad
        // bytes zero.
        std::memset(data, 0, size);
        std::uint32_t offset = 0;
        for (const VkCompositeData& record : Records) {
            const std::uint32_t length = record.GetSize();
            // Comparing with the space left, rather than adding length to offset, avoids
            // wraparound. It also stops a write past the buffer if a record reports a larger size
            // now than when the total was taken.
            if (length > size - offset) return VKERR_CORRUPT;
            VKSTATUS status = record.ReadBytes(length, data + offset, 0);
            if (VkIsError(status)) return status;
            // Must pad exactly as GetTotalSize does. For sizes 5 and 4 the records start at 0 and
            // 6, and the final offset is 10.
            offset = even(offset + length);
        }
        return 0;
    });
    return RecordBuffer.GetData();
}

VkRTContainer VkCompositeDataArrayBody::MakeContainer() const {
    VkRTContainer container;
    guardedThrow([&]() -> VKSTATUS {
        auto* body = new VkRTContainerBody(0);
        // The container takes the new body before any child is added, so an error partway through
        // does not leave it without an owner.
        container = body;
        for (const VkCompositeData& record : Records) {
            VKSTATUS status = body->AddChild(record);
            if (VkIsError(status)) return status;
        }
        return 0;
    });
    return container;
}

VKSTATUS VkCompositeDataArrayBody::CopyRecordsFrom(const VkCompositeDataArrayBody* other) {
    // Without this test, copying an array onto itself would clear the source records before they
    // were read.
    if (other == this) return 0;
    VKSTATUS status = guarded([&]() -> VKSTATUS {
        Records.clear();
        RecordBuffer.Free();
        Owner = nullptr;
        // A null source is accepted and leaves this array empty, with no owner.
        if (!other) return 0;
        Owner = other->Owner;
        for (const VkCompositeData& record : other->Records) {
            // Each record is duplicated through CreateCopy instead of being assigned. A failure
            // returns at once, leaving the records copied so far in place of the old contents.
            VkCompositeData copy;
            VKSTATUS s = copy.CreateCopy(record, 1);
            if (VkIsError(s)) return s;
            copy.Owner = Owner;
            Records.push_back(copy);
        }
        return 0;
    });
    return VkRaiseStatus(status);
}

// ---- VkCompositeContainer --------------------------------------------------------

VkCompositeContainer::VkCompositeContainer(const VkRTObject& object) : VkRTContainer() {
    // The check runs before the assignment, so an object of the wrong type throws without being
    // attached. A null object passes and gives an empty handle.
    ValidateRTType(object);
    VkRTObject::operator=(object);
}

VkCompositeContainer::VkCompositeContainer(VkCompositeContainerBody* body) : VkRTContainer(body) {}

VkCompositeContainer& VkCompositeContainer::operator=(const VkRTObject& object) {
    VkRTContainer::operator=(object);
    return *this;
}

void VkCompositeContainer::ValidateRTType(const VkRTObjectBody* body) const {
    if (body && !body->IsType(VKRTTYPE_COMPOSITE_CONTAINER)) VkThrowStatus(VKERR_CONVERSION);
}

void VkCompositeContainer::ValidateRTType(const VkRTObject& object) const {
    if (!object.IsNull() && !object.IsType(VKRTTYPE_COMPOSITE_CONTAINER)) VkThrowStatus(VKERR_CONVERSION);
}

VkCompositeContainerBody* VkCompositeContainer::GetCompositeContainerBody() const {
    // The cast is unchecked and relies on the type tests in ValidateRTType.
    return static_cast<VkCompositeContainerBody*>(GetRTObjectBody());
}

// ---- VkCompositeContainerBody ----------------------------------------------------

VkCompositeContainerBody::VkCompositeContainerBody(std::uint16_t signature) : VkRTContainerBody(signature) {
    SetType(VKRTTYPE_COMPOSITE_CONTAINER);
}

VkCompositeContainerBody::VkCompositeContainerBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset,
                                                   std::uint32_t size)
    : VkRTContainerBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_COMPOSITE_CONTAINER);
}

VkCompositeContainerBody::~VkCompositeContainerBody() {
    if (!IsClosed()) Close();
}

// Writes the begin record, the children and then the end record, each starting where the previous
// one stopped. *nextOffset is both the running position and the result: if the begin record ends
// at 108, the children start at 108. After an error it holds the last position reached, not the
// starting offset.
VKSTATUS VkCompositeContainerBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    if (!nextOffset) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *nextOffset = offset;
    if (!BeginRecord.IsNull()) {
        VKSTATUS status = BeginRecord.Commit(*nextOffset, sink, nextOffset);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    VKSTATUS status = VkRTBaseContainerBody::Commit(*nextOffset, sink, nextOffset);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (!EndRecord.IsNull()) {
        status = EndRecord.Commit(*nextOffset, sink, nextOffset);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return 0;
}

std::uint16_t VkCompositeContainerBody::GetBeginSignature() {
    if (BeginRecord.IsNull()) return 0;
    // The qualified name bypasses virtual dispatch, so the base version runs even if the begin
    // record's body overrides it.
    return BeginRecord.GetRTObjectBody()->VkRTObjectBody::GetBeginSignature();
}

// ---- Length conversions ----------------------------------------------------------

double VkConvertToTwips(double value, std::uint32_t unit) {
    // Unit 2 is already twips and 0 is inches, at 1440 twips each. Any other value is treated as
    // centimetres, so 2.54 gives about 1440.
    if (unit == 2) return value;
    if (unit == 0) return value * 1440.0;
    return value * 1440.0 / 2.54;
}

// Inverse of VkConvertToTwips with the same unit codes: 720 twips give 0.5 for unit 0 and 1.27 for
// centimetres. A round trip can differ in the last digits because of floating-point rounding.
double VkConvertFromTwips(double twips, std::uint32_t unit) {
    constexpr double kPerTwip = 1.0 / 1440.0;
    if (unit == 2) return twips;
    if (unit == 0) return twips * kPerTwip;
    return 2.54 * twips * kPerTwip;
}
