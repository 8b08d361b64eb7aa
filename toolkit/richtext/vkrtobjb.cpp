// The rich-text object body: tree links, index values and the record.

#include <algorithm>
#include <cstring>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/memory.h"
#include "toolkit/richtext/vkrtobj.h"
#include "toolkit/richtext/vkrtcomp.h"

namespace {

constexpr const char* kSource = "vkrtobjb";
// FindRoom accepts a gap without renumbering when it gives at least this step. SpacingNear never
// returns less.
constexpr std::uint32_t kStepWanted = 1000;
// A step above kStepCap is replaced by the smaller kStepCapped, so 5,000,000 becomes 100,000 while
// 900,000 stays as it is. One insertion into a huge gap thus leaves most of it for later ones.
constexpr std::uint32_t kStepCap = 1000000;
constexpr std::uint32_t kStepCapped = 100000;

// Rounds up to an even length: 7 gives 8, 8 stays 8. 0xFFFFFFFF would wrap to 0, so the write
// methods refuse sizes above 0xFFFFFFFE before calling this.
std::uint32_t even(std::uint32_t n) { return n + (n & 1u); }

// Keeps a body alive across an operation that may drop the last link to it.
class Hold {
public:
    explicit Hold(VkBody* body) : body_(body) { ++body_->RefCount; }
    ~Hold() {
        if (--body_->RefCount == 0) delete body_;
    }
    // A copied Hold would lower the count twice for one increment and delete the body too early.
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    VkBody* body_;
};

}  // namespace

// Reads a record header inside the block only: false when the block cannot hold it.
// A stored length of 0 stands for the header length. The header's bytes are copied out
// once and their little-endian words put together here: this runs for every object of a
// tree each time its size is checked.
static bool readHeader(const VkMemoryBlock& block, std::uint16_t* signature, std::uint32_t* length) {
    *signature = 0;
    *length = 0;
    std::uint32_t size = block.GetSize();
    // Without two bytes there is no signature word. Signature and length are already 0, which is
    // what GetCDSignature hands out when this fails.
    if (size < 2) return false;
    std::uint8_t bytes[6] = {};
    // Reads at most six bytes, fewer when the block is shorter. The cases below test the size
    // before they use the second or third word.
    if (block.TryRead(std::min<std::uint32_t>(size, sizeof bytes), bytes, 0)) return false;
    auto word = [&](int at) { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); };
    std::uint16_t first = word(0);
    std::uint32_t stored = 0, header = 0;
    // The high byte of the first word picks the header form: 0x00 has a 32-bit length, 0xFF a
    // 16-bit length, and any other value is itself the length. The bytes 81 02 make the word
    // 0x0281, so signature 0x81 and length 2. The first two forms keep the whole word as
    // signature, so 0xFF81 is not cut down to 0x81.
    switch (first >> 8) {
        case 0x00:
            header = 6;
            if (size < header) return false;
            stored = word(2) | static_cast<std::uint32_t>(word(4)) << 16;
            *signature = first;
            break;
        case 0xFF:
            header = 4;
            if (size < header) return false;
            stored = word(2);
            *signature = first;
            break;
        default:
            header = 2;
            stored = first >> 8;
            *signature = first & 0xFF;
            break;
    }
    *length = stored ? stored : header;
    return true;
}

// ---- VkCDBuffer ------------------------------------------------------------------

VkCDBuffer::VkCDBuffer(std::uint32_t size) { Resize(size, false); }

void VkCDBuffer::Free() {
    VkFree(Data);
    Data = nullptr;
    Size = 0;
}

// A changed size always means a new zero-filled block, so pointers into the old one are dead
// afterwards. With an unchanged size the same block comes back with its contents, whatever keep
// says.
unsigned char* VkCDBuffer::Resize(std::uint32_t newSize, bool keep) {
    if (newSize == 0) VkThrowStatus(VKERR_OUT_OF_RANGE);
    if (newSize == Size) return Data;
    auto* data = static_cast<unsigned char*>(VkAllocate(newSize));
    // Tested before the old block is released, so a failed allocation leaves the buffer as it was.
    if (!data) VkThrowStatus(VKERR_NO_MEMORY);
    std::memset(data, 0, newSize);
    // Copies only what both sizes share: growing from 10 to 16 leaves the last 6 bytes zero,
    // shrinking cuts the tail off.
    if (keep && Data) std::memcpy(data, Data, std::min(Size, newSize));
    VkFree(Data);
    Data = data;
    Size = newSize;
    return Data;
}

// ---- VkRTObjectBody --------------------------------------------------------------

VkRTObjectBody::VkRTObjectBody() = default;

VkRTObjectBody::VkRTObjectBody(std::uint16_t) {}

VkRTObjectBody::VkRTObjectBody(std::uint16_t, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size) {
    // The size is rounded up because PlainSize and IsSizeConsistent assert that a block has an
    // even length.
    RecordBlock.Attach(handle, offset, even(size));
}

// The qualified call names the version that runs, since a destructor does not dispatch to derived
// classes. On a body already closed it returns at once.
VkRTObjectBody::~VkRTObjectBody() { VkRTObjectBody::Close(); }

// For methods that return a value rather than a status: they report a closed body by throwing,
// where the others return VKERR_CLOSED.
void VkRTObjectBody::CheckOpen() const {
    if (Closed) VkThrowStatus(VKERR_CLOSED);
}

