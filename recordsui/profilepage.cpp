/*
 * Runs the wizard page on which the user fills in a record's profile and picks the classification
 * it is filed under. When a rebuild is due, onSetActive clears the old form, has GenerateUI fetch
 * the XML and create a CDynWnd per planned row, then sets up scrolling and the recent list. Finish
 * and auto-classification both go through SaveProfileData, which checks the rows and writes them
 * into profileDoc_, the document GetProfileXML returns. Browsing, a single auto-classification hit
 * and the result dialog all end in SelectClassification. onDestroy stores the chosen
 * classification among the recent ones.
 */
#include <functional>
#include <optional>

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QHBoxLayout>

#include "platform/xml/dom.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "records/qvrinterfaces.h"
#include "records/qvrlist.h"
#include "recordsui/helpers.h"
#include "recordsui/pages.h"
#include "trace/oxbytrace.h"

namespace quessel {

using pvo::com::ComError;
using pvo::ui::dluX;
using pvo::ui::dluY;
using pvo::xml::Node;

namespace {

void trace(const char* format, std::int32_t value) { OxbyOutputTrace(3, "Quessel", "ProfilePage", format, value); }
// The line goes through "%s", so a percent sign in it is not taken as a format.
void trace(const char* line) { OxbyOutputTrace(3, "Quessel", "ProfilePage", "%s", line); }

// Pixels the rows move for one unit of the scroll bar.
constexpr int kScrollStep = 15;

// The classification drop-down takes the width of its longest path when it opens: making its list
// to widen it as entries come would cost every page shown, opened or not.
// A path too long for the box is shown cut in its middle, so its start and its folder stay in
// sight; the whole path is the box's tooltip. "shownText" holds what was painted last.
class WideningCombo : public QComboBox {
public:
    // The width is held by reference: showPopup reads the page's current dropWidth_, including
    // growth after the box was made. The referenced int must therefore outlive any use of the
    // popup.
    WideningCombo(QWidget* parent, const int& width) : QComboBox(parent), width_(width) {
        connect(this, &QComboBox::currentTextChanged, this, &QWidget::setToolTip);
    }
    void showPopup() override {
        view()->setMinimumWidth(width_);
        QComboBox::showPopup();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        // Only the text part of the box counts for the cut. Measured against the whole box, a long
        // path would run under the arrow.
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, field.width());
        setProperty("shownText", option.currentText);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

private:
    const int& width_;
};

}  // namespace

CProfilePage::CProfilePage(const char* host, Qvrinterfaces* session, int wizButtons)
    : WizardPage("ProfilePage", QString::fromStdString(pageTitle(1304))),
      host_(host),
      session_(session),
      wizButtons_(wizButtons) {
    setMinimumSize(dluX(340), dluY(200));
}

// The rows and the widgets made by GenerateUI go while the page is still whole, before the base
// class deletes the remaining children.
CProfilePage::~CProfilePage() { clearForm(); }

QRect CProfilePage::pageRect(QWidget* w) const { return w->geometry(); }

// Creates the fixed top part of the page. The profile rows depend on the record type and come
// later, from GenerateUI.
void CProfilePage::onInitDialog() {
    pvo::ui::WaitCursor wait;
    auto* typeLabel = new QLabel(QString::fromStdString(text(1320)), this);
    typeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    typeLabel->setGeometry(pvo::ui::dluRect(2, 3, 120, 8));
    pvo::ui::setId(typeLabel, 1008);
    typeEdit_ = new QLineEdit(this);
    typeEdit_->setReadOnly(true);
    typeEdit_->setGeometry(pvo::ui::dluRect(126, 1, 140, 12));
    pvo::ui::setId(typeEdit_, 1009);
    changeTypeButton_ = new QPushButton(QString::fromStdString(text(1312)), this);
    changeTypeButton_->setGeometry(pvo::ui::dluRect(269, 0, 60, 14));
    pvo::ui::setId(changeTypeButton_, 1044);
    auto* classLabel = new QLabel(QString::fromStdString("*" + text(1324)), this);
    classLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    classLabel->setGeometry(pvo::ui::dluRect(2, 19, 120, 8));
    // GenerateUI finds this label and the Browse button by their ids, 1007 and 1006, and lays out
    // the rows from their places, so these ids must not change alone.
    pvo::ui::setId(classLabel, 1007);
    classification_ = new WideningCombo(this, dropWidth_);
    // The box is four pixels taller than its dialog units give. GenerateUI derives the row step
    // from this height, so a change here moves the whole form.
    classification_->setGeometry(pvo::ui::dluRect(126, 17, 140, 12).adjusted(0, 0, 0, 4));
    pvo::ui::setId(classification_, 1005);
    classification_->setAccessibleName(QString::fromStdString(text(1324)));
    auto* browse = new QPushButton(QString::fromStdString(text(1313)), this);
    browse->setGeometry(pvo::ui::dluRect(269, 16, 60, 14));
    pvo::ui::setId(browse, 1006);
    scroll_ = new QScrollBar(Qt::Vertical, this);
    scroll_->setObjectName("ScrollBar");
    scroll_->setRange(0, 0);
    scroll_->setPageStep(10);
    scroll_->setGeometry(dluX(340) - 16, 0, 16, dluY(200));

    connect(changeTypeButton_, &QPushButton::clicked, this, [this] {
        backMode_ = false;  // the sheet's Back now leaves for the options page
        sheet()->pressButton(pvo::ui::WizardButton::Back);
    });
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    // activated fires only when the user picks an entry. Code that sets the index, such as
    // SelectClassification, has to set classificationId_ itself.
    connect(classification_, &QComboBox::activated, this, [this](int) {
        if (classification_->currentIndex() >= 0)
            classificationId_ = pvo::ui::comboData(classification_, classification_->currentIndex());
    });
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int v) { scrollTo(v); });

    normalFont_ = font();
    semiBoldFont_ = font();
    semiBoldFont_.setWeight(QFont::DemiBold);  // weight 600
    changeType_ = true;
}

