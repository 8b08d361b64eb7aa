#pragma once
// Structured storage of our own: a tree of storages and streams kept as one
// byte image on a byte array (LockBytes). The image format is described in
// docs of this folder's storage.cpp; every length and offset read from an
// image is checked, and a damaged image is refused with STG_E_DOCFILECORRUPT
// or STG_E_INVALIDHEADER.
//
// Transactions: a storage opened with STGM_TRANSACTED works on a copy that
// Commit hands to its parent and Revert drops; a direct sub-storage changes
// its parent at once. The root's Commit writes the image and flushes the
// byte array; when that fails the byte array gets the previous image back
// and the tree keeps its changes, so Commit can be tried again.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/export.h"

inline constexpr HRESULT STG_E_INVALIDFUNCTION = pvo::com::hr(0x80030001u);
inline constexpr HRESULT STG_E_FILENOTFOUND = pvo::com::hr(0x80030002u);
inline constexpr HRESULT STG_E_ACCESSDENIED = pvo::com::hr(0x80030005u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = pvo::com::hr(0x80030009u);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = pvo::com::hr(0x80030008u);
inline constexpr HRESULT STG_E_WRITEFAULT = pvo::com::hr(0x8003001Du);
inline constexpr HRESULT STG_E_READFAULT = pvo::com::hr(0x8003001Eu);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = pvo::com::hr(0x80030050u);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = pvo::com::hr(0x80030057u);
inline constexpr HRESULT STG_E_INVALIDHEADER = pvo::com::hr(0x800300FBu);
inline constexpr HRESULT STG_E_INVALIDNAME = pvo::com::hr(0x800300FCu);
inline constexpr HRESULT STG_E_REVERTED = pvo::com::hr(0x80030102u);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = pvo::com::hr(0x80030109u);

// Mode flags, with the platform's values.
inline constexpr std::uint32_t STGM_READ = 0x0;
inline constexpr std::uint32_t STGM_WRITE = 0x1;
inline constexpr std::uint32_t STGM_READWRITE = 0x2;
inline constexpr std::uint32_t STGM_SHARE_EXCLUSIVE = 0x10;
inline constexpr std::uint32_t STGM_CREATE = 0x1000;
inline constexpr std::uint32_t STGM_TRANSACTED = 0x10000;

inline constexpr std::uint32_t STGTY_STORAGE = 1;
inline constexpr std::uint32_t STGTY_STREAM = 2;
inline constexpr std::uint32_t STGTY_LOCKBYTES = 3;

inline constexpr std::uint32_t STREAM_SEEK_SET = 0;
inline constexpr std::uint32_t STREAM_SEEK_CUR = 1;
inline constexpr std::uint32_t STREAM_SEEK_END = 2;

namespace pvo::storage {

// The byte array a compound file lives on. Results are the platform's
// byte-array results; done counts are set on every path.
class PVO_EXPORT LockBytes {
public:
    virtual ~LockBytes();
    // count bytes at offset from or into the caller's buffer (borrowed for the call); *done
    // receives the bytes moved (a read past the end moves fewer). Flush makes the bytes
    // durable; SetSize grows (with zeros) or cuts; Size reports the length in bytes.
    virtual HRESULT ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) = 0;
    virtual HRESULT WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT SetSize(std::uint64_t size) = 0;
    virtual HRESULT Size(std::uint64_t* size) = 0;
};

// Bytes in memory. The faults fail the next write once the given number of
// bytes has been written, or the next flush; each fires once.
class PVO_EXPORT MemoryLockBytes : public LockBytes {
public:
    // Empty, or holding the given bytes (taken over).
    MemoryLockBytes() = default;
    explicit MemoryLockBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    HRESULT ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) override;
    HRESULT WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
    HRESULT Flush() override;
    HRESULT SetSize(std::uint64_t size) override;
    HRESULT Size(std::uint64_t* size) override;

    // The bytes, borrowed until the next change.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // Test faults, as above: bytes counts from the arming.
    void failWriteAfter(std::uint64_t bytes) {
        writeFault_ = true;
        writeBudget_ = bytes;
    }
    void failNextFlush() { flushFault_ = true; }

protected:
    std::vector<std::uint8_t> bytes_;

private:
    bool writeFault_ = false;
    std::uint64_t writeBudget_ = 0;
    bool flushFault_ = false;
};

// A file's bytes, read whole when opened (a missing file is empty); Flush
// writes a temporary file beside it and renames it over the file, so a
// failed flush leaves the file as it was. The fault stops the next flush
// after the given number of bytes.
class PVO_EXPORT FileLockBytes : public MemoryLockBytes {
public:
    // path: a file of this machine; out receives the object, which the caller owns. A file
    // that cannot be read is STG_E_READFAULT or STG_E_ACCESSDENIED.
    static HRESULT open(const std::string& path, std::unique_ptr<FileLockBytes>& out);
    HRESULT Flush() override;
    // A test fault: the next flush fails after writing that many bytes of the temporary file.
    void failFlushAfter(std::uint64_t bytes) {
        flushAfterFault_ = true;
        flushBudget_ = bytes;
    }

private:
    explicit FileLockBytes(std::string path) : path_(std::move(path)) {}
    std::string path_;
    bool flushAfterFault_ = false;
    std::uint64_t flushBudget_ = 0;
};

