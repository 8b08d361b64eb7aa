// The repository exports (StartLogging and StoreQzAdminCredentials live
// beside the log and the credential file). Each one that works on the repository is a whole session:
// its own datastore, connected, used and disconnected before it returns.
#include "officemacro/ombrey.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "officemacro/buffers.h"
#include "officemacro/credentials.h"
#include "officemacro/log.h"
#include "officemacro/mime.h"
#include "platform/connector/rz.h"
#include "platform/xml/dom.h"
#include "records/qvrinterfaces.h"
#include "security/rzpvosecurity.h"

using namespace ombrey;

namespace {

const char* orEmpty(const char* text) { return text ? text : ""; }

void logRzException(const RzException& e) {
    logFormat(kLogError, "Exception name: %s, Error state: %s, Error ID: %d, Error code: %d", e.name().c_str(),
              e.errorState().c_str(), static_cast<int>(e.errorId()), static_cast<int>(e.errorCode()));
}

// One repository connection; leaving the scope disconnects, which also rolls
// back a transaction the export left open and ends its check-outs.
class Connection {
public:
    Connection(const char* server, const char* user, const char* password) {
        ds_.connect(orEmpty(server), orEmpty(user), orEmpty(password), RzString());
    }
    ~Connection() {
        try {
            ds_.disconnect();
        } catch (const RzException& e) {
            logRzException(e);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    RzDatastoreJop* operator->() { return &ds_; }
    RzDatastoreJop* get() { return &ds_; }
    void close() { ds_.disconnect(); }

private:
    RzDatastoreJop ds_;
};

// Rolls back unless committed, so a failure anywhere leaves the item as it was.
class Transaction {
public:
    explicit Transaction(RzDatastoreJop* ds) : ds_(ds) { ds_->startTransaction(); }
    ~Transaction() {
        if (!ds_) return;
        try {
            ds_->rollback();
        } catch (const RzException& e) {
            logRzException(e);
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        ds_->commit();
        ds_ = nullptr;
    }

private:
    RzDatastoreJop* ds_;
};

// A records-server session that is logged out on every way out of the export.
class RecordsSession {
public:
    explicit RecordsSession(const char* baseAddress) : q_(orEmpty(baseAddress)) {}
    ~RecordsSession() {
        if (!q_.IsLoggedIn()) return;
        try {
            q_.logout();
        } catch (const std::exception& e) {
            logFormat(kLogError, "Logout from the Qvr server failed: %s", e.what());
        }
    }
    RecordsSession(const RecordsSession&) = delete;
    RecordsSession& operator=(const RecordsSession&) = delete;
    Qvrinterfaces* operator->() { return &q_; }
    Qvrinterfaces* get() { return &q_; }

private:
    Qvrinterfaces q_;
};

// Elements of a list result belong to the caller unless the collection owns them.
template <class T, class F>
void forEachListed(rzCollection* list, F&& f) {
    std::unique_ptr<rzCollection> owner(list);
    if (!list) return;
    std::unique_ptr<rzIterator> it(list->createIterator());
    while (it->more()) {
        RzObject* element = it->next();
        std::unique_ptr<RzObject> held(list->ownsElements() ? nullptr : element);
        if (const T* typed = dynamic_cast<const T*>(element)) f(*typed);
    }
}

bool hasAttribute(const RzString* names, std::int32_t count, const char* wanted) {
    for (std::int32_t i = 0; i < count; ++i)
        if (names[i] == wanted) return true;
    return false;
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Whether the repository would let `user` read the item: an entry of the
// item's ACL for the user, one of the user's groups or the public, holding
// "ItemQuery". The administrator's connection reads what the user cannot.
bool userMayReadItem(RzDatastoreJop* ds, RzDDO& item, const std::string& user) {
    const std::int16_t aclProperty = item.propertyId("SYSROOTATTRS.ACLCODE");
    if (aclProperty == 0) return false;
    const RzString aclName = item.getProperty(aclProperty).asString();
    std::unique_ptr<RzAccessControlListJop> acl(
        ds->datastoreDef()->extension()->authorizationMgmt()->retrieveAccessControlList(aclName));
    if (!acl || !acl->getEntries()) return false;

    std::vector<std::string> groups;
    try {
        forEachListed<RzString>(ds->userMgmt()->listGroupsForUser(user.c_str()),
                                [&](const RzString& group) { groups.push_back(lowerAscii(group.str())); });
    } catch (const RzException& e) {
        if (e.errorId() == rzerr::kUserNotFound) return false;  // no such repository user
        throw;
    }
    const std::string me = lowerAscii(user);
    const rzCollection* entries = acl->getEntries();
    for (std::int32_t i = 1; i <= entries->count(); ++i) {
        const auto* entry = dynamic_cast<const RzACLData*>(entries->elementAt(i));
        if (!entry) continue;
        const std::string name = lowerAscii(entry->getUserName().str());
        bool matches = false;
        switch (entry->getEntryKind()) {
            case RZ_ENTRY_USER: matches = name == me; break;
            case RZ_ENTRY_GROUP: matches = std::find(groups.begin(), groups.end(), name) != groups.end(); break;
            case RZ_ENTRY_PUBLIC: matches = entry->getUserName() == "JopPUBLC"; break;
            default: break;
        }
        const RzPrivilegeSetJop* set = entry->getPrivilegeSet();
        if (matches && (set->hasPrivilege("ItemQuery") || set->hasPrivilege("ItemSuperAccess"))) return true;
    }
    return false;
}

// Whether the logged-in records user may see the record (action bit 8).
bool userMaySeeRecord(Qvrinterfaces* records, std::int32_t recordId) {
    std::string answer;
    try {
        answer = records->getEffectiveUserPermissionsList(recordId);
    } catch (const std::exception&) {
        return false;  // an unknown record, or none of the user's business
    }
    pvo::xml::Document doc;
    if (!doc.loadXML(answer)) return false;
    for (pvo::xml::Node row = doc.documentElement().firstChild(); row; row = row.nextSibling()) {
        if (row.type() != pvo::xml::NodeType::Element) continue;
        const long mask = std::strtol(row.getAttribute("FlPlnCmpntActnMsk").c_str(), nullptr, 10);
        if (mask & 8) return true;
    }
    return false;
}

void setText(RzDDO& item, const char* name, const std::string& value) {
    const std::int16_t id = item.dataId("ATTR", name);
    if (id == 0)
        throw RzException(rzerr::kIndexOutOfRange, std::string("the item type has no attribute ") + name, __FILE__,
                          __func__, __LINE__);
    item.setData(id, RzAny(RzString(value)));
}

void addContentPart(RzDatastoreJop* ds, RzDDO& item, const char* application, const char* clientFile) {
    const std::int16_t partsId = item.dataId("RzParts");
    if (partsId == 0)
        throw RzException(rzerr::kIndexOutOfRange, "the item type holds no parts", __FILE__, __func__, __LINE__);
    RzAny parts = item.getData(partsId);
    std::unique_ptr<RzDDO> made(ds->createDDO("JopBASE", RZ_KIND_PART));
    auto* part = dynamic_cast<RzLobJop*>(made.get());
    if (!part) throw RzException(rzerr::kInvalidArgument, "JopBASE is not a part type", __FILE__, __func__, __LINE__);
    if (const char* mime = mimeTypeForApplication(application)) {
        part->setMimeType(mime);
        logFormat(kLogDetail, "Mime type set to %s", mime);
    }
    part->setContentFromFile(orEmpty(clientFile));
    part->setPartNumber(7);
    parts.asCollection().addElement(made.release());
    item.setData(partsId, parts);
    logFormat(kLogDetail, "Content from client file %s was set successfully", orEmpty(clientFile));
}

// Entry and exit lines, and the failure report every export gives: the
// connector's exception in its own line, anything else as "Unknown error".
template <class Body>
int runExport(const char* name, Body&& body) {
    logFormat(kLogTrace, "+%s", name);
    try {
        if (body() != 0) return -1;
    } catch (const RzException& e) {
        logRzException(e);
        return -1;
    } catch (const std::exception& e) {
        // The records server's refusal and the library's own failures say why.
        logFormat(kLogError, "%s failed: %s", name, e.what());
        return -1;
    } catch (...) {
        logMessage(kLogError, "Unknown error");
        return -1;
    }
    logFormat(kLogTrace, "-%s", name);
    return 0;
}

}  // namespace

extern "C" {

int GetServerList(char** buffer) {
    return runExport("GetServerList", [&] {
        RzDatastoreJop ds;
        rzCollection* list = ds.listDataSources();
        logMessage(kLogDetail, "got list of datasources");
        std::string names;
        forEachListed<RzServerDef>(list, [&](const RzServerDef& def) { names += def.getName().str() + ";"; });
        return names.empty() || appendBufferText(buffer, names) ? 0 : -1;
    });
}

int CreateEmptyItem(const char* server, const char* user, const char* password, char** pid, const char* itemType) {
    return runExport("CreateEmptyItem", [&] {
        if (!pid || !*pid) {
            logMessage(kLogError, "No buffer for the result");
            return -1;
        }
        Connection ds(server, user, password);
        std::unique_ptr<RzDDO> item(ds->createDDO(orEmpty(itemType), RZ_KIND_ITEM));
        const RzPidJop& pidObject = item->getPidObject();
        item->add();
        const std::string pidText = pidObject.pidString().str();
        logFormat(kLogDetail, "Created empty %s item with a PID of: %s", orEmpty(itemType), pidText.c_str());
        if (!replaceBufferText(pid, pidText)) {
            item->del();  // an item the macro cannot name would be left behind for good
            return -1;
        }
        item.reset();
        ds.close();
        return 0;
    });
}

int UpdateQzItem(const char* server, const char* user, const char* password, const char* componentName,
                 const char* componentTitle, const char* application, const char* clientFile, const char* pid,
                 int recordId, const char* recordsAddress, int recordHostId, const char* recordsDataSource,
                 const char* credentialDir) {
    return runExport("UpdateQzItem", [&] {
        logFormat(kLogDetail, "Attempt to get admin credentials for %s from directory %s", orEmpty(server),
                  orEmpty(credentialDir));
        std::string adminUser;
        SecretText adminPassword;
        if (!getAdminCredentials(server, credentialDir, adminUser, adminPassword)) {
            logFormat(kLogError, "Cannot read the admin credentials for %s", orEmpty(server));
            return -1;
        }
        logFormat(kLogDetail, "Got password for %s on %s", adminUser.c_str(), orEmpty(server));
        Connection ds(server, adminUser.c_str(), adminPassword.text.c_str());

        std::unique_ptr<RzDDO> item(ds->createDDO(RzString(orEmpty(pid))));
        item->retrieve();
        logMessage(kLogDetail, "RzDDO retrieved successfully.");

        // The records login proves who the caller is; the administrator then
        // acts only on an item and a record that this caller may see.
        logMessage(kLogDetail, "Logging in to Qvr server.");
        RecordsSession records(recordsAddress);
        records->integrationLogin(orEmpty(user), orEmpty(password), orEmpty(recordsDataSource), orEmpty(server), "");
        if (!userMaySeeRecord(records.get(), recordId)) {
            logFormat(kLogError, "User %s has no rights on record %d", orEmpty(user), recordId);
            return -1;
        }

        // The declared state, the content part and the new ACLs land together or not at all.
        Transaction transaction(ds.get());
        try {
            ds->checkOut(item.get());
        } catch (const RzException& e) {
            if (e.errorId() != rzerr::kCheckedOutElsewhere) throw;
            logFormat(kLogError, "Item %s is being changed by another caller; try again when it is done", orEmpty(pid));
            return -1;
        }
        logMessage(kLogDetail, "RzDDO checked out successfully.");
        // The caller's right is read from the item as it stands under the check-out: another
        // caller's update may have given it new ACLs since it was first read.
        item->retrieve();
        if (!userMayReadItem(ds.get(), *item, orEmpty(user))) {
            logFormat(kLogError, "User %s may not read item %s", orEmpty(user), orEmpty(pid));
            return -1;
        }
        const std::string recordIds = "1::" + std::to_string(recordId) + ":";
        setText(*item, "FlPlnCmpntNm", orEmpty(componentName));
        setText(*item, "FlPlnCmpntTtl", orEmpty(componentTitle));
        setText(*item, "WendraID", recordIds);
        setText(*item, "Wendra", "yes");
        logFormat(kLogDetail, "Set item's attribute WendraID to: %s, Wendra to: yes", recordIds.c_str());
        addContentPart(ds.get(), *item, application, clientFile);
        item->update();
        logMessage(kLogDetail, "RzDDO updated successfully.");

        logMessage(kLogDetail, "Executing ACL logic.");
        logMessage(kLogDetail, "Constructing RzPvoSecurity object.");
        RzPvoSecurity security(ds.get(), records.get(), recordHostId);
        logMessage(kLogDetail, "Invoking ReEvaluate.");
        if (security.ReEvaluate(item.get(), false, false) != 0) {
            logMessage(kLogError, "ReEvaluate failed.");
            throw std::runtime_error("ReEvaluate failed");
        }
        logMessage(kLogDetail, "ACL logic completed successfully.");
        ds->checkIn(item.get());
        transaction.commit();
        logMessage(kLogDetail, "RzDDO checked in successfully.");
        logMessage(kLogDetail, "Transaction committed successfully.");
        item.reset();
        ds.close();
        return 0;
    });
}

int GetRecordEnabledItemTypes(const char* server, const char* user, const char* password, char** buffer) {
    return runExport("GetRecordEnabledItemTypes", [&] {
        Connection ds(server, user, password);
        std::int32_t typeCount = 0;
        std::unique_ptr<RzString[]> types(ds->listEntityNames(typeCount));
        std::string names;
        for (std::int32_t i = 0; types && i < typeCount; ++i) {
            std::int32_t attrCount = 0;
            std::unique_ptr<RzString[]> attrs(ds->listEntityAttrNames(types[i], attrCount));
            if (hasAttribute(attrs.get(), attrCount, "Wendra") && hasAttribute(attrs.get(), attrCount, "WendraID"))
                names += types[i].str() + ";";
        }
        types.reset();
        ds.close();
        return names.empty() || appendBufferText(buffer, names) ? 0 : -1;
    });
}

int DeleteItem(const char* server, const char* user, const char* password, const char* pid, const char* itemType) {
    return runExport("DeleteItem", [&] {
        Connection ds(server, user, password);
        std::unique_ptr<RzDDO> item(ds->createDDO(RzString(orEmpty(pid))));
        // A declared item goes with what its declaration made: its bookkeeping, the reference
        // counts of its made ACLs, and the ACLs and privilege sets it was the last user of.
        // The ACLs go after the item, which uses them until then.
        Transaction transaction(ds.get());
        item->del();
        if (const std::int32_t rc = RzPvoSecurity(ds.get()).Release(item.get()); rc != 0) {
            logFormat(kLogError, "Cannot release the ACLs of item %s, rc=%d", orEmpty(pid), static_cast<int>(rc));
            return -1;
        }
        transaction.commit();
        logFormat(kLogDetail, "Deleted %s item with a PID of: %s", orEmpty(itemType), orEmpty(pid));
        item.reset();
        ds.close();
        return 0;
    });
}

}  // extern "C"
