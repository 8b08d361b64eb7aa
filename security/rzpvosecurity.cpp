/*
 * Gives a declared item and its parts ACLs derived from the permissions on its records, and takes
 * them back again. ReEvaluate leads to evaluate, which reads the record ids and chooses between
 * Create, Restore and Recreate. Create derives the ACLs, writes a bookkeeping row with the
 * original names and then changes the item; Restore reads that row, puts the originals back and
 * releases the derived ACLs. Equal ACLs are shared between items through a reference count, so
 * each use that deriveAcl adds has to be given back once by Delete. RemoveUserFromPvoAcl works
 * apart from this, on the derived ACLs themselves.
 */
#include "security/rzpvosecurity.h"

#include "security/codec.h"
#include "security/madename.h"
#include "security/repo.h"
#include "security/returncodes.h"
#include "security/rzpvoacl.h"
#include "security/rzpvoprivset.h"
#include "security/rzpvoqzacl.h"

#include <cstring>

using namespace pvosec;

namespace {

// The parts flag is 128, so content adds 512 to reach 640 and check-out adds 16384 to reach 16512.
constexpr std::int32_t kRetrieveForRecordInfo = RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CONTENT;  // 640
constexpr std::int32_t kRetrieveForSetAcl = RZ_RETRIEVE_PARTS;                            // 128
constexpr std::int32_t kRetrieveForSetAclOut = RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CHECKOUT;  // 16512

// Compares just the prefix's length, so whatever follows the prefix is ignored and a shorter name
// does not match.
bool isMadeAcl(const RzString& name) {
    return std::strncmp(name.c_str(), kMadeAclPrefix, std::strlen(kMadeAclPrefix)) == 0;
}

// Checks the item in again when this call checked it out, on every path.
class CheckInGuard {
public:
    // A null item makes a guard that does nothing, which is how SetItemAcl builds it when it
    // checked nothing out.
    CheckInGuard(RzDatastoreJop& datastore, RzDDO* item) : ds_(datastore), item_(item) {}
    ~CheckInGuard() {
        if (!item_) return;
        // The destructor may run while another exception is on its way, and a second one leaving
        // it would end the process, so a failed check-in is swallowed.
        try {
            ds_.checkIn(item_);
        } catch (const RzException&) {
            // Released with the transaction or the connection.
        }
    }
    void release() { item_ = nullptr; }

private:
    RzDatastoreJop& ds_;
    RzDDO* item_;
};

}  // namespace

std::int32_t RzPvoSecurity::ReEvaluate(RzDDO* item, bool ownTransaction, bool checkOut) {
    // Record id 0 stands for no record removed.
    return evaluate("ReEvaluate1", item, 0, ownTransaction, checkOut);
}

std::int32_t RzPvoSecurity::ReEvaluate(RzDDO* item, std::int32_t removedRecord, bool ownTransaction, bool checkOut) {
    return evaluate("ReEvaluate2", item, removedRecord, ownTransaction, checkOut);
}

std::int32_t RzPvoSecurity::ReEvaluate(RzDDO* item, std::int32_t removedRecord, bool ownTransaction) {
    return ReEvaluate(item, removedRecord, ownTransaction, true);
}

