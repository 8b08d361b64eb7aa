// Paragraph references, breaks and hide-when formulas; style names; paragraph styles
// and named styles.

#include <cstring>
#include <vector>

#include "toolkit/cppapi/session.h"
#include "toolkit/richtext/vkpabdef.h"

namespace {

// Passed to VkAssertionFailed beside the line number, so a failed check can be placed in this
// source.
constexpr const char* kSource = "vkparstl";

// A null body passes, so an empty handle is valid for each typed class here. Only a body of
// another type throws.
void requireType(const VkRTObjectBody* body, std::uint32_t type) {
    if (body && !body->IsType(type)) VkThrowStatus(VKERR_CONVERSION);
}

void requireType(const VkRTObject& object, std::uint32_t type) {
    if (!object.IsNull() && !object.IsType(type)) VkThrowStatus(VKERR_CONVERSION);
}

// Called first by the constructors that build a record, so that use before start-up ends in
// VKERR_NOT_INITIALIZED before any body is allocated.
void requireInitialized() {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
}

// A plain object of the type holding the record bytes given.
VkRTObject plainRecord(std::uint32_t type, const void* bytes, std::uint32_t length) {
    auto* body = new VkRTObjectBody(std::uint16_t(0));
    // The handle takes the body before anything can fail, so the throw below does not leave a bare
    // pointer behind. Callers pass the returned handle's body straight to SetBody, while the
    // temporary handle is still alive.
    VkRTObject hold(body);
    body->SetType(type);
    VKSTATUS status = body->WriteBytes(length, bytes, 0);
    if (VkIsError(status)) VkThrowStatus(status);
    return hold;
}

// Reads through ZODS_WORD rather than as raw bytes, so the value arrives in host form. Errors are
// thrown because the return value is the word itself and has no room for a status.
std::uint16_t readWord(VkRTObjectBody* body, std::uint32_t offset) {
    std::uint16_t value = 0;
    VKSTATUS status = body->ReadStructure(ZODS_WORD, &value, offset);
    if (VkIsError(status)) VkThrowStatus(status);
    return value;
}

}  // namespace

// ---- VkPABHide -------------------------------------------------------------------

#pragma pack(push, 1)
struct HideFixed {  // structure 358
    // The struct is packed to 6 bytes, and the compiled formula starts right behind it. Signature
    // is a whole word here, BB in the low byte and FF in the high byte, and Length is a word too,
    // unlike the byte-sized lengths of the other records below.
    std::uint16_t Signature;
    // Counts these 6 bytes plus the formula, but not the byte that pads an odd record.
    std::uint16_t Length;
    std::uint16_t PABID;
};
#pragma pack(pop)

VkPABHide::VkPABHide(std::uint16_t pabid, const VkFormula& formula) {
    requireInitialized();
    VKSTATUS status = Write(pabid, formula);
    if (VkIsError(status)) VkThrowStatus(status);
}

// Builds the whole record in memory and then either wraps it in a new body or replaces the bytes
// of the present one. Both the constructor and SetFormula end here, so header, length and formula
// are always written together.
VKSTATUS VkPABHide::Write(std::uint16_t pabid, const VkFormula& formula) {
    // A null formula is legal and gives a record of the 6 header bytes alone, which GetFormula
    // reads back as a null formula.
    const std::uint32_t count = formula.IsNull() ? 0 : formula.GetCompiledSize();
    const std::uint32_t length = sizeof(HideFixed) + count;
    // Length is a 16-bit field, so the compiled formula may take at most 65535 - 6 = 65529 bytes.
    if (length > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    // The buffer is rounded up to an even size and zero-filled, while the stored length stays
    // exact. A formula of 21 bytes gives length 27 in a buffer of 28, the last byte being a zero
    // pad.
    std::vector<unsigned char> record(length + (length & 1u), 0);
    HideFixed fixed{0xFFBB, std::uint16_t(length), pabid};
    std::memcpy(record.data(), &fixed, sizeof fixed);
    if (count) std::memcpy(record.data() + sizeof fixed, formula.GetCompiledFormula(), count);
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) {
        SetBody(plainRecord(VKRTTYPE_PAB_HIDE, record.data(), std::uint32_t(record.size())).GetRTObjectBody());
        return 0;
    }
    // The new formula may be longer or shorter than the old one, so the block is first made
    // private at the new record size and only then written from offset 0.
    body->MakePrivateCopy(std::uint32_t(record.size()));
    VKSTATUS status = body->WriteBytes(std::uint32_t(record.size()), record.data(), 0);
    return VkIsError(status) ? status : body->SetModified(true);
}

// Two null handles are equal, and an object of another type is unequal rather than an error. The
// type test must come before the conversion to VkPABHide, because that conversion refuses other
// types.
bool VkPABHide::operator==(const VkRTObject& other) const {
    if (other.IsNull()) return IsNull();
    if (!other.IsType(VKRTTYPE_PAB_HIDE)) return false;
    if (other.GetRTObjectBody() == GetRTObjectBody()) return true;
    if (IsNull()) return false;
    VkPABHide theirs(other);
    if (GetPABID() != theirs.GetPABID()) return false;
    VkFormula a, b;
    // A nonzero status from either side, such as VKERR_CORRUPT, makes the two unequal instead of
    // being passed on.
    if (GetFormula(&a) != 0 || theirs.GetFormula(&b) != 0) return false;
    // Compiled sizes are a cheap first test. The verdict then comes from the formula texts, not
    // from the compiled bytes.
    if (a.GetCompiledSize() != b.GetCompiledSize()) return false;
    return VkStringCompare(a.GetText(), b.GetText(), 0) == 0;
}

void VkPABHide::ValidateRTType(const VkRTObjectBody* body) const { requireType(body, VKRTTYPE_PAB_HIDE); }

void VkPABHide::ValidateRTType(const VkRTObject& object) const { requireType(object, VKRTTYPE_PAB_HIDE); }

std::uint16_t VkPABHide::GetPABID() const {
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // Offset 4 lies behind the signature word and the length word.
    return readWord(body, 4);
}

VKSTATUS VkPABHide::SetPABID(std::uint16_t id) {
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // Writing the same number would mark the body modified for nothing, so that case leaves early.
    if (readWord(body, 4) == id) return 0;
    VKSTATUS status = body->WriteStructure(ZODS_WORD, &id, 4);
    return VkIsError(status) ? status : body->SetModified(true);
}

