#pragma once
// Access control lists: VkACL (a database's ACL read into memory and stored back with
// Reload), its roles (VkACLRoleArray), and its entries (VkACLEntry on a shared
// VkACLEntryBody, listed by VkACLEntryArray). Changes reach the in-memory ACL at once and
// the database only through Reload.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/objlist.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkstring.h"

class VkDatabaseBody;
class VkACLEntryArray;

inline constexpr VKSTATUS VKERR_ACL_NOT_OPEN = 0xC000003Bu;
inline constexpr VKSTATUS VKERR_INVALID_ROLE_CHARACTER = 0xC000003Cu;
inline constexpr VKSTATUS VKWARN_NO_ROLE_SLOT = 0xD0000134u;

// Access levels.
enum VKACLLEVEL : std::int32_t {
    VKACLLEVEL_NOACCESS = 0,
    VKACLLEVEL_DEPOSITOR = 1,
    VKACLLEVEL_READER = 2,
    VKACLLEVEL_AUTHOR = 3,
    VKACLLEVEL_EDITOR = 4,
    VKACLLEVEL_DESIGNER = 5,
    VKACLLEVEL_MANAGER = 6,
};

// User types of SetUserType; only the flag bits they set are stored.
enum VKACLUSERTYPE : std::uint32_t {
    VKACLUSERTYPE_PERSON = 0,
    VKACLUSERTYPE_SERVER = 1,
    VKACLUSERTYPE_MIXEDGROUP = 2,
    VKACLUSERTYPE_PERSONGROUP = 3,
    VKACLUSERTYPE_SERVERGROUP = 4,
    VKACLUSERTYPE_UNSPECIFIED = 5,
};

class PVO_EXPORT VkACLEntryBody : public VkBody {
public:
    // Throws 0xC000003B without an ACL, 0xC0000027 for an empty name, 0xC000001B for a
    // level outside 0..6.
    VkACLEntryBody(ZACLHANDLE acl, const VkString& name, std::int32_t level);
    ~VkACLEntryBody() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_ACLENTRYBODY; }

    VKSTATUS EnableRole(const VkString& role);
    VKSTATUS Update();
    VKSTATUS SetLevel(std::int32_t level);
    VKSTATUS SetUserType(std::uint32_t type);
    // Sets or clears a flag bit (inverted when asked), marks the flags and writes them.
    void SetFlag(std::uint16_t bit, bool on, bool inverted);
    bool GetFlag(std::uint16_t bit, bool inverted) const;
    bool HasFlag(std::uint16_t bit) const { return (Flags & bit) != 0; }
    VkString GetName() const;
    // The level and flags the interface reported, with no change marks (array build).
    void SetReported(std::int32_t level, std::uint16_t flags) {
        Level = level;
        Flags = flags;
    }

private:
    void RequireACL() const;
    bool IsDefaultEntry();

    ZACLHANDLE ACLHandle = 0;
    char DefaultName[256] = {};
    std::uint16_t Flags = 0;
    std::int32_t Level = 0;
    VkString Name;
    std::uint16_t Marks = 0;  // 0x0002 level, 0x0008 flags: also the update selector
};

class PVO_EXPORT VkACLEntry : public VkSmartPtr {
public:
    VkACLEntry() = default;
    VkACLEntry(const VkACLEntry& other) = default;
    VkACLEntry& operator=(const VkACLEntry& other) {
        AssignHandle(other);
        return *this;
    }
    ~VkACLEntry() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_ACLENTRY; }

    VKSTATUS EnableRole(const VkString& role);
    VKSTATUS Update();
    VKSTATUS SetLevel(std::int32_t level);
    VKSTATUS SetUserType(std::uint32_t type);

    void SetCanCreateDocuments(bool on);
    void SetCanDeleteDocuments(bool on);
    void SetCanCreatePersonalAgents(bool on);
    void SetCanCreatePersonalViews(bool on);
    void SetCanCreateSharedViews(bool on);
    void SetCanCreateScriptAgents(bool on);
    void SetCanReadPublicDocuments(bool on);
    void SetCanWritePublicDocuments(bool on);
    bool CanCreateDocuments() const;
    bool CanDeleteDocuments() const;
    bool CanCreatePersonalAgents() const;
    bool CanCreatePersonalViews() const;
    bool CanCreateSharedViews() const;
    bool CanCreateScriptAgents() const;
    bool CanReadPublicDocuments() const;
    bool CanWritePublicDocuments() const;
    bool IsServer() const;
    bool IsPerson() const;
    bool IsGroup() const;
    VkString GetName() const;

    // Gives a handle without body a new body; a handle with one keeps it.
    VKSTATUS CreateBody(ZACLHANDLE acl, const VkString& name, std::int32_t level);