// The record ids are read before the transaction starts, so the early returns have nothing to roll
// back. A negative code from that read becomes RecordIdsFailed, a positive one is passed on, and
// Ok without ids means the item is not declared. Without ownTransaction the caller must roll back
// on failure, since ACLs may have been added and counts changed by then.
std::int32_t RzPvoSecurity::evaluate(const char* function, RzDDO* item, std::int32_t removedRecord, bool ownTransaction,
                                     bool checkOut) {
    DRUBECK_TRACE(function, "Begins");
    if (!item) return rc::NothingGiven;
    std::int16_t count = 0;
    std::vector<std::int32_t> ids;
    const std::int32_t read = GetRecordIds(item, count, ids);
    if (read < 0) return rc::RecordIdsFailed;
    if (read > 0) return read;
    if (count == 0) return rc::NotDeclared;

    if (ownTransaction) {
        try {
            datastore().startTransaction();
        } catch (const RzException& e) {
            DRUBECK_TRACE(function, "RzException: %s", e.text().c_str());
            DRUBECK_TRACE(function, "Returning %d", rc::TransactionFailed);
            return rc::TransactionFailed;
        }
    }
    std::int32_t result;
    // With ids {7}: removing 7 leaves no record, so the item is restored; removing nothing
    // creates, provided there is no bookkeeping yet. All else is recreated, such as {7, 9} with 7
    // removed, or {7} on an item derived before.
    if (removedRecord != 0 && count == 1 && ids.front() == removedRecord) result = Restore(item, checkOut);
    else if (removedRecord == 0 && count == 1 && !hasBookkeeping(item)) result = Create(item, 0, checkOut);
    else result = Recreate(item, removedRecord, checkOut);

    if (ownTransaction) {
        try {
            // A rollback that succeeds leaves the failure code of the work in result; an exception
            // from either call replaces it with TransactionFailed.
            if (result == rc::Ok) datastore().commit();
            else datastore().rollback();
        } catch (const RzException& e) {
            DRUBECK_TRACE(function, "RzException: %s", e.text().c_str());
            try {
                datastore().rollback();
            } catch (const RzException&) {
                // The connection's end rolls it back.
            }
            result = rc::TransactionFailed;
        }
    }
    DRUBECK_TRACE(function, "Returning %d", result);
    return result;
}

bool RzPvoSecurity::hasBookkeeping(RzDDO* item) {
    // An item derived before would otherwise be derived again from its made ACLs,
    // with a second bookkeeping row whose ACLs are never released.
    PvoAclItemInfo book;
    // A failed read counts as bookkeeping. That leads to Recreate, whose Restore reads the row
    // again and reports a lasting error, where Create would have derived a second time.
    return RzPvoAclTable(m_datastore).RetrievePvoAclItemInfo(item->pidString(), book) != rc::Ok || book.m_found;
}

// Ok with count 0 means that the item is not declared, while an item without the needed attributes
// gives NothingGiven. The ids are decoded as a whole: a malformed text gives none of them.
std::int32_t RzPvoSecurity::GetRecordIds(RzDDO* item, std::int16_t& count, std::vector<std::int32_t>& ids) {
    count = 0;
    ids.clear();
    try {
        item->retrieve(RZ_RETRIEVE_ATTRIBUTES);
        if (attrId(*item, "Wendra") == 0) return rc::NothingGiven;
        RzString flag;
        if (!readText(*item, "Wendra", flag) || flag != "yes") return rc::Ok;
        if (attrId(*item, "WendraID") == 0) return rc::NothingGiven;
        RzString text;
        readText(*item, "WendraID", text);
        const auto decoded = decodeRecordIds(text.str());
        if (!decoded) {
            DRUBECK_TRACE("GetRecordIds", "Malformed record ids [%s]", text.c_str());
            return rc::ConnectorFailure;
        }
        ids = *decoded;
        count = static_cast<std::int16_t>(ids.size());
        return rc::Ok;
    } catch (const RzException& e) {
        DRUBECK_TRACE("GetRecordIds", "RzException: %s", e.text().c_str());
        return rc::ConnectorFailure;
    }
}

void RzPvoSecurity::RemoveRecId(std::int32_t recordId, PvoItemRecordInfo& info) { info.RemoveRecId(recordId); }

