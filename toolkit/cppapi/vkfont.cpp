// Font styles, the standard faces and the font table of a note.

#include "toolkit/cppapi/vkfont.h"

#include "toolkit/cppapi/vknoteb.h"

#include <algorithm>
#include <cstring>

namespace {

// Does not count the two-byte type word before it, so the faces start at byte 8 of the value.
constexpr std::uint16_t kHeaderLength = 6;  // structure 119
constexpr std::uint16_t kFaceLength = 34;   // structure 120
// One less than the 256 slots of Faces, so an insertion that shifts records up stays inside the
// array.
constexpr std::uint32_t kMaxFaces = 255;
constexpr std::uint8_t kFirstTableFace = 5;
constexpr char kUnknownFace[] = "MS_SERIF";

struct Standard {
    const char* name;
    const char* older;
    std::uint8_t group;
    std::uint8_t pitch;
};

// Faces 0 to 4; face 3 has none.
constexpr Standard kStandard[5] = {
    {"Default Serif", "Tms Rmn", 0x10, 2},      {"Default Sans Serif", "Helv", 0x20, 2},
    {"Default MultiLingual", nullptr, 0x20, 2}, {nullptr, nullptr, 0, 0},
    {"Default Monospace", "Courier", 0x30, 1},
};

// Clears all 32 bytes first so that no old bytes reach a stored record, then copies at most 31,
// which keeps the closing zero. The source must not be null or overlap the target.
void CopyName(char (&to)[32], const char* from) {
    std::memset(to, 0, sizeof to);
    std::memcpy(to, from, strnlen(from, sizeof to - 1));
}

VkFontFace Unknown(std::uint8_t number) {
    VkFontFace f;
    f.Face = number;
    CopyName(f.Name, kUnknownFace);
    return f;
}

}  // namespace

// Writes to out only on success. Family joins group and pitch, so face 0 gives 0x10 | 2 = 0x12 and
// face 4 gives 0x31.
VKSTATUS VkStandardFace(std::uint8_t face, VkFontFace* out) {
    if (face >= kFirstTableFace || !kStandard[face].name) return VKERR_INVALID_PARAMETER;
    out->Face = face;
    out->Family = static_cast<std::uint8_t>(kStandard[face].group | kStandard[face].pitch);
    CopyName(out->Name, kStandard[face].name);
    return 0;
}

// The low four flags combine freely and keep their bits; at most one flag may stand above them.
// 0x101 becomes 0x91, while 0x30 holds two upper flags and is refused. The output byte is
// untouched on failure.
bool VkEncodeFontAttributes(std::uint32_t flags, std::uint8_t* byte) {
    std::uint32_t high = flags & ~0x0Fu;
    std::uint8_t add = 0;
    switch (high) {
        case 0: add = 0; break;
        case 0x10: add = 0x10; break;
        case 0x20: add = 0x20; break;
        case 0x80: add = 0x80; break;
        case 0x100: add = 0x90; break;
        case 0x200: add = 0xA0; break;
        default: return false;
    }
    *byte = static_cast<std::uint8_t>((flags & 0x0F) | add);
    return true;
}

// Bytes below 0x80 are their own flags. Above that, the order of the tests matters: 0xB0 satisfies
// both masks, and testing 0xA0 first makes it 0x200. 0x91 gives back 0x101.
std::uint32_t VkDecodeFontAttributes(std::uint8_t byte) {
    if (byte < 0x80) return byte;
    std::uint32_t low = byte & 0x0Fu;
    if ((byte & 0xA0) == 0xA0) return low | 0x200;
    if ((byte & 0x90) == 0x90) return low | 0x100;
    return low | 0x80;
}

// ---- Composite item body ------------------------------------------------------------------

VKSTATUS VkCompositeItemBody::Close() {
    // Closing a body that is not open yields a warning and does not reach the base class.
    if (!IsOpen()) return VKWARN_NOT_OPEN;
    return VkItemBody::Close();
}

VKSTATUS VkCompositeItemBody::Save(const char* name) {
    // Stops before the base class stores anything when the derived state cannot be written, so an
    // outdated value is not saved as if current.
    if (VKSTATUS s = WriteToBlock()) return s;
    return VkItemBody::Save(name);
}

// ---- Font table ---------------------------------------------------------------------------

