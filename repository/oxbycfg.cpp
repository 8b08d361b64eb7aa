/*
 * Turns the configuration record into a repository item and back, with a copy kept in a cache
 * shared by the process. One table of entries drives both directions: writing walks it to build a
 * child object per entry, reading looks each stored entry up in it and notes which ones were
 * filled. Plain reads try the cache first and store only whole results there; the transactional
 * update bypasses it and reads the item afresh. Both writers build the complete new item before
 * deleting the old one, and refresh the cache only after the commit. Passwords are sealed on the
 * way out and opened on the way in.
 */
#include "repository/oxbycfg.h"

#include <cstdint>
#include <memory>
#include <string>

#include "platform/connector/rzerrors.h"
#include "platform/crypto/secrets.h"
#include "platform/win32/debugout.h"
#include "repository/jopsession.h"
#include "repository/kintrelint.h"
#include "repository/kintrelcache.h"
#include "repository/oxbycodec.h"

namespace kintrel {

// Built on the first call and shared by all callers after that. Add never replaces an entry with
// the same key, so two writes for one server take two of the three places; Get still finds the
// newer one, because it searches from the front and the oldest entry is dropped first.
Oxbycache<OxbycfgInfo_t>& cfgInfoCache() {
    static Oxbycache<OxbycfgInfo_t> cache("CacheOxbycfgInfo", 3);
    return cache;
}

namespace {

// Writing and reading must use the same separator: an item stored with another one no longer
// decodes and reads as damaged.
constexpr const char* kSeparator = "#@#";
// Yields the entry children, not the item that holds them. Deleting or counting items therefore
// needs kItemQuery as well.
constexpr const char* kEntriesQuery = "/Pvoconfig[@Pvokey=\"SystemConfig\"]/Pvovalue";
constexpr const char* kItemQuery = "/Pvoconfig[@Pvokey=\"SystemConfig\"]";

enum class Kind { Text, Number, Secret };

// One row ties a stored name to a field of the record. The kind decides which member pointer is
// used, without a null check: Number needs `number` set, Text and Secret need `text`.
struct Entry {
    const char* key;
    Kind kind;
    RzString OxbycfgInfo_t::*text;
    std::int32_t OxbycfgInfo_t::*number;
};

// In write order.
const Entry kEntries[] = {
    {"LibSer", Kind::Text, &OxbycfgInfo_t::LibSer, nullptr},
    {"MolHost", Kind::Text, &OxbycfgInfo_t::MolHost, nullptr},
    {"MolDB", Kind::Text, &OxbycfgInfo_t::MolDB, nullptr},
    {"HostID", Kind::Number, nullptr, &OxbycfgInfo_t::HostID},
    {"HostPW", Kind::Secret, &OxbycfgInfo_t::HostPW, nullptr},
    {"Outlook", Kind::Text, &OxbycfgInfo_t::Outlook, nullptr},
    {"MolPwd", Kind::Secret, &OxbycfgInfo_t::MolPwd, nullptr},
    {"MolURL", Kind::Text, &OxbycfgInfo_t::MolURL, nullptr},
    {"MolSURL", Kind::Text, &OxbycfgInfo_t::MolSURL, nullptr},
    {"MolORB", Kind::Number, nullptr, &OxbycfgInfo_t::MolORB},
    {"PvoPwd", Kind::Secret, &OxbycfgInfo_t::PvoPwd, nullptr},
};
// Follows the table, now 11. A row added there makes items stored with the former 11 entries read
// as Damaged, until they are written again.
constexpr int kEntryCount = static_cast<int>(sizeof kEntries / sizeof kEntries[0]);
// Upper limit for MolORB alone; HostID may take the full 32-bit range.
constexpr std::int32_t kMostOrbPort = 65535;

void say(const std::string& line) { pvo::win32::OutputDebugString(line); }

// Upper-casing lets "libsrv" and "LIBSRV" share one cached copy. Every Get and Add on this cache
// must go through it.
std::string cacheKey(RzDatastoreJop* datastore) {
    RzString server = datastore->datastoreName();
    return server.upperCase().str();
}

// A secret is sealed together with its entry name, and storeValue hands the same name to open, so
// the names in the table must stay as they are for stored passwords.
std::string valueText(const OxbycfgInfo_t& info, const Entry& e) {
    if (e.kind == Kind::Number) return std::to_string(info.*e.number);
    if (e.kind == Kind::Secret) return pvocrypto::seal((info.*e.text).str(), e.key);
    return (info.*e.text).str();
}

// The result points into kEntries, which readItem relies on to compute the row index. Null means a
// name the table does not have.
const Entry* entryFor(const RzString& key) {
    for (const Entry& e : kEntries)
        if (key == e.key) return &e;
    return nullptr;
}

// Stores one entry's value in its field. False when a sealed password does not open, with why.
bool storeValue(OxbycfgInfo_t& info, const Entry& e, const RzString& value, std::string& why) {
    switch (e.kind) {
        case Kind::Number: info.*e.number = value.asInt(); return true;
        case Kind::Text: info.*e.text = value; return true;
        case Kind::Secret: {
            std::string stored = value.str();
            if (!pvocrypto::looksSealed(stored)) {  // written by an earlier installation; sealed on the next write
                info.*e.text = value;
                return true;
            }
            try {
                info.*e.text = RzString(pvocrypto::open(stored, e.key));
                return true;
            } catch (const pvocrypto::CryptoError& error) {
                why = error.what();
                return false;
            }
        }
    }
    return false;
}

}  // namespace

// Builds the item in memory only; storing it is left to the caller, who owns the returned object.
// On any failure the unique_ptr frees the half-built root and null is returned, so no incomplete
// item reaches a caller.
RzDDO* CreateOxbycfgDDO(RzDatastoreJop* datastore, const OxbycfgInfo_t& info) {
    if (datastore == nullptr) return nullptr;
    try {
        std::unique_ptr<RzDDO> root(datastore->createDDO(RzString("Pvoconfig"), RZ_KIND_ITEM));
        root->setData(root->dataId(RzString("ATTR"), RzString("Pvokey")), RzAny(RzString("SystemConfig")));
        std::int16_t childrenId = root->dataId(RzString("Pvovalue"));
        // `children` refers into this value, so it must live until the collection is handed back
        // to the root after the loop.
        RzAny childrenValue = root->getData(childrenId);
        rzCollection& children = childrenValue.asCollection();
        for (const Entry& e : kEntries) {
            std::unique_ptr<RzDDO> child(datastore->createChildDDO(RzString("Pvoconfig"), RzString("Pvovalue")));
            RzString entryText;
            std::string value;
            try {
                value = valueText(info, e);
            } catch (const std::exception&) {
                say("ERROR [CreateOxbycfgDDO]: Cannot encode key value string.\n");
                return nullptr;
            }
            // For example, HostID 12 becomes "HostID#@#12".
            if (EncodeKeyValue(e.key, value.c_str(), kSeparator, entryText) != 0) {
                say("ERROR [CreateOxbycfgDDO]: Cannot encode key value string.\n");
                return nullptr;
            }
            child->setData(child->dataId(RzString("ATTR"), RzString("Pvovalue")), RzAny(entryText));
            // From here the collection holds the child, and this function no longer frees it.
            children.addElement(child.release());
        }
        root->setData(childrenId, childrenValue);
        return root.release();
    } catch (RzException& e) {
        OutputDebugRzException(&e, "Pvo", "...");
        return nullptr;
    }
}

}  // namespace kintrel

