// The importer's shared routines: DOM walks, element text, value parsers, attribute
// matching, colours, date-times, formulas and number formats.

#include <algorithm>
#include <cmath>
#include <cstring>

#include <xercesc/util/XMLUni.hpp>

#include "platform/base64/base64.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkitem.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/importer/readers.h"

namespace pymimport {

namespace {

// A carriage return is not among these, so foldLineBreaks and the rgb() scan in parseColor treat
// it as an ordinary character.
bool isWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Returns -1 for a character that is no hex digit, which parseHex turns into an error naming the
// whole text. Both cases of letter are taken.
int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

const char16_t* languageNamespace() { return kPymNamespace; }

// ---- raising ----------------------------------------------------------------------------

void fail(PYM_ERROR_CODE code, const Text& i1, const Text& i2, const Text& i3, const Text& i4) {
    // Callers rely on this not coming back: parseBoolean, parseLength and others end in a call to
    // fail with no return value after it.
    PymThrow(PymExceptionFactory::fromCode(code, i1.c_str(), i2.c_str(), i3.c_str(), i4.c_str()));
}

// Names with the prefix "x." and at least one more character are passed over in silence, so "x.a"
// is ignored while a bare "x." is an error.
void unknownAttribute(const Text& element, const Text& name) {
    if (name.size() > 2 && name.compare(0, 2, u"x.") == 0) return;
    fail(PYM_ERROR_CODE(1), element, name);
}

// Throws the bare status, without the element or text that fail puts into its errors. Value
// parsers that can name the offending text therefore use fail instead.
void vk(VKSTATUS status) {
    if (VkIsError(status)) throw status;
}

// The C status is cast before it is thrown, so a handler for VKSTATUS catches failures from here
// and from vk alike. Any nonzero status counts as a failure.
void zcheck(ZSTATUS status) {
    if (status) throw static_cast<VKSTATUS>(status);
}

// ---- tree navigation ---------------------------------------------------------------------

DOMElement* firstElementChild(const DOMNode* node) {
    // A null node gives a null result, so callers can chain these walks without testing each step.
    // Text, comments and other nodes between the elements are passed over.
    for (DOMNode* c = node ? node->getFirstChild() : nullptr; c; c = c->getNextSibling())
        if (c->getNodeType() == DOMNode::ELEMENT_NODE) return static_cast<DOMElement*>(c);
    return nullptr;
}

DOMElement* nextElementSibling(const DOMNode* node) {
    for (DOMNode* c = node ? node->getNextSibling() : nullptr; c; c = c->getNextSibling())
        if (c->getNodeType() == DOMNode::ELEMENT_NODE) return static_cast<DOMElement*>(c);
    return nullptr;
}

Text nameOf(const DOMNode* node) { return node ? Text(node->getNodeName()) : Text(); }

// Compares the whole node name, prefix included, and case matters. A null node matches no name.
bool isNamed(const DOMNode* node, const char16_t* name) { return node && XMLString::equals(node->getNodeName(), name); }

namespace {
// The element whose attributes or text were read last on this thread. attributeValue, attributesOf
// and elementText set it; it is a borrowed pointer into the document and does not keep the node
// alive.
thread_local const DOMNode* tReading = nullptr;
}

// Call this before a new document is read, or lastRead could still return a node of the previous
// one.
void startReading() { tReading = nullptr; }

const DOMNode* lastRead() { return tReading; }

// An absent attribute and an empty one both give empty text; a caller that must tell them apart
// passes present. The element must not be null.
Text attributeValue(const DOMElement* element, const char16_t* name, bool* present) {
    tReading = element;
    const DOMAttr* a = element->getAttributeNode(name);
    if (present) *present = a != nullptr;
    return a ? Text(a->getValue()) : Text();
}

// Collects the attributes in an order of its own, so that results and the first error reported do
// not depend on how the parser stores them. The indexes matchAttributes hands out refer to this
// order.
std::vector<DOMAttr*> attributesOf(const DOMElement* element) {
    tReading = element;
    std::vector<DOMAttr*> out;
    out.reserve(element->attributeCount());
    for (std::size_t i = 0; i < element->attributeCount(); ++i) {
        DOMAttr* a = element->attribute(i);
        const XMLCh* ns = a->getNamespaceURI();
        // Prefixed namespace declarations such as xmlns:a are dropped, since they are not
        // attributes of the element's own language. A plain xmlns is kept and must be expected by
        // the caller.
        if (ns && XMLString::equals(ns, XERCES_CPP_NAMESPACE::XMLUni::fgXMLNSURIName) &&
            !XMLString::equals(a->getName(), u"xmlns"))
            continue;
        out.push_back(a);
    }
    // Shorter names come first and names of equal length go by character code: alias, id, name and
    // date come out as id, date, name, alias.
    std::stable_sort(out.begin(), out.end(), [](const DOMAttr* x, const DOMAttr* y) {
        Text a(x->getName()), b(y->getName());
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return out;
}

// For elements that must carry exactly one attribute. None, too many and the wrong one each raise
// an error code of their own, and the count is judged before the name.
Text onlyAttribute(const DOMElement* element, const char16_t* name) {
    std::vector<DOMAttr*> attributes = attributesOf(element);
    if (attributes.empty()) fail(PYM_ERROR_CODE(6), nameOf(element), name);
    if (attributes.size() > 1) fail(PYM_ERROR_CODE(8), nameOf(element));
    if (!XMLString::equals(attributes[0]->getName(), name))
        fail(PYM_ERROR_CODE(1), nameOf(element), attributes[0]->getName());
    return attributes[0]->getValue();
}

// ---- text -------------------------------------------------------------------------------

Text elementText(const DOMElement* element) {
    // A null element yields empty text and leaves the last-read mark as it was.
    if (element) tReading = element;
    Text out;
    // Looks at direct children alone: text inside a nested element is not gathered, and a break
    // child counts as one line feed. So a<break/>b gives "a", a line feed and "b".
    for (DOMNode* c = element ? element->getFirstChild() : nullptr; c; c = c->getNextSibling()) {
        auto type = c->getNodeType();
        if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE) out += c->getNodeValue();
        else if (type == DOMNode::ELEMENT_NODE && isNamed(c, u"break")) out += u'\n';
    }
    return out;
}

// Undoes line wrapping. For "a", a break, two blanks, "b", a break and "c", the first break
// vanishes and the second becomes one blank, giving "ab c".
Text foldLineBreaks(const Text& text) {
    Text out;
    out.reserve(text.size());
    // The length of the output at the first break. Trimming at later breaks stops here, so blanks
    // that stood before the first break are kept.
    std::size_t mark = 0;
    bool first = true;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != u'\n') {
            out += text[i++];
            continue;
        }
        // Taken before first is cleared below, so that the first break itself does not get a
        // blank.
        bool later = !first;
        if (first) {
            first = false;
            mark = out.size();
        } else {
            while (out.size() > mark && isWhite(out.back())) out.pop_back();
        }
        // Line feeds count as white here, so a run of empty lines is swallowed as part of one
        // break. At the end of the text no blank is added.
        ++i;
        while (i < text.size() && isWhite(text[i])) ++i;
        // The first break joins the text around it; a later one becomes one blank.
        if (later && out.size() > mark && i < text.size()) out += u' ';
    }
    return out;
}

// With verbatim the text keeps its line feeds; without it they are folded first. The emptiness
// test comes after folding because a text made of nothing but breaks folds to an empty one.
VkString toVkString(const Text& text, bool verbatim) {
    Text source = verbatim ? text : foldLineBreaks(text);
    VkString out;
    if (source.empty()) return out;
    vk(VkStringFromCharSet(source.c_str(), 0, &out));
    return out;
}

VkString elementVkString(const DOMElement* element, bool verbatim) {
    return toVkString(elementText(element), verbatim);
}

// Each text child becomes one entry, in document order and with its line feeds kept; an empty
// child adds an empty entry. An element of another name is an error, while loose text between the
// children is ignored.
VkText textList(const DOMElement* textlist) {
    VkText out;
    for (DOMElement* c = firstElementChild(textlist); c; c = nextElementSibling(c)) {
        if (!isNamed(c, u"text")) fail(PYM_ERROR_CODE(10), u"textlist", nameOf(c));
        vk(out.Append(elementVkString(c, true)));
    }
    return out;
}

// Empty text skips the conversion and yields an empty string, so the error below means that a real
// conversion failed.
std::string toNative(const Text& text) {
    std::string out;
    if (!text.empty() && !PymUnicodeToNative(text.c_str(), static_cast<std::uint32_t>(text.size()), &out))
        fail(PYM_ERROR_UNICODE_TRANSLATION);
    return out;
}

Text fromNative(const std::string& text) {
    std::u16string out;
    if (!text.empty() && !PymNativeToUnicode(text.c_str(), static_cast<std::uint32_t>(text.size()), &out))
        fail(PYM_ERROR_UNICODE_TRANSLATION);
    return out;
}

// ---- values -----------------------------------------------------------------------------

bool parseBoolean(const Text& text) {
    // The match is exact: "True", "1" and text with blanks around it are all refused.
    if (text == u"true") return true;
    if (text == u"false") return false;
    fail(PYM_ERROR_CODE(22), text);
}

std::uint32_t parseUnsigned(const Text& text) {
    // Leading zeros are skipped before the length is checked, so padding does not count towards
    // the limit of ten digits. Text that is empty or all zeros yields 0.
    std::size_t i = 0;
    while (i < text.size() && text[i] == u'0') ++i;
    if (text.size() - i > 10) fail(PYM_ERROR_CODE(25), text);
    // Ten digits reach at most 9,999,999,999, which 64 bits hold with ease, so the sum cannot wrap
    // before the range test. 4294967295 passes and 4294967296 is refused.
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i])) fail(PYM_ERROR_CODE(25), text);
        v = v * 10 + static_cast<std::uint64_t>(text[i] - u'0');
    }
    if (v > 0xFFFFFFFFull) fail(PYM_ERROR_CODE(25), text);
    return static_cast<std::uint32_t>(v);
}

