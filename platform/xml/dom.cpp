#include "platform/xml/dom.h"
#include "platform/xml/domattributes.h"
#include "platform/xml/entitybound.h"
#include "platform/xml/escape.h"
#include "platform/xml/plainscan.h"

#include <cstdio>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/com/comerror.h"

using namespace xercesc;

namespace pvo::xml {

struct DocumentData {
    DOMDocument* doc = nullptr;
    std::string error;
    ~DocumentData() {
        if (doc != nullptr) doc->release();
    }
};

// Started once per process and left running: other libraries may still hold
// documents while the process ends.
void startParser() {
    static const bool started = [] {
        XMLPlatformUtils::Initialize();
        return true;
    }();
    (void)started;
}

namespace {

// Names and values are mostly ASCII, which is copied as it stands: the parser's transcoder is
// looked up and made afresh for every text.
std::string toUtf8(const XMLCh* text) {
    if (text == nullptr || *text == 0) return {};
    std::string ascii;
    const XMLCh* p = text;
    for (; *p != 0 && *p < 0x80; ++p) ascii.push_back(static_cast<char>(*p));
    if (*p == 0) return ascii;
    TranscodeToStr out(text, "UTF-8");
    return std::string(reinterpret_cast<const char*>(out.str()), out.length());
}

[[noreturn]] void fail(HRESULT number, const std::string& description);

// Text handed to the parser's DOM. Bytes that are not UTF-8 are the layer's
// own error: the parser's transcoder would raise an exception of its library.
class Wide {
public:
    explicit Wide(std::string_view text) {
        if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            ascii_.assign(text.begin(), text.end());
        else data_ = transcode(text);
    }
    const XMLCh* get() const { return data_ ? data_->str() : ascii_.c_str(); }

private:
    std::basic_string<XMLCh> ascii_;
    static std::unique_ptr<TranscodeFromStr> transcode(std::string_view text) {
        if (!validUtf8(text)) fail(E_INVALIDARG, "XML: the text is not valid UTF-8");
        try {
            return std::make_unique<TranscodeFromStr>(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                                      "UTF-8");
        } catch (const XMLException&) {
            fail(E_INVALIDARG, "XML: the text cannot be transcoded");
        }
    }
    std::unique_ptr<TranscodeFromStr> data_;
};

DOMImplementation* implementation() {
    startParser();
    static const XMLCh ls[] = {chLatin_L, chLatin_S, chNull};
    return DOMImplementationRegistry::getDOMImplementation(ls);
}

DOMDocument* newDocument() { return implementation()->createDocument(); }

// Nodes travel as void* in the header; always through DOMNode* so that
// classes with several bases (the document) convert correctly.
void* vp(DOMNode* n) { return n; }

[[noreturn]] void fail(HRESULT number, const std::string& description) {
    throw com::ComError(number, description, "pvo::xml");
}

[[noreturn]] void fail(const DOMException& e) {
    HRESULT number = E_FAIL;
    if (e.code == DOMException::WRONG_DOCUMENT_ERR || e.code == DOMException::INVALID_CHARACTER_ERR ||
        e.code == DOMException::HIERARCHY_REQUEST_ERR || e.code == DOMException::NOT_FOUND_ERR)
        number = E_INVALIDARG;
    fail(number, "XML: " + toUtf8(e.getMessage()));
}

DOMNode* node(void* p) {
    if (p == nullptr) fail(E_POINTER, "XML: no node");
    return static_cast<DOMNode*>(p);
}

bool isBlank(const XMLCh* text) {
    for (; text != nullptr && *text != 0; ++text) {
        if (*text != chSpace && *text != chHTab && *text != chLF && *text != chCR) return false;
    }
    return true;
}

// The parser keeps every text node; the system's readers expect the
// whitespace between elements to be gone. An element whose content is text
// alone keeps it, blanks only or not: that is a value ("   "), not layout.
void dropBlankText(DOMNode* parent) {
    bool layout = false;  // the parent holds markup, so blank text in it is layout
    for (DOMNode* c = parent->getFirstChild(); c != nullptr && !layout; c = c->getNextSibling())
        layout = c->getNodeType() != DOMNode::TEXT_NODE && c->getNodeType() != DOMNode::CDATA_SECTION_NODE &&
                 c->getNodeType() != DOMNode::ENTITY_REFERENCE_NODE;
    DOMNode* child = parent->getFirstChild();
    while (child != nullptr) {
        DOMNode* next = child->getNextSibling();
        if (child->getNodeType() == DOMNode::TEXT_NODE && isBlank(child->getNodeValue()) && layout) {
            parent->removeChild(child)->release();
        } else if (child->getNodeType() == DOMNode::DOCUMENT_TYPE_NODE) {
            parent->removeChild(child)->release();
        } else if (child->hasChildNodes()) {
            dropBlankText(child);
        }
        child = next;
    }
}

// Where in a text a failure lies, ahead of why: "line L, column C: ".
std::string placeText(std::size_t line, std::size_t column) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

class Errors : public ErrorHandler {
public:
    std::string first;
    void warning(const SAXParseException&) override {}
    void error(const SAXParseException& e) override { record(e); }
    void fatalError(const SAXParseException& e) override { record(e); }
    void resetErrors() override { first.clear(); }

private:
    void record(const SAXParseException& e) {
        if (first.empty()) first = placeText(e.getLineNumber(), e.getColumnNumber()) + toUtf8(e.getMessage());
        throw e;
    }
};

// Why a text was refused while it was read; thrown from the parser's callbacks.
struct Refused {
    std::string why;
};

// Outside XML never reaches beyond itself: every external entity or DTD is refused.
class NoExternals : public XMLEntityResolver {
public:
    InputSource* resolveEntity(XMLResourceIdentifier* id) override {
        throw Refused{"the external entity \"" + toUtf8(id->getSystemId()) + "\" is not loaded"};
    }
};

// The parser with the loader's limits: nesting depth, no document type declaration
// where none may stand, and a cap on the characters that entity references can add
// (in content, attribute values and attribute list defaults, and through parameter
// entities), bounded before anything is expanded (EntityBound) from the references in
// the whole text.
class Loader : public XercesDOMParser {
public:
    // Made once for several loads (see keptLoader): each load starts from here.
    void begin(std::string_view text, Doctype doctype, std::size_t mostElements) {
        text_ = text;
        doctype_ = doctype;
        depth_ = 0;
        elements_ = 0;
        mostElements_ = mostElements;
        bound_.clear();
        outside_.clear();
        counted_ = false;
    }