private:
    friend class VkACLEntryArray;
    VkACLEntryBody* GetACLEntryBody() const { return static_cast<VkACLEntryBody*>(Body); }
    VkACLEntryBody* Raised() const;  // null when unset (0xC0000020 raised)
    VkACLEntryBody* Thrown() const;  // throws 0xC0000020 when unset
};

class PVO_EXPORT VkACLEntryArray : public VkTamselClass {
public:
    // Lists the ACL's entries in the order the interface reports them; the status is
    // 0xC000003B without an ACL, else the enumeration's.
    VkACLEntryArray(ZACLHANDLE acl, VKSTATUS* status);
    ~VkACLEntryArray() override;
    VkACLEntryArray(const VkACLEntryArray&) = delete;
    VkACLEntryArray& operator=(const VkACLEntryArray&) = delete;
    VKCLASSID GetClassID() const override { return VKCLASSID_ACLENTRYARRAY; }

    std::uint32_t GetCount() const { return Count; }
    // Throws 0xC000001D for an index at or above the count.
    VkACLEntry GetEntry(std::uint32_t index) const;
    VKSTATUS UpdateAll();

private:
    friend class VkACL;
    bool IsModified() const { return Modified != 0; }
    VkACLEntryBody* BodyAt(std::uint32_t index) const;

    ZACLHANDLE ACLHandle = 0;
    std::int32_t Modified = 0;
    std::uint32_t Count = 0;
    VkObjectList Bodies;
};

class PVO_EXPORT VkACLRoleArray : public VkTamselClass {
public:
    VkACLRoleArray() = default;
    VkACLRoleArray(const VkACLRoleArray& other) = default;
    VkACLRoleArray& operator=(const VkACLRoleArray& other) {
        VkTamselClass::operator=(other);
        ACLHandle = other.ACLHandle;
        Count = other.Count;
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_ACLROLEARRAY; }

    std::uint16_t GetCount() const { return Count; }
    // The role's name without its brackets; throws 0xC000001D past the roles and
    // 0xC0000026 for a slot name that is no role name.
    VkString GetRole(std::uint32_t index) const;

private:
    friend class VkACL;
    VkACLRoleArray(ZACLHANDLE acl, std::uint16_t count) : ACLHandle(acl), Count(count) {}
    ZACLHANDLE ACLHandle = 0;
    std::uint16_t Count = 0;
};

class PVO_EXPORT VkACL : public VkTamselClass {
public:
    VkACL() = default;
    ~VkACL() override;
    VkACL(const VkACL&) = delete;
    VkACL& operator=(const VkACL&) = delete;
    VKCLASSID GetClassID() const override { return VKCLASSID_ACL; }
    // Forgets the database and frees the in-memory ACL; nothing is stored.
    VKSTATUS Close() override;

    VKSTATUS Open(VkDatabaseBody* database);
    bool IsOpen() const { return ACLHandle != 0; }
    // Writes the entries' pending changes and stores the ACL in the database.
    VKSTATUS Reload();

    VKSTATUS CreateEntry(const VkString& name, std::int32_t level, VkACLEntry* entry = nullptr);
    VKSTATUS GetEntry(const VkString& name, VkACLEntry* entry);
    VKSTATUS GetDefaultEntry(VkACLEntry* entry);
    VKSTATUS DeleteAllEntries();

    VKSTATUS CreateRole(const VkString& name);
    VKSTATUS DeleteRole(const VkString& name);
    VKSTATUS GetRoles(VkACLRoleArray* roles);

    VkString GetAdminServer();
    VKSTATUS SetAdminServer(const VkString& name);
    VKSTATUS ClearAdminServer();
    VKSTATUS SetUniformAccess(bool on);

    bool IsDefaultEntryName(const VkString& name);

private:
    ZACLHANDLE GetACLHandle() const { return ACLHandle; }
    ZDBHANDLE GetDBHandle() const { return DBHandle; }
    VKSTATUS CheckRoleName(const VkString& name) const;
    // Builds the entry array when there is none or it is marked modified.
    VKSTATUS TakeEntryArray();
    void DropEntryArray();

    ZACLHANDLE ACLHandle = 0;
    VkDatabaseBody* Database = nullptr;
    ZDBHANDLE DBHandle = 0;
    char DefaultName[256] = {};
    std::uint32_t Flags = 0;
    VkACLEntryArray* Entries = nullptr;
};

// The text of the default entry's name (the interface's text 1093) into a 256-byte buffer
// that is still empty.
void VkFillDefaultEntryName(char (&buffer)[256]);
