// Cursors, the streaming walker, the value makers and the item filter.

#include "toolkit/exporter/pymo/makers.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "toolkit/cppapi/vkformula.h"
#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/color.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/pymo/xmlwriter.h"

namespace {

// Caps how many letters PymLettersRemove and PymLettersSplit read from one value; letters after
// the 32nd are neither kept nor sorted.
constexpr std::size_t kLetterLimit = 32;

// Folds only A to Z, whatever the locale, so bytes of a multibyte name pass through unchanged and
// must match exactly.
char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares at most n bytes and stops early when both strings end together. IsExcluded checks the
// lengths first, so neither string is read past its end.
bool equalFolded(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
        if (!a[i]) return true;
    }
    return true;
}

// Rounds value x scale to a whole number, as the text forms of lengths want.
double rounded(double value, double scale) { return std::floor(value * scale + 0.5) / scale; }

// Returns an empty string when the conversion fails. writeNumber relies on that: addAttributeGmbcs
// drops a zero length, so a number that cannot be converted leaves no attribute at all.
std::string numberText(double value) {
    ZNFMT format{10, ZNFMT_GENERAL, 0, 0};
    char text[40];
    std::uint16_t n = 0;
    if (zphNumberToText(nullptr, &format, value, text, sizeof text, &n) != 0) return std::string();
    return std::string(text, n);
}

// Narrows each UTF-16 unit to one byte, so the names must be plain ASCII. The callers pass names
// from their attribute tables and skip empty ones, so no doubled blanks arise.
std::string join(const std::vector<const PymChar*>& names) {
    std::string out;
    for (const PymChar* n : names) {
        if (!out.empty()) out += ' ';
        for (const PymChar* p = n; *p; ++p) out += static_cast<char>(*p);
    }
    return out;
}

}  // namespace

// ---- ItemFilter ------------------------------------------------------------------------

bool ItemFilter::IsExcluded(const char* name, std::uint16_t flags, std::uint16_t type) const {
    // One shared bit with mFlags is enough to exclude. Flags and types are tested before the name
    // because they also apply to an item whose name is null; such an item can't match any of the
    // name lists.
    if (flags & mFlags) return true;
    for (std::uint16_t t : mTypes) {
        if (t == type) return true;
    }
    if (!name) return false;
    for (const std::string& n : mNames) {
        // The length test makes this a whole-name match that ignores ASCII case. Without it, a
        // listed "Form" would also exclude "FormName", which is the job of the prefix list below.
        if (std::strlen(name) == n.size() && equalFolded(name, n.c_str(), n.size())) return true;
    }
    for (const std::string& n : mExactNames) {
        // Unlike mNames, this list is compared byte for byte, so a name differing only in case is
        // not excluded here.
        if (n == name) return true;
    }
    for (const std::string& p : mPrefixes) {
        // The name must be at least as long as the prefix, which keeps the comparison inside the
        // name. A name equal to the prefix is excluded too.
        if (std::strlen(name) >= p.size() && equalFolded(name, p.c_str(), p.size())) return true;
    }
    return false;
}

// The list holds its own std::string, so the caller's buffer may go away after the call. A null
// name is ignored.
void ItemFilter::AddCopy(const char* name) {
    if (name) mNames.emplace_back(name);
}

void ItemFilter::AddExact(const char* name) {
    if (name) mExactNames.emplace_back(name);
}

void ItemFilter::AddPrefix(const char* prefix) {
    if (prefix) mPrefixes.emplace_back(prefix);
}

void ItemFilter::AddType(std::uint16_t type) {
    // Grows the list in steps of 32 entries, so a run of added types does not reallocate at each
    // one.
    if (mTypes.size() == mTypes.capacity()) mTypes.reserve(mTypes.size() + 32);
    mTypes.push_back(type);
}

// ---- letter sets -----------------------------------------------------------------------

bool PymLetterIn(char letter, const char* set) { return letter && set && std::strchr(set, letter) != nullptr; }

// Keeps the order of the remaining letters. A null value gives an empty string, and a null set
// removes nothing, because PymLetterIn finds no letter in it.
std::string PymLettersRemove(const char* value, const char* set) {
    std::string out;
    for (std::size_t i = 0; value && value[i] && i < kLetterLimit; ++i) {
        if (!PymLetterIn(value[i], set)) out += value[i];
    }
    return out;
}

// Order does not matter: "BI" and "IB" are the same, since the lengths agree and each letter of
// the first is found in the second. A null on either side gives false, even when both are null.
bool PymLettersSame(const char* a, const char* b) {
    if (!a || !b || std::strlen(a) != std::strlen(b)) return false;
    for (; *a; ++a) {
        if (!PymLetterIn(*a, b)) return false;
    }
    return true;
}

// Letters found in the set go to in, the others to out, each in their original order. Either
// target may be null to discard that half. The text is appended, so whatever the strings already
// hold stays.
void PymLettersSplit(const char* value, const char* set, std::string* in, std::string* out) {
    for (std::size_t i = 0; value && value[i] && i < kLetterLimit; ++i) {
        std::string* target = PymLetterIn(value[i], set) ? in : out;
        if (target) *target += value[i];
    }
}

// ---- cursors ---------------------------------------------------------------------------

