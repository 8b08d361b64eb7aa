// The container's form fields and subforms: finding them, making shared references local,
// the builders, and the rules for fields and subforms that enter a design note's rich text.

#include <cstring>
#include <vector>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/design/vkfield.h"
#include "toolkit/design/vkshfield.h"
#include "toolkit/design/vksubform.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtsubform.h"

namespace {

// Every object of the type in the subtree (the object itself when it is not a container).
std::vector<VkRTObject> objectsOf(const VkRTObject& object, std::uint32_t type) {
    // Callers can pass a container or a single element and treat the result alike. A lone field
    // searched for fields gives a list of one, searched for subforms an empty list.
    std::vector<VkRTObject> out;
    auto* tree = VkRTContainerBodyOf(object.GetRTObjectBody());
    if (!object.IsType(VKRTTYPE_CONTAINER) || !tree) {
        if (object.IsType(type)) out.push_back(object);
        return out;
    }
    // The walk ends through its status, so throw mode is off while it runs. The first nonzero
    // status stops the loop, and what was gathered up to then is returned.
    VkThrowModeScope quiet(false);
    VkRTObject found;
    for (VKSTATUS s = tree->GetFirstChildOfType(type, &found); s == 0;) {
        out.push_back(found);
        // The next object goes into its own handle because found is still the starting point of
        // the search during the call.
        VkRTObject next;
        s = tree->GetNextChildOfType(found, type, &next);
        found = next;
    }
    return out;
}

// The cast is unchecked: the object must be one whose body derives from VkRTBaseContainerBody. The
// caller here passes subform elements.
VkRTBaseContainerBody* TreeOfBody(const VkRTObject& object) {
    return static_cast<VkRTBaseContainerBody*>(object.GetRTObjectBody());
}

// Gives the note that holds the body's rich text, or an empty note when the body is in no rich
// text or the rich text is in no note. Callers take the empty note as an answer, not a failure,
// which is why the lookup runs with throw mode off.
VkNote noteOfBody(VkRTObjectBody* body) {
    VkRichText item;
    VKSTATUS status;
    {
        VkThrowModeScope quiet(false);
        status = body->GetRichText(&item);
    }
    if (status != 0 || item.IsNull() || !item.HasNote()) return VkNote();
    return item.GetNote();
}

// A handle that is not null may still stand for no usable note. It counts when its class is
// nonzero or the top bit of its ID is set: class 0 with ID 0x80000001 is present, class 0 with ID
// 0x12 is not.
bool present(const VkNote& note) {
    return !note.IsNull() && (note.GetNoteClass() != 0 || (note.GetNoteID() & 0x80000000u) != 0);
}

// Compares the 8 bytes of the two database IDs, so two separate handles on one database agree.
// When a database or its ID is missing the answer is false, which makes RegisterFields take the
// notes as foreign to each other.
bool sameDatabase(const VkNote& a, const VkNote& b) {
    VkDatabase x = a.GetDatabase(), y = b.GetDatabase();
    if (x.IsNull() || y.IsNull() || !x.GetDatabaseID() || !y.GetDatabaseID()) return false;
    return std::memcmp(x.GetDatabaseID(), y.GetDatabaseID(), 8) == 0;
}

// An object that is not a form field gives an empty name. The duplicate checks skip empty names,
// and findNamed refuses to search for one, so such an object is not matched.
VkString fieldName(const VkRTObject& field) {
    auto* body = dynamic_cast<VkFormFieldBody*>(field.GetRTObjectBody());
    return body ? body->GetFieldName() : VkString();
}

VkString subformName(const VkRTObject& subform) {
    VkString name;
    auto* body = dynamic_cast<VkRTSubformBody*>(subform.GetRTObjectBody());
    if (body) body->GetSubformName(&name);
    return name;
}

// The fields of a subform design note's rich text.
VKSTATUS subformFields(VkRTSubformBody* element, VkDatabase* database, std::vector<VkRTObject>* out) {
    // Leaves out untouched when the element's subform cannot be found: that is no error, there are
    // just no fields to consider. Other failures are returned.
    VkSubform subform;
    VKSTATUS status = element->GetSubform(database, &subform);
    if (status == VKWARN_NO_MATCH) return 0;
    if (VkIsError(status)) return status;
    // Remembers whether the subform was closed on entry, so that one the caller already had open
    // is not closed under it.
    const bool opened = !subform.IsOpen();
    if (opened && VkIsError(status = subform.Open())) return status;
    VkRichText body;
    status = subform.GetBody(&body);
    if (!VkIsError(status) && !body.IsNull()) *out = objectsOf(body.GetContainer(), VKRTTYPE_FORM_FIELD);
    if (opened) {
        // The close runs quietly and its result is dropped, so the status of reading the body is
        // what decides the outcome.
        VkThrowModeScope quiet(false);
        subform.Close();
    }
    return VkIsError(status) ? status : 0;
}

// A reference whose shared field was closed opens it for the copy.
VKSTATUS convertToLocal(VkFormFieldBody* field) {
    // A null shared field is not opened, but the conversion is still tried, and its own status
    // tells the caller how that went.
    VkSharedField shared = field->GetSharedField();
    const bool opened = !shared.IsNull() && !shared.IsOpen();
    VKSTATUS status = opened ? shared.Open() : 0;
    if (!VkIsError(status)) status = field->ConvertSharedToLocal();
    if (opened) {
        VkThrowModeScope quiet(false);
        shared.Close();
    }
    return status;
}

// "$SubForms" of a note that has no design body of its own.
VKSTATUS addSubformName(VkNoteBody* note, const VkString& name) {
    // Without the item, one is created holding the name as its first entry. With it, the name is
    // appended unless the list has it already, so adding a name twice leaves one entry.
    const VkString item("$SubForms");
    if (!note->HasItem(item))
        return note->CreateItem(item, ZTYPE_TEXT, name.GetTextPtr(), name.GetByteCount(), ZITEM_SUMMARY,
                                VkNoteBody::kReplace, nullptr);
    VkText list;
    VKSTATUS status = note->GetItem(item, &list);
    std::uint32_t index = 0;
    if (!VkIsError(status) && list.Find(name, &index) == 0) return 0;
    return VkIsError(status) ? status : list.Append(name);
}

}  // namespace

