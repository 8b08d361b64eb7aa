/*
 * Runs a progress dialog without a modal loop of its own: the working code calls tick(), which
 * opens the dialog once the delay is over and then pumps events. Cancel, Escape and the close box
 * all end in done(), whose flag the next tick() reports as false.
 */
#include "platform/ui/progress.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/driver.h"
#include "platform/ui/unattended.h"

namespace pvo::ui {

ProgressDialog::ProgressDialog(QWidget* parent, const char* objectName, const QString& title, const QString& text,
                               const QString& cancelCaption, std::chrono::milliseconds delay, Clock clock)
    : Dialog(parent, objectName),
      clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }),
      start_(clock_()),
      delay_(delay) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setObjectName("Text");
    layout->addWidget(label);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);  // how long the work takes is not known
    layout->addWidget(bar);
    auto* cancel = new QPushButton(cancelCaption, this);
    cancel->setObjectName("Cancel");
    layout->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    setWindowModality(Qt::ApplicationModal);
}

ProgressDialog::~ProgressDialog() { finish(); }

void ProgressDialog::open() {
    shown_ = true;
    show();
    if (!unattended::active()) return;
    if (unattended::failed()) {
        cancelled_ = true;  // the call fails already: nothing is to go on
        return;
    }
    answered_ = true;
    UnattendedDriver::pushModal(this);
    UnattendedDriver::scheduleStep(this);
}

bool ProgressDialog::tick() {
    // After finish() this still returns true unless the work was cancelled, and pumps no more
    // events.
    if (cancelled_ || finished_) return !cancelled_;
    if (!shown_ && clock_() - start_ >= delay_) open();
    if (shown_ && !cancelled_) QCoreApplication::processEvents();
    return !cancelled_;
}

void ProgressDialog::finish() {
    if (finished_) return;
    finished_ = true;
    hide();
    // answered_ pairs the push in open() with exactly one pop, even when the destructor calls
    // finish() again.
    if (answered_) UnattendedDriver::popModal(this);
    answered_ = false;
}

void ProgressDialog::done(int result) {
    // Closing after the work has ended is no cancellation.
    if (!finished_) cancelled_ = true;
    QDialog::done(result);
}

}  // namespace pvo::ui
