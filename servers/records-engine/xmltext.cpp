#include "servers/records-engine/xmltext.h"

#include "platform/xml/escape.h"

#include <memory>
#include <mutex>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace engine {

namespace {

std::string utf8(const XMLCh* s) {
    if (!s) return {};
    TranscodeToStr t(s, "UTF-8");
    return std::string(reinterpret_cast<const char*>(t.str()), t.length());
}

class ThrowingErrors : public HandlerBase {
public:
    void error(const SAXParseException& e) override { throw XmlError(utf8(e.getMessage())); }
    void fatalError(const SAXParseException& e) override { throw XmlError(utf8(e.getMessage())); }
    void warning(const SAXParseException&) override {}
};

// Requests nest a few levels; a deeper document is refused rather than walked without bound.
constexpr int kMaxDepth = 64;

XmlNode convert(const DOMElement* e, int depth = 0) {
    if (depth > kMaxDepth) throw XmlError("elements nested too deeply");
    XmlNode n;
    n.local = utf8(e->getLocalName() ? e->getLocalName() : e->getTagName());
    n.ns = utf8(e->getNamespaceURI());
    const DOMNamedNodeMap* attrs = e->getAttributes();
    for (XMLSize_t i = 0; i < attrs->getLength(); ++i) {
        const DOMNode* a = attrs->item(i);
        std::string qname = utf8(a->getNodeName());
        if (qname == "xmlns" || qname.rfind("xmlns:", 0) == 0) continue;
        n.attrs.emplace_back(utf8(a->getLocalName() ? a->getLocalName() : a->getNodeName()), utf8(a->getNodeValue()));
    }
    for (const DOMNode* c = e->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::ELEMENT_NODE) {
            n.children.push_back(convert(static_cast<const DOMElement*>(c), depth + 1));
            n.text += n.children.back().text;
        } else if (c->getNodeType() == DOMNode::TEXT_NODE || c->getNodeType() == DOMNode::CDATA_SECTION_NODE) {
            n.text += utf8(c->getNodeValue());
        }
    }
    return n;
}

// A configured parser; making one costs more than parsing most requests, so workers share a
// few that are given back after each document.
struct Parser {
    SecurityManager limits;
    ThrowingErrors errors;
    XercesDOMParser parser;  // last: it goes before what it points to
    Parser() {
        parser.setDoNamespaces(true);
        parser.setValidationScheme(XercesDOMParser::Val_Never);
        parser.setLoadExternalDTD(false);
        parser.setDisableDefaultEntityResolution(true);
        parser.setCreateEntityReferenceNodes(false);
        limits.setEntityExpansionLimit(1000);
        parser.setSecurityManager(&limits);
        parser.setErrorHandler(&errors);
    }
};

constexpr std::size_t kIdleParsers = 16;
std::mutex gParsersMutex;
std::vector<std::unique_ptr<Parser>> gParsers;

std::unique_ptr<Parser> takeParser() {
    {
        std::lock_guard lock(gParsersMutex);
        if (!gParsers.empty()) {
            std::unique_ptr<Parser> p = std::move(gParsers.back());
            gParsers.pop_back();
            return p;
        }
    }
    return std::make_unique<Parser>();
}

void giveBack(std::unique_ptr<Parser> p) {
    p->parser.resetDocumentPool();
    std::lock_guard lock(gParsersMutex);
    if (gParsers.size() < kIdleParsers) gParsers.push_back(std::move(p));
}

}  // namespace

const std::string* XmlNode::attr(std::string_view name) const {
    for (const auto& [k, v] : attrs)
        if (k == name) return &v;
    return nullptr;
}

std::string XmlNode::attrOr(std::string_view name, std::string_view fallback) const {
    const std::string* v = attr(name);
    return v ? *v : std::string(fallback);
}

const XmlNode* XmlNode::child(std::string_view localName) const {
    for (const XmlNode& c : children)
        if (c.local == localName) return &c;
    return nullptr;
}

void initXml() { XMLPlatformUtils::Initialize(); }
void termXml() {
    {
        std::lock_guard lock(gParsersMutex);
        gParsers.clear();
    }
    XMLPlatformUtils::Terminate();
}

XmlNode parseXml(std::string_view bytes) {
    // A parser that failed is not given back: nothing of a broken document is kept.
    std::unique_ptr<Parser> p = takeParser();
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "request", false);
    try {
        p->parser.parse(source);
    } catch (const XMLException& e) {
        throw XmlError(utf8(e.getMessage()));
    } catch (const DOMException& e) {
        throw XmlError(utf8(e.getMessage()));
    }
    const DOMDocument* doc = p->parser.getDocument();
    if (!doc || !doc->getDocumentElement()) throw XmlError("no document element");
    if (doc->getDoctype()) throw XmlError("a document type declaration is not accepted");
    XmlNode root = convert(doc->getDocumentElement());
    giveBack(std::move(p));
    return root;
}

// The engine links none of the client layers; the escaping is inline in its header.
std::string escapeText(std::string_view text) { return pvo::xml::escape(text, pvo::xml::kEscapeExactText); }
// Attribute values also keep their quotes, tabs and line ends through a parser's normalisation.
std::string escapeAttr(std::string_view text) { return pvo::xml::escape(text, pvo::xml::kEscapeExactAttribute); }

void ListWriter::reserve(std::size_t rows) { rows_.reserve(rows); }

ListWriter& ListWriter::row() {
    rows_.emplace_back();
    return *this;
}

ListWriter& ListWriter::col(std::string_view name, std::string_view value) {
    if (rows_.empty()) row();
    Row& r = rows_.back();
    r.attrs += ' ';
    r.attrs += name;
    r.attrs += "=\"";
    pvo::xml::escapeTo(r.attrs, value, pvo::xml::kEscapeExactAttribute);
    r.attrs += '"';
    return *this;
}

ListWriter& ListWriter::text(std::string_view value) {
    if (rows_.empty()) row();
    rows_.back().body += escapeText(value);
    return *this;
}

ListWriter& ListWriter::values(const std::vector<std::string>& values) {
    if (rows_.empty()) row();
    for (const std::string& v : values) rows_.back().body += "<v>" + escapeText(v) + "</v>";
    return *this;
}

std::string ListWriter::str() const {
    if (rows_.empty()) return "<" + root_ + "/>";
    // Sized first: a list of thousands of rows would otherwise be copied at every doubling.
    std::size_t size = 2 * root_.size() + 5;
    for (const Row& r : rows_) size += 2 * row_.size() + r.attrs.size() + r.body.size() + 5;
    std::string out;
    out.reserve(size);
    out += "<" + root_ + ">";
    for (const Row& r : rows_) {
        out += '<';
        out += row_;
        out += r.attrs;
        if (r.body.empty()) {
            out += "/>";
        } else {
            out += '>';
            out += r.body;
            out += "</";
            out += row_;
            out += '>';
        }
    }
    out += "</" + root_ + ">";
    return out;
}

}  // namespace engine
