// ACL entries: the shared entry body that mirrors one entry and writes its level and
// flags back into the in-memory ACL, its handle, and the array of an ACL's entries.

#include <cstring>

#include "toolkit/cppapi/vkacl.h"

namespace {

// Update passes Marks unchanged to zphAclUpdateEntry, so these two values belong to that interface
// and cannot be renumbered here. The setters add a bit when they change a field, and Update takes
// both away once the write has succeeded.
constexpr std::uint16_t kLevelChanged = 0x0002;
constexpr std::uint16_t kFlagsChanged = 0x0008;
constexpr std::uint16_t kSlots = 80;
constexpr std::uint16_t kNoSuchSlot = 0x424;

// kNoCreate and kNoDelete are negative bits: set means the right is withheld. The accessors for
// them therefore pass inverted as true, while the other rights use their bit directly.
constexpr std::uint16_t kNoCreate = 0x0001;
constexpr std::uint16_t kServer = 0x0002;
constexpr std::uint16_t kNoDelete = 0x0004;
constexpr std::uint16_t kPersonalAgents = 0x0008;
constexpr std::uint16_t kPersonalViews = 0x0010;
constexpr std::uint16_t kPerson = 0x0020;
constexpr std::uint16_t kGroup = 0x0040;
constexpr std::uint16_t kSharedViews = 0x0080;
constexpr std::uint16_t kScriptAgents = 0x0100;
constexpr std::uint16_t kReadPublic = 0x0200;
constexpr std::uint16_t kWritePublic = 0x0400;

// Bits each user type sets; the other two of server, person and group are cleared.
constexpr std::uint16_t kUserTypeBits[] = {kPerson, kServer, kGroup, kPerson | kGroup, kServer | kGroup, 0};

// Carries the request into the walk callback and its outcome back to EnableRole. The two text
// pointers are borrowed from strings local to EnableRole, which must stay alive and unmodified
// until the walk ends. A status in recorded is raised and returned afterwards, one in thrown is
// thrown.
struct RoleSearch {
    const char* entryName;
    const char* role;  // bracketed
    ZACLHANDLE acl;
    bool done = false;
    VKSTATUS recorded = 0;
    VKSTATUS thrown = 0;
};

// Called for each entry of the ACL; it acts on the first one whose name matches and ignores the
// rest through done. It looks up the slot whose privilege name equals the role, then sets that
// slot's bit directly in the privileges buffer it was handed.
int EnableInEntry(void* ctx, const char* name, uint16_t, uint8_t* privileges, uint16_t) {
    auto* search = static_cast<RoleSearch*>(ctx);
    if (search->done || VkStringCompare(name, search->entryName, 0) != 0) return 0;
    // Set before the slot search, so a role that is not found still ends the matching and a later
    // entry of the same name is left alone.
    search->done = true;
    for (std::uint16_t slot = 0; slot < kSlots; ++slot) {
        char current[256] = {};
        if (ZSTATUS s = zphAclGetPrivName(search->acl, slot, current)) {
            // The top two bits of the status are masked off before the comparison, so the code is
            // recognised whatever they hold. This code means the role does not exist here and
            // becomes an ordinary no-match result; another failure is kept for throwing.
            if ((s & 0x3FFF) == kNoSuchSlot) {
                search->recorded = VKERR_NO_MATCH;
                return 0;
            }
            // Thrown once the walk is over, so the interface is not left mid-walk.
            search->thrown = s & 0x3FFFu;
            return 1;
        }
        // Role names are stored with their brackets, so a slot whose name does not begin with one
        // is passed over without comparing.
        if ((current[0] == '[' || current[0] == '(') && VkStringCompare(current, search->role, 0) == 0) {
            // Slots are packed eight to a byte, lowest bit first. Slot 13 gives byte 13 / 8 = 1
            // and bit 13 % 8 = 5, so 0x20 is added to privileges[1]; the other bits keep their
            // values.
            privileges[slot / 8] = static_cast<uint8_t>(privileges[slot / 8] | (1u << (slot % 8)));
            return 0;
        }
    }
    // Reached when all 80 slots were read without a match and without the lookup reporting the end
    // of the names.
    search->recorded = VKERR_NO_MATCH;
    return 0;
}

}  // namespace

// ---- VkACLEntryBody -----------------------------------------------------------------------

