#pragma once
// Fonts: VkFontStyle (a face, point size, style attributes and colour packed into a
// 32-bit font ID, with the face's name and family for faces 5 and above), and the font
// table of a note, "$Fonts" (VkFontTableBody over a composite item value), which defines
// the faces 5 and above. Faces 0 to 4 are the standard faces every note knows.

#include <cstdint>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkcolor.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkitem.h"
#include "toolkit/cppapi/vkstring.h"

inline constexpr std::uint32_t VKFONTID_DEFAULT = 0x0A000001u;
inline constexpr VKSTATUS VKERR_TOO_MANY_FONTS = 0xC00000D7u;
inline constexpr VKSTATUS VKERR_NO_FONTS = 0xC00000D8u;
inline constexpr VKSTATUS VKERR_STANDARD_FACE_FAMILY = 0xC00000D9u;
inline constexpr VKSTATUS VKERR_FACE_EXISTS = 0xC00000DAu;

// Style flags; of 0x10, 0x20, 0x80, 0x100 and 0x200 at most one.
inline constexpr std::uint32_t VKFONT_BOLD = 0x01;
inline constexpr std::uint32_t VKFONT_ITALIC = 0x02;
inline constexpr std::uint32_t VKFONT_UNDERLINE = 0x04;
inline constexpr std::uint32_t VKFONT_STRIKEOUT = 0x08;
inline constexpr std::uint32_t VKFONT_SUPERSCRIPT = 0x10;
inline constexpr std::uint32_t VKFONT_SUBSCRIPT = 0x20;
inline constexpr std::uint32_t VKFONT_EFFECT_1 = 0x80;
inline constexpr std::uint32_t VKFONT_EFFECT_2 = 0x100;
inline constexpr std::uint32_t VKFONT_EFFECT_3 = 0x200;

// Merge mask parts beside the attribute bits (low 16 bits).
inline constexpr std::uint32_t VKFONTMERGE_COLOR = 0x10000;
inline constexpr std::uint32_t VKFONTMERGE_FACE = 0x20000;
inline constexpr std::uint32_t VKFONTMERGE_SIZE = 0x40000;

// A face record (structure 120): face number, family byte (pitch in the low two bits,
// two flags 0x04 and 0x08, the family group in the high four), zero-terminated name.
#pragma pack(push, 1)
struct VkFontFace {
    std::uint8_t Face = 0;
    std::uint8_t Family = 0;
    char Name[32] = {};
};
#pragma pack(pop)
static_assert(sizeof(VkFontFace) == 34);

// The standard face of a number below 5 (face 3 has none: 0xC000001B).
PVO_EXPORT VKSTATUS VkStandardFace(std::uint8_t face, VkFontFace* out);

// The composite item value (type word first) kept whole in the item body's buffer;
// WriteToBlock puts the derived body's state back into it.
class PVO_EXPORT VkCompositeItemBody : public VkItemBody {
public:
    VkCompositeItemBody(const void* source, std::uint16_t dataType, std::uint32_t size)
        : VkItemBody(source, dataType, size) {}
    VkCompositeItemBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags,
                        ZBLOCKID value, std::uint32_t size)
        : VkItemBody(note, item, dataType, itemFlags, value, size) {}
    VKCLASSID GetClassID() const override { return VKCLASSID_COMPOSITEITEMBODY; }
    VKSTATUS Close() override;
    virtual VKSTATUS WriteToBlock() { return 0; }
    // The derived state goes into the value before the note stores it.
    VKSTATUS Save(const char* name) override;
};

class PVO_EXPORT VkFontTableBody : public VkCompositeItemBody {
public:
    // An empty table (no value yet).
    VkFontTableBody();
    // A table read from a "$Fonts" value (type word first) on first use.
    VkFontTableBody(const void* value, std::uint32_t size);
    // The "$Fonts" item of an open note.
    VkFontTableBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags, ZBLOCKID value,
                    std::uint32_t size)
        : VkCompositeItemBody(note, item, dataType, itemFlags, value, size) {}
    bool IsModified() const override { return Changed || VkItemBody::IsModified(); }
    VKCLASSID GetClassID() const override { return VKCLASSID_FONTTABLEBODY; }

    VKSTATUS ReadTable();
    void ResetLoaded() { HighestFace = 0; }
    // Writes the table back into the value when it changed; 0xC00000D8 with no faces.
    VKSTATUS WriteToBlock() override;

    // By number: the standard faces below 5, else the table; no match gives "MS_SERIF",
    // family 0, the number asked and 0xD000012F.
    VKSTATUS GetFace(std::uint8_t number, VkFontFace* face);
    // By name, compared byte by byte; no match as above with face 0.
    VKSTATUS GetFace(const char* name, VkFontFace* face);
    std::uint32_t GetFaceCount();
    // Without a number the face gets the highest face + 1.
    VKSTATUS AddFace(std::uint32_t position, const char* name, std::uint8_t family, const std::uint8_t* number,
                     std::uint8_t* assigned);
    VKSTATUS GetFaceInfo(std::uint32_t index, std::uint8_t* number, std::uint8_t* pitch, std::uint8_t* group,
                         VkString* name, bool* flag4, bool* flag8);
    // The face of that name and family, added at the end when the table lacks it.
    VKSTATUS FindOrAddFace(const char* name, std::uint8_t family, std::uint8_t* number);
    std::uint8_t GetHighestFace() const { return HighestFace; }

