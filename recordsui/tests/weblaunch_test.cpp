// The web-client launcher: the login form it builds, the one-shot page, and
// the whole road through a headless browser to the records engine.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/com/hresult.h"
#include "platform/win32/debugout.h"
#include "recordsui/fileplanlogic.h"
#include "recordsui/quessel.h"
#include "testsupport/browser.h"
#include "testsupport/engine.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

using namespace quessel;

namespace {

// Follows a login post to the records web client from its text to a real page load. The WebPost
// tests call the builders directly and compare the form body and the page that submits it. The
// ShowHtml tests go through Pvo_ShowHtml, which starts the program named in PVO_BROWSER: a missing
// one, one that fails, a probe that records what it is served, and a headless browser that posts
// to a records engine. That variable belongs to the whole process, so each of these tests sets it
// before the call and clears it afterwards.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The part of the body that is the same for every call: eleven complete fields, then the name of
// the twelfth, whose value is the query for the ids. Its commas and semicolons are not escaped,
// unlike the values that follow.
const std::string kFixed =
    "hiddenOutputFields=Kv_FlPlnCmpnt.FlPlnCmpntID,FullPath,Kv_FlPlnCmpnt.FlPlnCmpntNm&componentDefinitionID=0"
    "&hiddenSortFields=Kv_FlPlnCmpnt.FlPlnCmpntID;asc&outputType=ResultList&blockSize=40&blockStart=0&queryID=0"
    "&queryType=1&direction=0&componentID=0&FlPlnCmpntDefID=0&hiddenQueryFields=";

}  // namespace

TEST(WebPost, AddressHeadersAndBody) {
    struct Case {
        std::string base;
        std::vector<std::int32_t> ids;
        std::string address, query;
    };
    // A slash at the end of the base address is not doubled, and an empty base leaves just the
    // page's path. Several ids are joined with OR, and a negative id keeps its sign.
    const Case cases[] = {
        {"http://rm/web", {17}, "http://rm/web/pvoViewRecordlogin.do", "Kv_FlPlnCmpnt.FlPlnCmpntID%20%3D%2017"},
        {"http://rm/web/",
         {1, -2, 3},
         "http://rm/web/pvoViewRecordlogin.do",
         "Kv_FlPlnCmpnt.FlPlnCmpntID%20%3D%201%20OR%20Kv_FlPlnCmpnt.FlPlnCmpntID%20%3D%20-2"
         "%20OR%20Kv_FlPlnCmpnt.FlPlnCmpntID%20%3D%203"},
        {"", {5}, "/pvoViewRecordlogin.do", "Kv_FlPlnCmpnt.FlPlnCmpntID%20%3D%205"},
    };
    for (const Case& c : cases) {
        WebPost p = buildWebPost(c.base, c.ids, "LIBSRV::@%@::JOE", "{a};b", "pw", "QMTDB", "LIBSRV", "en-GB");
        EXPECT_EQ(p.address, c.address);
        EXPECT_EQ(p.headers, "Content-Type: application/x-www-form-urlencoded\nCache-Control: no-cache");
        // The query and the login values are escaped differently: the hyphen of -2 stays bare in
        // the query, while "en-GB" becomes "en%2DGB".
        EXPECT_EQ(p.body, kFixed + c.query +
                              "&userName=LIBSRV%3A%3A%40%25%40%3A%3AJOE&groups=%7Ba%7D%3Bb&password=pw"
                              "&database=QMTDB&host=LIBSRV&lang=en%2DGB");
    }
}

TEST(WebPost, APasswordWithFormCharactersComesBackWholeAndAloneInItsField) {
    const std::string password = "a&b+c=d%e f";
    WebPost p = buildWebPost("http://rm", {1}, "", "", password, "", "", "");
    // Unescaped, the & would end the field and the + would be read as a space. The space itself
    // becomes +, whereas the query writes it as %20.
    EXPECT_TRUE(has(p.body, "&password=a%26b%2Bc%3Dd%25e+f&database=&host=&lang=")) << p.body;
    auto fields = formFields(p.body);
    // Eleven fixed fields and the seven listed below make 18. The count must hold before the loop
    // reads from index 11 on.
    ASSERT_EQ(fields.size(), 18u);
    const std::pair<std::string, std::string> expected[] = {{"hiddenQueryFields", "Kv_FlPlnCmpnt.FlPlnCmpntID = 1"},
                                                            {"userName", ""},
                                                            {"groups", ""},
                                                            {"password", password},
                                                            {"database", ""},
                                                            {"host", ""},
                                                            {"lang", ""}};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(fields[11 + i], expected[i]);
    EXPECT_EQ(formEncode(""), "");
    // The first two bytes are one UTF-8 letter, so this also covers bytes outside ASCII.
    EXPECT_EQ(formDecode(formEncode("\xC3\xA9-:;@{}%")), "\xC3\xA9-:;@{}%");
}

TEST(WebPost, ThePageCarriesTheFieldsEscapedAndPostsThemOnLoad) {
    // The address, user name and password each hold characters that would end an attribute or open
    // a tag if they reached the page unescaped.
    WebPost p = buildWebPost("http://rm/a\"b", {1}, "<joe>", "", "x\"&y", "", "", "");
    std::string page = autoPostPage(p);
    EXPECT_TRUE(has(page, "action=\"http://rm/a&quot;b/pvoViewRecordlogin.do\"")) << page;
    EXPECT_TRUE(has(page, "name=\"password\" value=\"x&quot;&amp;y\"")) << page;
    EXPECT_TRUE(has(page, "name=\"userName\" value=\"&lt;joe&gt;\"")) << page;
    EXPECT_TRUE(has(page, "method=\"post\"")) << page;
    EXPECT_TRUE(has(page, "onload=\"document.forms[0].submit()\"")) << page;
}