std::uint32_t VkFontTable::GetFaceCount() const {
    // The result is a count with no room for a status, so a missing body is thrown here, whereas
    // the methods below return it.
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetFontTableBody()->GetFaceCount();
}

VKSTATUS VkFontTable::GetFace(std::uint8_t number, VkFontFace* face) const {
    return Body ? GetFontTableBody()->GetFace(number, face) : VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
}

VKSTATUS VkFontTable::GetFace(const char* name, VkFontFace* face) const {
    return Body ? GetFontTableBody()->GetFace(name, face) : VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
}

VKSTATUS VkFontTable::AddFace(std::uint32_t position, const char* name, std::uint8_t family, const std::uint8_t* number,
                              std::uint8_t* assigned) const {
    return Body ? GetFontTableBody()->AddFace(position, name, family, number, assigned)
                : VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
}

VKSTATUS VkFontTable::GetFaceInfo(std::uint32_t index, std::uint8_t* number, std::uint8_t* pitch, std::uint8_t* group,
                                  VkString* name, bool* flag4, bool* flag8) const {
    return Body ? GetFontTableBody()->GetFaceInfo(index, number, pitch, group, name, flag4, flag8)
                : VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
}

// Size 2 covers just the type word, which ReadTable takes as a table without faces.
VkFontTableBody::VkFontTableBody() : VkCompositeItemBody(nullptr, ZTYPE_COMPOSITE, 2) {}

VkFontTableBody::VkFontTableBody(const void* value, std::uint32_t size)
    : VkCompositeItemBody(value, ZTYPE_COMPOSITE, size) {}

// Replaces the table in memory with what the value holds, dropping unwritten additions. An error
// returns before HighestFace is set, so after a failed first read the next Loaded call tries
// again.
VKSTATUS VkFontTableBody::ReadTable() {
    if (!IsOpen()) return VkRaiseStatus(VKERR_CLOSED);
    // Reset before any check, so a failure leaves no faces from an earlier read in use.
    FaceCount = 0;
    std::uint32_t size = GetValueSize();
    if (size > 2) {
        std::uint8_t header[kHeaderLength];
        // A value of 3 to 7 bytes has more than the type word but cannot hold a whole header.
        if (size < 2u + kHeaderLength) return VkRaiseStatus(VKERR_CORRUPT);
        GetValueBytes(2, kHeaderLength, header);
        // Put together from bytes, low one first, so the result does not depend on the machine's
        // byte order.
        std::uint16_t count = static_cast<std::uint16_t>(header[4] | header[5] << 8);
        if (count > kMaxFaces) return VkRaiseStatus(VKERR_TOO_MANY_FONTS);
        // The faces must lie inside the value.
        if (2u + kHeaderLength + std::uint32_t(count) * kFaceLength > size) return VkRaiseStatus(VKERR_CORRUPT);
        Signature = static_cast<std::uint16_t>(header[0] | header[1] << 8);
        Length = static_cast<std::uint16_t>(header[2] | header[3] << 8);
        for (std::uint16_t i = 0; i < count; ++i) {
            // Each record fills a VkFontFace directly, which works because the struct is packed to
            // 34 bytes. Record 1 starts at 8 + 34 = 42.
            GetValueBytes(2u + kHeaderLength + std::uint32_t(i) * kFaceLength, kFaceLength, &Faces[i]);
            // A stored name may fill all 32 bytes; the forced zero keeps strcmp and other string
            // calls inside the record.
            Faces[i].Name[sizeof Faces[i].Name - 1] = 0;
        }
        FaceCount = count;
    }
    // Starting at 4 does two jobs: the first number given out is 5, and a nonzero value marks even
    // an empty table as read.
    HighestFace = 4;
    for (std::uint16_t i = 0; i < FaceCount; ++i) HighestFace = std::max(HighestFace, Faces[i].Face);
    Changed = false;
    return 0;
}

// The methods that use the table call this first, so the value is parsed once, on first use, and
// again only after ResetLoaded.
VKSTATUS VkFontTableBody::Loaded() {
    if (!IsOpen()) return VKERR_CLOSED;
    return HighestFace ? 0 : ReadTable();
}

