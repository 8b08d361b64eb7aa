// OLE objects of a note: the description item read and written back, unique object
// names, the compound file on the paged byte array, copies; and the note body's OLE
// operations.

#include "toolkit/cppapi/vkole.h"

#include <cstring>
#include <string>

#include "toolkit/cppapi/vknoteb.h"

namespace {

// Keeps each OLE object as a composite item, made of a fixed record and four texts, with its data
// in an attachment named by the storage name. The body's constructor parses the item and Save
// writes the same layout back. OpenStorage builds on GetLockBytes and hands out a storage that
// owns the byte array's reference. The note body finds objects by storage name among its loaded
// items. Its copy operation creates the item, then copies the description and then the data, and
// removes the new item if either copy fails.
constexpr const char* kSource = "cppapi/vkole.cpp";
// Length of the record without the type word before it, so the texts start at byte 50 of the
// value.
constexpr std::uint16_t kInfoLength = 48;
constexpr std::uint16_t kInfoType = 379;

}  // namespace

// The length is tested before the block is locked, so the signature bytes are known to lie inside
// the value. A null block or a failed lock counts as no OLE object.
bool IsOLEObjectValue(std::uint16_t dataType, ZBLOCKID value, std::uint32_t length) {
    if (dataType != ZTYPE_COMPOSITE || (value.pool == 0 && value.block == 0) || length < kInfoLength + 2u) return false;
    auto* p = static_cast<const std::uint8_t*>(zphBlockLock(value));
    if (!p) return false;
    // The signature is put together low byte first, which does not depend on the host's byte order
    // or alignment.
    const auto signature = static_cast<std::uint16_t>(p[2] | p[3] << 8);
    zphBlockUnlock(value);
    return signature == VKOLEINFO_SIGNATURE;
}

// Taking the array by reference lets the compiler refuse a buffer of any other size.
void VkWriteEmptyOLEDescription(std::uint8_t (&record)[sizeof(VkOLEObjectInfo)]) {
    VkOLEObjectInfo info;
    info.Signature = VKOLEINFO_SIGNATURE;
    info.Length = kInfoLength;
    void* at = record;
    zphOdsWrite(&at, kInfoType, &info, 1);
}

VkOLEStorage::~VkOLEStorage() {
    // The compound file works on the byte array, so it must be closed before the array's reference
    // is dropped.
    Root.reset();
    if (Bytes) Bytes->Release();
}

// ---- Body ---------------------------------------------------------------------------------------

VkOLEObjectBody::VkOLEObjectBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags,
                                 ZBLOCKID value, std::uint32_t size)
    : VkItemBody(note, item, dataType, itemFlags, value, size) {
    if (dataType == ZTYPE_COMPOSITE && size < kInfoLength + 2u) VkThrowStatus(VKERR_OLE_INVALID);
    if (VKSTATUS s = ReadODS(2, kInfoType, &Info)) VkThrowStatus(s);
    std::uint32_t at = 2u + kInfoLength;
    // This is the order of the texts in the value, and Save has the same table; change both
    // together. Lengths of 5, 3, 0 and 0 put the first text at byte 50 and the second at byte 55.
    VkString* texts[] = {&StorageName, &ObjectName, &FieldName, &FourthText};
    std::uint16_t lengths[] = {Info.StorageNameLength, Info.ObjectNameLength, Info.FieldNameLength,
                               Info.FourthTextLength};
    std::string buffer;
    for (int i = 0; i < 4; ++i) {
        // An absent text leaves its string untouched instead of making it empty; IsInField depends
        // on a null field name.
        if (!lengths[i]) continue;
        // Texts that run past the value make the object invalid, not a read past it.
        if (at + lengths[i] > size) VkThrowStatus(VKERR_OLE_INVALID);
        buffer.resize(lengths[i]);
        if (VKSTATUS s = GetValueBytes(at, lengths[i], buffer.data())) VkThrowStatus(s);
        *texts[i] = VkString::FromGMBCS(buffer.data(), lengths[i]);
        at += lengths[i];
    }
}

VkOLEObjectBody::~VkOLEObjectBody() = default;

VkNoteBody* VkOLEObjectBody::NoteBodyOf() const { return static_cast<VkNoteBody*>(Note.GetBody()); }

