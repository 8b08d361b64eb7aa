// Image resources, background pictures and the JavaScript of forms, pages and subforms
// through PymImporter over the groupware stand-in: exported, imported into a new database
// and exported again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "testsupport/groupwarefixture.h"
#include "testsupport/zephrinhome.h"
#include "testsupport/toolkitfixture.h"
#include "toolkit/api/pymbody.h"
#include "toolkit/importer/tests/designfixture.h"

namespace {

// Imports design XML into database files and reads them back as text, then checks that text by
// substring, count and regular expression. The importer and exporter are made anew for each call,
// so the only thing that passes from one import to the next is the database file. A test that
// needs a fresh file asks for it to be recreated, and one that studies replacement keeps the file
// between imports. Refused input is checked by its whole message. The mask below is the default
// for exports, and the tests expect pages, subforms and image resources under it too.
constexpr unsigned int kViewsAndForms = ZNOTE_CLASS_VIEW | ZNOTE_CLASS_FORM;
// A 1 x 1 GIF.
const char kGif[] = "<gif>R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAkQBADs=</gif>";

class DesignImages : public testsupport::ToolkitTest {
protected:
    // The text is copied into a string before the stream goes out of scope. Its length comes from
    // strlen, so the buffer has to end in a null character and the text must not hold one.
    std::string exportOf(const char* path, unsigned int noteClass = kViewsAndForms) {
        PymExporter exporter(session_);
        PymDatabase db(PymString(""), PymString(path));
        PymOutputStream out(nullptr, 0);
        exporter.exportPym(db, out, noteClass);
        return std::string(out.getBuffer(), std::strlen(out.getBuffer()));
    }

    // The options must be set before importPym, which does the reading. Nothing is caught here: a
    // PymImportException goes on to the caller, and both failure and EXPECT_THROW depend on that.
    void importInto(const char* path, const std::string& xml, PymImportOptions options) {
        PymImporter importer(session_);
        importer.setImportOptions(options);
        // The stream is given the caller's characters through a const_cast, so xml has to outlive
        // the import, which it does as a reference held for the whole call.
        PymInputStream in(const_cast<char*>(xml.data()), static_cast<std::uint32_t>(xml.size()));
        importer.importPym(in, PymDatabase(PymString(""), PymString(path)));
    }

    // With recreate false the create option stays at its default, which the replacement test
    // relies on to find the earlier resource still in the file.
    static PymImportOptions options(PYMIMPORTOPTION design, bool recreate, bool validating = false) {
        PymImportOptions o;
        if (recreate) o.setCreateDbOption(PYMCREATEDBOPTION_RECREATE);
        o.setDesignOption(design);
        o.setUseValidatingParser(validating);
        return o;
    }

    // Each call recreates bad.hzf, so no case sees what an earlier one saved. Only
    // PymImportException becomes text; any other exception leaves the helper and fails the test.
    std::string failure(const std::string& body, PYMIMPORTOPTION design = PYMIMPORTOPTION_REPLACE) {
        try {
            importInto("bad.hzf", std::string("<database ") + kNs + ">" + body + "</database>", options(design, true));
        } catch (const PymImportException& e) {
            return native(e.getMessage());
        }
        return "no failure";
    }
};

}  // namespace

