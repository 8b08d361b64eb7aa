/*
 * Lays out the configuration dialogs and fills in their texts. A dialog's constructor adds its
 * rows to a grid and then calls finish(), which creates the buttons and installs the layout. Texts
 * come in a second step, when the dialog opens, and controls are found again by id. So
 * saveButton() and setButtonsAndTitle() work only after finish(), and setLabel() only after its
 * row was added.
 */
#include "config/form.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

#include "config/toolstate.h"
#include "platform/ui/ui.h"

namespace rastel::form {

namespace {

// The dialogs read their text boxes with this limit (49 characters).
constexpr int kTextLimit = 49;

void addRow(QWidget* dialog, QGridLayout* grid, int labelId, QWidget* field, int widthDlu) {
    auto* label = new QLabel(dialog);
    pvo::ui::setId(label, labelId);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(field);
    field->setMinimumWidth(pvo::ui::dluX(widthDlu));
    // A new QGridLayout already counts one row, so the first field lands in row 1 and later ones
    // follow below.
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
}

}  // namespace

QLineEdit* addEdit(QWidget* dialog, QGridLayout* grid, int labelId, int id, int widthDlu) {
    auto* edit = new QLineEdit(dialog);
    pvo::ui::setId(edit, id);
    edit->setMaxLength(kTextLimit);
    addRow(dialog, grid, labelId, edit, widthDlu);
    return edit;
}

QComboBox* addList(QWidget* dialog, QGridLayout* grid, int labelId, int id, int widthDlu) {
    auto* list = new QComboBox(dialog);
    pvo::ui::setId(list, id);
    list->setEditable(false);
    addRow(dialog, grid, labelId, list, widthDlu);
    return list;
}

// Save is only made the default button here; the caller connects it through saveButton(). Call
// this once per dialog, since a widget holds one top-level layout, which also takes ownership of
// the grid.
void finish(QDialog* dialog, QGridLayout* grid) {
    auto* save = new QPushButton(dialog);
    pvo::ui::setId(save, pvo::ui::IDOK);
    save->setDefault(true);
    auto* cancel = new QPushButton(dialog);
    pvo::ui::setId(cancel, pvo::ui::IDCANCEL);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(grid);
    layout->addSpacing(pvo::ui::dluY(6));
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
}

void setLabel(QWidget* dialog, int labelId, unsigned textId) {
    pvo::ui::findControl<QLabel>(dialog, labelId)->setText(QString::fromStdString(text(textId) + ":"));
}

void setButtonsAndTitle(QDialog* dialog, unsigned titleId) {
    saveButton(dialog)->setText(QString::fromStdString(text(1004)));
    pvo::ui::findControl<QPushButton>(dialog, pvo::ui::IDCANCEL)->setText(QString::fromStdString(text(1002)));
    dialog->setWindowTitle(QString::fromStdString(dialogTitle(titleId)));
}

QPushButton* saveButton(QWidget* dialog) { return pvo::ui::findControl<QPushButton>(dialog, pvo::ui::IDOK); }

// The pattern accepts zero digits so the box can be emptied: a limit of 4 gives [0-9]{0,4}. The
// edit box owns the validator.
void digitsOnly(QLineEdit* edit, int maxDigits) {
    edit->setMaxLength(maxDigits);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString("[0-9]{0,%1}").arg(maxDigits)), edit));
}

void setText(QLineEdit* edit, const std::string& value) {
    const QString t = QString::fromStdString(value);
    // The limit must be raised before the text is set, or QLineEdit would cut it. It is never
    // lowered: a value of 60 characters lifts 49 to 60, a short one leaves 49.
    edit->setMaxLength(std::max(edit->maxLength(), static_cast<int>(t.size())));
    edit->setText(t);
}

}  // namespace rastel::form
