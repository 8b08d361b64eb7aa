/*
 * Builds a data-entry form at run time from two XML documents: a record type's fields and a
 * profile that selects, places and captions them. Load() puts a time limit and a progress window
 * round build(), which clears the previous form, lays out the top rows, reads the data, makes the
 * counted text and combo boxes, places the field rows and calls complete() for the buttons, size
 * and scrolling. Positions are kept in twips in a widget property, and later positions are
 * computed from it. Steps wrapped in attempt() may fail without stopping the build, so the form
 * can come up with rows missing.
 */
#include "emailprofile/form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

#include "emailprofile/picklist.h"
#include "emailprofile/valuelists.h"
#include "emailprofile/vb.h"
#include "platform/com/comerror.h"
#include "platform/soap/http.h"
#include "platform/ui/progress.h"
#include "platform/ui/ui.h"
#include "platform/yarrow/yarrow.h"

namespace mabrick {

namespace {

// A twip is 1/1440 inch, so this stands for 96 pixels to the inch whatever the screen's own
// density.
constexpr double kTwipsPerPixel = 15.0;
constexpr int kComboHeight = 360;  // the height a drop-down list takes on its own
constexpr int kListHeight = 1500;  // the default height of a new list box

// The construction's rule: a statement that fails is skipped, nothing shown.
template <class F>
void attempt(F&& f) {
    // What f did before it threw stays done, and a variable it had not yet assigned keeps its old
    // value. Callers therefore set a usable default first, such as a mask of 0 or a match of
    // false.
    try {
        f();
    } catch (const std::exception&) {}
    pvo::com::clearErrorInfo();
}

// complete() disables these columns whatever their mask or the profile says.
bool isSystemColumn(const std::string& c) {
    for (const char* s : {"FlPlnCmpntCrtDt", "FlPlnCmpntID", "AccCtrlPlcyOwnerID", "AccCtrlPlcyID", "FlPlnCmpntDefID"})
        if (c == s) return true;
    return false;
}

// Keeps the low 16 bits and does not limit the value: 40000 comes back as -25536.
std::int16_t clamp16(long v) { return static_cast<std::int16_t>(v); }

}  // namespace

// Rounds to the nearest pixel, so the way back is not exact: 100 twips give 7 pixels, and those
// give 105 twips. Positions are therefore computed from the stored twips and not from a widget's
// geometry.
int Px(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }
int Twips(int pixels) { return static_cast<int>(pixels * kTwipsPerPixel); }

ProfileForm::ProfileForm() : pvo::ui::Dialog(nullptr, "frmProfile") {
    setWindowTitle("Wendra Profile: ");
    mapping_ = ReadFieldMapping(ComponentDirectory());
    loadTimeout = mapping_.loadTimeout;
    frame_ = new QWidget(this);
    frame_->setObjectName("ContainerFrame");
    scroll_ = new QScrollBar(Qt::Vertical, this);
    scroll_->setObjectName("VScrollBar");
    scroll_->hide();
    place(frame_, 0, 0, 12000, 8000);
    place(scroll_, 11900, 0, 250, 8000);
    scrollMin_ = 0;
    // Element 0 of each array lives as long as the form. clearRunTimeControls() only takes it out
    // of the frame, and build() adds the elements from 1 up.
    ctlText.push_back(new QLineEdit(this));
    ctlText[0]->setObjectName("ctlText");
    ctlText[0]->hide();
    ctlCombo.push_back(new QComboBox(this));
    ctlCombo[0]->setObjectName("ctlCombo");
    ctlCombo[0]->hide();
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int v) { onScroll(v); });
}

ProfileForm::~ProfileForm() = default;

void ProfileForm::setCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
    // The first caption starts the load, so the session, the record type and the mail inputs must
    // be set before it. The flag is set ahead of Load() so that a call arriving during the load
    // does not start a second one.
    if (!loaded_) {
        loaded_ = true;
        Load();
    }
}

void ProfileForm::place(QWidget* w, int left, int top, int width, int height) {
    // The property is the true position and the geometry its rounded copy, so moving a widget
    // without place() would leave later calculations with the old one. Width and height are at
    // least one pixel, which keeps thin lines visible.
    w->setProperty("twips", QRect(left, top, width, height));
    w->setGeometry(Px(left), Px(top), std::max(1, Px(width)), std::max(1, Px(height)));
}

