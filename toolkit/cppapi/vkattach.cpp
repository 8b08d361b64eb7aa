// Item arrays and attachments.

#include "toolkit/cppapi/vkattach.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/vknoteb.h"

namespace {
constexpr const char* kSource = "cppapi/vkattach.cpp";
}  // namespace

// Tests type, block and length before locking, so the object type is read only from a value long
// enough to hold it. The minimum is 38 bytes: two leading bytes plus the 36 of the file object.
bool IsFileObjectValue(std::uint16_t dataType, ZBLOCKID value, std::uint32_t length) {
    if (dataType != ZTYPE_OBJECT || (value.pool == 0 && value.block == 0) || length < VKFILEOBJECT_LENGTH + 2u)
        return false;
    auto* p = static_cast<const std::uint8_t*>(zphBlockLock(value));
    if (!p) return false;
    // The object type follows the two leading bytes, low byte first, and is assembled by hand so
    // that host byte order does not matter.
    std::uint16_t type = static_cast<std::uint16_t>(p[2] | p[3] << 8);
    zphBlockUnlock(value);
    // The top two bits do not take part in the type: 0xC000 still counts as a file, 0x0001 does
    // not.
    return (type & 0x3FFF) == 0;
}

// ---- Item arrays ----------------------------------------------------------------------------

VkItemArrayBody::VkItemArrayBody(VkNoteBody* note, std::uint32_t itemType) : ItemType(itemType), NoteBody(note) {
    VK_ASSERT(note != nullptr, kSource);
    // The handle Note and the raw NoteBody refer to the same note. The methods test NoteBody to
    // see whether the array is open, and Close clears both together.
    Note = note;
    Fill();
}

// The unnamed bool only tells this constructor from the one above. A nonzero ClassID makes Fill
// select by body class and ignore ItemType.
VkItemArrayBody::VkItemArrayBody(VkNoteBody* note, VKCLASSID classID, bool) : ClassID(classID), NoteBody(note) {
    VK_ASSERT(note != nullptr, kSource);
    Note = note;
    Fill();
}

VkItemArrayBody::~VkItemArrayBody() {
    ReleaseItems();
    delete[] Items;
}

// Gives back one reference for each held body and deletes a body when its last one goes. The
// pointer array and Count stay as they are, so Fill can reuse the storage and Close or the
// destructor must free it.
void VkItemArrayBody::ReleaseItems() {
    for (std::uint32_t i = 0; i < Count; ++i) {
        VkItemBody* body = Items[i];
        if (!body) continue;
        // Cleared before the reference is dropped, so a second call finds nothing to release.
        Items[i] = nullptr;
        VK_ASSERT(body->RefCount > 0, kSource);
        if (--body->RefCount == 0) delete body;
    }
}

// Takes a new snapshot of the matching loaded items, replacing the previous one. It sizes the
// array for the largest possible result, collects matches with a reference each, then shrinks it.
// With 10 loaded items and 3 matches, 10 slots are allocated and 3 remain.
VKSTATUS VkItemArrayBody::Fill() {
    if (!NoteBody) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    ReleaseItems();
    VkObjectList& loaded = NoteBody->GetLoadedItems();
    // An upper bound, not the final count. For attachments the note's own attachment count is
    // used, and the loop below stops once that many are taken.
    std::uint32_t room = ClassID == VKCLASSID_ATTACHMENTBODY ? NoteBody->GetAttachmentCount() : loaded.GetCount();
    // An array of the right size is reused; ReleaseItems has already emptied its slots. Otherwise
    // Items and Count are reset before allocating, so a throw leaves a consistent empty array.
    if (room != Count) {
        delete[] Items;
        Items = nullptr;
        Count = 0;
        if (room) {
            // The parentheses fill the slots with null, which ReleaseItems skips, so a partly
            // filled array can be released too.
            Items = new (std::nothrow) VkItemBody*[room]();
            if (!Items) VkThrowStatus(VKERR_NO_MEMORY);
        }
        Count = room;
    }
    if (room == 0) return 0;
    std::uint32_t taken = 0;
    for (auto* o = loaded.GetFirstObject(); o && taken < room; o = loaded.GetNextObject(o)) {
        auto* body = static_cast<VkItemBody*>(o);
        bool take = ClassID
                        ? body->GetClassID() == ClassID
                        : ItemType == VKITEMTYPE_ALL ||
                              ItemType == VkItem::ToItemType(body->GetDataType(), body->GetFlags(), body->GetClassID());
        if (take) {
            Items[taken++] = body;
            // Keeps the body alive while it is in the snapshot; ReleaseItems gives this reference
            // back.
            ++body->RefCount;
        }
    }
    // Count must equal the number of filled slots, because operator[] uses it as its limit. With
    // no match at all, Items becomes null and Count 0.
    if (taken < room) {
        VkItemBody** fewer = nullptr;
        if (taken) {
            fewer = new (std::nothrow) VkItemBody*[taken];
            if (!fewer) VkThrowStatus(VKERR_NO_MEMORY);
            // The references move along with the pointers, so no RefCount changes here.
            std::memcpy(fewer, Items, taken * sizeof *fewer);
        }
        delete[] Items;
        Items = fewer;
        Count = taken;
    }
    return 0;
}

