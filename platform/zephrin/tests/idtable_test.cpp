// ID tables: sorted sets of note IDs walked through the scan call.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "platform/zephrin/zephrin.h"
#include "testsupport/zephrinhome.h"

namespace {

// Puts note IDs into tables through the C calls and reads them back in ascending order, comparing
// with a std::set or a literal list. The fixture starts the library on a home of its own and notes
// the open handle count; TearDown compares that count before ending the starts, so a test has to
// destroy the tables it made. Reading back goes through a scan whose position belongs to the
// table, which is why changes between scan calls matter.
class IDTables : public ::testing::Test {
protected:
    explicit IDTables(const std::string& settings = "") : home_(settings) {}
    void SetUp() override {
        ASSERT_EQ(zphInitDir(home_.path().c_str()), 0);
        baseline_ = zphTestOpenHandles();
    }
    void TearDown() override {
        zphTestReset();
        EXPECT_EQ(zphTestOpenHandles(), baseline_) << "a test left handles behind";
        while (zphIsStarted()) zphTerm();
    }
    // Flag 1 starts the walk over and 0 goes on from the last ID; a return of 0 ends it. A failed
    // scan also returns 0, so an empty vector does not tell an error from an empty table.
    static std::vector<uint32_t> scan(ZIDTABLE t) {
        std::vector<uint32_t> out;
        uint32_t id = 0;
        for (int more = zphIDScan(t, 1, &id); more; more = zphIDScan(t, 0, &id)) out.push_back(id);
        return out;
    }
    // Uses EXPECT since ASSERT needs a void function. The caller destroys the table.
    static ZIDTABLE make(std::initializer_list<uint32_t> ids) {
        ZIDTABLE t = 0;
        EXPECT_EQ(zphIDCreate(4, &t), 0);
        for (uint32_t id : ids) EXPECT_EQ(zphIDInsert(t, id, nullptr), 0);
        return t;
    }
    testsupport::ZephrinHome home_;
    uint32_t baseline_ = 0;
};

class SmallBlocks : public IDTables {
protected:
    // The setting reaches the home before SetUp starts the library, so the limit holds from the
    // start.
    SmallBlocks() : IDTables("ZPH_MAX_BLOCK=4096\n") {}
};

}  // namespace

TEST_F(IDTables, ThousandsOfIdsInAnyOrderComeBackAscendingOnceEach) {
    ZIDTABLE t = 0;
    ASSERT_EQ(zphIDCreate(4, &t), 0);
    std::mt19937 rng(29);
    std::set<uint32_t> expected;
    for (int i = 0; i < 6000; ++i) {
        // Multiples of 4 from 4 to 16000: 4000 values for 6000 draws, so duplicates are certain.
        uint32_t id = (rng() % 4000 + 1) * 4;
        if (i % 1000 == 0) id |= 0x80000000u;  // bit 31 is data
        int inserted = -1;
        ASSERT_EQ(zphIDInsert(t, id, &inserted), 0);
        EXPECT_EQ(inserted, expected.insert(id).second ? 1 : 0);
    }
    EXPECT_EQ(zphIDEntries(t), expected.size());
    EXPECT_EQ(scan(t), std::vector<uint32_t>(expected.begin(), expected.end()));
    // 16004 lies past the range and 3 is no multiple of 4, so both must be absent.
    for (uint32_t probe : {4u, 8u, 16000u, 16004u, 0x80000000u | 4u, 3u})
        EXPECT_EQ(zphIDIsPresent(t, probe), expected.count(probe) ? 1 : 0) << probe;

    int deleted = -1;
    uint32_t gone = *expected.begin();
    ASSERT_EQ(zphIDDelete(t, gone, &deleted), 0);
    EXPECT_EQ(deleted, 1);
    // Deleting an absent ID succeeds; only the flag tells the difference.
    ASSERT_EQ(zphIDDelete(t, gone, &deleted), 0);
    EXPECT_EQ(deleted, 0);
    expected.erase(gone);
    EXPECT_EQ(scan(t), std::vector<uint32_t>(expected.begin(), expected.end()));
    EXPECT_EQ(zphIDDestroy(t), 0);
}

TEST_F(IDTables, HeaderSaysScanOnlyAndTheScanRestartsAfterAChange) {
    ZIDTABLE t = make({12, 4, 8});
    // The fields fill 4 + 3 * 2 = 10 bytes and alignment pads the struct to 12, hence the copy of
    // 10 below.
    struct {
        uint32_t step;
        uint16_t reserved, runs, flags;
    } header{};
    static_assert(sizeof header == 12);
    const void* p = zphMemLock(t);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(zphOdsLength(31), 10);
    std::memcpy(&header, p, 10);
    EXPECT_EQ(header.step, 4u);
    EXPECT_EQ(header.runs, 0);
    EXPECT_EQ(header.flags, ZIDTABLE_SCAN_ONLY);

    // Locked: the scan works, changes are refused and leave the table as it was.
    uint32_t id = 0;
    ASSERT_EQ(zphIDScan(t, 1, &id), 1);
    EXPECT_EQ(id, 4u);
    EXPECT_EQ(zphIDInsert(t, 16, nullptr), ZERR_BLOCK_LOCKED);
    EXPECT_EQ(zphIDDeleteAll(t), ZERR_BLOCK_LOCKED);
    ASSERT_EQ(zphMemUnlock(t), 0);
    EXPECT_EQ(zphIDEntries(t), 3u);

    // The walk goes on from 4 to 8, so the refused changes did not restart it.
    ASSERT_EQ(zphIDScan(t, 0, &id), 1);
    EXPECT_EQ(id, 8u);
    ASSERT_EQ(zphIDInsert(t, 2, nullptr), 0);  // a change restarts the walk
    ASSERT_EQ(zphIDScan(t, 0, &id), 1);
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(scan(t), (std::vector<uint32_t>{2, 4, 8, 12}));
    EXPECT_EQ(zphIDScan(t, 0, &id), 0);
    EXPECT_EQ(zphIDScan(t, 0, &id), 0);  // stays at the end
    EXPECT_EQ(zphIDDestroy(t), 0);
}

