// The logon and filing-mode prompts, answered unattended on the offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>

#include "mail/prenvel.h"
#include "platform/ui/unattended.h"
#include "testsupport/repository.h"
#include "testsupport/tempdir.h"

namespace {

class Prompts : public ::testing::Test {
protected:
    // The offscreen platform lets Qt create the dialogs without a display.
    void SetUp() override { ::setenv("QT_QPA_PLATFORM", "offscreen", 1); }
    // The variable belongs to the process, so it is removed lest a later test run on this one's
    // answers.
    void TearDown() override { ::unsetenv("PVO_UI_ANSWERS"); }
    // The answers file is written and the variable set before the restart, so that the restart
    // finds both in place.
    void answer(const std::string& json) {
        testsupport::writeFile(dir.file("answers.json"), json);
        ::setenv("PVO_UI_ANSWERS", dir.file("answers.json").c_str(), 1);
        pvo::ui::unattended::restart();
    }
    testsupport::TempDir dir;
    testsupport::TestRepository repo;
};

}  // namespace

TEST_F(Prompts, AllThreeGivenLogsOnWithoutADialog) {
    answer("[]");  // any dialog would fail the call
    std::string pw = testsupport::TestRepository::password("JOE");
    // Arrays and not literals, because the prompt takes pointers to writable text.
    char server[] = "SRVA", user[] = "JOE";
    char* s = server;
    char* u = user;
    char* p = pw.data();
    RzDatastoreJop ds;
    RzString error;
    ASSERT_EQ(OxbyLogonPrompt(&ds, &s, &u, &p, error), 0);
    EXPECT_TRUE(ds.isConnected());
    // Compares addresses: on success the caller's pointer is redirected to another text with the
    // same content.
    EXPECT_NE(s, server);  // now the kept texts
    EXPECT_STREQ(s, "SRVA");
    EXPECT_STREQ(u, "JOE");
    EXPECT_STREQ(p, pw.c_str());
    EXPECT_TRUE(pvo::ui::unattended::transcript().empty());
}

TEST_F(Prompts, AMissingPasswordOpensTheDialogAndAWrongOneAsksAgain) {
    std::string pw = testsupport::TestRepository::password("JOE");
    // The missing server and password open the dialog at once. The first answer enters only a
    // wrong password, the message box reports the refusal, and the second dialog fills in server
    // (1003), user (1004) and password (1005).
    answer(R"([{"dialog": "OxbyLogonDlg", "set": {"1005": "wrong"}, "press": "OK"},
               {"dialog": "MessageBox", "press": "OK"},
               {"dialog": "OxbyLogonDlg", "set": {"1003": "SRVA", "1004": "JOE", "1005": ")" +
           pw + R"("}, "press": "OK"}])");
    char* s = nullptr;
    char user[] = "JOE";
    char* u = user;
    char* p = nullptr;
    RzDatastoreJop ds;
    RzString error;
    ASSERT_EQ(OxbyLogonPrompt(&ds, &s, &u, &p, error), 0);
    EXPECT_TRUE(ds.isConnected());
    EXPECT_STREQ(p, pw.c_str());
    // Two logon dialogs and one message box.
    EXPECT_EQ(pvo::ui::unattended::transcript().size(), 3u);
}

TEST_F(Prompts, CancelAfterAFailedLogonKeepsTheErrorText) {
    // All three texts are given, so the first attempt runs without a dialog; that is why the
    // message box comes first and the logon dialog, which is then cancelled, second.
    answer(R"([{"dialog": "MessageBox", "press": "OK"},
               {"dialog": "OxbyLogonDlg", "press": "Cancel"}])");
    char server[] = "SRVA", user[] = "JOE", password[] = "wrong";
    char *s = server, *u = user, *p = password;
    RzDatastoreJop ds;
    RzString error;
    EXPECT_EQ(OxbyLogonPrompt(&ds, &s, &u, &p, error), -2);
    EXPECT_FALSE(ds.isConnected());
    // The result reports the cancel, but the text of the refused logon before it is still there.
    EXPECT_GT(error.length(), 0);
    EXPECT_EQ(s, server);  // the caller's texts are left as they were
}

TEST_F(Prompts, FilingModeByChoice) {
    // Pressing OK without a choice gives 101; setting 1001 gives 102 and setting 1002 gives 103.
    struct Case {
        const char* answers;
        int result;
        long mode;
    } cases[] = {
        {R"([{"dialog": "OxbyEmailModeDlg", "press": "OK"}])", 0, 101},
        {R"([{"dialog": "OxbyEmailModeDlg", "set": {"1001": true}, "press": "OK"}])", 0, 102},
        {R"([{"dialog": "OxbyEmailModeDlg", "set": {"1002": true}, "press": "OK"}])", 0, 103},
        {R"([{"dialog": "SomethingElse", "press": "OK"}])", -1, 7},  // no answer: not shown, mode untouched
    };
    for (const Case& c : cases) {
        answer(c.answers);
        // 7 is none of the modes, so it shows whether the prompt wrote to the variable.
        long mode = 7;
        EXPECT_EQ(OxbyEmailModePrompt(&mode), c.result) << c.answers;
        EXPECT_EQ(mode, c.mode) << c.answers;
    }
}