// Collects the item's ACL, its record ids and the ACL names of its parts. An undeclared item still
// succeeds, with no ids, because Restore needs just the ACL names. After a failure info may be
// partly filled.
std::int32_t RzPvoSecurity::RetrieveItemRecordInfo(RzDDO* item, PvoItemRecordInfo& info) {
    DRUBECK_TRACE("RetrieveItemRecordInfo", "Begins");
    try {
        // Set before the first read, so it is true after a failure too; the return code tells
        // whether the rest can be used.
        info.m_retrieved = true;
        info.m_itemId = item->pidString();
        item->retrieve(kRetrieveForRecordInfo);
        info.m_aclName = aclNameOf(*item);
        AclPtr acl(authorization().retrieveAccessControlList(info.m_aclName));
        if (!acl) {
            DRUBECK_TRACE("RetrieveItemRecordInfo", "Item acl [%s] not found", info.m_aclName.c_str());
            return rc::ItemInfoFailed;
        }
        info.m_aclCode = acl->getCode();

        info.m_recordIdText = RzString();
        info.m_recordCount = 0;
        info.m_recordIds.clear();
        RzString flag;
        if (readText(*item, "Wendra", flag) && flag == "yes" && attrId(*item, "WendraID") != 0) {
            readText(*item, "WendraID", info.m_recordIdText);
            if (!info.DecodeRecordIds()) {
                DRUBECK_TRACE("RetrieveItemRecordInfo", "Malformed record ids [%s]", info.m_recordIdText.c_str());
                return rc::ItemInfoFailed;
            }
        }

        info.m_partCount = 0;
        info.m_partAclNames.clear();
        if (rzCollection* parts = partsOf(*item)) {
            info.m_partCount = parts->count();
            for (std::int32_t i = 1; i <= parts->count(); ++i) {
                RzDDO* part = itemAt(*parts, i);
                if (!part) {
                    // An empty name holds the place, so that entry i - 1 goes on belonging to part
                    // i; Create relies on this when it indexes by position.
                    info.m_partAclNames.emplace_back();
                    continue;
                }
                part->retrieve(RZ_RETRIEVE_CONTENT);
                info.m_partAclNames.push_back(aclNameOf(*part));
            }
        }
        DRUBECK_TRACE("RetrieveItemRecordInfo", "Returning %d", rc::Ok);
        return rc::Ok;
    } catch (const RzException& e) {
        DRUBECK_TRACE("RetrieveItemRecordInfo", "RzException: %s", e.text().c_str());
        return rc::ItemInfoFailed;
    }
}

std::int32_t RzPvoSecurity::RetrieveListQvrPermSet(const std::vector<std::int32_t>& recordIds,
                                                   std::vector<QvrPermSet>& sets) {
    return RzPvoQvrAcl().GetQvrListAcls(m_datastore, m_session, m_recordHost, recordIds, sets);
}

// Expects the item to carry its original ACLs, since whatever it carries now is both the source of
// the derived ACLs and what the bookkeeping calls original. Failing midway undoes nothing here:
// ACLs added and counts raised for earlier positions are left to the transaction.
std::int32_t RzPvoSecurity::Create(RzDDO* item, std::int32_t leaveOut, bool checkOut) {
    DRUBECK_TRACE("Create", "Begins");
    if (!item) return rc::NothingGiven;
    PvoItemRecordInfo info;
    std::int32_t result = RetrieveItemRecordInfo(item, info);
    if (result != rc::Ok) return result;
    if (!info.m_retrieved || info.m_recordIdText.length() == 0 || info.m_recordCount <= 0) return rc::NotDeclared;

    // Done before the permissions are fetched and the bookkeeping is filled, so that both go by
    // the remaining records.
    RemoveRecId(leaveOut, info);
    std::vector<QvrPermSet> perRecord;
    result = RetrieveListQvrPermSet(info.m_recordIds, perRecord);
    if (result != rc::Ok) return result;
    QvrPermSet permissions;
    // The code can be ignored: the fetch above returns Ok only if some record gave a permission,
    // so the merged set is not empty.
    RzPvoQvrAcl().Combine(perRecord, permissions);
    perRecord.clear();

    PvoAclItemInfo book;
    // Position 0 is the item and 1 to m_partCount are its parts, so two parts make three passes
    // and the last uses index 1. The item has to come first, because its pass sizes the part lists
    // that later passes write to.
    for (int position = 0; position <= info.m_partCount && result == rc::Ok; ++position) {
        const bool isItem = position == 0;
        const RzString previous = isItem ? info.m_aclName : info.m_partAclNames[position - 1];
        // A part that follows its item ("DEFAULTACL") gets an ACL derived from the item's.
        const RzString source = !isItem && previous == kDefaultAcl ? info.m_aclName : previous;
        std::int32_t code = 0;
        RzString name;
        result = deriveAcl(isItem ? RzPvoAcl::KindItem : RzPvoAcl::KindPart, source, permissions, code, name);
        if (result != rc::Ok) break;
        if (isItem) {
            book.m_itemId = info.m_itemId;
            book.m_aclCode = code;
            book.m_aclName = name;
            book.m_orgAclCode = info.m_aclCode;
            book.m_orgAclName = info.m_aclName;
            book.m_recordCount = info.m_recordCount;
            book.m_recordIdText = info.m_recordIdText;
            book.m_recordIds = info.m_recordIds;
            book.m_partCount = static_cast<std::int16_t>(info.m_partCount);
            book.m_partAclCodes.assign(info.m_partCount, 0);
            book.m_partAclNames.assign(info.m_partCount, RzString());
            book.m_partOrgAclNames.assign(info.m_partCount, RzString());
        } else {
            book.m_partAclCodes[position - 1] = code;
            book.m_partAclNames[position - 1] = name;
            // The name as found is kept, not the source used: a part with "DEFAULTACL" gets
            // exactly that back on Restore and follows its item again.
            book.m_partOrgAclNames[position - 1] = previous;
        }
    }
    if (result == rc::Ok) {
        // The row is written before the item is touched, so that the item does not get derived
        // ACLs before the way back to its originals is recorded.
        result = RzPvoAclTable(m_datastore).InsertPvoAclItemInfo(book);
        if (result == rc::Ok)
            result = SetItemAcl(item, book.m_aclName, book.m_partCount, book.m_partAclNames, checkOut);
    }
    DRUBECK_TRACE("Create", "Returning %d", result);
    return result;
}

