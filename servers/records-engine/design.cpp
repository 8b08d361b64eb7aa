// The design services: component design (profiles, defaults, pick lists), definitions and
// file plan design (views, relationship definitions).

#include "servers/records-engine/operations.h"

namespace engine::ops {

namespace {

// Matched here rather than by an IN list, which would build a temporary table per call.
bool grantedTo(Store& db, const char* grants, const char* column, I id, const std::set<I>& who) {
    // A table or column name cannot be bound as a parameter, so both are joined into the text and
    // only the id is bound. Callers must pass fixed names, as designListForUser does, and never
    // request text.
    for (Statement s = db.query(std::string("SELECT principal_id FROM ") + grants + " WHERE " + column + "=?1", id);
         s.step();)
        if (who.count(s.integer(0))) return true;
    return false;
}

// Argument 0 is the user and argument 1 the definition. An administrator gets each row of the
// definition; for others each row costs one more query on its grants. With who = {5, 9}, a profile
// granted to 9 alone is listed, and one without grants is left out.
std::string designListForUser(Call& c, const char* table, const char* grants, const char* grantColumn,
                              const char* idCol, const char* nameCol) {
    I user = userArg(c, 0);
    bool all = isAdmin(c.db(), user);
    std::set<I> who = principalsForUser(c, c.id(0));
    ListWriter w;
    for (Statement s =
             c.db().query(std::string("SELECT id, name FROM ") + table + " WHERE def_id=?1 ORDER BY id", c.id(1));
         s.step();)
        if (all || grantedTo(c.db(), grants, grantColumn, s.integer(0), who))
            w.row().col(idCol, s.integer(0)).col(nameCol, s.text(1));
    return w.str();
}

// Pairs the table with its own grant table and that table's id column; the three must belong
// together, or the grants of one kind would be matched against ids of the other.
std::string getProfileListForUserGroup(Call& c) {
    return designListForUser(c, "profile", "profile_grant", "profile_id", "FlPlnCmpntPrflDefID", "FlPlnCmpntPrflDefNm");
}
std::string getDefaultListForUserGroup(Call& c) {
    return designListForUser(c, "defaults", "default_grant", "default_id", "FlPlnCmpntDfltID", "FlPlnCmpntDfltNm");
}

// The id is looked up first, so that an unknown profile is a fault while a profile without entries
// is an image without rows. getProfileById relies on that fault for its own query.
std::string profileImage(Store& db, I id) {
    if (!db.integer("SELECT 1 FROM profile WHERE id=?1", id)) fail(codes::unknownId, "Unknown profile " + num(id));
    ListWriter w("Fields", "Field");
    for (Statement s =
             db.query("SELECT attr_no, disp, typ, styl, ord FROM profile_entry WHERE profile_id=?1 ORDER BY ord", id);
         s.step();)
        w.row()
            .col("FlPlnCmpntAttrDefNo", s.integer(0))
            .col("PrflCtrlDsplyNm", s.text(1))
            .col("PrflCtrlTyp", s.integer(2))
            .col("PrflCtrlStyl", s.integer(3))
            .col("PrflCtrlOrd", s.integer(4));
    return w.str();
}

// Gives one row per attribute, not per stored value: the attribute numbers are gathered first,
// then the values of each are read in their ord. The definition id read here is needed again below
// to look up whether an attribute is multi-valued.
std::string defaultImage(Store& db, I id) {
    auto def = db.integer("SELECT def_id FROM defaults WHERE id=?1", id);
    if (!def) fail(codes::unknownId, "Unknown defaults set " + num(id));
    ListWriter w("Fields", "Field");
    std::vector<I> numbers;
    // Sorted by rowid and not by number, to follow the order in which the values were stored. The
    // numbers are collected before the inner queries start, so this statement is finished by then.
    for (Statement s = db.query("SELECT DISTINCT attr_no FROM default_value WHERE default_id=?1 ORDER BY rowid", id);
         s.step();)
        numbers.push_back(s.integer(0));
    for (I no : numbers) {
        std::vector<std::string> values;
        for (Statement s =
                 db.query("SELECT text FROM default_value WHERE default_id=?1 AND attr_no=?2 ORDER BY ord", id, no);
             s.step();)
            values.push_back(s.text(0));
        // Whether an attribute holds several values is stated by the definition, not by how many
        // are stored. A number the definition does not have counts as single-valued.
        bool multi = db.integer("SELECT multi FROM attr_def WHERE def_id=?1 AND no=?2", *def, no).value_or(0) != 0;
        w.row().col("FlPlnCmpntAttrDefNo", no);
        // A multi-valued attribute keeps its values apart even when there is just one; a
        // single-valued one gets whatever is stored joined into one text.
        if (multi) w.values(values);
        else w.text(joined(values));
    }
    return w.str();
}

std::string getProfileImageById(Call& c) { return profileImage(c.db(), c.id(0)); }
std::string getDefaultImageById(Call& c) { return defaultImage(c.db(), c.id(0)); }

// The image travels as one more field beside the name and ids, so a client gets the profile and
// its entries in one call.
std::string getProfileById(Call& c) {
    I id = c.id(0);
    std::string image = profileImage(c.db(), id);
    Statement s = c.db().query("SELECT name, def_id FROM profile WHERE id=?1", id);
    // The result of the step needs no test: profileImage has already failed for an unknown id, and
    // both reads run inside the one transaction that Engine::answerFor opens around the operation.
    s.step();
    return columnFields({{"FlPlnCmpntPrflDefID", num(id)},
                         {"FlPlnCmpntPrflDefNm", s.text(0)},
                         {"FlPlnCmpntDefID", num(s.integer(1))},
                         {"PrflDefImage", image}});
}

// Built like getProfileById: defaultImage must come first, because its check for an unknown id is
// what lets the query below read its row untested.
std::string getDefaultById(Call& c) {
    I id = c.id(0);
    std::string image = defaultImage(c.db(), id);
    Statement s = c.db().query("SELECT name, def_id FROM defaults WHERE id=?1", id);
    s.step();
    return columnFields({{"FlPlnCmpntDfltID", num(id)},
                         {"FlPlnCmpntDfltNm", s.text(0)},
                         {"FlPlnCmpntDefID", num(s.integer(1))},
                         {"DefaultImage", image}});
}

// Lists the profiles of all definitions and looks at no grants, unlike getProfileListForUserGroup;
// the definition id is therefore part of each row.
std::string getProfileList(Call& c) {
    ListWriter w;
    for (Statement s = c.db().query("SELECT id, name, def_id FROM profile ORDER BY id"); s.step();)
        w.row()
            .col("FlPlnCmpntPrflDefID", s.integer(0))
            .col("FlPlnCmpntPrflDefNm", s.text(1))
            .col("FlPlnCmpntDefID", s.integer(2));
    return w.str();
}

std::string getDefaultList(Call& c) {
    ListWriter w;
    for (Statement s = c.db().query("SELECT id, name, def_id FROM defaults ORDER BY id"); s.step();)
        w.row()
            .col("FlPlnCmpntDfltID", s.integer(0))
            .col("FlPlnCmpntDfltNm", s.text(1))
            .col("FlPlnCmpntDefID", s.integer(2));
    return w.str();
}

// A missing attribute reads as an empty text, which atol turns into 0, and atol also stops at the
// first character that is no digit, so "12x" is taken as 12. needDefinition has to refuse what
// does not exist; its outcome is not looked at here.
I imageDefinition(Call& c, const XmlNode& x) {
    I def = std::atol(x.attrOr("FlPlnCmpntDefID").c_str());
    needDefinition(c.db(), def);
    return def;
}

std::string addProfile(Call& c) {
    XmlNode x = c.xml(0);
    I def = imageDefinition(c, x);
    c.db().run("INSERT INTO profile(name, def_id) VALUES(?1, ?2)", x.attrOr("FlPlnCmpntPrflDefNm"), def);
    // Read before the entries go in: each further insert would move the last id on to a row of
    // another table.
    I id = c.db().lastId();
    // Counts every field, also those that bring their own order. Three fields of which only the
    // second says PrflCtrlOrd="10" are stored with 1, 10 and 3.
    int ord = 0;
    for (const XmlNode& f : x.children) {
        ++ord;
        c.db().run(
            "INSERT INTO profile_entry(profile_id, ord, attr_no, disp, typ, styl) VALUES(?1, ?2, ?3, ?4, ?5, ?6)", id,
            std::atoi(f.attrOr("PrflCtrlOrd", num(ord)).c_str()), std::atol(f.attrOr("FlPlnCmpntAttrDefNo").c_str()),
            f.attrOr("PrflCtrlDsplyNm"), std::atol(f.attrOr("PrflCtrlTyp", "1").c_str()),
            std::atol(f.attrOr("PrflCtrlStyl", "0").c_str()));
    }
    return num(id);
}

// Stores one row per value, numbered from 0 within its attribute. Nothing is kept if a later
// insert fails, since the transaction around the operation is committed only after the handler has
// returned.
std::string addDefault(Call& c) {
    XmlNode x = c.xml(0);
    I def = imageDefinition(c, x);
    c.db().run("INSERT INTO defaults(name, def_id) VALUES(?1, ?2)", x.attrOr("FlPlnCmpntDfltNm"), def);
    I id = c.db().lastId();
    for (const XmlNode& f : x.children) {
        I no = std::atol(f.attrOr("FlPlnCmpntAttrDefNo").c_str());
        std::vector<std::string> values;
        // A field without child elements is a single value, its own text, even when that is empty.
        // With children each child's text is a value and the field's own text is ignored: children
        // "a" and "b" become ord 0 and 1.
        if (f.children.empty()) values.push_back(f.text());
        for (const XmlNode& v : f.children) values.push_back(v.text());
        // OR REPLACE makes a row that collides with a stored one take its place instead of failing
        // the call, so of two such values the later one in the document counts.
        for (std::size_t i = 0; i < values.size(); ++i)
            c.db().run("INSERT OR REPLACE INTO default_value(default_id, attr_no, ord, text) VALUES(?1, ?2, ?3, ?4)",
                       id, no, static_cast<I>(i), values[i]);
    }
    return num(id);
}

// Shared by profiles and defaults: table serves both the lookup and the wording of the fault. It
// returns an empty text because its two operations are registered as Void, for which Engine::soap
// writes no result element.
std::string grantList(Call& c, const char* table, const char* grants, const char* column) {
    I id = c.id(0);
    if (!c.db().integer(std::string("SELECT 1 FROM ") + table + " WHERE id=?1", id))
        fail(codes::unknownId, std::string("Unknown ") + table + " " + num(id));
    XmlNode list = c.xml(1);
    for (const XmlNode& item : list.children) {
        std::string name = item.attrOr("UsrGrpNm");
        // Names are resolved one by one while grants are already being written. An unknown name
        // still leaves none of them behind, because the exception passes the commit in
        // Engine::answerFor.
        auto who = principalByName(c, name);
        if (!who) fail(codes::unknownId, "Unknown user or group " + name);
        // OR IGNORE drops a row that collides with a grant already there, so a repeated name does
        // not fail the whole list.
        c.db().run(std::string("INSERT OR IGNORE INTO ") + grants + "(" + column + ", principal_id) VALUES(?1, ?2)", id,
                   *who);
    }
    return {};
}

std::string addProfileListForUserGroup(Call& c) { return grantList(c, "profile", "profile_grant", "profile_id"); }
std::string addDefaultListForUserGroup(Call& c) { return grantList(c, "defaults", "default_grant", "default_id"); }

// The statement must select id, name and kind in this order and take the id as its only parameter.
// An id that matches nothing gives an empty list, not a fault.
std::string principalRows(Store& db, const std::string& sql, I id) {
    ListWriter w;
    for (Statement s = db.query(sql, id); s.step();)
        w.row().col("UsrGrpID", s.integer(0)).col("UsrGrpNm", s.text(1)).col("UsrGrpTyp", s.integer(2));
    return w.str();
}

// The inner join leaves out a grant whose principal is no longer in the table, so each row has a
// name and a kind.
std::string getUserGroupListByProfileId(Call& c) {
    return principalRows(c.db(),
                         "SELECT p.id, p.name, p.kind FROM profile_grant g JOIN principal p ON p.id = g.principal_id "
                         "WHERE g.profile_id=?1 ORDER BY p.id",
                         c.id(0));
}
std::string getUserGroupListByDefaultId(Call& c) {
    return principalRows(c.db(),
                         "SELECT p.id, p.name, p.kind FROM default_grant g JOIN principal p ON p.id = g.principal_id "
                         "WHERE g.default_id=?1 ORDER BY p.id",
                         c.id(0));
}

// Reads the whole result before blockOf cuts the wanted block out of it, so a small block of a
// long list costs as much reading as the full list. The statement must yield id and value in that
// order.
std::string pickEntries(Store& db, const std::string& sql, I list, I start, I size) {
    std::vector<std::pair<I, std::string>> rows;
    for (Statement s = db.query(sql, list); s.step();) rows.emplace_back(s.integer(0), s.text(1));
    ListWriter w;
    for (const auto& [id, value] : blockOf(rows, start, size))
        w.row().col("PckLstEntID", id).col("PckLstEntVal", value);
    return w.str();
}

// The fixed order by id is what lets blocks fetched by separate calls follow on from each other
// without gaps or repeats, as long as the list is unchanged.
std::string getPickListEntryList(Call& c) {
    return pickEntries(c.db(), "SELECT id, value FROM pick_entry WHERE list_id=?1 ORDER BY id", c.id(0), c.id(1),
                       c.id(2));
}

std::string getPickListEntryListForUser(Call& c) {
    I user = userArg(c, 1);
    // An administrator is answered before pick_restrict is read. The same empty list is what a
    // user gets for whom no entry is named, so the two cannot be told apart from the answer.
    if (isAdmin(c.db(), user)) return "<List/>";
    std::set<I> who = principalsForUser(c, c.id(1));
    // The join needs both the list and the entry id, because addPickListEntry numbers entries per
    // list and entry 1 can exist in many. DISTINCT matters when a user matches through several
    // principals: an entry named for both 5 and 9 is listed once. The ids are joined into the text
    // as their number varies; they are integers from a set, not request text.
    return pickEntries(
        c.db(),
        "SELECT DISTINCT e.id, e.value FROM pick_restrict r JOIN pick_entry e ON e.list_id = r.list_id AND "
        "e.id = r.entry_id WHERE r.list_id=?1 AND r.principal_id IN (" +
            inList(who) + ") ORDER BY e.id",
        c.id(0), 0, 0);
}

std::string getPickListList(Call& c) {
    std::vector<std::pair<I, std::string>> rows;
    for (Statement s = c.db().query("SELECT id, name FROM picklist ORDER BY id"); s.step();)
        rows.emplace_back(s.integer(0), s.text(1));
    ListWriter w;
    for (const auto& [id, name] : blockOf(rows, c.id(0), c.id(1))) w.row().col("PckLstID", id).col("PckLstNm", name);
    return w.str();
}

std::string addPickList(Call& c) {
    XmlNode x = c.xml(0);
    // The name may come as the PckLstNm attribute or, without that, as the text of the element
    // itself. Only an empty outcome of both is refused.
    std::string name = x.attrOr("PckLstNm", x.text());
    if (name.empty()) fail(codes::valueMissing, "A pick list needs a name (PckLstNm)");
    c.db().run("INSERT INTO picklist(name, dtype) VALUES(?1, ?2)", name, c.id(1));
    return num(c.db().lastId());
}

std::string addPickListEntry(Call& c) {
    I list = c.id(0);
    if (!c.db().integer("SELECT 1 FROM picklist WHERE id=?1", list))
        fail(codes::unknownId, "Unknown pick list " + num(list));
    // Entry ids count within their list: with entries 1, 2 and 5 the next is 6, and an empty list
    // starts at 1. The engine runs operations one at a time, so no other call can take the number
    // between this read and the insert.
    I id = c.db().integer("SELECT coalesce(max(id), 0) + 1 FROM pick_entry WHERE list_id=?1", list).value_or(1);
    c.db().run("INSERT INTO pick_entry(list_id, id, value) VALUES(?1, ?2, ?3)", list, id, c.str(1));
    return num(id);
}

// Definitions.

std::string definitionRow(ListWriter& w, Statement& s) {
    w.row()
        .col("FlPlnCmpntDefID", s.integer(0))
        .col("FlPlnCmpntDefNm", s.text(1))
        .col("FlPlnCmpntDefTyp", s.integer(2))
        .col("PrmViewID", s.integer(3));
    return {};
}

// x
std::string getComponentDefinitionList(Call& c) {
    ListWriter w;
    for (Statement s = c.db().query("SELECT id, name, type, prm_view FROM definition ORDER BY id"); s.step();)
        definitionRow(w, s);
    // The tree reads this list only from a document with two top-level nodes: keep the declaration.
    return "<?xml version=\"1.0\"?>" + w.str();
}

// Uses the same row as the list, but in a Fields document. The step must come before
// definitionRow, which reads the statement's current row and does not advance it.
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
    // The whole structure is read and filtered, rather than one row queried, so that an attribute
    // looks the same here as in getAttributeDefinitionByCompDefID, which writes its rows from the
    // same two functions.
    for (const AttrDef& a : structureOf(c.db(), *def))
        if (a.id == c.id(0)) structureRow(w, a, true);
    return w.str();
}

std::string getAttributeDefinitionByCompDefID(Call& c) {
    // Without this check an unknown definition would give the same empty list as one that has no
    // attributes.
    needDefinition(c.db(), c.id(0));
    ListWriter w("Fields", "Field");
    for (const AttrDef& a : structureOf(c.db(), c.id(0))) structureRow(w, a, true);
    return w.str();
}

}  // namespace