VkRTBaseContainerBody* VkRTObjectBody::ParentBody() const { return VkRTContainerBodyOf(Parent.GetRTObjectBody()); }

// Drops the raw records, the private value and the links, but does not take the body out of its
// siblings' chain or its parent's count. Delete calls RemoveFromParent first for that reason. A
// second call only returns a warning.
VKSTATUS VkRTObjectBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    Closed = 1;
    // BlockRevision goes up wherever the record's bytes, or the block they live in, may change.
    // Code that adds such a place must raise it too.
    ++BlockRevision;
    delete RawRecords;
    RawRecords = nullptr;
    if (RecordBlock.IsLocked()) RecordBlock.Unlock();
    if (UseValueBlock()) ValueBlock.Free();
    Flags = 0;
    IndexValue = VKRT_NO_INDEX_VALUE;
    // Plain releases: closing what the links point at is their owners' business.
    Parent.VkSmartPtr::ReleaseBody();
    NextSibling.VkSmartPtr::ReleaseBody();
    PreviousSibling.VkSmartPtr::ReleaseBody();
    Parent.Offset = NextSibling.Offset = PreviousSibling.Offset = 0;
    return 0;
}

VKSTATUS VkRTObjectBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) { return PlainCopyFrom(other, mode); }

// Replaces this body's record and raw records with copies of the other's. The receiver may be
// closed and is reopened; a closed source is refused. Mode 1 keeps this body's place among its
// parent and siblings, any other mode releases those links.
VKSTATUS VkRTObjectBody::PlainCopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    if (!other || other == this) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (other->Closed) return VkRaiseStatus(VKERR_CLOSED);
    // Both settings are remembered because composite data mode is switched off on the two bodies
    // while copying, and Flags is cleared as a whole further down.
    const bool ownRaw = (Flags & kCompositeDataMode) != 0;
    const bool otherRaw = (other->Flags & kCompositeDataMode) != 0;
    other->Flags &= ~kCompositeDataMode;
    Flags &= ~kCompositeDataMode;
    auto restore = [&] {
        if (otherRaw) other->Flags |= kCompositeDataMode;
        if (ownRaw) Flags |= kCompositeDataMode;
    };
    // Checked before anything is changed, so a mismatch costs this body nothing once the mode
    // flags are back.
    if (!other->IsType(GetType())) {
        restore();
        return VkRaiseStatus(VKERR_INAPPROPRIATE);
    }
    Closed = 0;
    if (RecordBlock.IsLocked()) RecordBlock.Unlock();
    if (UseValueBlock()) ValueBlock.Free();
    ++BlockRevision;
    Flags = 0;
    if (mode != 1) {
        Parent.VkSmartPtr::ReleaseBody();
        NextSibling.VkSmartPtr::ReleaseBody();
        PreviousSibling.VkSmartPtr::ReleaseBody();
    }
    std::uint32_t size = other->PlainSize();
    VKSTATUS status = 0;
    if (size > 0) {
        // Called only for a size above 0, since MakePrivateCopy takes 0 to mean the current size.
        // It also sets the modified mark that clearing Flags removed; with mode 1 the mark climbs
        // to the parent that was kept.
        MakePrivateCopy(size);
        status = ValueBlock.CopyFrom(other->CurrentBlock(), 0, size);
    }
    // The raw records come along as records of this body.
    if (!VkIsError(status) && (other->RawRecords || RawRecords)) {
        VkCompositeDataArray* copy = nullptr;
        if (other->RawRecords) {
            copy = new VkCompositeDataArray();
            copy->SetOwner(this);
            VkThrowModeScope throwing(true);
            try {
                for (std::uint32_t i = 0; i < other->RawRecords->GetCount(); ++i) {
                    VkCompositeData record;
                    record.CopyFrom(other->RawRecords->GetAt(i));
                    copy->AppendRecords(record);
                }
            } catch (VKSTATUS) {}
        }
        // The copy is still null when the other body has no raw records; this body's own are then
        // simply dropped.
        delete RawRecords;
        RawRecords = copy;
    }
    restore();
    return status;
}

VKSTATUS VkRTObjectBody::Delete() {
    // The neighbours must be joined up while the links are still there, because Close releases
    // them without telling anyone.
    VKSTATUS status = RemoveFromParent(false);
    if (VkIsError(status)) return VkRaiseStatus(status);
    Close();
    return 0;
}

VKSTATUS VkRTObjectBody::GetAncestorOfType(std::uint32_t type, VkRTObject* out) {
    if (Parent.IsNull()) {
        out->SetBody(nullptr);
        return VKWARN_NO_MATCH;
    }
    return Parent.GetAncestorOfType(type, out);
}

VKSTATUS VkRTObjectBody::GetText(VkString* out) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *out = VkString();
    // Only a record with signature 0x0081 has text here, a single newline; for others the result
    // stays empty and the call still succeeds.
    if (GetCDSignature() == 0x0081) *out = VkString::FromGMBCS("\n");
    return 0;
}

// True for an open body with one link to it or none.
bool VkRTObjectBody::IsLastReference() const { return !Closed && RefCount < 2; }

