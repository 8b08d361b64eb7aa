#pragma once
// Subforms in rich text: a hotspot of kind 14 that names a subform design note of the
// same database, or computes the name with a formula. The element owns its begin and end
// records, may hold the subform's contents as children, and keeps the empty text runs
// that stand directly before and after it.

#include <cstdint>

#include "toolkit/design/vksubform.h"
#include "toolkit/richtext/vkhotspot.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtrec.h"

inline constexpr VKSTATUS VKERR_SUBFORM_EXISTS = 0xC00000A3u;
inline constexpr std::uint16_t VKHOTSPOT_SUBFORM = 14;

class PVO_EXPORT VkRTSubformBody : public VkRTElementBody {
public:
    // A stored begin record: type 59 when it computes its name, else 58.
    VkRTSubformBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    // An empty body for a copy to fill (type 89).
    explicit VkRTSubformBody(std::uint16_t signature);
    // A computed subform; throws for an unset (0xC0000019) or empty (0xC000001B) formula.
    explicit VkRTSubformBody(const VkFormula& formula);
    // A subform of the design note, with a copy of its contents. Throws.
    explicit VkRTSubformBody(const VkSubform& subform);
    ~VkRTSubformBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_RTSUBFORMBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    VKSTATUS Delete() override;
    VKSTATUS EnsureTextAroundParagraphStyle(bool before, bool after, VkRTCursor* cursor) override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;
    // Type searches do not reach into the subform's contents.
    VKSTATUS GetFirstChildOfType(std::uint32_t type, VkRTObject* out) override;
    VKSTATUS GetLastChildOfType(std::uint32_t type, VkRTObject* out) override;

    bool IsComputed();
    // Empty for a computed subform.
    VKSTATUS GetSubformName(VkString* out);
    // database may be null: the database of the note that holds the rich text. 0xD000012F
    // (returned) when the subform is not found.
    VKSTATUS GetSubform(VkDatabase* database, VkSubform* out);
    const VkSubform& GetHeldSubform() const { return Subform; }

    // The reader's attachments.
    VKSTATUS AttachEndRecord(const VkRTObject& record);
    VKSTATUS AttachTextBefore(const VkRTObject& run);
    VKSTATUS AttachTextAfter(const VkRTObject& run);
    const VkHotspotEnd& GetEndRecordObject() const { return End; }
    const VkStylizedText& GetTextBefore() const { return Before; }
    const VkStylizedText& GetTextAfter() const { return After; }

private:
    void InitNew(std::uint32_t flags, const void* data, std::uint32_t dataLength);
    VKSTATUS SetStoredSignatures(bool inTable);
    bool IsInTable() const;
    // False for the contents copied from the design note, which are not stored.
    bool WritesChildren() const;

    VkSubform Subform;
    VkHotspotEnd End;
    VkStylizedText Before;
    VkStylizedText After;
    std::uint32_t Created = 0;
};

class PVO_EXPORT VkRTSubform : public VkRTTypedHandle<VKRTTYPE_SUBFORM_ELEMENT, VKCLASSID_RTSUBFORM, VkRTElement> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkRTSubform() = default;
    explicit VkRTSubform(const VkSubform& subform);
    VkRTSubform& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }
    VkRTSubformBody* GetRTSubformBody() const { return dynamic_cast<VkRTSubformBody*>(GetRTObjectBody()); }
    // Throws 0xC0000020 without a body.
    VKSTATUS GetSubformName(VkString* out) const;
    VKSTATUS GetSubform(VkSubform* out) const;
};

class PVO_EXPORT VkRTComputedSubform : public VkRTSubform {
public:
    VkRTComputedSubform() = default;
    explicit VkRTComputedSubform(const VkRTObject& object) : VkRTSubform(object) {}
    explicit VkRTComputedSubform(const VkFormula& formula);
    VkRTComputedSubform& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_RTCOMPUTEDSUBFORM; }
    void ValidateRTType(const VkRTObjectBody* body) const override {
        if (body && !body->IsType(VKRTTYPE_COMPUTED_SUBFORM)) VkThrowStatus(VKERR_CONVERSION);
    }
    void ValidateRTType(const VkRTObject& object) const override {
        if (!object.IsNull() && !object.IsType(VKRTTYPE_COMPUTED_SUBFORM)) VkThrowStatus(VKERR_CONVERSION);
    }
};
