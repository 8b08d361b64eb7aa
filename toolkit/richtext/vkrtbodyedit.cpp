// The rich-text item's editing operations: each builds the tree when it is not built yet
// and hands the work to the root container.

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtattach.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtlink.h"

// Edits a rich text by way of its object tree. An editing call on the item handle goes to the
// body, which first checks that it is open, reads the stored values into the tree if ParseState is
// still 0, and then passes the work to the root container. Faces and links are numbers into tables
// that the note holds, or for faces a table of the body's own when it is in no note, so text that
// moves between notes has to be renumbered. That merge must come before anything else builds the
// tree, because references are resolved while the values are being read.
VKSTATUS VkRichTextBody::Ready(VkRTContainerBody** root) {
    if (VKSTATUS s = CheckOpen()) return s;
    if (ParseState == 0) {
        VKSTATUS status = Initialize();
        if (VkIsError(status)) return status;
    }
    // A ParseState other than 0 does not prove that the tree is usable, so the root is tested on
    // each call and not only after a fresh read.
    if (Root.IsNull() || !Root.IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    *root = Root.GetRTContainerBody();
    return 0;
}

VKSTATUS VkRichTextBody::AppendText(const VkString& text, bool convert) {
    VkRTContainerBody* root = nullptr;
    if (VKSTATUS s = Ready(&root)) return s;
    return root->AppendText(text, convert);
}

VKSTATUS VkRichTextBody::AppendObject(const VkRTObject& object, VkRTObject* inserted) {
    VkRTContainerBody* root = nullptr;
    if (VKSTATUS s = Ready(&root)) return s;
    return root->AppendObject(object, inserted);
}

VKSTATUS VkRichTextBody::InsertObject(const VkRTObject& object, VkRTCursor* cursor, VkRTObject* inserted) {
    VkRTContainerBody* root = nullptr;
    if (VKSTATUS s = Ready(&root)) return s;
    return root->Insert(object, cursor, inserted);
}

// Unlike the other edits, this does not build the tree on demand: an object to delete must come
// from a tree that exists already, so any ParseState but 2 is refused before Ready could start a
// read.
VKSTATUS VkRichTextBody::DeleteObject(VkRTObject* object) {
    if (VKSTATUS s = CheckOpen()) return s;
    if (ParseState != 2) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    if (!object || object->IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkRTContainerBody* root = nullptr;
    if (VKSTATUS s = Ready(&root)) return s;
    return root->Delete(object);
}

VKSTATUS VkRichTextBody::CreateSection(const VkString& title, const VkRTCursor& start, const VkRTCursor& end,
                                       VkRTObject* out, bool access) {
    VkRTContainerBody* root = nullptr;
    if (VKSTATUS s = Ready(&root)) return s;
    return root->CreateSection(title, start, end, out, access);
}

VKSTATUS VkRichTextBody::SetParagraphStyle(const VkRTCursor& cursor, const VkParagraphStyle& style) {
    VkRTContainerBody* root = nullptr;
    if (VKSTATUS s = Ready(&root)) return s;
    return root->SetParagraphStyle(cursor, style);
}

VKSTATUS VkRichTextBody::InsertParagraph(VkRTCursor* cursor) {
    VkRTContainerBody* root = nullptr;
    if (VKSTATUS s = Ready(&root)) return s;
    return root->InsertParagraph(cursor);
}

// Walks the root's objects of one type until a name matches, and acts on that first match only. An
// object whose name can't be had is passed over, not treated as a failure. Running out of objects
// gives VKWARN_NO_MATCH, while a real error from the walk is returned as it is.
VKSTATUS VkRichTextBody::RemoveFirstOfType(std::uint32_t type, const VkString& name, bool fromNote) {
    VkRTContainerBody* root = nullptr;
    if (VKSTATUS s = Ready(&root)) return s;
    VkRTObject object;
    VKSTATUS status = root->GetFirstChildOfType(type, &object);
    while (status == 0 && !object.IsNull()) {
        VkString found;
        VKSTATUS named = VKWARN_NO_MATCH;
        if (auto* icon = dynamic_cast<VkRTAttachmentBody*>(object.GetRTObjectBody()))
            named = icon->GetAttachmentName(&found);
        else if (auto* ole = dynamic_cast<VkRTOLEObjectBody*>(object.GetRTObjectBody()))
            named = ole->GetAttachmentName(&found);
        if (named == 0 && VkStringCompare(found, name, 0) == 0) {
            VkRTObjectBody* body = object.GetRTObjectBody();
            // Without fromNote only the element goes: the item it names stays in the note.
            if (fromNote) return body->Delete();
            // The element is unlinked from the tree before its body is closed; a failed unlinking
            // returns with the body still open.
            status = body->RemoveFromParent(false);
            if (VkIsError(status)) return VkRaiseStatus(status);
            body->Close();
            return 0;
        }
        // The current object is both the starting point and the output, so the walk needs it to be
        // still in the tree. That holds because both removal paths above return at once.
        status = root->GetNextChildOfType(object, type, &object);
    }
    return VkIsError(status) ? status : VKWARN_NO_MATCH;
}

VKSTATUS VkRichTextBody::RemoveAttachment(const VkString& name, bool fromNote) {
    return RemoveFirstOfType(VKRTTYPE_ATTACHMENT, name, fromNote);
}

VKSTATUS VkRichTextBody::RemoveOLEObject(const VkString& name, bool fromNote) {
    return RemoveFirstOfType(VKRTTYPE_OLE_OBJECT, name, fromNote);
}

// Takes out the attachments first and then the OLE objects. A failure part way returns at once,
// and what was removed before it stays removed.
VKSTATUS VkRichTextBody::RemoveEmbeddedFiles() {
    VkRTContainerBody* root = nullptr;
    if (VKSTATUS s = Ready(&root)) return s;
    for (std::uint32_t type : {VKRTTYPE_ATTACHMENT, VKRTTYPE_OLE_OBJECT}) {
        VkRTObject object;
        VKSTATUS status = root->GetFirstChildOfType(type, &object);
        while (status == 0 && !object.IsNull()) {
            VkRTObjectBody* body = object.GetRTObjectBody();
            status = body->RemoveFromParent(false);
            if (VkIsError(status)) return VkRaiseStatus(status);
            body->Close();
            // The search starts again from the front, since the object just removed is no longer
            // in the tree to continue from. With two icons, the first pass removes one, this call
            // finds the other, and the next call finds none and ends the loop.
            status = root->GetFirstChildOfType(type, &object);
        }
        // Finding no more objects is a warning, not an error, so it ends this type and lets the
        // loop go on to the next.
        if (VkIsError(status)) return status;
    }
    return 0;
}

VKSTATUS VkRichTextBody::FindObject(const VkString& name, VkRTAttachment* out) {
    VkRTContainerBody* root = nullptr;
    if (VKSTATUS s = Ready(&root)) return s;
    VkRTObject found;
    VKSTATUS status = root->FindAttachment(name, &found);
    // Written whatever the status is, so a caller's earlier handle does not survive a search that
    // found nothing.
    if (out) *out = found;
    return status;
}

// The caller's style is copied and only the copy is renumbered. Without VKFONTMERGE_FACE the copy
// keeps its face number and no table is touched.
VKSTATUS VkRichTextBody::AddFont(const VkFontStyle& style, VkFontStyle* out, std::uint32_t options) {
    if (VKSTATUS s = CheckOpen()) return s;
    if (ParseState == 0) {
        VKSTATUS status = Initialize();
        if (VkIsError(status)) return status;
    }
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *out = style;
    if (options & VKFONTMERGE_FACE) return AddFontToTable(out);
    return 0;
}

VKSTATUS VkRichTextBody::GetFontTable(VkFontTable* out) {
    if (VKSTATUS s = CheckOpen()) return s;
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *out = VkFontTable();
    if (!HasNote()) {
        if (OwnFonts.IsNull()) return VKWARN_NO_MATCH;
        *out = OwnFonts;
        return 0;
    }
    return GetNote().GetNoteBody()->GetFontTable(out);
}

// In a note the work goes to the note's table; the rest handles a rich text in no note, whose
// table is made when the first face needs it.
VKSTATUS VkRichTextBody::AddFontToTable(VkFontStyle* style) {
    if (VKSTATUS s = CheckOpen()) return s;
    if (!style) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (HasNote()) return GetNote().GetNoteBody()->AddFontToTable(style);
    if (style->IsNull()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    const std::uint32_t id = style->GetFontID();
    // The low byte of the font ID is the face number, and numbers 0 to 4 need no table entry, so
    // such a style is left as it is and no table is made for it.
    if ((id & 0xFF) < 5) return 0;
    VkFontFace face;
    VKSTATUS status = style->GetFace(&face);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (OwnFonts.IsNull()) OwnFonts = new VkFontTableBody();
    std::uint8_t number = 0;
    status = OwnFonts.GetFontTableBody()->FindOrAddFace(face.Name, face.Family, &number);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Only the low byte changes; the upper three keep their value. If ID 0x0A000107 has a face
    // that the table holds as 5, the result is 0x0A000105.
    return style->SetFontID((id & 0xFFFFFF00u) | number, OwnFonts.GetFontTableBody());
}

VKSTATUS VkRichTextBody::SetTextRangeFont(const VkRTCursor& start, const VkRTCursor& end, const VkFontStyle& style,
                                          std::uint32_t options) {
    VkRTContainerBody* root = nullptr;
    if (VKSTATUS s = Ready(&root)) return s;
    // The range must be given the copy that AddFont fills, not the caller's style, because the
    // face may have another number in this text's table.
    VkFontStyle entered;
    VKSTATUS status = AddFont(style, &entered, options);
    if (VkIsError(status)) return status;
    return root->SetFontStyleRange(start, end, entered, options);
}

// LinksFrom is set only while MergeNoteTables runs Initialize; at other times references resolve
// against this text's own note.
VKSTATUS VkRichTextBody::GetReadingLinks(VkLinks* out) { return LinksFrom ? LinksFrom->GetLinks(out) : GetLinks(out); }

// Each early return with 0 leaves ParseState at 0, so the copied values stay as they are and the
// tree can still be built later in the usual way.
VKSTATUS VkRichTextBody::MergeNoteTables(const VkRichText& other) {
    if (VKSTATUS s = CheckOpen()) return s;
    if (ParseState) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    if (other.IsNull()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!HasNote()) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    VkRichTextBody* source = other.GetRichTextBody();
    if (source == this) return 0;
    // A rich text in no note names nothing but the faces of its own table.
    if (!source->HasNote() && source->OwnFonts.IsNull()) return 0;
    VkNoteBody* sourceNote = source->HasNote() ? source->GetNote().GetNoteBody() : nullptr;
    // Within one note both texts share the same tables, so the numbers in the copy are already
    // right.
    if (sourceNote == GetNote().GetNoteBody()) return 0;
    const std::uint32_t sourceType = sourceNote ? source->GetNote().GetNoteType() : 0;
    const std::uint32_t targetType = GetNote().GetNoteType();
    // Both notes must have type bit 0x4 and the target's type must have something in its upper 16
    // bits: 0x00010004 qualifies as a target, 0x00000004 does not.
    const bool designed = (sourceType & 0x4) && (targetType & 0x4) && (targetType >> 16) != 0;
    // Only faces, links, files and fields name anything of the other note: without them
    // the copied values are right as they stand and the tree is not read.
    bool tables = !sourceNote;
    if (sourceNote) {
        // A missing table is an ordinary answer here, so the two lookups run with throwing
        // switched off and only their statuses count.
        VkThrowModeScope quiet(false);
        VkFontTable fonts;
        VkLinks links;
        tables = sourceNote->GetFontTable(&fonts) == 0 || source->GetLinks(&links) == 0;
    }
    // A source in no note has a null sourceNote, but tables is then true, so the condition stops
    // before the pointer is used.
    if (!tables && !designed && !sourceNote->HasAttachments() && sourceNote->GetOLEObjectCount() == 0) return 0;
    // Initialize is called here directly, not left to Ready, so that the read happens while
    // LinksFrom points at the source. It is reset before the status is examined, so a returned
    // error does not leave it set.
    LinksFrom = source;
    VKSTATUS status = Initialize();
    LinksFrom = nullptr;
    if (VkIsError(status)) return status;
    VkRTContainerBody* root = nullptr;
    if (VKSTATUS s = Ready(&root)) return s;
    // Links become inline from the other note's table and enter this one; runs enter
    // their faces.
    status = root->CopyNoteData(other, VkRichText(this));
    if (VkIsError(status)) return status;
    // The files that icons, OLE objects and applets name come along from the other note.
    if (sourceNote) status = root->CopyNoteObjects(sourceNote, VkRichText(this));
    if (VkIsError(status)) return status;
    // Fields and subforms of a design note's rich text are registered with this design note.
    if (designed) {
        status = root->RegisterFields(root, VkRTObject(root));
        if (VkIsError(status)) return status;
    }
    // Marks the tree as changed, since an update without force skips an unchanged one and the
    // renumbered text would not reach the note's items.
    return root->SetModified(true);
}

// ---- VkRichText ------------------------------------------------------------------

VkRichText::VkRichText(const VkString& text) : VkItem() {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = AppendText(text, false);
    }
    if (VkIsError(status)) VkThrowStatus(status);
}

// Gives an empty handle a new detached body, and returns the present one otherwise. The handle
// keeps the new body even if the operation that asked for it then fails.
VkRichTextBody* VkRichText::Made() {
    if (!Body) VkSmartPtr::operator=(new VkRichTextBody());
    return GetRichTextBody();
}

VKSTATUS VkRichText::AppendText(const VkString& text, bool convert) { return Made()->AppendText(text, convert); }

// The note is asked only for its type; the body made here is a detached one. If a later step fails
// the handle already has its body, so a second call is refused with VKERR_INAPPROPRIATE.
VKSTATUS VkRichText::CreateItem(const VkString& text, bool convert, const VkNote* note) {
    if (GetRichTextBody()) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    if (!note) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    if (VKSTATUS status = AppendText(text, convert)) return status;
    if (!(note->GetNoteType() & 4)) return 0;
    VkNewParagraph paragraph;
    if (VKSTATUS status = paragraph.WriteParagraphRecord()) return status;
    VkRTObject first;
    VKSTATUS status = GetContainer().GetRTContainerBody()->GetFirstChild(&first);
    // An empty text may leave no first child to insert before, so the paragraph break is then
    // appended and becomes the first object itself.
    if (status == VKWARN_NO_MATCH || (!status && first.IsNull()))
        return GetRichTextBody()->AppendObject(paragraph, nullptr);
    if (status) return status;
    return first.InsertBefore(paragraph);
}

VKSTATUS VkRichText::AppendObject(const VkRTObject& object, VkRTObject* inserted) {
    return Made()->AppendObject(object, inserted);
}

VKSTATUS VkRichText::InsertObject(const VkRTObject& object, VkRTCursor* cursor, VkRTObject* inserted) {
    return Made()->InsertObject(object, cursor, inserted);
}

// Expands to two statements ending in a return, so it has to be the whole body of a function. The
// call is one macro argument despite its commas, because they stand inside the call's own
// parentheses.
#define VKRT_ITEM_FORWARD(call)                                    \
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT); \
    return GetRichTextBody()->call

VKSTATUS VkRichText::DeleteObject(VkRTObject* object) { VKRT_ITEM_FORWARD(DeleteObject(object)); }

VKSTATUS VkRichText::CreateSection(const VkRTCursor& start, const VkRTCursor& end, VkRTObject* out) {
    VKRT_ITEM_FORWARD(CreateSection(VkString(""), start, end, out, false));
}

VKSTATUS VkRichText::CreateSection(const VkString& title, const VkRTCursor& start, const VkRTCursor& end,
                                   VkRTObject* out) {
    VKRT_ITEM_FORWARD(CreateSection(title, start, end, out, false));
}

VKSTATUS VkRichText::SetParagraphStyle(const VkRTCursor& cursor, const VkParagraphStyle& style) {
    VKRT_ITEM_FORWARD(SetParagraphStyle(cursor, style));
}

VKSTATUS VkRichText::InsertParagraph(VkRTCursor* cursor) { VKRT_ITEM_FORWARD(InsertParagraph(cursor)); }

VKSTATUS VkRichText::RemoveAttachment(const VkString& name, bool fromNote) {
    VKRT_ITEM_FORWARD(RemoveAttachment(name, fromNote));
}

VKSTATUS VkRichText::RemoveOLEObject(const VkString& name, bool fromNote) {
    VKRT_ITEM_FORWARD(RemoveOLEObject(name, fromNote));
}

// Does not use the macro: with no body there is simply nothing to find, which is a warning
// returned without being raised, and out is cleared as for any other failed search.
VKSTATUS VkRichText::FindObject(const VkString& name, VkRTAttachment* out) {
    if (!Body) {
        if (out) *out = VkRTAttachment();
        return VKWARN_NO_MATCH;
    }
    return GetRichTextBody()->FindObject(name, out);
}

VKSTATUS VkRichText::SetTextRangeFont(const VkRTCursor& start, const VkRTCursor& end, const VkFontStyle& style,
                                      std::uint32_t options) {
    VKRT_ITEM_FORWARD(SetTextRangeFont(start, end, style, options));
}
