// ACLs through the object layer: entries of every kind with roles stored by Reload and
// read by another process, the role slot rules, entry lookups and changes, and the
// database's one-ACL-at-a-time rule.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testsupport/process.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkacl.h"
#include "toolkit/cppapi/vkdbbody.h"

namespace {

// Tests the ACL classes on a database made anew for each test. Changes made through VkACL stay in
// memory until Reload, so tests that look at the stored result call it first. That result is then
// checked without the classes under test: stored() walks the entries through the C interface, and
// probe() has a helper process read the database. The tests turn throwing off, so failing calls
// return their status, while getters that have no status to return are checked with thrownBy.
VkString G(const char* s) { return VkString::FromGMBCS(s); }

std::string str(const VkString& s) {
    return s.IsNull() ? std::string() : std::string(s.GetTextPtr(), s.GetByteCount());
}

class Acls : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        // This scope ends with SetUp, so each test opens its own.
        VkThrowModeScope off(false);
        ASSERT_EQ(session_->CreateDatabase(G("acl.hzf"), VkString(), &db_), 0u);
    }
    void TearDown() override {
        // The ACL is closed before its database, and both before the base class takes the session
        // down. Tests may have closed them already, so the results are ignored.
        acl_.Close();
        db_.Close();
        Layer::TearDown();
    }
    // Entries as the interface walks them: name -> level, flags and the privilege bytes.
    struct Entry {
        std::uint16_t level;
        std::uint16_t flags;
        std::vector<std::uint8_t> privileges;
    };
    static std::vector<std::pair<std::string, Entry>> stored(ZDBHANDLE db) {
        ZACLHANDLE acl = 0;
        EXPECT_EQ(zphAclRead(db, &acl), 0);
        std::vector<std::pair<std::string, Entry>> out;
        // The C interface takes a plain function pointer, so the lambda captures nothing and
        // reaches out through the context argument.
        zphAclEnumEntries(
            acl,
            [](void* ctx, const char* name, uint16_t level, uint8_t* p, uint16_t flags) {
                // The ten privilege bytes are copied, so the entries stay usable after the ACL is
                // freed below.
                static_cast<std::vector<std::pair<std::string, Entry>>*>(ctx)->push_back(
                    {name, Entry{level, flags, std::vector<std::uint8_t>(p, p + 10)}});
                return 0;
            },
            &out);
        zphMemFree(acl);
        return out;
    }
    // The helper opens the database by itself, so callers must first store their changes; the test
    // that uses it also closes the database.
    std::map<std::string, std::string> probe() const {
        testsupport::ProcessResult r =
            testsupport::runProcess({testsupport::helperPath("dbprobe"), home_.path(), "acl.hzf", "--acl"});
        std::map<std::string, std::string> out;
        std::size_t start = 0;
        while (start < r.out.size()) {
            std::size_t nl = r.out.find('\n', start);
            // For a last line without a line break nl is npos; the length is then huge and substr
            // stops at the end of the text.
            std::string line = r.out.substr(start, nl - start);
            std::size_t eq = line.find('=');
            // Splits at the first equals sign only, because values contain more:
            // "acl.entry.2=CN=Hub/O=Acme|2" gives the key "acl.entry.2" and keeps the rest whole.
            // Lines without one are skipped.
            if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
            start = nl == std::string::npos ? r.out.size() : nl + 1;
        }
        out["exit"] = std::to_string(r.exitCode);
        return out;
    }
    VkDatabase db_;
    VkACL acl_;
};

}  // namespace

