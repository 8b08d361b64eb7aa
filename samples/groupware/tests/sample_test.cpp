// The sample description built into a database, read back through the interface itself;
// the builder's refusals; gwsample as a program.

#include <gtest/gtest.h>

#include <regex>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "platform/zephrin/zephrin.h"
#include "samples/groupware/sample.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"
#include "testsupport/zephrinhome.h"

namespace {

// The first item of the name in a note: its type and its bytes after the type word.
struct Stored {
    // Stays false when the note does not open or has no such item, which tells a missing item from
    // one with no data.
    bool found = false;
    std::uint16_t type = 0;
    std::string data;
};

// Opens and closes the note on each call, so the tests can ask for items in whatever order they
// like.
Stored stored(ZDBHANDLE db, std::uint32_t id, const char* name) {
    Stored s;
    ZNOTEHANDLE note = 0;
    if (zphNoteOpen(db, id, 0, &note)) return s;
    ZBLOCKID item{}, block{};
    std::uint32_t length = 0;
    if (zphItemInfo(note, name, static_cast<std::uint16_t>(std::strlen(name)), &item, &s.type, &block, &length) == 0) {
        const char* p = static_cast<const char*>(zphBlockLock(block));
        // The block starts with the two-byte type word, which length includes. A number of 8 bytes
        // has a length of 10.
        s.data.assign(p + 2, length - 2);
        zphBlockUnlock(block);
        s.found = true;
    }
    zphNoteClose(note);
    return s;
}

// Gives 0 when the note cannot be opened.
std::uint16_t noteClass(ZDBHANDLE db, std::uint32_t id) {
    ZNOTEHANDLE note = 0;
    std::uint16_t cls = 0;
    if (zphNoteOpen(db, id, 0, &note) == 0) {
        zphNoteGetHeader(note, ZNOTE_FIELD_CLASS, &cls);
        zphNoteClose(note);
    }
    return cls;
}

// Has the same name as the result type, so the tests write gwsample::Sample for that one. A new
// fixture is made for each test, which gives each its own home.
class Sample : public ::testing::Test {
protected:
    Sample() : home_("UserName=Ann Lee/Acme\n") {}
    testsupport::ZephrinHome home_;
};

}  // namespace