// Moves the page's direct children by the difference to the current position, leaving out the
// scroll bar. Going from 1 to 3 gives d = 2 and shifts them up 30 pixels. Positions outside 0 to
// scrollMax_ are clamped, so a request beyond the end moves no further.
void CProfilePage::scrollTo(int position) {
    const int d = std::clamp(position, 0, scrollMax_) - scrollPos_;
    if (d == 0) return;
    scrollPos_ += d;
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != scroll_) w->move(w->x(), w->y() - kScrollStep * d);
    // setValue emits valueChanged, which calls this method again; by then d is 0 and that call
    // returns at once.
    if (scroll_->value() != scrollPos_) scroll_->setValue(scrollPos_);
}

// Expects an unscrolled page, since it sets the position to 0 without moving any widget. A form
// that ends at 610 on a lower page gives 610 / 15 = 40, times 15 = 600, divided by 20 = 30 units,
// which is 450 pixels of travel.
void CProfilePage::setUpScrolling(const QRect& next) {
    if (next.bottom() <= height()) return;
    scrollMax_ = ((next.bottom() / kScrollStep) * kScrollStep) / 20;
    scrollPos_ = 0;
    // Without the blocker, the new range and value would reach scrollTo while the position is
    // still being set up.
    QSignalBlocker block(scroll_);
    scroll_->setRange(0, scrollMax_);
    scroll_->setValue(0);
}

bool CProfilePage::onSetActive() {
    pvo::ui::WaitCursor wait;
    sheet()->setWizardButtons(wizButtons_);
    changeTypeButton_->setEnabled(changeType_);
    typeEdit_->setText(QString::fromStdString(typeName_));
    // Without a pending rebuild the rows stay as they are, so typed values survive leaving the
    // page and coming back. The flag is cleared last, so a rebuild cut short by an exception is
    // tried again.
    if (rebuild_) {
        clearForm();
        QRect next = GenerateUI();
        setUpScrolling(next);
        const std::string section = libraryText(IDS_PROFILE_SECTION);
        // The entry name contains the host, which gives each host its own list of recent
        // classifications.
        if (!section.empty()) loadRecentList(section, std::string("MRUFPC_") + host_);
        rebuild_ = false;
    }
    backMode_ = true;
    trace("Profile page is shown");
    return true;
}