TEST_F(Acls, EntriesOfEveryKindWithRolesSurviveReloadAndAnotherProcess) {
    VkThrowModeScope off(false);
    ASSERT_EQ(db_.GetACL(&acl_), 0u);
    ASSERT_EQ(acl_.CreateRole(G("Approver")), 0u);
    ASSERT_EQ(acl_.CreateRole(G("Auditor")), 0u);
    const char* names[] = {"Ann Ames/Sales/Acme", "Hub/Acme", "Everyone", "Staff", "Servers", "Guest"};
    // The type is also the index into names, and the level is one higher: "Staff" gets type 3 and
    // level 4. This way each type and each level from 1 to 6 shows up once in the output. A new
    // user type needs a new name here.
    for (std::uint32_t type = 0; type <= VKACLUSERTYPE_UNSPECIFIED; ++type) {
        VkACLEntry e;
        ASSERT_EQ(acl_.CreateEntry(G(names[type]), static_cast<std::int32_t>(type) + 1, &e), 0u);
        ASSERT_EQ(e.SetUserType(type), 0u);
    }
    VkACLEntry ann;
    ASSERT_EQ(acl_.GetEntry(G("Ann Ames/Sales/Acme"), &ann), 0u);
    // These seven settings all differ from what a new entry has, so each must leave its mark in
    // the stored flags.
    ann.SetCanDeleteDocuments(false);
    ann.SetCanCreatePersonalAgents(true);
    ann.SetCanCreatePersonalViews(true);
    ann.SetCanCreateSharedViews(true);
    ann.SetCanCreateScriptAgents(true);
    ann.SetCanReadPublicDocuments(true);
    ann.SetCanWritePublicDocuments(true);
    ASSERT_EQ(ann.EnableRole(G("Approver")), 0u);
    ASSERT_EQ(ann.EnableRole(G("Auditor")), 0u);
    VkACLEntry staff;
    ASSERT_EQ(acl_.GetEntry(G("Staff"), &staff), 0u);
    staff.SetCanCreateDocuments(false);
    ASSERT_EQ(staff.EnableRole(G("Auditor")), 0u);
    VkACLEntry def;
    ASSERT_EQ(acl_.GetDefaultEntry(&def), 0u);
    ASSERT_EQ(def.SetLevel(VKACLLEVEL_READER), 0u);
    ASSERT_EQ(acl_.SetAdminServer(G("Hub/Acme")), 0u);
    ASSERT_EQ(acl_.SetUniformAccess(true), 0u);
    // Reload writes the changes; Close alone would drop them. The database is closed as well
    // before the other process reads it.
    ASSERT_EQ(acl_.Reload(), 0u);
    ASSERT_EQ(acl_.Close(), 0u);
    ASSERT_EQ(db_.Close(), 0u);

    auto out = probe();
    ASSERT_EQ(out["exit"], "0") << out["status"];
    EXPECT_EQ(out["acl.roles"], "Approver,Auditor");
    EXPECT_EQ(out["acl.admin"], "CN=Hub/O=Acme");
    EXPECT_EQ(out["acl.flags"], "0x1");
    // The default entry first, then by name; names are stored canonical.
    EXPECT_EQ(out["acl.entry.0"], "-Default-|2|0x0000|");
    // The flag word has eight bits set: one for the user type and seven for the settings changed
    // above.
    EXPECT_EQ(out["acl.entry.1"], "CN=Ann Ames/OU=Sales/O=Acme|1|0x07BC|[Approver],[Auditor]");
    EXPECT_EQ(out["acl.entry.2"], "CN=Hub/O=Acme|2|0x0002|");
    EXPECT_EQ(out["acl.entry.3"], "Everyone|3|0x0040|");
    EXPECT_EQ(out["acl.entry.4"], "Guest|6|0x0000|");
    // This entry and the next are not created by the test; a new database already has them. With
    // the default entry and the six made above that gives nine, numbered 0 to 8.
    EXPECT_EQ(out["acl.entry.5"], "LocalDomainServers|6|0x0042|");
    EXPECT_EQ(out["acl.entry.6"], "OtherDomainServers|6|0x0042|");
    // The word joins the 0x0002 of "Hub" and the 0x0040 of "Everyone", as this type is both a
    // server and a group.
    EXPECT_EQ(out["acl.entry.7"], "Servers|5|0x0042|");
    // Next to the type bits stands one for the refused creation of documents. "Guest" may create
    // them and has 0x0000, so the stored bit means a denial.
    EXPECT_EQ(out["acl.entry.8"], "Staff|4|0x0061|[Auditor]");
    EXPECT_EQ(out.count("acl.entry.9"), 0u);
}

