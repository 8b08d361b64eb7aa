#pragma once
// Shared pieces of the element classes: handles that accept one rich-text type and its
// descendants, bodies tagged with their type, and the checks every element copy makes.

#include <cstdint>
#include <initializer_list>

#include "toolkit/cppapi/vkclassid.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/richtext/vkrtobj.h"

// 0 when other may be copied into self (both open, distinct, other of type); else the
// raised status.
PVO_EXPORT VKSTATUS VkRTCheckCopySource(VkRTObjectBody* self, VkRTObjectBody* other, std::uint32_t type);

// Writes a record image held in a buffer of available bytes as structure type into
// body: the image must hold the structure and the length its header gives.
PVO_EXPORT VKSTATUS VkRTWriteRecordImage(VkRTObjectBody* body, std::uint16_t structure, const void* record,
                                         std::uint32_t available);

// The length of the record whose header starts at record, from at most available bytes;
// false when the header does not fit or names fewer bytes than itself.
PVO_EXPORT bool VkRTRecordLength(const unsigned char* record, std::uint32_t available, std::uint16_t* signature,
                                 std::uint32_t* length, std::uint32_t* header);

// An empty body of the element class of a picture, bitmap, metafile, hotspot or button
// type, for the copy factory to copy into; null for other types.
PVO_EXPORT VkRTObjectBody* VkRTNewElementBody(std::uint32_t type);

// The record bytes of the children, and their commit one after another at *next.
PVO_EXPORT std::uint32_t VkRTChildrenSize(const VkRTBaseContainerBody* body);
PVO_EXPORT VKSTATUS VkRTCommitChildren(const VkRTBaseContainerBody* body, VkRTRecordSink* sink, std::uint32_t* next);
// Commits the record when it is set.
PVO_EXPORT VKSTATUS VkRTCommitIfSet(const VkRTObject& record, VkRTRecordSink* sink, std::uint32_t* next);
inline std::uint32_t VkRTSizeIfSet(const VkRTObject& record) { return record.IsNull() ? 0 : record.GetSize(); }

// The compiled size of a formula; 0 for an unset one.
inline std::uint32_t VkRTCompiledSize(const VkFormula& formula) {
    return formula.IsNull() ? 0 : formula.GetCompiledSize();
}

// A handle that binds bodies of type T (or a descendant) only.
template <std::uint32_t T, VKCLASSID ClassID, class Base = VkRTObject>
class VkRTTypedHandle : public Base {
public:
    VkRTTypedHandle() = default;
    VkRTTypedHandle(const VkRTTypedHandle& other) = default;
    // Shares the object's body; its type is checked when it is assigned.
    explicit VkRTTypedHandle(const VkRTObject& object) : Base(object) {}
    explicit VkRTTypedHandle(VkRTObjectBody* body) { VkRTObject::SetBody(body); }
    VkRTTypedHandle& operator=(const VkRTTypedHandle& other) = default;
    VkRTTypedHandle& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }

    VKCLASSID GetClassID() const override { return ClassID; }
    void ValidateRTType(const VkRTObjectBody* body) const override {
        if (body && !body->IsType(T)) VkThrowStatus(VKERR_CONVERSION);
    }
    void ValidateRTType(const VkRTObject& object) const override {
        if (!object.IsNull() && !object.IsType(T)) VkThrowStatus(VKERR_CONVERSION);
    }
};

// A body of type T over one record; Structure is the record's fixed part.
template <std::uint32_t T, VKCLASSID ClassID, std::uint16_t Structure, class Base = VkRTObjectBody>
class VkRTRecordBody : public Base {
public:
    explicit VkRTRecordBody(std::uint16_t signature) : Base(signature) { this->SetType(T); }
    VkRTRecordBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size)
        : Base(signature, handle, offset, size) {
        this->SetType(T);
    }
    // From a record image; the caller writes any variable part behind the fixed part.
    VkRTRecordBody(const void* record, std::uint32_t available) : Base(std::uint16_t(0)) {
        this->SetType(T);
        VKSTATUS status = 0;
        {
            VkThrowModeScope quiet(false);
            status = VkRTWriteRecordImage(this, Structure, record, available);
        }
        if (status) VkThrowStatus(status);
    }

    VKCLASSID GetClassID() const override { return ClassID; }
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override {
        VKSTATUS status = VkRTCheckCopySource(this, other, T);
        return status ? status : Base::CopyFrom(other, mode);
    }
};

// Elements that keep parts of their own beside their children: begin marker, own record,
// the parts before, the children, the parts after, end marker. Null parts are skipped.
PVO_EXPORT std::uint32_t VkRTFramedSize(VkRTBaseContainerBody* body, std::initializer_list<const VkRTObject*> before,
                                        std::initializer_list<const VkRTObject*> after);
PVO_EXPORT VKSTATUS VkRTCommitFramed(VkRTBaseContainerBody* body, std::initializer_list<const VkRTObject*> before,
                                     std::initializer_list<const VkRTObject*> after, std::uint32_t offset,
                                     VkRTRecordSink* sink, std::uint32_t* nextOffset);
// *to becomes a deep copy of from (null when from is).
PVO_EXPORT VKSTATUS VkRTCopyPart(const VkRTObject& from, VkRTObject* to);