void CProfilePage::clearForm() {
    scrollTo(0);  // rows are laid out from the unscrolled classification line
    fields_.clear();
    delete separator_;
    // The pointers are reset because this method runs more than once, for instance from onDestroy
    // and then from the destructor; the second delete then does nothing.
    separator_ = nullptr;
    delete nextPage_;
    nextPage_ = nullptr;
}

// Replaces what the structure, the defaults or the callback put into the rows -10 and -13. Row -21
// gets a bar code only when the engine's setting reads as a number other than 0; otherwise its
// text stays.
void CProfilePage::fillSystemValues(CDynWnd& row) {
    switch (row.number()) {
        case -10: row.setText(std::to_string(fpcDefId_)); break;
        case -13: row.setText(todayText()); break;
        case -21: {
            std::string flag = orEmptyText([this] { return session_->getEngineConfigValue("SysBarCodeAutoGen", 0); });
            if (decimalOr0(flag) != 0) row.setText(orEmptyText([this] { return session_->getNextBarCode(); }));
            break;
        }
        default: break;
    }
}

// Lays the rows out below the classification line and returns the control rectangle as it stands
// after the last row, from which onSetActive works out the scroll range. label and control are the
// running position; nothing in the loop moves them except the call to Create.
QRect CProfilePage::GenerateUI() {
    QRect label = pageRect(findChild<QLabel*>("1007"));
    QRect control = pageRect(classification_);
    // The controls of the rows reach to the right edge of the Browse button, so they are wider
    // than the classification box.
    control.setRight(pageRect(findChild<QPushButton*>("1006")).right());
    const int step = control.height() + 6;
    label.translate(0, step);
    control.translate(0, step);
    const int mid = label.top() + label.height() / 2;
    separator_ = new QFrame(this);
    separator_->setFrameShape(QFrame::HLine);
    separator_->setFrameShadow(QFrame::Sunken);
    separator_->setGeometry(QRect(QPoint(label.left(), mid - 1), QPoint(control.right(), mid + 1)));
    pvo::ui::setId(separator_, 65535);
    // A child widget made after its parent is on screen stays hidden until it is shown explicitly.
    separator_->show();
    label.translate(0, step);
    control.translate(0, step);

    underHandlers([&] {
        trace("Going to fetch empty profile, ID=%d", fpcDefId_);
        // Checked before the first server call: without a valid definition id there is no
        // structure to ask for.
        if (fpcDefId_ <= 0) quessel::raise(E_INVALIDARG);
        FormSource source;
        source.structureXml = orEmptyList([this] { return session_->getFilePlanComponentStructure(fpcDefId_); });
        if (defaultsId_ > 0) {
            trace("Going to fetch defaults, ID=%d", defaultsId_);
            defaultsXml_ = orEmptyList([this] { return session_->getDefaultImageById(defaultsId_); });
            source.defaultsXml = defaultsXml_;
        }
        if (profileId_ > 0)
            source.profileXml = orEmptyList([this] { return session_->getProfileImageById(profileId_); });
        // The document is made once and kept. Later rebuilds load the new structure into it, and
        // haveProfileDoc_ tells SaveProfileData and GetProfileXML that it exists.
        if (!haveProfileDoc_) {
            profileDoc_ = CreateXmlDocument(host_);
            haveProfileDoc_ = true;
        }
        FillValues fill;
        // With no callback set, fill stays an empty function, which planForm tests and skips.
        if (fill_)
            fill = [this](std::string& xml) {
                trace("Going to invoke callback");
                return fill_(host_, session_, xml);
            };
        FormPlan plan = planForm(profileDoc_, source, fill);
        if (profileId_ > 0) trace("Going to fetch profile, ID=%d", profileId_);
        else trace("No profile is used");
        unsigned i = 0;
        for (const FieldSpec& spec : plan.fields) {
            auto row = std::make_unique<CDynWnd>(host_, session_, this, spec, i++,
                                                 spec.semiBold ? semiBoldFont_ : normalFont_);
            row->Create(label, control);
            fillSystemValues(*row);
            fields_.push_back(std::move(row));
        }
        // Thrown only after the loop, so the rows planned before the error are still on the page
        // when it is reported.
        if (plan.error) throw *plan.error;
    });

    // The button starts halfway between the label and control columns, one control height down.
    // With the label at 4 and the control at 252, it moves left by 124 and starts at 128.
    QRect button = control.translated(-(control.left() - label.left()) / 2, control.height());
    nextPage_ = new QPushButton(QString::fromStdString(text(1314)), this);
    nextPage_->setGeometry(button);
    pvo::ui::setId(nextPage_, 1047);
    nextPage_->show();
    connect(nextPage_, &QPushButton::clicked, this, [this] {
        backMode_ = false;
        sheet()->pressButton(pvo::ui::WizardButton::Next);
    });
    // Widgets made later lie on top of earlier ones, so the scroll bar is raised above the new
    // rows.
    scroll_->raise();
    trace("GenerateUI ends");
    return control;
}

