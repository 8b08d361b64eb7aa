// RzPvoSecurity end to end: a real repository store and the stand-in records engine.
#include "security/rzpvosecurity.h"

#include "security/pvoacltable.h"
#include "security/rzpvoacl.h"
#include "security/repo.h"
#include "security/returncodes.h"
#include "security/tests/enginesuite.h"
#include "security/tests/fixture.h"
#include "testsupport/tracelog.h"

#include <gtest/gtest.h>

using namespace pvosec;

namespace {

// Record 1002 and 1003: FINANCE (a records group the repository does not know) and JOE with the query
// rights; 1001 adds PERSONNEL without them; 1004 gives FINANCE and JOE only.
constexpr const char* kDeclared = "1::1002:";

// The tests run the whole path. addDocument declares an item by its record ids, ReEvaluate swaps
// the ACLs of the item and its parts for ones made from the records permissions and notes the
// earlier ones in a bookkeeping row, and Restore puts the earlier ones back and releases the made
// ones. The helpers read the outcome from the repository, not from RzPvoSecurity.
class Security : public sectest::EngineSuite {
protected:
    void TearDown() override {
        RzFaultHook::clear();
        EngineSuite::TearDown();
    }

    RzPvoSecurity security() { return RzPvoSecurity(&repo_.admin(), &session_, 1); }
    // The item is fetched anew on each call, so no test depends on what an earlier object
    // remembers. With both flags true, ReEvaluate runs its own transaction and does the check-out
    // and check-in itself.
    std::int32_t reEvaluate(const std::string& pid) {
        auto item = repo_.item(pid);
        return security().ReEvaluate(item.get(), true, true);
    }
    // The type of the second argument selects the overload: an integer is the record being taken
    // away, a bool is a flag of the plain evaluation. Passing true where a record number is meant
    // would compile and run the plain evaluation.
    std::int32_t reEvaluate(const std::string& pid, std::int32_t removed) {
        auto item = repo_.item(pid);
        return security().ReEvaluate(item.get(), removed, true);
    }
    // Restore opens no transaction of its own, so after a failure the steps already done stay
    // visible here.
    std::int32_t restore(const std::string& pid) {
        auto item = repo_.item(pid);
        return security().Restore(item.get(), true);
    }
    PvoAclItemInfo bookkeeping(const std::string& pid) {
        PvoAclItemInfo row;
        EXPECT_EQ(RzPvoAclTable(&repo_.admin()).RetrievePvoAclItemInfo(RzString(pid), row), rc::Ok);
        return row;
    }
    // Stored counts do not go below zero, so -1 is free to mean that the ACL is missing or that no
    // count could be read.
    std::int16_t refCount(const std::string& aclName) {
        auto acl = repo_.acl(aclName);
        if (!acl) return -1;
        std::int16_t count = -1;
        RzPvoAclTable(&repo_.admin()).GetRefCount(acl->getCode(), count);
        return count;
    }
    std::vector<PvoAclInfo> madeAcls() {
        std::vector<PvoAclInfo> rows;
        RzPvoAclTable(&repo_.admin()).RetrieveInfoAll(rows);
        return rows;
    }
    static bool isMade(const std::string& name) { return name.rfind("$JopPvoAcl", 0) == 0 && name.size() == 25; }

    sectest::Repository repo_;
};

}  // namespace

