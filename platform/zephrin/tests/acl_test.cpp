// ACLs in memory: entries in their order, roles in their slots, flags and history.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/zephrin/zephrin.h"
#include "testsupport/zephrinhome.h"

namespace {

// Checks access control lists through the public calls, on a fresh list in a home directory of its
// own for each test. Most of the checks change the list and then walk its entries to see order,
// levels and privilege bits. The last test also stores the list in a database and reads it back,
// because history lines come from storing.
class Acls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zphInitDir(home_.path().c_str()), 0);
        ASSERT_EQ(zphAclCreate(&acl_), 0);
    }
    // The list is freed while the library is still up; the reset then comes before the shutdown,
    // so that injected failures do not reach the next test.
    void TearDown() override {
        zphMemFree(acl_);
        zphTestReset();
        zphTerm();
    }
    // A copy of what the walk shows for one entry. Of the ten privilege bytes it keeps the first,
    // which holds the bit for slot 5 (0x20 = 1 << 5).
    struct Seen {
        std::string name;
        std::uint16_t level;
        std::uint16_t flags;
        std::uint8_t first;
    };
    std::vector<Seen> entries() {
        std::vector<Seen> out;
        EXPECT_EQ(zphAclEnumEntries(
                      acl_,
                      [](void* ctx, const char* name, uint16_t level, uint8_t* p, uint16_t flags) {
                          // Returning 0 keeps the walk going to the last entry.
                          static_cast<std::vector<Seen>*>(ctx)->push_back({name, level, flags, p[0]});
                          return 0;
                      },
                      &out),
                  0);
        return out;
    }
    testsupport::ZephrinHome home_;
    ZACLHANDLE acl_ = 0;
};

}  // namespace

// Entries go in as zed, Anna, bob and must come out by name behind the default entry, which a new
// list already has at level 6.
TEST_F(Acls, TheDefaultEntryComesFirstAndTheOthersByName) {
    const std::uint8_t reader[10] = {0x20};
    ASSERT_EQ(zphAclAddEntry(acl_, "zed", 2, nullptr, 0x0020), 0);
    ASSERT_EQ(zphAclAddEntry(acl_, "Anna", 3, reader, 0), 0);
    ASSERT_EQ(zphAclAddEntry(acl_, "bob", 6, nullptr, 0x0040), 0);
    // Names that differ only in case count as the same entry.
    EXPECT_EQ(zphAclAddEntry(acl_, "BOB", 1, nullptr, 0), ZERR_ENTRY_EXISTS);
    // Level 6 was accepted just above, and 7 is out of range.
    EXPECT_EQ(zphAclAddEntry(acl_, "x", 7, nullptr, 0), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphAclAddEntry(acl_, "", 1, nullptr, 0), ZERR_BAD_ARGUMENT);
    std::vector<Seen> e = entries();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].name, "-Default-");
    EXPECT_EQ(e[0].level, 6);
    EXPECT_EQ(e[1].name, "Anna");
    EXPECT_EQ(e[1].first, 0x20);
    EXPECT_EQ(e[2].name, "bob");
    EXPECT_EQ(e[3].name, "zed");
    EXPECT_EQ(e[3].flags, 0x0020);

    // The bits say which arguments count: 0x0001 the new name, 0x0002 the level. The rename must
    // also move the entry, as Aaron sorts before Anna.
    ASSERT_EQ(zphAclUpdateEntry(acl_, "zed", 0x0001 | 0x0002, "Aaron", 4, nullptr, 0), 0);
    // A null name means the default entry, whose level drops from 6 to 0. It can be changed but
    // not deleted.
    ASSERT_EQ(zphAclUpdateEntry(acl_, nullptr, 0x0002, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(zphAclUpdateEntry(acl_, "nobody", 0x0002, nullptr, 1, nullptr, 0), ZERR_NOT_FOUND);
    EXPECT_EQ(zphAclDeleteEntry(acl_, "-Default-"), ZERR_BAD_ARGUMENT);
    ASSERT_EQ(zphAclDeleteEntry(acl_, "bob"), 0);
    e = entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].level, 0);
    EXPECT_EQ(e[1].name, "Aaron");
    EXPECT_EQ(e[1].level, 4);
    EXPECT_EQ(e[2].name, "Anna");
}

