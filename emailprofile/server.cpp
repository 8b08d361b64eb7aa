/*
 * Wraps the records engine's controllers in plain calls that return a value or throw. Each method
 * makes a fresh proxy, obtains a controller key for it from the session and the shared key cache,
 * makes one request and passes the HRESULT to `check` before returning the output. Replies are
 * handed back unparsed, so reading the XML is the caller's work. The session string and the cache
 * are held by reference and must outlive the Server object.
 */
#include "emailprofile/server.h"

namespace mabrick {

namespace {

// Turns a failed HRESULT into an exception. Error information left by the proxy is preferred
// because it carries the server's own description; without it the exception holds the bare code.
// Success codes other than S_OK pass as well.
void check(HRESULT h) {
    if (SUCCEEDED(h)) return;
    pvo::com::ComError e(h);
    if (pvo::com::takeErrorInfo(e)) throw e;
    throw pvo::com::ComError(h);
}

// Shared by the methods that work on file plan components. It returns a new proxy every time, so
// no proxy state carries over from one call to the next.
auto filePlanComponent() {
    return NewController<tolvane::_clsFilePlanComponentController>(tolvane::kFilePlanComponentControllerClsid,
                                                                   tolvane::kFilePlanComponentControllerIid);
}
// The interface id must belong to the same controller as the class id, so change the two together.
auto componentDesign() {
    return NewController<tolvane::_clsComponentDesignController>(tolvane::kComponentDesignControllerClsid,
                                                                 tolvane::kComponentDesignControllerIidV3);
}

}  // namespace

std::string Server::engineConfigValue(const std::string& name) {
    auto c = NewController<tolvane::_clsConfigurationController>(tolvane::kConfigurationControllerClsid,
                                                                 tolvane::kConfigurationControllerIid);
    std::string out;
    // The key is tied to the controller name given here, which has to match the type of proxy
    // passed beside it. A failure throws, so a partly filled `out` is not returned.
    check(c->getEngineConfigValue(GetControllerKey(session_, CONFIGURATION_CONTROLLER_EJB, *c, keys_), name, 0, out));
    return out;
}

std::string Server::filePlanViewList(bool onlyRootNavigation) {
    auto c = NewController<tolvane::_clsFilePlanDesignController>(tolvane::kFilePlanDesignControllerClsid,
                                                                  tolvane::kFilePlanDesignControllerIid);
    std::string out;
    check(c->getFilePlanViewList(GetControllerKey(session_, FILE_PLAN_DESIGN_CONTROLLER_EJB, *c, keys_),
                                 onlyRootNavigation, out));
    return out;
}

tolvane::Variant Server::componentIdByFullPath(const std::string& path) {
    auto c = filePlanComponent();
    tolvane::Variant out;
    // The id stays in the Variant the engine filled; no conversion to a number happens here, so
    // that is left to the caller.
    check(c->getFilePlanComponentIdByFullPath(GetControllerKey(session_, FILE_PLAN_COMPONENT_CONTROLLER_EJB, *c, keys_),
                                              path, out));
    return out;
}

std::string Server::targetList(const tolvane::Variant& view, const tolvane::Variant& component) {
    auto c = filePlanComponent();
    std::string out;
    // Takes the view first and the component second, the reverse of fullPath and allowedTargets.
    // Both are Variants, so the compiler does not notice a swap.
    check(c->getTargetList(GetControllerKey(session_, FILE_PLAN_COMPONENT_CONTROLLER_EJB, *c, keys_), view, component,
                           0, 0, out));
    return out;
}

std::string Server::componentField(const tolvane::Variant& component, const std::string& field) {
    auto c = filePlanComponent();
    std::string out;
    check(c->getFilePlanComponentField(GetControllerKey(session_, FILE_PLAN_COMPONENT_CONTROLLER_EJB, *c, keys_),
                                       component, field, false, out));
    return out;
}

std::string Server::componentDefinition(const tolvane::Variant& definition) {
    auto c = NewController<tolvane::_clsDefinitionController>(tolvane::kDefinitionControllerClsid,
                                                              tolvane::kDefinitionControllerIid);
    std::string out;
    check(c->getComponentDefinitionById(GetControllerKey(session_, DEFINITION_CONTROLLER_EJB, *c, keys_), definition,
                                        out));
    return out;
}

std::string Server::fullPath(const tolvane::Variant& component, const tolvane::Variant& view) {
    auto c = filePlanComponent();
    std::string out;
    // Component first, then view, unlike targetList.
    check(c->getFullPathById(GetControllerKey(session_, FILE_PLAN_COMPONENT_CONTROLLER_EJB, *c, keys_), component, view,
                             out));
    return out;
}

std::string Server::allowedTargets(const tolvane::Variant& component, const tolvane::Variant& view) {
    auto c = filePlanComponent();
    std::string out;
    check(c->getAllowedTargetList(GetControllerKey(session_, FILE_PLAN_COMPONENT_CONTROLLER_EJB, *c, keys_), component,
                                  view, out));
    return out;
}

std::string Server::permissions(const tolvane::Variant& component) {
    auto c = filePlanComponent();
    std::string out;
    // No user is named in the request; the key obtained for the session is the one thing that can
    // tell the engine whose permissions are meant.
    check(c->getEffectiveUserPermissionsList(GetControllerKey(session_, FILE_PLAN_COMPONENT_CONTROLLER_EJB, *c, keys_),
                                             component, out));
    return out;
}

std::string Server::autoClassify(const std::string& fieldValues) {
    auto c = filePlanComponent();
    std::string out;
    // The engine name is fixed for every request; what varies is the text of field values, which
    // is passed on unchanged.
    check(c->getAutoClassifyString(GetControllerKey(session_, FILE_PLAN_COMPONENT_CONTROLLER_EJB, *c, keys_),
                                   kAutoClassifyEngine, fieldValues, out));
    return out;
}

std::string Server::pickList(const tolvane::Variant& id) {
    auto c = componentDesign();
    std::string out;
    // The reply is XML whose entries picklist.cpp reads from the PckLstEntVal attributes under
    // List.
    check(
        c->getPickListEntryList(GetControllerKey(session_, COMPONENT_DESIGN_CONTROLLER_EJB, *c, keys_), id, 0, 0, out));
    return out;
}

std::string Server::userPickList(const tolvane::Variant& id) {
    auto c = componentDesign();
    std::string out;
    // Uses the same controller and key name as pickList, and its reply goes through the same
    // reader, so callers can swap one for the other.
    check(c->getPickListEntryListForUser(GetControllerKey(session_, COMPONENT_DESIGN_CONTROLLER_EJB, *c, keys_), id,
                                         tolvane::Variant::i4(0), out));
    return out;
}

}  // namespace mabrick
