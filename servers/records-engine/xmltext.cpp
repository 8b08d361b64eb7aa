#include "servers/records-engine/xmltext.h"

#include "platform/xml/bounds.h"
#include "platform/xml/escape.h"
#include "platform/xml/plainscan.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <optional>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/SAXParser.hpp>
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

// Requests nest a few levels; a document nested deeper than every reader of the tree allows is
// refused as soon as its first element too deep starts, before the parser's work grows with it.
constexpr std::size_t kMaxDepth = pvo::xml::kMaxDepth;

std::string tooDeep() { return "elements are nested deeper than " + std::to_string(kMaxDepth) + " levels"; }
// A request's tree costs some hundred bytes an element, many times the few bytes an empty element
// takes: requests hold a few elements, lists some thousands; past this a document is refused.
constexpr std::size_t kMaxElements = 100000;
std::string tooManyElements() { return "a document has more than " + std::to_string(kMaxElements) + " elements"; }
std::string tooManyAttributes() {
    return "an element has more than " + std::to_string(pvo::xml::kMaxAttributes) + " attributes";
}
// Each prefix is looked up through the declarations in scope one by one, and the parser checks
// each declaration of an element against those before it: requests declare a handful.
constexpr std::size_t kMaxNamespaces = 64;
std::string tooManyNamespaces() {
    return "more than " + std::to_string(kMaxNamespaces) + " namespace declarations are in scope";
}

// Set when the engine stops: a document being read ends at its next element.
std::atomic<bool> gStopping{false};

constexpr const char* kNoDoctype = "a document type declaration is not accepted";

// The parser building the engine's tree as it reads, with no document tree of its own between
// (that would hold each element twice, and store attributes in a time that grows with their
// square); comments and processing instructions are passed over as they are read.
class BoundedParser : public SAXParser {
public:
    void startDocument() override {
        depth_ = 0;
        elements_ = 0;
        declared_.clear();
        inScope_ = 0;
        root_ = XmlNode();
        open_.clear();
        rooted_ = false;
    }
    void startElement(const XMLElementDecl& decl, const unsigned int urlId, const XMLCh* const,
                      const RefVectorOf<XMLAttr>& attrs, const XMLSize_t count, const bool isEmpty,
                      const bool) override {
        if (++depth_ > kMaxDepth) throw XmlError(tooDeep());
        if (++elements_ > kMaxElements) throw XmlError(tooManyElements());
        if (gStopping.load(std::memory_order_relaxed)) throw XmlError("the records engine is stopping");
        // The tree would store them in a time that grows with their square.
        if (count > pvo::xml::kMaxAttributes) throw XmlError(tooManyAttributes());
        std::size_t declared = 0;
        std::vector<const XMLAttr*> kept;
        kept.reserve(count);
        for (XMLSize_t i = 0; i < count; ++i) {
            const XMLAttr* a = attrs.elementAt(i);
            if (XMLString::equals(a->getQName(), XMLUni::fgXMLNSString) ||
                XMLString::equals(a->getPrefix(), XMLUni::fgXMLNSString))
                ++declared;
            else kept.push_back(a);
        }
        inScope_ += declared;
        declared_.push_back(declared);
        if (inScope_ > kMaxNamespaces) throw XmlError(tooManyNamespaces());
        XmlNode* n = &root_;
        if (open_.empty()) {
            rooted_ = true;
        } else {
            XmlNode& parent = *open_.back();
            parent.children.emplace_back();
            n = &parent.children.back();
            n->at = parent.ownText.size();
        }
        n->local = utf8(decl.getBaseName());
        n->ns = urlId == getScanner().getEmptyNamespaceId() ? std::string() : utf8(getScanner().getURIText(urlId));
        // In the order of their qualified names, as the parser's document tree holds them.
        std::sort(kept.begin(), kept.end(), [](const XMLAttr* x, const XMLAttr* y) {
            return XMLString::compareString(x->getQName(), y->getQName()) < 0;
        });
        n->attrs.reserve(kept.size());
        for (const XMLAttr* a : kept) n->attrs.emplace_back(utf8(a->getName()), utf8(a->getValue()));
        open_.push_back(n);
        // The scanner ends an empty element with its start.
        if (isEmpty) end();
    }
    void endElement(const XMLElementDecl&, const unsigned int, const bool, const XMLCh* const) override { end(); }
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool) override {
        if (open_.empty() || length == 0) return;
        TranscodeToStr t(chars, length, "UTF-8");
        open_.back()->ownText.append(reinterpret_cast<const char*>(t.str()), t.length());
    }
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length, const bool cdata) override {
        docCharacters(chars, length, cdata);
    }
    // Nothing reads them.
    void docComment(const XMLCh* const) override {}
    void docPI(const XMLCh* const, const XMLCh* const) override {}
    // Refused where it starts: its internal subset's defaults and entities are never applied.
    void doctypeDecl(const DTDElementDecl&, const XMLCh* const, const XMLCh* const, const bool, const bool) override {
        throw XmlError(kNoDoctype);
    }

    // The document element read (none when the text held none); taken over.
    std::optional<XmlNode> take() {
        if (!rooted_) return std::nullopt;
        rooted_ = false;
        return std::move(root_);
    }