// The width only grows. A path measuring 500 pixels asks for 450, and a shorter one after it
// changes nothing.
void CProfilePage::widenDropDown(const QString& path) {
    QFontMetrics fm(classification_->font());
    dropWidth_ = std::max(dropWidth_, 9 * fm.horizontalAdvance(path) / 10);
}

void CProfilePage::SelectClassification(const std::string& path, std::int32_t id) {
    const QString p = QString::fromStdString(path);
    // A path already in the box is selected where it stands, so browsing to it again adds no
    // second entry. A new path goes to the top.
    int at = pvo::ui::comboFindExact(classification_, p);
    if (at < 0) {
        classification_->insertItem(0, p);
        pvo::ui::comboSetData(classification_, 0, id);
        widenDropDown(p);
        at = 0;
    }
    classification_->setCurrentIndex(at);
    classificationId_ = id;
}

void CProfilePage::OnBrowse() {
    std::int32_t chosen = 0;
    const std::string caption = text(1305);
    // A result other than 0 leaves the current selection as it was. The wait cursor starts only
    // after this call, so it does not show while the user is choosing.
    if (Mol_ShowFilePlan(host_, session_, nullptr, caption.c_str(), eRelationSource, static_cast<eActionType>(1), -1,
                         fpcDefId_, true, &chosen, true) != 0)
        return;
    pvo::ui::WaitCursor wait;
    underHandlers([&] {
        std::string path = orEmptyText([&] { return session_->getFullPathById(chosen, -1); });
        SelectClassification(path, chosen);
    });
}

