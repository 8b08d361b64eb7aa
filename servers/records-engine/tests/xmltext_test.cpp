// The quick reader of plain requests against the full parser: where it reads a document, the
// tree is the parser's; everything else goes to the parser.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/xml/bounds.h"
#include "testsupport/hostilexml.h"
#include "servers/records-engine/xmltext.h"

namespace {

using engine::XmlNode;

// Sets the XML library up once before the first test of the program and shuts it down after the
// last, so the tests here can parse without doing so themselves.
class XmlLibrary : public ::testing::Environment {
public:
    void SetUp() override { engine::initXml(); }
    void TearDown() override { engine::termXml(); }
};
// Initialising this constant registers the environment before the tests are run. GoogleTest takes
// ownership of the object and deletes it, so nothing here may.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new XmlLibrary);

// Compares two trees node by node. The path in where grows with each level, so a failure deep in a
// document names the element it happened at.
void expectSame(const XmlNode& a, const XmlNode& b, const std::string& where) {
    EXPECT_EQ(a.local, b.local) << where;
    EXPECT_EQ(a.ns, b.ns) << where;
    EXPECT_EQ(a.attrs, b.attrs) << where;
    EXPECT_EQ(a.ownText, b.ownText) << where;
    EXPECT_EQ(a.at, b.at) << where;
    // This must be fatal: with unequal counts the loop below would index past the end of
    // b.children. It ends only this call; the callers further up go on with the siblings.
    ASSERT_EQ(a.children.size(), b.children.size()) << where;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        expectSame(a.children[i], b.children[i], where + "/" + a.children[i].local);
}

// The depth counts elements, the root included: 2 gives "<a><a></a></a>".
std::string nested(std::size_t depth) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += "<a>";
    for (std::size_t i = 0; i < depth; ++i) s += "</a>";
    return s;
}

