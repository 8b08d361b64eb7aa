/*
 * Turns one field description into a label plus an input widget, fills the widget from server
 * lists where the field needs them, and reads it back as text. Create picks the widget, stores it
 * in input_ as a plain QWidget and then selects or sets the initial value; the later readers find
 * its real type again with qobject_cast, so a widget they do not expect yields empty text instead
 * of a failure. GetValue tests the field in nearly the same order as Create, and the two must stay
 * in step. The full-list check box refills the same widget in place, so it must not outlive it.
 */
#include "recordsui/dynwnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>

#include <limits>

#include "platform/ui/ui.h"
#include "records/qvrinterfaces.h"
#include "records/qvrlist.h"
#include "recordsui/helpers.h"
#include "trace/oxbytrace.h"

namespace quessel {

using pvo::xml::Document;
using pvo::xml::Node;

namespace {

// Create drops the required flag for these field numbers and disables their plain edit control. A
// field with one of these numbers that is shown as a list is not disabled by this test.
bool isFilledBySystem(std::int32_t n) { return n == 0 || n == -10 || n == -13 || n == -19 || n == -20 || n == -21; }

// Rows of list XML that carry the attribute; others are skipped.
template <typename Each>
void eachRowWith(Document& doc, const std::string& xml, const char* attr, Each each) {
    // The result of the load is not looked at; text that yields no document element simply gives
    // no rows.
    doc.loadXML(xml);
    if (!doc.documentElement()) return;
    for (const Node& row : listRows(doc))
        if (row.hasAttribute(attr)) each(row);
}

// Gives a row without a value something to hold in input_. No reader's cast matches a QFrame, so
// editText returns empty text for it and IsValueValid accepts it. The colour comes from the filled
// background, because NoFrame draws nothing by itself.
QFrame* grayLine(QWidget* parent, const QRect& r, int id, bool visible) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, Qt::gray);
    line->setPalette(p);
    line->setGeometry(r);
    pvo::ui::setId(line, id);
    line->setVisible(visible);
    return line;
}

}  // namespace

// For these fields GetValue hands back the number stored with the chosen entry, not its text. The
// set has to match the two branches of Create that build such combo boxes: -15 has its own, the
// other four share one.
bool isSystemList(std::int32_t n) { return n == -3 || n == -4 || n == -11 || n == -15 || n == -18; }

// One of listBox and combo is set and the other is null, which is how OnClicked knows what to
// refill. The host string and the session are kept as pointers and must outlive this object.
CFullListButton::CFullListButton(Qvrinterfaces* session, const char* host, std::int32_t pickListId,
                                 QListWidget* listBox, QComboBox* combo)
    : session_(session), host_(host), pickListId_(pickListId), listBox_(listBox), combo_(combo) {}

void CFullListButton::create(QWidget* parent, const QRect& rect, int id) {
    box_ = new QCheckBox(QString::fromStdString(text(3922)), parent);
    box_->setGeometry(rect);
    pvo::ui::setId(box_, id);
    box_->show();
    // The lambda holds this object, so the check box has to go first; the row's destructor deletes
    // in that order. The clicked signal comes from the user's clicks and not from setChecked, so
    // code can change the state without a server call.
    QObject::connect(box_, &QCheckBox::clicked, box_, [this] { underHandlers([this] { OnClicked(); }); });
}

// Empties the list and fills it again for the new state of the check box, so an earlier selection
// is lost. The combo entries get no id here; a pick list field hands back its text, so none is
// needed.
void CFullListButton::OnClicked() {
    Document doc = CreateXmlDocument(host_);
    if (listBox_) listBox_->clear();
    else if (combo_) combo_->clear();
    std::string xml;
    try {
        xml = box_->isChecked() ? session_->getPickListEntryList(pickListId_, 0, 0)
                                : session_->getPickListEntryListForUser(pickListId_, 0);
    } catch (...) {
        return;  // the list stays empty; clicking again retries
    }
    eachRowWith(doc, xml, "PckLstEntVal", [&](const Node& row) {
        QString value = QString::fromStdString(row.getAttribute("PckLstEntVal"));
        if (listBox_) listBox_->addItem(value);
        else if (combo_) pvo::ui::comboAdd(combo_, value, true);
    });
    // Qt makes the first entry added to an empty combo box current; without this line the refill
    // would look like a choice the user never made.
    if (combo_) combo_->setCurrentIndex(-1);
}

