// The base of every body that owns other rich-text objects: the child list, index
// ranges, framing records, the name and HTML-attribute records.

#include <cstring>
#include <unordered_map>
#include <vector>

#include "toolkit/richtext/vkrtobj.h"
#include "toolkit/richtext/vkrtchar.h"

namespace {

constexpr const char* kSource = "vkrtbcnt";
// The least gap between neighbours that a re-spacing with room kept must leave.
constexpr std::uint32_t kRoomStepWanted = 1000;

#pragma pack(push, 1)
// The fixed part that the name's bytes follow. Length covers the whole record and DataLength only
// the name, so a new record for a 5-byte name has Length 17 and DataLength 5. Packing matters:
// GetName and SetName find the text at offset sizeof(NameRecord), which is 12.
struct NameRecord {  // structure 629
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint16_t DataLength;
    std::uint16_t Flags;
    // Zero in a new record; a rename reads it and writes it back unchanged, as it does Flags.
    std::uint32_t Kept;
};
// Here signature and length take one byte each, not two as in NameRecord, so the two layouts can't
// share a header.
struct FramingRecord {  // structures 577 and 578
    std::uint8_t Signature;
    std::uint8_t Length;
    std::uint16_t Version;
    std::uint16_t FramedSignature;
};
#pragma pack(pop)
static_assert(sizeof(NameRecord) == 12);
static_assert(sizeof(FramingRecord) == 6);

VkRTBaseContainerBody* treeOf(const VkRTObject& object) { return VkRTContainerBodyOf(object.GetRTObjectBody()); }

// Tells whether a search may go down into the body. The callers static_cast to
// VkRTBaseContainerBody on the strength of this answer, so the container check at the end must
// stay.
bool searchable(VkRTObjectBody* body) {
    return body->IsType(VKRTTYPE_TREE_OBJECT) && !body->IsType(VKRTTYPE_COMPOSITE_DATA) &&
           VkRTContainerBodyOf(body) != nullptr;
}

}  // namespace

// A new container starts at the lowest index value and counts as modified, since no stored record
// stands behind it yet.
VkRTBaseContainerBody::VkRTBaseContainerBody() {
    SetType(VKRTTYPE_TREE_OBJECT);
    IndexValue = VKRT_MIN_INDEX_VALUE;
    Flags |= kModified;
}

VkRTBaseContainerBody::VkRTBaseContainerBody(std::uint16_t signature) : VkRTObjectBody(signature) {
    SetType(VKRTTYPE_TREE_OBJECT);
    IndexValue = VKRT_MIN_INDEX_VALUE;
    Flags |= kModified;
}

// A body over an existing record isn't marked modified here, and its end value stays unset until
// the container is given a range.
VkRTBaseContainerBody::VkRTBaseContainerBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset,
                                             std::uint32_t size)
    : VkRTObjectBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_TREE_OBJECT);
    EndIndexValue = VKRT_NO_INDEX_VALUE;
}

// The call is qualified because the derived parts are already gone here. On a body closed earlier
// it only returns VKWARN_NOT_OPEN.
VkRTBaseContainerBody::~VkRTBaseContainerBody() { VkRTBaseContainerBody::Close(); }

// Tears down in a fixed order: children first, then the name, tag and framing records, then the
// base. Closed is 1 while the children go, which makes IsLastReference answer false, so a child
// letting go of its parent can't be taken for the last reference to it.
VKSTATUS VkRTBaseContainerBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    Closed = 1;  // children may still reach their parent while they go
    {
        VkThrowModeScope quiet(false);
        // The status is dropped on purpose: closing goes on to the records and the base whatever
        // the children report.
        RemoveAllChildren();
    }
    EndIndexValue = VKRT_NO_INDEX_VALUE;
    // Reset so that the base Close below meets a body that still counts as open.
    Closed = 0;
    NameTextRecord.SetBody(nullptr);
    HTMLTagsRecord.SetBody(nullptr);
    BeginRecord.SetBody(nullptr);
    EndRecord.SetBody(nullptr);
    return VkRTObjectBody::Close();
}

// Counts the steps the container's index range must be divided into: one for itself, and for each
// child its own positions plus one for the gap before it. An empty container needs 1; one holding
// two empty containers needs 1 + 2 + 2 = 5.
std::uint32_t VkRTBaseContainerBody::GetIndexPositions() const {
    std::uint32_t n = 1;
    for (VkRTObjectBody* child = FirstChild.GetRTObjectBody(); child; child = child->NextSibling.GetRTObjectBody())
        n += child->GetIndexPositions() + 1;
    return n;
}