CPymCursor::~CPymCursor() {
    // A cursor deletes its node only while it owns it; a node that has joined a tree belongs to
    // that tree. Detaching first keeps neighbouring nodes from pointing at freed memory.
    if (ownsNode() && mpNode) {
        mpNode->detach();
        delete mpNode;
    }
}

// Creates the element and hangs it under the parent at once, so children appear in the order in
// which their cursors are constructed. The cursor can then go out of scope while the element stays
// in the tree.
CPymElementCursor::CPymElementCursor(CPymCursor& parent, const PymChar* name)
    : CPymCursor(new CPymDomElement(name), parent.mpDocument, false) {
    if (PymIsLineFeedWord(name)) mpNode->setFlags(CPymDomNode::newlineBefore);
    parent.mpNode->appendChild(mpNode);
    // If the parent did not take the node, nobody else would free it, so the cursor becomes its
    // owner.
    if (!mpNode->getParent()) mFlags |= kOwnsNode;
}

// The element starts outside any tree and the cursor owns it. It is deleted with the cursor unless
// appendChild or insertAfter places it and releases the ownership.
CPymElementCursor::CPymElementCursor(CPymDocumentCursor& document, const PymChar* name, CPymUnattached)
    : CPymCursor(new CPymDomElement(name), &document, true) {
    if (PymIsLineFeedWord(name)) mpNode->setFlags(CPymDomNode::newlineBefore);
}

// Wraps a node that already exists, without owning it; findChild uses this for its results.
CPymElementCursor::CPymElementCursor(CPymDocumentCursor& document, CPymDomNode* node)
    : CPymCursor(node, &document, false) {}

// An attribute begun with startAttribute has to be closed by endAttribute before the cursor goes
// away.
CPymElementCursor::~CPymElementCursor() { PYM_CHECK(mpStartedAttr == nullptr, "mpStartedAttr == NULL"); }

// Reports a failed check when the node is no element. element() makes the same test silently and
// returns null, which suits queries such as hasAttribute.
bool CPymElementCursor::requireElement() const {
    return PYM_CHECK(mpNode && mpNode->getNodeType() == CPymDomNode::kElement,
                     "mpNode->getNodeType() == CPymDomNode::kElement");
}

CPymDomElement* CPymElementCursor::element() const {
    return mpNode && mpNode->getNodeType() == CPymDomNode::kElement ? static_cast<CPymDomElement*>(mpNode) : nullptr;
}

bool CPymElementCursor::unknownValues() const {
    return mpDocument && (mpDocument->getExportFlags() & kPymExportUnknownValues);
}

// Counts from zero and only among direct child elements of that name: with n = 1 the second match
// is returned. The caller must delete the returned cursor; the node itself stays with the tree.
// Null means there are not enough matches.
CPymElementCursor* CPymElementCursor::findChild(const PymChar* name, std::uint32_t n) {
    std::uint32_t seen = 0;
    for (CPymDomNode* c = mpNode->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() == CPymDomNode::kElement && c->nameIs(name) && seen++ == n)
            return new CPymElementCursor(*mpDocument, c);
    }
    return nullptr;
}

void CPymElementCursor::appendChild(CPymCursor& child) {
    mpNode->appendChild(child.mpNode);
    // Ownership is given up only once the node really has this parent. If the tree refused it, the
    // child cursor still deletes it.
    if (child.mpNode->getParent() == mpNode) child.release();
}

void CPymElementCursor::insertAfter(CPymCursor& other) {
    mpNode->insertAfter(other.mpNode);
    // The sibling link shows whether the insertion took place, and only then does the other cursor
    // give up its node.
    if (other.mpNode->getPrevSibling() == mpNode) other.release();
}

void CPymElementCursor::addAttribute(const PymChar* name, const PymChar* value, int length) {
    if (!requireElement()) return;
    // A null name means more text for the attribute opened by startAttribute, so a long value can
    // be built up in pieces.
    if (!name) {
        if (PYM_CHECK(mpStartedAttr != nullptr, "mpStartedAttr != NULL")) mpStartedAttr->appendValue(value, length);
        return;
    }
    PYM_CHECK(mpStartedAttr == nullptr, "mpStartedAttr == NULL");
    CPymDomElement* pElt = element();
    // A second attribute of one name would make the element ill-formed: the first stays.
    if (!PYM_CHECK(pElt->findAttribute(name) == nullptr, "pElt->findAttribute(szName) == NULL")) return;
    // A null value becomes an empty attribute, and its length is forced to zero so that no
    // characters are read from the substitute.
    pElt->addAttribute(name, value ? value : u"", value ? length : 0);
}

void CPymElementCursor::addAttributeAscii(const PymChar* name, const char* value, int length) {
    AsciiToUnicode text;
    text.Convert(value, length);
    // This converter's count is one higher than the text length, hence the subtraction;
    // addTextAscii and addComment do the same. GmbcsToUnicode's count is used as it stands.
    std::uint32_t n = text.GetCharCount();
    addAttribute(name, text.GetText(), n ? static_cast<int>(n - 1) : 0);
}

