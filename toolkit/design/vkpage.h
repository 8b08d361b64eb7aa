#pragma once
// Pages: form notes of design type 3 ("$Flags" with the letter "W"), built on the form
// body; the property operations are the form handle's, the web-query events refused.

#include "platform/export.h"
#include "toolkit/design/vkform.h"

class PVO_EXPORT VkPageBody : public VkFormBody {
public:
    // An existing page note; a note of another design type gives 0xC0000042.
    VkPageBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status);
    // A new page of the name.
    VkPageBody(VkDatabaseBody* database, const VkString& name, VKSTATUS* status);
    VKCLASSID GetClassID() const override { return VKCLASSID_PAGEBODY; }

protected:
    bool IsPage() const override { return true; }
};

class PVO_EXPORT VkPage : public VkForm {
public:
    VkPage() = default;
    VkPage(const VkPage& other);
    VkPage& operator=(const VkPage& other);
    VkPage& operator=(VkPageBody* body);
    VKCLASSID GetClassID() const override { return VKCLASSID_PAGE; }
    void ValidateNoteType(std::uint32_t noteType) const override;
    void ValidateNoteType(const VkNoteBody* body) const override;
    void ValidateNoteType(const VkNote& note) const override;
};
