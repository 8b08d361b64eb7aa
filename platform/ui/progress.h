#pragma once
// A progress dialog with Cancel over work the caller does on the UI thread. It comes up only
// once the work has run for its delay, so short work shows nothing: the caller calls tick()
// now and then, which shows the dialog when due and from then on lets events through (the
// dialog is application-modal, so the windows below it take no input meanwhile). Cancel,
// Escape and the close box ask the work to stop.
//
// In unattended mode the dialog is answered as it comes up. It asks nothing of a person, so
// it may go without an answer, and an answer that names no button lets the work go on.

#include <chrono>
#include <functional>

#include "platform/ui/dialog.h"

class QLabel;

namespace pvo::ui {

class PVO_EXPORT ProgressDialog : public Dialog {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // objectName names the dialog in answer files; its Cancel button is named "Cancel" whatever
    // its caption. clock: the time the delay is measured in (the steady clock when empty).
    ProgressDialog(QWidget* parent, const char* objectName, const QString& title, const QString& text,
                   const QString& cancelCaption, std::chrono::milliseconds delay = std::chrono::seconds(1),
                   Clock clock = {});
    ~ProgressDialog() override;

    // Shows the dialog once the delay has passed and lets events through while it is shown;
    // false once the work is to stop.
    bool tick();
    bool cancelled() const { return cancelled_; }
    bool wasShown() const { return shown_; }
    // The work has ended: the dialog goes.
    void finish();

    bool needsAnswer() const override { return false; }
    void done(int result) override;

private:
    void open() override;

    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::milliseconds delay_;
    bool shown_ = false;
    bool answered_ = false;  // on the unattended mode's stack
    bool finished_ = false;
    bool cancelled_ = false;
};

}  // namespace pvo::ui
