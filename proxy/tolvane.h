#pragma once
// libtolvane: nine classes that call the records engine's web services with
// hand-written SOAP requests. clsLoginManager sets the endpoint and logs in;
// each controller class calls one service. Every method makes one HTTP
// exchange and returns a status; on failure the thread's error information
// (pvo::com::takeErrorInfo) holds the number, description and source.
//
//     tolvane::registerClasses();
//     std::shared_ptr<tolvane::_clsLoginManager> login;
//     tolvane::createInstance(tolvane::kLoginManagerClsid, tolvane::kLoginManagerIid, login);
//     login->put_url("http://127.0.0.1:8080/services");
//     std::string key;
//     if (FAILED(login->integrationLogin("administrator", password, "QMTDB", "", "", key))) ...
//
// Controller classes read the endpoint setting once, when they are created;
// the login manager reads it again at every get of its url property.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/comerror.h"
#include "platform/com/factory.h"
#include "platform/com/hresult.h"
#include "platform/com/variant.h"
#include "platform/export.h"

namespace tolvane {

using pvo::com::Variant;
using DispId = std::int32_t;

// ---- status values ------------------------------------------------------------------------------

inline constexpr HRESULT kFaultError = pvo::com::hr(0x80040202u);    // the answer held a SOAP fault
inline constexpr HRESULT kLoginError = pvo::com::hr(0x80040201u);    // integrationLogin: the answer was no SOAP message
inline constexpr HRESULT kTypeMismatch = pvo::com::hr(0x800A000Du);  // a result text that is no number
inline constexpr HRESULT kOverflow = pvo::com::hr(0x800A0006u);      // a number outside 32 bits
inline constexpr HRESULT kInvalidUseOfNull = pvo::com::hr(0x800A005Eu);  // a Null argument
// Errors of the connector (the HTTP exchange and the reading of the answer).
inline constexpr HRESULT kConnectorNoEndpoint = pvo::com::hr(0x800A1518u);  // the endpoint URL is empty
inline constexpr HRESULT kConnectorTransport = pvo::com::hr(0x800A1519u);   // not reached, time-out, bad URL
inline constexpr HRESULT kConnectorHttpStatus = pvo::com::hr(0x800A151Au);  // an HTTP error without a SOAP fault
inline constexpr HRESULT kReaderNotSoap = pvo::com::hr(0x800A13BDu);        // the answer is no SOAP message (5053)
inline constexpr HRESULT kReaderNoResult = pvo::com::hr(0x800A13BEu);       // no result element in the answer

// ---- the endpoint setting -----------------------------------------------------------------------

// Registry key (under the user's store), its subkey and the value holding the endpoint URL.
inline constexpr const char* kSettingsKey = "Software/Corvane";
inline constexpr const char* kSettingsSubkey = "Qvr 3.1 Web Services";
inline constexpr const char* kSettingsValue = "URL";
// The namespace URI of a service is this base, the path below and the service's word.
inline constexpr const char* kNamespaceBase = "http://localhost/";
inline constexpr const char* kNamespacePath = "com.corvane.qmt.engine.ejb.facade.";

// The endpoint setting's text; empty when the key or the value is missing.
PVO_EXPORT std::string readEndpointSetting();
// Writes it; false (and a level-1 trace line) when the store refused the write.
PVO_EXPORT bool writeEndpointSetting(const std::string& url);

// ---- what each method sends ---------------------------------------------------------------------

enum class ArgType { String, Variant, Integer, Boolean };
// Text: a String; TextVariant: a String Variant; Number: a Long Variant converted from the text;
// NumberText: a String of that number's decimal text; EmptyVariant: an Empty Variant, no result
// read; None: no result at all. Property members are the login manager's url.
enum class ResultForm { None, Text, TextVariant, Number, NumberText, EmptyVariant, PropertyPut, PropertyGet };

struct ParamSpec {
    std::string name;  // the parameter's name
    ArgType type;
    std::string element;  // the element sent
    std::string xsdType;  // its xsi:type
};

struct MethodSpec {
    std::string name;               // method and operation name
    std::string service;            // namespace word of the operation element; empty for a property
    bool keyHeader;                 // first argument EJBKey, sent in the header
    std::vector<ParamSpec> params;  // after EJBKey
    ResultForm result;
};

struct ClassInfo {
    std::string name;    // "clsLoginManager"
    std::string progId;  // "Tolvane.clsLoginManager"
    std::string clsid;
    std::string iid;                                               // the default interface, "_clsLoginManager"
    std::vector<std::pair<std::string, std::string>> earlierIids;  // name, id: served by the same interface
    std::vector<MethodSpec> methods;                               // in the order of the interface's table
};

// The nine classes' tables, in a fixed order; they live as long as the process.
PVO_EXPORT const std::vector<const ClassInfo*>& classes();
// progId as "Tolvane.clsLoginManager", case ignored; the table lives as long as the process.
PVO_EXPORT const ClassInfo* classByProgId(std::string_view progId);  // null when none

inline constexpr const char* kLibraryId = "{49218E7B-D417-4DAC-8245-950D805FA032}";
inline constexpr const char* kIUnknownIid = "{00000000-0000-0000-C000-000000000046}";
inline constexpr const char* kIDispatchIid = "{00020400-0000-0000-C000-000000000046}";

inline constexpr const char* kLoginManagerClsid = "{72D9D441-D6B0-4ABF-B3C6-FB7DB156DE63}";
inline constexpr const char* kLoginManagerIid = "{5671D9F1-4FF9-4A51-8CDD-BED584489C5C}";
inline constexpr const char* kComponentDesignControllerClsid = "{9B5EB297-3E44-4DB6-A240-C46526A61770}";
inline constexpr const char* kComponentDesignControllerIid = "{E210D2C0-9B3D-4132-B060-A2AC08995CF3}";
inline constexpr const char* kComponentDesignControllerIidV3 = "{A8C305BD-B4AD-4315-B2E4-E56C0B2AA0A3}";
inline constexpr const char* kConfigurationControllerClsid = "{6BDF31C9-156F-4AC7-AB84-68490E32D9B7}";
inline constexpr const char* kConfigurationControllerIid = "{EB351790-3AA9-4FB5-A652-05CC8C1BE0EC}";
inline constexpr const char* kDefinitionControllerClsid = "{17B2B755-2369-4720-B83E-204C2C14782A}";
inline constexpr const char* kDefinitionControllerIid = "{E8E3EC6C-C193-418B-BA1F-E652DF704DDE}";
inline constexpr const char* kFilePlanComponentControllerClsid = "{3EC4FEBB-69D5-4FAF-B140-E893E8BE2342}";
inline constexpr const char* kFilePlanComponentControllerIid = "{8BD117B5-B70A-4247-A2DC-3BD77E6F2410}";
inline constexpr const char* kFilePlanDesignControllerClsid = "{4AC9BE2B-1018-41EF-9915-D9024710C517}";
inline constexpr const char* kFilePlanDesignControllerIid = "{C2C12072-0F8D-47CB-9AAF-E1F0F995EB20}";
inline constexpr const char* kLifeCycleDesignControllerClsid = "{087414B9-6491-4089-AFFD-5F6894D46163}";
inline constexpr const char* kLifeCycleDesignControllerIid = "{8C45064E-8D91-418F-A1A0-AC62603EDCBB}";
inline constexpr const char* kRecordsOperationsControllerClsid = "{15101261-AD84-4131-B26D-BA57B4781F95}";
inline constexpr const char* kRecordsOperationsControllerIid = "{39E33D21-4AEF-497E-A40F-F56164A13EAC}";
inline constexpr const char* kUserControllerClsid = "{23B2585F-932C-4B7A-A00F-D9227C589E01}";
inline constexpr const char* kUserControllerIid = "{F7E4E699-16F8-4E96-8764-50A17E26706F}";

// ---- the objects --------------------------------------------------------------------------------

// What every class offers: its interface ids, calls by name, and its endpoint.
class PVO_EXPORT Dispatch : public pvo::com::Unknown {
public:
    // info: one of classes(), which outlives the object; reads the endpoint setting.
    explicit Dispatch(const ClassInfo& info);
    ~Dispatch() override;