// Stands outside the unnamed namespaces and so can be called from other source files, unlike the
// other handlers here. The view is checked before the name, so a call wrong in both is told of the
// view.
std::string addComponentDefinition(Call& c) {
    needView(c.db(), c.id(2));
    if (c.str(0).empty()) fail(codes::valueMissing, "A component definition needs a name");
    c.db().run("INSERT INTO definition(name, type, prm_view) VALUES(?1, ?2, ?3)", c.str(0), c.id(1), c.id(2));
    return num(c.db().lastId());
}

namespace {

// Writes only what the element carries: an attribute that is absent keeps its stored value, one
// that is present but empty is written as empty. An element with just AttrCntrlMsk thus changes
// one column. The row must exist already, since an UPDATE that finds no row passes without an
// error.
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
    // The element's text is the default value. Empty text counts as not given and leaves the
    // stored default as it is.
    if (!f.text().empty()) c.db().run("UPDATE attr_def SET default_text=?1 WHERE id=?2", f.text(), id);
}

// Accepts the field itself or a Fields element around it, of which only the first child is used.
// The reference points into x, so x has to outlive it; callers keep the parsed document in a local
// variable and must not pass a temporary.
const XmlNode& fieldOf(const XmlNode& x) { return x.local == "Fields" && !x.children.empty() ? x.children.front() : x; }

