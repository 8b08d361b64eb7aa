// The fields of forms and subforms over a real stand-in database: the list a form keeps
// of the fields in its rich text, "$Fields" and the summary items written beside them,
// a subform's registration of its fields, and shared fields used by forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/design/recbytes.h"
#include "toolkit/design/vkagent.h"
#include "toolkit/design/vkfield.h"
#include "toolkit/design/vkfieldarray.h"
#include "toolkit/design/vkform.h"
#include "toolkit/design/vkformitems.h"
#include "toolkit/design/vksearch.h"
#include "toolkit/design/vkshfield.h"
#include "toolkit/design/vksubform.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"

namespace {

// A null string comes back as "", so a null and an empty value compare equal in the checks below.
// The byte count is passed along, so the text need not end in a zero byte.
std::string str(const VkString& s) { return s.IsNull() ? "" : std::string(s.GetTextPtr(), s.GetByteCount()); }

// The byte length is passed explicitly instead of being left to a terminator.
VkString gm(const std::string& s) { return VkString::FromGMBCS(s.c_str(), std::uint32_t(s.size())); }

// Goes through the note handle instead of the body's own getters, so a check sees the item as it
// stands in the note. The result carries the item's type, flags, data and a found mark for an item
// that may be absent.
vkform::RawItem raw(VkNoteBody* note, const std::string& item) {
    return vkform::readRaw(note->GetNoteHandle(), item.c_str());
}

// Splits the data of a text list item into its strings, in stored order, which lets "$Fields" be
// compared directly with a vector of names.
std::vector<std::string> entries(VkNoteBody* note, const char* item) { return vkform::textEntries(raw(note, item)); }

// The names of the array's fields, in order.
std::vector<std::string> namesOf(const VkFormFieldArray& array) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < array.GetCount(); ++i)
        out.push_back(str(array[i].GetFormFieldBody()->GetFieldName()));
    return out;
}

// A field of each type, F48 .. F57; the formula field is made editable, as a computed
// field without a formula cannot be saved.
std::vector<std::string> appendFieldsOfEveryType(VkRichText& body, VkFormFieldOwner* owner,
                                                 std::vector<VkRTObject>* inserted) {
    std::vector<std::string> names;
    VkRTContainer root = body.GetContainer();
    // The type number is also the name's suffix, so a field's index is its type minus 48: index 3
    // is F51. Tests that pick out a field by position rely on this order.
    for (std::uint32_t type = 48; type <= 57; ++type) {
        names.push_back("F" + std::to_string(type));
        VkFormField field(gm(names.back()), type);
        if (type == 53) {
            EXPECT_EQ(field.SetFieldKind(0), 0u);
        }
        VkRTObject placed;
        EXPECT_EQ(root.Append(field, &placed), 0u);
        // Registration takes the object that Append placed in the rich text, not the local field
        // it was made from. Without an owner the fields are placed but not registered here.
        if (owner) {
            EXPECT_EQ(owner->RegisterField(placed), 0u);
        }
        if (inserted) inserted->push_back(placed);
    }
    return names;
}

// Name and rich-text type of each field in a rich text, in document order.
using Listing = std::vector<std::pair<std::string, std::uint32_t>>;

// The status from GetFieldArray has to be looked at first, or the array tested for null, because
// this overload reads the count straight away.
Listing listing(const VkFormFieldArray& array) {
    Listing out;
    for (std::uint32_t i = 0; i < array.GetCount(); ++i) {
        VkFormFieldBody* field = array[i].GetFormFieldBody();
        out.emplace_back(str(field->GetFieldName()), field->GetType());
    }
    return out;
}

// Walks the rich text itself and asks no form or subform for its list, so it shows which fields
// are really in the text, whatever was registered.
Listing listing(VkRichText& text) {
    Listing out;
    VkRTContainerBody* root = text.GetContainer().GetRTContainerBody();
    VkRTObject at;
    // The first search seeds the status that the loop tests. A result other than 0 ends the walk,
    // so running out of fields and a failed search both yield what was gathered so far.
    for (VKSTATUS s = root->GetFirstChildOfType(VKRTTYPE_FORM_FIELD, &at); s == 0;) {
        auto* field = dynamic_cast<VkFormFieldBody*>(at.GetRTObjectBody());
        if (field) out.emplace_back(str(field->GetFieldName()), field->GetType());
        // The search needs the current object as its starting point, so the result goes into a
        // separate object and is copied over afterwards.
        VkRTObject next;
        s = root->GetNextChildOfType(at, VKRTTYPE_FORM_FIELD, &next);
        at = next;
    }
    return out;
}

