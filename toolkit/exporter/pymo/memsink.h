#pragma once
// A byte sink that collects a document in one block of the groupware's memory, for
// consumers that take a memory handle rather than a file or buffer of their own.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/exporter/pymo/xmlwriter.h"

class PVO_EXPORT MemHandleSink : public ByteSink {
public:
    // Open stores the handle; Close stores the number of bytes used.
    MemHandleSink(ZMEMHANDLE* handleOut, std::uint32_t* lengthOut) : mpHandleOut(handleOut), mpLengthOut(lengthOut) {}
    // The block belongs to the consumer once opened: nothing is freed here.
    ~MemHandleSink() override = default;

    void Open() override;
    void Close() override;
    void Write(const void* bytes, std::uint32_t count) override;

    static constexpr std::uint32_t kStep = 8000;

private:
    ZMEMHANDLE* mpHandleOut;
    std::uint32_t* mpLengthOut;
    ZMEMHANDLE mHandle = 0;
    unsigned char* mpWrite = nullptr;
    std::uint32_t mCapacity = 0;
    std::uint32_t mRemaining = 0;
};