TEST_F(Acls, RolesTakeTheFirstFreeSlotAndAreReadWithoutBrackets) {
    VkThrowModeScope off(false);
    EXPECT_EQ(acl_.CreateRole(VkString()), VKERR_NULL_STRING);  // before the open test
    EXPECT_EQ(acl_.CreateRole(G("A")), VKERR_ACL_NOT_OPEN);
    ASSERT_EQ(db_.GetACL(&acl_), 0u);
    // A bracket or parenthesis is refused at either end, by creation and deletion alike.
    for (const char* bad : {"[A", "(A", "A]", "A)"}) {
        EXPECT_EQ(acl_.CreateRole(G(bad)), VKERR_INVALID_ROLE_CHARACTER) << bad;
        EXPECT_EQ(acl_.DeleteRole(G(bad)), VKERR_INVALID_ROLE_CHARACTER) << bad;
    }
    EXPECT_EQ(acl_.DeleteRole(G("Nobody")), VKERR_NO_MATCH);
    ASSERT_EQ(acl_.CreateRole(G("A")), 0u);
    // Role names are compared without regard to case.
    EXPECT_EQ(acl_.CreateRole(G("a")), ZERR_ROLE_EXISTS);
    VkACLRoleArray roles;
    ASSERT_EQ(acl_.GetRoles(&roles), 0u);
    EXPECT_EQ(roles.GetCount(), 1u);
    // R0 to R73 are 74 roles; with A they fill all 75 slots, so the next creation finds none free.
    for (int i = 0; i < 74; ++i) ASSERT_EQ(acl_.CreateRole(G(("R" + std::to_string(i)).c_str())), 0u);
    EXPECT_EQ(acl_.CreateRole(G("Late")), VKWARN_NO_ROLE_SLOT);
    ASSERT_EQ(acl_.GetRoles(&roles), 0u);
    ASSERT_EQ(roles.GetCount(), 75u);
    EXPECT_EQ(str(roles.GetRole(0)), "A");
    // A holds the first place, so each numbered role sits one index higher than its number.
    EXPECT_EQ(str(roles.GetRole(74)), "R73");
    EXPECT_EQ(thrownBy([&] { roles.GetRole(75); }), VKERR_SUBSCRIPT_RANGE);
    ASSERT_EQ(acl_.DeleteRole(G("A")), 0u);
    // Two neighbouring slots are now free and only the first is filled again, which makes 75 - 2 +
    // 1 = 74 roles.
    ASSERT_EQ(acl_.DeleteRole(G("R0")), 0u);
    ASSERT_EQ(acl_.CreateRole(G("Back")), 0u);  // the first free slot: where A was
    ASSERT_EQ(acl_.GetRoles(&roles), 0u);
    EXPECT_EQ(roles.GetCount(), 74u);
    EXPECT_EQ(str(roles.GetRole(0)), "Back");
    // The slot of R0 is still empty, yet R1 is at index 1: the array skips free slots, so an index
    // is not a slot number.
    EXPECT_EQ(str(roles.GetRole(1)), "R1");
}

TEST_F(Acls, ARoleInParenthesesCountsAndReadsWithoutThem) {
    VkThrowModeScope off(false);
    ASSERT_EQ(db_.GetACL(&acl_), 0u);
    ASSERT_EQ(acl_.CreateRole(G("Zero")), 0u);  // slot 5
    ASSERT_EQ(acl_.CreateRole(G("A")), 0u);     // slot 6
    // Leaves slot 5 empty below the used ones, so the array has to step over a gap at the start.
    ASSERT_EQ(acl_.DeleteRole(G("Zero")), 0u);
    // Slot 9 gets "(B)" through the interface, which stores parenthesised names as given.
    ZACLHANDLE raw = 0;
    ASSERT_EQ(zphAclRead(db_.GetDatabaseHandle(), &raw), 0);
    // The changes to acl_ were never stored, so the copy read here lacks A, and it has to be named
    // again in the same slot.
    ASSERT_EQ(zphAclSetPrivName(raw, 6, "A"), 0);
    ASSERT_EQ(zphAclSetPrivName(raw, 9, "(B)"), 0);
    ASSERT_EQ(zphAclStore(db_.GetDatabaseHandle(), raw, 0, 0), 0);
    zphMemFree(raw);
    // The open ACL still holds its old state; only reopening brings in what the interface stored.
    ASSERT_EQ(acl_.Close(), 0u);
    ASSERT_EQ(db_.GetACL(&acl_), 0u);
    VkACLRoleArray roles;
    ASSERT_EQ(acl_.GetRoles(&roles), 0u);
    ASSERT_EQ(roles.GetCount(), 2u);
    // Slots 6 and 9 become indexes 0 and 1.
    EXPECT_EQ(str(roles.GetRole(0)), "A");
    EXPECT_EQ(str(roles.GetRole(1)), "B");
    EXPECT_EQ(thrownBy([&] { roles.GetRole(2); }), VKERR_SUBSCRIPT_RANGE);
}

