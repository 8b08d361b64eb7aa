// Note body: attachments (made from a file, copied from another note, made empty for
// bytes written later), looked up by name, listed and deleted.

#include <algorithm>
#include <cstring>
#include <string>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vknoteb.h"

namespace {

// Manages a note's attachments, each a $FILE item whose value holds a file object record, the file
// name and the ID of a database object with the bytes. Attachments come from a file, from another
// note's attachment, or as an allocated object still to be filled; the item is then found or
// created in the note and wrapped in a body. Lookups by name, and deletion by name, rest on
// FindAttachmentBody, which scans the loaded items. All operations need an open NoteHandle. The
// last part stores designer version and language as text items of design notes.
constexpr VKSTATUS VKERR_CANNOT_CREATE_ATTACHMENT = 0xC00000CDu;
constexpr char kFileItem[] = "$FILE";
// Counts the characters of kFileItem without its terminating zero, so the two must change
// together.
constexpr std::uint16_t kFileItemLength = 5;
constexpr std::uint32_t kChunk = 0xFFFF;

bool emptyName(const VkString& name) { return name.IsNull() || name.GetByteCount() == 0; }

// Memory blocks freed at the end of their scope unless handed on.
struct Block {
    ZMEMHANDLE h = 0;
    ~Block() {
        if (h) zphMemFree(h);
    }
};

}  // namespace

// Only the file name part of the argument is compared, so a full path finds its attachment too.
// The result is null for an empty name as well as for no match, and the body stays owned by the
// note.
VkAttachmentBody* VkNoteBody::FindAttachmentBody(const VkString& name) {
    VK_ASSERT(NoteHandle != 0, "NoteHandle");
    if (AttachmentCount == 0) return nullptr;
    VkString wanted = VkExtractFileName(name);
    if (emptyName(wanted)) return nullptr;
    std::uint32_t seen = 0;
    // The scan ends once AttachmentCount attachments were seen, which spares the remaining items.
    // With a count of 2 it stops after the second attachment, so a count that is too low would
    // hide later ones.
    for (auto* o = LoadedItems.GetFirstObject(); o && seen < AttachmentCount; o = LoadedItems.GetNextObject(o)) {
        auto* body = static_cast<VkItemBody*>(o);
        // LoadedItems mixes all kinds of items; the class test is what permits the downcast below.
        if (body->GetClassID() != VKCLASSID_ATTACHMENTBODY) continue;
        ++seen;
        auto* attachment = static_cast<VkAttachmentBody*>(body);
        if (VkStringCompare(attachment->GetAttachmentName(), wanted, 0) == 0) return attachment;
    }
    return nullptr;
}

std::uint16_t VkNoteBody::GetPrivileges() {
    VK_ASSERT(NoteHandle != 0, "NoteHandle");
    std::uint16_t privileges = 0;
    zphNoteGetHeader(NoteHandle, ZNOTE_FIELD_PRIVILEGES, &privileges);
    return privileges;
}

bool VkNoteBody::HasAttachment(const VkString& name) {
    if (!NoteHandle) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    if (name.IsNull()) VkThrowStatus(VKERR_NULL_STRING);
    return FindAttachmentBody(name) != nullptr;
}

bool VkNoteBody::HasAttachments() {
    if (!NoteHandle) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    return AttachmentCount > 0;
}

VKSTATUS VkNoteBody::GetAttachment(const VkString& name, VkAttachment* out) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (name.IsNull()) return VkRaiseStatus(VKERR_NULL_STRING);
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkAttachmentBody* body = FindAttachmentBody(name);
    if (!body) return VkRaiseStatus(VKERR_NO_MATCH);
    out->Assign(this, body);
    return 0;
}

VKSTATUS VkNoteBody::GetAttachments(VkAttachmentArray* out) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    auto* array = new VkItemArrayBody(this, VKCLASSID_ATTACHMENTBODY, true);
    VKSTATUS s = 0;
    {
        // With throwing switched off, a failed AddObject comes back as a status, and the array can
        // be deleted before the error is raised.
        VkThrowModeScope quiet(false);
        s = ItemArrays.AddObject(array);
    }
    if (s) {
        delete array;
        return VkRaiseStatus(s);
    }
    out->Assign(this, array);
    // An attachment-free note still gives the caller a bound, empty array; the warning is returned
    // directly and not raised as an error.
    return AttachmentCount > 0 ? 0 : VKWARN_NO_MATCH;
}