// The first object of the type in document order whose name (nameOf) is name.
template <class NameOf>
VKSTATUS findNamed(VkRTContainerBody* tree, std::uint32_t type, const VkString& name, NameOf nameOf, VkRTObject* out) {
    // An empty name is refused because nameOf gives an empty string for an object without a name,
    // and the first such object would otherwise match.
    if (name.GetByteCount() == 0) return VkRaiseStatus(VKERR_NULL_STRING);
    // Cleared before the search, so that after a miss the caller holds a null handle and not a
    // stale object.
    if (out) out->SetBody(nullptr);
    VkRTObject candidate;
    VKSTATUS status = tree->GetFirstChildOfType(type, &candidate);
    while (status == 0) {
        if (VkStringCompare(nameOf(candidate), name, 0) == 0) {
            if (out) *out = candidate;
            return 0;
        }
        VkRTObject next;
        status = tree->GetNextChildOfType(candidate, type, &next);
        candidate = next;
    }
    // The loop leaves only on a nonzero status. A plain miss is returned without being raised,
    // since callers such as RegisterFields probe for names and expect most of them to be free; a
    // real failure is raised.
    return status == VKWARN_NO_MATCH ? status : VkRaiseStatus(status);
}

VKSTATUS VkRTContainerBody::GetField(const VkString& name, VkRTObject* field) {
    return findNamed(this, VKRTTYPE_FORM_FIELD, name, fieldName, field);
}

VKSTATUS VkRTContainerBody::FindSubformElement(const VkString& name, VkRTObject* out) {
    return findNamed(this, VKRTTYPE_SUBFORM_ELEMENT, name, subformName, out);
}

