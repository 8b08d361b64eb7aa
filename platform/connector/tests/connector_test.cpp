/*
 * Drives the connector as a client does: logons, items with parts and children, access lists,
 * transactions and check-outs. Each test first builds its own TestRepository and then opens
 * connections on it, so the connections go before the repository does. What one object stored is
 * mostly read back through another made from the pid string, so that a check sees the store and
 * not what the first object still holds. Refusals are compared by number through errorOf, which
 * gives 0 when nothing was thrown; a plain call outside it has to succeed, since an exception that
 * leaves the test body fails the test.
 */
#include "platform/connector/rz.h"
#include "platform/connector/rzstoreadmin.h"
#include "testsupport/connectorfixture.h"
#include "testsupport/repository.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::errorOf;
using testsupport::logon;
using testsupport::TestRepository;

namespace {

// dataId answers 0 for a name the type lacks, so a misspelt attribute stops here. ASSERT_NE
// returns from this helper only: the calling test runs on and has the failure on record.
void setText(RzDDO& ddo, const char* attr, const char* value) {
    std::int16_t id = ddo.dataId("ATTR", attr);
    ASSERT_NE(id, 0) << attr;
    ddo.setData(id, RzAny(value));
}

std::string text(const RzDDO& ddo, const char* attr) { return ddo.getData(ddo.dataId("ATTR", attr)).asString().str(); }

// A stored e-mail item of JOE with one part holding `content`.
std::string addMail(RzDatastoreJop& ds, const char* title, const std::string& content = "body") {
    // The bare createDDO result belongs to the caller, hence the unique_ptr; the part below goes
    // into the collection instead and is not deleted here.
    std::unique_ptr<RzDDO> item(ds.createDDO("PvoEmail", RZ_KIND_ITEM));
    setText(*item, "FlPlnCmpntTtl", title);
    setText(*item, "Wendra", "no");
    RzAny parts = item->getData(item->dataId("RzParts"));
    auto* part = dynamic_cast<RzLobJop*>(ds.createDDO("JopBASE", RZ_KIND_PART));
    part->setMimeType("application/vnd.ms-outlook");
    // The caller picks the part number; it need not follow the part's place in the collection,
    // which is 1 here.
    part->setPartNumber(7);
    part->setContent(content);
    parts.asCollection().addElement(part);
    item->setData(item->dataId("RzParts"), parts);
    // The item has its pid string only once add() has stored it: before that, and after an add
    // that failed, the string is empty.
    item->add();
    return item->pidString().str();
}

}  // namespace

TEST(Connect, PasswordsAndAccountsAreChecked) {
    TestRepository repo;
    struct Case {
        const char* server;
        const char* user;
        std::string password;
        std::uint32_t error;
        std::int32_t exceptionId;
    };
    // Server and user names match without regard to case, and the connection reports the stored
    // spelling (srva gives SRVA). A wrong password gives 3011 whether or not the account exists.
    // GONE gets its own error, 6288, only with the right password; with a wrong one it looks like
    // the others. An empty server name fails as an unknown one does, with 3013.
    for (const Case& c :
         {Case{"SRVA", "JOE", TestRepository::password("JOE"), 0, 0},
          Case{"srva", "joe", TestRepository::password("JOE"), 0, 0}, Case{"SRVA", "JOE", "Xq7zz", 3011, 11},
          Case{"SRVA", "NOBODY", "x", 3011, 11}, Case{"SRVA", "JOE", TestRepository::password("JOE") + "x", 3011, 11},
          Case{"SRVA", "GONE", TestRepository::password("GONE"), 6288, 11}, Case{"SRVA", "GONE", "Xq7zz", 3011, 11},
          Case{"SRVC", "JOE", TestRepository::password("JOE"), 3013, 16},
          Case{"NOSUCH", "JOE", TestRepository::password("JOE"), 3013, 16},
          Case{"", "JOE", TestRepository::password("JOE"), 3013, 16}}) {
        SCOPED_TRACE(std::string(c.server) + "/" + c.user);
        RzDatastoreJop ds;
        try {
            ds.connect(c.server, c.user, c.password.c_str(), nullptr);
            // Reached only when connect threw nothing, so a case that expects an error fails here
            // if the logon is let in.
            EXPECT_EQ(c.error, 0u);
            EXPECT_EQ(ds.datastoreName(), "SRVA");
            EXPECT_EQ(ds.userName(), "JOE");
        } catch (const RzException& e) {
            EXPECT_EQ(e.errorId(), c.error);
            EXPECT_EQ(e.exceptionId(), c.exceptionId);
            // rfind with position 0 tests for a prefix. The blank after the number belongs to it:
            // without it, an expected 3011 would also accept a text that starts with FRN=30115.
            EXPECT_EQ(e.text().str().rfind("FRN=" + std::to_string(c.error) + " ", 0), 0u) << e.text().str();
            // No text of the exception may repeat the password. For NOBODY the password is the
            // single letter x, so that error's texts may not hold an x at all; keep this in mind
            // when rewording them.
            for (std::int32_t i = 0; i < e.textCount(); ++i)
                EXPECT_EQ(e.text(i).str().find(c.password), std::string::npos);
            EXPECT_FALSE(ds.isConnected());
        }
    }
}