TEST_F(Sample, TheDescriptionBuildsItsFormsViewsDocumentsAndAcl) {
    gwsample::Sample sample = gwsample::build(home_.path());
    EXPECT_EQ(sample.path, "sample.hzf");
    // The lookup by operator[] adds a missing label with ID 0, so it shows up as a failed
    // expectation and not as an exception.
    for (const char* label : {"Order", "Declare", "Orders by Customer", "Everything", "order-1", "reply", "declare"})
        EXPECT_NE(sample.notes[label], 0u) << label;

    // The build has ended its own session, so the test starts the interface itself to read the
    // result and ends it with zphTerm below.
    ASSERT_EQ(zphInitDir(home_.path().c_str()), 0);
    ZDBHANDLE db = 0;
    ASSERT_EQ(zphDbOpen("sample.hzf", &db), 0);
    EXPECT_EQ(noteClass(db, sample.notes["Order"]), ZNOTE_CLASS_FORM);
    EXPECT_EQ(noteClass(db, sample.notes["Orders by Customer"]), ZNOTE_CLASS_VIEW);
    EXPECT_EQ(noteClass(db, sample.notes["declare"]), ZNOTE_CLASS_DOCUMENT);

    std::uint32_t order = sample.notes["order-1"];
    struct Case {
        const char* item;
        std::uint16_t type;
        std::string data;
    } cases[] = {
        {"Subject", ZTYPE_TEXT, std::string("First order\0of the year", 23)},
        {"Tags", ZTYPE_TEXT_LIST,
         std::string("\x03\x00\x04\x00\x07\x00\x06\x00", 8) + "rushGr\xC3\xB6\xC3\x9F"
                                                              "eexport"},
        {"Raw", 0x0700, std::string("\x01\x02\x00\xFF", 4)},
        {"Empty", ZTYPE_NONE, ""},
    };
    for (const Case& c : cases) {
        Stored s = stored(db, order, c.item);
        EXPECT_TRUE(s.found) << c.item;
        EXPECT_EQ(s.type, c.type) << c.item;
        EXPECT_EQ(s.data, c.data) << c.item;
    }
    Stored amount = stored(db, order, "Amount");
    // Must hold before the copy below, which reads eight bytes.
    ASSERT_EQ(amount.data.size(), 8u);
    double value = 0;
    // Copied because the string's buffer promises no alignment for a double.
    std::memcpy(&value, amount.data.data(), 8);
    EXPECT_EQ(value, 1250.5);
    // Times: one single value and one range.
    Stored dates = stored(db, order, "Dates");
    ASSERT_GE(dates.data.size(), 4u);
    // The counts: one single value, one range.
    EXPECT_EQ(dates.data.substr(0, 4), std::string("\x01\x00\x01\x00", 4));
    // Three times follow the counts, the single value and the two ends of the range.
    EXPECT_EQ(dates.data.size(), 4u + 3 * sizeof(ZTIME));
    Stored due = stored(db, order, "Due");
    ASSERT_EQ(due.data.size(), sizeof(ZTIME));
    ZTIME t{};
    std::memcpy(&t, due.data.data(), sizeof t);
    ZTIMEFIELDS f{};
    ASSERT_EQ(zphTimeToFields(&t, &f, 0), 0);
    EXPECT_EQ(std::vector<int>({f.year, f.month, f.day, f.hour, f.minute}), std::vector<int>({2026, 3, 1, 12, 0}));
    EXPECT_EQ(stored(db, order, "Size").type, ZTYPE_FORMULA);

    // The reply answers the first order; the declaration carries its attachment.
    Stored ref = stored(db, sample.notes["reply"], "$REF");
    ZNOTEHANDLE first = 0;
    ASSERT_EQ(zphNoteOpen(db, order, 0, &first), 0);
    ZOID oid{};
    zphNoteGetHeader(first, ZNOTE_FIELD_OID, &oid);
    zphNoteClose(first);
    EXPECT_EQ(ref.type, ZTYPE_NOTEREF_LIST);
    // The expected bytes are made from the parent's own header, so this shows that the reference
    // points to the stored document and not merely that it has the right shape.
    EXPECT_EQ(ref.data,
              std::string("\x01\x00", 2) + std::string(reinterpret_cast<const char*>(&oid.unid), sizeof oid.unid));
    EXPECT_EQ(stored(db, sample.notes["declare"], "$FILE").type, ZTYPE_OBJECT);

    ZACLHANDLE acl = 0;
    ASSERT_EQ(zphAclRead(db, &acl), 0);
    char role[80] = {};
    ASSERT_EQ(zphAclGetPrivName(acl, 5, role), 0);
    EXPECT_STREQ(role, "[Sales]");
    std::vector<std::string> names;
    // The callback is a lambda without captures so that it converts to a plain function pointer.
    // The vector reaches it through the context argument.
    zphAclEnumEntries(
        acl,
        [](void* ctx, const char* name, uint16_t, uint8_t*, uint16_t) {
            static_cast<std::vector<std::string>*>(ctx)->push_back(name);
            return 0;
        },
        &names);
    zphMemFree(acl);
    // Each name is searched for, so neither the order of the entries nor additional ones matter.
    for (const char* name : {"-Default-", "CN=Ann Lee/O=Acme", "Sales Team", "CN=Hub/O=Acme", "Mail Drop"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    zphDbClose(db);
    zphTerm();
}

// Each case is a whole description with one fault. The reported line must be that of the fault,
// counted from 1, and the message must contain the given words.
TEST_F(Sample, AFaultyDescriptionIsRefusedWithItsLine) {
    testsupport::TempDir dir;
    struct Case {
        const char* text;
        int line;
        const char* says;
    } cases[] = {
        {"form X\n", 1, "begins with 'database FILE'"},
        {"database a.hzf\n  colour red\n", 2, "unknown database property"},
        {"database b.hzf\ndocument d\n  A number twelve\n", 3, "is no number"},
        {"database c.hzf\ndocument d\n  A time 2026-13-01 00:00:00\n", 3, "no valid time"},
        {"database d.hzf\ndocument d\n  A raw 0x0700 ABC\n", 3, "no hexadecimal"},
        {"database e.hzf\ndocument d\n  parent nobody\n", 3, "no earlier document"},
        {"database f.hzf\ndocument d\n  A text,bold x\n", 3, "unknown item flag"},
        {"database g.hzf\nacl\n  entry Ann | boss\n", 3, "unknown access level"},
        {"database h.hzf\ndocument d\ndocument d\n", 3, "named twice"},
        {"database i.hzf\nview V\n  column onlyone\n", 3, "a column is"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string file = dir.file("case" + std::to_string(n++) + ".gws");
        testsupport::writeFile(file, c.text);
        try {
            // Called without replace, so the cases that get as far as creating a database each use
            // a file name of their own.
            gwsample::build(home_.path(), file);
            ADD_FAILURE() << "built: " << c.text;
        } catch (const gwsample::DescriptionError& e) {
            EXPECT_EQ(e.line, c.line) << c.text;
            // what() also holds the path and the line number, so only a part of it is compared.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // Tested apart from the table, as here there is no file and so no line to expect.
    EXPECT_THROW(gwsample::build(home_.path(), dir.file("missing.gws")), gwsample::DescriptionError);
}

TEST_F(Sample, GwsampleBuildsAndRebuildsInANewHome) {
    testsupport::TempDir dir;
    std::string home = dir.file("home");
    // The second run finds the database of the first in the same home and must still succeed, so
    // the program has to replace it.
    for (int run = 0; run < 2; ++run) {
        testsupport::ProcessResult r = testsupport::runProcess({testsupport::programPath("gwsample"), home});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("built sample.hzf"), std::string::npos) << r.out;
    }
    EXPECT_NE(testsupport::readFile(home + "/zephrin.ini").find("UserName="), std::string::npos);
    // Progress when asked: the first block, then a line for each tenth, the last one the whole.
    testsupport::ProcessResult shown =
        testsupport::runProcess({testsupport::programPath("gwsample"), "--progress", home});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(shown.err, m, std::regex("^gwsample: 1 of ([0-9]+) blocks\n"))) << shown.err;
    // With a single block the first progress line would also be the last, and the check below
    // would show nothing.
    EXPECT_GT(std::stoi(m[1]), 1);
    EXPECT_TRUE(shown.err.ends_with("gwsample: " + m[1].str() + " of " + m[1].str() + " blocks\n")) << shown.err;
    // Without --progress a successful run writes nothing to its error output.
    EXPECT_EQ(testsupport::runProcess({testsupport::programPath("gwsample"), home}).err, "");
    testsupport::ProcessResult bad = testsupport::runProcess({testsupport::programPath("gwsample")});
    // A wrong command line ends with 2, a description that cannot be built with 1.
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("no home folder"), std::string::npos);
    testsupport::ProcessResult wrong =
        testsupport::runProcess({testsupport::programPath("gwsample"), "--description", dir.file("none.gws"), home});
    EXPECT_EQ(wrong.exitCode, 1);
    // The path is followed directly by the message, with no line number between them, as the
    // failure belongs to no line.
    EXPECT_NE(wrong.err.find(dir.file("none.gws") + ": cannot be read: No such file or directory\n"), std::string::npos)
        << wrong.err;
}

namespace {

// Counts the syncs of every file SQLite opens in this process, through a VFS that stands in
// for the default one and passes everything else on.
struct SyncCounter {
    // What SQLite holds as its file handle. base must stay the first member, because the same
    // pointer is used as a sqlite3_file and cast back to File.
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
    };
    // The VFS that was the default before install; null until then.
    static inline sqlite3_vfs* inner = nullptr;
    static inline sqlite3_vfs vfs{};
    // One table serves all files. The functions in it find the real file through their argument,
    // so sharing the table mixes nothing up.
    static inline sqlite3_io_methods methods{};
    // Counts for the whole process, so the test sets it to 0 before each build.
    static inline int syncs = 0;

    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
        auto* file = reinterpret_cast<File*>(f);
        // The inner VFS needs a handle of its own size, so it gets separate memory, which is freed
        // when the file closes or when the open fails.
        file->real = static_cast<sqlite3_file*>(sqlite3_malloc(inner->szOsFile));
        // SQLite calls xClose on a handle whose pMethods is set, even after a failed open. It is
        // therefore null until the open has succeeded.
        file->base.pMethods = nullptr;
        int rc = inner->xOpen(inner, name, file->real, flags, outFlags);
        if (rc != SQLITE_OK || !file->real->pMethods) {
            sqlite3_free(file->real);
            return rc;
        }
        // Copied first for the version number, which tells SQLite how many of the methods it may
        // call. The functions are replaced one by one below.
        methods = *file->real->pMethods;
        // The real file is closed before its memory is freed, since closing still uses it.
        methods.xClose = [](sqlite3_file* f) {
            int rc = real(f)->pMethods->xClose(real(f));
            sqlite3_free(real(f));
            return rc;
        };
        // Even the methods that only pass the call on have to be replaced: the inner function
        // expects its own handle and would take the memory of File for it.
        methods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
            return real(f)->pMethods->xRead(real(f), b, n, o);
        };
        methods.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
            return real(f)->pMethods->xWrite(real(f), b, n, o);
        };
        methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); };
        // The one method that adds something. It counts the request, whether or not the sync then
        // succeeds.
        methods.xSync = [](sqlite3_file* f, int flags) {
            ++syncs;
            return real(f)->pMethods->xSync(real(f), flags);
        };
        methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return real(f)->pMethods->xFileSize(real(f), n); };
        methods.xLock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); };
        methods.xUnlock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); };
        methods.xCheckReservedLock = [](sqlite3_file* f, int* r) {
            return real(f)->pMethods->xCheckReservedLock(real(f), r);
        };
        methods.xFileControl = [](sqlite3_file* f, int op, void* a) {
            return real(f)->pMethods->xFileControl(real(f), op, a);
        };
        methods.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
        methods.xDeviceCharacteristics = [](sqlite3_file* f) {
            return real(f)->pMethods->xDeviceCharacteristics(real(f));
        };
        methods.xShmMap = [](sqlite3_file* f, int r, int s, int e, void volatile** p) {
            return real(f)->pMethods->xShmMap(real(f), r, s, e, p);
        };
        methods.xShmLock = [](sqlite3_file* f, int o, int n, int fl) {
            return real(f)->pMethods->xShmLock(real(f), o, n, fl);
        };
        methods.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
        methods.xShmUnmap = [](sqlite3_file* f, int d) { return real(f)->pMethods->xShmUnmap(real(f), d); };
        methods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
            return real(f)->pMethods->xFetch(real(f), o, n, p);
        };
        methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
            return real(f)->pMethods->xUnfetch(real(f), o, p);
        };
        // Set last, once the table is complete.
        file->base.pMethods = &methods;
        return SQLITE_OK;
    }
    static void install() {
        // A second call would find this VFS as the default and make it its own inner one, so that
        // open would call itself without end.
        if (inner) return;
        inner = sqlite3_vfs_find(nullptr);
        // A copy, so what is not replaced below, such as deleting files, goes on working as in the
        // default VFS.
        vfs = *inner;
        vfs.zName = "sync-counter";
        // SQLite allocates this many bytes for each handle it passes to open.
        vfs.szOsFile = sizeof(File);
        vfs.xOpen = open;
        vfs.pAppData = nullptr;
        // The 1 makes it the default, so files opened without naming a VFS go through it. It stays
        // registered afterwards, which is why its parts are static.
        sqlite3_vfs_register(&vfs, 1);
    }
};