std::uint32_t VkItemArrayBody::GetCount() {
    if (!NoteBody) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT), 0;
    return Count;
}

VkItem VkItemArrayBody::operator[](std::uint32_t index) {
    if (!NoteBody) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // Runs after the open test, so a closed array reports not initialized and not a bad subscript.
    if (index >= Count || !Items) VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
    VkItem item;
    item = Items[index];
    return item;
}

// Closing again is harmless and returns a warning without raising it. Clearing NoteBody is what
// makes later calls to Fill, GetCount and operator[] fail.
VKSTATUS VkItemArrayBody::Close() {
    if (!NoteBody) return VKWARN_NOT_OPEN;
    ReleaseItems();
    delete[] Items;
    Items = nullptr;
    Count = 0;
    NoteBody = nullptr;
    Note = static_cast<VkNoteBody*>(nullptr);
    return 0;
}

// Each forwarding method goes through here, so an empty handle throws even where the body itself
// would only raise a status.
VkItemArrayBody* VkItemArray::Checked() const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return static_cast<VkItemArrayBody*>(Body);
}

VkItem VkItemArray::operator[](std::uint32_t index) const { return (*Checked())[index]; }

// The note argument is not used, since the body was already bound to its note when constructed.
void VkItemArray::Assign(VkNoteBody*, VkItemArrayBody* body) {
    VK_ASSERT(body != nullptr, kSource);
    VkSmartPtr::operator=(body);
}

std::uint32_t VkItemArray::GetCount() const { return Checked()->GetCount(); }

// ---- Attachment body --------------------------------------------------------------------------

VkAttachmentBody::VkAttachmentBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags,
                                   ZBLOCKID value, std::uint32_t size)
    : VkItemBody(note, item, dataType, itemFlags, value, size) {
    VK_ASSERT(dataType == ZTYPE_OBJECT && size >= VKFILEOBJECT_LENGTH + 2u, kSource);
    auto* p = static_cast<const std::uint8_t*>(LockValue());
    // Skips the two leading bytes. zphOdsRead then reads the structure into host form and moves
    // the pointer past it, which leaves it at the file name.
    const void* at = p + 2;
    zphOdsRead(&at, 58, &FileObject, 1);
    // The name length stored in the value is limited to the bytes that follow the structure. A
    // size of 50 leaves 50 - 2 - 36 = 12, so a stored length of 20 is read as 12.
    std::uint32_t n = std::min<std::uint32_t>(FileObject.FileNameLength, size - 2 - VKFILEOBJECT_LENGTH);
    if (n) AttachmentName = VkString::FromGMBCS(static_cast<const char*>(at), n);
    UnlockValue(false);
    VK_ASSERT((FileObject.ObjectType & 0x3FFF) == 0, kSource);
}

VkAttachmentBody::~VkAttachmentBody() = default;

VKSTATUS VkAttachmentBody::Close() {
    // The strings are dropped before the base class closes the item; afterwards the getters throw
    // through RequireOpen and never hand out the emptied values.
    if (!AttachmentName.IsNull()) AttachmentName = VkString();
    if (!FilePath.IsNull()) FilePath = VkString();
    return VkItemBody::Close();
}

void VkAttachmentBody::RequireOpen() const {
    if (!IsOpen()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
}

// Finds the handle through the owning note on each call and keeps no copy. The read and write
// methods test IsOpen before they come here.
ZDBHANDLE VkAttachmentBody::DatabaseHandle() const {
    auto* note = static_cast<VkNoteBody*>(Note.GetBody());
    VK_ASSERT(note && note->GetDatabaseBody(), kSource);
    return note->GetDatabaseBody()->GetDatabaseHandle(true);
}

VkString VkAttachmentBody::GetAttachmentName() const {
    RequireOpen();
    return AttachmentName;
}

VkString VkAttachmentBody::GetFilePath() const {
    RequireOpen();
    return FilePath;
}

std::uint32_t VkAttachmentBody::GetFileSize() const {
    RequireOpen();
    return FileObject.FileSize;
}

VkDatetime VkAttachmentBody::GetModified() const {
    RequireOpen();
    return VkDatetime(FileObject.Modified);
}

VkDatetime VkAttachmentBody::GetCreated() const {
    RequireOpen();
    return VkDatetime(FileObject.Created);
}

bool VkAttachmentBody::IsInDocument() const {
    RequireOpen();
    return (FileObject.Flags & VKFILEFLAG_IN_DOCUMENT) != 0;
}

// The transfer methods raise and return a status where the getters throw. The buffer handle is set
// to 0 before the read, though a call on a closed attachment returns earlier and leaves it
// untouched.
VKSTATUS VkAttachmentBody::ReadObject(std::uint32_t offset, std::uint32_t length, ZMEMHANDLE* buffer) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    *buffer = 0;
    if (ZSTATUS s = zphObjectRead(DatabaseHandle(), FileObject.ObjectID, offset, length, buffer))
        return VkRaiseStatus(s);
    return 0;
}