TEST(Connect, FailedLogonLeavesTheDatastoreReusable) {
    TestRepository repo;
    RzDatastoreJop ds;
    // The same object is used to the end of the test: a refused logon must leave no half-open
    // state that would turn the later connect into 7002.
    EXPECT_EQ(errorOf([&] { ds.connect("SRVA", "JOE", "wrong", ""); }), 3011u);
    ds.disconnect();  // nothing to do, no throw
    ds.connect("SRVA", "JOE", TestRepository::password("JOE").c_str(), "");
    // A second connect on a live connection is refused even with the same valid logon; disconnect
    // has to come first.
    EXPECT_EQ(errorOf([&] { ds.connect("SRVA", "JOE", TestRepository::password("JOE").c_str(), ""); }), 7002u);
    ds.disconnect();
    EXPECT_EQ(errorOf([&] { ds.userName(); }), 7001u);
    // The logon itself is right here, so 7003 comes from the connect string: an empty one and a
    // null pointer are accepted, x=1 is not.
    EXPECT_EQ(errorOf([&] { ds.connect("SRVA", "JOE", TestRepository::password("JOE").c_str(), "x=1"); }), 7003u);
}

// A logon verified before is not hashed again, but only for the password it was made with.
TEST(Connect, APasswordChangedInTheStoreEndsTheOneVerifiedBefore) {
    TestRepository repo;
    const std::string old = TestRepository::password("JOE");
    auto connectAs = [](const std::string& password) {
        // The datastore is a temporary that is gone at the end of the statement, so each call is a
        // logon of its own and none meets 7002.
        return errorOf([&] { RzDatastoreJop().connect("SRVA", "JOE", password.c_str(), ""); });
    };
    EXPECT_EQ(connectAs(old), 0u);
    // The repeat is the logon that passwordMatches may answer from what this process verified
    // before; the change of password below has to defeat that.
    EXPECT_EQ(connectAs(old), 0u);
    {
        // The block ends the administration store's life before the next logon, so the logons
        // below meet the committed password and no open write transaction.
        rzadmin::Store store(repo.storePath("SRVA"), false);
        store.begin();
        // Keeping the count the same leaves only the salt and the hash to tell the new password
        // from the old. A memory of verified logons that looked at the password and the count
        // alone would still let the old one in.
        store.setPassword("JOE", "N3w-pass", 1000);  // the count the old hash was made with
        store.commit();
    }
    EXPECT_EQ(connectAs(old), 3011u);
    EXPECT_EQ(connectAs("N3w-pass"), 0u);
    // One character short of the password just verified: a near match must not profit from the
    // remembered logon.
    EXPECT_EQ(connectAs("N3w-pas"), 3011u);
}

