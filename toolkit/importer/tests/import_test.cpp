// Whole imports through PymImporter over the groupware stand-in: the round trip with the
// exporter, the run's errors, keys and links, documents under each option, and the ACL.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "testsupport/tempdir.h"
#include "testsupport/zephrinhome.h"
#include "testsupport/toolkitfixture.h"
#include "platform/base64/base64.h"
#include "toolkit/api/pymbody.h"
#include "toolkit/cppapi/vkacl.h"
#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/importer/readers.h"
#include "toolkit/importer/tests/designfixture.h"

namespace {

using pymimport::DesignKind;
using pymimport::findDesignNote;
using pymimport::openDesignNote;
using testsupport::GroupwareItem;
using testsupport::GroupwareNote;

template <typename T>
std::string bytesOf(const T& v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string u16(std::uint16_t v) { return bytesOf(v); }

const char kHead[] = "<?xml version='1.0'?>\n<!DOCTYPE database SYSTEM 'orvik.dtd'>\n";

PymImportException thrownBy(const std::function<void()>& f) {
    try {
        f();
    } catch (const PymImportException& e) {
        return e;
    }
    throw std::runtime_error("no PymImportException thrown");
}

// A view format of one column whose click re-sorts to the view of that universal id: the
// table format, the column record, its name and formula, the second table format and the
// column's second record.
std::string viewFormatResortingTo(const ZUNID& view) {
    std::string out = std::string("\x01\x00", 2) + u16(1) + std::string(6, '\0');
    std::string column(zphOdsLength(30), '\0');
    std::uint16_t sizes[4] = {4, 0, 3, 0};
    std::memcpy(&column[4], sizes, sizeof sizes);
    out += column + "Name" + "abc" + std::string(zphOdsLength(43), '\0');
    std::string second(zphOdsLength(428), '\0');
    std::memcpy(&second[6], &view, sizeof view);
    return out + second;
}

class Import : public testsupport::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(build({"sales.hzf", "Sales 2026", {"East", "West"}, "salestpl", ""}));
    }

    std::string exportOf(const char* path, unsigned int noteClass = 1, bool richText = false) {
        PymExporter exporter(session_);
        // Rich text travels as item data here: its fixture has no paragraph definition, which
        // the store adds, and the store moves a rebuilt rich-text item behind the others.
        // The rich-text elements have their own round trips.
        PymExportOptions options = exporter.getExportOptions();
        options.setInterpretRichText(richText);
        exporter.setExportOptions(options);
        PymDatabase db(PymString(""), PymString(path));
        PymOutputStream out(nullptr, 0);
        exporter.exportPym(db, out, noteClass);
        return std::string(out.getBuffer(), std::strlen(out.getBuffer()));
    }

    void importInto(const char* path, const std::string& xml, const PymImportOptions& options) {
        PymImporter importer(session_);
        importer.setImportOptions(options);
        PymInputStream in(const_cast<char*>(xml.data()), static_cast<std::uint32_t>(xml.size()));
        try {
            importer.importPym(in, PymDatabase(PymString(""), PymString(path)));
        } catch (const PymImportException& e) {
            last_ = native(e.getMessage());
            throw;
        }
    }

    static PymImportOptions recreate() {
        PymImportOptions o;
        o.setCreateDbOption(PYMCREATEDBOPTION_RECREATE);
        return o;
    }

    // A note of the database as (name, type, value bytes) of each item, in order.
    std::string itemsOf(VkDatabase& db, const ZUNID& unid) {
        ZNOTEHANDLE h = 0;
        EXPECT_EQ(zphNoteOpenByUNID(db.GetDatabaseHandle(true), &unid, 0, &h), 0);
        std::string out;
        ZBLOCKID item{}, value{};
        std::uint16_t type = 0;
        std::uint32_t length = 0;
        for (ZSTATUS s = zphItemInfo(h, nullptr, 0, &item, &type, &value, &length); s == 0;) {
            char name[128] = {};
            zphItemQuery(h, item, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr);
            auto* p = static_cast<const char*>(zphBlockLock(value));
            out += std::string(name) + "=" + std::string(p + 2, length - 2) + ";";
            zphBlockUnlock(value);
            ZBLOCKID next{};
            s = zphItemInfoNext(h, item, nullptr, 0, &next, &type, &value, &length);
            item = next;
        }
        zphNoteClose(h);
        return out;
    }

    std::string last_;  // the message of the last failed import, for the traces
};

// ---- the round trip ----------------------------------------------------------------------------

TEST_F(Import, DocumentsRoundTripIntoANewAndIntoTheSameDatabase) {
    std::uint32_t parent = testsupport::buildNote(db_, {ZNOTE_CLASS_DOCUMENT, testsupport::itemsOfEveryType()});
    ZOID parentOid{};
    zphNoteGetInfo(db_.GetDatabaseHandle(true), parent, &parentOid, nullptr, nullptr);
    testsupport::buildNote(db_, {ZNOTE_CLASS_DOCUMENT,
                                 {{"Form", ZITEM_SUMMARY, ZTYPE_TEXT, "Reply"},
                                  {"$REF", ZITEM_SUMMARY, ZTYPE_NOTEREF_LIST, u16(1) + bytesOf(parentOid.unid)},
                                  {"Body", 0, ZTYPE_TEXT, std::string("a\0b & <c>", 9)},
                                  {"Single", 0, ZTYPE_TEXT_LIST, u16(1) + u16(3) + "one"}}});
    // A file attached: its object travels in the item's raw data.
    testsupport::TempDir files;
    std::string content;
    for (int i = 0; i < 4000; ++i) content += "line " + std::to_string(i) + "\n";
    testsupport::writeFile(files.file("report.txt"), content);
    {
        VkDocument doc;
        ASSERT_EQ(db_.CreateDocument(&doc), 0u);
        VkAttachment attachment;
        ASSERT_EQ(doc.CreateAttachment(VkString(files.file("report.txt").c_str()), &attachment), 0u);
        ASSERT_EQ(doc.Save(), 0u);
        doc.Close();
    }
    db_.Close();
    const unsigned int withAcl = ZNOTE_CLASS_DOCUMENT | ZNOTE_CLASS_ACL;
    std::string first = exportOf("sales.hzf", withAcl);
    ASSERT_NE(first.find("response='true'"), std::string::npos);

    PymImportOptions options = recreate();
    options.setACLOption(PYMIMPORTOPTION_REPLACE);
    options.setDocumentsOption(PYMIMPORTOPTION_REPLACE);
    importInto("copy.hzf", first, options);
    std::string second = exportOf("copy.hzf", withAcl);
    EXPECT_EQ(comparable(second), comparable(first));
    EXPECT_NE(first.find("<itemdata type='3'>"), std::string::npos);

    // Again into the database that now exists: the documents are found by universal id
    // and rebuilt, none is added.
    PymImportOptions again;
    again.setDocumentsOption(PYMIMPORTOPTION_REPLACE);
    again.setACLOption(PYMIMPORTOPTION_UPDATE);
    importInto("copy.hzf", first, again);
    // The rebuilt attachment lives in a new object, whose id its descriptor names.
    auto withoutObjects = [](std::string xml) {
        for (std::size_t at; (at = xml.find("<itemdata type='3'>")) != std::string::npos;)
            xml.erase(at, xml.find("</itemdata>", at) - at);
        return xml;
    };
    std::string third = exportOf("copy.hzf", withAcl);
    EXPECT_TRUE(withoutObjects(comparable(third)) == withoutObjects(comparable(first)));
}