VKSTATUS VkFontTableBody::WriteToBlock() {
    // Checked first, so an unchanged table succeeds even when it is closed or has no faces.
    if (!Changed) return 0;
    if (!IsOpen()) return VkRaiseStatus(VKERR_CLOSED);
    if (FaceCount == 0) return VkRaiseStatus(VKERR_NO_FONTS);
    VK_ASSERT(HighestFace != 0, "cppapi/vkfont.cpp");
    // Three faces take 2 + 6 + 3 * 34 = 110 bytes.
    std::uint32_t size = 2u + kHeaderLength + std::uint32_t(FaceCount) * kFaceLength;
    std::uint8_t head[2 + kHeaderLength] = {
        static_cast<std::uint8_t>(ZTYPE_COMPOSITE),  0,
        static_cast<std::uint8_t>(Signature & 0xFF), static_cast<std::uint8_t>(Signature >> 8),
        static_cast<std::uint8_t>(kHeaderLength),    0,
        static_cast<std::uint8_t>(FaceCount & 0xFF), static_cast<std::uint8_t>(FaceCount >> 8)};
    if (VKSTATUS s = SetValueSize(size)) return VkRaiseStatus(s);
    if (VKSTATUS s = SetValueBytes(0, sizeof head, head)) return VkRaiseStatus(s);
    // The packed records go out as they lie in memory, so any change to the layout of VkFontFace
    // changes the stored format.
    if (VKSTATUS s = SetValueBytes(sizeof head, std::uint32_t(FaceCount) * kFaceLength, Faces)) return VkRaiseStatus(s);
    // Cleared only after all three writes succeeded, so a failed write is tried again on the next
    // call. The base class then carries the modified mark, which keeps IsModified true until the
    // item is stored.
    Changed = false;
    SetModified(true);
    return 0;
}

VKSTATUS VkFontTableBody::GetFace(std::uint8_t number, VkFontFace* face) {
    if (!face) return VkRaiseStatus(VKERR_NULL_POINTER);
    // Standard faces are answered before Loaded, so they need no open item. Face 3 ends in an
    // error, not in the no-match warning.
    if (number < kFirstTableFace) {
        if (VkStandardFace(number, face) == 0) return 0;
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    }
    if (VKSTATUS s = Loaded()) return VkRaiseStatus(s);
    for (std::uint16_t i = 0; i < FaceCount; ++i)
        if (Faces[i].Face == number) {
            *face = Faces[i];
            return 0;
        }
    *face = Unknown(number);
    // A warning, not an error, and face has been filled; callers must compare the status to learn
    // that the face is not in the table.
    return VKWARN_NO_MATCH;
}

// Searches the table only: a standard name such as "Default Serif" is not found unless the table
// has a record for it.
VKSTATUS VkFontTableBody::GetFace(const char* name, VkFontFace* face) {
    if (!face || !name) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (VKSTATUS s = Loaded()) return VkRaiseStatus(s);
    for (std::uint16_t i = 0; i < FaceCount; ++i)
        if (std::strcmp(Faces[i].Name, name) == 0) {
            *face = Faces[i];
            return 0;
        }
    *face = Unknown(0);
    return VKWARN_NO_MATCH;
}

std::uint32_t VkFontTableBody::GetFaceCount() {
    // Reading may happen here, so even this count can fail, and the failure is thrown.
    if (VKSTATUS s = Loaded()) VkThrowStatus(s);
    return FaceCount;
}

// All checks come before the first change, so a refused face leaves the table as it was. Both the
// number, when given, and the name must be new to the table.
VKSTATUS VkFontTableBody::AddFace(std::uint32_t position, const char* name, std::uint8_t family,
                                  const std::uint8_t* number, std::uint8_t* assigned) {
    if (VKSTATUS s = Loaded()) return VkRaiseStatus(s);
    if (!name || !*name) return VkRaiseStatus(VKERR_NULL_STRING);
    // At most 31 bytes, which leaves room for the closing zero in the record.
    if (std::strlen(name) >= sizeof(VkFontFace::Name)) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    if (number) {
        if (*number < kFirstTableFace) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
        for (std::uint16_t i = 0; i < FaceCount; ++i)
            if (Faces[i].Face == *number) return VkRaiseStatus(VKERR_FACE_EXISTS);
    }
    // A position equal to FaceCount is allowed and appends.
    if (position > FaceCount) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    for (std::uint16_t i = 0; i < FaceCount; ++i)
        if (std::strcmp(Faces[i].Name, name) == 0) return VkRaiseStatus(VKERR_FACE_EXISTS);
    // The second test guards the increment below: from 255 it would wrap to 0. A table holding
    // face 255 therefore needs an explicit free number, however few faces it has.
    if (FaceCount >= kMaxFaces || (!number && HighestFace == 0xFF)) return VkRaiseStatus(VKERR_TOO_MANY_FONTS);
    VkFontFace made;
    if (number) {
        made.Face = *number;
        // The highest face never goes down, so later numbers stay unused ones.
        HighestFace = std::max(HighestFace, *number);
    } else {
        made.Face = ++HighestFace;
    }
    made.Family = family;
    CopyName(made.Name, name);
    // memmove because source and target overlap. Inserting at 1 among 3 faces moves 2 records, 68
    // bytes; appending moves nothing.
    std::memmove(&Faces[position + 1], &Faces[position], (FaceCount - position) * sizeof(VkFontFace));
    Faces[position] = made;
    ++FaceCount;
    Changed = true;
    if (assigned) *assigned = made.Face;
    return 0;
}

