/*
 * Finds or makes the stored privilege set that stands for a working set held in memory. IsExist
 * runs first and gives the working set the identity of a stored set with exactly its privileges;
 * when it returns Ok with code 0, Create stores the working set under a generated name. Connector
 * exceptions become return codes, except in ReviewPrivSet, which lets them through to its caller.
 */
#include "security/rzpvoprivset.h"

#include "security/madename.h"
#include "security/repo.h"
#include "security/returncodes.h"

#include <algorithm>

using namespace pvosec;

namespace {

constexpr const char* kNoPrivs = "NoPrivs";
// Another process may have made an object in the same millisecond; a few fresh moments settle it.
constexpr int kNameAttempts = 20;

// The array is handed over by the connector and freed here; a null array gives an empty list,
// whatever count says.
std::vector<RzString> namesOf(const RzPrivilegeSetJop& set) {
    std::int32_t count = 0;
    std::unique_ptr<RzString[]> names(set.getPrivilegeNames(count));
    std::vector<RzString> out;
    for (std::int32_t i = 0; i < count && names; ++i) out.push_back(names[i]);
    return out;
}

void takeIdentity(RzPrivilegeSetJop& target, const RzPrivilegeSetJop& source) {
    target.setCode(source.getCode());
    target.setName(source.getName());
    target.setDescription(source.getDescription());
}

}  // namespace

// Equal sizes plus each name of a found in b means equal sets only while neither list repeats a
// name.
int RzPvoPrivSet::CompNameSets(const std::vector<RzString>& a, const std::vector<RzString>& b) {
    if (a.size() != b.size()) return 0;
    for (const RzString& name : a) {
        if (std::find(b.begin(), b.end(), name) == b.end()) return 0;
    }
    return 1;
}

std::int32_t RzPvoPrivSet::IsExist(RzPrivilegeSetJop* set, std::int32_t& code) {
    if (!set) return rc::NothingGiven;
    code = 0;
    try {
        const std::vector<RzString> names = namesOf(*set);
        // With no privileges there are no names to search by, so the empty set is looked up by its
        // fixed name and its absence has a code of its own.
        if (names.empty()) {
            PrivSetPtr none(authorization().retrievePrivilegeSet(kNoPrivs));
            if (!none) return rc::NoPrivsMissing;
            takeIdentity(*set, *none);
            code = none->getCode();
            return rc::Ok;
        }
        rzCollection* all = authorization().listPrivilegeSets(names);
        for (std::int32_t i = 1; all && i <= all->count(); ++i) {
            const auto* candidate = dynamic_cast<const RzPrivilegeSetJop*>(all->elementAt(i));
            // Being listed is not enough: a candidate with one privilege more or less is passed
            // over, and the first exact match ends the search.
            if (candidate && CompNameSets(names, namesOf(*candidate)) == 1) {
                takeIdentity(*set, *candidate);
                code = candidate->getCode();
                break;
            }
        }
        freeList(all);
        return rc::Ok;
    } catch (const RzException&) {
        return rc::PrivSetIsExistFailed;
    }
}

std::int32_t RzPvoPrivSet::Create(RzPrivilegeSetJop* set) {
    if (!set) return rc::NothingGiven;
    try {
        for (int attempt = 1;; ++attempt) {
            const RzString name(madeName(kMadePrivSetPrefix, nextMadeStamp()));
            set->setName(name);
            set->setDescription(RzString("Pvo Privilege Set ") + name);
            try {
                authorization().addPrivilegeSet(set);
                return rc::Ok;
            } catch (const RzException& e) {
                // Only a duplicate name is tried again, with a fresh stamp. Duplicates on attempts
                // 1 to 19 loop; the 20th is rethrown and ends as PrivSetCreateFailed, like any
                // other error.
                if (e.errorId() != rzerr::kDuplicateName || attempt >= kNameAttempts) throw;
            }
        }
    } catch (const RzException&) {
        return rc::PrivSetCreateFailed;
    }
}

std::int32_t RzPvoPrivSet::Delete(RzPrivilegeSetJop* set) {
    if (!set) return rc::NothingGiven;
    try {
        authorization().deletePrivilegeSet(set);
        return rc::Ok;
    } catch (const RzException&) {
        return rc::PrivSetDeleteFailed;
    }
}

std::int32_t RzPvoPrivSet::Delete(const std::vector<RzString>& names) {
    std::int32_t result = static_cast<std::int32_t>(names.size());
    for (const RzString& name : names) {
        try {
            PrivSetPtr set(authorization().retrievePrivilegeSet(name));
            // A name that yields no set is not a failure: of three names, one unknown and one that
            // throws, the result is 2.
            if (set) authorization().deletePrivilegeSet(set.get());
        } catch (const RzException&) {
            --result;
        }
    }
    return result;
}

void RzPvoPrivSet::ReviewPrivSet(const RzPrivilegeSetJop* set) {
    if (set) namesOf(*set);
}
