#pragma once
// VkText as a free-standing list of texts, the layer's list-of-texts argument and result
// (the pieces of Split, the ports of a session). Text items of notes bind the same handle
// to an item body when notes are built.

#include <cstdint>
#include <vector>

#include "platform/export.h"
#include "toolkit/cppapi/vkstring.h"

class PVO_EXPORT VkTextBody : public VkBody {
public:
    VKCLASSID GetClassID() const override { return VKCLASSID_TEXTBODY; }
    std::vector<VkString> Entries;
};

class VkText;

// One entry of a text list, read and written through the list's body.
class PVO_EXPORT VkTextElement : public VkTamselClass {
public:
    VkTextElement(VkTextBody* body, std::uint32_t index);
    VkTextElement(const VkTextElement& other);
    ~VkTextElement() override;
    VKCLASSID GetClassID() const override { return VKCLASSID_TEXTELEMENT; }

    VkString GetText() const;
    VkTextElement& operator=(const VkString& text);
    VkTextElement& operator=(const VkTextElement& other);

private:
    VkTextBody* TextBody;
    std::uint32_t Index;
};

class PVO_EXPORT VkText : public VkSmartPtr {
public:
    VkText() = default;
    VkText(const VkText& other) = default;
    VkText& operator=(const VkText& other) {
        AssignHandle(other);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_TEXT; }

    std::uint32_t GetCount() const;
    VkTextElement operator[](std::uint32_t index);
    VKSTATUS Append(const VkString& text) { return Insert(GetCount(), text); }
    VKSTATUS Append(const VkText& other);
    VKSTATUS Insert(std::uint32_t index, const VkString& text);
    VkText& operator<<(const VkString& text);
    VKSTATUS Delete(std::uint32_t index, std::uint32_t count);
    VKSTATUS Find(const VkString& text, std::uint32_t* index) const;
    // Joins the entries with the separator between two of them.
    VKSTATUS GetText(VkString* result, const VkString& separator) const;

private:
    VkTextBody* TextBody() const { return static_cast<VkTextBody*>(Body); }
    VkTextBody* Bound();
};
