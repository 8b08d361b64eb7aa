// Hotspots, pop-ups, computed text and action hotspots.

#include "toolkit/richtext/vkhotspot.h"

#include <cstring>
#include <vector>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/vkgraphic.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"

namespace {

#pragma pack(push, 1)
// Packed to two bytes because WriteStructure stores it as structure 231. One byte is enough for
// the signature: the accepted end signatures are 0x7F, 0xAE and 0xAA.
struct EndRecord {  // structure 231
    std::uint8_t Signature;
    std::uint8_t Length;
};
// Only the first four bytes of the structure 482 header are set through this type. The rest of the
// header stays zero from the vector that VkMakeObjectCodeRecord fills.
struct ObjectCodeHeader {  // the header of structure 482
    std::uint16_t Signature;
    std::uint16_t Length;
};
#pragma pack(pop)

// The marker signatures of a begin signature: what the begin and the end marker carry.
bool markersOf(std::uint16_t signature, std::uint16_t* begin, std::uint16_t* end) {
    // 0xFF7E shares the marker pair of 0xFFAD, although its own end record differs. A hotspot
    // begun with 0xFF7E is framed by markers 0xFFAD and 0xAE, while VkHotspotEndSignature gives
    // 0x7F for the end record inside that frame.
    switch (signature) {
        case 0xFFA9:
            *begin = 0xFFA9;
            *end = 0xAA;
            return true;
        case 0xFFAD:
        case 0xFF7E:
            *begin = 0xFFAD;
            *end = 0xAE;
            return true;
        default: return false;
    }
}

}  // namespace

// The result 0 doubles as the answer that a signature begins no hotspot; the constructor that
// reads a stored record relies on this to refuse it.
std::uint16_t VkHotspotEndSignature(std::uint16_t beginSignature) {
    switch (beginSignature) {
        case 0xFFA9: return 0xAA;
        case 0xFFAD: return 0xAE;
        case 0xFF7E: return 0x7F;
        default: return 0;
    }
}

// Brings the VKHOTSPOT_IN_DOCUMENT flag in line with the note the record is about to be written
// to. The change goes into the record itself, not a copy, so it must happen before the record's
// own bytes are committed. A sink that is not a rich text body, or one without a note, leaves the
// record alone and counts as success.
VKSTATUS VkAdjustHotspotForNote(VkRTObjectBody* record, VkRTRecordSink* sink) {
    auto* richText = dynamic_cast<VkRichTextBody*>(sink);
    if (!richText || !record) return 0;
    VkNote note = richText->GetNote();
    VkNoteBody* noteBody = note.GetNoteBody();
    if (!noteBody || (noteBody->GetNoteClass() == 0 && !(noteBody->GetNoteID() & 0x80000000u))) return 0;
    VkHotspotRecord fixed{};
    VKSTATUS status = record->ReadStructure(230, &fixed, 0);
    // Begin signatures other than 0xFFAD keep their flags; the status of the read is passed on.
    if (VkIsError(status) || fixed.Signature != 0xFFAD) return status;
    const std::uint32_t before = fixed.Flags;
    // The form bit is tested first, so a note class with both form and document bits loses the
    // flag. A document sets it unless the hotspot runs JavaScript, and other classes change
    // nothing.
    if (noteBody->GetNoteClass() & ZNOTE_CLASS_FORM) fixed.Flags &= ~VKHOTSPOT_IN_DOCUMENT;
    else if ((noteBody->GetNoteClass() & ZNOTE_CLASS_DOCUMENT) && !(fixed.Flags & VKHOTSPOT_JAVASCRIPT))
        fixed.Flags |= VKHOTSPOT_IN_DOCUMENT;
    // Skipping the write when the flags already fit keeps an unchanged record untouched.
    if (fixed.Flags == before) return 0;
    return record->WriteStructure(230, &fixed, 0);
}

