#pragma once
// The records-server session of a repository user, its logins and logoff, and
// the five engine configuration values kept in the records server.

#include <cstdint>
#include <string>

#include "platform/connector/rz.h"
#include "platform/export.h"

class Qvrinterfaces;

// Holds the logged-in interface of one session, or null. A copy shares the
// interface; only one holder may be logged off. Oxbylogoff ends the session.
class PVO_EXPORT Pvosession {
public:
    Pvosession() = default;
    Pvosession(const Pvosession&) = default;
    Pvosession& operator=(const Pvosession& other) = default;

    Qvrinterfaces* pQvr = nullptr;
};

// Logs the datastore's user in as "<LibSer>::@%@::<user>" with the user's repository groups.
PVO_EXPORT int Oxbylogon(RzDatastoreJop* datastore, Pvosession& session);
// Logs in as the records server's "administrator".
PVO_EXPORT int OxbyAdminLogon(RzDatastoreJop* datastore, Pvosession& session);
// 0 ended (also when the server's logout failed); -1 for an empty holder.
PVO_EXPORT int Oxbylogoff(Pvosession& session);

struct PVO_EXPORT OxbycfgInfo2_t {
    std::int32_t QzDocumentID = 0;
    std::int32_t QzEmailID = 0;
    std::int32_t QzSprsdViewID = 0;
    std::int32_t QzVersionViewID = 0;
    std::int32_t QzCrsRefViewID = 0;
};

// Reads the five values into the caller's record (a value that is no number reads 0), writes
// them, or deletes those present, through the session's logged-in interface. 0, or -1 for an
// empty holder or a failed call (traced).
PVO_EXPORT int GetOxbycfgInfo2(Pvosession& session, OxbycfgInfo2_t& info);
PVO_EXPORT int SetOxbycfgInfo2(Pvosession& session, OxbycfgInfo2_t& info);
PVO_EXPORT int CleanOxbycfgInfo2(Pvosession& session);

namespace kintrel {
// "<LibSer>::@%@::<name>".
PVO_EXPORT std::string integrationName(const std::string& libraryServer, const std::string& name);
// "<List><Item XtGrpID="..."/>...</List>" with the values escaped.
PVO_EXPORT std::string groupListXml(const std::string& libraryServer, const std::string* groups, int count);
}  // namespace kintrel
