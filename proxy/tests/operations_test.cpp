// One row per operation: called through the class's own interface against the
// engine, each row checks the request the engine received (operation,
// namespace, header, elements in order with their types and texts) and the
// result against the engine's store.

#include <functional>

#include "proxy/tests/fixture.h"

namespace {

using namespace proxytest;
using tolvane::Dispatch;

// Which key text run hands to a row's call: None gives an empty string and a request without a
// key, Session gives sessionKey(), and Handle gives handle(progId) for the class under test. A new
// row must pick the one its operation is called with, because run compares both the presence and
// the text of the key in the request.
enum class Key { None, Session, Handle };

// One parameter the request should carry: its element name, its xsd type and its text, compared as
// plain strings. A long is thus written as {"defaultId", "xsd:long", "200"} and a boolean as the
// text "true". Names are compared case-sensitively, so they have to be spelled exactly as they
// travel.
struct Sent {
    std::string element, type, value;
};

using Call = std::function<HRESULT(Dispatch&, const std::string&, Variant&)>;
using Check = std::function<void(testsupport::RecordsEngine&, const Variant&)>;

// One operation with its input and both expectations. Rows are built as aggregates, so the order
// of the fields here is the order of the values in each table. A row may rely on changes that
// earlier rows of its table made in the store.
struct Row {
    // Used three times by run: as the label in failure output, as the operation name expected in
    // the request, and to decide which service word the request should carry.
    std::string op;
    // Decides the text passed to call as its second argument, and whether the request should have
    // a key at all.
    Key key;
    // Makes the call on the object and puts the result into the Variant. A failed HRESULT makes
    // run report the error and skip the remaining checks of the row.
    Call call;
    // Expected parameters by position, without the key, which is checked apart from them. An empty
    // list demands a request with no parameters.
    std::vector<Sent> sent;
    // Runs last, after the request has been compared, so its queries see the store as the call
    // left it.
    Check check;
};

// Calls returning a String, a Variant or nothing, on interface IF.
#define TXT(IF, EXPR)                                                \
    [](Dispatch& d, const std::string& k, Variant& out) -> HRESULT { \
        auto& o = dynamic_cast<tolvane::IF&>(d);                     \
        std::string r;                                               \
        HRESULT h = o.EXPR;                                          \
        out = Variant::text(r);                                      \
        (void)k;                                                     \
        return h;                                                    \
    }
// Hands out straight to the method, so the Variant keeps the type the method gave it and the check
// can tell a Long id from a text id. TXT instead turns its string r into a text Variant. EXPR can
// name o, k and out but no local of the table function, since the lambda captures nothing; rows
// that need such a local write their lambda by hand. The dynamic_cast to a reference throws
// std::bad_cast if the object lacks the interface.
#define VAR(IF, EXPR)                                                \
    [](Dispatch& d, const std::string& k, Variant& out) -> HRESULT { \
        auto& o = dynamic_cast<tolvane::IF&>(d);                     \
        return o.EXPR;                                               \
    }
// For methods without a result. The method never sees out, which is cleared first so that stored()
// finds the Empty Variant it asks for.
#define NOR(IF, EXPR)                                                \
    [](Dispatch& d, const std::string& k, Variant& out) -> HRESULT { \
        auto& o = dynamic_cast<tolvane::IF&>(d);                     \
        out.clear();                                                 \
        return o.EXPR;                                               \
    }

// Reduces a query to the first column of its first row, as text. A query that finds nothing yields
// "<no row>", so a missing row shows up as a readable mismatch instead of an access past the end
// of the vector.
std::string one(testsupport::RecordsEngine& e, const std::string& sql) {
    auto rows = e.query(sql);
    // The second test covers a row without columns; it is reached only when there is at least one
    // row, so rows[0] exists.
    return rows.empty() || rows[0].empty() ? std::string("<no row>") : rows[0][0];
}

// A text result holding every `has` and none of `hasNot`.
Check text(std::vector<std::string> has, std::vector<std::string> hasNot = {}) {
    // Captures by value because the check is stored in a Row and runs long after the argument
    // vectors of text() are gone.
    return [=](testsupport::RecordsEngine&, const Variant& v) {
        // A failed ASSERT leaves only this lambda. It keeps the searches below from running on a
        // Variant that holds no string.
        ASSERT_EQ(v.type(), pvo::com::VT_BSTR);
        // A plain substring search, so the expected text has to carry its own boundaries.
        // ">LIBSRV<" is not found in ">LIBSRV2<", while a bare LIBSRV would be; the quotes in
        // RecHsNm="LIBSRV" serve the same purpose.
        for (const auto& h : has) EXPECT_NE(v.str().find(h), std::string::npos) << h << " not in " << v.str();
        // EXPECT rather than ASSERT, so one run reports every text that is missing and every text
        // that should not be there.
        for (const auto& h : hasNot) EXPECT_EQ(v.str().find(h), std::string::npos) << h << " in " << v.str();
    };
}
// For results known in full. Unlike text(), it also fails on extra characters before or after the
// expected value.
Check textIs(std::string expected) {
    return [=](testsupport::RecordsEngine&, const Variant& v) {
        ASSERT_EQ(v.type(), pvo::com::VT_BSTR);
        EXPECT_EQ(v.str(), expected);
    };
}
// A String (Variant) holding what the query finds in the store.
Check textFrom(std::string sql) {
    // The query runs when the check runs, not when the table is built, so it finds the row that
    // the call has just added. For addHost the returned text must equal the id stored for LIBSRV3,
    // whatever number the engine gave it.
    return [=](testsupport::RecordsEngine& e, const Variant& v) {
        ASSERT_EQ(v.type(), pvo::com::VT_BSTR);
        EXPECT_EQ(v.str(), one(e, sql));
    };
}
// A Long Variant holding what the query finds.
Check longFrom(std::string sql) {
    // Counterpart of textFrom for methods that return the id as a number. Requiring VT_I4 matters
    // because the text "42" and the Long 42 would look the same once printed.
    return [=](testsupport::RecordsEngine& e, const Variant& v) {
        ASSERT_EQ(v.type(), pvo::com::VT_I4);
        // The query yields text, so the number is converted first: 42 becomes "42". If nothing was
        // stored, one() gives "<no row>", which no number can match.
        EXPECT_EQ(std::to_string(v.int32()), one(e, sql));
    };
}
// No result (an Empty Variant) and the store changed as the query shows.
Check stored(std::string sql, std::string expected) {
    // Both expectations are independent: a wrong result type does not hide whether the store
    // changed. It also serves VAR rows such as updateAttributeDefinition and writeContentStream,
    // where the method receives out and has to leave it Empty. Counts are compared as text too, so
    // one matching row is written as "1".
    return [=](testsupport::RecordsEngine& e, const Variant& v) {
        EXPECT_EQ(v.type(), pvo::com::VT_EMPTY);
        EXPECT_EQ(one(e, sql), expected) << sql;
    };
}
// A controller handle: opaque, not the session key.
Check handleText() {
    // Compares the length and prints the text when it differs. The characters cannot be fixed in a
    // table, since the value is handed out by the engine at run time.
    return [](testsupport::RecordsEngine&, const Variant& v) {
        ASSERT_EQ(v.type(), pvo::com::VT_BSTR);
        EXPECT_EQ(v.str().size(), 32u) << v.str();
    };
}

// Sent unchanged as the autoClassifyProg element of getAutoClassifyString. Being at namespace
// scope, it can be used in that row's lambda without being captured.
const std::string kAutoClassify = "tallumo/ejb/business/AutoClassifyEngineEJB";

// The order counts here. integrationLogin runs first because its check wants exactly one open
// session. Its own key stays in a Variant that run drops after the row, so the logout row, which
// is called with sessionKey(), does not end that session and still expects one to be open.
std::vector<Row> loginManagerRows() {
    // The first two rows use Key::None because they work without a session, and run then also
    // checks that the request has no key. The password is expected as asterisks instead of the
    // text passed to the call, so the row depends on the engine's log holding it masked. The empty
    // host argument must still be sent, as an element with empty text.
    return {
        {"integrationLogin",
         Key::None,
         TXT(_clsLoginManager, integrationLogin("administrator", "adminpw", "QMTDB", "", "en", r)),
         {{"username", "xsd:string", "administrator"},
          {"password", "xsd:string", "********"},
          {"datasource", "xsd:string", "QMTDB"},
          {"host", "xsd:string", ""},
          {"languageCode", "xsd:string", "en"}},
         [](testsupport::RecordsEngine& e, const Variant& v) {
             // The string is read only after its type is confirmed, since the next line depends on
             // it.
             ASSERT_EQ(v.type(), pvo::com::VT_BSTR);
             EXPECT_EQ(v.str().size(), 32u);
             // Proves that the login had an effect in the engine and did not merely return a text
             // of the right length.
             EXPECT_EQ(e.openSessions(), 1);
         }},
        {"getDataSourceList",
         Key::None,
         TXT(_clsLoginManager, getDataSourceList(r)),
         {},
         text({"JNDIName=\"QMTDB\"", "JNDIName=\"QMTTEST\""})},
        {"logout",
         Key::Session,
         NOR(_clsLoginManager, logout(k)),
         {},
         [](testsupport::RecordsEngine& e, const Variant&) { EXPECT_EQ(e.openSessions(), 1); }},
    };
}

// Covers defaults, profiles and pick lists. Adding rows compare the returned id with the store
// through textFrom, so these methods must return it as text, whereas the definition methods return
// a Long. The value "Audit & <Tax>" shows that markup characters reach both the request and the
// store unchanged.
std::vector<Row> componentDesignRows() {
    // The request type is fixed by the operation, not by the argument: Str("100") and
    // Variant::i2(0) are both expected as xsd:long. For blocks, start 1 with size 1 must give
    // Keywords without Departments, while 0 and 0 must still give at least three entries. The
    // entry added to list 1 does not upset the later list check, because only the whole attribute
    // PckLstEntVal="Tax" is ruled out. PERSONNEL is granted default 201, and the last row makes
    // sure it does not show up under default 200.
    return {
        {"getDefaultList",
         Key::Handle,
         TXT(_clsComponentDesignController, getDefaultList(k, r)),
         {},
         text({"FlPlnCmpntDfltNm=\"Finance defaults\"", "FlPlnCmpntDfltNm=\"Legal defaults\""})},
        {"getProfileList",
         Key::Handle,
         TXT(_clsComponentDesignController, getProfileList(k, r)),
         {},
         text({"FlPlnCmpntPrflDefNm=\"Standard\"", "FlPlnCmpntPrflDefNm=\"E-mail\""})},
        {"getDefaultById",
         Key::Handle,
         TXT(_clsComponentDesignController, getDefaultById(k, L(200), r)),
         {{"defaultId", "xsd:long", "200"}},
         text({"Finance defaults", "DefaultImage"}, {"Legal defaults"})},
        {"getProfileById",
         Key::Handle,
         TXT(_clsComponentDesignController, getProfileById(k, Str("100"), r)),
         {{"profileId", "xsd:long", "100"}},
         text({"Standard", "PrflDefImage"}, {"Vital"})},
        {"addPickListEntry",
         Key::Handle,
         VAR(_clsComponentDesignController, addPickListEntry(k, L(1), "Audit & <Tax>", out)),
         {{"pickListId", "xsd:long", "1"}, {"value", "xsd:string", "Audit & <Tax>"}},
         textFrom("SELECT id FROM pick_entry WHERE list_id=1 AND value='Audit & <Tax>'")},
        {"addDefault",
         Key::Handle,
         VAR(_clsComponentDesignController,
             addDefault(k,
                        "<Fields FlPlnCmpntDefID=\"20\" FlPlnCmpntDfltNm=\"New defaults\"><Field "
                        "FlPlnCmpntAttrDefNo=\"101\">Legal</Field></Fields>",
                        out)),
         {{"xml", "xsd:string",
           "<Fields FlPlnCmpntDefID=\"20\" FlPlnCmpntDfltNm=\"New defaults\"><Field "
           "FlPlnCmpntAttrDefNo=\"101\">Legal</Field></Fields>"}},
         textFrom("SELECT id FROM defaults WHERE name='New defaults' AND def_id=20")},
        {"addProfile",
         Key::Handle,
         VAR(_clsComponentDesignController,
             addProfile(k,
                        "<Fields FlPlnCmpntDefID=\"21\" FlPlnCmpntPrflDefNm=\"Short\"><Field "
                        "FlPlnCmpntAttrDefNo=\"-1\"/></Fields>",
                        out)),
         {{"xml", "xsd:string",
           "<Fields FlPlnCmpntDefID=\"21\" FlPlnCmpntPrflDefNm=\"Short\"><Field "
           "FlPlnCmpntAttrDefNo=\"-1\"/></Fields>"}},
         textFrom("SELECT id FROM profile WHERE name='Short' AND def_id=21")},
        {"addPickList",
         Key::Handle,
         VAR(_clsComponentDesignController, addPickList(k, "<PickList PckLstNm=\"Regions\"/>", -1, out)),
         {{"strXML", "xsd:string", "<PickList PckLstNm=\"Regions\"/>"}, {"dataType", "xsd:int", "-1"}},
         textFrom("SELECT id FROM picklist WHERE name='Regions' AND dtype=-1")},
        {"getPickListEntryList",
         Key::Handle,
         TXT(_clsComponentDesignController, getPickListEntryList(k, L(1), 0, 0, r)),
         {{"pickListId", "xsd:long", "1"}, {"blockStart", "xsd:int", "0"}, {"blockSize", "xsd:int", "0"}},
         text({"PckLstEntVal=\"Finance\"", "PckLstEntVal=\"Personnel\"", "PckLstEntVal=\"Legal\""},
              {"PckLstEntVal=\"Tax\""})},
        {"getPickListList",
         Key::Handle,
         TXT(_clsComponentDesignController, getPickListList(k, 1, 1, r)),
         {{"blockStart", "xsd:int", "1"}, {"blockSize", "xsd:int", "1"}},
         text({"PckLstNm=\"Keywords\""}, {"Departments"})},
        {"getComponentDesignControllerAsString",
         Key::Session,
         TXT(_clsComponentDesignController, getComponentDesignControllerAsString(k, r)),
         {},
         handleText()},
        {"getPickListEntryListForUser",
         Key::Handle,
         TXT(_clsComponentDesignController, getPickListEntryListForUser(k, L(1), L(2), r)),
         {{"pickListId", "xsd:long", "1"}, {"userId", "xsd:long", "2"}},
         text({"PckLstEntVal=\"Finance\"", "PckLstEntVal=\"Legal\""}, {"Personnel"})},
        {"getProfileListForUserGroup",
         Key::Handle,
         TXT(_clsComponentDesignController, getProfileListForUserGroup(k, Variant::i2(0), L(20), r)),
         {{"userId", "xsd:long", "0"}, {"definitionId", "xsd:long", "20"}},
         text({"Standard", "Vital light"}, {"E-mail"})},
        {"getDefaultListForUserGroup",
         Key::Handle,
         TXT(_clsComponentDesignController, getDefaultListForUserGroup(k, Variant::i2(0), L(20), r)),
         {{"userId", "xsd:long", "0"}, {"definitionId", "xsd:long", "20"}},
         text({"Finance defaults", "Legal defaults"})},
        {"addDefaultListForUserGroup",
         Key::Handle,
         NOR(_clsComponentDesignController,
             addDefaultListForUserGroup(k, L(201),
                                        "<List><Item UsrGrpNm=\"LIBSRV::@%@::PERSONNEL\" UsrGrpTyp=\"2\"/></List>")),
         {{"defaultId", "xsd:long", "201"},
          {"xml", "xsd:string", "<List><Item UsrGrpNm=\"LIBSRV::@%@::PERSONNEL\" UsrGrpTyp=\"2\"/></List>"}},
         stored("SELECT count(*) FROM default_grant WHERE default_id=201 AND principal_id=11", "1")},
        {"addProfileListForUserGroup",
         Key::Handle,
         NOR(_clsComponentDesignController,
             addProfileListForUserGroup(k, L(101),
                                        "<List><Item UsrGrpNm=\"LIBSRV::@%@::ANN\" UsrGrpTyp=\"1\"/></List>")),
         {{"profileId", "xsd:long", "101"},
          {"xml", "xsd:string", "<List><Item UsrGrpNm=\"LIBSRV::@%@::ANN\" UsrGrpTyp=\"1\"/></List>"}},
         stored("SELECT count(*) FROM profile_grant WHERE profile_id=101 AND principal_id=3", "1")},
        {"getUserGroupListByProfileId",
         Key::Handle,
         TXT(_clsComponentDesignController, getUserGroupListByProfileId(k, L(110), r)),
         {{"profileId", "xsd:long", "110"}},
         text({"LIBSRV::@%@::FINANCE", "LIBSRV::@%@::PERSONNEL"})},
        {"getUserGroupListByDefaultId",
         Key::Handle,
         TXT(_clsComponentDesignController, getUserGroupListByDefaultId(k, L(200), r)),
         {{"defaultId", "xsd:long", "200"}},
         text({"LIBSRV::@%@::FINANCE"}, {"PERSONNEL"})},
    };
}

// Covers engine values, user values, session values and hosts. getUserSessionValue reads back what
// setUserSessionValue stored, so it must come after it, and the handle given to each of the two
// rows must lead to the same session values. The text "blue & <green>" has to survive the way in
// and out without leftover escapes.
std::vector<Row> configurationRows() {
    // Host ids come back as text: addHost is compared through textFrom and getHostIDByHostName
    // with "2", so a Long would fail in both rows. getUserConfigValue reads a value of user 2, not
    // the one just set for user 3, and so does not depend on the row before it.
    // setUserSessionValue has no store query of its own; its effect shows in the following row.
    return {
        {"deleteEngineConfigValue",
         Key::Handle,
         NOR(_clsConfigurationController, deleteEngineConfigValue(k, "SysBarCodeAutoGen", 0)),
         {{"key", "xsd:string", "SysBarCodeAutoGen"}, {"type", "xsd:int", "0"}},
         stored("SELECT count(*) FROM engine_value WHERE key='SysBarCodeAutoGen'", "0")},
        {"addHost",
         Key::Handle,
         VAR(_clsConfigurationController, addHost(k, "<Host RecHsNm=\"LIBSRV3\" RecHsPwd=\"pw3\"/>", out)),
         {{"host", "xsd:string", "<Host RecHsNm=\"LIBSRV3\" RecHsPwd=\"pw3\"/>"}},
         textFrom("SELECT id FROM host WHERE name='LIBSRV3'")},
        {"getHostByID",
         Key::Handle,
         TXT(_clsConfigurationController, getHostByID(k, L(2), r)),
         {{"hostID", "xsd:long", "2"}},
         text({">LIBSRV2<"}, {">LIBSRV<"})},
        {"getEngineConfigValueList",
         Key::Handle,
         TXT(_clsConfigurationController, getEngineConfigValueList(k, r)),
         {},
         text({"QzCrsRefViewID", "sysFullPathPrefix"})},
        {"getHostList",
         Key::Handle,
         TXT(_clsConfigurationController, getHostList(k, r)),
         {},
         text({"RecHsNm=\"LIBSRV\"", "RecHsNm=\"LIBSRV2\""})},
        {"setEngineConfigValue",
         Key::Handle,
         NOR(_clsConfigurationController, setEngineConfigValue(k, "QzEmailID", 0, "22")),
         {{"key", "xsd:string", "QzEmailID"}, {"type", "xsd:int", "0"}, {"value", "xsd:string", "22"}},
         stored("SELECT value FROM engine_value WHERE key='QzEmailID' AND type=0", "22")},
        {"setUserSessionValue",
         Key::Handle,
         NOR(_clsConfigurationController, setUserSessionValue(k, "colour", "blue & <green>")),
         {{"key", "xsd:string", "colour"}, {"value", "xsd:string", "blue & <green>"}},
         [](testsupport::RecordsEngine&, const Variant& v) { EXPECT_EQ(v.type(), pvo::com::VT_EMPTY); }},
        {"getUserSessionValue",
         Key::Handle,
         TXT(_clsConfigurationController, getUserSessionValue(k, "colour", r)),
         {{"key", "xsd:string", "colour"}},
         textIs("blue & <green>")},
        {"setUserConfigValue",
         Key::Handle,
         NOR(_clsConfigurationController, setUserConfigValue(k, L(3), "sysDefaultProfile_20", "100")),
         {{"userID", "xsd:long", "3"}, {"key", "xsd:string", "sysDefaultProfile_20"}, {"value", "xsd:string", "100"}},
         stored("SELECT value FROM user_value WHERE user_id=3 AND key='sysDefaultProfile_20'", "100")},
        {"getUserConfigValue",
         Key::Handle,
         TXT(_clsConfigurationController, getUserConfigValue(k, L(2), "sysDefaultDefault_20", r)),
         {{"userID", "xsd:long", "2"}, {"key", "xsd:string", "sysDefaultDefault_20"}},
         textIs("200")},
        {"getEngineConfigValue",
         Key::Handle,
         TXT(_clsConfigurationController, getEngineConfigValue(k, "QzCrsRefViewID", 0, r)),
         {{"key", "xsd:string", "QzCrsRefViewID"}, {"type", "xsd:int", "0"}},
         textIs("9")},
        {"getConfigurationControllerAsString",
         Key::Session,
         TXT(_clsConfigurationController, getConfigurationControllerAsString(k, r)),
         {},
         handleText()},
        {"getHostIDByHostName",
         Key::Handle,
         VAR(_clsConfigurationController, getHostIDByHostName(k, "LIBSRV2", out)),
         {{"hostName", "xsd:string", "LIBSRV2"}},
         textIs("2")},
    };
}

// Covers component and attribute definitions. New ids are expected as Longs here, so the adding
// rows use longFrom. The attribute rows show the two levels of escaping: the request carries the
// XML argument with &amp; still in it, while the store must hold the parsed caption "Subject &
// title".
std::vector<Row> definitionRows() {
    // Shared by the call and the expected element of addAttributeDefinition, so the two cannot
    // drift apart. The XML names definition 21 and column Kv_Cc, and the row's query looks for
    // exactly that pair.
    const std::string attr =
        "<Fields><Field FlPlnCmpntDefID=\"21\" FlPlnCmpntAttrDefColNm=\"Kv_Cc\" "
        "FlPlnCmpntAttrDefCapt=\"Cc\"/></Fields>";
    // getAttributeDefinitionByCompDefID asks for definition 21 and rules out Kv_Department, which
    // shows that attributes of other definitions are left out. updateAttributeDefinition passes
    // out to the method but expects it to remain Empty.
    return {
        {"getAttributeDefinitionByID",
         Key::Handle,
         TXT(_clsDefinitionController, getAttributeDefinitionByID(k, L(1), r)),
         {{"attributeDefID", "xsd:long", "1"}},
         text({"FlPlnCmpntAttrDefColNm=\"FlPlnCmpntNm\""}, {"FlPlnCmpntTtl"})},
        {"getAttributeDefinitionByCompDefID",
         Key::Handle,
         TXT(_clsDefinitionController, getAttributeDefinitionByCompDefID(k, L(21), r)),
         {{"compDefDefID", "xsd:long", "21"}},
         text({"Kv_From", "Kv_EmailSentDate"}, {"Kv_Department"})},
        {"addComponentDefinition",
         Key::Handle,
         VAR(_clsDefinitionController, addComponentDefinition(k, "Case file", 2, L(7), out)),
         {{"compDefName", "xsd:string", "Case file"}, {"compDefType", "xsd:int", "2"}, {"prmViewID", "xsd:long", "7"}},
         longFrom("SELECT id FROM definition WHERE name='Case file' AND type=2 AND prm_view=7")},
        {"getComponentDefinitionList",
         Key::Handle,
         TXT(_clsDefinitionController, getComponentDefinitionList(k, r)),
         {},
         text({"<?xml", "FlPlnCmpntDefNm=\"E-mail record\"", "FlPlnCmpntDefNm=\"Shortcut hub\""})},
        {"addAttributeDefinition",
         Key::Handle,
         [attr](Dispatch& d, const std::string& k, Variant& out) {
             // Written by hand because VAR captures nothing. attr is captured by value, since the
             // row is returned to the caller and outlives this function's locals.
             return dynamic_cast<tolvane::_clsDefinitionController&>(d).addAttributeDefinition(k, attr, out);
         },
         {{"str", "xsd:string", attr}},
         longFrom("SELECT id FROM attr_def WHERE def_id=21 AND col='Kv_Cc'")},
        {"updateAttributeDefinition",
         Key::Handle,
         VAR(_clsDefinitionController,
             updateAttributeDefinition(k, L(2), "<Field FlPlnCmpntAttrDefCapt=\"Subject &amp; title\"/>", out)),
         {{"attrDefID", "xsd:long", "2"},
          {"strXML", "xsd:string", "<Field FlPlnCmpntAttrDefCapt=\"Subject &amp; title\"/>"}},
         stored("SELECT caption FROM attr_def WHERE id=2", "Subject & title")},
        {"getDefinitionControllerAsString",
         Key::Session,
         TXT(_clsDefinitionController, getDefinitionControllerAsString(k, r)),
         {},
         handleText()},
        {"getComponentDefinitionById",
         Key::Handle,
         TXT(_clsDefinitionController, getComponentDefinitionById(k, L(20), r)),
         {{"filePlanCompDefId", "xsd:long", "20"}},
         text({"FlPlnCmpntDefNm=\"Document record\"", "PrmViewID=\"5\""})},
    };
}

// Covers the components themselves: permissions, fields, paths, targets and content streams. Most
// rows work on component 1001, "Invoice 17", or on its parent folder 601, whose path is
// /Records/Finance/Invoices 2003, so a change to either in the test data affects many rows.
std::vector<Row> filePlanComponentRows() {
    // The mask 136 given to BOB is what the first row reads back from the perm table for component
    // 1001 and principal 4.
    const std::string perms =
        "<List><Item UsrGrpNm=\"LIBSRV::@%@::BOB\" UsrGrpTyp=\"1\" AccCtrlPlcyID=\"3\" "
        "FlPlnCmpntActnMsk=\"136\"/></List>";
    // The name "Invoice 99" is what the query of addFilePlanComponent searches for. It has to be
    // unlike the existing names, or the query could find another component's id.
    const std::string record =
        "<Fields><Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntNm\">Invoice 99</Field>"
        "<Field FlPlnCmpntAttrDefColNm=\"RecHsID\">1</Field></Fields>";
    // The title is escaped because this text is XML inside a string argument. The request is
    // expected to carry it as written here, with &amp; intact, once the envelope's own escaping is
    // undone.
    const std::string classify =
        "<Fields FlPlnCmpntDefID=\"20\"><Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">Invoice &amp; credit "
        "note</Field></Fields>";
    // The stream rows form a chain: open, write, close. Write and close use stream 1 instead of
    // the id returned by open, so they need open to have created stream 1, and the open row can
    // query open=1 only before the close. Mind the argument order as well: getTargetList takes the
    // view before the component, getAllowedTargetList the component before the view.
    // addComponentDefinition also exists on the definition controller; the expected service word
    // tells the two requests apart.
    return {
        {"addPermissions",
         Key::Handle,
         [perms](Dispatch& d, const std::string& k, Variant& out) {
             // perms lives in the enclosing function, so the lambda keeps its own copy and the
             // cast is spelled out instead of using VAR.
             return dynamic_cast<tolvane::_clsFilePlanComponentController&>(d).addPermissions(k, L(1001), perms, out);
         },
         {{"filePlanComponentID", "xsd:long", "1001"}, {"permissionList", "xsd:string", perms}},
         [](testsupport::RecordsEngine& e, const Variant& v) {
             // This method reports through a text Variant, so "1" is compared as a string and not
             // as a number.
             ASSERT_EQ(v.type(), pvo::com::VT_BSTR);
             EXPECT_EQ(v.str(), "1");
             // Checks the stored effect apart from the returned value: a right answer with nothing
             // written would give "<no row>" here.
             EXPECT_EQ(one(e, "SELECT mask FROM perm WHERE comp_id=1001 AND principal_id=4"), "136");
         }},
        {"getPermissionList",
         Key::Handle,
         TXT(_clsFilePlanComponentController, getPermissionList(k, L(1001), L(1), L(20), r)),
         {{"filePlanComponentID", "xsd:long", "1001"},
          {"recordHostID", "xsd:long", "1"},
          {"filePlanCompDefinitionID", "xsd:long", "20"}},
         text({"UsrGrpNm=\"JOE\" UsrGrpTyp=\"1\" AccCtrlPlcyID=\"5\" FlPlnCmpntActnMsk=\"136\""}, {"EVE"})},
        {"getFilePlanComponentById",
         Key::Handle,
         TXT(_clsFilePlanComponentController, getFilePlanComponentById(k, L(1001), r)),
         {{"filePlanComponentId", "xsd:long", "1001"}},
         text({">Invoice 17<", ">Invoice from ACME<"})},
        {"getFilePlanComponentField",
         Key::Handle,
         TXT(_clsFilePlanComponentController, getFilePlanComponentField(k, L(1001), "FlPlnCmpntTtl", true, r)),
         {{"filePlanComponentId", "xsd:long", "1001"},
          {"fieldName", "xsd:string", "FlPlnCmpntTtl"},
          {"includeInherited", "xsd:boolean", "true"}},
         textIs("Invoice from ACME")},
        {"getFullPathById",
         Key::Handle,
         TXT(_clsFilePlanComponentController, getFullPathById(k, L(1001), L(5), r)),
         {{"fileComponentId", "xsd:long", "1001"}, {"viewId", "xsd:long", "5"}},
         textIs("/Records/Finance/Invoices 2003/Invoice 17")},
        {"getFilePlanComponentIdByFullPath",
         Key::Handle,
         VAR(_clsFilePlanComponentController,
             getFilePlanComponentIdByFullPath(k, "/Records/Finance/Invoices 2003", out)),
         {{"fullPath", "xsd:string", "/Records/Finance/Invoices 2003"}},
         [](testsupport::RecordsEngine&, const Variant& v) {
             // Unlike the host lookup by name, this lookup must return a Long. The type is
             // asserted first so that int32() is read only from a Variant that holds one.
             ASSERT_EQ(v.type(), pvo::com::VT_I4);
             EXPECT_EQ(v.int32(), 601);
         }},
        {"addComponentDefinition",
         Key::Handle,
         VAR(_clsFilePlanComponentController, addComponentDefinition(k, "Box", 1, L(6), out)),
         {{"compDefName", "xsd:string", "Box"}, {"compDefType", "xsd:int", "1"}, {"prmViewID", "xsd:long", "6"}},
         longFrom("SELECT id FROM definition WHERE name='Box' AND type=1 AND prm_view=6")},
        {"getTargetList",
         Key::Handle,
         TXT(_clsFilePlanComponentController, getTargetList(k, L(5), L(601), 0, 0, r)),
         {{"filePlanViewId", "xsd:long", "5"},
          {"filePlanComponentId", "xsd:long", "601"},
          {"blockStart", "xsd:int", "0"},
          {"blockSize", "xsd:int", "0"}},
         text({"FlPlnCmpntID=\"1001\"", "FlPlnCmpntID=\"1005\""}, {"FlPlnCmpntID=\"1003\""})},
        {"addFilePlanComponent",
         Key::Handle,
         [record](Dispatch& d, const std::string& k, Variant& out) {
             // Argument and element order agree here: definition 20, the XML, then parent 601. The
             // check joins component and value, so the id only matches if the name, the parent and
             // the definition were all stored for the same component.
             return dynamic_cast<tolvane::_clsFilePlanComponentController&>(d).addFilePlanComponent(k, L(20), record,
                                                                                                    L(601), out);
         },
         {{"definitionId", "xsd:long", "20"},
          {"filePlanXml", "xsd:string", record},
          {"parentFilePlanCompID", "xsd:long", "601"}},
         longFrom("SELECT c.id FROM component c JOIN value v ON v.comp_id=c.id WHERE v.col='FlPlnCmpntNm' AND "
                  "v.text='Invoice 99' AND c.parent_id=601 AND c.def_id=20")},
        {"addTarget",
         Key::Handle,
         NOR(_clsFilePlanComponentController,
             addTarget(k, L(1002), "<List><Item FlPlnCmpntID=\"1004\" FlPlnViewID=\"9\"/></List>")),
         {{"filePlanComponentId", "xsd:long", "1002"},
          {"targetList", "xsd:string", "<List><Item FlPlnCmpntID=\"1004\" FlPlnViewID=\"9\"/></List>"}},
         stored("SELECT count(*) FROM link WHERE view_id=9 AND src=1002 AND tgt=1004", "1")},
        {"getFilePlanComponentControllerAsString",
         Key::Session,
         TXT(_clsFilePlanComponentController, getFilePlanComponentControllerAsString(k, r)),
         {},
         handleText()},
        {"getAutoClassifyString",
         Key::Handle,
         [classify](Dispatch& d, const std::string& k, Variant& out) {
             // The same steps as TXT, written out because classify has to be captured: the method
             // fills a string, which is wrapped as a text Variant for the check. kAutoClassify
             // needs no capture.
             std::string r;
             HRESULT h = dynamic_cast<tolvane::_clsFilePlanComponentController&>(d).getAutoClassifyString(
                 k, kAutoClassify, classify, r);
             // Done even if the call failed; run looks at the HRESULT first and then never passes
             // this value to the check.
             out = Variant::text(r);
             return h;
         },
         {{"autoClassifyProg", "xsd:string", kAutoClassify}, {"objectToAutoClassify", "xsd:string", classify}},
         text({"FlPlnCmpntID=\"601\"", "PrimaryFullPath=\"/Records/Finance/Invoices 2003\"", "RelevenceRanking="},
              {"FlPlnCmpntID=\"602\""})},
        {"getAllowedTargetList",
         Key::Handle,
         TXT(_clsFilePlanComponentController, getAllowedTargetList(k, L(601), L(5), r)),
         {{"filePlanComponentId", "xsd:long", "601"}, {"filePlanViewId", "xsd:long", "5"}},
         text({"FlPlnCmpntDefTgtID=\"20\"", "FlPlnCmpntDefTgtID=\"21\""}, {"FlPlnCmpntDefTgtID=\"11\""})},
        {"getEffectiveUserPermissionsList",
         Key::Handle,
         TXT(_clsFilePlanComponentController, getEffectiveUserPermissionsList(k, L(601), r)),
         {{"filePlanComponentID", "xsd:long", "601"}},
         text({"FlPlnCmpntDefID=\"20\" FlPlnCmpntActnMsk=\"255\""})},
        {"getFilePlanComponentStructure",
         Key::Handle,
         TXT(_clsFilePlanComponentController, getFilePlanComponentStructure(k, L(21), r)),
         {{"definitionId", "xsd:long", "21"}},
         text({"<Fields>", "Kv_EmailSentDate"}, {"Kv_Department"})},
        {"openContentStreamForWrite",
         Key::Handle,
         VAR(_clsFilePlanComponentController, openContentStreamForWrite(k, L(1001), L(1), "invoice.txt", out)),
         {{"fpcId", "xsd:long", "1001"}, {"hostId", "xsd:long", "1"}, {"contentName", "xsd:string", "invoice.txt"}},
         textFrom("SELECT id FROM stream WHERE comp_id=1001 AND host_id=1 AND name='invoice.txt' AND open=1")},
        {"writeContentStream",
         Key::Handle,
         VAR(_clsFilePlanComponentController, writeContentStream(k, L(1), "Total: 17 < 20 & due", out)),
         {{"streamId", "xsd:long", "1"}, {"content", "xsd:string", "Total: 17 < 20 & due"}},
         stored("SELECT content FROM stream WHERE id=1", "Total: 17 < 20 & due")},
        {"closeContentStream",
         Key::Handle,
         NOR(_clsFilePlanComponentController, closeContentStream(k, L(1))),
         {{"streamId", "xsd:long", "1"}},
         stored("SELECT open FROM stream WHERE id=1", "0")},
    };
}

// Covers views and the relationship definitions between component types. Both adding methods fill
// a string rather than a Variant, so their ids are compared as text through textFrom.
std::vector<Row> filePlanDesignRows() {
    // View 6, source 11 and target 21 are repeated in the row's query. The three together have to
    // identify the new row, as one() looks only at the first match.
    const std::string reldef =
        "<RelationshipDefinition FlPlnViewID=\"6\" FlPlnCmpntDefSrcID=\"11\" FlPlnCmpntDefTgtID=\"21\"/>";
    // FlPlnViewRootNav="1" must arrive in the store as root_nav=1, which the row's query demands
    // along with the name and the type.
    const std::string view = "<View FlPlnViewNm=\"Projects\" FlPlnViewTyp=\"1\" FlPlnViewRootNav=\"1\"/>";
    // getRelationshipDefinitionByID searches for one text that spans several attributes, so their
    // order and spacing are checked as well as their values. getFilePlanViewList with true must
    // include Records and Archive but leave out Supersedes, which shows that the flag really
    // filters.
    return {
        {"addRelationshipDefinition",
         Key::Handle,
         [reldef](Dispatch& d, const std::string& k, Variant& out) {
             // Hand-written form of TXT, needed for the captured reldef. r starts out empty, so a
             // method that succeeds without filling it fails the comparison with the stored id.
             std::string r;
             HRESULT h =
                 dynamic_cast<tolvane::_clsFilePlanDesignController&>(d).addRelationshipDefinition(k, reldef, r);
             out = Variant::text(r);
             return h;
         },
         {{"relationshipDefinitionXML", "xsd:string", reldef}},
         textFrom("SELECT id FROM reldef WHERE view_id=6 AND src_def=11 AND tgt_def=21")},
        {"getRelationshipDefinitionList",
         Key::Handle,
         TXT(_clsFilePlanDesignController, getRelationshipDefinitionList(k, r)),
         {},
         text({"FlPlnCmpntDefSrcID=\"30\"", "FlPlnViewNm=\"Cross-references\""})},
        {"getRelationshipDefinitionByID",
         Key::Handle,
         TXT(_clsFilePlanDesignController, getRelationshipDefinitionByID(k, L(1), r)),
         {{"relationshipDefinitionID", "xsd:long", "1"}},
         text({"FlPlnViewID=\"5\" FlPlnViewNm=\"Records\" FlPlnViewTyp=\"1\" FlPlnCmpntDefSrcID=\"10\" "
               "FlPlnCmpntDefTgtID=\"11\""})},
        {"getFilePlanViewByID",
         Key::Handle,
         TXT(_clsFilePlanDesignController, getFilePlanViewByID(k, L(7), r)),
         {{"filePlanViewID", "xsd:long", "7"}},
         text({">Supersedes<"}, {">Records<"})},
        {"addFilePlanView",
         Key::Handle,
         [view](Dispatch& d, const std::string& k, Variant& out) {
             // Same pattern as the relationship row above, with view captured by value for the
             // time after this function has returned.
             std::string r;
             HRESULT h = dynamic_cast<tolvane::_clsFilePlanDesignController&>(d).addFilePlanView(k, view, r);
             out = Variant::text(r);
             return h;
         },
         {{"filePlanViewXML", "xsd:string", view}},
         textFrom("SELECT id FROM view WHERE name='Projects' AND type=1 AND root_nav=1")},
        {"getFilePlanViewList",
         Key::Handle,
         TXT(_clsFilePlanDesignController, getFilePlanViewList(k, true, r)),
         {{"onlyRootNavigation", "xsd:boolean", "true"}},
         text({"FlPlnViewNm=\"Records\"", "FlPlnViewNm=\"Archive\""}, {"Supersedes"})},
        {"getFilePlanDesignControllerAsString",
         Key::Session,
         TXT(_clsFilePlanDesignController, getFilePlanDesignControllerAsString(k, r)),
         {},
         handleText()},
    };
}

// Covers suspensions, phases, codes and disposal authorities. Many rows build on earlier ones: the
// permission list is written and then read back in full, and the suspension is added, given
// component 1001, and then looked up by component, by id and in the list. Those lookups use
// suspension id 1, so the adding row has to run first and create that one.
std::vector<Row> lifeCycleRows() {
    // Used in four places: the argument, the expected element, the stored XML and the text read
    // back. The XML must therefore pass through unchanged, down to its spacing.
    const std::string perms = "<List><Item UsrGrpNm=\"administrator\" UsrGrpTyp=\"1\"/></List>";
    // Carries a duration of 3 for code phase 2. getLifeCycleManagementCodePhaseForId expects >5<
    // for that same phase, so it stands before the update row in the table.
    const std::string phase =
        "<CodePhase LfCclCdID=\"1\" LfCclPhsID=\"2\" LfCclCdPhsDrtn=\"3\" LfCclCdPhsDrtnUnt=\"6\"/>";
    // The element name for a code phase id has three spellings: lifeCycleCodePhaseId in the
    // permission rows, LifeCycleCodePhaseID in the single lookup and lifeCycleCodePhaseID in the
    // update. They are compared exactly, so making them uniform would break rows. Blocks work as
    // for the pick lists: start 1 with size 1 gives Permanent and not "Keep 7 years". Str("2") for
    // a disposal authority is still expected as xsd:long.
    return {
        {"addLifeCycleManagementCodePhasePermissionList",
         Key::Handle,
         [perms](Dispatch& d, const std::string& k, Variant& out) {
             // Takes the place of NOR, which cannot capture perms. The method has no result, and
             // stored() asks for an Empty Variant.
             out.clear();
             return dynamic_cast<tolvane::_clsLifeCycleDesignController&>(d)
                 .addLifeCycleManagementCodePhasePermissionList(k, L(1), perms);
         },
         {{"lifeCycleCodePhaseId", "xsd:long", "1"}, {"permissionList", "xsd:string", perms}},
         stored("SELECT xml FROM item WHERE kind='phasepermissions' AND id=1", perms)},
        {"getLifeCycleManagementCodePhasePermissionList",
         Key::Handle,
         TXT(_clsLifeCycleDesignController, getLifeCycleManagementCodePhasePermissionList(k, L(1), r)),
         {{"lifeCycleCodePhaseId", "xsd:long", "1"}},
         textIs(perms)},
        {"addLifeCycleSuspension",
         Key::Handle,
         VAR(_clsLifeCycleDesignController,
             addLifeCycleSuspension(k, "<Suspension LfCclSspnsnNm=\"Litigation hold\"/>", out)),
         {{"lifeCycleSuspensionXML", "xsd:string", "<Suspension LfCclSspnsnNm=\"Litigation hold\"/>"}},
         longFrom("SELECT id FROM item WHERE kind='suspension' AND xml LIKE '%Litigation hold%'")},
        {"addComponentToLifeCycleSuspension",
         Key::Handle,
         NOR(_clsLifeCycleDesignController, addComponentToLifeCycleSuspension(k, L(1), L(1001))),
         {{"lifeCycleSuspensionID", "xsd:long", "1"}, {"filePlanComponentID", "xsd:long", "1001"}},
         stored("SELECT count(*) FROM suspension_member WHERE suspension_id=1 AND comp_id=1001", "1")},
        {"getLifeCycleSuspensionListForComponentId",
         Key::Handle,
         TXT(_clsLifeCycleDesignController, getLifeCycleSuspensionListForComponentId(k, L(1001), r)),
         {{"filePlanComponentID", "xsd:long", "1001"}},
         text({"LfCclSspnsnID=\"1\"", "Litigation hold"})},
        {"getLifeCycleSuspensionById",
         Key::Handle,
         TXT(_clsLifeCycleDesignController, getLifeCycleSuspensionById(k, L(1), r)),
         {{"lifeCycleSuspensionID", "xsd:long", "1"}},
         text({">Litigation hold<"})},
        {"getLifeCycleSuspensionList",
         Key::Handle,
         TXT(_clsLifeCycleDesignController, getLifeCycleSuspensionList(k, r)),
         {},
         text({"LfCclSspnsnNm=\"Litigation hold\""})},
        {"getLifeCyclePhaseDefinitionList",
         Key::Handle,
         TXT(_clsLifeCycleDesignController, getLifeCyclePhaseDefinitionList(k, 0, 0, r)),
         {{"blockStart", "xsd:int", "0"}, {"blockSize", "xsd:int", "0"}},
         text({"LfCclPhsNm=\"Active\"", "LfCclPhsNm=\"Inactive\""})},
        {"getDisposalAuthorityList",
         Key::Handle,
         TXT(_clsLifeCycleDesignController, getDisposalAuthorityList(k, r)),
         {},
         text({"DsplAthrtyCd=\"DA-7\"", "DsplAthrtyCd=\"DA-PERM\""})},
        {"getDisposalAuthorityById",
         Key::Handle,
         TXT(_clsLifeCycleDesignController, getDisposalAuthorityById(k, Str("2"), r)),
         {{"disposalAuthorityId", "xsd:long", "2"}},
         text({">DA-PERM<"}, {"DA-7"})},
        {"getLifeCycleManagementCodePhaseList",
         Key::Handle,
         TXT(_clsLifeCycleDesignController, getLifeCycleManagementCodePhaseList(k, L(1), r)),
         {{"lifeCycleCodeID", "xsd:long", "1"}},
         text({"LfCclCdPhsID=\"1\"", "LfCclCdPhsID=\"2\""})},
        {"getLifeCyclePhaseDefinitionById",
         Key::Handle,
         TXT(_clsLifeCycleDesignController, getLifeCyclePhaseDefinitionById(k, L(3), r)),
         {{"lifeCyclePhaseDefinitionID", "xsd:long", "3"}},
         text({">Inactive<"})},
        {"getLifeCycleManagementCodePhaseForId",
         Key::Handle,
         TXT(_clsLifeCycleDesignController, getLifeCycleManagementCodePhaseForId(k, L(2), r)),
         {{"LifeCycleCodePhaseID", "xsd:long", "2"}},
         text({"LfCclCdPhsDrtn", ">5<"})},
        {"getLifeCycleManagementCodeById",
         Key::Handle,
         TXT(_clsLifeCycleDesignController, getLifeCycleManagementCodeById(k, L(2), r)),
         {{"lifeCycleManagementCodeID", "xsd:long", "2"}},
         text({">Permanent<"})},
        {"getLifeCycleManagementCodeList",
         Key::Handle,
         TXT(_clsLifeCycleDesignController, getLifeCycleManagementCodeList(k, 1, 1, r)),
         {{"blockStart", "xsd:int", "1"}, {"blockSize", "xsd:int", "1"}},
         text({"LfCclCdNm=\"Permanent\""}, {"Keep 7 years"})},
        {"addDisposalAuthority",
         Key::Handle,
         VAR(_clsLifeCycleDesignController,
             addDisposalAuthority(k, "<DisposalAuthority DsplAthrtyCd=\"DA-10\"/>", out)),
         {{"disposalAuthorityXML", "xsd:string", "<DisposalAuthority DsplAthrtyCd=\"DA-10\"/>"}},
         longFrom("SELECT id FROM disposal WHERE code='DA-10'")},
        {"updateLifeCycleManagementCodePhase",
         Key::Handle,
         [phase](Dispatch& d, const std::string& k, Variant& out) {
             // As in the permission row: out stays Empty, and the change is looked for in the
             // store, where the XML of phase 2 must equal the text sent.
             out.clear();
             return dynamic_cast<tolvane::_clsLifeCycleDesignController&>(d).updateLifeCycleManagementCodePhase(k, L(2),
                                                                                                                phase);
         },
         {{"lifeCycleCodePhaseID", "xsd:long", "2"}, {"lifeCyclePhaseXML", "xsd:string", phase}},
         stored("SELECT xml FROM item WHERE kind='codephase' AND id=2", phase)},
        {"addLifeCyclePhaseDefinition",
         Key::Handle,
         VAR(_clsLifeCycleDesignController, addLifeCyclePhaseDefinition(k, "<Phase LfCclPhsNm=\"Dormant\"/>", out)),
         {{"lifeCyclePhaseDefinitionXML", "xsd:string", "<Phase LfCclPhsNm=\"Dormant\"/>"}},
         longFrom("SELECT id FROM lc_phase WHERE name='Dormant'")},
        {"addLifeCycleManagementCode",
         Key::Handle,
         VAR(_clsLifeCycleDesignController, addLifeCycleManagementCode(k, "<Code LfCclCdNm=\"Keep 1 year\"/>", out)),
         {{"xmlString", "xsd:string", "<Code LfCclCdNm=\"Keep 1 year\"/>"}},
         longFrom("SELECT id FROM lc_code WHERE name='Keep 1 year'")},
        {"getLifeCycleDesignControllerAsString",
         Key::Session,
         TXT(_clsLifeCycleDesignController, getLifeCycleDesignControllerAsString(k, r)),
         {},
         handleText()},
    };
}

// Covers charge-outs and reservations. In each group the adding row comes first, because the
// lookup by id and the list expect number 1 with the data just added. Both groups share the item
// table and differ by kind, which is why charge-out 1 and reservation 1 can exist side by side.
std::vector<Row> recordsOperationsRows() {
    // Both adding methods name their last element enumValidateUserForChargeOut, the one for
    // reservations included. The rows send 1 and -1, so a negative value is shown to travel as
    // xsd:int too. The XML is passed as a Variant through Str and expected as xsd:string, whereas
    // Str("1") in getReservationByID is expected as xsd:long.
    return {
        {"addChargeOut",
         Key::Handle,
         VAR(_clsRecordsOperationsController,
             addChargeOut(k, Str("<ChargeOut FlPlnCmpntID=\"1001\" ChrgOutTo=\"JOE\"/>"), 1, out)),
         {{"strXML", "xsd:string", "<ChargeOut FlPlnCmpntID=\"1001\" ChrgOutTo=\"JOE\"/>"},
          {"enumValidateUserForChargeOut", "xsd:int", "1"}},
         longFrom("SELECT id FROM item WHERE kind='chargeout' AND xml LIKE '%ChrgOutTo=\"JOE\"%'")},
        {"getChargeOutByID",
         Key::Handle,
         TXT(_clsRecordsOperationsController, getChargeOutByID(k, L(1), r)),
         {{"lChargeOutID", "xsd:long", "1"}},
         text({">JOE<", ">1001<"})},
        {"getChargeOutList",
         Key::Handle,
         TXT(_clsRecordsOperationsController, getChargeOutList(k, r)),
         {},
         text({"ChrgOutID=\"1\"", "ChrgOutTo=\"JOE\""})},
        {"addReservation",
         Key::Handle,
         VAR(_clsRecordsOperationsController,
             addReservation(k, Str("<Reservation FlPlnCmpntID=\"1002\" RsrvdFor=\"ANN\"/>"), -1, out)),
         {{"strXML", "xsd:string", "<Reservation FlPlnCmpntID=\"1002\" RsrvdFor=\"ANN\"/>"},
          {"enumValidateUserForChargeOut", "xsd:int", "-1"}},
         longFrom("SELECT id FROM item WHERE kind='reservation' AND xml LIKE '%RsrvdFor=\"ANN\"%'")},
        {"getReservationByID",
         Key::Handle,
         TXT(_clsRecordsOperationsController, getReservationByID(k, Str("1"), r)),
         {{"lReservationID", "xsd:long", "1"}},
         text({">ANN<"})},
        {"getReservationList",
         Key::Handle,
         TXT(_clsRecordsOperationsController, getReservationList(k, r)),
         {},
         text({"RsrvtnID=\"1\"", "RsrvdFor=\"ANN\""})},
        {"getRecordsOperationsControllerAsString",
         Key::Session,
         TXT(_clsRecordsOperationsController, getRecordsOperationsControllerAsString(k, r)),
         {},
         handleText()},
    };
}

// Covers users, groups and memberships, with several dependencies between rows. addGroup must
// precede getGroupList, which expects LEGAL, and addUserGroupMemberList must precede
// getGroupListByUserId, which expects user 3 in PERSONNEL, that is group 11. updateGroup renames
// group 11 to HR and so has to stay after that lookup.
std::vector<Row> userRows() {
    // The ids of new users and groups come back as Longs, while getUserId returns the text "1".
    // Users and groups share the principal table, where kind is 1 for a user and 2 for a group, so
    // the queries for new entries include it. The lists are bound to a host: asking for host 2
    // must give EVE and not JOE.
    return {
        {"addUser",
         Key::Handle,
         VAR(_clsUserController,
             addUser(k, "<User UsrNm=\"LIBSRV::@%@::CAROL\" RecHsID=\"1\" UsrActnMsk=\"16\"/>", out)),
         {{"userXML", "xsd:string", "<User UsrNm=\"LIBSRV::@%@::CAROL\" RecHsID=\"1\" UsrActnMsk=\"16\"/>"}},
         longFrom("SELECT id FROM principal WHERE name='LIBSRV::@%@::CAROL' AND kind=1 AND host_id=1")},
        {"addGroup",
         Key::Handle,
         VAR(_clsUserController, addGroup(k, "<Group GrpNm=\"LIBSRV::@%@::LEGAL\" RecHsID=\"1\"/>", out)),
         {{"groupXML", "xsd:string", "<Group GrpNm=\"LIBSRV::@%@::LEGAL\" RecHsID=\"1\"/>"}},
         longFrom("SELECT id FROM principal WHERE name='LIBSRV::@%@::LEGAL' AND kind=2")},
        {"addUserGroupMemberList",
         Key::Handle,
         NOR(_clsUserController, addUserGroupMemberList(k, "<List><Item UsrID=\"3\" GrpID=\"11\"/></List>")),
         {{"xml", "xsd:string", "<List><Item UsrID=\"3\" GrpID=\"11\"/></List>"}},
         stored("SELECT count(*) FROM membership WHERE user_id=3 AND group_id=11", "1")},
        {"getUserById",
         Key::Handle,
         TXT(_clsUserController, getUserById(k, L(2), false, r)),
         {{"userId", "xsd:long", "2"}, {"checkAccess", "xsd:boolean", "false"}},
         text({">LIBSRV::@%@::JOE<"})},
        {"getGroupById",
         Key::Handle,
         TXT(_clsUserController, getGroupById(k, L(10), true, r)),
         {{"groupId", "xsd:long", "10"}, {"checkAccess", "xsd:boolean", "true"}},
         text({">LIBSRV::@%@::FINANCE<"})},
        {"getGroupListByUserId",
         Key::Handle,
         TXT(_clsUserController, getGroupListByUserId(k, L(3), r)),
         {{"userId", "xsd:long", "3"}},
         text({"LIBSRV::@%@::FINANCE", "LIBSRV::@%@::PERSONNEL"})},
        {"getGroupList",
         Key::Handle,
         TXT(_clsUserController, getGroupList(k, L(1), 0, 50, 1, r)),
         {{"hostId", "xsd:long", "1"},
          {"blockStart", "xsd:int", "0"},
          {"blockSize", "xsd:int", "50"},
          {"source", "xsd:int", "1"}},
         text({"LIBSRV::@%@::FINANCE", "LIBSRV::@%@::LEGAL"}, {"JOE"})},
        {"getUserList",
         Key::Handle,
         TXT(_clsUserController, getUserList(k, L(2), 0, 50, 1, r)),
         {{"hostId", "xsd:long", "2"},
          {"blockStart", "xsd:int", "0"},
          {"blockSize", "xsd:int", "50"},
          {"source", "xsd:int", "1"}},
         text({"LIBSRV2::@%@::EVE"}, {"JOE"})},
        {"getUserId", Key::Handle, VAR(_clsUserController, getUserId(k, out)), {}, textIs("1")},
        {"getUserControllerAsString",
         Key::Session,
         TXT(_clsUserController, getUserControllerAsString(k, r)),
         {},
         handleText()},
        {"updateUser",
         Key::Handle,
         NOR(_clsUserController, updateUser(k, L(3), "<User UsrActnMsk=\"16\"/>")),
         {{"userId", "xsd:long", "3"}, {"userXML", "xsd:string", "<User UsrActnMsk=\"16\"/>"}},
         stored("SELECT action_mask FROM principal WHERE id=3", "16")},
        {"updateGroup",
         Key::Handle,
         NOR(_clsUserController, updateGroup(k, L(11), "<Group GrpNm=\"LIBSRV::@%@::HR\"/>")),
         {{"groupId", "xsd:long", "11"}, {"groupXML", "xsd:string", "<Group GrpNm=\"LIBSRV::@%@::HR\"/>"}},
         stored("SELECT name FROM principal WHERE id=11", "LIBSRV::@%@::HR")},
    };
}

// Holds the shared loop; each test below supplies one table. GoogleTest builds a new fixture
// object for every TEST_F, so rows can depend on earlier rows of their own table but should not
// count on those of another. Ids written into the tables, such as stream 1 or suspension 1, need
// the store to begin each test in its initial state.
class TolvaneOperations : public ProxyTest {
protected:
    // Runs the rows of one class in order on one object.
    void run(const std::string& progId, const std::string& service, const std::vector<Row>& rows) {
        // One object serves the whole table, so state that it keeps between calls is exercised as
        // well.
        auto object = byProgId(progId);
        ASSERT_TRUE(object);
        for (const Row& row : rows) {
            // Names the class and operation in every failure of this round, including those raised
            // inside the check lambdas, which do not know their row.
            SCOPED_TRACE(progId + "." + row.op);
            // Worked out before the log is cleared, so that a request made to obtain a key is not
            // counted as the row's own. It is asked for again in each row.
            std::string key = row.key == Key::None      ? std::string()
                              : row.key == Key::Session ? sessionKey()
                                                        : handle(progId);
            // Needed for the count below: without it the requests of earlier rows would still be
            // in the log and requests[0] would be the wrong one.
            engine().clearLog();
            // New for each row, so no result can carry over from the row before.
            Variant out;
            HRESULT h = row.call(*object, key, out);
            // A failed call is reported with its error description and the loop goes on, so one
            // broken operation does not hide the others. Rows that build on its effect can be
            // expected to fail as well.
            if (FAILED(h)) {
                pvo::com::ComError e = lastError();
                ADD_FAILURE() << hex(h) << " " << e.description();
                continue;
            }
            auto requests = engine().requests();
            // Exactly one request per call: none would mean the call never reached the engine, and
            // two would mean an extra round trip. As an ASSERT it ends run here, and the remaining
            // rows of the table are not executed.
            ASSERT_EQ(requests.size(), 1u);
            const auto& q = requests[0];
            // These operations are called through the class under test but served by the client
            // controller. getUserControllerAsString expects ClientControllerEJB, while getUserId
            // on the same object expects UserControllerEJB. In the tables they are the same rows
            // that use Key::Session. A new operation with ControllerAsString anywhere in its name
            // would be treated this way too.
            bool client = row.op == "logout" || row.op.find("ControllerAsString") != std::string::npos;
            std::string word = client ? "ClientControllerEJB" : service;
            EXPECT_EQ(q.operation, row.op);
            EXPECT_EQ(q.service, word);
            // The namespace ends in the same word as the service, so for getUserId it ends in
            // facade.UserControllerEJB. Both parts switch together for the client operations.
            EXPECT_EQ(q.nameSpace, "http://localhost/com.corvane.qmt.engine.ejb.facade." + word);
            // Kept apart from the comparison of the text: with Key::None the expected key is
            // empty, and only this line tells a missing key from one sent with empty text.
            EXPECT_EQ(q.hasKey, row.key != Key::None);
            EXPECT_EQ(q.key, key);
            // Guards the loop below, which indexes both lists with the same i. A wrong count ends
            // run, as above, since comparing by position would then make no sense.
            ASSERT_EQ(q.params.size(), row.sent.size());
            // Compares by position, so two swapped parameters fail even if each is right in
            // itself. The name line prints the index and the others the expected element, which
            // points to the place in the row.
            for (std::size_t i = 0; i < row.sent.size(); ++i) {
                EXPECT_EQ(q.params[i].name, row.sent[i].element) << "element " << i;
                EXPECT_EQ(q.params[i].type, row.sent[i].type) << row.sent[i].element;
                EXPECT_EQ(q.params[i].value, row.sent[i].value) << row.sent[i].element;
            }
            // Comes after the request checks, whose log it does not need. A failed ASSERT inside
            // the check returns only from its lambda, so the next row still runs.
            row.check(engine(), out);
        }
    }
};

// The ProgID selects the class, and the second argument is the service expected for all but the
// client operations. No row of this table uses Key::Handle, so handle() is never asked for a login
// manager handle.
TEST_F(TolvaneOperations, LoginManager) { run("Tolvane.clsLoginManager", "LoginManagerEJB", loginManagerRows()); }
// The name after "Tolvane.cls" and the one before "EJB" are the same in each of these tests. They
// are still passed separately, so that the expected service is stated and not derived from the
// class being tested.
TEST_F(TolvaneOperations, ComponentDesignController) {
    run("Tolvane.clsComponentDesignController", "ComponentDesignControllerEJB", componentDesignRows());
}
TEST_F(TolvaneOperations, ConfigurationController) {
    run("Tolvane.clsConfigurationController", "ConfigurationControllerEJB", configurationRows());
}
TEST_F(TolvaneOperations, DefinitionController) {
    run("Tolvane.clsDefinitionController", "DefinitionControllerEJB", definitionRows());
}
// The longest chain of dependent rows within one store; see the table for the stream rows, which
// have to stay in order.
TEST_F(TolvaneOperations, FilePlanComponentController) {
    run("Tolvane.clsFilePlanComponentController", "FilePlanComponentControllerEJB", filePlanComponentRows());
}
TEST_F(TolvaneOperations, FilePlanDesignController) {
    run("Tolvane.clsFilePlanDesignController", "FilePlanDesignControllerEJB", filePlanDesignRows());
}
// Needs a store in which no suspension has been added yet, because the table expects its own to
// get id 1.
TEST_F(TolvaneOperations, LifeCycleDesignController) {
    run("Tolvane.clsLifeCycleDesignController", "LifeCycleDesignControllerEJB", lifeCycleRows());
}
TEST_F(TolvaneOperations, RecordsOperationsController) {
    run("Tolvane.clsRecordsOperationsController", "RecordsOperationsControllerEJB", recordsOperationsRows());
}
// Ends with the two updating rows, so the lookups before them still see the original names of the
// user and the group.
TEST_F(TolvaneOperations, UserController) { run("Tolvane.clsUserController", "UserControllerEJB", userRows()); }

}  // namespace
