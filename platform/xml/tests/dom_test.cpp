#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/comerror.h"
#include "platform/xml/dom.h"
#include "platform/xml/escape.h"
#include "testsupport/tempdir.h"

using pvo::xml::Document;
using pvo::xml::Node;
using pvo::xml::NodeType;

TEST(XmlDom, WhitespaceBetweenElementsIsDroppedAndTextKept) {
    Document doc;
    ASSERT_TRUE(doc.loadXML("<List>\n  <Item a=\"1\"> x </Item>\n\t<Item/>\n</List>"));
    Node list = doc.documentElement();
    ASSERT_EQ(list.childNodes().length(), 2u);
    EXPECT_EQ(list.childNodes().item(0).text(), " x ");
    EXPECT_EQ(list.childNodes().item(0).getAttribute("a"), "1");
    EXPECT_TRUE(list.childNodes().item(2).isNull());
}

TEST(XmlDom, DeclarationIsNoNodeAndIsNotWrittenBack) {
    Document doc;
    ASSERT_TRUE(
        doc.loadXML("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><List><Item n=\"Zo\xC3\xAB &amp; co\"/></List>"));
    EXPECT_EQ(doc.childNodes().length(), 1u);
    EXPECT_EQ(doc.firstChild(), doc.documentElement());
    EXPECT_EQ(doc.lastChild(), doc.documentElement());
    EXPECT_EQ(doc.documentElement().firstChild().getAttribute("n"), "Zo\xC3\xAB & co");
    EXPECT_EQ(doc.xml(), "<List><Item n=\"Zo\xC3\xAB &amp; co\"/></List>");
}

TEST(XmlDom, CommentsAndProcessingInstructionsStayTopLevelNodes) {
    Document doc;
    ASSERT_TRUE(doc.loadXML("<?pi x?><List/><!-- end -->"));
    ASSERT_EQ(doc.childNodes().length(), 3u);
    EXPECT_EQ(doc.firstChild().type(), NodeType::ProcessingInstruction);
    EXPECT_EQ(doc.lastChild().type(), NodeType::Comment);
}

TEST(XmlDom, TextThatIsNotXmlDoesNotLoad) {
    for (const char* text : {"", "plain text", "<List>", "<a></b>", "<List/><List/>"}) {
        SCOPED_TRACE(text);
        Document doc;
        EXPECT_FALSE(doc.loadXML(text));
        EXPECT_FALSE(doc.parseError().empty());
        EXPECT_TRUE(doc.documentElement().isNull());
        EXPECT_FALSE(doc.hasChildNodes());
    }
}

TEST(XmlDom, OutsideFilesAndNetworkAreNeverReached) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("secret.txt"), "TOPSECRET");
    // A document that needs an external entity does not load, rather than load without it.
    for (const std::string& text :
         {"<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + dir.file("secret.txt") + "\">]><r>&x;</r>",
          std::string("<!DOCTYPE a [<!ENTITY e SYSTEM \"x\">]><a>x&e;y</a>"),
          std::string("<!DOCTYPE a [<!ENTITY e PUBLIC \"-//p\" \"http://127.0.0.1:9/e\">]><a v=\"1\">&e;</a>"),
          // declared, if anywhere, in the external DTD that is never read
          std::string("<!DOCTYPE a SYSTEM \"a.dtd\"><a>x&u;y</a>"),
          std::string("<!DOCTYPE a [<!ENTITY % ext SYSTEM \"e.dtd\">%ext;]><a>x&u;y</a>")}) {
        SCOPED_TRACE(text);
        Document doc;
        EXPECT_FALSE(doc.loadXML(text));
        EXPECT_NE(doc.parseError().find("entity"), std::string::npos) << doc.parseError();
        EXPECT_TRUE(doc.documentElement().isNull());
    }

    // An external DTD on a port nobody listens on: not fetched, the document still loads.
    Document withDtd;
    EXPECT_TRUE(
        withDtd.loadXML("<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r>ok &amp;<!-- &c; -->"
                        "<![CDATA[&d;]]></r>"));
    EXPECT_EQ(withDtd.documentElement().text(), "ok &&d;");
    EXPECT_EQ(withDtd.childNodes().length(), 1u);
}