// Turns one source ACL into a derived one and returns its code and name. A copy is expanded, cut
// down by the permissions and given stored privilege sets; then an equal derived ACL is shared, or
// the copy is added as a new one. On success the caller holds one use of the ACL, which Delete
// must give back.
std::int32_t RzPvoSecurity::deriveAcl(int kind, const RzString& sourceName, const QvrPermSet& permissions,
                                      std::int32_t& code, RzString& name) {
    AclPtr acl;
    try {
        AclPtr source(authorization().retrieveAccessControlList(sourceName));
        // A lookup that throws and one that finds nothing both leave acl null and end in the same
        // code below.
        if (source) acl.reset(source->copy());
    } catch (const RzException& e) {
        DRUBECK_TRACE("Create", "RzException: %s", e.text().c_str());
    }
    if (!acl) {
        DRUBECK_TRACE("Create", "Source acl [%s] not found", sourceName.c_str());
        return rc::SourceAclMissing;
    }

    RzPvoQzAcl repository(m_datastore);
    // The public entry's privileges are the template for principals the ACL does not name. Without
    // a public entry nothing is expanded, and just the entries already there go on.
    if (const RzPrivilegeSetJop* publicSet = repository.ReviewAcl(acl.get())) {
        const RzPrivilegeSetJop templateSet(*publicSet);  // the entries added next must not move it
        ExpandAcl(&templateSet, permissions, acl.get());
    }
    RzPvoAcl made(m_datastore);
    std::int32_t result = made.Combine(kind, permissions, acl.get());
    // Privilege sets are settled before the search for an equal ACL and before Create, so that by
    // then the entries carry codes of stored sets and not those of their working state.
    if (result == rc::Ok) result = GenPrivSets(acl.get());
    std::int32_t equal = 0;
    if (result == rc::Ok) result = made.IsExist(acl.get(), equal);
    if (result != rc::Ok) return result;

    if (equal != 0) {
        // The item refers to its ACL by name, so the code found is turned into one. An empty name
        // here means that the code has no ACL behind it, and sharing it would leave the item
        // pointing at nothing.
        RzString equalName, description;
        result = repository.GetAcl(equal, equalName, description);
        if (result != rc::Ok) return result;
        if (equalName.length() == 0) {
            DRUBECK_TRACE("Create", "Made acl %d not found", equal);
            return rc::SourceAclMissing;
        }
        std::int16_t count = 0;
        // A count that cannot be raised must stop the work: the ACL would be released too early later.
        result = made.IncRefCount(equal, count);
        if (result != rc::Ok) return result;
        code = equal;
        name = equalName;
        return rc::Ok;
    }
    result = made.Create(acl.get(), code);
    if (result == rc::Ok) name = acl->getName();
    return result;
}

