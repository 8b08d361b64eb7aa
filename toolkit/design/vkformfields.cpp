// The fields of forms and subforms: the form body's list of the fields in its "$Body",
// the arrays handed out over it, "$Fields" and the summary items written beside the
// fields, and the subform's registration of a field put into its rich text.

#include <string>
#include <vector>

#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/design/vkfieldarray.h"
#include "toolkit/design/vkform.h"
#include "toolkit/design/vkformitems.h"
#include "toolkit/design/vksubform.h"
#include "toolkit/richtext/vkrtbody.h"

using namespace vkform;

namespace {

const char* const kFieldsItem = "$Fields";

// The fields in the rich text, in document order; the fields of subform elements only
// when none stands outside them.
VKSTATUS collectFields(const VkRichText& text, std::vector<VkRTObject>* out) {
    VkRTContainerBody* root = const_cast<VkRichText&>(text).GetContainer().GetRTContainerBody();
    if (!root) return VKERR_CORRUPT;
    auto walk = [](VkRTBaseContainerBody* within, std::uint32_t type, std::vector<VkRTObject>* found) {
        VkRTObject at;
        VKSTATUS status = within->GetFirstChildOfType(type, &at);
        while (status == 0 && !at.IsNull()) {
            if (at.GetRTObjectBody() != within) found->push_back(at);
            VkRTObject next;
            status = within->GetNextChildOfType(at, type, &next);
            at = next;
        }
        return status == VKWARN_NO_MATCH ? VKSTATUS(0) : status;
    };
    std::vector<VkRTObject> fields;
    if (VKSTATUS s = walk(root, VKRTTYPE_FORM_FIELD, &fields)) return s;
    if (fields.empty()) {
        std::vector<VkRTObject> subforms;
        if (VKSTATUS s = walk(root, VKRTTYPE_SUBFORM_ELEMENT, &subforms)) return s;
        for (const VkRTObject& element : subforms)
            if (auto* tree = dynamic_cast<VkRTBaseContainerBody*>(element.GetRTObjectBody()))
                if (VKSTATUS s = walk(tree, VKRTTYPE_FORM_FIELD, &fields)) return s;
    }
    for (const VkRTObject& field : fields)
        if (dynamic_cast<VkFormFieldBody*>(field.GetRTObjectBody())) out->push_back(field);
    return 0;
}

// The field's script, written for the note; a script that cannot be read or written
// costs the field nothing else.
void carryScript(VkFormFieldBody* field, VkNoteBody* note) {
    VkThrowModeScope on(true);
    try {
        VkHevraScript script;
        if (field->GetScript(&script) == 0) field->WriteScript(script, note);
    } catch (VKSTATUS) {}
}

}  // namespace

VKSTATUS VkWriteFieldSummaryItem(VkNoteBody* note, const VkString& name, std::uint16_t dataType, bool keepStored) {
    if (!note || !name.GetByteCount()) return VkRaiseStatus(VKERR_NULL_STRING);
    if (keepStored) {
        const RawItem stored = readRaw(note->GetNoteHandle(), textOf(name).c_str());
        if (stored.found && !(stored.flags & kItemFlagPlaceholder)) return 0;
    }
    switch (dataType) {
        case VKFIELD_TYPE_TIME:
        case VKFIELD_TYPE_TIME_LIST: {
            ZTIME minimum{};
            zphTimeConstant(ZTIME_MINIMUM, &minimum);
            return note->CreateItem(name, ZTYPE_TIME, &minimum, sizeof minimum, ZITEM_SIGN, VkNoteBody::kReplace,
                                    nullptr);
        }
        case VKFIELD_TYPE_NUMBER:
        case VKFIELD_TYPE_NUMBER_LIST: {
            const double zero = 0.0;
            return note->CreateItem(name, ZTYPE_NUMBER, &zero, sizeof zero, ZITEM_SIGN, VkNoteBody::kReplace, nullptr);
        }
        default: return note->CreateItem(name, 0, nullptr, 0, kItemFlagPlaceholder, VkNoteBody::kReplace, nullptr);
    }
}

// ---- The form body -----------------------------------------------------------------

VKSTATUS VkFormBody::LoadFields() {
    if (!IsOpenForm) return VkRaiseStatus(VKERR_FORM_NOT_OPEN);
    if (Fields.GetCount()) return 0;
    VkRichText body;
    if (VKSTATUS s = GetBody(&body)) return VkRaiseStatus(s);
    std::vector<VkRTObject> found;
    if (VKSTATUS s = collectFields(body, &found)) return VkRaiseStatus(s);
    const RawItem listed = readRaw(GetNoteHandle(), kFieldsItem);
    // A stored list with no field in the rich text to rebuild it from stays as it is.
    if (!found.empty() || !listed.found) {
        for (const std::string& name : textEntries(listed))
            if (VKSTATUS s = deleteItem(this, name.c_str())) return VkRaiseStatus(s);
        if (VKSTATUS s = deleteItem(this, kFieldsItem)) return VkRaiseStatus(s);
    }
    for (const VkRTObject& field : found)
        if (VKSTATUS s = Fields.Add(field)) return VkRaiseStatus(s);
    FieldsLoaded = true;
    return 0;
}

VKSTATUS VkFormBody::AddField(VkFormFieldBody* field) {
    if (!field) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (Fields.Contains(field)) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (VKSTATUS s = LoadFields()) return s;
    // Loading may have found the field in the rich text already.
    if (Fields.Contains(field)) return 0;
    return Fields.Add(VkRTObject(field));
}

