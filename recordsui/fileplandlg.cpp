/*
 * Lets the user pick a component from the file plan and returns its id to the caller of
 * Mol_ShowFilePlan. That function checks its arguments, runs the dialog modally and turns the
 * outcome into a result code. Inside the dialog, Select sends the choice through up to three
 * checks in turn: the relationship, an existing link and the user's right. A failed check leaves
 * the dialog open, so the user can choose again. The properties window follows the tree's current
 * item only while it is visible.
 */
#include <QPushButton>

#include <cstdio>

#include "platform/com/hresult.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "records/qvrinterfaces.h"
#include "records/qvrlist.h"
#include "recordsui/fileplan.h"
#include "recordsui/fileplanlogic.h"
#include "recordsui/helpers.h"

using pvo::com::ComError;

namespace quessel {

namespace {

constexpr const char* kPlacementEntry = "FilePlanDlg";
// Holds the component id of the last accepted choice; read when the dialog opens and written by
// OnSelect.
constexpr const char* kLastEntry = "LastSelFPCID";

QPushButton* button(QWidget* parent, int id, unsigned textId, int x, int width) {
    auto* b = new QPushButton(QString::fromStdString(text(textId)), parent);
    pvo::ui::setId(b, id);
    // In a Qt dialog an auto-default button takes over the Enter key when it has the focus;
    // turning this off leaves Enter to Select.
    b->setAutoDefault(false);
    b->setGeometry(pvo::ui::dluRect(x, 159, width, 14));
    return b;
}

}  // namespace

CFilePlanDlg::CFilePlanDlg(QWidget* owner, const char* host, Qvrinterfaces* session, const char* caption,
                           std::int32_t relation, std::int32_t action, std::int32_t viewId, std::int32_t defId,
                           bool rememberLast, bool filterViews)
    : CSizingDialog(owner, "FilePlanDlg"),
      host_(host),
      session_(session),
      caption_(caption != nullptr ? caption : ""),
      relation_(relation),
      action_(action),
      viewId_(viewId),
      defId_(defId),
      remember_(rememberLast),
      filter_(filterViews) {}

CFilePlanDlg::~CFilePlanDlg() = default;

void CFilePlanDlg::onInitDialog() {
    pvo::ui::WaitCursor wait;
    setWindowFlag(Qt::Tool, true);
    resize(pvo::ui::dluX(245), pvo::ui::dluY(180));
    tree_ = new CFilePlanTreeCtrl(this);
    tree_->setGeometry(pvo::ui::dluRect(0, 0, 245, 157));
    propertiesButton_ = button(this, IDC_PROPERTIES, 1333, 1, 57);
    propertiesButton_->setCheckable(true);  // pressed while the properties window shows
    QPushButton* select = button(this, IDC_SELECT, 1001, 60, 57);
    select->setDefault(true);
    QPushButton* cancel = button(this, IDC_CANCEL, 1002, 119, 57);
    QPushButton* help = button(this, IDC_HELP, 1003, 178, 60);
    CSizingDialog::onInitDialog();
    AnchorControl(tree_, ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_RIGHT);
    for (QPushButton* b : {propertiesButton_, select, cancel, help}) AnchorControl(b, ANCHOR_BOTTOM_RIGHT, ANCHOR_NONE);
    connect(select, &QPushButton::clicked, this, [this] { OnSelect(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(help, &QPushButton::clicked, this, [this] { ShowContextHelp(filter_ ? 3 : 6); });
    connect(propertiesButton_, &QPushButton::clicked, this, [this] { OnProperties(); });

    const std::string section = libraryText(IDS_PROFILE_SECTION);
    // Without a section name neither the placement nor the last choice is kept.
    if (!section.empty()) EnablePlacementSave(section, kPlacementEntry);

    tree_->setHost(host_);
    tree_->setSession(session_);
    tree_->setViewFilter(filter_);
    tree_->setActionKind(action_);
    tree_->setAddDefinitionId(defId_);
    tree_->Initialise();
    if (remember_ && !section.empty()) {
        // 0 is the fallback for a missing entry, so a first run expands nothing.
        const int last = profile().getInt(section, kLastEntry, 0);
        if (last != 0) tree_->ExpandToComponent(last);  // opened, not selected
    }
    tree_->scrollToTop();
    setWindowTitle(QString::fromStdString(caption_));
    // Connected after the tree was filled and expanded, so those steps do not come through here.
    // The pointer is null until the properties window is first opened.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] {
        if (properties_ && properties_->isVisible()) showSelected();
    });
}

void CFilePlanDlg::done(int result) {
    // Goes first, while the button that the window's visibility callback touches still exists.
    properties_.reset();
    CSizingDialog::done(result);  // keeps the placement
}

// The properties window must exist already; both callers make sure of it. A component comes before
// its view, and with nothing selected the window keeps what it shows.
void CFilePlanDlg::showSelected() {
    std::int32_t component = 0, definition = 0, view = 0;
    tree_->GetSelection(component, definition, view);
    if (component > 0) properties_->ShowComponent(component, false);
    else if (view > 0) properties_->ShowView(view);
}

// The click has already flipped the checkable button; the visibility callback then sets it to the
// window's real state, which also covers the window's own close box.
void CFilePlanDlg::OnProperties() {
    if (properties_ && properties_->isVisible()) {
        properties_->hide();
        return;
    }
    if (!properties_) {
        properties_ = std::make_unique<CPropertiesDlg>(this, host_, session_, 0, 0);
        // Set before create, so that no change of visibility is missed.
        properties_->visibilityChanged = [this](bool shown) { propertiesButton_->setChecked(shown); };
        properties_->create();
    }
    properties_->show();
    properties_->raise();
    properties_->activateWindow();
    showSelected();
}

// Looks for a definition pair of the view that permits the link. With relation_ 1 the chosen
// component is the source and the new record the target; relation_ 2 turns this round. If defId_
// is 40 and the chosen definition is 12, relation_ 1 needs a row 12 to 40, and relation_ 2 a row
// 40 to 12.
bool CFilePlanDlg::relationshipAllowed(std::int32_t /*componentId*/, std::int32_t definitionId, std::int32_t viewId,
                                       bool& stop) {
    const std::int32_t view = viewId_ == -1 ? viewId : viewId_;
    bool matched = false;
    // underHandlers gives false when the body threw; matched is then still false, and stop keeps
    // OnSelect from adding a refusal to the error.
    stop = !underHandlers([&] {
        pvo::xml::Document doc = CreateXmlDocument(host_);
        doc.loadXML(orEmptyList([&] { return session_->getRelationshipDefinitionListByFPViewID(view); }));
        for (const pvo::xml::Node& row : listRows(doc)) {
            // A row that is no element ends the whole check as an error, whereas a row that lacks
            // an attribute is only skipped.
            if (row.type() != pvo::xml::NodeType::Element) throw ComError(E_POINTER);
            auto src = row.attribute("FlPlnCmpntDefSrcID");
            auto tgt = row.attribute("FlPlnCmpntDefTgtID");
            if (!src || !tgt) continue;
            const std::int32_t s = decimalOr0(*src), t = decimalOr0(*tgt);
            // A navigation definition as source is not compared with the pair; IsValidRelationship
            // decides instead, in the primary view of defId_.
            if (tree_->IsNavigationDefinition(s)) {
                const std::int32_t primary = GetPrmViewID(host_, session_, defId_);
                if (relation_ == 1) matched = IsValidRelationship(host_, session_, primary, t, defId_) != 0;
                else if (relation_ == 2)
                    matched = IsValidRelationship(host_, session_, primary, defId_, definitionId) != 0;
            } else if (relation_ == 1) {
                matched = definitionId == s && defId_ == t;
            } else if (relation_ == 2) {
                matched = defId_ == s && definitionId == t;
            }
            // Leaves the lambda at the first match, so a later row cannot overwrite the result.
            if (matched) return;
        }
    });
    return matched;
}

// Gives the name from the first row, or empty text if there is none. A failing server call is
// passed on, and OnSelect catches it.
std::string CFilePlanDlg::definitionName(const pvo::xml::Document& doc, std::int32_t definitionId) {
    pvo::xml::Document names = doc;
    names.loadXML(orEmptyList([&] { return session_->getComponentDefinitionById(definitionId); }));
    const std::vector<pvo::xml::Node> rows = listRows(names);
    if (rows.empty()) return {};
    return rows.front().getAttribute("FlPlnCmpntDefNm");
}

// Matters only when the dialog's view is the configured supersede or version view; for other views
// no list is requested. The version setting is read only after the supersede setting could be
// read.
bool CFilePlanDlg::alreadyLinked(std::int32_t componentId, bool& stop) {
    stop = false;
    // Only a view value that was read takes part: an unreadable one matches no view.
    auto readView = [&](const char* key) -> std::optional<std::int32_t> {
        try {
            const std::string value = session_->getEngineConfigValue(key, 0);
            // Text without a digit would otherwise turn into 0 and could match a view of that
            // number.
            if (value.find_first_of("0123456789") == std::string::npos) return std::nullopt;
            return decimalOr0(value);
        } catch (...) {
            return std::nullopt;
        }
    };
    const std::optional<std::int32_t> supersede = readView("QzSprsdViewID");
    const std::optional<std::int32_t> version = supersede ? readView("QzVersionViewID") : std::nullopt;
    const bool isSupersede = supersede && *supersede == viewId_;
    const bool isVersion = version && *version == viewId_;
    if (!isSupersede && !isVersion) return false;
    std::string list;
    if (Mol_RelatedFPCList(host_, session_, componentId, viewId_, static_cast<eViewType>(0), eRelationSource, list) <
        0) {
        // Links that cannot be read count as present, so the choice is not accepted on a guess.
        stop = true;
        return true;
    }
    if (list == kNoRelated) return false;
    message(this, text(isSupersede ? 3923 : 3924));
    return true;
}

void CFilePlanDlg::OnSelect() {
    pvo::ui::WaitCursor wait;
    std::int32_t component = 0, definition = 0, view = 0;
    tree_->GetSelection(component, definition, view);
    chosen_ = component;
    // Action 0 needs no right, so it starts out allowed and the permission list is not requested.
    // For any other action only holdsRight can allow it.
    bool allowed = action_ == 0;
    pvo::xml::Document doc = CreateXmlDocument(host_);

    // A view item (or nothing) is no component to file under or relate to, whatever the definitions say.
    bool related = false;
    if (component != 0 && relation_ == 0) {
        related = true;
    } else if (component != 0) {
        bool stop = false;
        related = relationshipAllowed(component, definition, view, stop);
        if (stop) return;  // the error was shown
    }
    if (!related) {
        std::string chosenName, recordName;
        if (definition != 0) {
            try {
                chosenName = definitionName(doc, definition);
                recordName = definitionName(doc, defId_);
            } catch (...) {
                // The names only improve the message. If the second lookup fails, the first name
                // is dropped too, so a failed lookup leaves both empty and the refusal is still
                // shown.
                chosenName.clear();
            }
        }
        message(this, relationRefusalText(relation_, recordName, chosenName));
        return;
    }

    bool stop = false;
    if (alreadyLinked(component, stop)) return;

    if (action_ != 0) {
        // If the call fails, allowed stays false and the choice is refused.
        underHandlers([&] {
            doc.loadXML(orEmptyList([&] { return session_->getEffectiveUserPermissionsList(component); }));
            allowed = holdsRight(doc, defId_, action_);
        });
    }
    if (!allowed) {
        // A text id of 0 means there is no message for this action; the choice is refused all the
        // same.
        if (unsigned id = rightRefusalText(action_); id != 0) message(this, text(id));
        return;
    }
    const std::string section = libraryText(IDS_PROFILE_SECTION);
    // Written only after all checks have passed, so neither a refused choice nor Cancel changes
    // the remembered component.
    if (remember_ && !section.empty()) profile().set(section, kLastEntry, std::to_string(component));
    done(pvo::ui::IDOK);
}

}  // namespace quessel

using namespace quessel;

// Returns 0 when a component was chosen, 1 when the dialog was left without a choice, and an error
// code otherwise.
std::int32_t Mol_ShowFilePlan(const char* pszHost, Qvrinterfaces* pSession, HWND hParent, const char* pszCaption,
                              eRelationType eRelation, eActionType eAction, std::int32_t lViewID,
                              std::int32_t lFPCDefID, bool bRememberLast, std::int32_t* plSelFPCID, bool bFilterViews) {
    // Cleared before anything can fail, so the caller does not read an old id after an error.
    if (plSelFPCID != nullptr) *plSelFPCID = 0;
    pvo::ui::UiCall call;
    if (!call.ok()) {
        std::fprintf(stderr, "Mol_ShowFilePlan: %s\n", call.error().c_str());
        return E_FAIL;
    }
    std::int32_t result = 1;
    try {
        // Raised inside the try block, so a bad argument is reported and returned in the same way
        // as a server error.
        if (pszHost == nullptr || pSession == nullptr || plSelFPCID == nullptr) raise(E_INVALIDARG);
        CFilePlanDlg dlg(static_cast<QWidget*>(hParent), pszHost, pSession, pszCaption, eRelation, eAction, lViewID,
                         lFPCDefID, bRememberLast, bFilterViews);
        if (dlg.runModal() == pvo::ui::IDOK) {
            *plSelFPCID = dlg.chosen();
            result = 0;
        }
    } catch (const ComError& e) {
        ReportComError(e);
        result = e.number();
    } catch (const std::exception& e) {
        // Server calls are guarded one by one; nothing of them may reach the caller.
        ReportComError(ComError(E_FAIL, e.what()));
        result = E_FAIL;
    }
    // Takes precedence over whatever result was set above, success included.
    if (call.unattendedFailed()) return pvo::com::hr(0x80004004u);  // E_ABORT: a dialog had no answer
    return result;
}
