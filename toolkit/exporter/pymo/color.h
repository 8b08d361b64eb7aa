#pragma once
// The colour vocabulary: the names of the 240 palette colours, the 16 colour names of
// exact RGB values, and the comparison of stored colour values.

#include <cstddef>
#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"

// Flag bits of a stored colour value.
enum : std::uint16_t {
    kColorRGB = 0x0001,
    kColorNone = 0x0004,
    kColorSystem = 0x0008,
    kColorGradient = 0x0010,
    kColorHighlight = 0xE000,
};

struct ColorRGB {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    bool operator<(const ColorRGB& o) const {
        if (red != o.red) return red < o.red;
        if (green != o.green) return green < o.green;
        return blue < o.blue;
    }
};

// The palette name of an index; "bogus" (after a report) for 240 and above.
PVO_EXPORT const char* ColorIndexName(unsigned index);
// The same for a colour read from a note: an index past the palette is refused as damaged.
PVO_EXPORT const char* PaletteColorName(unsigned index);
// The name of an RGB colour value that has one of the 16 names, else null.
PVO_EXPORT const char* ColorRGBName(const ZCOLOR_VALUE& value);
PVO_EXPORT bool ColorValuesEqual(const ZCOLOR_VALUE& a, const ZCOLOR_VALUE& b);
// Fills the 16 names (run by the exporter's set-up); names already there are kept.
PVO_EXPORT void ColorNamesFill();
PVO_EXPORT std::size_t ColorNamesCount();
