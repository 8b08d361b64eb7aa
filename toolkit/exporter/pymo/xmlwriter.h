#pragma once
// The XML writer: turns the output tree's events into the exact bytes of a Pym document
// in UTF-8 or UTF-16 (little-endian, no byte-order mark), and the sinks it writes to.

#include <cstdint>
#include <iosfwd>

#include "platform/export.h"
#include "toolkit/exporter/pymo/datastr.h"

class CPymDomAttributeList;
class CPymConverter;

// Where the bytes go.
class PVO_EXPORT ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void Write(const void* bytes, std::uint32_t count) = 0;
};

// A sink over a standard output stream (not owned). Failures only set the stream's state.
class PVO_EXPORT CPymOstreamSink : public ByteSink {
public:
    explicit CPymOstreamSink(std::ostream* stream) : mpStream(stream) {}
    void Open() override {}
    void Close() override;
    void Write(const void* bytes, std::uint32_t count) override;
    // False once a write or flush has failed; the caller decides whether to report it.
    bool Good() const;

private:
    std::ostream* mpStream;
};

class PVO_EXPORT CPymXmlHandler {
public:
    virtual ~CPymXmlHandler() = default;
    virtual void startDocument() = 0;
    virtual void endDocument() = 0;
    virtual void setSystemId(const char* systemId) = 0;
    virtual void startElement(const PymChar* name, const CPymDomAttributeList& attributes) = 0;
    virtual void endElement(const PymChar* name) = 0;
    virtual void characters(const PymChar* text, std::uint32_t length) = 0;
    virtual void rawText(const PymChar* text, std::uint32_t length) = 0;
    virtual void comment(const PymChar* text) = 0;
    virtual void processingInstruction(const PymChar* target, const PymChar* data) = 0;
};

class PVO_EXPORT CPymXmlWriter : public CPymXmlHandler {
public:
    // Escaping masks: which markup characters become entities.
    enum : unsigned {
        kAmp = 1,
        kLt = 2,
        kGt = 4,
        kApos = 8,
        kQuot = 16,
        // Tab, line feed and carriage return as character references, so that attribute
        // value normalisation and line-end handling give them back unchanged.
        kWhitespaceRefs = 32,
        kCrRef = 64,
        // Comment text: a hyphen after a hyphen is written with a blank between them.
        kCommentText = 128,
        // Processing-instruction data: "?>" is written as "? >".
        kPiText = 256,
        kNameMask = 0,
        kAttributeMask = kAmp | kLt | kApos | kWhitespaceRefs,
        kTextMask = kAmp | kLt | kGt | kCrRef,
    };

    ~CPymXmlWriter() override;
    CPymXmlWriter(const CPymXmlWriter&) = delete;
    CPymXmlWriter& operator=(const CPymXmlWriter&) = delete;

    void endDocument() override;
    void setSystemId(const char* systemId) override;
    void startElement(const PymChar* name, const CPymDomAttributeList& attributes) override;
    void endElement(const PymChar* name) override;
    void characters(const PymChar* text, std::uint32_t length) override;
    void rawText(const PymChar* text, std::uint32_t length) override;
    void comment(const PymChar* text) override;
    void processingInstruction(const PymChar* target, const PymChar* data) override;
    // Runs a sub-conversion placed in the tree and deletes it; its failure is thrown.
    virtual void writeObject(CPymConverter* converter);

    ByteSink* getSink() const { return mpSink; }

protected:
    enum class Encoding { kUtf8, kUtf16 };
    CPymXmlWriter(ByteSink* sink, bool ownsSink, Encoding encoding)
        : mpSink(sink), mOwnsSink(ownsSink), mUtf16(encoding == Encoding::kUtf16) {}

    // The bytes of one event are gathered here and handed to the sink in one write when
    // the event is done, so that the sink holds everything written once a call returns.
    void putUnit(PymChar unit);
    // A character above U+FFFF (a surrogate pair of the text).
    void putCodePoint(char32_t codePoint);
    void putByte(unsigned char byte);
    void putAscii(const char* text);
    // Hands the gathered bytes to the sink.
    void flush();
    // Closes a pending start tag.
    void closeStartTag();

private:
    static constexpr std::uint32_t kBufferSize = 8192;
    // Makes room for the bytes of one character.
    unsigned char* room(std::uint32_t count) {
        if (kBufferSize - mUsed < count) flush();
        return mBuffer + mUsed;
    }
    void writeEscaped(const PymChar* text, std::uint32_t maximum, unsigned mask);
    // 8-bit text is the platform's UTF-8.
    void writeEscaped8(const char* text, unsigned mask, bool systemLiteral);
    void putReference(unsigned value);

    ByteSink* mpSink;
    bool mOwnsSink;
    bool mUtf16 = false;
    bool mInProlog = true;
    bool mStartTagOpen = false;
    char* mpSystemId = nullptr;
    std::uint32_t mUsed = 0;
    unsigned char mBuffer[kBufferSize];
};

class PVO_EXPORT CPymUtf8Writer final : public CPymXmlWriter {
public:
    explicit CPymUtf8Writer(ByteSink* sink, bool ownsSink = false) : CPymXmlWriter(sink, ownsSink, Encoding::kUtf8) {}
    void startDocument() override;
};

class PVO_EXPORT CPymUtf16Writer final : public CPymXmlWriter {
public:
    explicit CPymUtf16Writer(ByteSink* sink, bool ownsSink = false) : CPymXmlWriter(sink, ownsSink, Encoding::kUtf16) {}
    void startDocument() override;
};