private:
    void end() {
        --depth_;
        inScope_ -= declared_.back();
        declared_.pop_back();
        open_.pop_back();
    }

    std::size_t depth_ = 0, elements_ = 0, inScope_ = 0;
    std::vector<std::size_t> declared_;  // by each open element
    XmlNode root_;
    std::vector<XmlNode*> open_;  // the open elements, innermost last: a node's siblings come after it ends
    bool rooted_ = false;
};

// A configured parser; making one costs more than parsing most requests, so workers share a
// few that are given back after each document.
struct Parser {
    SecurityManager limits;
    ThrowingErrors errors;
    BoundedParser parser;  // last: it goes before what it points to
    Parser() {
        parser.setDoNamespaces(true);
        parser.setValidationScheme(SAXParser::Val_Never);
        parser.setLoadExternalDTD(false);
        parser.setDisableDefaultEntityResolution(true);
        limits.setEntityExpansionLimit(1000);
        parser.setSecurityManager(&limits);
        parser.setErrorHandler(&errors);
        // The parser calls its own handlers (overridden above) only while handlers of these
        // kinds are set; those of errors do nothing else.
        parser.setDocumentHandler(&errors);
        parser.setDTDHandler(&errors);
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
    std::lock_guard lock(gParsersMutex);
    if (gParsers.size() < kIdleParsers) gParsers.push_back(std::move(p));
}

// Reads the plain documents that nearly every request is (ASCII names and text, the five
// predefined entities, blanks between elements, namespaces declared plainly) into the tree the
// parser would make. Anything else (comments, CDATA, references, other characters, a declaration
// naming another encoding, a reserved name, a malformed tag) is refused, and the parser judges it.
class PlainReader {
public:
    explicit PlainReader(std::string_view text) : text_(text), scan_(text, pvo::xml::PlainScanner::Names::Prefixed) {}

    std::optional<XmlNode> read() {
        if (!plainDeclaration() || !scan_.declaration()) return std::nullopt;
        XmlNode root;
        if (!element(root, 0)) return std::nullopt;
        scan_.blanks();
        if (!scan_.atEnd()) return std::nullopt;
        return root;
    }

private:
    using Scope = pvo::xml::NamespaceScopes::Declared;

    // None, or version 1.0 with at most encoding UTF-8 and standalone, in this order: the
    // bytes are then read as they stand.
    bool plainDeclaration() const {
        if (text_.substr(0, 5) != "<?xml") return true;
        std::size_t at = 5;
        auto blanks = [&] {
            std::size_t from = at;
            while (at < text_.size() && pvo::xml::PlainScanner::isBlank(text_[at])) ++at;
            return at > from;
        };
        auto pseudo = [&](std::string_view name, std::initializer_list<std::string_view> values) {
            std::size_t from = at;
            if (!blanks() || text_.substr(at, name.size()) != name || text_.substr(at + name.size(), 1) != "=") {
                at = from;
                return false;
            }
            std::size_t q = at + name.size() + 1;
            for (std::string_view v : values)
                for (char quote : {'"', '\''})
                    if (text_.substr(q, v.size() + 2) == std::string(1, quote) + std::string(v) + quote) {
                        at = q + v.size() + 2;
                        return true;
                    }
            at = from;
            return false;
        };
        if (!pseudo("version", {"1.0"})) return false;
        pseudo("encoding", {"UTF-8", "utf-8"});
        pseudo("standalone", {"yes", "no"});
        blanks();
        return text_.substr(at, 2) == "?>";
    }

