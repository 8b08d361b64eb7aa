// Notes into and out of a database: copies (plain and sealed) under a new universal ID,
// the body of an open copy, special notes, and deleting notes and design notes.

#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vkview.h"

namespace {

// Both copying methods follow one path: the source note is opened or flushed through OpenSource,
// the C interface duplicates its handle, and finishCopy gives the duplicate a new identity before
// storing it or putting it into the caller's handle. Deletion runs the other way: the ID is read,
// the caller's handle is closed and unbound, and then the note is removed by ID. Design notes are
// first looked up by name and then take the same deletion path. Steps that may throw run with
// throwing switched off, so their status is raised only after that scope has ended. The VkDatabase
// methods check for a body and forward to it.
constexpr const char* kSource = "cppapi/vkdbbody.cpp";

// The source note, open for the copy: opened here (and closed again at the end) or
// flushed when its caller had it open.
class OpenSource {
public:
    explicit OpenSource(VkNote& note) : note_(note) {}
    ~OpenSource() { Done(); }
    // Must succeed before Handle() or NoteType() is used, since both go through the open note's
    // body. opened_ is set only after a successful Open, so a failed one is not followed by a
    // Close.
    VKSTATUS Prepare() {
        if (!note_.IsOpen()) {
            if (VKSTATUS s = note_.Open(0)) return s;
            opened_ = true;
            return 0;
        }
        return note_.Flush();
    }
    // May be called more than once: the flag is cleared before Close, so the destructor does
    // nothing after an explicit call. A note that the caller had open stays open.
    void Done() {
        if (opened_) {
            opened_ = false;
            note_.Close();
        }
    }
    // The handle belongs to the source's body, so it must be used before Done(), which may close
    // the note.
    ZNOTEHANDLE Handle() const { return note_.GetNoteBody()->GetNoteHandle(); }
    std::uint32_t NoteType() const { return note_.GetNoteBody()->GetNoteType(); }

private:
    VkNote& note_;
    bool opened_ = false;
};

// Runs one step so that its error comes back as a return value, whether the step returned it or
// threw it. The caller then raises it once, under its own throw mode. A plain function pointer is
// enough because the lambdas passed in capture nothing.
VKSTATUS quietly(VKSTATUS (*step)(OpenSource&), OpenSource& source) {
    VkThrowModeScope off(false);
    try {
        return step(source);
    } catch (VKSTATUS s) {
        return s;
    }
}

}  // namespace

// On failure the result is null, *status holds the reason, and the note handle is still the
// caller's to close. On success the body works on that handle.
VkNoteBody* VkDatabaseBody::CreateNoteBodyFromHandle(std::uint32_t kind, ZNOTEHANDLE note, VKSTATUS* status) {
    VK_ASSERT(note && status, kSource);
    // Documents get document bodies; design notes the body their factory makes (the same
    // table an opened note asks), the rest the plain body.
    VkNoteBody* body = nullptr;
    try {
        // The low 16 bits of kind are the note class and the high 16 bits are passed on
        // separately: 0x00010008 gives class 0x0008 and 1.
        auto noteClass = static_cast<std::uint16_t>(kind & 0xFFFF);
        if (kind & VKNOTECLASS_DOCUMENTS) body = new VkDocumentBody(this, note, status);
        else body = VkNewDesignBody({this, note, noteClass, kind >> 16, false, 0}, status);
        // A null body with a zero status means that the factory has no special body for this
        // class, so the plain one is used. Null with an error ends here.
        if (!body && *status) return nullptr;
        if (!body) body = new VkNoteBody(note, this, status);
    } catch (VKSTATUS s) {
        *status = s;
        return nullptr;
    }
    if (*status) {
        // Marks the handle as handed over before the body is destroyed, because callers such as
        // finishCopy close the handle themselves after a failure.
        body->SetHandedOver();
        delete body;
        return nullptr;
    }
    return body;
}