TEST(XmlDom, EntityExpansionIsBounded) {
    std::string bomb = "<!DOCTYPE b [<!ENTITY a \"aaaaaaaaaa\">";
    std::string prev = "a";
    for (int i = 1; i <= 8; ++i) {
        std::string name = "e" + std::to_string(i);
        bomb += "<!ENTITY " + name + " \"";
        for (int k = 0; k < 10; ++k) bomb += "&" + prev + ";";
        bomb += "\">";
        prev = name;
    }
    bomb += "]><b>&" + prev + ";</b>";
    Document doc;
    EXPECT_FALSE(doc.loadXML(bomb));

    // Few expansions of a large entity: each load would build ten million characters.
    const std::string large = "<!ENTITY a \"" + std::string(10000, 'x') + "\">";
    std::string refs;
    for (int i = 0; i < 1000; ++i) refs += "&a;";
    for (const std::string& text :
         {"<!DOCTYPE r [" + large + "]><r>" + refs + "</r>", "<!DOCTYPE r [" + large + "]><r v=\"" + refs + "\"/>",
          // reached only through a later entity, declared after the one it names
          "<!DOCTYPE r [<!ENTITY all \"" + refs + "\">" + large + "]><r>&all;</r>",
          // a comment's opening inside an entity value hides no reference
          "<!DOCTYPE r [<!ENTITY c \"<!--\">" + large + "]><r>" + refs + "</r><!-- -->",
          // an attribute list default, brought in by a parameter entity
          "<!DOCTYPE r [" + large + "<!ENTITY % p \"<!ATTLIST r v CDATA '" + refs + "'>\">%p;]><r/>"}) {
        SCOPED_TRACE(text.substr(text.size() - 40));
        Document d;
        EXPECT_FALSE(d.loadXML(text));
        EXPECT_NE(d.parseError().find("entity references would add more than"), std::string::npos) << d.parseError();
    }

    // Entities within the cap still expand, declared in any order.
    Document fine;
    ASSERT_TRUE(
        fine.loadXML("<!DOCTYPE r [<!ENTITY who \"&co; Ltd\"><!ENTITY co \"Acme\">]>"
                     "<r by=\"&who;\">&who; &amp; &#65;</r>"));
    EXPECT_EQ(fine.documentElement().text(), "Acme Ltd & A");
    EXPECT_EQ(fine.documentElement().getAttribute("by"), "Acme Ltd");
}

TEST(XmlDom, NestingIsBoundedNotWidth) {
    auto nested = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += "<e>";
        text += "x";
        for (std::size_t i = 0; i < depth; ++i) text += "</e>";
        return text;
    };
    Document deepest;
    ASSERT_TRUE(deepest.loadXML(nested(pvo::xml::kMaxDepth))) << deepest.parseError();
    EXPECT_EQ(deepest.documentElement().text(), "x");

    for (const std::string& text : {nested(pvo::xml::kMaxDepth + 1), nested(100000)}) {
        Document doc;
        EXPECT_FALSE(doc.loadXML(text));
        EXPECT_FALSE(doc.parseError().empty());
    }
    Document tooDeep;
    EXPECT_FALSE(tooDeep.loadXML(nested(pvo::xml::kMaxDepth + 1)));
    EXPECT_NE(tooDeep.parseError().find("nested deeper than 1000 levels"), std::string::npos) << tooDeep.parseError();

    // Empty elements and closed siblings give their level back.
    std::string wide = "<r>";
    for (std::size_t i = 0; i < 3 * pvo::xml::kMaxDepth; ++i) wide += i % 2 ? "<a/>" : "<b><c/></b>";
    Document flat;
    EXPECT_TRUE(flat.loadXML(wide + "</r>")) << flat.parseError();
    EXPECT_EQ(flat.documentElement().childNodes().length(), 3 * pvo::xml::kMaxDepth);
}

// Loads in a row, as the parser that reads them is kept between them: nothing of one load's
// declarations, counts or refusals reaches the next, and documents already read stay whole.
TEST(XmlDom, EachLoadStartsAfresh) {
    Document declared;
    ASSERT_TRUE(declared.loadXML("<!DOCTYPE r [<!ENTITY co \"Acme\">]><r>&co;</r>"));
    Document undeclared;
    EXPECT_FALSE(undeclared.loadXML("<r>&co;</r>"));

    // Each within the cap on its own, over it taken together.
    auto expanding = [](int references) {
        std::string text = "<!DOCTYPE r [<!ENTITY a \"" + std::string(5000, 'x') + "\">]><r>";
        for (int i = 0; i < references; ++i) text += "&a;";
        return text + "</r>";
    };
    for (int i = 0; i < 2; ++i) {
        Document within;
        EXPECT_TRUE(within.loadXML(expanding(1000))) << within.parseError();
        EXPECT_EQ(within.documentElement().text().size(), 5000u * 1000u);
    }
    Document over;
    EXPECT_FALSE(over.loadXML(expanding(2000)));

    Document refused, after;
    EXPECT_FALSE(refused.loadXML("<!DOCTYPE r><r/>", pvo::xml::Doctype::Refused));
    EXPECT_TRUE(after.loadXML("<!DOCTYPE r><r>ok</r>")) << after.parseError();
    EXPECT_EQ(declared.documentElement().text(), "Acme");
}

