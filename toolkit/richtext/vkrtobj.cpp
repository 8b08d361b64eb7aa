// Rich-text object handles and the copy factory.

#include "toolkit/design/vkfield.h"
#include "toolkit/richtext/vkrtobj.h"

#include "toolkit/cppapi/session.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcomp.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtrec.h"

namespace {

// Implements handles that share a counted rich-text body and, when their offset is not zero, stand
// for one character of a text run. Operations check for a body and pass the work on to it; those
// that make no sense for a single character refuse an offset first. A change of body goes through
// DropBody, which detaches the character, closes the body on its last reference and releases it,
// before the new body is taken on. Derived handles narrow what they accept by overriding
// ValidateRTType. CreateCopy either fills the body already held or picks a new body class from an
// ordered table.
constexpr VKSTATUS kInappropriate = VKERR_INAPPROPRIATE;

// The body class the copy factory makes for a type.
enum class Kind {
    // The base body class, stamped with the row's type before the source is copied in.
    Plain,
    // Like Plain, but built as an element body.
    Element,
    Container,
    // Built with the source's own type, not the row's.
    FormField,
    TextRun,
    Composite,
    Definition,
    StyleName,
    // VkRTNewElementBody picks the class from the row's type.
    ElementClass,
    NotBuilt
};

struct CopyRow {
    // Tested with the source's IsType, not for equality with its type, so several rows can fit one
    // source and their order decides.
    std::uint32_t type;
    Kind kind;
};

// Tested in this order: the first row that the source is of wins. Rows of element
// classes that are not in the layer yet refuse the copy.
constexpr CopyRow kCopyRows[] = {
    {7, Kind::TextRun},       {37, Kind::Plain},        {66, Kind::Plain},        {65, Kind::Plain},
    {68, Kind::Plain},        {67, Kind::Definition},   {69, Kind::StyleName},    {74, Kind::Plain},
    {75, Kind::Plain},        {70, Kind::Plain},        {39, Kind::ElementClass}, {40, Kind::ElementClass},
    {36, Kind::ElementClass}, {63, Kind::ElementClass}, {94, Kind::Plain},        {96, Kind::Plain},
    {95, Kind::Plain},        {98, Kind::Plain},        {97, Kind::Plain},        {99, Kind::Plain},
    {100, Kind::Plain},       {101, Kind::Plain},       {102, Kind::Plain},       {103, Kind::Plain},
    {60, Kind::ElementClass}, {90, Kind::ElementClass}, {26, Kind::ElementClass}, {71, Kind::Plain},
    {8, Kind::ElementClass},  {88, Kind::Plain},        {16, Kind::ElementClass}, {14, Kind::ElementClass},
    {15, Kind::ElementClass}, {10, Kind::ElementClass}, {11, Kind::ElementClass}, {12, Kind::ElementClass},
    {13, Kind::ElementClass}, {17, Kind::ElementClass}, {18, Kind::Plain},        {19, Kind::Plain},
    {20, Kind::Plain},        {21, Kind::ElementClass}, {22, Kind::ElementClass}, {23, Kind::ElementClass},
    {24, Kind::ElementClass}, {3, Kind::Element},       {41, Kind::ElementClass}, {46, Kind::Element},
    {28, Kind::ElementClass}, {34, Kind::ElementClass}, {35, Kind::ElementClass}, {72, Kind::Plain},
    {73, Kind::Plain},        {36, Kind::NotBuilt},     {92, Kind::Plain},        {93, Kind::Plain},
    {31, Kind::ElementClass}, {32, Kind::ElementClass}, {33, Kind::ElementClass}, {80, Kind::Plain},
    {79, Kind::Plain},        {78, Kind::Plain},        {47, Kind::FormField},    {83, Kind::Container},
    {81, Kind::Plain},        {82, Kind::Plain},        {84, Kind::Plain},        {85, Kind::Plain},
    {86, Kind::Plain},        {87, Kind::Plain},        {89, Kind::ElementClass}, {4, Kind::Composite},
    {6, Kind::Container},     {77, Kind::Plain},        {91, Kind::Plain},        {62, Kind::ElementClass},
    {61, Kind::ElementClass}, {63, Kind::Plain},
};

// The cast is unchecked and relies on these handles holding nothing but rich-text bodies; a null
// body stays null.
VkRTObjectBody* bodyOf(const VkSmartPtr& handle) { return static_cast<VkRTObjectBody*>(handle.GetBody()); }

}  // namespace