// Takes the length from the record itself and cuts the formula out behind the header. On a null
// argument, an empty handle or a bad length, the caller's formula is left as it was.
VKSTATUS VkPABHide::GetFormula(VkFormula* out) const {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    std::uint32_t length = 0;
    body->GetCDSignature(&length);
    // The stored length must cover the header, or the subtraction below would wrap around to a
    // huge count, and it must not reach past the block that is read.
    if (length < sizeof(HideFixed) || length > body->CurrentBlock().GetSize()) return VkRaiseStatus(VKERR_CORRUPT);
    // Because the length excludes the pad byte, a record of length 27 gives exactly the 21 formula
    // bytes even though its block holds 28.
    const std::uint32_t count = length - sizeof(HideFixed);
    *out = VkFormula();
    // A record without a formula is a success. The caller has already been given a null formula by
    // the line above.
    if (count == 0) return 0;
    std::vector<unsigned char> compiled(count);
    VKSTATUS status = body->ReadBytes(count, compiled.data(), sizeof(HideFixed));
    if (VkIsError(status)) return VkRaiseStatus(status);
    *out = VkFormula(compiled.data(), count, 0);
    return 0;
}

VKSTATUS VkPABHide::SetFormula(const VkFormula& formula) {
    if (IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // The record is rebuilt from scratch, so the present PABID has to be read and handed back in,
    // or it would be lost.
    return Write(GetPABID(), formula);
}

// ---- VkPABReference and VkPABFormulaReference ------------------------------------

VkPABReference::VkPABReference(std::uint16_t pabid) {
    requireInitialized();
    VKSTATUS status = WritePlain(pabid);
    if (VkIsError(status)) VkThrowStatus(status);
}

void VkPABReference::ValidateRTType(const VkRTObjectBody* body) const { requireType(body, VKRTTYPE_PAB_REFERENCE); }

void VkPABReference::ValidateRTType(const VkRTObject& object) const { requireType(object, VKRTTYPE_PAB_REFERENCE); }

// Makes this a plain reference, whatever form it had before. The id is stored low byte first, so
// 0x0102 becomes the bytes 83 04 02 01.
VKSTATUS VkPABReference::WritePlain(std::uint16_t id) {
    const unsigned char record[4] = {0x83, 4, std::uint8_t(id), std::uint8_t(id >> 8)};
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) {
        SetBody(plainRecord(VKRTTYPE_PAB_REFERENCE, record, 4).GetRTObjectBody());
        return 0;
    }
    // The body may hold the six-byte formula form, so its type and its size are changed along with
    // the bytes. Leaving the type alone would have a plain record pass for a formula reference.
    body->SetType(VKRTTYPE_PAB_REFERENCE);
    body->MakePrivateCopy(4);
    VKSTATUS status = body->WriteBytes(4, record, 0);
    return VkIsError(status) ? status : body->SetModified(true);
}

// The arguments come destination first, but the record stores the source first. Destination 7 with
// source 5 becomes BC 06 05 00 07 00.
VKSTATUS VkPABReference::WriteFormula(std::uint16_t destination, std::uint16_t source) {
    const unsigned char record[6] = {0xBC,
                                     6,
                                     std::uint8_t(source),
                                     std::uint8_t(source >> 8),
                                     std::uint8_t(destination),
                                     std::uint8_t(destination >> 8)};
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) {
        SetBody(plainRecord(VKRTTYPE_PAB_FORMULA_REFERENCE, record, 6).GetRTObjectBody());
        return 0;
    }
    // The counterpart of WritePlain: a plain four-byte reference is turned into the formula form
    // in place, so type, size and bytes must change together.
    body->SetType(VKRTTYPE_PAB_FORMULA_REFERENCE);
    body->MakePrivateCopy(6);
    VKSTATUS status = body->WriteBytes(6, record, 0);
    return VkIsError(status) ? status : body->SetModified(true);
}

std::uint16_t VkPABReference::GetPABID() const {
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // A body reached through this class may have been turned into the formula form by
    // WriteFormula. There the destination sits at offset 4, behind the source, while the plain
    // form has its only id at offset 2.
    return readWord(body, body->GetCDSignature() == 0xBC ? 4 : 2);
}

VKSTATUS VkPABReference::SetPABID(std::uint16_t id) {
    if (IsNull()) return WritePlain(id);
    // An equal id is not enough to skip the write: a formula reference whose destination is
    // already this id must still be reduced to the plain form.
    if (GetPABID() == id && GetRTObjectBody()->GetCDSignature() == 0x83) return 0;
    return WritePlain(id);
}

// Two different ids need the formula form and equal ones collapse to a plain reference. The body's
// type therefore depends on the arguments, and code holding this handle must not assume it stays
// the same.
VKSTATUS VkPABReference::SetPABID(std::uint16_t destination, std::uint16_t source) {
    if (destination == source) return SetPABID(destination);
    return WriteFormula(destination, source);
}

// Judged only from the siblings before this reference. Without a body or a container there is
// nothing to compare with, and the answer is true. Otherwise a new-paragraph record must come
// before this reference, and behind the nearest table if there is one. So reference, paragraph,
// this gives true, while reference, paragraph, table, this gives false.
bool VkPABReference::SameParagraphAsPrevious() const {
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) return true;
    auto* container = dynamic_cast<VkRTBaseContainerBody*>(body->GetRTParentBody());
    if (!container) return true;
    // The nearest object of a type before this reference among the container's children.
    auto before = [&](VkRTObjectBody* from, std::uint32_t type) -> VkRTObjectBody* {
        VkRTObject sibling;
        // Walks backwards one sibling at a time until the type is found or the call returns a
        // nonzero status, which is taken as the start of the container.
        for (VKSTATUS s = from->GetPreviousSibling(&sibling); s == 0; s = sibling.GetPreviousSibling(&sibling))
            if (sibling.IsType(type)) return sibling.GetRTObjectBody();
        return nullptr;
    };
    VkRTObjectBody* previous = nullptr;
    // In a hotspot an earlier reference is not required. There previous stays null, and the
    // comparison with the table below is skipped for that reason.
    if (!container->IsType(VKRTTYPE_HOTSPOT)) {
        previous = before(body, VKRTTYPE_PAB_REFERENCE);
        if (!previous) return false;
    }
    if (container->IsType(VKRTTYPE_TABLE_CELL) && !before(body, VKRTTYPE_PAB_REFERENCE)) return false;
    VkRTObjectBody* table = before(body, VKRTTYPE_TABLE);
    // The last reference stands in front of a table that itself stands in front of this one, so
    // the table separates the two.
    if (table && previous && previous->IsBefore(table)) return false;
    VkRTObjectBody* paragraph = before(body, VKRTTYPE_NEW_PARAGRAPH);
    if (!paragraph) return false;
    // A paragraph break from before the table does not count, only one between the table and this
    // reference.
    if (table && paragraph->IsBefore(table)) return false;
    return true;
}

void VkPABFormulaReference::ValidateRTType(const VkRTObjectBody* body) const {
    requireType(body, VKRTTYPE_PAB_FORMULA_REFERENCE);
}

