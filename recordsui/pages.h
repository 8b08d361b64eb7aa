/*
 * Declares the wizard's pages and the dialog for classification results. COptionsPage hands the
 * chosen ids to CProfilePage through its setters, which store them and mark the form for
 * rebuilding without doing the work themselves. CProfilePage owns its form fields and the results
 * dialog, which points back to it. CRelationshipPage keeps its own list of relations and offers it
 * to callers by reference and as XML text.
 */
#pragma once
// The three pages of the declaration wizard and the auto-classification
// results dialog.

#include <QFont>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/wizard.h"
#include "platform/xml/dom.h"
#include "recordsui/dynwnd.h"
#include "recordsui/profilelogic.h"
#include "recordsui/quessel.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTreeWidget;
class QFrame;

namespace quessel {

// Named ahead because COptionsPage and CAutoClassifyDlg mention pointers to it before the class is
// defined.
class CProfilePage;

class COptionsPage : public pvo::ui::WizardPage {
public:
    COptionsPage(const char* host, Qvrinterfaces* session, int wizButtons);

    void onInitDialog() override;
    bool onSetActive() override;
    int onWizardNext() override;
    void onHelp() override;
    void OnOK();
    void OnBack();

    // Public so that a caller can preset them before onInitDialog; -1 means none. A preset record
    // type that is in the list is selected and its combo locked, while an unknown one is replaced
    // by the first entry.
    std::int32_t m_lFPCDefID = -1, m_lProfileID = -1, m_lDefaultsID = -1;

private:
    void FillRecordTypeCombo();
    void RefreshProfileCombo();
    void RefreshDefaultsCombo();
    void refreshList(QComboBox* combo, std::int32_t& field, bool defaults);
    std::int32_t userDefault(const std::string& key, const char* traceName, const char* function);
    CProfilePage* profilePage() const;
    void handOver();

    const char* host_;
    Qvrinterfaces* session_;
    int wizButtons_;
    // Null until onInitDialog creates them as children of the page, so the refresh methods,
    // handOver and OnBack must not run earlier. Qt deletes them with the page.
    QComboBox *types_ = nullptr, *profiles_ = nullptr, *defaults_ = nullptr;
    // What handOver last passed on, with the matching list positions below. They start at -1 like
    // the current ids, so an untouched page has no change to hand over.
    std::int32_t m_lLastFPCDefID = -1, m_lLastProfileID = -1, m_lLastDefaultsID = -1;
    int m_nLastTypeSel = -1, m_nLastProfileSel = -1, m_nLastDefaultsSel = -1;
    // Set at the end of onInitDialog and cleared by the first onSetActive, which hands over the
    // initial choice and returns false.
    bool m_bFirstActivation = false;
};

class CAutoClassifyDlg : public pvo::ui::Dialog {
public:
    explicit CAutoClassifyDlg(CProfilePage* page);
    void AddResults(const std::string& path, const std::string& weight, const std::string& ranking, std::int32_t id);
    void ClearResults();
    // Counts the stored rows, not the lines of the tree widget, so it is valid before the list
    // exists.
    int count() const { return static_cast<int>(rows_.size()); }

protected:
    void onInitDialog() override;

private:
    // The id is held as text like the other columns, although AddResults receives it as a number.
    struct Row {
        std::string path, weight, ranking, id;
    };
    void FillResultList();
    void OnOK();
    CProfilePage* page_;
    std::vector<Row> rows_;
    QTreeWidget* list_ = nullptr;
};

class CProfilePage : public pvo::ui::WizardPage {
public:
    CProfilePage(const char* host, Qvrinterfaces* session, int wizButtons);
    ~CProfilePage() override;

    // Raises rebuild_ even if the id is unchanged, so a caller wanting to keep the present form
    // compares with the getter first, as COptionsPage::handOver does. Calling several setters in a
    // row merely raises the same flag again.
    void SetFPCDefID(std::int32_t id) {
        fpcDefId_ = id;
        rebuild_ = true;
    }
    void SetProfileID(std::int32_t id) {
        profileId_ = id;
        rebuild_ = true;
    }
    void SetDefaultsID(std::int32_t id) {
        defaultsId_ = id;
        rebuild_ = true;
    }
    std::int32_t GetFPCDefID() const { return fpcDefId_; }
    std::int32_t GetProfileID() const { return profileId_; }
    std::int32_t GetDefaultsID() const { return defaultsId_; }
    // Unlike the id setters this leaves rebuild_ alone, so the options page can pass the name at
    // each handover without marking the form.
    void setRecordTypeName(const std::string& name) { typeName_ = name; }
    void setFillValues(PfnFillValues fn) { fill_ = fn; }
    void setChangeTypeFlag(bool on) { changeType_ = on; }
    bool changeTypeFlag() const { return changeType_; }
    std::int32_t classificationId() const { return classificationId_; }

