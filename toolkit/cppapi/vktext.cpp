// Free-standing text lists.

#include "toolkit/cppapi/vktext.h"

namespace {
constexpr const char* kSource = "cppapi/vktext.cpp";
}

VkTextElement::VkTextElement(VkTextBody* body, std::uint32_t index) : TextBody(body), Index(index) {
    VK_ASSERT(body, kSource);
    VK_ASSERT(index == 0 || index < body->Entries.size(), kSource);
    ++TextBody->RefCount;
}

VkTextElement::VkTextElement(const VkTextElement& other)
    : VkTamselClass(other), TextBody(other.TextBody), Index(other.Index) {
    ++TextBody->RefCount;
}

VkTextElement::~VkTextElement() {
    VK_ASSERT(TextBody->RefCount > 0, kSource);
    if (--TextBody->RefCount == 0)
        delete TextBody;
}

VkString VkTextElement::GetText() const {
    return Index < TextBody->Entries.size() ? TextBody->Entries[Index] : VkString();
}

VkTextElement& VkTextElement::operator=(const VkString& text) {
    if (Index < TextBody->Entries.size())
        TextBody->Entries[Index] = text;
    else if (Index == TextBody->Entries.size())
        TextBody->Entries.push_back(text);
    return *this;
}

VkTextElement& VkTextElement::operator=(const VkTextElement& other) {
    return *this = other.GetText();
}

std::uint32_t VkText::GetCount() const {
    return TextBody() ? static_cast<std::uint32_t>(TextBody()->Entries.size()) : 0;
}

VkTextBody* VkText::Bound() {
    if (!Body)
        VkSmartPtr::operator=(new VkTextBody());
    return TextBody();
}

VkTextElement VkText::operator[](std::uint32_t index) {
    if (index >= GetCount())
        VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
    return VkTextElement(TextBody(), index);
}

VKSTATUS VkText::Insert(std::uint32_t index, const VkString& text) {
    if (index > GetCount())
        return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    auto& entries = Bound()->Entries;
    entries.insert(entries.begin() + index, text);
    return 0;
}

VKSTATUS VkText::Append(const VkText& other) {
    // Copied first: the other list may be this one.
    std::vector<VkString> add = other.TextBody() ? other.TextBody()->Entries : std::vector<VkString>();
    for (const VkString& s : add)
        if (VKSTATUS st = Append(s))
            return st;
    return 0;
}

VkText& VkText::operator<<(const VkString& text) {
    if (VKSTATUS s = Append(text))
        VkThrowStatus(s);
    return *this;
}

VKSTATUS VkText::Delete(std::uint32_t index, std::uint32_t count) {
    if (!Body)
        return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    auto& entries = TextBody()->Entries;
    if (count == 0 || index + count > entries.size())
        return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    entries.erase(entries.begin() + index, entries.begin() + index + count);
    return 0;
}

VKSTATUS VkText::Find(const VkString& text, std::uint32_t* index) const {
    if (!Body)
        return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!index)
        return VkRaiseStatus(VKERR_NULL_POINTER);
    const auto& entries = TextBody()->Entries;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        if (VkStringCompare(entries[i], text, 0) == 0) {
            *index = i;
            return 0;
        }
    }
    return VKWARN_NO_MATCH;
}

VKSTATUS VkText::GetText(VkString* result, const VkString& separator) const {
    if (!result)
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkString joined;
    if (TextBody()) {
        bool first = true;
        for (const VkString& s : TextBody()->Entries) {
            if (!first)
                joined += separator;
            joined += s;
            first = false;
        }
    }
    *result = joined;
    return 0;
}