using namespace kintrel;

namespace {

// Whether the text is a whole number that a 32-bit field holds.
bool numberText(const std::string& text, std::int32_t& out) {
    // Skips one optional sign; an empty text or a lone "-" then has no digits left and is refused.
    // At most 12 characters are taken, so the sum below cannot overflow a long long.
    std::size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size() || text.size() > 12) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    if (text[0] == '-') v = -v;
    // Twelve characters can still exceed 32 bits: "2147483648" gets this far and is refused,
    // "-2147483648" passes. `out` is written only on success.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// The configuration item's entries as stored now, into info; throws the connector's failure.
// A damaged item (entries missing, repeated, unknown or unreadable) still gives every entry
// that reads, and `defect` says what is wrong with it.
OxbycfgRead readItem(RzDatastoreJop* datastore, OxbycfgInfo_t& info, std::string* defect = nullptr) {
    // `entries` refers into `result`, which has to outlive the loop.
    RzAny result = runQuery(datastore, kEntriesQuery);
    rzCollection& entries = result.asCollection();
    // The query asks for entries, so an item that has none also counts as Missing.
    if (entries.count() == 0) {
        say("ERROR [GetOxbycfgInfo]: No record found.\n");
        return OxbycfgRead::Missing;
    }
    std::string defects;
    // Traces every defect but adds the same text only once to the summary: two unreadable entries
    // of 5 characters give two trace lines and one phrase. Reading goes on afterwards, so one bad
    // entry does not cost the others.
    auto damaged = [&](const std::string& what) {
        say("ERROR [GetOxbycfgInfo]: " + what + "\n");
        if (defects.find(what) == std::string::npos) defects += (defects.empty() ? "" : "; ") + what;
    };
    if (entries.count() != kEntryCount)
        damaged("Incorrect number of data entry: " + std::to_string(entries.count()) + " of " +
                std::to_string(kEntryCount));
    // A row is marked only once its value is stored. With "HostID#@#12x" the defect reads "Invalid
    // number - HostID; Missing Key - HostID", and the field keeps what it held before.
    bool seen[kEntryCount] = {};
    bool sealed = false;
    // The collection counts from 1, unlike the table.
    for (std::int32_t i = 1; i <= entries.count(); ++i) {
        auto* child = dynamic_cast<RzDDO*>(entries.elementAt(i));
        if (child == nullptr) continue;
        RzAny raw = child->getData(child->dataId(RzString("ATTR"), RzString("Pvovalue")));
        std::string entryText = raw.isNull() ? "" : raw.asString().str();
        RzString name, value;
        if (entryText.empty() || DecodeKeyValue(name, value, kSeparator, entryText.c_str()) != 0) {
            // The entry may hold a password: only its length is shown.
            damaged("Cannot decode data - entry of " + std::to_string(entryText.size()) + " characters");
            continue;
        }
        const Entry* e = entryFor(name);
        if (e == nullptr) {
            damaged("Invalid Key - " + name.str());
            continue;
        }
        // The distance from the table's start is the row number: MolDB, the third row, gives 2.
        int index = static_cast<int>(e - kEntries);
        // The first entry that reads wins; a later one with the same name is reported and left
        // out.
        if (seen[index]) {
            damaged("Duplicated Key - " + name.str());
            continue;
        }
        if (e->kind == Kind::Number) {
            std::int32_t n = 0;
            // Never read as another number and written back; a port past 0..65535 is damage too.
            const bool port = e->number == &OxbycfgInfo_t::MolORB;
            // "70000" is accepted for HostID but is damage for MolORB.
            if (!numberText(value.str(), n) || (port && (n < 0 || n > kMostOrbPort))) {
                damaged("Invalid number - " + name.str());
                continue;
            }
            info.*e->number = n;
        } else if (std::string why; !storeValue(info, *e, value, why)) {
            say("ERROR [GetOxbycfgInfo]: Cannot decrypt value - " + name.str() +
                " (its seal does not open with the key file " + pvocrypto::keyFilePath() + ": " + why + ")\n");
            // Keeps the reason of the first password that fails; later ones are only traced.
            if (!sealed && defect != nullptr) *defect = why;
            sealed = true;
            continue;
        }
        seen[index] = true;
    }
    // Comes before the check for missing keys, since an unopened password is unmarked and would be
    // reported as missing. Sealed thus outranks Damaged, and other defects of the same item appear
    // only in the trace.
    if (sealed) return OxbycfgRead::Sealed;
    for (int k = 0; k < kEntryCount; ++k)
        if (!seen[k]) damaged(std::string("Missing Key - ") + kEntries[k].key);
    if (!defects.empty()) {
        if (defect != nullptr) *defect = defects;
        return OxbycfgRead::Damaged;
    }
    // Reached only when every table row was filled from the item, which is what makes the record
    // fit for the cache.
    return OxbycfgRead::Read;
}

// Gives the caller's `why` some content even when the connector supplies no text.
std::string failureText(RzException& e) {
    const std::string text = e.text().str();
    return text.empty() ? "repository error " + std::to_string(e.errorId()) : text;
}

}  // namespace

