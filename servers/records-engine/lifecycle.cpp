// The life cycle design service: disposal authorities, codes, phases and suspensions.

#include "servers/records-engine/operations.h"

namespace engine::ops {

namespace {

// Reads every row of the table and only then lets blockOf cut out the requested block, so a small
// size shortens the answer but not the read. The table and column names are pasted into the SQL
// text, since SQL cannot bind identifiers; callers must pass fixed literals, never text from a
// call.
std::string simpleList(Store& db, const char* table, const char* idCol, const char* nameCol, const char* column,
                       I start, I size) {
    std::vector<std::pair<I, std::string>> rows;
    // The order by id gives each row a stable position. Without it two successive blocks could
    // overlap or miss rows.
    for (Statement s = db.query(std::string("SELECT id, ") + column + " FROM " + table + " ORDER BY id"); s.step();)
        rows.emplace_back(s.integer(0), s.text(1));
    ListWriter w;
    for (const auto& [id, name] : blockOf(rows, start, size)) w.row().col(idCol, id).col(nameCol, name);
    return w.str();
}

// Looks up one row and answers it as two fields, the id and the name. As in simpleList, table and
// column must be literals, while the id is bound. The last argument only words the error, as in
// "Unknown disposal authority 7".
std::string simpleById(Store& db, const char* table, const char* idCol, const char* nameCol, const char* column, I id,
                       const char* what) {
    auto v = db.text(std::string("SELECT ") + column + " FROM " + table + " WHERE id=?1", id);
    // The value is dereferenced below, so this relies on fail not returning.
    if (!v) fail(codes::unknownId, std::string("Unknown ") + what + " " + num(id));
    return columnFields({{idCol, num(id)}, {nameCol, *v}});
}

// Takes the name from the attribute called nameCol, or else from the element's text: for
// LfCclCdNm, both <x LfCclCdNm="A"/> and <x>A</x> store A. Nothing else in the XML is kept.
std::string simpleAdd(Call& c, const char* table, const char* nameCol, const char* column) {
    XmlNode x = c.xml(0);
    std::string name = x.attrOr(nameCol, x.text());
    if (name.empty()) fail(codes::valueMissing, std::string("A name is needed (") + nameCol + ")");
    c.db().run(std::string("INSERT INTO ") + table + "(" + column + ") VALUES(?1)", name);
    // Read straight after the insert, because a further insert through the same store would change
    // the last id.
    return num(c.db().lastId());
}

std::string getDisposalAuthorityList(Call& c) {
    // The operation is registered without parameters, so there is no block to read from the call
    // and zeros are passed as start and size.
    return simpleList(c.db(), "disposal", "DsplAthrtyID", "DsplAthrtyCd", "code", 0, 0);
}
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
    // Checking the code first makes an unknown id an error, which a caller could otherwise not
    // tell from a code without phases.
    if (!c.db().integer("SELECT 1 FROM lc_code WHERE id=?1", c.id(0)))
        fail(codes::unknownId, "Unknown life-cycle management code " + num(c.id(0)));
    return itemList(c.db(), "codephase", "LfCclCdPhsID", c.id(0));
}
std::string getLifeCycleManagementCodePhaseForId(Call& c) {
    return itemFields(c.db(), "codephase", "LfCclCdPhsID", c.id(0), "life-cycle code phase");
}
// Replaces the stored XML as a whole: attributes absent from the new text are lost, not merged.
// The existence check is needed because an UPDATE that matches no row succeeds silently.
std::string updateLifeCycleManagementCodePhase(Call& c) {
    if (!itemXml(c.db(), "codephase", c.id(0))) fail(codes::unknownId, "Unknown life-cycle code phase " + num(c.id(0)));
    // Parses the argument before anything is written. The tree is dropped, as the text itself is
    // what gets stored.
    c.xml(1);
    c.db().run("UPDATE item SET xml=?1 WHERE kind='codephase' AND id=?2", c.str(1), c.id(0));
    return {};
}
std::string getLifeCycleManagementCodePhasePermissionList(Call& c) {
    if (!itemXml(c.db(), "codephase", c.id(0))) fail(codes::unknownId, "Unknown life-cycle code phase " + num(c.id(0)));
    // A known phase with no permissions stored answers an empty list, while an unknown phase has
    // already failed above.
    return c.db().text("SELECT xml FROM item WHERE kind='phasepermissions' AND id=?1", c.id(0)).value_or("<List/>");
}
std::string addLifeCycleManagementCodePhasePermissionList(Call& c) {
    if (!itemXml(c.db(), "codephase", c.id(0))) fail(codes::unknownId, "Unknown life-cycle code phase " + num(c.id(0)));
    c.xml(1);
    // The phase id serves as both id and owner, which is how the getter finds the list again.
    // Despite the "add" in the name, a second list for phase 5 takes the place of the first
    // instead of extending it.
    c.db().run("INSERT OR REPLACE INTO item(kind, id, owner, xml) VALUES('phasepermissions', ?1, ?1, ?2)", c.id(0),
               c.str(1));
    return {};
}
std::string getLifeCycleSuspensionList(Call& c) {
    // No parent is given here, unlike the phase list, which passes its code id.
    return itemList(c.db(), "suspension", "LfCclSspnsnID", std::nullopt);
}
std::string getLifeCycleSuspensionById(Call& c) {
    return itemFields(c.db(), "suspension", "LfCclSspnsnID", c.id(0), "life-cycle suspension");
}
// The answered id is what addComponentToLifeCycleSuspension needs to attach components afterwards;
// none are attached here.
std::string addLifeCycleSuspension(Call& c) { return num(addItem(c, "suspension", 0, c.str(0))); }
std::string addComponentToLifeCycleSuspension(Call& c) {
    if (!itemXml(c.db(), "suspension", c.id(0)))
        fail(codes::unknownId, "Unknown life-cycle suspension " + num(c.id(0)));
    needComponent(c.db(), c.id(1));
    // With OR IGNORE, a pair that is already present is not an error, so a caller may repeat the
    // request.
    c.db().run("INSERT OR IGNORE INTO suspension_member(suspension_id, comp_id) VALUES(?1, ?2)", c.id(0), c.id(1));
    return {};
}
// Joins two sources: the membership table says which suspensions hold the component, and each
// suspension's stored XML supplies the remaining columns.
std::string getLifeCycleSuspensionListForComponentId(Call& c) {
    needComponent(c.db(), c.id(0));
    ListWriter w;
    for (Statement s = c.db().query(
             "SELECT suspension_id FROM suspension_member WHERE comp_id=?1 ORDER BY suspension_id", c.id(0));
         s.step();) {
        w.row().col("LfCclSspnsnID", s.integer(0));
        // Only the XML's attributes become columns. Its own LfCclSspnsnID is skipped because the
        // membership row has already supplied that column. If the XML is not found, the row stays
        // with the id alone.
        if (auto x = itemXml(c.db(), "suspension", s.integer(0)))
            for (const auto& [name, value] : x->attrs)
                if (name != "LfCclSspnsnID") w.col(name, value);
    }
    return w.str();
}

}  // namespace

