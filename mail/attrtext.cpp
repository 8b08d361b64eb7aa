// The attribute texts of a filing and the declare callback that writes the
// records attribute text into the wizard's profile.

#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/sorvell.h"
#include "platform/com/comerror.h"
#include "platform/xml/dom.h"
#include "records/pvoxml.h"
#include "records/qvrcolumns.h"
#include "trace/oxbytrace.h"

namespace {

const char* const kModule = "PvoOutlook";

bool present(const char* s) { return s != nullptr; }
bool given(const char* s) { return s != nullptr && *s != '\0'; }

// A value as it may stand in an attribute text: every "|" would end the entry
// and let the rest of a header value pose as further entries. Bytes that are
// not UTF-8 are replaced, so that the profile and the records server get
// every value rather than an error.
std::string safeValue(const char* s) {
    std::string out;
    if (!s) return out;
    for (char c : pvo::xml::makeValidUtf8(s)) {
        if (c == '|') out += "\xC2\xA6";  // broken bar
        else out += c;
    }
    return out;
}

// One "name=value|||" entry; the value traced at level 2 when one is given. An item's value is
// cut here, where its suffix can be kept, rather than by the item's reader.
void entry(std::string& out, const char* function, const char* name, const char* value, bool forItem = false) {
    OxbyOutputTrace(3, kModule, function, "setting up %s.", name);
    out += name;
    out += '=';
    if (present(value)) {
        std::string v = forItem ? sorvell::itemValue(safeValue(value)) : safeValue(value);
        OxbyOutputTrace(2, kModule, function, "%s = %s", name, v.c_str());
        out += v;
    }
    out += "|||";
}

// An entry that is there but empty, where the mail's value stands for none.
void emptyEntry(std::string& out, const char* function, const char* name) {
    OxbyOutputTrace(3, kModule, function, "setting up %s.", name);
    OxbyOutputTrace(2, kModule, function, "%s = .", name);
    out += name;
    out += "=|||";
}

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

namespace sorvell {

std::string& keptMolAttributes() {
    static std::string text;
    return text;
}

std::vector<std::pair<std::string, std::string>> splitAttributes(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find('|', i);
        if (end == std::string::npos) end = text.size();
        if (end > i) {
            std::string piece = text.substr(i, end - i);
            std::size_t eq = piece.find('=');
            // A piece without "=" cannot come from the builders; it names nothing.
            if (eq != std::string::npos && eq > 0) out.emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
        }
        i = end + 1;
    }
    return out;
}

std::string cutKeepingSuffix(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    const std::size_t dot = text.rfind('.');
    std::string suffix;
    if (dot != std::string::npos && text.size() - dot <= 16 && text.find(' ', dot) == std::string::npos)
        suffix = text.substr(dot);
    if (suffix.size() >= limit) suffix.clear();
    return pvo::xml::cutUtf8(text.substr(0, text.size() - suffix.size()), limit - suffix.size()) + suffix;
}

std::string itemValue(const std::string& value) { return cutKeepingSuffix(value, 99); }

}  // namespace sorvell

void SetUpQzAttributes(const char* title, const char* name, std::string& out) {
    const char* fn = "SetUpQzAttributes";
    OxbyOutputTrace(3, kModule, fn, "begin.");
    OxbyOutputTrace(3, kModule, fn, "setting up Wendra.");
    OxbyOutputTrace(2, kModule, fn, "Wendra = no");
    out = "Wendra=no|||";
    entry(out, fn, qvrcolumns::kName, name, true);
    entry(out, fn, qvrcolumns::kTitle, title, true);
    OxbyOutputTrace(3, kModule, fn, "end.");
}

void SetUpMolAttributes(bool sending, const char* userName, const char* userAddress, const char* senderName,
                        const char* sentDate, const char* toRecipients, const char* ccRecipients,
                        const char* receivedDate, const char* title, const char* recordName, std::string& out) {
    const char* fn = "SetUpMolAttributes";
    OxbyOutputTrace(3, kModule, fn, "begin.");
    entry(out, fn, qvrcolumns::kName, recordName);
    entry(out, fn, qvrcolumns::kTitle, title);

    OxbyOutputTrace(3, kModule, fn, "setting up %s.", qvrcolumns::kFrom);
    out += qvrcolumns::kFrom;
    out += '=';
    if (sending) {
        OxbyOutputTrace(3, kModule, fn, "using current user name.");
        // "Ann <>" names no sender: an empty name or address counts as none.
        if (given(userName) && given(userAddress)) {
            std::string from = safeValue(userName) + " <" + safeValue(userAddress) + ">";
            OxbyOutputTrace(2, kModule, fn, "%s = %s", qvrcolumns::kFrom, from.c_str());
            out += from;
        }
    } else {
        OxbyOutputTrace(3, kModule, fn, "using sender name.");
        if (present(senderName)) {
            std::string from = safeValue(senderName);
            OxbyOutputTrace(2, kModule, fn, "%s = %s", qvrcolumns::kFrom, from.c_str());
            out += from;
        }
    }
    out += "|||";

    entry(out, fn, qvrcolumns::kAddressees, toRecipients);
    entry(out, fn, qvrcolumns::kOtherRecipients, ccRecipients);

    // The mail client writes 1/1/4501 for a date it does not have.
    if (present(sentDate) && std::strstr(sentDate, "4501")) {
        emptyEntry(out, fn, qvrcolumns::kSentDate);
    } else {
        entry(out, fn, qvrcolumns::kSentDate, sentDate);
    }
    if (present(receivedDate) && sending) {
        emptyEntry(out, fn, qvrcolumns::kReceivedDate);
    } else {
        entry(out, fn, qvrcolumns::kReceivedDate, receivedDate);
    }
    OxbyOutputTrace(3, kModule, fn, "end.");
}

