#pragma once
// The fields of a form: the list a form or subform body keeps of the fields in its
// rich text, and the read-only snapshot of it (filtered by rich-text type) that callers
// walk by index. The snapshot keeps the form and each listed field alive.

#include <cstdint>
#include <vector>

#include "platform/export.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/design/vkfield.h"

// The fields registered with a form or subform body, in registration order.
class PVO_EXPORT VkFormFieldList {
public:
    // 0xC0000091 when a field of the name is already listed; the same body twice is
    // listed once.
    VKSTATUS Add(const VkRTObject& field);
    // 0xD000012F (not raised) when the body is not listed.
    VKSTATUS Remove(VkFormFieldBody* body);
    // The field of the name (string compare with flags 3); 0xD000012F when none.
    VKSTATUS Find(const VkString& name, VkFormField* out) const;
    std::uint32_t GetCount() const { return std::uint32_t(Fields.size()); }
    VkFormFieldBody* GetAt(std::uint32_t index) const;
    void Clear() { Fields.clear(); }

private:
    std::vector<VkRTObject> Fields;
};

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
