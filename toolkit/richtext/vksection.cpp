// Sections: their records, title, expansion rules and access field.

#include "toolkit/design/vkfield.h"
#include "toolkit/richtext/vksection.h"

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtedit.h"
#include "toolkit/richtext/vktable.h"

using namespace vkrtedit;

namespace {

// Builds, edits, copies and writes collapsible sections of a rich text. A VkSectionBody holds its
// own hotspot record, a bracketed group of section record and title colour, an empty title run,
// its children and the closing records; Commit sets their order in the stored stream. Title, font,
// style and expansion rules all live in the section record, so their setters read it, change it,
// write it back and mark the body modified. An access field is both a child and a remembered
// member. VkSection is the handle that forwards to the body and decides whether a failure is
// thrown or returned.
constexpr std::uint16_t kTitleMarker = 13;

#pragma pack(push, 1)
// The fixed part of a field record (structure 118).
struct FieldRecord {
    std::uint16_t Signature;
    // Counts the fixed part, formula, name and description, but not the byte that pads an odd
    // record to an even size.
    std::uint16_t Length;
    std::uint16_t Flags;
    std::uint16_t DataType;
    std::uint16_t ListDelimiters;
    std::uint8_t NumberFormat[4];
    std::uint8_t TimeFormat[4];
    std::uint32_t FontID;
    std::uint16_t DefaultLength;
    std::uint16_t TranslationLength;
    std::uint16_t TabOrder;
    std::uint16_t ValidationLength;
    std::uint16_t NameLength;
    std::uint16_t DescriptionLength;
    std::uint16_t TextValuesLength;
};
#pragma pack(pop)
// The variable part is written at offset sizeof(FieldRecord), directly behind structure 118, so
// padding inside the struct would shift the formula and both texts.
static_assert(sizeof(FieldRecord) == 36);

VkRTObject bracket(bool begin) { return VkNewBracketRecord(begin, 0, 0xFFAC); }

// A string without a text pointer gives an empty std::string, so callers can use data() and size()
// without a null test of their own.
std::string bytesOf(const VkString& text) {
    return text.GetTextPtr() ? std::string(text.GetTextPtr(), text.GetByteCount()) : std::string();
}

// The access field's record: a text list field flagged as a section's access field, its
// description the name, separated by commas on input.
VKSTATUS writeFieldRecord(VkRTObjectBody* field, const std::string& name, const VkFormula& formula) {
    const std::uint32_t code = VkRTCompiledSize(formula);
    FieldRecord fixed{};
    fixed.Signature = 0xFF8A;
    fixed.Flags = 0x0080 | 0x0020;
    fixed.DataType = 0x0501;
    fixed.ListDelimiters = 0x0002;
    fixed.FontID = 0x0A000001u;
    // The casts to 16 bits come before the length test, but a value too large for them also makes
    // the total exceed 0xFFFF, and the function then returns before the truncated fields are
    // written.
    fixed.DefaultLength = std::uint16_t(code);
    fixed.NameLength = std::uint16_t(name.size());
    fixed.DescriptionLength = std::uint16_t(name.size());
    const std::uint32_t length = sizeof fixed + code + 2 * std::uint32_t(name.size());
    if (length > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    fixed.Length = std::uint16_t(length);
    std::vector<unsigned char> record(length + (length & 1u));
    std::memcpy(record.data(), &fixed, sizeof fixed);
    if (code) std::memcpy(record.data() + sizeof fixed, formula.GetCompiledFormula(), code);
    std::memcpy(record.data() + sizeof fixed + code, name.data(), name.size());
    std::memcpy(record.data() + sizeof fixed + code + name.size(), name.data(), name.size());
    field->MakePrivateCopy(std::uint32_t(record.size()));
    // The fixed part goes through WriteStructure, while the formula and texts are plain bytes and
    // go through WriteBytes behind it.
    VKSTATUS status = field->WriteStructure(118, record.data(), 0);
    if (!VkIsError(status) && record.size() > sizeof fixed)
        status =
            field->WriteBytes(std::uint32_t(record.size() - sizeof fixed), record.data() + sizeof fixed, sizeof fixed);
    return status;
}

}  // namespace

// ---- Construction ----------------------------------------------------------------

VkSectionBody::VkSectionBody(std::uint16_t signature) : VkRTContainerBody(signature) {
    SetType(VKRTTYPE_SECTION);
    TitleText = VkStylizedText(VkString(""));
    VKSTATUS status = 0;
    {
        // The inner block limits the quiet mode to the call, so a failure arrives as a status and
        // is thrown once, after the scope has ended.
        VkThrowModeScope quiet(false);
        status = AddLeadingParagraph();
    }
    if (VkIsError(status)) VkThrowStatus(status);
}

// For stored sections: only the own record is given here, and the remaining parts arrive through
// the Attach methods.
VkSectionBody::VkSectionBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size)
    : VkRTContainerBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_SECTION);
}

