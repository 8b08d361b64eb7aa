// Form fields: the records of new fields of every type, the handles' type checks, names,
// property setters, the field list and its arrays, fields saved in a form's rich text,
// and shared fields with their references.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/design/vkfield.h"
#include "toolkit/design/vkfieldarray.h"
#include "toolkit/design/vkform.h"
#include "toolkit/design/vkshfield.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/vkrtbody.h"

using namespace rtbytes;

namespace {

// A null VkString comes back as an empty string, so a comparison here cannot tell null from empty.
// The byte count is passed on, so bytes behind an embedded NUL are kept.
std::string str(const VkString& s) { return s.IsNull() ? "" : std::string(s.GetTextPtr(), s.GetByteCount()); }

// Reads low byte first: bytes 8A FF give 0xFF8A. Nothing checks the range, so both at and at + 1
// must lie inside b.
std::uint16_t word(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }

// The length of the record at: word signatures (high byte 0xFF) carry a 16-bit length,
// long ones (high byte 0) a 32-bit one, byte signatures their length in the high byte.
std::size_t recordLength(const Bytes& b, std::size_t at) {
    if (b[at + 1] == 0xFF) return word(b, at + 2);
    // The low word stands at offset 2 and the high word at offset 4. The cast to size_t comes
    // before the shift, so the upper half is not lost.
    if (b[at + 1] == 0x00) return word(b, at + 2) | std::size_t(word(b, at + 4)) << 16;
    return b[at + 1];
}

// The signatures of the records in committed bytes (one byte for byte signatures).
std::vector<std::uint16_t> signatures(const Bytes& b) {
    std::vector<std::uint16_t> out;
    // The bound guarantees only the two signature bytes; the length fields of longer headers are
    // read on the strength of well-formed records.
    for (std::size_t at = 0; at + 2 <= b.size();) {
        const std::size_t length = recordLength(b, at);
        // For a byte signature the high byte is the length, so only the low byte is kept: bytes DD
        // 06 are listed as 0xDD, while 8A FF is listed as the whole word 0xFF8A.
        out.push_back(b[at + 1] == 0xFF || b[at + 1] == 0 ? word(b, at) : b[at]);
        // A zero length would leave at where it is and loop forever. The signature has already
        // been listed by then, so a broken record still shows up in a failed comparison.
        if (length == 0) break;
        // Records start on even offsets, so an odd length is rounded up: 7 moves on by 8, and 8
        // also by 8.
        at += (length + 1) & ~std::size_t(1);
    }
    return out;
}

std::string nameOf(const VkFormField& field) {
    VkString name;
    return str(*field.GetName(&name));
}

// Uses EXPECT and not ASSERT because the fatal form needs a function returning void. If the read
// fails, the test goes on with the value-initialized record.
VkCDField record(VkFormFieldBody* body) {
    VkCDField r{};
    EXPECT_EQ(body->ReadFieldRecord(&r), 0u);
    return r;
}

// Gives each test its own open database, built on the session inherited from Layer, with throw
// mode off so that setters report failures through their returned status.
class Fields : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        VkSetThrowMode(false);
        testsupport::buildDatabase(*session_, {"fields.hzf", "Fields", {}, "", ""}, &db_);
    }
    // Undoes SetUp in reverse: the database is closed and its handle emptied before the base class
    // tears down. Throw mode is reset here too, because a test that stops at a failed ASSERT may
    // have left it on.
    void TearDown() override {
        VkSetThrowMode(false);
        db_.Close();
        db_ = VkDatabase();
        Layer::TearDown();
    }
    VkDatabase db_;
};

