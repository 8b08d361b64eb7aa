/*
 * Turns typed C++ calls into named web service operations. A derived proxy's constructor hands its
 * service address, and in all but the login proxy a header text, to QvrProxy, which sets up the
 * client at once or throws. Operations wrap their arguments with the one-letter helpers and pass
 * them, with the operation's name, to text, number or none according to the result they expect.
 * Control starts at the login proxy, whose logins return a key; the client controller is built
 * with a key and returns handles, and a handle serves as the header text of the remaining
 * controllers.
 */
#pragma once
// One proxy per records-engine web service, each method one operation of it,
// sent by the operation's name with the arguments in order and type.
// Inside the library only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "records/qvrsoapclient.h"

// Holds the SOAP client and the one call path that the derived proxies share. The destructor is
// not virtual, so destroy a proxy through its own type or through a shared_ptr created from that
// type.
class QvrProxy {
public:
    // A proxy stands for one client connection. Sessions that are copies of each other share the
    // proxy through a shared_ptr instead of copying it.
    QvrProxy(const QvrProxy&) = delete;
    QvrProxy& operator=(const QvrProxy&) = delete;

protected:
    // header null: no header handler (the login service).
    QvrProxy(const char* className, const std::string& descriptionAddress, const std::string* header);

    using Args = std::vector<pvo::com::Variant>;
    // Returns a string result as it is and an integer result in decimal, so 42 becomes "42". A
    // result of another type gives an empty string, not an error.
    std::string text(const char* method, Args args);
    // Stricter than text: only an integer or a plain decimal string passes. A decimal beyond 32
    // bits throws QvrError with DISP_E_OVERFLOW, and other results throw it with
    // DISP_E_TYPEMISMATCH.
    std::int32_t number(const char* method, Args args);
    // Passes no place for a result, so whatever the service returns is not read. Failures still
    // throw.
    void none(const char* method, Args args);

    static pvo::com::Variant s(const std::string& v) { return pvo::com::Variant::text(v); }
    // Both l and i take a 32-bit value but build different variants, so swapping them changes the
    // type sent, not the number. Below, ids go as l, while block starts and sizes, key types and
    // the delete mode go as i.
    static pvo::com::Variant l(std::int32_t v) { return pvo::com::Variant::i4(v); }
    static pvo::com::Variant i(std::int32_t v) { return pvo::com::Variant::integer(v); }
    static pvo::com::Variant b(bool v) { return pvo::com::Variant::boolean(v); }
    // Takes the day count with the time as its fraction: 1.25 is 06:00 on 1899-12-31.
    static pvo::com::Variant d(double v) { return pvo::com::Variant::date(v); }

private:
    // Takes the arguments in the operation's own order and reverses them itself, so callers must
    // not. When no result is wanted, it returns a default-constructed variant.
    pvo::com::Variant call(const char* method, Args args, bool wantResult);

    // Only the pointer is kept, so the name must outlive the proxy; the derived classes pass
    // string literals. It appears in the error for a proxy that is not initialized.
    const char* className_;
    QvrSoapClient client_;
    // Set as the constructor's last step, after the address and the header handler have been
    // accepted. If either fails, the constructor throws and no proxy exists.
    bool initialized_ = false;
};

class QvrLoginManager : public QvrProxy {
public:
    // The null header leaves the client without a header handler, since the key that would go
    // there is itself the result of a login.
    explicit QvrLoginManager(const std::string& address) : QvrProxy("QvrLoginManager", address, nullptr) {}
    std::string getDataSourceList() { return text("getDataSourceList", {}); }
    std::string getEngineVersion() { return text("getEngineVersion", {}); }
    std::string integrationLogin(const std::string& username, const std::string& password,
                                 const std::string& datasource, const std::string& host,
                                 const std::string& languageCode) {
        return text("integrationLogin", {s(username), s(password), s(datasource), s(host), s(languageCode)});
    }
    std::string integrationHostLogin(const std::string& userName, std::int32_t hostId, const std::string& hostPassword,
                                     const std::string& dataSource, const std::string& groupListXml,
                                     const std::string& languageCode) {
        // The host goes as a number here and as text in integrationHostLoginByName; the other five
        // arguments keep the same places in both.
        return text("integrationHostLogin",
                    {s(userName), l(hostId), s(hostPassword), s(dataSource), s(groupListXml), s(languageCode)});
    }
    std::string integrationHostLoginByName(const std::string& userName, const std::string& hostName,
                                           const std::string& hostPassword, const std::string& dataSource,
                                           const std::string& groupListXml, const std::string& languageCode) {
        return text("integrationHostLoginByName",
                    {s(userName), s(hostName), s(hostPassword), s(dataSource), s(groupListXml), s(languageCode)});
    }
};

