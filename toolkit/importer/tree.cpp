// The import's tree: links, attributes, and the builder's arenas.

#include "toolkit/importer/tree.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace pymimport {

namespace {

// Compares two zero-terminated names unit by unit. A null name equals only another null name, so
// null and an empty name differ.
bool same(const char16_t* a, const char16_t* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    while (*a && *a == *b) ++a, ++b;
    // The loop stops at the first differing unit or at a's terminator. The names match only if
    // both stand at their terminators: "ab" against "abc" ends comparing 0 with 'c'.
    return *a == *b;
}

}  // namespace

DOMNode* DOMNode::removeChild(DOMNode* child) {
    // A node of another parent comes back untouched, since patching its neighbours would change
    // this node's first_ and last_ for a foreign list.
    if (!child || child->parent_ != this) return child;
    (child->prev_ ? child->prev_->next_ : first_) = child->next_;
    (child->next_ ? child->next_->prev_ : last_) = child->prev_;
    // Cleared last, because the two lines above still read both sibling links.
    child->parent_ = child->prev_ = child->next_ = nullptr;
    return child;
}

void DOMNode::appendChild(DOMNode* child) {
    // The child must already be unlinked: its old parent and siblings are not patched here.
    child->parent_ = this;
    child->prev_ = last_;
    child->next_ = nullptr;
    (last_ ? last_->next_ : first_) = child;
    last_ = child;
}

DOMAttr* DOMElement::getAttributeNode(const char16_t* name) const {
    // A string view cannot be built from a null pointer.
    if (!name) return nullptr;
    // The attributes are in the order of their names.
    const std::u16string_view wanted(name);
    DOMAttr** const begin = attributes_;
    DOMAttr** const end = attributes_ + count_;
    // A binary search, so it is valid only after sortAttributes has run on the element.
    DOMAttr** const at = std::lower_bound(begin, end, wanted, [](const DOMAttr* a, std::u16string_view n) {
        return std::u16string_view(a->getName()) < n;
    });
    // lower_bound gives the first name not less than the wanted one. Looking for "b" among "a" and
    // "c" lands on "c", so equality is tested too.
    return at != end && same((*at)->getName(), name) ? *at : nullptr;
}

void DOMElement::removeAttributeAt(std::size_t i) {
    if (i >= count_) return;
    // Shifting the pointers left keeps the order that the search needs. The attribute node itself
    // stays in its arena.
    std::copy(attributes_ + i + 1, attributes_ + count_, attributes_ + i);
    --count_;
}

void DOMElement::removeAttribute(const char16_t* name) {
    if (DOMAttr* found = getAttributeNode(name))
        removeAttributeAt(static_cast<std::size_t>(std::find(attributes_, attributes_ + count_, found) - attributes_));
}

TreeBuilder::TreeBuilder() : mainArena_(4096), unitArena_(16384) {
    document_.type_ = DOMNode::DOCUMENT_NODE;
    document_.name_ = u"#document";
}

template <typename T>
T* TreeBuilder::make() {
    // The arena gives back memory without running destructors, so T may own nothing that needs
    // one.
    return new (arena_->allocate(sizeof(T), alignof(T))) T();
}

const char16_t* TreeBuilder::copy(std::u16string_view text) {
    auto* out = static_cast<char16_t*>(arena_->allocate((text.size() + 1) * sizeof(char16_t), alignof(char16_t)));
    // An empty view may carry a null pointer, which memcpy must not get even for zero bytes.
    if (!text.empty()) std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    out[text.size()] = 0;
    return out;
}

// Equal texts yield the same pointer. It stays valid as the set grows, because rehashing an
// unordered_set does not move its elements.
const char16_t* TreeBuilder::name(std::u16string_view text) {
    auto it = names_.find(text);
    if (it == names_.end()) it = names_.emplace(text).first;
    return it->c_str();
}

DOMElement* TreeBuilder::element(const char16_t* qname, const char16_t* uri, const char16_t* local, std::uint32_t line,
                                 std::size_t attributes) {
    // Earlier text must be linked before the caller appends this element, or the siblings would
    // change order.
    flushText();
    auto* e = make<DOMElement>();
    e->type_ = DOMNode::ELEMENT_NODE;
    e->name_ = qname;
    e->uri_ = uri;
    e->local_ = local;
    e->line_ = line;
    if (attributes) {
        e->attributes_ = static_cast<DOMAttr**>(arena_->allocate(attributes * sizeof(DOMAttr*), alignof(DOMAttr*)));
        e->count_ = static_cast<std::uint32_t>(attributes);
        // The slots stay null until attribute fills them. sortAttributes reads through each one,
        // so all must be set first.
        std::fill_n(e->attributes_, attributes, nullptr);
    }
    return e;
}

void TreeBuilder::attribute(DOMElement* element, std::size_t index, const char16_t* qname, const char16_t* uri,
                            const char16_t* local, std::u16string_view value) {
    auto* a = make<DOMAttr>();
    a->type_ = DOMNode::ATTRIBUTE_NODE;
    a->name_ = qname;
    a->uri_ = uri;
    a->local_ = local;
    a->value_ = copy(value);
    element->attributes_[index] = a;
}

void TreeBuilder::sortAttributes(DOMElement* element) {
    // In the order of their names' code units, as the DOM's attribute map keeps them:
    // sorted once, since an element may carry any number.
    std::sort(element->attributes_, element->attributes_ + element->count_, [](const DOMAttr* a, const DOMAttr* b) {
        return std::u16string_view(a->name_) < std::u16string_view(b->name_);
    });
}

void TreeBuilder::text(DOMNode* parent, std::u16string_view piece) {
    if (textParent_ != parent) {
        flushText();
        textParent_ = parent;
    }
    pending_.append(piece);
}

void TreeBuilder::flushText() {
    // A null textParent_ means nothing is collected. An empty piece still sets the parent and so
    // yields an empty text node.
    if (!textParent_) return;
    DOMNode* parent = textParent_;
    textParent_ = nullptr;
    // leaf copies the text into the arena in use now, so pending_ can be cleared afterwards, and
    // text must be flushed before the arena is switched.
    leaf(DOMNode::TEXT_NODE, u"#text", pending_, parent);
    pending_.clear();
}

DOMNode* TreeBuilder::leaf(DOMNode::NodeType type, const char16_t* name, std::u16string_view value, DOMNode* parent) {
    auto* n = make<DOMNode>();
    n->type_ = type;
    n->name_ = name;
    n->value_ = copy(value);
    parent->appendChild(n);
    return n;
}

void TreeBuilder::cdata(DOMNode* parent, std::u16string_view text) {
    flushText();
    leaf(DOMNode::CDATA_SECTION_NODE, u"#cdata-section", text, parent);
}

void TreeBuilder::comment(DOMNode* parent, std::u16string_view text) {
    flushText();
    leaf(DOMNode::COMMENT_NODE, u"#comment", text, parent);
}

void TreeBuilder::instruction(DOMNode* parent, std::u16string_view target, std::u16string_view data) {
    flushText();
    leaf(DOMNode::PROCESSING_INSTRUCTION_NODE, name(target), data, parent);
}

}  // namespace pymimport
