#pragma once
// Find keys and find options: the values a find by key looks up in a view's leading
// sorted columns, and how it compares them.

#include <cstdint>

#include "platform/export.h"
#include "toolkit/cppapi/objlist.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkstring.h"

// One key: a typed value (always text here: type 0x0500 and the key's bytes).
class PVO_EXPORT VkVFFindKey : public VkTamselClass {
public:
    // A text of more than 65533 bytes gives 0xC0000028 in status and no value; an empty
    // one 0xC000001C.
    VkVFFindKey(const VkString& text, VKSTATUS* status);
    VkVFFindKey(const VkVFFindKey& other);
    VkVFFindKey& operator=(const VkVFFindKey&) = delete;
    ~VkVFFindKey() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_VFFINDKEY; }

    VKSTATUS SetValue(const void* data, std::uint32_t length, std::uint16_t type);
    const void* GetValue() const { return Value; }
    std::uint16_t GetValueSize() const { return ValueSize; }

private:
    void Clear();

    unsigned char* Value = nullptr;
    std::uint16_t ValueSize = 0;
};

// The keys of one find, in order; at most 65535. Owns its keys.
class PVO_EXPORT VkVFFindKeys : public VkTamselClass {
public:
    VkVFFindKeys() = default;
    VkVFFindKeys(const VkVFFindKeys& other);
    VkVFFindKeys& operator=(const VkVFFindKeys&) = delete;
    ~VkVFFindKeys() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_VFFINDKEYS; }

    VKSTATUS Append(const VkString& text);
    // Takes the key; on failure it is deleted.
    VKSTATUS Append(VkVFFindKey* key);
    void DeleteAllKeys();
    std::uint32_t GetCount() const { return Keys.GetCount(); }

    // The keys as the C interface's item table (built once, until the next append).
    // Throws 0xC000006E when it would pass 65535 bytes.
    const void* GetItemTable();

private:
    void FreeTable();

    unsigned char* Table = nullptr;
    VkObjectList Keys;
};

using VkVFCOMPARISON = std::uint16_t;
inline constexpr VkVFCOMPARISON VKVFCOMPARISON_EQUAL = 0x0000;
inline constexpr VkVFCOMPARISON VKVFCOMPARISON_LESS = 0x0040;
inline constexpr VkVFCOMPARISON VKVFCOMPARISON_LESS_OR_EQUAL = 0x0080;
inline constexpr VkVFCOMPARISON VKVFCOMPARISON_GREATER = 0x0800;
inline constexpr VkVFCOMPARISON VKVFCOMPARISON_GREATER_OR_EQUAL = 0x0880;

// How a find matches. The default matches neither whole words, case nor accents.
class PVO_EXPORT VkVFFindOptions : public VkTamselClass {
public:
    VkVFFindOptions() = default;
    VkVFFindOptions(const VkVFFindOptions& other) = default;
    VkVFFindOptions& operator=(const VkVFFindOptions& other) = default;

    VKCLASSID GetClassID() const override { return VKCLASSID_VFFINDOPTIONS; }

    bool GetMatchWholeWord() const { return !(Flags & kPartial); }
    void SetMatchWholeWord(bool on) { Set(kPartial, !on); }
    bool GetMatchCase() const { return !(Flags & kNoCase); }
    void SetMatchCase(bool on) { Set(kNoCase, !on); }
    bool GetMatchAccent() const { return !(Flags & kNoAccent); }
    void SetMatchAccent(bool on) { Set(kNoAccent, !on); }
    bool GetUpdateIfNotFound() const { return (Flags & kUpdate) != 0; }
    void SetUpdateIfNotFound(bool on) { Set(kUpdate, on); }
    bool GetMatchOverlappingRanges() const { return (Flags & kOverlapping) != 0; }
    void SetMatchOverlappingRanges(bool on) { Set(kOverlapping, on); }
    bool GetMatchAnyNonCategory() const { return (Flags & kAnyNonCategory) != 0; }
    void SetMatchAnyNonCategory(bool on) { Set(kAnyNonCategory, on); }
    bool GetMatchCategories() const { return !(Flags & kNoCategories); }
    void SetMatchCategories(bool on) { Set(kNoCategories, !on); }

    VkVFCOMPARISON GetComparison() const { return static_cast<VkVFCOMPARISON>(Flags & kComparison); }
    // Raises 0xC000001B for bits outside the comparison's.
    VKSTATUS SetComparison(VkVFCOMPARISON comparison);
    std::uint16_t GetFlags() const { return Flags; }

    static constexpr std::uint16_t kDefault = 0x000B;

private:
    enum : std::uint16_t {
        kPartial = 0x0001,
        kNoCase = 0x0002,
        kNoAccent = 0x0008,
        kUpdate = 0x0020,
        kOverlapping = 0x0100,
        kAnyNonCategory = 0x0200,
        kNoCategories = 0x0400,
        kComparison = 0x08C0,
    };
    void Set(std::uint16_t bit, bool on) { Flags = static_cast<std::uint16_t>(on ? (Flags | bit) : (Flags & ~bit)); }

    std::uint16_t Flags = kDefault;
};
