#pragma once
// The user-interface layer of the system's dialogs, over Qt 6 Widgets.
//
// What the dialogs of the libraries need in place of the Windows framework:
// an application object for a library call (UiCall), message boxes with the
// Windows button and result codes, controls found by their numeric ids
// (each widget's objectName is its id), the wait cursor, window placement in
// the application profile and help pages opened in the desktop's viewer.
// Dialogs and wizards are in dialog.h and wizard.h; the unattended mode that
// answers them from a file is in unattended.h.

#include <QRect>
#include <QString>
#include <string>
#include <string_view>

#include "platform/export.h"

class QWidget;
class QComboBox;

namespace pvo::registry {
class Key;
}

namespace pvo::ui {

// Message box types and results, with the Windows values callers compare.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Makes sure a QApplication exists for the length of a library call and that
// a failure of the unattended mode is seen by the outermost call only. When
// there is no display (and no QT_QPA_PLATFORM), ok() is false and error()
// says why (standard error is told once a process); in unattended mode the offscreen platform is taken by default.
class PVO_EXPORT UiCall {
public:
    // Makes the process's one application when none exists and a display allows; it stays for
    // the rest of the process.
    UiCall();
    ~UiCall();
    UiCall(const UiCall&) = delete;
    UiCall& operator=(const UiCall&) = delete;

    // Whether dialogs can be shown, and why not (borrowed; "" when they can).
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // True when an unattended dialog found no answer during this call.
    bool unattendedFailed() const;

private:
    bool ok_ = false;
    std::string error_;
};

// Reads the desktop's font configuration now, as the first dialog would: a program that will
// show one after other work calls it on a thread of its own, so that the dialog does not wait
// for it. Safe beside any other thread's use of the fonts.
PVO_EXPORT void readFontConfiguration();

// Why dialogs shown now would wait for a person who is not there: the offscreen or minimal
// platform without PVO_UI_ANSWERS; "" when someone or an answer file can answer them. Such a
// dialog is refused at once (Dialog::runModal), a message box answered as below.
PVO_EXPORT std::string nobodyToAnswer();

// For its life, says that this process answers its own dialogs from its event loop (a test
// that presses their buttons itself): nobodyToAnswer() then gives no reason. Nests.
class PVO_EXPORT AnsweredInProcess {
public:
    // Takes and holds nothing: the mark lasts until the object goes.
    AnsweredInProcess();
    ~AnsweredInProcess();
    AnsweredInProcess(const AnsweredInProcess&) = delete;
    AnsweredInProcess& operator=(const AnsweredInProcess&) = delete;
};

// A modal message box; in unattended mode it is answered from the answer file. Where
// nobodyToAnswer() gives a reason, its text goes to standard error with that reason and it
// gives Cancel (No for a Yes/No box) at once.
PVO_EXPORT int messageBox(QWidget* parent, std::string_view text, std::string_view caption, unsigned type = MB_OK);

// The wait cursor for the life of the object (nested ones stack).
class PVO_EXPORT WaitCursor {
public:
    // Shows it until destroyed; needs an application (inside a UiCall).
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Control ids: a widget's objectName is its id in decimal.
PVO_EXPORT QString idName(int id);
PVO_EXPORT void setId(QWidget* w, int id);
PVO_EXPORT int idOf(const QWidget* w);  // -1 when the name is no number
PVO_EXPORT QWidget* findById(QWidget* parent, int id);
template <typename T>
T* findControl(QWidget* parent, int id) {
    return dynamic_cast<T*>(findById(parent, id));
}

// Drop-down lists as the Windows controls behave: a sorted list keeps its
// entries in case-blind order, entries carry an integer, and lookups ignore case.
PVO_EXPORT int comboAdd(QComboBox* combo, const QString& text, bool sorted);
PVO_EXPORT int comboFindExact(const QComboBox* combo, const QString& text);   // whole text, -1 when none
PVO_EXPORT int comboFindPrefix(const QComboBox* combo, const QString& text);  // first entry starting with it
PVO_EXPORT void comboSetData(QComboBox* combo, int index, int data);
PVO_EXPORT int comboData(const QComboBox* combo, int index);  // 0 without data

// Window placement "left,top,right,bottom,show,flags" (show 1 normal,
// 2 minimised, 3 maximised) of a window's normal rectangle.
PVO_EXPORT std::string placementText(const QWidget* w);
// Applies a placement text; false (nothing changed) unless all six integers read.
PVO_EXPORT bool applyPlacement(QWidget* w, std::string_view text);
PVO_EXPORT void savePlacement(const QWidget* w, registry::Key& profile, std::string_view section,
                              std::string_view entry);
PVO_EXPORT bool loadPlacement(QWidget* w, const registry::Key& profile, std::string_view section,
                              std::string_view entry);

// Pixels of dialog units in the application font (4 per average character
// width, 8 per character height), so templates scale with the font.
PVO_EXPORT int dluX(int units);
PVO_EXPORT int dluY(int units);
PVO_EXPORT QRect dluRect(int x, int y, int width, int height);

// Opens a file in the desktop's viewer: PVO_HELP_VIEWER when set, else
// xdg-open, started with an argument vector (no shell) and waited for.
// False when the file is missing or no viewer could be started.
PVO_EXPORT bool openInViewer(const std::string& path);

// The help page of a dialog topic (1..9; any other topic gives the index):
// $PVOROOT/help/pvochelp_<language>/<page>, or help/... in the current
// folder when PVOROOT is unset or too short.
PVO_EXPORT std::string helpPagePath(int topic, const std::string& language);

}  // namespace pvo::ui
