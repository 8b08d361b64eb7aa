// Buttons.

#include "toolkit/richtext/vkbutton.h"

#include <cstring>
#include <vector>

#include "toolkit/cppapi/session.h"
#include "toolkit/richtext/vkpabdef.h"

namespace {

// MakeFallback puts these flags into both the bare record and its rewrite with data, so the two
// writes have to agree.
constexpr std::uint32_t kFallbackFlags = 0x10010018u;
// Source text, not compiled code: MakeFallback compiles it anew each time. The quotes inside it
// belong to the formula language and must stay escaped here.
constexpr const char* kFallbackFormula =
    "@Prompt([OK];\"New Button\";\"Need a newer version of Tamsel to execute this button.\")";

// Runs fn with throw mode off and throws what it failed with.
template <typename Fn>
void orThrow(Fn&& fn) {
    // The inner block ends the throw mode scope before the status is looked at, so VkThrowStatus
    // runs with the caller's mode back in force.
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = fn();
    }
    if (VkIsError(status)) VkThrowStatus(status);
}

}  // namespace

// Gives an empty body with a type and units only. No begin, button or end record exists yet, so
// ReadButtonRecord, and with it SetWidth and SetWrapText, fails until one is attached or written.
VkButtonBody::VkButtonBody(std::uint16_t signature) : VkRTElementBody(signature) {
    SetType(VKRTTYPE_BUTTON);
    Units = VkPABDefinitionBody::ResolveUnits(3);
}

// Takes over a hotspot record that is already in memory. The records around it are not looked for
// here: SetObjectCodeRecord, SetFallbackRecord, AppendJavaScriptRecord, SetButtonRecord and
// SetHotspotEndRecord attach them one at a time.
VkButtonBody::VkButtonBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size)
    : VkRTElementBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_BUTTON);
    Units = VkPABDefinitionBody::ResolveUnits(3);
}

// Shared first step of the constructors that build a button from a label. It creates the outer
// pair of records, 0xFFAD and 0xAE; the inner end, 0xAA, is set by each constructor once its other
// records exist.
void VkButtonBody::StartNew() {
    SetType(VKRTTYPE_BUTTON);
    orThrow([&] {
        VKSTATUS status = CreateBeginRecord(0xFFAD);
        return VkIsError(status) ? status : CreateEndRecord(0xAE);
    });
}

// Builds a formula button: the bare hotspot record first, then its rewrite with the compiled
// formula, then the label. A formula with a compiled size of 0 skips the rewrite and leaves the
// bare record. No fallback is made, since the hotspot record itself already holds a formula.
VkButtonBody::VkButtonBody(const VkString& label, const VkFormula& formula) : VkRTElementBody(0xFFA9) {
    StartNew();
    orThrow([&] {
        VkHotspotRecord record{0xFFA9, sizeof(VkHotspotRecord), 3, 0x8, 0};
        VKSTATUS status = WriteStructure(230, &record, 0);
        if (!VkIsError(status) && VkRTCompiledSize(formula))
            status = VkRewriteHotspotRecord(this, 0xFFA9, 0x8, formula.GetCompiledFormula(), VkRTCompiledSize(formula));
        return VkIsError(status) ? status : WriteButtonRecord(label, nullptr);
    });
    End = VkHotspotEnd(0xAA);
    Units = VkPABDefinitionBody::ResolveUnits(3);
}

// Either source or object code is enough for the script, but one of them must be there. Both
// checks come before StartNew, so bad arguments throw before any record is created.
VkButtonBody::VkButtonBody(const VkString& label, const VkHevraScript& script) : VkRTElementBody(0xFFAD) {
    if (label.IsNull()) VkThrowStatus(VKERR_INVALID_PARAMETER);
    if (!script.HasSource() && !script.HasObjectCode()) VkThrowStatus(VKERR_NULL_POINTER);
    StartNew();
    orThrow([&] {
        VkHotspotRecord record{0xFFAD, sizeof(VkHotspotRecord), 3, 0x108, 0};
        VKSTATUS status = WriteStructure(230, &record, 0);
        if (!VkIsError(status)) status = WriteScript(script);
        if (!VkIsError(status)) status = MakeFallback();
        return VkIsError(status) ? status : WriteButtonRecord(label, nullptr);
    });
    End = VkHotspotEnd(0xAA);
    Units = VkPABDefinitionBody::ResolveUnits(3);
}

