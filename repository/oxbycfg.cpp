#include "repository/oxbycfg.h"

#include <memory>
#include <string>

#include "platform/crypto/secrets.h"
#include "platform/win32/debugout.h"
#include "repository/jopsession.h"
#include "repository/kintrelint.h"
#include "repository/kintrelcache.h"
#include "repository/oxbycodec.h"

namespace kintrel {

Oxbycache<OxbycfgInfo_t>& cfgInfoCache() {
    static Oxbycache<OxbycfgInfo_t> cache("CacheOxbycfgInfo", 3);
    return cache;
}

namespace {

constexpr const char* kSeparator = "#@#";
constexpr const char* kEntriesQuery = "/Pvoconfig[@Pvokey=\"SystemConfig\"]/Pvovalue";
constexpr const char* kItemQuery = "/Pvoconfig[@Pvokey=\"SystemConfig\"]";

enum class Kind { Text, Number, Secret };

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
constexpr int kEntryCount = static_cast<int>(sizeof kEntries / sizeof kEntries[0]);

void say(const std::string& line) { pvo::win32::OutputDebugString(line); }

std::string cacheKey(RzDatastoreJop* datastore) {
    RzString server = datastore->datastoreName();
    return server.upperCase().str();
}

std::string valueText(const OxbycfgInfo_t& info, const Entry& e) {
    if (e.kind == Kind::Number) return std::to_string(info.*e.number);
    if (e.kind == Kind::Secret) return pvocrypto::seal((info.*e.text).str(), e.key);
    return (info.*e.text).str();
}

const Entry* entryFor(const RzString& key) {
    for (const Entry& e : kEntries)
        if (key == e.key) return &e;
    return nullptr;
}

// Stores one entry's value in its field. False when a sealed password does not open.
bool storeValue(OxbycfgInfo_t& info, const Entry& e, const RzString& value) {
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
            } catch (const pvocrypto::CryptoError&) {
                return false;
            }
        }
    }
    return false;
}

}  // namespace

