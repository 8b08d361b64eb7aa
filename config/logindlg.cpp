// The repository logon as "pvoadmin": connect, read the configuration, open
// the records-server administrator session it names, keep the password.
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/dialogs.h"
#include "config/qvrconn.h"
#include "platform/ui/ui.h"
#include "repository/jopsession.h"
#include "trace/oxbytrace.h"

namespace rastel {

namespace {

const char* const kFn = "LoginDlgProc";
const char* const kUser = "pvoadmin";
// Consecutive values: onInitDialog reaches the three labels as IDC_LABEL_SERVER + i, so a new
// label in between would shift the texts.
enum : int { IDC_LABEL_SERVER = 1037, IDC_LABEL_USER = 1038, IDC_LABEL_PASSWORD = 1039 };

}  // namespace

// Builds the controls and their ids but gives them no text. The captions, the user name and the
// server list follow in onInitDialog, which finds the labels and buttons again by the ids set
// here.
LoginDlg::LoginDlg(ToolState& state, QWidget* parent) : Dialog(parent, "LoginDlg"), state_(state) {
    server_ = new QComboBox(this);
    pvo::ui::setId(server_, IDC_LOGON_SERVER);
    user_ = new QLineEdit(this);
    pvo::ui::setId(user_, IDC_LOGON_USER);
    // The logon is made as kUser, so the field shows the name and takes no input; onOk still reads
    // it from here.
    user_->setReadOnly(true);
    user_->setEnabled(false);
    password_ = new QLineEdit(this);
    pvo::ui::setId(password_, IDC_LOGON_PASSWORD);
    password_->setEchoMode(QLineEdit::Password);
    auto* grid = new QGridLayout;
    int row = 0;
    // The first element names its pair type so that the bare braces after it can be taken as the
    // same type. The order of the pairs is the order of the rows.
    for (auto [labelId, field] : {std::pair<int, QWidget*>{IDC_LABEL_SERVER, server_},
                                  {IDC_LABEL_USER, user_},
                                  {IDC_LABEL_PASSWORD, password_}}) {
        auto* label = new QLabel(this);
        pvo::ui::setId(label, labelId);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A shortcut letter in the label's text moves the focus to the field.
        label->setBuddy(field);
        field->setMinimumWidth(pvo::ui::dluX(80));
        grid->addWidget(label, row, 0);
        // The row advances here, after the label was placed, so both land in the same row.
        grid->addWidget(field, row++, 1);
    }
    auto* ok = new QPushButton(this);
    pvo::ui::setId(ok, pvo::ui::IDOK);
    ok->setDefault(true);
    auto* cancel = new QPushButton(this);
    pvo::ui::setId(cancel, pvo::ui::IDCANCEL);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
    // 0 means cancelled: MainDlg::logon only changes its status line for it, and state_ has not
    // been touched.
    connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
}

void LoginDlg::onInitDialog() {
    OxbyOutputTrace(3, kModule, kFn, "WM_INITDIALOG");
    // Text ids in the order of the label ids: i = 1 puts text 1104 and a colon on label 1038, the
    // user's.
    const unsigned labels[] = {1103, 1104, 1105};
    for (int i = 0; i < 3; ++i)
        pvo::ui::findControl<QLabel>(this, IDC_LABEL_SERVER + i)
            ->setText(QString::fromStdString(text(labels[i]) + ":"));
    pvo::ui::findControl<QPushButton>(this, pvo::ui::IDOK)->setText(QString::fromStdString(text(1001)));
    pvo::ui::findControl<QPushButton>(this, pvo::ui::IDCANCEL)->setText(QString::fromStdString(text(1002)));
    setWindowTitle(QString::fromStdString(text(1120)));
    user_->setText(kUser);
    // GetJopservers points this at an array that is released below with delete[]. It stays null
    // when no array is made, which delete[] accepts.
    RzString* names = nullptr;
    const int count = GetJopservers(names);
    for (int i = 0; i < count; ++i) pvo::ui::comboAdd(server_, QString::fromUtf8(names[i].c_str()), true);
    // With no server found the list stays empty and nothing is selected.
    if (count > 0) server_->setCurrentIndex(0);
    delete[] names;
}

// One attempt per opening: whether the logon works or not, the dialog closes at the end. Trouble
// with the configuration item or the records server is reported or traced but does not undo a
// repository logon that worked.
void LoginDlg::onOk() {
    // Made before the logon, as Joplogon works on it. The later reads and writes of the
    // configuration, and the logoff, use this same object through state_.
    state_.datastore = std::make_unique<RzDatastoreJop>();
    RzString error;
    const std::string user = user_->text().toStdString();
    std::string password = password_->text().toStdString();
    const std::string server = server_->currentText().toStdString();
    if (Joplogon(state_.datastore.get(), server.c_str(), user.c_str(), password.c_str(), error) != 0) {
        // The general text 3020 stands in when no reason came back, so the message box is not
        // empty.
        if (error.length() > 0) {
            OxbyOutputTrace(1, kModule, kFn, "Joplogon returned a specified error! '%s'", error.c_str());
        } else {
            OxbyOutputTrace(1, kModule, kFn, "Joplogon returned an unspecified error!");
            error = RzString(text(3020));
        }
        errorBox(this, error.str(), text(1120));
    } else {
        // Held for as long as the session lasts; MainDlg wipes it after a successful logoff.
        state_.qzPassword = password;
        std::string defect;
        const kintrel::OxbycfgRead read = kintrel::ReadOxbycfgInfo(state_.datastore.get(), state_.cfgInfo, &defect);
        // True when the item exists, even if it is sealed or damaged. The other outcomes leave it
        // false.
        state_.itemSeen = read == kintrel::OxbycfgRead::Read || read == kintrel::OxbycfgRead::Sealed ||
                          read == kintrel::OxbycfgRead::Damaged;
        if (read == kintrel::OxbycfgRead::Damaged) {
            // Not missing: what still reads is shown, and a Save asks before it replaces the item.
            OxbyOutputTrace(1, kModule, kFn, "the configuration item is damaged: %s", defect.c_str());
            // cfgInfo keeps the fields that could be read, but no records-server connection is
            // tried with them, so registered is not set here.
            errorBox(this, textWith(3037, defect), text(1120));
        } else if (read != kintrel::OxbycfgRead::Read) {
            OxbyOutputTrace(1, kModule, kFn, "GetOxbycfgInfo() returned %d", -1);
            // A failed read may leave some fields filled; a later save must not store that half record.
            state_.cfgInfo = OxbycfgInfo_t();
            // One that exists but does not open with this key file is not missing: the administrator
            // must know before a save would replace it.
            // A key file that cannot be used is said as such, not as a seal made with another one.
            if (read == kintrel::OxbycfgRead::Sealed)
                errorBox(this,
                         defect.find("key file") != std::string::npos ? textWith(3048, defect) : withKeyFile(3034),
                         text(1120));
        } else {
            // Reached only after a complete read. A failure here is traced without a message: the
            // logon still counts, and the main dialog then offers the server button but not the
            // ones that need a records session.
            try {
                const OxbycfgInfo_t& c = state_.cfgInfo;
                state_.qvrConn = GetQvrConnection(state_, c.MolSURL.str(), c.MolDB.str(), c.MolPwd.str());
                // A connection object alone is not enough; it must also be logged in before the
                // dependent buttons are offered.
                if (state_.qvrConn && state_.qvrConn->IsLoggedIn()) state_.registered = 1;
            } catch (const QvrError& e) {
                OxbyOutputTrace(3, kModule, kFn, "exception was thrown while trying to get Qvr connection");
                OxbyOutputTrace(3, kModule, kFn, "error string = %s", e.text());
            }
        }
        // A name that is already set wins. MainDlg::logoff clears it, so the next logon records
        // its own server.
        if (state_.qzServer.empty()) state_.qzServer = server;
        // Needs both a library server name and a positive host ID. After a damaged read it still
        // runs if those two fields survived.
        if (state_.cfgInfo.LibSer.length() > 0 && state_.cfgInfo.HostID > 0) UpdateAdminPassword(this, state_);
        // Set even when the configuration could not be read, since it stands for the repository
        // session, which has to be logged off later.
        state_.loggedOn = 1;
    }
    // Clears the local copy on the failure path too; the one in state_ is separate.
    wipe(password);
    // 1 tells MainDlg::logon to enable its controls, -1 to show the failure text. A failed
    // Joplogon does not touch loggedOn, so the value tested is the one from before the attempt.
    done(state_.loggedOn == 1 ? 1 : -1);
}

}  // namespace rastel