std::string addAttributeDefinition(Call& c) {
    XmlNode x = c.xml(0);
    const XmlNode& f = fieldOf(x);
    // The definition id may stand on the field or on the element around it; the field's own value
    // wins.
    I def = std::atol(f.attrOr("FlPlnCmpntDefID", x.attrOr("FlPlnCmpntDefID")).c_str());
    needDefinition(c.db(), def);
    std::string col = f.attrOr("FlPlnCmpntAttrDefColNm");
    if (col.empty()) fail(codes::valueMissing, "An attribute definition needs a column name");
    I ord = c.db().integer("SELECT coalesce(max(ord), 0) + 1 FROM attr_def WHERE def_id=?1", def).value_or(1);
    I no = std::atol(f.attrOr("FlPlnCmpntAttrDefNo", "0").c_str());
    // A missing number or 0 asks for one to be chosen, from 1000 up. The inner max is the
    // aggregate over the rows, the outer picks the larger of two values: a highest number of 12
    // gives 1000, a highest of 1000 gives 1001, and no attributes at all give 1000.
    if (no == 0)
        no = c.db()
                 .integer("SELECT max(coalesce(max(no), 0) + 1, 1000) FROM attr_def WHERE def_id=?1", def)
                 .value_or(1000);
    // Without this catch Engine::soap would report the refused insert as a general store failure;
    // here it is answered as a name that is taken.
    try {
        c.db().run("INSERT INTO attr_def(def_id, no, col, dtype, ord) VALUES(?1, ?2, ?3, 6, ?4)", def, no, col, ord);
    } catch (const StoreError&) {
        fail(codes::nameExists, "Attribute " + col + " exists already in definition " + num(def));
    }
    I id = c.db().lastId();
    // Comes after the insert because writeAttrDef only updates. The data type 6 given above holds
    // only until FlPlnCmpntAttrDefDatTyp, if present, replaces it.
    writeAttrDef(c, id, f);
    return num(id);
}

