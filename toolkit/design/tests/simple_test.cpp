// Simple actions: every kind read from records built byte by byte and written back
// identical, damaged records refused, the list's remove, growth and copies, and the
// field values of the fields-in-form action.

#include <gtest/gtest.h>

#include <string>

#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/design/vksimple.h"
#include "toolkit/richtext/tests/rtbytes.h"

using namespace rtbytes;

namespace {

class SimpleActions : public Layer {};

// Takes the left side by value, so the operand is not changed. The tables use it to put zero bytes
// behind a text, as text() adds no terminator.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The compiled bytes are copied out before the function returns, because the formula object they
// are read from ends with it.
Bytes compiled(const char* formula) {
    VkFormula f(formula);
    const auto* p = static_cast<const unsigned char*>(f.GetCompiledFormula());
    return Bytes(p, p + f.GetCompiledSize());
}

// The second byte is the header's length and includes the header itself. Offsets into a whole list
// are therefore 2 more than offsets into its first record.
const Bytes kHeader{0x81, 0x02};

// Two-text and one-text records: held word, lengths, (held word), texts.
Bytes textsRecord(std::uint16_t signature, const std::string& a, const std::string* b, bool heldAfterLength) {
    Bytes body;
    put32(body, 0x01020304);
    put16(body, std::uint16_t(a.size()));
    if (b) put16(body, std::uint16_t(b->size()));
    else if (heldAfterLength) put16(body, 0x0707);
    body.insert(body.end(), a.begin(), a.end());
    if (b) body.insert(body.end(), b->begin(), b->end());
    return wordRecord(signature, body);
}

// The fixed part is 12 bytes, with the total first. A total of 0 means it is worked out here;
// another number is stored as given, which lets a test announce 200 bytes that are not there. The
// pad byte is not part of a worked-out total: 12 + 4 + 5 stores 21 and takes 22 bytes.
Bytes fieldValue(const std::string& name, const Bytes& value, std::uint16_t total = 0, const Bytes& extra = {}) {
    Bytes r;
    put16(r, total ? total : std::uint16_t(12 + name.size() + value.size() + extra.size()));
    put16(r, 1);
    put16(r, std::uint16_t(name.size()));
    put16(r, std::uint16_t(value.size()));
    put32(r, 0xAABBCCDD);
    r.insert(r.end(), name.begin(), name.end());
    r.insert(r.end(), value.begin(), value.end());
    r.insert(r.end(), extra.begin(), extra.end());
    if (r.size() & 1) r.push_back(0);
    return r;
}

// The count is passed separately from the values so that the two can disagree. The form name's
// length stands in the fixed part, at offset 10 of the record, but the name itself comes last,
// behind all the values.
Bytes fieldsInForm(std::uint16_t announced, const std::string& form, const Bytes& values) {
    Bytes body;
    put32(body, 0x11);
    put16(body, announced);
    put16(body, std::uint16_t(form.size()));
    body.insert(body.end(), values.begin(), values.end());
    body.insert(body.end(), form.begin(), form.end());
    return wordRecord(0xFF89, body);
}

// Send mail (0xFF86) or newsletter (0xFF8F): the parts as stored, part i a formula when
// its flag bit is set.
Bytes mailRecord(bool newsletter, std::uint32_t flags, const std::vector<Bytes>& parts,
                 const std::string& leading = "") {
    Bytes body;
    put32(body, flags);
    if (newsletter) {
        put32(body, 0x99);
        put16(body, std::uint16_t(leading.size()));
        put16(body, 0x55);
    }
    for (const Bytes& p : parts) put16(body, std::uint16_t(p.size()));
    if (newsletter) body.insert(body.end(), leading.begin(), leading.end());
    for (const Bytes& p : parts) body.insert(body.end(), p.begin(), p.end());
    return wordRecord(newsletter ? 0xFF8F : 0xFF86, body);
}

Bytes write(const VkSimpleActions& list) {
    // Eight spare bytes behind the announced size take up a small overrun, so the comparison of
    // the end pointer can report it instead of memory being damaged.
    Bytes out(list.GetRecordSize() + 8, 0xEE);
    std::uint8_t* end = nullptr;
    // The empty result makes the caller's byte comparison fail as well, so a failed write does not
    // go unnoticed.
    if (list.PutRecord(out.data(), &end) != 0) {
        ADD_FAILURE() << "the list write failed";
        return {};
    }
    EXPECT_EQ(std::size_t(end - out.data()), list.GetRecordSize()) << "the size is what the write produces";
    out.resize(std::size_t(end - out.data()));
    return out;
}

TEST_F(SimpleActions, EveryKindIsReadAndWrittenBackByteForByte) {
    const std::string two = "Second", four = "Form";
    // textsRecord takes the second text by pointer, so it needs a named string that lives on while
    // the table is built.
    const std::string odd2 = "ab";
    // Part 1 is a formula and part 2 is empty. The zero bytes behind the other parts, one or two
    // of them, are counted in the part lengths and must be written back as they were.
    const std::vector<Bytes> mailParts = {text("To me") + Bytes{0}, compiled("\"a\" : \"b\""), Bytes{},
                                          text("Subj") + Bytes{0, 0}, text("Body") + Bytes{0, 0}};
    struct Case {
        const char* name;
        Bytes record;
        std::uint32_t kind;
        // A double because that is what GetSignature is compared with; a list body without actions
        // answers -1.
        double signature;
        VKCLASSID bodyClass;
    } cases[] = {
        {"delete", byteRecord(0x88, {1, 2, 3, 4, 9, 9, 9, 9}), 3, 0x88, VKCLASSID_SIMPLEACTIONBODY},
        {"mark read", byteRecord(0x8A, {0, 0, 0, 0}), 5, 0x8A, VKCLASSID_SIMPLEACTIONBODY},
        {"mark unread (odd)", byteRecord(0x8B, {5, 6, 7, 8, 1}), 6, 0x8B, VKCLASSID_SIMPLEACTIONBODY},
        {"attach", byteRecord(0x91, {5, 6, 7, 8}), 14, 0x91, VKCLASSID_SIMPLEACTIONBODY},
        {"modify field 6+4", textsRecord(0xFF82, "Status", &four, false), 7, 0xFF82,
         VKCLASSID_SIMPLEMODIFYFIELDACTIONBODY},
        {"database odd texts", textsRecord(0xFF87, "abc", &odd2, false), 1, 0xFF87, VKCLASSID_SIMPLEDATABASEACTIONBODY},
        {"copy to folder", textsRecord(0xFF8D, "Done", nullptr, true), 2, 0xFF8D, VKCLASSID_SIMPLEFOLDERACTIONBODY},
        {"move to folder", textsRecord(0xFF8C, "Later", nullptr, true), 8, 0xFF8C, VKCLASSID_SIMPLEFOLDERACTIONBODY},
        {"remove from folder", textsRecord(0xFF8E, "X", nullptr, true), 9, 0xFF8E, VKCLASSID_SIMPLEFOLDERACTIONBODY},
        {"run agent", textsRecord(0xFF90, "Nightly", nullptr, true), 10, 0xFF90, VKCLASSID_SIMPLERUNAGENTACTIONBODY},
        {"reply", textsRecord(0xFF83, "Thanks", nullptr, false), 17, 0xFF83, VKCLASSID_SIMPLESENDREPLYACTIONBODY},
        {"run formula", wordRecord(0xFF84, join({Bytes{0, 0, 0, 0}, Bytes{0, 0}})), 11, 0xFF84,
         VKCLASSID_SIMPLERUNFORMULAACTIONBODY},
        {"send mail, part 1 a formula", mailRecord(false, 0x10 | 0x40000, mailParts), 15, 0xFF86,
         VKCLASSID_SIMPLESENDMAILACTIONBODY},
        {"newsletter", mailRecord(true, 0, {text("All") + Bytes{0}, {}, {}, {}, text("x") + Bytes{0}}, "Lead"), 16,
         0xFF8F, VKCLASSID_SIMPLESENDNEWSLETTERACTIONBODY},
        {"fields in form",
         fieldsInForm(2, "Memo",
                      join({fieldValue("Status", Bytes{1, 5, 'o', 'p', 'e', 'n'}),
                            fieldValue("Prio", Bytes{0x01, 0x03, 1, 0, 0, 0, 0, 0, 0, 0})})),
         4, 0xFF89, VKCLASSID_SIMPLEFIELDSINFORMACTIONBODY},
    };
    // The run-formula case carries a real compiled formula, once as 0xFF92.
    Bytes formula = compiled("@Prompt([Ok]; \"x\"; \"y\")");
    // Runs the whole table twice, with the run-formula record stored under a different signature
    // each time.
    for (std::uint16_t signature : {std::uint16_t(0xFF84), std::uint16_t(0xFF92)}) {
        Bytes body;
        put32(body, 0x0BADF00D);
        put16(body, std::uint16_t(formula.size()));
        body.insert(body.end(), formula.begin(), formula.end());
        // The index is the position of the run-formula row, whose record in the table is a
        // placeholder. A row added or removed above it means this number has to change, here and
        // below.
        cases[11].record = wordRecord(signature, body);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Bytes data = join({kHeader, c.record});
            VkSimpleActions list;
            ASSERT_EQ(list.ReadRecords(data.data(), std::uint32_t(data.size())), 0u);
            ASSERT_EQ(list.GetCount(), 1u);
            VkSimpleActionBody* body = list.GetAt(0).GetSimpleActionBody();
            EXPECT_EQ(body->GetKind(), c.kind);
            EXPECT_EQ(body->GetClassID(), c.bodyClass);
            // The run-formula row expects 0xFF84 in both passes: a record stored as 0xFF92 still
            // reports the signature of its kind.
            EXPECT_EQ(body->GetSignature(), c.signature);
            EXPECT_EQ(list.GetSimpleActionsBody()->GetFirstSignature(), c.signature);
            EXPECT_EQ(write(list), data);
        }
        if (signature == 0xFF84) continue;
        // 0xFF92 keeps its stored signature.
        const Bytes data = join({kHeader, cases[11].record});
        VkSimpleActions list;
        ASSERT_EQ(list.ReadRecords(data.data(), std::uint32_t(data.size())), 0u);
        // Byte 2 is the first one behind the list header, the low byte of the signature. As the
        // getters report 0xFF84, the written bytes are where the stored signature can be seen.
        EXPECT_EQ(write(list)[2], 0x92);
    }
}