// Takes the object out of the sibling chain and joins its neighbours. Their index values stay as
// they are: the order still holds, and the gap left behind can be used by a later insertion. An
// object without a parent is only unlinked from its siblings.
VKSTATUS VkRTObjectBody::RemoveFromParent(bool) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    // The links cut below may be the last ones to this body, which would delete it while its own
    // members are still in use.
    Hold hold(this);
    if (VkRTBaseContainerBody* parent = ParentBody()) {
        // Must come before the links are cut, since the mark climbs through Parent. If it fails,
        // the tree has not been touched.
        VKSTATUS status = SetModified(true);
        if (VkIsError(status)) return status;
        // An only child is both first and last, so both branches run and leave the parent with two
        // null links.
        if (parent->FirstChild.GetRTObjectBody() == this) {
            VK_ASSERT(PreviousSibling.IsNull(), kSource);
            parent->FirstChild.SetBody(NextSibling.GetRTObjectBody());
        }
        if (parent->LastChild.GetRTObjectBody() == this) {
            VK_ASSERT(NextSibling.IsNull(), kSource);
            parent->LastChild.SetBody(PreviousSibling.GetRTObjectBody());
        }
        --parent->ChildCount;
    }
    // Fetched before either neighbour is relinked. A null on one side is passed on as null, so the
    // other neighbour becomes the end of the chain.
    VkRTObjectBody* next = NextSibling.GetRTObjectBody();
    VkRTObjectBody* previous = PreviousSibling.GetRTObjectBody();
    if (next) next->PreviousSibling.SetBody(previous);
    if (previous) previous->NextSibling.SetBody(next);
    NextSibling.VkSmartPtr::ReleaseBody();
    PreviousSibling.VkSmartPtr::ReleaseBody();
    Parent.VkSmartPtr::ReleaseBody();
    return 0;
}

VKSTATUS VkRTObjectBody::SetCompositeDataMode(bool flag) {
    Flags = flag ? (Flags | kCompositeDataMode) : (Flags & ~kCompositeDataMode);
    return 0;
}

VKSTATUS VkRTObjectBody::SetMarked(bool flag) {
    Flags = flag ? (Flags | kMarked) : (Flags & ~kMarked);
    return 0;
}

// Gives the record's length rounded up to even, but never more than the block holds. In a block of
// 10 bytes a stored length of 7 gives 8 and one of 20 gives 10. An unreadable header makes the
// whole block count.
std::uint32_t VkRTObjectBody::PlainSize() {
    CheckOpen();
    const VkMemoryBlock& block = CurrentBlock();
    std::uint32_t size = block.GetSize();
    VK_ASSERT((size & 1u) == 0, kSource);
    if (size == 0) return 0;
    std::uint16_t signature;
    std::uint32_t length;
    if (!readHeader(block, &signature, &length)) return size;
    return std::min(even(length), size);
}

std::uint32_t VkRTObjectBody::GetSize() { return IsCompositeDataMode() ? GetRawRecordsSize() : PlainSize(); }

// Where PlainSize cuts an overlong length down, this reports it: a stored length of 20 in a block
// of 10 gives false. An empty block is consistent; one too short for its header is not.
bool VkRTObjectBody::IsSizeConsistent() {
    CheckOpen();
    const VkMemoryBlock& block = CurrentBlock();
    std::uint32_t size = block.GetSize();
    VK_ASSERT((size & 1u) == 0, kSource);
    if (size == 0) return true;
    std::uint16_t signature;
    std::uint32_t length;
    if (!readHeader(block, &signature, &length)) return false;
    return even(length) <= size;
}

// Clearing the mark touches this body alone. Setting it climbs to the root, one call per level.
VKSTATUS VkRTObjectBody::SetModified(bool flag) {
    if (!flag) {
        Flags &= ~kModified;
        return 0;
    }
    Flags |= kModified;
    // A parent that is closing does not need the mark, and a tree being read is marked
    // unchanged as a whole when the read ends: neither climbs, which would cost the depth
    // once per object.
    VkRTObjectBody* parent = Parent.GetRTObjectBody();
    if (parent && !parent->IsClosed() && !VkRTIndexDeferral::Active()) {
        VKSTATUS status = parent->SetModified(true);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return 0;
}

VKSTATUS VkRTObjectBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    return PlainCommit(offset, sink, nextOffset);
}