std::string updateAttributeDefinition(Call& c) {
    // Checked first because updating a missing row would change nothing and still look like
    // success.
    if (!c.db().integer("SELECT 1 FROM attr_def WHERE id=?1", c.id(0)))
        fail(codes::unknownId, "Unknown attribute definition " + num(c.id(0)));
    XmlNode x = c.xml(1);
    writeAttrDef(c, c.id(0), fieldOf(x));
    return {};
}

std::string viewRow(ListWriter& w, Statement& s) {
    w.row().col("FlPlnViewID", s.integer(0)).col("FlPlnViewNm", s.text(1)).col("FlPlnViewTyp", s.integer(2));
    return {};
}

std::string getFilePlanViewList(Call& c) {
    ListWriter w;
    std::string sql = "SELECT id, name, type FROM view";
    // An argument that is empty or left out reads as false in Call::flag, so such a call lists all
    // views.
    if (c.flag(0)) sql += " WHERE root_nav=1";
    for (Statement s = c.db().query(sql + " ORDER BY id"); s.step();) viewRow(w, s);
    return w.str();
}

// Presents the three columns of a view as if they were attributes of a component, each a row with
// its value as text. The negative numbers keep them apart from those addAttributeDefinition
// chooses, which start at 1000.
std::string getFilePlanViewByID(Call& c) {
    Statement s = c.db().query("SELECT name, type, root_nav FROM view WHERE id=?1", c.id(0));
    if (!s.step()) fail(codes::unknownId, "Unknown file plan view " + num(c.id(0)));
    ListWriter w("Fields", "Field");
    w.row()
        .col("FlPlnCmpntAttrDefNo", -1)
        .col("FlPlnCmpntAttrDefColNm", "FlPlnViewNm")
        .col("FlPlnCmpntAttrDefCapt", "Name")
        .text(s.text(0));
    w.row()
        .col("FlPlnCmpntAttrDefNo", -2)
        .col("FlPlnCmpntAttrDefColNm", "FlPlnViewTyp")
        .col("FlPlnCmpntAttrDefCapt", "Kind")
        .text(num(s.integer(1)));
    w.row()
        .col("FlPlnCmpntAttrDefNo", -3)
        .col("FlPlnCmpntAttrDefColNm", "FlPlnViewRootNav")
        .col("FlPlnCmpntAttrDefCapt", "Root of navigation")
        .text(num(s.integer(2)));
    return w.str();
}