// Builds a 0xFFB1 record from a structure 482 header followed directly by the code bytes. A size
// of 0 is allowed and gives the header alone, which is what SetScript gets for a script that has
// only source.
VKSTATUS VkMakeObjectCodeRecord(const void* code, std::uint32_t size, VkRTObject* out) {
    const std::uint32_t fixed = zphOdsLength(482);
    if ((size && !code) || !out) return VkRaiseStatus(VKERR_NULL_POINTER);
    // The record length is a 16-bit field that counts header and code together, so the code may
    // take at most 0xFFFF less the header.
    if (size > 0xFFFF - fixed) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    auto* body = new VkRTObjectBody(std::uint16_t(0xFFB1));
    VkRTObject record(body);
    body->SetType(VKRTTYPE_SCRIPT_RECORD);
    std::vector<unsigned char> header(fixed);
    ObjectCodeHeader h{0xFFB1, std::uint16_t(fixed + size)};
    std::memcpy(header.data(), &h, sizeof h);
    // The full length is passed with the header, and the code then goes in at offset fixed, right
    // behind it.
    VKSTATUS status = body->WriteStructure(482, header.data(), 0, fixed + size);
    if (!VkIsError(status) && size) status = body->WriteBytes(size, code, fixed);
    // On failure the caller's object is left as it was; it is assigned only once the record is
    // complete.
    if (VkIsError(status)) return status;
    *out = record;
    return 0;
}

// Produces the data that follows the begin record of a simple actions hotspot: one 16-bit word,
// then the list's own record. A null list and an empty list are refused alike.
VKSTATUS VkSimpleActionsHotspotData(const VkSimpleActions& list, std::vector<unsigned char>* data) {
    if (list.IsNull() || list.GetCount() == 0) return VkRaiseStatus(VKERR_NULL_POINTER);
    const std::uint32_t size = list.GetRecordSize();
    // The begin record, the leading word of 2 bytes and the list must together fit the 16-bit
    // record length that VkRewriteHotspotRecord stores.
    if (size > 0xFFFF - sizeof(VkHotspotRecord) - 2) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    // The list writes at an even address: build it in 16-bit words.
    std::vector<std::uint16_t> words(1 + (size + 1) / 2);
    // The leading word takes bytes 0 and 1, so the list starts at byte 2 and stays aligned. For a
    // list of 7 bytes the buffer has 1 + 4 = 5 words, or 10 bytes, of which 9 are used.
    words[0] = 16;
    auto* bytes = reinterpret_cast<std::uint8_t*>(words.data());
    std::uint8_t* end = nullptr;
    VKSTATUS status = list.PutRecord(bytes + 2, &end);
    if (VkIsError(status)) return status;
    // The end pointer set by PutRecord cuts off the spare byte that rounding up to whole words can
    // add.
    data->assign(bytes, end);
    return 0;
}

// A null action gives a list without entries, which VkSimpleActionsHotspotData then refuses with
// VKERR_NULL_POINTER.
VkSimpleActions VkSimpleActionsOf(const VkSimpleAction& action) {
    VkSimpleActions list;
    if (!action.IsNull()) list.Append(action);
    return list;
}

// Replaces signature, flags and data of a begin record. The old record is read first so that the
// fields not set here, such as the hotspot kind, survive. The flags are replaced whole, not
// merged, so callers must pass every flag they want to keep.
VKSTATUS VkRewriteHotspotRecord(VkRTObjectBody* body, std::uint16_t signature, std::uint32_t flags, const void* data,
                                std::uint32_t dataLength) {
    if (dataLength > 0xFFFF - sizeof(VkHotspotRecord)) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    if (dataLength && !data) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkHotspotRecord record{};
    VKSTATUS status = body->ReadStructure(230, &record, 0);
    if (VkIsError(status)) return status;
    record.Signature = signature;
    record.Flags = flags;
    record.DataLength = std::uint16_t(dataLength);
    // Length covers the fixed part and the data, and DataLength the data alone. The range check at
    // the top keeps both within 16 bits.
    record.Length = std::uint16_t(sizeof record + dataLength);
    status = body->WriteStructure(230, &record, 0, record.Length);
    if (!VkIsError(status) && dataLength) status = body->WriteBytes(dataLength, data, sizeof record);
    // A shorter rewrite leaves old bytes behind the record: its pad byte is zeroed.
    const unsigned char pad = 0;
    // An odd length such as 17 fills bytes 0 to 16, and the zero goes to byte 17. The pad is not
    // counted in Length.
    if (!VkIsError(status) && (record.Length & 1)) status = body->WriteBytes(1, &pad, record.Length);
    return status;
}

