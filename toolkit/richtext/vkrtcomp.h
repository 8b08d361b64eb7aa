#pragma once
// Composite records handled as raw data: shared record arrays that can be flattened into
// an item value or turned into a container, and the container that frames records whose
// construct the layer does not model. Also the length conversions the elements share.

#include <cstdint>
#include <vector>

#include "toolkit/richtext/vkrtobj.h"

class VkCompositeDataArrayBody;

class PVO_EXPORT VkCompositeDataArray : public VkSmartPtr {
public:
    VkCompositeDataArray() = default;
    VkCompositeDataArray(const VkCompositeDataArray& other) = default;
    VkCompositeDataArray& operator=(const VkCompositeDataArray& other) = default;
    // The container's children as raw records; a null container gives an empty array.
    explicit VkCompositeDataArray(const VkRTContainer& container);

    VKCLASSID GetClassID() const override { return VKCLASSID_COMPOSITEDATAARRAY; }

    std::uint32_t GetCount() const;
    // Throws 0xC0000020 without body and 0xC000001C past the end, whatever the mode.
    VkCompositeData GetAt(std::uint32_t index) const;
    VkCompositeDataArray& AppendRecords(const VkCompositeData& record);
    VkCompositeDataArray& AppendRecords(const VkCompositeDataArray& other);
    VKSTATUS InsertRecord(std::uint32_t index, const VkCompositeData& record);
    VKSTATUS FindRecord(std::uint16_t signature, VkCompositeData* record, std::uint32_t* index) const;
    const unsigned char* FlattenRecords(std::uint32_t* size);
    VkRTContainer MakeContainer() const;

    VkCompositeDataArrayBody* GetCompositeDataArrayBody() const;
    // Records appended from now on belong to owner, which a change of them marks modified.
    void SetOwner(VkRTObjectBody* owner);

private:
    void EnsureBody();
};

class PVO_EXPORT VkCompositeDataArrayBody : public VkBody {
public:
    VkCompositeDataArrayBody();
    explicit VkCompositeDataArrayBody(VkRTBaseContainerBody* container);
    ~VkCompositeDataArrayBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_COMPOSITEDATAARRAYBODY; }

    std::uint32_t GetCount() const { return std::uint32_t(Records.size()); }
    const VkCompositeData& GetAt(std::uint32_t index) const;
    VKSTATUS Append(const VkCompositeData& record);
    VKSTATUS AppendArray(const VkCompositeDataArray& other);
    VKSTATUS Insert(std::uint32_t index, const VkCompositeData& record);
    VKSTATUS Find(std::uint16_t signature, VkCompositeData* record, std::uint32_t* index);
    // Only the low 16 bits count; 0 removes every record.
    VKSTATUS RemoveBySignature(std::int32_t signature);
    std::uint32_t GetTotalSize() const;
    const unsigned char* FlattenRecords(std::uint32_t* size);
    VkRTContainer MakeContainer() const;
    VKSTATUS CopyRecordsFrom(const VkCompositeDataArrayBody* other);

    VkRTObjectBody* Owner = nullptr;

private:
    std::vector<VkCompositeData> Records;
    VkCDBuffer RecordBuffer{2};
};

class VkCompositeContainerBody;

class PVO_EXPORT VkCompositeContainer : public VkRTContainer {
public:
    VkCompositeContainer() = default;
    VkCompositeContainer(const VkCompositeContainer& other) = default;
    explicit VkCompositeContainer(const VkRTObject& object);
    explicit VkCompositeContainer(VkCompositeContainerBody* body);
    VkCompositeContainer& operator=(const VkCompositeContainer& other) = default;
    VkCompositeContainer& operator=(const VkRTObject& object);

    VKCLASSID GetClassID() const override { return VKCLASSID_COMPOSITECONTAINER; }
    std::uint32_t GetSize() const override { return IsNull() ? 0 : VkRTContainer::GetSize(); }
    void ValidateRTType(const VkRTObjectBody* body) const override;
    void ValidateRTType(const VkRTObject& object) const override;

    VkCompositeContainerBody* GetCompositeContainerBody() const;
};

class PVO_EXPORT VkCompositeContainerBody : public VkRTContainerBody {
public:
    explicit VkCompositeContainerBody(std::uint16_t signature = 0);
    VkCompositeContainerBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    ~VkCompositeContainerBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_COMPOSITECONTAINERBODY; }
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;
    // The signature the begin record frames (not this body's own record); 0 without one.
    std::uint16_t GetBeginSignature();
};

// Units: 0 inches, 1 centimetres, 2 twips; any other counts as centimetres.
PVO_EXPORT double VkConvertToTwips(double value, std::uint32_t unit);
PVO_EXPORT double VkConvertFromTwips(double twips, std::uint32_t unit);
