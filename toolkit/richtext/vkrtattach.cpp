// Attachment icons and OLE objects in rich text.

#include "toolkit/richtext/vkrtattach.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"

namespace {

// A null text pointer yields an empty string. The byte count sets the length, so zero bytes inside
// the text are kept.
std::string bytesOf(const VkString& s) {
    return s.GetTextPtr() ? std::string(s.GetTextPtr(), s.GetByteCount()) : std::string();
}

VkString stringOf(const std::string& s) { return VkString::FromGMBCS(s.data(), std::uint32_t(s.size())); }

VkNoteBody* noteOf(const VkRichText& rt) {
    // Yields null when the rich text has no body or its body has no note, so callers test the
    // result before using it.
    VkRichTextBody* body = rt.GetRichTextBody();
    return body && body->HasNote() ? body->GetNote().GetNoteBody() : nullptr;
}

// Checks a copy source of exactly this kind.
VKSTATUS checkKind(VkRTObjectBody* self, VkRTObjectBody* other, std::uint32_t type) {
    // The null and self tests come first because the later tests dereference the source. A status
    // of 0 means the copy may go ahead.
    if (!other || other == self) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!other->IsType(type)) return VkRaiseStatus(VKERR_WRONG_TYPE);
    if (other->IsClosed() || self->IsClosed()) return VkRaiseStatus(VKERR_CLOSED);
    return 0;
}

// Appends the low byte first, so 0xFFA9 is stored as A9 FF whatever the byte order of the machine.
void putWord(std::vector<unsigned char>& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

// Appends one record with a 32-bit length, low word first. The length counts the 6 header bytes
// but not the pad byte: a body of 5 bytes gives length 11 and takes 12 bytes in the buffer.
void longRecord(std::vector<unsigned char>& out, std::uint16_t signature, const std::vector<unsigned char>& body) {
    putWord(out, signature);
    const std::uint32_t length = std::uint32_t(6 + body.size());
    putWord(out, std::uint16_t(length));
    putWord(out, std::uint16_t(length >> 16));
    out.insert(out.end(), body.begin(), body.end());
    // Testing the whole buffer instead of this record works because each earlier call left the
    // buffer at an even size.
    if (out.size() & 1) out.push_back(0);
}

// The icon of a new attachment: one 32 x 32 bitmap of 8 bits per pixel in one segment,
// with a grey colour table and an empty pattern table.
VKSTATUS makeDefaultIcon(VkGraphic* out) {
    std::vector<unsigned char> records, body(16, 0);
    // Eight words after 16 zero bytes make a body of 32 bytes, so this record has length 38.
    for (std::uint16_t v : {32, 32, 8, 1, 8, 1, 256, 4}) putWord(body, v);
    longRecord(records, 0x95, body);
    body.assign(8, 0);
    putWord(body, 32);
    // This word equals the number of bytes the next loop appends, so the two must change together.
    // With the 8 zero bytes and two words before them the body is 520 bytes and the record length
    // 526.
    putWord(body, 508);
    for (int i = 0; i < 508; ++i) body.push_back(std::uint8_t(i % 7 == 0 ? 0xFF : i & 0x3F));
    longRecord(records, 0x96, body);
    body.clear();
    // Three equal bytes for each of the 256 entries make the greys, 768 bytes in all.
    for (int i = 0; i < 256; ++i) body.insert(body.end(), 3, std::uint8_t(i));
    longRecord(records, 0x97, body);
    longRecord(records, 0x98, std::vector<unsigned char>(96, 0));
    VkGraphic picture;
    VKSTATUS status = picture.CreateFromImageData(records.data(), std::uint32_t(records.size()), 3);
    // The caller's graphic is assigned only on success and keeps its old value on failure.
    if (!VkIsError(status)) *out = picture;
    return status;
}

// Like pictures, these elements answer no type lookup inside them.
VKSTATUS noChild(VkRTObject* out) {
    // Clearing the result keeps a caller from going on with an element left over from an earlier
    // lookup. The status is a warning, not an error.
    if (out) out->SetBody(nullptr);
    return VKWARN_NO_MATCH;
}

bool isCaption(const VkRTObject& child) {
    // The type is tested before the signature is read. Any composite data record with this
    // signature counts as a caption, whatever its text or place.
    return child.GetType() == VKRTTYPE_COMPOSITE_DATA && child.GetRTObjectBody()->GetCDSignature() == 0xFF85;
}

// Builds a free-standing caption record that the caller still has to insert. The text follows an
// 8-byte header, and the output is set only when the write succeeds.
VKSTATUS captionRecord(const VkString& text, VkRTObject* out) {
    auto* body = new VkRTElementBody(std::uint16_t(0xFF85));
    body->SetType(VKRTTYPE_COMPOSITE_DATA);
    VkRTObject record(body);
    const std::string bytes = bytesOf(text);
    // The length word has 16 bits and includes the 8 header bytes, so at most 65527 bytes of text
    // fit.
    if (bytes.size() > 0xFFFF - 8) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    std::vector<unsigned char> r;
    putWord(r, 0xFF85);
    // For the text " - a.txt", which is 8 bytes, the stored length is 16.
    putWord(r, std::uint16_t(8 + bytes.size()));
    putWord(r, 0x0001);
    putWord(r, 0x0A00);
    r.insert(r.end(), bytes.begin(), bytes.end());
    VKSTATUS status = body->WriteBytes(std::uint32_t(r.size()), r.data(), 0);
    if (!VkIsError(status)) *out = record;
    return status;
}

}  // namespace

