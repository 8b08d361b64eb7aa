// Search criteria: the kind handles and the list, and their stored records: every kind
// written and read back equal, the "AND" records between criteria, operator codes, the
// database lookups of the writer, and damaged values refused without reading past them.

#include <utility>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/design/recbytes.h"
#include "toolkit/design/vksearch.h"
#include "toolkit/design/vksearchrec.h"
#include "toolkit/richtext/tests/rtbytes.h"

using namespace rtbytes;
using VkField = VkSearchLookup::Field;

namespace {

class Searches : public Layer {};

// Builds a text with one entry for each string, in order. textOf({}) appends nothing, which is how
// the tests pass a criterion without names or values.
VkText textOf(std::initializer_list<const char*> entries) {
    VkText t;
    for (const char* e : entries) t.Append(VkString(e));
    return t;
}

// The const_cast is there so that count and index can be called on the const results the getters
// are compared through. Each entry must have text, since a std::string cannot be built from a null
// pointer; str() is the helper for strings that may be unset.
std::vector<std::string> entriesOf(const VkText& text) {
    std::vector<std::string> out;
    VkText& t = const_cast<VkText&>(text);
    for (std::uint32_t i = 0; i < t.GetCount(); ++i) out.emplace_back(t[i].GetText().GetPlatformText());
    return out;
}

// Turns a null text pointer into "", so an unset string and an empty one compare the same in these
// tests.
std::string str(const VkString& s) { return s.GetPlatformText() ? s.GetPlatformText() : ""; }

// A database with forms and folders for the writer.
class FakeDatabase : public VkSearchLookup {
public:
    // Fields are kept in the order they are given. The writer stores them in that order, so the
    // expected field names of the round trip depend on it.
    std::map<std::string, std::vector<Field>> forms;
    // Entries of the whole title, keyed by the name the writer asks for. A form may be in one map
    // and not in the other, as the two lookups are answered separately.
    std::map<std::string, std::vector<std::string>> titles;
    std::map<std::string, std::uint32_t> folders;

