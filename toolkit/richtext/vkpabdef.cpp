// Paragraph definitions and tab stops.

#include "toolkit/richtext/vkpabdef.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolkit/cppapi/session.h"
#include "toolkit/richtext/vkrtcomp.h"

namespace {

// Builds, reads, edits and writes paragraph definitions: margins, spacing, tab stops and list
// flags. VkPABDefinition and VkTabs are handles that forward to a VkPABDefinitionBody, whose Def
// and Ext hold the working values. Setters check their input, change these values and mark the
// body modified; Commit and AppendRecord bring them into line through WrittenRecord and then write
// them. A margin exists as twips and as a percentage, and bits in Flags2 say which form counts and
// whether the margin is at its default. The first line follows the left margin until it is set by
// itself.
constexpr const char* kSource = "vkpabdef";
constexpr std::uint16_t kStructure = 70;  // structure 110
// The extension is six words of two bytes behind the 70-byte record, 82 bytes in all. Both lengths
// are accepted on reading.
constexpr std::uint16_t kWithExtension = kStructure + 12;
// 100 per cent makes 12240 twips, well within a word.
constexpr double kTwipsPerPercent = 122.4;

// Rounds half up, so 122.4 gives 122 and 12.5 gives 13. The value must not be negative or round
// above 65535, since the cast does not check it.
std::uint16_t roundToWord(double v) { return std::uint16_t(v + 0.5); }

std::uint32_t even(std::uint32_t n) { return n + (n & 1u); }

struct ListBits {
    std::uint16_t flags, flags2;
};
// Indexed by the code given to SetListType. That method clears 0x1400 in Flags and 0x3802 in
// Flags2 before it sets a pair, so a new entry must stay within these masks or its bits would
// survive a change of type.
constexpr ListBits kListTypes[] = {
    {0, 0},           {0x0400, 0},      {0x1000, 0},      {0x0400, 0x2000}, {0x0400, 0x0002}, {0x0400, 0x0800},
    {0x0400, 0x1000}, {0x1000, 0x1802}, {0x1000, 0x1800}, {0x1000, 0x1002}, {0x1000, 0x0802},
};

}  // namespace

// ---- VkPABDefinition -------------------------------------------------------------

VkPABDefinition::VkPABDefinition(VkPABDefinitionBody* body) : VkRTObject() { SetBody(body); }

VkPABDefinition::VkPABDefinition(const VkCDPabDef& record, const VkCDPabExtension* extension, std::uint32_t units) {
    // Checked before the body is created, so nothing is allocated when the toolkit is not running.
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    SetBody(new VkPABDefinitionBody(record, extension, units));
}

// Two null handles are equal, and a null one differs from any definition. Handles that share a
// body are equal without a comparison of the contents.
bool VkPABDefinition::operator==(const VkRTObject& other) const {
    if (IsNull() && other.IsNull()) return true;
    if (other.IsNull() || IsNull() || !other.IsType(VKRTTYPE_PAB_DEFINITION)) return false;
    if (other.GetRTObjectBody() == GetRTObjectBody()) return true;
    auto* mine = GetPABDefinitionBody();
    auto* theirs = dynamic_cast<VkPABDefinitionBody*>(other.GetRTObjectBody());
    return mine && theirs && mine->Equals(*theirs);
}

// A null body passes, so a handle can be emptied.
void VkPABDefinition::ValidateRTType(const VkRTObjectBody* body) const {
    if (body && !body->IsType(VKRTTYPE_PAB_DEFINITION)) VkThrowStatus(VKERR_CONVERSION);
}

void VkPABDefinition::ValidateRTType(const VkRTObject& object) const {
    if (!object.IsNull() && !object.IsType(VKRTTYPE_PAB_DEFINITION)) VkThrowStatus(VKERR_CONVERSION);
}

VkPABDefinitionBody* VkPABDefinition::GetPABDefinitionBody() const {
    return dynamic_cast<VkPABDefinitionBody*>(GetRTObjectBody());
}

// For calls that may start from a null handle: a default definition is created on first use.
// GetOpenBody throws in that case instead.
VkPABDefinitionBody* VkPABDefinition::GetOrCreateBody() {
    if (IsNull()) SetBody(new VkPABDefinitionBody(std::uint16_t(0xFF82)));
    VkPABDefinitionBody* body = GetPABDefinitionBody();
    if (!body) VkThrowStatus(VKERR_CONVERSION);
    if (body->IsClosed()) VkThrowStatus(VKERR_CLOSED);
    return body;
}

VkPABDefinitionBody* VkPABDefinition::GetOpenBody() const {
    VkPABDefinitionBody* body = GetPABDefinitionBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (body->IsClosed()) VkThrowStatus(VKERR_CLOSED);
    return body;
}

