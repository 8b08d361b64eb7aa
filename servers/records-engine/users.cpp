// The tools, user and records operations services.

#include "servers/records-engine/operations.h"

namespace engine::ops {

namespace {

// The user id comes from the session, not from the arguments, so a caller cannot write an entry
// under another user's id. The component is checked before the insert.
std::string addAuditEntry(Call& c) {
    needComponent(c.db(), c.id(0));
    c.db().run("INSERT INTO audit(comp_id, action, text, user_id, at) VALUES(?1, ?2, ?3, ?4, ?5)", c.id(0), c.id(1),
               c.str(2), c.session().userId, today(true));
    return {};
}

// Users and groups.

std::string getUserActionMask(Call& c) { return num(actionMask(c.db(), c.session().userId)); }

std::string getuserid(Call& c) { return num(c.session().userId); }

// Kind 1 is a user, kind 2 a group. The kind is part of the lookup, so a group's id given to
// getUserById fails as an unknown user instead of answering with the group's fields.
std::string principalFields(Call& c, I id, int kind) {
    // A principal without a host has NULL in host_id; coalesce turns it back into the 0 that
    // addPrincipal took for it.
    Statement s = c.db().query(
        "SELECT name, coalesce(host_id, 0), action_mask, all_hosts FROM principal WHERE id=?1 AND kind=?2", id, kind);
    if (!s.step()) fail(codes::unknownId, std::string(kind == 1 ? "Unknown user " : "Unknown group ") + num(id));
    if (kind == 1)
        return columnFields({{"UsrID", num(id)},
                             {"UsrNm", s.text(0)},
                             {"RecHsID", num(s.integer(1))},
                             {"UsrActnMsk", num(s.integer(2))}});
    return columnFields(
        {{"GrpID", num(id)}, {"GrpNm", s.text(0)}, {"RecHsID", num(s.integer(1))}, {"AllHosts", num(s.integer(3))}});
}

std::string getUserById(Call& c) { return principalFields(c, c.id(0), 1); }
std::string getGroupById(Call& c) { return principalFields(c, c.id(0), 2); }

std::string getGroupListByUserId(Call& c) {
    I user = userArg(c, 0);
    if (!c.db().integer("SELECT 1 FROM principal WHERE id=?1 AND kind=1", user))
        fail(codes::unknownId, "Unknown user " + num(user));
    std::set<I> groups = principalsForUser(c, c.id(0));
    // The set may hold the user's own id beside those of the groups, and only groups belong in the
    // answer; the kind=2 in the query holds to the same rule.
    groups.erase(user);
    ListWriter w;
    for (Statement s =
             c.db().query("SELECT id, name FROM principal WHERE kind=2 AND id IN (" + inList(groups) + ") ORDER BY id");
         s.step();)
        w.row().col("GrpID", s.integer(0)).col("GrpNm", s.text(1));
    return w.str();
}

// Reads every matching row first and cuts the asked block out of them afterwards. The order by id
// keeps the blocks of successive calls in line with each other.
std::string principalList(Call& c, int kind) {
    I host = c.id(0);
    std::vector<std::pair<I, std::string>> rows;
    // Host 0 lists the principals of every host. With host 3 only rows whose host_id is 3 match: a
    // principal stored without a host has NULL there, which equals no number, so it shows up only
    // under host 0.
    Statement s =
        c.db().query("SELECT id, name FROM principal WHERE kind=?1 AND (?2 = 0 OR host_id=?2) ORDER BY id", kind, host);
    while (s.step()) rows.emplace_back(s.integer(0), s.text(1));
    ListWriter w;
    for (const auto& [id, name] : blockOf(rows, c.id(1), c.id(2)))
        w.row().col(kind == 1 ? "UsrID" : "GrpID", id).col(kind == 1 ? "UsrNm" : "GrpNm", name);
    return w.str();
}

std::string getUserList(Call& c) { return principalList(c, 1); }
std::string getGroupList(Call& c) { return principalList(c, 2); }

// Creates a user or a group from the XML's attributes and answers its new id. Attributes that are
// left out count as 0, except the name, which must be there and not be empty.
std::string addPrincipal(Call& c, int kind) {
    XmlNode x = c.xml(0);
    std::string name = x.attrOr(kind == 1 ? "UsrNm" : "GrpNm");
    if (name.empty())
        fail(codes::valueMissing, kind == 1 ? "A user needs a name (UsrNm)" : "A group needs a name (GrpNm)");
    // The lookup leaves out the kind on purpose of the name alone: users and groups share one set
    // of names, so a group cannot be added under a user's name.
    if (c.db().integer("SELECT 1 FROM principal WHERE name=?1", name))
        fail(codes::nameExists, name + " exists already");
    I host = std::atol(x.attrOr("RecHsID", "0").c_str());
    // AllHosts is stored as a flag: 0, no number or no attribute gives 0, and any other number,
    // say 5, gives 1.
    Statement s =
        c.db().query("INSERT INTO principal(name, kind, host_id, action_mask, all_hosts) VALUES(?1, ?2, ?3, ?4, ?5)",
                     name, kind, host, std::atol(x.attrOr("UsrActnMsk", "0").c_str()),
                     std::atol(x.attrOr("AllHosts", "0").c_str()) != 0 ? 1 : 0);
    // Replaces the 0 just bound to ?3, so it must come before the step that runs the insert.
    // Readers of the row see 0 again through coalesce.
    if (host == 0) s.bindNull(3);
    s.step();
    I id = c.db().lastId();
    // The password is stored only as its hash, in a second statement that needs the new id. A user
    // added without UsrPwd gets no hash here, and the web login passes over users that have none.
    if (kind == 1 && x.attr("UsrPwd"))
        c.db().run("UPDATE principal SET pwhash=?1 WHERE id=?2", hashPassword(*x.attr("UsrPwd")), id);
    return num(id);
}

std::string addUser(Call& c) { return addPrincipal(c, 1); }
std::string addGroup(Call& c) { return addPrincipal(c, 2); }

// Changes only what the XML names: an attribute that is missing leaves its column as it was, while
// one that is present is written even when it is empty.
std::string updatePrincipal(Call& c, int kind) {
    I id = c.id(0);
    // An UPDATE that matches no row is no error in SQL, so without this check a wrong id would be
    // answered like a change that worked.
    if (!c.db().integer("SELECT 1 FROM principal WHERE id=?1 AND kind=?2", id, kind))
        fail(codes::unknownId, std::string(kind == 1 ? "Unknown user " : "Unknown group ") + num(id));
    XmlNode x = c.xml(1);
    if (const std::string* n = x.attr(kind == 1 ? "UsrNm" : "GrpNm"))
        c.db().run("UPDATE principal SET name=?1 WHERE id=?2", *n, id);
    // A mask that is present but holds no number is stored as 0, which differs from leaving it
    // out.
    if (const std::string* m = x.attr("UsrActnMsk"))
        c.db().run("UPDATE principal SET action_mask=?1 WHERE id=?2", std::atol(m->c_str()), id);
    if (const std::string* p = x.attr("UsrPwd"))
        c.db().run("UPDATE principal SET pwhash=?1 WHERE id=?2", hashPassword(*p), id);
    return {};
}

std::string updateUser(Call& c) { return updatePrincipal(c, 1); }
std::string updateGroup(Call& c) { return updatePrincipal(c, 2); }

// Takes each child of the list as one pair of UsrID and GrpID, whatever the child's element name
// is.
std::string addUserGroupMemberList(Call& c) {
    XmlNode list = c.xml(0);
    for (const XmlNode& item : list.children) {
        // A missing id or one that is no number becomes 0 and is looked up like any other. The two
        // kinds are checked apart, so swapped ids are refused rather than stored the wrong way
        // round.
        I user = std::atol(item.attrOr("UsrID").c_str()), group = std::atol(item.attrOr("GrpID").c_str());
        if (!c.db().integer("SELECT 1 FROM principal WHERE id=?1 AND kind=1", user))
            fail(codes::unknownId, "Unknown user " + num(user));
        if (!c.db().integer("SELECT 1 FROM principal WHERE id=?1 AND kind=2", group))
            fail(codes::unknownId, "Unknown group " + num(group));
        // OR IGNORE passes over a row that would break a uniqueness rule, so naming a pair that is
        // already stored does not fail the call.
        c.db().run("INSERT OR IGNORE INTO membership(user_id, group_id) VALUES(?1, ?2)", user, group);
    }
    return {};
}

// Records operations: charge-outs and reservations, kept as given.

std::string addChargeOut(Call& c) { return num(addItem(c, "chargeout", c.session().userId, c.str(0))); }
// The session's user goes with the item, as for a charge-out; the XML itself is handed on as a
// string.
std::string addReservation(Call& c) { return num(addItem(c, "reservation", c.session().userId, c.str(0))); }
std::string getChargeOutByID(Call& c) { return itemFields(c.db(), "chargeout", "ChrgOutID", c.id(0), "charge-out"); }
std::string getReservationByID(Call& c) {
    return itemFields(c.db(), "reservation", "RsrvtnID", c.id(0), "reservation");
}
// Only those of records the caller may read: each says who holds the record and why.
std::string readableItems(Call& c, const char* kind, const char* idCol) {
    // The lambda is asked about each item and keeps it by its answer; it uses the call by
    // reference, so it must not outlive this one.
    return itemList(c.db(), kind, idCol, std::nullopt, [&c](const XmlNode& x) {
        const I comp = std::atol(x.attrOr("FlPlnCmpntID").c_str());
        // The component must still exist before its rights are asked for: && stops at the first
        // part for an item whose record is gone. An item without FlPlnCmpntID counts as component
        // 0.
        return c.db().integer("SELECT 1 FROM component WHERE id=?1", comp) &&
               (callerMask(c, comp) & qvrrights::kReadItem) != 0;
    });
}
std::string getChargeOutList(Call& c) { return readableItems(c, "chargeout", "ChrgOutID"); }
std::string getReservationList(Call& c) { return readableItems(c, "reservation", "RsrvtnID"); }

}  // namespace

// The parameter list fixes the positions the handler reads by: 0 the component, 1 the action, 2
// the text. Changing the order here means changing the indexes in addAuditEntry.
void toolsOperations(Table& t) {
    t.add("ToolsControllerEJB", "addAuditEntry", {L("filePlanComponentID"), L("action"), S("description")}, R::Void,
          addAuditEntry);
}

// Handlers read their arguments by position, so each list must keep the order its handler expects:
// the update calls take the id at 0 and the XML at 1, the list calls the host at 0 and the block
// at 1 and 2.
void userOperations(Table& t) {
    const char* uc = "UserControllerEJB";
    t.add(uc, "getUserById", {L("userId"), B("checkAccess")}, R::Text, getUserById);
    t.add(uc, "getGroupById", {L("groupId"), B("checkAccess")}, R::Text, getGroupById);
    t.add(uc, "addUserGroupMemberList", {S("xml")}, R::Void, addUserGroupMemberList);
    t.add(uc, "addUser", {S("userXML")}, R::Number, addUser);
    t.add(uc, "addGroup", {S("groupXML")}, R::Number, addGroup);
    t.add(uc, "getGroupListByUserId", {L("userId")}, R::Text, getGroupListByUserId);
    t.add(uc, "getGroupList", {L("hostId"), N("blockStart"), N("blockSize"), N("source")}, R::Text, getGroupList);
    t.add(uc, "getUserList", {L("hostId"), N("blockStart"), N("blockSize"), N("source")}, R::Text, getUserList);
    // One handler serves this name and the next; only the declared result type differs, text here
    // and a number there.
    t.add(uc, "getUserId", {}, R::Text, getuserid);
    t.add(uc, "getuserid", {}, R::Number, getuserid);
    t.add(uc, "getUserActionMask", {}, R::Number, getUserActionMask);
    t.add(uc, "updateUser", {L("userId"), S("userXML")}, R::Void, updateUser);
    t.add(uc, "updateGroup", {L("groupId"), S("groupXML")}, R::Void, updateGroup);
}

// The add calls answer the new item's id as a number. The two lists take no parameters, since
// readableItems narrows them by the caller's own rights.
void recordsOperations(Table& t) {
    const char* ro = "RecordsOperationsControllerEJB";
    t.add(ro, "getChargeOutByID", {L("lChargeOutID")}, R::Text, getChargeOutByID);
    t.add(ro, "getReservationByID", {L("lReservationID")}, R::Text, getReservationByID);
    t.add(ro, "addChargeOut", {S("strXML"), N("enumValidateUserForChargeOut")}, R::Number, addChargeOut);
    t.add(ro, "addReservation", {S("strXML"), N("enumValidateUserForChargeOut")}, R::Number, addReservation);
    t.add(ro, "getReservationList", {}, R::Text, getReservationList);
    t.add(ro, "getChargeOutList", {}, R::Text, getChargeOutList);
}

}  // namespace engine::ops
