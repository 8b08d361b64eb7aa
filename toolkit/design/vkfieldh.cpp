// The field handles: type checks, the own-body operations and the property setters,
// which a reference to a shared field routes to the shared field's definition.

#include <functional>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/design/vkfield.h"
#include "toolkit/design/vkshfield.h"
#include "toolkit/richtext/vkrtbody.h"

namespace {

// A null body passes, so an empty handle can be copied or assigned without a conversion error.
void checkType(const VkRTObjectBody* body, std::uint32_t accepted) {
    if (body && !body->IsType(accepted)) VkThrowStatus(VKERR_CONVERSION);
}

// The same rule for a handle: the type is looked at only when there is a body to ask.
void checkType(const VkRTObject& object, std::uint32_t accepted) {
    if (!object.IsNull() && object.GetRTObjectBody() && !object.IsType(accepted)) VkThrowStatus(VKERR_CONVERSION);
}

// Gives null both for an empty handle and for a body of another class; callers test for null and
// report an uninitialized object.
VkFormFieldBody* fieldBody(const VkRTObject& object) {
    return dynamic_cast<VkFormFieldBody*>(object.GetRTObjectBody());
}

// A status setter: no target raises 0xC0000020.
template <class F>
VKSTATUS onTarget(VkFormFieldBody* target, F&& call) {
    // The target is resolved by the caller before this runs, so a failure while opening a shared
    // field is thrown from GetTargetBody and does not come back as a status.
    if (!target) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return call(target);
}

// A setter that returns nothing: every failure is thrown.
template <class F>
void onTargetThrowing(VkFormFieldBody* target, F&& call) {
    if (!target) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VKSTATUS status;
    {
        // The quiet scope ends before the status is tested, so the throw below happens once and
        // under the caller's own throw mode.
        VkThrowModeScope quiet(false);
        status = call(target);
    }
    if (VkIsError(status)) VkThrowStatus(status);
}

}  // namespace

// ---- VkFormField -------------------------------------------------------------------

VkFormField::VkFormField(const VkString& name, std::uint32_t richTextType) {
    SetBody(new VkFormFieldBody(name, richTextType));
}

VkFormField::VkFormField(const VkFormField& other) : VkRTElement() {
    // The check comes before SetBody, so an object of the wrong type is never attached. A call
    // made in a constructor reaches this class's check and not that of a derived handle.
    ValidateRTType(other);
    SetBody(other.GetRTObjectBody());
}

VkFormField::VkFormField(const VkRTObject& object) {
    ValidateRTType(object);
    SetBody(object.GetRTObjectBody());
}

VkFormField::VkFormField(VkFormFieldBody* body) {
    ValidateRTType(body);
    SetBody(body);
}

VkFormField::~VkFormField() = default;

VkFormField& VkFormField::operator=(const VkFormField& other) {
    if (this != &other) {
        // Checking first means a refused assignment leaves the handle on its old body.
        ValidateRTType(other);
        SetBody(other.GetRTObjectBody());
    }
    return *this;
}

VkFormField& VkFormField::operator=(VkFormFieldBody* body) {
    ValidateRTType(body);
    SetBody(body);
    return *this;
}

void VkFormField::ValidateRTType(const VkRTObjectBody* body) const { checkType(body, VKRTTYPE_FORM_FIELD); }
void VkFormField::ValidateRTType(const VkRTObject& object) const { checkType(object, VKRTTYPE_FORM_FIELD); }

VkFormFieldBody* VkFormField::GetFormFieldBody() const { return fieldBody(*this); }

// Reads the name from the handle's own body, also for a shared reference. A null out skips the
// read, but an empty handle still throws.
VkString* VkFormField::GetName(VkString* out) const {
    VkFormFieldBody* body = GetFormFieldBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (out) {
        VKSTATUS status;
        {
            VkThrowModeScope quiet(false);
            status = body->GetName(out);
        }
        if (VkIsError(status)) VkThrowStatus(status);
    }
    return out;
}