void VkPABFormulaReference::ValidateRTType(const VkRTObject& object) const {
    requireType(object, VKRTTYPE_PAB_FORMULA_REFERENCE);
}

std::uint16_t VkPABFormulaReference::GetPABID() const {
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // The destination, second in the record. The class always holds the six-byte form here, so no
    // look at the signature is made.
    return readWord(body, 4);
}

std::uint16_t VkPABFormulaReference::GetSourcePABID() const {
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return readWord(body, 2);
}

VKSTATUS VkPABFormulaReference::SetPABID(std::uint16_t id) {
    // With no record yet there is no source to keep, so the id serves as both source and
    // destination.
    if (IsNull()) return WriteFormula(id, id);
    // Keeps the source that is stored now. Unlike the overload with two ids, this stays in the
    // formula form even when both ids turn out equal.
    return WriteFormula(id, GetSourcePABID());
}

VKSTATUS VkPABFormulaReference::SetSourcePABID(std::uint16_t id) {
    if (IsNull()) return WriteFormula(id, id);
    // The mirror of SetPABID: the stored destination is read back and kept while the source
    // changes.
    return WriteFormula(GetPABID(), id);
}

VKSTATUS VkPABFormulaReference::SetPABID(std::uint16_t destination, std::uint16_t source) {
    if (destination != source) return WriteFormula(destination, source);
    // A plain reference no longer passes this handle's type test.
    VKSTATUS status = WritePlain(destination);
    return status;
}

// ---- VkNewParagraph --------------------------------------------------------------

void VkNewParagraph::ValidateRTType(const VkRTObjectBody* body) const { requireType(body, VKRTTYPE_NEW_PARAGRAPH); }

void VkNewParagraph::ValidateRTType(const VkRTObject& object) const { requireType(object, VKRTTYPE_NEW_PARAGRAPH); }

