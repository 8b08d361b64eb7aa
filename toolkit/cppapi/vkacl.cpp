// VkACL: a database's ACL in memory, its roles, administration server and flags, and
// the lookups of its entries; VkACLRoleArray: the roles read from the ACL's slots.

#include "toolkit/cppapi/vkacl.h"

#include <cstring>

#include "toolkit/cppapi/vkdbbody.h"

namespace {

// Keeps a database's access control list as an in-memory block and edits it through the C
// interface, with a cached array of entries for lookups. A database hands out one open list at a
// time: GetACL opens it and registers it with the database body, and Close undoes both. Edits go
// to the block, and Reload stores the block in the database. Adding an entry marks the cached
// array stale, and the next lookup rebuilds it. Roles are not cached: they are bracketed names in
// numbered slots, scanned afresh on each call.
constexpr std::uint16_t kSlots = 80;
constexpr std::uint16_t kFirstRoleSlot = 5;
constexpr std::uint16_t kNoSuchSlot = 0x424;
constexpr std::size_t kRoleNameLimit = 17;

// Tests the opening bracket only; GetRole also checks the closing one.
bool IsRoleName(const char* name) { return name[0] == '[' || name[0] == '('; }

// A slot read; false with status set when the interface refused it.
bool ReadSlot(ZACLHANDLE acl, std::uint16_t slot, char (&name)[256], ZSTATUS* status) {
    name[0] = 0;
    *status = zphAclGetPrivName(acl, slot, name);
    return *status == 0;
}

VkString Bracketed(const VkString& name) {
    VkString out("[");
    out.Append(name);
    out.Append(VkString("]"));
    return out;
}

// The canonical form of a name (the interface's conversion into a 256-byte buffer).
VKSTATUS Canonical(const VkString& name, char (&out)[256]) {
    out[0] = 0;
    return zphNameCanonicalize(0, nullptr, name.GetTextPtr(), out, sizeof out, nullptr);
}

}  // namespace

// Fetches the text only while the buffer is empty, so a buffer that outlives the call pays for the
// lookup once.
void VkFillDefaultEntryName(char (&buffer)[256]) {
    if (!buffer[0]) zphGetText(0, ZTEXT_DEFAULT_ACL_ENTRY, buffer, sizeof buffer);
}

// ---- VkACLRoleArray ---------------------------------------------------------------------

VkString VkACLRoleArray::GetRole(std::uint32_t index) const {
    // The array holds a handle and a count but no names, so the ACL it came from must still be
    // open here.
    if (index >= Count) VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
    std::uint32_t seen = 0;
    for (std::uint16_t slot = 0;; ++slot) {
        if (slot >= kSlots) VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
        char name[256];
        ZSTATUS s = 0;
        // Only the low 14 bits of the status are compared and passed on. A slot the interface does
        // not know means the roles have run out, which is reported as a bad index.
        if (!ReadSlot(ACLHandle, slot, name, &s))
            VkThrowStatus((s & 0x3FFF) == kNoSuchSlot ? VKERR_SUBSCRIPT_RANGE : (s & 0x3FFFu));
        if (!name[0]) continue;
        std::size_t n = std::strlen(name);
        bool square = name[0] == '[' && n <= kRoleNameLimit && name[n - 1] == ']';
        bool round = name[0] == '(' && n >= 2 && name[n - 1] == ')';
        if (!square && !round) VkThrowStatus(VKERR_CORRUPT);
        // Index counts filled slots, not slot numbers: with slots 5 and 7 filled and the rest
        // empty, index 1 gives slot 7. For "[Editors]" n is 9, so 7 bytes are taken from the
        // second one on; "[]" gives a null string.
        if (seen++ == index)
            return n <= 2 ? VkString() : VkString::FromGMBCS(name + 1, static_cast<std::uint32_t>(n - 2));
    }
}

// ---- VkACL ------------------------------------------------------------------------------

VkACL::~VkACL() {
    try {
        VkACL::Close();
    } catch (VKSTATUS) {
        // A destructor reports nothing.
    }
}

