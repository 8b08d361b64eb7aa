// Every operation of every service, over the store.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "records/qvrrights.h"
#include "servers/records-engine/service.h"

namespace engine {

namespace {

using I = std::int64_t;

constexpr const char* kHostSeparator = "::@%@::";
constexpr const char* kAutoClassifyProgram = "tallumo/ejb/business/AutoClassifyEngineEJB";
// The creator keeps the query rights on the item and its parts.
constexpr I kCreatorMask = qvrrights::kReadItem | qvrrights::kReadParts;
constexpr I kCreatorPolicy = 5;
constexpr I kNewIntegrationUserMask = qvrrights::kDeclare;
constexpr I kAddRight = qvrrights::kAdd, kQueryRight = qvrrights::kReadItem, kSupersedeRight = qvrrights::kSupersede;

[[noreturn]] void fail(int code, const std::string& message) { throw EngineError(code, message); }

std::string num(I v) { return std::to_string(v); }

std::string inList(const std::set<I>& ids) {
    std::string out;
    for (I id : ids) out += (out.empty() ? "" : ",") + num(id);
    return out.empty() ? "NULL" : out;
}

std::string today(bool withTime = false) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, withTime ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d", &tm);
    return buf;
}

// ---- identities -------------------------------------------------------------------------------

bool isAdmin(Store& db, I user) { return db.integer("SELECT is_admin FROM principal WHERE id=?1", user).value_or(0) != 0; }

std::set<I> principalsOf(Store& db, I user, const std::set<I>& loginGroups) {
    std::set<I> out = loginGroups;
    out.insert(user);
    for (Statement s = db.query("SELECT group_id FROM membership WHERE user_id=?1", user); s.step();)
        out.insert(s.integer(0));
    return out;
}

std::set<I> principals(Call& c) { return principalsOf(c.db(), c.session().userId, c.session().loginGroups); }

// Principals of a user named by id, 0 meaning the caller.
std::set<I> principalsForUser(Call& c, I userId) {
    if (userId == 0 || userId == c.session().userId) return principals(c);
    return principalsOf(c.db(), userId, {});
}

I effectiveMask(Store& db, I user, const std::set<I>& who, I comp) {
    if (isAdmin(db, user)) return qvrrights::kAll;
    I mask = 0;
    for (Statement s = db.query("SELECT mask FROM perm WHERE comp_id=?1 AND principal_id IN (" + inList(who) + ")", comp);
         s.step();)
        mask |= s.integer(0);
    return mask;
}

I callerMask(Call& c, I comp) { return effectiveMask(c.db(), c.session().userId, principals(c), comp); }

void requireAdmin(Call& c) {
    if (!isAdmin(c.db(), c.session().userId)) fail(codes::noRight, "Only the administrator may call " + c.op().name);
}

struct Host {
    I id;
    std::string name, pwhash;
};

std::optional<Host> hostBy(Store& db, const char* column, const std::string& value) {
    Statement s = db.query(std::string("SELECT id, name, pwhash FROM host WHERE ") + column + "=?1", value);
    if (!s.step()) return std::nullopt;
    return Host{s.integer(0), s.text(1), s.text(2)};
}

void requireDataSource(Store& db, const std::string& name) {
    if (!db.integer("SELECT 1 FROM data_source WHERE name=?1", name)) fail(codes::badDataSource, "Unknown data source " + name);
}

// The name a repository knows a principal of a host by: the part after the host separator.
std::string repositoryName(const std::string& name) {
    auto p = name.find(kHostSeparator);
    return p == std::string::npos ? name : name.substr(p + std::string(kHostSeparator).size());
}

// Finds or makes the integration user; its name must carry the prefix of the host it logs in through.
I integrationUser(Store& db, const std::string& name, const Host& host) {
    std::string prefix = host.name + kHostSeparator;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        fail(codes::badLogin, "User " + name + " does not belong to host " + host.name);
    Statement s = db.query("SELECT id, kind, host_id FROM principal WHERE name=?1", name);
    if (s.step()) {
        if (s.integer(1) != 1 || s.isNull(2) || s.integer(2) != host.id) fail(codes::badLogin, "Wrong user name " + name);
        return s.integer(0);
    }
    db.run("INSERT INTO principal(name, kind, host_id, action_mask) VALUES(?1, 1, ?2, ?3)", name, host.id,
           kNewIntegrationUserMask);
    return db.lastId();
}

// Groups of a login's group list (<List><Item XtGrpID="HOST::@%@::G"/>...</List>); unknown ones are made.
std::set<I> loginGroups(Store& db, const std::string& listXml, const Host& host) {
    std::set<I> out;
    if (listXml.find_first_not_of(" \t\r\n") == std::string::npos) return out;
    XmlNode list;
    try {
        list = parseXml(listXml);
    } catch (const XmlError& e) {
        fail(codes::badXml, std::string("The group list is not well-formed XML: ") + e.what());
    }
    std::string prefix = host.name + kHostSeparator;
    for (const XmlNode& item : list.children) {
        std::string name = item.attrOr("XtGrpID");
        // A group of another host would give rights that this host cannot vouch for.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        Statement s = db.query("SELECT id, kind FROM principal WHERE name=?1", name);
        if (s.step()) {
            if (s.integer(1) == 2) out.insert(s.integer(0));
            continue;
        }
        db.run("INSERT INTO principal(name, kind, host_id) VALUES(?1, 2, ?2)", name, host.id);
        out.insert(db.lastId());
    }
    return out;
}

std::optional<I> principalByName(Call& c, const std::string& name) {
    if (auto id = c.db().integer("SELECT id FROM principal WHERE name=?1", name)) return id;
    // A repository-side name is taken as a principal of the caller's host.
    if (auto host = c.db().integer("SELECT host_id FROM principal WHERE id=?1", c.session().userId)) {
        std::string hostName = c.db().text("SELECT name FROM host WHERE id=?1", *host).value_or("");
        return c.db().integer("SELECT id FROM principal WHERE name=?1", hostName + kHostSeparator + name);
    }
    return std::nullopt;
}

// ---- components -------------------------------------------------------------------------------

struct Component {
    I id = 0, def = 0, homeView = 0, parent = 0, creator = 0;
    bool superseded = false;
    std::string supersededDate;
};

std::optional<Component> findComponent(Store& db, I id) {
    Statement s = db.query(
        "SELECT id, def_id, home_view, coalesce(parent_id, 0), coalesce(creator, 0), superseded, superseded_date "
        "FROM component WHERE id=?1", id);
    if (!s.step()) return std::nullopt;
    return Component{s.integer(0), s.integer(1), s.integer(2), s.integer(3), s.integer(4), s.integer(5) != 0, s.text(6)};
}

Component needComponent(Store& db, I id) {
    auto c = findComponent(db, id);
    if (!c) fail(codes::unknownId, "Unknown file plan component " + num(id));
    return *c;
}

std::vector<std::string> valuesOf(Store& db, I comp, const std::string& col) {
    std::vector<std::string> out;
    for (Statement s = db.query("SELECT text FROM value WHERE comp_id=?1 AND col=?2 ORDER BY ord", comp, col); s.step();)
        out.push_back(s.text(0));
    return out;
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : ", ") + s;
    return out;
}

std::string nameOf(Store& db, I comp) { return joined(valuesOf(db, comp, "FlPlnCmpntNm")); }
std::string titleOf(Store& db, I comp) { return joined(valuesOf(db, comp, "FlPlnCmpntTtl")); }

void needView(Store& db, I view) {
    if (!db.integer("SELECT 1 FROM view WHERE id=?1", view)) fail(codes::unknownId, "Unknown file plan view " + num(view));
}

void needDefinition(Store& db, I def) {
    if (!db.integer("SELECT 1 FROM definition WHERE id=?1", def))
        fail(codes::unknownId, "Unknown component definition " + num(def));
}

std::optional<std::string> engineValue(Store& db, const std::string& key) {
    return db.text("SELECT value FROM engine_value WHERE key=?1 AND type=0", key);
}

I engineNumber(Store& db, const std::string& key) { return std::atol(engineValue(db, key).value_or("0").c_str()); }

