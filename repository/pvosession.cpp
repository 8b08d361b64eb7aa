/*
 * Turns a datastore connection into a logged-in records-server interface, then uses that interface
 * to read, write or delete a fixed set of engine configuration values. Both logons read the stored
 * configuration first and hand the interface to the caller's holder only after the login has
 * succeeded, so a failed logon leaves the holder null. The engine value calls need a filled holder
 * and share one table of names and fields. Exceptions from the login, logout and value calls are
 * caught here, traced and turned into return codes or null.
 */
#include "repository/pvosession.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/xml/escape.h"
#include "platform/yarrow/yarrow.h"
#include "records/qvrinterfaces.h"
#include "repository/jopsession.h"
#include "repository/kintrelint.h"
#include "repository/oxbycfg.h"
#include "trace/oxbytrace.h"

namespace kintrel {

// "LIBSRV" and "JOE" give "LIBSRV::@%@::JOE". Users and groups get the same form. Nothing is
// escaped here; groupListXml does that for its own output.
std::string integrationName(const std::string& libraryServer, const std::string& name) {
    return libraryServer + "::@%@::" + name;
}

namespace {
// A value in double quotes: the apostrophe stays as it is.
constexpr pvo::xml::EscapeOptions kAttribute{true, false};
}  // namespace

// The prefix is joined on before escaping, so markup characters in the library server name are
// escaped as well as those in the group name. With a count of 0 the groups pointer is not read and
// the result is "<List></List>".
std::string groupListXml(const std::string& libraryServer, const std::string* groups, int count) {
    std::string xml = "<List>";
    for (int i = 0; i < count; ++i)
        xml += "<Item XtGrpID=\"" + pvo::xml::escape(integrationName(libraryServer, groups[i]), kAttribute) + "\"/>";
    return xml + "</List>";
}

// The groups are looked up over a second connection to the same server, logged on as pvoadmin, not
// over the user's own. If that logon fails, the identity still comes back, with an empty group
// list and a trace. An RzException is left to configAndIdentity.
UserIdentity userIdentity(RzDatastoreJop* datastore, const OxbycfgInfo_t& config, const char* function) {
    UserIdentity id;
    id.user = integrationName(config.LibSer.str(), datastore->userName().str());
    std::vector<std::string> groups;
    RzDatastoreJop admin;
    RzString error;
    std::string server = datastore->datastoreName().str();
    if (Joplogon(&admin, server.c_str(), "pvoadmin", config.PvoPwd.c_str(), error) != 0) {
        OxbyOutputTrace(1, kModule, function, "Unable to logon as pvoadmin: %s", error.c_str());
    } else {
        RzString* names = nullptr;
        std::string user = datastore->userName().str();
        int count = GetJopgroup4user(&admin, user.c_str(), names);
        // Takes over the array as soon as it is handed out, so it is freed even if copying a name
        // throws. A count of zero or less copies nothing.
        std::unique_ptr<RzString[]> owned(names);
        for (int i = 0; i < count; ++i) groups.push_back(names[i].str());
        Joplogoff(&admin);
    }
    id.groups = groupListXml(config.LibSer.str(), groups.data(), static_cast<int>(groups.size()));
    return id;
}

// The configuration has to come first: userIdentity takes the name prefix and the pvoadmin
// password from it. The identity is to be used only when the result is 0.
int configAndIdentity(RzDatastoreJop* datastore, OxbycfgInfo_t& config, UserIdentity& id, const char* function) {
    if (GetOxbycfgInfo(datastore, config) != 0) {
        OxbyOutputTrace(1, kModule, function, "Failed at GetOxbycfgInfo");
        return -1;
    }
    try {
        id = userIdentity(datastore, config, function);
    } catch (RzException& e) {
        OutputDebugRzException(&e, kModule, function);
        return -1;
    }
    return 0;
}

// Works from a configuration the caller has already read. On either failure the unique_ptr frees
// the interface and the caller gets null; otherwise the caller owns a logged-in interface and has
// to log it out.
std::unique_ptr<Qvrinterfaces> adminSession(const OxbycfgInfo_t& config, const char* function) {
    auto qvr = std::make_unique<Qvrinterfaces>();
    try {
        qvr->initialize(config.MolSURL.str());
    } catch (...) {
        OxbyOutputTrace(1, kModule, function, "Failed to initialize Qvrinterfaces");
        return nullptr;
    }
    try {
        qvr->integrationLogin("administrator", config.MolPwd.str(), config.MolDB.str(), "", PvoGetLang());
    } catch (...) {
        OxbyOutputTrace(1, kModule, function, "Failed to login Qvr");
        return nullptr;
    }
    return qvr;
}

// Accepts null and an interface that is not logged in. It does not delete, so ownership stays with
// the caller, as suits the result of adminSession.
void logoutQuietly(Qvrinterfaces* qvr, const char* function) {
    if (qvr == nullptr || !qvr->IsLoggedIn()) return;
    try {
        qvr->logout();
    } catch (...) {
        OxbyOutputTrace(1, kModule, function, "Failed to logoff Qvr");
    }
}

}  // namespace kintrel

