/*
 * Checks how an item's declared state is kept in two of its attributes: a yes/no flag and a text
 * list of record ids such as 2::42:43:, where the number before the double colon counts the ids.
 * The tests first find which attributes an item type uses, then add, remove and clear ids on items
 * held in memory, and last store items and search for them by record id. Each test works as JOE
 * over its own connection; the search test also needs pvoadmin to write the lists.
 */
#include "repository/oxbystate.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "platform/win32/debugout.h"
#include "repository/jopsession.h"
#include "repository/tests/kintreltest.h"

using kintreltest::connect;

class StateTest : public kintreltest::RepositoryTest {
protected:
    // The base class, with its repository, is built before this member and destroyed after it, so
    // the repository is there for as long as the connection lives.
    std::unique_ptr<RzDatastoreJop> ds_ = connect("JOE");

    std::unique_ptr<RzDDO> newItem(const char* type = "PvoEmail") {
        return std::unique_ptr<RzDDO>(ds_->createDDO(RzString(type), RZ_KIND_ITEM));
    }
    // A null attribute is given as (null), so that a cleared list can be told from an empty text.
    static std::string value(RzDDO* ddo, const char* name) {
        RzAny v = ddo->getData(ddo->dataId(RzString(name)));
        return v.isNull() ? "(null)" : v.asString().str();
    }
    static void set(RzDDO* ddo, const char* name, const char* text) {
        ddo->setData(ddo->dataId(RzString(name)), RzAny(RzString(text)));
    }
};

TEST_F(StateTest, FindsTheAttributeNamesOfAnItemType) {
    // A null flag or message means that nothing is compared, not that nothing is expected. Code -1
    // covers attributes that do not pair up and an unknown type, while PvoPlain gets -3.
    struct Case {
        const char* type;
        int rc;
        const char* flag;
        const char* list;
        const char* message;
    };
    for (const Case& c :
         {Case{"PvoEmail", 0, "Wendra", "WendraID", nullptr},
          Case{"PvoGrouped", 0, "Grp.Wendra", "Grp.WendraID", nullptr},
          Case{"PvoMisGroup", -1, nullptr, nullptr, "Mis-matched Oxby attribute.\n"},
          Case{"PvoMixed", -1, nullptr, nullptr, "Duplicated or mismatched Oxby attribute.(4)\n"},
          Case{"PvoFlagOnly", -1, nullptr, nullptr, "Un-matched Oxby attribute.\n"},
          Case{"PvoPlain", -3, nullptr, nullptr, nullptr}, Case{"NoSuchType", -1, nullptr, nullptr, nullptr}}) {
        SCOPED_TRACE(c.type);
        // Made anew for each case, so a message left by an earlier type cannot satisfy the check.
        pvo::win32::DebugCapture debug;
        RzString flag, list;
        EXPECT_EQ(GetOxbyattrNamesByItemType(ds_.get(), c.type, flag, list), c.rc);
        EXPECT_EQ(IsDeclarableItemType(ds_.get(), c.type), c.rc);
        if (c.flag) {
            EXPECT_EQ(flag, c.flag);
            EXPECT_EQ(list, c.list);
        }
        if (c.message) {
            EXPECT_TRUE(debug.contains(std::string("ERROR [GetOxbyattrByDDO]: ") + c.message)) << debug.text();
        }
    }
    pvo::win32::DebugCapture debug;
    RzString flag, list;
    // The loop has already looked up PvoEmail, so this call is answered from the cache that the
    // fixture emptied before the test.
    EXPECT_EQ(GetOxbyattrNamesByItemType(ds_.get(), "PvoEmail", flag, list), 0);
    EXPECT_TRUE(debug.contains("INFO [GetOxbyattrByItemType]: got cached copy\n"));
    EXPECT_EQ(IsDeclarableDDO(nullptr), -1);
    EXPECT_EQ(IsDeclarableItemType(nullptr, "PvoEmail"), -1);
}