TEST_F(Security, DeclaredItemAndPartsGetAclsOfTheRecordsPermissions) {
    const std::string pid = repo_.addDocument(kDeclared, {"DEFAULTACL", "PvoPartAcl"});
    ASSERT_TRUE(repo_.canRead("ANN", pid));
    testsupport::TraceLog trace;

    ASSERT_EQ(reEvaluate(pid), rc::Ok);

    const std::string itemAcl = repo_.aclOf(pid);
    const std::vector<std::string> partAcls = repo_.partAclsOf(pid);
    ASSERT_TRUE(isMade(itemAcl)) << itemAcl;
    ASSERT_EQ(partAcls.size(), 2u);
    EXPECT_TRUE(isMade(partAcls[0]) && isMade(partAcls[1]));
    EXPECT_NE(partAcls[0], itemAcl);
    EXPECT_NE(partAcls[1], partAcls[0]);

    // JOE holds the records server's read right, ANN only the public entry that lost it.
    EXPECT_TRUE(repo_.canRead("JOE", pid));
    EXPECT_TRUE(repo_.canReadPart("JOE", pid, 1));
    EXPECT_TRUE(repo_.canReadPart("JOE", pid, 2));
    EXPECT_FALSE(repo_.canRead("ANN", pid));
    EXPECT_FALSE(repo_.canRead("EVE", pid));
    // Nobody may change the declared item any more.
    EXPECT_EQ(repo_.privilegesOf(itemAcl, "JOE", RZ_ENTRY_USER),
              "ItemCreate,ItemDeletePart,ItemQuery,ItemSQLSelect,ItemTypeQuery");
    EXPECT_EQ(repo_.privilegesOf(itemAcl, "JopPUBLC", RZ_ENTRY_PUBLIC), "ItemCreate,ItemDeletePart");
    // The records group comes in through the public entry, with the public entry's privileges cut.
    EXPECT_EQ(repo_.privilegesOf(itemAcl, "FINANCE", RZ_ENTRY_GROUP),
              "ItemCreate,ItemDeletePart,ItemQuery,ItemSQLSelect,ItemTypeQuery");
    // privilegesOf gives an empty text for an entry without privileges and a lone dash for an
    // entry that is not there. The public entry of PvoPartAcl loses all it had but stays in the
    // made ACL.
    EXPECT_EQ(repo_.privilegesOf(partAcls[1], "JopPUBLC", RZ_ENTRY_PUBLIC), "");
    EXPECT_EQ(repo_.privilegesOf(partAcls[1], "JOE", RZ_ENTRY_USER), "ItemQuery,ItemSQLSelect,ItemTypeQuery");

    const PvoAclItemInfo row = bookkeeping(pid);
    ASSERT_TRUE(row.m_found);
    EXPECT_EQ(row.m_aclName, itemAcl);
    EXPECT_EQ(row.m_aclCode, repo_.acl(itemAcl)->getCode());
    EXPECT_EQ(row.m_orgAclName, "PvoDocAcl");
    EXPECT_EQ(row.m_orgAclCode, repo_.acl("PvoDocAcl")->getCode());
    EXPECT_EQ(row.m_recordIdText, kDeclared);
    EXPECT_EQ(row.m_recordCount, 1);
    ASSERT_EQ(row.m_partCount, 2);
    // Index i in the part lists is the part's place in the item, so the made ACL and the earlier
    // one at the same index belong together. A changed order would give a part another part's ACL
    // on Restore.
    EXPECT_EQ(row.m_partAclNames[0], partAcls[0]);
    EXPECT_EQ(row.m_partOrgAclNames[0], "DEFAULTACL");
    EXPECT_EQ(row.m_partOrgAclNames[1], "PvoPartAcl");
    EXPECT_EQ(refCount(itemAcl), 1);
    EXPECT_EQ(madeAcls().size(), 3u);

    const std::string log = trace.text();
    EXPECT_NE(log.find("Drubeck: ReEvaluate1(), Begins"), std::string::npos) << log;
    EXPECT_NE(log.find("Drubeck: ReEvaluate1(), Returning 0"), std::string::npos);
    EXPECT_NE(log.find("Setting item acl to [" + itemAcl + "]"), std::string::npos);
    EXPECT_EQ(log.find(testsupport::TestRepository::password("pvoadmin")), std::string::npos);
}

// Records 1002 and 1003 grant the same, so the second evaluation finds the first one's ACLs by
// their entries and raises the count from 1 to 2 instead of making more. Each Restore lowers it by
// one: going from 2 to 1 leaves the ACL to the other item, and going from 1 to 0 deletes it with
// its info row.
TEST_F(Security, EqualDerivedAclsAreSharedAndRestoreGivesTheEarlierOnesBack) {
    const std::string first = repo_.addDocument(kDeclared, {"DEFAULTACL", "PvoPartAcl"});
    const std::string second = repo_.addDocument("1::1003:", {"DEFAULTACL", "PvoPartAcl"});
    ASSERT_EQ(reEvaluate(first), rc::Ok);
    ASSERT_EQ(reEvaluate(second), rc::Ok);

    const std::string itemAcl = repo_.aclOf(first);
    EXPECT_EQ(repo_.aclOf(second), itemAcl);
    EXPECT_EQ(repo_.partAclsOf(second), repo_.partAclsOf(first));
    EXPECT_EQ(refCount(itemAcl), 2);
    EXPECT_EQ(madeAcls().size(), 3u);

    ASSERT_EQ(restore(first), rc::Ok);
    EXPECT_EQ(repo_.aclOf(first), "PvoDocAcl");
    EXPECT_EQ(repo_.partAclsOf(first), (std::vector<std::string>{"DEFAULTACL", "PvoPartAcl"}));
    EXPECT_TRUE(repo_.canRead("ANN", first));
    EXPECT_FALSE(bookkeeping(first).m_found);
    EXPECT_EQ(repo_.aclOf(second), itemAcl);
    EXPECT_EQ(refCount(itemAcl), 1);

    ASSERT_EQ(restore(second), rc::Ok);
    EXPECT_FALSE(repo_.aclExists(itemAcl));
    EXPECT_TRUE(madeAcls().empty());
    // Nothing left to restore: the item stays as it is.
    EXPECT_EQ(restore(second), rc::Ok);
    EXPECT_EQ(repo_.aclOf(second), "PvoDocAcl");
}

