#pragma once
// PymString: text in three forms, the platform's native 8-bit text (UTF-8 here), UTF-16
// and the groupware's GMBCS; the forms not given are made on first request and kept.

#include <cstdint>

#include "toolkit/api/pymbase.h"

class VkString;
class PymStringBody;

class PVO_EXPORT PymString : public PymHandle {
public:
    PymString() = default;
    PymString(const PymString& other) = default;
    PymString& operator=(const PymString& other) = default;
    ~PymString() override;

    PymString(const char* nativeText);
    PymString(const unsigned short* unicodeText);
    // GMBCS bytes, zero-terminated (the pointer type is the one callers link against).
    PymString(const unsigned int* gmbcsText);
    PymString& operator=(const char* nativeText);
    PymString& operator=(const unsigned short* unicodeText);
    PymString& operator=(const unsigned int* gmbcsText);

    std::uint32_t getCharacterCount() const;
    std::uint32_t getGMBCSByteCount() const;
    std::uint32_t getNativeByteCount() const;
    std::uint32_t getUnicodeByteCount() const;
    const unsigned int* getGMBCSString() const;
    const char* getNativeString() const;
    const unsigned short* getUnicodeString() const;

    // True without text.
    bool isNull() const override;

private:
    friend class PymSession;
    friend class PymExceptionFactory;
    PymStringBody* stringBody() const;
    VkString getVkString() const;
};
