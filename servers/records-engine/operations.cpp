// What the services share, and the table of every operation of every service.

#include <ctime>

#include "servers/records-engine/operations.h"

namespace engine {

namespace ops {

namespace {

// Starting action mask of a user that integrationUser makes at a first login; a user already
// stored keeps the mask in its row.
constexpr I kNewIntegrationUserMask = qvrrights::kDeclare;

std::set<I> principals(Call& c) { return principalsOf(c.db(), c.session().userId, c.session().loginGroups); }

// Reads the comma-separated engine value into a set. atol turns an empty or non-numeric part into
// 0, and 0 is dropped, so "12,,x,7" gives {7, 12} and a missing value gives an empty set.
std::set<I> navigationDefinitions(Store& db) {
    std::set<I> out;
    std::string list = engineValue(db, "sysNaviagateCmpntDefIDList").value_or("");
    std::size_t start = 0;
    // The bound is <= because a trailing comma leaves start equal to the size; substr then yields
    // an empty part and the loop ends at the break.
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
    // Answers without a look at the links, and passes on a parent of 0. Nothing, as opposed to 0,
    // means the component is not filed in the view, and fullPath treats the two differently.
    if (view == c.homeView) return c.parent;
    std::set<I> hubs = navigationDefinitions(db);
    // With several sources the lowest id wins through ORDER BY, so the same component gives the
    // same path on each call.
    for (Statement s = db.query("SELECT l.src, k.def_id FROM link l JOIN component k ON k.id = l.src "
                                "WHERE l.view_id=?1 AND l.tgt=?2 ORDER BY l.src",
                                view, c.id);
         s.step();)
        if (!hubs.count(s.integer(1))) return s.integer(0);
    return std::nullopt;
}

}  // namespace

// The ids are integers, so they can stand in the SQL text unquoted. IN (NULL) is true for no row,
// so an empty set matches nothing instead of breaking the statement.
std::string inList(const std::set<I>& ids) {
    std::string out;
    for (I id : ids) out += (out.empty() ? "" : ",") + num(id);
    return out.empty() ? "NULL" : out;
}

// Local time of the server, with no zone in the text. The long form has 19 characters, well within
// the buffer.
std::string today(bool withTime) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, withTime ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d", &tm);
    return buf;
}

// ---- identities -------------------------------------------------------------------------------

bool isAdmin(Store& db, I user) {
    // A user id without a row counts as no administrator.
    return db.integer("SELECT is_admin FROM principal WHERE id=?1", user).value_or(0) != 0;
}

// The administrator's stored mask is not consulted. For others, no value found means 0, that is,
// no global right.
I actionMask(Store& db, I user) {
    return isAdmin(db, user) ? qvrrights::kAll
                             : db.integer("SELECT action_mask FROM principal WHERE id=?1", user).value_or(0);
}

// Joins three sources: the groups handed over from the login, the user itself, and the stored
// memberships. Only direct memberships are read; a group inside a group is not followed. Being a
// set, it holds a group known from both login and membership once.
std::set<I> principalsOf(Store& db, I user, const std::set<I>& loginGroups) {
    std::set<I> out = loginGroups;
    out.insert(user);
    for (Statement s = db.query("SELECT group_id FROM membership WHERE user_id=?1", user); s.step();)
        out.insert(s.integer(0));
    return out;
}

// Principals of a user named by id, 0 meaning the caller.
std::set<I> principalsForUser(Call& c, I userId) {
    // The caller's login groups live in the session, so they count only here, whether the caller
    // is named by 0 or by the real id. For another user there is no such list, and stored
    // memberships alone decide.
    if (userId == 0 || userId == c.session().userId) return principals(c);
    return principalsOf(c.db(), userId, {});
}

// The rights of the user and of all its principals add up: an entry of 1 for the user and one of 4
// for a group give 5. No entry can take a right away, and a component without matching entries
// gives 0.
I effectiveMask(Store& db, I user, const std::set<I>& who, I comp) {
    if (isAdmin(db, user)) return qvrrights::kAll;
    // A component has few entries: they are matched here, as an IN list of the principals
    // would make SQLite build a temporary table on every call.
    I mask = 0;
    for (Statement s = db.query("SELECT principal_id, mask FROM perm WHERE comp_id=?1", comp); s.step();)
        if (who.count(s.integer(0))) mask |= s.integer(1);
    return mask;
}

// Compares against the caller's login groups as well as the stored ones; the Mask and Remove
// checks in rights.cpp rest on this.
I callerMask(Call& c, I comp) { return effectiveMask(c.db(), c.session().userId, principals(c), comp); }

// A column name cannot be a bound parameter, so it becomes part of the SQL text: pass a fixed name
// from the code, not input. The value is bound. Nothing is returned when no host matches.
std::optional<Host> hostBy(Store& db, const char* column, const std::string& value) {
    Statement s = db.query(std::string("SELECT id, name, pwhash FROM host WHERE ") + column + "=?1", value);
    if (!s.step()) return std::nullopt;
    return Host{s.integer(0), s.text(1), s.text(2)};
}

void requireDataSource(Store& db, const std::string& name) {
    if (!db.integer("SELECT 1 FROM data_source WHERE name=?1", name))
        fail(codes::badDataSource, "Unknown data source " + name);
}

// The name a repository knows a principal of a host by: the part after the host separator.
std::string repositoryName(const std::string& name) {
    // "H1::@%@::anna" becomes "anna": the separator is found at 2 and is 7 long, so the rest
    // starts at 9. A name without a separator comes back as it is.
    auto p = name.find(kHostSeparator);
    return p == std::string::npos ? name : name.substr(p + std::string(kHostSeparator).size());
}

// Finds or makes the integration user; its name must carry the prefix of the host it logs in through.
I integrationUser(Store& db, const std::string& name, const Host& host) {
    // The separator belongs to the prefix, so a host "H1" does not match names of a host "H12".
    std::string prefix = host.name + kHostSeparator;
    // The size test also refuses a name that is the bare prefix with nothing after it.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        fail(codes::badLogin, "User " + name + " does not belong to host " + host.name);
    Statement s = db.query("SELECT id, kind, host_id FROM principal WHERE name=?1", name);
    if (s.step()) {
        // Kind 1 is a user, kind 2 a group. A name already held by a group, by a principal without
        // a host or by one of another host is refused, not taken over.
        if (s.integer(1) != 1 || s.isNull(2) || s.integer(2) != host.id)
            fail(codes::badLogin, "Wrong user name " + name);
        return s.integer(0);
    }
    db.run("INSERT INTO principal(name, kind, host_id, action_mask) VALUES(?1, 1, ?2, ?3)", name, host.id,
           kNewIntegrationUserMask);
    // Must directly follow the insert, as another insert would change the last id.
    return db.lastId();
}

// Groups of a login's group list (<List><Item XtGrpID="HOST::@%@::G"/>...</List>); unknown ones are made.
std::set<I> loginGroups(Store& db, const std::string& listXml, const Host& host) {
    std::set<I> out;
    // A blank list means no groups; without this test it would go to the XML parser.
    if (listXml.find_first_not_of(" \t\r\n") == std::string::npos) return out;
    XmlNode list;
    try {
        // The parser's own exception is turned into an engine fault, so that callers see one with
        // the badXml code.
        list = parseXml(listXml);
    } catch (const XmlError& e) {
        fail(codes::badXml, std::string("The group list is not well-formed XML: ") + e.what());
    }
    std::string prefix = host.name + kHostSeparator;
    for (const XmlNode& item : list.children) {
        std::string name = item.attrOr("XtGrpID");
        // A group of another host would give rights that this host cannot vouch for.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        // A name that exists but is not a group is passed over without a fault, so one odd entry
        // does not stop the login.
        Statement s = db.query("SELECT id, kind FROM principal WHERE name=?1", name);
        if (s.step()) {
            if (s.integer(1) == 2) out.insert(s.integer(0));
            continue;
        }
        // Only the group is stored, not a membership: the user belongs to it through the returned
        // set, and principalsOf must be given that set to count it.
        db.run("INSERT INTO principal(name, kind, host_id) VALUES(?1, 2, ?2)", name, host.id);
        out.insert(db.lastId());
    }
    return out;
}

// Tries the name as given, then with the caller's host in front: for a caller of host "H1", "anna"
// is looked up as "anna" and then as "H1::@%@::anna". The exact name wins. A caller without a host
// gets only the first lookup.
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

std::optional<Component> findComponent(Store& db, I id) {
    // A null parent or creator is read as 0, so 0 stands for "none" in both fields.
    Statement s = db.query(
        "SELECT id, def_id, home_view, coalesce(parent_id, 0), coalesce(creator, 0), superseded, superseded_date "
        "FROM component WHERE id=?1",
        id);
    if (!s.step()) return std::nullopt;
    // Filled by position: the order of the selected columns must stay that of Component's fields.
    return Component{s.integer(0), s.integer(1),      s.integer(2), s.integer(3),
                     s.integer(4), s.integer(5) != 0, s.text(6)};
}

// For callers that cannot go on without the component: it throws unknownId, where findComponent
// returns nothing.
Component needComponent(Store& db, I id) {
    auto c = findComponent(db, id);
    if (!c) fail(codes::unknownId, "Unknown file plan component " + num(id));
    return *c;
}

// A multi-valued attribute has one row per value, ordered by ord. An unknown component and an
// attribute without values both give an empty vector.
std::vector<std::string> valuesOf(Store& db, I comp, const std::string& col) {
    std::vector<std::string> out;
    for (Statement s = db.query("SELECT text FROM value WHERE comp_id=?1 AND col=?2 ORDER BY ord", comp, col);
         s.step();)
        out.push_back(s.text(0));
    return out;
}

// {"a", "b"} becomes "a, b". The result is for showing; a value that itself holds a comma cannot
// be told apart in it.
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : ", ") + s;
    return out;
}