std::set<I> navigationDefinitions(Store& db) {
    std::set<I> out;
    std::string list = engineValue(db, "sysNaviagateCmpntDefIDList").value_or("");
    std::size_t start = 0;
    while (start <= list.size()) {
        auto comma = list.find(',', start);
        std::string part = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (I v = std::atol(part.c_str())) out.insert(v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// The parent of a component in a view: in its home view the one it was filed under; elsewhere the
// first source in that view that is not a navigation hub. 0 = a top component of the view.
std::optional<I> parentIn(Store& db, const Component& c, I view) {
    if (view == c.homeView) return c.parent;
    std::set<I> hubs = navigationDefinitions(db);
    for (Statement s = db.query("SELECT l.src, k.def_id FROM link l JOIN component k ON k.id = l.src "
                                "WHERE l.view_id=?1 AND l.tgt=?2 ORDER BY l.src", view, c.id);
         s.step();)
        if (!hubs.count(s.integer(1))) return s.integer(0);
    return std::nullopt;
}

std::string fullPath(Store& db, I comp, I view) {
    Component c = needComponent(db, comp);
    if (view == -1) view = c.homeView;
    auto viewName = db.text("SELECT name FROM view WHERE id=?1", view);
    if (!viewName) fail(codes::unknownId, "Unknown file plan view " + num(view));
    std::string prefix = engineValue(db, "sysFullPathPrefix").value_or("/");
    std::string delimiter = engineValue(db, "sysFullPathLevelDelimiter").value_or("/");
    std::vector<std::string> names;
    Component cur = c;
    for (int depth = 0; depth < 1000; ++depth) {
        names.push_back(nameOf(db, cur.id));
        auto parent = parentIn(db, cur, view);
        if (!parent) fail(codes::unknownId, "Component " + num(comp) + " is not filed in view " + num(view));
        if (*parent == 0) {
            std::string path = prefix + *viewName;
            for (auto it = names.rbegin(); it != names.rend(); ++it) path += delimiter + *it;
            return path;
        }
        cur = needComponent(db, *parent);
    }
    fail(codes::unknownId, "The file plan of component " + num(comp) + " has a cycle");
}

// Top components of a view: filed there when made, with nothing above them in it.
std::vector<I> topComponents(Store& db, I view) {
    std::vector<I> out;
    for (Statement s = db.query("SELECT id FROM component k WHERE home_view=?1 AND coalesce(parent_id, 0)=0 AND NOT EXISTS "
                                "(SELECT 1 FROM link WHERE view_id=?1 AND tgt=k.id) ORDER BY id", view);
         s.step();)
        out.push_back(s.integer(0));
    return out;
}

// Rows blockStart.. (blockSize 0 = all).
template <class Row>
std::vector<Row> blockOf(std::vector<Row> rows, I start, I size) {
    if (start < 0) start = 0;
    if (static_cast<std::size_t>(start) >= rows.size()) return {};
    auto first = rows.begin() + start;
    auto last = size > 0 && static_cast<std::size_t>(start + size) < rows.size() ? rows.begin() + start + size : rows.end();
    return std::vector<Row>(first, last);
}

struct LinkRow {
    I view, comp;
};

struct ListedLink {
    LinkRow row;
    std::string name, title;
    I def = 0;
    bool complete = false;  // title and definition read too
};

std::string linkList(Store& db, std::vector<ListedLink> rows, I start, I size) {
    std::stable_sort(rows.begin(), rows.end(), [](const ListedLink& a, const ListedLink& b) {
        return a.name != b.name ? a.name < b.name : a.row.comp < b.row.comp;
    });
    ListWriter w;
    for (ListedLink& n : blockOf(std::move(rows), start, size)) {
        if (!n.complete) {
            auto c = findComponent(db, n.row.comp);
            n.def = c ? c->def : 0;
            n.title = titleOf(db, n.row.comp);
        }
        w.row().col("FlPlnViewID", n.row.view).col("FlPlnCmpntID", n.row.comp).col("FlPlnCmpntDefID", n.def)
            .col("FlPlnCmpntNm", n.name).col("FlPlnCmpntTtl", n.title);
    }
    return w.str();
}

// The links of a component with the names, titles and definitions of the other ends, read in
// one statement rather than three per row: a folder can hold thousands.
std::vector<ListedLink> linksOf(Store& db, I comp, I view, bool targets) {
    std::string sql = std::string("SELECT l.view_id, l.") + (targets ? "tgt" : "src") +
                      ", coalesce(k.def_id, 0), v.col, v.text FROM link l LEFT JOIN component k ON k.id = l." +
                      (targets ? "tgt" : "src") + " LEFT JOIN value v ON v.comp_id = l." +
                      (targets ? "tgt" : "src") + " AND v.col IN "
                      "('FlPlnCmpntNm', 'FlPlnCmpntTtl') WHERE l." + (targets ? "src" : "tgt") + "=?1" +
                      (view != 0 ? " AND l.view_id=?2" : "") + " ORDER BY 2, 1, v.col, v.ord";
    Statement s = db.query(sql, comp);
    if (view != 0) s.bind(2, view);
    std::vector<ListedLink> out;
    bool nameStarted = false, titleStarted = false;
    while (s.step()) {
        I v = s.integer(0), other = s.integer(1);
        if (out.empty() || out.back().row.view != v || out.back().row.comp != other) {
            out.push_back({{v, other}, "", "", s.integer(2), true});
            nameStarted = titleStarted = false;
        }
        if (s.isNull(3)) continue;
        ListedLink& l = out.back();
        bool isName = s.text(3) == "FlPlnCmpntNm";
        std::string& field = isName ? l.name : l.title;
        bool& started = isName ? nameStarted : titleStarted;
        if (started) field += ", ";
        field += s.text(4);
        started = true;
    }
    return out;
}

std::string links(Call& c, bool targets) {
    I view = c.id(0), comp = c.id(1), start = c.id(2), size = c.id(3);
    Store& db = c.db();
    std::vector<ListedLink> rows;
    if (comp == 0) {
        if (view > 0 && targets)
            for (I id : topComponents(db, view)) rows.push_back({{view, id}, nameOf(db, id), "", 0, false});
    } else {
        needComponent(db, comp);
        rows = linksOf(db, comp, view, targets);
    }
    return linkList(db, std::move(rows), start, size);
}

// Attribute definitions of a structure, in form order.
struct AttrDef {
    I id, def, no;
    std::string col, caption;
    I dtype, maxlen, mask;
    bool multi;
    std::optional<I> picklist;
    std::string defaultText;
};

std::vector<AttrDef> structureOf(Store& db, I def) {
    std::vector<AttrDef> out;
    for (Statement s = db.query("SELECT id, def_id, no, col, caption, dtype, maxlen, mask, multi, picklist, default_text "
                                "FROM attr_def WHERE def_id=?1 ORDER BY ord, id", def);
         s.step();)
        out.push_back({s.integer(0), s.integer(1), s.integer(2), s.text(3), s.text(4), s.integer(5), s.integer(6),
                       s.integer(7), s.integer(8) != 0, s.isNull(9) ? std::nullopt : std::optional<I>(s.integer(9)),
                       s.text(10)});
    return out;
}

void structureRow(ListWriter& w, const AttrDef& a, bool withIds) {
    w.row();
    if (withIds) w.col("FlPlnCmpntAttrDefID", a.id).col("FlPlnCmpntDefID", a.def);
    w.col("FlPlnCmpntAttrDefNo", a.no).col("FlPlnCmpntAttrDefColNm", a.col).col("FlPlnCmpntAttrDefCapt", a.caption)
        .col("FlPlnCmpntAttrDefDatTyp", a.dtype).col("DatTypMaxLngth", a.maxlen).col("AttrCntrlMsk", a.mask)
        .col("MultiValuedFlg", a.multi ? "1" : "0");
    if (a.picklist) w.col("PckLstID", *a.picklist);
    w.text(a.defaultText);
}

// Values that a component carries without them being stored as attribute values.
std::optional<std::string> computedField(const Component& c, const std::string& col) {
    if (col == "FlPlnCmpntID") return num(c.id);
    if (col == "FlPlnCmpntDefID") return num(c.def);
    if (col == "FlPlnCmpntSprsdFlg") return c.superseded ? "1" : "0";
    if (col == "FlPlnCmpntSprsdDt") return c.supersededDate;
    return std::nullopt;
}

// Values of a profile or field-values document: column -> values, matched by column name or number.
std::map<std::string, std::vector<std::string>> fieldValues(const XmlNode& fields, const std::vector<AttrDef>& structure) {
    std::map<std::string, std::vector<std::string>> out;
    for (const XmlNode& f : fields.children) {
        std::string col = f.attrOr("FlPlnCmpntAttrDefColNm");
        if (col.empty()) {
            std::string no = f.attrOr("FlPlnCmpntAttrDefNo");
            for (const AttrDef& a : structure)
                if (!no.empty() && num(a.no) == no) col = a.col;
        }
        if (col.empty()) continue;
        std::vector<std::string> values;
        if (f.children.empty()) values.push_back(f.text);
        else
            for (const XmlNode& v : f.children) values.push_back(v.text);
        out[col] = values;
    }
    return out;
}

bool blank(const std::vector<std::string>& values) {
    return std::all_of(values.begin(), values.end(),
                       [](const std::string& v) { return v.find_first_not_of(" \t\r\n") == std::string::npos; });
}

// ---- the operations, per service --------------------------------------------------------------

std::string integrationLogin(Call& c) {
    Store& db = c.db();
    const std::string &user = c.str(0), &password = c.str(1), &dataSource = c.str(2), &hostName = c.str(3);
    requireDataSource(db, dataSource);
    auto find = [&](const std::string& name) -> std::optional<std::pair<I, std::string>> {
        Statement s = db.query("SELECT id, pwhash FROM principal WHERE name=?1 AND kind=1 AND pwhash IS NOT NULL "
                               "AND pwhash <> ''", name);
        if (!s.step()) return std::nullopt;
        return std::make_pair(s.integer(0), s.text(1));
    };
    auto found = find(user);
    // Through a record host a plain name stands for that host's integration user.
    if (!found && !hostName.empty())
        if (auto host = hostBy(db, "name", hostName)) found = find(host->name + kHostSeparator + user);
    if (!found || !checkPassword(password, found->second)) fail(codes::badLogin, "Wrong user name or password");
    return c.engine().openSession(found->first, dataSource, c.str(4), {}).key;
}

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
    for (Statement s = c.db().query("SELECT name FROM data_source ORDER BY rowid"); s.step();) w.row().col("JNDIName", s.text(0));
    return w.str();
}

std::string logout(Call& c) {
    c.engine().endSession(c.session().key);
    return {};
}

Handler controllerHandle(const std::string& service) {
    return [service](Call& c) { return c.engine().handleFor(c.session(), service); };
}

// Configuration.

std::string getEngineConfigValue(Call& c) {
    auto v = c.db().text("SELECT value FROM engine_value WHERE key=?1 AND type=?2", c.str(0), c.id(1));
    if (!v) fail(codes::unknownEngineValue, "Engine configuration value " + c.str(0) + " not found");
    return *v;
}

std::string setEngineConfigValue(Call& c) {
    c.db().run("INSERT INTO engine_value(key, type, value) VALUES(?1, ?2, ?3) ON CONFLICT(key, type) DO UPDATE SET value=?3",
               c.str(0), c.id(1), c.str(2));
    return {};
}

std::string deleteEngineConfigValue(Call& c) {
    c.db().run("DELETE FROM engine_value WHERE key=?1 AND type=?2", c.str(0), c.id(1));
    if (c.db().changes() == 0) fail(codes::unknownEngineValue, "Engine configuration value " + c.str(0) + " not found");
    return {};
}

std::string getEngineConfigValueList(Call& c) {
    ListWriter w;
    for (Statement s = c.db().query("SELECT key, type, value FROM engine_value ORDER BY key, type"); s.step();)
        w.row().col("key", s.text(0)).col("type", s.integer(1)).col("value", s.text(2));
    return w.str();
}

I userArg(Call& c, std::size_t i) {
    I id = c.id(i);
    return id == 0 ? c.session().userId : id;
}

std::string getUserConfigValue(Call& c) {
    auto v = c.db().text("SELECT value FROM user_value WHERE user_id=?1 AND key=?2", userArg(c, 0), c.str(1));
    if (!v) fail(codes::unknownUserValue, "User configuration value " + c.str(1) + " not found");
    return *v;
}

std::string setUserConfigValue(Call& c) {
    I user = userArg(c, 0);
    if (user != c.session().userId) requireAdmin(c);
    c.db().run("INSERT INTO user_value(user_id, key, value) VALUES(?1, ?2, ?3) ON CONFLICT(user_id, key) DO UPDATE SET value=?3",
               user, c.str(1), c.str(2));
    return {};
}

std::string getUserSessionValue(Call& c) {
    auto& values = c.session().values;
    auto it = values.find(c.str(0));
    if (it == values.end()) fail(codes::unknownUserValue, "Session value " + c.str(0) + " not found");
    return it->second;
}

std::string setUserSessionValue(Call& c) {
    c.session().values[c.str(0)] = c.str(1);
    return {};
}

std::string getHostList(Call& c) {
    ListWriter w;
    for (Statement s = c.db().query("SELECT id, name FROM host ORDER BY id"); s.step();)
        w.row().col("RecHsID", s.integer(0)).col("RecHsNm", s.text(1));
    return w.str();
}

// A record of named columns: <Fields><Field FlPlnCmpntAttrDefColNm="col">value</Field>...</Fields>.
std::string columnFields(const std::vector<std::pair<std::string, std::string>>& cols) {
    ListWriter w("Fields", "Field");
    for (const auto& [name, value] : cols) w.row().col("FlPlnCmpntAttrDefColNm", name).text(value);
    return w.str();
}

std::string getHostByID(Call& c) {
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
    requireAdmin(c);
    XmlNode x = c.xml(0);
    std::string name = x.attrOr("RecHsNm");
    if (name.empty()) fail(codes::valueMissing, "A host needs a name (RecHsNm)");
    if (hostBy(c.db(), "name", name)) fail(codes::nameExists, "Record host " + name + " exists already");
    c.db().run("INSERT INTO host(name, pwhash) VALUES(?1, ?2)", name, hashPassword(x.attrOr("RecHsPwd")));
    return num(c.db().lastId());
}

std::string getNextBarCode(Call& c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "BC%06lld", static_cast<long long>(c.db().next("barcode")));
    return buf;
}

// Component design: profiles, defaults, pick lists.

bool grantedTo(Store& db, const char* grants, const char* column, I id, const std::set<I>& who) {
    return db.integer(std::string("SELECT 1 FROM ") + grants + " WHERE " + column + "=?1 AND principal_id IN (" +
                          inList(who) + ")", id).has_value();
}

std::string designListForUser(Call& c, const char* table, const char* grants, const char* grantColumn,
                              const char* idCol, const char* nameCol) {
    I user = userArg(c, 0);
    bool all = isAdmin(c.db(), user);
    std::set<I> who = principalsForUser(c, c.id(0));
    ListWriter w;
    for (Statement s = c.db().query(std::string("SELECT id, name FROM ") + table + " WHERE def_id=?1 ORDER BY id", c.id(1));
         s.step();)
        if (all || grantedTo(c.db(), grants, grantColumn, s.integer(0), who))
            w.row().col(idCol, s.integer(0)).col(nameCol, s.text(1));
    return w.str();
}

std::string getProfileListForUserGroup(Call& c) {
    return designListForUser(c, "profile", "profile_grant", "profile_id", "FlPlnCmpntPrflDefID", "FlPlnCmpntPrflDefNm");
}
std::string getDefaultListForUserGroup(Call& c) {
    return designListForUser(c, "defaults", "default_grant", "default_id", "FlPlnCmpntDfltID", "FlPlnCmpntDfltNm");
}

std::string profileImage(Store& db, I id) {
    if (!db.integer("SELECT 1 FROM profile WHERE id=?1", id)) fail(codes::unknownId, "Unknown profile " + num(id));
    ListWriter w("Fields", "Field");
    for (Statement s = db.query("SELECT attr_no, disp, typ, styl, ord FROM profile_entry WHERE profile_id=?1 ORDER BY ord", id);
         s.step();)
        w.row().col("FlPlnCmpntAttrDefNo", s.integer(0)).col("PrflCtrlDsplyNm", s.text(1)).col("PrflCtrlTyp", s.integer(2))
            .col("PrflCtrlStyl", s.integer(3)).col("PrflCtrlOrd", s.integer(4));
    return w.str();
}

std::string defaultImage(Store& db, I id) {
    auto def = db.integer("SELECT def_id FROM defaults WHERE id=?1", id);
    if (!def) fail(codes::unknownId, "Unknown defaults set " + num(id));
    ListWriter w("Fields", "Field");
    std::vector<I> numbers;
    for (Statement s = db.query("SELECT DISTINCT attr_no FROM default_value WHERE default_id=?1 ORDER BY rowid", id); s.step();)
        numbers.push_back(s.integer(0));
    for (I no : numbers) {
        std::vector<std::string> values;
        for (Statement s = db.query("SELECT text FROM default_value WHERE default_id=?1 AND attr_no=?2 ORDER BY ord", id, no);
             s.step();)
            values.push_back(s.text(0));
        bool multi = db.integer("SELECT multi FROM attr_def WHERE def_id=?1 AND no=?2", *def, no).value_or(0) != 0;
        w.row().col("FlPlnCmpntAttrDefNo", no);
        if (multi) w.values(values);
        else w.text(joined(values));
    }
    return w.str();
}

std::string getProfileImageById(Call& c) { return profileImage(c.db(), c.id(0)); }
std::string getDefaultImageById(Call& c) { return defaultImage(c.db(), c.id(0)); }

std::string getProfileById(Call& c) {
    I id = c.id(0);
    std::string image = profileImage(c.db(), id);
    Statement s = c.db().query("SELECT name, def_id FROM profile WHERE id=?1", id);
    s.step();
    return columnFields({{"FlPlnCmpntPrflDefID", num(id)}, {"FlPlnCmpntPrflDefNm", s.text(0)},
                         {"FlPlnCmpntDefID", num(s.integer(1))}, {"PrflDefImage", image}});
}

std::string getDefaultById(Call& c) {
    I id = c.id(0);
    std::string image = defaultImage(c.db(), id);
    Statement s = c.db().query("SELECT name, def_id FROM defaults WHERE id=?1", id);
    s.step();
    return columnFields({{"FlPlnCmpntDfltID", num(id)}, {"FlPlnCmpntDfltNm", s.text(0)},
                         {"FlPlnCmpntDefID", num(s.integer(1))}, {"DefaultImage", image}});
}

std::string getProfileList(Call& c) {
    ListWriter w;
    for (Statement s = c.db().query("SELECT id, name, def_id FROM profile ORDER BY id"); s.step();)
        w.row().col("FlPlnCmpntPrflDefID", s.integer(0)).col("FlPlnCmpntPrflDefNm", s.text(1)).col("FlPlnCmpntDefID", s.integer(2));
    return w.str();
}

std::string getDefaultList(Call& c) {
    ListWriter w;
    for (Statement s = c.db().query("SELECT id, name, def_id FROM defaults ORDER BY id"); s.step();)
        w.row().col("FlPlnCmpntDfltID", s.integer(0)).col("FlPlnCmpntDfltNm", s.text(1)).col("FlPlnCmpntDefID", s.integer(2));
    return w.str();
}

I imageDefinition(Call& c, const XmlNode& x) {
    I def = std::atol(x.attrOr("FlPlnCmpntDefID").c_str());
    needDefinition(c.db(), def);
    return def;
}

std::string addProfile(Call& c) {
    requireAdmin(c);
    XmlNode x = c.xml(0);
    I def = imageDefinition(c, x);
    c.db().run("INSERT INTO profile(name, def_id) VALUES(?1, ?2)", x.attrOr("FlPlnCmpntPrflDefNm"), def);
    I id = c.db().lastId();
    int ord = 0;
    for (const XmlNode& f : x.children) {
        ++ord;
        c.db().run("INSERT INTO profile_entry(profile_id, ord, attr_no, disp, typ, styl) VALUES(?1, ?2, ?3, ?4, ?5, ?6)", id,
                   std::atoi(f.attrOr("PrflCtrlOrd", num(ord)).c_str()), std::atol(f.attrOr("FlPlnCmpntAttrDefNo").c_str()),
                   f.attrOr("PrflCtrlDsplyNm"), std::atol(f.attrOr("PrflCtrlTyp", "1").c_str()),
                   std::atol(f.attrOr("PrflCtrlStyl", "0").c_str()));
    }
    return num(id);
}

std::string addDefault(Call& c) {
    requireAdmin(c);
    XmlNode x = c.xml(0);
    I def = imageDefinition(c, x);
    c.db().run("INSERT INTO defaults(name, def_id) VALUES(?1, ?2)", x.attrOr("FlPlnCmpntDfltNm"), def);
    I id = c.db().lastId();
    for (const XmlNode& f : x.children) {
        I no = std::atol(f.attrOr("FlPlnCmpntAttrDefNo").c_str());
        std::vector<std::string> values;
        if (f.children.empty()) values.push_back(f.text);
        for (const XmlNode& v : f.children) values.push_back(v.text);
        for (std::size_t i = 0; i < values.size(); ++i)
            c.db().run("INSERT OR REPLACE INTO default_value(default_id, attr_no, ord, text) VALUES(?1, ?2, ?3, ?4)", id, no,
                       static_cast<I>(i), values[i]);
    }
    return num(id);
}

std::string grantList(Call& c, const char* table, const char* grants, const char* column) {
    requireAdmin(c);
    I id = c.id(0);
    if (!c.db().integer(std::string("SELECT 1 FROM ") + table + " WHERE id=?1", id))
        fail(codes::unknownId, std::string("Unknown ") + table + " " + num(id));
    XmlNode list = c.xml(1);
    for (const XmlNode& item : list.children) {
        std::string name = item.attrOr("UsrGrpNm");
        auto who = principalByName(c, name);
        if (!who) fail(codes::unknownId, "Unknown user or group " + name);
        c.db().run(std::string("INSERT OR IGNORE INTO ") + grants + "(" + column + ", principal_id) VALUES(?1, ?2)", id, *who);
    }
    return {};
}

std::string addProfileListForUserGroup(Call& c) { return grantList(c, "profile", "profile_grant", "profile_id"); }
std::string addDefaultListForUserGroup(Call& c) { return grantList(c, "defaults", "default_grant", "default_id"); }

std::string principalRows(Store& db, const std::string& sql, I id) {
    ListWriter w;
    for (Statement s = db.query(sql, id); s.step();)
        w.row().col("UsrGrpID", s.integer(0)).col("UsrGrpNm", s.text(1)).col("UsrGrpTyp", s.integer(2));
    return w.str();
}

std::string getUserGroupListByProfileId(Call& c) {
    return principalRows(c.db(), "SELECT p.id, p.name, p.kind FROM profile_grant g JOIN principal p ON p.id = g.principal_id "
                                 "WHERE g.profile_id=?1 ORDER BY p.id", c.id(0));
}
std::string getUserGroupListByDefaultId(Call& c) {
    return principalRows(c.db(), "SELECT p.id, p.name, p.kind FROM default_grant g JOIN principal p ON p.id = g.principal_id "
                                 "WHERE g.default_id=?1 ORDER BY p.id", c.id(0));
}

std::string pickEntries(Store& db, const std::string& sql, I list, I start, I size) {
    std::vector<std::pair<I, std::string>> rows;
    for (Statement s = db.query(sql, list); s.step();) rows.emplace_back(s.integer(0), s.text(1));
    ListWriter w;
    for (const auto& [id, value] : blockOf(rows, start, size)) w.row().col("PckLstEntID", id).col("PckLstEntVal", value);
    return w.str();
}

std::string getPickListEntryList(Call& c) {
    return pickEntries(c.db(), "SELECT id, value FROM pick_entry WHERE list_id=?1 ORDER BY id", c.id(0), c.id(1), c.id(2));
}

std::string getPickListEntryListForUser(Call& c) {
    I user = userArg(c, 1);
    if (isAdmin(c.db(), user)) return "<List/>";
    std::set<I> who = principalsForUser(c, c.id(1));
    return pickEntries(c.db(),
                       "SELECT DISTINCT e.id, e.value FROM pick_restrict r JOIN pick_entry e ON e.list_id = r.list_id AND "
                       "e.id = r.entry_id WHERE r.list_id=?1 AND r.principal_id IN (" + inList(who) + ") ORDER BY e.id",
                       c.id(0), 0, 0);
}

std::string getPickListList(Call& c) {
    std::vector<std::pair<I, std::string>> rows;
    for (Statement s = c.db().query("SELECT id, name FROM picklist ORDER BY id"); s.step();) rows.emplace_back(s.integer(0), s.text(1));
    ListWriter w;
    for (const auto& [id, name] : blockOf(rows, c.id(0), c.id(1))) w.row().col("PckLstID", id).col("PckLstNm", name);
    return w.str();
}

std::string addPickList(Call& c) {
    requireAdmin(c);
    XmlNode x = c.xml(0);
    std::string name = x.attrOr("PckLstNm", x.text);
    if (name.empty()) fail(codes::valueMissing, "A pick list needs a name (PckLstNm)");
    c.db().run("INSERT INTO picklist(name, dtype) VALUES(?1, ?2)", name, c.id(1));
    return num(c.db().lastId());
}

std::string addPickListEntry(Call& c) {
    requireAdmin(c);
    I list = c.id(0);
    if (!c.db().integer("SELECT 1 FROM picklist WHERE id=?1", list)) fail(codes::unknownId, "Unknown pick list " + num(list));
    I id = c.db().integer("SELECT coalesce(max(id), 0) + 1 FROM pick_entry WHERE list_id=?1", list).value_or(1);
    c.db().run("INSERT INTO pick_entry(list_id, id, value) VALUES(?1, ?2, ?3)", list, id, c.str(1));
    return num(id);
}

// Definitions.

std::string definitionRow(ListWriter& w, Statement& s) {
    w.row().col("FlPlnCmpntDefID", s.integer(0)).col("FlPlnCmpntDefNm", s.text(1)).col("FlPlnCmpntDefTyp", s.integer(2))
        .col("PrmViewID", s.integer(3));
    return {};
}

std::string getComponentDefinitionList(Call& c) {
    ListWriter w;
    for (Statement s = c.db().query("SELECT id, name, type, prm_view FROM definition ORDER BY id"); s.step();) definitionRow(w, s);
    // The tree reads this list only from a document with two top-level nodes: keep the declaration.
    return "<?xml version=\"1.0\"?>" + w.str();
}

std::string getComponentDefinitionById(Call& c) {
    Statement s = c.db().query("SELECT id, name, type, prm_view FROM definition WHERE id=?1", c.id(0));
    if (!s.step()) fail(codes::unknownId, "Unknown component definition " + num(c.id(0)));
    ListWriter w("Fields", "Field");
    definitionRow(w, s);
    return w.str();
}

std::string getAttributeDefinitionByID(Call& c) {
    auto def = c.db().integer("SELECT def_id FROM attr_def WHERE id=?1", c.id(0));
    if (!def) fail(codes::unknownId, "Unknown attribute definition " + num(c.id(0)));
    ListWriter w("Fields", "Field");
    for (const AttrDef& a : structureOf(c.db(), *def))
        if (a.id == c.id(0)) structureRow(w, a, true);
    return w.str();
}

std::string getAttributeDefinitionByCompDefID(Call& c) {
    needDefinition(c.db(), c.id(0));
    ListWriter w("Fields", "Field");
    for (const AttrDef& a : structureOf(c.db(), c.id(0))) structureRow(w, a, true);
    return w.str();
}

std::string addComponentDefinition(Call& c) {
    requireAdmin(c);
    needView(c.db(), c.id(2));
    if (c.str(0).empty()) fail(codes::valueMissing, "A component definition needs a name");
    c.db().run("INSERT INTO definition(name, type, prm_view) VALUES(?1, ?2, ?3)", c.str(0), c.id(1), c.id(2));
    return num(c.db().lastId());
}

void writeAttrDef(Call& c, I id, const XmlNode& f) {
    auto set = [&](const char* attr, const char* column) {
        if (const std::string* v = f.attr(attr))
            c.db().run(std::string("UPDATE attr_def SET ") + column + "=?1 WHERE id=?2", *v, id);
    };
    set("FlPlnCmpntAttrDefNo", "no");
    set("FlPlnCmpntAttrDefColNm", "col");
    set("FlPlnCmpntAttrDefCapt", "caption");
    set("FlPlnCmpntAttrDefDatTyp", "dtype");
    set("DatTypMaxLngth", "maxlen");
    set("AttrCntrlMsk", "mask");
    set("MultiValuedFlg", "multi");
    set("PckLstID", "picklist");
    if (!f.text.empty()) c.db().run("UPDATE attr_def SET default_text=?1 WHERE id=?2", f.text, id);
}

const XmlNode& fieldOf(const XmlNode& x) { return x.local == "Fields" && !x.children.empty() ? x.children.front() : x; }

std::string addAttributeDefinition(Call& c) {
    requireAdmin(c);
    XmlNode x = c.xml(0);
    const XmlNode& f = fieldOf(x);
    I def = std::atol(f.attrOr("FlPlnCmpntDefID", x.attrOr("FlPlnCmpntDefID")).c_str());
    needDefinition(c.db(), def);
    std::string col = f.attrOr("FlPlnCmpntAttrDefColNm");
    if (col.empty()) fail(codes::valueMissing, "An attribute definition needs a column name");
    I ord = c.db().integer("SELECT coalesce(max(ord), 0) + 1 FROM attr_def WHERE def_id=?1", def).value_or(1);
    I no = std::atol(f.attrOr("FlPlnCmpntAttrDefNo", "0").c_str());
    if (no == 0) no = c.db().integer("SELECT max(coalesce(max(no), 0) + 1, 1000) FROM attr_def WHERE def_id=?1", def).value_or(1000);
    try {
        c.db().run("INSERT INTO attr_def(def_id, no, col, dtype, ord) VALUES(?1, ?2, ?3, 6, ?4)", def, no, col, ord);
    } catch (const StoreError&) {
        fail(codes::nameExists, "Attribute " + col + " exists already in definition " + num(def));
    }
    I id = c.db().lastId();
    writeAttrDef(c, id, f);
    return num(id);
}

std::string updateAttributeDefinition(Call& c) {
    requireAdmin(c);
    if (!c.db().integer("SELECT 1 FROM attr_def WHERE id=?1", c.id(0)))
        fail(codes::unknownId, "Unknown attribute definition " + num(c.id(0)));
    XmlNode x = c.xml(1);
    writeAttrDef(c, c.id(0), fieldOf(x));
    return {};
}

// File plan components.

// The hierarchical view a new component is filed in under a parent.
I filingView(Store& db, const Component& parent, I def) {
    std::vector<I> views;
    for (Statement s = db.query("SELECT r.view_id FROM reldef r JOIN view v ON v.id = r.view_id WHERE v.type=1 AND "
                                "r.src_def=?1 AND r.tgt_def=?2 ORDER BY r.view_id", parent.def, def);
         s.step();) {
        I v = s.integer(0);
        if (v == parent.homeView || db.integer("SELECT 1 FROM link WHERE view_id=?1 AND (src=?2 OR tgt=?2)", v, parent.id))
            views.push_back(v);
    }
    if (views.empty()) return 0;
    I prm = db.integer("SELECT prm_view FROM definition WHERE id=?1", def).value_or(0);
    if (std::find(views.begin(), views.end(), parent.homeView) != views.end()) return parent.homeView;
    if (std::find(views.begin(), views.end(), prm) != views.end()) return prm;
    return views.front();
}

std::string definitionName(Store& db, I def) { return db.text("SELECT name FROM definition WHERE id=?1", def).value_or(num(def)); }

// A name is its values joined with ", ", so a component bearing it has as its first value the
// whole name or the part before one of its ", ": those few texts find the candidates through
// the value index, whatever the number of children or of components elsewhere.
bool nameTaken(Store& db, I parent, const std::string& name) {
    std::vector<std::string> firsts{name};
    for (auto at = name.find(", "); at != std::string::npos; at = name.find(", ", at + 1)) firsts.push_back(name.substr(0, at));
    if (name.empty() || firsts.size() > 64) {
        // An empty name is also that of a component without a name value, which no index finds.
        for (Statement s = db.query("SELECT DISTINCT tgt FROM link WHERE src=?1", parent); s.step();)
            if (nameOf(db, s.integer(0)) == name) return true;
        return false;
    }
    std::string sql = "SELECT DISTINCT v.comp_id FROM value v WHERE v.col='FlPlnCmpntNm' AND v.text IN (";
    for (std::size_t i = 0; i < firsts.size(); ++i) sql += (i ? ",?" : "?") + num(static_cast<I>(i) + 2);
    sql += ") AND EXISTS (SELECT 1 FROM link WHERE src=?1 AND tgt=v.comp_id)";
    Statement s = db.query(sql, parent);
    for (std::size_t i = 0; i < firsts.size(); ++i) s.bind(static_cast<int>(i) + 2, firsts[i]);
    std::vector<I> candidates;
    while (s.step()) candidates.push_back(s.integer(0));
    for (I comp : candidates)
        if (nameOf(db, comp) == name) return true;
    return false;
}

std::string addFilePlanComponent(Call& c) {
    Store& db = c.db();
    I def = c.id(0), parentId = c.id(2);
    needDefinition(db, def);
    Component parent = needComponent(db, parentId);
    XmlNode x = c.xml(1);
    std::vector<AttrDef> structure = structureOf(db, def);
    auto given = fieldValues(x, structure);
    std::map<std::string, std::vector<std::string>> values;
    for (const AttrDef& a : structure) {
        auto it = given.find(a.col);
        values[a.col] = it != given.end() ? it->second : std::vector<std::string>{a.defaultText};
    }
    I view = filingView(db, parent, def);
    bool enforce = c.engine().enforcing();
    if (view == 0) {
        if (enforce)
            fail(codes::noRelationship, "A " + definitionName(db, def) + " may not be filed under a " +
                                            definitionName(db, parent.def));
        view = parent.homeView;
    }
    if (enforce) {
        if (!(callerMask(c, parentId) & kAddRight))
            fail(codes::noRight, "No right to add a component under " + nameOf(db, parentId));
        for (const AttrDef& a : structure)
            if ((a.mask & 1) && blank(values[a.col]) && a.col != "FlPlnCmpntDefID")
                fail(codes::valueMissing, "Required value " + a.caption + " (" + a.col + ") is missing");
        if (nameTaken(db, parentId, joined(values["FlPlnCmpntNm"])))
            fail(codes::nameExists, "A component named " + joined(values["FlPlnCmpntNm"]) + " exists already under " +
                                        nameOf(db, parentId));
    }
    // Ids come from one counter for all components and are never reused.
    I id = db.next("component");
    while (findComponent(db, id)) id = db.next("component");
    I user = c.session().userId;
    db.run("INSERT INTO component(id, def_id, home_view, parent_id, creator) VALUES(?1, ?2, ?3, ?4, ?5)", id, def, view,
           parentId, user);
    if (values.count("FlPlnCmpntDefID")) values["FlPlnCmpntDefID"] = {num(def)};
    if (values.count("FlPlnCmpntCrtDt") && blank(values["FlPlnCmpntCrtDt"])) values["FlPlnCmpntCrtDt"] = {today()};
    if (values.count("FlPlnCmpntCrtdBy"))
        values["FlPlnCmpntCrtdBy"] = {db.text("SELECT name FROM principal WHERE id=?1", user).value_or("")};
    for (const auto& [col, list] : values)
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!(list.size() == 1 && list[0].empty()))
                db.run("INSERT INTO value(comp_id, col, ord, text) VALUES(?1, ?2, ?3, ?4)", id, col, static_cast<I>(i), list[i]);
    db.run("INSERT INTO link(view_id, src, tgt) VALUES(?1, ?2, ?3)", view, parentId, id);
    // A new component keeps its parent's permissions, and its creator may query it.
    db.run("INSERT INTO perm(comp_id, principal_id, policy, mask) SELECT ?1, principal_id, policy, mask FROM perm "
           "WHERE comp_id=?2 ORDER BY id", id, parentId);
    db.run("INSERT INTO perm(comp_id, principal_id, policy, mask) VALUES(?1, ?2, ?3, ?4) ON CONFLICT(comp_id, principal_id) "
           "DO UPDATE SET mask = mask | ?4", id, user, kCreatorPolicy, kCreatorMask);
    return num(id);
}

