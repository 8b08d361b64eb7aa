#pragma once
// Pick-list fields: the "Full Pick List" check box beside a single-valued
// field's combo box switches it between the user's own entries and the full
// list; the "..." button beside a multi-valued field's list box opens the
// "Select Pick List Values" dialog, whose OK puts the chosen values into it.

#include <QObject>
#include <string>
#include <vector>

#include "emailprofile/utils.h"
#include "platform/ui/dialog.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

namespace mabrick {

class ProfileForm;

class PVO_EXPORT MultiValuedPickList : public pvo::ui::Dialog {
public:
    explicit MultiValuedPickList(QWidget* owner);  // "MultiValuedPickList"

    tolvane::Variant nPickListID = tolvane::Variant::i4(0);
    std::string strSession;
    ControllerKeys* objDatadictionary = nullptr;  // the profile form's, shared
    std::string strOriginalValues;                // the field's values when it opened, joined by ", "
    std::vector<std::string> originalValues;      // the same, one by one (a value may hold ", ")
    bool bOK = false;

    QListWidget* FullList = nullptr;
    QCheckBox* chkFull = nullptr;

private:
    void onFull();
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
};

// The event sink of one pick-list field's run-time controls.
class PVO_EXPORT ControlContainer : public QObject {
public:
    explicit ControlContainer(ProfileForm* parent) : frmParent(parent) {}
    void attachButton(QPushButton* button);
    void attachCheckFull(QCheckBox* box, QComboBox* related);

    ProfileForm* frmParent;
    QComboBox* objRelated = nullptr;
    QPushButton* ctlButton = nullptr;
    QCheckBox* ctlCheckFull = nullptr;

private:
    void onCheckFull();
    void onButton();
    void fillPickList(MultiValuedPickList& dialog);
    QListWidget* fieldList() const;  // the control just before the button
};

}  // namespace mabrick