TEST(Connect, ListsTheRegisteredDataSourcesInOrder) {
    TestRepository repo;
    RzDatastoreJop ds;
    std::unique_ptr<rzCollection> list(ds.listDataSources());
    std::vector<std::string> names;
    // Collection positions start at 1 and run up to and including count().
    for (std::int32_t i = 1; i <= list->count(); ++i) {
        std::unique_ptr<RzObject> e(list->elementAt(i));
        names.push_back(dynamic_cast<RzServerDef*>(e.get())->getName().str());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"SRVA", "SRVB", "SRVC"}));
}

TEST(Items, AttributesPartsAndChildrenRoundTrip) {
    TestRepository repo;
    auto joe = logon("JOE");
    // The length is given because the content holds a zero byte: built from the literal alone, the
    // string would end after "bin", 3 bytes in place of 7.
    std::string pid = addMail(*joe, "Quarterly report", std::string("bin\0ary", 7));
    EXPECT_EQ(pid.rfind("PvoEmail.", 0), 0u);

    auto ann = logon("ANN");
    std::unique_ptr<RzDDO> item(ann->createDDO(pid.c_str()));
    // Attributes, parts and part content are asked for by separate bits.
    item->retrieve(RZ_RETRIEVE_ATTRIBUTES | RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CONTENT);
    EXPECT_EQ(item->objectType(), "PvoEmail");
    EXPECT_EQ(text(*item, "FlPlnCmpntTtl"), "Quarterly report");
    EXPECT_EQ(text(*item, "Wendra"), "no");
    // An attribute that was never set comes back as null, not as an empty text.
    EXPECT_TRUE(item->getData(item->dataId("ATTR", "WendraID")).isNull());
    // addMail sets no access list: the item got PvoDocAcl, while its part, checked further down,
    // got DEFAULTACL. The two are kept apart.
    EXPECT_EQ(item->getProperty(item->propertyId("SYSROOTATTRS.ACLCODE")).asString(), "PvoDocAcl");
    EXPECT_EQ(item->getProperty(item->propertyId("RZSYS.CREATEDBY")).asString(), "JOE");
    rzCollection& parts = item->getData(item->dataId("RzParts")).asCollection();
    ASSERT_EQ(parts.count(), 1);
    auto* part = dynamic_cast<RzLobJop*>(parts.elementAt(1));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->getMimeType(), "application/vnd.ms-outlook");
    EXPECT_EQ(part->getPartNumber(), 7);
    EXPECT_EQ(part->getContent(), std::string("bin\0ary", 7));
    EXPECT_EQ(part->getProperty(part->propertyId("SYSROOTATTRS.ACLCODE")).asString(), "DEFAULTACL");

    // A configuration item with its children, stored in one add and found again.
    auto admin = logon("pvoadmin");
    std::unique_ptr<RzDDO> cfg(admin->createDDO("Pvoconfig", RZ_KIND_ITEM));
    setText(*cfg, "Pvokey", "SystemConfig");
    // The reference leads to the item's own collection, not to a copy: the children added through
    // it are stored by add() with no setData in between.
    rzCollection& kids = cfg->getData(cfg->dataId("Pvovalue")).asCollection();
    for (const char* v : {"LibSer#@#srv", "HostID#@#3"}) {
        RzDDO* child = admin->createChildDDO("Pvoconfig", "Pvovalue");
        // The child component and its attribute share the name Pvovalue. On the parent the plain
        // name finds the collection, on the child the ATTR name space finds the text.
        child->setData(child->dataId("ATTR", "Pvovalue"), RzAny(v));
        kids.addElement(child);
    }
    cfg->add();
    std::unique_ptr<RzDDO> again(ann->createDDO(cfg->pidString()));
    again->retrieve();
    rzCollection& got = again->getData(again->dataId("Pvovalue")).asCollection();
    ASSERT_EQ(got.count(), 2);
    // The children come back in the order they were added, so position 2 holds the second value of
    // the loop.
    EXPECT_EQ(text(*static_cast<RzDDO*>(got.elementAt(2)), "Pvovalue"), "HostID#@#3");
}

