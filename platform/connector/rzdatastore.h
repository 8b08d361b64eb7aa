#pragma once
// One connection to one data source of the repository, and the management
// objects reached through it (definitions, authorization, users, MIME types).
//
// Data sources are listed in a registry file: $RZ_DATASOURCES, else
// $RZ_REPOSITORY/datasources, else $PVOROOT/repository/datasources. One line per
// data source: name, a tab, the store file (relative paths are taken from the
// registry's folder), optionally a tab and the lock wait in milliseconds.

#include "platform/connector/rzacl.h"
#include "platform/connector/rzddo.h"

#include <memory>
#include <vector>

class RzDatastoreDefJop;
class RzUserMgmtJop;
class RzAuthorizationMgmtJop;

namespace rzimpl {
struct Connection;
}

constexpr std::int16_t RZ_QUERY_PATH = 7;  // the only query kind

// Every call but the constructor, the destructor and isConnected throws RzException; calls
// that need a connection throw 7001 without one. Arguments are read during the call only.
class PVO_EXPORT RzDatastoreJop {
public:
    RzDatastoreJop();   // no I/O
    ~RzDatastoreJop();  // disconnects; never throws
    RzDatastoreJop(const RzDatastoreJop&) = delete;
    RzDatastoreJop& operator=(const RzDatastoreJop&) = delete;

    // dataSource: a name of the registry (case ignored); userId and password: the store's
    // account, checked against its salted hash. connectString must be "" or null. 7002 when
    // already connected.
    void connect(const RzString& dataSource, const RzString& userId, const RzString& password,
                 const RzString& connectString = RzString());
    // Rolls back an open transaction and ends the connection's check-outs; none: no effect.
    void disconnect();
    bool isConnected() const;

    RzString datastoreName() const;  // the registry spelling
    RzString userName() const;       // the stored spelling

    rzCollection* listDataSources() const;  // new RzServerDef elements; caller deletes them and the collection

    // New data objects, which the caller deletes; they belong to this connection and must not
    // outlive it. By item type (nothing stored until add), or bound to the stored item of a
    // persistent id ("<type>.<id>", 7004 when malformed; its attributes are read by retrieve).
    RzDDO* createDDO(const RzString& itemType, std::int16_t kind);  // kind 1 item, 128 part (an RzLobJop)
    RzDDO* createDDO(const RzString& pid);
    RzDDO* createDDO(const RzPidJop& pid);
    // A child of a component type of the item type (7011 when it has none), to add to a parent.
    RzDDO* createChildDDO(const RzString& itemType, const RzString& componentType);

    // Path query (kind 7) with options "MAX_RESULTS", "RETRIEVE_OPTION", closed by "End".
    // The RzAny owns a collection of RzDDO in result order.
    RzAny evaluate(const RzString& query, std::int16_t queryKind, const RzNVPair* options);

    // ddo: a stored item of this connection, borrowed. A check-out keeps other connections
    // from changing it until checkIn or the end of this connection.
    void checkOut(RzDDO* ddo);
    void checkIn(RzDDO* ddo);

    // One transaction at a time (another start throws); without one, each change commits alone.
    void startTransaction();
    void commit();    // no open transaction: no effect
    void rollback();  // no open transaction: no effect
    bool inTransaction() const;

    // Owned by the datastore and valid while it lives.
    RzUserMgmtJop* userMgmt();
    RzDatastoreDefJop* datastoreDef();

    rzCollection* listEntities();  // new RzItemTypeDefJop elements; caller deletes them and the collection
    // count receives the number of names.
    RzString* listEntityNames(std::int32_t& count);                                // caller delete[]s; null when none
    RzString* listEntityAttrNames(const RzString& itemType, std::int32_t& count);  // the same

    rzimpl::Connection& connection() const;  // for the layer itself; throws 7001 when unconnected

private:
    std::unique_ptr<rzimpl::Connection> c_;
    std::unique_ptr<RzDatastoreDefJop> def_;
    std::unique_ptr<RzUserMgmtJop> users_;
};

// Item type definitions.
class PVO_EXPORT rzEntityDef : public RzObject {
public:
    // name: the item type's name; copied.
    explicit rzEntityDef(const RzString& name);
    ~rzEntityDef() override;
    RzString getName() const { return name_; }

protected:
    RzString name_;
};

// A relation from an item type to a target item type, with the ACL its links get.
class PVO_EXPORT RzItemTypeRelationDefJop : public RzObject {
public:
    // Both names are copied; the getters return copies.
    RzItemTypeRelationDefJop(const RzString& target, const RzString& defaultAcl);
    RzString getDefaultACLName() const { return defaultAcl_; }
    RzString getTargetItemTypeName() const { return target_; }
    RzItemTypeRelationDefJop* copy() const override;

private:
    RzString target_, defaultAcl_;
};

constexpr std::int16_t RZ_CLASS_PLAIN = 1;
constexpr std::int16_t RZ_CLASS_DOCUMENT = 2;
constexpr std::int16_t RZ_CLASS_PART = 3;