// Children hold their parent through a counted handle, so those references must not keep the
// container alive. With three children a RefCount of 4 means that just one outside handle is left.
bool VkRTBaseContainerBody::IsLastReference() const { return !Closed && RefCount <= ChildCount + 1; }

// The search starts with the container itself, so one that already has the wanted type is its own
// answer.
VKSTATUS VkRTBaseContainerBody::GetAncestorOfType(std::uint32_t type, VkRTObject* out) {
    if (IsType(type)) {
        out->SetBody(this);
        return 0;
    }
    return VkRTObjectBody::GetAncestorOfType(type, out);
}

// Without keepChildren the subtree is closed before the container is unlinked; an error there
// leaves the container where it is.
VKSTATUS VkRTBaseContainerBody::RemoveFromParent(bool keepChildren) {
    if (!keepChildren) {
        VKSTATUS status = RemoveAllChildren();
        if (VkIsError(status)) return VkRaiseStatus(status);
        VK_ASSERT(FirstChild.IsNull(), kSource);
    }
    return VkRTObjectBody::RemoveFromParent(keepChildren);
}

// Goes down the whole subtree through the virtual call. An error stops it midway, with the
// children before the failing one already switched.
VKSTATUS VkRTBaseContainerBody::SetCompositeDataMode(bool flag) {
    VkRTObjectBody::SetCompositeDataMode(flag);
    for (VkRTObjectBody* child = FirstChild.GetRTObjectBody(); child; child = child->NextSibling.GetRTObjectBody()) {
        VKSTATUS status = child->SetCompositeDataMode(flag);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return 0;
}

VKSTATUS VkRTBaseContainerBody::SetMarked(bool flag) {
    VkRTObjectBody::SetMarked(flag);
    for (VkRTObjectBody* child = FirstChild.GetRTObjectBody(); child; child = child->NextSibling.GetRTObjectBody()) {
        VKSTATUS status = child->SetMarked(flag);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return 0;
}

std::uint32_t VkRTBaseContainerBody::GetSize() {
    std::uint32_t size = VkRTObjectBody::GetSize();
    // In composite data mode the container answers for its own record alone; ChildrenSize asks
    // such a child for its raw records instead.
    if (Flags & kCompositeDataMode) return size;
    if (!NameTextRecord.IsNull()) size += NameTextRecord.GetSize();
    if (!HTMLTagsRecord.IsNull()) size += HTMLTagsRecord.GetSize();
    // The framing records count only as a pair.
    if (!BeginRecord.IsNull() && !EndRecord.IsNull()) size += BeginRecord.GetSize() + EndRecord.GetSize();
    return size + ChildrenSize();
}

std::uint32_t VkRTBaseContainerBody::ChildrenSize() {
    std::uint32_t size = 0;
    for (VkRTObjectBody* child = FirstChild.GetRTObjectBody(); child; child = child->NextSibling.GetRTObjectBody())
        size += child->IsCompositeDataMode() ? child->GetRawRecordsSize() : child->GetSize();
    return size;
}

// Setting the flag is left to the base; clearing it goes through the whole subtree first, so no
// child stays marked under a container that isn't.
VKSTATUS VkRTBaseContainerBody::SetModified(bool flag) {
    if (flag) return VkRTObjectBody::SetModified(true);
    for (VkRTObjectBody* child = FirstChild.GetRTObjectBody(); child; child = child->NextSibling.GetRTObjectBody())
        child->SetModified(false);
    return VkRTObjectBody::SetModified(false);
}

// Writes the container's own record at offset, then the children in sibling order, each starting
// where the one before it ended. nextOffset carries that position from call to call and must not
// be null.
VKSTATUS VkRTBaseContainerBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    VKSTATUS status = VkRTObjectBody::Commit(offset, sink, nextOffset);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // A counted handle, not a bare pointer, keeps the child alive while it commits and until its
    // sibling has been read.
    for (VkRTObject child(FirstChild.GetRTObjectBody()); !child.IsNull();) {
        status = child.Commit(*nextOffset, sink, nextOffset);
        if (VkIsError(status)) return VkRaiseStatus(status);
        child.SetBody(child.GetRTObjectBody()->NextSibling.GetRTObjectBody());
    }
    return 0;
}

// Appends an object that has no parent yet. With children present, InsertAfter on the last one
// does the linking; the code below handles only the first child, which has no neighbour to take an
// index value from and gets one from the container's own range.
VKSTATUS VkRTBaseContainerBody::AddChild(const VkRTObject& object) {
    VkRTObjectBody* child = object.GetRTObjectBody();
    if (!child) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!child->Parent.IsNull()) return VkRaiseStatus(VKERR_RT_ALREADY_MEMBER);
    VkAssertionFailed(object.IsType(VKRTTYPE_CHAR) ? 0 : 1, "!inputChild->IsType(VKRTTYPE_CHAR)", kSource, __LINE__);
    if (ChildCount != 0) {
        if (LastChild.IsNull()) return VkRaiseStatus(VKERR_RT_INVALID);
        VKSTATUS status = LastChild.GetRTObjectBody()->InsertAfter(object);
        if (VkIsError(status)) return status;
        LastChild.SetBody(child);
        return 0;
    }
    auto* tree = VkRTContainerBodyOf(child);
    // While index numbering is deferred the child is only linked in, without a value. Whoever ends
    // the deferral has to number the tree before positions are compared.
    if (VkRTIndexDeferral::Active()) {
        child->NextSibling.SetBody(nullptr);
        child->PreviousSibling.SetBody(nullptr);
        child->Parent.SetBody(this);
        FirstChild.SetBody(child);
        LastChild.SetBody(child);
        ++ChildCount;
        return VkRaiseStatus(SetModified(true));
    }
    const std::uint32_t n = child->GetIndexPositions();
    // The range is shared among the child's positions plus a step on either side. With n = 1 and a
    // range of 30000 the step is 10000, so the child runs from 10000 to 20000 above the
    // container's own value.
    auto stepNow = [&] { return EndIndexValue > IndexValue ? (EndIndexValue - IndexValue) / (n + 2) : 0u; };
    std::uint32_t step = stepNow();
    // Cheapest remedy first: widen this container into the gap after it, and renumber from the
    // root only if that fails. For n = 1 the request is 6 positions, so WidenInto needs a gap of
    // at least 13000 and adds half of it, which lifts the step above 2000.
    if (step < 1000 && WidenInto(2 * (n + 2))) step = stepNow();
    if (step < 1000) {
        VkRTObject root;
        VKSTATUS status = GetRootContainer(&root, 0);
        if (status) return VkRaiseStatus(status == VKWARN_NO_MATCH ? VKERR_CORRUPT : status);
        if (auto* top = VkRTContainerBodyOf(root.GetRTObjectBody())) {
            status = top->ReassignIndexValues();
            if (VkIsError(status)) return VkRaiseStatus(status);
        }
        step = stepNow();
    }
    // In a very wide range the first child is put near the front, which leaves most of the range
    // for children appended later.
    if (step > 1000000) step = 100000;
    const std::uint32_t value = IndexValue + step;
    const std::uint32_t end = IndexValue + (n + 1) * step;
    // A step of 0 would give the child its container's value, and order is judged by these values,
    // so the insertion is refused before anything is linked.
    if (value == IndexValue || end == EndIndexValue) return VkRaiseStatus(VKERR_CORRUPT);
    child->SetIndexValue(value);
    if (tree) tree->EndIndexValue = end;
    child->NextSibling.SetBody(nullptr);
    child->PreviousSibling.SetBody(nullptr);
    child->Parent.SetBody(this);
    FirstChild.SetBody(child);
    ++ChildCount;
    if (tree) {
        // A child that brings its own subtree still has that subtree numbered for its old range;
        // it is renumbered to fit the new one.
        VKSTATUS status = tree->ReassignIndexValues();
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    VKSTATUS status = SetModified(true);
    if (VkIsError(status)) return VkRaiseStatus(status);
    LastChild.SetBody(child);
    return 0;
}

// The container's range reaches up to half the gap after it (its children keep their
// values), the siblings near it re-spaced first when that gap is narrow (which widens
// the parent in turn when it must): a container filled at its end in a full tree then
// renumbers its neighbours, not the whole tree.
bool VkRTBaseContainerBody::WidenInto(std::uint32_t positions) {
    // Only a container inside another one has a gap to grow into, and its own range must be valid.
    VkRTBaseContainerBody* parent = ParentBody();
    if (!parent || EndIndexValue < IndexValue || EndIndexValue > VKRT_MAX_INDEX_VALUE) return false;
    // Worked out anew at each use, because RespaceNear may move the next sibling or the parent's
    // end.
    auto upper = [&] {
        VkRTObjectBody* next = NextSibling.GetRTObjectBody();
        return next ? next->GetIndexValue() : parent->GetEndIndexValue();
    };
    // Only half the gap is taken, hence twice the positions, plus one for rounding.
    const std::uint32_t wanted = 2 * positions + 1;
    auto wide = [&] { return upper() > EndIndexValue && (upper() - EndIndexValue) / wanted >= kRoomStepWanted; };
    if (!wide() && !RespaceNear(true, wanted)) return false;
    if (!wide()) return false;
    // The other half stays free for siblings inserted after this container.
    EndIndexValue += (upper() - EndIndexValue) / 2;
    return true;
}

VKSTATUS VkRTBaseContainerBody::ReassignIndexValues() { return ReassignIndexValues(nullptr); }

VKSTATUS VkRTBaseContainerBody::ReassignIndexValues(const VkRTBaseContainerBody* growing) {
    if (ChildCount == 0) return 0;
    // Every subtree's positions are counted once, children before their parents, and the
    // ranges handed out from the top down: the cost stays linear however deep the tree
    // nests, and no call recurses.
    std::vector<VkRTBaseContainerBody*> order{this};
    // Breadth-first: the vector grows while it is walked, and a parent always stands before its
    // children. Childless containers are left out, as nothing in them needs numbering.
    for (std::size_t i = 0; i < order.size(); ++i)
        for (VkRTObjectBody* child = order[i]->FirstChild.GetRTObjectBody(); child;
             child = child->NextSibling.GetRTObjectBody())
            if (auto* tree = child->AsBaseContainer(); tree && tree->ChildCount) order.push_back(tree);
    std::unordered_map<const VkRTObjectBody*, std::uint64_t> positions;
    positions.reserve(order.size());
    // Bodies missing from the map have no counted subtree below them, so asking them directly
    // costs no deep walk.
    auto positionsOf = [&](VkRTObjectBody* body) -> std::uint64_t {
        auto found = positions.find(body);
        return found != positions.end() ? found->second : body->GetIndexPositions();
    };
    // Run backwards, so that the children's counts are in the map when their parent adds them up.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        std::uint64_t n = 1;
        for (VkRTObjectBody* child = (*it)->FirstChild.GetRTObjectBody(); child;
             child = child->NextSibling.GetRTObjectBody())
            n += positionsOf(child) + 1;
        // The room kept at the growing end doubles what it holds: appends there renumber
        // the tree only each time it has doubled, not each time its last gap runs out.
        if (*it == growing) n *= 2;
        // A count doubled for growth goes into the parents' counts too, so the ranges above make
        // room for it.
        positions[*it] = n;
    }
    const std::uint32_t top = GetEndIndexValue() > GetIndexValue() ? GetEndIndexValue() - GetIndexValue() : 0;
    // When the doubled room would squeeze the steps below kRoomStepWanted, it is given up and the
    // numbering starts again without it; with growing null this can't repeat.
    if (growing && top / positions[this] < kRoomStepWanted) return ReassignIndexValues(nullptr);
    for (VkRTBaseContainerBody* tree : order) {
        // Example: a container from 1000 to 6000 holding two empty containers has 5 positions, so
        // the step is 1000. The children get 2000 to 3000 and 4000 to 5000, and a step stays free
        // before, between and after them.
        const std::uint64_t intervalCount = positions[tree];
        VK_ASSERT(intervalCount > 0, kSource);
        const std::uint32_t end = tree->GetEndIndexValue(), begin = tree->GetIndexValue();
        const std::uint64_t step = end > begin ? (end - begin) / intervalCount : 0;
        if (step == 0) return VkRaiseStatus(VKERR_CORRUPT);
        std::uint64_t current = begin;
        for (VkRTObjectBody* child = tree->FirstChild.GetRTObjectBody(); child;
             child = child->NextSibling.GetRTObjectBody()) {
            current += step;
            child->SetIndexValue(std::uint32_t(current));
            current += positionsOf(child) * step;
            // Childless containers get an end value as well, so that their first AddChild finds a
            // range to divide.
            if (auto* inner = child->AsBaseContainer()) inner->EndIndexValue = std::uint32_t(current);
        }
    }
    return 0;
}

