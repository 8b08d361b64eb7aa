// Databases through the object layer on the stand-in's persistent store: creation in
// its four forms, properties seen again by another process, open failures, the
// handle's rules, and creation failures that must leave no file behind.

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "testsupport/groupwarefixture.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vksessrec.h"
#include "toolkit/cppapi/vktext.h"

namespace {

VkString G(const std::string& s) { return VkString::FromGMBCS(s.c_str()); }

// The length is passed along, so the copy doesn't depend on a terminating zero.
std::string str(const VkString& s) { return std::string(s.GetTextPtr(), s.GetByteCount()); }

// The tests act through the session and then look at the result from outside it: files() lists
// what is on disk, probe() lets a second process read a database. A database held open here can't
// be probed, so it must be closed first.
class Databases : public Layer {
protected:
    // Settings are lines of the form NAME=value, each with its line end; the derived fixtures pass
    // theirs through here.
    explicit Databases(const std::string& settings = "") : Layer(settings) {}

    std::string dataDir() const { return home_.path(); }

    // Files of the data directory (the settings file aside).
    std::set<std::string> files() const {
        // A sorted set makes two listings comparable whatever order the directory returns its
        // entries in. A directory that can't be opened gives an empty set.
        std::set<std::string> out;
        if (DIR* d = ::opendir(dataDir().c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != ".." && n != "zephrin.ini") out.insert(n);
            }
            ::closedir(d);
        }
        return out;
    }

    // What another process reads from the database.
    std::map<std::string, std::string> probe(const std::string& path) const {
        testsupport::ProcessResult r =
            testsupport::runProcess({testsupport::helperPath("dbprobe"), home_.path(), path});
        std::map<std::string, std::string> out;
        // Each output line is split at its first "=", so "title=Kept" becomes key "title" with
        // value "Kept", and a value may itself contain "=". Lines without one are skipped.
        std::size_t start = 0;
        while (start < r.out.size()) {
            std::size_t nl = r.out.find('\n', start);
            // For a last line without a line end nl is npos; the count is then larger than what is
            // left, and substr stops at the end of the text.
            std::string line = r.out.substr(start, nl - start);
            std::size_t eq = line.find('=');
            if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
            start = nl == std::string::npos ? r.out.size() : nl + 1;
        }
        // Added after the parsing, so the exit code is there even if the process printed nothing,
        // and it wins over a printed key of the same name.
        out["exit"] = std::to_string(r.exitCode);
        return out;
    }

    // With a handle given, the database comes back open in it, and the caller has to close it
    // before probing.
    void build(const testsupport::GroupwareDatabase& spec, VkDatabase* open = nullptr) {
        testsupport::buildDatabase(*session_, spec, open);
    }
};

// Runs with access control switched on by a setting, so that an open can be refused for what the
// ACL says.
class EnforcedDatabases : public Databases {
protected:
    EnforcedDatabases() : Databases("ZPH_ENFORCE_ACL=1\n") {}
};

class ServerDatabases : public Databases {
protected:
    ServerDatabases() : Databases("ZPH_SERVER_VERSION=321\n") {}
    // The base fixture is set up first; then the server name "Hub" is mapped to a second folder,
    // so files made on that server appear there and not in the data directory.
    void SetUp() override {
        Databases::SetUp();
        ASSERT_EQ(zphSetEnvText("Server.Hub", other_.path().c_str()), 0);
    }
    testsupport::TempDir other_;
};

}  // namespace

