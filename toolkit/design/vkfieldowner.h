#pragma once
// What form-class bodies (forms, pages, subforms) offer the fields in their rich text:
// registration when a field is put into "$Body", removal when one is deleted, and the
// list of a form's fields. Kept apart from the field classes so that the form headers
// can hold the list without the field headers.

#include <cstdint>
#include <vector>

#include "platform/export.h"
#include "toolkit/cppapi/vkstring.h"
#include "toolkit/richtext/vkrtobj.h"

class VkFormField;
class VkFormFieldBody;
class VkNoteBody;

class PVO_EXPORT VkFormFieldOwner {
public:
    virtual ~VkFormFieldOwner() = default;
    // Called by the rich-text layer on the body of the note whose rich text received
    // the field; registering a field twice changes nothing.
    virtual VKSTATUS RegisterField(const VkRTObject& field) = 0;
    virtual VKSTATUS RemoveField(VkFormFieldBody* field) = 0;
};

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
    bool Contains(const VkFormFieldBody* body) const;
    std::uint32_t GetCount() const { return std::uint32_t(Fields.size()); }
    VkFormFieldBody* GetAt(std::uint32_t index) const;
    void Clear() { Fields.clear(); }

private:
    std::vector<VkRTObject> Fields;
};

// The item named after a field that a form-class note carries beside it: a date-time
// minimum, a number 0, or an empty placeholder (item flag 0x0100) by the field's data
// type. keepStored leaves an existing item that is no placeholder as it is.
PVO_EXPORT VKSTATUS VkWriteFieldSummaryItem(VkNoteBody* note, const VkString& name, std::uint16_t dataType,
                                            bool keepStored);
