#pragma once
// The rich-text cursor: a position before or after an element (a character of a text run
// counts as one) inside a container.

#include <cstdint>

#include "toolkit/richtext/vkrtobj.h"

class VkRTCursorBody;
class VkStylizedTextBody;

inline constexpr VKSTATUS VKERR_CURSOR_INVALID = 0xC00000D0u;

class PVO_EXPORT VkRTCursor : public VkSmartPtr {
public:
    VkRTCursor() = default;
    VkRTCursor(const VkRTCursor& other);
    // Before (after = 0) or after (1) the object, which must be a valid element.
    VkRTCursor(const VkRTObject& object, std::uint32_t after);
    ~VkRTCursor() override = default;
    VkRTCursor& operator=(const VkRTCursor& other);
    VkRTCursor& operator=(VkRTCursorBody* body);

    VKCLASSID GetClassID() const override { return VKCLASSID_RTCURSOR; }
    VkRTCursorBody* GetRTCursorBody() const;

    VKSTATUS CopyPosition(const VkRTCursor& other);
    VKSTATUS GotoObject(const VkRTObject& object);
    VKSTATUS GotoCharacter(VkStylizedTextBody* textRun, std::uint32_t offset, std::uint32_t after);
    VKSTATUS GotoNext();
    VKSTATUS GotoNext(std::uint32_t count);
    VKSTATUS GotoPrevious();
    VkRTCursor& operator++();
    VkRTCursor operator++(int);
    VkRTCursor& operator--();
    VkRTCursor operator--(int);
    VkRTCursor operator+(std::uint32_t count) const;
    std::int32_t operator-(const VkRTCursor& other) const;
    bool operator==(const VkRTCursor& other) const;
    bool operator!=(const VkRTCursor& other) const { return !(*this == other); }
    bool operator<(const VkRTCursor& other) const;
    bool operator>(const VkRTCursor& other) const { return other < *this; }
    bool operator<=(const VkRTCursor& other) const;
    bool operator>=(const VkRTCursor& other) const { return other <= *this; }

    VKSTATUS GetCurrentObject(VkRTObject* out) const;
    VKSTATUS GetObject(VkRTObject* out) const { return GetCurrentObject(out); }
    VKSTATUS GetObjectAfter(VkRTObject* out) const;
    VKSTATUS GetPreviousObject(VkRTObject* out) const;
    VKSTATUS GotoFirstOfType(std::uint32_t type, VkRTObject* out);
    VKSTATUS GotoNextOfType(std::uint32_t type, VkRTObject* out);
    // The font in effect at the cursor.
    VKSTATUS GetFontID(std::uint32_t* out) const;
    std::uint32_t GetOffset() const;
    VKSTATUS GetAncestorOfType(std::uint32_t type, VkRTObject* out) const;
    bool IsAtStart() const;
    bool IsAtEnd() const;
    bool IsInsertionPoint() const;
    bool IsValid() const;
    bool IsValidIn(const VkRTContainer& container) const;

private:
    VkRTCursorBody* Checked() const;
    VkRTCursorBody* Own();
};

class PVO_EXPORT VkRTCursorBody : public VkBody {
public:
    VkRTCursorBody() = default;
    // The other must be valid.
    explicit VkRTCursorBody(const VkRTCursorBody& other);
    VkRTCursorBody(const VkRTObject& object, std::uint32_t after);
    VkRTCursorBody(VkStylizedTextBody* textRun, std::uint32_t offset, std::uint32_t after);
    ~VkRTCursorBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_RTCURSORBODY; }
    VKSTATUS Close() override;

    bool IsValid() const;
    bool IsValidIn(VkRTBaseContainerBody* container) const;
    // Container when set, else the outermost container above the element, else the
    // element itself.
    VkRTBaseContainerBody* GetWorkContainer() const;
    void Normalise();
    VKSTATUS GotoNext();
    VKSTATUS GotoPrevious();
    VKSTATUS GotoObject(const VkRTObject& object);
    VKSTATUS SetPosition(VkRTBaseContainerBody* container, const VkRTObject& object);
    bool IsAtStart();
    bool IsAtEnd();
    bool Equals(VkRTCursorBody& other);
    bool IsBeforeCursor(VkRTCursorBody& other);
    VKSTATUS GetCurrentObject(VkRTObject* out, std::uint32_t type);
    VKSTATUS GetPreviousObject(VkRTObject* out);
    VKSTATUS GetFontID(std::uint32_t* out);

    // Throws 0xC00000D0 for an invalid cursor.
    void RequireValid() const;
    // The next or previous object of the type in the working container.
    VKSTATUS Next(const VkRTObject& from, std::uint32_t type, VkRTObject* out) const;
    VKSTATUS Previous(const VkRTObject& from, std::uint32_t type, VkRTObject* out) const;

    VkRTElement RTElement;
    VkRTContainer Container;
    std::uint32_t Reserved = 0;
    std::uint32_t After = 0;

private:
    bool Adjacent(const VkRTObject& first, const VkRTObject& second) const;
};
