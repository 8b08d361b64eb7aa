// The output tree and the XML writer: exact bytes, and output the XML parser accepts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/tests/xmlcheck.h"

namespace {

// Writes one element with an attribute and a text, the whole document.
std::string document(Capture& out, const std::u16string& attribute, const std::u16string& text,
                     const char* systemId = nullptr) {
    // Expects a fresh Capture: nothing is cleared here, so bytes() would also return whatever an
    // earlier call had left in the stream.
    out.writer->startDocument();
    // The doctype comes out together with the first start tag, so the identifier has to be set
    // before startElement.
    if (systemId) out.writer->setSystemId(systemId);
    CPymDomElement e(u"e");
    e.addAttribute(u"a", attribute.c_str(), static_cast<int>(attribute.size()));
    CPymDomAttributeList list(&e);
    out.writer->startElement(u"e", list);
    out.writer->characters(text.c_str(), static_cast<std::uint32_t>(text.size()));
    out.writer->endElement(u"e");
    out.writer->endDocument();
    return out.bytes();
}

// Cuts off the declaration, whose "<?xml" does not match "<e". This works on UTF-8 output alone,
// since in UTF-16 a zero byte stands between the two characters; find then gives npos and substr
// throws.
std::string body(const std::string& doc) { return doc.substr(doc.find("<e")); }

}  // namespace