// Attaches a file from disk. An empty name falls back to the path, and only the file name part is
// stored. The name must not be in use in this note, which is checked before the C interface
// changes anything.
VKSTATUS VkNoteBody::CreateAttachment(const VkString& path, bool inDocument, const VkString& name, bool compress,
                                      VkAttachment* out) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (emptyName(path)) return VkRaiseStatus(VKERR_NULL_STRING);
    VkString attachmentName = VkExtractFileName(emptyName(name) ? path : name);
    if (emptyName(attachmentName)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (FindAttachmentBody(attachmentName)) return VkRaiseStatus(VKERR_ITEM_EXISTS);
    std::uint16_t flags =
        static_cast<std::uint16_t>((inDocument ? ZATTACH_IN_DOCUMENT : 0) | (compress ? ZATTACH_COMPRESS : 0));
    // Only the low 16 bits of the C status are reported, so 0x00010203 would be raised as 0x0203.
    if (ZSTATUS s = zphItemAttachFile(NoteHandle, kFileItem, kFileItemLength, path.GetTextPtr(),
                                      attachmentName.GetTextPtr(), flags))
        return VkRaiseStatus(s & 0xFFFF);
    ZBLOCKID item{}, value{};
    std::uint16_t type = 0, itemFlags = 0;
    std::uint32_t length = 0;
    // The attach call returns no block IDs, so the new item is fetched as the last $FILE item.
    // This must happen before another $FILE item is added.
    if (VKSTATUS s = FindLastItem(kFileItem, kFileItemLength, &item, &value, &type, &length)) return VkRaiseStatus(s);
    // FindLastItem gives type, value and length but not the item flags, which the body needs as
    // well.
    zphItemQuery(NoteHandle, item, nullptr, 0, nullptr, &itemFlags, nullptr, nullptr, nullptr);
    auto* body = new VkAttachmentBody(this, item, type, itemFlags, value, length);
    if (VKSTATUS s = AddItemBody(body)) return s;
    body->SetFilePath(path);
    if (out) out->Assign(this, body);
    Modified = true;
    return 0;
}

