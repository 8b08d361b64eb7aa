#pragma once
// The importer's shared routines (not installed): walking the DOM tree, element text,
// attribute values, and the small elements that many readers share. Every failure is
// raised: a toolkit code through PymThrow, a status of the object layer or of the
// groupware interface as a thrown VKSTATUS.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/util/XMLString.hpp>

#include "toolkit/api/pymbody.h"
#include "toolkit/cppapi/vkcolor.h"
#include "toolkit/cppapi/vkdtime.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vknum.h"
#include "toolkit/cppapi/vkstring.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/design/vkscript.h"
#include "toolkit/importer/tree.h"

class VkDatabase;
class VkNote;

namespace pymimport {

using XERCES_CPP_NAMESPACE::XMLString;
using Text = std::u16string;

// The language's namespace, shared with the exporter.
PVO_EXPORT const char16_t* languageNamespace();

// ---- raising ----------------------------------------------------------------------------

[[noreturn]] PVO_EXPORT void fail(PYM_ERROR_CODE code, const Text& i1 = Text(), const Text& i2 = Text(),
                                  const Text& i3 = Text(), const Text& i4 = Text());
// The end of a reader's attribute walk for a name it does not know: error 1, except for the
// exporter's diagnostic words ("x." and a name, a value it had no word for), which are passed
// over: the value is not restored, and a valid file is not refused for it.
PVO_EXPORT void unknownAttribute(const Text& element, const Text& name);
// An error of the object layer or of the groupware interface (warnings pass).
PVO_EXPORT void vk(VKSTATUS status);
PVO_EXPORT void zcheck(ZSTATUS status);

// ---- tree navigation -----------------------------------------------------------------------

PVO_EXPORT DOMElement* firstElementChild(const DOMNode* node);
PVO_EXPORT DOMElement* nextElementSibling(const DOMNode* node);
PVO_EXPORT Text nameOf(const DOMNode* node);
PVO_EXPORT bool isNamed(const DOMNode* node, const char16_t* name);
PVO_EXPORT Text attributeValue(const DOMElement* element, const char16_t* name, bool* present = nullptr);
// The element's attributes in the order every reader walks them: by name length, then
// by UTF-16 code units. Namespace declarations are not attributes of the language.
PVO_EXPORT std::vector<DOMAttr*> attributesOf(const DOMElement* element);
// The element a reader last read attributes or text of: the one a failure names.
PVO_EXPORT void startReading();
PVO_EXPORT const DOMNode* lastRead();
// The value of the element's only attribute, which must be that one (errors 1, 6, 8).
PVO_EXPORT Text onlyAttribute(const DOMElement* element, const char16_t* name);

// ---- text -----------------------------------------------------------------------------------

// Text and CDATA children joined, each "break" child a line feed.
PVO_EXPORT Text elementText(const DOMElement* element);
// Not verbatim: line breaks with the white space around them folded.
PVO_EXPORT Text foldLineBreaks(const Text& text);
PVO_EXPORT VkString toVkString(const Text& text, bool verbatim);
PVO_EXPORT VkString elementVkString(const DOMElement* element, bool verbatim = true);
PVO_EXPORT VkText textList(const DOMElement* textlist);
PVO_EXPORT std::string toNative(const Text& text);
PVO_EXPORT Text fromNative(const std::string& text);

// ---- values ---------------------------------------------------------------------------------

PVO_EXPORT bool parseBoolean(const Text& text);
PVO_EXPORT std::uint32_t parseUnsigned(const Text& text);
PVO_EXPORT std::uint32_t parseHex(const Text& text);
// Low word first.
PVO_EXPORT void parseHex64(const Text& text, std::uint32_t words[2]);
PVO_EXPORT void parseUnid(const Text& text, ZUNID* unid);
PVO_EXPORT double parseNumber(const Text& text);
PVO_EXPORT double parseNumberText(const DOMElement* element);
enum LengthUnit {
    kInch = 0,
    kCentimetre = 1,
    kMillimetre = 2,
    kPica = 3,
    kPoint = 4,
    kPixel = 5,
    kPercent = 6,
    kNoUnit = 7
};
PVO_EXPORT double parseLength(const Text& text, LengthUnit* unit);
PVO_EXPORT double lengthToTwips(const Text& text, bool* isPercent);
PVO_EXPORT std::int32_t lengthToTwipsInt(const Text& text);
PVO_EXPORT std::int32_t parsePoints(const Text& text);
PVO_EXPORT std::uint16_t parsePixels(const Text& text);
// Bottom, left, right, top.
PVO_EXPORT void parseBorderWidths(const Text& text, std::uint16_t widths[4]);
PVO_EXPORT bool parseReadingOrder(const Text& text);
PVO_EXPORT std::uint32_t parseDesignerVersion(const Text& text);
PVO_EXPORT std::vector<std::uint8_t> decodeBase64(const DOMElement* element);

// ---- attributes and shared small elements -------------------------------------------------

// Slots of the attribute names a reader knows; index is set to the attribute's position
// in attributesOf order, or stays -1.
struct AttributeSlot {
    const char16_t* name;
    int index;
};
// Result 1 when an unknown attribute was tolerated.
PVO_EXPORT std::uint16_t matchAttributes(AttributeSlot* slots, const std::vector<DOMAttr*>& attributes,
                                         const DOMElement* element, bool nameRequired, bool unknownIsError);

// The tokens of a list-valued attribute (separators: blank, tab, comma, line feed).
class PVO_EXPORT TokenList {
public:
    explicit TokenList(const Text& text);
    std::uint32_t count() const { return static_cast<std::uint32_t>(mTokens.size()); }
    const Text& operator[](std::uint32_t index) const;

private:
    std::vector<Text> mTokens;
};

PVO_EXPORT VkColor parseColor(const Text& text);
PVO_EXPORT VkDatetime parseDatetime(const DOMElement* element);
PVO_EXPORT ZTIME parseDatetimeValue(const DOMElement* element);
PVO_EXPORT VkDatetimeFormat parseDatetimeFormat(const DOMElement* element, std::uint8_t defaultDisplay);
PVO_EXPORT VkDatetimeRange parseDatetimePair(const DOMElement* element);
PVO_EXPORT VkFormula processFormulaElement(const DOMElement* element);

// One "code" element: its event, what its only child holds, and that child's name. The
// handle is owned; a move leaves the source without one.
struct PVO_EXPORT CodeElement {
    enum Kind { kFormula = 0, kJava = 1, kJavaScript = 2, kScript = 3, kSimpleAction = 4 };
    CodeElement() = default;
    CodeElement(CodeElement&& other) noexcept;
    CodeElement& operator=(CodeElement&& other) noexcept;
    // Releases the handle.
    void clear();
    // The handle of the kind, or null (java and simple actions carry none).
    const VkFormula* formula() const;
    const VkJavaScript* javaScript() const;
    const VkHevraScript* script() const;