// Compares object names, not storage names, with the other loaded OLE objects of the note. The
// caller's string changes only when a free name is found.
VKSTATUS VkOLEObjectBody::MakeUniqueName(VkString* name) {
    VkNoteBody* note = NoteBodyOf();
    if (!HasNote() || !note) return VkRaiseStatus(VKERR_ITEM_NOT_IN_NOTE);
    VkString candidate = *name;
    for (std::uint32_t counter = 0;; ++counter) {
        bool clash = false;
        VkObjectList& loaded = note->GetLoadedItems();
        for (auto* o = loaded.GetFirstObject(); o && !clash; o = loaded.GetNextObject(o)) {
            auto* body = static_cast<VkItemBody*>(o);
            if (body != this && body->GetClassID() == VKCLASSID_OLEOBJECTBODY &&
                VkStringCompare(static_cast<VkOLEObjectBody*>(body)->ObjectName, candidate, 0) == 0)
                clash = true;
        }
        if (!clash) break;
        // The number is added to the name as given, not to the last candidate: "Obj" is followed
        // by "Obj0" and then "Obj1". Each new candidate is checked against the whole list again.
        candidate = *name;
        candidate.Append(VkString(static_cast<unsigned long>(counter)));
    }
    *name = candidate;
    // Tells Save that the name is settled, so that it does not search again.
    NameChecked = true;
    return 0;
}

VKSTATUS VkOLEObjectBody::Save(const char*) {
    // An unmodified object succeeds here even when it belongs to no note.
    if (!IsModified()) return 0;
    if (!HasNote()) return VkRaiseStatus(VKERR_ITEM_NOT_IN_NOTE);
    if (!NameChecked)
        if (VKSTATUS s = MakeUniqueName(&ObjectName)) return s;
    const VkString* texts[] = {&StorageName, &ObjectName, &FieldName, &FourthText};
    std::uint32_t lengths[4];
    std::uint32_t sum = 0;
    for (int i = 0; i < 4; ++i) {
        lengths[i] = texts[i]->IsNull() ? 0 : texts[i]->GetByteCount();
        sum += lengths[i];
    }
    std::uint32_t raw = kInfoLength + sum;
    // The value is padded to an even length: texts of 9 bytes give 57, stored as 58. No text
    // length counts the pad byte, so the constructor does not read it.
    std::uint32_t length = raw + (raw % 2);
    // The limit includes the type word, and it also ensures that the 16-bit casts below lose
    // nothing.
    if (length + 2 > 65535) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    Info.StorageNameLength = static_cast<std::uint16_t>(lengths[0]);
    Info.ObjectNameLength = static_cast<std::uint16_t>(lengths[1]);
    Info.FieldNameLength = static_cast<std::uint16_t>(lengths[2]);
    Info.FourthTextLength = static_cast<std::uint16_t>(lengths[3]);
    Info.Length = static_cast<std::uint16_t>(length);
    ZMEMHANDLE h = 0;
    if (ZSTATUS s = zphMemAlloc(0xC000, length + 2, &h)) return VkRaiseStatus(s);
    auto* p = static_cast<std::uint8_t*>(zphMemLock(h));
    p[0] = ZTYPE_COMPOSITE;
    p[1] = 0;
    void* at = p + 2;
    zphOdsWrite(&at, kInfoType, &Info, 1);
    std::uint8_t* out = p + 2 + kInfoLength;
    for (int i = 0; i < 4; ++i) {
        if (lengths[i]) std::memcpy(out, texts[i]->GetTextPtr(), lengths[i]);
        out += lengths[i];
    }
    if (raw % 2) *out = 0;
    zphMemUnlock(h);
    // On success the item keeps the new block, so it is freed here only on failure.
    if (VKSTATUS s = ReplaceValue(ZBLOCKID{h, 0}, length + 2)) {
        zphMemFree(h);
        return s;
    }
    // Cleared only after the value is replaced, so a failed save can be tried again.
    SetModified(false);
    return 0;
}

// Changes only the object in memory and marks it modified; Save writes the item later. The storage
// and field names come from the caller, while the object name is the source's, numbered if it is
// already taken.
VKSTATUS VkOLEObjectBody::CopyDescription(VkOLEObjectBody* source, const VkString& fieldName,
                                          const VkString& storageName) {
    VkString name = source->ObjectName;
    FourthText = source->FourthText;
    // Without a note there are no items to compare with. NameChecked is then left as it is, and
    // the check falls to Save.
    if (HasNote())
        if (VKSTATUS s = MakeUniqueName(&name)) return s;
    Info.Signature = source->Info.Signature;
    Info.FourthTextLength = source->Info.FourthTextLength;
    std::memcpy(Info.ClassID, source->Info.ClassID, sizeof Info.ClassID);
    Info.Word1 = source->Info.Word1;
    Info.Word2 = source->Info.Word2;
    Info.DoubleWord = source->Info.DoubleWord;
    Info.Word3 = source->Info.Word3;
    std::memset(Info.Reserved, 0, sizeof Info.Reserved);
    Info.ReservedDoubleWord = 0;
    StorageName = storageName;
    FieldName = fieldName;
    ObjectName = name;
    Info.StorageNameLength = static_cast<std::uint16_t>(storageName.IsNull() ? 0 : storageName.GetByteCount());
    Info.FieldNameLength = static_cast<std::uint16_t>(fieldName.IsNull() ? 0 : fieldName.GetByteCount());
    Info.ObjectNameLength = static_cast<std::uint16_t>(name.IsNull() ? 0 : name.GetByteCount());
    SetModified(true);
    return 0;
}