// A widget that was never placed gives an empty rectangle at 0,0. Right edges are computed as
// left() + width(), because QRect::right() is one less than that.
QRect ProfileForm::twipsOf(const QWidget* w) const { return w->property("twips").toRect(); }

QFrame* ProfileForm::makeLine(const char* name, int x1, int x2, int y) {
    auto* line = new QFrame(frame_);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    place(line, x1, y, x2 - x1, 15);
    // Qt does not show a child added to a parent that is already on screen, so after a rebuild the
    // line would be missing without this. The buttons, labels and fields call show() for the same
    // reason.
    line->show();
    return line;
}

QPushButton* ProfileForm::makeButton(const char* name, const char* caption, int left, int top, int width) {
    auto* b = new QPushButton(caption, frame_);
    b->setObjectName(name);
    // In a dialog a push button is an auto-default by default, and Enter in a text box could then
    // press it.
    b->setAutoDefault(false);
    place(b, left, top, width, 400);
    b->show();
    return b;
}

void ProfileForm::clearRunTimeControls() {
    // Elements 1 and up of the arrays and everything made at run time go;
    // elements 0 go back to the form, hidden and empty.
    for (std::size_t i = 1; i < ctlText.size(); ++i) delete ctlText[i];
    for (std::size_t i = 1; i < ctlCombo.size(); ++i) delete ctlCombo[i];
    ctlText.resize(1);
    ctlCombo.resize(1);
    // Has to happen before the frame's children are deleted: an element 0 still inside the frame
    // would be deleted with them, while the arrays go on pointing to it.
    for (QWidget* w : {static_cast<QWidget*>(ctlText[0]), static_cast<QWidget*>(ctlCombo[0])}) {
        w->hide();
        w->setParent(this);
        w->setProperty("Tag", QString());
    }
    for (QObject* child : frame_->children())
        if (auto* w = qobject_cast<QWidget*>(child)) delete w;
    objContainers.clear();
    ctlProfileCombo = ctlDefaultCombo = nullptr;
    ctlLastLabel = nullptr;
    ctlLastLine = nullptr;
    ctlTextClassification = nullptr;
    ctlFind = ctlAutoClassify = ctlOK = ctlCancel = nullptr;
}

// The ids given here count only after a first build, because while bFirstLoad is set build()
// replaces them with the user's defaults.
void ProfileForm::Reload(const tolvane::Variant& profileId, const tolvane::Variant& defaultId) {
    lProfileID = profileId;
    lDefaultID = defaultId;
    Load();
}

void ProfileForm::Load() {
    // The load's calls share one bound, and a person sees that it runs and may stop it.
    pvo::ui::ProgressDialog progress(isVisible() ? this : nullptr, "ProfileLoad", windowTitle(),
                                     QString::fromStdString(PvoLoadString(3200)),
                                     QString::fromStdString(PvoLoadString(1002)));
    {
        // One deadline covers the whole build, not each call. A timeout of 0 or less counts as one
        // second.
        pvo::soap::ExchangeBound bound(
            pvo::soap::ExchangeBound::Clock::now() + std::chrono::seconds(std::max(1, loadTimeout)),
            [&progress] { return progress.tick(); });
        build();
        progress.finish();
        // Whatever was read before the cut, the form would miss what came after it.
        if (bound.cut() == pvo::soap::ExchangeBound::Cut::Deadline) {
            // Written after build(), which sets buildFailure_ itself from the loaded data. Only
            // the first %s is filled in, and a text without one is used as it stands.
            std::string message = PvoLoadString(3201);
            if (auto at = message.find("%s"); at != std::string::npos)
                message.replace(at, 2, std::to_string(loadTimeout));
            buildFailure_ = message;
        } else if (bound.cut() == pvo::soap::ExchangeBound::Cut::Stopped || progress.cancelled()) {
            buildFailure_ = PvoLoadString(3202);
        }
    }
}