void CPymElementCursor::addAttributeGmbcs(const PymChar* name, const char* value, int length) {
    // Empty text writes no attribute at all, whereas addAttributeAscii can still produce an empty
    // one. A negative length means the value ends at its zero byte.
    if (!value || length == 0 || (length < 0 && value[0] == 0)) return;
    GmbcsToUnicode text;
    text.Convert(value, length);
    addAttribute(name, text.GetText(), static_cast<int>(text.GetCharCount()));
}

// Adds the attribute empty and remembers it. Calls to addAttribute with a null name then extend it
// until endAttribute; a named attribute added in between trips a check.
void CPymElementCursor::startAttribute(const PymChar* name) {
    addAttribute(name, u"", 0);
    if (CPymDomElement* e = element()) mpStartedAttr = e->findAttribute(name);
}

void CPymElementCursor::endAttribute() { mpStartedAttr = nullptr; }

bool CPymElementCursor::hasAttribute(const PymChar* name) const {
    return element() && element()->findAttribute(name) != nullptr;
}

void CPymElementCursor::removeAttribute(const PymChar* name) {
    if (requireElement()) element()->removeAttribute(name);
}

std::uint32_t CPymElementCursor::countAttributes() const { return element() ? element()->countAttributes() : 0; }

void CPymElementCursor::addText(const PymChar* text, int length) { mpNode->appendChild(new CPymDomText(text, length)); }

void CPymElementCursor::addTextAscii(const char* text, int length) {
    AsciiToUnicode t;
    t.Convert(text, length);
    std::uint32_t n = t.GetCharCount();
    addText(t.GetText(), n ? static_cast<int>(n - 1) : 0);
}

void CPymElementCursor::addTextGmbcs(const char* text, int length) {
    GmbcsToUnicode t;
    t.Convert(text, length);
    addText(t.GetText(), static_cast<int>(t.GetCharCount()));
}

// Treats zero bytes as line separators: each one becomes a break element, with the text between
// them as separate text nodes. Two zeros in a row give two breaks and no empty text. A negative
// length stops at the first zero, so text with separators needs its real length.
void CPymElementCursor::addTextWithBreaks(const char* text, int length) {
    if (!text) return;
    std::uint32_t n = length < 0 ? static_cast<std::uint32_t>(std::strlen(text)) : static_cast<std::uint32_t>(length);
    std::uint32_t start = 0, count = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (text[i] != 0) continue;
        std::uint32_t piece = i - start;
        if (piece) addTextGmbcs(text + start, static_cast<int>(piece));
        // The temporary cursor appends the break straight after the piece just written; its
        // destruction leaves the element in the tree.
        CPymElementCursor br(*this, PYMW("break"));
        // Keeps output lines from growing without end. With pieces of 40 bytes the count runs 48,
        // 96, 144, so a line feed follows the third break and counting starts again.
        count += piece + 8;
        if (count > 100) {
            addText(u"\n", 1);
            count = 0;
        }
        start = i + 1;
    }
    // Writes what follows the last zero byte; text ending in a zero has nothing left here.
    if (n > start) addTextGmbcs(text + start, static_cast<int>(n - start));
}

void CPymElementCursor::addComment(const char* text, int length, bool newlineBefore) {
    AsciiToUnicode t;
    t.Convert(text, length);
    std::uint32_t n = t.GetCharCount();
    auto* node = new CPymDomComment(t.GetText(), n ? static_cast<int>(n - 1) : 0);
    if (newlineBefore) node->setFlags(CPymDomNode::newlineBefore);
    mpNode->appendChild(node);
}

void CPymElementCursor::addNumberText(double number) {
    std::string text = numberText(number);
    addTextGmbcs(text.c_str(), static_cast<int>(text.size()));
}

void CPymElementCursor::hoist(const PymChar* name) {
    const PymChar* names[] = {name, nullptr};
    hoist(names);
}

// Replaces this cursor's element by a descendant found through the null-terminated name list.
// Nothing changes when there is no match or the match is the element itself.
void CPymElementCursor::hoist(const PymChar* const* names) {
    CPymDomNode* found = mpNode->findDescendant(names);
    if (!found || found == mpNode) return;
    // The descendant must leave the subtree before it takes the place of the node above it. The
    // cursor then follows the new node, so later calls act on the hoisted element.
    found->detach();
    found->replace(mpNode);
    mpNode = found;
}

void CPymElementCursor::reorderChildren(const PymChar* const* names) { mpNode->reorderChildren(names); }

void CPymElementCursor::setName(const PymChar* name) { mpNode->setName(name); }

// ---- value makers ----------------------------------------------------------------------

void CPymElementCursor::writeUnknown(const PymChar* name, const char* text) { addAttributeAscii(name, text); }

void CPymElementCursor::writeBoolean(const PymChar* name, bool value) {
    addAttribute(name, value ? PYMW("true") : PYMW("false"));
}

void CPymElementCursor::writeHex(const PymChar* name, std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    addAttributeAscii(name, text);
}

void CPymElementCursor::writeDecimal(const PymChar* name, std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    addAttributeAscii(name, text);
}

// Writes the second word first, each padded to eight digits: words {0x1A, 0x2B} give
// "0000002B0000001A".
void CPymElementCursor::writeNoteId(const PymChar* name, const std::uint32_t words[2]) {
    if (!PYM_CHECK(words != nullptr, "pUNID")) return;
    char text[24];
    std::snprintf(text, sizeof text, "%08X%08X", words[1], words[0]);
    addAttributeAscii(name, text);
}

