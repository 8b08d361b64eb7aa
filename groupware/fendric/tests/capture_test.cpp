// The capture of a document as a Pym file: its comment lines, written and read back, its
// private folder, and whole captures of a document of the sample database.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "groupware/fendric/fendric.h"
#include "groupware/tests/document.h"
#include "samples/groupware/sample.h"
#include "testsupport/tempdir.h"
#include "testsupport/xmllint.h"
#include "testsupport/zephrinhome.h"

namespace {

// A minimal export whose XML declaration has a line to itself. updatePym puts its two lines after
// the first line break, so the DOCTYPE must start on the second line for the test to see where
// they land.
const char* const kExported =
    "<?xml version='1.0' encoding='utf-8'?>\n<!DOCTYPE document SYSTEM 'orvik.dtd'>\n<document/>\n";

}  // namespace

// Each path goes through updatePym, the written text is compared whole, and getDBServerInfo then
// reads the same file. A change to the comment format on one side alone therefore fails here.
TEST(PymCapture, TheCommentLinesNameServerAndDatabaseAndReadBack) {
    struct Case {
        const char* path;
        const char* serverLine;
        const char* server;
    };
    // One database without a server part and one with it. The missing server is written as "LOCAL"
    // but reads back as an empty string, so the written and the read value differ in the first
    // case.
    for (const Case& c : {Case{"local.hzf", "<!-- SNLOCAL-->", ""}, Case{"SRV1::on.hzf", "<!-- SNSRV1-->", "SRV1"}}) {
        gwtest::Groupware gw;
        gw.document(c.path, {});
        testsupport::TempDir dir;
        std::string exported = dir.file("4_1_x.Py"), final;
        testsupport::writeFile(exported, kExported);
        ASSERT_EQ(updatePym(exported, gw.db(), final), 0) << c.path;
        EXPECT_EQ(final, exported + "m");
        // Cuts the server part off the path: "local.hzf" has no colon and is kept whole, while
        // "SRV1::on.hzf" loses the 6 characters of "SRV1::" and leaves "on.hzf".
        std::string file = std::string(c.path).substr(std::string(c.path).find(':') == std::string::npos ? 0 : 6);
        EXPECT_EQ(testsupport::readFile(final), "<?xml version='1.0' encoding='utf-8'?>\n" + std::string(c.serverLine) +
                                                    "\n<!-- DB" + file +
                                                    "-->\n<!DOCTYPE document SYSTEM 'orvik.dtd'>\n<document/>\n");
        // The "?" values show that both outputs are really written, including the server that
        // comes back empty.
        std::string database = "?", server = "?";
        ASSERT_EQ(getDBServerInfo(final, database, server), 0);
        EXPECT_EQ(server, c.server);
        EXPECT_EQ(database, file);

        // A final file that is there already is never written over.
        EXPECT_EQ(updatePym(exported, gw.db(), final), -5);
        // No "missing.Pym" exists, so this -5 comes from the input that cannot be read and not
        // from a final file in the way.
        EXPECT_EQ(updatePym(dir.file("missing.Py"), gw.db(), final), -5);
        // The final file still exists at this point, yet the result is -4 and not -5: the failure
        // to locate the database is the one reported.
        EXPECT_EQ(updatePym(exported, 0, final), -4);
    }
}

TEST(PymCapture, ReadingBackNeedsBothCommentLinesAndTakesLinesEndedEitherWay) {
    testsupport::TempDir dir;
    struct Case {
        const char* text;
        int result;
        const char* database;
        const char* server;
    };
    // The good rows cover CRLF line ends and a last line with no line end at all. The bad rows
    // lack both comments, lack the database line, have a server comment without its closing "-->",
    // or stop after the first line.
    const Case cases[] = {
        {"<?xml?>\r\n<!-- SNSRV1-->\r\n<!-- DBa/b.hzf-->\r\n<x/>\r\n", 0, "a/b.hzf", "SRV1"},
        {"<?xml?>\n<!-- SNLOCAL-->\n<!-- DBc.hzf-->", 0, "c.hzf", ""},
        {"<?xml?>\n<!DOCTYPE x SYSTEM 'orvik.dtd'>\n<x/>\n", -1, "", ""},  // written by another tool
        {"<?xml?>\n<!-- SNSRV1-->\n<x/>\n", -1, "", ""},
        {"<?xml?>\n<!-- SNSRV1\n<!-- DBc.hzf-->\n", -1, "", ""},
        {"<?xml?>\n", -1, "", ""},
    };
    for (const Case& c : cases) {
        testsupport::writeFile(dir.file("in.Pym"), c.text);
        // Preset so that a failed read can be told from one that stores empty text: on -1 the
        // database must still be "kept".
        std::string database = "kept", server = "kept";
        EXPECT_EQ(getDBServerInfo(dir.file("in.Pym"), database, server), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(database, c.database);
            EXPECT_EQ(server, c.server);
        } else {
            EXPECT_EQ(database, "kept");
        }
    }
    std::string database, server;
    EXPECT_EQ(getDBServerInfo(dir.file("none.Pym"), database, server), -1);
}

