#pragma once
// The paged byte array an OLE object's compound file lives on: VkExtendableFile keeps
// the bytes in pages, each page an attachment "STGnnnnn" of the note, listed by a header
// attachment under the object's storage name. Changes stay in memory until Flush, which
// writes changed pages to new attachments and a new header before it deletes what they
// replace, and deletes what it wrote when it fails. VkLockBytes offers the file as the
// byte array the structured storage works on. VkFile wraps a C stream.

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/storage/storage.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkdtime.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/cppapi/vkstring.h"

inline constexpr VKSTATUS VKERR_BAD_FILE_MODE = 0xC000010Du;
inline constexpr VKSTATUS VKERR_GET_FILE_OFFSET = 0xC000010Eu;
inline constexpr VKSTATUS VKERR_SET_FILE_OFFSET = 0xC000010Fu;
inline constexpr VKSTATUS VKERR_READ_FILE = 0xC0000113u;
inline constexpr VKSTATUS VKERR_CLOSE_FILE = 0xC0000114u;
inline constexpr VKSTATUS VKERR_OPEN_FILE = 0xC0000115u;
inline constexpr VKSTATUS VKERR_OLE_STORAGE_VERSION = 0xC000011Cu;
inline constexpr VKSTATUS VKERR_OLE_ALREADY_OPEN = 0xC000011Du;
inline constexpr VKSTATUS VKERR_OLE_NOT_OPEN = 0xC000011Eu;
inline constexpr VKSTATUS VKERR_OLE_PAGE_INDEX = 0xC000011Fu;
inline constexpr VKSTATUS VKWARN_OLE_END_OF_DATA = 0xD000013Fu;

class VkAttachment;

// One page: the name of its attachment (empty while it has none), its bytes while
// loaded, and whether a write changed it since it was last written out.
struct VkExtendableFilePage {
    VkString Name;
    ZMEMHANDLE Memory = 0;
    bool Changed = false;
};

class PVO_EXPORT VkExtendableFile : public VkTamselClass {
public:
    enum State : std::int32_t { kClosed = 0, kOpened = 1, kCreated = 2 };

    VkExtendableFile() = default;
    ~VkExtendableFile() override;
    VkExtendableFile(const VkExtendableFile&) = delete;
    VkExtendableFile& operator=(const VkExtendableFile&) = delete;
    VKCLASSID GetClassID() const override { return VKCLASSID_EXTENDABLEFILE; }

    // Page size from the setting HZF_LOCKBYTES_PAGESIZE (8192 when 0 or unset); nothing
    // is written to the note yet.
    VKSTATUS Create(VkNote note, const VkString& name);
    VKSTATUS Open(VkNote note, const VkString& name);
    // Whole pages are read; a read past the last page ends with 0xD000013F.
    VKSTATUS ReadAt(std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done);
    // Never changes the byte size; one page past the last is appended.
    VKSTATUS WriteAt(std::uint32_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done);
    // Pages beyond the size leave the table; their attachments go with the next flush
    // that records the new size, so a failed flush leaves the stored file whole.
    VKSTATUS SetSize(std::uint32_t size);
    VKSTATUS Flush();
    // Unflushed changes are lost.
    VKSTATUS Close() override;
    VKSTATUS GetPage(std::uint32_t index, std::uint8_t** bytes);

    std::uint32_t GetByteSize() const { return ByteSize; }
    std::uint32_t GetPageSize() const { return PageSize; }
    std::uint32_t GetPageCount() const { return static_cast<std::uint32_t>(Pages.size()); }
    State GetState() const { return FileState; }
    const VkDatetime& GetCreated() const { return Created; }
    const VkDatetime& GetModified() const { return Modified; }
    const VkString& GetPageName(std::uint32_t index) const { return Pages[index].Name; }

private:
    VkNoteBody* NoteBody() const;
    void ReleasePage(VkExtendableFilePage& page);
    void UnlockPage(std::uint32_t index);
    VKSTATUS WritePage(VkExtendableFilePage& page);
    VKSTATUS WriteHeader();
    VKSTATUS DeleteAttachmentNamed(const VkString& name);

    VkString Name;
    VkNote Note;
    std::uint32_t ByteSize = 0;
    std::uint32_t PageSize = 0;
    std::vector<VkExtendableFilePage> Pages;
    // Attachments of pages that SetSize dropped, still listed by the stored header.
    std::vector<VkString> Dropped;
    // The byte size differs from the stored header's.
    bool SizeChanged = false;
    State FileState = kClosed;
    VkDatetime Created;
    VkDatetime Modified;
    std::uint32_t NoteClass = 0;
    std::uint32_t Privileges = 0;
};

// What Stat reports of the byte array.
struct VkLockBytesStat {
    std::uint32_t Type = 0;  // 3: a byte array
    std::uint64_t Size = 0;
    std::uint64_t Modified = 0;  // file times: 100-nanosecond steps since 1601
    std::uint64_t Created = 0;
    std::uint64_t Accessed = 0;
    std::uint32_t Mode = 0;
    std::uint32_t LocksSupported = 0;
    std::uint8_t Clsid[16] = {};
    std::uint32_t StateBits = 0;
};

class PVO_EXPORT VkLockBytes : public pvo::storage::LockBytes {
public:
    static constexpr std::string_view kIUnknown = "{00000000-0000-0000-C000-000000000046}";
    static constexpr std::string_view kILockBytes = "{0000000A-0000-0000-C000-000000000046}";

    VkLockBytes() = default;
    ~VkLockBytes() override;
    VkLockBytes(const VkLockBytes&) = delete;
    VkLockBytes& operator=(const VkLockBytes&) = delete;

    HRESULT QueryInterface(std::string_view iid, void** out);
    std::uint32_t AddRef();
    // The last release closes the file without flushing and deletes this object.
    std::uint32_t Release();
    HRESULT ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) override;
    HRESULT WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
    HRESULT Flush() override;
    HRESULT SetSize(std::uint64_t size) override;
    HRESULT Size(std::uint64_t* size) override;
    HRESULT LockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type);
    HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type);
    HRESULT Stat(VkLockBytesStat* out, std::uint32_t flag);

    // Each drops a file it holds and creates or opens a new one.
    VKSTATUS Create(VkNote note, const VkString& name);
    VKSTATUS Open(VkNote note, const VkString& name);
    VkExtendableFile* GetFile() const { return File; }

private:
    std::uint32_t RefCount = 0;
    VkExtendableFile* File = nullptr;
};

class PVO_EXPORT VkFile : public VkSmartPtr {
public:
    explicit VkFile(const VkString& path) : Path(path) {}
    ~VkFile() override;
    VkFile(const VkFile&) = delete;
    VkFile& operator=(const VkFile&) = delete;
    VKCLASSID GetClassID() const override { return VKCLASSID_FILE; }

    // Modes 0 to 7: "rb", "r+b", "w+b", "a+b", "r", "r+", "w+", "a+".
    VKSTATUS Open(std::uint32_t mode);
    VKSTATUS Close();
    VKSTATUS GetSize(std::uint32_t* size);
    VKSTATUS Read(std::uint32_t count, void* buffer);
    VKSTATUS Seek(long offset, int origin);

private:
    VkString Path;
    std::FILE* Stream = nullptr;
};
