#pragma once
// One session with the records engine's web services: initialise with the
// base address, log in, call operations, log out.
//
// Failures are thrown as QvrError (the message text); each operation traces
// its failure once at level 1 under module "Jovrane" and its own name.
// Out-of-memory failures of the call layer arrive as pvo::com::ComError.
// A session belongs to the thread that made it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/export.h"
#include "records/qvrerror.h"

class QvrLoginManager;
class QvrClientController;
class QvrComponentDesignController;
class QvrConfigurationController;
class QvrDefinitionController;
class QvrFilePlanComponentController;
class QvrFilePlanDesignController;
class QvrLifeCycleDesignController;
class QvrToolsController;
class QvrUserController;

class PVO_EXPORT Qvrinterfaces {
public:
    // Neither initialised nor logged in.
    Qvrinterfaces();
    // Initialises at once; a failure is traced, not thrown (see IsInitialized).
    explicit Qvrinterfaces(const std::string& baseAddress);
    // A copy is the same server session: it shares the source's proxies.
    Qvrinterfaces(const Qvrinterfaces& other);
    Qvrinterfaces& operator=(const Qvrinterfaces& other);
    // Releases the proxies; does not log out.
    ~Qvrinterfaces();

    // baseAddress: the engine's web root ("http://host:8080/", the "/" may be left off) or the
    // endpoint the other entry points take ("http://host:8080/services"); empty means the
    // default (PVO_RECORDS_URL, else http://localhost/). An address it cannot use fails with
    // "Unable to initialize SOAPClient object: " and the description address with the reason.
    void initialize(const std::string& baseAddress);
    bool IsInitialized() const;
    bool IsLoggedIn() const;

    // Logins; each returns the client key.
    std::string integrationLogin(const std::string& username, const std::string& password,
                                 const std::string& datasource, const std::string& host,
                                 const std::string& languageCode);
    std::string integrationHostLogin(const std::string& userName, std::int32_t hostId, const std::string& hostPassword,
                                     const std::string& dataSource, const std::string& groupListXml,
                                     const std::string& languageCode);
    std::string integrationHostLoginByName(const std::string& userName, const std::string& hostName,
                                           const std::string& hostPassword, const std::string& dataSource,
                                           const std::string& groupListXml, const std::string& languageCode);
    void loginWithClientKey(const std::string& key);
    void logout();
    // For a call that reads the same answers in several of its steps (a filing): while on, each
    // answer this session (or a copy of it) reads that only another client could change comes
    // from the engine once: engine and user values, hosts, the user's id and mask, record
    // types and their definitions, profiles and defaults and their images, pick lists, views
    // and relationship definitions, paths, fields and permissions of components, and lists of
    // links. A write through the session forgets what it may change (setting or deleting an
    // engine value that value; adding a component or links the lists of links; deleting or
    // superseding every answer about components); switching this off and logging out forget
    // everything. A call the engine refuses is asked for again.
    void keepAnswers(bool on);

    // Login service (need only initialize).
    std::string getDataSourceList();
    std::string getEngineVersion();

    // Configuration service.
    std::string getHostList();
    std::string getHostByID(std::int32_t hostID);
    std::string getEngineConfigValueList();
    std::string getEngineConfigValue(const std::string& key, std::int32_t keyType);
    void setEngineConfigValue(const std::string& key, std::int32_t keyType, const std::string& value);
    void deleteEngineConfigValue(const std::string& key, std::int32_t keyType);
    std::string getUserConfigValue(std::int32_t userId, const std::string& key);
    std::string getNextBarCode();