    void doctypeDecl(const DTDElementDecl& elemDecl, const XMLCh* const publicId, const XMLCh* const systemId,
                     const bool hasIntSubset, const bool hasExtSubset) override {
        if (doctype_ == Doctype::Refused) refuse("a document type declaration is not accepted here");
        countReferences();
        XercesDOMParser::doctypeDecl(elemDecl, publicId, systemId, hasIntSubset, hasExtSubset);
    }

    void entityDecl(const DTDEntityDecl& decl, const bool isPEDecl, const bool isIgnored) override {
        XercesDOMParser::entityDecl(decl, isPEDecl, isIgnored);
        if (isIgnored || decl.isExternal() || decl.isUnparsed()) return;
        countReferences();
        bound_.declare((isPEDecl ? "%" : "&") + toUtf8(decl.getName()), decl.getValue(), decl.getValueLen());
        check();
    }

    // An attribute list's defaults are read, entity references expanded, before the next callback.
    void startAttList(const DTDElementDecl& elemDecl) override {
        bound_.settle();
        check();
        XercesDOMParser::startAttList(elemDecl);
    }

    void endIntSubset() override {
        bound_.settle();
        check();
        XercesDOMParser::endIntSubset();
    }

    void startElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                      const RefVectorOf<XMLAttr>& attrList, const XMLSize_t attrCount, const bool isEmpty,
                      const bool isRoot) override {
        if (++depth_ > kMaxDepth) refuse("elements are nested deeper than " + std::to_string(kMaxDepth) + " levels");
        if (mostElements_ != 0 && ++elements_ > mostElements_)
            refuse("the document has more than " + std::to_string(mostElements_) + " elements");
        // The tree would store them in a time that grows with their square.
        if (attrCount > kMaxAttributes)
            refuse("an element has more than " + std::to_string(kMaxAttributes) + " attributes");
        if (isRoot && counted_) refuseUndeclared();
        // An empty element ends inside this call (through endElement). A document type's defaults
        // are the library's to add; without them the attributes are stored in n log n.
        if (elemDecl.hasAttDefs()) {
            XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
            return;
        }
        XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, 0, false, isRoot);
        storeAttributes(*getDocument(), *static_cast<DOMElement*>(getCurrentNode()), *getScanner(), attrList,
                        attrCount);
        if (isEmpty) endElement(elemDecl, urlId, isRoot, elemPrefix);
    }