    // The class's table (a reference into classes()) and the endpoint URL it calls.
    const ClassInfo& classInfo() const { return info_; }
    // The default interface, an earlier one of the class, IDispatch or IUnknown (case ignored).
    bool answersTo(std::string_view iid) const;
    const std::string& endpointUrl() const { return endpoint_; }

    // Late binding. Names are matched without regard to case; DispIds count
    // from 1 in the order of the table. DISP_E_UNKNOWNNAME for no such member.
    HRESULT getIDsOfNames(std::string_view name, DispId& id) const;
    // Arguments first to last, EJBKey included; each is converted to the
    // parameter's type (DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW when it
    // cannot be, DISP_E_BADPARAMCOUNT for a wrong count). For "url", one
    // argument puts the property and none gets it.
    HRESULT invoke(DispId id, const std::vector<Variant>& args, Variant& result);
    HRESULT invoke(std::string_view name, const std::vector<Variant>& args, Variant& result);

protected:
    // The frame of one call: method `index` of the table with its arguments
    // (EJBKey first) already of the parameters' types.
    HRESULT call(std::size_t index, const std::vector<Variant>& args, Variant* result);
    HRESULT callText(std::size_t index, const std::vector<Variant>& args, std::string& out);
    HRESULT callVariant(std::size_t index, const std::vector<Variant>& args, Variant& out);
    HRESULT callVoid(std::size_t index, const std::vector<Variant>& args);