// relDefRow reads these columns by position, so the two must change together. The text ends before
// any WHERE or ORDER BY, which each caller adds. The inner join drops a relationship definition
// whose view does not exist.
const char* kRelDefSelect =
    "SELECT r.id, v.id, v.name, v.type, r.src_def, r.tgt_def FROM reldef r JOIN view v ON v.id = r.view_id";

void relDefRow(ListWriter& w, Statement& s, bool withId) {
    w.row();
    if (withId) w.col("FlPlnRelDefID", s.integer(0));
    w.col("FlPlnViewID", s.integer(1))
        .col("FlPlnViewNm", s.text(2))
        .col("FlPlnViewTyp", s.integer(3))
        .col("FlPlnCmpntDefSrcID", s.integer(4))
        .col("FlPlnCmpntDefTgtID", s.integer(5));
}

// The rows leave out the relationship definition's own id, which the other two readers include.
std::string getRelationshipDefinitionListByFPViewID(Call& c) {
    ListWriter w;
    for (Statement s = c.db().query(std::string(kRelDefSelect) + " WHERE r.view_id=?1 ORDER BY r.id", c.id(0));
         s.step();)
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
    XmlNode x = c.xml(0);
    I view = std::atol(x.attrOr("FlPlnViewID").c_str()), src = std::atol(x.attrOr("FlPlnCmpntDefSrcID").c_str()),
      tgt = std::atol(x.attrOr("FlPlnCmpntDefTgtID").c_str());
    // All three are checked before the insert, view first, so that the fault names the part that
    // is unknown.
    needView(c.db(), view);
    needDefinition(c.db(), src);
    needDefinition(c.db(), tgt);
    // Adding a combination that exists already is no error: the insert is ignored and the id of
    // the row found is returned. The id is selected again because an ignored insert would leave
    // the store's last id at some earlier row.
    c.db().run("INSERT OR IGNORE INTO reldef(view_id, src_def, tgt_def) VALUES(?1, ?2, ?3)", view, src, tgt);
    return num(*c.db().integer("SELECT id FROM reldef WHERE view_id=?1 AND src_def=?2 AND tgt_def=?3", view, src, tgt));
}