// Works on the own body and does not follow a shared reference. The result is a handle made here,
// so the caller does not hold a reference into the body; a missing style gives an empty one.
VkFontStyle VkFormField::GetFontStyle() const {
    VkFormFieldBody* body = GetFormFieldBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    const VkFontStyle& own = body->GetFontStyle();
    return own.IsNull() ? VkFontStyle() : VkFontStyle(own);
}

// Goes to the own body and not through GetTargetBody, so on a shared reference the style is set at
// the place of use. An empty handle throws here, although other failures come back as the body's
// status.
VKSTATUS VkFormField::SetFontStyle(const VkFontStyle& style) {
    VkFormFieldBody* body = GetFormFieldBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->SetFontStyle(style);
}

bool VkFormField::IsShared() const {
    VkFormFieldBody* body = GetFormFieldBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->IsSharedReference();
}

// Has to act on the reference itself; going through GetTargetBody would hand the call to the
// shared definition.
VKSTATUS VkFormField::ConvertSharedToLocal() {
    VkFormFieldBody* body = GetFormFieldBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->ConvertSharedToLocal();
}

// Renames a local field through its body and a shared one through the shared field's note. An
// empty name is refused before the handle is looked at.
VKSTATUS VkFormField::SetName(const VkString& name) {
    if (name.GetByteCount() == 0) return VkRaiseStatus(VKERR_NULL_STRING);
    VkFormFieldBody* body = GetFormFieldBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // This compare uses flags 0 and not the 3 of the field list, so a name that differs under 0 is
    // still applied even if the list would take both for the same.
    if (VkStringCompare(body->GetFieldName(), name, 0) == 0) return 0;
    VKSTATUS status;
    if (body->IsSharedReference()) {
        // The shared field itself takes the name; the reference follows on its next refresh.
        VkFormFieldBody* target = GetTargetBody();
        // GetTargetBody has to run before this line, because it finds and opens the shared field
        // whose note body is read here. The target itself is only tested for null.
        auto* shared = dynamic_cast<VkSharedFieldBody*>(body->GetSharedField().GetNoteBody());
        if (!target || !shared) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        status = shared->SetName(name, false);
    } else {
        status = body->Rename(name);
    }
    // Only errors are raised; a warning goes back to the caller unchanged.
    return VkIsError(status) ? VkRaiseStatus(status) : status;
}

// Finds the body that property setters change. A local field or an empty handle yields its own
// body or null at once; a shared reference has its shared field located if needed, opened, and its
// definition fetched.
VkFormFieldBody* VkFormField::GetTargetBody() const {
    VkFormFieldBody* body = GetFormFieldBody();
    if (!body || !body->IsSharedReference()) return body;
    VkSharedField& shared = body->GetSharedField();
    if (!shared.IsOpen()) {
        // The handle has neither a note body nor an identity yet, so the shared field is looked up
        // by the field's name in the database of the note that holds the reference.
        if (shared.GetNoteBody() == nullptr && shared.IsNull()) {
            VkRichText item;
            VKSTATUS found;
            {
                VkThrowModeScope quiet(false);
                // A failed lookup is not reported here. The handle then stays unresolved, and the
                // Open below supplies the status.
                found = body->GetRichText(&item);
            }
            if (found == 0 && item.HasNote()) {
                VkDatabase db = item.GetNote().GetNoteBody()->GetDatabase();
                const VkString name = body->GetFieldName();
                if (!db.IsNull() && db.SharedFieldExists(name)) {
                    VkThrowModeScope quiet(false);
                    db.GetSharedField(name, &shared);
                }
            }
        }
        VKSTATUS status;
        {
            VkThrowModeScope quiet(false);
            status = shared.Open(0);
        }
        // Thrown and not raised, so even setters that return a status can leave by an exception
        // when the shared field does not open.
        if (VkIsError(status)) VkThrowStatus(status);
    }
    auto* sharedBody = dynamic_cast<VkSharedFieldBody*>(shared.GetNoteBody());
    if (!sharedBody) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VkFormField definition;
    VKSTATUS status;
    {
        VkThrowModeScope quiet(false);
        status = sharedBody->GetField(&definition, 0);
    }
    if (VkIsError(status)) VkThrowStatus(status);
    // The function returns a bare pointer while definition is a local handle. TargetHold keeps the
    // definition's body alive after the return, until the next resolve replaces it or this handle
    // goes away.
    TargetHold = definition;
    return definition.GetFormFieldBody();
}

