// The bookkeeping tables, privilege sets and made ACLs on a real repository store.
#include "security/madename.h"
#include "security/pvoacltable.h"
#include "security/repo.h"
#include "security/returncodes.h"
#include "security/rzpvoacl.h"
#include "security/rzpvoprivset.h"
#include "security/rzpvoqvracl.h"
#include "security/rzpvoqzacl.h"
#include "security/tests/fixture.h"

#include <gtest/gtest.h>

#include <set>

using namespace pvosec;

namespace {

// Googletest builds a new fixture for each test, so each one gets its own repository object. The
// fault hook is the exception: it is static, and a fault still armed when an ASSERT ends a test
// early would fire in the next one, which is why TearDown clears it.
class Store : public ::testing::Test {
protected:
    void TearDown() override { RzFaultHook::clear(); }
    RzAuthorizationMgmtJop& auth() { return *repo.admin().datastoreDef()->extension()->authorizationMgmt(); }
    // Builds a set that exists only in memory. The name TempPrivSet is also the one Combine gives
    // its cut sets, and -1 is not the code of a stored set. IsExist gives the set the name of the
    // stored one it matches; Create gives it a new name and a code above zero.
    RzPrivilegeSetJop workingSet(std::initializer_list<const char*> privileges) {
        RzPrivilegeSetJop set;
        set.setName("TempPrivSet");
        set.setCode(-1);
        for (const char* p : privileges) set.addPrivilege(p);
        return set;
    }

    sectest::Repository repo;
};

// Part i gets the code 40 + i, a made name ending in the digit i, and DEFAULTACL as its earlier
// ACL if it is the first part, otherwise PvoPartAcl. Two parts therefore give the codes 40 and 41,
// and zero parts leave the three lists empty. Above ten parts the made names would grow past 25
// characters.
PvoAclItemInfo bookkeepingRow(const char* itemId, int parts) {
    PvoAclItemInfo row;
    row.m_itemId = itemId;
    row.m_aclCode = 12;
    row.m_aclName = "$JopPvoAcl040203090507042";
    row.m_orgAclCode = 3;
    row.m_orgAclName = "PvoDocAcl";
    row.m_recordCount = 2;
    // The record ids form one text: the count, two colons, then each id closed by a colon. The ids
    // 17 and 42 become 2::17:42:, which must agree with the count of 2 above.
    row.m_recordIdText = "2::17:42:";
    row.m_partCount = static_cast<std::int16_t>(parts);
    for (int i = 0; i < parts; ++i) {
        row.m_partAclCodes.push_back(40 + i);
        row.m_partAclNames.push_back("$JopPvoAcl04020309050704" + std::to_string(i));
        row.m_partOrgAclNames.push_back(i == 0 ? "DEFAULTACL" : "PvoPartAcl");
    }
    return row;
}

}  // namespace

TEST_F(Store, ItemBookkeepingRoundTripsAndKeepsItsCountsApart) {
    RzPvoAclTable table(&repo.admin());
    ASSERT_EQ(table.InsertPvoAclItemInfo(bookkeepingRow("PvoDocument.7", 2)), rc::Ok);

    PvoAclItemInfo read;
    ASSERT_EQ(table.RetrievePvoAclItemInfo("PvoDocument.7", read), rc::Ok);
    ASSERT_TRUE(read.m_found);
    EXPECT_EQ(read.m_aclCode, 12);
    EXPECT_EQ(read.m_orgAclName, "PvoDocAcl");
    EXPECT_EQ(read.m_recordCount, 2);
    EXPECT_EQ(read.m_partCount, 2);
    EXPECT_EQ(read.m_recordIdText, "2::17:42:");
    EXPECT_EQ(read.m_partAclCodes, (std::vector<std::int32_t>{40, 41}));
    ASSERT_EQ(read.m_partOrgAclNames.size(), 2u);
    EXPECT_EQ(read.m_partOrgAclNames[0], "DEFAULTACL");
    EXPECT_EQ(read.m_partAclNames[1], "$JopPvoAcl040203090507041");

    // A missing row is a normal answer for the reader, which returns Ok and leaves m_found false,
    // but an error for DeletePvoAclItemInfo, which returns TableNoRow. Callers must look at
    // m_found before they use the other fields.
    PvoAclItemInfo none;
    EXPECT_EQ(table.RetrievePvoAclItemInfo("PvoDocument.8", none), rc::Ok);
    EXPECT_FALSE(none.m_found);
    EXPECT_EQ(table.DeletePvoAclItemInfo("PvoDocument.8"), rc::TableNoRow);
    EXPECT_EQ(table.DeletePvoAclItemInfo("PvoDocument.7"), rc::Ok);
    EXPECT_EQ(table.RetrievePvoAclItemInfo("PvoDocument.7", none), rc::Ok);
    EXPECT_FALSE(none.m_found);
}

