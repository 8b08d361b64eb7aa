// Sections in rich text: the collapsible section with its title, expand rules and access
// formula, its content read into the section; and subform references.

#include <cstdint>
#include <cwctype>
#include <string>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/design/vksubform.h"
#include "toolkit/importer/design_readers.h"
#include "toolkit/importer/pardefmap.h"
#include "toolkit/importer/pymimporter.h"
#include "toolkit/importer/readers.h"
#include "toolkit/importer/rtreaders.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtobj.h"
#include "toolkit/richtext/vksection.h"

using namespace pymimport;

namespace {

constexpr std::size_t kAccessNameBytes = 32;

std::size_t utf8Bytes(char16_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : 3; }

bool keepsInName(char16_t c) { return c == u'$' || c == u'.' || c == u'_' || (c < 0xD800 && std::iswalpha(c) != 0); }

// "$" and the title, every character that is no letter (and not "$", "." or "_") made
// "_", within 32 bytes.
Text accessNameFromTitle(const Text& title) {
    Text name = u"$";
    std::size_t bytes = 1;
    for (char16_t c : title) {
        if (bytes + utf8Bytes(c) > kAccessNameBytes) break;
        bytes += utf8Bytes(c);
        name += keepsInName(c) ? c : u'_';
    }
    return name;
}

// A given name loses its last characters until it fits.
Text fitAccessName(const Text& name) {
    Text out;
    std::size_t bytes = 0;
    for (char16_t c : name) {
        if (bytes + utf8Bytes(c) > kAccessNameBytes) break;
        bytes += utf8Bytes(c);
        out += c;
    }
    return out;
}

void setExpandRules(VkSection& section, const Text& attribute, const Text& value) {
    TokenList words(value);
    for (std::uint32_t i = 0; i < words.count(); ++i) {
        const Text& w = words[i];
        std::uint32_t action = 0;
        bool editors = false;
        if (w == u"collapse") action = 2;
        else if (w == u"expand") action = 1;
        else if (w == u"editorcollapse") action = 2, editors = true;
        else if (w == u"editorexpand") action = 1, editors = true;
        else fail(PYM_ERROR_CODE(3), u"section", attribute, value);
        if (attribute == u"onedit") vk(section.SetEditExpansion(action, editors));
        else if (attribute == u"onpreview") vk(section.SetPreviewExpansion(action, editors));
        else if (attribute == u"onprint") vk(section.SetPrintExpansion(action, editors));
        else vk(section.SetReadExpansion(action, editors));
    }
}

// A title given by a "code" element, after its optional font.
bool isTitleFormula(DOMElement* title) {
    DOMElement* c = firstElementChild(title);
    if (c && isNamed(c, u"font")) c = nextElementSibling(c);
    return c && isNamed(c, u"code");
}

// The reference of the paragraph a section opens. Where the break before the section has
// none, one is made with the id in force there, so that what an export wrote keeps its ids
// until a style is given.
VkRTObject openedReference(VkRTObject& section, const VkRTContainer& around) {
    VkRTObject before;
    if (section.GetPreviousSibling(&before) != 0) return VkRTObject();
    if (before.IsType(VKRTTYPE_NEW_PARAGRAPH)) {
        VkRTObject inForce;
        VkPABReference made;
        if (around.GetRTContainerBody()->GetPreviousChildOfType(before, VKRTTYPE_PAB_REFERENCE, &inForce) == 0)
            vk(made.CopyFrom(inForce));
        else made = VkPABReference(std::uint16_t(1));
        vk(section.InsertBefore(made));
        return made;
    }
    // A section first in its container gets a paragraph of its own: definition, reference
    // and an empty run.
    while (before.IsType(VKRTTYPE_STYLIZED_TEXT) && VkStylizedText(before).GetTextLength() == 0)
        if (before.GetPreviousSibling(&before) != 0) return VkRTObject();
    return before.IsType(VKRTTYPE_PAB_REFERENCE) ? before : VkRTObject();
}

}  // namespace

