#pragma once
// Building blocks of the configuration dialogs: labelled rows and the
// Save/Cancel pair, with the resource texts put in when a dialog opens.

#include <QString>
#include <string>

class QComboBox;
class QDialog;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace rastel::form {

// A right-aligned label (labelId) and an edit box (id) in the next row of grid.
QLineEdit* addEdit(QWidget* dialog, QGridLayout* grid, int labelId, int id, int widthDlu);
QComboBox* addList(QWidget* dialog, QGridLayout* grid, int labelId, int id, int widthDlu);
// The grid and a centred Save (1) and Cancel (2) below it; Cancel ends the dialog with 0.
void finish(QDialog* dialog, QGridLayout* grid);
// Label texts ("text:") by label id, the Save and Cancel texts, the title.
void setLabel(QWidget* dialog, int labelId, unsigned textId);
void setButtonsAndTitle(QDialog* dialog, unsigned titleId);
QPushButton* saveButton(QWidget* dialog);

// Edit boxes taking digits only, at most maxDigits of them.
void digitsOnly(QLineEdit* edit, int maxDigits);
// Shows text without cutting it, even when it is longer than the box's usual limit.
void setText(QLineEdit* edit, const std::string& text);

}  // namespace rastel::form
