// Horizontal rules.

#include "toolkit/richtext/vkhrule.h"

#include "toolkit/cppapi/session.h"
#include "toolkit/richtext/vkrtcomp.h"
#include "toolkit/richtext/vktable.h"

namespace {

// Builds, edits and stores a horizontal rule whose measures, flags and colour numbers sit in one
// structure 560 record, with the full colour values in a separate colour record beside it. The
// setters read the structure into a local copy, change a few fields and write the whole copy back
// through WriteRule, so untouched fields keep their values. Colour changes update the colour
// record first and the structure last. Commit writes both out between the begin and end records.
// The handle methods at the end check the body and pass the calls on to it.
ZCOLOR_VALUE white() { return ZCOLOR_VALUE{0x0001, 255, 255, 255, 0}; }

}  // namespace

// The width is taken as a percentage and the height is stored as given, without the unit
// conversion SetHeight does. Negative values become 0 and fractions are cut off, so a width of
// 75.9 is stored as 75 percent.
VkHorizontalRuleBody::VkHorizontalRuleBody(double width, double height) : VkRTElementBody(std::uint16_t(0xFFC9)) {
    SetType(VKRTTYPE_HORIZONTAL_RULE);
    VKSTATUS status = 0;
    {
        // Failures are gathered as a status while this scope lasts, then thrown once after it has
        // ended.
        VkThrowModeScope quiet(false);
        status = CreateBeginRecord(0xFFC9);
        if (!VkIsError(status)) status = CreateEndRecord(0xFFC9);
        VkCDHorizontalRule record{0xFFC9,
                                  std::uint16_t(zphOdsLength(560)),
                                  VKHRULE_PERCENT,
                                  std::uint16_t(width < 0 ? 0 : width),
                                  std::uint16_t(height < 0 ? 0 : height),
                                  0,
                                  0};
        if (!VkIsError(status)) status = WriteRule(record);
    }
    if (VkIsError(status)) VkThrowStatus(status);
}

VkHorizontalRuleBody::VkHorizontalRuleBody(std::uint16_t signature) : VkRTElementBody(signature) {
    SetType(VKRTTYPE_HORIZONTAL_RULE);
}

VkHorizontalRuleBody::VkHorizontalRuleBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset,
                                           std::uint32_t size)
    : VkRTElementBody(signature, handle, offset, size), Units(2) {
    SetType(VKRTTYPE_HORIZONTAL_RULE);
}

// The qualified call names this class's Close, since virtual dispatch no longer reaches a derived
// class during destruction.
VkHorizontalRuleBody::~VkHorizontalRuleBody() { VkHorizontalRuleBody::Close(); }

VKSTATUS VkHorizontalRuleBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    // The colour record belongs to this class, so it is let go here before the base closes the
    // rest.
    ColorRecord.SetBody(nullptr);
    return VkRTElementBody::Close();
}