TEST_F(Security, EvaluatingAgainStartsFromTheEarlierAclsAndKeepsOneBookkeepingRow) {
    const std::string pid = repo_.addDocument(kDeclared, {"DEFAULTACL"});
    ASSERT_EQ(reEvaluate(pid), rc::Ok);
    ASSERT_EQ(reEvaluate(pid), rc::Ok);
    std::vector<PvoAclItemInfo> rows;
    ASSERT_EQ(RzPvoAclTable(&repo_.admin()).RetrievePvoAclItemInfo(rows), rc::Ok);
    ASSERT_EQ(rows.size(), 1u);
    // Were the second run to take the item's current ACL as its source, a made ACL would be noted
    // here as the earlier one, and Restore could no longer reach PvoDocAcl.
    EXPECT_EQ(rows[0].m_orgAclName, "PvoDocAcl");
    EXPECT_EQ(madeAcls().size(), 2u);
    ASSERT_EQ(restore(pid), rc::Ok);
    EXPECT_EQ(repo_.aclOf(pid), "PvoDocAcl");
    EXPECT_TRUE(madeAcls().empty());
}

// Taking 1001 away from 2::1001:1004: leaves 1::1004:, and the ACL is derived again from
// PvoDocAcl. PERSONNEL, which came with 1001, has no entry afterwards, and the ACL made for both
// records is released, which leaves one info row. Taking away the only record leaves nothing to
// derive from, so the item goes back to its earlier ACLs.
TEST_F(Security, ARemovedRecordLeavesTheOtherOrRestores) {
    const std::string two = repo_.addDocument("2::1001:1004:");
    ASSERT_EQ(reEvaluate(two), rc::Ok);
    EXPECT_EQ(repo_.privilegesOf(repo_.aclOf(two), "PERSONNEL", RZ_ENTRY_GROUP), "ItemCreate,ItemDeletePart");

    ASSERT_EQ(reEvaluate(two, 1001), rc::Ok);
    const std::string remaining = repo_.aclOf(two);
    ASSERT_TRUE(isMade(remaining));
    EXPECT_EQ(repo_.privilegesOf(remaining, "PERSONNEL", RZ_ENTRY_GROUP), "-");
    EXPECT_NE(repo_.privilegesOf(remaining, "FINANCE", RZ_ENTRY_GROUP), "-");
    EXPECT_EQ(bookkeeping(two).m_recordIdText, "1::1004:");
    EXPECT_EQ(bookkeeping(two).m_orgAclName, "PvoDocAcl");
    EXPECT_EQ(madeAcls().size(), 1u);

    const std::string one = repo_.addDocument(kDeclared, {"DEFAULTACL"});
    ASSERT_EQ(reEvaluate(one), rc::Ok);
    ASSERT_EQ(reEvaluate(one, 1002), rc::Ok);
    EXPECT_EQ(repo_.aclOf(one), "PvoDocAcl");
    EXPECT_EQ(repo_.partAclsOf(one), std::vector<std::string>{"DEFAULTACL"});
    EXPECT_FALSE(bookkeeping(one).m_found);
}