void ProfileForm::build() {
    clearRunTimeControls();
    objDatadictionary = ControllerKeys();
    // Asked for in the first build only; later builds keep the ids already set, which is what lets
    // Reload() choose them.
    if (bFirstLoad) {
        lProfileID = GetUserDefaultProfile(strSession, lFilePlanComponentDefinitionID, objDatadictionary);
        lDefaultID = GetUserDefaultDefault(strSession, lFilePlanComponentDefinitionID, objDatadictionary);
        bFirstLoad = false;
    }
    bOK = false;
    strResultXml.clear();
    // Comes before the data is read, because it sets the profile or default id to 0 when its list
    // is empty. The field rows are also placed relative to the classification box it makes.
    buildTopControls();

    MailContext mail;
    mail.mail = objMailItem;
    mail.bSend = bSend;
    mail.bAttachment = bAttachment;
    mail.timeZone = strTimeZone;
    mail.mapping = mapping_;
    mail.now = vb::Now();
    ProfileData data;
    attempt([&] {
        data = LoadProfileData(strSession, lFilePlanComponentDefinitionID, lDefaultID, lProfileID, mail,
                               objDatadictionary);
    });
    objStructureXml = data.structure;
    objProfileXml = data.profile;
    buildFailure_ = data.failure;
    if (!data.structureLoaded) {
        // Most often a record type the server does not know: the user reads which one.
        std::string type;
        // An id that is no number leaves the type blank in the message. The build still goes on,
        // so the user gets a form with its buttons.
        attempt([&] { type = std::to_string(vb::Lng(lFilePlanComponentDefinitionID)); });
        buildFailure_ = "The record type " + type + " has no profile form:\n" + buildFailure_;
    }

    // The text and combo elements the rows need; element 0 exists already.
    FieldCounts n = data.counts;
    // With three text fields elements 1 and 2 are made, with one or none nothing. The count has to
    // agree with the kinds buildFieldRow() finds, since it drops a text or combo field that has no
    // element waiting.
    for (int i = 1; i < n.texts; ++i) {
        auto* t = new QLineEdit(this);
        t->setObjectName("ctlText");
        t->hide();
        ctlText.push_back(t);
    }
    for (int i = 1; i < n.combos; ++i) {
        auto* c = new QComboBox(this);
        c->setObjectName("ctlCombo");
        c->hide();
        ctlCombo.push_back(c);
    }
    // List number i and combo number i share container i, one for its button and the other for its
    // check box, so the larger count decides. Two lists and five combos give six containers, 0 to
    // 5.
    if (n.lists != 0 || n.combos != 0)
        for (int i = 0; i <= std::max(n.lists, n.combos); ++i)
            objContainers.push_back(std::make_unique<ControlContainer>(this));
    // Counts the fields placed so far by kind; buildFieldRow() takes each count as the index of
    // the next element.
    FieldCounts running;
    // Stays true if the id cannot be read, so only an id that is readably 0 lays out all the
    // fields.
    bool profileInForce = true;
    attempt([&] { profileInForce = vb::Lng(lProfileID) != 0; });
    if (profileInForce) attempt([&] { buildProfileLayout(running); });
    else attempt([&] { buildAllFields(running); });
    // Not wrapped in attempt(), and run even when the rows failed, since it makes OK and Cancel.
    complete();
}