VkACLEntryBody::VkACLEntryBody(ZACLHANDLE acl, const VkString& name, std::int32_t level) {
    // All arguments are checked before a member is assigned, and a constructor has no status to
    // return, so each failure is thrown.
    if (!acl) VkThrowStatus(VKERR_ACL_NOT_OPEN);
    if (name.IsNull()) VkThrowStatus(VKERR_NULL_STRING);
    if (level < VKACLLEVEL_NOACCESS || level > VKACLLEVEL_MANAGER) VkThrowStatus(VKERR_INVALID_PARAMETER);
    ACLHandle = acl;
    Level = level;
    Name = name;
}

VkACLEntryBody::~VkACLEntryBody() = default;

void VkACLEntryBody::RequireACL() const {
    if (!ACLHandle) VkThrowStatus(VKERR_ACL_NOT_OPEN);
}

// Fetches the default entry's name again on each call and stores it in DefaultName, which is why
// the method cannot be const. Update relies on the answer to choose how it addresses the entry.
bool VkACLEntryBody::IsDefaultEntry() {
    VkFillDefaultEntryName(DefaultName);
    return VkStringCompare(Name.GetTextPtr(), DefaultName, 0) == 0;
}

VkString VkACLEntryBody::GetName() const {
    RequireACL();
    return Name;
}

// Writes pending changes to the in-memory ACL and does nothing, successfully, when neither mark is
// set. If the write fails the marks stay, so a later call sends the same change again.
VKSTATUS VkACLEntryBody::Update() {
    if (!ACLHandle) return VkRaiseStatus(VKERR_ACL_NOT_OPEN);
    if (!(Marks & (kLevelChanged | kFlagsChanged))) return 0;
    // The default entry is addressed by a null name instead of its text.
    const char* name = IsDefaultEntry() ? nullptr : Name.GetTextPtr();
    // Level and Flags are both passed every time; Marks tells the call which of them to take.
    // After SetLevel alone, for example, Marks holds 0x0002 and the flags argument is only along
    // for the ride.
    if (ZSTATUS s =
            zphAclUpdateEntry(ACLHandle, name, Marks, nullptr, static_cast<std::uint16_t>(Level), nullptr, Flags))
        return VkRaiseStatus(s);
    Marks = static_cast<std::uint16_t>(Marks & ~(kLevelChanged | kFlagsChanged));
    return 0;
}

// Bad arguments and a missing ACL come back as a raised status, but a failed write is thrown, so
// callers must be ready for both. Level already holds the new value when the write is attempted
// and keeps it if that fails.
VKSTATUS VkACLEntryBody::SetLevel(std::int32_t level) {
    if (level < VKACLLEVEL_NOACCESS || level > VKACLLEVEL_MANAGER) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!ACLHandle) return VkRaiseStatus(VKERR_ACL_NOT_OPEN);
    Marks |= kLevelChanged;
    Level = level;
    if (VKSTATUS s = Update()) VkThrowStatus(s);
    return 0;
}

VKSTATUS VkACLEntryBody::SetUserType(std::uint32_t type) {
    if (!ACLHandle) return VkRaiseStatus(VKERR_ACL_NOT_OPEN);
    // This test also guards the table lookup below, because type is used directly as the index.
    if (type > VKACLUSERTYPE_UNSPECIFIED) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // The three type bits are cleared together before the new ones go in, so an old type cannot
    // linger. With Flags 0x0012 and type 3, clearing 0x0062 leaves 0x0010, and adding person and
    // group (0x0060) gives 0x0070.
    Flags = static_cast<std::uint16_t>((Flags & ~(kServer | kPerson | kGroup)) | kUserTypeBits[type]);
    Marks |= kFlagsChanged;
    if (VKSTATUS s = Update()) VkThrowStatus(s);
    return 0;
}

void VkACLEntryBody::SetFlag(std::uint16_t bit, bool on, bool inverted) {
    RequireACL();
    // The bit is set when exactly one of on and inverted is true. Allowing document creation
    // passes true and true, so kNoCreate is cleared; forbidding it passes false and true, so the
    // bit is set.
    if (on != inverted) Flags |= bit;
    else Flags = static_cast<std::uint16_t>(Flags & ~bit);
    Marks |= kFlagsChanged;
    if (VKSTATUS s = Update()) VkThrowStatus(s);
}

bool VkACLEntryBody::GetFlag(std::uint16_t bit, bool inverted) const {
    RequireACL();
    // Undoes the mapping of SetFlag: with kNoCreate clear and inverted true, false != true yields
    // true, meaning creation is allowed.
    return ((Flags & bit) != 0) != inverted;
}

