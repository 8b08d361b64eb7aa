// Streams and the database handle.

#include <cstdlib>

#include <xercesc/sax/InputSource.hpp>

#include "toolkit/api/pymbody.h"

// Builds the bodies behind the input and output streams and checks the buffers that callers pass
// in. A body holds a name, points to a memory buffer, or has neither and stands for standard input
// or output. A caller's buffer is only borrowed, while one handed over through setBuffer is owned
// and freed here.
PymStreamBody::~PymStreamBody() {
    if (ownsBuffer) std::free(buffer);
    delete inputSource;
}

void PymStreamBody::setBuffer(void* newBuffer, std::uint32_t byteCount) {
    // An owned buffer is freed before it is replaced, unless the same pointer returns with a new
    // byte count. Buffers given here must come from malloc, as std::free releases them.
    if (ownsBuffer && newBuffer != buffer) std::free(buffer);
    buffer = newBuffer;
    bufferByteCount = byteCount;
    bufferSpecified = true;
    ownsBuffer = true;
}

namespace {

PymStreamBody* namedBody(const PymString& name, bool isURI) {
    auto* b = new PymStreamBody;
    b->name = name;
    b->isURI = isURI;
    return b;
}

PymStreamBody* bufferBody(void* buffer, std::uint32_t byteCount) {
    auto* b = new PymStreamBody;
    b->buffer = buffer;
    b->bufferByteCount = byteCount;
    // Set even for null and 0, which tells a request for an allocated buffer from standard output.
    b->bufferSpecified = true;
    return b;
}

}  // namespace

PymStream::PymStream() : PymHandle(new PymStreamBody) {}

PymStream::PymStream(const PymString& name, bool isURI) : PymHandle(namedBody(name, isURI)) {}

PymStream::PymStream(void* buffer, std::uint32_t byteCount) : PymHandle(bufferBody(buffer, byteCount)) {}

PymStream::~PymStream() = default;

PymStreamBody* PymStream::streamBody() const {
    auto* b = static_cast<PymStreamBody*>(getBody());
    if (!b) PymThrowCode(PYM_ERROR_UNINITIALIZED_OBJECT);
    return b;
}

char* PymStream::getBuffer() const { return static_cast<char*>(streamBody()->buffer); }

std::uint32_t PymStream::getBufferByteCount() const { return streamBody()->bufferByteCount; }

PymString PymStream::getName() const { return streamBody()->name; }

PymInputStream::PymInputStream(const PymString& name, bool isURI) : PymStream(name, isURI) {}

// The check throws while the base's argument is evaluated, so no body is made for a refused
// buffer.
PymInputStream::PymInputStream(void* buffer, std::uint32_t byteCount)
    : PymStream((buffer && byteCount) ? buffer : (PymThrowCode(PYM_ERROR_INVALID_PARAMETER), nullptr), byteCount) {}

bool PymInputStream::isURI() const { return streamBody()->isURI; }

PymOutputStream::PymOutputStream(const PymString& fileName) : PymStream(fileName, false) {}

namespace {

void* checkedOutput(void* buffer, std::uint32_t byteCount) {
    bool bothGiven = buffer && byteCount;
    bool neither = !buffer && byteCount == 0;
    // A half-given pair is refused: null with 100 bytes makes both flags false.
    if (!(bothGiven || neither) || byteCount > 2147483647u) PymThrowCode(PYM_ERROR_INVALID_PARAMETER);
    return buffer;
}

}  // namespace

PymOutputStream::PymOutputStream(void* buffer, std::uint32_t byteCount)
    : PymStream(checkedOutput(buffer, byteCount), byteCount) {}

bool PymOutputStream::bufferSpecified() const { return streamBody()->bufferSpecified; }
