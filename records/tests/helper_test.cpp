// The helper's walks and readers over the seeded engine and over crafted answers.
#include <memory>

#include "records/qvrhelper.h"
#include "records/tests/session_fixture.h"

using Lines = std::vector<std::string>;

namespace {

// Builds the whole line the helper is expected to log. helperLine("getHostNameById", "Negative
// HostId") gives "[!ERR!] Jovranehelper: Qvrhelper::getHostNameById(), Negative HostId", and the
// tests compare complete lines, so the helper's prefix and punctuation count as well.
std::string helperLine(const std::string& function, const std::string& text) {
    return "[!ERR!] Jovranehelper: Qvrhelper::" + function + "(), " + text;
}

// Lines of the helper alone (the session's own lines and the loader's go by).
Lines helperLines(const testsupport::TraceLog& log) {
    Lines out;
    // The session's own error lines begin "[!ERR!] Jovrane: ", which does not contain the name
    // searched for, so they drop out.
    for (const std::string& line : log.lines())
        if (line.find("Jovranehelper") != std::string::npos) out.push_back(line);
    return out;
}

// Takes error lines from every source, in the order they were logged; the failure test relies on
// that order when it looks at the first one. The marker counts only at position 0 of a line.
Lines errorLines(const testsupport::TraceLog& log) {
    Lines out;
    for (const std::string& line : log.lines())
        if (line.rfind("[!ERR!]", 0) == 0) out.push_back(line);
    return out;
}

// Receives the count and array that a helper call hands back, and owns the array, which is
// released with delete[]. The count starts at -1 so that a 0 afterwards shows the helper wrote it.
// Give each call its own object.
struct Ids {
    int count = -1;
    std::int32_t* ids = nullptr;
    ~Ids() { delete[] ids; }
    // A null array reads as an empty list whatever the count says, even the initial -1. A test
    // that cares about the count must therefore check it separately.
    std::vector<std::int32_t> values() const { return std::vector<std::int32_t>(ids, ids + (ids ? count : 0)); }
};

// A link list for addTarget that names one older version, in view 8. addTarget(1001,
// versionLink(1003)) makes 1003 the version before 1001.
std::string versionLink(std::int32_t older) {
    return "<List><Item FlPlnCmpntID=\"" + std::to_string(older) + "\" FlPlnViewID=\"8\"/></List>";
}

}  // namespace

// Gives each test a logged-in session and a helper on top of it. The helper is built from
// session.get(), so session must stay declared before it; the members are then also destroyed in
// the right order, the helper first.
class Helper : public EngineSession {
protected:
    std::unique_ptr<Qvrinterfaces> session = open();
    Qvrhelper helper{session.get()};
    void SetUp() override {
        loginAdmin(*session);
        engine.setEnforcing(false);  // links the seed's rules would not allow, to shape chains
        // Lines logged during the login are left behind the mark, so the tests see only what their
        // own calls produce.
        log.mark();
    }
};

// Uses only links that the seed already holds. The version list includes the record asked about,
// so 1004, which has no version links, still yields a list of one.
TEST_F(Helper, SeededLinksGiveVersionsSupersessionAndSupportingRecords) {
    Ids versions;
    ASSERT_EQ(helper.getAllVersions(1001, versions.count, versions.ids), 0);
    EXPECT_EQ(versions.values(), (std::vector<std::int32_t>{1001, 1002}));

    EXPECT_EQ(helper.getSupersededBy(1003), 1004);

    Ids supporting;
    ASSERT_EQ(helper.getSupportingRecords(1005, supporting.count, supporting.ids), 0);
    EXPECT_EQ(supporting.values(), std::vector<std::int32_t>{1001});

    Ids alone;
    ASSERT_EQ(helper.getAllVersions(1004, alone.count, alone.ids), 0);
    EXPECT_EQ(alone.values(), std::vector<std::int32_t>{1004});

    // Nobody supersedes 1001: -1 with no line of the helper's own.
    EXPECT_EQ(helper.getSupersededBy(1001), -1);
    // An empty result is a success: the count goes from -1 to 0 and the pointer stays null instead
    // of pointing at an array of length zero.
    Ids none;
    EXPECT_EQ(helper.getSupportingRecords(1001, none.count, none.ids), 0);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.ids, nullptr);
    EXPECT_TRUE(errorLines(log).empty());
}

