// Documents, mail messages and calendar entries.

#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/richtext/vkrtbody.h"

namespace {

constexpr const char* kSource = "cppapi/vkdoc.cpp";

// Pairs a recipient item's name with the flags SetRecipients creates it with; reading uses the
// name alone.
struct Recipients {
    const char* item;
    std::uint16_t flags;
};

// Signed, summary and names; blind copies are never signed.
constexpr Recipients kRecipients[] = {{"SendTo", 0x45}, {"CopyTo", 0x45}, {"BlindCopyTo", 0x44}};

// The enum value is used directly as the table index: 0 gives SendTo, 1 CopyTo, 2 BlindCopyTo. A
// new recipient type therefore needs a row at the same position and a wider upper bound in the
// assertion.
const Recipients& recipientsOf(VKRECIPIENTTYPE type) {
    VK_ASSERT(type >= VKRECIPIENTTYPE_PRIMARY && type <= VKRECIPIENTTYPE_BCC, kSource);
    return kRecipients[type];
}

// Wraps a body in a temporary handle, because VkNote's Assign takes the database as a handle
// pointer.
VkDatabase handleOf(VkDatabaseBody* body) {
    VkDatabase db;
    db = body;
    return db;
}

}  // namespace

// ---- VkDocumentBody ---------------------------------------------------------------------

VkDocumentBody::VkDocumentBody(VkDatabaseBody* database, std::int32_t mailMessageType, VKSTATUS* status)
    : VkNoteBody(database, ZNOTE_CLASS_DOCUMENT, status) {
    VK_ASSERT(mailMessageType == VKMAILMSGTYPE_DOCUMENT || mailMessageType == VKMAILMSGTYPE_MEMO, kSource);
    VK_ASSERT(database && database->GetSession(), kSource);
    // A memo starts with its form and an empty rich text Body item. SetForm refuses a closed note,
    // so this relies on the base constructor having opened it. Throwing is switched off here so
    // that a failure reaches the caller through status, and the Body item is tried only once the
    // form is stored.
    if (*status == 0 && mailMessageType == VKMAILMSGTYPE_MEMO) {
        MailMessageType = VKMAILMSGTYPE_MEMO;
        VkThrowModeScope quiet(false);
        *status = SetForm(VkString::FromGMBCS("Memo"));
        if (*status == 0) {
            VkRichText body;
            *status = CreateItem(VkString("Body"), &body, ZITEM_SIGN | ZITEM_SEAL, kAppend);
        }
    }
}

VkDocumentBody::VkDocumentBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status)
    : VkNoteBody(note, database, status) {
    VK_ASSERT(database && database->GetSession(), kSource);
    // The base constructor accepts a note of another class, so the class is checked afterwards.
    // MailMessageType keeps its default here: a note taken over by its handle counts as a plain
    // document, whatever its Form item says.
    if (*status == 0 && !(NoteClass & VKNOTECLASS_DOCUMENTS)) *status = VKERR_WRONG_NOTE_CLASS;
}

// Closing must happen here, since the base destructor can no longer reach this class's Close,
// which also lets go of a database the document opened. The catch keeps a thrown status from
// leaving the destructor.
VkDocumentBody::~VkDocumentBody() {
    try {
        VkThrowModeScope quiet(false);
        VkDocumentBody::Close();
    } catch (VKSTATUS) {
        // A destructor reports nothing.
    }
}

VKSTATUS VkDocumentBody::Open(std::uint32_t flags) {
    if (IsOpen()) return VKWARN_ALREADY_OPEN;
    // A memo, or a document with an open mode, opens its database first, because the note can only
    // be opened in an open one. A database that is already open counts as success.
    if (OwnsDatabase()) {
        VkDatabaseBody* db = GetDatabaseBody();
        VKSTATUS s = db ? db->Open(VKDB_OPEN_DEFAULT, nullptr) : VKERR_DATABASE_NOT_OPEN;
        if (s && s != VKWARN_ALREADY_OPEN) return VkRaiseStatus(s);
    }
    if (VKSTATUS s = VkNoteBody::Open(flags)) return VkRaiseStatus(s);
    return 0;
}

// The note is closed before its database. The note's status is kept and raised last, in the
// caller's throw mode, so a failed note close does not skip the database step.
VKSTATUS VkDocumentBody::Close() {
    if (!IsOpen()) return VKWARN_NOT_OPEN;
    VKSTATUS s = 0;
    {
        VkThrowModeScope quiet(false);
        s = VkNoteBody::Close();
    }
    VkDatabaseBody* db = GetDatabaseBody();
    // The last user of a database this document opened itself closes it.
    if (OwnsDatabase() && db && db->RefCount <= RefCount + 1) db->Close();
    return s ? VkRaiseStatus(s) : 0;
}