// The record has no content beyond its signature 81 and its length 2, so there is no argument to
// take and nothing to read back from a body that already exists.
VKSTATUS VkNewParagraph::WriteParagraphRecord() {
    const unsigned char record[2] = {0x81, 2};
    VkRTObjectBody* body = GetRTObjectBody();
    if (!body) {
        SetBody(plainRecord(VKRTTYPE_NEW_PARAGRAPH, record, 2).GetRTObjectBody());
        return 0;
    }
    VKSTATUS status = body->WriteBytes(2, record, 0);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// ---- VkPABStyleName --------------------------------------------------------------

#pragma pack(push, 1)
struct VkPABStyleNameBody::Fixed {  // structure 188
    // Signature and Length are single bytes here, so a complete record with its font and trailing
    // data cannot exceed 255 bytes.
    std::uint8_t Signature;
    std::uint8_t Length;
    // Bit 0x01 says that a font id follows at offset 44. Bit 0x04, together with a font, says that
    // a counted run of bytes follows the font id at offset 48. Bit 0x02 is cleared by
    // RemoveFontStyle.
    std::uint32_t Flags;
    std::uint16_t PABID;
    // At most 35 bytes of name, with the last byte kept zero by WriteName.
    char StyleName[36];
};
#pragma pack(pop)
// The font id is read and written at offset sizeof(Fixed), so any padding or added field would
// move it away from where stored records have it.
static_assert(sizeof(VkPABStyleNameBody::Fixed) == 44);

bool VkPABStyleName::operator==(const VkRTObject& other) const {
    if (IsNull() && other.IsNull()) return true;
    if (IsNull() || other.IsNull() || !other.IsType(VKRTTYPE_PAB_STYLE_NAME)) return false;
    if (other.GetRTObjectBody() == GetRTObjectBody()) return true;
    // The type code was tested above, but Equals needs the body class as well, so a body of the
    // right type and another class counts as unequal.
    auto* theirs = dynamic_cast<VkPABStyleNameBody*>(other.GetRTObjectBody());
    return theirs && GetPABStyleNameBody() && GetPABStyleNameBody()->Equals(*theirs);
}

void VkPABStyleName::ValidateRTType(const VkRTObjectBody* body) const { requireType(body, VKRTTYPE_PAB_STYLE_NAME); }

void VkPABStyleName::ValidateRTType(const VkRTObject& object) const { requireType(object, VKRTTYPE_PAB_STYLE_NAME); }

VkPABStyleNameBody* VkPABStyleName::GetPABStyleNameBody() const {
    return dynamic_cast<VkPABStyleNameBody*>(GetRTObjectBody());
}

// For getters that return a plain value and so have no status to report an empty handle with.
// Those returning a status test the body themselves.
VkPABStyleNameBody* VkPABStyleName::Checked() const {
    VkPABStyleNameBody* body = GetPABStyleNameBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body;
}

VKSTATUS VkPABStyleName::GetName(VkString* out) const {
    if (!GetPABStyleNameBody()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetPABStyleNameBody()->GetName(out);
}

// Works on an empty handle too, by creating a body with PABID 0. An empty name then throws from
// the constructor, while on an existing body it comes back as a VKERR_INVALID_PARAMETER status.
VKSTATUS VkPABStyleName::SetName(const VkString& name) {
    if (VkPABStyleNameBody* body = GetPABStyleNameBody()) return body->SetName(name);
    SetBody(new VkPABStyleNameBody(0, name));
    return 0;
}

std::uint16_t VkPABStyleName::GetPABID() const { return Checked()->GetPABID(); }

VKSTATUS VkPABStyleName::SetPABID(std::uint16_t id) {
    // Only SetName can bring a body into being, since a style record must have a name. The other
    // setters refuse an empty handle.
    if (!GetPABStyleNameBody()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetPABStyleNameBody()->SetPABID(id);
}

bool VkPABStyleName::HasFontStyle() const { return Checked()->HasFontStyle(); }

VKSTATUS VkPABStyleName::GetFontID(std::uint32_t* out) const {
    if (!GetPABStyleNameBody()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetPABStyleNameBody()->GetFontID(out);
}

VKSTATUS VkPABStyleName::SetFontID(std::uint32_t fontID) {
    if (!GetPABStyleNameBody()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // SetFontStyle takes a pointer because null means removal. The value is copied before the call
    // returns, so the address of the parameter is enough.
    return GetPABStyleNameBody()->SetFontStyle(&fontID);
}

VKSTATUS VkPABStyleName::RemoveFontStyle() {
    if (!GetPABStyleNameBody()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetPABStyleNameBody()->RemoveFontStyle();
}

// ---- VkPABStyleNameBody ----------------------------------------------------------

VkPABStyleNameBody::VkPABStyleNameBody(std::uint16_t signature) : VkRTObjectBody(signature) {
    SetType(VKRTTYPE_PAB_STYLE_NAME);
    Fixed fixed{};
    fixed.Signature = 0xA6;
    fixed.Length = sizeof fixed;
    // A record must not go without a name, hence the placeholder. WriteName also writes out the
    // whole fixed part, so it has to come after the fields above are filled.
    WriteName(&fixed, VkString::FromGMBCS("NoName"));
}

VkPABStyleNameBody::VkPABStyleNameBody(std::uint16_t pabid, const VkString& name)
    : VkRTObjectBody(std::uint16_t(0xA6)) {
    SetType(VKRTTYPE_PAB_STYLE_NAME);
    // Tested before anything is written, so no nameless record can come from this constructor.
    if (name.GetByteCount() == 0) VkThrowStatus(VKERR_INVALID_PARAMETER);
    Fixed fixed{};
    fixed.Signature = 0xA6;
    fixed.Length = sizeof fixed;
    fixed.PABID = pabid;
    WriteName(&fixed, name);
}

VkPABStyleNameBody::VkPABStyleNameBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset,
                                       std::uint32_t size)
    : VkRTObjectBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_PAB_STYLE_NAME);
    std::uint32_t length = 0;
    // Wraps bytes that already exist, so they are checked first: right signature, at least the 44
    // fixed bytes, and no longer than the block. Later reads of the fixed part rely on this.
    if (GetCDSignature(&length) != 0xA6 || length < sizeof(Fixed) || length > CurrentBlock().GetSize())
        VkThrowStatus(VKERR_CORRUPT);
    Fixed fixed{};
    ReadFixed(&fixed);
    // Without the flag, bytes behind the fixed part are ignored and the body counts as having no
    // font.
    if (!(fixed.Flags & 0x01)) return;
    HasFont = true;
    // The font id needs 4 more bytes, so lengths 44 to 47 count as missing and 48 or more are read
    // from offset 44.
    if (length < sizeof fixed + 4) {
        // Flagged with a font that is not there: the default font stands in.
        FontID = 0x0A000001u;
        // HasFont is true while the record still lacks the bytes. The record is left as it was
        // read until the body is modified or SetFontStyle is called, and WriteMissingFont then
        // settles the difference.
        FontMissing = true;
        return;
    }
    VKSTATUS status = ReadStructure(ZODS_DWORD, &FontID, sizeof fixed);
    if (VkIsError(status)) VkThrowStatus(status);
}

// Brings the record into line with the FontID member by growing it from 44 to 48 bytes. Does
// nothing unless the font was flagged but absent.
VKSTATUS VkPABStyleNameBody::WriteMissingFont() {
    if (!FontMissing) return 0;
    Fixed fixed{};
    ReadFixed(&fixed);
    // A record that ended before its font cannot have counted data behind it, so the bit that
    // announces such data has to go.
    fixed.Flags &= ~0x04u;
    fixed.Length = std::uint8_t(sizeof fixed + 4);
    MakePrivateCopy(sizeof fixed + 4);
    VKSTATUS status = ValueBlock.WriteStructure(188, &fixed, 0);
    if (!VkIsError(status)) status = ValueBlock.WriteStructure(ZODS_DWORD, &FontID, sizeof fixed);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Cleared only after both writes succeeded, so after a failure the next call tries again.
    FontMissing = false;
    return 0;
}

// Adding the missing font makes the record 4 bytes longer. It is done before the size is given, so
// that the size agrees with what Commit writes. An unmodified body keeps its length as read.
std::uint32_t VkPABStyleNameBody::GetSize() {
    if (FontMissing && IsModified()) {
        VKSTATUS status = WriteMissingFont();
        if (VkIsError(status)) VkThrowStatus(status);
    }
    return VkRTObjectBody::GetSize();
}

// Fills a Fixed from the start of the record; the argument must point to one. Failures are thrown,
// so methods that return a status test Closed beforehand.
void VkPABStyleNameBody::ReadFixed(void* fixed) {
    CheckOpen();
    VkAssertionFailed(GetCDSignature() == 0xA6 ? 1 : 0, "GetCDSignature() == SIG_RT_STYLENAME", kSource, __LINE__);
    VKSTATUS status = ReadStructure(188, fixed, 0);
    if (VkIsError(status)) VkThrowStatus(status);
}

// Sets the name and writes the whole fixed part, so other fields the caller changed in it go out
// as well. A failed write is thrown, not returned.
void VkPABStyleNameBody::WriteName(void* fixedPtr, const VkString& name) {
    auto* fixed = static_cast<Fixed*>(fixedPtr);
    // Clearing all 36 bytes removes the rest of a longer old name and, with the copy limited to 35
    // bytes, guarantees a closing zero. A name of 40 bytes is cut to its first 35.
    std::memset(fixed->StyleName, 0, sizeof fixed->StyleName);
    std::memcpy(fixed->StyleName, name.GetTextPtr(), std::min<std::uint32_t>(35, name.GetByteCount()));
    VKSTATUS status = WriteStructure(188, fixed, 0);
    if (VkIsError(status)) VkThrowStatus(status);
    SetModified(true);
}

VKSTATUS VkPABStyleNameBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    HasFont = false;
    return VkRTObjectBody::Close();
}

VKSTATUS VkPABStyleNameBody::GetName(VkString* out) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // The name is measured with a limit of 35 bytes, so a stored name that fills the field without
    // a zero is still read within it.
    Fixed fixed{};
    ReadFixed(&fixed);
    *out = VkString::FromGMBCS(fixed.StyleName, std::uint32_t(strnlen(fixed.StyleName, 35)));
    return 0;
}

VKSTATUS VkPABStyleNameBody::SetName(const VkString& name) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (name.GetByteCount() == 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    Fixed fixed{};
    // Read first so that Flags, Length and PABID survive. Only the 44 fixed bytes are written
    // back, and a font id behind them is untouched.
    ReadFixed(&fixed);
    WriteName(&fixed, name);
    return 0;
}

std::uint16_t VkPABStyleNameBody::GetPABID() {
    Fixed fixed{};
    ReadFixed(&fixed);
    return fixed.PABID;
}

VKSTATUS VkPABStyleNameBody::SetPABID(std::uint16_t id) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    Fixed fixed{};
    ReadFixed(&fixed);
    // An unchanged id is not written, which keeps the body from being marked modified.
    if (fixed.PABID == id) return 0;
    fixed.PABID = id;
    VKSTATUS status = WriteStructure(188, &fixed, 0);
    return VkIsError(status) ? status : SetModified(true);
}

bool VkPABStyleNameBody::HasFontStyle() {
    CheckOpen();
    return HasFont;
}

// Answers from the member, not from the record, so a flagged but missing font yields the default
// set at construction. With no font the result is 0 and the status VKWARN_NO_MATCH.
VKSTATUS VkPABStyleNameBody::GetFontID(std::uint32_t* out) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *out = 0;
    if (!HasFont) return VKWARN_NO_MATCH;
    *out = FontID;
    return 0;
}

