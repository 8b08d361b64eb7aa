// The logon and filing-mode dialogs of the mail side.

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mail/prenvel.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui.h"
#include "platform/win32/debugout.h"
#include "platform/yarrow/yarrow.h"
#include "repository/jopsession.h"
#include "trace/oxbytrace.h"

namespace {

const char* const kModule = "Quessel8";

QString text(unsigned id) { return QString::fromStdString(PvoLoadString(id)); }

// The kept logon values: they live as long as the library, so the add-in can
// hand them back on its next call. The password is never traced.
struct KeptLogon {
    RzString server, user, password;
};
KeptLogon& kept() {
    static KeptLogon k;
    return k;
}

std::string helpPath(int topic) { return pvo::ui::helpPagePath(topic, PvoGetLang()); }

void showHelpTopic(int topic) {
    // Without pages or a viewer nothing is shown, and the dialog stays as it is.
    if (!pvo::ui::openInViewer(helpPath(topic)))
        pvo::win32::OutputDebugString("Prenvel: no help shown for " + helpPath(topic) + "\n");
}

QPushButton* button(QWidget* parent, int id, unsigned textId) {
    auto* b = new QPushButton(text(textId), parent);
    pvo::ui::setId(b, id);
    return b;
}

class EmailModeDialog : public pvo::ui::Dialog {
public:
    EmailModeDialog() : Dialog(nullptr, "OxbyEmailModeDlg") {
        auto* group = new QGroupBox(this);
        pvo::ui::setId(group, IDC_MODE_GROUP);
        auto* column = new QVBoxLayout(group);
        for (int id : {IDC_MODE_SINGLE, IDC_MODE_SEPARATE, IDC_MODE_BOTH}) {
            radios_[id - IDC_MODE_SINGLE] = new QRadioButton(group);
            pvo::ui::setId(radios_[id - IDC_MODE_SINGLE], id);
            column->addWidget(radios_[id - IDC_MODE_SINGLE]);
        }
        ok_ = button(this, pvo::ui::IDOK, 1001);
        ok_->setDefault(true);
        help_ = button(this, IDC_HELP, 1003);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(ok_);
        buttons->addWidget(help_);
        buttons->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(group);
        layout->addLayout(buttons);
        connect(ok_, &QPushButton::clicked, this, [this] { onOk(); });
        connect(help_, &QPushButton::clicked, this, [] { showHelpTopic(8); });
    }

protected:
    void onInitDialog() override {
        const char* fn = "OxbyEmailModeDlgProc";
        OxbyOutputTrace(3, kModule, fn, "init.");
        raise();
        activateWindow();
        setWindowTitle(text(1107));
        findChild<QGroupBox*>()->setTitle(text(1108));
        for (int i = 0; i < 3; ++i) radios_[i]->setText(text(1109 + i));
        radios_[0]->setChecked(true);
        OxbyOutputTrace(3, kModule, fn, "end init.");
    }

private:
    void onOk() {
        const char* fn = "OxbyEmailModeDlgProc";
        OxbyOutputTrace(3, kModule, fn, "OK button.");
        OxbyOutputTrace(3, kModule, fn, "return checked value.");
        int mode = 101;
        if (radios_[1]->isChecked()) mode = 102;
        else if (radios_[2]->isChecked()) mode = 103;
        OxbyOutputTrace(3, kModule, fn, "end OK button.");
        done(mode);
    }

    QRadioButton* radios_[3] = {};
    QPushButton* ok_ = nullptr;
    QPushButton* help_ = nullptr;
};

class LogonDialog : public pvo::ui::Dialog {
public:
    LogonDialog() : Dialog(nullptr, "OxbyLogonDlg") {
        server_ = new QComboBox(this);
        pvo::ui::setId(server_, IDC_LOGON_SERVER);
        server_->setEditable(false);
        user_ = new QLineEdit(this);
        pvo::ui::setId(user_, IDC_LOGON_USER);
        password_ = new QLineEdit(this);
        pvo::ui::setId(password_, IDC_LOGON_PASSWORD);
        password_->setEchoMode(QLineEdit::Password);
        auto* grid = new QGridLayout;
        int row = 0;
        for (auto [labelId, field] : {std::pair<int, QWidget*>{IDC_LOGON_SERVER_LABEL, server_},
                                      {IDC_LOGON_USER_LABEL, user_},
                                      {IDC_LOGON_PASSWORD_LABEL, password_}}) {
            auto* label = new QLabel(this);
            pvo::ui::setId(label, labelId);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setBuddy(field);
            grid->addWidget(label, row, 0);
            grid->addWidget(field, row++, 1);
        }
        auto* ok = button(this, pvo::ui::IDOK, 1001);
        ok->setDefault(true);
        auto* cancel = button(this, pvo::ui::IDCANCEL, 1002);
        auto* help = button(this, IDC_HELP, 1003);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        buttons->addWidget(help);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(grid);
        layout->addLayout(buttons);
        connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
        connect(cancel, &QPushButton::clicked, this, [this] { done(pvo::ui::IDCANCEL); });
        connect(help, &QPushButton::clicked, this, [] { showHelpTopic(7); });
    }

protected:
    void onInitDialog() override {
        const char* fn = "OxbyLogonDlgProc";
        OxbyOutputTrace(3, kModule, fn, "init.");
        raise();
        activateWindow();
        setWindowTitle(text(1106));
        const unsigned labels[] = {1103, 1104, 1105};
        for (int i = 0; i < 3; ++i)
            pvo::ui::findControl<QLabel>(this, IDC_LOGON_SERVER_LABEL + i)->setText(text(labels[i]) + ":");
        OxbyOutputTrace(3, kModule, fn, "calling GetJopservers()...");
        RzString* names = nullptr;
        int count = GetJopservers(names);
        if (count > 0) {
            OxbyOutputTrace(3, kModule, fn, "GetJopservers() was successful.");
            for (int i = 0; i < count; ++i) pvo::ui::comboAdd(server_, QString::fromUtf8(names[i].c_str()), true);
            server_->setCurrentIndex(0);
        }
        delete[] names;
        OxbyOutputTrace(3, kModule, fn, "getting any default logon settings.");
        KeptLogon& k = kept();
        if (k.server.length() > 0) {
            int at = pvo::ui::comboFindExact(server_, QString::fromUtf8(k.server.c_str()));
            if (at >= 0) server_->setCurrentIndex(at);
        }
        if (k.user.length() > 0) user_->setText(QString::fromUtf8(k.user.c_str()));
        if (k.password.length() > 0) password_->setText(QString::fromUtf8(k.password.c_str()));
        OxbyOutputTrace(3, kModule, fn, "end init.");
    }

private:
    void onOk() {
        const char* fn = "OxbyLogonDlgProc";
        OxbyOutputTrace(3, kModule, fn, "OK button.");
        OxbyOutputTrace(3, kModule, fn, "copy info from form to globals.");
        KeptLogon& k = kept();
        k.server = server_->currentText().toStdString();
        k.user = user_->text().toStdString();
        k.password = password_->text().toStdString();
        OxbyOutputTrace(3, kModule, fn, "end OK button.");
        done(pvo::ui::IDOK);
    }

