// The import's own tree against the parser's DOM of the same text, read with the import's
// settings: every node, name, value, namespace and attribute the readers can ask for, in
// the same order, with and without validation; and units handed over one at a time, each
// standing alone as in a document of its own.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>

#include "testsupport/xmllint.h"
#include "toolkit/importer/parse.h"

namespace {

namespace x = xercesc;
using pymimport::UnitParser;

std::string text(const char16_t* s) {
    if (!s) return "(null)";
    std::string out;
    for (; *s; ++s) out += *s < 128 ? std::string(1, static_cast<char>(*s)) : "\\u" + std::to_string(+*s);
    return out;
}

template <typename Node>
std::string line(const Node* n) {
    return std::to_string(+n->getNodeType()) + " " + text(n->getNodeName()) + " = " + text(n->getNodeValue()) + " {" +
           text(n->getNamespaceURI()) + "}" + text(n->getLocalName()) + "\n";
}

std::string dump(const x::DOMNode* n, int depth = 0) {
    std::string out = std::string(depth, ' ') + line(n);
    if (n->getNodeType() == x::DOMNode::ELEMENT_NODE) {
        const x::DOMNamedNodeMap* map = n->getAttributes();
        for (XMLSize_t i = 0; i < map->getLength(); ++i) out += std::string(depth, ' ') + "@" + line(map->item(i));
    }
    for (const x::DOMNode* c = n->getFirstChild(); c; c = c->getNextSibling()) out += dump(c, depth + 1);
    return out;
}

std::string dump(const pymimport::DOMNode* n, int depth = 0) {
    std::string out = std::string(depth, ' ') + line(n);
    if (n->getNodeType() == pymimport::DOMNode::ELEMENT_NODE) {
        auto* e = static_cast<const pymimport::DOMElement*>(n);
        for (std::size_t i = 0; i < e->attributeCount(); ++i)
            out += std::string(depth, ' ') + "@" + line(e->attribute(i));
    }
    for (const pymimport::DOMNode* c = n->getFirstChild(); c; c = c->getNextSibling()) out += dump(c, depth + 1);
    return out;
}

// The language's DTD for any external subset.
struct Dtd : x::XMLEntityResolver {
    x::InputSource* resolveEntity(x::XMLResourceIdentifier*) override {
        static const std::u16string path = [] {
            std::string p = testsupport::pymDtdPath();
            return std::u16string(p.begin(), p.end());
        }();
        return new x::LocalFileInputSource(path.c_str());
    }
};

struct Refuse : x::HandlerBase {
    void error(const x::SAXParseException& e) override { throw e; }
    void fatalError(const x::SAXParseException& e) override { throw e; }
};

template <typename Parser>
void configure(Parser& p, bool validate, Dtd& dtd, Refuse& refuse) {
    p.setValidationScheme(validate ? x::XercesDOMParser::Val_Always : x::XercesDOMParser::Val_Never);
    p.setDoNamespaces(true);
    p.setXMLEntityResolver(&dtd);
    p.setErrorHandler(&refuse);
    p.setDisableDefaultEntityResolution(true);
    p.setCreateEntityReferenceNodes(false);
    p.setIncludeIgnorableWhitespace(false);
}

// Keeps a dump of each unit while it is alive, and of the root at its end.
struct Keep : UnitParser::Sink {
    explicit Keep(bool units) : units(units) {}
    bool rootStarted(pymimport::DOMElement* root) override {
        rootParent = text(root->getParentNode() ? root->getParentNode()->getNodeName() : nullptr);
        return units;
    }
    void unit(pymimport::DOMElement* unit) override {
        seen.push_back(dump(unit));
        parents.push_back(text(unit->getParentNode()->getNodeName()));
        EXPECT_EQ(unit->getNextSibling(), nullptr);
        EXPECT_EQ(unit->getPreviousSibling(), nullptr);
    }
    void rootEnded(pymimport::DOMElement* root) override {
        whole = dump(root);
        rootChildren = root->getFirstChild() != nullptr;
    }
    bool units;
    std::vector<std::string> seen, parents;
    std::string whole, rootParent;
    bool rootChildren = false;
};

class Tree : public ::testing::Test {
protected:
    static void SetUpTestSuite() { x::XMLPlatformUtils::Initialize(); }
    static void TearDownTestSuite() { x::XMLPlatformUtils::Terminate(); }

    static std::string dom(const std::string& xml, bool validate) {
        Dtd dtd;
        Refuse refuse;
        x::XercesDOMParser p;
        configure(p, validate, dtd, refuse);
        x::MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), u"test");
        p.parse(source);
        return dump(p.getDocument()->getDocumentElement());
    }

    static void read(const std::string& xml, bool validate, Keep& keep) {
        Dtd dtd;
        Refuse refuse;
        UnitParser p(&keep);
        configure(p, validate, dtd, refuse);
        x::MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), u"test");
        p.parse(source);
    }
};

