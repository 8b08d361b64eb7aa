// The filing-mode prompt, answered unattended on the offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "groupware/restow/restow.h"
#include "platform/ui/unattended.h"
#include "testsupport/tempdir.h"

// Each row scripts one way to end the dialog and checks both the result and the mode left in the
// record.
TEST(ModePrompt, ChoicesCancelsAndFailures) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testsupport::TempDir dir;
    struct Case {
        const char* answer;
        int result;
        int mode;  // 9: unchanged
    };
    // The rows also cover different ways to answer: a choice by id or by caption, and OK by
    // caption or by number. In the Escape row another choice is set first, to show that cancelling
    // discards it.
    const Case cases[] = {
        // The choice is about the groupware document, not an e-mail.
        {R"({"dialog": "OxbyModeDlg", "expect": "File the document and its attachments as", "press": "OK"})", 0, 0},
        {R"({"dialog": "OxbyModeDlg", "set": {"1001": true}, "press": "OK"})", 0, 1},
        {R"({"dialog": "OxbyModeDlg", "set": {"1002": true}, "press": "1"})", 0, 2},
        {R"({"dialog": "OxbyModeDlg", "set": {"Separate records": true}, "press": "OK"})", 0, 1},
        {R"({"dialog": "OxbyModeDlg", "set": {"1001": true}, "key": "Escape"})", -2, 9},
        {R"({"dialog": "OxbyModeDlg", "close": true})", -2, 9},
        {"", -1, 9},  // nothing answers the dialog
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // An empty answer becomes an empty list, so the last row's dialog gets no answer and the
        // call returns -1.
        testsupport::writeFile(dir.file("answers.json"), std::string("[") + c.answer + "]");
        ::setenv("PVO_UI_ANSWERS", dir.file("answers.json").c_str(), 1);
        pvo::ui::unattended::restart();
        QzInfostruct record;
        OxbyInitiallizeQzInfostruct(&record);
        // 9 lies outside the modes 0 to 2, so any write by the prompt would show.
        record.mode = 9;
        EXPECT_EQ(OxbyModePrompt(&record), c.result);
        EXPECT_EQ(record.mode, c.mode);
    }
    ::unsetenv("PVO_UI_ANSWERS");
}