// Copies the object's bytes into a new object of this note's database, then builds an item value
// that names the new object. A null name pointer keeps the source's name; a given name must have a
// file name part.
VKSTATUS VkNoteBody::CreateAttachment(const VkAttachment& source, const VkString* name, VkAttachment* out) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    VkAttachmentBody* from = source.GetAttachmentBody();
    VkString attachmentName;
    if (name) {
        attachmentName = VkExtractFileName(*name);
        if (emptyName(attachmentName)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    } else if (from) {
        attachmentName = from->GetAttachmentName();
    }
    if (FindAttachmentBody(attachmentName)) return VkRaiseStatus(VKERR_ITEM_EXISTS);
    auto* fromNote = from ? static_cast<VkNoteBody*>(from->GetNote().GetBody()) : nullptr;
    VkDatabaseBody* fromDatabase = fromNote ? fromNote->GetDatabaseBody() : nullptr;
    // This also catches a source handle without a body: it left the name empty, so the duplicate
    // check found nothing, and both source pointers are null here.
    if (!fromDatabase) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (!fromDatabase->IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    VkDatabaseBody* toDatabase = GetDatabaseBody();
    if (!toDatabase) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (!toDatabase->IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);

    ZDBHANDLE src = fromDatabase->GetDatabaseHandle(true), dst = toDatabase->GetDatabaseHandle(true);
    const VkFileObject& object = from->GetFileObject();
    std::uint32_t newObject = 0;
    // True while the new object has no item referring to it, which is when the handlers below must
    // free it.
    bool allocated = false;
    Block chunk, built;
    try {
        // Makes the calls in this block throw, so that one pair of handlers does the clean-up. The
        // scope ends before a handler runs.
        VkThrowModeScope throwing(true);
        std::uint32_t size = 0;
        std::uint16_t cls = 0, privileges = 0;
        if (ZSTATUS s = zphObjectGetInfo(src, object.ObjectID, &size, &cls, &privileges)) VkThrowStatus(s);
        if (ZSTATUS s = zphObjectAlloc(dst, size, cls, privileges, &newObject)) VkThrowStatus(s);
        allocated = true;
        // The bytes go across in pieces of at most 65,535 bytes.
        std::uint32_t piece = std::min(size, kChunk);
        // An object of 150,000 bytes goes in pieces of 65,535, 65,535 and 18,930 bytes. An empty
        // object skips the loop, and its piece size of 0 is never used.
        for (std::uint32_t done = 0; done < size;) {
            // Declared inside the loop so that each pass frees the block it read.
            Block read;
            std::uint32_t n = std::min(piece, size - done);
            if (ZSTATUS s = zphObjectRead(src, object.ObjectID, done, n, &read.h)) VkThrowStatus(s);
            if (ZSTATUS s = zphObjectWrite(dst, newObject, read.h, done, n)) VkThrowStatus(s);
            done += n;
        }
        std::uint32_t valueSize = from->GetValueSize();
        std::uint32_t oldName = object.FileNameLength, newName = attachmentName.GetByteCount();
        // The value consists of 2 leading bytes, the file object record, the name and a possible
        // tail. The check keeps the unsigned subtraction for the tail from wrapping around.
        VK_ASSERT(valueSize >= 2u + VKFILEOBJECT_LENGTH + oldName, "bytes_to_move >= 0");
        std::uint32_t after = valueSize - oldName - VKFILEOBJECT_LENGTH - 2;
        // Only the name changes the size: a value of 100 bytes whose name grows from 8 to 12 bytes
        // needs 104.
        std::uint32_t total = valueSize + newName - oldName;
        if (total > 65535) VkThrowStatus(VKERR_STRING_TOO_LONG);
        const auto* old = static_cast<const std::uint8_t*>(from->LockValue());
        if (!old || zphMemAlloc(0x4000, total, &built.h) != 0) {
            from->UnlockValue(false);
            VkThrowStatus(VKERR_NO_MEMORY);
        }
        auto* p = static_cast<std::uint8_t*>(zphMemLock(built.h));
        std::memcpy(p, old, 2);
        // Size, times, attributes and host type are kept from the source; only the name length and
        // the object ID are replaced. The limit on the total also makes the name length fit its 16
        // bits.
        VkFileObject copy = object;
        copy.FileNameLength = static_cast<std::uint16_t>(newName);
        copy.ObjectID = newObject;
        // The write call gets the address of this pointer and may move it, so p stays at the start
        // of the block for the offsets below.
        void* at = p + 2;
        zphOdsWrite(&at, 58, &copy, 1);
        std::memcpy(p + 2 + VKFILEOBJECT_LENGTH, attachmentName.GetTextPtr(), newName);
        // The tail is read behind the old name and written behind the new one, so a name of
        // another length does not damage it.
        std::memcpy(p + 2 + VKFILEOBJECT_LENGTH + newName, old + 2 + VKFILEOBJECT_LENGTH + oldName, after);
        from->UnlockValue(false);
        zphMemUnlock(built.h);
        ZBLOCKID item{};
        if (ZSTATUS s = AppendItemValueBlock(NoteHandle, from->GetFlags(), kFileItem, kFileItemLength,
                                             ZBLOCKID{built.h, 0}, total, &item))
            VkThrowStatus(s & 0xFFFF);
        built.h = 0;  // the note's now
        // The item now refers to the object. Freeing it on a later failure would leave that item
        // pointing at nothing.
        allocated = false;
        ZBLOCKID value{};
        std::uint16_t type = 0;
        std::uint32_t length = 0;
        if (VKSTATUS s = FindLastItem(kFileItem, kFileItemLength, &item, &value, &type, &length)) VkThrowStatus(s);
        VkItemBody* body = NewItemBody(item, type, from->GetFlags(), value, length);
        if (out) out->Assign(this, body);
        Modified = true;
        // An item that carries the sign flag makes the whole note count as signed, as its source
        // item did.
        if (from->GetFlags() & ZITEM_SIGN) Signed = true;
    } catch (VKSTATUS s) {
        // No item refers to the object yet, so nothing else would release it. The value block is
        // released by its Block when the function returns.
        if (allocated) zphObjectFree(dst, newObject);
        return VkRaiseStatus(s);
    } catch (...) {
        if (allocated) zphObjectFree(dst, newObject);
        return VkRaiseStatus(VKERR_CANNOT_CREATE_ATTACHMENT);
    }
    return 0;
}

// Reserves an object of the given size and adds the item for it; the contents are left to be
// written later. The stored name comes from attachmentName, or from name when that is empty.
VKSTATUS VkNoteBody::CreateAttachmentObject(const VkString& name, std::uint32_t size, std::uint16_t hostType,
                                            VkAttachment* out, const VkString& attachmentName, bool flagged,
                                            bool readOnly, bool isPrivate, std::uint16_t objectClass,
                                            std::uint16_t privileges) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (emptyName(name)) return VkRaiseStatus(VKERR_NULL_STRING);
    VkString stored = VkExtractFileName(emptyName(attachmentName) ? name : attachmentName);
    if (emptyName(stored)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    ZDBHANDLE db = DatabaseHandle();
    std::uint32_t id = 0;
    // The object must come first, because its ID is part of the item value.
    if (ZSTATUS s = zphObjectAlloc(db, size, objectClass, privileges, &id)) return VkRaiseStatus(s);
    // The file object and its name, padded to an even length.
    VkFileObject object;
    object.ObjectID = id;
    object.HostType = hostType;
    object.FileAttributes =
        static_cast<std::uint16_t>((readOnly ? VKFILE_READONLY : 0) | (isPrivate ? VKFILE_PRIVATE : 0));
    object.Flags = flagged ? VKFILEFLAG_IN_DOCUMENT : 0;
    object.FileSize = size;
    VkTamselSession* session = GetSession();
    ZTIME now{};
    // Without a session there is no current time, and both times stay zero.
    if (session) {
        VkDatetime current = session->GetCurrentDatetime();
        now = *current.GetTIMEDATE();
    }
    object.Created = object.Modified = now;
    object.FileNameLength = static_cast<std::uint16_t>(stored.GetByteCount());
    // The value starts directly with the file object record, since CreateItem receives the data
    // type as a separate argument.
    std::string value(VKFILEOBJECT_LENGTH, '\0');
    void* at = &value[0];
    zphOdsWrite(&at, 58, &object, 1);
    value.append(stored.GetTextPtr(), stored.GetByteCount());
    // FileNameLength was set before this, so the padding byte is not counted as part of the name.
    // A value of 61 bytes becomes 62.
    if (value.size() % 2) value += '\0';
    VkItem item;
    // Appending matters because all attachments share the item name $FILE; replacing would affect
    // the others. The local item stands in when the caller wants no handle.
    VKSTATUS s = CreateItem(VkString(kFileItem), ZTYPE_OBJECT, value.data(), static_cast<std::uint32_t>(value.size()),
                            ZITEM_SIGN | ZITEM_SEAL | ZITEM_SUMMARY, kAppend, out ? out : &item);
    if (s) {
        // Without its item the object would be unreachable, so it is given back.
        zphObjectFree(db, id);
        return VkRaiseStatus(s);
    }
    return 0;
}

VKSTATUS VkNoteBody::DeleteAttachment(const VkString& name, bool removeReferences) {
    VkAttachment attachment;
    // GetAttachment has already checked the note and the name and raised any error, so its status
    // is passed on unchanged.
    if (VKSTATUS s = GetAttachment(name, &attachment)) return s;
    return DeleteAttachment(&attachment, removeReferences);
}

VKSTATUS VkNoteBody::DeleteAttachment(VkAttachment* attachment, bool removeReferences) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (!attachment) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkAttachmentBody* body = attachment->GetAttachmentBody();
    if (!body) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    // The handle may hold an item body of another class, which must not be deleted as an
    // attachment.
    if (body->GetClassID() != VKCLASSID_ATTACHMENTBODY) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Rich text keeps no attachment references of its own yet, so there are none to drop.
    (void)removeReferences;
    return DeleteItemBody(attachment);
}

