// The sample groupware database exported whole, by design element and as its ACL: the
// same bytes to a file and to memory, every part valid against the language's DTD.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "samples/groupware/sample.h"
#include "testsupport/tempdir.h"
#include "testsupport/xmllint.h"
#include "testsupport/zephrinhome.h"
#include "testsupport/toolkitfixture.h"
#include "toolkit/api/pym.h"
#include "toolkit/exporter/tests/xmlcheck.h"

namespace {

// Looks at direct children only, in document order. A null e gives an empty list, so lookups can
// be nested. Where a child has to exist the callers use .at(0), which throws when the list is
// empty and so fails the test.
std::vector<xercesc::DOMElement*> children(xercesc::DOMElement* e, const char16_t* name) {
    std::vector<xercesc::DOMElement*> out;
    for (xercesc::DOMElement* c = e ? e->getFirstElementChild() : nullptr; c; c = c->getNextElementSibling())
        if (std::u16string(c->getTagName()) == name) out.push_back(c);
    return out;
}

// Runs each export on an exporter and a database opened for that export alone, so two exports in
// one test share only the session and the files on disk. session_ and home_ come from the base
// class.
class SampleExport : public testsupport::ToolkitTest {
protected:
    void SetUp() override {
        // home_ must be usable before the base set-up has run, because the sample is built into it
        // first.
        sample_ = gwsample::build(home_.path());
        ToolkitTest::SetUp();
    }
    // The callback gets references to locals of this method and must not keep them: both objects
    // are gone when run returns.
    void run(const std::function<void(PymExporter&, PymDatabase&)>& what) {
        PymExporter exporter(session_);
        PymDatabase db(PymString(""), PymString(sample_.path.c_str()));
        what(exporter, db);
    }
    std::string toMemory(const std::function<void(PymExporter&, PymDatabase&, PymOutputStream&)>& what) {
        std::string bytes;
        run([&](PymExporter& e, PymDatabase& db) {
            PymOutputStream out(nullptr, 0);
            what(e, db, out);
            // Copied while the stream still lives, since out ends with the callback. A count of
            // 102 gives 100 bytes of document.
            bytes.assign(out.getBuffer(), out.getBufferByteCount() - 2);  // less the two closing zeros
        });
        expectValidPym(bytes);
        return bytes;
    }

    gwsample::Sample sample_;
};

}  // namespace

TEST_F(SampleExport, TheWholeDatabaseIsTheSameInAFileAndInMemoryAndValid) {
    testsupport::TempDir dir;
    std::string file = dir.file("sample.xml");
    // The stream is a temporary that ends with its statement, before readFile opens the file
    // below.
    run([&](PymExporter& e, PymDatabase& db) { e.exportPym(db, PymOutputStream(PymString(file.c_str()))); });
    std::string memory = toMemory([](PymExporter& e, PymDatabase& db, PymOutputStream& out) { e.exportPym(db, out); });
    // Opening a note to export it marks it accessed: the one difference two exports may have.
    std::regex accessed("<lastaccessed>.*?</lastaccessed>");
    // The lazy .*? stops at the nearest closing tag. A greedy match could swallow everything
    // between the first and last such element on a line and hide real differences.
    EXPECT_EQ(std::regex_replace(testsupport::readFile(file), accessed, ""), std::regex_replace(memory, accessed, ""));
    EXPECT_EQ(testsupport::pymDtdErrors(memory), "");

    Parsed xml(memory);
    ASSERT_TRUE(xml.ok()) << xml.error();
    EXPECT_EQ(attributeOf(xml.root(), u"title"), u"Acme Orders");
    std::vector<xercesc::DOMElement*> docs = children(xml.root(), u"document");
    // Fatal on purpose, as the checks below index docs[0] to docs[2].
    ASSERT_EQ(docs.size(), 3u);
    // The order holds a value of every kind the language has for items.
    std::vector<std::u16string> kinds;
    for (xercesc::DOMElement* item : children(docs[0], u"item"))
        kinds.push_back(std::u16string(item->getFirstElementChild()->getTagName()));
    // The message shows the first four characters, narrowed so that a plain stream can print them.
    // The shortest word, text, has exactly four; textlist is reported as "text" too.
    for (const char16_t* kind :
         {u"text", u"textlist", u"number", u"numberlist", u"datetime", u"datetimelist", u"formula", u"itemdata"})
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << std::string(kind, kind + 4);
    xercesc::DOMElement* info = children(docs[0], u"noteinfo").at(0);
    EXPECT_EQ(attributeOf(docs[1], u"parent"), attributeOf(info, u"unid"));
    EXPECT_EQ(attributeOf(docs[1], u"response"), u"true");
    EXPECT_EQ(attributeOf(docs[2], u"form"), u"Declare");
}

