/*
 * Wraps a repository datastore connection in plain functions: logging on and off, running queries,
 * listing servers and groups, creating, deleting and checking in items, and dumping one for
 * inspection. Callers pass in a datastore, which has to be connected before items are handled.
 * Repository exceptions caught here go to the trace through OutputDebugRzException and become a
 * return code, while runQuery and findMimeType let them through. Creating and deleting an item
 * share itemOperation, which turns a throw into -1. Collections returned by list calls are held
 * with deleteListed as deleter, so they are freed on every way out.
 */
#include "repository/jopsession.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/connector/rzerrors.h"
#include "platform/connector/rzstoreadmin.h"
#include "platform/yarrow/yarrow.h"
#include "repository/kintrelint.h"
#include "trace/oxbytrace.h"

namespace kintrel {

std::string text(int id) { return PvoLoadString(id); }

// The options are later passed as a bare array without a count, with the pair named "End" last.
// The first value is the text "0", the second a 32-bit integer.
QueryOptions::QueryOptions() {
    pairs[0].setName("MAX_RESULTS");
    pairs[0].setValue(RzAny("0"));
    pairs[1].setName("RETRIEVE_OPTION");
    pairs[1].setValue(RzAny(static_cast<std::int32_t>(2050)));
    pairs[2].setName("End");
}

// Builds a fresh set of options for each call. A RzException from evaluate is not caught here, so
// the caller has to handle it.
RzAny runQuery(RzDatastoreJop* datastore, const std::string& query) {
    QueryOptions options;
    return datastore->evaluate(RzString(query), RZ_QUERY_PATH, options.pairs);
}

namespace {

// Deletes the elements of a collection that a list operation handed out, then the collection.
void deleteListed(rzCollection* list) {
    if (list == nullptr) return;
    // Positions run from 1 to count(). Going from the last to the first keeps the remaining
    // positions valid while elements are removed, and the collection holds no deleted element when
    // it is deleted itself.
    for (std::int32_t i = list->count(); i >= 1; --i) delete list->removeElementAt(i);
    delete list;
}

// Whole entries of a "," separated suffix list, compared lower-cased.
bool suffixListHolds(std::string list, const std::string& suffix) {
    // The list is a by-value copy, so lower-casing it leaves the caller's text alone. The suffix
    // is not converted and must arrive in lower case.
    for (char& c : list) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t start = 0;
    // With "TXT, log" the entries are "txt" and " log", the second trimmed to "log". After the
    // last entry start becomes size + 1, which ends the loop; an empty list gives one empty entry
    // and no match.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        while (!entry.empty() && entry.front() == ' ') entry.erase(entry.begin());
        while (!entry.empty() && entry.back() == ' ') entry.pop_back();
        if (!entry.empty() && entry == suffix) return true;
        start = end + 1;
    }
    return false;
}

// Cuts a text to at most `limit` bytes without splitting a UTF-8 character.
std::string clip(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // Here the text is longer than limit, so text[cut] is a valid index. With limit 99 and a
    // two-byte character at bytes 98 and 99, byte 99 is a continuation byte, so cut steps back to
    // 98 and the whole character is dropped.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

bool endsWith(std::string_view text, std::string_view tail) {
    // The size test must come first: with a tail longer than the text, the unsigned subtraction
    // would wrap round and substr would throw.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Runs an item operation between its "begin." and "end." lines; every failure gives -1.
template <class Body>
int itemOperation(const char* fn, Body&& body) {
    // The body reports failure by throwing; its normal return is the only way to 0. A RzException
    // is traced in detail, while others, such as the std::invalid_argument thrown for null
    // arguments, leave just the fixed line, without their message.
    OxbyOutputTrace(3, kModule, fn, "begin.");
    try {
        body();
        OxbyOutputTrace(3, kModule, fn, "end.");
        return 0;
    } catch (RzException& e) {
        OutputDebugRzException(&e, kModule, fn);
    } catch (...) {
        OxbyOutputTrace(1, kModule, fn, "caught a critical error!");
    }
    OxbyOutputTrace(3, kModule, fn, "end.");
    return -1;
}

struct Pair {
    std::string name;
    std::string value;
};

// "name=value" pairs between "|" separators; empty pieces are skipped. Names keep at most 49
// characters (a longer one is dropped, not cut to another name), values at most 99.
std::vector<Pair> attributePairs(const char* text, const char* function) {
    // The text must not be null. For "a=1||b|c=x=y" the result is a with "1" and c with "x=y": the
    // empty piece is passed over, "b" has no "=" and is traced as malformed, and only the first
    // "=" splits a piece.
    std::vector<Pair> pairs;
    std::string_view rest(text);
    while (!rest.empty()) {
        std::size_t bar = rest.find('|');
        std::string_view piece = rest.substr(0, bar);
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        if (piece.empty()) continue;
        std::string pieceText(piece);
        OxbyOutputTrace(3, kModule, function, "key/value pair (szPair) = %s", pieceText.c_str());
        std::size_t eq = piece.find('=');
        // eq is also the length of the name, so 49 passes and 50 is dropped. An empty name is
        // refused, but an empty value, as in "a=", is kept.
        if (eq == std::string_view::npos || eq == 0 || eq > 49) {
            OxbyOutputTrace(1, kModule, function, "skipping malformed pair (%s)", pieceText.c_str());
            continue;
        }
        pairs.push_back(Pair{std::string(piece.substr(0, eq)), clip(std::string(piece.substr(eq + 1)), 99)});
    }
    return pairs;
}

}  // namespace

// Looks up the mime type by the file name alone, without reading the file. A RzException from the
// server lookup passes to the caller; in OxbyCreateQzItem it ends the creation with -1.
RzString findMimeType(RzDatastoreJop* datastore, const RzString& fileName) {
    const char* fn = "findMimeType";
    OxbyOutputTrace(3, kModule, fn, "begin.");
    std::string name = fileName.str();
    std::size_t dot = name.rfind('.');
    // Only the text after the last dot counts, so "report.tar.GZ" gives "gz". It is lower-cased
    // because suffixListHolds compares against lower-cased entries.
    std::string suffix = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    OxbyOutputTrace(2, kModule, fn, "file name suffix = %s", suffix.c_str());

    // Stays the answer when the name has no suffix or no server definition lists it.
    RzString result("text/plain");
    bool found = false;
    OxbyOutputTrace(3, kModule, fn, "getting server mime type objects.");
    RzDatastoreAdminJop admin(datastore);
    OxbyOutputTrace(3, kModule, fn, "creating server mime type collection.");
    std::unique_ptr<rzCollection, void (*)(rzCollection*)> list(admin.mimeTypeMgmt()->listMimeTypes(), deleteListed);
    OxbyOutputTrace(3, kModule, fn, "looping through available mime types.");
    // An empty suffix skips the search altogether. Otherwise the first definition listing the
    // suffix wins, so the server's order decides between duplicates.
    for (std::int32_t i = 1; !suffix.empty() && i <= list->count(); ++i) {
        auto* def = dynamic_cast<RzMimeTypeDefJop*>(list->elementAt(i));
        if (def == nullptr) continue;
        OxbyOutputTrace(3, kModule, fn, "getting suffix list for current mime type.");
        std::string suffixes = def->getSuffixes().str();
        OxbyOutputTrace(3, kModule, fn, "current suffix list is '%s'", suffixes.c_str());
        if (!suffixListHolds(suffixes, suffix)) continue;
        result = def->getMimeType();
        found = true;
        OxbyOutputTrace(2, kModule, fn, "found suffix match.");
        OxbyOutputTrace(2, kModule, fn, "mime type = %s", result.c_str());
        if (suffix == "msg") OxbyOutputTrace(3, kModule, fn, "Outlook msg mime type = %s", result.c_str());
        if (suffix == "txt") OxbyOutputTrace(3, kModule, fn, "found default txt match, saving");
        break;
    }
    if (!found) OxbyOutputTrace(3, kModule, fn, "could not find a match, using mime type for txt.");
    OxbyOutputTrace(3, kModule, fn, "end.");
    return result;
}

}  // namespace kintrel

using namespace kintrel;

// Returns 0 when connected and -1 otherwise. errorText is written only on failure, so its content
// means nothing after a 0.
int Joplogon(RzDatastoreJop* datastore, const char* server, const char* user, const char* password,
             RzString& errorText) {
    if (datastore == nullptr) {
        errorText = RzString(text(2055));
        return -1;
    }
    try {
        datastore->connect(RzString(server), RzString(user), RzString(password), RzString(""));
        return 0;
    } catch (RzException& e) {
        OutputDebugRzException(&e, kModule, "Joplogon");
        // server may be null, and a std::string must not be built from a null pointer. The result
        // is empty unless the error is a full disk, in which case its text takes precedence over
        // the one chosen by exception id.
        const std::string full = RepositoryDiskFullText(e, server ? server : "", kModule, "Joplogon");
        // Exception id 11 selects text 2005, id 16 selects 2003, and any other falls back to 3937.
        int id = e.exceptionId() == 11 ? 2005 : e.exceptionId() == 16 ? 2003 : 3937;
        errorText = RzString(full.empty() ? text(id) : full);
        return -1;
    }
}

// An empty result means that the error is not a full disk, so callers can use it as the test as
// well as the message.
std::string RepositoryDiskFullText(const RzException& e, const std::string& dataSource, const char* module,
                                   const char* function) {
    if (e.errorId() != rzerr::kDiskFull) return "";
    // Stays empty if the path lookup throws, which leads to the wording with the data source name
    // below.
    std::string where;
    try {
        where = rzadmin::storePathOf(dataSource);
    } catch (const RzException&) {
        // no longer registered: the data source is named instead
    }
    if (where.empty()) where = "the store of data source " + dataSource;
    OxbyOutputTrace(1, module, function, "the repository's disk is full: %s (%s)", where.c_str(),
                    e.text(e.textCount() - 1).c_str());
    std::string message = text(2009);
    // The placeholder is replaced as plain text, not through a format call, so a percent sign in
    // the path does no harm. A message without "%s" is returned unchanged.
    const std::size_t at = message.find("%s");
    if (at != std::string::npos) message.replace(at, 2, where);
    return message;
}

// Ends the connection only; the datastore object itself is not deleted and stays with the caller.
int Joplogoff(RzDatastoreJop* datastore) {
    if (datastore == nullptr) return -1;
    try {
        datastore->disconnect();
        return 0;
    } catch (RzException& e) {
        OutputDebugRzException(&e, kModule, "Joplogoff");
        return -1;
    }
}

// Returns the number of slots in names, an array the caller must free with delete[]. A 0 stands
// for an empty list as well as for a caught RzException, and names is then left untouched.
int GetJopservers(RzString*& names) {
    try {
        RzDatastoreJop datastore;
        std::unique_ptr<rzCollection, void (*)(rzCollection*)> list(datastore.listDataSources(), deleteListed);
        std::int32_t count = list->count();
        if (count < 1) return 0;
        // Owned locally until filled, so an exception while reading names frees the array. An
        // element that is not a RzServerDef leaves its slot default-constructed but is still
        // counted.
        auto out = std::make_unique<RzString[]>(static_cast<std::size_t>(count));
        for (std::int32_t i = 1; i <= count; ++i)
            if (auto* def = dynamic_cast<RzServerDef*>(list->elementAt(i)))
                out[static_cast<std::size_t>(i - 1)] = def->getName();
        names = out.release();
        return count;
    } catch (RzException& e) {
        OutputDebugRzException(&e, kModule, "GetJopservers");
        return 0;
    }
}

// The array in groups is the caller's to free with delete[]. Null arguments, a user without groups
// and a caught RzException all give 0.
int GetJopgroup4user(RzDatastoreJop* datastore, const char* user, RzString*& groups) {
    if (datastore == nullptr || user == nullptr) return 0;
    try {
        std::unique_ptr<rzCollection, void (*)(rzCollection*)> list(
            datastore->userMgmt()->listGroupsForUser(RzString(user)), deleteListed);
        std::int32_t count = list->count();
        if (count < 1) return 0;
        auto out = std::make_unique<RzString[]>(static_cast<std::size_t>(count));
        // Names are packed without gaps, unlike in GetJopservers. If the second of three elements
        // is not a RzString, slots 0 and 1 are filled and 2 is returned.
        int filled = 0;
        for (std::int32_t i = 1; i <= count; ++i)
            if (auto* name = dynamic_cast<RzString*>(list->elementAt(i)))
                out[static_cast<std::size_t>(filled++)] = *name;
        groups = out.release();
        return filled;
    } catch (RzException& e) {
        OutputDebugRzException(&e, kModule, "GetJopgroup4user");
        return 0;
    }
}

// Missing or empty names are replaced, so the trace lines carry a module and function. Texts and
// locations are indexed from 0, whereas the collections here count from 1.
void OutputDebugRzException(const RzException* e, const char* module, const char* function) {
    if (e == nullptr) return;
    const char* m = module != nullptr && module[0] != '\0' ? module : "Pvo";
    const char* f = function != nullptr && function[0] != '\0' ? function : "...";
    const std::string dashes(46, '-');
    OxbyOutputTrace(1, m, f, "%s", dashes.c_str());
    OxbyOutputTrace(1, m, f, "Caught RzException!");
    OxbyOutputTrace(1, m, f, "      Error ID: %d", static_cast<int>(e->errorId()));
    OxbyOutputTrace(1, m, f, "  Exception ID: %d", static_cast<int>(e->exceptionId()));
    for (std::int32_t i = 0; i < e->textCount(); ++i)
        OxbyOutputTrace(1, m, f, "    Error Text: %s", e->text(i).c_str());
    for (std::int32_t i = 0; i < e->locationCount(); ++i) {
        RzExceptionLocation at = e->locationAtIndex(i);
        OxbyOutputTrace(1, m, f, "      Filename: %s", at.fileName().c_str());
        OxbyOutputTrace(1, m, f, "      Function: %s", at.functionName().c_str());
        OxbyOutputTrace(1, m, f, "   Line Number: %d", static_cast<int>(at.lineNumber()));
    }
    OxbyOutputTrace(1, m, f, "%s", dashes.c_str());
}

namespace {
// A value that cannot be turned into text yields a placeholder instead of an exception, so one
// such value does not cut short the dump in PrintDDO.
std::string printable(const RzAny& value) {
    try {
        return value.asString().str();
    } catch (RzException&) {
        return value.isCollection() ? "<collection>" : "<value>";
    }
}
}  // namespace

// Writes to standard output, with properties and data items numbered from 1. The flush comes after
// the catch, so lines written before a failure still appear.
void PrintDDO(RzDDO* ddo) {
    if (ddo == nullptr) return;
    const std::string dashes(18, '-');
    std::ostream& out = std::cout;
    try {
        out << dashes << "\n";
        out << "Object Type: " << ddo->objectType().c_str() << "\n";
        for (std::int16_t i = 1; i <= ddo->propertyCount(); ++i)
            out << "\tProperty (" << i << ") " << ddo->propertyName(i).c_str() << ": " << printable(ddo->getProperty(i))
                << "\n";
        for (std::int16_t i = 1; i <= ddo->dataCount(); ++i) {
            out << "\t\tData (" << i << ") " << ddo->dataName(i).c_str() << ": " << printable(ddo->getData(i)) << "\n";
            for (std::int16_t j = 1; j <= ddo->dataPropertyCount(i); ++j)
                out << "\t\t\tData Property (" << j << ") " << ddo->dataPropertyName(i, j).c_str() << ": "
                    << printable(ddo->getDataProperty(i, j)) << "\n";
        }
        out << dashes << "\n";
    } catch (RzException& e) {
        OutputDebugRzException(&e, kModule, "PrintDDO");
    }
    out.flush();
}

// Creates the item, fills its attributes, attaches the file as a content part and adds it to the
// repository. Attributes that the item type does not have are traced and skipped; other problems
// end the operation with -1.
int OxbyCreateQzItem(RzDatastoreJop* datastore, const char* itemType, const char* filePath, const char* attributes,
                     RzDDO*& item) {
    const char* fn = "OxbyCreateQzItem";
    return itemOperation(fn, [&] {
        if (datastore == nullptr || itemType == nullptr || filePath == nullptr)
            throw std::invalid_argument("null argument");
        RzEnvironment::setSubSystem(1);
        OxbyOutputTrace(3, kModule, fn, "creating new Qz item.");
        RzDDO* ddo = datastore->createDDO(RzString(itemType), RZ_KIND_ITEM);
        // Set before the remaining steps, so after a later failure the caller still receives the
        // DDO, and nothing here deletes it. If createDDO or a check before it throws, item keeps
        // its old value.
        item = ddo;
        if (attributes != nullptr) {
            OxbyOutputTrace(3, kModule, fn, "extracting attributes and values provided.");
            for (Pair& p : attributePairs(attributes, fn)) {
                OxbyOutputTrace(2, kModule, fn, "attribute name (szName) = %s", p.name.c_str());
                OxbyOutputTrace(2, kModule, fn, "attribute value (szValue) = %s", p.value.c_str());
                // The declared state is written only by the record-id functions: a text from
                // outside can neither join a record nor mark an item declared.
                if (p.name == "WendraID" || endsWith(p.name, ".WendraID")) {
                    OxbyOutputTrace(2, kModule, fn, "record id list (%s) is not taken from the text", p.name.c_str());
                    continue;
                }
                // Unlike the record id list, this attribute is still written, but with a fixed
                // value: "Wendra=yes" is stored as "no". The leading dot in the tail matches
                // "X.Wendra" but not "XWendra".
                if (p.name == "Wendra" || endsWith(p.name, ".Wendra")) p.value = "no";
                std::int16_t id = ddo->dataId(RzString("ATTR"), RzString(p.name));
                // Id 0 means that the item type has no attribute of this name.
                if (id == 0) {
                    OxbyOutputTrace(2, kModule, fn, "possible attribute (%s) in list is not in index class",
                                    p.name.c_str());
                    OxbyOutputTrace(2, kModule, fn, "skipping attribute.");
                    continue;
                }
                ddo->setData(id, RzAny(RzString(p.value)));
                OxbyOutputTrace(2, kModule, fn, "copied attribute (%s) from list to index class", p.name.c_str());
            }
        }
        OxbyOutputTrace(3, kModule, fn, "setting parts (RzParts) and object content (XDO).");
        std::int16_t partsId = ddo->dataId(RzString("RzParts"));
        if (partsId == 0) throw std::runtime_error("item type without parts");
        RzAny partsValue = ddo->getData(partsId);
        // parts refers to the collection obtained from partsValue, so partsValue must stay alive
        // until it is written back with setData below.
        rzCollection& parts = partsValue.asCollection();
        OxbyOutputTrace(3, kModule, fn, "calling findMimeType()...");
        RzString mime = findMimeType(datastore, RzString(filePath));
        OxbyOutputTrace(2, kModule, fn, "setting mime type to '%s'", mime.c_str());
        OxbyOutputTrace(3, kModule, fn, "creating an xdo.");
        // The part is owned here until release() hands it to the parts collection; if reading the
        // file throws before that, it is freed. lob is only a second view of the same object and
        // must not be deleted.
        std::unique_ptr<RzDDO> part(datastore->createDDO(RzString("JopBASE"), RZ_KIND_PART));
        auto* lob = dynamic_cast<RzLobJop*>(part.get());
        if (lob == nullptr) throw std::runtime_error("part is not a content object");
        lob->setMimeType(mime);
        lob->setContentFromFile(RzString(filePath));
        lob->setPartNumber(7);
        OxbyOutputTrace(3, kModule, fn, "add the xdo to the parts.");
        parts.addElement(part.release());
        OxbyOutputTrace(3, kModule, fn, "add the parts to the ddo.");
        ddo->setData(partsId, partsValue);
        OxbyOutputTrace(3, kModule, fn, "calling pDDO->add()...");
        // Comes last because the attributes and the part with its content must already be set on
        // the DDO when it is added.
        ddo->add();
        OxbyOutputTrace(3, kModule, fn, "pDDO->add() was successful.");
    });
}

// Builds a temporary DDO from the persistent id just to call del() on it. The local object is
// freed whether or not the deletion succeeds.
int OxbyDeleteQzItem(RzDatastoreJop* datastore, RzString persistentId) {
    const char* fn = "OxbyDeleteQzItem";
    return itemOperation(fn, [&] {
        if (datastore == nullptr) throw std::invalid_argument("null datastore");
        RzEnvironment::setSubSystem(1);
        OxbyOutputTrace(3, kModule, fn, "creating DDO.");
        std::unique_ptr<RzDDO> ddo(datastore->createDDO(persistentId));
        OxbyOutputTrace(3, kModule, fn, "calling pDDO->del()...");
        ddo->del();
        OxbyOutputTrace(3, kModule, fn, "pDDO->del() was successful.");
    });
}

// items points to an array of count DDO objects, not of pointers. A count of 0 or less is a
// success even with null pointers, because it is tested first.
int JopcheckInAll(RzDatastoreJop* datastore, int count, RzDDO* items) {
    if (count <= 0) return 0;
    if (datastore == nullptr || items == nullptr) return -1;
    try {
        // Stops at the first failure. Items before it have already been checked in and are not
        // rolled back, and the -1 does not tell how far the loop came.
        for (int i = 0; i < count; ++i) datastore->checkIn(&items[i]);
        return 0;
    } catch (RzException& e) {
        OutputDebugRzException(&e, kModule, "JopcheckInAll");
        return -1;
    }
}

int GetOxbypath(RzString& path) {
    // Set first, so path holds a usable relative directory even when -1 is returned.
    path = "./";
    const char* root = std::getenv("PVOROOT");
    // A root shorter than two characters counts as not set, so "/" also gives -1.
    if (root == nullptr || std::strlen(root) < 2) return -1;
    std::string text = root;
    // Ensures a trailing slash, so that a file name can be appended directly: "/opt/pvo" becomes
    // "/opt/pvo/", and "/opt/pvo/" stays as it is.
    if (text.back() != '/') text += '/';
    path = RzString(text);
    return 0;
}