std::uint32_t parseHex(const Text& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == u'0') ++i;
    // Eight hex digits fill 32 bits exactly, so with this limit the shifts below lose nothing.
    if (text.size() - i > 8) fail(PYM_ERROR_CODE(26), text);
    std::uint32_t v = 0;
    for (; i < text.size(); ++i) {
        int d = hexValue(text[i]);
        if (d < 0) fail(PYM_ERROR_CODE(26), text);
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}

// The low word goes into words[0] and the high one into words[1]: "123456789" gives 0x23456789 and
// 1. Empty text is refused here because parseHex alone would read it as 0.
void parseHex64(const Text& text, std::uint32_t words[2]) {
    if (text.empty() || text.size() > 16) fail(PYM_ERROR_CODE(26), text);
    if (text.size() <= 8) {
        words[0] = parseHex(text);
        words[1] = 0;
        return;
    }
    words[0] = parseHex(text.substr(text.size() - 8));
    words[1] = parseHex(text.substr(0, text.size() - 8));
}

void parseUnid(const Text& text, ZUNID* unid) {
    // The lower bound leaves at least one digit for fileHigh after the 24 digits of the other
    // three words. A text shorter than 32 has lost leading zeros, which only the first word can
    // lack.
    if (text.size() < 25 || text.size() > 32) fail(PYM_ERROR_CODE(30), text);
    std::size_t n = text.size();
    // The words are cut from the end of the text, so a shortened first word does not shift the
    // others. In reading order they are fileHigh, fileLow, note.date and note.time.
    unid->note.time = parseHex(text.substr(n - 8));
    unid->note.date = parseHex(text.substr(n - 16, 8));
    unid->fileLow = parseHex(text.substr(n - 24, 8));
    unid->fileHigh = parseHex(text.substr(0, n - 24));
}

