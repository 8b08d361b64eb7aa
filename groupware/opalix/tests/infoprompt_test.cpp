// The logon and item-type prompt, answered unattended on the offscreen platform,
// against a fresh sample repository.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "groupware/opalix/opalix.h"
#include "platform/ui/unattended.h"
#include "platform/yarrow/yarrow.h"
#include "testsupport/repository.h"
#include "testsupport/smalldisk.h"
#include "testsupport/tempdir.h"

namespace {

// One answer step that expects a message box with the given text and presses OK. The text goes
// into the JSON unescaped, so it must hold no quote or backslash.
std::string box(unsigned message) {
    return R"({"dialog": "MessageBox", "expect": ")" + PvoLoadString(message) + R"(", "press": "OK"})";
}

class InfoPrompt : public ::testing::Test {
protected:
    // Set before the first dialog creates the Qt application, which picks its platform at that
    // moment.
    void SetUp() override { ::setenv("QT_QPA_PLATFORM", "offscreen", 1); }
    void TearDown() override {
        ::unsetenv("PVO_UI_ANSWERS");
        // A fault armed in one test must not reach the next one.
        RzFaultHook::clear();
    }
    // Wraps the steps in brackets, so an empty string becomes an empty list and any dialog then
    // goes unanswered. The restart comes last, when the file and the variable are both in place.
    void answer(const std::string& answers) {
        testsupport::writeFile(dir.file("answers.json"), "[" + answers + "]");
        ::setenv("PVO_UI_ANSWERS", dir.file("answers.json").c_str(), 1);
        pvo::ui::unattended::restart();
    }

    testsupport::TempDir dir;
    testsupport::TestRepository repo;
    const std::string pw = testsupport::TestRepository::password("JOE");
};

}  // namespace

TEST_F(InfoPrompt, ResultsAndDialogsByWhatTheFormGave) {
    // One row gives the form's values, the scripted answers and the expected end. The number of
    // dialogs matters as much as the result: it shows that nothing was asked without need.
    struct Case {
        const char* name;
        const char* server;
        const char* user;
        std::string password;
        const char* itemType;
        std::string answers;
        int result;
        std::size_t dialogs;        // answered dialogs and boxes
        const char* finalItemType;  // null: whatever was chosen
    };
    // Sets only user and password. The server is left out because the dialog already shows the
    // given one and keeps it fixed.
    const std::string logon =
        R"({"dialog": "OxbyInfoDlg", "set": {"1001": "JOE", "1002": ")" + pw + R"("}, "press": "OK"})";
    // Steps stand in the order the prompt needs them. A box about a missing server or type comes
    // before its dialog's answer, because it is raised while that dialog is being filled. In the
    // "server fixed" row the answer tries to change a disabled list, so only the box before it
    // counts and the result is -1.
    const Case cases[] = {
        {"all given", "SRVA", "JOE", pw, "PvoGwDoc", "", 0, 0, "PvoGwDoc"},
        {"server in another case", "srva", "JOE", pw, "PvoGwDoc", "", 0, 0, "PvoGwDoc"},
        {"no password", "SRVA", "JOE", "", "PvoGwDoc",
         R"({"dialog": "OxbyInfoDlg", "set": {"1002": ")" + pw + R"("}, "press": "OK"})", 0, 1, "PvoGwDoc"},
        {"wrong password", "SRVA", "JOE", "pw-wrong", "PvoGwDoc", box(3020) + "," + logon, 0, 2, "PvoGwDoc"},
        {"wrong password, server fixed", "SRVA", "JOE", "pw-wrong", "PvoGwDoc",
         box(3020) + R"(,{"dialog": "OxbyInfoDlg", "set": {"1000": "SRVB"}, "press": "OK"})", -1, 1, nullptr},
        {"unknown server", "SRVX", "", "", "PvoGwDoc",
         box(3074) + R"(,{"dialog": "OxbyInfoDlg", "set": {"1000": "SRVB", "1001": "JOE", "1002": ")" + pw +
             R"("}, "press": "OK"})",
         0, 2, "PvoGwDoc"},
        // The fields by the captions a person sees, as well as by their ids.
        {"answered by captions", "SRVX", "", "", "PvoGwDoc",
         box(3074) + R"(,{"dialog": "OxbyInfoDlg", "set": {"Server": "SRVB", "User ID:": "JOE", "Password": ")" + pw +
             R"("}, "press": "OK"})",
         0, 2, "PvoGwDoc"},
        {"logon cancelled", "", "", "", "PvoGwDoc", R"({"dialog": "OxbyInfoDlg", "press": "Cancel"})", -2, 1, nullptr},
        {"logon escaped", "", "", "", "PvoGwDoc", R"({"dialog": "OxbyInfoDlg", "key": "Escape"})", -2, 1, nullptr},
        {"logon unanswered", "", "", "", "PvoGwDoc", "", -1, 0, nullptr},
        {"item type not declarable", "SRVA", "JOE", pw, "PvoPlain",
         box(3073) + R"(,{"dialog": "OxbyInxClsInfoDlg", "set": {"1004": "PvoGwDoc"}, "press": "OK"})", 0, 2,
         "PvoGwDoc"},
        {"item type only part of a name", "SRVA", "JOE", pw, "Doc",
         box(3073) + R"(,{"dialog": "OxbyInxClsInfoDlg", "set": {"1004": "PvoEmail"}, "press": "OK"})", 0, 2,
         "PvoEmail"},
        {"item type in another case", "SRVA", "JOE", pw, "pvogwdoc",
         box(3073) + R"(,{"dialog": "OxbyInxClsInfoDlg", "press": "Cancel"})", -2, 2, nullptr},
        {"no item type: the first is chosen", "SRVA", "JOE", pw, "",
         R"({"dialog": "OxbyInxClsInfoDlg", "press": "OK"})", 0, 1, nullptr},
        {"item type: OK without a choice stays open", "SRVA", "JOE", pw, "Nothing",
         box(3073) +
             R"(,{"dialog": "OxbyInxClsInfoDlg", "press": "OK"},{"dialog": "OxbyInxClsInfoDlg", "key": "Escape"})",
         -2, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.answers);
        // A fresh record for each row, since the prompt writes into it and wipes it after a
        // refused logon.
        QzInfostruct record;
        OxbyInitiallizeQzInfostruct(&record);
        record.server = c.server;
        record.user = c.user;
        record.password = c.password.c_str();
        record.itemType = c.itemType;
        EXPECT_EQ(OxbyInfoPrompt(&record), c.result);
        // Counts this row's steps only, as answer() has restarted the script. "OK without a
        // choice" gives 3: the box, the OK that leaves the dialog open, and Escape.
        EXPECT_EQ(pvo::ui::unattended::transcript().size(), c.dialogs);
        if (c.result == 0) {
            // Whichever way the logon was reached, the record must end with the password that
            // worked.
            EXPECT_EQ(record.password.str(), pw);
            if (c.finalItemType) EXPECT_EQ(record.itemType.str(), c.finalItemType);
            else EXPECT_NE(record.itemType.str(), "");
        }
        OxbyCleanupQzInfostruct(&record);
    }
}

