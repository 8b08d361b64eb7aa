#pragma once
// The classification browser ("Classification Lists"): the file plan views,
// then the components of one view, then the children of a component, each
// opened by a double-click; "^top" goes back to the views. OK hands back the
// view, the component (0 for a view's root) and the full path.

#include <string>

#include "emailprofile/utils.h"
#include "platform/ui/dialog.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mabrick {

class PVO_EXPORT FindDialog : public pvo::ui::Dialog {
public:
    explicit FindDialog(QWidget* owner);  // "frmFind"

    // In.
    std::string strSession;
    ControllerKeys* objDatadictionary = nullptr;  // the profile form's, shared
    // Out.
    bool bOK = false;
    tolvane::Variant lViewID = tolvane::Variant::i4(0);
    tolvane::Variant lFilePlanComponentID = tolvane::Variant::i4(0);
    std::string strResult;

    // Lists the views and shows the browser modally; a failing list ends it at once, unchosen.
    int run();
    // Lists the views (what the browser shows first); false after a reported failure.
    bool load();
    // Opens a row as a double-click does.
    void openRow(QTreeWidgetItem* row);

    QTreeWidget* listView() const { return ctrlListView; }

private:
    void onOK();
    void addRow(const std::string& name, const std::string& title, const std::string& key);

    QTreeWidget* ctrlListView = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    std::string strFullPathPrefix;
    bool bNavigableOpened = false;
};

}  // namespace mabrick
