#pragma once
// Program code that design elements hold: a script's source with its compiled object
// code (opaque bytes), and the JavaScript texts of the 21 browser events with their
// stored form (an event record followed by blob-part records). Both are values:
// copies share a body until one of them changes it.

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkstring.h"

class VkRTContainer;

class PVO_EXPORT VkHevraScriptBody : public VkBody {
public:
    VkHevraScriptBody() = default;
    VKCLASSID GetClassID() const override { return VKCLASSID_HEVRASCRIPTBODY; }

    VkString Source;
    std::string ObjectCode;  // empty: no object code
};

class PVO_EXPORT VkHevraScript : public VkSmartPtr {
public:
    VkHevraScript() = default;
    VkHevraScript(const VkHevraScript& other) = default;
    explicit VkHevraScript(const VkString& source);
    VkHevraScript(const VkString& source, const void* objectCode, std::uint32_t size);
    // From an action record: length bytes of text (none: empty source).
    VkHevraScript(const char* text, int length, const void* objectCode, std::uint32_t size);
    VkHevraScript& operator=(const VkHevraScript& other) {
        AssignHandle(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_HEVRASCRIPT; }

    // These need a body: 0xC0000020 through the throw mode otherwise (an empty value).
    VkString GetSource() const;
    std::uint32_t GetSourceByteCount() const;
    const void* GetObjectCode() const;
    std::uint32_t GetObjectCodeSize() const;
    bool HasSource() const;
    bool HasObjectCode() const;
    VKSTATUS SetSource(const VkString& source);
    // A copy of the bytes; size 0 drops the object code.
    VKSTATUS SetObjectCode(const void* code, std::uint32_t size);
    VKSTATUS ResizeObjectCode(std::uint32_t size);

private:
    VkHevraScriptBody* Own();
    VkHevraScriptBody* GetScriptBody() const { return static_cast<VkHevraScriptBody*>(Body); }
};

class PVO_EXPORT VkJavaScriptBody : public VkBody {
public:
    static constexpr int kEvents = 21;
    VkJavaScriptBody() = default;
    VKCLASSID GetClassID() const override { return VKCLASSID_JAVASCRIPTBODY; }
    bool IsEmpty() const;

    VkString Events[kEvents];
};

class PVO_EXPORT VkJavaScript : public VkSmartPtr {
public:
    static constexpr std::uint16_t kEventSignature = 0xFFF9;
    static constexpr std::uint16_t kBlobSignature = 0xFFDC;
    static constexpr std::uint32_t kPieceSize = 20000;

    VkJavaScript() = default;
    VkJavaScript(const VkJavaScript& other) = default;
    VkJavaScript& operator=(const VkJavaScript& other) {
        AssignHandle(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_JAVASCRIPT; }
    VkJavaScriptBody* GetJavaScriptBody() const { return static_cast<VkJavaScriptBody*>(Body); }

    // Index 0..20 (event type - 1); another index is refused with 0xC000001D.
    VkString GetEventCode(int index) const;
    VKSTATUS SetEventCode(int index, const VkString& text);
    void Clear();
    // The bytes WriteEventRecords writes (even); 0 for a null value.
    std::uint32_t GetRecordsSize() const;
    // At an even buffer address; *end is the position after the last byte.
    VKSTATUS WriteEventRecords(std::uint8_t* buffer, std::uint8_t** end) const;
    // The event code kept as records of a rich-text container (forms, buttons): a new
    // container of those records goes into *out; reading fills the texts of the events
    // found and leaves the others as they are.
    VKSTATUS WriteToContainer(VkRTContainer* out) const;
    VKSTATUS ReadFromContainer(const VkRTContainer& container);
    // Types 1..21 give 0..20; others are thrown (0xC000001C); indexes above 20 likewise
    // (0xC000001B).
    static int EventTypeToIndex(std::uint16_t type);
    static std::uint16_t IndexToEventType(int index);

private:
    VkJavaScriptBody* Own();
};
