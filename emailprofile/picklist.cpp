/*
 * Runs the two kinds of pick-list controls on a profile form: a check box that refills a combo
 * box, and a button that opens a modal dialog for a list box. Clicks reach ControlContainer, which
 * asks Server for a list's XML and reads it through `entries`. For the dialog it first sets the
 * list id, session and key cache, then fills it, runs it and copies the selected items back if bOK
 * is set. A value the field already holds is added to a list that does not offer it.
 */
#include "emailprofile/picklist.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include "emailprofile/form.h"
#include "emailprofile/server.h"
#include "emailprofile/valuelists.h"
#include "emailprofile/vb.h"
#include "platform/ui/ui.h"
#include "platform/xml/dom.h"

namespace mabrick {

namespace {

// The entry values of a pick-list reply; nothing when it is no XML.
std::optional<std::vector<std::string>> entries(const std::string& reply) {
    pvo::xml::Document doc;
    if (!doc.loadXML(reply)) return std::nullopt;
    std::vector<std::string> out;
    // A reply that loads but has no List element gives an empty vector, not nullopt. fillPickList
    // tells the two apart: an empty list makes it ask for the full one, an unreadable reply does
    // not.
    pvo::xml::Node list = doc.selectSingleNode("List");
    for (pvo::xml::Node n = list ? list.firstChild() : pvo::xml::Node(); n; n = n.nextSibling())
        if (n.type() == pvo::xml::NodeType::Element) out.push_back(n.getAttribute("PckLstEntVal"));
    return out;
}

// Selects the first entry of the value; a value the list does not offer (any more) is added
// at its end, chosen, so OK keeps it unless the user takes it away.
void selectOrKeep(QListWidget* list, const std::string& text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().toStdString() == text) {
            // Stopping at the first match leaves a later duplicate unselected, so a value listed
            // twice goes back to the field once.
            list->item(i)->setSelected(true);
            return;
        }
    list->addItem(ShownText(text));
    list->item(list->count() - 1)->setSelected(true);
}

// A failed server call of a pick-list handler is reported like the form's others.
template <class F>
void reported(F f) {
    try {
        f();
    } catch (const pvo::com::ComError& e) {
        ShowServerError(e);
    } catch (const std::exception& e) {
        ShowServerError(pvo::com::ComError(E_FAIL, e.what()));
    }
    // Runs after success as well, so no error record left by this handler can be taken for that of
    // a later call.
    pvo::com::clearErrorInfo();
}

}  // namespace

MultiValuedPickList::MultiValuedPickList(QWidget* owner) : pvo::ui::Dialog(owner, "MultiValuedPickList") {
    setWindowTitle("Select Pick List Values");
    setFixedSize(Px(5070), Px(3510));
    FullList = new QListWidget(this);
    FullList->setObjectName("FullList");
    FullList->setSelectionMode(QAbstractItemView::MultiSelection);
    FullList->setGeometry(Px(120), Px(120), Px(4815), Px(2760));
    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    OKButton->setGeometry(Px(2400), Px(3000), Px(1215), Px(375));
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setGeometry(Px(3720), Px(3000), Px(1215), Px(375));
    chkFull = new QCheckBox("Full Pick List", this);
    chkFull->setObjectName("chkFull");
    chkFull->setGeometry(Px(120), Px(3000), Px(1935), Px(375));
    // Qt emits clicked for the user's action but not for setChecked, so a change made in code does
    // not refill the list.
    connect(chkFull, &QCheckBox::clicked, this, [this] { onFull(); });
    connect(OKButton, &QPushButton::clicked, this, [this] {
        // Set before done ends the modal loop, because onButton reads bOK as soon as runModal
        // returns.
        bOK = true;
        done(pvo::ui::IDOK);
    });
    connect(CancelButton, &QPushButton::clicked, this, [this] {
        bOK = false;
        done(pvo::ui::IDCANCEL);
    });
}

void MultiValuedPickList::onFull() {
    reported([&] {
        Server server(strSession, *objDatadictionary);
        FullList->clear();
        std::optional<std::vector<std::string>> values =
            entries(chkFull->isChecked() ? server.pickList(nPickListID) : server.userPickList(nPickListID));
        // A reply that is no XML adds no entries; the list then holds just the original values put
        // back below.
        if (values)
            for (const std::string& v : *values) FullList->addItem(QString::fromStdString(v));
        // The selection comes back from the values the field had when the dialog opened, each whole.
        for (const std::string& v : originalValues) selectOrKeep(FullList, v);
    });
}

