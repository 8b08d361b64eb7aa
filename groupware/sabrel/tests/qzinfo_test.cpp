// The shared record's list functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "groupware/sabrel/qzinfo.h"
#include "platform/win32/debugout.h"

namespace {

// Renders each node as file|type|number, so that one comparison covers the order, the values and
// the length of a list.
std::vector<std::string> files(const PartNode* head) {
    std::vector<std::string> out;
    for (; head; head = head->next)
        out.push_back(head->file.str() + "|" + head->type.str() + "|" + std::to_string(head->partNumber));
    return out;
}

}  // namespace

// Sets fields from both groups, those that initialising resets and those it must leave alone, and
// checks each group afterwards.
TEST(SharedRecord, InitialiseEmptiesTheChainFieldsAndKeepsTheAccessValues) {
    QzInfostruct record;
    record.server = "SRVA";
    record.password = "secret";
    record.keyBase = "NOTEID 9";
    record.libSer = "LIBSRV";
    record.hostId = 4;
    record.mode = 2;
    record.fileItemCount = 3;
    EXPECT_EQ(OxbyInitiallizeQzInfostruct(&record), 0);
    EXPECT_EQ(record.server.str(), "");
    EXPECT_EQ(record.password.str(), "");
    EXPECT_EQ(record.mode, 0);
    EXPECT_EQ(record.fileItemCount, 0);
    // These three are not reset by initialising, so values put into the record beforehand survive
    // the call.
    EXPECT_EQ(record.keyBase.str(), "NOTEID 9");
    EXPECT_EQ(record.libSer.str(), "LIBSRV");
    EXPECT_EQ(record.hostId, 4);
}

TEST(SharedRecord, CopyingKeepsOrderAndValuesAndIsIndependent) {
    QzInfostruct record;
    OxbyInitiallizeQzInfostruct(&record);
    // The numbers are passed through unchecked, and the count grows by one with each append.
    sabrel::appendPart(&record, "/w/a.doc", "DOC", 4);
    sabrel::appendPart(&record, "/w/b.txt", "TXT", 4);
    sabrel::appendPart(&record, "/w/1_2.Pym", "PYM", 3);
    EXPECT_EQ(record.partCount, 3);

    PartNode* copy = nullptr;
    EXPECT_EQ(OxbyCopyPartList(record.parts, &copy), 0);
    EXPECT_EQ(files(copy), files(record.parts));
    EXPECT_NE(copy, record.parts);
    // Changing the second node of the copy shows that nodes behind the head were duplicated too:
    // the original must still read /w/b.txt, TXT and 4.
    copy->next->file = "changed";
    copy->next->partNumber = 7;
    EXPECT_EQ(files(record.parts)[1], "/w/b.txt|TXT|4");
    // The copy has nodes of its own that the record does not know, so the test frees them itself;
    // cleanup below frees the originals.
    EXPECT_EQ(OxbyClearPartList(copy), 0);

    // An empty source leaves the target as it was.
    PartNode* kept = record.parts;
    // kept starts out non-null, so a function that cleared the target for an empty source would be
    // noticed.
    EXPECT_EQ(OxbyCopyPartList(nullptr, &kept), 0);
    EXPECT_EQ(kept, record.parts);
    EXPECT_EQ(OxbyClearPartList(nullptr), 0);
    EXPECT_EQ(OxbyCleanupQzInfostruct(&record), 1);
}

TEST(SharedRecord, AttributesAppendInOrderAndCleanupFreesEveryListAndWipesPasswords) {
    pvo::win32::DebugCapture capture;
    QzInfostruct record;
    // The default member values already make the lists null, so cleanup works even before
    // initialising.
    EXPECT_EQ(OxbyCleanupQzInfostruct(&record), 1);  // a fresh record
    OxbyInitiallizeQzInfostruct(&record);
    for (const char* name : {"A", "B", "C"})
        sabrel::appendAttribute(record.attributes, record.attributeCount, name, "v");
    sabrel::appendAttribute(record.molAttributes, record.molAttributeCount, "FlPlnCmpntNm", "Doc");
    // Built by hand, with two nodes so that the freeing loop has to go past the head.
    record.blockIds = new BlockIdNode;
    record.blockIds->next = new BlockIdNode;
    sabrel::appendPart(&record, "/w/x.Pym", "PYM", 3);
    record.password = "pw-secret";
    record.hostPw = "host-secret";
    std::string names;
    for (AttributeNode* n = record.attributes; n; n = n->next) names += n->name.str();
    EXPECT_EQ(names, "ABC");
    EXPECT_EQ(record.attributeCount, 3);

    // The heads are checked for null because the destructor runs over the same fields at the end
    // of the test and would free stale pointers again.
    EXPECT_EQ(OxbyCleanupQzInfostruct(&record), 1);
    EXPECT_EQ(record.attributes, nullptr);
    EXPECT_EQ(record.parts, nullptr);
    EXPECT_EQ(record.molAttributes, nullptr);
    EXPECT_EQ(record.blockIds, nullptr);
    EXPECT_EQ(record.password.str(), "");
    EXPECT_EQ(record.hostPw.str(), "");
    EXPECT_TRUE(capture.contains("OxbyTools: OxbyCleanupQzInfostruct ends"));
    // Both passwords contain this word, so one check shows that neither reached the debug output.
    EXPECT_FALSE(capture.contains("secret"));
}
