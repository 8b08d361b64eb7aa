// Status texts, hierarchical names, server paths and names lists.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/zephrin/internal.h"

namespace zephrin {
namespace {

// Turns status numbers into readable text, converts slash-separated names between a labelled and a
// short form, joins and splits port, server and file paths, and gathers the names a user goes by
// into one memory block. Status texts come from a fixed table; failWith leaves a more exact cause
// for the thread, which zphExplainStatus later joins to the table text if the status number
// matches. The name calls rest on one splitter, and the names list reuses both conversions before
// it adds wildcards and groups from the settings. Calls that build names or paths need the
// interface started, while status texts can be had without it.
struct Text {
    std::uint16_t number;
    const char* text;
};

// Plain ASCII, no "%": callers may print these through format strings.
const Text kTexts[] = {
    {ZERR_INVALID_FORMAT, "Invalid or unsupported design format"},
    {ZERR_FILE_EXISTS, "File already exists"},
    {ZERR_NO_MEMORY, "Insufficient memory"},
    {ZERR_NO_SETTINGS_FILE, "The settings file zephrin.ini cannot be found"},
    {ZERR_ITEM_NOT_FOUND, "Item not found"},
    {ZERR_NOTE_DELETED, "Note has been deleted"},
    {ZERR_SUMMARY_FULL, "Field is too large for the summary buffer of the note"},
    {ZERR_NO_MODIFIED_NOTES, "No notes of that kind were modified since the given time"},
    {ZERR_WRONG_ITEM_TYPE, "Item is not of the expected type"},
    {ZERR_SPECIAL_NOTE_NOT_FOUND, "Special note not found in the database"},
    {ZERR_NOTE_SKIPPED, "Note skipped: the note or the database design is not available"},
    {ZERR_FORMULA_NOT_MERGED, "The formulas cannot be merged"},
    {ZERR_NO_COLLECTION, "The view has no index yet"},
    {ZERR_TOO_MANY_KEYS, "More keys than sorted columns in the view"},
    {ZERR_NOT_FOUND, "Entry not found"},
    {ZERR_BAD_NUMBER, "The text is not a number"},
    {ZERR_NO_SUCH_PRIVILEGE, "No such privilege slot"},
    {ZERR_COUNT_UNAVAILABLE, "The number of matches cannot be given"},
    {ZERR_VIEW_EXISTS, "A view or folder of that name already exists"},
    {ZERR_ROLE_EXISTS, "A role of that name already exists"},
    {ZERR_FORMULA_SYNTAX, "Formula syntax error"},
    {ZERR_FORMULA_NO_TEXT, "The compiled formula carries no source text"},
    {ZERR_PORT_NOT_ENABLED, "The port is not enabled"},
    {ZERR_STRING_NOT_FOUND, "String not found"},
    {ZERR_BAD_HANDLE, "Invalid handle"},
    {ZERR_BAD_ARGUMENT, "Invalid argument"},
    {ZERR_BUFFER_TOO_SMALL, "The output buffer is too small"},
    {ZERR_BLOCK_LOCKED, "The memory block is locked"},
    {ZERR_DB_NOT_FOUND, "Database not found"},
    {ZERR_NOTE_NOT_FOUND, "Note not found in the database"},
    {ZERR_DB_CORRUPT, "The database file is damaged or not a database"},
    {ZERR_DISK, "Disk or file system error"},
    {ZERR_UNID_IN_USE, "The universal ID belongs to another note of the database"},
    {ZERR_ITEM_TOO_LARGE, "Item or note is too large"},
    {ZERR_NOT_AUTHORIZED, "You are not authorized to perform that operation"},
    {ZERR_INFO_TOO_LONG, "The database information is too long"},
    {ZERR_FORMULA_EVAL, "The formula cannot be evaluated"},
    {ZERR_NOT_IMPLEMENTED, "Function not available"},
    {ZERR_NO_SUCH_OBJECT, "No such object in the database"},
    {ZERR_SIGNATURE, "The note is not signed or was changed since it was signed"},
    {ZERR_NOT_STARTED, "The interface has not been started"},
    {ZERR_ENTRY_EXISTS, "An entry of that name already exists"},
    {ZERR_DB_IN_USE, "The database is in use by another process"},
    {ZERR_ACCESS_DENIED, "Access denied: the file or its folder cannot be read or written"},
    {ZTEXT_DEFAULT_ACL_ENTRY, "-Default-"},
};

struct Component {
    std::string label;  // "CN", "OU", "O", "C" or empty
    std::string value;
};

// Cuts at every slash and keeps empty pieces, so "a//b" gives three parts and an empty name gives
// one. The result is never empty, which canonical relies on when it looks at the last part.
std::vector<Component> splitName(const std::string& name) {
    std::vector<Component> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = name.find('/', start);
        std::string piece = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        Component c;
        // Only the first equals sign divides: "OU=a=b" has the label "OU" and the value "a=b".
        std::size_t eq = piece.find('=');
        if (eq != std::string::npos) {
            c.label = piece.substr(0, eq);
            c.value = piece.substr(eq + 1);
        } else {
            c.value = piece;
        }
        parts.push_back(std::move(c));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

bool isFlat(const std::string& name) {
    return name.find('/') == std::string::npos && name.find('=') == std::string::npos;
}

// Keeps labels that are present and fills in missing ones by position. "Ann/Sales/Acme" becomes
// "CN=Ann/OU=Sales/O=Acme", and "Ann/Sales/Acme/US" becomes "CN=Ann/OU=Sales/O=Acme/C=US". Flat
// names and those opening with a bracket or parenthesis come back unchanged.
std::string canonical(const std::string& name) {
    if (isFlat(name) || name[0] == '[' || name[0] == '(') return name;
    std::vector<Component> parts = splitName(name);
    std::size_t n = parts.size();
    // A two-byte last part is a country only when it has no label and at least two parts stand
    // before it, so "Ann/US" becomes "CN=Ann/O=US".
    bool country = n >= 3 && parts[n - 1].label.empty() && parts[n - 1].value.size() == 2;
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        std::string label = parts[i].label;
        if (label.empty()) {
            if (i == 0) label = "CN";
            else if (i == n - 1) label = country ? "C" : "O";
            else if (country && i == n - 2) label = "O";
            else label = "OU";
        }
        if (i) out += '/';
        out += label + "=" + parts[i].value;
    }
    return out;
}

// Drops the labels, which cannot always be restored: "CN=Ann/OU=Sales/O=US" shortens to
// "Ann/Sales/US", and canonical would turn that into "CN=Ann/O=Sales/C=US".
std::string abbreviated(const std::string& name) {
    if (isFlat(name) || name[0] == '[' || name[0] == '(') return name;
    std::string out;
    bool first = true;
    for (const Component& c : splitName(name)) {
        if (!first) out += '/';
        out += c.value;
        first = false;
    }
    return out;
}

// The length leaves out the terminating zero and is written only on success. Text that fits a
// 16-bit capacity also has a length that fits the cast.
ZSTATUS nameOut(const std::string& text, char* out, uint16_t cap, uint16_t* len) {
    if (!copyOut(text, out, cap)) return ZERR_BUFFER_TOO_SMALL;
    if (len) *len = static_cast<uint16_t>(text.size());
    return 0;
}

// A null buffer means the caller does not want this part, and counts as success.
bool putPart(const std::string& text, char* out, std::size_t cap) {
    if (!out) return true;
    return copyOut(text, out, cap);
}

}  // namespace
namespace {

struct Cause {
    // Kept as reduced by ZERR, since zphExplainStatus compares it with a number reduced the same
    // way; 0 means no cause yet.
    ZSTATUS status = 0;
    std::string text;
    bool whole = false;  // says all: the status's own text is not added
};

// One cause for each thread, so threads failing at once do not mix their words. It stays until the
// next failWith on that thread replaces it.
Cause& lastCause() {
    static thread_local Cause c;
    return c;
}

}  // namespace

// Hands back the status as given, not the reduced number, so a caller can return the result of
// this call directly.
ZSTATUS failWith(ZSTATUS status, std::string cause, bool whole) {
    lastCause() = Cause{ZERR(status), std::move(cause), whole};
    return status;
}

// With the folder "/data", the file "/data/mail/a.db" is reported as "no database mail/a.db in the
// data folder /data"; a file elsewhere is named in full.
ZSTATUS missingDatabase(const std::string& file, const std::string& directory) {
    // The closing slash keeps "/data2/a.db" from passing as a file inside "/data".
    const std::string inside = directory.empty() || directory.back() == '/' ? directory : directory + "/";
    if (!inside.empty() && file.rfind(inside, 0) == 0 && file.size() > inside.size())
        return failWith(ZERR_DB_NOT_FOUND,
                        "no database " + file.substr(inside.size()) + " in the data folder " + directory);
    return failWith(ZERR_DB_NOT_FOUND, "no database " + file);
}

}  // namespace zephrin