// ---- VkHotspotEnd ----------------------------------------------------------------

VkHotspotEnd::VkHotspotEnd(std::uint16_t signature) {
    if (signature != 0x7F && signature != 0xAE && signature != 0xAA) VkThrowStatus(VKERR_INVALID_PARAMETER);
    auto* body = new VkRTObjectBody(signature);
    body->SetType(VKRTTYPE_HOTSPOT_END);
    SetBody(body);
    EndRecord record{std::uint8_t(signature), std::uint8_t(zphOdsLength(231))};
    VKSTATUS status = 0;
    {
        // With throw mode off, a failed write comes back as a status. The scope closes before the
        // status is thrown, so the previous mode is back in force by then.
        VkThrowModeScope quiet(false);
        status = body->WriteStructure(231, &record, 0);
    }
    if (status) VkThrowStatus(status);
}

// ---- VkHotspotBody ---------------------------------------------------------------

VkHotspotBody::VkHotspotBody(std::uint16_t signature, std::uint16_t kind, std::uint32_t flags)
    : VkRTContainerBody(signature) {
    // A new hotspot gets two nested brackets: an outer pair of markers, and its own begin record
    // with the matching End record. For 0xFF7E these are 0xFFAD and 0xAE outside, 0xFF7E and 0x7F
    // inside. A signature without markers is refused.
    std::uint16_t beginMarker = 0, endMarker = 0;
    if (!markersOf(signature, &beginMarker, &endMarker)) VkThrowStatus(VKERR_INVALID_PARAMETER);
    SetType(VKRTTYPE_HOTSPOT);
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = CreateBeginRecord(beginMarker);
        if (!VkIsError(status)) status = CreateEndRecord(endMarker);
        // The record starts without data, so its length is just the fixed part and DataLength is
        // 0. WriteBeginRecord adds data later.
        VkHotspotRecord record{signature, sizeof(VkHotspotRecord), kind, flags, 0};
        if (!VkIsError(status)) status = WriteStructure(230, &record, 0);
    }
    if (VkIsError(status)) VkThrowStatus(status);
    End = VkHotspotEnd(VkHotspotEndSignature(signature));
}

VkHotspotBody::VkHotspotBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size)
    : VkRTContainerBody(signature, handle, offset, size) {
    // A hotspot made from a stored record gets no markers and no End here. The end record is
    // handed over separately through SetHotspotEndRecord, and missing markers are accepted when
    // the hotspot is written back.
    if (!VkHotspotEndSignature(signature)) VkThrowStatus(VKERR_INVALID_PARAMETER);
    SetType(VKRTTYPE_HOTSPOT);
}

// The qualified name shows which Close runs: during destruction a virtual call would not reach a
// derived class, so each class releases its own records from its own destructor.
VkHotspotBody::~VkHotspotBody() { VkHotspotBody::Close(); }

VKSTATUS VkHotspotBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    End.SetBody(nullptr);
    return VkRTContainerBody::Close();
}