// Sets the font, or removes it when the pointer is null. The record changes length either way, so
// the fixed part is reworked in memory, the block resized and the parts written back in order.
VKSTATUS VkPABStyleNameBody::SetFontStyle(const std::uint32_t* fontID) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    // Must run first: the code below takes HasFont to mean that the 4 font bytes are really in the
    // record.
    if (VKSTATUS status = WriteMissingFont()) return status;
    Fixed fixed{};
    ReadFixed(&fixed);
    if (!fontID) {
        if (!HasFont) return 0;
        fixed.Flags &= ~0x01u;
        fixed.Length = sizeof fixed;
        HasFont = false;
        // Cutting the block to 44 bytes drops the font id and whatever followed it.
        MakePrivateCopy(sizeof fixed);
        VKSTATUS status = ValueBlock.WriteStructure(188, &fixed, 0);
        return VkIsError(status) ? VkRaiseStatus(status) : SetModified(true);
    }
    std::vector<unsigned char> counted;
    std::uint32_t length = sizeof fixed + 4;
    // Data behind the font has to outlive the resize, so it is saved before the block is touched.
    // It starts with a word that counts the bytes after it. A count of 10 gives 12 saved bytes and
    // a record length of 48 + 12 = 60.
    if ((fixed.Flags & 0x04) && HasFont) {
        std::uint16_t count = 0;
        VKSTATUS status = ReadStructure(ZODS_WORD, &count, sizeof fixed + 4);
        // The count comes from the record, so its end, 44 + 6 + count, is held against the block
        // size before that many bytes are read.
        if (VkIsError(status) || sizeof fixed + 6u + count > CurrentBlock().GetSize())
            return VkRaiseStatus(VKERR_CORRUPT);
        counted.resize(2u + count);
        status = ReadBytes(std::uint32_t(counted.size()), counted.data(), sizeof fixed + 4);
        if (VkIsError(status)) return VkRaiseStatus(status);
        length += std::uint32_t(counted.size());
    }
    // Length is one byte, which leaves room for a count of at most 205, since 48 + 2 + 205 = 255.
    // The test stands before the members change, so a refusal leaves HasFont and FontID as they
    // were.
    if (length > 0xFF) return VkRaiseStatus(VKERR_CORRUPT);
    fixed.Flags |= 0x01;
    fixed.Length = std::uint8_t(length);
    HasFont = true;
    FontID = *fontID;
    // The block is rounded up to an even size while the stored length stays exact: length 59 gets
    // 60 bytes.
    MakePrivateCopy(length + (length & 1u));
    VKSTATUS status = ValueBlock.WriteStructure(188, &fixed, 0);
    if (!VkIsError(status)) status = ValueBlock.WriteStructure(ZODS_DWORD, &FontID, sizeof fixed);
    if (!VkIsError(status) && !counted.empty())
        status = ValueBlock.Write(std::uint32_t(counted.size()), counted.data(), sizeof fixed + 4);
    return VkIsError(status) ? VkRaiseStatus(status) : SetModified(true);
}

// Removes the font id and also clears bit 0x02, which may be set even when there is no font id.
VKSTATUS VkPABStyleNameBody::RemoveFontStyle() {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    VKSTATUS status = 0;
    if (HasFont) status = SetFontStyle(nullptr);
    if (VkIsError(status)) return status;
    Fixed fixed{};
    // Read only now, because SetFontStyle has just rewritten Flags and Length. An earlier copy
    // would bring the old values back.
    ReadFixed(&fixed);
    if (fixed.Flags & 0x02) {
        fixed.Flags &= ~0x02u;
        status = WriteStructure(188, &fixed, 0);
        if (!VkIsError(status)) status = SetModified(true);
    }
    return status;
}

VKSTATUS VkPABStyleNameBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    auto* source = dynamic_cast<VkPABStyleNameBody*>(other);
    // A null argument gives VKERR_INVALID_PARAMETER, a body of the wrong type or class
    // VKERR_INAPPROPRIATE.
    if (!other || !other->IsType(VKRTTYPE_PAB_STYLE_NAME) || !source)
        return VkRaiseStatus(other ? VKERR_INAPPROPRIATE : VKERR_INVALID_PARAMETER);
    VKSTATUS status = PlainCopyFrom(other, mode);
    if (VkIsError(status)) return status;
    // These members live beside the record, so they have to be carried over by hand. FontMissing
    // goes along because the copied record lacks its font bytes just as the source does.
    HasFont = source->HasFont;
    FontMissing = source->FontMissing;
    FontID = source->FontID;
    return 0;
}

// Makes the record agree with the members before the plain commit writes it out.
VKSTATUS VkPABStyleNameBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    // An unmodified body with a missing font is committed as it was read; only a modified one gets
    // the font bytes added.
    if (FontMissing && IsModified()) {
        VKSTATUS status = WriteMissingFont();
        if (VkIsError(status)) return status;
    }
    // The FontID member takes precedence: if the record holds another value, it is overwritten.
    // While FontMissing is set there are no font bytes to compare with.
    if (HasFont && !FontMissing) {
        std::uint32_t stored = 0;
        VKSTATUS status = ReadStructure(ZODS_DWORD, &stored, sizeof(Fixed));
        if (!VkIsError(status) && stored != FontID) status = WriteStructure(ZODS_DWORD, &FontID, sizeof(Fixed));
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return PlainCommit(offset, sink, nextOffset);
}

// Compares font, PABID, Flags and name. Since the PABID counts, callers who want to match styles
// across different ids must first give a copy the other's id, as MatchesStyle does.
bool VkPABStyleNameBody::Equals(VkPABStyleNameBody& other) {
    if (HasFont != other.HasFont || (HasFont && FontID != other.FontID)) return false;
    Fixed a{}, b{};
    ReadFixed(&a);
    other.ReadFixed(&b);
    if (a.PABID != b.PABID || a.Flags != b.Flags) return false;
    VkString na, nb;
    GetName(&na);
    other.GetName(&nb);
    return VkStringCompare(na, nb, 0) == 0;
}

// ---- VkParagraphStyleBody --------------------------------------------------------

VkParagraphStyleBody::VkParagraphStyleBody(std::uint16_t pabid, std::uint32_t units) {
    Definition.SetBody(new VkPABDefinitionBody(pabid, units, 0x0100));
}

VkParagraphStyleBody::VkParagraphStyleBody(const VkPABDefinition& definition, const VkPABHide* hide) {
    if (definition.IsNull()) VkThrowStatus(VKERR_INVALID_PARAMETER);
    Definition = definition;
    if (hide) Hide = *hide;
    // Flag 0x0800 in the definition says that a hide-when formula belongs to it. It is set or
    // cleared here so that it agrees with Hide from the start; SetHideWhenFormula keeps the two in
    // step later.
    Definition.GetOpenBody()->SetFlag(0x0800, !Hide.IsNull());
}