// Gives a test its own open database on top of the session from Layer. Tests write through one set
// of handles and read back through new ones from reopen or fieldsOf, with db_ as the shared state
// between them.
class FormFields : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        // With throw mode off, failures come back as status codes, which is what the comparisons
        // in these tests expect.
        VkSetThrowMode(false);
        testsupport::buildDatabase(*session_, {"formfields.hzf", "Form fields", {}, "", ""}, &db_);
    }
    void TearDown() override {
        VkSetThrowMode(false);
        // The database is closed and its handle dropped before the base class tears down, since
        // db_ was built on the session that Layer holds.
        db_.Close();
        db_ = VkDatabase();
        Layer::TearDown();
    }
    // Returns the form already open. A failure is reported with EXPECT because ASSERT returns
    // without a value and cannot be used in a function that returns one; the caller carries on
    // with whatever handle resulted.
    VkForm reopen(const char* name) {
        VkForm form;
        EXPECT_EQ(db_.GetForm(name, &form), 0u) << name;
        EXPECT_EQ(form.Open(), 0u);
        return form;
    }
    // Reads the list through a newly opened form, so it reflects what was saved. The type narrows
    // the listing and defaults to fields of any type.
    Listing fieldsOf(const char* form, std::uint32_t type = VKRTTYPE_FORM_FIELD) {
        VkForm again = reopen(form);
        VkFormFieldArray array;
        // Finding no field gives a status other than 0, which must not turn into an exception
        // here; the scope keeps throwing off for the rest of this function.
        VkThrowModeScope quiet(false);
        again.GetFieldArray(&array, type);
        // A null array becomes an empty listing, so callers can compare the result without a check
        // of their own.
        return array.IsNull() ? Listing{} : listing(array);
    }
    VkDatabase db_;
};

// Follows one form through its list in memory, a save, the deletion of a field and a second save.
// The checks on items come after a save, since that is when the form writes "$Fields" and the
// summary items.
TEST_F(FormFields, AFormListsTheFieldsOfItsRichTextAndWritesThemWithTheirSummaryItems) {
    VkForm form;
    ASSERT_EQ(db_.CreateForm(gm("Order"), &form), 0u);
    VkFormBody* body = form.GetFormBody();
    VkRichText text;
    ASSERT_EQ(form.GetBody(&text), 0u);
    std::vector<VkRTObject> placed;
    const std::vector<std::string> names = appendFieldsOfEveryType(text, body, &placed);
    // An item of a field's name that holds data is the form's own and stays.
    ASSERT_EQ(body->CreateItem(gm("F48"), ZTYPE_TEXT, "kept", 4, 0, VkNoteBody::kReplace, nullptr), 0u);

    VkFormFieldArray all, keywords, names55;
    ASSERT_EQ(form.GetFieldArray(&all, VKRTTYPE_FORM_FIELD), 0u);
    EXPECT_EQ(namesOf(all), names);
    // A specific type selects by that type, whereas VKRTTYPE_FORM_FIELD above selects fields of
    // any type.
    ASSERT_EQ(form.GetFieldArray(&keywords, VKRTTYPE_FORM_FIELD_51), 0u);
    EXPECT_EQ(namesOf(keywords), std::vector<std::string>{"F51"});
    ASSERT_EQ(form.GetFieldArray(&names55, VKRTTYPE_FORM_FIELD_55), 0u);
    EXPECT_EQ(namesOf(names55), (std::vector<std::string>{"F55", "F56", "F57"})) << "authors and readers are names";
    EXPECT_TRUE(form.HasField(gm("F50")));
    EXPECT_FALSE(form.HasField(gm("F58")));
    EXPECT_EQ(form.GetFieldArray(nullptr, VKRTTYPE_FORM_FIELD), VKERR_NULL_POINTER);
    VkFormFieldArray wrong;
    // A rich text type that is not a field type is refused as a bad parameter, which differs from
    // the no-match warning for a field type that has no fields.
    EXPECT_EQ(form.GetFieldArray(&wrong, VKRTTYPE_SUBFORM_ELEMENT), VKERR_INVALID_PARAMETER);
    // AddField reports a field that is already listed as an error, while RegisterField below
    // accepts the same field quietly. Code that may meet a field twice should therefore go through
    // RegisterField.
    EXPECT_EQ(body->AddField(static_cast<VkFormFieldBody*>(placed[0].GetRTObjectBody())), VKERR_NOT_INITIALIZED_OBJECT)
        << "a listed field is not added twice";
    EXPECT_EQ(body->AddField(nullptr), VKERR_INVALID_PARAMETER);
    EXPECT_EQ(body->RegisterField(placed[0]), 0u) << "registering again changes nothing";

    ASSERT_EQ(form.Save(), 0u);
    // The names stand in the order in which the fields were placed.
    EXPECT_EQ(entries(body, "$Fields"), names);
    EXPECT_EQ(raw(body, "F48").data, "kept");
    // The summary item takes its type from the field: F49 gives a time item and F50 a number item,
    // and the number item carries no placeholder flag.
    EXPECT_EQ(raw(body, "F49").type, ZTYPE_TIME);
    EXPECT_EQ(raw(body, "F50").type, ZTYPE_NUMBER);
    EXPECT_EQ(raw(body, "F50").flags & vkform::kItemFlagPlaceholder, 0);
    for (const char* placeholder : {"F51", "F52", "F57"})
        EXPECT_EQ(raw(body, placeholder).flags & vkform::kItemFlagPlaceholder, vkform::kItemFlagPlaceholder)
            << placeholder;

    // A deleted field leaves the list, "$Fields" and its summary item; arrays taken
    // before keep it.
    auto* keywordsField = static_cast<VkFormFieldBody*>(placed[3].GetRTObjectBody());
    // The field is deleted through its own body and the form is not told separately, so the checks
    // that follow show that deletion also updates the form's list.
    ASSERT_EQ(keywordsField->Delete(), 0u);
    VkFormFieldArray after;
    EXPECT_EQ(form.GetFieldArray(&after, VKRTTYPE_FORM_FIELD_51), VKWARN_NO_MATCH);
    EXPECT_EQ(keywords.GetCount(), 1u);
    // Deletion has already taken the field off the list, so removing it again is reported instead
    // of passing silently.
    EXPECT_EQ(body->RemoveField(keywordsField), VKERR_NOT_IN_LIST);
    ASSERT_EQ(form.Save(), 0u);
    std::vector<std::string> left = names;
    // Index 3 is F51, because the names start at F48.
    left.erase(left.begin() + 3);
    EXPECT_EQ(entries(body, "$Fields"), left);
    EXPECT_FALSE(raw(body, "F51").found);
}