// Offers a stored id only if its path can be read and the user's permissions there allow this
// record type. Each id costs up to two server calls. The box is emptied first, so a list that
// cannot be read leaves it empty.
void CProfilePage::loadRecentList(const std::string& section, const std::string& entry) {
    recentSection_ = section;
    recentEntry_ = entry;
    // Set before the stored list is read, so a choice made on this page can be saved even when
    // there was no list yet.
    recentLoaded_ = true;
    classification_->clear();
    std::optional<RecentIds> stored;
    try {
        stored = RecentIds::parse(profile().getString(section, entry));
    } catch (...) {
        return;
    }
    if (!stored) return;
    pvo::xml::Document doc = CreateXmlDocument(host_);
    for (std::int32_t id : stored->ids) {
        if (id == 0) continue;
        try {
            std::string path;
            try {
                path = session_->getFullPathById(id, -1);
            } catch (...) {
                continue;
            }
            if (path.empty()) continue;
            doc.loadXML(orEmptyList([&] { return session_->getEffectiveUserPermissionsList(id); }));
            if (!doc.documentElement()) continue;
            for (const Node& row : listRows(doc)) {
                if (!row.hasAttribute("FlPlnCmpntDefID") || !row.hasAttribute("FlPlnCmpntActnMsk")) continue;
                // The row must be for this record type and have bit 0 of its action mask set: a
                // mask of 3 passes, a mask of 2 does not. The first such row is enough, and the
                // break below keeps the path from being added twice.
                if (decimalOr0(row.getAttribute("FlPlnCmpntDefID")) != fpcDefId_ ||
                    (decimalOr0(row.getAttribute("FlPlnCmpntActnMsk")) & 1) == 0)
                    continue;
                int at = pvo::ui::comboAdd(classification_, QString::fromStdString(path), false);
                pvo::ui::comboSetData(classification_, at, id);
                widenDropDown(QString::fromStdString(path));
                break;
            }
        } catch (const ComError&) {
            // A ComError costs only this id. Any other exception ends the loop, and the entries
            // added so far stay.
            continue;
        } catch (...) {
            break;
        }
    }
    // Qt selects the first item added to an empty box. Clearing that makes the user choose, since
    // SaveProfileData takes -1 as no classification.
    classification_->setCurrentIndex(-1);
}

void CProfilePage::saveRecentList() {
    if (!recentLoaded_ || classification_->currentIndex() < 0) return;
    try {
        const std::int32_t id = pvo::ui::comboData(classification_, classification_->currentIndex());
        // The stored list is read again instead of being rebuilt from the box, so ids that
        // loadRecentList left out, for lack of permission for example, keep their places. If
        // nothing can be read, the list starts from zeros.
        RecentIds ids = RecentIds::parse(profile().getString(recentSection_, recentEntry_)).value_or(RecentIds{});
        ids.choose(id);
        profile().set(recentSection_, recentEntry_, ids.text());
    } catch (const std::exception& e) {
        // A failure is only logged, so it does not stop the page from closing.
        debugLine(std::string("KvTools: CProfilePage::OnDestroy(), recently used list not saved: ") + e.what() + "\n");
    }
}

void CProfilePage::onDestroy() {
    saveRecentList();
    clearForm();
    // Reset after the save, so nothing more is stored until loadRecentList has run again.
    recentLoaded_ = false;
}

// The Back button has two meanings. With backMode_ false, as the change-type button sets it, 0
// lets the sheet go back. Otherwise Back runs the auto-classification, which clears the selection
// first, so an index of 0 or more afterwards means a classification was found and the wizard can
// finish. -1 keeps the sheet on this page.
int CProfilePage::onWizardBack() {
    if (!backMode_) {
        backMode_ = true;
        return 0;
    }
    OnBtnAutoClassify();
    if (classification_->currentIndex() >= 0) sheet()->pressButton(pvo::ui::WizardButton::Finish);
    return -1;
}

bool CProfilePage::onWizardFinish() {
    trace("Declare is clicked");
    return SaveProfileData(false);
}

void CProfilePage::onHelp() { ShowContextHelp(1); }

namespace {

// The components filed under a parent; a list that cannot be read is an error of the save, not a free name.
std::string targetsOf(Qvrinterfaces* session, std::int32_t componentId) {
    try {
        return session->getTargetList(0, componentId, 0, 0);
    } catch (const QvrError& e) {
        throw ComError(E_FAIL, e.text());
    }
}

// If "Plan" is taken, "Plan (2)" is tried, then "Plan (3)", up to "Plan (9999)". The result is
// empty when all of them are taken, and each try may cost a call to the engine.
std::string firstFreeCounter(const std::string& name, const std::function<bool(const std::string&)>& taken) {
    for (int n = 2; n < 10000; ++n) {
        std::string candidate = name + " (" + std::to_string(n) + ")";
        if (!taken(candidate)) return candidate;
    }
    return {};
}

}  // namespace

