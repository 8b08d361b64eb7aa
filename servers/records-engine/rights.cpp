// The rights of every operation. What changes the installation (engine values, design, users,
// permissions, life-cycle items) is the administrator's; what reads or changes one component
// asks for the caller's own mask on it; lists and design reads that the file plan's browsers and
// forms need are open to every session.

#include "servers/records-engine/rights.h"

#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "records/qvrrights.h"
#include "servers/records-engine/operations.h"

namespace engine::rights {

namespace {

using namespace qvrrights;
using ops::I;

// Needs no session at all, which is what the login operations require: checkOne returns for it
// before it touches the session.
Right open() { return {Need::Open}; }
// Any caller with a session passes, whatever its rights.
Right session() { return {Need::Session}; }
Right admin() { return {Need::Admin}; }
// arg is the position of the user id among the call's arguments. Users may name themselves, or 0;
// naming another user takes the administrator.
Right ownUser(std::size_t arg) { return {Need::OwnUser, arg}; }
// Asks for bits in the user's global action mask, not on a component. The 0 only fills the
// argument position, which this check does not use.
Right global(std::int32_t bits) { return {Need::Global, 0, bits}; }
// Asks for bits on components. where tells componentsOf how to get from the argument to them; by
// default the argument is itself the component id.
Right on(std::size_t arg, std::int32_t bits, On where = On::Id) { return {Need::Mask, arg, bits, where}; }
// Also uses the argument after componentArg, the removal mode, so both must sit side by side in
// the operation's parameters.
Right removal(std::size_t componentArg) { return {Need::Remove, componentArg}; }

// Each row names a service, an operation and the rights that must all hold, tested left to right.
// For addTarget with two items in a view of type 1 that is not the supersede view, the link right
// is checked on argument 0 and on both items, the supersede right on nothing, and the add right on
// argument 0.
std::vector<Row> rows() {
    const std::string lm = "LoginManagerEJB", cc = "ClientControllerEJB", cf = "ConfigurationControllerEJB",
                      cd = "ComponentDesignControllerEJB", df = "DefinitionControllerEJB",
                      fc = "FilePlanComponentControllerEJB", fd = "FilePlanDesignControllerEJB",
                      lc = "LifeCycleDesignControllerEJB", tc = "ToolsControllerEJB", uc = "UserControllerEJB",
                      ro = "RecordsOperationsControllerEJB";
    // Names must match the operation table letter for letter, including case: getuserid and
    // getUserId are two operations and have a row each. The numbers are argument positions counted
    // from 0, so changing an operation's parameters means changing its row too.
    std::vector<Row> t = {
        {lm, "integrationLogin", {open()}},
        {lm, "integrationHostLogin", {open()}},
        {lm, "integrationHostLoginByName", {open()}},
        {lm, "getDataSourceList", {open()}},
        {lm, "getEngineVersion", {open()}},

        {cc, "logout", {session()}},

        // Every client reads the engine values to file; only the administrator changes them.
        {cf, "getEngineConfigValue", {session()}},
        {cf, "getEngineConfigValueList", {session()}},
        {cf, "setEngineConfigValue", {admin()}},
        {cf, "deleteEngineConfigValue", {admin()}},
        {cf, "getUserConfigValue", {ownUser(0)}},
        {cf, "setUserConfigValue", {ownUser(0)}},
        {cf, "getUserSessionValue", {session()}},
        {cf, "setUserSessionValue", {session()}},
        {cf, "getHostList", {session()}},
        {cf, "getHostByID", {session()}},
        {cf, "getHostIDByHostName", {session()}},
        {cf, "addHost", {admin()}},
        {cf, "getNextBarCode", {session()}},

        {cd, "getProfileListForUserGroup", {ownUser(0)}},
        {cd, "getDefaultListForUserGroup", {ownUser(0)}},
        {cd, "getPickListEntryListForUser", {ownUser(1)}},
        {cd, "getProfileImageById", {session()}},
        {cd, "getDefaultImageById", {session()}},
        {cd, "getProfileById", {session()}},
        {cd, "getDefaultById", {session()}},
        {cd, "getProfileList", {session()}},
        {cd, "getDefaultList", {session()}},
        {cd, "getPickListEntryList", {session()}},
        {cd, "getPickListList", {session()}},
        {cd, "getUserGroupListByProfileId", {session()}},
        {cd, "getUserGroupListByDefaultId", {session()}},
        {cd, "addProfile", {admin()}},
        {cd, "addDefault", {admin()}},
        {cd, "addPickList", {admin()}},
        {cd, "addPickListEntry", {admin()}},
        {cd, "addProfileListForUserGroup", {admin()}},
        {cd, "addDefaultListForUserGroup", {admin()}},

        {df, "getComponentDefinitionList", {session()}},
        {df, "getComponentDefinitionById", {session()}},
        {df, "getAttributeDefinitionByID", {session()}},
        {df, "getAttributeDefinitionByCompDefID", {session()}},
        {df, "addComponentDefinition", {admin()}},
        {df, "addAttributeDefinition", {admin()}},
        {df, "updateAttributeDefinition", {admin()}},

        // Declaring takes the caller's declare right and the add right on the parent.
        {fc, "addFilePlanComponent", {global(kDeclare), on(2, kAdd)}},
        {fc, "deleteFilePlanComponent", {removal(0)}},
        // A link joins two components, so it takes the link right on both ends; a link in the
        // supersede view takes the supersede right on the record superseded as well.
        {fc,
         "addTarget",
         {on(0, kLink), on(1, kLink, On::Items), on(1, kSupersede, On::SupersedeItems),
          on(0, kAdd, On::HierarchicalParent)}},
        {fc, "supercede", {on(0, kSupersede, On::Items)}},
        {fc, "getFilePlanComponentById", {on(0, kReadItem)}},
        {fc, "getFilePlanComponentField", {on(0, kReadItem, On::UnlistedField)}},
        {fc, "getPermissionList", {on(0, kReadItem)}},
        {fc, "addPermissions", {admin()}},
        {fc, "openContentStreamForWrite", {on(0, kModify)}},
        {fc, "writeContentStream", {on(0, kModify, On::Stream)}},
        {fc, "closeContentStream", {on(0, kModify, On::Stream)}},
        // The file plan's tree and paths: what lies where, as every browser shows it.
        {fc, "getTargetList", {session()}},
        {fc, "getSourceList", {session()}},
        {fc, "getFullPathById", {session()}},
        {fc, "getFilePlanComponentIdByFullPath", {session()}},
        {fc, "getEffectiveUserPermissionsList", {session()}},  // the caller's own rights
        {fc, "getAllowedTargetList", {session()}},
        {fc, "getFilePlanComponentPrimaryViewId", {session()}},
        {fc, "getFilePlanComponentStructure", {session()}},
        {fc, "getAutoClassifyString", {session()}},
        {fc, "getFilePlanComponentsWithChangedPermissions", {session()}},
        {fc, "addComponentDefinition", {admin()}},

        {fd, "getFilePlanViewList", {session()}},
        {fd, "getFilePlanViewByID", {session()}},
        {fd, "getRelationshipDefinitionListByFPViewID", {session()}},
        {fd, "getRelationshipDefinitionList", {session()}},
        {fd, "getRelationshipDefinitionByID", {session()}},
        {fd, "addRelationshipDefinition", {admin()}},
        {fd, "addFilePlanView", {admin()}},

        {lc, "getDisposalAuthorityList", {session()}},
        {lc, "getLifeCycleManagementCodeList", {session()}},
        {lc, "getLifeCyclePhaseDefinitionList", {session()}},
        {lc, "getDisposalAuthorityById", {session()}},
        {lc, "getLifeCycleManagementCodeById", {session()}},
        {lc, "getLifeCyclePhaseDefinitionById", {session()}},
        {lc, "getLifeCycleManagementCodePhaseList", {session()}},
        {lc, "getLifeCycleManagementCodePhaseForId", {session()}},
        {lc, "getLifeCycleManagementCodePhasePermissionList", {session()}},
        {lc, "getLifeCycleSuspensionList", {session()}},
        {lc, "getLifeCycleSuspensionById", {session()}},
        {lc, "getLifeCycleSuspensionListForComponentId", {on(0, kReadItem)}},
        {lc, "addDisposalAuthority", {admin()}},
        {lc, "addLifeCycleManagementCode", {admin()}},
        {lc, "addLifeCyclePhaseDefinition", {admin()}},
        {lc, "addLifeCycleSuspension", {admin()}},
        {lc, "addComponentToLifeCycleSuspension", {admin()}},
        {lc, "updateLifeCycleManagementCodePhase", {admin()}},
        {lc, "addLifeCycleManagementCodePhasePermissionList", {admin()}},

        {tc, "addAuditEntry", {on(0, kModify)}},

        {uc, "getUserActionMask", {session()}},
        {uc, "getuserid", {session()}},
        {uc, "getUserId", {session()}},
        {uc, "getUserById", {session()}},
        {uc, "getGroupById", {session()}},
        {uc, "getGroupListByUserId", {session()}},
        {uc, "getUserList", {session()}},
        {uc, "getGroupList", {session()}},
        {uc, "addUser", {admin()}},
        {uc, "addGroup", {admin()}},
        {uc, "updateUser", {admin()}},
        {uc, "updateGroup", {admin()}},
        {uc, "addUserGroupMemberList", {admin()}},

        // A charge-out or reservation tells who holds a record and why: the read right on it;
        // the lists hold only those of records the caller may read.
        {ro, "getChargeOutByID", {on(0, kReadItem, On::ChargeOut)}},
        {ro, "getReservationByID", {on(0, kReadItem, On::Reservation)}},
        {ro, "getChargeOutList", {session()}},
        {ro, "getReservationList", {session()}},
        {ro, "addChargeOut", {on(0, kReadItem, On::NamedInXml)}},
        {ro, "addReservation", {on(0, kReadItem, On::NamedInXml)}},
    };
    // Adds nine rows to the client service, such as getToolsControllerAsString. The words here
    // carry no EJB ending, unlike the service names above, because they are part of the
    // operation's name.
    for (const char* word : {"ComponentDesignController", "ConfigurationController", "DefinitionController",
                             "FilePlanComponentController", "FilePlanDesignController", "LifeCycleDesignController",
                             "ToolsController", "UserController", "RecordsOperationsController"})
        t.push_back({cc, std::string("get") + word + "AsString", {session()}});
    return t;
}

// Throws, so no check goes on after a refusal. The noRight code keeps a missing right apart from
// an unknown id.
[[noreturn]] void refuse(const std::string& message) { ops::fail(codes::noRight, message); }

// Gives the verb for the refusal message. The mask is compared as a whole, so a mask joined from
// several rights would read "use".
const char* what(std::int32_t bits) {
    switch (bits) {
        case kAdd: return "add under";
        case kModify: return "modify";
        case kReadItem: return "read";
        case kLink: return "link";
        case kSupersede: return "supersede";
        default: return "use";
    }
}

// The components a Mask right is checked on; one that does not exist is refused as unknown.
std::vector<I> componentsOf(Call& c, const Right& r) {
    // Turns the argument of a right into component ids. An empty result is valid and means that
    // this right asks for nothing in this call, since checkOne then has no component to test.
    Store& db = c.db();
    std::vector<I> out;
    switch (r.on) {
        // The plain case: the argument is the id.
        case On::Id: out.push_back(c.id(r.arg)); break;
        case On::UnlistedField: {
            // What the tree, the lists and the name checks show of any component anyway.
            static const std::set<std::string> listed = {"FlPlnCmpntID", "FlPlnCmpntDefID", "FlPlnCmpntNm",
                                                         "FlPlnCmpntTtl"};
            // The field name is the argument after the component id. For a listed field no mask is
            // needed, but the component must still exist; any other field puts the component in
            // the list, and the read right is then asked.
            if (listed.count(c.str(r.arg + 1))) ops::needComponent(db, c.id(r.arg));
            else out.push_back(c.id(r.arg));
            break;
        }
        case On::Items:
        case On::SupersedeItems: {
            // The view is configured in the engine values and so is read on each call. If it were
            // 9, an item with FlPlnViewID 9 would need the supersede right, while one with 4 would
            // be skipped here and need only the rights of the row's other entries.
            I supersedeView = ops::engineNumber(db, "QzSprsdViewID");
            // Each child of the XML argument names one component, and every one that is kept gets
            // checked, so a single item without the right refuses the whole call.
            for (const XmlNode& item : c.xml(r.arg).children) {
                if (r.on == On::SupersedeItems && std::atol(item.attrOr("FlPlnViewID").c_str()) != supersedeView)
                    continue;
                out.push_back(std::atol(item.attrOr("FlPlnCmpntID").c_str()));
            }
            break;
        }
        case On::HierarchicalParent:
            // The items are in the argument after the component. What is tested is the component
            // itself, not the items, so the first item in a view of type 1 settles it and the loop
            // stops. With no such item the add right is not asked.
            for (const XmlNode& item : c.xml(r.arg + 1).children)
                if (db.integer("SELECT 1 FROM view WHERE id=?1 AND type=1",
                               static_cast<I>(std::atol(item.attrOr("FlPlnViewID").c_str())))) {
                    out.push_back(c.id(r.arg));
                    break;
                }
            break;
        // Here the component is named on the root element of the XML, not on its children as for
        // Items.
        case On::NamedInXml: out.push_back(std::atol(c.xml(r.arg).attrOr("FlPlnCmpntID").c_str())); break;
        case On::ChargeOut:
        case On::Reservation: {
            // An unknown id is the operation's to refuse.
            const auto kept =
                ops::keptItemComponent(db, r.on == On::ChargeOut ? "chargeout" : "reservation", c.id(r.arg));
            if (kept) out.push_back(*kept);
            break;
        }
        case On::Stream: {
            // A stream has no rights of its own; those of the component it belongs to apply.
            auto comp = db.integer("SELECT comp_id FROM stream WHERE id=?1", c.id(r.arg));
            // Unlike an unknown charge-out or reservation, an unknown stream is refused right
            // here.
            if (!comp) ops::fail(codes::unknownId, "Unknown content stream " + ops::num(c.id(r.arg)));
            out.push_back(*comp);
            break;
        }
    }
    // Runs before any mask is compared, so an unknown component is reported as unknown and not as
    // a missing right. It matters for the administrator too: effectiveMask gives him all bits
    // without looking at the component, so an id that does not exist would otherwise pass.
    for (I id : out) ops::needComponent(db, id);
    return out;
}

// Returning means the right holds; a failed check leaves by exception.
void checkOne(Call& c, const Right& r) {
    // Must stay ahead of the session access below, or logging in would itself need a session.
    if (r.need == Need::Open) return;
    Store& db = c.db();
    I user = c.session().userId;  // faults without a session
    bool isAdmin = ops::isAdmin(db, user);
    switch (r.need) {
        case Need::Open:
        // Nothing left to test: fetching the session above has already faulted if there was none.
        case Need::Session: return;
        case Need::Admin:
            if (!isAdmin) refuse("Only the administrator may call " + c.op().name);
            return;
        case Need::OwnUser: {
            // With user 7 in the session, 0 and 7 pass, while 9 passes only for the administrator.
            I named = c.id(r.arg);
            if (named != 0 && named != user && !isAdmin)
                refuse("Only the administrator may call " + c.op().name + " for another user");
            return;
        }
        case Need::Global: {
            // All requested bits must be set, not just one of them; the administrator has them all
            // through actionMask. The message speaks of declaring because kDeclare is the only
            // global right in the table, so a row with other bits would need its own wording.
            if ((ops::actionMask(db, user) & r.bits) != r.bits) refuse("The user may not declare records");
            return;
        }
        case Need::Mask:
            // Every component must grant every bit: if 6 were asked and the mask held 4, the
            // result 4 differs from 6 and the call is refused. The first component that falls
            // short ends the check and is the one named in the message.
            for (I comp : componentsOf(c, r))
                if ((ops::callerMask(c, comp) & r.bits) != r.bits)
                    refuse(std::string("No right to ") + what(r.bits) + " file plan component " + ops::num(comp));
            return;
        case Need::Remove: {
            // Existence comes first, so an unknown id is reported as such in every mode.
            ops::Component comp = ops::needComponent(db, c.id(r.arg));
            // Forced removal (mode 3) undoes a failed declaration; only the administrator runs it.
            if (c.id(r.arg + 1) == 3) {
                // In this mode even the modify right on the component does not help; in the
                // others, that right or being the administrator is enough.
                if (!isAdmin)
                    refuse("Only the administrator may remove file plan component " + ops::num(comp.id) +
                           " with its links");
            } else if (!isAdmin && (ops::callerMask(c, comp.id) & kModify) == 0) {
                // The creator has no right of his own: the same modify right as the library asks.
                refuse("No right to delete file plan component " + ops::num(comp.id));
            }
            return;
        }
    }
}

}  // namespace

// Built on first use and not changed afterwards. rowFor keeps pointers into this vector, so it
// must never be copied into place or grow.
const std::vector<Row>& table() {
    static const std::vector<Row> t = rows();
    return t;
}

const Row* rowFor(const std::string& service, const std::string& operation) {
    // Built once, so that a lookup does not walk the whole table. If a service and operation were
    // listed twice, the later row would replace the earlier one, and the rights of the two would
    // not be combined.
    static const std::map<std::pair<std::string, std::string>, const Row*> index = [] {
        std::map<std::pair<std::string, std::string>, const Row*> m;
        for (const Row& r : table()) m[{r.service, r.operation}] = &r;
        return m;
    }();
    // An exact, case-sensitive match on both names; null tells the caller that no row exists.
    auto it = index.find({service, operation});
    return it == index.end() ? nullptr : it->second;
}

// Looks up the row of the call's operation and tests its rights; it returns quietly only if all of
// them hold.
void check(Call& c) {
    const Row* row = rowFor(c.op().service, c.op().name);
    // An operation without a row is refused for everyone, the administrator included. A new
    // operation therefore stays closed until its rights are entered in rows().
    if (!row) refuse("No right is written down for " + c.op().service + "." + c.op().name);
    // The order in the row decides which refusal the caller sees: addFilePlanComponent reports a
    // missing declare right before it looks at the parent.
    for (const Right& r : row->rights) checkOne(c, r);
}

}  // namespace engine::rights