// Opens the attachment named by StorageName, or creates it and returns VKWARN_NEW_LOCKBYTES. On
// success the caller owns one reference and must release it.
VKSTATUS VkOLEObjectBody::GetLockBytes(VkLockBytes** out) {
    VkNoteBody* note = NoteBodyOf();
    if (!HasNote() || !note) return VkRaiseStatus(VKERR_ITEM_NOT_IN_NOTE);
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    auto* bytes = new VkLockBytes();
    VkNote handle;
    handle = note;
    VKSTATUS result = 0;
    VKSTATUS s = 0;
    {
        // A throw from Open or Create would lose the new byte array, so failures are kept as a
        // status until it has been dropped.
        VkThrowModeScope quiet(false);
        if (note->HasAttachment(StorageName)) {
            s = bytes->Open(handle, StorageName);
        } else {
            s = bytes->Create(handle, StorageName);
            result = VKWARN_NEW_LOCKBYTES;
        }
    }
    if (s) {
        // The new array starts without a counted reference, so it takes one and releases it to be
        // deleted through its own count.
        bytes->AddRef();
        bytes->Release();
        return VkRaiseStatus(s);
    }
    bytes->AddRef();
    *out = bytes;
    return VkRaiseStatus(result);
}

VKSTATUS VkOLEObjectBody::OpenStorage(std::uint32_t mode, std::unique_ptr<VkOLEStorage>& out) {
    if (!HasNote()) return VkRaiseStatus(VKERR_ITEM_NOT_IN_NOTE);
    VkLockBytes* bytes = nullptr;
    VKSTATUS got = 0;
    {
        // The result is needed as a value, because the warning for a new array chooses the branch
        // below.
        VkThrowModeScope quiet(false);
        got = GetLockBytes(&bytes);
    }
    if (VkIsError(got)) return VkRaiseStatus(VKERR_OLE_CANNOT_OPEN);
    std::unique_ptr<pvo::storage::Storage> root;
    // A newly created array holds no compound file yet, so one must be made in it before it can be
    // used.
    HRESULT h = got == VKWARN_NEW_LOCKBYTES ? pvo::storage::createDocfileOnLockBytes(*bytes, mode, root)
                                            : pvo::storage::openStorageOnLockBytes(*bytes, mode, root);
    if (FAILED(h)) {
        // No storage has taken over the reference from GetLockBytes, so it is given back here.
        bytes->Release();
        return VkRaiseStatus(VKERR_OLE_CANNOT_OPEN);
    }
    // The storage keeps the byte array's one reference until it closes.
    out = std::make_unique<VkOLEStorage>(bytes, std::move(root));
    return 0;
}

VKSTATUS VkOLEObjectBody::CopyStorage(VkOLEObjectBody* source) {
    if (!HasNote()) return VkRaiseStatus(VKERR_ITEM_NOT_IN_NOTE);
    // Declared outside the inner block so that both stay open during the copy. Their destructors
    // release the byte arrays on every return.
    std::unique_ptr<VkOLEStorage> from, to;
    {
        VkThrowModeScope quiet(false);
        // Without an access flag the source is opened for reading only; the target is recreated,
        // so its earlier content does not remain.
        if (source->OpenStorage(STGM_SHARE_EXCLUSIVE, from)) return VkRaiseStatus(VKERR_OLE_COPY_FAILED);
        if (OpenStorage(STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, to))
            return VkRaiseStatus(VKERR_OLE_COPY_FAILED);
    }
    // Our compound files write on commit, which flushes the byte array.
    if (FAILED(from->Storage().CopyTo(to->Storage())) || FAILED(to->Storage().Commit()))
        return VkRaiseStatus(VKERR_OLE_COPY_FAILED);
    return 0;
}

// ---- Handle -------------------------------------------------------------------------------------

VkOLEObject::VkOLEObject(const VkItem& item) {
    VkItemBody* body = item.GetItemBody();
    VKCLASSID cls = item.GetClassID();
    // A plain item handle is accepted too, as long as its body is an OLE object. A handle without
    // a body passes and gives an empty object.
    if ((cls != VKCLASSID_OLEOBJECT && cls != VKCLASSID_ITEM) ||
        (body && body->GetClassID() != VKCLASSID_OLEOBJECTBODY))
        VkThrowStatus(VKERR_WRONG_ITEM_TYPE);
    VkItem::operator=(body);
}

