// Every operation of every service, called over SOAP by a caller who holds its right and by
// callers who lack it, as any user of the machine can call the engine. The model below is
// written apart from the engine's own table: an operation the engine serves without a case here
// fails the test, and so does a right the engine leaves out or weakens.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <tuple>

#include "servers/records-engine/tests/soapanswer.h"
#include "testsupport/engine.h"

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

using enginetest::Answer;

// Who calls. JOE files for FINANCE (declare right; add, read, link, supersede on its folders and
// records; here also modify on 1001 but no link on 1002); BOB is PERSONNEL (declare right; only
// view on 1001, nothing on FINANCE's other records); ANN is FINANCE without the declare right.
enum class Who { Nobody, Admin, Joe, Bob, Ann, NewAnn /* a session of ANN's own, for logout */ };

// Serves only the trace messages. Ann and NewAnn print alike because both log in as ANN. The
// switch has no default, so the return after it covers a value outside the enumerators.
const char* nameOf(Who w) {
    switch (w) {
        case Who::Nobody: return "no session";
        case Who::Admin: return "administrator";
        case Who::Joe: return "JOE";
        case Who::Bob: return "BOB";
        case Who::Ann: return "ANN";
        case Who::NewAnn: return "ANN";
    }
    return "?";
}

// One call to try: a caller and the parameters sent in its name. The model fills it by position,
// as in {J, {{"c", "1001"}}}, so the order of the two fields matters.
struct Attempt {
    Who who;
    Params params;
};

// One right of one operation: the call that holds it answers, each call that lacks it is refused
// (1001 without a session, 1302 with one) and changes nothing.
struct Case {
    // Must be spelled exactly like the words in describedOperations(), since the two sets are
    // compared as pairs of service and operation. keyFor() also builds a getter's name from it.
    std::string service;  // namespace word
    // May appear in several cases when different rights guard different uses: addTarget has three,
    // deleteFilePlanComponent two.
    std::string operation;
    // Goes into the trace only. The test checks nothing against this text, so the callers below
    // must carry the meaning.
    std::string right;  // the model's words, for the messages
    // Runs after all the refused attempts of the case, and its effect stays in the store for the
    // cases that follow.
    Attempt with;
    // Empty where no caller can lack the right, as with the login operations. Such a case only
    // checks that the call answers.
    std::vector<Attempt> without;
};

// Sent unchanged by the holder and by both refused callers of addFilePlanComponent, so that the
// caller is the only difference between the attempts.
const char* kRecord =
    "<Fields><Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntNm\">Rights test</Field><Field "
    "FlPlnCmpntAttrDefNo=\"-4\">1</Field><Field FlPlnCmpntAttrDefColNm=\"XtRecID\">LIBSRV::@%@::X</Field></Fields>";

// Builds the list parameter of addTarget and supercede from pairs of component and view.
// items({{"1001", "9"}}) gives <List><Item FlPlnCmpntID="1001" FlPlnViewID="9"/></List>. The
// values are pasted in without escaping, so pass plain ids.
std::string items(std::initializer_list<std::pair<const char*, const char*>> idAndView) {
    std::string out = "<List>";
    for (const auto& [id, view] : idAndView)
        out += std::string("<Item FlPlnCmpntID=\"") + id + "\" FlPlnViewID=\"" + view + "\"/>";
    return out + "</List>";
}

