/*
 * Fills the shared QzInfostruct from a note's fields and adjusts it later for each part. The scan
 * hands every item to field_action, which turns text into a string for checkField, and that sorts
 * it by name into logon data, repository attributes or record attributes. addInternalAttrs must
 * run after the scan, because it supplies only what the flags set there show to be missing. The
 * two setters then rebuild the key and component name from base values kept during the scan.
 */
#include "groupware/harnel/fieldscan.h"

#include <cstring>
#include <string>

#include "groupware/fendric/fendric.h"
#include "trace/oxbytrace.h"

namespace {

const char* const kModule = "PvoTamselCompB";

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// The value of a text or text-list item as one text; false for other types.
bool itemText(const void* value, std::uint32_t length, std::string& out) {
    // Too short to hold the two-byte type that starts each value.
    if (length < 2) return false;
    const auto* bytes = static_cast<const unsigned char*>(value);
    // Put together byte by byte with the low byte first, so the value need not be aligned in
    // memory.
    std::uint16_t type = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    if (type == ZTYPE_TEXT) {
        out.assign(reinterpret_cast<const char*>(bytes + 2), length - 2);
        return true;
    }
    if (type != ZTYPE_TEXT_LIST) return false;
    out.clear();
    // The list is checked against its length before an entry is read. One that fails the check
    // counts as having no entries and yields empty text, still with true.
    std::uint16_t count = zphListCheck(value, 1, length) == 0 ? zphListGetCount(value, 1) : 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        const char* entry = nullptr;
        std::uint16_t entryLength = 0;
        // Unreadable and empty entries are left out together with their comma: "a", "" and "b"
        // give "a,b".
        if (zphListGetEntry(value, 1, i, &entry, &entryLength) != 0 || entryLength == 0) continue;
        out.append(entry, entryLength);
        if (i + 1 < count) out += ',';
    }
    return true;
}

AttributeNode* findAttribute(AttributeNode* head, const char* name) {
    for (; head; head = head->next)
        if (head->name == name) return head;
    return nullptr;
}

}  // namespace

// Returns 0 on each path, so a field that is not text or has no use here does not end the scan
// with an error.
std::uint16_t field_action(std::uint16_t, const char* name, std::uint16_t nameLength, const void* value,
                           std::uint32_t valueLength, void* context) {
    auto* record = static_cast<QzInfostruct*>(context);
    if (!record || !name) return 0;
    // Names are taken whole, however long.
    std::string itemName(name, nameLength);
    // Counted for declareDocument, which skips detaching and sets mode 0 when the count is 0.
    if (itemName == "$FILE") {
        ++record->fileItemCount;
        OxbyOutputTrace(2, kModule, "field_action", "Detected a file in note document");
    }
    std::string text;
    if (value && itemText(value, valueLength, text)) checkField(record, itemName.c_str(), text.c_str());
    return 0;
}

void checkField(QzInfostruct* record, const char* name, const char* value) {
    const char* fn = "checkField";
    OxbyOutputTrace(3, kModule, fn, "Begins");
    if (!record || !name) return;
    if (!value) value = "";
    // The password's value is never written to the trace.
    std::string line = contains(name, "Pvo_Password") ? name : std::string(name) + " = " + value;
    OxbyOutputTrace(3, kModule, fn, "Fieldname = (%s)", line.c_str());
    // Names are matched by substring and the first match wins, so the order of these tests
    // matters: "PVOQZ_Pvo_UserName" sets the user and does not become an attribute.
    if (contains(name, "Pvo_ItemTypeName")) {
        record->itemType = value;
    } else if (contains(name, "Pvo_LibraryServerName")) {
        record->server = value;
    } else if (contains(name, "Pvo_UserName")) {
        record->user = value;
    } else if (contains(name, "Pvo_Password")) {
        record->password = value;
    } else if (contains(name, "PVOQZ_")) {
        // Drops the six characters of the prefix: "PVOQZ_Pvo_ATTR_Pkey" becomes "Pvo_ATTR_Pkey". A
        // name of six characters or fewer gives an empty attribute name.
        std::string attribute = std::strlen(name) > 6 ? name + 6 : "";
        if (attribute == "Pvo_ATTR_Nserver") {
            record->serverFromForm = 1;
        } else if (attribute == "Pvo_ATTR_Ndatabase") {
            record->databaseFromForm = 1;
        } else if (attribute == "Pvo_ATTR_Pkey") {
            // Kept apart from the attribute so that setPkey can add a new suffix to the untouched
            // key for each part.
            record->keyBase = value;
            record->keyFromForm = 1;
        }
        decodeFieldName(attribute.data());
        // Decoding shortens the text inside the string's own buffer. Without this the string would
        // keep its old length, with a zero and leftover characters at the end.
        attribute.resize(std::strlen(attribute.c_str()));
        OxbyOutputTrace(3, kModule, fn, "QZ Attribute Name is now (%s)", attribute.c_str());
        sabrel::appendAttribute(record->attributes, record->attributeCount, attribute, value);
    } else if (contains(name, "PVOVQ_")) {
        std::string attribute = std::strlen(name) > 6 ? name + 6 : "";
        decodeFieldName(attribute.data());
        attribute.resize(std::strlen(attribute.c_str()));
        // The base from which setFlPlnCmpntNm builds each part's name.
        if (attribute == "FlPlnCmpntNm") record->componentNameBase = value;
        sabrel::appendAttribute(record->molAttributes, record->molAttributeCount, attribute, value);
    }
    OxbyOutputTrace(3, kModule, fn, "Ends");
}