TEST(Items, ValuesAreConvertedAndCheckedWhenSet) {
    TestRepository repo;
    auto admin = logon("pvoadmin");
    std::unique_ptr<RzDDO> row(admin->createDDO("PvoSecInfo", RZ_KIND_ITEM));
    // A text is turned into the attribute's own type when it is set: "12" is read back below as
    // the long 12.
    row->setData(row->dataId("ATTR", "PvoAclCode"), RzAny("12"));
    row->setData(row->dataId("ATTR", "PvoRefCount"), RzAny(static_cast<std::int32_t>(3)));
    RzTimestamp stamp(2026, 12, 15, 3, 4, 5, 678000);
    row->setData(row->dataId("ATTR", "TIMESTAMP"), RzAny(stamp));
    EXPECT_EQ(errorOf([&] { row->setData(row->dataId("ATTR", "PvoAclCode"), RzAny("x")); }), 7090u);
    // The text is a number, but 70000 is above 32767, the most a 16-bit short holds. It is refused
    // and not cut down to 4464.
    EXPECT_EQ(errorOf([&] { row->setData(row->dataId("ATTR", "PvoRefCount"), RzAny("70000")); }), 7090u);
    EXPECT_EQ(
        errorOf([&] { row->setData(row->dataId("ATTR", "TIMESTAMP"), RzAny(RzTimestamp(2026, 13, 1, 0, 0, 0, 0))); }),
        7090u);
    // An id outside the item's data items has its own error, 7012, apart from 7090 for a value
    // that does not fit its attribute.
    EXPECT_EQ(errorOf([&] { row->setData(99, RzAny("x")); }), 7012u);
    // The refused calls must have left the earlier values alone: 12, 3 and the valid time stamp
    // are what is stored and read back.
    row->add();

    std::unique_ptr<RzDDO> back(admin->createDDO(row->pidString()));
    back->retrieve(RZ_RETRIEVE_ATTRIBUTES);
    EXPECT_EQ(back->getData(back->dataId("ATTR", "PvoAclCode")).asLong(), 12);
    EXPECT_EQ(back->getData(back->dataId("ATTR", "PvoRefCount")).asShort(), 3);
    RzTimestamp t = back->getData(back->dataId("ATTR", "TIMESTAMP")).asTimestamp();
    EXPECT_TRUE(t == stamp);
    EXPECT_EQ(t.fraction() / 1000, 678);

    std::unique_ptr<RzDDO> mail(admin->createDDO("PvoEmail", RZ_KIND_ITEM));
    // Nine characters are refused and the eight on the next line are accepted, so the limit is 8
    // and a text of exactly that length still fits. The error comes from setData, before anything
    // is stored.
    EXPECT_EQ(errorOf([&] { mail->setData(mail->dataId("ATTR", "Wendra"), RzAny("123456789")); }), 7091u);
    mail->setData(mail->dataId("ATTR", "Wendra"), RzAny("12345678"));
}

