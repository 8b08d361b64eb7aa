// Merging the records server's permissions, and the item's record list, without any server.
#include "security/pvoitemrecordinfo.h"
#include "security/returncodes.h"
#include "security/rzpvoqvracl.h"

#include <gtest/gtest.h>

using namespace pvosec;

namespace {

// Each pair lists name, records server kind, policy and then the three permission flags.
QvrPermSet setOf(std::initializer_list<QvrPermPair> pairs) {
    QvrPermSet s;
    s.m_pairs = pairs;
    return s;
}

}  // namespace

// G is in both sets with policies 3 and 4, so its flags are joined and its policy becomes -1. JOE
// is in one set only and keeps policy 5. The order is also fixed: the pairs of the first set, then
// the new ones of the second.
TEST(PermissionMerge, SamePrincipalOfTwoRecordsMergesFlagsAndDropsThePolicy) {
    const QvrPermSet a = setOf({{"G", 2, 3, true, false, false}, {"JOE", 1, 5, true, true, false}});
    const QvrPermSet b = setOf({{"G", 2, 4, false, true, true}, {"ANN", 1, 5, true, false, false}});
    QvrPermSet out;
    ASSERT_EQ(RzPvoQvrAcl().Combine(a, b, out), rc::Ok);
    ASSERT_EQ(out.Count(), 3);
    EXPECT_EQ(out.m_pairs[0].m_name, "G");
    EXPECT_EQ(out.m_pairs[0].m_policy, -1);
    EXPECT_TRUE(out.m_pairs[0].m_first && out.m_pairs[0].m_second && out.m_pairs[0].m_third);
    EXPECT_EQ(out.m_pairs[1].m_name, "JOE");
    EXPECT_EQ(out.m_pairs[1].m_policy, 5);
    EXPECT_EQ(out.m_pairs[2].m_name, "ANN");
}

// Name and kind together identify a principal. If the name alone did, user X would gain the second
// flag from group X. Find ignores case, as the lookup of "x" shows.
TEST(PermissionMerge, AUserAndAGroupOfTheSameNameStayApart) {
    const QvrPermSet a = setOf({{"X", 1, 5, true, false, false}});
    const QvrPermSet b = setOf({{"X", 2, 3, false, true, false}});
    QvrPermSet out;
    ASSERT_EQ(RzPvoQvrAcl().Combine(a, b, out), rc::Ok);
    ASSERT_EQ(out.Count(), 2);
    EXPECT_FALSE(out.m_pairs[0].m_second);
    EXPECT_EQ(out.m_pairs[0].m_policy, 5);
    // A user pair names the repository's user entry only, a group pair the group entry.
    EXPECT_EQ(out.Find(RZ_ENTRY_USER, "x"), &out.m_pairs[0]);
    EXPECT_EQ(out.Find(RZ_ENTRY_GROUP, "X"), &out.m_pairs[1]);
    EXPECT_EQ(out.Find(RZ_ENTRY_PUBLIC, "X"), nullptr);
}

TEST(PermissionMerge, EmptySetsGiveNothingAndAOneSidedMergeCopies) {
    QvrPermSet out;
    EXPECT_EQ(RzPvoQvrAcl().Combine(QvrPermSet(), QvrPermSet(), out), rc::NoPermission);
    EXPECT_EQ(out.Count(), 0);
    EXPECT_EQ(RzPvoQvrAcl().Combine(std::vector<QvrPermSet>{}, out), rc::NoPermission);

    const QvrPermSet a = setOf({{"G", 2, 3, true, false, false}});
    // With nothing to merge, the pair keeps its policy 3 instead of getting -1.
    ASSERT_EQ(RzPvoQvrAcl().Combine(QvrPermSet(), a, out), rc::Ok);
    ASSERT_EQ(out.Count(), 1);
    EXPECT_EQ(out.m_pairs[0].m_policy, 3);

    // The list form skips the empty set in the middle and still joins the flags of the sets on
    // either side.
    ASSERT_EQ(RzPvoQvrAcl().Combine({a, QvrPermSet(), setOf({{"G", 2, 9, false, true, false}})}, out), rc::Ok);
    ASSERT_EQ(out.Count(), 1);
    EXPECT_TRUE(out.m_pairs[0].m_first && out.m_pairs[0].m_second);
}

TEST(PermissionMerge, EntryKindsFollowTheRecordsServerKinds) {
    EXPECT_EQ(QvrPermPair("A", 1, 0, false, false, false).EntryKind(), RZ_ENTRY_USER);
    EXPECT_EQ(QvrPermPair("A", 2, 0, false, false, false).EntryKind(), RZ_ENTRY_GROUP);
    // A kind other than 1 or 2, here 7, becomes the public entry.
    EXPECT_EQ(QvrPermPair("A", 7, 0, false, false, false).EntryKind(), RZ_ENTRY_PUBLIC);
}