void PymImporter::processRTSection(Element* element) {
    // The section is made around an empty run at the end; it opens a paragraph of its own.
    vk(container->Append(VkStylizedText(VkString())));
    VkRTCursor start, end;
    vk(container->GetEndCursor(&end));
    start = end;
    start.GotoPrevious();
    VkRTObject made;
    vk(container->CreateSection(VkString(" "), start, end, &made, false));
    VkSection section;
    section = made;
    VkRTContainer* saved = container;
    VkRTContainer content(section);
    const VkRTObject opened = openedReference(made, *container);
    const VkParagraphStyle* before = sectionParagraphStyle;
    sectionParagraphStyle = nullptr;

    bool accessGiven = false, formulaGiven = false;
    std::uint32_t accessKind = 0;
    Text accessName;
    VkFormula accessFormula;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"accessfieldkind") {
            static const char16_t* const kinds[] = {u"editable", u"computed", u"computedfordisplay",
                                                    u"computedwhencomposed"};
            bool known = false;
            for (std::uint32_t i = 0; i < 4; ++i)
                if (value == kinds[i]) accessKind = i, known = true;
            if (!known) fail(PYM_ERROR_CODE(3), u"section", name, value);
            accessGiven = true;
        } else if (name == u"accessfieldname") {
            accessName = value;
            accessGiven = true;
        } else if (name == u"expanded") {
            vk(section.SetExpanded(parseBoolean(value)));
        } else if (name == u"onedit" || name == u"onpreview" || name == u"onprint" || name == u"onread") {
            setExpandRules(section, name, value);
        } else if (name == u"showastext") {
            vk(section.SetShowAsText(parseBoolean(value)));
        } else {
            unknownAttribute(u"section", name);
        }
    }
    DOMElement* c = firstElementChild(element);
    if (!c || !isNamed(c, u"sectiontitle")) fail(PYM_ERROR_CODE(11), u"section", u"sectiontitle");
    DOMElement* title = c;
    c = nextElementSibling(c);
    // The empty paragraph read just before is this one; a title's own style overrides it.
    if (before && !opened.IsNull() && attributeValue(title, u"pardef").empty())
        vk(container->SetParagraphStyleOf(VkPABReference(opened), *before));
    // The store adds no access field to a section already titled by a formula: such a
    // title comes after the access field.
    const bool titleLast = (accessGiven || (c && isNamed(c, u"code"))) && isTitleFormula(title);
    if (!titleLast) processRTSectionTitle(title, section, opened);
    if (c && isNamed(c, u"code")) {
        Text event = attributeValue(c, u"event");
        if (event != u"defaultvalue") fail(PYM_ERROR_CODE(34), event, u"formula", u"section");
        DOMElement* body = firstElementChild(c);
        if (!body) fail(PYM_ERROR_CODE(13), u"code");
        accessFormula = processFormulaElement(body);
        accessGiven = formulaGiven = true;
        c = nextElementSibling(c);
    }
    // The content comes before the access field, which the store puts in front of it: made
    // first, the field would count as content, and the first paragraph would open a second.
    container = &content;
    leadParagraphClosed = true;
    for (; c; c = nextElementSibling(c)) processRTBlock(c);
    // The section's own paragraph break ended an empty first paragraph before it.
    leadParagraphClosed = true;
    container = saved;
    if (accessGiven) {
        if (!formulaGiven) accessFormula = VkFormula(VkString(""));
        if (accessName.empty()) {
            // A formula title has no text to name the field by.
            VkString titleText;
            if (!titleLast) section.GetTitle(&titleText);
            accessName = accessNameFromTitle(titleText.IsNull() ? Text() : fromNative(titleText.GetTextPtr()));
        } else {
            accessName = fitAccessName(accessName);
        }
        // Reported, not thrown: the layer's clean-up after a refusal must not throw again.
        VKSTATUS status = 0;
        {
            VkThrowModeScope quiet(false);
            status = section.SetAccessField(accessFormula, toVkString(accessName, true));
        }
        if (VkIsError(status)) fail(PYM_ERROR_CODE(3), u"section", u"accessfieldname", accessName);
        vk(section.SetAccessFieldKind(accessKind));
        // A form is not saved with a computed field that has no formula. Said here, the
        // error names the element that lacks it; the store's refusal names no field.
        const bool computed = accessKind == 1 || accessKind == 2;
        if (computed && !formulaGiven && buildingForm()) fail(PYM_ERROR_CODE(11), u"section", u"code");
    }
    if (titleLast) processRTSectionTitle(title, section, opened);
}

void PymImporter::processRTSectionTitle(Element* element, VkSection& section, const VkRTObject& opened) {
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"borderstyle") {
            static const char16_t* const styles[] = {u"shadow", u"none", u"single", u"double", u"triple", u"twoline"};
            bool known = false;
            for (std::uint32_t i = 0; i < 6 && !known; ++i) {
                if (value == styles[i]) {
                    vk(section.SetTitleStyle(i));
                    known = true;
                }
            }
            if (!known) fail(PYM_ERROR_CODE(3), u"sectiontitle", u"borderstyle", value);
        } else if (name == u"color") {
            vk(section.SetTitleColor(parseColor(value)));
        } else if (name == u"hidewhenexpanded") {
            vk(section.SetHideTitleWhenExpanded(parseBoolean(value)));
        } else if (name == u"pardef") {
            const VkParagraphStyle* style = findParagraphDefinition(parDefMap, value);
            if (!style) fail(PYM_ERROR_CODE(31), u"sectiontitle", u"pardef", value);
            // The title's paragraph is the one the section opens.
            if (!opened.IsNull()) vk(container->SetParagraphStyleOf(VkPABReference(opened), *style));
        } else {
            unknownAttribute(u"sectiontitle", name);
        }
    }
    DOMElement* c = firstElementChild(element);
    if (c && isNamed(c, u"font")) {
        vk(section.SetTitleFont(getFontStyle(c)));
        c = nextElementSibling(c);
    }
    if (!c) fail(PYM_ERROR_CODE(12), u"sectiontitle", u"text", u"code");
    if (isNamed(c, u"text")) {
        VkString text = elementVkString(c, true);
        if (!text.IsNull() && text.GetByteCount() > 0) vk(section.SetTitle(text));
    } else if (isNamed(c, u"code")) {
        vk(section.SetTitleFormula(parseFormulaCode(c, u"value", u"sectiontitle")));
    } else {
        fail(PYM_ERROR_CODE(10), u"sectiontitle", nameOf(c));
    }
    if (DOMElement* next = nextElementSibling(c)) fail(PYM_ERROR_CODE(9), u"sectiontitle", nameOf(next));
}

