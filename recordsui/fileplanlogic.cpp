/*
 * Works out the file plan's rules and the web client's login form from text and XML alone, with no
 * widget or session. The two permission checks walk the rows of a list and read the same
 * attributes, but differ in which row counts and in the answer when no row fits. The form passes
 * through three steps: buildWebPost encodes the values into a body, formFields splits and decodes
 * that body again, and autoPostPage writes the decoded pairs as hidden inputs, which the browser
 * encodes itself. Nothing is kept between calls.
 */
#include "recordsui/fileplanlogic.h"

#include <cstdio>

#include "platform/com/comerror.h"
#include "platform/com/hresult.h"
#include "records/qvrlist.h"
#include "recordsui/helpers.h"

namespace quessel {

namespace {

// A row node that is no element (a comment among the rows) has no columns at all.
void needElement(const pvo::xml::Node& row) {
    if (row.type() != pvo::xml::NodeType::Element) throw pvo::com::ComError(E_POINTER);
}

// Tests ASCII ranges instead of calling isalnum, so the locale has no say and bytes from 0x80 up
// are not plain: a UTF-8 letter is encoded byte by byte.
bool isPlain(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::set<std::int32_t> parseIdList(std::string_view text) {
    std::set<std::int32_t> ids;
    size_t start = 0;
    // "<=" lets start reach size() once: "12," ends with an empty token at 3, which is skipped,
    // and start = 4 ends the loop.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view token = text.substr(start, comma - start);
        if (!token.empty()) ids.insert(decimalOr0(token));
        start = comma + 1;
    }
    return ids;
}

bool canAddUnder(const pvo::xml::Document& permissions, std::int32_t addDefId) {
    bool canAdd = true;
    for (const pvo::xml::Node& row : listRows(permissions)) {
        needElement(row);
        auto def = row.attribute("FlPlnCmpntDefID");
        auto mask = row.attribute("FlPlnCmpntActnMsk");
        if (!def || !mask || decimalOr0(*def) != addDefId) continue;
        // There is no break, so a later row of the same definition overwrites this result: masks 3
        // and then 2 end as false.
        canAdd = (decimalOr0(*mask) & 1) != 0;
        debugLine("KvTools: PopulateItem(), bCanAdd has been set.\n");
    }
    return canAdd;
}

bool holdsRight(const pvo::xml::Document& permissions, std::int32_t defId, std::int32_t action) {
    for (const pvo::xml::Node& row : listRows(permissions)) {
        needElement(row);
        auto def = row.attribute("FlPlnCmpntDefID");
        auto mask = row.attribute("FlPlnCmpntActnMsk");
        // Returns at the first complete row of the definition, where canAddUnder goes on to the
        // last. If action has several bits, one shared bit is enough.
        if (def && mask && decimalOr0(*def) == defId) return (decimalOr0(*mask) & action) != 0;
    }
    return false;
}

unsigned rightRefusalText(std::int32_t action) {
    // Only a single bit from 1 to 128 matches: action 4 is bit 2 and gives 3927, while 3 or 256
    // fall through to 0.
    for (unsigned bit = 0; bit < 8; ++bit)
        if (action == (1 << bit)) return 3925 + bit;
    return 0;
}

std::string relationRefusalText(std::int32_t relation, const std::string& recordDefName,
                                const std::string& chosenDefName) {
    if (recordDefName.empty() || chosenDefName.empty()) return text(3910);
    // Filled as text, never used as a format; a long name makes a long message, nothing is cut.
    const std::string& first = relation == 1 ? recordDefName : chosenDefName;
    const std::string& second = relation == 1 ? chosenDefName : recordDefName;
    std::string t = text(3907);
    size_t at = t.find("%s");
    if (at == std::string::npos) return t;
    t.replace(at, 2, first);
    // The search resumes behind the inserted name, so a "%s" inside that name is not taken for the
    // second placeholder.
    at = t.find("%s", at + first.size());
    if (at != std::string::npos) t.replace(at, 2, second);
    return t;
}

std::string formEncode(std::string_view value) {
    std::string out;
    out.reserve(value.size() * 3);
    for (char ch : value) {
        // Where char is signed, a byte such as 0xE9 would be negative and print as FFFFFFE9; the
        // cast keeps it at two digits.
        const auto c = static_cast<unsigned char>(ch);
        if (isPlain(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string formDecode(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '+') {
            // A "%" counts only with two hexadecimal digits behind it: "%41" becomes "A", while
            // "5%" and "%zz" come through unchanged.
            out += ' ';
        } else if (value[i] == '%' && i + 2 < value.size() && hexValue(value[i + 1]) >= 0 &&
                   hexValue(value[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(value[i + 1]) * 16 + hexValue(value[i + 2]));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

WebPost buildWebPost(std::string_view base, const std::vector<std::int32_t>& ids, std::string_view user,
                     std::string_view groups, std::string_view password, std::string_view database,
                     std::string_view host, std::string_view language) {
    WebPost post;
    post.address = std::string(base);
    if (post.address.empty() || post.address.back() != '/') post.address += '/';
    post.address += "pvoViewRecordlogin.do";
    post.headers = "Content-Type: application/x-www-form-urlencoded\nCache-Control: no-cache";
    std::string query;
    // The query is written already percent-encoded and must not go through formEncode, which would
    // turn each "%" into "%25". Ids 3 and 7 give two conditions joined by an encoded " OR "; an
    // empty list leaves hiddenQueryFields empty.
    for (std::int32_t id : ids) {
        if (!query.empty()) query += "%20OR%20";
        query += "Kv_FlPlnCmpnt.FlPlnCmpntID%20%3D%20" + std::to_string(id);
    }
    // Only the caller's values need formEncode: an "&" or "=" inside one of them would otherwise
    // start a new field or split it.
    post.body =
        "hiddenOutputFields=Kv_FlPlnCmpnt.FlPlnCmpntID,FullPath,Kv_FlPlnCmpnt.FlPlnCmpntNm"
        "&componentDefinitionID=0"
        "&hiddenSortFields=Kv_FlPlnCmpnt.FlPlnCmpntID;asc"
        "&outputType=ResultList"
        "&blockSize=40"
        "&blockStart=0"
        "&queryID=0"
        "&queryType=1"
        "&direction=0"
        "&componentID=0"
        "&FlPlnCmpntDefID=0"
        "&hiddenQueryFields=" +
        query + "&userName=" + formEncode(user) + "&groups=" + formEncode(groups) +
        "&password=" + formEncode(password) + "&database=" + formEncode(database) + "&host=" + formEncode(host) +
        "&lang=" + formEncode(language);
    return post;
}

std::vector<std::pair<std::string, std::string>> formFields(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    while (start <= body.size()) {
        size_t amp = body.find('&', start);
        if (amp == std::string_view::npos) amp = body.size();
        std::string_view pair = body.substr(start, amp - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            // The pair is cut at its first "=" and decoded only afterwards, so an encoded "%26" or
            // "%3D" stays inside its value. Without a "=" the whole pair is the name and the value
            // is empty.
            std::string_view name = pair.substr(0, eq);
            std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
            fields.emplace_back(formDecode(name), formDecode(value));
        }
        start = amp + 1;
    }
    return fields;
}

// The page tells only its origin, never its one-shot path: the engine then sees the login come
// from a loopback page (an Origin of "null", which no-referrer would give, it refuses).
std::string autoPostPage(const WebPost& post) {
    using pvo::xml::escape;
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"origin\">"
        "<title>" +
        escape(text(1300)) +
        "</title></head>\n"
        "<body onload=\"document.forms[0].submit()\">\n<form method=\"post\" action=\"" +
        escape(post.address) + "\" enctype=\"application/x-www-form-urlencoded\">\n";
    // The inputs need decoded values, since the browser encodes them again on submit; the raw body
    // text would arrive encoded twice.
    for (const auto& [name, value] : formFields(post.body))
        page += "<input type=\"hidden\" name=\"" + escape(name) + "\" value=\"" + escape(value) + "\">\n";
    page += "<noscript><button type=\"submit\">" + escape(text(1001)) + "</button></noscript>\n</form></body></html>\n";
    return page;
}

}  // namespace quessel