std::string nameOf(Store& db, I comp) { return joined(valuesOf(db, comp, "FlPlnCmpntNm")); }
std::string titleOf(Store& db, I comp) { return joined(valuesOf(db, comp, "FlPlnCmpntTtl")); }

void needView(Store& db, I view) {
    if (!db.integer("SELECT 1 FROM view WHERE id=?1", view))
        fail(codes::unknownId, "Unknown file plan view " + num(view));
}

void needDefinition(Store& db, I def) {
    if (!db.integer("SELECT 1 FROM definition WHERE id=?1", def))
        fail(codes::unknownId, "Unknown component definition " + num(def));
}

// Rows of another type under the same key are treated as if the key were not set.
std::optional<std::string> engineValue(Store& db, const std::string& key) {
    return db.text("SELECT value FROM engine_value WHERE key=?1 AND type=0", key);
}

// A missing or non-numeric value gives 0, so callers cannot tell it from a stored 0.
I engineNumber(Store& db, const std::string& key) { return std::atol(engineValue(db, key).value_or("0").c_str()); }

// Climbs from the component to the top of the view, collecting names, then writes them in reverse.
// With the default prefix and delimiter, C under B under A in a view named Plan gives
// "/Plan/A/B/C".
std::string fullPath(Store& db, I comp, I view) {
    Component c = needComponent(db, comp);
    // -1 asks for the home view; this must come before the view's name is looked up.
    if (view == -1) view = c.homeView;
    auto viewName = db.text("SELECT name FROM view WHERE id=?1", view);
    if (!viewName) fail(codes::unknownId, "Unknown file plan view " + num(view));
    std::string prefix = engineValue(db, "sysFullPathPrefix").value_or("/");
    std::string delimiter = engineValue(db, "sysFullPathLevelDelimiter").value_or("/");
    std::vector<std::string> names;
    Component cur = c;
    // The cap ends the climb when parents form a loop; a chain that has not reached the top after
    // 1000 steps is reported as a cycle.
    for (int depth = 0; depth < 1000; ++depth) {
        names.push_back(nameOf(db, cur.id));
        auto parent = parentIn(db, cur, view);
        if (!parent) fail(codes::unknownId, "Component " + num(comp) + " is not filed in view " + num(view));
        // Only a parent of 0 completes the path. The missing parent handled above is a fault,
        // since a partial path would name a wrong place.
        if (*parent == 0) {
            std::string path = prefix + *viewName;
            for (auto it = names.rbegin(); it != names.rend(); ++it) path += delimiter + *it;
            return path;
        }
        // The parent is loaded whole because parentIn needs its own home view, which may differ
        // from the child's.
        cur = needComponent(db, *parent);
    }
    fail(codes::unknownId, "The file plan of component " + num(comp) + " has a cycle");
}