// Each pair of words is swapped, but the pairs keep their order: {1, 2, 3, 4} is written as 2, 1,
// 4, 3, each in eight hex digits, 32 in all.
void CPymElementCursor::writeUnid(const PymChar* name, const std::uint32_t words[4]) {
    if (!PYM_CHECK(words != nullptr, "pUNID")) return;
    char text[40];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", words[1], words[0], words[3], words[2]);
    addAttributeAscii(name, text);
}

void CPymElementCursor::writeNumber(const PymChar* name, double value) {
    std::string text = numberText(value);
    addAttributeGmbcs(name, text.c_str(), static_cast<int>(text.size()));
}

void CPymElementCursor::writeRatio(const PymChar* name, std::int32_t numerator, std::int32_t denominator) {
    // A zero denominator comes from a damaged record; nothing sensible can be written.
    if (!PYM_CHECK(denominator != 0, "denominator != 0")) return;
    char text[40];
    // Whole results lose their decimals: 6 to 3 gives "2", while 1 to 3 gives "0.3333".
    if (numerator % denominator == 0) std::snprintf(text, sizeof text, "%d", numerator / denominator);
    else std::snprintf(text, sizeof text, "%.4f", static_cast<double>(numerator) / denominator);
    addAttributeAscii(name, text);
}

// Converts at 1440 twips to the inch. 2880 gives "2in", 720 gives "0.5000in", and zero is written
// without a unit.
std::string PymTwipsText(std::uint16_t twips) {
    char text[40];
    if (twips == 0) std::snprintf(text, sizeof text, "0");
    else if (twips % 1440 == 0) std::snprintf(text, sizeof text, "%din", twips / 1440);
    else std::snprintf(text, sizeof text, "%.4fin", rounded(twips / 1440.0, 10000));
    return text;
}

void CPymElementCursor::writeTwips(const PymChar* name, std::uint16_t twips, std::uint16_t defaultValue) {
    if (twips == defaultValue) return;
    addAttributeAscii(name, PymTwipsText(twips).c_str());
}

void CPymElementCursor::writePercent(const PymChar* name, std::int16_t percent) {
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", percent);
    addAttributeAscii(name, text);
}

// The value counts hundredths of a percent: 1200 gives "12%" and 1250 gives "12.50%".
void CPymElementCursor::writeHundredthsPercent(const PymChar* name, std::int32_t hundredths) {
    char text[40];
    if (hundredths % 100 == 0) std::snprintf(text, sizeof text, "%d%%", hundredths / 100);
    else std::snprintf(text, sizeof text, "%.2f%%", rounded(hundredths / 100.0, 100));
    addAttributeAscii(name, text);
}

void CPymElementCursor::writePoints(const PymChar* name, std::int32_t points) {
    char text[16];
    std::snprintf(text, sizeof text, "%dpt", points);
    addAttributeAscii(name, text);
}

void CPymElementCursor::writePixels(const PymChar* name, std::int32_t pixels, std::int32_t defaultValue) {
    if (pixels == defaultValue) return;
    char text[16];
    std::snprintf(text, sizeof text, "%dpx", pixels);
    addAttributeAscii(name, text);
}

// Uses the shortest form from which the four sides can be restored, as in CSS: 1, 2, 1, 2 gives
// "1px 2px", and 1, 2, 3, 2 gives "1px 2px 3px". The order of the tests matters, since each
// shorter form relies on the equalities established before it. Only four equal sides can match the
// default and be left out.
void CPymElementCursor::writeBox(const PymChar* name, std::int32_t top, std::int32_t right, std::int32_t bottom,
                                 std::int32_t left, std::int32_t defaultValue) {
    char text[64];
    if (right != left) std::snprintf(text, sizeof text, "%dpx %dpx %dpx %dpx", top, right, bottom, left);
    else if (top != bottom) std::snprintf(text, sizeof text, "%dpx %dpx %dpx", top, right, bottom);
    else if (top != right) std::snprintf(text, sizeof text, "%dpx %dpx", top, right);
    else if (top != defaultValue) std::snprintf(text, sizeof text, "%dpx", top);
    else return;
    addAttributeAscii(name, text);
}

void CPymElementCursor::writeColorIndex(const PymChar* name, std::uint16_t index, std::uint16_t defaultValue) {
    // 0xFFFF is never written, whatever the default is.
    if (index == defaultValue || index == 0xFFFF) return;
    addAttributeAscii(name, PaletteColorName(index));
}

void CPymElementCursor::writePaletteColor(const PymChar* name, std::uint16_t value, std::uint16_t defaultValue) {
    // The default is compared with the value as stored, before zphColorOldToNew, so callers give
    // it in the old numbering.
    if (value == defaultValue) return;
    addAttributeAscii(name, PaletteColorName(zphColorOldToNew(value)));
}