// Names the class explicitly because a derived part is already gone when this destructor runs.
VkParagraphStyleBody::~VkParagraphStyleBody() { VkParagraphStyleBody::Close(); }

VKSTATUS VkParagraphStyleBody::Close() {
    Hide = VkPABHide();
    Definition = VkPABDefinition();
    return 0;
}

// Gives this style its own copies of the definition and the hide record. Copying from itself is
// refused.
VKSTATUS VkParagraphStyleBody::CopyFrom(VkParagraphStyleBody* other) {
    if (!other || other == this) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkPABDefinition copy;
    // Copied into a local handle first, so a failure here leaves the present definition in place.
    VKSTATUS status = copy.CreateCopy(other->Definition, 2);
    if (VkIsError(status)) return status;
    Definition = copy;
    WantedPABID = other->WantedPABID;
    if (other->Hide.IsNull()) {
        // The source has no formula, so one left over from this style's earlier contents must go
        // too.
        Hide = VkPABHide();
        return 0;
    }
    VkPABHide hide;
    status = hide.CreateCopy(other->Hide, 2);
    if (VkIsError(status)) return status;
    Hide = hide;
    return 0;
}

VKSTATUS VkParagraphStyleBody::GetHideWhenFormula(VkFormula* out) {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *out = VkFormula();
    // Having no formula is a warning, not an error, and the caller gets a null formula with it.
    if (Hide.IsNull()) return VKWARN_NO_MATCH;
    return Hide.GetFormula(out);
}

VKSTATUS VkParagraphStyleBody::GetHideWhenRecord(VkPABHide* out) {
    *out = Hide;
    return Hide.IsNull() ? VKWARN_NO_MATCH : 0;
}

// A style of this class has no name. VkNamedStyleBody answers with its own.
VKSTATUS VkParagraphStyleBody::GetStyleName(VkPABStyleName* out) {
    *out = VkPABStyleName();
    return VKWARN_NO_MATCH;
}

// Compares the formatting and then the hide-when formula without regard to the formula's PABID.
// Either both sides have a formula or neither has.
bool VkParagraphStyleBody::MatchesPAB(const VkPABDefinition& definition, const VkPABHide& hide) {
    auto* mine = Definition.GetPABDefinitionBody();
    auto* theirs = definition.GetPABDefinitionBody();
    if (!mine || !theirs || !mine->Equals(*theirs, true)) return false;
    if (Hide.IsNull() || hide.IsNull()) return Hide.IsNull() && hide.IsNull();
    if (Hide.GetPABID() == hide.GetPABID()) return Hide == hide;
    // Equality of hide records includes the PABID, so a copy is given the other side's id first.
    // With ids 3 and 9, the copy of record 3 becomes 9 and only the formulas decide. Working on a
    // copy keeps this style's own record unchanged.
    VkPABHide copy;
    if (VkIsError(copy.CreateCopy(Hide, 2)) || VkIsError(copy.SetPABID(hide.GetPABID()))) return false;
    return copy == hide;
}

VKSTATUS VkParagraphStyleBody::SetDefaults() {
    VKSTATUS status = Definition.Reset();
    Hide = VkPABHide();
    return status;
}

// Keeps Hide and flag 0x0800 in step: an empty formula clears both, any other sets both.
VKSTATUS VkParagraphStyleBody::SetHideWhenFormula(const VkFormula& formula) {
    VkPABDefinitionBody* definition = Definition.GetOrCreateBody();
    if (formula.IsNull() || formula.GetCompiledSize() == 0) {
        Hide = VkPABHide();
        return definition->SetFlag(0x0800, false);
    }
    VKSTATUS status = definition->SetFlag(0x0800, true);
    if (VkIsError(status)) return status;
    if (Hide.IsNull()) {
        // A new hide record takes the definition's PABID, since the two must refer to the same
        // paragraph definition. An existing record keeps its id in SetFormula.
        Hide = VkPABHide(definition->GetPABID(), formula);
        return 0;
    }
    return Hide.SetFormula(formula);
}

VKSTATUS VkParagraphStyleBody::SetPABID(std::uint16_t id) {
    VKSTATUS status = Definition.GetOrCreateBody()->SetPABID(id);
    // The hide record carries the id as well, so it has to follow the definition.
    if (!VkIsError(status) && !Hide.IsNull()) status = Hide.SetPABID(id);
    return status;
}

bool VkParagraphStyleBody::Equals(VkParagraphStyleBody* other) {
    // A style without a name never equals a named one, even if the formatting is the same.
    if (!other || other->IsNamedStyle()) return false;
    return MatchesPAB(other->Definition, other->Hide);
}

// ---- VkNamedStyleBody ------------------------------------------------------------

VkNamedStyleBody::VkNamedStyleBody(const VkString& name) : VkParagraphStyleBody(0, 3) {
    // Name record and definition both start with PABID 0; SetPABID later moves them together.
    StyleName.SetBody(new VkPABStyleNameBody(0, name));
}

VkNamedStyleBody::VkNamedStyleBody(const VkPABDefinition& definition, const VkPABStyleName& styleName)
    : VkParagraphStyleBody(definition, nullptr) {
    if (styleName.IsNull()) VkThrowStatus(VKERR_INVALID_PARAMETER);
    StyleName = styleName;
}

VKSTATUS VkNamedStyleBody::Close() {
    StyleName = VkPABStyleName();
    return VkParagraphStyleBody::Close();
}

VKSTATUS VkNamedStyleBody::CopyFrom(VkParagraphStyleBody* other) {
    if (!other || other == this) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Only a named source has a name to give. From a plain one this style takes the formatting and
    // keeps its own name.
    if (auto* named = dynamic_cast<VkNamedStyleBody*>(other)) {
        VkPABStyleName copy;
        VKSTATUS status = copy.CreateCopy(named->StyleName, 2);
        if (VkIsError(status)) return status;
        StyleName = copy;
    }
    return VkParagraphStyleBody::CopyFrom(other);
}

// A named style without a formula answers 0 and a null formula, where the base class answers
// VKWARN_NO_MATCH. Callers must look at the formula to tell the cases apart.
VKSTATUS VkNamedStyleBody::GetHideWhenFormula(VkFormula* out) {
    VkParagraphStyleBody::GetHideWhenFormula(out);
    return 0;
}

VKSTATUS VkNamedStyleBody::GetStyleName(VkPABStyleName* out) {
    *out = StyleName;
    return StyleName.IsNull() ? VKWARN_NO_MATCH : 0;
}

