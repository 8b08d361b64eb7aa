/*
 * Exercises the repository helpers that declaring builds on: logging on and off, listing servers
 * and groups, creating, deleting and checking in items, finding a MIME type, and locating the
 * program directory. Tests that store an item read it back through a new object made from its pid,
 * so they see what the repository kept. Several helpers hand arrays or objects to the caller, and
 * the tests take ownership of them right after the call.
 */
#include "repository/jopsession.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

#include "platform/yarrow/yarrow.h"
#include "repository/tests/kintreltest.h"
#include "testsupport/tempdir.h"

using kintreltest::connect;

class JopTest : public kintreltest::RepositoryTest {
protected:
    // A stored item's attribute as text ("" for null).
    static std::string attribute(RzDDO* ddo, const char* name) {
        RzAny v = ddo->getData(ddo->dataId(RzString("ATTR"), RzString(name)));
        // Null and empty look the same to the callers of this helper.
        return v.isNull() ? "" : v.asString().str();
    }
    std::unique_ptr<RzDDO> reread(RzDatastoreJop* ds, RzDDO* item) {
        std::unique_ptr<RzDDO> fresh(ds->createDDO(item->pidString()));
        fresh->retrieve();
        return fresh;
    }
    testsupport::TempDir files_;
};

TEST_F(JopTest, LogonErrorsNameTheCause) {
    struct Case {
        const char* server;
        const char* user;
        // Holds the password by value, because a pointer into the temporary returned by password()
        // would dangle once the case is built.
        std::string password;
        int text;
    };
    // The account GONE is refused with its own password and gets the same text as a wrong
    // password.
    for (const Case& c :
         {Case{"SRVA", "JOE", "wrong", 2005}, Case{"SRVC", "JOE", "x", 2003}, Case{"", "JOE", "x", 2003},
          Case{"SRVA", "GONE", testsupport::TestRepository::password("GONE"), 2005}}) {
        SCOPED_TRACE(std::string(c.server) + "/" + c.user);
        // A new datastore for each case, so that a failed logon cannot influence the next one.
        RzDatastoreJop ds;
        RzString error;
        EXPECT_EQ(Joplogon(&ds, c.server, c.user, c.password.c_str(), error), -1);
        EXPECT_EQ(error.str(), PvoLoadString(c.text));
        // Guards the comparison above, which would also hold if both the message and the table
        // entry were empty.
        EXPECT_FALSE(error.str().empty());
    }
    RzString error;
    EXPECT_EQ(Joplogon(nullptr, "SRVA", "JOE", "x", error), -1);
    EXPECT_EQ(error.str(), PvoLoadString(2055));

    RzDatastoreJop ds;
    ASSERT_EQ(Joplogon(&ds, "SRVA", "JOE", testsupport::TestRepository::password("JOE").c_str(), error), 0);
    EXPECT_EQ(Joplogoff(&ds), 0);
    EXPECT_EQ(Joplogoff(nullptr), -1);
}

TEST_F(JopTest, ListsServersAndTheGroupsOfAUser) {
    RzString* names = nullptr;
    int n = GetJopservers(names);
    // The callee allocates the array with new[] and the caller has to free it, hence the array
    // form of unique_ptr.
    std::unique_ptr<RzString[]> owned(names);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(names[0], "SRVA");

    auto admin = connect("pvoadmin");
    RzString* groups = nullptr;
    ASSERT_EQ(GetJopgroup4user(admin.get(), "JOE", groups), 2);
    std::unique_ptr<RzString[]> ownedGroups(groups);
    EXPECT_EQ(groups[0], "G1");
    EXPECT_EQ(groups[1], "G2");
    RzString* none = nullptr;
    // A user without groups, a null user and an unknown user all give 0 and leave the pointer
    // null, so there is nothing to free.
    EXPECT_EQ(GetJopgroup4user(admin.get(), "ANN", none), 0);
    EXPECT_EQ(GetJopgroup4user(admin.get(), nullptr, none), 0);
    EXPECT_EQ(GetJopgroup4user(admin.get(), "NOBODY", none), 0);
    EXPECT_EQ(none, nullptr);
}

TEST_F(JopTest, CreatesAnItemWithItsAttributesAndOnePart) {
    auto ds = connect("JOE");
    std::string file = files_.file("mail.msg");
    testsupport::writeFile(file, "message body");
    RzDDO* item = nullptr;
    // A value begins after the first equals sign, so "FlPlnCmpntNm=A=1" stores "A=1". The
    // attribute name Unknown does not stop the creation.
    ASSERT_EQ(OxbyCreateQzItem(ds.get(), "PvoEmail", file.c_str(),
                               "FlPlnCmpntNm=A=1|||Unknown=zz|||FlPlnCmpntTtl=x=y|||", item),
              0);
    std::unique_ptr<RzDDO> owned(item);
    auto stored = reread(ds.get(), item);
    EXPECT_EQ(attribute(stored.get(), "FlPlnCmpntNm"), "A=1");
    EXPECT_EQ(attribute(stored.get(), "FlPlnCmpntTtl"), "x=y");
    RzAny parts = stored->getData(stored->dataId(RzString("RzParts")));
    ASSERT_EQ(parts.asCollection().count(), 1);
    // The collection counts from 1, so this is its only element.
    auto* part = dynamic_cast<RzLobJop*>(parts.asCollection().elementAt(1));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->getMimeType(), "application/vnd.ms-outlook");
    EXPECT_EQ(part->getPartNumber(), 7);
    EXPECT_EQ(part->getContent(), "message body");

    EXPECT_EQ(OxbyDeleteQzItem(ds.get(), item->pidString()), 0);
    // The item is already gone, and deleting it again is reported as a failure.
    EXPECT_EQ(OxbyDeleteQzItem(ds.get(), item->pidString()), -1);
}

