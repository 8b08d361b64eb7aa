#pragma once
// What the design readers share (not installed): the "imageref" element, a scope guard,
// the lookup in their tables of settings, and the state they keep across one run.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "toolkit/cppapi/vknote.h"
#include "toolkit/importer/readers.h"

class VkActions;
class VkForm;

namespace pymimport {

// The "imageref" of an action or a bar's buttons: a name (its first attribute, whatever it
// is called) or a formula for the event "value" (errors 34, 39, 40).
struct ImageRef {
    bool byFormula = false;
    VkString name;
    VkFormula formula;
};
ImageRef readImageRef(const DOMElement* imageref);

// A formula event of a form or subform by its attribute word, and the event's code.
struct DesignEvent {
    const char16_t* event;
    std::uint32_t code;
};

// The "background" of a form, page or help document: the repeat and override settings
// and the mask and value of its hide bit in the second form flag word.
void readDesignBackground(DOMElement* background, VkForm& form, const Text& word, bool allowOverride,
                          std::uint32_t* mask, std::uint32_t* value);

// The picture child of a "background" set on the form or page (errors 9 and 45, with the
// owner's element name).
void readBackgroundPicture(DOMElement* picture, VkForm& form, const Text& word);

// A bar about to take the file's actions keeps only its system-command actions, which the
// file's update in place: a design element rebuilt from a file gets that file's actions
// once, however often it is imported.
void keepSystemActions(VkActions& actions);

// The attribute slots of a design element: its own words before and after the ones every
// form-like element shares, ending with the null slot matchAttributes looks for.
std::vector<AttributeSlot> designSlots(std::initializer_list<const char16_t*> before,
                                       std::initializer_list<const char16_t*> after);

// Attributes that every form-like element accepts: form settings the DTD gives every kind
// (only a form reads them) and the diagnostic words of the exporter's unknown-values mode.
extern const std::initializer_list<const char16_t*> kFormOnlyWords;

// The "$Flags" letters that design attributes stand for, on the saved element: every
// letter word of the language and the letters of "x.desflags". "true" sets a letter,
// "false" clears it ("showinmenu" the other way round). True when one changed, so that the
// caller saves again.
bool setDesignLetters(VkNote& note, const DOMElement* element);
// The same as letters to set (true) or clear, for a caller that writes "$Flags" itself.
std::vector<std::pair<char, bool>> designLetters(const DOMElement* element);

// Rows of the readers' tables of settings: an attribute's name and the setter its value goes
// to. A flag may be stored as the opposite of what the file says.
template <typename Object, typename Arg = bool>
struct FlagSetting {
    const char16_t* name;
    void (Object::*set)(Arg);
    bool inverted = false;
};
template <typename Object, typename Value>
struct ValueSetting {
    const char16_t* name;
    VKSTATUS (Object::*set)(Value);
};

// The row of a table of settings that has the attribute's name, or null.
template <typename Row, std::size_t N>
const Row* rowNamed(const Row (&rows)[N], const Text& name) {
    for (const Row& r : rows)
        if (name == r.name) return &r;
    return nullptr;
}

// Clears a pointer of the run's state however the scope ends.
template <typename T>
struct NullOnExit {
    T*& pointer;
    ~NullOnExit() { pointer = nullptr; }
};

}  // namespace pymimport

#include <map>
#include <vector>

// What the design readers keep across one run: the numbers the shared actions were given
// when they were stored, by the number the file gave them, and the notes whose action
// bars took references before the definitions were read.
struct PymDesignState {
    std::map<std::uint32_t, std::uint32_t> sharedActionIds;
    bool sharedActionsRead = false;
    // Whether the views killed runs left under the temporary name were looked for.
    bool temporaryViewsSwept = false;
    std::vector<std::uint32_t> notesWithEarlyReferences;
    bool referencesInNote = false;
    // Subforms the note being built refers to, held open until it is done: their fields,
    // which the note registers, are read through them.
    std::vector<VkNote> heldSubforms;
};
