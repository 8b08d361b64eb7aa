// Colours: palette indexes, red-green-blue values and the nearest palette entry.

#include "toolkit/cppapi/vkcolor.h"

#include <cstdlib>

namespace {

// The palette is the C interface's table (the same 240 entries the stored colour indexes
// name); everything else here is the layer's own arithmetic.
std::uint32_t entry(std::uint32_t i) { return zphColorPaletteRGB(static_cast<std::uint16_t>(i)); }

// Shift binds tighter than the mask, so each helper picks one byte and drops the rest: 0x12345678
// gives red 0x34, green 0x56 and blue 0x78.
std::uint32_t red(std::uint32_t rgb) { return rgb >> 16 & 0xFF; }
std::uint32_t green(std::uint32_t rgb) { return rgb >> 8 & 0xFF; }
std::uint32_t blue(std::uint32_t rgb) { return rgb & 0xFF; }

std::int64_t square(std::int64_t v) { return v * v; }

}  // namespace

VkColor::VkColor(std::uint16_t paletteIndex) {
    FromPalette(paletteIndex);
    Value.flags = 0;
}

VkColor::VkColor(const ZCOLOR_VALUE& value) { SetColorValue(value); }

VkColor::VkColor(const VkColor& other) : Value(other.Value), PaletteIndex(other.PaletteIndex) { Value.spare = 0; }

VkColor& VkColor::operator=(std::uint16_t paletteIndex) {
    FromPalette(paletteIndex);
    // FromPalette leaves the flags alone, so they are cleared here; otherwise an earlier RGB,
    // no-colour or system mark would survive the assignment.
    Value.flags = 0;
    return *this;
}

VkColor& VkColor::operator=(const ZCOLOR_VALUE& value) {
    SetColorValue(value);
    return *this;
}

VkColor& VkColor::operator=(const VkColor& other) {
    if (this != &other) {
        Value = other.Value;
        Value.spare = 0;
        PaletteIndex = other.PaletteIndex;
    }
    return *this;
}

// Sets components and index together and leaves the flags to the caller. An index of 240 or more
// gives black components but is stored unchanged.
void VkColor::FromPalette(std::uint16_t paletteIndex) {
    std::uint32_t rgb = GetPaletteRGB(paletteIndex);
    Value.red = static_cast<std::uint8_t>(red(rgb));
    Value.green = static_cast<std::uint8_t>(green(rgb));
    Value.blue = static_cast<std::uint8_t>(blue(rgb));
    Value.spare = 0;
    PaletteIndex = paletteIndex;
}

// Unlike assignment from an index, this drops only the RGB mark; the no-colour and system flags
// stay as they were.
void VkColor::SetRelease4Color(std::uint16_t paletteIndex) {
    std::uint16_t kept = Value.flags & ~kRGB;
    FromPalette(paletteIndex);
    Value.flags = kept;
}

// Raises the RGB flag without touching the others, and keeps the nearest index in step for callers
// that read only the index.
std::uint16_t VkColor::SetRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Value.flags |= kRGB;
    Value.red = r;
    Value.green = g;
    Value.blue = b;
    Value.spare = 0;
    PaletteIndex = GetNearestPaletteIndex(r, g, b);
    return PaletteIndex;
}

std::uint16_t VkColor::SetRGBValue(std::uint32_t packed) {
    return SetRGB(static_cast<std::uint8_t>(red(packed)), static_cast<std::uint8_t>(green(packed)),
                  static_cast<std::uint8_t>(blue(packed)));
}

// The flags are taken over as given, and the index is worked out from the components whatever
// those flags say.
std::uint16_t VkColor::SetColorValue(const ZCOLOR_VALUE& value) {
    Value = value;
    Value.spare = 0;
    PaletteIndex = GetNearestPaletteIndex(value.red, value.green, value.blue);
    return PaletteIndex;
}

// Two no-colours or two system colours are equal whatever their components. After that an RGB
// colour equals only another RGB colour, even if a palette entry has the same components.
bool VkColor::operator==(const VkColor& other) const {
    if (IsNoColor() && other.IsNoColor()) return true;
    if (IsSystemColor() && other.IsSystemColor()) return true;
    if (IsRGB())
        return other.IsRGB() && Value.red == other.Value.red && Value.green == other.Value.green &&
               Value.blue == other.Value.blue;
    if (other.IsRGB()) return false;
    return PaletteIndex == other.PaletteIndex;
}

