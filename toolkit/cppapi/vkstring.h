/*
 * Declares a string handle, the body that holds its text and a proxy for one character. The handle
 * reaches its text through the inherited Body pointer, and VkStringBody keeps the bytes, their
 * counts and a separate platform text. A VkChar points at the same kind of body plus a position,
 * so a write through it lands in the string's text and not in a copy. Two units run side by side:
 * positions count characters, byte counts and offsets count bytes, and GetByteOffset turns the
 * first into the second.
 */
#pragma once
// VkString: GMBCS text of at most 65534 bytes in a shared, copy-on-write body; VkChar:
// one character of a string body, read and written in place.

#include <cstdint>

#include "platform/export.h"
#include "toolkit/cppapi/vkcommon.h"

class VkText;
class VkChar;

// Copying is deleted because a member-wise copy would leave two bodies pointing at the same Text
// and PlatformText blocks; Copy is the explicit way to a second body.
class PVO_EXPORT VkStringBody : public VkBody {
public:
    VkStringBody() = default;
    ~VkStringBody() override;
    VkStringBody(const VkStringBody&) = delete;
    VkStringBody& operator=(const VkStringBody&) = delete;

    VKCLASSID GetClassID() const override { return VKCLASSID_STRINGBODY; }

    // Number of characters; cached.
    std::uint32_t GetLength();
    // Byte offset of a character position; the last lookup is cached.
    std::uint32_t GetByteOffset(std::uint32_t position);
    const char* GetPlatformText();

    void SetFromGMBCS(const char* text, std::uint32_t count);
    void SetFromPlatform(const char* text, std::uint32_t count);
    void Clear();
    // Takes an owned text block (library-wide allocator) and recounts.
    void TakeText(char* text);
    void Recount();
    VkStringBody* Copy() const;
    VKSTATUS ReplaceSpan(std::uint32_t position, std::uint32_t count, const char* bytes, std::uint32_t n);

    std::uint32_t CharCount = 0;
    // This and CachedPosition form one pair and have to change together. If the first character
    // takes two bytes, position 1 goes with offset 2. A change to the text ahead of the pair makes
    // it stale.
    std::uint32_t CachedOffset = 0;
    std::uint32_t CachedPosition = 0;
    char* PlatformText = nullptr;
    char* Text = nullptr;
    std::uint32_t ByteCount = 0;
};

class PVO_EXPORT VkString : public VkSmartPtr {
public:
    VkString();
    VkString(const VkString& other);
    // Not explicit, so a plain char pointer converts silently and is read as platform text. Bytes
    // that are already GMBCS have to go through FromGMBCS instead.
    VkString(const char* platformText);
    VkString(const char* platformText, unsigned long count);
    explicit VkString(const VkChar& ch);
    // Explicit, so that an integer is not turned into text wherever a VkString argument is
    // expected.
    explicit VkString(unsigned long number);

    // GMBCS text, taken without translation; zero bytes become line feeds.
    static VkString FromGMBCS(const char* text);
    static VkString FromGMBCS(const char* text, std::uint32_t count);

    VkString& operator=(const VkString& other);
    VkString& operator=(const char* platformText) { return SetPlatformText(platformText); }
    VkString& operator=(VkStringBody* body);
    VkString& operator=(unsigned long number);
    VkString& SetPlatformText(const char* text);
    VkString& SetGMBCSText(const char* text);

    VKCLASSID GetClassID() const override { return VKCLASSID_STRING; }
    // True when the text is missing or empty.
    bool IsNull() const override;

    const char* GetTextPtr() const;
    std::uint32_t GetByteCount() const;
    std::uint32_t GetCharacterCount() const;
    const char* GetPlatformText() const;
    // Yields the platform text, not the stored GMBCS bytes; GetTextPtr with GetByteCount gives
    // those.
    operator const char*() const { return GetPlatformText(); }
    std::uint32_t GetPlatformByteCount() const;

    VKSTATUS Find(const VkString& pattern, std::uint32_t start, std::uint32_t* found) const;
    VKSTATUS FindFirstOf(const VkString& set, std::uint32_t start, std::uint32_t* found) const;
    VKSTATUS FindChar(char ch, std::uint32_t start, std::uint32_t* found) const;
    VKSTATUS GetSubString(std::uint32_t start, std::uint32_t count, VkString* result) const;
    VKSTATUS Split(const VkString& delimiters, VkText* result, std::uint16_t flags) const;

    VKSTATUS Append(const VkString& other);
    VkString& operator+=(const VkString& other);
    VkString& operator<<(const VkString& other);
    VKSTATUS Insert(std::uint32_t position, const VkString& other);
    VKSTATUS Delete(std::uint32_t position, std::uint32_t count);
    VKSTATUS Replace(std::uint32_t position, std::uint32_t count, const VkString& other);
    // Returns a proxy by value, so assigning to the result edits this string. That is why the
    // operator is not const.
    VkChar operator[](std::uint32_t position);
    void NormalizeCase();
    void NormalizeAccents();

    VkStringBody* GetStringBody() const { return static_cast<VkStringBody*>(Body); }

private:
    explicit VkString(VkStringBody* body);
    // A body shared with other strings has to be copied before it is written, or each of them
    // would see the change.
    void MakePrivate();
    VKSTATUS Search(bool anyOf, const VkString& what, std::uint32_t start, std::uint32_t* found) const;
    void Normalize(std::uint16_t mode);
};

class PVO_EXPORT VkChar : public VkTamselClass {
public:
    VkChar(char byte);
    VkChar(VkStringBody* body, std::uint32_t position);
    VkChar(const VkChar& other);
    ~VkChar() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_CHAR; }

    void InitFromByte(char byte, bool gmbcs);
    VkChar& operator=(char byte);
    VkChar& operator=(const VkChar& other);
    operator char() const { return GetByte(false); }
    VKSTATUS AssignByte(char byte, bool gmbcs);
    char GetByte(bool gmbcs) const;
    std::uint32_t GetByteCount() const;
    const char* GetTextPtr() const;
    bool IsAlpha() const;
    bool IsSpace() const;

private:
    VKSTATUS ReplaceWith(const char* bytes, std::uint32_t n);
    void Attach(VkStringBody* body);
    void Detach();
    VkStringBody* Body = nullptr;
    // A plain number the body does not know of: text inserted or deleted ahead of it makes the
    // same position name another character.
    std::uint32_t Position = 0;
};

PVO_EXPORT int VkStringCompare(const char* a, const char* b, std::uint16_t flags);
// Zero means equal; VkTextBody::Find relies on this with flags 0.
PVO_EXPORT int VkStringCompare(const VkString& a, const VkString& b, std::uint16_t flags);
PVO_EXPORT int VkCharCompare(const VkChar& a, const VkChar& b, std::uint16_t flags);
// selector 0: 16-bit (UTF-16LE) text, 1: 8-bit text; both zero-terminated.
PVO_EXPORT VKSTATUS VkStringFromCharSet(const void* text, std::uint16_t selector, VkString* result,
                                        std::uint32_t* byteCount = nullptr);
PVO_EXPORT VKSTATUS VkStringToCharSet(const VkString& string, std::uint16_t selector, std::uint32_t capacity,
                                      void* buffer, std::uint32_t* byteCount = nullptr);