// Searches for a name the note lacks by overwriting the end of the name with a counter, so a long
// name keeps its length: "report.txt" becomes "report.tx1", and at 10 "report.t10". Only the
// note's attachments are checked, not icons in the text. When 999 tries fail, the output is
// untouched and VKWARN_NO_MATCH comes back, so callers must treat any nonzero status as no name
// found.
VKSTATUS VkMakeUniqueAttachmentName(VkNoteBody* note, const VkString& name, VkString* out, bool includeName) {
    if (!note || !out) return VkRaiseStatus(VKERR_NULL_POINTER);
    // The bytes are copied up front because callers pass the same string as input and output.
    std::string candidate = bytesOf(name);
    if (includeName && !note->FindAttachmentBody(name)) {
        *out = name;
        return 0;
    }
    for (unsigned n = 1; n <= 999; ++n) {
        const std::string digits = std::to_string(n);
        std::string next = candidate;
        if (next.size() >= digits.size()) next.replace(next.size() - digits.size(), digits.size(), digits);
        else next = digits;
        if (!note->FindAttachmentBody(stringOf(next))) {
            *out = stringOf(next);
            return 0;
        }
    }
    // Every candidate was taken, and the output has not been written.
    return VKWARN_NO_MATCH;
}

// ---- Embedded objects ------------------------------------------------------------

VkRTEmbeddedObjectBody::VkRTEmbeddedObjectBody(std::uint16_t signature) : VkRTElementBody(signature) {
    SetType(VKRTTYPE_EMBEDDED_OBJECT);
}

VkRTEmbeddedObjectBody::VkRTEmbeddedObjectBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset,
                                               std::uint32_t size)
    : VkRTElementBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_EMBEDDED_OBJECT);
}

VKSTATUS VkRTEmbeddedObjectBody::CopyFrom(VkRTObjectBody* other, std::uint32_t) {
    VKSTATUS status = checkKind(this, other, VKRTTYPE_EMBEDDED_OBJECT);
    // The mode given by the caller is ignored and 2 is passed on.
    return status ? status : VkRTElementBody::CopyFrom(other, 2);
}

// ---- Attachment icons ------------------------------------------------------------

VkRTAttachmentBody::VkRTAttachmentBody() : VkRTEmbeddedObjectBody(std::uint16_t(0xFFA9)) {
    // Replaces the embedded-object type that the base constructor has just set.
    SetType(VKRTTYPE_ATTACHMENT);
    // While this scope lives, the calls report failures as return values, and each one is then
    // thrown explicitly.
    VkThrowModeScope quiet(false);
    if (VKSTATUS s = CreateBeginRecord(0xFFAD)) VkThrowStatus(s);
    if (VKSTATUS s = CreateEndRecord(0xAE)) VkThrowStatus(s);
}

VkRTAttachmentBody::VkRTAttachmentBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset,
                                       std::uint32_t size)
    : VkRTEmbeddedObjectBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_ATTACHMENT);
}

// Builds a complete icon by delegating to the default constructor for the frame, then adding
// names, picture, caption and hotspot end in that order. Each step is skipped once one has failed,
// and the first failure is thrown at the end. Because the delegated constructor has finished by
// then, C++ runs the destructor when this body throws.
VkRTAttachmentBody::VkRTAttachmentBody(const VkString& path, const VkString& attachmentName) : VkRTAttachmentBody() {
    const VkString file = VkExtractFileName(path);
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        VkHotspotRecord record{0xFFA9, sizeof(VkHotspotRecord), 4, 9, 0};
        // The fixed part must be written before WriteNames, which reads it back for its signature
        // and flags.
        status = WriteStructure(230, &record, 0);
        if (!VkIsError(status)) status = WriteNames(attachmentName, file);
        VkGraphic icon;
        if (!VkIsError(status)) status = makeDefaultIcon(&icon);
        if (!VkIsError(status)) status = AddChild(icon);
        VkRTObject caption;
        // For the path "dir/a.txt", with file name "a.txt", the caption reads " - a.txt".
        if (!VkIsError(status)) status = captionRecord(stringOf(" - " + bytesOf(file)), &caption);
        if (!VkIsError(status)) status = AddChild(caption);
        if (!VkIsError(status)) {
            // A status thrown while the hotspot end is built is caught here, so it leaves through
            // the same exit as the other failures.
            try {
                status = AddChild(VkHotspotEnd(std::uint16_t(0xAA)));
            } catch (VKSTATUS thrown) {
                status = thrown;
            }
        }
    }
    // Thrown only after the quiet scope above has ended.
    if (VkIsError(status)) VkThrowStatus(status);
}

// The qualified call names this class's version, since virtual dispatch in a destructor would not
// reach further down anyway. After an explicit Close it only returns VKWARN_NOT_OPEN.
VkRTAttachmentBody::~VkRTAttachmentBody() { VkRTAttachmentBody::Close(); }

VKSTATUS VkRTAttachmentBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    Attachment = VkAttachment();
    return VkRTEmbeddedObjectBody::Close();
}