double parseNumber(const Text& text) {
    if (text.empty()) fail(PYM_ERROR_CODE(25), text);
    // Converted first because the C interface reads native characters. The limit below applies to
    // the native length, which has to fit the 16-bit count passed to the call.
    std::string native = toNative(text);
    // Fixed settings, not the machine's: the language writes its numbers one way, and a
    // plain format reads only the decimal separator of them.
    ZINTL intl{};
    intl.decimal[0] = '.';
    ZNFMT format{8, 0, 0, 0};
    const char* p = native.c_str();
    double value = 0;
    if (native.size() > 0xFFFF) fail(PYM_ERROR_CODE(25), text);
    // A refused text names itself in the error rather than in a bare status.
    if (zphTextToNumber(&intl, &format, &p, static_cast<std::uint16_t>(native.size()), &value) != 0)
        fail(PYM_ERROR_CODE(25), text);
    while (*p == ' ') ++p;
    // The conversion moves p past what it has read. Blanks after the number are allowed, but
    // anything else, such as the "x" in "12x", makes the whole text an error.
    if (*p) fail(PYM_ERROR_CODE(25), text);
    return value;
}

double parseNumberText(const DOMElement* element) { return parseNumber(elementText(element)); }

// Splits a length into its number and unit without converting it. Only the exact text "0" may go
// without a unit; "0.0" or "5" is an error.
double parseLength(const Text& text, LengthUnit* unit) {
    if (text == u"0") {
        *unit = kNoUnit;
        return 0;
    }
    if (text.size() < 2) fail(PYM_ERROR_CODE(29), text);
    if (text.back() == u'%') {
        if (text.size() < 2) fail(PYM_ERROR_CODE(29), text);
        *unit = kPercent;
        return parseNumber(text.substr(0, text.size() - 1));
    }
    static const struct {
        const char16_t* suffix;
        LengthUnit unit;
    } units[] = {{u"in", kInch}, {u"cm", kCentimetre}, {u"mm", kMillimetre},
                 {u"pc", kPica}, {u"pt", kPoint},      {u"px", kPixel}};
    // Apart from the percent sign, the listed units are two characters long, so the last two
    // characters decide. Case matters: "1IN" is refused.
    Text suffix = text.substr(text.size() - 2);
    for (const auto& u : units) {
        if (suffix == u.suffix) {
            // A unit with no number before it, such as a lone "pt", is refused as a bad length and
            // not as a bad number.
            if (text.size() == 2) fail(PYM_ERROR_CODE(29), text);
            *unit = u.unit;
            return parseNumber(text.substr(0, text.size() - 2));
        }
    }
    fail(PYM_ERROR_CODE(29), text);
}

double lengthToTwips(const Text& text, bool* isPercent) {
    LengthUnit unit;
    double v = parseLength(text, &unit);
    *isPercent = false;
    // A twip is a twentieth of a point, or 1/1440 of an inch, so "2pt" gives 40. A percentage
    // comes back unconverted with isPercent set, and pixels fall to the default and are refused.
    switch (unit) {
        case kInch: return v * 1440;
        case kCentimetre: return v * 566.928;
        case kMillimetre: return v * 56.6928;
        case kPica: return v * 240;
        case kPoint: return v * 20;
        case kPercent: *isPercent = true; return v;
        case kNoUnit: return 0;
        default: fail(PYM_ERROR_CODE(29), text);
    }
}

std::int32_t lengthToTwipsInt(const Text& text) {
    bool percent = false;
    double v = lengthToTwips(text, &percent);
    // A percentage has no absolute size, so a caller that needs plain twips cannot take one.
    if (percent) fail(PYM_ERROR_CODE(29), text);
    // Adding a half before the cut rounds to the nearest twip and hides the shortened metric
    // factor: "1.27cm" comes to 719.99856 and is stored as 720.
    return static_cast<std::int32_t>(v + 0.5);
}

