// The login manager and the client controller: logins, sessions, controller handles.

#include "servers/records-engine/operations.h"

namespace engine::ops {

namespace {

// Arguments are read by position, in the order loginOperations declares them. The data source is
// checked before the user is looked up, and the user's own password is what counts here; hostLogin
// checks the host's instead.
std::string integrationLogin(Call& c) {
    Store& db = c.db();
    const std::string &user = c.str(0), &password = c.str(1), &dataSource = c.str(2), &hostName = c.str(3);
    requireDataSource(db, dataSource);
    // A kind 1 principal whose hash is null or empty counts as not found, so such a row does not
    // stop the host-qualified lookup below.
    auto find = [&](const std::string& name) -> std::optional<std::pair<I, std::string>> {
        Statement s = db.query(
            "SELECT id, pwhash FROM principal WHERE name=?1 AND kind=1 AND pwhash IS NOT NULL "
            "AND pwhash <> ''",
            name);
        if (!s.step()) return std::nullopt;
        return std::make_pair(s.integer(0), s.text(1));
    };
    // The plain name wins: once it is found, a wrong password fails the login without trying the
    // host's user of the same name.
    auto found = find(user);
    // Through a record host a plain name stands for that host's integration user.
    if (!found && !hostName.empty())
        if (auto host = hostBy(db, "name", hostName)) found = find(host->name + kHostSeparator + user);
    // An unknown name and a wrong password get the same answer. fail must not return, since the
    // next line dereferences found.
    if (!found || !checkPassword(password, found->second)) fail(codes::badLogin, "Wrong user name or password");
    return c.engine().openSession(found->first, dataSource, c.str(4), {}).key;
}

// Both host logins share this because their arguments differ only at index 1, which the caller has
// already resolved to a host. The user and groups are worked out only after the host's password
// has matched.
std::string hostLogin(Call& c, const std::optional<Host>& host) {
    Store& db = c.db();
    if (!host || !checkPassword(c.str(2), host->pwhash)) fail(codes::badHost, "Wrong host or host password");
    requireDataSource(db, c.str(3));
    I user = integrationUser(db, c.str(0), *host);
    std::set<I> groups = loginGroups(db, c.str(4), *host);
    return c.engine().openSession(user, c.str(3), c.str(5), groups).key;
}

std::string integrationHostLogin(Call& c) { return hostLogin(c, hostBy(c.db(), "id", num(c.id(1)))); }
std::string integrationHostLoginByName(Call& c) { return hostLogin(c, hostBy(c.db(), "name", c.str(1))); }

std::string getDataSourceList(Call& c) {
    ListWriter w;
    for (Statement s = c.db().query("SELECT name FROM data_source ORDER BY rowid"); s.step();)
        w.row().col("JNDIName", s.text(0));
    return w.str();
}

std::string logout(Call& c) {
    c.engine().endSession(c.session().key);
    return {};
}

// The service name is captured by value because the handler outlives the temporary string that
// clientOperations passes in.
Handler controllerHandle(const std::string& service) {
    return [service](Call& c) { return c.engine().handleFor(c.session(), service); };
}

}  // namespace

// The order of the parameters is a contract with the handlers and with precheckLogin, which index
// them by number: languageCode is 4 in integrationLogin but 5 in the host logins.
void loginOperations(Table& t) {
    const char* lm = "LoginManagerEJB";
    t.add(lm, "integrationLogin", {S("username"), S("password"), S("datasource"), S("host"), S("languageCode")},
          R::Text, integrationLogin);
    t.add(lm, "integrationHostLogin",
          {S("userName"), L("hostId"), S("hostPassword"), S("dataSource"), S("groupListXml"), S("languageCode")},
          R::Text, integrationHostLogin);
    t.add(lm, "integrationHostLoginByName",
          {S("userName"), S("hostName"), S("hostPassword"), S("dataSource"), S("groupListXml"), S("languageCode")},
          R::Text, integrationHostLoginByName);
    t.add(lm, "getDataSourceList", {}, R::Text, getDataSourceList);
    t.add(lm, "getEngineVersion", {}, R::Text, [](Call&) { return std::string("3.1"); });
}

// Unlike the logins, these handlers work on the caller's session. Each word yields one operation:
// "UserController" becomes getUserControllerAsString, which returns a handle for
// UserControllerEJB.
void clientOperations(Table& t) {
    const char* cc = "ClientControllerEJB";
    t.add(cc, "logout", {}, R::Void, logout);
    for (const char* word : {"ComponentDesignController", "ConfigurationController", "DefinitionController",
                             "FilePlanComponentController", "FilePlanDesignController", "LifeCycleDesignController",
                             "ToolsController", "UserController", "RecordsOperationsController"})
        t.add(cc, (std::string("get") + word + "AsString").c_str(), {}, R::Text,
              controllerHandle(std::string(word) + "EJB"));
}

}  // namespace engine::ops

namespace engine {

using namespace ops;

// These look up the stored hashes as the logins do, in the same order, and hash only what the
// login would hash first; a login that ends up checking something else hashes it itself.
void precheckLogin(Store& reader, const Operation& op, const std::vector<std::string>& args,
                   PasswordVerdicts& verdicts) {
    // The conditions must stay the same as in integrationLogin's find, or the hash checked ahead
    // would not be the one the login uses.
    auto userHash = [&](const std::string& name) {
        return reader.text(
            "SELECT pwhash FROM principal WHERE name=?1 AND kind=1 AND pwhash IS NOT NULL AND pwhash <> ''", name);
    };
    if (op.name == "integrationLogin" && args.size() >= 4) {
        auto stored = userHash(args[0]);
        if (!stored && !args[3].empty())
            if (auto host = hostBy(reader, "name", args[3])) stored = userHash(host->name + kHostSeparator + args[0]);
        // With no stored hash there is nothing to check: the login then fails without hashing
        // either.
        if (stored) verdicts.check(args[1], *stored);
    } else if ((op.name == "integrationHostLogin" || op.name == "integrationHostLoginByName") && args.size() >= 3) {
        std::optional<Host> host;
        if (op.name == "integrationHostLoginByName") {
            host = hostBy(reader, "name", args[1]);
        } else {
            char* end = nullptr;
            long long id = std::strtoll(args[1].c_str(), &end, 10);
            // The whole argument must be a number: "12" is looked up, "12x" leaves end at the x
            // and is skipped. The test for empty is needed because strtoll reads "" as 0 with end
            // at the terminator.
            if (!args[1].empty() && end && *end == '\0') host = hostBy(reader, "id", num(id));
        }
        if (host) verdicts.check(args[2], host->pwhash);
    }
}

}  // namespace engine