// Stores the record without marking the hotspot modified, unlike WriteBeginRecord. Attaching what
// was read must not count as a change, because an action hotspot gains markers only when it is
// modified.
VKSTATUS VkHotspotBody::SetHotspotEndRecord(const VkRTObject& record) {
    if (record.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    End = record;
    return 0;
}

VKSTATUS VkHotspotBody::ReadBeginRecord(VkHotspotRecord* out) { return ReadStructure(230, out, 0); }

VKSTATUS VkHotspotBody::WriteBeginRecord(std::uint16_t signature, std::uint32_t flags, const void* data,
                                         std::uint32_t dataLength) {
    VKSTATUS status = VkRewriteHotspotRecord(this, signature, flags, data, dataLength);
    if (VkIsError(status)) return status;
    // The modified mark matters beyond saving: VkActionHotspotBody::GetSize looks at it when it
    // decides whether to add markers.
    return SetModified(true);
}

VKSTATUS VkHotspotBody::SetShowBorder(bool show) {
    if (Closed) VkThrowStatus(VKERR_CLOSED);
    VkHotspotRecord record{};
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = ReadBeginRecord(&record);
        if (!VkIsError(status)) {
            // The two border flags exclude each other, so both are cleared before one is set. The
            // other flags and the lengths go back as they were read.
            record.Flags &= ~(VKHOTSPOT_SHOW_BORDER | VKHOTSPOT_NO_BORDER);
            record.Flags |= show ? VKHOTSPOT_SHOW_BORDER : VKHOTSPOT_NO_BORDER;
            status = WriteStructure(230, &record, 0);
        }
    }
    // Failures leave this method as exceptions, whatever the throw mode of the caller, and so does
    // a call on a closed body.
    if (VkIsError(status)) VkThrowStatus(status);
    return SetModified(true);
}

VKSTATUS VkHotspotBody::SetGraphic(const VkRTObject& picture) {
    // The old contents go first, so if copying the picture fails afterwards, the hotspot is left
    // without children.
    VKSTATUS status = RemoveAllChildren();
    if (VkIsError(status)) return status;
    // The hotspot takes in a copy, so the caller's picture stays where it is.
    VkGraphic copy;
    status = copy.CopyFrom(picture);
    if (!VkIsError(status)) status = AddChild(copy);
    return status;
}

VKSTATUS VkHotspotBody::CopyContentsTo(VkRichText* target) {
    if (!target) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (!HasChildren()) return VkRaiseStatus(VKERR_CORRUPT);
    VkRTCursor start, end;
    VKSTATUS status = GetStartCursor(&start);
    if (!status) status = GetEndCursor(&end);
    // The range runs between this hotspot's own start and end cursors, and any nonzero status,
    // warnings included, ends the work here.
    if (!status) status = CopyRange(start, end, target);
    if (status) return status;
    // The range may bring the hotspot's own brackets: unwrap it so only its contents stay.
    VkRTCursor cursor;
    if ((status = target->GetCursor(&cursor))) return status;
    VkRTObject copied;
    status = cursor.GotoFirstOfType(VKRTTYPE_HOTSPOT, &copied);
    // No hotspot in the target means that the range brought only contents, so there is nothing to
    // unwrap and the copy has succeeded.
    if (status == VKWARN_NO_MATCH) return 0;
    if (status) return status;
    return target->DeleteObject(&copied);
}

VKSTATUS VkHotspotBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    VKSTATUS status = VkRTCheckCopySource(this, other, VKRTTYPE_HOTSPOT);
    if (status) return status;
    if (auto* source = dynamic_cast<VkHotspotBody*>(other)) {
        VkRTObject end;
        if (!source->End.IsNull()) {
            // The end record is copied into a local object first, so a failed copy leaves the
            // present End in place. A source without an end record clears it.
            status = end.CopyFrom(source->End);
            if (VkIsError(status)) return VkRaiseStatus(status);
        }
        End = end;
    }
    return VkRTContainerBody::CopyFrom(other, mode);
}