TEST_F(Databases, EveryFormOfCreationIsSeenWholeByAnotherProcess) {
    // The fourth value is the template name. Creating from a template needs it; the next test
    // shows a database without one being refused.
    build({"source.hzf", "Sales Reports", {"Sales", "Europe"}, "SalesTpl", ""});
    VkThrowModeScope off(false);
    ASSERT_EQ(session_->CreateDatabaseCopy(G("source.hzf"), VkString(), G("copy.hzf"), VkString(), nullptr), 0u);
    ASSERT_EQ(session_->CreateDatabaseReplica(G("source.hzf"), VkString(), G("replica.hzf"), VkString(), nullptr), 0u);
    ASSERT_EQ(session_->CreateDatabaseFromTemplate(G("source.hzf"), VkString(), G("fromtpl.hzf"), VkString(), nullptr),
              0u);
    VkDatabase empty;
    ASSERT_EQ(session_->CreateDatabase(G("empty.hzf"), VkString(), &empty), 0u);
    EXPECT_TRUE(empty.IsOpen());
    // Closed before the probes, as another process can't open a database that is held here.
    ASSERT_EQ(empty.Close(), 0u);

    auto source = probe("source.hzf");
    // The exit code is checked first because a key the probe didn't print reads as an empty
    // string, which would look like an empty property.
    ASSERT_EQ(source["exit"], "0") << source["status"];
    EXPECT_EQ(source["title"], "Sales Reports");
    EXPECT_EQ(source["categories"], "Sales,Europe");
    EXPECT_EQ(source["template"], "SalesTpl");
    EXPECT_EQ(source["designTemplate"], "");
    auto copy = probe("copy.hzf"), replica = probe("replica.hzf"), fromTemplate = probe("fromtpl.hzf");
    for (auto* other : {&copy, &replica, &fromTemplate}) {
        ASSERT_EQ((*other)["exit"], "0");
        EXPECT_EQ((*other)["title"], "Sales Reports");
        EXPECT_EQ((*other)["categories"], "Sales,Europe");
        // The instance differs for each new file, while the replica ID below is shared with the
        // source by the replica alone.
        EXPECT_NE((*other)["instance"], source["instance"]);
    }
    EXPECT_EQ(replica["replica"], source["replica"]);
    EXPECT_NE(copy["replica"], source["replica"]);
    EXPECT_NE(fromTemplate["replica"], source["replica"]);
    // The source's template name turns into the new database's design template. A plain copy,
    // checked next, doesn't get that link.
    EXPECT_EQ(fromTemplate["designTemplate"], "SalesTpl");
    EXPECT_EQ(copy["designTemplate"], "");
    auto fresh = probe("empty.hzf");
    EXPECT_EQ(fresh["title"], "");
    EXPECT_EQ(fresh["ftindex"], "0");  // the default options ask for no index

    // The new empty database holds the two server groups as managers.
    ZDBHANDLE h = 0;
    char path[256];
    // The C interface wants a full path, which is built here from the name relative to the data
    // directory.
    ASSERT_EQ(zphPathBuild(nullptr, "", "empty.hzf", path), 0);
    ASSERT_EQ(zphDbOpen(path, &h), 0);
    ZACLHANDLE acl = 0;
    ASSERT_EQ(zphAclRead(h, &acl), 0);
    for (const char* group : {"LocalDomainServers", "OtherDomainServers"}) {
        std::uint16_t level = 0;
        ASSERT_EQ(zphAclGetLevel(acl, group, &level), 0);
        EXPECT_EQ(level, 6) << group;
    }
    // The ACL read above is a memory block of its own, so it is freed separately from closing the
    // database.
    zphMemFree(acl);
    zphDbClose(h);
}