RzDDO* CreateOxbycfgDDO(RzDatastoreJop* datastore, const OxbycfgInfo_t& info) {
    if (datastore == nullptr) return nullptr;
    try {
        std::unique_ptr<RzDDO> root(datastore->createDDO(RzString("Pvoconfig"), RZ_KIND_ITEM));
        root->setData(root->dataId(RzString("ATTR"), RzString("Pvokey")), RzAny(RzString("SystemConfig")));
        std::int16_t childrenId = root->dataId(RzString("Pvovalue"));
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
            if (EncodeKeyValue(e.key, value.c_str(), kSeparator, entryText) != 0) {
                say("ERROR [CreateOxbycfgDDO]: Cannot encode key value string.\n");
                return nullptr;
            }
            child->setData(child->dataId(RzString("ATTR"), RzString("Pvovalue")), RzAny(entryText));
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

// The configuration item's entries as stored now, into info; throws the connector's failure.
OxbycfgRead readItem(RzDatastoreJop* datastore, OxbycfgInfo_t& info) {
    RzAny result = runQuery(datastore, kEntriesQuery);
    rzCollection& entries = result.asCollection();
    if (entries.count() == 0) {
        say("ERROR [GetOxbycfgInfo]: No record found.\n");
        return OxbycfgRead::Missing;
    }
    if (entries.count() != kEntryCount) {
        say("ERROR [GetOxbycfgInfo]: Incorrect number of data entry.\n");
        return OxbycfgRead::Missing;
    }
    // Each key must come exactly once; the weights of the keys seen add up to 66 only then.
    bool seen[kEntryCount] = {};
    int sum = 0;
    for (std::int32_t i = 1; i <= entries.count(); ++i) {
        auto* child = dynamic_cast<RzDDO*>(entries.elementAt(i));
        if (child == nullptr) continue;
        RzAny raw = child->getData(child->dataId(RzString("ATTR"), RzString("Pvovalue")));
        std::string entryText = raw.isNull() ? "" : raw.asString().str();
        RzString name, value;
        if (DecodeKeyValue(name, value, kSeparator, entryText.c_str()) != 0) {
            // The entry may hold a password: only its length is shown.
            say("ERROR [GetOxbycfgInfo]: Cannot decode data - entry of " + std::to_string(entryText.size()) +
                " characters\n");
            return OxbycfgRead::Missing;
        }
        const Entry* e = entryFor(name);
        if (e == nullptr) {
            say("ERROR [GetOxbycfgInfo]: Invalid Key - " + name.str() + "\n");
            break;
        }
        int index = static_cast<int>(e - kEntries);
        if (seen[index]) {
            say("ERROR [GetOxbycfgInfo]: Duplicated Key - " + name.str() + "\n");
            continue;
        }
        if (!storeValue(info, *e, value)) {
            say("ERROR [GetOxbycfgInfo]: Cannot decrypt value - " + name.str() +
                " (its seal does not open with the key file " + pvocrypto::keyFilePath() + ")\n");
            return OxbycfgRead::Sealed;
        }
        seen[index] = true;
        sum += index + 1;
    }
    if (sum != 66) {
        say("ERROR [GetOxbycfgInfo]: Incorrect checksum " + std::to_string(sum) + ".\n");
        return OxbycfgRead::Missing;
    }
    return OxbycfgRead::Read;
}

std::string failureText(RzException& e) {
    const std::string text = e.text().str();
    return text.empty() ? "repository error " + std::to_string(e.errorId()) : text;
}

}  // namespace

OxbycfgRead kintrel::ReadOxbycfgInfo(RzDatastoreJop* datastore, OxbycfgInfo_t& info) {
    if (datastore == nullptr) return OxbycfgRead::Failed;
    try {
        std::string key = cacheKey(datastore);
        if (auto hit = cfgInfoCache().Get(key.c_str(), nullptr)) {
            info = *hit;
            say("INFO [GetOxbycfgInfo]: got cached copy\n");
            return OxbycfgRead::Read;
        }
        const OxbycfgRead read = readItem(datastore, info);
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
                               OxbycfgInfo_t& info, std::string& why, bool replaceSealed) {
    why.clear();
    if (datastore == nullptr) {
        why = "not connected to the repository";
        return -2;
    }
    bool started = false;
    bool reading = true;
    try {
        // The transaction holds the store's write lock from the read on, so no other writer
        // comes between the read and the write.
        datastore->startTransaction();
        started = true;
        OxbycfgInfo_t now;
        const OxbycfgRead read = readItem(datastore, now);
        const bool found = read == OxbycfgRead::Read;
        RzAny result = runQuery(datastore, kItemQuery);
        rzCollection& items = result.asCollection();
        reading = false;
        // What this key file cannot open is still there: replacing it loses every value it holds.
        if (read == OxbycfgRead::Sealed && !replaceSealed) {
            why = "the configuration was sealed with another key file than " + pvocrypto::keyFilePath();
            datastore->rollback();
            return -3;
        }
        if (items.count() > 1) {
            why = "the repository holds more than one configuration item";
            datastore->rollback();
            return -1;
        }
        if (!found) now = info;
        change(now);
        std::unique_ptr<RzDDO> fresh(CreateOxbycfgDDO(datastore, now));
        if (!fresh) {
            why = "the configuration item cannot be made";
            datastore->rollback();
            return -1;
        }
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
    }
    if (started) {
        try {
            datastore->rollback();
        } catch (RzException& e) {
            OutputDebugRzException(&e, "Pvo", "...");
        }
    }
    return reading ? -2 : -1;
}

int SetOxbycfgInfo(RzDatastoreJop* datastore, OxbycfgInfo_t& info) {
    if (datastore == nullptr) return -1;
    bool started = false;
    try {
        RzAny result = runQuery(datastore, kItemQuery);
        rzCollection& items = result.asCollection();
        if (items.count() > 1) return -1;
        // The new item is built before anything is removed, and the old one goes in the same
        // transaction that stores the new one: a failure leaves the configuration as it was.
        std::unique_ptr<RzDDO> fresh(CreateOxbycfgDDO(datastore, info));
        if (!fresh) return -1;
        datastore->startTransaction();
        started = true;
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
        auto* item = items.count() == 1 ? dynamic_cast<RzDDO*>(items.elementAt(1)) : nullptr;
        if (item == nullptr) {
            say("ERROR [CleanOxbycfgInfo]: None or more than one record found.\n");
            return -1;
        }
        item->del();
        cfgInfoCache().Reset();
        return 0;
    } catch (RzException& e) {
        OutputDebugRzException(&e, "Pvo", "...");
        return -1;
    }
}
