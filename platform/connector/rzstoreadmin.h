#pragma once
// Setting up repository stores: what repoadmin does, for the tool and for
// tests. Failures throw RzException like the rest of the connector.
//
// A set-up file is a readable text of sections:
//
//   [datasource SRVA]          file = srva.rzdb, lock-wait = 10000, create = no
//   [group G1]                 description = ...
//   [user JOE]                 password = ..., admin = yes, disabled = yes,
//                              iterations = N, groups = G1, G2
//   [privset PvoReadPS]        privileges = ItemQuery, ItemTypeQuery
//   [acl PvoDocAcl]            entry = public JopPUBLC PvoReadPS  (user|group|public)
//   [itemtype PvoEmail]        class = document (plain|document|part), acl = PvoDocAcl,
//                              attribute = Grp.WendraID : text 1000   (text N|short|long|timestamp)
//                              part = JopBASE : DEFAULTACL
//                              component = Pvovalue
//                              component-attribute = Pvovalue : Pvovalue : text 1024
//   [mimetype text/plain]      suffixes = txt,text,log
//
// "#" starts a comment line. Every store of the file gets the same content.

#include "platform/connector/rzbase.h"

#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace rzadmin {

struct AttributeSpec {
    std::string name;            // "Attr" or "Group.Attr"
    std::int16_t valueType = 1;  // 1 text, 2 short, 3 long, 4 time stamp
    std::int32_t length = 0;
};

struct ComponentSpec {
    std::string name;
    std::vector<AttributeSpec> attributes;
};

struct RelationSpec {
    std::string partType, defaultAcl = "DEFAULTACL";
};

struct ItemTypeSpec {
    std::string name, acl, description;
    std::int16_t classification = 1;  // 1 plain, 2 document, 3 part type
    std::vector<AttributeSpec> attributes;
    std::vector<RelationSpec> relations;
    std::vector<ComponentSpec> components;
};

struct EntrySpec {
    std::int16_t kind = 0;  // 0 user, 1 group, 3 public
    std::string name, privilegeSet;
};

// "text 254", "short", "long", "timestamp"; 7090 otherwise.
PVO_EXPORT AttributeSpec parseAttribute(const std::string& name, const std::string& typeText);

class PVO_EXPORT Store {
public:
    // Opens a store file; with create, makes a new one (refused when the file exists).
    Store(const std::string& path, bool create);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Each adds one thing under its name (a name taken throws 7040, an invalid one 7092) and
    // reads its arguments during the call only. password: the clear text, stored only as a
    // salted PBKDF2-HMAC-SHA256 hash of `iterations` rounds (0 or less: the default);
    // privileges: names as "ItemQuery"; suffixes: as "txt,text,log". A user, group, set or
    // ACL named that is not there throws its "not found" error.
    void addUser(const std::string& name, const std::string& password, bool admin, bool disabled,
                 std::int32_t iterations, const std::string& description = "");
    void setPassword(const std::string& name, const std::string& password, std::int32_t iterations);
    void addGroup(const std::string& name, const std::string& description = "");
    void addMember(const std::string& user, const std::string& group);
    void addPrivilegeSet(const std::string& name, const std::vector<std::string>& privileges,
                         const std::string& description = "");
    void addAcl(const std::string& name, const std::vector<EntrySpec>& entries, const std::string& description = "");
    void addItemType(const ItemTypeSpec& spec);
    void addMimeType(const std::string& mimeType, const std::string& suffixes);

    // One transaction around several adds (without one, each add commits alone); 7080 when
    // the store refuses.
    void begin();
    void commit();

private:
    std::int64_t idOf(const char* sql, const std::string& name, std::uint32_t missingError, const std::string& what);
    sqlite3* db_ = nullptr;
};

// The registry file the connector reads, and its folder.
PVO_EXPORT std::string registryPath();
PVO_EXPORT std::string registryFolder();
// Adds or replaces one line of the registry (created mode 0660 when missing).
PVO_EXPORT void registerDataSource(const std::string& name, const std::string& storeFile, std::int32_t lockWaitMs);
// Name and store file of every registered data source, in registry order.
PVO_EXPORT std::vector<std::pair<std::string, std::string>> registeredDataSources();
// The store file of a registered data source (3013 when unknown).
PVO_EXPORT std::string storePathOf(const std::string& dataSource);

struct LoadOptions {
    std::int32_t iterations = 0;  // above 0: used for every user instead of the file's values
    bool replace = false;         // remove existing store files of the set-up first
};

// Creates every data source of a set-up file under the registry's folder, fills
// each with the file's content and registers it. Returns the names registered.
PVO_EXPORT std::vector<std::string> loadSetup(const std::string& setupFile, const LoadOptions& options = {});

}  // namespace rzadmin