// Adds an entry with the template's privileges for each principal that has none, so that the
// Combine after it finds an entry for each principal the ACL accepts. Entries already present keep
// their own privileges.
void RzPvoSecurity::ExpandAcl(const RzPrivilegeSetJop* templateSet, const QvrPermSet& permissions,
                              RzAccessControlListJop* acl) {
    DRUBECK_TRACE("ExpandAcl", "Begins");
    if (!acl || !templateSet) return;
    for (const QvrPermPair& pair : permissions.m_pairs) {
        bool present = false;
        // Fetched anew for each pair: a principal listed twice in permissions is found on its
        // second turn and not added again.
        const rzCollection* entries = acl->getEntries();
        for (std::int32_t i = 1; entries && i <= entries->count() && !present; ++i) {
            const auto* entry = dynamic_cast<const RzACLData*>(entries->elementAt(i));
            present = entry && pair.Names(entry->getEntryKind(), entry->getUserName());
        }
        if (present) continue;
        RzACLData entry;
        entry.setPrivilegeSet(*templateSet);
        entry.setUserName(pair.m_name);
        entry.setEntryKind(pair.EntryKind());
        try {
            acl->addEntry(entry);
        } catch (const RzException&) {
            // The ACL refuses this principal; the others still count.
        }
    }
    DRUBECK_TRACE("ExpandAcl", "Ends");
}

// Ties each entry to a stored privilege set, an existing one if its privileges match exactly, else
// a new one. The first failure stops the walk, and sets made up to then stay until the transaction
// is rolled back.
std::int32_t RzPvoSecurity::GenPrivSets(RzAccessControlListJop* acl) {
    DRUBECK_TRACE("GenPrivSets", "Begins");
    rzCollection* entries = acl ? acl->getEntries() : nullptr;
    if (!entries) return rc::NoEntryCollection;
    std::int32_t result = rc::Ok;
    try {
        RzPvoPrivSet privSets(m_datastore);
        for (std::int32_t i = 1; i <= entries->count() && result == rc::Ok; ++i) {
            auto* entry = dynamic_cast<RzACLData*>(entries->elementAt(i));
            if (!entry) continue;
            std::int32_t code = 0;
            result = privSets.IsExist(entry->getPrivilegeSet(), code);
            // Both tests are needed, as a failed search can leave the code at 0 too and must not
            // lead to a new set.
            if (result == rc::Ok && code == 0) result = privSets.Create(entry->getPrivilegeSet());
        }
    } catch (const RzException& e) {
        DRUBECK_TRACE("GenPrivSets", "RzException: %s", e.text().c_str());
        result = rc::GenPrivSetsFailed;
    }
    DRUBECK_TRACE("GenPrivSets", "Returning %d", result);
    return result;
}

// Writes ACL names to the item and, by position, to its parts. An empty name leaves that object's
// ACL as it is. The walk ends at the smallest of nameCount, the names given and the parts present:
// 3, 2 and 5 touch the first two parts.
std::int32_t RzPvoSecurity::SetItemAcl(RzDDO* item, const RzString& itemAcl, int nameCount,
                                       const std::vector<RzString>& partAcls, bool checkOut) {
    DRUBECK_TRACE("SetItemAcl", "Begins");
    try {
        item->retrieve(checkOut ? kRetrieveForSetAclOut : kRetrieveForSetAcl);
        // Built after the retrieve, because a retrieve that throws has left nothing to check in.
        // From here on each way out checks the item in.
        CheckInGuard guard(datastore(), checkOut ? item : nullptr);
        // The flag is written back with its own value, so it reads the same after the update; an
        // id of 0 means that the item type lacks it.
        if (const std::int16_t flag = attrId(*item, "Wendra")) item->setData(flag, item->getData(flag));
        if (itemAcl.length() > 0) {
            setAclName(*item, itemAcl);
            DRUBECK_TRACE("SetItemAcl", "Setting item acl to [%s]", itemAcl.c_str());
        }
        rzCollection* parts = nameCount > 0 ? partsOf(*item) : nullptr;
        const int limit = std::min<int>(nameCount, static_cast<int>(partAcls.size()));
        for (std::int32_t i = 0; parts && i < parts->count() && i < limit; ++i) {
            DRUBECK_TRACE("SetItemAcl", "Try setting acl for part #%d", i);
            // The collection counts from 1 and the names from 0. A part of another type is skipped
            // without shifting the names of those after it.
            auto* part = dynamic_cast<RzLobJop*>(itemAt(*parts, i + 1));
            if (!part) continue;
            part->retrieve(RZ_RETRIEVE_CONTENT);
            part->setContentChanged();
            if (partAcls[i].length() > 0) {
                setAclName(*part, partAcls[i]);
                DRUBECK_TRACE("SetItemAcl", "Set part %d acl to [%s]", i, partAcls[i].c_str());
            }
        }
        DRUBECK_TRACE("SetItemAcl", "Try updating ddo");
        item->update();
        DRUBECK_TRACE("SetItemAcl", "ddo updated successfully");
        if (checkOut) {
            // Checked in here and not left to the guard, which would hide a failure. Releasing the
            // guard afterwards prevents a second check-in.
            datastore().checkIn(item);
            guard.release();
        }
    } catch (const RzException& e) {
        DRUBECK_TRACE("SetItemAcl", "RzException: %s", e.text().c_str());
        DRUBECK_TRACE("SetItemAcl", "Returning %d", rc::SetItemAclFailed);
        return rc::SetItemAclFailed;
    }
    DRUBECK_TRACE("SetItemAcl", "Returning %d", rc::Ok);
    return rc::Ok;
}

