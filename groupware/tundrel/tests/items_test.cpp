// Repository items made from the shared record, in a fresh sample repository.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "groupware/tundrel/tundrel.h"
#include "platform/win32/debugout.h"
#include "testsupport/repository.h"
#include "testsupport/tempdir.h"

namespace {

// Gives each test a sample repository, a temporary folder for part files and a record ready to log
// on as JOE, with no attributes or parts yet.
class GroupwareItems : public ::testing::Test {
protected:
    void SetUp() override {
        // Initialising comes first because it empties the logon values and the item type that are
        // set next.
        OxbyInitiallizeQzInfostruct(&record);
        record.server = "SRVA";
        record.user = "JOE";
        record.password = testsupport::TestRepository::password("JOE").c_str();
        record.itemType = "PvoGwDoc";
    }
    // Runs after a failed ASSERT as well, so lists appended by an aborted test are still freed and
    // the password is wiped.
    void TearDown() override { OxbyCleanupQzInfostruct(&record); }

    // Returns the full path, which is what a part node has to carry for its content to be loaded.
    std::string file(const std::string& name, const std::string& content) {
        testsupport::writeFile(dir.file(name), content);
        return dir.file(name);
    }
    void attribute(const char* name, const char* value) {
        sabrel::appendAttribute(record.attributes, record.attributeCount, name, value);
    }

    testsupport::TestRepository repo;
    testsupport::TempDir dir;
    QzInfostruct record;
};

}  // namespace

// Mixes attributes that are stored, unknown to the type or held back with parts of four kinds,
// then reads the item back over a second connection to see what really arrived.
TEST_F(GroupwareItems, OneItemWithTheRecordsAttributesAndAPartPerNode) {
    attribute("Title Text", "Minutes");
    attribute("Pvo_ATTR_Pkey", "NOTEID 4 Tamsel Document");
    attribute("Not In Type", "x");  // skipped
    attribute("WendraID", ":17:");  // never taken from a form
    attribute("Wendra", "yes");
    sabrel::appendPart(&record, file("4_1_a.Pym", "<x/>"), "PYM", 3);
    // The suffix is given in lower case on purpose: creation has to raise it before looking up the
    // type, and the change shows in the record's node afterwards.
    sabrel::appendPart(&record, file("report.final.pdf", "%PDF"), "pdf", 4);
    sabrel::appendPart(&record, file("notes.xyz", "?"), "XYZ", 4);
    sabrel::appendPart(&record, file("obj.ole", "ole"), "OLE", 4);

    pvo::win32::DebugCapture capture;
    ASSERT_EQ(OxbyCreateQzItem(&record), 0) << capture.text();
    // Creation fills in both values, which were empty and 0 after SetUp.
    ASSERT_GT(record.itemPid.length(), 0);
    EXPECT_GT(record.pymMimeTypeId, 0);
    EXPECT_EQ(record.parts->next->type.str(), "PDF");  // upper-cased in place
    EXPECT_TRUE(capture.contains("Not In Type"));
    // The output is captured during creation, which logs on with this password, so the check
    // covers the connection step too.
    EXPECT_FALSE(capture.contains(record.password.str()));

    RzDatastoreJop ds;
    ds.connect("SRVA", "JOE", record.password);
    std::unique_ptr<RzDDO> item(ds.createDDO(record.itemPid));
    item->retrieve();
    EXPECT_EQ(item->objectType().str(), "PvoGwDoc");
    // Tells an attribute that was never set from one with a value by giving null a text of its
    // own.
    auto attr = [&](const char* name) {
        RzAny v = item->getData(item->dataId(RzString("ATTR"), RzString(name)));
        return v.isNull() ? std::string("<null>") : v.asString().str();
    };
    EXPECT_EQ(attr("Title Text"), "Minutes");
    EXPECT_EQ(attr("Pvo_ATTR_Pkey"), "NOTEID 4 Tamsel Document");
    // WendraID was in the record's list but must come back unset; for Wendra it is enough that the
    // form's "yes" was not taken over.
    EXPECT_EQ(attr("WendraID"), "<null>");
    EXPECT_NE(attr("Wendra"), "yes");

    rzCollection& parts = item->getData(item->dataId(RzString("RzParts"))).asCollection();
    // Keyed by content, so the check does not depend on the order in which the repository returns
    // the parts.
    std::map<std::string, std::string> mimes;  // content -> "mime part"
    for (std::int32_t i = 1; i <= parts.count(); ++i) {
        auto* lob = dynamic_cast<RzLobJop*>(parts.elementAt(i));
        ASSERT_NE(lob, nullptr);
        mimes[lob->getContent()] = lob->getMimeType().str() + " " + std::to_string(lob->getPartNumber());
    }
    // The type PYM takes the fixed pym type, PDF and OLE are found by suffix, and XYZ matches no
    // entry and falls back to text/plain.
    EXPECT_EQ(mimes, (std::map<std::string, std::string>{{"<x/>", "application/pym 3"},
                                                         {"%PDF", "application/pdf 4"},
                                                         {"?", "text/plain 4"},
                                                         {"ole", "application/octet-stream 4"}}));

    // The deletion removes exactly that item.
    std::string pid = record.itemPid.str();
    ASSERT_EQ(OxbyDeleteQzItem(&record), 0);
    // Creating the object from a deleted id still works; it is the retrieve that throws.
    std::unique_ptr<RzDDO> gone(ds.createDDO(RzString(pid.c_str())));
    EXPECT_THROW(gone->retrieve(), RzException);
    // The record still holds the old item id, so this call reaches the repository and fails there.
    EXPECT_EQ(OxbyDeleteQzItem(&record), -1);  // not there any more
}

