// Form fields in stored rich text: the reader gives field records back as field objects
// with their companion records, forms and shared fields reopened see their fields, and
// damaged field records are kept as they were stored.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/design/vkfield.h"
#include "toolkit/design/vkshfield.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/tests/rtstore.h"
#include "toolkit/richtext/vkcdrec.h"
#include "toolkit/richtext/vkrtchar.h"

using namespace rtbytes;

namespace {

// Adds nothing to its base, which supplies the database db_ that the form and shared-field test
// stores its notes in.
class StoredFields : public RichTextStore {};

// A null string and an empty one both come out as "", so a comparison with "" cannot tell them
// apart. The copy is bounded by the byte count and needs no terminator.
std::string str(const VkString& s) { return s.IsNull() ? "" : std::string(s.GetTextPtr(), s.GetByteCount()); }

// "type:name" for every field among the container's children.
std::string fieldsOf(const VkRTContainer& root) {
    // Walks direct children only, passing the same handle as position and result. Each entry ends
    // in a space, so an expected list needs its trailing space too. Any nonzero status ends the
    // walk.
    std::string out;
    VkRTObject child;
    for (VKSTATUS s = root.GetRTContainerBody()->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
        // The test is for the family of field types, while the number printed below is the child's
        // own type, such as 48 or 51.
        if (!child.IsType(VKRTTYPE_FORM_FIELD)) continue;
        auto* field = dynamic_cast<VkFormFieldBody*>(child.GetRTObjectBody());
        // A child that has a field type but another kind of body replaces the whole list with this
        // text, which matches no expected value.
        if (!field) return "not a field body";
        out += std::to_string(child.GetType()) + ":" + str(field->GetFieldName()) + " ";
    }
    return out;
}

// Returns null both when no field has the name and when the object found has another kind of body.
// The handle ends with the call, so callers use the pointer only while the container is alive.
VkFormFieldBody* fieldNamed(const VkRTContainer& root, const char* name) {
    VkRTObject found;
    if (root.GetRTContainerBody()->GetField(VkString(name), &found) != 0) return nullptr;
    return dynamic_cast<VkFormFieldBody*>(found.GetRTObjectBody());
}

// ASSERT macros return from this function alone, so a caller has to check HasFatalFailure() before
// it relies on the fields.
void addFields(VkRTContainer& root) {
    VkFormField subject(VkString("Subject"), VKRTTYPE_FORM_FIELD_48);
    ASSERT_EQ(subject.SetDescription(VkString("what it is about")), 0u);
    ASSERT_EQ(subject.SetDefaultValueFormula(VkFormula(VkString("\"none\""))), 0u);
    VkHTMLTags tags;
    tags.SetIdTag(VkString("subject"));
    ASSERT_EQ(subject.SetHTMLTags(tags), 0u);
    VkJavaScript code;
    // This script is what gives the field the event and code records that the round-trip test
    // later looks for through GetJavaScriptRecords.
    ASSERT_EQ(code.SetEventCode(2, VkString("check()")), 0u);
    ASSERT_EQ(subject.SetJavaScript(code), 0u);
    // Appears as type 51 in the lists, which is why the loop over plain types further down leaves
    // 51 out.
    VkKeywordsField colour(VkString("Colour"));
    VkText list;
    list.Append(VkString("red"));
    list.Append(VkString("blue"));
    ASSERT_EQ(colour.SetKeywordList(list), 0u);
    // A dialog list brings the embedded control and its own framing.
    ASSERT_EQ(colour.SetKeywordUI(3), 0u);
    // The keywords field is stored here through its base handle type. Its list and dialog settings
    // were made before, and the embedded control found after reading back shows that they survive
    // this.
    std::vector<VkFormField> fields{subject, colour};
    // The name is made from the type, for example 49 gives F49, so a mix-up of types shows in the
    // list. Types 48 and 51 were built by hand above.
    for (std::uint32_t type : {49u, 50u, 52u, 54u, 55u, 56u, 57u})
        fields.emplace_back(VkString(("F" + std::to_string(type)).c_str()), type);
    for (VkFormField& field : fields) {
        // Text in front of each field keeps the field records apart, and fieldsOf has to step over
        // it.
        ASSERT_EQ(root.Append(VkStylizedText(VkString("label ")), nullptr), 0u);
        ASSERT_EQ(root.Append(field, nullptr), 0u);
    }
}

// The order is that of addFields: the two fields made by hand, then the loop's types. The final
// space is part of what fieldsOf returns.
const char* const kFields = "48:Subject 51:Colour 49:F49 50:F50 52:F52 54:F54 55:F55 56:F56 57:F57 ";

// The first commit gives the reference bytes. They are read into a new tree, which must list the
// same fields, have the same shape and commit the same bytes before its fields are looked at one
// by one.
TEST_F(StoredFields, FieldRecordsReadBackAsFieldsWithTheirCompanionsAndCommitTheSameBytes) {
    Sinks sinks;
    VkRTContainer built(new VkRTContainerBody(0));
    addFields(built);
    // An ASSERT that failed inside the helper does not end this test; without the check a
    // half-filled tree would be compared.
    if (HasFatalFailure()) return;
    EXPECT_EQ(fieldsOf(built), kFields);
    const Bytes first = sinks.commit(built);

    VkMemoryBlock value;
    makeValue(value, first);
    VkRTContainer readBack(new VkRTContainerBody(0));
    ASSERT_EQ(read(readBack, value), 0u);
    EXPECT_EQ(fieldsOf(readBack), kFields);
    // The list compares fields alone; the shape also covers the labels and whatever else stands in
    // the tree.
    EXPECT_EQ(treeShape(readBack), treeShape(built));
    EXPECT_EQ(sinks.commit(readBack), first);
    // Committing again shows that the first commit left nothing behind in the tree that alters the
    // next one.
    EXPECT_EQ(sinks.commit(readBack), first);

    VkFormFieldBody* subject = fieldNamed(readBack, "Subject");
    ASSERT_NE(subject, nullptr);
    // Companion records have to be reachable through the field itself: the second extension for
    // the plain text field, the control and the first extension for the keywords field.
    EXPECT_FALSE(subject->GetExtendedRecord2Object().IsNull());
    EXPECT_FALSE(subject->GetJavaScriptRecords().IsNull()) << "the event records stay with the field";
    VkHTMLTags tags;
    ASSERT_EQ(subject->GetHTMLTags(&tags), 0u);
    EXPECT_EQ(str(tags.GetIdTag()), "subject");
    VkFormFieldBody* colour = fieldNamed(readBack, "Colour");
    ASSERT_NE(colour, nullptr);
    EXPECT_FALSE(colour->GetEmbeddedControlObject().IsNull());
    EXPECT_FALSE(colour->GetExtendedRecordObject().IsNull());
    // The field read is a field like any other: a change goes into its record.
    ASSERT_EQ(VkFormField(subject).SetDescription(VkString("changed")), 0u);
    // The description was set through a temporary handle, so a difference in the bytes shows that
    // the handle works on the body in the tree and not on a copy.
    EXPECT_NE(sinks.commit(readBack), first);
    VkCDField record{};
    // The length must follow the new text: "changed" has 7 characters, the old "what it is about"
    // had 16.
    ASSERT_EQ(subject->ReadFieldRecord(&record), 0u);
    EXPECT_EQ(record.DescriptionLength, 7u);
}

// Both halves write something to the database, let go of the handles used for writing, and then
// check what a fresh lookup gives back.
TEST_F(StoredFields, AFormReopenedListsItsFieldsAndASharedFieldItsDefinition) {
    const std::uint32_t id = testsupport::buildNote(db_, {ZNOTE_CLASS_FORM, {}});
    {
        // The note lives in this inner block so that its handles are gone before the form is
        // opened again below; the later check then works from a new handle.
        VkNote form;
        ASSERT_EQ(db_.GetNote(id, &form), 0u);
        ASSERT_EQ(form.Open(), 0u);
        VkRichText body;
        ASSERT_EQ(form.GetNoteBody()->CreateItem(VkString("$Body"), &body, ZITEM_SIGN, VkNoteBody::kAppend), 0u);
        // Fields are added through the item's own container, so saving the note body is enough to
        // store them.
        VkRTContainer root = body.GetContainer();
        addFields(root);
        if (HasFatalFailure()) return;
        ASSERT_EQ(form.GetNoteBody()->Save(0), 0u);
    }
    // Declared before the rich text, and so destroyed after it: the note outlives the item taken
    // from it.
    VkNote form;
    VkRichText body;
    body = openItem(form, id, "$Body");
    EXPECT_EQ(fieldsOf(body.GetContainer()), kFields);

    VkFormField definition(VkString("Status"), VKRTTYPE_FORM_FIELD_50);
    ASSERT_EQ(definition.SetDescription(VkString("shared")), 0u);
    VkSharedField created;
    ASSERT_EQ(VkCreateSharedField(&db_, definition, &created), 0u);
    // The ID is kept because the handle is cleared on the next line; it later proves that the
    // lookup by name found this very note.
    const std::uint32_t sharedID = created.GetNoteID();
    created = VkSharedField();
    VkSharedField shared;
    ASSERT_EQ(db_.GetSharedField(VkString("Status"), &shared), 0u);
    ASSERT_EQ(shared.GetNoteID(), sharedID);
    // The lookup may hand back a note that is open already, so it is opened only when needed.
    if (!shared.IsOpen()) {
        ASSERT_EQ(shared.Open(), 0u);
    }
    // The definition is reached through the shared field's special note body, and a plain note
    // body would make the cast null.
    auto* sharedBody = dynamic_cast<VkSharedFieldBody*>(shared.GetNoteBody());
    ASSERT_NE(sharedBody, nullptr);
    VkFormField stored;
    ASSERT_EQ(sharedBody->GetField(&stored, 0), 0u);
    EXPECT_EQ(stored.GetType(), VKRTTYPE_FORM_FIELD_50);
    VkString name;
    EXPECT_EQ(str(*stored.GetName(&name)), "Status");
    VkCDField record{};
    ASSERT_EQ(stored.GetFormFieldBody()->ReadFieldRecord(&record), 0u);
    // "shared" has 6 characters, so the description came through the database along with type and
    // name.
    EXPECT_EQ(record.DescriptionLength, 6u);
}

// A field record with the given flags, data type and name.
Bytes fieldRecord(std::uint16_t flags, std::uint16_t dataType, const std::string& name, std::uint16_t nameLength = 0) {
    Bytes body;
    put16(body, flags);
    put16(body, dataType);
    body.resize(26, 0);
    put16(body, nameLength ? nameLength : std::uint16_t(name.size()));
    body.resize(32, 0);
    body.insert(body.end(), name.begin(), name.end());
    return wordRecord(0xFF8A, body);
}

// A field writes its script's event and code records right behind its field record,
// before its attributes and contents: stored behind those, they stay where they stood.
TEST_F(StoredFields, ScriptRecordsAreTakenOnlyBeforeTheFieldsContents) {
    // The event body is 28 bytes, four words from offset 4 and zeros around them. The code body is
    // seven words, the first being the event record's signature 0xFFF9, followed by the two script
    // characters.
    Bytes eventBody(4, 0);
    for (std::uint16_t v : {2, 4, 2, 0}) put16(eventBody, v);
    eventBody.resize(28, 0);
    Bytes codeBody;
    for (std::uint16_t v : {0xFFF9, 2, 512, 0, 0, 0, 0}) put16(codeBody, v);
    codeBody.insert(codeBody.end(), {'g', 'o'});
    const Bytes script = join({wordRecord(0xFFF9, eventBody), wordRecord(0xFFDC, codeBody)});
    // The begin marker ends in 0x8A, 0xFF, the signature of the field record it frames. The
    // companions stand as 0xFFFE, then 0xFFB0; the test of damaged records expects no field when
    // they are swapped.
    const Bytes field = join({Bytes{0xDD, 6, 1, 0, 0x8A, 0xFF}, wordRecord(0xFFFE, Bytes(64, 0)),
                              wordRecord(0xFFB0, Bytes(16, 0)), fieldRecord(0x0008, 0x0500, "Name")});
    const Bytes end{0xDE, 6, 1, 0, 0x8A, 0xFF}, contents = wordRecord(0xFF77, {1, 2});
    struct Case {
        const char* name;
        Bytes records;
        // True when the script is expected in the field's own script records, false when it should
        // stay among the other records.
        bool taken;
    } cases[] = {
        {"behind the field record", join({field, script, contents, end}), true},
        {"behind the contents", join({field, contents, script, end}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sinks sinks;
        VkMemoryBlock value;
        makeValue(value, c.records);
        VkRTContainer root(new VkRTContainerBody(0));
        ASSERT_EQ(read(root, value), 0u);
        // From here to the end of the iteration this pointer hides the reader function of the same
        // name.
        VkFormFieldBody* read = fieldNamed(root, "Name");
        ASSERT_NE(read, nullptr) << treeShape(root);
        EXPECT_EQ(!read->GetJavaScriptRecords().IsNull(), c.taken);
        // Taken or not, the records must come out in the stored order; a field that took a late
        // script would write it ahead of the contents and change the bytes.
        EXPECT_EQ(sinks.commit(root), c.records) << treeShape(root);
    }
}

// A field writes its script's records and then its attributes (0xFF7A) before its contents:
// it takes the attributes only while nothing it writes after them is held and it has none
// yet; stored anywhere else the record stays where it stood.
TEST_F(StoredFields, AttributesAreTakenOnlyBeforeTheFieldsContentsAndOnlyOnce) {
    Bytes eventBody(4, 0);
    for (std::uint16_t v : {2, 4, 2, 0}) put16(eventBody, v);
    eventBody.resize(28, 0);
    Bytes codeBody;
    for (std::uint16_t v : {0xFFF9, 2, 512, 0, 0, 0, 0}) put16(codeBody, v);
    codeBody.insert(codeBody.end(), {'g', 'o'});
    const Bytes script = join({wordRecord(0xFFF9, eventBody), wordRecord(0xFFDC, codeBody)});
    const Bytes field = join({Bytes{0xDD, 6, 1, 0, 0x8A, 0xFF}, fieldRecord(0x0008, 0x0500, "Name")});
    const Bytes end{0xDE, 6, 1, 0, 0x8A, 0xFF}, contents = wordRecord(0xFF77, {1, 2});
    Bytes otherTags(12, 0);
    // The second attributes record differs in one byte, so a commit that swapped the two or wrote
    // one of them twice would not match.
    otherTags[0] = 7;
    const Bytes tags = wordRecord(0xFF7A, Bytes(12, 0)), tags2 = wordRecord(0xFF7A, otherTags);
    struct Case {
        const char* name;
        Bytes records;
        const char* parts;  // script, attributes: 1 when held
        // Records the field did not take stay among its children. With the attributes behind the
        // contents both remain, giving 2; with the script behind the attributes the event and the
        // code record remain, again 2.
        std::uint32_t children;
    } cases[] = {
        {"behind the field record", join({field, tags, contents, end}), "01", 1},
        {"behind the script", join({field, script, tags, contents, end}), "11", 1},
        {"behind the contents", join({field, contents, tags, end}), "00", 2},
        {"a second one", join({field, tags, tags2, contents, end}), "01", 2},
        {"a second one behind the contents", join({field, tags, contents, tags2, end}), "01", 2},
        {"script behind the attributes", join({field, tags, script, end}), "01", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sinks sinks;
        VkMemoryBlock value;
        makeValue(value, c.records);
        VkRTContainer root(new VkRTContainerBody(0));
        ASSERT_EQ(read(root, value), 0u);
        VkFormFieldBody* read = fieldNamed(root, "Name");
        ASSERT_NE(read, nullptr) << treeShape(root);
        // Two characters, script first: "01" is a field that holds attributes and no script.
        const std::string parts{!read->GetJavaScriptRecords().IsNull() ? '1' : '0',
                                read->HasHTMLTagsRecord() ? '1' : '0'};
        EXPECT_EQ(parts, c.parts) << treeShape(root);
        EXPECT_EQ(read->GetChildCount(), c.children) << treeShape(root);
        EXPECT_EQ(sinks.commit(root), c.records) << treeShape(root);
    }
}

// A field record of the old form: the same words as the current one up to the description
// length, without the text-values length, so that the name begins two bytes earlier.
Bytes oldFieldRecord(std::uint16_t flags, std::uint16_t dataType, const std::string& name) {
    Bytes body;
    put16(body, flags);
    put16(body, dataType);
    body.resize(26, 0);
    put16(body, std::uint16_t(name.size()));
    body.resize(30, 0);
    body.insert(body.end(), name.begin(), name.end());
    return wordRecord(0xFF84, body);
}

// An old field record is read in the current form, and the tree says so: it writes the
// current form, which reads again as stored and writes the same bytes. What the reader
// keeps as stored leaves the mark off.
TEST_F(StoredFields, OldFieldRecordsAreReadInTheCurrentFormAndTheTreeSaysSo) {
    const Bytes run = textRecord("after");
    const Bytes current = join({fieldRecord(0x0008, 0x0500, "Name"), run});
    // The converted length is rounded up to even, over the padding byte.
    auto lengthened = [](Bytes record) {
        // Byte 2 is the low byte of the length behind the two-byte signature. A name of three
        // letters makes the length odd, and one more makes it even. Adding to the low byte alone
        // suffices for records this short.
        record[2] = std::uint8_t(record[2] + 1);
        return record;
    };
    struct Case {
        const char* name;
        Bytes records;
        // The mark is expected only where a record really changed form. The last case has data
        // type 2, which gives no field, so its old record is kept, written back unchanged and not
        // marked.
        bool converted;
        Bytes written;
        const char* fields;
    } cases[] = {
        {"an old record", join({oldFieldRecord(0x0008, 0x0500, "Name"), run}), true, current, "48:Name "},
        {"an old record with an odd name", join({oldFieldRecord(0x0008, 0x0500, "Odd"), run}), true,
         join({lengthened(fieldRecord(0x0008, 0x0500, "Odd")), run}), "48:Odd "},
        {"a current record", current, false, current, "48:Name "},
        {"an old record with no field class", join({oldFieldRecord(0x0008, 0x0002, "X"), run}), false,
         join({oldFieldRecord(0x0008, 0x0002, "X"), run}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sinks sinks;
        VkMemoryBlock value;
        makeValue(value, c.records);
        VkRTContainer root(new VkRTContainerBody(0));
        ASSERT_EQ(read(root, value), 0u);
        EXPECT_EQ(root.GetRTContainerBody()->WasConvertedOnRead(), c.converted);
        EXPECT_EQ(fieldsOf(root), c.fields);
        const Bytes written = sinks.commit(root);
        EXPECT_EQ(written, c.written);
        VkMemoryBlock again;
        makeValue(again, written);
        // Reading the output again shows that conversion settles after one pass: the mark is off
        // and the bytes no longer change.
        VkRTContainer reread(new VkRTContainerBody(0));
        ASSERT_EQ(read(reread, again), 0u);
        EXPECT_FALSE(reread.GetRTContainerBody()->WasConvertedOnRead());
        EXPECT_EQ(sinks.commit(reread), written);
        // A second read into the same tree starts the mark afresh.
        ASSERT_EQ(read(root, again), 0u);
        // For the two converted cases the mark was on after the first read, so a read that failed
        // to reset it would be caught here.
        EXPECT_FALSE(root.GetRTContainerBody()->WasConvertedOnRead());
    }
}

// A reference to a shared field read outside a note stays a reference, bound to no shared
// field: it is sized as stored, but writing it is refused with 0xC0000020, as it is for any
// reference whose shared field is unbound.
TEST_F(StoredFields, ASharedFieldReferenceReadOutsideANoteIsSizedButNotWritten) {
    // The flags 0x0808 are the 0x0008 of the ordinary test fields plus 0x0800, and such a record
    // is expected to read back as a shared reference.
    const Bytes records = join({textRecord("before"), fieldRecord(0x0808, 0x0500, "Shared"), textRecord("after")});
    VkMemoryBlock value;
    makeValue(value, records);
    VkRTContainer root(new VkRTContainerBody(0));
    ASSERT_EQ(read(root, value), 0u);
    VkFormFieldBody* field = fieldNamed(root, "Shared");
    ASSERT_NE(field, nullptr) << treeShape(root);
    EXPECT_TRUE(field->IsSharedReference());
    EXPECT_TRUE(field->GetSharedField().IsNull());
    // With throwing switched off for this scope, the refused commit comes back as a status that
    // can be compared.
    VkThrowModeScope quiet(false);
    EXPECT_EQ(field->GetSize(), fieldRecord(0x0808, 0x0500, "Shared").size());
    const std::uint32_t size = root.GetSize();
    EXPECT_EQ(size, records.size());
    // The buffer has the full size the tree asked for, so the commit cannot fail for lack of room
    // and the status is about the unbound reference.
    VkRTRecordBuffer buffer(size);
    std::uint32_t next = 0;
    EXPECT_EQ(root.Commit(2, &buffer, &next), VKERR_NOT_INITIALIZED_OBJECT);
}

TEST_F(StoredFields, DamagedFieldRecordsAreKeptAsTheyWereStored) {
    // Building blocks for the cases: two extensions, a control, a valid field, a text that
    // follows, and the markers of a field's frame.
    const Bytes extended = wordRecord(0xFFB0, Bytes(16, 0));
    const Bytes extended2 = wordRecord(0xFFFE, Bytes(64, 0));
    const Bytes control = wordRecord(0xFFF7, Bytes(32, 0));
    const Bytes text = fieldRecord(0x0008, 0x0500, "Name");
    const Bytes run = textRecord("after");
    const Bytes begin{0xDD, 6, 1, 0, 0x8A, 0xFF}, end{0xDE, 6, 1, 0, 0x8A, 0xFF};
    struct Case {
        const char* name;
        Bytes records;
        // The fields expected after reading; an empty string means that no field object was made,
        // though the records must still be there. "48: " is a field whose name came out empty.
        const char* fields;
    } cases[] = {
        {"a field with its extension", join({extended, text, run}), "48:Name "},
        {"a record too short for its words", join({extended, wordRecord(0xFF8A, {8, 0}), run}), ""},
        {"a record cut before its lengths", join({extended2, wordRecord(0xFF8A, {8, 0, 0, 5, 0, 0}), run}), ""},
        {"a data type without a field class", join({extended2, extended, fieldRecord(8, 0x0002, "X"), run}), ""},
        {"companions out of order", join({extended, extended2, text, run}), ""},
        {"companions out of order, framed", join({begin, extended, extended2, text, end, run}), ""},
        {"a companion with no field", join({extended, run, text}), "48:Name "},
        {"a companion at the end", join({text, extended2}), "48:Name "},
        {"a field inside a frame for a control",
         join({Bytes{0xDD, 6, 1, 0, 0xF7, 0xFF}, control, text, Bytes{0xDE, 6, 1, 0, 0xF7, 0xFF}}), "48:Name "},
        {"a control outside its frame", join({control, extended, text}), "48:Name "},
        {"a second extension outside a frame", join({extended2, extended, text, run}), ""},
        {"a second extension in a frame already taken",
         join({begin, Bytes{0x01, 2}, extended2, extended, text, end, run}), ""},
        {"a name longer than the record", join({fieldRecord(8, 0x0500, "N", 300), run}), "48: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sinks sinks;
        VkMemoryBlock value;
        makeValue(value, c.records);
        VkRTContainer root(new VkRTContainerBody(0));
        ASSERT_EQ(read(root, value), 0u);
        EXPECT_EQ(fieldsOf(root), c.fields);
        // This is the common rule for the cases: whether or not a field was recognised, the commit
        // gives back exactly the stored bytes.
        EXPECT_EQ(sinks.commit(root), c.records);
    }
    // A field whose name cannot be read says so.
    VkMemoryBlock value;
    makeValue(value, fieldRecord(8, 0x0500, "N", 300));
    VkRTContainer root(new VkRTContainerBody(0));
    ASSERT_EQ(read(root, value), 0u);
    // The field is fetched by position, since it has no readable name to look it up by.
    VkRTObject first;
    ASSERT_EQ(root.GetRTContainerBody()->GetFirstChild(&first), 0u);
    VkString name;
    VkSetThrowMode(false);
    EXPECT_TRUE(VkIsError(dynamic_cast<VkFormFieldBody*>(first.GetRTObjectBody())->GetName(&name)));
}

}  // namespace
