#pragma once
// The inner state of a data object (inside the layer only).

#include "platform/connector/rzdatastore.h"
#include "platform/connector/store.h"

namespace rzimpl {

enum ObjKind { K_NONE = 0, K_ITEM = 1, K_PART = 2, K_CHILD = 3 };

struct DataItem {
    std::string name;
    std::int16_t ns = RZ_DATA_ATTRIBUTE;
    int attr = -1;  // index into the layout's attributes
    RzAny value;
    bool changed = false;
    rzCollection coll{true};
    bool setBack = false;
};

struct DdoState {
    RzDatastoreJop* ds = nullptr;
    ObjKind kind = K_NONE;
    TypePtr type;                        // item type; part type of a part; root item type of a child
    const ComponentDef* comp = nullptr;  // a child's component type (kept alive by type)
    std::string typeName;
    std::int64_t id = 0, rootId = 0;
    RzPidJop pid;
    std::vector<DataItem> items;

    std::string aclName;    // "SYSROOTATTRS.ACLCODE"
    std::string storedAcl;  // as retrieved
    bool aclSet = false;
    std::string createdBy, created, changedBy, changed, checkedOutBy;

    bool partsLoaded = false, childrenLoaded = false;
    std::vector<std::int64_t> loadedParts, loadedChildren;

    // Parts.
    std::string mime;
    std::int32_t partNumber = 0;
    bool contentLoaded = false;
    // Retrieved with its content, which stays in the store until it is read: a part's bytes can
    // be many megabytes and an ACL change only rewrites them as they are.
    bool contentInStore = false;
    std::string content;
    std::string contentFile;
    bool contentDirty = false;  // new bytes or a file to write
    bool partDirty = false;     // mime type, part number or a setContentChanged mark

    const std::vector<AttrDef>& attrs() const;
};

struct Access {
    static DdoState& state(RzDDO& ddo) { return *ddo.d_; }
    static const DdoState& state(const RzDDO& ddo) { return *ddo.d_; }
};

struct StoredRow {
    int kind = 0;  // 0 when there is no such object
    std::int64_t typeId = 0, rootId = 0;
    bool hasAcl = false;
    std::int64_t aclCode = 0;
};
StoredRow storedRow(Connection& c, std::int64_t id);
// The stored row of an object, checked against what the object says it is (7010 otherwise).
StoredRow requireStored(Connection& c, DdoState& s);

// A new unstored object with all its data items null and empty collections.
RzDDO* newObject(RzDatastoreJop* ds, ObjKind kind, TypePtr type, const ComponentDef* comp);
// Loads the stored state (no privilege check; callers check).
void loadObject(Connection& c, DdoState& s, std::int32_t option);
// An object bound to a stored id, not loaded; 7010 when the id names nothing of that type.
RzDDO* boundObject(RzDatastoreJop* ds, std::int64_t id, bool mustExist);
// The ACL deciding access to an object (a part's item ACL for "DEFAULTACL", a child's root's).
std::int64_t effectiveAcl(Connection& c, std::int64_t objectId);
// Checks the object out to this connection inside the current write (rules of checkOut).
void checkOutItem(Connection& c, std::int64_t itemId, const std::string& what);

void checkRetrieveOption(std::int32_t option);

}  // namespace rzimpl
