// Colour names.

#include "toolkit/exporter/pymo/color.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "toolkit/exporter/pymo/cdtoxml.h"

namespace {

// Turns stored colours into the names used in the export, by two separate routes. A palette index
// is looked up directly in a fixed table, while an RGB value is searched for in a map that stays
// empty until ColorNamesFill has run. The two index lookups differ only past the end of the table:
// one reports and returns a placeholder, the other refuses the value. Names are not unique here:
// indexes 1 and 16 both give "white" and index 31 gives "#ffffff", so a name does not lead back to
// one index.
const char* const kPaletteNames[240] = {
    "black",   "white",   "red",     "lime",    "blue",    "fuchsia", "yellow",  "aqua",    "maroon",  "green",
    "navy",    "purple",  "olive",   "teal",    "gray",    "silver",  "white",   "#ffefce", "#ffffc2", "#ffffd0",
    "#e0ffbf", "#e0ffdf", "#e0ffff", "#c2efff", "#e0f1ff", "#e0e0ff", "#e8e0ff", "#f1e0ff", "#ffe0ff", "#ffe0f5",
    "#ffe0e6", "#ffffff", "#ffe1dc", "#ffe1b0", "#ffff80", "#f1f1b4", "#c2ff91", "#c1ffd5", "#c1ffff", "#a1e2ff",
    "#c0e1ff", "#bfbfff", "#d2bfff", "#e1bfff", "#ffc1fd", "#ffc0e4", "#ffc0ce", "#f7f7f7", "#ffc0b6", "#ffc281",
    "#ffff35", "#f1f180", "#80ff80", "#82ffca", "#80ffff", "#82e0ff", "#82c0ff", "#9f9fff", "#c29fff", "#e29fff",
    "#ff9fff", "#ff9fcf", "#ff9fa9", "#efefef", "#ff9f9f", "#ff9f71", "#ffff00", "#e0e074", "#41ff32", "#42ffc7",
    "#42ffff", "#00bfff", "#5291ef", "#8080ff", "#c082ff", "#e081ff", "#ff7fff", "#ff82c2", "#ff82a0", "#e1e1e1",
    "#ff8080", "#ff8141", "#ffe118", "#e1e140", "#00ff00", "#00ffb2", "#00ffff", "#00a1e0", "#2181ff", "#6181ff",
    "#a160ff", "#c062ff", "#ff5fff", "#ff60af", "#ff6088", "#d2d2d2", "#ff4040", "#ff421e", "#ffbf18", "#e1e100",
    "#00e100", "#00e1ad", "#00e0e0", "#0082bf", "#0080ff", "#4181ff", "#8242ff", "#c140ff", "#ff42f9", "#ff40a0",
    "#ff4070", "#c0c0c0", "#ff1f35", "#ff1f10", "#ff8100", "#bfbf00", "#00c200", "#00c196", "#00c1c2", "#4181c0",
    "#0062e1", "#4141ff", "#4200ff", "#c200ff", "#ff22ff", "#f52b97", "#ff2259", "#b2b2b2", "#e01f25", "#e12000",
    "#e26200", "#a1a100", "#00a000", "#009f82", "#008080", "#0060a0", "#0041c2", "#0021bf", "#4100c2", "#8100ff",
    "#ff00ff", "#ff0080", "#ff0041", "#a2a2a2", "#c20000", "#ff0000", "#bf4100", "#808000", "#008000", "#008250",
    "#006062", "#004080", "#001fe2", "#4040c2", "#4000a2", "#6000a1", "#e000e0", "#df007f", "#c20041", "#8f8f8f",
    "#a00000", "#e10000", "#a13f00", "#626200", "#006000", "#00603c", "#004041", "#002f80", "#0000ff", "#2020a0",
    "#2200a1", "#400080", "#a1009f", "#c0007f", "#9f000f", "#808080", "#600000", "#c21212", "#824200", "#424200",
    "#004200", "#004023", "#00323f", "#002060", "#0020c2", "#2222c0", "#000080", "#1f007f", "#800080", "#820040",
    "#800000", "#5f5f5f", "#400000", "#a11f12", "#604200", "#212100", "#002100", "#00201f", "#002041", "#00204f",
    "#0000e0", "#0000a1", "#000061", "#1f0062", "#40005f", "#620042", "#620012", "#4f4f4f", "#d0b1a1", "#e0a175",
    "#d2b06a", "#c0c27c", "#82c168", "#81c097", "#7fc2bc", "#71b2cf", "#b1b1d2", "#9f9fe0", "#c0a1e0", "#e29fde",
    "#ef91eb", "#e29fc8", "#f18fbc", "#2f2f2f", "#7f604f", "#a16252", "#806210", "#82823f", "#3f621f", "#3c613e",
    "#37605e", "#104160", "#424282", "#6260a1", "#624181", "#603181", "#602162", "#622152", "#813f62", "black",
};

struct Named {
    const char* name;
    ColorRGB rgb;
};

// Same names in the same order as the first 16 palette entries. The triples must stay distinct,
// since the map keeps only the first name for each.
constexpr Named kNamed[16] = {
    {"black", {0, 0, 0}},     {"white", {255, 255, 255}}, {"red", {255, 0, 0}},      {"lime", {0, 255, 0}},
    {"blue", {0, 0, 255}},    {"fuchsia", {255, 0, 255}}, {"yellow", {255, 255, 0}}, {"aqua", {0, 255, 255}},
    {"maroon", {128, 0, 0}},  {"green", {0, 128, 0}},     {"navy", {0, 0, 128}},     {"purple", {128, 0, 128}},
    {"olive", {128, 128, 0}}, {"teal", {0, 128, 128}},    {"gray", {128, 128, 128}}, {"silver", {192, 192, 192}},
};

// Built on first call, so it is ready even during static initialisation. The values point at
// string literals and stay valid for the whole run.
std::map<ColorRGB, const char*>& colorNames() {
    static std::map<ColorRGB, const char*> names;
    return names;
}

// Serialises fills only; the lookup and the count read the map without it, so a fill must be
// complete before other threads use them.
std::mutex fillMutex;

}  // namespace

