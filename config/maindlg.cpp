// The main dialog: menu, the five buttons and their states, the status line,
// logon, logoff, reset and close.
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/dialogs.h"
#include "platform/ui/ui.h"
#include "records/qvrerror.h"
#include "repository/jopsession.h"
#include "trace/oxbytrace.h"

namespace rastel {

namespace {

const char* const kFn = "MainDlgProc";
// The values resetAll deletes from the records server, one by one.
const char* const kEngineKeys[] = {"QzDocumentID", "QzEmailID", "QzSprsdViewID", "QzCrsRefViewID", "QzVersionViewID"};

QString qtext(unsigned id) { return QString::fromStdString(text(id)); }

// Button id, its text, and the dialog it opens.
struct ConfigButton {
    int id;
    unsigned textId;
    const char* procedure;
};
// Sorted by button id, starting at IDC_SERVER_BUTTON without gaps, because runConfigDialog uses
// the id's distance from it as the index. The fifth button, reset, has no dialog and so no row;
// onInitDialog sets its text apart.
const ConfigButton kButtons[] = {{IDC_SERVER_BUTTON, 1115, "RegistrationDlgProc"},
                                 {IDC_DEFINITIONS_BUTTON, 1116, "DefinitionsDlgProc"},
                                 {IDC_HOSTAPP_BUTTON, 1117, "HostAppDlgProc"},
                                 {IDC_REPOSITORY_BUTTON, 1118, "QzInfoDlgProc"}};

}  // namespace

// Makes the five buttons disabled, as nothing can be configured before a logon. Their ids run on
// from IDC_SERVER_BUTTON, which the index arithmetic in the other methods relies on.
MainDlg::MainDlg(ToolState& state) : Dialog(nullptr, "MainDlg"), state_(state) {
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    for (int i = 0; i < 5; ++i) {
        buttons_[i] = new QPushButton(this);
        pvo::ui::setId(buttons_[i], IDC_SERVER_BUTTON + i);
        buttons_[i]->setAutoDefault(false);  // Enter does nothing in this dialog
        buttons_[i]->setEnabled(false);
        buttons_[i]->setMinimumWidth(pvo::ui::dluX(220));
        layout->addWidget(buttons_[i], 0, Qt::AlignHCenter);
        // A copy for the lambda to capture, since i changes with the loop.
        const int id = IDC_SERVER_BUTTON + i;
        connect(buttons_[i], &QPushButton::clicked, this, [this, id] { onCommand(id); });
    }
    status_ = new QLabel(this);
    pvo::ui::setId(status_, IDC_STATUS);
    status_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_->setMinimumWidth(pvo::ui::dluX(300));
    layout->addSpacing(pvo::ui::dluY(4));
    layout->addWidget(status_);
}

// Fills in what the constructor left out: the menu, the texts and the first status line.
void MainDlg::onInitDialog() {
    OxbyOutputTrace(3, kModule, kFn, "WM_INITDIALOG");
    auto* bar = findChild<QMenuBar*>();
    // Starts from an empty bar, so running this again does not add the menu twice.
    bar->clear();
    QMenu* menu = bar->addMenu(qtext(1142));
    logon_ = menu->addAction(qtext(1143) + "...");
    logon_->setObjectName(pvo::ui::idName(IDM_LOGON));
    logoff_ = menu->addAction(qtext(1144));
    logoff_->setObjectName(pvo::ui::idName(IDM_LOGOFF));
    // Logon and logoff are enabled in turn; logon() and logoff() swap them when they succeed.
    logoff_->setEnabled(false);
    menu->addSeparator();
    exit_ = menu->addAction(qtext(1145));
    exit_->setObjectName(pvo::ui::idName(IDM_EXIT));
    connect(logon_, &QAction::triggered, this, [this] { onCommand(IDM_LOGON); });
    connect(logoff_, &QAction::triggered, this, [this] { onCommand(IDM_LOGOFF); });
    connect(exit_, &QAction::triggered, this, [this] { onCommand(IDM_EXIT); });
    for (const ConfigButton& b : kButtons) buttons_[b.id - IDC_SERVER_BUTTON]->setText(qtext(b.textId) + "...");
    // No dots here, as this button asks a question instead of opening a configuration dialog.
    buttons_[4]->setText(qtext(1119));
    setStatus(text(1138));
    setWindowTitle(qtext(1114));
}

// Takes button ids and menu ids alike; an unknown id counts as disabled. The menu actions are made
// in onInitDialog, hence the pointer tests.
bool MainDlg::isEnabled(int id) const {
    if (id >= IDC_SERVER_BUTTON && id <= IDC_RESET_BUTTON) return buttons_[id - IDC_SERVER_BUTTON]->isEnabled();
    if (id == IDM_LOGON) return logon_ && logon_->isEnabled();
    if (id == IDM_LOGOFF) return logoff_ && logoff_->isEnabled();
    if (id == IDM_EXIT) return exit_ && exit_->isEnabled();
    return false;
}

QString MainDlg::status() const { return status_->text(); }

// The leading blank keeps the text off the frame. Outcome 0 adds nothing; another value adds its
// text after a colon, so (text(1115), 1139) shows text 1115, ": " and text 1139.
void MainDlg::setStatus(const std::string& first, unsigned outcome) {
    std::string line = " " + first;
    if (outcome != 0) line += ": " + text(outcome);
    status_->setText(QString::fromStdString(line));
}

// Covers the definitions button up to the reset button. The server button is left out because it
// is the way to get the records session the others depend on.
void MainDlg::setDependentButtons(bool enabled) {
    for (int id = IDC_DEFINITIONS_BUTTON; id <= IDC_RESET_BUTTON; ++id)
        buttons_[id - IDC_SERVER_BUTTON]->setEnabled(enabled);
}

// Buttons and menu actions both end up here, so an id behaves the same whichever control sent it.
void MainDlg::onCommand(int id) {
    switch (id) {
        case IDC_SERVER_BUTTON:
        case IDC_DEFINITIONS_BUTTON:
        case IDC_HOSTAPP_BUTTON:
        case IDC_REPOSITORY_BUTTON: runConfigDialog(id); break;
        case IDC_RESET_BUTTON: resetAll(); break;
        case IDM_LOGON: logon(); break;
        case IDM_LOGOFF: logoff(); break;
        case IDM_EXIT:
            // As the window's close box, once the menu's own handling is over.
            QMetaObject::invokeMethod(
                this, [this] { onClose(); }, Qt::QueuedConnection);
            break;
        default: break;
    }
}

// The id must belong to one of the four rows of kButtons; reset has none and is handled by
// resetAll. A result of 1 or more means done, 0 cancelled and -1 failed; other negative results
// leave the status line as it was.
void MainDlg::runConfigDialog(int id) {
    const ConfigButton& b = kButtons[id - IDC_SERVER_BUTTON];
    OxbyOutputTrace(3, kModule, kFn, "begin %s", b.procedure);
    int r = 0;
    switch (id) {
        case IDC_SERVER_BUTTON: r = RegistrationDlg(state_, this).runModal(); break;
        case IDC_DEFINITIONS_BUTTON: r = DefinitionsDlg(state_, this).runModal(); break;
        case IDC_HOSTAPP_BUTTON: r = HostAppDlg(state_, this).runModal(); break;
        default: r = QzInfoDlg(state_, this).runModal(); break;
    }
    if (r >= 1) {
        setStatus(text(b.textId), 1139);
        // The registration dialog shares state_, so registered is read again after it closes and
        // may switch the other buttons on or off.
        if (id == IDC_SERVER_BUTTON) setDependentButtons(state_.registered == 1);
    } else if (r == 0) {
        setStatus(text(b.textId), 1140);
    } else if (r == -1) {
        OxbyOutputTrace(1, kModule, kFn, "%s returned an error", b.procedure);
        setStatus(text(b.textId), 1141);
    }
}

// Turns the result of LoginDlg into button states. Cancel and failure change the status line
// alone, so the user can try again from the menu.
void MainDlg::logon() {
    const int r = LoginDlg(state_, this).runModal();
    if (r >= 1) {
        logon_->setEnabled(false);
        logoff_->setEnabled(true);
        // Offered even without a records session, since its settings may be what is missing.
        buttons_[0]->setEnabled(true);
        // Set by LoginDlg when the configuration named a records server that accepted the logon.
        if (state_.registered == 1) setDependentButtons(true);
        setStatus(text(3018));
    } else if (r == 0) {
        setStatus(text(3019));
    } else {
        OxbyOutputTrace(3, kModule, kFn, "LoginDlgProc returned an error");
        setStatus(text(3020));
    }
}

// The repository is logged off first. If that fails, the method returns with the passwords, the
// connection and the buttons untouched, so the session can still be used and the logoff repeated.
void MainDlg::logoff() {
    if (Joplogoff(state_.datastore.get()) != 0) {
        errorBox(this, text(3022), text(1121));
        setStatus(text(3022));
        return;
    }
    wipe(state_.qzPassword);
    state_.qvrConn.reset();
    OxbycfgInfo_t& c = state_.cfgInfo;
    // Copied out because the whole record is replaced below.
    RzString pvoPwd = c.PvoPwd;
    // Overwritten before the assignment, which would replace the strings without clearing their
    // old memory first.
    wipe(c.MolPwd);
    wipe(c.HostPW);
    c = OxbycfgInfo_t();
    c.PvoPwd = pvoPwd;  // kept, as the record's other fields are not
    for (RzString* s :
         {&state_.qzDocId, &state_.qzEmailId, &state_.qzSprsdViewId, &state_.qzCrsRefViewId, &state_.qzVersionViewId})
        *s = "";
    // Must be empty for the next logon to record its server, because LoginDlg keeps a name that is
    // already there.
    state_.qzServer.clear();
    logon_->setEnabled(true);
    logoff_->setEnabled(false);
    for (QPushButton* b : buttons_) b->setEnabled(false);
    setStatus(text(3021));
    state_.registered = 0;
    state_.loggedOn = 0;
}

// Clears the five engine values, then the configuration item. An answer other than Yes changes
// nothing, and a failure in the first part does not stop the second.
void MainDlg::resetAll() {
    if (pvo::ui::messageBox(this, text(3026), text(1114), pvo::ui::MB_YESNO) != pvo::ui::IDYES) return;
    // Every value is tried, so one that is already gone does not keep the others.
    bool failed = false;
    for (const char* key : kEngineKeys) {
        try {
            // A missing session takes the same path as a failed deletion: it is traced for the key
            // and counted as a failure.
            if (!state_.qvrConn) throw QvrError("no records-server session");
            state_.qvrConn->deleteEngineConfigValue(key, 0);
        } catch (const QvrError& e) {
            OxbyOutputTrace(3, kModule, kFn, "deleting %s failed: %s", key, e.text());
            failed = true;
        }
    }
    // One message for the whole loop, however many keys failed.
    if (failed) errorBox(this, text(3027), text(1119));
    if (CleanOxbycfgInfo(state_.datastore.get()) != 0) {
        OxbyOutputTrace(1, kModule, kFn, "CleanOxbycfgInfo() failed!");
        errorBox(this, text(3027), text(1119));
        failed = true;
    } else {
        // The record in memory is emptied only once the stored item is gone; after a failure it
        // still shows what is stored.
        state_.itemSeen = false;
        OxbycfgInfo_t& c = state_.cfgInfo;
        // The library server name survives a reset but not a logoff; PvoPwd survives both.
        const RzString libSer = c.LibSer, pvoPwd = c.PvoPwd;
        wipe(c.MolPwd);
        wipe(c.HostPW);
        c = OxbycfgInfo_t();
        c.LibSer = libSer;
        c.PvoPwd = pvoPwd;
    }
    // Done after a partial failure too. The server button stays enabled, and a new registration
    // brings the others back.
    state_.registered = 0;
    setDependentButtons(false);
    setStatus(text(1119), failed ? 1141 : 1139);
}

// Closes in any case: a failed logoff is reported but does not keep the window open. The records
// connection is dropped before the dialog ends.
void MainDlg::onClose() {
    if (state_.loggedOn == 1) {
        if (Joplogoff(state_.datastore.get()) != 0) {
            OxbyOutputTrace(1, kModule, kFn, "Joplogoff() failed!");
            errorBox(this, text(3022), text(1121));
        } else {
            wipe(state_.qzPassword);
        }
    }
    state_.qvrConn.reset();
    done(0);
}

void MainDlg::closeEvent(QCloseEvent* event) {
    // Accepting the event would let Qt close the window as well, besides the done(0) in onClose.
    event->ignore();  // onClose ends the dialog itself
    onClose();
}

}  // namespace rastel
