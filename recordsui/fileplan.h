/*
 * Declares the parts of the file plan browser and how they share one selection. The tree reports
 * the view, component and definition of its current item; the dialog decides from them whether the
 * choice is allowed and passes them to the properties window while that is visible. The dialog
 * makes the tree when it is initialised and the properties window when it is first asked for. Host
 * and session are handed to all three as plain pointers, which must stay valid as long as the
 * windows do.
 */
#pragma once
// The file plan browser: the lazily loaded tree of views and components, the
// dialog that checks the user's choice, and the properties window beside it.

#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/xml/dom.h"
#include "recordsui/quessel.h"
#include "recordsui/sizingdialog.h"

class QComboBox;
class QListWidget;
class QLabel;
class QPushButton;

namespace quessel {

// Control ids of the file plan dialog and the properties window.
inline constexpr int IDC_FILEPLAN_TREE = 1001, IDC_PROPERTIES = 32775, IDC_SELECT = 32776, IDC_CANCEL = 2,
                     IDC_HELP = 1049;
inline constexpr int IDC_PROP_LIST = 1012, IDC_PROP_FOCUS = 1015, IDC_PROP_PROFILES = 1016, IDC_PROP_LABEL = 1019;

// An id of 0 stands for none. The dialog reads a component of 0 together with a view above 0 as a
// view item, which can be looked at but not chosen.
struct FilePlanItem {
    std::int32_t viewId = 0, componentId = 0, definitionId = 0;
    std::string name;
};

// Gets its host, session, action, definition and filter through setters, so Initialise has to wait
// until they are set; the dialog calls all five first.
class CFilePlanTreeCtrl : public QTreeWidget {
public:
    explicit CFilePlanTreeCtrl(QWidget* parent);

    void setHost(const char* host) { host_ = host; }
    void setSession(Qvrinterfaces* session) { session_ = session; }
    void setActionKind(std::int32_t action) { action_ = action; }
    void setAddDefinitionId(std::int32_t def) { addDefId_ = def; }
    void setViewFilter(bool on) { filter_ = on; }

    bool Initialise();
    // Children of `parent` (null: the views) as the records server lists them, sorted.
    bool PopulateItem(QTreeWidgetItem* parent);
    void LoadChildren(QTreeWidgetItem* parent);
    void ExpandToComponent(std::int32_t componentId);
    // The dialog sets its three variables to 0 before the call and takes a component still at 0 to
    // mean that a view, or nothing, is selected.
    void GetSelection(std::int32_t& componentId, std::int32_t& definitionId, std::int32_t& viewId) const;
    bool GetItemDescriptor(const QTreeWidgetItem* item, FilePlanItem& out) const;
    std::string TitleOf(const QTreeWidgetItem* item) const;
    bool IsNavigationDefinition(std::int32_t definitionId);
    bool IsExcludedView(std::int32_t viewId);
    int DefinitionImage(std::int32_t definitionId);

    // The image index an item shows (0 hierarchy, 1 folder, 2 sheet).
    static int imageOf(const QTreeWidgetItem* item);
    // Server calls made by this tree's loads, for the look of the callers.
    int loads() const { return loads_; }

private:
    void LoadDefinitionTypes();
    QTreeWidgetItem* insert(QTreeWidgetItem* parent, const FilePlanItem& d, const std::string& title, int image);

    // Keeps the pointer and not a copy of the text, so the caller's string must outlive the tree.
    const char* host_ = "";
    Qvrinterfaces* session_ = nullptr;
    std::int32_t action_ = 0, addDefId_ = 0;
    bool filter_ = false;
    std::map<std::int32_t, std::int32_t> defTypes_;
    int loads_ = 0;
};

// Use it in this order: construct, set visibilityChanged, call create, then show. A hidden window
// is kept and shown again, not rebuilt.
class CPropertiesDlg : public pvo::ui::Dialog {
public:
    CPropertiesDlg(QWidget* parent, const char* host, Qvrinterfaces* session, std::int32_t viewId,
                   std::int32_t componentId);
    ~CPropertiesDlg() override;

    // Builds the window (hidden) and loads the name tables, as a modeless dialog.
    void create();
    void ShowComponent(std::int32_t componentId, bool force);
    void ShowView(std::int32_t viewId);

    QListWidget* list() const { return list_; }
    QComboBox* profiles() const { return profiles_; }
    std::int32_t shownComponent() const { return componentId_; }
    std::int32_t shownView() const { return viewId_; }
    // Told when the window is shown or hidden (also by its own close box).
    std::function<void(bool)> visibilityChanged;

protected:
    void onInitDialog() override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void LoadNameTables();
    void loadTable(std::int32_t attrNo, const std::function<std::string()>& call, const char* key, const char* text);
    void FillProfileCombo(std::int32_t definitionId);
    std::string GetSelectedProfileImage();
    void OnSelchangeProfile();
    void showAttribute(const pvo::xml::Node& row, const std::string& caption);
    void setCaptionFrom(const std::string& name);
    void AddRow(const std::string& text);

    const char* host_;
    Qvrinterfaces* session_;
    std::int32_t initialView_, initialComponent_;
    // The profile definition starts at -1, so it equals no id of 0 or above, unlike the two ids
    // before it.
    std::int32_t viewId_ = 0, componentId_ = 0, profileDefId_ = -1;
    std::map<std::int32_t, std::int32_t> rememberedProfiles_;
    std::map<std::int32_t, std::map<std::int32_t, std::string>> names_;
    bool placementKey_ = false;
    bool created_ = false;
    QListWidget* list_ = nullptr;
    QComboBox* profiles_ = nullptr;
    QLabel* label_ = nullptr;
    QWidget* focusSpot_ = nullptr;
};

class CFilePlanDlg : public CSizingDialog {
public:
    CFilePlanDlg(QWidget* owner, const char* host, Qvrinterfaces* session, const char* caption, std::int32_t relation,
                 std::int32_t action, std::int32_t viewId, std::int32_t defId, bool rememberLast, bool filterViews);
    ~CFilePlanDlg() override;

    // Meaningful only after the dialog ended with IDOK. OnSelect stores the id before its checks,
    // so a refused choice followed by Cancel leaves an id here.
    std::int32_t chosen() const { return chosen_; }
    CFilePlanTreeCtrl* tree() const { return tree_; }
    CPropertiesDlg* properties() const { return properties_.get(); }

    void OnSelect();
    void OnProperties();

protected:
    void onInitDialog() override;
    void done(int result) override;

private:
    void showSelected();
    // The result says whether the definitions fit. If stop is set, the question could not be
    // answered and the error was already shown, so the caller should leave without another
    // message.
    bool relationshipAllowed(std::int32_t componentId, std::int32_t definitionId, std::int32_t viewId, bool& stop);
    std::string definitionName(const pvo::xml::Document& doc, std::int32_t definitionId);
    // Returns true both when a link exists and when the links could not be read; stop tells the
    // second case apart.
    bool alreadyLinked(std::int32_t componentId, bool& stop);

    const char* host_;
    Qvrinterfaces* session_;
    std::string caption_;
    // A viewId_ of -1 means the view of the selected item is used for the relationship check.
    std::int32_t relation_, action_, viewId_, defId_;
    bool remember_, filter_;
    std::int32_t chosen_ = 0;
    CFilePlanTreeCtrl* tree_ = nullptr;
    QPushButton* propertiesButton_ = nullptr;
    // Made with the dialog as its parent but owned here. Members are destroyed before the base
    // class deletes the remaining children, so the window is deleted once.
    std::unique_ptr<CPropertiesDlg> properties_;
};

}  // namespace quessel
