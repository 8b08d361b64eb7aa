#pragma once
// What a declaration leaves in a repository store, counted as its
// administrator sees it: the items, the security bookkeeping and the ACLs and
// privilege sets made for declared items. Tests compare a count taken before
// a cancel or a failure with one taken after it.

#include <ostream>
#include <string>

namespace testsupport {

struct SecurityState {
    int items = 0;              // items of every type but the bookkeeping types
    int itemRows = 0;           // PvoSecItem: one per item whose ACLs were replaced
    int aclRows = 0;            // PvoSecInfo: one per made ACL
    int entryRows = 0;          // PvoSecList: one per entry of a made ACL
    int references = 0;         // the made ACLs' reference counts, summed
    int madeAcls = 0;           // ACLs named "$JopPvoAcl..."
    int madePrivilegeSets = 0;  // privilege sets named "$JopPvoPS..."
    int checkedOut = 0;         // items that some connection holds checked out

    bool operator==(const SecurityState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SecurityState& s);

// Counted through a connection of the sample administrator to the data source.
SecurityState securityState(const std::string& dataSource = "SRVA");

}  // namespace testsupport
