// The field scan of a stand-in document, and of the sample database's, into the shared record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "groupware/harnel/fieldscan.h"
#include "groupware/tests/document.h"
#include "samples/groupware/sample.h"
#include "testsupport/tracelog.h"
#include "testsupport/zephrinhome.h"

namespace {

// Flattens a list into "name=value" strings in list order, so one vector comparison checks names,
// values and order together. A null head gives an empty vector.
std::vector<std::string> pairs(const AttributeNode* head) {
    std::vector<std::string> out;
    for (; head; head = head->next) out.push_back(head->name.str() + "=" + head->value.str());
    return out;
}

// Ties a document to the record scanned from it. The groupware member is declared before the
// record and so outlives it, and the destructor's cleanup runs while both still exist.
struct Scanned {
    gwtest::Groupware gw;
    QzInfostruct record;
    std::uint32_t noteId = 0;

    // The record is initialized before the scan because field_action writes into it through the
    // context pointer. A constructor cannot use the ASSERT macros, so a failed scan is reported
    // and the test body still runs.
    Scanned(const std::string& path, const std::vector<gwtest::Item>& items) {
        OxbyInitiallizeQzInfostruct(&record);
        noteId = gw.document(path, items);
        EXPECT_EQ(zphNoteScanItems(gw.note(), field_action, &record), 0);
    }
    ~Scanned() { OxbyCleanupQzInfostruct(&record); }
};

}  // namespace

TEST(FieldScan, ADocumentsFieldsFillTheRecordAndItsInternalAttributes) {
    using gwtest::text;
    // The number item is handed over as the raw bytes of a double. Its name has the attribute
    // prefix but its type is not text, so it must be missing from the attributes below.
    double number = 7;
    Scanned s("scan.hzf", {text("Pvo_ItemTypeName", "PvoGwDoc"),
                           text("Pvo_LibraryServerName", "SRVA"),
                           text("Pvo_UserName", "JOE"),
                           text("Pvo_Password", "joe-secret"),
                           text("PVOQZ_Title__Text", "Minutes"),
                           text("PVOQZ_A___B", "1"),
                           text("PVOQZ_A_B", "2"),
                           {"PVOQZ_Listed", ZTYPE_TEXT_LIST, gwtest::textList({"x", "", "y"})},
                           {"PVOQZ_Trailing", ZTYPE_TEXT_LIST, gwtest::textList({"x", "y", ""})},
                           {"PVOQZ_Number", ZTYPE_NUMBER, std::string(reinterpret_cast<char*>(&number), sizeof number)},
                           {"$FILE", ZTYPE_OBJECT, "a"},
                           {"$FILE", ZTYPE_OBJECT, "b"},
                           text("Unrelated", "z"),
                           text("PVOVQ_FlPlnCmpntNm", "Minutes 12"),
                           text("PVOVQ_Kv__Note", "n")});
    QzInfostruct& r = s.record;
    EXPECT_EQ(r.itemType.str(), "PvoGwDoc");
    EXPECT_EQ(r.server.str(), "SRVA");
    EXPECT_EQ(r.user.str(), "JOE");
    EXPECT_EQ(r.password.str(), "joe-secret");
    // Both "$FILE" objects are counted, and neither becomes an attribute.
    EXPECT_EQ(r.fileItemCount, 2);
    EXPECT_EQ(r.componentNameBase.str(), "Minutes 12");
    // Underscore pairs are taken from the left, so "A___B" turns its first two into a blank and
    // keeps the third. List entries are joined with commas: the empty entry in the middle of
    // "Listed" leaves no trace, while the empty last entry of "Trailing" leaves a closing comma.
    EXPECT_EQ(pairs(r.attributes),
              (std::vector<std::string>{"Title Text=Minutes", "A _B=1", "A_B=2", "Listed=x,y", "Trailing=x,y,"}));
    EXPECT_EQ(r.attributeCount, 5);
    EXPECT_EQ(pairs(r.molAttributes), (std::vector<std::string>{"FlPlnCmpntNm=Minutes 12", "Kv Note=n"}));
    EXPECT_EQ(r.molAttributeCount, 2);

    // The internal attributes are appended behind the five from the form, in the order key,
    // server, database, which puts them at indexes 5 to 7.
    ASSERT_EQ(addInternalAttrs(&r, s.gw.db(), s.noteId), 0);
    std::string key = "NOTEID " + std::to_string(s.noteId);
    std::vector<std::string> all = pairs(r.attributes);
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[5], "Pvo_ATTR_Pkey=" + key);
    EXPECT_EQ(all[6], "Pvo_ATTR_Nserver=LOCAL");
    EXPECT_EQ(all[7], "Pvo_ATTR_Ndatabase=scan.hzf");
    EXPECT_EQ(r.keyBase.str(), key);

    // Both setters change the value where it stands, so the positions stay the same: index 5 for
    // the key and index 0 for the component name.
    setPkey(&r, " Tamsel Document");
    setFlPlnCmpntNm(&r, " ATTACHMENT 1");
    EXPECT_EQ(pairs(r.attributes)[5], "Pvo_ATTR_Pkey=" + key + " Tamsel Document");
    EXPECT_EQ(pairs(r.molAttributes)[0], "FlPlnCmpntNm=Minutes 12 ATTACHMENT 1");
    setPkey(&r, " ATTACHMENT 2");  // always from the base, not the last value
    EXPECT_EQ(pairs(r.attributes)[5], "Pvo_ATTR_Pkey=" + key + " ATTACHMENT 2");
}