std::vector<AttrDef> structureOf(Store& db, I def) {
    std::vector<AttrDef> out;
    // The id breaks ties between equal ord values and so keeps the order stable. A null pick list
    // stays empty rather than becoming 0.
    for (Statement s =
             db.query("SELECT id, def_id, no, col, caption, dtype, maxlen, mask, multi, picklist, default_text "
                      "FROM attr_def WHERE def_id=?1 ORDER BY ord, id",
                      def);
         s.step();)
        out.push_back({s.integer(0), s.integer(1), s.integer(2), s.text(3), s.text(4), s.integer(5), s.integer(6),
                       s.integer(7), s.integer(8) != 0, s.isNull(9) ? std::nullopt : std::optional<I>(s.integer(9)),
                       s.text(10)});
    return out;
}

// The ids are optional, for lists whose reader has no use for them.
void structureRow(ListWriter& w, const AttrDef& a, bool withIds) {
    w.row();
    if (withIds) w.col("FlPlnCmpntAttrDefID", a.id).col("FlPlnCmpntDefID", a.def);
    w.col("FlPlnCmpntAttrDefNo", a.no)
        .col("FlPlnCmpntAttrDefColNm", a.col)
        .col("FlPlnCmpntAttrDefCapt", a.caption)
        .col("FlPlnCmpntAttrDefDatTyp", a.dtype)
        .col("DatTypMaxLngth", a.maxlen)
        .col("AttrCntrlMsk", a.mask)
        .col("MultiValuedFlg", a.multi ? "1" : "0");
    // Without a pick list the column is left out altogether, not written as 0.
    if (a.picklist) w.col("PckLstID", *a.picklist);
    w.text(a.defaultText);
}