    // Comments and processing instructions are nodes of the tree as much as elements are, at some
    // hundred bytes each: the bound on elements counts them too.
    void docComment(const XMLCh* const comment) override {
        countNode();
        XercesDOMParser::docComment(comment);
    }
    void docPI(const XMLCh* const target, const XMLCh* const data) override {
        countNode();
        XercesDOMParser::docPI(target, data);
    }

    void endElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override {
        --depth_;
        XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
    }

    [[noreturn]] void refuse(const std::string& why) {
        std::string where;
        if (const Locator* at = getScanner()->getLocator(); at != nullptr && at->getLineNumber() > 0)
            where = placeText(at->getLineNumber(), at->getColumnNumber());
        throw Refused{where + why};
    }

private:
    void countNode() {
        if (mostElements_ != 0 && ++elements_ > mostElements_)
            refuse("the document has more than " + std::to_string(mostElements_) +
                   " elements, comments and processing instructions");
    }

    void check() {
        if (bound_.over())
            refuse("entity references would add more than " + std::to_string(kMaxExpandedCharacters) + " characters");
    }

    // The parser passes over a reference to an entity that only an external DTD it
    // does not read could declare; the document would load without its text.
    void refuseUndeclared() {
        for (const std::string& name : outside_) {
            if (name[0] != '&' || name[1] == '#' || bound_.declared(name)) continue;
            if (name == "&lt" || name == "&gt" || name == "&amp" || name == "&apos" || name == "&quot") continue;
            refuse("the entity \"" + name.substr(1) + "\" is declared in no part of the document that is read");
        }
    }
    // How often each "&name;" and "%name;" stands anywhere in the text (what bounds the
    // expansion), and which stand outside comments, CDATA sections and processing
    // instructions (what must be declared), taken once per load.
    void countReferences() {
        if (counted_) return;
        counted_ = true;
        const std::string_view t = text_;
        std::size_t quiet = 0;  // references before this offset are in a comment, CDATA or PI
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '<' && i >= quiet) {
                std::string_view close = t.substr(i, 4) == "<!--"        ? "-->"
                                         : t.substr(i, 9) == "<![CDATA[" ? "]]>"
                                         : t.substr(i, 2) == "<?"        ? "?>"
                                                                         : "";
                if (!close.empty()) {
                    std::size_t end = t.find(close, i + 2);
                    quiet = end == std::string_view::npos ? t.size() : end + close.size();
                }
                continue;
            }
            if (t[i] != '&' && t[i] != '%') continue;
            std::size_t end = i + 1;
            while (end < t.size() && t[end] != ';' && t[end] != '&' && t[end] != '%' && t[end] != '<' &&
                   t[end] != '>' && t[end] != '"' && t[end] != '\'' && static_cast<unsigned char>(t[end]) > ' ')
                ++end;
            if (end < t.size() && t[end] == ';' && end > i + 1) {
                std::string name(t.substr(i, end - i));
                if (i >= quiet) outside_.insert(name);
                bound_.reference(name);
            }
            i = end - 1;
        }
    }

    std::string_view text_;
    Doctype doctype_ = Doctype::Refused;
    std::size_t elements_ = 0, mostElements_ = 0;
    std::size_t depth_ = 0;
    EntityBound bound_{kMaxExpandedCharacters};
    std::unordered_set<std::string> outside_;
    bool counted_ = false;
};

DOMLSSerializer* serializer() {
    DOMLSSerializer* s = static_cast<DOMImplementationLS*>(implementation())->createLSSerializer();
    DOMConfiguration* config = s->getDomConfig();
    if (config->canSetParameter(XMLUni::fgDOMXMLDeclaration, false))
        config->setParameter(XMLUni::fgDOMXMLDeclaration, false);
    return s;
}

// The shape of nearly every document the system writes, written without the library's
// serialiser (which builds a formatter and transcodes the whole text twice for each call):
// elements without namespaces, their specified attributes and text, in characters XML allows.
// It escapes as the serialiser does; anything else (false) is left to the serialiser.
class PlainWriter {
public:
    explicit PlainWriter(std::string& out) : out_(out) {}