TEST_F(Security, ItemsThatAreNotDeclaredAreLeftAlone) {
    struct Case {
        const char* type;
        const char* wendra;
        const char* wendraId;
        std::int32_t expected;
    };
    // The first two cases show that an item counts as declared only with both the flag and at
    // least one record id. The list 3::1002: promises three ids and holds one, and 1002 has no
    // count in front, so both end as RecordIdsFailed. In each case the item keeps its ACL and gets
    // no bookkeeping row.
    for (const Case& c :
         {Case{"PvoDocument", "no", kDeclared, rc::NotDeclared}, Case{"PvoDocument", "yes", "0::", rc::NotDeclared},
          Case{"PvoPlain", "yes", kDeclared, rc::NothingGiven}, Case{"PvoFlagOnly", "yes", kDeclared, rc::NothingGiven},
          // A malformed list is a failure, never read past its end.
          Case{"PvoDocument", "yes", "3::1002:", rc::RecordIdsFailed},
          Case{"PvoDocument", "yes", "1002", rc::RecordIdsFailed}}) {
        SCOPED_TRACE(std::string(c.type) + " " + c.wendra + " " + c.wendraId);
        const std::string pid = repo_.addDocument(c.wendraId, {}, c.type, c.wendra);
        EXPECT_EQ(reEvaluate(pid), c.expected);
        EXPECT_EQ(repo_.aclOf(pid), "PvoDocAcl");
        EXPECT_FALSE(bookkeeping(pid).m_found);
    }
    RzPvoSecurity none = security();
    EXPECT_EQ(none.ReEvaluate(nullptr, true, true), rc::NothingGiven);
    EXPECT_TRUE(madeAcls().empty());
}

TEST_F(Security, AUserAndAGroupOfTheSameNameAreNotConfused) {
    // The records server names a user G1, the repository's ACL a group G1.
    engine().exec(
        "INSERT INTO principal(id, name, kind, host_id) VALUES (40, 'LIBSRV::@%@::G1', 1, 1);"
        "INSERT INTO perm(comp_id, principal_id, policy, mask) VALUES (1004, 40, 5, 136)");
    const std::string pid = repo_.addDocument("1::1004:");
    ASSERT_EQ(reEvaluate(pid), rc::Ok);
    const std::string acl = repo_.aclOf(pid);
    // The group entry came with PvoDocAcl and is cut, because record 1004 grants that group
    // nothing. The user entry is new and keeps the query rights. Matching by name alone would have
    // merged the two. Only the last part of the principal's name, G1, becomes the name of the
    // entry.
    EXPECT_EQ(repo_.privilegesOf(acl, "G1", RZ_ENTRY_GROUP), "ItemCreate,ItemDeletePart");
    EXPECT_EQ(repo_.privilegesOf(acl, "G1", RZ_ENTRY_USER),
              "ItemCreate,ItemDeletePart,ItemQuery,ItemSQLSelect,ItemTypeQuery");
}

TEST_F(Security, NamesWithQuotesFromTheRecordsServerStillShareAcls) {
    engine().exec(
        "INSERT INTO principal(id, name, kind, host_id) VALUES (41, 'LIBSRV::@%@::O\"BRIEN', 2, 1);"
        "INSERT INTO perm(comp_id, principal_id, policy, mask) VALUES (1004, 41, 3, 8)");
    const std::string first = repo_.addDocument("1::1004:");
    const std::string second = repo_.addDocument("1::1004:");
    ASSERT_EQ(reEvaluate(first), rc::Ok);
    // The second run has to find the made ACL by its entries, O"BRIEN among them. If the quote
    // broke that query, the run would fail or make a second ACL, and the count would not reach 2.
    ASSERT_EQ(reEvaluate(second), rc::Ok);
    EXPECT_EQ(repo_.aclOf(second), repo_.aclOf(first));
    EXPECT_NE(repo_.privilegesOf(repo_.aclOf(first), "O\"BRIEN", RZ_ENTRY_GROUP), "-");
    EXPECT_EQ(refCount(repo_.aclOf(first)), 2);
}

// Principals of the records server get their privileges from the public entry of the source ACL.
// PvoGroupOnlyAcl has none, so there is nothing to pass on, and neither FINANCE nor JOE gets an
// entry although record 1002 names both.
TEST_F(Security, WithoutAPublicEntryNoRecordsPrincipalIsAdded) {
    const std::string pid = repo_.addDocument(kDeclared, {"DEFAULTACL"});
    {
        auto item = repo_.item(pid);
        item->retrieve(RZ_RETRIEVE_CHECKOUT);
        setAclName(*item, "PvoGroupOnlyAcl");
        item->update();
        repo_.admin().checkIn(item.get());
    }
    ASSERT_EQ(reEvaluate(pid), rc::Ok);
    const std::string acl = repo_.aclOf(pid);
    EXPECT_EQ(repo_.privilegesOf(acl, "FINANCE", RZ_ENTRY_GROUP), "-");
    EXPECT_EQ(repo_.privilegesOf(acl, "JOE", RZ_ENTRY_USER), "-");
    EXPECT_FALSE(repo_.canRead("JOE", pid));
    ASSERT_EQ(restore(pid), rc::Ok);
    EXPECT_EQ(repo_.aclOf(pid), "PvoGroupOnlyAcl");
}