TEST_F(SimpleActions, VariablePartsAreUnderstoodAndLaterVersionBytesKept) {
    const std::string four = "Form";
    // A later version's record: two extra bytes behind the texts.
    Bytes record = textsRecord(0xFF82, "Status", &four, false);
    record.push_back(0x5A);
    record.push_back(0xA5);
    // Raises the record's length from 22 to 24 to take in the two added bytes. Setting the low
    // byte is enough as long as the record stays under 256 bytes.
    record[2] = std::uint8_t(record.size());
    Bytes mail =
        mailRecord(false, 0x10, {text("Boss") + Bytes{0, 0}, compiled("\"x\""), {}, {}, text("Hi") + Bytes{0, 0}});
    // The two variable records are followed by a plain one. If the length of either were
    // misjudged, the next record would be looked for in the wrong place and the count of three
    // would fail.
    const Bytes data = join({kHeader, record, mail, byteRecord(0x88, {1, 2, 3, 4})});
    VkSimpleActions list;
    ASSERT_EQ(list.ReadRecords(data.data(), std::uint32_t(data.size())), 0u);
    ASSERT_EQ(list.GetCount(), 3u);
    // The cast is unchecked and relies on the order of the records above: modify field first, send
    // mail second.
    auto* modify = static_cast<VkSimpleTextActionBody*>(list.GetAt(0).GetSimpleActionBody());
    EXPECT_STREQ(modify->Text[0].GetTextPtr(), "Status");
    EXPECT_STREQ(modify->Text[1].GetTextPtr(), "Form");
    EXPECT_EQ(modify->GetTrailing(), std::string("\x5A\xA5"));
    auto* send = static_cast<VkSimpleMailActionBody*>(list.GetAt(1).GetSimpleActionBody());
    // The stored part has two zero bytes behind the text; the text handle ends before them, while
    // the final write still has to restore them.
    EXPECT_STREQ(send->Texts[0].GetTextPtr(), "Boss");
    EXPECT_TRUE(send->IsFormulaPart(1));
    EXPECT_FALSE(send->Formulas[1].IsNull());
    EXPECT_TRUE(send->Texts[2].IsNull()) << "a part of stored length 0 is absent";
    EXPECT_STREQ(send->Texts[4].GetTextPtr(), "Hi");
    EXPECT_EQ(write(list), data);
}