VkFormFieldBody* VkFormField::RequireTarget() const { return GetTargetBody(); }

// Defines a handle setter that forwards to the body method of the same name on the resolved
// target. The name must therefore exist on both classes, and the body's status is returned as it
// is.
#define VK_FIELD_SETTER(Class, Name, Type)                                                              \
    VKSTATUS Class::Name(Type value) {                                                                  \
        return onTarget(GetTargetBody(), [&](VkFormFieldBody* target) { return target->Name(value); }); \
    }
// For body setters that return nothing and throw on their own. The comma expression supplies a 0
// so that they fit the status-based helper.
#define VK_FIELD_SETTER_VOID(Class, Name, Type)                                                        \
    void Class::Name(Type value) {                                                                     \
        onTargetThrowing(GetTargetBody(),                                                              \
                         [&](VkFormFieldBody* target) { return (target->Name(value), VKSTATUS(0)); }); \
    }

// Which macro a setter uses follows the return type of its body method: the void form goes with
// void body setters, the other with those returning VKSTATUS.
VK_FIELD_SETTER_VOID(VkFormField, SetAllowMultipleValues, bool)
VK_FIELD_SETTER_VOID(VkFormField, SetComputeAfterValidation, bool)
VK_FIELD_SETTER(VkFormField, SetFieldKind, std::uint32_t)
VK_FIELD_SETTER(VkFormField, SetTimeFormat, const VkDatetimeFormat&)
VK_FIELD_SETTER(VkFormField, SetDisplaySeparator, std::uint32_t)
VK_FIELD_SETTER_VOID(VkFormField, SetDefaultFocus, bool)
VK_FIELD_SETTER(VkFormField, SetDescription, const VkString&)
VK_FIELD_SETTER(VkFormField, SetHTMLAttributesFormula, const VkFormula&)
VK_FIELD_SETTER(VkFormField, SetHTMLTags, const VkHTMLTags&)
VK_FIELD_SETTER(VkFormField, SetInputTranslationFormula, const VkFormula&)
VK_FIELD_SETTER(VkFormField, SetInputValidationFormula, const VkFormula&)
VK_FIELD_SETTER(VkFormField, SetInputSeparators, std::uint32_t)
VK_FIELD_SETTER(VkFormField, SetJavaScript, const VkJavaScript&)
VK_FIELD_SETTER(VkFormField, SetNumberFormat, const VkNumberFormat&)
VK_FIELD_SETTER(VkFormField, SetTabOrder, std::uint16_t)
VK_FIELD_SETTER_VOID(VkFormField, SetKeywordsRightToLeft, bool)
VK_FIELD_SETTER(VkFormField, SetSecurityOptions, std::uint32_t)
VK_FIELD_SETTER_VOID(VkFormField, SetShowDelimiters, bool)
VK_FIELD_SETTER_VOID(VkFormField, SetAllowTabOut, bool)
VK_FIELD_SETTER(VkFormField, SetDefaultValueFormula, const VkFormula&)
VK_FIELD_SETTER(VkFormField, SetUseAppletInBrowser, std::uint32_t)

// ---- VkKeywordsField ---------------------------------------------------------------

VkKeywordsField::VkKeywordsField(const VkString& name) : VkFormField(name, VKRTTYPE_FORM_FIELD_51) {}

// The base starts out empty and the check is made here, because the copy constructor of
// VkFormField would accept any form field.
VkKeywordsField::VkKeywordsField(const VkKeywordsField& other) : VkFormField() {
    ValidateRTType(other);
    SetBody(other.GetRTObjectBody());
}

VkKeywordsField::VkKeywordsField(const VkRTObject& object) : VkFormField() {
    ValidateRTType(object);
    SetBody(object.GetRTObjectBody());
}

VkKeywordsField::VkKeywordsField(VkFormFieldBody* body) : VkFormField() {
    ValidateRTType(body);
    SetBody(body);
}