// Each value is written both as attribute and as text because the two are escaped by different
// rules: an apostrophe, a tab and a line feed are escaped just in the attribute, ">" just in text,
// and a carriage return in both, since a parser would otherwise read it back as a line feed.
TEST(XmlWriter, EscapesMarkupSoThatTheParserReadsBackEveryValue) {
    struct Case {
        std::u16string value;
        std::string attribute;  // as written inside a='...'
        std::string text;       // as written as character data
        std::u16string readBack;
    };
    // The two non-ASCII ends of the table: U+1F600 is a surrogate pair in UTF-16 and must come out
    // as one four-byte sequence, while a lone 0xD800 has no partner and turns into U+FFFD, bytes
    // EF BF BD, with the "z" after it kept.
    const std::vector<Case> cases = {
        {u"a&b<c", "a&amp;b&lt;c", "a&amp;b&lt;c", u"a&b<c"},
        {u"it's \"q\" >", "it&apos;s \"q\" >", "it's \"q\" &gt;", u"it's \"q\" >"},
        {u"]]>", "]]>", "]]&gt;", u"]]>"},
        // Whitespace keeps its value through attribute normalisation and line-end handling.
        {u"t\tl\nc\r", "t&#9;l&#10;c&#13;", "t\tl\nc&#13;", u"t\tl\nc\r"},
        {u"\u00e9", "\xc3\xa9", "\xc3\xa9", u"\u00e9"},
        {u"\U0001F600", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", u"\U0001F600"},
        // What XML cannot carry becomes the replacement character.
        {std::u16string(u"x\u0001y"), "x\xef\xbf\xbdy", "x\xef\xbf\xbdy", u"x\ufffdy"},
        {std::u16string(1, char16_t(0xD800)) + u"z", "\xef\xbf\xbdz", "\xef\xbf\xbdz", u"\ufffdz"},
        {u"\uffff", "\xef\xbf\xbd", "\xef\xbf\xbd", u"\ufffd"},
    };
    for (const Case& c : cases) {
        Capture out;
        std::string doc = document(out, c.value, c.value);
        EXPECT_EQ(body(doc), "<e a='" + c.attribute + "'>" + c.text + "</e>\n");
        Parsed parsed(doc);
        // Stops at the first document that does not parse, printing it, because comparing values
        // read from a missing tree would only add noise.
        ASSERT_TRUE(parsed.ok()) << parsed.error() << "\n" << doc;
        EXPECT_EQ(attributeOf(parsed.root(), u"a"), c.readBack);
        EXPECT_EQ(textOf(parsed.root()), c.readBack);
    }
}

TEST(XmlWriter, EncodesUtf16LittleEndianWithoutByteOrderMark) {
    Capture out(true);
    std::string doc = document(out, u"\u00e9", u"\U0001F600");
    const std::string decl = "<?xml version='1.0' encoding='utf-16'?>\n";
    std::string expectedStart;
    // ASCII in little-endian UTF-16 is the character followed by a zero byte, so "<" becomes 3C
    // 00. Comparing from offset 0 also proves that no byte order mark stands before the
    // declaration.
    for (char c : decl) expectedStart += std::string{c, '\0'};
    EXPECT_EQ(doc.substr(0, expectedStart.size()), expectedStart);
    // The length is given because the literal holds zero bytes, at which the plain constructor
    // would stop: five characters, a='é', make ten bytes.
    EXPECT_NE(doc.find(std::string("a\0=\0'\0\xe9\0'\0", 10)), std::string::npos);
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00. With the low byte first that is 3D D8 00 DE.
    EXPECT_NE(doc.find(std::string("\x3d\xd8\x00\xde", 4)), std::string::npos);
    Parsed parsed(doc);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(attributeOf(parsed.root(), u"a"), u"\u00e9");
    EXPECT_EQ(textOf(parsed.root()), u"\U0001F600");
}

TEST(XmlWriter, CommentsProcessingInstructionsAndTheDoctypeStayWellFormed) {
    Capture out;
    out.writer->startDocument();
    // The identifier is written between apostrophes, where its own apostrophe would end the
    // literal, so it is expected as %27.
    out.writer->setSystemId("it's.dtd");
    // Two hyphens in a row are not allowed inside a comment. A space goes between each pair, so
    // "---" becomes "- - -", and the space before the closing mark keeps the last hyphen apart
    // from it.
    out.writer->comment(u"a--b---c-");
    CPymDomElement e(u"root");
    CPymDomAttributeList list(&e);
    // The doctype takes its name from this first element and is written here, which is why the
    // comment made earlier stands before it.
    out.writer->startElement(u"root", list);
    // "?>" in the data would end the instruction early, so it is split into "? >".
    out.writer->processingInstruction(u"pi", u"x?>y");
    out.writer->endElement(u"root");
    out.writer->endDocument();
    EXPECT_EQ(out.bytes(),
              "<?xml version='1.0' encoding='utf-8'?>\n"
              "<!-- a- -b- - -c- -->\n"
              "<!DOCTYPE root SYSTEM 'it%27s.dtd'>\n"
              "<root><?pi x? >y?>\n</root>\n");
    // The parser is set not to load an external DTD, so the file named in the doctype need not
    // exist.
    Parsed parsed(out.bytes());
    EXPECT_TRUE(parsed.ok()) << parsed.error();
}

TEST(XmlWriter, EmptyElementsCloseInTheirStartTagAndNoLineFeedPrecedesTheRoot) {
    Capture out;
    out.writer->startDocument();
    // Dropped, as the root has not started: the single line feed before <r> in the expected bytes
    // is the one that ends the declaration. The same call inside the root, further down, is kept.
    out.writer->rawText(u"\n", 1);
    CPymDomElement root(u"r");
    CPymDomAttributeList none(&root);
    out.writer->startElement(u"r", none);
    out.writer->startElement(u"empty", none);
    // Nothing came between start and end, so the tag closes as <empty/>. The writer can tell this
    // only by holding back the ">" of a start tag until it sees what follows.
    out.writer->endElement(u"empty");
    out.writer->rawText(u"\n", 1);
    out.writer->startElement(u"full", none);
    out.writer->characters(u"x", 1);
    out.writer->endElement(u"full");
    out.writer->endElement(u"r");
    out.writer->endDocument();
    EXPECT_EQ(out.bytes(), "<?xml version='1.0' encoding='utf-8'?>\n<r><empty/>\n<full>x</full></r>\n");
}

// ---- the node tree -------------------------------------------------------------------------

namespace {

// Shared by all Counted objects and never reset by them, so a test sets it to zero before it
// builds its tree.
int destroyed = 0;

// Counts its destruction, to see which nodes a deletion reaches.
struct Counted : CPymConverter {
    ~Counted() override { ++destroyed; }
    void setRoot(int) override {}
    int isRoot() const override { return 0; }
    ZSTATUS convert(CPymXmlWriter&) override { return 0; }
};

// Streams a tree the caller built through a temporary document and returns the bytes. The cursor
// is declared after the Capture and so is destroyed first, while the writer it streamed to still
// exists.
std::string written(CPymDomNode& root) {
    Capture out;
    CPymDocumentCursor doc;
    doc.getNode()->appendChild(&root);
    doc.beginStreaming(*out.writer);
    doc.endStreaming();
    // Taken out again before the document goes, so that the caller remains the owner and can
    // delete root itself.
    root.detach();
    return out.bytes();
}

}  // namespace

TEST(OutputTree, OmittedAndTransparentElements) {
    auto* root = new CPymDomElement(u"r");
    auto* gone = new CPymDomElement(u"gone");
    gone->setFlags(CPymDomNode::omitIfEmpty);
    auto* kept = new CPymDomElement(u"kept");
    kept->setFlags(CPymDomNode::omitIfEmpty);
    // An attribute is enough to count as content: "kept" has no children but is still written,
    // while "gone", with the same flag and neither attribute nor child, leaves no trace.
    kept->addAttribute(u"a", u"1", 1);
    auto* glass = new CPymDomElement(u"glass");
    glass->setFlags(CPymDomNode::transparent);
    // The length -1 means the text runs to its terminating null. Only the tags of a transparent
    // element vanish; its children are written in its place.
    glass->appendChild(new CPymDomText(u"inside", -1));
    root->appendChild(gone);
    root->appendChild(kept);
    root->appendChild(glass);
    EXPECT_EQ(written(*root), "<r><kept a='1'/>inside</r>");
    delete root;
}

TEST(OutputTree, ReorderGroupsListedNamesFirstInListOrder) {
    CPymDomElement parent(u"p");
    for (const char16_t* n : {u"a", u"c", u"b", u"a"}) parent.appendChild(new CPymDomElement(n));
    // The values tell the two "a" elements apart, so the result shows that equal names keep their
    // order: a1 before a2.
    parent.getFirstChild()->appendValue(u"1", 1);
    parent.getLastChild()->appendValue(u"2", 1);
    // The list ends with a null pointer. "c" is not in it and has to end up after all listed
    // names.
    const PymChar* order[] = {u"b", u"a", nullptr};
    parent.reorderChildren(order);
    std::vector<std::u16string> names;
    for (CPymDomNode* c = parent.getFirstChild(); c; c = c->getNextSibling())
        names.push_back(std::u16string(c->getName()) + c->getValue());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"b", u"a1", u"a2", u"c"}));
    // The walk above follows only the links to the next sibling; the last child and the first
    // one's backward link are separate pointers that a reorder has to mend too.
    EXPECT_EQ(parent.getLastChild()->getName(), std::u16string(u"c"));
    EXPECT_EQ(parent.getFirstChild()->getPrevSibling(), nullptr);
}