VkSectionBody::VkSectionBody(const VkString& title, bool access) : VkRTContainerBody(std::uint16_t(0xFFAD)) {
    SetType(VKRTTYPE_SECTION);
    const std::string text = bytesOf(title);
    BuildNew(text.data(), std::uint32_t(text.size()), false, access);
    if (access) {
        VKSTATUS status = 0;
        {
            VkThrowModeScope quiet(false);
            // Has to follow BuildNew, because SetAccessField reads the section record's flags. The
            // title doubles as the field's name, and the null formula leaves the field without a
            // default.
            status = SetAccessField(VkFormula(), title);
        }
        if (VkIsError(status)) VkThrowStatus(status);
    }
}

VkSectionBody::VkSectionBody(const VkFormula& title) : VkRTContainerBody(std::uint16_t(0xFFAD)) {
    SetType(VKRTTYPE_SECTION);
    // Tested before BuildNew, which takes the formula's compiled bytes and size without a test of
    // its own.
    if (title.IsNull()) VkThrowStatus(VKERR_INVALID_PARAMETER);
    BuildNew(title.GetCompiledFormula(), title.GetCompiledSize(), true, false);
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = AddLeadingParagraph();
    }
    if (VkIsError(status)) VkThrowStatus(status);
}

// Creates every record of a new section except the children. The steps depend on each other:
// WriteTitle fails while SectionRecord is null, so the record object is made first, still empty,
// and WriteTitle gives it its content. Throws on the first failure.
void VkSectionBody::BuildNew(const void* title, std::uint32_t titleBytes, bool formula, bool access) {
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = CreateBeginRecord(0xFFAD);
        if (!VkIsError(status)) status = CreateEndRecord(0xAE);
        // Kind 13 marks a section with an access field, 12 one without; SetAccessField and
        // CopyFrom switch between the two.
        if (!VkIsError(status)) status = WriteOwnRecord(access ? 13 : 12);
        if (!VkIsError(status)) {
            BracketBegin = bracket(true);
            BracketEnd = bracket(false);
            auto* record = new VkRTObjectBody(std::uint16_t(0xFFAC));
            record->SetType(VKRTTYPE_SECTION_RECORD);
            SectionRecord = VkRTObject(record);
            status = WriteTitle(title, titleBytes, formula);
        }
        if (!VkIsError(status)) {
            ZCOLOR_VALUE teal{0x0001, 0, 128, 128, 0};
            TitleColor = VkNewColorRecord(0xD2, VKRTTYPE_COLOR_RECORD, teal, nullptr);
            TitleText = VkStylizedText(VkString(""));
            HotspotEnd = VkHotspotEnd(std::uint16_t(0xAE));
        }
    }
    if (VkIsError(status)) VkThrowStatus(status);
}

// Adds a paragraph break and then a reference to paragraph style 1, in that order, as the last
// children.
VKSTATUS VkSectionBody::AddLeadingParagraph() {
    VKSTATUS status = AddChild(NewParagraphBreak());
    return VkIsError(status) ? status : AddChild(VkPABReference(std::uint16_t(1)));
}