// ---- VkRTObject ------------------------------------------------------------------

VkRTObject::VkRTObject(const VkRTObject& other) : VkSmartPtr(other), Offset(other.Offset) {
    // An empty handle can be copied before the library is initialized; one with a body cannot.
    if (Body && !VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    // The body is given the address of each character handle, so a copy has to attach itself and
    // cannot rely on the original's attachment.
    AttachAsCharacter();
}

// Attach and detach must pair up around every change of Body or Offset. Both do nothing for a
// handle without a body or with offset 0.
void VkRTObject::AttachAsCharacter() {
    if (Offset != 0 && Body) bodyOf(*this)->AttachCharacter(this);
}

// Has to run while Body and Offset still hold their old values, since it tests both.
void VkRTObject::DetachAsCharacter() {
    if (Offset != 0 && Body) bodyOf(*this)->DetachCharacter(this);
}

// Takes the body without a type check. Derived handles that need one call SetBody in their own
// constructor, where their ValidateRTType is in force.
VkRTObject::VkRTObject(VkRTObjectBody* body) : VkSmartPtr(body) {}

VkRTObject::~VkRTObject() { DropBody(); }

// The order matters: detaching needs the old offset, and Close has to run while this handle still
// holds the last reference. A body that is already closed is not closed again.
void VkRTObject::DropBody() {
    DetachAsCharacter();
    VkRTObjectBody* body = bodyOf(*this);
    if (body && !body->IsClosed() && body->IsLastReference()) body->Close();
    Offset = 0;
    ReleaseBody();
}

VkRTObject& VkRTObject::operator=(const VkRTObject& other) {
    if (this == &other) return *this;
    // Checked before anything changes, so a type mismatch that throws leaves this handle as it
    // was.
    ValidateRTType(other);
    VkRTObjectBody* body = bodyOf(other);
    if (body != bodyOf(*this)) {
        VkRTObject keep(body);  // the new body stays alive while the old one goes
        DropBody();
        AssignHandle(keep);
    } else {
        // With the same body on both sides only the offset changes. DropBody is avoided here
        // because it could close a body that is still wanted.
        DetachAsCharacter();
    }
    // keep was made from the body alone, so the offset is taken over separately, and before
    // attaching, which tests it.
    Offset = other.Offset;
    AttachAsCharacter();
    return *this;
}

bool VkRTObject::IsTypeOf(std::uint32_t type, std::uint32_t ancestor) { return VkRTTypeInfo(type).IsKindOf(ancestor); }

// Two handles on one text run are equal only at the same offset; the content is not compared.
bool VkRTObject::operator==(const VkRTObject& other) const { return Body == other.Body && Offset == other.Offset; }

// Copies another object's content into this handle. A body already held is filled in place, so
// other handles on it see the change; otherwise the first fitting row of the table decides which
// body is made.
VKSTATUS VkRTObject::CreateCopy(const VkRTObject& other, std::uint32_t mode) {
    ValidateRTType(other);
    if (other.HasOffset()) return VkRaiseStatus(kInappropriate);
    Offset = 0;
    VkRTObjectBody* source = other.GetRTObjectBody();
    // Copying an empty handle empties this one and counts as success.
    if (!source) {
        DropBody();
        return 0;
    }
    if (VkRTObjectBody* own = GetRTObjectBody()) return own->CopyFrom(source, mode);
    for (const CopyRow& row : kCopyRows) {
        if (!source->IsType(row.type)) continue;
        VkRTObjectBody* copy = nullptr;
        switch (row.kind) {
            case Kind::NotBuilt: return VkRaiseStatus(VKERR_NOT_IMPLEMENTED);
            case Kind::Plain:
                copy = new VkRTObjectBody(std::uint16_t(0));
                copy->SetType(row.type);
                break;
            case Kind::Element:
                copy = new VkRTElementBody(0);
                copy->SetType(row.type);
                break;
            case Kind::Container: copy = new VkRTContainerBody(0); break;
            case Kind::FormField: copy = new VkFormFieldBody(source->GetType()); break;
            case Kind::TextRun: copy = new VkStylizedTextBody(std::uint16_t(0xFF85)); break;
            case Kind::Composite: copy = new VkCompositeContainerBody(0); break;
            case Kind::Definition: copy = new VkPABDefinitionBody(std::uint16_t(0xFF82)); break;
            case Kind::StyleName: copy = new VkPABStyleNameBody(std::uint16_t(0xA6)); break;
            case Kind::ElementClass: copy = VkRTNewElementBody(row.type); break;
        }
        // The new body is put into the handle before it is filled, so a failing CopyFrom leaves
        // the handle with that body, not with none.
        SetBody(copy);
        return copy->CopyFrom(source, mode);
    }
    // Reached when the source is of none of the table's types.
    return VkRaiseStatus(VKERR_WRONG_SITUATION);
}

VKSTATUS VkRTObject::GetAncestorOfType(std::uint32_t type, VkRTObject* out) const {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetAncestorOfType(type, out);
}

// A single character has size 0. A missing body throws, as the return value has no room for a
// status.
std::uint32_t VkRTObject::GetSize() const {
    if (HasOffset()) return 0;
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // The same mode test as in Commit, so the size reported belongs to the form that would be
    // written.
    return body->IsCompositeDataMode() ? body->GetRawRecordsSize() : body->GetSize();
}

bool VkRTObject::IsValid() const {
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body || !body->IsValid()) return false;
    // An offset has a meaning only within a stylized text run, so a character handle on another
    // kind of body is invalid.
    if (HasOffset() && !body->IsType(VKRTTYPE_STYLIZED_TEXT)) return false;
    return true;
}