// An image resource with its tiling and design settings, a form and a page with background
// pictures (bytes and a reference to the resource), and JavaScript on a form, a page and a
// subform: the second export equals the first, universal ids included.
TEST_F(DesignImages, ImageResourcesBackgroundsAndJavaScriptRoundTrip) {
    // The source is built to show what changes on the way: hide='web tamsel' is not in the order
    // the export uses, and the subform has two codes for one event. One background holds bytes and
    // the other a reference, so both ways of giving a picture are covered.
    std::string xml = std::string("<database ") + kNs +
                      "><imageresource name='Logo' alias='lg' comment='Brand' across='3'" +
                      " down='2' colorizegrays='true' hide='web tamsel' imagename='logo.gif'>" + kGif +
                      "<item name='Kept'><text>k</text></item></imageresource><imageresource name='Pinned'"
                      " noreplace='true'>" +
                      kGif +
                      "</imageresource>"
                      "<page name='Welcome'><code event='onLoad'><javascript>alert('page')</javascript></code>"
                      "<background tile='false'><imageref name='Logo'/></background>"
                      "<body><richtext><par>Hello</par></richtext></body></page>"
                      "<subform name='Address'><code event='jsheader'><javascript>first()</javascript></code>"
                      "<code event='jsheader'><javascript>second()</javascript></code>"
                      "<body><richtext><par>Street</par></richtext></body></subform>"
                      "<form name='Order'><code event='onSubmit'><javascript>check()</javascript></code>"
                      "<background>" +
                      kGif + "</background><body><richtext><par>Customer</par></richtext></body></form></database>";
    importInto("a.hzf", xml, options(PYMIMPORTOPTION_REPLACE, true));
    // Capture starts after the import, so only what the exporter writes to the error stream is
    // judged.
    testing::internal::CaptureStderr();
    std::string first = exportOf("a.hzf");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the exporter reports no failed check";
    // The "imageref" entry shows that the page's background is still a reference and was not
    // turned into a copy of the picture.
    for (const char* wanted : {"<imageresource name='Logo' alias='lg'", "across='3'", "down='2'",
                               "colorizegrays='true'", "imagename='logo.gif'", "'Kept'", "alert('page')", "check()",
                               "second()", "<imageref name='Logo'", "R0lGODlhAQABAIAAAAAAAP///"})
        EXPECT_NE(first.find(wanted), std::string::npos) << wanted << "\n" << first;
    EXPECT_EQ(first.find("first()"), std::string::npos) << "a later code for the same event replaces the text";
    std::smatch hide;
    // An ASSERT, because the group read next exists only after a match. The source wrote 'web
    // tamsel'; the export puts the words in its own order.
    ASSERT_TRUE(std::regex_search(first, hide, std::regex("<imageresource [^>]* hide='([^']*)'"))) << first;
    EXPECT_EQ(hide[1], "tamsel web");
    // A new resource is closed to design refresh only when the file says so.
    EXPECT_FALSE(std::regex_search(first, std::regex("<imageresource name='Logo'[^>]* noreplace="))) << first;
    EXPECT_TRUE(std::regex_search(first, std::regex("<imageresource name='Pinned'[^>]* noreplace='true'"))) << first;
    // The picture of the form's background, not only the one of the resource.
    EXPECT_GE(count(first, "R0lGODlhAQABAIAAAAAAAP///"), 2u) << first;

    // The only import here with the validating parser on, so the exporter's text must also be
    // valid, not just readable.
    importInto("b.hzf", first, options(PYMIMPORTOPTION_REPLACE, true, true));
    EXPECT_EQ(comparable(exportOf("b.hzf")), comparable(first));
}

