/*
 * Runs configuration reads, saves, updates and cleaning against a test repository. There the
 * configuration is one Pvoconfig item with the key SystemConfig and a child row for each
 * "key#@#value" entry. Items come from the calls under test or, where an odd or damaged shape is
 * wanted, from writeRaw; storedEntries and itemCount look at the stored rows directly. Reads that
 * have to reach the repository go through readFresh, because a cached copy could answer otherwise.
 */
#include "repository/oxbycfg.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "platform/win32/debugout.h"
#include "repository/kintrelint.h"
#include "repository/tests/kintreltest.h"

using kintreltest::connect;

namespace {

// The host password contains the entry separator, so a round trip also proves that an entry is
// split at its first separator only.
OxbycfgInfo_t sample() {
    OxbycfgInfo_t c = kintreltest::engineConfig("http://127.0.0.1:1/");
    c.HostPW = "host#@#secret";
    return c;
}

// Gives the 11 entries with unsealed passwords. The order matters to the damage cases, which
// replace entries by position: 0 is LibSer, 2 MolDB, 3 HostID, 4 HostPW, 9 MolORB and 10 PvoPwd.
std::vector<std::string> plainEntries(const OxbycfgInfo_t& c) {
    return {"LibSer#@#" + c.LibSer.str(),           "MolHost#@#" + c.MolHost.str(), "MolDB#@#" + c.MolDB.str(),
            "HostID#@#" + std::to_string(c.HostID), "HostPW#@#" + c.HostPW.str(),   "Outlook#@#" + c.Outlook.str(),
            "MolPwd#@#" + c.MolPwd.str(),           "MolURL#@#" + c.MolURL.str(),   "MolSURL#@#" + c.MolSURL.str(),
            "MolORB#@#" + std::to_string(c.MolORB), "PvoPwd#@#" + c.PvoPwd.str()};
}

// Compares field by field, so a new configuration field needs a line here and an entry in
// plainEntries, or the tests will not notice its loss.
void expectSame(const OxbycfgInfo_t& a, const OxbycfgInfo_t& b) {
    EXPECT_EQ(a.LibSer, b.LibSer);
    EXPECT_EQ(a.MolHost, b.MolHost);
    EXPECT_EQ(a.MolDB, b.MolDB);
    EXPECT_EQ(a.MolPwd, b.MolPwd);
    EXPECT_EQ(a.MolURL, b.MolURL);
    EXPECT_EQ(a.MolSURL, b.MolSURL);
    EXPECT_EQ(a.MolORB, b.MolORB);
    EXPECT_EQ(a.HostID, b.HostID);
    EXPECT_EQ(a.HostPW, b.HostPW);
    EXPECT_EQ(a.Outlook, b.Outlook);
    EXPECT_EQ(a.PvoPwd, b.PvoPwd);
}

}  // namespace

// Writes go over the pvoadmin connection, while readFresh connects as JOE, so the reads are also
// tested for another user than the one who saved.
class ConfigTest : public kintreltest::RepositoryTest {
protected:
    std::unique_ptr<RzDatastoreJop> admin_ = connect("pvoadmin");

    // Stores a configuration item with exactly these entries, as another writer might have.
    void writeRaw(const std::vector<std::string>& entries) {
        // The entries are stored unchecked, whether wrong, repeated or too few. Each call adds a
        // further item, so calling it twice gives the two-item state that saving and cleaning
        // refuse.
        std::unique_ptr<RzDDO> root(admin_->createDDO(RzString("Pvoconfig"), RZ_KIND_ITEM));
        root->setData(root->dataId(RzString("Pvokey")), RzAny(RzString("SystemConfig")));
        std::int16_t id = root->dataId(RzString("Pvovalue"));
        RzAny children = root->getData(id);
        for (const std::string& e : entries) {
            RzDDO* child = admin_->createChildDDO(RzString("Pvoconfig"), RzString("Pvovalue"));
            child->setData(child->dataId(RzString("Pvovalue")), RzAny(RzString(e)));
            children.asCollection().addElement(child);
        }
        // The filled collection has to be set back into the root before the add, which is the only
        // store call made for the item and its children.
        root->setData(id, children);
        root->add();
    }

    std::vector<std::string> storedEntries() {
        // The query selects the child rows, not the item. Collections are indexed from 1, hence
        // the loop bounds here and in removeAll.
        RzAny result = kintrel::runQuery(admin_.get(), "/Pvoconfig[@Pvokey=\"SystemConfig\"]/Pvovalue");
        std::vector<std::string> out;
        for (std::int32_t i = 1; i <= result.asCollection().count(); ++i) {
            auto* child = dynamic_cast<RzDDO*>(result.asCollection().elementAt(i));
            out.push_back(child->getData(child->dataId(RzString("Pvovalue"))).asString().str());
        }
        return out;
    }

