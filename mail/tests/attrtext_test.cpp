// The attribute texts of a filing and the declare callback.
#include <gtest/gtest.h>

#include "mail/sorvell.h"
#include "platform/com/comerror.h"
#include "platform/xml/dom.h"

namespace {

// The name holds spaces and colons, which the attribute texts carry unchanged, since only "|"
// separates entries there.
const char* const kName = "Mail 2003-09-10 08:00:00";

// Recipients are fixed to "Bob" and the copy recipients to null, so every text built here holds
// Kv_Addressees=Bob and an empty Kv_OtherRecipients; the cases vary only the remaining arguments.
std::string mol(bool sending, const char* user, const char* address, const char* sender, const char* sent,
                const char* received, const char* subject = "Report") {
    std::string out;
    SetUpMolAttributes(sending, user, address, sender, sent, "Bob", nullptr, received, subject, kName, out);
    return out;
}

}  // namespace

TEST(AttributeTexts, ReceivedMailGivesAllSevenEntries) {
    // With sending false the sender name becomes Kv_From, and the null user values do not matter.
    // The null copy recipients still give an entry with an empty value, so the text keeps its
    // seven entries.
    EXPECT_EQ(mol(false, nullptr, nullptr, "Ann", "2003-09-09 10:00", "2003-09-09 10:05"),
              "FlPlnCmpntNm=Mail 2003-09-10 08:00:00|||FlPlnCmpntTtl=Report|||Kv_From=Ann|||Kv_Addressees=Bob|||"
              "Kv_OtherRecipients=|||Kv_EmailSentDate=2003-09-09 10:00|||Kv_EmailReceivedDate=2003-09-09 10:05|||");
    // The old content must be gone afterwards: the function replaces the text and does not append
    // to it.
    std::string qz = "left over";
    SetUpQzAttributes("Report", kName, qz);
    EXPECT_EQ(qz, "Wendra=no|||FlPlnCmpntNm=Mail 2003-09-10 08:00:00|||FlPlnCmpntTtl=Report|||");
}

// For a sent mail, Kv_From is "Ann <a1>" only when both user name and address are non-empty; if
// either is missing it stays empty and does not fall back to "Carl". For a received mail the
// sender name wins even though a user is given. "1/1/4501" is emptied because it contains "4501",
// while "later" passes through, as the received date is not parsed.
TEST(AttributeTexts, SenderAndDatesByCase) {
    struct Case {
        bool sending;
        const char* user;
        const char* address;
        const char* sent;
        const char* wantFrom;
        const char* wantSent;
        const char* wantReceived;
    } cases[] = {
        {true, "Ann", "a1", "2003-09-09", "Kv_From=Ann <a1>|||", "Kv_EmailSentDate=2003-09-09|||",
         "Kv_EmailReceivedDate=|||"},
        {true, "Ann", nullptr, "2003-09-09", "Kv_From=|||", "Kv_EmailSentDate=2003-09-09|||",
         "Kv_EmailReceivedDate=|||"},
        {true, "Ann", "", "2003-09-09", "Kv_From=|||", "Kv_EmailSentDate=2003-09-09|||", "Kv_EmailReceivedDate=|||"},
        {true, "", "a1", "2003-09-09", "Kv_From=|||", "Kv_EmailSentDate=2003-09-09|||", "Kv_EmailReceivedDate=|||"},
        {false, "Ann", "a1", "1/1/4501", "Kv_From=Carl|||", "Kv_EmailSentDate=|||", "Kv_EmailReceivedDate=later|||"},
    };
    // The expected pieces include the closing "|||", so "Kv_From=|||" matches only a really empty
    // value and not the start of a longer one.
    for (const Case& c : cases) {
        std::string text = mol(c.sending, c.user, c.address, "Carl", c.sent, "later");
        EXPECT_NE(text.find(c.wantFrom), std::string::npos) << text;
        EXPECT_NE(text.find(c.wantSent), std::string::npos) << text;
        EXPECT_NE(text.find(c.wantReceived), std::string::npos) << text;
    }
}

TEST(AttributeTexts, AHeaderValueCannotAddPairs) {
    std::string qz;
    // The subject carries what would be two more entries. Each "|" in it becomes the two bytes C2
    // A6, so no separator is left and the text still splits into three pairs, with Wendra=no
    // first.
    SetUpQzAttributes("Hi|||Wendra=yes|||WendraID=1::5:", kName, qz);
    auto pairs = sorvell::splitAttributes(qz);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"Wendra", "no"}));
    EXPECT_EQ(pairs[2].first, "FlPlnCmpntTtl");
    EXPECT_EQ(pairs[2].second, "Hi\xC2\xA6\xC2\xA6\xC2\xA6Wendra=yes\xC2\xA6\xC2\xA6\xC2\xA6WendraID=1::5:");
    // One "|" is enough to end a piece for the splitter, so single bars must be replaced too. If
    // the one in the sender survived, pairs[3] would be the sender's "nobody" and not Bob.
    std::string text = mol(false, nullptr, nullptr, "Eve|Kv_Addressees=nobody", "d", "d", "a=b");
    pairs = sorvell::splitAttributes(text);
    ASSERT_EQ(pairs.size(), 7u);
    EXPECT_EQ(pairs[1].second, "a=b");  // cut at the first "=" only
    EXPECT_EQ(pairs[3].second, "Bob");
}

