#pragma once
// PymString: text in three forms, the platform's native 8-bit text (UTF-8 here), UTF-16
// and the groupware's GMBCS; the forms not given are made on first request and kept.

#include <cstdint>

#include "toolkit/api/pymbase.h"

class VkString;
class PymStringBody;

class PVO_EXPORT PymString : public PymHandle {
public:
    // A null string. Copies share one body (counted).
    PymString() = default;
    PymString(const PymString& other) = default;
    PymString& operator=(const PymString& other) = default;
    ~PymString() override;

    // Copies of zero-terminated texts: native (UTF-8) or UTF-16 code units; null gives a
    // null string.
    PymString(const char* nativeText);
    PymString(const unsigned short* unicodeText);
    // GMBCS bytes, zero-terminated (the pointer type is the one callers link against).
    PymString(const unsigned int* gmbcsText);
    // As the constructors; the body is no longer shared with earlier copies.
    PymString& operator=(const char* nativeText);
    PymString& operator=(const unsigned short* unicodeText);
    PymString& operator=(const unsigned int* gmbcsText);

    // Lengths without the terminator: characters, and bytes of each form (UTF-16: 2 per unit).
    // The pointers are zero-terminated and borrowed: valid while this string (or a copy
    // sharing its body) lives and is not assigned; empty for a null string.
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