// Builds one field of each type from 48 to 57, checks its fixed record against the table, then
// commits it to bytes to check which records are written and in what order.
TEST_F(Fields, NewFieldsOfEveryTypeGetTheirDefaultsAndRecordOrder) {
    struct Case {
        std::uint32_t type;
        std::uint16_t flags, dataType, delimiters;
    };
    // DataType alone does not tell the types apart: 48, 51, 54, 55 and 57 all carry 0x0500 and
    // differ in their flags, as 0x008A for 48 against 0x028A for 51.
    const Case cases[] = {
        {48, 0x008A, 0x0500, 0x3006}, {49, 0x008A, 0x0400, 0x2002}, {50, 0x008A, 0x0300, 0x2002},
        {51, 0x028A, 0x0500, 0x2002}, {52, 0x0082, 0x0001, 0x2002}, {53, 0x018A, 0x0600, 0x3000},
        {54, 0x2082, 0x0500, 0x0000}, {55, 0x008E, 0x0500, 0x2002}, {56, 0x008E, 0x0700, 0x2002},
        {57, 0x009E, 0x0500, 0x2002},
    };
    Sinks sinks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        VkFormField field(VkString("Subject"), c.type);
        VkFormFieldBody* body = field.GetFormFieldBody();
        const VkCDField r = record(body);
        EXPECT_EQ(r.Flags, c.flags);
        EXPECT_EQ(r.DataType, c.dataType);
        EXPECT_EQ(r.ListDelimiters, c.delimiters);
        EXPECT_EQ(std::uint32_t(r.FontID), VKFIELD_DEFAULT_FONT);  // packed: no reference to it
        EXPECT_EQ(r.NumberFormat.digits, 2);
        EXPECT_EQ(r.TimeFormat.display, 2);
        EXPECT_EQ(nameOf(field), "Subject");
        // Type 54 cannot be recovered from its record: 0x0500 with flags 0x2082 reads back as 48.
        // The other types map back to themselves.
        EXPECT_EQ(VkFormFieldBody::FieldTypeFromRecord(r.DataType, r.Flags),
                  c.type == 48 || c.type == 54 ? 48 : c.type);
        const Bytes stored = sinks.commit(field);
        EXPECT_EQ(signatures(stored), (std::vector<std::uint16_t>{0xDD, 0xFFFE, 0xFFB0, 0xFF8A, 0xDE}));
        // The first record takes 6 bytes, so the second starts at offset 6 and its length word,
        // two bytes in, is at offset 8.
        const std::size_t ext2Length = word(stored, 8);
        EXPECT_EQ(ext2Length, c.type == 49 ? 72u : 68u) << "a date-time field's record carries a trailer";
        if (c.type == 49) {
            // The trailer is the four bytes behind the usual 68, at offsets 74 to 77 of the whole
            // stream, which accounts for the length of 72.
            EXPECT_EQ(std::string(stored.begin() + 6 + 68, stored.begin() + 6 + 72), std::string(" //:"));
            EXPECT_EQ(stored[6 + 64], 7);
        }
    }
    // A constructor has no status to return, so a bad type or an empty name is thrown even though
    // throw mode is off.
    EXPECT_EQ(thrownBy([] { VkFormField f(VkString("X"), 46); }), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(thrownBy([] { VkFormField f(VkString(""), 48); }), VKERR_NULL_STRING);
}