TEST(XmlDom, DoctypeCanBeRefused) {
    for (const char* text : {"<!DOCTYPE r><r>ok</r>", "<!DOCTYPE r [<!ENTITY a \"b\">]><r>&a;</r>",
                             "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"r.dtd\"><r/>"}) {
        SCOPED_TRACE(text);
        Document refused;
        EXPECT_FALSE(refused.loadXML(text, pvo::xml::Doctype::Refused));
        EXPECT_NE(refused.parseError().find("document type declaration"), std::string::npos) << refused.parseError();
        Document allowed;
        EXPECT_TRUE(allowed.loadXML(text)) << allowed.parseError();
    }
    Document plain;
    EXPECT_TRUE(plain.loadXML("<r>ok</r>", pvo::xml::Doctype::Refused));
}

TEST(XmlDom, BuildsAndChangesDocuments) {
    Document doc;
    Node fields = doc.appendChild(doc.createElement("Fields"));
    Node field = fields.appendChild(doc.createElement("Field"));
    field.setAttribute("FlPlnCmpntAttrDefColNm", "Kv_Note");
    field.setText("a < b");
    Node multi = fields.appendChild(doc.createElement("Multi"));
    multi.appendChild(doc.createElement("v")).setText("A");
    EXPECT_EQ(doc.xml(),
              "<Fields><Field FlPlnCmpntAttrDefColNm=\"Kv_Note\">a &lt; b</Field><Multi><v>A</v></Multi></Fields>");
    EXPECT_EQ(doc.selectSingleNode("Fields/Multi/v").text(), "A");
    EXPECT_TRUE(doc.selectSingleNode("Fields/Nothing").isNull());

    multi.setText("plain");  // replaces the child elements
    EXPECT_EQ(multi.xml(), "<Multi>plain</Multi>");
    fields.removeChild(field);
    EXPECT_EQ(fields.childNodes().length(), 1u);
    EXPECT_EQ(fields.getAttribute("missing"), "");
    EXPECT_FALSE(fields.attribute("missing").has_value());

    Document other;
    ASSERT_TRUE(other.loadXML("<Item/>"));
    EXPECT_THROW(fields.appendChild(other.documentElement()), pvo::com::ComError);
    fields.appendChild(doc.importNode(other.documentElement(), true));
    EXPECT_EQ(doc.xml(), "<Fields><Multi>plain</Multi><Item/></Fields>");
}

