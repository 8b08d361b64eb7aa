// The repository information: the item type in which e-mail is filed, chosen
// among the repository's declarable document types.
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "config/dialogs.h"
#include "config/form.h"
#include "platform/ui/ui.h"
#include "repository/jopsession.h"
#include "repository/oxbystate.h"
#include "trace/oxbytrace.h"

namespace rastel {

namespace {

const char* const kFn = "QzInfoDlgProc";
enum : int { IDC_LABEL_SERVER = 1024, IDC_LABEL_ITEMTYPE = 1025 };

// Puts the error's name, id and code first, then one line for each message text, then three lines
// (file, function, line) for each location. The same string serves the message box and the trace.
std::string exceptionReport(const RzException& e) {
    std::string r = text(3040) + "\n";
    r += text(3041) + " " + e.name().str() + "\n";
    r += text(3042) + " " + std::to_string(e.errorId()) + "\n";
    r += text(3043) + " " + std::to_string(e.errorCode()) + "\n";
    for (std::int32_t i = 0; i < e.textCount(); ++i) r += text(3044) + " " + e.text(i).str() + "\n";
    for (std::int32_t i = 0; i < e.locationCount(); ++i) {
        const RzExceptionLocation l = e.locationAtIndex(i);
        r += text(3045) + " " + l.fileName().str() + "\n";
        r += text(3046) + " " + l.functionName().str() + "\n";
        r += text(3047) + " " + std::to_string(l.lineNumber()) + "\n";
    }
    return r;
}

}  // namespace

// Keeps the item types classified as documents, in the order of the repository's list. Without a
// datastore the result is empty and *failed stays false; after a repository error the user sees
// the report, the result is empty and *failed is true. The caller needs that flag to tell "none
// exist" from "could not be listed".
std::vector<std::string> GetJopItemTypes(QWidget* parent, RzDatastoreJop* datastore, bool* failed) {
    const char* fn = "GetJopItemTypes";
    std::vector<std::string> names;
    if (failed) *failed = false;
    try {
        if (datastore == nullptr) return names;
        // The list hands its elements to the caller.
        struct Entities {
            rzCollection* list;
            ~Entities() {
                // Elements are counted from 1, hence the <=. As a destructor this also runs when
                // an exception leaves the loop below, and the iterator, declared later, is gone
                // before the list it walks.
                for (std::int32_t i = 1; i <= list->count(); ++i) delete list->elementAt(i);
                delete list;
            }
        } entities{datastore->listEntities()};
        std::unique_ptr<rzIterator> it(entities.list->createIterator());
        while (it->more()) {
            auto* def = dynamic_cast<RzItemTypeDefJop*>(it->next());
            if (def == nullptr) continue;
            const std::string name = def->getName().str();
            OxbyOutputTrace(2, kModule, fn, "item type %s", name.c_str());
            if (def->getClassification() == RZ_CLASS_DOCUMENT) names.push_back(name);
        }
    } catch (const RzException& e) {
        const std::string report = exceptionReport(e);
        OxbyOutputTrace(1, kModule, fn, "%s", report.c_str());
        errorBox(parent, report, text(1118));
        // Names gathered before the error are dropped, so a partial list is not offered as if it
        // were complete.
        names.clear();
        if (failed) *failed = true;
    }
    return names;
}

QzInfoDlg::QzInfoDlg(ToolState& state, QWidget* parent) : Dialog(parent, "QzInfoDlg"), state_(state) {
    auto* grid = new QGridLayout;
    QLineEdit* server = form::addEdit(this, grid, IDC_LABEL_SERVER, IDC_HOST_NAME, 125);
    server->setReadOnly(true);
    server->setEnabled(false);
    server->setFocusPolicy(Qt::NoFocus);
    itemType_ = form::addList(this, grid, IDC_LABEL_ITEMTYPE, IDC_ITEMTYPE, 124);
    form::finish(this, grid);
    connect(form::saveButton(this), &QPushButton::clicked, this, [this] { onSave(); });
}

void QzInfoDlg::onInitDialog() {
    OxbyOutputTrace(3, kModule, kFn, "WM_INITDIALOG");
    form::setLabel(this, IDC_LABEL_SERVER, 1123);
    form::setLabel(this, IDC_LABEL_ITEMTYPE, 1124);
    form::setButtonsAndTitle(this, 1118);
    form::setText(pvo::ui::findControl<QLineEdit>(this, IDC_HOST_NAME), state_.qzServer);
    // An item type enters the box when IsDeclarableItemType answers 0; other results leave it out.
    for (const std::string& name : GetJopItemTypes(this, state_.datastore.get(), &listFailed_))
        if (IsDeclarableItemType(state_.datastore.get(), name.c_str()) == 0)
            pvo::ui::comboAdd(itemType_, QString::fromStdString(name), true);
    // The stored value is kept apart from the box, because the two can differ: a stored "pvoe"
    // selects the entry "PvoEmail" by its start. onSave then sees a change from "pvoe" to
    // "PvoEmail" and stores the full name.
    shownItemType_ = state_.cfgInfo.Outlook;
    const QString stored = QString::fromStdString(shownItemType_.str());
    const int at = stored.isEmpty() ? -1 : pvo::ui::comboFindPrefix(itemType_, stored);
    itemType_->setCurrentIndex(at);
    if (at < 0 && !stored.isEmpty())
        OxbyOutputTrace(3, kModule, kFn, "the item type %s was not found on the server",
                        state_.cfgInfo.Outlook.c_str());
}

void QzInfoDlg::onSave() {
    // Both records carry the stored item type and are otherwise left at their defaults, so Outlook
    // is the one field in which they can differ and the one change saveChanges is handed.
    OxbycfgInfo_t shown, edited;
    shown.Outlook = shownItemType_;
    edited.Outlook = shownItemType_;
    // After a failed listing an empty box says nothing about the user's wish, so edited stays
    // equal to shown. With a listing that worked, an empty box does store an empty item type.
    // Names are cut to 49 characters.
    if (listFailed_ && itemType_->currentIndex() < 0)
        OxbyOutputTrace(3, kModule, kFn, "the item types were not listed: %s is kept", shownItemType_.c_str());
    else edited.Outlook = RzString(itemType_->currentText().left(49).toStdString());
    if (!saveChanges(this, state_, shown, edited, 1118, kFn)) return;
    done(1);
}

}  // namespace rastel