CDynWnd::CDynWnd(const char* host, Qvrinterfaces* session, QWidget* parent, const FieldSpec& spec, unsigned controlId,
                 const QFont& font)
    : host_(host), session_(session), parent_(parent), spec_(spec), controlId_(controlId), font_(font) {}

// The widgets are also children of the parent widget. Deleting them here takes them out of the
// parent, so a row must be destroyed before that parent is.
CDynWnd::~CDynWnd() {
    if (fullList_) delete fullList_->widget();
    delete fullList_;
    delete input_;
    delete label_;
}

// Makes a combo box whose entries carry an id beside their text. plainRowAttributes is tried
// first, and when it gives no result the XML is parsed as a document. Both ways must keep the same
// rule: a row lacking either attribute is skipped. A row with text "Keep" and id "12" becomes the
// entry "Keep" with data 12.
QComboBox* CDynWnd::FillComboFromList(const QRect& rect, const std::string& xml, const char* textAttr,
                                      const char* idAttr) {
    auto* combo = new QComboBox(parent_);
    combo->setGeometry(rect);
    pvo::ui::setId(combo, static_cast<int>(controlId_));
    combo->show();
    if (auto rows = pvo::xml::plainRowAttributes(xml, {textAttr, idAttr})) {
        for (const auto& row : *rows) {
            if (!row[0] || !row[1]) continue;
            // The id is set at the index comboAdd returns, so text and id stay together wherever
            // the entry lands.
            int at = pvo::ui::comboAdd(combo, QString::fromStdString(*row[0]), true);
            pvo::ui::comboSetData(combo, at, decimalOr0(*row[1]));
        }
        combo->setCurrentIndex(-1);
        return combo;
    }
    Document doc = CreateXmlDocument(host_);
    doc.loadXML(xml);
    if (doc.documentElement())
        for (const Node& row : listRows(doc)) {
            if (!row.hasAttribute(textAttr) || !row.hasAttribute(idAttr)) continue;
            int at = pvo::ui::comboAdd(combo, QString::fromStdString(row.getAttribute(textAttr)), true);
            pvo::ui::comboSetData(combo, at, decimalOr0(row.getAttribute(idAttr)));
        }
    combo->setCurrentIndex(-1);
    return combo;
}

// Asks for the user's own entries first. If there are none, the whole pick list is shown and no
// check box is made, since there is nothing to switch to. The test compares the exact text, so an
// empty list written in another way would count as filled.
void CDynWnd::makePickList(QRect control, const QRect& /*dropDown*/) {
    std::string list = orEmptyList([&] { return session_->getPickListEntryListForUser(spec_.pickListId, 0); });
    const bool userListEmpty = list == "<List/>";
    if (userListEmpty) {
        debugLine("KvTools: CDynWnd::Create(), user pick list was empty.\n");
        list = orEmptyList([&] { return session_->getPickListEntryList(spec_.pickListId, 0, 0); });
    } else {
        // Leaves room for the check box. With a right edge of 400 the control now ends at 250, and
        // the box further down spans 255 to 400. The rectangle is a copy, so the caller's is not
        // narrowed.
        control.setRight(control.right() - 150);
    }
    QListWidget* box = nullptr;
    QComboBox* combo = nullptr;
    if (spec_.multiValued) {
        box = new QListWidget(parent_);
        box->setSelectionMode(QAbstractItemView::MultiSelection);
        box->setGeometry(control.adjusted(0, 0, 0, 60));
        pvo::ui::setId(box, static_cast<int>(controlId_));
        Document doc = CreateXmlDocument(host_);
        eachRowWith(doc, list, "PckLstEntVal",
                    [&](const Node& row) { box->addItem(QString::fromStdString(row.getAttribute("PckLstEntVal"))); });
        box->show();
        input_ = box;
    } else {
        combo = FillComboFromList(control, list, "PckLstEntVal", "PckLstEntID");
        input_ = combo;
    }
    if (!userListEmpty) {
        fullList_ = new CFullListButton(session_, host_, spec_.pickListId, box, combo);
        QRect r(QPoint(control.right() + 5, control.top()), QPoint(control.right() + 150, control.bottom()));
        fullList_->create(parent_, r, static_cast<int>(controlId_));
    }
}