    Text event;
    Kind kind = kFormula;
    Text childName;
    int eventIndex = -1;  // 0..20 for JavaScript
    std::unique_ptr<VkSmartPtr> code;
};
// The browser event's index, or -1 (names compared exactly).
PVO_EXPORT int javaScriptEventIndex(const Text& event);
PVO_EXPORT CodeElement parseCodeElement(const DOMElement* element);
// The formula of a "code" element that may hold only a formula, for one event: error 32
// naming the owner element when the child is no formula, 34 for another event.
PVO_EXPORT VkFormula parseFormulaCode(const DOMElement* element, const char16_t* event, const char16_t* owner);
// The script sources of the "code" children joined, without a separator.
PVO_EXPORT VkHevraScript parseGlobals(const DOMElement* element);
PVO_EXPORT VkNumberFormat parseNumberFormat(const DOMElement* element);
// Adds or removes one letter of a text item (entries joined with ";"); true when it changed.
PVO_EXPORT bool setFlagLetter(VkNote& note, const char* itemName, char letter, bool set);
PVO_EXPORT void writeTextItem(VkNote& note, const char* itemName, const VkString& value);

// ---- design elements ------------------------------------------------------------------------

// The kinds of design element a reader replaces, each with its own lookup by name.
enum class DesignKind {
    Agent,
    Applet,
    Form,
    Frameset,
    Image,
    Navigator,
    Outline,
    Page,
    ScriptLibrary,
    SharedField,
    Subform,
    ViewFolder,
    Other
};
// The name and alias a form, page or subform is known by (each null when not given); an
// element with neither is refused.
struct DesignNames {
    Text nameText, aliasText;
    VkString name, alias;
};
PVO_EXPORT DesignNames readDesignNames(const DOMElement* element, const char16_t* elementName);
// True when a design element of that name (and language, when one is given) exists;
// the handle is then bound to it.
// The note ID of the design element of that name, 0 when there is none.
PVO_EXPORT std::uint32_t namesakeOf(VkDatabase& db, DesignKind kind, const VkString& name);
PVO_EXPORT bool findDesignNote(VkDatabase& db, VkNote& handle, DesignKind kind, const VkString& name,
                               const VkString* language);
// The design element a reader replaces: by universal id when the run keeps ids and the
// file gave one, else by name, then by each alias ("|" between them). Opened when found.
PVO_EXPORT bool openDesignNote(VkDatabase& db, VkNote& handle, DesignKind kind, const ZUNID* unid, const VkString& name,
                               const VkString& aliases, const VkString* language);

}  // namespace pymimport