void CPymElementCursor::writeColor(const PymChar* name, const ZCOLOR_VALUE& value, const ZCOLOR_VALUE* defaultValue) {
    if (defaultValue && ColorValuesEqual(value, *defaultValue)) return;
    // The flags are tested in this order, so system wins over none and none over RGB. A value with
    // none of the three writes nothing.
    if (value.flags & kColorSystem) {
        addAttribute(name, PYMW("system"));
    } else if (value.flags & kColorNone) {
        addAttribute(name, PYMW("none"));
    } else if (value.flags & kColorRGB) {
        // A colour with a name is written by that name; others go out as hex, so 255, 128, 0
        // becomes "#ff8000".
        if (const char* named = ColorRGBName(value)) {
            addAttributeAscii(name, named);
        } else {
            char text[16];
            std::snprintf(text, sizeof text, "#%02x%02x%02x", value.red, value.green, value.blue);
            addAttributeAscii(name, text);
        }
    }
}

// Writes "true" for each table entry whose bits are all set, then strips those bits, so a combined
// flag must stand before its parts. Value 7 with entries 3, then 1: the first matches and leaves
// 4, the second no longer does. The remaining 4 is returned, and written under the leftover name
// if unknown values are exported.
std::uint32_t CPymElementCursor::writeFlagsTrue(std::uint32_t value, const PymFlagAttr* pAttrs,
                                                const PymChar* leftover) {
    if (!PYM_CHECK(pAttrs != nullptr, "pAttrs")) return value;
    for (; pAttrs->name; ++pAttrs) {
        if (!PYM_CHECK(pAttrs->flag != 0, "pAttrs->flag != 0")) continue;
        if ((value & pAttrs->flag) == pAttrs->flag) {
            // An entry with an empty name marks bits that are known but not written; stripping
            // them keeps them out of the leftover.
            if (*pAttrs->name) addAttribute(pAttrs->name, PYMW("true"));
            value &= ~pAttrs->flag;
        }
    }
    if (value && leftover && unknownValues()) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", value);
        writeUnknown(leftover, text);
    }
    return value;
}

// Writes both true and false, but only for flags the mask covers. Where the mask has no bit the
// attribute is left out, which tells "not specified" from "false".
void CPymElementCursor::writeFlagsMasked(std::uint32_t value, std::uint32_t mask, const PymFlagAttr* pAttrs) {
    if (!PYM_CHECK(pAttrs != nullptr, "pAttrs")) return;
    for (; pAttrs->name; ++pAttrs) {
        if (!PYM_CHECK(pAttrs->flag != 0, "pAttrs->flag != 0")) continue;
        if ((pAttrs->flag & mask) && *pAttrs->name) writeBoolean(pAttrs->name, (value & pAttrs->flag) != 0);
    }
}

// Only differences are written. A letter in value but not in inverted gives "true", a letter in
// inverted but missing from value gives "false", and a letter in both or in neither writes
// nothing.
void CPymElementCursor::writeLetters(const char* value, const char* inverted, const PymLetterAttr* pAttrs,
                                     const PymChar* leftover) {
    if (!PYM_CHECK(pAttrs != nullptr, "pAttrs")) return;
    std::string known;
    for (; pAttrs->name; ++pAttrs) {
        if (!PYM_CHECK(pAttrs->chFlag != '\0', "pAttrs->chFlag != '\\0'")) continue;
        bool inValue = PymLetterIn(pAttrs->chFlag, value);
        bool isInverted = PymLetterIn(pAttrs->chFlag, inverted);
        // Collected before the empty-name test, so letters that are known but have no attribute do
        // not show up as leftover.
        if (inValue) known += pAttrs->chFlag;
        if (!*pAttrs->name) continue;
        if (inValue && !isInverted) addAttribute(pAttrs->name, PYMW("true"));
        else if (!inValue && isInverted) addAttribute(pAttrs->name, PYMW("false"));
    }
    if (leftover && unknownValues()) {
        std::string rest = PymLettersRemove(value, known.c_str());
        if (!rest.empty()) writeUnknown(leftover, rest.c_str());
    }
}

void CPymElementCursor::writeWordFlagsList(const PymChar* name, const std::uint32_t words[10],
                                           const PymWordFlagAttr* pFlags) {
    if (!PYM_CHECK(pFlags != nullptr, "pFlags") || !words) return;
    std::vector<const PymChar*> names;
    for (; pFlags->name; ++pFlags) {
        // The index is checked before it is used, because words has just ten entries; a bad table
        // entry is skipped and the rest still count.
        if (!PYM_CHECK(pFlags->index >= 0, "pFlags->index >= 0") ||
            !PYM_CHECK(pFlags->index < 10, "pFlags->index < 10") || !PYM_CHECK(pFlags->flag != 0, "pFlags->flag != 0"))
            continue;
        if ((words[pFlags->index] & pFlags->flag) && *pFlags->name) names.push_back(pFlags->name);
    }
    // No flag set means no attribute, rather than an empty list.
    if (!names.empty()) addAttributeAscii(name, join(names).c_str());
}

void CPymElementCursor::writeLettersList(const PymChar* name, const char* value, const PymLetterAttr* pAttrs) {
    if (!PYM_CHECK(pAttrs != nullptr, "pAttrs")) return;
    std::vector<const PymChar*> names;
    for (; pAttrs->name; ++pAttrs) {
        if (PymLetterIn(pAttrs->chFlag, value) && *pAttrs->name) names.push_back(pAttrs->name);
    }
    if (!names.empty()) addAttributeAscii(name, join(names).c_str());
}