// Separates three states: a handle bound to no form, an open form that has no fields, and a form
// body that has been closed.
TEST_F(FormFields, ClosedFormsAndUnboundHandlesRefuseFieldOperations) {
    VkForm unbound;
    VkFormFieldArray array;
    EXPECT_EQ(unbound.GetFieldArray(&array, VKRTTYPE_FORM_FIELD), VKERR_NOT_INITIALIZED_OBJECT);
    // HasField has no status to return, only yes or no, so an unbound handle is reported by an
    // exception even though throw mode is off.
    EXPECT_EQ(thrownBy([&] { unbound.HasField(gm("A")); }), VKERR_NOT_INITIALIZED_OBJECT);
    VkForm form;
    ASSERT_EQ(db_.CreateForm(gm("Empty"), &form), 0u);
    EXPECT_EQ(form.GetFieldArray(&array, VKRTTYPE_FORM_FIELD), VKWARN_NO_MATCH) << "a form without fields";
    ASSERT_EQ(form.Save(), 0u);
    // A form without fields is saved with no "$Fields" item at all, not with an empty one.
    EXPECT_FALSE(raw(form.GetFormBody(), "$Fields").found);
    VkFormBody* body = form.GetFormBody();
    ASSERT_EQ(body->Close(), 0u);
    EXPECT_EQ(body->LoadFields(), VKERR_FORM_NOT_OPEN);
}

// Covers a field created after the form has already built its list. Nothing here calls
// RegisterField, so the new field must reach the list by itself.
TEST_F(FormFields, FieldsCreatedInTheRichTextJoinAListAlreadyLoaded) {
    VkForm form;
    ASSERT_EQ(db_.CreateForm(gm("Late"), &form), 0u);
    VkFormFieldArray before;
    // This early call matters: it makes the form load its list while it is still empty. Without it
    // the later call could simply read the finished rich text and the test would prove nothing
    // about late additions.
    ASSERT_EQ(form.GetFieldArray(&before, VKRTTYPE_FORM_FIELD), VKWARN_NO_MATCH);
    VkRichText text;
    ASSERT_EQ(form.GetBody(&text), 0u);
    VkRTContainer root = text.GetContainer();
    ASSERT_EQ(root.CreateField(gm("Total"), VKRTTYPE_FORM_FIELD_50, nullptr), 0u);
    VkFormFieldArray after;
    ASSERT_EQ(form.GetFieldArray(&after, VKRTTYPE_FORM_FIELD), 0u);
    EXPECT_EQ(listing(after), (Listing{{"Total", VKRTTYPE_FORM_FIELD_50}}));
    ASSERT_EQ(form.Save(), 0u);
    EXPECT_EQ(entries(form.GetFormBody(), "$Fields"), std::vector<std::string>{"Total"});
}

