/*
 * Keeps the declared state of a repository item in two of its attributes: a flag holding "yes" or
 * "no" and a text list of record ids. The functions first find the names of this pair, which stand
 * alone or inside an attribute group, and cache them by server and item type. Reading, adding and
 * removing ids then go through one helper that finds the names and turns connector errors into -1.
 * The changes are set on the object in memory; no function here calls an update on it.
 */
#include "repository/oxbystate.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/debugout.h"
#include "repository/jopsession.h"
#include "repository/kintrelint.h"
#include "repository/kintrelcache.h"
#include "repository/oxbycodec.h"

namespace kintrel {

using NamePair = std::pair<RzString, RzString>;

// One cache for the whole process, shared by the lookups by object and by item type. Its key is
// the server name with the item type, so equal type names on two servers stay apart.
Oxbycache<NamePair>& attrPairCache() {
    static Oxbycache<NamePair> cache("CacheOxbyattrPair", 20);
    return cache;
}

namespace {

void say(const char* line) { pvo::win32::OutputDebugString(line); }

bool endsWith(const std::string& text, const std::string& tail) {
    // The size is compared first, as the subtraction would wrap around for a text shorter than the
    // tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string serverOf(RzDatastoreJop* datastore) { return datastore ? datastore->datastoreName().str() : ""; }

// Scans the data item names of the object for the attribute pair.
int scanNames(RzDDO* ddo, RzString& flagName, RzString& listName) {
    // Both names are cleared first, but a scan that fails midway can leave one of them set; they
    // count only when the result is 0.
    flagName = "";
    listName = "";
    bool plainFlag = false, plainList = false, dottedFlag = false, dottedList = false;
    // The connector numbers data items from 1, so the last index is dataCount() itself.
    for (std::int16_t i = 1; i <= ddo->dataCount(); ++i) {
        std::string name = ddo->dataName(i).str();
        const char* error = nullptr;
        if (name == "Wendra") {
            // Plain and dotted names must not be mixed in one item type. Whichever form is met
            // second raises the error, and the number in brackets tells which branch found it.
            if (dottedFlag || dottedList) error = "(1)";
            flagName = RzString(name);
            plainFlag = true;
        } else if (name == "WendraID") {
            if (dottedFlag || dottedList) error = "(2)";
            listName = RzString(name);
            plainList = true;
        } else if (endsWith(name, ".Wendra") && name.find(".Wendra") == name.size() - 7) {
            // The condition above accepts the suffix only where its first occurrence is also the
            // end: "A.Wendra" has 8 characters and the match is at 1, which is 8 - 7.
            // "A.Wendra.Wendra" is passed over.
            if (plainFlag || plainList || dottedFlag) error = "(3)";
            flagName = RzString(name);
            dottedFlag = true;
        } else if (endsWith(name, ".WendraID") && name.find(".WendraID") == name.size() - 9) {
            if (plainFlag || plainList || dottedList) error = "(4)";
            listName = RzString(name);
            dottedList = true;
        }
        if (error != nullptr) {
            std::string line =
                std::string("ERROR [GetOxbyattrByDDO]: Duplicated or mismatched Oxby attribute.") + error + "\n";
            say(line.c_str());
            return -1;
        }
    }
    bool anyFlag = plainFlag || dottedFlag, anyList = plainList || dottedList;
    // One attribute without its partner is an error (-1), while neither of them simply means that
    // the type is not declarable (-3).
    if (anyFlag != anyList) {
        say("ERROR [GetOxbyattrByDDO]: Un-matched Oxby attribute.\n");
        return -1;
    }
    if (!anyFlag) return -3;
    if (dottedFlag) {
        std::string prefix = flagName.str();
        // Cuts the 6 letters of "Wendra": "Grp.Wendra" becomes "Grp.", and the list name must
        // start with that too. With the dot kept, "Grp2.WendraID" does not pass as a partner.
        prefix.resize(prefix.size() - 6);  // keeps the "." that ends the group name
        if (listName.str().compare(0, prefix.size(), prefix) != 0) {
            say("ERROR [GetOxbyattrByDDO]: Mis-matched Oxby attribute.\n");
            return -1;
        }
    }
    return 0;
}

int namesOf(RzDDO* ddo, RzString& flagName, RzString& listName) {
    try {
        return GetOxbyattrNamesByDDO(ddo, flagName, listName);
    } catch (RzException& e) {
        OutputDebugRzException(&e, nullptr, nullptr);
        return -1;
    }
}

// Reads the list attribute as text; null and "" both give "".
std::string listText(RzDDO* ddo, const RzString& listName) {
    RzAny value = ddo->getData(ddo->dataId(listName));
    return value.isNull() ? "" : value.asString().str();
}

// Writes list and flag together, so an object with stored ids also reads as declared.
void storeList(RzDDO* ddo, const RzString& flagName, const RzString& listName, const std::vector<std::int32_t>& ids) {
    RzString text;
    EncodeLongArray2Str(text, static_cast<int>(ids.size()), ids.data());
    ddo->setData(ddo->dataId(listName), RzAny(text));
    ddo->setData(ddo->dataId(flagName), RzAny(RzString("yes")));
}

bool decodeList(const std::string& text, std::vector<std::int32_t>& out) {
    int count = 0;
    std::int32_t* ids = nullptr;
    if (DecodeStr2LongArray(text.c_str(), count, ids) != 0) return false;
    // Owns the decoder's array until the copy is made. When decoding fails, out is left as it was.
    std::unique_ptr<std::int32_t[]> owned(ids);
    out.assign(ids, ids + count);
    return true;
}

// Runs body(flag name, list name) on an object whose item type is declarable; -1 otherwise or when
// the connector fails.
template <class Body>
int onDeclaredState(RzDDO* ddo, Body&& body) {
    if (ddo == nullptr) return -1;
    RzString flag, list;
    // Every result but 0 ends here as -1, so callers of this helper cannot tell a type that is not
    // declarable (-3) from a failure.
    if (namesOf(ddo, flag, list) != 0) return -1;
    try {
        return body(flag, list);
    } catch (RzException& e) {
        OutputDebugRzException(&e, nullptr, nullptr);
        return -1;
    }
}

bool plainTypeName(const std::string& name) {
    if (name.empty()) return false;
    // The unsigned type matters: isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_')) return false;
    return true;
}

}  // namespace
}  // namespace kintrel

using namespace kintrel;

// Returns 0 with both names, -3 when the type has no such pair, and -1 on an error or a mismatch.
int GetOxbyattrNamesByDDO(RzDDO* ddo, RzString& flagName, RzString& listName) {
    if (ddo == nullptr) return -1;
    try {
        std::string server = serverOf(ddo->getDatastore());
        std::string type = ddo->objectType().str();
        if (auto hit = attrPairCache().Get(server.c_str(), type.c_str())) {
            flagName = hit->first;
            listName = hit->second;
            say("INFO [GetOxbyattrByDDO]: got cached copy\n");
            return 0;
        }
        int rc = scanNames(ddo, flagName, listName);
        // Only a found pair is cached; types without one, or with a faulty one, are scanned again
        // on each call.
        if (rc == 0) attrPairCache().Add(NamePair(flagName, listName), server.c_str(), type.c_str());
        return rc;
    } catch (RzException& e) {
        OutputDebugRzException(&e, nullptr, nullptr);
        return -1;
    }
}

int GetOxbyattrNamesByItemType(RzDatastoreJop* datastore, const char* itemType, RzString& flagName,
                               RzString& listName) {
    if (datastore == nullptr || itemType == nullptr) return -1;
    try {
        std::string server = serverOf(datastore);
        if (auto hit = attrPairCache().Get(server.c_str(), itemType)) {
            flagName = hit->first;
            listName = hit->second;
            say("INFO [GetOxbyattrByItemType]: got cached copy\n");
            return 0;
        }
        // On a cache miss an empty object of the type is created just to read its attribute names.
        // The call below scans it and fills the cache; the object is freed on return.
        std::unique_ptr<RzDDO> empty(datastore->createDDO(RzString(itemType), RZ_KIND_ITEM));
        return GetOxbyattrNamesByDDO(empty.get(), flagName, listName);
    } catch (RzException& e) {
        OutputDebugRzException(&e, nullptr, nullptr);
        return -1;
    }
}

int IsDeclarableDDO(RzDDO* ddo) {
    if (ddo == nullptr) return -1;
    RzString flag, list;
    return GetOxbyattrNamesByDDO(ddo, flag, list);
}

int IsDeclarableItemType(RzDatastoreJop* datastore, const char* itemType) {
    if (datastore == nullptr) return -1;
    RzString flag, list;
    return GetOxbyattrNamesByItemType(datastore, itemType, flag, list);
}

int IsDeclaredDDO(RzDDO* ddo) {
    if (ddo == nullptr) return -1;
    RzString flag, list;
    // Failing to find the names also gives -3, so -1 is left for a null object or a connector
    // error while reading the flag.
    if (GetOxbyattrNamesByDDO(ddo, flag, list) != 0) return -3;
    try {
        RzAny value = ddo->getData(ddo->dataId(flag));
        if (value.isNull()) return -3;
        return value.asString() == "yes" ? 0 : -3;
    } catch (RzException& e) {
        OutputDebugRzException(&e, nullptr, nullptr);
        return -1;
    }
}

int GetRecordID(RzDDO* ddo, int& count, std::int32_t*& ids) {
    return onDeclaredState(ddo, [&](const RzString&, const RzString& list) {
        RzAny value = ddo->getData(ddo->dataId(list));
        // A null list gives -1 without touching count or ids. Otherwise the decoder's new array
        // goes to the caller, who must delete[] it as decodeList does.
        if (value.isNull()) return -1;
        return DecodeStr2LongArray(value.asString().c_str(), count, ids);
    });
}

int AddRecordID(RzDDO* ddo, std::int32_t recordId) {
    return onDeclaredState(ddo, [&](const RzString& flag, const RzString& list) {
        std::string text = listText(ddo, list);
        std::vector<std::int32_t> ids;
        // An empty list is the normal start of a first declaration. Text that cannot be decoded
        // resets the object to not declared, and the new id is not stored.
        if (!text.empty() && !decodeList(text, ids)) {
            MarkDDOnotDeclared(ddo);
            return -1;
        }
        // There is no check for an id that is already listed; it would be appended again.
        ids.push_back(recordId);
        storeList(ddo, flag, list, ids);
        return 0;
    });
}

int RemoveRecordID(RzDDO* ddo, std::int32_t recordId) {
    return onDeclaredState(ddo, [&](const RzString& flag, const RzString& list) {
        std::string text = listText(ddo, list);
        std::vector<std::int32_t> ids;
        if (text.empty() || !decodeList(text, ids)) {
            MarkDDOnotDeclared(ddo);
            return -1;
        }
        // Removing the last id must also clear the flag, so it goes through MarkDDOnotDeclared.
        // With 5 alone, removing 5 resets the object, while removing 7 gives -1 and changes
        // nothing.
        if (ids.size() == 1) return ids[0] == recordId ? MarkDDOnotDeclared(ddo) : -1;
        for (auto it = ids.begin(); it != ids.end(); ++it)
            if (*it == recordId) {
                // Removes the first match only and returns at once, since erase makes the iterator
                // invalid for the loop.
                ids.erase(it);
                storeList(ddo, flag, list, ids);
                return 0;
            }
        return -1;
    });
}

// Sets the list to null rather than to empty text, so GetRecordID then gives -1 and IsDeclaredDDO
// gives -3.
int MarkDDOnotDeclared(RzDDO* ddo) {
    return onDeclaredState(ddo, [&](const RzString& flag, const RzString& list) {
        ddo->setData(ddo->dataId(flag), RzAny(RzString("no")));
        ddo->setNull(ddo->dataId(list));
        return 0;
    });
}

int GetItemId4eId(RzDatastoreJop* datastore, std::int32_t recordId, RzString itemType, int& count,
                  RzString*& persistentIds) {
    count = 0;
    persistentIds = nullptr;
    if (datastore == nullptr) return -1;
    std::string type = itemType.str();
    // "***" searches all item types and skips the name check, as it never enters the query text
    // itself.
    bool all = type == "***";
    // The query is built from a checked type name and a number only; a name that would not fit
    // the query's buffer is refused like any other bad name.
    if (!all && (!plainTypeName(type) || type.size() > 200)) return -1;
    // The colons on both sides make the match exact: record 12 searches for ":12:", which ":112:"
    // and ":123:" do not contain.
    std::string search = ":" + std::to_string(recordId) + ":";
    std::string query =
        all ? "/*[@WendraID LIKE \"%" + search + "%\"]" : "/" + type + "[@WendraID LIKE \"%" + search + "%\"]";
    try {
        RzAny result = runQuery(datastore, query);
        rzCollection& found = result.asCollection();
        std::int32_t n = found.count();
        if (n < 1) return -1;
        // The collection counts from 1 and the array from 0. An element that is not a data object
        // leaves an empty string in its place, so count stays the number of elements found.
        auto out = std::make_unique<RzString[]>(static_cast<std::size_t>(n));
        for (std::int32_t i = 1; i <= n; ++i)
            if (auto* ddo = dynamic_cast<RzDDO*>(found.elementAt(i)))
                out[static_cast<std::size_t>(i - 1)] = ddo->pidString();
        count = n;
        persistentIds = out.release();
        return 0;
    } catch (RzException& e) {
        OutputDebugRzException(&e, nullptr, nullptr);
        count = 0;
        persistentIds = nullptr;
        return -1;
    }
}
