// The records-server registration: host name, web-services address, ORB port,
// database, web-client address and administrator password. Save connects with
// the entered values first and stores them only when that works.
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "config/dialogs.h"
#include "config/form.h"
#include "config/qvrconn.h"
#include "platform/ui/ui.h"
#include "trace/oxbytrace.h"

namespace rastel {

namespace {

const char* const kFn = "RegistrationDlgProc";
// The label ids must stay consecutive and in the order of the boxes: onInitDialog reaches them as
// IDC_LABEL_HOST + i, so label 1031 + 3 = 1034 (the database) gets text 1135.
enum : int {
    IDC_LABEL_HOST = 1031,
    IDC_LABEL_URL,
    IDC_LABEL_PORT,
    IDC_LABEL_DATABASE,
    IDC_LABEL_CLIENT_URL,
    IDC_LABEL_PASSWORD
};
constexpr int kPortDigits = 15;

// A focus loss that a person caused (not a window or popup taking the focus away).
bool leftByUser(QEvent* event) {
    if (event->type() != QEvent::FocusOut) return false;
    const Qt::FocusReason r = static_cast<QFocusEvent*>(event)->reason();
    return r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason;
}

}  // namespace

RegistrationDlg::RegistrationDlg(ToolState& state, QWidget* parent) : Dialog(parent, "RegistrationDlg"), state_(state) {
    auto* grid = new QGridLayout;
    host_ = form::addEdit(this, grid, IDC_LABEL_HOST, IDC_REG_HOST, 155);
    url_ = form::addEdit(this, grid, IDC_LABEL_URL, IDC_REG_URL, 155);
    port_ = form::addEdit(this, grid, IDC_LABEL_PORT, IDC_REG_PORT, 155);
    form::digitsOnly(port_, kPortDigits);
    database_ = form::addList(this, grid, IDC_LABEL_DATABASE, IDC_REG_DATABASE, 155);
    clientUrl_ = form::addEdit(this, grid, IDC_LABEL_CLIENT_URL, IDC_REG_CLIENT_URL, 155);
    password_ = form::addEdit(this, grid, IDC_LABEL_PASSWORD, IDC_REG_PASSWORD, 155);
    password_->setEchoMode(QLineEdit::Password);
    form::finish(this, grid);
    // The dialog watches the address box itself, since leaving that box is what reloads the
    // database list; see eventFilter.
    url_->installEventFilter(this);
    connect(form::saveButton(this), &QPushButton::clicked, this, [this] { onSave(); });
}

void RegistrationDlg::onInitDialog() {
    OxbyOutputTrace(3, kModule, kFn, "WM_INITDIALOG");
    const unsigned labels[] = {1132, 1133, 1134, 1135, 1136, 1137};
    for (int i = 0; i < 6; ++i) form::setLabel(this, IDC_LABEL_HOST + i, labels[i]);
    form::setButtonsAndTitle(this, 1115);
    const OxbycfgInfo_t& c = state_.cfgInfo;
    // The record as it was when the dialog opened. onSave compares against this copy, so a box
    // left untouched counts as no change.
    shown_ = c;
    form::setText(host_, c.MolHost.str());
    form::setText(url_, c.MolSURL.str());
    form::setText(port_, std::to_string(c.MolORB));
    state_.dbAliases.clear();
    // Without an initialised session no server is asked while the dialog opens, and the list then
    // holds just the stored database, if there is one.
    if (state_.qvrConn && state_.qvrConn->IsInitialized()) GetQvrDBAliases(state_, state_.qvrConn.get());
    fillDatabases();
    form::setText(clientUrl_, c.MolURL.str());
    form::setText(password_, c.MolPwd.str());
}

// The aliases, then the stored database selected (added as an entry of its own when the server does not offer it).
void RegistrationDlg::fillDatabases() {
    database_->clear();
    for (const std::string& alias : state_.dbAliases) pvo::ui::comboAdd(database_, QString::fromStdString(alias), true);
    const QString stored = QString::fromStdString(state_.cfgInfo.MolDB.str());
    int at = -1;
    for (int i = 0; i < database_->count() && at < 0; ++i)
        if (database_->itemText(i) == stored) at = i;  // byte for byte, case-sensitive
    if (at < 0 && !stored.isEmpty()) at = pvo::ui::comboAdd(database_, stored, true);
    database_->setCurrentIndex(at);
}

bool RegistrationDlg::eventFilter(QObject* watched, QEvent* event) {
    // The event is looked at, not consumed: the base class still handles it, so the box loses its
    // focus in the usual way.
    if (watched == url_ && leftByUser(event)) onAddressLeft();
    return Dialog::eventFilter(watched, event);
}

// Asks the server at the typed address for its aliases through a session that lives for this call
// alone and does not log in. The refill selects the stored database again, so a choice made before
// the address was left is replaced.
void RegistrationDlg::onAddressLeft() {
    const std::string address = url_->text().toStdString();
    state_.dbAliases.clear();
    // An empty box asks no server (an empty address would mean the default one).
    if (!address.empty()) {
        Qvrinterfaces probe(address);
        GetQvrDBAliases(state_, &probe);
    }
    fillDatabases();
}

void RegistrationDlg::onSave() {
    const std::string host = host_->text().toStdString(), address = url_->text().toStdString(),
                      portText = port_->text().toStdString(), database = database_->currentText().toStdString(),
                      clientUrl = clientUrl_->text().toStdString();
    std::string password = password_->text().toStdString();
    OxbyOutputTrace(2, kModule, kFn, "host = %s, address = %s, port = %s, database = %s, client address = %s",
                    host.c_str(), address.c_str(), portText.c_str(), database.c_str(), clientUrl.c_str());
    long port = 0;
    // Five characters at most keep std::stol far from overflow (99999 at the highest), and the
    // range check below then refuses values such as 70000. An empty box passes and means port 0;
    // "000080" is refused for its six characters.
    bool portOk = portText.size() <= 5;
    for (char ch : portText) portOk = portOk && ch >= '0' && ch <= '9';
    if (portOk && !portText.empty()) port = std::stol(portText);
    if (!portOk || port > 65535) {
        errorBox(this, text(3029), text(1115));
        port_->setFocus();
        port_->selectAll();
        wipe(password);
        return;
    }
    SessionPtr session;
    try {
        // The session stays local until the values are stored. A return before that drops it, and
        // the tool keeps the session it had. For an empty address it is null, which is no error:
        // the values are still stored.
        session = GetQvrConnection(state_, address, database, password);
    } catch (const QvrError& e) {
        errorBox(this, e.text(), text(1115));
        wipe(password);
        return;
    }
    OxbycfgInfo_t edited = shown_;  // the tool's record takes the values once they are stored
    edited.MolHost = RzString(host);
    edited.MolSURL = RzString(address);
    edited.MolORB = static_cast<std::int32_t>(port);
    edited.MolDB = RzString(database);
    edited.MolURL = RzString(clientUrl);
    // The copy taken from shown_ holds the earlier password, which is wiped before the new one
    // takes its place.
    wipe(edited.MolPwd);
    edited.MolPwd = RzString(password);
    wipe(password);
    const bool stored = saveChanges(this, state_, shown_, edited, 1115, kFn);
    // Done whether or not the values were stored, so it has to come before the return below.
    wipeSecrets(edited);
    if (!stored) return;
    // Replacing the pointer lets go of the previous session. A null session or one without a login
    // counts as not registered, although the values are stored.
    state_.qvrConn = std::move(session);
    state_.registered = state_.qvrConn && state_.qvrConn->IsLoggedIn() ? 1 : 0;
    done(1);
}

}  // namespace rastel