class PVO_EXPORT RzItemTypeDefJop : public rzEntityDef {
public:
    // classification: RZ_CLASS_PLAIN, _DOCUMENT or _PART; the ACL by name and code. Everything is
    // copied in, and the getters return copies.
    RzItemTypeDefJop(const RzString& name, std::int16_t classification, const RzString& aclName, std::int32_t aclCode,
                     const RzString& description, const std::vector<RzItemTypeRelationDefJop>& relations);
    std::int16_t getClassification() const { return classification_; }
    RzString getItemTypeACLName() const { return aclName_; }
    std::int32_t getItemTypeACLCode() const { return aclCode_; }
    RzString getDescription() const { return description_; }
    rzCollection* retrieveItemTypeRelations() const;  // new elements; caller deletes them and the collection
    RzItemTypeDefJop* copy() const override;

private:
    std::int16_t classification_;
    RzString aclName_;
    std::int32_t aclCode_;
    RzString description_;
    std::vector<RzItemTypeRelationDefJop> relations_;
};

// ACLs and privilege sets of the connection's store; changes need an administrator (7021
// otherwise). The ACL and set arguments are borrowed; the RzException says why a call failed.
class PVO_EXPORT RzAuthorizationMgmtJop {
public:
    // datastore: borrowed, connected, and outliving this object.
    explicit RzAuthorizationMgmtJop(RzDatastoreJop* datastore);

    // Null when absent ("DEFAULTACL" is never stored). Caller deletes.
    RzAccessControlListJop* retrieveAccessControlList(const RzString& name);
    RzAccessControlListJop* retrieveAccessControlList(std::int32_t code);
    rzCollection* listAccessControlLists();                  // ordered by code; caller deletes elements and collection
    void addAccessControlList(RzAccessControlListJop* acl);  // sets the new code
    void updateAccessControlList(RzAccessControlListJop* acl);
    void deleteAccessControlList(RzAccessControlListJop* acl);

    RzPrivilegeSetJop* retrievePrivilegeSet(const RzString& name);  // null when absent
    rzCollection* listPrivilegeSets();                              // ordered by code
    // The sets holding as many privileges as given, among them each one given; ordered by code.
    rzCollection* listPrivilegeSets(const std::vector<RzString>& privileges);
    void addPrivilegeSet(RzPrivilegeSetJop* set);  // sets the new code
    void deletePrivilegeSet(RzPrivilegeSetJop* set);

private:
    RzDatastoreJop* ds_;
};

class PVO_EXPORT RzDatastoreExtJop {
public:
    // datastore: borrowed, outliving this object; what it gives is its own and lives with it.
    explicit RzDatastoreExtJop(RzDatastoreJop* datastore);
    ~RzDatastoreExtJop();
    RzAuthorizationMgmtJop* authorizationMgmt();

private:
    std::unique_ptr<RzAuthorizationMgmtJop> auth_;
};

class PVO_EXPORT RzDatastoreDefJop {
public:
    // datastore: borrowed, outliving this object; extension() is this object's own.
    explicit RzDatastoreDefJop(RzDatastoreJop* datastore);
    ~RzDatastoreDefJop();
    rzCollection* listEntities();                                // as RzDatastoreJop::listEntities
    RzItemTypeDefJop* retrieveEntity(const RzString& itemType);  // caller deletes; 7011 when unknown
    RzDatastoreExtJop* extension();

private:
    RzDatastoreJop* ds_;
    std::unique_ptr<RzDatastoreExtJop> ext_;
};

class PVO_EXPORT RzUserMgmtJop {
public:
    // datastore: borrowed, outliving this object.
    explicit RzUserMgmtJop(RzDatastoreJop* datastore);
    // New RzString group names ordered by name; caller deletes elements and collection.
    rzCollection* listGroupsForUser(const RzString& userId);

private:
    RzDatastoreJop* ds_;
};

class PVO_EXPORT RzMimeTypeDefJop : public RzObject {
public:
    // mimeType as "application/pdf"; suffixes as getSuffixes gives them. Copied.
    RzMimeTypeDefJop(std::int32_t id, const RzString& mimeType, const RzString& suffixes);
    RzString getMimeType() const { return mimeType_; }
    RzString getSuffixes() const { return suffixes_; }  // lower case, separated by ","
    std::int32_t getId() const { return id_; }
    RzMimeTypeDefJop* copy() const override;

private:
    std::int32_t id_;
    RzString mimeType_, suffixes_;
};

class PVO_EXPORT RzMimeTypeMgmtJop {
public:
    // datastore: borrowed, connected, and outliving this object.
    explicit RzMimeTypeMgmtJop(RzDatastoreJop* datastore);
    rzCollection* listMimeTypes();  // in definition order; caller deletes elements and collection
    RzMimeTypeDefJop* retrieveMimeType(const RzString& mimeType);  // caller deletes; 7015 when absent

private:
    RzDatastoreJop* ds_;
};

class PVO_EXPORT RzDatastoreAdminJop {
public:
    // datastore: borrowed, outliving this object; mimeTypeMgmt() is this object's own.
    explicit RzDatastoreAdminJop(RzDatastoreJop* datastore);
    ~RzDatastoreAdminJop();
    RzMimeTypeMgmtJop* mimeTypeMgmt();

private:
    std::unique_ptr<RzMimeTypeMgmtJop> mime_;
};
