// pymhost as a program: its command line, exit codes and an export into a file.

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/dbholder.h"
#include "testsupport/groupwarefixture.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"
#include "testsupport/zephrinhome.h"

namespace {

testsupport::ProcessResult pymhost(const std::vector<std::string>& args, const std::string& home) {
    std::vector<std::string> argv{testsupport::programPath("pymhost")};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ProcessOptions options;
    options.env["ZEPHRIN_HOME"] = home;
    return testsupport::runProcess(argv, options);
}

// sales.hzf with one document whose subject is "hello".
void buildSales(const testsupport::ZephrinHome& home) {
    VkTamselSession builder;
    ASSERT_EQ(builder.Init(home.path().c_str()), 0u);
    VkDatabase db;
    testsupport::buildDatabase(builder, {"sales.hzf", "Sales 2026", {}, "", ""}, &db);
    testsupport::buildNote(db, {ZNOTE_CLASS_DOCUMENT, {{"Subject", ZITEM_SUMMARY, ZTYPE_TEXT, "hello"}}});
    db.Close();
}

}  // namespace

TEST(Pymhost, ExportsADatabaseIntoAFileAndReportsItsErrors) {
    testsupport::ZephrinHome home("UserName=Ann Lee/Acme\n");
    buildSales(home);
    testsupport::TempDir out;
    std::string file = out.file("sales.xml");

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* stderrHas;
    } cases[] = {
        {{"--help"}, 0, ""},
        {{}, 2, "no command given"},
        {{"frobnicate", "x"}, 2, "unknown command"},
        {{"export"}, 2, "no database given"},
        {{"export", "sales.hzf", "4", "--acl"}, 2, "choose one of"},
        {{"export", "sales.hzf", "note"}, 2, "NOTE must be a note ID"},
        {{"export", "--bogus", "sales.hzf"}, 2, "unknown option"},
        {{"export", "nowhere.hzf", "-o", file}, 1, "pymhost: "},
        {{"export", "sales.hzf", "-o", file}, 0, "wrote"},
    };
    for (const Case& c : cases) {
        testsupport::ProcessResult r = pymhost(c.args, home.path());
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0] + " ...");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
    }
    EXPECT_NE(pymhost({"--help"}, home.path()).out.find("Usage: pymhost export"), std::string::npos);
    std::string xml = testsupport::readFile(file);
    EXPECT_NE(xml.find("<database "), std::string::npos);
    EXPECT_NE(xml.find("<text>hello</text>"), std::string::npos);

    // Progress only when asked, standard error being no terminal here.
    EXPECT_EQ(pymhost({"export", "sales.hzf", "-o", file}, home.path()).err.find(" notes"), std::string::npos);
    testsupport::ProcessResult shown = pymhost({"export", "sales.hzf", "-o", file, "--progress"}, home.path());
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.err.find("pymhost: 1 of 1 notes\n"), std::string::npos) << shown.err;

    // The ACL alone, to standard output.
    testsupport::ProcessResult acl = pymhost({"export", "--acl", "sales.hzf"}, home.path());
    EXPECT_EQ(acl.exitCode, 0) << acl.err;
    EXPECT_NE(acl.out.find("<acl "), std::string::npos);
    EXPECT_EQ(acl.out.find("<database"), std::string::npos);
}

