#pragma once
// Text and time services of the exporter: UTF-16 string helpers, the buffers that turn
// GMBCS or 7-bit text into the UTF-16 of the output tree, and the date-time text.

#include <cstddef>
#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"

// One unit of the output tree's text.
using PymChar = char16_t;

PVO_EXPORT std::uint32_t UStrLen(const PymChar* text);
// Copies at most count units and always terminates (dest holds count + 1 units).
PVO_EXPORT PymChar* UStrCopyN(PymChar* dest, const PymChar* src, std::uint32_t count);
PVO_EXPORT PymChar* UStrCat(PymChar* dest, const PymChar* src);
PVO_EXPORT int UStrCmp(const PymChar* a, const PymChar* b);

// The ISO 8601 basic text of a time value: "20020115T134502,07-05", "20020115" or
// "T134502,07"; empty when the value has neither part or cannot be converted. Always 0.
PVO_EXPORT ZSTATUS FormatTimeDate(const ZTIME* value, char* text, unsigned short capacity, int* daylight);

// A conversion buffer: an inline block for short values, one heap block for long ones.
class PVO_EXPORT TextTranscoder {
public:
    // Only the terminator is cleared: a converter is made for every text an export writes.
    TextTranscoder() { mInline[0] = mInline[1] = 0; }
    virtual ~TextTranscoder();
    TextTranscoder(const TextTranscoder&) = delete;
    TextTranscoder& operator=(const TextTranscoder&) = delete;

    // length -1: up to the terminating zero.
    virtual void Convert(const char* text, int length) = 0;
    std::uint32_t GetByteCount() const { return mcbOutput; }
    std::uint32_t GetCharCount() const { return mcbOutput / 2; }
    const PymChar* GetText() const { return reinterpret_cast<const PymChar*>(mpOutput); }
    void SetMode(std::uint16_t mode) { mMode = mode; }
    std::uint16_t GetMode() const { return mMode; }

protected:
    // Makes room for at least bytes output bytes.
    void Reserve(std::uint32_t bytes);
    std::uint32_t Capacity() const { return mCapacity; }
    unsigned char* Output() { return mpOutput; }
    void SetByteCount(std::uint32_t n) { mcbOutput = n; }

private:
    alignas(PymChar) unsigned char mInline[300];
    unsigned char* mpOutput = mInline;
    std::uint32_t mCapacity = sizeof mInline;
    unsigned char* mpHeap = nullptr;
    std::uint32_t mcbOutput = 0;
    std::uint16_t mMode = 0;
};

// GMBCS to UTF-16 through the C interface's character translation (mode 20); a CR LF
// pair becomes one LF. The output is not terminated: read GetCharCount units.
class PVO_EXPORT GmbcsToUnicode : public TextTranscoder {
public:
    GmbcsToUnicode() { SetMode(ZXLATE_GMBCS_TO_UTF16); }
    void Convert(const char* text, int length) override;
    void NormalizeNewlines();
};

// 7-bit text, one byte to one unit, terminated; the byte count includes the terminator.
class PVO_EXPORT AsciiToUnicode : public TextTranscoder {
public:
    void Convert(const char* text, int length) override;
};