VkKeywordsField& VkKeywordsField::operator=(const VkKeywordsField& other) {
    // Resolves to the stricter keywords check, so a plain form field cannot be put into this
    // handle by assignment.
    ValidateRTType(other);
    SetBody(other.GetRTObjectBody());
    return *this;
}

VkKeywordsField& VkKeywordsField::operator=(VkFormFieldBody* body) {
    ValidateRTType(body);
    SetBody(body);
    return *this;
}

// Compares the type for equality instead of asking IsType, so a type that merely counts as a kind
// of this one is refused. A null body is accepted.
void VkKeywordsField::ValidateRTType(const VkRTObjectBody* body) const {
    if (body && body->GetType() != VKRTTYPE_FORM_FIELD_51) VkThrowStatus(VKERR_CONVERSION);
}
void VkKeywordsField::ValidateRTType(const VkRTObject& object) const {
    if (object.GetRTObjectBody() && object.GetType() != VKRTTYPE_FORM_FIELD_51) VkThrowStatus(VKERR_CONVERSION);
}

// These follow a shared reference like the base setters. The handle check covers only the handle's
// own body, so the body setters test the kind of the target again.
VK_FIELD_SETTER(VkKeywordsField, SetChoicesViewColumn, std::uint32_t)
VK_FIELD_SETTER(VkKeywordsField, SetKeywordFormula, const VkFormula&)
VK_FIELD_SETTER(VkKeywordsField, SetChoicesSource, std::uint32_t)
VK_FIELD_SETTER(VkKeywordsField, SetChoicesViewName, const VkString&)
VK_FIELD_SETTER(VkKeywordsField, SetHelperButton, bool)
VK_FIELD_SETTER(VkKeywordsField, SetKeywordList, const VkText&)
VK_FIELD_SETTER(VkKeywordsField, SetKeywordColumns, std::uint32_t)
VK_FIELD_SETTER(VkKeywordsField, SetKeywordBorder, std::uint32_t)
VK_FIELD_SETTER(VkKeywordsField, SetKeywordUI, std::uint32_t)
VK_FIELD_SETTER(VkKeywordsField, SetLookUpEachChar, bool)
VK_FIELD_SETTER(VkKeywordsField, SetRecalcChoices, bool)
VK_FIELD_SETTER(VkKeywordsField, SetRecalcOnChange, bool)

// ---- VkNamesField ------------------------------------------------------------------

VkNamesField::VkNamesField(const VkString& name, std::uint32_t richTextType) : VkFormField(name, richTextType) {
    // The type comes from the caller, so it is checked once the body exists. A type outside the
    // names family throws, and the already built base part is destroyed with its body reference.
    ValidateRTType(GetRTObjectBody());
}

// Like the keywords handle, it starts from an empty base so that its own check decides and not the
// wider one of VkFormField.
VkNamesField::VkNamesField(const VkNamesField& other) : VkFormField() {
    ValidateRTType(other);
    SetBody(other.GetRTObjectBody());
}

VkNamesField::VkNamesField(const VkRTObject& object) : VkFormField() {
    ValidateRTType(object);
    SetBody(object.GetRTObjectBody());
}

VkNamesField::VkNamesField(VkFormFieldBody* body) : VkFormField() {
    ValidateRTType(body);
    SetBody(body);
}

VkNamesField& VkNamesField::operator=(const VkNamesField& other) {
    ValidateRTType(other);
    SetBody(other.GetRTObjectBody());
    return *this;
}

VkNamesField& VkNamesField::operator=(VkFormFieldBody* body) {
    ValidateRTType(body);
    SetBody(body);
    return *this;
}

// Asks IsType, so types below this one are accepted too, unlike in the keywords handle.
void VkNamesField::ValidateRTType(const VkRTObjectBody* body) const { checkType(body, VKRTTYPE_FORM_FIELD_55); }
void VkNamesField::ValidateRTType(const VkRTObject& object) const { checkType(object, VKRTTYPE_FORM_FIELD_55); }

VK_FIELD_SETTER(VkNamesField, SetChoicesDialog, std::uint32_t)
VK_FIELD_SETTER(VkNamesField, SetChoicesDatabaseName, const VkString&)