using namespace kintrel;

int Oxbylogon(RzDatastoreJop* datastore, Pvosession& session) {
    const char* fn = "Oxbylogon";
    OxbyOutputTrace(3, kModule, fn, "Begins");
    // Cleared first, so that each failure return below leaves an empty holder. An interface still
    // in the holder is not ended here; call Oxbylogoff before using the holder again.
    session.pQvr = nullptr;
    OxbycfgInfo_t config;
    UserIdentity id;
    if (configAndIdentity(datastore, config, id, fn) != 0) return -1;
    OxbyOutputTrace(2, kModule, fn, "Logging in Qvr with user:  %s", id.user.c_str());
    OxbyOutputTrace(2, kModule, fn, "Logging in Qvr with group: %s", id.groups.c_str());
    auto qvr = std::make_unique<Qvrinterfaces>();
    try {
        qvr->initialize(config.MolSURL.str());
    } catch (...) {
        OxbyOutputTrace(1, kModule, fn, "Failed to initialize Qvrinterfaces");
        return -1;
    }
    try {
        qvr->integrationHostLogin(id.user, config.HostID, config.HostPW.str(), config.MolDB.str(), id.groups,
                                  PvoGetLang());
    } catch (...) {
        OxbyOutputTrace(1, kModule, fn, "Failed to login Qvr");
        return -1;
    }
    // Ownership moves to the raw pointer here. Pvosession has no destructor that frees it, so the
    // caller has to end the session with Oxbylogoff.
    session.pQvr = qvr.release();
    OxbyOutputTrace(3, kModule, fn, "Ends");
    return 0;
}

// Needs no user identity, so unlike Oxbylogon it looks up no groups and makes no pvoadmin logon.
int OxbyAdminLogon(RzDatastoreJop* datastore, Pvosession& session) {
    const char* fn = "OxbyAdminLogon";
    session.pQvr = nullptr;
    OxbycfgInfo_t config;
    if (GetOxbycfgInfo(datastore, config) != 0) {
        OxbyOutputTrace(1, kModule, fn, "Failed at GetOxbycfgInfo");
        return -1;
    }
    auto qvr = adminSession(config, fn);
    if (!qvr) return -1;
    session.pQvr = qvr.release();
    return 0;
}

