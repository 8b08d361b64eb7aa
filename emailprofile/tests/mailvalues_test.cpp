// The mail's values in the component structure: mail items read from RFC 822
// files, the field mapping file, and the rules for received and sent mail.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "emailprofile/mailvalues.h"
#include "emailprofile/utils.h"
#include "platform/xml/dom.h"
#include "testsupport/engine.h"
#include "testsupport/tempdir.h"

namespace {

using mabrick::FieldMapping;

// The Received time is 48 seconds later than the Date header, so a test can tell the time of
// receipt from the time of sending. One addressee has a display name and the other is a bare
// address. The "&" in the subject checks that text reaches the XML structure intact.
const char* kReceived =
    "Received: from mx.example.org by mail.example.org; Tue, 09 Sep 2003 10:12:00 +0200\n"
    "From: Ann Lee <ann@example.org>\n"
    "To: Joe User <joe@example.org>, bob@example.org\n"
    "Cc: Eve <eve@example.net>\n"
    "Subject: Invoice 17 & more\n"
    "Date: Tue, 09 Sep 2003 10:11:12 +0200\n"
    "\n"
    "Body.\n";

// The To header is an RFC 822 group, "Team", with two members, so the mail names four addresses
// but has three recipients. It has no Received header, which exercises the fallback for the time
// of receipt.
const char* kToAList =
    "From: Joe User <joe@example.org>\n"
    "To: Team: Ann Lee <ann@example.org>, bob@example.org;\n"
    "Cc: Eve <eve@example.net>\n"
    "Bcc: audit@example.org\n"
    "Subject: Minutes\n"
    "Date: Tue, 09 Sep 2003 10:11:12 +0200\n"
    "\n"
    "Body.\n";

// A structure with the mapped columns and one other, the addressees preset as a default would.
const char* kStructure =
    "<Fields><Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntNm\">keep</Field>"
    "<Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">old subject</Field>"
    "<Field FlPlnCmpntAttrDefColNm=\"Kv_From\"/>"
    "<Field FlPlnCmpntAttrDefColNm=\"Kv_Addressees\">Preset &lt;p@example.org&gt;</Field>"
    "<Field FlPlnCmpntAttrDefColNm=\"Kv_OtherRecipients\"/>"
    "<Field FlPlnCmpntAttrDefColNm=\"Kv_EmailSentDate\"/>"
    "<Field FlPlnCmpntAttrDefColNm=\"Kv_EmailReceivedDate\">default date</Field></Fields>";

// Flattens the structure to column and text. The tests read the map with operator[], so a column
// missing from the structure looks the same as an empty one. If a column came twice, the later
// field would win.
std::map<std::string, std::string> values(const pvo::xml::Document& doc) {
    std::map<std::string, std::string> out;
    pvo::xml::Node fields = doc.selectSingleNode("Fields");
    for (pvo::xml::Node f = fields.firstChild(); f; f = f.nextSibling())
        out[f.getAttribute("FlPlnCmpntAttrDefColNm")] = f.text();
    return out;
}

class MabrickMail : public ::testing::Test {
protected:
    // The expected texts are local times, so the zone is pinned. "10:11:12 +0200" is Berlin summer
    // time and prints with the same hour.
    void SetUp() override { ::setenv("TZ", "Europe/Berlin", 1); }
    void TearDown() override { ::unsetenv("TZ"); }

    // Each call overwrites the same mail.eml, so a test that needs two mails loads them one after
    // the other and works on the returned items, not on the file.
    std::shared_ptr<mabrick::StoredMailItem> mail(const char* text) {
        testsupport::writeFile(dir.file("mail.eml"), text);
        return mabrick::loadMailFile(dir.file("mail.eml"), "Joe User", "joe@example.org");
    }
    // EXPECT is used here because gtest's ASSERT macros return void and do not compile in a
    // function that returns a value. A parse failure therefore marks the test failed but still
    // hands back the document.
    pvo::xml::Document structure(const std::string& xml = kStructure) {
        pvo::xml::Document doc;
        EXPECT_TRUE(doc.loadXML(xml));
        return doc;
    }

