#include "platform/ui/dialog.h"

#include "platform/ui/driver.h"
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
    if (!unattended::active()) return exec();
    if (unattended::failed()) return kUnattendedFailed;
    UnattendedDriver::pushModal(this);
    UnattendedDriver::scheduleStep(this);
    int result = exec();
    UnattendedDriver::popModal(this);
    return unattended::failed() ? kUnattendedFailed : result;
}

}  // namespace pvo::ui