// Whether a name is taken under a parent. The engine is asked for the one name by its path under
// the parent, so a folder of many thousands costs what a small one does; a parent without a path
// or a name that a path cannot carry falls back to the parent's whole list, read once.
class CProfilePage::NameProbe {
public:
    NameProbe(Qvrinterfaces* session, std::int32_t parent) : session_(session), parent_(parent) {
        try {
            delimiter_ = session_->getEngineConfigValue("sysFullPathLevelDelimiter", 0);
            // path_ stays empty when there is no delimiter or the engine reports an error, and an
            // empty path_ is what sends each later question to the list.
            if (!delimiter_.empty()) path_ = session_->getFullPathById(parent_, -1);
        } catch (const QvrError&) {
            path_.clear();
        }
    }
    bool operator()(const std::string& name) {
        // A name containing the delimiter would be read as a deeper level: with "/" as delimiter,
        // "A/B" would ask for B inside A.
        if (path_.empty() || name.empty() || name.find(delimiter_) != std::string::npos) {
            if (!listed_) listed_ = namesIn(targetsOf(session_, parent_));
            return listed_->count(name) > 0;
        }
        try {
            session_->getFilePlanComponentIdByFullPath(path_ + delimiter_ + name);
            return true;
        } catch (const QvrFault& e) {
            // Only this code means the name is free. Other errors are thrown on, so a failed
            // question is not taken for a free name.
            if (e.code() == kUnknownPath) return false;
            throw ComError(E_FAIL, e.text());
        } catch (const QvrError& e) {
            throw ComError(E_FAIL, e.text());
        }
    }

private:
    static constexpr int kUnknownPath = 1102;
    Qvrinterfaces* session_;
    std::int32_t parent_;
    std::string delimiter_, path_;
    std::optional<std::set<std::string>> listed_;
};

bool CProfilePage::IsComponentNameFree(const std::string& name, std::int32_t componentId) {
    return !NameProbe(session_, componentId)(name);
}

std::string CProfilePage::FreeProposedName(const std::string& name, std::int32_t componentId) {
    NameProbe taken(session_, componentId);
    // std::ref makes the function work on this probe and its cached list; passing the probe itself
    // would copy both.
    return firstFreeCounter(name, std::ref(taken));
}

// A name the page proposed (the caller's or the defaults' value, left as it stood) that is taken
// in the chosen folder becomes the first free "name (n)", as two filings in one second need; a
// name the user typed stays the user's to change.
bool CProfilePage::takeFreeProposedName(const std::string& name, NameProbe& taken) {
    auto row = std::find_if(fields_.begin(), fields_.end(), [](const auto& r) { return r->number() == -1; });
    // A value that differs from the initial one was changed on the page, so it is left for the
    // user to correct.
    if (name.empty() || row == fields_.end() || (*row)->GetValue() != (*row)->initialValue()) return false;
    const std::string free = firstFreeCounter(name, std::ref(taken));
    if (free.empty()) return false;
    (*row)->setText(free);
    // A length limit, for example, may cut the counter off, so the text is read back and checked
    // before it is accepted.
    if ((*row)->GetValue() != free || !(*row)->IsValueValid()) {
        (*row)->setText(name);  // the control cannot hold it: the user decides
        return false;
    }
    // SaveProfileData wrote the taken name into the document before checking it, so the values are
    // written again to bring the document in line with the form.
    std::vector<FormValue> values;
    for (const auto& r : fields_) values.push_back({r->number(), r->GetValue()});
    writeProfileValues(profileDoc_, values);
    return true;
}