// Lists the cases in the order in which the test runs them against one store. That order carries
// meaning: setUserSessionValue comes before getUserSessionValue, stream 1 is written before it is
// closed, and addChargeOut comes before getChargeOutByID asks for charge-out 1. Move a case only
// after checking what its neighbours leave behind.
std::vector<Case> model() {
    // These words go into Case::service, and the login word also decides in attempt() whether a
    // key is sent.
    const char *lm = "LoginManagerEJB", *cc = "ClientControllerEJB", *cf = "ConfigurationControllerEJB",
               *cd = "ComponentDesignControllerEJB", *df = "DefinitionControllerEJB",
               *fc = "FilePlanComponentControllerEJB", *fd = "FilePlanDesignControllerEJB",
               *lc = "LifeCycleDesignControllerEJB", *tc = "ToolsControllerEJB", *uc = "UserControllerEJB",
               *ro = "RecordsOperationsControllerEJB";
    const Who N = Who::Nobody, A = Who::Admin, J = Who::Joe, B = Who::Bob, Y = Who::Ann;
    // Rights that every caller with a session holds, and the administrator's alone.
    auto session = [&](const char* s, const std::string& op, Params p = {}) {
        // The holder is ANN, who lacks the declare right, so an answer shows that the operation
        // does not ask for it. The only refusal is the call without a session, which must give
        // 1001. The name is a std::string because the loop at the end of model() puts names
        // together.
        return Case{s, op, "a session", {Y, p}, {{N, p}}};
    };
    // JOE and BOB send the very parameters that the administrator then sends, so a refusal can
    // only come from who they are. Both have sessions, so the code expected is 1302.
    auto admin = [&](const char* s, const char* op, Params p) {
        return Case{s, op, "the administrator", {A, p}, {{J, p}, {B, p}}};
    };
    // The read right (read item) on 1001: JOE holds it, BOB only views it, and has nothing on 1002.
    auto read = [&](const char* s, const char* op, Params on1001, Params on1002) {
        // BOB is tried twice, because the two refusals differ: on 1001 he has a right, but too
        // weak a one, and on 1002 he has none. An engine that took view for read would fail on the
        // first.
        return Case{s, op, "the read right", {J, on1001}, {{B, on1001}, {B, on1002}}};
    };
    // The modify right: JOE holds it on 1001, not on 1002; BOB on neither.
    auto modify = [&](const char* s, const char* op, Params on1001, Params on1002) {
        // JOE's refusal on 1002 shows that the right is looked up for each record and not for each
        // user. The parameters need not name the record itself: for writeContentStream they are
        // streams 1 and 2, which SetUp() opens on 1001 and 1002.
        return Case{s, op, "the modify right", {J, on1001}, {{J, on1002}, {B, on1001}}};
    };
    // Names the group that receives both the profile list and the default list in the two grants
    // below.
    const std::string lcx = "<List><Item UsrGrpNm=\"LIBSRV::@%@::PERSONNEL\" UsrGrpTyp=\"2\"/></List>";
    // Cases without a helper are written out in full, because their holder or refused callers fit
    // none of the four patterns or because the parameters differ between attempts. In
    // setEngineConfigValue the administrator writes 7 and the others try 99, so a refused write
    // that got through would show as a different value in state().
    std::vector<Case> cases = {
        {lm,
         "integrationLogin",
         "none",
         {N, {{"u", "administrator"}, {"p", "adminpw"}, {"d", "QMTDB"}, {"h", ""}, {"l", ""}}},
         {}},
        {lm,
         "integrationHostLogin",
         "none",
         {N, {{"u", "LIBSRV::@%@::ANN"}, {"h", "1"}, {"p", "hostpw1"}, {"d", "QMTDB"}, {"g", ""}, {"l", ""}}},
         {}},
        {lm,
         "integrationHostLoginByName",
         "none",
         {N, {{"u", "LIBSRV::@%@::ANN"}, {"h", "LIBSRV"}, {"p", "hostpw1"}, {"d", "QMTDB"}, {"g", ""}, {"l", ""}}},
         {}},
        {lm, "getDataSourceList", "none", {N, {}}, {}},
        {lm, "getEngineVersion", "none", {N, {}}, {}},

        {cc, "logout", "a session", {Who::NewAnn, {}}, {{N, {}}}},

        session(cf, "getEngineConfigValue", {{"k", "QzCrsRefViewID"}, {"t", "0"}}),
        session(cf, "getEngineConfigValueList"),
        {cf,
         "setEngineConfigValue",
         "the administrator",
         {A, {{"k", "QzSprsdViewID"}, {"t", "0"}, {"v", "7"}}},
         {{J, {{"k", "QzSprsdViewID"}, {"t", "0"}, {"v", "99"}}},
          {B, {{"k", "QzSprsdViewID"}, {"t", "0"}, {"v", "99"}}}}},
        admin(cf, "deleteEngineConfigValue", {{"k", "QzCrsRefViewID"}, {"t", "0"}}),
        {cf,
         "getUserConfigValue",
         "the caller's own values",
         {J, {{"u", "2"}, {"k", "sysDefaultProfile_20"}}},
         {{B, {{"u", "2"}, {"k", "sysDefaultProfile_20"}}}}},
        {cf,
         "setUserConfigValue",
         "the caller's own values",
         {J, {{"u", "0"}, {"k", "sysDefaultProfile_21"}, {"v", "110"}}},
         {{B, {{"u", "2"}, {"k", "sysDefaultProfile_20"}, {"v", "102"}}}}},
        session(cf, "setUserSessionValue", {{"k", "colour"}, {"v", "blue"}}),
        session(cf, "getUserSessionValue", {{"k", "colour"}}),
        session(cf, "getHostList"),
        session(cf, "getHostByID", {{"h", "1"}}),
        session(cf, "getHostIDByHostName", {{"h", "LIBSRV"}}),
        admin(cf, "addHost", {{"h", "<Host RecHsNm=\"LIBSRV3\" RecHsPwd=\"hostpw3\"/>"}}),
        session(cf, "getNextBarCode"),

        {cd,
         "getProfileListForUserGroup",
         "the caller's own lists",
         {J, {{"u", "0"}, {"d", "20"}}},
         {{B, {{"u", "2"}, {"d", "20"}}}}},
        {cd,
         "getDefaultListForUserGroup",
         "the caller's own lists",
         {J, {{"u", "2"}, {"d", "20"}}},
         {{B, {{"u", "2"}, {"d", "20"}}}}},
        {cd,
         "getPickListEntryListForUser",
         "the caller's own lists",
         {J, {{"p", "1"}, {"u", "0"}}},
         {{B, {{"p", "1"}, {"u", "2"}}}}},
        session(cd, "getProfileImageById", {{"p", "100"}}),
        session(cd, "getDefaultImageById", {{"d", "200"}}),
        session(cd, "getProfileById", {{"p", "100"}}),
        session(cd, "getDefaultById", {{"d", "200"}}),
        session(cd, "getProfileList"),
        session(cd, "getDefaultList"),
        session(cd, "getPickListEntryList", {{"p", "1"}, {"s", "0"}, {"n", "0"}}),
        session(cd, "getPickListList", {{"s", "0"}, {"n", "0"}}),
        session(cd, "getUserGroupListByProfileId", {{"p", "100"}}),
        session(cd, "getUserGroupListByDefaultId", {{"d", "200"}}),
        admin(cd, "addProfile", {{"x", "<Fields FlPlnCmpntDefID=\"20\" FlPlnCmpntPrflDefNm=\"Short\"/>"}}),
        admin(cd, "addDefault", {{"x", "<Fields FlPlnCmpntDefID=\"20\" FlPlnCmpntDfltNm=\"Empty\"/>"}}),
        admin(cd, "addPickList", {{"x", "<PickList PckLstNm=\"Colours\"/>"}, {"t", "6"}}),
        admin(cd, "addPickListEntry", {{"p", "1"}, {"v", "Sales"}}),
        admin(cd, "addProfileListForUserGroup", {{"p", "100"}, {"x", lcx}}),
        admin(cd, "addDefaultListForUserGroup", {{"d", "200"}, {"x", lcx}}),

        session(df, "getComponentDefinitionList"),
        session(df, "getComponentDefinitionById", {{"d", "20"}}),
        session(df, "getAttributeDefinitionByID", {{"a", "1"}}),
        session(df, "getAttributeDefinitionByCompDefID", {{"d", "20"}}),
        admin(df, "addComponentDefinition", {{"n", "Box"}, {"t", "1"}, {"v", "5"}}),
        admin(df, "addAttributeDefinition", {{"x", "<Field FlPlnCmpntDefID=\"20\" FlPlnCmpntAttrDefColNm=\"Kv_X\"/>"}}),
        admin(df, "updateAttributeDefinition", {{"a", "1"}, {"x", "<Field FlPlnCmpntAttrDefCapt=\"Name\"/>"}}),

        // Declaring: the caller's declare right (ANN lacks it) and the add right on the parent
        // (BOB lacks it under FINANCE's folder).
        {fc,
         "addFilePlanComponent",
         "the declare right and the add right on the parent",
         {J, {{"d", "20"}, {"x", kRecord}, {"p", "601"}}},
         {{Y, {{"d", "20"}, {"x", kRecord}, {"p", "601"}}}, {B, {{"d", "20"}, {"x", kRecord}, {"p", "601"}}}}},
        // Removing: a plain removal takes the modify right (JOE holds it on 1100, not on 1101, which
        // he made too: making gives no right), a forced one is the administrator's.
        {fc,
         "deleteFilePlanComponent",
         "the modify right",
         {J, {{"c", "1100"}, {"m", "0"}}},
         {{B, {{"c", "1100"}, {"m", "0"}}}, {J, {{"c", "1101"}, {"m", "0"}}}}},
        {fc,
         "deleteFilePlanComponent",
         "the administrator (forced)",
         {A, {{"c", "1101"}, {"m", "3"}}},
         {{J, {{"c", "1101"}, {"m", "3"}}}, {B, {{"c", "1101"}, {"m", "3"}}}}},
        // Linking: the link right on both ends (BOB has it on neither, JOE not on 1002).
        {fc,
         "addTarget",
         "the link right on both records",
         {J, {{"c", "1005"}, {"l", items({{"1001", "9"}})}}},
         {{B, {{"c", "1005"}, {"l", items({{"1001", "9"}})}}},
          {J, {{"c", "1005"}, {"l", items({{"1001", "9"}, {"1002", "9"}})}}},
          {J, {{"c", "1002"}, {"l", items({{"1001", "9"}})}}}}},
        // ... and in a hierarchical view (Records 5, Archive 6) the add right on the parent: JOE
        // may link on archive folder 651, not add under it.
        {fc,
         "addTarget",
         "the add right on a hierarchical parent",
         {J, {{"c", "601"}, {"l", items({{"1001", "5"}})}}},
         {{J, {{"c", "651"}, {"l", items({{"1001", "6"}})}}}}},
        // ... and in the supersede view the supersede right on the record superseded (not on 1004).
        {fc,
         "addTarget",
         "the supersede right on a record superseded",
         {J, {{"c", "1003"}, {"l", items({{"1001", "7"}})}}},
         {{J, {{"c", "1003"}, {"l", items({{"1004", "7"}})}}}}},
        {fc,
         "supercede",
         "the supersede right",
         {J, {{"l", items({{"1001", "7"}})}, {"d", "2003-09-12T10:00:00"}}},
         {{J, {{"l", items({{"1001", "7"}, {"1004", "7"}})}, {"d", "37876"}}},
          {B, {{"l", items({{"1001", "7"}})}, {"d", "37876"}}}}},
        read(fc, "getFilePlanComponentById", {{"c", "1001"}}, {{"c", "1002"}}),
        read(fc, "getFilePlanComponentField", {{"c", "1001"}, {"f", "Kv_Department"}, {"i", "false"}},
             {{"c", "1002"}, {"f", "XtRecID"}, {"i", "true"}}),
        // ... but what the file plan's lists show every session is no secret of the record.
        {fc,
         "getFilePlanComponentField",
         "a session (a listed column)",
         {B, {{"c", "1002"}, {"f", "FlPlnCmpntDefID"}, {"i", "false"}}},
         {{N, {{"c", "1002"}, {"f", "FlPlnCmpntDefID"}, {"i", "false"}}}}},
        read(fc, "getPermissionList", {{"c", "1001"}, {"h", "1"}, {"d", "20"}},
             {{"c", "1002"}, {"h", "1"}, {"d", "20"}}),
        admin(fc, "addPermissions",
              {{"c", "1003"},
               {"l",
                "<List><Item UsrGrpNm=\"LIBSRV::@%@::ANN\" UsrGrpTyp=\"1\" AccCtrlPlcyID=\"3\" "
                "FlPlnCmpntActnMsk=\"136\"/></List>"}}),
        modify(fc, "openContentStreamForWrite", {{"c", "1001"}, {"h", "1"}, {"n", "scan"}},
               {{"c", "1002"}, {"h", "1"}, {"n", "scan"}}),
        modify(fc, "writeContentStream", {{"s", "1"}, {"t", "page 1"}}, {{"s", "2"}, {"t", "page 1"}}),
        modify(fc, "closeContentStream", {{"s", "1"}}, {{"s", "2"}}),
        session(fc, "getTargetList", {{"v", "5"}, {"c", "601"}, {"s", "0"}, {"n", "0"}}),
        session(fc, "getSourceList", {{"v", "7"}, {"c", "1003"}, {"s", "0"}, {"n", "0"}}),
        session(fc, "getFullPathById", {{"c", "601"}, {"v", "-1"}}),
        session(fc, "getFilePlanComponentIdByFullPath", {{"p", "/Records/Finance/Invoices 2003"}}),
        session(fc, "getEffectiveUserPermissionsList", {{"c", "601"}}),
        session(fc, "getAllowedTargetList", {{"c", "601"}, {"v", "5"}}),
        session(fc, "getFilePlanComponentPrimaryViewId", {{"c", "601"}}),
        session(fc, "getFilePlanComponentStructure", {{"d", "20"}}),
        session(fc, "getAutoClassifyString",
                {{"p", "tallumo/ejb/business/AutoClassifyEngineEJB"},
                 {"o",
                  "<Fields FlPlnCmpntDefID=\"20\"><Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">Contract"
                  "</Field></Fields>"}}),
        session(fc, "getFilePlanComponentsWithChangedPermissions", {{"h", "1"}, {"s", "0"}, {"n", "0"}}),
        admin(fc, "addComponentDefinition", {{"n", "Crate"}, {"t", "1"}, {"v", "5"}}),

        session(fd, "getFilePlanViewList", {{"r", "false"}}),
        session(fd, "getFilePlanViewByID", {{"v", "5"}}),
        session(fd, "getRelationshipDefinitionListByFPViewID", {{"v", "5"}}),
        session(fd, "getRelationshipDefinitionList"),
        session(fd, "getRelationshipDefinitionByID", {{"r", "1"}}),
        admin(fd, "addRelationshipDefinition",
              {{"x", "<Item FlPlnViewID=\"9\" FlPlnCmpntDefSrcID=\"21\" FlPlnCmpntDefTgtID=\"21\"/>"}}),
        admin(fd, "addFilePlanView", {{"x", "<View FlPlnViewNm=\"Extra\" FlPlnViewTyp=\"2\"/>"}}),

        session(lc, "getDisposalAuthorityList"),
        session(lc, "getLifeCycleManagementCodeList", {{"s", "0"}, {"n", "0"}}),
        session(lc, "getLifeCyclePhaseDefinitionList", {{"s", "0"}, {"n", "0"}}),
        session(lc, "getDisposalAuthorityById", {{"i", "1"}}),
        session(lc, "getLifeCycleManagementCodeById", {{"i", "1"}}),
        session(lc, "getLifeCyclePhaseDefinitionById", {{"i", "1"}}),
        session(lc, "getLifeCycleManagementCodePhaseList", {{"i", "1"}}),
        session(lc, "getLifeCycleManagementCodePhaseForId", {{"i", "1"}}),
        session(lc, "getLifeCycleManagementCodePhasePermissionList", {{"i", "1"}}),
        admin(lc, "addDisposalAuthority", {{"x", "<DisposalAuthority DsplAthrtyCd=\"DA-9\"/>"}}),
        admin(lc, "addLifeCycleManagementCode", {{"x", "<Code LfCclCdNm=\"Keep 9 years\"/>"}}),
        admin(lc, "addLifeCyclePhaseDefinition", {{"x", "<Phase LfCclPhsNm=\"Closed\"/>"}}),
        admin(lc, "addLifeCycleSuspension", {{"x", "<Suspension LfCclSspnsnNm=\"Legal hold\"/>"}}),
        session(lc, "getLifeCycleSuspensionList"),
        session(lc, "getLifeCycleSuspensionById", {{"i", "1"}}),
        admin(lc, "addComponentToLifeCycleSuspension", {{"s", "1"}, {"c", "1001"}}),
        read(lc, "getLifeCycleSuspensionListForComponentId", {{"c", "1001"}}, {{"c", "1002"}}),
        admin(lc, "updateLifeCycleManagementCodePhase",
              {{"i", "1"}, {"x", "<CodePhase LfCclCdID=\"1\" LfCclPhsID=\"2\"/>"}}),
        admin(lc, "addLifeCycleManagementCodePhasePermissionList", {{"i", "1"}, {"x", "<List/>"}}),

        modify(tc, "addAuditEntry", {{"c", "1001"}, {"a", "64"}, {"t", "Audited"}},
               {{"c", "1002"}, {"a", "64"}, {"t", "Audited"}}),

        session(uc, "getUserActionMask"),
        session(uc, "getuserid"),
        session(uc, "getUserId"),
        session(uc, "getUserById", {{"u", "2"}, {"c", "false"}}),
        session(uc, "getGroupById", {{"g", "10"}, {"c", "false"}}),
        session(uc, "getGroupListByUserId", {{"u", "2"}}),
        session(uc, "getUserList", {{"h", "1"}, {"s", "0"}, {"n", "0"}, {"o", "0"}}),
        session(uc, "getGroupList", {{"h", "1"}, {"s", "0"}, {"n", "0"}, {"o", "0"}}),
        admin(uc, "addUser", {{"x", "<User UsrNm=\"LIBSRV::@%@::ZED\" RecHsID=\"1\" UsrActnMsk=\"16\"/>"}}),
        admin(uc, "addGroup", {{"x", "<Group GrpNm=\"LIBSRV::@%@::SALES\" RecHsID=\"1\"/>"}}),
        admin(uc, "updateUser", {{"u", "5"}, {"x", "<User UsrActnMsk=\"0\"/>"}}),
        admin(uc, "updateGroup", {{"g", "11"}, {"x", "<Group GrpNm=\"LIBSRV::@%@::PERSONNEL\"/>"}}),
        admin(uc, "addUserGroupMemberList", {{"x", "<List><Item UsrID=\"5\" GrpID=\"10\"/></List>"}}),

        read(ro, "addChargeOut", {{"x", "<ChargeOut FlPlnCmpntID=\"1001\"/>"}, {"v", "0"}},
             {{"x", "<ChargeOut FlPlnCmpntID=\"1002\"/>"}, {"v", "0"}}),
        read(ro, "addReservation", {{"x", "<Reservation FlPlnCmpntID=\"1001\"/>"}, {"v", "0"}},
             {{"x", "<Reservation FlPlnCmpntID=\"1002\"/>"}, {"v", "0"}}),
        // The charge-out and the reservation made above are of 1001.
        {ro, "getChargeOutByID", "the read right", {J, {{"i", "1"}}}, {{B, {{"i", "1"}}}}},
        {ro, "getReservationByID", "the read right", {J, {{"i", "1"}}}, {{B, {{"i", "1"}}}}},
        session(ro, "getChargeOutList"),
        session(ro, "getReservationList"),
    };
    // The client controller has one getter for each of these nine controllers, for instance
    // getToolsControllerAsString. keyFor() calls the same getters to obtain its handles, so a
    // failure here also explains failures in the cases of that service.
    for (const char* word : {"ComponentDesignController", "ConfigurationController", "DefinitionController",
                             "FilePlanComponentController", "FilePlanDesignController", "LifeCycleDesignController",
                             "ToolsController", "UserController", "RecordsOperationsController"})
        cases.push_back(session(cc, std::string("get") + word + "AsString"));
    return cases;
}