// Walks the siblings from `first` on (forwards or backwards) and into the searchable
// containers among them, and takes the first object of the type it meets.
VKSTATUS VkRTBaseContainerBody::findAmongSiblings(VkRTObjectBody* first, bool forward, std::uint32_t type,
                                                  VkRTObject* out) {
    for (VkRTObjectBody* sibling = first; sibling;
         sibling = (forward ? sibling->NextSibling : sibling->PreviousSibling).GetRTObjectBody()) {
        // The type is tested before the contents are searched, so the outermost match wins. That
        // holds backwards too: a container is met before what is inside it in both directions.
        if (sibling->IsType(type)) {
            out->SetBody(sibling);
            return 0;
        }
        if (searchable(sibling)) {
            auto* tree = static_cast<VkRTBaseContainerBody*>(sibling);
            VKSTATUS status = forward ? tree->GetFirstChildOfType(type, out) : tree->GetLastChildOfType(type, out);
            // Only VKWARN_NO_MATCH lets the walk go on to the next sibling; a find, an error or
            // another warning ends it.
            if (status != VKWARN_NO_MATCH) return VkIsError(status) ? VkRaiseStatus(status) : status;
        }
    }
    return VKWARN_NO_MATCH;
}

// Tells whether a walk over this container for the type would reach the object. The object's own
// type isn't tested, so the caller has to pass one that matches.
bool VkRTBaseContainerBody::WalkMeets(VkRTObjectBody* object, std::uint32_t type) {
    // A container of the wanted type answers the first lookup itself, so nothing below it is
    // reached.
    if (type != VKRTTYPE_OBJECT && IsType(type)) return object == this;
    // The walk enters each container on the way down as findAmongSiblings does, through its
    // own first lookup: a container that hides its children answers none there.
    for (VkRTObjectBody* up = object ? object->GetRTParentBody() : nullptr; up != this; up = up->GetRTParentBody()) {
        // An ancestor of the wanted type is returned in place of its contents, and the next step
        // goes on to its siblings. Running out of parents means the object isn't below this
        // container at all.
        if (!up || up->IsType(type) || !searchable(up)) return false;
        VkRTObject first;
        if (static_cast<VkRTBaseContainerBody*>(up)->GetFirstChildOfType(type, &first) != 0 || first.IsNull())
            return false;
    }
    return object != nullptr;
}

