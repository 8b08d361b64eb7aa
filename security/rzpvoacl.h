#pragma once
// The ACLs that the security synchronisation makes: a copy of an item's ACL
// cut down to what the records server allows, shared between all items and
// parts whose derived ACL has the same entries, counted by reference and
// deleted when the last user goes.

#include "security/rzpvocontext.h"

#include <vector>

class QvrPermSet;

class PVO_EXPORT RzPvoAcl : public RzPvoContext {
public:
    static constexpr int KindItem = 1;
    static constexpr int KindPart = 2;

    RzPvoAcl() = default;
    explicit RzPvoAcl(RzDatastoreJop* datastore) : RzPvoContext(datastore) {}
    RzPvoAcl(const RzPvoAcl&) = default;
    RzPvoAcl& operator=(const RzPvoAcl&) = default;
    virtual ~RzPvoAcl() = default;

    // Cuts every entry's privileges down to what the permissions allow for an
    // item's ACL (kind 1) or a part's (kind 2). The ACL becomes a working copy.
    std::int32_t Combine(int kind, const QvrPermSet& permissions, RzAccessControlListJop* acl);
    // Adds the ACL under a made name with its bookkeeping; `code` is the repository's code for it.
    std::int32_t Create(RzAccessControlListJop* acl, std::int32_t& code);
    // Deletes the bookkeeping and then the ACL, and the privilege sets made for
    // its entries that no other ACL uses.
    std::int32_t Delete(RzAccessControlListJop* acl);
    // The code of a made ACL with exactly these entries, 0 when there is none.
    std::int32_t IsExist(const RzAccessControlListJop* acl, std::int32_t& code);
    // The privilege set name of each entry, in entry order.
    std::int32_t GetAclPrivSet(const RzAccessControlListJop* acl, std::vector<RzString>& names);
    std::int32_t GetRefCount(std::int32_t aclCode, std::int16_t& count);
    std::int32_t IncRefCount(std::int32_t aclCode, std::int16_t& count);
    std::int32_t DecRefCount(std::int32_t aclCode, std::int16_t& count);

protected:
    // Takes out of the set what an entry of this kind may not keep; `first` and
    // `second` are the entry's action-mask bits 8 and 128, `third` is not read.
    std::int32_t ModifyPrivileges(int kind, RzPrivilegeSetJop* set, bool first, bool second, bool third);
};
