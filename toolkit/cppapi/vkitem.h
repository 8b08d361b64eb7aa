#pragma once
// Items: VkItemBody holds one value, either an item of an open note (its item and value
// blocks inside the note's memory, read and written in place) or a free-standing value
// (a buffer of the body's own, built before it goes into a note). VkItem is the handle
// and the base of the typed item handles.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vknote.h"

class VkNoteBody;
class VkItem;

// Item type codes beyond the data types.
inline constexpr std::uint32_t VKITEMTYPE_ALL = 0xFFFFFFFFu;
inline constexpr std::uint32_t VKITEMTYPE_TEXT = 0x501;
inline constexpr std::uint32_t VKITEMTYPE_NUMBERS = 0x301;
inline constexpr std::uint32_t VKITEMTYPE_DATETIMES = 0x401;
inline constexpr std::uint32_t VKITEMTYPE_RICHTEXT = 1;
inline constexpr std::uint32_t VKITEMTYPE_FONTTABLE = 0x80000001u;
inline constexpr std::uint32_t VKITEMTYPE_ACTIONS = 0xA0000001u;
inline constexpr std::uint32_t VKITEMTYPE_OLEOBJECT = 0xC0000001u;

class PVO_EXPORT VkItemBody : public VkBody {
public:
    enum : std::uint16_t {
        kModified = 0x0001,
        kKeepAsList = 0x0002,
        kOwnsValue = 0x0004,
        kOpen = 0x0008,
        kNotYetSeen = 0x0010,  // the note body's mark while it synchronises its items
        kDeleted = 0x0020,     // its item was deleted through the layer
    };

    // A new owned buffer of size bytes (type word included) of the data type; the source,
    // when given, fills it whole. Throws 0xC000001B unless 2 <= size <= 65535.
    VkItemBody(const void* source, std::uint16_t dataType, std::uint32_t size);
    // An item of a note, at its item and value blocks.
    VkItemBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags, ZBLOCKID value,
               std::uint32_t size);
    ~VkItemBody() override;

    VKSTATUS Close() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_ITEMBODY; }

    virtual VKSTATUS DeleteAll();
    virtual VKSTATUS InsertBytes(std::uint32_t offset, std::uint32_t count);
    virtual std::uint32_t GetCount();
    virtual std::uint16_t GetFlags() const { return ItemFlags; }
    virtual VkString GetName() const;
    virtual std::uint32_t GetValueSize() const { return ValueSize; }
    virtual bool IsBlockID(ZBLOCKID item) const {
        return item.pool == ItemBlockID.pool && item.block == ItemBlockID.block;
    }
    virtual bool IsModified() const { return (Flags & kModified) != 0; }
    virtual bool CloseOnRelease() const { return false; }
    void* LockValue();
    virtual VKSTATUS GetValueBytes(std::uint32_t offset, std::uint32_t count, void* destination);
    virtual VKSTATUS ReadODS(std::uint32_t offset, std::uint16_t structureType, void* destination);
    virtual VKSTATUS SetValueSize(std::uint32_t size);
    // The base value already lies in the note's memory; a name (renaming) is the typed
    // bodies' business.
    virtual VKSTATUS Save(const char* name);
    virtual void SetModified(bool on) { Flags = on ? (Flags | kModified) : (Flags & ~kModified); }
    virtual VKSTATUS DeleteBytes(std::uint32_t offset, std::uint32_t count);
    void UnlockValue(bool all);
    virtual void Rebind(ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags, ZBLOCKID value,
                        std::uint32_t size);
    virtual VKSTATUS SetValueBytes(std::uint32_t offset, std::uint32_t count, const void* source);
    virtual VKSTATUS WriteODS(std::uint32_t offset, std::uint16_t structureType, const void* source);
    virtual VKSTATUS ToSingleValue();
    virtual VKSTATUS ToList();

    VkNote GetNote() const { return Note; }
    bool HasNote() const { return !Note.IsNull(); }
    ZBLOCKID GetValueBlockID() const;
    ZBLOCKID GetItemBlockID() const { return ItemBlockID; }
    void ClearItemBlockID() { ItemBlockID = ZBLOCKID{}; }
    bool HasValueAt(ZBLOCKID value) const {
        return ValueBlockID.pool == value.pool && ValueBlockID.block == value.block;
    }
    // Refuses a name longer than the 256-byte buffer (0xC0000028).
    VKSTATUS SetName(const VkString& name);
    const char* GetNameBytes() const { return Name; }
    std::uint16_t GetNameLength() const { return NameLength; }
    static std::uint16_t GetRange(const void* header, std::uint16_t* ranges);
    static void SetRange(void* header, std::uint32_t list, std::uint32_t ranges);
    VKSTATUS CopyValueToNewBlock(ZBLOCKID* destination);
    // The item gets a new value as a whole: the block goes to the note.
    VKSTATUS ReplaceValue(ZBLOCKID value, std::uint32_t size);
    VKSTATUS SetValue(const VkItem& other);
    VKSTATUS Normalize();

    void SetKeepAsList(bool on) { Flags = on ? (Flags | kKeepAsList) : (Flags & ~kKeepAsList); }
    bool GetKeepAsList() const { return (Flags & kKeepAsList) != 0; }
    bool IsOpen() const { return (Flags & kOpen) != 0; }
    std::uint16_t GetDataType() const { return DataType; }
    std::uint32_t GetLockCount() const { return LockCount; }
    std::uint16_t GetStateFlags() const { return Flags; }
    void SetStateFlag(std::uint16_t bit, bool on) { Flags = on ? (Flags | bit) : (Flags & ~bit); }