TEST_F(InfoPrompt, RepositoryFailuresShowTheirBoxAndFail) {
    QzInfostruct record;
    OxbyInitiallizeQzInfostruct(&record);
    record.server = "SRVA";
    record.user = "JOE";
    record.password = pw.c_str();
    record.itemType = "PvoGwDoc";

    // The logon succeeds and the fault strikes when the item types are read, so GetQzIndexClasses
    // returns an error id and prompt shows 3079.
    RzFaultHook::arm("listEntities", 7080);
    answer(box(3079));
    EXPECT_EQ(OxbyInfoPrompt(&record), -1);
    EXPECT_EQ(pvo::ui::unattended::transcript().size(), 1u);

    // A repository without any data source.
    testsupport::writeFile(dir.file("empty-datasources"), "");
    const char* registry = std::getenv("RZ_DATASOURCES");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    std::string kept = registry ? registry : "";
    ::setenv("RZ_DATASOURCES", dir.file("empty-datasources").c_str(), 1);
    // The same record serves again: the first part logged on with success, so nothing in it was
    // wiped. This time the prompt ends before any logon, for lack of servers.
    answer(box(3076));
    EXPECT_EQ(OxbyInfoPrompt(&record), -1);
    EXPECT_EQ(pvo::ui::unattended::transcript().size(), 1u);
    ::setenv("RZ_DATASOURCES", kept.c_str(), 1);
    OxbyCleanupQzInfostruct(&record);
}

// Said once, and no new logon asked for: another password cannot help a full disk.
TEST_F(InfoPrompt, AFullRepositoryDiskIsSaidWithItsStoreFile) {
    // 8 << 20 is 8388608 bytes, or 8 MiB. The test is skipped where such a disk cannot be set up.
    testsupport::SmallDisk disk(8 << 20);
    if (!disk.ok()) GTEST_SKIP() << disk.why();
    // The store is moved before the disk is filled, while there is still room for it. The returned
    // path must appear in the message.
    const std::string store = disk.takeStore("SRVA");
    disk.fill();
    QzInfostruct record;
    OxbyInitiallizeQzInfostruct(&record);
    record.server = "SRVA";
    record.user = "JOE";
    record.password = pw.c_str();
    // No item type is set, since the prompt must end at the logon. The expected text shows that
    // the message QzLogon kept is the one displayed.
    answer(R"({"dialog": "MessageBox", "expect": "The repository's disk is full: )" + store +
           R"( cannot grow.", "press": "OK"})");
    EXPECT_EQ(OxbyInfoPrompt(&record), -1);
    EXPECT_EQ(pvo::ui::unattended::transcript().size(), 1u);
    // Together with the single transcript entry this shows that no logon dialog followed: with no
    // answer left, it would have failed the script.
    EXPECT_FALSE(pvo::ui::unattended::failed()) << pvo::ui::unattended::failure();
    OxbyCleanupQzInfostruct(&record);
}

// Calls the exported functions directly, without the prompt, in the order they depend on: log on,
// read the types, log off.
TEST(ItemTypes, OnlyDeclarableTypesAreListedAfterALogon) {
    testsupport::TestRepository repo;
    ASSERT_EQ(QzLogon("SRVA", "JOE", testsupport::TestRepository::password("JOE").c_str()), 0);
    EXPECT_EQ(GetQzIndexClasses(), 0);
    QzLogoff();
    // The connector's error id comes back unchanged, and differs for a wrong password (3011) and
    // an unknown server (3013).
    EXPECT_EQ(QzLogon("SRVA", "JOE", "pw-wrong"), 3011);
    EXPECT_EQ(QzLogon("NOSUCH", "JOE", "x"), 3013);
    EXPECT_NE(GetQzIndexClasses(), 0);  // not connected
}