std::int32_t parsePoints(const Text& text) {
    LengthUnit unit;
    double v = parseLength(text, &unit);
    // Points per inch, centimetre, millimetre, pica and point. The table is indexed by the unit
    // itself, so its order must follow the LengthUnit values.
    static const double factors[] = {72, 28.3464, 2.83464, 12, 1};
    if (unit == kNoUnit) return 0;
    // Units past kPoint have no factor in the table, so this test must come before the lookup.
    // kNoUnit has already returned 0 above.
    if (unit > kPoint) fail(PYM_ERROR_CODE(29), text);
    return static_cast<std::int32_t>(v * factors[unit] + 0.5);
}

std::uint16_t parsePixels(const Text& text) {
    LengthUnit unit;
    double v = parseLength(text, &unit);
    if (unit == kNoUnit) return 0;
    // Writing the test as !(v >= 0) refuses a NaN along with negatives. The upper limit keeps the
    // rounded result within 16 bits: 65534.6 becomes 65535, while 65535 itself is refused.
    if (unit != kPixel || !(v >= 0) || v >= 65535) fail(PYM_ERROR_CODE(29), text);
    return static_cast<std::uint16_t>(v + 0.5);
}

// Reads one to four pixel widths in the order CSS uses for its box sides and stores them as
// bottom, left, right, top. "1px 2px 3px" gives 3, 2, 2, 1.
void parseBorderWidths(const Text& text, std::uint16_t widths[4]) {
    TokenList tokens(text);
    std::uint16_t v[4] = {};
    // At most four tokens are read, so extra ones cannot run past the array; the switch below then
    // refuses them by their count, as it does an empty list.
    for (std::uint32_t i = 0; i < tokens.count() && i < 4; ++i) v[i] = parsePixels(tokens[i]);
    std::uint16_t top, right, bottom, left;
    switch (tokens.count()) {
        case 1: top = right = bottom = left = v[0]; break;
        case 2:
            top = bottom = v[0];
            left = right = v[1];
            break;
        case 3:
            top = v[0];
            left = right = v[1];
            bottom = v[2];
            break;
        case 4:
            top = v[0];
            right = v[1];
            bottom = v[2];
            left = v[3];
            break;
        default: fail(PYM_ERROR_CODE(23), text);
    }
    widths[0] = bottom;
    widths[1] = left;
    widths[2] = right;
    widths[3] = top;
}

bool parseReadingOrder(const Text& text) {
    if (text == u"lefttoright") return false;
    if (text == u"righttoleft") return true;
    fail(PYM_ERROR_CODE(4), u"readingorder", text);
}

// Versions 5 to 10 map to 0 to 5, and any other number maps to 6 instead of raising an error. Text
// that is no number still fails in parseUnsigned.
std::uint32_t parseDesignerVersion(const Text& text) {
    std::uint32_t v = parseUnsigned(text);
    return v >= 5 && v <= 10 ? v - 5 : 6;
}

std::vector<std::uint8_t> decodeBase64(const DOMElement* element) {
    // The exporter writes lines of 76 characters between line feeds; lines of any length
    // decode by their own characters. A character past ASCII is refused as any stray one.
    Text text = elementText(element);
    std::string narrow(text.size(), '\0');
    // A plain cast would cut U+0141 down to "A" and let it pass as a valid digit. The "!" is
    // outside the base64 alphabet, so the decoder refuses it.
    for (std::size_t i = 0; i < text.size(); ++i) narrow[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '!';
    std::vector<std::uint8_t> out;
    if (!pvo::base64::decode(narrow, out, pvo::base64::kLineFeeds | pvo::base64::kLooseBits)) fail(PYM_ERROR_CODE(28));
    return out;
}

// ---- attributes --------------------------------------------------------------------------

std::uint16_t matchAttributes(AttributeSlot* slots, const std::vector<DOMAttr*>& attributes, const DOMElement* element,
                              bool nameRequired, bool unknownIsError) {
    // Records in each slot the position of its attribute in the given vector. The table ends with
    // a slot whose name is null, and slots without a match keep the index the caller put there.
    std::uint16_t result = 0;
    bool nameSeen = false;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const XMLCh* name = attributes[i]->getName();
        bool matched = false;
        for (AttributeSlot* s = slots; s->name; ++s) {
            if (XMLString::equals(name, s->name)) {
                s->index = static_cast<int>(i);
                matched = true;
                if (nameRequired && XMLString::equals(name, u"name")) nameSeen = true;
                break;
            }
        }
        if (!matched) {
            if (unknownIsError) fail(PYM_ERROR_CODE(1), nameOf(element), name);
            // Unless unknown names are errors, the result tells the caller that at least one
            // attribute matched no slot. The remaining attributes are still matched.
            result = 1;
        }
    }
    // This sees the name only if the slot table itself lists "name". Presence is enough: an empty
    // value is not refused here.
    if (nameRequired && !nameSeen) fail(PYM_ERROR_CODE(6), nameOf(element), u"name");
    return result;
}