// Three ways to ask for a part of the database go through the same checks, then through a block
// picked by the root element's name. A new case needs a row here and, for closer checks, a block
// of its own.
TEST_F(SampleExport, ItsDesignItsViewByNameAndItsAclAreValid) {
    struct Case {
        const char* what;
        std::function<void(PymExporter&, PymDatabase&, PymOutputStream&)> run;
        const char16_t* root;
        // Number of note elements expected directly under the root.
        std::size_t notes;
    } cases[] = {
        {"design", [](PymExporter& e, PymDatabase& db, PymOutputStream& out) { e.exportPym(db, out, 0x7FFEu); },
         u"database", 0},
        {"view by name",
         [](PymExporter& e, PymDatabase& db, PymOutputStream& out) { e.exportPym(db, out, PymString("all")); }, u"view",
         0},
        {"acl",
         [](PymExporter& e, PymDatabase& db, PymOutputStream& out) {
             // The cast gives this argument the type of 0x7FFEu in the design case, so both calls
             // reach the same overload.
             e.exportPym(db, out, static_cast<unsigned int>(kPymExportAclClass));
         },
         u"acl", 0},
    };
    // A failed ASSERT leaves the whole test, so the cases after it do not run. The trace names the
    // case that failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = toMemory(c.run);
        EXPECT_EQ(testsupport::pymDtdErrors(bytes), "");
        Parsed xml(bytes);
        ASSERT_TRUE(xml.ok()) << xml.error();
        EXPECT_EQ(std::u16string(xml.root()->getTagName()), c.root);
        EXPECT_EQ(children(xml.root(), u"note").size(), c.notes);
        if (std::u16string(c.root) == u"database") {
            // Forms are written as forms: their body as rich text, their settings as attributes.
            std::vector<xercesc::DOMElement*> forms = children(xml.root(), u"form");
            ASSERT_EQ(forms.size(), 2u);
            EXPECT_EQ(attributeOf(forms[0], u"name"), u"Order");
            EXPECT_EQ(children(children(forms[0], u"body").at(0), u"richtext").size(), 1u);
            EXPECT_EQ(attributeOf(forms[1], u"name"), u"Declare");
            EXPECT_TRUE(children(forms[1], u"background").empty()) << "no background: none written";
            // What the form element already expresses must not come a second time as plain items.
            // Items with other names are allowed.
            for (xercesc::DOMElement* form : forms)
                for (xercesc::DOMElement* item : children(form, u"item")) {
                    std::u16string name = attributeOf(item, u"name");
                    EXPECT_TRUE(name != u"$Body" && name != u"$TITLE" && name != u"$Fields")
                        << std::string(name.begin(), name.end());
                }
            // Views are written as views, their selection formula as code.
            std::vector<xercesc::DOMElement*> views = children(xml.root(), u"view");
            ASSERT_EQ(views.size(), 2u);
            EXPECT_EQ(attributeOf(views[0], u"name"), u"Orders by Customer");
            std::vector<xercesc::DOMElement*> code = children(views[0], u"code");
            ASSERT_EQ(code.size(), 1u);
            EXPECT_EQ(attributeOf(code[0], u"event"), u"selection");
            // Read from the parsed tree, so it does not matter how the quotes are escaped in the
            // file.
            EXPECT_EQ(textOf(code[0]), u"SELECT Form = \"Order\"");
            EXPECT_EQ(children(views[0], u"column").size(), 3u);
        }
        if (std::u16string(c.root) == u"view") {
            // The case asked for "all", which is this view's alias and not its name, so the lookup
            // has to match aliases as well.
            EXPECT_EQ(attributeOf(xml.root(), u"name"), u"Everything");
            EXPECT_EQ(attributeOf(xml.root(), u"alias"), u"all");
            EXPECT_EQ(attributeOf(xml.root(), u"showinmenu"), u"true");
            EXPECT_EQ(attributeOf(xml.root(), u"unreadmarks"), u"none");
            // A new view selects every document: its default formula is written too.
            std::vector<xercesc::DOMElement*> selection = children(xml.root(), u"code");
            ASSERT_EQ(selection.size(), 1u);
            EXPECT_EQ(attributeOf(selection[0], u"event"), u"selection");
            std::vector<xercesc::DOMElement*> columns = children(xml.root(), u"column");
            // The two columns cover both sources of a value: the first names an item and has no
            // code, the second has a formula and carries it as code for the value event.
            ASSERT_EQ(columns.size(), 2u);
            EXPECT_EQ(attributeOf(columns[0], u"itemname"), u"Subject");
            EXPECT_EQ(attributeOf(children(columns[0], u"columnheader").at(0), u"title"), u"Subject");
            EXPECT_TRUE(children(columns[0], u"code").empty());
            std::vector<xercesc::DOMElement*> value = children(columns[1], u"code");
            ASSERT_EQ(value.size(), 1u);
            EXPECT_EQ(attributeOf(value[0], u"event"), u"value");
            EXPECT_EQ(textOf(value[0]), u"@Created");
            EXPECT_EQ(attributeOf(children(columns[1], u"columnheader").at(0), u"title"), u"Made");
            for (xercesc::DOMElement* item : children(xml.root(), u"item")) {
                std::u16string name = attributeOf(item, u"name");
                EXPECT_TRUE(name != u"$ViewFormat" && name != u"$TITLE" && name != u"$Flags")
                    << std::string(name.begin(), name.end());
            }
        }
        if (std::u16string(c.root) == u"acl") {
            EXPECT_EQ(children(xml.root(), u"role").size(), 2u);
            // The roles are counted exactly, but the entries only have a lower bound, so an ACL
            // with more than five still passes.
            EXPECT_GE(children(xml.root(), u"aclentry").size(), 5u);
        }
    }
}