VKSTATUS VkHorizontalRuleBody::AttachColorRecord(const VkRTObject& record) {
    if (record.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    ColorRecord = record;
    return 0;
}

VKSTATUS VkHorizontalRuleBody::ReadRule(VkCDHorizontalRule* out) { return ReadStructure(560, out, 0); }

// Writing also marks the object modified. A failed write is returned, but a failure to set the
// mark is thrown, so callers can meet both forms of error.
VKSTATUS VkHorizontalRuleBody::WriteRule(const VkCDHorizontalRule& record) {
    VKSTATUS status = WriteStructure(560, &record, 0);
    if (VkIsError(status)) return status;
    status = SetModified(true);
    if (VkIsError(status)) VkThrowStatus(status);
    return status;
}

// Stores either a plain percentage or a length in twips. WidthIsPercent is a one-call switch set
// by SetWidthPercent: with it the number goes in unconverted and the flags stay as they are;
// without it the length is converted from Units and the percent flag is cleared.
VKSTATUS VkHorizontalRuleBody::SetWidth(double width) {
    VkCDHorizontalRule record{};
    VKSTATUS status = ReadRule(&record);
    if (VkIsError(status)) return status;
    if (WidthIsPercent) {
        record.Width = std::uint16_t(width);
    } else {
        // Adding 0.5 before the cut rounds to the nearest twip: 100.6 becomes 101, 100.4 becomes
        // 100.
        record.Width = std::uint16_t(VkConvertToTwips(width, Units) + 0.5);
        record.Flags &= ~VKHRULE_PERCENT;
    }
    status = WriteRule(record);
    WidthIsPercent = 0;
    return status;
}

// Works in two writes. For 50, SetWidth first stores Width 50 with the flags unchanged, then the
// second write adds the percent flag.
VKSTATUS VkHorizontalRuleBody::SetWidthPercent(std::uint32_t percent) {
    WidthIsPercent = 1;
    {
        VkThrowModeScope quiet(false);
        SetWidth(double(percent));
    }
    WidthIsPercent = 0;
    // The record must be read again after SetWidth; a copy taken earlier would put the old width
    // back.
    VkCDHorizontalRule record{};
    VKSTATUS status = ReadRule(&record);
    if (VkIsError(status)) return status;
    record.Flags |= VKHRULE_PERCENT;
    return WriteRule(record);
}

VKSTATUS VkHorizontalRuleBody::SetHeight(double height) {
    VkCDHorizontalRule record{};
    VKSTATUS status = ReadRule(&record);
    if (VkIsError(status)) return status;
    record.Height = std::uint16_t(VkConvertToTwips(height, Units) + 0.5);
    return WriteRule(record);
}

VKSTATUS VkHorizontalRuleBody::SetUse3DShading(bool on) {
    VkCDHorizontalRule record{};
    VKSTATUS status = ReadRule(&record);
    if (VkIsError(status)) return status;
    // The stored bit means no shading, so turning shading on clears it.
    record.Flags = on ? (record.Flags & ~VKHRULE_NO_3D) : (record.Flags | VKHRULE_NO_3D);
    return WriteRule(record);
}

// Sets the main colour and keeps a gradient colour that the colour record already carries. The
// structure is written last, so an error on the colour record leaves its flags and colour number
// unchanged.
VKSTATUS VkHorizontalRuleBody::SetColor(const VkColor& color) {
    VkCDHorizontalRule record{};
    VKSTATUS status = ReadRule(&record);
    if (VkIsError(status)) return status;
    record.Flags |= VKHRULE_COLORED;
    record.Color = std::uint16_t(color);
    VkCDColorRecord fixed{0xD2, 0, white()};
    ZCOLOR_VALUE gradient{};
    bool hasGradient = false;
    if (ColorRecord.IsNull()) {
        ColorRecord = VkNewColorRecord(0xD2, VKRTTYPE_COLOR_RECORD, white(), nullptr);
    } else {
        status = VkReadColorRecord(ColorRecord.GetRTObjectBody(), &fixed, &gradient);
        if (VkIsError(status)) return status;
        // This has to be noted before fixed.Color is replaced below, because the assignment
        // overwrites the flags that tell whether a gradient value follows.
        hasGradient = (fixed.Color.flags & VKCOLOR_GRADIENT_FOLLOWS) != 0;
    }
    fixed.Color = color.GetColorValue();
    fixed.Color.flags |= 0x0001;
    status = VkWriteColorRecord(ColorRecord.GetRTObjectBody(), fixed, hasGradient ? &gradient : nullptr);
    return VkIsError(status) ? status : WriteRule(record);
}

// The counterpart of SetColor: the main colour read from the record is written back unchanged and
// the gradient value behind it is replaced. Without a colour record, one is created with white as
// its main colour, and the rule is not marked as coloured.
VKSTATUS VkHorizontalRuleBody::SetGradientColor(const VkColor& color) {
    VkCDHorizontalRule record{};
    VKSTATUS status = ReadRule(&record);
    if (VkIsError(status)) return status;
    record.Flags |= VKHRULE_GRADIENT;
    record.GradientColor = std::uint16_t(color);
    VkCDColorRecord fixed{0xD2, 0, white()};
    ZCOLOR_VALUE ignored{};
    if (ColorRecord.IsNull()) ColorRecord = VkNewColorRecord(0xD2, VKRTTYPE_COLOR_RECORD, white(), nullptr);
    else if (status = VkReadColorRecord(ColorRecord.GetRTObjectBody(), &fixed, &ignored); VkIsError(status))
        return status;
    const ZCOLOR_VALUE gradient = color.GetColorValue();
    status = VkWriteColorRecord(ColorRecord.GetRTObjectBody(), fixed, &gradient);
    return VkIsError(status) ? status : WriteRule(record);
}

// Turning the gradient on sets just the flag: it picks no colour and creates no colour record.
// Turning it off also zeroes the gradient colour number and brings the colour record into line.
VKSTATUS VkHorizontalRuleBody::SetUseGradient(bool on) {
    VkCDHorizontalRule record{};
    VKSTATUS status = ReadRule(&record);
    if (VkIsError(status)) return status;
    if (on) {
        record.Flags |= VKHRULE_GRADIENT;
    } else {
        record.Flags &= ~VKHRULE_GRADIENT;
        record.GradientColor = 0;
    }
    if (!ColorRecord.IsNull()) {
        // With neither a colour nor a gradient in use, the colour record has nothing left to
        // describe and is dropped.
        if (!(record.Flags & (VKHRULE_COLORED | VKHRULE_GRADIENT))) {
            ColorRecord.SetBody(nullptr);
        } else {
            VkCDColorRecord fixed{};
            ZCOLOR_VALUE gradient{};
            status = VkReadColorRecord(ColorRecord.GetRTObjectBody(), &fixed, &gradient);
            if (VkIsError(status)) return status;
            const bool keepGradient =
                (record.Flags & VKHRULE_GRADIENT) && (fixed.Color.flags & VKCOLOR_GRADIENT_FOLLOWS);
            // Here the gradient alone is in use, so the main colour goes back to white and of its
            // flags just the gradient bit survives.
            if (!(record.Flags & VKHRULE_COLORED)) {
                const std::uint16_t gradientFlag = fixed.Color.flags & VKCOLOR_GRADIENT_FOLLOWS;
                fixed.Color = white();
                fixed.Color.flags = gradientFlag;
            }
            status = VkWriteColorRecord(ColorRecord.GetRTObjectBody(), fixed, keepGradient ? &gradient : nullptr);
            if (VkIsError(status)) return status;
        }
    }
    return WriteRule(record);
}

// Commit writes the colour record as well, so its size has to be counted here; keep the two in
// step.
std::uint32_t VkHorizontalRuleBody::GetSize() { return VkRTElementBody::GetSize() + VkRTSizeIfSet(ColorRecord); }

VKSTATUS VkHorizontalRuleBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    // The output is required because it doubles as the running position: each step below starts
    // from it and moves it on.
    if (!nextOffset) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *nextOffset = offset;
    // The order is begin record, rule, name text, HTML tags, colour record, children, end record.
    // After the first error the remaining steps are skipped, and records written before it stay in
    // the sink.
    VKSTATUS status = VkRTCommitIfSet(BeginRecord, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTObjectBody::Commit(*nextOffset, sink, nextOffset);
    for (const VkRTObject* record : {&NameTextRecord, &HTMLTagsRecord, &ColorRecord})
        if (!VkIsError(status)) status = VkRTCommitIfSet(*record, sink, nextOffset);
    // What the reader found inside a framed rule goes back with it.
    if (!VkIsError(status)) status = VkRTCommitChildren(this, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(EndRecord, sink, nextOffset);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

VKSTATUS VkHorizontalRuleBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    VKSTATUS status = VkRTCheckCopySource(this, other, VKRTTYPE_HORIZONTAL_RULE);
    // Any nonzero status ends the copy here, warnings included, unlike the later tests that stop
    // on errors alone.
    if (status) return status;
    if (auto* source = dynamic_cast<VkHorizontalRuleBody*>(other)) {
        // The colour record and Units are this class's own members, so they are copied here before
        // the base handles the rest. WidthIsPercent is left out, as it matters only during a
        // SetWidthPercent call.
        status = VkCopyMemberRecord(source->ColorRecord, &ColorRecord);
        if (VkIsError(status)) return VkRaiseStatus(status);
        Units = source->Units;
    }
    return VkRTElementBody::CopyFrom(other, mode);
}

// ---- The handle ------------------------------------------------------------------

VkHorizontalRule::VkHorizontalRule(double width, double height) {
    // Checked before the body is allocated, since building it already creates records.
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    SetBody(new VkHorizontalRuleBody(width, height));
}

// Declares body and may return from the enclosing method, so it belongs at the top of methods
// returning VKSTATUS. A missing body and a closed one give different errors.
#define VKHRULE_BODY()                                             \
    VkHorizontalRuleBody* body = GetHorizontalRuleBody();          \
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT); \
    if (body->IsClosed()) return VkRaiseStatus(VKERR_CLOSED)

// With no status to return, a missing body is thrown instead. Lengths are converted when SetWidth
// or SetHeight runs, so choose the unit before calling them.
void VkHorizontalRule::SetMeasurementUnits(std::uint32_t unit) {
    VkHorizontalRuleBody* body = GetHorizontalRuleBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    body->SetMeasurementUnits(unit);
}

VKSTATUS VkHorizontalRule::SetWidth(double width) {
    VKHRULE_BODY();
    return VkRaiseStatus(body->SetWidth(width));
}
VKSTATUS VkHorizontalRule::SetWidthPercent(std::uint32_t percent) {
    VKHRULE_BODY();
    return VkRaiseStatus(body->SetWidthPercent(percent));
}
VKSTATUS VkHorizontalRule::SetHeight(double height) {
    VKHRULE_BODY();
    return VkRaiseStatus(body->SetHeight(height));
}
VKSTATUS VkHorizontalRule::SetUse3DShading(bool on) {
    VKHRULE_BODY();
    return VkRaiseStatus(body->SetUse3DShading(on));
}
VKSTATUS VkHorizontalRule::SetColor(const VkColor& color) {
    VKHRULE_BODY();
    return VkRaiseStatus(body->SetColor(color));
}
VKSTATUS VkHorizontalRule::SetGradientColor(const VkColor& color) {
    VKHRULE_BODY();
    return VkRaiseStatus(body->SetGradientColor(color));
}
VKSTATUS VkHorizontalRule::SetUseGradient(bool on) {
    VKHRULE_BODY();
    return VkRaiseStatus(body->SetUseGradient(on));
}