TEST_F(Acls, TheWalkCanChangePrivilegesAndStopsOnANonZeroAnswer) {
    ASSERT_EQ(zphAclAddEntry(acl_, "a", 3, nullptr, 0), 0);
    ASSERT_EQ(zphAclAddEntry(acl_, "b", 3, nullptr, 0), 0);
    int visited = 0;
    EXPECT_EQ(zphAclEnumEntries(
                  acl_,
                  [](void* ctx, const char*, uint16_t, uint8_t* p, uint16_t) {
                      p[1] |= 0x40;
                      // The second visit answers 7, so the walk covers the default entry and "a"
                      // and never reaches "b".
                      return ++*static_cast<int*>(ctx) == 2 ? 7 : 0;
                  },
                  &visited),
              7);
    EXPECT_EQ(visited, 2);
    int marked = 0;
    zphAclEnumEntries(
        acl_,
        [](void* ctx, const char*, uint16_t, uint8_t* p, uint16_t) {
            *static_cast<int*>(ctx) += (p[1] & 0x40) ? 1 : 0;
            return 0;
        },
        &marked);
    // Both visited entries kept the bit written through the pointer, including the one that
    // stopped the walk.
    EXPECT_EQ(marked, 2);
}

TEST_F(Acls, RolesTakeBracketsAndTheirSlotsLimits) {
    char name[256];
    ASSERT_EQ(zphAclSetPrivName(acl_, 5, "Approver"), 0);
    ASSERT_EQ(zphAclGetPrivName(acl_, 5, name), 0);
    EXPECT_STREQ(name, "[Approver]");
    // Slot 5 already holds this role: brackets and case make no difference to the comparison.
    EXPECT_EQ(zphAclSetPrivName(acl_, 6, "[approver]"), ZERR_ROLE_EXISTS);
    // Slot 4 takes no role name while slot 5 does, and a name of 16 letters is too long.
    EXPECT_EQ(zphAclSetPrivName(acl_, 4, "Early"), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphAclSetPrivName(acl_, 7, "SixteenLettersXX"), ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphAclSetPrivName(acl_, 80, "Late"), ZERR_NO_SUCH_PRIVILEGE);
    EXPECT_EQ(zphAclGetPrivName(acl_, 80, name), ZERR_NO_SUCH_PRIVILEGE);
    // Slot 79 is the last one; an unused slot reads as an empty name, not as an error.
    ASSERT_EQ(zphAclGetPrivName(acl_, 79, name), 0);
    EXPECT_STREQ(name, "");
    // Freeing a slot clears its bit everywhere.
    const std::uint8_t holder[10] = {0x20};
    // The entry holds the role in slot 5 through bit 0x20 of its first byte, which must be gone
    // once the slot is emptied.
    ASSERT_EQ(zphAclAddEntry(acl_, "r", 3, holder, 0), 0);
    ASSERT_EQ(zphAclSetPrivName(acl_, 5, ""), 0);
    EXPECT_EQ(entries()[1].first, 0);
}

TEST_F(Acls, FlagsTheAdministrationServerAndAnEmptyHistory) {
    // Starts at 1, as the history handle and count below start at 99 and 9, so that a call that
    // writes nothing fails the test.
    std::uint32_t flags = 1;
    ASSERT_EQ(zphAclGetFlags(acl_, &flags), 0);
    EXPECT_EQ(flags, 0u);
    ASSERT_EQ(zphAclSetFlags(acl_, ZACL_UNIFORM_ACCESS | ZACL_ADMIN_READER_AUTHOR), 0);
    ASSERT_EQ(zphAclGetFlags(acl_, &flags), 0);
    EXPECT_EQ(flags, 0x4001u);
    char server[256];
    ASSERT_EQ(zphAclSetAdminServer(acl_, "Hub/Acme"), 0);
    ASSERT_EQ(zphAclGetAdminServer(acl_, server), 0);
    // The short form given is kept as the canonical name.
    EXPECT_STREQ(server, "CN=Hub/O=Acme");
    ZMEMHANDLE history = 99;
    std::uint16_t count = 9;
    ASSERT_EQ(zphAclGetHistory(acl_, &history, &count), 0);
    EXPECT_EQ(history, 0u);
    EXPECT_EQ(count, 0);
}

