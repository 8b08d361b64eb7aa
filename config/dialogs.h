#pragma once
// The configuration tool's dialogs: the main dialog with its menu, buttons
// and status line, the repository logon, and the four configuration dialogs
// (records server, definitions, host application, repository). Each dialog
// works on the tool's state; each ends with 1 (OK or Save), 0 (Cancel) or
// -1 (error). Controls carry their ids as objectName, so answer files and
// tests find them.

#include <QString>
#include <string>
#include <vector>

#include "config/toolstate.h"
#include "platform/ui/dialog.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace rastel {

// Control and command ids.
enum : int {
    // main dialog
    IDC_SERVER_BUTTON = 1003,
    IDC_DEFINITIONS_BUTTON = 1004,
    IDC_HOSTAPP_BUTTON = 1005,
    IDC_REPOSITORY_BUTTON = 1006,
    IDC_RESET_BUTTON = 1007,
    IDC_STATUS = 1008,
    IDM_LOGON = 40001,
    IDM_EXIT = 40002,
    IDM_LOGOFF = 40003,
    // logon dialog
    IDC_LOGON_SERVER = 1000,
    IDC_LOGON_USER = 1001,
    IDC_LOGON_PASSWORD = 1002,
    // records-server registration dialog
    IDC_REG_URL = 1009,
    IDC_REG_PORT = 1010,
    IDC_REG_HOST = 1011,
    IDC_REG_DATABASE = 1012,
    IDC_REG_CLIENT_URL = 1013,
    IDC_REG_PASSWORD = 1014,
    // definitions dialog
    IDC_DEF_DOCUMENT = 1015,
    IDC_DEF_EMAIL = 1016,
    IDC_DEF_CROSSREF = 1017,
    IDC_DEF_SUPERSEDES = 1018,
    IDC_DEF_VERSIONS = 1019,
    // host application dialog
    IDC_HOST_ID = 1020,
    IDC_HOST_PASSWORD = 1021,
    IDC_HOST_NAME = 1022,
    // repository information dialog (1022 shows the server)
    IDC_ITEMTYPE = 1023,
};

class MainDlg : public pvo::ui::Dialog {
public:
    explicit MainDlg(ToolState& state);

    // Public so tests can drive the dialog without its modal loop.
    void onInitDialog() override;
    void onCommand(int id);
    void onClose();  // the window's close box and Exit

    bool isEnabled(int id) const;  // a button's or a menu command's state
    QString status() const;

    void reject() override {}  // Escape does nothing here

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setStatus(const std::string& first, unsigned outcome = 0);
    void setDependentButtons(bool enabled);
    void runConfigDialog(int id);
    void logon();
    void logoff();
    void resetAll();

    ToolState& state_;
    QPushButton* buttons_[5] = {};
    QLabel* status_ = nullptr;
    QAction* logon_ = nullptr;
    QAction* logoff_ = nullptr;
    QAction* exit_ = nullptr;
};

class LoginDlg : public pvo::ui::Dialog {
public:
    explicit LoginDlg(ToolState& state, QWidget* parent = nullptr);
    void reject() override { done(0); }

protected:
    void onInitDialog() override;

private:
    void onOk();
    ToolState& state_;
    QComboBox* server_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
};

class RegistrationDlg : public pvo::ui::Dialog {
public:
    explicit RegistrationDlg(ToolState& state, QWidget* parent = nullptr);
    ~RegistrationDlg() override { wipeSecrets(shown_); }
    void reject() override { done(0); }

protected:
    void onInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillDatabases();
    void onAddressLeft();
    void onSave();
    ToolState& state_;
    OxbycfgInfo_t shown_;  // the record the dialog opened with
    QLineEdit *host_ = nullptr, *url_ = nullptr, *port_ = nullptr, *clientUrl_ = nullptr, *password_ = nullptr;
    QComboBox* database_ = nullptr;
};

class DefinitionsDlg : public pvo::ui::Dialog {
public:
    explicit DefinitionsDlg(ToolState& state, QWidget* parent = nullptr);
    void reject() override { done(0); }

protected:
    void onInitDialog() override;

private:
    void onSave();
    ToolState& state_;
    QLineEdit* boxes_[5] = {};  // in the order of the keys below
    bool readFailed_[5] = {};
};

class HostAppDlg : public pvo::ui::Dialog {
public:
    explicit HostAppDlg(ToolState& state, QWidget* parent = nullptr);
    ~HostAppDlg() override { wipeSecrets(shown_); }
    void reject() override { done(0); }

protected:
    void onInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onIdLeft();
    bool lookUp(int id, const QString& typed);
    void refuseId(const std::string& message);
    void onSave();
    ToolState& state_;
    OxbycfgInfo_t shown_;  // the record the dialog opened with
    QLineEdit *name_ = nullptr, *id_ = nullptr, *password_ = nullptr;
    std::int32_t oldHostId_ = 0;  // the last id accepted
    QString oldHostIdText_;       // as it was shown or typed
    QString oldHostName_;         // the host name of that id
    bool leaving_ = false;
};

class QzInfoDlg : public pvo::ui::Dialog {
public:
    explicit QzInfoDlg(ToolState& state, QWidget* parent = nullptr);
    void reject() override { done(0); }

protected:
    void onInitDialog() override;

private:
    void onSave();
    ToolState& state_;
    RzString shownItemType_;  // the item type the dialog opened with
    QComboBox* itemType_ = nullptr;
    bool listFailed_ = false;  // the item types could not be listed: the stored one is kept
};

// Stores the logon password as the host's entry of the password file and as
// PvoPwd of the configuration, then stores the configuration. Always 0.
int UpdateAdminPassword(QWidget* parent, ToolState& state);

// The names of the repository's item types of classification 2, in the
// repository's order; none after a repository error, which is shown (and
// reported through `failed` when it is given).
std::vector<std::string> GetJopItemTypes(QWidget* parent, RzDatastoreJop* datastore, bool* failed = nullptr);

}  // namespace rastel