VKSTATUS VkACLEntryBody::EnableRole(const VkString& role) {
    // GetName throws when there is no ACL, so that check comes before the test of the role.
    VkString name = GetName();
    if (role.IsNull()) return VkRaiseStatus(VKERR_NULL_STRING);
    const char* text = role.GetTextPtr();
    std::size_t n = role.GetByteCount();
    if (text[0] == '[' || text[0] == '(' || text[n - 1] == ']' || text[n - 1] == ')')
        return VkRaiseStatus(VKERR_INVALID_ROLE_CHARACTER);
    // The caller gives the bare name and the brackets are added here, because the slots are
    // compared in bracketed form: Editors is looked up as [Editors].
    VkString bracketed("[");
    bracketed.Append(role);
    bracketed.Append(VkString("]"));
    // The text pointers are taken only after the last Append, since appending can move the text.
    RoleSearch search{name.GetTextPtr(), bracketed.GetTextPtr(), ACLHandle};
    ZSTATUS s = zphAclEnumEntries(ACLHandle, EnableInEntry, &search);
    // The callback's own failure is looked at first, so it is thrown even if the walk also
    // returned an error.
    if (search.thrown) VkThrowStatus(search.thrown);
    if (s) return VkRaiseStatus(s);
    if (search.recorded) return VkRaiseStatus(search.recorded);
    return 0;
}

// ---- VkACLEntry ---------------------------------------------------------------------------

VkACLEntry::~VkACLEntry() = default;

// For methods that return a status: an empty handle raises the error and yields null, and the
// caller then returns the same code.
VkACLEntryBody* VkACLEntry::Raised() const {
    if (!Body) VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetACLEntryBody();
}

// For methods whose result has no room for a status, such as the flag accessors: an empty handle
// throws, so the result can be used without a null test.
VkACLEntryBody* VkACLEntry::Thrown() const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetACLEntryBody();
}

VKSTATUS VkACLEntry::EnableRole(const VkString& role) {
    VkACLEntryBody* body = Raised();
    return body ? body->EnableRole(role) : VKERR_NOT_INITIALIZED_OBJECT;
}

VKSTATUS VkACLEntry::Update() {
    VkACLEntryBody* body = Raised();
    return body ? body->Update() : VKERR_NOT_INITIALIZED_OBJECT;
}

VKSTATUS VkACLEntry::SetLevel(std::int32_t level) {
    VkACLEntryBody* body = Raised();
    return body ? body->SetLevel(level) : VKERR_NOT_INITIALIZED_OBJECT;
}

VKSTATUS VkACLEntry::SetUserType(std::uint32_t type) {
    VkACLEntryBody* body = Raised();
    return body ? body->SetUserType(type) : VKERR_NOT_INITIALIZED_OBJECT;
}

void VkACLEntry::SetCanCreateDocuments(bool on) { Thrown()->SetFlag(kNoCreate, on, true); }
void VkACLEntry::SetCanDeleteDocuments(bool on) { Thrown()->SetFlag(kNoDelete, on, true); }
void VkACLEntry::SetCanCreatePersonalAgents(bool on) { Thrown()->SetFlag(kPersonalAgents, on, false); }
void VkACLEntry::SetCanCreatePersonalViews(bool on) { Thrown()->SetFlag(kPersonalViews, on, false); }
void VkACLEntry::SetCanCreateSharedViews(bool on) { Thrown()->SetFlag(kSharedViews, on, false); }
void VkACLEntry::SetCanCreateScriptAgents(bool on) { Thrown()->SetFlag(kScriptAgents, on, false); }
void VkACLEntry::SetCanReadPublicDocuments(bool on) { Thrown()->SetFlag(kReadPublic, on, false); }
void VkACLEntry::SetCanWritePublicDocuments(bool on) { Thrown()->SetFlag(kWritePublic, on, false); }

bool VkACLEntry::CanCreateDocuments() const { return Thrown()->GetFlag(kNoCreate, true); }
bool VkACLEntry::CanDeleteDocuments() const { return Thrown()->GetFlag(kNoDelete, true); }
bool VkACLEntry::CanCreatePersonalAgents() const { return Thrown()->GetFlag(kPersonalAgents, false); }
bool VkACLEntry::CanCreatePersonalViews() const { return Thrown()->GetFlag(kPersonalViews, false); }
bool VkACLEntry::CanCreateSharedViews() const { return Thrown()->GetFlag(kSharedViews, false); }
bool VkACLEntry::CanCreateScriptAgents() const { return Thrown()->GetFlag(kScriptAgents, false); }
bool VkACLEntry::CanReadPublicDocuments() const { return Thrown()->GetFlag(kReadPublic, false); }
bool VkACLEntry::CanWritePublicDocuments() const { return Thrown()->GetFlag(kWritePublic, false); }

