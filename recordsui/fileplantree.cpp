/*
 * Fills a tree widget with the file plan level by level, asking the session for an item's children
 * when it is first expanded. LoadChildren wraps PopulateItem, which reads the rows of a view list
 * or a target list and passes them to insert; there the ids, title and image number go into item
 * data, from which GetItemDescriptor reads the ids back. ExpandToComponent drives the same loading
 * along a path of names. The two id sets from the engine's configuration are shared by all trees
 * of the process. session_ has to be set before Initialise, because the loading calls go straight
 * through it.
 */
#include <QApplication>
#include <QStyle>

#include "platform/ui/ui.h"
#include "records/qvrinterfaces.h"
#include "records/qvrlist.h"
#include "recordsui/fileplan.h"
#include "recordsui/fileplanlogic.h"
#include "recordsui/helpers.h"

namespace quessel {

namespace {

// Data slots of column 0. kView also marks an item made by insert, as GetItemDescriptor refuses an
// item without it. insert leaves kLoaded unset, which reads as false until LoadChildren sets it.
enum Role { kView = Qt::UserRole, kComponent, kDefinition, kTitle, kLoaded, kImage };

// Read once per process, never refreshed: the records dialogs run on one thread.
struct IdSet {
    bool read = false;
    std::set<std::int32_t> ids;
};
IdSet& navigationSet() {
    static IdSet s;
    return s;
}
IdSet& excludedSet() {
    static IdSet s;
    return s;
}

void readSet(IdSet& set, Qvrinterfaces* session, const char* key) {
    // Set before the request, so a missing session or a failed read counts as read too, and the
    // set then stays empty for the rest of the process.
    set.read = true;
    if (session == nullptr) return;
    set.ids = parseIdList(orEmptyText([&] { return session->getEngineConfigValue(key, 0); }));
}

QIcon imageIcon(int index) {
    QStyle* style = QApplication::style();
    switch (index) {
        case 1: return style->standardIcon(QStyle::SP_DirIcon);
        case 2: return style->standardIcon(QStyle::SP_FileIcon);
        default: return style->standardIcon(QStyle::SP_FileDialogListView);
    }
}

std::optional<std::string> attr(const pvo::xml::Node& row, const char* name) {
    // The exception leaves the row loop, so one node that is no element ends the load:
    // underHandlers reports it, and the rows inserted so far stay.
    if (row.type() != pvo::xml::NodeType::Element) throw pvo::com::ComError(E_POINTER);
    return row.attribute(name);
}

}  // namespace

CFilePlanTreeCtrl::CFilePlanTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    pvo::ui::setId(this, IDC_FILEPLAN_TREE);
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    // ExpandToComponent's setExpanded calls arrive here too, but find kLoaded already set on those
    // ancestors.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (!item->data(0, kLoaded).toBool()) LoadChildren(item);  // once loaded, children stay
    });
}

// Starts again from an empty tree and loads only the top level. The result is true even when
// nothing could be loaded, so it does not tell whether the tree has items.
bool CFilePlanTreeCtrl::Initialise() {
    setUpdatesEnabled(false);
    clear();
    LoadChildren(nullptr);
    if (topLevelItemCount() > 0) scrollToItem(topLevelItem(0));
    setUpdatesEnabled(true);
    return true;
}

// The name becomes the row's text, which sorting and ExpandToComponent go by; the title appears
// only as the tooltip and is kept for TitleOf. Once added, the item belongs to the tree, which
// deletes it on clear().
QTreeWidgetItem* CFilePlanTreeCtrl::insert(QTreeWidgetItem* parent, const FilePlanItem& d, const std::string& title,
                                           int image) {
    auto* item = new QTreeWidgetItem();
    item->setText(0, QString::fromStdString(d.name));
    item->setData(0, kView, d.viewId);
    item->setData(0, kComponent, d.componentId);
    item->setData(0, kDefinition, d.definitionId);
    item->setData(0, kTitle, QString::fromStdString(title));
    item->setData(0, kImage, image);
    item->setToolTip(0, QString::fromStdString(title));
    item->setIcon(0, imageIcon(image));
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);  // until its children are known
    if (parent != nullptr) parent->addChild(item);
    else addTopLevelItem(item);
    return item;
}