VKSTATUS VkRTContainerBody::ConvertSharedFieldsToLocal() {
    // The fields are gathered in full before the first is converted, so the search does not run
    // over a tree that the conversion is changing.
    std::vector<VkRTObject> fields = objectsOf(VkRTObject(this), VKRTTYPE_FORM_FIELD);
    // The contents a subform holds are not reached by type searches: each child is searched.
    for (const VkRTObject& subform : objectsOf(VkRTObject(this), VKRTTYPE_SUBFORM_ELEMENT)) {
        VkThrowModeScope quiet(false);
        VkRTObject child;
        // objectsOf also accepts a child that is no container, so a field lying directly in the
        // subform is found as well as one nested deeper.
        for (VKSTATUS s = TreeOfBody(subform)->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child))
            for (const VkRTObject& field : objectsOf(child, VKRTTYPE_FORM_FIELD)) fields.push_back(field);
    }
    for (const VkRTObject& field : fields) {
        auto* body = dynamic_cast<VkFormFieldBody*>(field.GetRTObjectBody());
        // Fields that are already local are passed over, so calling this again on the same
        // container does nothing to them. An error stops the loop and leaves the fields before it
        // converted.
        if (!body || !body->IsSharedReference()) continue;
        VKSTATUS status = convertToLocal(body);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return 0;
}

