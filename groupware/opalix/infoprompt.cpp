// The repository logon and item-type dialogs of the groupware chain.

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "groupware/opalix/opalix.h"
#include "platform/connector/rzerrors.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui.h"
#include "platform/win32/debugout.h"
#include "platform/yarrow/yarrow.h"
#include "repository/jopsession.h"
#include "repository/oxbystate.h"

namespace {

const char* const kTag = "modA: ";

void debug(const std::string& line) { pvo::win32::OutputDebugString(kTag + line + "\n"); }

QString text(unsigned id) { return QString::fromStdString(PvoLoadString(id)); }

// What one call works on; the datastore lives as long as the library.
struct Module {
    // Set by OxbyInfoPrompt for the length of one call and null outside it. Both dialogs read and
    // write through this pointer without checking it, so they can only run inside that call.
    QzInfostruct* record = nullptr;
    RzDatastoreJop datastore;
    // Filled afresh by prompt on each call, so a changed set of servers is seen the next time.
    std::vector<std::string> servers;
    // Filled by GetQzIndexClasses while connected. The item-type dialog reads it after the logoff.
    std::vector<std::string> itemTypes;
    std::string diskFull;  // the last logon's message when the repository's disk was full
};
// One object, built at the first call and shared by the exported functions: QzLogon,
// GetQzIndexClasses and QzLogoff work on the same connection because they all come here.
Module& module() {
    static Module m;
    return m;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal gets no end for b and would read past a
    // shorter one. The casts matter too: tolower is undefined for a negative char, which a letter
    // outside ASCII can be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Whole names only: "Doc" is not "Document".
bool knownServer(const std::string& server) {
    const auto& all = module().servers;
    return std::any_of(all.begin(), all.end(), [&](const std::string& s) { return sameIgnoringCase(s, server); });
}
// Compares exactly, as the item-type dialog does: "pvogwdoc" is not "PvoGwDoc" and sends the user
// to that dialog.
bool knownItemType(const std::string& type) {
    const auto& all = module().itemTypes;
    return std::find(all.begin(), all.end(), type) != all.end();
}

// Both overloads share the title 3052. Ui::box picks one by its argument: a ready text such as
// diskFull, or a string id.
void errorBox(QWidget* owner, const std::string& message) {
    pvo::ui::messageBox(owner, message, PvoLoadString(3052), pvo::ui::MB_OK | pvo::ui::MB_ICONERROR);
}
void errorBox(QWidget* owner, unsigned message) { errorBox(owner, PvoLoadString(message)); }

QPushButton* button(QWidget* parent, int id, unsigned textId) {
    auto* b = new QPushButton(text(textId), parent);
    pvo::ui::setId(b, id);
    return b;
}

// The row of OK, Cancel and Help under a dialog's fields.
QHBoxLayout* buttonRow(pvo::ui::Dialog* dialog, QPushButton*& ok, int helpTopic) {
    // OK is handed back unconnected because each dialog has its own onOk to run. Cancel can be
    // wired here: it ends with IDCANCEL, which prompt turns into -2.
    ok = button(dialog, pvo::ui::IDOK, 1001);
    ok->setDefault(true);
    auto* cancel = button(dialog, pvo::ui::IDCANCEL, 1002);
    auto* help = button(dialog, IDC_OPALIX_HELP, 1003);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(pvo::ui::IDCANCEL); });
    // The topic is captured by value, since the click comes long after this function has returned.
    QObject::connect(help, &QPushButton::clicked, dialog, [helpTopic] { showContextHelp(helpTopic); });
    auto* row = new QHBoxLayout;
    row->addWidget(ok);
    row->addWidget(cancel);
    row->addWidget(help);
    return row;
}

// Puts an empty label in column 0 and its field in column 1 of the same row. The text is set
// later, in onInitDialog, which finds the label again by the id given here.
QLabel* label(QWidget* parent, int id, QGridLayout* grid, int row, QWidget* field) {
    auto* l = new QLabel(parent);
    pvo::ui::setId(l, id);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setBuddy(field);
    grid->addWidget(l, row, 0);
    grid->addWidget(field, row, 1);
    return l;
}