namespace {

// The common ending of both copies: a new originator ID, note ID 0, this database; then
// into the handle or stored at once.
VKSTATUS finishCopy(VkDatabaseBody* db, ZNOTEHANDLE copy, std::uint32_t kind, VkNote* note) {
    ZOID oid{};
    if (ZSTATUS s = zphDbNewOID(db->GetDatabaseHandle(true), &oid)) {
        zphNoteClose(copy);
        return VkRaiseStatus(s);
    }
    std::uint32_t zero = 0;
    ZDBHANDLE handle = db->GetDatabaseHandle(true);
    // The duplicate still carries the source's header. Without these three fields it would keep
    // the identity and the database of the original.
    zphNoteSetHeader(copy, ZNOTE_FIELD_OID, &oid);
    zphNoteSetHeader(copy, ZNOTE_FIELD_ID, &zero);
    zphNoteSetHeader(copy, ZNOTE_FIELD_DB, &handle);
    if (note) {
        VKSTATUS status = 0;
        // Bit 0x8000 is removed before the body is chosen, so a kind of 0x8002 is passed as
        // 0x0002.
        VkNoteBody* body = db->CreateNoteBodyFromHandle(kind & ~0x8000u, copy, &status);
        if (!body) {
            zphNoteClose(copy);
            return VkRaiseStatus(status);
        }
        try {
            *note = body;
        } catch (VKSTATUS s) {
            // From here the handle belongs to the body, so the body is deleted and zphNoteClose is
            // not called.
            delete body;
            return VkRaiseStatus(s);
        }
        return 0;
    }
    // The status is kept while the copy is closed, so the handle is released whether or not the
    // update worked.
    ZSTATUS s = zphNoteUpdate(copy, db->GetUpdateFlags());
    zphNoteClose(copy);
    return s ? VkRaiseStatus(s) : 0;
}

// Tells a note without a database from one whose database is closed; the null test comes first
// because IsOpen needs a body.
VkDatabaseBody* sourceDatabase(const VkNote& source, VKSTATUS* status) {
    VkDatabaseBody* db = source.GetDatabaseBody();
    *status = !db ? VKERR_UNINITIALIZED_ARGUMENT : !db->IsOpen() ? VKERR_DATABASE_NOT_OPEN : 0;
    return db;
}

}  // namespace

// The copy is made in this database, which may differ from the source's. Both must be open. A
// source without a database is reported first, ahead of this database being closed.
VKSTATUS VkDatabaseBody::CopyNote(VkNote& source, VkNote* note) {
    VKSTATUS status = 0;
    sourceDatabase(source, &status);
    if (status == VKERR_UNINITIALIZED_ARGUMENT) return VkRaiseStatus(status);
    if (!DatabaseHandle || status) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    OpenSource open(source);
    if (VKSTATUS s = quietly([](OpenSource& o) { return o.Prepare(); }, open)) return VkRaiseStatus(s);
    std::uint32_t kind = open.NoteType();
    // The type is checked before the duplicate is made, so a mismatch leaves no copy to discard.
    if (note && !VkIsNoteTypeAllowed(note->GetClassID(), kind)) {
        open.Done();
        return VkRaiseStatus(VKERR_WRONG_NOTE_CLASS);
    }
    ZNOTEHANDLE copy = 0;
    ZSTATUS s = zphNoteCopy(open.Handle(), &copy);
    // The source is closed before s is tested, which covers success and failure alike. kind was
    // read earlier because it needs the open body.
    open.Done();
    if (s) return VkRaiseStatus(s);
    return finishCopy(this, copy, kind, note);
}

// option must be 0 or 1. The note passed in by the caller is not altered; the sealed duplicate
// goes through finishCopy like a plain one.
VKSTATUS VkDatabaseBody::CreateEncryptedNote(VkNote& source, VkNote* note, std::uint32_t option) {
    VKSTATUS status = 0;
    VkDatabaseBody* from = sourceDatabase(source, &status);
    if (status == VKERR_UNINITIALIZED_ARGUMENT) return VkRaiseStatus(status);
    if (option > 1) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!DatabaseHandle || status) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    // A note of another database is copied in first; that copy is never saved.
    VkNote local;
    VkNote* use = &source;
    if (from != this) {
        // CopyNote has already raised its error, so the status is returned as it is.
        if (VKSTATUS s = CopyNote(source, &local)) return s;
        use = &local;
    }
    // Declared after local, so it is destroyed first and its reference to the note stays valid.
    OpenSource open(*use);
    if (VKSTATUS s = quietly([](OpenSource& o) { return o.Prepare(); }, open)) return VkRaiseStatus(s);
    std::uint32_t kind = open.NoteType();
    if (note && !VkIsNoteTypeAllowed(note->GetClassID(), kind)) {
        open.Done();
        return VkRaiseStatus(VKERR_WRONG_NOTE_CLASS);
    }
    ZNOTEHANDLE copy = 0;
    ZSTATUS s = zphNoteCopyEncrypt(open.Handle(), static_cast<std::uint16_t>(option), &copy);
    open.Done();
    local.Close();
    if (s) return VkRaiseStatus(s);
    return finishCopy(this, copy, kind, note);
}