TEST(RecordPermissions, NoRecordGivenIsAFailure) {
    std::vector<QvrPermSet> sets;
    EXPECT_EQ(RzPvoQvrAcl().GetQvrListAcls(nullptr, nullptr, 1, {}, sets), rc::NoRecordGiven);
    QvrPermSet one;
    // A record id is given here but no session, and the result is the same code as for an empty
    // record list.
    EXPECT_EQ(RzPvoQvrAcl().GetQvrAcl(nullptr, nullptr, 1, 1001, one), rc::NoRecordGiven);
}

// Ids, count and text must stay in step, because the text is what goes back to the item. Removing
// the last id leaves "0::" and not an empty text.
TEST(ItemRecordInfo, RemovingARecordRewritesTheText) {
    PvoItemRecordInfo info;
    info.m_recordIdText = "1::17:";
    ASSERT_TRUE(info.DecodeRecordIds());
    ASSERT_EQ(info.m_recordCount, 1);
    info.RemoveRecId(17);
    EXPECT_EQ(info.m_recordIdText, "0::");
    EXPECT_EQ(info.m_recordCount, 0);

    info.m_recordIdText = "2::17:42:";
    ASSERT_TRUE(info.DecodeRecordIds());
    // Removing an id that is not listed changes nothing. Zero matters most, since RzPvoSecurity
    // uses it for "leave out none".
    for (std::int32_t absent : {0, 99}) {
        info.RemoveRecId(absent);
        EXPECT_EQ(info.m_recordIdText, "2::17:42:");
        EXPECT_EQ(info.m_recordIds, (std::vector<std::int32_t>{17, 42}));
    }
    info.RemoveRecId(17);
    EXPECT_EQ(info.m_recordIdText, "1::42:");
}

// The text promises three ids and holds one. The id that could be read is not kept, so no caller
// works with part of a list.
TEST(ItemRecordInfo, MalformedTextLeavesNoIds) {
    PvoItemRecordInfo info;
    info.m_recordIdText = "3::17:";
    EXPECT_FALSE(info.DecodeRecordIds());
    EXPECT_EQ(info.m_recordCount, 0);
    EXPECT_TRUE(info.m_recordIds.empty());
}

// Against the stand-in records engine.
#include "security/tests/enginesuite.h"

using EnginePermissions = sectest::EngineSuite;

// The expected principals and flags come from the engine's seed for record 1001, which EngineSuite
// restores before each test.
TEST_F(EnginePermissions, ARecordGivesOnePairPerPrincipalOfTheHost) {
    QvrPermSet set;
    ASSERT_EQ(RzPvoQvrAcl().GetQvrAcl(nullptr, &session_, 1, 1001, set), rc::Ok);
    ASSERT_EQ(set.Count(), 3);
    const QvrPermPair* finance = set.Find(RZ_ENTRY_GROUP, "FINANCE");
    const QvrPermPair* joe = set.Find(RZ_ENTRY_USER, "JOE");
    const QvrPermPair* personnel = set.Find(RZ_ENTRY_GROUP, "PERSONNEL");
    // Find returns null for an unknown principal, so the pointers are asserted before they are
    // used.
    ASSERT_TRUE(finance && joe && personnel);
    EXPECT_TRUE(finance->m_first && finance->m_second);
    EXPECT_EQ(finance->m_policy, 3);
    EXPECT_TRUE(joe->m_first && joe->m_second && !joe->m_third);
    EXPECT_TRUE(!personnel->m_first && !personnel->m_second && personnel->m_third);
}

TEST_F(EnginePermissions, AFailingRecordContributesNothing) {
    std::vector<QvrPermSet> sets;
    // The fault is limited to record 1001, so record 1004 still gives its pairs.
    engine().onlyWhenArgument("1001").injectFault("getFilePlanComponentField");
    ASSERT_EQ(RzPvoQvrAcl().GetQvrListAcls(nullptr, &session_, 1, {1001, 1004}, sets), rc::Ok);
    // The failed record keeps an empty set in its place, so sets[i] still belongs to the i-th id.
    // One record with pairs is enough for Ok.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].Count(), 0);
    EXPECT_EQ(sets[1].Count(), 2);

    engine().injectFault("getPermissionList", 2);
    // When no record gives a pair, the code is NoPermission and the list comes back empty, without
    // the two empty sets and without those of the previous call.
    EXPECT_EQ(RzPvoQvrAcl().GetQvrListAcls(nullptr, &session_, 1, {1001, 1004}, sets), rc::NoPermission);
    EXPECT_TRUE(sets.empty());
}