VKSTATUS VkPABDefinition::SetPABID(std::uint16_t id) {
    VkPABDefinitionBody* body = GetPABDefinitionBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->SetPABID(id);
}

VKSTATUS VkPABDefinition::Reset() {
    // A new body already carries the defaults, so there is nothing more to reset.
    if (IsNull()) {
        GetOrCreateBody();
        return 0;
    }
    VkPABDefinitionBody* body = GetOrCreateBody();
    body->SetDefaults(false);  // keeps the paragraph id
    return body->SetModified(true);
}

// ---- VkPABDefinitionBody ---------------------------------------------------------

std::uint32_t VkPABDefinitionBody::ResolveUnits(std::uint32_t units) {
    // Unit 3 means the user's preference and is settled here as 1 or 0; other values pass
    // unchanged.
    if (units != 3) return units;
    return (zphGetEnvInt("Preferences") & 0x4000) ? 1u : 0u;
}

VkPABDefinitionBody::VkPABDefinitionBody(std::uint16_t signature) : VkRTObjectBody(signature) {
    SetType(VKRTTYPE_PAB_DEFINITION);
    SetDefaults(true);
    Flags |= kModified;
}

VkPABDefinitionBody::VkPABDefinitionBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset,
                                         std::uint32_t size)
    : VkRTObjectBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_PAB_DEFINITION);
    MarginUnits = TabUnits = ResolveUnits(3);
    ReadStored();
}

VkPABDefinitionBody::VkPABDefinitionBody(std::uint16_t pabid, std::uint32_t units, std::uint16_t flags)
    : VkRTObjectBody(std::uint16_t(0xFF82)) {
    SetType(VKRTTYPE_PAB_DEFINITION);
    // Must come first: it replaces Def and both units, and would wipe the id, flags and units set
    // below.
    SetDefaults(false);
    Def.PABID = pabid;
    MarginUnits = TabUnits = ResolveUnits(units);
    Def.Flags = flags;
    Flags |= kModified;
}

VkPABDefinitionBody::VkPABDefinitionBody(const VkCDPabDef& record, const VkCDPabExtension* extension,
                                         std::uint32_t units)
    : VkRTObjectBody(std::uint16_t(0xFF82)) {
    SetType(VKRTTYPE_PAB_DEFINITION);
    MarginUnits = TabUnits = ResolveUnits(units);
    Def = record;
    if (extension) Ext = *extension;
    // Marks the first-line margin as given by the record, so that DeriveFirstLine does not
    // overwrite it when the left margin changes.
    State |= 0x01;
    if (Def.Flags & 0x0080) State |= 0x04;
    Flags |= kModified;
}

void VkPABDefinitionBody::ReadStored() {
    std::uint16_t signature = 0;
    std::uint32_t length = 0;
    signature = GetCDSignature(&length);
    const std::uint32_t blockSize = CurrentBlock().GetSize();
    // The length must be exactly 70 or 82 and must lie inside the block, so the reads below stay
    // within the stored record.
    if (signature != 0xFF82 || (length != kStructure && length != kWithExtension) || length > blockSize)
        VkThrowStatus(VKERR_CORRUPT);
    VKSTATUS status = 0;
    {
        // Throwing is switched off for this scope so that a failed read comes back as a status and
        // is reported as VKERR_CORRUPT below.
        VkThrowModeScope quiet(false);
        status = ReadStructure(110, &Def, 0);
        if (!status && length == kWithExtension) status = ReadStructure(ZODS_WORD, Ext.Words, kStructure, 6);
    }
    if (status) VkThrowStatus(VKERR_CORRUPT);
    if (length == kStructure) Ext = VkCDPabExtension();
    NormalizeFlags();
    if (Def.Flags & 0x0080) State |= 0x04;
}

void VkPABDefinitionBody::SetDefaults(bool newPABID) {
    // Saved because the whole record is cleared next. It is replaced at the end only if a new id
    // is wanted and the parent is a container that can allocate one.
    const std::uint16_t id = Def.PABID;
    Def = VkCDPabDef{};
    Def.Signature = 0xFF82;
    Def.Length = kWithExtension;
    Def.PABID = id;
    Def.LeftMargin = 1440;
    Def.FirstLineLeftMargin = 1440;
    Def.TabPositions[0] = 720;
    Def.Flags = 0x0100;
    // 0x0794 selects twips for the left and first-line margins (0x0004, 0x0010), a percentage for
    // the right one (0x0080), and sets all three default bits (0x0100, 0x0200, 0x0400).
    Def.Flags2 = 0x0794;
    Ext = VkCDPabExtension();
    MarginUnits = TabUnits = ResolveUnits(3);
    FirstLineSign = FirstLineAmount = 0;
    State &= ~0x04u;
    if (newPABID) {
        if (auto* container = dynamic_cast<VkRTContainerBody*>(GetRTParentBody()))
            Def.PABID = container->AllocatePABID();
    }
}