// Shares one engine between the tests and gives each test its own store contents and its own keys.
// GoogleTest makes a new fixture object for every test, so the maps of sessions and handles start
// empty after each reset of the engine and no key is carried over from the test before.
class Rights : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. Whatever separates the tests from each other
    // therefore has to happen in SetUp().
    static void SetUpTestSuite() { engine_ = std::make_unique<testsupport::RecordsEngine>(); }
    // This reset() belongs to the unique_ptr and destroys the engine. The one in SetUp() goes
    // through the arrow and is the engine's own.
    static void TearDownTestSuite() { engine_.reset(); }
    void SetUp() override {
        // Has to come before the rows below, which are laid over the engine's reset state. In the
        // masks, bit 2 is the modify right: 138 is 136 + 2, so JOE may modify 1100 but not 1101.
        // Bit 32 is the link right: 168 is 128 + 32 + 8 and has it on 651, while 201 is 128 + 64 +
        // 8 + 1 and leaves it out on 1002.
        engine_->reset();
        // JOE may modify 1001 but not link 1002; FINANCE may link on 651 but not add under it; JOE
        // made 1100 and 1101 under 601 and may modify only 1100; streams are open on 1001 and 1002.
        engine_->exec(
            "UPDATE perm SET mask=mask|2 WHERE comp_id=1001 AND principal_id=2;"
            "UPDATE perm SET mask=201 WHERE comp_id=1002 AND principal_id=10;"
            "UPDATE perm SET mask=168 WHERE comp_id=651 AND principal_id=10;"
            "INSERT INTO perm(comp_id, principal_id, policy, mask) VALUES (1100, 2, 5, 138), (1101, 2, 5, 136);"
            "INSERT INTO component(id, def_id, home_view, parent_id, creator, superseded, superseded_date) VALUES "
            "(1100, 20, 5, 601, 2, 0, ''), (1101, 20, 5, 601, 2, 0, '');"
            "INSERT INTO link(view_id, src, tgt) VALUES (5, 601, 1100), (5, 601, 1101);"
            "INSERT INTO stream(id, comp_id, host_id, name) VALUES (1, 1001, 1, 'a'), (2, 1002, 1, 'b');");
    }

    // Every SOAP call of the tests passes through here. An empty key and withKey set to false are
    // different things: a login sends false, while a caller without a session sends an empty key
    // with true and expects to be refused.
    Answer call(const std::string& service, const std::string& op, const Params& params, const std::string& key,
                bool withKey) {
        // The service word is turned into its namespace by the engine helper, so the model never
        // has to spell a namespace out.
        auto r = engine_->post("services", testsupport::RecordsEngine::envelope(engine_->serviceNamespace(service), op,
                                                                                params, key, withKey));
        return {r.status, r.body};
    }

    // Logs in anew on each call and returns the answer's result as the session key. Keeping the
    // key for later use is left to keyFor().
    std::string login(Who who) {
        // The administrator uses integrationLogin with a password of his own. The other users come
        // in through integrationHostLogin with host 1 and that host's password.
        if (who == Who::Admin)
            return call("LoginManagerEJB", "integrationLogin",
                        {{"u", "administrator"}, {"p", "adminpw"}, {"d", "QMTDB"}, {"h", ""}, {"l", ""}}, "", false)
                .result();
        // Whoever is neither JOE nor BOB becomes ANN here. Nobody does not get this far, because
        // keyFor() returns before it logs in.
        std::string user = who == Who::Joe ? "JOE" : who == Who::Bob ? "BOB" : "ANN";
        return call("LoginManagerEJB", "integrationHostLogin",
                    {{"u", "LIBSRV::@%@::" + user}, {"h", "1"}, {"p", "hostpw1"}, {"d", "QMTDB"}, {"g", ""}, {"l", ""}},
                    "", false)
            .result();
    }

    // The key an operation of the service takes for the caller: its session key for the client
    // controller, the controller's handle for the other services.
    std::string keyFor(Who who, const std::string& service) {
        // No login takes place. The empty key still travels with the call, and the engine must
        // answer it with 1001.
        if (who == Who::Nobody) return "";
        // A reference into the cache, so the login below fills the entry itself. On first use the
        // map creates an empty string, which serves as the sign that no login has been made yet.
        std::string& session = who == Who::NewAnn ? fresh_ : sessions_[who];
        // NewAnn gets a new session at every call and keeps it in fresh_, apart from ANN's. The
        // logout case therefore ends a session that no other case uses. With ANN's cached key, the
        // many later cases that call as ANN would be left with a session already logged out.
        if (session.empty() || who == Who::NewAnn) session = login(who == Who::NewAnn ? Who::Ann : who);
        if (service == "ClientControllerEJB") return session;
        // Kept for each pair of caller and service, because a handle is fetched with one caller's
        // session. The model uses NewAnn only with the client controller, which has returned
        // above, so no handle of hers is stored.
        std::string& handle = handles_[{who, service}];
        // The getter's name is the service word without its last three letters: ToolsControllerEJB
        // becomes getToolsControllerAsString. A service word that did not end in EJB would lose
        // three letters of its name.
        if (handle.empty())
            handle = call("ClientControllerEJB", "get" + service.substr(0, service.size() - 3) + "AsString", {},
                          session, true)
                         .result();
        return handle;
    }

    // Performs one attempt of a case, logging the caller in and fetching the handle first if this
    // is their first use.
    Answer attempt(const Case& c, const Attempt& a) {
        // The login manager is called before any session exists, so its calls go out without a
        // key.
        bool open = c.service == "LoginManagerEJB";
        return call(c.service, c.operation, a.params, keyFor(a.who, c.service), !open);
    }

    // What a refused call must leave as it was.
    std::string state() {
        // Puts the watched tables into one text, so that two snapshots can be compared as strings.
        // Five tables (item, definition, attr_def, profile_grant and host) are only counted, which
        // notices a row added or removed. An operation that changes other data needs its table or
        // column added to the queries.
        std::string out;
        for (const char* sql :
             {"SELECT key || '=' || value FROM engine_value ORDER BY key", "SELECT * FROM user_value ORDER BY 1, 2",
              "SELECT view_id, src, tgt FROM link ORDER BY 1, 2, 3", "SELECT id, superseded FROM component ORDER BY id",
              "SELECT comp_id, principal_id, mask FROM perm ORDER BY 1, 2", "SELECT * FROM audit",
              "SELECT * FROM stream ORDER BY id", "SELECT id, name, action_mask FROM principal ORDER BY id",
              "SELECT count(*) FROM item", "SELECT count(*) FROM definition", "SELECT count(*) FROM attr_def",
              "SELECT count(*) FROM profile_grant", "SELECT count(*) FROM host"})
            for (const auto& row : engine_->query(sql)) {
                // The tab after each column and the newline after each row keep different contents
                // from giving the same text: without them, the columns 1 and 12 would read like 11
                // and 2.
                for (const auto& col : row) out += col + "\t";
                out += "\n";
            }
        return out;
    }

    // Static because the suite's set-up and tear-down are static functions and the engine outlives
    // each fixture object.
    static std::unique_ptr<testsupport::RecordsEngine> engine_;
    // The session key of each caller, filled by keyFor() at the caller's first call and valid for
    // one test only.
    std::map<Who, std::string> sessions_;
    // Controller handles by caller and service, each obtained with the matching key in sessions_.
    std::map<std::pair<Who, std::string>, std::string> handles_;
    // The latest session of NewAnn, overwritten by each of her calls.
    std::string fresh_;
};