// Unlike the form test, most checks here run before any save, because a subform writes "$Fields"
// and the summary items while its fields are being registered.
TEST_F(FormFields, ASubformRegistersEachFieldOnceWithItsSummaryItem) {
    VkSubform sub;
    ASSERT_EQ(db_.CreateSubform(gm("Address"), &sub), 0u);
    VkSubformBody* body = sub.GetSubformBody();
    VkRichText text;
    ASSERT_EQ(sub.GetBody(&text), 0u);
    // The item has to exist before the fields are appended. Registration creates summary items at
    // once, so an item made later would not show whether existing data is respected.
    ASSERT_EQ(body->CreateItem(gm("F50"), ZTYPE_TEXT, "held", 4, 0, VkNoteBody::kReplace, nullptr), 0u);
    std::vector<VkRTObject> placed;
    const std::vector<std::string> names = appendFieldsOfEveryType(text, body, &placed);
    // Index 1 is F49, which the helper has already registered.
    EXPECT_EQ(body->RegisterField(placed[1]), 0u);
    EXPECT_EQ(body->RegisterField(VkRTObject()), VKERR_NULL_POINTER);
    EXPECT_EQ(entries(body, "$Fields"), names) << "a field registered twice is listed once";
    EXPECT_EQ(raw(body, "F49").type, ZTYPE_TIME);
    EXPECT_EQ(raw(body, "F50").data, "held") << "a summary item holding data is not replaced";
    EXPECT_EQ(raw(body, "F52").flags & vkform::kItemFlagPlaceholder, vkform::kItemFlagPlaceholder);
    // The placeholder item for the rich text field F52 exists and is flagged but carries no value.
    EXPECT_TRUE(raw(body, "F52").data.empty());

    // Here the save does matter: after F48 is deleted, the list is read again once the subform has
    // been saved.
    ASSERT_EQ(static_cast<VkFormFieldBody*>(placed[0].GetRTObjectBody())->Delete(), 0u);
    ASSERT_EQ(sub.Save(), 0u);
    EXPECT_EQ(entries(body, "$Fields"), std::vector<std::string>(names.begin() + 1, names.end()));
}

// A change made to a reference inside a form travels to the shared definition, and saving the form
// stores that definition too. The test checks the shared body in memory, the reference's record
// and the stored note in turn.
TEST_F(FormFields, SharedFieldsGetADocumentRecordAndReferencesSaveTheirChangedDefinition) {
    VkSharedField shared;
    ASSERT_EQ(VkCreateSharedField(&db_, VkFormField(gm("Status"), VKRTTYPE_FORM_FIELD_48), &shared), 0u);
    auto* sharedBody = dynamic_cast<VkSharedFieldBody*>(shared.GetNoteBody());
    ASSERT_NE(sharedBody, nullptr);
    const vkform::RawItem info = raw(sharedBody, "$Info");
    ASSERT_TRUE(info.found);
    VkDocumentRecord record;
    ASSERT_EQ(vkform::readDocumentRecord(sharedBody->GetNoteHandle(), &record, nullptr), 0u);
    EXPECT_EQ(record.Color.red, 255);
    EXPECT_EQ(record.Color.flags, 0x0001) << "the white document record";

    VkForm form;
    ASSERT_EQ(db_.CreateForm(gm("Ticket"), &form), 0u);
    VkRichText text;
    ASSERT_EQ(form.GetBody(&text), 0u);
    VkFormField reference;
    // The field obtained this way reports itself as shared once it has been placed, so later edits
    // reach the shared definition.
    ASSERT_EQ(sharedBody->GetField(&reference, 1), 0u);
    VkRTObject placed;
    VkRTContainer root = text.GetContainer();
    ASSERT_EQ(root.Append(reference, &placed), 0u);
    // Built from the placed object, so the edit below acts on the field in the form's text and not
    // on the local reference.
    VkFormField inForm(placed);
    ASSERT_TRUE(inForm.IsShared());
    ASSERT_EQ(inForm.SetDescription(gm("changed in the form")), 0u);
    // The edit was made through the form's field, yet the shared field's body is the one marked as
    // modified.
    ASSERT_TRUE(sharedBody->IsModified());

    ASSERT_EQ(form.Save(), 0u);
    EXPECT_FALSE(sharedBody->IsModified()) << "saving the form saved the shared field";
    VkFormFieldBody* field = inForm.GetFormFieldBody();
    VkCDField r{};
    ASSERT_EQ(field->ReadFieldRecord(&r), 0u);
    EXPECT_EQ(r.Flags & VKFIELD_SHARED_REFERENCE, VKFIELD_SHARED_REFERENCE);
    // "changed in the form" is 19 bytes long.
    EXPECT_EQ(r.DescriptionLength, 19u) << "the reference took the definition's properties";

    // The stored shared field holds the description.
    ZNOTEHANDLE stored = 0;
    // Opens the shared field's note a second time by its ID, so the check reads the stored note
    // and not the state held by the open shared field.
    ASSERT_EQ(zphNoteOpen(db_.GetDatabaseHandle(), shared.GetNoteID(), 0, &stored), 0);
    EXPECT_NE(vkform::readRaw(stored, "$Body").data.find("changed in the form"), std::string::npos);
    // This handle was opened directly and belongs to no toolkit object, so it is closed by hand.
    zphNoteClose(stored);
}