// Adds the children of parent, or the views when parent is null. Items go in as their rows are
// read, so an exception midway keeps the earlier ones. The result is always true; whether the load
// was complete decides only about the sorting.
bool CFilePlanTreeCtrl::PopulateItem(QTreeWidgetItem* parent) {
    pvo::ui::WaitCursor wait;
    bool complete = underHandlers([&] {
        pvo::xml::Document doc = CreateXmlDocument(host_);
        // The types must be there before component rows are inserted, because DefinitionImage
        // looks them up for the icon. While the map is empty, each load tries again.
        if (defTypes_.empty()) LoadDefinitionTypes();
        if (parent == nullptr) {
            debugLine("KvTools: PopulateItem(), starting from specified root.\n");
            ++loads_;
            // A failing server counts as an empty list here: the dialog opens on an empty tree.
            doc.loadXML(orEmptyList([&] { return session_->getFilePlanViewList(true); }));
            for (const pvo::xml::Node& row : listRows(doc)) {
                auto id = attr(row, "FlPlnViewID");
                auto name = attr(row, "FlPlnViewNm");
                if (!id || !name) continue;
                // An empty id is dropped only under filter_; otherwise the row stays and its view
                // id reads 0.
                if (filter_ && (id->empty() || IsExcludedView(decimalOr0(*id)))) continue;
                FilePlanItem d{decimalOr0(*id), 0, 0, *name};
                insert(nullptr, d, *name, 0);
            }
        } else {
            debugLine("KvTools: PopulateItem(), starting from parent item's resource.\n");
            FilePlanItem p;
            // The result needs no check: parent was made by insert, which sets kView.
            GetItemDescriptor(parent, p);
            // Below a navigation definition the request carries view 0 in place of the item's own
            // view, say 5.
            const std::int32_t view = IsNavigationDefinition(p.definitionId) ? 0 : p.viewId;
            ++loads_;
            doc.loadXML(orEmptyList([&] { return session_->getTargetList(view, p.componentId, 0, 0); }));
            for (const pvo::xml::Node& row : listRows(doc)) {
                auto viewId = attr(row, "FlPlnViewID");
                auto defId = attr(row, "FlPlnCmpntDefID");
                auto id = attr(row, "FlPlnCmpntID");
                auto name = attr(row, "FlPlnCmpntNm");
                auto title = attr(row, "FlPlnCmpntTtl");
                if (!viewId || !defId || !id || !name || !title) continue;
                debugLine("KvTools: PopulateItem(), pAttrViewID = " + *viewId + ", pAttrDefID = " + *defId +
                          ", pAttrID = " + *id + ", pAttrNm = " + *name + ", pAttrTtl = " + *title + "\n");
                FilePlanItem d{decimalOr0(*viewId), decimalOr0(*id), decimalOr0(*defId), *name};
                // Costs one more request for each row of view 5, and none for other views. An
                // empty permission list keeps the component, since canAddUnder then answers true.
                if (filter_ && d.viewId == 5) {
                    pvo::xml::Document perms = CreateXmlDocument(host_);
                    perms.loadXML(
                        orEmptyList([&] { return session_->getEffectiveUserPermissionsList(d.componentId); }));
                    bool canAdd = canAddUnder(perms, addDefId_);
                    debugLine(std::string("KvTools: PopulateItem(), bCanAdd = ") + (canAdd ? "true" : "false") + "\n");
                    if (!canAdd) continue;
                }
                insert(parent, d, *title, DefinitionImage(d.definitionId));
            }
        }
    });
    // Only a complete load is sorted; what a failure left stays in server order.
    if (complete) (parent != nullptr ? parent : invisibleRootItem())->sortChildren(0, Qt::AscendingOrder);
    return true;
}

// Marks the item as loaded whatever PopulateItem met, so a failed load is not repeated at the next
// expansion. An item that got no children loses its expand indicator here.
void CFilePlanTreeCtrl::LoadChildren(QTreeWidgetItem* parent) {
    setUpdatesEnabled(false);
    PopulateItem(parent);
    if (parent != nullptr) {
        parent->setData(0, kLoaded, true);
        parent->setChildIndicatorPolicy(parent->childCount() > 0 ? QTreeWidgetItem::ShowIndicator
                                                                 : QTreeWidgetItem::DontShowIndicator);
    }
    setUpdatesEnabled(true);
}

// Maps definition ids to their types. A list that does not parse leaves the map as it was, and a
// repeated id takes the type of its last row.
void CFilePlanTreeCtrl::LoadDefinitionTypes() {
    pvo::xml::Document doc = CreateXmlDocument(host_);
    // Whether or not the list follows an XML declaration: the document keeps no node for one.
    if (!doc.loadXML(orEmptyList([&] { return session_->getComponentDefinitionList(); }))) return;
    for (const pvo::xml::Node& row : listRows(doc)) {
        auto id = row.attribute("FlPlnCmpntDefID");
        auto type = row.attribute("FlPlnCmpntDefTyp");
        if (id && type) defTypes_[decimalOr0(*id)] = decimalOr0(*type);
    }
}