// A static member needs this definition outside the class. It stays null until SetUpTestSuite()
// fills it.
std::unique_ptr<testsupport::RecordsEngine> Rights::engine_;

// Every operation the engine describes, by service.
std::set<std::pair<std::string, std::string>> describedOperations(testsupport::RecordsEngine& engine) {
    // A set, so an operation that a description mentions more than once counts once.
    std::set<std::pair<std::string, std::string>> out;
    // Has to name the same services as the model. If a word is missing here, every case of that
    // service is reported as not served.
    for (const char* word : {"LoginManagerEJB", "ClientControllerEJB", "ComponentDesignControllerEJB",
                             "ConfigurationControllerEJB", "DefinitionControllerEJB", "FilePlanComponentControllerEJB",
                             "FilePlanDesignControllerEJB", "LifeCycleDesignControllerEJB", "ToolsControllerEJB",
                             "UserControllerEJB", "RecordsOperationsControllerEJB"}) {
        // Reads the engine's own description of the service, which makes the comparison follow
        // what is really offered.
        auto r = engine.get("wsdl/com/corvane/qmt/engine/ejb/facade/" + std::string(word) + "Service.wsdl");
        // An EXPECT, since GoogleTest's ASSERT macros return without a value and cannot be used in
        // a function that returns one. After a failure the other services are still read.
        EXPECT_EQ(r.status, 200) << word;
        // Finds only names made of letters, with name as the first attribute after a single space.
        // Being static, the expression is compiled once for all services.
        static const std::regex op("<operation name=\"([A-Za-z]+)\"");
        for (std::sregex_iterator it(r.body.begin(), r.body.end(), op), end; it != end; ++it)
            out.insert({word, (*it)[1]});
    }
    return out;
}