// Writes the record to the place the sink names, which may differ from the offset passed in.
// Outside copy mode the body then moves over to the target block and counts as unmodified. In copy
// mode it keeps its own value and its modified mark.
VKSTATUS VkRTObjectBody::PlainCommit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    VK_ASSERT(!Closed, kSource);
    if (!sink || !nextOffset) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint32_t size = PlainSize();
    std::uint32_t place = offset;
    VkMemoryBlock* target = nullptr;
    VKSTATUS status = sink->GetRecordPlace(size, &place, &target);
    if (VkIsError(status)) return status;
    if (!target) return VkRaiseStatus(VKERR_CORRUPT);
    const bool copyMode = VkGetGlobalRTFlag();
    ++BlockRevision;
    // In copy mode a body still reading from RecordBlock first takes a private copy of that block
    // and goes on from there. Size 0 asks for the block's full current length.
    if (copyMode && !UseValueBlock() && RecordBlock.GetSize() > 0) {
        MakePrivateCopy(0);
        Flags |= kValuePending;
    }
    if (size > 0) {
        // While a value is pending, the newest bytes are in ValueBlock and RecordBlock may be out
        // of date.
        if (Flags & kValuePending) {
            status = target->CopyFrom(ValueBlock, place, size);
            if (VkIsError(status)) return status;
            // Freed only after its bytes have reached the target, to which RecordBlock is attached
            // below.
            if (!copyMode) {
                ValueBlock.Free();
                Flags &= ~kValuePending;
            }
        } else {
            status = target->CopyFrom(RecordBlock, place, size);
            if (VkIsError(status)) return status;
        }
    }
    if (!copyMode) {
        // An empty record has no place in the target to attach to, so RecordBlock is left alone.
        if (size > 0) {
            RecordBlock.Free();
            status = RecordBlock.AttachTo(*target, size, place);
            if (VkIsError(status)) return status;
        }
        Flags &= ~kModified;
    }
    *nextOffset = place + size;
    // The next record starts right behind this one. With VkRTRecordBuffer, a record of 8 bytes
    // committed at offset 0 is placed at 2 and the next offset is 10.
    return 0;
}

// Writes a pending private value back into the block it was taken from. That block is not grown: a
// value that has become longer than it is refused with VKERR_CORRUPT and stays pending.
VKSTATUS VkRTObjectBody::FlushValueBlock() {
    VK_ASSERT(!Closed, kSource);
    VK_ASSERT(UseValueBlock(), kSource);
    if (!(Flags & kValuePending)) return 0;
    ++BlockRevision;
    std::uint32_t size = PlainSize();
    if (RecordBlock.GetSize() < size) return VkRaiseStatus(VKERR_CORRUPT);
    if (size > 0) {
        VKSTATUS status = RecordBlock.CopyFrom(ValueBlock, 0, size);
        if (VkIsError(status)) return status;
    }
    ValueBlock.Free();
    Flags &= ~kValuePending;
    return 0;
}

// The link is copied out even when it is null; the warning tells the caller that there is nothing
// behind it. The two sibling getters work the same way.
VKSTATUS VkRTObjectBody::GetParent(VkRTObject* out) const {
    *out = Parent;
    return Parent.IsNull() ? VKWARN_NO_MATCH : 0;
}

VKSTATUS VkRTObjectBody::GetPreviousSibling(VkRTObject* out) const {
    *out = PreviousSibling;
    return PreviousSibling.IsNull() ? VKWARN_NO_MATCH : 0;
}

VKSTATUS VkRTObjectBody::GetNextSibling(VkRTObject* out) const {
    *out = NextSibling;
    return NextSibling.IsNull() ? VKWARN_NO_MATCH : 0;
}

bool VkRTObjectBody::IsModified() const {
    VK_ASSERT(!Closed, kSource);
    return (Flags & kModified) != 0;
}

// The closed test has to come first, because IsSizeConsistent throws on a closed body.
bool VkRTObjectBody::IsValid() { return !Closed && IsSizeConsistent() && !(Flags & kInvalid); }

std::uint16_t VkRTObjectBody::GetCDSignature(std::uint32_t* length) {
    CheckOpen();
    std::uint16_t signature;
    std::uint32_t recordLength;
    // The result can be ignored: when the header cannot be read, readHeader has already set
    // signature and length to 0.
    readHeader(CurrentBlock(), &signature, &recordLength);
    if (length) *length = recordLength;
    return signature;
}

#pragma pack(push, 1)
struct FramingRecord {  // structures 577 and 578
    std::uint8_t Signature;
    std::uint8_t Length;
    std::uint16_t Version;
    std::uint16_t FramedSignature;
};
#pragma pack(pop)
// The record is read straight into the struct, so padding would shift the two words: 1 + 1 + 2 + 2
// bytes must stay 6.
static_assert(sizeof(FramingRecord) == 6);

std::uint16_t VkRTObjectBody::GetBeginSignature() {
    FramingRecord record{};
    VKSTATUS status = 0;
    {
        // Throw mode is off for the read alone, so a failure comes back as a status. It is thrown
        // below once the scope has ended, and a warning counts as a failure too.
        VkThrowModeScope quiet(false);
        status = ReadStructure(577, &record, 0);
    }
    if (status) VkThrowStatus(status);
    return record.FramedSignature;
}

// Climbs to the topmost object, which is this one when it has no parent. Flag 0 accepts the top
// only if it is a container, any other flag only if it is a tree object; otherwise the result is
// null with a warning. A closed object on the way ends the climb with an error.
VKSTATUS VkRTObjectBody::GetRootContainer(VkRTObject* out, int flag) {
    VkRTObjectBody* top = this;
    for (;;) {
        if (top->Closed) return VkRaiseStatus(VKERR_CLOSED);
        VkRTObjectBody* up = top->Parent.GetRTObjectBody();
        if (!up) break;
        top = up;
    }
    if (top->IsType(flag == 0 ? VKRTTYPE_CONTAINER : VKRTTYPE_TREE_OBJECT)) {
        out->SetBody(top);
        return 0;
    }
    out->SetBody(nullptr);
    return VKWARN_NO_MATCH;
}

static VkRTObjectBody* topOf(VkRTObjectBody* body) {
    while (VkRTObjectBody* up = body->GetRTParentBody()) body = up;
    return body;
}

