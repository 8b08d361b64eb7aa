// The file plan component service: filing, links, supersession, permissions, paths, fields
// and content streams.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <tuple>

#include "servers/records-engine/operations.h"

namespace engine::ops {

namespace {

// getAutoClassifyString compares its first argument with this text byte for byte and refuses
// anything else.
constexpr const char* kAutoClassifyProgram = "tallumo/ejb/business/AutoClassifyEngineEJB";
// The creator keeps the query rights on the item and its parts.
constexpr I kCreatorMask = qvrrights::kReadItem | qvrrights::kReadParts;
// Stored only when the creator gets a permission row of its own; where a row was inherited from
// the parent, that row keeps its policy and just gains the mask bits.
constexpr I kCreatorPolicy = 5;

// Top components of a view: filed there when made, with nothing above them in it.
std::vector<I> topComponents(Store& db, I view) {
    std::vector<I> out;
    // A null parent and a parent of 0 both count as none. The ascending id order matters to
    // getFilePlanComponentIdByFullPath, which keeps the last match and so ends with the highest
    // id.
    for (Statement s =
             db.query("SELECT id FROM component k WHERE home_view=?1 AND coalesce(parent_id, 0)=0 AND NOT EXISTS "
                      "(SELECT 1 FROM link WHERE view_id=?1 AND tgt=k.id) ORDER BY id",
                      view);
         s.step();)
        out.push_back(s.integer(0));
    return out;
}

struct LinkRow {
    I view, comp;
};

// One line of a target or source list. linksOf fills it completely; links fills in just the view,
// component and name for top components and leaves the rest to linkList.
struct ListedLink {
    LinkRow row;
    std::string name, title;
    I def = 0;
    bool complete = false;  // title and definition read too
};

// Sorts by name, then component id, cuts out the requested block and writes it. Rows that are not
// complete are looked up only inside that block, so asking for 20 of 5000 top components costs 20
// title lookups.
std::string linkList(Store& db, std::vector<ListedLink> rows, I start, I size) {
    // Sorted and written in place: a folder's list can hold thousands of rows.
    std::vector<ListedLink*> order;
    // The pointers lead into rows, so rows must not grow, shrink or be reordered while order is in
    // use.
    order.reserve(rows.size());
    for (ListedLink& r : rows) order.push_back(&r);
    // With view 0 the same component can appear once per view with the same name and id; the
    // stable sort keeps those rows in the view order that linksOf produced.
    std::stable_sort(order.begin(), order.end(), [](const ListedLink* a, const ListedLink* b) {
        return a->name != b->name ? a->name < b->name : a->row.comp < b->row.comp;
    });
    // A half-open range: first is written, last is not.
    auto [first, last] = blockRange(order.size(), start, size);
    ListWriter w;
    w.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        ListedLink& n = *order[i];
        if (!n.complete) {
            auto c = findComponent(db, n.row.comp);
            // A link whose other end has no component row is still listed, with definition 0, just
            // as linksOf does through coalesce.
            n.def = c ? c->def : 0;
            n.title = titleOf(db, n.row.comp);
        }
        w.row()
            .col("FlPlnViewID", n.row.view)
            .col("FlPlnCmpntID", n.row.comp)
            .col("FlPlnCmpntDefID", n.def)
            .col("FlPlnCmpntNm", n.name)
            .col("FlPlnCmpntTtl", n.title);
    }
    return w.str();
}

// The links of a component with the names, titles and definitions of the other ends, read in
// one statement rather than three per row: a folder can hold thousands.
std::vector<ListedLink> linksOf(Store& db, I comp, I view, bool targets) {
    // Ordered by the other end only, which the link index gives; a sort of every value row
    // cost half the statement. Each end's few rows are put in order here. The two columns are
    // found by a range of the value index: as an IN list they made a temporary table per call.
    std::string sql =
        std::string("SELECT l.view_id, l.") + (targets ? "tgt" : "src") +
        ", coalesce(k.def_id, 0), v.col = 'FlPlnCmpntNm', v.text, v.ord FROM link l LEFT JOIN component k "
        "ON k.id = l." +
        (targets ? "tgt" : "src") + " LEFT JOIN value v ON v.comp_id = l." + (targets ? "tgt" : "src") +
        " AND v.col BETWEEN 'FlPlnCmpntNm' AND 'FlPlnCmpntTtl' AND +v.col IN ('FlPlnCmpntNm', 'FlPlnCmpntTtl') "
        "WHERE l." +
        (targets ? "src" : "tgt") + "=?1" + (view != 0 ? " AND l.view_id=?2" : "") + " ORDER BY 2";
    Statement s = db.query(sql, comp);
    // The text contains ?2 only when a view is given; view 0 means the links of all views, so
    // there is nothing to bind.
    if (view != 0) s.bind(2, view);
    // One joined row: a single name or title value of the other end, within one view. An end
    // linked in two views brings its values once for each view.
    struct Part {
        I view, def;
        int field;  // 0: no value, 1: a name, 2: a title
        I ord;
        std::string text;
    };
    std::vector<ListedLink> out;
    std::vector<Part> group;
    // The end that the rows in group belong to; it has no meaning while group is empty.
    I other = 0;
    // Turns the rows gathered for one end into one ListedLink per view. An end linked in views 1
    // and 2 with one name and one title gives four rows, sorted as (1, name), (1, title), (2,
    // name), (2, title), and so two entries.
    auto flush = [&] {
        std::stable_sort(group.begin(), group.end(), [](const Part& a, const Part& b) {
            return std::tie(a.view, a.field, a.ord) < std::tie(b.view, b.field, b.ord);
        });
        // Flags rather than a test for empty text, because a first value may itself be empty: the
        // values "" and "B" must join to ", B".
        bool nameStarted = false, titleStarted = false;
        for (Part& p : group) {
            // The last entry may come from an earlier end, so both the view and the component are
            // compared before values are added to it.
            if (out.empty() || out.back().row.view != p.view || out.back().row.comp != other) {
                out.push_back({{p.view, other}, "", "", p.def, true});
                nameStarted = titleStarted = false;
            }
            // The entry has been made by now, so a link to a component without a name or title is
            // still listed, with both left empty.
            if (p.field == 0) continue;
            ListedLink& l = out.back();
            std::string& field = p.field == 1 ? l.name : l.title;
            bool& started = p.field == 1 ? nameStarted : titleStarted;
            if (started) field += ", ";
            field += p.text;
            started = true;
        }
        group.clear();
    };
    while (s.step()) {
        // The flush has to come before other is overwritten, because it labels the gathered rows
        // with the old value.
        if (!group.empty() && s.integer(1) != other) flush();
        other = s.integer(1);
        // Column 3 tells a name from a title. It is null when the left join found no value row,
        // and then the text and ord columns are null too and are not read.
        int field = s.isNull(3) ? 0 : s.integer(3) != 0 ? 1 : 2;
        group.push_back(
            {s.integer(0), s.integer(2), field, field ? s.integer(5) : 0, field ? s.text(4) : std::string()});
    }
    // No later row arrives to push out the last group, so it is flushed here.
    if (!group.empty()) flush();
    return out;
}

// Serves both getTargetList and getSourceList. Component 0 stands for the root of a view: its
// targets are the view's top components, while its sources are an empty list, as are its targets
// when the view is 0 or negative.
std::string links(Call& c, bool targets) {
    I view = c.id(0), comp = c.id(1), start = c.id(2), size = c.id(3);
    Store& db = c.db();
    std::vector<ListedLink> rows;
    if (comp == 0) {
        if (view > 0 && targets)
            for (I id : topComponents(db, view)) rows.push_back({{view, id}, nameOf(db, id), "", 0, false});
    } else {
        // Without this check an unknown id would look like a component that has no links.
        needComponent(db, comp);
        rows = linksOf(db, comp, view, targets);
    }
    return linkList(db, std::move(rows), start, size);
}

// Values that a component carries without them being stored as attribute values.
std::optional<std::string> computedField(const Component& c, const std::string& col) {
    // Callers ask here before they read the value table, so for these columns the component row
    // wins over a stored value. No result means that the column has to be looked up in the value
    // table.
    if (col == "FlPlnCmpntID") return num(c.id);
    if (col == "FlPlnCmpntDefID") return num(c.def);
    if (col == "FlPlnCmpntSprsdFlg") return c.superseded ? "1" : "0";
    if (col == "FlPlnCmpntSprsdDt") return c.supersededDate;
    return std::nullopt;
}

// Values of a profile or field-values document: column -> values, matched by column name or number.
std::map<std::string, std::vector<std::string>> fieldValues(const XmlNode& fields,
                                                            const std::vector<AttrDef>& structure) {
    std::map<std::string, std::vector<std::string>> out;
    // The column name decides when it is present; the attribute number is tried only when the name
    // is missing or empty.
    for (const XmlNode& f : fields.children) {
        std::string col = f.attrOr("FlPlnCmpntAttrDefColNm");
        if (col.empty()) {
            std::string no = f.attrOr("FlPlnCmpntAttrDefNo");
            for (const AttrDef& a : structure)
                if (!no.empty() && num(a.no) == no) col = a.col;
        }
        // A field that gives neither a column name nor a number known to the structure is passed
        // over without an error.
        if (col.empty()) continue;
        std::vector<std::string> values;
        // A field without child elements has one value, its own text, even when that is empty.
        // With children, each child's text is one value, in document order.
        if (f.children.empty()) values.push_back(f.text());
        else
            for (const XmlNode& v : f.children) values.push_back(v.text());
        // A column that occurs twice keeps the values of its last occurrence; they are not merged.
        out[col] = values;
    }
    return out;
}

// True for an empty list as well as for values made up of white space: {} and {" ", ""} are blank,
// {"", "x"} is not.
bool blank(const std::vector<std::string>& values) {
    return std::all_of(values.begin(), values.end(),
                       [](const std::string& v) { return v.find_first_not_of(" \t\r\n") == std::string::npos; });
}

// The hierarchical view a new component is filed in under a parent.
I filingView(Store& db, const Component& parent, I def) {
    std::vector<I> views;
    // A view qualifies when it has type 1, its relationships let the parent's definition hold the
    // new one, and the parent is present in it, either by home view or by a link in either
    // direction.
    for (Statement s = db.query("SELECT r.view_id FROM reldef r JOIN view v ON v.id = r.view_id WHERE v.type=1 AND "
                                "r.src_def=?1 AND r.tgt_def=?2 ORDER BY r.view_id",
                                parent.def, def);
         s.step();) {
        I v = s.integer(0);
        if (v == parent.homeView ||
            // Two lookups of the link indexes: the OR of one statement read every link of the view.
            db.integer("SELECT 1 WHERE EXISTS (SELECT 1 FROM link WHERE view_id=?1 AND src=?2) OR "
                       "EXISTS (SELECT 1 FROM link WHERE view_id=?1 AND tgt=?2)",
                       v, parent.id))
            views.push_back(v);
    }
    // 0 reports that no view qualifies; addFilePlanComponent then fails or falls back to the
    // parent's home view, depending on enforcement.
    if (views.empty()) return 0;
    I prm = db.integer("SELECT prm_view FROM definition WHERE id=?1", def).value_or(0);
    // The order of preference is the parent's home view, the definition's primary view, then the
    // lowest view id. With views {3, 7} and a parent at home in 9, a primary view of 7 gives 7,
    // and a primary view of 5 gives 3.
    if (std::find(views.begin(), views.end(), parent.homeView) != views.end()) return parent.homeView;
    if (std::find(views.begin(), views.end(), prm) != views.end()) return prm;
    return views.front();
}

// Meant for error messages: a definition without a name row shows as its number.
std::string definitionName(Store& db, I def) {
    return db.text("SELECT name FROM definition WHERE id=?1", def).value_or(num(def));
}

// A name is its values joined with ", ", so a component bearing it has as its first value the
// whole name or the part before one of its ", ": those few texts find the candidates through
// the value index, whatever the number of children or of components elsewhere.
bool nameTaken(Store& db, I parent, const std::string& name) {
    // For "A, B, C" the list becomes "A, B, C", "A" and "A, B", since the first stored value could
    // be any of these.
    std::vector<std::string> firsts{name};
    for (auto at = name.find(", "); at != std::string::npos; at = name.find(", ", at + 1))
        firsts.push_back(name.substr(0, at));
    // Each text becomes one bound parameter of the statement, so a name with very many separators
    // goes through the children one by one instead.
    if (name.empty() || firsts.size() > 64) {
        // An empty name is also that of a component without a name value, which no index finds.
        for (Statement s = db.query("SELECT DISTINCT tgt FROM link WHERE src=?1", parent); s.step();)
            if (nameOf(db, s.integer(0)) == name) return true;
        return false;
    }
    std::string sql = "SELECT DISTINCT v.comp_id FROM value v WHERE v.col='FlPlnCmpntNm' AND v.text IN (";
    // ?1 is the parent, so the texts start at ?2: two of them give "?2,?3". The bind loop below
    // must use the same offset.
    for (std::size_t i = 0; i < firsts.size(); ++i) sql += (i ? ",?" : "?") + num(static_cast<I>(i) + 2);
    sql += ") AND EXISTS (SELECT 1 FROM link WHERE src=?1 AND tgt=v.comp_id)";
    Statement s = db.query(sql, parent);
    for (std::size_t i = 0; i < firsts.size(); ++i) s.bind(static_cast<int>(i) + 2, firsts[i]);
    std::vector<I> candidates;
    while (s.step()) candidates.push_back(s.integer(0));
    // A candidate shares only its first value or a part of the name: "A" also finds a component
    // called "A, X". The full name has to be compared before the name counts as taken. Links of
    // the parent in every view count here, whereas childNamed looks at one view.
    for (I comp : candidates)
        if (nameOf(db, comp) == name) return true;
    return false;
}

// The child of a parent in a view that carries the name (the last by id when several do), or 0;
// found through the value index like nameTaken, so a folder's size does not count.
I childNamed(Store& db, I view, I parent, const std::string& name) {
    std::vector<std::string> firsts{name};
    for (auto at = name.find(", "); at != std::string::npos; at = name.find(", ", at + 1))
        firsts.push_back(name.substr(0, at));
    std::vector<I> candidates;
    // The same two cases as in nameTaken lead to a walk over the children, here limited to the
    // given view.
    if (name.empty() || firsts.size() > 64) {
        for (Statement s = db.query("SELECT tgt FROM link WHERE view_id=?1 AND src=?2", view, parent); s.step();)
            candidates.push_back(s.integer(0));
    } else {
        std::string sql = "SELECT DISTINCT v.comp_id FROM value v WHERE v.col='FlPlnCmpntNm' AND v.text IN (";
        // ?1 and ?2 hold the view and the parent, so the texts start at ?3, and so must the binds.
        for (std::size_t i = 0; i < firsts.size(); ++i) sql += (i ? ",?" : "?") + num(static_cast<I>(i) + 3);
        sql += ") AND EXISTS (SELECT 1 FROM link WHERE view_id=?1 AND src=?2 AND tgt=v.comp_id)";
        Statement s = db.query(sql, view, parent);
        for (std::size_t i = 0; i < firsts.size(); ++i) s.bind(static_cast<int>(i) + 3, firsts[i]);
        while (s.step()) candidates.push_back(s.integer(0));
    }
    // Starting from 0 relies on component ids being positive. Candidates arrive in no set order,
    // so the largest match is kept, and ids below it are skipped without reading their names.
    I found = 0;
    for (I comp : candidates)
        if (comp > found && nameOf(db, comp) == name) found = comp;
    return found;
}

// Works in two stages: the values, the view and the rules are settled first, and only then are the
// component, its values, its filing link and its permissions written. A new rule belongs before
// the id is drawn, so that a refusal leaves no rows behind.
std::string addFilePlanComponent(Call& c) {
    Store& db = c.db();
    I def = c.id(0), parentId = c.id(2);
    needDefinition(db, def);
    Component parent = needComponent(db, parentId);
    XmlNode x = c.xml(1);
    std::vector<AttrDef> structure = structureOf(db, def);
    auto given = fieldValues(x, structure);
    std::map<std::string, std::vector<std::string>> values;
    // Only columns of the definition's structure are taken over; other given fields are dropped.
    // The default applies when a column is absent from the document, so a column given as empty
    // stays empty.
    for (const AttrDef& a : structure) {
        auto it = given.find(a.col);
        values[a.col] = it != given.end() ? it->second : std::vector<std::string>{a.defaultText};
    }
    I view = filingView(db, parent, def);
    bool enforce = c.engine().enforcing();
    if (view == 0) {
        if (enforce)
            fail(codes::noRelationship,
                 "A " + definitionName(db, def) + " may not be filed under a " + definitionName(db, parent.def));
        // Without enforcement a component may be filed where no relationship allows it, and then
        // it goes into the parent's home view.
        view = parent.homeView;
    }
    if (enforce) {
        // Bit 1 of the mask marks a required attribute. The definition id is exempt because it is
        // filled in further down, whatever the caller sent.
        for (const AttrDef& a : structure)
            if ((a.mask & 1) && blank(values[a.col]) && a.col != "FlPlnCmpntDefID")
                fail(codes::valueMissing, "Required value " + a.caption + " (" + a.col + ") is missing");
        // Compared in joined form, because that is how nameOf gives the names of the existing
        // children.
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
    // The engine's own columns are set only if the definition has them. The definition id and the
    // creator replace what the caller sent; the creation date is filled in only when blank.
    if (values.count("FlPlnCmpntDefID")) values["FlPlnCmpntDefID"] = {num(def)};
    if (values.count("FlPlnCmpntCrtDt") && blank(values["FlPlnCmpntCrtDt"])) values["FlPlnCmpntCrtDt"] = {today()};
    if (values.count("FlPlnCmpntCrtdBy"))
        values["FlPlnCmpntCrtdBy"] = {db.text("SELECT name FROM principal WHERE id=?1", user).value_or("")};
    // A lone empty value is not stored, so it reads back like a missing one. In a longer list
    // empty values keep their place: {"a", "", "b"} is stored with ord 0, 1 and 2.
    for (const auto& [col, list] : values)
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!(list.size() == 1 && list[0].empty()))
                db.run("INSERT INTO value(comp_id, col, ord, text) VALUES(?1, ?2, ?3, ?4)", id, col, static_cast<I>(i),
                       list[i]);
    // This link repeats the home view and parent of the component row. deleteFilePlanComponent
    // recognises the filing link by exactly that match, so the two must agree.
    db.run("INSERT INTO link(view_id, src, tgt) VALUES(?1, ?2, ?3)", view, parentId, id);
    // A new component keeps its parent's permissions, and its creator may query it.
    // Copied row by row in the parent's order: an INSERT reading its own table goes through a
    // temporary table.
    struct Entry {
        I id, principal, policy, mask;
    };
    // The parent's rows are read completely before the first insert, since the inserts go into the
    // same table.
    std::vector<Entry> inherited;
    for (Statement s = db.query("SELECT id, principal_id, policy, mask FROM perm WHERE comp_id=?1", parentId);
         s.step();)
        inherited.push_back({s.integer(0), s.integer(1), s.integer(2), s.integer(3)});
    // The query sets no order, and getPermissionList lists by row id; sorting here makes the
    // child's list come out in its parent's order.
    std::sort(inherited.begin(), inherited.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    for (const Entry& e : inherited)
        db.run("INSERT INTO perm(comp_id, principal_id, policy, mask) VALUES(?1, ?2, ?3, ?4)", id, e.principal,
               e.policy, e.mask);
    // This runs after the copying so that it meets an inherited row of the same principal. Such a
    // row has the query rights added to its mask and loses nothing; otherwise a new row is made
    // with the creator policy.
    db.run(
        "INSERT INTO perm(comp_id, principal_id, policy, mask) VALUES(?1, ?2, ?3, ?4) ON CONFLICT(comp_id, "
        "principal_id) "
        "DO UPDATE SET mask = mask | ?4",
        id, user, kCreatorPolicy, kCreatorMask);
    return num(id);
}

// Deletes without asking: links in both directions and in all views go too, so the caller must
// have settled beforehand that they may. The component row goes last, after the rows that refer to
// it.
void removeComponent(Store& db, I id) {
    for (const char* sql : {"DELETE FROM link WHERE src=?1 OR tgt=?1", "DELETE FROM perm WHERE comp_id=?1",
                            "DELETE FROM value WHERE comp_id=?1", "DELETE FROM audit WHERE comp_id=?1",
                            "DELETE FROM perm_change WHERE comp_id=?1",
                            "DELETE FROM suspension_member WHERE comp_id=?1", "DELETE FROM component WHERE id=?1"})
        db.run(sql, id);
}

std::string deleteFilePlanComponent(Call& c) {
    Store& db = c.db();
    Component comp = needComponent(db, c.id(0));
    // Forced removal (mode 3) undoes a failed declaration and takes the links with it.
    if (c.id(1) != 3) {
        // The link that files the component under its parent in its home view does not count. A
        // component fresh from addFilePlanComponent therefore has 0 others and can be deleted;
        // once a child is filed under it the count is 1 and the call fails.
        I others = db.integer("SELECT count(*) FROM link WHERE src=?1 OR (tgt=?1 AND NOT (view_id=?2 AND src=?3))",
                              comp.id, comp.homeView, comp.parent)
                       .value_or(0);
        if (others > 0) fail(codes::hasLinks, "Component " + nameOf(db, comp.id) + " still has links");
    }
    removeComponent(db, comp.id);
    return {};
}

// An id that is missing or not a number reads as 0 and is left for the caller's lookups to deal
// with.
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
    // Everything is checked before anything is linked: the call is all or nothing.
    for (const auto& [view, target] : items) {
        // The view and the target are looked up even without enforcement; only the relationship
        // rule is waived then.
        needView(db, view);
        Component t = needComponent(db, target);
        if (!c.engine().enforcing()) continue;
        // Relationships have a direction: a row from the source's definition to the target's does
        // not allow the reverse.
        if (!db.integer("SELECT 1 FROM reldef WHERE view_id=?1 AND src_def=?2 AND tgt_def=?3", view, source.def, t.def))
            fail(codes::noRelationship, "A " + definitionName(db, source.def) + " may not relate to a " +
                                            definitionName(db, t.def) + " in view " + num(view));
    }
    // A link that the table refuses as a duplicate is skipped, and the remaining ones are still
    // added.
    for (const auto& [view, target] : items)
        db.run("INSERT OR IGNORE INTO link(view_id, src, tgt) VALUES(?1, ?2, ?3)", view, source.id, target);
    return {};
}

// A supersession date: ISO 8601 as given, or a day count since 1899-12-30 turned into one.
std::string supersessionDate(const std::string& text) {
    // Text counts as a day number only if strtod consumes all of it. For "2004-05-01" it stops at
    // the first hyphen, so the text is returned as it came.
    char* end = nullptr;
    double days = std::strtod(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0') return text;
    // 25569 is the number of days from 1899-12-30 to 1970-01-01. For 25570.5 the difference is 1.5
    // days or 129600 seconds, which gives 1970-01-02T12:00:00 in UTC. Rounding matters because
    // many fractions of a day are not exact in binary and would otherwise lose a second.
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
    // All components are looked up before the first update. The view in each item is ignored,
    // because supersession is a mark on the component itself and holds in every view.
    for (const auto& [view, id] : targetItems(list)) {
        (void)view;
        needComponent(db, id);
        ids.push_back(id);
    }
    for (I id : ids) db.run("UPDATE component SET superseded=1, superseded_date=?1 WHERE id=?2", date, id);
    return {};
}

std::string getTargetList(Call& c) { return links(c, true); }
std::string getSourceList(Call& c) { return links(c, false); }

// Computed columns are answered first, without a look at the definition or the parents. Any other
// column must belong to the component's own definition, even when the value is then inherited.
std::string fieldValue(Store& db, const Component& comp, const std::string& name, bool inherited) {
    if (auto v = computedField(comp, name)) return *v;
    bool known = db.integer("SELECT 1 FROM attr_def WHERE def_id=?1 AND col=?2", comp.def, name).has_value();
    if (!known) fail(codes::unknownField, "Unknown field " + name + " of component " + num(comp.id));
    std::string value = joined(valuesOf(db, comp.id, name));
    Component cur = comp;
    // Climbs the parent ids and stops at the first value that is not empty. A parent whose
    // definition lacks the column just yields nothing and the climb goes on. The limit of 1000
    // levels ends the loop should the parents form a circle.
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
    // Shows only principals that belong to the given host or to all hosts, in the order in which
    // the permission rows were made.
    for (Statement s =
             db.query("SELECT p.name, p.kind, m.policy, m.mask FROM perm m JOIN principal p ON p.id = m.principal_id "
                      "WHERE m.comp_id=?1 AND (p.host_id=?2 OR p.all_hosts=1) ORDER BY m.id",
                      comp, host);
         s.step();)
        w.row()
            .col("UsrGrpNm", repositoryName(s.text(0)))
            .col("UsrGrpTyp", s.integer(1))
            .col("AccCtrlPlcyID", s.integer(2))
            .col("FlPlnCmpntActnMsk", s.integer(3));
    return w.str();
}

// An existing row of the principal is overwritten, policy and mask alike, unlike in
// addFilePlanComponent, which only adds bits. A mask of 0 or a missing one therefore takes the
// rights away but leaves the row.
std::string addPermissions(Call& c) {
    Store& db = c.db();
    I comp = needComponent(db, c.id(0)).id;
    XmlNode list = c.xml(1);
    int added = 0;
    for (const XmlNode& item : list.children) {
        std::string name = item.attrOr("UsrGrpNm");
        auto who = principalByName(c, name);
        if (!who) fail(codes::unknownId, "Unknown user or group " + name);
        db.run(
            "INSERT INTO perm(comp_id, principal_id, policy, mask) VALUES(?1, ?2, ?3, ?4) ON CONFLICT(comp_id, "
            "principal_id) "
            "DO UPDATE SET policy=?3, mask=?4",
            comp, *who, std::atol(item.attrOr("AccCtrlPlcyID", "0").c_str()),
            std::atol(item.attrOr("FlPlnCmpntActnMsk", "0").c_str()));
        // Counts the items handled, including those that only changed an existing row.
        ++added;
    }
    // Puts the component into the result of getFilePlanComponentsWithChangedPermissions; this
    // happens for an empty list as well.
    db.run("INSERT OR IGNORE INTO perm_change(comp_id) VALUES(?1)", comp);
    return num(added);
}

std::string getFilePlanComponentsWithChangedPermissions(Call& c) {
    std::vector<I> ids;
    // The mark is kept per component, not per host: a marked component is reported to a host if at
    // least one of its permissions concerns a principal there. Reading does not clear the mark, so
    // a later call reports it again.
    for (Statement s = c.db().query("SELECT DISTINCT k.comp_id FROM perm_change k JOIN perm m ON m.comp_id = k.comp_id "
                                    "JOIN principal p ON p.id = m.principal_id WHERE p.host_id=?1 OR p.all_hosts=1 "
                                    "ORDER BY k.comp_id",
                                    c.id(0));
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
    // A caller without rights gets an empty list rather than rows with a mask of 0.
    if (mask == 0) return w.str();
    // Definitions related to this one in either direction and in any view, each once thanks to
    // UNION. The mask is that of the component and is the same on every row.
    for (Statement s =
             db.query("SELECT tgt_def FROM reldef WHERE src_def=?1 UNION SELECT src_def FROM reldef WHERE tgt_def=?1 "
                      "ORDER BY 1",
                      comp.def);
         s.step();)
        w.row().col("FlPlnCmpntDefID", s.integer(0)).col("FlPlnCmpntActnMsk", mask);
    return w.str();
}

std::string getFullPathById(Call& c) { return fullPath(c.db(), c.id(0), c.id(1)); }

std::string getFilePlanComponentIdByFullPath(Call& c) {
    Store& db = c.db();
    const std::string& path = c.str(0);
    // The prefix and the delimiter are settings and may be longer than one character, hence the
    // use of their sizes below.
    std::string prefix = engineValue(db, "sysFullPathPrefix").value_or("/");
    std::string delimiter = engineValue(db, "sysFullPathLevelDelimiter").value_or("/");
    // The steps below use the view and component without another check, so they rely on fail not
    // returning.
    auto unknown = [&]() { fail(codes::unknownPath, "Unknown full path " + path); };
    // An empty delimiter is refused here because find would match it at position 0 every time and
    // the splitting loop would never end.
    if (path.compare(0, prefix.size(), prefix) != 0 || delimiter.empty()) unknown();
    std::vector<std::string> parts;
    std::string rest = path.substr(prefix.size());
    // With "/" for both settings, "/Plan/A/B" loses its prefix and splits into "Plan", "A" and
    // "B": the view, a top component and a child.
    for (std::size_t p; (p = rest.find(delimiter)) != std::string::npos; rest = rest.substr(p + delimiter.size()))
        parts.push_back(rest.substr(0, p));
    parts.push_back(rest);
    // A path naming just a view leads to no component.
    if (parts.size() < 2) unknown();
    auto view = db.integer("SELECT id FROM view WHERE name=?1 ORDER BY id", parts[0]);
    if (!view) unknown();
    I found = 0;
    // When several top components share the name the highest id wins, the same choice childNamed
    // makes on the lower levels.
    for (I id : topComponents(db, *view))
        if (nameOf(db, id) == parts[1]) found = id;
    if (!found) unknown();
    for (std::size_t i = 2; i < parts.size(); ++i)
        if (!(found = childNamed(db, *view, found, parts[i]))) unknown();
    // The component found must give back the very same path in this view; one that was reached but
    // is written differently is refused.
    if (fullPath(db, found, *view) != path) unknown();
    return num(found);
}

std::string getFilePlanComponentById(Call& c) {
    Store& db = c.db();
    Component comp = needComponent(db, c.id(0));
    ListWriter w("Fields", "Field");
    // Opens a row and returns the writer, so that the value written next lands in that row.
    // Exactly one value call should follow each use.
    auto row = [&](I no, const std::string& col, const std::string& caption) -> ListWriter& {
        return w.row()
            .col("FlPlnCmpntDefID", comp.def)
            .col("FlPlnCmpntAttrDefNo", no)
            .col("FlPlnCmpntAttrDefColNm", col)
            .col("FlPlnCmpntAttrDefCapt", caption);
    };
    for (const AttrDef& a : structureOf(db, comp.def)) {
        row(a.no, a.col, a.caption);
        // The computed value goes first, as in fieldValue. Attributes with multi set keep their
        // values apart; the others are joined into one text.
        if (auto v = computedField(comp, a.col)) w.text(*v);
        else if (a.multi) w.values(valuesOf(db, comp.id, a.col));
        else w.text(joined(valuesOf(db, comp.id, a.col)));
    }
    // Added only for superseded components. For one that is not, these columns can still be asked
    // for through getFilePlanComponentField, which answers the flag with "0".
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
    // The unsigned char matters: std::tolower is undefined for negative values, which bytes above
    // 127 would be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return s;
}

// Finds the rules that match the given field values, keeps the best weight for each target and
// lists the targets from heaviest to lightest.
std::string getAutoClassifyString(Call& c) {
    Store& db = c.db();
    if (c.str(0) != kAutoClassifyProgram)
        fail(codes::unknownProgram, "Unknown auto-classification program " + c.str(0));
    XmlNode fields = c.xml(1);
    I def = std::atol(fields.attrOr("FlPlnCmpntDefID").c_str());
    I maxReturn = std::atol(fields.attrOr("MaxReturn", "0").c_str());
    auto values = fieldValues(fields, structureOf(db, def));
    struct Hit {
        I target, weight;
    };
    std::vector<Hit> hits;
    I total = 0;
    for (Statement s = db.query(
             "SELECT col, pattern, target, weight FROM autoclass WHERE def_id IS NULL OR def_id=?1 ORDER BY id", def);
         s.step();) {
        auto it = values.find(s.text(0));
        // A rule hits when its pattern occurs anywhere in the joined values of its column,
        // ignoring case. A column missing from the document never hits, while an empty pattern
        // hits every column that is present.
        if (it == values.end() || lower(joined(it->second)).find(lower(s.text(1))) == std::string::npos) continue;
        hits.push_back({s.integer(2), s.integer(3)});
        // The sum runs over all hits, also several for one target and those later cut off by
        // MaxReturn.
        total += s.integer(3);
    }
    std::map<I, I> best;
    // Only the strongest rule of a target counts; weights are not added up. A new map entry starts
    // at 0, so a negative weight ends as 0.
    for (const Hit& h : hits) best[h.target] = std::max(best[h.target], h.weight);
    std::vector<Hit> rows;
    for (const auto& [target, weight] : best) rows.push_back({target, weight});
    // The rows come from the map in ascending target order, and the stable sort keeps that order
    // among equal weights.
    std::stable_sort(rows.begin(), rows.end(), [](const Hit& a, const Hit& b) { return a.weight > b.weight; });
    // A MaxReturn of 0, a negative one or none at all means no limit. Cutting after the sort keeps
    // the heaviest targets.
    if (maxReturn > 0 && rows.size() > static_cast<std::size_t>(maxReturn))
        rows.resize(static_cast<std::size_t>(maxReturn));
    ListWriter w;
    for (const Hit& h : rows) {
        char ranking[32];
        // With hits of 30 and 20 for target 10 and 50 for target 12 the total is 100, so target 12
        // ranks 0.50 and target 10 ranks 0.30. The rankings need not add up to 1. A total of 0
        // gives 0.00 instead of a division by zero.
        std::snprintf(ranking, sizeof ranking, "%.2f",
                      total > 0 ? static_cast<double>(h.weight) / static_cast<double>(total) : 0.0);
        w.row()
            .col("PrimaryFullPath", fullPath(db, h.target, -1))
            .col("FlPlnCmpntID", h.target)
            .col("RuleWeight", h.weight)
            .col("RelevenceRanking", ranking);
    }
    return w.str();
}

std::string getAllowedTargetList(Call& c) {
    Component comp = needComponent(c.db(), c.id(0));
    ListWriter w;
    // Reads the same relationship rows that addTarget checks, so these are the definitions it
    // accepts as targets in this view under enforcement.
    for (Statement s = c.db().query("SELECT tgt_def FROM reldef WHERE view_id=?1 AND src_def=?2 ORDER BY tgt_def",
                                    c.id(1), comp.def);
         s.step();)
        w.row().col("FlPlnCmpntDefTgtID", s.integer(0));
    return w.str();
}

std::string getFilePlanComponentPrimaryViewId(Call& c) {
    Component comp = needComponent(c.db(), c.id(0));
    // Taken from the definition, so it may differ from the view in which the component was
    // actually filed; 0 means that none is set.
    return num(c.db().integer("SELECT prm_view FROM definition WHERE id=?1", comp.def).value_or(0));
}

std::string openContentStreamForWrite(Call& c) {
    needComponent(c.db(), c.id(0));
    if (!hostBy(c.db(), "id", num(c.id(1)))) fail(codes::unknownId, "Unknown record host " + num(c.id(1)));
    // The open mark and the content are left to the table's defaults. needOpenStream looks for
    // open=1, and appending to a null content would give null, so those defaults must be 1 and a
    // non-null text.
    c.db().run("INSERT INTO stream(comp_id, host_id, name) VALUES(?1, ?2, ?3)", c.id(0), c.id(1), c.str(2));
    // Has to follow the insert directly, as another insert on this connection would change the
    // last id.
    return num(c.db().lastId());
}

// Guards both writing and closing: a stream is usable from openContentStreamForWrite until
// closeContentStream.
void needOpenStream(Call& c) {
    if (!c.db().integer("SELECT 1 FROM stream WHERE id=?1 AND open=1", c.id(0)))
        fail(codes::unknownId, "Unknown or closed content stream " + num(c.id(0)));
}

std::string writeContentStream(Call& c) {
    needOpenStream(c);
    // Each call appends, so a large content can be sent in pieces, which must arrive in order.
    c.db().run("UPDATE stream SET content = content || ?1 WHERE id=?2", c.str(1), c.id(0));
    return {};
}

std::string closeContentStream(Call& c) {
    needOpenStream(c);
    // The row and its content stay; only the mark changes. A second close fails, because the
    // stream no longer counts as open.
    c.db().run("UPDATE stream SET open=0 WHERE id=?1", c.id(0));
    return {};
}

}  // namespace

// Ties each operation name to its handler. Handlers fetch their arguments by position, as in
// c.id(0) or c.xml(1), so the order of a parameter list here and the indexes in its handler must
// change together.
void filePlanComponentOperations(Table& t) {
    const char* fc = "FilePlanComponentControllerEJB";
    t.add(fc, "addPermissions", {L("filePlanComponentID"), S("permissionList")}, R::Text, addPermissions);
    t.add(fc, "getPermissionList", {L("filePlanComponentID"), L("recordHostID"), L("filePlanCompDefinitionID")},
          R::Text, getPermissionList);
    t.add(fc, "getFilePlanComponentById", {L("filePlanComponentId")}, R::Text, getFilePlanComponentById);
    t.add(fc, "getFilePlanComponentField", {L("filePlanComponentId"), S("fieldName"), B("includeInherited")}, R::Text,
          getFilePlanComponentField);
    t.add(fc, "getFullPathById", {L("fileComponentId"), L("viewId")}, R::Text, getFullPathById);
    t.add(fc, "getFilePlanComponentIdByFullPath", {S("fullPath")}, R::Number, getFilePlanComponentIdByFullPath);
    t.add(fc, "addComponentDefinition", {S("compDefName"), N("compDefType"), L("prmViewID")}, R::Number,
          addComponentDefinition);
    t.add(fc, "getTargetList", {L("filePlanViewId"), L("filePlanComponentId"), N("blockStart"), N("blockSize")},
          R::Text, getTargetList);
    t.add(fc, "getSourceList", {L("filePlanViewId"), L("filePlanComponentId"), N("blockStart"), N("blockSize")},
          R::Text, getSourceList);
    t.add(fc, "addFilePlanComponent", {L("definitionId"), S("filePlanXml"), L("parentFilePlanCompID")}, R::Number,
          addFilePlanComponent);
    t.add(fc, "deleteFilePlanComponent", {L("filePlanComponentId"), N("mode")}, R::Void, deleteFilePlanComponent);
    t.add(fc, "addTarget", {L("filePlanComponentId"), S("targetList")}, R::Void, addTarget);
    t.add(fc, "supercede", {S("filePlanComponentList"), D("supercedeDate")}, R::Void, supercede);
    t.add(fc, "getAutoClassifyString", {S("autoClassifyProg"), S("objectToAutoClassify")}, R::Text,
          getAutoClassifyString);
    t.add(fc, "getAllowedTargetList", {L("filePlanComponentId"), L("filePlanViewId")}, R::Text, getAllowedTargetList);
    t.add(fc, "getEffectiveUserPermissionsList", {L("filePlanComponentID")}, R::Text, getEffectiveUserPermissionsList);
    t.add(fc, "getFilePlanComponentStructure", {L("definitionId")}, R::Text, getFilePlanComponentStructure);
    t.add(fc, "getFilePlanComponentPrimaryViewId", {L("filePlanComponentId")}, R::Number,
          getFilePlanComponentPrimaryViewId);
    t.add(fc, "getFilePlanComponentsWithChangedPermissions", {L("recordHostID"), N("blockStart"), N("blockSize")},
          R::Text, getFilePlanComponentsWithChangedPermissions);
    t.add(fc, "writeContentStream", {L("streamId"), S("content")}, R::Void, writeContentStream);
    t.add(fc, "openContentStreamForWrite", {L("fpcId"), L("hostId"), S("contentName")}, R::Text,
          openContentStreamForWrite);
    t.add(fc, "closeContentStream", {L("streamId")}, R::Void, closeContentStream);
}

}  // namespace engine::ops