TEST_F(Store, EmptyNamesAndListsAreStoredAsAColonAndReadBackEmpty) {
    RzPvoAclTable table(&repo.admin());
    PvoAclItemInfo row = bookkeepingRow("PvoDocument.9", 0);
    row.m_orgAclName = "";
    row.m_aclName = "";
    ASSERT_EQ(table.InsertPvoAclItemInfo(row), rc::Ok);

    // The row is read by a plain query here, past RzPvoAclTable, because the table class turns the
    // colon back into an empty text and would hide what is stored.
    RzAny stored = runQuery(repo.admin(), "/PvoSecItem[@PvoItemId = \"PvoDocument.9\"]", kQueryRead);
    RzDDO* item = itemAt(stored.asCollection(), 1);
    ASSERT_NE(item, nullptr);
    for (const char* attribute : {"PvoOrgQzAclName", "PvoAclName", "PvoPartAclCodes", "PvoPartOrgAclNm"}) {
        RzString text;
        ASSERT_TRUE(readText(*item, attribute, text));
        EXPECT_EQ(text, ":") << attribute;
    }

    PvoAclItemInfo read;
    ASSERT_EQ(table.RetrievePvoAclItemInfo("PvoDocument.9", read), rc::Ok);
    EXPECT_EQ(read.m_orgAclName, "");
    EXPECT_EQ(read.m_aclName, "");
    EXPECT_EQ(read.m_partCount, 0);
    EXPECT_TRUE(read.m_partAclNames.empty() && read.m_partAclCodes.empty() && read.m_partOrgAclNames.empty());
}

TEST_F(Store, ReferenceCountsNeverFallBelowZero) {
    RzPvoAclTable table(&repo.admin());
    PvoAclInfo info;
    info.m_aclCode = 77;
    info.m_refCount = 0;
    info.m_pairCount = 1;
    info.m_timestamp = RzTimestamp(2004, 2, 3, 9, 5, 7, 42000);
    ASSERT_EQ(table.InsertPvoAclInfoTable(info), rc::Ok);

    RzPvoAcl made(&repo.admin());
    // The start value 5 is none of the expected results, so the 1 checked below must have been
    // written by the call. The refused decrement leaves the stored 0 untouched, which is why the
    // next increment gives 1.
    std::int16_t count = 5;
    EXPECT_EQ(made.DecRefCount(77, count), rc::TableCountBelowZero);
    EXPECT_EQ(made.IncRefCount(77, count), rc::Ok);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(made.GetRefCount(77, count), rc::Ok);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(made.IncRefCount(78, count), rc::TableNoRow);

    PvoAclInfo read;
    ASSERT_EQ(table.RetrieveInfo(77, read), rc::Ok);
    EXPECT_EQ(read.m_timestamp, info.m_timestamp);
    // The table accepts a second row with the same code. From then on code 77 no longer names one
    // row, and both the lookup and the increment return TableMoreThanOneRow rather than picking
    // one.
    ASSERT_EQ(table.InsertPvoAclInfoTable(info), rc::Ok);
    EXPECT_EQ(table.RetrieveInfo(77, read), rc::TableMoreThanOneRow);
    EXPECT_EQ(made.IncRefCount(77, count), rc::TableMoreThanOneRow);
}

TEST_F(Store, DeletingByCodeZeroEmptiesTheTable) {
    RzPvoAclTable table(&repo.admin());
    for (std::int32_t code : {5, 6}) ASSERT_EQ(table.InsertPvoAclListTable(code, 2, 0, "JOE"), rc::Ok);
    // An unknown code deletes nothing and returns NothingGiven, while zero matches the rows of
    // codes 5 and 6 alike. A caller must not pass a code that is still zero unless the whole list
    // table is to go.
    EXPECT_EQ(table.DeleteOnPvoAclListTable(9), rc::NothingGiven);
    EXPECT_EQ(table.DeleteOnPvoAclListTable(0), rc::Ok);
    std::vector<PvoAclList> rows;
    ASSERT_EQ(table.RetrieveList(0, rows), rc::Ok);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(table.DeleteOnPvoAclInfoTable(0), rc::NothingGiven);
}