// What a document is written as: the references of each character in text and in attribute
// values, empty elements, namespaces declared again on a subtree written alone, the other kinds
// of node, and nothing for a character XML does not allow.
TEST(XmlDom, WritesEachCharacterAndNodeAsXmlWants) {
    struct Case {
        const char* value;
        const char* asText;
        const char* asAttribute;
    };
    const Case cases[] = {
        {"a & b", "a &amp; b", "a &amp; b"},
        {"<>", "&lt;&gt;", "&lt;>"},
        {"\"'", "\"'", "&quot;'"},
        {"\t\n", "\t\n", "&#x9;&#xA;"},
        {"\r", "&#xD;", "&#xD;"},
        {"]]>", "]]&gt;", "]]>"},
        {"\x7f \xC3\xA9 \xE2\x80\xA8 \xC2\x85 \xF0\x9F\x98\x80", "\x7f \xC3\xA9 \xE2\x80\xA8 \xC2\x85 \xF0\x9F\x98\x80",
         "\x7f \xC3\xA9 \xE2\x80\xA8 \xC2\x85 \xF0\x9F\x98\x80"},
        {"a\x01b", "", ""},
        {"\xEF\xBF\xBE", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Document text;
        text.appendChild(text.createElement("R")).setText(c.value);
        EXPECT_EQ(text.xml(), *c.asText ? std::string("<R>") + c.asText + "</R>" : "");
        Document attribute;
        attribute.appendChild(attribute.createElement("R")).setAttribute("a", c.value);
        EXPECT_EQ(attribute.xml(), *c.asAttribute ? std::string("<R a=\"") + c.asAttribute + "\"/>" : "");
    }

    Document doc;
    ASSERT_TRUE(
        doc.loadXML("<r xmlns=\"urn:a\" xmlns:q=\"urn:q\"><e k=\"1\">t</e><q:f q:b=\"2\"/>"
                    "<g><!-- c --><![CDATA[x<y]]><?pi d?><h/><i></i></g></r>"));
    Node e = doc.documentElement().firstChild();
    EXPECT_EQ(e.xml(), "<e xmlns=\"urn:a\" k=\"1\">t</e>");
    EXPECT_EQ(e.nextSibling().xml(), "<q:f xmlns:q=\"urn:q\" q:b=\"2\"/>");
    EXPECT_EQ(doc.documentElement().lastChild().xml(),
              "<g xmlns=\"urn:a\"><!-- c --><![CDATA[x<y]]><?pi d?><h/><i/></g>");
    Document plain;
    ASSERT_TRUE(plain.loadXML("<r><g><!-- c --><h a=\"&#9;x\"/><i></i> <j/></g></r>"));
    plain.documentElement().firstChild().lastChild().setText(" ");
    EXPECT_EQ(plain.xml(), "<r><g><!-- c --><h a=\"&#x9;x\"/><i/><j> </j></g></r>");
    EXPECT_EQ(plain.documentElement().firstChild().lastChild().xml(), "<j> </j>");
}

// A list of a node's children follows the tree: one taken before changes sees them.
TEST(XmlDom, AChildListFollowsTheTreeAsItChanges) {
    Document doc;
    ASSERT_TRUE(doc.loadXML("<L><a/><b/><c/></L>"));
    Node list = doc.documentElement();
    pvo::xml::NodeList children = list.childNodes();
    auto names = [&] {
        std::string all;
        for (std::size_t i = 0; i < children.length(); ++i) all += children.item(i).nodeName();
        return all;
    };
    EXPECT_EQ(names(), "abc");
    EXPECT_TRUE(children.item(3).isNull());
    list.removeChild(children.item(1));
    EXPECT_EQ(names(), "ac");
    list.insertBefore(doc.createElement("z"), children.item(0));
    list.appendChild(doc.createElement("y"));
    EXPECT_EQ(names(), "zacy");
    list.setText("t");
    ASSERT_EQ(children.length(), 1u);
    EXPECT_EQ(children.item(0).type(), NodeType::Text);
    EXPECT_EQ(pvo::xml::NodeList().length(), 0u);
    EXPECT_TRUE(pvo::xml::NodeList().item(0).isNull());
}

TEST(XmlDom, NullNodeRaisesComError) {
    Node none;
    try {
        (void)none.text();
        FAIL() << "no exception";
    } catch (const pvo::com::ComError& e) {
        EXPECT_EQ(e.number(), E_POINTER);
    }
}

TEST(XmlDom, NodesKeepTheirDocumentAlive) {
    Node item;
    {
        Document doc;
        ASSERT_TRUE(doc.loadXML("<List><Item FlPlnCmpntID=\"7\"/></List>"));
        item = doc.documentElement().firstChild();
    }
    EXPECT_EQ(item.getAttribute("FlPlnCmpntID"), "7");
    EXPECT_EQ(item.attributeCount(), 1u);
}

// Bytes that are not UTF-8 are the layer's own error, and leave the node as it was.
TEST(XmlDom, TextThatIsNotUtf8IsRefusedAsTheLayersError) {
    Document doc;
    Node field = doc.appendChild(doc.createElement("Field"));
    field.setAttribute("col", "Kv_From");
    field.setText("kept");
    const std::string bad[] = {"M\xFCller", "\xC3", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF"};
    for (const std::string& text : bad) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_FALSE(pvo::xml::validUtf8(text));
        for (const std::function<void()>& setter :
             std::vector<std::function<void()>>{[&] { field.setText(text); }, [&] { field.setAttribute("col", text); },
                                                [&] { doc.createElement(text); }, [&] { doc.createTextNode(text); }}) {
            try {
                setter();
                ADD_FAILURE() << "no error";
            } catch (const pvo::com::ComError& e) {
                EXPECT_EQ(e.number(), E_INVALIDARG);
            }
        }
    }
    EXPECT_EQ(doc.xml(), "<Field col=\"Kv_From\">kept</Field>");
    for (const char* good : {"M\xC3\xBCller", "\xE2\x82\xAC", "\xF0\x9F\x93\xA7", ""})
        EXPECT_TRUE(pvo::xml::validUtf8(good)) << good;
    EXPECT_EQ(pvo::xml::makeValidUtf8("M\xFCller \xC3\xBC\xE2\x82"),
              "M\xEF\xBF\xBDller \xC3\xBC\xEF\xBF\xBD\xEF\xBF\xBD");
}

// What a record's XML cannot hold is found and replaced by U+FFFD one character at a time; what it
// can hold (tab, CR, LF, non-BMP characters, combining marks) stays, and the serialiser writes it.
TEST(XmlDom, CharactersXmlCannotHoldAreFoundAndReplaced) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
        std::optional<char32_t> first;  // of the text made valid UTF-8
    };
    for (const Case& c :
         {Case{"a\x1B"
               "b\x0B",
               "a" + r + "b" + r, 0x1B},
          Case{std::string("a\0b", 3), "a" + r + "b", 0}, Case{"\x01", r, 1},
          Case{"x\xEF\xBF\xBE\xEF\xBF\xBF", "x" + r + r, 0xFFFE},
          Case{"\x7F\xC2\x85", "\x7F\xC2\x85", std::nullopt},  // DEL and C1 controls are XML characters
          Case{"\t\r\n e\xCC\x81 \xF0\x9F\x93\xA7 " + r, "\t\r\n e\xCC\x81 \xF0\x9F\x93\xA7 " + r, std::nullopt},
          Case{"M\xFCller", "M" + r + "ller", std::nullopt}}) {
        SCOPED_TRACE(c.in);
        std::size_t replaced = 99;
        EXPECT_EQ(pvo::xml::xmlCharacters(c.in, &replaced), c.out);
        EXPECT_EQ(replaced == 0, c.out == c.in);
        const auto first = pvo::xml::firstNonXmlCharacter(pvo::xml::makeValidUtf8(c.in));
        EXPECT_EQ(first ? std::optional<char32_t>(first->codePoint) : std::nullopt, c.first);
        Document doc;
        doc.appendChild(doc.createElement("v")).setText(c.out);
        Document back;
        ASSERT_TRUE(back.loadXML(doc.xml())) << doc.xml();
        EXPECT_EQ(back.documentElement().text(), c.out);
    }
    EXPECT_EQ(pvo::xml::codePointName(0x1B), "U+001B");
    EXPECT_EQ(pvo::xml::codePointName(0x1F4E7), "U+1F4E7");
}

