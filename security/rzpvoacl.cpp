/*
 * Derives restricted ACLs and manages their life in the repository. Combine cuts a working copy
 * down by the permissions, IsExist looks for a made ACL with the same entries, and Create stores a
 * new one. The ACL itself goes through RzPvoQzAcl and its rows and reference count through
 * RzPvoAclTable; creation writes the ACL first, deletion removes the rows first. Combine gives
 * each privilege set the code -1 and IsExist compares by code, so the sets need their real codes
 * before the lookup.
 */
#include "security/rzpvoacl.h"

#include "security/madename.h"
#include "security/pvoacltable.h"
#include "security/repo.h"
#include "security/returncodes.h"
#include "security/rzpvoqvracl.h"
#include "security/rzpvoqzacl.h"

#include <cstring>

using namespace pvosec;

namespace {

// Upper limit for trying new names in Create, so that lasting name clashes end in the last error
// and not in an endless loop.
constexpr int kNameAttempts = 20;

// Removes each privilege that the set holds; false on any other failure than "not in the set".
bool isMadePrivSet(const RzString& name) {
    // Compares only as many characters as the prefix has, so whatever follows it does not matter.
    return std::strncmp(name.c_str(), kMadePrivSetPrefix, std::strlen(kMadePrivSetPrefix)) == 0;
}

bool removeAll(RzPrivilegeSetJop& set, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        // Most sets lack most of these: asking first spares a thrown error for each.
        if (!set.hasPrivilege(name)) continue;
        try {
            set.removePrivilege(name);
        } catch (const RzException& e) {
            // A privilege that is not in the set is already the wanted state; any other error
            // stops here, with the earlier names already removed.
            if (e.errorId() != rzerr::kPrivilegeNotInSet) return false;
        }
    }
    return true;
}

}  // namespace

std::int32_t RzPvoAcl::ModifyPrivileges(int kind, RzPrivilegeSetJop* set, bool first, bool second, bool /*third*/) {
    if (!set) return rc::Ok;
    // Each kind listens to its own bit: an item's ACL keeps the query privileges by `first`, a
    // part's by `second`. A part with first true and second false therefore loses them.
    const bool keepQuery = (kind == KindItem && first) || (kind == KindPart && second);
    if ((kind == KindItem || kind == KindPart) && !keepQuery &&
        !removeAll(*set, {"ItemQuery", "ItemTypeQuery", "ItemSQLSelect"}))
        return rc::ConnectorFailure;
    if (kind == KindItem && !removeAll(*set, {"ItemCheckInOut"})) return rc::ConnectorFailure;
    if (kind == KindPart && !removeAll(*set, {"ItemDeletePart"})) return rc::ConnectorFailure;
    // These go whatever the kind and the permission bits say.
    if (!removeAll(*set, {"ItemDelete", "ItemSetSysAttr", "ItemSetUserAttr", "ItemSuperAccess"}))
        return rc::ConnectorFailure;
    return rc::Ok;
}

std::int32_t RzPvoAcl::Combine(int kind, const QvrPermSet& permissions, RzAccessControlListJop* acl) {
    if (!acl) return rc::AclCombineNothing;
    try {
        acl->setName("TempAcl");
        acl->setCode(-1);
        rzCollection* entries = acl->getEntries();
        if (!entries) return rc::AclCombineNothing;
        for (std::int32_t i = 1; i <= entries->count(); ++i) {
            auto* entry = dynamic_cast<RzACLData*>(entries->elementAt(i));
            if (!entry) continue;
            // An entry without a matching permission pair gives null, which counts as both bits
            // unset below, so it loses the query privileges too.
            const QvrPermPair* pair = permissions.Find(entry->getEntryKind(), entry->getUserName());
            RzPrivilegeSetJop* set = entry->getPrivilegeSet();
            // The set no longer matches the one it was copied from, so it must not keep that name
            // and code.
            set->setName("TempPrivSet");
            set->setCode(-1);
            // A privilege that cannot be taken out must not leave the entry with more than allowed.
            if (ModifyPrivileges(kind, set, pair && pair->m_first, pair && pair->m_second, false) != rc::Ok)
                return rc::AclModifyFailed;
        }
        return rc::Ok;
    } catch (const RzException&) {
        return rc::AclModifyFailed;
    }
}

std::int32_t RzPvoAcl::Create(RzAccessControlListJop* acl, std::int32_t& code) {
    if (!acl) return rc::NothingGiven;
    RzPvoQzAcl repository(m_datastore);
    PvoAclInfo info;
    std::int32_t result = rc::Ok;
    for (int attempt = 1;; ++attempt) {
        const MadeStamp stamp = nextMadeStamp();
        // The row's time comes from the same stamp as the name, so the two agree. Milliseconds are
        // scaled for the last argument: 250 becomes 250000.
        info.m_timestamp = RzTimestamp(static_cast<std::int16_t>(stamp.year), static_cast<std::int16_t>(stamp.month),
                                       static_cast<std::int16_t>(stamp.day), static_cast<std::int16_t>(stamp.hour),
                                       static_cast<std::int16_t>(stamp.minute), static_cast<std::int16_t>(stamp.second),
                                       stamp.millisecond * 1000);
        const RzString name(madeName(kMadeAclPrefix, stamp));
        acl->setName(name);
        acl->setDescription(RzString("Pvo ACL ") + name);
        result = repository.Create(acl);
        if (result == rc::Ok || attempt >= kNameAttempts) break;
        // Another process made an ACL in the same millisecond: take the next moment.
        try {
            // Only a name that is really taken justifies another round. If the lookup finds
            // nothing or throws, the failure had another cause, and the loop ends with `result`
            // still holding it.
            AclPtr taken(authorization().retrieveAccessControlList(name));
            if (!taken) break;
        } catch (const RzException&) {
            break;
        }
    }
    if (result != rc::Ok) return result;
    RzPvoAclTable table(m_datastore);
    result = table.Create(acl, info);
    // `code` is set only when both the ACL and its bookkeeping were written; on failure the
    // caller's value stays.
    if (result == rc::Ok) code = acl->getCode();
    return result;
}