    // Deletes however many items there are, including none, where CleanOxbycfgInfo insists on
    // exactly one.
    void removeAll() {
        RzAny result = kintrel::runQuery(admin_.get(), "/Pvoconfig[@Pvokey=\"SystemConfig\"]");
        for (std::int32_t i = 1; i <= result.asCollection().count(); ++i)
            dynamic_cast<RzDDO*>(result.asCollection().elementAt(i))->del();
    }

    int itemCount() {
        return kintrel::runQuery(admin_.get(), "/Pvoconfig[@Pvokey=\"SystemConfig\"]").asCollection().count();
    }

    // Empties the cache first, so that the answer comes from the repository. The temporary
    // connection lives until the end of the return expression, which is long enough for the call.
    int readFresh(OxbycfgInfo_t& out) {
        kintrel::cfgInfoCache().Reset();
        return GetOxbycfgInfo(connect("JOE").get(), out);
    }
};

TEST_F(ConfigTest, RoundTripKeepsPasswordsSealedInTheRepository) {
    OxbycfgInfo_t written = sample();
    ASSERT_EQ(SetOxbycfgInfo(admin_.get(), written), 0);
    std::vector<std::string> entries = storedEntries();
    ASSERT_EQ(entries.size(), 11u);
    EXPECT_EQ(entries[0], "LibSer#@#LIBSRV");
    for (const std::string& e : entries) {
        SCOPED_TRACE(e);
        for (const RzString* secret : {&written.HostPW, &written.MolPwd, &written.PvoPwd})
            EXPECT_EQ(e.find(secret->str()), std::string::npos);
        // The sealed text starts after the key and the three characters of the separator: for
        // "HostPW" that is position 9.
        std::string key = e.substr(0, e.find("#@#"));
        if (key == "HostPW" || key == "MolPwd" || key == "PvoPwd") {
            EXPECT_TRUE(pvocrypto::looksSealed(e.substr(key.size() + 3)));
        }
    }
    OxbycfgInfo_t read;
    ASSERT_EQ(readFresh(read), 0);
    expectSame(read, written);

    // This read leaves the cache filled by readFresh alone. It uses a new connection, so the
    // message shows that a cached copy outlives the connection it was read over.
    pvo::win32::DebugCapture debug;
    OxbycfgInfo_t cached;
    ASSERT_EQ(GetOxbycfgInfo(connect("JOE").get(), cached), 0);
    EXPECT_TRUE(debug.contains("INFO [GetOxbycfgInfo]: got cached copy\n"));
    expectSame(cached, written);
}

TEST_F(ConfigTest, ReadsEntriesInAnyOrderAndPlainLegacyPasswords) {
    OxbycfgInfo_t legacy = sample();
    std::vector<std::string> entries = plainEntries(legacy);
    // Reversed so that a reader relying on positions instead of keys would fail.
    std::reverse(entries.begin(), entries.end());
    writeRaw(entries);
    OxbycfgInfo_t read;
    ASSERT_EQ(readFresh(read), 0);
    expectSame(read, legacy);

    // The next write seals them.
    ASSERT_EQ(SetOxbycfgInfo(admin_.get(), read), 0);
    // The save replaced the hand-written item instead of adding a second one.
    EXPECT_EQ(itemCount(), 1);
    for (const std::string& e : storedEntries()) EXPECT_EQ(e.find("adminpw"), std::string::npos) << e;
    ASSERT_EQ(readFresh(read), 0);
    expectSame(read, legacy);
}