TEST(Items, DataItemsFollowTheDefinition) {
    TestRepository repo;
    auto joe = logon("JOE");
    std::unique_ptr<RzDDO> grouped(joe->createDDO("PvoGrouped", RZ_KIND_ITEM));
    // Data ids run from 1 to dataCount(), and the parts come last, after the attributes.
    ASSERT_EQ(grouped->dataCount(), 4);
    EXPECT_EQ(grouped->dataName(1), "Grp.Wendra");
    EXPECT_EQ(grouped->dataName(4), "RzParts");
    EXPECT_EQ(grouped->dataNameSpace(4), "PARTS");
    EXPECT_EQ(grouped->dataId("ATTR", "WendraID"), 2);  // a plain name finds the single grouped one
    // The parts live in the PARTS name space, so the same name asked for under ATTR finds nothing:
    // 0, not an exception.
    EXPECT_EQ(grouped->dataId("ATTR", "RzParts"), 0);
    EXPECT_EQ(grouped->getDataProperty(1, 1).asShort(), RZ_DATA_ATTRIBUTE);
    EXPECT_EQ(grouped->getDataProperty(4, 1).asShort(), RZ_DATA_PARTS);
    EXPECT_EQ(grouped->getDataProperty(2, 3).asLong(), 1000);

    std::unique_ptr<RzDDO> mis(joe->createDDO("PvoMisGroup", RZ_KIND_ITEM));
    EXPECT_EQ(mis->dataId("ATTR", "Wendra"), 1);
    std::unique_ptr<RzDDO> caseDiff(joe->createDDO("PvoCaseDiff", RZ_KIND_ITEM));
    EXPECT_EQ(caseDiff->dataId("ATTR", "Wendra"), 0);

    EXPECT_EQ(errorOf([&] { joe->createDDO("NoSuchType", RZ_KIND_ITEM); }), 7011u);
    // JopBASE can be made only as a part and PvoEmail only as an item. A known type with the wrong
    // kind gives 7003, an unknown type 7011.
    EXPECT_EQ(errorOf([&] { joe->createDDO("JopBASE", RZ_KIND_ITEM); }), 7003u);
    EXPECT_EQ(errorOf([&] { joe->createDDO("PvoEmail", RZ_KIND_PART); }), 7003u);
    EXPECT_EQ(errorOf([&] { joe->createDDO("not a pid"); }), 7004u);
    // createDDO checks only the form of a pid. That no such item exists shows at the first
    // retrieve, with 7010.
    std::unique_ptr<RzDDO> missing(joe->createDDO("PvoEmail.999"));
    EXPECT_EQ(errorOf([&] { missing->retrieve(); }), 7010u);
    EXPECT_EQ(errorOf([&] { grouped->setProperty(grouped->propertyId("RZSYS.PID"), RzAny("x")); }), 7094u);
}

TEST(Access, AclDecidesWhoRetrievesUpdatesDeletesAndFinds) {
    TestRepository repo;
    auto joe = logon("JOE");
    std::string pid = addMail(*joe, "secret");
    {
        std::unique_ptr<RzDDO> item(joe->createDDO(pid.c_str()));
        // Retrieving with the check-out bit also takes the lock, which update() needs; checkIn
        // gives it back.
        item->retrieve(RZ_RETRIEVE_ATTRIBUTES | RZ_RETRIEVE_CHECKOUT);
        item->setProperty(item->propertyId("SYSROOTATTRS.ACLCODE"), RzAny("PvoGroupOnlyAcl"));
        item->update();
        joe->checkIn(item.get());
    }

    auto eve = logon("EVE");
    std::unique_ptr<RzDDO> seen(eve->createDDO(pid.c_str()));
    // The refusal is 7020, no access, and not 7010, no such item.
    EXPECT_EQ(errorOf([&] { seen->retrieve(); }), 7020u);
    EXPECT_EQ(errorOf([&] { eve->checkOut(seen.get()); }), 7020u);
    EXPECT_EQ(errorOf([&] { seen->del(); }), 7020u);
    // The call takes a bare pointer, so the pair named End closes the list. A MAX_RESULTS of 0
    // sets no limit: JOE's query below still finds his item. The value may be a text, as here, or
    // a number.
    RzNVPair options[] = {RzNVPair("MAX_RESULTS", RzAny("0")),
                          RzNVPair("RETRIEVE_OPTION", RzAny(static_cast<std::int32_t>(2050))), RzNVPair("End")};
    // A query does not fail over items the user may not retrieve; it leaves them out. Both users
    // ask the same question and get 0 and 1 results.
    EXPECT_EQ(eve->evaluate("/PvoEmail", RZ_QUERY_PATH, options).asCollection().count(), 0);
    EXPECT_EQ(joe->evaluate("/PvoEmail", RZ_QUERY_PATH, options).asCollection().count(), 1);

    // G1 members may not give the ACL away (no ItemSetSysAttr there); an administrator may.
    std::unique_ptr<RzDDO> item(joe->createDDO(pid.c_str()));
    joe->checkOut(item.get());
    // Property 1 is the access list, set by name further up. Setting it succeeds for anybody; the
    // privilege is checked in update().
    item->setProperty(1, RzAny("PvoDocAcl"));
    EXPECT_EQ(errorOf([&] { item->update(); }), 7020u);
    // The refused update kept JOE's lock. Without this check-in the administrator's check-out
    // below would fail with 7030.
    joe->checkIn(item.get());
    auto admin = logon("pvoadmin");
    std::unique_ptr<RzDDO> adminItem(admin->createDDO(pid.c_str()));
    admin->checkOut(adminItem.get());
    adminItem->setProperty(1, RzAny("PvoDocAcl"));
    adminItem->update();
    admin->checkIn(adminItem.get());
    // The same object on EVE's open connection, refused above, now works: access is judged by the
    // list as it is at the call, with no new logon.
    seen->retrieve();
    EXPECT_EQ(text(*seen, "FlPlnCmpntTtl"), "secret");
    EXPECT_EQ(eve->evaluate("/PvoEmail", RZ_QUERY_PATH, options).asCollection().count(), 1);

    // ANN may read and change but not give away the ACL (no ItemSetSysAttr on the document list).
    auto ann = logon("ANN");
    std::unique_ptr<RzDDO> annItem(ann->createDDO(pid.c_str()));
    ann->checkOut(annItem.get());
    annItem->setProperty(1, RzAny("PvoPublicReadAcl"));
    EXPECT_EQ(errorOf([&] { annItem->update(); }), 7020u);
    // Reading again drops the refused list from the object. Otherwise the next update would try to
    // store it once more and fail with 7020 although only the title was changed.
    annItem->retrieve();
    setText(*annItem, "FlPlnCmpntTtl", "changed by ANN");
    annItem->update();
    ann->checkIn(annItem.get());

    // Bookkeeping items are for administrators only.
    EXPECT_EQ(errorOf([&] { std::unique_ptr<RzDDO>(ann->createDDO("PvoSecList", RZ_KIND_ITEM))->add(); }), 7020u);
}