// Leaves the object ready for another Open, and a repeated call finds nothing left to free. The
// database's pointer is cleared only if it still names this object; while it is set, GetACL
// refuses to open another. The entry array goes before the block it was built from is freed.
VKSTATUS VkACL::Close() {
    if (Database && Database->ACLObject == this) Database->ACLObject = nullptr;
    Database = nullptr;
    DBHandle = 0;
    Flags = 0;
    DropEntryArray();
    if (ACLHandle) {
        zphMemFree(ACLHandle);
        ACLHandle = 0;
    }
    return 0;
}

// Does not register the object with the database; GetACL does that once this succeeds. On failure
// the database fields are reset, so the object is closed again.
VKSTATUS VkACL::Open(VkDatabaseBody* database) {
    if (!database) return VkRaiseStatus(VKERR_NULL_POINTER);
    // An ACL already open here is let go first, so that its block is not lost.
    Close();
    Database = database;
    DBHandle = database->GetDatabaseHandle(true);
    ZACLHANDLE acl = 0;
    if (ZSTATUS s = zphAclRead(DBHandle, &acl)) {
        Database = nullptr;
        DBHandle = 0;
        return VkRaiseStatus(s);
    }
    ACLHandle = acl;
    return 0;
}

void VkACL::DropEntryArray() {
    delete Entries;
    Entries = nullptr;
}

// Callers use Entries only after this returns 0, since a failed build leaves it null. The status
// is returned as it came, and the lookups pass it on without raising it again.
VKSTATUS VkACL::TakeEntryArray() {
    if (Entries && !Entries->IsModified()) return 0;
    DropEntryArray();
    VKSTATUS status = 0;
    auto* made = new VkACLEntryArray(ACLHandle, &status);
    if (status) {
        delete made;
        return status;
    }
    Entries = made;
    return 0;
}

VKSTATUS VkACL::Reload() {
    if (!ACLHandle) VkThrowStatus(VKERR_ACL_NOT_OPEN);
    // Pending entry changes must reach the block before the store, which writes the block.
    if (Entries) Entries->UpdateAll();
    if (ZSTATUS s = zphAclStore(DBHandle, ACLHandle, 0, 0)) return VkRaiseStatus(s);
    // An array is rebuilt only if one was in use. A failure here comes after the store, so the
    // database already has the changes although an error is returned.
    if (Entries) {
        DropEntryArray();
        VKSTATUS status = 0;
        auto* made = new VkACLEntryArray(ACLHandle, &status);
        if (status) {
            delete made;
            return status;
        }
        Entries = made;
    }
    return 0;
}

bool VkACL::IsDefaultEntryName(const VkString& name) {
    VkFillDefaultEntryName(DefaultName);
    return VkStringCompare(name.GetTextPtr(), DefaultName, 0) == 0;
}

// The entry is added under its canonical name, the form GetEntry searches for.
VKSTATUS VkACL::CreateEntry(const VkString& name, std::int32_t level, VkACLEntry* entry) {
    if (name.IsNull()) return VkRaiseStatus(VKERR_NULL_STRING);
    if (level < VKACLLEVEL_NOACCESS || level > VKACLLEVEL_MANAGER) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!ACLHandle) return VkRaiseStatus(VKERR_ACL_NOT_OPEN);
    char canonical[256];
    if (ZSTATUS s = Canonical(name, canonical)) return VkRaiseStatus(s);
    if (ZSTATUS s = zphAclAddEntry(ACLHandle, canonical, static_cast<std::uint16_t>(level), nullptr, 0))
        return VkRaiseStatus(s);
    // Marks the array instead of dropping it, so the rebuild waits for the next lookup that needs
    // it.
    if (Entries) Entries->Modified = 1;
    // A handle that already has a body is left alone and does not come to refer to the new entry.
    if (entry && entry->IsNull()) entry->CreateBody(ACLHandle, VkString::FromGMBCS(canonical), level);
    return 0;
}