// Index 239 is the last one in the table; 240 is reported as "Bogus color (0x00f0)".
const char* ColorIndexName(unsigned index) {
    if (index < 240) return kPaletteNames[index];
    char text[40];
    std::snprintf(text, sizeof text, "Bogus color (0x%04x)", index);
    PymAssertFailed(text, __FILE__, __LINE__);
    return "bogus";
}

const char* PaletteColorName(unsigned index) {
    // Past the palette is no colour the import could take back: the value is damaged.
    if (index >= 240) PymThrowDamaged();
    return kPaletteNames[index];
}

// Needs the RGB flag, whatever other flags are set, and an exact match: 128, 0, 0 gives "maroon",
// 129, 0, 0 gives null.
const char* ColorRGBName(const ZCOLOR_VALUE& value) {
    if (!(value.flags & kColorRGB)) return nullptr;
    auto& names = colorNames();
    auto it = names.find(ColorRGB{value.red, value.green, value.blue});
    return it == names.end() ? nullptr : it->second;
}

// Compares the stored form, not the visible colour: values differing only in flags or the spare
// byte are unequal.
bool ColorValuesEqual(const ZCOLOR_VALUE& a, const ZCOLOR_VALUE& b) {
    return a.flags == b.flags && a.red == b.red && a.green == b.green && a.blue == b.blue && a.spare == b.spare;
}

// Repeated calls change nothing, because emplace leaves an existing key alone.
void ColorNamesFill() {
    std::lock_guard<std::mutex> lock(fillMutex);
    for (const Named& n : kNamed) colorNames().emplace(n.rgb, n.name);
}

// 0 before the first fill, 16 after it.
std::size_t ColorNamesCount() { return colorNames().size(); }