bool VkRTObjectBody::IsInSameTree(VkRTObjectBody* object) {
    CheckOpen();
    if (!object) return false;
    if (object == this) return true;
    return topOf(this) == topOf(object);
}

// Two equal objects give that object itself, container or not. Objects in different trees give
// null and a warning.
VKSTATUS VkRTObjectBody::GetCommonContainer(VkRTObjectBody* object, VkRTObject* out) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (!object) return VkRaiseStatus(VKERR_RT_INVALID);
    if (!IsInSameTree(object)) {
        out->SetBody(nullptr);
        return VKWARN_NO_MATCH;
    }
    if (object == this) {
        out->SetBody(this);
        return 0;
    }
    // Going up from the parent, the first container that also holds the other object is the
    // nearest one.
    for (VkRTObjectBody* up = Parent.GetRTObjectBody(); up; up = up->Parent.GetRTObjectBody()) {
        auto* container = VkRTContainerBodyOf(up);
        if (container && container->IsAncestorOf(object)) {
            out->SetBody(up);
            return 0;
        }
    }
    return VkRaiseStatus(VKERR_CORRUPT);
}

// Compares this object's end with the other's beginning, so a container is not before its own
// children, which lie inside its range. A null object counts as lying behind everything.
bool VkRTObjectBody::IsBefore(VkRTObjectBody* object) {
    CheckOpen();
    if (!object) return true;
    std::uint32_t end = GetEndIndexValue();
    std::uint32_t begin = object->GetIndexValue();
    VK_ASSERT(end >= VKRT_MIN_INDEX_VALUE && end <= VKRT_MAX_INDEX_VALUE, kSource);
    VK_ASSERT(begin >= VKRT_MIN_INDEX_VALUE && begin <= VKRT_MAX_INDEX_VALUE, kSource);
    return end < begin;
}

namespace {
// A count rather than a flag, so that deferrals can be nested. Being per thread, it leaves
// insertions on other threads numbered as usual.
thread_local unsigned deferrals = 0;

}  // namespace

// While one of these lives, InsertAfter and InsertBefore only link objects and give them no index
// values, so IsBefore cannot be relied on for them until they are numbered.
VkRTIndexDeferral::VkRTIndexDeferral() { ++deferrals; }
VkRTIndexDeferral::~VkRTIndexDeferral() { --deferrals; }
bool VkRTIndexDeferral::Active() { return deferrals != 0; }

// At least the step wanted: an insertion takes no larger step than that, so that a wide
// gap (room kept there) is used up a step at a time rather than by a share of what is
// left, which soon leaves it too narrow for the next.
std::uint32_t VkRTObjectBody::SpacingNear(bool after) const {
    VkRTObjectBody* parent = Parent.GetRTObjectBody();
    // Looks away from the gap, to the neighbour on the other side, to learn the spacing already in
    // use. If the previous sibling ends at 5000 and this object is at 9000, inserting after it
    // gives 4000; from 8700 the distance of 300 is raised to 1000.
    VkRTObjectBody* far = (after ? PreviousSibling : NextSibling).GetRTObjectBody();
    if (!far && !parent) return 0xFFFFFFFFu;  // a lone object: nothing to keep in step with
    std::uint32_t from, to;
    if (after) {
        from = far ? far->GetEndIndexValue() : parent->GetIndexValue();
        to = GetIndexValue();
    } else {
        from = GetEndIndexValue();
        to = far ? far->GetIndexValue() : parent->GetEndIndexValue();
    }
    return std::max(to > from ? to - from : 0u, kStepWanted);
}

