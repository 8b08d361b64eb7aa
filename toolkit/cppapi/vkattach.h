#pragma once
// Item arrays (a snapshot of some loaded item bodies of one open note) and attachments:
// "$FILE" items whose value is a file object naming the database object that holds the
// file's bytes.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vkdtime.h"
#include "toolkit/cppapi/vkitem.h"
#include "toolkit/cppapi/vkstring.h"

class VkNoteBody;
class VkAttachment;

inline constexpr std::uint16_t VKFILEOBJECT_LENGTH = 36;  // structure 58
inline constexpr std::uint16_t VKFILE_READONLY = 0x0001;
inline constexpr std::uint16_t VKFILE_PRIVATE = 0x0002;
inline constexpr std::uint16_t VKFILEFLAG_IN_DOCUMENT = 0x0002;

// The file object in host form (structure 58).
#pragma pack(push, 1)
struct VkFileObject {
    std::uint16_t ObjectType = 0;
    std::uint32_t ObjectID = 0;
    std::uint16_t FileNameLength = 0;
    std::uint16_t HostType = 0;
    std::uint16_t CompressionType = 0;
    std::uint16_t FileAttributes = 0;
    std::uint16_t Flags = 0;
    std::uint32_t FileSize = 0;
    ZTIME Created{};
    ZTIME Modified{};
};
#pragma pack(pop)
static_assert(sizeof(VkFileObject) == VKFILEOBJECT_LENGTH);

// A value of data type 3 long enough for a file object whose object type is a file.
PVO_EXPORT bool IsFileObjectValue(std::uint16_t dataType, ZBLOCKID value, std::uint32_t length);

class PVO_EXPORT VkItemArrayBody : public VkBody {
public:
    // Selection by item type code (0xFFFFFFFF: every item) or by body class.
    VkItemArrayBody(VkNoteBody* note, std::uint32_t itemType);
    VkItemArrayBody(VkNoteBody* note, VKCLASSID classID, bool byClass);
    ~VkItemArrayBody() override;
    VkItemArrayBody(const VkItemArrayBody&) = delete;
    VkItemArrayBody& operator=(const VkItemArrayBody&) = delete;
    VKCLASSID GetClassID() const override { return VKCLASSID_ITEMARRAYBODY; }
    VKSTATUS Close() override;

    VKSTATUS Fill();
    std::uint32_t GetCount();
    VkItem operator[](std::uint32_t index);
    void ReleaseItems();

private:
    VkItemBody** Items = nullptr;
    std::uint32_t Count = 0;
    std::uint32_t ItemType = 0;
    std::uint32_t ClassID = 0;
    VkNote Note;
    VkNoteBody* NoteBody = nullptr;  // null once closed
};

class PVO_EXPORT VkItemArray : public VkSmartPtr {
public:
    VkItemArray() = default;
    VkItemArray(const VkItemArray& other) = default;
    VkItemArray& operator=(const VkItemArray& other) {
        AssignHandle(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_ITEMARRAY; }
    VkItem operator[](std::uint32_t index) const;
    void Assign(VkNoteBody* note, VkItemArrayBody* body);
    std::uint32_t GetCount() const;

protected:
    VkItemArrayBody* Checked() const;
};

class PVO_EXPORT VkAttachmentBody : public VkItemBody {
public:
    VkAttachmentBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags, ZBLOCKID value,
                     std::uint32_t size);
    ~VkAttachmentBody() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_ATTACHMENTBODY; }
    VKSTATUS Close() override;

    VkString GetAttachmentName() const;
    VkString GetFilePath() const;
    void SetFilePath(const VkString& path) { FilePath = path; }
    std::uint32_t GetFileSize() const;
    VkDatetime GetModified() const;
    VkDatetime GetCreated() const;
    bool IsInDocument() const;
    const VkFileObject& GetFileObject() const { return FileObject; }

    // The object's bytes in a new memory block (the caller frees it).
    VKSTATUS ReadObject(std::uint32_t offset, std::uint32_t length, ZMEMHANDLE* buffer);
    VKSTATUS WriteObject(std::uint32_t offset, std::uint32_t length, ZMEMHANDLE buffer);
    VKSTATUS WriteBytes(std::uint32_t offset, std::uint32_t length, const void* source);
    // Writes the bytes to a new file (never over one, mode 0600).
    VKSTATUS Detach(const VkString& path);

private:
    void RequireOpen() const;
    ZDBHANDLE DatabaseHandle() const;

    VkString AttachmentName;
    VkString FilePath;
    VkFileObject FileObject;
};

class PVO_EXPORT VkAttachment : public VkItem {
public:
    VkAttachment() = default;
    VkAttachment(const VkAttachment& other) = default;
    // Throws 0xC0000047 unless the item is an attachment or a plain item of one.
    VkAttachment(const VkItem& item);
    VkAttachment& operator=(const VkAttachment& other) {
        VkItem::operator=(other);
        return *this;
    }
    ~VkAttachment() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_ATTACHMENT; }

    VkString GetAttachmentName() const;
    VkString GetFilePath() const;
    std::uint32_t GetFileSize() const;
    VkDatetime GetModified() const;
    bool IsInDocument() const;
    // Writes the attachment to a new file at path.
    VKSTATUS Detach(const VkString& path) const;
    // Writes it into a folder under the last component of its name, so that a stored
    // name with folders or ".." cannot reach outside the folder; written gets the path.
    VKSTATUS DetachToDirectory(const VkString& directory, VkString* written = nullptr) const;

    VkAttachmentBody* GetAttachmentBody() const { return static_cast<VkAttachmentBody*>(Body); }

private:
    VkAttachmentBody* Open() const;
};

class PVO_EXPORT VkAttachmentArray : public VkItemArray {
public:
    VkAttachmentArray() = default;
    VkAttachmentArray(const VkAttachmentArray& other) = default;
    VkAttachmentArray& operator=(const VkAttachmentArray& other) {
        VkItemArray::operator=(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_ATTACHMENTARRAY; }
    VkAttachment operator[](std::uint32_t index) const { return VkAttachment(VkItemArray::operator[](index)); }
};