void decodeFieldName(char* name) {
    if (!name) return;
    // Works in place, which is possible because the result is never longer than the source. Pairs
    // are taken from the left: "Due__Date" becomes "Due Date", and "a___b" becomes "a _b".
    char* to = name;
    for (const char* from = name; *from; ++from) {
        if (from[0] == '_' && from[1] == '_') {
            *to++ = ' ';
            // Steps over the second underscore of the pair; the loop's own step passes the first.
            ++from;
        } else {
            *to++ = *from;
        }
    }
    *to = '\0';
}

int addInternalAttrs(QzInfostruct* record, ZDBHANDLE db, std::uint32_t noteId) {
    const char* fn = "addInternalAttrs";
    OxbyOutputTrace(3, kModule, fn, "Begins");
    std::string server, file;
    if (int rc = fendric::databaseLocation(db, server, file); rc != 0) {
        OxbyOutputTrace(1, kModule, fn, rc == -1 ? "Error getting expanded path" : "Unable to parse expanded path");
        return -4;
    }
    // A key from the form, or one set beforehand by the exporting caller, is kept. Otherwise note
    // 418 gets the key "NOTEID 418", also stored as the base for later suffixes.
    if (record->keyFromForm != 1) {
        RzString key(("NOTEID " + std::to_string(noteId)).c_str());
        sabrel::appendAttribute(record->attributes, record->attributeCount, "Pvo_ATTR_Pkey", key);
        record->keyBase = key;
    }
    if (record->serverFromForm != 1)
        sabrel::appendAttribute(record->attributes, record->attributeCount, "Pvo_ATTR_Nserver", server);
    if (record->databaseFromForm != 1)
        sabrel::appendAttribute(record->attributes, record->attributeCount, "Pvo_ATTR_Ndatabase", file);
    OxbyOutputTrace(3, kModule, fn, "Ends");
    return 0;
}

void setPkey(QzInfostruct* record, const char* suffix) {
    const char* fn = "setPkey";
    OxbyOutputTrace(3, kModule, fn, "Begins");
    if (!record->attributes) {
        OxbyOutputTrace(2, kModule, fn, "No attributes in list");
    } else if (AttributeNode* key = findAttribute(record->attributes, "Pvo_ATTR_Pkey")) {
        // Built from keyBase and not from the present value, so suffixes of successive parts do
        // not pile up.
        key->value = record->keyBase + RzString(suffix);
    }
    OxbyOutputTrace(3, kModule, fn, "Ends");
}

void setFlPlnCmpntNm(QzInfostruct* record, const char* suffix) {
    const char* fn = "setFlPlnCmpntNm";
    OxbyOutputTrace(3, kModule, fn, "Begins");
    // A form without this field has no such attribute, and none is added. An empty suffix puts the
    // form's own name back.
    if (AttributeNode* name = findAttribute(record->molAttributes, "FlPlnCmpntNm"))
        name->value = record->componentNameBase + RzString(suffix);
    OxbyOutputTrace(3, kModule, fn, "Ends");
}