TEST_F(Import, AnotherReplicaGetsNewUniversalIdsAndItsLinksFollowThem) {
    std::uint32_t parent = testsupport::buildNote(db_, {ZNOTE_CLASS_DOCUMENT, {{"Subject", 0, ZTYPE_TEXT, "top"}}});
    ZOID parentOid{};
    zphNoteGetInfo(db_.GetDatabaseHandle(true), parent, &parentOid, nullptr, nullptr);
    testsupport::buildNote(db_, {ZNOTE_CLASS_DOCUMENT,
                                 {{"$REF", ZITEM_SUMMARY, ZTYPE_NOTEREF_LIST, u16(1) + bytesOf(parentOid.unid)},
                                  {"Links", 0, 7, u16(1) + std::string(24, '\0') + bytesOf(parentOid.unid)},
                                  {"$ViewFormat", 0, ZTYPE_VIEW_FORMAT, viewFormatResortingTo(parentOid.unid)}}});
    db_.Close();
    std::string xml = exportOf("sales.hzf");
    // The target exists with a replica id of its own, so nothing keeps the file's ids.
    VkDatabase other;
    testsupport::buildDatabase(*builder_, {"other.hzf", "Other", {}, "", ""}, &other);
    other.Close();
    importInto("other.hzf", xml, PymImportOptions());

    VkDatabase copy;
    ASSERT_EQ(builder_->GetDatabase("other.hzf", &copy), 0u);
    ASSERT_EQ(copy.Open(), 0u);
    ZIDTABLE table = 0;
    ASSERT_EQ(zphDbGetModifiedNotes(copy.GetDatabaseHandle(true), ZNOTE_CLASS_DOCUMENT, nullptr, &table, nullptr), 0);
    std::vector<ZUNID> unids;
    std::uint32_t id = 0;
    for (int first = 1; zphIDScan(table, first, &id); first = 0) {
        ZOID oid{};
        zphNoteGetInfo(copy.GetDatabaseHandle(true), id, &oid, nullptr, nullptr);
        unids.push_back(oid.unid);
    }
    zphIDDestroy(table);
    ASSERT_EQ(unids.size(), 2u);
    EXPECT_NE(std::memcmp(&unids[0], &parentOid.unid, 16), 0);
    std::string child = itemsOf(copy, unids[1]);
    EXPECT_NE(child.find("$REF=" + u16(1) + bytesOf(unids[0])), std::string::npos);
    EXPECT_NE(child.find("Links=" + u16(1) + std::string(24, '\0') + bytesOf(unids[0])), std::string::npos);
    EXPECT_NE(child.find("$ViewFormat=" + viewFormatResortingTo(unids[0])), std::string::npos);
    copy.Close();
}

// A link of the file names its database: one into the file's own (or naming none) follows
// the note it points at into the other replica, with that replica's id; one into another
// database stays as it was, also where the note's id is one of the file's, and so does one
// into the file's database to a note the file does not hold. The link list of the note too.
TEST_F(Import, LinksFollowTheFilesNotesIntoAnotherReplicaOnlyFromTheFilesDatabase) {
    db_.Close();
    const std::string own = "1234567812345678", foreign = "9999999999999999";
    const std::string second = "0123456789ABCDEF00258ED1000E0002", absent = "0123456789ABCDEF00258ED1000E0003";
    auto link = [](const std::string& database, const std::string& document, const char* text) {
        return "<doclink document='" + document + "'" + (database.empty() ? "" : " database='" + database + "'") + ">" +
               text + "</doclink>";
    };
    const std::string xml = std::string("<database ") + kNs + "><databaseinfo replicaid='" + own +
                            "'/><document form='F'><noteinfo unid='0123456789ABCDEF00258ED1000E0001'/>"
                            "<item name='Body'><richtext><par>" +
                            link(own, second, "here") + link("", second, "none") + link(foreign, second, "other") +
                            link(own, absent, "gone") +
                            "</par></richtext></item></document><document form='F'><noteinfo unid='" + second +
                            "'/><item name='Subject'><text>second</text></item></document></database>";
    VkDatabase other;
    testsupport::buildDatabase(*builder_, {"other.hzf", "Other", {}, "", ""}, &other);
    other.Close();
    PymImportOptions options;
    options.setUseValidatingParser(false);
    importInto("other.hzf", xml, options);

    const std::string out = exportOf("other.hzf", 1, true);
    std::smatch replica, moved;
    ASSERT_TRUE(std::regex_search(out, replica, std::regex("replicaid='([0-9A-F]{16})'"))) << out;
    ASSERT_TRUE(std::regex_search(out, moved, std::regex("unid='([0-9A-F]{32})'(?:(?!<noteinfo)[\\s\\S])*second")))
        << out;
    ASSERT_NE(replica[1].str(), own);
    const struct {
        const char* text;
        std::string database, document;
    } links[] = {{"here", replica[1], moved[1]},
                 {"none", replica[1], moved[1]},
                 {"other", foreign, second},
                 {"gone", own, absent}};
    for (const auto& l : links)
        EXPECT_NE(out.find("document='" + l.document + "' database='" + l.database + "'>" + l.text + "</doclink>"),
                  std::string::npos)
            << l.text << "\n"
            << out;

    // The link list: its count, then replica id (two words), view and note of each link.
    std::smatch list;
    const std::string raw = exportOf("other.hzf");
    ASSERT_TRUE(std::regex_search(raw, list, std::regex("<item name='\\$Links'>\\s*<itemdata type='7'>([^<]*)<")));
    std::string text = list[1];
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(pvo::base64::decode(text, bytes));
    auto hex = [&](std::size_t at, std::size_t n) {
        static const char digits[] = "0123456789ABCDEF";
        std::string h;
        for (std::size_t i = 0; i < n; ++i)
            h += std::string(1, digits[bytes[at + i] >> 4]) + digits[bytes[at + i] & 15];
        return h;
    };
    // A replica id's text is its high word then its low one, a universal id's its words high
    // first; the bytes hold the low word first and each word low byte first.
    auto words = [](const std::string& h) {
        std::string out;
        for (std::size_t w = 0; w < h.size(); w += 8)
            for (std::size_t b = 8; b > 0; b -= 2) out += h.substr(w + b - 2, 2);
        return out;
    };
    auto lying = [&](const std::string& replicaText) {
        return words(replicaText.substr(8, 8)) + words(replicaText.substr(0, 8));
    };
    auto unidLying = [&](const std::string& u) {
        return words(u.substr(8, 8)) + words(u.substr(0, 8)) + words(u.substr(24, 8)) + words(u.substr(16, 8));
    };
    ASSERT_EQ(bytes.size(), 2u + 40u * 4);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(links[i].text);
        EXPECT_EQ(hex(2 + 40 * i, 8), lying(links[i].database));
        EXPECT_EQ(hex(2 + 40 * i + 24, 16), unidLying(links[i].document));
    }
}