// Opens the tree along the component's path, one name at a time. level stands for the row of
// siblings to search: its parent's children, or the top level when it has no parent. For "A/B", A
// is found at the top and loaded, level becomes A's first child, and B is sought among A's
// children. The item found is scrolled to, not made current.
void CFilePlanTreeCtrl::ExpandToComponent(std::int32_t componentId) {
    setUpdatesEnabled(false);
    std::string path = orEmptyText([&] { return session_->getFullPathById(componentId, -1); });
    QTreeWidgetItem* level = topLevelItemCount() > 0 ? topLevelItem(0) : nullptr;
    size_t at = 0;
    // An empty path, which is also what a failed lookup leaves, skips the loop. Leading, doubled
    // or trailing slashes give empty segments, which are passed over.
    while (at <= path.size() && !path.empty()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        const QString segment = QString::fromStdString(path.substr(at, slash - at));
        at = slash + 1;
        if (segment.isEmpty()) continue;
        QTreeWidgetItem* parent = level != nullptr ? level->parent() : nullptr;
        QTreeWidgetItem* match = nullptr;
        const int count = parent != nullptr ? parent->childCount() : topLevelItemCount();
        for (int i = 0; i < count && match == nullptr; ++i) {
            QTreeWidgetItem* item = parent != nullptr ? parent->child(i) : topLevelItem(i);
            if (item->text(0) == segment) match = item;
        }
        // An unmatched name does not end the walk: for "X/A" without an item X, A is still looked
        // for at the top.
        if (match == nullptr) {
            level = topLevelItemCount() > 0 ? topLevelItem(0) : nullptr;  // look for the next one from the top
            continue;
        }
        // Has to come before child(0) is read below, since an item that was never loaded has no
        // children yet.
        if (!match->data(0, kLoaded).toBool()) LoadChildren(match);
        for (QTreeWidgetItem* up = match->parent(); up != nullptr; up = up->parent()) up->setExpanded(true);
        scrollToItem(match);
        level = match->childCount() > 0 ? match->child(0) : nullptr;
        // A null level would mean the top level in the next round, where the rest of the path
        // could match an unrelated item.
        if (level == nullptr) break;
    }
    setUpdatesEnabled(true);
}

// All three are cleared first, so they read 0 when no item is current. A selected view gives its
// view id with component and definition 0.
void CFilePlanTreeCtrl::GetSelection(std::int32_t& componentId, std::int32_t& definitionId,
                                     std::int32_t& viewId) const {
    componentId = definitionId = viewId = 0;
    FilePlanItem d;
    if (QTreeWidgetItem* item = currentItem(); item != nullptr && GetItemDescriptor(item, d)) {
        componentId = d.componentId;
        definitionId = d.definitionId;
        viewId = d.viewId;
    }
}

// When the result is false, out is left untouched.
bool CFilePlanTreeCtrl::GetItemDescriptor(const QTreeWidgetItem* item, FilePlanItem& out) const {
    if (item == nullptr || !item->data(0, kView).isValid()) return false;
    out.viewId = item->data(0, kView).toInt();
    out.componentId = item->data(0, kComponent).toInt();
    out.definitionId = item->data(0, kDefinition).toInt();
    out.name = item->text(0).toStdString();
    return true;
}

std::string CFilePlanTreeCtrl::TitleOf(const QTreeWidgetItem* item) const {
    return item != nullptr ? item->data(0, kTitle).toString().toStdString() : std::string();
}

bool CFilePlanTreeCtrl::IsNavigationDefinition(std::int32_t definitionId) {
    IdSet& set = navigationSet();
    if (!set.read) readSet(set, session_, "sysNaviagateCmpntDefIDList");
    return set.ids.count(definitionId) > 0;
}

// The list is read only once a tree with action_ 1 asks; before that the set is empty and excludes
// nothing. After that it is consulted whatever the action.
bool CFilePlanTreeCtrl::IsExcludedView(std::int32_t viewId) {
    IdSet& set = excludedSet();
    if (!set.read && action_ == 1) readSet(set, session_, "SysNavigateExcludedViewIDList");
    return set.ids.count(viewId) > 0;
}

// Types serve directly as image numbers, but only 0 to 2 have one: type 7 shows image 0. A
// definition missing from the map is entered with type 0.
int CFilePlanTreeCtrl::DefinitionImage(std::int32_t definitionId) {
    if (definitionId == 0) return 0;
    auto [it, added] = defTypes_.try_emplace(definitionId, 0);
    return it->second >= 0 && it->second <= 2 ? it->second : 0;
}

int CFilePlanTreeCtrl::imageOf(const QTreeWidgetItem* item) { return item->data(0, kImage).toInt(); }

}  // namespace quessel
