// The records web client's login action: a login, then the result list of a query by ids.

#include "servers/records-engine/operations.h"

namespace engine {

using namespace ops;

namespace {

// The bit a component's effective mask must have for its row to be shown; a component without it
// still counts in the total of ids asked for.
constexpr I kQueryRight = qvrrights::kReadItem;

std::string html(std::string_view s) { return escapeAttr(s); }

// The title is escaped here but the body goes in as it is, so callers must pass every text they
// put into it through html() first.
HttpAnswer page(int status, const std::string& title, const std::string& body) {
    HttpAnswer a;
    a.status = status;
    a.contentType = "text/html; charset=utf-8";
    a.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + html(title) +
             "</title></head><body><h1>" + html(title) + "</h1>" + body + "</body></html>\n";
    return a;
}

HttpAnswer refused(const std::string& why) {
    return page(403, "Records web client: login refused", "<p>" + html(why) + "</p>");
}

// "Kv_FlPlnCmpnt.FlPlnCmpntID = 1 OR Kv_FlPlnCmpnt.FlPlnCmpntID = 2" -> 1, 2
std::optional<std::vector<I>> queriedIds(const std::string& query) {
    // One term that does not fit refuses the whole query, so no caller gets a partial list. Ids
    // stay in the order given, with repeats.
    std::vector<I> ids;
    const std::string column = "Kv_FlPlnCmpnt.FlPlnCmpntID";
    std::string rest = query;
    while (true) {
        // In the example above the first " OR " is at 30, so the term is characters 0 to 29 and
        // the rest starts at 34. In the last term nothing is found, and substr with npos takes all
        // that is left.
        auto orAt = rest.find(" OR ");
        std::string term = rest.substr(0, orAt);
        auto b = term.find_first_not_of(' ');
        if (b == std::string::npos) return std::nullopt;
        term = term.substr(b);
        if (term.compare(0, column.size(), column) != 0) return std::nullopt;
        term = term.substr(column.size());
        auto eq = term.find('=');
        // Only blanks may stand between the column and its equals sign, which refuses a longer
        // column name that merely starts with this one.
        if (eq == std::string::npos || term.find_first_not_of(' ') != eq) return std::nullopt;
        std::string digits = term.substr(eq + 1);
        digits.erase(0, digits.find_first_not_of(' '));
        digits.erase(digits.find_last_not_of(' ') + 1);
        char* end = nullptr;
        long long v = std::strtoll(digits.c_str(), &end, 10);
        // An empty string would pass the end check, so it is tested apart. "12x" stops at the x,
        // and a number too long for strtoll comes back as its largest or smallest value, which the
        // range check refuses.
        if (digits.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
        ids.push_back(v);
        if (orAt == std::string::npos) break;
        rest = rest.substr(orAt + 4);
    }
    return ids;
}

}  // namespace

// Checks the passwords in the order webLoginPage does and leaves the outcome in verdicts alone. A
// host password that matches ends it, as the user's own is then not needed. The query for the hash
// must stay in step with the one there.
void precheckWebLogin(Store& reader, const std::map<std::string, std::string>& form, PasswordVerdicts& verdicts) {
    auto field = [&](const char* name) {
        auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    std::string password = field("password"), hostName = field("host");
    if (!hostName.empty())
        if (auto host = hostBy(reader, "name", hostName))
            if (verdicts.check(password, host->pwhash)) return;
    if (auto stored =
            reader.text("SELECT pwhash FROM principal WHERE name=?1 AND kind=1 AND pwhash IS NOT NULL AND pwhash <> ''",
                        field("userName")))
        verdicts.check(password, *stored);
}

// wrongPassword is only ever set to true here, so the caller must pass it in as false. An unknown
// database is refused before any password is looked at and leaves it alone.
HttpAnswer webLoginPage(Engine& engine, const std::map<std::string, std::string>& form, bool& wrongPassword) {
    Store& db = engine.store();
    auto field = [&](const char* name) {
        auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    std::string userName = field("userName"), password = field("password"), database = field("database"),
                hostName = field("host");
    if (!db.integer("SELECT 1 FROM data_source WHERE name=?1", database)) return refused("Unknown database.");
    I user = 0;
    std::set<I> groups;
    try {
        auto host = hostName.empty() ? std::nullopt : hostBy(db, "name", hostName);
        // With the host's password the user is found through the host and the groups come from the
        // form. Otherwise the user's own password decides, and groups stays empty.
        if (host && checkPassword(password, host->pwhash)) {
            user = integrationUser(db, userName, *host);
            groups = loginGroups(db, field("groups"), *host);
        } else {
            Statement s = db.query(
                "SELECT id, pwhash FROM principal WHERE name=?1 AND kind=1 AND pwhash IS NOT NULL AND pwhash <> ''",
                userName);
            // The row is read only if there is one. An unknown name and a wrong password get the
            // same answer, so it does not tell which names exist.
            if (!s.step() || !checkPassword(password, s.text(1))) {
                wrongPassword = true;
                return refused("Wrong user name or password.");
            }
            user = s.integer(0);
        }
    } catch (const EngineError&) {
        wrongPassword = true;
        return refused("Wrong user name or password.");
    }
    if (field("outputType") != "ResultList") return refused("Only result lists are offered.");
    auto ids = queriedIds(field("hiddenQueryFields"));
    if (!ids) return page(400, "Records web client: query not understood", "<p>The query names no component ids.</p>");
    std::set<I> who = principalsOf(db, user, groups);
    // A set, so an id asked for twice gives one row, and rows come in ascending order.
    std::set<I> shown;
    for (I id : *ids)
        if (findComponent(db, id) && (effectiveMask(db, user, who, id) & kQueryRight)) shown.insert(id);
    I blockStart = std::atol(field("blockStart").c_str()), blockSize = std::atol(field("blockSize").c_str());
    std::string rows;
    for (I id : blockOf(std::vector<I>(shown.begin(), shown.end()), blockStart, blockSize)) {
        std::string path;
        try {
            // A path that cannot be built leaves its cell empty instead of losing the whole page.
            path = fullPath(db, id, -1);
        } catch (const EngineError&) {}
        rows += "<tr><td>" + num(id) + "</td><td>" + html(path) + "</td><td>" + html(nameOf(db, id)) + "</td></tr>\n";
    }
    // Counts cover the whole query, not just the block shown: ids 1, 1 and 2, all readable, give
    // "2 of 3".
    std::string body = "<p>" + num(static_cast<I>(shown.size())) + " of " + num(static_cast<I>(ids->size())) +
                       " components.</p>\n<table "
                       "id=\"results\">\n<tr><th>FlPlnCmpntID</th><th>FullPath</th><th>FlPlnCmpntNm</th></tr>\n" +
                       rows + "</table>";
    return page(200, "Records web client: result list", body);
}

}  // namespace engine