private:
    VKSTATUS Loaded();

    std::uint16_t Signature = 0xFF8B;
    std::uint16_t Length = 6;
    std::uint16_t FaceCount = 0;
    VkFontFace Faces[256];
    std::uint8_t HighestFace = 0;  // 0: not read yet
    bool Changed = false;
};

// The handle of a note's "$Fonts" item; 0xC0000020 without a body.
class PVO_EXPORT VkFontTable : public VkItem {
public:
    VkFontTable() = default;
    VkFontTable(const VkFontTable& other) = default;
    VkFontTable& operator=(const VkFontTable& other) {
        VkItem::operator=(other);
        return *this;
    }
    VkFontTable& operator=(VkFontTableBody* body) {
        VkItem::operator=(body);
        return *this;
    }
    VKCLASSID GetClassID() const override { return VKCLASSID_FONTTABLE; }
    virtual std::uint32_t GetFaceCount() const;

    VKSTATUS GetFace(std::uint8_t number, VkFontFace* face) const;
    VKSTATUS GetFace(const char* name, VkFontFace* face) const;
    VKSTATUS AddFace(std::uint32_t position, const char* name, std::uint8_t family, const std::uint8_t* number,
                     std::uint8_t* assigned) const;
    VKSTATUS GetFaceInfo(std::uint32_t index, std::uint8_t* number, std::uint8_t* pitch, std::uint8_t* group,
                         VkString* name, bool* flag4, bool* flag8) const;
    bool operator==(const VkFontTable& other) const { return Body == other.Body; }
    VkFontTableBody* GetFontTableBody() const { return static_cast<VkFontTableBody*>(Body); }
};

class PVO_EXPORT VkFontStyleBody : public VkBody {
public:
    explicit VkFontStyleBody(std::uint32_t fontID = VKFONTID_DEFAULT);
    VkFontStyleBody(const VkFontStyleBody& other);
    VKCLASSID GetClassID() const override { return VKCLASSID_FONTSTYLEBODY; }

    std::uint32_t FontID;
    std::uint8_t Face = 0;
    std::uint8_t Family = 0;
    char FaceName[32] = {};
    VkColor Color;
};

class PVO_EXPORT VkFontStyle : public VkSmartPtr {
public:
    VkFontStyle() = default;
    // A body of its own with the other's values.
    VkFontStyle(const VkFontStyle& other);
    // From a font ID; a table, when given, names the faces 5 and above.
    explicit VkFontStyle(std::uint32_t fontID, std::uint32_t reserved = 0, VkFontTableBody* table = nullptr);
    // Takes the other's values (0xC0000020 when the other has none).
    VkFontStyle& operator=(const VkFontStyle& other);
    VKCLASSID GetClassID() const override { return VKCLASSID_FONTSTYLE; }

    VKSTATUS Assign(const VkFontStyle& other);
    // 0xC0000021 without a body.
    std::uint32_t GetFontID() const;
    VKSTATUS SetFontID(std::uint32_t fontID, VkFontTableBody* table = nullptr);
    std::uint32_t GetAttributes() const;
    // 0xC000001B for an invalid combination; a style without body gets a default one.
    VKSTATUS SetAttributes(std::uint32_t flags);
    VkColor GetColor() const;
    VKSTATUS SetColor(const VkColor& color);
    std::uint8_t GetPointSize() const;
    VKSTATUS SetPointSize(std::uint8_t points);
    std::uint8_t GetFaceID() const;
    // A standard face (below 5; face 3 has none).
    VKSTATUS SetFaceID(std::uint8_t face);
    // A standard name (or the older "Tms Rmn", "Helv", "Courier") gives its standard face
    // and needs its family group and pitch; any other name is a face of 5 or above,
    // numbered by the note's font table when the style is registered.
    VKSTATUS SetFaceName(const VkString& name, std::uint8_t family);
    VKSTATUS GetFace(VkFontFace* face) const;
    VkString GetFaceName() const;
    std::uint8_t GetFamilyGroup() const;
    std::uint8_t GetPitch() const;
    void SetToDefault();
    VKSTATUS Merge(const VkFontStyle& other, std::uint32_t mask);
    bool operator==(const VkFontStyle& other) const;
    bool operator!=(const VkFontStyle& other) const { return !(*this == other); }

private:
    VkFontStyleBody* GetFontStyleBody() const { return static_cast<VkFontStyleBody*>(Body); }
    VkFontStyleBody* Made();
    VkFontStyleBody* Checked() const;
};

// Style flags to the attribute byte and back; false for an invalid combination.
PVO_EXPORT bool VkEncodeFontAttributes(std::uint32_t flags, std::uint8_t* byte);
PVO_EXPORT std::uint32_t VkDecodeFontAttributes(std::uint8_t byte);