void VkPABDefinitionBody::Check() const {
    if (Closed) VkThrowStatus(VKERR_CLOSED);
}

VKSTATUS VkPABDefinitionBody::Changed() { return SetModified(true); }

VKSTATUS VkPABDefinitionBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    // Lets go of the table cell before the base class closes the body.
    TableCell.SetBody(nullptr);
    return VkRTObjectBody::Close();
}

VKSTATUS VkPABDefinitionBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    auto* source = dynamic_cast<VkPABDefinitionBody*>(other);
    if (!other || !other->IsType(VKRTTYPE_PAB_DEFINITION) || !source)
        return VkRaiseStatus(other ? VKERR_INAPPROPRIATE : VKERR_INVALID_PARAMETER);
    VKSTATUS status = PlainCopyFrom(other, mode);
    if (VkIsError(status)) return status;
    Def = source->Def;
    Ext = source->Ext;
    MarginUnits = source->MarginUnits;
    TabUnits = source->TabUnits;
    FirstLineSign = source->FirstLineSign;
    FirstLineAmount = source->FirstLineAmount;
    // The copy may sit under another parent, so the remembered cell membership is dropped before
    // IsInTableCell looks again. Otherwise the source's answer would be taken over.
    State = source->State & ~0x04u;
    TableCell.SetBody(nullptr);
    IsInTableCell();
    Flags |= kModified;
    return 0;
}

std::uint32_t VkPABDefinitionBody::GetSize() {
    Check();
    return even(Def.Length);
}

// Turns margins measured from the page into margins measured from the cell: with the cell at 1440,
// 2000 becomes 560, and 1000 becomes 0 since a margin cannot be negative. WrittenRecord adds the
// cell's position back.
void VkPABDefinitionBody::MakeCellRelative(std::uint16_t cellLeft) {
    auto relative = [cellLeft](std::uint16_t& margin) {
        margin = margin > cellLeft ? std::uint16_t(margin - cellLeft) : 0;
    };
    relative(Def.LeftMargin);
    relative(Def.RightMargin);
    relative(Def.FirstLineLeftMargin);
}

bool VkPABDefinitionBody::IsInTableCell() {
    // A remembered answer or the record's own flag ends the search. TableCell may then still be
    // null, which is why Commit tests it.
    if ((State & 0x04) || (Def.Flags & 0x0080)) return true;
    for (VkRTObjectBody* up = GetRTParentBody(); up; up = up->GetRTParentBody()) {
        if (up->IsType(VKRTTYPE_TABLE_CELL)) {
            TableCell.SetBody(up);
            VkAssertionFailed(TableCell.IsNull() ? 0 : 1, "TableCell != 0", kSource, __LINE__);
            State |= 0x04;
            return true;
        }
    }
    Def.Flags &= ~0x0080;
    State &= ~0x04u;
    return false;
}

void VkPABDefinitionBody::NormalizeFlags() {
    // Bit 0x0100 marks flags already brought into line, so a second call changes nothing. Without
    // it, 0x0010 becomes 0x2110.
    if (Def.Flags & 0x0100) return;
    if (Def.Flags & 0x0010) Def.Flags |= 0x2000;
    if (Def.Flags & 0x0020) Def.Flags |= 0x4000;
    Def.Flags |= 0x0100;
}