    // An unknown form answers false and leaves *fields as it was; a known one replaces the
    // contents completely.
    bool GetFormFields(const VkString& form, std::vector<Field>* fields) override {
        auto it = forms.find(str(form));
        if (it == forms.end()) return false;
        *fields = it->second;
        return true;
    }
    bool GetFolderKind(const VkString& name, std::uint32_t* kind) override {
        auto it = folders.find(str(name));
        if (it == folders.end()) return false;
        *kind = it->second;
        return true;
    }
    // Appends to the caller's text instead of replacing it, so the result is the bare title only
    // when an empty text is passed in.
    bool GetFormTitle(const VkString& form, VkText* title) override {
        auto it = titles.find(str(form));
        if (it == titles.end()) return false;
        for (const auto& t : it->second) title->Append(VkString(t.c_str()));
        return true;
    }
};

VkField field(const char* name, bool rich = false) { return {VkString(name), rich}; }

// The status check is not fatal: after a failed write the test goes on with whatever is in the
// value. Tests that want an error status call VkWriteSearchQuery directly.
std::string write(const VkSearches& list, VkSearchLookup* lookup = nullptr) {
    std::string value;
    EXPECT_EQ(VkWriteSearchQuery(list, lookup, &value), 0u);
    return value;
}

// The start offsets of the records of a value, in order.
std::vector<std::uint32_t> starts(const std::string& value) {
    // Walks the value by the stored lengths. The first record begins behind the 8-byte header, its
    // length word is at offset 2, and the next record starts at the following even offset: a
    // record at 8 with length 51 ends at 59, so the next is at 60. The loop condition keeps the
    // signature and length words inside the value. The lengths must be real ones, because a length
    // of 0 would never advance.
    std::vector<std::uint32_t> out;
    for (std::uint32_t pos = 8; pos + 4 <= value.size(); pos = vkrec::even(pos + vkrec::get16(value.data() + pos + 2)))
        out.push_back(pos);
    return out;
}

std::vector<std::uint16_t> signatures(const std::string& value) {
    std::vector<std::uint16_t> out;
    for (std::uint32_t pos : starts(value)) out.push_back(vkrec::get16(value.data() + pos));
    return out;
}

// The status is returned unchecked so that callers can expect failures. An empty value works too:
// a zero-length array still has a non-null pointer, which the cut at 0 relies on.
VKSTATUS read(const std::string& value, VkSearches* out) {
    // An exact-size copy, so that a read past the end is caught by the sanitizers.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[value.size()]);
    std::memcpy(exact.get(), value.data(), value.size());
    return VkReadSearchQuery(exact.get(), static_cast<std::uint32_t>(value.size()), out);
}

// Puts the 8-byte header in front of hand-made records: the word 15, then 0x81, 6 and four zero
// bytes. These are the same bytes the writer produces for an empty list, so offsets into the
// records are always 8 less than offsets into the value.
std::string valueOf(const Bytes& records) {
    Bytes v;
    put16(v, 15);
    Bytes header{0x81, 6, 0, 0, 0, 0};
    v.insert(v.end(), header.begin(), header.end());
    v.insert(v.end(), records.begin(), records.end());
    return std::string(v.begin(), v.end());
}

// Builds a 0xFF83 record with a fixed part of 48 bytes: kind at offset 4, type at 8, code at 10,
// the number at 28, name length at 44, value length at 46, and the two texts from 48 on. The
// damage tests patch the lengths at these offsets, so a change of layout here must be carried over
// to them.
Bytes byField(std::uint32_t kind, std::uint16_t type, std::uint16_t code, const std::string& name,
              const std::string& value, double number1 = 0) {
    Bytes r;
    put16(r, 0xFF83);
    put16(r, std::uint16_t(48 + name.size() + value.size()));
    put32(r, kind);
    put16(r, type);
    put16(r, code);
    r.resize(r.size() + 16, 0);
    Bytes n(8);
    std::memcpy(n.data(), &number1, 8);
    r.insert(r.end(), n.begin(), n.end());
    r.resize(r.size() + 8, 0);
    put16(r, std::uint16_t(name.size()));
    put16(r, std::uint16_t(value.size()));
    r.insert(r.end(), name.begin(), name.end());
    r.insert(r.end(), value.begin(), value.end());
    // The pad byte is not counted in the stored length. "$UpdatedBy" and "A, B, C" give 48 + 10 +
    // 7 = 65, and the record takes 66 bytes.
    if (r.size() & 1) r.push_back(0);
    return r;
}

// Builds a 0xFF82 record: flags at offset 4, ten 32-bit term lengths from offset 8, then the terms
// without separators from offset 48. Unused length slots are 0. Pass at most ten terms, because an
// eleventh would add its text without having a slot for its length.
Bytes termsRecord(std::uint32_t flags, const std::vector<std::string>& terms) {
    Bytes r;
    put16(r, 0xFF82);
    std::size_t total = 48;
    for (const auto& t : terms) total += t.size();
    put16(r, std::uint16_t(total));
    put32(r, flags);
    for (std::size_t i = 0; i < 10; ++i) put32(r, i < terms.size() ? std::uint32_t(terms[i].size()) : 0);
    for (const auto& t : terms) r.insert(r.end(), t.begin(), t.end());
    if (r.size() & 1) r.push_back(0);
    return r;
}

}  // namespace

