#pragma once
// The shape of a rich-text tree as a short text, for comparing whole trees in tests:
// "D1" a definition, "R1" a reference (ids), "|" a paragraph break, 'abc' a text run,
// "x" a raw record, [ ... ] the children of any other container.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"

namespace rtshape {

inline void describe(const VkRTObject& object, std::ostringstream& out) {
    VkRTObjectBody* body = object.GetRTObjectBody();
    switch (body->GetType()) {
        case VKRTTYPE_PAB_DEFINITION: out << "D" << static_cast<VkPABDefinitionBody*>(body)->GetPABID(); return;
        case VKRTTYPE_PAB_REFERENCE: out << "R" << VkPABReference(object).GetPABID(); return;
        case VKRTTYPE_PAB_FORMULA_REFERENCE:
            out << "R" << VkPABFormulaReference(object).GetPABID() << "/"
                << VkPABFormulaReference(object).GetSourcePABID();
            return;
        case VKRTTYPE_PAB_STYLE_NAME: out << "S" << VkPABStyleName(object).GetPABID(); return;
        case VKRTTYPE_PAB_HIDE: out << "H" << VkPABHide(object).GetPABID(); return;
        case VKRTTYPE_NEW_PARAGRAPH: out << "|"; return;
        case VKRTTYPE_STYLIZED_TEXT: {
            VkString text;
            object.GetText(&text);
            out << "'" << std::string(text.GetTextPtr() ? text.GetTextPtr() : "", text.GetByteCount()) << "'";
            return;
        }
        case VKRTTYPE_COMPOSITE_DATA: out << "x"; return;
        default: break;
    }
    auto* tree = dynamic_cast<VkRTBaseContainerBody*>(body);
    if (!tree) {
        out << "?" << body->GetType();
        return;
    }
    out << "[";
    VkRTObject child;
    bool first = true;
    for (VKSTATUS s = tree->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
        out << (first ? "" : " ");
        first = false;
        describe(child, out);
    }
    out << "]";
}

// The children of a container, without the brackets around them.
inline std::string shape(const VkRTObject& container) {
    std::ostringstream out;
    describe(container, out);
    std::string text = out.str();
    return text.size() >= 2 && text.front() == '[' ? text.substr(1, text.size() - 2) : text;
}

// A cursor at a character of a run.
inline VkRTCursor at(const VkRTObject& run, std::uint32_t offset, std::uint32_t after = 0) {
    VkRTCursor c;
    EXPECT_EQ(c.GotoCharacter(static_cast<VkStylizedTextBody*>(run.GetRTObjectBody()), offset, after), 0u);
    return c;
}

// The n-th child (from 0) of a container.
inline VkRTObject child(const VkRTContainer& container, int n) {
    VkRTObject c;
    EXPECT_EQ(container.GetRTContainerBody()->GetFirstChild(&c), 0u);
    while (n-- > 0) EXPECT_EQ(c.GetNextSibling(&c), 0u);
    return c;
}

}  // namespace rtshape