// Makes room at one gap by renumbering only the siblings around it, which keeps most insertions
// from touching the whole parent. False means it could not, and FindRoom then renumbers more
// widely.
bool VkRTObjectBody::RespaceNear(bool after, std::uint32_t positions) {
    VkRTBaseContainerBody* parent = ParentBody();
    if (!parent) return false;
    struct Near {
        VkRTObjectBody* body;
        std::uint64_t positions;
    };
    // The window's siblings, nearest the gap first, and what lies outside it on each side.
    std::vector<Near> below, above;
    // The object itself is the nearest sibling on one side of the gap; which side depends on the
    // direction of the insertion.
    VkRTObjectBody* left = after ? this : PreviousSibling.GetRTObjectBody();
    VkRTObjectBody* right = after ? NextSibling.GetRTObjectBody() : this;
    std::uint64_t held = 0;
    bool widened = false;
    // The window starts at 4 siblings a side and doubles until its range is wide enough. The
    // cursors left and right stay on the first sibling outside, so each round adds to the lists
    // rather than starting again.
    for (std::size_t wanted = 4;; wanted *= 2) {
        for (; left && below.size() < wanted; left = left->PreviousSibling.GetRTObjectBody()) {
            below.push_back({left, left->GetIndexPositions()});
            // One step leads to a sibling's own value, and its inner positions take one step each
            // up to its end.
            held += below.back().positions + 1;
        }
        for (; right && above.size() < wanted; right = right->NextSibling.GetRTObjectBody()) {
            above.push_back({right, right->GetIndexPositions()});
            held += above.back().positions + 1;
        }
        // Half the window's range for its siblings, half left at the gap.
        const std::uint64_t units = 2 * (held + positions) + 1;
        // Worked out anew at each call, since widening the parent moves the bounds it reads.
        auto stepOf = [&] {
            const std::uint64_t lo = left ? left->GetEndIndexValue() : parent->GetIndexValue();
            const std::uint64_t hi = right ? right->GetIndexValue() : parent->GetEndIndexValue();
            return hi > lo ? (hi - lo) / units : 0;
        };
        if (stepOf() < 2 * kStepWanted) {
            if (left || right) continue;
            // Every sibling is in the window: the parent's own range must grow first.
            if (widened || units > 0xFFFFFFFFu / 2 || !parent->WidenInto(std::uint32_t(units))) return false;
            // The parent is asked only once; if its wider range is still too small, the search
            // gives up.
            widened = true;
            if (stepOf() < 2 * kStepWanted) return false;
        }
        const std::uint64_t lo = left ? left->GetEndIndexValue() : parent->GetIndexValue();
        const std::uint64_t hi = right ? right->GetIndexValue() : parent->GetEndIndexValue();
        const std::uint64_t step = stepOf();
        auto place = [&](const Near& n, std::uint64_t at) -> bool {
            n.body->SetIndexValue(std::uint32_t(at));
            if (VkRTBaseContainerBody* tree = n.body->AsBaseContainer()) {
                // The end has to be set before ReassignIndexValues, which renumbers the contents
                // for the container's new range.
                tree->EndIndexValue = std::uint32_t(at + n.positions * step);
                if (VkIsError(tree->ReassignIndexValues())) return false;
            }
            return true;
        };
        std::uint64_t at = lo;
        // The list runs from the gap outwards, so it is walked backwards to number the siblings in
        // tree order, from the lower bound up.
        for (auto it = below.rbegin(); it != below.rend(); ++it) {
            if (!place(*it, at += step)) return false;
            at += it->positions * step;
        }
        // The upper group is packed against the upper bound. Four siblings without inner positions
        // make tail 5, so the first lands 4 steps below the bound and the last 1 step below it.
        std::uint64_t tail = 1;
        for (const Near& n : above) tail += n.positions + 1;
        at = hi - tail * step;
        for (const Near& n : above) {
            if (!place(n, at += step)) return false;
            at += n.positions * step;
        }
        return true;
    }
}

// Finds the free range next to this object and renumbers if its step is below kStepWanted: first
// the nearby siblings or else the parent, then the whole tree. The bounds are read again after
// each try, so the caller gets those of the latest numbering.
VKSTATUS VkRTObjectBody::FindRoom(bool after, std::uint32_t positions, std::uint32_t* lowerOut,
                                  std::uint32_t* upperOut) {
    for (int attempt = 0;; ++attempt) {
        VkRTBaseContainerBody* parent = ParentBody();
        std::uint32_t lower, upper;
        if (after) {
            lower = GetEndIndexValue();
            // The gap ends at the neighbour or, at the end of the chain, at the parent's own
            // bound. Without a parent the full range of index values is open.
            if (VkRTObjectBody* next = NextSibling.GetRTObjectBody()) upper = next->GetIndexValue();
            else upper = parent ? parent->GetEndIndexValue() : VKRT_MAX_INDEX_VALUE;
        } else {
            upper = IndexValue;
            if (VkRTObjectBody* previous = PreviousSibling.GetRTObjectBody()) lower = previous->GetEndIndexValue();
            else lower = parent ? parent->GetIndexValue() : VKRT_MIN_INDEX_VALUE;
        }
        // A gap of 3000 gives a step of 1500 for 2 positions, which is enough; for 4 positions it
        // gives 750 and leads to renumbering.
        std::uint32_t step = upper > lower ? (upper - lower) / positions : 0;
        *lowerOut = lower;
        *upperOut = upper;
        if (step >= kStepWanted || attempt > 2) return 0;
        // An append at the end of the parent keeps room there for the appends to come.
        const VkRTBaseContainerBody* growing = after && NextSibling.IsNull() ? parent : nullptr;
        if (attempt == 0) {
            if (RespaceNear(after, positions)) continue;
            if (parent) {
                VKSTATUS status = parent->ReassignIndexValues(growing);
                if (VkIsError(status)) return status;
            }
        } else if (attempt == 1) {
            VkRTObject root;
            VKSTATUS status = GetRootContainer(&root, 1);
            if (VkIsError(status)) return status;
            if (auto* top = VkRTContainerBodyOf(root.GetRTObjectBody())) {
                status = top->ReassignIndexValues(growing);
                if (VkIsError(status)) return status;
            }
        } else {
            // After both renumberings a narrow step is accepted as long as it is at least 2.
            if (step <= 1 || upper - lower < positions) return VkRaiseStatus(VKERR_CORRUPT);
            return 0;
        }
    }
}

// Shared checks of both insertions: this body must be open, and the new object must exist and have
// no parent yet. The body comes back only if all hold; otherwise the status tells why.
VkRTObjectBody* VkRTObjectBody::Insertable(const VkRTObject& object, VKSTATUS* status) const {
    VkRTObjectBody* n = object.GetRTObjectBody();
    *status = Closed                ? VkRaiseStatus(VKERR_CLOSED)
              : !n                  ? VkRaiseStatus(VKERR_INVALID_PARAMETER)
              : !n->Parent.IsNull() ? VkRaiseStatus(VKERR_RT_ALREADY_MEMBER)
                                    : 0;
    return *status ? nullptr : n;
}