VKSTATUS VkRTObject::SetModified(bool flag) {
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->SetModified(flag);
}

void VkRTObject::SetOffset(std::uint32_t offset) {
    // A character handle can move, say from offset 5 to 9, but 0 to 5 or 5 to 0 throws: that would
    // turn an object into a character or back, which needs the attaching or detaching that this
    // method does not do.
    if ((offset == 0) != (Offset == 0)) VkThrowStatus(VKERR_CORRUPT);
    Offset = offset;
}

void VkRTObject::SetCharacter(VkRTObjectBody* textRunBody, std::uint32_t offset) {
    // Offset 0 means the whole object, so a character of a real run needs another value. A null
    // body is let through; attaching then does nothing.
    if (textRunBody && offset == 0) VkThrowStatus(VKERR_CORRUPT);
    if (textRunBody != GetRTObjectBody()) {
        // As in assignment, the temporary handle holds the new run while DropBody may close the
        // old body.
        VkRTObject keep(textRunBody);
        DropBody();
        AssignHandle(keep);
    } else {
        DetachAsCharacter();
    }
    Offset = offset;
    AttachAsCharacter();
}

VKSTATUS VkRTObject::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    if (HasOffset()) return VkRaiseStatus(kInappropriate);
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // A body in composite data mode writes its raw records instead of going through its regular
    // Commit.
    if (body->IsCompositeDataMode()) return body->CommitRawRecords(offset, sink, nextOffset);
    return body->Commit(offset, sink, nextOffset);
}

VKSTATUS VkRTObject::GetCompositeData(VkCompositeDataArray* out) const {
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetCompositeData(out);
}

// The base handle accepts every type; derived handles override both forms and throw on a mismatch.
void VkRTObject::ValidateRTType(const VkRTObjectBody*) const {}

// Unlike the body form, this one can see an offset: IsType then judges the object as a character,
// not by the type of its run.
void VkRTObject::ValidateRTType(const VkRTObject&) const {}

// Afterwards the handle stands for the whole body, not for a character, even when the body is the
// one it already had.
void VkRTObject::SetBody(VkRTObjectBody* body) {
    ValidateRTType(body);
    if (body != GetRTObjectBody()) {
        VkRTObject keep(body);
        DropBody();
        AssignHandle(keep);
    } else {
        // Comes before Offset is cleared, because detaching does nothing at offset 0.
        DetachAsCharacter();
    }
    Offset = 0;
}

// The offset is not looked at, so a character handle asks on behalf of its text run. The sibling
// calls below do the same and do not step from character to character.
VKSTATUS VkRTObject::GetParent(VkRTObject* out) const {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetParent(out);
}

VKSTATUS VkRTObject::GetPreviousSibling(VkRTObject* out) const {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetPreviousSibling(out);
}

VKSTATUS VkRTObject::GetNextSibling(VkRTObject* out) const {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetNextSibling(out);
}

std::uint32_t VkRTObject::GetType() const {
    if (HasOffset()) return VKRTTYPE_CHAR;
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetType();
}

