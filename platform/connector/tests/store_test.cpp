/*
 * Exercises a SQLite-backed document store through its connector and administration interfaces,
 * with GoogleTest. A test builds a temporary repository or directory, logs on as named users, and
 * judges the outcome by rows counted afterwards and by numeric error ids. Cases about several
 * processes run a lambda in a forked child that logs on by itself and answers through its exit
 * status, because a GoogleTest failure recorded in the child would not reach the parent. What
 * passes between connections passes through the store, so the order of logon, transaction, commit
 * and release inside a test is part of what it checks. Armed faults and environment variables
 * outlive a single call, so tests clear or unset them when done.
 */
#include "platform/connector/rz.h"
#include "platform/connector/rzerrors.h"
#include "platform/connector/rzstoreadmin.h"
#include "testsupport/process.h"
#include "testsupport/connectorfixture.h"
#include "testsupport/repository.h"
#include "testsupport/smalldisk.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

using testsupport::errorOf;
using testsupport::logon;
using testsupport::TestRepository;

namespace {

// Returns the pid as a string copy that outlives the DDO, so a caller can build a new DDO for the
// same document on another connection or in a child process.
std::string addDocument(RzDatastoreJop& ds, const char* name) {
    std::unique_ptr<RzDDO> item(ds.createDDO("PvoDocument", RZ_KIND_ITEM));
    item->setData(item->dataId("ATTR", "FlPlnCmpntNm"), RzAny(name));
    item->add();
    return item->pidString().str();
}

// The options array is passed without a length, so the pair named End closes it. A MAX_RESULTS of
// 0 does not cut the result to nothing: counts of 2 and 3 come back through here.
std::int32_t countOf(RzDatastoreJop& ds, const char* query) {
    RzNVPair options[] = {RzNVPair("MAX_RESULTS", RzAny("0")), RzNVPair("End")};
    return ds.evaluate(query, RZ_QUERY_PATH, options).asCollection().count();
}

// Runs f in a child process with its own connections; returns its exit status.
int inChild(const std::function<int()>& f) {
    // The child starts with a copy of the parent's memory, open connections included. SQLite
    // handles must not be used across a fork, so f has to log on afresh; captured plain values
    // such as a pid string are fine to read.
    pid_t pid = ::fork();
    if (pid == 0) {
        // Stays 99 when f throws, which keeps an unexpected exception apart from the 0, 1 and 2
        // that the lambdas return themselves.
        int rc = 99;
        try {
            // The result leaves through _exit, which runs no destructors or exit handlers, so the
            // copied connections of the parent are not closed from the child and the remaining
            // tests do not run twice.
            rc = f();
        } catch (...) {}
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which matches no expected status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The parent holds a checkout while the child adds a document of its own. This shows that ordinary
// writes from two processes mix, while a checkout on one document shuts out the other user with
// 7030.
TEST(Processes, TwoProcessesShareOneStore) {
    TestRepository repo;
    auto joe = logon("JOE");
    std::string pid = addDocument(*joe, "from the parent");
    std::unique_ptr<RzDDO> item(joe->createDDO(pid.c_str()));
    joe->checkOut(item.get());

    int rc = inChild([&] {
        auto ann = logon("ANN");
        addDocument(*ann, "from the child");
        std::unique_ptr<RzDDO> theirs(ann->createDDO(pid.c_str()));
        // Only the expected error becomes 0. A checkout that succeeds or fails with another id
        // gives 1, and a failure in the lines before it gives 99.
        return errorOf([&] { ann->checkOut(theirs.get()); }) == 7030 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    // One document from the parent and one from the child, read over a connection that was open
    // before the child wrote.
    EXPECT_EQ(countOf(*joe, "/PvoDocument"), 2);

    // A transaction of one process holds the writers of another until it ends; readers go on.
    joe->checkIn(item.get());
    // From here until the commit, new documents are visible only inside this transaction.
    joe->startTransaction();
    addDocument(*joe, "uncommitted");
    // The child must still count 2, since the third document is not committed, and must get its
    // answer without waiting for the transaction to end.
    rc = inChild([&] { return countOf(*logon("ANN"), "/PvoDocument") == 2 ? 0 : 1; });
    EXPECT_EQ(rc, 0);
    joe->commit();
    // A new child sees all 3 once the commit is done, so the 2 before it came from the open
    // transaction and not from a stale read.
    EXPECT_EQ(inChild([&] { return countOf(*logon("ANN"), "/PvoDocument") == 3 ? 0 : 1; }), 0);
}

TEST(Processes, LocksOfAProcessThatDiedAreVoid) {
    TestRepository repo;
    std::string pid = addDocument(*logon("JOE"), "abandoned");
    int rc = inChild([&] {
        auto ann = logon("ANN");
        std::unique_ptr<RzDDO> item(ann->createDDO(pid.c_str()));
        // The checkout comes before the transaction starts, so it is stored on its own. Taken
        // inside the transaction, it would vanish with the uncommitted work and the test would say
        // nothing about locks left by a dead process.
        ann->checkOut(item.get());
        ann->startTransaction();
        addDocument(*ann, "never committed");
        ::_exit(0);  // no disconnect, no rollback
        // Not reached, but it gives the lambda the int return type that inChild needs.
        return 1;
    });
    ASSERT_EQ(rc, 0);
    auto joe = logon("JOE");
    std::unique_ptr<RzDDO> item(joe->createDDO(pid.c_str()));
    // Passing means not throwing: ANN's checkout is still recorded, but the process that made it
    // is gone.
    joe->checkOut(item.get());
    // Only "abandoned" counts; the document from the unfinished transaction was never committed.
    EXPECT_EQ(countOf(*joe, "/PvoDocument"), 1);
}

TEST(Processes, AWriterWaitsForTheLockThenGivesUp) {
    TestRepository repo;
    // A registry line with a short lock wait for SRVA.
    std::string store = repo.storePath("SRVA");
    // A registry line holds the data source name, the store path and the lock wait, separated by
    // tabs. It is written before the first logon so that both connections are opened under the
    // short wait.
    testsupport::writeFile(repo.registry(), "SRVA\t" + store + "\t200\n");
    auto joe = logon("JOE");
    joe->startTransaction();
    addDocument(*joe, "holding the write lock");
    int rc = inChild([&] {
        auto ann = logon("ANN");  // logons and reads do not wait
        // Status 1 means the uncommitted document was visible, status 2 below means the blocked
        // write did not end in 7070, so the exit status tells which half went wrong.
        if (countOf(*ann, "/PvoDocument") != 0) return 1;
        return errorOf([&] { addDocument(*ann, "blocked"); }) == 7070 ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
    joe->rollback();
}

TEST(FaultHook, ANamedOperationFailsTheNextTimes) {
    TestRepository repo;
    auto joe = logon("JOE");
    std::string pid = addDocument(*joe, "fault");
    std::unique_ptr<RzDDO> item(joe->createDDO(pid.c_str()));
    // Armed for two calls: the next two checkouts fail with 7030 without the document being
    // locked, and the third goes through.
    RzFaultHook::arm("checkOut", 7030, 2);
    EXPECT_EQ(errorOf([&] { joe->checkOut(item.get()); }), 7030u);
    EXPECT_EQ(errorOf([&] { joe->checkOut(item.get()); }), 7030u);
    joe->checkOut(item.get());
    // Without a count the fault strikes once, so the update after the catch block succeeds on the
    // same item.
    RzFaultHook::arm("update", 7080);
    try {
        item->update();
        ADD_FAILURE();
    } catch (const RzException& e) {
        // An armed error id is raised as the exception class that belongs to it: 7080 arrives as a
        // storage exception with class id 27 and at least one recorded location.
        EXPECT_EQ(e.exceptionId(), 27);
        EXPECT_EQ(e.name(), "RzStorageException");
        EXPECT_GE(e.locationCount(), 1);
    }
    item->update();
    // Five failures are armed and none used, so clear has to bring the remaining count from 5 to
    // 0. The logon that follows would otherwise fail with 3013.
    RzFaultHook::arm("connect", 3013, 5);
    RzFaultHook::clear();
    EXPECT_EQ(RzFaultHook::remaining("connect"), 0);
    logon("ANN");

    // Programs take their faults from RZ_FAULTS.
    ::setenv("RZ_FAULTS", "connect:3011:1,evaluate:7070:2:1", 1);
    // Entries are separated by commas and read as operation, error id, number of failures and,
    // optionally, calls to let through first. So evaluate:7070:2:1 passes one call and then fails
    // two.
    RzFaultHook::loadFromEnvironment();
    ::unsetenv("RZ_FAULTS");
    EXPECT_EQ(errorOf([&] { logon("ANN"); }), 3011u);
    // Still 2, because the failed logon used up only the connect entry and nothing has been
    // evaluated yet.
    EXPECT_EQ(RzFaultHook::remaining("evaluate"), 2);
    EXPECT_EQ(countOf(*joe, "/PvoDocument"), 1);  // the first call goes through
    EXPECT_EQ(errorOf([&] { countOf(*joe, "/PvoDocument"); }), 7070u);
    // One evaluate failure is still armed here, since only one of the two was used. Without this
    // call the next count would fail with 7070.
    RzFaultHook::clear();
    EXPECT_EQ(countOf(*joe, "/PvoDocument"), 1);
}

// A full disk is said as such, naming the store, not as an unknown data source or a storage
// error: at a logon (its first read makes the store's shared-memory index) and at a write.
TEST(Storage, AFullDiskIsSaidAsSuchAtTheLogonAndAtAWrite) {
    TestRepository repo;
    testsupport::SmallDisk disk(8 << 20);
    // Where the small disk cannot be set up, the test is skipped with the reason instead of
    // failing.
    if (!disk.ok()) GTEST_SKIP() << disk.why();
    // The path returned here is the one the error text has to name, so it is kept for the check
    // below.
    const std::string store = disk.takeStore("SRVA");
    // Runs f and demands the disk-full error. A call that returns normally counts as a failure
    // too, so an error that gets swallowed is noticed.
    const auto expectFull = [&](const std::function<void()>& f) {
        try {
            f();
            ADD_FAILURE() << "no exception";
        } catch (const RzException& e) {
            EXPECT_EQ(e.errorId(), rzerr::kDiskFull);
            EXPECT_EQ(e.exceptionId(), 27);
            EXPECT_NE(e.text(1).str().find(store), std::string::npos) << e.text(1).str();
        }
    };
    disk.fill();
    expectFull([] { logon("JOE"); });
    disk.empty();
    auto joe = logon("JOE");
    // Filled again only after the logon has succeeded, so that the shortage strikes the write and
    // not the connection.
    disk.fill();
    expectFull([&] { addDocument(*joe, "Kept?"); });
    disk.empty();
    addDocument(*joe, "Stored");  // the failed write left the store usable
    // The refused document must leave no trace, while the one written after space was freed must
    // be there.
    EXPECT_EQ(countOf(*joe, "/PvoDocument[@FlPlnCmpntNm = \"Kept?\"]"), 0);
    EXPECT_EQ(countOf(*joe, "/PvoDocument[@FlPlnCmpntNm = \"Stored\"]"), 1);
}

TEST(Admin, AclsAndPrivilegeSetsAreCheckedWhenStored) {
    TestRepository repo;
    auto admin = logon("pvoadmin");
    RzAuthorizationMgmtJop* auth = admin->datastoreDef()->extension()->authorizationMgmt();
    std::unique_ptr<RzPrivilegeSetJop> read(auth->retrievePrivilegeSet("PvoReadPS"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getCode(), 2);
    // Taking out a privilege that the set does not hold is an error, not a silent success.
    EXPECT_EQ(errorOf([&] { read->removePrivilege("ItemDelete"); }), 3767u);

    RzAccessControlListJop acl;
    acl.setName("$JopPvoAcl261215030405123");
    acl.setDescription("Pvo ACL $JopPvoAcl261215030405123");
    RzACLData entry;
    entry.setUserName("JopPUBLC");
    entry.setEntryKind(RZ_ENTRY_PUBLIC);
    entry.setPrivilegeSet(*read);
    acl.addEntry(entry);
    // The ACL object itself refuses a second identical entry, before anything is sent to the
    // store.
    EXPECT_EQ(errorOf([&] { acl.addEntry(entry); }), 7043u);
    auth->addAccessControlList(&acl);
    // The code is filled in on the caller's object when the ACL is stored, and is used to read it
    // back.
    EXPECT_GT(acl.getCode(), 5);
    std::unique_ptr<RzAccessControlListJop> back(auth->retrieveAccessControlList(acl.getCode()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getName(), acl.getName());
    ASSERT_EQ(back->getEntries()->count(), 1);
    // Collections count from 1, so elementAt(1) is the first and here the only entry.
    EXPECT_EQ(static_cast<RzACLData*>(back->getEntries()->elementAt(1))->getPrivilegeSet()->getName(), "PvoReadPS");
    EXPECT_EQ(errorOf([&] { auth->addAccessControlList(&acl); }), 7040u);

    struct Case {
        const char* name;
        std::int16_t kind;
        std::int32_t privSet;
        std::uint32_t error;
    };
    // Each row has one fault. The first three have names that are refused with 7092; "Fresh" is an
    // acceptable name, so the fourth fails for its entry kind with 7090 and the fifth for a
    // privilege set code that matches no set, with 7014.
    for (const Case& c : {Case{"TempAcl", 3, 2, 7092}, Case{"DEFAULTACL", 3, 2, 7092}, Case{"a:b", 3, 2, 7092},
                          Case{"Fresh", 2, 2, 7090}, Case{"Fresh", 3, -1, 7014}}) {
        SCOPED_TRACE(c.name);
        RzAccessControlListJop bad;
        bad.setName(c.name);
        RzACLData e;
        e.setUserName("JopPUBLC");
        e.setEntryKind(c.kind);
        RzPrivilegeSetJop set;
        // The set is given by code alone, without a name, so the code is what the store has to
        // look up.
        set.setCode(c.privSet);
        e.setPrivilegeSet(set);
        bad.addEntry(e);
        EXPECT_EQ(errorOf([&] { auth->addAccessControlList(&bad); }), c.error);
    }

    // In use: refused; unused: gone. The privilege sets stay.
    std::unique_ptr<RzAccessControlListJop> docAcl(auth->retrieveAccessControlList("PvoDocAcl"));
    EXPECT_EQ(errorOf([&] { auth->deleteAccessControlList(docAcl.get()); }), 7041u);
    // The ACL stored above still has an entry with this privilege set, so this attempt has to come
    // before that ACL is deleted.
    EXPECT_EQ(errorOf([&] { auth->deletePrivilegeSet(read.get()); }), 7042u);
    auth->deleteAccessControlList(&acl);
    // An ACL that is not found comes back as null, unlike an unknown item type, which raises 7011.
    // DEFAULTACL reads as null as well, although relations name it as their default.
    EXPECT_EQ(std::unique_ptr<RzAccessControlListJop>(auth->retrieveAccessControlList(acl.getName())), nullptr);
    EXPECT_EQ(std::unique_ptr<RzAccessControlListJop>(auth->retrieveAccessControlList("DEFAULTACL")), nullptr);

    RzPrivilegeSetJop made;
    made.setName("$JopPvoPS261215030405123");
    made.addPrivilege("ItemQuery");
    made.addPrivilege("ItemFly");
    // Adding an unknown privilege to the object is accepted; the name is checked when the set is
    // stored. The refusal leaves the object usable, so it is stored once the bad name is removed.
    EXPECT_EQ(errorOf([&] { auth->addPrivilegeSet(&made); }), 7093u);
    made.removePrivilege("ItemFly");
    auth->addPrivilegeSet(&made);
    EXPECT_EQ(made.getCode(), 7);
    std::unique_ptr<rzCollection> sets(auth->listPrivilegeSets());
    EXPECT_EQ(sets->count(), 7);
    // The caller owns the elements of the returned collection as well as the collection, and has
    // to delete them one by one.
    for (std::int32_t i = 1; i <= sets->count(); ++i) delete sets->elementAt(i);

    // Writes need an administrator; reads do not.
    auto joe = logon("JOE");
    RzAuthorizationMgmtJop* joeAuth = joe->datastoreDef()->extension()->authorizationMgmt();
    EXPECT_EQ(errorOf([&] { joeAuth->deletePrivilegeSet(&made); }), 7021u);
    EXPECT_NE(std::unique_ptr<RzPrivilegeSetJop>(joeAuth->retrievePrivilegeSet("NoPrivs")), nullptr);
}

// An ACL read back holds its entries in their order, each with its privilege set as that set
// reads by itself: privileges in their order, none for a set without privileges.
TEST(Admin, AnAclReadsBackWithEveryEntrysPrivilegeSet) {
    TestRepository repo;
    auto admin = logon("pvoadmin");
    RzAuthorizationMgmtJop* auth = admin->datastoreDef()->extension()->authorizationMgmt();
    RzPrivilegeSetJop wide;
    wide.setName("WideReadPS");
    wide.setDescription("read and query");
    // The names are deliberately not in alphabetical order, so a read that sorted them would fail
    // the last check of this test.
    for (const char* p : {"ItemQuery", "ItemSetSysAttr", "ItemDeletePart"}) wide.addPrivilege(p);
    auth->addPrivilegeSet(&wide);

    struct Entry {
        const char* user;
        std::int16_t kind;
        const char* set;
    };
    // The middle entry uses a set without privileges, which would expose a read that drops such an
    // entry or gives it the privileges of its neighbour. The users are not in alphabetical order
    // either.
    const std::vector<Entry> entries{{"JOE", RZ_ENTRY_USER, "WideReadPS"},
                                     {"JopPUBLC", RZ_ENTRY_PUBLIC, "NoPrivs"},
                                     {"ANN", RZ_ENTRY_USER, "PvoReadPS"}};
    RzAccessControlListJop acl;
    acl.setName("ThreeEntryAcl");
    for (const Entry& e : entries) {
        std::unique_ptr<RzPrivilegeSetJop> set(auth->retrievePrivilegeSet(e.set));
        ASSERT_NE(set, nullptr) << e.set;
        RzACLData entry;
        entry.setUserName(e.user);
        entry.setEntryKind(e.kind);
        entry.setPrivilegeSet(*set);
        acl.addEntry(entry);
    }
    auth->addAccessControlList(&acl);

    std::unique_ptr<RzAccessControlListJop> back(auth->retrieveAccessControlList(acl.getCode()));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->getEntries()->count(), 3);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].user);
        // The table counts from 0 and the collection from 1: i = 0 is compared with elementAt(1).
        auto* entry = static_cast<RzACLData*>(back->getEntries()->elementAt(static_cast<std::int32_t>(i + 1)));
        std::unique_ptr<RzPrivilegeSetJop> alone(auth->retrievePrivilegeSet(entries[i].set));
        EXPECT_EQ(entry->getUserName(), entries[i].user);
        EXPECT_EQ(entry->getEntryKind(), entries[i].kind);
        EXPECT_EQ(entry->getPrivilegeSet()->getCode(), alone->getCode());
        EXPECT_EQ(entry->getPrivilegeSet()->getName(), alone->getName());
        EXPECT_EQ(entry->getPrivilegeSet()->getDescription(), alone->getDescription());
        EXPECT_EQ(entry->getPrivilegeSet()->privileges(), alone->privileges());
    }
    std::unique_ptr<RzPrivilegeSetJop> widened(auth->retrievePrivilegeSet("WideReadPS"));
    // The loop only compares two reads with each other, so both could be wrong in the same way.
    // This compares the order with the literal names.
    EXPECT_EQ(widened->privileges(), (std::vector<std::string>{"ItemQuery", "ItemSetSysAttr", "ItemDeletePart"}));
}

TEST(Admin, GroupsDefinitionsAndMimeTypes) {
    TestRepository repo;
    auto admin = logon("pvoadmin");
    auto joe = logon("JOE");
    // Each element is put in a unique_ptr as it is fetched, since the caller has to free it, and
    // its text is copied out before it goes.
    auto groupsOf = [](RzDatastoreJop& ds, const char* user) {
        std::unique_ptr<rzCollection> groups(ds.userMgmt()->listGroupsForUser(user));
        std::vector<std::string> names;
        for (std::int32_t i = 1; i <= groups->count(); ++i) {
            std::unique_ptr<RzObject> g(groups->elementAt(i));
            names.push_back(static_cast<RzString*>(g.get())->str());
        }
        return names;
    };
    // The user name is given in lower case and still finds JOE. An administrator may ask about
    // other users, while JOE may ask only about himself and gets 7021 for ANN.
    EXPECT_EQ(groupsOf(*admin, "joe"), (std::vector<std::string>{"G1", "G2"}));
    EXPECT_EQ(groupsOf(*admin, "ANN"), std::vector<std::string>{});
    EXPECT_EQ(groupsOf(*joe, "JOE"), (std::vector<std::string>{"G1", "G2"}));
    EXPECT_EQ(errorOf([&] { groupsOf(*joe, "ANN"); }), 7021u);
    EXPECT_EQ(errorOf([&] { groupsOf(*admin, "NOBODY"); }), 7016u);

    std::unique_ptr<RzItemTypeDefJop> email(joe->datastoreDef()->retrieveEntity("PvoEmail"));
    EXPECT_EQ(email->getClassification(), RZ_CLASS_DOCUMENT);
    EXPECT_EQ(email->getItemTypeACLName(), "PvoDocAcl");
    EXPECT_EQ(email->getItemTypeACLCode(), 3);
    std::unique_ptr<rzCollection> rels(email->retrieveItemTypeRelations());
    ASSERT_EQ(rels->count(), 1);
    std::unique_ptr<RzObject> rel(rels->elementAt(1));
    EXPECT_EQ(static_cast<RzItemTypeRelationDefJop*>(rel.get())->getDefaultACLName(), "DEFAULTACL");
    EXPECT_EQ(errorOf([&] { joe->datastoreDef()->retrieveEntity("Nope"); }), 7011u);

    std::vector<std::string> documents;
    std::unique_ptr<rzCollection> all(joe->listEntities());
    for (std::int32_t i = 1; i <= all->count(); ++i) {
        std::unique_ptr<RzObject> e(all->elementAt(i));
        auto* def = dynamic_cast<RzItemTypeDefJop*>(e.get());
        // The list holds entities other than documents, so each one is cast with a check and then
        // filtered by its classification.
        if (def && def->getClassification() == RZ_CLASS_DOCUMENT) documents.push_back(def->getName().str());
    }
    EXPECT_EQ(documents.size(), 9u);
    std::int32_t count = 0;
    // The count comes back through the reference argument, and the array belongs to the caller.
    std::unique_ptr<RzString[]> attrs(joe->listEntityAttrNames("PvoGrouped", count));
    ASSERT_EQ(count, 3);
    // This is a plain array counted from 0, so it is the second of the three names. An attribute
    // inside a group is listed with the group name in front.
    EXPECT_EQ(attrs[1], "Grp.WendraID");

    RzDatastoreAdminJop mimeAdmin(joe.get());
    std::unique_ptr<rzCollection> mimes(mimeAdmin.mimeTypeMgmt()->listMimeTypes());
    ASSERT_EQ(mimes->count(), 11);
    std::unique_ptr<RzObject> first(mimes->elementAt(1));
    EXPECT_EQ(static_cast<RzMimeTypeDefJop*>(first.get())->getSuffixes(), "txt,text,log");
    // Starts at 2 because the first element is already owned by the unique_ptr above; starting at
    // 1 would delete it twice.
    for (std::int32_t i = 2; i <= mimes->count(); ++i) delete mimes->elementAt(i);
    std::unique_ptr<RzMimeTypeDefJop> pym(mimeAdmin.mimeTypeMgmt()->retrieveMimeType("APPLICATION/PYM"));
    EXPECT_EQ(pym->getId(), 9);
    EXPECT_EQ(errorOf([&] { mimeAdmin.mimeTypeMgmt()->retrieveMimeType("x/none"); }), 7015u);
}

TEST(Admin, RepoadminSetsUpAStoreStepByStep) {
    testsupport::TempDir dir;
    std::string tool = testsupport::programPath("repoadmin");
    testsupport::ProcessOptions opt;
    opt.env = {{"RZ_DATASOURCES", dir.file("datasources")}};
    // Puts the program path in front of the arguments and replaces the standard input on every
    // call, so a password given to one run is not passed on to the next.
    auto run = [&](std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), tool);
        opt.input = input;
        return testsupport::runProcess(args, opt);
    };
    EXPECT_EQ(run({"--help"}).exitCode, 0);
    EXPECT_NE(run({"--help"}).out.find("add-itemtype"), std::string::npos);
    // Exit status 2 stands for a command line that cannot be used, such as an unknown command or
    // missing arguments; 1 stands for a well-formed command that the store refuses.
    EXPECT_EQ(run({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(run({"add-group"}).exitCode, 2);

    // The steps below depend on their order: the member needs its user and group, the ACL needs
    // the group and the privilege set, and the item types need the ACL. Each is an ASSERT where
    // later steps rest on it.
    ASSERT_EQ(run({"create-datastore", "Lab"}).exitCode, 0);
    EXPECT_EQ(run({"create-datastore", "Lab"}).exitCode, 1);  // the file exists
    ASSERT_EQ(run({"add-user", "Lab", "boss", "--admin", "--iterations", "1000"}, "b0ss-pw\n").exitCode, 0);
    ASSERT_EQ(run({"add-user", "Lab", "amy", "--iterations", "1000"}, "amy-pw\n").exitCode, 0);
    ASSERT_EQ(run({"add-group", "Lab", "staff"}).exitCode, 0);
    ASSERT_EQ(run({"add-member", "Lab", "amy", "staff"}).exitCode, 0);
    ASSERT_EQ(run({"add-privset", "Lab", "Rw", "ItemCreate", "ItemQuery", "ItemTypeQuery"}).exitCode, 0);
    auto bad = run({"add-privset", "Lab", "Odd", "ItemFly"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("FRN=7093"), std::string::npos) << bad.err;
    ASSERT_EQ(run({"add-acl", "Lab", "StaffAcl", "group:staff:Rw"}).exitCode, 0);
    ASSERT_EQ(run({"add-itemtype", "Lab", "Part", "--class", "part", "--acl", "StaffAcl"}).exitCode, 0);
    // An attribute is given as name:type, with a group name and a dot in front where it belongs to
    // a group. A component attribute has the component first, so Line:Text:text 80 is attribute
    // Text of component Line.
    ASSERT_EQ(run({"add-itemtype", "Lab", "Note", "--class", "document", "--acl", "StaffAcl", "--attribute",
                   "Title:text 40", "--attribute", "Meta.Count:short", "--part", "Part", "--component", "Line",
                   "--component-attribute", "Line:Text:text 80"})
                  .exitCode,
              0);
    ASSERT_EQ(run({"add-mimetype", "Lab", "text/x-note", "NOTE,nt"}).exitCode, 0);
    EXPECT_NE(run({"list"}).out.find("Lab\t"), std::string::npos);

    ::setenv("RZ_DATASOURCES", dir.file("datasources").c_str(), 1);
    {
        RzDatastoreJop amy;
        // The data source and the user were created as "Lab" and "amy", so this logon also shows
        // that neither name depends on case.
        amy.connect("lab", "AMY", "amy-pw", "");
        std::unique_ptr<RzDDO> note(amy.createDDO("Note", RZ_KIND_ITEM));
        EXPECT_EQ(note->dataCount(), 4);  // Title, Meta.Count, RzParts, Line
        // Count is found without its group name Meta, and the text "3" is stored in a short
        // attribute, so the query below can compare it with the number 3.
        note->setData(note->dataId("Count"), RzAny("3"));
        note->add();
        EXPECT_EQ(countOf(amy, "/Note[@Count = 3]"), 1);
        RzDatastoreAdminJop admin(&amy);
        std::unique_ptr<RzMimeTypeDefJop> m(admin.mimeTypeMgmt()->retrieveMimeType("text/x-note"));
        // The suffixes were given as "NOTE,nt" and come back in lower case.
        EXPECT_EQ(m->getSuffixes(), "note,nt");
    }
    ::unsetenv("RZ_DATASOURCES");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("Lab.rzdb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the owner writes, the group reads, others nothing
    ASSERT_EQ(::stat(dir.file("datasources").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the list of stores: the owner's only
}

TEST(Admin, SetUpFilesReportTheirFaults) {
    testsupport::TempDir dir;
    ::setenv("RZ_DATASOURCES", dir.file("datasources").c_str(), 1);
    struct Case {
        const char* text;
        std::uint32_t error;
    };
    // The first file has a user before any data source. The next two refer to a privilege set and
    // an ACL that do not exist, and the last two hold an unknown section and a line that is no
    // setting.
    for (const Case& c : {Case{"[user x]\npassword = y\n", 7090},  // no data source
                          Case{"[datasource S]\n[acl A]\nentry = public JopPUBLC Missing\n", 7014},
                          Case{"[datasource S]\n[itemtype T]\nclass = plain\nacl = None\n", 7013},
                          Case{"[datasource S]\n[widget W]\n", 7090}, Case{"[datasource S]\nstray line\n", 7090}}) {
        SCOPED_TRACE(c.text);
        testsupport::writeFile(dir.file("bad.setup"), c.text);
        EXPECT_EQ(errorOf([&] { rzadmin::loadSetup(dir.file("bad.setup")); }), c.error);
        EXPECT_FALSE(testsupport::exists(dir.file("S.rzdb")));  // nothing half made is left
    }
    ::unsetenv("RZ_DATASOURCES");
}

TEST(Processes, LocksOfAClosedConnectionAreVoidEvenWhenTheReleaseWasBlocked) {
    TestRepository repo;
    testsupport::writeFile(repo.registry(), "SRVA\t" + repo.storePath("SRVA") + "\t100\n");
    auto joe = logon("JOE");
    std::string pid = addDocument(*joe, "held");
    std::unique_ptr<RzDDO> item(joe->createDDO(pid.c_str()));
    joe->checkOut(item.get());
    auto admin = logon("pvoadmin");
    // Holds the store's write lock, so the release that joe attempts on closing has to give up
    // after the short wait set above.
    admin->startTransaction();
    // The item was created from joe's connection, so it is destroyed first.
    item.reset();
    joe.reset();  // its release cannot get the write lock now
    admin->rollback();
    auto ann = logon("ANN");
    std::unique_ptr<RzDDO> theirs(ann->createDDO(pid.c_str()));
    // The rollback came only after joe had closed, so his release never got through. The checkout
    // succeeds because the recorded owner is gone, not because the lock was removed.
    ann->checkOut(theirs.get());
}

// Connections of one process share the store handles that earlier ones left: what a finished
// connection committed is in the store file itself, and a file replaced at the same path is read
// as it now is, never through a handle of the file it replaced.
TEST(Processes, AFinishedConnectionLeavesItsCommitsInTheFileAndAReplacedFileIsReadAfresh) {
    TestRepository repo;
    const std::string file = repo.storePath("SRVA"), copy = file + ".copy";
    // The connection is a temporary that ends with this statement, so each of these one-line steps
    // is a complete logon, action and close.
    const std::int32_t before = countOf(*logon("JOE"), "/PvoDocument");
    addDocument(*logon("JOE"), "first");
    // The store file alone, without its write-ahead log: what a power loss would leave.
    testsupport::writeFile(copy, testsupport::readFile(file));
    // Goes into the live store only: the store now holds before + 2 documents and the copy before
    // + 1.
    addDocument(*logon("JOE"), "second");
    EXPECT_EQ(countOf(*logon("JOE"), "/PvoDocument"), before + 2);

    // The log and shared-memory files belong to the old database. Left in place, they could be
    // applied to the file that takes its name.
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((file + suffix).c_str());
    ASSERT_EQ(::rename(copy.c_str(), file.c_str()), 0);
    // A handle still open on the replaced file would answer before + 2 here.
    EXPECT_EQ(countOf(*logon("JOE"), "/PvoDocument"), before + 1);
    addDocument(*logon("JOE"), "third");
    EXPECT_EQ(countOf(*logon("ANN"), "/PvoDocument"), before + 2);
}

// A lookup of n privileges prepares a statement of its own text for each n: more texts than a
// store handle keeps prepared come and go on one connection and on the next one of its handle,
// and every lookup still answers.
TEST(Processes, MoreStatementTextsThanAHandleKeepsStillAnswer) {
    TestRepository repo;
    // The first connection closes at the end of its round, so the second round works on a handle
    // that has already been through all the statement texts.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto joe = logon("JOE");
        RzAuthorizationMgmtJop* auth = joe->datastoreDef()->extension()->authorizationMgmt();
        std::vector<RzString> privileges;
        // The list grows by one name per pass, so each of the 300 lookups has a different number
        // of privileges and therefore a different statement text.
        for (int n = 1; n <= 300; ++n) {
            privileges.push_back(RzString(("NoSuchPrivilege" + std::to_string(n)).c_str()));
            std::unique_ptr<rzCollection> sets(auth->listPrivilegeSets(privileges));
            ASSERT_EQ(sets->count(), 0) << n;
        }
        // An empty list asks for sets without privileges, and exactly one exists. After 300 empty
        // answers this shows that the lookup can still find something.
        std::unique_ptr<rzCollection> none(auth->listPrivilegeSets({}));
        ASSERT_EQ(none->count(), 1);
        std::unique_ptr<RzObject> set(none->elementAt(1));
        EXPECT_EQ(static_cast<RzPrivilegeSetJop*>(set.get())->getName(), "NoPrivs");
        EXPECT_EQ(countOf(*joe, "/PvoDocument"), countOf(*logon("ANN"), "/PvoDocument"));
    }
}

namespace {

// Describes a small item type that the repository does not have at first. It refers to an ACL that
// the repository already holds, so it can be added without further setup.
rzadmin::ItemTypeSpec laterType() {
    rzadmin::ItemTypeSpec later;
    later.name = "PvoLater";
    later.acl = "PvoDocAcl";
    later.attributes.push_back(rzadmin::parseAttribute("Title", "text 40"));
    return later;
}

}  // namespace

TEST(Processes, AKeptHandleSeesTypesAndPrivilegeSetsAddedSinceItsLastConnection) {
    TestRepository repo;
    // The failed creation also makes sure that a handle has been used on this store, and has
    // looked for PvoLater in vain, before the type is added.
    EXPECT_EQ(errorOf([&] { logon("JOE")->createDDO("PvoLater", RZ_KIND_ITEM); }), 7011u);
    {
        // The administration store writes to the file directly, not through the connector, and is
        // closed at the end of the block, before the next logon.
        rzadmin::Store store(repo.storePath("SRVA"), false);
        store.addItemType(laterType());
        store.addPrivilegeSet("LaterPS", {"ItemSetSysAttr", "ItemDeletePart"});
        // Holds everything in LaterPS and one privilege more, so a lookup that accepted supersets
        // or subsets would return the wrong set or both.
        store.addPrivilegeSet("LaterWidePS", {"ItemSetSysAttr", "ItemDeletePart", "ItemDelete"});
    }
    auto joe = logon("JOE");
    std::unique_ptr<RzDDO> item(joe->createDDO("PvoLater", RZ_KIND_ITEM));
    EXPECT_GT(item->dataId("ATTR", "Title"), 0);

    // Exactly the given privileges in any order; a set holding more or fewer is passed over.
    RzAuthorizationMgmtJop* auth = joe->datastoreDef()->extension()->authorizationMgmt();
    auto namesOf = [&](const std::vector<RzString>& privileges) {
        std::unique_ptr<rzCollection> sets(auth->listPrivilegeSets(privileges));
        std::vector<std::string> names;
        for (std::int32_t i = 1; i <= sets->count(); ++i) {
            std::unique_ptr<RzObject> set(sets->elementAt(i));
            names.push_back(static_cast<RzPrivilegeSetJop*>(set.get())->getName().str());
        }
        return names;
    };
    EXPECT_EQ(namesOf({"ItemDeletePart", "ItemSetSysAttr"}), std::vector<std::string>{"LaterPS"});
    EXPECT_EQ(namesOf({"ItemDelete", "ItemSetSysAttr", "ItemDeletePart"}), std::vector<std::string>{"LaterWidePS"});
    // ItemDeletePart is in both new sets, but neither consists of it alone, so nothing is found.
    EXPECT_EQ(namesOf({"ItemDeletePart"}), std::vector<std::string>{});
    // Privilege names are compared with case, unlike the user names elsewhere in these tests.
    EXPECT_EQ(namesOf({"itemdeletepart", "ItemSetSysAttr"}), std::vector<std::string>{});
    EXPECT_EQ(namesOf({}), std::vector<std::string>{"NoPrivs"});
}

// A store from before the count of type changes: a kept handle reads the types again once
// another handle has committed.
TEST(Processes, AStoreWithoutATypeCountStillShowsATypeAddedBehindAKeptHandle) {
    TestRepository repo;
    const std::string file = repo.storePath("SRVA");
    // Removes the row over a separate SQLite connection. The DELETE also reports success when no
    // row matches, so it can be called whether or not the row is there.
    auto dropCount = [&] {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "DELETE FROM meta WHERE key = 'types'", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    // Done before the first logon, so that the handle kept from it has read the types without a
    // count.
    dropCount();
    EXPECT_EQ(errorOf([&] { logon("JOE")->createDDO("PvoLater", RZ_KIND_ITEM); }), 7011u);
    {
        rzadmin::Store store(file, false);
        store.addItemType(laterType());
    }
    // Repeated because adding the type may have written the row again, and a count found now would
    // let the next logon notice the change the ordinary way.
    dropCount();
    auto joe = logon("JOE");
    std::unique_ptr<RzDDO> item(joe->createDDO("PvoLater", RZ_KIND_ITEM));
    EXPECT_GT(item->dataId("ATTR", "Title"), 0);
}
