#pragma once
// Inside the UI layer: how dialogs and message boxes meet the unattended mode.

#include <QString>
#include <string>

namespace pvo::ui {

class Dialog;

class UnattendedDriver {
public:
    static void pushModal(Dialog* d);
    static void popModal(Dialog* d);
    static void scheduleStep(Dialog* d);
    static int answerMessageBox(const QString& text, const QString& caption, unsigned type);

private:
    static void step(Dialog* d);
};

namespace unattended {
void fail(const std::string& message);
// Fails the call as fail() does, for a dialog that nobody at all can answer (no answer file
// and no screen): standard error gets "pvo-ui: " and the message.
void refuse(const std::string& message);
void clearFailure();
}  // namespace unattended

}  // namespace pvo::ui
