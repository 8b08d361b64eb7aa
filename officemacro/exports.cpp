// The repository exports (StartLogging and StoreQzAdminCredentials live
// beside the log and the credential file). Each one that works on the repository is a whole session:
// its own datastore, connected, used and disconnected before it returns.
#include "officemacro/ombrey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// The connector's failure in words, as the macro's user reads it: what went wrong, then the
// connector's own account of it (which names the server, the user, the item or the right).
std::string reasonOf(const RzException& e) {
    std::string lead;
    switch (e.errorId()) {
        case rzerr::kLogonRefused: lead = "the repository refused the user name or password"; break;
        case rzerr::kAccountDisabled: lead = "the repository account is disabled"; break;
        case rzerr::kDataSourceUnknown: lead = "the repository server is not known or cannot be reached"; break;
        case rzerr::kPrivilegeMissing: lead = "the user lacks the repository right for this"; break;
        case rzerr::kAdministratorNeeded: lead = "this needs a repository administrator"; break;
        case rzerr::kObjectNotFound:
        case rzerr::kBadPid: lead = "the item does not exist in the repository"; break;
        case rzerr::kItemTypeNotFound: lead = "the repository knows no such item type"; break;
        case rzerr::kCheckedOutElsewhere: lead = "the item is being changed by another caller"; break;
        case rzerr::kStoreLocked: lead = "the repository is busy with another caller's change; try again"; break;
        case rzerr::kTextTooLong: lead = "a value is longer than the repository takes"; break;
        default: {
            // "FRN=nnnn <condition>": the condition in words.
            lead = e.text().str();
            if (lead.rfind("FRN=", 0) == 0 && lead.find(' ') != std::string::npos) lead.erase(0, lead.find(' ') + 1);
        }
    }
    const std::string detail = e.textCount() > 1 ? e.text(1).str() : std::string();
    return detail.empty() ? lead : lead + " (" + detail + ")";
}

void logRzException(const RzException& e, const char* what = "The repository connection") {
    logFormat(kLogError, "%s failed: %s", what, reasonOf(e).c_str());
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

// Sets a text attribute; a value longer than the attribute takes is refused by its name, its
// length and the limit, never cut.
void setText(RzDDO& item, const char* name, const std::string& value, const char* what) {
    const std::int16_t id = item.dataId("ATTR", name);
    if (id == 0)
        throw RzException(rzerr::kIndexOutOfRange, std::string("the item type has no attribute ") + name, __FILE__,
                          __func__, __LINE__);
    try {
        item.setData(id, RzAny(RzString(value)));
    } catch (const RzException& e) {
        if (e.errorId() != rzerr::kTextTooLong) throw;
        const std::string detail = e.textCount() > 1 ? e.text(1).str() : std::string();
        const std::size_t than = detail.rfind("longer than ");
        std::size_t characters = 0;
        for (unsigned char c : value) characters += (c & 0xC0) != 0x80;
        std::string shown = value.substr(0, 40);
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
        if (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0x80) != 0) shown.pop_back();
        throw std::runtime_error(std::string("the ") + what + " \"" + shown +
                                 (shown.size() < value.size() ? "..." : "") + "\" holds " + std::to_string(characters) +
                                 " characters; the item's " + name + " takes at most " +
                                 (than == std::string::npos ? std::string("fewer") : detail.substr(than + 12)));
    }
}

// The largest document the repository stores as one part.
constexpr off_t kMaxDocumentBytes = 1000000000;

// The client file, read whole before the repository is touched: a file that blocks while it is
// read (a pipe, a slow share) would otherwise hold the store's write lock against every other
// filing. Only a regular file is a document.
std::string readDocument(const char* clientFile) {
    const std::string path = orEmpty(clientFile);
    if (path.empty()) throw std::runtime_error("no document was given");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw std::runtime_error("cannot open the document " + path + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw std::runtime_error("cannot read the document " + path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw std::runtime_error("the document " + path + " is a folder, not a file");
    if (!S_ISREG(st.st_mode)) throw std::runtime_error("the document " + path + " is not a regular file");
    if (st.st_size > kMaxDocumentBytes)
        throw std::runtime_error("the document " + path + " holds " + std::to_string(st.st_size) +
                                 " bytes; the repository takes at most " + std::to_string(kMaxDocumentBytes));
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error("cannot read the document " + path + ": " + std::strerror(errno));
        if (got == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
        if (bytes.size() > static_cast<std::size_t>(kMaxDocumentBytes))
            throw std::runtime_error("the document " + path + " grew past the " + std::to_string(kMaxDocumentBytes) +
                                     " bytes the repository takes while it was read");
    }
    return bytes;
}

void addContentPart(RzDatastoreJop* ds, RzDDO& item, const char* application, const char* clientFile,
                    const std::string& content) {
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
    part->setContent(content);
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
        logRzException(e, name);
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
        const std::string content = readDocument(clientFile);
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
        setText(*item, "FlPlnCmpntNm", orEmpty(componentName), "name");
        setText(*item, "FlPlnCmpntTtl", orEmpty(componentTitle), "title");
        setText(*item, "WendraID", recordIds, "record id list");
        setText(*item, "Wendra", "yes", "declared state");
        logFormat(kLogDetail, "Set item's attribute WendraID to: %s, Wendra to: yes", recordIds.c_str());
        addContentPart(ds.get(), *item, application, clientFile, content);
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