VKSTATUS VkDatabaseBody::DeleteNote(VkNote* note) {
    if (!DatabaseHandle) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (!note) return VkRaiseStatus(VKERR_NULL_POINTER);
    // The deleted flag is masked out of the ID. A null note, or an ID that is zero once the flag
    // is gone, is refused.
    std::uint32_t id = note->IsNull() ? 0 : note->GetNoteID() & ~VKNOTEID_DELETED;
    if (id == 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    bool folder = false;
    if (note->GetClassID() == VKCLASSID_VIEWFOLDER) {
        auto* view = static_cast<VkViewFolder*>(note);
        VkThrowModeScope off(false);
        try {
            // The kind can be read only from an open view body, so the design alone is opened if
            // needed. If that fails, the note is treated as an ordinary one.
            if (!view->GetViewFolderBody()) view->Open(VKVFOPENFLAGS_DESIGN_ONLY);
            folder = view->GetViewFolderBody() && view->GetViewFolderBody()->GetKind() == VKVFTYPE_FOLDER;
        } catch (VKSTATUS) {
            folder = false;
        }
    }
    VKSTATUS closed = note->Close();
    if (closed != 0 && closed != VKWARN_NOT_OPEN) return VkRaiseStatus(closed);
    // The ID was saved above because this call unbinds the handle. The casts select the overload
    // taking a database and an ID. The handle stays unbound even if the deletion below fails.
    note->Assign(static_cast<VkDatabase*>(nullptr), std::uint32_t{0});
    // A folder goes with its contents; its status is the caller's to read.
    if (folder) return zphFolderDelete(DatabaseHandle, 0, id, 0) & 0xFFFF;
    if (ZSTATUS s = zphNoteDelete(DatabaseHandle, id, GetUpdateFlags())) return VkRaiseStatus(s);
    return 0;
}

VKSTATUS VkDatabaseBody::DeleteDesignNote(const VkString& name, std::uint32_t kind, const VkString& pattern) {
    if (!DatabaseHandle) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    VkNote found;
    VKSTATUS s;
    {
        VkThrowModeScope off(false);
        try {
            // A lookup error may be returned or thrown; both end up in s and are raised after the
            // scope has restored the throw mode.
            s = GetDesignNote(name, kind, &found, pattern);
        } catch (VKSTATUS thrown) {
            s = thrown;
        }
    }
    if (s) return VkRaiseStatus(s);
    return DeleteNote(&found);
}

inline constexpr VKSTATUS VKERR_NOTE_ALREADY_EXISTS = 0xC000003Eu;

// Accepts six class values and makes an unsaved note in the caller's handle. The handle's type
// must suit the class: 2 and 256 allow document, mail message or plain note handles, the others
// only plain ones.
VKSTATUS VkDatabaseBody::CreateSpecialNote(std::uint16_t noteClass, VkNote* note) {
    if (!DatabaseHandle) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (!note) return VkRaiseStatus(VKERR_NULL_POINTER);
    VKCLASSID handle = note->GetClassID();
    std::uint32_t cls = 0;
    if (noteClass == 2 || noteClass == 256) {
        if (handle != VKCLASSID_DOCUMENT && handle != VKCLASSID_MAILMESSAGE && handle != VKCLASSID_NOTE)
            return VkRaiseStatus(VKERR_WRONG_NOTE_CLASS);
        // Class 2 becomes 0x8002 and 256 becomes 0x8100.
        cls = noteClass | 0x8000u;
    } else if (noteClass == 16 || noteClass == 128 || noteClass == 2048 || noteClass == 4096) {
        if (handle != VKCLASSID_NOTE) return VkRaiseStatus(VKERR_WRONG_NOTE_CLASS);
        // Of these four, only 16 gets the 0x8000 bit, giving 0x8010; 128, for example, stays
        // 0x0080.
        cls = noteClass == 16 ? 0x8010u : noteClass;
    } else {
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    }
    VKSTATUS status = 0;
    VkNoteBody* body = nullptr;
    try {
        if (noteClass == 2 || noteClass == 256) {
            body = new VkDocumentBody(this, VKMAILMSGTYPE_DOCUMENT, &status);
            // The document constructor takes a message type, not a note class, so the class is set
            // afterwards.
            if (status == 0) body->SetNoteType(cls);
        } else {
            body = new VkNoteBody(this, cls, &status);
        }
    } catch (VKSTATUS s) {
        return VkRaiseStatus(s);
    }
    if (status) {
        delete body;
        return VkRaiseStatus(status);
    }
    try {
        *note = body;
    } catch (VKSTATUS s) {
        // The handle did not take the body, so it is still owned here.
        delete body;
        return VkRaiseStatus(s);
    }
    return 0;
}

VKSTATUS VkDatabaseBody::CreateHelpAboutDocument(VkNote* note) {
    if (!DatabaseHandle) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    if (!note) return VkRaiseStatus(VKERR_NULL_POINTER);
    std::uint32_t id = 0;
    // Looks for 0x8002, the same value that CreateSpecialNote builds from class 2. Here success is
    // the error case: only "not found" lets the creation go on, and other failures are passed to
    // the caller.
    ZSTATUS s = zphDbGetSpecialNoteID(DatabaseHandle, 0x8002, &id);
    if (s == 0) return VkRaiseStatus(VKERR_NOTE_ALREADY_EXISTS);
    if (ZERR(s) != ZERR_SPECIAL_NOTE_NOT_FOUND) return VkRaiseStatus(s);
    return CreateSpecialNote(2, note);
}

// Makes no lookup for an existing note first, unlike the method above.
VKSTATUS VkDatabaseBody::CreateHelpUsingDocument(VkNote* note) { return CreateSpecialNote(256, note); }

// ---- The handle ----------------------------------------------------------------------

VKSTATUS VkDatabase::CreateHelpAboutDocument(VkNote* note) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->CreateHelpAboutDocument(note);
}

