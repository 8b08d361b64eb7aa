#include "toolkit/exporter/pymo/memsink.h"

#include <cstring>

#include "toolkit/exporter/pymo/cdtoxml.h"

namespace {
constexpr std::uint16_t kMemoryType = 0x1B03;
}

void MemHandleSink::Open() {
    mCapacity = kStep;
    if (ZSTATUS s = zphMemAlloc(kMemoryType, mCapacity, &mHandle)) {
        mCapacity = 0;
        throw TamselStatusException(s);
    }
    *mpHandleOut = mHandle;
    *mpLengthOut = 0;
    mpWrite = static_cast<unsigned char*>(zphMemLock(mHandle));
    mRemaining = mCapacity;
}

void MemHandleSink::Write(const void* bytes, std::uint32_t count) {
    if (!mpWrite || !count) return;
    if (mRemaining < count) {
        std::uint32_t used = mCapacity - mRemaining;
        std::uint64_t capacity = mCapacity;
        while (capacity - used < count) capacity += kStep;
        if (capacity > 0xFFFFFFFFu) throw TamselStatusException(ZERR_NO_MEMORY);
        zphMemUnlock(mHandle);
        ZSTATUS s = zphMemRealloc(mHandle, static_cast<std::uint32_t>(capacity));
        mpWrite = static_cast<unsigned char*>(zphMemLock(mHandle));
        if (s) {
            // The block keeps what was written; the write pointer stays valid.
            if (mpWrite) mpWrite += used;
            throw TamselStatusException(s);
        }
        mCapacity = static_cast<std::uint32_t>(capacity);
        mRemaining = mCapacity - used;
        mpWrite += used;
    }
    std::memcpy(mpWrite, bytes, count);
    mpWrite += count;
    mRemaining -= count;
}

void MemHandleSink::Close() {
    if (!mHandle) return;
    *mpLengthOut = mCapacity - mRemaining;
    if (mpWrite) zphMemUnlock(mHandle);
    mpWrite = nullptr;
}