class QvrClientController : public QvrProxy {
public:
    // The key's address is used only while the base class is being constructed; the proxy keeps no
    // pointer to it.
    QvrClientController(const std::string& address, const std::string& key)
        : QvrProxy("QvrClientController", address, &key) {}
    // The handle of one controller service, asked by the operation's name.
    std::string handle(const char* operation) { return text(operation, {}); }
    // No answer is read, but a refusal by the engine still throws, so the caller must be ready for
    // a logout that fails.
    void logout() { none("logout", {}); }
};

class QvrComponentDesignController : public QvrProxy {
public:
    // The handle travels the same way as the client key does in QvrClientController: it becomes
    // the header handler's key. The controllers below are built alike.
    QvrComponentDesignController(const std::string& address, const std::string& handle)
        : QvrProxy("QvrComponentDesignController", address, &handle) {}
    std::string getPickListEntryListForUser(std::int32_t pickListId, std::int32_t userId) {
        return text("getPickListEntryListForUser", {l(pickListId), l(userId)});
    }
    std::string getPickListEntryList(std::int32_t pickListId, std::int32_t blockStart, std::int32_t blockSize) {
        return text("getPickListEntryList", {l(pickListId), i(blockStart), i(blockSize)});
    }
    std::string getProfileListForUserGroup(std::int32_t userId, std::int32_t definitionId) {
        return text("getProfileListForUserGroup", {l(userId), l(definitionId)});
    }
    std::string getDefaultListForUserGroup(std::int32_t userId, std::int32_t definitionId) {
        return text("getDefaultListForUserGroup", {l(userId), l(definitionId)});
    }
    std::string getDefaultImageById(std::int32_t id) { return text("getDefaultImageById", {l(id)}); }
    std::string getProfileImageById(std::int32_t id) { return text("getProfileImageById", {l(id)}); }
};

class QvrConfigurationController : public QvrProxy {
public:
    QvrConfigurationController(const std::string& address, const std::string& handle)
        : QvrProxy("QvrConfigurationController", address, &handle) {}
    std::string getHostList() { return text("getHostList", {}); }
    std::string getEngineConfigValueList() { return text("getEngineConfigValueList", {}); }
    std::string getNextBarCode() { return text("getNextBarCode", {}); }
    std::string getHostByID(std::int32_t hostID) { return text("getHostByID", {l(hostID)}); }
    std::string getEngineConfigValue(const std::string& key, std::int32_t keyType) {
        return text("getEngineConfigValue", {s(key), i(keyType)});
    }
    void setEngineConfigValue(const std::string& key, std::int32_t keyType, const std::string& value) {
        // The key and key type go in the same order and types as in the get and delete calls, so
        // all three name a value by the same pair.
        none("setEngineConfigValue", {s(key), i(keyType), s(value)});
    }
    void deleteEngineConfigValue(const std::string& key, std::int32_t keyType) {
        none("deleteEngineConfigValue", {s(key), i(keyType)});
    }
    std::string getUserConfigValue(std::int32_t userId, const std::string& key) {
        return text("getUserConfigValue", {l(userId), s(key)});
    }
};

class QvrDefinitionController : public QvrProxy {
public:
    QvrDefinitionController(const std::string& address, const std::string& handle)
        : QvrProxy("QvrDefinitionController", address, &handle) {}
    std::string getComponentDefinitionList() { return text("getComponentDefinitionList", {}); }
    std::string getComponentDefinitionById(std::int32_t id) { return text("getComponentDefinitionById", {l(id)}); }
};