// Saves the ten field types in a form and in a subform and compares both with one listing. That
// works because the same helper fills both, in the same order.
TEST_F(FormFields, FieldsOfEveryTypeAreListedEqualWhenFormsAndSubformsAreReopened) {
    Listing written;
    {
        // The form lives in an inner block, so its handles are gone before the form is opened
        // again below.
        VkForm form;
        ASSERT_EQ(db_.CreateForm(gm("Order"), &form), 0u);
        VkRichText text;
        ASSERT_EQ(form.GetBody(&text), 0u);
        appendFieldsOfEveryType(text, form.GetFormBody(), nullptr);
        VkFormFieldArray array;
        ASSERT_EQ(form.GetFieldArray(&array, VKRTTYPE_FORM_FIELD), 0u);
        written = listing(array);
        // Types 48 to 57 make ten fields. Fixing the size here keeps the later comparisons from
        // passing on two empty listings.
        ASSERT_EQ(written.size(), 10u);
        ASSERT_EQ(form.Save(), 0u);
    }
    EXPECT_EQ(fieldsOf("Order"), written);
    EXPECT_EQ(
        fieldsOf("Order", VKRTTYPE_FORM_FIELD_55),
        (Listing{{"F55", VKRTTYPE_FORM_FIELD_55}, {"F56", VKRTTYPE_FORM_FIELD_56}, {"F57", VKRTTYPE_FORM_FIELD_57}}));
    {
        // Reopening rebuilds "$Fields" and the summary items on the next save.
        VkForm again = reopen("Order");
        // Asking for a field makes the reopened form look at its fields before it is saved.
        ASSERT_TRUE(again.HasField(gm("F52")));
        ASSERT_EQ(again.Save(), 0u);
        EXPECT_EQ(entries(again.GetFormBody(), "$Fields").size(), 10u);
        EXPECT_EQ(raw(again.GetFormBody(), "F49").type, ZTYPE_TIME);
    }

    {
        VkSubform sub;
        ASSERT_EQ(db_.CreateSubform(gm("Lines"), &sub), 0u);
        VkRichText text;
        ASSERT_EQ(sub.GetBody(&text), 0u);
        appendFieldsOfEveryType(text, sub.GetSubformBody(), nullptr);
        ASSERT_EQ(sub.Save(), 0u);
    }
    VkNote note;
    ASSERT_EQ(db_.GetSubform(gm("Lines"), &note), 0u);
    VkSubform sub(static_cast<const VkSubform&>(note));
    ASSERT_EQ(sub.Open(), 0u);
    VkRichText text;
    ASSERT_EQ(sub.GetBody(&text), 0u);
    // The subform is checked by walking its rich text, while the form's listing came from its
    // field array; both must give the same names and types in the same order.
    EXPECT_EQ(listing(text), written);
    EXPECT_EQ(entries(sub.GetSubformBody(), "$Fields").size(), 10u);
}

// One field is removed and another of the same type is added in a reopened form, so the saved list
// has to differ by name while its length stays the same.
TEST_F(FormFields, AFormsFieldListAfterAddingAndRemovingSurvivesSaveAndReopen) {
    {
        VkForm form;
        ASSERT_EQ(db_.CreateForm(gm("Visit"), &form), 0u);
        VkRichText text;
        ASSERT_EQ(form.GetBody(&text), 0u);
        appendFieldsOfEveryType(text, form.GetFormBody(), nullptr);
        ASSERT_EQ(form.Save(), 0u);
    }
    {
        VkForm form = reopen("Visit");
        VkFormFieldArray array;
        ASSERT_EQ(form.GetFieldArray(&array, VKRTTYPE_FORM_FIELD_49), 0u);
        // F49 is the one field of type 49 in this form, so it is the first entry of the array.
        ASSERT_EQ(array[0].GetFormFieldBody()->Delete(), 0u);
        VkRichText text;
        ASSERT_EQ(form.GetBody(&text), 0u);
        VkRTContainer root = text.GetContainer();
        VkRTObject placed;
        ASSERT_EQ(root.Append(VkFormField(gm("Arrival"), VKRTTYPE_FORM_FIELD_49), &placed), 0u);
        ASSERT_EQ(form.GetFormBody()->RegisterField(placed), 0u);
        ASSERT_EQ(form.Save(), 0u);
    }
    const Listing fields = fieldsOf("Visit");
    // Ten fields less F49 plus Arrival is ten again, so the count alone would not show the
    // exchange; the names are checked as well.
    ASSERT_EQ(fields.size(), 10u);
    // Append puts the new field at the end of the text, and the reopened list keeps that order.
    EXPECT_EQ(fields.back(), (Listing::value_type{"Arrival", VKRTTYPE_FORM_FIELD_49}));
    for (const auto& [name, type] : fields) EXPECT_NE(name, "F49");
    VkForm again = reopen("Visit");
    EXPECT_TRUE(raw(again.GetFormBody(), "Arrival").found);
    EXPECT_FALSE(raw(again.GetFormBody(), "F49").found) << "the removed field's summary item went with it";
}

