// The "imageref" of an action or of a bar's buttons.

#include "toolkit/importer/design_readers.h"

namespace pymimport {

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