// The same text as UTF-16 with its mark: only the parser reads it.
std::string utf16(const std::string& ascii) {
    // The mark FF FE means little-endian, so each character's own byte comes first and a zero byte
    // second. This holds for ASCII input only.
    std::string out = "\xff\xfe";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Leaves the Envelope element open; each case that starts with it has to close it.
const std::string kEnvelopeOpen =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">";

TEST(PlainReader, ReadsWhatTheParserReadsAndLeavesTheRestToIt) {
    struct Case {
        const char* name;
        std::string doc;
        // The cases come in three groups: read by both, declined by the quick reader but valid,
        // and refused by all. Plain without valid must not occur, for it would mean that the quick
        // reader accepts what the parser refuses.
        bool plain;  // read by the quick reader
        bool valid;  // read by the parser
    } cases[] = {
        {"request with key",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kEnvelopeOpen +
             "<SOAP-ENV:Header><EJBKey>ab12</EJBKey></SOAP-ENV:Header><SOAP-ENV:Body>"
             "<ns:getEngineConfigValue "
             "xmlns:ns=\"http://h/com.corvane.qmt.engine.ejb.facade.ConfigurationControllerEJB\">"
             "<key xsi:type=\"xsd:string\">QzEmailID</key><type xsi:type=\"xsd:int\">0</type>"
             "</ns:getEngineConfigValue></SOAP-ENV:Body></SOAP-ENV:Envelope>",
         true, true},
        {"default namespace undeclared on parameters",
         kEnvelopeOpen + "<SOAP-ENV:Body><op xmlns=\"urn:x\"><a xmlns=\"\" xsi:type='xsd:string'>1</a><b/><c></c>"
                         "</op></SOAP-ENV:Body></SOAP-ENV:Envelope>",
         true, true},
        {"escaped document argument",
         "<op><xml>&lt;List&gt;&lt;Item a=&quot;1 &amp; 2&quot; b=&apos;x&apos;/&gt;&lt;/List&gt;</xml></op>", true,
         true},
        {"list argument", "<List><Item XtGrpID=\"LIBSRV::@%@::FINANCE\" N='2'/><Item/></List>", true, true},
        {"attributes in the parser's order",
         "<a xmlns:p=\"urn:1\" xmlns:q=\"urn:2\" q:b=\"1\" p:z=\"2\" c=\"3\" zz=\"4\" B=\"5\" p:a=\"6\"/>", true, true},
        {"blanks between elements and in text",
         "<?xml version='1.0' standalone='yes' ?>\n<a>\n\t<b> x\ty\n</b>\n</a>\n", true, true},
        {"greater-than in text and values", "<a v=\"x>y\">1 > 0</a>", true, true},
        {"redeclared prefix", "<p:a xmlns:p=\"urn:1\"><p:b xmlns:p=\"urn:2\"/><p:c/></p:a>", true, true},
        {"deep but allowed", nested(pvo::xml::kMaxDepth), true, true},
        {"text around and inside children", "<a>x<b>y<c/>w</b>z<d/></a>", true, true},

        {"CDATA", "<a><![CDATA[x<y]]></a>", false, true},
        {"comment", "<a><!-- c --><b/></a>", false, true},
        {"character reference", "<a>&#65;</a>", false, true},
        {"non-ASCII text", "<a>caf\xc3\xa9</a>", false, true},
        {"carriage returns", "<a>\r\n<b/>\r\n</a>", false, true},
        {"reference in a value", "<a v=\"1 &amp; 2\"/>", false, true},
        {"tab in a value", "<a v=\"1\t2\"/>", false, true},
        {"other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xe9</a>", false, true},
        {"byte-order mark", "\xef\xbb\xbf<a/>", false, true},
        {"processing instruction", "<a><?p x?></a>", false, true},
        {"reserved attribute", "<a xml:lang=\"en\"/>", false, true},
        {"comment after the root", "<a/><!-- c -->", false, true},

        {"unbound prefix", "<p:a/>", false, false},
        {"unbound attribute prefix", "<a q:v=\"1\"/>", false, false},
        {"one attribute twice in namespaces", "<a xmlns:p=\"urn:1\" xmlns:q=\"urn:1\" p:v=\"1\" q:v=\"2\"/>", false,
         false},
        {"wrong end tag", "<a><b></a></b>", false, false},
        {"unknown entity", "<a>&nbsp;</a>", false, false},
        {"text after the root", "<a/>x", false, false},
        {"empty prefix binding", "<p:a xmlns:p=\"\"/>", false, false},
        {"document type", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false, false},
        {"declaration out of order", "<?xml encoding=\"UTF-8\" version=\"1.0\"?><a/>", false, false},
        {"unclosed", "<a><b>", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty result means only that the quick reader declines the document, not that the
        // document is bad.
        std::optional<XmlNode> plain = engine::parsePlainXml(c.doc);
        EXPECT_EQ(plain.has_value(), c.plain);
        // The quick reader's refusal must not hide the error: parseXml has to throw just as the
        // full parser does.
        if (!c.valid) {
            EXPECT_THROW(engine::parseXml(c.doc), engine::XmlError);
            EXPECT_THROW(engine::parseXmlFully(c.doc), engine::XmlError);
            continue;
        }
        XmlNode full = engine::parseXmlFully(c.doc);
        // Whichever road parseXml takes, its tree must equal the full parser's. The quick reader's
        // own tree is then compared directly as well.
        expectSame(engine::parseXml(c.doc), full, c.name);
        if (plain) expectSame(*plain, full, c.name);
    }
    // Text has to come out in document order, with the children's text between the pieces of the
    // parent's own. Joining own text first and children after would give "xzywv" here, and "ywv"
    // for the child checked next.
    EXPECT_EQ(engine::parseXml("<a>x<b>y<c>v</c>w</b>z<d/></a>").text(), "xyvwz");
    EXPECT_EQ(engine::parseXmlFully("<a>x<b>y<c>v</c>w</b>z<d/></a>").children[0].text(), "yvw");
}

}  // namespace

namespace {

// Nesting past the bound is refused by both roads as soon as it is reached: reading the rest of a
// deep text first costs time that grows with the square of its depth. So a text 80 times as
// long costs about what one just past the bound does (each the best of three tries, under the
// same load), not thousands of times as much.
TEST(Nesting, PastTheBoundIsRefusedAtOnceByBothRoads) {
    // Returns the shortest of three timings, each covering both parsers on the same text. The text
    // is built by the caller, so building it is not timed.
    auto refused = [](const std::string& doc) {
        auto best = std::chrono::steady_clock::duration::max();
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            try {
                engine::parseXml(doc);
                ADD_FAILURE() << "read";
            } catch (const engine::XmlError& e) {
                // The number is spelled out here while the inputs are built from kMaxDepth, so if
                // the bound changes, this text has to be brought into line.
                EXPECT_STREQ(e.what(), "elements are nested deeper than 1000 levels");
            }
            EXPECT_THROW(engine::parseXmlFully(doc), engine::XmlError);
            best = std::min(best, std::chrono::steady_clock::now() - start);
        }
        return best;
    };
    // In the plain form the quick reader can meet the nesting; in UTF-16 only the full parser can,
    // so the bound is tested there too.
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "UTF-16" : "plain");
        auto form = [&](std::size_t depth) { return wide ? utf16(nested(depth)) : nested(depth); };
        const auto near = refused(form(pvo::xml::kMaxDepth + 1));
        const auto far = refused(form(80000));
        // Reading all of the far text at quadratic cost would take about 80 * 80 = 6400 times as
        // long as the near one. The factor 50 and the extra 50 ms leave room for the longer text
        // and for timer noise when near is tiny.
        EXPECT_LT(far, 50 * near + std::chrono::milliseconds(50));
    }
    // Exactly kMaxDepth levels are still read, so the bound is not off by one on the parser's
    // road.
    EXPECT_EQ(engine::parseXml(utf16(nested(pvo::xml::kMaxDepth))).text(), "");
}