void ProfileForm::buildTopControls() {
    ctlProfileCombo = new QComboBox(frame_);
    ctlProfileCombo->setObjectName("ctlProfileCombo");
    ctlProfileCombo->hide();
    ctlDefaultCombo = new QComboBox(frame_);
    ctlDefaultCombo->setObjectName("ctlDefaultCombo");
    ctlDefaultCombo->hide();
    attempt([&] {
        FillProfileAndDefaultLists(strSession, lFilePlanComponentDefinitionID, ctlProfileCombo, ctlDefaultCombo,
                                   objDatadictionary);
    });
    const bool firstRun = !isVisible();
    const bool profileRow = ctlProfileCombo->count() > 0;
    if (!profileRow) {
        // With no profile to choose none is in force, and this 0 makes build() lay out all the
        // fields.
        lProfileID = tolvane::Variant::i2(0);
    } else {
        ctlLastLabel = new QLabel("Profile", frame_);
        ctlLastLabel->setObjectName("Profile");
        place(ctlLastLabel, 100, 100, 3000, 350);
        ctlLastLabel->show();
        place(ctlProfileCombo, 3150, 100, 5000, kComboHeight);
        ctlProfileCombo->show();
        QPushButton* apply = makeButton("ctlProfileApply", "Apply", 8350, 100, 1500);
        // Queued: the rebuild removes the button that was clicked.
        connect(
            apply, &QPushButton::clicked, this, [this] { OnApply(true); }, Qt::QueuedConnection);
        SelectEntry(ctlProfileCombo, lProfileID, firstRun);
    }
    // A single default leaves nothing to choose: it is selected below, but no row is shown for it.
    const bool defaultRow = ctlDefaultCombo->count() > 1;
    if (ctlDefaultCombo->count() == 0) {
        lDefaultID = tolvane::Variant::i2(0);
    } else {
        if (defaultRow) {
            const int top = profileRow ? 100 + kComboHeight + 250 : 100;
            ctlLastLabel = new QLabel("Defaults", frame_);
            ctlLastLabel->setObjectName("Default");
            place(ctlLastLabel, 100, top, 3000, 350);
            ctlLastLabel->show();
            place(ctlDefaultCombo, 3150, top, 5000, kComboHeight);
            ctlDefaultCombo->show();
            QPushButton* apply = makeButton("ctlDefaultApply", "Apply", 8350, top, 1500);
            connect(
                apply, &QPushButton::clicked, this, [this] { OnApply(false); }, Qt::QueuedConnection);
        }
        SelectEntry(ctlDefaultCombo, lDefaultID, firstRun);
    }
    // The line goes under the lower of the rows shown, and there is none when neither is. Its
    // right end, 3150 + 5000 + 3500, is 11650, the same as that of the line under the
    // classification.
    QComboBox* lineAfter = defaultRow ? ctlDefaultCombo : profileRow ? ctlProfileCombo : nullptr;
    if (lineAfter != nullptr) {
        const QRect c = twipsOf(lineAfter), l = twipsOf(ctlLastLabel);
        ctlLastLine = makeLine("Line0", 50, c.left() + c.width() + 3500, l.top() + l.height() + 100);
    }
    // The classification starts at 100 without a row above it, at 100 + 360 + 250 = 710 with one
    // and at 1320 with two.
    int top = 100;
    if (lineAfter != nullptr) {
        const QRect c = twipsOf(lineAfter);
        top = c.top() + c.height() + 250;
    }
    ctlLastLabel = new QLabel("Classification *", frame_);
    ctlLastLabel->setObjectName("Classification");
    place(ctlLastLabel, 100, top, 3000, 350);
    ctlLastLabel->show();
    ctlTextClassification = new QLineEdit(QString::fromStdString(strClassification), frame_);
    ctlTextClassification->setObjectName("ctlTextClassification");
    place(ctlTextClassification, 3150, top, 5000, 400);
    ctlTextClassification->show();
    ctlAutoClassify = makeButton("ctlAutoClassify", "Auto Classify", 8350, top, 1500);
    ctlFind = makeButton("ctlFind", "Browse", 10050, top, 1500);
    connect(ctlAutoClassify, &QPushButton::clicked, this, [this] { OnAutoClassify(); });
    connect(ctlFind, &QPushButton::clicked, this, [this] { OnBrowse(); });
    ctlLastLine = makeLine("Line1", 50, 10050 + 1500 + 100, top + 350 + 150);
}