    bool root(const DOMNode* n) {
        if (n->getNodeType() != DOMNode::ELEMENT_NODE) return false;
        // Namespaces in scope above it would be declared again by the serialiser.
        for (const DOMNode* up = n->getParentNode(); up != nullptr; up = up->getParentNode())
            if (up->getNodeType() == DOMNode::ELEMENT_NODE && !unqualified(up)) return false;
        return node(n);
    }

private:
    // The serialiser's references: & < always, > in text, " and the blanks tab, line feed and
    // carriage return in attribute values, carriage return in text.
    static constexpr EscapeOptions kText{false, false, true, false, true, true};
    static constexpr EscapeOptions kAttribute{true, false, true, true, false, true};

    static bool noNamespace(const DOMNode* n) { return n->getNamespaceURI() == nullptr && n->getPrefix() == nullptr; }

    // An attribute without a namespace that declares none.
    static bool plainAttribute(const DOMNode* a) {
        static constexpr XMLCh xmlns[] = {chLatin_x, chLatin_m, chLatin_l, chLatin_n, chLatin_s, chNull};
        return noNamespace(a) && !XMLString::startsWith(a->getNodeName(), xmlns);
    }

    static bool unqualified(const DOMNode* n) {
        if (!noNamespace(n)) return false;
        if (const DOMNamedNodeMap* attributes = n->getAttributes())
            for (XMLSize_t i = 0; i < attributes->getLength(); ++i)
                if (!plainAttribute(attributes->item(i))) return false;
        return true;
    }

    // Characters XML allows; the others are the serialiser's error to give.
    static bool xmlCharacters(const XMLCh* text) {
        for (const XMLCh* p = text; p != nullptr && *p != 0; ++p) {
            const XMLCh c = *p;
            if (c < 0x20 && c != chHTab && c != chLF && c != chCR) return false;
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (p[1] < 0xDC00 || p[1] > 0xDFFF) return false;
                ++p;
            } else if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
                return false;
            }
        }
        return true;
    }

    bool write(const XMLCh* text, const EscapeOptions& options) {
        if (!xmlCharacters(text)) return false;
        escapeTo(out_, toUtf8(text), options);
        return true;
    }

    bool node(const DOMNode* n) {
        if (n->getNodeType() == DOMNode::TEXT_NODE) return write(n->getNodeValue(), kText);
        if (n->getNodeType() != DOMNode::ELEMENT_NODE || !noNamespace(n)) return false;
        const std::string name = toUtf8(n->getNodeName());
        out_ += '<';
        out_ += name;
        const DOMNamedNodeMap* attributes = n->getAttributes();
        for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
            const auto* a = static_cast<const DOMAttr*>(attributes->item(i));
            if (!plainAttribute(a) || !a->getSpecified()) return false;
            out_ += ' ';
            out_ += toUtf8(a->getName());
            out_ += "=\"";
            if (!write(a->getValue(), kAttribute)) return false;
            out_ += '"';
        }
        const DOMNode* child = n->getFirstChild();
        if (child == nullptr) {
            out_ += "/>";
            return true;
        }
        out_ += '>';
        for (; child != nullptr; child = child->getNextSibling())
            if (!node(child)) return false;
        out_ += "</";
        out_ += name;
        out_ += '>';
        return true;
    }

    std::string& out_;
};

std::string serialise(const DOMNode* n) {
    std::string plain;
    if (PlainWriter(plain).root(n)) return plain;
    DOMLSSerializer* s = serializer();
    XMLCh* text = nullptr;
    try {
        text = s->writeToString(n);
    } catch (const DOMException& e) {
        s->release();
        fail(e);
    }
    s->release();
    std::string out = toUtf8(text);
    XMLString::release(&text);
    return out;
}

}  // namespace

// ---- Node

NodeType Node::type() const {
    if (node_ == nullptr) return NodeType::Null;
    switch (node(node_)->getNodeType()) {
        case DOMNode::ELEMENT_NODE: return NodeType::Element;
        case DOMNode::ATTRIBUTE_NODE: return NodeType::Attribute;
        case DOMNode::TEXT_NODE: return NodeType::Text;
        case DOMNode::CDATA_SECTION_NODE: return NodeType::CData;
        case DOMNode::PROCESSING_INSTRUCTION_NODE: return NodeType::ProcessingInstruction;
        case DOMNode::COMMENT_NODE: return NodeType::Comment;
        case DOMNode::DOCUMENT_NODE: return NodeType::Document;
        default: return NodeType::Other;
    }
}

std::string Node::nodeName() const { return toUtf8(node(node_)->getNodeName()); }

std::string Node::localName() const {
    const DOMNode* n = node(node_);
    const XMLCh* local = n->getLocalName();
    return toUtf8(local != nullptr ? local : n->getNodeName());
}