TEST_F(StateTest, AddsAndRemovesRecordIdsInMemory) {
    for (const char* type : {"PvoEmail", "PvoGrouped"}) {
        SCOPED_TRACE(type);
        auto item = newItem(type);
        // In the grouped type both names carry the prefix Grp., and in both types the list is
        // named like the flag with ID added.
        std::string flag = std::string(type) == "PvoEmail" ? "Wendra" : "Grp.Wendra";
        std::string list = flag + "ID";
        EXPECT_EQ(IsDeclaredDDO(item.get()), -3);
        ASSERT_EQ(AddRecordID(item.get(), 42), 0);
        EXPECT_EQ(value(item.get(), list.c_str()), "1::42:");
        EXPECT_EQ(value(item.get(), flag.c_str()), "yes");
        EXPECT_EQ(IsDeclaredDDO(item.get()), 0);
        ASSERT_EQ(AddRecordID(item.get(), 43), 0);
        EXPECT_EQ(value(item.get(), list.c_str()), "2::42:43:");

        int count = 0;
        std::int32_t* ids = nullptr;
        ASSERT_EQ(GetRecordID(item.get(), count, ids), 0);
        // GetRecordID hands over an array that the caller must release with delete[].
        std::unique_ptr<std::int32_t[]> owned(ids);
        EXPECT_EQ(std::vector<std::int32_t>(ids, ids + count), (std::vector<std::int32_t>{42, 43}));

        // An id that is not in the list gives -1 and changes nothing. Removing 42 from 2::42:43:
        // leaves 1::43: and the flag stays yes; when 43 goes too, the list becomes null and the
        // flag no.
        EXPECT_EQ(RemoveRecordID(item.get(), 99), -1);
        EXPECT_EQ(value(item.get(), list.c_str()), "2::42:43:");
        EXPECT_EQ(RemoveRecordID(item.get(), 42), 0);
        EXPECT_EQ(value(item.get(), list.c_str()), "1::43:");
        EXPECT_EQ(value(item.get(), flag.c_str()), "yes");
        EXPECT_EQ(RemoveRecordID(item.get(), 99), -1);
        EXPECT_EQ(RemoveRecordID(item.get(), 43), 0);
        EXPECT_EQ(value(item.get(), list.c_str()), "(null)");
        EXPECT_EQ(value(item.get(), flag.c_str()), "no");
        EXPECT_EQ(RemoveRecordID(item.get(), 43), -1);
    }
}

TEST_F(StateTest, UnreadableListsAreClearedNotRepaired) {
    // The first text promises two ids but holds one, and the second has no count at all. Adding 5
    // then fails, and the id is not stored: the list is nulled and the flag set to no.
    for (const char* bad : {"2::17:", "garbage"}) {
        SCOPED_TRACE(bad);
        auto item = newItem();
        set(item.get(), "WendraID", bad);
        set(item.get(), "Wendra", "yes");
        EXPECT_EQ(AddRecordID(item.get(), 5), -1);
        EXPECT_EQ(value(item.get(), "WendraID"), "(null)");
        EXPECT_EQ(value(item.get(), "Wendra"), "no");
    }
    auto capital = newItem();
    set(capital.get(), "Wendra", "Yes");
    // The flag spelled with a capital gives -3, the same answer as for a new item.
    EXPECT_EQ(IsDeclaredDDO(capital.get()), -3);
    auto plain = newItem("PvoPlain");
    EXPECT_EQ(AddRecordID(plain.get(), 5), -1);
    EXPECT_EQ(MarkDDOnotDeclared(plain.get()), -1);
    int count = 0;
    std::int32_t* ids = nullptr;
    EXPECT_EQ(GetRecordID(newItem().get(), count, ids), -1);  // null list
}

TEST_F(StateTest, FindsTheItemsOfARecordByWholeIds) {
    testsupport::TempDir files;
    std::string file = files.file("a.txt");
    testsupport::writeFile(file, "x");
    auto admin = connect("pvoadmin");
    std::vector<std::string> pids;
    // Just the first two lists hold record 17. The third has 17 as the tail of 117 and the fourth
    // has it as the count, so a plain text search would wrongly find all four.
    for (const char* list : {"2::17:23:", "1::17:", "1::117:", "17::5:"}) {
        RzDDO* item = nullptr;
        ASSERT_EQ(OxbyCreateQzItem(ds_.get(), "PvoEmail", file.c_str(), nullptr, item), 0);
        // The item is fetched again by its pid over the administrator's connection, and the list
        // is set between checkOut and checkIn. JOE's copy is no longer needed once its pid has
        // been used.
        std::unique_ptr<RzDDO> stored(admin->createDDO(item->pidString()));
        delete item;
        stored->retrieve();
        admin->checkOut(stored.get());
        set(stored.get(), "WendraID", list);
        stored->update();
        admin->checkIn(stored.get());
        pids.push_back(stored->pidString().str());
    }
    // The type *** searches across item types and must give the same two items, in the order they
    // were made.
    for (const char* type : {"***", "PvoEmail"}) {
        SCOPED_TRACE(type);
        int count = 0;
        RzString* found = nullptr;
        ASSERT_EQ(GetItemId4eId(ds_.get(), 17, RzString(type), count, found), 0);
        std::unique_ptr<RzString[]> owned(found);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(found[0].str(), pids[0]);
        EXPECT_EQ(found[1].str(), pids[1]);
    }
    // Type names with query syntax in them, an empty name and PvoDocument are refused. The count
    // starts at 9 to show that a failure sets it to 0.
    for (const char* type : {"PvoEmail\"] | /*[@x", "", "PvoDocument"}) {
        SCOPED_TRACE(type);
        int count = 9;
        RzString* found = nullptr;
        EXPECT_EQ(GetItemId4eId(ds_.get(), 17, RzString(type), count, found), -1);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(found, nullptr);
    }
}