// The getters below go through this check, so an empty handle throws instead of dereferencing a
// null body.
VkOLEObjectBody* VkOLEObject::Checked() const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetOLEObjectBody();
}

VkString VkOLEObject::GetStorageName() const { return Checked()->GetStorageName(); }
VkString VkOLEObject::GetObjectName() const { return Checked()->GetObjectName(); }
bool VkOLEObject::IsInField() const { return !Checked()->GetFieldName().IsNull(); }

// ---- Note body ------------------------------------------------------------------------------------

VkOLEObjectBody* VkNoteBody::FindOLEObjectBody(const VkString& name) {
    VK_ASSERT(NoteHandle != 0, "NoteHandle");
    if (OLEObjectCount == 0 || name.IsNull()) return nullptr;
    std::uint32_t seen = 0;
    // The walk ends once OLEObjectCount objects have been seen, so the remaining items are not
    // visited. The count must match the list: if it is too low, later objects are not found.
    for (auto* o = LoadedItems.GetFirstObject(); o && seen < OLEObjectCount; o = LoadedItems.GetNextObject(o)) {
        auto* body = static_cast<VkItemBody*>(o);
        if (body->GetClassID() != VKCLASSID_OLEOBJECTBODY) continue;
        ++seen;
        auto* ole = static_cast<VkOLEObjectBody*>(body);
        if (VkStringCompare(ole->GetStorageName(), name, 0) == 0) return ole;
    }
    return nullptr;
}

VKSTATUS VkNoteBody::GetOLEObject(const VkString& name, VkOLEObject* out) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (name.IsNull()) return VkRaiseStatus(VKERR_NULL_STRING);
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkOLEObjectBody* body = FindOLEObjectBody(name);
    if (!body) return VkRaiseStatus(VKERR_NO_MATCH);
    out->Assign(this, body);
    return 0;
}

// A bool has no room for a status, so a closed note or a null name is thrown.
bool VkNoteBody::HasOLEObject(const VkString& name) {
    if (!NoteHandle) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    if (name.IsNull()) VkThrowStatus(VKERR_NULL_STRING);
    return FindOLEObjectBody(name) != nullptr;
}

VKSTATUS VkNoteBody::DeleteOLEObject(const VkString& name, bool removeReferences) {
    VkOLEObject object;
    if (VKSTATUS s = GetOLEObject(name, &object)) return s;
    return DeleteOLEObject(&object, removeReferences);
}

VKSTATUS VkNoteBody::DeleteOLEObject(VkOLEObject* object, bool removeReferences) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (!object) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkOLEObjectBody* body = object->GetOLEObjectBody();
    if (!body) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    // The class and the owner are both checked, so an object of another note cannot be deleted
    // through this one.
    if (body->GetClassID() != VKCLASSID_OLEOBJECTBODY || body->GetNote().GetBody() != this)
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Rich text keeps no OLE references of its own yet, so there are none to drop.
    (void)removeReferences;
    return DeleteItemBody(object);
}

VKSTATUS VkNoteBody::CopyOLEObject(const VkOLEObject& source, const VkString& fieldName, const VkString& storageName,
                                   VkOLEObject* out) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    // The storage name must be unused in this note, because objects are found by it and it names
    // the attachment that receives the data.
    if (storageName.IsNull() || FindOLEObjectBody(storageName)) return VkRaiseStatus(VKERR_ITEM_EXISTS);
    VkOLEObjectBody* from = source.GetOLEObjectBody();
    if (!from) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    VkOLEObject made;
    if (VKSTATUS s = CreateItem(source, kAppend, &made)) return s;
    VkOLEObjectBody* body = made.GetOLEObjectBody();
    VK_ASSERT(body != nullptr, kSource);
    VKSTATUS s = 0;
    {
        // Failures must come back as a status here, since a throw would skip the cleanup and leave
        // a half-made item in the note.
        VkThrowModeScope quiet(false);
        s = body->CopyDescription(from, fieldName, storageName);
        // The description has to come first: CopyStorage opens the target under StorageName, which
        // CopyDescription has just set.
        if (s == 0) s = body->CopyStorage(from);
        // The status of the delete is ignored, so the caller sees why the copy failed.
        if (s) DeleteOLEObject(&made, false);
    }
    if (s) return VkRaiseStatus(s);
    if (out) *out = made;
    Modified = true;
    return 0;
}
