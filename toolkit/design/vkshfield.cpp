// Shared fields: the definition in "$Body", the reference handed to forms, and the items
// that follow the field's name.

#include "toolkit/design/vkshfield.h"

#include <string>

#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/design/vkformitems.h"
#include "toolkit/richtext/vkrtbody.h"

namespace {

// A null text pointer gives an empty string, since building a std::string from it would be
// undefined.
std::string textOf(const VkString& s) { return s.GetTextPtr() ? std::string(s.GetTextPtr(), s.GetByteCount()) : ""; }

VkString gmbcs(const std::string& s) { return VkString::FromGMBCS(s.c_str(), std::uint32_t(s.size())); }

// A function, not a static object: objects alive at load time would count as live.
VkString bodyName() { return VkString::FromGMBCS("$Body"); }

}  // namespace

// Builds the note in memory only; VkCreateSharedField saves it. The base constructor runs before
// the null test below, so a null field passes an empty name there and is refused afterwards.
VkSharedFieldBody::VkSharedFieldBody(VkDatabaseBody* database, const VkFormField& field, VKSTATUS* status)
    : VkDesignNoteBody(database, field.IsNull() ? VkString() : field.GetFormFieldBody()->GetFieldName(),
                       VKDESIGN_SHARED_FIELD, status) {
    if (*status) return;
    if (field.IsNull()) {
        *status = VKERR_NOT_INITIALIZED_OBJECT;
        return;
    }
    Definition = field;
    // Both marks are needed before WriteProperties: this one makes it call RegisterField, which
    // writes "$Fields" and the item named after the field.
    PropertyState |= kTitlePending;
    FieldState = kFieldsPending;
    *status = WriteProperties();
}

VkSharedFieldBody::VkSharedFieldBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status)
    : VkDesignNoteBody(database, note, status) {
    if (*status) return;
    // The class is tested before any item is read, so a note of another kind is turned down
    // without a "$Body" being added to it by ReadProperties.
    if (!(GetNoteClass() & VKDESIGN_SHARED_FIELD)) {
        *status = VKERR_WRONG_NOTE_CLASS;
        return;
    }
    // ReadProperties skips the fields unless bit 0x2 or kReadOnOpen is set; kFieldsPending (0x3)
    // contains 0x2, so this first read does take place.
    FieldState = kFieldsPending;
    *status = ReadProperties();
}

VkSharedFieldBody::~VkSharedFieldBody() {
    VkThrowModeScope quiet(false);
    Definition = VkFormField();
    Reference = VkFormField();
}

// The base result is kept and returned, but the fields are dropped even when the base close fails.
VKSTATUS VkSharedFieldBody::Close() {
    VKSTATUS status = VkDesignNoteBody::Close();
    // The fields go with the note; they are read again when it is opened, whether or not
    // the close wrote them.
    Definition = VkFormField();
    Reference = VkFormField();
    // Added to the state, not put in its place: pending bits that were set stay set, and
    // IsModified does not count kReadOnOpen as a change.
    FieldState |= kReadOnOpen;
    return status;
}

bool VkSharedFieldBody::IsModified() { return (FieldState & kFieldsPending) != 0 || VkDesignNoteBody::IsModified(); }

// Replaces the whole field state, kReadOnOpen included. On sets 0x3, which also makes the next
// ReadProperties load the fields again.
void VkSharedFieldBody::SetPropertiesPending(bool on) {
    FieldState = on ? std::uint32_t{kFieldsPending} : 0u;
    VkDesignNoteBody::SetPropertiesPending(on);
}

// Ties the definition to this note and marks it as the real field, not a reference. Needed again
// whenever Definition is replaced by another object; does nothing while it is null.
void VkSharedFieldBody::BindFields() {
    if (VkFormFieldBody* def = Definition.GetFormFieldBody()) {
        def->SetSharedReference(false);
        def->GetSharedField().VkNote::operator=(this);
    }
}