// Splits the data behind the fixed record into two zero-terminated strings, attachment name first
// and file name second. "ATT1", zero, "a.txt", zero is 11 bytes: the first zero is at 4, and the
// rest up to the next zero is the file name. Either output may be null if the caller does not want
// it.
VKSTATUS VkRTAttachmentBody::ReadNames(VkString* attachmentName, VkString* fileName) {
    VkHotspotRecord record{};
    VKSTATUS status = ReadStructure(230, &record, 0);
    if (VkIsError(status)) return status;
    std::string data(record.DataLength, '\0');
    if (record.DataLength) status = ReadBytes(record.DataLength, data.data(), sizeof record);
    if (VkIsError(status)) return status;
    // With no zero in the data, the whole of it is the attachment name and the file name is empty.
    const std::size_t first = data.find('\0');
    if (attachmentName) *attachmentName = stringOf(data.substr(0, first));
    if (fileName) {
        std::string rest = first == std::string::npos ? std::string() : data.substr(first + 1);
        *fileName = stringOf(rest.substr(0, rest.find('\0')));
    }
    return 0;
}

VKSTATUS VkRTAttachmentBody::WriteNames(const VkString& attachmentName, const VkString& fileName) {
    std::string data = bytesOf(attachmentName);
    data.push_back('\0');
    data += bytesOf(fileName);
    data.push_back('\0');
    // The current record is read so that its signature and flags survive the rewrite; only the two
    // names change.
    VkHotspotRecord record{};
    VKSTATUS status = ReadStructure(230, &record, 0);
    if (!VkIsError(status))
        status = VkRewriteHotspotRecord(this, record.Signature, record.Flags, data.data(), std::uint32_t(data.size()));
    return VkIsError(status) ? status : SetModified(true);
}

VKSTATUS VkRTAttachmentBody::GetAttachmentName(VkString* out) { return ReadNames(out, nullptr); }

