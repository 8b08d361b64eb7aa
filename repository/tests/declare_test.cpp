/*
 * Declares stored repository items as records through Oxbydeclare, then looks at both sides: the
 * rows in the records engine, and the attributes, access and check-out state of the item. Dialogs
 * are answered from a JSON script that answer() writes before the call, and expectAnswered()
 * afterwards compares how many came up. DeclareTest supplies the connection, the logged-on session
 * and the probes, and LinkTest reuses them for links between records. Failure tests arm a fault in
 * the repository client or in the engine and expect the old state back. Such faults can outlast a
 * test, so TearDown clears them.
 */
#include "repository/oxbydeclare.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/xml/dom.h"
#include "platform/ui/unattended.h"
#include "platform/yarrow/yarrow.h"
#include "records/qvrinterfaces.h"
#include "repository/jopsession.h"
#include "repository/oxbystate.h"
#include "repository/tests/kintreltest.h"
#include "testsupport/securitystate.h"
#include "testsupport/tracelog.h"

using kintreltest::connect;

namespace {

// The expected text comes from the same string table as the program's messages, so a script names
// a box by its id and survives a rewording. The text goes into the JSON unescaped, so it must not
// contain quotes or backslashes.
std::string box(int id) {
    return R"({"dialog": "MessageBox", "expect": ")" + PvoLoadString(id) + R"(", "press": "OK"})";
}
const char* const kFinish = R"({"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "Finish"})";
const char* const kCancel = R"({"dialog": "ProfilePage", "press": "Cancel"})";

// Kept at file scope because a callback receives nothing but the XML. A test that reads it sets it
// to 0 first.
int g_callbackCalls = 0;
// Returns false only when the XML does not load, and then leaves it unchanged. A profile without a
// title field still counts as success and is written back without a new title.
bool setTitle(std::string& xml, const char* title) {
    pvo::xml::Document doc;
    if (!doc.loadXML(xml)) return false;
    // The last child of the document is its root element as long as nothing follows the root; a
    // prolog before it does no harm.
    pvo::xml::NodeList fields = doc.lastChild().childNodes();
    for (std::size_t i = 0; i < fields.length(); ++i)
        if (fields.item(i).getAttribute("FlPlnCmpntAttrDefColNm") == "FlPlnCmpntTtl") fields.item(i).setText(title);
    xml = doc.xml();
    return true;
}
// Returning 0 makes the declaration take over the edited XML.
int titleFromCaller(std::string& xml) {
    ++g_callbackCalls;
    return setTitle(xml, "from the caller") ? 0 : -1;
}
// Edits the XML and then returns 1, so a test can tell whether a refused edit is really discarded.
// The declaration itself still goes through.
int refusingCaller(std::string& xml) {
    setTitle(xml, "dropped");
    return 1;
}
// The edit comes before the throw on purpose: a half-finished change must not reach the record
// either.
int throwingCaller(std::string& xml) {
    setTitle(xml, "dropped");
    throw std::runtime_error("the caller broke");
}

}  // namespace

class DeclareTest : public kintreltest::EngineTest {
protected:
    void SetUp() override {
        // engine_ is shared by the tests, so records and settings of the test before would
        // otherwise still be there and upset the counts.
        engine_->reset();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
        pvo::registry::Key("PVO Records/PVO").set("Quessel", "MRUFPC_LIBSRV", "601,0,0,0,0");
        config_ = kintreltest::engineConfig(engine_->baseUrl());
        config_.MolHost = "LIBSRV";
        // The configuration has to be stored before the logon below, which opens the session on
        // the records server it names.
        configure(config_);
        joe_ = connect("JOE");
        // A failed ASSERT here makes the test body be skipped, while TearDown still runs.
        ASSERT_EQ(Oxbylogon(joe_.get(), session_), 0);
    }

    void TearDown() override {
        Oxbylogoff(session_);
        ::unsetenv("PVO_UI_ANSWERS");
        // A test that stops at a failed ASSERT never reaches its own clean-up, and an armed fault
        // would then hit the next test.
        RzFaultHook::clear();
        engine_->clearInjections();
    }

