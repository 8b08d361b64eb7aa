#pragma once
// The suggestions of the auto-classification engine when there are several
// ("Auto-Classify Results"): one row per suggested full path with its rule
// weight and relevance; OK with a row chosen takes that path.

#include <string>

#include "platform/ui/dialog.h"

class QPushButton;
class QTreeWidget;

namespace mabrick {

// 0.875 -> "87.50%".
PVO_EXPORT std::string PercentText(double fraction);

class PVO_EXPORT AutoClassifyResultDialog : public pvo::ui::Dialog {
public:
    AutoClassifyResultDialog();  // "frmAutoClassifyResult"
    void addRow(const std::string& fullPath, const std::string& weight, const std::string& relevance);
    // The chosen row's path after OK.
    std::string chosen() const;

    bool bOK = false;
    QTreeWidget* listView() const { return ctlListView; }

private:
    QTreeWidget* ctlListView = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
};

}  // namespace mabrick
