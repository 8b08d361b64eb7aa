// Cursors and the streaming walker, the converter driver, and the golden documents.

#include <gtest/gtest.h>

#include <cstdlib>

#include <functional>
#include <string>

#include "testsupport/tempdir.h"
#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/color.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/tests/xmlcheck.h"

namespace {

// A converter whose elements a test writes.
class TestConverter : public CPymDocConverter {
public:
    // The function is kept and called from emit, so whatever it captures by reference must outlive
    // the conversion. The flags go straight to the base class.
    TestConverter(CPymExportContext& context, std::function<void(TestConverter&)> build, std::uint32_t flags = 0)
        : CPymDocConverter(context, flags), build_(std::move(build)) {}
    void emit() override { build_(*this); }

private:
    std::function<void(TestConverter&)> build_;
};

// Drives a document cursor without a converter, so a test decides when an element is marked and
// can read the output between two steps.
class Streaming : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because the tests take their words from the tables this call fills.
        PymExporterSetUp();
        out_.notAnExport();  // trees made by hand
        doc_.beginStreaming(*out_.writer);
    }
    std::string sofar() const { return out_.bytes(); }
    // Declared before doc_, so it is destroyed after it and the writer outlives the cursor that
    // streams into it.
    Capture out_;
    CPymDocumentCursor doc_;
};

}  // namespace

// Output keeps document order whatever order the elements finish in. Here second is finished first
// and has to wait, and closing first then releases both at once.
TEST_F(Streaming, AFinishedElementWaitsForTheOpenSiblingBeforeIt) {
    CPymElementCursor root(doc_, PYMW("database"));
    doc_.markCanStreamOpen(root);
    CPymElementCursor first(root, PYMW("note"));
    CPymElementCursor second(root, PYMW("document"));
    second.addAttribute(PYMW("form"), u"Memo");
    doc_.markCanStreamClose(second);
    // The start tag has no closing bracket yet; it comes with the first child, in the next check.
    EXPECT_EQ(sofar(), "<database");
    first.addText(u"one", 3);
    doc_.markCanStreamClose(first);
    EXPECT_EQ(sofar(), "<database>\n<note>one</note>\n<document form='Memo'/>");
    doc_.markCanStreamClose(root);
    EXPECT_EQ(sofar(), "<database>\n<note>one</note>\n<document form='Memo'/></database>");
    // Written parts are freed: only the root is left.
    EXPECT_EQ(root.getNode()->getFirstChild(), nullptr);
}

// A start tag is left unfinished until it is known whether content follows. Opening b completes <a
// with a bracket, while b, closed without content, ends in a slash.
TEST_F(Streaming, AnOpenedStartTagClosesWhenContentFollowsOrEndsEmpty) {
    CPymElementCursor a(doc_, u"a");
    doc_.markCanStreamOpen(a);
    EXPECT_EQ(sofar(), "<a");
    CPymElementCursor b(a, u"b");
    doc_.markCanStreamOpen(b);
    EXPECT_EQ(sofar(), "<a><b");
    doc_.markCanStreamClose(b);
    EXPECT_EQ(sofar(), "<a><b/>");
    // Never marked, so it can still take attributes. Ending the stream closes a, which was still
    // open, and then writes c whole.
    CPymElementCursor c(doc_, u"c");
    c.addAttribute(u"k", u"v");
    doc_.endStreaming();
    // endStreaming writes what was never marked.
    EXPECT_EQ(sofar(), "<a><b/></a><c k='v'/>");
}