TEST(Pymhost, ImportsAFileIntoADatabaseAndNamesWhereItFails) {
    testsupport::ZephrinHome home("UserName=Ann Lee/Acme\n");
    buildSales(home);
    testsupport::TempDir dir;
    std::string file = dir.file("sales.xml");
    ASSERT_EQ(pymhost({"export", "sales.hzf", "-o", file}, home.path()).exitCode, 0);
    // A rich text attaching a file from outside the document's folder.
    std::filesystem::create_directories(dir.file("in"));
    testsupport::writeFile(dir.file("secret.txt"), "not to be taken");
    std::string attaching = dir.file("in/attach.xml");
    testsupport::writeFile(attaching,
                           "<database xmlns='http://hevra.example/pym' version='1.01'><document><item "
                           "name='Body'><richtext><par><attachmentref path='../secret.txt'/></par></richtext>"
                           "</item></document></database>\n");
    // The same file, taken from a folder named on the command line (paths are relative to it).
    std::string named = dir.file("in/named.xml");
    testsupport::writeFile(named,
                           "<database xmlns='http://hevra.example/pym' version='1.01'><document><item "
                           "name='Body'><richtext><par><attachmentref path='secret.txt'/></par></richtext>"
                           "</item></document></database>\n");
    std::string bad = dir.file("bad.xml");
    testsupport::writeFile(bad,
                           "<!DOCTYPE database SYSTEM 'orvik.dtd'>\n"
                           "<database xmlns='http://hevra.example/pym' version='1.01'>\n</data>\n");

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* stderrHas;
    } cases[] = {
        {{"import", file}, 2, "import needs FILE and DATABASE"},
        // The words an option takes, as its message lists them.
        {{"import", "--documents", "merge", file, "copy.hzf"},
         2,
         "--documents takes create, ignore, replace or update\n"},
        {{"import", "--acl", "merge", file, "copy.hzf"}, 2, "--acl takes ignore, replace or update\n"},
        {{"import", file, "copy.hzf"}, 1, "pymhost: "},                         // not there, and not to be made
        {{"import", "--create", "missing", bad, "copy.hzf"}, 1, "bad.xml:3:"},  // after the DTD accepted it
        {{"import", "--create", "missing", "--documents", "replace", file, "copy.hzf"}, 0, "imported"},
        {{"import", "--no-validate", attaching, "copy.hzf"}, 1, "(outside the folder files are read from: "},
        {{"import", "--no-validate", "--files", dir.path(), attaching, "copy.hzf"}, 1, "(outside the folder"},
        {{"import", "--no-validate", "--files", dir.path(), named, "copy.hzf"}, 0, "imported"},
        {{"import", "--files"}, 2, "option '--files' needs a value"},
        // Progress as the export shows it, and the options' --name=value form.
        {{"import", "--progress", "--documents=replace", file, "copy.hzf"}, 0, "pymhost: 1 of 1 notes\n"},
    };
    for (const Case& c : cases) {
        testsupport::ProcessResult r = pymhost(c.args, home.path());
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
    }
    testsupport::ProcessResult copy = pymhost({"export", "copy.hzf"}, home.path());
    EXPECT_NE(copy.out.find("<text>hello</text>"), std::string::npos) << copy.err;
}