// Returns the first entry of the Form item. A document without the item yields an empty string and
// the warning VKWARN_NO_MATCH, which is returned without being raised; an item with no entries
// yields an empty string and 0.
VKSTATUS VkDocumentBody::GetForm(VkString* name) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (!name) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkString item = VkString::FromGMBCS("Form");
    if (!HasItem(item)) {
        *name = VkString::FromGMBCS("", 0);
        return VKWARN_NO_MATCH;
    }
    VkText form;
    if (VKSTATUS s = GetItem(item, &form)) return VkRaiseStatus(s);
    *name = form.GetCount() ? form[0].GetText() : VkString::FromGMBCS("", 0);
    return 0;
}

VKSTATUS VkDocumentBody::SetForm(const VkString& name) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    // A null string and an empty one are refused alike, so this overload never writes a blank form
    // name.
    if (name.IsNull() || name.GetCharacterCount() == 0) return VkRaiseStatus(VKERR_NULL_STRING);
    VkText one;
    if (VKSTATUS s = one.Append(name)) return VkRaiseStatus(s);
    return CreateItem(VkString::FromGMBCS("Form"), one, ZITEM_SUMMARY, kReplace, nullptr);
}

// Stores the whole list as the Form item, while GetForm reads back the first entry only. Just the
// entry count is checked, so a list holding one empty string passes.
VKSTATUS VkDocumentBody::SetForm(const VkText& names) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (names.GetCount() == 0) return VkRaiseStatus(VKERR_NULL_STRING);
    return CreateItem(VkString::FromGMBCS("Form"), names, ZITEM_SUMMARY, kReplace, nullptr);
}

// ---- VkDocument -------------------------------------------------------------------------

VkDocument::VkDocument(const VkDocument& other)
    : VkNote(other), OpenMode(other.OpenMode), FTSearchScore(other.FTSearchScore) {
    // Virtual calls made while the VkNote base is being constructed do not reach this class's
    // checks, so the source is validated here, once the base is complete.
    ValidateNoteType(static_cast<const VkNote&>(other));
}

VkDocument::VkDocument(VkDatabaseBody* database, std::uint32_t noteID) {
    if (!database) return;
    VkDatabase db = handleOf(database);
    Assign(&db, noteID);
}

VkDocument& VkDocument::operator=(const VkDocument& other) {
    if (this == &other) return *this;
    VkNote::operator=(other);
    OpenMode = other.OpenMode;
    FTSearchScore = other.FTSearchScore;
    return *this;
}

// A note reference offers no open mode or search score, so both go back to 0, even when the object
// behind it is a VkDocument.
VkDocument& VkDocument::operator=(const VkNote& other) {
    VkNote::operator=(other);
    OpenMode = FTSearchScore = 0;
    return *this;
}

VkDocument& VkDocument::operator=(VkDocumentBody* body) {
    // Assigning null unbinds the handle and clears its settings. Otherwise the settings are taken
    // from the body, so that handle and body agree.
    if (!body) {
        OpenMode = FTSearchScore = 0;
        ReleaseBody();
        return *this;
    }
    if (body->GetClassID() != VKCLASSID_DOCUMENTBODY) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
    OpenMode = body->OpenMode;
    FTSearchScore = body->FTSearchScore;
    VkNote::operator=(static_cast<VkNoteBody*>(body));
    return *this;
}

// Passes when at least one data class bit is set. A form's kind code 0x00010004 shares no bit with
// 0x0103 and is refused, and so is 0, which the typed design handles accept.
void VkDocument::ValidateNoteType(std::uint32_t noteType) const {
    if (!(noteType & VKNOTECLASS_DOCUMENTS)) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
}

void VkDocument::ValidateNoteType(const VkNoteBody* body) const {
    if (body && body->GetClassID() != VKCLASSID_DOCUMENTBODY) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
}

// Checks the handle's class, then its body, then its recorded note class. A handle with no note
// class yet passes the last test and may be copied while unbound.
void VkDocument::ValidateNoteType(const VkNote& note) const {
    VKCLASSID id = note.GetClassID();
    if (id != VKCLASSID_DOCUMENT && id != VKCLASSID_NOTE && id != VKCLASSID_MAILMESSAGE &&
        id != VKCLASSID_CALENDARENTRY)
        VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
    if (note.GetBody() && note.GetBody()->GetClassID() != VKCLASSID_DOCUMENTBODY) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
    // A plain handle bound to a design note, closed, is no document either.
    if (note.GetNoteClass() && !(note.GetNoteClass() & VKNOTECLASS_DOCUMENTS)) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
}

