#pragma once
// Rich-text types: every object of a rich-text tree has one, and every type but the root
// has exactly one parent type; an object is of a type when its own type is that type or
// descends from it.

#include <cstdint>

#include "platform/export.h"
#include "toolkit/cppapi/error.h"

enum VKRTTYPE : std::uint32_t {
    VKRTTYPE_NONE = 0,
    VKRTTYPE_OBJECT = 1,
    VKRTTYPE_ELEMENT = 2,
    VKRTTYPE_COMPOSITE_DATA = 3,
    VKRTTYPE_COMPOSITE_CONTAINER = 4,
    VKRTTYPE_CHAR = 5,
    VKRTTYPE_CONTAINER = 6,
    VKRTTYPE_STYLIZED_TEXT = 7,
    VKRTTYPE_GRAPHIC = 8,
    VKRTTYPE_METAFILE = 9,
    VKRTTYPE_PM_METAFILE = 10,
    VKRTTYPE_PM_METAFILE_SEGMENT = 11,
    VKRTTYPE_WIN_METAFILE = 12,
    VKRTTYPE_WIN_METAFILE_SEGMENT = 13,
    VKRTTYPE_MAC_METAFILE = 14,
    VKRTTYPE_MAC_METAFILE_SEGMENT = 15,
    VKRTTYPE_CGM_METAFILE = 16,
    VKRTTYPE_BITMAP = 17,
    VKRTTYPE_BITMAP_HEADER = 18,        // record 0x0095
    VKRTTYPE_WIN_METAFILE_HEADER = 19,  // record 0x009F
    VKRTTYPE_RAW_PICTURE = 20,          // record 0xFFC4
    VKRTTYPE_BITMAP_SEGMENT = 21,
    VKRTTYPE_BITMAP_COLOR_TABLE = 22,
    VKRTTYPE_BITMAP_PATTERN_TABLE = 23,
    VKRTTYPE_BITMAP_TRANSPARENCY_TABLE = 24,
    VKRTTYPE_EMBEDDED_OBJECT = 25,
    VKRTTYPE_ATTACHMENT = 26,
    VKRTTYPE_HOTSPOT = 27,
    VKRTTYPE_RESOURCE_LINK = 28,
    VKRTTYPE_RESOURCE_LINK_29 = 29,
    VKRTTYPE_RESOURCE_LINK_30 = 30,
    VKRTTYPE_TEXT_POPUP = 31,
    VKRTTYPE_COMPUTED_TEXT = 32,
    VKRTTYPE_FORMULA_POPUP = 33,
    VKRTTYPE_ACTION_HOTSPOT = 34,
    VKRTTYPE_BUTTON = 35,
    VKRTTYPE_SECTION = 36,
    VKRTTYPE_NEW_PARAGRAPH = 37,
    VKRTTYPE_ROOT_CONTAINER = 38,
    VKRTTYPE_TABLE = 39,
    VKRTTYPE_TABLE_CELL = 40,
    VKRTTYPE_LINK = 41,
    VKRTTYPE_LINK_42 = 42,
    VKRTTYPE_LINK_43 = 43,
    VKRTTYPE_LINK_44 = 44,
    VKRTTYPE_LINK_45 = 45,
    VKRTTYPE_ELEMENT_46 = 46,
    VKRTTYPE_FORM_FIELD = 47,
    VKRTTYPE_FORM_FIELD_48 = 48,
    VKRTTYPE_FORM_FIELD_49 = 49,
    VKRTTYPE_FORM_FIELD_50 = 50,
    VKRTTYPE_FORM_FIELD_51 = 51,
    VKRTTYPE_FORM_FIELD_52 = 52,
    VKRTTYPE_FORM_FIELD_53 = 53,
    VKRTTYPE_FORM_FIELD_54 = 54,
    VKRTTYPE_FORM_FIELD_55 = 55,
    VKRTTYPE_FORM_FIELD_56 = 56,
    VKRTTYPE_FORM_FIELD_57 = 57,
    VKRTTYPE_SUBFORM_ELEMENT = 58,
    VKRTTYPE_COMPUTED_SUBFORM = 59,
    VKRTTYPE_OLE_OBJECT = 60,
    VKRTTYPE_ACTIVE_OBJECT = 61,
    VKRTTYPE_JAVA_APPLET = 62,
    VKRTTYPE_HORIZONTAL_RULE = 63,
    VKRTTYPE_PAB = 64,
    VKRTTYPE_PAB_REFERENCE = 65,
    VKRTTYPE_PAB_FORMULA_REFERENCE = 66,
    VKRTTYPE_PAB_DEFINITION = 67,
    VKRTTYPE_PAB_HIDE = 68,
    VKRTTYPE_PAB_STYLE_NAME = 69,
    VKRTTYPE_TABLE_RECORD = 70,
    VKRTTYPE_HOTSPOT_END = 71,
    VKRTTYPE_BUTTON_RECORD = 72,  // record 0xFFAB
    VKRTTYPE_SCRIPT_RECORD = 73,  // record 0xFFB1
    VKRTTYPE_BEGIN_RECORD = 74,
    VKRTTYPE_END_RECORD = 75,
    VKRTTYPE_TREE_OBJECT = 76,
    VKRTTYPE_TEXT_EFFECT = 77,        // record 0xFFC3
    VKRTTYPE_FIELD_EXTENSION = 78,    // record 0xFFB0
    VKRTTYPE_FIELD_EXTENSION_2 = 79,  // record 0xFFFE
    VKRTTYPE_EMBEDDED_CONTROL = 80,   // record 0xFFF7
    VKRTTYPE_EVENT_RECORD = 81,       // record 0xFFF9
    VKRTTYPE_BLOB_RECORD = 82,        // record 0xFFDC
    VKRTTYPE_CONTAINER_83 = 83,
    VKRTTYPE_HTML_TAGS = 84,
    VKRTTYPE_NAME_RECORD = 85,      // record 0xFFF2
    VKRTTYPE_RESOURCE_RECORD = 86,  // record 0xFFF6
    VKRTTYPE_IMAGE_HEADER = 87,     // record 0x007D
    VKRTTYPE_IMAGE_SEGMENT = 88,    // record 0x007C
    VKRTTYPE_SUBFORM = 89,
    VKRTTYPE_OLE_OBJECT_END = 90,
    VKRTTYPE_RESOURCE_LINK_BEGIN = 91,   // record 0xFFA9
    VKRTTYPE_SECTION_RECORD = 92,        // record 0xFFAC
    VKRTTYPE_COLOR_RECORD = 93,          // record 0x00D2
    VKRTTYPE_TABLE_EXTENSION = 94,       // record 0xFFFB
    VKRTTYPE_TABLE_BORDER = 95,          // record 0xFFFC
    VKRTTYPE_ROW_HEIGHT = 96,            // record 0x00E2
    VKRTTYPE_ROW_NAME = 97,              // record 0xFFE3
    VKRTTYPE_ROW_TIMER = 98,             // record 0x00E1
    VKRTTYPE_TRANSITION = 99,            // record 0xFFE8
    VKRTTYPE_CELL_BACKGROUND = 100,      // record 0x00D3
    VKRTTYPE_RESOURCE_RECORD_OLD = 101,  // record 0xFF78
    VKRTTYPE_IMAGE_PLACEMENT = 102,      // record 0xFFEE
    VKRTTYPE_TABLE_RECORD_103 = 103,
    VKRTTYPE_RESERVED_104 = 104,
    VKRTTYPE_RESERVED_105 = 105,
};

inline constexpr std::uint32_t VKRTTYPE_COUNT = 106;
inline constexpr std::uint32_t VKRT_MIN_INDEX_VALUE = 1;
inline constexpr std::uint32_t VKRT_MAX_INDEX_VALUE = 4000000000u;
// One above the maximum: an object that has no place in a tree yet.
inline constexpr std::uint32_t VKRT_NO_INDEX_VALUE = 4000000001u;

// The parent of a type (0 for 0 and 1); 0 outside the table.
PVO_EXPORT VKRTTYPE VkRTTypeParent(std::uint32_t type);

class PVO_EXPORT VkRTTypeInfo {
public:
    // Checks that the layer is started, then sets the value.
    explicit VkRTTypeInfo(std::uint32_t value);

    std::uint32_t Get() const { return Value; }
    // Throws 0xC000001C for values above 105.
    void Set(std::uint32_t value);
    // Throws 0xC000001C for a type outside 1..105.
    bool IsKindOf(std::uint32_t type) const;

private:
    friend class VkRTObjectBody;
    VkRTTypeInfo() = default;
    std::uint32_t Value = VKRTTYPE_OBJECT;
};
