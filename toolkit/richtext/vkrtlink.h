#pragma once
// The value of a note's document-link table ($Links, $FormLinks): type word 7, a count,
// then one 40-byte link record per entry. Every change builds a whole new value in new
// groupware memory and then puts it in place of the old one, so a refused change leaves
// the table as it was. The link-table item handle keeps its value in one of these.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkitem.h"

inline constexpr std::uint32_t VK_LINK_SIZE = 40;
inline constexpr std::uint16_t VK_LINK_TABLE_TYPE = 7;

class PVO_EXPORT VkLinkTableValue {
public:
    VkLinkTableValue() = default;
    ~VkLinkTableValue();
    VkLinkTableValue(const VkLinkTableValue&) = delete;
    VkLinkTableValue& operator=(const VkLinkTableValue&) = delete;

    // Takes over a value block (type word included) after checking its layout;
    // 0xC0000026 for a value whose size and count disagree.
    VKSTATUS Adopt(ZMEMHANDLE value, std::uint32_t size);
    // Gives the value block up to the caller (an item that now owns it).
    ZMEMHANDLE Release();

    bool IsNull() const { return Value == 0; }
    ZMEMHANDLE GetHandle() const { return Value; }
    std::uint32_t GetValueSize() const { return Size; }
    std::uint16_t GetCount() const;

    // Throws 0xC000001B for an index at or past the count.
    void GetLink(void* record, std::uint32_t index) const;
    VKSTATUS InsertLink(std::uint32_t index, const void* record);
    VKSTATUS AddLink(const void* record) { return InsertLink(GetCount(), record); }
    VKSTATUS InsertLinks(std::uint32_t index, const VkLinkTableValue& other);
    VKSTATUS AppendLinks(const VkLinkTableValue& other) { return InsertLinks(GetCount(), other); }
    // indexes strictly increasing; a table is never emptied this way.
    VKSTATUS DeleteLinks(std::uint32_t n, const std::uint32_t* indexes);

private:
    VKSTATUS Splice(std::uint32_t index, const unsigned char* records, std::uint32_t count);
    void Install(ZMEMHANDLE value, std::uint32_t size);

    ZMEMHANDLE Value = 0;
    std::uint32_t Size = 0;
};

class VkItemBody;

// The handle of a note's document-link table item; every change rewrites the whole value
// (in a note: a new item of the same name in place of the old one).
class PVO_EXPORT VkLinks : public VkItem {
public:
    VkLinks() = default;
    VkLinks(const VkLinks& other) : VkItem(other) {}
    // The body must hold a link table (data type 7): 0xC0000023, thrown, otherwise.
    explicit VkLinks(VkItemBody* body);
    VkLinks& operator=(VkItemBody* body);
    VkLinks& operator=(const VkLinks& other);

    VKCLASSID GetClassID() const override { return VKCLASSID_LINKS; }

    std::uint16_t GetCount() const;
    // Throws 0xC0000020 without a body and 0xC000001B past the count.
    void GetLink(void* record, std::uint32_t index) const;
    VKSTATUS AddLink(const void* record) { return InsertLink(GetCount(), record); }
    VKSTATUS AppendLinks(const VkLinks& other);
    VKSTATUS InsertLink(std::uint32_t index, const void* record);
    VKSTATUS InsertLinks(std::uint32_t index, const VkLinks& other);
    VKSTATUS DeleteLinks(std::uint32_t n, const std::uint32_t* indexes);

private:
    static void CheckBody(VkItemBody* body);
    VKSTATUS Load(VkLinkTableValue* value) const;
    VKSTATUS Install(VkLinkTableValue& value);
};
