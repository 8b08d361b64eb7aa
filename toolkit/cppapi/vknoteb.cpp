// Note body: the item list, loading, synchronisation, flush and save.

#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vkole.h"
#include "toolkit/design/vkactions.h"
#include "toolkit/richtext/vkrtbody.h"

#include <cstring>
#include <vector>

#include "toolkit/cppapi/vklists.h"
#include "toolkit/cppapi/vktext.h"

namespace {

constexpr const char* kSource = "cppapi/vknoteb.cpp";

// True for the list forms of the number (0x301), time (0x401) and text (0x501) types; their
// single-value forms 0x300, 0x400 and 0x500 give false.
bool isList(std::uint16_t t) { return t == 0x301 || t == 0x401 || t == 0x501; }
// Item scans end with this status, so callers use it to tell a finished scan from one that failed
// halfway.
bool isNoItem(ZSTATUS s) { return ZERR(s) == ZERR_ITEM_NOT_FOUND; }

// A body that holds every composite item of its name (rich text, font table, actions)
// makes the later items of that name part of itself.
bool collectsItems(const VkItemBody* body) {
    // The test goes by the class of the body, not by the item name: a second "$Fonts" item that
    // got a plain VkItemBody does not count as a collector.
    VKCLASSID id = body->GetClassID();
    return id == VKCLASSID_RICHTEXTBODY || id == VKCLASSID_FONTTABLEBODY || id == VKCLASSID_ACTIONSBODY;
}

}  // namespace

// ---- Construction -----------------------------------------------------------------------

VkNoteBody::VkNoteBody(VkDatabaseBody* database, std::uint32_t classAndType, VKSTATUS* status)
    : VkBody(database ? database->GetSession() : nullptr) {
    VK_ASSERT(status != nullptr, kSource);
    // The fields are set before any check can return, so after a failure NoteHandle is 0 and the
    // destructor's Close has nothing to close.
    Init(database);
    *status = 0;
    // The top bit of the class word is left out of this check only; NoteClass below keeps it. A
    // class with none of the bits in 0x1F9F is refused before a note is created.
    std::uint16_t cls = classAndType & 0x7FFF;
    if (!(cls & 0x1F9F)) {
        *status = VKERR_INVALID_PARAMETER;
        return;
    }
    if (!database || !database->IsOpen()) {
        *status = VKERR_DATABASE_NOT_OPEN;
        return;
    }
    ZNOTEHANDLE note = 0;
    if (ZSTATUS s = zphNoteCreate(database->GetDatabaseHandle(true), &note)) {
        *status = s & 0xFFFF;
        return;
    }
    NoteHandle = note;
    NoteClass = static_cast<std::uint16_t>(classAndType & 0xFFFF);
    // The argument packs two words: 0x00020004 gives NoteClass 0x0004 and DesignType 2. Only the
    // class is written to the note's header.
    DesignType = classAndType >> 16;
    zphNoteSetHeader(note, ZNOTE_FIELD_CLASS, &NoteClass);
    ReadHeader(true);
    VkThrowModeScope quiet(false);
    *status = database->GetOpenObjects().AddObject(this);
}

// Unlike the constructor above, this one finds items already in the note, so it makes their bodies
// at once. The object joins the database's open objects only when that loading succeeded.
VkNoteBody::VkNoteBody(ZNOTEHANDLE note, VkDatabaseBody* database, VKSTATUS* status)
    : VkBody(database ? database->GetSession() : nullptr) {
    VK_ASSERT(note != 0, kSource);
    VK_ASSERT(status != nullptr, kSource);
    Init(database);
    NoteHandle = note;
    ReadHeader(true);
    // ReadNoteType is given NoteClass, so the header has to be read first.
    DesignType = VkNote::ReadNoteType(note, NoteClass, nullptr);
    // Holds a reference while the item bodies are made with this note as their owner, so that a
    // note handle let go during loading cannot bring the count to zero inside the constructor.
    ++RefCount;
    VKSTATUS s = 0;
    try {
        VkThrowModeScope quiet(false);
        s = LoadItems();
    } catch (VKSTATUS thrown) {
        // A thrown status and a returned one end in the same variable, so the reference taken
        // above is dropped on both paths and the caller learns of the failure through status
        // alone.
        s = thrown;
    }
    --RefCount;
    // Without a database there is no list of open objects to join, and the load status is reported
    // as it is.
    if (s == 0 && database) {
        VkThrowModeScope quiet(false);
        s = database->GetOpenObjects().AddObject(this);
    }
    *status = s;
}

VkNoteBody::~VkNoteBody() {
    try {
        VkThrowModeScope quiet(false);
        // Virtual calls in a destructor stop at this class, so this runs VkNoteBody::Close and not
        // an override. It returns early when the note was closed before.
        Close();
    } catch (VKSTATUS) {
        // A destructor reports nothing.
    }
}