namespace {

// "x." and the attribute name, for a value no table knows.
std::u16string unknownName(const PymChar* name) {
    std::u16string out = u"x.";
    out += name;
    return out;
}

}  // namespace

// Returns whether the table knows the value, not whether anything was written: an entry with an
// empty name is recognised and written as nothing. An unknown value returns false and, when the
// export asks for it, goes out in hex, so 31 under "align" becomes x.align="1f".
bool CPymElementCursor::writeEnum(const PymChar* name, std::uint32_t value, const PymEnumAttr* table) {
    if (!PYM_CHECK(table != nullptr, "pAttrs")) return false;
    for (; table->name; ++table) {
        if (table->value == value) {
            if (*table->name) addAttribute(name, table->name);
            return true;
        }
    }
    if (unknownValues() && PYM_CHECK(UStrLen(name) < 45, "ustrlen(szName) < 45")) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", value);
        writeUnknown(unknownName(name).c_str(), text);
    }
    return false;
}

bool CPymElementCursor::writeTriple(const PymChar* name, const std::uint32_t values[3], const PymTripleAttr* table) {
    if (!PYM_CHECK(table != nullptr, "pAttrs")) return false;
    for (; table->name; ++table) {
        // All three values must agree; a partial match counts as unknown and is written as three
        // hex numbers under the "x." name.
        if (table->values[0] == values[0] && table->values[1] == values[1] && table->values[2] == values[2]) {
            if (*table->name) addAttribute(name, table->name);
            return true;
        }
    }
    if (unknownValues() && PYM_CHECK(UStrLen(name) < 45, "ustrlen(szName) < 45")) {
        char text[48];
        std::snprintf(text, sizeof text, "0x%x 0x%x 0x%x", values[0], values[1], values[2]);
        writeUnknown(unknownName(name).c_str(), text);
    }
    return false;
}

// Writes one formula element, holding either the source text or, when the formula has no text, its
// compiled bytes in base64. Damaged input throws PymThrowDamaged and other failures throw
// TamselStatusException, so callers must expect exceptions.
void CPymElementCursor::writeFormula(const void* compiled, std::uint32_t available) {
    if (!PYM_CHECK(compiled != nullptr, "pFormula")) return;
    ZMEMHANDLE text = 0;
    std::uint16_t length = 0;
    // A formula without its text (another producer's) goes out as its bytes; a damaged one
    // is refused, named by the item being written.
    ZSTATUS s = VkFormulaTextOf(compiled, available, 0, &text, &length);
    std::uint16_t signature = 0;
    // Copied with memcpy because the buffer may not be aligned for a 16-bit read, and only when
    // two bytes are there.
    if (available >= 2) std::memcpy(&signature, compiled, 2);
    // Ours shorter than its header, or too short for any producer's signature: no formula
    // is left.
    bool cut = available < 2 || (signature == ZFORMULA_SIGNATURE && available < zphOdsLength(44));
    if (ZERR(s) == ZERR_DB_CORRUPT || cut) PymThrowDamaged();
    if (ZERR(s) == ZERR_FORMULA_NO_TEXT) {
        // Starts with all available bytes and narrows to the length in the header only if that
        // length is plausible: no shorter than the header itself and no longer than what is
        // available. Otherwise a bad length could cut the formula or read past the buffer.
        std::uint32_t bytes = available;
        if (available >= zphOdsLength(44)) {
            const void* p = compiled;
            std::uint16_t header[8] = {};
            if (zphOdsRead(&p, 44, header, 1) == 0 && header[1] >= zphOdsLength(44) && header[1] <= available)
                bytes = header[1];
        }
        CPymElementCursor formula(*this, PYMW("formula"));
        formula.addAttribute(PYMW("compiled"), PYMW("true"));
        Base64Encoder encoder(formula);
        encoder.Encode(compiled, bytes);
        // The last output comes from Finish, so it must follow the Encode call and run while the
        // formula element is still at hand.
        encoder.Finish();
        return;
    }
    if (s) throw TamselStatusException(s);
    std::string source;
    if (const char* p = static_cast<const char*>(zphMemLock(text))) {
        // The text is taken by its length, not up to a zero byte, so that the search below can
        // notice a zero inside it.
        source.assign(p, length);
        zphMemUnlock(text);
    }
    zphMemFree(text);
    // The text was compiled once: one that no longer compiles (a zero byte, a character
    // overwritten) is a damaged formula, which no import could take back.
    ZMEMHANDLE recompiled = 0;
    std::uint16_t size = 0, d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    ZSTATUS error = 0;
    bool compiles =
        source.find('\0') == std::string::npos &&
        zphFormulaCompile(nullptr, 0, source.data(), length, &recompiled, &size, &error, &d1, &d2, &d3, &d4) == 0;
    if (recompiled) zphMemFree(recompiled);
    // Empty text is let through even if it does not compile, and gives a formula element with
    // empty text.
    if (!compiles && !source.empty()) PymThrowDamaged();
    // Created only after the checks, so a formula refused as damaged leaves no formula element
    // behind.
    CPymElementCursor formula(*this, PYMW("formula"));
    formula.addTextGmbcs(source.data(), length);
}