// Only a whole read is cached, so a sealed or damaged item is read again on each call. For those
// two results `info` may be partly overwritten.
OxbycfgRead kintrel::ReadOxbycfgInfo(RzDatastoreJop* datastore, OxbycfgInfo_t& info, std::string* defect) {
    if (datastore == nullptr) return OxbycfgRead::Failed;
    try {
        std::string key = cacheKey(datastore);
        // An unusable cache, or a lock not had in time, also comes back empty and simply leads to
        // a read from the repository.
        if (auto hit = cfgInfoCache().Get(key.c_str(), nullptr)) {
            info = *hit;
            say("INFO [GetOxbycfgInfo]: got cached copy\n");
            return OxbycfgRead::Read;
        }
        const OxbycfgRead read = readItem(datastore, info, defect);
        if (read == OxbycfgRead::Read) cfgInfoCache().Add(info, key.c_str(), nullptr);
        return read;
    } catch (RzException& e) {
        OutputDebugRzException(&e, "Pvo", "...");
        return OxbycfgRead::Failed;
    }
}

int GetOxbycfgInfo(RzDatastoreJop* datastore, OxbycfgInfo_t& info) {
    return ReadOxbycfgInfo(datastore, info) == OxbycfgRead::Read ? 0 : -1;
}

int kintrel::UpdateOxbycfgInfo(RzDatastoreJop* datastore, const std::function<void(OxbycfgInfo_t&)>& change,
                               OxbycfgInfo_t& info, std::string& why, const OxbycfgUpdate& how) {
    why.clear();
    if (datastore == nullptr) {
        why = "not connected to the repository";
        return -2;
    }
    // True while a transaction is open that the code after the catch must roll back. The early
    // returns below roll back themselves.
    bool started = false;
    // Separates the two failure results: an exception up to the end of both queries, including a
    // failed start of the transaction, gives -2, a later one -1.
    bool reading = true;
    std::string full;
    try {
        // The transaction holds the store's write lock from the read on, so no other writer
        // comes between the read and the write.
        datastore->startTransaction();
        started = true;
        // Work happens on this local record, so `info` stays as the caller gave it until the
        // commit has succeeded.
        OxbycfgInfo_t now;
        std::string defect;
        const OxbycfgRead read = readItem(datastore, now, &defect);
        const bool found = read == OxbycfgRead::Read;
        RzAny result = runQuery(datastore, kItemQuery);
        rzCollection& items = result.asCollection();
        reading = false;
        // What this key file cannot open is still there: replacing it loses every value it holds.
        if (read == OxbycfgRead::Sealed && !how.replaceSealed) {
            why = "the configuration was sealed with another key file than " + pvocrypto::keyFilePath();
            datastore->rollback();
            return -3;
        }
        // A damaged item still holds what reads: it is replaced only when asked, keeping that.
        if (read == OxbycfgRead::Damaged && !how.replaceDamaged) {
            why = "the configuration item is damaged: " + defect;
            datastore->rollback();
            return -4;
        }
        // The item the caller read has gone (a Reset All): its copy is no base to store.
        if (read == OxbycfgRead::Missing && how.expectItem) {
            why = "the configuration item was removed after it was read";
            datastore->rollback();
            return -5;
        }
        // Two whole items give 22 entries, which readItem calls Damaged; for them this line is
        // reached only with replaceDamaged set, otherwise the answer was already -4.
        if (items.count() > 1) {
            why = "the repository holds more than one configuration item";
            datastore->rollback();
            return -1;
        }
        // Picks the base for the change: the stored record after a whole read, the entries that
        // read (defaults elsewhere) for a damaged item, and the caller's record when there is no
        // item or a sealed one is being replaced.
        if (!found && read != OxbycfgRead::Damaged) now = info;
        // Runs with the store's write lock held, so a slow callback keeps other writers waiting.
        change(now);
        std::unique_ptr<RzDDO> fresh(CreateOxbycfgDDO(datastore, now));
        if (!fresh) {
            why = "the configuration item cannot be made";
            datastore->rollback();
            return -1;
        }
        // Deletion and addition share the transaction, so a rollback brings the old item back.
        if (items.count() == 1)
            if (auto* old = dynamic_cast<RzDDO*>(items.elementAt(1))) old->del();
        fresh->add();
        datastore->commit();
        started = false;
        info = now;
        std::string key = cacheKey(datastore);
        cfgInfoCache().Add(info, key.c_str(), nullptr);
        return 0;
    } catch (RzException& e) {
        OutputDebugRzException(&e, "Pvo", "...");
        why = failureText(e);
        // Only a store call of a connected datastore meets a full disk: its name can be asked.
        if (e.errorId() == rzerr::kDiskFull)
            full = RepositoryDiskFullText(e, datastore->datastoreName().str(), "Pvo", "UpdateOxbycfgInfo");
    }
    // A failing rollback is only traced; `why` keeps the text of the failure that led here.
    if (started) {
        try {
            datastore->rollback();
        } catch (RzException& e) {
            OutputDebugRzException(&e, "Pvo", "...");
        }
    }
    if (!full.empty()) {
        why = full;
        return -6;
    }
    return reading ? -2 : -1;
}