// Runs of separators count as one, and those at either end are dropped, so there are no empty
// tokens: "1px, 2px" and " 1px 2px " both give two.
TokenList::TokenList(const Text& text) {
    auto separator = [](char16_t c) { return c == u' ' || c == u'\t' || c == u',' || c == u'\n'; };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && separator(text[i])) ++i;
        if (i >= text.size()) break;
        std::size_t start = i;
        while (i < text.size() && !separator(text[i])) ++i;
        mTokens.push_back(text.substr(start, i - start));
    }
}

// An index past the end raises an error, so callers check count first where a token may be
// missing.
const Text& TokenList::operator[](std::uint32_t index) const {
    if (index >= mTokens.size()) fail(PYM_ERROR_INVALID_PARAMETER);
    return mTokens[index];
}

// ---- colours -------------------------------------------------------------------------------

VkColor parseColor(const Text& text) {
    // Throws through fail, so the code after a call to it can count on the condition having been
    // met.
    auto bad = [&]() { fail(PYM_ERROR_CODE(4), u"color", text); };
    VkColor color;
    // The shortest names, such as "red", have three characters. The test also makes the look at
    // the first character below valid.
    if (text.size() < 3) bad();
    if (text[0] == u'#') {
        Text digits;
        if (text.size() == 4) {
            // In the short form each digit is doubled: "#f80" becomes ff8800.
            for (std::size_t i = 1; i < 4; ++i) digits += Text(2, text[i]);
        } else if (text.size() == 7) {
            digits = text.substr(1);
        } else {
            bad();
        }
        color.SetRGBValue(parseHex(digits));
        return color;
    }
    // Ten characters is the length of "rgb(0,0,0)", the shortest complete form. A shorter text
    // falls through to the colour names and ends in an error there.
    if (text.size() >= 10 && text.compare(0, 4, u"rgb(") == 0) {
        std::size_t i = 4;
        std::uint8_t rgb[3];
        // Each component must be closed by its own delimiter, which fixes the count at three.
        // Blanks may stand on either side of a component.
        const char16_t delimiters[3] = {u',', u',', u')'};
        for (int k = 0; k < 3; ++k) {
            while (i < text.size() && isWhite(text[i])) ++i;
            std::size_t start = i;
            while (i < text.size() && text[i] != delimiters[k] && !isWhite(text[i])) ++i;
            Text token = text.substr(start, i - start);
            if (token.empty()) bad();
            std::uint32_t v;
            if (token.back() == u'%') {
                // Values above 100 per cent are held at 100, which keeps the result within a byte:
                // "50%" gives 128 and "150%" gives 255. Plain components are capped at 255 in the
                // same way.
                double p = std::min(parseNumber(token.substr(0, token.size() - 1)), 100.0);
                v = static_cast<std::uint32_t>(p * 255 / 100 + 0.5);  // 2.55 per cent, without its rounding error
            } else {
                v = std::min<std::uint32_t>(parseUnsigned(token), 255);
            }
            rgb[k] = static_cast<std::uint8_t>(v);
            while (i < text.size() && isWhite(text[i])) ++i;
            if (i >= text.size() || text[i] != delimiters[k]) bad();
            ++i;
        }
        // Nothing may follow the closing bracket, not even a blank.
        if (i != text.size()) bad();
        color.SetRGB(rgb[0], rgb[1], rgb[2]);
        return color;
    }
    static const struct {
        const char16_t* name;
        std::uint8_t r, g, b;
    } names[] = {
        {u"aqua", 0, 255, 255},     {u"black", 0, 0, 0},     {u"blue", 0, 0, 255},      {u"fuchsia", 255, 0, 255},
        {u"gray", 128, 128, 128},   {u"green", 0, 128, 0},   {u"lime", 0, 255, 0},      {u"maroon", 128, 0, 0},
        {u"navy", 0, 0, 128},       {u"olive", 128, 128, 0}, {u"purple", 128, 0, 128},  {u"red", 255, 0, 0},
        {u"silver", 192, 192, 192}, {u"teal", 0, 128, 128},  {u"white", 255, 255, 255}, {u"yellow", 255, 255, 0},
    };
    for (const auto& n : names) {
        if (text == n.name) {
            color.SetRGB(n.r, n.g, n.b);
            return color;
        }
    }
    if (text == u"none") {
        // The colour is set to white and also flagged as no colour, so the flag, not the value,
        // tells "none" from "white".
        color.SetRGB(255, 255, 255);
        color.SetNoColor(true);
        return color;
    }
    if (text == u"system") {
        color.SetSystemColor(true);
        return color;
    }
    fail(PYM_ERROR_CODE(4), u"color", text);
}

// ---- date-times ------------------------------------------------------------------------------