TEST(PymCapture, FilesGoToAPrivateFolderUnderNamesOfTheirOwn) {
    testsupport::TempDir root;
    // The value is copied because a later setenv may invalidate the pointer getenv returned.
    // Afterwards the pointer serves only to tell whether the variable was set.
    const char* old = std::getenv("PVOROOT");
    std::string kept = old ? old : "";
    ::setenv("PVOROOT", root.path().c_str(), 1);
    std::string folder;
    ASSERT_TRUE(fendric::workingFolder(folder));
    // The folder is named after the effective user id, so the expected path is built from geteuid
    // and not getuid.
    std::string own = root.path() + "/Tamsel/" + std::to_string(::geteuid());
    EXPECT_EQ(folder, own + "/");
    struct stat st {};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    // Masking with 0777 leaves the permission bits alone and drops the file type bits that st_mode
    // also holds.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string a = makePymFileName(folder, 4), b = makePymFileName(folder, 4);
    EXPECT_NE(a, b);  // two captures of one document in one second
    EXPECT_EQ(a.rfind(folder + "4_", 0), 0u);
    EXPECT_EQ(a.substr(a.size() - 3), ".Py");

    // A folder others may enter is not taken, nor a link in its place.
    ASSERT_EQ(::chmod(own.c_str(), 0770), 0);
    // Group access alone, 0770 in place of 0700, is enough for a refusal; the folder is not
    // quietly set back to 0700.
    EXPECT_FALSE(fendric::workingFolder(folder));
    // rmdir needs an empty folder. This works because makePymFileName builds names without
    // creating files.
    ASSERT_EQ(::rmdir(own.c_str()), 0);
    // The link leads to a directory that exists, so the refusal below cannot be put down to a
    // missing target.
    ASSERT_EQ(::symlink(root.path().c_str(), own.c_str()), 0);
    EXPECT_FALSE(fendric::workingFolder(folder));
    ::unlink(own.c_str());
    if (old) ::setenv("PVOROOT", kept.c_str(), 1);
    else ::unsetenv("PVOROOT");
}

TEST(PymCapture, TheFilingModeChoosesHowRichTextIsExported) {
    struct Case {
        int mode;
        bool known;
        bool interpretRichText;
        bool uninterpretedData;
    };
    // For modes 3 and -1 the last two values are the state before the call: rich text
    // interpretation as a new options object has it, and the other switch as set by hand below.
    // For known modes they are what the call must set.
    for (const Case& c : {Case{0, true, false, true}, Case{2, true, false, true}, Case{1, true, true, false},
                          Case{3, false, true, false}, Case{-1, false, true, false}}) {
        PymExportOptions options;
        options.setExportUninterpretedData(false);  // what an unknown mode must leave alone
        EXPECT_EQ(fendric::exportOptionsFor(c.mode, options), c.known) << c.mode;
        EXPECT_EQ(options.getInterpretRichText(), c.interpretRichText) << c.mode;
        EXPECT_EQ(options.getExportUninterpretedData(), c.uninterpretedData) << c.mode;
    }
}