const char kDoctype[] = "<?xml version='1.0'?>\n<!DOCTYPE database SYSTEM 'orvik.dtd'>\n";

TEST_F(Tree, HoldsWhatTheParsersDomHolds) {
    struct Case {
        const char* what;
        std::string xml;
        bool validate;
    };
    const Case cases[] = {
        {"comments, instructions, CDATA and text split by references",
         "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY who 'Ann &amp; Bob'>]><!-- out --><r><t>a &who; b<!-- c "
         "-->d<![CDATA[<e>]]><![CDATA[]]>f&#65;g<?pi data?><?bare?></t><t/><t></t>\n  <u>  spaced\n </u></r>",
         false},
        {"prefixes, foreign namespaces and attribute order",
         "<p:r xmlns:p='urn:p' xmlns='urn:d' z='1' p:a='2' b='3' xmlns:q='urn:q'><q:s q:x='4' y=''/>"
         "<t xmlns=''><u/></t></p:r>",
         false},
        {"non-ASCII names and values", "<r \xC3\xA9t\xC3\xA9='\xE2\x82\xAC'>\xF0\x9F\x98\x80</r>", false},
        {"the DTD's fixed namespace and its ignorable whitespace",
         std::string(kDoctype) + "<database version='1.01' title='T'>\n  <document form='Memo'>\n    <item name='A'>\n"
                                 "      <text> a  b </text>\n    </item>\n    <item name='B'><textlist><text>1</text> "
                                 "<text>2</text></textlist></item>\n  </document>\n</database>\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Keep keep(false);
        read(c.xml, c.validate, keep);
        EXPECT_EQ(keep.whole, dom(c.xml, c.validate));
        EXPECT_EQ(keep.rootParent, "#document");
    }
}

TEST_F(Tree, UnitsStandAloneAndGoBeforeTheNext) {
    const std::string xml = std::string(kDoctype) +
                            "<database xmlns='http://hevra.example/pym' version='1.01'>\n"
                            "  <!-- between units -->\n"
                            "  <document form='A'><item name='X'><text>1</text></item></document>\n"
                            "  <document form='B'><item name='Y'><text>2<break/>3</text></item></document>\n"
                            "</database>\n";
    const std::string whole = dom(xml, true);
    Keep keep(true);
    read(xml, true, keep);
    ASSERT_EQ(keep.seen.size(), 2u);
    // Each unit as the whole file's DOM holds it, one level up.
    for (const std::string& unit : keep.seen) {
        std::string shifted;
        for (std::size_t at = 0; at < unit.size();) {
            std::size_t end = unit.find('\n', at);
            shifted += " " + unit.substr(at, end + 1 - at);
            at = end + 1;
        }
        EXPECT_NE(whole.find(shifted), std::string::npos) << unit;
    }
    EXPECT_EQ(keep.parents, (std::vector<std::string>{"#document", "#document"}));
    EXPECT_FALSE(keep.rootChildren);
}

TEST_F(Tree, TakesChildrenAndAttributesOut) {
    Keep keep(false);
    UnitParser p(&keep);
    const std::string xml = "<r b='1' a='2' c='3'><x/>t<y/><z/></r>";
    x::MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), u"test");
    p.parse(source);
    pymimport::DOMElement* r = p.root();
    ASSERT_NE(r, nullptr);
    pymimport::DOMNode* x1 = r->getFirstChild();
    pymimport::DOMNode* y = x1->getNextSibling()->getNextSibling();
    EXPECT_EQ(r->removeChild(y), y);
    EXPECT_EQ(y->getParentNode(), nullptr);
    EXPECT_EQ(r->removeChild(x1), x1);
    EXPECT_EQ(text(r->getFirstChild()->getNodeValue()), "t");
    EXPECT_EQ(r->getFirstChild()->getPreviousSibling(), nullptr);
    EXPECT_EQ(text(r->getLastChild()->getNodeName()), "z");
    EXPECT_EQ(r->getLastChild()->getPreviousSibling(), r->getFirstChild());
    r->removeAttribute(u"b");
    ASSERT_EQ(r->attributeCount(), 2u);
    EXPECT_EQ(text(r->attribute(0)->getName()), "a");
    EXPECT_EQ(text(r->attribute(1)->getName()), "c");
    EXPECT_EQ(r->getAttributeNode(u"b"), nullptr);
    EXPECT_EQ(text(r->getAttributeNode(u"c")->getValue()), "3");
}

}  // namespace