    static bool reserved(std::string_view name) { return name.rfind("xml", 0) == 0 || name.rfind("XML", 0) == 0; }

    // Past the bound the parser is not asked: the document is refused as it would refuse it.
    bool element(XmlNode& n, std::size_t depth) {
        if (depth >= kMaxDepth) throw XmlError(tooDeep());
        if (++elements_ > kMaxElements) throw XmlError(tooManyElements());
        std::string qname;
        bool empty = false;
        if (!scan_.startTag(qname, empty, attributes_)) {
            if (scan_.tooManyAttributes()) throw XmlError(tooManyAttributes());
            return false;
        }
        Scope declared;
        std::string plain;
        std::vector<const std::string*> qnames;
        locals_.clear();
        for (const auto& a : attributes_) {
            plain.clear();
            // Values are taken as they stand: no references, nothing the parser would normalise.
            if (a.raw.find('&') != std::string_view::npos || !pvo::xml::unescapePlainTo(plain, a.raw, false))
                return false;
            if (a.name == "xmlns") {
                declared.emplace_back("", std::string(a.raw));
            } else if (a.name.rfind("xmlns:", 0) == 0) {
                std::string prefix = a.name.substr(6);
                if (a.raw.empty() || reserved(prefix)) return false;
                declared.emplace_back(std::move(prefix), std::string(a.raw));
            } else {
                if (reserved(a.name)) return false;
                std::string_view local = a.name;
                if (auto colon = local.find(':'); colon != std::string_view::npos) local.remove_prefix(colon + 1);
                // Two attributes of one local name could be one attribute in namespaces.
                if (!locals_.insert(local).second) return false;
                n.attrs.emplace_back(std::string(local), std::string(a.raw));
                qnames.push_back(&a.name);
            }
        }
        // The parser's tree holds attributes in the order of their qualified names.
        if (!std::is_sorted(qnames.begin(), qnames.end(), [](auto* x, auto* y) { return *x < *y; })) {
            std::vector<std::size_t> order(n.attrs.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::sort(order.begin(), order.end(),
                      [&](std::size_t x, std::size_t y) { return *qnames[x] < *qnames[y]; });
            decltype(n.attrs) sorted;
            sorted.reserve(order.size());
            for (std::size_t i : order) sorted.push_back(std::move(n.attrs[i]));
            n.attrs = std::move(sorted);
        }
        inScope_ += declared.size();
        if (inScope_ > kMaxNamespaces) throw XmlError(tooManyNamespaces());
        const std::size_t ownDeclarations = declared.size();
        scopes_.push(std::move(declared));
        std::string ns;
        for (const auto& a : attributes_) {
            auto colon = a.name.find(':');
            if (colon != std::string::npos && a.name.rfind("xmlns:", 0) != 0 &&
                !scopes_.lookUp(std::string_view(a.name).substr(0, colon), ns))
                return false;
        }
        auto colon = qname.find(':');
        std::string_view prefix =
            colon == std::string::npos ? std::string_view() : std::string_view(qname).substr(0, colon);
        if (reserved(prefix) || !scopes_.lookUp(prefix, n.ns)) return false;
        n.local = colon == std::string::npos ? qname : qname.substr(colon + 1);
        if (!empty) {
            while (!scan_.at("</")) {
                if (scan_.atEnd()) return false;
                if (scan_.at("<")) {
                    if (scan_.at("<!") || scan_.at("<?")) return false;
                    n.children.emplace_back();
                    n.children.back().at = n.ownText.size();
                    if (!element(n.children.back(), depth + 1)) return false;
                } else if (!scan_.text(n.ownText)) {
                    return false;
                }
            }
            if (!scan_.endTag(qname)) return false;
        }
        scopes_.pop();
        inScope_ -= ownDeclarations;
        return true;
    }

    std::string_view text_;
    pvo::xml::PlainScanner scan_;
    pvo::xml::NamespaceScopes scopes_;
    std::vector<pvo::xml::PlainScanner::Attribute> attributes_;
    std::unordered_set<std::string_view> locals_;  // views of attributes_' names
    std::size_t elements_ = 0, inScope_ = 0;
};

void appendText(const XmlNode& n, std::string& out) {
    std::size_t from = 0;
    for (const XmlNode& c : n.children) {
        out.append(n.ownText, from, c.at - from);
        from = c.at;
        appendText(c, out);
    }
    out.append(n.ownText, from, std::string::npos);
}

}  // namespace

std::string XmlNode::text() const {
    std::string out;
    appendText(*this, out);
    return out;
}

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
void stopReadingXml() { gStopping = true; }
void termXml() {
    {
        std::lock_guard lock(gParsersMutex);
        gParsers.clear();
    }
    XMLPlatformUtils::Terminate();
}

std::optional<XmlNode> parsePlainXml(std::string_view bytes) { return PlainReader(bytes).read(); }

XmlNode parseXml(std::string_view bytes) {
    if (std::optional<XmlNode> plain = parsePlainXml(bytes)) return std::move(*plain);
    return parseXmlFully(bytes);
}

XmlNode parseXmlFully(std::string_view bytes) {
    // The parser would take in every attribute of such a tag before it is counted.
    if (pvo::xml::tagPastAttributeBound(bytes) != std::string_view::npos) throw XmlError(tooManyAttributes());
    // A parser that failed is not given back: nothing of a broken document is kept.
    std::unique_ptr<Parser> p = takeParser();
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "request", false);
    try {
        p->parser.parse(source);
    } catch (const XMLException& e) {
        throw XmlError(utf8(e.getMessage()));
    }
    std::optional<XmlNode> root = p->parser.take();
    if (!root) throw XmlError("no document element");
    giveBack(std::move(p));
    return std::move(*root);
}