TEST_F(Store, NamesWithQuotesAreQueriedAsLiterals) {
    RzPvoAclTable table(&repo.admin());
    ASSERT_EQ(table.InsertPvoAclListTable(5, 2, 1, "O\"BRIEN"), rc::Ok);
    ASSERT_EQ(table.InsertPvoAclListTable(6, 2, 1, "O"), rc::Ok);
    // Placed in a query without quoting, this name would end at its first inner quote, and the
    // rest would be read as a further condition that matches other rows. The row for O is there to
    // catch a name cut short at the quote.
    ASSERT_EQ(table.InsertPvoAclListTable(7, 2, 1, "O\" OR @PvoUserName != \"x"), rc::Ok);

    std::vector<std::int32_t> codes;
    ASSERT_EQ(table.Retrieve(2, 1, "O\"BRIEN", {}, codes), rc::Ok);
    EXPECT_EQ(codes, (std::vector<std::int32_t>{5}));
    ASSERT_EQ(table.Retrieve(1, "O\" OR @PvoUserName != \"x", codes), rc::Ok);
    EXPECT_EQ(codes, (std::vector<std::int32_t>{7}));
    ASSERT_EQ(table.Retrieve(0, "O\"BRIEN", codes), rc::Ok);  // the user O"BRIEN is not the group
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(quoteLiteral("a\"b"), "\"a\"\"b\"");
}

TEST_F(Store, WorkingPrivilegeSetTakesAnEqualSetInAnyOrder) {
    RzPvoPrivSet privSets(&repo.admin());
    RzPrivilegeSetJop set = workingSet({"ItemQuery", "ItemCheckInOut"});
    std::int32_t code = 0;
    // IsExist compares the privileges and not the names, and ignores their order. On a match it
    // returns the stored set's code and gives the working set the stored name.
    ASSERT_EQ(privSets.IsExist(&set, code), rc::Ok);
    PrivSetPtr expected(auth().retrievePrivilegeSet("PvoQueryCheckPS"));
    EXPECT_EQ(code, expected->getCode());
    EXPECT_EQ(set.getName(), "PvoQueryCheckPS");

    RzPrivilegeSetJop three = workingSet({"ItemQuery", "ItemTypeQuery", "ItemCreate"});
    // No match is still Ok, and the answer is in the code alone. The code holds the previous match
    // on entry, so the zero shows that IsExist resets it.
    ASSERT_EQ(privSets.IsExist(&three, code), rc::Ok);
    EXPECT_EQ(code, 0);  // PvoReadPS differs in one name, PvoAuthorPS holds more

    RzPrivilegeSetJop empty = workingSet({});
    ASSERT_EQ(privSets.IsExist(&empty, code), rc::Ok);
    EXPECT_EQ(empty.getName(), "NoPrivs");
    EXPECT_EQ(privSets.IsExist(nullptr, code), rc::NothingGiven);
}

TEST_F(Store, WithoutNoPrivsAnEmptySetHasNowhereToGo) {
    // NoPrivs is in use by the bookkeeping's ACL; move that ACL off it first.
    std::unique_ptr<RzAccessControlListJop> adminOnly(auth().retrieveAccessControlList(RzString("PvoAdminOnlyAcl")));
    PrivSetPtr read(auth().retrievePrivilegeSet("PvoReadPS"));
    auto* entry = dynamic_cast<RzACLData*>(adminOnly->getEntries()->elementAt(1));
    entry->setPrivilegeSet(*read);
    auth().updateAccessControlList(adminOnly.get());
    PrivSetPtr noPrivs(auth().retrievePrivilegeSet("NoPrivs"));
    auth().deletePrivilegeSet(noPrivs.get());

    RzPrivilegeSetJop empty = workingSet({});
    std::int32_t code = 0;
    EXPECT_EQ(RzPvoPrivSet(&repo.admin()).IsExist(&empty, code), rc::NoPrivsMissing);
}