// A damaged item is refused, told apart from a missing one and from one sealed with another key
// file, and still gives every entry that reads (the tool shows them and a Save keeps them); an
// out-of-range number is damage, never read as another number.
TEST_F(ConfigTest, IncompleteOrDamagedItemsAreRefused) {
    const OxbycfgInfo_t c = sample();
    using kintrel::OxbycfgRead;
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        const char* message;
        OxbycfgRead read;
    };
    // A position below 11 replaces that entry; 11 appends a twelfth, as the empty-entry case does.
    auto with = [&](std::size_t at, const std::string& entry) {
        std::vector<std::string> e = plainEntries(c);
        if (at < e.size()) e[at] = entry;
        else e.push_back(entry);
        return e;
    };
    std::vector<std::string> ten = plainEntries(c);
    ten.pop_back();
    // MolHost twice and LibSer missing.
    std::vector<std::string> repeated = with(0, "MolHost#@#a");
    // A seal is tied to the name it was made for. This one was made for MolPwd and sits in PvoPwd,
    // so it cannot be opened, and the read reports Sealed rather than Damaged.
    std::vector<std::string> badSeal = with(10, "PvoPwd#@#" + pvocrypto::seal("other", "MolPwd"));  // another slot's
    for (const Case& k :
         {Case{"none", {}, "No record found.", OxbycfgRead::Missing},
          Case{"ten", ten, "Incorrect number of data entry: 10 of 11", OxbycfgRead::Damaged},
          Case{"misspelt", with(2, "MolDb#@#QMTDB"), "Invalid Key - MolDb", OxbycfgRead::Damaged},
          Case{"repeated", repeated, "Duplicated Key - MolHost", OxbycfgRead::Damaged},
          Case{"no key", with(4, "#@#" + c.HostPW.str()), "Cannot decode data - entry of", OxbycfgRead::Damaged},
          Case{"no separator", with(2, "MolDBQMTDB"), "Cannot decode data - entry of 10 characters",
               OxbycfgRead::Damaged},
          Case{"empty entry", with(11, ""), "Cannot decode data - entry of 0 characters", OxbycfgRead::Damaged},
          Case{"host id out of range", with(3, "HostID#@#99999999999"), "Invalid number - HostID",
               OxbycfgRead::Damaged},
          Case{"port past 65535", with(9, "MolORB#@#70000"), "Invalid number - MolORB", OxbycfgRead::Damaged},
          Case{"negative port", with(9, "MolORB#@#-1"), "Invalid number - MolORB", OxbycfgRead::Damaged},
          Case{"bad seal", badSeal, "Cannot decrypt value - PvoPwd", OxbycfgRead::Sealed}}) {
        SCOPED_TRACE(k.what);
        removeAll();
        // The first case stores no item at all, since an item without entries would not count as
        // missing.
        if (!k.entries.empty()) writeRaw(k.entries);
        pvo::win32::DebugCapture debug;
        OxbycfgInfo_t read;
        EXPECT_EQ(readFresh(read), -1);
        EXPECT_TRUE(debug.contains(k.message)) << debug.text();
        // No line shows a password, whole or sealed.
        for (const char* secret : {"hostpw1", "host#@#secret", "adminpw", "other"})
            EXPECT_FALSE(debug.contains(secret));
        // The second read calls ReadOxbycfgInfo directly, because GetOxbycfgInfo returns -1 for
        // all these cases, while this call tells them apart and gives the defect text and the
        // partial values.
        kintrel::cfgInfoCache().Reset();
        OxbycfgInfo_t partial;
        std::string defect;
        EXPECT_EQ(kintrel::ReadOxbycfgInfo(connect("JOE").get(), partial, &defect), k.read);
        // What follows applies to damaged items only. Outlook and MolPwd are checked because no
        // damage case touches them, so both must be read each time.
        if (k.read != OxbycfgRead::Damaged) continue;
        EXPECT_NE(defect.find(k.message), std::string::npos) << defect;
        // The entries that read are given; the host id is never a wrapped number.
        EXPECT_EQ(partial.Outlook, c.Outlook);
        EXPECT_EQ(partial.MolPwd.str(), c.MolPwd.str());
        // Cut to 32 bits, 99999999999 would become 1215752191. Only the true id, or 0 where the
        // entry was refused, may appear.
        EXPECT_TRUE(partial.HostID == c.HostID || partial.HostID == 0) << partial.HostID;
    }

    // The port's ends read as they are.
    for (const char* port : {"0", "65535"}) {
        SCOPED_TRACE(port);
        removeAll();
        writeRaw(with(9, std::string("MolORB#@#") + port));
        OxbycfgInfo_t read;
        ASSERT_EQ(readFresh(read), 0);
        EXPECT_EQ(read.MolORB, std::stoi(port));
    }

    // A change refuses a damaged item unless asked, and then keeps every entry that still reads.
    removeAll();
    writeRaw(with(3, "HostID#@#99999999999"));
    OxbycfgInfo_t info;
    std::string why;
    // Changes one field of the configuration it is given, so the other fields found unchanged
    // further down must have come from the stored item.
    auto rename = [](OxbycfgInfo_t& now) { now.MolHost = "renamed"; };
    // Without replaceDamaged the update stops at -4 and gives the defect in why; with it, the same
    // change is stored.
    EXPECT_EQ(kintrel::UpdateOxbycfgInfo(admin_.get(), rename, info, why), -4);
    EXPECT_NE(why.find("Invalid number - HostID"), std::string::npos) << why;
    kintrel::OxbycfgUpdate replace;
    replace.replaceDamaged = true;
    ASSERT_EQ(kintrel::UpdateOxbycfgInfo(admin_.get(), rename, info, why, replace), 0) << why;
    OxbycfgInfo_t read;
    ASSERT_EQ(readFresh(read), 0);
    EXPECT_EQ(read.MolHost, "renamed");
    // The unreadable host id is not recovered: the replacement stores 0 in its place.
    EXPECT_EQ(read.HostID, 0);
    EXPECT_EQ(read.LibSer, c.LibSer);
    EXPECT_EQ(read.Outlook, c.Outlook);
    EXPECT_EQ(read.HostPW.str(), c.HostPW.str());
    EXPECT_EQ(read.PvoPwd.str(), c.PvoPwd.str());

    // The item a caller read has gone: no base to store, unless the caller says so.
    removeAll();
    // With expectItem set, an absent item gives -5 and none is created.
    kintrel::OxbycfgUpdate expecting;
    expecting.expectItem = true;
    EXPECT_EQ(kintrel::UpdateOxbycfgInfo(admin_.get(), rename, info, why, expecting), -5);
    EXPECT_EQ(itemCount(), 0);

    // A datastore that is not connected is a failed read, never an exception out of the call.
    RzDatastoreJop offline;
    EXPECT_EQ(kintrel::UpdateOxbycfgInfo(&offline, rename, info, why), -2);
    EXPECT_NE(why.find("not connected"), std::string::npos) << why;
}