// Adds up the parts that CommitHotspot writes, except the extras, which the caller must add
// itself. A part added to one of the two methods has to be added to the other, or the announced
// size and the written bytes disagree.
std::uint32_t VkHotspotBody::HotspotSize() {
    std::uint32_t size = VkRTObjectBody::GetSize();
    size += VkRTSizeIfSet(BeginRecord) + VkRTSizeIfSet(EndRecord) + VkRTSizeIfSet(NameTextRecord) +
            VkRTSizeIfSet(HTMLTagsRecord);
    size += VkRTChildrenSize(this);
    return size + VkRTSizeIfSet(End);
}

std::uint32_t VkHotspotBody::GetSize() { return HotspotSize(); }

// Writes the hotspot in stored order: begin marker, begin record, extras, name record, children,
// attribute record, End, end marker. Each step takes its offset from *nextOffset and moves it on,
// and the first error stops the rest.
VKSTATUS VkHotspotBody::CommitHotspot(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset,
                                      const VkRTObject* extras, std::uint32_t extraCount) {
    if (!nextOffset) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *nextOffset = offset;
    VKSTATUS status = VkRTCommitIfSet(BeginRecord, sink, nextOffset);
    // The qualified call writes only this body's own record. Children and markers have their own
    // steps here, so the container's Commit must not be used.
    if (!VkIsError(status)) status = VkRTObjectBody::Commit(*nextOffset, sink, nextOffset);
    for (std::uint32_t i = 0; i < extraCount && !VkIsError(status); ++i)
        status = VkRTCommitIfSet(extras[i], sink, nextOffset);
    // The name and attribute records the reader gave the hotspot go back with it.
    if (!VkIsError(status)) status = VkRTCommitIfSet(NameTextRecord, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitChildren(this, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(HTMLTagsRecord, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(End, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(EndRecord, sink, nextOffset);
    // Warnings from the steps are dropped and reported as success; only errors reach the caller.
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

VKSTATUS VkHotspotBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    return CommitHotspot(offset, sink, nextOffset, nullptr, 0);
}

// ---- VkHotspot -------------------------------------------------------------------

VKSTATUS VkHotspot::SetShowBorder(bool show) {
    VkHotspotBody* body = GetHotspotBody();
    // A handle without a body throws here, whereas SetGraphic and CopyContentsTo return the same
    // code as a status.
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->SetShowBorder(show);
}

VKSTATUS VkHotspot::SetGraphic(const VkGraphic& picture) {
    VkHotspotBody* body = GetHotspotBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->SetGraphic(picture);
}

VKSTATUS VkHotspot::CopyContentsTo(VkRichText* target) {
    VkHotspotBody* body = GetHotspotBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->CopyContentsTo(target);
}

namespace {

// Runs a setter of a creating constructor with throw mode off and throws its failure.
template <typename Fn>
void setOrThrow(Fn&& fn) {
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = fn();
    }
    // Only errors are thrown; a warning from the setter lets the constructor finish.
    if (VkIsError(status)) VkThrowStatus(status);
}

}  // namespace

// ---- Computed text ---------------------------------------------------------------

VkComputedTextBody::VkComputedTextBody(const VkFormula& formula) : VkPopupBody(std::uint16_t(0xFFAD)) {
    setOrThrow([&] {
        // A formula with no compiled form gives a hotspot without data, as a null pointer is
        // accepted when the size is 0. The action hotspot constructor throws in that case.
        const std::uint32_t size = VkRTCompiledSize(formula);
        return WriteBeginRecord(0xFFAD, 0x50018, size ? formula.GetCompiledFormula() : nullptr, size);
    });
}

VkComputedText::VkComputedText(const VkFormula& formula) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    auto* body = new VkComputedTextBody(formula);
    SetBody(body);
    VkStylizedText run(VkString(""));
    // The text run gives the hotspot a child; CopyContentsTo answers VKERR_CORRUPT for a hotspot
    // that has none.
    setOrThrow([&] { return body->AddChild(run); });
}

// ---- Action hotspots -------------------------------------------------------------

VkActionHotspotBody::VkActionHotspotBody(std::uint16_t signature) : VkHotspotBody(signature, 2, VKHOTSPOT_SHOW_BORDER) {
    // The base constructor has already set VKRTTYPE_HOTSPOT, so the narrower type must be set
    // after it.
    SetType(VKRTTYPE_ACTION_HOTSPOT);
}

VkActionHotspotBody::VkActionHotspotBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset,
                                         std::uint32_t size)
    : VkHotspotBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_ACTION_HOTSPOT);
}