TEST_F(Store, PrivilegeSetsMadeInOneMillisecondGetDistinctNames) {
    RzPvoPrivSet privSets(&repo.admin());
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        RzPrivilegeSetJop set = workingSet({"ItemQuery"});
        // Create does not look for an equal set, which is left to IsExist, so five sets of the
        // same content are made. Equal moments would give equal names, and the size check after
        // the loop proves that Create keeps them apart.
        ASSERT_EQ(privSets.Create(&set), rc::Ok);
        EXPECT_GT(set.getCode(), 0);
        EXPECT_EQ(set.getDescription(), RzString("Pvo Privilege Set ") + set.getName());
        names.insert(set.getName().str());
    }
    EXPECT_EQ(names.size(), 5u);

    // A name taken by another process in the same moment: the next moment is taken.
    RzFaultHook::arm("addPrivilegeSet", 7040, 1);
    RzPrivilegeSetJop set = workingSet({"ItemQuery"});
    EXPECT_EQ(privSets.Create(&set), rc::Ok);
    EXPECT_EQ(RzFaultHook::remaining("addPrivilegeSet"), 0);
    RzFaultHook::arm("addPrivilegeSet", 7093, 1);
    EXPECT_EQ(privSets.Create(&set), rc::PrivSetCreateFailed);
}

// Runs both kinds over the same source ACL with a permission for G1 alone. For an item,
// ItemCheckInOut is cut and G1 keeps the query rights that JOE loses. For a part, ItemDeletePart
// is cut instead, and the query rights go for G1 as well.
TEST_F(Store, CombineCutsPrivilegesByKindAndRecordsRights) {
    QvrPermSet permissions;
    permissions.m_pairs = {QvrPermPair("G1", 2, 3, true, false, false)};
    RzPvoAcl made(&repo.admin());
    struct Case {
        int kind;
        const char* g1;   // what the group keeps (bit 8 only)
        const char* joe;  // what JOE keeps (no permission at all)
    };
    for (const Case& c : {Case{RzPvoAcl::KindItem, "ItemCreate,ItemDeletePart,ItemQuery,ItemSQLSelect,ItemTypeQuery",
                               "ItemCreate,ItemDeletePart"},
                          Case{RzPvoAcl::KindPart, "ItemCheckInOut,ItemCreate", "ItemCheckInOut,ItemCreate"}}) {
        SCOPED_TRACE(c.kind);
        // Combine rewrites the ACL it is given, so each kind needs a newly fetched one. A second
        // pass over the first result would start from privileges that are already cut.
        auto acl = repo.acl("PvoDocAcl");
        ASSERT_EQ(made.Combine(c.kind, permissions, acl.get()), rc::Ok);
        EXPECT_EQ(acl->getName(), "TempAcl");
        EXPECT_EQ(acl->getCode(), -1);
        const rzCollection* entries = acl->getEntries();
        for (std::int32_t i = 1; i <= entries->count(); ++i) {
            const auto* entry = dynamic_cast<const RzACLData*>(entries->elementAt(i));
            std::vector<std::string> names = entry->getPrivilegeSet()->privileges();
            std::sort(names.begin(), names.end());
            std::string kept;
            for (const std::string& n : names) kept += (kept.empty() ? "" : ",") + n;
            EXPECT_EQ(entry->getPrivilegeSet()->getName(), "TempPrivSet");
            if (entry->getUserName() == "G1") {
                EXPECT_EQ(kept, c.g1);
            } else if (entry->getUserName() == "JOE") {
                EXPECT_EQ(kept, c.joe);
            }
        }
    }
    EXPECT_EQ(made.Combine(RzPvoAcl::KindItem, permissions, nullptr), rc::AclCombineNothing);
}