TEST_F(Streaming, CursorsAddTextBreaksCommentsAndReportDuplicateAttributes) {
    CPymElementCursor e(doc_, PYMW("text"));
    // The length of 3 counts the zero byte in the middle, which comes out as a break element.
    e.addTextWithBreaks("a\0b", 3);
    e.addComment("note", -1, true);
    testing::internal::CaptureStderr();
    e.addAttribute(u"x", u"1");
    // A second value for the same name is reported and dropped: the output below still has x='1'.
    e.addAttribute(u"x", u"2");
    std::string report = testing::internal::GetCapturedStderr();
    // The search text stops before the line number, so edits to the makers source do not break
    // this test.
    EXPECT_NE(report.find("**** Failed assert: pElt->findAttribute(szName) == NULL [makers "), std::string::npos);
    // An empty value writes no attribute at all, as the expected output shows.
    e.addAttributeGmbcs(u"empty", "", -1);
    // Builds one value from pieces: between start and end a null name means the attribute already
    // begun, so "ab" and "c" give 'abc'.
    e.startAttribute(u"built");
    e.addAttribute(nullptr, u"ab", 2);
    e.addAttribute(nullptr, u"c", 1);
    e.endAttribute();
    doc_.endStreaming();
    EXPECT_EQ(sofar(), "<text x='1' built='abc'>a<break/>b\n<!-- note -->\n</text>");
}

// An unattached cursor owns its node until the node is linked, either by appendChild on a parent
// or by insertAfter on a sibling already in the tree.
TEST_F(Streaming, UnattachedElementsJoinTheTreeWhenLinked) {
    CPymElementCursor parent(doc_, u"p");
    CPymElementCursor loose(doc_, u"loose", CPymUnattached{});
    CPymElementCursor after(doc_, u"after", CPymUnattached{});
    EXPECT_TRUE(loose.ownsNode());
    parent.appendChild(loose);
    // Puts the argument behind the object it is called on, so the order becomes loose, then after.
    loose.insertAfter(after);
    EXPECT_FALSE(loose.ownsNode());
    EXPECT_FALSE(after.ownsNode());
    // The result is a new cursor that the caller must delete, hence the unique_ptr. The index
    // counts matches from 0, and one past the last match gives null.
    std::unique_ptr<CPymElementCursor> found(parent.findChild(u"after", 0));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->getNode(), after.getNode());
    EXPECT_EQ(parent.findChild(u"after", 1), nullptr);
    doc_.endStreaming();
    EXPECT_EQ(sofar(), "<p><loose/><after/></p>");
}

// ---- the driver ----------------------------------------------------------------------------

TEST(ConverterDriver, AStatusThrownWhileEmittingIsReturnedAndTheContextRestored) {
    PymExporterSetUp();
    CPymExportContext outer, inner;
    CPymCurrentContext scope(&outer);
    // While it emits, a converter's own context is the current one, although outer was current
    // before the call.
    TestConverter failing(inner, [](TestConverter& c) {
        EXPECT_EQ(CPymExportContext::current(), &c.context());
        throw TamselStatusException(0x0103);
    });
    Capture out;
    EXPECT_EQ(failing.convert(*out.writer), 0x0103);
    EXPECT_EQ(CPymExportContext::current(), &outer);

    // A factory that throws is handled in the same way: its status is returned, the pointer stays
    // null and outer is current again.
    CPymConverter* made = nullptr;
    EXPECT_EQ(
        inner.createConverter([](CPymExportContext&) -> CPymConverter* { throw TamselStatusException(0x0222); }, &made),
        0x0222);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(CPymExportContext::current(), &outer);
}

TEST(ConverterDriver, TheAssertionReportNamesTheSourceAndTheContextFrames) {
    CPymExportContext context;
    CPymCurrentContext scope(&context);
    testing::internal::CaptureStderr();
    // Only the bare source name is reported. Backslashes and slashes both count as separators and
    // an extension is dropped, so this path and the next one both give makers.
    PymAssertFailed("x", "exporter\\pymo\\makers", 20);
    {
        // Frames are listed from the innermost outwards, joined by semicolons, and vanish with
        // their scope: the third report has none.
        CPymTextFrame outer("note 0x1f");
        CPymTextFrame inner("cd #3; item Body");
        PymAssertFailed("y", "/src/toolkit/exporter/pymo/makers.cpp", 21);
    }
    PymAssertFailed("z", "color", 298);
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report,
              "**** Failed assert: x [makers 20] \n"
              "**** Failed assert: y [makers 21] (cd #3; item Body; note 0x1f)\n"
              "**** Failed assert: z [color 298] \n");
}