TEST_F(Searches, KindHandlesKeepTheirValuesAndConvertByType) {
    // A date criterion made by one setter has the first values in its other fields.
    VkSearchByDate date;
    // A handle made without arguments has no body yet, so even a plain getter throws. The first
    // setter creates the body, which is why the getters below it work.
    EXPECT_EQ(thrownBy([&] { date.GetDayCount(); }), VKERR_NOT_INITIALIZED_OBJECT);
    ASSERT_EQ(date.SetDayCount(5), 0u);
    EXPECT_EQ(date.GetCreationDateFlag(), 1);
    EXPECT_EQ(date.GetDateOperator(), 0u);
    EXPECT_TRUE(date.GetFirstDate().IsMinimum());
    EXPECT_TRUE(date.GetSecondDate().IsMinimum());
    EXPECT_EQ(date.GetSearchType(), VKSEARCHTYPE_BY_DATE);

    // Conversion checks the type and copies the body.
    VkSearchInFolder folder(VkString("Inbox"));
    // The untyped handle still knows its kind: the by-form-used constructor throws on it, while
    // the in-folder constructor accepts it.
    VkSearch plain = folder;
    EXPECT_EQ(thrownBy([&] { VkSearchByFormUsed wrong(plain); }), VKERR_CONVERSION);
    VkSearchInFolder copy(plain);
    EXPECT_NE(copy.GetBody(), folder.GetBody());
    EXPECT_EQ(str(copy.GetFolderName()), "Inbox");

    // Setters change a shared body in place; conversions do not follow.
    VkSearches list;
    VkSearchByTextInField text;
    text.SetFieldName(VkString("Subject"));
    list.Append(text);
    // This conversion has to come before SetText. It takes its own body while the text is still
    // unset, whereas list[0] keeps sharing the body of the original handle and so shows "later"
    // when it is converted afterwards.
    VkSearchByTextInField converted(list[0]);
    text.SetText(VkString("later"));
    EXPECT_EQ(str(VkSearchByTextInField(list[0]).GetText()), "later");
    EXPECT_EQ(str(converted.GetText()), "");

    // Field values by name.
    VkSearchByFieldsInForm form(VkString("Memo"), textOf({"A", "B"}), textOf({"x", "y"}));
    VkString value;
    // Names and values are paired by position: "B" is the second name, so the answer is the second
    // value, "y". An empty name counts as a bad parameter and not as a name without a match.
    EXPECT_EQ(form.GetFieldValue(VkString("B"), &value), 0u);
    EXPECT_EQ(str(value), "y");
    EXPECT_EQ(form.GetFieldValue(VkString("C"), &value), VKERR_NO_MATCH);
    EXPECT_EQ(form.GetFieldValue(VkString(""), &value), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(form.GetFieldValue(VkString("A"), nullptr), VKERR_INVALID_PARAMETER);
    // Getters hand out copies.
    VkText names = form.GetFieldNames();
    names.Append(VkString("Z"));
    EXPECT_EQ(form.GetFieldNames().GetCount(), 2u);
}

TEST_F(Searches, ListGrowsByTensAndCopiesKeepTheirCount) {
    VkSearches list;
    EXPECT_EQ(thrownBy([&] { list.GetCount(); }), VKERR_NOT_INITIALIZED_OBJECT);
    // Ten criteria fill the first block exactly. The eleventh, appended after the copy was made,
    // forces the growth to 20 and must leave the copy at ten.
    for (int i = 0; i < 10; ++i) list.Append(VkSearchByPlainText(VkString("t")));
    EXPECT_EQ(list.GetCapacity(), 10u);
    VkSearches copy = list;
    list.Append(VkSearchByPlainText(VkString("eleventh")));
    EXPECT_EQ(list.GetCapacity(), 20u);
    EXPECT_EQ(list.GetCount(), 11u);
    EXPECT_EQ(copy.GetCount(), 10u);
    // With eleven criteria the valid indexes are 0 to 10, so 11 is the first one refused.
    EXPECT_EQ(thrownBy([&] { list[11]; }), VKERR_SUBSCRIPT_RANGE);
    EXPECT_EQ(list[10].GetSearchType(), VKSEARCHTYPE_BY_PLAIN_TEXT);
    // The copy shares the criteria's bodies.
    EXPECT_EQ(copy[0].GetBody(), list[0].GetBody());
    // An assignment that let go of the old body before taking the new one would lose the criteria
    // here. std::as_const makes sure the assignment from a const source is the one called.
    copy = std::as_const(copy);  // assignment to itself
    EXPECT_EQ(copy.GetCount(), 10u);
}

// The list holds one criterion of each kind with values that differ from the defaults where it
// can, so a field dropped on the way shows up as a default. Some criteria do not come back entry
// for entry, yet a second write must still give the same bytes.
TEST_F(Searches, EveryKindRoundTripsThroughItsRecords) {
    FakeDatabase db;
    db.forms["Memo"] = {field("Subject"), field("Body", true), field("To")};
    db.titles["Memo"] = {"Memo", "Mail"};
    db.folders["Archive"] = 1;

    const VkDatetime first(ZTIME{1 + 360000 * 9, 2458913}), second(ZTIME{1 + 360000 * 17, 2459341});

    VkSearches list;
    // The two names are stored as one text and come back as the single entry "Ann;Bob", because
    // the reader does not split at the semicolon.
    list.Append(VkSearchByAuthor(textOf({"Ann", "Bob"}), 0));
    VkSearchByDate date;
    date.SetCreationDateFlag(0);
    date.SetDateOperator(8);
    date.SetFirstDate(first);
    date.SetSecondDate(second);
    date.SetDayCount(7);
    list.Append(date);
    list.Append(VkSearchByPlainText(VkString("budget")));
    list.Append(VkSearchByTextTerms(1, textOf({"red", "green"})));
    VkSearchByTextInField text;
    text.SetFieldName(VkString("Subject"));
    text.SetText(VkString("hello"));
    text.SetMatchFlag(0);
    list.Append(text);
    VkSearchByNumberInField number;
    number.SetFieldName(VkString("Total"));
    number.SetNumberOperator(5);
    number.SetFirstNumber(1.5);
    number.SetSecondNumber(-2.25);
    list.Append(number);
    VkSearchByDateInField dateInField;
    dateInField.SetFieldName(VkString("Due"));
    dateInField.SetDateOperator(9);
    dateInField.SetFirstDate(first);
    dateInField.SetDayCount(3);
    list.Append(dateInField);
    list.Append(VkSearchByFieldsInForm(VkString("Memo"), textOf({"Body", "To"}), textOf({"rich words", "Cy"})));
    // Only two of the form's three fields are named. The writer adds "Subject" with an empty
    // value, taking names and order from the database.
    list.Append(VkSearchInFolder(VkString("Archive")));
    // The title is looked up under "Memo", the part before the bar, and replaced by the full
    // "Memo|Mail". "Other" has no title in the database; that is no error, and the name is stored
    // as given.
    list.Append(VkSearchByFormUsed(textOf({"Memo | M", "Other"})));

    std::string value = write(list, &db);
    // "AND" between two criteria neither of which is plain text only.
    EXPECT_EQ(signatures(value),
              (std::vector<std::uint16_t>{0xFF83, 0xFF82, 0xFF83, 0xFF82, 0xFF82, 0xFF82, 0xFF83, 0xFF82, 0xFF83,
                                          0xFF82, 0xFF83, 0xFF82, 0xFF87, 0xFF82, 0xFF88, 0xFF82, 0xFF89}));
    // The date operator 8 is stored as code 4.
    EXPECT_EQ(vkrec::get16(value.data() + starts(value)[2] + 10), 4u);

    VkSearches back;
    ASSERT_EQ(read(value, &back), 0u);
    // The seven "AND" records yield no criteria of their own, so ten come back from 17 records.
    ASSERT_EQ(back.GetCount(), 10u);

    VkSearchByAuthor author(back[0]);
    EXPECT_EQ(entriesOf(author.GetAuthorNames()), (std::vector<std::string>{"Ann;Bob"}));
    EXPECT_EQ(author.GetMatchFlag(), 0);
    VkSearchByDate d(back[1]);
    EXPECT_EQ(d.GetCreationDateFlag(), 0);
    EXPECT_EQ(d.GetDateOperator(), 8u);
    EXPECT_EQ(d.GetFirstDate(), first);
    EXPECT_EQ(d.GetSecondDate(), second);
    EXPECT_EQ(d.GetDayCount(), 7);
    EXPECT_EQ(str(VkSearchByPlainText(back[2]).GetText()), "budget");
    VkSearchByTextTerms terms(back[3]);
    EXPECT_EQ(terms.GetTermMode(), 1);
    EXPECT_EQ(entriesOf(terms.GetTerms()), (std::vector<std::string>{"red", "green"}));
    VkSearchByTextInField t(back[4]);
    EXPECT_EQ(str(t.GetFieldName()), "Subject");
    EXPECT_EQ(str(t.GetText()), "hello");
    EXPECT_EQ(t.GetMatchFlag(), 0);
    VkSearchByNumberInField n(back[5]);
    EXPECT_EQ(n.GetNumberOperator(), 5u);
    EXPECT_EQ(n.GetFirstNumber(), 1.5);
    EXPECT_EQ(n.GetSecondNumber(), -2.25);
    VkSearchByDateInField df(back[6]);
    EXPECT_EQ(str(df.GetFieldName()), "Due");
    EXPECT_EQ(df.GetDateOperator(), 9u);
    EXPECT_EQ(df.GetFirstDate(), first);
    EXPECT_EQ(df.GetDayCount(), 3);
    // Every field of the form is written, empty for the ones the criterion does not name.
    VkSearchByFieldsInForm f(back[7]);
    EXPECT_EQ(str(f.GetFormName()), "Memo");
    EXPECT_EQ(entriesOf(f.GetFieldNames()), (std::vector<std::string>{"Subject", "Body", "To"}));
    VkString v;
    ASSERT_EQ(f.GetFieldValue(VkString("Body"), &v), 0u);
    EXPECT_EQ(str(v), "rich words");
    ASSERT_EQ(f.GetFieldValue(VkString("Subject"), &v), 0u);
    EXPECT_EQ(str(v), "");
    EXPECT_EQ(str(VkSearchInFolder(back[8]).GetFolderName()), "Archive");
    // A form that exists is named by its whole title.
    EXPECT_EQ(entriesOf(VkSearchByFormUsed(back[9]).GetFormNames()), (std::vector<std::string>{"Memo|Mail", "Other"}));

    // Writing what was read gives the same bytes.
    EXPECT_EQ(write(back, &db), value);
}

TEST_F(Searches, StoredValuesReadAsTheWriterMeantThem) {
    struct Case {
        const char* what;
        Bytes records;
        VKSTATUS status;
        std::vector<std::string> authors;  // of the first criterion when it is by author
        std::size_t count;
    };
    // Two outcomes besides success with a criterion are covered. Well-formed records that hold no
    // criterion are passed over with status 0 and count 0, such as a lone "AND" or terms without a
    // mode. Codes, types, names or signatures the reader does not accept end in an error, also
    // with nothing in the list.
    const std::vector<Case> cases = {
        {"authors split at the first comma only", byField(2, 0x500, 7, "$UpdatedBy", "A, B, C"), 0, {"A", "B, C"}, 1},
        {"plain text of two terms", termsRecord(0x20, {"one", "two"}), 0, {}, 0},
        {"plain text AND alone", termsRecord(0x20, {"AND"}), 0, {}, 0},
        {"terms without a mode", termsRecord(0, {"x"}), 0, {}, 0},
        {"date code 7", byField(1, 0x400, 7, "_CreationDate", ""), VKERR_INVALID_PARAMETER, {}, 0},
        {"number code 7", byField(0, 0x300, 7, "N", ""), VKERR_INVALID_PARAMETER, {}, 0},
        {"by-date name", byField(1, 0x400, 6, "_Other", ""), VKERR_CORRUPT, {}, 0},
        {"field data type", byField(0, 0x600, 6, "F", ""), VKERR_INVALID_PARAMETER, {}, 0},
        {"formula record", wordRecord(0xFF84, Bytes(8, 0)), VKERR_CORRUPT, {}, 0},
        {"empty", {}, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VkSearches list;
        ASSERT_EQ(read(valueOf(c.records), &list), c.status);
        // When no criterion was read the list has no body, and GetCount would throw on it, so the
        // body is checked first.
        std::size_t count = list.GetBody() ? list.GetCount() : 0;
        EXPECT_EQ(count, c.count);
        if (!c.authors.empty()) {
            EXPECT_EQ(entriesOf(VkSearchByAuthor(list[0]).GetAuthorNames()), c.authors);
        }
    }

    // A date criterion without a first date writes its day count as the value.
    VkSearches days;
    // Only the day count is set, so the flag keeps its first value 1 and the record is named
    // "_CreationDate". No lookup is needed for this kind.
    VkSearchByDate date;
    date.SetDayCount(30);
    days.Append(date);
    std::string value = write(days);
    // The value text starts behind the 8-byte header, the 48-byte fixed part and the 13 letters of
    // "_CreationDate", at offset 69.
    EXPECT_EQ(value.substr(8 + 48 + 13, 2), "30");
}

TEST_F(Searches, DamagedValuesAreRefusedWithoutReadingPastThem) {
    FakeDatabase db;
    db.forms["F"] = {field("A"), field("R", true)};
    db.folders["Dir"] = 0;
    VkSearches list;
    list.Append(VkSearchByAuthor(textOf({"Ann"}), 1));
    list.Append(VkSearchByTextTerms(0, textOf({"red", "blue"})));
    list.Append(VkSearchByFieldsInForm(VkString("F"), textOf({"A", "R"}), textOf({"a", "r"})));
    list.Append(VkSearchInFolder(VkString("Dir")));
    list.Append(VkSearchByFormUsed(textOf({"One", "Two"})));
    std::string value = write(list, &db);

    // Every cut inside a record fails; a cut behind a record (before or after its pad
    // byte) reads the ones before.
    std::vector<std::size_t> ends{8};
    for (std::uint32_t pos : starts(value)) {
        ends.push_back(pos);
        ends.push_back(pos + vkrec::get16(value.data() + pos + 2));
    }
    // Cuts from 0 to 7 leave an incomplete header and must fail like cuts inside a record. The
    // complete value is left out, as the loop stops one byte short of it.
    for (std::size_t cut = 0; cut < value.size(); ++cut) {
        SCOPED_TRACE(cut);
        VkSearches back;
        VKSTATUS s = read(value.substr(0, cut), &back);
        bool boundary = std::find(ends.begin(), ends.end(), cut) != ends.end();
        if (boundary) EXPECT_EQ(s, 0u);
        else EXPECT_NE(s, 0u);
    }

    // Lengths inside a record that point past it.
    struct Patch {
        const char* what;
        std::size_t at;  // offset into the records
        std::uint16_t word;
    };
    std::string bad = valueOf(byField(0, 0x500, 7, "Name", "value"));
    // The record is 48 + 4 + 5 = 57 bytes long, so both patched lengths reach beyond it. Each
    // patch is applied to a fresh copy, which keeps the other length correct and tests one check
    // at a time.
    for (const Patch& p : {Patch{"name length", 44, 200}, Patch{"value length", 46, 0xFFFF}}) {
        SCOPED_TRACE(p.what);
        std::string v = bad;
        vkrec::set16(&v[8 + p.at], p.word);
        VkSearches back;
        EXPECT_EQ(read(v, &back), VKERR_CORRUPT);
    }
    std::string terms = valueOf(termsRecord(0x08, {"abc"}));
    // Sets the length of the first term: 8 bytes of header, then offset 8 in the record. In 32
    // bits 48 + 0xFFFFFFF0 wraps to 32, which is less than the record's 51 bytes, so a check on a
    // wrapped sum would let it through.
    vkrec::set32(&terms[8 + 8], 0xFFFFFFF0u);
    VkSearches back;
    EXPECT_EQ(read(terms, &back), VKERR_CORRUPT);
    // Shorter than the header. The explicit count of 3 is needed because the second byte is zero
    // and would end a plain C string.
    EXPECT_EQ(read(std::string("\x0f\x00\x81", 3), &back), VKERR_CORRUPT);
}

TEST_F(Searches, WriterNeedsTheFormsAndFoldersItNames) {
    FakeDatabase db;
    db.forms["Memo"] = {field("Subject")};
    // Writes a list of just this criterion and returns the status, so each expectation depends on
    // one criterion and one lookup.
    auto status = [&](const VkSearch& s, VkSearchLookup* lookup) {
        VkSearches list;
        list.Append(s);
        std::string value;
        return VkWriteSearchQuery(list, lookup, &value);
    };
    // An unknown field, an unknown form and no lookup at all give the same status: without the
    // form's field list the record cannot be built, even when the criterion names no fields.
    EXPECT_EQ(status(VkSearchByFieldsInForm(VkString("Memo"), textOf({"Nope"}), textOf({"x"})), &db),
              VKERR_FIELDS_IN_FORM_INVALID);
    EXPECT_EQ(status(VkSearchByFieldsInForm(VkString("Gone"), textOf({}), textOf({})), &db),
              VKERR_FIELDS_IN_FORM_INVALID);
    EXPECT_EQ(status(VkSearchByFieldsInForm(VkString("Memo"), textOf({}), textOf({})), nullptr),
              VKERR_FIELDS_IN_FORM_INVALID);
    EXPECT_EQ(status(VkSearchInFolder(VkString("Gone")), &db), VKERR_FOLDER_SEARCH_MISSING);
    VkSearchByNumberInField number;
    number.SetNumberOperator(6);
    EXPECT_EQ(status(number, &db), VKERR_INVALID_PARAMETER);
    VkSearchByDate date;
    // Date operators 8 and 9 are written in the round trip; 10 is refused.
    date.SetDateOperator(10);
    EXPECT_EQ(status(date, &db), VKERR_INVALID_PARAMETER);
    // Eleven terms are one more than the ten length slots of a terms record.
    EXPECT_EQ(status(VkSearchByTextTerms(0, textOf({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"})), &db),
              VKERR_INVALID_PARAMETER);

    // An empty list is the header alone.
    std::string value;
    ASSERT_EQ(VkWriteSearchQuery(VkSearches(), nullptr, &value), 0u);
    // The count of 8 keeps the zero bytes in the expected string.
    EXPECT_EQ(value, std::string("\x0f\x00\x81\x06\x00\x00\x00\x00", 8));
    VkSearches back;
    ASSERT_EQ(read(value, &back), 0u);
    // Reading no criteria leaves the handle without a body. A caller must test IsNull before
    // asking for the count, which would throw.
    EXPECT_TRUE(back.IsNull());
}