namespace {

// PVOROOT set for the test's span.
class RootScope {
public:
    explicit RootScope(const std::string& path) {
        // The comma joins both assignments under the one if, so had_ becomes true only when there
        // was a value to copy.
        if (const char* old = std::getenv("PVOROOT")) kept_ = old, had_ = true;
        ::setenv("PVOROOT", path.c_str(), 1);
    }
    // Runs also when a failed ASSERT leaves the test early, so later tests in the process see the
    // earlier PVOROOT again.
    ~RootScope() {
        if (had_) ::setenv("PVOROOT", kept_.c_str(), 1);
        else ::unsetenv("PVOROOT");
    }

private:
    std::string kept_;
    // Keeps a variable that was set but empty apart from one that was not set, which kept_ alone
    // could not do.
    bool had_ = false;
};

// Directory iteration has no promised order; sorting makes two listings comparable with ==.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(PymCapture, ADocumentOfTheSampleDatabaseIsCapturedValidWithItsCommentLines) {
    testsupport::TempDir root;
    // Declared after root and so destroyed before it: PVOROOT is put back before the temporary
    // folder object goes.
    RootScope scope(root.path());
    testsupport::ZephrinHome home("UserName=Ann Lee/Acme\n");
    gwsample::Sample sample = gwsample::build(home.path());
    ASSERT_EQ(zphInitDir(home.path().c_str()), 0);
    ZDBHANDLE db = 0;
    ASSERT_EQ(zphDbOpen("sample.hzf", &db), 0);
    std::string folder;
    ASSERT_TRUE(fendric::workingFolder(folder));
    std::uint32_t order = sample.notes["order-1"];

    // Modes 0 and 2 keep the data the exporter does not interpret, mode 1 leaves it out.
    for (int mode : {0, 1, 2}) {
        // Adds the mode to each failure message inside the loop, since the checks themselves do
        // not print it.
        SCOPED_TRACE(mode);
        QzInfostruct record;
        OxbyInitiallizeQzInfostruct(&record);
        record.mode = mode;
        ASSERT_EQ(OxbyCreatePym(&record, db, order), 0);
        ASSERT_EQ(record.partCount, 1);
        ASSERT_NE(record.parts, nullptr);
        EXPECT_EQ(record.parts->type.str(), "PYM");
        EXPECT_EQ(record.parts->partNumber, Oxby_PART_PYM);
        std::string file = record.parts->file.str();
        EXPECT_EQ(file.rfind(folder + std::to_string(order) + "_", 0), 0u) << file;
        EXPECT_EQ(file.substr(file.size() - 4), ".Pym");

        std::string xml = testsupport::readFile(file);
        std::size_t first = xml.find('\n');
        // Takes the second line without its line end. With the first break at position first, the
        // text starts at first + 1 and its length is the next break's position minus first minus
        // 1.
        EXPECT_EQ(xml.substr(first + 1, xml.find('\n', first + 1) - first - 1), "<!-- SNLOCAL-->");
        // The exporter's own comment must follow at once, which shows that the two lines were
        // inserted and nothing of the export was replaced.
        EXPECT_NE(xml.find("\n<!-- DBsample.hzf-->\n<!-- PymExporter"), std::string::npos);
        EXPECT_EQ(testsupport::pymDtdErrors(xml), "");
        EXPECT_NE(xml.find("<text>Acme Ltd</text>"), std::string::npos);
        // Both sides are truth values: "<itemdata" must be found for modes 0 and 2 and must be
        // absent for mode 1.
        EXPECT_EQ(xml.find("<itemdata") != std::string::npos, mode != 1);
        std::string database, server = "?";
        EXPECT_EQ(getDBServerInfo(file, database, server), 0);
        EXPECT_EQ(server, "");
        EXPECT_EQ(database, "sample.hzf");
        OxbyCleanupQzInfostruct(&record);
    }
    std::vector<std::string> made = filesIn(folder);
    // Three captures of one note, quite possibly within one second, must give three files: neither
    // a shared name nor a leftover ".Py" may change the count.
    EXPECT_EQ(made.size(), 3u);
    for (const std::string& name : made) EXPECT_EQ(name.substr(name.size() - 4), ".Pym") << "the .Py is removed";

    // A failed capture appends nothing and leaves no file.
    struct Failure {
        int mode;
        std::uint32_t noteId;
        int result;
    };
    // The first two rows pair a good note with an unknown mode. The third has a valid mode, so its
    // -3 has to come from the note id.
    for (const Failure& f : {Failure{3, order, -5}, Failure{-1, order, -5}, Failure{0, 0x7FFFFFF0u, -3}}) {
        QzInfostruct record;
        OxbyInitiallizeQzInfostruct(&record);
        record.mode = f.mode;
        EXPECT_EQ(OxbyCreatePym(&record, db, f.noteId), f.result) << f.mode << " " << f.noteId;
        EXPECT_EQ(record.partCount, 0);
        EXPECT_EQ(record.parts, nullptr);
    }
    // Comparing names and not just the count also shows that the files of the earlier captures
    // were left in place.
    EXPECT_EQ(filesIn(folder), made);
    EXPECT_EQ(OxbyCreatePym(nullptr, db, order), -5);
    zphDbClose(db);
    zphTerm();
}