TEST(ConverterDriver, TheSetUpFillsItsTablesOnce) {
    PymExporterSetUp();
    PymExporterSetUp();
    // The count is checked after two calls, so a set-up that added its words again would show up
    // here.
    EXPECT_EQ(PymLineFeedWordCount(), 58u);
    // The test goes by pointer: PYMW gives the table's own word, while an equal literal lives at
    // another address and is not found. An element named by a literal is therefore not treated as
    // a line feed word.
    EXPECT_TRUE(PymIsLineFeedWord(PYMW("tablecell")));
    EXPECT_FALSE(PymIsLineFeedWord(PYMW("run")));
    // By the word of the table, not by its text.
    EXPECT_FALSE(PymIsLineFeedWord(u"tablecell"));
    EXPECT_EQ(std::u16string(PymVocabularyWord(kPymVocabularySize - 2)), u"1.01");
    EXPECT_EQ(std::u16string(PYMW("createhsjavaagents")), u"createhsjavaagents");
}

TEST(ConverterDriver, ASubConversionRunsWhenTheOutputReachesItAndItsFailureIsThrown) {
    PymExporterSetUp();
    CPymExportContext context;
    Capture out;
    out.notAnExport();
    bool ran = false;
    TestConverter top(context, [&](TestConverter& c) {
        CPymElementCursor root(c.doc(), PYMW("database"));
        c.writeRootAttributes(root);
        // The inner function runs later, inside top.convert, so it sets ran, a local of the test
        // that outlives that call.
        auto* sub = new TestConverter(context, [&](TestConverter& s) {
            ran = true;
            CPymElementCursor note(s.doc(), PYMW("note"));
        });
        CPymWriterObjectCursor place(root, sub);
        EXPECT_FALSE(ran);
    });
    top.setRoot(1);
    ASSERT_EQ(top.convert(*out.writer), 0);
    EXPECT_TRUE(ran);
    // The note made by the inner converter lands inside the outer root, at the spot where its
    // cursor was placed.
    EXPECT_EQ(out.bytes(), "<database xmlns='http://hevra.example/pym' version='1.01'>\n<note/></database>");

    Capture again;
    again.notAnExport();
    TestConverter failing(
        context,
        [&](TestConverter& c) {
            CPymElementCursor root(c.doc(), PYMW("database"));
            CPymWriterObjectCursor place(
                root, new TestConverter(context, [](TestConverter&) { throw TamselStatusException(0x0246); }));
        },
        kPymExportNoNamespace);
    failing.setRoot(1);
    // The status thrown by the inner converter passes through the outer one and becomes the result
    // of the outer convert.
    EXPECT_EQ(failing.convert(*again.writer), 0x0246);
}

// ---- golden documents -----------------------------------------------------------------------