// Stores the caller's record as it is, without looking at the values it replaces;
// UpdateOxbycfgInfo is the one to use when a change must build on what is stored now.
int SetOxbycfgInfo(RzDatastoreJop* datastore, OxbycfgInfo_t& info) {
    if (datastore == nullptr) return -1;
    bool started = false;
    try {
        RzAny result = runQuery(datastore, kItemQuery);
        rzCollection& items = result.asCollection();
        // No transaction is open yet, so this return and the next need no rollback.
        if (items.count() > 1) return -1;
        // The new item is built before anything is removed, and the old one goes in the same
        // transaction that stores the new one: a failure leaves the configuration as it was.
        std::unique_ptr<RzDDO> fresh(CreateOxbycfgDDO(datastore, info));
        if (!fresh) return -1;
        datastore->startTransaction();
        started = true;
        // With no item yet, nothing is deleted and the new one is simply added.
        if (items.count() == 1)
            if (auto* old = dynamic_cast<RzDDO*>(items.elementAt(1))) old->del();
        fresh->add();
        datastore->commit();
        started = false;
        std::string key = cacheKey(datastore);
        cfgInfoCache().Add(info, key.c_str(), nullptr);
        return 0;
    } catch (RzException& e) {
        OutputDebugRzException(&e, "Pvo", "...");
    }
    // Holds only when an exception came between the start and the end of the commit.
    if (started) {
        try {
            datastore->rollback();
        } catch (RzException& e) {
            OutputDebugRzException(&e, "Pvo", "...");
        }
    }
    return -1;
}

int CleanOxbycfgInfo(RzDatastoreJop* datastore) {
    if (datastore == nullptr) return -1;
    try {
        RzAny result = runQuery(datastore, kItemQuery);
        rzCollection& items = result.asCollection();
        // The element is asked for only when there is exactly one; an element of another type also
        // ends as null and is refused below.
        auto* item = items.count() == 1 ? dynamic_cast<RzDDO*>(items.elementAt(1)) : nullptr;
        if (item == nullptr) {
            say("ERROR [CleanOxbycfgInfo]: None or more than one record found.\n");
            return -1;
        }
        item->del();
        // Without this, reads would go on returning the deleted configuration from the cache. It
        // drops the copies of all servers, which costs the others one new read. When the deletion
        // throws, the cache is left as it was.
        cfgInfoCache().Reset();
        return 0;
    } catch (RzException& e) {
        OutputDebugRzException(&e, "Pvo", "...");
        return -1;
    }
}