TEST(OutputTree, ShortTextsStayInlineUpToNineteenUnits) {
    CPymShortString s;
    // Exactly nineteen units, the longest text held inline; the one unit appended next moves it
    // out.
    s.set(u"1234567890123456789", -1);
    EXPECT_TRUE(s.isInline());
    s.append(u"0", 1);
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(std::u16string(s.get()), u"12345678901234567890");
    // The count rules, not the terminator: two of the three units are taken, giving 20 + 2 = 22.
    s.append(u"abc", 2);
    EXPECT_EQ(std::u16string(s.get()), u"12345678901234567890ab");
    EXPECT_EQ(s.length(), 22u);
    // The source is the string's own buffer, so append must not release or overwrite it before the
    // four units are copied.
    s.append(s.get(), 4);
    EXPECT_EQ(std::u16string(s.get()), u"12345678901234567890ab1234");
}

TEST(OutputTree, DeletingANodeTakesItsChildrenAndTheSiblingsAfterIt) {
    destroyed = 0;
    auto* parent = new CPymDomElement(u"p");
    // A writer node owns its converter, so each Counted destroyed stands for one deleted node.
    for (int i = 0; i < 3; ++i) parent->appendChild(new CPymDomWriterNode(new Counted));
    CPymDomNode* middle = parent->getFirstChild()->getNextSibling();
    // Detaching cuts the link to the third node as well. Without it the delete would take that
    // sibling along and the count would be 2.
    middle->detach();
    delete middle;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(CPymDomNode::countSiblings(parent->getFirstChild()), 2u);
    // A long list is deleted without recursing along it.
    for (int i = 0; i < 100000; ++i) parent->appendChild(new CPymDomText(u"t", 1));
    delete parent;
    // One from the middle node and two from those still under the parent.
    EXPECT_EQ(destroyed, 3);
}

TEST(OutputTree, HoistReplacesTheNodeByItsFirstMatchingDescendant) {
    CPymDocumentCursor doc;
    CPymElementCursor outer(doc, u"outer");
    CPymElementCursor middle(outer, u"middle");
    CPymElementCursor inner(middle, u"keep");
    inner.addText(u"x", 1);
    outer.hoist(u"keep");
    // The outer cursor now stands on the node that "keep" has, not on the one it was made with;
    // "outer" and "middle" are gone from the document.
    EXPECT_EQ(outer.getNode(), inner.getNode());
    EXPECT_EQ(doc.getNode()->getFirstChild(), inner.getNode());
    EXPECT_EQ(CPymDomNode::countSiblings(doc.getNode()->getFirstChild()), 1u);
}

TEST(OutputTree, BrokenLinksAreReportedAndRefused) {
    CPymDomElement a(u"a");
    auto* child = new CPymDomElement(u"c");
    a.appendChild(child);
    CPymDomElement b(u"b");
    // A refused call writes its report to stderr and returns, without throwing, so the text has to
    // be captured to be checked.
    testing::internal::CaptureStderr();
    // The child still belongs to a. Were b to take it as well, both elements would delete it when
    // they go out of scope at the end of the test.
    b.appendChild(child);
    b.addAttribute(u"x", u"1", 1);
    a.setFlags(CPymDomNode::canStreamOpen);
    a.addAttribute(u"y", u"1", 1);
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(b.getFirstChild(), nullptr);
    EXPECT_EQ(child->getParent(), &a);
    // Matched only up to the source name, so that the report's tail can change without breaking
    // the test.
    EXPECT_NE(report.find("**** Failed assert: pNode->mpParentNode == NULL [pymdom "), std::string::npos);
    EXPECT_NE(report.find("**** Failed assert: !getCanStreamOpen() [pymdom "), std::string::npos);
}