TEST_F(Acls, AMemoryBlockThatIsNoAclAndInjectedFailures) {
    ZMEMHANDLE plain = 0;
    ASSERT_EQ(zphMemAlloc(0, 16, &plain), 0);
    std::uint32_t flags = 0;
    // A valid memory handle is not enough: the block itself must be an ACL.
    EXPECT_EQ(zphAclGetFlags(plain, &flags), ZERR_BAD_HANDLE);
    EXPECT_EQ(zphAclAddEntry(plain, "a", 1, nullptr, 0), ZERR_BAD_HANDLE);
    zphMemFree(plain);
    zphTestInjectStatus("zphAclAddEntry", 1, ZERR_NO_MEMORY);
    EXPECT_EQ(zphAclAddEntry(acl_, "a", 1, nullptr, 0), ZERR_NO_MEMORY);
    // Just the default entry is there, so the failed call added nothing.
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(Acls, AStoreThatChangesSomethingAddsOneHistoryLineNewestFirst) {
    ZDBHANDLE db = 0;
    ASSERT_EQ(zphDbCreate("h.hzf", 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(zphDbOpen("h.hzf", &db), 0);
    // Reads the list anew from the database on each call, so it shows what was stored and not what
    // acl_ holds.
    auto lines = [&] {
        ZACLHANDLE read = 0;
        EXPECT_EQ(zphAclRead(db, &read), 0);
        ZMEMHANDLE history = 0;
        std::uint16_t count = 0;
        EXPECT_EQ(zphAclGetHistory(read, &history, &count), 0);
        std::vector<std::string> out;
        const char* p = history ? static_cast<const char*>(zphMemLock(history)) : nullptr;
        // The lines lie one after another, each ended by a zero byte; the date, the time and their
        // two spaces take 10 + 1 + 8 + 1 = 20 characters.
        for (std::uint16_t i = 0; i < count; ++i, p += std::strlen(p) + 1)
            out.push_back(p + 20);  // after "YYYY-MM-DD hh:mm:ss "
        if (history) {
            zphMemUnlock(history);
            zphMemFree(history);
        }
        zphMemFree(read);
        return out;
    };
    ASSERT_EQ(zphAclAddEntry(acl_, "CN=Ann/O=Acme", 3, nullptr, 0), 0);
    ASSERT_EQ(zphAclStore(db, acl_, 0, 0), 0);
    ASSERT_EQ(zphAclStore(db, acl_, 0, 0), 0);  // nothing changed: no line
    // Two changes before one store share a single line.
    ASSERT_EQ(zphAclSetPrivName(acl_, 5, "Boss"), 0);
    ASSERT_EQ(zphAclSetFlags(acl_, ZACL_UNIFORM_ACCESS), 0);
    ASSERT_EQ(zphAclStore(db, acl_, 0, 0), 0);
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "Stand In/Zephrin updated: roles, flags");
    EXPECT_EQ(got[1], "Stand In/Zephrin updated: CN=Ann/O=Acme");
    // The flags alternate between 0 and 1, so every store changes something and adds a line. That
    // makes 2 + 60 = 62, of which 50 are kept.
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(zphAclSetFlags(acl_, static_cast<std::uint32_t>(i % 2)), 0);
        ASSERT_EQ(zphAclStore(db, acl_, 0, 0), 0);
    }
    EXPECT_EQ(lines().size(), 50u);
    zphDbClose(db);
}
