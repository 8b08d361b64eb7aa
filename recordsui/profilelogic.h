#pragma once
// The record profile without widgets: the form's rows from the server's
// structure, defaults, the caller's fill-values callback and a profile; the
// values written back into the profile document; the checks of a save; the
// value texts of the field kinds; the recently used classifications; the
// relationship list; the auto-classification request.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/com/comerror.h"
#include "platform/xml/dom.h"

namespace quessel {

// One row of the form: what decides its control, caption, checks and value.
struct FieldSpec {
    std::int32_t number = 0;
    std::string caption;
    std::int32_t controlType = 1;
    std::int32_t controlStyle = 0;
    std::int32_t pickListId = 0;
    std::int32_t dataType = 6;
    std::int32_t maxLength = 0;
    bool required = false;
    bool multiValued = false;
    std::string value;
    bool semiBold = false;  // a heading (control type 5) of a profile
};

inline constexpr const char* kValueSeparator = "|:|";

// What the records server gave for one build of the form.
struct FormSource {
    std::string structureXml = "<List/>";
    std::optional<std::string> defaultsXml;  // only with a defaults id above 0
    std::optional<std::string> profileXml;   // only with a profile id above 0
};

// The caller's callback, bound to host and session: may rewrite the XML;
// a negative result or an exception drops its changes.
using FillValues = std::function<std::int32_t(std::string& xml)>;

struct FormPlan {
    std::vector<FieldSpec> fields;
    std::optional<pvo::com::ComError> error;  // what stopped the build; the rows before it stay
};

// Loads the structure into doc (the profile document), merges the defaults,
// lets the callback fill values, and lists the rows (by the profile when
// there is one, else by the structure).
FormPlan planForm(pvo::xml::Document& doc, const FormSource& source, const FillValues& fill);

// Every structure row's text becomes the matching defaults rows' values
// (a row's text, or its element children each followed by "|:|").
void mergeDefaults(pvo::xml::Document& structure, const pvo::xml::Document& defaults);

// One form row's value as the save reads it.
struct FormValue {
    std::int32_t number = 0;
    std::string value;
};

// Writes the form's values into the rows of the profile document: a row
// with number, data type and column name takes the first form row of its
// number (a boolean without one becomes "False"); a multi-valued row's text
// becomes one "v" element per value.
void writeProfileValues(pvo::xml::Document& doc, const std::vector<FormValue>& form);

// The text of the last row with this attribute number (empty when none).
std::string rowText(const pvo::xml::Document& doc, std::int32_t number);
// With -12 "True": -15, -16 and one of -7 and -17 must have values.
bool vitalRecordComplete(const pvo::xml::Document& doc);
// Whether no target in the list carries the name (byte for byte); a list
// that does not load frees every name.
bool nameFreeIn(const std::string& targetsXml, const std::string& name);
// The names of the rows of a target list.
std::set<std::string> namesIn(const std::string& targetsXml);

// Value texts of the edit kinds, as the profile stores them.
std::string dateValue(const std::string& text, bool withTime);  // "%d-%d-%d" or empty
bool isDateText(const std::string& text, bool withTime);
std::string realValue(const std::string& text);  // "%f" of the leading number
bool isRealValid(const std::string& text);
std::string currencyValue(const std::string& text);  // plain amount, or empty
bool isCurrencyValid(const std::string& text);

// The five recently used classifications of a host, most recent first.
struct RecentIds {
    std::array<std::int32_t, 5> ids{};
    // Reads "%d,%d,%d,%d,%d"; places that do not read are 0. nullopt when nothing reads.
    static std::optional<RecentIds> parse(const std::string& text);
    std::string text() const;
    // The id moves to the front; without it in the list, the fifth drops out.
    void choose(std::int32_t id);
};

// One relationship of the new record.
struct Relation {
    std::int32_t viewId = 0;
    std::int32_t componentId = 0;
    std::int32_t definitionId = 0;
    std::string name, title, typeName, tooltip;
};

struct RelationList {
    std::vector<Relation> rows;
    bool hasVersion = false;
    bool contains(std::int32_t viewId, std::int32_t componentId) const;
    // A second relationship of the version view is refused.
    bool refusesVersion(std::int32_t viewId, std::int32_t versionView) const {
        return viewId == versionView && hasVersion;
    }
    // False (nothing added) when the same view and component are listed.
    bool add(const Relation& r, std::int32_t versionView);
    void remove(size_t index, std::int32_t versionView);
    // <List><Item FlPlnViewID="v" FlPlnCmpntID="c" />...</List>
    std::string xml() const;
};

// The profile XML with FlPlnCmpntDefID put after every "<Fields".
std::string autoClassifyRequest(std::string profileXml, std::int32_t defId);

}  // namespace quessel
