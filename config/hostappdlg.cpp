// The host application: the id under which the records server knows this
// repository, its password, and the administrator's entry of the password file.
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "config/dialogs.h"
#include "config/form.h"
#include "config/pwdmgr.h"
#include "platform/ui/ui.h"
#include "records/qvrhelper.h"
#include "trace/oxbytrace.h"

namespace rastel {

namespace {

const char* const kFn = "HostAppDlgProc";
enum : int { IDC_LABEL_NAME = 1024, IDC_LABEL_ID = 1040, IDC_LABEL_PASSWORD = 1041 };
// Ids run from 1 to 9999: the box takes four digits, so no longer id is cut to a part of itself unseen.
constexpr int kIdDigits = 4;

int idNumber(const QString& typed) { return typed.isEmpty() ? 0 : typed.toInt(); }

}  // namespace

HostAppDlg::HostAppDlg(ToolState& state, QWidget* parent) : Dialog(parent, "HostAppDlg"), state_(state) {
    auto* grid = new QGridLayout;
    name_ = form::addEdit(this, grid, IDC_LABEL_NAME, IDC_HOST_NAME, 110);
    name_->setReadOnly(true);
    name_->setEnabled(false);
    name_->setFocusPolicy(Qt::NoFocus);
    id_ = form::addEdit(this, grid, IDC_LABEL_ID, IDC_HOST_ID, 110);
    form::digitsOnly(id_, kIdDigits);
    password_ = form::addEdit(this, grid, IDC_LABEL_PASSWORD, IDC_HOST_PASSWORD, 110);
    password_->setEchoMode(QLineEdit::Password);
    form::finish(this, grid);
    id_->installEventFilter(this);
    connect(form::saveButton(this), &QPushButton::clicked, this, [this] { onSave(); });
}

void HostAppDlg::onInitDialog() {
    OxbyOutputTrace(3, kModule, kFn, "WM_INITDIALOG");
    form::setLabel(this, IDC_LABEL_NAME, 1154);
    form::setLabel(this, IDC_LABEL_ID, 1125);
    form::setLabel(this, IDC_LABEL_PASSWORD, 1126);
    form::setButtonsAndTitle(this, 1117);
    const OxbycfgInfo_t& c = state_.cfgInfo;
    form::setText(name_, c.LibSer.str());
    form::setText(id_, std::to_string(c.HostID));
    form::setText(password_, c.HostPW.str());
    oldHostId_ = c.HostID;
    oldHostIdText_ = id_->text();
    oldHostName_ = name_->text();
}

bool HostAppDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == id_ && event->type() == QEvent::FocusOut && !leaving_) {
        const Qt::FocusReason r = static_cast<QFocusEvent*>(event)->reason();
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason) {
            leaving_ = true;  // the message box of a refused id must not start another round
            onIdLeft();
            leaving_ = false;
        }
    }
    return Dialog::eventFilter(watched, event);
}

void HostAppDlg::refuseId() {
    errorBox(this, text(3024), text(1117));
    name_->setText(oldHostName_);
    id_->setText(oldHostIdText_);
    id_->setFocus();
    id_->selectAll();
}

// Asks the records server for the host of a new id; false (after the message) when it knows none.
bool HostAppDlg::lookUp(int id, const QString& typed) {
    const std::string name = id >= 1 ? Qvrhelper(state_.qvrConn.get()).getHostNameById(id) : std::string();
    if (name.empty()) {
        refuseId();
        return false;
    }
    name_->setText(QString::fromStdString(name));
    oldHostId_ = id;
    oldHostIdText_ = typed;
    oldHostName_ = name_->text();
    return true;
}

void HostAppDlg::onIdLeft() {
    const QString typed = id_->text();
    const int id = idNumber(typed);
    if (id < 1) {
        refuseId();
        return;
    }
    if (id == oldHostId_) return;
    lookUp(id, typed);
}