void ProfileForm::buildFieldRow(pvo::xml::Node field, FieldCounts& n, int top, const RowCaption& rowCaption) {
    const std::string column = field.getAttribute("FlPlnCmpntAttrDefColNm");
    // Bit 1 makes the field mandatory and bit 4 read-only, so 5 means both. A mask that is no
    // number counts as 0, an optional field open for entry.
    int mask = 0;
    attempt([&] { mask = vb::Int(field.getAttribute("AttrCntrlMsk")); });
    const bool mandatory = (mask & 1) != 0, readOnly = (mask & 4) != 0;
    const FieldKind kind = KindOf(field);
    const QString tag = QString::fromStdString(field.xml());
    int number = 0;
    attempt([&] { number = vb::Lng(field.getAttribute("FlPlnCmpntAttrDefNo")); });
    std::string display;
    if (kind == FieldKind::List) {
        // The values are wrapped in one root element because several side by side would not parse
        // as a document when the list box is filled below.
        display = "<l>";
        for (pvo::xml::Node v = field.firstChild(); v; v = v.nextSibling())
            if (v.type() == pvo::xml::NodeType::Element) display += v.xml();
        display += "</l>";
    } else if (kind == FieldKind::Combo && IsBuiltInList(number)) {
        attempt([&] { display = DisplayText(strSession, number, field.text(), objDatadictionary); });
    } else {
        display = field.text();
    }

    // The label; a profile's entry gives its caption and may make the field mandatory.
    std::string caption;
    // A profile entry without a display name keeps the field's own caption.
    const std::string name =
        rowCaption.displayName.empty() ? field.getAttribute("FlPlnCmpntAttrDefCapt") : rowCaption.displayName;
    if (!rowCaption.fromProfile) {
        caption = field.getAttribute("FlPlnCmpntAttrDefCapt") + (mandatory ? " *" : "");
    } else if (mandatory) {
        caption = name + " *";
    } else if (rowCaption.style == 1) {
        caption = name + " *";
        // readOnly was worked out from the old mask, so a field whose 4 becomes 1 here still gets
        // a disabled widget.
        field.setAttribute("AttrCntrlMsk", "1");  // the whole mask: required from here on
    } else {
        caption = name;
    }
    // Style 2 can only add read-only; it does not lift a read-only mask.
    const bool styleReadOnly = rowCaption.fromProfile && rowCaption.style == 2;
    ctlLastLabel = new QLabel(QString::fromStdString(caption), frame_);
    ctlLastLabel->setObjectName(QString::fromStdString(column + "Label"));
    place(ctlLastLabel, 100, top, 3000, 350);
    ctlLastLabel->show();

    const QRect l = twipsOf(ctlLastLabel);
    // 100 + 3000 + 50 gives 3150, the same left edge as the boxes in the top rows.
    const int left = l.left() + l.width() + 50;
    const std::optional<std::string> pickList = field.attribute("PckLstID");
    const QString accessible = QString::fromStdString(column);
    switch (kind) {
        case FieldKind::Check: {
            auto* box = new QCheckBox(frame_);
            box->setObjectName(accessible);
            box->setAccessibleName(accessible);
            place(box, left, top, 5000, 400);
            box->show();
            box->setEnabled(!readOnly && !styleReadOnly);
            // An empty value is unchecked without asking TruthOf().
            box->setChecked(!display.empty() && TruthOf(display));
            box->setProperty("Tag", tag);
            ++n.checks;
            break;
        }
        case FieldKind::List: {
            auto* list = new QListWidget(frame_);
            list->setObjectName(accessible);
            list->setAccessibleName(accessible);
            place(list, left, top, 5000, kListHeight);
            list->show();
            list->setEnabled(!readOnly && !styleReadOnly);
            pvo::xml::Document values;
            if (values.loadXML(display))
                for (pvo::xml::Node v = values.documentElement().firstChild(); v; v = v.nextSibling())
                    list->addItem(ShownText(v.text()));
            list->setProperty("Tag", tag);
            QPushButton* b =
                makeButton(("ctlButton" + std::to_string(n.lists)).c_str(), "...", left + 5000 + 200, top, 300);
            // Without a pick list id the tag is empty.
            b->setProperty("Tag", pickList ? QString::fromStdString(*pickList) : QString());
            if (n.lists < static_cast<int>(objContainers.size())) objContainers[n.lists]->attachButton(b);
            ++n.lists;
            break;
        }
        case FieldKind::Combo: {
            if (n.combos >= static_cast<int>(ctlCombo.size())) return;  // the counting saw fewer
            QComboBox* combo = ctlCombo[n.combos];
            // Changing the parent hides a widget in Qt, so the show() below is needed even for one
            // that was visible.
            combo->setParent(frame_);
            combo->setAccessibleName(accessible);
            place(combo, left, top, 5000, kComboHeight);
            combo->show();
            combo->setEnabled(!readOnly && !styleReadOnly);
            // Element 0 is used again after a rebuild, and clearRunTimeControls() does not remove
            // its entries, so the old ones go here.
            combo->clear();
            // Stays false for built-in lists and when the filling fails, so neither gets the
            // full-list check box.
            bool own = false;
            if (IsBuiltInList(number)) attempt([&] { FillBuiltInList(strSession, number, combo, objDatadictionary); });
            else
                attempt([&] {
                    own = FillPickList(strSession, tolvane::Variant::text(pickList.value_or("")), combo,
                                       objDatadictionary);
                });
            // A stored or default value the list does not offer (another user's entry, an id no
            // row names) stays shown and chosen, so OK keeps it; a built-in list's id shows as such.
            if (IsBuiltInList(number)) {
                // For a stored 42 without a display text, "42" is shown and kept with the id 42.
                // If the field's text is no number either, the display text is used as it is, with
                // id 0.
                std::optional<std::int32_t> id;
                attempt([&] { id = vb::Lng(field.text()); });
                ChooseOrKeep(combo, display.empty() && id ? field.text() : display, id.value_or(0));
            } else {
                ChooseOrKeep(combo, display, 0);
            }
            combo->setProperty("Tag", tag);
            if (pickList && own) {
                auto* full = new QCheckBox("Full Pick List", frame_);
                full->setObjectName(QString::fromStdString("ctlCheckFull" + std::to_string(n.combos)));
                place(full, left + 5000 + 200, top, 5000, 400);
                full->setProperty("Tag", QString::fromStdString(*pickList));
                full->show();
                if (n.combos < static_cast<int>(objContainers.size()))
                    objContainers[n.combos]->attachCheckFull(full, combo);
            }
            ++n.combos;
            break;
        }
        case FieldKind::Text: {
            if (n.texts >= static_cast<int>(ctlText.size())) return;
            QLineEdit* text = ctlText[n.texts];
            text->setParent(frame_);
            text->setAccessibleName(accessible);
            bool enabled = !readOnly;
            if (rowCaption.fromProfile) enabled = !styleReadOnly && column != "FlPlnCmpntID" && !readOnly;
            text->setEnabled(enabled);
            place(text, left, top, 5000, 400);
            text->show();
            // No bound of the box's own (a line edit cuts at 32767 unless told): a value is shown and
            // taken whole, and OK checks a mandatory value against its field's maximum.
            const QString value = ShownText(display);
            // Must come before setText(), which cuts the text to the limit in force.
            text->setMaxLength(std::numeric_limits<int>::max());
            text->setText(value);
            text->setProperty("Tag", tag);
            ++n.texts;
            break;
        }
    }
}