// Fills a sorted list and selects the given entry, which then stays fixed, or the first
// entry when none is given; a given entry that is not listed shows `missing` and
// selects nothing. Servers match in any case, item types exactly.
void fillAndSelect(QWidget* dialog, QComboBox* list, const std::vector<std::string>& entries, const std::string& given,
                   unsigned missing, bool anyCase) {
    for (const std::string& e : entries) pvo::ui::comboAdd(list, QString::fromStdString(e), true);
    // Nothing was given, so the list stays enabled and the user can change the preselected entry.
    // An empty list has no entry 0, hence -1.
    if (given.empty()) {
        list->setCurrentIndex(list->count() > 0 ? 0 : -1);
        return;
    }
    int at = pvo::ui::comboFindExact(list, QString::fromStdString(given));
    // The search can find an entry that differs only in case. For item types that is no match: a
    // given "pvogwdoc" lands on "PvoGwDoc", the texts differ, and it is treated as missing.
    if (at >= 0 && !anyCase && list->itemText(at).toStdString() != given) at = -1;
    if (at < 0) {
        errorBox(dialog, missing);
        // With no selection the list stays enabled, so the user can pick a valid entry after the
        // message.
        list->setCurrentIndex(-1);
        return;
    }
    // The listed spelling is now the current text, and onOk reads it from the disabled list too: a
    // given "srva" goes back into the record as "SRVA".
    list->setCurrentIndex(at);
    list->setEnabled(false);
}

// Collects server, user and password but does not log on. The constructor lays out the controls,
// onInitDialog fills them from the record, and onOk writes them back. The loop in prompt then
// tries the logon and opens a new dialog if something is still missing.
class LogonDialog : public pvo::ui::Dialog {
public:
    LogonDialog() : Dialog(nullptr, "OxbyInfoDlg") {
        servers_ = new QComboBox(this);
        pvo::ui::setId(servers_, IDC_OPALIX_SERVERS);
        user_ = new QLineEdit(this);
        pvo::ui::setId(user_, IDC_OPALIX_USER);
        password_ = new QLineEdit(this);
        pvo::ui::setId(password_, IDC_OPALIX_PASSWORD);
        password_->setEchoMode(QLineEdit::Password);
        auto* grid = new QGridLayout;
        label(this, IDC_OPALIX_SERVER_LABEL, grid, 0, servers_);
        label(this, IDC_OPALIX_USER_LABEL, grid, 1, user_);
        label(this, IDC_OPALIX_PASSWORD_LABEL, grid, 2, password_);
        QPushButton* ok = nullptr;
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(grid);
        layout->addLayout(buttonRow(this, ok, 7));
        connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
    }

protected:
    void onInitDialog() override {
        raise();
        activateWindow();
        setWindowTitle(text(1106));
        const std::pair<int, unsigned> labels[] = {
            {IDC_OPALIX_SERVER_LABEL, 1103}, {IDC_OPALIX_USER_LABEL, 1104}, {IDC_OPALIX_PASSWORD_LABEL, 1105}};
        for (auto [id, textId] : labels) pvo::ui::findControl<QLabel>(this, id)->setText(text(textId) + ":");
        QzInfostruct* r = module().record;
        fillAndSelect(this, servers_, module().servers, r->server.str(), 3074, true);
        // A user or password that is already in the record is shown but cannot be edited. After a
        // refused logon prompt has wiped both, so both fields come up empty and open, while the
        // server stays fixed. The pairs hold pointers, so the record's strings are not copied.
        for (auto [field, value] : {std::pair{user_, &r->user}, std::pair{password_, &r->password}}) {
            if (value->length() == 0) continue;
            field->setText(QString::fromStdString(value->str()));
            field->setEnabled(false);
        }
    }

private:
    void onOk() {
        QzInfostruct* r = module().record;
        // An empty server is stored when nothing is selected. OK still closes the dialog;
        // knownServer then rejects the empty name and prompt asks again.
        r->server = servers_->currentIndex() >= 0 ? servers_->currentText().toStdString() : std::string();
        r->user = user_->text().toStdString();
        r->password = password_->text().toStdString();
        done(pvo::ui::IDOK);
    }

    QComboBox* servers_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
};