TEST_F(SimpleActions, ListHeadersAndDamagedRecords) {
    // Only a header: an empty list that writes the header back; a longer header survives.
    for (const Bytes& header : {kHeader, Bytes{0x81, 0x04, 7, 7}}) {
        VkSimpleActions list;
        ASSERT_EQ(list.ReadRecords(header.data(), std::uint32_t(header.size())), 0u);
        EXPECT_EQ(list.GetCount(), 0u);
        EXPECT_EQ(write(list), header);
    }
    const Bytes good = byteRecord(0x88, {1, 2, 3, 4});
    const std::string name = "Folder";
    Bytes tooLong = textsRecord(0xFF8C, name, nullptr, true);
    // Offset 8 is the low byte of the text length, which was 6. The record's own length stays
    // correct, so the error can be found only by checking the text against the record.
    tooLong[8] = 40;  // the text length runs past the record
    struct Case {
        const char* name;
        Bytes data;
        VKSTATUS status;
        // The actions read before the bad record stay in the list. In the "text past the record"
        // case a good record also follows the bad one, and kept is still 1: reading stops at the
        // first failure.
        std::uint32_t kept;
    } cases[] = {
        {"no header", good, VKERR_RT_WRONG_TYPE, 0},
        {"header longer than the data", Bytes{0x81, 0x09}, VKERR_RT_INVALID, 0},
        {"record past the end", join({kHeader, good, Bytes{0x88, 0x20, 0, 0}}), VKWARN_CD_LENGTH, 1},
        {"script agent record", join({kHeader, good, wordRecord(0xFF85, Bytes(8, 0))}), VKERR_RT_WRONG_TYPE, 1},
        {"java agent record", join({kHeader, wordRecord(0xFF93, Bytes(8, 0))}), VKERR_RT_WRONG_TYPE, 0},
        {"text past the record", join({kHeader, good, tooLong, good}), VKERR_RT_INVALID, 1},
        {"record shorter than its fixed part", join({kHeader, wordRecord(0xFF90, Bytes(2, 0))}), VKERR_RT_INVALID, 0},
        {"field value past the record", join({kHeader, fieldsInForm(1, "F", fieldValue("N", Bytes{1, 5}, 200))}),
         VKERR_RT_INVALID, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkSimpleActions list;
        EXPECT_EQ(list.ReadRecords(c.data.data(), std::uint32_t(c.data.size())), c.status);
        // A failed read may leave the list without a body, so the count is asked for only when
        // there is one.
        EXPECT_EQ(list.GetBody() ? list.GetCount() : 0u, c.kept);
    }
    // A list with a body takes actions without a header and refuses another header.
    VkSimpleActions list;
    const Bytes first = join({kHeader, good});
    ASSERT_EQ(list.ReadRecords(first.data(), std::uint32_t(first.size())), 0u);
    // The list already has its header, so the data starts directly with an action and is added
    // behind the first.
    ASSERT_EQ(list.ReadRecords(good.data(), std::uint32_t(good.size())), 0u);
    EXPECT_EQ(list.GetCount(), 2u);
    // The header is refused before the action behind it is taken, which is why the count stays at
    // two.
    EXPECT_EQ(list.ReadRecords(first.data(), std::uint32_t(first.size())), VKERR_RT_WRONG_TYPE);
    EXPECT_EQ(list.GetCount(), 2u);
}

TEST_F(SimpleActions, FieldsInFormStopsAtTheRecordEndThenChecksTheFormName) {
    // Each value takes 12 + 1 + 3 = 16 bytes, already even, so the two fill 32 bytes without
    // padding.
    const Bytes values = join({fieldValue("A", Bytes{1, 5, 'x'}), fieldValue("B", Bytes{1, 5, 'y'})});
    // Three announced, room for two: the form name follows them.
    const Bytes data = join({kHeader, fieldsInForm(3, "Memo", values)});
    VkSimpleActions list;
    ASSERT_EQ(list.ReadRecords(data.data(), std::uint32_t(data.size())), 0u);
    auto* body = static_cast<VkSimpleFieldsInFormActionBody*>(list.GetAt(0).GetSimpleActionBody());
    // After two values only the 4 bytes of "Memo" are left, too few for the 12-byte fixed part of
    // a third, so reading goes on with the form name. The record is accepted with two values, and
    // the write below still stores the announced 3.
    EXPECT_EQ(body->Values.GetCount(), 2u);
    EXPECT_STREQ(body->FormName.GetTextPtr(), "Memo");
    EXPECT_EQ(write(list), data);
    // A form name longer than what is left is refused.
    Bytes shortName = join({kHeader, fieldsInForm(2, "Memo", values)});
    // Offset 12 is the low byte of the form name's length: 2 bytes of list header plus 10 in the
    // record. It now asks for 9 bytes where 4 are left.
    shortName[2 + 10] = 9;
    VkSimpleActions bad;
    EXPECT_EQ(bad.ReadRecords(shortName.data(), std::uint32_t(shortName.size())), VKERR_RT_INVALID);
}

TEST_F(SimpleActions, RemoveGrowAndCopy) {
    const Bytes one = byteRecord(0x88, {1, 2, 3, 4});
    Bytes data = kHeader;
    for (int i = 0; i < 4; ++i) data = join({data, one});
    VkSimpleActions list;
    ASSERT_EQ(list.ReadRecords(data.data(), std::uint32_t(data.size())), 0u);
    // The copy has a list of its own that points to the same actions. Removing from it must
    // shorten the copy alone.
    VkSimpleActions copy(list);
    EXPECT_EQ(copy.GetAt(0).GetBody(), list.GetAt(0).GetBody()) << "copies share the action bodies";
    // Two actions stand at index 2 and behind, but five are asked for. The two are removed and the
    // status is not 0, so a caller must not take a nonzero status to mean that nothing changed.
    EXPECT_EQ(copy.Remove(2, 5), 0xD0000142u);
    EXPECT_EQ(copy.GetCount(), 2u);
    EXPECT_EQ(list.GetCount(), 4u) << "the source keeps its actions";
    // The list has four actions, so index 5 lies outside it and nothing is removed; the count of
    // three further on comes from the next call alone.
    EXPECT_EQ(list.Remove(5, 1), VKERR_SUBSCRIPT_RANGE);
    EXPECT_EQ(list.Remove(1, 1), 0u);
    EXPECT_EQ(list.GetCount(), 3u);

    VkSimpleActions grown;
    // Without a body, Remove reports an error while the record size is simply 0. The first Append
    // creates the body with room for ten.
    EXPECT_EQ(grown.Remove(0, 1), VKERR_NOT_INITIALIZED_OBJECT);
    EXPECT_EQ(grown.GetRecordSize(), 0u);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(grown.Append(list.GetAt(0)), 0u);
    EXPECT_EQ(grown.GetSimpleActionsBody()->Capacity, 10u);
    ASSERT_EQ(grown.Append(list.GetAt(0)), 0u);
    EXPECT_EQ(grown.GetSimpleActionsBody()->Capacity, 20u);
    // This list was never read from data, so it has no stored header and counts a 2-byte one: 2 +
    // 66 = 68 bytes.
    EXPECT_EQ(grown.GetRecordSize(), 2u + 11 * 6) << "a made header and eleven 6-byte records";
    EXPECT_EQ(VkSimpleActions().GetBody(), nullptr);
    VkSimpleActionsBody empty;
    EXPECT_EQ(empty.GetFirstSignature(), -1);
}

TEST_F(SimpleActions, GenericBodyKindsAndWriteChecks) {
    VkSimpleActionBody body;
    // Kind 14 is refused here although the attach record reads back as kind 14: what can be loaded
    // from a record is wider than what can be set by hand.
    for (std::uint32_t kind : {12u, 13u, 14u, 0u, 18u}) EXPECT_EQ(body.SetKind(kind), VKERR_INAPPROPRIATE) << kind;
    EXPECT_EQ(body.SetKind(8), 0u);
    EXPECT_EQ(body.GetSignature(), double(0xFF8C));
    // The alignment makes buffer even and buffer + 1 odd for certain, which the address check
    // below depends on.
    alignas(2) std::uint8_t buffer[16];
    std::uint8_t* end = nullptr;
    // Setting the kind is not enough to write: the record's bytes come from loading one.
    EXPECT_EQ(body.PutRecord(buffer, &end), VKERR_NOT_INITIALIZED_OBJECT) << "nothing loaded";
    // The same unloaded body now answers with a parameter error, so the address and the end
    // pointer are checked before the contents.
    EXPECT_EQ(body.PutRecord(buffer + 1, &end), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(body.PutRecord(buffer, nullptr), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(VkSimpleAction().PutRecord(buffer, &end), VKERR_NOT_INITIALIZED_OBJECT);
}

TEST_F(SimpleActions, FieldValueLengthsAndExtraBytes) {
    struct Case {
        const char* name;
        Bytes record;
        // Bytes the load must step over, including the pad byte: in the last case 21 are stored as
        // the total and 22 are used.
        std::uint32_t length;
        std::size_t extra;
    } cases[] = {
        {"exact: 12 + 6 + 10", fieldValue("Status", Bytes(10, 1)), 28, 0},
        // 12 + 4 + 5 = 21 bytes used of 24: the bytes behind the value are kept.
        {"three bytes behind the value", fieldValue("Name", Bytes{1, 5, 'a', 'b', 'c'}, 24, Bytes{7, 8, 9}), 24, 3},
        {"odd used length", fieldValue("Name", Bytes{1, 5, 'a', 'b', 'c'}), 22, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkSimpleFieldValueBody body;
        std::uint32_t length = 0;
        const std::uint8_t* next = nullptr;
        ASSERT_EQ(body.Load(c.record.data(), std::uint32_t(c.record.size()), &length, &next), 0u);
        EXPECT_EQ(length, c.length);
        // The end of one value is where the next one starts, so next must include the pad byte;
        // otherwise a following value would be read from an odd offset.
        EXPECT_EQ(next, c.record.data() + c.length);
        EXPECT_EQ(body.Extra.size(), c.extra);
        EXPECT_EQ(body.GetRecordSize(), c.length);
        Bytes out(body.GetRecordSize());
        std::uint8_t* end = nullptr;
        ASSERT_EQ(body.PutRecord(out.data(), &end), 0u);
        EXPECT_EQ(out, c.record);
    }
    // A 5-byte name and a 6-byte value count 24 bytes.
    const Bytes five = fieldValue("Field", Bytes(6, 2));
    VkSimpleFieldValueBody body;
    // Both result pointers may be null when the caller needs neither the length nor the next
    // position. The size is 12 + 5 + 6 = 23, made even to 24.
    ASSERT_EQ(body.Load(five.data(), std::uint32_t(five.size()), nullptr, nullptr), 0u);
    EXPECT_EQ(body.GetRecordSize(), 24u);
    // The array grows by ten and holds copies, not the appended bodies.
    VkSimpleFieldValueArray array;
    VkSimpleFieldValue value(new VkSimpleFieldValueBody());
    ASSERT_EQ(value.GetFieldValueBody()->Load(five.data(), std::uint32_t(five.size()), nullptr, nullptr), 0u);
    // The same value is appended eleven times, one more than the first block of ten holds, so the
    // capacity goes to 20.
    for (int i = 0; i < 11; ++i) ASSERT_EQ(array.Append(value), 0u);
    EXPECT_EQ(array.GetCapacity(), 20u);
    // Because the array holds copies, a later change to the appended value does not reach it. This
    // differs from the action list, whose copies share the bodies.
    EXPECT_NE(array[0].GetBody(), value.GetBody());
    EXPECT_EQ(array.GetRecordSize(), 11u * 24);
    EXPECT_EQ(VkSimpleFieldValue().GetRecordSize(), 0u);
}

}  // namespace