// Chooses the new object's index values before any link is changed, so that a failure leaves the
// chain as it was. FindRoom also depends on this, as it reads the gap from the present neighbours.
VKSTATUS VkRTObjectBody::NumberInserted(bool after, VkRTObjectBody* n) {
    // The two extra positions are the steps between the object and each end of the gap. An object
    // with no inner positions divides the gap in 2, one with 3 divides it in 5.
    const std::uint32_t positions = n->GetIndexPositions() + 2;
    std::uint32_t lower = 0, upper = 0;
    VKSTATUS status = FindRoom(after, positions, &lower, &upper);
    if (VkIsError(status)) return status;
    std::uint32_t step = upper > lower ? (upper - lower) / positions : 0;
    if (step > kStepCap) step = kStepCapped;
    // For a lone object SpacingNear returns the largest value, so only the cap above limits the
    // step.
    step = std::min(step, SpacingNear(after));
    // After: from the gap's lower end up; before: from this object's own value down.
    const std::uint32_t value = after ? lower + step : IndexValue - (positions - 1) * step;
    // Inserting 4 positions before an object at 50,000 with a step of 1000 gives the value 47,000
    // and the end 49,000, one step short of this object.
    const std::uint32_t end = after ? lower + (positions - 1) * step : IndexValue - step;
    if (!after) VK_ASSERT(value <= end, kSource);
    // A value equal to one of the gap's bounds would give two objects the same place in the order,
    // as happens when the step is 0.
    if (after ? value == IndexValue || end == upper : value == lower || end == IndexValue)
        return VkRaiseStatus(VKERR_CORRUPT);
    n->SetIndexValue(value);
    if (auto* tree = n->AsBaseContainer()) tree->EndIndexValue = end;
    return 0;
}

VKSTATUS VkRTObjectBody::InsertAfter(const VkRTObject& object) {
    VKSTATUS status = 0;
    VkRTObjectBody* n = Insertable(object, &status);
    if (!n) return status;
    const bool numbered = !VkRTIndexDeferral::Active();
    auto* tree = n->AsBaseContainer();
    // The deferral state is read once above, so numbering here and renumbering the contents below
    // go together.
    if (numbered && VkIsError(status = NumberInserted(true, n))) return status;

    VkRTObjectBody* next = NextSibling.GetRTObjectBody();
    n->PreviousSibling.SetBody(this);
    n->NextSibling.SetBody(next);
    n->Parent.SetBody(Parent.GetRTObjectBody());
    if (next) next->PreviousSibling.SetBody(n);
    NextSibling.SetBody(n);
    if (numbered && tree && !n->IsType(VKRTTYPE_COMPOSITE_DATA)) {
        // The container has its own start and end by now; its contents still carry their old
        // values and must be brought inside that range.
        status = tree->ReassignIndexValues();
        if (VkIsError(status)) return status;
    }
    status = SetModified(true);
    if (VkIsError(status)) return status;
    if (VkRTBaseContainerBody* parent = ParentBody()) {
        // Only LastChild can change here, as the new object always has this one before it.
        if (parent->LastChild.GetRTObjectBody() == this) parent->LastChild.SetBody(n);
        ++parent->ChildCount;
    }
    return 0;
}

VKSTATUS VkRTObjectBody::InsertBefore(const VkRTObject& object) {
    VKSTATUS status = 0;
    VkRTObjectBody* n = Insertable(object, &status);
    if (!n) return status;
    const bool numbered = !VkRTIndexDeferral::Active();
    auto* tree = n->AsBaseContainer();
    if (numbered && VkIsError(status = NumberInserted(false, n))) return status;

    VkRTObjectBody* previous = PreviousSibling.GetRTObjectBody();
    VkRTBaseContainerBody* parent = ParentBody();
    n->PreviousSibling.SetBody(previous);
    n->NextSibling.SetBody(this);
    n->Parent.SetBody(Parent.GetRTObjectBody());
    // With no previous sibling the new object becomes the parent's first child. LastChild never
    // changes, since this object still follows the new one.
    if (!previous) {
        if (parent) parent->FirstChild.SetBody(n);
    } else {
        previous->NextSibling.SetBody(n);
    }
    PreviousSibling.SetBody(n);
    if (parent) ++parent->ChildCount;
    if (numbered && tree) {
        status = tree->ReassignIndexValues();
        if (VkIsError(status)) return status;
    }
    return SetModified(true);
}

// The caller may write through the returned pointer, so the revision goes up both here and at the
// unlock. UnlockRecord picks the block anew: a call that creates or frees the private value, such
// as WriteBytes, must not come between the two.
void* VkRTObjectBody::LockRecord(std::uint32_t offset) {
    CheckOpen();
    ++BlockRevision;
    return (UseValueBlock() ? ValueBlock : RecordBlock).Lock(offset);
}

void VkRTObjectBody::UnlockRecord() {
    CheckOpen();
    ++BlockRevision;
    (UseValueBlock() ? ValueBlock : RecordBlock).Unlock();
}

VKSTATUS VkRTObjectBody::ReadBytes(std::uint32_t length, void* destination, std::uint32_t offset) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    return CurrentBlock().Read(length, destination, offset);
}