// The reference is resolved again when the form is opened, by the field's name. The test reopens
// one form against a number definition, then a date definition of the same name, and finally with
// no shared field left.
TEST_F(FormFields, SharedFieldReferencesAreResolvedWhenTheFormIsReopened) {
    // The name stays "Amount" and only the type varies, so a second call can stand in for a
    // deleted definition.
    auto share = [&](std::uint32_t type) {
        VkSharedField shared;
        EXPECT_EQ(VkCreateSharedField(&db_, VkFormField(gm("Amount"), type), &shared), 0u);
        return shared;
    };
    VkSharedField shared = share(VKRTTYPE_FORM_FIELD_50);
    {
        VkForm form;
        ASSERT_EQ(db_.CreateForm(gm("Bill"), &form), 0u);
        VkRichText text;
        ASSERT_EQ(form.GetBody(&text), 0u);
        VkFormField reference;
        ASSERT_EQ(dynamic_cast<VkSharedFieldBody*>(shared.GetNoteBody())->GetField(&reference, 1), 0u);
        VkRTContainer root = text.GetContainer();
        ASSERT_EQ(root.Append(reference, nullptr), 0u);
        // A plain neighbour placed after the reference shows whether refreshing the reference
        // moves it.
        ASSERT_EQ(root.Append(VkFormField(gm("Note"), VKRTTYPE_FORM_FIELD_48), nullptr), 0u);
        ASSERT_EQ(form.Save(), 0u);
    }
    // Relies on Amount being the first field in the text. The handle it returns refers to the
    // field in the form, so changes made through it count as changes to the form.
    auto amount = [&](VkForm& form) {
        VkFormFieldArray array;
        EXPECT_EQ(form.GetFieldArray(&array, VKRTTYPE_FORM_FIELD), 0u);
        return VkFormField(array[0]);
    };
    {
        VkForm form = reopen("Bill");
        VkFormField field = amount(form);
        EXPECT_TRUE(field.IsShared());
        EXPECT_EQ(field.GetFormFieldBody()->GetType(), VKRTTYPE_FORM_FIELD_50);
        EXPECT_FALSE(field.GetFormFieldBody()->GetSharedField().IsNull());
        // A change made through the reopened reference is saved with the form.
        ASSERT_EQ(field.SetDescription(gm("total due")), 0u);
        ASSERT_EQ(form.Save(), 0u);
        // The shared note is read through a separate handle, as the new description must have
        // reached the database and not just the open objects.
        ZNOTEHANDLE stored = 0;
        ASSERT_EQ(zphNoteOpen(db_.GetDatabaseHandle(), shared.GetNoteID(), 0, &stored), 0);
        EXPECT_NE(vkform::readRaw(stored, "$Body").data.find("total due"), std::string::npos);
        zphNoteClose(stored);
    }
    EXPECT_EQ(fieldsOf("Bill"), (Listing{{"Amount", VKRTTYPE_FORM_FIELD_50}, {"Note", VKRTTYPE_FORM_FIELD_48}}))
        << "the refreshed reference kept its place beside the other field";
    // The shared field of the name now defines a date: the reference follows it.
    ASSERT_EQ(db_.DeleteNote(&shared), 0u);
    // The new shared field is a different note with the same name. The reference must therefore be
    // matched by name and not by the ID of the note it was first made from.
    shared = share(VKRTTYPE_FORM_FIELD_49);
    {
        VkForm form = reopen("Bill");
        VkFormField field = amount(form);
        EXPECT_TRUE(field.IsShared());
        EXPECT_EQ(field.GetFormFieldBody()->GetType(), VKRTTYPE_FORM_FIELD_49);
    }
    // Without a shared field of its name the reference is a plain field.
    ASSERT_EQ(db_.DeleteNote(&shared), 0u);
    VkForm form = reopen("Bill");
    VkFormField field = amount(form);
    EXPECT_FALSE(field.IsShared());
    VkCDField r{};
    ASSERT_EQ(field.GetFormFieldBody()->ReadFieldRecord(&r), 0u);
    // Losing the definition also clears the reference flag in the record, so the field no longer
    // claims to be shared.
    EXPECT_EQ(r.Flags & VKFIELD_SHARED_REFERENCE, 0);
    // The type is number again, not date: the form was last saved while the definition was a
    // number, and the reopening that showed a date was not followed by a save.
    EXPECT_EQ(field.GetFormFieldBody()->GetType(), VKRTTYPE_FORM_FIELD_50);
}