// Agrees with the OwnUser check in rights.cpp, which lets 0 pass because it ends up as the
// session's own user here.
I userArg(Call& c, std::size_t i) {
    I id = c.id(i);
    return id == 0 ? c.session().userId : id;
}

// A record of named columns: <Fields><Field FlPlnCmpntAttrDefColNm="col">value</Field>...</Fields>.
std::string columnFields(const std::vector<std::pair<std::string, std::string>>& cols) {
    // Takes pairs in a vector, so the fields come out in the caller's order and a repeated name is
    // kept.
    ListWriter w("Fields", "Field");
    for (const auto& [name, value] : cols) w.row().col("FlPlnCmpntAttrDefColNm", name).text(value);
    return w.str();
}

// Objects kept as the XML they were given.
I addItem(Call& c, const std::string& kind, I owner, const std::string& xml) {
    // This parses argument 0 of the call, not the xml parameter, so callers must pass that
    // argument's text. itemXml and itemList later parse the stored text without catching errors.
    c.xml(0);  // refuses what is not XML
    // Ids count separately for each kind: the first is 1, and after 1, 2 and 5 comes 6. An id
    // therefore identifies an item only together with its kind.
    I id = c.db().integer("SELECT coalesce(max(id), 0) + 1 FROM item WHERE kind=?1", kind).value_or(1);
    c.db().run("INSERT INTO item(kind, id, owner, xml) VALUES(?1, ?2, ?3, ?4)", kind, id, owner, xml);
    return id;
}

