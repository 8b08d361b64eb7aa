#pragma once
// The value lists of fields that hold an id or a code: the five built-in
// lists (-18 phases, -15 period units, -11 life-cycle codes, -4 record hosts,
// -3 disposal authorities) and pick lists, and the text shown for a stored
// value. Every call makes a new proxy object; only controller keys are cached.

#include <string>

#include "emailprofile/utils.h"
#include "platform/export.h"

class QComboBox;
class QString;

namespace mabrick {

PVO_EXPORT bool IsBuiltInList(int number);

// The text shown for a built-in list field's stored value; "" when the value
// is empty or no number, nothing matches, or the server fails.
PVO_EXPORT std::string DisplayText(const std::string& session, int number, const std::string& value,
                                   ControllerKeys& keys);

// Fills an empty combo box with a built-in list, each entry with its id as item data.
PVO_EXPORT void FillBuiltInList(const std::string& session, int number, QComboBox* combo, ControllerKeys& keys);

// Fills an empty combo box with the user's own pick list, else the full one
// (item data 0); true when the entries came from the user's own list.
PVO_EXPORT bool FillPickList(const std::string& session, const tolvane::Variant& pickListId, QComboBox* combo,
                             ControllerKeys& keys);

// Chooses the entry showing `text`; a text the list does not offer is added at its end with
// `data` and chosen, so that a value nobody changed is shown and kept. An empty text chooses none.
PVO_EXPORT void ChooseOrKeep(QComboBox* combo, const std::string& text, int data);

// A value (UTF-8) as a field shows it. A leading U+FEFF is kept: Qt's own decoding takes it for a
// byte-order mark and drops it, and OK would hand back the value without it.
PVO_EXPORT QString ShownText(const std::string& utf8);

}  // namespace mabrick