// Resets the fields without releasing anything: a note handle still held here would be lost, so
// the note must be closed or handed over first. ReplacedNoteID and the two object lists are not
// touched.
void VkNoteBody::Init(VkDatabaseBody* database) {
    Database = database;
    AttachmentCount = OLEObjectCount = 0;
    DeleteOnClose = Modified = HandedOver = Signed = false;
    FontTable = nullptr;
    ModifiedTime = ZTIME{};
    NoteHandle = 0;
    NoteID = 0;
    NoteClass = 0;
    DesignType = 0;
    OpenFlags = 0;
    OriginatorID = ZOID{};
}

// Caches the header fields from the open note. withID is false when the note was opened by NoteID,
// which is then already right; after a create or a save the ID is read as well.
void VkNoteBody::ReadHeader(bool withID) {
    if (withID) zphNoteGetHeader(NoteHandle, ZNOTE_FIELD_ID, &NoteID);
    zphNoteGetHeader(NoteHandle, ZNOTE_FIELD_OID, &OriginatorID);
    zphNoteGetHeader(NoteHandle, ZNOTE_FIELD_CLASS, &NoteClass);
    zphNoteGetHeader(NoteHandle, ZNOTE_FIELD_MODIFIED, &ModifiedTime);
}

// Throws instead of returning a status, because the result is a handle; callers such as
// GetNoteType and IsDeleted therefore throw too when the database is closed.
ZDBHANDLE VkNoteBody::DatabaseHandle() const {
    VkDatabaseBody* db = Database.GetDatabaseBody();
    if (!db || !db->IsOpen()) VkThrowStatus(VKERR_DATABASE_NOT_OPEN);
    return db->GetDatabaseHandle(true);
}

// ---- State ------------------------------------------------------------------------------

ZNOTEHANDLE VkNoteBody::GetNoteHandle() const {
    if (!NoteHandle) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    return NoteHandle;
}

std::uint32_t VkNoteBody::GetOpenFlags() const {
    if (!NoteHandle) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    return OpenFlags;
}

std::uint32_t VkNoteBody::GetNoteType() const {
    return VkNote::MakeNoteType(NoteClass, DesignType, NoteHandle, DatabaseHandle(), NoteID);
}

// Splits the code as the creating constructor does: low word class, high word design type. The
// design type stays in this object; only the class goes to the note's header.
void VkNoteBody::SetNoteType(std::uint32_t noteType) {
    VK_ASSERT(NoteHandle != 0, kSource);
    NoteClass = static_cast<std::uint16_t>(noteType & 0xFFFF);
    DesignType = noteType >> 16;
    zphNoteSetHeader(NoteHandle, ZNOTE_FIELD_CLASS, &NoteClass);
}

// Asks the database about NoteID, not the open note, so it also works while this body is closed.
// Any status other than success or "deleted" is thrown, so that a failed lookup is not taken for
// either answer.
bool VkNoteBody::IsDeleted() {
    ZSTATUS s = zphNoteGetInfo(DatabaseHandle(), NoteID, nullptr, nullptr, nullptr);
    if (s == 0) return false;
    if (ZERR(s) == ZERR_NOTE_DELETED) return true;
    VkThrowStatus(s & 0xFFFF);
}

bool VkNoteBody::IsSigned() const {
    int isSigned = 0;
    zphNoteIsSignedSealed(GetNoteHandle(), &isSigned, nullptr);
    return isSigned != 0;
}

bool VkNoteBody::IsModified() {
    if (Modified) return true;
    // A changed item body marks the whole note as changed. The answer is stored in Modified, so it
    // stays true after the body has been saved and its own flag is gone.
    for (auto* o = LoadedItems.GetFirstObject(); o; o = LoadedItems.GetNextObject(o))
        if (static_cast<VkItemBody*>(o)->IsModified()) return Modified = true;
    return false;
}

// ---- Open and close ---------------------------------------------------------------------

