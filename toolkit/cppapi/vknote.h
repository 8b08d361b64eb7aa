#pragma once
// VkNote: the handle of one note of a database (a document or a design element). A
// closed handle remembers where the note lives and what it is (its deletion-stub state,
// the design type read from "$Flags"); an open one shares a VkNoteBody, which holds the
// C-interface note and its items.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vkdbbody.h"

// Design type codes (high word of a note type word).
enum VKDESIGNTYPE : std::uint32_t {
    VKDESIGNTYPE_NONE = 0,
    VKDESIGNTYPE_FORM = 1,
    VKDESIGNTYPE_SUBFORM = 2,
    VKDESIGNTYPE_PAGE = 3,
    VKDESIGNTYPE_FRAMESET = 4,
    VKDESIGNTYPE_IMAGE_RESOURCE = 5,
    VKDESIGNTYPE_APPLET_RESOURCE = 6,
    VKDESIGNTYPE_SHARED_ACTIONS = 7,
    VKDESIGNTYPE_AGENT = 8,
    VKDESIGNTYPE_SCRIPT_LIBRARY = 9,
    VKDESIGNTYPE_AGENT_T = 10,
    VKDESIGNTYPE_AGENT_X = 11,
    VKDESIGNTYPE_AGENT_O = 12,
    VKDESIGNTYPE_OUTLINE = 13,
    VKDESIGNTYPE_VIEW = 14,
    VKDESIGNTYPE_NAVIGATOR = 15,
};

inline constexpr std::uint32_t VKNOTEID_DELETED = 0x80000000u;

class VkNoteBody;
class VkIDTable;
class VkItem;
class VkAttachment;
class VkOLEObject;

// The open design note a body is asked for.
struct VkDesignBodyRequest {
    VkDatabaseBody* database;
    ZNOTEHANDLE note;
    std::uint16_t noteClass;
    std::uint32_t designType;
    // False for a plain note handle, which takes the plain note body where a design body
    // cannot be read.
    bool typed;
    // What a view handle asks its body to read (0 from other handles).
    std::uint32_t viewFlags;
};

// Bodies of design notes come from one table of factories, asked in turn: the object
// layer's own (forms, subforms, pages, framesets, agents, views), then those added. A
// factory answers null with the status untouched for a note it does not serve, null
// with the status set when it serves the note but refuses it (the note stays the
// caller's), else the body, which the caller deletes when the status is set. The plain
// note body serves the notes that no factory serves.
using VkDesignBodyFactory = VkNoteBody* (*)(const VkDesignBodyRequest& request, VKSTATUS* status);
PVO_EXPORT void VkAddDesignBodyFactory(VkDesignBodyFactory factory);
// The factories asked in turn: null with the status untouched when none serves the note.
PVO_EXPORT VkNoteBody* VkNewDesignBody(const VkDesignBodyRequest& request, VKSTATUS* status);

class PVO_EXPORT VkNote : public VkSmartPtr {
public:
    VkNote() = default;
    // Binds by ID without opening; a deleted note keeps its ID with bit 31 set.
    VkNote(VkDatabase* database, std::uint32_t noteID);
    VkNote(const VkNote& other);
    ~VkNote() override;
    VkNote& operator=(const VkNote& other);
    // Attaches an open body (null: clears the handle).
    VkNote& operator=(VkNoteBody* body);
    VKCLASSID GetClassID() const override { return VKCLASSID_NOTE; }
    bool IsNull() const override { return NoteClass == 0 && !(NoteID & VKNOTEID_DELETED); }

    // Binding without opening, with the design type computed; failures are thrown and
    // leave the handle not initialised. A null database clears the handle.
    void Assign(VkDatabase* database, std::uint32_t noteID);
    void Assign(VkDatabase* database, const ZUNID* unid);
    // Binds to a note already open in the C interface; on failure the caller keeps it.
    // (Named apart: a note handle and a note ID are both 32-bit words here.)
    void AssignOpenNote(VkDatabase* database, ZNOTEHANDLE note);
    void SetIDTable(VkIDTable* table);
    VkIDTable* GetIDTable() const { return IDTable; }

    bool IsOpen() const;
    VKSTATUS Open(std::uint32_t flags = 0);
    virtual VKSTATUS CreateNoteBody(std::uint32_t flags, std::uint32_t viewValue, std::int32_t viewSwitch);
    VKSTATUS CreateNoteBody(std::uint32_t flags) { return CreateNoteBody(flags, 0, 0); }
    virtual VKSTATUS Close();
    VKSTATUS Save(std::uint32_t updateFlags = 0);
    VKSTATUS Flush();
    VKSTATUS SyncItems();
    // The C-interface note; without keepOpen the caller takes it over and the handle is
    // cleared.
    ZNOTEHANDLE GetNoteHandle(bool keepOpen);
    VkNoteBody* GetNoteBody() const;