// ---- errors of the run -------------------------------------------------------------------------

TEST_F(Import, MalformedInvalidAndForeignFilesFailWithTheirCodes) {
    db_.Close();
    struct Case {
        const char* name;
        std::string xml;
        bool validate;
        const char* message;  // a part of it
        std::uint32_t line;   // 0: not a parser error
    } cases[] = {
        {"not well-formed", std::string(kHead) + "<database " + kNs + ">\n<document>\n</database>", true, "", 5},
        {"breaks the DTD", std::string(kHead) + "<database " + kNs + ">\n<bogus/>\n</database>", true, "bogus", 4},
        {"no namespace", "<document version='1.01'/>", false, "Missing namespace for root element", 0},
        {"other namespace", "<document xmlns='urn:other' version='1.01'/>", false,
         "Root element is in an unsupported namespace: urn:other", 0},
        {"no version", "<document xmlns='http://hevra.example/pym'/>", false,
         "Root element must have a version attribute", 0},
        {"old version", "<document xmlns='http://hevra.example/pym' version='1.0'/>", false,
         "Unsupported Pym version: 1.0", 0},
        {"unknown root", std::string("<item ") + kNs + "/>", false, "Unknown element: <item>", 0},
        {"unknown attribute", std::string("<document ") + kNs + " colour='red'/>", false,
         "Unknown <document> attribute: colour", 0},
        {"response without parent", std::string("<document ") + kNs + " response='true'/>", false,
         "Response or conflict <document> must have parent attribute", 0},
        {"parent without response", std::string("<document ") + kNs + " parent='x'/>", false,
         "<document> must be response or conflict to have parent attribute", 0},
        {"external entity",
         "<?xml version='1.0'?><!DOCTYPE document [<!ENTITY e SYSTEM 'file:///etc/passwd'>]>"
         "<document xmlns='http://hevra.example/pym' version='1.01'><item name='a'><text>&e;</text></item>"
         "</document>",
         false, "External entity refused", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PymImportOptions options;
        options.setUseValidatingParser(c.validate);
        PymImportException e = thrownBy([&] { importInto("sales.hzf", c.xml, options); });
        EXPECT_NE(native(e.getMessage()).find(c.message), std::string::npos) << native(e.getMessage());
        EXPECT_EQ(e.isParserException(), c.line != 0);
        if (c.line) {
            EXPECT_EQ(e.getLineNumber(), c.line);
            EXPECT_GT(e.getColumnNumber(), 0u);
            EXPECT_EQ(native(e.getInputFileName()),
                      c.xml.find("passwd") == std::string::npos ? "PymImporter" : "file:///etc/passwd");
        }
    }
    // A higher version is accepted, and a document without validation imports as far
    // as the readers accept it.
    PymImportOptions plain;
    plain.setUseValidatingParser(false);
    importInto("sales.hzf", std::string("<document xmlns='http://hevra.example/pym' version='2'/>"), plain);
}

TEST_F(Import, AMalformedFileLeavesTheDatabaseItWouldRecreate) {
    testsupport::buildNote(db_, {ZNOTE_CLASS_DOCUMENT, {{"Subject", 0, ZTYPE_TEXT, "keep me"}}});
    db_.Close();
    thrownBy([&] { importInto("sales.hzf", "<database", recreate()); });
    EXPECT_NE(exportOf("sales.hzf").find("keep me"), std::string::npos);
}

TEST_F(Import, ForeignNamespacesArePrunedBeforeAnyReaderSeesThem) {
    db_.Close();
    std::string xml = std::string("<document ") + kNs +
                      " xmlns:x='urn:x'><x:extra><item name='Hidden'><text>no</text></item></x:extra>"
                      "<item name='Shown' x:note='ignored'><text>yes</text></item></document>";
    PymImportOptions options;
    options.setUseValidatingParser(false);
    importInto("sales.hzf", xml, options);
    std::string out = exportOf("sales.hzf");
    EXPECT_NE(out.find("<item name='Shown'><text>yes</text></item>"), std::string::npos) << out;
    EXPECT_EQ(out.find("Hidden"), std::string::npos);
}

// ---- keys and links ------------------------------------------------------------------------------

TEST_F(Import, KeysStandForNotesMadeLaterAndLinksAreRewrittenAlsoAfterAFailure) {
    db_.Close();
    std::string body =
        "<document form='Reply' response='true' parent='top'><noteinfo/>"
        "<item name='Subject'><text>child</text></item></document>"
        "<document key='top'><noteinfo/><item name='Subject'><text>parent</text></item></document>";
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing run" : "good run");
        std::string xml = std::string("<database ") + kNs + ">" + body +
                          (failing ? "<document><item name='x'><bogus/></item></document>" : "") + "</database>";
        PymImportOptions options = recreate();
        options.setUseValidatingParser(false);
        if (failing)
            EXPECT_NE(native(thrownBy([&] { importInto("keys.hzf", xml, options); }).getMessage()).find("bogus"),
                      std::string::npos);
        else importInto("keys.hzf", xml, options);
        std::string out = exportOf("keys.hzf");
        std::regex unidOf("<noteinfo[^>]*unid='([0-9A-F]{32})'");
        std::vector<std::string> unids;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), unidOf); it != std::sregex_iterator(); ++it)
            unids.push_back((*it)[1]);
        ASSERT_EQ(unids.size(), 2u) << out;
        EXPECT_NE(out.find("parent='" + unids[1] + "'"), std::string::npos) << out;
    }
    PymImportException twice = thrownBy([&] {
        PymImportOptions o = recreate();
        o.setUseValidatingParser(false);
        importInto("keys.hzf", std::string("<database ") + kNs + "><document key='k'/><document key='k'/></database>",
                   o);
    });
    EXPECT_EQ(native(twice.getMessage()), "<document> key attribute value is already defined: k");
}

// ---- documents under the options -------------------------------------------------------------------