VKSTATUS VkNoteBody::Open(std::uint32_t flags) {
    // An open note is left as it is, with its old flags; the caller gets a warning and not an
    // error.
    if (NoteHandle) return VKWARN_ALREADY_OPEN;
    VkDatabaseBody* db = Database.GetDatabaseBody();
    if (!db || !db->IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    // The C interface takes 16 bits of flags, so a larger value is refused here and not cut down
    // by the cast below.
    if (flags > 0xFFFF) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    ZNOTEHANDLE note = 0;
    if (ZSTATUS s = zphNoteOpen(db->GetDatabaseHandle(true), NoteID, static_cast<std::uint16_t>(flags), &note))
        return VkRaiseStatus(s & 0xFFFF);
    NoteHandle = note;
    ReadHeader(false);
    // Has to be set before LoadItems, which reads OpenFlags to decide whether one-entry lists are
    // marked to stay lists.
    OpenFlags = flags;
    if (VKSTATUS s = LoadItems()) return VkRaiseStatus(s);
    Signed = IsSigned();
    return 0;
}

// Takes the note apart in a fixed order: item bodies first, then the C-interface note, then the
// deletion if one was asked for. A handed-over note skips the last two steps.
VKSTATUS VkNoteBody::Close() {
    if (!NoteHandle) return VKWARN_NOT_OPEN;
    ZNOTEHANDLE note = NoteHandle;
    // Cleared before the item bodies go, so a Close reached again on the way finds the note not
    // open and returns; the local copy is kept for the real close below.
    NoteHandle = 0;
    ReleaseItemBodies();
    AttachmentCount = OLEObjectCount = 0;
    Signed = Modified = false;
    FontTable = nullptr;
    OpenFlags = 0;
    if (HandedOver) return 0;
    if (ZSTATUS s = zphNoteClose(note)) {
        // A failed close also cancels the wish to delete, so it does not carry over to a later
        // open and close of this object.
        DeleteOnClose = false;
        return VkRaiseStatus(s & 0xFFFF);
    }
    if (DeleteOnClose) {
        DeleteOnClose = false;
        VkDatabaseBody* db = Database.GetDatabaseBody();
        // A NoteID of 0 means there is no stored note to delete.
        if (NoteID && db && db->IsOpen()) zphNoteDelete(db->GetDatabaseHandle(true), NoteID, 0);
    }
    return 0;
}

// Writes the changes, then closes with HandedOver set so that Close frees the item bodies but
// leaves the C-interface note open. The caller must have fetched the handle with GetNoteHandle
// beforehand, as it is 0 afterwards. Init also lets go of the database and clears HandedOver.
VKSTATUS VkNoteBody::ReleaseNoteHandle() {
    if (VKSTATUS s = Flush()) VkThrowStatus(s);
    HandedOver = true;
    Close();
    Init(nullptr);
    return 0;
}

// ---- The item list ----------------------------------------------------------------------

VKSTATUS VkNoteBody::AddItemBody(VkItemBody* body) {
    VKSTATUS s = 0;
    {
        VkThrowModeScope quiet(false);
        s = LoadedItems.AddObject(body);
    }
    if (s) {
        delete body;
        return VkRaiseStatus(s);
    }
    ++body->RefCount;
    if (body->GetClassID() == VKCLASSID_ATTACHMENTBODY) ++AttachmentCount;
    if (body->GetClassID() == VKCLASSID_OLEOBJECTBODY) ++OLEObjectCount;
    return 0;
}

VKSTATUS VkNoteBody::RemoveItemBody(VkItemBody* body) {
    VK_ASSERT(body != nullptr, kSource);
    // The shortcut is dropped first, so FontTable does not point at a body that has left the list.
    if (body == FontTable) FontTable = nullptr;
    body->Close();
    VK_ASSERT(body->RefCount > 0, "cppapi/vkcommon.cpp");
    // Gives back the reference that AddItemBody took. The body's class is still read for the
    // counters, so its removal from the list comes last.
    --body->RefCount;
    if (body->GetClassID() == VKCLASSID_ATTACHMENTBODY) --AttachmentCount;
    if (body->GetClassID() == VKCLASSID_OLEOBJECTBODY) --OLEObjectCount;
    return LoadedItems.DeleteObject(body);
}

void VkNoteBody::ReleaseItemBodies() {
    // The item bodies' note handles let go of this body while they close.
    ++RefCount;
    ItemArrays.DeleteAllObjects();
    // Each body gives up the list's own reference before the list is emptied; bodies already at 0
    // are left there, because the count must not wrap.
    for (auto* o = LoadedItems.GetFirstObject(); o; o = LoadedItems.GetNextObject(o)) {
        auto* body = static_cast<VkItemBody*>(o);
        if (body->RefCount > 0) --body->RefCount;
    }
    LoadedItems.DeleteAllObjects();
    --RefCount;
}

// Chooses the body from the item itself. Composite items are told apart by name, attachments by
// their value, and the rest by data type. Failure to add the body is thrown, since the return
// value is the body.
VkItemBody* VkNoteBody::NewItemBody(ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags, ZBLOCKID value,
                                    std::uint32_t length) {
    std::uint32_t type = VkItem::ToItemType(dataType, itemFlags, VKCLASSID_ITEMBODY);
    VkItemBody* body = nullptr;
    if (type == VKITEMTYPE_RICHTEXT) body = NewCompositeItemBody(item, dataType, itemFlags, value, length);
    else if (IsFileObjectValue(dataType, value, length))
        body = new VkAttachmentBody(this, item, dataType, itemFlags, value, length);
    else body = NewTypedBody(type, item, dataType, itemFlags, value, length);
    if (VKSTATUS s = AddItemBody(body)) VkThrowStatus(s);
    return body;
}

// Works like NewItemBody, but goes by the item type the caller asks for, which matters where the
// data alone does not tell the kind.
VkItemBody* VkNoteBody::NewItemBodyForType(std::uint32_t itemType, ZBLOCKID item, std::uint16_t dataType,
                                           std::uint16_t itemFlags, ZBLOCKID value, std::uint32_t length) {
    VkItemBody* body = nullptr;
    if (itemType == VKITEMTYPE_OLEOBJECT) body = new VkOLEObjectBody(this, item, dataType, itemFlags, value, length);
    else if (itemType == VKITEMTYPE_RICHTEXT || itemType == VKITEMTYPE_ACTIONS)
        body = NewCompositeItemBody(item, dataType, itemFlags, value, length);
    else if (itemType == VKITEMTYPE_FONTTABLE && !FontTable)
        body = FontTable = new VkFontTableBody(this, item, dataType, itemFlags, value, length);
    else if (IsFileObjectValue(dataType, value, length))
        body = new VkAttachmentBody(this, item, dataType, itemFlags, value, length);
    else body = NewTypedBody(itemType, item, dataType, itemFlags, value, length);
    if (VKSTATUS s = AddItemBody(body)) VkThrowStatus(s);
    return body;
}

VkItemBody* VkNoteBody::NewTypedBody(std::uint32_t itemType, ZBLOCKID item, std::uint16_t dataType,
                                     std::uint16_t itemFlags, ZBLOCKID value, std::uint32_t length) {
    switch (itemType) {
        case VKITEMTYPE_TEXT: return new VkTextBody(this, item, dataType, itemFlags, value, length);
        case VKITEMTYPE_NUMBERS: return new VkNumbersBody(this, item, dataType, itemFlags, value, length);
        case VKITEMTYPE_DATETIMES: return new VkDatetimesBody(this, item, dataType, itemFlags, value, length);
        // Types without a class of their own get a plain VkItemBody, so every item can have a
        // body.
        default: return new VkItemBody(this, item, dataType, itemFlags, value, length);
    }
}

// Composite items are rich text, but for the OLE object descriptions and the font table,
// which have bodies of their own.
VkItemBody* VkNoteBody::NewCompositeItemBody(ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags,
                                             ZBLOCKID value, std::uint32_t length) {
    char name[257] = {};
    // The buffer starts as zeros and the query may fill at most 256 of its 257 bytes, so the name
    // is terminated at its longest as well.
    zphItemQuery(NoteHandle, item, name, sizeof name - 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (std::strcmp(name, "$OLEOBJINFO") == 0)
        return new VkOLEObjectBody(this, item, dataType, itemFlags, value, length);
    // The first "$Fonts" item becomes the note's font table; while that exists, another one gets a
    // plain body and is not mistaken for rich text.
    if (std::strcmp(name, "$Fonts") == 0 && !FontTable) {
        FontTable = new VkFontTableBody(this, item, dataType, itemFlags, value, length);
        return FontTable;
    }
    if (std::strcmp(name, "$Fonts") == 0) return new VkItemBody(this, item, dataType, itemFlags, value, length);
    // Gives null for an item that is not an action item, which then becomes rich text.
    if (VkItemBody* actions = VkNewActionsItemBody(this, name, item, dataType, itemFlags, value, length))
        return actions;
    return new VkRichTextBody(this, item, dataType, itemFlags, value, length);
}

// Walks the items in note order and gives each its body, except that the later composite items of
// a collecting body share the first one. For example, three rich text items named "Body" make one
// VkRichTextBody, with the second and third registered in it. Running out of items is the normal
// end and gives 0; other statuses are returned.
VKSTATUS VkNoteBody::LoadItems() {
    ZBLOCKID item{}, value{};
    std::uint16_t type = 0, flags = 0;
    std::uint32_t length = 0;
    ZSTATUS s = ScanFirstItem(&item, &type, &flags, &value, &length);
    while (s == 0) {
        if (type != ZTYPE_COMPOSITE) {
            // A list with no entry or one entry is marked, so that it stays a list: a 0x501 item
            // with a single text remains 0x501. VKNOTE_OPEN_NO_KEEP_LISTS turns this off.
            VkItemBody* body = NewItemBody(item, type, flags, value, length);
            if (!(OpenFlags & VKNOTE_OPEN_NO_KEEP_LISTS) && isList(type) && body->GetCount() < 2)
                body->SetKeepAsList(true);
        } else {
            char name[257] = {};
            zphItemQuery(NoteHandle, item, name, sizeof name - 1, nullptr, nullptr, nullptr, nullptr, nullptr);
            VkItemBody* owner = FindItemBodyByType(name, ZTYPE_COMPOSITE);
            // Each "$OLEOBJINFO" item describes an object of its own, so these are never merged,
            // whatever body is found under the name.
            if (!owner || !collectsItems(owner) || std::strcmp(name, "$OLEOBJINFO") == 0) {
                if (VKSTATUS a = AddItemBody(NewCompositeItemBody(item, type, flags, value, length))) return a;
            } else if (owner->GetClassID() == VKCLASSID_RICHTEXTBODY) {
                // Only rich text is told about the further item here; for the font table and the
                // actions nothing needs doing in this loop.
                static_cast<VkRichTextBody*>(owner)->RegisterItem(item, value, length);
            }
        }
        s = ScanNextItem(item, &item, &type, &flags, &value, &length);
    }
    return isNoItem(s) ? 0 : s & 0xFFFF;
}

VkItemBody* VkNoteBody::FindItemBody(const char* name, std::uint16_t length) const {
    char wanted[257];
    // The buffer holds 256 bytes and the terminator, so a longer name finds nothing.
    if (length > 256) return nullptr;
    std::memcpy(wanted, name, length);
    // The caller's name comes with a length and need not be terminated, but the comparison needs a
    // terminated string.
    wanted[length] = 0;
    for (auto* o = LoadedItems.GetFirstObject(); o; o = LoadedItems.GetNextObject(o)) {
        auto* body = static_cast<VkItemBody*>(o);
        if (body->GetNameLength() == length && VkStringCompare(body->GetNameBytes(), wanted, 0) == 0) return body;
    }
    return nullptr;
}

// Compares the name byte by byte and also requires the data type, so a text item of the same name
// is passed over. The first match in list order wins.
VkItemBody* VkNoteBody::FindItemBodyByType(const char* name, std::uint16_t dataType) const {
    std::size_t n = std::strlen(name);
    for (auto* o = LoadedItems.GetFirstObject(); o; o = LoadedItems.GetNextObject(o)) {
        auto* body = static_cast<VkItemBody*>(o);
        if (body->GetDataType() == dataType && body->GetNameLength() == n &&
            std::memcmp(body->GetNameBytes(), name, n) == 0)
            return body;
    }
    return nullptr;
}

// Finds the body that stands for one exact item block, where a name could mean several items. With
// a null handle it only tells whether there is such a body; with a typed handle the item type must
// match before the handle is bound.
VKSTATUS VkNoteBody::BindItemAtBlock(ZBLOCKID item, VkItem* handle) {
    for (auto* o = LoadedItems.GetFirstObject(); o; o = LoadedItems.GetNextObject(o)) {
        auto* body = static_cast<VkItemBody*>(o);
        if (!body->IsBlockID(item)) continue;
        if (handle && handle->GetClassID() != VKCLASSID_ITEM) {
            std::uint32_t wanted = 0;
            GetItemTypeForClass(handle->GetClassID(), &wanted, nullptr);
            if (VkItem::ToItemType(body->GetDataType(), body->GetFlags(), body->GetClassID()) != wanted)
                return VkRaiseStatus(VKERR_INVALID_PARAMETER);
        }
        if (handle) handle->Assign(this, body);
        return 0;
    }
    // Returned without raising, because FindUnboundItem uses this outcome to end its loop.
    return VKERR_NO_MATCH;
}

// Takes two calls: the first finds the item block with no name given, which means every item, and
// the second reads its type, flags and value.
ZSTATUS VkNoteBody::ScanFirstItem(ZBLOCKID* item, std::uint16_t* dataType, std::uint16_t* itemFlags, ZBLOCKID* value,
                                  std::uint32_t* length) const {
    if (ZSTATUS s = zphItemInfo(NoteHandle, nullptr, 0, item, nullptr, nullptr, nullptr)) return s;
    return zphItemQuery(NoteHandle, *item, nullptr, 0, nullptr, itemFlags, dataType, value, length);
}

// The previous block is passed by value, so a caller may let the result overwrite the same
// variable, as LoadItems and SyncItems do.
ZSTATUS VkNoteBody::ScanNextItem(ZBLOCKID previous, ZBLOCKID* item, std::uint16_t* dataType, std::uint16_t* itemFlags,
                                 ZBLOCKID* value, std::uint32_t* length) const {
    if (ZSTATUS s = zphItemInfoNext(NoteHandle, previous, nullptr, 0, item, nullptr, nullptr, nullptr)) return s;
    return zphItemQuery(NoteHandle, *item, nullptr, 0, nullptr, itemFlags, dataType, value, length);
}

// Steps through the items of the name and keeps the latest one in the outputs, so of three items
// the third is returned. Newly appended items are looked up this way. No item at all is an error,
// while running out after the first is success.
VKSTATUS VkNoteBody::FindLastItem(const char* name, std::uint16_t length, ZBLOCKID* item, ZBLOCKID* value,
                                  std::uint16_t* dataType, std::uint32_t* valueLength) const {
    VK_ASSERT(NoteHandle != 0, kSource);
    ZSTATUS s = zphItemInfo(NoteHandle, name, length, item, dataType, value, valueLength);
    while (s == 0) {
        ZBLOCKID next{}, nextValue{};
        std::uint16_t nextType = 0;
        std::uint32_t nextLength = 0;
        s = zphItemInfoNext(NoteHandle, *item, name, length, &next, &nextType, &nextValue, &nextLength);
        if (s == 0) {
            *item = next;
            *value = nextValue;
            *dataType = nextType;
            *valueLength = nextLength;
        } else if (isNoItem(s)) {
            return 0;
        }
    }
    return VkRaiseStatus(s & 0xFFFF);
}

// Skips the items of the name that already have a body and returns the first without one. It ends
// with the C interface's "not found" status when all of them are bound.
VKSTATUS VkNoteBody::FindUnboundItem(const char* name, std::uint16_t length, ZBLOCKID* item, std::uint16_t* dataType,
                                     ZBLOCKID* value, std::uint32_t* valueLength) {
    if (ZSTATUS s = zphItemInfo(GetNoteHandle(), name, length, item, dataType, value, valueLength))
        return VkRaiseStatus(s & 0xFFFF);
    while (BindItemAtBlock(*item, nullptr) == 0) {
        if (ZSTATUS s = zphItemInfoNext(NoteHandle, *item, name, length, item, dataType, value, valueLength))
            return VkRaiseStatus(s & 0xFFFF);
    }
    return 0;
}

namespace {
// The types worth trying as summary: text, number and time, each as a single value and as a list.
bool summaryType(std::uint16_t t) {
    return t == 0x500 || t == 0x501 || t == 0x300 || t == 0x301 || t == 0x400 || t == 0x401;
}
// Tries summary only when the caller left the choice open and did not already ask for summary
// outright.
bool trySummaryFirst(std::uint16_t flags, std::uint16_t type) {
    return (flags & VKITEM_SUMMARY_IF_ROOM) && !(flags & ZITEM_SUMMARY) && summaryType(type);
}
constexpr std::uint16_t kWithoutRoomFlag = static_cast<std::uint16_t>(~VKITEM_SUMMARY_IF_ROOM);
}  // namespace

// With VKITEM_SUMMARY_IF_ROOM on a text item, the item is appended as summary first, and again
// without that flag if the note reports its summary full. Other errors are returned at once, as a
// second try would not help. The layer's own flag is removed before each call.
ZSTATUS VkNoteBody::AppendItem(ZNOTEHANDLE note, std::uint16_t itemFlags, const char* name, std::uint16_t nameLength,
                               std::uint16_t dataType, const void* value, std::uint32_t valueLength) {
    std::uint16_t plain = itemFlags & kWithoutRoomFlag;
    if (trySummaryFirst(itemFlags, dataType)) {
        ZSTATUS s = zphItemAppend(note, plain | ZITEM_SUMMARY, name, nameLength, dataType, value, valueLength);
        if (ZERR(s) != ZERR_SUMMARY_FULL) return s;
    }
    return zphItemAppend(note, plain, name, nameLength, dataType, value, valueLength);
}

ZSTATUS VkNoteBody::AppendItemValueBlock(ZNOTEHANDLE note, std::uint16_t itemFlags, const char* name,
                                         std::uint16_t nameLength, ZBLOCKID value, std::uint32_t valueLength,
                                         ZBLOCKID* item, const ZBLOCKID* replaces) {
    // The data type is the first two bytes of the value block. If the block cannot be locked the
    // type stays 0, and the item is appended without trying summary.
    std::uint16_t type = 0;
    if (const void* p = zphBlockLock(value)) {
        std::memcpy(&type, p, 2);
        zphBlockUnlock(value);
    }
    std::uint16_t plain = itemFlags & kWithoutRoomFlag;
    // One call for both attempts, so a replacement names the same old item each time.
    auto append = [&](std::uint16_t flags) {
        return replaces ? zphItemReplaceBlock(note, *replaces, flags, name, nameLength, value, valueLength, item)
                        : zphItemAppendBlock(note, flags, name, nameLength, value, valueLength, item);
    };
    if (trySummaryFirst(itemFlags, type)) {
        ZSTATUS s = append(plain | ZITEM_SUMMARY);
        if (ZERR(s) != ZERR_SUMMARY_FULL) return s;
    }
    return append(plain);
}

// Used by SyncItems to decide whether a body can live on with a changed item. A text body accepts
// 0x500 and 0x501 but not 0x300. The font table and action classes need the name, so they give
// false when it is null.
bool VkNoteBody::IsTypeCompatible(VKCLASSID bodyClass, std::uint16_t dataType, const char* name, ZBLOCKID value,
                                  std::uint32_t length) {
    switch (bodyClass) {
        case VKCLASSID_ITEM:
        case VKCLASSID_ITEMBODY: return true;
        case VKCLASSID_LINKS: return dataType == 7;
        case VKCLASSID_NUMBERS:
        case VKCLASSID_NUMBERSBODY: return dataType == 0x300 || dataType == 0x301;
        case VKCLASSID_DATETIMES:
        case VKCLASSID_DATETIMESBODY: return dataType == 0x400 || dataType == 0x401;
        case VKCLASSID_TEXT:
        case VKCLASSID_TEXTBODY: return dataType == 0x500 || dataType == 0x501;
        case VKCLASSID_RICHTEXT:
        case VKCLASSID_RICHTEXTBODY: return dataType == ZTYPE_COMPOSITE;
        case VKCLASSID_FONTTABLE:
        case VKCLASSID_FONTTABLEBODY: return dataType == ZTYPE_COMPOSITE && name && std::strcmp(name, "$Fonts") == 0;
        case VKCLASSID_ATTACHMENT:
        case VKCLASSID_ATTACHMENTBODY: return IsFileObjectValue(dataType, value, length);
        case VKCLASSID_OLEOBJECT:
        case VKCLASSID_OLEOBJECTBODY: return IsOLEObjectValue(dataType, value, length);
        case VKCLASSID_ACTIONS:
        case VKCLASSID_ACTIONSBODY:
            // Only the two action items get action-bar bodies; a new one has no records
            // until the note saves it.
            return name && (std::strcmp(name, "$ACTIONS") == 0 || std::strcmp(name, "$V5ACTIONS") == 0) &&
                   (VkIsActionsValue(dataType, value, length) || (dataType == ZTYPE_COMPOSITE && length <= 2));
        default: return false;
    }
}

// ---- Synchronisation, flush, sign and save ------------------------------------------------

VKSTATUS VkNoteBody::SyncItems() {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    for (auto* o = LoadedItems.GetFirstObject(); o; o = LoadedItems.GetNextObject(o))
        static_cast<VkItemBody*>(o)->SetStateFlag(VkItemBody::kNotYetSeen, true);
    VkItemBody* fonts = FontTable;
    // Cleared so that a "$Fonts" item met in the scan without a body can become the new font
    // table.
    FontTable = nullptr;
    ZBLOCKID item{}, value{};
    std::uint16_t type = 0, flags = 0;
    std::uint32_t length = 0;
    ZSTATUS s = ScanFirstItem(&item, &type, &flags, &value, &length);
    while (s == 0) {
        char name[257] = {};
        std::uint16_t nameLength = 0;
        zphItemQuery(NoteHandle, item, name, sizeof name - 1, &nameLength, nullptr, nullptr, nullptr, nullptr);
        // The body still at this item's block first, so that each of several items of one
        // name keeps its own body; then the first body of the name.
        VkItemBody* body = nullptr;
        for (auto* o = LoadedItems.GetFirstObject(); o && !body; o = LoadedItems.GetNextObject(o)) {
            auto* b = static_cast<VkItemBody*>(o);
            if ((b->GetStateFlags() & VkItemBody::kNotYetSeen) && b->IsBlockID(item)) body = b;
        }
        if (!body) body = FindItemBody(name, nameLength);
        if (!body) {
            NewItemBody(item, type, flags, value, length);
        } else if (!(body->GetStateFlags() & VkItemBody::kNotYetSeen)) {
            // The body of this name has already been matched to an earlier item, so this is a
            // further item of the name. It gets its own body, unless the body collects all
            // composite items of the name.
            if (!(type == ZTYPE_COMPOSITE && collectsItems(body))) NewItemBody(item, type, flags, value, length);
        } else {
            body->SetStateFlag(VkItemBody::kNotYetSeen, false);
            // Block, value position and size must all agree for the body to be left alone; a
            // difference in one of them means it has to be rebound.
            bool same = body->IsBlockID(item) && body->HasValueAt(value) && body->GetValueSize() == length;
            if (!same) {
                // A single text that became a text list (0x500 to 0x501) keeps its body and is
                // rebound below. A text that became a number (0x500 to 0x300) loses it and gets a
                // new one of the right class.
                if (body->GetDataType() != type && !IsTypeCompatible(body->GetClassID(), type, name, value, length)) {
                    if (VKSTATUS r = RemoveItemBody(body)) return VkRaiseStatus(r);
                    NewItemBody(item, type, flags, value, length);
                } else {
                    body->Rebind(item, type, flags, value, length);
                }
            }
        }
        s = ScanNextItem(item, &item, &type, &flags, &value, &length);
    }
    // Stops before anything is removed when the scan broke off early, because bodies that are
    // still marked may then belong to items not yet reached.
    if (!isNoItem(s)) return VkRaiseStatus(s & 0xFFFF);
    // Collected first, because RemoveItemBody takes entries out of the list that the loop is
    // walking.
    std::vector<VkItemBody*> gone;
    for (auto* o = LoadedItems.GetFirstObject(); o; o = LoadedItems.GetNextObject(o))
        if (static_cast<VkItemBody*>(o)->GetStateFlags() & VkItemBody::kNotYetSeen)
            gone.push_back(static_cast<VkItemBody*>(o));
    for (VkItemBody* body : gone)
        if (VKSTATUS r = RemoveItemBody(body)) return VkRaiseStatus(r);
    // The old pointer only tells that there was a font table. Its body may have been removed
    // above, so the table is looked up again by name.
    if (!FontTable && fonts) FontTable = FindItemBodyByType("$Fonts", ZTYPE_COMPOSITE);
    return 0;
}

VKSTATUS VkNoteBody::Flush() {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    for (auto* o = LoadedItems.GetFirstObject(); o; o = LoadedItems.GetNextObject(o)) {
        auto* body = static_cast<VkItemBody*>(o);
        if (body != FontTable && body->IsModified())
            if (VKSTATUS s = body->Save(nullptr)) return VkRaiseStatus(s);
    }
    // The font table is written last, so that a change made to it while another body is saved
    // still gets into the note.
    if (FontTable && FontTable->IsModified())
        if (VKSTATUS s = FontTable->Save(nullptr)) return VkRaiseStatus(s);
    return 0;
}

// Decides whether signing comes before or after Save normalises the items. Classes with a bit of
// 0x0503 sign first; class 0x0004 does so only while the note has no "$ECLObject" item; the
// others, such as 0x0008, sign afterwards.
bool VkNoteBody::SignsBeforeWrite() const {
    if (NoteClass & 0x0503) return true;
    if (!(NoteClass & 0x0004)) return false;
    return isNoItem(zphItemInfo(NoteHandle, "$ECLObject", 10, nullptr, nullptr, nullptr, nullptr));
}

VKSTATUS VkNoteBody::Sign() {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    // Pending changes must be in the note before it is signed, or the signature would not cover
    // them.
    if (VKSTATUS s = Flush()) return VkRaiseStatus(s);
    if (SignsBeforeWrite()) {
        for (auto* o = LoadedItems.GetFirstObject(); o; o = LoadedItems.GetNextObject(o)) {
            auto* body = static_cast<VkItemBody*>(o);
            std::uint16_t t = body->GetDataType();
            // Single text, number and time values that are to be signed become lists before the
            // signature is made, since a change afterwards would alter signed data.
            if ((body->GetFlags() & ZITEM_SIGN) && (t == 0x500 || t == 0x300 || t == 0x400))
                if (VKSTATUS s = body->ToList()) return VkRaiseStatus(s);
        }
    }
    if (ZSTATUS s = zphNoteSign(NoteHandle)) return VkRaiseStatus(s & 0xFFFF);
    Signed = Modified = true;
    // Signing changes the note below this layer, so the item bodies are matched to it again.
    return SyncItems();
}

// Runs in this order: note the changes, settle whether to sign, flush or sign, normalise the
// items, sign late if the class wants it, store, then refresh the header. The steps return on the
// first error, so the note is stored only when the ones before it succeeded.
VKSTATUS VkNoteBody::Save(std::uint32_t updateFlags) {
    if (!NoteHandle) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    // Latched, so that a save that fails below leaves the note marked as changed.
    IsModified();
    VkDatabaseBody* db = Database.GetDatabaseBody();
    if (db && db->IsNoCommit()) updateFlags |= 0x0004;
    // A note other than a document is stored unsigned when the database's save option is off.
    // Otherwise a signature already in the note counts, even if it was not made through this
    // object, and is renewed.
    if (NoteClass != ZNOTE_CLASS_DOCUMENT && db && !db->GetSaveOption()) Signed = false;
    else if (!Signed) Signed = IsSigned();
    bool signFirst = SignsBeforeWrite();
    // Sign flushes by itself, so only one of the two is called.
    if (VKSTATUS s = Signed && signFirst ? Sign() : Flush()) return VkRaiseStatus(s);
    for (auto* o = LoadedItems.GetFirstObject(); o; o = LoadedItems.GetNextObject(o))
        if (VKSTATUS s = static_cast<VkItemBody*>(o)->Normalize()) return VkRaiseStatus(s);
    if (Signed && !signFirst)
        if (VKSTATUS s = Sign()) return VkRaiseStatus(s);
    if (ReplacedNoteID)
        if (ZSTATUS s = zphNoteReplaces(NoteHandle, ReplacedNoteID)) return VkRaiseStatus(s & 0xFFFF);
    if (ZSTATUS s = zphNoteUpdate(NoteHandle, static_cast<std::uint16_t>(updateFlags)))
        return VkRaiseStatus(s & 0xFFFF);
    // Cleared only once the note is stored, so after a failed save the next attempt still replaces
    // the old note.
    ReplacedNoteID = 0;
    // Storing can give a new note its ID and changes the modified time, so the cached header, ID
    // included, is read again.
    ReadHeader(true);
    // A successful save cancels an earlier request to delete the note on closing.
    DeleteOnClose = false;
    Modified = false;
    return 0;
}