// The name is made canonical before the search, so it is compared in the form CreateEntry stores.
// The first match wins.
VKSTATUS VkACL::GetEntry(const VkString& name, VkACLEntry* entry) {
    if (!entry) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (name.IsNull()) return VkRaiseStatus(VKERR_NULL_STRING);
    if (!ACLHandle) return VkRaiseStatus(VKERR_ACL_NOT_OPEN);
    if (VKSTATUS s = TakeEntryArray()) return s;
    char canonical[256];
    if (ZSTATUS s = Canonical(name, canonical)) return VkRaiseStatus(s);
    for (std::uint32_t i = 0; i < Entries->GetCount(); ++i) {
        if (VkStringCompare(Entries->BodyAt(i)->GetName().GetTextPtr(), canonical, 0) == 0) {
            *entry = Entries->GetEntry(i);
            return 0;
        }
    }
    return VkRaiseStatus(VKERR_NO_MATCH);
}

VKSTATUS VkACL::GetDefaultEntry(VkACLEntry* entry) {
    if (!entry) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (!ACLHandle) return VkRaiseStatus(VKERR_ACL_NOT_OPEN);
    if (VKSTATUS s = TakeEntryArray()) return s;
    for (std::uint32_t i = 0; i < Entries->GetCount(); ++i) {
        if (IsDefaultEntryName(Entries->BodyAt(i)->GetName())) {
            *entry = Entries->GetEntry(i);
            return 0;
        }
    }
    return VkRaiseStatus(VKERR_NO_MATCH);
}

VKSTATUS VkACL::DeleteAllEntries() {
    if (!ACLHandle) return VkRaiseStatus(VKERR_ACL_NOT_OPEN);
    if (VKSTATUS s = TakeEntryArray()) return s;
    std::uint32_t count = Entries->GetCount();
    // The walk runs over the cached array, not the ACL, so deleting from the ACL does not shift
    // the indexes. The default entry is kept.
    for (std::uint32_t i = 0; i < count; ++i) {
        VkString name = Entries->BodyAt(i)->GetName();
        if (IsDefaultEntryName(name)) continue;
        if (ZSTATUS s = zphAclDeleteEntry(ACLHandle, name.GetTextPtr())) return VkRaiseStatus(s);
    }
    // The array still lists the deleted entries, so it is dropped and the next lookup builds a new
    // one.
    DropEntryArray();
    return 0;
}

// Returns the status without raising it; the callers do that. A bracket of either kind at either
// end is refused, so "(A" and "A]" both fail. The null check has to precede the read of the last
// byte.
VKSTATUS VkACL::CheckRoleName(const VkString& name) const {
    if (name.IsNull()) return VKERR_NULL_STRING;
    if (!ACLHandle) return VKERR_ACL_NOT_OPEN;
    const char* text = name.GetTextPtr();
    std::size_t n = name.GetByteCount();
    if (text[0] == '[' || text[0] == '(' || text[n - 1] == ']' || text[n - 1] == ')')
        return VKERR_INVALID_ROLE_CHARACTER;
    return 0;
}

VKSTATUS VkACL::CreateRole(const VkString& name) {
    if (VKSTATUS s = CheckRoleName(name)) return VkRaiseStatus(s);
    // Takes the first empty slot from 5 to 79, 75 at most. A slot that cannot be read is passed
    // over here, whereas DeleteRole stops at it.
    for (std::uint16_t slot = kFirstRoleSlot; slot < kSlots; ++slot) {
        char current[256];
        ZSTATUS s = 0;
        if (!ReadSlot(ACLHandle, slot, current, &s) || current[0]) continue;
        if (ZSTATUS set = zphAclSetPrivName(ACLHandle, slot, name.GetTextPtr())) return VkRaiseStatus(set);
        return 0;
    }
    return VkRaiseStatus(VKWARN_NO_ROLE_SLOT);
}

VKSTATUS VkACL::DeleteRole(const VkString& name) {
    if (VKSTATUS s = CheckRoleName(name)) return VkRaiseStatus(s);
    // Slots hold role names with their square brackets, so "Editors" is looked up as "[Editors]";
    // a name in round brackets does not match.
    VkString wanted = Bracketed(name);
    for (std::uint16_t slot = kFirstRoleSlot; slot < kSlots; ++slot) {
        char current[256];
        ZSTATUS s = 0;
        if (!ReadSlot(ACLHandle, slot, current, &s)) {
            if ((s & 0x3FFF) == kNoSuchSlot) break;
            return VkRaiseStatus(s & 0x3FFFu);
        }
        if (IsRoleName(current) && VkStringCompare(current, wanted.GetTextPtr(), 0) == 0) {
            // An empty name frees the slot for CreateRole. Later roles keep their slots, but their
            // GetRole indexes drop by one.
            if (ZSTATUS set = zphAclSetPrivName(ACLHandle, slot, "")) return VkRaiseStatus(set);
            return 0;
        }
    }
    return VkRaiseStatus(VKERR_NO_MATCH);
}