std::string addFilePlanView(Call& c) {
    XmlNode x = c.xml(0);
    std::string name = x.attrOr("FlPlnViewNm");
    if (name.empty()) fail(codes::valueMissing, "A file plan view needs a name (FlPlnViewNm)");
    if (name.find('/') != std::string::npos) fail(codes::badArgument, "A view name may not hold \"/\"");
    // The navigation flag is stored as 0 or 1 whatever number came in, so "5" becomes 1;
    // getFilePlanViewList looks for exactly 1 and would miss other values.
    c.db().run("INSERT INTO view(name, type, root_nav) VALUES(?1, ?2, ?3)", name,
               std::atol(x.attrOr("FlPlnViewTyp", "1").c_str()),
               std::atol(x.attrOr("FlPlnViewRootNav", "0").c_str()) != 0 ? 1 : 0);
    return num(c.db().lastId());
}

}  // namespace

// The order of the parameters is a contract with the handlers, which fetch arguments by index:
// swapping two here would hand each the other's value. The names count too, since argumentsOf
// looks for a missing argument by name and the service description publishes them.
void componentDesignOperations(Table& t) {
    const char* cd = "ComponentDesignControllerEJB";
    t.add(cd, "getDefaultList", {}, R::Text, getDefaultList);
    t.add(cd, "getProfileList", {}, R::Text, getProfileList);
    t.add(cd, "getDefaultById", {L("defaultId")}, R::Text, getDefaultById);
    t.add(cd, "getProfileById", {L("profileId")}, R::Text, getProfileById);
    t.add(cd, "addPickListEntry", {L("pickListId"), S("value")}, R::Text, addPickListEntry);
    t.add(cd, "addDefault", {S("xml")}, R::Text, addDefault);
    t.add(cd, "addProfile", {S("xml")}, R::Text, addProfile);
    t.add(cd, "addPickList", {S("strXML"), N("dataType")}, R::Text, addPickList);
    t.add(cd, "getPickListEntryList", {L("pickListId"), N("blockStart"), N("blockSize")}, R::Text,
          getPickListEntryList);
    t.add(cd, "getPickListList", {N("blockStart"), N("blockSize")}, R::Text, getPickListList);
    t.add(cd, "getPickListEntryListForUser", {L("pickListId"), L("userId")}, R::Text, getPickListEntryListForUser);
    t.add(cd, "getProfileListForUserGroup", {L("userId"), L("definitionId")}, R::Text, getProfileListForUserGroup);
    t.add(cd, "getDefaultListForUserGroup", {L("userId"), L("definitionId")}, R::Text, getDefaultListForUserGroup);
    t.add(cd, "addDefaultListForUserGroup", {L("defaultId"), S("xml")}, R::Void, addDefaultListForUserGroup);
    t.add(cd, "addProfileListForUserGroup", {L("profileId"), S("xml")}, R::Void, addProfileListForUserGroup);
    t.add(cd, "getUserGroupListByProfileId", {L("profileId")}, R::Text, getUserGroupListByProfileId);
    t.add(cd, "getUserGroupListByDefaultId", {L("defaultId")}, R::Text, getUserGroupListByDefaultId);
    t.add(cd, "getProfileImageById", {L("profileId")}, R::Text, getProfileImageById);
    t.add(cd, "getDefaultImageById", {L("defaultId")}, R::Text, getDefaultImageById);
}