VkActionHotspotBody::VkActionHotspotBody(const VkFormula& formula) : VkHotspotBody(0xFFAD, 2, VKHOTSPOT_SHOW_BORDER) {
    SetType(VKRTTYPE_ACTION_HOTSPOT);
    // Checked ahead of SetFormula so that the caller sees VKERR_INVALID_PARAMETER; SetFormula
    // itself would report VKERR_NULL_POINTER.
    if (VkRTCompiledSize(formula) == 0) VkThrowStatus(VKERR_INVALID_PARAMETER);
    setOrThrow([&] { return SetFormula(formula); });
}

VkActionHotspotBody::VkActionHotspotBody(const VkHevraScript& script)
    : VkHotspotBody(0xFFAD, 2, VKHOTSPOT_SHOW_BORDER) {
    SetType(VKRTTYPE_ACTION_HOTSPOT);
    if (!script.HasSource() && !script.HasObjectCode()) VkThrowStatus(VKERR_NULL_POINTER);
    setOrThrow([&] { return SetScript(script); });
}

VkActionHotspotBody::VkActionHotspotBody(const VkSimpleAction& action)
    : VkHotspotBody(0xFFAD, 2, VKHOTSPOT_SHOW_BORDER) {
    SetType(VKRTTYPE_ACTION_HOTSPOT);
    if (action.IsNull()) VkThrowStatus(VKERR_INVALID_PARAMETER);
    setOrThrow([&] { return SetSimpleActions(action); });
}

VkActionHotspotBody::VkActionHotspotBody(const VkSimpleActions& actions)
    : VkHotspotBody(0xFFAD, 2, VKHOTSPOT_SHOW_BORDER) {
    SetType(VKRTTYPE_ACTION_HOTSPOT);
    // Only a null list is caught here. A list with no actions passes and is then refused by
    // VkSimpleActionsHotspotData, so the constructor throws VKERR_NULL_POINTER for it.
    if (actions.IsNull()) VkThrowStatus(VKERR_INVALID_PARAMETER);
    setOrThrow([&] { return SetSimpleActions(actions); });
}

VkActionHotspotBody::~VkActionHotspotBody() { VkActionHotspotBody::Close(); }

VKSTATUS VkActionHotspotBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    // The records that only action hotspots hold are released first, then the base class closes
    // the rest.
    ObjectCode.SetBody(nullptr);
    JavaScript = VkRTContainer();
    return VkHotspotBody::Close();
}

std::uint32_t VkActionHotspotBody::GetActionType() {
    VkHotspotRecord record{};
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = ReadBeginRecord(&record);
    }
    if (VkIsError(status)) VkThrowStatus(status);
    // A begin signature other than 0xFFAD is treated as having no flags, so such a hotspot reports
    // VKACTION_NONE. When several action flags are set, the first test that matches decides:
    // simple actions, script, formula, JavaScript.
    const std::uint32_t flags = record.Signature == 0xFFAD ? record.Flags : 0;
    if (flags & VKHOTSPOT_ACTIONS) return VKACTION_SIMPLE_ACTIONS;
    if (flags & VKHOTSPOT_SCRIPT) return VKACTION_SCRIPT;
    if (flags & VKHOTSPOT_FORMULA) return VKACTION_FORMULA;
    if (flags & VKHOTSPOT_JAVASCRIPT) return VKACTION_JAVASCRIPT;
    return VKACTION_NONE;
}