    // Item operations of the open note (0xC0000020 not initialised, 0xC0000040 not open).
    VKSTATUS CreateItem(const VkString& name, VkItem* item, std::uint16_t itemFlags, std::uint32_t option);
    VKSTATUS CreateItem(const VkString& name, std::uint16_t dataType, const void* value, std::uint32_t length,
                        std::uint16_t itemFlags, std::uint32_t option, VkItem* out);
    VKSTATUS CreateItem(const VkString& name, const VkItem& value, std::uint16_t itemFlags, std::uint32_t option,
                        VkItem* out);
    VKSTATUS DeleteAllItems();
    // Every item of the name; a missing name is an error.
    VKSTATUS DeleteItem(const VkString& name);
    VKSTATUS RenameItem(const VkString& oldName, const VkString& newName);
    VKSTATUS GetItem(const VkString& name, VkItem* out);
    std::uint32_t GetItemType(const VkString& name);
    bool HasItem(const VkString& name);

    // Attachments, OLE objects and the design items of the open note, as the note body's.
    // A file attached here is never marked as referenced from rich text.
    VKSTATUS CreateAttachment(const VkString& path, VkAttachment* out);
    VKSTATUS CreateAttachment(const VkString& path, const VkString& name, bool compress, VkAttachment* out);
    VKSTATUS CreateAttachment(const VkAttachment& source, const VkString* name, VkAttachment* out);
    VKSTATUS DeleteAttachment(VkAttachment* attachment, bool removeReferences);
    VKSTATUS DeleteAttachment(const VkString& name, bool removeReferences);
    VKSTATUS GetAttachment(const VkString& name, VkAttachment* out);
    bool HasAttachment(const VkString& name);
    VKSTATUS DeleteOLEObject(VkOLEObject* object, bool removeReferences);
    VKSTATUS GetOLEObject(const VkString& name, VkOLEObject* out);
    bool HasOLEObject(const VkString& name);
    VKSTATUS SetDesignerVersion(std::uint32_t code);
    VKSTATUS SetLanguage(const VkString& language);
    VkDatabaseBody* GetDatabaseBody() const { return Database.GetDatabaseBody(); }

    std::uint32_t GetNoteID() const;
    const ZOID* GetOriginatorID() const;
    std::uint32_t GetNoteType() const;
    std::uint16_t GetNoteClass() const { return NoteClass; }
    std::uint32_t GetDesignType() const { return DesignType; }
    bool IsDeletionStub() const { return (NoteID & VKNOTEID_DELETED) != 0; }
    bool IsDeleted();
    VkDatabase GetDatabase() const { return Database; }

    static std::uint32_t GetTypeFromFlags(const VkString* flags, std::uint16_t noteClass);
    static std::uint32_t ReadNoteType(ZNOTEHANDLE note, std::uint16_t noteClass, VKSTATUS* status = nullptr);
    static bool IsValidNoteType(std::uint32_t designType, std::uint16_t noteClass);
    static std::uint32_t MakeNoteType(std::uint16_t noteClass, std::uint32_t designType, ZNOTEHANDLE note,
                                      ZDBHANDLE database, std::uint32_t noteID);
    // The note type word: design type high, class low (0x8000 kept only for 0x8004, 0x8008).
    static std::uint32_t TypeWord(std::uint16_t noteClass, std::uint32_t designType);

    // Typed handles refuse a note of another kind (0xC0000042); a plain note takes any.
    virtual void ValidateNoteType(std::uint32_t noteType) const { (void)noteType; }
    virtual void ValidateNoteType(const VkNoteBody* body) const { (void)body; }
    virtual void ValidateNoteType(const VkNote& note) const { (void)note; }

protected:
    // ValidateNoteType of the note type word; a thrown status is returned.
    VKSTATUS CheckNoteType() const;
    // Makes the body for an open note of the class; a failure leaves the note open.
    VKSTATUS CreateBodyForType(VkDatabase* database, std::uint16_t noteClass, ZNOTEHANDLE note, std::uint32_t viewValue,
                               std::int32_t viewSwitch);
    // The open-state checks of the forwarding operations: 0, or the status to raise.
    VKSTATUS CheckOpen() const;
    void ThrowUnlessOpen() const;

private:
    void Reset();
    void DropIDTable();
    void ReadInfo(VkDatabase* database, std::uint32_t noteID, const ZUNID* unid);
    ZDBHANDLE OpenDatabaseHandle() const;

    VkDatabase Database;
    std::uint32_t NoteID = 0;
    ZTIME Modified{};
    std::uint16_t NoteClass = 0;
    std::uint32_t DesignType = 0;
    ZOID OriginatorID{};
    VkIDTable* IDTable = nullptr;
};