std::int32_t RzPvoAcl::Delete(RzAccessControlListJop* acl) {
    // A working copy from Combine carries code -1 and is turned away here. Code 0 must not get
    // through either, since the table's row deletes take 0 as every row.
    if (!acl || acl->getCode() <= 0) return rc::NothingGiven;
    // The privilege sets this subsystem made for the entries, to go with the ACL when nothing else uses them.
    std::vector<RzPrivilegeSetJop> made;
    // Collected as copies before anything is deleted, because the sets can only go once the ACL no
    // longer uses them.
    const rzCollection* entries = acl->getEntries();
    for (std::int32_t i = 1; entries && i <= entries->count(); ++i) {
        const auto* entry = dynamic_cast<const RzACLData*>(entries->elementAt(i));
        if (!entry || !isMadePrivSet(entry->getPrivilegeSet()->getName())) continue;
        bool seen = false;
        // Several entries may share one set; comparing codes lists it once, so it is deleted once.
        for (const RzPrivilegeSetJop& set : made) seen = seen || set.getCode() == entry->getPrivilegeSet()->getCode();
        if (!seen) made.push_back(*entry->getPrivilegeSet());
    }
    RzPvoAclTable table(m_datastore);
    std::int32_t result = table.Delete(acl->getCode());
    // When the bookkeeping cannot be removed, the ACL and its privilege sets stay untouched.
    if (result != rc::Ok) return result;
    result = RzPvoQzAcl(m_datastore).Delete(acl);
    if (result != rc::Ok) return result;
    for (RzPrivilegeSetJop& set : made) {
        try {
            authorization().deletePrivilegeSet(&set);
        } catch (const RzException&) {
            // Still in use by another ACL (or gone already): it stays, which costs nothing.
        }
    }
    return rc::Ok;
}

std::int32_t RzPvoAcl::IsExist(const RzAccessControlListJop* acl, std::int32_t& code) {
    code = 0;
    try {
        const rzCollection* entries = acl ? acl->getEntries() : nullptr;
        const std::int32_t n = entries ? entries->count() : 0;
        RzPvoAclTable table(m_datastore);
        std::vector<std::int32_t> codes;
        std::int32_t result = rc::Ok;
        for (std::int32_t i = 1; i <= n; ++i) {
            const auto* entry = dynamic_cast<const RzACLData*>(entries->elementAt(i));
            if (!entry) continue;
            std::vector<std::int32_t> found;
            // Each round passes the codes left so far as candidates and so narrows them. If made
            // ACLs 5 and 9 hold the first entry and only 9 holds the second, {5, 9} becomes {9}.
            result = table.Retrieve(entry->getPrivilegeSet()->getCode(), entry->getEntryKind(), entry->getUserName(),
                                    codes, found);
            codes = std::move(found);
            // Stopping on an empty list is essential: the next Retrieve would take empty
            // candidates as no limit and search all made ACLs again.
            if (result != rc::Ok || codes.empty()) break;
        }
        if (result == rc::Ok && (n == 0 || !codes.empty())) {
            std::vector<std::int32_t> equal;
            // The candidates hold all the given entries but may hold more, so the entry count
            // decides: with two entries given, a candidate with three drops out. An ACL without
            // entries is looked up by count 0 alone.
            result =
                table.RetrieveInfo(static_cast<std::int16_t>(n), n == 0 ? std::vector<std::int32_t>{} : codes, equal);
            if (result == rc::Ok && !equal.empty()) code = equal.front();
        }
        return result;
    } catch (const RzException&) {
        return rc::AclIsExistFailed;
    }
}

std::int32_t RzPvoAcl::GetAclPrivSet(const RzAccessControlListJop* acl, std::vector<RzString>& names) {
    names.clear();
    if (!acl) return rc::Ok;
    try {
        const rzCollection* entries = acl->getEntries();
        for (std::int32_t i = 1; entries && i <= entries->count(); ++i) {
            const auto* entry = dynamic_cast<const RzACLData*>(entries->elementAt(i));
            // An element of another type still adds an empty name, so positions in `names` match
            // those of the entries.
            names.push_back(entry ? entry->getPrivilegeSet()->getName() : RzString());
        }
        return rc::Ok;
    } catch (const RzException&) {
        names.clear();
        return rc::AclPrivSetsFailed;
    }
}

std::int32_t RzPvoAcl::GetRefCount(std::int32_t aclCode, std::int16_t& count) {
    return RzPvoAclTable(m_datastore).GetRefCount(aclCode, count);
}

std::int32_t RzPvoAcl::IncRefCount(std::int32_t aclCode, std::int16_t& count) {
    return RzPvoAclTable(m_datastore).UpdateRefCount(aclCode, 1, count);
}

// Only lowers the count by one and reports it in `count`; there is no call to Delete here, so that
// step is the caller's.
std::int32_t RzPvoAcl::DecRefCount(std::int32_t aclCode, std::int16_t& count) {
    return RzPvoAclTable(m_datastore).UpdateRefCount(aclCode, -1, count);
}
