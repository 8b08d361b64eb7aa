// Composite record values: the HTML-attributes record and the resource reference.

#include "toolkit/richtext/vkcdrec.h"

#include <cstring>

#include "toolkit/cppapi/vkinline.h"

namespace {

// Converts two kinds of rich text record between native values and stored bytes: the HTML
// attributes of an element, and a reference to a URL, a note link or a named element. The
// attributes are a header of lengths followed by one block of text. The reference keeps its fixed
// part decoded and its variable part as raw bytes; edits to those bytes meet in Replace, which
// keeps Length and VarSize in step. Where a part begins follows from the lengths, Type and Flags,
// so these must be right before an offset is worked out.
constexpr const char* kSource = "vkcdrec";
constexpr std::uint16_t kHTMLType = 708;
constexpr std::uint16_t kResourceType = 631;

#pragma pack(push, 1)
// Lengths holds the byte counts of id, class, style, title, HTML code and name, in that order. The
// six texts follow in the same order with nothing between them, so a position is the sum of the
// lengths before it.
struct HTMLRecord {  // structure 708
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint16_t Lengths[6];
};
#pragma pack(pop)
static_assert(sizeof(HTMLRecord) == 16);

}  // namespace

// ---- VkHTMLTags record form --------------------------------------------------------

std::uint32_t VkHTMLTags::GetRecordLength() const {
    std::uint32_t n = zphOdsLength(kHTMLType) + IdTag.GetByteCount() + ClassTag.GetByteCount() +
                      StyleTag.GetByteCount() + TitleTag.GetByteCount() + HTMLCode.GetByteCount() + Name.GetByteCount();
    return n + (n & 1u);
}

bool VkHTMLTags::IsEmpty() const { return GetRecordLength() == zphOdsLength(kHTMLType); }

VKSTATUS VkHTMLTags::ReadFromObject(const VkRTObject& object) {
    VkRTObjectBody* body = object.GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    HTMLRecord fixed{};
    VKSTATUS status = body->ReadStructure(kHTMLType, &fixed, 0);
    if (VkIsError(status)) return status;
    if (fixed.Signature != 0xFF7A && fixed.Signature != 0xFF7B) return VkRaiseStatus(VKERR_CORRUPT);
    std::uint32_t total = 0;
    for (std::uint16_t n : fixed.Lengths) total += n;
    if (total == 0 && fixed.Length <= sizeof fixed) return 0;
    // Length must cover the header and all the text: lengths adding up to 30 need at least 46.
    // This also keeps total below 64K before it sizes the buffer.
    if (fixed.Length < sizeof fixed + total) return VkRaiseStatus(VKERR_CORRUPT);
    VkString* targets[6] = {&IdTag, &ClassTag, &StyleTag, &TitleTag, &HTMLCode, &Name};
    std::uint32_t at = sizeof fixed;
    VkCDBuffer bytes(total ? total : 1);
    // Every length is checked against the record before anything is taken.
    status = total ? body->ReadBytes(total, bytes.GetData(), at) : 0;
    if (VkIsError(status)) return status;
    std::uint32_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        const char* p = reinterpret_cast<const char*>(bytes.GetData()) + pos;
        *targets[i] = fixed.Lengths[i] ? VkString(p, fixed.Lengths[i]) : VkString();
        pos += fixed.Lengths[i];
    }
    Signature = fixed.Signature;
    return 0;
}

