/*
 * Reads, adds and deletes repository ACLs, turning connector exceptions into a failure code for
 * each kind of operation. The lookups that hand out an ACL set the caller's pointer to null first,
 * so it holds no stale value after a failure. Looking up name and description builds on the lookup
 * by code, and the lookup by time stamp rebuilds the generated name and searches by that.
 * ReviewAcl differs from the rest: it works on an ACL already in memory and returns a pointer into
 * it.
 */
#include "security/rzpvoqzacl.h"

#include "security/madename.h"
#include "security/repo.h"
#include "security/returncodes.h"
#include "security/rzpvoprivset.h"

using namespace pvosec;

std::int32_t RzPvoQzAcl::GetItemAcl(const RzString& pid, RzAccessControlListJop*& acl) {
    return GetItemAcl(RzPidJop(pid), acl);
}

std::int32_t RzPvoQzAcl::GetItemAcl(const RzPidJop& pid, RzAccessControlListJop*& acl) {
    acl = nullptr;
    try {
        std::unique_ptr<RzDDO> item(datastore().createDDO(pid));
        // The item built from the pid has to be retrieved before its ACL name can be read from it.
        item->retrieve(RZ_RETRIEVE_ATTRIBUTES);
        acl = authorization().retrieveAccessControlList(aclNameOf(*item));
        return rc::Ok;
    } catch (const RzException&) {
        return rc::ItemAclFailed;
    }
}

std::int32_t RzPvoQzAcl::GetItemTypeAclCode(const RzString& itemType, std::int32_t& code) {
    try {
        std::unique_ptr<RzItemTypeDefJop> def(definition().retrieveEntity(itemType));
        code = def->getItemTypeACLCode();
        return rc::Ok;
    } catch (const RzException&) {
        return rc::ItemTypeAclFailed;
    }
}

std::int32_t RzPvoQzAcl::IsExist(const RzString& name) {
    try {
        AclPtr acl(authorization().retrieveAccessControlList(name));
        return rc::Ok;
    } catch (const RzException&) {
        return rc::QzIsExistFailed;
    }
}

std::int32_t RzPvoQzAcl::Create(RzAccessControlListJop* acl) {
    if (!acl) return rc::NothingGiven;
    try {
        authorization().addAccessControlList(acl);
        return rc::Ok;
    } catch (const RzException&) {
        return rc::QzCreateFailed;
    }
}

std::int32_t RzPvoQzAcl::Delete(RzAccessControlListJop* acl) {
    if (!acl) return rc::NothingGiven;
    try {
        authorization().deleteAccessControlList(acl);
        return rc::Ok;
    } catch (const RzException&) {
        return rc::QzDeleteFailed;
    }
}

std::int32_t RzPvoQzAcl::GetAcl(std::int32_t code, RzAccessControlListJop*& acl) {
    acl = nullptr;
    try {
        // One indexed lookup: the result is the ACL the whole list held under that code, or none.
        acl = authorization().retrieveAccessControlList(code);
        return rc::Ok;
    } catch (const RzException&) {
        delete acl;
        acl = nullptr;
        return rc::QzGetAclFailed;
    }
}

std::int32_t RzPvoQzAcl::GetAcl(const RzTimestamp& stamp, RzAccessControlListJop*& acl) {
    acl = nullptr;
    // The stamp must give exactly the parts the name was built from. The integer division drops
    // the last three digits of the fraction, so 123456 becomes 123.
    const MadeStamp made{stamp.year(),
                         stamp.month(),
                         stamp.day(),
                         stamp.hour(),
                         stamp.minute(),
                         stamp.second(),
                         static_cast<int>(stamp.fraction() / 1000)};
    try {
        acl = authorization().retrieveAccessControlList(RzString(madeName(kMadeAclPrefix, made)));
        return rc::Ok;
    } catch (const RzException&) {
        return rc::QzGetAclFailed;
    }
}

std::int32_t RzPvoQzAcl::GetAcl(std::int32_t code, RzString& name, RzString& description) {
    RzAccessControlListJop* found = nullptr;
    const std::int32_t result = GetAcl(code, found);
    // Takes ownership, so the ACL is freed once both texts are copied. Ok with an empty name means
    // that no ACL has the code, which deriveAcl checks for.
    AclPtr acl(found);
    name = acl ? acl->getName() : RzString();
    description = acl ? acl->getDescription() : RzString();
    return result;
}

// The set returned belongs to an entry of acl and must not be freed or used after it; a caller
// that goes on to add entries copies it first. If several entries name the public user, the last
// one counts.
RzPrivilegeSetJop* RzPvoQzAcl::ReviewAcl(RzAccessControlListJop* acl) {
    RzPrivilegeSetJop* publicSet = nullptr;
    rzCollection* entries = acl ? acl->getEntries() : nullptr;
    if (!entries) return nullptr;
    RzPvoPrivSet privSets(m_datastore);
    try {
        for (std::int32_t i = 1; i <= entries->count(); ++i) {
            auto* entry = dynamic_cast<RzACLData*>(entries->elementAt(i));
            if (!entry) continue;
            // Runs before the name test, so a public entry whose privileges cannot be read is not
            // taken, and the entries after it are not visited.
            privSets.ReviewPrivSet(entry->getPrivilegeSet());
            if (entry->getUserName() == kPublicUser) publicSet = entry->getPrivilegeSet();
        }
    } catch (const RzException&) {
        // What was found so far stands.
    }
    return publicSet;
}