void CPymElementCursor::writeCodeEvent(const PymChar* event, const void* compiled, std::uint32_t available, bool skip) {
    if (skip) return;
    CPymElementCursor code(*this, PYMW("code"));
    code.addAttribute(PYMW("event"), event);
    code.writeFormula(compiled, available);
}

// Produces the named element with a datetime element inside it; the dst attribute appears only
// when FormatTimeDate reports daylight time.
void CPymElementCursor::writeDatetime(const PymChar* elementName, const ZTIME& value) {
    char text[40];
    int daylight = 0;
    FormatTimeDate(&value, text, sizeof text, &daylight);
    CPymElementCursor outer(*this, elementName);
    CPymElementCursor inner(outer, PYMW("datetime"));
    if (daylight) inner.addAttribute(PYMW("dst"), PYMW("true"));
    inner.addTextAscii(text);
}

// ---- item values ------------------------------------------------------------------------

namespace {

// A filter passed by the caller takes precedence over the document's own. The document is used
// only when none is given.
ItemFilter& filterOf(CPymDocumentCursor* document, ItemFilter* given) {
    return given ? *given : document->getItemFilter();
}

}  // namespace

// The item name goes into the filter before the item is read, so it is registered even when the
// item is missing or empty and false is returned. The number and note reference writers do the
// same.
bool CPymElementCursor::writeItemText(ZNOTEHANDLE note, const PymChar* name, const char* itemName, ItemFilter* filter) {
    filterOf(mpDocument, filter).Add(itemName);
    char text[500];
    std::uint16_t n = zphItemGetText(note, itemName, text, sizeof text);
    if (n == 0) return false;
    addAttributeGmbcs(name, text, n);
    return true;
}

bool CPymElementCursor::writeItemNumber(ZNOTEHANDLE note, const PymChar* name, const char* itemName,
                                        std::int32_t defaultValue, ItemFilter* filter) {
    filterOf(mpDocument, filter).Add(itemName);
    // True here means the item needs no attribute because it holds the default. False is returned
    // only when the item differs from the default but no number can be read from it.
    if (zphItemGetLong(note, itemName, defaultValue) == defaultValue) return true;
    double value = 0;
    if (!zphItemGetNumber(note, itemName, &value)) return false;
    writeNumber(name, value);
    return true;
}

// Writes the reference only for a list with exactly one entry; an empty or longer list, another
// item type or a missing item returns false and writes nothing.
bool CPymElementCursor::writeItemNoteRef(ZNOTEHANDLE note, const PymChar* name, const char* itemName,
                                         ItemFilter* filter) {
    filterOf(mpDocument, filter).Add(itemName);
    std::uint16_t type = 0;
    ZBLOCKID value{};
    std::uint32_t length = 0;
    if (zphItemInfo(note, itemName, static_cast<std::uint16_t>(std::strlen(itemName)), nullptr, &type, &value,
                    &length) != 0 ||
        type != ZTYPE_NOTEREF_LIST)
        return false;
    const unsigned char* p = static_cast<const unsigned char*>(zphBlockLock(value));
    bool written = false;
    std::uint16_t count = 0;
    // The value block starts with its type word.
    if (p && length >= 2 + 2 + sizeof(ZUNID)) {
        std::memcpy(&count, p + 2, 2);
        if (count == 1) {
            std::uint32_t words[4];
            std::memcpy(words, p + 4, sizeof words);
            writeUnid(name, words);
            written = true;
        }
    }
    // The block is unlocked on every path after a successful lock, whether or not something was
    // written.
    if (p) zphBlockUnlock(value);
    return written;
}

// ---- writer objects --------------------------------------------------------------------

CPymWriterObjectCursor::CPymWriterObjectCursor(CPymCursor& parent, CPymConverter* object)
    : CPymCursor(new CPymDomWriterNode(object), parent.getDocument(), false) {
    parent.getNode()->appendChild(mpNode);
    // Same rule as for elements: if the parent did not take the node, this cursor has to free it.
    if (!mpNode->getParent()) mFlags |= kOwnsNode;
}

// ---- document cursor and the streaming walker -------------------------------------------

CPymDocumentCursor::CPymDocumentCursor(std::uint32_t exportFlags)
    : CPymCursor(new CPymDomDocument(), this, true), mExportFlags(exportFlags), mpItemFilter(new ItemFilter) {}

// The filter goes first; the base destructor then deletes the document node, which this cursor
// owns.
CPymDocumentCursor::~CPymDocumentCursor() { delete mpItemFilter; }

// References obtained earlier from getItemFilter are no longer valid after this call.
void CPymDocumentCursor::resetItemFilter() {
    delete mpItemFilter;
    mpItemFilter = new ItemFilter;
}

// Call this only when the element's start is final. If streaming has reached the element, its
// start is written at once and later changes to it come too late for the output.
void CPymDocumentCursor::markCanStreamOpen(CPymCursor& cursor) {
    cursor.getNode()->setFlags(CPymDomNode::canStreamOpen);
    streamReady(cursor.getNode());
}