TEST_F(Databases, TemplatesAndResultHandles) {
    build({"plain.hzf", "Plain", {}, "", ""});
    VkThrowModeScope off(false);
    // Inheriting from a database that is no template is refused, and nothing is made.
    EXPECT_EQ(session_->CreateDatabaseFromTemplate(G("plain.hzf"), VkString(), G("x.hzf"), VkString(), nullptr),
              VKERR_NOT_A_TEMPLATE);
    EXPECT_EQ(files().count("x.hzf"), 0u);
    // Without inheriting the template name is not needed.
    VkCreateDatabaseOptions noInherit;
    EXPECT_TRUE(noInherit.GetInheritDesign());
    // A result handle gets the new database open, on the session's list.
    VkDatabase source, copy;
    ASSERT_EQ(session_->GetDatabase(G("plain.hzf"), &source), 0u);
    // A null handle as the source is an argument error, reported without looking at the target
    // path.
    EXPECT_EQ(session_->CreateDatabaseCopy(VkDatabase(), G("y.hzf"), VkString(), nullptr),
              VKERR_UNINITIALIZED_ARGUMENT);
    ASSERT_EQ(session_->CreateDatabaseCopy(source, G("y.hzf"), VkString(), &copy), 0u);
    EXPECT_TRUE(copy.IsOpen());
    // The source was closed when the copy was asked for, and it is closed again afterwards.
    EXPECT_FALSE(source.IsOpen());
    EXPECT_EQ(str(copy.GetTitle()), "Plain");
    EXPECT_EQ(str(copy.GetFilepath()), "y.hzf");
    // Onto an existing path.
    EXPECT_EQ(session_->CreateDatabaseCopy(source, G("y.hzf"), VkString(), nullptr), VKERR_PATH_EXISTS);
    // The two forms report an existing target differently: the copy with a status of the object
    // layer, the empty database with one of the C interface.
    EXPECT_EQ(session_->CreateDatabase(G("plain.hzf"), VkString(), nullptr), ZERR_FILE_EXISTS);
    VkCreateDatabaseOptions overwrite;
    overwrite.SetOverwriteExistingFile(true);
    VkDatabase again;
    ASSERT_EQ(session_->CreateDatabase(G("plain.hzf"), VkString(), overwrite, &again), 0u);
    // The empty title shows that the old database, titled "Plain", was replaced and not merely
    // opened.
    EXPECT_EQ(str(again.GetTitle()), "");
    EXPECT_EQ(session_->CreateDatabase(VkString(), VkString(), nullptr), VKERR_BAD_PATHNAME);
}

TEST_F(Databases, InjectedFailuresOfEveryCreationPathLeaveNoFile) {
    VkDatabase tplDb;
    build({"tpl.hzf", "Template", {"T"}, "Tpl", ""}, &tplDb);
    // A private view in the source gives the copying forms a private note to carry over, which the
    // cases failing on those notes depend on.
    testsupport::buildNote(tplDb, {ZNOTE_CLASS_VIEW | ZNOTE_CLASS_PRIVATE, {{"$TITLE", 0, ZTYPE_TEXT, "Mine"}}});
    tplDb.Close();
    // Taken after the template is closed and before the first attempt; it is the state that each
    // failed creation has to return to.
    const std::set<std::string> before = files();
    // A case makes the nth call of the C function named in role fail during one form of creation.
    // The number matters where a function is called more than once: zphDbGetReplicaInfo fails on
    // its first call for the source and on its second for the copy.
    struct Case {
        const char* what;
        const char* role;
        std::uint32_t nth;
        int form;  // 0 empty, 1 copy, 2 replica, 3 from template
    };
    const Case cases[] = {
        {"store write of an empty database", "zphStoreWrite", 1, 0},
        {"ACL of an empty database", "zphAclAddEntry", 1, 0},
        {"ACL store of an empty database", "zphAclStore", 1, 0},
        {"open of the new database", "zphDbOpenExtended", 1, 0},
        {"store write of a copy", "zphStoreWrite", 1, 1},
        {"replica record of the copy", "zphDbGetReplicaInfo", 2, 1},
        {"table of the private notes", "zphDbGetModifiedNotes", 1, 1},
        {"copy of a private note", "zphDbCopyNote", 1, 2},
        {"store write of a replica", "zphStoreWrite", 1, 2},
        {"replica record of the source", "zphDbGetReplicaInfo", 1, 2},
        {"store write from a template", "zphStoreWrite", 1, 3},
        {"design template name from a template", "zphDbSetInfo", 1, 3},
    };
    VkThrowModeScope off(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting first keeps a failure set for the previous case from reaching into this one.
        zphTestReset();
        zphTestInjectStatus(c.role, c.nth, ZERR_DISK);
        // A result handle is passed although the call must fail, to show that it isn't left
        // holding an open database.
        VkDatabase result;
        VKSTATUS s = 0;
        // The same target name serves all four forms, which works because a failed case must leave
        // no "new.hzf" for the next one to run into.
        switch (c.form) {
            case 0: s = session_->CreateDatabase(G("new.hzf"), VkString(), &result); break;
            case 1:
                s = session_->CreateDatabaseCopy(G("tpl.hzf"), VkString(), G("new.hzf"), VkString(), &result);
                break;
            case 2:
                s = session_->CreateDatabaseReplica(G("tpl.hzf"), VkString(), G("new.hzf"), VkString(), &result);
                break;
            default:
                s = session_->CreateDatabaseFromTemplate(G("tpl.hzf"), VkString(), G("new.hzf"), VkString(), &result);
                break;
        }
        EXPECT_NE(s, 0u);
        EXPECT_FALSE(result.IsOpen());
        // Comparing whole listings catches a leftover under another name as well as the target
        // itself.
        EXPECT_EQ(files(), before);
    }
    zphTestReset();
    // The source is untouched by all of it.
    auto tpl = probe("tpl.hzf");
    EXPECT_EQ(tpl["title"], "Template");
    EXPECT_EQ(tpl["categories"], "T");
}