// A single action takes the same path as a list. Null is refused here, before VkSimpleActionsOf
// has to turn it into one.
VkButtonBody::VkButtonBody(const VkString& label, const VkSimpleAction& action) : VkRTElementBody(0xFFAD) {
    if (action.IsNull()) VkThrowStatus(VKERR_INVALID_PARAMETER);
    StartSimpleActions(label, VkSimpleActionsOf(action));
}

VkButtonBody::VkButtonBody(const VkString& label, const VkSimpleActions& actions) : VkRTElementBody(0xFFAD) {
    StartSimpleActions(label, actions);
}

// Common part of both simple action constructors. An empty list is refused like a null one, and
// everything wrong is thrown, because a constructor has no status to return.
void VkButtonBody::StartSimpleActions(const VkString& label, const VkSimpleActions& actions) {
    if (label.IsNull() || actions.IsNull() || actions.GetCount() == 0) VkThrowStatus(VKERR_INVALID_PARAMETER);
    StartNew();
    orThrow([&] {
        std::vector<unsigned char> data;
        // The actions are serialised before the first write, so a failure here skips all the later
        // steps. The flags in the bare record and in the rewrite below must be the same value,
        // 0x88.
        VKSTATUS status = VkSimpleActionsHotspotData(actions, &data);
        VkHotspotRecord record{0xFFAD, sizeof(VkHotspotRecord), 3, 0x88, 0};
        if (!VkIsError(status)) status = WriteStructure(230, &record, 0);
        if (!VkIsError(status))
            status = VkRewriteHotspotRecord(this, 0xFFAD, 0x88, data.data(), std::uint32_t(data.size()));
        if (!VkIsError(status)) status = MakeFallback();
        return VkIsError(status) ? status : WriteButtonRecord(label, nullptr);
    });
    End = VkHotspotEnd(0xAA);
    Units = VkPABDefinitionBody::ResolveUnits(3);
}

// In a destructor this call reaches VkButtonBody's own Close, never one of a derived class. If the
// body was closed earlier, Close returns a warning and does nothing more.
VkButtonBody::~VkButtonBody() { VkButtonBody::Close(); }

// Lets go of the attached records before the base class closes the hotspot record itself. The
// Closed test comes first so that a repeated call does not reach the base Close again.
VKSTATUS VkButtonBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    ObjectCode.SetBody(nullptr);
    JavaScript = VkRTContainer();
    Fallback.SetBody(nullptr);
    ButtonRecord.SetBody(nullptr);
    End.SetBody(nullptr);
    Units = 3;
    return VkRTElementBody::Close();
}

// The source goes into the hotspot record, the object code into a record of its own. The new code
// record is kept in a local until the rewrite has worked, so a failure leaves the ObjectCode
// member as it was.
VKSTATUS VkButtonBody::WriteScript(const VkHevraScript& script) {
    VkRTObject code;
    VKSTATUS status = VkMakeObjectCodeRecord(script.GetObjectCode(), script.GetObjectCodeSize(), &code);
    const VkString source = script.GetSource();
    if (!VkIsError(status))
        status = VkRewriteHotspotRecord(this, 0xFFAD, 0x108, source.GetTextPtr(), script.GetSourceByteCount());
    if (!VkIsError(status)) ObjectCode = code;
    return status;
}