std::string Node::namespaceURI() const { return toUtf8(node(node_)->getNamespaceURI()); }

std::string Node::text() const {
    DOMNode* n = node(node_);
    if (n->getNodeType() == DOMNode::DOCUMENT_NODE) {
        DOMElement* root = static_cast<DOMDocument*>(n)->getDocumentElement();
        return root != nullptr ? toUtf8(root->getTextContent()) : std::string();
    }
    return toUtf8(n->getTextContent());
}

void Node::setText(std::string_view value) {
    DOMNode* n = node(node_);
    try {
        n->setTextContent(Wide(value).get());
    } catch (const DOMException& e) {
        fail(e);
    }
}

NodeList Node::childNodes() const { return NodeList(doc_, node(node_)); }

Node Node::firstChild() const { return Node(doc_, node(node_)->getFirstChild()); }
Node Node::lastChild() const { return Node(doc_, node(node_)->getLastChild()); }
Node Node::nextSibling() const { return Node(doc_, node(node_)->getNextSibling()); }
Node Node::previousSibling() const { return Node(doc_, node(node_)->getPreviousSibling()); }
Node Node::parentNode() const {
    DOMNode* n = node(node_);
    DOMNode* parent =
        n->getNodeType() == DOMNode::ATTRIBUTE_NODE ? static_cast<DOMAttr*>(n)->getOwnerElement() : n->getParentNode();
    return Node(doc_, vp(parent));
}
bool Node::hasChildNodes() const { return node(node_)->hasChildNodes(); }

std::optional<std::string> Node::attribute(std::string_view name) const {
    DOMNode* n = node(node_);
    if (n->getNodeType() != DOMNode::ELEMENT_NODE) return std::nullopt;
    DOMAttr* a = static_cast<DOMElement*>(n)->getAttributeNode(Wide(name).get());
    if (a == nullptr) return std::nullopt;
    return toUtf8(a->getValue());
}

std::string Node::getAttribute(std::string_view name) const { return attribute(name).value_or(std::string()); }

bool Node::hasAttribute(std::string_view name) const { return attribute(name).has_value(); }

std::size_t Node::attributeCount() const {
    const DOMNamedNodeMap* map = node(node_)->getAttributes();
    return map != nullptr ? map->getLength() : 0;
}

Node Node::attributeAt(std::size_t index) const {
    const DOMNamedNodeMap* map = node(node_)->getAttributes();
    if (map == nullptr || index >= map->getLength()) return Node();
    return Node(doc_, map->item(index));
}

void Node::setAttribute(std::string_view name, std::string_view value) {
    DOMNode* n = node(node_);
    if (n->getNodeType() != DOMNode::ELEMENT_NODE) fail(E_INVALIDARG, "XML: attributes belong to elements");
    try {
        static_cast<DOMElement*>(n)->setAttribute(Wide(name).get(), Wide(value).get());
    } catch (const DOMException& e) {
        fail(e);
    }
}

void Node::removeAttribute(std::string_view name) {
    DOMNode* n = node(node_);
    if (n->getNodeType() != DOMNode::ELEMENT_NODE) return;
    try {
        static_cast<DOMElement*>(n)->removeAttribute(Wide(name).get());
    } catch (const DOMException& e) {
        fail(e);
    }
}

Node Node::selectSingleNode(std::string_view path) const {
    DOMNode* current = node(node_);
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string step(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        DOMNode* found = nullptr;
        for (DOMNode* c = current->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
            if (c->getNodeType() == DOMNode::ELEMENT_NODE && toUtf8(c->getNodeName()) == step) {
                found = c;
                break;
            }
        }
        if (found == nullptr) return Node();
        current = found;
    }
    return Node(doc_, current);
}

Node Node::appendChild(const Node& child) {
    try {
        return Node(doc_, node(node_)->appendChild(node(child.node_)));
    } catch (const DOMException& e) {
        fail(e);
    }
}

Node Node::insertBefore(const Node& child, const Node& reference) {
    try {
        return Node(doc_, node(node_)->insertBefore(node(child.node_), static_cast<DOMNode*>(reference.node_)));
    } catch (const DOMException& e) {
        fail(e);
    }
}

Node Node::removeChild(const Node& child) {
    try {
        return Node(doc_, node(node_)->removeChild(node(child.node_)));
    } catch (const DOMException& e) {
        fail(e);
    }
}