// Returns the cached attachment if there is one, and in that case the note argument is not looked
// at. Otherwise the name in the record is looked up in the given note, or in the note of the
// containing rich text when none is given, and the result is cached. VKWARN_NO_MATCH means there
// is no rich text, no note or no such attachment.
VKSTATUS VkRTAttachmentBody::GetAttachment(VkNoteBody* note, VkAttachment* out) {
    if (!out) return VkRaiseStatus(VKERR_NULL_ARGUMENT);
    if (Attachment.IsNull()) {
        if (!note) {
            VkRichText rt;
            VKSTATUS status = GetRichText(&rt);
            if (status == VKWARN_NO_MATCH || (!VkIsError(status) && !noteOf(rt))) return VKWARN_NO_MATCH;
            if (VkIsError(status)) return status;
            note = noteOf(rt);
        }
        VkString name;
        VKSTATUS status = GetAttachmentName(&name);
        if (VkIsError(status)) return status;
        // Asking first turns a missing attachment into a warning, which Delete and CopyNoteObjects
        // accept as nothing to do.
        if (!note->HasAttachment(name)) return VKWARN_NO_MATCH;
        status = note->GetAttachment(name, &Attachment);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    *out = Attachment;
    return 0;
}

// Binds the icon to an attachment and rewrites the names in its record to match. The cached handle
// is replaced first, and the old one is held only as a fallback source for the file name.
VKSTATUS VkRTAttachmentBody::SetAttachment(const VkAttachment& attachment) {
    VkAttachment previous = Attachment;
    Attachment = attachment;
    const VkString name = attachment.GetAttachmentName();
    VkString file = VkExtractFileName(attachment.GetFilePath());
    // An attachment without a path borrows the file name of the one it replaces.
    if (file.GetByteCount() == 0 && !previous.IsNull()) file = VkExtractFileName(previous.GetFilePath());
    VkRTObject first;
    // When the first child is a picture, the file name already in the record is kept and only the
    // attachment name changes. Just the first child is examined, so a picture behind another
    // element does not count.
    if (GetFirstChild(&first) == 0 && first.IsType(VKRTTYPE_GRAPHIC)) {
        VkString kept;
        VKSTATUS status = ReadNames(nullptr, &kept);
        return VkIsError(status) ? status : WriteNames(name, kept);
    }
    return WriteNames(name, file);
}

// Leaves one caption with the given text, or none when the text is empty. The children are
// gathered first and changed afterwards, so the walk never steps from an element that has been
// removed.
VKSTATUS VkRTAttachmentBody::SetCaption(const VkString& text) {
    std::vector<VkRTObject> captions;
    VkRTObject picture, end, child;
    for (VKSTATUS s = GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
        if (child.IsType(VKRTTYPE_GRAPHIC) && picture.IsNull()) picture = child;
        else if (isCaption(child) && (picture.IsNull() || picture.IsBefore(child) || captions.empty()))
            captions.push_back(child);
        else if (child.IsType(VKRTTYPE_HOTSPOT_END)) end = child;
    }
    VKSTATUS status = 0;
    // An index past the end means no old caption is spared, which is the case for empty text and
    // for a new caption put beside the picture or the end.
    std::size_t keep = captions.size();
    if (text.GetByteCount() != 0) {
        // The first caption after the picture (or the first one) takes the text.
        std::size_t chosen = captions.size();
        // The search stops at the first match because its condition requires that nothing has been
        // chosen. Captions that all stand before the picture leave nothing chosen, so the new one
        // goes right after the picture and the old ones are removed.
        for (std::size_t i = 0; i < captions.size() && chosen == captions.size(); ++i)
            if (picture.IsNull() || picture.IsBefore(captions[i])) chosen = i;
        VkRTObject fresh;
        status = captionRecord(text, &fresh);
        if (VkIsError(status)) return status;
        if (chosen < captions.size()) {
            // The old caption marks the position, so the new one goes in before the old one is
            // taken out.
            status = captions[chosen].InsertBefore(fresh);
            if (!VkIsError(status)) status = captions[chosen].RemoveFromContainer();
            // The slot now holds the new record and is the one the removal loop skips.
            captions[chosen] = fresh;
            keep = chosen;
        } else if (!picture.IsNull()) {
            status = picture.InsertAfter(fresh);
        } else if (!end.IsNull()) {
            status = end.InsertBefore(fresh);
        } else {
            // Without a caption, picture or hotspot end there is no place to insert, and nothing
            // has been changed yet.
            return VkRaiseStatus(VKERR_CORRUPT);
        }
        if (VkIsError(status)) return status;
    }
    for (std::size_t i = 0; i < captions.size() && !VkIsError(status); ++i)
        if (i != keep) status = captions[i].RemoveFromContainer();
    return VkIsError(status) ? status : SetModified(true);
}

// Leaves a copy of the given picture as the only one, or no picture at all when it is null.
// Children are collected before anything is changed, as in SetCaption.
VKSTATUS VkRTAttachmentBody::SetIconPicture(const VkGraphic& picture) {
    std::vector<VkRTObject> pictures;
    VkRTObject caption, end, child;
    for (VKSTATUS s = GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
        if (child.IsType(VKRTTYPE_GRAPHIC)) pictures.push_back(child);
        else if (isCaption(child) && caption.IsNull()) caption = child;
        else if (child.IsType(VKRTTYPE_HOTSPOT_END)) end = child;
    }
    VKSTATUS status = 0;
    if (pictures.empty()) {
        // There is nothing to remove or add, so the icon is not marked as modified.
        if (picture.IsNull()) return 0;
        VkGraphic copy;
        // A copy is inserted, before the caption if there is one, else before the hotspot end,
        // else as the last child.
        status = copy.CopyFrom(picture);
        if (!VkIsError(status))
            status = !caption.IsNull() ? caption.InsertBefore(copy)
                     : !end.IsNull()   ? end.InsertBefore(copy)
                                       : AddChild(copy);
    } else {
        // Index of the first old picture to remove: 0 drops them all, 1 spares the one in front.
        std::size_t first = 0;
        if (!picture.IsNull() && picture.GetRTObjectBody() != pictures[0].GetRTObjectBody()) {
            VkGraphic copy;
            status = copy.CopyFrom(picture);
            // The copy takes the place of the first picture, which must still be there as the
            // anchor. It is not in the collected list, so the loop below leaves it alone.
            if (!VkIsError(status)) status = pictures[0].InsertBefore(copy);
        } else if (!picture.IsNull()) {
            first = 1;  // the picture stays
        }
        for (std::size_t i = first; i < pictures.size() && !VkIsError(status); ++i)
            status = pictures[i].RemoveFromContainer();
    }
    return VkIsError(status) ? status : SetModified(true);
}

// Gives an icon copied into another rich text its own attachment in that note and points the icon
// at it. CopyFrom has usually cached the original's attachment, and GetAttachment prefers that
// over a lookup in the source note. An icon with no attachment to copy is left as it is, with
// status 0.
VKSTATUS VkRTAttachmentBody::CopyNoteObjects(VkNoteBody* source, const VkRichText& target) {
    VkAttachment from;
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = source ? GetAttachment(source, &from) : VKWARN_NO_MATCH;
    }
    if (status == VKWARN_NO_MATCH || from.IsNull()) return 0;
    if (VkIsError(status)) return VkRaiseStatus(status);
    VkNoteBody* into = noteOf(target);
    if (!into) return VkRaiseStatus(VKERR_NO_NOTE_FOR_OBJECT);
    VkString name;
    status = GetAttachmentName(&name);
    if (VkIsError(status)) return status;
    // A name the note already has, or another icon of the target carries, is replaced.
    bool taken = into->FindAttachmentBody(name) != nullptr;
    if (!taken) {
        VkRTObject other;
        VKSTATUS s = target.GetContainer().GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_ATTACHMENT, &other);
        while (s == 0 && !taken && !other.IsNull()) {
            VkString otherName;
            auto* icon = dynamic_cast<VkRTAttachmentBody*>(other.GetRTObjectBody());
            // The icon itself may already sit in the target, so it is not counted as a clash with
            // its own name.
            taken = icon && icon != this && icon->GetAttachmentName(&otherName) == 0 &&
                    VkStringCompare(otherName, name, 0) == 0;
            s = target.GetContainer().GetRTContainerBody()->GetNextChildOfType(other, VKRTTYPE_ATTACHMENT, &other);
        }
    }
    if (taken) {
        status = VkMakeUniqueAttachmentName(into, name, &name);
        // A plain warning here means no free name was found, which is reported as an existing
        // item.
        if (status) return VkRaiseStatus(VkIsError(status) ? status : VKERR_ITEM_EXISTS);
    }
    VkAttachment copy;
    status = into->CreateAttachment(from, &name, &copy);
    if (VkIsError(status)) return status;
    // The cached handle still refers to the original. Clearing it makes SetAttachment see no
    // previous attachment, so the original's path is not used as a fallback.
    Attachment = VkAttachment();
    return SetAttachment(copy);
}