VKSTATUS VkDatabase::CreateHelpUsingDocument(VkNote* note) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->CreateHelpUsingDocument(note);
}

VKSTATUS VkDatabase::DeleteNote(VkNote* note) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->DeleteNote(note);
}

namespace {

// An unbound VkDatabase arrives here as a null body, so the delete methods below need no check of
// their own.
VKSTATUS deleteDesign(VkDatabaseBody* body, const VkString& name, std::uint32_t kind,
                      const VkString& pattern = VkString()) {
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->DeleteDesignNote(name, kind, pattern);
}

}  // namespace

VKSTATUS VkDatabase::DeleteForm(const VkString& name) { return deleteDesign(GetDatabaseBody(), name, VKDESIGN_FORM); }

VKSTATUS VkDatabase::DeleteImageResource(const VkString& name) {
    return deleteDesign(GetDatabaseBody(), name, VKDESIGN_IMAGE_RESOURCE);
}

VKSTATUS VkDatabase::DeleteSharedField(const VkString& name) {
    return deleteDesign(GetDatabaseBody(), name, VKDESIGN_SHARED_FIELD);
}

VKSTATUS VkDatabase::DeleteSubform(const VkString& name) {
    return deleteDesign(GetDatabaseBody(), name, VKDESIGN_SUBFORM);
}

VKSTATUS VkDatabase::DeleteViewFolder(const VkString& name) {
    // The only one of these five deletions that narrows the lookup with a pattern.
    return deleteDesign(GetDatabaseBody(), name, VKDESIGN_VIEW_FOLDER, VkString::FromGMBCS("-G40"));
}

VKSTATUS VkDatabase::CreateEncryptedNote(VkNote& source, VkNote* note, std::uint32_t option) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->CreateEncryptedNote(source, note, option);
}
