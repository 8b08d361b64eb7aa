// The field list of a form body and the snapshot arrays taken of it.

#include "toolkit/design/vkfieldarray.h"

#include "toolkit/cppapi/error.h"

// ---- VkFormFieldList ---------------------------------------------------------------

VKSTATUS VkFormFieldList::Add(const VkRTObject& field) {
    // The cast turns away objects that are not form fields, so the static_casts in the other
    // methods can rely on what the list holds.
    auto* body = dynamic_cast<VkFormFieldBody*>(field.GetRTObjectBody());
    if (!body) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const VkString name = body->GetFieldName();
    for (const VkRTObject& listed : Fields) {
        auto* other = static_cast<VkFormFieldBody*>(listed.GetRTObjectBody());
        // The identity test has to come before the name test: a field registered again carries its
        // own name and would otherwise be reported as a duplicate of itself.
        if (other == body) return 0;
        if (VkStringCompare(other->GetFieldName(), name, 3) == 0) return VkRaiseStatus(VKERR_FIELD_DUPLICATE);
    }
    Fields.push_back(field);
    return 0;
}

VKSTATUS VkFormFieldList::Remove(VkFormFieldBody* body) {
    for (auto it = Fields.begin(); it != Fields.end(); ++it)
        if (it->GetRTObjectBody() == body) {
            Fields.erase(it);
            return 0;
        }
    return VKWARN_NO_MATCH;
}

VKSTATUS VkFormFieldList::Find(const VkString& name, VkFormField* out) const {
    for (const VkRTObject& listed : Fields) {
        auto* body = static_cast<VkFormFieldBody*>(listed.GetRTObjectBody());
        if (VkStringCompare(body->GetFieldName(), name, 3) == 0) {
            // out may be null, which makes the call a plain test for the name.
            if (out) *out = body;
            return 0;
        }
    }
    return VKWARN_NO_MATCH;
}

bool VkFormFieldList::Contains(const VkFormFieldBody* body) const {
    for (const VkRTObject& listed : Fields)
        if (listed.GetRTObjectBody() == body) return true;
    return false;
}

VkFormFieldBody* VkFormFieldList::GetAt(std::uint32_t index) const {
    return index < Fields.size() ? static_cast<VkFormFieldBody*>(Fields[index].GetRTObjectBody()) : nullptr;
}

// ---- VkFormFieldArrayBody ----------------------------------------------------------

VkFormFieldArrayBody::VkFormFieldArrayBody(VkNoteBody* formBody, VkFormFieldList* fieldList, std::uint32_t typeFilter)
    : TypeFilter(typeFilter), FieldList(fieldList) {
    VkAssertionFailed(formBody ? 1 : 0, "formbody", "design/vkfieldarray.cpp", __LINE__);
    Form.VkNote::operator=(formBody);
    Build();
}

VkFormFieldArrayBody::~VkFormFieldArrayBody() {
    // After an explicit Close the items are already released and a second call would only return
    // its warning.
    if (FieldList) Close();
    Form = VkForm();
}

// Gives back the references Build took by hand. The temporary handle holds the body across the
// decrement, so the final release is left to the handle's destructor and not to the bare counter.
void VkFormFieldArrayBody::ReleaseItems() {
    for (VkFormFieldBody* body : Items) {
        VkRTObject drop(body);
        --body->RefCount;
    }
    Items.clear();
}

VKSTATUS VkFormFieldArrayBody::Build() {
    if (!FieldList) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // Releasing first lets Build run again on an open array without listing or counting a field
    // twice.
    ReleaseItems();
    for (std::uint32_t i = 0; i < FieldList->GetCount(); ++i) {
        VkFormFieldBody* body = FieldList->GetAt(i);
        if (!body || !body->IsType(TypeFilter)) continue;
        // Items holds bare pointers, so the count is raised here and lowered in ReleaseItems; a
        // change to one needs the matching change to the other.
        ++body->RefCount;
        Items.push_back(body);
    }
    Items.shrink_to_fit();
    return 0;
}

VKSTATUS VkFormFieldArrayBody::Close() {
    if (!FieldList) return VKWARN_NOT_OPEN;
    ReleaseItems();
    // The null list pointer is the closed mark that IsClosed, Build and GetCount test. Form stays
    // set until the destructor.
    FieldList = nullptr;
    return 0;
}

std::uint32_t VkFormFieldArrayBody::GetCount() {
    // When the raise returns instead of throwing, the caller gets 0, the same number as for an
    // empty snapshot.
    if (!FieldList) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT), 0;
    return std::uint32_t(Items.size());
}

// ---- VkFormFieldArray --------------------------------------------------------------

void VkFormFieldArray::Attach(VkNoteBody* formBody, VkFormFieldArrayBody* arrayBody) {
    VkAssertionFailed(formBody && arrayBody ? 1 : 0, "formb && fieldb", "design/vkfieldarray.cpp", __LINE__);
    VkSmartPtr::operator=(arrayBody);
    Form.VkNote::operator=(formBody);
}

std::uint32_t VkFormFieldArray::GetCount() const {
    VkFormFieldArrayBody* body = GetArrayBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetCount();
}

VkFormField VkFormFieldArray::operator[](std::uint32_t index) const {
    VkFormFieldArrayBody* body = GetArrayBody();
    // Closing empties Items, so without this test a closed array would report a subscript error
    // for any index.
    if (!body || body->IsClosed()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VkFormFieldBody* field = body->GetAt(index);
    if (!field) VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
    return VkFormField(field);
}