// Asks from the middle of the chain, so the walk has to go both ways from 1001: back to 1003, then
// forward through 1002 to 1004. The link from 1002 to 1001 comes from the seed.
TEST_F(Helper, VersionChainIsWalkedFromTheOldestToTheNewest) {
    // 1003 <- 1001 <- 1002 <- 1004 (each arrow from the newer version)
    session->addTarget(1001, versionLink(1003));
    session->addTarget(1004, versionLink(1002));
    Ids v;
    ASSERT_EQ(helper.getAllVersions(1001, v.count, v.ids), 0);
    EXPECT_EQ(v.values(), (std::vector<std::int32_t>{1003, 1001, 1002, 1004}));
    EXPECT_TRUE(errorLines(log).empty());

    // A second older version: one line for that step, the walk goes on with the first.
    session->addTarget(1001, versionLink(1005));
    log.mark();
    Ids branched;
    ASSERT_EQ(helper.getAllVersions(1001, branched.count, branched.ids), 0);
    // Still 1003, 1001, 1002 and 1004; the second older version, 1005, is reported but not added.
    EXPECT_EQ(branched.count, 4);
    EXPECT_EQ(helperLines(log), Lines{helperLine("getAllVersions", "Record 1001 has more than one older version")});
}

// Starting at 1001, the older side gives 1003, then 1002, and then 1001 again, which stops it. The
// newer side finds 1002, which is already in the list. The call still succeeds, with each record
// listed once, oldest first.
TEST_F(Helper, VersionCycleEndsTheWalk) {
    session->addTarget(1001, versionLink(1003));
    session->addTarget(1003, versionLink(1002));  // 1002 -> 1001 -> 1003 -> 1002
    Ids v;
    ASSERT_EQ(helper.getAllVersions(1001, v.count, v.ids), 0);
    EXPECT_EQ(v.values(), (std::vector<std::int32_t>{1002, 1003, 1001}));
    Lines lines = helperLines(log);
    ASSERT_EQ(lines.size(), 2u);  // each direction meets the cycle once
    EXPECT_NE(lines[0].find("form a cycle"), std::string::npos) << lines[0];
}