VKSTATUS VkFormBody::RegisterField(const VkRTObject& field) {
    auto* body = dynamic_cast<VkFormFieldBody*>(field.GetRTObjectBody());
    if (!body) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (Fields.Contains(body)) return 0;
    return AddField(body);
}

// The field's summary item goes with it: the list, once loaded, is not read again.
VKSTATUS VkFormBody::RemoveField(VkFormFieldBody* field) {
    if (Fields.Remove(field) != 0) return VkRaiseStatus(VKERR_NOT_IN_LIST);
    const VkString name = field->GetFieldName();
    if (!name.GetByteCount()) return 0;
    VKSTATUS s = deleteItem(this, textOf(name).c_str());
    return s ? VkRaiseStatus(s) : 0;
}

bool VkFormBody::HasField(const VkString& name) {
    CheckOpenForm();
    if (VKSTATUS s = LoadFields()) VkThrowStatus(s);
    for (std::uint32_t i = 0; i < Fields.GetCount(); ++i)
        if (VkStringCompare(Fields.GetAt(i)->GetFieldName(), name, 2) == 0) return true;
    return false;
}

VKSTATUS VkFormBody::GetFieldArray(VkFormFieldArray* out, std::uint32_t richTextType) {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (!VkRTObject::IsTypeOf(richTextType, VKRTTYPE_FORM_FIELD)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (VKSTATUS s = LoadFields()) return s;
    auto* array = new VkFormFieldArrayBody(this, &Fields, richTextType);
    VKSTATUS s;
    {
        VkThrowModeScope quiet(false);
        s = GetItemArrays().AddObject(array);
    }
    if (s) {
        delete array;
        return VkRaiseStatus(s);
    }
    out->Attach(this, array);
    return array->GetCount() ? 0 : VKWARN_NO_MATCH;
}

VKSTATUS VkFormBody::WriteFieldList() {
    if (VKSTATUS s = LoadFields(); s && s != VKWARN_NO_MATCH) return s;
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < Fields.GetCount(); ++i) {
        VkFormFieldBody* field = Fields.GetAt(i);
        if (VKSTATUS s = field->PrepareForSave()) return s;
        const VkString name = field->GetFieldName();
        names.push_back(textOf(name));
        if (VKSTATUS s = VkWriteFieldSummaryItem(this, name, field->GetDataType(), true)) return s;
        carryScript(field, this);
    }
    if (names.empty()) return 0;
    return writeTextList(this, kFieldsItem, names, ZITEM_SUMMARY);
}

// ---- The form handle ---------------------------------------------------------------

VKSTATUS VkForm::GetFieldArray(VkFormFieldArray* out, std::uint32_t richTextType) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetFormBody()->GetFieldArray(out, richTextType);
}

bool VkForm::HasField(const VkString& name) {
    ThrowUnlessOpen();
    return GetFormBody()->HasField(name);
}

// ---- The subform body --------------------------------------------------------------

VKSTATUS VkSubformBody::RegisterField(const VkRTObject& object) {
    auto* field = dynamic_cast<VkFormFieldBody*>(object.GetRTObjectBody());
    if (!field) return VkRaiseStatus(VKERR_NULL_POINTER);
    const VkString name = field->GetFieldName();
    const std::uint16_t dataType = field->GetDataType();
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (!name.GetByteCount()) return VkRaiseStatus(VKERR_NULL_STRING);
    std::vector<std::string> listed = textEntries(readRaw(GetNoteHandle(), kFieldsItem));
    bool found = false;
    for (const std::string& entry : listed) found = found || VkStringCompare(gmbcs(entry), name, 3) == 0;
    if (!found) {
        listed.push_back(textOf(name));
        if (VKSTATUS s = writeTextList(this, kFieldsItem, listed, VKITEM_SUMMARY_IF_ROOM)) return VkRaiseStatus(s);
    }
    if (VKSTATUS s = VkWriteFieldSummaryItem(this, name, dataType, true)) return VkRaiseStatus(s);
    carryScript(field, this);
    return 0;
}

// The fields of the subform's rich text, made ready for its save as a form's are: a
// subform saved on its own, before or after the forms that include it, stores the same
// field records.
VKSTATUS VkSubformBody::PrepareFields() {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (!HasItem(VkString::FromGMBCS("$Body"))) return 0;
    VkRichText body;
    if (VKSTATUS s = GetBody(&body)) return VkRaiseStatus(s);
    std::vector<VkRTObject> found;
    if (VKSTATUS s = collectFields(body, &found)) return VkRaiseStatus(s);
    for (const VkRTObject& field : found)
        if (VKSTATUS s = static_cast<VkFormFieldBody*>(field.GetRTObjectBody())->PrepareForSave(false))
            return VkRaiseStatus(s);
    return 0;
}

// A field deleted from the subform's rich text leaves its "$Fields".
VKSTATUS VkSubformBody::RemoveField(VkFormFieldBody* field) {
    if (!field) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    const VkString name = field->GetFieldName();
    std::vector<std::string> kept;
    const std::vector<std::string> listed = textEntries(readRaw(GetNoteHandle(), kFieldsItem));
    for (const std::string& entry : listed)
        if (VkStringCompare(gmbcs(entry), name, 3) != 0) kept.push_back(entry);
    if (kept.size() == listed.size()) return VkRaiseStatus(VKERR_NOT_IN_LIST);
    VKSTATUS s =
        kept.empty() ? deleteItem(this, kFieldsItem) : writeTextList(this, kFieldsItem, kept, VKITEM_SUMMARY_IF_ROOM);
    return s ? VkRaiseStatus(s) : 0;
}