void VkPABDefinitionBody::NormalizeMargins(VkCDPabDef& def, VkCDPabExtension& ext, bool inCell) {
    // A 70-byte record has no extension words to bring into line.
    if (def.Length == kStructure) return;
    // The words form pairs: 0 and 1 for the left margin, 2 and 3 for the first line, 4 and 5 for
    // the right margin. The even word holds twips, the odd one a percentage.
    std::uint16_t* w = ext.Words;
    std::uint16_t& f2 = def.Flags2;
    if (inCell) {
        // Only the form not in use is cleared.
        w[(f2 & 0x0004) ? 1 : 0] = 0;
        w[(f2 & 0x0010) ? 3 : 2] = 0;
        if (f2 & 0x0040) {
            w[5] = 0;
        } else {
            w[4] = 0;
            // The full width is kept as the default bit with a zero word, the same form
            // SetRightMarginPercent produces.
            if (w[5] == 100) {
                f2 |= 0x0400;
                w[5] = 0;
            }
        }
        return;
    }
    // A stored percentage above 100 counts as 100: the margin stays on the page and its
    // twips within a word.
    for (int word : {1, 3, 5}) w[word] = std::min<std::uint16_t>(w[word], 100);
    // Left and first line share one rule.
    auto margin = [&](std::uint16_t twipsBit, std::uint16_t defaultBit, std::uint16_t& value, int word) {
        // The form in use decides the direction. As a percentage, 25 gives 3060 twips in both the
        // field and the word; as twips, 3060 gives 25 per cent, capped at 100. The default bit
        // stands for 1440 twips, so a twips word of 1440 is turned into that bit with both words
        // zero.
        if (!(f2 & twipsBit)) {
            if (f2 & defaultBit) {
                value = 1440;
                w[word] = 0;
            } else {
                value = w[word] = roundToWord(w[word + 1] * kTwipsPerPercent);
            }
        } else if (f2 & defaultBit) {
            w[word + 1] = 0;
        } else if (w[word] != 1440) {
            w[word + 1] = std::min<std::uint16_t>(100, roundToWord(value / kTwipsPerPercent));
        } else {
            f2 |= defaultBit;
            w[word] = w[word + 1] = 0;
        }
    };
    margin(0x0004, 0x0100, def.LeftMargin, 0);
    margin(0x0010, 0x0200, def.FirstLineLeftMargin, 2);
    if (!(f2 & 0x0040)) {
        def.RightMargin = 0;
        if (f2 & 0x0400) {
            w[4] = 0;
        } else if (w[5] != 100) {
            // The twips go into the word only, and the record's own right margin stays 0 for a
            // percentage: 75 gives 9180 in the word.
            w[4] = roundToWord(w[5] * kTwipsPerPercent);
        } else {
            f2 |= 0x0400;
            w[4] = w[5] = 0;
        }
    } else if (f2 & 0x0400) {
        def.RightMargin = 0;
        w[5] = 0;
    } else {
        // In the twips form the extension word is the source and the record's field follows it.
        def.RightMargin = w[4];
        w[5] = std::min<std::uint16_t>(100, roundToWord(w[4] / kTwipsPerPercent));
    }
}

// With an extension the caller gets the working values as they are. Without one, a normalised copy
// has to carry the margins in twips, and the members stay untouched.
void VkPABDefinitionBody::GetPABRecord(VkCDPabDef* record, VkCDPabExtension* extension) const {
    Check();
    if (extension) {
        *record = Def;
        *extension = Ext;
        return;
    }
    VkCDPabDef def = Def;
    VkCDPabExtension ext = Ext;
    NormalizeMargins(def, ext, (State & 0x04) || (Def.Flags & 0x0080));
    // Clears 0x07FC, the six form bits and three default bits that describe the extension words,
    // because the short record goes out without them.
    def.Flags2 &= 0xF803;
    def.Length = kStructure;
    *record = def;
}

double VkPABDefinitionBody::GetLeftMargin() const {
    Check();
    // The result is a percentage in this form and a length in the margin units otherwise, so
    // callers must know which form is in use.
    if (Def.Flags2 & 0x0008) return Ext.Words[1];
    return VkConvertFromTwips(Def.LeftMargin, MarginUnits);
}

VKSTATUS VkPABDefinitionBody::SetPABID(std::uint16_t id) {
    Check();
    // Setting the same value does not mark the body modified, so Commit can still hand back the
    // stored record.
    if (Def.PABID == id) return 0;
    Def.PABID = id;
    return Changed();
}

VKSTATUS VkPABDefinitionBody::SetSmall(std::uint16_t* field, std::uint16_t value, std::uint16_t maximum) {
    Check();
    // The maximum is itself allowed: alignment takes 0 to 4, and the spacing values 0 to 2.
    if (value > maximum) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (*field == value) return 0;
    *field = value;
    return Changed();
}

VKSTATUS VkPABDefinitionBody::SetAlignment(std::uint16_t value) { return SetSmall(&Def.Alignment, value, 4); }

VKSTATUS VkPABDefinitionBody::SetLineSpacing(std::uint16_t value) { return SetSmall(&Def.LineSpacing, value, 2); }

VKSTATUS VkPABDefinitionBody::SetSpaceBefore(std::uint16_t value) { return SetSmall(&Def.SpaceBefore, value, 2); }

VKSTATUS VkPABDefinitionBody::SetSpaceAfter(std::uint16_t value) { return SetSmall(&Def.SpaceAfter, value, 2); }

VKSTATUS VkPABDefinitionBody::SetPABRecord(const VkCDPabDef& record, const VkCDPabExtension* extension) {
    Check();
    Def = record;
    // Without an extension the old words are cleared, so they do not linger beside the new record.
    Ext = extension ? *extension : VkCDPabExtension();
    return Changed();
}

VKSTATUS VkPABDefinitionBody::SetFlags(std::uint16_t value) {
    Check();
    // The table bit is accepted only inside a cell; elsewhere it is removed from the value without
    // an error.
    if ((value & 0x0080) && !IsInTableCell()) value &= ~0x0080;
    if (value == Def.Flags) return 0;
    Def.Flags = value;
    NormalizeFlags();
    return Changed();
}