    std::string endpoint_;

private:
    virtual HRESULT member(std::size_t index, const std::vector<Variant>& args, Variant& result);
    const ClassInfo& info_;
};

// The interfaces of the nine classes: one method per operation of the service, named as the
// operation and sending its arguments in order; each returns S_OK or a failure status, and on
// failure the thread's error information says why (see the status values above).
// - EJBKey: the login's session key for the login manager's logout and for each controller's
//   get...ControllerAsString, which turns it into the controller's handle; every other
//   method of a controller takes that handle. It goes in the request's header.
// - Texts are UTF-8; one with a control character other than tab, line feed and carriage
//   return, or not UTF-8, is refused with E_INVALIDARG before anything is sent.
// - A Variant argument is a number that fits 32 bits (a Long); Null is refused with
//   kInvalidUseOfNull, and a text that is no whole number of 32 bits with kOverflow (too
//   long) or kTypeMismatch, before anything is sent. A date goes as its dateTime text; one
//   outside the years 1 to 9999 has none and is refused with E_INVALIDARG before sending.
//   blockStart and blockSize choose a page of a long list.
// - The last argument, when there is one, receives the result: the text the engine sent, or
//   a Variant holding its number. The caller owns it; nothing is kept after the call.
class PVO_EXPORT _clsLoginManager : public Dispatch {
public:
    // put_url stores the endpoint URL (http or https, as "http://host:8080/services") in the
    // setting for every later object; get_url reads the setting again.
    using Dispatch::Dispatch;
    virtual HRESULT put_url(const std::string& url) = 0;
    virtual HRESULT get_url(std::string& url) = 0;
    virtual HRESULT integrationLogin(const std::string& username, const std::string& password,
                                     const std::string& datasource, const std::string& host,
                                     const std::string& languageCode, std::string& sessionKey) = 0;
    virtual HRESULT getDataSourceList(std::string& list) = 0;
    virtual HRESULT logout(const std::string& EJBKey) = 0;
};

class PVO_EXPORT _clsComponentDesignController : public Dispatch {
public:
    // The ComponentDesignController service's operations, with the arguments and results described above.
    using Dispatch::Dispatch;
    virtual HRESULT getDefaultList(const std::string& EJBKey, std::string& result) = 0;
    virtual HRESULT getProfileList(const std::string& EJBKey, std::string& result) = 0;
    virtual HRESULT getDefaultById(const std::string& EJBKey, const Variant& defaultId, std::string& result) = 0;
    virtual HRESULT getProfileById(const std::string& EJBKey, const Variant& profileId, std::string& result) = 0;
    virtual HRESULT addPickListEntry(const std::string& EJBKey, const Variant& pickListId, const std::string& value,
                                     Variant& result) = 0;
    virtual HRESULT addDefault(const std::string& EJBKey, const std::string& xml, Variant& result) = 0;
    virtual HRESULT addProfile(const std::string& EJBKey, const std::string& xml, Variant& result) = 0;
    virtual HRESULT addPickList(const std::string& EJBKey, const std::string& strXML, std::int16_t dataType,
                                Variant& result) = 0;
    virtual HRESULT getPickListEntryList(const std::string& EJBKey, const Variant& pickListId, std::int16_t blockStart,
                                         std::int16_t blockSize, std::string& result) = 0;
    virtual HRESULT getPickListList(const std::string& EJBKey, std::int16_t blockStart, std::int16_t blockSize,
                                    std::string& result) = 0;
    virtual HRESULT getComponentDesignControllerAsString(const std::string& EJBKey, std::string& result) = 0;
    virtual HRESULT getPickListEntryListForUser(const std::string& EJBKey, const Variant& pickListId,
                                                const Variant& userId, std::string& result) = 0;
    virtual HRESULT getProfileListForUserGroup(const std::string& EJBKey, const Variant& userId,
                                               const Variant& definitionId, std::string& result) = 0;
    virtual HRESULT getDefaultListForUserGroup(const std::string& EJBKey, const Variant& userId,
                                               const Variant& definitionId, std::string& result) = 0;
    virtual HRESULT addDefaultListForUserGroup(const std::string& EJBKey, const Variant& defaultId,
                                               const std::string& xml) = 0;
    virtual HRESULT addProfileListForUserGroup(const std::string& EJBKey, const Variant& profileId,
                                               const std::string& xml) = 0;
    virtual HRESULT getUserGroupListByProfileId(const std::string& EJBKey, const Variant& profileId,
                                                std::string& result) = 0;
    virtual HRESULT getUserGroupListByDefaultId(const std::string& EJBKey, const Variant& defaultId,
                                                std::string& result) = 0;
};

class PVO_EXPORT _clsConfigurationController : public Dispatch {
public:
    // The ConfigurationController service's operations, with the arguments and results described above.
    using Dispatch::Dispatch;
    virtual HRESULT deleteEngineConfigValue(const std::string& EJBKey, const std::string& key,
                                            std::int16_t keyType) = 0;
    virtual HRESULT addHost(const std::string& EJBKey, const std::string& host, Variant& result) = 0;
    virtual HRESULT getHostByID(const std::string& EJBKey, const Variant& hostID, std::string& result) = 0;
    virtual HRESULT getEngineConfigValueList(const std::string& EJBKey, std::string& result) = 0;
    virtual HRESULT getHostList(const std::string& EJBKey, std::string& result) = 0;
    virtual HRESULT setEngineConfigValue(const std::string& EJBKey, const std::string& key, std::int16_t keyType,
                                         const std::string& value) = 0;
    virtual HRESULT getUserSessionValue(const std::string& EJBKey, const std::string& key, std::string& result) = 0;
    virtual HRESULT setUserSessionValue(const std::string& EJBKey, const std::string& key,
                                        const std::string& value) = 0;
    virtual HRESULT setUserConfigValue(const std::string& EJBKey, const Variant& userId, const std::string& key,
                                       const std::string& value) = 0;
    virtual HRESULT getUserConfigValue(const std::string& EJBKey, const Variant& userId, const std::string& key,
                                       std::string& result) = 0;
    virtual HRESULT getEngineConfigValue(const std::string& EJBKey, const std::string& key, std::int16_t keyType,
                                         std::string& result) = 0;
    virtual HRESULT getConfigurationControllerAsString(const std::string& EJBKey, std::string& result) = 0;
    virtual HRESULT getHostIDByHostName(const std::string& EJBKey, const std::string& hostName, Variant& result) = 0;
};

class PVO_EXPORT _clsDefinitionController : public Dispatch {
public:
    // The DefinitionController service's operations, with the arguments and results described above.
    using Dispatch::Dispatch;
    virtual HRESULT getAttributeDefinitionByID(const std::string& EJBKey, const Variant& attributeDefID,
                                               std::string& result) = 0;
    virtual HRESULT getAttributeDefinitionByCompDefID(const std::string& EJBKey, const Variant& compDefDefID,
                                                      std::string& result) = 0;
    virtual HRESULT addComponentDefinition(const std::string& EJBKey, const std::string& compDefName,
                                           std::int16_t compDefType, const Variant& prmViewID, Variant& result) = 0;
    virtual HRESULT getComponentDefinitionList(const std::string& EJBKey, std::string& result) = 0;
    virtual HRESULT addAttributeDefinition(const std::string& EJBKey, const std::string& str, Variant& result) = 0;
    virtual HRESULT updateAttributeDefinition(const std::string& EJBKey, const Variant& attrDefID,
                                              const std::string& strXML, Variant& result) = 0;
    virtual HRESULT getDefinitionControllerAsString(const std::string& EJBKey, std::string& result) = 0;
    virtual HRESULT getComponentDefinitionById(const std::string& EJBKey, const Variant& filePlanCompDefId,
                                               std::string& result) = 0;
};

class PVO_EXPORT _clsFilePlanComponentController : public Dispatch {
public:
    // The FilePlanComponentController service's operations, with the arguments and results described above.
    using Dispatch::Dispatch;
    virtual HRESULT addPermissions(const std::string& EJBKey, const Variant& filePlanComponentID,
                                   const std::string& permissionList, Variant& result) = 0;
    virtual HRESULT getPermissionList(const std::string& EJBKey, const Variant& filePlanComponentID,
                                      const Variant& recordHostID, const Variant& filePlanCompDefinitionID,
                                      std::string& result) = 0;
    virtual HRESULT getFilePlanComponentById(const std::string& EJBKey, const Variant& filePlanComponentID,
                                             std::string& result) = 0;
    virtual HRESULT getFilePlanComponentField(const std::string& EJBKey, const Variant& filePlanComponentID,
                                              const std::string& fieldName, bool includeInherited,
                                              std::string& result) = 0;
    virtual HRESULT getFullPathById(const std::string& EJBKey, const Variant& fileComponentId, const Variant& viewId,
                                    std::string& result) = 0;
    virtual HRESULT getFilePlanComponentIdByFullPath(const std::string& EJBKey, const std::string& fullPath,
                                                     Variant& result) = 0;
    virtual HRESULT addComponentDefinition(const std::string& EJBKey, const std::string& compDefName,
                                           std::int16_t compDefType, const Variant& prmViewID, Variant& result) = 0;
    virtual HRESULT getTargetList(const std::string& EJBKey, const Variant& filePlanViewId,
                                  const Variant& filePlanComponentID, std::int16_t blockStart, std::int16_t blockSize,
                                  std::string& result) = 0;
    virtual HRESULT addFilePlanComponent(const std::string& EJBKey, const Variant& definitionId,
                                         const std::string& filePlanXml, const Variant& parentFilePlanCompID,
                                         Variant& result) = 0;
    virtual HRESULT addTarget(const std::string& EJBKey, const Variant& filePlanComponentID,
                              const std::string& targetList) = 0;
    virtual HRESULT getFilePlanComponentControllerAsString(const std::string& EJBKey, std::string& result) = 0;
    virtual HRESULT getAutoClassifyString(const std::string& EJBKey, const std::string& autoClassifyProg,
                                          const std::string& objectToAutoClassify, std::string& result) = 0;
    virtual HRESULT getAllowedTargetList(const std::string& EJBKey, const Variant& filePlanComponentID,
                                         const Variant& filePlanViewId, std::string& result) = 0;
    virtual HRESULT getEffectiveUserPermissionsList(const std::string& EJBKey, const Variant& filePlanComponentID,
                                                    std::string& result) = 0;
    virtual HRESULT getFilePlanComponentStructure(const std::string& EJBKey, const Variant& definitionId,
                                                  std::string& result) = 0;
    virtual HRESULT writeContentStream(const std::string& EJBKey, const Variant& streamId, const std::string& content,
                                       Variant& result) = 0;
    virtual HRESULT openContentStreamForWrite(const std::string& EJBKey, const Variant& fpcId, const Variant& hostID,
                                              const std::string& contentName, Variant& result) = 0;
    virtual HRESULT closeContentStream(const std::string& EJBKey, const Variant& streamId) = 0;
};

class PVO_EXPORT _clsFilePlanDesignController : public Dispatch {
public:
    // The FilePlanDesignController service's operations, with the arguments and results described above.
    using Dispatch::Dispatch;
    virtual HRESULT addRelationshipDefinition(const std::string& EJBKey, const std::string& relationshipDefinitionXML,
                                              std::string& result) = 0;
    virtual HRESULT getRelationshipDefinitionList(const std::string& EJBKey, std::string& result) = 0;
    virtual HRESULT getRelationshipDefinitionByID(const std::string& EJBKey, const Variant& relationshipDefinitionID,
                                                  std::string& result) = 0;
    virtual HRESULT getFilePlanViewByID(const std::string& EJBKey, const Variant& filePlanViewId,
                                        std::string& result) = 0;
    virtual HRESULT addFilePlanView(const std::string& EJBKey, const std::string& filePlanViewXML,
                                    std::string& result) = 0;
    virtual HRESULT getFilePlanViewList(const std::string& EJBKey, bool onlyRootNavigation, std::string& result) = 0;
    virtual HRESULT getFilePlanDesignControllerAsString(const std::string& EJBKey, std::string& result) = 0;
};

class PVO_EXPORT _clsLifeCycleDesignController : public Dispatch {
public:
    // The LifeCycleDesignController service's operations, with the arguments and results described above.
    using Dispatch::Dispatch;
    virtual HRESULT getLifeCycleManagementCodePhasePermissionList(const std::string& EJBKey,
                                                                  const Variant& lifeCycleCodePhaseId,
                                                                  std::string& result) = 0;
    virtual HRESULT getLifeCycleSuspensionListForComponentId(const std::string& EJBKey,
                                                             const Variant& filePlanComponentID,
                                                             std::string& result) = 0;
    virtual HRESULT getLifeCyclePhaseDefinitionList(const std::string& EJBKey, std::int16_t blockStart,
                                                    std::int16_t blockSize, std::string& result) = 0;
    virtual HRESULT getDisposalAuthorityList(const std::string& EJBKey, std::string& result) = 0;
    virtual HRESULT getDisposalAuthorityById(const std::string& EJBKey, const Variant& disposalAuthorityId,
                                             std::string& result) = 0;
    virtual HRESULT getLifeCycleSuspensionById(const std::string& EJBKey, const Variant& lifeCycleSuspensionID,
                                               std::string& result) = 0;
    virtual HRESULT getLifeCycleSuspensionList(const std::string& EJBKey, std::string& result) = 0;
    virtual HRESULT getLifeCycleManagementCodePhaseList(const std::string& EJBKey, const Variant& lifeCycleCodeID,
                                                        std::string& result) = 0;
    virtual HRESULT getLifeCyclePhaseDefinitionById(const std::string& EJBKey,
                                                    const Variant& lifeCyclePhaseDefinitionID, std::string& result) = 0;
    virtual HRESULT getLifeCycleManagementCodePhaseForId(const std::string& EJBKey, const Variant& lifeCycleCodePhaseId,
                                                         std::string& result) = 0;
    virtual HRESULT getLifeCycleManagementCodeById(const std::string& EJBKey, const Variant& lifeCycleManagementCodeID,
                                                   std::string& result) = 0;
    virtual HRESULT getLifeCycleManagementCodeList(const std::string& EJBKey, std::int16_t blockStart,
                                                   std::int16_t blockSize, std::string& result) = 0;
    virtual HRESULT addDisposalAuthority(const std::string& EJBKey, const std::string& disposalAuthorityXML,
                                         Variant& result) = 0;
    virtual HRESULT addComponentToLifeCycleSuspension(const std::string& EJBKey, const Variant& lifeCycleSuspensionID,
                                                      const Variant& filePlanComponentID) = 0;
    virtual HRESULT addLifeCycleManagementCodePhasePermissionList(const std::string& EJBKey,
                                                                  const Variant& lifeCycleCodePhaseId,
                                                                  const std::string& permissionList) = 0;
    virtual HRESULT updateLifeCycleManagementCodePhase(const std::string& EJBKey, const Variant& lifeCycleCodePhaseId,
                                                       const std::string& lifeCyclePhaseXML) = 0;
    virtual HRESULT addLifeCycleSuspension(const std::string& EJBKey, const std::string& lifeCycleSuspensionXML,
                                           Variant& result) = 0;
    virtual HRESULT addLifeCyclePhaseDefinition(const std::string& EJBKey,
                                                const std::string& lifeCyclePhaseDefinitionXML, Variant& result) = 0;
    virtual HRESULT addLifeCycleManagementCode(const std::string& EJBKey, const std::string& xmlString,
                                               Variant& result) = 0;
    virtual HRESULT getLifeCycleDesignControllerAsString(const std::string& EJBKey, std::string& result) = 0;
};

class PVO_EXPORT _clsRecordsOperationsController : public Dispatch {
public:
    // The RecordsOperationsController service's operations, with the arguments and results described above.
    using Dispatch::Dispatch;
    virtual HRESULT getChargeOutByID(const std::string& EJBKey, const Variant& lChargeOutID, std::string& result) = 0;
    virtual HRESULT getReservationByID(const std::string& EJBKey, const Variant& lReservationID,
                                       std::string& result) = 0;
    virtual HRESULT addChargeOut(const std::string& EJBKey, const Variant& strXML,
                                 std::int16_t enumValidateUserForChargeOut, Variant& result) = 0;
    virtual HRESULT addReservation(const std::string& EJBKey, const Variant& strXML,
                                   std::int16_t enumValidateUserForChargeOut, Variant& result) = 0;
    virtual HRESULT getReservationList(const std::string& EJBKey, std::string& result) = 0;
    virtual HRESULT getChargeOutList(const std::string& EJBKey, std::string& result) = 0;
    virtual HRESULT getRecordsOperationsControllerAsString(const std::string& EJBKey, std::string& result) = 0;
};

class PVO_EXPORT _clsUserController : public Dispatch {
public:
    // The UserController service's operations, with the arguments and results described above.
    using Dispatch::Dispatch;
    virtual HRESULT getUserById(const std::string& EJBKey, const Variant& userId, bool checkAccess,
                                std::string& result) = 0;
    virtual HRESULT getGroupById(const std::string& EJBKey, const Variant& groupId, bool checkAccess,
                                 std::string& result) = 0;
    virtual HRESULT addUserGroupMemberList(const std::string& EJBKey, const std::string& xml) = 0;
    virtual HRESULT addUser(const std::string& EJBKey, const std::string& userXML, Variant& result) = 0;
    virtual HRESULT addGroup(const std::string& EJBKey, const std::string& groupXML, Variant& result) = 0;
    virtual HRESULT getGroupListByUserId(const std::string& EJBKey, const Variant& userId, std::string& result) = 0;
    virtual HRESULT getGroupList(const std::string& EJBKey, const Variant& hostID, std::int16_t blockStart,
                                 std::int16_t blockSize, std::int16_t source, std::string& result) = 0;
    virtual HRESULT getUserList(const std::string& EJBKey, const Variant& hostID, std::int16_t blockStart,
                                std::int16_t blockSize, std::int16_t source, std::string& result) = 0;
    virtual HRESULT getUserId(const std::string& EJBKey, Variant& result) = 0;
    virtual HRESULT getUserControllerAsString(const std::string& EJBKey, std::string& result) = 0;
    virtual HRESULT updateUser(const std::string& EJBKey, const Variant& userId, const std::string& userXML) = 0;
    virtual HRESULT updateGroup(const std::string& EJBKey, const Variant& groupId, const std::string& groupXML) = 0;
};

// Puts the nine classes and their ProgIDs into platform/com's factory (again, if a test took them away).
PVO_EXPORT void registerClasses();

// The object of class id `clsid`, asked for interface `iid` (the default
// interface, an earlier one of the class, IDispatch or IUnknown):
// E_NOINTERFACE when the class does not answer to it or Interface is not its type.
PVO_EXPORT HRESULT createObject(std::string_view clsid, std::string_view iid, std::shared_ptr<Dispatch>& out);

// The same, as the interface type the caller names (one of the _cls... classes); out is reset
// first and holds the object only on S_OK. The object is shared: it lives while a pointer does.
template <class Interface>
HRESULT createInstance(std::string_view clsid, std::string_view iid, std::shared_ptr<Interface>& out) {
    out.reset();
    std::shared_ptr<Dispatch> object;
    HRESULT h = createObject(clsid, iid, object);
    if (FAILED(h)) return h;
    out = std::dynamic_pointer_cast<Interface>(object);
    return out ? S_OK : E_NOINTERFACE;
}

}  // namespace tolvane