// A description of `documents` plain documents.
std::string documents(int documents) {
    // The labels run from d0, so sixty documents end with d59, the one read back in the test
    // below.
    std::string text = "database many.hzf\n  title Many\n\n";
    for (int i = 0; i < documents; ++i)
        text +=
            "document d" + std::to_string(i) + "\n  Form text Order\n  Subject text Note " + std::to_string(i) + "\n\n";
    return text;
}

}  // namespace

// The notes of a build are made durable together, as an import's are: the file is synced as
// often for sixty documents as for three, not once for each note.
TEST_F(Sample, ABuildSyncsItsFileOnceNotForEachNote) {
    // Has to come before the builds, because a file that is already open keeps the VFS it was
    // opened with.
    SyncCounter::install();
    testsupport::TempDir dir;
    std::vector<int> syncs;
    gwsample::Sample sample;
    for (int n : {3, 60}) {
        testsupport::writeFile(dir.file("many.gws"), documents(n));
        // Set back just before the build, so that only its own syncs are counted.
        SyncCounter::syncs = 0;
        // Both rounds build many.hzf in the same home, so the second has to replace the first.
        sample = gwsample::build(home_.path(), dir.file("many.gws"), true);
        EXPECT_EQ(sample.notes.size(), static_cast<std::size_t>(n));
        syncs.push_back(SyncCounter::syncs);
    }
    // Only equality is asked for, not a certain number, as a build also syncs for reasons that do
    // not depend on its documents.
    EXPECT_EQ(syncs[0], syncs[1]) << "syncs for 3 and for 60 documents";
    EXPECT_GT(syncs[1], 0);  // the counter sees the files at all
    // What was built is there once the build is over.
    ASSERT_EQ(zphInitDir(home_.path().c_str()), 0);
    ZDBHANDLE db = 0;
    ASSERT_EQ(zphDbOpen("many.hzf", &db), 0);
    // The last document written is the one to check, since it shows that the notes stored without
    // a flush of their own reached the file.
    EXPECT_EQ(stored(db, sample.notes["d59"], "Subject").data, "Note 59");
    zphDbClose(db);
    zphTerm();
}