namespace {

// The date as the exporter writes it: a year of four digits (more from 10000 on, a minus
// sign and at least three before the year 1), then the month and the day, two digits each.
bool parseDate(const std::string& s, ZTIMEFIELDS& f) {
    bool negative = !s.empty() && s[0] == '-';
    std::size_t sign = negative ? 1 : 0;
    // The upper limit leaves at most nine digits for the year, which an int can hold, so stoi
    // cannot overflow.
    if (s.size() < 8 || s.size() > sign + 4 + 9) return false;
    for (std::size_t i = sign; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    // Month and day are the last four digits and the year takes what is left: "-0010203" is the
    // year -1, month 2, day 3. Month and day are not checked for range here.
    std::size_t yearDigits = s.size() - 4 - sign;
    if (yearDigits < (negative ? 3u : 4u)) return false;
    int year = std::stoi(s.substr(sign, yearDigits));
    f.year = negative ? -year : year;
    f.month = std::stoi(s.substr(s.size() - 4, 2));
    f.day = std::stoi(s.substr(s.size() - 2, 2));
    return true;
}

// The C interface takes the year -1 for "no date" and keeps its calendar to the stored
// days: a date of another year is converted whole 400-year cycles away (the calendar
// repeats after 146,097 days) and moved back, so that every instant the exporter writes
// reads back as itself.
bool localToGmt(ZTIMEFIELDS& f) {
    std::int64_t cycles = 0;
    // All three fields at -1 mean a time without a date. A real date in the year -1 has a month
    // and a day, so it is still recognised and moved.
    bool hasDate = f.year != -1 || f.month != -1 || f.day != -1;
    if (hasDate && (f.year < 1 || f.year > 9999)) {
        std::int64_t from = static_cast<std::int64_t>(f.year) - 2000;
        // The division rounds down for early years too, so the moved year lands between 2000 and
        // 2399: year 0 gives -5 cycles and becomes 2000, and 10399 gives 20 and becomes 2399.
        cycles = from >= 0 ? from / 400 : -((-from + 399) / 400);
        f.year = static_cast<int>(f.year - cycles * 400);
    }
    if (zphTimeLocalToGMT(&f) != 0) return false;
    // Without a shift the converted value is already final. A date word of all ones stands for no
    // date, and adding days to it would turn it into a false one.
    if (cycles == 0 || f.t.date == 0xFFFFFFFFu) return true;
    std::int64_t date = static_cast<std::int64_t>(f.t.date) + cycles * 146097;
    // After moving back, the day must still fit the range kept for stored dates. Anything outside
    // it makes the caller report the text as a bad date-time.
    if (date < 1 || date > 0xFFFFFE) return false;
    f.t.date = static_cast<std::uint32_t>(date);
    return true;
}

// The form the exporter writes, "YYYYMMDDThhmmss,cc" and a zone of "+hh" or "+hhmm" (or
// "-"), read without the general scan: what sscanf and parseDate make of it, with the
// count of the scan's fields (5 without the zone's minutes, else 6).
bool parseWritten(const std::string& s, ZTIMEFIELDS& f, unsigned v[4], int& zh, int& zm, int& fields) {
    // These helpers index without checking, so the size test must come first. Fields are written
    // after all characters have been checked, so a text of another shape leaves them untouched for
    // the general scan.
    auto digit = [&](std::size_t i) { return s[i] >= '0' && s[i] <= '9'; };
    auto two = [&](std::size_t i) { return (s[i] - '0') * 10 + (s[i + 1] - '0'); };
    if ((s.size() != 21 && s.size() != 23) || s[8] != 'T' || s[15] != ',' || (s[18] != '+' && s[18] != '-'))
        return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != 8 && i != 15 && i != 18 && !digit(i)) return false;
    f.year = two(0) * 100 + two(2);
    f.month = two(4);
    f.day = two(6);
    // Hour, minute and second start at 9, 11 and 13; the hundredths start at 16, beyond the comma.
    for (int k = 0; k < 4; ++k) v[k] = static_cast<unsigned>(two(k == 3 ? 16 : 9 + 2 * k));
    zh = s[18] == '-' ? -two(19) : two(19);
    fields = s.size() == 23 ? 6 : 5;
    if (fields == 6) zm = two(21);
    return true;
}

}  // namespace

ZTIME parseDatetimeValue(const DOMElement* element) {
    Text text = elementText(element);
    bool present = false;
    Text dst = attributeValue(element, u"dst", &present);
    // The dst attribute is read before the test for empty text, so a bad value there is an error
    // even on an empty element. Empty text itself gives an all-zero value.
    bool daylight = present && parseBoolean(dst);
    ZTIME out{};
    if (text.empty()) return out;
    std::string s = toNative(text);
    ZTIMEFIELDS f{};
    // A field left at -1 is absent: a date alone keeps -1 in the time fields, and a time alone
    // keeps it in year, month and day.
    f.year = f.month = f.day = f.hour = f.minute = f.second = f.hundredth = -1;
    f.weekday = 0;
    f.zone = 0;
    f.dst = daylight ? 1 : 0;
    unsigned v[4];
    int zh = 0, zm = 0;
    char tail = 0;
    bool ok = false;
    std::size_t t = s.find('T');
    if (t == 0) {
        // The last conversion catches anything after the hundredths. A count of four means that
        // nothing followed, and a zone is not accepted on a time without a date.
        ok = std::sscanf(s.c_str(), "T%2u%2u%2u,%2u%c", &v[0], &v[1], &v[2], &v[3], &tail) == 4;
    } else if (t == std::string::npos) {
        ok = parseDate(s, f);
    } else {
        int n = 0;
        ok = parseWritten(s, f, v, zh, zm, n);
        if (!ok) {
            // The general scan serves other lengths, such as years of more or fewer than four
            // digits. A count of seven means characters were left over after the zone, so five and
            // six are accepted.
            n = std::sscanf(s.c_str() + t, "T%2u%2u%2u,%2u%3d%2d%c", &v[0], &v[1], &v[2], &v[3], &zh, &zm, &tail);
            ok = (n == 5 || n == 6) && parseDate(s.substr(0, t), f);
        }
        if (ok) {
            if (n == 5) zm = 0;
            // The zone packs its minutes as hundreds above the hours, and its sign is the reverse
            // of the written one: "+0530" becomes 3005 and is stored as -3005.
            int zone = zh >= 0 ? zh + 100 * zm : zh - 100 * zm;
            f.zone = -zone;
        }
    }
    if (ok && t != std::string::npos) {
        f.hour = static_cast<int>(v[0]);
        f.minute = static_cast<int>(v[1]);
        f.second = static_cast<int>(v[2]);
        f.hundredth = static_cast<int>(v[3]);
    }
    // The range of the fields is left to the conversion, whose refusal is reported like a
    // malformed text, with the text as it was read.
    if (!ok || !localToGmt(f)) fail(PYM_ERROR_CODE(24), text);
    return f.t;
}

