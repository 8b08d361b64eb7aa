#pragma once
// Test helpers: a writer over a string, and the XML parser's reading of what it wrote.

#include <memory>
#include <sstream>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <gtest/gtest.h>

#include "testsupport/xmllint.h"
#include "toolkit/exporter/pymo/xmlwriter.h"

// The rule of these tests: every document of the language that they make, through the
// exporter's classes or through a writer, is valid against the DTD in the tree.
inline void expectValidPym(const std::string& bytes) {
    if (testsupport::isPymDocument(bytes)) {
        EXPECT_EQ(testsupport::pymDtdErrors(bytes), "") << bytes;
    }
}

// The bytes a writer produced, as it produced them; checked by the rule when it goes.
struct Capture {
    explicit Capture(bool utf16 = false) : sink(&stream) {
        if (utf16) writer = std::make_unique<CPymUtf16Writer>(&sink);
        else writer = std::make_unique<CPymUtf8Writer>(&sink);
    }
    ~Capture() {
        if (checked) expectValidPym(bytes());
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    // For trees the test builds by hand and conversions that fail on purpose.
    void notAnExport() { checked = false; }
    bool checked = true;
    std::string bytes() const { return stream.str(); }
    std::ostringstream stream;
    CPymOstreamSink sink;
    std::unique_ptr<CPymXmlWriter> writer;
};

// A document parsed by Xerces-C, with no DTD loaded; null document and the message when
// the bytes are not well-formed.
class Parsed {
public:
    explicit Parsed(const std::string& bytes) {
        static bool started = (xercesc::XMLPlatformUtils::Initialize(), true);
        (void)started;
        parser_ = std::make_unique<xercesc::XercesDOMParser>();
        parser_->setLoadExternalDTD(false);
        parser_->setValidationScheme(xercesc::XercesDOMParser::Val_Never);
        parser_->setDoNamespaces(false);
        parser_->setErrorHandler(&errors_);
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "test");
        try {
            parser_->parse(source);
            if (parser_->getErrorCount() == 0) doc_ = parser_->getDocument();
        } catch (const xercesc::SAXParseException& e) {
            char* text = xercesc::XMLString::transcode(e.getMessage());
            error_ = text;
            error_ +=
                " at line " + std::to_string(e.getLineNumber()) + ", column " + std::to_string(e.getColumnNumber());
            xercesc::XMLString::release(&text);
        } catch (...) {
            error_ = "parse failed";
        }
    }
    bool ok() const { return doc_ != nullptr; }
    const std::string& error() const { return error_; }
    xercesc::DOMElement* root() const { return doc_ ? doc_->getDocumentElement() : nullptr; }

private:
    std::unique_ptr<xercesc::XercesDOMParser> parser_;
    xercesc::HandlerBase errors_;
    xercesc::DOMDocument* doc_ = nullptr;
    std::string error_;
};

inline std::u16string attributeOf(xercesc::DOMElement* e, const char16_t* name) {
    return e ? std::u16string(e->getAttribute(name)) : std::u16string();
}

inline std::u16string textOf(xercesc::DOMNode* n) { return n ? std::u16string(n->getTextContent()) : std::u16string(); }