bool VkRTObject::IsType(std::uint32_t type) const {
    // The run's body is not asked; the answer comes from the type table entry for characters.
    if (HasOffset()) return IsTypeOf(VKRTTYPE_CHAR, type);
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->IsType(type);
}

VKSTATUS VkRTObject::GetText(VkString* out) const {
    if (HasOffset()) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetText(out);
}

bool VkRTObject::IsModified() const {
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->IsModified();
}

bool VkRTObject::IsBefore(const VkRTObject& other) const {
    // An empty handle sorts last. This is tested before this handle's own body, so an empty handle
    // also gets true against another empty one instead of a throw.
    if (other.IsNull()) return true;
    // Within one run the offsets decide: 3 is before 7. In all other cases the bodies are
    // compared, even if one side is a character.
    if (HasOffset() && other.HasOffset() && Body == other.Body) return Offset < other.Offset;
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->IsBefore(other.GetRTObjectBody());
}

VKSTATUS VkRTObject::InsertAfter(const VkRTObject& object) {
    if (HasOffset()) return VkRaiseStatus(kInappropriate);
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->InsertAfter(object);
}

VKSTATUS VkRTObject::InsertBefore(const VkRTObject& object) {
    if (HasOffset()) return VkRaiseStatus(kInappropriate);
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->InsertBefore(object);
}

VKSTATUS VkRTObject::RemoveFromContainer() {
    if (HasOffset()) return VkRaiseStatus(kInappropriate);
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->RemoveFromParent(true);
}

VkRTObjectBody* VkRTObject::GetCheckedBody() const {
    VkRTObjectBody* body = GetRTObjectBody();
    // Null passes through, so callers still have to test for it.
    if (body && !body->IsType(VKRTTYPE_TREE_OBJECT)) VkThrowStatus(VKERR_CONVERSION);
    return body;
}

VKSTATUS VkRTObject::CopyFrom(const VkRTObject& other) {
    VkRTObjectBody* body = GetRTObjectBody();
    // CreateCopy would overwrite the body in place, so one that already sits in a parent is
    // refused.
    if (body && !body->Parent.IsNull()) return VkRaiseStatus(VKERR_RT_ALREADY_MEMBER);
    return CreateCopy(other, 2);
}

// ---- VkRTElement -----------------------------------------------------------------

VkRTElement::VkRTElement(VkRTObjectBody* body) : VkRTObject() { SetBody(body); }

VkRTElement& VkRTElement::operator=(VkRTObjectBody* body) {
    SetBody(body);
    return *this;
}

void VkRTElement::ValidateRTType(const VkRTObjectBody* body) const {
    // A null body is accepted, which allows a handle to be emptied through SetBody.
    if (body && !body->IsType(VKRTTYPE_ELEMENT)) VkThrowStatus(VKERR_CONVERSION);
}

void VkRTElement::ValidateRTType(const VkRTObject& object) const {
    // The null test has to come first, because IsType throws on a handle without a body.
    if (!object.IsNull() && !object.IsType(VKRTTYPE_ELEMENT)) VkThrowStatus(VKERR_CONVERSION);
}

// ---- VkCompositeData -------------------------------------------------------------

void VkCompositeData::ValidateRTType(const VkRTObjectBody* body) const {
    if (body && !body->IsType(VKRTTYPE_COMPOSITE_DATA)) VkThrowStatus(VKERR_CONVERSION);
}

void VkCompositeData::ValidateRTType(const VkRTObject& object) const {
    if (!object.IsNull() && !object.IsType(VKRTTYPE_COMPOSITE_DATA)) VkThrowStatus(VKERR_CONVERSION);
}

// Gives 0 for an empty handle where the base method would throw. WriteBytes relies on this for its
// range check before a body exists.
std::uint32_t VkCompositeData::GetSize() const { return IsNull() ? 0 : VkRTElement::GetSize(); }

std::uint16_t VkCompositeData::GetCDSignature() const {
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetCDSignature();
}

VKSTATUS VkCompositeData::ReadBytes(std::uint32_t length, void* destination, std::uint32_t offset) const {
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->ReadBytes(length, destination, offset);
}

VKSTATUS VkCompositeData::ReadStructure(std::uint16_t diskType, void* destination, std::uint32_t offset) const {
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->ReadStructure(diskType, destination, offset);
}