    // File plan component service.
    std::int32_t addFilePlanComponent(std::int32_t definitionId, const std::string& filePlanXml,
                                      std::int32_t parentFilePlanCompID);
    void deleteFilePlanComponent(std::int32_t filePlanComponentID, std::int32_t mode);
    void addTarget(std::int32_t filePlanComponentID, const std::string& targetList);
    std::string getTargetList(std::int32_t filePlanViewId, std::int32_t filePlanComponentID, std::int32_t blockStart,
                              std::int32_t blockSize);
    std::string getSourceList(std::int32_t filePlanViewId, std::int32_t filePlanComponentID, std::int32_t blockStart,
                              std::int32_t blockSize);
    std::string getFilePlanComponentField(std::int32_t filePlanComponentID, std::string fieldName,
                                          bool includeInherited);
    std::string getPermissionList(std::int32_t filePlanComponentID, std::int32_t recordHostID,
                                  std::int32_t filePlanCompDefinitionID);
    // date: days since 1899-12-30 in local time, the fraction being the time of day.
    void supercede(std::string recordList, double date);
    std::int32_t getFilePlanComponentPrimaryViewId(std::int32_t filePlanComponentID);
    std::string getEffectiveUserPermissionsList(std::int32_t filePlanComponentID);
    std::string getFullPathById(std::int32_t fileComponentId, std::int32_t viewId);
    // The component at the full path; a path that names none is the server's fault, traced as a
    // detail since callers ask it to learn whether a name is free.
    std::int32_t getFilePlanComponentIdByFullPath(const std::string& fullPath);
    std::string getFilePlanComponentById(std::int32_t filePlanComponentID);
    std::string getFilePlanComponentStructure(std::int32_t definitionId);
    std::string getAutoClassifyString(const std::string& autoClassifyProg, const std::string& objectToAutoClassify);
    std::string getFilePlanComponentsWithChangedPermissions(std::int32_t recordHostID, std::int32_t blockStart,
                                                            std::int32_t blockSize);

    // File plan design service.
    std::string getRelationshipDefinitionList();
    std::string getRelationshipDefinitionListByFPViewID(std::int32_t filePlanViewId);
    std::string getFilePlanViewList(bool onlyRootNavigation);
    std::string getFilePlanViewByID(std::int32_t filePlanViewId);

    // Tools and user services.
    void addAuditEntry(std::int32_t recordId, std::int32_t action, const std::string& text);
    std::int32_t getUserActionMask();
    std::int32_t getuserid();

    // Life-cycle design service.
    std::string getDisposalAuthorityList();
    std::string getLifeCycleManagementCodeList(std::int32_t blockStart, std::int32_t blockSize);
    std::string getLifeCyclePhaseDefinitionList(std::int32_t blockStart, std::int32_t blockSize);

    // Component design and definition services.
    std::string getPickListEntryListForUser(std::int32_t pickListId, std::int32_t userId);
    std::string getPickListEntryList(std::int32_t pickListId, std::int32_t blockStart, std::int32_t blockSize);
    std::string getProfileListForUserGroup(std::int32_t userId, std::int32_t definitionId);
    std::string getDefaultListForUserGroup(std::int32_t userId, std::int32_t definitionId);
    std::string getDefaultImageById(std::int32_t id);
    std::string getProfileImageById(std::int32_t id);
    std::string getComponentDefinitionList();
    std::string getComponentDefinitionById(std::int32_t filePlanCompDefId);

private:
    void setup();
    void releaseControllers();
    template <class Result, class Body>
    Result guarded(const char* operation, bool needLogin, Body&& body);
    template <class Body>
    std::string valueRead(const char* operation, Body&& body);

    // What makes a kept answer stale: nothing a filing does; a change of components (a delete,
    // a supersede); or also a new component or link (the lists of links).
    enum class Staleness { Settled, Components, Links };
    struct KeptAnswers {
        bool on = false;
        std::map<std::string, std::string> answers[3];  // by Staleness, then operation and arguments
    };
    // Body's answer, a text or a number, kept by `call` while answers are kept.
    template <class Body>
    auto kept(Staleness staleness, const std::string& call, Body&& body) -> decltype(body());
    void forget(Staleness from);

    std::string baseAddress_;
    std::shared_ptr<KeptAnswers> kept_ = std::make_shared<KeptAnswers>();
    bool initialized_ = false;
    bool loggedIn_ = false;
    std::string clientKey_;
    std::string componentDesignHandle_;
    std::string configurationHandle_;
    std::string definitionHandle_;
    std::string filePlanComponentHandle_;
    std::string filePlanDesignHandle_;
    std::string lifeCycleDesignHandle_;
    std::string toolsHandle_;
    std::string userHandle_;
    std::shared_ptr<QvrLoginManager> loginManager_;
    std::shared_ptr<QvrClientController> clientController_;
    std::shared_ptr<QvrComponentDesignController> componentDesign_;
    std::shared_ptr<QvrConfigurationController> configuration_;
    std::shared_ptr<QvrDefinitionController> definition_;
    std::shared_ptr<QvrFilePlanComponentController> filePlanComponent_;
    std::shared_ptr<QvrFilePlanDesignController> filePlanDesign_;
    std::shared_ptr<QvrLifeCycleDesignController> lifeCycleDesign_;
    std::shared_ptr<QvrToolsController> tools_;
    std::shared_ptr<QvrUserController> user_;
};