// First compares the model with the engine's descriptions in both directions, then runs the cases
// in order. Inside a case the refused calls go first, while the thing they aim at is still there:
// BOB's removal of 1100 has to be refused before JOE's succeeds, or it would find no record.
TEST_F(Rights, EveryOperationAnswersTheCallerWithItsRightAndRefusesTheOthers) {
    const std::vector<Case> cases = model();
    // Operations with several cases fall together into one entry, as the comparison only asks
    // whether an operation has a case at all.
    std::set<std::pair<std::string, std::string>> modelled;
    for (const Case& c : cases) modelled.insert({c.service, c.operation});
    const auto described = describedOperations(*engine_);
    // Catches an operation newly added to the engine for which nobody has stated a right.
    for (const auto& op : described)
        EXPECT_TRUE(modelled.count(op)) << op.first << "." << op.second << " has no case: write down its right";
    // The opposite direction: a case whose name is misspelt, or whose operation has been
    // withdrawn, is reported by name.
    for (const auto& op : modelled)
        EXPECT_TRUE(described.count(op)) << op.first << "." << op.second << " is not served";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.service + "." + c.operation + " (" + c.right + ")");
        for (const Attempt& a : c.without) {
            SCOPED_TRACE(std::string("without the right: ") + nameOf(a.who));
            // Taken afresh for each attempt, because earlier cases change the store on purpose. A
            // caller's first login happens inside attempt(), between the two snapshots, so state()
            // must read only what a login leaves alone.
            std::string before = state();
            Answer r = attempt(c, a);
            EXPECT_TRUE(r.fault()) << r.body;
            // The code matters as much as the fault, for a call can also fail over a bad
            // parameter, which would prove nothing about rights. This 1001 is the fault for a
            // missing session and has nothing to do with record 1001.
            EXPECT_EQ(r.code(), a.who == Who::Nobody ? "1001" : "1302") << r.body;
            // Catches an engine that reports the refusal but has already done the work.
            EXPECT_EQ(state(), before) << "a refused call changed the store";
        }
        SCOPED_TRACE(std::string("with the right: ") + nameOf(c.with.who));
        // Makes its change for good within this test. The charge-out JOE adds for 1001, for
        // example, is the one that getChargeOutByID later reads as number 1.
        Answer r = attempt(c, c.with);
        // The checks in the loop are EXPECTs, so one failing case does not hide the results of
        // those after it.
        EXPECT_FALSE(r.fault()) << r.body;
        EXPECT_EQ(r.status, 200);
    }
}

