#pragma once
// The importer's shared routines (not installed): walking the DOM tree, element text,
// attribute values, and the small elements that many readers share. Every failure is
// raised: a toolkit code through PymThrow, a status of the object layer or of the
// groupware interface as a thrown VKSTATUS.

#include <cstdint>
#include <string>
#include <vector>

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XMLString.hpp>

#include "toolkit/api/pymbody.h"
#include "toolkit/cppapi/vkcolor.h"
#include "toolkit/cppapi/vkdtime.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vknum.h"
#include "toolkit/cppapi/vkstring.h"
#include "toolkit/cppapi/vktext.h"

namespace pymimport {

using XERCES_CPP_NAMESPACE::DOMAttr;
using XERCES_CPP_NAMESPACE::DOMElement;
using XERCES_CPP_NAMESPACE::DOMNode;
using XERCES_CPP_NAMESPACE::XMLString;
using Text = std::u16string;

// The language's namespace, shared with the exporter.
const char16_t* languageNamespace();

// ---- raising ----------------------------------------------------------------------------

[[noreturn]] void fail(PYM_ERROR_CODE code, const Text& i1 = Text(), const Text& i2 = Text(),
                       const Text& i3 = Text(), const Text& i4 = Text());
// An error of the object layer or of the groupware interface (warnings pass).
void vk(VKSTATUS status);
void zcheck(ZSTATUS status);

// ---- DOM navigation -----------------------------------------------------------------------

DOMElement* firstElementChild(const DOMNode* node);
DOMElement* nextElementSibling(const DOMNode* node);
Text nameOf(const DOMNode* node);
bool isNamed(const DOMNode* node, const char16_t* name);
Text attributeValue(const DOMElement* element, const char16_t* name, bool* present = nullptr);
// The element's attributes in the order every reader walks them: by name length, then
// by UTF-16 code units. Namespace declarations are not attributes of the language.
std::vector<DOMAttr*> attributesOf(const DOMElement* element);
// The value of the element's only attribute, which must be that one (errors 1, 6, 8).
Text onlyAttribute(const DOMElement* element, const char16_t* name);

// ---- text -----------------------------------------------------------------------------------

// Text and CDATA children joined, each "break" child a line feed.
Text elementText(const DOMElement* element);
// Not verbatim: line breaks with the white space around them folded.
Text foldLineBreaks(const Text& text);
VkString toVkString(const Text& text, bool verbatim);
VkString elementVkString(const DOMElement* element, bool verbatim = true);
VkText textList(const DOMElement* textlist);
std::string toNative(const Text& text);
Text fromNative(const std::string& text);

// ---- values ---------------------------------------------------------------------------------

bool parseBoolean(const Text& text);
std::uint32_t parseUnsigned(const Text& text);
std::uint32_t parseHex(const Text& text);
// Low word first.
void parseHex64(const Text& text, std::uint32_t words[2]);
void parseUnid(const Text& text, ZUNID* unid);
double parseNumber(const Text& text);
double parseNumberText(const DOMElement* element);
enum LengthUnit { kInch = 0, kCentimetre = 1, kMillimetre = 2, kPica = 3, kPoint = 4, kPixel = 5, kPercent = 6,
                  kNoUnit = 7 };
double parseLength(const Text& text, LengthUnit* unit);
double lengthToTwips(const Text& text, bool* isPercent);
std::int32_t lengthToTwipsInt(const Text& text);
std::int32_t parsePoints(const Text& text);
std::uint16_t parsePixels(const Text& text);
// Bottom, left, right, top.
void parseBorderWidths(const Text& text, std::uint16_t widths[4]);
bool parseReadingOrder(const Text& text);
std::uint32_t parseDesignerVersion(const Text& text);
std::vector<std::uint8_t> decodeBase64(const DOMElement* element);

// ---- attributes and shared small elements -------------------------------------------------

// Slots of the attribute names a reader knows; index is set to the attribute's position
// in attributesOf order, or stays -1.
struct AttributeSlot {
    const char16_t* name;
    int index;
};
// Result 1 when an unknown attribute was tolerated.
std::uint16_t matchAttributes(AttributeSlot* slots, const std::vector<DOMAttr*>& attributes,
                              const DOMElement* element, bool nameRequired, bool unknownIsError);

// The tokens of a list-valued attribute (separators: blank, tab, comma, line feed).
class TokenList {
public:
    explicit TokenList(const Text& text);
    std::uint32_t count() const { return static_cast<std::uint32_t>(mTokens.size()); }
    const Text& operator[](std::uint32_t index) const;

private:
    std::vector<Text> mTokens;
};

VkColor parseColor(const Text& text);
VkDatetime parseDatetime(const DOMElement* element);
ZTIME parseDatetimeValue(const DOMElement* element);
VkDatetimeFormat parseDatetimeFormat(const DOMElement* element, std::uint8_t defaultDisplay);
VkDatetimeRange parseDatetimePair(const DOMElement* element);
VkFormula processFormulaElement(const DOMElement* element);
VkNumberFormat parseNumberFormat(const DOMElement* element);
// Adds or removes one letter of a text item (entries joined with ";").
void setFlagLetter(VkNote& note, const char* itemName, char letter, bool set);
void writeTextItem(VkNote& note, const char* itemName, const VkString& value);

}  // namespace pymimport