// Drops the font but keeps the name and its PABID, so the style can still be found under its name.
VKSTATUS VkNamedStyleBody::SetDefaults() {
    if (!StyleName.IsNull()) StyleName.RemoveFontStyle();
    return VkParagraphStyleBody::SetDefaults();
}

VKSTATUS VkNamedStyleBody::SetHideWhenFormula(const VkFormula& formula) {
    VkParagraphStyleBody::SetHideWhenFormula(formula);
    return 0;
}

VKSTATUS VkNamedStyleBody::SetPABID(std::uint16_t id) {
    if (!StyleName.IsNull()) {
        // The id is held in the name record, the definition and the hide record. The name goes
        // first, and if it fails the other two are not touched.
        VKSTATUS status = StyleName.SetPABID(id);
        if (VkIsError(status)) return status;
    }
    return VkParagraphStyleBody::SetPABID(id);
}

bool VkNamedStyleBody::MatchesStyle(const VkPABDefinition& definition, const VkPABStyleName& styleName) {
    // The empty hide record passed here means that a named style with a hide-when formula cannot
    // match.
    if (!VkParagraphStyleBody::MatchesPAB(definition, VkPABHide())) return false;
    if (StyleName.IsNull() || styleName.IsNull()) return false;
    // Same method as in MatchesPAB: name records compare their PABID too, so with different ids a
    // copy takes on the other's id before the comparison.
    if (StyleName.GetPABID() == styleName.GetPABID()) return StyleName == styleName;
    VkPABStyleName copy;
    if (VkIsError(copy.CreateCopy(StyleName, 2)) || VkIsError(copy.SetPABID(styleName.GetPABID()))) return false;
    return copy == styleName;
}

bool VkNamedStyleBody::MatchesNamedStyle(VkParagraphStyleBody* other) {
    auto* named = dynamic_cast<VkNamedStyleBody*>(other);
    if (!named) return false;
    return MatchesStyle(named->Definition, named->StyleName);
}

// ---- VkParagraphStyle ------------------------------------------------------------

namespace {

// Makes an empty body of the same kind as the source, ready for CopyFrom. The name is only a
// filler, needed because a name record refuses an empty name; CopyFrom replaces it with the
// source's.
VkParagraphStyleBody* freshBodyLike(const VkParagraphStyleBody* source, const char* name) {
    if (source && source->IsNamedStyle()) return new VkNamedStyleBody(VkString::FromGMBCS(name));
    return new VkParagraphStyleBody(0, 3);
}

}  // namespace

// Copies the contents into a new body, so a later change to one style does not show in the other.
VkParagraphStyle::VkParagraphStyle(const VkParagraphStyle& other) : VkSmartPtr() {
    if (other.IsNull()) return;
    // The base operator is named explicitly because it takes a bare body, whereas this class's own
    // assignment copies contents.
    VkSmartPtr::operator=(freshBodyLike(other.GetParagraphStyleBody(), "nonsense"));
    VKSTATUS status = GetParagraphStyleBody()->CopyFrom(other.GetParagraphStyleBody());
    if (VkIsError(status)) VkThrowStatus(status);
}

// Copies into the body this handle already has, and only a null source releases it. The kind of an
// existing body does not change: a plain style assigned from a named one takes the formatting but
// no name.
VkParagraphStyle& VkParagraphStyle::operator=(const VkParagraphStyle& other) {
    if (this == &other) return *this;
    if (other.IsNull()) {
        ReleaseBody();
        return *this;
    }
    VKSTATUS status = CopyContents(other);
    if (VkIsError(status)) VkThrowStatus(status);
    return *this;
}

bool VkParagraphStyle::operator==(const VkParagraphStyle& other) const {
    if (IsNull() && other.IsNull()) return true;
    if (IsNull() || other.IsNull()) return false;
    if (Body == other.Body) return true;
    VkParagraphStyleBody* mine = GetParagraphStyleBody();
    VkParagraphStyleBody* theirs = other.GetParagraphStyleBody();
    // The kinds are compared first, so Equals is only asked about two bodies of the same kind.
    if (mine->IsNamedStyle() != theirs->IsNamedStyle()) return false;
    return mine->Equals(theirs);
}

