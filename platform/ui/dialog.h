#pragma once
// Modal dialogs of the system. A Dialog runs modally through runModal(),
// which in unattended mode answers it from the answer file (unattended.h)
// instead of waiting for a person.

#include <QDialog>

#include "platform/export.h"

namespace pvo::ui {

// runModal() result when the unattended mode could not answer the dialog.
inline constexpr int kUnattendedFailed = -1;

class PVO_EXPORT Dialog : public QDialog {
public:
    // objectName is the dialog's name in answer files (for example "AutoClassifyDlg").
    Dialog(QWidget* parent, const char* objectName);
    ~Dialog() override;

    // Calls onInitDialog() once, shows the dialog and runs its modal loop.
    // Returns the code given to done() (IDOK, IDCANCEL, ...), or
    // kUnattendedFailed: also at once, failing the call, where nobodyToAnswer() gives a reason.
    int runModal();

    // The name an answer must give to answer the dialog as it is now.
    virtual QString answerName() const { return objectName(); }
    // Where an answer's controls are looked up first (a wizard: its active page).
    virtual QWidget* answerRoot() { return this; }
    // False for a dialog that asks nothing of a person (a progress dialog): in unattended mode
    // it may go without an answer, and an answer that presses nothing leaves it as it is.
    virtual bool needsAnswer() const { return true; }

    // Cancel, Escape and the close box end the dialog with IDCANCEL (2), OK with IDOK (1).
    void reject() override;

protected:
    // Called once, at the first runModal before the dialog shows: fill the controls there.
    virtual void onInitDialog() {}

private:
    friend class UnattendedDriver;
    bool stepPending_ = false;
    bool initialised_ = false;
};

}  // namespace pvo::ui