// Opened only when the record's item type is not in the list. A given type therefore brings up
// message 3073 here, and an empty one gets the first entry preselected. The server is shown for
// information only.
class ItemTypeDialog : public pvo::ui::Dialog {
public:
    ItemTypeDialog() : Dialog(nullptr, "OxbyInxClsInfoDlg") {
        server_ = new QLineEdit(this);
        pvo::ui::setId(server_, IDC_OPALIX_SERVER);
        server_->setReadOnly(true);
        types_ = new QComboBox(this);
        pvo::ui::setId(types_, IDC_OPALIX_ITEMTYPES);
        auto* grid = new QGridLayout;
        label(this, IDC_OPALIX_SERVER_LABEL, grid, 0, server_);
        label(this, IDC_OPALIX_ITEMTYPE_LABEL, grid, 1, types_);
        QPushButton* ok = nullptr;
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(grid);
        layout->addLayout(buttonRow(this, ok, 9));
        connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
    }

protected:
    void onInitDialog() override {
        setWindowTitle(text(1113));
        pvo::ui::findControl<QLabel>(this, IDC_OPALIX_SERVER_LABEL)->setText(text(1103) + ":");
        pvo::ui::findControl<QLabel>(this, IDC_OPALIX_ITEMTYPE_LABEL)->setText(text(1112) + ":");
        QzInfostruct* r = module().record;
        server_->setText(QString::fromStdString(r->server.str()));
        fillAndSelect(this, types_, module().itemTypes, r->itemType.str(), 3073, false);
    }

private:
    void onOk() {
        // prompt returns 0 right after OK without checking the type again, so this is the last
        // place that can hold back an empty choice.
        if (types_->currentIndex() < 0 || types_->currentText().isEmpty()) return;  // stays open
        module().record->itemType = types_->currentText().toStdString();
        done(pvo::ui::IDOK);
    }

    QLineEdit* server_ = nullptr;
    QComboBox* types_ = nullptr;
};

// The Qt application for the dialogs and boxes of one prompt, made at the first need.
class Ui {
public:
    bool ready() {
        // Made once and kept for the rest of the prompt, so a later box or dialog uses the same
        // application.
        if (!call_) call_.emplace();
        if (!call_->ok()) debug("no dialog can be shown: " + call_->error());
        return call_->ok();
    }
    // False as long as nothing has been shown, because there is no call to ask yet.
    bool failed() const { return call_ && call_->unattendedFailed(); }
    // An error box; false when it could not be shown or answered.
    template <class M>
    bool box(const M& message) {
        if (!ready()) return false;
        errorBox(nullptr, message);
        return !failed();
    }
    // Runs one dialog and returns its end code. The dialog is created only after ready() has
    // succeeded, since Qt widgets need an application to exist. When that fails, the code returned
    // is neither OK nor Cancel to prompt, which makes it -1.
    template <class D>
    int dialog() {
        if (!ready()) return pvo::ui::kUnattendedFailed;
        D d;
        return d.runModal();
    }

private:
    // Empty until a box or dialog is needed: a record that is complete and correct passes through
    // prompt without starting Qt.
    std::optional<pvo::ui::UiCall> call_;
};

// Works in a fixed order: list the servers, log on until it succeeds, read the item types while
// connected, log off, then check the type. Returns 0, -2 for a cancelled dialog or -1 for other
// failures. The record is changed on the way, also when the result is not 0.
int prompt(QzInfostruct* record) {
    Module& m = module();
    Ui ui;
    RzString* names = nullptr;
    int count = GetJopservers(names);
    m.servers.clear();
    for (int i = 0; i < count; ++i) m.servers.push_back(names[i].str());
    // The array belongs to this function once the names are copied. The pointer starts as null, so
    // deleting it is harmless if no array was made.
    delete[] names;
    if (m.servers.empty()) {
        debug("no repository servers");
        ui.box(3076);
        return -1;
    }
    for (;;) {
        // A logon is tried only with a listed server and both other fields filled; otherwise the
        // dialog comes first. With everything given, the first round goes straight to QzLogon and
        // no dialog appears.
        if (knownServer(record->server.str()) && record->user.length() > 0 && record->password.length() > 0) {
            int rc = QzLogon(record->server.c_str(), record->user.c_str(), record->password.c_str());
            // Leaves the loop with the datastore still connected, which GetQzIndexClasses needs.
            if (rc == 0) break;
            // Another user name or password cannot help: the store is there, its disk is full.
            if (rc == static_cast<int>(rzerr::kDiskFull)) {
                ui.box(m.diskFull);
                return -1;
            }
            if (!ui.box(3020)) return -1;  // an unanswered box must not go round for ever
            // Emptying both fields makes the test at the top of the loop fail, so the next round
            // opens the logon dialog instead of repeating the refused logon. The server is kept.
            sabrel::wipe(record->user);
            sabrel::wipe(record->password);
            continue;
        }
        int result = ui.dialog<LogonDialog>();
        if (result == pvo::ui::IDCANCEL) return -2;
        if (result != pvo::ui::IDOK) return -1;
    }
    int rc = GetQzIndexClasses();
    // Comes before the check of rc so that the connection is closed on failure as well. The
    // item-type dialog needs only the stored names.
    QzLogoff();
    if (rc != 0) {
        ui.box(3079);
        return -1;
    }
    if (knownItemType(record->itemType.str())) return 0;
    int result = ui.dialog<ItemTypeDialog>();
    if (result == pvo::ui::IDCANCEL) return -2;
    return result == pvo::ui::IDOK ? 0 : -1;
}

}  // namespace