VKSTATUS VkRTBaseContainerBody::GetFirstChildOfType(std::uint32_t type, VkRTObject* out) {
    out->SetBody(nullptr);
    // The container itself is the first match if it has the type. VKRTTYPE_OBJECT is left out, or
    // a search for any object would stop here and never reach the children.
    if (type != VKRTTYPE_OBJECT && IsType(type)) {
        out->SetBody(this);
        return 0;
    }
    return findAmongSiblings(FirstChild.GetRTObjectBody(), true, type, out);
}

VKSTATUS VkRTBaseContainerBody::GetLastChildOfType(std::uint32_t type, VkRTObject* out) {
    out->SetBody(nullptr);
    if (type != VKRTTYPE_OBJECT && IsType(type)) {
        out->SetBody(this);
        return 0;
    }
    return findAmongSiblings(LastChild.GetRTObjectBody(), false, type, out);
}

// Character positions inside text runs step with the text runs themselves; here the
// walk goes from object to object, and up to the parent when the siblings hold none.
VKSTATUS VkRTBaseContainerBody::GetNextChildOfType(const VkRTObject& object, std::uint32_t type, VkRTObject* out) {
    // The walk starts behind the object, not inside it: its own children are skipped, then its
    // later siblings and those of its ancestors are searched.
    VkRTObjectBody* from = object.GetRTObjectBody();
    if (!from) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // A character steps to the next character of its run first.
    if (object.HasOffset() && VkRTObject::IsTypeOf(VKRTTYPE_CHAR, type)) {
        auto* run = from->AsStylizedText();
        // Offsets count from 1. In a run of 5 characters, offset 4 steps to 5, while offset 5
        // falls through to the objects after the run.
        if (run && object.GetOffset() < run->GetCharacterCount()) {
            out->SetCharacter(run, object.GetOffset() + 1);
            return 0;
        }
    }
    VKSTATUS status = findAmongSiblings(from->NextSibling.GetRTObjectBody(), true, type, out);
    if (status != VKWARN_NO_MATCH) return status;
    VkRTObjectBody* parent = from->Parent.GetRTObjectBody();
    // This container bounds the walk: its own siblings aren't searched. A missing parent ends the
    // walk the same way.
    if (!parent || parent == this) {
        out->SetBody(nullptr);
        return VKWARN_NO_MATCH;
    }
    return GetNextChildOfType(VkRTObject(parent), type, out);
}