namespace {

// A small export: the frame the exporter writes around a converter that uses the
// cursors, the makers, base64 and streaming.
std::string goldenExport(bool utf16) {
    PymExporterSetUp();
    CPymExportContext context;
    // The encoding is set here alone. The converter below does the same work for both golden
    // files.
    Capture out(utf16);
    TestConverter converter(context, [](TestConverter& c) {
        CPymDocumentCursor& doc = c.doc();
        CPymElementCursor root(doc, PYMW("database"));
        c.writeRootAttributes(root);
        // Mixes a two-byte character, a four-byte one that needs a surrogate pair in UTF-16, and
        // characters that need escaping in XML. The length -1 takes the string up to its end.
        root.addAttributeGmbcs(PYMW("title"), "Caf\xc3\xa9 & \"Bar\" \xf0\x9f\x98\x80", -1);
        root.writeBoolean(PYMW("fromtemplate"), false);
        // Marked only once the attributes are complete, since the start tag may be written from
        // this point on.
        doc.markCanStreamOpen(root);
        CPymElementCursor note(root, PYMW("note"));
        {
            CPymElementCursor info(note, PYMW("noteinfo"));
            info.writeHex(PYMW("noteid"), 0x1f);
            std::uint32_t unid[4] = {1, 2, 3, 4};
            info.writeUnid(PYMW("unid"), unid);
            // The times, like the ids above, are constants: a value taken from the clock would
            // change the bytes on every run.
            for (const PymChar* when :
                 {PYMW("created"), PYMW("modified"), PYMW("revised"), PYMW("lastaccessed"), PYMW("addedtofile")}) {
                CPymElementCursor time(info, when);
                CPymElementCursor datetime(time, PYMW("datetime"));
                datetime.addText(u"20260102T030405,06+01", 21);
            }
        }
        {
            CPymElementCursor item(note, PYMW("item"));
            item.addAttributeAscii(PYMW("name"), "Body");
            CPymElementCursor text(item, PYMW("text"));
            // 17 counts 8 characters, the zero byte, 6 more characters and the two of the line
            // ending.
            text.addTextWithBreaks("line <1>\0line 2\r\n", 17);
        }
        {
            CPymElementCursor item(note, PYMW("item"));
            item.addAttributeAscii(PYMW("name"), "Data");
            CPymElementCursor data(item, PYMW("itemdata"));
            data.writeHex(PYMW("type"), 0x14);
            Base64Encoder encoder(data);
            // Seven bytes are two groups of three and one left over, which the encoder must carry
            // into the next call. In all, 12 bytes give 16 base64 characters without padding.
            encoder.Encode("binary ", 7);
            encoder.Encode("bytes", 5);
            encoder.Finish();
        }
        {
            CPymElementCursor item(note, PYMW("item"));
            item.addAttributeAscii(PYMW("name"), "Rich");
            CPymElementCursor rich(item, PYMW("richtext"));
            CPymElementCursor table(rich, PYMW("table"));
            // 720 twips are half an inch, at 1440 to the inch.
            table.writeTwips(PYMW("leftmargin"), 720, 0);
            ZCOLOR_VALUE purple{kColorRGB, 128, 0, 128, 0};
            table.writeColor(PYMW("bgcolor"), purple);
            table.addComment("Unsupported records were left out", -1, true);
        }
        // Children come before their parent: the note is finished with all its items, then the
        // root.
        doc.markCanStreamClose(note);
        doc.markCanStreamClose(root);
    });
    // The system id and the comment belong ahead of the root element, so they go to the writer
    // before the conversion starts, and the document is ended after it.
    out.writer->startDocument();
    out.writer->setSystemId("orvik.dtd");
    out.writer->comment(u"PymExporter version 1.00 (build 72), schema (DTD) version 1.01");
    converter.setRoot(1);
    // Not an ASSERT, which Google Test allows only in functions returning void.
    EXPECT_EQ(converter.convert(*out.writer), 0);
    out.writer->endDocument();
    return out.bytes();
}

void compareWithGolden(const std::string& bytes, const std::string& name) {
    std::string path = testsupport::sourceDir() + "/toolkit/exporter/tests/golden/" + name;
    // With the variable set, a missing golden file is created from the current output, and the
    // comparison below then passes trivially. An existing file is never overwritten, so to renew
    // one, delete it first.
    if (!testsupport::exists(path) && std::getenv("PVO_WRITE_GOLDEN")) testsupport::writeFile(path, bytes);
    ASSERT_TRUE(testsupport::exists(path)) << path;
    EXPECT_EQ(bytes, testsupport::readFile(path)) << name;
    ASSERT_TRUE(testsupport::isPymDocument(bytes));
    expectValidPym(testsupport::readFile(path));
    Parsed parsed(bytes);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // Parsing gives the same title from both encodings, which shows that the characters survived
    // and not merely that the bytes are stable.
    EXPECT_EQ(attributeOf(parsed.root(), u"title"), u"Caf\u00e9 & \"Bar\" \U0001F600");
}

}  // namespace

TEST(GoldenExport, Utf8) { compareWithGolden(goldenExport(false), "cursors-utf8.xml"); }

// Has a golden file of its own, because the comparison is made byte by byte.
TEST(GoldenExport, Utf16) { compareWithGolden(goldenExport(true), "cursors-utf16.xml"); }
