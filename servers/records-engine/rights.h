#pragma once
// Who may call each operation: one row per operation of every service, checked before the
// operation runs. An operation without a row is refused to everyone, so a new one is closed
// until its right is written down here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "servers/records-engine/service.h"

namespace engine::rights {

enum class Need {
    Open,     // no session: the login manager's calls
    Session,  // any logged-in caller
    Admin,    // the engine's administrator
    OwnUser,  // the user id argument names the caller (0 = the caller), else the administrator
    Global,   // bits of the caller's own action mask (the declare right)
    Mask,     // bits of the caller's mask on each component the argument names
    Remove,   // forced removal (mode argument 3): the administrator; else the modify right on it
};

// Which components a Mask right is checked on.
enum class On {
    Id,              // the argument is a component id
    Items,           // every FlPlnCmpntID of the argument's <List><Item .../></List>
    SupersedeItems,  // those of its items that are in the supersede view (QzSprsdViewID)
    Stream,          // the component of the content stream the argument names
    // The component argument, unless the field argument after it names a column that every
    // session sees in the file plan's lists (id, definition, name, title).
    UnlistedField,
    // The component argument, when one item of the list argument after it is in a hierarchical
    // view: such a link files the item under the component, as adding one does.
    HierarchicalParent,
    // The component that the argument's XML names (FlPlnCmpntID), or that of the kept charge-out
    // or reservation whose id the argument is.
    NamedInXml,
    ChargeOut,
    Reservation,
};

struct Right {
    Need need;
    std::size_t arg = 0;
    std::int32_t bits = 0;
    On on = On::Id;
};

struct Row {
    std::string service;  // namespace word
    std::string operation;
    std::vector<Right> rights;  // every one must hold
};

const std::vector<Row>& table();
// The row of an operation, or null.
const Row* rowFor(const std::string& service, const std::string& operation);
// Refuses the call (fault 1302, or 1101 for a component that does not exist) unless the caller
// holds every right of its row.
void check(Call& c);

}  // namespace engine::rights
