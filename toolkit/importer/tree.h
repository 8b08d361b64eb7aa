#pragma once
// The import's own tree of one unit (not installed): elements with their attributes, text,
// CDATA sections, comments and processing instructions, as the parser reports them. It
// answers the few DOM calls the readers make, with the DOM's names and values, but its
// nodes are plain links in an arena that is dropped whole with the unit: building and
// walking it costs no casts, and a node taken out needs no release.

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/export.h"

namespace pymimport {

class PVO_EXPORT DOMNode {
public:
    enum NodeType : std::uint8_t {
        ELEMENT_NODE = 1,
        ATTRIBUTE_NODE = 2,
        TEXT_NODE = 3,
        CDATA_SECTION_NODE = 4,
        PROCESSING_INSTRUCTION_NODE = 7,
        COMMENT_NODE = 8,
        DOCUMENT_NODE = 9
    };

    NodeType getNodeType() const { return type_; }
    // The qualified name of an element or attribute, a processing instruction's target,
    // else "#text", "#cdata-section", "#comment" or "#document".
    const char16_t* getNodeName() const { return name_; }
    // Null for an element or the document.
    const char16_t* getNodeValue() const { return value_; }
    // Null when the node is in no namespace.
    const char16_t* getNamespaceURI() const { return uri_; }
    const char16_t* getLocalName() const { return local_; }
    DOMNode* getParentNode() const { return parent_; }
    DOMNode* getFirstChild() const { return first_; }
    DOMNode* getLastChild() const { return last_; }
    DOMNode* getPreviousSibling() const { return prev_; }
    DOMNode* getNextSibling() const { return next_; }
    // Unlinks the child and returns it; it stays readable until its unit is dropped.
    DOMNode* removeChild(DOMNode* child);
    void appendChild(DOMNode* child);
    // The line an element's start tag ends on; 0 for other nodes.
    std::uint32_t line() const { return line_; }

protected:
    friend class TreeBuilder;
    NodeType type_ = ELEMENT_NODE;
    std::uint32_t line_ = 0;
    const char16_t* name_ = nullptr;
    const char16_t* value_ = nullptr;
    const char16_t* uri_ = nullptr;
    const char16_t* local_ = nullptr;
    DOMNode* parent_ = nullptr;
    DOMNode* first_ = nullptr;
    DOMNode* last_ = nullptr;
    DOMNode* prev_ = nullptr;
    DOMNode* next_ = nullptr;
};

class DOMAttr : public DOMNode {
public:
    const char16_t* getName() const { return name_; }
    const char16_t* getValue() const { return value_; }
};

class PVO_EXPORT DOMElement : public DOMNode {
public:
    // In the order of their qualified names' code units.
    std::size_t attributeCount() const { return count_; }
    DOMAttr* attribute(std::size_t i) const { return attributes_[i]; }
    // By qualified name; null when absent.
    DOMAttr* getAttributeNode(const char16_t* name) const;
    void removeAttribute(const char16_t* name);
    void removeAttributeAt(std::size_t i);

private:
    friend class TreeBuilder;
    DOMAttr** attributes_ = nullptr;
    std::uint32_t count_ = 0;
};

// Makes the nodes of one reading. Names and namespaces are kept once for the whole
// reading; the nodes of a unit, with their texts, live in the unit's arena.
class PVO_EXPORT TreeBuilder {
public:
    TreeBuilder();
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    // Where the next nodes are made: the unit's arena, or the reading's own (the root, and a
    // whole tree whose root holds no units).
    void useUnitArena(bool unit) { arena_ = unit ? &unitArena_ : &mainArena_; }
    // Drops every node of the unit.
    void dropUnit() { unitArena_.release(); }

    // A top element: its parent is the document node the DOM gives it, which lists no children.
    void adopt(DOMNode* top) { top->parent_ = &document_; }

    // A name or namespace kept for the reading.
    const char16_t* name(std::u16string_view text);

    DOMElement* element(const char16_t* qname, const char16_t* uri, const char16_t* local, std::uint32_t line,
                        std::size_t attributes);
    // Attribute index of the element's count, in any order; the names must live as long as
    // the reading, the value is copied. Once all are made, sortAttributes puts them in order.
    void attribute(DOMElement* element, std::size_t index, const char16_t* qname, const char16_t* uri,
                   const char16_t* local, std::u16string_view value);
    void sortAttributes(DOMElement* element);
    // Text is collected until the next node; consecutive pieces make one text node.
    void text(DOMNode* parent, std::u16string_view piece);
    void flushText();
    void cdata(DOMNode* parent, std::u16string_view text);
    void comment(DOMNode* parent, std::u16string_view text);
    void instruction(DOMNode* parent, std::u16string_view target, std::u16string_view data);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(std::u16string_view a, std::u16string_view b) const { return a == b; }
    };

    template <typename T>
    T* make();
    const char16_t* copy(std::u16string_view text);
    DOMNode* leaf(DOMNode::NodeType type, const char16_t* name, std::u16string_view value, DOMNode* parent);

    std::pmr::monotonic_buffer_resource mainArena_;
    std::pmr::monotonic_buffer_resource unitArena_;
    std::pmr::monotonic_buffer_resource* arena_ = &mainArena_;
    std::unordered_set<std::u16string, Hash, Equal> names_;
    DOMNode document_;
    DOMNode* textParent_ = nullptr;
    std::u16string pending_;
};

}  // namespace pymimport