TEST_F(IDTables, UnionDifferenceClearAndCopy) {
    ZIDTABLE a = make({4, 8, 12, 20});
    ZIDTABLE b = make({8, 16, 24});
    ASSERT_EQ(zphIDInsertTable(a, b), 0);
    EXPECT_EQ(scan(a), (std::vector<uint32_t>{4, 8, 12, 16, 20, 24}));
    ZIDTABLE c = 0;
    ASSERT_EQ(zphIDCopy(a, &c), 0);
    ASSERT_EQ(zphIDDeleteTable(a, b), 0);
    EXPECT_EQ(scan(a), (std::vector<uint32_t>{4, 12, 20}));
    EXPECT_EQ(scan(c), (std::vector<uint32_t>{4, 8, 12, 16, 20, 24})) << "a copy is its own table";
    // Source and target are one table here, which must still end up empty.
    ASSERT_EQ(zphIDDeleteTable(c, c), 0);
    EXPECT_EQ(zphIDEntries(c), 0u);
    ASSERT_EQ(zphIDDeleteAll(a), 0);
    EXPECT_EQ(zphIDEntries(a), 0u);
    uint32_t id = 0;
    EXPECT_EQ(zphIDScan(a, 1, &id), 0);
    for (ZIDTABLE t : {a, b, c}) EXPECT_EQ(zphIDDestroy(t), 0);
}

TEST_F(IDTables, WrongHandlesAndArgumentsAreRefused) {
    ZIDTABLE t = 0;
    EXPECT_EQ(zphIDCreate(8, &t), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphIDCreate(4, nullptr), ZERR_BAD_ARGUMENT);
    ZMEMHANDLE plain = 0;
    ASSERT_EQ(zphMemAlloc(0, 64, &plain), 0);
    EXPECT_EQ(zphIDInsert(plain, 4, nullptr), ZERR_BAD_HANDLE) << "a memory block that is no ID table";
    EXPECT_EQ(zphIDDestroy(plain), ZERR_BAD_HANDLE);
    // This call returns a count and no status, so a wrong handle reads as 0.
    EXPECT_EQ(zphIDEntries(plain), 0u);
    ASSERT_EQ(zphMemFree(plain), 0);

    t = make({4});
    ASSERT_EQ(zphIDDestroy(t), 0);
    EXPECT_EQ(zphIDInsert(t, 8, nullptr), ZERR_BAD_HANDLE) << "a destroyed table";
    EXPECT_EQ(zphIDIsPresent(t, 4), 0);
    uint32_t id = 0;
    EXPECT_EQ(zphIDScan(t, 1, &id), 0);
}

TEST_F(IDTables, InjectedFailuresLeaveTheTableAsItWas) {
    ZIDTABLE t = make({4, 8});
    zphTestInjectStatus("zphIDInsert", 1, ZERR_NO_MEMORY);
    EXPECT_EQ(zphIDInsert(t, 12, nullptr), ZERR_NO_MEMORY);
    zphTestInjectStatus("zphIDScan", 1, ZERR_DISK);
    uint32_t id = 0;
    EXPECT_EQ(zphIDScan(t, 1, &id), 0);
    zphTestInjectStatus("zphIDCreate", 1, ZERR_NO_MEMORY);
    ZIDTABLE other = 0;
    EXPECT_EQ(zphIDCreate(4, &other), ZERR_NO_MEMORY);
    EXPECT_EQ(other, 0u);
    // The scan works again: an injected failure is used up by the call that meets it.
    EXPECT_EQ(scan(t), (std::vector<uint32_t>{4, 8}));
    EXPECT_EQ(zphIDDestroy(t), 0);
}

TEST_F(SmallBlocks, GrowthBeyondTheBlockLimitIsRefusedWithTheTableKept) {
    ZIDTABLE t = 0;
    ASSERT_EQ(zphIDCreate(4, &t), 0);
    ZSTATUS st = 0;
    // Counts the refused insert too: if the 1000th fails, 999 entries remain and the last is 3996.
    uint32_t n = 0;
    while (st == 0 && n < 5000) st = zphIDInsert(t, 4 * ++n, nullptr);
    EXPECT_EQ(st, ZERR_NO_MEMORY);
    EXPECT_GT(n, 500u);
    EXPECT_EQ(zphIDEntries(t), n - 1);
    std::vector<uint32_t> ids = scan(t);
    ASSERT_EQ(ids.size(), n - 1);
    EXPECT_EQ(ids.back(), 4 * (n - 1));
    ZIDTABLE big = 0;
    ASSERT_EQ(zphIDCopy(t, &big), 0) << "a copy of the same size fits";
    // Both tables hold the same IDs, so the union needs no growth and passes even at the limit.
    EXPECT_EQ(zphIDInsertTable(big, t), 0);
    EXPECT_EQ(zphIDDestroy(big), 0);
    EXPECT_EQ(zphIDDestroy(t), 0);
}