// An old resource of the name is deleted whichever the design option; "create" gives the
// new one a universal id of its own, and "ignore" reads nothing at all.
TEST_F(DesignImages, AnImageResourceReplacesTheOldOneOfItsName) {
    // The across value marks which resource is in the file: 2 is the old one, and the later
    // attempts to overwrite it use other values.
    std::string xml = std::string("<database ") + kNs + "><imageresource name='Logo' across='2'>" + kGif +
                      "</imageresource></database>";
    importInto("a.hzf", xml, options(PYMIMPORTOPTION_REPLACE, true));
    std::string before = exportOf("a.hzf");
    std::smatch unid;
    // Only white space may stand between the resource's tag and its "noteinfo", so the id is that
    // of the resource and not of another design element.
    ASSERT_TRUE(std::regex_search(before, unid, std::regex("<imageresource[^>]*>\\s*<noteinfo[^>]* unid='([^']*)'")))
        << before;
    const std::string oldUnid = unid[1];

    // The imported text still carries the old id in its "noteinfo", so an importer that took the
    // id from there would fail the search below.
    importInto("a.hzf", before, options(PYMIMPORTOPTION_CREATE, false));
    std::string created = exportOf("a.hzf");
    EXPECT_EQ(count(created, "<imageresource "), 1u) << created;
    EXPECT_EQ(created.find(oldUnid), std::string::npos) << "create makes a new universal id";

    // The second resource has no name, which is an error when it is read. That no exception comes,
    // and that across is still 2 and not 5, shows that both elements were passed over.
    importInto("a.hzf",
               std::string("<database ") + kNs + "><imageresource name='Logo' across='5'>" + kGif +
                   "</imageresource><imageresource/></database>",
               options(PYMIMPORTOPTION_IGNORE, false));
    std::string ignored = exportOf("a.hzf");
    EXPECT_EQ(count(ignored, "<imageresource "), 1u);
    EXPECT_NE(ignored.find("across='2'"), std::string::npos) << ignored;

    // A new one that fails its checks leaves the old one.
    for (const char* bad : {"across='many'", "hide='nowhere'"}) {
        SCOPED_TRACE(bad);
        // The name and picture are good and only one attribute is wrong, so the failure comes from
        // that check. The old resource survives only if the checks run before it is deleted.
        EXPECT_THROW(importInto("a.hzf",
                                std::string("<database ") + kNs + "><imageresource name='Logo' " + bad + ">" + kGif +
                                    "</imageresource></database>",
                                options(PYMIMPORTOPTION_REPLACE, false)),
                     PymImportException);
        std::string kept = exportOf("a.hzf");
        EXPECT_EQ(count(kept, "<imageresource "), 1u);
        EXPECT_NE(kept.find("across='2'"), std::string::npos) << kept;
    }
}

TEST_F(DesignImages, MalformedImageResourcesAndBackgroundsFailWithTheirMessages) {
    // A std::string, so that the literals in the table can be joined to it with +, which two
    // character pointers do not allow.
    const std::string gif = kGif;
    // The bodies stand directly under the database element. Some are wrong only in their place:
    // 'onLoad' works on a page but not on a subform. The picture "R0lG" is four base64 characters,
    // hence three bytes, too few for a GIF header, so the picture stays null and the background is
    // refused.
    struct Case {
        std::string body;
        const char* message;
    } cases[] = {
        {"<imageresource>" + gif + "</imageresource>", "<imageresource> must have name attribute"},
        {"<imageresource name='L' size='1'>" + gif + "</imageresource>", "Unknown <imageresource> attribute: size"},
        {"<imageresource name='L'><noteinfo/><updatedby><name>A</name></updatedby></imageresource>",
         "<imageresource> must contain <gif> or <jpeg> element"},
        {"<imageresource name='L'><imageref name='X'/></imageresource>",
         "Unknown <imageresource> child element: <imageref>"},
        {"<imageresource name='L' hide='web print'>" + gif + "</imageresource>",
         "Unknown <imageresource> attribute value: hide='web print'"},
        {"<form name='F'><background><par/></background><body><richtext/></body></form>",
         "Unexpected <background> child element: par"},
        {"<page name='P'><background><gif>R0lG</gif></background><body><richtext/></body></page>",
         "<gif>, <jpeg>, or <imageref> was not created properly in <background> from <page>"},
        {"<subform name='S'><code event='onLoad'><javascript>x()</javascript></code><body><richtext/></body>"
         "</subform>",
         "<code> event='onLoad' attribute cannot be used with <javascript> elements in <subform> elements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The whole message has to match, so a case also fails if a different check is reached
        // first.
        EXPECT_EQ(failure(c.body), c.message);
    }
    // This message gives only the number, without the element or attribute it came from. A
    // negative count is refused in the same words as one that is too large.
    EXPECT_EQ(failure("<imageresource name='L' across='-3'>" + gif + "</imageresource>"),
              "Number value is invalid or too large: -3");
}