// Subject is a plain text field and Body a rich text field of the same form, so the stored query
// shows how the form's field types decide the way values are written.
TEST_F(FormFields, AnAgentsFieldsInFormCriterionWritesRichTextFieldsAsRichText) {
    {
        VkForm form;
        ASSERT_EQ(db_.CreateForm(gm("Memo"), &form), 0u);
        VkRichText text;
        ASSERT_EQ(form.GetBody(&text), 0u);
        VkRTContainer root = text.GetContainer();
        ASSERT_EQ(root.Append(VkFormField(gm("Subject"), VKRTTYPE_FORM_FIELD_48), nullptr), 0u);
        ASSERT_EQ(root.Append(VkFormField(gm("Body"), VKRTTYPE_FORM_FIELD_52), nullptr), 0u);
        ASSERT_EQ(form.Save(), 0u);
    }
    std::string info(102, '\0');
    vkrec::set16(&info[0], 1);
    vkrec::set16(&info[2], 4);
    vkrec::set16(&info[4], 4);
    // The agent note is put together from its items, and GetAgent then finds it by the title
    // "Finder".
    testsupport::buildNote(db_, {ZNOTE_CLASS_FILTER,
                                 {{"$TITLE", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, layer::textList({"Finder"})},
                                  {"$Flags", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, layer::textList({"f3"})},
                                  {"$AssistInfo", ZITEM_SIGN, ZTYPE_ASSISTANT_INFO, info},
                                  {"$AssistFlags", ZITEM_SUMMARY, ZTYPE_TEXT_LIST, layer::textList({"E"})}}});
    VkAgent agent;
    ASSERT_EQ(db_.GetAgent(gm("Finder"), &agent), 0u);
    ASSERT_EQ(agent.Open(0), 0u);
    // Names and values run in parallel, so "rich words" belongs to Body. Subject is left out on
    // purpose and still appears in the stored query with an empty value.
    VkText names, values;
    names.Append(gm("Body"));
    values.Append(gm("rich words"));
    VkSearches query;
    query.Append(VkSearchByFieldsInForm(gm("Memo"), names, values));
    ASSERT_EQ(agent.GetAgentBody()->SetQuery(query, true), 0u);
    const std::string stored = raw(agent.GetAgentBody(), "$AssistQuery").data;
    // Body's value: data type 1, a text record (0xFF85, length 8 + 10) and the text;
    // Subject's: an empty one-entry text list (0x0501, count 1, length 0).
    EXPECT_NE(
        stored.find(std::string("\x01\x00\x85\xFF\x12\x00", 6) + std::string("\x01\x00\x00\x0A", 4) + "rich words"),
        std::string::npos);
    // The explicit length of 6 is needed because the bytes contain zeros, which would otherwise
    // end the string early.
    EXPECT_NE(stored.find(std::string("Subject") + std::string("\x01\x05\x01\x00\x00\x00", 6)), std::string::npos);
}