VkDatetime parseDatetime(const DOMElement* element) { return VkDatetime(parseDatetimeValue(element)); }

VkDatetimeFormat parseDatetimeFormat(const DOMElement* element, std::uint8_t defaultDisplay) {
    VkDatetimeFormat format;
    format.SetDatetimeDisplay(defaultDisplay);
    bool omitThisYear = false;
    struct Word {
        const char16_t* word;
        std::uint8_t value;
    };
    static const Word dates[] = {{u"yearmonthday", 0},  {u"monthday", 2},   {u"yearmonth", 3},
                                 {u"year4monthday", 4}, {u"year4month", 6}, {nullptr, 0}};
    static const Word shows[] = {{u"date", 0}, {u"time", 1}, {u"datetime", 2}, {u"datetimetoday", 3}, {nullptr, 0}};
    static const Word times[] = {{u"hourminutesecond", 0}, {u"hourminute", 1}, {u"hour", 2}, {nullptr, 0}};
    static const Word zones[] = {{u"never", 0}, {u"sometimes", 1}, {u"always", 2}, {nullptr, 0}};
    // The tables end with a null word. A value not listed raises an error that names both the
    // attribute and the value.
    auto lookup = [&](const Word* table, const Text& attr, const Text& value) {
        for (const Word* w = table; w->word; ++w)
            if (value == w->word) return w->value;
        fail(PYM_ERROR_CODE(3), u"datetimeformat", attr, value);
    };
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"date") format.SetDateFormat(lookup(dates, name, value));
        else if (name == u"omitthisyear") omitThisYear = parseBoolean(value);
        else if (name == u"show") format.SetDatetimeDisplay(lookup(shows, name, value));
        else if (name == u"time") format.SetTimeFormat(lookup(times, name, value));
        else if (name == u"zone") format.SetTimeZoneDisplay(lookup(zones, name, value));
        else unknownAttribute(u"datetimeformat", name);
    }
    // Applied after the loop because it changes the date format that another attribute may set. It
    // turns 0 into 1 and 4 into 5; with the other date formats it has no effect.
    if (omitThisYear && format.GetDateFormat() == 0) format.SetDateFormat(1);
    else if (omitThisYear && format.GetDateFormat() == 4) format.SetDateFormat(5);
    if (firstElementChild(element)) fail(PYM_ERROR_CODE(15), u"datetimeformat");
    return format;
}

VkDatetimeRange parseDatetimePair(const DOMElement* element) {
    std::vector<DOMNode*> nodes;
    // Every child node counts here, not elements alone, so text or white space beside the
    // date-times is refused, either by the count or by asElement.
    for (DOMNode* c = element->getFirstChild(); c; c = c->getNextSibling()) nodes.push_back(c);
    if (nodes.empty()) fail(PYM_ERROR_CODE(5), u"datetimepair");
    if (nodes.size() > 2) fail(PYM_ERROR_CODE(14), u"datetimepair");
    VkDatetimeRange range;
    auto asElement = [&](DOMNode* n) {
        if (n->getNodeType() != DOMNode::ELEMENT_NODE) fail(PYM_ERROR_CODE(10), u"datetimepair", nameOf(n));
        return static_cast<DOMElement*>(n);
    };
    vk(range.SetBegin(parseDatetime(asElement(nodes[0]))));
    // With a single child the end of the range is left as the range was created.
    if (nodes.size() == 2) vk(range.SetEnd(parseDatetime(asElement(nodes[1]))));
    return range;
}

// ---- shared small elements -----------------------------------------------------------------

VkFormula processFormulaElement(const DOMElement* element) {
    std::vector<DOMAttr*> attributes = attributesOf(element);
    bool compiled = false;
    // The element may carry one attribute at most, and it must be compiled. Without it the content
    // is taken as source text.
    if (attributes.size() > 1) fail(PYM_ERROR_CODE(8), nameOf(element));
    if (attributes.size() == 1) {
        if (!XMLString::equals(attributes[0]->getName(), u"compiled"))
            fail(PYM_ERROR_CODE(1), nameOf(element), attributes[0]->getName());
        compiled = parseBoolean(attributes[0]->getValue());
    }
    if (compiled) {
        // A compiled formula comes as base64 and is handed over as bytes, with no text conversion.
        std::vector<std::uint8_t> bytes = decodeBase64(element);
        return VkFormula(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0);
    }
    // The source is taken verbatim, since folding would join the words on either side of a line
    // break.
    return VkFormula(elementVkString(element, true));
}