Node Node::cloneNode(bool deep) const { return Node(doc_, node(node_)->cloneNode(deep)); }

std::string Node::xml() const { return serialise(node(node_)); }

Document Node::ownerDocument() const {
    node(node_);
    return Document(doc_);
}

// ---- NodeList

// Walked through the children as the tree stands now, as the parser's own list does, but by
// their sibling links: its list casts every child on the way, which made loops over a node's
// children the dearest part of reading a profile.
std::size_t NodeList::length() const {
    std::size_t count = 0;
    if (parent_ != nullptr)
        for (DOMNode* n = static_cast<DOMNode*>(parent_)->getFirstChild(); n != nullptr; n = n->getNextSibling())
            ++count;
    return count;
}

Node NodeList::item(std::size_t index) const {
    if (parent_ == nullptr) return Node();
    DOMNode* n = static_cast<DOMNode*>(parent_)->getFirstChild();
    for (std::size_t i = 0; i < index && n != nullptr; ++i) n = n->getNextSibling();
    return Node(doc_, n);
}

// ---- Document

Document::Document() : data_(std::make_shared<DocumentData>()) { data_->doc = newDocument(); }

namespace {

// A configured parser with its handlers. Making one costs about as much as reading a small
// document, and the system reads many (every SOAP answer): each thread keeps one for its next
// load, unless a load ended by an exception, which may leave the parser's state half done.
struct LoaderSet {
    Errors errors;
    NoExternals noExternals;
    SecurityManager limits;
    Loader parser;
    LoaderSet() {
        limits.setEntityExpansionLimit(10000);
        parser.setValidationScheme(XercesDOMParser::Val_Never);
        parser.setDoNamespaces(true);
        parser.setDoSchema(false);
        parser.setLoadExternalDTD(false);
        parser.setSkipDTDValidation(true);
        parser.setDisableDefaultEntityResolution(true);
        parser.setCreateEntityReferenceNodes(false);
        parser.setXMLEntityResolver(&noExternals);
        parser.setSecurityManager(&limits);
        parser.setErrorHandler(&errors);
    }
};

thread_local std::unique_ptr<LoaderSet> keptLoader;

std::string placeOf(std::string_view t, std::size_t offset) {
    const std::string_view before = t.substr(0, offset);
    const std::size_t lineStart = before.rfind('\n');
    const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t column = offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
    return placeText(line, column);
}

}  // namespace

bool Document::loadXML(std::string_view text, Doctype doctype, std::size_t mostElements) {
    startParser();
    auto fresh = std::make_shared<DocumentData>();
    if (const std::size_t tag = tagPastAttributeBound(text); tag != std::string_view::npos) {
        fresh->doc = newDocument();
        fresh->error =
            placeOf(text, tag) + "an element has more than " + std::to_string(kMaxAttributes) + " attributes";
        data_ = fresh;
        return false;
    }
    std::unique_ptr<LoaderSet> set = std::move(keptLoader);
    if (!set) set = std::make_unique<LoaderSet>();
    Errors& errors = set->errors;
    Loader& parser = set->parser;
    errors.first.clear();
    parser.begin(text, doctype, mostElements);
    bool clean = true;
    try {
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "pvo-xml");
        static const XMLCh utf8[] = {chLatin_U, chLatin_T, chLatin_F, chDash, chDigit_8, chNull};
        source.setEncoding(utf8);  // the text is already decoded, whatever its declaration says
        parser.parse(source);
    } catch (const Refused& r) {
        clean = false;
        if (errors.first.empty()) errors.first = r.why;
    } catch (const SAXParseException&) {
        clean = false;
    } catch (const XMLException& e) {
        clean = false;
        if (errors.first.empty()) errors.first = toUtf8(e.getMessage());
    } catch (const DOMException& e) {
        clean = false;
        if (errors.first.empty()) errors.first = toUtf8(e.getMessage());
    }
    DOMDocument* parsed = parser.adoptDocument();
    bool ok = errors.first.empty() && parser.getErrorCount() == 0 && parsed != nullptr &&
              parsed->getDocumentElement() != nullptr;
    parser.begin({}, doctype, 0);  // the text is the caller's: nothing of it stays behind
    if (clean) keptLoader = std::move(set);
    if (!ok) {
        if (parsed != nullptr) parsed->release();
        fresh->doc = newDocument();
        fresh->error = errors.first.empty() ? "the text is not an XML document" : errors.first;
        data_ = fresh;
        return false;
    }
    dropBlankText(parsed);
    fresh->doc = parsed;
    data_ = fresh;
    return true;
}