// Creates "$Body" and puts the definition in it. With no definition yet, a default field carrying
// the note's name takes its place. Callers must run BindFields afterwards, because Definition may
// be a different object on return.
VKSTATUS VkSharedFieldBody::EnsureBody() {
    VkRichText body;
    VKSTATUS status = CreateItem(bodyName(), &body, ZITEM_SIGN | ZITEM_SUMMARY, kAppend);
    if (VkIsError(status)) return status;
    if (Definition.IsNull()) Definition = VkFormField(Name, VKRTTYPE_FORM_FIELD_48);
    // The rich text may take a copy: the definition is the field that stands in it.
    VkRTContainer root = body.GetContainer();
    VkRTObject placed;
    status = root.Append(Definition, &placed);
    if (!VkIsError(status) && !placed.IsNull()) Definition = placed;
    return status;
}

// Loads the definition from "$Body" and builds a fresh reference field, which is not stored in the
// note. When neither load bit is set it returns early, so fields already handed out by GetField
// stay the current ones.
VKSTATUS VkSharedFieldBody::ReadProperties() {
    VKSTATUS status = VkDesignNoteBody::ReadProperties();
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (!(FieldState & (0x2 | kReadOnOpen))) return 0;
    if (HasItem(bodyName())) {
        VkItem item;
        status = GetItem(bodyName(), &item);
        if (VkIsError(status)) return VkRaiseStatus(status);
        VkRichText body;
        body = item;
        VkRTObject first;
        status = body.GetContainer().GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_FORM_FIELD, &first);
        // A warning counts as damage here too: without a form field as a child of that type there
        // is no definition to work with.
        if (status != 0 || !dynamic_cast<VkFormFieldBody*>(first.GetRTObjectBody()))
            return VkRaiseStatus(VKERR_CORRUPT);
        Definition = first;
    } else {
        Definition = VkFormField();
        status = EnsureBody();
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    if (Definition.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    BindFields();
    Reference = VkFormField(Name, VKRTTYPE_FORM_FIELD_48);
    VkFormFieldBody* ref = Reference.GetFormFieldBody();
    ref->SetSharedReference(true);
    ref->GetSharedField().VkNote::operator=(this);
    status = ref->ChangeFlags(VKFIELD_SHARED_REFERENCE, 0);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Cleared only at the very end, so a read that failed part way is tried again on the next
    // call.
    FieldState &= ~(kFieldsPending | kReadOnOpen);
    return 0;
}

// Writes in a fixed order: body, "$Info", the field's own items, then the base properties. An
// existing "$Body" or "$Info" is left as it stands.
VKSTATUS VkSharedFieldBody::WriteProperties() {
    VKSTATUS status = 0;
    if (!HasItem(bodyName())) {
        status = EnsureBody();
        if (VkIsError(status)) return VkRaiseStatus(status);
        if (Reference.IsNull()) Reference = VkFormField(Name, VKRTTYPE_FORM_FIELD_48);
        VkFormFieldBody* ref = Reference.GetFormFieldBody();
        ref->SetSharedReference(true);
        ref->GetSharedField().VkNote::operator=(this);
        status = ref->ChangeFlags(VKFIELD_SHARED_REFERENCE, 0);
        VkFormFieldBody* def = Definition.GetFormFieldBody();
        if (!def) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        BindFields();
        // The two fields end up with opposite flags: the reference carries
        // VKFIELD_SHARED_REFERENCE and the definition does not. A failure from the reference's
        // change is still held in status and skips this one.
        if (!VkIsError(status)) status = def->ChangeFlags(0, VKFIELD_SHARED_REFERENCE);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    if (!HasItem(VkString::FromGMBCS("$Info"))) {
        VkDocumentRecord record = VkDocumentRecord::White();
        status = vkform::writeDocumentRecord(this, &record, "");
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    FieldState &= ~kFieldsPending;
    // Must come before the base WriteProperties, because RegisterField learns the old name from
    // the title still held by the note.
    if (PropertyState & kTitlePending) {
        status = RegisterField();
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return VkDesignNoteBody::WriteProperties();
}

// Moves the items that depend on the field's name from the title's name to Name. "$Fields" becomes
// a list with that single name.
VKSTATUS VkSharedFieldBody::RegisterField() {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    VkString oldName, aliases;
    VKSTATUS status = GetTitle(&oldName, &aliases);
    if (VkIsError(status)) return VkRaiseStatus(status);
    VkFormFieldBody* def = Definition.GetFormFieldBody();
    if (!def) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    status = def->Rename(Name);
    if (VkIsError(status)) return VkRaiseStatus(status);
    const std::string list = VkTextListValue({textOf(Name)});
    status = CreateItem(VkString::FromGMBCS("$Fields"), ZTYPE_TEXT_LIST, list.data(), std::uint32_t(list.size()),
                        ZITEM_SUMMARY, kReplace, nullptr);
    // The old item goes before the new one is written. When both names are equal, as on a second
    // registration, the reverse order would delete the item just written.
    if (!VkIsError(status) && oldName.GetByteCount()) status = DeleteItem(oldName, true);
    if (VkIsError(status)) return VkRaiseStatus(status);
    status = VkWriteFieldSummaryItem(this, Name, def->GetDataType(), false);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Compared byte by byte, so a change of case alone also renames the script items.
    if (oldName.GetByteCount() && textOf(oldName) != textOf(Name)) {
        // The script follows the field to its new name; a failure here loses nothing else.
        VkThrowModeScope quiet(false);
        const std::string o = textOf(oldName), n = textOf(Name);
        // Going from "Total" to "Sum", "$$Total" becomes "$$Sum" and "$Total_O" becomes "$Sum_O".
        if (HasItem(gmbcs("$$" + o))) RenameItem(gmbcs("$$" + o), gmbcs("$$" + n));
        if (HasItem(gmbcs("$" + o + "_O"))) RenameItem(gmbcs("$" + o + "_O"), gmbcs("$" + n + "_O"));
    }
    return 0;
}

// Renames both fields in memory and leaves the note's items under the old name until
// WriteProperties reaches RegisterField. An equal name returns 0 with nothing marked.
VKSTATUS VkSharedFieldBody::SetName(const VkString& name, bool writeNow) {
    if (Definition.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VkDatabase db = GetDatabase();
    if (db.IsNull() || !db.IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (VkStringCompare(Definition.GetFormFieldBody()->GetFieldName(), name, 0) == 0) return 0;
    if (db.SharedFieldExists(name)) return VkRaiseStatus(VKERR_SHARED_FIELD_EXISTS);
    VKSTATUS status = Definition.GetFormFieldBody()->Rename(name);
    if (!VkIsError(status) && !Reference.IsNull()) {
        VkFormFieldBody* ref = Reference.GetFormFieldBody();
        // The reference mark is lifted just for the rename and put back whether or not it worked.
        ref->SetSharedReference(false);
        status = ref->Rename(name);
        ref->SetSharedReference(true);
    }
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Set before the base call, which may write at once when writeNow is true and would otherwise
    // miss the registration.
    PropertyState |= kTitlePending;
    return VkDesignNoteBody::SetName(name, writeNow);
}

// Refuses a name held by another shared field, then writes the properties before the base saves
// the note.
VKSTATUS VkSharedFieldBody::Save(std::uint32_t flags) {
    VkDatabase db = GetDatabase();
    if (db.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!db.IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (db.SharedFieldExists(Name)) {
        VkSharedField other;
        VKSTATUS status;
        {
            VkThrowModeScope quiet(false);
            // A failed lookup does not block the save; only a note actually found with a foreign
            // ID does.
            status = db.GetSharedField(Name, &other);
        }
        // The one this note replaces goes as it is saved.
        if (status == 0 && other.GetNoteID() != GetNoteID() && other.GetNoteID() != GetReplacedNote())
            return VkRaiseStatus(VKERR_SHARED_FIELD_EXISTS);
    }
    VKSTATUS status = WriteProperties();
    if (VkIsError(status)) return VkRaiseStatus(status);
    return VkDesignNoteBody::Save(flags);
}

VKSTATUS VkSharedFieldBody::GetField(VkFormField* out, std::uint32_t which) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (Definition.IsNull() || Reference.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // A null out is allowed and turns the call into a check that both fields are present.
    if (out) *out = which == 0 ? Definition : Reference;
    return 0;
}

VKSTATUS VkCreateSharedField(VkDatabase* database, const VkFormField& field, VkSharedField* out) {
    if (!database || database->IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VKSTATUS status = 0;
    auto* body = new VkSharedFieldBody(database->GetDatabaseBody(), field, &status);
    VkNote hold;
    // Takes hold of the body before the first return, so the error paths below release it without
    // a delete.
    hold = body;
    if (VkIsError(status)) return VkRaiseStatus(status);
    status = body->Save(0);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (out) out->VkNote::operator=(body);
    return 0;
}