void VkCompositeData::EnsureBody() {
    if (!IsNull()) return;
    auto* body = new VkRTElementBody(0);
    // The type is set before SetBody, whose ValidateRTType would otherwise reject the body.
    body->SetType(VKRTTYPE_COMPOSITE_DATA);
    SetBody(body);
}

VKSTATUS VkCompositeData::WriteBytes(std::uint32_t length, const void* source, std::uint32_t offset) {
    // An offset equal to the size is allowed and appends: with 12 bytes held, 12 passes and 13 is
    // refused. An empty handle takes only offset 0.
    if (!source || offset > GetSize()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Done after the checks, so a refused call does not leave a new empty body behind.
    EnsureBody();
    VKSTATUS status = GetRTObjectBody()->WriteBytes(length, source, offset);
    if (VkIsError(status)) return status;
    // The owner is marked only once the write went through. A status that is not an error counts
    // as success here and is still returned.
    if (Owner) Owner->SetModified(true);
    return status;
}

VKSTATUS VkCompositeData::WriteStructure(std::uint16_t diskType, const void* source, std::uint32_t offset) {
    if (!source) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    EnsureBody();
    VKSTATUS status = GetRTObjectBody()->WriteStructure(diskType, source, offset);
    if (VkIsError(status)) return status;
    if (Owner) Owner->SetModified(true);
    return status;
}

// ---- VkRTContainer ---------------------------------------------------------------

namespace {
constexpr const char* kContainerSource = "vkrtcont";
}

VkRTContainer::VkRTContainer(const VkRTObject& object) : VkRTObject(object) {
    // Stricter than the base copy constructor, which lets an empty handle pass without an
    // initialized library.
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    AssertNoOffset();
}

VkRTContainer::VkRTContainer(VkRTContainerBody* body) : VkRTObject(body) {}

VkRTContainer::~VkRTContainer() = default;

void VkRTContainer::AssertNoOffset() const {
    // Called every time, with 1 when the condition holds and 0 when it does not. The line reported
    // is this one, whichever method made the check.
    VkAssertionFailed(HasOffset() ? 0 : 1, "!HasOffset()", kContainerSource, __LINE__);
}

VkRTContainer& VkRTContainer::operator=(const VkRTContainer& other) {
    // Checks this handle, not the source: a container handle must not be standing for a character
    // when it is given something new.
    AssertNoOffset();
    VkRTObject::operator=(other);
    return *this;
}

VkRTContainer& VkRTContainer::operator=(const VkRTObject& object) {
    AssertNoOffset();
    VkRTObject::operator=(object);
    return *this;
}

VkRTContainer& VkRTContainer::operator=(VkRTContainerBody* body) {
    AssertNoOffset();
    // The constructor does not check the type; going through a temporary brings in the base
    // assignment with its ValidateRTType call and its safe exchange of bodies.
    VkRTContainer temporary(body);
    VkRTObject::operator=(temporary);
    return *this;
}

void VkRTContainer::ValidateRTType(const VkRTObjectBody* body) const {
    if (body && !body->IsType(VKRTTYPE_CONTAINER)) VkThrowStatus(VKERR_CONVERSION);
}

void VkRTContainer::ValidateRTType(const VkRTObject& object) const {
    if (!object.IsNull() && !object.IsType(VKRTTYPE_CONTAINER)) VkThrowStatus(VKERR_CONVERSION);
}

VkRTContainerBody* VkRTContainer::GetRTContainerBody() const {
    // An unchecked cast that relies on the handle holding a container body; null stays null.
    return static_cast<VkRTContainerBody*>(GetRTObjectBody());
}

void VkRTContainer::EnsureBody() {
    if (IsNull()) SetBody(new VkRTContainerBody(0));
}

VKSTATUS VkRTContainer::AddChild(const VkRTObject& object) {
    AssertNoOffset();
    // Adding to an empty handle first gives it a new container, so a first child needs no
    // preparation.
    EnsureBody();
    return GetRTContainerBody()->AddChild(object);
}

std::uint16_t VkRTContainer::AllocatePABID() {
    VkRTContainerBody* body = GetRTContainerBody();
    // Unlike AddChild, this makes no container for an empty handle. It throws because the return
    // value is the ID itself.
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->AllocatePABID();
}

VKSTATUS VkRTContainer::GetField(const VkString& name, VkRTObject* field) const {
    VkRTContainerBody* body = GetRTContainerBody();
    // An empty handle is an error here, not a container without fields.
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetField(name, field);
}
