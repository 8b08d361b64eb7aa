// The configuration service: engine, user and session values, record hosts, bar codes.

#include <cstdio>

#include "servers/records-engine/operations.h"

namespace engine::ops {

namespace {

// Each handler here reads its arguments by position from the Call, works on the database or the
// session, and returns its answer as text; handlers with nothing to report return an empty string.
// Lookups that find nothing go through fail with a code, and fail must not return, because the
// lines after it use the result unchecked. Engine and user values, hosts and the bar code number
// go through the database, while session values live in a map on the caller's session. The
// function at the end enters the handlers in the operation table, which ties names and parameter
// order to those positions.
std::string getEngineConfigValue(Call& c) {
    auto v = c.db().text("SELECT value FROM engine_value WHERE key=?1 AND type=?2", c.str(0), c.id(1));
    if (!v) fail(codes::unknownEngineValue, "Engine configuration value " + c.str(0) + " not found");
    return *v;
}

// Key and type together identify a value, so one key can hold a separate value per type. A second
// set of the same pair overwrites the first, which relies on a unique constraint over both
// columns.
std::string setEngineConfigValue(Call& c) {
    c.db().run(
        "INSERT INTO engine_value(key, type, value) VALUES(?1, ?2, ?3) ON CONFLICT(key, type) DO UPDATE SET value=?3",
        c.str(0), c.id(1), c.str(2));
    return {};
}

std::string deleteEngineConfigValue(Call& c) {
    c.db().run("DELETE FROM engine_value WHERE key=?1 AND type=?2", c.str(0), c.id(1));
    // The count belongs to the latest statement, so it has to be read right after the DELETE; zero
    // means no row had this key and type.
    if (c.db().changes() == 0) fail(codes::unknownEngineValue, "Engine configuration value " + c.str(0) + " not found");
    return {};
}

std::string getEngineConfigValueList(Call& c) {
    ListWriter w;
    for (Statement s = c.db().query("SELECT key, type, value FROM engine_value ORDER BY key, type"); s.step();)
        w.row().col("key", s.text(0)).col("type", s.integer(1)).col("value", s.text(2));
    return w.str();
}

std::string getUserConfigValue(Call& c) {
    auto v = c.db().text("SELECT value FROM user_value WHERE user_id=?1 AND key=?2", userArg(c, 0), c.str(1));
    if (!v) fail(codes::unknownUserValue, "User configuration value " + c.str(1) + " not found");
    return *v;
}

std::string setUserConfigValue(Call& c) {
    I user = userArg(c, 0);
    c.db().run(
        "INSERT INTO user_value(user_id, key, value) VALUES(?1, ?2, ?3) ON CONFLICT(user_id, key) DO UPDATE SET "
        "value=?3",
        user, c.str(1), c.str(2));
    return {};
}

std::string getUserSessionValue(Call& c) {
    auto& values = c.session().values;
    auto it = values.find(c.str(0));
    // A missing session key gives the same code as a missing user value, so callers can tell them
    // apart only by the message.
    if (it == values.end()) fail(codes::unknownUserValue, "Session value " + c.str(0) + " not found");
    return it->second;
}

std::string setUserSessionValue(Call& c) {
    // Creates the key or replaces its value; no database statement runs here.
    c.session().values[c.str(0)] = c.str(1);
    return {};
}

std::string getHostList(Call& c) {
    ListWriter w;
    for (Statement s = c.db().query("SELECT id, name FROM host ORDER BY id"); s.step();)
        w.row().col("RecHsID", s.integer(0)).col("RecHsNm", s.text(1));
    return w.str();
}

std::string getHostByID(Call& c) {
    // hostBy compares against text, so the numeric id is converted first.
    auto host = hostBy(c.db(), "id", num(c.id(0)));
    if (!host) fail(codes::unknownId, "Unknown record host " + num(c.id(0)));
    return columnFields({{"RecHsID", num(host->id)}, {"RecHsNm", host->name}});
}

std::string getHostIDByHostName(Call& c) {
    auto host = hostBy(c.db(), "name", c.str(0));
    if (!host) fail(codes::unknownId, "Unknown record host " + c.str(0));
    return num(host->id);
}

std::string addHost(Call& c) {
    XmlNode x = c.xml(0);
    std::string name = x.attrOr("RecHsNm");
    if (name.empty()) fail(codes::valueMissing, "A host needs a name (RecHsNm)");
    // Checked before the insert so that a duplicate name gets its own error code.
    if (hostBy(c.db(), "name", name)) fail(codes::nameExists, "Record host " + name + " exists already");
    c.db().run("INSERT INTO host(name, pwhash) VALUES(?1, ?2)", name, hashPassword(x.attrOr("RecHsPwd")));
    return num(c.db().lastId());
}

std::string getNextBarCode(Call& c) {
    char buf[32];
    // Six digits is a minimum width: 42 gives BC000042, and 1234567 gives BC1234567 uncut. The
    // buffer has room for the longest 64-bit number.
    std::snprintf(buf, sizeof buf, "BC%06lld", static_cast<long long>(c.db().next("barcode")));
    return buf;
}

}  // namespace

// The order of each parameter list must match the indexes its handler uses: for
// setEngineConfigValue, key is 0, type 1 and value 2.
void configurationOperations(Table& t) {
    const char* cf = "ConfigurationControllerEJB";
    t.add(cf, "getEngineConfigValue", {S("key"), N("type")}, R::Text, getEngineConfigValue);
    t.add(cf, "setEngineConfigValue", {S("key"), N("type"), S("value")}, R::Void, setEngineConfigValue);
    t.add(cf, "deleteEngineConfigValue", {S("key"), N("type")}, R::Void, deleteEngineConfigValue);
    t.add(cf, "getEngineConfigValueList", {}, R::Text, getEngineConfigValueList);
    t.add(cf, "getUserConfigValue", {L("userID"), S("key")}, R::Text, getUserConfigValue);
    t.add(cf, "setUserConfigValue", {L("userID"), S("key"), S("value")}, R::Void, setUserConfigValue);
    t.add(cf, "getUserSessionValue", {S("key")}, R::Text, getUserSessionValue);
    t.add(cf, "setUserSessionValue", {S("key"), S("value")}, R::Void, setUserSessionValue);
    t.add(cf, "getHostList", {}, R::Text, getHostList);
    t.add(cf, "getHostByID", {L("hostID")}, R::Text, getHostByID);
    t.add(cf, "getHostIDByHostName", {S("hostName")}, R::Text, getHostIDByHostName);
    t.add(cf, "addHost", {S("host")}, R::Text, addHost);
    t.add(cf, "getNextBarCode", {}, R::Text, getNextBarCode);
}

}  // namespace engine::ops