// Works in two stages: first it checks note types and names, then it converts and registers. Keep
// that order, since a refusal in the first stage leaves the target note unchanged. Errors in the
// second stage do not undo fields registered before them.
VKSTATUS VkRTContainerBody::RegisterFields(VkRTBaseContainerBody* placement, const VkRTObject& object) {
    if (!placement || object.IsNull()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::vector<VkRTObject> fields = objectsOf(object, VKRTTYPE_FORM_FIELD);
    std::vector<VkRTObject> subforms = objectsOf(object, VKRTTYPE_SUBFORM_ELEMENT);
    const bool computed = !objectsOf(object, VKRTTYPE_COMPUTED_SUBFORM).empty();
    // Objects without fields or subforms leave here, before the note type checks, so ordinary rich
    // text may go into a note of another type. A computed subform is enough to bring the checks
    // in, though it is not registered below.
    if (fields.empty() && subforms.empty() && !computed) return 0;

    const VkNote target = noteOfBody(placement);
    const bool hasTarget = present(target);
    std::uint32_t targetType = 0;
    if (hasTarget) {
        targetType = target.GetNoteType();
        // This type has its own error so that the caller can tell it from the general refusal that
        // follows.
        if (targetType == 0x30004u) return VkRaiseStatus(VKERR_RT_NOT_IN_PAGE);
        if (targetType != 0x18004u && targetType != 0x400u && targetType != 0x10004u && targetType != 0x20004u)
            return VkRaiseStatus(VKERR_NOT_DESIGN_NOTE);
    }
    const VkNote source = noteOfBody(object.GetRTObjectBody());
    const bool hasSource = present(source);
    // The source is tested by one bit, not against a list of types: 0x10004 has bit 0x4 set and
    // passes, while a type such as 0x1 is refused. A source without a note is not tested.
    if (hasSource && !(source.GetNoteType() & 0x4)) return VkRaiseStatus(VKERR_NOT_DESIGN_NOTE);
    // Foreign needs both notes and differing databases. An object that is not yet in a note
    // therefore counts as same when there is a target, and without a target neither flag is set.
    const bool foreign = hasTarget && hasSource && !sameDatabase(target, source);
    const bool same = hasTarget && (!hasSource || !foreign);

    VkRTObject root;
    VKSTATUS status;
    {
        VkThrowModeScope quiet(false);
        // Names must be unique in the whole rich text, not just in the container being inserted
        // into, so the search starts from the root.
        status = placement->GetRootContainer(&root, 0);
    }
    auto* rootBody = dynamic_cast<VkRTContainerBody*>(root.GetRTObjectBody());
    VkDatabase database = hasTarget ? target.GetDatabase() : VkDatabase();
    // An object already in this tree would find its own fields under the root and be refused as a
    // duplicate of itself, so the name checks are skipped for it.
    if (status == 0 && rootBody && !object.GetRTObjectBody()->IsInSameTree(rootBody)) {
        VkThrowModeScope quiet(false);
        for (const VkRTObject& field : fields) {
            const VkString name = fieldName(field);
            if (name.GetByteCount() && rootBody->GetField(name, nullptr) == 0)
                return VkRaiseStatus(VKERR_FIELD_DUPLICATE);
        }
        for (const VkRTObject& subform : subforms) {
            const VkString name = subformName(subform);
            if (name.GetByteCount() && rootBody->FindSubformElement(name, nullptr) == 0)
                return VkRaiseStatus(VKERR_SUBFORM_EXISTS);
            if (!same) continue;
            std::vector<VkRTObject> inner;
            // The fields inside the subform's design note share the form's name space. If the root
            // has a field Total and the subform brings another Total, the insertion is refused
            // even though the element itself shows no such field.
            status = subformFields(static_cast<VkRTSubformBody*>(subform.GetRTObjectBody()), &database, &inner);
            if (VkIsError(status)) return VkRaiseStatus(status);
            for (const VkRTObject& field : inner) {
                const VkString innerName = fieldName(field);
                if (innerName.GetByteCount() && rootBody->GetField(innerName, nullptr) == 0)
                    return VkRaiseStatus(VKERR_FIELD_DUPLICATE);
            }
        }
    }
    // Rich text outside a note has been checked for duplicate names; there is nothing to register
    // the fields with.
    if (!hasTarget) return 0;
    VkNoteBody* note = target.GetNoteBody();
    // Null when the note's body keeps no field register. Fields are then still made local where
    // needed, but not registered.
    auto* owner = dynamic_cast<VkFormFieldOwner*>(note);
    for (const VkRTObject& field : fields) {
        auto* body = dynamic_cast<VkFormFieldBody*>(field.GetRTObjectBody());
        // A reference and its shared field must be in one database, the rule
        // CreateSharedFieldReference also keeps, so a reference from elsewhere becomes a local
        // field. This comes before registration, so that the note registers the field in its final
        // form.
        if (foreign && body && body->IsSharedReference() && VkIsError(status = convertToLocal(body)))
            return VkRaiseStatus(status);
        if (owner && VkIsError(status = owner->RegisterField(field))) return VkRaiseStatus(status);
    }
    if (!same) return 0;
    for (const VkRTObject& subform : subforms) {
        std::vector<VkRTObject> inner;
        // Read again because the check stage kept no lists, and may not have run at all for an
        // object from the same tree.
        status = subformFields(static_cast<VkRTSubformBody*>(subform.GetRTObjectBody()), &database, &inner);
        if (VkIsError(status)) return VkRaiseStatus(status);
        for (const VkRTObject& field : inner)
            if (owner && VkIsError(status = owner->RegisterField(field))) return VkRaiseStatus(status);
        const VkString name = subformName(subform);
        if (!name.GetByteCount()) continue;
        // The note lists the subforms it shows; a name listed already stays as it is.
        VkThrowModeScope quiet(false);
        // Forms and subforms maintain the list through their own bodies; for another kind of note
        // the item is edited directly. VKERR_ITEM_EXISTS from these calls passes as success.
        if (auto* form = dynamic_cast<VkFormBody*>(note)) status = form->AddSubform(name);
        else if (auto* sub = dynamic_cast<VkSubformBody*>(note)) status = sub->AddSubformName(name);
        else status = addSubformName(note, name);
        if (VkIsError(status) && status != VKERR_ITEM_EXISTS) return VkRaiseStatus(status);
    }
    return 0;
}

// ---- Builders ----------------------------------------------------------------------

VKSTATUS VkRTContainerBody::CreateField(const VkString& name, std::uint32_t type, VkRTCursor* cursor, VkRTObject* out) {
    // An empty name is accepted for type 0 alone.
    if (name.GetByteCount() == 0 && type != 0) return VkRaiseStatus(VKERR_NULL_STRING);
    VkFormField field;
    try {
        field = VkFormField(name, type);
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    return InsertObject(field, true, false, true, cursor, out);
}

VKSTATUS VkRTContainerBody::CreateSubform(const VkSubform& subform, VkRTCursor* cursor, VkRTObject* out) {
    VkRTSubform element;
    try {
        element = VkRTSubform(subform);
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    return InsertObject(element, true, false, true, cursor, out);
}

VKSTATUS VkRTContainerBody::CreateComputedSubform(const VkFormula& formula, VkRTCursor* cursor, VkRTObject* out) {
    VkRTComputedSubform element;
    try {
        element = VkRTComputedSubform(formula);
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    return InsertObject(element, true, false, true, cursor, out);
}

VKSTATUS VkRTContainerBody::CreateSharedFieldReference(const VkSharedField& field, VkRTCursor* cursor,
                                                       VkRTObject* out) {
    // A copy of the handle, because opening and closing need one that is not const.
    VkSharedField shared = field;
    if (shared.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    const bool opened = !shared.IsOpen();
    VKSTATUS status = opened ? shared.Open() : 0;
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Each return after this point goes through finish, which closes the shared field if this call
    // opened it. An earlier error wins over a close error: a failed insertion stays the reported
    // cause, and a failed close is reported only after success.
    auto finish = [&](VKSTATUS result) {
        if (opened) {
            VKSTATUS closed = shared.Close();
            if (!VkIsError(result) && VkIsError(closed)) result = closed;
        }
        return VkIsError(result) ? VkRaiseStatus(result) : result;
    };
    VkRichText item;
    {
        VkThrowModeScope quiet(false);
        status = GetRichText(&item);
    }
    if (status != 0) return finish(status == VKWARN_NO_MATCH ? VKERR_NOT_INITIALIZED_OBJECT : status);
    const VkNote note = item.HasNote() ? item.GetNote() : VkNote();
    // The reference is valid only within the database of its shared field, so the container must
    // already be in a note, and that note must be in the same database.
    if (note.IsNull() || !sameDatabase(note, shared)) return finish(VKERR_SHARED_FIELD_OTHER_DATABASE);
    auto* body = dynamic_cast<VkSharedFieldBody*>(shared.GetNoteBody());
    if (!body) return finish(VKERR_NOT_INITIALIZED_OBJECT);
    VkFormField reference;
    {
        VkThrowModeScope quiet(false);
        status = body->GetField(&reference, 1);
    }
    if (VkIsError(status)) return finish(status);
    VkRTObject inserted;
    {
        VkThrowModeScope quiet(false);
        // The second flag is true here, where the other builders pass false. The result goes to a
        // local handle, so out stays untouched if the insertion fails.
        status = InsertObject(reference, true, true, true, cursor, &inserted);
    }
    // The caller gets the object InsertObject returned, not reference, which was obtained from the
    // shared field's own body.
    if (!VkIsError(status) && out) *out = inserted;
    return finish(status);
}

// ---- The handle's forms ------------------------------------------------------------

namespace {

VkRTContainerBody* bodyOrNull(const VkRTContainer& handle) { return handle.GetRTContainerBody(); }

}  // namespace

VKSTATUS VkRTContainer::CreateField(const VkString& name, std::uint32_t type, VkRTCursor* cursor, VkRTObject* out) {
    // The handle's forms add no rules about fields: they refuse a handle without a container body
    // and otherwise pass the arguments on.
    VkRTContainerBody* body = bodyOrNull(*this);
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->CreateField(name, type, cursor, out);
}

VKSTATUS VkRTContainer::CreateSubform(const VkSubform& subform, VkRTCursor* cursor, VkRTObject* out) {
    // Precondition: the handle carries no offset. The place of insertion comes from the cursor.
    VkAssertionFailed(!HasOffset(), "!HasOffset()", "vkrtcont", __LINE__);
    VkRTContainerBody* body = bodyOrNull(*this);
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->CreateSubform(subform, cursor, out);
}

VKSTATUS VkRTContainer::CreateComputedSubform(const VkFormula& formula, VkRTCursor* cursor, VkRTObject* out) {
    VkAssertionFailed(!HasOffset(), "!HasOffset()", "vkrtcont", __LINE__);
    VkRTContainerBody* body = bodyOrNull(*this);
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->CreateComputedSubform(formula, cursor, out);
}

VKSTATUS VkRTContainer::CreateSharedFieldReference(const VkSharedField& field, VkRTCursor* cursor, VkRTObject* out) {
    VkAssertionFailed(!HasOffset(), "!HasOffset()", "vkrtcont", __LINE__);
    VkRTContainerBody* body = bodyOrNull(*this);
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->CreateSharedFieldReference(field, cursor, out);
}