// Checks that a typed handle refuses a field of another type at construction, and how an empty
// handle reports that it has no field.
TEST_F(Fields, HandlesAcceptOnlyTheirTypes) {
    VkFormField text(VkString("Title"), 48);
    EXPECT_EQ(thrownBy([&] { VkKeywordsField k(text); }), VKERR_CONVERSION);
    EXPECT_EQ(thrownBy([&] { VkNamesField n(text); }), VKERR_CONVERSION);
    // Copying a handle does not copy the field: both handles point to the same body, so a change
    // through one is seen through the other.
    VkFormField any(text);
    EXPECT_EQ(any.GetFormFieldBody(), text.GetFormFieldBody());
    // One handle class serves three field types. A result of 0 from thrownBy means that nothing
    // was thrown.
    for (std::uint32_t type : {55u, 56u, 57u}) {
        VkFormField names(VkString("Who"), type);
        EXPECT_EQ(thrownBy([&] { VkNamesField n(names); }), 0u) << type;
    }
    VkKeywordsField keywords(VkString("Choice"));
    EXPECT_EQ(keywords.GetClassID(), VKCLASSID_KEYWORDSFIELD);
    // IsShared answers with a truth value and has no room for a status, so it throws on an empty
    // handle; SetDescription returns the same code instead.
    EXPECT_EQ(thrownBy([] { VkFormField().IsShared(); }), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(VkFormField().SetDescription(VkString("x")), VKERR_NOT_INITIALIZED_OBJECT);
}

// Covers which names are accepted and what a rename does to the variable part of the record, where
// the name is followed by other data.
TEST_F(Fields, NamesAreCheckedAndRenamesReplaceTheNamePart) {
    VkFormField field(VkString("First"), 48);
    VkFormFieldBody* body = field.GetFormFieldBody();
    struct Case {
        const char* name;
        VKSTATUS expected;
    };
    // Digits, dollar, dot and underscore pass behind a leading letter, but a leading digit or a
    // space does not. The last two names have 32 and 33 characters, one on each side of the length
    // limit.
    const Case cases[] = {
        {"a1$._b", 0},
        {"1abc", VKERR_FIELD_NAME_ILLEGAL},
        {"two words", VKERR_FIELD_NAME_ILLEGAL},
        {"abcdefghijabcdefghijabcdefghijab", 0},
        {"abcdefghijabcdefghijabcdefghijabc", VKERR_OUT_OF_RANGE},
    };
    for (const Case& c : cases) EXPECT_EQ(body->ValidateName(VkString(c.name)), c.expected) << c.name;
    // The description is set before the rename so that there are bytes behind the name that have
    // to move when it grows from 5 to 10 characters.
    ASSERT_EQ(field.SetDescription(VkString("what it holds")), 0u);
    ASSERT_EQ(field.SetName(VkString("LongerName")), 0u);
    VkString name;
    EXPECT_EQ(str(*field.GetName(&name)), "LongerName");
    const VkCDField r = record(body);
    EXPECT_EQ(r.NameLength, 10u);
    // The fixed part is 36 bytes, the name 10 and the description 13, which makes 59; one pad byte
    // brings the length to an even 60.
    EXPECT_EQ(r.Length, 36u + 10u + 13u + 1u);
    std::string description(13, '\0');
    // Offset 46 is the fixed 36 bytes plus the new 10-byte name. Had the description stayed put,
    // it would still be at 41.
    ASSERT_EQ(body->ReadBytes(13, description.data(), 46), 0u);
    EXPECT_EQ(description, "what it holds") << "the bytes behind the name moved with it";
    EXPECT_EQ(field.SetName(VkString("")), VKERR_NULL_STRING);
}

// Walks the setters over a number field and a choice field and reads the raw record after each
// step, so later values build on what earlier calls left.
TEST_F(Fields, PropertySettersChangeTheirBits) {
    VkFormField field(VkString("Amount"), 50);
    VkFormFieldBody* body = field.GetFormFieldBody();
    ASSERT_EQ(field.SetFieldKind(2), 0u);
    // The field started with 0x008A. Kind 2 clears 0x0008 and 0x0002 and sets 0x0100, which leaves
    // 0x0180.
    EXPECT_EQ(record(body).Flags, 0x0180);
    ASSERT_EQ(field.SetFieldKind(0), 0u);
    ASSERT_EQ(field.SetFieldKind(1), 0u);
    ASSERT_EQ(field.SetFieldKind(3), 0u);
    EXPECT_EQ(record(body).Flags & 0x010A, 0);
    // A bad kind is thrown here with throw mode off, unlike the range errors further down, which
    // are returned. The same goes for a kind that the field's type does not allow.
    EXPECT_EQ(thrownBy([&] { field.SetFieldKind(4); }), VKERR_INVALID_PARAMETER);
    VkFormField rich(VkString("Notes"), 52);
    EXPECT_EQ(thrownBy([&] { rich.SetFieldKind(2); }), VKERR_INVALID_PARAMETER);

    // Only the five low bits are kept, so 0xFF is stored as 0x1F. The low twelve bits hold the
    // input separators and the top four the display code.
    ASSERT_EQ(field.SetInputSeparators(0xFF), 0u);
    EXPECT_EQ(record(body).ListDelimiters & 0x0FFF, 0x1F);
    // Display separator 4 is stored as code 3 in the top four bits, 0x3000, and the input
    // separators 0x001F stay untouched beside it.
    ASSERT_EQ(field.SetDisplaySeparator(4), 0u);
    EXPECT_EQ(record(body).ListDelimiters, 0x301F);
    ASSERT_EQ(field.SetDisplaySeparator(3), 0u);
    EXPECT_EQ(record(body).ListDelimiters, 0x001F) << "an unknown code clears the display code only";
    field.SetAllowMultipleValues(true);
    EXPECT_EQ(record(body).DataType, 0x0301);
    EXPECT_EQ(thrownBy([&] { field.SetSecurityOptions(0x0001); }), VKERR_INVALID_PARAMETER);
    ASSERT_EQ(field.SetSecurityOptions(0x0400 | 0x2000), 0u);
    // The mask covers 0x2000, 0x1000 and 0x0400; the result 0x2400 shows that the middle bit was
    // not set along with the two asked for.
    EXPECT_EQ(record(body).Flags & 0x3400, 0x2400);

    EXPECT_EQ(field.SetDescription(VkString(std::string(255, 'd').c_str())), 0u);
    EXPECT_EQ(field.SetDescription(VkString(std::string(256, 'd').c_str())), VKERR_OUT_OF_RANGE);

    VkKeywordsField choice(VkString("Colour"));
    VkFormFieldBody* kb = choice.GetFormFieldBody();
    EXPECT_EQ(choice.SetKeywordColumns(9), VKERR_OUT_OF_RANGE);
    ASSERT_EQ(choice.SetKeywordColumns(8), 0u);
    VkCDExtField x{};
    ASSERT_EQ(kb->ReadExtendedRecord(&x), 0u);
    // The column count is stored less one in three bits starting at bit 25: 8 columns become 7,
    // and 9 would need a fourth bit.
    EXPECT_EQ((x.Flags1 >> 25) & 7u, 7u);
    VkText list;
    list.Append(VkString("red"));
    list.Append(VkString("blue"));
    ASSERT_EQ(choice.SetKeywordList(list), 0u);
    const VkCDField kr = record(kb);
    // A count word takes 2 bytes, two length words take 4, and the texts red and blue take 7, so
    // 13 in all.
    EXPECT_EQ(kr.TextValueLength, 2u + 4u + 7u);
    std::string part(kr.TextValueLength, '\0');
    ASSERT_EQ(kb->ReadBytes(kr.TextValueLength, part.data(), 36 + kr.NameLength), 0u);
    // The length is passed because the literal contains NUL bytes. The hex escape before red ends
    // only because r is no hex digit; with blue first, its b would be read into the escape.
    EXPECT_EQ(part, std::string("\x02\x00\x03\x00\x04\x00redblue", 13));
    EXPECT_EQ(body->SetKeywordList(list), VKERR_INAPPROPRIATE) << "a number field has no choice list";

    // Clearing every extended property drops the extended record.
    VkFormField plain(VkString("Plain"), 48);
    plain.SetAllowTabOut(true);
    EXPECT_FALSE(plain.GetFormFieldBody()->GetExtendedRecordObject().IsNull());
    plain.SetAllowTabOut(false);
    EXPECT_TRUE(plain.GetFormFieldBody()->GetExtendedRecordObject().IsNull());
}

// PrepareForSave either fills in what the record lacks or refuses the field; both outcomes are
// covered.
TEST_F(Fields, PrepareForSaveNormalisesTheRecord) {
    VkFormField numbers(VkString("Counts"), 50);
    numbers.SetAllowMultipleValues(true);
    VkFormFieldBody* body = numbers.GetFormFieldBody();
    VkCDField r = record(body);
    // The separators are cleared by writing the record directly, so the field allows several
    // values but has nothing to split them with. Preparing it must supply 0x0006.
    r.ListDelimiters = 0;
    ASSERT_EQ(body->WriteFieldRecord(r), 0u);
    ASSERT_EQ(body->PrepareForSave(), 0u);
    EXPECT_EQ(record(body).ListDelimiters & 0x0FFF, 0x0006);

    VkKeywordsField boxes(VkString("Boxes"));
    ASSERT_EQ(boxes.SetKeywordUI(1), 0u);
    ASSERT_EQ(boxes.GetFormFieldBody()->PrepareForSave(), 0u);
    EXPECT_EQ(record(boxes.GetFormFieldBody()).ListDelimiters, 0x2002);
    // Bit 0x0001 is the one SetAllowMultipleValues set on the number field above; here it is
    // present after the keyword UI was chosen, without that setter being called.
    EXPECT_EQ(record(boxes.GetFormFieldBody()).DataType, 0x0501);

    VkFormField computed(VkString("Total"), 48);
    // Choosing kind 1 succeeds without a formula; the missing formula is reported only when the
    // field is prepared for saving.
    ASSERT_EQ(computed.SetFieldKind(1), 0u);
    EXPECT_EQ(computed.GetFormFieldBody()->PrepareForSave(), VKERR_FIELD_NO_FORMULA);
}

TEST_F(Fields, FieldListsAndArraysFilterAndOutliveChanges) {
    VkFormFieldList list;
    VkFormField a(VkString("A"), 48), b(VkString("B"), 48), c(VkString("C"), 51);
    ASSERT_EQ(list.Add(a), 0u);
    ASSERT_EQ(list.Add(b), 0u);
    // The clash is found by name alone: the new field has type 49, the listed one 48, and only the
    // case of the letter differs.
    EXPECT_EQ(list.Add(VkFormField(VkString("a"), 49)), VKERR_FIELD_DUPLICATE) << "names compare without case";
    // The array's form handle takes only a real form: a bare note of the form class is none.
    VkForm form;
    ASSERT_EQ(db_.CreateForm(VkString("Fields"), &form), 0u);
    {
        VkFormFieldArray keywords;
        // The last argument filters by type. Only the two fields of type 48 are listed at this
        // point, so an array for type 51 is empty; C is added afterwards.
        keywords.Attach(form.GetNoteBody(), new VkFormFieldArrayBody(form.GetNoteBody(), &list, 51));
        EXPECT_EQ(keywords.GetCount(), 0u);
    }
    ASSERT_EQ(list.Add(c), 0u);
    VkFormFieldArray all;
    // No field in this test has type 47, yet this filter lets all three through, whatever their
    // type.
    all.Attach(form.GetNoteBody(), new VkFormFieldArrayBody(form.GetNoteBody(), &list, 47));
    ASSERT_EQ(all.GetCount(), 3u);
    EXPECT_EQ(nameOf(all[2]), "C");
    EXPECT_EQ(thrownBy([&] { all[3]; }), VKERR_SUBSCRIPT_RANGE);
    // The raw pointer is kept only for comparison. Once the list has dropped the field and b is
    // emptied, the array is the one holder left in this test.
    VkFormFieldBody* held = b.GetFormFieldBody();
    ASSERT_EQ(list.Remove(held), 0u);
    b = VkFormField();
    EXPECT_EQ(all[1].GetFormFieldBody(), held) << "the snapshot keeps the field alive";
    EXPECT_EQ(all.GetArrayBody()->Close(), 0u);
    // Closing twice is harmless but not silent: the second call returns a warning instead of 0.
    EXPECT_EQ(all.GetArrayBody()->Close(), VKWARN_NOT_OPEN);
    VkSetThrowMode(true);
    EXPECT_EQ(thrownBy([&] { all.GetCount(); }), VKERR_NOT_INITIALIZED_OBJECT);
    VkSetThrowMode(false);
}

TEST_F(Fields, FieldsOfEveryTypeAreSavedInAFormsRichText) {
    testsupport::GroupwareNote spec{ZNOTE_CLASS_FORM, {}};
    const std::uint32_t id = testsupport::buildNote(db_, spec);
    std::vector<std::string> names;
    {
        // The inner scope releases the note, the rich text and the field handles before the form
        // is read again, so the check works on what was saved.
        VkNote form;
        ASSERT_EQ(db_.GetNote(id, &form), 0u);
        ASSERT_EQ(form.Open(), 0u);
        VkRichText body;
        ASSERT_EQ(form.GetNoteBody()->CreateItem(VkString("$Body"), &body, ZITEM_SIGN, VkNoteBody::kAppend), 0u);
        VkRTContainer root = body.GetContainer();
        VkFormFieldList registered;
        for (std::uint32_t type = 48; type <= 57; ++type) {
            names.push_back("F" + std::to_string(type));
            VkFormField field(VkString(names.back().c_str()), type);
            // Type 53 is the one whose default flags include 0x0100, the bit that kind 2 set on
            // the number field. None of these fields gets a formula, so it is moved to kind 0
            // before it is saved.
            if (type == 53) {
                ASSERT_EQ(field.SetFieldKind(0), 0u);
            }
            VkRTObject inserted;
            ASSERT_EQ(root.Append(field, &inserted), 0u);
            // The list takes the object that Append handed back, the one standing in the rich
            // text, and not the local field it was made from.
            ASSERT_EQ(registered.Add(inserted), 0u);
        }
        EXPECT_EQ(registered.GetCount(), 10u);
        ASSERT_EQ(form.GetNoteBody()->Save(0), 0u);
    }
    VkNote again;
    ASSERT_EQ(db_.GetNote(id, &again), 0u);
    ASSERT_EQ(again.Open(), 0u);
    VkItem item;
    ASSERT_EQ(again.GetNoteBody()->GetItem(VkString("$Body"), &item), 0u);
    // The value begins with a two-byte type word; the records start behind it, so those bytes are
    // cut off below.
    std::string value(item.GetItemBody()->GetValueSize(), '\0');
    ASSERT_EQ(item.GetValueBytes(0, std::uint32_t(value.size()), value.data()), 0u);
    // Each field record names its field behind its fixed part.
    const Bytes bytes(value.begin() + 2, value.end());
    std::vector<std::string> found;
    // This offset has to move in step with the walk inside signatures, with the same rounding to
    // even lengths; otherwise the lengths would be read from the wrong places.
    std::size_t at = 0;
    for (std::uint16_t signature : signatures(bytes)) {
        const std::size_t length = recordLength(bytes, at);
        if (signature == 0xFF8A) {
            // Three variable parts may stand before the name, with their lengths at offsets 22, 24
            // and 28; the name's own length is at 30. With all three at zero the name starts at
            // offset 36.
            const std::size_t nameAt = at + 36 + word(bytes, at + 22) + word(bytes, at + 24) + word(bytes, at + 28);
            found.emplace_back(bytes.begin() + nameAt, bytes.begin() + nameAt + word(bytes, at + 30));
        }
        at += (length + 1) & ~std::size_t(1);
    }
    EXPECT_EQ(found, names);
}

// Follows a shared field from its creation through a reference to it, a rename of another one, and
// the conversion of the reference into an ordinary field.
TEST_F(Fields, SharedFieldsAreRenamedAndReferencesConvertedToLocalFields) {
    VkFormField definition(VkString("Status"), 48);
    ASSERT_EQ(definition.SetDescription(VkString("shared")), 0u);
    VkSharedField shared;
    ASSERT_EQ(VkCreateSharedField(&db_, definition, &shared), 0u);
    EXPECT_TRUE(db_.SharedFieldExists(VkString("Status")));
    auto* body = dynamic_cast<VkSharedFieldBody*>(shared.GetNoteBody());
    ASSERT_NE(body, nullptr);

    VkFormField reference;
    // The second argument chooses the view: 1 gives a reference that carries the shared flag, 0
    // gives the definition itself.
    ASSERT_EQ(body->GetField(&reference, 1), 0u);
    EXPECT_TRUE(reference.IsShared());
    EXPECT_EQ(record(reference.GetFormFieldBody()).Flags & VKFIELD_SHARED_REFERENCE, VKFIELD_SHARED_REFERENCE);
    // A setter on the reference reaches the definition, the field that stands in the
    // shared field's rich text (the field it was made from is left alone).
    ASSERT_EQ(reference.SetDescription(VkString("changed")), 0u);
    VkFormField stored;
    ASSERT_EQ(body->GetField(&stored, 0), 0u);
    // The length 7 belongs to the text changed and the 6 below to the text shared, so the three
    // checks tell which field the setter reached. The reference's own record holds no description
    // at all.
    EXPECT_EQ(record(stored.GetFormFieldBody()).DescriptionLength, 7u);
    EXPECT_EQ(record(definition.GetFormFieldBody()).DescriptionLength, 6u);
    EXPECT_EQ(record(reference.GetFormFieldBody()).DescriptionLength, 0u);

    // A second shared field may not take the name.
    VkSharedField other;
    ASSERT_EQ(VkCreateSharedField(&db_, VkFormField(VkString("Other"), 50), &other), 0u);
    auto* otherBody = dynamic_cast<VkSharedFieldBody*>(other.GetNoteBody());
    // The refused rename leaves the second field usable: the next call gives it a free name, and
    // after saving, the database finds it under that name only.
    EXPECT_EQ(otherBody->SetName(VkString("Status"), true), VKERR_SHARED_FIELD_EXISTS);
    ASSERT_EQ(otherBody->SetName(VkString("Amount"), true), 0u);
    ASSERT_EQ(otherBody->Save(0), 0u);
    EXPECT_TRUE(db_.SharedFieldExists(VkString("Amount")));
    EXPECT_FALSE(db_.SharedFieldExists(VkString("Other")));
    EXPECT_TRUE(otherBody->HasItem(VkString("Amount"))) << "the summary item follows the name";
    EXPECT_FALSE(otherBody->HasItem(VkString("Other")));

    ASSERT_EQ(reference.ConvertSharedToLocal(), 0u);
    EXPECT_FALSE(reference.IsShared());
    const VkCDField local = record(reference.GetFormFieldBody());
    EXPECT_EQ(local.Flags & VKFIELD_SHARED_REFERENCE, 0);
    EXPECT_EQ(local.DescriptionLength, 7u) << "the definition's properties came along";
    // Converting a field that is already local changes nothing that needs undoing and is reported
    // as a warning, not an error.
    EXPECT_EQ(reference.ConvertSharedToLocal(), VKWARN_FIELD_NOT_SHARED);
}

}  // namespace