VKSTATUS VkFontTableBody::GetFaceInfo(std::uint32_t index, std::uint8_t* number, std::uint8_t* pitch,
                                      std::uint8_t* group, VkString* name, bool* flag4, bool* flag8) {
    if (VKSTATUS s = Loaded()) return VkRaiseStatus(s);
    if (index >= FaceCount) return VkRaiseStatus(VKERR_SUBSCRIPT_RANGE);
    const VkFontFace& f = Faces[index];
    // Every output is optional; a null pointer skips it.
    if (number) *number = f.Face;
    // The family byte is split by masks and not shifted: 0x26 gives pitch 2, group 0x20, flag4
    // true and flag8 false.
    if (pitch) *pitch = f.Family & 0x03;
    if (group) *group = f.Family & 0xF0;
    if (name) *name = VkString::FromGMBCS(f.Name);
    if (flag4) *flag4 = (f.Family & 0x04) != 0;
    if (flag8) *flag8 = (f.Family & 0x08) != 0;
    return 0;
}

// Matches by name alone. A face already in the table keeps its own family, and the one passed in
// is used only for a new record.
VKSTATUS VkFontTableBody::FindOrAddFace(const char* name, std::uint8_t family, std::uint8_t* number) {
    VkFontFace found;
    VKSTATUS s = GetFace(name, &found);
    if (s == 0) {
        *number = found.Face;
        return 0;
    }
    // Only the no-match warning leads to adding; other statuses mean the table could not be
    // searched.
    if (s != VKWARN_NO_MATCH) return s;
    return AddFace(FaceCount, name, family, nullptr, number);
}

// ---- Font styles ----------------------------------------------------------------------------

VkFontStyleBody::VkFontStyleBody(std::uint32_t fontID)
    : FontID(fontID), Color(static_cast<std::uint16_t>((fontID >> 16) & 0xFF)) {}

VkFontStyleBody::VkFontStyleBody(const VkFontStyleBody& other)
    : VkBody(other), FontID(other.FontID), Face(other.Face), Family(other.Family), Color(other.Color) {
    std::memcpy(FaceName, other.FaceName, sizeof FaceName);
}

// Starts from an empty base rather than a copied pointer, then clones the body, so changing one
// style does not change the other.
VkFontStyle::VkFontStyle(const VkFontStyle& other) : VkSmartPtr() {
    if (other.Body) VkSmartPtr::operator=(new VkFontStyleBody(*other.GetFontStyleBody()));
}

VkFontStyle::VkFontStyle(std::uint32_t fontID, std::uint32_t, VkFontTableBody* table) {
    VkSmartPtr::operator=(new VkFontStyleBody(fontID));
    SetFontID(fontID, table);
}

VkFontStyle& VkFontStyle::operator=(const VkFontStyle& other) {
    if (this != &other) Assign(other);
    return *this;
}

// Used by the changing methods: a style without a body first gets one with VKFONTID_DEFAULT.
VkFontStyleBody* VkFontStyle::Made() {
    if (!Body) VkSmartPtr::operator=(new VkFontStyleBody());
    return GetFontStyleBody();
}

// Used by the reading methods, which throw rather than invent values for a style without a body.
VkFontStyleBody* VkFontStyle::Checked() const {
    if (!Body) VkThrowStatus(VKERR_UNINITIALIZED_ARGUMENT);
    return GetFontStyleBody();
}

