#pragma once
// The rules of the file plan browser and the web-client launcher that need
// no widget: id lists of the engine's configuration, the add right of a
// component, the texts of a refused choice, the related-components list and
// the web client's login form.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/dom.h"

namespace quessel {

// A comma list of ids ("12,40,7"): empty tokens are skipped, each token is
// read as a decimal (no digits reads 0), so "3,,7" is {3, 7} and "abc" {0}.
std::set<std::int32_t> parseIdList(std::string_view text);

// Whether a permission list lets the user add a record of definition addDefId:
// the last row of that definition decides by bit 1 of its action mask; a
// list without such a row allows it.
bool canAddUnder(const pvo::xml::Document& permissions, std::int32_t addDefId);

// The rights check of a choice: the first row of the record's definition
// decides whether it holds the action bit; no such row refuses.
bool holdsRight(const pvo::xml::Document& permissions, std::int32_t defId, std::int32_t action);

// Text id of the refusal of an action kind the user lacks (0 for a kind
// without one).
unsigned rightRefusalText(std::int32_t action);

// The refusal of a relationship: text 3907 with the two definition names in
// the order of the relation kind when both are known, else text 3910.
std::string relationRefusalText(std::int32_t relation, const std::string& recordDefName,
                                const std::string& chosenDefName);

// The related-components list: "<List>", each row's XML, "</List>".
inline constexpr std::string_view kNoRelated = "<List></List>";

// The records web client's login form as the launcher posts it.
struct WebPost {
    std::string address;  // <base>/pvoViewRecordlogin.do
    std::string headers;  // two header lines joined by "\n"
    std::string body;     // application/x-www-form-urlencoded
};
// HTML 4.01 form encoding: letters and digits stay, a blank is "+", every
// other byte "%XX" in upper-case hexadecimal.
std::string formEncode(std::string_view value);
// The reverse, as a web client reads a form ("+" is a blank, "%XX" a byte).
std::string formDecode(std::string_view value);
WebPost buildWebPost(std::string_view base, const std::vector<std::int32_t>& ids, std::string_view user,
                     std::string_view groups, std::string_view password, std::string_view database,
                     std::string_view host, std::string_view language);
// The fields of a form body in order, names and values decoded.
std::vector<std::pair<std::string, std::string>> formFields(std::string_view body);

// The one-shot page that makes the browser post the form: hidden fields in
// the body's order, submitted on load (a button when scripts are off).
std::string autoPostPage(const WebPost& post);

}  // namespace quessel