void VkColor::RGBToHLS(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t* hue, std::uint32_t* luminance,
                       std::uint32_t* saturation) {
    std::uint32_t max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    std::uint32_t min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    // Adding 255, half of the divisor 510, rounds to the nearest step: pure red has max 255 and
    // min 0, so (61200 + 255) / 510 gives 120.
    std::uint32_t l = ((max + min) * 240 + 255) / 510;
    // Greys keep these values: they have no hue, so a fixed 160 is reported with saturation 0.
    std::uint32_t h = 160, s = 0;
    if (max != min) {
        std::uint32_t d = max - min;
        // Neither divisor can be zero here: max differs from min, and components are expected
        // within 0 to 255.
        std::uint32_t sum = l <= 120 ? max + min : 510 - max - min;
        s = (d * 240 + sum / 2) / sum;
        // Distance from the largest component, 0 for the largest itself and 40 for the smallest.
        // It is signed because the differences below can be negative.
        auto part = [max, d](std::uint32_t c) { return static_cast<std::int32_t>(((max - c) * 40 + d / 2) / d); };
        std::int32_t rd = part(r), gd = part(g), bd = part(b);
        std::int32_t signedHue = r == max ? bd - gd : g == max ? rd - bd + 80 : gd - rd + 160;
        // Hue is a circle of 240 steps with red at 0, green at 80 and blue at 160. Magenta (255,
        // 0, 255) gives 0 - 40 = -40, which wraps to 200.
        if (signedHue < 0) signedHue += 240;
        h = static_cast<std::uint32_t>(signedHue) % 240;
    }
    if (hue) *hue = h;
    if (luminance) *luminance = l;
    if (saturation) *saturation = s;
}

// The range is tested on the full 32-bit value, before entry() narrows it to 16 bits; 65536 would
// otherwise read entry 0.
std::uint32_t VkColor::GetPaletteRGB(std::uint32_t paletteIndex) {
    return paletteIndex < 240 ? entry(paletteIndex) : 0;
}

// An exact match wins at once, the lowest index first. Otherwise greys are matched among greys,
// and other colours by a weighted distance.
std::uint16_t VkColor::GetNearestPaletteIndex(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint32_t packed = static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | b;
    for (std::uint16_t i = 0; i < 240; ++i)
        if (entry(i) == packed) return i;
    std::uint16_t best = 0;
    // A grey must not turn into a tinted entry, so only grey entries compete. Against level 100,
    // an entry of level 96 scores 12 and one of 105 scores 15, so the first wins.
    if (r == g && g == b) {
        std::int64_t bestScore = -1;
        for (std::uint16_t i = 0; i < 240; ++i) {
            std::uint32_t e = entry(i);
            if (red(e) != green(e) || green(e) != blue(e)) continue;
            std::int64_t score = std::llabs(static_cast<std::int64_t>(red(e)) - r) +
                                 std::llabs(static_cast<std::int64_t>(green(e)) - g) +
                                 std::llabs(static_cast<std::int64_t>(blue(e)) - b);
            // A negative best score means no candidate yet; the strict comparison keeps the lowest
            // index on a tie.
            if (bestScore < 0 || score < bestScore) {
                bestScore = score;
                best = i;
            }
        }
        return best;
    }
    std::uint32_t h0, l0, s0;
    RGBToHLS(r, g, b, &h0, &l0, &s0);
    std::int64_t bestScore = -1;
    for (std::uint16_t i = 0; i < 240; ++i) {
        std::uint32_t e = entry(i);
        std::uint32_t h, l, s;
        RGBToHLS(red(e), green(e), blue(e), &h, &l, &s);
        std::int64_t direct = std::llabs(static_cast<std::int64_t>(h) - h0);
        // Distance the short way round the hue circle: hues 10 and 230 differ directly by 220, so
        // the result is 10 + 10 = 20.
        std::int64_t dh = direct < 120 ? direct
                                       : static_cast<std::int64_t>(h < 240 - h ? h : 240 - h) +
                                             static_cast<std::int64_t>(h0 < 240 - h0 ? h0 : 240 - h0);
        // Hue is halved before squaring, so it adds at most 60 * 60 = 3600, while a single
        // component can add up to 65025.
        std::int64_t score =
            square(static_cast<std::int64_t>(red(e)) - r) + square(static_cast<std::int64_t>(green(e)) - g) +
            square(static_cast<std::int64_t>(blue(e)) - b) + square(static_cast<std::int64_t>(l) - l0) + square(dh / 2);
        if (bestScore < 0 || score < bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}