// Attribute text may come from outside (mail headers): it can neither join a record nor mark
// an item declared, and overlong names or values never spill.
TEST_F(JopTest, DeclaredStateIsNeverTakenFromTheAttributeText) {
    auto ds = connect("JOE");
    std::string file = files_.file("a.txt");
    testsupport::writeFile(file, "x");
    std::string longValue(300, 'v');
    // The first two entries try to set the declared state, the third has a value of 300 characters
    // and the last a name of 60. The last one also lacks the closing "|||".
    std::string text = "Wendra=yes|||WendraID=1::5:|||FlPlnCmpntNm=" + longValue + "|||" + std::string(60, 'N') + "=1";
    RzDDO* item = nullptr;
    ASSERT_EQ(OxbyCreateQzItem(ds.get(), "PvoEmail", file.c_str(), text.c_str(), item), 0);
    std::unique_ptr<RzDDO> owned(item);
    auto stored = reread(ds.get(), item);
    EXPECT_EQ(attribute(stored.get(), "Wendra"), "no");
    EXPECT_EQ(attribute(stored.get(), "WendraID"), "");
    // 300 characters are cut to 99 instead of failing the creation.
    EXPECT_EQ(attribute(stored.get(), "FlPlnCmpntNm"), std::string(99, 'v'));

    RzDDO* plain = nullptr;
    // Null attribute text is allowed and means that none are given.
    ASSERT_EQ(OxbyCreateQzItem(ds.get(), "PvoEmail", file.c_str(), nullptr, plain), 0);
    delete plain;
}

TEST_F(JopTest, MimeTypesMatchWholeSuffixEntries) {
    auto ds = connect("JOE");
    struct Case {
        const char* file;
        const char* mime;
    };
    // "x.oc" must not match merely because "oc" is the end of "doc", and ".docx" must not be taken
    // for ".doc". Case does not matter, only the last suffix counts, and an unknown or missing one
    // gives text/plain.
    for (const Case& c : {Case{"report.TXT", "text/plain"}, Case{"a.doc", "application/msword"},
                          Case{"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
                          Case{"archive.tar.gz", "text/plain"}, Case{"noext", "text/plain"}, Case{"x.oc", "text/plain"},
                          Case{"page.HTML", "text/html"}}) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(kintrel::findMimeType(ds.get(), RzString(c.file)), c.mime);
    }
}

TEST_F(JopTest, FailedCreationHandsOutTheUnstoredItem) {
    auto ds = connect("JOE");
    RzDDO* item = nullptr;
    // The missing file makes the creation fail after the object exists. The caller receives it
    // with an empty pid and still has to delete it.
    EXPECT_EQ(OxbyCreateQzItem(ds.get(), "PvoEmail", files_.file("missing.msg").c_str(), nullptr, item), -1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->pidString(), "");
    delete item;
    RzDDO* none = nullptr;
    EXPECT_EQ(OxbyCreateQzItem(ds.get(), "NoSuchType", files_.file("x").c_str(), nullptr, none), -1);
}

TEST_F(JopTest, ChecksInAllOrStopsAtTheFirstFailure) {
    // With a count of 0 the null datastore and the null array do not matter.
    EXPECT_EQ(JopcheckInAll(nullptr, 0, nullptr), 0);
    auto ds = connect("JOE");
    std::string file = files_.file("a.txt");
    testsupport::writeFile(file, "x");
    RzDDO* item = nullptr;
    ASSERT_EQ(OxbyCreateQzItem(ds.get(), "PvoEmail", file.c_str(), nullptr, item), 0);
    std::unique_ptr<RzDDO> owned(item);
    ds->checkOut(item);
    auto other = connect("JOE");
    // Names the same item but was never checked out through this connection.
    std::unique_ptr<RzDDO> theirs(other->createDDO(item->pidString()));
    EXPECT_EQ(JopcheckInAll(other.get(), 1, theirs.get()), -1);  // held by the first connection
    EXPECT_EQ(JopcheckInAll(ds.get(), 1, item), 0);
    // Checking in an item that nobody holds counts as success.
    EXPECT_EQ(JopcheckInAll(other.get(), 1, theirs.get()), 0);  // released: nobody holds it now
}

TEST(GetOxbypath, EndsTheRootWithOneSlash) {
    const char* saved = std::getenv("PVOROOT");
    // Copied at once, because the setenv calls below may invalidate the pointer from getenv.
    // Afterwards saved only tells whether the variable was set at all.
    std::string keep = saved ? saved : "";
    struct Case {
        const char* root;
        int rc;
        const char* path;
    };
    // A missing final slash is added and an existing one is not doubled. The root "D" and an unset
    // variable both give -1, yet the path is still filled with "./".
    for (const Case& c : {Case{"/opt/pvo", 0, "/opt/pvo/"}, Case{"/opt/pvo/", 0, "/opt/pvo/"}, Case{"D", -1, "./"},
                          Case{nullptr, -1, "./"}}) {
        SCOPED_TRACE(c.root ? c.root : "(unset)");
        if (c.root) ::setenv("PVOROOT", c.root, 1);
        else ::unsetenv("PVOROOT");
        RzString path;
        EXPECT_EQ(GetOxbypath(path), c.rc);
        EXPECT_EQ(path, c.path);
    }
    // The environment belongs to the whole process, so later tests need the old value back, or the
    // variable unset if it was unset before.
    if (saved) ::setenv("PVOROOT", keep.c_str(), 1);
    else ::unsetenv("PVOROOT");
}