TEST(Transactions, RollbackUndoesItemsAclsAndCheckouts) {
    TestRepository repo;
    auto admin = logon("pvoadmin");
    std::string kept = addMail(*admin, "kept");
    RzAuthorizationMgmtJop* auth = admin->datastoreDef()->extension()->authorizationMgmt();

    admin->startTransaction();
    // Transactions do not nest. The refused call leaves the first one open, and the work below
    // belongs to it.
    EXPECT_EQ(errorOf([&] { admin->startTransaction(); }), 7060u);
    addMail(*admin, "gone");
    RzPrivilegeSetJop set;
    set.setName("$JopPvoPS261215030405123");
    set.addPrivilege("ItemQuery");
    auth->addPrivilegeSet(&set);
    std::unique_ptr<RzDDO> item(admin->createDDO(kept.c_str()));
    admin->checkOut(item.get());
    admin->rollback();

    RzNVPair options[] = {RzNVPair("MAX_RESULTS", RzAny(static_cast<std::int32_t>(0))), RzNVPair("End")};
    EXPECT_EQ(admin->evaluate("/PvoEmail", RZ_QUERY_PATH, options).asCollection().count(), 1);
    // A privilege set that is not there is answered with a null pointer, not with an exception.
    EXPECT_EQ(std::unique_ptr<RzPrivilegeSetJop>(auth->retrievePrivilegeSet(set.getName())), nullptr);
    auto joe = logon("JOE");
    std::unique_ptr<RzDDO> joeItem(joe->createDDO(kept.c_str()));
    // The administrator is still connected, so the check-out can only succeed because the rollback
    // removed the lock, not because its holder has gone.
    joe->checkOut(joeItem.get());  // the rolled-back check-out holds nothing
    admin->commit();               // no transaction: no effect
}

