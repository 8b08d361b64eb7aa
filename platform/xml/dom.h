#pragma once
// The DOM surface the system uses of XML results and documents: load from
// text, walk nodes by index, read and write attributes and text, select a
// child by name, build elements, serialise.
//
// It behaves as the records code expects of its XML parser:
// - whitespace-only text nodes between markup are dropped after parsing (an element
//   whose content is text alone keeps it, blanks only or not);
// - no XML declaration appears as a node (childNodes of a document holds the
//   document element and any comments or processing instructions beside it);
// - serialising adds no XML declaration;
// - parsing never loads a DTD, resolves no external entity and opens no
//   connection; a document that needs one of them does not load;
// - a text that would make the parser build without bound does not load:
//   elements nested deeper than kMaxDepth, or entity references that would
//   add more than kMaxExpandedCharacters characters (the sizes are known from
//   the declarations, so nothing is expanded before the text is refused).
//
// Document, Node and NodeList are cheap handles; a Node keeps its document
// alive. A null Node (isNull()) stands for "none". Misuse of a null node or a
// failing tree change raises pvo::com::ComError (E_POINTER, E_FAIL, ...), as
// the platform's DOM does.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/xml/bounds.h"
#include "platform/xml/escape.h"

namespace pvo::xml {

struct DocumentData;  // the parser's document, inside dom.cpp

inline constexpr std::size_t kMaxExpandedCharacters = 8 * 1024 * 1024;

// Whether a text may carry a document type declaration (messages of protocols that
// never carry one refuse it).
enum class Doctype { Allowed, Refused };

enum class NodeType {
    Null = 0,
    Element = 1,
    Attribute = 2,
    Text = 3,
    CData = 4,
    ProcessingInstruction = 7,
    Comment = 8,
    Document = 9,
    Other = 99
};

// Starts the parser library now, as the first document would; a later call, or one from
// another thread while it starts, returns once it has started. A program calls it on a
// thread of its own to have that start done while it waits for something else.
PVO_EXPORT void startParser();

class NodeList;
class Document;

// Texts in and out are UTF-8 and copied; every Node, NodeList and Document returned is a new
// handle that keeps its document alive.
class PVO_EXPORT Node {
public:
    // A null node.
    Node() = default;

    // Whether it is null; equal handles name the same node.
    bool isNull() const { return node_ == nullptr; }
    explicit operator bool() const { return node_ != nullptr; }
    bool operator==(const Node& other) const { return node_ == other.node_; }

    // NodeType::Null for a null node.
    NodeType type() const;
    std::string nodeName() const;      // qualified name; "#text" for text
    std::string localName() const;     // without prefix
    std::string namespaceURI() const;  // empty when none

    // All character data of the node and its descendants (an attribute: its value).
    std::string text() const;
    // Replaces the node's children by one text node (an attribute: its value).
    void setText(std::string_view value);

    // The tree around the node; null (or an empty list) where there is none.
    NodeList childNodes() const;
    Node firstChild() const;
    Node lastChild() const;
    Node nextSibling() const;
    Node previousSibling() const;
    Node parentNode() const;
    bool hasChildNodes() const;

    // Attributes of an element, by name; a non-element has none.
    std::optional<std::string> attribute(std::string_view name) const;
    std::string getAttribute(std::string_view name) const;  // "" when missing
    bool hasAttribute(std::string_view name) const;
    std::size_t attributeCount() const;
    Node attributeAt(std::size_t index) const;  // an attribute node, or null
    void setAttribute(std::string_view name, std::string_view value);
    void removeAttribute(std::string_view name);

    // The first child element with this node name, or null. A "/"-separated
    // path of names ("Fields/Field") walks down first matches step by step.
    Node selectSingleNode(std::string_view name) const;

    // Tree changes; nodes must belong to the same document.
    Node appendChild(const Node& child);
    Node insertBefore(const Node& child, const Node& reference);  // null reference: append
    Node removeChild(const Node& child);
    Node cloneNode(bool deep) const;

    // The node serialised, without an XML declaration.
    std::string xml() const;