// Checks the rows first and stops at the first bad one with the focus on it, before the document
// is touched. Auto-classification skips the classification and name checks, because no folder is
// chosen at that point.
bool CProfilePage::SaveProfileData(bool autoClassify) {
    for (const auto& row : fields_) {
        if (!row->IsValueValid()) {
            message(this, textWith(3904, row->caption()));
            if (row->input()) row->input()->setFocus();
            return false;
        }
        // The profile is XML: a typed character it cannot hold would leave it empty.
        if (pvo::xml::firstNonXmlCharacter(pvo::xml::makeValidUtf8(row->GetValue()))) {
            message(this, textWith(3906, row->caption()));
            if (row->input()) row->input()->setFocus();
            return false;
        }
        if (row->isRequired() && row->GetValue().empty()) {
            message(this, textWith(3905, row->caption()));
            if (row->input()) row->input()->setFocus();
            return false;
        }
    }
    if (!autoClassify && classification_->currentIndex() < 0) {
        message(this, textWith(3905, text(1324)));
        classification_->setFocus();
        return false;
    }
    // Every error from here on fails the save: a Finish must not end the
    // wizard with checks left undone.
    bool ok = false;
    underHandlers([&] {
        if (!haveProfileDoc_) quessel::raise(E_POINTER);
        if (!profileDoc_.documentElement()) {
            message(this, text(3908));  // a Declare that does nothing would leave the user guessing
            return;
        }
        std::vector<FormValue> values;
        for (const auto& row : fields_) values.push_back({row->number(), row->GetValue()});
        // Has to come before the checks below: vitalRecordComplete and rowText read the document,
        // not the controls.
        writeProfileValues(profileDoc_, values);
        if (!vitalRecordComplete(profileDoc_)) {
            message(this, text(3901));
            return;
        }
        if (!autoClassify) {
            const std::int32_t parent = pvo::ui::comboData(classification_, classification_->currentIndex());
            const std::string name = rowText(profileDoc_, -1);
            NameProbe taken(session_, parent);
            // The same probe serves both calls, so a parent list read for the first question is
            // reused for the counters. A successful rename has already updated the document, and
            // the save goes on.
            if (taken(name) && !takeFreeProposedName(name, taken)) {
                message(this, textWith(3902, name));
                return;
            }
        }
        // Reached only when no check has returned and nothing has thrown, so false is the outcome
        // of every other path.
        ok = true;
    });
    return ok;
}

// Gives the profile as last written by SaveProfileData, not what the controls hold now. Empty when
// the document was not made or has no root.
std::string CProfilePage::GetProfileXML() const {
    return haveProfileDoc_ && profileDoc_.documentElement() ? profileDoc_.xml() : std::string();
}

void CProfilePage::OnBtnAutoClassify() {
    trace("AutoClassify is clicked");
    classification_->setCurrentIndex(-1);
    // The request is built from the document, so the form has to be written into it first. If a
    // check fails, the user has been told and no request is sent.
    if (!SaveProfileData(true)) return;
    debugLine("KvTools: CProfilePage::OnBtnAutoClassify(), calling GetProfileXML()...\n");
    const std::string request = autoClassifyRequest(GetProfileXML(), fpcDefId_);
    debugLine("KvTools: CProfilePage::OnBtnAutoClassify(), calling AutoClassify()...\n");
    const std::string answer = orEmptyText(
        [&] { return session_->getAutoClassifyString("tallumo/ejb/business/AutoClassifyEngineEJB", request); });
    underHandlers([&] {
        pvo::xml::Document doc = CreateXmlDocument(host_);
        doc.loadXML(answer);
        std::vector<Node> rows = doc.documentElement() ? listRows(doc) : std::vector<Node>{};
        if (rows.empty()) {
            message(this, text(3912));
            return;
        }
        // A single hit is taken over without asking; the dialog opens only when there is a choice
        // to make.
        if (rows.size() == 1) {
            const Node& r = rows.front();
            column(r, "RuleWeight");
            column(r, "RelevenceRanking");
            SelectClassification(column(r, "PrimaryFullPath"), intColumn(r, "FlPlnCmpntID"));
            return;
        }
        // The dialog is made once and reused, so the results of the previous run are cleared
        // before new ones go in.
        if (!autoDlg_) {
            debugLine("KvTools: CProfilePage::OnBtnAutoClassify(), creating CAutoClassifyDlg()...\n");
            autoDlg_ = std::make_unique<CAutoClassifyDlg>(this);
        }
        autoDlg_->ClearResults();
        for (const Node& r : rows) {
            std::string path = column(r, "PrimaryFullPath"), weight = column(r, "RuleWeight"),
                        ranking = column(r, "RelevenceRanking");
            std::int32_t id = intColumn(r, "FlPlnCmpntID");
            debugLine("KvTools: CProfilePage::OnBtnAutoClassify(), calling AddResults()...\n");
            autoDlg_->AddResults(path, weight, ranking, id);
        }
        debugLine("KvTools: CProfilePage::OnBtnAutoClassify(), calling ShowWindow()...\n");
        // The chosen row comes back through SelectClassification while the dialog runs, so
        // onWizardBack can look at the selection afterwards.
        autoDlg_->runModal();
        debugLine("KvTools: CProfilePage::OnBtnAutoClassify(), ShowWindow() returned.\n");
    });
}