// Mirror of GetNextChildOfType. No character count is needed here, as offset 1 is the front of any
// run; from there the walk goes to the earlier siblings.
VKSTATUS VkRTBaseContainerBody::GetPreviousChildOfType(const VkRTObject& object, std::uint32_t type, VkRTObject* out) {
    VkRTObjectBody* from = object.GetRTObjectBody();
    if (!from) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (object.HasOffset() && object.GetOffset() > 1 && VkRTObject::IsTypeOf(VKRTTYPE_CHAR, type)) {
        out->SetCharacter(from, object.GetOffset() - 1);
        return 0;
    }
    VKSTATUS status = findAmongSiblings(from->PreviousSibling.GetRTObjectBody(), false, type, out);
    if (status != VKWARN_NO_MATCH) return status;
    VkRTObjectBody* parent = from->Parent.GetRTObjectBody();
    if (!parent || parent == this) {
        out->SetBody(nullptr);
        return VKWARN_NO_MATCH;
    }
    return GetPreviousChildOfType(VkRTObject(parent), type, out);
}

// Puts the object in front of the present children and replaces none of them; an empty container
// takes it through AddChild.
VKSTATUS VkRTBaseContainerBody::SetFirstChild(const VkRTObject& object) {
    VKSTATUS status = ChildCount ? FirstChild.GetRTObjectBody()->InsertBefore(object) : AddChild(object);
    return VkIsError(status) ? VkRaiseStatus(status) : status;
}

