// Opening records in the records web client under the user's integration identity.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "repository/oxbyrecords.h"
#include "repository/tests/kintreltest.h"
#include "testsupport/browser.h"
#include "testsupport/process.h"
#include "testsupport/tracelog.h"

using kintreltest::connect;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// PVO_BROWSER for the length of one test.
struct BrowserCommand {
    // The variable is unset at the end rather than put back to an earlier value, so two of these
    // must not overlap within a test.
    explicit BrowserCommand(const std::string& command) { ::setenv("PVO_BROWSER", command.c_str(), 1); }
    ~BrowserCommand() { ::unsetenv("PVO_BROWSER"); }
};

class ShowRecordsTest : public kintreltest::EngineTest {
protected:
    // The address is taken from the running engine, so the configuration has to be written here
    // and not once as a constant.
    void SetUp() override {
        engine_->reset();
        configure(kintreltest::engineConfig(engine_->baseUrl()));
    }
};

}  // namespace

TEST_F(ShowRecordsTest, RefusesBadArgumentsSilentlyAndPassesAnEmptyListOn) {
    BrowserCommand browser("/nonexistent/browser");
    auto joe = connect("JOE");
    std::int32_t ids[] = {1001};
    testsupport::TraceLog trace;
    // These refusals return -1 without a trace line naming the function, unlike the failures in
    // the tests below.
    EXPECT_EQ(OxbyshowRecords(joe.get(), -1, ids), -1);
    EXPECT_EQ(OxbyshowRecords(joe.get(), 1, nullptr), -1);
    EXPECT_FALSE(has(trace.text(), "OxbyshowRecords")) << trace.text();
    // Nothing to show is no failure, even with no browser to show it in.
    EXPECT_EQ(OxbyshowRecords(joe.get(), 0, ids), 0);
    EXPECT_FALSE(has(trace.text(), "[!ERR!]")) << trace.text();
}

TEST_F(ShowRecordsTest, ABrowserThatCannotStartIsAFailure) {
    BrowserCommand browser("/nonexistent/browser");
    auto joe = connect("JOE");
    std::int32_t ids[] = {1001};
    testsupport::TraceLog trace;
    // The call itself reports the failed start, so it has to learn whether the command could be
    // run before it returns.
    EXPECT_EQ(OxbyshowRecords(joe.get(), 1, ids), -1);
    EXPECT_TRUE(has(trace.text(), "OxbyshowRecords(), Failed to show the records in the web client")) << trace.text();
}

// A plain TEST, because the fixture's SetUp would store the configuration item that must be absent
// here. The key file, the repository and the emptied cache are therefore arranged by hand; a
// configuration cached by an earlier test could otherwise be found.
TEST(ShowRecordsNoConfig, WithoutTheConfigurationItemNothingIsOpened) {
    kintreltest::keyFile();
    testsupport::TestRepository repo;
    kintrel::cfgInfoCache().Reset();
    BrowserCommand browser("/nonexistent/browser");
    auto joe = connect("JOE");
    std::int32_t ids[] = {1001};
    testsupport::TraceLog trace;
    EXPECT_EQ(OxbyshowRecords(joe.get(), 1, ids), -1);
    EXPECT_TRUE(has(trace.text(), "OxbyshowRecords(), Failed at GetOxbycfgInfo")) << trace.text();
}

// The page the browser is given logs in as the host with the user's integration name and groups.
TEST_F(ShowRecordsTest, ThePageCarriesTheIntegrationIdentityAndTheHostLogin) {
    testsupport::TempDir dir;
    const std::string out = dir.file("probe.txt");
    ::setenv("PROBE_OUT", out.c_str(), 1);
    BrowserCommand browser(testsupport::helperPath("oneshotprobe"));
    auto joe = connect("JOE");
    std::int32_t ids[] = {1001, 601};
    ASSERT_EQ(OxbyshowRecords(joe.get(), 2, ids), 0);
    // The browser command is a process of its own that writes its report to PROBE_OUT, so the file
    // is waited for, up to 30 seconds.
    ASSERT_TRUE(testsupport::waitForFile(out, std::chrono::seconds(30)));
    ::unsetenv("PROBE_OUT");
    const std::string report = testsupport::readFile(out);
    // The group list is XML inside an HTML attribute, so its own markup is escaped once more and
    // <List> becomes &lt;List&gt;. The two ids are joined with OR into one condition.
    for (const char* field :
         {"name=\"userName\" value=\"LIBSRV::@%@::JOE\"",
          "name=\"groups\" value=\"&lt;List&gt;&lt;Item XtGrpID=&quot;LIBSRV::@%@::G1&quot;/&gt;&lt;Item "
          "XtGrpID=&quot;LIBSRV::@%@::G2&quot;/&gt;&lt;/List&gt;\"",
          "name=\"password\" value=\"hostpw1\"", "name=\"database\" value=\"QMTDB\"", "name=\"host\" value=\"LIBSRV\"",
          "Kv_FlPlnCmpnt.FlPlnCmpntID = 1001 OR Kv_FlPlnCmpnt.FlPlnCmpntID = 601"})
        EXPECT_TRUE(has(report, field)) << field << "\n" << report;
    // The page name is appended straight to the base address, with no separator added.
    EXPECT_TRUE(has(report, "action=\"" + engine_->baseUrl() + "pvoViewRecordlogin.do\"")) << report;
}

// The whole road: the records web client lists what the user may see.
TEST_F(ShowRecordsTest, HeadlessBrowserReachesTheWebClientAsTheUser) {
    if (!testsupport::HeadlessBrowser::available()) GTEST_SKIP() << "no chromium";
    testsupport::TempDir dir;
    testsupport::HeadlessBrowser chromium(dir);
    // Declared after chromium, so the variable is unset before the browser object and its folder
    // are destroyed.
    BrowserCommand browser(chromium.command());
    auto joe = connect("JOE");
    std::int32_t ids[] = {1001, 601};
    ASSERT_EQ(OxbyshowRecords(joe.get(), 2, ids), 0);
    ASSERT_TRUE(chromium.waitForDom(std::chrono::seconds(120))) << chromium.errors();
    const std::string dom = chromium.dom();
    EXPECT_TRUE(has(dom, "Records web client: result list")) << dom;
    // Both ids must come back as rows, the folder 601 as well as the record 1001.
    for (const char* row : {"<td>1001</td>", "<td>601</td>", "Invoice 17"})
        EXPECT_TRUE(has(dom, row)) << row << "\n" << dom;
}
