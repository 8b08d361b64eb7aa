// The "code" and "imageref" elements as the design readers read them.

#include "toolkit/importer/design_readers.h"

namespace pymimport {

namespace {

const char16_t* const kJavaScriptEvents[] = {
    u"onClick",    u"onDblClick", u"onMouseDown", u"onMouseUp", u"onMouseOver", u"onMouseMove", u"onMouseOut",
    u"onKeyPress", u"onKeyDown",  u"onKeyUp",     u"onFocus",   u"onBlur",      u"onLoad",      u"onUnload",
    u"jsheader",   u"onSubmit",   u"onReset",     u"onChange",  u"onError",     u"onHelp",      u"onSelect",
};

}  // namespace

DesignCode readDesignCode(const DOMElement* code) {
    DesignCode out;
    out.event = onlyAttribute(code, u"event");
    DOMElement* child = firstElementChild(code);
    if (!child) fail(PYM_ERROR_CODE(13), u"code");
    out.childName = nameOf(child);
    if (out.childName == u"formula") {
        out.kind = DesignCode::Formula;
        out.formula = processFormulaElement(child);
    } else if (out.childName == u"java") {
        out.kind = DesignCode::Java;
    } else if (out.childName == u"javascript") {
        out.kind = DesignCode::JavaScript;
        for (int i = 0; i < 21; ++i)
            if (out.event == kJavaScriptEvents[i]) out.eventIndex = i;
        if (out.eventIndex < 0) fail(PYM_ERROR_CODE(33), out.event, u"javascript");
        vk(out.javaScript.SetEventCode(out.eventIndex, elementVkString(child, true)));
    } else if (out.childName == u"hevrascript") {
        out.kind = DesignCode::Script;
        out.script = VkHevraScript(elementVkString(child, true));
    } else if (out.childName == u"simpleaction") {
        out.kind = DesignCode::SimpleAction;
    } else {
        fail(PYM_ERROR_CODE(10), u"code", out.childName);
    }
    if (DOMElement* extra = nextElementSibling(child)) fail(PYM_ERROR_CODE(9), u"code", nameOf(extra));
    return out;
}

ImageRef readImageRef(const DOMElement* imageref) {
    ImageRef out;
    std::vector<DOMAttr*> attributes = attributesOf(imageref);
    bool named = !attributes.empty();
    if (named) out.name = toVkString(attributes[0]->getValue(), true);
    DOMElement* first = firstElementChild(imageref);
    if (isNamed(first, u"code")) {
        DesignCode code = readDesignCode(first);
        if (code.kind == DesignCode::Formula) {
            if (code.event != u"value") fail(PYM_ERROR_CODE(34), code.event, u"formula", u"imageref");
            out.byFormula = true;
            out.formula = code.formula;
        }
    }
    if (!named && !out.byFormula) fail(PYM_ERROR_CODE(39), u"imageref");
    if (named && out.byFormula) fail(PYM_ERROR_CODE(40), u"imageref");
    return out;
}

}  // namespace pymimport