// The streaming read gives what the tree gives, and refuses what the loader refuses.
TEST(XmlDom, ChildAttributesReadAsTheTreeWould) {
    using Values = std::vector<std::optional<std::string>>;
    auto fromTree = [](const std::string& text, const char* name = "n") -> std::optional<Values> {
        Document doc;
        if (!doc.loadXML(text)) return std::nullopt;
        Values v;
        for (Node row = doc.documentElement().firstChild(); row; row = row.nextSibling())
            if (row.type() == NodeType::Element) v.push_back(row.attribute(name));
        return v;
    };
    std::string deep;
    for (std::size_t i = 0; i < pvo::xml::kMaxDepth + 1; ++i) deep += "<e n=\"x\">";
    for (std::size_t i = 0; i < pvo::xml::kMaxDepth + 1; ++i) deep += "</e>";
    std::string bomb = "<!DOCTYPE L [<!ENTITY a \"" + std::string(10000, 'x') + "\">]><L><I n=\"";
    for (int i = 0; i < 1000; ++i) bomb += "&a;";
    bomb += "\"/></L>";
    struct Case {
        std::string text;
        std::optional<Values> expected;
    };
    const Case cases[] = {
        // Rows without the attribute, text and comments between rows, a grandchild and the
        // root's own attribute (neither is a row), references in values, a prefixed name.
        {"<L n=\"root\">\n <I n=\"A &amp; B\"/>text<!-- c --><I><I n=\"inner\"/></I><I n=\"caf&#233;\" m=\"1\"/>"
         "<I xmlns:p=\"urn:p\" p:n=\"other\"/></L>",
         Values{"A & B", std::nullopt, "caf\xC3\xA9", std::nullopt}},
        {"<?xml version=\"1.0\"?><List/>", Values{}},
        // A document type declaration: its entities are expanded as the loader expands them.
        {"<!DOCTYPE L [<!ENTITY co \"and company\">]><L><I n=\"A &co;\"/></L>", Values{"A and company"}},
        {"garbage", std::nullopt},
        {"", std::nullopt},
        {"<L><I n=\"1\"/>", std::nullopt},
        {"<L><I n=\"1\"/></L><L/>", std::nullopt},
        {"<p:L><I n=\"1\"/></p:L>", std::nullopt},
        {"<L><I n=\"&undeclared;\"/></L>", std::nullopt},
        {"<L><I n=\"1\" n=\"2\"/></L>", std::nullopt},
        {"<L><I n=\"M\xFCller\"/></L>", std::nullopt},
        {deep, std::nullopt},
        {bomb, std::nullopt},
        // Plain lists, read without the parser, as the tree reads them.
        {"<?xml version=\"1.0\"?>\n<List>\n  <Item n='a &lt;&gt; &quot;b&apos;' m=\"x\" />\n  <Item "
         "m=\"y\"/>\n</List>\n",
         Values{"a <> \"b'", std::nullopt}},
        {"<L><I n=\"1\"/><I n=\"2\"/></L >", Values{"1", "2"}},
        {"<L><I n=\"tab\there\"/></L>", Values{"tab here"}},
        {"<L><I n=\"1\"/></M>", std::nullopt},
        {"<L><I n=\"1\" n=\"1\"/></L>", std::nullopt},
        {"<L><I n=\"a<b\"/></L>", std::nullopt},
        {"<L><I n=\"1\"/></L>x", std::nullopt},
        {"<L><I n=\"1\"/><I n=\"2\"></L>", std::nullopt},
        {"<L><I n=\"1\"n=\"2\"/></L>", std::nullopt},
    };
    int plain = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        std::optional<Values> read = pvo::xml::childAttributes(c.text, "n");
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(read, fromTree(c.text));
        // Several attributes at once: each column as the tree reads it, where the text is plain.
        if (auto rows = pvo::xml::plainRowAttributes(c.text, {"m", "n"})) {
            ++plain;
            Values m, n;
            for (const Values& row : *rows) {
                ASSERT_EQ(row.size(), 2u);
                m.push_back(row[0]);
                n.push_back(row[1]);
            }
            EXPECT_EQ(m, fromTree(c.text, "m"));
            EXPECT_EQ(n, fromTree(c.text, "n"));
        }
    }
    EXPECT_EQ(plain, 3);
}

