#pragma once
// VkNoteBody: the shared body of an open note. It owns the C-interface note handle,
// caches the note's header and keeps one item body for every item of the note: made
// when the note opens, brought in line after changes made behind the layer, written back
// before the note is stored, and closed with the note.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/objlist.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vkitem.h"
#include "toolkit/cppapi/vknote.h"

// Item flag of this layer (not the C interface's): summary when the note has room.
inline constexpr std::uint16_t VKITEM_SUMMARY_IF_ROOM = 0x0008;
// Open flag: one-entry lists are not marked to stay lists.
inline constexpr std::uint32_t VKNOTE_OPEN_NO_KEEP_LISTS = 0x0004;

class VkAttachment;
class VkAttachmentArray;
class VkAttachmentBody;
class VkOLEObject;
class VkOLEObjectBody;
class VkFontTable;
class VkFontStyle;
class VkItemArray;
class VkCompositeDataArray;
class VkActions;
class VkHevraScript;

class VkReplacedItems;

class PVO_EXPORT VkNoteBody : public VkBody {
public:
    // A new note of the class (low word) and design type (high word); status must not
    // be null.
    VkNoteBody(VkDatabaseBody* database, std::uint32_t classAndType, VKSTATUS* status);
    // Takes over a note already open in the C interface.
    VkNoteBody(ZNOTEHANDLE note, VkDatabaseBody* database, VKSTATUS* status);
    ~VkNoteBody() override;
    VkNoteBody(const VkNoteBody&) = delete;
    VkNoteBody& operator=(const VkNoteBody&) = delete;