// Restore must come first. If an item with original ACL A now carries derived ACL M, creating
// straight away would derive from M and record M as the original, and A would be lost. An item
// never derived passes through Restore unchanged.
std::int32_t RzPvoSecurity::Recreate(RzDDO* item, std::int32_t leaveOut, bool checkOut) {
    DRUBECK_TRACE("Recreate", "Begins");
    std::int32_t result = Restore(item, checkOut);
    if (result == rc::Ok) result = Create(item, leaveOut, checkOut);
    DRUBECK_TRACE("Recreate", "Returning %d", result);
    return result;
}

// Bookkeeping decides the way back: with a row the recorded originals return; without one, an item
// that carries no derived ACL is left alone with Ok, and one that does gets the defaults of its
// item type.
std::int32_t RzPvoSecurity::Restore(RzDDO* item, bool checkOut) {
    DRUBECK_TRACE("Restore", "Begins");
    if (!item) return rc::NothingGiven;
    PvoAclItemInfo book;
    std::int32_t result = RzPvoAclTable(m_datastore).RetrievePvoAclItemInfo(item->pidString(), book);
    if (result != rc::Ok) return result;
    if (book.m_found) {
        result = SetItemAcl(item, book.m_orgAclName, book.m_partCount, book.m_partOrgAclNames, checkOut);
        // The originals are in place before the derived ACLs are released, since releasing may
        // delete an ACL that the item would otherwise still use. If setting them fails, the row
        // and the counts are kept for another attempt.
        if (result == rc::Ok) result = Delete(item, book);
        DRUBECK_TRACE("Restore", "Returning %d", result);
        return result;
    }

    PvoItemRecordInfo info;
    result = RetrieveItemRecordInfo(item, info);
    if (result != rc::Ok) return result;
    // One derived name is enough, on the item or on a part; all are then replaced by defaults.
    bool replaced = isMadeAcl(info.m_aclName);
    for (const RzString& name : info.m_partAclNames) replaced = replaced || isMadeAcl(name);
    if (!replaced) return rc::Ok;

    // A made ACL without bookkeeping: the item gets its item type's defaults.
    RzString typeAcl;
    std::vector<RzString> defaults;
    try {
        std::unique_ptr<RzItemTypeDefJop> def(definition().retrieveEntity(item->objectType()));
        typeAcl = def->getItemTypeACLName();
        rzCollection* relations = def->retrieveItemTypeRelations();
        for (std::int32_t i = 1; relations && i <= relations->count(); ++i) {
            const auto* relation = dynamic_cast<const RzItemTypeRelationDefJop*>(relations->elementAt(i));
            // An empty name keeps the positions in step, because SetItemAcl gives default i to
            // part i and leaves a part with an empty name alone.
            defaults.push_back(relation ? relation->getDefaultACLName() : RzString());
        }
        freeList(relations);
    } catch (const RzException& e) {
        DRUBECK_TRACE("Restore", "RzException: %s", e.text().c_str());
        DRUBECK_TRACE("Restore", "Returning %d", rc::ItemTypeDefaultsFailed);
        return rc::ItemTypeDefaultsFailed;
    }
    result = SetItemAcl(item, typeAcl, static_cast<int>(defaults.size()), defaults, checkOut);
    DRUBECK_TRACE("Restore", "Returning %d", result);
    return result;
}