TEST_F(Security, AFailedReferenceCountIncrementIsNotMasked) {
    const std::string first = repo_.addDocument(kDeclared, {"DEFAULTACL"});
    const std::string second = repo_.addDocument(kDeclared, {"DEFAULTACL"});
    ASSERT_EQ(reEvaluate(first), rc::Ok);
    const std::string itemAcl = repo_.aclOf(first);

    // The first update of the second derivation is the shared item ACL's count.
    RzFaultHook::arm("update", 7080, 1);
    EXPECT_EQ(reEvaluate(second), rc::TableInfoUpdateFailed);
    EXPECT_EQ(refCount(itemAcl), 1);
    EXPECT_EQ(repo_.aclOf(second), "PvoDocAcl");
    EXPECT_FALSE(bookkeeping(second).m_found);
}

TEST_F(Security, AFailedDeleteStepIsNotMasked) {
    const std::string pid = repo_.addDocument(kDeclared, {"DEFAULTACL"});
    ASSERT_EQ(reEvaluate(pid), rc::Ok);
    const std::string itemAcl = repo_.aclOf(pid);

    // The item's own made ACL cannot be deleted; the part's could.
    RzFaultHook::arm("deleteAccessControlList", 7041, 1);
    // 1002 is the only record, so this call goes the way of a restore. The fault hits one delete
    // and is then spent. The part's ACL could still be deleted after it, and that later success
    // must not replace the failure in the return code.
    EXPECT_EQ(reEvaluate(pid, 1002), rc::QzDeleteFailed);
    // The own transaction was rolled back: the item is as it was, its bookkeeping kept.
    EXPECT_EQ(repo_.aclOf(pid), itemAcl);
    EXPECT_TRUE(bookkeeping(pid).m_found);
    EXPECT_EQ(madeAcls().size(), 2u);

    // Without an own transaction the half-done state shows, and so does the failure.
    auto item = repo_.item(pid);
    RzFaultHook::arm("deleteAccessControlList", 7041, 1);
    EXPECT_EQ(security().Restore(item.get(), true), rc::QzDeleteFailed);
    // The bookkeeping row is dropped only after the ACLs are released, so a failed restore keeps
    // the names needed to try again.
    EXPECT_TRUE(bookkeeping(pid).m_found);
}

TEST_F(Security, AMadeAclMissingBehindItsBookkeepingIsAFailure) {
    const std::string first = repo_.addDocument(kDeclared);
    ASSERT_EQ(reEvaluate(first), rc::Ok);
    const std::string made = repo_.aclOf(first);
    // Put the item back behind the bookkeeping's back and remove the made ACL.
    {
        auto item = repo_.item(first);
        item->retrieve(RZ_RETRIEVE_CHECKOUT);
        setAclName(*item, "PvoDocAcl");
        item->update();
        repo_.admin().checkIn(item.get());
        auto acl = repo_.acl(made);
        // Deleting through the repository skips RzPvoAcl::Delete, so the bookkeeping of the made
        // ACL stays. The next evaluation still matches it by its entries and gets a code behind
        // which no ACL exists.
        repo_.admin().datastoreDef()->extension()->authorizationMgmt()->deleteAccessControlList(acl.get());
    }
    const std::string second = repo_.addDocument(kDeclared);
    EXPECT_EQ(reEvaluate(second), rc::SourceAclMissing);
    EXPECT_EQ(repo_.aclOf(second), "PvoDocAcl");
    // Releasing it is refused the same way, and the bookkeeping stays for a look.
    EXPECT_EQ(restore(first), rc::SourceAclMissing);
    EXPECT_TRUE(bookkeeping(first).m_found);
}