void removeComponent(Store& db, I id) {
    for (const char* sql : {"DELETE FROM link WHERE src=?1 OR tgt=?1", "DELETE FROM perm WHERE comp_id=?1",
                            "DELETE FROM value WHERE comp_id=?1", "DELETE FROM audit WHERE comp_id=?1",
                            "DELETE FROM perm_change WHERE comp_id=?1", "DELETE FROM suspension_member WHERE comp_id=?1",
                            "DELETE FROM component WHERE id=?1"})
        db.run(sql, id);
}

std::string deleteFilePlanComponent(Call& c) {
    Store& db = c.db();
    Component comp = needComponent(db, c.id(0));
    if (c.id(1) == 3) {
        // Forced removal undoes a failed declaration; only the administrator runs it.
        requireAdmin(c);
    } else {
        if (!isAdmin(db, c.session().userId) && comp.creator != c.session().userId)
            fail(codes::noRight, "No right to delete " + nameOf(db, comp.id));
        I others = db.integer("SELECT count(*) FROM link WHERE src=?1 OR (tgt=?1 AND NOT (view_id=?2 AND src=?3))", comp.id,
                              comp.homeView, comp.parent).value_or(0);
        if (others > 0) fail(codes::hasLinks, "Component " + nameOf(db, comp.id) + " still has links");
    }
    removeComponent(db, comp.id);
    return {};
}