VKSTATUS VkActionHotspotBody::SetFormula(const VkFormula& formula) {
    const std::uint32_t size = VkRTCompiledSize(formula);
    if (size == 0) return VkRaiseStatus(VKERR_NULL_POINTER);
    // Commit writes whatever ObjectCode holds, so code left from an earlier script would otherwise
    // be stored behind the formula.
    ObjectCode.SetBody(nullptr);
    VkHotspotRecord record{};
    VKSTATUS status = ReadBeginRecord(&record);
    if (VkIsError(status)) return status;
    // WriteBeginRecord would put 0xFFAD over another signature while End keeps its old one: a
    // 0xFFA9 hotspot ends with 0xAA, not 0xAE. The conversion is therefore refused.
    if (record.Signature != 0xFFAD) return VkRaiseStatus(VKERR_CONVERSION);
    // The fixed flags replace the old ones, a border choice made through SetShowBorder included,
    // so that call belongs after this one. The same holds for SetScript and SetSimpleActions.
    return WriteBeginRecord(0xFFAD, 0x14, formula.GetCompiledFormula(), size);
}

VKSTATUS VkActionHotspotBody::SetScript(const VkHevraScript& script) {
    if (!script.HasSource() && !script.HasObjectCode()) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkHotspotRecord record{};
    VKSTATUS status = ReadBeginRecord(&record);
    if (VkIsError(status)) return status;
    if (record.Signature != 0xFFAD) return VkRaiseStatus(VKERR_CONVERSION);
    VkRTObject code;
    // The code record is built before the begin record is touched, and stored only after the
    // source has been written. A failure in either step leaves the previous ObjectCode in place.
    status = VkMakeObjectCodeRecord(script.GetObjectCode(), script.GetObjectCodeSize(), &code);
    if (VkIsError(status)) return status;
    // The local string keeps the text alive while its pointer is used in the next call.
    const VkString source = script.GetSource();
    status = WriteBeginRecord(0xFFAD, 0x104, source.GetTextPtr(), script.GetSourceByteCount());
    if (VkIsError(status)) return status;
    ObjectCode = code;
    return SetModified(true);
}

VKSTATUS VkActionHotspotBody::SetSimpleActions(const VkSimpleActions& actions) {
    std::vector<unsigned char> data;
    // The list is turned into bytes before anything is changed, so a refused list leaves the
    // hotspot with its old action.
    VKSTATUS status = VkSimpleActionsHotspotData(actions, &data);
    if (VkIsError(status)) return status;
    ObjectCode.SetBody(nullptr);
    return WriteBeginRecord(0xFFAD, 0x84, data.data(), std::uint32_t(data.size()));
}