VKSTATUS VkRTBaseContainerBody::RemoveAllChildren() {
    if (ChildCount == 0 && FirstChild.IsNull()) return 0;
    for (VkRTObject child(FirstChild.GetRTObjectBody()); !child.IsNull();) {
        // Taken before the child is closed, as its sibling link can't be relied on afterwards. The
        // handle also keeps the next child alive meanwhile.
        VkRTObject next(child.GetRTObjectBody()->NextSibling.GetRTObjectBody());
        // Outside handles may have closed the child already.
        if (!child.GetRTObjectBody()->IsClosed()) child.GetRTObjectBody()->Close();
        child.VkSmartPtr::ReleaseBody();
        child.SetBody(next.GetRTObjectBody());
    }
    FirstChild.VkSmartPtr::ReleaseBody();
    LastChild.VkSmartPtr::ReleaseBody();
    ChildCount = 0;
    return SetModified(true);
}

// Mode 2 replaces the children with copies of the source's, mode 1 leaves this container's
// children alone, and other modes such as 0 leave it empty. Name, tag and framing records are
// copied in every mode.
VKSTATUS VkRTBaseContainerBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    if (!other) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (other->IsClosed() || Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (other == this) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    auto* source = VkRTContainerBodyOf(other);
    if (!source || !other->IsType(VKRTTYPE_TREE_OBJECT)) return VkRaiseStatus(VKERR_INAPPROPRIATE);

    // The old record is replaced only once the copy has succeeded. When the source has no name or
    // tags, this container loses its own; framing records, by contrast, are kept.
    auto copyRecord = [](VkRTObject& mine, const VkRTObject& theirs, bool dropWhenMissing) -> VKSTATUS {
        if (theirs.IsNull()) {
            if (dropWhenMissing) mine.SetBody(nullptr);
            return 0;
        }
        VkRTObject copy;
        VKSTATUS status = copy.CopyFrom(theirs);
        if (VkIsError(status)) return status;
        mine = copy;
        return 0;
    };
    VKSTATUS status = copyRecord(NameTextRecord, source->NameTextRecord, true);
    if (!VkIsError(status)) status = copyRecord(HTMLTagsRecord, source->HTMLTagsRecord, true);
    if (!VkIsError(status)) status = copyRecord(BeginRecord, source->BeginRecord, false);
    if (!VkIsError(status)) status = copyRecord(EndRecord, source->EndRecord, false);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (mode != 1) {
        status = RemoveAllChildren();
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    status = PlainCopyFrom(other, mode);
    if (VkIsError(status)) return status;
    if (mode == 2) {
        for (VkRTObjectBody* child = source->FirstChild.GetRTObjectBody(); child;
             child = child->NextSibling.GetRTObjectBody()) {
            // The source may hold back a child from copying; TrimToRange asks the same question.
            if (!source->CopiesChild(child)) continue;
            VkRTObject copy;
            status = copy.CreateCopy(VkRTObject(child), 2);
            if (!VkIsError(status)) status = AddChild(copy);
            if (VkIsError(status)) return VkRaiseStatus(status);
        }
    }
    return 0;
}

// Fills this container with copies of those children of source that lie in the range from start to
// end, level by level. It adds to what is already here and changes nothing in source.
VKSTATUS VkRTBaseContainerBody::TrimToRange(const VkRTObject& start, const VkRTObject& end, VkRTObjectBody* source,
                                            const VkRTObject* insertionPoint) {
    auto* tree = VkRTContainerBodyOf(source);
    if (!tree || !source->IsType(VKRTTYPE_TREE_OBJECT)) return VkRaiseStatus(VKERR_CORRUPT);
    if (tree->ChildCount == 0) return 0;
    // The insertion point must lie within this container, or the copies would land in another one.
    if (insertionPoint && !insertionPoint->IsNull() && !IsAncestorOf(insertionPoint->GetRTObjectBody()))
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    for (VkRTObjectBody* child = tree->FirstChild.GetRTObjectBody(); child;
         child = child->NextSibling.GetRTObjectBody()) {
        VkRTObject handle(child);
        // Skips only what lies wholly outside; an object at either boundary is copied.
        if (handle.IsBefore(start) || end.IsBefore(handle) || !tree->CopiesChild(child)) continue;
        VkRTObject copy;
        // Mode 0 copies the child without its children. The nested TrimToRange then adds just
        // those inside the range, whereas mode 2 would bring all of them.
        VKSTATUS status = copy.CreateCopy(handle, 0);
        if (!VkIsError(status)) {
            if (insertionPoint && !insertionPoint->IsNull())
                status = insertionPoint->GetRTObjectBody()->InsertBefore(copy);
            else status = AddChild(copy);
        }
        if (!VkIsError(status) && child->IsType(VKRTTYPE_STYLIZED_TEXT)) {
            // A run cut by the range keeps only the characters inside it.
            if (VkRTBaseContainerBody* inner = treeOf(copy)) status = inner->TrimToRange(start, end, child, nullptr);
        } else if (!VkIsError(status) && searchable(child) &&
                   static_cast<VkRTBaseContainerBody*>(child)->HasChildren()) {
            // Nested calls have no insertion point: the fresh copy is empty, so appending keeps
            // the source's order.
            if (VkRTBaseContainerBody* inner = treeOf(copy)) status = inner->TrimToRange(start, end, child, nullptr);
        }
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return 0;
}

VKSTATUS VkRTBaseContainerBody::GetHTMLTags(VkHTMLTags* out) {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (HTMLTagsRecord.IsNull()) {
        out->Clear();
        return 0;
    }
    return out->ReadFromObject(HTMLTagsRecord);
}

VKSTATUS VkRTBaseContainerBody::SetHTMLTags(const VkHTMLTags& tags) {
    // An empty set removes the record altogether, which GetHTMLTags reads back as empty tags and
    // GetSize no longer counts.
    if (tags.IsEmpty()) {
        HTMLTagsRecord.SetBody(nullptr);
    } else {
        VkHTMLTags copy(tags);
        VkRTObject record;
        VKSTATUS status = copy.CreateObject(&record);
        if (VkIsError(status)) return VkRaiseStatus(status);
        HTMLTagsRecord = record;
    }
    return SetModified(true);
}

VKSTATUS VkRTBaseContainerBody::GetName(VkString* out) {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    *out = VkString::FromGMBCS("");
    // A container without a name is no error: the caller gets status 0 and an empty string.
    if (NameTextRecord.IsNull()) return 0;
    VkRTObjectBody* record = NameTextRecord.GetRTObjectBody();
    NameRecord fixed{};
    VKSTATUS status = record->ReadStructure(629, &fixed, 0);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (fixed.DataLength == 0) return 0;
    VkCDBuffer bytes(fixed.DataLength);
    status = record->ReadBytes(fixed.DataLength, bytes.GetData(), sizeof fixed);
    if (VkIsError(status)) return VkRaiseStatus(status);
    *out = VkString::FromGMBCS(reinterpret_cast<const char*>(bytes.GetData()), fixed.DataLength);
    return 0;
}

VKSTATUS VkRTBaseContainerBody::SetName(const VkString& name) {
    // Bytes, not characters: the limit below allows 65535 - 12 = 65523 of them, the most a 16-bit
    // Length can cover together with the fixed part.
    const std::uint32_t count = name.GetByteCount();
    if (count == 0) {
        NameTextRecord.SetBody(nullptr);
        return SetModified(true);
    }
    if (count > 0xFFFF - sizeof(NameRecord)) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    NameRecord fixed{};
    if (NameTextRecord.IsNull()) {
        NameTextRecord.SetBody(new VkRTObjectBody(std::uint16_t(0xFFF2)));
        fixed.Signature = 0xFFF2;
        fixed.Length = std::uint16_t(sizeof fixed + count);
        fixed.DataLength = std::uint16_t(count);
    } else {
        VKSTATUS status = NameTextRecord.GetRTObjectBody()->ReadStructure(629, &fixed, 0);
        if (VkIsError(status)) return VkRaiseStatus(status);
        // Only the difference between the names goes onto Length, so anything else it counts stays
        // counted: with Length 20 and DataLength 5, a new name of 8 bytes gives 23. The sum is
        // signed and 32 bits wide so that a bad stored record shows up in the check below.
        std::int32_t length = std::int32_t(fixed.Length) + std::int32_t(count) - std::int32_t(fixed.DataLength);
        if (length < std::int32_t(sizeof fixed) || length > 0xFFFF) return VkRaiseStatus(VKERR_CORRUPT);
        fixed.Length = std::uint16_t(length);
        fixed.DataLength = std::uint16_t(count);
    }
    VkRTObjectBody* record = NameTextRecord.GetRTObjectBody();
    VKSTATUS status = record->WriteStructure(629, &fixed, 0, fixed.Length);
    if (!VkIsError(status)) status = record->WriteBytes(count, name.GetTextPtr(), sizeof fixed);
    if (VkIsError(status)) return VkRaiseStatus(status);
    record->SetType(VKRTTYPE_NAME_RECORD);
    return SetModified(true);
}

// Hands out the record held here, not a copy, so changes made through the handle reach the
// container. With none held, out is emptied and the status is a warning, not an error. The three
// getters below work alike.
VKSTATUS VkRTBaseContainerBody::GetBeginRecord(VkRTObject* out) const {
    *out = BeginRecord;
    return BeginRecord.IsNull() ? VKWARN_NO_MATCH : 0;
}

VKSTATUS VkRTBaseContainerBody::GetEndRecord(VkRTObject* out) const {
    *out = EndRecord;
    return EndRecord.IsNull() ? VKWARN_NO_MATCH : 0;
}

VKSTATUS VkRTBaseContainerBody::GetFirstChild(VkRTObject* out) const {
    *out = FirstChild;
    return FirstChild.IsNull() ? VKWARN_NO_MATCH : 0;
}

VKSTATUS VkRTBaseContainerBody::GetLastChild(VkRTObject* out) const {
    *out = LastChild;
    return LastChild.IsNull() ? VKWARN_NO_MATCH : 0;
}

// Stores a copy, so later changes to the caller's object don't reach the container;
// TakeBeginRecord keeps the object itself. The old record stays if copying fails.
VKSTATUS VkRTBaseContainerBody::SetBeginRecord(const VkRTObject& object) {
    VkRTObject copy;
    VKSTATUS status = copy.CopyFrom(object);
    if (VkIsError(status)) return VkRaiseStatus(status);
    BeginRecord = copy;
    return status;
}

VKSTATUS VkRTBaseContainerBody::SetEndRecord(const VkRTObject& object) {
    VkRTObject copy;
    VKSTATUS status = copy.CopyFrom(object);
    if (VkIsError(status)) return VkRaiseStatus(status);
    EndRecord = copy;
    return status;
}

VKSTATUS VkRTBaseContainerBody::CreateFramingRecord(bool begin, std::uint16_t framedSignature) {
    auto* record = new VkRTObjectBody(std::uint16_t(begin ? 0xDD : 0xDE));
    // The handle owns the new record from here on, so the early return below releases it.
    VkRTObject handle(record);
    record->SetType(begin ? VKRTTYPE_BEGIN_RECORD : VKRTTYPE_END_RECORD);
    const std::uint16_t type = begin ? 577 : 578;
    FramingRecord fixed{};
    fixed.Signature = begin ? 0xDD : 0xDE;
    // The length is that of the stored form of structure 577 or 578, not the size in memory, and
    // must fit in one byte.
    fixed.Length = std::uint8_t(zphOdsLength(type));
    fixed.Version = 0;
    fixed.FramedSignature = framedSignature;
    VKSTATUS status = record->WriteStructure(type, &fixed, 0);
    if (VkIsError(status)) return VkRaiseStatus(status);
    (begin ? BeginRecord : EndRecord) = handle;
    return 0;
}

VKSTATUS VkRTBaseContainerBody::CreateBeginRecord(std::uint16_t framedSignature) {
    return CreateFramingRecord(true, framedSignature);
}

VKSTATUS VkRTBaseContainerBody::CreateEndRecord(std::uint16_t framedSignature) {
    return CreateFramingRecord(false, framedSignature);
}

// Adopts the object without copying it. Unlike SetBeginRecord it also notes whether the record
// frames the container.
void VkRTBaseContainerBody::TakeBeginRecord(const VkRTObject& object, bool framed) {
    BeginRecord = object;
    FramedByBeginRecord = framed ? 1 : 0;
}

void VkRTBaseContainerBody::TakeEndRecord(const VkRTObject& object) { EndRecord = object; }

// The object itself counts as its own ancestor here, and null gives false.
bool VkRTBaseContainerBody::IsAncestorOf(VkRTObjectBody* object) const {
    for (VkRTObjectBody* body = object; body; body = body->GetRTParentBody())
        if (body == this) return true;
    return false;
}

// ---- VkRTElementBody -------------------------------------------------------------

VkRTElementBody::VkRTElementBody(std::uint16_t signature) : VkRTBaseContainerBody(signature) {
    // Runs after the base constructor has set VKRTTYPE_TREE_OBJECT, so the element type is the one
    // set last.
    SetType(VKRTTYPE_ELEMENT);
}

VkRTElementBody::VkRTElementBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size)
    : VkRTBaseContainerBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_ELEMENT);
}

VKSTATUS VkRTElementBody::Close() {
    // Makes a second Close harmless: nothing is torn down twice.
    if (Closed) return VKWARN_NOT_OPEN;
    return VkRTBaseContainerBody::Close();
}