VKSTATUS VkPABDefinitionBody::SetFlags2(std::uint16_t value) {
    Check();
    // The bits in 0x07FC belong to the margin setters and keep their state. With Flags2 at 0x0794,
    // a value of 0xFFFF is stored as 0xFF97.
    value = std::uint16_t((value & ~0x07FCu) | (Def.Flags2 & 0x07FCu));
    if (value == Def.Flags2) return 0;
    Def.Flags2 = value;
    return Changed();
}

VKSTATUS VkPABDefinitionBody::SetListType(std::uint32_t code) {
    Check();
    if (code >= std::size(kListTypes)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // The old type is cleared before the new one is set, so types do not mix. Code 3 ends with
    // 0x0400 in Flags and 0x2000 in Flags2.
    const std::uint16_t flags = std::uint16_t((Def.Flags & ~0x1400u) | kListTypes[code].flags);
    const std::uint16_t flags2 = std::uint16_t((Def.Flags2 & ~0x3802u) | kListTypes[code].flags2);
    if (flags == Def.Flags && flags2 == Def.Flags2) return 0;
    Def.Flags = flags;
    Def.Flags2 = flags2;
    return Changed();
}

VKSTATUS VkPABDefinitionBody::SetFlag(std::uint16_t bit, bool on) {
    Check();
    const std::uint16_t flags = on ? std::uint16_t(Def.Flags | bit) : std::uint16_t(Def.Flags & ~bit);
    if (flags == Def.Flags) return 0;
    Def.Flags = flags;
    return Changed();
}

VKSTATUS VkPABDefinitionBody::SetFlag2(std::uint16_t bit, bool on) {
    Check();
    const std::uint16_t flags = on ? std::uint16_t(Def.Flags2 | bit) : std::uint16_t(Def.Flags2 & ~bit);
    if (flags == Def.Flags2) return 0;
    Def.Flags2 = flags;
    return Changed();
}

VKSTATUS VkPABDefinitionBody::SetMeasurementUnits(std::uint32_t units) {
    Check();
    if (units > 3) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Units affect only how later values are taken and returned. Stored margins stay in twips, so
    // the body is not marked modified.
    MarginUnits = ResolveUnits(units);
    return 0;
}

VKSTATUS VkPABDefinitionBody::SetTabUnits(std::uint32_t units) {
    Check();
    if (units > 3) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    TabUnits = ResolveUnits(units);
    return 0;
}

// Only notes the offset; the margin itself changes when DeriveFirstLine next runs, as it does in
// the left margin setters.
void VkPABDefinitionBody::SetFirstLineOffset(std::uint32_t sign, std::uint32_t amount) {
    FirstLineSign = sign;
    FirstLineAmount = amount;
}

void VkPABDefinitionBody::DeriveFirstLine() {
    // A first line that was set by itself is left alone.
    if (State & 0x01) return;
    // Sign 1 adds the amount, 2 subtracts it, and any other value means no offset.
    const std::int32_t s = FirstLineSign == 1   ? std::int32_t(FirstLineAmount)
                           : FirstLineSign == 2 ? -std::int32_t(FirstLineAmount)
                                                : 0;
    std::uint16_t& f2 = Def.Flags2;
    std::uint16_t* w = Ext.Words;
    if (f2 & 0x0008) {
        std::int32_t v = std::max(0, std::int32_t(w[1]) + s);
        // Capped at the right margin if that is a percentage too, else at 100: a left margin of 10
        // with an offset of +3 gives 13.
        v = std::min<std::int32_t>(v, (f2 & (0x0400 | 0x0040)) ? 100 : w[5]);
        w[3] = std::uint16_t(v);
        if ((f2 & 0x0100) && w[3] == w[1]) f2 |= 0x0200;
        else f2 &= ~0x0200;
        return;
    }
    std::int32_t v = std::max(0, std::int32_t(Def.LeftMargin) + s);
    const std::int32_t right = std::max(Def.RightMargin, w[4]);
    // Compared with the right margin only when that is in twips and set. A left margin of 1440
    // with an offset of 360 gives 1800 or 1080; a result below 0 was already raised to 0.
    v = std::min<std::int32_t>(v, ((f2 & 0x0040) && right != 0) ? right : 65535);
    Def.FirstLineLeftMargin = std::uint16_t(v);
    // 1440 is expressed by the default bit with a zero word, as in the margin setters.
    if (v == 1440) {
        w[2] = 0;
        f2 |= 0x0200;
    } else {
        w[2] = std::uint16_t(v);
        f2 &= ~0x0200;
    }
}

namespace {

// A length in the given unit as whole twips; false outside 0..65535.
bool toTwips(double value, std::uint32_t unit, std::uint32_t* out) {
    const double twips = VkConvertToTwips(value, unit);
    // The negated comparison also refuses NaN. A value of -0.5 still rounds to 0, and 65535.5 is
    // refused since it would round to 65536.
    if (!(twips >= -0.5) || twips + 0.5 >= 65536.0) return false;
    *out = std::uint32_t(twips + 0.5);
    return true;
}

}  // namespace

VKSTATUS VkPABDefinitionBody::SetLeftMargin(double value) {
    Check();
    std::uint32_t t = 0;
    if (!toTwips(value, MarginUnits, &t)) return VkRaiseStatus(VKERR_BAD_MARGIN);
    std::uint16_t& f2 = Def.Flags2;
    // Twips can only be compared with a right margin in twips, so the test is skipped when that
    // margin is a percentage or the default. It runs before any change, so a refused value leaves
    // the record as it was.
    if (!(f2 & (0x0400 | 0x0080)) && t > std::max(Def.RightMargin, Ext.Words[4]))
        return VkRaiseStatus(VKERR_LEFT_OVER_RIGHT);
    // The left margin and first line share one form, so both switch to twips and the first line is
    // derived anew. Of the offsets only the 3 per cent step has a counterpart, 360 twips; others
    // are dropped.
    if (f2 & 0x0008) {
        f2 = std::uint16_t((f2 & ~(0x0008u | 0x0020u)) | 0x0004u | 0x0010u);
        State &= ~0x01u;
        if (FirstLineAmount == 3 && FirstLineSign) FirstLineAmount = 360;
        else FirstLineSign = FirstLineAmount = 0;
    }
    Def.LeftMargin = std::uint16_t(t);
    if (t == 1440) {
        f2 |= 0x0100;
        Ext.Words[0] = 0;
    } else {
        Ext.Words[0] = std::uint16_t(t);
        f2 &= ~0x0100;
    }
    // Needs the left margin and the form bits stored above, because the first line is computed
    // from them.
    DeriveFirstLine();
    return Changed();
}

VKSTATUS VkPABDefinitionBody::SetLeftMarginPercent(std::uint32_t percent) {
    Check();
    if (percent > 100) return VkRaiseStatus(VKERR_BAD_MARGIN);
    std::uint16_t& f2 = Def.Flags2;
    if (!(f2 & (0x0400 | 0x0040)) && percent > Ext.Words[5]) return VkRaiseStatus(VKERR_LEFT_OVER_RIGHT);
    // The reverse switch: both margins become percentages and an offset of 360 twips becomes 3 per
    // cent.
    if (!(f2 & 0x0008)) {
        f2 = std::uint16_t((f2 & ~(0x0004u | 0x0010u)) | 0x0008u | 0x0020u);
        State &= ~0x01u;
        if (FirstLineAmount == 360 && FirstLineSign) FirstLineAmount = 3;
        else FirstLineSign = FirstLineAmount = 0;
    }
    // With this bit left set, NormalizeMargins would ignore the percentage and put 1440 in its
    // place.
    f2 &= ~0x0100;
    Ext.Words[1] = std::uint16_t(percent);
    DeriveFirstLine();
    return Changed();
}

VKSTATUS VkPABDefinitionBody::SetFirstLineLeftMargin(double value) {
    Check();
    std::uint16_t& f2 = Def.Flags2;
    bool changed = false;
    // The value is read in the form of the left margin: as a percentage from 0 to 100 here, else
    // as a length in the margin units.
    if (f2 & 0x0008) {
        if (!(value >= 0 && value <= 100)) return VkRaiseStatus(VKERR_BAD_MARGIN);
        const std::uint16_t p = roundToWord(value);
        if (!(f2 & (0x0400 | 0x0040)) && p > Ext.Words[5]) return VkRaiseStatus(VKERR_LEFT_OVER_RIGHT);
        changed = Ext.Words[3] != p;
        Ext.Words[3] = p;
    } else {
        std::uint32_t t = 0;
        if (!toTwips(value, MarginUnits, &t)) return VkRaiseStatus(VKERR_BAD_MARGIN);
        if (!(f2 & (0x0400 | 0x0080)) && t > std::max(Def.RightMargin, Ext.Words[4]))
            return VkRaiseStatus(VKERR_LEFT_OVER_RIGHT);
        const std::uint16_t before = f2, word = Ext.Words[2], margin = Def.FirstLineLeftMargin;
        Def.FirstLineLeftMargin = std::uint16_t(t);
        if (t == 1440) {
            Ext.Words[2] = 0;
            f2 |= 0x0200;
        } else {
            Ext.Words[2] = std::uint16_t(t);
            f2 &= ~0x0200;
        }
        changed = before != f2 || word != Ext.Words[2] || margin != Def.FirstLineLeftMargin;
    }
    // From here on the first line no longer follows the left margin, even if the value was
    // unchanged. A switch of the left margin between twips and percentages ends this.
    FirstLineSign = FirstLineAmount = 0;
    State |= 0x01;
    return changed ? Changed() : 0;
}

VKSTATUS VkPABDefinitionBody::SetRightMargin(double value) {
    Check();
    std::uint32_t t = 0;
    // Zero stands for the default right margin and needs no conversion.
    if (value != 0 && !toTwips(value, MarginUnits, &t)) return VkRaiseStatus(VKERR_BAD_MARGIN);
    std::uint16_t& f2 = Def.Flags2;
    // The right margin must not fall short of the left margin or the first line, but a left margin
    // in per cent cannot be compared with twips.
    if (!(f2 & 0x0008) && t != 0 && t < std::max(Def.LeftMargin, Def.FirstLineLeftMargin))
        return VkRaiseStatus(VKERR_LEFT_OVER_RIGHT);
    // Kept to tell afterwards whether anything changed, since several fields and bits are written
    // below.
    const VkCDPabDef before = Def;
    const VkCDPabExtension beforeExt = Ext;
    Def.RightMargin = std::uint16_t(t);
    f2 = std::uint16_t((f2 | 0x0040u) & ~0x0080u);
    if (t == 0) {
        Ext.Words[4] = 0;
        f2 |= 0x0400;
    } else {
        Ext.Words[4] = std::uint16_t(t);
        f2 &= ~0x0400;
    }
    if (std::memcmp(&before, &Def, sizeof Def) == 0 && std::memcmp(&beforeExt, &Ext, sizeof Ext) == 0) return 0;
    return Changed();
}

VKSTATUS VkPABDefinitionBody::SetRightMarginPercent(std::uint32_t percent) {
    Check();
    if (percent > 100) return VkRaiseStatus(VKERR_BAD_MARGIN);
    std::uint16_t& f2 = Def.Flags2;
    if ((f2 & 0x0008) && percent < std::max(Ext.Words[1], Ext.Words[3])) return VkRaiseStatus(VKERR_LEFT_OVER_RIGHT);
    const std::uint16_t beforeFlags = f2, beforeWord = Ext.Words[5];
    f2 = std::uint16_t((f2 | 0x0080u) & ~0x0040u);
    // 100 per cent is stored as the default bit with a zero word.
    if (percent == 100) {
        Ext.Words[5] = 0;
        f2 |= 0x0400;
    } else {
        Ext.Words[5] = std::uint16_t(percent);
        f2 &= ~0x0400;
    }
    if (beforeFlags == f2 && beforeWord == Ext.Words[5]) return 0;
    return Changed();
}

namespace {

// The type word holds two bits for each of the first 16 tabs; tabs beyond them are left tabs.
std::uint32_t tabType(std::uint32_t types, std::uint32_t i) { return i < 16 ? (types >> (2 * i)) & 3u : 0u; }

void setTabType(std::uint32_t& types, std::uint32_t i, std::uint32_t kind) {
    // Clears the tab's two bits before setting them: kind 3 for tab 2 puts 0x30 into the word.
    // From tab 16 on the kind is dropped.
    if (i < 16) types = (types & ~(3u << (2 * i))) | (kind << (2 * i));
}

}  // namespace

VKSTATUS VkPABDefinitionBody::AddTab(double position, std::uint32_t kind) {
    Check();
    const double twips = VkConvertToTwips(position, TabUnits);
    // The upper limit is 32760 after rounding, which fits the signed 16-bit position. A kind above
    // 3 would spill into the next tab's bits.
    if (!(twips >= -0.5) || twips + 0.5 >= 32761.0 || kind > 3) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const std::int32_t t = std::int32_t(twips + 0.5);
    if (Def.TabCount >= 20) return VkRaiseStatus(VKERR_TAB_ARRAY_FULL);
    std::uint32_t at = Def.TabCount;
    for (std::uint32_t i = 0; i < Def.TabCount; ++i) {
        // Positions less than 2 twips apart count as the same tab: beside 720, 721 is refused with
        // a warning and 722 is added.
        if (std::abs(Def.TabPositions[i] - t) < 2) return VKWARN_TAB_EXISTS;
        // Remembers the first tab to the right, which keeps the array sorted; without one the new
        // tab goes to the end.
        if (Def.TabPositions[i] > t && at == Def.TabCount) at = i;
    }
    // Runs from the end down so that each entry is copied before it is overwritten, and the types
    // move along with the positions.
    for (std::uint32_t i = Def.TabCount; i > at; --i) {
        Def.TabPositions[i] = Def.TabPositions[i - 1];
        setTabType(Def.TabTypes, i, tabType(Def.TabTypes, i - 1));
    }
    Def.TabPositions[at] = std::int16_t(t);
    setTabType(Def.TabTypes, at, kind);
    ++Def.TabCount;
    return Changed();
}

bool VkPABDefinitionBody::Equals(const VkPABDefinitionBody& other, bool ignorePABID) const {
    const VkCDPabDef& a = Def;
    const VkCDPabDef& b = other.Def;
    if ((!ignorePABID && a.PABID != b.PABID) || a.Alignment != b.Alignment || a.LineSpacing != b.LineSpacing ||
        a.SpaceBefore != b.SpaceBefore || a.SpaceAfter != b.SpaceAfter || a.TabCount != b.TabCount ||
        a.Flags != b.Flags || a.Flags2 != b.Flags2)
        return false;
    // Word i counts only if its form bit, 0x0004 shifted by i, is set, so a leftover value in the
    // unused form makes no difference. Flags2 is already known to be equal, so testing one side is
    // enough.
    for (int i = 0; i < 6; ++i)
        if ((a.Flags2 & (0x0004u << i)) && Ext.Words[i] != other.Ext.Words[i]) return false;
    // The count comes from the record and is capped at 20 to stay inside the array.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(a.TabCount, 20); ++i)
        if (a.TabPositions[i] != b.TabPositions[i] || tabType(a.TabTypes, i) != tabType(b.TabTypes, i)) return false;
    return true;
}

VKSTATUS VkPABDefinitionBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    VK_ASSERT(!Closed, kSource);
    // A record read and left alone goes back as it was stored.
    if (IsModified() || CurrentBlock().GetSize() == 0) {
        const bool inCell = IsInTableCell();
        std::uint16_t cellLeft = 0;
        if (inCell && !TableCell.IsNull()) {
            // The word at offset 4 of the cell's record is taken as its left edge, from which the
            // margins are shifted for writing.
            VKSTATUS status = TableCell.GetRTObjectBody()->ReadStructure(ZODS_WORD, &cellLeft, 4);
            if (VkIsError(status)) return VkRaiseStatus(status);
        }
        const VkCDPabDef written = WrittenRecord(inCell, cellLeft);
        const bool extended = Def.Length == kWithExtension;
        // Sized for the form about to be written; both writes below go into this block, the
        // extension words starting at byte 70.
        MakePrivateCopy(extended ? kWithExtension : kStructure);
        VKSTATUS status = ValueBlock.WriteStructure(110, &written, 0);
        if (!VkIsError(status) && extended) status = ValueBlock.WriteStructure(ZODS_WORD, Ext.Words, kStructure, 6);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return PlainCommit(offset, sink, nextOffset);
}

// The record brought into line as a commit writes it, its margins held from cellLeft.
VkCDPabDef VkPABDefinitionBody::WrittenRecord(bool inCell, std::uint16_t cellLeft) {
    NormalizeMargins(Def, Ext, inCell);
    NormalizeFlags();
    // The members are normalised in place, but only this copy is shifted, so repeated writes do
    // not add the cell's position twice. A margin of 560 in a cell at 2000 is written as 2560.
    VkCDPabDef written = Def;
    written.LeftMargin = std::uint16_t(written.LeftMargin + cellLeft);
    written.RightMargin = std::uint16_t(written.RightMargin + cellLeft);
    written.FirstLineLeftMargin = std::uint16_t(written.FirstLineLeftMargin + cellLeft);
    return written;
}

VKSTATUS VkPABDefinitionBody::AppendRecord(std::string* out, bool inCell, std::uint16_t cellLeft) {
    VK_ASSERT(!Closed, kSource);
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const VkCDPabDef written = WrittenRecord(inCell || IsInTableCell(), cellLeft);
    const bool extended = Def.Length == kWithExtension;
    const std::size_t at = out->size();
    out->resize(at + (extended ? kWithExtension : kStructure));
    // Taken after the resize, which may move the string's storage.
    void* to = out->data() + at;
    ZSTATUS s = zphOdsWrite(&to, 110, &written, 1);
    // Relies on the first write having moved the pointer past the record, so the words land
    // directly behind it.
    if (!s && extended) s = zphOdsWrite(&to, ZODS_WORD, Ext.Words, 6);
    return s ? VkRaiseStatus(s) : 0;
}

// ---- VkTabs ----------------------------------------------------------------------

VkPABDefinitionBody* VkTabs::Definition() {
    // The definition is created on first use. The cast below does not check, so Body must hold
    // nothing but a paragraph definition.
    if (!Body) VkSmartPtr::operator=(new VkPABDefinitionBody(std::uint16_t(0xFF82)));
    return static_cast<VkPABDefinitionBody*>(Body);
}

VKSTATUS VkTabs::AddTab(double position, std::uint32_t kind) { return Definition()->AddTab(position, kind); }

VKSTATUS VkTabs::SetUnits(std::uint32_t units) { return Definition()->SetTabUnits(units); }