VKSTATUS VkHTMLTags::CreateObject(VkRTObject* object) const {
    if (!object) return VkRaiseStatus(VKERR_NULL_POINTER);
    const VkString* parts[6] = {&IdTag, &ClassTag, &StyleTag, &TitleTag, &HTMLCode, &Name};
    HTMLRecord fixed{};
    fixed.Signature = Signature;
    std::uint32_t length = sizeof fixed;
    for (int i = 0; i < 6; ++i) {
        fixed.Lengths[i] = static_cast<std::uint16_t>(parts[i]->GetByteCount());
        length += fixed.Lengths[i];
    }
    // Length is a 16-bit field. The check comes before the body is created, so a refusal leaves
    // the caller's object as it was.
    if (length > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    fixed.Length = static_cast<std::uint16_t>(length);
    auto* body = new VkRTObjectBody(Signature);
    body->SetType(VKRTTYPE_HTML_TAGS);
    object->SetBody(body);
    // Length keeps the exact size while the record gets room for a pad byte: five bytes of text
    // give a Length of 21 and a written size of 22.
    VKSTATUS status = body->WriteStructure(kHTMLType, &fixed, 0, length + (length & 1u));
    std::uint32_t at = sizeof fixed;
    for (int i = 0; i < 6 && !VkIsError(status); ++i) {
        if (fixed.Lengths[i]) status = body->WriteBytes(fixed.Lengths[i], parts[i]->GetTextPtr(), at);
        at += fixed.Lengths[i];
    }
    return status;
}

// ---- VkCDResource ------------------------------------------------------------------

VkCDResource::VkCDResource() { Init(); }

VkCDResource::VkCDResource(std::uint16_t signature) {
    Init();
    Fixed.Signature = signature;
}

void VkCDResource::Init() {
    Fixed = VkCDResourceFixed{};
    Fixed.Signature = kSignature;
    Fixed.Length = zphOdsLength(kResourceType);
    VarSize = 0;
}

// Size of the part between hints and data: ten DWORDs or one WORD for a note link, two DWORDs for
// a named element. It depends on the current Type and Flags, so a method that changes either must
// take the old size first.
std::uint32_t VkCDResource::MiddleSize() const {
    switch (Fixed.Type) {
        case kNoteLink: return (Fixed.Flags & kFullLink) ? 40 : 2;
        case kNamedElement: return 8;
        default: return 0;
    }
}

// Swaps one stretch of the variable part for another. With VarSize 10, putting 5 bytes in place of
// the 2 at offset 3 moves the last 5 bytes from 5 to 8 and makes VarSize 13. If the record would
// grow too long, nothing changes. Hint and data lengths are left to the caller.
VKSTATUS VkCDResource::Replace(std::uint32_t offset, std::uint32_t oldLength, const void* bytes,
                               std::uint32_t newLength) {
    VK_ASSERT(offset + oldLength <= VarSize, kSource);
    const std::int64_t delta = std::int64_t(newLength) - oldLength;
    if (Fixed.Length + delta > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    const std::uint32_t newSize = std::uint32_t(VarSize + delta);
    if (newSize > Var.GetSize()) Var.Resize(newSize, true);
    unsigned char* data = Var.GetData();
    // The tail moves before the new bytes go in, which could otherwise overwrite it; the two
    // ranges may overlap, hence memmove.
    std::memmove(data + offset + newLength, data + offset + oldLength, VarSize - offset - oldLength);
    if (newLength) std::memcpy(data + offset, bytes, newLength);
    VarSize = newSize;
    Fixed.Length = static_cast<std::uint16_t>(Fixed.Length + delta);
    return 0;
}

// Keeps hints and data and replaces only the part between them with zeros: going from a URL to a
// named element inserts 8 bytes. The same type returns at once, so an existing full link is not
// reset.
VKSTATUS VkCDResource::SetType(std::uint16_t type) {
    if (type == Fixed.Type) return 0;
    const std::uint32_t at = HintsSize();
    const std::uint32_t old = MiddleSize();
    const std::uint16_t oldType = Fixed.Type;
    const std::uint32_t oldFlags = Fixed.Flags;
    Fixed.Type = type;
    // Cleared before MiddleSize is asked for the new size, so that a note link starts with 2 bytes
    // and the 8 zeros are enough for each type.
    Fixed.Flags &= ~kFullLink;
    const unsigned char zeros[8] = {};
    VKSTATUS status = Replace(at, old, zeros, MiddleSize());
    if (status) {
        Fixed.Type = oldType;
        Fixed.Flags = oldFlags;
    }
    return status;
}

VKSTATUS VkCDResource::SetServerHint(const VkString& text) {
    std::uint32_t n = text.GetByteCount();
    if (n > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    // The length field still describes the old hint while Replace runs and is changed only on
    // success.
    VKSTATUS status = Replace(0, Fixed.ServerHintLength, text.GetTextPtr(), n);
    if (!status) Fixed.ServerHintLength = static_cast<std::uint16_t>(n);
    return status;
}

VKSTATUS VkCDResource::SetFileHint(const VkString& text) {
    std::uint32_t n = text.GetByteCount();
    if (n > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    VKSTATUS status = Replace(Fixed.ServerHintLength, Fixed.FileHintLength, text.GetTextPtr(), n);
    if (!status) Fixed.FileHintLength = static_cast<std::uint16_t>(n);
    return status;
}

VkString VkCDResource::GetServerHint() const {
    return VkString::FromGMBCS(reinterpret_cast<const char*>(Var.GetData()), Fixed.ServerHintLength);
}

VkString VkCDResource::GetFileHint() const {
    return VkString::FromGMBCS(reinterpret_cast<const char*>(Var.GetData()) + Fixed.ServerHintLength,
                               Fixed.FileHintLength);
}

VKSTATUS VkCDResource::GetData(VkCDBuffer* out, std::uint32_t* length) const {
    if (!out || !length) return VkRaiseStatus(VKERR_NULL_POINTER);
    *length = Fixed.DataLength;
    if (Fixed.DataLength) {
        out->Resize(Fixed.DataLength, false);
        std::memcpy(out->GetData(), Var.GetData() + HintsSize() + MiddleSize(), Fixed.DataLength);
    }
    return 0;
}

// Data is the last part, so its offset follows from hints, Type and Flags; a caller that changes
// the type does so before coming here.
VKSTATUS VkCDResource::SetDataBytes(const void* bytes, std::uint32_t length) {
    if (length > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    VKSTATUS status = Replace(HintsSize() + MiddleSize(), Fixed.DataLength, bytes, length);
    if (!status) Fixed.DataLength = static_cast<std::uint16_t>(length);
    return status;
}

VKSTATUS VkCDResource::SetURL(const VkString& url) {
    VKSTATUS status = SetType(kURL);
    if (status) return status;
    Fixed.Flags &= ~kFormula;
    return SetDataBytes(url.GetTextPtr(), url.GetByteCount());
}

VKSTATUS VkCDResource::SetURLFormula(const VkFormula& formula) {
    VKSTATUS status = SetType(kURL);
    if (status) return status;
    Fixed.Flags |= kFormula;
    return SetDataBytes(formula.GetCompiledFormula(), formula.GetCompiledSize());
}

// Throws instead of returning a status, so the callers can go on without a check.
void VkCDResource::RequireType(std::uint16_t type) const {
    if (Fixed.Type != type) VkThrowStatus(VKERR_WRONG_SITUATION);
}

VKSTATUS VkCDResource::SetNoteLink(std::uint16_t value) {
    RequireType(kNoteLink);
    unsigned char bytes[2];
    void* p = bytes;
    zphOdsWrite(&p, ZODS_WORD, &value, 1);
    // The old size must be read before the flag goes: a full link counts as 40 bytes, and the call
    // below then shrinks it to 2.
    const std::uint32_t old = MiddleSize();
    Fixed.Flags &= ~kFullLink;
    return Replace(HintsSize(), old, bytes, 2);
}

VKSTATUS VkCDResource::SetNoteLinkFields(const std::uint32_t words[10]) {
    RequireType(kNoteLink);
    unsigned char bytes[40];
    void* p = bytes;
    zphOdsWrite(&p, ZODS_DWORD, words, 10);
    const std::uint32_t old = MiddleSize();
    Fixed.Flags |= kFullLink;
    return Replace(HintsSize(), old, bytes, 40);
}

VKSTATUS VkCDResource::SetLinkData(const VkString& text) {
    RequireType(kNoteLink);
    const std::uint32_t linkSize = MiddleSize();
    const std::uint32_t oldLinkSize = VarSize - HintsSize() - Fixed.DataLength;
    // What is left of the variable part after hints and data must be exactly the link.
    VK_ASSERT(linkSize == oldLinkSize, kSource);
    return SetDataBytes(text.GetTextPtr(), text.GetByteCount());
}

VKSTATUS VkCDResource::SetNamedElementName(const VkString& name) {
    RequireType(kNamedElement);
    Fixed.Flags &= ~kFormula;
    return SetDataBytes(name.GetTextPtr(), name.GetByteCount());
}

VKSTATUS VkCDResource::SetNamedElementFormula(const VkFormula& formula) {
    RequireType(kNamedElement);
    Fixed.Flags |= kFormula;
    return SetDataBytes(formula.GetCompiledFormula(), formula.GetCompiledSize());
}

VKSTATUS VkCDResource::SetNamedElementDatabase(const std::uint32_t replica[2]) {
    RequireType(kNamedElement);
    unsigned char bytes[8];
    void* p = bytes;
    zphOdsWrite(&p, ZODS_DWORD, replica, 2);
    return Replace(HintsSize(), 8, bytes, 8);
}

// designType picks the resource class and a starting flag from the tables: 3 and 4 share class 2,
// 5 and 6 share class 20, told apart by kSecondVariant. A formula takes precedence over the name.
VKSTATUS VkCDResource::SetNamedElement(const VkString& name, const VkFormula* formula, std::uint32_t designType,
                                       const std::uint32_t* replica) {
    static constexpr std::uint16_t kClass[8] = {7, 3, 6, 2, 2, 20, 20, 4};
    static constexpr std::uint32_t kFlags[8] = {0, 0, 0, 0, kSecondVariant, 0, kSecondVariant, 0};
    if (designType > 7) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VKSTATUS status = SetType(kNamedElement);
    if (status) return status;
    // Replaces all flags at once, so it has to come before the call that sets or clears kFormula.
    Fixed.Flags = kFlags[designType];
    Fixed.Class = kClass[designType];
    status = formula ? SetNamedElementFormula(*formula) : SetNamedElementName(name);
    if (!status && replica) status = SetNamedElementDatabase(replica);
    return status;
}

VKSTATUS VkCDResource::SetNamedElementSpecialDatabase(std::uint32_t kind) {
    RequireType(kNamedElement);
    if (kind > 3) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint8_t id[8] = {};
    if (ZSTATUS s = zphDbIdSpecial(0, static_cast<std::uint16_t>(0x0E00 + kind), id)) return VkRaiseStatus(s);
    std::uint32_t words[2];
    const void* p = id;
    // The identity is turned into native words here because SetNamedElementDatabase converts them
    // back to stored form when it writes.
    zphOdsRead(&p, ZODS_DWORD, words, 2);
    VKSTATUS status = SetNamedElementDatabase(words);
    if (!status) Fixed.Flags |= kSpecialDatabase;
    return status;
}

// Checks everything on a local copy and changes the members last, so a refused record leaves the
// old one in place.
VKSTATUS VkCDResource::Read(const void* position, std::uint32_t available) {
    const std::uint16_t fixedLength = zphOdsLength(kResourceType);
    if (!position) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (available < fixedLength) return VkRaiseStatus(VKERR_CORRUPT);
    VkCDResourceFixed fixed{};
    const void* p = position;
    zphOdsRead(&p, kResourceType, &fixed, 1);
    if (fixed.Signature != kSignature && fixed.Signature != kOldSignature) return VkRaiseStatus(VKERR_CORRUPT);
    if (fixed.Length < fixedLength || fixed.Length > available) return VkRaiseStatus(VKERR_CORRUPT);
    const std::uint32_t var = fixed.Length - fixedLength;
    std::uint32_t middle = 0;
    if (fixed.Type == kNoteLink) middle = (fixed.Flags & kFullLink) ? 40 : 2;
    else if (fixed.Type == kNamedElement) middle = 8;
    // The parts must fill the variable part exactly: hints of 0 and 3, a named element's 8 and
    // data of 5 need 16. With another sum the offsets would reach past the stored bytes or leave
    // some that belong to no part.
    if (std::uint32_t(fixed.ServerHintLength) + fixed.FileHintLength + middle + fixed.DataLength != var)
        return VkRaiseStatus(VKERR_CORRUPT);
    if (var > Var.GetSize()) Var.Resize(var, false);
    if (var) std::memcpy(Var.GetData(), p, var);
    Fixed = fixed;
    VarSize = var;
    return 0;
}

VKSTATUS VkCDResource::Write(void** position, std::uint32_t available) const {
    if (!position || !*position) return VkRaiseStatus(VKERR_NULL_POINTER);
    // GetRecordLength includes the pad byte, so a Length of 41 needs room for 42. The caller's
    // position moves only once all is written.
    if (GetRecordLength() > available) return VkRaiseStatus(VKERR_CORRUPT);
    void* p = *position;
    zphOdsWrite(&p, kResourceType, &Fixed, 1);
    auto* bytes = static_cast<unsigned char*>(p);
    if (VarSize) std::memcpy(bytes, Var.GetData(), VarSize);
    bytes += VarSize;
    if (Fixed.Length & 1u) *bytes++ = 0;
    *position = bytes;
    return 0;
}

VKSTATUS VkCDResource::WriteToObject(VkRTObject* object) const {
    VKSTATUS status = 0;
    {
        // Statuses are only collected in this block; an error is raised once after it, when the
        // caller's throw mode is back.
        VkThrowModeScope quiet(false);
        if (!object) status = VKERR_NULL_POINTER;
        else if (object->IsNull()) status = VKERR_NOT_INITIALIZED_OBJECT;
        else if (object->GetType() != VKRTTYPE_RESOURCE_RECORD && object->GetType() != VKRTTYPE_RESOURCE_RECORD_OLD)
            status = VKERR_INVALID_PARAMETER;
        else {
            VkRTObjectBody* body = object->GetRTObjectBody();
            status = body->WriteStructure(kResourceType, &Fixed, 0, GetRecordLength());
            if (!VkIsError(status) && VarSize)
                status = body->WriteBytes(VarSize, Var.GetData(), zphOdsLength(kResourceType));
        }
    }
    return VkIsError(status) ? VkRaiseStatus(status) : status;
}
