#pragma once
// The fields of a form: the list a form or subform body keeps of the fields in its
// rich text, and the read-only snapshot of it (filtered by rich-text type) that callers
// walk by index. The snapshot keeps the form and each listed field alive.

#include <cstdint>
#include <vector>

#include "platform/export.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/design/vkfield.h"

class PVO_EXPORT VkFormFieldArrayBody : public VkBody {
public:
    // A snapshot of the fields of type typeFilter or below it.
    VkFormFieldArrayBody(VkNoteBody* formBody, VkFormFieldList* fieldList, std::uint32_t typeFilter);
    ~VkFormFieldArrayBody() override;
    VkFormFieldArrayBody(const VkFormFieldArrayBody&) = delete;
    VkFormFieldArrayBody& operator=(const VkFormFieldArrayBody&) = delete;

    VKCLASSID GetClassID() const override { return VKCLASSID_FORMFIELDARRAYBODY; }
    VKSTATUS Close() override;
    VKSTATUS Build();
    // Raises 0xC0000020 once closed.
    std::uint32_t GetCount();
    bool IsClosed() const { return FieldList == nullptr; }
    VkFormFieldBody* GetAt(std::uint32_t index) const { return index < Items.size() ? Items[index] : nullptr; }
    const VkForm& GetForm() const { return Form; }

private:
    void ReleaseItems();

    std::vector<VkFormFieldBody*> Items;
    std::uint32_t TypeFilter = VKRTTYPE_FORM_FIELD;
    VkForm Form;
    VkFormFieldList* FieldList = nullptr;
};

class PVO_EXPORT VkFormFieldArray : public VkSmartPtr {
public:
    VkFormFieldArray() = default;
    VkFormFieldArray(const VkFormFieldArray& other) = default;
    VkFormFieldArray& operator=(const VkFormFieldArray& other) = default;
    ~VkFormFieldArray() override = default;

    VKCLASSID GetClassID() const override { return VKCLASSID_FORMFIELDARRAY; }

    // Both must be given.
    void Attach(VkNoteBody* formBody, VkFormFieldArrayBody* arrayBody);
    VkForm GetForm() const { return Form; }
    std::uint32_t GetCount() const;
    VkFormField operator[](std::uint32_t index) const;
    VkFormFieldArrayBody* GetArrayBody() const { return static_cast<VkFormFieldArrayBody*>(Body); }

private:
    VkForm Form;
};