CAutoClassifyDlg::CAutoClassifyDlg(CProfilePage* page) : Dialog(page, "AutoClassifyDlg"), page_(page) {}

void CAutoClassifyDlg::AddResults(const std::string& path, const std::string& weight, const std::string& ranking,
                                  std::int32_t id) {
    debugLine("KvTools: CAutoClassifyDlg::AddResults(), inserting items into list control.\n");
    // The first ten results are kept and further ones are dropped.
    if (rows_.size() >= 10) return;
    rows_.push_back({path, weight, ranking, std::to_string(id)});
    // Before the dialog is first shown there is no list widget; the rows wait in rows_ until
    // onInitDialog fills the list.
    if (list_) FillResultList();
}

void CAutoClassifyDlg::ClearResults() {
    rows_.clear();
    if (list_) list_->clear();
}

void CAutoClassifyDlg::onInitDialog() {
    setWindowTitle(QString::fromStdString(text(1301)));
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    pvo::ui::setId(list_, 1037);
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHeaderLabels({QString::fromStdString(text(1324)), QString::fromStdString(text(1335)),
                            QString::fromStdString(text(1336)), QString::fromStdString(text(1337))});
    list_->setColumnWidth(0, 240);
    list_->setColumnWidth(1, 75);
    list_->setColumnWidth(2, 70);
    list_->setColumnHidden(3, true);  // the id column
    list_->setMinimumSize(dluX(260), dluY(125));
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    auto make = [&](int id, unsigned textId) {
        auto* b = new QPushButton(QString::fromStdString(text(textId)), this);
        pvo::ui::setId(b, id);
        // Restricts the automatic default to OK, so Enter does not press Cancel or Help just
        // because it has the focus.
        b->setAutoDefault(id == pvo::ui::IDOK);
        buttons->addWidget(b);
        return b;
    };
    connect(make(pvo::ui::IDOK, 1001), &QPushButton::clicked, this, [this] { OnOK(); });
    connect(make(pvo::ui::IDCANCEL, 1002), &QPushButton::clicked, this, [this] { reject(); });
    connect(make(1049, 1003), &QPushButton::clicked, this, [] { ShowContextHelp(4); });
    layout->addLayout(buttons);
    FillResultList();
}

// Rebuilds the whole list from rows_, so calling it after each added row creates no duplicates.
void CAutoClassifyDlg::FillResultList() {
    list_->clear();
    for (const Row& r : rows_)
        new QTreeWidgetItem(list_, {QString::fromStdString(r.path), QString::fromStdString(r.weight),
                                    QString::fromStdString(r.ranking), QString::fromStdString(r.id)});
    for (int c = 1; c <= 2; ++c)
        for (int i = 0; i < list_->topLevelItemCount(); ++i)
            list_->topLevelItem(i)->setTextAlignment(c, Qt::AlignCenter);
}

void CAutoClassifyDlg::OnOK() {
    QTreeWidgetItem* item = list_->currentItem();
    // With no row selected, OK closes the dialog and leaves the page without a classification. The
    // id is read back from the hidden fourth column.
    if (item && item->isSelected())
        page_->SelectClassification(item->text(0).toStdString(), decimalOr0(item->text(3).toStdString()));
    done(pvo::ui::IDOK);
}

}  // namespace quessel