TEST_F(Store, MadeAclsAreFoundByTheirEntriesInAnyOrder) {
    RzPvoAcl made(&repo.admin());
    RzPvoPrivSet privSets(&repo.admin());
    PrivSetPtr read(auth().retrievePrivilegeSet("PvoReadPS"));
    PrivSetPtr author(auth().retrievePrivilegeSet("PvoAuthorPS"));
    auto aclOf = [&](std::vector<std::pair<const char*, const RzPrivilegeSetJop*>> entries) {
        auto acl = std::make_unique<RzAccessControlListJop>();
        for (auto& [name, set] : entries) {
            RzACLData entry;
            entry.setUserName(name);
            entry.setEntryKind(RZ_ENTRY_GROUP);
            entry.setPrivilegeSet(*set);
            acl->addEntry(entry);
        }
        return acl;
    };
    auto first = aclOf({{"G1", read.get()}, {"G2", author.get()}});
    std::int32_t code = 0;
    ASSERT_EQ(made.IsExist(first.get(), code), rc::Ok);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(made.Create(first.get(), code), rc::Ok);
    EXPECT_EQ(code, first->getCode());
    EXPECT_EQ(first->getName().length(), 25);
    EXPECT_EQ(first->getDescription(), RzString("Pvo ACL ") + first->getName());

    std::int32_t found = 0;
    auto reordered = aclOf({{"G2", author.get()}, {"G1", read.get()}});
    ASSERT_EQ(made.IsExist(reordered.get(), found), rc::Ok);
    EXPECT_EQ(found, code);
    auto bigger = aclOf({{"G2", author.get()}, {"G1", read.get()}, {"JOE", read.get()}});
    // A match needs the same number of entries as well as equal ones: neither the ACL with JOE
    // added nor the one with G1 alone may take the two-entry ACL.
    ASSERT_EQ(made.IsExist(bigger.get(), found), rc::Ok);
    EXPECT_EQ(found, 0);
    auto smaller = aclOf({{"G1", read.get()}});
    ASSERT_EQ(made.IsExist(smaller.get(), found), rc::Ok);
    EXPECT_EQ(found, 0);

    // Made in the same millisecond as the first: a name of its own, found again by its time stamp.
    std::int32_t second = 0;
    ASSERT_EQ(made.Create(bigger.get(), second), rc::Ok);
    EXPECT_NE(bigger->getName(), first->getName());
    PvoAclInfo info;
    ASSERT_EQ(RzPvoAclTable(&repo.admin()).RetrieveInfo(second, info), rc::Ok);
    EXPECT_EQ(info.m_refCount, 1);
    EXPECT_EQ(info.m_pairCount, 3);
    RzAccessControlListJop* byStamp = nullptr;
    ASSERT_EQ(RzPvoQzAcl(&repo.admin()).GetAcl(info.m_timestamp, byStamp), rc::Ok);
    // GetAcl hands out a raw pointer that the caller must free. Wrapping it before the ASSERT
    // frees it even when that check ends the test early.
    AclPtr owned(byStamp);
    ASSERT_NE(byStamp, nullptr);
    EXPECT_EQ(byStamp->getCode(), second);

    // Delete removes the bookkeeping along with the ACL. Rows left behind would let IsExist go on
    // offering the code of an ACL that is gone.
    ASSERT_EQ(made.Delete(first.get()), rc::Ok);
    EXPECT_FALSE(repo.aclExists(first->getName().str()));
    EXPECT_EQ(RzPvoAclTable(&repo.admin()).RetrieveInfo(code, info), rc::TableNoRow);
    ASSERT_EQ(made.IsExist(reordered.get(), found), rc::Ok);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(made.Delete(nullptr), rc::NothingGiven);
}

TEST_F(Store, AclReaderFindsByCodeAndPublicEntry) {
    RzPvoQzAcl reader(&repo.admin());
    auto doc = repo.acl("PvoDocAcl");
    RzString name, description;
    ASSERT_EQ(reader.GetAcl(doc->getCode(), name, description), rc::Ok);
    EXPECT_EQ(name, "PvoDocAcl");
    // An unknown code is no error: the call returns Ok and empties both texts, so the name from
    // the lookup before cannot be mistaken for an answer.
    ASSERT_EQ(reader.GetAcl(9999, name, description), rc::Ok);
    EXPECT_EQ(name, "");
    EXPECT_EQ(description, "");

    const RzPrivilegeSetJop* publicSet = reader.ReviewAcl(doc.get());
    ASSERT_NE(publicSet, nullptr);
    EXPECT_EQ(publicSet->getName(), "PvoAuthorPS");
    auto groupOnly = repo.acl("PvoGroupOnlyAcl");
    EXPECT_EQ(reader.ReviewAcl(groupOnly.get()), nullptr);

    RzFaultHook::arm("retrieveAccessControlList", 7080, 1);
    RzAccessControlListJop* acl = nullptr;
    EXPECT_EQ(reader.GetAcl(doc->getCode(), acl), rc::QzGetAclFailed);
    EXPECT_EQ(acl, nullptr);
}