namespace {

// An item keeps 99 bytes of a value (a long subject or file name), and the profile is filled
// from the item first: a field holding just that cut of the kept value takes the whole value, up
// to the field's own length, so the record's title and name are not cut to the item's.
bool completeCutValue(pvo::xml::Node& field, const std::string& name, const std::string& value) {
    const std::size_t kItemValueBytes = 99;
    if (value.size() <= kItemValueBytes || field.text() != sorvell::itemValue(value)) return false;
    std::optional<std::string> column = field.attribute("FlPlnCmpntAttrDefColNm");
    if (!column || lowerAscii(*column) != lowerAscii(name)) return false;
    std::size_t room = 0;
    if (auto length = field.attribute("DatTypMaxLngth")) room = std::strtoul(length->c_str(), nullptr, 10);
    if (room <= kItemValueBytes) return false;
    OxbyOutputTrace(3, kModule, "CopyMolAttributes", "completing the value the item kept cut.");
    field.setText(sorvell::cutKeepingSuffix(value, room));
    return true;
}

}  // namespace

int CopyMolAttributes(std::string& profileXml) {
    const char* fn = "CopyMolAttributes";
    OxbyOutputTrace(3, kModule, fn, "begin.");
    OxbyOutputTrace(3, kModule, fn, "load the XML.");
    if (!pvo::xml::parserAvailable()) throw pvo::com::ComError(E_POINTER, "no XML parser");
    pvo::xml::Document doc;
    loadXMLstring(doc, profileXml);
    if (doc.documentElement().isNull()) return -1;
    if (!doc.hasChildNodes()) {
        OxbyOutputTrace(1, kModule, fn, "Empty XML");
        return -1;
    }
    pvo::xml::NodeList fields = doc.lastChild().childNodes();

    const std::string kept = sorvell::keptMolAttributes();
    bool changed = false;
    if (!kept.empty()) {
        OxbyOutputTrace(3, kModule, fn, "grab the attributes from the global variable.");
        OxbyOutputTrace(3, kModule, fn, "loop through attribute list.");
        for (const auto& [name, value] : sorvell::splitAttributes(kept)) {
            OxbyOutputTrace(3, kModule, fn, "key/value pair (szPair) = %s=%s", name.c_str(), value.c_str());
            OxbyOutputTrace(2, kModule, fn, "attribute name (szName) = %s", name.c_str());
            OxbyOutputTrace(2, kModule, fn, "attribute value (szValue) = %s", value.c_str());
            for (std::size_t i = 0; i < fields.length(); ++i) {
                pvo::xml::Node field = fields.item(i);
                if (field.type() != pvo::xml::NodeType::Element)
                    throw pvo::com::ComError(E_POINTER, "a profile field is no element");
                if (!field.text().empty()) {
                    if (completeCutValue(field, name, value)) {
                        changed = true;
                        break;
                    }
                    continue;  // what the wizard or the user put in stays
                }
                std::optional<std::string> column = field.attribute("FlPlnCmpntAttrDefColNm");
                if (!column) throw pvo::com::ComError(E_POINTER, "a profile field has no column name");
                if (column->size() != name.size()) continue;
                std::string s1 = lowerAscii(name), s2 = lowerAscii(*column);
                OxbyOutputTrace(2, kModule, fn, "tmpS1 = %s", s1.c_str());
                OxbyOutputTrace(2, kModule, fn, "tmpS2 = %s", s2.c_str());
                if (s1 != s2) continue;
                OxbyOutputTrace(2, kModule, fn, "attributes match.");
                if (!value.empty()) {
                    OxbyOutputTrace(3, kModule, fn, "adding szValue to xml.");
                    field.setText(value);
                    changed = true;
                }
                break;
            }
            OxbyOutputTrace(3, kModule, fn, "grabbing next attribute.");
        }
        OxbyOutputTrace(3, kModule, fn, "finished loop of provided attributes.");
        if (changed) {
            OxbyOutputTrace(2, kModule, fn, "made change to xml.");
            profileXml = doc.xml();
        }
    }
    OxbyOutputTrace(3, kModule, fn, "end.");
    return 0;
}
