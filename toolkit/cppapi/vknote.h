#pragma once
// VkNote: the handle of one note of a database (a document or a design element). This
// part holds the bound, closed handle: where the note lives and what it is, its
// deletion-stub state, and the design type read from "$Flags". Opening, the note body
// and the item operations join it with the note body.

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

class PVO_EXPORT VkNote : public VkSmartPtr {
public:
    VkNote() = default;
    // Binds by ID without opening; a deleted note keeps its ID with bit 31 set.
    VkNote(VkDatabase* database, std::uint32_t noteID);
    VkNote(const VkNote& other);
    VkNote& operator=(const VkNote& other);
    VKCLASSID GetClassID() const override { return VKCLASSID_NOTE; }
    bool IsNull() const override { return NoteClass == 0 && !(NoteID & VKNOTEID_DELETED); }

    // Binding without opening, with the design type computed; failures are thrown and
    // leave the handle not initialised. A null database clears the handle.
    void Assign(VkDatabase* database, std::uint32_t noteID);
    void Assign(VkDatabase* database, const ZUNID* unid);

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

private:
    void Reset();
    void ReadInfo(VkDatabase* database, std::uint32_t noteID, const ZUNID* unid);
    ZDBHANDLE OpenDatabaseHandle() const;

    VkDatabase Database;
    std::uint32_t NoteID = 0;
    ZTIME Modified{};
    std::uint16_t NoteClass = 0;
    std::uint32_t DesignType = 0;
    ZOID OriginatorID{};
};