std::vector<std::pair<I, I>> targetItems(const XmlNode& list) {
    std::vector<std::pair<I, I>> out;  // (view, component)
    for (const XmlNode& item : list.children)
        out.emplace_back(std::atol(item.attrOr("FlPlnViewID").c_str()), std::atol(item.attrOr("FlPlnCmpntID").c_str()));
    return out;
}

std::string addTarget(Call& c) {
    Store& db = c.db();
    Component source = needComponent(db, c.id(0));
    auto items = targetItems(c.xml(1));
    I supersedeView = engineNumber(db, "QzSprsdViewID");
    // Everything is checked before anything is linked: the call is all or nothing.
    for (const auto& [view, target] : items) {
        needView(db, view);
        Component t = needComponent(db, target);
        if (!c.engine().enforcing()) continue;
        if (!db.integer("SELECT 1 FROM reldef WHERE view_id=?1 AND src_def=?2 AND tgt_def=?3", view, source.def, t.def))
            fail(codes::noRelationship, "A " + definitionName(db, source.def) + " may not relate to a " +
                                            definitionName(db, t.def) + " in view " + num(view));
        if (view == supersedeView && !(callerMask(c, target) & kSupersedeRight))
            fail(codes::noRight, "No right to supersede " + nameOf(db, target));
    }
    for (const auto& [view, target] : items)
        db.run("INSERT OR IGNORE INTO link(view_id, src, tgt) VALUES(?1, ?2, ?3)", view, source.id, target);
    return {};
}