// Handlers that return an id still return it as text; registering them as Number changes the type
// the service description gives the result. The one update has no result at all.
void definitionOperations(Table& t) {
    const char* df = "DefinitionControllerEJB";
    t.add(df, "getAttributeDefinitionByID", {L("attributeDefID")}, R::Text, getAttributeDefinitionByID);
    t.add(df, "getAttributeDefinitionByCompDefID", {L("compDefDefID")}, R::Text, getAttributeDefinitionByCompDefID);
    t.add(df, "addComponentDefinition", {S("compDefName"), N("compDefType"), L("prmViewID")}, R::Number,
          addComponentDefinition);
    t.add(df, "getComponentDefinitionList", {}, R::Text, getComponentDefinitionList);
    t.add(df, "addAttributeDefinition", {S("str")}, R::Number, addAttributeDefinition);
    t.add(df, "updateAttributeDefinition", {L("attrDefID"), S("strXML")}, R::Void, updateAttributeDefinition);
    t.add(df, "getComponentDefinitionById", {L("filePlanCompDefId")}, R::Text, getComponentDefinitionById);
}

// The service name must equal the last word of the namespace a request comes with, or Engine::soap
// does not find the operation.
void filePlanDesignOperations(Table& t) {
    const char* fd = "FilePlanDesignControllerEJB";
    t.add(fd, "addRelationshipDefinition", {S("relationshipDefinitionXML")}, R::Number, addRelationshipDefinition);
    t.add(fd, "getRelationshipDefinitionList", {}, R::Text, getRelationshipDefinitionList);
    t.add(fd, "getRelationshipDefinitionByID", {L("relationshipDefinitionID")}, R::Text, getRelationshipDefinitionByID);
    t.add(fd, "getFilePlanViewByID", {L("filePlanViewID")}, R::Text, getFilePlanViewByID);
    t.add(fd, "addFilePlanView", {S("filePlanViewXML")}, R::Number, addFilePlanView);
    t.add(fd, "getFilePlanViewList", {B("onlyRootNavigation")}, R::Text, getFilePlanViewList);
    t.add(fd, "getRelationshipDefinitionListByFPViewID", {L("filePlanViewID")}, R::Text,
          getRelationshipDefinitionListByFPViewID);
}

}  // namespace engine::ops