// Builds a separate 0xFFA9 record with the compiled prompt formula, which Commit writes after the
// object code. The Fallback member is replaced only at the end, so a failed attempt keeps the
// previous one.
VKSTATUS VkButtonBody::MakeFallback() {
    VkFormula formula(kFallbackFormula);
    // The formula text is a constant, so a size of 0 is not the caller's mistake; it is reported
    // as VKERR_CORRUPT and not as a bad parameter.
    if (VkRTCompiledSize(formula) == 0) return VkRaiseStatus(VKERR_CORRUPT);
    auto* body = new VkRTObjectBody(std::uint16_t(0xFFA9));
    VkRTObject record(body);
    body->SetType(VKRTTYPE_BUTTON_RECORD);
    VkHotspotRecord fixed{0xFFA9, sizeof(VkHotspotRecord), 3, kFallbackFlags, 0};
    VKSTATUS status = body->WriteStructure(230, &fixed, 0);
    if (!VkIsError(status))
        status = VkRewriteHotspotRecord(body, 0xFFA9, kFallbackFlags, formula.GetCompiledFormula(),
                                        VkRTCompiledSize(formula));
    if (VkIsError(status)) return status;
    Fallback = record;
    return 0;
}

// Reads only the fixed part; the label bytes that follow it are read by GetLabel.
VKSTATUS VkButtonBody::ReadButtonRecord(VkButtonRecord* out) {
    if (ButtonRecord.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return ButtonRecord.GetRTObjectBody()->ReadStructure(237, out, 0);
}

// Builds the whole button record anew, because the label's length is part of it. With fixed given,
// its fields are kept except Length, which is recomputed; with null the defaults are used and
// FontID is reset to the default font as well.
VKSTATUS VkButtonBody::WriteButtonRecord(const VkString& label, const VkButtonRecord* fixed) {
    const std::uint32_t bytes = label.GetByteCount();
    // Length is a 16-bit field that covers structure and label together, so the label may use only
    // what the structure leaves of 0xFFFF. A longer one would wrap the field.
    if (bytes > 0xFFFF - sizeof(VkButtonRecord)) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    VkButtonRecord record = fixed ? *fixed : VkButtonRecord{0xFFAB, 0, 0, 2880, 0, 5, 0x0A000001u};
    record.Length = std::uint16_t(sizeof record + bytes);
    auto* body = new VkRTObjectBody(std::uint16_t(0xFFAB));
    VkRTObject handle(body);
    body->SetType(VKRTTYPE_BUTTON_RECORD);
    VKSTATUS status = body->WriteStructure(237, &record, 0, record.Length);
    // The label follows the structure directly and without a terminator; its size is known only
    // from Length. A 10-byte label gives Length = sizeof record + 10, and GetLabel subtracts the
    // structure again to get 10.
    if (!VkIsError(status) && bytes) status = body->WriteBytes(bytes, label.GetTextPtr(), sizeof record);
    if (VkIsError(status)) return status;
    // The swap waits until both writes have succeeded, so the old label and settings survive an
    // error.
    ButtonRecord = handle;
    if (!fixed) FontID = 0x0A000001u;
    return 0;
}

// The type is not stored anywhere; it is worked out from the hotspot record on each call. A failed
// read is thrown, as the return value has no room for a status. A record with another signature
// counts as a formula button.
std::uint32_t VkButtonBody::GetButtonType() {
    VkHotspotRecord record{};
    orThrow([&] { return ReadStructure(230, &record, 0); });
    if (record.Signature != 0xFFAD && record.Signature != 0xFFA9) return VKBUTTON_FORMULA;
    // The order of the tests decides when several flags are set: actions win over JavaScript, and
    // JavaScript over script. A record with none of the three is a formula.
    if (record.Flags & VKHOTSPOT_ACTIONS) return VKBUTTON_SIMPLE_ACTIONS;
    if (record.Flags & VKHOTSPOT_JAVASCRIPT) return VKBUTTON_JAVASCRIPT;
    if (record.Flags & VKHOTSPOT_SCRIPT) return VKBUTTON_SCRIPT;
    return VKBUTTON_FORMULA;
}

// Prepares only the records beside the hotspot record. The hotspot record keeps its old flags, so
// GetButtonType still gives the old type until the caller rewrites it, as SetFormula, SetScript
// and SetJavaScript do next. Converting to the present type changes nothing.
VKSTATUS VkButtonBody::Convert(std::uint32_t to) {
    const std::uint32_t from = GetButtonType();
    if (from == to) return 0;
    if (from == VKBUTTON_JAVASCRIPT) JavaScript = VkRTContainer();
    switch (to) {
        case VKBUTTON_FORMULA:
            Fallback.SetBody(nullptr);
            ObjectCode.SetBody(nullptr);
            return 0;
        // A script button needs an object code record even before it has code, so an empty one is
        // made; WriteScript replaces it.
        case VKBUTTON_SCRIPT: ObjectCode.SetBody(nullptr); return VkMakeObjectCodeRecord(nullptr, 0, &ObjectCode);
        case VKBUTTON_SIMPLE_ACTIONS:
        // Only a formula button is given a new fallback here. Coming from any other type, the
        // Fallback member is left as it is.
        case VKBUTTON_JAVASCRIPT: ObjectCode.SetBody(nullptr); return from == VKBUTTON_FORMULA ? MakeFallback() : 0;
        default: return VkRaiseStatus(VKERR_CONVERSION);
    }
}

// The size is tested before Convert, so an empty formula is refused while the button's fallback
// and object code are still in place.
VKSTATUS VkButtonBody::SetFormula(const VkFormula& formula) {
    const std::uint32_t size = VkRTCompiledSize(formula);
    if (size == 0) return VkRaiseStatus(VKERR_NULL_POINTER);
    VKSTATUS status = Convert(VKBUTTON_FORMULA);
    if (VkIsError(status)) return status;
    VkHotspotRecord record{};
    status = ReadStructure(230, &record, 0);
    if (VkIsError(status)) return status;
    if (record.Signature != 0xFFAD && record.Signature != 0xFFA9) return VkRaiseStatus(VKERR_CONVERSION);
    status = VkRewriteHotspotRecord(this, 0xFFA9, 0x8, formula.GetCompiledFormula(), size);
    return VkIsError(status) ? status : SetModified(true);
}

// On a button that is already a script, Convert does nothing and WriteScript replaces source and
// object code.
VKSTATUS VkButtonBody::SetScript(const VkHevraScript& script) {
    if (!script.HasSource() && !script.HasObjectCode()) return VkRaiseStatus(VKERR_NULL_POINTER);
    VKSTATUS status = Convert(VKBUTTON_SCRIPT);
    if (VkIsError(status)) return status;
    VkHotspotRecord record{};
    status = ReadStructure(230, &record, 0);
    if (VkIsError(status)) return status;
    if (record.Signature != 0xFFAD && record.Signature != 0xFFA9) return VkRaiseStatus(VKERR_CONVERSION);
    status = WriteScript(script);
    return VkIsError(status) ? status : SetModified(true);
}

// Success with a non-null script is reported as VKWARN_UNSUPPORTED_EVENTS, whichever events were
// set, so callers must test with VkIsError and not compare with 0.
VKSTATUS VkButtonBody::SetJavaScript(const VkJavaScript& javaScript) {
    VKSTATUS status = Convert(VKBUTTON_JAVASCRIPT);
    if (VkIsError(status)) return status;
    VkHotspotRecord record{};
    status = ReadStructure(230, &record, 0);
    if (VkIsError(status)) return status;
    if (record.Signature == 0xFFAD || record.Signature == 0xFFA9) {
        // The hotspot record carries no data for this type, only its flags; the code goes into the
        // JavaScript container.
        status = VkRewriteHotspotRecord(this, 0xFFAD, 0x200008, nullptr, 0);
        if (VkIsError(status)) return status;
    }
    // Convert returns early for a button that already is JavaScript, so the old event records can
    // still be here. A null script then leaves the container empty, which removes all events.
    JavaScript = VkRTContainer();
    if (javaScript.IsNull()) return SetModified(true);
    // A button runs the pointer, key and focus events and onError only.
    VkJavaScript supported;
    for (int i = 0; i < VkJavaScriptBody::kEvents; ++i) {
        // The test works on event indexes: 11 is copied, 12 is dropped and 19 is copied again.
        const bool kept = i <= 11 || i == 19;
        if (kept) supported.SetEventCode(i, javaScript.GetEventCode(i));
    }
    status = supported.WriteToContainer(&JavaScript);
    if (VkIsError(status)) return status;
    status = SetModified(true);
    return VkIsError(status) ? status : VKWARN_UNSUPPORTED_EVENTS;
}

// Errors and a missing button record all come back as an empty string, just like a label with no
// text; the caller cannot tell them apart.
VkString VkButtonBody::GetLabel() {
    VkButtonRecord record{};
    if (ReadButtonRecord(&record) != 0 || record.Length <= sizeof record) return VkString();
    const std::uint32_t bytes = record.Length - sizeof record;
    std::vector<char> text(bytes);
    if (ButtonRecord.GetRTObjectBody()->ReadBytes(bytes, text.data(), sizeof record) != 0) return VkString();
    return VkString::FromGMBCS(text.data(), bytes);
}

// Reads the present record first so that width, flags and the rest outlive the change of text. The
// defaults matter only when no button record is attached. The record read may still hold an older
// font than FontID; Commit evens that out.
VKSTATUS VkButtonBody::SetLabel(const VkString& label) {
    if (label.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkButtonRecord record{0xFFAB, 0, 0, 2880, 0, 5, FontID};
    if (!ButtonRecord.IsNull()) {
        VKSTATUS status = ReadButtonRecord(&record);
        if (VkIsError(status)) return status;
    }
    VKSTATUS status = WriteButtonRecord(label, &record);
    return VkIsError(status) ? status : SetModified(true);
}

// Changes how later SetWidth calls read their number; the width already stored is not converted.
VKSTATUS VkButtonBody::SetUnits(std::uint32_t units) {
    if (units > 3) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    units = VkPABDefinitionBody::ResolveUnits(units);
    // Compared after resolving, so a value that resolves to the units already in use does not mark
    // the button as modified.
    if (units == Units) return 0;
    Units = units;
    return SetModified(true);
}

// The record stores twips, 1440 to the inch. Units 0 are inches and 1 centimetres; with other
// units the number is taken as twips already.
VKSTATUS VkButtonBody::SetWidth(double width) {
    if (width < 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    double twips = width;
    if (Units == 0) twips = width * 1440.0;
    else if (Units == 1) twips = width * 1440.0 / 2.54;
    VkButtonRecord record{};
    VKSTATUS status = ReadButtonRecord(&record);
    if (VkIsError(status)) return status;
    // The cast cuts off the fraction, so adding 0.5 rounds to the nearest twip: 5 cm is 5 * 1440 /
    // 2.54 = 2834.6 and is stored as 2835.
    record.Width = std::uint16_t(std::uint64_t(twips + 0.5));
    status = ButtonRecord.GetRTObjectBody()->WriteStructure(237, &record, 0);
    return VkIsError(status) ? status : SetModified(true);
}

// The bit works the other way round from the argument: 1 clears it, and every other value, 0
// included, sets it.
VKSTATUS VkButtonBody::SetWrapText(std::uint32_t wrap) {
    VkButtonRecord record{};
    VKSTATUS status = ReadButtonRecord(&record);
    if (VkIsError(status)) return status;
    if (wrap == 1) record.Flags &= ~0x02;
    else record.Flags |= 0x02;
    status = ButtonRecord.GetRTObjectBody()->WriteStructure(237, &record, 0);
    return VkIsError(status) ? status : SetModified(true);
}

// Changes only the member; the button record gets the font in Commit. The member is set after
// SetModified, so a refused change leaves the old font.
VKSTATUS VkButtonBody::SetFontID(std::uint32_t fontID) {
    VKSTATUS status = SetModified(true);
    if (!VkIsError(status)) FontID = fontID;
    return status;
}

// This and the other methods that attach a record store the handle as given and do not mark the
// button as modified, unlike the methods that change its content.
VKSTATUS VkButtonBody::SetObjectCodeRecord(const VkRTObject& record) {
    if (record.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    ObjectCode = record;
    return 0;
}

VKSTATUS VkButtonBody::SetFallbackRecord(const VkRTObject& record) {
    if (record.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    Fallback = record;
    return 0;
}

VKSTATUS VkButtonBody::SetHotspotEndRecord(const VkRTObject& record) {
    if (record.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    End = record;
    return 0;
}

// The record is attached before it is read because ReadButtonRecord works on the member. Taking
// over its font matters: Commit would otherwise overwrite the record's font with whatever FontID
// held.
VKSTATUS VkButtonBody::SetButtonRecord(const VkRTObject& record) {
    if (record.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    ButtonRecord = record;
    VkButtonRecord fixed{};
    VKSTATUS status = ReadButtonRecord(&fixed);
    if (VkIsError(status)) return status;
    FontID = fixed.FontID;
    return 0;
}

// The container is created with the first record, so a button without JavaScript keeps a null one,
// and GetSize and Commit skip it.
VKSTATUS VkButtonBody::AppendJavaScriptRecord(const VkRTObject& record) {
    if (JavaScript.IsNull()) JavaScript = VkRTContainer(new VkRTContainerBody(0));
    return JavaScript.AddChild(record);
}

// Copies the base part first, then the attached records that belong to the source's type. Any
// status other than 0 from the source check ends the copy, warnings included.
VKSTATUS VkButtonBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    VKSTATUS status = VkRTCheckCopySource(this, other, VKRTTYPE_BUTTON);
    if (status) return status;
    status = VkRTElementBody::CopyFrom(other, mode);
    if (VkIsError(status)) return status;
    auto* source = dynamic_cast<VkButtonBody*>(other);
    // A source of type button that is not a VkButtonBody has no members to take, so the base copy
    // is all there is.
    if (!source) return 0;
    // A null source record makes the target null too. On an error the target keeps what it had.
    auto copy = [](VkRTObject& mine, const VkRTObject& theirs) -> VKSTATUS {
        VkRTObject made;
        VKSTATUS s = theirs.IsNull() ? 0 : made.CopyFrom(theirs);
        if (!VkIsError(s)) mine = made;
        return s;
    };
    const std::uint32_t kind = source->GetButtonType();
    // Cleared before the type is looked at, since a formula source copies none of the three and
    // records from this button's former type would otherwise stay behind.
    ObjectCode.SetBody(nullptr);
    Fallback.SetBody(nullptr);
    JavaScript = VkRTContainer();
    if (kind == VKBUTTON_SCRIPT && !source->ObjectCode.IsNull()) {
        status = copy(ObjectCode, source->ObjectCode);
        if (!VkIsError(status)) status = copy(Fallback, source->Fallback);
    } else if (kind == VKBUTTON_SIMPLE_ACTIONS) {
        status = copy(Fallback, source->Fallback);
    } else if (kind == VKBUTTON_JAVASCRIPT && !source->Fallback.IsNull()) {
        status = copy(Fallback, source->Fallback);
        if (!VkIsError(status) && !source->JavaScript.IsNull()) status = JavaScript.CreateCopy(source->JavaScript, 2);
    }
    if (!VkIsError(status)) status = copy(ButtonRecord, source->ButtonRecord);
    VkRTObject end;
    if (!VkIsError(status)) status = copy(end, source->End);
    if (VkIsError(status)) return VkRaiseStatus(status);
    End = end;
    FontID = source->FontID;
    Units = source->Units;
    return SetModified(true);
}

// Has to add up the same pieces that Commit writes; a record added to one must be added to the
// other. The first call goes to VkRTObjectBody and not to VkRTElementBody, and the begin, end and
// HTML tag records are added here one by one.
std::uint32_t VkButtonBody::GetSize() {
    std::uint32_t size = VkRTObjectBody::GetSize();
    size += VkRTSizeIfSet(BeginRecord) + VkRTSizeIfSet(EndRecord) + VkRTSizeIfSet(HTMLTagsRecord);
    size +=
        VkRTSizeIfSet(ObjectCode) + VkRTSizeIfSet(Fallback) + VkRTSizeIfSet(JavaScript) + VkRTSizeIfSet(ButtonRecord);
    size += VkRTChildrenSize(this);
    return size + VkRTSizeIfSet(End);
}

// The order of the calls is the order of the records in the note: begin, hotspot, object code,
// fallback, JavaScript, button record, HTML tags, children, then the inner end before the outer
// one. Each step continues at the offset the previous one left in nextOffset, and the first error
// skips all the rest.
VKSTATUS VkButtonBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    if (!nextOffset) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *nextOffset = offset;
    VKSTATUS status = VkRTCommitIfSet(BeginRecord, sink, nextOffset);
    if (!VkIsError(status)) status = VkAdjustHotspotForNote(this, sink);
    if (!VkIsError(status)) status = VkRTObjectBody::Commit(*nextOffset, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(ObjectCode, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(Fallback, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(JavaScript, sink, nextOffset);
    if (!VkIsError(status) && !ButtonRecord.IsNull()) {
        VkButtonRecord record{};
        status = ReadButtonRecord(&record);
        // This is where a font set through SetFontID reaches the record. It must happen before the
        // button record is written below, and the record is rewritten only if the fonts differ.
        if (!VkIsError(status) && record.FontID != FontID) {
            record.FontID = FontID;
            status = ButtonRecord.GetRTObjectBody()->WriteStructure(237, &record, 0);
        }
    }
    if (!VkIsError(status)) status = VkRTCommitIfSet(ButtonRecord, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(HTMLTagsRecord, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitChildren(this, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(End, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(EndRecord, sink, nextOffset);
    // Warnings from the steps are dropped; the caller sees an error or 0.
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// ---- VkButton --------------------------------------------------------------------

namespace {

// The constructors call this before creating the body, so without an initialised session they
// throw before any formula is compiled or record built.
void requireSession() {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
}

}  // namespace

VkButton::VkButton(const VkString& label, const VkFormula& formula) {
    requireSession();
    // If the body's constructor throws, SetBody is never reached and the exception leaves this
    // constructor as well.
    SetBody(new VkButtonBody(label, formula));
}

VkButton::VkButton(const VkString& label, const VkHevraScript& script) {
    requireSession();
    SetBody(new VkButtonBody(label, script));
}

VkButton::VkButton(const VkString& label, const VkSimpleAction& action) {
    requireSession();
    SetBody(new VkButtonBody(label, action));
}

VkButton::VkButton(const VkString& label, const VkSimpleActions& actions) {
    requireSession();
    SetBody(new VkButtonBody(label, actions));
}

// Callers choose how an empty handle is reported. The two getters and SetFontID ask for a throw;
// the methods using the macro below pass false and return the status instead.
VkButtonBody* VkButton::Checked(bool throwing) const {
    VkButtonBody* body = GetButtonBody();
    if (!body && throwing) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body;
}

std::uint32_t VkButton::GetButtonType() const { return Checked(true)->GetButtonType(); }

std::uint32_t VkButton::GetFontID() const { return Checked(true)->GetFontID(); }

VKSTATUS VkButton::SetFontID(std::uint32_t fontID) { return Checked(true)->SetFontID(fontID); }

// Declares a local and ends in a return without a semicolon, so it has to be the whole body of a
// method, with the semicolon written where it is used.
#define VK_BUTTON_FORWARD(call)                                    \
    VkButtonBody* body = Checked(false);                           \
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT); \
    return body->call

VKSTATUS VkButton::SetFormula(const VkFormula& formula) { VK_BUTTON_FORWARD(SetFormula(formula)); }

VKSTATUS VkButton::SetScript(const VkHevraScript& script) { VK_BUTTON_FORWARD(SetScript(script)); }

VKSTATUS VkButton::SetJavaScript(const VkJavaScript& javaScript) { VK_BUTTON_FORWARD(SetJavaScript(javaScript)); }

VKSTATUS VkButton::SetLabel(const VkString& label) { VK_BUTTON_FORWARD(SetLabel(label)); }

VKSTATUS VkButton::SetUnits(std::uint32_t units) { VK_BUTTON_FORWARD(SetUnits(units)); }

VKSTATUS VkButton::SetWidth(double width) { VK_BUTTON_FORWARD(SetWidth(width)); }

VKSTATUS VkButton::SetWrapText(std::uint32_t wrap) { VK_BUTTON_FORWARD(SetWrapText(wrap)); }

VKSTATUS VkButton::SetHTMLTags(const VkHTMLTags& tags) { VK_BUTTON_FORWARD(SetHTMLTags(tags)); }

#undef VK_BUTTON_FORWARD