// The first matching test wins: control type, then field number, then multiple values, then pick
// list, then data type. A field numbered -3 therefore gets the disposal list even if it also names
// a pick list. When nothing matches, input_ stays null, yet both rectangles still move down.
void CDynWnd::Create(QRect& labelRect, QRect& controlRect) {
    // The document is dropped at once; if creating it throws, Create ends before any widget
    // exists.
    CreateXmlDocument(host_);
    // A check box carries its own caption, so type 1 gets no label and label_ stays null.
    if (spec_.dataType != 1) {
        // Has to come before the caption is put together, because the star depends on the flag.
        // Field -10, marked required with control style 0, shows no star; with control style 1 it
        // still does.
        if (isFilledBySystem(spec_.number)) spec_.required = false;
        std::string shown = (spec_.controlStyle == 1 || spec_.required ? "*" : "") + spec_.caption;
        label_ = new QLabel(QString::fromStdString(shown), parent_);
        label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label_->setGeometry(labelRect);
        pvo::ui::setId(label_, 65535);
        label_->setFont(font_);
        label_->show();
    }
    const QRect dropDown = controlRect;
    const int id = static_cast<int>(controlId_);
    const int mid = labelRect.top() + labelRect.height() / 2;
    // Runs from the label's left edge to the control's right edge. QRect corners are inclusive: a
    // label with top 10 and height 20 gives mid 20 and a line over rows 19 to 21, three pixels
    // high.
    const QRect lineRect(QPoint(labelRect.left(), mid - 1), QPoint(controlRect.right(), mid + 1));
    const std::int32_t n = spec_.number;
    if (spec_.controlType == 3) {
        input_ = grayLine(parent_, lineRect, id, true);
    } else if (spec_.controlType == 4 || spec_.controlType == 5) {
        input_ = grayLine(parent_, lineRect, id, false);
        if (label_) label_->setFont(font_);
    } else if (n == -3 || n == -4 || n == -11 || n == -18) {
        std::string xml = orEmptyList([&] {
            switch (n) {
                case -3: return session_->getDisposalAuthorityList();
                case -4: return session_->getHostList();
                case -11: return session_->getLifeCycleManagementCodeList(0, 0);
                default: return session_->getLifeCyclePhaseDefinitionList(0, 0);
            }
        });
        // These attribute names must stay paired with the calls in the switch above; the last name
        // of each chain belongs to -18, its default case.
        const char* textAttr = n == -3 ? "DsplAthrtyCd" : n == -4 ? "RecHsNm" : n == -11 ? "LfCclCdNm" : "LfCclPhsNm";
        const char* idAttr = n == -3 ? "DsplAthrtyID" : n == -4 ? "RecHsID" : n == -11 ? "LfCclCdID" : "LfCclPhsID";
        input_ = FillComboFromList(dropDown, xml, textAttr, idAttr);
        SelectComboEntry();
    } else if (n == -15) {
        auto* combo = new QComboBox(parent_);
        combo->setGeometry(dropDown);
        pvo::ui::setId(combo, id);
        for (unsigned t = 1340; t <= 1345; ++t) {
            int at = pvo::ui::comboAdd(combo, QString::fromStdString(text(t)), false);
            // Text 1340 gets the value 1 and text 1345 the value 6; GetValue hands back these
            // small numbers, not the text ids.
            pvo::ui::comboSetData(combo, at, static_cast<int>(t - 1339));
        }
        combo->setCurrentIndex(-1);
        combo->show();
        input_ = combo;
        SelectComboEntry();
    } else if (spec_.multiValued) {
        makePickList(controlRect, dropDown);
        SetListSelections();
    } else if (spec_.pickListId != 0) {
        makePickList(controlRect, dropDown);
        SelectComboEntry();
    } else if (spec_.dataType == 1) {
        auto* box =
            new QCheckBox(QString::fromStdString((spec_.controlStyle == 1 ? "*" : "") + spec_.caption), parent_);
        box->setGeometry(controlRect);
        pvo::ui::setId(box, id);
        // Any value but "True", in whatever case, leaves the box unchecked, "1" included.
        box->setChecked(QString::fromStdString(spec_.value).compare("True", Qt::CaseInsensitive) == 0);
        box->show();
        input_ = box;
    } else if ((spec_.dataType >= 2 && spec_.dataType <= 8) || spec_.dataType == 10) {
        if (spec_.controlType == 2) {
            auto* edit = new QPlainTextEdit(parent_);
            edit->setGeometry(controlRect.adjusted(0, 0, 0, 40));
            edit->setPlainText(QString::fromStdString(spec_.value));
            input_ = edit;
        } else {
            auto* edit = new QLineEdit(parent_);
            edit->setGeometry(controlRect);
            if (spec_.dataType == 5) {
                // One pattern for every number field: copies share its compiled form.
                static const QRegularExpression digits("[0-9]*");
                // The pattern also accepts empty text, so the field can be cleared, but it lets no
                // sign through. The edit control owns the validator.
                edit->setValidator(new QRegularExpressionValidator(digits, edit));
            }
            // A field without a declared bound keeps its value whole (the control's own limit is
            // 32,767 characters); a value over its bound is cut there, and the cut traced.
            edit->setMaxLength(spec_.maxLength > 0 ? spec_.maxLength : std::numeric_limits<int>::max());
            const QString value = QString::fromStdString(spec_.value);
            // With a bound of 10 and a value of 14 characters the control keeps the first 10,
            // while initialValue still returns all 14.
            if (spec_.maxLength > 0 && value.size() > spec_.maxLength)
                OxbyOutputTrace(
                    1, "Quessel", "CDynWnd", "the value of \"%s\" is cut to its bound of %d characters from %d",
                    spec_.caption.c_str(), static_cast<int>(spec_.maxLength), static_cast<int>(value.size()));
            if (!value.isEmpty()) edit->setText(value);
            input_ = edit;
        }
        pvo::ui::setId(input_, id);
        if (isFilledBySystem(n)) input_->setEnabled(false);
        input_->show();
    }
    if (input_) {
        // Comes after all branches, so it disables whichever widget was made.
        if (spec_.controlStyle == 2 || n == -4 || n == -5) input_->setEnabled(false);
        input_->setFont(font_);
        // Answer files and assistive tools find a field by its caption.
        input_->setAccessibleName(QString::fromStdString(spec_.caption));
    }
    // A multi-line edit is 40 pixels taller than the plain row, hence 26 + 40 = 66; a list box
    // takes the same step.
    const int height = spec_.controlType == 2 || spec_.multiValued ? 66 : 26;
    labelRect.translate(0, height);
    controlRect.translate(0, height);
}