// The qualified call states that this class's Close runs, since a destructor does not dispatch to
// a derived override. After an explicit Close it does nothing more.
VkSectionBody::~VkSectionBody() { VkSectionBody::Close(); }

// Releases the section's own members before the container closes. A repeated call returns the
// warning VKWARN_NOT_OPEN and touches nothing.
VKSTATUS VkSectionBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    for (VkRTObject* member : {&BracketBegin, &SectionRecord, &TitleColor, &BracketEnd, &AccessField})
        member->SetBody(nullptr);
    HotspotEnd.SetBody(nullptr);
    TitleText.SetBody(nullptr);
    return VkRTContainerBody::Close();
}

// Rewrites the whole hotspot record from offset 0 with fixed flags, so only the kind differs
// between calls.
VKSTATUS VkSectionBody::WriteOwnRecord(std::uint16_t kind) {
    VkHotspotRecord record{0xFFAD, std::uint16_t(zphOdsLength(230)), kind, 0x10000009u, 0};
    VKSTATUS status = WriteStructure(230, &record, 0);
    return VkIsError(status) ? status : SetModified(true);
}

// Replaces the title and keeps the rest of the section record. The layout is structure 308, the
// marker word, then the title: text gets a terminating zero, a formula does not. With a head of h
// bytes, a 5-byte text gives Length h + 6 and a 5-byte formula h + 5. Fails without a section
// record or when the length exceeds 0xFFFF.
VKSTATUS VkSectionBody::WriteTitle(const void* title, std::uint32_t bytes, bool formula) {
    if (SectionRecord.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VkCDSectionRecord fixed{0xFFAC, 0, VKSECTION_NEW | 0x10000000u, 0x0A000001u};
    VkRTObjectBody* record = SectionRecord.GetRTObjectBody();
    // A record just created is still too small to read, so the defaults above stay; an existing
    // one supplies its flags and font, which then survive the title change.
    if (record->CurrentBlock().GetSize() >= zphOdsLength(308)) {
        VKSTATUS status = record->ReadStructure(308, &fixed, 0);
        if (VkIsError(status)) return status;
    }
    const std::uint32_t head = zphOdsLength(308) + zphOdsLength(0);
    const std::uint32_t length = head + bytes + (formula ? 0 : 1);
    if (length > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    fixed.Length = std::uint16_t(length);
    fixed.Flags = formula ? (fixed.Flags | VKSECTION_TITLE_FORMULA) : (fixed.Flags & ~VKSECTION_TITLE_FORMULA);
    // Zero-filled and one byte longer for text, which provides the terminator without a separate
    // write.
    std::vector<unsigned char> rest(bytes + (formula ? 0 : 1), 0);
    if (bytes) std::memcpy(rest.data(), title, bytes);
    // Sized to an even number of bytes, while fixed.Length keeps the unpadded count.
    record->MakePrivateCopy(length + (length & 1u));
    const std::uint16_t marker = kTitleMarker;
    VKSTATUS status = record->WriteStructure(308, &fixed, 0);
    if (!VkIsError(status)) status = record->WriteStructure(0, &marker, zphOdsLength(308));
    if (!VkIsError(status) && !rest.empty()) status = record->WriteBytes(std::uint32_t(rest.size()), rest.data(), head);
    return VkIsError(status) ? status : SetModified(true);
}

VKSTATUS VkSectionBody::ReadSectionRecord(VkCDSectionRecord* out) {
    if (SectionRecord.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return SectionRecord.GetRTObjectBody()->ReadStructure(308, out, 0);
}

// ---- Reader attach ---------------------------------------------------------------

namespace {
// Refuses a null record, so attaching cannot clear a member. The record's type is not tested here.
VKSTATUS attach(VkRTObject& member, const VkRTObject& record) {
    if (record.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    member = record;
    return 0;
}
}  // namespace

VKSTATUS VkSectionBody::AttachBracketBegin(const VkRTObject& record) { return attach(BracketBegin, record); }
VKSTATUS VkSectionBody::AttachSectionRecord(const VkRTObject& record) { return attach(SectionRecord, record); }
VKSTATUS VkSectionBody::AttachBracketEnd(const VkRTObject& record) { return attach(BracketEnd, record); }
VKSTATUS VkSectionBody::AttachTitleColor(const VkRTObject& record) { return attach(TitleColor, record); }
// Commit writes the access field only as one of the children, so the field attached here must also
// be a child to be stored.
VKSTATUS VkSectionBody::AttachAccessField(const VkRTObject& field) { return attach(AccessField, field); }

VKSTATUS VkSectionBody::AttachHotspotEnd(const VkRTObject& record) {
    if (record.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    HotspotEnd = record;
    return 0;
}

// Tells whether a part may still be taken: neither it nor a later part may be held, no more than
// the given number of children may exist, and the end must not have been attached. For a part of
// value 2, the begin bracket and section record may be present, but not the title colour, end
// bracket or title run. The order of held[] must match the values of Part.
bool VkSectionBody::TakesPart(Part part, std::uint32_t children) const {
    const bool held[] = {!BracketBegin.IsNull(), !SectionRecord.IsNull(), !TitleColor.IsNull(), !BracketEnd.IsNull(),
                         !TitleText.IsNull()};
    for (int i = part; i <= kTitleTextPart; ++i)
        if (held[i]) return false;
    return ChildCount <= children && HotspotEnd.IsNull();
}

VKSTATUS VkSectionBody::AttachTitleText(const VkRTObject& run) {
    if (run.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    TitleText = VkStylizedText(run);
    return 0;
}

// ---- Title -----------------------------------------------------------------------

VKSTATUS VkSectionBody::GetTitle(VkString* out) {
    VkCDSectionRecord fixed{};
    VKSTATUS status = ReadSectionRecord(&fixed);
    if (VkIsError(status)) return status;
    *out = VkString::FromGMBCS("");
    const std::uint32_t head = zphOdsLength(308) + zphOdsLength(0);
    VkRTObjectBody* record = SectionRecord.GetRTObjectBody();
    // The smaller of stored length and actual block size bounds the read, so a Length larger than
    // the block does not lead past its end.
    const std::uint32_t available = std::min<std::uint32_t>(fixed.Length, record->CurrentBlock().GetSize());
    if ((fixed.Flags & VKSECTION_TITLE_FORMULA) || available <= head) return 0;
    std::string text(available - head, '\0');
    status = record->ReadBytes(std::uint32_t(text.size()), text.data(), head);
    if (VkIsError(status)) return status;
    // Cuts at the first zero byte, dropping the terminator and anything behind it.
    text.resize(std::strlen(text.c_str()));
    *out = VkString::FromGMBCS(text.c_str());
    return 0;
}

// A string without text becomes an empty title here; the handle's SetTitle rejects a null string
// before it gets this far.
VKSTATUS VkSectionBody::SetTitle(const VkString& title) {
    const std::string text = bytesOf(title);
    return WriteTitle(text.data(), std::uint32_t(text.size()), false);
}

VKSTATUS VkSectionBody::SetTitleFormula(const VkFormula& formula) {
    if (formula.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    return WriteTitle(formula.GetCompiledFormula(), formula.GetCompiledSize(), true);
}

VKSTATUS VkSectionBody::SetTitleFont(std::uint32_t fontID) {
    VkCDSectionRecord fixed{};
    VKSTATUS status = ReadSectionRecord(&fixed);
    if (VkIsError(status)) return status;
    fixed.TitleFont = fontID;
    status = SectionRecord.GetRTObjectBody()->WriteStructure(308, &fixed, 0);
    return VkIsError(status) ? status : SetModified(true);
}

// Keeps the style in bits 28 to 30 of the flags: style 3 becomes 0x30000000, and bit 31 and the
// lower bits stay. The three bits could hold 7, but values above 5 are refused.
VKSTATUS VkSectionBody::SetTitleStyle(std::uint32_t style) {
    if (style > 5) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkCDSectionRecord fixed{};
    VKSTATUS status = ReadSectionRecord(&fixed);
    if (VkIsError(status)) return status;
    fixed.Flags = (fixed.Flags & ~0x70000000u) | (style << 28);
    status = SectionRecord.GetRTObjectBody()->WriteStructure(308, &fixed, 0);
    return VkIsError(status) ? status : SetModified(true);
}

// Replaces the colour record instead of editing it, and does not need a section record.
VKSTATUS VkSectionBody::SetTitleColor(const VkColor& color) {
    ZCOLOR_VALUE value = color.GetColorValue();
    value.flags = (value.flags & ~VKCOLOR_GRADIENT_FOLLOWS) | 0x0001;
    TitleColor = VkNewColorRecord(0xD2, VKRTTYPE_COLOR_RECORD, value, nullptr);
    // Commit writes the colour between the two brackets, so a section read without them gets both
    // here.
    if (BracketBegin.IsNull()) BracketBegin = bracket(true);
    if (BracketEnd.IsNull()) BracketEnd = bracket(false);
    return SetModified(true);
}

VKSTATUS VkSectionBody::SetFlag(std::uint32_t bit, bool on) {
    VkCDSectionRecord fixed{};
    VKSTATUS status = ReadSectionRecord(&fixed);
    if (VkIsError(status)) return status;
    const std::uint32_t flags = on ? (fixed.Flags | bit) : (fixed.Flags & ~bit);
    // An unchanged flag returns early, so the section is not marked modified for nothing.
    if (flags == fixed.Flags) return 0;
    fixed.Flags = flags;
    status = SectionRecord.GetRTObjectBody()->WriteStructure(308, &fixed, 0);
    return VkIsError(status) ? status : SetModified(true);
}

// Each context has one expand bit and one collapse bit four places higher, with a separate set for
// editors 12 bits further up. For a context of value 1 the bits are 0x20 and 0x200, for editors
// 0x20000 and 0x200000. Mode 1 sets expand, 2 sets collapse, 0 leaves both clear.
VKSTATUS VkSectionBody::SetExpansion(VkSectionContext context, std::uint32_t mode, bool forEditors) {
    if (mode > 2 || context > VKSECTION_PRINT) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const std::uint32_t expand = (forEditors ? 0x10000u : 0x10u) << context;
    const std::uint32_t collapse = expand << 4;
    VkCDSectionRecord fixed{};
    VKSTATUS status = ReadSectionRecord(&fixed);
    if (VkIsError(status)) return status;
    // Clearing both bits first keeps expand and collapse from being set together when the mode
    // changes.
    fixed.Flags &= ~(expand | collapse);
    if (mode == 1) fixed.Flags |= expand;
    else if (mode == 2) fixed.Flags |= collapse;
    status = SectionRecord.GetRTObjectBody()->WriteStructure(308, &fixed, 0);
    return VkIsError(status) ? status : SetModified(true);
}

// ---- Access field ----------------------------------------------------------------

VKSTATUS VkSectionBody::RegisterAccessField(const VkRTObject&) {
    VkRichText rt;
    VKSTATUS status = GetRichText(&rt);
    if (status == VKWARN_NO_MATCH) return 0;
    if (VkIsError(status)) return status;
    if (rt.IsNull() || !rt.HasNote()) return 0;
    const VkNote note = rt.GetNote();
    if (note.IsNull()) return 0;
    const std::uint32_t designType = note.GetNoteType() >> 16;
    // Forms and subforms take the field into their field lists once they keep them.
    if (designType == 1 || designType == 2) return 0;
    return VkRaiseStatus(VKERR_WRONG_SITUATION);
}

// With a field already present, only its formula changes: the record is rewritten under the
// field's existing name and the name argument is not used. Otherwise a new field is created and
// made the first child. A section whose title is a formula cannot take a new field.
VKSTATUS VkSectionBody::SetAccessField(const VkFormula& formula, const VkString& name) {
    if (!AccessField.IsNull()) {
        auto* field = dynamic_cast<VkFormFieldBody*>(AccessField.GetRTObjectBody());
        if (!field) return VkRaiseStatus(VKERR_INAPPROPRIATE);
        VKSTATUS status = writeFieldRecord(field, bytesOf(field->GetFieldName()), formula);
        return VkIsError(status) ? VkRaiseStatus(status) : SetModified(true);
    }
    VkCDSectionRecord fixed{};
    VKSTATUS status = ReadSectionRecord(&fixed);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (fixed.Flags & VKSECTION_TITLE_FORMULA) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    status = WriteOwnRecord(13);
    auto* field = new VkFormFieldBody(VKRTTYPE_FORM_FIELD_48);
    field->ClearCompanionRecords();
    VkRTElement handle{VkRTObject(field)};
    if (!VkIsError(status)) status = RegisterAccessField(handle);
    if (!VkIsError(status)) status = writeFieldRecord(field, bytesOf(name), formula);
    // The run goes in first and the field is then put ahead of it, giving field, run, older
    // children. CopyFrom relies on the field being the first child.
    if (!VkIsError(status)) status = SetFirstChild(NewEmptyRun());
    if (!VkIsError(status)) status = SetFirstChild(handle);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Set only after every step has succeeded, because a non-null AccessField sends later calls
    // down the branch that rewrites an existing field.
    AccessField = handle;
    return SetModified(true);
}

VKSTATUS VkSectionBody::SetAccessFieldKind(std::uint32_t kind) {
    if (AccessField.IsNull()) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    auto* field = dynamic_cast<VkFormFieldBody*>(AccessField.GetRTObjectBody());
    if (!field) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    const VKSTATUS status = field->SetFieldKind(kind);
    return VkIsError(status) ? VkRaiseStatus(status) : SetModified(true);
}

// ---- Surroundings, size, commit, copy --------------------------------------------

VKSTATUS VkSectionBody::EnsureTextAroundParagraphStyle(bool before, bool after, VkRTCursor* cursor) {
    VkRTObject self(this);
    VKSTATUS status = 0;
    if (before) {
        VkRTObject previous = PreviousOf(self);
        // One paragraph style object may stand between the break and the section; it is skipped so
        // that the break is still recognised.
        if (IsOf(previous, VKRTTYPE_PAB)) previous = PreviousOf(previous);
        if (IsOf(previous, VKRTTYPE_NEW_PARAGRAPH)) {
            VkPABDefinition definition;
            // A break is already there, so a new paragraph style is added behind it. Each
            // InsertBefore lands directly before the section, giving break, definition, reference,
            // run, section. The reference uses the same id as the definition ahead of it.
            const std::uint16_t id = AllocatePABID();
            status = definition.Reset();
            if (!VkIsError(status)) status = definition.SetPABID(id);
            if (!VkIsError(status)) status = InsertBefore(definition);
            if (!VkIsError(status)) status = InsertBefore(VkPABReference(id));
            if (!VkIsError(status)) status = InsertBefore(NewEmptyRun());
        } else {
            VkRTObject breakRecord = NewParagraphBreak();
            status = InsertBefore(breakRecord);
            VkRTObject prior = PreviousOf(breakRecord);
            // A break is neither an element nor text, and if the same holds for what precedes it,
            // an empty run goes in front: run, break, section.
            if (!VkIsError(status) && !IsOf(prior, VKRTTYPE_ELEMENT) && !IsOf(prior, VKRTTYPE_STYLIZED_TEXT))
                status = breakRecord.GetRTObjectBody()->InsertBefore(NewEmptyRun());
        }
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    if (after) {
        VkRTObject next = NextOf(self);
        if (!IsOf(next, VKRTTYPE_STYLIZED_TEXT)) {
            VkRTObject run = NewEmptyRun();
            status = InsertAfter(run);
            // The cursor, which may be null, is moved only in this branch, to the end of the new
            // run.
            if (!VkIsError(status) && cursor) status = VkRTContainer(run).GetEndCursor(cursor);
        } else {
            // Each InsertAfter lands directly behind the section, so the pieces are inserted in
            // reverse. The result is section, run, break, style reference, then the text that was
            // there.
            status = InsertAfter(VkPABReference(std::uint16_t(1)));
            if (!VkIsError(status)) status = InsertAfter(NewParagraphBreak());
            if (!VkIsError(status)) status = InsertAfter(NewEmptyRun());
        }
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return 0;
}

// The access field is not added separately, because it is a child and not a record of its own in
// Commit.
std::uint32_t VkSectionBody::GetSize() {
    return VkRTContainerBody::GetSize() + VkRTSizeIfSet(TitleText) + VkRTSizeIfSet(BracketBegin) +
           VkRTSizeIfSet(SectionRecord) + VkRTSizeIfSet(TitleColor) + VkRTSizeIfSet(BracketEnd) +
           VkRTSizeIfSet(HotspotEnd);
}

// Writes the records in stream order, each starting at the offset where the previous one ended.
// After the first failure the remaining steps are skipped, and *nextOffset may already have moved.
VKSTATUS VkSectionBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    if (!nextOffset) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *nextOffset = offset;
    VKSTATUS status = VkRTCommitIfSet(BeginRecord, sink, nextOffset);
    // Calls VkRTObjectBody::Commit and not the container's, because the title records must come
    // between the section's own record and its children, which are written further down.
    if (!VkIsError(status)) status = VkRTObjectBody::Commit(*nextOffset, sink, nextOffset);
    const VkRTObject* records[] = {&BracketBegin, &SectionRecord, &TitleColor, &BracketEnd, &TitleText};
    for (const VkRTObject* record : records)
        if (!VkIsError(status)) status = VkRTCommitIfSet(*record, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitChildren(this, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(HotspotEnd, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(EndRecord, sink, nextOffset);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// Copies the member records first and then lets the container copy the rest. A nonzero status from
// the source check, even a warning, ends the copy at once.
VKSTATUS VkSectionBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    VKSTATUS status = VkRTCheckCopySource(this, other, VKRTTYPE_SECTION);
    if (status) return status;
    auto* source = dynamic_cast<VkSectionBody*>(other);
    if (!source) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    VkRTObject* mine[] = {&BracketBegin, &SectionRecord, &TitleColor, &BracketEnd};
    const VkRTObject* theirs[] = {&source->BracketBegin, &source->SectionRecord, &source->TitleColor,
                                  &source->BracketEnd};
    for (int i = 0; i < 4 && !VkIsError(status); ++i) status = VkCopyMemberRecord(*theirs[i], mine[i]);
    // The title run and end record have handle types of their own, so they are copied into plain
    // objects and assigned only when both copies have succeeded.
    VkRTObject run, end;
    if (!VkIsError(status)) status = VkCopyMemberRecord(source->TitleText, &run);
    if (!VkIsError(status)) status = VkCopyMemberRecord(source->HotspotEnd, &end);
    if (VkIsError(status)) return VkRaiseStatus(status);
    TitleText = VkStylizedText(run);
    HotspotEnd = end;
    AccessField.SetBody(nullptr);
    status = VkRTContainerBody::CopyFrom(other, mode);
    if (VkIsError(status) || source->AccessField.IsNull()) return status;
    // The copy goes without the access field: the field child is dropped with the kind.
    VkRTObject first;
    if (GetFirstChild(&first) == 0 && first.IsType(VKRTTYPE_FORM_FIELD)) {
        // This second handle refers to the field while it is being taken out of the tree.
        VkRTObject field = first;
        status = field.GetRTObjectBody()->RemoveFromParent();
    }
    // Rewrites the kind as 12, since kind 13 would announce an access field that the copy does not
    // have.
    if (!VkIsError(status)) status = WriteOwnRecord(12);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// ---- The handle ------------------------------------------------------------------

#define VKSECTION_BODY(onMissing)           \
    VkSectionBody* body = GetSectionBody(); \
    if (!body) onMissing(VKERR_NOT_INITIALIZED_OBJECT)
// Passed to VKSECTION_BODY as onMissing, it makes the calling method return the error; passing
// VkThrowStatus makes it throw instead.
#define VKSECTION_REPORT(status) return VkRaiseStatus(status)

namespace {
// Throws errors and passes warnings and success through. Callers use it while their quiet scope is
// still open, so it calls VkThrowStatus directly.
VKSTATUS thrown(VKSTATUS status) {
    if (VkIsError(status)) VkThrowStatus(status);
    return status;
}
}  // namespace

VKSTATUS VkSection::GetTitle(VkString* out) const {
    VKSECTION_BODY(VkThrowStatus);
    if (!out) VkThrowStatus(VKERR_NULL_POINTER);
    VkThrowModeScope quiet(false);
    return thrown(body->GetTitle(out));
}

// A null title is an error here, while an empty one is passed on and clears the title.
VKSTATUS VkSection::SetTitle(const VkString& title) {
    VKSECTION_BODY(VKSECTION_REPORT);
    if (title.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    return VkRaiseStatus(body->SetTitle(title));
}

VKSTATUS VkSection::SetTitleFormula(const VkFormula& formula) {
    VKSECTION_BODY(VKSECTION_REPORT);
    return VkRaiseStatus(body->SetTitleFormula(formula));
}

VKSTATUS VkSection::SetTitleFont(const VkFontStyle& style) {
    VKSECTION_BODY(VKSECTION_REPORT);
    if (style.IsNull()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    return VkRaiseStatus(body->SetTitleFont(style.GetFontID()));
}

// A handle without a body returns the error, but a failure in the body, such as style 6, is
// thrown.
VKSTATUS VkSection::SetTitleStyle(std::uint32_t style) {
    VKSECTION_BODY(VKSECTION_REPORT);
    VkThrowModeScope quiet(false);
    return thrown(body->SetTitleStyle(style));
}

VKSTATUS VkSection::SetTitleColor(const VkColor& color) {
    VKSECTION_BODY(VKSECTION_REPORT);
    return VkRaiseStatus(body->SetTitleColor(color));
}

// Shared by the three switches below; both a missing body and a failed write are thrown.
VKSTATUS VkSection::Flag(std::uint32_t bit, bool on) {
    VKSECTION_BODY(VkThrowStatus);
    VkThrowModeScope quiet(false);
    return thrown(body->SetFlag(bit, on));
}

VKSTATUS VkSection::SetHideTitleWhenExpanded(bool on) { return Flag(VKSECTION_HIDE_TITLE, on); }
VKSTATUS VkSection::SetExpanded(bool on) { return Flag(VKSECTION_EXPANDED, on); }
VKSTATUS VkSection::SetShowAsText(bool on) { return Flag(VKSECTION_SHOW_AS_TEXT, on); }

VKSTATUS VkSection::SetReadExpansion(std::uint32_t mode, bool forEditors) {
    VKSECTION_BODY(VKSECTION_REPORT);
    return VkRaiseStatus(body->SetExpansion(VKSECTION_READ, mode, forEditors));
}
VKSTATUS VkSection::SetPreviewExpansion(std::uint32_t mode, bool forEditors) {
    VKSECTION_BODY(VKSECTION_REPORT);
    return VkRaiseStatus(body->SetExpansion(VKSECTION_PREVIEW, mode, forEditors));
}
VKSTATUS VkSection::SetEditExpansion(std::uint32_t mode, bool forEditors) {
    VKSECTION_BODY(VKSECTION_REPORT);
    return VkRaiseStatus(body->SetExpansion(VKSECTION_EDIT, mode, forEditors));
}
VKSTATUS VkSection::SetPrintExpansion(std::uint32_t mode, bool forEditors) {
    VKSECTION_BODY(VKSECTION_REPORT);
    return VkRaiseStatus(body->SetExpansion(VKSECTION_PRINT, mode, forEditors));
}

// Returns the body's status as it is, because the body has already raised its own errors.
VKSTATUS VkSection::SetAccessField(const VkFormula& formula, const VkString& name) {
    VKSECTION_BODY(VKSECTION_REPORT);
    return body->SetAccessField(formula, name);
}

VKSTATUS VkSection::SetAccessFieldKind(std::uint32_t kind) {
    VKSECTION_BODY(VKSECTION_REPORT);
    return body->SetAccessFieldKind(kind);
}
