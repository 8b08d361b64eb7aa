#pragma once
// The record profile form: built at run time from the records engine's
// definitions inside the frame ContainerFrame, which the vertical scroll bar
// moves. Positions are kept in twips (15 per pixel) as the layout rules give
// them; every control's objectName is its name.

#include <QPointer>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "emailprofile/structure.h"
#include "platform/ui/dialog.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;
class QWidget;

namespace mabrick {

class ControlContainer;

// Twips to pixels and back (96 dots per inch).
PVO_EXPORT int Px(double twips);
PVO_EXPORT int Twips(int pixels);

class PVO_EXPORT ProfileForm : public pvo::ui::Dialog {
public:
    ProfileForm();  // reads FieldMapping.xml beside the library
    ~ProfileForm() override;

    // Set by the caller before the caption.
    const MailItem* objMailItem = nullptr;
    bool bSend = false;
    bool bAttachment = false;
    std::string strSession;
    std::string strFileName;
    std::string strClassification;
    std::string strTimeZone;
    tolvane::Variant lFilePlanComponentDefinitionID = tolvane::Variant::i2(0);
    // Seconds a whole load may take (LoadTimeout in FieldMapping.xml, else 60); a load that
    // runs longer, or that the user cancels, builds no form (see buildFailure).
    int loadTimeout = 60;

    // Read by the caller.
    bool bOK = false;
    std::string strResultXml;
    QLineEdit* ctlTextClassification = nullptr;
    // The view and component of the classification, Empty until known.
    tolvane::Variant lViewID;
    tolvane::Variant lFilePlanComponentID;
    std::string strFullPath;  // the path last chosen in the browser

    // The caption; the first one runs the load step.
    void setCaption(const std::string& caption);
    // The construction routine: removes what a previous run made and builds
    // every control from the engine's definitions.
    void Load();
    // Runs the load step again with these ids, as the Apply buttons do.
    void Reload(const tolvane::Variant& profileId, const tolvane::Variant& defaultId);

    // The buttons: OK checks every value, the classification and the user's
    // rights and ends the form with the result; Apply rebuilds it with the
    // chosen profile or default; Cancel ends it without one; Browse and Auto
    // Classify fill the classification box.
    void OnOK();
    void OnApply(bool profile);
    void OnCancel();
    void OnBrowse();
    void OnAutoClassify();
    // True unless the vital-record values contradict the flag (a message then says why).
    bool ValidateVitalRecords();
    // A copy of the structure with the values the controls hold now; "" on a failure.
    std::string GetFieldValuesXml();

    const tolvane::Variant& profileId() const { return lProfileID; }
    // Why the last load could not build the form ("" when it could): such a form is never accepted.
    const std::string& buildFailure() const { return buildFailure_; }
    const tolvane::Variant& defaultId() const { return lDefaultID; }
    const FieldMapping& mapping() const { return mapping_; }
    const pvo::xml::Document& structure() const { return objStructureXml; }
    QWidget* containerFrame() const { return frame_; }
    ControllerKeys& controllerKeys() { return objDatadictionary; }
    QScrollBar* scrollBar() const { return scroll_; }

private:
    std::string buildFailure_;
    void build();  // the load's steps, under the load's bound
    void clearRunTimeControls();
    void buildTopControls();
    // How a row's label is captioned: from the field, or from a profile's entry.
    struct RowCaption {
        bool fromProfile = false;
        std::string displayName;
        int style = 0;  // 1 mandatory, 2 read-only
    };
    void buildFieldRow(pvo::xml::Node field, FieldCounts& n, int top, const RowCaption& caption);
    void buildAllFields(FieldCounts& n);
    void buildProfileLayout(FieldCounts& n);
    void complete();
    QFrame* makeLine(const char* name, int x1, int x2, int y);
    QPushButton* makeButton(const char* name, const char* caption, int left, int top, int width);
    void place(QWidget* w, int left, int top, int width, int height);
    QRect twipsOf(const QWidget* w) const;
    void onScroll(int value);
    // OK's steps; false ends OK (a message said why).
    bool findView(const std::string& classification);
    void resolveTarget(const std::string& classification);
    bool nameIsFree(const std::string& name);
    bool acceptControls();
    bool finalPass();
    bool allowedTarget(const std::string& classification);
    // The field control of a column: named after it, or carrying it in its Tag.
    QWidget* controlOf(const std::string& column) const;

    bool bFirstLoad = true;
    bool loaded_ = false;
    tolvane::Variant lProfileID = tolvane::Variant::i2(0);
    tolvane::Variant lDefaultID = tolvane::Variant::i2(0);
    ControllerKeys objDatadictionary;
    pvo::xml::Document objStructureXml;
    pvo::xml::Document objProfileXml;
    FieldMapping mapping_;

    QWidget* frame_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    int scrollMin_ = 0;  // twips
    std::vector<QLineEdit*> ctlText;
    std::vector<QComboBox*> ctlCombo;
    std::vector<std::unique_ptr<ControlContainer>> objContainers;
    QComboBox* ctlProfileCombo = nullptr;
    QComboBox* ctlDefaultCombo = nullptr;
    QLabel* ctlLastLabel = nullptr;
    QFrame* ctlLastLine = nullptr;
    QPushButton* ctlFind = nullptr;
    QPushButton* ctlAutoClassify = nullptr;
    QPushButton* ctlOK = nullptr;
    QPushButton* ctlCancel = nullptr;
};

}  // namespace mabrick
