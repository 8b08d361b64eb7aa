#pragma once
// The repository's own ACLs as the security synchronisation reads and writes
// them: the ACL of an item or an item type, by code, by name or by the time
// stamp of a made ACL; adding and deleting; the public entry's privilege set.
// ACLs handed out are new objects that the caller frees.

#include "security/rzpvocontext.h"

class PVO_EXPORT RzPvoQzAcl : public RzPvoContext {
public:
    RzPvoQzAcl() = default;
    explicit RzPvoQzAcl(RzDatastoreJop* datastore) : RzPvoContext(datastore) {}
    RzPvoQzAcl(const RzPvoQzAcl&) = default;
    RzPvoQzAcl& operator=(const RzPvoQzAcl&) = default;
    virtual ~RzPvoQzAcl() = default;

    std::int32_t GetItemAcl(const RzString& pid, RzAccessControlListJop*& acl);
    std::int32_t GetItemAcl(const RzPidJop& pid, RzAccessControlListJop*& acl);
    std::int32_t GetItemTypeAclCode(const RzString& itemType, std::int32_t& code);
    std::int32_t IsExist(const RzString& name);
    std::int32_t Create(RzAccessControlListJop* acl);
    std::int32_t Delete(RzAccessControlListJop* acl);
    // By code: 0 with no ACL when no ACL has the code.
    std::int32_t GetAcl(std::int32_t code, RzAccessControlListJop*& acl);
    // By the time stamp of a made ACL, whose name is built from it.
    std::int32_t GetAcl(const RzTimestamp& stamp, RzAccessControlListJop*& acl);
    // By code, giving only name and description (both empty when there is no such ACL).
    std::int32_t GetAcl(std::int32_t code, RzString& name, RzString& description);
    // The privilege set of the entry for "JopPUBLC" (still the ACL's), or null.
    RzPrivilegeSetJop* ReviewAcl(RzAccessControlListJop* acl);
};