// An overwrite that fails after the new file was made leaves the old database as it was
// and nothing beside it; one that succeeds replaces it.
TEST_F(Databases, AFailedOverwriteKeepsTheOldDatabase) {
    build({"kept.hzf", "Kept", {}, "", ""});
    const auto before = files();
    VkCreateDatabaseOptions overwrite;
    overwrite.SetOverwriteExistingFile(true);
    VkThrowModeScope off(false);
    // The failures come at three stages: storing the ACL of the new file, opening it, and putting
    // it in place of the old one.
    for (const char* role : {"zphAclStore", "zphDbOpenExtended", "zphDbReplace"}) {
        SCOPED_TRACE(role);
        zphTestReset();
        zphTestInjectStatus(role, 1, ZERR_DISK);
        VkDatabase result;
        EXPECT_NE(session_->CreateDatabase(G("kept.hzf"), VkString(), overwrite, &result), 0u);
        EXPECT_FALSE(result.IsOpen());
        zphTestReset();
        EXPECT_EQ(files(), before);
        // The listing shows that the file is there; the title shows that it is still the old
        // database.
        EXPECT_EQ(probe("kept.hzf")["title"], "Kept");
    }
    VkDatabase made;
    ASSERT_EQ(session_->CreateDatabase(G("kept.hzf"), VkString(), overwrite, &made), 0u);
    EXPECT_TRUE(made.IsOpen());
    EXPECT_EQ(str(made.GetTitle()), "");
    // The handle reports the path that was asked for, not that of any intermediate file.
    EXPECT_EQ(str(made.GetFilepath()), "kept.hzf");
    ASSERT_EQ(made.Close(), 0u);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(probe("kept.hzf")["title"], "");
    // The file open elsewhere in this process is not replaced.
    VkDatabase open;
    ASSERT_EQ(session_->GetDatabase(G("kept.hzf"), &open), 0u);
    // The handle has to be really open for the refusal below; the one made by GetDatabase starts
    // out closed.
    ASSERT_EQ(open.Open(), 0u);
    EXPECT_EQ(session_->CreateDatabase(G("kept.hzf"), VkString(), overwrite, nullptr), ZERR_BAD_ARGUMENT);
    ASSERT_EQ(open.Close(), 0u);
    EXPECT_EQ(files(), before);
}

