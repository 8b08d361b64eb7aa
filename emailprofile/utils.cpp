/*
 * Calls the records engine through proxy controllers and turns its XML replies into combo box
 * entries, preference values and error boxes. A server call makes a proxy, trades the session for
 * a controller key through GetControllerKey, and passes that key first. The keys live in a map
 * owned by the caller, which these functions share and fill as they go. A failing HRESULT becomes
 * a ComError in check; the list filling lets it reach the caller, while the user defaults swallow
 * it and answer 0. The error report, the profile check and the number check need no server.
 */
#include "emailprofile/utils.h"

#include "emailprofile/vb.h"

#include <QComboBox>
#include <QVariant>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "platform/ui/ui.h"
#include "platform/xml/dom.h"

namespace mabrick {

namespace {

// Ties a cached key name to the handle method that GetControllerKey invokes by name on the proxy.
struct ControllerRow {
    const char* keyName;
    const char* method;
};

// In the order the key names are compared.
constexpr ControllerRow kControllers[] = {
    {COMPONENT_DESIGN_CONTROLLER_EJB, "getComponentDesignControllerAsString"},
    {CONFIGURATION_CONTROLLER_EJB, "getConfigurationControllerAsString"},
    {USER_CONTROLLER_EJB, "getUserControllerAsString"},
    {DEFINITION_CONTROLLER_EJB, "getDefinitionControllerAsString"},
    {FILE_PLAN_DESIGN_CONTROLLER_EJB, "getFilePlanDesignControllerAsString"},
    {FILE_PLAN_COMPONENT_CONTROLLER_EJB, "getFilePlanComponentControllerAsString"},
    {LIFE_CYCLE_DESIGN_CONTROLLER_EJB, "getLifeCycleDesignControllerAsString"},
    {RECORDS_OPERATIONS_CONTROLLER_EJB, "getRecordsOperationsControllerAsString"},
};

// The error a failed proxy call left, thrown on.
[[noreturn]] void rethrow(HRESULT h) {
    pvo::com::ComError e(h);
    // When error details are pending, e is thrown with them; otherwise a fresh error carries the
    // bare number.
    if (pvo::com::takeErrorInfo(e)) throw e;
    throw pvo::com::ComError(h);
}

// Makes a failing HRESULT an exception, so that callers can use a call's output on the next line.
// Success codes other than S_OK pass too.
void check(HRESULT h) {
    if (FAILED(h)) rethrow(h);
}

// The 32-bit value of a number text ("" and no number give 0).
std::int32_t longOf(const std::string& text) {
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // strtoll stops at the 64-bit limits when the text overflows, so even a huge number lands
    // outside this range and gives 0 instead of being cut to 32 bits.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(v);
}

// Integers become decimal text and a text passes unchanged; any other type gives "". userDefault
// uses it to build the preference name.
std::string textOf(const tolvane::Variant& v) {
    switch (v.type()) {
        case pvo::com::VT_BSTR: return v.str();
        case pvo::com::VT_I2:
        case pvo::com::VT_I4:
        case pvo::com::VT_INT: return std::to_string(v.int32());
        default: return {};
    }
}

// Adds each row's name at positions counted from 0, with its id as the entry's value.
int fillCombo(const std::string& reply, QComboBox* combo, const char* nameAttr, const char* idAttr) {
    pvo::xml::Document doc;
    if (!doc.loadXML(reply)) return 0;
    pvo::xml::Node list = doc.documentElement();
    if (!list || list.nodeName() != "List") return 0;
    int i = 0;
    for (pvo::xml::Node row = list.firstChild(); row; row = row.nextSibling()) {
        // Blank text and comments between rows are skipped without using up a position, so the
        // entries stay contiguous.
        if (row.type() != pvo::xml::NodeType::Element) continue;
        combo->insertItem(i, QString::fromStdString(row.getAttribute(nameAttr)),
                          QVariant(static_cast<int>(longOf(row.getAttribute(idAttr)))));
        ++i;
    }
    // The count lets the caller tell a filled list from a reply without rows; text that is no XML,
    // or another root than List, also gives 0.
    return i;
}

// Asks for the user id first, because the preference is read for that user under prefix plus
// definition id: id 12 with "sysDefaultProfile_" reads "sysDefaultProfile_12". Success gives a
// text Variant, even for an empty value, and failure the Integer 0, so callers must expect both
// types.
tolvane::Variant userDefault(const std::string& session, const tolvane::Variant& definitionId, ControllerKeys& keys,
                             const char* prefix) {
    try {
        auto users =
            NewController<tolvane::_clsUserController>(tolvane::kUserControllerClsid, tolvane::kUserControllerIid);
        tolvane::Variant userId;
        check(users->getUserId(GetControllerKey(session, USER_CONTROLLER_EJB, *users, keys), userId));
        auto config = NewController<tolvane::_clsConfigurationController>(tolvane::kConfigurationControllerClsid,
                                                                          tolvane::kConfigurationControllerIid);
        std::string value;
        check(config->getUserConfigValue(GetControllerKey(session, CONFIGURATION_CONTROLLER_EJB, *config, keys), userId,
                                         prefix + textOf(definitionId), value));
        return tolvane::Variant::text(value);
    } catch (const std::exception&) {
        // Drops details a failed call may have left pending, so that rethrow cannot attach them to
        // a later, unrelated error.
        pvo::com::clearErrorInfo();
        return tolvane::Variant::i2(0);
    }
}

}  // namespace

// ---- controller keys ----------------------------------------------------------------------------

std::string LookupControllerKey(const ControllerKeys& keys, const std::string& keyName) {
    // find leaves the map unchanged, where operator[] would insert an empty key that
    // GetControllerKey then takes for a cached one.
    auto it = keys.find(keyName);
    return it == keys.end() ? std::string() : it->second;
}

void StoreControllerKey(ControllerKeys& keys, const std::string& keyName, const std::string& value) {
    keys[keyName] = value;
}

// The controller must be the proxy that belongs to keyName, since the handle method is invoked on
// it. A cache hit ignores the session, so one map must not serve two sessions.
std::string GetControllerKey(const std::string& session, const std::string& keyName, tolvane::Dispatch& controller,
                             ControllerKeys& keys) {
    // Presence decides, not content: a key cached as "" is returned and not asked for again.
    if (keys.count(keyName)) return LookupControllerKey(keys, keyName);
    for (const ControllerRow& row : kControllers) {
        if (keyName != row.keyName) continue;
        tolvane::Variant key;
        // A failure throws before anything is stored, so the next call asks the server again.
        check(controller.invoke(row.method, {tolvane::Variant::text(session)}, key));
        StoreControllerKey(keys, row.keyName, key.str());
        return key.str();
    }
    // Reached for names without a table row, such as LOGIN_MANAGER_EJB.
    return {};
}

// ---- the server error report --------------------------------------------------------------------

ServerErrorBox ServerErrorText(HRESULT number, const std::string& description) {
    // Both forms show the number twice, in hex and as signed decimal: 80004005 goes with
    // -2147467259.
    const std::string decimal = std::to_string(number);
    // Eight hex digits and the terminator are the most a 32-bit value needs.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(number));
    pvo::xml::Document doc;
    bool xml = false;
    try {
        xml = doc.loadXML(description);
    } catch (const std::exception&) {}
    if (!xml)
        return {"Error number: " + std::string(hex) + "(" + decimal + ")\n" + description, kDefaultCaption,
                pvo::ui::MB_OK};
    // The whole description is the starting text, so XML without a Description element is still
    // shown in full. The other parts start empty, the caption included.
    std::string code, text = description, source, caption;
    try {
        // The parts are read two levels below the document's first child: root, one wrapper
        // element, then Code, Description and the rest. An absent level ends the walk with the
        // starting values.
        pvo::xml::Node first = doc.firstChild();
        pvo::xml::Node second = first ? first.firstChild() : pvo::xml::Node();
        for (pvo::xml::Node n = second ? second.firstChild() : pvo::xml::Node(); n; n = n.nextSibling()) {
            const std::string name = n.nodeName();
            if (name == "Code") code = n.text();
            else if (name == "Description") text = n.text();
            else if (name == "Source") source = n.text();
            else if (name == "DllApp") caption = n.text();
        }
    } catch (const std::exception&) {
        // A part that cannot be read stays as it is.
    }
    return {"Description: " + text + "\nCode: " + code + "(" + decimal + ")\nSource: " + source, caption,
            pvo::ui::MB_OK | pvo::ui::MB_ICONERROR};
}

void ShowServerError(const pvo::com::ComError& error) {
    try {
        ServerErrorBox box = ServerErrorText(error.number(), error.description());
        pvo::ui::messageBox(nullptr, box.text, box.caption, box.type);
    } catch (...) {
        // The report never fails its caller.
    }
}

// ---- time zone ----------------------------------------------------------------------------------

std::string GetTimeZoneName() { return vb::ZoneName(); }

// ---- profiles and defaults ----------------------------------------------------------------------

void FillProfileAndDefaultLists(const std::string& session, const tolvane::Variant& definitionId, QComboBox* profiles,
                                QComboBox* defaults, ControllerKeys& keys) {
    {
        auto cd = NewController<tolvane::_clsComponentDesignController>(tolvane::kComponentDesignControllerClsid,
                                                                        tolvane::kComponentDesignControllerIidV3);
        std::string reply;
        // The first use fetches and caches the key; the second call below finds it in keys. An
        // error here leaves the defaults box untouched, while one in the second call comes after
        // the profiles are filled.
        check(cd->getProfileListForUserGroup(GetControllerKey(session, COMPONENT_DESIGN_CONTROLLER_EJB, *cd, keys),
                                             tolvane::Variant::i2(0), definitionId, reply));
        if (fillCombo(reply, profiles, "FlPlnCmpntPrflDefNm", "FlPlnCmpntPrflDefID") > 0)
            profiles->addItem("All Fields", QVariant(0));
    }
    auto cd = NewController<tolvane::_clsComponentDesignController>(tolvane::kComponentDesignControllerClsid,
                                                                    tolvane::kComponentDesignControllerIidV3);
    std::string reply;
    check(cd->getDefaultListForUserGroup(GetControllerKey(session, COMPONENT_DESIGN_CONTROLLER_EJB, *cd, keys),
                                         tolvane::Variant::i2(0), definitionId, reply));
    fillCombo(reply, defaults, "FlPlnCmpntDfltNm", "FlPlnCmpntDfltID");
}

tolvane::Variant GetUserDefaultProfile(const std::string& session, const tolvane::Variant& definitionId,
                                       ControllerKeys& keys) {
    return userDefault(session, definitionId, keys, "sysDefaultProfile_");
}

tolvane::Variant GetUserDefaultDefault(const std::string& session, const tolvane::Variant& definitionId,
                                       ControllerKeys& keys) {
    return userDefault(session, definitionId, keys, "sysDefaultDefault_");
}

// ---- checks -------------------------------------------------------------------------------------

bool CheckVitalRecordFields(const std::string& profileXml) {
    pvo::xml::Document doc;
    try {
        if (!doc.loadXML(profileXml)) return false;
    } catch (const std::exception&) {
        return false;
    }
    pvo::xml::Node fields = doc.selectSingleNode("Fields");
    if (!fields) return false;
    // Nodes that are no elements give "", which matches none of the numbers compared below.
    auto number = [](const pvo::xml::Node& n) {
        return n.type() == pvo::xml::NodeType::Element ? n.getAttribute("FlPlnCmpntAttrDefNo") : std::string();
    };
    bool vital = false;
    for (pvo::xml::Node n = fields.firstChild(); n && !vital; n = n.nextSibling()) vital = number(n) == "-12";
    // A profile without the flag is no case for a warning, so it ends quietly, as unreadable XML
    // does.
    if (!vital) return false;
    // The flag itself is the first of the five. With only -7 and -15 beside it the count ends at 3
    // and the warning says "Only 3 of".
    int count = 1;
    for (pvo::xml::Node n = fields.firstChild(); n && count < 5; n = n.nextSibling()) {
        const std::string no = number(n);
        if (no == "-7" || no == "-15" || no == "-16" || no == "-17") ++count;
    }
    if (count == 5) return true;
    pvo::ui::messageBox(nullptr,
                        "WARNING Only " + std::to_string(count) + " of Vital Record Fields included on this Profile!",
                        kDefaultCaption, pvo::ui::MB_OK);
    return false;
}

// Scans once from left to right, each part moving i forward. Blanks are not skipped, so " 7 "
// fails here although vb::IsNumeric accepts it.
bool IsValidNumber(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Checks the bound before reading, and casts because isdigit is undefined for negative char
    // values.
    auto digit = [&](std::size_t at) { return at < n && std::isdigit(static_cast<unsigned char>(text[at])); };
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    // Set by digits on either side of the point, so "5." and ".5" pass while "." and "+" do not.
    bool digits = false;
    while (digit(i)) ++i, digits = true;
    if (i < n && text[i] == '.') {
        ++i;
        while (digit(i)) ++i, digits = true;
    }
    if (!digits) return false;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent letter needs a digit after its optional sign: "1E+" fails.
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    // Anything left over makes the text invalid: "1.2.3" stops at the second point with i = 3 and
    // n = 5.
    return i == n;
}

}  // namespace mabrick