namespace {

// The block element beside this one, paragraph definitions passed over.
DOMElement* blockBeside(const DOMElement* element, bool before) {
    DOMNode* n = before ? element->getPreviousSibling() : element->getNextSibling();
    while (n && (n->getNodeType() != DOMNode::ELEMENT_NODE || isNamed(static_cast<DOMElement*>(n), u"pardef")))
        n = before ? n->getPreviousSibling() : n->getNextSibling();
    return static_cast<DOMElement*>(n);
}

bool isEmptyPar(const DOMElement* element) {
    return element && isNamed(element, u"par") && !firstContentChild(element);
}

}  // namespace

namespace pymimport {

bool followsSubformRef(const DOMElement* par) {
    const DOMElement* before = blockBeside(par, true);
    return before && isNamed(before, u"subformref");
}

bool opensSubformParagraph(const DOMElement* par) {
    const DOMElement* after = blockBeside(par, false);
    return isEmptyPar(par) && after && isNamed(after, u"subformref") && !followsSubformRef(par);
}

}  // namespace pymimport

// A subform named here may be defined later in the file: a missing one is made at once as an
// empty placeholder, which the subform's own import replaces; those left over go at the end.
void PymImporter::processRTSubformRef(Element* element) {
    DOMElement* first = firstElementChild(element);
    VkRTCursor at;
    vk(container->GetEndCursor(&at));
    // The element would take the empty paragraph an earlier reference ends with: it gets
    // one of its own after it.
    const DOMElement* before = blockBeside(element, true);
    if (before && (isNamed(before, u"subformref") || (isEmptyPar(before) && followsSubformRef(before))))
        vk(container->InsertParagraph(&at));
    // The style that the paragraph just before gives, or the one in force where it has
    // none.
    VkParagraphStyle own;
    bool styled = false;
    if (before && opensSubformParagraph(before)) {
        Text def = attributeValue(before, u"def");
        if (!def.empty()) own = *parDefMap->find(def);
        else if (!at.IsNull()) vk(container->GetParagraphStyle(at, &own));
        styled = !own.IsNull();
    }
    VkRTObject made;
    auto restyle = [&] {
        // What follows goes into the paragraph the element ends with.
        leadParagraphClosed = true;
        if (!styled) return;
        styled = false;
        restyleParagraph(VkRTCursor(made, 0), own);
    };
    bool named = false;
    for (DOMAttr* a : attributesOf(element)) {
        if (Text(a->getName()) != u"name") continue;
        named = true;
        VkString name = toVkString(a->getValue(), true);
        VkSubform subform;
        if (!database->SubformExists(name)) {
            vk(database->CreateSubform(name, &subform));
            vk(subform.Save(0));
            if (!placeholderSubforms) placeholderSubforms = new VkText;
            vk(placeholderSubforms->Append(name));
        } else {
            vk(database->GetSubform(name, &subform));
            // Open until the note is done: closing it would close the rich text of the
            // fields the note registers from it.
            if (!subform.IsOpen() && designState) {
                vk(subform.Open());
                designState->heldSubforms.push_back(subform);
            }
        }
        vk(container->CreateSubform(subform, endOf(*container, &at), &made));
        restyle();
    }
    if (!named && !first) fail(PYM_ERROR_CODE(20), u"subformref", u"name", u"code");
    if (!first) return;
    if (!isNamed(first, u"code")) fail(PYM_ERROR_CODE(10), u"subformref", nameOf(first));
    DOMElement* body = firstElementChild(first);
    if (!body) fail(PYM_ERROR_CODE(13), u"code");
    if (!isNamed(body, u"formula")) fail(PYM_ERROR_CODE(21), u"code", u"subformref", u"formula");
    VkFormula formula = processFormulaElement(body);
    if (DOMElement* extra = nextElementSibling(first)) fail(PYM_ERROR_CODE(9), u"subformref", nameOf(extra));
    // Not in the paragraph the named one ends with, as a reference of its own would not be.
    if (named) vk(container->InsertParagraph(endOf(*container, &at)));
    vk(container->CreateComputedSubform(formula, endOf(*container, &at), &made));
    restyle();
}

// The layer's own paragraphs come with a new id that stands for the default style: a style
// they show already is not given again, so that no definition of its own is added.
void PymImporter::restyleParagraph(const VkRTCursor& at, const VkParagraphStyle& style) {
    VkParagraphStyle shown;
    vk(container->GetParagraphStyle(at, &shown));
    if (!(shown == style)) vk(container->SetParagraphStyle(at, style));
}
