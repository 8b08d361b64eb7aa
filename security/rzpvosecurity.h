#pragma once
// Record security synchronisation. Once a repository item is declared as one
// or more records (attribute Wendra "yes", WendraID listing the record ids),
// RzPvoSecurity replaces the ACL of the item and of each of its parts with
// ACLs derived from the records server's permissions on those records, and
// remembers what it replaced so that Restore can put it back.
//
// Every operation returns 0 for success, a positive code for a condition that
// ends the work without an error and a negative code for a failure
// (security/returncodes.h). The datastore and the session are the caller's.

#include "security/pvoacltable.h"
#include "security/pvoitemrecordinfo.h"
#include "security/rzpvocontext.h"
#include "security/rzpvoqvracl.h"

#include <vector>

class Qvrinterfaces;

class PVO_EXPORT RzPvoSecurity : public RzPvoContext {
public:
    // datastore: connected; session: logged in to the records server; both borrowed and
    // outliving this object. recordHost: this repository's host id on the records server. The
    // shorter forms are for operations that need no records server (Restore, Delete, Release).
    RzPvoSecurity() = default;
    explicit RzPvoSecurity(RzDatastoreJop* datastore) : RzPvoContext(datastore) {}
    RzPvoSecurity(RzDatastoreJop* datastore, Qvrinterfaces* session, std::int32_t recordHost)
        : RzPvoContext(datastore), m_session(session), m_recordHost(recordHost) {}
    RzPvoSecurity(const RzPvoSecurity&) = default;
    RzPvoSecurity& operator=(const RzPvoSecurity&) = default;
    virtual ~RzPvoSecurity() = default;

    // Derives the ACLs for the records the item lists now.
    std::int32_t ReEvaluate(RzDDO* item, bool ownTransaction, bool checkOut);
    // The same without the record that is being removed; restores when it was the only one.
    std::int32_t ReEvaluate(RzDDO* item, std::int32_t removedRecord, bool ownTransaction, bool checkOut);
    std::int32_t ReEvaluate(RzDDO* item, std::int32_t removedRecord, bool ownTransaction);

    // Builds and sets the derived ACLs, leaving out one record (0: none).
    std::int32_t Create(RzDDO* item, std::int32_t leaveOut, bool checkOut);
    std::int32_t Recreate(RzDDO* item, std::int32_t leaveOut, bool checkOut);
    // Puts the previous ACLs back and releases the made ones.
    std::int32_t Restore(RzDDO* item, bool checkOut);
    std::int32_t Delete(RzDDO* item, bool checkOut);
    // Releases the made ACLs of the item and deletes its bookkeeping.
    std::int32_t Delete(RzDDO* item, PvoAclItemInfo& bookkeeping);
    // For an item that is being deleted (in the same transaction, before this call, since an ACL
    // in use cannot go): releases what its declarations made (its bookkeeping, the reference
    // counts of its made ACLs, and the ACLs and privilege sets it was the last user of). Only the
    // item's persistent id is read. 0 also when it has no bookkeeping.
    std::int32_t Release(RzDDO* item);
    // Takes the query privileges away from that user or group in every made ACL that names it.
    // The kind is the ACL entry kind (RZ_ENTRY_USER, RZ_ENTRY_GROUP, RZ_ENTRY_PUBLIC): a user and
    // a group of one name are two principals. The result is the last step's code.
    std::int32_t RemoveUserFromPvoAcl(int userKind, RzString& name);

protected:
    // The steps of the operations above, for a subclass; items, ACLs and sets are borrowed, and
    // the out arguments (count, ids, info, sets, changed) are the caller's, filled in.
    std::int32_t GetRecordIds(RzDDO* item, std::int16_t& count, std::vector<std::int32_t>& ids);
    void RemoveRecId(std::int32_t recordId, PvoItemRecordInfo& info);
    std::int32_t RetrieveItemRecordInfo(RzDDO* item, PvoItemRecordInfo& info);
    std::int32_t RetrieveListQvrPermSet(const std::vector<std::int32_t>& recordIds, std::vector<QvrPermSet>& sets);
    void ExpandAcl(const RzPrivilegeSetJop* templateSet, const QvrPermSet& permissions, RzAccessControlListJop* acl);
    std::int32_t GenPrivSets(RzAccessControlListJop* acl);
    std::int32_t SetItemAcl(RzDDO* item, const RzString& itemAcl, int nameCount, const std::vector<RzString>& partAcls,
                            bool checkOut);
    std::int32_t ModifyAcl(const RzString& name, RzAccessControlListJop* acl, bool& changed);
    // The same for the entries of that kind only.
    std::int32_t ModifyAcl(std::int16_t kind, const RzString& name, RzAccessControlListJop* acl, bool& changed);
    std::int32_t ModifyPrivileges(RzPrivilegeSetJop* set, bool& changed);

private:
    std::int32_t modifyAcl(const std::int16_t* kind, const RzString& name, RzAccessControlListJop* acl, bool& changed);
    std::int32_t evaluate(const char* function, RzDDO* item, std::int32_t removedRecord, bool ownTransaction,
                          bool checkOut);
    // Whether the item's ACLs were derived before (or that cannot be told).
    bool hasBookkeeping(RzDDO* item);
    // One position of Create: the made ACL for the item (0) or a part, from its source ACL.
    std::int32_t deriveAcl(int kind, const RzString& sourceName, const QvrPermSet& permissions, std::int32_t& code,
                           RzString& name);

    Qvrinterfaces* m_session = nullptr;
    std::int32_t m_recordHost = 0;
};