protected:
    // Empty: no note, no value (the bodies that collect several items start so).
    VkItemBody();
    void Reset();
    bool HasValue() const { return ValueBlockID.pool != 0 || ValueBlockID.block != 0; }
    bool IsItemOfNote() const { return !Note.IsNull(); }
    ZNOTEHANDLE NoteHandle() const;
    VKSTATUS CheckAccess(std::uint32_t offset, std::uint64_t end) const;
    std::uint8_t* LockPool();
    void UnlockPool();
    void SetDataType(std::uint16_t type);

    std::int32_t EntryCount = -1;
    std::uint16_t Flags = kOpen;
    ZBLOCKID ItemBlockID{};
    VkNote Note;
    std::uint16_t ItemFlags = 0;
    std::uint16_t DataType = 0;
    ZBLOCKID ValueBlockID{};
    std::uint8_t* LockedValue = nullptr;
    std::uint32_t LockCount = 0;
    std::uint32_t ValueSize = 0;
    std::uint16_t NameLength = 0;
    char Name[257] = {};
};

class PVO_EXPORT VkItem : public VkSmartPtr {
public:
    VkItem() = default;
    VkItem(const VkItem& other) : VkSmartPtr(other) {}
    VkItem(VkNoteBody* note, VkItemBody* body);
    ~VkItem() override;
    VkItem& operator=(const VkItem& other);
    VkItem& operator=(VkItemBody* body);
    void Assign(VkNoteBody* note, VkItemBody* body);
    VKCLASSID GetClassID() const override { return VKCLASSID_ITEM; }

    VkItemBody* GetItemBody() const { return static_cast<VkItemBody*>(Body); }
    VkString GetName() const;
    std::uint16_t GetFlags() const;
    std::uint32_t GetType() const;
    bool IsType(std::uint32_t itemType) const;
    bool IsModified() const;
    bool HasNote() const;
    VkNote GetNote() const;
    void SetKeepAsList(bool on);
    VKSTATUS GetValueBytes(std::uint32_t offset, std::uint32_t count, void* destination) const;
    VKSTATUS ReadODS(std::uint32_t offset, std::uint16_t structureType, void* destination) const;
    VKSTATUS WriteODS(std::uint32_t offset, std::uint16_t structureType, const void* source) const;

    // The item type code of a data type held by a body of the class.
    static std::uint32_t ToItemType(std::uint16_t dataType, std::uint16_t itemFlags, VKCLASSID bodyClass);

private:
    VkItemBody* Checked() const;
};
