// The "code" element that actions, action bars, buttons, fields and forms share, and the
// script globals of a design element built from such elements.

#include <string>
#include <utility>

#include "toolkit/cppapi/error.h"
#include "toolkit/importer/readers.h"

namespace pymimport {

namespace {

// The browser events a JavaScript code element may name, by their event index.
const char16_t* const kJavaScriptEvents[] = {
    u"onClick",    u"onDblClick", u"onMouseDown", u"onMouseUp", u"onMouseOver", u"onMouseMove", u"onMouseOut",
    u"onKeyPress", u"onKeyDown",  u"onKeyUp",     u"onFocus",   u"onBlur",      u"onLoad",      u"onUnload",
    u"jsheader",   u"onSubmit",   u"onReset",     u"onChange",  u"onError",     u"onHelp",      u"onSelect",
};
// Names are found by position, and that position is passed on as the event code. The assert
// catches a name too many or too few, but not two that are swapped.
static_assert(sizeof kJavaScriptEvents / sizeof kJavaScriptEvents[0] == VkJavaScriptBody::kEvents);

}  // namespace

// The match is exact, case included: "onClick" gives 0 and "onclick" gives -1. As 0 is a real
// event, callers test for a negative result.
int javaScriptEventIndex(const Text& event) {
    for (int i = 0; i < VkJavaScriptBody::kEvents; ++i)
        if (event == kJavaScriptEvents[i]) return i;
    return -1;
}

CodeElement::CodeElement(CodeElement&& other) noexcept { *this = std::move(other); }

// Only the strings and the handle move; kind and eventIndex are copied. A moved-from element
// therefore still names its kind but holds no code, which is why the accessors below test both.
CodeElement& CodeElement::operator=(CodeElement&& other) noexcept {
    if (this != &other) {
        event = std::move(other.event);
        kind = other.kind;
        childName = std::move(other.childName);
        eventIndex = other.eventIndex;
        code = std::move(other.code);  // leaves the source without a handle
    }
    return *this;
}

// Drops the handle alone. The kind and names stay readable, and the accessors return null from
// then on.
void CodeElement::clear() { code.reset(); }

// The cast relies on parseCodeElement setting kind and code together, so that kFormula always goes
// with a VkFormula. The pointer stays owned by this element and ends with it.
const VkFormula* CodeElement::formula() const {
    return kind == kFormula && code ? static_cast<const VkFormula*>(code.get()) : nullptr;
}

const VkJavaScript* CodeElement::javaScript() const {
    return kind == kJavaScript && code ? static_cast<const VkJavaScript*>(code.get()) : nullptr;
}

const VkHevraScript* CodeElement::script() const {
    return kind == kScript && code ? static_cast<const VkHevraScript*>(code.get()) : nullptr;
}

// Takes exactly one child element, whose name decides the kind. For "java" and "simpleaction" only
// the kind is recorded and code stays null, so a caller has to look at kind before it expects a
// handle.
CodeElement parseCodeElement(const DOMElement* element) {
    CodeElement result;
    result.event = onlyAttribute(element, u"event");
    DOMElement* child = firstElementChild(element);
    if (!child) fail(PYM_ERROR_CODE(13), u"code");
    result.childName = nameOf(child);
    const Text& name = result.childName;
    if (name == u"formula") {
        result.kind = CodeElement::kFormula;
        result.code = std::make_unique<VkFormula>(processFormulaElement(child));
    } else if (name == u"java") {
        result.kind = CodeElement::kJava;
    } else if (name == u"javascript") {
        // Only JavaScript has its event checked against the table, because the index is needed to
        // store the source; for the other kinds the event is kept as the file gives it.
        int index = javaScriptEventIndex(result.event);
        if (index < 0) fail(PYM_ERROR_CODE(33), result.event, u"javascript");
        auto js = std::make_unique<VkJavaScript>();
        vk(js->SetEventCode(index, elementVkString(child, true)));
        result.kind = CodeElement::kJavaScript;
        result.eventIndex = index;
        result.code = std::move(js);
    } else if (name == u"hevrascript") {
        result.kind = CodeElement::kScript;
        result.code = std::make_unique<VkHevraScript>(elementVkString(child, true));
    } else if (name == u"simpleaction") {
        result.kind = CodeElement::kSimpleAction;
    } else {
        fail(PYM_ERROR_CODE(10), u"code", name);
    }
    if (DOMElement* extra = nextElementSibling(child)) fail(PYM_ERROR_CODE(9), u"code", nameOf(extra));
    return result;
}

// For places that accept nothing but a formula under one fixed event. The kind is checked before
// the event, so a script under the wrong event is reported as the wrong kind, error 32, and not as
// error 34.
VkFormula parseFormulaCode(const DOMElement* element, const char16_t* event, const char16_t* owner) {
    DOMElement* body = firstElementChild(element);
    if (!body || !isNamed(body, u"formula")) fail(PYM_ERROR_CODE(32), nameOf(body), owner);
    Text given = attributeValue(element, u"event");
    if (given != event) fail(PYM_ERROR_CODE(34), given, u"formula", owner);
    return processFormulaElement(body);
}

// Joins the sources of the "code" children in file order, with nothing put between them, into one
// script. With no child or only empty ones, the script is returned as constructed.
VkHevraScript parseGlobals(const DOMElement* element) {
    VkHevraScript script;
    std::string source;
    DOMElement* child = firstElementChild(element);
    for (; child && isNamed(child, u"code"); child = nextElementSibling(child)) {
        CodeElement code = parseCodeElement(child);
        const VkHevraScript* part = code.script();
        if (!part) fail(PYM_ERROR_CODE(32), code.childName, u"globals");
        VkString text = part->GetSource();
        // Appended by byte count, as the joined bytes are wrapped again below without conversion.
        if (!text.IsNull()) source.append(text.GetTextPtr(), text.GetByteCount());
    }
    if (!source.empty())
        vk(script.SetSource(VkString::FromGMBCS(source.data(), static_cast<std::uint32_t>(source.size()))));
    // The loop stops at the first child that is not "code", so one left over here is out of place.
    if (child) fail(PYM_ERROR_CODE(9), u"globals", nameOf(child));
    return script;
}

}  // namespace pymimport