VKSTATUS VkRTAttachmentBody::CopyFrom(VkRTObjectBody* other, std::uint32_t) {
    // The base copy is called directly further down, because the embedded-object version checks
    // for VKRTTYPE_EMBEDDED_OBJECT instead of this type.
    VKSTATUS status = checkKind(this, other, VKRTTYPE_ATTACHMENT);
    if (status) return status;
    if (auto* icon = dynamic_cast<VkRTAttachmentBody*>(other)) {
        VkThrowModeScope quiet(false);
        VkAttachment bound;
        // Carries the original's attachment along for CopyNoteObjects. If it cannot be found the
        // copy still goes on, just without a binding.
        if (icon->GetAttachment(nullptr, &bound) == 0) Attachment = bound;
    }
    // Both frame records are let go before the base copy runs, so those of a freshly constructed
    // icon do not carry over.
    BeginRecord.SetBody(nullptr);
    EndRecord.SetBody(nullptr);
    return VkRTElementBody::CopyFrom(other, 2);
}

// Deletes the attachment from the note first and the icon after it, so a failed deletion leaves
// the icon in the text. An icon with no attachment in the note is still removed.
VKSTATUS VkRTAttachmentBody::Delete() {
    VkAttachment attachment;
    VKSTATUS status = GetAttachment(nullptr, &attachment);
    if (VkIsError(status)) return status;
    if (status == 0 && !attachment.IsNull()) {
        VkRichText rt;
        // The note is reached through the containing rich text, so this has to happen before the
        // icon leaves its parent.
        GetRichText(&rt);
        if (VkNoteBody* note = noteOf(rt)) {
            status = note->DeleteAttachment(&attachment, false);
            if (VkIsError(status) && status != VKWARN_NO_MATCH) return status;
        }
    }
    Attachment = VkAttachment();
    status = RemoveFromParent(true);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Closing comes last because it releases the body's state; the object cannot be used as a copy
    // source afterwards.
    Close();
    return 0;
}

// The two empty lists say that the icon has no separate parts. Commit passes the same lists, and
// the two must agree for the size to match what is written.
std::uint32_t VkRTAttachmentBody::GetSize() { return VkRTFramedSize(this, {}, {}); }

VKSTATUS VkRTAttachmentBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    return VkRTCommitFramed(this, {}, {}, offset, sink, nextOffset);
}

// The children are hidden only from lookups by type. SetCaption and SetIconPicture therefore walk
// them with GetFirstChild and GetNextSibling.
VKSTATUS VkRTAttachmentBody::GetFirstChildOfType(std::uint32_t, VkRTObject* out) { return noChild(out); }

VKSTATUS VkRTAttachmentBody::GetLastChildOfType(std::uint32_t, VkRTObject* out) { return noChild(out); }

VkRTAttachment::VkRTAttachment(const VkString& path, const VkString& attachmentName) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    // The name links the icon to its attachment in the note, so an icon without one is refused
    // before a body is created.
    if (attachmentName.GetByteCount() == 0) VkThrowStatus(VKERR_INVALID_PARAMETER);
    SetBody(new VkRTAttachmentBody(path, attachmentName));
}

VkRTAttachment& VkRTAttachment::operator=(const VkRTObject& object) {
    VkRTObject::SetBody(object.GetRTObjectBody());
    // The type is set on the body itself, not on this handle. Assigning an empty object leaves
    // this one empty.
    if (VkRTObjectBody* body = GetRTObjectBody()) body->SetType(VKRTTYPE_ATTACHMENT);
    return *this;
}

// Throws instead of returning null, so the forwarding methods can use the result without a test.
VkRTAttachmentBody* VkRTAttachment::Checked() const {
    VkRTAttachmentBody* body = GetRTAttachmentBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body;
}

VKSTATUS VkRTAttachment::GetAttachmentName(VkString* out) const {
    VKSTATUS status = Checked()->GetAttachmentName(out);
    // Errors are thrown, so a caller that gets a return value sees 0.
    if (VkIsError(status)) VkThrowStatus(status);
    return 0;
}

VKSTATUS VkRTAttachment::GetFilePath(VkString* out) const {
    VkAttachment attachment;
    VKSTATUS status = Checked()->GetAttachment(nullptr, &attachment);
    // Warnings are thrown here too, because without an attachment there is no path to give.
    if (status || attachment.IsNull()) VkThrowStatus(status ? status : VKERR_NOT_INITIALIZED_OBJECT);
    *out = attachment.GetFilePath();
    return 0;
}

VKSTATUS VkRTAttachment::SetAttachment(const VkAttachment& attachment) { return Checked()->SetAttachment(attachment); }

VKSTATUS VkRTAttachment::SetCaption(const VkString& text) { return Checked()->SetCaption(text); }

VKSTATUS VkRTAttachment::SetIconPicture(const VkGraphic& picture) { return Checked()->SetIconPicture(picture); }

// ---- OLE objects -----------------------------------------------------------------