VkNumberFormat parseNumberFormat(const DOMElement* element) {
    VkNumberFormat format;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"digits") {
            // The word "varying" takes the place of a digit count; anything else must be an
            // unsigned number.
            if (value == u"varying") format.SetVarying(true);
            else format.SetDigits(static_cast<std::uint8_t>(parseUnsigned(value)));
        } else if (name == u"format") {
            // The position of the word is the value passed to SetFormat, so the order of this list
            // must not change.
            static const char16_t* const words[] = {u"general", u"fixed", u"scientific", u"currency"};
            int found = -1;
            for (int i = 0; i < 4; ++i)
                if (value == words[i]) found = i;
            if (found < 0) fail(PYM_ERROR_CODE(3), u"numberformat", name, value);
            vk(format.SetFormat(found));
        } else if (name == u"parens") {
            format.SetParentheses(parseBoolean(value));
        } else if (name == u"percent") {
            format.SetPercent(parseBoolean(value));
        } else if (name == u"punctuated") {
            format.SetPunctuated(parseBoolean(value));
        } else {
            unknownAttribute(u"numberformat", name);
        }
    }
    if (firstElementChild(element)) fail(PYM_ERROR_CODE(15), u"numberformat");
    return format;
}

// Stores the value as a text list with one entry, not as a plain text item. setFlagLetter relies
// on this for items that are new or were lists.
void writeTextItem(VkNote& note, const char* itemName, const VkString& value) {
    VkText text;
    vk(text.Append(value));
    vk(note.CreateItem(VkString::FromGMBCS(itemName), &text, 8, 0x20000));
}

// Adds or removes one letter in a flags item and returns whether the note was changed. The old
// value is copied out and the block unlocked before the item is rewritten.
bool setFlagLetter(VkNote& note, const char* itemName, char letter, bool set) {
    ZNOTEHANDLE h = note.GetNoteHandle(true);
    std::string value;
    std::uint16_t type = 0;
    ZBLOCKID block{};
    std::uint32_t length = 0;
    std::uint16_t nameLength = static_cast<std::uint16_t>(std::strlen(itemName));
    ZSTATUS found = zphItemInfo(h, itemName, nameLength, nullptr, &type, &block, &length);
    // A plain text item holds the letters as they stand; rewriting it from an empty value
    // would drop every other letter.
    if (found == 0 && type == ZTYPE_TEXT) {
        const auto* p = static_cast<const char*>(zphBlockLock(block));
        // The item's value begins with a two-byte type word that its length includes, so the
        // letters start at p + 2 and take length - 2 bytes.
        if (p && length >= 2) value.assign(p + 2, length - 2);
        if (p) zphBlockUnlock(block);
    } else if (found == 0 && type == ZTYPE_TEXT_LIST) {
        const auto* p = static_cast<const unsigned char*>(zphBlockLock(block));
        if (p && length >= 2) {
            // The list is checked against its length before it is walked; one that fails the check
            // counts as having no entries.
            std::uint16_t count = zphListCheck(p + 2, 0, length - 2) == 0 ? zphListGetCount(p + 2, 0) : 0;
            for (std::uint16_t i = 0; i < count; ++i) {
                const char* entry = nullptr;
                std::uint16_t n = 0;
                if (zphListGetEntry(p + 2, 0, i, &entry, &n) == 0) {
                    // Entries are joined with semicolons into one string, so "A" and "B" are
                    // searched as "A;B".
                    if (i) value += ';';
                    value.append(entry, n);
                }
            }
        }
        if (p) zphBlockUnlock(block);
    }
    std::size_t at = value.find(letter);
    // Nothing is written when the letter is already as wanted. Clearing a letter in a missing item
    // ends here too, so no empty item is created.
    if (set == (at != std::string::npos)) return false;
    if (set) value += letter;
    else value.erase(at, 1);
    // Written back as the type it was, which readers of the plain text rely on.
    if (found == 0 && type == ZTYPE_TEXT)
        vk(note.CreateItem(VkString::FromGMBCS(itemName), ZTYPE_TEXT, value.data(),
                           static_cast<std::uint32_t>(value.size()), 8, 0x20000, nullptr));
    else writeTextItem(note, itemName, VkString::FromGMBCS(value.c_str(), static_cast<std::uint32_t>(value.size())));
    return true;
}

// At least one of name and alias must have content; an attribute that is present but empty counts
// as missing. The error carries elementName as the caller gave it, not the node's own name.
DesignNames readDesignNames(const DOMElement* element, const char16_t* elementName) {
    DesignNames names;
    names.nameText = attributeValue(element, u"name");
    names.aliasText = attributeValue(element, u"alias");
    if (names.nameText.empty() && names.aliasText.empty()) fail(PYM_ERROR_CODE(48), elementName);
    // Each name is kept both as read and converted. One that is empty leaves its converted field
    // at the default.
    if (!names.nameText.empty()) names.name = toVkString(names.nameText, true);
    if (!names.aliasText.empty()) names.alias = toVkString(names.aliasText, true);
    return names;
}

}  // namespace pymimport