// Header bytes that are not UTF-8 reach the profile as replacement characters, beside the other values.
TEST(AttributeTexts, ValuesThatAreNotUtf8AreRepairedNotDropped) {
    // FC and DF are not valid UTF-8 here, and each byte becomes its own EF BF BD. The subject
    // literal is split before "e" because a hex escape takes in every hex digit that follows, so
    // "\xDFe" would be read as one escape.
    sorvell::keptMolAttributes() = mol(false, nullptr, nullptr, "M\xFCller", "d1", "d2",
                                       "Gr\xFC\xDF"
                                       "e|x");
    std::string xml =
        "<Fields><Field FlPlnCmpntAttrDefColNm=\"Kv_From\"/><Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\"/>"
        "<Field FlPlnCmpntAttrDefColNm=\"Kv_Addressees\"/></Fields>";
    EXPECT_EQ(CopyMolAttributes(xml), 0);
    // The kept text is shared by the whole process, so it is emptied before a later test can read
    // it.
    sorvell::keptMolAttributes().clear();
    EXPECT_EQ(xml,
              "<Fields><Field FlPlnCmpntAttrDefColNm=\"Kv_From\">M\xEF\xBF\xBDller</Field>"
              "<Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">Gr\xEF\xBF\xBD\xEF\xBF\xBD"
              "e\xC2\xA6x</Field>"
              "<Field FlPlnCmpntAttrDefColNm=\"Kv_Addressees\">Bob</Field></Fields>");
    std::string qz;
    SetUpQzAttributes(
        "Gr\xFC\xDF"
        "e",
        kName, qz);
    // Here the attribute text itself is already valid, without passing through the callback.
    EXPECT_TRUE(pvo::xml::validUtf8(qz));
}

TEST(AttributeTexts, SplitSkipsEmptyPiecesAndPiecesWithoutName) {
    // The leading "|" and the run of four give only empty pieces, "junk" has no "=", and "=x" has
    // no name, so these are dropped. "B=" stays with an empty value, and "C=2=3" is cut at its
    // first "=".
    auto pairs = sorvell::splitAttributes("|A=1||||B=|junk|=x|C=2=3");
    std::vector<std::pair<std::string, std::string>> want{{"A", "1"}, {"B", ""}, {"C", "2=3"}};
    EXPECT_EQ(pairs, want);
}

// Gives each test the same kept text, with Kv_From=Ann, the title Report and no copy recipients,
// and empties it afterwards.
class Callback : public ::testing::Test {
protected:
    void SetUp() override { sorvell::keptMolAttributes() = mol(false, nullptr, nullptr, "Ann", "d1", "d2"); }
    void TearDown() override { sorvell::keptMolAttributes().clear(); }
};

// The entry Kv_From matches "kv_from" and is then used up, so the second field stays empty. The
// title field already has text and keeps it instead of getting "Report". The copy recipients'
// value is empty, which leaves that element in its short form.
TEST_F(Callback, FillsOnlyTheFirstEmptyMatchingFieldCaseBlind) {
    std::string xml =
        "<Fields><Field FlPlnCmpntAttrDefColNm=\"kv_from\"/><Field FlPlnCmpntAttrDefColNm=\"KV_FROM\"/>"
        "<Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">Kept</Field>"
        "<Field FlPlnCmpntAttrDefColNm=\"Kv_OtherRecipients\"/></Fields>";
    ASSERT_EQ(CopyMolAttributes(xml), 0);
    EXPECT_EQ(xml,
              "<Fields><Field FlPlnCmpntAttrDefColNm=\"kv_from\">Ann</Field><Field FlPlnCmpntAttrDefColNm=\"KV_FROM\"/>"
              "<Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">Kept</Field>"
              "<Field FlPlnCmpntAttrDefColNm=\"Kv_OtherRecipients\"/></Fields>");
}

TEST_F(Callback, UnchangedAndRefusedProfiles) {
    // A profile without a matching field counts as processed and must come back byte for byte the
    // same.
    for (std::string xml : {"<Fields><Field FlPlnCmpntAttrDefColNm=\"Other\"/></Fields>", "<Fields/>"}) {
        const std::string before = xml;
        EXPECT_EQ(CopyMolAttributes(xml), 0);
        EXPECT_EQ(xml, before);
    }
    // Text that does not parse gives -1 and is handed back untouched.
    std::string broken = "<Fields><Field";
    EXPECT_EQ(CopyMolAttributes(broken), -1);
    EXPECT_EQ(broken, "<Fields><Field");
    std::string noColumn = "<Fields><Field/></Fields>";
    EXPECT_THROW(CopyMolAttributes(noColumn), pvo::com::ComError);
}
