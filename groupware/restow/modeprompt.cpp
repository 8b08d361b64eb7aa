// The filing-mode dialog of the groupware chain.

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <string>

#include "groupware/restow/restow.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui.h"
#include "platform/win32/debugout.h"
#include "platform/yarrow/yarrow.h"

namespace {

void debug(const std::string& line) { pvo::win32::OutputDebugString("Restow: " + line + "\n"); }

QString text(unsigned id) { return QString::fromStdString(PvoLoadString(id)); }

void showContextHelp(int topic) {
    std::string page = pvo::ui::helpPagePath(topic, PvoGetLang());
    if (!pvo::ui::openInViewer(page)) debug("no help shown for " + page);
}

// Ends with the id of the checked choice (IDC_RESTOW_SINGLE ...), or IDCANCEL.
class ModeDialog : public pvo::ui::Dialog {
public:
    ModeDialog() : Dialog(nullptr, "OxbyModeDlg") {
        group_ = new QGroupBox(this);
        pvo::ui::setId(group_, IDC_RESTOW_GROUP);
        auto* column = new QVBoxLayout(group_);
        for (int i = 0; i < 3; ++i) {
            choices_[i] = new QRadioButton(group_);
            // Relies on the three choice ids being consecutive: 1000, 1001 and 1002 for i = 0, 1
            // and 2. The click handler below and OxbyModePrompt count the same way.
            pvo::ui::setId(choices_[i], IDC_RESTOW_SINGLE + i);
            column->addWidget(choices_[i]);
        }
        auto* ok = new QPushButton(this);
        pvo::ui::setId(ok, pvo::ui::IDOK);
        ok->setDefault(true);
        auto* help = new QPushButton(this);
        pvo::ui::setId(help, IDC_RESTOW_HELP);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(ok);
        buttons->addWidget(help);
        buttons->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(group_);
        layout->addLayout(buttons);
        connect(ok, &QPushButton::clicked, this, [this] {
            int choice = IDC_RESTOW_SINGLE;  // none checked counts as the first
            for (int i = 0; i < 3; ++i)
                if (choices_[i]->isChecked()) choice = IDC_RESTOW_SINGLE + i;
            // Ends with the id of the choice instead of IDOK, so the caller learns the mode from
            // the dialog's result alone.
            done(choice);
        });
        connect(help, &QPushButton::clicked, this, [] { showContextHelp(8); });
    }

protected:
    void onInitDialog() override {
        raise();
        activateWindow();
        setWindowTitle(text(1107));
        group_->setTitle(text(1146));  // 1108 is the mail road's wording
        // The captions are consecutive strings as well, 1109 to 1111, in the order of the ids.
        for (int i = 0; i < 3; ++i) choices_[i]->setText(text(1109 + i));
        // The buttons were created without text and are found by the object name that setId gave
        // them. The result is used unchecked, so these ids must match the ones in the constructor.
        findChild<QPushButton*>(pvo::ui::idName(pvo::ui::IDOK))->setText(text(1001));
        findChild<QPushButton*>(pvo::ui::idName(IDC_RESTOW_HELP))->setText(text(1003));
        // One choice is checked from the start, so pressing OK at once gives mode 0.
        choices_[0]->setChecked(true);
    }

private:
    QGroupBox* group_ = nullptr;
    QRadioButton* choices_[3] = {};
};

}  // namespace

// Shows the dialog and turns its end code into the record's mode. The record is written only when
// a choice was made, so cancelling or failing leaves the old mode.
int OxbyModePrompt(QzInfostruct* record) {
    debug("OxbyModePrompt begins");
    if (!record) return -1;
    // Must exist before the dialog and outlive it, since it provides the Qt application.
    pvo::ui::UiCall call;
    if (!call.ok()) {
        // Not even the information box can be shown then.
        debug(PvoLoadString(3072) + " " + call.error());
        return -1;
    }
    int result = 0;
    {
        // The inner block destroys the dialog before a message box may follow.
        ModeDialog dialog;
        result = dialog.runModal();
    }
    if (result == pvo::ui::IDCANCEL) return -2;
    if (result >= IDC_RESTOW_SINGLE && result <= IDC_RESTOW_BOTH) {
        // The distance from the first id is the mode: 1002 - 1000 gives 2 for IDC_RESTOW_BOTH.
        record->mode = result - IDC_RESTOW_SINGLE;
        debug("mode " + std::to_string(record->mode));
        return 0;
    }
    // An unanswered dialog has already failed the call; any other end is unexpected.
    if (!call.unattendedFailed())
        pvo::ui::messageBox(nullptr, PvoLoadString(2050), PvoLoadString(1107), pvo::ui::MB_OK | pvo::ui::MB_ICONERROR);
    return -1;
}