TEST(FieldScan, FormValuesForKeyAndServerWinOverTheInternalOnes) {
    using gwtest::text;
    Scanned s("SRV1::forms.hzf", {text("PVOQZ_Pvo_ATTR_Pkey", "K-77"), text("PVOQZ_Pvo_ATTR_Nserver", "Elsewhere"),
                                  text("PVOQZ_Pvo_UserName", "ANN")});
    QzInfostruct& r = s.record;
    EXPECT_EQ(r.user.str(), "ANN");  // the logon row comes before the attribute row
    // These flags record which identifying attributes the form supplied. Key and server are set
    // here, so addInternalAttrs adds just the database, and no name appears twice.
    EXPECT_EQ(r.keyFromForm, 1);
    EXPECT_EQ(r.serverFromForm, 1);
    EXPECT_EQ(r.databaseFromForm, 0);
    ASSERT_EQ(addInternalAttrs(&r, s.gw.db(), s.noteId), 0);
    EXPECT_EQ(pairs(r.attributes), (std::vector<std::string>{"Pvo_ATTR_Pkey=K-77", "Pvo_ATTR_Nserver=Elsewhere",
                                                             "Pvo_ATTR_Ndatabase=forms.hzf"}));
    setPkey(&r, " Tamsel Document");
    // A key from the form also serves as the base for suffixes, so "K-77" is extended and not
    // replaced by a note id.
    EXPECT_EQ(pairs(r.attributes)[0], "Pvo_ATTR_Pkey=K-77 Tamsel Document");

    // On the server, the server attribute names it.
    QzInfostruct plain;
    OxbyInitiallizeQzInfostruct(&plain);
    // A fresh record has none of the form's values, so key, server and database are all added and
    // the server lands at index 1.
    ASSERT_EQ(addInternalAttrs(&plain, s.gw.db(), s.noteId), 0);
    EXPECT_EQ(pairs(plain.attributes)[1], "Pvo_ATTR_Nserver=SRV1");
    OxbyCleanupQzInfostruct(&plain);
    EXPECT_EQ(addInternalAttrs(&plain, 0, 4), -4);  // no database
}

TEST(FieldScan, DecodingTurnsPairsOfUnderscoresIntoBlanks) {
    // Four underscores are two pairs and give two blanks, while a single underscore stays as it
    // is.
    const std::pair<const char*, const char*> cases[] = {
        {"Title__Text", "Title Text"}, {"A___B", "A _B"}, {"A_B", "A_B"}, {"____", "  "}, {"_", "_"}, {"", ""}};
    for (auto [in, out] : cases) {
        std::string name = in;
        // Decoding works inside the string's own buffer and can only shorten the text. The
        // string's size does not follow, so the result is compared as a C string up to its
        // terminator.
        decodeFieldName(name.data());
        EXPECT_STREQ(name.c_str(), out) << in;
    }
    // A null name must be accepted; the check is that the call returns.
    decodeFieldName(nullptr);
}

TEST(FieldScan, ThePasswordNeverReachesTheTrace) {
    // The log is opened before the scan and read after the inner scope has ended, so it also
    // covers what the record's cleanup may trace.
    testsupport::TraceLog log;
    {
        Scanned s("pw.hzf", {gwtest::text("Pvo_Password", "pw-0815"), gwtest::text("PVOQZ_Title", "t")});
        EXPECT_EQ(s.record.password.str(), "pw-0815");
    }
    // Finding an ordinary attribute name shows that the scan was traced at all; without it, the
    // missing password would prove nothing.
    EXPECT_NE(log.text().find("QZ Attribute Name is now (Title)"), std::string::npos);
    EXPECT_EQ(log.text().find("pw-0815"), std::string::npos);
}

TEST(FieldScan, TheDeclarationDocumentOfTheSampleDatabase) {
    testsupport::ZephrinHome home("UserName=Ann Lee/Acme\n");
    gwsample::Sample sample = gwsample::build(home.path());
    ASSERT_EQ(zphInitDir(home.path().c_str()), 0);
    ZDBHANDLE db = 0;
    ASSERT_EQ(zphDbOpen(sample.path.c_str(), &db), 0);
    std::uint32_t id = sample.notes["declare"];
    ZNOTEHANDLE note = 0;
    ASSERT_EQ(zphNoteOpen(db, id, 0, &note), 0);
    QzInfostruct r;
    OxbyInitiallizeQzInfostruct(&r);
    // EXPECT is used from here on so that a failure still reaches the calls that close the note,
    // the database and the interface.
    EXPECT_EQ(zphNoteScanItems(note, field_action, &r), 0);
    EXPECT_EQ(addInternalAttrs(&r, db, id), 0);
    zphNoteClose(note);
    zphDbClose(db);
    zphTerm();

    // The values are checked after everything has been closed, so the record must hold them
    // without help from the note or the database.
    EXPECT_EQ(r.itemType.str(), "PvoGwDoc");
    EXPECT_EQ(r.server.str(), "LIBSRV");
    EXPECT_EQ(r.user.str(), "JOE");
    EXPECT_EQ(r.password.str(), "joe-secret");
    EXPECT_EQ(r.fileItemCount, 1);  // the attached terms
    EXPECT_EQ(r.componentNameBase.str(), "Contract 17");
    std::string key = "NOTEID " + std::to_string(id);
    EXPECT_EQ(
        pairs(r.attributes),
        (std::vector<std::string>{"Title Text=Contract of 2026", "A _B=odd name", "Tags=x,y,", "Pvo_ATTR_Pkey=" + key,
                                  "Pvo_ATTR_Nserver=LOCAL", "Pvo_ATTR_Ndatabase=sample.hzf"}));
    EXPECT_EQ(pairs(r.molAttributes), (std::vector<std::string>{"FlPlnCmpntNm=Contract 17", "Retention Code=7,years"}));
    EXPECT_EQ(r.keyBase.str(), key);
    OxbyCleanupQzInfostruct(&r);
}
