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
    shown_ = c;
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

void HostAppDlg::refuseId(const std::string& message) {
    errorBox(this, message, text(1117));
    name_->setText(oldHostName_);
    id_->setText(oldHostIdText_);
    id_->setFocus();
    id_->selectAll();
}

// Asks the records server for the host of a new id; false (after the message) when it knows
// none or could not be asked.
bool HostAppDlg::lookUp(int id, const QString& typed) {
    std::string name;
    try {
        if (id >= 1) name = Qvrhelper(state_.qvrConn.get()).findHostNameById(id);
    } catch (const QvrError& e) {
        // Not an unknown id: the session ended, the server is gone or it failed.
        OxbyOutputTrace(1, kModule, kFn, "the host of id %d cannot be asked for: %s", id, e.text());
        refuseId(text(3033) + "\n" + e.text());
        return false;
    }
    if (name.empty()) {
        refuseId(text(3024));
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
        refuseId(text(3024));
        return;
    }
    if (id == oldHostId_) return;
    lookUp(id, typed);
}

namespace {

// What became of the administrator's entry in the password file.
enum class Entry { Stored, NoFile, BadText, IdTaken, Refused };

// The administrator's entry of `previous` moved to (host, id, password), under one manager, so
// under one lock: nothing is removed unless the new entry can be kept. `why` says why a file
// that is there could not be used or written.
Entry putAdminEntry(std::int32_t previous, const std::string& host, std::int32_t id, const std::string& password,
                    std::string& why) {
    const char* fn = "UpdateAdminPassword";
    pvo::ui::WaitCursor waiting;  // a file that another program holds is waited for
    PvoAdmPwdMgr manager(accessPhrase());
    if (!manager.isManagerValid()) {
        OxbyOutputTrace(1, kModule, fn, "the password manager is not valid");
        why = manager.problem();
        return Entry::NoFile;
    }
    if (!PvoAdmPwdMgr::entryTextProblem(host).empty() || !PvoAdmPwdMgr::entryTextProblem(password).empty()) {
        OxbyOutputTrace(1, kModule, fn, "the host name or the password cannot be kept in the password file");
        return Entry::BadText;
    }
    const PvoPwdEntry* holder = nullptr;
    if (manager.getEntryByHostID(id, holder) == 0 && holder->hostName != host) {
        OxbyOutputTrace(1, kModule, fn, "the password file gives host id %d to another host", static_cast<int>(id));
        return Entry::IdTaken;
    }
    if (previous != id) manager.removeEntryByHostID(previous);
    if (manager.addEntry(host, id, password) == 0) return Entry::Stored;
    OxbyOutputTrace(1, kModule, fn, "addEntry() failed!");
    why = manager.problem();
    return Entry::Refused;
}

// The messages of putAdminEntry, shown once the manager (and its lock) is gone. A missing file
// is the administrator's choice and says nothing; one that is there and was not changed does.
void sayEntry(QWidget* parent, Entry entry, const std::string& host, bool idTakenShown, const std::string& why) {
    if ((entry == Entry::NoFile || entry == Entry::Refused) && !why.empty()) {
        std::string message = text(3036);
        for (const std::string& part : {host, PvoAdmPwdMgr::filePath(), why})
            if (auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, part);
        pvo::ui::messageBox(parent, message, text(1117), pvo::ui::MB_OK | pvo::ui::MB_ICONWARNING);
    } else if (entry == Entry::BadText) {
        std::string message = text(3030);
        if (auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, host);
        pvo::ui::messageBox(parent, message, text(1117), pvo::ui::MB_OK | pvo::ui::MB_ICONWARNING);
    } else if (entry == Entry::IdTaken && idTakenShown) {
        pvo::ui::messageBox(parent, text(3031), text(1117), pvo::ui::MB_OK | pvo::ui::MB_ICONWARNING);
    }
}

}  // namespace

void HostAppDlg::onSave() {
    const std::int32_t previous = shown_.HostID;
    const QString typed = id_->text();
    const std::int32_t id = idNumber(typed);
    // Enter saves without leaving the box: a new id is looked up here too, so it never goes with the old name.
    if (id >= 1 && id != previous && id != oldHostId_ && !lookUp(id, typed)) return;
    const std::string hostName = name_->text().toStdString();
    std::string password = password_->text().toStdString();
    OxbyOutputTrace(2, kModule, kFn, "host name = %s, host id = %d", hostName.c_str(), static_cast<int>(id));
    const bool changed = id >= 1 && id != previous;
    if (changed && hostName.empty()) {
        OxbyOutputTrace(1, kModule, kFn, "the host id changed, but there is no host name");
        errorBox(this, text(3023), text(1117));
        id_->setFocus();
        id_->selectAll();
        wipe(password);
        return;
    }
    OxbycfgInfo_t edited = shown_;
    edited.LibSer = RzString(hostName);
    edited.HostID = id;
    wipe(edited.HostPW);
    edited.HostPW = RzString(password);
    wipe(password);
    if (changed) {
        wipe(edited.PvoPwd);
        edited.PvoPwd = RzString(state_.qzPassword);
    }
    // The configuration first: when it cannot be stored the password file is left as it was.
    const bool stored = saveChanges(this, state_, shown_, edited, 1117, kFn);
    wipeSecrets(edited);
    if (!stored) return;
    if (changed) {
        std::string logonPassword = state_.qzPassword;
        std::string why;
        const Entry entry = putAdminEntry(previous, hostName, id, logonPassword, why);
        wipe(logonPassword);
        sayEntry(this, entry, hostName, true, why);
    }
    done(1);
}

int UpdateAdminPassword(QWidget* parent, ToolState& state) {
    std::string password = state.qzPassword;
    const std::string host = state.cfgInfo.LibSer.str();
    std::string entryWhy;
    const Entry entry = putAdminEntry(state.cfgInfo.HostID, host, state.cfgInfo.HostID, password, entryWhy);
    sayEntry(parent, entry, host, false, entryWhy);
    OxbycfgInfo_t shown = state.cfgInfo, edited = state.cfgInfo;
    wipe(edited.PvoPwd);
    edited.PvoPwd = RzString(password);
    wipe(password);
    std::string why;
    if (storeChanges(state, shown, edited, why) != 0)
        OxbyOutputTrace(3, kModule, "UpdateAdminPassword", "SetOxbycfgInfo() failed!");
    wipeSecrets(shown);
    wipeSecrets(edited);
    return 0;
}

}  // namespace rastel