VKSTATUS VkACL::GetRoles(VkACLRoleArray* roles) {
    if (!roles) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (!ACLHandle) return VkRaiseStatus(VKERR_ACL_NOT_OPEN);
    std::uint16_t count = 0;
    // Unlike CreateRole and DeleteRole, counting starts at slot 0, so bracketed names in the first
    // five slots are included. An unknown slot ends the scan normally; any other failure is raised
    // and leaves the caller's array untouched.
    for (std::uint16_t slot = 0; slot < kSlots; ++slot) {
        char current[256];
        ZSTATUS s = 0;
        if (!ReadSlot(ACLHandle, slot, current, &s)) {
            if ((s & 0x3FFF) != kNoSuchSlot) return VkRaiseStatus(s & 0x3FFFu);
            break;
        }
        if (IsRoleName(current)) ++count;
    }
    *roles = VkACLRoleArray(ACLHandle, count);
    return 0;
}

// Throws on failure because the return value is the name itself; a null string means that no
// server is set.
VkString VkACL::GetAdminServer() {
    if (!ACLHandle) VkThrowStatus(VKERR_ACL_NOT_OPEN);
    char name[256] = {};
    if (ZSTATUS s = zphAclGetAdminServer(ACLHandle, name)) VkThrowStatus(s);
    return name[0] ? VkString::FromGMBCS(name) : VkString();
}

VKSTATUS VkACL::SetAdminServer(const VkString& name) {
    if (name.IsNull()) return VkRaiseStatus(VKERR_NULL_STRING);
    if (!ACLHandle) return VkRaiseStatus(VKERR_ACL_NOT_OPEN);
    char canonical[256];
    if (ZSTATUS s = Canonical(name, canonical)) return VkRaiseStatus(s);
    if (ZSTATUS s = zphAclSetAdminServer(ACLHandle, canonical)) return VkRaiseStatus(s);
    return 0;
}

VKSTATUS VkACL::ClearAdminServer() {
    if (!ACLHandle) return VkRaiseStatus(VKERR_ACL_NOT_OPEN);
    // An empty name removes the setting, which SetAdminServer cannot do because it refuses a null
    // string.
    if (ZSTATUS s = zphAclSetAdminServer(ACLHandle, "")) return VkRaiseStatus(s);
    return 0;
}

VKSTATUS VkACL::SetUniformAccess(bool on) {
    if (!ACLHandle) return VkRaiseStatus(VKERR_ACL_NOT_OPEN);
    // The ACL's other flag bits are not this operation's: they are kept.
    std::uint32_t current = 0;
    if (ZSTATUS s = zphAclGetFlags(ACLHandle, &current)) return VkRaiseStatus(s);
    std::uint32_t flags = on ? (current | ZACL_UNIFORM_ACCESS) : (current & ~ZACL_UNIFORM_ACCESS);
    if (ZSTATUS s = zphAclSetFlags(ACLHandle, flags)) return VkRaiseStatus(s);
    // Updated only after the interface accepted the flags, so a failed call leaves the old copy.
    Flags = flags;
    return 0;
}

// ---- The database's ACL -------------------------------------------------------------------

VKSTATUS VkDatabase::GetACL(VkACL* acl) {
    VkDatabaseBody* body = GetDatabaseBody();
    if (!body || !body->IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (!acl) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (body->ACLObject) return VkRaiseStatus(VKERR_ACL_ALREADY_OPEN);
    if (VKSTATUS s = acl->Open(body)) return s;
    // Set only after Open succeeds, so a failed open does not block the next attempt.
    body->ACLObject = acl;
    return 0;
}
