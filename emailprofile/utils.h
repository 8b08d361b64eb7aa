#pragma once
// What every form of the e-mail record profile component shares when it
// talks to the records engine: the controller-key cache and the call
// convention over the proxy classes, the server error report, the profile
// and default lists of a definition, the user's preferred profile and
// default, the time-zone text, the vital-record warning and the check of
// decimal numbers.
//
// Call convention: for each server call, make a new proxy object (its class
// id and interface id), get the controller key with GetControllerKey and pass
// it as the first argument. Only the handle methods take the session key.

#include <map>
#include <memory>
#include <string>

#include "platform/com/comerror.h"
#include "platform/export.h"
#include "proxy/tolvane.h"

class QComboBox;

namespace mabrick {

// The controller key names under which the keys of one session are cached.
inline constexpr const char* COMPONENT_DESIGN_CONTROLLER_EJB = "COMPONENT_DESIGN_CONTROLLER_EJB";
inline constexpr const char* CONFIGURATION_CONTROLLER_EJB = "CONFIGURATION_CONTROLLER_EJB";
inline constexpr const char* USER_CONTROLLER_EJB = "USER_CONTROLLER_EJB";
inline constexpr const char* DEFINITION_CONTROLLER_EJB = "DEFINITION_CONTROLLER_EJB";
inline constexpr const char* FILE_PLAN_DESIGN_CONTROLLER_EJB = "FILE_PLAN_DESIGN_CONTROLLER_EJB";
inline constexpr const char* FILE_PLAN_COMPONENT_CONTROLLER_EJB = "FILE_PLAN_COMPONENT_CONTROLLER_EJB";
inline constexpr const char* LIFE_CYCLE_DESIGN_CONTROLLER_EJB = "LIFE_CYCLE_DESIGN_CONTROLLER_EJB";
inline constexpr const char* RECORDS_OPERATIONS_CONTROLLER_EJB =
    "RECORDS_OPERATIONS_CONTROLLER_EJB ";  // sic: one blank
inline constexpr const char* LOGIN_MANAGER_EJB = "LOGIN_MANAGER_EJB";
inline constexpr const char* CLIENT_CONTROLLER_EJB = "CLIENT_CONTROLLER_EJB";

// Key name -> controller key; names compared exactly. One per form load.
using ControllerKeys = std::map<std::string, std::string>;

// The cached key of keyName, else the one the controller's handle method
// gives for the session key (then cached); "" and nothing stored for a name
// that names no controller. A failing handle call throws pvo::com::ComError.
PVO_EXPORT std::string GetControllerKey(const std::string& session, const std::string& keyName,
                                        tolvane::Dispatch& controller, ControllerKeys& keys);
PVO_EXPORT void StoreControllerKey(ControllerKeys& keys, const std::string& keyName, const std::string& value);
PVO_EXPORT std::string LookupControllerKey(const ControllerKeys& keys, const std::string& keyName);

// A new proxy object of a controller class, with the key of its controller for this session.
template <class Interface>
std::shared_ptr<Interface> NewController(const char* clsid, const char* iid) {
    std::shared_ptr<Interface> out;
    HRESULT h = tolvane::createInstance(clsid, iid, out);
    if (FAILED(h)) throw pvo::com::ComError(h, "The records proxy class could not be created");
    return out;
}

// The message box of a server error: the records engine's XML description
// taken apart (Code, Description, Source, DllApp), or the number and plain text.
struct ServerErrorBox {
    std::string text;
    std::string caption;
    unsigned type = 0;  // pvo::ui message box type
};
PVO_EXPORT ServerErrorBox ServerErrorText(HRESULT number, const std::string& description);
// Shows it; never fails.
PVO_EXPORT void ShowServerError(const pvo::com::ComError& error);

// The standard name of the current time zone (the zone's abbreviation here,
// e.g. "CET"), appended to every date-time the component writes.
PVO_EXPORT std::string GetTimeZoneName();

// Fills the profile and default choosers of a definition; "All Fields"
// (item data 0) ends a profile list that has rows. Server errors throw.
PVO_EXPORT void FillProfileAndDefaultLists(const std::string& session, const tolvane::Variant& definitionId,
                                           QComboBox* profiles, QComboBox* defaults, ControllerKeys& keys);

// The user's preferred profile or default of a definition as the engine
// stores it; the Integer 0 on any error.
PVO_EXPORT tolvane::Variant GetUserDefaultProfile(const std::string& session, const tolvane::Variant& definitionId,
                                                  ControllerKeys& keys);
PVO_EXPORT tolvane::Variant GetUserDefaultDefault(const std::string& session, const tolvane::Variant& definitionId,
                                                  ControllerKeys& keys);

// True when a profile with the vital-record flag (-12) also holds all four
// review fields (-7, -15, -16, -17); warns when it holds only some of them.
PVO_EXPORT bool CheckVitalRecordFields(const std::string& profileXml);

// A decimal number as a data-type-4 field takes it: optional sign, digits
// with at most one decimal point (also first), optional exponent E, E+ or E-.
PVO_EXPORT bool IsValidNumber(const std::string& text);

// The caption of the component's own message boxes.
inline constexpr const char* kDefaultCaption = "Mabrick";

}  // namespace mabrick
