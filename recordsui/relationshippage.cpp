/*
 * Lets the user link the record being declared to other components and delivers those links as
 * XML. Adds and removes change list_, which showRows mirrors in the tree; OnOK copies it to
 * snapshot_ and builds the XML document, while OnBtnBack returns to the snapshot. The page has no
 * finish of its own: both buttons press the wizard's Back. The record type comes from the options
 * page, and a change of type empties the list. GetRelationshipXml reads only the built document,
 * so edits that were not applied do not reach the caller.
 */
#include <algorithm>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "platform/ui/ui.h"
#include "records/qvrinterfaces.h"
#include "records/qvrlist.h"
#include "recordsui/helpers.h"
#include "recordsui/pages.h"

namespace quessel {

using pvo::ui::dluX;
using pvo::ui::dluY;
using pvo::xml::Node;

namespace {

// Passed to Mol_ShowFilePlan as the action when the chosen view is the supersede view; other views
// pass 0.
constexpr int kSupersedeRight = 64;

// The columns share the list's width, and each grows to its widest entry so that no name or
// title is cut short. The list's own width is used: its viewport has a size only once shown.
void fitColumns(QTreeWidget* rows) {
    const QAbstractItemView* view = rows;  // sizeHintForColumn is public here
    // A list 602 wide with a frame of 1 and three columns gives each a share of 200. A QTreeWidget
    // has one column before its header labels are set, so the divisor is not 0 on an early call.
    const int share = (rows->width() - 2 * rows->frameWidth()) / rows->columnCount();
    for (int c = 0; c < rows->columnCount(); ++c)
        rows->setColumnWidth(c, std::max({share, view->sizeHintForColumn(c), rows->header()->sectionSizeHint(c)}));
}

}  // namespace

CRelationshipPage::CRelationshipPage(const char* host, Qvrinterfaces* session, int wizButtons)
    : WizardPage("RelationshipPage", QString::fromStdString(pageTitle(1302))),
      host_(host),
      session_(session),
      wizButtons_(wizButtons) {
    setMinimumSize(dluX(340), dluY(200));
}

void CRelationshipPage::onInitDialog() {
    pvo::ui::WaitCursor wait;
    auto* label = new QLabel(QString::fromStdString(text(1330) + ":"), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label takes the width its text needs (at least its 70 units); the list of types
    // starts after it and keeps its right edge.
    QRect labelRect = pvo::ui::dluRect(5, 8, 70, 10);
    labelRect.setWidth(std::max(labelRect.width(), label->sizeHint().width()));
    label->setGeometry(labelRect);
    pvo::ui::setId(label, 1017);
    types_ = new QComboBox(this);
    QRect typesRect = pvo::ui::dluRect(80, 6, 130, 14);
    typesRect.setLeft(std::max(typesRect.left(), labelRect.right() + pvo::ui::dluX(5)));
    types_->setGeometry(typesRect);
    pvo::ui::setId(types_, 1018);
    types_->setAccessibleName(QString::fromStdString(text(1330)));
    auto button = [this](int id, unsigned textId, int x, int y) {
        auto* b = new QPushButton(QString::fromStdString(text(textId)), this);
        b->setGeometry(pvo::ui::dluRect(x, y, 55, 14));
        pvo::ui::setId(b, id);
        return b;
    };
    add_ = button(1014, 1005, 215, 6);
    remove_ = button(1013, 1006, 275, 6);
    QPushButton* apply = button(1045, 1007, 215, 180);
    QPushButton* back = button(1046, 1008, 275, 180);
    rows_ = new QTreeWidget(this);
    rows_->setGeometry(pvo::ui::dluRect(5, 26, 325, 150));
    pvo::ui::setId(rows_, 1012);
    rows_->setRootIsDecorated(false);
    rows_->setSelectionMode(QAbstractItemView::MultiSelection);
    rows_->setSelectionBehavior(QAbstractItemView::SelectRows);
    rows_->header()->setSectionsClickable(false);
    connect(add_, &QPushButton::clicked, this, [this] { OnBtnAdd(); });
    connect(remove_, &QPushButton::clicked, this, [this] { OnBtnRemove(); });
    connect(apply, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(back, &QPushButton::clicked, this, [this] { OnBtnBack(); });

    refreshForRecordType();
    rows_->setHeaderLabels(
        {QString::fromStdString(text(1331)), QString::fromStdString(text(1332)), QString::fromStdString(text(1330))});
    fitColumns(rows_);
    // Fills the map from which showRows takes the type number it stores with each row.
    loadDefinitionTypes();
    list_.hasVersion = false;
    // Gives OnBtnBack a state to return to before OnOK has been used.
    snapshot_ = list_;
}

bool CRelationshipPage::onSetActive() {
    pvo::ui::WaitCursor wait;
    sheet()->setWizardButtons(wizButtons_);
    // Must run before fillRelationshipTypes, which filters by the typeSeen_ value set here.
    refreshForRecordType();
    fillRelationshipTypes();
    const bool any = types_->count() > 0;
    add_->setEnabled(any);
    remove_->setEnabled(any);
    types_->setEnabled(any);
    // Tracks changes of this visit only. If nothing is added or removed, OnOK leaves the XML and
    // the profile page's flag alone.
    dirty_ = false;
    return true;
}

// Compares the options page's record type with the one last seen, using -1 if that page is not
// found. The same type keeps the relations. A new type empties them and rebuilds the XML at once,
// because the user may finish without opening this page again.
void CRelationshipPage::refreshForRecordType() {
    auto* options = sheet() ? dynamic_cast<COptionsPage*>(sheet()->page(0)) : nullptr;
    const std::int32_t type = options ? options->m_lFPCDefID : -1;
    if (type == typeSeen_) return;
    list_.rows.clear();
    list_.hasVersion = false;
    showRows();
    buildXml();
    typeSeen_ = type;
}

void CRelationshipPage::loadDefinitionTypes() {
    if (!defTypes_.empty()) return;
    pvo::xml::Document doc = CreateXmlDocument(host_);
    doc.loadXML(orEmptyList([this] { return session_->getComponentDefinitionList(); }));
    // Rows need both attributes; one without a definition id or a type is left out of the map.
    for (const Node& row : listRows(doc))
        if (row.hasAttribute("FlPlnCmpntDefTyp") && row.hasAttribute("FlPlnCmpntDefID"))
            defTypes_[decimalOr0(row.getAttribute("FlPlnCmpntDefID"))] =
                decimalOr0(row.getAttribute("FlPlnCmpntDefTyp"));
}

// Rebuilds the combo from the relationship definitions of each view and then tries to restore the
// earlier choice. Each entry carries its view id, which OnBtnAdd uses as the relation's view.
void CRelationshipPage::fillRelationshipTypes() {
    const int current = types_->currentIndex();
    const std::int32_t remembered = current >= 0 ? pvo::ui::comboData(types_, current) : -1;
    types_->clear();
    underHandlers([&] {
        pvo::xml::Document doc = CreateXmlDocument(host_);
        doc.loadXML(orEmptyList([this] { return session_->getFilePlanViewList(false); }));
        std::vector<std::int32_t> views;
        for (const Node& row : listRows(doc)) views.push_back(intColumn(row, "FlPlnViewID"));
        for (std::int32_t view : views) {
            std::string xml;
            // The inner handler keeps a failure local to one view. Left to underHandlers, it would
            // end the loop and drop the types of the remaining views.
            try {
                xml = session_->getRelationshipDefinitionListByFPViewID(view);
            } catch (...) {
                continue;  // this view offers no relationship types
            }
            pvo::xml::Document defs = CreateXmlDocument(host_);
            defs.loadXML(xml);
            for (const Node& row : listRows(defs)) {
                // Only definitions of view type 2 whose source is the current record type are
                // offered.
                if (intColumn(row, "FlPlnViewTyp") != 2 || intColumn(row, "FlPlnCmpntDefSrcID") != typeSeen_) continue;
                const std::string name = column(row, "FlPlnViewNm");
                if (name.empty()) continue;
                int at = pvo::ui::comboAdd(types_, QString::fromStdString(name), true);
                pvo::ui::comboSetData(types_, at, intColumn(row, "FlPlnViewID"));
            }
        }
    });
    // The first type is the fallback when the earlier one is no longer offered for this record
    // type.
    if (types_->count() > 0) types_->setCurrentIndex(0);
    for (int i = 0; i < types_->count(); ++i)
        if (pvo::ui::comboData(types_, i) == remembered) types_->setCurrentIndex(i);
}

// Reads a numeric engine setting. A failure gives -1, which callers compare with view ids like a
// configured value, so Add and Remove carry on without the setting.
std::int32_t CRelationshipPage::engineValue(const char* key) {
    try {
        return decimalOr0(session_->getEngineConfigValue(key, 0));
    } catch (...) {
        return -1;
    }
}

void CRelationshipPage::OnBtnAdd() {
    pvo::ui::WaitCursor wait;
    if (types_->currentIndex() < 0) return;
    const std::int32_t view = pvo::ui::comboData(types_, types_->currentIndex());
    const std::int32_t versionView = engineValue("QzVersionViewID");
    // Asked before the file plan browser opens, so the user does not pick a component that would
    // be refused afterwards.
    if (list_.refusesVersion(view, versionView)) {
        message(this, text(3911));
        return;
    }
    const std::int32_t supersedeView = engineValue("QzSprsdViewID");
    const std::string caption = text(1305);
    std::int32_t chosen = 0;
    std::int32_t result = 0;
    try {
        // Superseding asks the dialog to check the user's right to it. When
        // that dialog fails, Add ends: it never falls back to a dialog that
        // does not check the right.
        result = Mol_ShowFilePlan(host_, session_, nullptr, caption.c_str(), eRelationTarget,
                                  static_cast<eActionType>(view == supersedeView ? kSupersedeRight : 0), view,
                                  typeSeen_, true, &chosen, false);
    } catch (const pvo::com::ComError& e) {
        ReportComError(e);
        return;
    }
    // Only 0 means a component was chosen. A cancel (1) or an error code ends Add with the list
    // unchanged.
    if (result != 0) return;
    // The same component in the same view is ignored without a message, before its details are
    // fetched.
    if (list_.contains(view, chosen)) return;
    underHandlers([&] {
        Relation r;
        r.viewId = view;
        r.componentId = chosen;
        r.tooltip = orEmptyText([&] { return session_->getFullPathById(chosen, -1); });
        pvo::xml::Document doc = CreateXmlDocument(host_);
        doc.loadXML(orEmptyList([&] { return session_->getFilePlanComponentById(chosen); }));
        for (const Node& row : listRows(doc)) {
            // The first definition id other than 0 is kept. This stands before the attribute
            // number test, so a row without such a number can still supply it.
            if (r.definitionId == 0 && row.hasAttribute("FlPlnCmpntDefID"))
                r.definitionId = decimalOr0(row.getAttribute("FlPlnCmpntDefID"));
            if (!row.hasAttribute("FlPlnCmpntAttrDefNo")) continue;
            const std::int32_t n = decimalOr0(row.getAttribute("FlPlnCmpntAttrDefNo"));
            // Attribute -1 gives the name and -2 the title; other attributes are not kept.
            if (n == -1) r.name = row.text();
            else if (n == -2) r.title = row.text();
        }
        r.typeName = types_->currentText().toStdString();
        // The list can still refuse the relation. The tree and dirty_ then stay as they were.
        if (!list_.add(r, versionView)) return;
        showRows();
        dirty_ = true;
    });
}

void CRelationshipPage::OnBtnRemove() {
    std::vector<int> selected;
    for (int i = 0; i < rows_->topLevelItemCount(); ++i)
        if (rows_->topLevelItem(i)->isSelected()) selected.push_back(i);
    if (selected.empty()) return;
    // Removal goes from the highest index down, since tree row i is list_ row i. With rows 1 and 3
    // selected, removing 1 first would move row 3 to index 2 and the next removal would hit the
    // wrong relation.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        list_.remove(static_cast<size_t>(*it), engineValue("QzVersionViewID"));
    showRows();
    dirty_ = true;
}

void CRelationshipPage::showRows() {
    // The tree exists only after onInitDialog, while list_ can be handled before that.
    if (!rows_) return;
    rows_->clear();
    for (const Relation& r : list_.rows) {
        auto* item = new QTreeWidgetItem(rows_, {QString::fromStdString(r.name), QString::fromStdString(r.title),
                                                 QString::fromStdString(r.typeName)});
        item->setToolTip(0, QString::fromStdString(r.tooltip));
        // count is tested first because operator[] would insert unknown ids into the map; those
        // rows carry type 0.
        item->setData(0, Qt::UserRole, defTypes_.count(r.definitionId) ? defTypes_[r.definitionId] : 0);
    }
    fitColumns(rows_);
    if (rows_->topLevelItemCount() > 0) {
        QTreeWidgetItem* last = rows_->topLevelItem(rows_->topLevelItemCount() - 1);
        last->setSelected(true);
        rows_->setCurrentItem(last);
    }
}

// Creates the document on first use and reloads it afterwards. Only refreshForRecordType and OnOK
// call this, so the document holds the applied state and not pending edits.
void CRelationshipPage::buildXml() {
    if (!haveXml_) {
        xmlDoc_ = CreateXmlDocument(host_);
        haveXml_ = true;
    }
    xmlDoc_.loadXML(list_.xml());
}

// Falls back to an empty list element when no document was built or it has no root element.
std::string CRelationshipPage::GetRelationshipXml() const {
    return haveXml_ && xmlDoc_.documentElement() ? xmlDoc_.xml() : std::string("<List/>");
}

void CRelationshipPage::OnOK() {
    if (dirty_) {
        // The snapshot and the XML are renewed together, so a later OnBtnBack returns to what was
        // applied here. The profile page is told true when no relations are left and false
        // otherwise.
        snapshot_ = list_;
        buildXml();
        if (auto* profile = dynamic_cast<CProfilePage*>(sheet()->page(1)))
            profile->setChangeTypeFlag(list_.rows.empty());
    }
    sheet()->pressButton(pvo::ui::WizardButton::Back);
}

void CRelationshipPage::OnBtnBack() {
    // Drops the edits made since the snapshot. The XML needs no rebuild, because pending edits
    // have not been written to it.
    list_ = snapshot_;
    showRows();
    sheet()->pressButton(pvo::ui::WizardButton::Back);
}

void CRelationshipPage::onHelp() { ShowContextHelp(5); }

void CRelationshipPage::onDestroy() {
    // Only the working list is emptied. xmlDoc_ is kept, as Mol_ShowFPCProfile asks for the XML
    // after the sheet has ended.
    list_.rows.clear();
    list_.hasVersion = false;
}

}  // namespace quessel