// For callers, deleting the derived ACLs means restoring the item; the overload below does the
// releasing and leaves the item's ACL names alone.
std::int32_t RzPvoSecurity::Delete(RzDDO* item, bool checkOut) { return Restore(item, checkOut); }

// Gives back one use for the item and one for each part, then removes the row. Steps done before a
// failure are not undone here, so the caller's transaction has to do that.
std::int32_t RzPvoSecurity::Delete(RzDDO* /*item*/, PvoAclItemInfo& book) {
    DRUBECK_TRACE("Delete", "Begins");
    RzPvoAclTable table(m_datastore);
    RzPvoAcl made(m_datastore);
    RzPvoQzAcl repository(m_datastore);
    std::vector<std::int32_t> codes{book.m_aclCode};
    codes.insert(codes.end(), book.m_partAclCodes.begin(), book.m_partAclCodes.end());

    std::int32_t result = rc::Ok;
    for (std::int32_t code : codes) {
        PvoAclInfo info;
        // Read again for each code, because one ACL may serve several positions. With codes 50,
        // 50, 61 and counts 2 for 50 and 1 for 61, the first pass lowers 50 to 1, the second
        // deletes it and the third deletes 61.
        result = table.RetrieveInfo(code, info);
        if (result != rc::Ok) break;
        if (info.m_refCount < 2) {
            // Found by its code: the name alone could belong to another ACL made in the same moment.
            RzAccessControlListJop* found = nullptr;
            result = repository.GetAcl(code, found);
            AclPtr acl(found);
            if (result == rc::Ok && !acl) {
                DRUBECK_TRACE("Delete", "Made acl %d not found", code);
                result = rc::SourceAclMissing;
            }
            if (result == rc::Ok) result = made.Delete(acl.get());
        } else {
            std::int16_t count = 0;
            result = made.DecRefCount(code, count);
        }
        // A step that fails ends the walk, so that the item keeps its bookkeeping and the failure shows.
        if (result != rc::Ok) break;
    }
    // The row goes last: it is the record of which ACLs this item uses, and it is still needed if
    // a release above fails.
    if (result == rc::Ok) result = table.DeletePvoAclItemInfo(book.m_itemId);
    DRUBECK_TRACE("Delete", "Returning %d", result);
    return result;
}

// Gives up the item's derived ACLs without writing to the item, which keeps the ACL names it has.
// An item without bookkeeping gives Ok.
std::int32_t RzPvoSecurity::Release(RzDDO* item) {
    DRUBECK_TRACE("Release", "Begins");
    if (!item) return rc::NothingGiven;
    PvoAclItemInfo book;
    std::int32_t result = RzPvoAclTable(m_datastore).RetrievePvoAclItemInfo(item->pidString(), book);
    if (result == rc::Ok && book.m_found) result = Delete(item, book);
    DRUBECK_TRACE("Release", "Returning %d", result);
    return result;
}

// Takes the query privileges from the principal's entries in the derived ACLs that the table lists
// for it; the entries themselves stay. userKind is the repository's entry kind, 0 for a user and 1
// for a group, because modifyAcl compares it with getEntryKind, and not the 1 and 2 of
// QvrPermPair.
std::int32_t RzPvoSecurity::RemoveUserFromPvoAcl(int userKind, RzString& name) {
    DRUBECK_TRACE("RemoveUserFromPvoAcl", "Begins");
    std::vector<std::int32_t> codes;
    std::int32_t result = RzPvoAclTable(m_datastore).Retrieve(static_cast<std::int16_t>(userKind), name, codes);
    if (result != rc::Ok || codes.empty()) return result;
    RzPvoQzAcl repository(m_datastore);
    for (std::int32_t code : codes) {
        AclPtr acl;
        try {
            acl.reset(authorization().retrieveAccessControlList(code));
        } catch (const RzException& e) {
            DRUBECK_TRACE("RemoveUserFromPvoAcl", "RzException: %s", e.text().c_str());
            result = rc::QzGetAclFailed;
            break;
        }
        // A listed code without an ACL is passed over and does not count as a failure.
        if (!acl) continue;
        repository.ReviewAcl(acl.get());
        bool changed = false;
        result = ModifyAcl(static_cast<std::int16_t>(userKind), name, acl.get(), changed);
        // Changed sets carry a temporary name and code, so they must be matched to stored sets or
        // added as new ones before the ACL is written. An unchanged ACL is not written at all.
        if (result == rc::Ok && changed) result = GenPrivSets(acl.get());
        if (result == rc::Ok && changed) {
            try {
                authorization().updateAccessControlList(acl.get());
            } catch (const RzException& e) {
                DRUBECK_TRACE("RemoveUserFromPvoAcl", "RzException: %s", e.text().c_str());
                result = rc::AclModifyFailed;
            }
        }
        // The first failure ends the walk; ACLs updated before it stay updated unless the caller
        // rolls back.
        if (result != rc::Ok) break;
    }
    DRUBECK_TRACE("RemoveUserFromPvoAcl", "Returning %d", result);
    return result;
}