void ControlContainer::attachButton(QPushButton* button) {
    ctlButton = button;
    connect(button, &QPushButton::clicked, this, [this] { onButton(); });
}

void ControlContainer::attachCheckFull(QCheckBox* box, QComboBox* related) {
    ctlCheckFull = box;
    objRelated = related;
    connect(box, &QCheckBox::clicked, this, [this] { onCheckFull(); });
}

void ControlContainer::onCheckFull() {
    std::int32_t id = 0;
    try {
        id = vb::Lng(ctlCheckFull->property("Tag").toString().toStdString());
    } catch (const pvo::com::ComError&) {
        // A Tag that is no number names no list, so the combo box keeps its entries. An id of 0 or
        // less ends the same way below.
        return;
    }
    if (id <= 0 || objRelated == nullptr) return;
    // Another list to choose from is no choice: the value shown stays.
    const std::string chosen = objRelated->currentText().toStdString();
    // The shown text has to be read before this, since clear empties currentText too.
    objRelated->clear();
    reported([&] {
        Server server(frmParent->strSession, frmParent->controllerKeys());
        const tolvane::Variant list = tolvane::Variant::i4(id);
        if (auto values = entries(ctlCheckFull->isChecked() ? server.pickList(list) : server.userPickList(list)))
            for (const std::string& v : *values) objRelated->addItem(QString::fromStdString(v), 0);
    });
    // Stands outside `reported` so that it also runs after a failed call, when the box has already
    // been emptied.
    ChooseOrKeep(objRelated, chosen, 0);
}

// Depends on the order of the frame's children: the list box must come directly before its button.
// The first child with the button's object name is taken; a missing neighbour, or one that is no
// QListWidget, gives null.
QListWidget* ControlContainer::fieldList() const {
    const QObjectList controls = frmParent->containerFrame()->children();
    for (int i = 0; i < controls.size(); ++i)
        if (controls[i]->objectName() == ctlButton->objectName())
            return i > 0 ? qobject_cast<QListWidget*>(controls[i - 1]) : nullptr;
    return nullptr;
}

void ControlContainer::fillPickList(MultiValuedPickList& dialog) {
    if (ctlButton->property("Tag").toString().isEmpty()) return;
    reported([&] {
        Server server(dialog.strSession, *dialog.objDatadictionary);
        if (auto own = entries(server.userPickList(dialog.nPickListID))) {
            // A user without entries of their own gets the full list at once. The check box is
            // then hidden, as there is no second list to switch to.
            if (own->empty()) {
                if (auto full = entries(server.pickList(dialog.nPickListID)))
                    for (const std::string& v : *full) dialog.FullList->addItem(QString::fromStdString(v));
                dialog.chkFull->hide();
            } else {
                for (const std::string& v : *own) dialog.FullList->addItem(QString::fromStdString(v));
            }
        }
    });
    // Read outside `reported`, so the field's values still reach the dialog when the server call
    // failed.
    QListWidget* field = fieldList();
    if (field == nullptr) return;
    dialog.strOriginalValues.clear();
    dialog.originalValues.clear();
    for (int i = 0; i < field->count(); ++i) {
        if (!dialog.strOriginalValues.empty()) dialog.strOriginalValues += ", ";
        dialog.strOriginalValues += field->item(i)->text().toStdString();
        dialog.originalValues.push_back(field->item(i)->text().toStdString());
    }
    for (const std::string& v : dialog.originalValues) selectOrKeep(dialog.FullList, v);
}

void ControlContainer::onButton() {
    MultiValuedPickList dialog(frmParent);
    const std::string tag = ctlButton->property("Tag").toString().toStdString();
    if (!tag.empty()) {
        try {
            // Converted before anything is shown: a Tag that is no number is reported and the
            // dialog does not open.
            dialog.nPickListID = tolvane::Variant::i4(vb::Lng(tag));
        } catch (const pvo::com::ComError& e) {
            ShowServerError(e);
            return;
        }
    }
    dialog.strSession = frmParent->strSession;
    dialog.objDatadictionary = &frmParent->controllerKeys();
    fillPickList(dialog);
    dialog.runModal();
    if (!dialog.bOK) return;
    if (QListWidget* field = fieldList()) {
        // Reached after OK alone, so Cancel leaves the field as it was. The new order is the
        // dialog's: choosing Audit and Tax from a list that has Tax first stores Tax, Audit.
        field->clear();
        for (int i = 0; i < dialog.FullList->count(); ++i)
            if (dialog.FullList->item(i)->isSelected()) field->addItem(dialog.FullList->item(i)->text());
    }
}

}  // namespace mabrick
