/*
 * Carries a client's session with the records server and forwards its calls to one proxy per
 * service. initialize creates the login proxy; a login yields a client key, from which
 * loginWithClientKey opens the client controller and the service proxies, and the operations then
 * work until logout drops them. A state check precedes the server call, and errors are traced and
 * rethrown. Answers of many reads can be kept under a key made of the operation and its arguments,
 * and writes forget those they may outdate. Copies share the proxies and the kept answers, but
 * each has its own state flags.
 */
#include "records/qvrinterfaces.h"

#include <cstdlib>
#include <type_traits>

#include "platform/com/factory.h"
#include "records/qvrproxies.h"
#include "trace/oxbytrace.h"

namespace {

const char* const kModule = "Jovrane";
const char* const kFacadePath = "wsdl/com/corvane/qmt/engine/ejb/facade/";
const char* const kNotInitialized = "Qvrinterfaces has not been initialized";
const char* const kLoggedInAlready = "Qvrinterfaces has been logged in already";
const char* const kNotLoggedIn = "Qvrinterfaces has not been logged in";

enum class Need { Nothing, Initialized, LoggedOut, LoggedIn };

// An unset and an empty variable both fall back to the local address, so the result is never
// empty, which serviceBase depends on.
std::string defaultBaseAddress() {
    const char* configured = std::getenv("PVO_RECORDS_URL");
    return configured != nullptr && *configured != 0 ? configured : "http://localhost/";
}

// The other entry points take the engine's endpoint, <base>services; an address in that form
// names the same engine, so it is taken back to its base.
std::string serviceBase(std::string address) {
    // Reads the last character, so address must not be empty; initialize replaces an empty one
    // before calling.
    if (address.back() != '/') address += '/';
    static const std::string endpoint = "/services/";
    // The slash added above lets one comparison cover both spellings. Erasing from size - 10 + 1
    // keeps the slash in front of the word: host/services/ has 14 characters, is cut at position 5
    // and becomes host/.
    if (address.size() > endpoint.size() &&
        address.compare(address.size() - endpoint.size(), endpoint.size(), endpoint) == 0)
        address.erase(address.size() - endpoint.size() + 1);
    return address;
}

void traceFailure(const char* function, const QvrError& e) {
    OxbyOutputTrace(1, kModule, function, "exception = %s", e.what());
}

// The key of a kept answer: the operation and its arguments.
std::string argumentText(const std::string& text) { return text; }
std::string argumentText(std::int32_t number) { return std::to_string(number); }
// A string literal passed to argumentText would convert to bool rather than to std::string and
// give "1" whatever its text, so text arguments must arrive as std::string.
std::string argumentText(bool flag) { return flag ? "1" : "0"; }
template <class... Arguments>
std::string callKey(const char* operation, const Arguments&... arguments) {
    // The separator keeps neighbouring arguments apart: without it the pairs 1, 23 and 12, 3 would
    // give the same key. getTargetList with 7, 42, 0, 0 becomes the name followed by those four
    // texts, each after a separator.
    std::string key = operation;
    ((key += '\x1f', key += argumentText(arguments)), ...);
    return key;
}

}  // namespace

// Checks the state the operation needs, runs it, and traces a text error once under the operation's name.
template <class Result, class Body>
Result Qvrinterfaces::guarded(const char* operation, bool needLogin, Body&& body) {
    // needLogin selects the flag to test; false still requires initialized_. The test must run
    // before body, which dereferences proxies that are set up only by then, and it sits inside the
    // try so that a refusal is traced like a failure of the call itself.
    try {
        if (needLogin && !loggedIn_) throw QvrError(kNotLoggedIn);
        if (!needLogin && !initialized_) throw QvrError(kNotInitialized);
        return body();
    } catch (const QvrError& e) {
        traceFailure(operation, e);
        throw;
    }
}

