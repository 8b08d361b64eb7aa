// Byte arrays in memory and in a file.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/storage/storage.h"

namespace pvo::storage {

// Keeps the whole content in a vector, so that reads, writes and resizing touch memory alone.
// FileLockBytes::open loads the file into bytes_ once, the inherited calls work on that copy, and
// Flush brings it to disk by renaming a finished temporary file over the old one. An armed test
// fault is used up by the write or flush that runs into it, so the next attempt can succeed.
LockBytes::~LockBytes() = default;

HRESULT MemoryLockBytes::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (done) *done = 0;
    if (!buffer) return STG_E_INVALIDPOINTER;
    if (offset >= bytes_.size()) return S_OK;
    std::uint64_t n = std::min<std::uint64_t>(count, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    if (done) *done = static_cast<std::uint32_t>(n);
    return S_OK;
}

HRESULT MemoryLockBytes::WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (done) *done = 0;
    if (!buffer) return STG_E_INVALIDPOINTER;
    std::uint64_t n = count;
    bool fail = false;
    // The budget runs across writes: with 100 armed, a first write of 60 leaves 40, and a second
    // of 60 stores 40, reports 40 in *done and fails.
    if (writeFault_ && n > writeBudget_) {
        n = writeBudget_;
        fail = true;
    }
    if (offset + n > bytes_.size()) bytes_.resize(offset + n);
    std::memcpy(bytes_.data() + offset, buffer, n);
    if (done) *done = static_cast<std::uint32_t>(n);
    if (writeFault_) writeBudget_ -= n;
    if (fail) {
        writeFault_ = false;
        return STG_E_WRITEFAULT;
    }
    return S_OK;
}

HRESULT MemoryLockBytes::Flush() {
    if (flushFault_) {
        flushFault_ = false;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT MemoryLockBytes::SetSize(std::uint64_t size) {
    bytes_.resize(size);
    return S_OK;
}

HRESULT MemoryLockBytes::Size(std::uint64_t* size) {
    if (!size) return STG_E_INVALIDPOINTER;
    *size = bytes_.size();
    return S_OK;
}

HRESULT FileLockBytes::open(const std::string& path, std::unique_ptr<FileLockBytes>& out) {
    std::unique_ptr<FileLockBytes> file(new FileLockBytes(path));
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            file->bytes_.insert(file->bytes_.end(), chunk, chunk + n);
        bool bad = std::ferror(f) != 0;
        std::fclose(f);
        if (bad) return STG_E_READFAULT;
    } else if (errno != ENOENT) {
        return STG_E_ACCESSDENIED;
    }
    out = std::move(file);
    return S_OK;
}

HRESULT FileLockBytes::Flush() {
    HRESULT h = MemoryLockBytes::Flush();
    if (FAILED(h)) return h;
    // The temporary file sits in the directory of path_, because rename cannot move a file across
    // filesystems.
    std::string temp = path_ + ".tmpXXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return STG_E_WRITEFAULT;
    std::uint64_t limit = bytes_.size();
    bool fault = flushAfterFault_ && flushBudget_ < limit;
    if (fault) limit = flushBudget_;
    flushAfterFault_ = false;
    std::uint64_t written = 0;
    while (written < limit) {
        ssize_t n = ::write(fd, bytes_.data() + written, limit - written);
        if (n <= 0) break;
        written += static_cast<std::uint64_t>(n);
    }
    // fsync comes before the rename, so the file's name moves only to content already synced.
    bool ok = !fault && written == limit && ::fsync(fd) == 0;
    // close stands to the left of && so that it runs after a failure too; swapped, a failed write
    // would leak the descriptor.
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(temp.c_str(), path_.c_str()) == 0) return S_OK;
    ::unlink(temp.c_str());
    return STG_E_WRITEFAULT;
}

}  // namespace pvo::storage