VKSTATUS VkFontStyle::Assign(const VkFontStyle& other) {
    if (!other.Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // Both handles on one body, so there is nothing to copy.
    if (other.Body == Body) return 0;
    VkFontStyleBody* mine = Made();
    const VkFontStyleBody* theirs = other.GetFontStyleBody();
    mine->FontID = theirs->FontID;
    mine->Face = theirs->Face;
    mine->Family = theirs->Family;
    std::memcpy(mine->FaceName, theirs->FaceName, sizeof mine->FaceName);
    mine->Color = theirs->Color;
    return 0;
}

std::uint32_t VkFontStyle::GetFontID() const { return Checked()->FontID; }

// Takes the ID apart and rebuilds the cached colour, face, family and name from it. The ID holds
// the face in bits 0 to 7, attributes in 8 to 15, colour in 16 to 23 and point size in 24 to 31.
VKSTATUS VkFontStyle::SetFontID(std::uint32_t fontID, VkFontTableBody* table) {
    VkFontStyleBody* b = Made();
    b->FontID = fontID;
    b->Color = static_cast<std::uint16_t>((fontID >> 16) & 0xFF);
    std::uint8_t face = fontID & 0xFF;
    // A table face stays 0 here until the lookup below succeeds; GetFace compares this with the ID
    // to tell whether the name is known.
    b->Face = face < kFirstTableFace ? face : 0;
    b->Family = 0;
    std::memset(b->FaceName, 0, sizeof b->FaceName);
    if (face >= kFirstTableFace && table) {
        VkFontFace f;
        VKSTATUS s = table->GetFace(face, &f);
        // Only real errors end the call. A face the table lacks is a warning, and the style then
        // keeps the ID without a name and returns 0.
        if (VkIsError(s)) return s;
        if (s == 0) {
            b->Face = f.Face;
            b->Family = f.Family;
            CopyName(b->FaceName, f.Name);
        }
    }
    return 0;
}

std::uint32_t VkFontStyle::GetAttributes() const {
    return VkDecodeFontAttributes(static_cast<std::uint8_t>(Checked()->FontID >> 8));
}

VKSTATUS VkFontStyle::SetAttributes(std::uint32_t flags) {
    std::uint8_t byte = 0;
    // Encoding comes before Made, so an invalid combination does not give an empty style a body.
    if (!VkEncodeFontAttributes(flags, &byte)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkFontStyleBody* b = Made();
    // Replaces bits 8 to 15 only: 0x0A000001 with flags 0x101 becomes 0x0A009101.
    b->FontID = (b->FontID & 0xFFFF00FFu) | (std::uint32_t(byte) << 8);
    return 0;
}

VkColor VkFontStyle::GetColor() const { return Checked()->Color; }

VKSTATUS VkFontStyle::SetColor(const VkColor& color) {
    VkFontStyleBody* b = Made();
    b->Color = color;
    // The ID has room for the low byte only; the full value stays in Color, which GetColor
    // returns.
    b->FontID = (b->FontID & 0xFF00FFFFu) | (std::uint32_t(static_cast<std::uint16_t>(color) & 0xFF) << 16);
    return 0;
}

std::uint8_t VkFontStyle::GetPointSize() const { return static_cast<std::uint8_t>(Checked()->FontID >> 24); }

VKSTATUS VkFontStyle::SetPointSize(std::uint8_t points) {
    VkFontStyleBody* b = Made();
    // Size 12 turns 0x0A000001 into 0x0C000001.
    b->FontID = (b->FontID & 0x00FFFFFFu) | (std::uint32_t(points) << 24);
    return 0;
}

std::uint8_t VkFontStyle::GetFaceID() const { return static_cast<std::uint8_t>(Checked()->FontID & 0xFF); }

VKSTATUS VkFontStyle::SetFaceID(std::uint8_t face) {
    VkFontFace f;
    // Called for its check; the record it fills is not used further. Standard faces are looked up
    // by number, so family and name are cleared below.
    if (VkStandardFace(face, &f)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkFontStyleBody* b = Made();
    b->FontID = (b->FontID & 0xFFFFFF00u) | face;
    b->Face = face;
    b->Family = 0;
    std::memset(b->FaceName, 0, sizeof b->FaceName);
    return 0;
}

VKSTATUS VkFontStyle::SetFaceName(const VkString& name, std::uint8_t family) {
    if (name.IsNull()) return VkRaiseStatus(VKERR_NULL_STRING);
    const char* text = name.GetTextPtr();
    for (std::uint8_t face = 0; face < kFirstTableFace; ++face) {
        const Standard& s = kStandard[face];
        // Face 3 has no name and face 2 no older one, so both pointers are tested before strcmp.
        if (!s.name || (std::strcmp(text, s.name) != 0 && !(s.older && std::strcmp(text, s.older) == 0))) continue;
        // Group and pitch must both match: "Helv" accepts 0x22 and refuses 0x21. The bits 0x04 and
        // 0x08 are not compared, so 0x26 passes too.
        if ((family & 0xF0) != s.group || (family & 0x03) != s.pitch) return VkRaiseStatus(VKERR_STANDARD_FACE_FAMILY);
        return SetFaceID(face);
    }
    if (name.GetByteCount() >= sizeof(VkFontFace::Name)) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    // A face of the note's own: its number comes from the font table on registration.
    VkFontStyleBody* b = Made();
    // A placeholder shared by all such names; AddFontToTable puts the real number in. Until then
    // FaceName tells the styles apart.
    b->FontID = (b->FontID & 0xFFFFFF00u) | kFirstTableFace;
    b->Face = kFirstTableFace;
    b->Family = family;
    CopyName(b->FaceName, text);
    return 0;
}

VKSTATUS VkFontStyle::GetFace(VkFontFace* face) const {
    if (!face) return VkRaiseStatus(VKERR_NULL_POINTER);
    const VkFontStyleBody* b = Checked();
    std::uint8_t number = b->FontID & 0xFF;
    // Standard faces come from the ID alone, so the cached Face, Family and FaceName do not matter
    // for them.
    if (number < kFirstTableFace) return VkStandardFace(number, face) ? VkRaiseStatus(VKERR_INVALID_PARAMETER) : 0;
    // They differ when the ID names a table face but no table supplied its record, for example
    // after SetFontID with face 7 and no table.
    if (b->Face != number) return VkRaiseStatus(VKERR_CORRUPT);
    face->Face = b->Face;
    face->Family = b->Family;
    std::memcpy(face->Name, b->FaceName, sizeof face->Name);
    return 0;
}

VkString VkFontStyle::GetFaceName() const {
    VkFontFace f;
    // GetFace failures are thrown here and in the two methods below, because their results cannot
    // carry a status.
    if (VKSTATUS s = GetFace(&f)) VkThrowStatus(s);
    return VkString::FromGMBCS(f.Name);
}

std::uint8_t VkFontStyle::GetFamilyGroup() const {
    VkFontFace f;
    if (VKSTATUS s = GetFace(&f)) VkThrowStatus(s);
    return f.Family & 0xF0;
}

std::uint8_t VkFontStyle::GetPitch() const {
    VkFontFace f;
    if (VKSTATUS s = GetFace(&f)) VkThrowStatus(s);
    return f.Family & 0x03;
}

void VkFontStyle::SetToDefault() {
    VkFontStyleBody* b = Made();
    b->FontID = VKFONTID_DEFAULT;
    // May differ from the face 1 in the default ID, because GetFace consults this field only for
    // faces of 5 and above.
    b->Face = 0;
    b->Family = 0;
    std::memset(b->FaceName, 0, sizeof b->FaceName);
    b->Color = VkColor(std::uint16_t{0});
}

// Takes from other the parts named in mask and keeps the rest. The other style must have a body,
// or Checked throws. An attribute conflict returns before any value of this style is changed.
VKSTATUS VkFontStyle::Merge(const VkFontStyle& other, std::uint32_t mask) {
    const VkFontStyleBody* theirs = other.Checked();
    VkFontStyleBody* mine = Made();
    std::uint32_t low = mask & 0xFFFF;
    // The mask must cover the upper flags being replaced. With 0x11 here and 0x20 there, mask 0x20
    // gives 0x31 and is refused, while mask 0x3B0 drops the old 0x10 and gives 0x21.
    std::uint32_t flags = (VkDecodeFontAttributes(static_cast<std::uint8_t>(theirs->FontID >> 8)) & low) |
                          (VkDecodeFontAttributes(static_cast<std::uint8_t>(mine->FontID >> 8)) & ~low);
    std::uint8_t byte = 0;
    if (!VkEncodeFontAttributes(flags, &byte)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint32_t id = (mine->FontID & 0xFFFF00FFu) | (std::uint32_t(byte) << 8);
    if (mask & VKFONTMERGE_COLOR) {
        // The colour byte and the full Color move together, so the ID and the cached value stay in
        // step.
        id = (id & 0xFF00FFFFu) | (theirs->FontID & 0x00FF0000u);
        mine->Color = theirs->Color;
    }
    if (mask & VKFONTMERGE_FACE) {
        // Number, family and name must move as a set; a table face number with another style's
        // name would name the wrong face.
        id = (id & 0xFFFFFF00u) | (theirs->FontID & 0xFFu);
        mine->Face = theirs->Face;
        mine->Family = theirs->Family;
        std::memcpy(mine->FaceName, theirs->FaceName, sizeof mine->FaceName);
    }
    if (mask & VKFONTMERGE_SIZE) id = (id & 0x00FFFFFFu) | (theirs->FontID & 0xFF000000u);
    mine->FontID = id;
    return 0;
}

bool VkFontStyle::operator==(const VkFontStyle& other) const {
    // Also makes two styles without bodies equal.
    if (Body == other.Body) return true;
    if (!Body || !other.Body) return false;
    const VkFontStyleBody* a = GetFontStyleBody();
    const VkFontStyleBody* b = other.GetFontStyleBody();
    // Compares decoded flags, not raw bytes, so two bytes with the same meaning, such as 0xA0 and
    // 0xB0, count as equal.
    if (VkDecodeFontAttributes(static_cast<std::uint8_t>(a->FontID >> 8)) !=
            VkDecodeFontAttributes(static_cast<std::uint8_t>(b->FontID >> 8)) ||
        a->Color != b->Color || (a->FontID >> 24) != (b->FontID >> 24) || (a->FontID & 0xFF) != (b->FontID & 0xFF))
        return false;
    // Names matter only for table faces. Two unregistered styles share the placeholder 5 and
    // differ only here.
    return (a->FontID & 0xFF) < kFirstTableFace || std::strcmp(a->FaceName, b->FaceName) == 0;
}

// ---- The note's font table ----------------------------------------------------------------------

VKSTATUS VkNoteBody::GetFontTable(VkFontTable* out) {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *out = static_cast<VkFontTableBody*>(FontTable);
    // Without a table the handle is left empty and the warning tells the caller so; AddFontToTable
    // relies on this to create one.
    return FontTable ? 0 : VKWARN_NO_MATCH;
}

// Gives a style with a table face its number in this note, adding the face or the whole table when
// needed.
VKSTATUS VkNoteBody::AddFontToTable(VkFontStyle* style) {
    if (!style) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (style->IsNull()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    std::uint32_t id = style->GetFontID();
    // Standard faces need no table entry, so the style stays as it is.
    if ((id & 0xFF) < kFirstTableFace) return 0;
    VkFontFace face;
    // The face must already have a name, from SetFaceName or from a table given to SetFontID;
    // otherwise GetFace reports the mismatch.
    if (VKSTATUS s = style->GetFace(&face)) return VkRaiseStatus(s);
    VkFontTable table;
    VKSTATUS found = GetFontTable(&table);
    if (found && found != VKWARN_NO_MATCH) return VkRaiseStatus(found);
    std::uint8_t number = kFirstTableFace;
    if (found == 0) {
        // Reuses the number of a face with the same name, so registering the same style twice adds
        // no second record.
        if (VKSTATUS s = table.GetFontTableBody()->FindOrAddFace(face.Name, face.Family, &number))
            return VkRaiseStatus(s);
    } else {
        auto* made = new VkFontTableBody();
        VkFontTable fresh;
        fresh = made;
        // The first face of a new table is given number 5 explicitly, and it must be there before
        // CreateItem, since a table without faces cannot be written.
        if (VKSTATUS s = made->AddFace(0, face.Name, face.Family, &number, nullptr)) return VkRaiseStatus(s);
        if (VKSTATUS s = CreateItem(VkString("$Fonts"), fresh, 0, kReplace, &table)) return VkRaiseStatus(s);
    }
    // Looks the number up again in the table, so the cached face, family and name match the stored
    // record; size, attributes and colour byte come from the old ID.
    return style->SetFontID((id & 0xFFFFFF00u) | number, table.GetFontTableBody());
}