// Tries the value as the beginning of an entry's text, then as an entry's id. With value "12", an
// entry starting with "12" wins over the one whose id is 12. If neither is found, nothing is
// selected.
void CDynWnd::SelectComboEntry() {
    auto* combo = qobject_cast<QComboBox*>(input_);
    if (!combo) return;
    const QString value = QString::fromStdString(spec_.value);
    if (!value.isEmpty()) {
        int at = pvo::ui::comboFindPrefix(combo, value);
        if (at >= 0) {
            combo->setCurrentIndex(at);
            return;
        }
    }
    // Other fields go on with an empty value and look for the id 0; this one stays unselected.
    if (spec_.number == -4 && value.isEmpty()) return;
    const int wanted = decimalOr0(spec_.value);
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemData(i).isValid() && pvo::ui::comboData(combo, i) == wanted) {
            combo->setCurrentIndex(i);
            return;
        }
}

// Each value must end with the separator; text after the last one is ignored. GetValue writes the
// list in this form, so its result can be used as an initial value again.
void CDynWnd::SetListSelections() {
    auto* box = qobject_cast<QListWidget*>(input_);
    if (!box) return;
    std::string list = spec_.value;
    debugLine("KvTools: CDynWnd::SetListSelections(), strValueList = " + list + "\n");
    debugLine("KvTools: CDynWnd::SetListSelections(), starting value list loop.\n");
    for (size_t at; (at = list.find(kValueSeparator)) != std::string::npos;) {
        const std::string token = list.substr(0, at);
        // Steps over the separator, which is taken to be three characters long; a separator of
        // another length needs a change here.
        list = list.substr(at + 3);
        debugLine("KvTools: CDynWnd::SetListSelections(), strToken = " + token + "\n");
        debugLine("KvTools: CDynWnd::SetListSelections(), strSubList = " + list + "\n");
        // Every text starts with an empty token, so without this test the first entry would be
        // selected.
        if (token.empty()) continue;
        for (int i = 0; i < box->count(); ++i)
            if (box->item(i)->text().startsWith(QString::fromStdString(token), Qt::CaseInsensitive)) {
                box->item(i)->setSelected(true);
                break;
            }
    }
    debugLine("KvTools: CDynWnd::SetListSelections(), finished value list loop.\n");
}