using namespace zephrin;

extern "C" {

// A cause "no database a.db" kept for ZERR_DB_NOT_FOUND gives "no database a.db (Database not
// found)". Text too long for the buffer is cut, and the returned length is that of the cut text
// without its zero.
uint16_t zphExplainStatus(ZSTATUS status, char* buf, uint16_t cap) {
    if (!buf || cap == 0) return 0;
    buf[0] = 0;
    const std::uint16_t number = ZERR(status);
    char plain[2048];
    // An unknown number or an injected failure leaves this empty; a matching cause then stands
    // alone, without empty parentheses.
    std::string text = zphGetText(0, number, plain, sizeof plain) > 0 ? plain : "";
    const Cause& cause = lastCause();
    if (number != 0 && cause.status == number && !cause.text.empty())
        text = text.empty() || cause.whole ? cause.text : cause.text + " (" + text + ")";
    const std::size_t n = std::min<std::size_t>(text.size(), cap - 1u);
    std::memcpy(buf, text.data(), n);
    buf[n] = 0;
    return static_cast<uint16_t>(n);
}

// Returns the length written, or 0 with an empty text when the number is not in the table. A
// capacity of 5 cuts "Item not found" to "Item" and returns 4.
uint16_t zphGetText(uint16_t /*module*/, uint16_t number, char* buf, uint16_t cap) {
    Guard g(apiMutex());
    if (!buf || cap == 0) return 0;
    buf[0] = 0;
    // The return value is a length, so an injected status can only show as no text.
    if (injected("zphGetText")) return 0;
    for (const Text& t : kTexts) {
        if (t.number != number) continue;
        std::size_t n = std::strlen(t.text);
        if (n > cap - 1u) n = cap - 1u;
        std::memcpy(buf, t.text, n);
        buf[n] = 0;
        return static_cast<uint16_t>(n);
    }
    return 0;
}

// The result is complete in a string of its own before the output is written, so name and out may
// be the same buffer.
ZSTATUS zphNameCanonicalize(uint16_t /*flags*/, const char* /*tmpl*/, const char* name, char* out, uint16_t cap,
                            uint16_t* len) {
    ZPH_ENTER("zphNameCanonicalize");
    if (!name || !out) return ZERR_BAD_ARGUMENT;
    return nameOut(canonical(name), out, cap, len);
}

ZSTATUS zphNameAbbreviate(uint16_t /*flags*/, const char* /*tmpl*/, const char* name, char* out, uint16_t cap,
                          uint16_t* len) {
    ZPH_ENTER("zphNameAbbreviate");
    if (!name || !out) return ZERR_BAD_ARGUMENT;
    return nameOut(abbreviated(name), out, cap, len);
}

// Gives "port|server::file". Without a server the port is dropped too and only the file remains.
// The caller's buffer must hold 256 bytes, the terminating zero included.
ZSTATUS zphPathBuild(const char* port, const char* server, const char* file, char* out) {
    ZPH_ENTER("zphPathBuild");
    if (!out) return ZERR_BAD_ARGUMENT;
    std::string path;
    if (server && *server) {
        if (port && *port) path = std::string(port) + "|";
        path += std::string(server) + "::";
    }
    path += file ? file : "";
    return copyOut(path, out, 256) ? 0 : ZERR_BUFFER_TOO_SMALL;
}

// The reverse of zphPathBuild; parts that are absent come out as empty strings.
ZSTATUS zphPathParse(const char* path, char* port, char* server, char* file) {
    ZPH_ENTER("zphPathParse");
    if (!path) return ZERR_BAD_ARGUMENT;
    std::string p(path), portPart, serverPart, filePart;
    std::size_t sep = p.find("::");
    if (sep == std::string::npos) {
        filePart = p;
    } else {
        std::string head = p.substr(0, sep);
        filePart = p.substr(sep + 2);
        // The bar is sought only before the "::", so one in a file name stays there.
        std::size_t bar = head.find('|');
        if (bar != std::string::npos) {
            portPart = head.substr(0, bar);
            serverPart = head.substr(bar + 1);
        } else {
            serverPart = head;
        }
    }
    // Checked before anything is written, so a refused path leaves all three buffers untouched.
    // The limits leave room for the zero, which is why the results of putPart need no check.
    if (portPart.size() >= 32 || serverPart.size() >= 256 || filePart.size() >= 256) return ZERR_BAD_ARGUMENT;
    putPart(portPart, port, 32);
    putPart(serverPart, server, 256);
    putPart(filePart, file, 256);
    return 0;
}

ZSTATUS zphNamesListBuild(const char* user, ZMEMHANDLE* list) {
    ZPH_ENTER("zphNamesListBuild");
    if (!user || !*user || !list) return ZERR_BAD_ARGUMENT;
    std::vector<std::string> names;
    // Keeps the first of equal names, compared with case: a flat user name is its own canonical
    // and short form, and is listed once.
    auto add = [&names](const std::string& n) {
        for (const std::string& have : names)
            if (have == n) return;
        names.push_back(n);
    };
    std::string canon = canonical(user);
    add(canon);
    add(abbreviated(canon));
    // Wildcard forms: "*/OU=unit/O=org", then "*/O=org", for every level above the common name.
    std::vector<Component> parts = splitName(canon);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string w = "*";
        for (std::size_t j = i; j < parts.size(); ++j) w += "/" + parts[j].label + "=" + parts[j].value;
        add(w);
    }
    std::string groups;
    // Groups are looked up under the canonical name, so a setting keyed by the short form of a
    // hierarchical name is not found.
    if (settingGet("Groups." + canon, groups)) {
        std::size_t start = 0;
        while (start <= groups.size()) {
            std::size_t comma = groups.find(',', start);
            std::string g = groups.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            std::size_t a = g.find_first_not_of(' ');
            std::size_t b = g.find_last_not_of(' ');
            // Pieces that are empty or only spaces are skipped: "Admins, Staff ,," adds "Admins"
            // and "Staff".
            if (a != std::string::npos) add(g.substr(a, b - a + 1));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    // Must count exactly what the copy loop below writes: the header, then each name with its
    // zero.
    std::size_t size = sizeof(ZNAMES_LIST);
    for (const std::string& n : names) size += n.size() + 1;
    ZMEMHANDLE h = 0;
    // This exported call takes the API lock again, which works because the mutex is recursive.
    if (ZSTATUS st = zphMemAlloc(0, static_cast<uint32_t>(size), &h)) return st;
    auto* bytes = static_cast<unsigned char*>(zphMemLock(h));
    ZNAMES_LIST head{};
    head.count = static_cast<uint16_t>(names.size());
    std::memcpy(bytes, &head, sizeof head);
    std::size_t at = sizeof head;
    for (const std::string& n : names) {
        std::memcpy(bytes + at, n.c_str(), n.size() + 1);
        at += n.size() + 1;
    }
    // Brings the lock count back to 0, since a locked block refuses to grow.
    zphMemUnlock(h);
    *list = h;
    return 0;
}

}  // extern "C"
