// The road of one e-mail profile: the mail client's stand-in shows the form
// for the sample mail, the user (the sample answer file) names the record,
// browses to a folder and accepts, and the profile XML comes out.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/xml/dom.h"
#include "testsupport/engine.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace {

// The mail client's environment: its settings in `dir`, the offscreen platform, the password,
// and the answer file (none: nobody answers).
testsupport::ProcessOptions mailClient(const testsupport::TempDir& dir, std::optional<std::string> answers) {
    testsupport::ProcessOptions o;
    o.env["XDG_CONFIG_HOME"] = dir.file("config");
    o.env["QT_QPA_PLATFORM"] = "offscreen";
    o.env["PVO_UI_ANSWERS"] = std::move(answers);
    o.env["MABRICK_PASSWORD"] = "joepw";
    return o;
}

}  // namespace

TEST(ProfileRoad, AMailIsProfiledBrowsedAndAccepted) {
    testsupport::RecordsEngine engine;
    testsupport::TempDir dir;
    testsupport::ProcessOptions o = mailClient(dir, testsupport::sourceDir() + "/samples/mail/profile-answers.json");
    o.env["TZ"] = "UTC";
    testsupport::ProcessResult r = testsupport::runProcess(
        {testsupport::programPath("mabrickhost"), "--url", engine.endpointUrl(), "--user", "LIBSRV::@%@::JOE",
         "--definition", "21", "--mail", testsupport::sourceDir() + "/samples/mail/sample.eml"},
        o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::size_t eol = r.out.find('\n');
    ASSERT_NE(eol, std::string::npos);
    EXPECT_EQ(r.out.substr(0, eol), "/Records/Finance/Invoices 2003");

    pvo::xml::Document result;
    ASSERT_TRUE(result.loadXML(r.out.substr(eol + 1))) << r.out;
    std::map<std::string, std::string> values;
    for (pvo::xml::Node f = result.selectSingleNode("Fields").firstChild(); f; f = f.nextSibling())
        values[f.getAttribute("FlPlnCmpntAttrDefColNm")] = f.text();
    EXPECT_EQ(values["FlPlnCmpntNm"].rfind("Quarterly report 20", 0), 0u) << values["FlPlnCmpntNm"];
    EXPECT_EQ(values["FlPlnCmpntTtl"], "Quarterly report and minutes");
    EXPECT_EQ(values["Kv_From"], "Ann Archer");
    EXPECT_EQ(values["Kv_Addressees"], "Joe Filer");
    EXPECT_EQ(values["Kv_OtherRecipients"], "Bob Reader");
    EXPECT_EQ(values["Kv_EmailSentDate"], "2003-09-09T10:00:00UTC");
    EXPECT_EQ(values["RecHsID"], "1");
    // The folder's relationship and the user's right were asked for the browsed component.
    EXPECT_EQ(engine.requests("getAllowedTargetList").at(0).param("filePlanViewId"), "5");
    EXPECT_EQ(engine.requests("getEffectiveUserPermissionsList").at(0).param("filePlanComponentID"), "601");
    EXPECT_EQ(engine.openSessions(), 0);
}

TEST(ProfileRoad, AnUnknownRecordTypeIsToldNotShownAsAnEmptyForm) {
    testsupport::RecordsEngine engine;
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("answers.json"),
                           R"([{"dialog": "MessageBox", "expect": "The record type 9999 has no profile form",
                                "press": "OK"}])");
    testsupport::ProcessOptions o = mailClient(dir, dir.file("answers.json"));
    testsupport::ProcessResult r =
        testsupport::runProcess({testsupport::programPath("mabrickhost"), "--url", engine.endpointUrl(), "--user",
                                 "LIBSRV::@%@::JOE", "--definition", "9999"},
                                o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("The record type 9999 has no profile form"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Unknown component definition 9999"), std::string::npos) << r.err;
    EXPECT_EQ(engine.openSessions(), 0);
}

// Offscreen without an answer file nobody can fill in the form: it is refused at once, the
// program fails and logs out.
TEST(ProfileRoad, AFormNobodyCanAnswerIsRefusedAtOnce) {
    testsupport::RecordsEngine engine;
    testsupport::TempDir dir;
    testsupport::ProcessOptions o = mailClient(dir, std::nullopt);
    testsupport::ProcessResult r = testsupport::runProcess(
        {testsupport::programPath("mabrickhost"), "--url", engine.endpointUrl(), "--user", "LIBSRV::@%@::JOE",
         "--definition", "21", "--mail", testsupport::sourceDir() + "/samples/mail/sample.eml"},
        o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot be answered (QT_QPA_PLATFORM=offscreen"), std::string::npos) << r.err;
    EXPECT_EQ(engine.openSessions(), 0);
}