// Call this only when the element and its content are complete. It may be written through its end
// immediately and handed to releaseWritten, so nothing should be added afterwards.
void CPymDocumentCursor::markCanStreamClose(CPymCursor& cursor) {
    cursor.getNode()->setFlags(CPymDomNode::canStreamClose);
    streamReady(cursor.getNode());
}

// The output position is the pair mpOutCursor and mEntered. Entered means the node's start is
// written and its children are still to come; not entered means its end is written too. Streaming
// begins inside the document node.
void CPymDocumentCursor::beginStreaming(CPymXmlWriter& writer) {
    mpHandler = &writer;
    mpOutCursor = mpNode;
    mEntered = 1;
    mpNode->writeStart(writer);
}

void CPymDocumentCursor::endStreaming() {
    if (!PYM_CHECK(mpHandler != nullptr, "mpHandler")) return;
    // Writes all that is still pending, marked or not, up to the end of the document. Clearing the
    // handler afterwards turns later streamReady calls into no-ops.
    advanceTo(mpNode, false);
    mpHandler = nullptr;
}

// Writes exactly one start or end and moves the position to match. For an element a with one child
// b, the steps after a's start are b's start, b's end, a's end.
bool CPymDocumentCursor::step() {
    CPymDomNode* x = mpOutCursor;
    if (mEntered) {
        // Going down to a child leaves mEntered set, since the child's start has now been written
        // and its own children come next.
        if (CPymDomNode* c = x->getFirstChild()) {
            mpOutCursor = c;
            c->writeStart(*mpHandler);
        } else {
            x->writeEnd(*mpHandler);
            mEntered = 0;
        }
        return true;
    }
    if (CPymDomNode* s = x->getNextSibling()) {
        mpOutCursor = s;
        mEntered = 1;
        s->writeStart(*mpHandler);
        return true;
    }
    // With no sibling left, the parent's end is due; mEntered stays 0 because the parent is now
    // finished as well. Having no parent means the document's end is already out.
    CPymDomNode* p = x->getParent();
    if (!PYM_CHECK(p != nullptr, "mpOutCursor")) return false;
    mpOutCursor = p;
    p->writeEnd(*mpHandler);
    return true;
}

// Steps until the position is just after the node's start (inside) or just after its end. The
// target must lie ahead: output cannot go back, so for a node already passed the walk would run to
// the end of the document.
bool CPymDocumentCursor::advanceTo(CPymDomNode* node, bool inside) {
    bool moved = false;
    while (!(mpOutCursor == node && (mEntered != 0) == inside)) {
        if (!step()) break;
        moved = true;
    }
    return moved;
}

// True for the node at the output position and for its ancestors. streamReady needs this because a
// node off the path may have unfinished nodes before it, and advancing to it would write those too
// early.
bool CPymDocumentCursor::onPath(const CPymDomNode* node) const {
    for (const CPymDomNode* n = mpOutCursor; n; n = n->getParent()) {
        if (n == node) return true;
    }
    return false;
}

void CPymDocumentCursor::streamReady(CPymDomNode* node) {
    if (!mpHandler) return;
    // Handles a node whose start is already out and which is now complete: the rest of it is
    // written, then its content is released.
    if (node->getCanStreamClose() && onPath(node)) {
        advanceTo(node, false);
        node->releaseWritten();
    }
    for (;;) {
        CPymDomNode* next = nullptr;
        // Looks at the node next in document order and goes on as far as the marks allow, so one
        // mark can set free a whole run of nodes that were waiting behind it.
        if (mEntered) {
            next = mpOutCursor->getFirstChild();
            if (!next) return;
        } else {
            next = mpOutCursor->getNextSibling();
            if (!next) {
                CPymDomNode* parent = mpOutCursor->getParent();
                // An unmarked parent may still get more children, so its end has to wait. A marked
                // one is closed here, and the loop continues with the parent's own sibling.
                if (!parent || !parent->getCanStreamClose()) return;
                advanceTo(parent, false);
                parent->releaseWritten();
                continue;
            }
        }
        // The close mark is tested before the open mark: a complete node is written whole and
        // released, while one that is only open has its start written and the loop carries on with
        // its children.
        if (next->getCanStreamClose()) {
            advanceTo(next, false);
            next->releaseWritten();
        } else if (next->getCanStreamOpen()) {
            mpOutCursor = next;
            mEntered = 1;
            next->writeStart(*mpHandler);
        } else {
            // The next node is not marked yet, and writing anything behind it would break document
            // order, so output waits for the next mark.
            return;
        }
    }
}

// ---- base64 ----------------------------------------------------------------------------

void Base64Encoder::add(const std::string& text) {
    if (!text.empty()) mElement.addTextAscii(text.c_str(), static_cast<int>(text.size()));
}

// May be called repeatedly for data in pieces, because the codec lives as long as the encoder.
// Each call adds the text produced so far to the element.
void Base64Encoder::Encode(const void* data, std::uint32_t byteCount) {
    std::string text;
    mCodec.add(data, byteCount, text);
    add(text);
}

// Must be called once after the last Encode, to add what the codec still has to deliver. The
// closing line feed is added even when no data was encoded.
void Base64Encoder::Finish() {
    std::string text;
    mCodec.finish(text);
    add(text);
    add("\n");
}