TEST_F(Security, ConnectorFailuresBecomeReturnCodes) {
    const std::string pid = repo_.addDocument(kDeclared, {"DEFAULTACL"});
    // The operation fails once, after skip calls have gone through. With retrieve, skip 0 fails
    // the reading of the record ids, while skip 1 lets that pass and fails the next step, the
    // item's own data. The expected code depends on the step that failed, since the connector's
    // error is the same in each case.
    struct Case {
        const char* operation;
        std::int32_t skip;
        std::int32_t expected;
    };
    for (const Case& c :
         {Case{"startTransaction", 0, rc::TransactionFailed}, Case{"commit", 0, rc::TransactionFailed},
          Case{"retrieve", 0, rc::RecordIdsFailed}, Case{"retrieve", 1, rc::ItemInfoFailed},
          // The source ACL's lookup, after the item's own.
          Case{"retrieveAccessControlList", 1, rc::SourceAclMissing},
          Case{"listPrivilegeSets", 0, rc::PrivSetIsExistFailed}, Case{"addPrivilegeSet", 0, rc::PrivSetCreateFailed},
          Case{"addAccessControlList", 0, rc::QzCreateFailed}, Case{"add", 0, rc::TableCreateFailed},
          Case{"update", 0, rc::SetItemAclFailed}}) {
        SCOPED_TRACE(std::string(c.operation) + " after " + std::to_string(c.skip));
        RzFaultHook::arm(c.operation, 7080, 1, c.skip);
        EXPECT_EQ(reEvaluate(pid), c.expected);
        // The checks below read through the same connector, so a fault left armed could hit them
        // instead of the evaluation.
        RzFaultHook::clear();
        EXPECT_EQ(repo_.aclOf(pid), "PvoDocAcl");
        EXPECT_FALSE(bookkeeping(pid).m_found);
    }
    EXPECT_TRUE(madeAcls().empty());
    EXPECT_EQ(reEvaluate(pid), rc::Ok);
}

TEST_F(Security, RecordsServerWithoutAnswerGivesNoPermission) {
    const std::string pid = repo_.addDocument(kDeclared);
    // This fault is in the records engine, not in the repository connector. A missing answer is
    // not taken as a permission list that grants nobody anything: the caller gets NoPermission and
    // the item keeps its ACL.
    engine().injectFault("getPermissionList");
    EXPECT_EQ(reEvaluate(pid), rc::NoPermission);
    EXPECT_EQ(repo_.aclOf(pid), "PvoDocAcl");
}

TEST_F(Security, WithoutNoPrivsAnEntryCutToNothingFailsTheDerivation) {
    RzAuthorizationMgmtJop* auth = repo_.admin().datastoreDef()->extension()->authorizationMgmt();
    auto adminOnly = repo_.acl("PvoAdminOnlyAcl");
    PrivSetPtr read(auth->retrievePrivilegeSet("PvoReadPS"));
    dynamic_cast<RzACLData*>(adminOnly->getEntries()->elementAt(1))->setPrivilegeSet(*read);
    auth->updateAccessControlList(adminOnly.get());
    PrivSetPtr noPrivs(auth->retrievePrivilegeSet("NoPrivs"));
    auth->deletePrivilegeSet(noPrivs.get());

    // The part's public entry keeps nothing once the query rights are gone.
    const std::string pid = repo_.addDocument(kDeclared, {"PvoPartAcl"});
    EXPECT_EQ(reEvaluate(pid), rc::NoPrivsMissing);
    EXPECT_EQ(repo_.partAclsOf(pid), std::vector<std::string>{"PvoPartAcl"});
}

TEST_F(Security, RemovingAUserTakesItsQueryRightsFromEveryMadeAcl) {
    const std::string first = repo_.addDocument(kDeclared);
    const std::string second = repo_.addDocument("1::1001:");
    ASSERT_EQ(reEvaluate(first), rc::Ok);
    ASSERT_EQ(reEvaluate(second), rc::Ok);
    ASSERT_TRUE(repo_.canRead("JOE", first));

    RzString joe("JOE");
    RzFaultHook::arm("retrieveAccessControlList", 7080, 1);
    EXPECT_EQ(security().RemoveUserFromPvoAcl(0, joe), rc::QzGetAclFailed);
    RzFaultHook::arm("updateAccessControlList", 7080, 1);
    EXPECT_EQ(security().RemoveUserFromPvoAcl(0, joe), rc::AclModifyFailed);
    RzFaultHook::clear();

    ASSERT_EQ(security().RemoveUserFromPvoAcl(0, joe), rc::Ok);
    EXPECT_FALSE(repo_.canRead("JOE", first));
    EXPECT_FALSE(repo_.canRead("JOE", second));
    // Removing a user takes only the query rights from the entry. The entry itself stays with what
    // is left, ItemCreate and ItemDeletePart.
    EXPECT_EQ(repo_.privilegesOf(repo_.aclOf(first), "JOE", RZ_ENTRY_USER), "ItemCreate,ItemDeletePart");
    RzString nobody("NOBODY");
    EXPECT_EQ(security().RemoveUserFromPvoAcl(0, nobody), rc::Ok);
}

