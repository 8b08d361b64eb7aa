/*
 * Lets the user pick a record type, a profile and a set of defaults, and passes the three ids to
 * the profile page. onInitDialog builds the controls and fills the lists from the session; picking
 * another type reloads the profiles and defaults, which depend on it. The picks stay in this
 * page's id fields until handOver gives the changed ones to the profile page and remembers them as
 * the last ones. OnBack uses those remembered values to undo picks that were not handed over.
 */
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "platform/ui/ui.h"
#include "records/qvrinterfaces.h"
#include "records/qvrlist.h"
#include "recordsui/helpers.h"
#include "recordsui/pages.h"
#include "trace/oxbytrace.h"

namespace quessel {

using pvo::ui::dluX;
using pvo::ui::dluY;
using pvo::xml::Node;

namespace {

// The prefix is fixed, although handOver also runs from onSetActive, OnOK and OnBack; a line in
// the output does not tell which of them was at work.
void dbg(const char* what) { debugLine(std::string("OptionsPage::OnWizardNext(): ") + what + "\n"); }

}  // namespace

// Stores the pointers as they are, so host and session must outlive the page. The combo boxes do
// not exist before onInitDialog.
COptionsPage::COptionsPage(const char* host, Qvrinterfaces* session, int wizButtons)
    : WizardPage("OptionsPage", QString::fromStdString(pageTitle(1303))),
      host_(host),
      session_(session),
      wizButtons_(wizButtons) {
    setMinimumSize(dluX(340), dluY(200));
}

// Relies on the profile page being at index 1 of the sheet. Gives null while the page has no sheet
// or when another kind of page is there; handOver copes with both.
CProfilePage* COptionsPage::profilePage() const {
    return sheet() ? dynamic_cast<CProfilePage*>(sheet()->page(1)) : nullptr;
}

void COptionsPage::onInitDialog() {
    pvo::ui::WaitCursor wait;
    auto label = [this](int id, unsigned textId, int y) {
        auto* l = new QLabel(QString::fromStdString(text(textId)), this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setGeometry(pvo::ui::dluRect(5, y, 100, 10));
        pvo::ui::setId(l, id);
    };
    // Combos are 14 units high and labels 10, so starting two units higher centres them on the
    // same line: for y 20 both have their middle at 25.
    auto combo = [this](int id, int y) {
        auto* c = new QComboBox(this);
        c->setGeometry(pvo::ui::dluRect(110, y - 2, 170, 14));
        pvo::ui::setId(c, id);
        return c;
    };
    label(1050, 1320, 20);
    label(1051, 1321, 45);
    label(1052, 1322, 70);
    types_ = combo(1002, 20);
    profiles_ = combo(1003, 45);
    defaults_ = combo(1004, 70);
    auto button = [this](int id, unsigned textId, int x) {
        auto* b = new QPushButton(QString::fromStdString(text(textId)), this);
        b->setGeometry(pvo::ui::dluRect(x, 100, 60, 14));
        pvo::ui::setId(b, id);
        return b;
    };
    QPushButton* apply = button(1045, 1007, 110);
    QPushButton* back = button(1046, 1008, 175);
    connect(apply, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(back, &QPushButton::clicked, this, [this] { OnBack(); });
    // Qt emits activated for choices of the user, not for setCurrentIndex, so filling the lists
    // and OnBack do not come through here. Picking the current type again returns early and keeps
    // the profile and defaults as chosen.
    connect(types_, &QComboBox::activated, this, [this](int) {
        int sel = types_->currentIndex();
        if (sel < 0 || pvo::ui::comboData(types_, sel) == m_lFPCDefID) return;
        m_lFPCDefID = pvo::ui::comboData(types_, sel);
        RefreshProfileCombo();
        RefreshDefaultsCombo();
    });
    connect(profiles_, &QComboBox::activated, this, [this](int) {
        if (profiles_->currentIndex() >= 0) m_lProfileID = pvo::ui::comboData(profiles_, profiles_->currentIndex());
    });
    connect(defaults_, &QComboBox::activated, this, [this](int) {
        if (defaults_->currentIndex() >= 0) m_lDefaultsID = pvo::ui::comboData(defaults_, defaults_->currentIndex());
    });
    // Must come before the two refreshes, because it settles m_lFPCDefID, by which they ask for
    // their lists.
    FillRecordTypeCombo();
    if (types_->currentIndex() >= 0) {
        RefreshProfileCombo();
        RefreshDefaultsCombo();
    }
    m_bFirstActivation = true;
}

// Fills the list with the definitions of type 2 and settles the current type. A failed call yields
// an empty list, and a missing column ends the filling with an error box while rows already added
// stay; the selection below runs in either case.
void COptionsPage::FillRecordTypeCombo() {
    types_->clear();
    const std::string xml = orEmptyList([this] { return session_->getComponentDefinitionList(); });
    // The returns inside this step leave the lambda, not the method. When the quick reader gives
    // no rows object, the document tree is built instead.
    underHandlers([&] {
        // The plain list of every installation is read without building its tree.
        if (auto rows = pvo::xml::plainRowAttributes(xml, {"FlPlnCmpntDefTyp", "FlPlnCmpntDefNm", "FlPlnCmpntDefID"})) {
            for (const auto& row : *rows) {
                if (decimalOr0(column(row[0])) != 2) continue;
                int at = pvo::ui::comboAdd(types_, QString::fromStdString(column(row[1])), true);
                pvo::ui::comboSetData(types_, at, decimalOr0(column(row[2])));
            }
            return;
        }
        pvo::xml::Document doc = CreateXmlDocument(host_);
        doc.loadXML(xml);
        if (!doc.documentElement()) return;
        for (const Node& row : listRows(doc)) {
            if (intColumn(row, "FlPlnCmpntDefTyp") != 2) continue;
            int at = pvo::ui::comboAdd(types_, QString::fromStdString(column(row, "FlPlnCmpntDefNm")), true);
            pvo::ui::comboSetData(types_, at, intColumn(row, "FlPlnCmpntDefID"));
        }
    });
    // With nothing to offer, -1 stands for no type, and onInitDialog then leaves the other two
    // lists unfilled.
    if (types_->count() == 0) {
        m_lFPCDefID = -1;
        return;
    }
    for (int i = 0; i < types_->count(); ++i)
        if (pvo::ui::comboData(types_, i) == m_lFPCDefID) {
            types_->setCurrentIndex(i);
            types_->setEnabled(false);  // a record type preset by the caller stays
            return;
        }
    // Reached when no type was preset or the preset one is not in the list; the first entry then
    // replaces the id and the combo stays enabled.
    types_->setCurrentIndex(0);
    m_lFPCDefID = pvo::ui::comboData(types_, 0);
}

// Reads a number from the user's stored configuration. A QvrError from the lookup counts as an
// empty value, and any other exception, such as one from getuserid, gives 0. refreshList accepts a
// result above 0 only, so a failure here just means no preference.
std::int32_t COptionsPage::userDefault(const std::string& key, const char* traceName, const char* function) {
    OxbyOutputTrace(3, "Quessel", function, "%s = %s", traceName, key.c_str());
    try {
        std::int32_t user = session_->getuserid();
        std::string value;
        try {
            value = session_->getUserConfigValue(user, key);
        } catch (const QvrError&) {
            value.clear();  // no value stored for the user
        }
        return decimalOr0(value);
    } catch (...) {
        OxbyOutputTrace(3, "Quessel", function, "exception caught; most likely could not find key so ignore.");
        return 0;
    }
}

// Shared by both dependent lists; field is a reference to m_lProfileID or m_lDefaultsID and is
// updated in place. The selection goes to the id already in field if the new list has it, then to
// the user's stored default, then to the first entry.
void COptionsPage::refreshList(QComboBox* combo, std::int32_t& field, bool isDefaults) {
    combo->clear();
    const char* function = isDefaults ? "COptionsPage::RefreshDefaultsCombo" : "COptionsPage::RefreshProfileCombo";
    const std::string xml = orEmptyList([&] {
        return isDefaults ? session_->getDefaultListForUserGroup(0, m_lFPCDefID)
                          : session_->getProfileListForUserGroup(0, m_lFPCDefID);
    });
    underHandlers([&] {
        const char* name = isDefaults ? "FlPlnCmpntDfltNm" : "FlPlnCmpntPrflDefNm";
        const char* id = isDefaults ? "FlPlnCmpntDfltID" : "FlPlnCmpntPrflDefID";
        if (auto rows = pvo::xml::plainRowAttributes(xml, {name, id})) {
            for (const auto& row : *rows) {
                int at = pvo::ui::comboAdd(combo, QString::fromStdString(column(row[0])), true);
                pvo::ui::comboSetData(combo, at, decimalOr0(column(row[1])));
            }
            return;
        }
        pvo::xml::Document doc = CreateXmlDocument(host_);
        doc.loadXML(xml);
        if (!doc.documentElement()) return;
        for (const Node& row : listRows(doc)) {
            int at = pvo::ui::comboAdd(combo, QString::fromStdString(column(row, name)), true);
            pvo::ui::comboSetData(combo, at, intColumn(row, id));
        }
    });
    // Tested before the extra entry is added below, so a type without defaults ends with an empty
    // combo and -1 rather than with that entry alone.
    if (combo->count() == 0) {
        field = -1;
        return;
    }
    // An additional choice with id 0, which the search below can match like the others when field
    // is 0.
    if (isDefaults) {
        int at = pvo::ui::comboAdd(combo, QString::fromStdString(text(1350)), true);
        pvo::ui::comboSetData(combo, at, 0);
    }
    for (int i = 0; i < combo->count(); ++i)
        if (pvo::ui::comboData(combo, i) == field) {
            combo->setCurrentIndex(i);
            return;
        }
    // Qt selects the first item added to an empty combo by itself. Clearing that keeps the display
    // blank if the preferred id turns out not to be offered.
    combo->setCurrentIndex(-1);
    // The setting is kept per record type: for type 12 the profile key is "sysDefaultProfile_12".
    const std::string key = (isDefaults ? "sysDefaultDefault_" : "sysDefaultProfile_") + std::to_string(m_lFPCDefID);
    const std::int32_t preferred = userDefault(key, isDefaults ? "strUserDefDefKey" : "strUserDefProfKey", function);
    if (preferred > 0) {
        for (int i = 0; i < combo->count(); ++i)
            if (pvo::ui::comboData(combo, i) == preferred) {
                combo->setCurrentIndex(i);
                field = preferred;
                return;
            }
        return;  // the user's default is not offered: no selection, the id stays
    }
    combo->setCurrentIndex(0);
    field = pvo::ui::comboData(combo, 0);
}

void COptionsPage::RefreshProfileCombo() { refreshList(profiles_, m_lProfileID, false); }
void COptionsPage::RefreshDefaultsCombo() { refreshList(defaults_, m_lDefaultsID, true); }

bool COptionsPage::onSetActive() {
    pvo::ui::WaitCursor wait;
    sheet()->setWizardButtons(wizButtons_);
    sheet()->setButtonText(pvo::ui::WizardButton::Back, QString::fromStdString(text(1311)));
    sheet()->setButtonText(pvo::ui::WizardButton::Next, QString::fromStdString(text(1310)));
    sheet()->setButtonText(pvo::ui::WizardButton::Finish, QString::fromStdString(text(1310)));
    sheet()->setButtonText(pvo::ui::WizardButton::Cancel, QString::fromStdString(text(1002)));
    sheet()->setButtonText(pvo::ui::WizardButton::Help, QString::fromStdString(text(1003)));
    // The first activation hands over the ids chosen in onInitDialog and returns false instead of
    // true. The flag is cleared first, so later activations take the normal way.
    if (m_bFirstActivation) {
        m_bFirstActivation = false;
        handOver();
        return false;
    }
    return true;
}

// Each id is compared twice: with the last one handed over, and with the one the profile page
// holds. The second test matters because the page's setters mark its form for rebuilding even when
// the id is the same. Without a profile page the last values are still updated.
void COptionsPage::handOver() {
    dbg("INFO, begin.");
    CProfilePage* page = profilePage();
    if (!page) dbg("ERROR, could not retrieve property sheet.");
    if (m_lFPCDefID != m_lLastFPCDefID) {
        if (page && m_lFPCDefID != page->GetFPCDefID()) {
            dbg("INFO, record FPC changed, calling ProfilePage::SetFPCDefID(...).");
            page->SetFPCDefID(m_lFPCDefID);
        }
        m_lLastFPCDefID = m_lFPCDefID;
        // The list position is remembered with the id, so that OnBack can restore the selection
        // without searching.
        m_nLastTypeSel = types_->currentIndex();
    }
    if (m_lProfileID != m_lLastProfileID) {
        if (page && m_lProfileID != page->GetProfileID()) {
            dbg("INFO, record profile changed, calling ProfilePage::SetProfileID(...).");
            page->SetProfileID(m_lProfileID);
        }
        m_lLastProfileID = m_lProfileID;
        m_nLastProfileSel = profiles_->currentIndex();
    }
    if (m_lDefaultsID != m_lLastDefaultsID) {
        if (page && m_lDefaultsID != page->GetDefaultsID()) {
            dbg("INFO, record defaults changed, calling ProfilePage::SetDefaultsID(...).");
            page->SetDefaultsID(m_lDefaultsID);
        }
        m_lLastDefaultsID = m_lDefaultsID;
        m_nLastDefaultsSel = defaults_->currentIndex();
    }
    // Sent on each call, even when no id changed. It must follow the type block, which brings
    // m_nLastTypeSel up to date; with no type selected the name is empty.
    if (page) page->setRecordTypeName(m_nLastTypeSel >= 0 ? types_->itemText(m_nLastTypeSel).toStdString() : "");
    dbg("INFO, end.");
}

int COptionsPage::onWizardNext() {
    handOver();
    return 0;
}

// Should the button press lead to onWizardNext, the second handOver finds no changed ids and
// passes the type name alone.
void COptionsPage::OnOK() {
    handOver();
    sheet()->pressButton(pvo::ui::WizardButton::Next);
}

// Drops the picks made since the last handOver and still presses Next, since the way back to the
// profile page leads forward from here.
void COptionsPage::OnBack() {
    // The remembered positions count within the lists of the last type, so these are reloaded
    // before the positions are used. The refreshes may also change the profile and defaults ids,
    // which is why those are restored afterwards.
    if (m_lFPCDefID != m_lLastFPCDefID) {
        m_lFPCDefID = m_lLastFPCDefID;
        types_->setCurrentIndex(m_nLastTypeSel);
        RefreshProfileCombo();
        RefreshDefaultsCombo();
    }
    profiles_->setCurrentIndex(m_nLastProfileSel);
    m_lProfileID = m_lLastProfileID;
    defaults_->setCurrentIndex(m_nLastDefaultsSel);
    m_lDefaultsID = m_lLastDefaultsID;
    handOver();
    sheet()->pressButton(pvo::ui::WizardButton::Next);
}

void COptionsPage::onHelp() { ShowContextHelp(2); }

}  // namespace quessel
