#pragma once
// Where XML comes from or goes to: a file name (or, for input, a URI), a caller's memory
// buffer, or standard input or output when nothing is named.

#include <cstdint>

#include "toolkit/api/pymbase.h"
#include "toolkit/api/pymstring.h"

class PymStreamBody;

class PVO_EXPORT PymStream : public PymHandle {
public:
    PymStream(const PymStream& other) = default;
    PymStream& operator=(const PymStream& other) = default;
    ~PymStream() override;

    char* getBuffer() const;
    std::uint32_t getBufferByteCount() const;
    PymString getName() const;

protected:
    PymStream();
    PymStream(const PymString& name, bool isURI);
    PymStream(void* buffer, std::uint32_t byteCount);
    // The body, or code 51 thrown.
    PymStreamBody* streamBody() const;
    friend class PymExceptionFactory;
};

class PVO_EXPORT PymInputStream : public PymStream {
public:
    PymInputStream() = default;
    PymInputStream(const PymString& name, bool isURI);
    // Both a buffer and a byte count, else code 50.
    PymInputStream(void* buffer, std::uint32_t byteCount);
    PymInputStream(const PymInputStream& other) = default;
    PymInputStream& operator=(const PymInputStream& other) = default;

private:
    friend class PymImporter;
    friend class PymExceptionFactory;
    bool isURI() const;
};

class PVO_EXPORT PymOutputStream : public PymStream {
public:
    PymOutputStream() = default;
    explicit PymOutputStream(const PymString& fileName);
    // Both given, or null and 0 (the exporter then allocates the buffer); at most 2^31 - 1.
    PymOutputStream(void* buffer, std::uint32_t byteCount);
    PymOutputStream(const PymOutputStream& other) = default;
    PymOutputStream& operator=(const PymOutputStream& other) = default;

private:
    friend class PymExporter;
    friend class PymExceptionFactory;
    bool bufferSpecified() const;
};