// The lists of charge-outs and reservations hold only those of records the caller may read.
TEST_F(Rights, ChargeOutAndReservationListsHoldOnlyReadableRecords) {
    // The rows go straight into the store, so the test does not depend on addChargeOut or
    // addReservation. Charge-outs 1 and 2 are of records 1001 and 1003, and reservation 1 is of
    // 1003. BOB may view 1001 but not read it, so even charge-out 1 must be missing from his list.
    engine_->exec(
        "INSERT INTO item(kind, id, owner, xml) VALUES ('chargeout', 1, 2, '<ChargeOut FlPlnCmpntID=\"1001\" "
        "Reason=\"audit\"/>'), ('chargeout', 2, 2, '<ChargeOut FlPlnCmpntID=\"1003\"/>'), ('reservation', 1, 2, "
        "'<Reservation FlPlnCmpntID=\"1003\"/>');");
    const std::string ro = "RecordsOperationsControllerEJB";
    // Each row gives a caller, an operation and the ids expected, joined by commas. An empty
    // string expects a list without entries, which is still an answer and not a refusal.
    for (const auto& [who, op, shown] :
         std::vector<std::tuple<Who, std::string, std::string>>{{Who::Joe, "getChargeOutList", "1,2"},
                                                                {Who::Bob, "getChargeOutList", ""},
                                                                {Who::Joe, "getReservationList", "1"},
                                                                {Who::Bob, "getReservationList", ""}}) {
        SCOPED_TRACE(std::string(nameOf(who)) + " " + op);
        Answer r = call(ro, op, {}, keyFor(who, ro), true);
        // An ASSERT here, unlike in the other test: without a proper answer there is no list to
        // take ids from, and BOB's empty expectation would seem to be met.
        ASSERT_FALSE(r.fault()) << r.body;
        std::string ids;
        // Accepts the id attribute of either kind of entry and captures the digits as group 2. The
        // record number in FlPlnCmpntID does not match, so it cannot slip in among the ids.
        static const std::regex id("(ChrgOutID|RsrvtnID)=\"([0-9]+)\"");
        // Held in a variable because the regex iterator keeps pointing into the string while the
        // loop runs.
        const std::string list = r.result();
        for (std::sregex_iterator it(list.begin(), list.end(), id), end; it != end; ++it)
            ids += (ids.empty() ? "" : ",") + (*it)[2].str();
        // Compares the order as well as the content: JOE's charge-outs must come as 1,2, and 2,1
        // would fail.
        EXPECT_EQ(ids, shown) << list;
    }
}

}  // namespace
