/*
 * Holds one colour in two forms at once: components with flags, and an index into the palette.
 * Setting a colour from an index fills the components from the palette, while setting components
 * searches for the nearest index, so either form can be read afterwards. The flags say which form
 * counts in comparisons and are otherwise carried along. Flag setters change only their bit, so
 * they never recompute components or index.
 */
#pragma once
// VkColor: the C interface's colour value (flags and red, green, blue) with its index in
// the fixed 240-colour palette.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vkclassid.h"

class PVO_EXPORT VkColor {
public:
    // Separate bits of Value.flags, so several can be set together; operator== decides which takes
    // precedence.
    enum : std::uint16_t { kRGB = 0x0001, kNoColor = 0x0004, kSystemColor = 0x0008 };

    VkColor() : VkColor(std::uint16_t{0}) {}
    VkColor(std::uint16_t paletteIndex);
    VkColor(const ZCOLOR_VALUE& value);
    VkColor(const VkColor& other);
    virtual ~VkColor() = default;
    VkColor& operator=(std::uint16_t paletteIndex);
    VkColor& operator=(const ZCOLOR_VALUE& value);
    VkColor& operator=(const VkColor& other);

    virtual VKCLASSID GetClassID() const { return VKCLASSID_COLOR; }

    std::uint32_t GetRedValue() const { return Value.red; }
    std::uint32_t GetGreenValue() const { return Value.green; }
    std::uint32_t GetBlueValue() const { return Value.blue; }
    // Same 0xRRGGBB layout that SetRGBValue takes; red 1, green 2, blue 3 gives 0x010203.
    std::uint32_t GetRGBValue() const { return Value.red * 65536u + Value.green * 256u + Value.blue; }
    std::uint16_t GetRelease4Color() const { return PaletteIndex; }
    operator std::uint16_t() const { return PaletteIndex; }
    ZCOLOR_VALUE GetColorValue() const { return Value; }
    operator ZCOLOR_VALUE() const { return Value; }

    bool IsRGB() const { return (Value.flags & kRGB) != 0; }
    bool IsNoColor() const { return (Value.flags & kNoColor) != 0; }
    bool IsSystemColor() const { return (Value.flags & kSystemColor) != 0; }
    void SetIsRGB(bool on) { SetFlag(kRGB, on); }
    void SetNoColor(bool on) { SetFlag(kNoColor, on); }
    void SetSystemColor(bool on) { SetFlag(kSystemColor, on); }

    void SetRelease4Color(std::uint16_t paletteIndex);
    std::uint16_t SetRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    std::uint16_t SetRGBValue(std::uint32_t packed);
    std::uint16_t SetColorValue(const ZCOLOR_VALUE& value);

    bool operator==(const VkColor& other) const;
    bool operator!=(const VkColor& other) const { return !(*this == other); }

    // Hue, luminance and saturation on a 0 to 240 scale.
    static void RGBToHLS(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t* hue,
                         std::uint32_t* luminance, std::uint32_t* saturation);
    // 0xRRGGBB of a palette entry, 0 outside 0 to 239.
    static std::uint32_t GetPaletteRGB(std::uint32_t paletteIndex);
    static std::uint16_t GetNearestPaletteIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

private:
    // Touches one bit and leaves the neighbouring flags as they are.
    void SetFlag(std::uint16_t bit, bool on) { Value.flags = on ? (Value.flags | bit) : (Value.flags & ~bit); }
    void FromPalette(std::uint16_t paletteIndex);

    ZCOLOR_VALUE Value{};
    // Exact after setting from an index, the nearest match after setting from components.
    std::uint16_t PaletteIndex = 0;
};