std::optional<XmlNode> itemXml(Store& db, const std::string& kind, I id) {
    auto xml = db.text("SELECT xml FROM item WHERE kind=?1 AND id=?2", kind, id);
    if (!xml) return std::nullopt;
    return parseXml(*xml);
}

// An item whose attribute is not a number gives 0, not nothing; the rights check then looks for
// component 0 and refuses it as unknown if there is none.
std::optional<I> keptItemComponent(Store& db, const std::string& kind, I id) {
    auto x = itemXml(db, kind, id);
    if (!x) return std::nullopt;
    return static_cast<I>(std::atol(x->attrOr("FlPlnCmpntID").c_str()));
}

std::string itemList(Store& db, const std::string& kind, const char* idCol, std::optional<I> owner,
                     const std::function<bool(const XmlNode&)>& shown) {
    ListWriter w;
    // The second placeholder is in the SQL only when an owner is given, so the bind below must
    // depend on the same condition and come before the first step.
    std::string sql = "SELECT id, xml FROM item WHERE kind=?1";
    if (owner) sql += " AND owner=?2";
    Statement s = db.query(sql + " ORDER BY id", kind);
    if (owner) s.bind(2, *owner);
    while (s.step()) {
        XmlNode x = parseXml(s.text(1));
        // The filter lets a caller leave out items, such as those the user may not see; without
        // one, everything selected is listed.
        if (shown && !shown(x)) continue;
        // The id of the table row is authoritative: it is written first, and an attribute of the
        // same name in the stored XML is skipped so that the column does not appear twice.
        w.row().col(idCol, s.integer(0));
        for (const auto& [name, value] : x.attrs)
            if (name != idCol) w.col(name, value);
    }
    return w.str();
}

// The single-item counterpart of itemList, with the same precedence for the id. Only the
// attributes of the root are shown, not its children; an unknown id is a fault that names the item
// by what.
std::string itemFields(Store& db, const std::string& kind, const char* idCol, I id, const char* what) {
    auto x = itemXml(db, kind, id);
    if (!x) fail(codes::unknownId, std::string("Unknown ") + what + " " + num(id));
    std::vector<std::pair<std::string, std::string>> cols{{idCol, num(id)}};
    for (const auto& [name, value] : x->attrs)
        if (name != idCol) cols.emplace_back(name, value);
    return columnFields(cols);
}

}  // namespace ops

const std::vector<Operation>& operations() {
    // Built once, on first use, and constant afterwards, so references to its rows stay valid for
    // the life of the program.
    static const std::vector<Operation> table = [] {
        ops::Table t;
        // The order of this list is the order of the rows in the table. A new service must be
        // added here, or its operations do not get in.
        for (auto* add :
             {ops::loginOperations, ops::clientOperations, ops::configurationOperations, ops::componentDesignOperations,
              ops::definitionOperations, ops::filePlanComponentOperations, ops::filePlanDesignOperations,
              ops::lifeCycleOperations, ops::toolsOperations, ops::userOperations, ops::recordsOperations})
            add(t);
        // A member of a local is not moved by a plain return; without std::move the rows would be
        // copied.
        return std::move(t.rows);
    }();
    return table;
}

const std::vector<std::string>& serviceWords() {
    // The rows in rights.cpp spell the same eleven words; a service named differently there would
    // find no right and be refused.
    static const std::vector<std::string> words = {"LoginManagerEJB",
                                                   "ClientControllerEJB",
                                                   "ComponentDesignControllerEJB",
                                                   "ConfigurationControllerEJB",
                                                   "DefinitionControllerEJB",
                                                   "FilePlanComponentControllerEJB",
                                                   "FilePlanDesignControllerEJB",
                                                   "LifeCycleDesignControllerEJB",
                                                   "ToolsControllerEJB",
                                                   "UserControllerEJB",
                                                   "RecordsOperationsControllerEJB"};
    return words;
}

}  // namespace engine