// A stored value that does not exist comes back as the server's fault (its number says so); the
// callers take that for "no value", so it is a detail of the trace, not an error. Every other
// failure is traced as an error.
template <class Body>
std::string Qvrinterfaces::valueRead(const char* operation, Body&& body) {
    constexpr int kUnknownEngineValue = 1201, kUnknownUserValue = 1202;
    try {
        if (!loggedIn_) throw QvrError(kNotLoggedIn);
        return body();
    } catch (const QvrFault& e) {
        // This handler stands before the QvrError one because a fault is also a QvrError and the
        // first matching handler wins. The fault is rethrown either way; its code decides only the
        // trace, level 3 for a missing value and level 1 for an error.
        if (e.code() == kUnknownEngineValue || e.code() == kUnknownUserValue)
            OxbyOutputTrace(3, kModule, operation, "no value: %s", e.what());
        else traceFailure(operation, e);
        throw;
    } catch (const QvrError& e) {
        traceFailure(operation, e);
        throw;
    }
}

// Runs body unless keeping is on and the same call has been answered before. A body that throws
// stores nothing, so a failed call is asked again. Without a login the table is bypassed, which
// lets body raise its login error instead of an old answer being returned.
template <class Body>
auto Qvrinterfaces::kept(Staleness staleness, const std::string& call, Body&& body) -> decltype(body()) {
    using Answer = decltype(body());
    auto& answers = kept_->answers[static_cast<int>(staleness)];
    if (kept_->on && loggedIn_) {
        auto it = answers.find(call);
        if (it != answers.end()) {
            // The table holds text, so an integer answer such as 42 is stored as "42" below and
            // converted back here. The choice is made at compile time because returning the string
            // would not compile for an integer Answer.
            if constexpr (std::is_same_v<Answer, std::string>) return it->second;
            else return static_cast<Answer>(std::stol(it->second));
        }
    }
    Answer answer = body();
    if (kept_->on && loggedIn_) {
        if constexpr (std::is_same_v<Answer, std::string>) answers[call] = answer;
        else answers[call] = std::to_string(answer);
    }
    return answer;
}

// Forgets the answers that a write of this reach may have made stale (a wider one forgets the
// narrower ones too). Forgetting before the write is enough: nothing reads while it runs.
void Qvrinterfaces::forget(Staleness from) {
    // Clears every table from the given reach up to Links, so the order of the enumerators decides
    // what a wider reach includes. Links has to stay the last of them, or a later table would
    // never be cleared.
    for (int i = static_cast<int>(from); i <= static_cast<int>(Staleness::Links); ++i) kept_->answers[i].clear();
}

void Qvrinterfaces::setup() {
    // Shared by the two constructors that start without a session. The apartment entered here is
    // left again in the destructor.
    initialized_ = false;
    loggedIn_ = false;
    pvo::com::initializeApartment();
}

Qvrinterfaces::Qvrinterfaces() { setup(); }

Qvrinterfaces::Qvrinterfaces(const std::string& baseAddress) {
    setup();
    try {
        // initialize traces a QvrError and rethrows it; the error stops here, so construction
        // succeeds without a login proxy and the caller has to ask IsInitialized. The trace then
        // shows the same error under both names.
        initialize(baseAddress);
    } catch (const QvrError& e) {
        traceFailure("Qvrinterfaces", e);
    }
}

Qvrinterfaces::Qvrinterfaces(const Qvrinterfaces& other) {
    // Each object enters the apartment for itself, because each destructor leaves it once. The
    // assignment that follows copies session state only and does not touch the apartment.
    pvo::com::initializeApartment();
    *this = other;
}

Qvrinterfaces& Qvrinterfaces::operator=(const Qvrinterfaces& other) {
    if (this == &other) return *this;
    baseAddress_ = other.baseAddress_;
    // Copies the pointer, not the table: a write or a keepAnswers call through one copy takes
    // effect on the answers of the others.
    kept_ = other.kept_;
    initialized_ = other.initialized_;
    loggedIn_ = other.loggedIn_;
    clientKey_ = other.clientKey_;
    componentDesignHandle_ = other.componentDesignHandle_;
    configurationHandle_ = other.configurationHandle_;
    definitionHandle_ = other.definitionHandle_;
    filePlanComponentHandle_ = other.filePlanComponentHandle_;
    filePlanDesignHandle_ = other.filePlanDesignHandle_;
    lifeCycleDesignHandle_ = other.lifeCycleDesignHandle_;
    toolsHandle_ = other.toolsHandle_;
    userHandle_ = other.userHandle_;
    loginManager_ = other.loginManager_;
    clientController_ = other.clientController_;
    componentDesign_ = other.componentDesign_;
    configuration_ = other.configuration_;
    definition_ = other.definition_;
    filePlanComponent_ = other.filePlanComponent_;
    filePlanDesign_ = other.filePlanDesign_;
    lifeCycleDesign_ = other.lifeCycleDesign_;
    tools_ = other.tools_;
    user_ = other.user_;
    return *this;
}

