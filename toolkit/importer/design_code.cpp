// What the design readers share: the "imageref" of an action or of a bar's buttons, and
// the attribute words of form-like elements.

#include "toolkit/importer/design_readers.h"

namespace pymimport {

// Puts the slots in a fixed order: the words of before, the shared words, the words of after, and
// a null word as the end mark. A slot's index therefore depends on the length of before: with 2
// words there, "name" is slot 2 and "alias" slot 3.
std::vector<AttributeSlot> designSlots(std::initializer_list<const char16_t*> before,
                                       std::initializer_list<const char16_t*> after) {
    static const char16_t* const kShared[] = {
        u"name",         u"alias",        u"comment",           u"publicaccess",
        u"language",     u"default",      u"designerversion",   u"fromtemplate",
        u"private",      u"treatashtml",  u"htmlallfields",     u"useapplet",
        u"hide",         u"nocompose",    u"noquery",           u"otherdialog",
        u"noreplace",    u"norenderv3",   u"insertdialog",      u"newinsertdialog",
        u"version",      u"xmlns",        u"showinmenu",        u"defaultdesign",
        u"showinsearch", u"runaswebuser", u"allowdocselection", u"x.desflags"};
    std::vector<AttributeSlot> slots;
    for (const char16_t* w : before) slots.push_back({w, -1});
    for (const char16_t* w : kShared) slots.push_back({w, -1});
    for (const char16_t* w : after) slots.push_back({w, -1});
    slots.push_back({nullptr, -1});
    return slots;
}

// The array behind the braces lives as long as this object, so the list can be used throughout the
// run.
const std::initializer_list<const char16_t*> kFormOnlyWords = {
    u"inherit",          u"mailable",           u"type",         u"recalc",
    u"storeform",        u"editonopen",         u"anonymous",    u"nofieldexchange",
    u"versions",         u"manualversion",      u"inheritdoc",   u"inheritdocfield",
    u"contextpane",      u"mergeconflicts",     u"bgcolor",      u"activelinkcolor",
    u"visitedlinkcolor", u"unvisitedlinkcolor", u"readingorder", u"x.formflags",
    u"x.formflags2",     u"x.formflags3"};

// Gives a letter and its wanted state for each word that is present. An absent word gives no pair,
// so its letter stays as it is.
std::vector<std::pair<char, bool>> designLetters(const DOMElement* element) {
    static const struct {
        const char16_t* word;
        char letter;
        bool inverted;
    } kLetters[] = {{u"insertdialog", 'A', false},  {u"nocompose", 'C', false},    {u"noquery", 'D', false},
                    {u"defaultdesign", 'd', false}, {u"otherdialog", 'H', false},  {u"newinsertdialog", 'N', false},
                    {u"showinsearch", 'q', false},  {u"runaswebuser", 'u', false}, {u"norenderv3", 'x', false},
                    {u"showinmenu", 'Y', true}};
    // The exporter writes each of these words for every kind that has the letter, so each
    // kind reads them all back: a word a kind skipped lost its letter on a round trip.
    std::vector<std::pair<char, bool>> out;
    for (const auto& l : kLetters) {
        bool present = false;
        Text value = attributeValue(element, l.word, &present);
        // For an inverted word the answer is turned round: showinmenu="false" sets Y and "true"
        // clears it, while nocompose="true" sets C.
        if (present) out.emplace_back(l.letter, parseBoolean(value) != l.inverted);
    }
    // Takes printable ASCII except the space and the semicolon. These letters come last and are
    // always set, so with nocompose="false" and a C in x.desflags, C ends up set.
    for (char16_t c : attributeValue(element, u"x.desflags"))
        if (c > u' ' && c < 0x7F && c != u';') out.emplace_back(static_cast<char>(c), true);
    return out;
}

bool setDesignLetters(VkNote& note, const DOMElement* element) {
    bool changed = false;
    // With |= setFlagLetter runs for every pair, which || would stop after the first change. The
    // result tells the caller whether the note needs another save.
    for (const auto& [letter, set] : designLetters(element)) changed |= setFlagLetter(note, "$Flags", letter, set);
    return changed;
}

// Ends with exactly one source, a name or a formula for the "value" event: neither is error 39,
// both is error 40. Code of another kind does not count as a source.
ImageRef readImageRef(const DOMElement* imageref) {
    ImageRef out;
    std::vector<DOMAttr*> attributes = attributesOf(imageref);
    bool named = !attributes.empty();
    if (named) out.name = toVkString(attributes[0]->getValue(), true);
    DOMElement* first = firstElementChild(imageref);
    if (isNamed(first, u"code")) {
        CodeElement code = parseCodeElement(first);
        if (code.kind == CodeElement::kFormula) {
            if (code.event != u"value") fail(PYM_ERROR_CODE(34), code.event, u"formula", u"imageref");
            out.byFormula = true;
            out.formula = *code.formula();
        }
    }
    if (!named && !out.byFormula) fail(PYM_ERROR_CODE(39), u"imageref");
    if (named && out.byFormula) fail(PYM_ERROR_CODE(40), u"imageref");
    return out;
}

}  // namespace pymimport