VKSTATUS VkParagraphStyle::CopyContents(const VkParagraphStyle& other) {
    if (other.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (IsNull()) VkSmartPtr::operator=(freshBodyLike(other.GetParagraphStyleBody(), "nonsense"));
    return GetParagraphStyleBody()->CopyFrom(other.GetParagraphStyleBody());
}

// An empty handle gets a new plain body, which already starts with default values, so no reset is
// needed there.
VKSTATUS VkParagraphStyle::SetDefaults() {
    if (IsNull()) {
        VkSmartPtr::operator=(new VkParagraphStyleBody(0, 3));
        return 0;
    }
    return GetParagraphStyleBody()->SetDefaults();
}

// The setters go through here, so setting a property on an empty style creates a plain body with
// PABID 0 instead of failing.
VkParagraphStyleBody* VkParagraphStyle::OwnBody() {
    if (IsNull()) VkSmartPtr::operator=(new VkParagraphStyleBody(0, 3));
    return GetParagraphStyleBody();
}

VkPABDefinitionBody* VkParagraphStyle::Def() { return OwnBody()->Definition.GetOrCreateBody(); }

// The reading side never creates a body. Getters with a status test IsNull first and return the
// error, while those returning bool let this throw.
const VkPABDefinitionBody* VkParagraphStyle::ConstDef() const {
    if (IsNull()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetParagraphStyleBody()->Definition.GetOpenBody();
}

VkPABDefinition VkParagraphStyle::GetDefinition() const {
    if (IsNull()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetParagraphStyleBody()->Definition;
}

VKSTATUS VkParagraphStyle::GetAlignment(std::uint16_t* out) const {
    if (IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    *out = ConstDef()->GetAlignment();
    return 0;
}

VKSTATUS VkParagraphStyle::GetPABRecord(VkCDPabDef* record, VkCDPabExtension* extension) const {
    if (IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    ConstDef()->GetPABRecord(record, extension);
    return 0;
}

VKSTATUS VkParagraphStyle::GetLeftMargin(double* out) const {
    if (IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    *out = ConstDef()->GetLeftMargin();
    return 0;
}

bool VkParagraphStyle::IsLeftMarginPercent() const { return ConstDef()->IsLeftMarginPercent(); }

VKSTATUS VkParagraphStyle::GetTabs(VkTabs* out) const {
    if (IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    *out = VkTabs(GetParagraphStyleBody()->Definition.GetOpenBody());
    return 0;
}

bool VkParagraphStyle::GetHideFromWebBrowsers() const { return ConstDef()->GetHideFromWebBrowsers(); }

bool VkParagraphStyle::GetHideFromTamsel46() const { return ConstDef()->GetHideFromTamsel46(); }

bool VkParagraphStyle::IsNamedStyle() const {
    if (IsNull()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetParagraphStyleBody()->IsNamedStyle();
}

bool VkParagraphStyle::MatchesPAB(const VkPABDefinition& definition, const VkPABHide& hide) const {
    if (IsNull()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetParagraphStyleBody()->MatchesPAB(definition, hide);
}

VKSTATUS VkParagraphStyle::SetAlignment(std::uint16_t value) { return Def()->SetAlignment(value); }
VKSTATUS VkParagraphStyle::SetPABRecord(const VkCDPabDef& record, const VkCDPabExtension* extension) {
    return Def()->SetPABRecord(record, extension);
}
VKSTATUS VkParagraphStyle::SetFlags(std::uint16_t value) { return Def()->SetFlags(value); }
VKSTATUS VkParagraphStyle::SetFlags2(std::uint16_t value) { return Def()->SetFlags2(value); }
VKSTATUS VkParagraphStyle::SetFirstLineLeftMargin(double value) { return Def()->SetFirstLineLeftMargin(value); }
// This switch is a bit of the second flag word and goes through SetFlag2. The other hide switches
// below are bits of the first word, so the same mask means something else there.
VKSTATUS VkParagraphStyle::SetHideFromWebBrowsers(bool on) { return Def()->SetFlag2(0x0001, on); }
VKSTATUS VkParagraphStyle::SetHideFromTamsel46(bool on) { return Def()->SetFlag(0x8000, on); }
VKSTATUS VkParagraphStyle::SetHideFromCopy(bool on) { return Def()->SetFlag(0x0200, on); }
VKSTATUS VkParagraphStyle::SetHideFromEdit(bool on) { return Def()->SetFlag(0x0020, on); }
VKSTATUS VkParagraphStyle::SetHideFromPreviewEdit(bool on) { return Def()->SetFlag(0x4000, on); }
VKSTATUS VkParagraphStyle::SetHideFromRead(bool on) { return Def()->SetFlag(0x0010, on); }
VKSTATUS VkParagraphStyle::SetHideFromPreview(bool on) { return Def()->SetFlag(0x2000, on); }
VKSTATUS VkParagraphStyle::SetHideFromPrint(bool on) { return Def()->SetFlag(0x0040, on); }
VKSTATUS VkParagraphStyle::SetKeepTogether(bool on) { return Def()->SetFlag(0x0004, on); }
VKSTATUS VkParagraphStyle::SetKeepWithNext(bool on) { return Def()->SetFlag(0x0002, on); }
VKSTATUS VkParagraphStyle::SetLeftMargin(double value) { return Def()->SetLeftMargin(value); }
VKSTATUS VkParagraphStyle::SetLeftMarginPercent(std::uint32_t percent) { return Def()->SetLeftMarginPercent(percent); }
VKSTATUS VkParagraphStyle::SetLineSpacing(std::uint16_t value) { return Def()->SetLineSpacing(value); }
VKSTATUS VkParagraphStyle::SetListType(std::uint32_t code) { return Def()->SetListType(code); }
VKSTATUS VkParagraphStyle::SetNewPage(bool on) { return Def()->SetFlag(0x0001, on); }
VKSTATUS VkParagraphStyle::SetRightMargin(double value) { return Def()->SetRightMargin(value); }
VKSTATUS VkParagraphStyle::SetRightMarginPercent(std::uint32_t percent) {
    return Def()->SetRightMarginPercent(percent);
}
VKSTATUS VkParagraphStyle::SetSpaceBefore(std::uint16_t value) { return Def()->SetSpaceBefore(value); }
VKSTATUS VkParagraphStyle::SetSpaceAfter(std::uint16_t value) { return Def()->SetSpaceAfter(value); }
VKSTATUS VkParagraphStyle::SetUnits(std::uint32_t units) { return Def()->SetMeasurementUnits(units); }
VKSTATUS VkParagraphStyle::SetHideWhenFormula(const VkFormula& formula) {
    // Goes to the body, not to the definition as the setters above do, because the formula is kept
    // beside the definition and its flag has to change with it.
    return OwnBody()->SetHideWhenFormula(formula);
}

// Only notes the id in the body, where CopyFrom carries it along. The PABID in the definition,
// hide and name records stays as it is.
VKSTATUS VkParagraphStyle::SetWantedPABID(std::uint16_t id) {
    OwnBody()->WantedPABID = id;
    return 0;
}

// ---- VkNamedStyle ----------------------------------------------------------------

VkNamedStyle::VkNamedStyle(const VkParagraphStyle& other) : VkParagraphStyle() {
    requireInitialized();
    // The kind is checked before the handle is taken, since the accessors of this class need a
    // body that has a name. A null style is accepted and gives a null handle.
    if (!other.IsNull() && !other.GetParagraphStyleBody()->IsNamedStyle()) VkThrowStatus(VKERR_CONVERSION);
    AssignHandle(other);
}

VkNamedStyle& VkNamedStyle::operator=(const VkParagraphStyle& other) {
    requireInitialized();
    if (!other.IsNull() && !other.GetParagraphStyleBody()->IsNamedStyle()) VkThrowStatus(VKERR_CONVERSION);
    VkParagraphStyle::operator=(other);
    return *this;
}

VKSTATUS VkNamedStyle::CopyContents(const VkParagraphStyle& other) {
    if (other.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (IsNull()) {
        // A new named body needs a name, and a plain source has none to offer. With a body already
        // present, a plain source is fine because the present name is kept.
        if (!other.GetParagraphStyleBody()->IsNamedStyle()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        // The name is a filler that CopyFrom replaces with the source's, the source being known to
        // be named at this point.
        VkSmartPtr::operator=(new VkNamedStyleBody(VkString::FromGMBCS("a")));
    }
    return GetParagraphStyleBody()->CopyFrom(other.GetParagraphStyleBody());
}

// Shared way to the name record for the getters below. An empty handle throws here, even for those
// that return a status.
const VkPABStyleName& VkNamedStyle::Name() const {
    VkNamedStyleBody* body = GetNamedStyleBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->StyleName;
}

VKSTATUS VkNamedStyle::GetName(VkString* out) const { return Name().GetName(out); }

VKSTATUS VkNamedStyle::GetFontID(std::uint32_t* out) const { return Name().GetFontID(out); }

bool VkNamedStyle::HasFontStyle() const { return Name().HasFontStyle(); }

bool VkNamedStyle::MatchesStyle(const VkPABDefinition& definition, const VkPABStyleName& styleName) const {
    VkNamedStyleBody* body = GetNamedStyleBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->MatchesStyle(definition, styleName);
}