void ProfileForm::buildAllFields(FieldCounts& n) {
    pvo::xml::Node fields = objStructureXml.selectSingleNode("Fields");
    // With the classification at 100 and 400 high, the rows start at 750 and follow at 1250, 1750
    // and so on.
    const QRect c = twipsOf(ctlTextClassification);
    int row = 0;
    for (pvo::xml::Node f = fields ? fields.firstChild() : pvo::xml::Node(); f; f = f.nextSibling()) {
        if (f.type() != pvo::xml::NodeType::Element) continue;
        if (IsSkippedColumn(f.getAttribute("FlPlnCmpntAttrDefColNm"))) continue;
        // Row 66 on: the row offset keeps growing past the 16-bit product.
        attempt([&] { buildFieldRow(f, n, c.top() + c.height() + 250 + 500 * row, RowCaption{}); });
        // Counted even when the row failed, which leaves a gap on the form. Skipped columns do not
        // get here and take no space.
        ++row;
    }
}

void ProfileForm::buildProfileLayout(FieldCounts& n) {
    attempt([&] { CheckVitalRecordFields(objProfileXml.xml()); });
    pvo::xml::Node entries = objProfileXml.selectSingleNode("Fields");
    pvo::xml::Node fields = objStructureXml.selectSingleNode("Fields");
    const QRect c = twipsOf(ctlTextClassification);
    for (pvo::xml::Node e = entries ? entries.firstChild() : pvo::xml::Node(); e; e = e.nextSibling()) {
        if (e.type() != pvo::xml::NodeType::Element) continue;
        attempt([&] {
            // An entry whose type cannot be read is left out, as the exception ends this entry
            // only. An unreadable order counts as 0.
            const std::int32_t type = vb::Lng(e.getAttribute("PrflCtrlTyp"));
            std::int32_t order = 0;
            attempt([&] { order = vb::Lng(e.getAttribute("PrflCtrlOrd")); });
            // The entry's order decides its row, not its place in the document. With the
            // classification at 100 and 400 high, order 0 is at 1250 and order 2 at 2250. The sum
            // is done in 64 bits, so adding 1 to the largest order does not overflow.
            const double top =
                c.top() + c.height() + 250.0 + static_cast<double>(static_cast<std::int32_t>((order + 1LL) * 500));
            const int rowTop = static_cast<int>(top);
            const QRect find = twipsOf(ctlFind);
            // Types above 2 stand for no field: 3 is a gap, 4 a line and 5 a heading. Others draw
            // nothing.
            if (type > 2) {
                const std::string n = std::to_string(order);
                if (type == 3) {
                    ctlLastLabel = new QLabel(QString(), frame_);
                    ctlLastLabel->setObjectName(QString::fromStdString("BlankLine" + n));
                    place(ctlLastLabel, 100, rowTop, 3000, 350);
                    // Hidden, but as ctlLastLabel it still moves down the point from which the
                    // next separator and complete() measure.
                    ctlLastLabel->hide();
                } else if (type == 4) {
                    // Placed from the last label and not from the entry's own order: after a label
                    // at 1250, 350 high, the line is at 1950. ctlLastLabel does not change, so a
                    // separator adds no height for what follows.
                    const QRect last = twipsOf(ctlLastLabel);
                    ctlLastLine = makeLine(("Separator" + n).c_str(), 50, find.left() + find.width() + 100,
                                           last.top() + last.height() + 350);
                } else if (type == 5) {
                    ctlLastLabel = new QLabel(QString::fromStdString(e.getAttribute("PrflCtrlDsplyNm")), frame_);
                    ctlLastLabel->setObjectName(QString::fromStdString("Header" + n));
                    // The heading is centred from the labels' left edge to the right edge of the
                    // Browse button, 100 to 11550.
                    place(ctlLastLabel, 100, rowTop, find.left() + find.width() - 100, 350);
                    ctlLastLabel->setAlignment(Qt::AlignCenter);
                    QFont font = ctlLastLabel->font();
                    font.setBold(true);
                    font.setUnderline(true);
                    ctlLastLabel->setFont(font);
                    ctlLastLabel->show();
                }
                return;
            }
            const std::int32_t wanted = vb::Lng(e.getAttribute("FlPlnCmpntAttrDefNo"));
            // The first field with the entry's number is used, and an entry without one gets no
            // row. A field whose own number cannot be read is passed over, so the search goes on.
            for (pvo::xml::Node f = fields ? fields.firstChild() : pvo::xml::Node(); f; f = f.nextSibling()) {
                if (f.type() != pvo::xml::NodeType::Element) continue;
                bool match = false;
                attempt([&] { match = vb::Lng(f.getAttribute("FlPlnCmpntAttrDefNo")) == wanted; });
                if (!match) continue;
                RowCaption caption;
                caption.fromProfile = true;
                caption.displayName = e.getAttribute("PrflCtrlDsplyNm");
                attempt([&] { caption.style = vb::Lng(e.getAttribute("PrflCtrlStyl")); });
                buildFieldRow(f, n, rowTop, caption);
                break;
            }
        });
    }
}