TEST_F(Import, DocumentsAreCreatedReplacedOrUpdatedByTheirUniversalId) {
    db_.Close();
    struct Case {
        PYMIMPORTOPTION option;
        const char* expect;
        std::size_t documents;
    } cases[] = {
        {PYMIMPORTOPTION_UPDATE, "Keep=old;Subject=new;", 1},
        {PYMIMPORTOPTION_REPLACE, "Subject=new;", 1},
        {PYMIMPORTOPTION_CREATE, "Keep=old;Subject=old;", 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        std::string path = "docs" + std::to_string(n++) + ".hzf";
        VkDatabase db;
        testsupport::buildDatabase(*builder_, {path, "", {}, "", ""}, &db);
        std::uint32_t id = testsupport::buildNote(
            db, {ZNOTE_CLASS_DOCUMENT, {{"Keep", 0, ZTYPE_TEXT, "old"}, {"Subject", 0, ZTYPE_TEXT, "old"}}});
        ZOID oid{};
        zphNoteGetInfo(db.GetDatabaseHandle(true), id, &oid, nullptr, nullptr);
        db.Close();
        std::string exported = exportOf(path.c_str());
        std::smatch m;
        ASSERT_TRUE(
            std::regex_search(exported, m, std::regex("replicaid='([0-9A-F]+)'[^>]*>[\\s\\S]*?unid='([0-9A-F]+)'")));
        std::string xml = std::string("<database ") + kNs + "><databaseinfo replicaid='" + m[1].str() +
                          "'/><document><noteinfo unid='" + m[2].str() +
                          "'/><item name='Subject'><text>new</text></item></document></database>";
        PymImportOptions options;
        options.setUseValidatingParser(false);
        options.setDocumentsOption(c.option);
        importInto(path.c_str(), xml, options);
        ASSERT_EQ(builder_->GetDatabase(path.c_str(), &db), 0u);
        ASSERT_EQ(db.Open(), 0u);
        EXPECT_EQ(itemsOf(db, oid.unid), c.expect);
        ZIDTABLE table = 0;
        ASSERT_EQ(zphDbGetModifiedNotes(db.GetDatabaseHandle(true), ZNOTE_CLASS_DOCUMENT, nullptr, &table, nullptr), 0);
        EXPECT_EQ(zphIDEntries(table), c.documents);
        zphIDDestroy(table);
        db.Close();
    }
}

// An update run again over the document it made replaces the attachments the rich text
// takes from files: each name once, whether the file names it or not, and every run succeeds.
TEST_F(Import, AnUpdateReplacesTheAttachmentsItTookFromFiles) {
    db_.Close();
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("a.txt"), "first");
    testsupport::writeFile(dir.file("b.txt"), "second");
    const std::string unid = "0102030405060708090A0B0C0D0E0F10";
    const std::string xml = std::string("<database ") + kNs + "><databaseinfo replicaid='0102030405060708'/>" +
                            "<document><noteinfo unid='" + unid + "'/><item name='Body'><richtext><par>" +
                            "<attachmentref path='a.txt'/><attachmentref path='a.txt'/>" +
                            "<attachmentref path='b.txt' name='named.txt'/></par></richtext></item></document>" +
                            "</database>";
    PymImportOptions options = recreate();
    options.setUseValidatingParser(false);
    options.setDocumentsOption(PYMIMPORTOPTION_REPLACE);
    options.setFileFolder(PymString(dir.path().c_str()));
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        if (run == 2) {
            options.setCreateDbOption(PYMCREATEDBOPTION_DONT_CREATE);
            options.setDocumentsOption(PYMIMPORTOPTION_UPDATE);
        }
        ASSERT_NO_THROW(importInto("attached.hzf", xml, options)) << last_;
        VkDatabase db;
        ASSERT_EQ(builder_->GetDatabase("attached.hzf", &db), 0u);
        ASSERT_EQ(db.Open(), 0u);
        ZUNID id{};
        pymimport::parseUnid(pymimport::fromNative(unid), &id);
        VkDocument document;
        ASSERT_EQ(db.GetNoteByUNID(&id, &document), 0u);
        ASSERT_EQ(document.Open(), 0u);
        std::string names;
        for (const char* name : {"a.txt", "a.tx1", "a.tx2", "named.txt"}) {
            VkAttachment found;
            VkThrowModeScope quiet(false);
            if (document.GetAttachment(VkString::FromGMBCS(name), &found) == 0) names += std::string(name) + " ";
        }
        EXPECT_EQ(names, "a.txt a.tx1 named.txt ");
        EXPECT_EQ(document.GetNoteBody()->GetAttachmentCount(), 3u);
        document.Close();
        db.Close();
    }
}

// ---- the ACL -----------------------------------------------------------------------------------------

// The stored flag word of an entry.
std::uint16_t entryFlags(VkDatabase& db, const char* name) {
    ZACLHANDLE acl = 0;
    EXPECT_EQ(zphAclRead(db.GetDatabaseHandle(true), &acl), 0);
    struct Find {
        const char* name;
        std::uint16_t flags = 0xFFFF;
    } find{name};
    zphAclEnumEntries(
        acl,
        [](void* ctx, const char* n, std::uint16_t, std::uint8_t*, std::uint16_t flags) {
            auto* f = static_cast<Find*>(ctx);
            if (std::strcmp(n, f->name) == 0) f->flags = flags;
            return 0;
        },
        &find);
    zphMemFree(acl);
    return find.flags;
}