std::int32_t RzPvoSecurity::ModifyAcl(const RzString& name, RzAccessControlListJop* acl, bool& changed) {
    // A null kind matches the name in entries of each kind, be it a user, a group or public.
    return modifyAcl(nullptr, name, acl, changed);
}

std::int32_t RzPvoSecurity::ModifyAcl(std::int16_t kind, const RzString& name, RzAccessControlListJop* acl,
                                      bool& changed) {
    return modifyAcl(&kind, name, acl, changed);
}

// Cuts the matching entries down in memory and leaves storing to the caller. changed becomes true
// as soon as one entry lost a privilege. After a failure the ACL must not be stored, as a set may
// still carry its temporary identity.
std::int32_t RzPvoSecurity::modifyAcl(const std::int16_t* kind, const RzString& name, RzAccessControlListJop* acl,
                                      bool& changed) {
    DRUBECK_TRACE("ModifyAcl", "Begins");
    changed = false;
    try {
        rzCollection* entries = acl ? acl->getEntries() : nullptr;
        for (std::int32_t i = 1; entries && i <= entries->count(); ++i) {
            auto* entry = dynamic_cast<RzACLData*>(entries->elementAt(i));
            if (!entry || entry->getUserName() != name || (kind && entry->getEntryKind() != *kind)) continue;
            RzPrivilegeSetJop* set = entry->getPrivilegeSet();
            const std::int32_t code = set->getCode();
            const RzString setName = set->getName();
            // A set about to change must not go on under the name and code of the stored set it
            // came from, which other ACLs may share. If nothing was removed, the saved identity is
            // put back below.
            set->setName("TempPrivSet");
            set->setCode(-1);
            bool setChanged = false;
            if (ModifyPrivileges(set, setChanged) != rc::Ok) return rc::AclModifyFailed;
            if (setChanged) {
                changed = true;
            } else {
                set->setCode(code);
                set->setName(setName);
            }
        }
    } catch (const RzException& e) {
        DRUBECK_TRACE("ModifyAcl", "RzException: %s", e.text().c_str());
        return rc::AclModifyFailed;
    }
    DRUBECK_TRACE("ModifyAcl", "Returning %d", rc::Ok);
    return rc::Ok;
}

// Removes the three query privileges, whichever of them are there. A set holding just ItemQuery
// counts two missing and is changed; one holding none counts three and is not.
std::int32_t RzPvoSecurity::ModifyPrivileges(RzPrivilegeSetJop* set, bool& changed) {
    DRUBECK_TRACE("ModifyPrivileges", "Begins");
    changed = true;
    int missing = 0;
    for (const char* privilege : {"ItemQuery", "ItemTypeQuery", "ItemSQLSelect"}) {
        try {
            set->removePrivilege(privilege);
        } catch (const RzException& e) {
            // A privilege that is not in the set is expected and merely counted. Another error
            // stops at once, with earlier removals kept and changed still true, so callers go by
            // the return code first.
            if (e.errorId() != rzerr::kPrivilegeNotInSet) return rc::ConnectorFailure;
            ++missing;
        }
    }
    if (missing == 3) changed = false;
    DRUBECK_TRACE("ModifyPrivileges", "Ends");
    return rc::Ok;
}