// The engine links none of the client layers; the escaping is inline in its header.
std::string escapeText(std::string_view text) { return pvo::xml::escape(text, pvo::xml::kEscapeExactText); }
// Attribute values also keep their quotes, tabs and line ends through a parser's normalisation.
std::string escapeAttr(std::string_view text) { return pvo::xml::escape(text, pvo::xml::kEscapeExactAttribute); }

void ListWriter::reserve(std::size_t rows) { out_.reserve(rows * 96); }

void ListWriter::closeRow(std::string& out) const {
    if (!bodied_) {
        out += "/>";
        return;
    }
    out += "</";
    out += row_;
    out += '>';
}

ListWriter& ListWriter::row() {
    if (rows_ != 0) closeRow(out_);
    out_ += '<';
    out_ += row_;
    ++rows_;
    bodied_ = false;
    return *this;
}

ListWriter& ListWriter::col(std::string_view name, std::string_view value) {
    if (rows_ == 0) row();
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    pvo::xml::escapeTo(out_, value, pvo::xml::kEscapeExactAttribute);
    out_ += '"';
    return *this;
}

void ListWriter::startBody() {
    if (rows_ == 0) row();
    if (!bodied_) out_ += '>';
    bodied_ = true;
}

ListWriter& ListWriter::text(std::string_view value) {
    if (rows_ == 0) row();
    if (value.empty()) return *this;
    startBody();
    pvo::xml::escapeTo(out_, value, pvo::xml::kEscapeExactText);
    return *this;
}

ListWriter& ListWriter::values(const std::vector<std::string>& values) {
    if (rows_ == 0) row();
    for (const std::string& v : values) {
        startBody();
        out_ += "<v>";
        pvo::xml::escapeTo(out_, v, pvo::xml::kEscapeExactText);
        out_ += "</v>";
    }
    return *this;
}

std::string ListWriter::str() const {
    if (rows_ == 0) return "<" + root_ + "/>";
    std::string out;
    out.reserve(out_.size() + 2 * root_.size() + row_.size() + 8);
    out += '<';
    out += root_;
    out += '>';
    out += out_;
    closeRow(out);
    out += "</";
    out += root_;
    out += '>';
    return out;
}

}  // namespace engine