Qvrinterfaces::~Qvrinterfaces() {
    // Members are destroyed only after this body, so the proxies are dropped explicitly to let go
    // of them before the apartment is left. Destruction sends no logout to the server.
    loginManager_.reset();
    releaseControllers();
    pvo::com::uninitializeApartment();
}

void Qvrinterfaces::releaseControllers() {
    // Leaves loginManager_ and initialized_ alone, so a new login after a logout needs no second
    // initialize. Each reset gives up this object's reference only; a proxy shared with a copy
    // lives on there.
    clientController_.reset();
    componentDesign_.reset();
    configuration_.reset();
    definition_.reset();
    filePlanComponent_.reset();
    filePlanDesign_.reset();
    lifeCycleDesign_.reset();
    tools_.reset();
    user_.reset();
}

void Qvrinterfaces::initialize(const std::string& baseAddress) {
    try {
        std::string base = serviceBase(baseAddress.empty() ? defaultBaseAddress() : baseAddress);
        base += kFacadePath;
        const std::string wsdl = base + "LoginManagerEJBService.wsdl";
        OxbyOutputTrace(2, kModule, "initialize", "wsdl = %s", wsdl.c_str());
        auto loginManager = std::make_shared<QvrLoginManager>(wsdl);
        // State changes only once the proxy has been built, so when its constructor throws the
        // object keeps what it had. The stored address already includes kFacadePath, which is why
        // later WSDL file names are simply appended to it.
        baseAddress_ = base;
        loginManager_ = loginManager;
        initialized_ = true;
    } catch (const QvrError& e) {
        traceFailure("initialize", e);
        throw;
    }
}

bool Qvrinterfaces::IsInitialized() const { return initialized_; }
bool Qvrinterfaces::IsLoggedIn() const { return loggedIn_; }

// ---- logins

namespace {

// Initialization is tested first, so an object never initialized gets that error rather than one
// about its login.
void requireLoginAllowed(bool initialized, bool loggedIn) {
    if (!initialized) throw QvrError(kNotInitialized);
    if (loggedIn) throw QvrError(kLoggedInAlready);
}

}  // namespace

std::string Qvrinterfaces::integrationLogin(const std::string& username, const std::string& password,
                                            const std::string& datasource, const std::string& host,
                                            const std::string& languageCode) {
    return guarded<std::string>("integrationLogin", false, [&] {
        // Tested before the request, so a second login is refused without reaching the server.
        requireLoginAllowed(initialized_, loggedIn_);
        std::string key = loginManager_->integrationLogin(username, password, datasource, host, languageCode);
        // The server answers with a client key, and this call turns it into open proxies. An error
        // in it is traced under loginWithClientKey and again under integrationLogin, as both run
        // through guarded; the two host logins behave alike.
        loginWithClientKey(key);
        return key;
    });
}

std::string Qvrinterfaces::integrationHostLogin(const std::string& userName, std::int32_t hostId,
                                                const std::string& hostPassword, const std::string& dataSource,
                                                const std::string& groupListXml, const std::string& languageCode) {
    return guarded<std::string>("integrationHostLogin", false, [&] {
        requireLoginAllowed(initialized_, loggedIn_);
        std::string key =
            loginManager_->integrationHostLogin(userName, hostId, hostPassword, dataSource, groupListXml, languageCode);
        loginWithClientKey(key);
        return key;
    });
}

std::string Qvrinterfaces::integrationHostLoginByName(const std::string& userName, const std::string& hostName,
                                                      const std::string& hostPassword, const std::string& dataSource,
                                                      const std::string& groupListXml,
                                                      const std::string& languageCode) {
    return guarded<std::string>("integrationHostLoginByName", false, [&] {
        requireLoginAllowed(initialized_, loggedIn_);
        std::string key = loginManager_->integrationHostLoginByName(userName, hostName, hostPassword, dataSource,
                                                                    groupListXml, languageCode);
        loginWithClientKey(key);
        return key;
    });
}