// A combo box without a current entry counts as empty, and so do check boxes, list boxes and gray
// lines.
std::string CDynWnd::editText() const {
    if (auto* e = qobject_cast<QLineEdit*>(input_)) return e->text().toStdString();
    if (auto* e = qobject_cast<QPlainTextEdit*>(input_)) return e->toPlainText().toStdString();
    if (auto* c = qobject_cast<QComboBox*>(input_)) return c->currentIndex() >= 0 ? c->currentText().toStdString() : "";
    return {};
}

void CDynWnd::setText(const std::string& value) {
    if (auto* e = qobject_cast<QLineEdit*>(input_)) e->setText(QString::fromStdString(value));
    else if (auto* e = qobject_cast<QPlainTextEdit*>(input_)) e->setPlainText(QString::fromStdString(value));
}

// The kind of list decides before the data type does: a pick list of dates hands back the entry's
// text, unconverted. A system list with nothing chosen gives empty text, not "0".
std::string CDynWnd::GetValue() const {
    if (isSystemList(spec_.number)) {
        auto* combo = qobject_cast<QComboBox*>(input_);
        if (!combo || combo->currentIndex() < 0) return {};
        return std::to_string(pvo::ui::comboData(combo, combo->currentIndex()));
    }
    if (spec_.multiValued) {
        auto* box = qobject_cast<QListWidget*>(input_);
        std::string out;
        if (box)
            for (int i = 0; i < box->count(); ++i)
                if (box->item(i)->isSelected()) out += box->item(i)->text().toStdString() + kValueSeparator;
        return out;
    }
    if (spec_.pickListId != 0) return editText();
    switch (spec_.dataType) {
        case 1: {
            auto* box = qobject_cast<QCheckBox*>(input_);
            return box && box->isChecked() ? "True" : "False";
        }
        case 3:
        case 10: {
            std::string v = dateValue(editText(), true);
            debugLine(std::string(spec_.dataType == 3 ? "### date is (" : "### datetime is (") + v + ")\n");
            return v;
        }
        case 5:
        case 6:
        case 7:
        case 8: return editText();
        case 4: return realValue(editText());
        case 2: return currencyValue(editText());
        default: return {};
    }
}

// Empty text passes, even in a required field, so the caller has to test isRequired itself. A row
// without an input control is not valid.
bool CDynWnd::IsValueValid() const {
    if (!input_) return false;
    const std::string t = editText();
    if (t.empty()) return true;
    switch (spec_.dataType) {
        case 2: return isCurrencyValid(t);
        case 3: return isDateText(t, false);
        case 4: return isRealValid(t);
        // A date with time must pass both forms of the test.
        case 10: return isDateText(t, false) && isDateText(t, true);
        default: return true;
    }
}

}  // namespace quessel