// A field's font: its face enters the form's font table when placed, a range styles it
// only when it lies inside and only in the masked parts, and a cursor must stand on it.
TEST_F(FormFields, FieldFontsMergeOnlyTheMaskedPartsInsideARangeAndEnterTheFontTable) {
    // The font ID packs the face number into the low byte, the attributes into the next one and
    // the point size into the top byte; the checks below take it apart that way.
    const auto fontOf = [](const VkRTObject& field) {
        VkCDField r{};
        EXPECT_EQ(static_cast<VkFormFieldBody*>(field.GetRTObjectBody())->ReadFieldRecord(&r), 0u);
        return r.FontID;
    };
    // Kept outside the block so that the value can be compared after the form has been reopened.
    std::uint32_t styled = 0;
    {
        VkForm form;
        ASSERT_EQ(db_.CreateForm(gm("Letter"), &form), 0u);
        VkRichText text;
        ASSERT_EQ(form.GetBody(&text), 0u);
        VkRTContainer root = text.GetContainer();
        ASSERT_EQ(root.Append(VkStylizedText(gm("Dear "))), 0u);
        VkFormField name(gm("Addressee"), VKRTTYPE_FORM_FIELD_48);
        VkFontStyle garamond;
        ASSERT_EQ(garamond.SetFaceName(gm("Garamond"), 0x12), 0u);
        ASSERT_EQ(garamond.SetPointSize(14), 0u);
        ASSERT_EQ(garamond.SetAttributes(VKFONT_ITALIC), 0u);
        // The style is set before the field is placed, while the field does not yet belong to the
        // form whose font table is examined below.
        ASSERT_EQ(name.SetFontStyle(garamond), 0u);
        VkRTObject field;
        ASSERT_EQ(root.Append(name, &field), 0u);
        ASSERT_EQ(root.Append(VkStylizedText(gm(", thank you."))), 0u);

        VkFontTable table;
        ASSERT_EQ(form.GetFormBody()->GetFontTable(&table), 0u);
        VkFontFace face{};
        ASSERT_EQ(table.GetFace(std::uint8_t(fontOf(field) & 0xFF), &face), 0u);
        EXPECT_STREQ(face.Name, "Garamond");
        EXPECT_GE(fontOf(field) & 0xFF, 5u);
        const std::uint32_t placed = fontOf(field);

        VkFontStyle bold;
        ASSERT_EQ(bold.SetAttributes(VKFONT_BOLD), 0u);
        // The style also carries size 20, but the calls below pass a mask for bold alone, so this
        // size must not reach the field.
        ASSERT_EQ(bold.SetPointSize(20), 0u);
        VkRTCursor start, end;
        ASSERT_EQ(root.GetStartCursor(&start), 0u);
        ASSERT_EQ(root.GetEndCursor(&end), 0u);
        // The two cursors stand on either side of the field: offset 0 is just before it and offset
        // 1 just after it.
        const VkRTCursor before(field, 0), after(field, 1);
        ASSERT_EQ(root.SetFontStyleRange(after, end, bold, VKFONT_BOLD), 0u);
        ASSERT_EQ(root.SetFontStyleRange(start, before, bold, VKFONT_BOLD), 0u);
        EXPECT_EQ(fontOf(field), placed) << "ranges that end at the field leave it alone";
        auto* body = static_cast<VkFormFieldBody*>(field.GetRTObjectBody());
        // A range whose end comes before its start is refused.
        EXPECT_EQ(body->SetFontStyleRange(end, start, bold, VKFONT_BOLD), VKERR_INVALID_PARAMETER);

        // The range from start to end encloses the field, so this time the style applies.
        ASSERT_EQ(root.SetFontStyleRange(start, end, bold, VKFONT_BOLD), 0u);
        styled = fontOf(field);
        EXPECT_EQ(styled & 0xFF, placed & 0xFF) << "face kept";
        // The top byte still holds 14 and not the 20 of the bold style.
        EXPECT_EQ(styled >> 24, 14u) << "size kept";
        // Bold is added to the italic the field already had; the mask does not clear attributes
        // that it leaves out.
        EXPECT_EQ(VkDecodeFontAttributes(std::uint8_t(styled >> 8)), VKFONT_BOLD | VKFONT_ITALIC);
        EXPECT_EQ(body->GetFontStyle().GetFontID(), styled);
        EXPECT_EQ(str(VkFormField(field).GetFontStyle().GetFaceName()), "Garamond");

        EXPECT_EQ(body->SetFontStyleAt(start, bold), VKERR_OUT_OF_RANGE) << "the cursor is on the text";
        EXPECT_EQ(body->SetFontStyleAt(after, bold), VKERR_OUT_OF_RANGE) << "the cursor is past the field";
        ASSERT_EQ(form.Save(), 0u);
    }
    VkForm again = reopen("Letter");
    VkFormFieldArray fields;
    ASSERT_EQ(again.GetFieldArray(&fields, VKRTTYPE_FORM_FIELD), 0u);
    VkRTObject field(fields[0]);
    // The whole ID must match, including the face number, so the reopened field still points at
    // the same font table entry.
    EXPECT_EQ(fontOf(field), styled);

    VkRichText text;
    ASSERT_EQ(again.GetBody(&text), 0u);
    // By the packing above this is size 12 (0x0C), no attributes and face 1.
    VkFontStyle plain(0x0C000001u);
    ASSERT_EQ(text.GetContainer().GetRTContainerBody()->SetFontStyleAt(VkRTCursor(field, 0), plain), 0u);
    EXPECT_EQ(fontOf(field), 0x0C000001u) << "at the cursor the whole style is taken";
}

}  // namespace