// A user and a group of one name are two principals: removing the user leaves the group's rights.
TEST_F(Security, RemovingAUserLeavesTheGroupOfTheSameName) {
    RzAuthorizationMgmtJop* auth = repo_.admin().datastoreDef()->extension()->authorizationMgmt();
    PrivSetPtr read(auth->retrievePrivilegeSet("PvoQueryCheckPS"));
    // Create stores the ACL together with its bookkeeping, so RemoveUserFromPvoAcl finds it
    // although no item uses it. The check inside is an EXPECT because a failing ASSERT returns
    // without a value, which a function with a result cannot do.
    auto made = [&](std::vector<std::int16_t> kinds) {
        RzAccessControlListJop acl;
        for (std::int16_t kind : kinds) {
            RzACLData entry;
            entry.setUserName("G1");
            entry.setEntryKind(kind);
            entry.setPrivilegeSet(*read);
            acl.addEntry(entry);
        }
        std::int32_t code = 0;
        EXPECT_EQ(RzPvoAcl(&repo_.admin()).Create(&acl, code), rc::Ok);
        return acl.getName().str();
    };
    const std::string both = made({RZ_ENTRY_USER, RZ_ENTRY_GROUP});
    const std::string groupOnly = made({RZ_ENTRY_GROUP});

    RzString g1("G1");
    // The first argument picks the kind of principal. For the user, ItemCheckInOut,ItemQuery in
    // the user entry shrinks to ItemCheckInOut and both group entries stay whole. The second call
    // then does the same for the groups.
    ASSERT_EQ(security().RemoveUserFromPvoAcl(RZ_ENTRY_USER, g1), rc::Ok);
    EXPECT_EQ(repo_.privilegesOf(both, "G1", RZ_ENTRY_USER), "ItemCheckInOut");
    EXPECT_EQ(repo_.privilegesOf(both, "G1", RZ_ENTRY_GROUP), "ItemCheckInOut,ItemQuery");
    EXPECT_EQ(repo_.privilegesOf(groupOnly, "G1", RZ_ENTRY_GROUP), "ItemCheckInOut,ItemQuery");

    ASSERT_EQ(security().RemoveUserFromPvoAcl(RZ_ENTRY_GROUP, g1), rc::Ok);
    EXPECT_EQ(repo_.privilegesOf(both, "G1", RZ_ENTRY_GROUP), "ItemCheckInOut");
    EXPECT_EQ(repo_.privilegesOf(groupOnly, "G1", RZ_ENTRY_GROUP), "ItemCheckInOut");
}

TEST_F(Security, MadeAclWithoutBookkeepingFallsBackToTheItemTypeDefaults) {
    const std::string pid = repo_.addDocument(kDeclared, {"PvoPartAcl"});
    ASSERT_EQ(reEvaluate(pid), rc::Ok);
    // Without this row the item's earlier ACLs are unknown, and the made ACL on it is the
    // remaining sign that it was evaluated. Restore falls back to the defaults of the item type,
    // which is why the part ends with DEFAULTACL although it began with PvoPartAcl.
    ASSERT_EQ(RzPvoAclTable(&repo_.admin()).DeletePvoAclItemInfo(RzString(pid)), rc::Ok);

    RzFaultHook::arm("retrieveEntity", 7080, 1);
    EXPECT_EQ(restore(pid), rc::ItemTypeDefaultsFailed);
    ASSERT_EQ(restore(pid), rc::Ok);
    EXPECT_EQ(repo_.aclOf(pid), "PvoDocAcl");
    EXPECT_EQ(repo_.partAclsOf(pid), std::vector<std::string>{"DEFAULTACL"});
}

