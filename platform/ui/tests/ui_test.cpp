/*
 * These tests run dialogs, message boxes, wizards and progress dialogs with no person present, and
 * check the small control, placement and viewer helpers. The fixture writes a JSON answer file,
 * points an environment variable at it and restarts the unattended mode; dialogs then take their
 * answers by name while their modal loops run. A UiCall brackets one call into the interface and
 * carries its failure state, while the process keeps a failure of its own beyond it. Results are
 * read from return codes, from the controls, and from the transcript of answers given.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/ui/dialog.h"
#include "platform/ui/progress.h"
#include "platform/ui/ui.h"
#include "platform/ui/unattended.h"
#include "platform/ui/wizard.h"
#include "testsupport/tempdir.h"

using namespace pvo::ui;

namespace {

// Each test starts with an empty answer list, which still switches the unattended mode on: a
// dialog that needs an answer fails at once instead of waiting.
class Unattended : public ::testing::Test {
protected:
    // The platform is chosen before a test creates its UiCall, since Qt reads QT_QPA_PLATFORM when
    // the application object is constructed.
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::unsetenv("PVO_UI_SHOTS");
        answer("[]");
    }
    void TearDown() override {
        ::unsetenv("PVO_UI_ANSWERS");
        ::unsetenv("PVO_UI_SHOTS");
    }
    // Replaces the answers in the middle of a test as well as at its start. The order matters: the
    // file and the variable must be in place before restart(), which makes the mode begin afresh
    // with them and also clears the failure kept for the process.
    void answer(const std::string& json) {
        testsupport::writeFile(dir.file("answers.json"), json);
        ::setenv("PVO_UI_ANSWERS", dir.file("answers.json").c_str(), 1);
        unattended::restart();
    }
    testsupport::TempDir dir;
};

// A small dialog with one control of each kind, ids as names.
class FormDialog : public Dialog {
public:
    // The ids set here are what the answers use as keys, such as "1001" for the edit field, while
    // buttons are pressed by their caption.
    explicit FormDialog(QWidget* parent = nullptr) : Dialog(parent, "FormDlg") {
        edit = new QLineEdit(this);
        setId(edit, 1001);
        combo = new QComboBox(this);
        setId(combo, 1002);
        for (const char* t : {"Gamma", "alpha", "Beta"}) comboAdd(combo, t, true);
        // A combo box selects its first entry by itself when it is filled; clearing that makes
        // sure a selected entry comes from the answer.
        combo->setCurrentIndex(-1);
        check = new QCheckBox("Vital", this);
        setId(check, 1003);
        list = new QListWidget(this);
        setId(list, 1004);
        list->setSelectionMode(QAbstractItemView::MultiSelection);
        list->addItems({"Tax", "2003", "Audit"});
        auto* ok = new QPushButton("OK", this);
        setId(ok, IDOK);
        connect(ok, &QPushButton::clicked, this, [this] { done(IDOK); });
        auto* more = new QPushButton("More", this);
        setId(more, 1010);
        // The inner dialog runs its own modal loop inside this click handler, so the outer one is
        // still open and in the middle of an answer. It is renamed before it runs, as answers are
        // looked up by object name and both are of the same class.
        connect(more, &QPushButton::clicked, this, [this] {
            FormDialog inner(this);
            inner.setObjectName("InnerDlg");
            innerResult = inner.runModal();
            innerText = inner.edit->text();
        });
        auto* ask = new QPushButton("Ask", this);
        setId(ask, 1011);
        connect(ask, &QPushButton::clicked, this,
                [this] { boxResult = messageBox(this, "Really go on?", "PVO", MB_YESNO); });
    }
    // The controls are children of the dialog, which deletes them; these pointers are valid as
    // long as it lives.
    QLineEdit* edit;
    QComboBox* combo;
    QCheckBox* check;
    QListWidget* list;
    int innerResult = 0, boxResult = 0;
    QString innerText;
};

}  // namespace

TEST_F(Unattended, AnswersADialogsControlsAndPressesItsButton) {
    UiCall call;
    ASSERT_TRUE(call.ok()) << call.error();
    // Covers each kind of value a control can take: text for the edit field, an entry's text for
    // the combo box, a boolean for the check box and a list of texts for the list.
    answer(R"([{"dialog": "FormDlg", "set": {"1001": "Invoice 99", "1002": "Beta", "1003": true,
                                              "1004": ["Tax", "Audit"]}, "press": "OK"}])");
    FormDialog d;
    EXPECT_EQ(d.runModal(), IDOK);
    EXPECT_EQ(d.edit->text(), "Invoice 99");
    EXPECT_EQ(d.combo->currentText(), "Beta");
    EXPECT_TRUE(d.check->isChecked());
    // "2003" lies between the two chosen entries and must stay unselected.
    ASSERT_EQ(d.list->selectedItems().size(), 2);
    EXPECT_EQ(d.list->selectedItems()[0]->text(), "Tax");
    EXPECT_EQ(unattended::transcript(), std::vector<std::string>{"FormDlg: OK"});
    EXPECT_FALSE(call.unattendedFailed());
}

TEST_F(Unattended, ADialogWithoutItsAnswerFailsAtOnce) {
    struct Case {
        const char* json;
        const char* why;
    };
    // The cases go from no usable answer, through answers naming a control, entry or button the
    // dialog lacks, to a file that cannot be parsed. All surface in the same way, when the dialog
    // runs, and differ only in the reason.
    for (const Case& c :
         {Case{"[]", "no answer for \"FormDlg\""},
          Case{R"([{"dialog": "Other", "press": "OK"}])", "no answer for \"FormDlg\""},
          Case{R"([{"dialog": "FormDlg", "set": {"77": "x"}, "press": "OK"}])", "no control \"77\""},
          Case{R"([{"dialog": "FormDlg", "set": {"1002": "Delta"}, "press": "OK"}])", "no entry"},
          Case{R"([{"dialog": "FormDlg", "press": "Nope"}])", "no button \"Nope\""}, Case{"{not json", "not JSON"}}) {
        SCOPED_TRACE(c.json);
        UiCall call;
        answer(c.json);
        FormDialog d;
        EXPECT_EQ(d.runModal(), kUnattendedFailed);
        EXPECT_TRUE(call.unattendedFailed());
        EXPECT_NE(unattended::failure().find(c.why), std::string::npos) << unattended::failure();
    }
}

TEST_F(Unattended, ANestedDialogAndAMessageBoxTakeTheNextAnswers) {
    UiCall call;
    // "More" and "Ask" leave the outer dialog open, so it needs an answer of its own each time the
    // inner dialog or box has closed: three for FormDlg, one for InnerDlg and one for the box make
    // the five transcript entries.
    answer(R"([{"dialog": "FormDlg", "press": "More"},
               {"dialog": "InnerDlg", "set": {"1001": "inner"}, "press": "OK"},
               {"dialog": "FormDlg", "press": "Ask"},
               {"dialog": "MessageBox", "expect": "go on", "press": "No"},
               {"dialog": "FormDlg", "press": "OK"}])");
    FormDialog d;
    EXPECT_EQ(d.runModal(), IDOK);
    EXPECT_EQ(d.innerResult, IDOK);
    EXPECT_EQ(d.innerText, "inner");
    EXPECT_EQ(d.boxResult, IDNO);
    EXPECT_EQ(unattended::transcript().size(), 5u);
}

// Answers are found by name: only answers of one name keep their order among themselves.
TEST_F(Unattended, AnswersAreFoundByDialogNameInTheirOrderPerName) {
    UiCall call;
    // The box and the inner dialog are answered here before the FormDlg entries that bring them
    // up, which works because order counts only within one name. The "Unasked" entry matches
    // nothing and does no harm.
    answer(R"([{"dialog": "MessageBox", "expect": "go on", "press": "No"},
               {"dialog": "Unasked", "press": "OK"},
               {"dialog": "InnerDlg", "set": {"1001": "inner"}, "press": "OK"},
               {"dialog": "FormDlg", "press": "More"},
               {"dialog": "FormDlg", "press": "Ask"},
               {"dialog": "FormDlg", "press": "OK"}])");
    FormDialog d;
    EXPECT_EQ(d.runModal(), IDOK);
    EXPECT_EQ(d.innerText, "inner");
    EXPECT_EQ(d.boxResult, IDNO);
    // The transcript follows the order in which the dialogs were answered, not the order of the
    // file.
    EXPECT_EQ(unattended::transcript(), (std::vector<std::string>{"FormDlg: More", "InnerDlg: OK", "FormDlg: Ask",
                                                                  "MessageBox \"Really go on?\": No", "FormDlg: OK"}));
}

TEST_F(Unattended, ARepeatingAnswerServesEveryLaterDialogOfItsName) {
    UiCall call;
    answer(R"([{"dialog": "FormDlg", "set": {"1001": "again"}, "press": "OK", "repeat": true}])");
    for (int i = 0; i < 3; ++i) {
        FormDialog d;
        EXPECT_EQ(d.runModal(), IDOK);
        EXPECT_EQ(d.edit->text(), "again");
    }
    // Without it, answers of a name are used up; the next dialog of that name fails at once.
    answer(R"([{"dialog": "FormDlg", "press": "OK"}])");
    // The one answer serves the first dialog. The second reports "no answer left", which tells a
    // used-up name from one that the file never mentions.
    FormDialog first, second;
    EXPECT_EQ(first.runModal(), IDOK);
    EXPECT_EQ(second.runModal(), kUnattendedFailed);
    EXPECT_NE(unattended::failure().find("no answer left for \"FormDlg\""), std::string::npos) << unattended::failure();
    // An answer of a name after a repeating one could never be reached: the file is refused.
    answer(R"([{"dialog": "FormDlg", "press": "OK", "repeat": true}, {"dialog": "FormDlg", "press": "OK"}])");
    // The refusal of the file also shows only when the next dialog runs, so a dialog is needed to
    // see it.
    FormDialog third;
    EXPECT_EQ(third.runModal(), kUnattendedFailed);
    EXPECT_NE(unattended::failure().find("never be used"), std::string::npos) << unattended::failure();
}

// A repeating answer whose button leaves the dialog where it was (a page that refuses its
// Finish and says why in a box) makes no progress: the run fails with a step limit instead of
// answering for ever; a dialog that closes each time is no such loop.
TEST_F(Unattended, ARepeatingAnswerWithoutProgressStopsAtTheStepLimit) {
    UiCall call;
    answer(R"([{"dialog": "FormDlg", "press": "Ask", "repeat": true},
               {"dialog": "MessageBox", "press": "Yes", "repeat": true}])");
    FormDialog d;
    EXPECT_EQ(d.runModal(), kUnattendedFailed);
    EXPECT_NE(unattended::failure().find("\"FormDlg\" was answered 100 times in a row without going on"),
              std::string::npos)
        << unattended::failure();
    // The box was really answered on the way to the limit, so the failure comes from the
    // repetition and not from a missing answer.
    EXPECT_EQ(d.boxResult, IDYES);
    answer(R"([{"dialog": "FormDlg", "press": "OK", "repeat": true}])");
    // 150 rounds exceed the limit of 100, but each one closes its dialog, so they do not add up.
    for (int i = 0; i < 150; ++i) {
        FormDialog again;
        ASSERT_EQ(again.runModal(), IDOK) << i;
    }
}

TEST_F(Unattended, AMessageBoxWithAnotherTextOrNoAnswerFailsTheCall) {
    // The three ways to fail are a text that does not contain the expected words, no answer at
    // all, and a button the box does not have. The box returns IDCANCEL each time, although MB_OK
    // offers no Cancel.
    for (const char* json : {R"([{"dialog": "MessageBox", "expect": "other", "press": "OK"}])", "[]",
                             R"([{"dialog": "MessageBox", "press": "Yes"}])"}) {
        SCOPED_TRACE(json);
        UiCall call;
        answer(json);
        EXPECT_EQ(messageBox(nullptr, "Something happened", "PVO", MB_OK), IDCANCEL);
        EXPECT_TRUE(call.unattendedFailed());
        // Once failed, the next dialog of the call does not wait either.
        FormDialog d;
        EXPECT_EQ(d.runModal(), kUnattendedFailed);
    }
}

// The program, not only the call, learns of an unmatched "expect": the next call starts
// clean, yet the process keeps the first failure for its exit status.
TEST_F(Unattended, AFailureOutlivesItsCallForTheProgramsExitStatus) {
    answer(R"([{"dialog": "MessageBox", "expect": "other", "press": "OK"}, {"dialog": "FormDlg", "press": "OK"}])");
    {
        UiCall call;
        EXPECT_EQ(messageBox(nullptr, "Declared", "PVO", MB_OK), IDCANCEL);
    }
    // The first call has ended with its block. The new one starts without its failure, and the
    // unused FormDlg answer is still there because the file was not loaded again.
    UiCall next;
    EXPECT_FALSE(unattended::failed());
    FormDialog d;
    EXPECT_EQ(d.runModal(), IDOK);
    EXPECT_NE(unattended::processFailure().find("expects \"other\""), std::string::npos)
        << unattended::processFailure();
    // Only the restart clears the failure kept for the process; beginning another UiCall did not.
    unattended::restart();
    EXPECT_EQ(unattended::processFailure(), "");
}

TEST_F(Unattended, SavesAPictureOfEachAnsweredDialog) {
    UiCall call;
    ::setenv("PVO_UI_SHOTS", dir.file("shots").c_str(), 1);
    answer(R"([{"dialog": "FormDlg", "set": {"1001": "x"}, "press": "Ask"},
               {"dialog": "MessageBox", "press": "Yes"}, {"dialog": "FormDlg", "press": "OK"}])");
    FormDialog d;
    EXPECT_EQ(d.runModal(), IDOK);
    // One counter runs over all answered dialogs, so FormDlg appears as 001 and again as 003, with
    // the box between them.
    for (const char* f : {"shots/001-FormDlg.png", "shots/002-MessageBox.png", "shots/003-FormDlg.png"}) {
        QFile png(QString::fromStdString(dir.file(f)));
        ASSERT_TRUE(png.open(QIODevice::ReadOnly)) << f;
        // A PNG file begins with the byte 0x89 and the letters PNG. The hex escape ends before the
        // P, which is no hex digit.
        EXPECT_TRUE(png.read(8).startsWith("\x89PNG")) << f;
    }
}

namespace {

// A page that records what the sheet asked of it.
class Page : public WizardPage {
public:
    Page(const char* name, int buttons) : WizardPage(name, name), buttons_(buttons) {}
    void onInitDialog() override { log += "init "; }
    // The visit is logged before the page may decline, so a skipped page still leaves "active" in
    // its log. The buttons belong to the sheet and are set on every activation, as another page
    // may have changed them.
    bool onSetActive() override {
        log += "active ";
        sheet()->setWizardButtons(buttons_);
        if (skipOnce) {
            skipOnce = false;
            return false;
        }
        return true;
    }
    // -1 keeps the sheet on this page, 0 lets it go back to the previous one.
    int onWizardBack() override { return stayOnBack ? -1 : 0; }
    // Refuses the first Finish and accepts from the second on, so a test needs two Finish answers
    // to get through.
    bool onWizardFinish() override { return ++finishTries > 1; }
    void onDestroy() override { log += "destroy"; }
    std::string log;
    bool skipOnce = false, stayOnBack = false;
    int finishTries = 0;
    int buttons_;
};

}  // namespace

TEST_F(Unattended, WizardSkipsDecliningPagesAndFinishesWhenThePageAgrees) {
    UiCall call;
    Page first("First", WIZB_NEXT), second("Second", WIZB_BACK | WIZB_FINISH), third("Third", WIZB_BACK | WIZB_NEXT);
    first.skipOnce = true;
    // First declines its first activation, so the sheet comes up on Second. There Finish is
    // refused, Back leads to First, which now accepts, Next returns to Second, and the second
    // Finish ends the run.
    answer(R"([{"dialog": "Second", "press": "Finish"}, {"dialog": "Second", "press": "Back"},
               {"dialog": "First", "press": "Next"}, {"dialog": "Second", "press": "Finish"}])");
    WizardSheet sheet(nullptr);
    sheet.addPage(&first);
    sheet.addPage(&second);
    sheet.addPage(&third);
    EXPECT_EQ(sheet.run(), ID_WIZFINISH);
    EXPECT_EQ(second.finishTries, 2);  // the first Finish was refused and the sheet stayed
    // Each page is initialised once however often it is shown: two activations, one init and one
    // destroy.
    EXPECT_EQ(first.log, "init active active destroy");
    EXPECT_EQ(second.log, "init active active destroy");
    EXPECT_EQ(third.log, "");  // never shown, never initialised
}

// Pages whose repeating answers send each other back and forth make no progress either, though
// each answer moves: the sheet's run fails at the step limit naming the pages.
TEST_F(Unattended, RepeatingAnswersThatCycleBetweenPagesStopAtTheStepLimit) {
    UiCall call;
    Page first("First", WIZB_NEXT), second("Second", WIZB_BACK | WIZB_FINISH);
    answer(R"([{"dialog": "First", "press": "Next", "repeat": true},
               {"dialog": "Second", "press": "Back", "repeat": true}])");
    WizardSheet sheet(nullptr);
    sheet.addPage(&first);
    sheet.addPage(&second);
    // Every answer here changes the page, so watching for a dialog that stays put would not catch
    // this loop; the count runs over both pages.
    EXPECT_EQ(sheet.run(), kUnattendedFailed);
    EXPECT_NE(unattended::failure().find("\"First\", \"Second\" were answered 100 times in a row without going on"),
              std::string::npos)
        << unattended::failure();
    // A one-off answer is progress: the same cycle ended by one stays within the limit.
    std::string json = R"([{"dialog": "First", "press": "Next", "repeat": true})";
    // The 60 Back answers with the repeated Next between them make over 100 steps in all, yet each
    // one-off answer starts the count again. Two Finish entries follow because the page refuses
    // the first.
    for (int i = 0; i < 60; ++i) json += R"(, {"dialog": "Second", "press": "Back"})";
    json += R"(, {"dialog": "Second", "press": "Finish"}, {"dialog": "Second", "press": "Finish"}])";
    answer(json);
    Page again("First", WIZB_NEXT), last("Second", WIZB_BACK | WIZB_FINISH);
    WizardSheet other(nullptr);
    other.addPage(&again);
    other.addPage(&last);
    EXPECT_EQ(other.run(), ID_WIZFINISH);
}

// Offscreen without an answer file nobody can click: a box is refused at once, saying why, and
// so is every dialog and wizard, failing the call as an unanswered dialog does; a progress
// dialog asks nobody anything and stays.
TEST_F(Unattended, WhatNobodyCanSeeIsRefusedAtOnce) {
    ::unsetenv("PVO_UI_ANSWERS");
    // Restarting without the variable leaves the unattended mode off, while the platform is still
    // offscreen.
    unattended::restart();
    EXPECT_NE(nobodyToAnswer().find("QT_QPA_PLATFORM=offscreen"), std::string::npos);
    {
        UiCall call;
        // A refused box returns the negative button it has, Cancel or No, and does not fail the
        // call. The FormDialog below, refused for the same reason, does.
        EXPECT_EQ(messageBox(nullptr, "Go on?", "PVO", MB_OKCANCEL), IDCANCEL);
        EXPECT_EQ(messageBox(nullptr, "Really?", "PVO", MB_YESNO), IDNO);
        EXPECT_FALSE(call.unattendedFailed());
        FormDialog d;
        EXPECT_EQ(d.runModal(), kUnattendedFailed);
        EXPECT_TRUE(call.unattendedFailed());
        EXPECT_NE(unattended::failure().find("the dialog \"FormDlg\" cannot be answered (QT_QPA_PLATFORM=offscreen"),
                  std::string::npos)
            << unattended::failure();
        EXPECT_EQ(unattended::processFailureSummary(), "nobody could answer the dialogs");
    }
    {
        UiCall call;
        // A wizard is answered under the name of its active page, so the message names the page
        // and not the sheet.
        Page only("OnlyPage", WIZB_FINISH);
        WizardSheet sheet(nullptr);
        sheet.addPage(&only);
        EXPECT_EQ(sheet.run(), kUnattendedFailed);
        EXPECT_NE(unattended::failure().find("\"OnlyPage\" cannot be answered"), std::string::npos)
            << unattended::failure();
    }
    {
        UiCall call;
        // With a delay of zero the first tick() already opens the dialog. It never goes through
        // runModal(), where dialogs are refused, so the work goes on.
        ProgressDialog busy(nullptr, "Busy", "Profile", "Reading...", "Cancel", std::chrono::seconds(0));
        EXPECT_TRUE(busy.tick());
        EXPECT_FALSE(call.unattendedFailed());
    }
    // An empty answer list is enough for nobodyToAnswer() to give no reason: the answer file now
    // stands in for the person.
    answer("[]");
    EXPECT_EQ(nobodyToAnswer(), "");
}

TEST_F(Unattended, WizardButtonFlagsDecideWhatCanBePressed) {
    UiCall call;
    WizardSheet sheet(nullptr);
    sheet.setWizardButtons(WIZB_BACK | WIZB_FINISH);
    // Finish takes the place of Next, so one is hidden when the other is offered. The sheet is not
    // on screen here, so isHidden() is asked: isVisible() would be false for every button.
    EXPECT_TRUE(sheet.button(WizardButton::Back)->isEnabled());
    EXPECT_FALSE(sheet.button(WizardButton::Finish)->isHidden());
    EXPECT_TRUE(sheet.button(WizardButton::Next)->isHidden());
    sheet.setWizardButtons(0);
    EXPECT_FALSE(sheet.button(WizardButton::Back)->isEnabled());
    EXPECT_FALSE(sheet.button(WizardButton::Next)->isEnabled());
    EXPECT_TRUE(sheet.button(WizardButton::Finish)->isHidden());

    // A disabled button cannot be pressed by an answer either; Cancel always can.
    Page only("Only", 0);
    // The page would also refuse Back, but the disabled button stops the answer before the page is
    // asked.
    only.stayOnBack = true;
    sheet.addPage(&only);
    answer(R"([{"dialog": "Only", "press": "Back"}])");
    EXPECT_EQ(sheet.run(), kUnattendedFailed);
    EXPECT_NE(unattended::failure().find("no enabled button \"Back\""), std::string::npos);
}

TEST_F(Unattended, APageDestroyedBeforeItsSheetLeavesTheSheet) {
    UiCall call;
    WizardSheet sheet(nullptr);
    auto gone = std::make_unique<Page>("Gone", WIZB_NEXT);
    Page last("Last", WIZB_FINISH);  // goes before the sheet too, when the test ends
    sheet.addPage(gone.get());
    sheet.addPage(&last);
    // Destroying a page takes it out of the sheet, so the sheet keeps no pointer to it and the
    // remaining page moves up to index 0.
    gone.reset();
    ASSERT_EQ(sheet.pageCount(), 1);
    EXPECT_EQ(sheet.page(0), &last);
    answer(R"([{"dialog": "Last", "press": "Cancel"}])");
    EXPECT_EQ(sheet.run(), IDCANCEL);
    // The page hears of its end while the run finishes, before the page object itself goes.
    EXPECT_EQ(last.log, "init active destroy");
}

TEST_F(Unattended, WizardCancelEndsWithCancel) {
    UiCall call;
    Page only("Only", WIZB_FINISH);
    answer(R"([{"dialog": "Only", "press": "Cancel"}])");
    WizardSheet sheet(nullptr);
    sheet.addPage(&only);
    EXPECT_EQ(sheet.run(), IDCANCEL);
    // Cancelling still gives the page its onDestroy(), just as finishing does.
    EXPECT_EQ(only.log, "init active destroy");
}

// A person may leave a dialog by Escape or by its close box, without any button.
TEST_F(Unattended, EscapeAndTheCloseBoxLeaveADialogAsCancel) {
    UiCall call;
    // The first answer both types a text and presses Escape, so an answer may fill controls and
    // then leave without a button. A wizard page and message boxes accept the same two ways out.
    answer(R"([{"dialog": "FormDlg", "set": {"1001": "typed"}, "key": "Escape"}, {"dialog": "FormDlg", "close": true},
               {"dialog": "Only", "key": "Escape"},
               {"dialog": "MessageBox", "key": "Escape"}, {"dialog": "MessageBox", "close": true}])");
    FormDialog escaped, closed;
    EXPECT_EQ(escaped.runModal(), IDCANCEL);
    EXPECT_EQ(closed.runModal(), IDCANCEL);
    Page only("Only", WIZB_FINISH);
    WizardSheet sheet(nullptr);
    sheet.addPage(&only);
    EXPECT_EQ(sheet.run(), IDCANCEL);
    EXPECT_EQ(messageBox(nullptr, "Done", "PVO", MB_OK), IDOK);  // OK is the only way out of it
    EXPECT_EQ(messageBox(nullptr, "Go on?", "PVO", MB_OKCANCEL), IDCANCEL);
    EXPECT_FALSE(call.unattendedFailed()) << unattended::failure();
    EXPECT_EQ(unattended::transcript(),
              (std::vector<std::string>{"FormDlg: Escape", "FormDlg: close", "Only: Escape",
                                        "MessageBox \"Done\": Escape", "MessageBox \"Go on?\": close"}));

    // Neither is a way out: Tab does not close a dialog, and Escape cannot dismiss a Yes/No box.
    // The box still returns IDNO, so the failure has to be read from the call.
    for (const char* json :
         {R"([{"dialog": "FormDlg", "key": "Tab"}])", R"([{"dialog": "MessageBox", "key": "Escape"}])"}) {
        SCOPED_TRACE(json);
        UiCall again;
        answer(json);
        if (std::string(json).find("FormDlg") != std::string::npos) {
            FormDialog d;
            EXPECT_EQ(d.runModal(), kUnattendedFailed);
        } else {
            EXPECT_EQ(messageBox(nullptr, "Really?", "PVO", MB_YESNO), IDNO);  // a Yes/No box has no close box
        }
        EXPECT_TRUE(again.unattendedFailed());
    }
}

// A progress dialog on a clock the test moves: nothing before its delay, then the dialog, which
// an answer may cancel, leave be, or not mention at all.
TEST_F(Unattended, AProgressDialogComesUpAfterItsDelayAndAnAnswerMayCancelIt) {
    struct Case {
        const char* answers;
        bool cancelled;
        std::vector<std::string> transcript;
    };
    // The first three answers cancel by button, key and close box. The fourth only checks the text
    // and is recorded as "seen"; with no answer at all the transcript stays empty and the work
    // goes on too.
    const Case cases[] = {
        {R"([{"dialog": "Busy", "expect": "Reading", "press": "Cancel"}])", true, {"Busy: Cancel"}},
        {R"([{"dialog": "Busy", "key": "Escape"}])", true, {"Busy: Escape"}},
        {R"([{"dialog": "Busy", "close": true}])", true, {"Busy: close"}},
        {R"([{"dialog": "Busy", "expect": "Reading"}])", false, {"Busy: seen"}},
        {"[]", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        UiCall call;
        answer(c.answers);
        std::chrono::steady_clock::time_point now{};
        // The caption is translated on purpose: the answer presses "Cancel", which matches the
        // button's object name. The clock reads the local variable by reference, so moving it
        // moves the dialog's time.
        ProgressDialog busy(nullptr, "Busy", "Profile", "Reading...", "Abbrechen", std::chrono::seconds(1),
                            [&now] { return now; });
        now += std::chrono::milliseconds(999);
        EXPECT_TRUE(busy.tick());
        EXPECT_FALSE(busy.isVisible());
        EXPECT_FALSE(busy.wasShown());
        // This brings the elapsed time from 999 to exactly 1000 ms, and the delay counts as over
        // when it is reached, not only when it is exceeded.
        now += std::chrono::milliseconds(1);
        bool goOn = true;
        for (int i = 0; i < 10 && goOn; ++i) goOn = busy.tick();  // the answer comes through the events
        EXPECT_TRUE(busy.wasShown());
        EXPECT_EQ(busy.cancelled(), c.cancelled);
        EXPECT_EQ(goOn, !c.cancelled);
        // Cancelling hides the dialog by itself, before finish() is called; otherwise it stays up
        // until then.
        EXPECT_EQ(busy.isVisible(), !c.cancelled);
        busy.finish();
        EXPECT_FALSE(busy.isVisible());
        // A missing answer is no failure here, unlike for a dialog that needs one.
        EXPECT_FALSE(call.unattendedFailed()) << unattended::failure();
        EXPECT_EQ(unattended::transcript(), c.transcript);
    }
}

// A program reads the font configuration on a thread of its own while it starts its first
// dialog; the dialog measures its texts with the fonts that configuration lists.
TEST_F(Unattended, FontsReadOnAnotherThreadServeTheFirstDialog) {
    std::thread early(readFontConfiguration);
    UiCall call;
    ASSERT_TRUE(call.ok()) << call.error();
    QLabel label("Records and their folders");
    // The label is measured before the join, so the font configuration may still be being read on
    // the other thread at this moment.
    const int width = label.sizeHint().width();
    early.join();
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
    const int word = label.fontMetrics().horizontalAdvance("Records");
    EXPECT_GT(word, 0);
    // The whole text must be wider than its first word, which shows that real glyph widths were
    // used.
    EXPECT_GT(width, word);
}

TEST(Placement, SixIntegersRestoreTheNormalRectangle) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    UiCall call;
    testsupport::TempDir home;
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    // XDG_CONFIG_HOME points to a temporary directory before the key is made, which keeps the test
    // away from the user's own settings.
    pvo::registry::Key profile("PVO Records/PVO");
    QWidget w;
    profile.set("Quessel", "FilePlanDlg", "10,20,300,400,1,0");
    ASSERT_TRUE(loadPlacement(&w, profile, "Quessel", "FilePlanDlg"));
    // The stored numbers are left, top, right and bottom, not a size: 300 - 10 gives the width 290
    // and 400 - 20 the height 380. Saving turns them back into the same corners.
    EXPECT_EQ(w.geometry(), QRect(10, 20, 290, 380));
    savePlacement(&w, profile, "Quessel", "Again");
    EXPECT_EQ(profile.getString("Quessel", "Again"), "10,20,300,400,1,0");
    profile.set("Quessel", "FilePlanDlg", "1,2,3");
    // Three numbers instead of six are refused as a whole, and the window keeps its place.
    EXPECT_FALSE(loadPlacement(&w, profile, "Quessel", "FilePlanDlg"));
    EXPECT_EQ(w.geometry(), QRect(10, 20, 290, 380));
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(Controls, SortedListsIgnoreCaseAndLookupsToo) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    UiCall call;
    QComboBox combo;
    for (const char* t : {"Secret", "alpha", "Sensitive", "Beta"}) comboAdd(&combo, t, true);
    QStringList order;
    for (int i = 0; i < combo.count(); ++i) order << combo.itemText(i);
    // A comparison by character code would put "alpha" last, after the capitals; ignoring case
    // puts it first.
    EXPECT_EQ(order, (QStringList{"alpha", "Beta", "Secret", "Sensitive"}));
    EXPECT_EQ(comboFindExact(&combo, "BETA"), 1);
    EXPECT_EQ(comboFindExact(&combo, "Bet"), -1);
    // "Secret" and "Sensitive" both match the prefix, and the first in list order wins.
    EXPECT_EQ(comboFindPrefix(&combo, "se"), 2);
    comboSetData(&combo, 2, 42);
    EXPECT_EQ(comboData(&combo, 2), 42);
    // An entry whose data was never set reads as 0.
    EXPECT_EQ(comboData(&combo, 0), 0);
}

TEST(Viewer, OpensAnExistingFileWithTheConfiguredViewer) {
    testsupport::TempDir dir;
    const std::string viewer = dir.file("viewer.sh"), page = dir.file("page.htm");
    // The script stands in for a viewer: it writes its first argument, without a newline, into a
    // file beside itself, so the test can compare the path it was given.
    testsupport::writeFile(viewer, "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\n");
    ::chmod(viewer.c_str(), 0700);
    testsupport::writeFile(page, "<html/>");
    ::setenv("PVO_HELP_VIEWER", viewer.c_str(), 1);
    EXPECT_TRUE(openInViewer(page));
    // Reading the result straight away relies on the script having finished when openInViewer()
    // returns.
    EXPECT_EQ(testsupport::readFile(dir.file("opened")), page);
    // The viewer itself still works here, so the missing page alone makes the call fail; below it
    // is the other way round.
    EXPECT_FALSE(openInViewer(dir.file("missing.htm")));
    ::setenv("PVO_HELP_VIEWER", dir.file("no-such-viewer").c_str(), 1);
    EXPECT_FALSE(openInViewer(page));
    ::unsetenv("PVO_HELP_VIEWER");
}