// A supersession date: ISO 8601 as given, or a day count since 1899-12-30 turned into one.
std::string supersessionDate(const std::string& text) {
    char* end = nullptr;
    double days = std::strtod(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0') return text;
    std::time_t t = static_cast<std::time_t>(std::llround((days - 25569.0) * 86400.0));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

std::string supercede(Call& c) {
    Store& db = c.db();
    XmlNode list = c.xml(0);
    std::string date = supersessionDate(c.str(1));
    std::vector<I> ids;
    for (const auto& [view, id] : targetItems(list)) {
        (void)view;
        needComponent(db, id);
        if (c.engine().enforcing() && !(callerMask(c, id) & kSupersedeRight))
            fail(codes::noRight, "No right to supersede " + nameOf(db, id));
        ids.push_back(id);
    }
    for (I id : ids) db.run("UPDATE component SET superseded=1, superseded_date=?1 WHERE id=?2", date, id);
    return {};
}

std::string getTargetList(Call& c) { return links(c, true); }
std::string getSourceList(Call& c) { return links(c, false); }

std::string fieldValue(Store& db, const Component& comp, const std::string& name, bool inherited) {
    if (auto v = computedField(comp, name)) return *v;
    bool known = db.integer("SELECT 1 FROM attr_def WHERE def_id=?1 AND col=?2", comp.def, name).has_value();
    if (!known) fail(codes::unknownField, "Unknown field " + name + " of component " + num(comp.id));
    std::string value = joined(valuesOf(db, comp.id, name));
    Component cur = comp;
    for (int depth = 0; inherited && value.empty() && cur.parent != 0 && depth < 1000; ++depth) {
        cur = needComponent(db, cur.parent);
        value = joined(valuesOf(db, cur.id, name));
    }
    return value;
}

std::string getFilePlanComponentField(Call& c) {
    return fieldValue(c.db(), needComponent(c.db(), c.id(0)), c.str(1), c.flag(2));
}

std::string getPermissionList(Call& c) {
    Store& db = c.db();
    I comp = needComponent(db, c.id(0)).id;
    I host = c.id(1);
    ListWriter w;
    for (Statement s = db.query("SELECT p.name, p.kind, m.policy, m.mask FROM perm m JOIN principal p ON p.id = m.principal_id "
                                "WHERE m.comp_id=?1 AND (p.host_id=?2 OR p.all_hosts=1) ORDER BY m.id", comp, host);
         s.step();)
        w.row().col("UsrGrpNm", repositoryName(s.text(0))).col("UsrGrpTyp", s.integer(1)).col("AccCtrlPlcyID", s.integer(2))
            .col("FlPlnCmpntActnMsk", s.integer(3));
    return w.str();
}

std::string addPermissions(Call& c) {
    requireAdmin(c);
    Store& db = c.db();
    I comp = needComponent(db, c.id(0)).id;
    XmlNode list = c.xml(1);
    int added = 0;
    for (const XmlNode& item : list.children) {
        std::string name = item.attrOr("UsrGrpNm");
        auto who = principalByName(c, name);
        if (!who) fail(codes::unknownId, "Unknown user or group " + name);
        db.run("INSERT INTO perm(comp_id, principal_id, policy, mask) VALUES(?1, ?2, ?3, ?4) ON CONFLICT(comp_id, principal_id) "
               "DO UPDATE SET policy=?3, mask=?4",
               comp, *who, std::atol(item.attrOr("AccCtrlPlcyID", "0").c_str()),
               std::atol(item.attrOr("FlPlnCmpntActnMsk", "0").c_str()));
        ++added;
    }
    db.run("INSERT OR IGNORE INTO perm_change(comp_id) VALUES(?1)", comp);
    return num(added);
}

std::string getFilePlanComponentsWithChangedPermissions(Call& c) {
    std::vector<I> ids;
    for (Statement s = c.db().query("SELECT DISTINCT k.comp_id FROM perm_change k JOIN perm m ON m.comp_id = k.comp_id "
                                    "JOIN principal p ON p.id = m.principal_id WHERE p.host_id=?1 OR p.all_hosts=1 "
                                    "ORDER BY k.comp_id", c.id(0));
         s.step();)
        ids.push_back(s.integer(0));
    ListWriter w;
    for (I id : blockOf(ids, c.id(1), c.id(2))) w.row().col("FlPlnCmpntID", id);
    return w.str();
}

std::string getEffectiveUserPermissionsList(Call& c) {
    Store& db = c.db();
    Component comp = needComponent(db, c.id(0));
    I mask = callerMask(c, comp.id);
    ListWriter w;
    if (mask == 0) return w.str();
    for (Statement s = db.query("SELECT tgt_def FROM reldef WHERE src_def=?1 UNION SELECT src_def FROM reldef WHERE tgt_def=?1 "
                                "ORDER BY 1", comp.def);
         s.step();)
        w.row().col("FlPlnCmpntDefID", s.integer(0)).col("FlPlnCmpntActnMsk", mask);
    return w.str();
}

std::string getFullPathById(Call& c) { return fullPath(c.db(), c.id(0), c.id(1)); }

std::string getFilePlanComponentIdByFullPath(Call& c) {
    Store& db = c.db();
    const std::string& path = c.str(0);
    std::string prefix = engineValue(db, "sysFullPathPrefix").value_or("/");
    std::string delimiter = engineValue(db, "sysFullPathLevelDelimiter").value_or("/");
    auto unknown = [&]() { fail(codes::unknownPath, "Unknown full path " + path); };
    if (path.compare(0, prefix.size(), prefix) != 0 || delimiter.empty()) unknown();
    std::vector<std::string> parts;
    std::string rest = path.substr(prefix.size());
    for (std::size_t p; (p = rest.find(delimiter)) != std::string::npos; rest = rest.substr(p + delimiter.size()))
        parts.push_back(rest.substr(0, p));
    parts.push_back(rest);
    if (parts.size() < 2) unknown();
    auto view = db.integer("SELECT id FROM view WHERE name=?1 ORDER BY id", parts[0]);
    if (!view) unknown();
    std::vector<I> level = topComponents(db, *view);
    I found = 0;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        found = 0;
        for (I id : level)
            if (nameOf(db, id) == parts[i]) found = id;
        if (!found) unknown();
        level.clear();
        for (Statement s = db.query("SELECT tgt FROM link WHERE view_id=?1 AND src=?2 ORDER BY tgt", *view, found); s.step();)
            level.push_back(s.integer(0));
    }
    if (fullPath(db, found, *view) != path) unknown();
    return num(found);
}

std::string getFilePlanComponentById(Call& c) {
    Store& db = c.db();
    Component comp = needComponent(db, c.id(0));
    ListWriter w("Fields", "Field");
    auto row = [&](I no, const std::string& col, const std::string& caption) -> ListWriter& {
        return w.row().col("FlPlnCmpntDefID", comp.def).col("FlPlnCmpntAttrDefNo", no).col("FlPlnCmpntAttrDefColNm", col)
            .col("FlPlnCmpntAttrDefCapt", caption);
    };
    for (const AttrDef& a : structureOf(db, comp.def)) {
        row(a.no, a.col, a.caption);
        if (auto v = computedField(comp, a.col)) w.text(*v);
        else if (a.multi) w.values(valuesOf(db, comp.id, a.col));
        else w.text(joined(valuesOf(db, comp.id, a.col)));
    }
    if (comp.superseded) {
        row(-30, "FlPlnCmpntSprsdFlg", "Superseded").text("1");
        row(-31, "FlPlnCmpntSprsdDt", "Superseded on").text(comp.supersededDate);
    }
    return w.str();
}

std::string getFilePlanComponentStructure(Call& c) {
    needDefinition(c.db(), c.id(0));
    ListWriter w("Fields", "Field");
    for (const AttrDef& a : structureOf(c.db(), c.id(0))) structureRow(w, a, false);
    return w.str();
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return s;
}

std::string getAutoClassifyString(Call& c) {
    Store& db = c.db();
    if (c.str(0) != kAutoClassifyProgram) fail(codes::unknownProgram, "Unknown auto-classification program " + c.str(0));
    XmlNode fields = c.xml(1);
    I def = std::atol(fields.attrOr("FlPlnCmpntDefID").c_str());
    I maxReturn = std::atol(fields.attrOr("MaxReturn", "0").c_str());
    auto values = fieldValues(fields, structureOf(db, def));
    struct Hit {
        I target, weight;
    };
    std::vector<Hit> hits;
    I total = 0;
    for (Statement s = db.query("SELECT col, pattern, target, weight FROM autoclass WHERE def_id IS NULL OR def_id=?1 ORDER BY id", def);
         s.step();) {
        auto it = values.find(s.text(0));
        if (it == values.end() || lower(joined(it->second)).find(lower(s.text(1))) == std::string::npos) continue;
        hits.push_back({s.integer(2), s.integer(3)});
        total += s.integer(3);
    }
    std::map<I, I> best;
    for (const Hit& h : hits) best[h.target] = std::max(best[h.target], h.weight);
    std::vector<Hit> rows;
    for (const auto& [target, weight] : best) rows.push_back({target, weight});
    std::stable_sort(rows.begin(), rows.end(), [](const Hit& a, const Hit& b) { return a.weight > b.weight; });
    if (maxReturn > 0 && rows.size() > static_cast<std::size_t>(maxReturn)) rows.resize(static_cast<std::size_t>(maxReturn));
    ListWriter w;
    for (const Hit& h : rows) {
        char ranking[32];
        std::snprintf(ranking, sizeof ranking, "%.2f", total > 0 ? static_cast<double>(h.weight) / static_cast<double>(total) : 0.0);
        w.row().col("PrimaryFullPath", fullPath(db, h.target, -1)).col("FlPlnCmpntID", h.target).col("RuleWeight", h.weight)
            .col("RelevenceRanking", ranking);
    }
    return w.str();
}

std::string getAllowedTargetList(Call& c) {
    Component comp = needComponent(c.db(), c.id(0));
    ListWriter w;
    for (Statement s = c.db().query("SELECT tgt_def FROM reldef WHERE view_id=?1 AND src_def=?2 ORDER BY tgt_def", c.id(1), comp.def);
         s.step();)
        w.row().col("FlPlnCmpntDefTgtID", s.integer(0));
    return w.str();
}

std::string getFilePlanComponentPrimaryViewId(Call& c) {
    Component comp = needComponent(c.db(), c.id(0));
    return num(c.db().integer("SELECT prm_view FROM definition WHERE id=?1", comp.def).value_or(0));
}

std::string openContentStreamForWrite(Call& c) {
    needComponent(c.db(), c.id(0));
    if (!hostBy(c.db(), "id", num(c.id(1)))) fail(codes::unknownId, "Unknown record host " + num(c.id(1)));
    c.db().run("INSERT INTO stream(comp_id, host_id, name) VALUES(?1, ?2, ?3)", c.id(0), c.id(1), c.str(2));
    return num(c.db().lastId());
}

void needOpenStream(Call& c) {
    if (!c.db().integer("SELECT 1 FROM stream WHERE id=?1 AND open=1", c.id(0)))
        fail(codes::unknownId, "Unknown or closed content stream " + num(c.id(0)));
}

std::string writeContentStream(Call& c) {
    needOpenStream(c);
    c.db().run("UPDATE stream SET content = content || ?1 WHERE id=?2", c.str(1), c.id(0));
    return {};
}

std::string closeContentStream(Call& c) {
    needOpenStream(c);
    c.db().run("UPDATE stream SET open=0 WHERE id=?1", c.id(0));
    return {};
}

// File plan design.

std::string viewRow(ListWriter& w, Statement& s) {
    w.row().col("FlPlnViewID", s.integer(0)).col("FlPlnViewNm", s.text(1)).col("FlPlnViewTyp", s.integer(2));
    return {};
}

std::string getFilePlanViewList(Call& c) {
    ListWriter w;
    std::string sql = "SELECT id, name, type FROM view";
    if (c.flag(0)) sql += " WHERE root_nav=1";
    for (Statement s = c.db().query(sql + " ORDER BY id"); s.step();) viewRow(w, s);
    return w.str();
}

std::string getFilePlanViewByID(Call& c) {
    Statement s = c.db().query("SELECT name, type, root_nav FROM view WHERE id=?1", c.id(0));
    if (!s.step()) fail(codes::unknownId, "Unknown file plan view " + num(c.id(0)));
    ListWriter w("Fields", "Field");
    w.row().col("FlPlnCmpntAttrDefNo", -1).col("FlPlnCmpntAttrDefColNm", "FlPlnViewNm").col("FlPlnCmpntAttrDefCapt", "Name").text(s.text(0));
    w.row().col("FlPlnCmpntAttrDefNo", -2).col("FlPlnCmpntAttrDefColNm", "FlPlnViewTyp").col("FlPlnCmpntAttrDefCapt", "Kind")
        .text(num(s.integer(1)));
    w.row().col("FlPlnCmpntAttrDefNo", -3).col("FlPlnCmpntAttrDefColNm", "FlPlnViewRootNav").col("FlPlnCmpntAttrDefCapt", "Root of navigation")
        .text(num(s.integer(2)));
    return w.str();
}

const char* kRelDefSelect = "SELECT r.id, v.id, v.name, v.type, r.src_def, r.tgt_def FROM reldef r JOIN view v ON v.id = r.view_id";

void relDefRow(ListWriter& w, Statement& s, bool withId) {
    w.row();
    if (withId) w.col("FlPlnRelDefID", s.integer(0));
    w.col("FlPlnViewID", s.integer(1)).col("FlPlnViewNm", s.text(2)).col("FlPlnViewTyp", s.integer(3))
        .col("FlPlnCmpntDefSrcID", s.integer(4)).col("FlPlnCmpntDefTgtID", s.integer(5));
}

std::string getRelationshipDefinitionListByFPViewID(Call& c) {
    ListWriter w;
    for (Statement s = c.db().query(std::string(kRelDefSelect) + " WHERE r.view_id=?1 ORDER BY r.id", c.id(0)); s.step();)
        relDefRow(w, s, false);
    return w.str();
}

std::string getRelationshipDefinitionList(Call& c) {
    ListWriter w;
    for (Statement s = c.db().query(std::string(kRelDefSelect) + " ORDER BY r.id"); s.step();) relDefRow(w, s, true);
    return w.str();
}

std::string getRelationshipDefinitionByID(Call& c) {
    Statement s = c.db().query(std::string(kRelDefSelect) + " WHERE r.id=?1", c.id(0));
    if (!s.step()) fail(codes::unknownId, "Unknown relationship definition " + num(c.id(0)));
    ListWriter w("Fields", "Field");
    relDefRow(w, s, true);
    return w.str();
}

std::string addRelationshipDefinition(Call& c) {
    requireAdmin(c);
    XmlNode x = c.xml(0);
    I view = std::atol(x.attrOr("FlPlnViewID").c_str()), src = std::atol(x.attrOr("FlPlnCmpntDefSrcID").c_str()),
      tgt = std::atol(x.attrOr("FlPlnCmpntDefTgtID").c_str());
    needView(c.db(), view);
    needDefinition(c.db(), src);
    needDefinition(c.db(), tgt);
    c.db().run("INSERT OR IGNORE INTO reldef(view_id, src_def, tgt_def) VALUES(?1, ?2, ?3)", view, src, tgt);
    return num(*c.db().integer("SELECT id FROM reldef WHERE view_id=?1 AND src_def=?2 AND tgt_def=?3", view, src, tgt));
}

std::string addFilePlanView(Call& c) {
    requireAdmin(c);
    XmlNode x = c.xml(0);
    std::string name = x.attrOr("FlPlnViewNm");
    if (name.empty()) fail(codes::valueMissing, "A file plan view needs a name (FlPlnViewNm)");
    if (name.find('/') != std::string::npos) fail(codes::badArgument, "A view name may not hold \"/\"");
    c.db().run("INSERT INTO view(name, type, root_nav) VALUES(?1, ?2, ?3)", name, std::atol(x.attrOr("FlPlnViewTyp", "1").c_str()),
               std::atol(x.attrOr("FlPlnViewRootNav", "0").c_str()) != 0 ? 1 : 0);
    return num(c.db().lastId());
}

// Life cycle.

std::string simpleList(Store& db, const char* table, const char* idCol, const char* nameCol, const char* column, I start, I size) {
    std::vector<std::pair<I, std::string>> rows;
    for (Statement s = db.query(std::string("SELECT id, ") + column + " FROM " + table + " ORDER BY id"); s.step();)
        rows.emplace_back(s.integer(0), s.text(1));
    ListWriter w;
    for (const auto& [id, name] : blockOf(rows, start, size)) w.row().col(idCol, id).col(nameCol, name);
    return w.str();
}

std::string simpleById(Store& db, const char* table, const char* idCol, const char* nameCol, const char* column, I id,
                       const char* what) {
    auto v = db.text(std::string("SELECT ") + column + " FROM " + table + " WHERE id=?1", id);
    if (!v) fail(codes::unknownId, std::string("Unknown ") + what + " " + num(id));
    return columnFields({{idCol, num(id)}, {nameCol, *v}});
}

std::string simpleAdd(Call& c, const char* table, const char* nameCol, const char* column) {
    requireAdmin(c);
    XmlNode x = c.xml(0);
    std::string name = x.attrOr(nameCol, x.text);
    if (name.empty()) fail(codes::valueMissing, std::string("A name is needed (") + nameCol + ")");
    c.db().run(std::string("INSERT INTO ") + table + "(" + column + ") VALUES(?1)", name);
    return num(c.db().lastId());
}

// Objects kept as the XML they were given.
I addItem(Call& c, const std::string& kind, I owner, const std::string& xml) {
    c.xml(0);  // refuses what is not XML
    I id = c.db().integer("SELECT coalesce(max(id), 0) + 1 FROM item WHERE kind=?1", kind).value_or(1);
    c.db().run("INSERT INTO item(kind, id, owner, xml) VALUES(?1, ?2, ?3, ?4)", kind, id, owner, xml);
    return id;
}

std::optional<XmlNode> itemXml(Store& db, const std::string& kind, I id) {
    auto xml = db.text("SELECT xml FROM item WHERE kind=?1 AND id=?2", kind, id);
    if (!xml) return std::nullopt;
    return parseXml(*xml);
}

std::string itemList(Store& db, const std::string& kind, const char* idCol, std::optional<I> owner) {
    ListWriter w;
    std::string sql = "SELECT id, xml FROM item WHERE kind=?1";
    if (owner) sql += " AND owner=?2";
    Statement s = db.query(sql + " ORDER BY id", kind);
    if (owner) s.bind(2, *owner);
    while (s.step()) {
        XmlNode x = parseXml(s.text(1));
        w.row().col(idCol, s.integer(0));
        for (const auto& [name, value] : x.attrs)
            if (name != idCol) w.col(name, value);
    }
    return w.str();
}

std::string itemFields(Store& db, const std::string& kind, const char* idCol, I id, const char* what) {
    auto x = itemXml(db, kind, id);
    if (!x) fail(codes::unknownId, std::string("Unknown ") + what + " " + num(id));
    std::vector<std::pair<std::string, std::string>> cols{{idCol, num(id)}};
    for (const auto& [name, value] : x->attrs)
        if (name != idCol) cols.emplace_back(name, value);
    return columnFields(cols);
}

std::string getDisposalAuthorityList(Call& c) { return simpleList(c.db(), "disposal", "DsplAthrtyID", "DsplAthrtyCd", "code", 0, 0); }
std::string getLifeCycleManagementCodeList(Call& c) {
    return simpleList(c.db(), "lc_code", "LfCclCdID", "LfCclCdNm", "name", c.id(0), c.id(1));
}
std::string getLifeCyclePhaseDefinitionList(Call& c) {
    return simpleList(c.db(), "lc_phase", "LfCclPhsID", "LfCclPhsNm", "name", c.id(0), c.id(1));
}
std::string getDisposalAuthorityById(Call& c) {
    return simpleById(c.db(), "disposal", "DsplAthrtyID", "DsplAthrtyCd", "code", c.id(0), "disposal authority");
}
std::string getLifeCycleManagementCodeById(Call& c) {
    return simpleById(c.db(), "lc_code", "LfCclCdID", "LfCclCdNm", "name", c.id(0), "life-cycle management code");
}
std::string getLifeCyclePhaseDefinitionById(Call& c) {
    return simpleById(c.db(), "lc_phase", "LfCclPhsID", "LfCclPhsNm", "name", c.id(0), "life-cycle phase definition");
}
std::string addDisposalAuthority(Call& c) { return simpleAdd(c, "disposal", "DsplAthrtyCd", "code"); }
std::string addLifeCycleManagementCode(Call& c) { return simpleAdd(c, "lc_code", "LfCclCdNm", "name"); }
std::string addLifeCyclePhaseDefinition(Call& c) { return simpleAdd(c, "lc_phase", "LfCclPhsNm", "name"); }

std::string getLifeCycleManagementCodePhaseList(Call& c) {
    if (!c.db().integer("SELECT 1 FROM lc_code WHERE id=?1", c.id(0)))
        fail(codes::unknownId, "Unknown life-cycle management code " + num(c.id(0)));
    return itemList(c.db(), "codephase", "LfCclCdPhsID", c.id(0));
}
std::string getLifeCycleManagementCodePhaseForId(Call& c) {
    return itemFields(c.db(), "codephase", "LfCclCdPhsID", c.id(0), "life-cycle code phase");
}
std::string updateLifeCycleManagementCodePhase(Call& c) {
    requireAdmin(c);
    if (!itemXml(c.db(), "codephase", c.id(0))) fail(codes::unknownId, "Unknown life-cycle code phase " + num(c.id(0)));
    c.xml(1);
    c.db().run("UPDATE item SET xml=?1 WHERE kind='codephase' AND id=?2", c.str(1), c.id(0));
    return {};
}
std::string getLifeCycleManagementCodePhasePermissionList(Call& c) {
    if (!itemXml(c.db(), "codephase", c.id(0))) fail(codes::unknownId, "Unknown life-cycle code phase " + num(c.id(0)));
    return c.db().text("SELECT xml FROM item WHERE kind='phasepermissions' AND id=?1", c.id(0)).value_or("<List/>");
}
std::string addLifeCycleManagementCodePhasePermissionList(Call& c) {
    requireAdmin(c);
    if (!itemXml(c.db(), "codephase", c.id(0))) fail(codes::unknownId, "Unknown life-cycle code phase " + num(c.id(0)));
    c.xml(1);
    c.db().run("INSERT OR REPLACE INTO item(kind, id, owner, xml) VALUES('phasepermissions', ?1, ?1, ?2)", c.id(0), c.str(1));
    return {};
}
std::string getLifeCycleSuspensionList(Call& c) { return itemList(c.db(), "suspension", "LfCclSspnsnID", std::nullopt); }
std::string getLifeCycleSuspensionById(Call& c) {
    return itemFields(c.db(), "suspension", "LfCclSspnsnID", c.id(0), "life-cycle suspension");
}
std::string addLifeCycleSuspension(Call& c) {
    requireAdmin(c);
    return num(addItem(c, "suspension", 0, c.str(0)));
}
std::string addComponentToLifeCycleSuspension(Call& c) {
    if (!itemXml(c.db(), "suspension", c.id(0))) fail(codes::unknownId, "Unknown life-cycle suspension " + num(c.id(0)));
    needComponent(c.db(), c.id(1));
    requireAdmin(c);
    c.db().run("INSERT OR IGNORE INTO suspension_member(suspension_id, comp_id) VALUES(?1, ?2)", c.id(0), c.id(1));
    return {};
}
std::string getLifeCycleSuspensionListForComponentId(Call& c) {
    needComponent(c.db(), c.id(0));
    ListWriter w;
    for (Statement s = c.db().query("SELECT suspension_id FROM suspension_member WHERE comp_id=?1 ORDER BY suspension_id", c.id(0));
         s.step();) {
        w.row().col("LfCclSspnsnID", s.integer(0));
        if (auto x = itemXml(c.db(), "suspension", s.integer(0)))
            for (const auto& [name, value] : x->attrs)
                if (name != "LfCclSspnsnID") w.col(name, value);
    }
    return w.str();
}

// Tools.

std::string addAuditEntry(Call& c) {
    needComponent(c.db(), c.id(0));
    c.db().run("INSERT INTO audit(comp_id, action, text, user_id, at) VALUES(?1, ?2, ?3, ?4, ?5)", c.id(0), c.id(1), c.str(2),
               c.session().userId, today(true));
    return {};
}

// Users and groups.

std::string getUserActionMask(Call& c) {
    I user = c.session().userId;
    return num(isAdmin(c.db(), user) ? qvrrights::kAll : c.db().integer("SELECT action_mask FROM principal WHERE id=?1", user).value_or(0));
}

std::string getuserid(Call& c) { return num(c.session().userId); }

std::string principalFields(Call& c, I id, int kind) {
    Statement s = c.db().query("SELECT name, coalesce(host_id, 0), action_mask, all_hosts FROM principal WHERE id=?1 AND kind=?2", id, kind);
    if (!s.step()) fail(codes::unknownId, std::string(kind == 1 ? "Unknown user " : "Unknown group ") + num(id));
    if (kind == 1)
        return columnFields({{"UsrID", num(id)}, {"UsrNm", s.text(0)}, {"RecHsID", num(s.integer(1))}, {"UsrActnMsk", num(s.integer(2))}});
    return columnFields({{"GrpID", num(id)}, {"GrpNm", s.text(0)}, {"RecHsID", num(s.integer(1))}, {"AllHosts", num(s.integer(3))}});
}

std::string getUserById(Call& c) { return principalFields(c, c.id(0), 1); }
std::string getGroupById(Call& c) { return principalFields(c, c.id(0), 2); }

std::string getGroupListByUserId(Call& c) {
    I user = userArg(c, 0);
    if (!c.db().integer("SELECT 1 FROM principal WHERE id=?1 AND kind=1", user)) fail(codes::unknownId, "Unknown user " + num(user));
    std::set<I> groups = principalsForUser(c, c.id(0));
    groups.erase(user);
    ListWriter w;
    for (Statement s = c.db().query("SELECT id, name FROM principal WHERE kind=2 AND id IN (" + inList(groups) + ") ORDER BY id");
         s.step();)
        w.row().col("GrpID", s.integer(0)).col("GrpNm", s.text(1));
    return w.str();
}

std::string principalList(Call& c, int kind) {
    I host = c.id(0);
    std::vector<std::pair<I, std::string>> rows;
    Statement s = c.db().query("SELECT id, name FROM principal WHERE kind=?1 AND (?2 = 0 OR host_id=?2) ORDER BY id", kind, host);
    while (s.step()) rows.emplace_back(s.integer(0), s.text(1));
    ListWriter w;
    for (const auto& [id, name] : blockOf(rows, c.id(1), c.id(2)))
        w.row().col(kind == 1 ? "UsrID" : "GrpID", id).col(kind == 1 ? "UsrNm" : "GrpNm", name);
    return w.str();
}

std::string getUserList(Call& c) { return principalList(c, 1); }
std::string getGroupList(Call& c) { return principalList(c, 2); }

std::string addPrincipal(Call& c, int kind) {
    requireAdmin(c);
    XmlNode x = c.xml(0);
    std::string name = x.attrOr(kind == 1 ? "UsrNm" : "GrpNm");
    if (name.empty()) fail(codes::valueMissing, kind == 1 ? "A user needs a name (UsrNm)" : "A group needs a name (GrpNm)");
    if (c.db().integer("SELECT 1 FROM principal WHERE name=?1", name)) fail(codes::nameExists, name + " exists already");
    I host = std::atol(x.attrOr("RecHsID", "0").c_str());
    Statement s = c.db().query("INSERT INTO principal(name, kind, host_id, action_mask, all_hosts) VALUES(?1, ?2, ?3, ?4, ?5)", name,
                               kind, host, std::atol(x.attrOr("UsrActnMsk", "0").c_str()),
                               std::atol(x.attrOr("AllHosts", "0").c_str()) != 0 ? 1 : 0);
    if (host == 0) s.bindNull(3);
    s.step();
    I id = c.db().lastId();
    if (kind == 1 && x.attr("UsrPwd")) c.db().run("UPDATE principal SET pwhash=?1 WHERE id=?2", hashPassword(*x.attr("UsrPwd")), id);
    return num(id);
}

std::string addUser(Call& c) { return addPrincipal(c, 1); }
std::string addGroup(Call& c) { return addPrincipal(c, 2); }

std::string updatePrincipal(Call& c, int kind) {
    requireAdmin(c);
    I id = c.id(0);
    if (!c.db().integer("SELECT 1 FROM principal WHERE id=?1 AND kind=?2", id, kind))
        fail(codes::unknownId, std::string(kind == 1 ? "Unknown user " : "Unknown group ") + num(id));
    XmlNode x = c.xml(1);
    if (const std::string* n = x.attr(kind == 1 ? "UsrNm" : "GrpNm")) c.db().run("UPDATE principal SET name=?1 WHERE id=?2", *n, id);
    if (const std::string* m = x.attr("UsrActnMsk")) c.db().run("UPDATE principal SET action_mask=?1 WHERE id=?2", std::atol(m->c_str()), id);
    if (const std::string* p = x.attr("UsrPwd")) c.db().run("UPDATE principal SET pwhash=?1 WHERE id=?2", hashPassword(*p), id);
    return {};
}

std::string updateUser(Call& c) { return updatePrincipal(c, 1); }
std::string updateGroup(Call& c) { return updatePrincipal(c, 2); }

std::string addUserGroupMemberList(Call& c) {
    requireAdmin(c);
    XmlNode list = c.xml(0);
    for (const XmlNode& item : list.children) {
        I user = std::atol(item.attrOr("UsrID").c_str()), group = std::atol(item.attrOr("GrpID").c_str());
        if (!c.db().integer("SELECT 1 FROM principal WHERE id=?1 AND kind=1", user)) fail(codes::unknownId, "Unknown user " + num(user));
        if (!c.db().integer("SELECT 1 FROM principal WHERE id=?1 AND kind=2", group)) fail(codes::unknownId, "Unknown group " + num(group));
        c.db().run("INSERT OR IGNORE INTO membership(user_id, group_id) VALUES(?1, ?2)", user, group);
    }
    return {};
}

// Records operations: charge-outs and reservations, kept as given.

std::string addChargeOut(Call& c) { return num(addItem(c, "chargeout", c.session().userId, c.str(0))); }
std::string addReservation(Call& c) { return num(addItem(c, "reservation", c.session().userId, c.str(0))); }
std::string getChargeOutByID(Call& c) { return itemFields(c.db(), "chargeout", "ChrgOutID", c.id(0), "charge-out"); }
std::string getReservationByID(Call& c) { return itemFields(c.db(), "reservation", "RsrvtnID", c.id(0), "reservation"); }
std::string getChargeOutList(Call& c) { return itemList(c.db(), "chargeout", "ChrgOutID", std::nullopt); }
std::string getReservationList(Call& c) { return itemList(c.db(), "reservation", "RsrvtnID", std::nullopt); }

// ---- the records web client's login action ----------------------------------------------------

std::string html(std::string_view s) { return escapeAttr(s); }

HttpAnswer page(int status, const std::string& title, const std::string& body) {
    HttpAnswer a;
    a.status = status;
    a.contentType = "text/html; charset=utf-8";
    a.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + html(title) + "</title></head><body><h1>" +
             html(title) + "</h1>" + body + "</body></html>\n";
    return a;
}

HttpAnswer refused(const std::string& why) { return page(403, "Records web client: login refused", "<p>" + html(why) + "</p>"); }

// "Kv_FlPlnCmpnt.FlPlnCmpntID = 1 OR Kv_FlPlnCmpnt.FlPlnCmpntID = 2" -> 1, 2
std::optional<std::vector<I>> queriedIds(const std::string& query) {
    std::vector<I> ids;
    const std::string column = "Kv_FlPlnCmpnt.FlPlnCmpntID";
    std::string rest = query;
    while (true) {
        auto orAt = rest.find(" OR ");
        std::string term = rest.substr(0, orAt);
        auto b = term.find_first_not_of(' ');
        if (b == std::string::npos) return std::nullopt;
        term = term.substr(b);
        if (term.compare(0, column.size(), column) != 0) return std::nullopt;
        term = term.substr(column.size());
        auto eq = term.find('=');
        if (eq == std::string::npos || term.find_first_not_of(' ') != eq) return std::nullopt;
        std::string digits = term.substr(eq + 1);
        digits.erase(0, digits.find_first_not_of(' '));
        digits.erase(digits.find_last_not_of(' ') + 1);
        char* end = nullptr;
        long long v = std::strtoll(digits.c_str(), &end, 10);
        if (digits.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
        ids.push_back(v);
        if (orAt == std::string::npos) break;
        rest = rest.substr(orAt + 4);
    }
    return ids;
}

}  // namespace

// These look up the stored hashes as the logins do, in the same order, and hash only what the
// login would hash first; a login that ends up checking something else hashes it itself.
void precheckLogin(Store& reader, const Operation& op, const std::vector<std::string>& args, PasswordVerdicts& verdicts) {
    auto userHash = [&](const std::string& name) {
        return reader.text("SELECT pwhash FROM principal WHERE name=?1 AND kind=1 AND pwhash IS NOT NULL AND pwhash <> ''", name);
    };
    if (op.name == "integrationLogin" && args.size() >= 4) {
        auto stored = userHash(args[0]);
        if (!stored && !args[3].empty())
            if (auto host = hostBy(reader, "name", args[3])) stored = userHash(host->name + kHostSeparator + args[0]);
        if (stored) verdicts.check(args[1], *stored);
    } else if ((op.name == "integrationHostLogin" || op.name == "integrationHostLoginByName") && args.size() >= 3) {
        std::optional<Host> host;
        if (op.name == "integrationHostLoginByName") {
            host = hostBy(reader, "name", args[1]);
        } else {
            char* end = nullptr;
            long long id = std::strtoll(args[1].c_str(), &end, 10);
            if (!args[1].empty() && end && *end == '\0') host = hostBy(reader, "id", num(id));
        }
        if (host) verdicts.check(args[2], host->pwhash);
    }
}

void precheckWebLogin(Store& reader, const std::map<std::string, std::string>& form, PasswordVerdicts& verdicts) {
    auto field = [&](const char* name) {
        auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    std::string password = field("password"), hostName = field("host");
    if (!hostName.empty())
        if (auto host = hostBy(reader, "name", hostName))
            if (verdicts.check(password, host->pwhash)) return;
    if (auto stored = reader.text("SELECT pwhash FROM principal WHERE name=?1 AND kind=1 AND pwhash IS NOT NULL AND pwhash <> ''",
                                  field("userName")))
        verdicts.check(password, *stored);
}

HttpAnswer webLoginPage(Engine& engine, const std::map<std::string, std::string>& form) {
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
        if (host && checkPassword(password, host->pwhash)) {
            user = integrationUser(db, userName, *host);
            groups = loginGroups(db, field("groups"), *host);
        } else {
            Statement s = db.query("SELECT id, pwhash FROM principal WHERE name=?1 AND kind=1 AND pwhash IS NOT NULL AND pwhash <> ''",
                                   userName);
            if (!s.step() || !checkPassword(password, s.text(1))) return refused("Wrong user name or password.");
            user = s.integer(0);
        }
    } catch (const EngineError&) {
        return refused("Wrong user name or password.");
    }
    if (field("outputType") != "ResultList") return refused("Only result lists are offered.");
    auto ids = queriedIds(field("hiddenQueryFields"));
    if (!ids) return page(400, "Records web client: query not understood", "<p>The query names no component ids.</p>");
    std::set<I> who = principalsOf(db, user, groups);
    std::set<I> shown;
    for (I id : *ids)
        if (findComponent(db, id) && (effectiveMask(db, user, who, id) & kQueryRight)) shown.insert(id);
    I blockStart = std::atol(field("blockStart").c_str()), blockSize = std::atol(field("blockSize").c_str());
    std::string rows;
    for (I id : blockOf(std::vector<I>(shown.begin(), shown.end()), blockStart, blockSize)) {
        std::string path;
        try {
            path = fullPath(db, id, -1);
        } catch (const EngineError&) {
        }
        rows += "<tr><td>" + num(id) + "</td><td>" + html(path) + "</td><td>" + html(nameOf(db, id)) + "</td></tr>\n";
    }
    std::string body = "<p>" + num(static_cast<I>(shown.size())) + " of " + num(static_cast<I>(ids->size())) +
                       " components.</p>\n<table id=\"results\">\n<tr><th>FlPlnCmpntID</th><th>FullPath</th><th>FlPlnCmpntNm</th></tr>\n" +
                       rows + "</table>";
    return page(200, "Records web client: result list", body);
}

// ---- the table --------------------------------------------------------------------------------

namespace {

using R = ResultKind;
Param S(const char* n) { return {n, "string"}; }
Param L(const char* n) { return {n, "long"}; }
Param N(const char* n) { return {n, "int"}; }
Param B(const char* n) { return {n, "boolean"}; }
Param D(const char* n) { return {n, "dateTime"}; }

std::vector<Operation> buildTable() {
    std::vector<Operation> t;
    auto add = [&](const char* service, const char* name, std::vector<Param> params, R result, Handler h) {
        t.push_back({service, name, std::move(params), result, std::move(h)});
    };
    const char* lm = "LoginManagerEJB";
    add(lm, "integrationLogin", {S("username"), S("password"), S("datasource"), S("host"), S("languageCode")}, R::Text, integrationLogin);
    add(lm, "integrationHostLogin", {S("userName"), L("hostId"), S("hostPassword"), S("dataSource"), S("groupListXml"), S("languageCode")},
        R::Text, integrationHostLogin);
    add(lm, "integrationHostLoginByName",
        {S("userName"), S("hostName"), S("hostPassword"), S("dataSource"), S("groupListXml"), S("languageCode")}, R::Text,
        integrationHostLoginByName);
    add(lm, "getDataSourceList", {}, R::Text, getDataSourceList);
    add(lm, "getEngineVersion", {}, R::Text, [](Call&) { return std::string("3.1"); });

    const char* cc = "ClientControllerEJB";
    add(cc, "logout", {}, R::Void, logout);
    for (const char* word : {"ComponentDesignController", "ConfigurationController", "DefinitionController",
                             "FilePlanComponentController", "FilePlanDesignController", "LifeCycleDesignController",
                             "ToolsController", "UserController", "RecordsOperationsController"})
        add(cc, (std::string("get") + word + "AsString").c_str(), {}, R::Text, controllerHandle(std::string(word) + "EJB"));

    const char* cf = "ConfigurationControllerEJB";
    add(cf, "getEngineConfigValue", {S("key"), N("type")}, R::Text, getEngineConfigValue);
    add(cf, "setEngineConfigValue", {S("key"), N("type"), S("value")}, R::Void, setEngineConfigValue);
    add(cf, "deleteEngineConfigValue", {S("key"), N("type")}, R::Void, deleteEngineConfigValue);
    add(cf, "getEngineConfigValueList", {}, R::Text, getEngineConfigValueList);
    add(cf, "getUserConfigValue", {L("userID"), S("key")}, R::Text, getUserConfigValue);
    add(cf, "setUserConfigValue", {L("userID"), S("key"), S("value")}, R::Void, setUserConfigValue);
    add(cf, "getUserSessionValue", {S("key")}, R::Text, getUserSessionValue);
    add(cf, "setUserSessionValue", {S("key"), S("value")}, R::Void, setUserSessionValue);
    add(cf, "getHostList", {}, R::Text, getHostList);
    add(cf, "getHostByID", {L("hostID")}, R::Text, getHostByID);
    add(cf, "getHostIDByHostName", {S("hostName")}, R::Text, getHostIDByHostName);
    add(cf, "addHost", {S("host")}, R::Text, addHost);
    add(cf, "getNextBarCode", {}, R::Text, getNextBarCode);

    const char* cd = "ComponentDesignControllerEJB";
    add(cd, "getDefaultList", {}, R::Text, getDefaultList);
    add(cd, "getProfileList", {}, R::Text, getProfileList);
    add(cd, "getDefaultById", {L("defaultId")}, R::Text, getDefaultById);
    add(cd, "getProfileById", {L("profileId")}, R::Text, getProfileById);
    add(cd, "addPickListEntry", {L("pickListId"), S("value")}, R::Text, addPickListEntry);
    add(cd, "addDefault", {S("xml")}, R::Text, addDefault);
    add(cd, "addProfile", {S("xml")}, R::Text, addProfile);
    add(cd, "addPickList", {S("strXML"), N("dataType")}, R::Text, addPickList);
    add(cd, "getPickListEntryList", {L("pickListId"), N("blockStart"), N("blockSize")}, R::Text, getPickListEntryList);
    add(cd, "getPickListList", {N("blockStart"), N("blockSize")}, R::Text, getPickListList);
    add(cd, "getPickListEntryListForUser", {L("pickListId"), L("userId")}, R::Text, getPickListEntryListForUser);
    add(cd, "getProfileListForUserGroup", {L("userId"), L("definitionId")}, R::Text, getProfileListForUserGroup);
    add(cd, "getDefaultListForUserGroup", {L("userId"), L("definitionId")}, R::Text, getDefaultListForUserGroup);
    add(cd, "addDefaultListForUserGroup", {L("defaultId"), S("xml")}, R::Void, addDefaultListForUserGroup);
    add(cd, "addProfileListForUserGroup", {L("profileId"), S("xml")}, R::Void, addProfileListForUserGroup);
    add(cd, "getUserGroupListByProfileId", {L("profileId")}, R::Text, getUserGroupListByProfileId);
    add(cd, "getUserGroupListByDefaultId", {L("defaultId")}, R::Text, getUserGroupListByDefaultId);
    add(cd, "getProfileImageById", {L("profileId")}, R::Text, getProfileImageById);
    add(cd, "getDefaultImageById", {L("defaultId")}, R::Text, getDefaultImageById);

    const char* df = "DefinitionControllerEJB";
    add(df, "getAttributeDefinitionByID", {L("attributeDefID")}, R::Text, getAttributeDefinitionByID);
    add(df, "getAttributeDefinitionByCompDefID", {L("compDefDefID")}, R::Text, getAttributeDefinitionByCompDefID);
    add(df, "addComponentDefinition", {S("compDefName"), N("compDefType"), L("prmViewID")}, R::Number, addComponentDefinition);
    add(df, "getComponentDefinitionList", {}, R::Text, getComponentDefinitionList);
    add(df, "addAttributeDefinition", {S("str")}, R::Number, addAttributeDefinition);
    add(df, "updateAttributeDefinition", {L("attrDefID"), S("strXML")}, R::Void, updateAttributeDefinition);
    add(df, "getComponentDefinitionById", {L("filePlanCompDefId")}, R::Text, getComponentDefinitionById);

    const char* fc = "FilePlanComponentControllerEJB";
    add(fc, "addPermissions", {L("filePlanComponentID"), S("permissionList")}, R::Text, addPermissions);
    add(fc, "getPermissionList", {L("filePlanComponentID"), L("recordHostID"), L("filePlanCompDefinitionID")}, R::Text, getPermissionList);
    add(fc, "getFilePlanComponentById", {L("filePlanComponentId")}, R::Text, getFilePlanComponentById);
    add(fc, "getFilePlanComponentField", {L("filePlanComponentId"), S("fieldName"), B("includeInherited")}, R::Text,
        getFilePlanComponentField);
    add(fc, "getFullPathById", {L("fileComponentId"), L("viewId")}, R::Text, getFullPathById);
    add(fc, "getFilePlanComponentIdByFullPath", {S("fullPath")}, R::Number, getFilePlanComponentIdByFullPath);
    add(fc, "addComponentDefinition", {S("compDefName"), N("compDefType"), L("prmViewID")}, R::Number, addComponentDefinition);
    add(fc, "getTargetList", {L("filePlanViewId"), L("filePlanComponentId"), N("blockStart"), N("blockSize")}, R::Text, getTargetList);
    add(fc, "getSourceList", {L("filePlanViewId"), L("filePlanComponentId"), N("blockStart"), N("blockSize")}, R::Text, getSourceList);
    add(fc, "addFilePlanComponent", {L("definitionId"), S("filePlanXml"), L("parentFilePlanCompID")}, R::Number, addFilePlanComponent);
    add(fc, "deleteFilePlanComponent", {L("filePlanComponentId"), N("mode")}, R::Void, deleteFilePlanComponent);
    add(fc, "addTarget", {L("filePlanComponentId"), S("targetList")}, R::Void, addTarget);
    add(fc, "supercede", {S("filePlanComponentList"), D("supercedeDate")}, R::Void, supercede);
    add(fc, "getAutoClassifyString", {S("autoClassifyProg"), S("objectToAutoClassify")}, R::Text, getAutoClassifyString);
    add(fc, "getAllowedTargetList", {L("filePlanComponentId"), L("filePlanViewId")}, R::Text, getAllowedTargetList);
    add(fc, "getEffectiveUserPermissionsList", {L("filePlanComponentID")}, R::Text, getEffectiveUserPermissionsList);
    add(fc, "getFilePlanComponentStructure", {L("definitionId")}, R::Text, getFilePlanComponentStructure);
    add(fc, "getFilePlanComponentPrimaryViewId", {L("filePlanComponentId")}, R::Number, getFilePlanComponentPrimaryViewId);
    add(fc, "getFilePlanComponentsWithChangedPermissions", {L("recordHostID"), N("blockStart"), N("blockSize")}, R::Text,
        getFilePlanComponentsWithChangedPermissions);
    add(fc, "writeContentStream", {L("streamId"), S("content")}, R::Void, writeContentStream);
    add(fc, "openContentStreamForWrite", {L("fpcId"), L("hostId"), S("contentName")}, R::Text, openContentStreamForWrite);
    add(fc, "closeContentStream", {L("streamId")}, R::Void, closeContentStream);

    const char* fd = "FilePlanDesignControllerEJB";
    add(fd, "addRelationshipDefinition", {S("relationshipDefinitionXML")}, R::Number, addRelationshipDefinition);
    add(fd, "getRelationshipDefinitionList", {}, R::Text, getRelationshipDefinitionList);
    add(fd, "getRelationshipDefinitionByID", {L("relationshipDefinitionID")}, R::Text, getRelationshipDefinitionByID);
    add(fd, "getFilePlanViewByID", {L("filePlanViewID")}, R::Text, getFilePlanViewByID);
    add(fd, "addFilePlanView", {S("filePlanViewXML")}, R::Number, addFilePlanView);
    add(fd, "getFilePlanViewList", {B("onlyRootNavigation")}, R::Text, getFilePlanViewList);
    add(fd, "getRelationshipDefinitionListByFPViewID", {L("filePlanViewID")}, R::Text, getRelationshipDefinitionListByFPViewID);

    const char* lc = "LifeCycleDesignControllerEJB";
    add(lc, "getLifeCycleManagementCodePhasePermissionList", {L("lifeCycleCodePhaseId")}, R::Text,
        getLifeCycleManagementCodePhasePermissionList);
    add(lc, "getLifeCycleSuspensionListForComponentId", {L("filePlanComponentID")}, R::Text, getLifeCycleSuspensionListForComponentId);
    add(lc, "getLifeCyclePhaseDefinitionList", {N("blockStart"), N("blockSize")}, R::Text, getLifeCyclePhaseDefinitionList);
    add(lc, "getDisposalAuthorityList", {}, R::Text, getDisposalAuthorityList);
    add(lc, "getDisposalAuthorityById", {L("disposalAuthorityId")}, R::Text, getDisposalAuthorityById);
    add(lc, "getLifeCycleSuspensionById", {L("lifeCycleSuspensionID")}, R::Text, getLifeCycleSuspensionById);
    add(lc, "getLifeCycleSuspensionList", {}, R::Text, getLifeCycleSuspensionList);
    add(lc, "getLifeCycleManagementCodePhaseList", {L("lifeCycleCodeID")}, R::Text, getLifeCycleManagementCodePhaseList);
    add(lc, "getLifeCyclePhaseDefinitionById", {L("lifeCyclePhaseDefinitionID")}, R::Text, getLifeCyclePhaseDefinitionById);
    add(lc, "getLifeCycleManagementCodePhaseForId", {L("LifeCycleCodePhaseID")}, R::Text, getLifeCycleManagementCodePhaseForId);
    add(lc, "getLifeCycleManagementCodeById", {L("lifeCycleManagementCodeID")}, R::Text, getLifeCycleManagementCodeById);
    add(lc, "getLifeCycleManagementCodeList", {N("blockStart"), N("blockSize")}, R::Text, getLifeCycleManagementCodeList);
    add(lc, "addDisposalAuthority", {S("disposalAuthorityXML")}, R::Number, addDisposalAuthority);
    add(lc, "addComponentToLifeCycleSuspension", {L("lifeCycleSuspensionID"), L("filePlanComponentID")}, R::Void,
        addComponentToLifeCycleSuspension);
    add(lc, "addLifeCycleManagementCodePhasePermissionList", {L("lifeCycleCodePhaseId"), S("permissionList")}, R::Void,
        addLifeCycleManagementCodePhasePermissionList);
    add(lc, "updateLifeCycleManagementCodePhase", {L("lifeCycleCodePhaseID"), S("lifeCyclePhaseXML")}, R::Void,
        updateLifeCycleManagementCodePhase);
    add(lc, "addLifeCycleSuspension", {S("lifeCycleSuspensionXML")}, R::Number, addLifeCycleSuspension);
    add(lc, "addLifeCyclePhaseDefinition", {S("lifeCyclePhaseDefinitionXML")}, R::Number, addLifeCyclePhaseDefinition);
    add(lc, "addLifeCycleManagementCode", {S("xmlString")}, R::Number, addLifeCycleManagementCode);

    add("ToolsControllerEJB", "addAuditEntry", {L("filePlanComponentID"), L("action"), S("description")}, R::Void, addAuditEntry);

    const char* uc = "UserControllerEJB";
    add(uc, "getUserById", {L("userId"), B("checkAccess")}, R::Text, getUserById);
    add(uc, "getGroupById", {L("groupId"), B("checkAccess")}, R::Text, getGroupById);
    add(uc, "addUserGroupMemberList", {S("xml")}, R::Void, addUserGroupMemberList);
    add(uc, "addUser", {S("userXML")}, R::Number, addUser);
    add(uc, "addGroup", {S("groupXML")}, R::Number, addGroup);
    add(uc, "getGroupListByUserId", {L("userId")}, R::Text, getGroupListByUserId);
    add(uc, "getGroupList", {L("hostId"), N("blockStart"), N("blockSize"), N("source")}, R::Text, getGroupList);
    add(uc, "getUserList", {L("hostId"), N("blockStart"), N("blockSize"), N("source")}, R::Text, getUserList);
    add(uc, "getUserId", {}, R::Text, getuserid);
    add(uc, "getuserid", {}, R::Number, getuserid);
    add(uc, "getUserActionMask", {}, R::Number, getUserActionMask);
    add(uc, "updateUser", {L("userId"), S("userXML")}, R::Void, updateUser);
    add(uc, "updateGroup", {L("groupId"), S("groupXML")}, R::Void, updateGroup);

    const char* ro = "RecordsOperationsControllerEJB";
    add(ro, "getChargeOutByID", {L("lChargeOutID")}, R::Text, getChargeOutByID);
    add(ro, "getReservationByID", {L("lReservationID")}, R::Text, getReservationByID);
    add(ro, "addChargeOut", {S("strXML"), N("enumValidateUserForChargeOut")}, R::Number, addChargeOut);
    add(ro, "addReservation", {S("strXML"), N("enumValidateUserForChargeOut")}, R::Number, addReservation);
    add(ro, "getReservationList", {}, R::Text, getReservationList);
    add(ro, "getChargeOutList", {}, R::Text, getChargeOutList);
    return t;
}

}  // namespace

const std::vector<Operation>& operations() {
    static const std::vector<Operation> table = buildTable();
    return table;
}

const std::vector<std::string>& serviceWords() {
    static const std::vector<std::string> words = {
        "LoginManagerEJB", "ClientControllerEJB", "ComponentDesignControllerEJB", "ConfigurationControllerEJB",
        "DefinitionControllerEJB", "FilePlanComponentControllerEJB", "FilePlanDesignControllerEJB",
        "LifeCycleDesignControllerEJB", "ToolsControllerEJB", "UserControllerEJB", "RecordsOperationsControllerEJB"};
    return words;
}

}  // namespace engine