// ---- Design version and language ----------------------------------------------------------------

namespace {

// The position is the version code: code 0 is "5", code 3 is "8" and code 5 is "A".
constexpr const char* kVersions[] = {"5", "6", "7", "8", "9", "A"};
// Serves both as the code for no version and as the length of kVersions, so a new entry in the
// table must raise it too.
constexpr std::uint32_t kNoVersion = 6;

// One matching class bit is enough; both setters below refuse such notes with
// VKERR_WRONG_SITUATION.
bool documentLike(std::uint16_t noteClass) { return (noteClass & (ZNOTE_CLASS_DOCUMENT | 0x0002 | 0x0100)) != 0; }

}  // namespace

// Converts in the direction toText selects, and needs both pointers either way. Code 3 gives "8"
// and back; a code of 6 or more gives a null string, and an unknown text gives 6 without an error.
VKSTATUS VkNoteBody::DesignerVersionText(std::uint32_t* code, VkString* text, bool toText) {
    if (!code || !text) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (toText) {
        *text = *code < kNoVersion ? VkString(kVersions[*code]) : VkString();
        return 0;
    }
    *code = kNoVersion;
    for (std::uint32_t i = 0; i < kNoVersion; ++i)
        if (VkStringCompare(*text, VkString(kVersions[i]), 0) == 0) {
            *code = i;
            break;
        }
    return 0;
}

VKSTATUS VkNoteBody::SetDesignerVersion(std::uint32_t code) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (documentLike(NoteClass)) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    VkString name("$DesignerVersion");
    // No version is expressed by the absence of the item, so this code deletes it instead of
    // storing a text.
    if (code == kNoVersion) return DeleteItem(name, true);
    VkString text;
    DesignerVersionText(&code, &text, true);
    return CreateItem(name, ZTYPE_TEXT, text.IsNull() ? "" : text.GetTextPtr(), text.IsNull() ? 0 : text.GetByteCount(),
                      ZITEM_SUMMARY, kReplace, nullptr);
}

VKSTATUS VkNoteBody::SetLanguage(const VkString& language) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (documentLike(NoteClass)) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    VkString name("$LANGUAGE");
    // A null or empty language removes the item; any other value replaces the one stored before.
    if (emptyName(language)) return DeleteItem(name, true);
    return CreateItem(name, ZTYPE_TEXT, language.GetTextPtr(), language.GetByteCount(), ZITEM_SUMMARY, kReplace,
                      nullptr);
}
