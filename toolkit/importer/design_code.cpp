// What the design readers share: the "imageref" of an action or of a bar's buttons, and
// the attribute words of form-like elements.

#include "toolkit/importer/design_readers.h"

namespace pymimport {

std::vector<AttributeSlot> designSlots(std::initializer_list<const char16_t*> before,
                                       std::initializer_list<const char16_t*> after) {
    static const char16_t* const kShared[] = {u"name",      u"alias",       u"comment",         u"publicaccess",
                                              u"language",  u"default",     u"designerversion", u"fromtemplate",
                                              u"private",   u"treatashtml", u"htmlallfields",   u"useapplet",
                                              u"hide",      u"nocompose",   u"noquery",         u"otherdialog",
                                              u"noreplace", u"norenderv3",  u"insertdialog",    u"newinsertdialog",
                                              u"version",   u"xmlns"};
    std::vector<AttributeSlot> slots;
    for (const char16_t* w : before) slots.push_back({w, -1});
    for (const char16_t* w : kShared) slots.push_back({w, -1});
    for (const char16_t* w : after) slots.push_back({w, -1});
    slots.push_back({nullptr, -1});
    return slots;
}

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