    VKSTATUS Close() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_NOTEBODY; }
    virtual bool KeepOnClose() const { return false; }
    virtual bool IsModified();
    virtual VKSTATUS Open(std::uint32_t flags);
    virtual VKSTATUS Save(std::uint32_t updateFlags);
    virtual VKSTATUS SyncItems();
    virtual VKSTATUS Flush();

    void Init(VkDatabaseBody* database);
    // Gives the C-interface note to the caller: pending changes are written first and
    // the note stays open after this body lets go of it.
    VKSTATUS ReleaseNoteHandle();
    bool IsOpen() const { return NoteHandle != 0; }
    ZNOTEHANDLE GetNoteHandle() const;
    std::uint32_t GetOpenFlags() const;
    std::uint32_t GetNoteType() const;
    void SetNoteType(std::uint32_t noteType);
    bool IsDeleted();
    bool IsSigned() const;
    VKSTATUS Sign();
    bool SignsBeforeWrite() const;

    std::uint32_t GetNoteID() const { return NoteID; }
    std::uint16_t GetNoteClass() const { return NoteClass; }
    std::uint32_t GetDesignType() const { return DesignType; }
    void SetDesignType(std::uint32_t type) { DesignType = type; }
    const ZOID* GetOriginatorID() const { return &OriginatorID; }
    const ZTIME& GetModifiedTime() const { return ModifiedTime; }
    VkDatabase GetDatabase() const { return Database; }
    VkDatabaseBody* GetDatabaseBody() const { return Database.GetDatabaseBody(); }
    void SetDeleteOnClose(bool on) { DeleteOnClose = on; }
    // The C-interface note is someone else's: closing this body leaves it open.
    void SetHandedOver() { HandedOver = true; }
    bool GetDeleteOnClose() const { return DeleteOnClose; }
    // A stored note that this one takes the place of: the next save stores this one and
    // deletes that one together, or neither (0: none).
    void SetReplacedNote(std::uint32_t noteID) { ReplacedNoteID = noteID; }
    std::uint32_t GetReplacedNote() const { return ReplacedNoteID; }
    VkObjectList& GetLoadedItems() { return LoadedItems; }
    VkObjectList& GetItemArrays() { return ItemArrays; }
    std::uint32_t GetAttachmentCount() const { return AttachmentCount; }
    std::uint32_t GetOLEObjectCount() const { return OLEObjectCount; }

    // The item list.
    VKSTATUS LoadItems();
    VKSTATUS AddItemBody(VkItemBody* body);
    VKSTATUS RemoveItemBody(VkItemBody* body);
    void ReleaseItemBodies();
    VkItemBody* NewItemBody(ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags, ZBLOCKID value,
                            std::uint32_t length);
    VkItemBody* NewItemBodyForType(std::uint32_t itemType, ZBLOCKID item, std::uint16_t dataType,
                                   std::uint16_t itemFlags, ZBLOCKID value, std::uint32_t length);
    VkItemBody* NewCompositeItemBody(ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags, ZBLOCKID value,
                                     std::uint32_t length);
    VkItemBody* FindItemBody(const char* name, std::uint16_t length) const;
    VkItemBody* FindItemBodyByType(const char* name, std::uint16_t dataType) const;
    VKSTATUS BindItemAtBlock(ZBLOCKID item, VkItem* handle);
    ZSTATUS ScanFirstItem(ZBLOCKID* item, std::uint16_t* dataType, std::uint16_t* itemFlags, ZBLOCKID* value,
                          std::uint32_t* length) const;
    ZSTATUS ScanNextItem(ZBLOCKID previous, ZBLOCKID* item, std::uint16_t* dataType, std::uint16_t* itemFlags,
                         ZBLOCKID* value, std::uint32_t* length) const;
    VKSTATUS FindLastItem(const char* name, std::uint16_t length, ZBLOCKID* item, ZBLOCKID* value,
                          std::uint16_t* dataType, std::uint32_t* valueLength) const;
    VKSTATUS FindUnboundItem(const char* name, std::uint16_t length, ZBLOCKID* item, std::uint16_t* dataType,
                             ZBLOCKID* value, std::uint32_t* valueLength);
    ZSTATUS AppendItem(ZNOTEHANDLE note, std::uint16_t itemFlags, const char* name, std::uint16_t nameLength,
                       std::uint16_t dataType, const void* value, std::uint32_t valueLength);
    // replaces: an item the new one takes the place of (its room counted as free).
    ZSTATUS AppendItemValueBlock(ZNOTEHANDLE note, std::uint16_t itemFlags, const char* name, std::uint16_t nameLength,
                                 ZBLOCKID value, std::uint32_t valueLength, ZBLOCKID* item,
                                 const ZBLOCKID* replaces = nullptr);

    // The design title: the name and the aliases of "$TITLE" (empty for a document).
    VKSTATUS GetTitle(VkString* name, VkString* aliases);
    virtual VkString GetName();
    virtual VkString GetAlias();
    // Whether a title fits the limits of the note class (form, agent, shared field, view).
    static VKSTATUS ValidateTitle(const char* title, std::uint16_t noteClass);

    // Whether a handle or body of the class can hold the item (its data type, name and,
    // for attachments and OLE objects, its value).
    static bool IsTypeCompatible(VKCLASSID bodyClass, std::uint16_t dataType, const char* name = nullptr,
                                 ZBLOCKID value = {}, std::uint32_t length = 0);

    // Item operations. Options of the creating ones: append beside items of the name,
    // replace them, or fail when there are any.
    enum : std::uint32_t { kAppend = 0x10000, kReplace = 0x20000, kFailIfExists = 0x30000 };
    bool HasItem(const VkString& name);
    VKSTATUS GetItem(const VkString& name, VkItem* out);
    std::uint32_t GetItemType(const VkString& name);
    // The loaded items of an item type code (VKITEMTYPE_ALL: every one); 0xD000012F when none.
    VKSTATUS GetItems(VkItemArray* out, std::uint32_t itemType);
    // The composite records of the item's values, in order; false for a damaged or
    // non-composite item (out unchanged), true with no records when there is no item.
    bool ReadCompositeData(const VkString& name, VkCompositeDataArray* out);
    // An empty item of the typed handle's kind, bound to it.
    VKSTATUS CreateItem(const VkString& name, VkItem* typed, std::uint16_t itemFlags, std::uint32_t option);
    VKSTATUS CreateItem(const VkString& name, std::uint16_t dataType, const void* value, std::uint32_t length,
                        std::uint16_t itemFlags, std::uint32_t option, VkItem* out);
    VKSTATUS CreateItem(const VkItem& source, std::uint32_t option, VkItem* out);
    VKSTATUS CreateItem(const VkString& name, const VkItem& source, std::uint16_t itemFlags, std::uint32_t option,
                        VkItem* out);
    // An action-bar item ("$ACTIONS" reduced, "$V5ACTIONS" full) of a form, subform, page,
    // view or the shared-actions note: empty, or holding a copy of the source's list. It
    // gets its value when the note saves it.
    VKSTATUS CreateEmptyActionsItem(const VkString& name, std::uint16_t itemFlags, std::uint32_t option,
                                    VkActions* out);
    VKSTATUS CreateActionsItem(const VkString& name, const VkActions& source, std::uint16_t itemFlags,
                               std::uint32_t option, VkActions* out);
    // A script kept as its source text item and its object-code item (data type 20);
    // 0xD000012F when one of them is missing.
    VKSTATUS ReadScript(const VkString& sourceName, const VkString& objectName, VkHevraScript* script);
    VKSTATUS WriteScript(const VkHevraScript& script, const VkString& sourceName, const VkString& objectName,
                         bool writeObject);
    VKSTATUS DeleteItem(const VkString& name, bool ignoreMissing);
    VKSTATUS DeleteItemBody(VkItem* item);
    VKSTATUS DeleteAllItems();
    VKSTATUS RenameItem(const VkString& oldName, const VkString& newName);
    VKSTATUS RenameItemBody(VkItemBody* body, const VkString& newName);
    VKSTATUS CopyValueBlock(ZBLOCKID source, std::uint32_t size, ZBLOCKID* out);
    static void GetItemTypeForClass(VKCLASSID handleClass, std::uint32_t* itemType, std::uint16_t* dataType);

    // Attachments (vknoteattach.cpp): names are reduced to their last path component.
    VKSTATUS CreateAttachment(const VkString& path, bool inDocument, const VkString& name, bool compress,
                              VkAttachment* out);
    VKSTATUS CreateAttachment(const VkAttachment& source, const VkString* name, VkAttachment* out);
    VKSTATUS CreateAttachmentObject(const VkString& name, std::uint32_t size, std::uint16_t hostType, VkAttachment* out,
                                    const VkString& attachmentName, bool flagged, bool readOnly, bool isPrivate,
                                    std::uint16_t objectClass, std::uint16_t privileges);
    VKSTATUS GetAttachment(const VkString& name, VkAttachment* out);
    VKSTATUS GetAttachments(VkAttachmentArray* out);
    bool HasAttachment(const VkString& name);
    bool HasAttachments();
    VKSTATUS DeleteAttachment(const VkString& name, bool removeReferences);
    VKSTATUS DeleteAttachment(VkAttachment* attachment, bool removeReferences);
    VkAttachmentBody* FindAttachmentBody(const VkString& name);
    std::uint16_t GetPrivileges();

    // OLE objects (vkole.cpp), found by their storage name.
    VKSTATUS GetOLEObject(const VkString& name, VkOLEObject* out);
    bool HasOLEObject(const VkString& name);
    VKSTATUS DeleteOLEObject(const VkString& name, bool removeReferences);
    VKSTATUS DeleteOLEObject(VkOLEObject* object, bool removeReferences);
    VKSTATUS CopyOLEObject(const VkOLEObject& source, const VkString& fieldName, const VkString& storageName,
                           VkOLEObject* out);
    VkOLEObjectBody* FindOLEObjectBody(const VkString& name);

    // Fonts (vkfont.cpp): the note's "$Fonts" table and the faces of font styles in it.
    VKSTATUS GetFontTable(VkFontTable* out);
    VKSTATUS AddFontToTable(VkFontStyle* style);

    // Design notes only (0xC0000007 for documents): the designer version ("$DesignerVersion",
    // codes 0 to 5 for "5" to "A", 6 none) and "$LANGUAGE".
    VKSTATUS SetDesignerVersion(std::uint32_t code);
    VKSTATUS SetLanguage(const VkString& language);
    static VKSTATUS DesignerVersionText(std::uint32_t* code, VkString* text, bool toText);