    void onInitDialog() override;
    bool onSetActive() override;
    int onWizardBack() override;
    bool onWizardFinish() override;
    void onHelp() override;
    void onDestroy() override;

    QRect GenerateUI();
    void SelectClassification(const std::string& path, std::int32_t id);
    bool SaveProfileData(bool autoClassify);
    std::string GetProfileXML() const;
    bool IsComponentNameFree(const std::string& name, std::int32_t componentId);
    // For a proposed name that is taken under the parent: the first "name (n)" that is free, or "".
    std::string FreeProposedName(const std::string& name, std::int32_t componentId);
    void OnBtnAutoClassify();
    void OnBrowse();
    // The page keeps ownership, so pointers taken from here must not outlive the fields. The const
    // covers the vector and its pointers; the CDynWnd objects themselves can still be changed
    // through it.
    const std::vector<std::unique_ptr<CDynWnd>>& fields() const { return fields_; }
    QComboBox* classificationList() const { return classification_; }

private:
    // Left incomplete here, which is enough because takeFreeProposedName takes it by reference.
    class NameProbe;
    bool takeFreeProposedName(const std::string& name, NameProbe& taken);
    void clearForm();
    void setUpScrolling(const QRect& next);
    void scrollTo(int position);
    void loadRecentList(const std::string& section, const std::string& entry);
    void saveRecentList();
    void widenDropDown(const QString& text);
    void fillSystemValues(CDynWnd& row);
    QRect pageRect(QWidget* w) const;

    const char* host_;
    Qvrinterfaces* session_;
    int wizButtons_;
    PfnFillValues fill_ = nullptr;
    // The first three start at -1, the same "none" value as in COptionsPage, so the two pages
    // agree before anything is chosen; the classification starts at 0.
    std::int32_t fpcDefId_ = -1, profileId_ = -1, defaultsId_ = -1, classificationId_ = 0;
    std::string typeName_;
    // rebuild_ starts out true, so the form is marked for building even if no setter is called.
    bool changeType_ = false, rebuild_ = true, backMode_ = false;
    bool recentLoaded_ = false;
    std::string recentSection_, recentEntry_;
    int dropWidth_ = 0, scrollMax_ = 0, scrollPos_ = 0;
    QFont normalFont_, semiBoldFont_;
    pvo::xml::Document profileDoc_;
    bool haveProfileDoc_ = false;
    std::string defaultsXml_;
    std::vector<std::unique_ptr<CDynWnd>> fields_;
    QFrame* separator_ = nullptr;
    QPushButton* nextPage_ = nullptr;
    // Owned by the page while the dialog holds a plain pointer back to it. As a later member it is
    // destroyed before fields_ when the page goes.
    std::unique_ptr<CAutoClassifyDlg> autoDlg_;
    QLineEdit* typeEdit_ = nullptr;
    QPushButton* changeTypeButton_ = nullptr;
    QComboBox* classification_ = nullptr;
    QScrollBar* scroll_ = nullptr;
};

class CRelationshipPage : public pvo::ui::WizardPage {
public:
    CRelationshipPage(const char* host, Qvrinterfaces* session, int wizButtons);

    void onInitDialog() override;
    bool onSetActive() override;
    void onHelp() override;
    void onDestroy() override;
    void OnOK();
    void OnBtnAdd();
    void OnBtnRemove();
    void OnBtnBack();

    std::string GetRelationshipXml() const;
    // Refers to the live list, so the content can change under a caller who keeps the reference;
    // copy it to hold a fixed state.
    const RelationList& relations() const { return list_; }

private:
    void refreshForRecordType();
    void loadDefinitionTypes();
    void fillRelationshipTypes();
    void buildXml();
    void showRows();
    std::int32_t engineValue(const char* key);

    const char* host_;
    Qvrinterfaces* session_;
    int wizButtons_;
    std::int32_t typeSeen_ = -1;
    bool dirty_ = false;
    // Two separate lists held by value, so changing one leaves the other as it was.
    RelationList list_, snapshot_;
    pvo::xml::Document xmlDoc_;
    bool haveXml_ = false;
    std::map<std::int32_t, std::int32_t> defTypes_;
    QComboBox* types_ = nullptr;
    QTreeWidget* rows_ = nullptr;
    QPushButton *add_ = nullptr, *remove_ = nullptr;
};

}  // namespace quessel