namespace {

// The logon password into the password file and into PvoPwd of `c`, and `c` stored; true when it was.
bool storeAdminPassword(QWidget* parent, ToolState& state, OxbycfgInfo_t& c) {
    const char* fn = "UpdateAdminPassword";
    std::string password = state.qzPassword;
    {
        PvoAdmPwdMgr manager(accessPhrase());
        if (!manager.isManagerValid()) {
            OxbyOutputTrace(1, kModule, fn, "the password manager is not valid");
        } else if (!PvoAdmPwdMgr::entryTextProblem(c.LibSer.str()).empty() ||
                   !PvoAdmPwdMgr::entryTextProblem(password).empty()) {
            OxbyOutputTrace(1, kModule, fn, "the host name or the password cannot be kept in the password file");
            std::string message = text(3030);
            if (auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, c.LibSer.str());
            pvo::ui::messageBox(parent, message, text(1117), pvo::ui::MB_OK | pvo::ui::MB_ICONWARNING);
        } else if (manager.addEntry(c.LibSer.str(), c.HostID, password) != 0) {
            OxbyOutputTrace(1, kModule, fn, "addEntry() failed!");
        }
    }
    wipe(c.PvoPwd);
    c.PvoPwd = RzString(password);
    wipe(password);
    if (SetOxbycfgInfo(state.datastore.get(), c) == 0) return true;
    OxbyOutputTrace(3, kModule, fn, "SetOxbycfgInfo() failed!");
    return false;
}

// The tool's record takes the values of `c` (which are stored).
void adopt(ToolState& state, OxbycfgInfo_t& c) {
    wipeSecrets(state.cfgInfo);
    state.cfgInfo = c;
    wipeSecrets(c);
}

}  // namespace

void HostAppDlg::onSave() {
    // A copy: the tool's record takes the values only once they are stored, so values the
    // repository refused are not written by a later save of another dialog.
    OxbycfgInfo_t c = state_.cfgInfo;
    const std::int32_t previous = c.HostID;
    const QString typed = id_->text();
    const std::int32_t id = idNumber(typed);
    // Enter saves without leaving the box: a new id is looked up here too, so it never goes with the old name.
    if (id >= 1 && id != previous && id != oldHostId_ && !lookUp(id, typed)) return;
    const std::string hostName = name_->text().toStdString();
    std::string password = password_->text().toStdString();
    OxbyOutputTrace(2, kModule, kFn, "host name = %s, host id = %d", hostName.c_str(), static_cast<int>(id));
    const bool changed = id >= 1 && id != previous;
    if (changed) {
        if (hostName.empty()) {
            OxbyOutputTrace(1, kModule, kFn, "the host id changed, but there is no host name");
            errorBox(this, text(3023), text(1117));
            id_->setFocus();
            id_->selectAll();
            wipe(password);
            wipeSecrets(c);
            return;
        }
        PvoAdmPwdMgr manager(accessPhrase());
        if (manager.isManagerValid()) {
            const PvoPwdEntry* holder = nullptr;
            if (manager.getEntryByHostID(id, holder) == 0 && holder->hostName != hostName) {
                // The new entry would be refused: keep the old one rather than lose it.
                OxbyOutputTrace(1, kModule, kFn, "the password file gives host id %d to another host",
                                static_cast<int>(id));
                pvo::ui::messageBox(this, text(3031), text(1117), pvo::ui::MB_OK | pvo::ui::MB_ICONWARNING);
            } else {
                manager.removeEntryByHostID(previous);
            }
        } else {
            OxbyOutputTrace(1, kModule, kFn, "the password manager is not valid");
        }
    }
    c.LibSer = RzString(hostName);
    c.HostID = id;
    wipe(c.HostPW);
    c.HostPW = RzString(password);
    wipe(password);
    if (changed) storeAdminPassword(this, state_, c);
    if (SetOxbycfgInfo(state_.datastore.get(), c) != 0) {
        OxbyOutputTrace(1, kModule, kFn, "SetOxbycfgInfo() failed!");
        errorBox(this, text(3015), text(1117));
        wipeSecrets(c);
        done(-1);
        return;
    }
    adopt(state_, c);
    done(1);
}

int UpdateAdminPassword(QWidget* parent, ToolState& state) {
    OxbycfgInfo_t c = state.cfgInfo;
    if (storeAdminPassword(parent, state, c)) adopt(state, c);
    else wipeSecrets(c);
    return 0;
}

}  // namespace rastel