TEST_F(ConfigTest, SavingReplacesTheItemInOneTransaction) {
    OxbycfgInfo_t first = sample();
    ASSERT_EQ(SetOxbycfgInfo(admin_.get(), first), 0);
    OxbycfgInfo_t second = sample();
    second.MolHost = "second.example";
    ASSERT_EQ(SetOxbycfgInfo(admin_.get(), second), 0);
    EXPECT_EQ(itemCount(), 1);
    OxbycfgInfo_t read;
    ASSERT_EQ(readFresh(read), 0);
    EXPECT_EQ(read.MolHost, "second.example");

    // A store that fails while adding the new item leaves the old one in place.
    RzFaultHook::arm("add", 7080);
    OxbycfgInfo_t third = sample();
    third.MolHost = "third.example";
    EXPECT_EQ(SetOxbycfgInfo(admin_.get(), third), -1);
    // Cleared before the checks, so that the fault cannot reach later calls.
    RzFaultHook::clear();
    EXPECT_EQ(itemCount(), 1);
    ASSERT_EQ(readFresh(read), 0);
    EXPECT_EQ(read.MolHost, "second.example");

    // Without a key nothing is written, and the stored item stays.
    ::setenv("PVO_KEY_FILE", "/nonexistent/pvo.key", 1);
    EXPECT_EQ(SetOxbycfgInfo(admin_.get(), third), -1);
    ::setenv("PVO_KEY_FILE", kintreltest::keyFile().c_str(), 1);
    ASSERT_EQ(readFresh(read), 0);
    EXPECT_EQ(read.MolHost, "second.example");
}

// With two items there is no telling which one is the configuration, so both calls refuse and both
// items stay.
TEST_F(ConfigTest, TwoItemsBlockSavingAndCleaning) {
    writeRaw(plainEntries(sample()));
    writeRaw(plainEntries(sample()));
    pvo::win32::DebugCapture debug;
    OxbycfgInfo_t c = sample();
    EXPECT_EQ(SetOxbycfgInfo(admin_.get(), c), -1);
    EXPECT_EQ(CleanOxbycfgInfo(admin_.get()), -1);
    EXPECT_TRUE(debug.contains("ERROR [CleanOxbycfgInfo]: None or more than one record found.\n"));
    EXPECT_EQ(itemCount(), 2);
}

TEST_F(ConfigTest, CleaningRemovesTheItemAndTheCachedCopies) {
    OxbycfgInfo_t c = sample();
    ASSERT_EQ(SetOxbycfgInfo(admin_.get(), c), 0);
    ASSERT_EQ(CleanOxbycfgInfo(admin_.get()), 0);
    EXPECT_EQ(itemCount(), 0);
    OxbycfgInfo_t read;
    // Read without emptying the cache, unlike readFresh: a cached copy that survived the cleaning
    // would give 0 here.
    EXPECT_EQ(GetOxbycfgInfo(admin_.get(), read), -1);
    // A second cleaning finds no item, which is a failure just as two items are.
    EXPECT_EQ(CleanOxbycfgInfo(admin_.get()), -1);
    EXPECT_EQ(GetOxbycfgInfo(nullptr, read), -1);
    EXPECT_EQ(SetOxbycfgInfo(nullptr, read), -1);
}