TEST_F(Import, AclIsReplacedOrUpdatedFromTheFile) {
    db_.Close();
    std::string replace = std::string("<acl ") + kNs +
                          " adminserver='Hub/Acme' adminreaderauthor='true' maxinternetaccess='reader'>"
                          "<role>[Approver]</role><role>Clerk</role>"
                          "<aclentry name='-Default-' default='true' level='reader'/>"
                          "<aclentry name='Ann Lee/Acme' type='person' level='editor' createdocs='false'"
                          " deletedocs='true' createpersonalviews='true'><role>[Approver]</role></aclentry>"
                          "<aclentry name='Staff' type='persongroup' level='author' releaselockeddocs='true'/>"
                          "<logentry>ignored</logentry></acl>";
    PymImportOptions options;
    options.setACLOption(PYMIMPORTOPTION_REPLACE);
    options.setUseValidatingParser(false);
    ASSERT_NO_THROW(importInto("sales.hzf", replace, options)) << last_;
    std::string acl = exportOf("sales.hzf", kPymExportAclClass);
    // Names are stored canonical.
    EXPECT_NE(acl.find("adminserver='CN=Hub/O=Acme' adminreaderauthor='true' maxinternetaccess='reader'"),
              std::string::npos)
        << acl;
    EXPECT_NE(acl.find("<role>[Approver]</role>\n<role>[Clerk]</role>"), std::string::npos) << acl;
    EXPECT_EQ(acl.find("name='LocalDomainServers'"), std::string::npos) << acl;
    EXPECT_NE(acl.find("<aclentry name='-Default-' default='true' level='reader'"), std::string::npos) << acl;
    EXPECT_NE(acl.find("<aclentry name='CN=Ann Lee/O=Acme' type='person' level='editor'"), std::string::npos) << acl;
    ASSERT_EQ(builder_->GetDatabase("sales.hzf", &db_), 0u);
    ASSERT_EQ(db_.Open(), 0u);
    // Not allowed to create (0x0001), personal views (0x0010), a person (0x0020).
    EXPECT_EQ(entryFlags(db_, "CN=Ann Lee/O=Acme") & 0x1035, 0x0031);
    // The release right joins the group's own bits, which stay.
    EXPECT_EQ(entryFlags(db_, "Staff") & 0x1060, 0x1060);
    db_.Close();

    // An update keeps what the file does not name, and takes the new level.
    std::string update = std::string("<acl ") + kNs +
                         "><aclentry name='Ann Lee/Acme' level='manager'/>"
                         "<aclentry name='New/Acme' level='depositor'/></acl>";
    options.setACLOption(PYMIMPORTOPTION_UPDATE);
    importInto("sales.hzf", update, options);
    acl = exportOf("sales.hzf", kPymExportAclClass);
    EXPECT_NE(acl.find("<aclentry name='CN=Ann Lee/O=Acme' level='manager'"), std::string::npos) << acl;
    EXPECT_NE(acl.find("<aclentry name='CN=New/O=Acme' level='depositor'"), std::string::npos) << acl;
    EXPECT_NE(acl.find("name='Staff'"), std::string::npos) << acl;
    ASSERT_EQ(db_.Open(), 0u);
    EXPECT_EQ(entryFlags(db_, "CN=Ann Lee/O=Acme") & 0x0011, 0x0011);
    db_.Close();

    // Names past the store's bounds say which bound: a role holds 15 bytes, an entry name 255.
    const std::string role(16, 'r'), name(300, 'n');
    struct Bad {
        std::string xml;
        std::string message;
    } bad[] = {
        {"<role>R</role></acl>", "<acl> must contain <aclentry> element"},
        {"<aclentry name='x' level='boss'/></acl>", "Invalid <aclentry> attribute value: level='boss'"},
        {"<aclentry name='x'/></acl>", "<aclentry> must have level attribute"},
        {"<aclentry level='reader'/></acl>", "<aclentry> must have name attribute"},
        {"<aclentry name='x' level='reader'><item/></aclentry></acl>", "Unexpected <aclentry> child element: item"},
        {"<role>[" + role + "]</role><aclentry name='x' level='reader'/></acl>",
         "<role> name is too long: '" + role + "' (16 bytes; a role name holds at most 15 bytes without its brackets)"},
        {"<aclentry name='x' level='reader'><role>" + role + "</role></aclentry></acl>",
         "<role> name is too long: '" + role + "' (16 bytes; a role name holds at most 15 bytes without its brackets)"},
        {"<aclentry name='" + name + "' level='reader'/></acl>",
         "<aclentry> name is too long: '" + name +
             "' (300 bytes in canonical form; an ACL entry name holds at most 255)"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.xml);
        PymImportException e =
            thrownBy([&] { importInto("sales.hzf", std::string("<acl ") + kNs + ">" + b.xml, options); });
        EXPECT_EQ(native(e.getMessage()), b.message);
    }
    // Nothing of a refused list was stored.
    EXPECT_EQ(exportOf("sales.hzf", kPymExportAclClass), acl);
    // At the bounds both are taken.
    importInto("sales.hzf",
               std::string("<acl ") + kNs + "><role>" + role.substr(1) + "</role><aclentry name='" + name.substr(45) +
                   "' level='reader'><role>" + role.substr(1) + "</role></aclentry></acl>",
               options);
    const std::string taken = exportOf("sales.hzf", kPymExportAclClass);
    EXPECT_NE(taken.find("<role>[" + role.substr(1) + "]</role>"), std::string::npos) << taken;
    EXPECT_NE(taken.find("name='" + name.substr(45) + "'"), std::string::npos) << taken;
}

// ---- generic notes and design lookups ------------------------------------------------------------------

std::string unidText(const ZUNID& u) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", u.fileHigh, u.fileLow, u.note.date, u.note.time);
    return text;
}

std::string replicaText(VkDatabase& db) {
    const std::uint8_t* id = db.GetReplicaID();
    std::uint32_t low, high;
    std::memcpy(&low, id, 4);
    std::memcpy(&high, id + 4, 4);
    char text[20];
    std::snprintf(text, sizeof text, "%08X%08X", high, low);
    return text;
}

