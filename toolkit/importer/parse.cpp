// The import's two readings of a file: the check, and the building of one unit at a time.

#include "toolkit/importer/parse.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include "platform/xml/dom.h"

XERCES_CPP_NAMESPACE_USE

namespace pymimport {

namespace {

// Counts every "&name;" and "%name;" in the bytes it passes on. Zero bytes are passed
// over, so that the names of a UTF-16 text are read as those of an 8-bit one.
class CountingStream : public BinInputStream {
public:
    CountingStream(BinInputStream* inner, UnitParser& parser) : inner_(inner), parser_(parser) {}
    ~CountingStream() override { delete inner_; }

    XMLFilePos curPos() const override { return inner_->curPos(); }
    const XMLCh* getContentType() const override { return inner_->getContentType(); }
    const XMLCh* getEncoding() const override { return inner_->getEncoding(); }

    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
        XMLSize_t n = inner_->readBytes(toFill, maxToRead);
        bool counted = false;
        // Outside a name only the next '&' or '%' matters: found with memchr, each kept
        // until passed, so that a text of many references is not searched again for each.
        constexpr XMLSize_t kUnknown = ~XMLSize_t(0);
        XMLSize_t nextAmp = kUnknown, nextPercent = kUnknown;
        auto nextOf = [&](XMLSize_t& cached, XMLSize_t from, int what) {
            if (cached == kUnknown || cached < from) {
                const void* at = std::memchr(toFill + from, what, n - from);
                cached = at ? static_cast<XMLSize_t>(static_cast<const XMLByte*>(at) - toFill) : n;
            }
            return cached;
        };
        for (XMLSize_t i = 0; i < n; ++i) {
            if (!inName_) {
                i = std::min(nextOf(nextAmp, i, '&'), nextOf(nextPercent, i, '%'));
                if (i < n) start(toFill[i]);
                continue;
            }
            const XMLByte b = toFill[i];
            if (b == 0) continue;
            if (b == ';') {
                if (name_.size() > 1 && name_[1] != '#') {
                    parser_.bound().reference(name_);
                    counted = true;
                }
                inName_ = false;
            } else if (b == '&' || b == '%') {
                start(b);
            } else if (b <= ' ' || b == '<' || b == '>' || b == '"' || b == '\'' ||
                       name_.size() > parser_.bound().longestName() + 64) {
                // No declared entity has a name that long.
                inName_ = false;
            } else {
                name_ += static_cast<char>(b);
            }
        }
        // Before the parser sees the bytes, and so before it expands what they refer to.
        if (counted) parser_.checkBound();
        return n;
    }

private:
    void start(XMLByte kind) {
        inName_ = true;
        name_.assign(1, static_cast<char>(kind));
    }

    BinInputStream* inner_;
    UnitParser& parser_;
    bool inName_ = false;
    std::string name_;
};

class CountedSource : public InputSource {
public:
    CountedSource(InputSource* inner, bool adopt, UnitParser& parser)
        : InputSource(inner->getSystemId()), inner_(inner), adopt_(adopt), parser_(parser) {
        if (inner->getPublicId()) setPublicId(inner->getPublicId());
        if (inner->getEncoding()) setEncoding(inner->getEncoding());
        setIssueFatalErrorIfNotFound(inner->getIssueFatalErrorIfNotFound());
    }
    ~CountedSource() override {
        if (adopt_) delete inner_;
    }