protected:
    // The body class of an item type (plain for the kinds without a class of their own).
    VkItemBody* NewTypedBody(std::uint32_t itemType, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags,
                             ZBLOCKID value, std::uint32_t length);
    VKSTATUS AppendEmptyItem(const VkString& name, std::uint16_t dataType, std::uint16_t itemFlags,
                             std::uint32_t itemType = 0);
    // Takes the body's item (and a rich text's further items) out of the note.
    VKSTATUS RemoveItemsOf(VkItemBody* body);
    // The checks shared by the creating operations once the item's type is known; a
    // replace deletes the old items through `replaced`, which puts them back unless kept.
    VKSTATUS CheckExisting(const VkString& name, std::uint32_t option, std::uint32_t itemType,
                           VkReplacedItems& replaced);
    // Binds the handle to a body for the last item of the name, just appended.
    VKSTATUS BindAppended(const VkString& name, std::uint32_t itemType, VkItem* out);
    VKSTATUS MakeActionsItem(const VkString& name, const VkActions* source, std::uint16_t itemFlags,
                             std::uint32_t option, VkActions* out);
    void ReadHeader(bool withID);
    ZDBHANDLE DatabaseHandle() const;

    std::uint32_t AttachmentCount = 0;
    std::uint32_t OLEObjectCount = 0;
    VkDatabase Database;
    bool DeleteOnClose = false;
    bool Modified = false;
    bool HandedOver = false;
    VkItemBody* FontTable = nullptr;
    VkObjectList LoadedItems;
    ZTIME ModifiedTime{};
    ZNOTEHANDLE NoteHandle = 0;
    std::uint32_t NoteID = 0;
    std::uint16_t NoteClass = 0;
    std::uint32_t DesignType = 0;
    VkObjectList ItemArrays;
    std::uint32_t OpenFlags = 0;
    ZOID OriginatorID{};
    bool Signed = false;
    std::uint32_t ReplacedNoteID = 0;
};
