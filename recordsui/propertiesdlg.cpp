/*
 * Shows the attributes of one file plan component or one file plan view as caption and value rows
 * in a tool window. create() builds the controls once, loads the id-to-name tables and then shows
 * the initial component or view. ShowComponent and ShowView share the list and the profile combo,
 * and each resets the other's current id. For a component, the chosen profile decides which
 * attributes appear, in what order and under which captions. The chosen profile is remembered per
 * component definition, so it comes back when that definition is shown again.
 */
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "records/qvrinterfaces.h"
#include "records/qvrlist.h"
#include "recordsui/fileplan.h"
#include "recordsui/helpers.h"

namespace quessel {

namespace {
constexpr const char* kPlacementEntry = "PropertiesDlg";
}

CPropertiesDlg::CPropertiesDlg(QWidget* parent, const char* host, Qvrinterfaces* session, std::int32_t viewId,
                               std::int32_t componentId)
    : pvo::ui::Dialog(parent, "PropertiesDlg"),
      host_(host),
      session_(session),
      initialView_(viewId),
      initialComponent_(componentId) {}

CPropertiesDlg::~CPropertiesDlg() {
    // placementKey_ is set only by onInitDialog, when the section name is not empty. A dialog that
    // was constructed but never created therefore writes no placement.
    if (created_ && placementKey_) {
        pvo::registry::Key key = profile();
        pvo::ui::savePlacement(this, key, libraryText(IDS_PROFILE_SECTION), kPlacementEntry);
    }
}

void CPropertiesDlg::create() {
    // A second call must not reach onInitDialog, which would build another set of controls. The
    // flag is set first, so a nested call during initialization returns as well.
    if (created_) return;
    created_ = true;
    onInitDialog();
}

void CPropertiesDlg::onInitDialog() {
    setWindowTitle("(L) PVO - Properties ");
    setWindowFlag(Qt::Tool, true);
    setModal(false);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 2);
    list_ = new QListWidget(this);
    pvo::ui::setId(list_, IDC_PROP_LIST);
    list_->setFocusPolicy(Qt::NoFocus);  // the list never keeps the keyboard focus
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(list_, 1);
    auto* row = new QHBoxLayout();
    label_ = new QLabel(QString::fromStdString(text(1323)), this);
    pvo::ui::setId(label_, IDC_PROP_LABEL);
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    profiles_ = new QComboBox(this);
    pvo::ui::setId(profiles_, IDC_PROP_PROFILES);
    row->addWidget(label_);
    row->addWidget(profiles_, 1);
    row->addSpacing(style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    layout->addLayout(row);
    focusSpot_ = new QWidget(this);
    pvo::ui::setId(focusSpot_, IDC_PROP_FOCUS);
    focusSpot_->hide();
    // This default size has to come before loadPlacement, or it would overwrite the stored size.
    resize(pvo::ui::dluX(160), pvo::ui::dluY(160));
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so filling
    // the combo does not trigger a reload.
    connect(profiles_, &QComboBox::activated, this, [this](int) { OnSelchangeProfile(); });

    const std::string section = libraryText(IDS_PROFILE_SECTION);
    if (!section.empty()) {
        placementKey_ = true;
        pvo::ui::loadPlacement(this, profile(), section, kPlacementEntry);
    }
    // The tables must be filled before the first ShowComponent, because showAttribute replaces ids
    // by names from them. A component id takes precedence over a view id, and with both 0 the list
    // stays empty.
    LoadNameTables();
    if (initialComponent_ != 0) ShowComponent(initialComponent_, false);
    else if (initialView_ != 0) ShowView(initialView_);
}

void CPropertiesDlg::showEvent(QShowEvent* e) {
    // The base class handles the event before the callback runs. The callback is optional, hence
    // the test.
    pvo::ui::Dialog::showEvent(e);
    if (visibilityChanged) visibilityChanged(true);
}

void CPropertiesDlg::hideEvent(QHideEvent* e) {
    pvo::ui::Dialog::hideEvent(e);
    if (visibilityChanged) visibilityChanged(false);
}

// Builds one id-to-name map under the attribute number attrNo. The key attribute supplies the id
// and textColumn the name; a row lacking either is skipped, and a repeated id keeps the last name.
void CPropertiesDlg::loadTable(std::int32_t attrNo, const std::function<std::string()>& call, const char* key,
                               const char* textColumn) {
    const std::string xml = orEmptyList(call);
    underHandlers([&] {
        pvo::xml::Document doc = CreateXmlDocument(host_);
        doc.loadXML(xml);
        // The map entry is created even when the list has no rows. showAttribute then finds a
        // table without the id and shows a blank value instead of the raw number.
        auto& table = names_[attrNo];
        for (const pvo::xml::Node& row : listRows(doc)) {
            auto k = row.attribute(key);
            auto t = row.attribute(textColumn);
            if (k && t) table[decimalOr0(*k)] = *t;
        }
    });
}

void CPropertiesDlg::LoadNameTables() {
    // Attribute -15 has no server list; its codes 1 to 6 take the texts 1340 to 1345, so code 3
    // shows text 1342.
    auto& fixed = names_[-15];
    for (std::int32_t i = 1; i <= 6; ++i) fixed[i] = text(1339 + static_cast<unsigned>(i));
    loadTable(
        -11, [&] { return session_->getLifeCycleManagementCodeList(0, 0); }, "LfCclCdID", "LfCclCdNm");
    loadTable(
        -18, [&] { return session_->getLifeCyclePhaseDefinitionList(0, 0); }, "LfCclPhsID", "LfCclPhsNm");
    loadTable(
        -10, [&] { return session_->getComponentDefinitionList(); }, "FlPlnCmpntDefID", "FlPlnCmpntDefNm");
    loadTable(
        -3, [&] { return session_->getDisposalAuthorityList(); }, "DsplAthrtyID", "DsplAthrtyCd");
    loadTable(
        -4, [&] { return session_->getHostList(); }, "RecHsID", "RecHsNm");
}

void CPropertiesDlg::setCaptionFrom(const std::string& name) {
    setWindowTitle(QString::fromStdString(textWith(1334, name)));
}

void CPropertiesDlg::AddRow(const std::string& row) { list_->addItem(QString::fromStdString(row)); }

// Adds one row as caption, tab, value. An empty displayName falls back to the caption in the row
// itself.
void CPropertiesDlg::showAttribute(const pvo::xml::Node& row, const std::string& displayName) {
    const std::string caption = displayName.empty() ? column(row, "FlPlnCmpntAttrDefCapt") : displayName;
    const std::int32_t no = intColumn(row, "FlPlnCmpntAttrDefNo");
    std::string value = row.text();
    // Only attributes with a name table are translated. For attribute -4 with value "12", the name
    // stored for host 12 is shown, or a blank if that id is not in the table; other attributes
    // keep their text.
    if (auto table = names_.find(no); table != names_.end()) {
        auto name = table->second.find(decimalOr0(value));
        value = name != table->second.end() ? name->second : std::string();
    }
    if (no == -1) setCaptionFrom(row.text());
    AddRow(caption + "\t" + value);
}

void CPropertiesDlg::ShowComponent(std::int32_t componentId, bool force) {
    pvo::ui::WaitCursor wait;
    // An empty list does not count as shown, so a component whose load gave no rows is tried again
    // on the next call. force is needed when the component stays the same but its profile changes.
    if (!force && componentId == componentId_ && list_->count() > 0) return;
    componentId_ = componentId;
    // Clearing the view id makes a later ShowView of the previous view load again, since the list
    // now holds a component.
    viewId_ = 0;
    list_->clear();
    const std::string xml = orEmptyText([&] { return session_->getFilePlanComponentById(componentId); });
    underHandlers([&] {
        pvo::xml::Document doc = CreateXmlDocument(host_);
        doc.loadXML(xml);
        const std::vector<pvo::xml::Node> rows = listRows(doc);
        if (rows.empty()) return;
        // The definition id is read from the first row only. The combo has to be filled before
        // GetSelectedProfileImage reads its selection.
        FillProfileCombo(intColumn(rows.front(), "FlPlnCmpntDefID"));
        const std::string image = GetSelectedProfileImage();
        if (!image.empty()) {
            pvo::xml::Document profileDoc = CreateXmlDocument(host_);
            profileDoc.loadXML(image);
            // The profile drives the outer loop, so rows follow its order. The first component row
            // with the same attribute number is used, and a profile entry without a match adds
            // nothing.
            for (const pvo::xml::Node& entry : listRows(profileDoc)) {
                const std::int32_t no = intColumn(entry, "FlPlnCmpntAttrDefNo");
                const std::string shownAs = column(entry, "PrflCtrlDsplyNm");
                for (const pvo::xml::Node& row : rows) {
                    if (intColumn(row, "FlPlnCmpntAttrDefNo") != no) continue;
                    showAttribute(row, shownAs);
                    break;
                }
            }
        } else {
            for (const pvo::xml::Node& row : rows) {
                const std::int32_t no = intColumn(row, "FlPlnCmpntAttrDefNo");
                // Without a profile image, the rows appear in server order under their own
                // captions. Attributes -19 and -20 are left out here, but a profile that lists
                // them does show them.
                if (no != -19 && no != -20) showAttribute(row, {});
            }
        }
        // A profile may not list attribute -1, and then showAttribute never sets the window title.
        // This pass sets it from the component rows in either case.
        for (const pvo::xml::Node& row : rows)
            if (intColumn(row, "FlPlnCmpntAttrDefNo") == -1) setCaptionFrom(row.text());
    });
}

void CPropertiesDlg::FillProfileCombo(std::int32_t definitionId) {
    // The same definition keeps the combo and its selection. That is why the forced ShowComponent
    // from OnSelchangeProfile still finds the user's new choice selected.
    if (definitionId == profileDefId_) return;
    QSignalBlocker quiet(profiles_);
    profiles_->clear();
    profileDefId_ = definitionId;
    const std::string xml = orEmptyList([&] { return session_->getProfileListForUserGroup(0, definitionId); });
    underHandlers([&] {
        pvo::xml::Document doc = CreateXmlDocument(host_);
        doc.loadXML(xml);
        for (const pvo::xml::Node& row : listRows(doc)) {
            const std::string name = column(row, "FlPlnCmpntPrflDefNm");
            const std::int32_t id = intColumn(row, "FlPlnCmpntPrflDefID");
            // comboAdd returns the index of the new entry, and the profile id is stored at that
            // index.
            pvo::ui::comboSetData(profiles_, pvo::ui::comboAdd(profiles_, QString::fromStdString(name), true), id);
        }
    });
    if (profiles_->count() == 0) return;
    // The first profile is the default; a remembered id replaces it only if it is still in the
    // list.
    profiles_->setCurrentIndex(0);
    auto remembered = rememberedProfiles_.find(definitionId);
    if (remembered == rememberedProfiles_.end()) return;
    for (int i = 0; i < profiles_->count(); ++i) {
        if (pvo::ui::comboData(profiles_, i) == remembered->second) {
            profiles_->setCurrentIndex(i);
            break;
        }
    }
}

std::string CPropertiesDlg::GetSelectedProfileImage() {
    const int selected = profiles_->currentIndex();
    if (selected < 0) return {};
    const std::int32_t id = pvo::ui::comboData(profiles_, selected);
    return orEmptyText([&] { return session_->getProfileImageById(id); });
}

void CPropertiesDlg::OnSelchangeProfile() {
    const int selected = profiles_->currentIndex();
    if (selected < 0) return;
    const std::int32_t id = pvo::ui::comboData(profiles_, selected);
    auto it = rememberedProfiles_.find(profileDefId_);
    // With nothing remembered, 0 stands in for the old id. Picking the remembered profile again
    // causes no reload.
    if ((it != rememberedProfiles_.end() ? it->second : 0) == id) return;
    rememberedProfiles_[profileDefId_] = id;
    // The component id has not changed, so without force ShowComponent would return early and keep
    // the old rows.
    ShowComponent(componentId_, true);
}

void CPropertiesDlg::ShowView(std::int32_t viewId) {
    pvo::ui::WaitCursor wait;
    if (viewId == viewId_ && list_->count() > 0) return;
    viewId_ = viewId;
    componentId_ = 0;
    list_->clear();
    {
        QSignalBlocker quiet(profiles_);
        profiles_->clear();
    }
    // The combo was just emptied, so the stored definition id must go too. Otherwise the next
    // component of that definition would find no profiles.
    profileDefId_ = -1;
    const std::string xml = orEmptyList([&] { return session_->getFilePlanViewByID(viewId); });
    underHandlers([&] {
        pvo::xml::Document doc = CreateXmlDocument(host_);
        doc.loadXML(xml);
        for (const pvo::xml::Node& row : listRows(doc)) {
            const std::string caption = column(row, "FlPlnCmpntAttrDefCapt");
            const std::int32_t no = intColumn(row, "FlPlnCmpntAttrDefNo");
            std::string value = row.text();
            // For a view, attribute -2 holds a type code: 1 shows "Hierarchical" and another
            // number, such as 2, shows "Associative".
            if (no == -2) value = decimalOr0(value) == 1 ? "Hierarchical" : "Associative";
            AddRow(caption + "\t" + value);
            if (no == -1) setCaptionFrom(value);
        }
    });
}

}  // namespace quessel
