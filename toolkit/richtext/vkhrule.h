#pragma once
// Horizontal rules: a line across the page with a width (twips or per cent of the page),
// a height, an optional colour or colour gradient and optional 3-D shading.

#include <cstdint>

#include "toolkit/cppapi/vkcolor.h"
#include "toolkit/richtext/vkrtrec.h"

#pragma pack(push, 1)
struct VkCDHorizontalRule {  // structure 560
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint32_t Flags;
    std::uint16_t Width;
    std::uint16_t Height;
    std::uint16_t Color;
    std::uint16_t GradientColor;
};
#pragma pack(pop)
static_assert(sizeof(VkCDHorizontalRule) == 16);

enum : std::uint32_t {
    VKHRULE_COLORED = 0x01,
    VKHRULE_GRADIENT = 0x02,
    VKHRULE_PERCENT = 0x04,
    VKHRULE_NO_3D = 0x08,
};

class PVO_EXPORT VkHorizontalRuleBody : public VkRTElementBody {
public:
    // A new rule; the height is taken in twips until a unit is set.
    VkHorizontalRuleBody(double width, double height);
    // An empty rule for a copy to fill.
    explicit VkHorizontalRuleBody(std::uint16_t signature);
    VkHorizontalRuleBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    ~VkHorizontalRuleBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_HORIZONTALRULEBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;

    VKSTATUS AttachColorRecord(const VkRTObject& record);
    const VkRTObject& GetColorRecord() const { return ColorRecord; }
    VKSTATUS ReadRule(VkCDHorizontalRule* out);

    void SetMeasurementUnits(std::uint32_t unit) { Units = unit; }
    std::uint32_t GetMeasurementUnits() const { return Units; }
    VKSTATUS SetWidth(double width);
    VKSTATUS SetWidthPercent(std::uint32_t percent);
    VKSTATUS SetHeight(double height);
    VKSTATUS SetUse3DShading(bool on);
    VKSTATUS SetColor(const VkColor& color);
    VKSTATUS SetGradientColor(const VkColor& color);
    VKSTATUS SetUseGradient(bool on);

private:
    VKSTATUS WriteRule(const VkCDHorizontalRule& record);

    VkRTObject ColorRecord;
    std::uint32_t Units = 3;
    std::uint32_t WidthIsPercent = 0;
};

class PVO_EXPORT VkHorizontalRule
    : public VkRTTypedHandle<VKRTTYPE_HORIZONTAL_RULE, VKCLASSID_HORIZONTALRULE, VkRTElement> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkHorizontalRule() = default;
    VkHorizontalRule(double width, double height);
    VkHorizontalRule& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }
    VkHorizontalRuleBody* GetHorizontalRuleBody() const {
        return dynamic_cast<VkHorizontalRuleBody*>(GetRTObjectBody());
    }

    // Throws 0xC0000020 without a body.
    void SetMeasurementUnits(std::uint32_t unit);
    VKSTATUS SetWidth(double width);
    VKSTATUS SetWidthPercent(std::uint32_t percent);
    VKSTATUS SetHeight(double height);
    VKSTATUS SetUse3DShading(bool on);
    VKSTATUS SetColor(const VkColor& color);
    VKSTATUS SetGradientColor(const VkColor& color);
    VKSTATUS SetUseGradient(bool on);
};
