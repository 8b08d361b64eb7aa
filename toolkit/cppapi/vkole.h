#pragma once
// OLE objects of a note: an "$OLEOBJINFO" item describing the object (a record and four
// texts: storage name, object name, field name and a fourth text kept as it is), and
// the object's compound file, kept as attachments on the paged byte array.

#include <cstdint>
#include <memory>

#include "platform/export.h"
#include "platform/storage/storage.h"
#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vkitem.h"
#include "toolkit/cppapi/vklockbyt.h"
#include "toolkit/cppapi/vkstring.h"

inline constexpr VKSTATUS VKERR_OLE_CANNOT_OPEN = 0xC0000120u;
inline constexpr VKSTATUS VKERR_OLE_COPY_FAILED = 0xC0000121u;
inline constexpr VKSTATUS VKERR_OLE_INVALID = 0xC0000123u;
inline constexpr VKSTATUS VKWARN_NEW_LOCKBYTES = 0xD0000140u;

// The description record (structure 379).
#pragma pack(push, 1)
struct VkOLEObjectInfo {
    std::uint16_t Signature = 0;
    std::uint16_t Length = 0;
    std::uint16_t StorageNameLength = 0;
    std::uint16_t ObjectNameLength = 0;
    std::uint16_t FieldNameLength = 0;
    std::uint16_t FourthTextLength = 0;
    std::uint8_t ClassID[16] = {};
    std::uint16_t Word1 = 0;
    std::uint16_t Word2 = 0;
    std::uint32_t DoubleWord = 0;
    std::uint16_t Word3 = 0;
    std::uint16_t Reserved[3] = {};
    std::uint32_t ReservedDoubleWord = 0;
};
#pragma pack(pop)
static_assert(sizeof(VkOLEObjectInfo) == 48);
inline constexpr std::uint16_t VKOLEINFO_SIGNATURE = 0xFFC1;

// A composite value long enough for the description record, whose signature it bears.
PVO_EXPORT bool IsOLEObjectValue(std::uint16_t dataType, ZBLOCKID value, std::uint32_t length);
// The on-disk record of an object with no texts yet, which its creator names later.
PVO_EXPORT void VkWriteEmptyOLEDescription(std::uint8_t (&record)[sizeof(VkOLEObjectInfo)]);

// An open compound file and the byte array under it; the storage goes first.
class PVO_EXPORT VkOLEStorage {
public:
    VkOLEStorage(VkLockBytes* bytes, std::unique_ptr<pvo::storage::Storage> storage)
        : Bytes(bytes), Root(std::move(storage)) {}
    ~VkOLEStorage();
    VkOLEStorage(const VkOLEStorage&) = delete;
    VkOLEStorage& operator=(const VkOLEStorage&) = delete;
    pvo::storage::Storage& Storage() { return *Root; }

private:
    VkLockBytes* Bytes;
    std::unique_ptr<pvo::storage::Storage> Root;
};

class PVO_EXPORT VkOLEObjectBody : public VkItemBody {
public:
    // Throws 0xC0000123 for a value too short for its record or its texts.
    VkOLEObjectBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags, ZBLOCKID value,
                    std::uint32_t size);
    ~VkOLEObjectBody() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_OLEOBJECTBODY; }
    // Writes the record and texts back as the item's value when changed.
    VKSTATUS Save(const char* name) override;

    VKSTATUS CopyDescription(VkOLEObjectBody* source, const VkString& fieldName, const VkString& storageName);
    VKSTATUS CopyStorage(VkOLEObjectBody* source);
    // 0, or 0xD0000140 when the storage's header attachment did not exist yet.
    VKSTATUS GetLockBytes(VkLockBytes** out);
    VKSTATUS OpenStorage(std::uint32_t mode, std::unique_ptr<VkOLEStorage>& out);
    VKSTATUS MakeUniqueName(VkString* name);

    const VkString& GetStorageName() const { return StorageName; }
    const VkString& GetObjectName() const { return ObjectName; }
    const VkString& GetFieldName() const { return FieldName; }
    const VkOLEObjectInfo& GetInfo() const { return Info; }
    void SetObjectName(const VkString& name) {
        ObjectName = name;
        NameChecked = false;
        SetModified(true);
    }

private:
    VkNoteBody* NoteBodyOf() const;

    VkOLEObjectInfo Info;
    VkString StorageName;
    VkString ObjectName;
    VkString FieldName;
    VkString FourthText;
    bool NameChecked = false;
};

class PVO_EXPORT VkOLEObject : public VkItem {
public:
    VkOLEObject() = default;
    VkOLEObject(const VkOLEObject& other) = default;
    // Throws 0xC0000047 unless the item is an OLE object or a plain item of one.
    VkOLEObject(const VkItem& item);
    VkOLEObject& operator=(const VkOLEObject& other) {
        VkItem::operator=(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_OLEOBJECT; }

    VkString GetStorageName() const;
    VkString GetObjectName() const;
    bool IsInField() const;
    VkOLEObjectBody* GetOLEObjectBody() const { return static_cast<VkOLEObjectBody*>(Body); }

private:
    VkOLEObjectBody* Checked() const;
};

class PVO_EXPORT VkOLEObjectArray : public VkItemArray {
public:
    VkOLEObjectArray() = default;
    VkOLEObjectArray(const VkOLEObjectArray& other) = default;
    VkOLEObjectArray& operator=(const VkOLEObjectArray& other) {
        VkItemArray::operator=(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_OLEOBJECTARRAY; }
    VkOLEObject operator[](std::uint32_t index) const { return VkOLEObject(VkItemArray::operator[](index)); }
};