TEST_F(Acls, EntriesAreFoundByAnyFormOfTheirNameAndKeepTheirRules) {
    VkThrowModeScope off(false);
    // Levels run from 0 to 6, so 7 and -1 lie just outside. The first three calls fail on their
    // arguments although no ACL is open, which shows that the arguments are tested first.
    EXPECT_EQ(acl_.CreateEntry(G("x"), 7), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(acl_.CreateEntry(G("x"), -1), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(acl_.CreateEntry(VkString(), 1), VKERR_NULL_STRING);
    EXPECT_EQ(acl_.CreateEntry(G("x"), 1), VKERR_ACL_NOT_OPEN);
    ASSERT_EQ(db_.GetACL(&acl_), 0u);

    VkACLEntry fresh;
    ASSERT_EQ(acl_.CreateEntry(G("Bo Berg/Acme"), VKACLLEVEL_EDITOR, &fresh), 0u);
    EXPECT_EQ(str(fresh.GetName()), "CN=Bo Berg/O=Acme");
    // A new entry may create and delete documents; the other rights and the user type start unset.
    EXPECT_TRUE(fresh.CanCreateDocuments());
    EXPECT_TRUE(fresh.CanDeleteDocuments());
    EXPECT_FALSE(fresh.CanCreatePersonalAgents() || fresh.CanCreatePersonalViews() || fresh.CanCreateSharedViews() ||
                 fresh.CanCreateScriptAgents() || fresh.CanReadPublicDocuments() || fresh.CanWritePublicDocuments() ||
                 fresh.IsServer() || fresh.IsPerson() || fresh.IsGroup());
    // A handle with a body keeps it.
    ASSERT_EQ(acl_.CreateEntry(G("Cy"), VKACLLEVEL_READER, &fresh), 0u);
    EXPECT_EQ(str(fresh.GetName()), "CN=Bo Berg/O=Acme");

    VkACLEntry found;
    ASSERT_EQ(acl_.GetEntry(G("Bo Berg/Acme"), &found), 0u);
    EXPECT_EQ(str(found.GetName()), "CN=Bo Berg/O=Acme");
    // Made after the array was built, found all the same.
    ASSERT_EQ(acl_.CreateEntry(G("Dee"), VKACLLEVEL_AUTHOR), 0u);
    ASSERT_EQ(acl_.GetEntry(G("Dee"), &found), 0u);
    EXPECT_EQ(acl_.GetEntry(G("Nobody"), &found), VKERR_NO_MATCH);

    // The failed lookup above left found with a body, so the errors here come from the values: 7
    // and 6 are one past the highest level and user type.
    EXPECT_EQ(found.SetLevel(7), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(found.SetUserType(6), VKERR_INVALID_PARAMETER);
    // Server is set first so that the next call must clear it; a type replaces the earlier one and
    // is not added to it.
    ASSERT_EQ(found.SetUserType(VKACLUSERTYPE_SERVER), 0u);
    ASSERT_EQ(found.SetUserType(VKACLUSERTYPE_PERSONGROUP), 0u);
    EXPECT_TRUE(found.IsPerson() && found.IsGroup() && !found.IsServer());
    EXPECT_EQ(found.EnableRole(G("[R]")), VKERR_INVALID_ROLE_CHARACTER);
    EXPECT_EQ(found.EnableRole(G("Missing")), VKERR_NO_MATCH);
    // The default entry is updated without a name.
    VkACLEntry def;
    ASSERT_EQ(acl_.GetDefaultEntry(&def), 0u);
    ASSERT_EQ(def.SetLevel(VKACLLEVEL_NOACCESS), 0u);

    // The default entry survives this call and keeps the level just set, as the stored list shows.
    ASSERT_EQ(acl_.DeleteAllEntries(), 0u);
    ASSERT_EQ(acl_.Reload(), 0u);
    auto after = stored(db_.GetDatabaseHandle());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].first, "-Default-");
    EXPECT_EQ(after[0].second.level, 0);

    VkACLEntry unset;
    // A handle without an entry fails in both ways: setters return the status, getters throw it.
    EXPECT_EQ(unset.SetLevel(1), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(thrownBy([&] { unset.CanCreateDocuments(); }), VKERR_NOT_INITIALIZED_OBJECT);
    VKSTATUS status = 0;
    ZACLHANDLE raw = 0;
    ASSERT_EQ(zphAclRead(db_.GetDatabaseHandle(), &raw), 0);
    {
        // The inner block destroys the array before the ACL it was built from is freed.
        VkACLEntryArray array(raw, &status);
        ASSERT_EQ(status, 0u);
        EXPECT_EQ(thrownBy([&] { array.GetEntry(array.GetCount()); }), VKERR_SUBSCRIPT_RANGE);
    }
    zphMemFree(raw);
}

TEST_F(Acls, OneAclAtATimeAndNothingStoredWithoutReload) {
    VkThrowModeScope off(false);
    EXPECT_EQ(db_.GetACL(nullptr), VKERR_NULL_POINTER);
    ASSERT_EQ(db_.GetACL(&acl_), 0u);
    VkACL second;
    // The database gives out one open ACL at a time; the second handle succeeds only after the
    // first is closed.
    EXPECT_EQ(db_.GetACL(&second), VKERR_ACL_ALREADY_OPEN);
    ASSERT_EQ(acl_.SetUniformAccess(true), 0u);
    ASSERT_EQ(acl_.CreateEntry(G("Gone"), VKACLLEVEL_READER), 0u);
    ASSERT_EQ(acl_.Close(), 0u);  // changes dropped
    EXPECT_EQ(acl_.SetUniformAccess(true), VKERR_ACL_NOT_OPEN);
    EXPECT_EQ(thrownBy([&] { acl_.GetAdminServer(); }), VKERR_ACL_NOT_OPEN);
    // Reload is expected to throw on a closed ACL although it returns a status.
    EXPECT_EQ(thrownBy([&] { acl_.Reload(); }), VKERR_ACL_NOT_OPEN);
    ASSERT_EQ(db_.GetACL(&second), 0u);
    for (auto& e : stored(db_.GetDatabaseHandle())) EXPECT_NE(e.first, "Gone");
    ASSERT_EQ(second.SetAdminServer(G("Hub/Acme")), 0u);
    EXPECT_EQ(str(second.GetAdminServer()), "CN=Hub/O=Acme");
    ASSERT_EQ(second.ClearAdminServer(), 0u);
    EXPECT_EQ(str(second.GetAdminServer()), "");
    // Uniform access is one bit of the ACL's flags: the others stay as they were.
    auto storedFlags = [&] {
        ZACLHANDLE raw = 0;
        EXPECT_EQ(zphAclRead(db_.GetDatabaseHandle(), &raw), 0);
        // Starts at a value none of the checks expects, so a failed read cannot pass as 0.
        std::uint32_t flags = 0xFFFF;
        zphAclGetFlags(raw, &flags);
        zphMemFree(raw);
        return flags;
    };
    ASSERT_EQ(second.SetUniformAccess(true), 0u);
    ASSERT_EQ(second.SetUniformAccess(false), 0u);
    ASSERT_EQ(second.Reload(), 0u);
    EXPECT_EQ(storedFlags(), 0u);
    ASSERT_EQ(second.Close(), 0u);
    {
        ZACLHANDLE raw = 0;
        ASSERT_EQ(zphAclRead(db_.GetDatabaseHandle(), &raw), 0);
        // Sets two other bits directly: switching uniform access on must then store 0x0007, and
        // switching it off must bring back 0x0006, not 0.
        ASSERT_EQ(zphAclSetFlags(raw, 0x0006), 0);
        ASSERT_EQ(zphAclStore(db_.GetDatabaseHandle(), raw, 0, 0), 0);
        zphMemFree(raw);
    }
    // Opened again only now, so that it starts from the flags just stored.
    ASSERT_EQ(db_.GetACL(&second), 0u);
    ASSERT_EQ(second.SetUniformAccess(true), 0u);
    ASSERT_EQ(second.Reload(), 0u);
    EXPECT_EQ(storedFlags(), 0x0007u);
    ASSERT_EQ(second.SetUniformAccess(false), 0u);
    ASSERT_EQ(second.Reload(), 0u);
    EXPECT_EQ(storedFlags(), 0x0006u);
    // Closing the database lets go of its ACL; a closed database gives none.
    ASSERT_EQ(db_.Close(), 0u);
    // The handle was not closed by the test; closing the database did it.
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(db_.GetACL(&acl_), VKERR_DATABASE_NOT_OPEN);
}