// Lends the record to the module for the time of the prompt. A null record returns before anything
// shared is touched.
int OxbyInfoPrompt(QzInfostruct* record) {
    debug("OxbyInfoPrompt begins");
    if (!record) return -1;
    Module& m = module();
    m.record = record;
    int rc = prompt(record);
    // Closes a connection that is still open, for example one made by an earlier QzLogon when the
    // user cancels before prompt reaches its own logoff.
    if (m.datastore.isConnected()) QzLogoff();
    m.record = nullptr;
    debug("OxbyInfoPrompt ends with " + std::to_string(rc));
    return rc;
}

int QzLogon(const char* server, const char* user, const char* password) {
    try {
        module().datastore.connect(RzString(server), RzString(user), RzString(password), RzString(""));
        return 0;
    } catch (const RzException& e) {
        debug("logon failed, error id " + std::to_string(e.errorId()));
        // Kept in the module because the return value carries only the error id. prompt shows this
        // text when the id is the disk-full one.
        module().diskFull = RepositoryDiskFullText(e, server ? server : "", "Opalix", "QzLogon");
        return static_cast<int>(e.errorId());
    }
}

// A failed disconnect is only traced. Callers get no result and carry on with what they have
// already read.
void QzLogoff() {
    try {
        module().datastore.disconnect();
    } catch (const RzException& e) {
        debug("logoff failed, error id " + std::to_string(e.errorId()));
    }
}

int GetQzIndexClasses() {
    Module& m = module();
    // Cleared before the read, so a failure leaves an empty list and not the types of an earlier
    // repository.
    m.itemTypes.clear();
    try {
        rzCollection* entities = m.datastore.datastoreDef()->listEntities();
        std::vector<std::string> names;
        // Positions count from 1, and a null collection gives no rounds. Taking elements from the
        // end leaves the positions still to come unchanged. Inserting each name at the front
        // restores the order: A, B, C are removed as C, B, A and end as A, B, C.
        for (std::int32_t i = entities ? entities->count() : 0; i >= 1; --i) {
            // The removed element is owned here, so it is freed at the end of each round, also
            // when the round is skipped. The name is copied out before that.
            std::unique_ptr<RzObject> element(entities->removeElementAt(i));
            auto* def = dynamic_cast<rzEntityDef*>(element.get());
            // A part type holds no items to declare: asking it would only trace a refusal.
            if (auto* type = dynamic_cast<RzItemTypeDefJop*>(def); type && type->getClassification() == RZ_CLASS_PART)
                continue;
            if (def) names.insert(names.begin(), def->getName().str());
        }
        delete entities;
        // Declarability is asked only after the collection is gone, working from the copied names.
        // A result of 0 means the type can be declared.
        for (const std::string& name : names)
            if (IsDeclarableItemType(&m.datastore, name.c_str()) == 0) m.itemTypes.push_back(name);
        return 0;
    } catch (const RzException& e) {
        debug("item types unreadable, error id " + std::to_string(e.errorId()));
        return static_cast<int>(e.errorId());
    }
}

// Both dialogs call this with their own topic, 7 or 9. The language is read at each call.
void showContextHelp(int topic) {
    std::string page = pvo::ui::helpPagePath(topic, PvoGetLang());
    // Without pages or a viewer nothing is shown, and the dialog stays as it is.
    if (!pvo::ui::openInViewer(page)) debug("no help shown for " + page);
}