struct StatStg {
    std::string name;
    std::uint32_t type = 0;  // STGTY_...
    std::uint64_t size = 0;  // streams only
    std::uint8_t clsid[16] = {};
    std::uint32_t stateBits = 0;
};

class Stream;
class Storage;
struct Node;
struct Root;

// A stream of a storage. Once its storage is reverted or destroyed, or the element destroyed,
// every call answers STG_E_REVERTED; a stream opened for reading refuses changes with
// STG_E_ACCESSDENIED.
class PVO_EXPORT Stream {
public:
    ~Stream();
    // Read and Write move count bytes at the seek position from or into the caller's buffer
    // and advance it; *done (may be null) receives the bytes moved. Seek: origin STREAM_SEEK_...,
    // a position before 0 is STG_E_INVALIDFUNCTION; *position (may be null) the new position.
    // SetSize grows with zeros or cuts. Stat fills in the caller's StatStg.
    HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* done);
    HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* done);
    HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* position);
    HRESULT SetSize(std::uint64_t size);
    HRESULT Stat(StatStg* out);

private:
    friend class Storage;
    Stream(std::shared_ptr<Node> node, bool writable) : node_(std::move(node)), writable_(writable) {}
    std::shared_ptr<Node> node_;
    bool writable_;
    std::uint64_t position_ = 0;
};

// A storage of the tree; as for streams, a reverted one answers STG_E_REVERTED.
class PVO_EXPORT Storage {
public:
    ~Storage();
    // Elements by name: 1 to 255 bytes without "/", "\\", ":", "!" or NUL (STG_E_INVALIDNAME
    // otherwise). mode: STGM_ flags (STGM_READ or STGM_READWRITE, STGM_SHARE_EXCLUSIVE, and for
    // a storage STGM_TRANSACTED); Create... of a name taken needs STGM_CREATE (which replaces
    // it), else STG_E_FILEALREADYEXISTS; Open... of a missing name is STG_E_FILENOTFOUND. out
    // receives the new object, which the caller owns.
    HRESULT CreateStream(const std::string& name, std::uint32_t mode, std::unique_ptr<Stream>& out);
    HRESULT OpenStream(const std::string& name, std::uint32_t mode, std::unique_ptr<Stream>& out);
    HRESULT CreateStorage(const std::string& name, std::uint32_t mode, std::unique_ptr<Storage>& out);
    HRESULT OpenStorage(const std::string& name, std::uint32_t mode, std::unique_ptr<Storage>& out);
    // out receives one StatStg per element, in name order.
    HRESULT EnumElements(std::vector<StatStg>& out);
    HRESULT DestroyElement(const std::string& name);
    HRESULT RenameElement(const std::string& from, const std::string& to);
    // clsid: 16 bytes, copied.
    HRESULT SetClass(const std::uint8_t clsid[16]);
    // See the transactions above.
    HRESULT Commit();
    HRESULT Revert();
    // Copies every element of this storage into the destination, replacing
    // elements of the same name; the destination's class is set too.
    HRESULT CopyTo(Storage& destination);
    HRESULT Stat(StatStg* out);

private:
    friend PVO_EXPORT HRESULT createDocfileOnLockBytes(LockBytes&, std::uint32_t, std::unique_ptr<Storage>&);
    friend PVO_EXPORT HRESULT openStorageOnLockBytes(LockBytes&, std::uint32_t, std::unique_ptr<Storage>&);
    Storage() = default;
    HRESULT usable(bool forWrite) const;
    HRESULT openChild(const std::string& name, std::uint32_t mode, bool create, std::unique_ptr<Storage>& out);

    std::shared_ptr<Node> parentNode_;  // the node in the parent's tree (or none for the root)
    std::shared_ptr<Node> node_;        // the tree this object works on
    std::shared_ptr<Root> root_;        // set for the root only
    bool transacted_ = false;
    bool writable_ = false;
};

// A new, empty compound file on the byte array (written at the first
// Commit); STGM_CREATE is not needed, the byte array's old bytes are dropped.
PVO_EXPORT HRESULT createDocfileOnLockBytes(LockBytes& bytes, std::uint32_t mode, std::unique_ptr<Storage>& out);
// Opens the image the byte array holds; a damaged image is refused.
PVO_EXPORT HRESULT openStorageOnLockBytes(LockBytes& bytes, std::uint32_t mode, std::unique_ptr<Storage>& out);

}  // namespace pvo::storage
