#pragma once
// Data objects: an item, a part (RzLobJop) or a child component of a
// repository store. A data object is bound to the datastore that made it and
// must not outlive it. Data items are numbered from 1: the attributes in
// definition order ("Attr" or "Group.Attr"), then "RzParts", then one child
// collection per child component type.

#include "platform/connector/rzbase.h"

#include <memory>

class RzDatastoreJop;

// Retrieve option bits (also the values of "RETRIEVE_OPTION").
constexpr std::int32_t RZ_RETRIEVE_ATTRIBUTES = 2;
constexpr std::int32_t RZ_RETRIEVE_PARTS = 128;
constexpr std::int32_t RZ_RETRIEVE_CONTENT = 512;
constexpr std::int32_t RZ_RETRIEVE_CHILDREN = 2048;
constexpr std::int32_t RZ_RETRIEVE_CHECKOUT = 16384;

// Creation kind codes of createDDO.
constexpr std::int16_t RZ_KIND_ITEM = 1;
constexpr std::int16_t RZ_KIND_PART = 128;

// Data item "type" property values.
constexpr std::int16_t RZ_DATA_ATTRIBUTE = 1;
constexpr std::int16_t RZ_DATA_PARTS = 2;
constexpr std::int16_t RZ_DATA_CHILDREN = 3;

// Data item "valuetype" property values.
constexpr std::int16_t RZ_VALUE_COLLECTION = 0;
constexpr std::int16_t RZ_VALUE_TEXT = 1;
constexpr std::int16_t RZ_VALUE_SHORT = 2;
constexpr std::int16_t RZ_VALUE_LONG = 3;
constexpr std::int16_t RZ_VALUE_TIMESTAMP = 4;

namespace rzimpl {
struct DdoState;
struct Access;
}  // namespace rzimpl

// Every call may throw RzException: a data item id or property index out of range is 7012;
// the store's calls (add, retrieve, update, del) are checked against the object's ACL.
class PVO_EXPORT RzDDO : public RzObject {
public:
    // Unbound: only a datastore's createDDO makes one that can be stored. A copy takes the
    // values, the binding and the datastore (borrowed, as the original's).
    RzDDO();
    RzDDO(const RzDDO& other);
    RzDDO& operator=(const RzDDO& other);
    ~RzDDO() override;

    // The item type's name and the persistent id ("<type>.<id>", empty before add); the
    // RzPidJop is the object's own and lives with it.
    RzString objectType() const;
    RzPidJop& getPidObject();
    const RzPidJop& getPidObject() const;
    RzString pidString() const;

    // Data items by id from 1 (see above); names as "Attr" or "Group.Attr", case ignored.
    // getData returns a copy (a child collection by reference: it stays the object's);
    // setData copies the value, which must fit the attribute (7090, 7091 otherwise).
    std::int16_t dataCount() const;
    RzString dataName(std::int16_t id) const;
    RzString dataNameSpace(std::int16_t id) const;    // "ATTR", "PARTS" or "CHILD"
    std::int16_t dataId(const RzString& name) const;  // 0 when absent
    std::int16_t dataId(const RzString& nameSpace, const RzString& name) const;
    RzAny getData(std::int16_t id) const;
    void setData(std::int16_t id, const RzAny& value);
    void setNull(std::int16_t id);

    // A data item's properties from 1 ("type", "valuetype", ...), as copies.
    std::int16_t dataPropertyCount(std::int16_t id) const;
    RzString dataPropertyName(std::int16_t id, std::int16_t index) const;
    RzAny getDataProperty(std::int16_t id, std::int16_t index) const;

    // Object properties, from 1: "SYSROOTATTRS.ACLCODE" (writable: an ACL name),
    // "RZSYS.PID", "RZSYS.CREATEDBY", "RZSYS.CREATED", "RZSYS.CHANGEDBY",
    // "RZSYS.CHANGED", and on items "RZSYS.CHECKEDOUTBY".
    std::int16_t propertyCount() const;
    RzString propertyName(std::int16_t index) const;
    RzAny getProperty(std::int16_t index) const;
    std::int16_t propertyId(const RzString& name) const;
    void setProperty(std::int16_t index, const RzAny& value);

    // add stores a new object (and its parts and children) and gives it its id; retrieve
    // reads the stored one again (option: RZ_RETRIEVE_... bits); update writes what changed;
    // del deletes it. Inside a transaction of the datastore they commit with it.
    void add();
    void retrieve();  // attributes, parts and children, without content
    void retrieve(std::int32_t option);
    void update();
    void del();

    // Borrowed: the datastore that made the object; null for an unbound one.
    RzDatastoreJop* getDatastore() const;

    RzDDO* copy() const override;

protected:
    std::unique_ptr<rzimpl::DdoState> d_;
    friend struct rzimpl::Access;
};

// A part. Its content is read from a client file when the part is stored.
class PVO_EXPORT RzLobJop : public RzDDO {
public:
    // As RzDDO's; a copy takes the content too.
    RzLobJop();
    RzLobJop(const RzLobJop& other);
    RzLobJop& operator=(const RzLobJop& other);
    ~RzLobJop() override;

    // The content's type, as "application/pdf": any text up to 128 characters (copied).
    void setMimeType(const RzString& mimeType);
    RzString getMimeType() const;
    // The part's number within its item.
    void setPartNumber(std::int32_t number);
    std::int32_t getPartNumber() const;
    void setContentFromFile(const RzString& path);  // read when the part is stored (7081)
    void setContent(const std::string& bytes);      // content in memory
    std::string getContent();                       // loads it when needed ("ItemQuery" on the part)
    void setContentChanged();                       // the next update of the item writes this part
    // path: a file of this machine, created or replaced with the content (loaded as needed).
    void writeContentToFile(const RzString& path);

    RzLobJop* copy() const override;
};