// These three read the bit without asking for the ACL.
bool VkACLEntry::IsServer() const { return Thrown()->HasFlag(kServer); }
bool VkACLEntry::IsPerson() const { return Thrown()->HasFlag(kPerson); }
bool VkACLEntry::IsGroup() const { return Thrown()->HasFlag(kGroup); }

VkString VkACLEntry::GetName() const { return Thrown()->GetName(); }

// Creates a body only for an empty handle. If one is already attached, the arguments are ignored
// and the result is still 0; bad arguments for a new body are thrown by its constructor.
VKSTATUS VkACLEntry::CreateBody(ZACLHANDLE acl, const VkString& name, std::int32_t level) {
    if (!Body) VkSmartPtr::operator=(new VkACLEntryBody(acl, name, level));
    return 0;
}

// ---- VkACLEntryArray ----------------------------------------------------------------------

namespace {

// State for one walk over the ACL. bodies and count point into the array under construction, so
// AddEntry fills it directly.
struct Building {
    VkACLEntryArray* array;
    ZACLHANDLE acl;
    VkObjectList* bodies;
    std::uint32_t* count;
    VKSTATUS failed = 0;
};

int AddEntry(void* ctx, const char* name, uint16_t level, uint8_t*, uint16_t flags) {
    auto* b = static_cast<Building*>(ctx);
    // Entries without a name are skipped and not counted, so Count can be lower than the number of
    // entries walked.
    if (!name || !*name) return 0;
    // Built with level 0 first because the constructor throws on a level out of range, and a throw
    // must not leave the callback for that reason.
    auto* body = new VkACLEntryBody(b->acl, VkString::FromGMBCS(name), 0);
    // SetReported stores what the walk delivered; SetLevel would write back to the ACL while it is
    // being walked. A level above manager is taken as 0.
    body->SetReported(level > VKACLLEVEL_MANAGER ? 0 : level, flags);
    if (VKSTATUS s = b->bodies->AddObject(body)) {
        // Thrown once the walk is over.
        delete body;
        b->failed = s;
        return 1;
    }
    // This is the array's own reference, given back in its destructor.
    body->RefCount += 1;
    *b->count += 1;
    return 0;
}

}  // namespace

VkACLEntryArray::VkACLEntryArray(ZACLHANDLE acl, VKSTATUS* status) : ACLHandle(acl) {
    // Stands as the result when acl is null: the array is then empty and the caller learns why
    // through status, without a throw.
    VKSTATUS s = VKERR_ACL_NOT_OPEN;
    if (acl) {
        Building b{this, acl, &Bodies, &Count};
        s = zphAclEnumEntries(acl, AddEntry, &b);
        if (b.failed) VkThrowStatus(b.failed);
    }
    if (status) *status = s;
}

VkACLEntryArray::~VkACLEntryArray() {
    for (VkTamselClass* o = Bodies.GetFirstObject(); o; o = Bodies.GetNextObject(o)) {
        auto* body = static_cast<VkACLEntryBody*>(o);
        // Gives back the reference taken in AddEntry before the list deletes its objects; the test
        // keeps the count from dropping below zero.
        if (body->RefCount > 0) body->RefCount -= 1;
    }
    Bodies.DeleteAllObjects();
}

// Walks the list from its start, so the cost grows with index. Yields null past the end, so
// callers compare index with Count first.
VkACLEntryBody* VkACLEntryArray::BodyAt(std::uint32_t index) const {
    VkTamselClass* o = Bodies.GetFirstObject();
    for (std::uint32_t i = 0; o && i < index; ++i) o = Bodies.GetNextObject(o);
    return static_cast<VkACLEntryBody*>(o);
}

VkACLEntry VkACLEntryArray::GetEntry(std::uint32_t index) const {
    if (index >= Count) VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
    VkACLEntry entry;
    // The handle refers to the array's body, not a copy, so a change made through it is also seen
    // by UpdateAll.
    entry.VkSmartPtr::operator=(BodyAt(index));
    return entry;
}

// Stops at the first failure: earlier entries are already written, later ones keep their marks.
// Calling it again repeats only what is pending, because Update skips unmarked bodies. The setters
// above write at once, so their marks remain only after a failed write.
VKSTATUS VkACLEntryArray::UpdateAll() {
    for (std::uint32_t i = 0; i < Count; ++i)
        if (VKSTATUS s = BodyAt(i)->Update()) return VkRaiseStatus(s);
    return 0;
}
