#pragma once
// Privilege sets for the entries of made ACLs. A working set that an ACL
// entry was cut down to takes an existing privilege set with exactly the same
// privileges, or becomes a new one named "$JopPvoPS" and the moment it is
// made; an empty set takes "NoPrivs".

#include "security/rzpvocontext.h"

#include <vector>

class PVO_EXPORT RzPvoPrivSet : public RzPvoContext {
public:
    RzPvoPrivSet() = default;
    explicit RzPvoPrivSet(RzDatastoreJop* datastore) : RzPvoContext(datastore) {}
    RzPvoPrivSet(const RzPvoPrivSet&) = default;
    RzPvoPrivSet& operator=(const RzPvoPrivSet&) = default;
    virtual ~RzPvoPrivSet() = default;

    // On an equal set the working set takes its code, name and description;
    // `code` is that code, 0 when none is equal.
    std::int32_t IsExist(RzPrivilegeSetJop* set, std::int32_t& code);
    // Adds the working set under a made name; it then carries the repository's code.
    std::int32_t Create(RzPrivilegeSetJop* set);
    std::int32_t Delete(RzPrivilegeSetJop* set);
    // Deletes the named sets; the count less the number that failed.
    std::int32_t Delete(const std::vector<RzString>& names);
    void ReviewPrivSet(const RzPrivilegeSetJop* set);

protected:
    // 1 when both hold the same names, in any order; else 0.
    static int CompNameSets(const std::vector<RzString>& a, const std::vector<RzString>& b);
};