// count attributes, the namespace declaration among them.
std::string withAttributes(std::size_t count, const char* prefix) {
    // The loop starts at 1 because the declaration is the first of the count: 3 with "p:" gives
    // xmlns:p, p:n1 and p:n2.
    std::string s = "<a xmlns:p=\"urn:1\"";
    for (std::size_t i = 1; i < count; ++i) s += std::string(" ") + prefix + "n" + std::to_string(i) + "=\"v\"";
    return s + "/>";
}

// Shapes whose cost would grow faster than their size: each is read or refused by both roads
// within the time, with the reason said.
TEST(Bounds, AttributesAndDocumentTypesAreHeldByBothRoads) {
    // A small text that would grow large if defaults were applied: 1000 defaulted attributes of 20
    // characters on 1001 elements make about 20 million characters of values, from a document of
    // under 40,000.
    std::string defaults = "<!DOCTYPE a [<!ATTLIST a";
    for (int i = 0; i < 1000; ++i) defaults += " d" + std::to_string(i) + " CDATA \"" + std::string(20, 'x') + "\"";
    defaults += ">]><a>";
    for (int i = 0; i < 1000; ++i) defaults += "<a/>";
    defaults += "</a>";
    struct Case {
        const char* name;
        std::string doc;
        const char* refusal;  // none: read
    } cases[] = {
        {"attributes at the bound", withAttributes(pvo::xml::kMaxAttributes, ""), nullptr},
        {"prefixed attributes at the bound", withAttributes(pvo::xml::kMaxAttributes, "p:"), nullptr},
        {"one attribute past the bound", withAttributes(pvo::xml::kMaxAttributes + 1, ""),
         "an element has more than 10000 attributes"},
        {"80,000 prefixed attributes", withAttributes(80000, "p:"), "an element has more than 10000 attributes"},
        {"80,000 attributes in UTF-16", utf16(withAttributes(80000, "")), "an element has more than 10000 attributes"},
        {"defaulted attributes on every element", defaults, "a document type declaration is not accepted"},
        {"a document type in UTF-16", utf16(defaults), "a document type declaration is not accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        // Both roads run inside one time limit, so it bounds their sum.
        for (auto parse : {engine::parseXml, engine::parseXmlFully}) {
            if (!c.refusal) {
                // One less than the bound, because the namespace declaration counts towards it but
                // need not appear in attrs. At the bound, that leaves 9999 ordinary attributes.
                EXPECT_GE(parse(c.doc).attrs.size(), pvo::xml::kMaxAttributes - 1);
                continue;
            }
            try {
                parse(c.doc);
                ADD_FAILURE() << "read";
            } catch (const engine::XmlError& e) {
                // The exact reason is checked, so a document refused for some other cause does not
                // pass as held by the bound.
                EXPECT_STREQ(e.what(), c.refusal);
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(testsupport::kHostileSeconds));
    }
}

TEST(ListWriter, WritesRowsInPlaceWithTheirTextAndValues) {
    // With no names given the list is "List" and its rows are "Item"; without rows it is written
    // as one empty element.
    EXPECT_EQ(engine::ListWriter().str(), "<List/>");
    engine::ListWriter w("Fields", "Field");
    w.row().col("a", "1 & 2").col("b", 3);
    w.row().col("c", "\"x\"\t").text("");  // empty text leaves the row empty
    // An empty column is still written, as d="", unlike an empty text. The carriage return has to
    // be written as a reference, since an XML parser turns a bare one into a line feed; the tab in
    // the column above would likewise become a space.
    w.row().col("d", "").text("<t>\r");
    // Each value gets its own v element, the empty one too, so the values after it keep their
    // positions.
    w.row().values({"v1", "", "v&3"});
    // A row that is given nothing still counts and comes out as "<Field/>".
    w.row();
    EXPECT_FALSE(w.empty());
    const std::string rows =
        "<Field a=\"1 &amp; 2\" b=\"3\"/><Field c=\"&quot;x&quot;&#9;\"/><Field d=\"\">&lt;t&gt;&#13;</Field>"
        "<Field><v>v1</v><v></v><v>v&amp;3</v></Field><Field/>";
    EXPECT_EQ(w.str(), "<Fields>" + rows + "</Fields>");
    EXPECT_EQ(w.str(), "<Fields>" + rows + "</Fields>");  // writing it out leaves it as it was
    // A list that starts with a column or a text opens its first row itself.
    engine::ListWriter first;
    // No row() call comes before this, and the default names apply.
    first.text("only");
    EXPECT_EQ(first.str(), "<List><Item>only</Item></List>");
}

}  // namespace