    // The document the node belongs to.
    Document ownerDocument() const;

private:
    friend class Document;
    friend class NodeList;
    Node(std::shared_ptr<DocumentData> doc, void* node) : doc_(std::move(doc)), node_(node) {}
    std::shared_ptr<DocumentData> doc_;
    void* node_ = nullptr;
};

// A live view of a node's children: it sees later changes.
class PVO_EXPORT NodeList {
public:
    // An empty list.
    NodeList() = default;
    std::size_t length() const;
    Node item(std::size_t index) const;  // null past the end

private:
    friend class Node;
    friend class Document;
    NodeList(std::shared_ptr<DocumentData> doc, void* parent) : doc_(std::move(doc)), parent_(parent) {}
    std::shared_ptr<DocumentData> doc_;
    void* parent_ = nullptr;
};

class PVO_EXPORT Document {
public:
    Document();  // an empty document (no document element)

    // Parses text into this document, replacing what it held (copies of the
    // handle made before keep the old content). False when the text is not
    // well-formed (the document is then empty); see parseError().
    // mostElements (0: no bound): a text of more elements is refused as soon as one too many starts.
    bool loadXML(std::string_view text, Doctype doctype = Doctype::Allowed, std::size_t mostElements = 0);
    // Why the last loadXML failed ("line L, column C: reason" where a place is known); empty
    // after a success.
    // Borrowed: valid until the next loadXML.
    const std::string& parseError() const;

    // As Node's; documentElement is null in an empty document.
    Node documentElement() const;
    NodeList childNodes() const;
    bool hasChildNodes() const;
    Node firstChild() const;
    Node lastChild() const;
    Node selectSingleNode(std::string_view name) const;

    // New nodes of this document, not yet placed; name: a qualified XML name (ComError else).
    Node createElement(std::string_view name);
    Node createTextNode(std::string_view text);
    Node appendChild(const Node& child);  // the new document element, for example
    Node removeChild(const Node& child);
    // Copies a node of another document into this one (not yet placed).
    Node importNode(const Node& node, bool deep);

    // The document serialised, without an XML declaration.
    std::string xml() const;

    // The document as a node (NodeType::Document), sharing it.
    Node asNode() const;

private:
    friend class Node;
    explicit Document(std::shared_ptr<DocumentData> data) : data_(std::move(data)) {}
    std::shared_ptr<DocumentData> data_;
};

// The value of one attribute of each element child of the document element, in order
// (nullopt for a child without it), read as loadXML would read the text but without building
// its tree; nullopt when loadXML would not load the text. For lists of thousands of rows.
PVO_EXPORT std::optional<std::vector<std::optional<std::string>>> childAttributes(std::string_view text,
                                                                                  std::string_view attribute);

// The values of the given attributes of each row of a list of the plain shape (a root holding
// only empty rows, with plain names and values), one slot per attribute, as loadXML would read
// them; nullopt for every other text, which is then for loadXML.
PVO_EXPORT std::optional<std::vector<std::vector<std::optional<std::string>>>> plainRowAttributes(
    std::string_view text, const std::vector<std::string_view>& attributes);

// True when the parser started (it starts on first use and stays up).
PVO_EXPORT bool parserAvailable();

// Whether the bytes are UTF-8 (no overlong forms, surrogates or code points
// above U+10FFFF). Every text the layer is given must be; other bytes raise
// ComError E_INVALIDARG.
PVO_EXPORT bool validUtf8(std::string_view text);
// The text with each byte that is not part of a UTF-8 sequence replaced by U+FFFD.
PVO_EXPORT std::string makeValidUtf8(std::string_view text);
// A character of a text: its code point and the byte offset where it starts.
struct NonXmlCharacter {
    char32_t codePoint;
    std::size_t offset;
};
// The first character of valid UTF-8 text (read during the call only) that XML 1.0 cannot hold
// (controls other than tab, line feed and carriage return, NUL, U+FFFE, U+FFFF), as its code
// point and byte offset; nullopt when there is none. A serialiser given one writes nothing.
PVO_EXPORT std::optional<NonXmlCharacter> firstNonXmlCharacter(std::string_view text);
// The text made valid UTF-8 (makeValidUtf8) with each character XML 1.0 cannot hold replaced by
// U+FFFD; `replaced` (when given) receives how many were replaced.
PVO_EXPORT std::string xmlCharacters(std::string_view text, std::size_t* replaced = nullptr);
// "U+001B" for 0x1B: how a message names a character.
PVO_EXPORT std::string codePointName(char32_t c);
// The text cut to at most `limit` bytes without splitting a UTF-8 character.
PVO_EXPORT std::string cutUtf8(std::string text, std::size_t limit);

}  // namespace pvo::xml