namespace {

// The three names follow this header directly, without terminators; NameLength gives the size of
// each.
struct OLEBegin {  // structure 218
    std::uint16_t Signature;
    std::uint16_t Length;
    // SetNames reads these bytes and writes them back unchanged.
    std::uint8_t Preserved[8];
    std::uint16_t NameLength[3];
};
// The structure size is also used as the offset of the first name, so padding would shift every
// name.
static_assert(sizeof(OLEBegin) == 18);

struct OLEEnd {  // structure 219
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint32_t Reserved;
};
static_assert(sizeof(OLEEnd) == 8);

// A fresh "EXT" name no OLE object of the note has.
VkString newOLEName(VkNoteBody* note) {
    for (;;) {
        char name[16];
        // The remainder is at most 32767, so five digits suffice: 42 gives "EXT00042", 8
        // characters plus the terminator in a buffer of 16. Uniqueness comes from the lookup
        // below, not from the random number.
        std::snprintf(name, sizeof name, "EXT%05u", unsigned(std::rand() % 32768));
        const VkString candidate(name);
        if (!note->HasOLEObject(candidate)) return candidate;
    }
}

}  // namespace

VkRTOLEObjectEnd::VkRTOLEObjectEnd(bool create) {
    // Without the flag the handle stays empty and the library need not be initialized.
    if (!create) return;
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    const OLEEnd record{0xFFA8, sizeof(OLEEnd), 0};
    SetBody(new VkRTOLEObjectEndBody(&record, sizeof record));
}

VkRTOLEObjectBody::VkRTOLEObjectBody() : VkRTElementBody(std::uint16_t(0xFFA7)) {
    SetType(VKRTTYPE_OLE_OBJECT);
    // In this state AddTextRun accepts nothing, so a newly created object takes no runs that way.
    FillState = 3;
    VkThrowModeScope quiet(false);
    if (VKSTATUS s = CreateBeginRecord(0xFFA7)) VkThrowStatus(s);
    if (VKSTATUS s = CreateEndRecord(0xFFA7)) VkThrowStatus(s);
}

VkRTOLEObjectBody::VkRTOLEObjectBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset,
                                     std::uint32_t size)
    : VkRTElementBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_OLE_OBJECT);
}

VkRTOLEObjectBody::~VkRTOLEObjectBody() { VkRTOLEObjectBody::Close(); }

VKSTATUS VkRTOLEObjectBody::Close() {
    // A second call, such as the one from the destructor after an explicit Close, stops here.
    if (Closed) return VKWARN_NOT_OPEN;
    OLEObject = VkOLEObject();
    Source = VkOLEObject();
    Leading.SetBody(nullptr);
    Picture.SetBody(nullptr);
    Trailing.SetBody(nullptr);
    End.SetBody(nullptr);
    return VkRTElementBody::Close();
}

// Reads the three names one after another from behind the header. With lengths 8, 0 and 0 the
// first is read at offset 18 and the others are empty. After a failure the names read so far stay
// in the array.
VKSTATUS VkRTOLEObjectBody::GetNames(VkString names[3]) {
    OLEBegin record{};
    VKSTATUS status = ReadStructure(218, &record, 0);
    if (VkIsError(status)) return status;
    std::uint32_t at = sizeof record;
    for (int i = 0; i < 3; ++i) {
        const std::uint16_t n = record.NameLength[i];
        std::string text(n, '\0');
        if (n && VkIsError(status = ReadBytes(n, text.data(), at))) return status;
        names[i] = stringOf(text);
        at += n;
    }
    return 0;
}