    // Joins the answers into one JSON array, so two answers a and b become "[a,", a line break and
    // "b]". An empty vector gives "[]", which leaves no answer for any dialog.
    void answer(const std::vector<std::string>& answers) {
        std::string json = "[";
        for (std::size_t i = 0; i < answers.size(); ++i) json += (i ? ",\n" : "") + answers[i];
        testsupport::writeFile(home_.file("answers.json"), json + "]");
        ::setenv("PVO_UI_ANSWERS", home_.file("answers.json").c_str(), 1);
        // Comes last, when file and variable are in place. It also begins a new transcript, which
        // is why loops can call answer() once per round and still expect a count for that round
        // alone.
        pvo::ui::unattended::restart();
    }
    // Every answer was used, and nothing else came up.
    void expectAnswered(std::size_t n) {
        EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
        EXPECT_EQ(pvo::ui::unattended::transcript().size(), n);
    }

    // A stored e-mail item of JOE's.
    RzDDO makeItem(std::string name = "", const std::string& moreAttributes = "") {
        if (name.empty()) name = "Mail " + std::to_string(++made_);
        std::string file = home_.file(std::string(name) + ".msg");
        testsupport::writeFile(file, "body");
        RzDDO* item = nullptr;
        // Entries have the form name=value and end with "|||", for example
        // "Wendra=no|||FlPlnCmpntNm=Mail 1|||". Text in moreAttributes must follow the same form.
        std::string attrs = "Wendra=no|||FlPlnCmpntNm=" + name + "|||" + moreAttributes;
        EXPECT_EQ(OxbyCreateQzItem(joe_.get(), "PvoEmail", file.c_str(), attrs.c_str(), item), 0);
        // The created object belongs to the caller, so it is copied and deleted here, and tests
        // can hold items by value or in arrays.
        RzDDO copy = *item;
        delete item;
        return copy;
    }

    // Reads through a new connection and a new object made from the pid, so the result is what the
    // repository holds and not what the caller's item remembers. "(null)" keeps a null value apart
    // from an empty one.
    std::string stored(const RzDDO& item, const char* attribute, const char* user = "pvoadmin") {
        auto ds = connect(user);
        std::unique_ptr<RzDDO> fresh(ds->createDDO(item.pidString()));
        fresh->retrieve();
        RzAny v = fresh->getData(fresh->dataId(RzString(attribute)));
        return v.isNull() ? "(null)" : v.asString().str();
    }
    bool readableBy(const RzDDO& item, const char* user) {
        try {
            // The value is dropped; what counts is whether retrieve() throws for this user.
            stored(item, "Wendra", user);
            return true;
        } catch (RzException&) {
            return false;
        }
    }
    // Nobody holds the item: another connection can check it out.
    bool checkedIn(const RzDDO& item) {
        auto ds = connect("pvoadmin");
        std::unique_ptr<RzDDO> fresh(ds->createDDO(item.pidString()));
        try {
            ds->checkOut(fresh.get());
            // Gives the item back at once, so that the probe itself does not leave it checked out.
            ds->checkIn(fresh.get());
            return true;
        } catch (RzException&) {
            return false;
        }
    }
    int records() { return static_cast<int>(engine_->query("SELECT id FROM component").size()); }
    // An empty result can mean a missing row as well as an empty text.
    std::string recordValue(std::int32_t id, const char* column) {
        auto rows =
            engine_->query("SELECT text FROM value WHERE comp_id=" + std::to_string(id) + " AND col='" + column + "'");
        return rows.empty() ? "" : rows[0][0];
    }

    // Replacing ds changes only the repository connection; session_ stays the one logged on, so
    // the two can belong to different users.
    int declare(int count, RzDDO* items, std::int32_t& id, OxbyProfileCallback cb = nullptr,
                RzDatastoreJop* ds = nullptr) {
        return Oxbydeclare(ds ? ds : joe_.get(), session_, count, items, 21, cb, id);
    }

    testsupport::TempDir home_;
    // The working configuration, kept so that a test can store it again after replacing or
    // removing it.
    OxbycfgInfo_t config_;
    std::unique_ptr<RzDatastoreJop> joe_;
    Pvosession session_;
    int made_ = 0;
};

