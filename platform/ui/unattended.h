#pragma once
// Unattended mode: dialogs answered from a file instead of by a person.
//
// PVO_UI_ANSWERS names a JSON answer file: an array (or {"answers": [...]})
// of answers, one for each dialog, wizard page or message box as it comes
// up. An answer is found by the dialog's name: answers of one name are taken
// in their order, whatever comes between them, and an answer with
// "repeat": true answers every later dialog of its name too (100 repeating answers in a row on
// one open dialog, with no one-off answer between, fail the call as making no progress):
//
//   {"dialog": "ProfilePage", "set": {"Name": "Invoice 99", "1005": "#0"}, "press": "Finish"}
//   {"dialog": "MessageBox", "expect": "needs a value", "press": "OK"}
//
// "dialog" must equal the dialog's name ("MessageBox" for message boxes);
// "set" puts values into controls found by objectName (their id), by their
// accessible name, or by the caption a person sees (the text of the label that
// names the field, or a check box's or option button's own text; "&" and a
// closing ":" aside): text for edits; the entry text, or
// "#n" for the n-th entry, for lists; true/false for check boxes; an array of
// entry texts for multi-selection lists; a "/"-separated path of item texts
// for trees; an edit box is left as by the Tab key once its text is in.
// "press" names the button to click, or a command of the dialog's menu, by
// objectName or caption;
// "expect" must occur in a message box's text, or in a dialog's title, labels, group titles
// or button texts. "open" double-clicks rows of
// lists ({"ctrlListView": "Records"}), and the next answer is for the dialog
// as it is then. In place of "press",
// "key": "Escape" presses Escape in the dialog and "close": true closes its
// window, as with the close box (a message box then gives Cancel, or OK when
// OK is its only button). A dialog with no answer left for its name fails
// the call at once with a message on standard error that names it; nothing
// ever waits for a person. Answers that no dialog asked for are left unused. When PVO_UI_SHOTS names a folder, each answered
// dialog is saved there as NNN-<dialog>.png after its values are set.

#include <string>
#include <vector>

#include "platform/export.h"

namespace pvo::ui::unattended {

// True when PVO_UI_ANSWERS is set.
PVO_EXPORT bool active();
// True once a dialog could not be answered; cleared by the outermost UiCall.
PVO_EXPORT bool failed();
PVO_EXPORT const std::string& failure();
// The first dialog of this process that could not be answered, or an expect that did not
// match ("" when none). Unlike failed() it outlives the call that met it, so a program
// whose call went on (an unmatched message box answered as Cancel) still ends with its
// own failure status.
PVO_EXPORT const std::string& processFailure();
// What a program says of processFailure() before it: "the dialogs were not answered as the
// answer file says", or with no answer file (dialogs refused offscreen) "nobody could answer
// the dialogs".
PVO_EXPORT std::string processFailureSummary();
// What was answered so far, one line per answer: "<dialog>: <press>".
PVO_EXPORT std::vector<std::string> transcript();
// Starts the answer file again from its first answer (for tests).
PVO_EXPORT void restart();

}  // namespace pvo::ui::unattended
