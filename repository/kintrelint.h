#pragma once
// Pieces the library's own files share; not exported.

#include <string>

#include "platform/connector/rz.h"
#include "platform/export.h"

namespace kintrel {

constexpr const char* kModule = "Kintrel";

// A resource text by number, for boxes and error texts.
std::string text(int id);

// The options every query of this library runs with: no limit, read only, "End".
struct QueryOptions {
    RzNVPair pairs[3];
    QueryOptions();
};

// Runs a query of kind 7 and takes its collection of data objects out of the result.
PVO_EXPORT RzAny runQuery(RzDatastoreJop* datastore, const std::string& query);

}  // namespace kintrel

#include <cstdint>
#include <memory>

class Qvrinterfaces;
struct OxbycfgInfo_t;

namespace kintrel {

// The integration identity of a datastore's user: name and escaped group list. The groups are
// read through a second connection as "pvoadmin"; when it fails the list is empty (traced).
struct UserIdentity {
    std::string user;
    std::string groups;
};
UserIdentity userIdentity(RzDatastoreJop* datastore, const OxbycfgInfo_t& config, const char* function);
// Reads the configuration, then the identity, tracing a failure under `function`: 0 or -1.
int configAndIdentity(RzDatastoreJop* datastore, OxbycfgInfo_t& config, UserIdentity& id, const char* function);

// A new interface logged in as the records server's "administrator", or null (traced).
std::unique_ptr<Qvrinterfaces> adminSession(const OxbycfgInfo_t& config, const char* function);
// Logs out when logged in; a failure is traced, never thrown.
void logoutQuietly(Qvrinterfaces* qvr, const char* function);

// Text to a number as atol reads it, clamped to 32 bits.
std::int32_t atol32(const std::string& text);

}  // namespace kintrel

#include <initializer_list>

namespace kintrel {

// A resource text with each "%s" replaced, in order, by the next argument.
std::string formatText(int id, std::initializer_list<std::string> args);
// The standard message box (OK) with a resource text or a given text; answered from the
// answer file when the UI layer runs unattended.
void showBox(int id, unsigned icon);
void showMessage(const std::string& message, unsigned icon);

}  // namespace kintrel