TEST_F(Security, ReleasingAMadeAclFindsItByCodeNotByItsTimeStamp) {
    const std::string first = repo_.addDocument(kDeclared);
    const std::string second = repo_.addDocument("1::1001:");
    ASSERT_EQ(reEvaluate(first), rc::Ok);
    ASSERT_EQ(reEvaluate(second), rc::Ok);
    const std::string firstAcl = repo_.aclOf(first);
    const std::string secondAcl = repo_.aclOf(second);
    ASSERT_NE(firstAcl, secondAcl);

    // Two ACLs with one moment in their bookkeeping, as two processes could make them.
    RzTimestamp secondStamp;
    {
        RzAny rows =
            runQuery(repo_.admin(),
                     "/PvoSecInfo[@PvoAclCode = " + std::to_string(repo_.acl(secondAcl)->getCode()) + "]", kQueryRead);
        ASSERT_TRUE(readTimestamp(*itemAt(rows.asCollection(), 1), "TIMESTAMP", secondStamp));
        RzAny mine =
            runQuery(repo_.admin(), "/PvoSecInfo[@PvoAclCode = " + std::to_string(repo_.acl(firstAcl)->getCode()) + "]",
                     kQueryUpdate);
        RzDDO* row = itemAt(mine.asCollection(), 1);
        // Giving the first row the second's time stamp makes one stamp fit two ACLs. A release
        // that searched by stamp could delete the second item's ACL, which is still in use, while
        // the code still tells the two apart.
        ASSERT_TRUE(writeValue(*row, "TIMESTAMP", RzAny(secondStamp)));
        row->update();
        repo_.admin().checkIn(row);
    }
    ASSERT_EQ(restore(first), rc::Ok);
    EXPECT_FALSE(repo_.aclExists(firstAcl));
    EXPECT_TRUE(repo_.aclExists(secondAcl));
    EXPECT_EQ(repo_.aclOf(second), secondAcl);
}

TEST_F(Security, CallersOwnTransactionAndCheckOutAreUsedAsTheyStand) {
    const std::string pid = repo_.addDocument(kDeclared, {"DEFAULTACL"});
    RzDatastoreJop& ds = repo_.admin();
    auto item = repo_.item(pid);
    ds.checkOut(item.get());
    ds.startTransaction();
    // With both flags false the caller must have checked the item out and started a transaction
    // before the call. ReEvaluate leaves that transaction open, so the caller's rollback takes
    // back the made ACLs and the change to the item together.
    ASSERT_EQ(security().ReEvaluate(item.get(), false, false), rc::Ok);
    // Still the caller's: checked out, inside the caller's transaction.
    ds.rollback();
    EXPECT_EQ(repo_.aclOf(pid), "PvoDocAcl");
    EXPECT_TRUE(madeAcls().empty());

    ds.checkOut(item.get());
    ds.startTransaction();
    ASSERT_EQ(security().ReEvaluate(item.get(), false, false), rc::Ok);
    ds.commit();
    EXPECT_TRUE(isMade(repo_.aclOf(pid)));
    auto holder = [&] {
        auto fresh = repo_.item(pid);
        fresh->retrieve(RZ_RETRIEVE_ATTRIBUTES);
        return fresh->getProperty(fresh->propertyId("RZSYS.CHECKEDOUTBY")).asString().str();
    };
    EXPECT_EQ(holder(), "pvoadmin");  // the check-in is the caller's
    ds.checkIn(item.get());
    EXPECT_EQ(holder(), "");
}

TEST_F(Security, APartAddedAfterTheDeclarationIsDerivedNextTimeAndKeptOnRestore) {
    const std::string pid = repo_.addDocument(kDeclared, {"PvoPartAcl"});
    ASSERT_EQ(reEvaluate(pid), rc::Ok);
    {
        auto item = repo_.item(pid);
        item->retrieve(RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CHECKOUT);
        auto* part = static_cast<RzLobJop*>(repo_.admin().createDDO("JopBASE", RZ_KIND_PART));
        part->setContent("a later part");
        partsOf(*item)->addElement(part);
        item->setData(item->dataId(kPartsItem), RzAny::reference(partsOf(*item)));
        item->update();
        repo_.admin().checkIn(item.get());
    }
    std::vector<std::string> parts = repo_.partAclsOf(pid);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1], "DEFAULTACL");

    // The bookkeeping row knows one part at this point. The first part's source comes from that
    // row, as its current ACL is a made one. The second part is not in it, so its current
    // DEFAULTACL is the source. The new row then covers both, and Restore can put each part back.
    ASSERT_EQ(reEvaluate(pid), rc::Ok);
    parts = repo_.partAclsOf(pid);
    EXPECT_TRUE(isMade(parts[0]) && isMade(parts[1]));
    EXPECT_EQ(bookkeeping(pid).m_partCount, 2);
    EXPECT_EQ(bookkeeping(pid).m_partOrgAclNames[1], "DEFAULTACL");

    ASSERT_EQ(restore(pid), rc::Ok);
    EXPECT_EQ(repo_.partAclsOf(pid), (std::vector<std::string>{"PvoPartAcl", "DEFAULTACL"}));
    EXPECT_TRUE(madeAcls().empty());
}