void ProfileForm::complete() {
    // The foot hangs from the label made last, so a profile's entries have to come in rising order
    // for it to end up below their rows.
    const QRect last = twipsOf(ctlLastLabel), find = twipsOf(ctlFind);
    const int y = last.top() + last.height() + 200;
    ctlLastLine = makeLine("Line2", 50, find.left() + find.width() + 100, y);
    ctlOK = makeButton("ctlOK", "OK", twipsOf(ctlAutoClassify).left(), y + 150, 1500);
    ctlCancel = makeButton("ctlCancel", "Cancel", find.left(), y + 150, 1500);
    connect(ctlOK, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(ctlCancel, &QPushButton::clicked, this, [this] { OnCancel(); });

    // Fit the form to its rows and to five sixths of the screen.
    const QRect ok = twipsOf(ctlOK);
    const int newWidth = find.left() + find.width() + 750;
    const int fitsHeight = ok.top() + ok.height() + 750;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A screen with 1040 usable pixels gives 15600 twips, of which 13000 may be used. Without a
    // screen the limit is not applied and the form takes the height of its rows.
    const double limitTwips = screen ? Twips(screen->availableGeometry().height()) * 5.0 / 6.0 : 0;
    const bool tooTall = screen != nullptr && limitTwips < fitsHeight;
    const int formHeight = tooTall ? static_cast<int>(limitTwips) : fitsHeight;
    resize(Px(newWidth), Px(formHeight));
    setProperty("twips", QRect(0, 0, newWidth, formHeight));
    QRect f = twipsOf(frame_);
    // At a rebuild the frame may still be scrolled: with scrollMin_ 0, a top of -600 goes back to
    // 0 before the new range is worked out from it.
    if (f.top() < 2 * scrollMin_) f.moveTop(scrollMin_);
    place(frame_, f.left(), f.top(), find.left() + find.width() + 250, ok.top() + ok.height() + 500);
    f = twipsOf(frame_);
    if (tooTall) {
        place(scroll_, find.left() + find.width() + 350, f.top(), 250, formHeight - 750);
        scroll_->show();
    } else {
        scroll_->hide();
    }

    // The scroll range, as 16-bit values; the frame ends at its laid-out top.
    scrollMin_ = f.top();
    // With the top at 0, a frame of 14000 in a form of 13000 can scroll by 1000. A form that fits
    // is 250 higher than its frame, which gives -250. A result below the minimum or beyond 16 bits
    // leaves an empty range, so nothing scrolls.
    const long max = f.height() - formHeight + 6L * f.top();
    const int maxSet = (max >= -32768 && max <= 32767 && max >= scrollMin_) ? static_cast<int>(max) : scrollMin_;
    scroll_->setRange(scrollMin_, maxSet);
    const int span = clamp16(maxSet - scrollMin_);
    // A span of 1000 gives steps of 25 and pages of 50. Below 40, or 20 for the page, the bar
    // keeps the step it had.
    if (span / 40 >= 1) scroll_->setSingleStep(static_cast<int>(std::nearbyint(span / 40.0)));
    if (span / 20 >= 1) scroll_->setPageStep(static_cast<int>(std::nearbyint(span / 20.0)));
    scroll_->setValue(scrollMin_);
    // setValue() emits nothing when the value is unchanged, so the frame is put in place by a
    // direct call.
    onScroll(scrollMin_);

    // Fields the user may not change.
    for (QObject* child : frame_->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w == nullptr) continue;
        std::string column = w->objectName().toStdString();
        // The boxes from the arrays keep the array's object name, so their column is read from the
        // field XML in their tag. The other field widgets are named after their column.
        if (column == "ctlText" || column == "ctlCombo") {
            pvo::xml::Document tag;
            if (tag.loadXML(w->property("Tag").toString().toStdString()))
                column = tag.documentElement().getAttribute("FlPlnCmpntAttrDefColNm");
        }
        // This pass only disables, so a field that is read-only by its mask or style stays so. The
        // sent date is left open only when bAttachment is set, the received date also when bSend
        // is.
        if (isSystemColumn(column)) w->setEnabled(false);
        else if (column == mapping_.sentDate) {
            if (!bAttachment) w->setEnabled(false);
        } else if (column == mapping_.receivedDate) {
            if (!bSend && !bAttachment) w->setEnabled(false);
        }
    }
    ctlTextClassification->setText(QString::fromStdString(strClassification));
}

void ProfileForm::onScroll(int value) {
    QRect f = twipsOf(frame_);
    // The frame moves against the bar: with scrollMin_ 0, a value of 600 puts its top at -600. The
    // bar is a child of the dialog and not of the frame, so it stays where it is.
    f.moveTop(clamp16(2L * scrollMin_ - value));
    place(frame_, f.left(), f.top(), f.width(), f.height());
}

}  // namespace mabrick