TEST_F(DeclareTest, DeclaresOneItemEndToEnd) {
    RzDDO item = makeItem();
    // Without this the refusal for ANN further down would prove nothing.
    ASSERT_TRUE(readableBy(item, "ANN"));
    answer({kFinish});
    // Has to exist before the call, so that the log covers all of it.
    testsupport::TraceLog trace;
    g_callbackCalls = 0;
    std::int32_t id = 0;
    ASSERT_EQ(declare(1, &item, id, titleFromCaller), 0) << pvo::ui::unattended::failure();
    expectAnswered(1);
    EXPECT_GT(id, 0);
    EXPECT_GT(g_callbackCalls, 0);
    EXPECT_EQ(stored(item, "Wendra"), "yes");
    // For a record id of 57 the attribute would read "1::57:".
    EXPECT_EQ(stored(item, "WendraID"), "1::" + std::to_string(id) + ":");
    EXPECT_EQ(recordValue(id, "XtRecID"), "LIBSRV::@%@::" + item.pidString().str());
    EXPECT_EQ(recordValue(id, "RecHsID"), "1");
    EXPECT_EQ(recordValue(id, "FlPlnCmpntNm"), "Mail 1");  // the item's attribute reached the profile
    EXPECT_EQ(recordValue(id, "FlPlnCmpntTtl"), "from the caller");
    EXPECT_TRUE(checkedIn(item));
    // The records server's permissions now govern the item: ANN is not among them.
    EXPECT_FALSE(readableBy(item, "ANN"));
    EXPECT_TRUE(readableBy(item, "JOE"));
    // The whole road leaves no password in the trace log.
    const std::string log = trace.text();
    // Shows that the log really captured the declaration; an empty log would pass the password
    // checks below without meaning.
    EXPECT_NE(log.find("Going to register new record with QVR"), std::string::npos);
    for (const std::string& secret :
         {testsupport::TestRepository::password("pvoadmin"), testsupport::TestRepository::password("JOE"),
          std::string("hostpw1"), std::string("adminpw")})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(DeclareTest, SeveralItemsBecomeOneRecord) {
    RzDDO items[2] = {makeItem("First"), makeItem("Second")};
    answer({kFinish});
    std::int32_t id = 0;
    ASSERT_EQ(declare(2, items, id, refusingCaller), 0) << pvo::ui::unattended::failure();
    EXPECT_NE(recordValue(id, "FlPlnCmpntTtl"), "dropped");
    // With one item the part after the first separator is its pid. With two that part is empty,
    // and a second separator and the item type follow.
    EXPECT_EQ(recordValue(id, "XtRecID"), "LIBSRV::@%@::::@%@::PvoEmail");
    EXPECT_EQ(recordValue(id, "FlPlnCmpntNm"), "First");  // the first item's value wins
    for (const RzDDO& item : items) {
        EXPECT_EQ(stored(item, "WendraID"), "1::" + std::to_string(id) + ":");
        EXPECT_TRUE(checkedIn(item));
    }
}

// An attribute value the XML layer refuses, and a caller's callback that throws, cost only
// their own values: the item's other attributes still fill the profile.
TEST_F(DeclareTest, AFieldThatCannotBeFilledCostsOnlyItsOwnValue) {
    // The bytes FC and DF are Latin-1 letters and do not form valid UTF-8, so the XML layer
    // refuses this title while the name next to it is accepted.
    RzDDO item = makeItem("Mail 1", "FlPlnCmpntTtl=Gr\xFC\xDF|||");
    answer({kFinish});
    std::int32_t id = 0;
    ASSERT_EQ(declare(1, &item, id, throwingCaller), 0) << pvo::ui::unattended::failure();
    EXPECT_EQ(recordValue(id, "FlPlnCmpntNm"), "Mail 1");
    // Empty for two reasons at once: the item's own title was refused, and the callback's
    // "dropped" was thrown away with its exception.
    EXPECT_EQ(recordValue(id, "FlPlnCmpntTtl"), "");
    EXPECT_EQ(recordValue(id, "XtRecID"), "LIBSRV::@%@::" + item.pidString().str());
}

TEST_F(DeclareTest, CancelLeavesNothingAndShowsNothing) {
    RzDDO item = makeItem();
    int before = records();
    answer({kCancel});
    // An unusual start value shows that a cancelled call leaves the id untouched instead of
    // setting it to 0.
    std::int32_t id = -7;
    EXPECT_EQ(declare(1, &item, id), -2);
    expectAnswered(1);
    EXPECT_EQ(id, -7);
    EXPECT_EQ(records(), before);
    EXPECT_EQ(stored(item, "Wendra"), "no");
    EXPECT_TRUE(checkedIn(item));
}

TEST_F(DeclareTest, BadArgumentsShowNoBox) {
    RzDDO item = makeItem();
    // With no answers prepared, a box that came up would show in the transcript, and
    // expectAnswered(0) would fail.
    answer({});
    std::int32_t id = 0;
    EXPECT_EQ(declare(0, &item, id), -1);
    EXPECT_EQ(declare(1, nullptr, id), -1);
    Pvosession empty;
    EXPECT_EQ(Oxbydeclare(joe_.get(), empty, 1, &item, 21, nullptr, id), -1);
    expectAnswered(0);
}

// Failures before the wizard: a box each, nothing registered, nothing checked out.
TEST_F(DeclareTest, RefusalsBeforeTheWizard) {
    RzDDO item = makeItem();
    int before = records();
    // arrange spoils one precondition of the declaration and restore puts it back, so the cases
    // can share one item and one session.
    struct Case {
        const char* what;
        int box;
        std::function<void()> arrange;
        std::function<void()> restore;
    };
    // Only the session becomes ANN's; declare() still goes through JOE's connection. The refusal
    // therefore depends on the user of the session. A failed ASSERT inside leaves just the lambda,
    // not the test.
    auto annSession = [this] {
        Oxbylogoff(session_);
        auto ann = connect("ANN");
        ASSERT_EQ(Oxbylogon(ann.get(), session_), 0);
    };
    auto joeSession = [this] {
        Oxbylogoff(session_);
        ASSERT_EQ(Oxbylogon(joe_.get(), session_), 0);
    };
    // Captured by reference in the case list, so it has to live until the loop is done.
    OxbycfgInfo_t wrong = config_;
    wrong.PvoPwd = "wrong";
    std::vector<Case> cases = {
        {"may not declare", 2014, annSession, joeSession},
        {"mask unreadable", 2013, [] { engine_->injectFault("getUserActionMask"); }, [] {}},
        {"no configuration", 2006, [] { ASSERT_EQ(CleanOxbycfgInfo(connect("pvoadmin").get()), 0); },
         [this] { configure(config_); }},
        {"administrator logon", 3084, [&] { configure(wrong); }, [this] { configure(config_); }},
        {"item checked out elsewhere", 2007, [] { RzFaultHook::arm("checkOut", 7030); }, [] { RzFaultHook::clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        answer({box(c.box)});
        std::int32_t id = 0;
        EXPECT_EQ(declare(1, &item, id), -1);
        expectAnswered(1);
        // Runs before the remaining checks, which open connections and check the item out
        // themselves and should meet the normal set-up.
        c.restore();
        EXPECT_EQ(records(), before);
        EXPECT_EQ(stored(item, "Wendra"), "no");
        EXPECT_TRUE(checkedIn(item));
    }
}

TEST_F(DeclareTest, NoAccessNoDeclaration) {
    RzDDO item = makeItem();
    auto admin = connect("pvoadmin");
    // Hides the fixture's stored() for the rest of this test.
    std::unique_ptr<RzDDO> stored(admin->createDDO(item.pidString()));
    stored->retrieve();
    admin->checkOut(stored.get());
    // Takes effect in the repository only with update(), which is why the item is checked out
    // around the change.
    stored->setProperty(stored->propertyId(RzString("SYSROOTATTRS.ACLCODE")), RzAny(RzString("PvoGroupOnlyAcl")));
    stored->update();
    admin->checkIn(stored.get());
    auto ann = connect("ANN");  // not in G1: cannot read the item
    int before = records();
    answer({box(3084)});
    std::int32_t id = 0;
    // The session is still JOE's, who may declare, so what fails is ANN's access to the item.
    EXPECT_EQ(declare(1, &item, id, nullptr, ann.get()), -1);
    expectAnswered(1);
    EXPECT_EQ(records(), before);
}

TEST_F(DeclareTest, ALaterCheckOutFailureReleasesTheEarlierItems) {
    RzDDO items[2] = {makeItem("First"), makeItem("Second")};
    // A second connection of the same user is enough, because a check-out belongs to the
    // connection and not to the user.
    auto other = connect("JOE");
    std::unique_ptr<RzDDO> held(other->createDDO(items[1].pidString()));
    other->checkOut(held.get());
    answer({box(2008)});
    std::int32_t id = 0;
    EXPECT_EQ(declare(2, items, id), -1);
    expectAnswered(1);
    // The first item was checked out before the second one failed, so the call has to give it
    // back.
    EXPECT_TRUE(checkedIn(items[0]));
    other->checkIn(held.get());
}

TEST_F(DeclareTest, AProfileWithoutReferenceFieldsIsRefused) {
    testsupport::RecordsEngine broken(
        testsupport::readFile(testsupport::sourceDir() + "/samples/records-engine/broken-structure.sql"));
    config_.MolSURL = RzString(broken.baseUrl());
    configure(config_);
    // The open session belongs to the previous server address; only a new logon moves it to the
    // engine just configured.
    Oxbylogoff(session_);
    ASSERT_EQ(Oxbylogon(joe_.get(), session_), 0);
    RzDDO item = makeItem();
    // The missing fields come to light after Finish, hence a wizard answer first and the box
    // second.
    answer({kFinish, box(2012)});
    std::int32_t id = 0;
    EXPECT_EQ(Oxbydeclare(joe_.get(), session_, 1, &item, 22, nullptr, id), -1);
    expectAnswered(2);
    EXPECT_TRUE(broken.requests("addFilePlanComponent").empty());
    EXPECT_TRUE(checkedIn(item));
}

// Failures after the registration: the record goes again and the items keep their state.
TEST_F(DeclareTest, FailuresAfterRegistrationTakeEverythingBack) {
    struct Case {
        const char* what;
        std::vector<std::string> boxes;
        std::function<void()> arrange;
    };
    std::vector<Case> cases = {
        {"registration", {box(2015)}, [] { engine_->injectFault("addFilePlanComponent"); }},
        {"attribute update", {box(2016)}, [] { RzFaultHook::arm("update", 7080); }},
        {"attribute update, unregister fails too",
         {box(2016), box(2017)},
         [] {
             RzFaultHook::arm("update", 7080);
             engine_->injectFault("deleteFilePlanComponent");
         }},
        {"ACL replacement", {box(3053)}, [] { engine_->injectFault("getPermissionList"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RzDDO item = makeItem();
        int before = records();
        // Taken after makeItem() and before the fault is armed, so that the item's own entries
        // belong to the state that must return.
        const testsupport::SecurityState state = testsupport::securityState();
        // A second box marks the case where taking the record back fails as well. That record
        // stays in the engine, so the count there is one higher, while the item is still restored.
        bool unregisterFails = c.boxes.size() > 1;
        c.arrange();
        std::vector<std::string> answers = {kFinish};
        answers.insert(answers.end(), c.boxes.begin(), c.boxes.end());
        answer(answers);
        std::int32_t id = 0;
        EXPECT_EQ(declare(1, &item, id), -1);
        // The wizard page plus the boxes: two dialogs in most cases, three where unregistering
        // fails too.
        expectAnswered(answers.size());
        // Both kinds of fault go before the checks, since these use the repository and the engine
        // themselves.
        RzFaultHook::clear();
        engine_->clearInjections();
        EXPECT_EQ(id, 0);
        EXPECT_EQ(records(), before + (unregisterFails ? 1 : 0));
        EXPECT_EQ(stored(item, "Wendra"), "no");
        EXPECT_EQ(stored(item, "WendraID"), "(null)");
        EXPECT_TRUE(checkedIn(item));
        EXPECT_TRUE(readableBy(item, "ANN"));  // the ACL is the one it had
        EXPECT_EQ(testsupport::securityState(), state);
    }
}

TEST_F(DeclareTest, AnUnreadableRecordListClearsTheItemAndUnregisters) {
    RzDDO item = makeItem();
    auto admin = connect("pvoadmin");
    std::unique_ptr<RzDDO> raw(admin->createDDO(item.pidString()));
    raw->retrieve();
    admin->checkOut(raw.get());
    // Text without the list form that declarations write, so the new record id cannot be added to
    // it.
    raw->setData(raw->dataId(RzString("WendraID")), RzAny(RzString("garbage")));
    raw->update();
    admin->checkIn(raw.get());
    int before = records();
    // The same box as for a failed attribute update.
    answer({kFinish, box(2016)});
    std::int32_t id = 0;
    EXPECT_EQ(declare(1, &item, id), -1);
    expectAnswered(2);
    EXPECT_EQ(records(), before);
    EXPECT_EQ(stored(item, "WendraID"), "garbage");  // nothing of the call was stored
    EXPECT_TRUE(checkedIn(item));
}

// Adds nothing to the fixture; it only gives the link tests a suite name of their own.
class LinkTest : public DeclareTest {};

TEST_F(LinkTest, ChosenLinksAreAddedAndSupersedeTargetsMarked) {
    // Record 1001 appears under views 9 and 7 and record 1002 under view 8. With 7 as the
    // supersede view, all three entries go to addTarget but only the last goes to supercede.
    const std::string list =
        "<List><Item FlPlnViewID=\"9\" FlPlnCmpntID=\"1001\"/><Item FlPlnViewID=\"8\" FlPlnCmpntID=\"1002\"/>"
        "<Item FlPlnViewID=\"7\" FlPlnCmpntID=\"1001\"/></List>";
    answer({});
    engine_->setEnforcing(false);  // what is sent counts here, not the engine's relationship rules
    int rc = ProcessLinkRelationships(session_.pQvr, 1005, list, 7);
    // Switched back before the ASSERT, which would leave the test and skip this line; that is why
    // the result is kept in rc.
    engine_->setEnforcing(true);
    ASSERT_EQ(rc, 0);
    expectAnswered(0);
    EXPECT_EQ(engine_->requests("addTarget").at(0).params.at(1).value, list);
    // Only the supersede view's item stays in the list that marks records superseded.
    pvo::xml::Document sent;
    ASSERT_TRUE(sent.loadXML(engine_->requests("supercede").at(0).params.at(0).value));
    ASSERT_EQ(sent.documentElement().childNodes().length(), 1u);
    EXPECT_EQ(sent.documentElement().firstChild().getAttribute("FlPlnViewID"), "7");
    EXPECT_EQ(sent.documentElement().firstChild().getAttribute("FlPlnCmpntID"), "1001");

    // Empties the request log so that the check below sees only the call with the empty list,
    // which succeeds without sending anything.
    engine_->clearLog();
    ASSERT_EQ(ProcessLinkRelationships(session_.pQvr, 1005, "<List/>", 7), 0);
    EXPECT_TRUE(engine_->requests().empty());
}

TEST_F(LinkTest, LinkFailuresShowTheirBoxes) {
    const std::string list =
        "<List><Item FlPlnViewID=\"9\" FlPlnCmpntID=\"1001\"/>"
        "<Item FlPlnViewID=\"7\" FlPlnCmpntID=\"1003\"/></List>";
    // Both requests fail to show that the second is still sent after the first: two boxes come up
    // in this order, and the result is a single -1.
    engine_->injectFault("addTarget");
    engine_->injectFault("supercede");
    answer({box(2019), box(2020)});
    EXPECT_EQ(ProcessLinkRelationships(session_.pQvr, 1005, list, 7), -1);
    expectAnswered(2);

    engine_->clearLog();
    // One list is not XML, the other has an item without a view id. Both are refused before a
    // request is sent.
    for (const char* bad : {"not xml", "<List><Item FlPlnCmpntID=\"1\"/></List>"}) {
        SCOPED_TRACE(bad);
        answer({box(2019)});
        EXPECT_EQ(ProcessLinkRelationships(session_.pQvr, 1005, bad, 7), -1);
        expectAnswered(1);
    }
    EXPECT_TRUE(engine_->requests().empty());
}

TEST(FillXtRecFields, NeedsBothReferenceFields) {
    OxbycfgInfo_t config;
    config.LibSer = "S";
    config.HostID = 4;
    // A default item with no pid, so the reference built from it ends right after the separator.
    RzDDO none[1];
    std::string missing = "<Fields><Field FlPlnCmpntAttrDefColNm=\"XtRecID\"/></Fields>";
    // One field of the two is not enough, and the XML stays as it was instead of being half
    // filled.
    EXPECT_EQ(FillXtRecFields(&missing, &config, 1, none), -1);
    EXPECT_EQ(missing, "<Fields><Field FlPlnCmpntAttrDefColNm=\"XtRecID\"/></Fields>");
    std::string unreadable = "not xml";
    // An unreadable profile gives 1 here, not -1, and the text is left alone.
    EXPECT_EQ(CopyDDOAttributes("LIBSRV", nullptr, unreadable), 1);
    EXPECT_EQ(unreadable, "not xml");
    std::string broken = "<Fields><Field/></Fields>";
    EXPECT_EQ(FillXtRecFields(&broken, &config, 0, none), -1);
    std::string both =
        "<Fields><Field FlPlnCmpntAttrDefColNm=\"RecHsID\"/><Field FlPlnCmpntAttrDefColNm=\"XtRecID\"/></Fields>";
    EXPECT_EQ(FillXtRecFields(&both, &config, 1, none), 0);
    // The angle brackets make sure that the value is the whole text of a field: HostID 4 gives
    // ">4<", and LibSer "S" with the empty pid gives ">S::@%@::<".
    EXPECT_NE(both.find(">4<"), std::string::npos) << both;
    EXPECT_NE(both.find(">S::@%@::<"), std::string::npos) << both;
}

// A link the server refuses, chosen through the wizard's file plan browser, takes the whole
// declaration back: the record goes, the item keeps its state and ACL, nothing stays checked out.
TEST_F(LinkTest, AFailedLinkTakesTheDeclarationBack) {
    RzDDO item = makeItem();
    const int before = records();
    const testsupport::SecurityState state = testsupport::securityState();
    engine_->injectFault("addTarget");
    // The script walks from the profile page to the relationship page, picks Invoice 17 in the
    // file plan dialog, returns the same way and finishes. The sixth answer is for the box about
    // the failed link.
    answer({R"({"dialog": "ProfilePage", "set": {"1005": "#0"}, "press": "1047"})",
            R"({"dialog": "RelationshipPage", "set": {"1018": "Cross-references"}, "press": "1014"})",
            R"({"dialog": "FilePlanDlg", "set": {"1001": "Records/Finance/Invoices 2003/Invoice 17"}, "press": "OK"})",
            R"({"dialog": "RelationshipPage", "press": "1045"})", R"({"dialog": "ProfilePage", "press": "Finish"})",
            box(2019)});
    std::int32_t id = 0;
    EXPECT_EQ(declare(1, &item, id), -1);
    expectAnswered(6);
    ASSERT_EQ(engine_->requests("addTarget").size(), 1u);  // the chosen link was tried
    // 1001 is the component id behind the path chosen in the file plan dialog.
    EXPECT_NE(engine_->requests("addTarget").at(0).params.at(1).value.find("FlPlnCmpntID=\"1001\""), std::string::npos);
    EXPECT_EQ(engine_->requests("deleteFilePlanComponent").size(), 1u);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(records(), before);
    EXPECT_EQ(stored(item, "Wendra"), "no");
    EXPECT_EQ(stored(item, "WendraID"), "(null)");
    EXPECT_TRUE(checkedIn(item));
    EXPECT_TRUE(readableBy(item, "ANN"));            // the ACL is the one it had
    EXPECT_EQ(testsupport::securityState(), state);  // bookkeeping, made ACLs and privilege sets gone again
}