class QvrFilePlanComponentController : public QvrProxy {
public:
    QvrFilePlanComponentController(const std::string& address, const std::string& handle)
        : QvrProxy("QvrFilePlanComponentController", address, &handle) {}
    std::int32_t addFilePlanComponent(std::int32_t definitionId, const std::string& filePlanXml, std::int32_t parent) {
        // The answer must be a number. A conversion error is thrown after the service has replied,
        // so it does not prove that nothing was added.
        return number("addFilePlanComponent", {l(definitionId), s(filePlanXml), l(parent)});
    }
    void deleteFilePlanComponent(std::int32_t id, std::int32_t mode) {
        none("deleteFilePlanComponent", {l(id), i(mode)});
    }
    void addTarget(std::int32_t id, const std::string& targetList) { none("addTarget", {l(id), s(targetList)}); }
    std::string getTargetList(std::int32_t view, std::int32_t id, std::int32_t blockStart, std::int32_t blockSize) {
        // The view comes before the component here and in getSourceList, but after it in
        // getFullPathById. Both are plain 32-bit integers, so the compiler does not notice a swap.
        return text("getTargetList", {l(view), l(id), i(blockStart), i(blockSize)});
    }
    std::string getSourceList(std::int32_t view, std::int32_t id, std::int32_t blockStart, std::int32_t blockSize) {
        return text("getSourceList", {l(view), l(id), i(blockStart), i(blockSize)});
    }
    std::string getFilePlanComponentField(std::int32_t id, const std::string& fieldName, bool includeInherited) {
        return text("getFilePlanComponentField", {l(id), s(fieldName), b(includeInherited)});
    }
    std::string getPermissionList(std::int32_t id, std::int32_t host, std::int32_t definitionId) {
        return text("getPermissionList", {l(id), l(host), l(definitionId)});
    }
    // The spelling of the name is part of the call, because the operation is looked up by it;
    // correcting it here would ask for a different operation.
    void supercede(const std::string& list, double date) { none("supercede", {s(list), d(date)}); }
    std::int32_t getFilePlanComponentPrimaryViewId(std::int32_t id) {
        return number("getFilePlanComponentPrimaryViewId", {l(id)});
    }
    std::string getEffectiveUserPermissionsList(std::int32_t id) {
        return text("getEffectiveUserPermissionsList", {l(id)});
    }
    std::string getFilePlanComponentById(std::int32_t id) { return text("getFilePlanComponentById", {l(id)}); }
    std::string getFilePlanComponentStructure(std::int32_t id) {
        return text("getFilePlanComponentStructure", {l(id)});
    }
    std::string getFullPathById(std::int32_t id, std::int32_t view) {
        return text("getFullPathById", {l(id), l(view)});
    }
    // A fault that the server describes arrives as a QvrFault exception, not as a special id, so
    // callers that probe for a free name have to catch it.
    std::int32_t getFilePlanComponentIdByFullPath(const std::string& path) {
        return number("getFilePlanComponentIdByFullPath", {s(path)});
    }
    std::string getAutoClassifyString(const std::string& program, const std::string& object) {
        return text("getAutoClassifyString", {s(program), s(object)});
    }
    std::string getFilePlanComponentsWithChangedPermissions(std::int32_t a, std::int32_t b2, std::int32_t c) {
        // The first argument is sent as an id and the other two as a block range, matching the
        // host, start and size that Qvrinterfaces declares.
        return text("getFilePlanComponentsWithChangedPermissions", {l(a), i(b2), i(c)});
    }
};

class QvrFilePlanDesignController : public QvrProxy {
public:
    QvrFilePlanDesignController(const std::string& address, const std::string& handle)
        : QvrProxy("QvrFilePlanDesignController", address, &handle) {}
    std::string getRelationshipDefinitionList() { return text("getRelationshipDefinitionList", {}); }
    std::string getRelationshipDefinitionListByFPViewID(std::int32_t view) {
        return text("getRelationshipDefinitionListByFPViewID", {l(view)});
    }
    std::string getFilePlanViewByID(std::int32_t view) { return text("getFilePlanViewByID", {l(view)}); }
    std::string getFilePlanViewList(bool onlyRootNavigation) {
        return text("getFilePlanViewList", {b(onlyRootNavigation)});
    }
};

class QvrLifeCycleDesignController : public QvrProxy {
public:
    QvrLifeCycleDesignController(const std::string& address, const std::string& handle)
        : QvrProxy("QvrLifeCycleDesignController", address, &handle) {}
    std::string getDisposalAuthorityList() { return text("getDisposalAuthorityList", {}); }
    std::string getLifeCycleManagementCodeList(std::int32_t blockStart, std::int32_t blockSize) {
        return text("getLifeCycleManagementCodeList", {i(blockStart), i(blockSize)});
    }
    std::string getLifeCyclePhaseDefinitionList(std::int32_t blockStart, std::int32_t blockSize) {
        return text("getLifeCyclePhaseDefinitionList", {i(blockStart), i(blockSize)});
    }
};

class QvrToolsController : public QvrProxy {
public:
    QvrToolsController(const std::string& address, const std::string& handle)
        : QvrProxy("QvrToolsController", address, &handle) {}
    void addAuditEntry(std::int32_t record, std::int32_t action, const std::string& text) {
        // The parameter named text hides the inherited text function inside this body. That does
        // no harm as long as the call goes through none.
        none("addAuditEntry", {l(record), l(action), s(text)});
    }
};

class QvrUserController : public QvrProxy {
public:
    QvrUserController(const std::string& address, const std::string& handle)
        : QvrProxy("QvrUserController", address, &handle) {}
    // The result is a sum of the bits in qvrrights: 12, for instance, is kView (4) plus kReadItem
    // (8).
    std::int32_t getUserActionMask() { return number("getUserActionMask", {}); }
    std::int32_t getuserid() { return number("getuserid", {}); }
};