int Oxbylogoff(Pvosession& session) {
    const char* fn = "Oxbylogoff";
    OxbyOutputTrace(3, kModule, fn, "Begins");
    if (session.pQvr == nullptr) {
        OxbyOutputTrace(1, kModule, fn, "NULL Pvosession");
        return -1;
    }
    try {
        session.pQvr->logout();
    } catch (...) {
        OxbyOutputTrace(1, kModule, fn, "Failed to logoff Qvr");
    }
    // Deleted even when the logout threw. Setting the pointer to null makes a second logoff of
    // this holder return -1 instead of deleting twice; copies of the holder keep the old pointer
    // and must not be used afterwards.
    delete session.pQvr;
    session.pQvr = nullptr;
    OxbyOutputTrace(3, kModule, fn, "Ends");
    return 0;
}

namespace {

struct EngineValue {
    const char* name;
    std::int32_t OxbycfgInfo2_t::*field;
};

// The get, set and clean calls all loop over this table, so a field added to OxbycfgInfo2_t takes
// part in them only once it has a row here.
const EngineValue kEngineValues[] = {
    {"QzDocumentID", &OxbycfgInfo2_t::QzDocumentID},     {"QzEmailID", &OxbycfgInfo2_t::QzEmailID},
    {"QzSprsdViewID", &OxbycfgInfo2_t::QzSprsdViewID},   {"QzVersionViewID", &OxbycfgInfo2_t::QzVersionViewID},
    {"QzCrsRefViewID", &OxbycfgInfo2_t::QzCrsRefViewID},
};

}  // namespace

namespace kintrel {
// Text outside the 32-bit range is clamped: "3000000000" gives 2147483647. Parsing stops at the
// first character that is no digit, so "12abc" gives 12 and "abc" gives 0.
std::int32_t atol32(const std::string& text) {
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}
}  // namespace kintrel

int GetOxbycfgInfo2(Pvosession& session, OxbycfgInfo2_t& info) {
    const char* fn = "GetOxbycfgInfo2";
    if (session.pQvr == nullptr) {
        OxbyOutputTrace(1, kModule, fn, "NULL Pvosession");
        return -1;
    }
    // Reset before the reads, so a failure midway leaves the values already read and zeros for the
    // rest. Use the record only when the result is 0.
    info = OxbycfgInfo2_t{};
    try {
        for (const EngineValue& v : kEngineValues)
            info.*v.field = atol32(session.pQvr->getEngineConfigValue(v.name, 0));
    } catch (...) {
        OxbyOutputTrace(1, kModule, fn, "Failed to Get Value from Qvr");
        return -1;
    }
    return 0;
}

// Writes the values one by one as decimal text, the form atol32 reads back. A failure at the third
// leaves the first two written.
int SetOxbycfgInfo2(Pvosession& session, OxbycfgInfo2_t& info) {
    const char* fn = "SetOxbycfgInfo2";
    if (session.pQvr == nullptr) {
        OxbyOutputTrace(1, kModule, fn, "NULL Pvosession");
        return -1;
    }
    try {
        for (const EngineValue& v : kEngineValues)
            session.pQvr->setEngineConfigValue(v.name, 0, std::to_string(info.*v.field));
    } catch (...) {
        OxbyOutputTrace(1, kModule, fn, "Failed to Set Value in Qvr");
        return -1;
    }
    return 0;
}

int CleanOxbycfgInfo2(Pvosession& session) {
    const char* fn = "CleanOxbycfgInfo2";
    if (session.pQvr == nullptr) {
        OxbyOutputTrace(1, kModule, fn, "NULL Pvosession");
        return -1;
    }
    // Names are collected in a first pass, where a read that throws marks the value as absent, and
    // deleted in a second. If none is present, nothing is deleted and the result is 0.
    std::vector<const char*> present;
    for (const EngineValue& v : kEngineValues) {
        try {
            session.pQvr->getEngineConfigValue(v.name, 0);
            present.push_back(v.name);
        } catch (...) {
            // absent: nothing to delete
        }
    }
    try {
        for (const char* name : present) session.pQvr->deleteEngineConfigValue(name, 0);
    } catch (...) {
        OxbyOutputTrace(1, kModule, fn, "Failed to Delete Value in Qvr");
        return -1;
    }
    return 0;
}
