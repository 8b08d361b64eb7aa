/*
 * Fetches the permissions that the records server keeps for an item's records and merges them into
 * one set. GetQvrListAcls runs GetQvrAcl for each record, and the vector form of Combine then
 * folds the sets from left to right through the two-set form. Since flags are ORed, a permission
 * on one record is enough for the merged pair to carry it. The kind mapping and the name
 * comparison in the pair are what let the result be matched against repository ACL entries.
 */
#include "security/rzpvoqvracl.h"

#include "records/qvrhelper.h"
#include "security/returncodes.h"

#include <memory>
#include <strings.h>

using namespace pvosec;

QvrPermPair::QvrPermPair(const RzString& name, std::int32_t userKind, std::int32_t policy, bool first, bool second,
                         bool third) {
    SetValues(name, userKind, policy, first, second, third);
}

void QvrPermPair::SetValues(const RzString& name, std::int32_t userKind, std::int32_t policy, bool first, bool second,
                            bool third) {
    m_name = name;
    m_userKind = userKind;
    m_policy = policy;
    m_first = first;
    m_second = second;
    m_third = third;
}

// Name and kind stay those of this pair. Flags (yes, no, no) and (no, yes, no) give (yes, yes,
// no), and the policy becomes -1 even when both pairs had the same one.
void QvrPermPair::Combine(const QvrPermPair& other) {
    m_policy = -1;
    m_first = m_first || other.m_first;
    m_second = m_second || other.m_second;
    m_third = m_third || other.m_third;
}

std::int16_t QvrPermPair::EntryKind() const {
    switch (m_userKind) {
        case 1: return RZ_ENTRY_USER;
        case 2: return RZ_ENTRY_GROUP;
        default: return RZ_ENTRY_PUBLIC;
    }
}

// The kind is compared after mapping, so a user and a group of the same name stay two principals.
bool QvrPermPair::Names(std::int16_t entryKind, const RzString& entryName) const {
    return entryKind == EntryKind() && strcasecmp(m_name.c_str(), entryName.c_str()) == 0;
}

bool QvrPermPair::SamePrincipal(const QvrPermPair& other) const { return other.Names(EntryKind(), m_name); }

const QvrPermPair* QvrPermSet::Find(std::int16_t entryKind, const RzString& entryName) const {
    for (const QvrPermPair& pair : m_pairs) {
        if (pair.Names(entryKind, entryName)) return &pair;
    }
    return nullptr;
}

std::int32_t RzPvoQvrAcl::GetQvrAcl(RzDatastoreJop* /*datastore*/, Qvrinterfaces* session, std::int32_t recordHost,
                                    std::int32_t recordId, QvrPermSet& out) {
    // Cleared before any check, so each failure leaves the caller with an empty set and no
    // leftovers.
    out.m_pairs.clear();
    if (!session) return rc::NoRecordGiven;
    int count = 0;
    Pvoperm_t* raw = nullptr;
    try {
        Qvrhelper helper(session);
        if (helper.getPermissionList(recordId, recordHost, count, raw) != 0) {
            delete[] raw;
            return rc::NoRecordGiven;
        }
    } catch (...) {
        // The helper's DOM failures arrive as exceptions; the record then gives nothing.
        return rc::NoRecordGiven;
    }
    std::unique_ptr<Pvoperm_t[]> list(raw);
    for (int i = 0; i < count && list; ++i) {
        const Pvoperm_t& p = list[i];
        // Bits 3, 7 and 2 have the values 8, 128 and 4; this argument order ties them to the
        // first, second and third flag.
        out.m_pairs.emplace_back(RzString(p.userGroupName), p.userGroupType, p.accessControlPolicyId, p.actionBit3,
                                 p.actionBit7, p.actionBit2);
    }
    return rc::Ok;
}

std::int32_t RzPvoQvrAcl::GetQvrListAcls(RzDatastoreJop* datastore, Qvrinterfaces* session, std::int32_t recordHost,
                                         const std::vector<std::int32_t>& recordIds, std::vector<QvrPermSet>& out) {
    out.clear();
    if (recordIds.empty()) return rc::NoRecordGiven;
    // Sized beforehand so that set i belongs to record i; a failed record keeps its place as an
    // empty set.
    std::vector<QvrPermSet> sets(recordIds.size());
    bool any = false;
    for (std::size_t i = 0; i < recordIds.size(); ++i) {
        // A record that fails simply contributes no permission.
        GetQvrAcl(datastore, session, recordHost, recordIds[i], sets[i]);
        any = any || sets[i].Count() > 0;
    }
    if (!any) return rc::NoPermission;
    out = std::move(sets);
    return rc::Ok;
}

std::int32_t RzPvoQvrAcl::Combine(const QvrPermSet& a, const QvrPermSet& b, QvrPermSet& out) {
    if (a.Count() + b.Count() == 0) {
        out.m_pairs.clear();
        return rc::NoPermission;
    }
    QvrPermSet merged;
    // When just one side has pairs they are copied unchanged, policy ids included; only a
    // principal met on both sides loses its policy.
    merged.m_pairs = a.Count() > 0 ? a.m_pairs : b.m_pairs;
    if (a.Count() > 0 && b.Count() > 0) {
        const std::size_t fromA = merged.m_pairs.size();
        for (const QvrPermPair& pair : b.m_pairs) {
            // Compared with a's pairs only: a principal twice in b is appended twice.
            bool found = false;
            for (std::size_t i = 0; i < fromA && !found; ++i) {
                if (merged.m_pairs[i].SamePrincipal(pair)) {
                    merged.m_pairs[i].Combine(pair);
                    found = true;
                }
            }
            if (!found) merged.m_pairs.push_back(pair);
        }
    }
    // Assigned last, so out may be the same object as a or b.
    out = std::move(merged);
    return rc::Ok;
}

std::int32_t RzPvoQvrAcl::Combine(const std::vector<QvrPermSet>& sets, QvrPermSet& out) {
    if (sets.empty()) {
        out.m_pairs.clear();
        return rc::NoPermission;
    }
    QvrPermSet running = sets.front();
    std::int32_t result = rc::Ok;
    // The last step's code speaks for the whole fold, because running keeps all pairs met so far:
    // with an empty, a filled and an empty set both steps return Ok. A single set skips the loop
    // and is handed on with Ok, even when it is empty.
    for (std::size_t i = 1; i < sets.size(); ++i) {
        QvrPermSet next;
        result = Combine(running, sets[i], next);
        running = std::move(next);
    }
    out = std::move(running);
    return result;
}
