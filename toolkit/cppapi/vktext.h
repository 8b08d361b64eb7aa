#pragma once
// Text items: VkText is the handle of a text (0x500) or text list (0x501) item of a note
// and, bound to no note, the layer's list-of-texts argument and result. Lists are read
// and built only through the C interface's text-list calls.

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "toolkit/cppapi/vkitem.h"
#include "toolkit/cppapi/vkstring.h"

class VkText;

class PVO_EXPORT VkTextBody : public VkItemBody {
public:
    // Free-standing: the value's bytes after the type word.
    VkTextBody(const void* value, std::uint16_t dataType, std::uint32_t count);
    // An item of a note.
    VkTextBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags, ZBLOCKID value,
               std::uint32_t size)
        : VkItemBody(note, item, dataType, itemFlags, value, size) {}
    VKCLASSID GetClassID() const override { return VKCLASSID_TEXTBODY; }
    std::uint32_t GetCount() override;
    VKSTATUS ToSingleValue() override;
    VKSTATUS ToList() override;

    VKSTATUS Insert(std::uint32_t index, const VkText& other);
    VKSTATUS Insert(std::uint32_t index, const VkString& text);
    VKSTATUS Delete(std::uint32_t index, std::uint32_t count);
    VKSTATUS Find(const VkString& text, std::uint32_t* index);
    VKSTATUS SetEntry(std::uint32_t index, const VkString& text);
    VKSTATUS SetText(const VkString& text, bool convertLineFeeds);
    // The entry's text (line breaks as line feeds).
    VkString GetEntry(std::uint32_t index);

private:
    VKSTATUS CheckBody();
    // Edits the list on a copy that then takes the value's place, so that a refused edit
    // changes nothing. edit gets the list handle and its size.
    template <typename Edit>
    VKSTATUS EditList(Edit edit, std::uint32_t newCount);
    // At the end, the list's bound checked first.
    VKSTATUS Append(const std::string& bytes);
};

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

class PVO_EXPORT VkText : public VkItem {
public:
    VkText() = default;
    VkText(const VkText& other) = default;
    VkText& operator=(const VkText& other) {
        VkItem::operator=(other);
        return *this;
    }
    VkText& operator=(VkTextBody* body) {
        VkItem::operator=(body);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_TEXT; }

    std::uint32_t GetCount() const;
    VkTextElement operator[](std::uint32_t index);
    VKSTATUS Append(const VkString& text) { return Insert(GetCount(), text); }
    VKSTATUS Append(const VkText& other) { return Insert(GetCount(), other); }
    VKSTATUS Append(const VkTextElement& element) { return Insert(GetCount(), element.GetText()); }
    VKSTATUS Insert(std::uint32_t index, const VkString& text);
    VKSTATUS Insert(std::uint32_t index, const VkText& other);
    VKSTATUS Insert(std::uint32_t index, const VkTextElement& element) { return Insert(index, element.GetText()); }
    VkText& operator<<(const VkString& text);
    VkText& operator<<(const VkTextElement& element);
    VKSTATUS Delete(std::uint32_t index, std::uint32_t count);
    VKSTATUS Find(const VkString& text, std::uint32_t* index) const;
    // Joins the entries with the separator between two of them.
    VKSTATUS GetText(VkString* result, const VkString& separator) const;
    VKSTATUS SetValue(const VkText& other);
    VKSTATUS SetValue(const VkString& text, bool convertLineFeeds = true);
    VKSTATUS SetValue(const VkTextElement& element) { return SetValue(element.GetText(), true); }
    VkTextBody* GetTextBody() const { return static_cast<VkTextBody*>(Body); }
};
