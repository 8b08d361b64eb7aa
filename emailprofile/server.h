#pragma once
// The records engine calls of the form's buttons and dialogs. Each call makes
// a new proxy object and takes its controller key from the form's cache; a
// failed call throws pvo::com::ComError with the error the proxy left.

#include <string>

#include "emailprofile/utils.h"
#include "platform/export.h"

namespace mabrick {

class PVO_EXPORT Server {
public:
    Server(const std::string& session, ControllerKeys& keys) : session_(session), keys_(keys) {}

    std::string engineConfigValue(const std::string& name);
    std::string filePlanViewList(bool onlyRootNavigation);
    tolvane::Variant componentIdByFullPath(const std::string& path);
    std::string targetList(const tolvane::Variant& view, const tolvane::Variant& component);
    std::string componentField(const tolvane::Variant& component, const std::string& field);
    std::string componentDefinition(const tolvane::Variant& definition);
    std::string fullPath(const tolvane::Variant& component, const tolvane::Variant& view);
    std::string allowedTargets(const tolvane::Variant& component, const tolvane::Variant& view);
    std::string permissions(const tolvane::Variant& component);
    std::string autoClassify(const std::string& fieldValues);
    std::string pickList(const tolvane::Variant& id);      // the full list
    std::string userPickList(const tolvane::Variant& id);  // the user's own entries

private:
    const std::string& session_;
    ControllerKeys& keys_;
};

// The name of the auto-classification engine the records engine runs.
inline constexpr const char* kAutoClassifyEngine = "tallumo/ejb/business/AutoClassifyEngineEJB";

}  // namespace mabrick
