/*
 * Holds privilege names, the entries that carry them and the lists of those entries purely in
 * memory. A list keeps its entries in an owning collection, so an entry is cloned on its way in
 * and again whenever the list is copied. Names are compared exactly inside a privilege set, but
 * without regard to ASCII case between the entries of a list. Refusals come before any change, so
 * a failed call leaves the object as it was.
 */
#include "platform/connector/rzacl.h"

#include "platform/connector/errors.h"

#include <algorithm>

using rzimpl::namesArray;

// ---------------------------------------------------------------- RzPrivilegeSetJop

RzPrivilegeSetJop::RzPrivilegeSetJop() = default;
RzPrivilegeSetJop::RzPrivilegeSetJop(const RzPrivilegeSetJop&) = default;
RzPrivilegeSetJop& RzPrivilegeSetJop::operator=(const RzPrivilegeSetJop&) = default;
RzPrivilegeSetJop::~RzPrivilegeSetJop() = default;

RzString* RzPrivilegeSetJop::getPrivilegeNames(std::int32_t& count) const { return namesArray(privileges_, count); }

// Matches exact bytes, so "Read" does not remove "READ"; one erase is enough because addPrivilege
// keeps duplicates out.
void RzPrivilegeSetJop::removePrivilege(const RzString& name) {
    auto it = std::find(privileges_.begin(), privileges_.end(), name.str());
    if (it == privileges_.end())
        RZ_RAISE(rzerr::kPrivilegeNotInSet, "privilege " + name.str() + " is not in set " + name_.str());
    privileges_.erase(it);
}

void RzPrivilegeSetJop::addPrivilege(const RzString& name) {
    if (!hasPrivilege(name)) privileges_.push_back(name.str());
}

bool RzPrivilegeSetJop::hasPrivilege(const RzString& name) const {
    return std::find(privileges_.begin(), privileges_.end(), name.str()) != privileges_.end();
}

RzPrivilegeSetJop* RzPrivilegeSetJop::copy() const { return new RzPrivilegeSetJop(*this); }

// ---------------------------------------------------------------- RzACLData

RzACLData::RzACLData() = default;
RzACLData::RzACLData(const RzACLData&) = default;
RzACLData& RzACLData::operator=(const RzACLData&) = default;
RzACLData::~RzACLData() = default;
RzACLData* RzACLData::copy() const { return new RzACLData(*this); }

// ---------------------------------------------------------------- RzAccessControlListJop

RzAccessControlListJop::RzAccessControlListJop() : entries_(true) {}
// The member-wise copy is deep because entries_ was built as owning, and such a collection clones
// its elements.
RzAccessControlListJop::RzAccessControlListJop(const RzAccessControlListJop&) = default;
RzAccessControlListJop& RzAccessControlListJop::operator=(const RzAccessControlListJop&) = default;
RzAccessControlListJop::~RzAccessControlListJop() = default;

rzCollection* RzAccessControlListJop::getEntries() { return entries_.count() == 0 ? nullptr : &entries_; }
const rzCollection* RzAccessControlListJop::getEntries() const { return entries_.count() == 0 ? nullptr : &entries_; }

RzString* RzAccessControlListJop::getUserNames(std::int32_t& count) const {
    std::vector<std::string> names;
    // Positions run from 1 to count(); the cast relies on the list holding nothing but RzACLData,
    // including whatever callers add through getEntries().
    for (std::int32_t i = 1; i <= entries_.count(); ++i)
        names.push_back(static_cast<const RzACLData*>(entries_.elementAt(i))->getUserName().str());
    return namesArray(names, count);
}

namespace {
// Folds only A to Z, independent of the locale: "Anna" equals "ANNA". The size test comes first
// because std::equal reads as many characters of b as a has.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
           });
}
}  // namespace

// Kind and name must both match to count as a duplicate, so a user and a group may share a name.
void RzAccessControlListJop::addEntry(const RzACLData& entry) {
    for (std::int32_t i = 1; i <= entries_.count(); ++i) {
        auto* e = static_cast<const RzACLData*>(entries_.elementAt(i));
        if (e->getEntryKind() == entry.getEntryKind() && sameName(e->getUserName().str(), entry.getUserName().str()))
            RZ_RAISE(rzerr::kDuplicateAclEntry, "entry " + entry.getUserName().str() + " of kind " +
                                                    std::to_string(entry.getEntryKind()) + " is already in the list");
    }
    entries_.addElement(entry.copy());
}

RzAccessControlListJop* RzAccessControlListJop::copy() const { return new RzAccessControlListJop(*this); }