const std::string& Document::parseError() const { return data_->error; }

Node Document::documentElement() const { return Node(data_, vp(data_->doc->getDocumentElement())); }
NodeList Document::childNodes() const { return NodeList(data_, vp(data_->doc)); }
bool Document::hasChildNodes() const { return data_->doc->hasChildNodes(); }
Node Document::firstChild() const { return Node(data_, data_->doc->getFirstChild()); }
Node Document::lastChild() const { return Node(data_, data_->doc->getLastChild()); }
Node Document::selectSingleNode(std::string_view name) const { return asNode().selectSingleNode(name); }

Node Document::createElement(std::string_view name) {
    try {
        return Node(data_, vp(data_->doc->createElement(Wide(name).get())));
    } catch (const DOMException& e) {
        fail(e);
    }
}

Node Document::createTextNode(std::string_view text) {
    return Node(data_, vp(data_->doc->createTextNode(Wide(text).get())));
}

Node Document::appendChild(const Node& child) { return asNode().appendChild(child); }
Node Document::removeChild(const Node& child) { return asNode().removeChild(child); }

Node Document::importNode(const Node& other, bool deep) {
    try {
        return Node(data_, data_->doc->importNode(node(other.node_), deep));
    } catch (const DOMException& e) {
        fail(e);
    }
}

std::string Document::xml() const {
    std::string out;
    for (DOMNode* c = data_->doc->getFirstChild(); c != nullptr; c = c->getNextSibling()) out += serialise(c);
    return out;
}

Node Document::asNode() const { return Node(data_, vp(data_->doc)); }

namespace {

// Met a document type declaration: the text is left to the loader, whose limits govern
// what its declarations may do.
struct HasDoctype {};

// The child elements' attribute, collected as the scanner meets them.
class ChildAttributes : public DefaultHandler {
public:
    explicit ChildAttributes(std::string_view attribute) : name_(attribute) {}

    void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override { throw HasDoctype{}; }
    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const, const Attributes& attrs) override {
        if (++depth_ > kMaxDepth) throw Refused{};
        sawRoot_ = true;
        if (depth_ != 2) return;
        const XMLCh* v = attrs.getValue(name_.get());
        values_.push_back(v != nullptr ? std::optional<std::string>(toUtf8(v)) : std::nullopt);
    }
    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override { --depth_; }
    void error(const SAXParseException& e) override { throw e; }
    void fatalError(const SAXParseException& e) override { throw e; }

    bool sawRoot() const { return sawRoot_; }
    std::vector<std::optional<std::string>>& values() { return values_; }

private:
    Wide name_;
    std::size_t depth_ = 0;
    bool sawRoot_ = false;
    std::vector<std::optional<std::string>> values_;
};

std::optional<std::vector<std::optional<std::string>>> childAttributesOfTree(std::string_view text,
                                                                             std::string_view attribute) {
    Document doc;
    if (!doc.loadXML(text)) return std::nullopt;
    std::vector<std::optional<std::string>> values;
    for (Node row = doc.documentElement().firstChild(); row; row = row.nextSibling())
        if (row.type() == NodeType::Element) values.push_back(row.attribute(attribute));
    return values;
}

}  // namespace

namespace {

// The plain shape of a list, read without the parser: a root holding only empty rows (and
// blanks between them), names without prefixes, values of printable ASCII and the five
// predefined entities. Every other text is left to the parser.
class PlainList {
public:
    using Row = std::vector<std::optional<std::string>>;

    PlainList(std::string_view text, std::vector<std::string_view> names)
        : scan_(text, PlainScanner::Names::Unprefixed), names_(std::move(names)) {}

    std::optional<std::vector<Row>> read() {
        if (!scan_.declaration()) return std::nullopt;
        std::vector<Row> rows;
        std::string root;
        bool empty = false;
        if (!tag(root, empty, nullptr)) return std::nullopt;
        if (!empty) {
            while (true) {
                scan_.blanks();
                if (scan_.at("</")) break;
                std::string element;
                Row row(names_.size());
                if (!tag(element, empty, &row) || !empty) return std::nullopt;
                rows.push_back(std::move(row));
            }
            if (!scan_.endTag(root)) return std::nullopt;
        }
        scan_.blanks();
        if (!scan_.atEnd()) return std::nullopt;
        return rows;
    }

private:
    // A start tag; `row` (when given) gets the wanted attributes' values, decoded.
    bool tag(std::string& element, bool& empty, Row* row) {
        if (!scan_.startTag(element, empty, attributes_)) return false;
        for (const PlainScanner::Attribute& attribute : attributes_) {
            std::string decoded;
            if (!unescapePlainTo(decoded, attribute.raw, false)) return false;
            if (!row) continue;
            for (std::size_t i = 0; i < names_.size(); ++i)
                if (attribute.name == names_[i]) (*row)[i] = decoded;
        }
        return true;
    }