// Replaces the three names and keeps whatever data follows them. With Length 25 and old name
// lengths 3, 0 and 0, the names end at 21 and 4 bytes are kept; a new first name of 8 bytes then
// gives Length 30.
VKSTATUS VkRTOLEObjectBody::SetNames(const VkString names[3]) {
    OLEBegin record{};
    VKSTATUS status = ReadStructure(218, &record, 0);
    if (VkIsError(status)) return status;
    const std::uint32_t old = sizeof record + record.NameLength[0] + record.NameLength[1] + record.NameLength[2];
    // Checked before the subtraction below, which would otherwise wrap around to a huge size.
    if (old > record.Length) return VkRaiseStatus(VKERR_CORRUPT);
    std::string kept(record.Length - old, '\0');
    // The trailing data must be read before anything is written, since longer names would overlay
    // it.
    if (!kept.empty() && VkIsError(status = ReadBytes(std::uint32_t(kept.size()), kept.data(), old))) return status;
    std::string tail;
    for (int i = 0; i < 3; ++i) {
        const std::string text = bytesOf(names[i]);
        if (text.size() > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
        record.NameLength[i] = std::uint16_t(text.size());
        tail += text;
    }
    tail += kept;
    // Each name may fit by itself while the whole record does not, as its length has only 16 bits.
    if (sizeof record + tail.size() > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    record.Length = std::uint16_t(sizeof record + tail.size());
    // The pad byte of an odd record is written as zero.
    if (record.Length & 1) tail.push_back('\0');
    status = WriteStructure(218, &record, 0, record.Length);
    if (!VkIsError(status) && !tail.empty())
        status = WriteBytes(std::uint32_t(tail.size()), tail.data(), sizeof record);
    return VkIsError(status) ? status : SetModified(true);
}

VKSTATUS VkRTOLEObjectBody::GetAttachmentName(VkString* out) {
    VkString names[3];
    VKSTATUS status = GetNames(names);
    // Failures are thrown rather than returned, which is why callers in this class ignore the
    // result.
    if (VkIsError(status)) VkThrowStatus(status);
    *out = names[0];
    return 0;
}

// Resolves the object by the first name in the record and caches it, so later calls need no note.
// Outside a rich text that belongs to a note the answer is VKWARN_NO_MATCH.
VKSTATUS VkRTOLEObjectBody::GetOLEObject(VkOLEObject* out) {
    if (!out) return VkRaiseStatus(VKERR_NULL_ARGUMENT);
    if (OLEObject.IsNull()) {
        VkRichText rt;
        VKSTATUS status = 0;
        {
            VkThrowModeScope quiet(false);
            status = GetRichText(&rt);
        }
        VkNoteBody* note = status == 0 ? noteOf(rt) : nullptr;
        if (!note) return VKWARN_NO_MATCH;
        VkString name;
        GetAttachmentName(&name);
        status = note->GetOLEObject(name, &OLEObject);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    *out = OLEObject;
    return 0;
}

VKSTATUS VkRTOLEObjectBody::SetEndRecord(const VkRTObject& end) {
    End = end;
    return 0;
}

VKSTATUS VkRTOLEObjectBody::SetPicture(const VkRTObject& picture) {
    Picture = picture;
    if (!picture.IsNull()) {
        picture.GetRTObjectBody()->SetIndexValue(1);
        if (auto* tree = dynamic_cast<VkRTBaseContainerBody*>(picture.GetRTObjectBody()))
            tree->SetEndIndexValue(4000000000u);
    }
    // Moves the state forward only. If no run came before the picture, Leading stays empty and the
    // next run becomes Trailing.
    if (FillState < 2) FillState = 2;
    return 0;
}

// Assigns text runs by what has been seen so far. For run, picture, run the state goes 0, 1, 2, 3,
// filling Leading, Picture and Trailing. A second run without a picture in between also becomes
// Trailing. False means both places are settled and the run was not taken.
bool VkRTOLEObjectBody::AddTextRun(const VkRTObject& run) {
    if (FillState == 0) {
        Leading = run;
        FillState = 1;
    } else if (FillState < 3) {
        Trailing = run;
        FillState = 3;
    } else {
        return false;
    }
    return true;
}

VKSTATUS VkRTOLEObjectBody::CopyNoteObjects(VkNoteBody* source, const VkRichText& target) {
    // An object remembered by CopyFrom takes precedence; the source note is searched only without
    // one.
    if (Source.IsNull() && source) {
        VkString name;
        GetAttachmentName(&name);
        if (source->HasOLEObject(name)) {
            VKSTATUS status = source->GetOLEObject(name, &Source);
            if (VkIsError(status)) return status;
        }
    }
    if (Source.IsNull()) return 0;
    VkNoteBody* into = noteOf(target);
    if (!into) return VkRaiseStatus(VKERR_NO_NOTE_FOR_OBJECT);
    // The copy gets a new name even if the old one is free in the target note, and its other two
    // names are emptied.
    const VkString names[3] = {newOLEName(into), VkString(""), VkString("")};
    VKSTATUS status = SetNames(names);
    VkOLEObject copy;
    if (!VkIsError(status)) status = into->CopyOLEObject(Source, target.GetName(), names[0], &copy);
    // Bound only when both the record and the note have been updated.
    if (!VkIsError(status)) OLEObject = copy;
    return status;
}

// Copies the parts one by one as well as the element, and remembers the original's object for a
// later CopyNoteObjects.
VKSTATUS VkRTOLEObjectBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    VKSTATUS status = checkKind(this, other, VKRTTYPE_OLE_OBJECT);
    if (status) return status;
    auto* source = dynamic_cast<VkRTOLEObjectBody*>(other);
    if (source) {
        {
            VkThrowModeScope quiet(false);
            VkOLEObject bound;
            // Kept in Source and not in OLEObject, because it belongs to the original and not to
            // this copy.
            if (source->GetOLEObject(&bound) == 0) Source = bound;
        }
        status = VkRTCopyPart(source->Leading, &Leading);
        if (!VkIsError(status)) status = VkRTCopyPart(source->Picture, &Picture);
        if (!VkIsError(status)) status = VkRTCopyPart(source->Trailing, &Trailing);
        if (!VkIsError(status)) status = VkRTCopyPart(source->End, &End);
        if (VkIsError(status)) return status;
        // The copy then accepts or refuses further text runs exactly as the original would.
        FillState = source->FillState;
    }
    BeginRecord.SetBody(nullptr);
    EndRecord.SetBody(nullptr);
    return VkRTElementBody::CopyFrom(other, mode);
}

// The object leaves the note before the element is deleted, so a failure there keeps the element.
// If no object or note is found, the element is deleted all the same.
VKSTATUS VkRTOLEObjectBody::Delete() {
    VkOLEObject object;
    VKSTATUS status = GetOLEObject(&object);
    if (VkIsError(status)) return status;
    if (status == 0 && !object.IsNull()) {
        VkRichText rt;
        GetRichText(&rt);
        if (VkNoteBody* note = noteOf(rt)) {
            status = note->DeleteOLEObject(&object, false);
            if (VkIsError(status)) return status;
        }
    }
    OLEObject = VkOLEObject();
    return VkRTElementBody::Delete();
}

// These lists must match those in Commit, or the announced size would differ from the written
// parts.
std::uint32_t VkRTOLEObjectBody::GetSize() { return VkRTFramedSize(this, {&Leading, &Picture, &Trailing}, {&End}); }

// Records the reader found inside that belong to no part stay where they were read.
VKSTATUS VkRTOLEObjectBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    return VkRTCommitFramed(this, {&Leading, &Picture, &Trailing}, {&End}, offset, sink, nextOffset);
}

VKSTATUS VkRTOLEObjectBody::GetFirstChildOfType(std::uint32_t, VkRTObject* out) { return noChild(out); }

VKSTATUS VkRTOLEObjectBody::GetLastChildOfType(std::uint32_t, VkRTObject* out) { return noChild(out); }

VKSTATUS VkRTOLEObject::GetAttachmentName(VkString* out) const {
    VkRTOLEObjectBody* body = GetRTOLEObjectBody();
    // Throws for an empty handle, whereas GetOLEObject below returns a raised status.
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetAttachmentName(out);
}

VKSTATUS VkRTOLEObject::GetOLEObject(VkOLEObject* out) const {
    VkRTOLEObjectBody* body = GetRTOLEObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetOLEObject(out);
}

// ---- Builders --------------------------------------------------------------------

VKSTATUS VkRTContainerBody::FindAttachment(const VkString& name, VkRTObject* out) {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkRTObject icon;
    // Searches the icons in this container, not the note's attachments. An icon whose name cannot
    // be read is passed over.
    VKSTATUS status = GetFirstChildOfType(VKRTTYPE_ATTACHMENT, &icon);
    while (status == 0 && !icon.IsNull()) {
        VkString found;
        auto* body = dynamic_cast<VkRTAttachmentBody*>(icon.GetRTObjectBody());
        if (body && body->GetAttachmentName(&found) == 0 && VkStringCompare(found, name, 0) == 0) {
            *out = icon;
            return 0;
        }
        status = GetNextChildOfType(icon, VKRTTYPE_ATTACHMENT, &icon);
    }
    // Without a match the output is cleared, and running out of icons is reported as
    // VKWARN_NO_MATCH.
    out->SetBody(nullptr);
    return VkIsError(status) ? status : VKWARN_NO_MATCH;
}

VKSTATUS VkRTContainerBody::CreateAttachment(const VkRTObject& icon, VkRTCursor* cursor, VkRTObject* out) {
    if (icon.IsNull()) return VkRaiseStatus(VKERR_ATTACH_UNINITIALIZED);
    return InsertObject(icon, true, true, true, cursor, out);
}

VKSTATUS VkRTContainerBody::CreateAttachment(const VkAttachment& attachment, VkRTCursor* cursor, VkRTObject* out) {
    if (attachment.IsNull()) return VkRaiseStatus(VKERR_ATTACH_UNINITIALIZED);
    const VkString name = attachment.GetAttachmentName();
    VkString path = attachment.GetFilePath();
    // The attachment name stands in for a missing path, so the icon's record and caption still
    // have a file name.
    if (path.GetByteCount() == 0) path = name;
    VkRTAttachment icon;
    try {
        icon = VkRTAttachment(path, name);
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    VKSTATUS status = icon.SetAttachment(attachment);
    VkRTObject inserted;
    if (!VkIsError(status)) status = InsertObject(icon, true, true, true, cursor, &inserted);
    if (!VkIsError(status) && out) *out = inserted;
    return status;
}

// Attaches a file to the note and inserts an icon for it. A name taken from the path is altered
// when it is in use, while a name given by the caller is refused. The checks and the icon come
// first, then the note's attachment, and last the insertion, after which the inserted icon is
// bound to the attachment.
VKSTATUS VkRTContainerBody::CreateAttachment(const VkString& path, VkRTCursor* cursor, const VkString& given,
                                             bool compress, VkRTObject* out) {
    VkRichText rt;
    VKSTATUS status = GetRichText(&rt);
    if (VkIsError(status)) return status;
    VkNoteBody* note = status == 0 ? noteOf(rt) : nullptr;
    if (!note) return VkRaiseStatus(VKERR_NO_NOTE_FOR_OBJECT);
    const bool fromPath = given.GetByteCount() == 0;
    VkString name = fromPath ? VkExtractFileName(path) : given;
    VkRTObject existing;
    status = FindAttachment(name, &existing);
    if (VkIsError(status)) return status;
    // The status is still that of FindAttachment, so 0 means an icon in this container already
    // carries the name, even if the note has no such attachment.
    if (note->FindAttachmentBody(name) || status == 0) {
        if (!fromPath) return VkRaiseStatus(VKERR_ITEM_EXISTS);
        status = VkMakeUniqueAttachmentName(note, name, &name);
        if (status) return VkRaiseStatus(VkIsError(status) ? status : VKERR_ITEM_EXISTS);
    }
    VkRTAttachment icon;
    try {
        // Built before the note is touched, so a failure here leaves the note unchanged.
        icon = VkRTAttachment(path, name);
    } catch (VKSTATUS thrown) {
        return VkRaiseStatus(thrown);
    }
    // A file that cannot be read is refused before anything changes.
    std::FILE* file = path.GetTextPtr() ? std::fopen(path.GetTextPtr(), "rb") : nullptr;
    if (!file) return VkRaiseStatus(VKERR_BAD_PATHNAME);
    std::fclose(file);
    VkAttachment attachment;
    status = note->CreateAttachment(path, true, name, compress, &attachment);
    if (VkIsError(status)) return status;
    VkRTObject inserted;
    status = InsertObject(icon, true, true, true, cursor, &inserted);
    // Binding goes through the inserted object, the one now in the text, and not through the icon
    // built above.
    if (!VkIsError(status)) status = VkRTAttachment(inserted).SetAttachment(attachment);
    if (!VkIsError(status) && out) *out = inserted;
    return status;
}
