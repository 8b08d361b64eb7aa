// The capture file's comment lines, written and read back, and its private folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "groupware/fendric/fendric.h"
#include "groupware/tests/document.h"
#include "testsupport/tempdir.h"

namespace {

const char* const kExported = "<?xml version='1.0' encoding='utf-8'?>\n<!DOCTYPE document SYSTEM 'orvik.dtd'>\n<document/>\n";

}  // namespace

TEST(PymCapture, TheCommentLinesNameServerAndDatabaseAndReadBack) {
    struct Case {
        const char* path;
        const char* serverLine;
        const char* server;
    };
    for (const Case& c : {Case{"local.hzf", "<!-- SNLOCAL-->", ""}, Case{"SRV1::on.hzf", "<!-- SNSRV1-->", "SRV1"}}) {
        gwtest::Groupware gw;
        gw.document(c.path, {});
        testsupport::TempDir dir;
        std::string exported = dir.file("4_1_x.Py"), final;
        testsupport::writeFile(exported, kExported);
        ASSERT_EQ(updatePym(exported, gw.db(), final), 0) << c.path;
        EXPECT_EQ(final, exported + "m");
        std::string file = std::string(c.path).substr(std::string(c.path).find(':') == std::string::npos ? 0 : 6);
        EXPECT_EQ(testsupport::readFile(final),
                  "<?xml version='1.0' encoding='utf-8'?>\n" + std::string(c.serverLine) + "\n<!-- DB" + file +
                      "-->\n<!DOCTYPE document SYSTEM 'orvik.dtd'>\n<document/>\n");
        std::string database = "?", server = "?";
        ASSERT_EQ(getDBServerInfo(final, database, server), 0);
        EXPECT_EQ(server, c.server);
        EXPECT_EQ(database, file);

        // A final file that is there already is never written over.
        EXPECT_EQ(updatePym(exported, gw.db(), final), -5);
        EXPECT_EQ(updatePym(dir.file("missing.Py"), gw.db(), final), -5);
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
    const char* old = std::getenv("PVOROOT");
    std::string kept = old ? old : "";
    ::setenv("PVOROOT", root.path().c_str(), 1);
    std::string folder;
    ASSERT_TRUE(fendric::workingFolder(folder));
    std::string own = root.path() + "/Tamsel/" + std::to_string(::geteuid());
    EXPECT_EQ(folder, own + "/");
    struct stat st{};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string a = makePymFileName(folder, 4), b = makePymFileName(folder, 4);
    EXPECT_NE(a, b);  // two captures of one document in one second
    EXPECT_EQ(a.rfind(folder + "4_", 0), 0u);
    EXPECT_EQ(a.substr(a.size() - 3), ".Py");

    // A folder others may enter is not taken, nor a link in its place.
    ASSERT_EQ(::chmod(own.c_str(), 0770), 0);
    EXPECT_FALSE(fendric::workingFolder(folder));
    ASSERT_EQ(::rmdir(own.c_str()), 0);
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
    for (const Case& c : {Case{0, true, false, true}, Case{2, true, false, true}, Case{1, true, true, false},
                          Case{3, false, true, false}, Case{-1, false, true, false}}) {
        PymExportOptions options;
        options.setExportUninterpretedData(false);  // what an unknown mode must leave alone
        EXPECT_EQ(fendric::exportOptionsFor(c.mode, options), c.known) << c.mode;
        EXPECT_EQ(options.getInterpretRichText(), c.interpretRichText) << c.mode;
        EXPECT_EQ(options.getExportUninterpretedData(), c.uninterpretedData) << c.mode;
    }
}
