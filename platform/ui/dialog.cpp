#include "platform/ui/dialog.h"

#include "platform/ui/driver.h"
#include "platform/ui/ui.h"
#include "platform/ui/unattended.h"

namespace pvo::ui {

Dialog::Dialog(QWidget* parent, const char* objectName) : QDialog(parent) { setObjectName(objectName); }

Dialog::~Dialog() = default;

void Dialog::reject() { done(2); }

int Dialog::runModal() {
    if (!initialised_) {
        initialised_ = true;
        onInitDialog();
    }
    if (!unattended::active()) {
        // A dialog nobody can see would wait for ever: it is refused at once, and the call
        // learns of it as of an unanswered one, so the program fails and undoes its work.
        if (const std::string why = nobodyToAnswer(); !why.empty() && needsAnswer()) {
            unattended::refuse("the dialog \"" + answerName().toStdString() + "\" cannot be answered (" + why + ")");
            return kUnattendedFailed;
        }
        return exec();
    }
    if (unattended::failed()) return kUnattendedFailed;
    UnattendedDriver::pushModal(this);
    UnattendedDriver::scheduleStep(this);
    int result = exec();
    UnattendedDriver::popModal(this);
    return unattended::failed() ? kUnattendedFailed : result;
}

}  // namespace pvo::ui