// References at either end, side by side and alone, and the runs between them.
TEST(XmlEscape, RunsBetweenReferencesComeThroughWhole) {
    struct Case {
        std::string text, escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"&", "&amp;"},
        {"<a&b>", "&lt;a&amp;b&gt;"},
        {"a<<b", "a&lt;&lt;b"},
        {"x\"y'z", "x&quot;y&apos;z"},
        {"tab\there\n", "tab\there\n"},
        {"end&", "end&amp;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pvo::xml::escape(c.text), c.escaped) << c.text;
        std::string back = "kept:";
        EXPECT_TRUE(pvo::xml::unescapePlainTo(back, c.escaped, true)) << c.escaped;
        EXPECT_EQ(back, "kept:" + c.text) << c.escaped;
    }
    std::string out;
    EXPECT_EQ(pvo::xml::escape("a\r\n\tb'", pvo::xml::kEscapeExactAttribute), "a&#13;&#10;&#9;b&apos;");
    EXPECT_FALSE(pvo::xml::unescapePlainTo(out, "a&#65;", true));  // only the five named ones are plain
    EXPECT_FALSE(pvo::xml::unescapePlainTo(out, "a&amp", true));
    EXPECT_FALSE(pvo::xml::unescapePlainTo(out, "a<b", true));
    EXPECT_FALSE(pvo::xml::unescapePlainTo(out, "a\tb", false));
}

// The parser started on several threads at once, as a program starts it beside its own work:
// each thread returns with it started and reads documents on it.
TEST(XmlDom, TheParserStartedOnSeveralThreadsAtOnceServesEachOfThem) {
    constexpr int kThreads = 6;
    std::vector<std::string> read(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([i, &read] {
            pvo::xml::startParser();
            Document doc;
            if (doc.loadXML("<L><I n=\"" + std::to_string(i) + "\"/></L>"))
                read[i] = doc.documentElement().firstChild().attribute("n").value_or("none");
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(read[i], std::to_string(i));
}
