#pragma once
// The resource-reference record: a URL, a note link or a named design element, with
// optional server and file hints. Fixed part (structure 631) in native form, variable
// part in a buffer: server hint, file hint, then the link (note links) or the database
// (named elements), then the data.

#include <cstdint>

#include "platform/export.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vkstring.h"
#include "toolkit/richtext/vkrtobj.h"

#pragma pack(push, 1)
struct VkCDResourceFixed {  // structure 631
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint32_t Flags;
    std::uint16_t Type;
    std::uint16_t Class;
    std::uint16_t DataLength;
    std::uint16_t ServerHintLength;
    std::uint16_t FileHintLength;
    std::uint8_t Reserved[8];
};
#pragma pack(pop)
static_assert(sizeof(VkCDResourceFixed) == 26);

class PVO_EXPORT VkCDResource {
public:
    static constexpr std::uint16_t kSignature = 0xFFF6;
    static constexpr std::uint16_t kOldSignature = 0xFF78;
    enum : std::uint32_t { kFormula = 0x1, kFullLink = 0x2, kSpecialDatabase = 0x80, kSecondVariant = 0x100 };
    enum : std::uint16_t { kURL = 1, kNoteLink = 2, kNamedElement = 3 };

    VkCDResource();
    explicit VkCDResource(std::uint16_t signature);

    void Init();
    const VkCDResourceFixed& GetFixed() const { return Fixed; }
    std::uint32_t GetVariableSize() const { return VarSize; }
    std::uint32_t GetRecordLength() const { return Fixed.Length + (Fixed.Length & 1u); }

    // Switching to a note link or a named element makes room for its link or database.
    VKSTATUS SetType(std::uint16_t type);
    VKSTATUS SetServerHint(const VkString& text);
    VKSTATUS SetFileHint(const VkString& text);
    VkString GetServerHint() const;
    VkString GetFileHint() const;
    VKSTATUS GetData(VkCDBuffer* out, std::uint32_t* length) const;

    VKSTATUS SetURL(const VkString& url);
    VKSTATUS SetURLFormula(const VkFormula& formula);
    bool IsFormula() const { return Fixed.Type == kURL && (Fixed.Flags & kFormula); }

    // Note links; the type must be a note link already (0xC0000007, thrown).
    VKSTATUS SetNoteLink(std::uint16_t value);
    VKSTATUS SetNoteLinkFields(const std::uint32_t words[10]);
    VKSTATUS SetLinkData(const VkString& text);

    // Named elements.
    VKSTATUS SetNamedElementName(const VkString& name);
    VKSTATUS SetNamedElementFormula(const VkFormula& formula);
    VKSTATUS SetNamedElementDatabase(const std::uint32_t replica[2]);
    VKSTATUS SetNamedElement(const VkString& name, const VkFormula* formula, std::uint32_t designType,
                             const std::uint32_t* replica);
    // The database of a special kind (0..3): its identity from the C interface.
    VKSTATUS SetNamedElementSpecialDatabase(std::uint32_t kind);
    // The resource class of a named element (pictures name shared images by class).
    VKSTATUS SetClass(std::uint16_t resourceClass) {
        Fixed.Class = resourceClass;
        return 0;
    }

    // Reads a record from at most available bytes; the record must fit in them.
    VKSTATUS Read(const void* position, std::uint32_t available);
    // Writes the record and its pad byte into at most available bytes and moves *position.
    VKSTATUS Write(void** position, std::uint32_t available) const;
    // Into the record of a resource object (type 86 or 101).
    VKSTATUS WriteToObject(VkRTObject* object) const;

private:
    std::uint32_t HintsSize() const { return Fixed.ServerHintLength + Fixed.FileHintLength; }
    std::uint32_t MiddleSize() const;
    VKSTATUS Replace(std::uint32_t offset, std::uint32_t oldLength, const void* bytes, std::uint32_t newLength);
    VKSTATUS SetDataBytes(const void* bytes, std::uint32_t length);
    void RequireType(std::uint16_t type) const;

    VkCDResourceFixed Fixed{};
    std::uint32_t VarSize = 0;
    VkCDBuffer Var{1};
};