    QComboBox* server_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
};

// Runs a dialog for a prompt: the result of runModal, or 0 when no dialog can be shown.
template <typename D>
int runPrompt(const char* function) {
    pvo::ui::UiCall call;
    if (!call.ok()) {
        OxbyOutputTrace(1, kModule, function, "cannot show the dialog: %s", call.error().c_str());
        return 0;
    }
    D dialog;
    int result = dialog.runModal();
    return result == pvo::ui::kUnattendedFailed ? 0 : result;
}

}  // namespace

int OxbyEmailModePrompt(long* mode) {
    const char* fn = "OxbyEmailModePrompt";
    OxbyOutputTrace(3, kModule, fn, "begin.");
    int result = runPrompt<EmailModeDialog>(fn);
    int rc;
    if (result == pvo::ui::IDCANCEL) {
        OxbyOutputTrace(3, kModule, fn, "OxbyEmailModeDlgProc() returned Cancel.");
        rc = -2;
    } else if (result <= 0 || !mode) {
        OxbyOutputTrace(3, kModule, fn, "OxbyEmailModeDlgProc() returned an unknown error!");
        rc = -1;
    } else {
        OxbyOutputTrace(3, kModule, fn, "OxbyEmailModeDlgProc() returned OK.");
        *mode = result;
        rc = 0;
    }
    OxbyOutputTrace(3, kModule, fn, "end.");
    return rc;
}

int OxbyLogonPrompt(RzDatastoreJop* datastore, char** server, char** user, char** password, RzString& errorText) {
    const char* fn = "OxbyLogonPrompt";
    OxbyOutputTrace(3, kModule, fn, "begin.");
    OxbyOutputTrace(3, kModule, fn, "copying logon info.");
    KeptLogon& k = kept();
    // Built before assigning: the caller's texts may be the kept buffers themselves.
    k.server = RzString(server ? *server : nullptr);
    k.user = RzString(user ? *user : nullptr);
    k.password = RzString(password ? *password : nullptr);
    for (;;) {
        if (k.server.length() > 0 && k.user.length() > 0 && k.password.length() > 0) {
            OxbyOutputTrace(3, kModule, fn, "OxbyLogonDlgProc() was not needed.");
        } else {
            OxbyOutputTrace(3, kModule, fn, "calling OxbyLogonDlgProc()...");
            int result = runPrompt<LogonDialog>(fn);
            if (result != pvo::ui::IDOK) {
                OxbyOutputTrace(3, kModule, fn,
                                result == pvo::ui::IDCANCEL ? "OxbyLogonDlgProc() returned Cancel."
                                                            : "OxbyLogonDlgProc() returned an unknown error!");
                OxbyOutputTrace(3, kModule, fn, "end.");
                return result == pvo::ui::IDCANCEL ? -2 : -1;
            }
        }
        OxbyOutputTrace(3, kModule, fn, "OxbyLogonDlgProc() returned OK.");
        OxbyOutputTrace(3, kModule, fn, "calling Joplogon()...");
        if (Joplogon(datastore, k.server, k.user, k.password, errorText) == 0) {
            OxbyOutputTrace(3, kModule, fn, "Joplogon() was successful.");
            OxbyOutputTrace(3, kModule, fn, "copying info entered.");
            if (server) *server = k.server.data();
            if (user) *user = k.user.data();
            if (password) *password = k.password.data();
            OxbyOutputTrace(3, kModule, fn, "end.");
            return 0;
        }
        OxbyOutputTrace(3, kModule, fn, "Joplogon() failed!");
        {
            pvo::ui::UiCall call;
            if (call.ok())
                pvo::ui::messageBox(nullptr, errorText.str(), PvoLoadString(3052),
                                    pvo::ui::MB_OK | pvo::ui::MB_ICONERROR);
            // An unattended run without an answer for the box must not go round for ever.
            if (!call.ok() || call.unattendedFailed()) {
                k.server = "";
                k.user = "";
                k.password = "";
                OxbyOutputTrace(3, kModule, fn, "end.");
                return -1;
            }
        }
        k.server = "";
        k.user = "";
        k.password = "";
    }
}
