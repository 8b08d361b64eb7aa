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

    // The memory buffer and its byte count (after an export into a buffer the exporter made,
    // that one); borrowed, valid while a handle of the stream lives. Null and 0 for a named
    // stream; code 51 without a body.
    char* getBuffer() const;
    std::uint32_t getBufferByteCount() const;
    // The file name or URI as given; null for a buffer or standard input or output.
    PymString getName() const;

protected:
    // For the subclasses: standard input or output, a name, or a caller's buffer.
    PymStream();
    PymStream(const PymString& name, bool isURI);
    PymStream(void* buffer, std::uint32_t byteCount);
    // The body, or code 51 thrown.
    PymStreamBody* streamBody() const;
    friend class PymExceptionFactory;
};

class PVO_EXPORT PymInputStream : public PymStream {
public:
    // Standard input; a file by path, or with isURI a "file:" URI of a local file.
    PymInputStream() = default;
    PymInputStream(const PymString& name, bool isURI);
    // Both a buffer and a byte count, else code 50. The buffer stays the caller's and must
    // stay as it is until the import has returned.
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
    // Standard output, or the file at that path (created or replaced).
    PymOutputStream() = default;
    explicit PymOutputStream(const PymString& fileName);
    // Both given, or null and 0 (the exporter then allocates the buffer); at most 2^31 - 1.
    // A caller's buffer stays the caller's; a document that does not fit fails with code 50.
    // A buffer the exporter made belongs to the stream and is freed with its last handle.
    PymOutputStream(void* buffer, std::uint32_t byteCount);
    PymOutputStream(const PymOutputStream& other) = default;
    PymOutputStream& operator=(const PymOutputStream& other) = default;

private:
    friend class PymExporter;
    friend class PymExceptionFactory;
    bool bufferSpecified() const;
};