TEST_F(Helper, ListAnswersAreReadByTheirRows) {
    struct Case {
        const char* what;
        std::string answer;
        int rc;
        std::vector<std::int32_t> ids;
        Lines lines;
    };
    // Supporting records are the rows of view 9, so the row of view 5 with 601 is dropped. The id
    // 99999999999 is above 2147483647, the largest 32-bit value; its row is left out without
    // failing the call or logging a line. Only text that does not parse gives -1.
    const std::vector<Case> cases = {
        {"rows of other views skipped",
         "<List><Item FlPlnViewID=\"5\" FlPlnCmpntID=\"601\"/>"
         "<Item FlPlnViewID=\"9\" FlPlnCmpntID=\"1001\"/>"
         "<Item FlPlnViewID=\"9\" FlPlnCmpntID=\"1002\"/></List>",
         0,
         {1001, 1002},
         {}},
        {"empty list", "<List/>", 0, {}, {}},
        {"declaration before the list",
         "<?xml version=\"1.0\"?><List><Item FlPlnViewID=\"9\" FlPlnCmpntID=\"7\"/></List>",
         0,
         {7},
         {}},
        {"id beyond 32 bits skipped", "<List><Item FlPlnViewID=\"9\" FlPlnCmpntID=\"99999999999\"/></List>", 0, {}, {}},
        {"not XML", "<List>", -1, {}, {helperLine("getLinkedIdList", "Failed to load xml string")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the link list is replaced; the view id the helper looks up first still comes from
        // the seeded engine.
        engine.injectResult("getTargetList", c.answer);
        log.mark();
        Ids ids;
        EXPECT_EQ(helper.getSupportingRecords(1005, ids.count, ids.ids), c.rc);
        EXPECT_EQ(ids.values(), c.ids);
        // values() hides the count when the pointer is null, so the count is compared on its own.
        EXPECT_EQ(ids.count, static_cast<int>(c.ids.size()));
        if (c.ids.empty()) {
            EXPECT_EQ(ids.ids, nullptr);
        }
        EXPECT_EQ(helperLines(log), c.lines);
    }
}

TEST_F(Helper, PermissionEntriesFollowTheRows) {
    int count = -1;
    Pvoperm_t* list = nullptr;
    ASSERT_EQ(helper.getPermissionList(1001, 1, count, list), 0);
    // Ownership is taken before the next ASSERT, which would leave the test early and leak the
    // array.
    std::unique_ptr<Pvoperm_t[]> owned(list);
    ASSERT_EQ(count, 3);
    struct Want {
        const char* name;
        std::int32_t type;
        std::int32_t policy;
        bool bit3, bit7, bit2;
    };
    // The flags are bits of the row's action mask. JOE's seeded mask is 136, which is 128 + 8, so
    // bits 7 and 3 are set and bit 2 is clear.
    const Want want[] = {{"FINANCE", 2, 3, true, true, false},
                         {"JOE", 1, 5, true, true, false},
                         {"PERSONNEL", 2, 3, false, false, true}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(list[i].userGroupName, want[i].name);
        EXPECT_EQ(list[i].userGroupType, want[i].type);
        EXPECT_EQ(list[i].accessControlPolicyId, want[i].policy);
        EXPECT_EQ(list[i].actionBit3, want[i].bit3);
        EXPECT_EQ(list[i].actionBit7, want[i].bit7);
        EXPECT_EQ(list[i].actionBit2, want[i].bit2);
    }
    // The definition id went with the request, read from the component first.
    EXPECT_EQ(engine.requests("getPermissionList").at(0).params.at(2).value, "20");

    // A row without columns gives an empty entry; nothing is filtered.
    engine.injectResult("getPermissionList", "<List><Item/><Item UsrGrpNm=\"X\" FlPlnCmpntActnMsk=\" 136\"/></List>");
    Pvoperm_t* crafted = nullptr;
    ASSERT_EQ(helper.getPermissionList(1001, 1, count, crafted), 0);
    std::unique_ptr<Pvoperm_t[]> ownedCrafted(crafted);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(crafted[0].userGroupName, "");
    EXPECT_EQ(crafted[0].userGroupType, 0);
    // The mask was sent as " 136", so a leading blank must not stop it from being read as a
    // number.
    EXPECT_TRUE(crafted[1].actionBit3);

    engine.injectResult("getPermissionList", "<List/>");
    // A pointer that is neither null nor valid shows that the helper itself clears it for an empty
    // list. It has no owner and must never be dereferenced or deleted.
    Pvoperm_t* empty = reinterpret_cast<Pvoperm_t*>(1);
    EXPECT_EQ(helper.getPermissionList(1001, 1, count, empty), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(empty, nullptr);
}

TEST_F(Helper, FailuresOfTheSessionBecomeMinusOneWithTheirLine) {
    struct Case {
        const char* what;
        std::function<void()> inject;
        std::function<int()> call;
        std::string line;
    };
    // The lambdas in the table capture these by reference, so all the cases share them and the
    // loop can inspect them after each call.
    int count = 0;
    std::int32_t* ids = nullptr;
    Pvoperm_t* list = nullptr;
    const std::vector<Case> cases = {
        {"supersede view", [&] { engine.injectFault("getEngineConfigValue"); },
         [&] { return helper.getSupersededBy(1003); },
         helperLine("getSupersededBy", "Failed to get supersede view ID")},
        {"versions view", [&] { engine.injectFault("getEngineConfigValue"); },
         [&] { return helper.getAllVersions(1001, count, ids); },
         helperLine("getAllVersions", "Failed to get versions view ID")},
        {"supporting view", [&] { engine.injectFault("getEngineConfigValue"); },
         [&] { return helper.getSupportingRecords(1005, count, ids); },
         helperLine("getSupportingRecords", "Failed to get supporting view ID")},
        {"supersede links", [&] { engine.injectFault("getSourceList"); }, [&] { return helper.getSupersededBy(1003); },
         helperLine("getSupersededBy", "Failed to get supersede record")},
        {"type id", [&] { engine.injectFault("getFilePlanComponentField"); },
         [&] { return helper.getPermissionList(1001, 1, count, list); },
         helperLine("getPermissionList", "Failed to get type ID")},
        {"permission list", [&] { engine.injectFault("getPermissionList"); },
         [&] { return helper.getPermissionList(1001, 1, count, list); },
         helperLine("getPermissionList", "Failed to get permission list xml")},
        {"permission list not XML", [&] { engine.injectResult("getPermissionList", "nonsense"); },
         [&] { return helper.getPermissionList(1001, 1, count, list); },
         helperLine("getPermissionList", "Failed to load xml string")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.inject();
        log.mark();
        // Any value other than 0 would do: it tells a count the helper cleared from one it was
        // never given.
        count = 5;
        EXPECT_EQ(c.call(), -1);
        // getSupersededBy takes no count, so its two cases leave the 5 alone; the other calls must
        // reset it to 0 on failure. The std::string makes this a comparison of text, not of
        // pointers.
        EXPECT_EQ(count, c.what == std::string("supersede view") || c.what == std::string("supersede links") ? 5 : 0);
        EXPECT_EQ(ids, nullptr);
        EXPECT_EQ(list, nullptr);
        Lines lines = helperLines(log);
        ASSERT_FALSE(lines.empty());
        // The helper can log an inner line first, such as the link reader's, so the line of the
        // called method is the last one.
        EXPECT_EQ(lines.back(), c.line);
        // With text that is not XML the session's call itself succeeds, so there is no session
        // line to look for.
        if (c.what != std::string("permission list not XML")) {
            EXPECT_EQ(errorLines(log).front().rfind("[!ERR!] Jovrane: ", 0), 0u);  // the session's line first
        }
        // Removes the fault before the next case, whose call may pass through the same operation.
        engine.clearInjections();
    }

    // The link reader names the record it could not read.
    engine.injectFault("getSourceList");
    log.mark();
    EXPECT_EQ(helper.getSupersededBy(1003), -1);
    EXPECT_EQ(helperLines(log), (Lines{helperLine("getLinkedIdList", "Failed to get link xml for record ID: 1003"),
                                       helperLine("getSupersededBy", "Failed to get supersede record")}));

    // A helper without a session answers -1 instead of dereferencing the null pointer.
    Qvrhelper without(nullptr);
    EXPECT_EQ(without.getSupersededBy(1003), -1);
    EXPECT_EQ(without.getAllVersions(1001, count, ids), -1);
}

TEST_F(Helper, HostNamesComeFromTheHostRecord) {
    EXPECT_EQ(helper.getHostNameById(1), "LIBSRV");
    EXPECT_EQ(helper.getHostNameById(2), "LIBSRV2");
    EXPECT_TRUE(errorLines(log).empty());

    // Empties the engine's request list, so that finding it empty below proves a negative id is
    // turned away before anything is sent.
    engine.clearLog();
    EXPECT_EQ(helper.getHostNameById(-1), "");
    EXPECT_EQ(errorLines(log), Lines{helperLine("getHostNameById", "Negative HostId")});
    EXPECT_TRUE(engine.requests().empty());

    log.mark();
    EXPECT_EQ(helper.getHostNameById(99), "");
    EXPECT_EQ(helperLines(log), Lines{helperLine("getHostNameById", "Failed to get host information")});

    struct Case {
        std::string answer;
        std::string name;
    };
    // The first answer shows how the name is found: a field without the attribute is passed over,
    // "rechsnm" does not match because case counts, and the first of two matches wins. The second
    // answer has no name field, which gives an empty name.
    for (const Case& c : {Case{"<Fields><Field FlPlnCmpntAttrDefColNm=\"RecHsID\">1</Field>"
                               "<Field>loose</Field><Field FlPlnCmpntAttrDefColNm=\"rechsnm\">lower</Field>"
                               "<Field FlPlnCmpntAttrDefColNm=\"RecHsNm\">FIRST</Field>"
                               "<Field FlPlnCmpntAttrDefColNm=\"RecHsNm\">SECOND</Field></Fields>",
                               "FIRST"},
                          Case{"<Fields><Field FlPlnCmpntAttrDefColNm=\"RecHsID\">1</Field></Fields>", ""}}) {
        engine.injectResult("getHostByID", c.answer);
        EXPECT_EQ(helper.getHostNameById(1), c.name);
    }
}