// The older spelling of the script-agent right, the release right, the exporter's notes of
// records and flags it had no word for: words of the DTD, imported with validation on.
TEST_F(Import, TheDtdsOlderAndDiagnosticWordsImportWithValidation) {
    db_.Close();
    std::string acl = std::string("<?xml version='1.0'?>\n<!DOCTYPE acl SYSTEM 'orvik.dtd'>\n<acl ") + kNs +
                      "><aclentry name='-Default-' default='true' level='reader'/>"
                      "<aclentry name='Old/Acme' level='designer' createlsjavaagents='true'/>"
                      "<aclentry name='New/Acme' level='designer' createhsjavaagents='true' "
                      "releaselockeddocs='true'/></acl>";
    PymImportOptions options;
    options.setACLOption(PYMIMPORTOPTION_REPLACE);
    ASSERT_TRUE(options.getUseValidatingParser());
    ASSERT_NO_THROW(importInto("sales.hzf", acl, options)) << last_;
    std::string exported = exportOf("sales.hzf", kPymExportAclClass);
    ASSERT_EQ(builder_->GetDatabase("sales.hzf", &db_), 0u);
    ASSERT_EQ(db_.Open(), 0u);
    EXPECT_EQ(entryFlags(db_, "CN=Old/O=Acme") & 0x0100, 0x0100);
    EXPECT_EQ(entryFlags(db_, "CN=New/O=Acme") & 0x1100, 0x1100);
    db_.Close();
    // The release right is written back, under its own word.
    std::size_t entry = exported.find("<aclentry name='CN=New/O=Acme'");
    ASSERT_NE(entry, std::string::npos) << exported;
    EXPECT_NE(exported.substr(entry, exported.find('>', entry) - entry).find("releaselockeddocs='true'"),
              std::string::npos)
        << exported;

    const std::string document = std::string(kHead) + "<database " + kNs +
                                 "><document>"
                                 "<item name='Flagged' summary='true' x.flags='800'><text>kept</text></item>"
                                 "<item name='Body'><richtext><x.cdrecord signature='200' location='Body 1'/>"
                                 "<par>before <x.cdrecord signature='201' location='Body 2'>AAAA</x.cdrecord>after"
                                 "</par></richtext></item></document></database>";
    options.setDocumentsOption(PYMIMPORTOPTION_CREATE);
    ASSERT_NO_THROW(importInto("sales.hzf", document, options)) << last_;
    ASSERT_EQ(db_.Open(), 0u);
    // The note that holds the flagged item.
    ZNOTEHANDLE h = 0;
    ZIDTABLE table = 0;
    ASSERT_EQ(zphDbGetModifiedNotes(db_.GetDatabaseHandle(true), ZNOTE_CLASS_DOCUMENT, nullptr, &table, nullptr), 0);
    std::uint32_t id = 0;
    for (int first = 1; !h && zphIDScan(table, first, &id); first = 0) {
        ASSERT_EQ(zphNoteOpen(db_.GetDatabaseHandle(true), id, 0, &h), 0);
        if (zphItemInfo(h, "Flagged", 7, nullptr, nullptr, nullptr, nullptr) == 0) break;
        zphNoteClose(h);
        h = 0;
    }
    zphIDDestroy(table);
    ASSERT_NE(h, 0u);
    ZBLOCKID item{};
    std::uint16_t flags = 0;
    ASSERT_EQ(zphItemInfo(h, "Flagged", 7, &item, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(zphItemQuery(h, item, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(flags & 0x0804, 0x0804);
    EXPECT_EQ(zphItemInfo(h, "Body", 4, nullptr, nullptr, nullptr, nullptr), 0);
    zphNoteClose(h);
    db_.Close();
}

TEST_F(Import, GenericNotesAreStoredWithTheirClassAndReplaceOnlyTheirOwnClass) {
    std::uint32_t viewId = testsupport::buildNote(db_, {ZNOTE_CLASS_VIEW, {{"$TITLE", 0, ZTYPE_TEXT, "All"}}});
    ZOID view{};
    zphNoteGetInfo(db_.GetDatabaseHandle(true), viewId, &view, nullptr, nullptr);
    std::string head = std::string("<database ") + kNs + "><databaseinfo replicaid='" + replicaText(db_) + "'/>";
    db_.Close();
    PymImportOptions options;
    options.setUseValidatingParser(false);

    std::string mismatch = head + "<note class='form'><noteinfo unid='" + unidText(view.unid) +
                           "'/><item name='$TITLE'><text>Order</text></item></note></database>";
    EXPECT_EQ(native(thrownBy([&] { importInto("sales.hzf", mismatch, options); }).getMessage()),
              "<note> class attribute must match class of note to be replaced");

    std::string replace = head + "<note class='view' default='true'><noteinfo unid='" + unidText(view.unid) +
                          "'/><item name='$TITLE'><text>Everything</text></item></note>"
                          "<note class='form'><item name='$TITLE'><text>Order</text></item></note></database>";
    importInto("sales.hzf", replace, options);
    ASSERT_EQ(db_.Open(), 0u);
    EXPECT_EQ(itemsOf(db_, view.unid), "$TITLE=Everything;");
    std::uint16_t cls = 0;
    ASSERT_EQ(zphNoteLookupUNID(db_.GetDatabaseHandle(true), &view.unid, nullptr, nullptr, nullptr, &cls), 0);
    EXPECT_EQ(cls, 0x8008);
    VkNote form;
    EXPECT_TRUE(findDesignNote(db_, form, DesignKind::Form, VkString("Order"), nullptr));

    EXPECT_EQ(
        native(thrownBy([&] { importInto("sales.hzf", std::string("<note ") + kNs + "/>", options); }).getMessage()),
        "<note> must have class attribute");
    EXPECT_EQ(native(thrownBy([&] {
                         importInto("sales.hzf", std::string("<note ") + kNs + " class='macro'/>", options);
                     }).getMessage()),
              "Invalid <note> attribute value: class='macro'");
}

TEST_F(Import, DesignElementsAreFoundByNameAliasAndLanguage) {
    testsupport::buildNote(db_, {ZNOTE_CLASS_FORM,
                                 {{"$TITLE", 0, ZTYPE_TEXT_LIST, u16(1) + u16(16) + "Order|Bestellung"},
                                  {"$LANGUAGE", 0, ZTYPE_TEXT_LIST, u16(1) + u16(2) + "de"}}});
    std::uint32_t plain =
        testsupport::buildNote(db_, {ZNOTE_CLASS_FORM, {{"$TITLE", 0, ZTYPE_TEXT_LIST, u16(1) + u16(7) + "Auftrag"}}});
    VkString french("fr"), german("de");
    VkNote note;
    EXPECT_TRUE(findDesignNote(db_, note, DesignKind::Form, VkString("Bestellung"), &german));
    EXPECT_FALSE(findDesignNote(db_, note, DesignKind::Form, VkString("Order"), &french));
    EXPECT_TRUE(findDesignNote(db_, note, DesignKind::Form, VkString("Order"), nullptr));
    EXPECT_FALSE(findDesignNote(db_, note, DesignKind::Subform, VkString("Order"), nullptr));
    // The name is in another language: the next alias is tried.
    VkNote found;
    ASSERT_TRUE(openDesignNote(db_, found, DesignKind::Form, nullptr, VkString("Order"), VkString("Nothing | Auftrag"),
                               &french));
    EXPECT_EQ(found.GetNoteID(), plain);
    EXPECT_TRUE(found.IsOpen());
    found.Close();
    EXPECT_FALSE(
        openDesignNote(db_, found, DesignKind::Form, nullptr, VkString("Order"), VkString("Nothing"), &french));
}

// ---- the run's frame ------------------------------------------------------------------------------------

TEST_F(Import, TheCreateOptionDecidesWhetherTheTargetIsMade) {
    db_.Close();
    std::string xml = std::string("<document ") + kNs + "><item name='Subject'><text>made</text></item></document>";
    PymImportOptions options;
    options.setUseValidatingParser(false);
    // Never created: a missing database is the open's failure.
    PymImportException missing = thrownBy([&] { importInto("missing.hzf", xml, options); });
    EXPECT_TRUE(missing.isTamselException());
    options.setCreateDbOption(PYMCREATEDBOPTION_CREATE_IF_MISSING);
    importInto("missing.hzf", xml, options);
    importInto("missing.hzf", xml, options);
    std::string twice = exportOf("missing.hzf");
    EXPECT_NE(twice.find("made"), twice.rfind("made"));
    options.setCreateDbOption(PYMCREATEDBOPTION_RECREATE);
    importInto("missing.hzf", xml, options);
    std::string once = exportOf("missing.hzf");
    EXPECT_EQ(once.find("made"), once.rfind("made"));
    // The run's notes are made durable when it ends: a failure there fails the run, and
    // the notes stay stored.
    options.setCreateDbOption(PYMCREATEDBOPTION_CREATE_IF_MISSING);
    zphTestInjectStatus("zphDbMakeDurable", 1, ZERR_DISK);
    PymImportException durable = thrownBy([&] { importInto("missing.hzf", xml, options); });
    EXPECT_TRUE(durable.isTamselException());
    EXPECT_EQ(durable.getTamselErrorCode(), ZERR_DISK);
    std::string kept = exportOf("missing.hzf");
    EXPECT_NE(kept.find("made"), kept.rfind("made"));

    // Without a database the root "database" element names it, on the given server.
    options.setCreateDbOption(PYMCREATEDBOPTION_CREATE_IF_MISSING);
    std::string named = std::string("<database ") + kNs + " path='named.hzf' title='Named'>" +
                        "<document><item name='Subject'><text>inside</text></item></document></database>";
    {
        PymImporter importer(session_);
        importer.setImportOptions(options);
        PymInputStream in(const_cast<char*>(named.data()), static_cast<std::uint32_t>(named.size()));
        importer.importPym(in);
    }
    std::string out = exportOf("named.hzf");
    EXPECT_NE(out.find("title='Named'"), std::string::npos) << out;
    EXPECT_NE(out.find("inside"), std::string::npos);
    PymImporter importer(session_);
    importer.setImportOptions(options);
    std::string orphan = std::string("<document ") + kNs + "/>";
    PymInputStream in(const_cast<char*>(orphan.data()), static_cast<std::uint32_t>(orphan.size()));
    EXPECT_EQ(native(thrownBy([&] { importer.importPym(in); }).getMessage()), "No database specified");
    EXPECT_FALSE(VkGetThrowMode());

    // The string form names the server of the root's path: "" is this machine, and a database's
    // name given there, the Java form's habit, fails saying how it was taken.
    auto viaString = [&](const char* server) {
        PymImporter byName(session_);
        byName.setImportOptions(options);
        PymInputStream from(const_cast<char*>(named.data()), static_cast<std::uint32_t>(named.size()));
        byName.importPym(from, PymString(server));
    };
    viaString("");
    std::string again = exportOf("named.hzf");
    EXPECT_NE(again.find("inside"), again.rfind("inside"));
    PymImportException asServer = thrownBy([&] { viaString("copy.hzf"); });
    EXPECT_TRUE(asServer.isTamselException());
    EXPECT_EQ(native(asServer.getMessage()),
              "no server copy.hzf in the groupware settings (Server.copy.hzf names none) (Database not found) "
              "(\"copy.hzf\" was taken as the "
              "server of the file's database path; to import into a database, pass a PymDatabase)");
}

TEST_F(Import, PropertiesOfAnExistingDatabaseChangeOnlyWhenAsked) {
    db_.Close();
    std::string xml = std::string("<database ") + kNs + " title='New title' categories='A,B' bogus='1'/>";
    PymImportOptions options;
    options.setUseValidatingParser(false);
    importInto("sales.hzf", xml, options);
    EXPECT_NE(exportOf("sales.hzf").find("title='Sales 2026'"), std::string::npos);
    options.setReplaceDbProperties(true);
    EXPECT_EQ(native(thrownBy([&] { importInto("sales.hzf", xml, options); }).getMessage()),
              "Unknown <database> attribute: bogus");
    importInto("sales.hzf", std::string("<database ") + kNs + " title='New title' categories='A,B'/>", options);
    std::string out = exportOf("sales.hzf");
    EXPECT_NE(out.find("title='New title' categories='A,B'"), std::string::npos) << out;
    EXPECT_EQ(native(thrownBy([&] {
                         importInto("sales.hzf", std::string("<database ") + kNs + "><document/><acl/></database>",
                                    options);
                     }).getMessage()),
              "Unknown <database> child element: <acl>");
}

TEST_F(Import, ItemsOfOneNameAreReplacedOnceThenAppended) {
    db_.Close();
    std::string big(65533, 'x'), bigger(65534, 'x');
    auto b64 = [](const std::string& bytes) {
        static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::size_t i = 0;
        for (; i + 2 < bytes.size(); i += 3) {
            std::uint32_t v =
                std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8 | std::uint8_t(bytes[i + 2]);
            out += {a[v >> 18], a[v >> 12 & 63], a[v >> 6 & 63], a[v & 63]};
        }
        if (bytes.size() - i == 1) {
            std::uint32_t v = std::uint8_t(bytes[i]) << 16;
            out += {a[v >> 18], a[v >> 12 & 63], '=', '='};
        } else if (bytes.size() - i == 2) {
            std::uint32_t v = std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8;
            out += {a[v >> 18], a[v >> 12 & 63], a[v >> 6 & 63], '='};
        }
        return out;
    };
    std::string xml = std::string("<document ") + kNs + ">" + "<item name='Body'><itemdata type='501'>" +
                      b64(u16(1) + u16(2) + "ab") +
                      "</itemdata></item>"
                      "<item name='Body'><itemdata type='501'>" +
                      b64(u16(1) + u16(2) + "cd") +
                      "</itemdata></item>"
                      "<item name='Plain'><text>t</text><number>1</number></item>"
                      "<item name='Quiet' summary='false'><text>q</text></item>"
                      "<item name='Big'><itemdata type='14'>" +
                      b64(big) +
                      "</itemdata></item>"
                      "<item name='Empty'><textlist/></item><item name='Blank'/>"
                      "<item name='NoNumbers'><numberlist/></item><item name='NoTimes'><datetimelist/></item>"
                      "</document>";
    PymImportOptions options;
    options.setUseValidatingParser(false);
    importInto("sales.hzf", xml, options);
    std::string out = exportOf("sales.hzf");
    // Raw data keeps its type, also a list of one entry.
    EXPECT_NE(out.find("<item name='Body'><textlist><text>ab</text></textlist></item>\n"
                       "<item name='Body'><textlist><text>cd</text></textlist></item>"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("<item name='Plain'><text>t</text></item>"), std::string::npos);
    EXPECT_NE(out.find("<item name='Quiet' summary='false'><text>q</text></item>"), std::string::npos);
    EXPECT_NE(out.find("<item name='Empty'><textlist><text/></textlist></item>"), std::string::npos) << out;
    // The empty values the DTD allows.
    for (const char* empty : {"<item name='Blank'><text/></item>", "<item name='NoNumbers'><numberlist/></item>",
                              "<item name='NoTimes'><datetimelist/></item>"})
        EXPECT_NE(out.find(empty), std::string::npos) << empty << "\n" << out;
    EXPECT_NE(out.find("<item name='Big'>\n<itemdata type='14'>\n" + b64(big).substr(0, 76) + "\n"), std::string::npos);

    struct Bad {
        std::string item;
        const char* message;
    } bad[] = {
        {"<item name='B'><itemdata type='14'>" + b64(bigger) + "</itemdata></item>",
         "Base64 byte stream contains invalid data or is too large to store in a single note item"},
        {"<item name='N'><numberlist>\n<number>1</number>\n</numberlist></item>",
         "Number value is invalid or too large: \n"},
        {"<item name=''><text/></item>", "Invalid <item> attribute value: name=''"},
        {"<item name='N' colour='x'><text/></item>", "Unknown <item> attribute: colour"},
        {"<item name='N'><itemdata type='10000'>AA==</itemdata></item>",
         "Invalid <itemdata> attribute value: type='10000'"},
        {"<item name='N'><itemdata>AA==</itemdata></item>", "<itemdata> must have type attribute"},
        {"<item name='N'><itemdata type='3'>AAAA</itemdata></item>",
         "Base64 byte stream contains invalid data or is too large to store in a single note item"},
        {"<item name='N'><datetimelist>x</datetimelist></item>", "Unknown <datetimelist> child element: <#text>"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.item);
        EXPECT_EQ(native(thrownBy([&] {
                             importInto("sales.hzf", std::string("<document ") + kNs + ">" + b.item + "</document>",
                                        options);
                         }).getMessage()),
                  b.message);
    }
}

}  // namespace

// ---- hostile files and where failures are ------------------------------------------------------

namespace {

std::string nestedSections(std::size_t levels) {
    std::string xml = std::string("<document ") + kNs + "><item name='Body'><richtext>";
    for (std::size_t i = 0; i < levels; ++i) xml += "<section><sectiontitle><text>t</text></sectiontitle>\n";
    xml += "<par>deepest</par>";
    for (std::size_t i = 0; i < levels; ++i) xml += "</section>";
    return xml + "</richtext></item></document>";
}

}  // namespace

TEST_F(Import, HostileFilesAreRefusedAtTheirLineBeforeTheDatabaseIsTouched) {
    testsupport::buildNote(db_, {ZNOTE_CLASS_DOCUMENT, {{"Subject", 0, ZTYPE_TEXT, "keep me"}}});
    db_.Close();
    // One entity of 60,000 characters, used 9,900 times: 594 million characters.
    const std::string declared =
        "<?xml version='1.0'?>\n<!DOCTYPE document [<!ENTITY big '" + std::string(60000, 'x') + "'>]>\n";
    std::string references, named;
    for (int i = 0; i < 9900; ++i) references += "&big;";
    for (int i = 0; i < 9900; ++i)
        named +=
            "&gr\xc3\xbc\xc3\x9f"
            "e;";
    const std::string declaredNamed =
        "<?xml version='1.0'?>\n<!DOCTYPE document [<!ENTITY gr\xc3\xbc\xc3\x9f"
        "e '" +
        std::string(60000, 'x') + "'>]>\n";
    struct Case {
        const char* name;
        std::string xml;
        const char* message;
        std::uint32_t line;
        std::vector<bool> validating;  // nested: the DTD would refuse the file before its depth
    } cases[] = {
        // document, item and richtext, then a section a line, each with a title and its text:
        // the 1,001st level is the title text of section 996.
        {"one level too deep", nestedSections(996), "elements are nested deeper than 1000 levels", 996, {false}},
        {"65,000 levels", nestedSections(65000), "elements are nested deeper than 1000 levels", 996, {false}},
        // Refused as the references are read, before any is expanded: the parser is still
        // in the declaration.
        {"entity text in content",
         declared + "<document " + kNs + "><item name='a'><text>" + references + "</text></item></document>",
         "entity references would add more than 8388608 characters",
         2,
         {false, true}},
        {"entity text in an attribute",
         declared + "<document " + kNs + "><item name='" + references + "'><text/></item></document>",
         "entity references would add more than 8388608 characters",
         2,
         {false, true}},
        {"a name not in ASCII",
         declaredNamed + "<document " + kNs + "><item name='" + named + "'><text>" + named +
             "</text></item></document>",
         "entity references would add more than 8388608 characters",
         2,
         {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool validate : c.validating) {
            SCOPED_TRACE(validate);
            PymImportOptions options = recreate();
            options.setUseValidatingParser(validate);
            PymImportException e = thrownBy([&] { importInto("sales.hzf", c.xml, options); });
            EXPECT_TRUE(e.isParserException());
            EXPECT_NE(native(e.getMessage()).find(c.message), std::string::npos) << native(e.getMessage());
            EXPECT_EQ(e.getLineNumber(), c.line);
            EXPECT_NE(exportOf("sales.hzf").find("keep me"), std::string::npos);
        }
    }

    // Within the limits: the deepest nesting allowed, and entities that add little.
    PymImportOptions plain;
    plain.setUseValidatingParser(false);
    plain.setCreateDbOption(PYMCREATEDBOPTION_CREATE_IF_MISSING);
    importInto("deep.hzf", nestedSections(995), plain);
    importInto("deep.hzf",
               "<!DOCTYPE document [<!ENTITY e 'ab'><!ENTITY f '&e;&e;'>]><document " + std::string(kNs) +
                   "><item name='Subject'><text>&f;&f;</text></item></document>",
               plain);
    EXPECT_NE(exportOf("deep.hzf").find("abababab"), std::string::npos);
}

TEST_F(Import, AReaderFailureNamesTheFileAndTheLineOfItsElement) {
    db_.Close();
    const std::string xml = std::string("<database ") + kNs +
                            ">\n<document>\n<item name='A'><text>fine</text></item>\n<item name='B'>\n"
                            "<number>12px</number></item>\n</document>\n</database>\n";
    PymImportOptions options;
    options.setUseValidatingParser(false);
    PymImportException fromMemory = thrownBy([&] { importInto("sales.hzf", xml, options); });
    EXPECT_EQ(native(fromMemory.getMessage()), "Number value is invalid or too large: 12px");
    EXPECT_FALSE(fromMemory.isParserException());
    EXPECT_EQ(fromMemory.getLineNumber(), 5u);
    EXPECT_EQ(native(fromMemory.getInputFileName()), "PymImporter");

    const std::string path = home_.path() + "/bad.xml";
    testsupport::writeFile(path, xml);
    PymImporter importer(session_);
    importer.setImportOptions(options);
    PymImportException fromFile = thrownBy([&] {
        importer.importPym(PymInputStream(PymString(path.c_str()), false),
                           PymDatabase(PymString(""), PymString("sales.hzf")));
    });
    EXPECT_EQ(fromFile.getLineNumber(), 5u);
    EXPECT_EQ(native(fromFile.getInputFileName()), path);
    // An attribute's value: the line of the element that holds it.
    PymImportException attribute = thrownBy([&] {
        importInto("sales.hzf",
                   std::string("<document ") + kNs + ">\n\n<item name='A' colour='red'><text/></item></document>",
                   options);
    });
    EXPECT_EQ(attribute.getLineNumber(), 3u);
}