    PlainScanner scan_;
    std::vector<std::string_view> names_;
    std::vector<PlainScanner::Attribute> attributes_;
};

}  // namespace

std::optional<std::vector<std::vector<std::optional<std::string>>>> plainRowAttributes(
    std::string_view text, const std::vector<std::string_view>& attributes) {
    return PlainList(text, attributes).read();
}

std::optional<std::vector<std::optional<std::string>>> childAttributes(std::string_view text,
                                                                       std::string_view attribute) {
    if (auto plain = PlainList(text, {attribute}).read()) {
        std::vector<std::optional<std::string>> values;
        values.reserve(plain->size());
        for (PlainList::Row& row : *plain) values.push_back(std::move(row[0]));
        return values;
    }
    startParser();
    ChildAttributes handler(attribute);
    SecurityManager limits;
    limits.setEntityExpansionLimit(10000);
    std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
    // The loader's settings, so that the same texts are well-formed.
    reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(XMLUni::fgXercesSchema, false);
    reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(XMLUni::fgXercesSkipDTDValidation, true);
    reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader->setProperty(XMLUni::fgXercesSecurityManager, &limits);
    reader->setContentHandler(&handler);
    reader->setLexicalHandler(&handler);
    reader->setErrorHandler(&handler);
    try {
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "pvo-xml");
        static const XMLCh utf8[] = {chLatin_U, chLatin_T, chLatin_F, chDash, chDigit_8, chNull};
        source.setEncoding(utf8);
        reader->parse(source);
    } catch (const HasDoctype&) {
        return childAttributesOfTree(text, attribute);
    } catch (const Refused&) {
        return std::nullopt;
    } catch (const SAXParseException&) {
        return std::nullopt;
    } catch (const XMLException&) {
        return std::nullopt;
    }
    if (reader->getErrorCount() != 0 || !handler.sawRoot()) return std::nullopt;
    return std::move(handler.values());
}

bool parserAvailable() {
    try {
        startParser();
        return implementation() != nullptr;
    } catch (...) {
        return false;
    }
}

bool validUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        std::size_t n;
        unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
        if (c < 0x80) n = 0;
        else if (c >= 0xC2 && c <= 0xDF) n = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0) low = 0xA0;        // no overlong forms
            else if (c == 0xED) high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0) low = 0x90;
            else if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else return false;
        if (static_cast<std::size_t>(end - p) <= n) return false;  // cut short
        for (std::size_t i = 1; i <= n; ++i) {
            const unsigned char b = p[i];
            if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return false;
        }
        p += n + 1;
    }
    return true;
}

std::string cutUtf8(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

std::string makeValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // The longest valid sequence starting here, else one byte replaced.
        std::size_t n = 1;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        if (i + n <= text.size() && validUtf8(text.substr(i, n))) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
        }
    }
    return out;
}

namespace {

// The code point of the valid UTF-8 sequence at `i` and its length.
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t& n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        n = 1;
        return c;
    }
    n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return cp;
}

bool xmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

std::optional<NonXmlCharacter> firstNonXmlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        const char32_t c = decodeAt(text, i, n);
        if (!xmlChar(c)) return NonXmlCharacter{c, i};
        i += n;
    }
    return std::nullopt;
}

std::string xmlCharacters(std::string_view text, std::size_t* replaced) {
    std::size_t count = 0;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // The longest valid sequence starting here, as makeValidUtf8 takes it, else one byte.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        std::size_t length = 1;
        if (i + n <= text.size() && validUtf8(text.substr(i, n)) && xmlChar(decodeAt(text, i, length))) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        out += "\xEF\xBF\xBD";  // U+FFFD
        ++count;
        i += i + n <= text.size() && validUtf8(text.substr(i, n)) ? n : 1;
    }
    if (replaced != nullptr) *replaced = count;
    return out;
}

std::string codePointName(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

}  // namespace pvo::xml