// Binds each operation name to its handler. Handlers read arguments by position, so the order of
// the descriptors must match the indexes they use: in updateLifeCycleManagementCodePhase the first
// is c.id(0) and the second c.str(1). The result kind must match too: R::Number handlers return a
// new id through num, R::Void handlers return an empty string.
void lifeCycleOperations(Table& t) {
    const char* lc = "LifeCycleDesignControllerEJB";
    t.add(lc, "getLifeCycleManagementCodePhasePermissionList", {L("lifeCycleCodePhaseId")}, R::Text,
          getLifeCycleManagementCodePhasePermissionList);
    t.add(lc, "getLifeCycleSuspensionListForComponentId", {L("filePlanComponentID")}, R::Text,
          getLifeCycleSuspensionListForComponentId);
    t.add(lc, "getLifeCyclePhaseDefinitionList", {N("blockStart"), N("blockSize")}, R::Text,
          getLifeCyclePhaseDefinitionList);
    t.add(lc, "getDisposalAuthorityList", {}, R::Text, getDisposalAuthorityList);
    t.add(lc, "getDisposalAuthorityById", {L("disposalAuthorityId")}, R::Text, getDisposalAuthorityById);
    t.add(lc, "getLifeCycleSuspensionById", {L("lifeCycleSuspensionID")}, R::Text, getLifeCycleSuspensionById);
    t.add(lc, "getLifeCycleSuspensionList", {}, R::Text, getLifeCycleSuspensionList);
    t.add(lc, "getLifeCycleManagementCodePhaseList", {L("lifeCycleCodeID")}, R::Text,
          getLifeCycleManagementCodePhaseList);
    t.add(lc, "getLifeCyclePhaseDefinitionById", {L("lifeCyclePhaseDefinitionID")}, R::Text,
          getLifeCyclePhaseDefinitionById);
    t.add(lc, "getLifeCycleManagementCodePhaseForId", {L("LifeCycleCodePhaseID")}, R::Text,
          getLifeCycleManagementCodePhaseForId);
    t.add(lc, "getLifeCycleManagementCodeById", {L("lifeCycleManagementCodeID")}, R::Text,
          getLifeCycleManagementCodeById);
    t.add(lc, "getLifeCycleManagementCodeList", {N("blockStart"), N("blockSize")}, R::Text,
          getLifeCycleManagementCodeList);
    t.add(lc, "addDisposalAuthority", {S("disposalAuthorityXML")}, R::Number, addDisposalAuthority);
    t.add(lc, "addComponentToLifeCycleSuspension", {L("lifeCycleSuspensionID"), L("filePlanComponentID")}, R::Void,
          addComponentToLifeCycleSuspension);
    t.add(lc, "addLifeCycleManagementCodePhasePermissionList", {L("lifeCycleCodePhaseId"), S("permissionList")},
          R::Void, addLifeCycleManagementCodePhasePermissionList);
    t.add(lc, "updateLifeCycleManagementCodePhase", {L("lifeCycleCodePhaseID"), S("lifeCyclePhaseXML")}, R::Void,
          updateLifeCycleManagementCodePhase);
    t.add(lc, "addLifeCycleSuspension", {S("lifeCycleSuspensionXML")}, R::Number, addLifeCycleSuspension);
    t.add(lc, "addLifeCyclePhaseDefinition", {S("lifeCyclePhaseDefinitionXML")}, R::Number,
          addLifeCyclePhaseDefinition);
    t.add(lc, "addLifeCycleManagementCode", {S("xmlString")}, R::Number, addLifeCycleManagementCode);
}

}  // namespace engine::ops