VKSTATUS VkDocument::Open(std::uint32_t flags) {
    // A handle with a body reopens that body. Without one, a body is created and then given the
    // open mode and score set on the handle; the body needs the mode to decide in Close whether it
    // owns the database.
    if (Body) return GetDocumentBody()->Open(flags);
    VKSTATUS s = CreateNoteBody(flags);
    if (s == 0 && Body) {
        GetDocumentBody()->OpenMode = OpenMode;
        GetDocumentBody()->FTSearchScore = FTSearchScore;
    }
    return s;
}

void VkDocument::SetOpenMode(std::uint32_t mode) {
    OpenMode = mode;
    if (Body) GetDocumentBody()->OpenMode = mode;
}

// Returns plain codes and leaves raising to the callers. No note class means the handle was never
// bound; a class without a body means the note is known but not open.
VKSTATUS VkDocument::CheckDocument() const {
    if (GetNoteClass() == 0) return VKERR_NOT_INITIALIZED_OBJECT;
    if (!Body) return VKERR_NOTE_NOT_OPEN;
    return 0;
}

VKSTATUS VkDocument::GetForm(VkString* name) {
    if (VKSTATUS s = CheckDocument()) return VkRaiseStatus(s);
    return GetDocumentBody()->GetForm(name);
}

VKSTATUS VkDocument::SetForm(const VkString& name) {
    if (VKSTATUS s = CheckDocument()) return VkRaiseStatus(s);
    return GetDocumentBody()->SetForm(name);
}

VKSTATUS VkDocument::SetForm(const VkText& names) {
    if (VKSTATUS s = CheckDocument()) return VkRaiseStatus(s);
    return GetDocumentBody()->SetForm(names);
}

// ---- VkMailMessage ----------------------------------------------------------------------

VKSTATUS VkMailMessage::CheckRecipientHandle() const {
    if (!Body) {
        if (IsNull()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
        return VkRaiseStatus(GetNoteID() ? VKERR_NOTE_NOT_OPEN : VKERR_NOT_INITIALIZED_OBJECT);
    }
    if (!GetDocumentBody()->IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    return 0;
}

VKSTATUS VkMailMessage::GetRecipients(VKRECIPIENTTYPE type, VkText* list) {
    const Recipients& r = recipientsOf(type);
    if (VKSTATUS s = CheckRecipientHandle()) return s;
    if (!list) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkString name = VkString::FromGMBCS(r.item);
    if (!GetDocumentBody()->HasItem(name)) {
        // A missing item empties the caller's list, so that names from an earlier call do not
        // remain in it.
        list->ReleaseBody();
        return VKWARN_NO_MATCH;
    }
    return GetDocumentBody()->GetItem(name, list);
}

VKSTATUS VkMailMessage::SetRecipients(VKRECIPIENTTYPE type, const VkText& list) {
    const Recipients& r = recipientsOf(type);
    if (VKSTATUS s = CheckRecipientHandle()) return s;
    // The caller's list is const, so a null list is filled out in a copy. It becomes one empty
    // entry, and the item is written with that instead of being removed.
    VkText names = list;
    if (names.IsNull())
        if (VKSTATUS s = names.Append(VkString::FromGMBCS("", 0))) return s;
    return GetDocumentBody()->CreateItem(VkString::FromGMBCS(r.item), names, r.flags, VkNoteBody::kReplace, nullptr);
}

// Splits at commas, counting in characters. "ab,cd" has 5: the comma at 2 gives the piece (0, 2),
// start becomes 3, and no further match gives (3, 2) and ends the loop. Spaces around a comma stay
// in the pieces. A null or empty string skips the loop and stores one empty entry.
VKSTATUS VkMailMessage::SetRecipients(VKRECIPIENTTYPE type, const VkString& names) {
    VkText list;
    std::uint32_t count = names.IsNull() ? 0 : names.GetCharacterCount();
    std::uint32_t start = 0;
    VkString comma = VkString::FromGMBCS(",");
    while (count) {
        std::uint32_t at = 0;
        VKSTATUS s = 0;
        {
            // Finding no comma is the normal end of the list and must not throw. The scope ends
            // before the status is examined, so real errors are still raised in the caller's mode.
            VkThrowModeScope quiet(false);
            s = names.FindFirstOf(comma, start, &at);
        }
        std::uint32_t end = s == 0 ? at : count;
        if (s && s != VKWARN_NO_MATCH) return VkRaiseStatus(s);
        if (end == start) return VkRaiseStatus(VKERR_INVALID_PARAMETER);  // an empty piece
        VkString piece;
        if (VKSTATUS g = names.GetSubString(start, end - start, &piece)) return VkRaiseStatus(g);
        if (VKSTATUS a = list.Append(piece)) return a;
        if (s == VKWARN_NO_MATCH) break;
        start = at + 1;
        if (start == count) return VkRaiseStatus(VKERR_INVALID_PARAMETER);  // a trailing comma
    }
    return SetRecipients(type, list);
}