VKSTATUS VkActionHotspotBody::SetSimpleActions(const VkSimpleAction& action) {
    if (action.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    return SetSimpleActions(VkSimpleActionsOf(action));
}

VKSTATUS VkActionHotspotBody::SetObjectCodeRecord(const VkRTObject& record) {
    if (record.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    // Like SetHotspotEndRecord, this does not mark the hotspot modified.
    ObjectCode = record;
    return 0;
}

VKSTATUS VkActionHotspotBody::AppendJavaScriptRecord(const VkRTObject& record) {
    // The container is made with the first record, so a hotspot without JavaScript keeps a null
    // one.
    if (JavaScript.IsNull()) JavaScript = VkRTContainer(new VkRTContainerBody(0));
    return JavaScript.AddChild(record);
}

VKSTATUS VkActionHotspotBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    VKSTATUS status = VkRTCheckCopySource(this, other, VKRTTYPE_ACTION_HOTSPOT);
    if (status) return status;
    auto* source = dynamic_cast<VkActionHotspotBody*>(other);
    if (source) {
        // The source's action type decides which attached records are worth copying: object code
        // only for a script, JavaScript records only for JavaScript. For any other type both end
        // up null in the copy, even if the source still holds some.
        const std::uint32_t kind = source->GetActionType();
        VkRTObject code;
        VkRTContainer script;
        if (kind == VKACTION_SCRIPT && !source->ObjectCode.IsNull()) status = code.CopyFrom(source->ObjectCode);
        if (!VkIsError(status) && kind == VKACTION_JAVASCRIPT && !source->JavaScript.IsNull())
            status = script.CreateCopy(source->JavaScript, 2);
        // Both copies are made into locals, so an error here leaves the attached records of this
        // hotspot unchanged.
        if (VkIsError(status)) return VkRaiseStatus(status);
        ObjectCode = code;
        JavaScript = script;
    }
    return VkHotspotBody::CopyFrom(other, mode);
}

// Name, attribute and JavaScript records need the outer marker pair around the hotspot. A
// JavaScript container counts only when it has children.
bool VkActionHotspotBody::NeedsMarkers() const {
    return !HTMLTagsRecord.IsNull() || !NameTextRecord.IsNull() ||
           (!JavaScript.IsNull() && JavaScript.GetRTContainerBody()->HasChildren());
}

// Asking for the size can change the hotspot by adding its markers, so GetSize has to run before
// Commit: a modified hotspot with a name or attribute record but no begin marker is refused there.
std::uint32_t VkActionHotspotBody::GetSize() {
    // Only a changed hotspot gains a frame; one read without it goes back as stored.
    if (BeginRecord.IsNull() && EndRecord.IsNull() && NeedsMarkers() && IsModified()) {
        // The results of the two calls are not looked at here. Commit returns VKERR_CORRUPT if
        // only one of the markers exists.
        VkThrowModeScope quiet(false);
        CreateBeginRecord(0xFFAD);
        CreateEndRecord(0xAE);
    }
    return HotspotSize() + VkRTSizeIfSet(ObjectCode) + VkRTSizeIfSet(JavaScript);
}

VKSTATUS VkActionHotspotBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    // Markers must come as a pair. Having neither is accepted, except for a modified hotspot that
    // carries a name or attribute record.
    if ((BeginRecord.IsNull() &&
         (!EndRecord.IsNull() || ((!HTMLTagsRecord.IsNull() || !NameTextRecord.IsNull()) && IsModified()))) ||
        (!BeginRecord.IsNull() && EndRecord.IsNull()))
        return VkRaiseStatus(VKERR_CORRUPT);
    // This must come before CommitHotspot, which writes the begin record with whatever flags it
    // then holds.
    VKSTATUS status = VkAdjustHotspotForNote(this, sink);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Object code and JavaScript records follow directly behind the begin record, and null ones
    // are skipped. GetSize adds the same two, so both lists have to change together.
    const VkRTObject extras[] = {ObjectCode, JavaScript};
    return CommitHotspot(offset, sink, nextOffset, extras, 2);
}

VkActionHotspot::VkActionHotspot(const VkFormula& formula) {
    // Tested before the body is built, as in the other creating constructors. If the body's
    // constructor throws, SetBody is not reached and the language frees the allocation.
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    SetBody(new VkActionHotspotBody(formula));
}

VkActionHotspot::VkActionHotspot(const VkHevraScript& script) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    SetBody(new VkActionHotspotBody(script));
}

VkActionHotspot::VkActionHotspot(const VkSimpleAction& action) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    SetBody(new VkActionHotspotBody(action));
}

VkActionHotspot::VkActionHotspot(const VkSimpleActions& actions) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    SetBody(new VkActionHotspotBody(actions));
}

std::uint32_t VkActionHotspot::GetActionType() const {
    VkActionHotspotBody* body = GetActionHotspotBody();
    // There is no status to return, so a handle without a body throws. That keeps it apart from
    // VKACTION_NONE, which describes an existing hotspot without an action.
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetActionType();
}