void Qvrinterfaces::loginWithClientKey(const std::string& key) {
    guarded<void>("loginWithClientKey", false, [&] {
        requireLoginAllowed(initialized_, loggedIn_);
        clientKey_ = key;
        // A login that failed halfway may have left some proxies behind; they are dropped before
        // new ones are opened.
        releaseControllers();
        clientController_ =
            std::make_shared<QvrClientController>(baseAddress_ + "ClientControllerEJBService.wsdl", key);
        // Asks the client controller for the service's handle, then builds the proxy from its WSDL
        // address and that handle. The proxy class comes from the element type of the shared_ptr,
        // so one lambda serves members of different types. clientController_ must exist before the
        // first call.
        auto open = [&](auto& proxy, std::string& handle, const char* operation, const char* file) {
            handle = clientController_->handle(operation);
            proxy = std::make_shared<typename std::decay_t<decltype(proxy)>::element_type>(baseAddress_ + file, handle);
        };
        open(componentDesign_, componentDesignHandle_, "getComponentDesignControllerAsString",
             "ComponentDesignControllerEJBService.wsdl");
        open(configuration_, configurationHandle_, "getConfigurationControllerAsString",
             "ConfigurationControllerEJBService.wsdl");
        open(definition_, definitionHandle_, "getDefinitionControllerAsString", "DefinitionControllerEJBService.wsdl");
        open(filePlanComponent_, filePlanComponentHandle_, "getFilePlanComponentControllerAsString",
             "FilePlanComponentControllerEJBService.wsdl");
        open(filePlanDesign_, filePlanDesignHandle_, "getFilePlanDesignControllerAsString",
             "FilePlanDesignControllerEJBService.wsdl");
        open(lifeCycleDesign_, lifeCycleDesignHandle_, "getLifeCycleDesignControllerAsString",
             "LifeCycleDesignControllerEJBService.wsdl");
        open(tools_, toolsHandle_, "getToolsControllerAsString", "ToolsControllerEJBService.wsdl");
        open(user_, userHandle_, "getUserControllerAsString", "UserControllerEJBService.wsdl");
        // Set last: if opening any proxy throws, the object still counts as logged out and the
        // operations refuse to work on a partial set.
        loggedIn_ = true;
    });
}

void Qvrinterfaces::logout() {
    if (!loggedIn_) throw QvrError(kNotLoggedIn);
    // Kept answers belong to this login and must not reach the next one. If the server call below
    // throws, the flag and the proxies stay as they were, so logout can be tried again; only the
    // answers are already gone.
    forget(Staleness::Settled);
    clientController_->logout();
    releaseControllers();
    loggedIn_ = false;
}

// ---- login service

std::string Qvrinterfaces::getDataSourceList() {
    // Needs initialize but no login, since it uses loginManager_ and none of the proxies a login
    // opens.
    return guarded<std::string>("getDataSourceList", false, [&] { return loginManager_->getDataSourceList(); });
}

std::string Qvrinterfaces::getEngineVersion() {
    return guarded<std::string>("getEngineVersion", false, [&] { return loginManager_->getEngineVersion(); });
}

// ---- operations: each checks the login, calls its service and traces a failure under its own name