    testsupport::TempDir dir;
    const std::time_t now = 1700000000;  // 2023-11-14T23:13:20 in Berlin
};

TEST_F(MabrickMail, AMailFileAsTheMailItem) {
    auto m = mail(kToAList);
    EXPECT_EQ(m->SenderName(), "Joe User");
    // The group shows up here by its name alone. Its members are reached only through the address
    // entry of the first recipient, checked below.
    EXPECT_EQ(m->To(), "Team");
    EXPECT_EQ(m->CC(), "Eve");
    EXPECT_EQ(m->BCC(), "audit@example.org");
    // The group counts as one recipient: Team, Eve and the Bcc address make three. This is an
    // ASSERT because the lines below index into the list.
    ASSERT_EQ(m->Recipients().size(), 3u);
    auto list = m->Recipients()[0];
    EXPECT_EQ(list->Type(), 1);
    ASSERT_NE(list->GetAddressEntry()->Members(), nullptr);
    ASSERT_EQ(list->GetAddressEntry()->Members()->size(), 2u);
    EXPECT_EQ(list->GetAddressEntry()->Members()->at(1)->Address(), "bob@example.org");
    // The recipients come in the order To, Cc, Bcc; type 1 stands for To and type 3 for Bcc.
    EXPECT_EQ(m->Recipients()[2]->Type(), 3);
    // The zone text is appended as given and converts nothing: Berlin is on summer time on this
    // date, yet "CET" follows the local time, just as "X" does below.
    EXPECT_EQ(mabrick::DateTimeText(m->SentOn(), "CET"), "2003-09-09T10:11:12CET");
    EXPECT_EQ(m->ReceivedTime(), m->SentOn());  // no Received header

    EXPECT_EQ(mabrick::DateTimeText(mail(kReceived)->ReceivedTime(), "X"), "2003-09-09T10:12:00X");
    // A file that is not there is reported by an exception, not by a null item, so callers need a
    // handler rather than a null check.
    EXPECT_THROW(mabrick::loadMailFile(dir.file("missing.eml"), "", ""), std::runtime_error);
}

TEST_F(MabrickMail, AReceivedMailInTheEnginesStructure) {
    // The e-mail record type's structure as the engine gives it, through the proxy classes.
    testsupport::TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // The engine has to run before the endpoint setting is written, since the setting carries the
    // address it listens on.
    testsupport::RecordsEngine engine;
    tolvane::registerClasses();
    ASSERT_TRUE(tolvane::writeEndpointSetting(engine.endpointUrl()));
    std::shared_ptr<tolvane::_clsLoginManager> login;
    ASSERT_EQ(tolvane::createInstance(tolvane::kLoginManagerClsid, tolvane::kLoginManagerIid, login), S_OK);
    std::string session, xml;
    // The login yields a session, and GetControllerKey trades that for the key the structure call
    // needs. Each step is an ASSERT because the next one uses its result.
    ASSERT_EQ(login->integrationLogin("administrator", "adminpw", "QMTDB", "", "", session), S_OK);
    mabrick::ControllerKeys keys;
    auto fpc = mabrick::NewController<tolvane::_clsFilePlanComponentController>(
        tolvane::kFilePlanComponentControllerClsid, tolvane::kFilePlanComponentControllerIid);
    ASSERT_EQ(fpc->getFilePlanComponentStructure(
                  mabrick::GetControllerKey(session, mabrick::FILE_PLAN_COMPONENT_CONTROLLER_EJB, *fpc, keys),
                  tolvane::Variant::i4(21), xml),
              S_OK);
    pvo::xml::Document doc = structure(xml);
    // The first flag says whether the mail is being sent, the second whether the profile is for an
    // attachment. Both are false for a received mail.
    mabrick::SetMailValues(doc, *mail(kReceived), false, false, "CET", FieldMapping(), now);
    auto v = values(doc);
    EXPECT_EQ(v["Kv_From"], "Ann Lee");
    // A received mail is written with display names only, and with the address where there is no
    // name. Compare the "name <address>" form of a mail being sent.
    EXPECT_EQ(v["Kv_Addressees"], "Joe User; bob@example.org");
    EXPECT_EQ(v["Kv_OtherRecipients"], "Eve");
    EXPECT_EQ(v["FlPlnCmpntTtl"], "Invoice 17 & more");
    EXPECT_EQ(v["Kv_EmailSentDate"], "2003-09-09T10:11:12CET");
    EXPECT_EQ(v["Kv_EmailReceivedDate"], "2003-09-09T10:12:00CET");
    // The subject goes to the title column; the component's name column is left as the engine
    // delivered it.
    EXPECT_EQ(v["FlPlnCmpntNm"], "");
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(MabrickMail, AMailBeingSentTakesTheRecipientsAndTheMoment) {
    pvo::xml::Document doc = structure();
    mabrick::SetMailValues(doc, *mail(kToAList), true, false, "CET", FieldMapping(), now);
    auto v = values(doc);
    EXPECT_EQ(v["Kv_From"], "Joe User <joe@example.org>");
    // The list's members, not its name.
    EXPECT_EQ(v["Kv_Addressees"], "Ann Lee <ann@example.org>; bob@example.org <bob@example.org>");
    // Cc and Bcc recipients share this one column, in that order. The preset addressee is gone
    // from the column above because the To line was not empty.
    EXPECT_EQ(v["Kv_OtherRecipients"], "Eve <eve@example.net>; audit@example.org <audit@example.org>");
    // The moment passed in is used, not the Date header of 2003: 1700000000 is 22:13:20 UTC, one
    // hour later in Berlin in winter.
    EXPECT_EQ(v["Kv_EmailSentDate"], "2023-11-14T23:13:20CET");
    // A mail being sent has no time of receipt yet, so a default already in the structure
    // survives.
    EXPECT_EQ(v["Kv_EmailReceivedDate"], "default date");
    EXPECT_EQ(v["FlPlnCmpntNm"], "keep");

    // With an empty To the walk adds to the preset value; a received mail keeps it.
    auto noTo = mail("From: a@example.org\nCc: c@example.org\nSubject:\n\nx\n");
    pvo::xml::Document sent = structure();
    mabrick::SetMailValues(sent, *noTo, true, false, "CET", FieldMapping(), now);
    EXPECT_EQ(values(sent)["Kv_Addressees"], "Preset <p@example.org>");
    // An empty Subject header is a readable value and replaces "old subject". A subject that
    // cannot be read leaves the old text, as the next test shows.
    EXPECT_EQ(values(sent)["FlPlnCmpntTtl"], "");
    pvo::xml::Document got = structure();
    mabrick::SetMailValues(got, *noTo, false, false, "CET", FieldMapping(), now);
    EXPECT_EQ(values(got)["Kv_Addressees"], "Preset <p@example.org>");
    EXPECT_EQ(values(got)["Kv_OtherRecipients"], "c@example.org");
}

TEST_F(MabrickMail, AnAttachmentsProfileAndUnreadableValues) {
    pvo::xml::Document doc = structure();
    mabrick::SetMailValues(doc, *mail(kReceived), false, true, "CET", FieldMapping(), now);
    // With the attachment flag set nothing is written, so the document must serialise exactly like
    // a fresh one.
    EXPECT_EQ(doc.xml(), structure().xml());

    // What cannot be read is left out; the rest is written.
    auto m = mail(kToAList);
    // Resetting the optional stands for a property that cannot be read, which is different from
    // one that is empty.
    m->subject.reset();
    // The address entry is handed out through its interface, so the cast is needed to reach the
    // stored fields. The member is shared with the mail item, and the reset below changes what
    // SetMailValues sees.
    auto member =
        std::dynamic_pointer_cast<mabrick::StoredAddressEntry>(m->recipients[0]->GetAddressEntry()->Members()->at(0));
    member->address.reset();
    pvo::xml::Document partial = structure();
    mabrick::SetMailValues(partial, *m, true, false, "CET", FieldMapping(), now);
    auto v = values(partial);
    EXPECT_EQ(v["FlPlnCmpntTtl"], "old subject");
    // The member without an address is dropped whole, not written by name alone, and the walk goes
    // on to the next one.
    EXPECT_EQ(v["Kv_Addressees"], "bob@example.org <bob@example.org>");
    EXPECT_EQ(v["Kv_From"], "Joe User <joe@example.org>");
}

TEST_F(MabrickMail, TheFieldMappingFile) {
    // Without a mapping file each member keeps its built-in column name.
    FieldMapping none = mabrick::ReadFieldMapping(dir.path());
    EXPECT_EQ(none.from, "Kv_From");
    EXPECT_EQ(none.subject, "FlPlnCmpntTtl");

    // An attribute that is absent keeps the built-in column, while one that is present but empty
    // replaces it with "".
    testsupport::writeFile(dir.file("FieldMapping.xml"), "<Mapping Subject=\"Kv_Topic\" From=\"\"/>");
    FieldMapping some = mabrick::ReadFieldMapping(dir.path());
    EXPECT_EQ(some.subject, "Kv_Topic");
    EXPECT_EQ(some.from, "");  // present and empty
    EXPECT_EQ(some.addressees, "Kv_Addressees");
    EXPECT_EQ(some.receivedDate, "Kv_EmailReceivedDate");

    // The file is cut off after a complete attribute. Nothing is taken from it: the subject column
    // falls back to the built-in name and not to Kv_Topic.
    testsupport::writeFile(dir.file("FieldMapping.xml"), "<Mapping Subject=\"Kv_Topic\"");
    EXPECT_EQ(mabrick::ReadFieldMapping(dir.path()).subject, "FlPlnCmpntTtl");

    // Two members naming one column: the earlier rule decides.
    FieldMapping same;
    // The sender and the subject now both claim Kv_From. The sender's rule comes first and takes
    // the column; the subject is then written nowhere, so the title keeps its old text.
    same.subject = "Kv_From";
    pvo::xml::Document doc = structure();
    mabrick::SetMailValues(doc, *mail(kReceived), false, false, "CET", same, now);
    EXPECT_EQ(values(doc)["Kv_From"], "Ann Lee");
    EXPECT_EQ(values(doc)["FlPlnCmpntTtl"], "old subject");
}

}  // namespace