// Goes through three causes in turn, a wrong password, an unknown item type and a missing part
// file, correcting the previous one each time so that only one is at work.
TEST_F(GroupwareItems, ConnectorFailuresGiveMinusOneWithTheExceptionInTheDebugOutput) {
    sabrel::appendPart(&record, file("a.Pym", "<x/>"), "PYM", 3);
    pvo::win32::DebugCapture capture;
    record.password = "pw-Zq81";
    EXPECT_EQ(OxbyCreateQzItem(&record), -1);
    EXPECT_TRUE(capture.contains("modD: caught"));
    EXPECT_FALSE(capture.contains("pw-Zq81"));

    record.password = testsupport::TestRepository::password("JOE").c_str();
    record.itemType = "NoSuchType";
    EXPECT_EQ(OxbyCreateQzItem(&record), -1);
    record.itemType = "PvoGwDoc";
    // Clearing frees the nodes but cannot touch the record's fields. Without the two resets below,
    // the next append would walk into freed memory and the count would be too high.
    OxbyClearPartList(record.parts);
    record.parts = nullptr;
    record.partCount = 0;
    // The path is only composed and no file is written, so loading the part's content has to fail.
    sabrel::appendPart(&record, dir.file("missing.pdf"), "PDF", 4);
    EXPECT_EQ(OxbyCreateQzItem(&record), -1);
    // None of the failed attempts may leave an item id behind.
    EXPECT_EQ(record.itemPid.str(), "");
}

TEST_F(GroupwareItems, MimeTypesMatchWholeSuffixesWithTheTextTypeAsFallback) {
    RzDatastoreJop ds;
    ds.connect("SRVA", "JOE", record.password);
    // The inputs cover both cases of letters, DOCX beside doc, and an empty suffix. OC is part of
    // DOC but no entry of its own, so it has to end at the text type.
    const std::pair<const char*, const char*> cases[] = {
        {"PDF", "application/pdf"},
        {"doc", "application/msword"},
        {"DOCX", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"OC", "text/plain"},
        {"html", "text/html"},
        {"", "text/plain"},
        {"OLE", "application/octet-stream"}};
    for (auto [suffix, mime] : cases) EXPECT_EQ(deriveMimeType(suffix, &ds).str(), mime) << suffix;
    // Without a connection the result is empty and not the text type, which keeps a failed lookup
    // apart from an unknown suffix.
    RzDatastoreJop unconnected;
    EXPECT_EQ(deriveMimeType("pdf", &unconnected).str(), "");
}