    BinInputStream* makeStream() const override {
        BinInputStream* stream = inner_->makeStream();
        return stream ? new CountingStream(stream, parser_) : nullptr;
    }

private:
    InputSource* inner_;
    bool adopt_;
    UnitParser& parser_;
};

std::u16string number(std::size_t n) {
    std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

int databaseChildStage(int stage, const char16_t* name) {
    if (stage == 0 && XMLString::equals(name, u"databaseinfo")) return 1;
    if (stage <= 1 && XMLString::equals(name, u"acl")) return 2;
    return 3;
}

// The tree's names are those of a reading with namespaces.
UnitParser::UnitParser(Sink* sink) : sink_(sink), bound_(pvo::xml::kMaxExpandedCharacters) { setDoNamespaces(true); }

UnitParser::~UnitParser() = default;

InputSource* UnitParser::counted(InputSource* inner, bool adopt) { return new CountedSource(inner, adopt, *this); }

std::uint32_t UnitParser::lineOf(const DOMNode* element) const { return element ? element->line() : 0; }

std::uint32_t UnitParser::line() const {
    const Locator* at = getScanner()->getLocator();
    return at ? static_cast<std::uint32_t>(at->getLineNumber()) : 0;
}

void UnitParser::refuse(const char16_t* why) {
    const Locator* at = getScanner()->getLocator();
    throw SAXParseException(why, at ? at->getPublicId() : nullptr, at ? at->getSystemId() : nullptr,
                            at ? at->getLineNumber() : 0, at ? at->getColumnNumber() : 0);
}

void UnitParser::checkBound() {
    bound_.settle();
    if (bound_.over())
        refuse((u"entity references would add more than " + number(bound_.limit()) + u" characters").c_str());
}

void UnitParser::entityDecl(const DTDEntityDecl& decl, const bool isPEDecl, const bool isIgnored) {
    XercesDOMParser::entityDecl(decl, isPEDecl, isIgnored);
    if (isIgnored || decl.isExternal() || decl.isUnparsed()) return;
    // Named as the counting stream reads a UTF-8 text.
    TranscodeToStr utf8(decl.getName(), "UTF-8");
    std::string name = (isPEDecl ? "%" : "&") + std::string(reinterpret_cast<const char*>(utf8.str()), utf8.length());
    bound_.declare(name, decl.getValue(), decl.getValueLen());
    checkBound();
}

// What expansion adds in content is also counted as it happens, whatever the text's
// encoding makes of the names the counting stream reads.
void UnitParser::startEntityReference(const XMLEntityDecl& decl) {
    expanded_ += decl.getValueLen();
    if (expanded_ > bound_.limit())
        refuse((u"entity references would add more than " + number(bound_.limit()) + u" characters").c_str());
    XercesDOMParser::startEntityReference(decl);
}

void UnitParser::startAttList(const DTDElementDecl& elemDecl) {
    checkBound();
    XercesDOMParser::startAttList(elemDecl);
}

void UnitParser::endIntSubset() {
    checkBound();
    XercesDOMParser::endIntSubset();
}

const char16_t* UnitParser::uriOf(unsigned int id) {
    if (id >= uris_.size()) uris_.resize(id + 1, nullptr);
    if (!uris_[id]) {
        const XMLCh* text = getScanner()->getURIText(id);
        // An empty namespace is none; the slot keeps an empty text so it is asked once.
        uris_[id] = text && *text ? tree_.name(text) : u"";
    }
    return *uris_[id] ? uris_[id] : nullptr;
}

// Names as the DOM gives them: an element's qualified name is its prefix and its base
// name; a namespace declaration "xmlns" is in the namespace of such declarations.
DOMElement* UnitParser::makeElement(const XMLElementDecl& decl, unsigned int urlId, const XMLCh* prefix,
                                    const RefVectorOf<XMLAttr>& attributes, XMLSize_t count) {
    const char16_t* local = tree_.name(decl.getBaseName());
    const char16_t* qname = local;
    if (prefix && *prefix) {
        std::u16string full(prefix);
        full += u':';
        full += local;
        qname = tree_.name(full);
    }
    DOMElement* e = tree_.element(qname, uriOf(urlId), local, line(), count);
    for (XMLSize_t i = 0; i < count; ++i) {
        const XMLAttr* a = attributes.elementAt(i);
        const char16_t* name = tree_.name(a->getQName());
        const char16_t* attrLocal = tree_.name(a->getName());
        const char16_t* attrUri = XMLString::equals(a->getQName(), XMLUni::fgXMLNSString)
                                      ? tree_.name(XMLUni::fgXMLNSURIName)
                                      : uriOf(a->getURIId());
        const XMLCh* value = a->getValue();
        tree_.attribute(e, i, name, attrUri, attrLocal, value ? std::u16string_view(value) : std::u16string_view());
    }
    tree_.sortAttributes(e);
    return e;
}

void UnitParser::startElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                              const RefVectorOf<XMLAttr>& attrList, const XMLSize_t attrCount, const bool isEmpty,
                              const bool isRoot) {
    if (++depth_ > pvo::xml::kMaxDepth)
        refuse((u"elements are nested deeper than " + number(pvo::xml::kMaxDepth) + u" levels").c_str());
    if (!sink_) {
        const XMLCh* name = elemDecl.getFullName();
        if (depth_ == 1) {
            rootIsDatabase_ = XMLString::equals(name, u"database");
        } else if (depth_ == 2 && rootIsDatabase_) {
            databaseStage_ = databaseChildStage(databaseStage_, name);
            if (databaseStage_ == 3) {
                if (XMLString::equals(name, u"sharedfield")) {
                    lateSharedFields_ = lateSharedFields_ || readLater_;
                    ++unitCount_;
                } else if (XMLString::equals(name, u"subform")) {
                    lateSubforms_ = lateSubforms_ || readAfterSubforms_;
                    readLater_ = true;
                    ++unitCount_;
                } else if (!XMLString::equals(name, u"agent")) {
                    readLater_ = readAfterSubforms_ = true;
                    ++unitCount_;
                }
            }
        }
        if (isEmpty) --depth_;
        return;
    }
    tree_.flushText();
    const bool unitStarts = depth_ == 2 && unitsBelow_;
    if (unitStarts) tree_.useUnitArena(true);
    DOMElement* e = makeElement(elemDecl, urlId, elemPrefix, attrList, attrCount);
    // The root and each unit stand alone, as in a document of their own.
    if (depth_ == 1 || unitStarts) tree_.adopt(e);
    else current_->appendChild(e);
    current_ = e;
    if (depth_ == 1) {
        rootSeen_ = true;
        root_ = e;
        unitsBelow_ = sink_->rootStarted(e);
    }
    if (isEmpty) endElement(elemDecl, urlId, isRoot, elemPrefix);
}

void UnitParser::endElement(const XMLElementDecl&, const unsigned int, const bool, const XMLCh* const) {
    if (!sink_) {
        --depth_;
        return;
    }
    tree_.flushText();
    DOMNode* ended = current_;
    const bool unitEnds = depth_ == 2 && unitsBelow_;
    current_ = unitEnds ? root_ : ended->getParentNode();
    if (unitEnds) {
        struct Ended {
            UnitParser* parser;
            ~Ended() { parser->endUnit(); }
        } done{this};
        sink_->unit(static_cast<DOMElement*>(ended));
    } else if (depth_ == 1) {
        current_ = nullptr;
        sink_->rootEnded(static_cast<DOMElement*>(ended));
    }
    --depth_;
}

void UnitParser::endUnit() {
    tree_.useUnitArena(false);
    tree_.dropUnit();
}

// Content at the top of the document (before or after the root) belongs to no unit.
void UnitParser::docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) {
    if (skipContent() || !current_) return;
    if (cdataSection) tree_.cdata(current_, std::u16string_view(chars, length));
    else tree_.text(current_, std::u16string_view(chars, length));
}

// Never kept: the units never read the whitespace the DTD makes ignorable, and an indented
// file has a third of its nodes there.
void UnitParser::ignorableWhitespace(const XMLCh* const, const XMLSize_t, const bool) {}

void UnitParser::docComment(const XMLCh* const comment) {
    if (skipContent() || !current_) return;
    tree_.comment(current_, comment ? std::u16string_view(comment) : std::u16string_view());
}

void UnitParser::docPI(const XMLCh* const target, const XMLCh* const data) {
    if (skipContent() || !current_) return;
    tree_.instruction(current_, target ? std::u16string_view(target) : std::u16string_view(),
                      data ? std::u16string_view(data) : std::u16string_view());
}

}  // namespace pymimport
