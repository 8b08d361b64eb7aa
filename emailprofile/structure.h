#pragma once
// The data phase of building the profile form: the component structure from
// the records engine with the chosen default's values copied in and the
// mail's values written, the chosen profile's entries, the choosers'
// selection rule and the count of field controls of each kind.

#include <ctime>
#include <string>

#include "emailprofile/mailvalues.h"
#include "emailprofile/utils.h"
#include "platform/export.h"
#include "platform/xml/dom.h"

class QComboBox;

namespace mabrick {

// How a structure field is shown, tested in this order.
enum class FieldKind { List, Check, Combo, Text };
PVO_EXPORT FieldKind KindOf(const pvo::xml::Node& field);

// A truth value as the structure writes it: the words true and false (any
// case), or a number where non-zero is true; anything else is false.
PVO_EXPORT bool TruthOf(const std::string& text);

// The selection rule of the choosers: on the first run an id of 0 takes
// entry 0; otherwise the entry holding the id, else entry 0. The id becomes
// the selected entry's value. Nothing happens to an empty chooser.
PVO_EXPORT void SelectEntry(QComboBox* chooser, tolvane::Variant& id, bool firstRun);

// The image document inside a by-id reply: the text of its Fields/Field
// whose FlPlnCmpntAttrDefColNm is `column` ("DefaultImage", "PrflDefImage").
// An empty document when the reply or the field is missing.
PVO_EXPORT pvo::xml::Document ImageOf(const std::string& reply, const std::string& column);

// Copies the default's values into the structure: by attribute number, a
// multi-valued field receives copies of the default's value elements, any
// other field the default's text.
PVO_EXPORT void CopyDefaultValues(pvo::xml::Document& structure, const pvo::xml::Document& defaults);

struct FieldCounts {
    int texts = 0, combos = 0, lists = 0, checks = 0;
};
// Without a profile every structure field counts; with one, the structure
// fields named by its field entries (PrflCtrlTyp below 3), each as often as
// it is named.
PVO_EXPORT FieldCounts CountFields(const pvo::xml::Document& structure, const pvo::xml::Document* profile);

// The system columns that get no row on the form.
PVO_EXPORT bool IsSkippedColumn(const std::string& column);

// What the server phase of one form load produced.
struct ProfileData {
    pvo::xml::Document structure;  // empty when the reply was no XML
    pvo::xml::Document defaults;
    pvo::xml::Document profile;
    bool structureLoaded = false;
    FieldCounts counts;
    // Why no form can be built from what the server gave (the record type's fields or the
    // profile in force could not be read); empty when it can.
    std::string failure;
};

struct MailContext {
    const MailItem* mail = nullptr;  // null: no mail values
    bool bSend = false;
    bool bAttachment = false;
    std::string timeZone;
    FieldMapping mapping;
    std::time_t now = 0;
};

// Steps 10 to 16 of a form load: the default, the structure, the default's
// values, the profile, the mail's values and the counts. A step that fails is
// skipped and the next runs; a structure that is no XML, or that holds no
// field a user can fill in, skips the rest.
PVO_EXPORT ProfileData LoadProfileData(const std::string& session, const tolvane::Variant& definitionId,
                                       const tolvane::Variant& defaultId, const tolvane::Variant& profileId,
                                       const MailContext& mail, ControllerKeys& keys);

}  // namespace mabrick