TEST_F(Databases, OpenFailuresGiveTheirStatuses) {
    {
        // The inner block ends the stream's life, so the text is written out and the file closed
        // before the database open looks at it.
        std::ofstream junk(dataDir() + "/junk.hzf");
        junk << "this is not a database, only some text that fills more than a page header";
    }
    testsupport::TempDir sub;
    VkThrowModeScope off(false);
    struct Case {
        std::string path;
        VKSTATUS status;
    };
    const Case cases[] = {
        {"missing.hzf", ZERR_DB_NOT_FOUND},
        {"junk.hzf", ZERR_DB_CORRUPT},
        {sub.path(), VKERR_PATH_IS_DIRECTORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        VkDatabase db;
        // Getting a handle doesn't touch the file, so it succeeds even for a missing path. The
        // failure comes from Open.
        ASSERT_EQ(session_->GetDatabase(G(c.path), &db), 0u);
        EXPECT_EQ(db.Open(), c.status);
        EXPECT_FALSE(db.IsOpen());
    }
    // A junk file is not taken for a database to delete either.
    char path[256];
    ASSERT_EQ(zphPathBuild(nullptr, "", "junk.hzf", path), 0);
    // The status is the one a missing database gives, and the file must still be there afterwards.
    EXPECT_EQ(zphDbDelete(path), ZERR_DB_NOT_FOUND);
    EXPECT_EQ(files().count("junk.hzf"), 1u);

    // One process at a time holds a database.
    build({"held.hzf", "Held", {}, "", ""});
    VkDatabase held;
    ASSERT_EQ(session_->GetDatabase(G("held.hzf"), &held), 0u);
    ASSERT_EQ(held.Open(), 0u);
    // The other process fails while the handle is open here; after the Close below the same probe
    // succeeds, so it was the open handle that stood in the way.
    auto other = probe("held.hzf");
    EXPECT_EQ(other["exit"], "1");
    EXPECT_EQ(other["status"], "0xC13");  // in use by another process
    held.Close();
    EXPECT_EQ(probe("held.hzf")["title"], "Held");
}

TEST_F(EnforcedDatabases, AUserTheACLGivesNoAccessCannotOpen) {
    build({"locked.hzf", "Locked", {}, "", ""});
    char path[256];
    ASSERT_EQ(zphPathBuild(nullptr, "", "locked.hzf", path), 0);
    ZDBHANDLE h = 0;
    // Opened while the ACL still lets the session's user in; the changes below would shut out this
    // open too.
    ASSERT_EQ(zphDbOpen(path, &h), 0);
    ZACLHANDLE acl = 0;
    ASSERT_EQ(zphAclRead(h, &acl), 0);
    ASSERT_EQ(zphAclAddEntry(acl, "CN=Boss/O=Zephrin", 6, nullptr, 0), 0);
    // The call without a name changes the access of users who have no entry of their own. Boss got
    // level 6 just above and still gets in, while the session's user is refused below.
    ASSERT_EQ(zphAclUpdateEntry(acl, nullptr, 0x0002, nullptr, 0, nullptr, 0), 0);
    // Until this store the changes exist in memory alone.
    ASSERT_EQ(zphAclStore(h, acl, 0, 0), 0);
    zphMemFree(acl);
    zphDbClose(h);

    VkThrowModeScope off(false);
    VkDatabase db;
    ASSERT_EQ(session_->GetDatabase(G("locked.hzf"), &db), 0u);
    EXPECT_EQ(db.Open(), ZERR_NOT_AUTHORIZED);
    // Opening under a name uses that user's access, and the short form "Boss/Zephrin" matches the
    // entry "CN=Boss/O=Zephrin".
    EXPECT_EQ(db.Open(G("Boss/Zephrin")), 0u);
    EXPECT_EQ(str(db.GetTitle()), "Locked");
    EXPECT_EQ(db.Close(), 0u);
    // The session's own name, in any form, opens without a names list: still no access.
    EXPECT_EQ(db.Open(G("Stand In/Zephrin")), ZERR_NOT_AUTHORIZED);
    EXPECT_EQ(probe("locked.hzf")["status"], "0xC0B");
}

TEST_F(Databases, HandleAndBodyRules) {
    VkThrowModeScope off(false);
    VkDatabase none;
    // Closing what isn't open is a warning, even on a null handle, whereas opening a null handle
    // is an error.
    EXPECT_EQ(none.Close(), VKWARN_NOT_OPEN);
    EXPECT_FALSE(none.IsOpen());
    // A getter has no status to return, so it throws although throwing is off.
    EXPECT_EQ(thrownBy([&] { none.GetTitle(); }), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(none.Open(), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(session_->GetDatabase(G("x.hzf"), nullptr), VKERR_NULL_POINTER);

    build({"rules.hzf", "", {}, "", ""});
    VkDatabase db;
    ASSERT_EQ(session_->GetDatabase(G("rules.hzf"), &db), 0u);
    EXPECT_TRUE(db.GetTitle().IsNull());  // closed and never read
    // Unlike the title, which reads as null while closed, the template name needs an open database
    // and throws without one.
    EXPECT_EQ(thrownBy([&] { db.GetTemplateName(); }), VKERR_DATABASE_NOT_OPEN);
    EXPECT_EQ(db.SetTitle(G("x")), VKERR_DATABASE_NOT_OPEN);
    EXPECT_EQ(db.Close(), VKWARN_NOT_OPEN);
    ASSERT_EQ(db.Open(), 0u);
    EXPECT_EQ(db.Open(), VKWARN_ALREADY_OPEN);
    EXPECT_TRUE(db.IsOpen());
    EXPECT_FALSE(db.IsRemote());
    EXPECT_TRUE(db.IsLocal());

    ASSERT_EQ(db.SetTitle(G("Titled")), 0u);
    EXPECT_EQ(str(db.GetTitle()), "Titled");
    VkText cats;
    cats.Append(G("a"));
    cats.Append(G("b"));
    ASSERT_EQ(db.SetCategories(cats), 0u);
    // The list entries are stored as one text joined by commas: "a" and "b" give "a,b". Setting an
    // empty list below clears it.
    EXPECT_EQ(str(db.GetDatabaseBody()->GetCategories()), "a,b");
    ASSERT_EQ(db.SetCategories(VkText()), 0u);
    EXPECT_EQ(str(db.GetDatabaseBody()->GetCategories()), "");
    // The four fields share 127 bytes: a longer one is refused, never cut.
    VkText longList;
    longList.Append(G(std::string(130, 'c')));
    EXPECT_EQ(db.SetCategories(longList), ZERR_INFO_TOO_LONG);
    // The refused categories must not have disturbed the title, which shares the same space.
    EXPECT_EQ(str(db.GetTitle()), "Titled");

    // Eight different bytes, so a change in their order would show; the probe at the end prints
    // them as 0102030405060708.
    std::uint8_t id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(db.SetReplicaID(id), 0u);
    EXPECT_EQ(std::memcmp(db.GetReplicaID(), id, 8), 0);

    // Handing the C-interface handle over leaves every handle of the body closed.
    VkDatabase other = db;
    // From here on the raw handle is this test's to look after. It is passed to a new body below,
    // whose Close ends it.
    ZDBHANDLE raw = db.GetDatabaseHandle(false);
    EXPECT_NE(raw, 0u);
    EXPECT_TRUE(db.IsNull());
    EXPECT_FALSE(other.IsOpen());
    // A body made from an open C-interface handle starts open.
    VkDatabase adopted;
    EXPECT_EQ(session_->GetDatabaseFromHandle(0, &adopted), VKERR_INVALID_PARAMETER);
    // The new body knows nothing but the raw handle, so the path, title and replica ID checked
    // below have to come from the open database.
    ASSERT_EQ(session_->GetDatabaseFromHandle(raw, &adopted), 0u);
    EXPECT_TRUE(adopted.IsOpen());
    EXPECT_EQ(str(adopted.GetFilepath()), "rules.hzf");
    EXPECT_EQ(str(adopted.GetTitle()), "Titled");
    EXPECT_EQ(std::memcmp(adopted.GetReplicaID(), id, 8), 0);
    // Needed before the probe, which couldn't open the file while it is held here.
    EXPECT_EQ(adopted.Close(), 0u);
    EXPECT_EQ(probe("rules.hzf")["replica"], "0102030405060708");
}

TEST_F(ServerDatabases, ServersVersionAndRemoteness) {
    VkThrowModeScope off(false);
    std::uint16_t version = 0;
    // Without a server name the version comes from this installation; the setting of the fixture
    // makes it 321 here and for Hub.
    ASSERT_EQ(session_->GetServerVersion(&version), 0u);
    EXPECT_EQ(version, 321);
    ASSERT_EQ(session_->GetServerVersion(&version, G("Hub")), 0u);
    EXPECT_EQ(version, 321);
    // This name was not mapped to a folder in SetUp, so there is nothing to ask.
    EXPECT_EQ(session_->GetServerVersion(&version, G("Nowhere")), ZERR_DB_NOT_FOUND);
    EXPECT_EQ(session_->GetServerVersion(nullptr), VKERR_NULL_POINTER);

    ASSERT_EQ(session_->CreateDatabase(G("far.hzf"), G("Hub"), nullptr), 0u);
    struct stat st {};
    // The new file must lie in the folder mapped to Hub, which shows that the server name decided
    // where it went.
    EXPECT_EQ(::stat((other_.path() + "/far.hzf").c_str(), &st), 0);
    VkDatabase far;
    ASSERT_EQ(session_->GetDatabase(G("far.hzf"), &far, G("Hub")), 0u);
    ASSERT_EQ(far.Open(), 0u);
    EXPECT_TRUE(far.IsRemote());
    EXPECT_EQ(str(far.GetServer()), "Hub");
    far.Close();
    // A server named as the session's own user counts as local.
    VkDatabase self;
    ASSERT_EQ(session_->GetDatabase(G("far.hzf"), &self, G("Stand In/Zephrin")), 0u);
    // The handle was never opened, so the answer comes from comparing the server name with the
    // user's, not from the file.
    EXPECT_FALSE(self.IsRemote());
}

TEST_F(Databases, OptionsStatisticsArraysAndSessionRecords) {
    // These are the defaults that the creation calls without options rely on: the ACL is copied,
    // the design is inherited, and an existing file isn't overwritten.
    VkCreateDatabaseOptions o;
    EXPECT_TRUE(o.GetCopyACL());
    EXPECT_FALSE(o.GetCreateFTIndex());
    EXPECT_TRUE(o.GetInheritDesign());
    EXPECT_FALSE(o.GetOverwriteExistingFile());
    EXPECT_FALSE(o.GetCopyDesignOnly());
    EXPECT_FALSE(o.GetPreserveNoteModifiedTime());
    EXPECT_EQ(o.GetSizeLimitInMB(), 0u);
    EXPECT_EQ(o.GetLocalEncryption(), VKLOCALENCRYPTION_NONE);
    o.SetCopyACL(false);
    o.SetCopyDesignOnly(true);
    o.SetOverwriteExistingFile(true);
    // Three options were changed and one checked here was left alone, so the copy must carry both
    // set values and defaults.
    VkCreateDatabaseOptions c(o);
    EXPECT_FALSE(c.GetCopyACL());
    EXPECT_TRUE(c.GetCopyDesignOnly());
    EXPECT_TRUE(c.GetOverwriteExistingFile());
    EXPECT_TRUE(c.GetInheritDesign());

    // Each counter has a value of its own, so a getter that reads the wrong position gives the
    // wrong number.
    const std::uint32_t counters[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    VkReplicationFileStatistics stats(counters);
    EXPECT_EQ(stats.GetTotalFiles(), 1u);
    EXPECT_EQ(stats.GetFilesCompleted(), 2u);
    EXPECT_EQ(stats.GetNoteObjectsAdded(), 3u);
    EXPECT_EQ(stats.GetNoteObjectsDeleted(), 4u);
    EXPECT_EQ(stats.GetNoteObjectsUpdated(), 5u);
    EXPECT_EQ(stats.GetSuccesses(), 6u);
    EXPECT_EQ(stats.GetFailures(), 7u);
    EXPECT_EQ(stats.GetNumberOfErrors(), 8u);
    VkDatabaseArray array;
    EXPECT_TRUE(array.IsNull());
    EXPECT_EQ(array.GetClassID(), VKCLASSID_DATABASEARRAY);

    VkRegistrationOptions r;
    r.SetCreateMailDatabase(1);
    // The two ways of creating the mail database exclude each other: setting one clears the other,
    // in whichever order they are set.
    r.SetCreateMailDatabaseUsingAdminp(1);
    EXPECT_FALSE(r.GetCreateMailDatabase());
    EXPECT_TRUE(r.GetCreateMailDatabaseUsingAdminp());
    r.SetCreateMailDatabase(1);
    EXPECT_TRUE(r.GetCreateMailDatabase());
    EXPECT_FALSE(r.GetCreateMailDatabaseUsingAdminp());
    r.SetSaveIDInAddressBook(1);
    EXPECT_TRUE(r.GetSaveIDInAddressBook());
    r.SetSaveIDInAddressBook(0);
    EXPECT_FALSE(r.GetSaveIDInAddressBook());
    r.SetPassword(G("secret"));
    VkString password = r.GetPassword();
    // The change is made to the returned string alone; the password kept in the options must stay
    // as it was.
    password.Append(G("-changed"));
    EXPECT_EQ(str(r.GetPassword()), "secret");
}

TEST_F(Databases, NotesWithItemsOfEveryTypeAreReadWholeByAnotherProcess) {
    VkDatabase db;
    build({"items.hzf", "Items", {}, "", ""}, &db);
    std::vector<testsupport::GroupwareItem> items = testsupport::itemsOfEveryType();
    std::uint32_t document = testsupport::buildNote(db, {ZNOTE_CLASS_DOCUMENT, items});
    // The form takes just the first two items, so that its list has a known end to check below.
    std::uint32_t form = testsupport::buildNote(db, {ZNOTE_CLASS_FORM | ZNOTE_CLASS_DEFAULT, {items[0], items[1]}});
    // The second process can't read the notes until the database is closed here.
    ASSERT_EQ(db.Close(), 0u);

    testsupport::ProcessResult r =
        testsupport::runProcess({testsupport::helperPath("dbprobe"), home_.path(), "items.hzf", "--note",
                                 std::to_string(document), "--note", std::to_string(form)});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    auto hex = [](const std::string& bytes) {
        std::string out;
        char b[3];
        // The bytes are taken as unsigned: a signed char of 0xe4 would be widened with leading ff
        // digits, and the buffer has room for two digits and the terminator.
        for (unsigned char c : bytes) {
            std::snprintf(b, sizeof b, "%02x", c);
            out += b;
        }
        return out;
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const testsupport::GroupwareItem& it = items[i];
        // The expected value starts with the item's type, low byte first, and then its data: a
        // type of 0x0102 would give "0201" in front.
        std::string value = std::string(1, static_cast<char>(it.type & 0xFF)) +
                            std::string(1, static_cast<char>(it.type >> 8)) + it.data;
        // The expected line includes its line end, so a value followed by extra bytes doesn't
        // match. The index also fixes the order of the items.
        std::string line = "item." + std::to_string(document) + "." + std::to_string(i) + "=" + it.name + "|" +
                           std::to_string(it.flags) + "|" + hex(value) + "\n";
        EXPECT_NE(r.out.find(line), std::string::npos) << it.name;
    }
    EXPECT_NE(r.out.find("note." + std::to_string(form) + "=" + std::to_string(ZNOTE_CLASS_FORM | ZNOTE_CLASS_DEFAULT)),
              std::string::npos);
    EXPECT_NE(r.out.find("item." + std::to_string(form) + ".1=Tags|"), std::string::npos);
    // Indexes start at 0, so finding .1 and no .2 means that the form has exactly its two items
    // and got none of the document's others.
    EXPECT_EQ(r.out.find("item." + std::to_string(form) + ".2="), std::string::npos);
}