TEST(Checkout, SecondConnectionIsRefusedUntilCheckIn) {
    TestRepository repo;
    auto joe = logon("JOE");
    std::string pid = addMail(*joe, "locked");
    auto ann = logon("ANN");
    std::unique_ptr<RzDDO> mine(joe->createDDO(pid.c_str()));
    std::unique_ptr<RzDDO> theirs(ann->createDDO(pid.c_str()));
    joe->checkOut(mine.get());
    joe->checkOut(mine.get());  // again: no effect
    EXPECT_EQ(errorOf([&] { ann->checkOut(theirs.get()); }), 7030u);
    theirs->retrieve();  // reading is allowed
    EXPECT_EQ(theirs->getProperty(theirs->propertyId("RZSYS.CHECKEDOUTBY")).asString(), "JOE");
    setText(*theirs, "Wendra", "yes");
    EXPECT_EQ(errorOf([&] { theirs->update(); }), 7030u);
    EXPECT_EQ(errorOf([&] { theirs->del(); }), 7030u);
    // Only the holder can check in; anybody else gets the same 7030 as for an update.
    EXPECT_EQ(errorOf([&] { ann->checkIn(theirs.get()); }), 7030u);

    // The same user on a second connection is another holder.
    auto joe2 = logon("JOE");
    std::unique_ptr<RzDDO> other(joe2->createDDO(pid.c_str()));
    EXPECT_EQ(errorOf([&] { joe2->checkOut(other.get()); }), 7030u);

    // Update needs the lock of this connection.
    mine->retrieve();
    setText(*mine, "Wendra", "yes");
    mine->update();
    joe->checkIn(mine.get());
    // 7031 says that nobody holds the item, 7030 that another connection does. Even the last
    // holder has to check out again before an update.
    EXPECT_EQ(errorOf([&] { mine->update(); }), 7031u);
    ann->checkOut(theirs.get());
    ann.reset();  // a connection that goes releases its locks
    joe2->checkOut(other.get());
}

TEST(Items, UpdateAddsAndRemovesPartsAndReadsClientFiles) {
    TestRepository repo;
    testsupport::TempDir dir;
    auto joe = logon("JOE");
    std::string pid = addMail(*joe, "parts", "first");

    // An unreadable client file fails the whole add.
    std::unique_ptr<RzDDO> broken(joe->createDDO("PvoEmail", RZ_KIND_ITEM));
    auto* missing = dynamic_cast<RzLobJop*>(joe->createDDO("JopBASE", RZ_KIND_PART));
    // Only the path is noted here, and a file that is absent raises nothing yet. It is read when
    // the item is stored, so it has to be there at that time.
    missing->setContentFromFile(dir.file("absent.msg").c_str());
    broken->getData(broken->dataId("RzParts")).asCollection().addElement(missing);
    EXPECT_EQ(errorOf([&] { broken->add(); }), 7081u);
    // Still empty: the failed add left the item without a pid.
    EXPECT_EQ(broken->pidString(), "");

    std::unique_ptr<RzDDO> item(joe->createDDO(pid.c_str()));
    item->retrieve(RZ_RETRIEVE_ATTRIBUTES | RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CHECKOUT);
    RzAny parts = item->getData(item->dataId("RzParts"));
    testsupport::writeFile(dir.file("second.txt"), "second");
    auto* second = dynamic_cast<RzLobJop*>(joe->createDDO("JopBASE", RZ_KIND_PART));
    second->setContentFromFile(dir.file("second.txt").c_str());
    second->setPartNumber(7);
    parts.asCollection().addElement(second);
    item->setData(item->dataId("RzParts"), parts);
    item->update();

    item->retrieve(RZ_RETRIEVE_ATTRIBUTES | RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CONTENT);
    rzCollection& now = item->getData(item->dataId("RzParts")).asCollection();
    ASSERT_EQ(now.count(), 2);
    EXPECT_EQ(dynamic_cast<RzLobJop*>(now.elementAt(2))->getContent(), "second");
    EXPECT_EQ(dynamic_cast<RzLobJop*>(now.elementAt(2))->getPartNumber(), 7);

    // Dropping the first part from the collection set back removes it.
    delete now.removeElementAt(1);
    item->setData(item->dataId("RzParts"), item->getData(item->dataId("RzParts")));
    item->update();
    item->retrieve();
    ASSERT_EQ(item->getData(item->dataId("RzParts")).asCollection().count(), 1);
    // The collection is fetched anew, since the reference taken before the last retrieve may no
    // longer be the item's current one.
    auto* left = dynamic_cast<RzLobJop*>(item->getData(item->dataId("RzParts")).asCollection().elementAt(1));
    left->writeContentToFile(dir.file("out.txt").c_str());
    EXPECT_EQ(testsupport::readFile(dir.file("out.txt")), "second");

    // A part with a list of its own that lacks ItemDeletePart stays.
    auto admin = logon("pvoadmin");
    std::unique_ptr<RzDDO> adminItem(admin->createDDO(pid.c_str()));
    // JOE's lock has to go before the administrator's retrieve with check-out; otherwise that call
    // would be refused with 7030.
    joe->checkIn(item.get());
    adminItem->retrieve(RZ_RETRIEVE_ATTRIBUTES | RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CHECKOUT);
    auto* part = static_cast<RzDDO*>(adminItem->getData(adminItem->dataId("RzParts")).asCollection().elementAt(1));
    part->setProperty(part->propertyId("SYSROOTATTRS.ACLCODE"), RzAny("PvoPartAcl"));
    adminItem->update();
    admin->checkIn(adminItem.get());
    item->retrieve(RZ_RETRIEVE_ATTRIBUTES | RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CHECKOUT);
    delete item->getData(item->dataId("RzParts")).asCollection().removeElementAt(1);
    item->setData(item->dataId("RzParts"), item->getData(item->dataId("RzParts")));
    // JOE holds the lock and may change the item, yet the part's own list decides on its removal
    // and refuses the whole update with 7020.
    EXPECT_EQ(errorOf([&] { item->update(); }), 7020u);
}