#define QVR_OP(Result, name, proxy, ...) guarded<Result>(#name, true, [&] { return proxy->name(__VA_ARGS__); })
// An operation whose answer is kept: its name and arguments are the key it is kept by.
#define QVR_KEPT(Result, staleness, name, proxy, ...)                     \
    kept(Staleness::staleness, callKey(#name __VA_OPT__(, ) __VA_ARGS__), \
         [&] { return QVR_OP(Result, name, proxy __VA_OPT__(, ) __VA_ARGS__); })

// The table is looked up first; the login check and the proxy call run only on a miss. The proxy
// is dereferenced inside the lambda, after the check, so calling this before a login gives the
// login error and not a null dereference.
std::string Qvrinterfaces::getHostList() { return QVR_KEPT(std::string, Settled, getHostList, configuration_); }
std::string Qvrinterfaces::getHostByID(std::int32_t hostID) {
    return QVR_KEPT(std::string, Settled, getHostByID, configuration_, hostID);
}
std::string Qvrinterfaces::getEngineConfigValueList() {
    // Not kept, so changing or deleting a single value leaves no outdated list to discard.
    return QVR_OP(std::string, getEngineConfigValueList, configuration_);
}
void Qvrinterfaces::keepAnswers(bool on) {
    // Forgetting in both directions means that switching on starts empty and switching off leaves
    // nothing behind. The switch lives beside the shared answers and so applies to copies as well.
    kept_->on = on;
    forget(Staleness::Settled);
}
std::string Qvrinterfaces::getEngineConfigValue(const std::string& key, std::int32_t keyType) {
    // Written out instead of using QVR_KEPT so that valueRead takes the place of guarded. A
    // missing value still throws, so its absence is not kept and the next call asks again.
    return kept(Staleness::Settled, callKey("getEngineConfigValue", key, keyType), [&] {
        return valueRead("getEngineConfigValue", [&] { return configuration_->getEngineConfigValue(key, keyType); });
    });
}
void Qvrinterfaces::setEngineConfigValue(const std::string& key, std::int32_t keyType, const std::string& value) {
    // Drops just the one answer this write changes. The key must use the same name and argument
    // order as getEngineConfigValue, or the old value would survive the write.
    kept_->answers[static_cast<int>(Staleness::Settled)].erase(callKey("getEngineConfigValue", key, keyType));
    QVR_OP(void, setEngineConfigValue, configuration_, key, keyType, value);
}
void Qvrinterfaces::deleteEngineConfigValue(const std::string& key, std::int32_t keyType) {
    // Uses the key of getEngineConfigValue, so the next read goes to the server and cannot return
    // the deleted value from the table.
    kept_->answers[static_cast<int>(Staleness::Settled)].erase(callKey("getEngineConfigValue", key, keyType));
    QVR_OP(void, deleteEngineConfigValue, configuration_, key, keyType);
}
std::string Qvrinterfaces::getUserConfigValue(std::int32_t userId, const std::string& key) {
    return kept(Staleness::Settled, callKey("getUserConfigValue", userId, key), [&] {
        return valueRead("getUserConfigValue", [&] { return configuration_->getUserConfigValue(userId, key); });
    });
}
// Must stay out of the table: a kept answer would hand out the same bar code on every call.
std::string Qvrinterfaces::getNextBarCode() { return QVR_OP(std::string, getNextBarCode, configuration_); }

std::int32_t Qvrinterfaces::addFilePlanComponent(std::int32_t definitionId, const std::string& filePlanXml,
                                                 std::int32_t parentFilePlanCompID) {
    // Clears the link lists only; answers about existing components stay. A path lookup that
    // failed was never kept, so the new component can be found by its path straight away.
    forget(Staleness::Links);
    return QVR_OP(std::int32_t, addFilePlanComponent, filePlanComponent_, definitionId, filePlanXml,
                  parentFilePlanCompID);
}
void Qvrinterfaces::deleteFilePlanComponent(std::int32_t filePlanComponentID, std::int32_t mode) {
    // The wider reach also drops kept fields, paths and permissions, which could otherwise still
    // be answered for a component that is gone.
    forget(Staleness::Components);
    QVR_OP(void, deleteFilePlanComponent, filePlanComponent_, filePlanComponentID, mode);
}
void Qvrinterfaces::addTarget(std::int32_t filePlanComponentID, const std::string& targetList) {
    // Both getTargetList and getSourceList file their answers under Links, so this clears both
    // directions, for every component and not just the one given.
    forget(Staleness::Links);
    QVR_OP(void, addTarget, filePlanComponent_, filePlanComponentID, targetList);
}
std::string Qvrinterfaces::getTargetList(std::int32_t filePlanViewId, std::int32_t filePlanComponentID,
                                         std::int32_t blockStart, std::int32_t blockSize) {
    // The block arguments are part of the key, so each block of a list is kept separately.
    return QVR_KEPT(std::string, Links, getTargetList, filePlanComponent_, filePlanViewId, filePlanComponentID,
                    blockStart, blockSize);
}
std::string Qvrinterfaces::getSourceList(std::int32_t filePlanViewId, std::int32_t filePlanComponentID,
                                         std::int32_t blockStart, std::int32_t blockSize) {
    return QVR_KEPT(std::string, Links, getSourceList, filePlanComponent_, filePlanViewId, filePlanComponentID,
                    blockStart, blockSize);
}
std::string Qvrinterfaces::getFilePlanComponentField(std::int32_t filePlanComponentID, std::string fieldName,
                                                     bool includeInherited) {
    // includeInherited enters the key as 1 or 0, so the two possible answers for one field do not
    // mix.
    return QVR_KEPT(std::string, Components, getFilePlanComponentField, filePlanComponent_, filePlanComponentID,
                    fieldName, includeInherited);
}
std::string Qvrinterfaces::getPermissionList(std::int32_t filePlanComponentID, std::int32_t recordHostID,
                                             std::int32_t filePlanCompDefinitionID) {
    return QVR_KEPT(std::string, Components, getPermissionList, filePlanComponent_, filePlanComponentID, recordHostID,
                    filePlanCompDefinitionID);
}
void Qvrinterfaces::supercede(std::string recordList, double date) {
    // Clears kept fields, paths and permissions along with the links, for all components rather
    // than only those in recordList, which is not parsed here.
    forget(Staleness::Components);
    QVR_OP(void, supercede, filePlanComponent_, recordList, date);
}
std::int32_t Qvrinterfaces::getFilePlanComponentPrimaryViewId(std::int32_t filePlanComponentID) {
    return QVR_KEPT(std::int32_t, Components, getFilePlanComponentPrimaryViewId, filePlanComponent_,
                    filePlanComponentID);
}
std::string Qvrinterfaces::getEffectiveUserPermissionsList(std::int32_t filePlanComponentID) {
    return QVR_KEPT(std::string, Components, getEffectiveUserPermissionsList, filePlanComponent_, filePlanComponentID);
}
std::string Qvrinterfaces::getFullPathById(std::int32_t fileComponentId, std::int32_t viewId) {
    return QVR_KEPT(std::string, Components, getFullPathById, filePlanComponent_, fileComponentId, viewId);
}
std::int32_t Qvrinterfaces::getFilePlanComponentIdByFullPath(const std::string& fullPath) {
    constexpr int kUnknownPath = 1102;
    try {
        // Tested here because this method does not go through guarded, which would trace an
        // unknown path as an error.
        if (!loggedIn_) throw QvrError(kNotLoggedIn);
        // A path that names nothing is asked again: the filing may make it.
        return kept(Staleness::Components, callKey("getFilePlanComponentIdByFullPath", fullPath),
                    [&] { return filePlanComponent_->getFilePlanComponentIdByFullPath(fullPath); });
    } catch (const QvrFault& e) {
        // An unknown path is an expected outcome and goes to the trace at level 3. It is rethrown
        // all the same, so callers must handle the fault to learn that nothing was found.
        if (e.code() == kUnknownPath)
            OxbyOutputTrace(3, kModule, "getFilePlanComponentIdByFullPath", "no component: %s", e.what());
        else traceFailure("getFilePlanComponentIdByFullPath", e);
        throw;
    } catch (const QvrError& e) {
        traceFailure("getFilePlanComponentIdByFullPath", e);
        throw;
    }
}
std::string Qvrinterfaces::getFilePlanComponentById(std::int32_t filePlanComponentID) {
    return QVR_KEPT(std::string, Components, getFilePlanComponentById, filePlanComponent_, filePlanComponentID);
}
std::string Qvrinterfaces::getFilePlanComponentStructure(std::int32_t definitionId) {
    // Filed under Settled although it goes to the component service: adding, deleting or
    // superseding a component leaves this answer standing.
    return QVR_KEPT(std::string, Settled, getFilePlanComponentStructure, filePlanComponent_, definitionId);
}
std::string Qvrinterfaces::getAutoClassifyString(const std::string& autoClassifyProg,
                                                 const std::string& objectToAutoClassify) {
    return QVR_OP(std::string, getAutoClassifyString, filePlanComponent_, autoClassifyProg, objectToAutoClassify);
}
std::string Qvrinterfaces::getFilePlanComponentsWithChangedPermissions(std::int32_t recordHostID,
                                                                       std::int32_t blockStart,
                                                                       std::int32_t blockSize) {
    // Not kept, so each call asks the server again and can show changes made since the last one.
    return QVR_OP(std::string, getFilePlanComponentsWithChangedPermissions, filePlanComponent_, recordHostID,
                  blockStart, blockSize);
}

std::string Qvrinterfaces::getRelationshipDefinitionList() {
    return QVR_KEPT(std::string, Settled, getRelationshipDefinitionList, filePlanDesign_);
}
std::string Qvrinterfaces::getRelationshipDefinitionListByFPViewID(std::int32_t filePlanViewId) {
    return QVR_KEPT(std::string, Settled, getRelationshipDefinitionListByFPViewID, filePlanDesign_, filePlanViewId);
}
std::string Qvrinterfaces::getFilePlanViewList(bool onlyRootNavigation) {
    return QVR_KEPT(std::string, Settled, getFilePlanViewList, filePlanDesign_, onlyRootNavigation);
}
std::string Qvrinterfaces::getFilePlanViewByID(std::int32_t filePlanViewId) {
    return QVR_KEPT(std::string, Settled, getFilePlanViewByID, filePlanDesign_, filePlanViewId);
}

void Qvrinterfaces::addAuditEntry(std::int32_t recordId, std::int32_t action, const std::string& text) {
    // This write calls no forget, so kept answers survive it; a read that shows audit entries
    // would have to stay out of the table.
    QVR_OP(void, addAuditEntry, tools_, recordId, action, text);
}
std::int32_t Qvrinterfaces::getUserActionMask() { return QVR_KEPT(std::int32_t, Settled, getUserActionMask, user_); }
// The key is the bare operation name and holds no user, so the answer is right for the current
// login only. The clearing in logout keeps it from being given to the next user.
std::int32_t Qvrinterfaces::getuserid() { return QVR_KEPT(std::int32_t, Settled, getuserid, user_); }

std::string Qvrinterfaces::getDisposalAuthorityList() {
    return QVR_KEPT(std::string, Settled, getDisposalAuthorityList, lifeCycleDesign_);
}
std::string Qvrinterfaces::getLifeCycleManagementCodeList(std::int32_t blockStart, std::int32_t blockSize) {
    // Neither this list nor the phase list below is kept; repeated calls for a block fetch it
    // anew.
    return QVR_OP(std::string, getLifeCycleManagementCodeList, lifeCycleDesign_, blockStart, blockSize);
}
std::string Qvrinterfaces::getLifeCyclePhaseDefinitionList(std::int32_t blockStart, std::int32_t blockSize) {
    return QVR_OP(std::string, getLifeCyclePhaseDefinitionList, lifeCycleDesign_, blockStart, blockSize);
}

std::string Qvrinterfaces::getPickListEntryListForUser(std::int32_t pickListId, std::int32_t userId) {
    // The user is an argument and so part of the key, which keeps the lists of different users
    // apart.
    return QVR_KEPT(std::string, Settled, getPickListEntryListForUser, componentDesign_, pickListId, userId);
}
std::string Qvrinterfaces::getPickListEntryList(std::int32_t pickListId, std::int32_t blockStart,
                                                std::int32_t blockSize) {
    return QVR_KEPT(std::string, Settled, getPickListEntryList, componentDesign_, pickListId, blockStart, blockSize);
}
std::string Qvrinterfaces::getProfileListForUserGroup(std::int32_t userId, std::int32_t definitionId) {
    return QVR_KEPT(std::string, Settled, getProfileListForUserGroup, componentDesign_, userId, definitionId);
}
std::string Qvrinterfaces::getDefaultListForUserGroup(std::int32_t userId, std::int32_t definitionId) {
    return QVR_KEPT(std::string, Settled, getDefaultListForUserGroup, componentDesign_, userId, definitionId);
}
std::string Qvrinterfaces::getDefaultImageById(std::int32_t id) {
    return QVR_KEPT(std::string, Settled, getDefaultImageById, componentDesign_, id);
}
std::string Qvrinterfaces::getProfileImageById(std::int32_t id) {
    // The operation's name leads the key, so a profile image and a default image with the same id
    // do not collide.
    return QVR_KEPT(std::string, Settled, getProfileImageById, componentDesign_, id);
}
std::string Qvrinterfaces::getComponentDefinitionList() {
    return QVR_KEPT(std::string, Settled, getComponentDefinitionList, definition_);
}
std::string Qvrinterfaces::getComponentDefinitionById(std::int32_t filePlanCompDefId) {
    // Kept by definition ID, apart from the answer of getComponentDefinitionList; having the whole
    // list saves no request here.
    return QVR_KEPT(std::string, Settled, getComponentDefinitionById, definition_, filePlanCompDefId);
}