// A database in a read-only file or folder exports, and is left as it was: no access
// time written, no -wal or -shm file beside it.
TEST(Pymhost, ExportsAReadOnlyDatabaseAndLeavesItAsItWas) {
    namespace fs = std::filesystem;
    testsupport::ZephrinHome home("UserName=Ann Lee/Acme\n");
    buildSales(home);
    fs::path db;
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        if (entry.path().filename() == "sales.hzf") db = entry.path();
    ASSERT_FALSE(db.empty());
    fs::path folder = db.parent_path();
    ASSERT_FALSE(fs::exists(db.string() + "-wal"));
    testsupport::TempDir out;
    struct Case {
        const char* what;
        fs::perms file, dir;
    } cases[] = {
        {"read-only file", fs::perms::owner_read, fs::perms::owner_all},
        {"read-only folder", fs::perms::owner_read | fs::perms::owner_write,
         fs::perms::owner_read | fs::perms::owner_exec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::permissions(db, c.file);
        fs::permissions(folder, c.dir);
        std::string before = testsupport::readFile(db.string());
        std::string file = out.file("sales.xml");
        testsupport::ProcessResult r = pymhost({"export", "sales.hzf", "-o", file}, home.path());
        fs::permissions(folder, fs::perms::owner_all);
        fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(testsupport::readFile(file).find("<text>hello</text>"), std::string::npos);
        EXPECT_FALSE(fs::exists(db.string() + "-wal"));
        EXPECT_FALSE(fs::exists(db.string() + "-shm"));
        EXPECT_EQ(testsupport::readFile(db.string()), before);
    }
}

// An export that cannot go on says why, and ends with status 1: a database that another
// process holds, an output that cannot be written (a full device, as a file or as
// standard output).
TEST(Pymhost, ExportFailuresNameTheirCause) {
    testsupport::ZephrinHome home("UserName=Ann Lee/Acme\n");
    buildSales(home);
    testsupport::TempDir out;
    testsupport::DatabaseHolder holder(home.path(), "sales.hzf");
    testsupport::ProcessResult held = pymhost({"export", "sales.hzf", "-o", out.file("held.xml")}, home.path());
    holder.stop();
    EXPECT_EQ(held.exitCode, 1);
    EXPECT_NE(held.err.find("pymhost: The database is in use by another process\n"), std::string::npos) << held.err;

    if (!testsupport::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    testsupport::ProcessOptions options;
    options.env["ZEPHRIN_HOME"] = home.path();
    const std::string program = testsupport::programPath("pymhost");
    const std::vector<std::string> runs[] = {
        {program, "export", "sales.hzf", "-o", "/dev/full"},
        {"/bin/sh", "-c", "exec \"$0\" export sales.hzf >/dev/full", program},
    };
    for (const auto& argv : runs) {
        SCOPED_TRACE(argv.back());
        testsupport::ProcessResult r = testsupport::runProcess(argv, options);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("pymhost: Cannot write output file: No space left on device\n"), std::string::npos)
            << r.err;
    }
}

// A failure names what it was about (the database, the design element, the file, the
// settings file and where they were looked for) and what to do where that is plain.
TEST(Pymhost, FailuresNameTheirObjectAndWhatToDo) {
    testsupport::ZephrinHome home("UserName=Ann Lee/Acme\n");
    buildSales(home);
    testsupport::TempDir dir;
    const std::string file = dir.file("sales.xml");
    ASSERT_EQ(pymhost({"export", "sales.hzf", "-o", file}, home.path()).exitCode, 0);
    const std::string nowhere = dir.file("none/x.xml");
    struct Case {
        std::vector<std::string> args;
        std::string stderrHas;
    } cases[] = {
        {{"export", "nowhere.hzf"}, "pymhost: no database nowhere.hzf in the data folder "},
        {{"export", "sales.hzf", "--design", "No such view"},
         "pymhost: sales.hzf has no design element 'No such view'"},
        {{"export", "sales.hzf", "-o", nowhere},
         "Cannot create output file " + nowhere + ": no folder " + dir.file("none")},
        {{"import", file, "copy.hzf"}, "no database copy.hzf in the data folder "},
        {{"import", file, "copy.hzf"}, "; --create missing makes it\n"},
        {{"export", "sales.hzf", "0x99999"},
         "pymhost: no note 0x99999 in sales.hzf (Note not found in the database)\n"},
        {{"import", dir.file("missing.xml"), "sales.hzf"},
         "pymhost: cannot read " + dir.file("missing.xml") + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stderrHas);
        testsupport::ProcessResult r = pymhost(c.args, home.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
    }
    testsupport::ProcessOptions unset;
    unset.env["ZEPHRIN_HOME"] = std::nullopt;
    unset.cwd = dir.path();
    testsupport::ProcessResult r =
        testsupport::runProcess({testsupport::programPath("pymhost"), "export", "sales.hzf"}, unset);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("pymhost: no groupware settings file zephrin.ini in the current folder (" + dir.path() +
                         "); ZEPHRIN_HOME is not set\n"),
              std::string::npos)
        << r.err;
}

// A design note whose text list claims more than its value holds: the export, interpreted
// or not, fails naming the note and item, and leaves neither the file nor a temporary.
TEST(Pymhost, ADamagedListFailsTheExportCleanly) {
    testsupport::ZephrinHome home("UserName=Ann Lee/Acme\n");
    std::uint32_t id = 0;
    {
        VkTamselSession builder;
        ASSERT_EQ(builder.Init(home.path().c_str()), 0u);
        VkDatabase db;
        testsupport::buildDatabase(builder, {"sales.hzf", "Sales 2026", {}, "", ""}, &db);
        const char damaged[] = {'\xFF', '\x7F', 2, 0, 'a', 'b'};  // 32,767 entries in six bytes
        id = testsupport::buildNote(db, {ZNOTE_CLASS_FORM,
                                         {{"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT, "Memo"},
                                          {"Keywords", 0, ZTYPE_TEXT_LIST, std::string(damaged, sizeof damaged)}}});
        db.Close();
    }
    testsupport::TempDir out;
    char where[96];
    std::snprintf(where, sizeof where, "pymhost: Object or data is corrupted (note 0x%x, item 'Keywords')\n", id);
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "--no-interpret" : "interpreted");
        std::vector<std::string> args{"export", "sales.hzf", std::to_string(id), "-o", out.file("form.xml")};
        if (raw) args.push_back("--no-interpret");
        testsupport::ProcessResult r = pymhost(args, home.path());
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(out.path()));
    }
}