VKSTATUS VkRTObjectBody::ReadStructure(std::uint16_t type, void* destination, std::uint32_t offset,
                                       std::uint32_t count) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    return CurrentBlock().ReadStructure(type, destination, offset, count);
}

// Writes go to a private copy and leave RecordBlock as it is until a commit or flush. The block
// grows as needed and never shrinks; an offset may be at the current end but not beyond it.
VKSTATUS VkRTObjectBody::WriteBytes(std::uint32_t length, const void* source, std::uint32_t offset,
                                    std::uint32_t minimumSize) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    const std::uint32_t current = CurrentBlock().GetSize();
    if (!source || offset > current) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Added in 64 bits so that offset plus length cannot wrap. A block of 10 bytes written at
    // offset 8 with 5 bytes needs 13 and becomes 14.
    std::uint64_t wanted = std::max<std::uint64_t>({current, std::uint64_t(offset) + length, minimumSize});
    if (wanted > 0xFFFFFFFEu) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    std::uint32_t size = even(std::uint32_t(wanted));
    if (!UseValueBlock() || ValueBlock.GetSize() < size) MakePrivateCopy(size);
    ++BlockRevision;
    return ValueBlock.Write(length, source, offset);
}

VKSTATUS VkRTObjectBody::WriteStructure(std::uint16_t type, const void* source, std::uint32_t offset,
                                        std::uint32_t minimumSize, std::uint32_t count) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (!source) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const std::uint32_t current = CurrentBlock().GetSize();
    std::uint64_t wanted =
        std::max<std::uint64_t>({current, std::uint64_t(zphOdsLength(type)) * count + offset, minimumSize});
    if (wanted > 0xFFFFFFFEu) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    std::uint32_t size = even(std::uint32_t(wanted));
    if (!UseValueBlock() || ValueBlock.GetSize() < size) MakePrivateCopy(size);
    ++BlockRevision;
    return ValueBlock.WriteStructure(type, source, offset, count);
}

VKSTATUS VkRTObjectBody::MoveBytes(std::uint32_t length, std::int32_t delta, std::uint32_t offset) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (delta == 0) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    const std::uint32_t current = CurrentBlock().GetSize();
    // Signed, because the move may go down. In a block of 20 bytes, moving 16 bytes from offset 4
    // by 6 reaches 26 and grows it; by -2 it reaches 18 and the size stays 20.
    std::int64_t reach = std::int64_t(delta) + length + offset;
    std::uint64_t wanted = std::max<std::int64_t>(current, reach);
    if (wanted > 0xFFFFFFFEu) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    std::uint32_t size = even(std::uint32_t(wanted));
    if (!UseValueBlock() || ValueBlock.GetSize() < size) MakePrivateCopy(size);
    ++BlockRevision;
    return ValueBlock.MoveBytes(length, delta, offset);
}

// Puts the current bytes into a new ValueBlock of the given size, cut off if that is smaller. Size
// 0 means the current size and is allowed only while there is no private value. An empty record
// with size 0 gets no block.
void VkRTObjectBody::MakePrivateCopy(std::uint32_t size) {
    CheckOpen();
    VK_ASSERT(!(size == 0 && UseValueBlock()), kSource);
    const VkMemoryBlock& current = CurrentBlock();
    if (size == 0) size = current.GetSize();
    if (size == 0) return;
    // Filled completely before it is swapped in, so that a failed allocation or copy throws with
    // the old value still in place.
    VkMemoryBlock fresh;
    VKSTATUS status = fresh.TryAllocate(size, false);
    if (status) VkThrowStatus(status);
    std::uint32_t keep = std::min(current.GetSize(), size);
    if (keep > 0) status = fresh.TryCopyFrom(current, 0, keep);
    if (status) VkThrowStatus(status);
    ValueBlock.Swap(fresh);
    ++BlockRevision;
    // After the swap this holds the former private value, if there was one.
    fresh.Free();
    // Skipped when the mark is already set, which saves the climb to the root on each further
    // copy.
    if (!(Flags & kModified)) SetModified(true);
    Flags |= kValuePending;
}

// ---- VkRTRecordBuffer ------------------------------------------------------------

VkRTRecordBuffer::VkRTRecordBuffer(std::uint32_t recordBytes) {
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        // Two bytes more than the records need, for the word written at the front.
        status = Block.Allocate(recordBytes + 2, true);
    }
    if (status) VkThrowStatus(status);
    const std::uint16_t composite = 1;
    Block.WriteStructure(ZODS_WORD, &composite, 0);
}

VKSTATUS VkRTRecordBuffer::GetRecordPlace(std::uint32_t size, std::uint32_t* offset, VkMemoryBlock** block) {
    // Keeps records clear of the leading word. A caller may therefore start at offset 0 and must
    // go on from the place it gets back.
    if (*offset < 2) *offset = 2;
    // The buffer does not grow. One made for 8 bytes holds 10, so a record of 8 at offset 2 just
    // fits and anything larger is refused. The sum is made in 64 bits so that it cannot wrap.
    if (std::uint64_t(*offset) + size > Block.GetSize()) return VkRaiseStatus(VKERR_CORRUPT);
    *block = &Block;
    return 0;
}
