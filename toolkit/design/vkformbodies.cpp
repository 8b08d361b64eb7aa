// Form-class bodies for open notes, the database's creation of forms, subforms and
// pages, and the document's form.

#include "toolkit/design/vkformbodies.h"

#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/design/vkform.h"
#include "toolkit/design/vkframeset.h"
#include "toolkit/design/vkpage.h"
#include "toolkit/design/vksubform.h"

// Builds bodies for forms, subforms, pages and framesets, either around an open note chosen by
// design type or, framesets apart, from a name for a new note. The VkDatabase methods check only
// that the handle has a body and pass on to VkDatabaseBody, which checks its arguments, constructs
// through newBody and finishes in handOver. Constructors report through a status under a quiet
// throw scope, so a failed body is deleted before its error is raised. For an open note
// SetHandedOver has to come before that delete, because the note stays the caller's.
VkNoteBody* VkNewFormClassBody(VkDatabaseBody* database, ZNOTEHANDLE note, std::uint32_t designType, VKSTATUS* status,
                               bool* handled, bool strict) {
    *handled = true;
    VkNoteBody* body = nullptr;
    // Construction failures go to the status, never thrown out of a half-built body.
    VkThrowModeScope quiet(false);
    switch (designType) {
        case 1: body = new VkFormBody(database, note, status); break;
        case 2: body = new VkSubformBody(database, note, status); break;
        case 3: body = new VkPageBody(database, note, status); break;
        case 4: body = new VkFramesetBody(database, note, status); break;
        default: *handled = false; return nullptr;
    }
    if (*status) {
        body->SetHandedOver();
        delete body;
        // With strict off, design type 1 or 3 failing with VKERR_NO_MATCH ends as status 0 and
        // handled false; types 2 and 4 keep the error and stay handled.
        if (!strict && *status == VKERR_NO_MATCH && designType != 2 && designType != 4) {
            *status = 0;
            *handled = false;
        }
        return nullptr;
    }
    return body;
}

namespace {

// A new body of the kind: deleted again when its construction failed.
template <class Body>
Body* newBody(VkDatabaseBody* db, const VkString& name, VKSTATUS* status) {
    Body* body;
    {
        // The inner block ends the quiet mode right after construction, so the caller's own throw
        // mode is back when the status is raised.
        VkThrowModeScope quiet(false);
        body = new Body(db, name, status);
    }
    if (*status) {
        delete body;
        return nullptr;
    }
    return body;
}

// Into the handle, or saved and closed at once.
template <class Handle, class Body>
VKSTATUS handOver(Body* body, Handle* handle) {
    if (handle) {
        // Assigning to the handle may throw a status; the body is deleted first and the same
        // status raised again, so a refused body does not leak.
        try {
            *handle = body;
        } catch (VKSTATUS s) {
            delete body;
            return VkRaiseStatus(s);
        }
        return 0;
    }
    // Without a handle nobody else owns the body, so it is closed and deleted even when the save
    // failed. The save error is reported ahead of a close error.
    VKSTATUS saved = body->Save(0);
    VKSTATUS closed = body->Close();
    delete body;
    if (saved) return VkRaiseStatus(saved);
    return closed ? VkRaiseStatus(closed) : 0;
}

bool emptyName(const VkString& name) { return name.IsNull() || name.GetByteCount() == 0; }

}  // namespace

VKSTATUS VkDatabaseBody::CreateForm(const VkString& name, VkForm* form) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (emptyName(name)) return VkRaiseStatus(VKERR_NULL_STRING);
    // A form needs a handle, unlike a subform or page, so the save-and-close path of handOver is
    // not reached from here.
    if (!form) return VkRaiseStatus(VKERR_NULL_POINTER);
    VKSTATUS status = 0;
    VkFormBody* body = newBody<VkFormBody>(this, name, &status);
    if (!body) return VkRaiseStatus(status);
    return handOver(body, form);
}

VKSTATUS VkDatabaseBody::CreateSubform(const VkString& name, VkSubform* subform) {
    // Cleared before the checks, so a failed call leaves an empty handle and not the previous
    // subform.
    if (subform) *subform = VkSubform();
    if (!IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (emptyName(name)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VKSTATUS status = 0;
    VkSubformBody* body = newBody<VkSubformBody>(this, name, &status);
    if (!body) return VkRaiseStatus(status);
    return handOver(body, subform);
}

VKSTATUS VkDatabaseBody::CreatePage(const VkString& name, VkPage* page) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (emptyName(name)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VKSTATUS status = 0;
    VkPageBody* body = newBody<VkPageBody>(this, name, &status);
    if (!body) return VkRaiseStatus(status);
    return handOver(body, page);
}

VKSTATUS VkDatabase::CreateForm(const VkString& name, VkForm* form) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->CreateForm(name, form);
}

VKSTATUS VkDatabase::CreateSubform(const VkString& name, VkSubform* subform) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->CreateSubform(name, subform);
}

VKSTATUS VkDatabase::CreatePage(const VkString& name, VkPage* page) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->CreatePage(name, page);
}

VKSTATUS VkDocument::GetForm(VkForm* form) {
    if (VKSTATUS s = CheckDocument()) return VkRaiseStatus(s);
    if (!form) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkString name;
    VKSTATUS s;
    {
        VkThrowModeScope quiet(false);
        s = GetDocumentBody()->GetForm(&name);
    }
    // No match is a plain result here: the handle is emptied and the warning returned without
    // being raised, even when throwing is on.
    if (s == VKWARN_NO_MATCH) {
        *form = static_cast<VkFormBody*>(nullptr);
        return s;
    }
    if (s) return VkRaiseStatus(s);
    VkDatabase db = GetDocumentBody()->GetDatabase();
    return db.GetDatabaseBody()->GetDesignNote(name, 0x10004, form, VkString());
}
