// The nine classes: their tables (what each method sends and returns) and
// their typed methods, each of which runs the one frame.

#include "proxy/frame.h"

namespace tolvane {

namespace {

ParamSpec S(const char* name, const char* element = nullptr) {
    return {name, ArgType::String, element ? element : name, "xsd:string"};
}
// A variant argument leaves its content type open, so the xsd type is a separate choice here and
// defaults to xsd:long, which suits the many id parameters. To change only the type, pass nullptr
// for the element: V("strXML", nullptr, "xsd:string") keeps strXML as the element name but
// declares a string.
ParamSpec V(const char* name, const char* element = nullptr, const char* xsd = "xsd:long") {
    return {name, ArgType::Variant, element ? element : name, xsd};
}
// Declared as xsd:int, although the typed methods below take these arguments as std::int16_t and
// box them with n(). The values they can supply are therefore limited to -32768 through 32767,
// which is narrower than the declared type.
ParamSpec I(const char* name, const char* element = nullptr) {
    return {name, ArgType::Integer, element ? element : name, "xsd:int"};
}
// Pairs with b() below: a row that uses B expects its typed method to box a bool at the same
// position.
ParamSpec B(const char* name, const char* element = nullptr) {
    return {name, ArgType::Boolean, element ? element : name, "xsd:boolean"};
}

using F = ResultForm;
// Service named by logout and by the ...ControllerAsString rows, whichever class they sit in.
// Those rows must not be switched to the service of the table around them just because their
// neighbours use it.
constexpr const char* kClient = "ClientControllerEJB";

// Builds a row whose third field is true. The typed methods for such rows pass k as the first
// argument although params does not list it, so the argument list is one longer than params:
// getDefaultById has one ParamSpec but is called with {s(k), id}. Rows that take no k are written
// out by hand with false, as in makeLoginManager.
MethodSpec M(const char* name, const char* service, std::vector<ParamSpec> params, ResultForm form) {
    // params is taken by value and moved, so the list built at each call site is handed on without
    // a second copy of its vector.
    return {name, service, true, std::move(params), form};
}

// Row order is part of the contract here and in each factory below. The typed methods name their
// row by position, so url put is 0, url get is 1, integrationLogin is 2, getDataSourceList is 3
// and logout is 4. Inserting or reordering a row means renumbering the calls in the matching
// class, and the compiler will not notice a mismatch.
ClassInfo makeLoginManager() {
    // Points at a string literal, which lives for the whole program, so the rows may refer to it
    // after this function returns.
    const char* lm = "LoginManagerEJB";
    // The fields are filled by position: class name, ProgID, CLSID, IID, further interface names
    // with their ids, then the method rows. The two url rows share a name and differ only in their
    // form, PropertyPut with one parameter and PropertyGet with none. They have an empty service
    // because LoginManager answers them locally and makes no service call for them.
    return {"clsLoginManager",
            "Tolvane.clsLoginManager",
            kLoginManagerClsid,
            kLoginManagerIid,
            {{"clsLoginManager___v0", "{E49BCEF4-3DFD-4DE7-B0FE-D5791B914D94}"}},
            {
                {"url", "", false, {S("url")}, F::PropertyPut},
                {"url", "", false, {}, F::PropertyGet},
                {"integrationLogin",
                 lm,
                 false,
                 {S("username"), S("password"), S("datasource"), S("host"), S("languageCode")},
                 F::Text},
                {"getDataSourceList", lm, false, {}, F::Text},
                M("logout", kClient, {}, F::None),
            }};
}

// Rows 0 to 17 are matched by the numbers in ComponentDesignController. The result form has to
// agree with the helper used there: Text goes with callText, TextVariant with callVariant and None
// with callVoid.
ClassInfo makeComponentDesign() {
    const char* cd = "ComponentDesignControllerEJB";
    // The interface ids are what COM clients ask for, so they must stay exactly as they are, each
    // beside its own name. The v3 entry takes its id from a shared constant instead of a literal,
    // which keeps it equal to the other places that use that constant.
    return {"clsComponentDesignController",
            "Tolvane.clsComponentDesignController",
            kComponentDesignControllerClsid,
            kComponentDesignControllerIid,
            {{"clsComponentDesignController___v0", "{0BF7D73E-7595-4238-A34D-213EF7C4B3EE}"},
             {"clsComponentDesignController___v1", "{D210DBF4-0C3D-4779-8B3F-D84F5BFB5AFD}"},
             {"clsComponentDesignController___v2", "{674A07B1-56E4-4A0A-BB2E-EE5D70768FF2}"},
             {"clsComponentDesignController___v3", kComponentDesignControllerIidV3}},
            {
                M("getDefaultList", cd, {}, F::Text),
                M("getProfileList", cd, {}, F::Text),
                M("getDefaultById", cd, {V("defaultId")}, F::Text),
                M("getProfileById", cd, {V("profileId")}, F::Text),
                M("addPickListEntry", cd, {V("pickListId"), S("value")}, F::TextVariant),
                M("addDefault", cd, {S("xml")}, F::TextVariant),
                M("addProfile", cd, {S("xml")}, F::TextVariant),
                M("addPickList", cd, {S("strXML"), I("dataType")}, F::TextVariant),
                M("getPickListEntryList", cd, {V("pickListId"), I("blockStart"), I("blockSize")}, F::Text),
                M("getPickListList", cd, {I("blockStart"), I("blockSize")}, F::Text),
                M("getComponentDesignControllerAsString", kClient, {}, F::Text),
                M("getPickListEntryListForUser", cd, {V("pickListId"), V("userId")}, F::Text),
                M("getProfileListForUserGroup", cd, {V("userId"), V("definitionId")}, F::Text),
                M("getDefaultListForUserGroup", cd, {V("userId"), V("definitionId")}, F::Text),
                M("addDefaultListForUserGroup", cd, {V("defaultId"), S("xml")}, F::None),
                M("addProfileListForUserGroup", cd, {V("profileId"), S("xml")}, F::None),
                M("getUserGroupListByProfileId", cd, {V("profileId")}, F::Text),
                M("getUserGroupListByDefaultId", cd, {V("defaultId")}, F::Text),
            }};
}

// Rows 0 to 12 are matched by ConfigurationController. Getters and setters for the same kind of
// value are not adjacent: engine config values are deleted at 0, listed at 3, set at 5 and read at
// 10, so check the position and not the neighbourhood when editing.
ClassInfo makeConfiguration() {
    const char* cf = "ConfigurationControllerEJB";
    // Some parameters carry a second name because the element differs from the parameter: keyType
    // is sent as type, and userId as userID. XML names are case-sensitive, so userId and userID
    // are different elements and the spelling must not be tidied up.
    return {"clsConfigurationController",
            "Tolvane.clsConfigurationController",
            kConfigurationControllerClsid,
            kConfigurationControllerIid,
            {{"clsConfigurationController___v0", "{0803B02A-3881-4CAC-B1E5-567AB0E52E57}"}},
            {
                M("deleteEngineConfigValue", cf, {S("key"), I("keyType", "type")}, F::None),
                M("addHost", cf, {S("host")}, F::TextVariant),
                M("getHostByID", cf, {V("hostID")}, F::Text),
                M("getEngineConfigValueList", cf, {}, F::Text),
                M("getHostList", cf, {}, F::Text),
                M("setEngineConfigValue", cf, {S("key"), I("keyType", "type"), S("value")}, F::None),
                M("getUserSessionValue", cf, {S("key")}, F::Text),
                M("setUserSessionValue", cf, {S("key"), S("value")}, F::None),
                M("setUserConfigValue", cf, {V("userId", "userID"), S("key"), S("value")}, F::None),
                M("getUserConfigValue", cf, {V("userId", "userID"), S("key")}, F::Text),
                M("getEngineConfigValue", cf, {S("key"), I("keyType", "type")}, F::Text),
                M("getConfigurationControllerAsString", kClient, {}, F::Text),
                M("getHostIDByHostName", cf, {S("hostName")}, F::TextVariant),
            }};
}

// Rows 0 to 7 are matched by DefinitionController. Adding a definition uses the Number form, while
// updateAttributeDefinition uses EmptyVariant; both forms still go through callVariant, because
// the typed methods hand back a Variant in either case.
ClassInfo makeDefinition() {
    const char* df = "DefinitionControllerEJB";
    // addComponentDefinition also appears in the FilePlanComponent table with the same parameters.
    // The two rows name different services, so a change to one does not carry over to the other.
    return {"clsDefinitionController",
            "Tolvane.clsDefinitionController",
            kDefinitionControllerClsid,
            kDefinitionControllerIid,
            {{"clsDefinitionController___v0", "{43CBC233-70A9-481A-9609-0574A954AA84}"}},
            {
                M("getAttributeDefinitionByID", df, {V("attributeDefID")}, F::Text),
                M("getAttributeDefinitionByCompDefID", df, {V("compDefDefID")}, F::Text),
                M("addComponentDefinition", df, {S("compDefName"), I("compDefType"), V("prmViewID")}, F::Number),
                M("getComponentDefinitionList", df, {}, F::Text),
                M("addAttributeDefinition", df, {S("str")}, F::Number),
                M("updateAttributeDefinition", df, {V("attrDefID"), S("strXML")}, F::EmptyVariant),
                M("getDefinitionControllerAsString", kClient, {}, F::Text),
                M("getComponentDefinitionById", df, {V("filePlanCompDefId")}, F::Text),
            }};
}

// Rows 0 to 17 are matched by FilePlanComponentController. Content streams use three of them: 16
// opens a stream and returns a variant, while 15 writes to and 17 closes the stream named by
// streamId. Their order in the table is not the order in which they are used.
ClassInfo makeFilePlanComponent() {
    const char* fc = "FilePlanComponentControllerEJB";
    // The element name for filePlanComponentID is chosen row by row. addPermissions,
    // getPermissionList and getEffectiveUserPermissionsList use filePlanComponentID unchanged,
    // while rows such as getFilePlanComponentById and addTarget map it to filePlanComponentId.
    // Copying a parameter from one row to another can therefore change the element that is named.
    return {
        "clsFilePlanComponentController",
        "Tolvane.clsFilePlanComponentController",
        kFilePlanComponentControllerClsid,
        kFilePlanComponentControllerIid,
        {{"clsFilePlanComponentController___v0", "{52D8071E-8398-43D8-9D87-7019965A3649}"},
         {"clsFilePlanComponentController___v1", "{4A909F46-4801-4E61-96BE-2FD8EE672E00}"},
         {"clsFilePlanComponentController___v2", "{33413DA2-02CA-4279-84C3-784EF0466479}"},
         {"clsFilePlanComponentController___v3", "{7EA5CE79-308E-428E-92EF-4C5AACDF751A}"},
         {"clsFilePlanComponentController___v4", "{812D9DAC-89AC-4D04-927E-7ABE62374EE9}"},
         {"clsFilePlanComponentController___v5", "{6FBECE38-BA39-4D3C-BAB2-5E9E8FBA36EE}"}},
        {
            M("addPermissions", fc, {V("filePlanComponentID"), S("permissionList")}, F::TextVariant),
            M("getPermissionList", fc, {V("filePlanComponentID"), V("recordHostID"), V("filePlanCompDefinitionID")},
              F::Text),
            M("getFilePlanComponentById", fc, {V("filePlanComponentID", "filePlanComponentId")}, F::Text),
            M("getFilePlanComponentField", fc,
              {V("filePlanComponentID", "filePlanComponentId"), S("fieldName"), B("includeInherited")}, F::Text),
            M("getFullPathById", fc, {V("fileComponentId"), V("viewId")}, F::Text),
            M("getFilePlanComponentIdByFullPath", fc, {S("fullPath")}, F::Number),
            M("addComponentDefinition", fc, {S("compDefName"), I("compDefType"), V("prmViewID")}, F::Number),
            M("getTargetList", fc,
              {V("filePlanViewId"), V("filePlanComponentID", "filePlanComponentId"), I("blockStart"), I("blockSize")},
              F::Text),
            M("addFilePlanComponent", fc, {V("definitionId"), S("filePlanXml"), V("parentFilePlanCompID")}, F::Number),
            M("addTarget", fc, {V("filePlanComponentID", "filePlanComponentId"), S("targetList")}, F::None),
            M("getFilePlanComponentControllerAsString", kClient, {}, F::Text),
            M("getAutoClassifyString", fc, {S("autoClassifyProg"), S("objectToAutoClassify")}, F::Text),
            M("getAllowedTargetList", fc, {V("filePlanComponentID", "filePlanComponentId"), V("filePlanViewId")},
              F::Text),
            M("getEffectiveUserPermissionsList", fc, {V("filePlanComponentID")}, F::Text),
            M("getFilePlanComponentStructure", fc, {V("definitionId")}, F::Text),
            M("writeContentStream", fc, {V("streamId"), S("content")}, F::EmptyVariant),
            M("openContentStreamForWrite", fc, {V("fpcId"), V("hostID", "hostId"), S("contentName")}, F::TextVariant),
            M("closeContentStream", fc, {V("streamId")}, F::None),
        }};
}

// Rows 0 to 6 are matched by FilePlanDesignController. The two add methods use NumberText, not the
// Number form used by add methods in other tables, because their typed signatures return a
// std::string and so go through callText.
ClassInfo makeFilePlanDesign() {
    const char* fd = "FilePlanDesignControllerEJB";
    // The empty braces before the method rows mean that no further interface names are listed.
    // They have to stay, since the fields are positional and the method list would otherwise land
    // in the wrong one.
    return {"clsFilePlanDesignController",
            "Tolvane.clsFilePlanDesignController",
            kFilePlanDesignControllerClsid,
            kFilePlanDesignControllerIid,
            {},
            {
                M("addRelationshipDefinition", fd, {S("relationshipDefinitionXML")}, F::NumberText),
                M("getRelationshipDefinitionList", fd, {}, F::Text),
                M("getRelationshipDefinitionByID", fd, {V("relationshipDefinitionID")}, F::Text),
                M("getFilePlanViewByID", fd, {V("filePlanViewId", "filePlanViewID")}, F::Text),
                M("addFilePlanView", fd, {S("filePlanViewXML")}, F::NumberText),
                M("getFilePlanViewList", fd, {B("onlyRootNavigation")}, F::Text),
                M("getFilePlanDesignControllerAsString", kClient, {}, F::Text),
            }};
}

// Rows 0 to 19 are matched by LifeCycleDesignController. Several names differ only near the end,
// such as the code phase list at 7, the phase definition by id at 8 and the code phase for an id
// at 9. They take the same argument types, so a wrong number would compile and run a different
// method.
ClassInfo makeLifeCycleDesign() {
    const char* lc = "LifeCycleDesignControllerEJB";
    // One parameter name, lifeCycleCodePhaseId, appears with three element spellings: unchanged in
    // the permission list rows, LifeCycleCodePhaseID with a capital L in
    // getLifeCycleManagementCodePhaseForId, and lifeCycleCodePhaseID in
    // updateLifeCycleManagementCodePhase. Each spelling belongs to its row and cannot be unified
    // without changing what is sent.
    return {
        "clsLifeCycleDesignController",
        "Tolvane.clsLifeCycleDesignController",
        kLifeCycleDesignControllerClsid,
        kLifeCycleDesignControllerIid,
        {},
        {
            M("getLifeCycleManagementCodePhasePermissionList", lc, {V("lifeCycleCodePhaseId")}, F::Text),
            M("getLifeCycleSuspensionListForComponentId", lc, {V("filePlanComponentID")}, F::Text),
            M("getLifeCyclePhaseDefinitionList", lc, {I("blockStart"), I("blockSize")}, F::Text),
            M("getDisposalAuthorityList", lc, {}, F::Text),
            M("getDisposalAuthorityById", lc, {V("disposalAuthorityId")}, F::Text),
            M("getLifeCycleSuspensionById", lc, {V("lifeCycleSuspensionID")}, F::Text),
            M("getLifeCycleSuspensionList", lc, {}, F::Text),
            M("getLifeCycleManagementCodePhaseList", lc, {V("lifeCycleCodeID")}, F::Text),
            M("getLifeCyclePhaseDefinitionById", lc, {V("lifeCyclePhaseDefinitionID")}, F::Text),
            M("getLifeCycleManagementCodePhaseForId", lc, {V("lifeCycleCodePhaseId", "LifeCycleCodePhaseID")}, F::Text),
            M("getLifeCycleManagementCodeById", lc, {V("lifeCycleManagementCodeID")}, F::Text),
            M("getLifeCycleManagementCodeList", lc, {I("blockStart"), I("blockSize")}, F::Text),
            M("addDisposalAuthority", lc, {S("disposalAuthorityXML")}, F::Number),
            M("addComponentToLifeCycleSuspension", lc, {V("lifeCycleSuspensionID"), V("filePlanComponentID")}, F::None),
            M("addLifeCycleManagementCodePhasePermissionList", lc, {V("lifeCycleCodePhaseId"), S("permissionList")},
              F::None),
            M("updateLifeCycleManagementCodePhase", lc,
              {V("lifeCycleCodePhaseId", "lifeCycleCodePhaseID"), S("lifeCyclePhaseXML")}, F::None),
            M("addLifeCycleSuspension", lc, {S("lifeCycleSuspensionXML")}, F::Number),
            M("addLifeCyclePhaseDefinition", lc, {S("lifeCyclePhaseDefinitionXML")}, F::Number),
            M("addLifeCycleManagementCode", lc, {S("xmlString")}, F::Number),
            M("getLifeCycleDesignControllerAsString", kClient, {}, F::Text),
        }};
}

// Rows 0 to 6 are matched by RecordsOperationsController. The by-id rows put charge-outs first, at
// 0, and reservations at 1, but the list rows reverse this, with reservations at 4 and charge-outs
// at 5.
ClassInfo makeRecordsOperations() {
    const char* ro = "RecordsOperationsControllerEJB";
    // strXML is a variant in the method signature but is declared as xsd:string. Without the third
    // argument to V it would be declared as xsd:long, which does not fit XML text.
    return {
        "clsRecordsOperationsController",
        "Tolvane.clsRecordsOperationsController",
        kRecordsOperationsControllerClsid,
        kRecordsOperationsControllerIid,
        {},
        {
            M("getChargeOutByID", ro, {V("lChargeOutID")}, F::Text),
            M("getReservationByID", ro, {V("lReservationID")}, F::Text),
            M("addChargeOut", ro, {V("strXML", nullptr, "xsd:string"), I("enumValidateUserForChargeOut")}, F::Number),
            M("addReservation", ro, {V("strXML", nullptr, "xsd:string"), I("enumValidateUserForChargeOut")}, F::Number),
            M("getReservationList", ro, {}, F::Text),
            M("getChargeOutList", ro, {}, F::Text),
            M("getRecordsOperationsControllerAsString", kClient, {}, F::Text),
        }};
}

// Rows 0 to 11 are matched by UserController. getUserId has no parameters of its own and is called
// with k alone; its TextVariant form goes with the Variant its typed method fills.
ClassInfo makeUser() {
    const char* uc = "UserControllerEJB";
    // getGroupList and getUserList have the same parameter list, with hostID mapped to the element
    // hostId. Only the method name separates the two rows, so their positions, 6 and 7, are all
    // that keeps the typed methods apart.
    return {"clsUserController",
            "Tolvane.clsUserController",
            kUserControllerClsid,
            kUserControllerIid,
            {{"clsUserController___v0", "{DD457D9A-1B80-4BDE-B12A-F55CF4A0E6ED}"}},
            {
                M("getUserById", uc, {V("userId"), B("checkAccess")}, F::Text),
                M("getGroupById", uc, {V("groupId"), B("checkAccess")}, F::Text),
                M("addUserGroupMemberList", uc, {S("xml")}, F::None),
                M("addUser", uc, {S("userXML")}, F::Number),
                M("addGroup", uc, {S("groupXML")}, F::Number),
                M("getGroupListByUserId", uc, {V("userId")}, F::Text),
                M("getGroupList", uc, {V("hostID", "hostId"), I("blockStart"), I("blockSize"), I("source")}, F::Text),
                M("getUserList", uc, {V("hostID", "hostId"), I("blockStart"), I("blockSize"), I("source")}, F::Text),
                M("getUserId", uc, {}, F::TextVariant),
                M("getUserControllerAsString", kClient, {}, F::Text),
                M("updateUser", uc, {V("userId"), S("userXML")}, F::None),
                M("updateGroup", uc, {V("groupId"), S("groupXML")}, F::None),
            }};
}

// The table is built on the first call and the same object is returned from then on. C++ makes
// this initialisation thread-safe and keeps the object until program exit, which is what lets
// classes() store its address. Building on demand also avoids depending on the order in which
// globals in different source files are initialised. The accessors below follow the same pattern.
const ClassInfo& loginManagerInfo() {
    // Must stay static: the function returns a reference, which would dangle if c were an ordinary
    // local.
    static const ClassInfo c = makeLoginManager();
    return c;
}
const ClassInfo& componentDesignInfo() {
    static const ClassInfo c = makeComponentDesign();
    return c;
}
const ClassInfo& configurationInfo() {
    static const ClassInfo c = makeConfiguration();
    return c;
}
const ClassInfo& definitionInfo() {
    static const ClassInfo c = makeDefinition();
    return c;
}
const ClassInfo& filePlanComponentInfo() {
    static const ClassInfo c = makeFilePlanComponent();
    return c;
}
const ClassInfo& filePlanDesignInfo() {
    static const ClassInfo c = makeFilePlanDesign();
    return c;
}
const ClassInfo& lifeCycleDesignInfo() {
    static const ClassInfo c = makeLifeCycleDesign();
    return c;
}
const ClassInfo& recordsOperationsInfo() {
    static const ClassInfo c = makeRecordsOperations();
    return c;
}
const ClassInfo& userInfo() {
    static const ClassInfo c = makeUser();
    return c;
}

Variant s(const std::string& text) { return Variant::text(text); }
// Boxes as a 16-bit signed integer. The parameter type narrows wider integers before the body
// runs, so 40000 would arrive as -25536; callers need to keep block positions and sizes within
// 32767.
Variant n(std::int16_t value) { return Variant::i2(value); }
Variant b(bool value) { return Variant::boolean(value); }

// ---- the classes --------------------------------------------------------------------------------

class LoginManager final : public _clsLoginManager {
public:
    // Passes the shared table to the base class, so each object of this type works from the same
    // ClassInfo. The accessor builds the table if this is its first use.
    LoginManager() : _clsLoginManager(loginManagerInfo()) {}
    // Answers the property without a service call. The new value goes into endpoint_ for this
    // object and also into the stored setting, so a later get_url, which reads the setting, can
    // see it. Both writes are needed: dropping the second would let get_url replace the new value
    // with the stored one.
    HRESULT put_url(const std::string& url) override {
        // Drops error information left by an earlier call, so that a caller who inspects it after
        // this S_OK does not find a stale message.
        pvo::com::clearErrorInfo();
        endpoint_ = url;
        writeEndpointSetting(url);
        return S_OK;
    }
    // Reads the stored setting each time instead of returning the cached field. The getter
    // therefore has a side effect: it refreshes endpoint_, and a value written to the setting
    // elsewhere takes effect on this object when its url is read.
    HRESULT get_url(std::string& url) override {
        pvo::com::clearErrorInfo();
        endpoint_ = readEndpointSetting();
        url = endpoint_;
        return S_OK;
    }
    // Takes no k, in line with the false flag on its row, and puts the text result in key.
    HRESULT integrationLogin(const std::string& username, const std::string& password, const std::string& datasource,
                             const std::string& host, const std::string& languageCode, std::string& key) override {
        // All five values are strings, so swapping two of them would still compile. Their order
        // must follow row 2: username, password, datasource, host, languageCode.
        return callText(2, {s(username), s(password), s(datasource), s(host), s(languageCode)}, key);
    }
    // Row 3 has the flag set to false and no parameters, so the argument list is truly empty,
    // unlike the list getters in the other classes, which still pass k.
    HRESULT getDataSourceList(std::string& list) override { return callText(3, {}, list); }
    // The only method of this class that passes k, because its row is the one built by M. With
    // form None there is no result to hand back, just the HRESULT.
    HRESULT logout(const std::string& k) override { return callVoid(4, {s(k)}); }

private:
    // Serves the two property rows when they are reached by index instead of through put_url or
    // get_url. Index 0 is the put and leaves result untouched; every other index is treated as the
    // get. This holds only while url put and url get stay at rows 0 and 1.
    HRESULT member(std::size_t index, const std::vector<Variant>& args, Variant& result) override {
        // at() checks the bounds, so a put with no argument throws std::out_of_range instead of
        // reading past the end of the vector.
        if (index == 0) return put_url(args.at(0).str());
        std::string url;
        HRESULT h = get_url(url);
        // The get works on a plain string, which is boxed here because callers of member expect a
        // Variant.
        result = Variant::text(url);
        return h;
    }
};

class ComponentDesignController final : public _clsComponentDesignController {
public:
    // The methods of this class, like those of the classes that follow, only box their arguments
    // and choose a row and a helper. The numbers refer to makeComponentDesign, counted from 0, and
    // k always comes first.
    ComponentDesignController() : _clsComponentDesignController(componentDesignInfo()) {}
    HRESULT getDefaultList(const std::string& k, std::string& r) override { return callText(0, {s(k)}, r); }
    HRESULT getProfileList(const std::string& k, std::string& r) override { return callText(1, {s(k)}, r); }
    HRESULT getDefaultById(const std::string& k, const Variant& id, std::string& r) override {
        return callText(2, {s(k), id}, r);
    }
    HRESULT getProfileById(const std::string& k, const Variant& id, std::string& r) override {
        return callText(3, {s(k), id}, r);
    }
    // The list id is passed on as the Variant it arrived in, so this method does not convert it;
    // only k and value are boxed.
    HRESULT addPickListEntry(const std::string& k, const Variant& list, const std::string& value, Variant& r) override {
        return callVariant(4, {s(k), list, s(value)}, r);
    }
    HRESULT addDefault(const std::string& k, const std::string& xml, Variant& r) override {
        return callVariant(5, {s(k), s(xml)}, r);
    }
    HRESULT addProfile(const std::string& k, const std::string& xml, Variant& r) override {
        return callVariant(6, {s(k), s(xml)}, r);
    }
    HRESULT addPickList(const std::string& k, const std::string& xml, std::int16_t dataType, Variant& r) override {
        return callVariant(7, {s(k), s(xml), n(dataType)}, r);
    }
    // With start 0 and size 50 the argument list becomes k, the list id, 0 and 50, matching
    // pickListId, blockStart and blockSize after the leading k.
    HRESULT getPickListEntryList(const std::string& k, const Variant& list, std::int16_t start, std::int16_t size,
                                 std::string& r) override {
        return callText(8, {s(k), list, n(start), n(size)}, r);
    }
    HRESULT getPickListList(const std::string& k, std::int16_t start, std::int16_t size, std::string& r) override {
        return callText(9, {s(k), n(start), n(size)}, r);
    }
    HRESULT getComponentDesignControllerAsString(const std::string& k, std::string& r) override {
        return callText(10, {s(k)}, r);
    }
    HRESULT getPickListEntryListForUser(const std::string& k, const Variant& list, const Variant& user,
                                        std::string& r) override {
        return callText(11, {s(k), list, user}, r);
    }
    // user comes before def, as in the row. Both are Variants, so reversing them would compile and
    // send each id under the other's element.
    HRESULT getProfileListForUserGroup(const std::string& k, const Variant& user, const Variant& def,
                                       std::string& r) override {
        return callText(12, {s(k), user, def}, r);
    }
    HRESULT getDefaultListForUserGroup(const std::string& k, const Variant& user, const Variant& def,
                                       std::string& r) override {
        return callText(13, {s(k), user, def}, r);
    }
    // Form None: there is no output parameter, so the returned HRESULT is all the caller gets to
    // judge the outcome.
    HRESULT addDefaultListForUserGroup(const std::string& k, const Variant& id, const std::string& xml) override {
        return callVoid(14, {s(k), id, s(xml)});
    }
    HRESULT addProfileListForUserGroup(const std::string& k, const Variant& id, const std::string& xml) override {
        return callVoid(15, {s(k), id, s(xml)});
    }
    HRESULT getUserGroupListByProfileId(const std::string& k, const Variant& id, std::string& r) override {
        return callText(16, {s(k), id}, r);
    }
    HRESULT getUserGroupListByDefaultId(const std::string& k, const Variant& id, std::string& r) override {
        return callText(17, {s(k), id}, r);
    }
};

class ConfigurationController final : public _clsConfigurationController {
public:
    // Uses the table from makeConfiguration. In the methods below k and key are separate
    // arguments: k leads each list, and key is the configuration or session entry named by the
    // row.
    ConfigurationController() : _clsConfigurationController(configurationInfo()) {}
    HRESULT deleteEngineConfigValue(const std::string& k, const std::string& key, std::int16_t type) override {
        return callVoid(0, {s(k), s(key), n(type)});
    }
    HRESULT addHost(const std::string& k, const std::string& host, Variant& r) override {
        return callVariant(1, {s(k), s(host)}, r);
    }
    HRESULT getHostByID(const std::string& k, const Variant& id, std::string& r) override {
        return callText(2, {s(k), id}, r);
    }
    HRESULT getEngineConfigValueList(const std::string& k, std::string& r) override { return callText(3, {s(k)}, r); }
    HRESULT getHostList(const std::string& k, std::string& r) override { return callText(4, {s(k)}, r); }
    // The type sits between key and value, as in row 5. deleteEngineConfigValue and
    // getEngineConfigValue use the same key and type order, so the three can be checked against
    // each other.
    HRESULT setEngineConfigValue(const std::string& k, const std::string& key, std::int16_t type,
                                 const std::string& value) override {
        return callVoid(5, {s(k), s(key), n(type), s(value)});
    }
    HRESULT getUserSessionValue(const std::string& k, const std::string& key, std::string& r) override {
        return callText(6, {s(k), s(key)}, r);
    }
    HRESULT setUserSessionValue(const std::string& k, const std::string& key, const std::string& value) override {
        return callVoid(7, {s(k), s(key), s(value)});
    }
    // The user id precedes the key here and in getUserConfigValue. The session value methods have
    // no user parameter, so their key follows k directly.
    HRESULT setUserConfigValue(const std::string& k, const Variant& user, const std::string& key,
                               const std::string& value) override {
        return callVoid(8, {s(k), user, s(key), s(value)});
    }
    HRESULT getUserConfigValue(const std::string& k, const Variant& user, const std::string& key,
                               std::string& r) override {
        return callText(9, {s(k), user, s(key)}, r);
    }
    HRESULT getEngineConfigValue(const std::string& k, const std::string& key, std::int16_t type,
                                 std::string& r) override {
        return callText(10, {s(k), s(key), n(type)}, r);
    }
    HRESULT getConfigurationControllerAsString(const std::string& k, std::string& r) override {
        return callText(11, {s(k)}, r);
    }
    // Returns a Variant, whereas getHostByID returns text; the difference follows the forms
    // TextVariant and Text in rows 12 and 2.
    HRESULT getHostIDByHostName(const std::string& k, const std::string& name, Variant& r) override {
        return callVariant(12, {s(k), s(name)}, r);
    }
};

class DefinitionController final : public _clsDefinitionController {
public:
    // Uses the table from makeDefinition, rows 0 to 7.
    DefinitionController() : _clsDefinitionController(definitionInfo()) {}
    HRESULT getAttributeDefinitionByID(const std::string& k, const Variant& id, std::string& r) override {
        return callText(0, {s(k), id}, r);
    }
    HRESULT getAttributeDefinitionByCompDefID(const std::string& k, const Variant& id, std::string& r) override {
        return callText(1, {s(k), id}, r);
    }
    // The arguments mix three kinds: name is boxed as a string, type as a 16-bit integer, and view
    // is passed on unchanged. They line up with compDefName, compDefType and prmViewID.
    HRESULT addComponentDefinition(const std::string& k, const std::string& name, std::int16_t type,
                                   const Variant& view, Variant& r) override {
        return callVariant(2, {s(k), s(name), n(type), view}, r);
    }
    HRESULT getComponentDefinitionList(const std::string& k, std::string& r) override { return callText(3, {s(k)}, r); }
    HRESULT addAttributeDefinition(const std::string& k, const std::string& str, Variant& r) override {
        return callVariant(4, {s(k), s(str)}, r);
    }
    // Keeps an output Variant although the row's form is EmptyVariant, so the method still uses
    // callVariant. Switching to callVoid would leave r unset by this call.
    HRESULT updateAttributeDefinition(const std::string& k, const Variant& id, const std::string& xml,
                                      Variant& r) override {
        return callVariant(5, {s(k), id, s(xml)}, r);
    }
    HRESULT getDefinitionControllerAsString(const std::string& k, std::string& r) override {
        return callText(6, {s(k)}, r);
    }
    HRESULT getComponentDefinitionById(const std::string& k, const Variant& id, std::string& r) override {
        return callText(7, {s(k), id}, r);
    }
};

class FilePlanComponentController final : public _clsFilePlanComponentController {
public:
    // Uses the table from makeFilePlanComponent. The numbering runs through row 17, and the
    // methods are declared in the same order as the rows, which makes a mismatch easier to spot.
    FilePlanComponentController() : _clsFilePlanComponentController(filePlanComponentInfo()) {}
    HRESULT addPermissions(const std::string& k, const Variant& c, const std::string& list, Variant& r) override {
        return callVariant(0, {s(k), c, s(list)}, r);
    }
    // Component, host and definition are three Variants in a row, so the compiler cannot catch a
    // wrong order. They must follow filePlanComponentID, recordHostID and
    // filePlanCompDefinitionID.
    HRESULT getPermissionList(const std::string& k, const Variant& c, const Variant& host, const Variant& def,
                              std::string& r) override {
        return callText(1, {s(k), c, host, def}, r);
    }
    HRESULT getFilePlanComponentById(const std::string& k, const Variant& c, std::string& r) override {
        return callText(2, {s(k), c}, r);
    }
    HRESULT getFilePlanComponentField(const std::string& k, const Variant& c, const std::string& field, bool inherited,
                                      std::string& r) override {
        return callText(3, {s(k), c, s(field), b(inherited)}, r);
    }
    HRESULT getFullPathById(const std::string& k, const Variant& c, const Variant& view, std::string& r) override {
        return callText(4, {s(k), c, view}, r);
    }
    HRESULT getFilePlanComponentIdByFullPath(const std::string& k, const std::string& path, Variant& r) override {
        return callVariant(5, {s(k), s(path)}, r);
    }
    HRESULT addComponentDefinition(const std::string& k, const std::string& name, std::int16_t type,
                                   const Variant& view, Variant& r) override {
        return callVariant(6, {s(k), s(name), n(type), view}, r);
    }
    // Takes the view before the component, while getAllowedTargetList takes the component before
    // the view. Each matches its own row, so the two argument lists should not be made alike.
    HRESULT getTargetList(const std::string& k, const Variant& view, const Variant& c, std::int16_t start,
                          std::int16_t size, std::string& r) override {
        return callText(7, {s(k), view, c, n(start), n(size)}, r);
    }
    // The XML stands between the two ids: definition first, parent last, as in row 8.
    HRESULT addFilePlanComponent(const std::string& k, const Variant& def, const std::string& xml,
                                 const Variant& parent, Variant& r) override {
        return callVariant(8, {s(k), def, s(xml), parent}, r);
    }
    HRESULT addTarget(const std::string& k, const Variant& c, const std::string& list) override {
        return callVoid(9, {s(k), c, s(list)});
    }
    HRESULT getFilePlanComponentControllerAsString(const std::string& k, std::string& r) override {
        return callText(10, {s(k)}, r);
    }
    HRESULT getAutoClassifyString(const std::string& k, const std::string& prog, const std::string& object,
                                  std::string& r) override {
        return callText(11, {s(k), s(prog), s(object)}, r);
    }
    HRESULT getAllowedTargetList(const std::string& k, const Variant& c, const Variant& view, std::string& r) override {
        return callText(12, {s(k), c, view}, r);
    }
    HRESULT getEffectiveUserPermissionsList(const std::string& k, const Variant& c, std::string& r) override {
        return callText(13, {s(k), c}, r);
    }
    HRESULT getFilePlanComponentStructure(const std::string& k, const Variant& def, std::string& r) override {
        return callText(14, {s(k), def}, r);
    }
    // stream identifies the stream to write to and content is boxed as text. The call reports
    // through a Variant because row 15 has the form EmptyVariant.
    HRESULT writeContentStream(const std::string& k, const Variant& stream, const std::string& content,
                               Variant& r) override {
        return callVariant(15, {s(k), stream, s(content)}, r);
    }
    // The counterpart of closeContentStream: this call returns a Variant in r, and the write and
    // close methods take a stream Variant as input.
    HRESULT openContentStreamForWrite(const std::string& k, const Variant& c, const Variant& host,
                                      const std::string& name, Variant& r) override {
        return callVariant(16, {s(k), c, host, s(name)}, r);
    }
    HRESULT closeContentStream(const std::string& k, const Variant& stream) override {
        return callVoid(17, {s(k), stream});
    }
};

class FilePlanDesignController final : public _clsFilePlanDesignController {
public:
    // Uses the table from makeFilePlanDesign. No method in this class returns a Variant; each one
    // hands back a std::string through callText.
    FilePlanDesignController() : _clsFilePlanDesignController(filePlanDesignInfo()) {}
    // Goes through callText because r is a string, even though the row's form is NumberText and
    // not Text. addFilePlanView works the same way.
    HRESULT addRelationshipDefinition(const std::string& k, const std::string& xml, std::string& r) override {
        return callText(0, {s(k), s(xml)}, r);
    }
    HRESULT getRelationshipDefinitionList(const std::string& k, std::string& r) override {
        return callText(1, {s(k)}, r);
    }
    HRESULT getRelationshipDefinitionByID(const std::string& k, const Variant& id, std::string& r) override {
        return callText(2, {s(k), id}, r);
    }
    HRESULT getFilePlanViewByID(const std::string& k, const Variant& id, std::string& r) override {
        return callText(3, {s(k), id}, r);
    }
    HRESULT addFilePlanView(const std::string& k, const std::string& xml, std::string& r) override {
        return callText(4, {s(k), s(xml)}, r);
    }
    HRESULT getFilePlanViewList(const std::string& k, bool onlyRoot, std::string& r) override {
        return callText(5, {s(k), b(onlyRoot)}, r);
    }
    HRESULT getFilePlanDesignControllerAsString(const std::string& k, std::string& r) override {
        return callText(6, {s(k)}, r);
    }
};

class LifeCycleDesignController final : public _clsLifeCycleDesignController {
public:
    // Uses the table from makeLifeCycleDesign, the longest of the tables, with rows 0 to 19.
    LifeCycleDesignController() : _clsLifeCycleDesignController(lifeCycleDesignInfo()) {}
    HRESULT getLifeCycleManagementCodePhasePermissionList(const std::string& k, const Variant& id,
                                                          std::string& r) override {
        return callText(0, {s(k), id}, r);
    }
    HRESULT getLifeCycleSuspensionListForComponentId(const std::string& k, const Variant& c, std::string& r) override {
        return callText(1, {s(k), c}, r);
    }
    // Here the block range follows k directly, since the list is not tied to an id.
    // getLifeCycleManagementCodeList has the same shape but uses row 11.
    HRESULT getLifeCyclePhaseDefinitionList(const std::string& k, std::int16_t start, std::int16_t size,
                                            std::string& r) override {
        return callText(2, {s(k), n(start), n(size)}, r);
    }
    HRESULT getDisposalAuthorityList(const std::string& k, std::string& r) override { return callText(3, {s(k)}, r); }
    HRESULT getDisposalAuthorityById(const std::string& k, const Variant& id, std::string& r) override {
        return callText(4, {s(k), id}, r);
    }
    HRESULT getLifeCycleSuspensionById(const std::string& k, const Variant& id, std::string& r) override {
        return callText(5, {s(k), id}, r);
    }
    HRESULT getLifeCycleSuspensionList(const std::string& k, std::string& r) override { return callText(6, {s(k)}, r); }
    HRESULT getLifeCycleManagementCodePhaseList(const std::string& k, const Variant& id, std::string& r) override {
        return callText(7, {s(k), id}, r);
    }
    HRESULT getLifeCyclePhaseDefinitionById(const std::string& k, const Variant& id, std::string& r) override {
        return callText(8, {s(k), id}, r);
    }
    // Takes an id like the phase list at row 7 and the phase definition at row 8. The element
    // spelling peculiar to this method comes from row 9, so using another row would change both
    // the method and the element.
    HRESULT getLifeCycleManagementCodePhaseForId(const std::string& k, const Variant& id, std::string& r) override {
        return callText(9, {s(k), id}, r);
    }
    HRESULT getLifeCycleManagementCodeById(const std::string& k, const Variant& id, std::string& r) override {
        return callText(10, {s(k), id}, r);
    }
    HRESULT getLifeCycleManagementCodeList(const std::string& k, std::int16_t start, std::int16_t size,
                                           std::string& r) override {
        return callText(11, {s(k), n(start), n(size)}, r);
    }
    HRESULT addDisposalAuthority(const std::string& k, const std::string& xml, Variant& r) override {
        return callVariant(12, {s(k), s(xml)}, r);
    }
    // The suspension comes first and the component second, the reverse of the order in the
    // method's name. Both are Variants, so only row 13 shows which is which.
    HRESULT addComponentToLifeCycleSuspension(const std::string& k, const Variant& suspension,
                                              const Variant& c) override {
        return callVoid(13, {s(k), suspension, c});
    }
    HRESULT addLifeCycleManagementCodePhasePermissionList(const std::string& k, const Variant& id,
                                                          const std::string& list) override {
        return callVoid(14, {s(k), id, s(list)});
    }
    HRESULT updateLifeCycleManagementCodePhase(const std::string& k, const Variant& id,
                                               const std::string& xml) override {
        return callVoid(15, {s(k), id, s(xml)});
    }
    HRESULT addLifeCycleSuspension(const std::string& k, const std::string& xml, Variant& r) override {
        return callVariant(16, {s(k), s(xml)}, r);
    }
    HRESULT addLifeCyclePhaseDefinition(const std::string& k, const std::string& xml, Variant& r) override {
        return callVariant(17, {s(k), s(xml)}, r);
    }
    HRESULT addLifeCycleManagementCode(const std::string& k, const std::string& xml, Variant& r) override {
        return callVariant(18, {s(k), s(xml)}, r);
    }
    HRESULT getLifeCycleDesignControllerAsString(const std::string& k, std::string& r) override {
        return callText(19, {s(k)}, r);
    }
};

class RecordsOperationsController final : public _clsRecordsOperationsController {
public:
    // Uses the table from makeRecordsOperations.
    RecordsOperationsController() : _clsRecordsOperationsController(recordsOperationsInfo()) {}
    HRESULT getChargeOutByID(const std::string& k, const Variant& id, std::string& r) override {
        return callText(0, {s(k), id}, r);
    }
    HRESULT getReservationByID(const std::string& k, const Variant& id, std::string& r) override {
        return callText(1, {s(k), id}, r);
    }
    // xml is a Variant, unlike the std::string XML arguments of other add methods, so it is passed
    // on without s(). The row supplies the xsd:string type for it.
    HRESULT addChargeOut(const std::string& k, const Variant& xml, std::int16_t validate, Variant& r) override {
        return callVariant(2, {s(k), xml, n(validate)}, r);
    }
    HRESULT addReservation(const std::string& k, const Variant& xml, std::int16_t validate, Variant& r) override {
        return callVariant(3, {s(k), xml, n(validate)}, r);
    }
    // Row 4, with the charge-out list at 5; see the reversed order in the table before
    // renumbering.
    HRESULT getReservationList(const std::string& k, std::string& r) override { return callText(4, {s(k)}, r); }
    HRESULT getChargeOutList(const std::string& k, std::string& r) override { return callText(5, {s(k)}, r); }
    HRESULT getRecordsOperationsControllerAsString(const std::string& k, std::string& r) override {
        return callText(6, {s(k)}, r);
    }
};

class UserController final : public _clsUserController {
public:
    // Uses the table from makeUser, rows 0 to 11.
    UserController() : _clsUserController(userInfo()) {}
    HRESULT getUserById(const std::string& k, const Variant& id, bool check, std::string& r) override {
        return callText(0, {s(k), id, b(check)}, r);
    }
    HRESULT getGroupById(const std::string& k, const Variant& id, bool check, std::string& r) override {
        return callText(1, {s(k), id, b(check)}, r);
    }
    HRESULT addUserGroupMemberList(const std::string& k, const std::string& xml) override {
        return callVoid(2, {s(k), s(xml)});
    }
    HRESULT addUser(const std::string& k, const std::string& xml, Variant& r) override {
        return callVariant(3, {s(k), s(xml)}, r);
    }
    HRESULT addGroup(const std::string& k, const std::string& xml, Variant& r) override {
        return callVariant(4, {s(k), s(xml)}, r);
    }
    HRESULT getGroupListByUserId(const std::string& k, const Variant& id, std::string& r) override {
        return callText(5, {s(k), id}, r);
    }
    // Three 16-bit integers follow the host, in the order start, size, source. Mixing them up
    // would not be caught by the compiler.
    HRESULT getGroupList(const std::string& k, const Variant& host, std::int16_t start, std::int16_t size,
                         std::int16_t source, std::string& r) override {
        return callText(6, {s(k), host, n(start), n(size), n(source)}, r);
    }
    HRESULT getUserList(const std::string& k, const Variant& host, std::int16_t start, std::int16_t size,
                        std::int16_t source, std::string& r) override {
        return callText(7, {s(k), host, n(start), n(size), n(source)}, r);
    }
    // The argument list holds only k, so the result does not depend on any id passed by the
    // caller.
    HRESULT getUserId(const std::string& k, Variant& r) override { return callVariant(8, {s(k)}, r); }
    HRESULT getUserControllerAsString(const std::string& k, std::string& r) override { return callText(9, {s(k)}, r); }
    HRESULT updateUser(const std::string& k, const Variant& id, const std::string& xml) override {
        return callVoid(10, {s(k), id, s(xml)});
    }
    HRESULT updateGroup(const std::string& k, const Variant& id, const std::string& xml) override {
        return callVoid(11, {s(k), id, s(xml)});
    }
};

// Ties a C++ class to its COM identity. T must be default-constructible, and its constructor picks
// its own table, so info is used here only for the CLSID and ProgID. Passing the info of another
// class would compile, but objects created under that id would then be of the wrong type.
template <class T>
void add(const ClassInfo& info) {
    // The factory captures nothing, so it does not depend on the lifetime of info. Each time it
    // runs it makes a new object, so state such as endpoint_ in LoginManager is not shared between
    // instances.
    pvo::com::registerClass(info.clsid, [] { return std::make_shared<T>(); });
    // Maps the readable name to the same CLSID, so that both routes lead to the factory registered
    // just above.
    pvo::com::registerProgId(info.progId, info.clsid);
}

}  // namespace

// Gives callers every table as one list. The vector holds pointers and owns nothing; they stay
// valid because each table is a function-local static. The first call also builds whichever tables
// do not exist yet.
const std::vector<const ClassInfo*>& classes() {
    static const std::vector<const ClassInfo*> all = {
        &loginManagerInfo(),    &componentDesignInfo(),   &configurationInfo(),
        &definitionInfo(),      &filePlanComponentInfo(), &filePlanDesignInfo(),
        &lifeCycleDesignInfo(), &recordsOperationsInfo(), &userInfo()};
    return all;
}

// Pairs each class with its table by hand. A new class needs a line here and an entry in
// classes(): without this line it has no factory, and without the entry it is missing from the
// list. This function has no guard against repeated calls, so each call registers everything
// again.
void registerClasses() {
    add<LoginManager>(loginManagerInfo());
    add<ComponentDesignController>(componentDesignInfo());
    add<ConfigurationController>(configurationInfo());
    add<DefinitionController>(definitionInfo());
    add<FilePlanComponentController>(filePlanComponentInfo());
    add<FilePlanDesignController>(filePlanDesignInfo());
    add<LifeCycleDesignController>(lifeCycleDesignInfo());
    add<RecordsOperationsController>(recordsOperationsInfo());
    add<UserController>(userInfo());
}

}  // namespace tolvane