// An ACL change retrieves the parts with their content and marks it changed: the bytes are
// written back as stored, whether or not they were read in between, and read when asked for.
TEST(Items, ContentMarkedChangedIsWrittenBackAsStored) {
    TestRepository repo;
    // Three times kContentChunk (1 << 20 bytes), so the content takes several chunks on its way in
    // and out.
    std::string bytes(3 << 20, '\0');
    // The bytes vary and include zeros: positions 0 to 3 hold 0, 16, 32 and 49.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
    auto admin = logon("pvoadmin");
    std::string pid = addMail(*admin, "large", bytes);
    // The second pass works on what the first one wrote back, so a loss in the unread case would
    // show in both.
    for (bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst);
        std::unique_ptr<RzDDO> item(admin->createDDO(pid.c_str()));
        item->retrieve(RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CHECKOUT | RZ_RETRIEVE_CONTENT);
        auto* part = dynamic_cast<RzLobJop*>(item->getData(item->dataId("RzParts")).asCollection().elementAt(1));
        ASSERT_NE(part, nullptr);
        if (readFirst) {
            EXPECT_EQ(part->getContent(), bytes);
        }
        part->setContentChanged();
        // Each pass stores a different list and checks it below together with the bytes, so both
        // the property and the content must come through the same update.
        part->setProperty(part->propertyId("SYSROOTATTRS.ACLCODE"), RzAny(readFirst ? "PvoPartAcl" : "DEFAULTACL"));
        item->update();
        admin->checkIn(item.get());

        // A new object is used so that the comparison reads the stored bytes and not those the
        // first object may still hold.
        std::unique_ptr<RzDDO> again(admin->createDDO(pid.c_str()));
        again->retrieve(RZ_RETRIEVE_PARTS | RZ_RETRIEVE_CONTENT);
        auto* stored = dynamic_cast<RzLobJop*>(again->getData(again->dataId("RzParts")).asCollection().elementAt(1));
        EXPECT_EQ(stored->getContent(), bytes);
        EXPECT_EQ(stored->getProperty(stored->propertyId("SYSROOTATTRS.ACLCODE")).asString(),
                  readFirst ? "PvoPartAcl" : "DEFAULTACL");
    }
}