TEST(ShowHtml, RefusesMissingArguments) {
    const std::int32_t ids[] = {1};
    ::setenv("PVO_BROWSER", "/nonexistent/browser", 1);
    // PVO_BROWSER names no existing program, so a call that got as far as the launch would return
    // E_FAIL. E_INVALIDARG therefore shows that the arguments were checked first.
    EXPECT_EQ(Pvo_ShowHtml(nullptr, 1, ids, "", "", "", "", "", ""), E_INVALIDARG);
    EXPECT_EQ(Pvo_ShowHtml("http://rm", 0, ids, "", "", "", "", "", ""), E_INVALIDARG);
    EXPECT_EQ(Pvo_ShowHtml("http://rm", -1, ids, "", "", "", "", "", ""), E_INVALIDARG);
    EXPECT_EQ(Pvo_ShowHtml("http://rm", 1, nullptr, "", "", "", "", "", ""), E_INVALIDARG);
    ::unsetenv("PVO_BROWSER");
}

TEST(ShowHtml, ReportsABrowserThatCannotStartOrFails) {
    const std::int32_t ids[] = {1};
    // The first program cannot be started at all; the second starts and exits with a failure code.
    // Both must give the same result.
    for (const char* browser : {"/nonexistent/browser", "false"}) {
        ::setenv("PVO_BROWSER", browser, 1);
        pvo::win32::DebugCapture debug;
        EXPECT_EQ(Pvo_ShowHtml("http://rm", 1, ids, "u", "", "Secret-77", "", "", ""), E_FAIL) << browser;
        EXPECT_TRUE(has(debug.text(), "was not opened")) << debug.text();
        // The debug text reports the failure but must not contain the password.
        EXPECT_FALSE(has(debug.text(), "Secret")) << debug.text();
    }
    ::unsetenv("PVO_BROWSER");
}

TEST(ShowHtml, ServesThePageOnceAtItsPathWithoutStoring) {
    testsupport::TempDir dir;
    const std::string out = dir.file("probe.txt");
    ::setenv("PROBE_OUT", out.c_str(), 1);
    ::setenv("PVO_BROWSER", testsupport::helperPath("oneshotprobe").c_str(), 1);
    const std::int32_t ids[] = {1001, 601};
    // The call can return before the probe has finished, so the test waits for the probe's file.
    // The probe renames that file into place only once it is fully written.
    ASSERT_EQ(Pvo_ShowHtml("http://rm/web", 2, ids, "joe", "", "s&cret=%+ x", "QMTDB", "", "en"), 0);
    ::unsetenv("PVO_BROWSER");
    ASSERT_TRUE(testsupport::waitForFile(out, std::chrono::seconds(30)));
    const std::string report = testsupport::readFile(out);
    const size_t page = report.find("== page\n"), again = report.find("== again\n");
    ASSERT_NE(page, std::string::npos);
    ASSERT_NE(again, std::string::npos);
    // The probe asks for a wrong path first, then the page, then the page again, and marks each
    // part. The wrong request must get a 404 without using up the one time the page is served.
    const std::string wrong = report.substr(0, page), served = report.substr(page, again - page),
                      second = report.substr(again);
    EXPECT_TRUE(has(wrong, "HTTP/1.1 404")) << wrong;
    EXPECT_TRUE(has(served, "HTTP/1.1 200")) << served;
    EXPECT_TRUE(has(served, "Cache-Control: no-store")) << served;
    EXPECT_TRUE(has(served, "action=\"http://rm/web/pvoViewRecordlogin.do\"")) << served;
    // Inside the attribute only the & needs escaping; =, % and + stay, because the browser encodes
    // the form when it submits it.
    EXPECT_TRUE(has(served, "name=\"password\" value=\"s&amp;cret=%+ x\"")) << served;
    EXPECT_TRUE(has(second, "failed:")) << second;  // one request only: the server is gone
}

// The whole road: a headless browser opens the page, which posts the login
// form to the records engine; the engine's result list shows the components.
TEST(ShowHtml, HeadlessBrowserPostsToTheRecordsWebClient) {
    // Without a browser the test is skipped, not failed.
    if (!testsupport::HeadlessBrowser::available()) GTEST_SKIP() << "no chromium";
    testsupport::RecordsEngine engine;
    testsupport::TempDir dir;
    testsupport::HeadlessBrowser browser(dir);
    ::setenv("PVO_BROWSER", browser.command().c_str(), 1);
    const std::int32_t ids[] = {1001, 601, 501};
    const std::int32_t rc =
        Pvo_ShowHtml(engine.baseUrl().c_str(), 3, ids, "LIBSRV::@%@::JOE", "", "joepw", "QMTDB", "", "en");
    ::unsetenv("PVO_BROWSER");
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(browser.waitForDom(std::chrono::seconds(120))) << browser.errors();
    const std::string dom = browser.dom();
    EXPECT_TRUE(has(dom, "Records web client: result list")) << dom;
    // All three ids must be found, which shows that the joined query survived the page, the
    // browser's own encoding and the post.
    EXPECT_TRUE(has(dom, "3 of 3 components")) << dom;
    for (const char* row : {"<td>1001</td>", "<td>601</td>", "<td>501</td>", "Invoice 17"})
        EXPECT_TRUE(has(dom, row)) << row << "\n" << dom;
}