VKSTATUS VkAttachmentBody::WriteObject(std::uint32_t offset, std::uint32_t length, ZMEMHANDLE buffer) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (ZSTATUS s = zphObjectWrite(DatabaseHandle(), FileObject.ObjectID, buffer, offset, length))
        return VkRaiseStatus(s);
    return 0;
}

// zphObjectWrite takes a memory handle, not a pointer, so the bytes are copied into a temporary
// block first. The source stays with the caller.
VKSTATUS VkAttachmentBody::WriteBytes(std::uint32_t offset, std::uint32_t length, const void* source) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    ZMEMHANDLE h = 0;
    if (ZSTATUS s = zphMemAlloc(0, length, &h)) return VkRaiseStatus(s);
    // With a length of 0 the copy is skipped, so source is not touched and may be null.
    if (length) std::memcpy(zphMemLock(h), source, length);
    zphMemUnlock(h);
    // The status is held until the block has been freed, so the block is released on success and
    // failure alike.
    ZSTATUS s = zphObjectWrite(DatabaseHandle(), FileObject.ObjectID, h, offset, length);
    zphMemFree(h);
    return s ? VkRaiseStatus(s) : 0;
}

VKSTATUS VkAttachmentBody::Detach(const VkString& path) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (path.IsNull()) return VkRaiseStatus(VKERR_NULL_STRING);
    if (ZSTATUS s = zphItemExtractFile(NoteHandle(), ItemBlockID, path.GetTextPtr())) return VkRaiseStatus(s);
    return 0;
}

// ---- Attachment handle --------------------------------------------------------------------------

VkAttachment::VkAttachment(const VkItem& item) {
    VkItemBody* body = item.GetItemBody();
    VKCLASSID cls = item.GetClassID();
    // A plain item handle is accepted as well as an attachment handle, but an attached body must
    // be an attachment body, because GetAttachmentBody casts without checking. A handle with no
    // body passes and stays empty.
    if ((cls != VKCLASSID_ATTACHMENT && cls != VKCLASSID_ITEM) ||
        (body && body->GetClassID() != VKCLASSID_ATTACHMENTBODY))
        VkThrowStatus(VKERR_WRONG_ITEM_TYPE);
    VkItem::operator=(body);
}

VkAttachment::~VkAttachment() = default;

// Shared by the getters: both an empty handle and a closed body end in the same exception.
VkAttachmentBody* VkAttachment::Open() const {
    VkAttachmentBody* body = GetAttachmentBody();
    if (!body || !body->IsOpen()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body;
}

VkString VkAttachment::GetAttachmentName() const { return Open()->GetAttachmentName(); }
VkString VkAttachment::GetFilePath() const { return Open()->GetFilePath(); }
std::uint32_t VkAttachment::GetFileSize() const { return Open()->GetFileSize(); }
VkDatetime VkAttachment::GetModified() const { return Open()->GetModified(); }
bool VkAttachment::IsInDocument() const { return Open()->IsInDocument(); }

VKSTATUS VkAttachment::Detach(const VkString& path) const {
    VkAttachmentBody* body = GetAttachmentBody();
    // Only the empty handle is handled here; the body makes its own test for being closed and for
    // a null path.
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->Detach(path);
}

VKSTATUS VkAttachment::DetachToDirectory(const VkString& directory, VkString* written) const {
    VkAttachmentBody* body = GetAttachmentBody();
    // The open state is tested here as well, because GetAttachmentName below would throw on a
    // closed body while this method reports by status.
    if (!body || !body->IsOpen()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (directory.IsNull()) return VkRaiseStatus(VKERR_NULL_STRING);
    VkString name = VkExtractFileName(body->GetAttachmentName());
    // A name of "." or ".." would refer to the folder itself or its parent, so both are refused,
    // as is a name with nothing left after extraction.
    if (name.IsNull() || std::strcmp(name.GetTextPtr(), ".") == 0 || std::strcmp(name.GetTextPtr(), "..") == 0)
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkString path = directory;
    path.Append(VkString("/"));
    // With directory /tmp/out and a stored name of a/b.txt, only the last component is appended,
    // giving /tmp/out/b.txt.
    path.Append(name);
    // The body has already raised its error, so the status is passed on without raising it twice.
    // written is assigned only after success.
    if (VKSTATUS s = body->Detach(path)) return s;
    if (written) *written = path;
    return 0;
}
