// Actions: the stored records of one action bar button, read and written back.

#include "toolkit/design/vkaction.h"

#include <algorithm>
#include <cstring>

#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/design/vkactions.h"
#include "toolkit/design/recbytes.h"
#include "toolkit/richtext/vkrtrec.h"

// Keeps an action twice over: as packed header arrays (Record, Icon, Target) and as decoded title,
// formulas and program, and converts between the two. Read checks and unpacks the stored bytes,
// and WriteActionRecords puts out the same layout. VkAction is the handle: its setters change a
// part, adjust the length words for it and then call Changed, which recomputes the record length
// and tells the owner. Writing is refused when headers and parts disagree, so that order matters.
// Script object code lives outside the records, in a note item named after the action's index.
const VkSystemAction kVkSystemActions[7] = {
    {1, 31822, "Categori_ze"}, {2, 2562, "_Edit Document"},      {3, 2563, "Send Docu_ment"},
    {4, 2564, "_Forward"},     {5, 31805, "_Move To Folder..."}, {6, 31806, "_Remove From Folder"},
    {0, 0, nullptr},
};

namespace {

using vkrec::bytesOf;
using vkrec::even;
using vkrec::get16;
using vkrec::get32;
using vkrec::set16;
using vkrec::set32;

// Read accepts records with these two signatures only behind an action of stored type 7, where
// they form its program.
constexpr std::uint16_t kEventSignature = 0xFFF9, kBlobSignature = 0xFFDC;
constexpr std::uint32_t kDefaultFlags = 0x19F;

std::uint32_t sizeOf(const VkFormula& f) { return VkRTCompiledSize(f); }

// Advances p past the bytes and, with pad, past one zero byte if n is odd: 5 bytes take up 6. The
// length words keep the unpadded count, so readers must apply even() to find the next part. With n
// of 0 nothing is copied, and bytes may be null.
void put(std::uint8_t*& p, const void* bytes, std::uint32_t n, bool pad) {
    if (n) std::memcpy(p, bytes, n);
    p += n;
    if (pad && (n & 1)) *p++ = 0;
}

void putText(std::uint8_t*& p, const VkString& s) { put(p, s.IsNull() ? nullptr : s.GetTextPtr(), bytesOf(s), true); }

void putFormula(std::uint8_t*& p, const VkFormula& f) {
    const std::uint32_t n = sizeOf(f);
    put(p, n ? f.GetCompiledFormula() : nullptr, n, true);
}

// Works on a copy of the pointer, so p stays where it was when the conversion fails.
VKSTATUS putStructure(std::uint8_t*& p, std::uint16_t structure, const void* source) {
    void* out = p;
    if (ZSTATUS s = zphOdsWrite(&out, structure, source, 1)) return s;
    p = static_cast<std::uint8_t*>(out);
    return 0;
}

// A length of 0 gives a null VkString and leaves bytes unread.
VkString gmbcs(const std::uint8_t* bytes, std::uint32_t n) {
    return n ? VkString::FromGMBCS(reinterpret_cast<const char*>(bytes), n) : VkString();
}

}  // namespace

// ---- Body -------------------------------------------------------------------------------

VkActionBody::VkActionBody() { Defaults(); }

// The lengths set here cover the fixed parts alone. The icon length must start out right, because
// the icon setters only add and subtract the name's size. It already counts the time structure
// that WriteExtensions puts between the icon header and the name.
void VkActionBody::Defaults() {
    set16(Record, kSignature);
    set32(Record + 2, zphOdsLength(kStructure));
    set32(Record + 10, kDefaultFlags);
    set16(Icon, kIconSignature);
    set16(Icon + 2, static_cast<std::uint16_t>(zphOdsLength(kIconStructure) + zphOdsLength(kTimeStructure)));
    set16(Icon + 8, 3);
    set16(Icon + 10, 19);
    set16(Target, kTargetSignature);
    set16(Target + 2, zphOdsLength(kTargetStructure));
}

VkActionBody::VkActionBody(const VkActionBody& other) : VkBody(other) { CopyFrom(other); }

// Builds a stored type 5 action that is not shown in the bar, its program being two words: the
// value, then the command. There is no owner to notify, so the length is computed directly, and
// last, since it depends on the title length, the type and ProgramSize. A 5 byte title gives the
// fixed size + 6 + 4.
VkActionBody::VkActionBody(const VkString& title, std::uint32_t value, std::uint16_t command) {
    if (value < 1 || value > 6) VkThrowStatus(VKERR_INVALID_PARAMETER);
    Defaults();
    set32(Record + 10, kDefaultFlags & ~VKACTION_SHOW_IN_BAR);
    Title = title;
    set16(Record + 14, static_cast<std::uint16_t>(bytesOf(Title)));
    SetStoredType(5);
    const std::uint16_t program[2] = {static_cast<std::uint16_t>(value), command};
    Raw.assign(reinterpret_cast<const char*>(program), sizeof program);
    ProgramKind = VKACTIONPROGRAM_RAW;
    ProgramSize = 4;
    set32(Record + 2, ComputeRecordLength());
}

VkActionBody::VkActionBody(std::uint32_t index, const std::uint8_t* value, std::uint32_t size, std::uint32_t offset,
                           std::uint32_t* next, VkActionsBody* owner, VkNoteBody* note)
    : Owner(owner) {
    VKSTATUS s = 0;
    {
        // Read reports failure by status. The inner block ends this scope before the status is
        // thrown, so the throw happens under the caller's own mode.
        VkThrowModeScope quiet(false);
        s = Read(index, value, size, offset, next, note);
    }
    if (s) VkThrowStatus(s);
}

// Unpacks the action at offset and the records that follow it, up to the next action or the end of
// the value. On success *next receives the position where reading stopped, so a caller can walk a
// list of actions. On failure the members may be partly filled.
VKSTATUS VkActionBody::Read(std::uint32_t index, const std::uint8_t* value, std::uint32_t size, std::uint32_t offset,
                            std::uint32_t* next, VkNoteBody* note) {
    const std::uint32_t fixed = zphOdsLength(kStructure);
    // Testing offset against size first keeps the unsigned subtraction from wrapping; the length
    // test below does the same for length - fixed.
    if (!value || offset > size || size - offset < fixed) return VKERR_CORRUPT;
    const std::uint8_t* at = value + offset;
    const void* in = at;
    if (ZSTATUS s = zphOdsRead(&in, kStructure, Record, 1)) return s;
    const std::uint32_t length = GetRecordLength();
    const std::uint32_t titleLength = get16(Record + 14), hideLength = get16(Record + 16);
    const std::uint16_t type = GetStoredType();
    // The parts must lie inside the record and the record inside the value.
    if (get16(Record) != kSignature || length < fixed || length > size - offset ||
        even(titleLength) + even(hideLength) > length - fixed)
        return VKERR_CORRUPT;
    Title = gmbcs(at + fixed, titleLength);
    if (hideLength) {
        // The hide-when formula is found from the end of the record, which works for every type:
        // WriteActionRecords puts it last inside the record, whether or not a program comes before
        // it.
        if (VKSTATUS s = HideWhen.SetCompiledFormula(at + length - even(hideLength), hideLength, 0)) return s;
    }
    const std::uint8_t* program = at + fixed + even(titleLength);
    // The program is what remains between title and hide-when formula. With 20 bytes behind the
    // fixed part, a 5 byte title and a 7 byte formula, it starts 6 bytes in and has 20 - 6 - 8 = 6
    // bytes. Type 7 starts from 0 because its program is in later records.
    std::uint32_t programSize = type == 7 ? 0 : length - fixed - even(titleLength) - even(hideLength);

    // The records behind the action: the extensions first, the event code of JavaScript.
    std::uint32_t position = offset + even(length);
    const std::uint8_t* events = nullptr;
    int seen = 0;
    bool icon = false, target = false;
    while (position < size) {
        std::uint16_t signature = 0;
        std::uint32_t recordLength = 0, header = 0;
        if (!VkRTRecordLength(value + position, size - position, &signature, &recordLength, &header))
            return VKERR_CORRUPT;
        // The signature of another action ends this one, and position then points at that action.
        if (signature == kSignature) break;
        if (recordLength > size - position) return VKERR_CORRUPT;
        // The icon record must come first, the target record first or second, and neither may
        // repeat or follow an event record. Anything else makes the whole action corrupt.
        if (signature == kIconSignature && seen == 0 && !icon && !events) {
            icon = true;
        } else if (signature == kTargetSignature && seen <= 1 && !target && !events) {
            target = true;
        } else if (type == 7 && (signature == kEventSignature || signature == kBlobSignature)) {
            // Since no extension is accepted after the first event record, the event records are
            // contiguous and can be kept as one block starting here.
            if (!events) events = value + position;
            programSize += even(recordLength);
        } else {
            return VKERR_CORRUPT;
        }
        if (signature == kIconSignature || signature == kTargetSignature)
            if (VKSTATUS s = ReadExtension(value + position, signature, recordLength)) return s;
        ++seen;
        position += std::min(even(recordLength), size - position);
    }
    // Without event records this is null, and Raw becomes empty.
    if (type == 7) program = events;
    switch (type) {
        case 1:
        case 3:
        case 4:
        case 5:
        case 7:
            // These programs are kept as undecoded bytes, which WriteProgram can put back as they
            // are. Formula, Simple and Java stay unset after reading; only the VkAction setters
            // fill them.
            Raw.assign(reinterpret_cast<const char*>(program), program ? programSize : 0);
            ProgramKind = VKACTIONPROGRAM_RAW;
            break;
        case 2: {
            // The source is in the record, but the object code has to be looked up in the note, so
            // a script action cannot be read without an open one.
            if (!note || !note->IsOpen()) return VKERR_NOT_INITIALIZED_OBJECT;
            // WriteProgram builds the same name from its index, so an action must be read with the
            // index it was written under to find its code.
            const std::string name = "$SCRIPTOBJ_" + std::to_string(index);
            ZBLOCKID block{};
            std::uint32_t valueLength = 0;
            const void* code = nullptr;
            std::uint32_t codeSize = 0;
            std::uint8_t* locked = nullptr;
            if (zphItemInfo(note->GetNoteHandle(), name.c_str(), static_cast<std::uint16_t>(name.size()), nullptr,
                            nullptr, &block, &valueLength) == 0 &&
                valueLength > 2) {
                // The first two bytes of the item value are not code and are skipped. A missing
                // item, or a value of 2 bytes or less, leaves the script with its source only.
                locked = static_cast<std::uint8_t*>(zphBlockLock(block));
                code = locked ? locked + 2 : nullptr;
                codeSize = locked ? valueLength - 2 : 0;
            }
            // The source is stored without a terminating zero, so a last zero byte is the pad.
            std::uint32_t sourceSize = programSize;
            if (sourceSize && program[sourceSize - 1] == 0) --sourceSize;
            Script =
                VkHevraScript(reinterpret_cast<const char*>(program), static_cast<int>(sourceSize), code, codeSize);
            // The block stays locked until the script has been built, because code points into it.
            if (locked) zphBlockUnlock(block);
            ProgramKind = VKACTIONPROGRAM_SCRIPT;
            break;
        }
        default: return VKERR_RT_INVALID;
    }
    ProgramSize = programSize;
    if (next) *next = position;
    return 0;
}

// Expects record to have length readable bytes, which Read has checked. Each length is tested
// before it is subtracted from, so a name that runs past its record is reported as corrupt.
VKSTATUS VkActionBody::ReadExtension(const std::uint8_t* record, std::uint16_t signature, std::uint32_t length) {
    const void* in = record;
    if (signature == kIconSignature) {
        const std::uint32_t fixed = zphOdsLength(kIconStructure), time = zphOdsLength(kTimeStructure);
        if (length < fixed + time) return VKERR_CORRUPT;
        if (ZSTATUS s = zphOdsRead(&in, kIconStructure, Icon, 1)) return s;
        const std::uint32_t nameLength = IconWord(12);
        if (nameLength > length - fixed - time) return VKERR_CORRUPT;
        const std::uint8_t* name = record + fixed + time;
        // Bit 0 of the icon flags tells whether the name bytes are a compiled formula or plain
        // text. The other form is cleared so that only one is held.
        if (IconFlags() & 1) {
            IconName = VkString();
            if (nameLength)
                if (VKSTATUS s = IconFormula.SetCompiledFormula(name, nameLength, 0)) return s;
        } else {
            IconFormula = VkFormula();
            IconName = gmbcs(name, nameLength);
        }
        return 0;
    }
    const std::uint32_t fixed = zphOdsLength(kTargetStructure);
    if (length < fixed) return VKERR_CORRUPT;
    if (ZSTATUS s = zphOdsRead(&in, kTargetStructure, Target, 1)) return s;
    if (TargetLength() > length - fixed) return VKERR_CORRUPT;
    TargetFrame = gmbcs(record + fixed, TargetLength());
    return 0;
}

// Owner, LastReplica and WrittenBefore are not taken over: the target keeps its own place in a
// list and its own write history. Changed comes last because it derives the length and
// SharedPending from the copied values.
void VkActionBody::CopyFrom(const VkActionBody& other) {
    std::memcpy(Record, other.Record, sizeof Record);
    std::memcpy(Icon, other.Icon, sizeof Icon);
    std::memcpy(Target, other.Target, sizeof Target);
    Title = other.Title;
    IconName = other.IconName;
    IconFormula = other.IconFormula;
    TargetFrame = other.TargetFrame;
    HideWhen = other.HideWhen;
    ProgramKind = other.ProgramKind;
    ProgramSize = other.ProgramSize;
    Raw = other.Raw;
    Formula = other.Formula;
    Script = other.Script;
    Simple = other.Simple;
    Java = other.Java;
    Changed();
}

std::uint16_t VkActionBody::GetStoredType() const { return get16(Record + 6); }

void VkActionBody::SetStoredType(std::uint16_t type) { set16(Record + 6, type); }

// Maps stored types to public ones: 4 and 5 both become 4, and 7 becomes 6. A stored type outside
// this list gives 0.
std::uint32_t VkActionBody::GetPublicType() const {
    switch (GetStoredType()) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 3;
        case 4:
        case 5: return 4;
        case 7: return 6;
        default: return 0;
    }
}

std::uint32_t VkActionBody::GetFlags() const { return get32(Record + 10); }

void VkActionBody::SetFlag(std::uint32_t mask, bool on) {
    set32(Record + 10, on ? (GetFlags() | mask) : (GetFlags() & ~mask));
}

void VkActionBody::SetWord(std::uint32_t offset, std::uint16_t value) { set16(Record + offset, value); }

void VkActionBody::SetDword(std::uint32_t offset, std::uint32_t value) { set32(Record + offset, value); }

std::uint32_t VkActionBody::GetShareID() const { return get32(Record + 18); }

std::uint32_t VkActionBody::GetRecordLength() const { return get32(Record + 2); }

std::uint16_t VkActionBody::IconWord(std::uint32_t offset) const { return get16(Icon + offset); }

void VkActionBody::SetIconWord(std::uint32_t offset, std::uint16_t value) { set16(Icon + offset, value); }

std::uint32_t VkActionBody::IconFlags() const { return get32(Icon + 4); }

void VkActionBody::SetIconFlags(std::uint32_t flags) { set32(Icon + 4, flags); }

std::uint16_t VkActionBody::TargetLength() const { return get16(Target + 4); }

// Counts each part at its padded size: a 5 byte title and a 7 byte formula add 6 + 8. The program
// of type 7 is left out because it follows in records of its own.
std::uint32_t VkActionBody::ComputeRecordLength() const {
    std::uint32_t length = zphOdsLength(kStructure) + even(get16(Record + 14)) + even(get16(Record + 16));
    if (GetStoredType() != 7) length += even(ProgramSize);
    return even(length);
}

// Must run after a setter has updated the type, the length words, ProgramSize and the flags, since
// it computes from them. Without it the stored length goes stale and WriteActionRecords refuses
// the action.
void VkActionBody::Changed() {
    set32(Record + 2, ComputeRecordLength());
    if (Owner) Owner->SetModified(true);
    SharedPending = IsShared();
}

// Clears every form of program, so that a setter leaves just the one it stores. Title, icon,
// target and hide-when formula are kept. The record length is not touched here; the caller sets
// the new program and then calls Changed.
void VkActionBody::FreeProgram() {
    Raw.clear();
    Formula = VkFormula();
    Script = VkHevraScript();
    Simple = VkSimpleActions();
    Java = VkJavaScript();
    ProgramKind = VKACTIONPROGRAM_NONE;
    ProgramSize = 0;
}

// Has to follow the same conditions as WriteActionRecords, because it tells how much room the
// records take. Icon and target count only when they have a name, as in WriteExtensions. A type 7
// action has no short form and gives 0.
std::uint32_t VkActionBody::GetRecordsSize(bool fullForm) const {
    const bool java = GetStoredType() == 7;
    if (java && !fullForm) return 0;
    std::uint32_t size = even(GetRecordLength());
    if (fullForm) {
        if (IconWord(12)) size += even(IconWord(2));
        if (TargetLength()) size += even(get16(Target + 2));
    }
    if (java) size += even(ProgramSize);
    return size;
}

// The buffer at *at must have room for GetRecordsSize(target.fullForm) bytes. *at moves past the
// records only on success, so after a failure it still marks the start, though bytes behind it may
// have been overwritten.
VKSTATUS VkActionBody::WriteActionRecords(std::uint32_t index, const VkActionWriteTarget& target, std::uint8_t** at) {
    if (!at || !*at) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const std::uint16_t type = GetStoredType();
    if (type == 7 && !target.fullForm) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // The program kind must match the stored type. RAW fits each type accepted here, because Read
    // keeps most programs that way.
    bool kindFits = false;
    switch (type) {
        case 1: kindFits = ProgramKind == VKACTIONPROGRAM_FORMULA || ProgramKind == VKACTIONPROGRAM_RAW; break;
        case 2: kindFits = ProgramKind == VKACTIONPROGRAM_SCRIPT || ProgramKind == VKACTIONPROGRAM_RAW; break;
        case 3:
        case 5: kindFits = ProgramKind == VKACTIONPROGRAM_SIMPLE || ProgramKind == VKACTIONPROGRAM_RAW; break;
        case 7: kindFits = ProgramKind == VKACTIONPROGRAM_JAVASCRIPT || ProgramKind == VKACTIONPROGRAM_RAW; break;
        default: break;
    }
    const std::uint32_t hideLength = get16(Record + 16);
    bool consistent = kindFits && GetRecordLength() == ComputeRecordLength() && bytesOf(Title) == get16(Record + 14) &&
                      (hideLength == 0 || sizeOf(HideWhen) == hideLength);
    // The icon and target lengths matter only in the full form; the short form does not write
    // those records.
    if (consistent && target.fullForm) {
        const std::uint32_t iconBytes = (IconFlags() & 1) ? sizeOf(IconFormula) : bytesOf(IconName);
        consistent = iconBytes == IconWord(12) && bytesOf(TargetFrame) == TargetLength();
    }
    if (!consistent) return VkRaiseStatus(VKERR_CORRUPT);

    VkDatabaseBody* db = target.note ? target.note->GetDatabaseBody() : nullptr;
    if (target.sharedNote) {
        // The flag is settled before Record is copied out below, so the stored header carries the
        // new value. It does not affect the length, so the check above still holds.
        SetFlag(VKACTION_SHARED, true);
    } else if (WrittenBefore && db && std::memcmp(LastReplica, db->GetReplicaID(), 8) != 0) {
        // A shared action copied into another replica is no longer the shared one.
        SetFlag(VKACTION_SHARED, false);
    }

    std::uint8_t* p = *at;
    if (ZSTATUS s = putStructure(p, kStructure, Record)) return VkRaiseStatus(s);
    putText(p, Title);
    // For type 7 the hide-when formula directly follows the title and closes the record;
    // extensions and then event records come after it. For other types the program sits inside the
    // record, before the formula, and the extensions come last. Read depends on both orders.
    if (type == 7) {
        putFormula(p, HideWhen);
        if (target.fullForm) WriteExtensions(p);
        if (VKSTATUS s = WriteProgram(index, target, p)) return s;
    } else {
        if (VKSTATUS s = WriteProgram(index, target, p)) return s;
        putFormula(p, HideWhen);
        if (target.fullForm) WriteExtensions(p);
    }
    *at = p;
    // Remembers the replica so that the next write can tell whether the action has moved to
    // another one.
    if (db) {
        std::memcpy(LastReplica, db->GetReplicaID(), 8);
        WrittenBefore = true;
    }
    return 0;
}

// Writes the icon record before the target record, the order Read insists on, and omits a record
// whose name is empty.
void VkActionBody::WriteExtensions(std::uint8_t*& p) const {
    if (IconWord(12)) {
        putStructure(p, kIconStructure, Icon);
        ZTIME time{};
        // The time is a constant put there to fill the layout; ReadExtension steps over it to
        // reach the name.
        zphTimeConstant(0, &time);
        putStructure(p, kTimeStructure, &time);
        if (IconFlags() & 1) putFormula(p, IconFormula);
        else putText(p, IconName);
    }
    if (TargetLength()) {
        putStructure(p, kTargetStructure, Target);
        putText(p, TargetFrame);
    }
}

VKSTATUS VkActionBody::WriteProgram(std::uint32_t index, const VkActionWriteTarget& target, std::uint8_t*& p) const {
    switch (ProgramKind) {
        case VKACTIONPROGRAM_FORMULA: putFormula(p, Formula); return 0;
        case VKACTIONPROGRAM_SCRIPT: {
            const VkString source = Script.IsNull() ? VkString() : Script.GetSource();
            putText(p, source);
            // Object code goes into the note as a separate item, so it takes no room in the buffer
            // and is not part of ProgramSize. It is stored only when the target asks for it and
            // has an open note.
            if (Script.HasObjectCode() && target.objectCode && target.note && target.note->IsOpen()) {
                const std::string name = "$SCRIPTOBJ_" + std::to_string(index);
                if (ZSTATUS s = target.note->AppendItem(target.note->GetNoteHandle(), VKITEM_SUMMARY_IF_ROOM,
                                                        name.c_str(), static_cast<std::uint16_t>(name.size()), 20,
                                                        Script.GetObjectCode(), Script.GetObjectCodeSize()))
                    return VkRaiseStatus(s & 0xFFFF);
            }
            return 0;
        }
        case VKACTIONPROGRAM_SIMPLE: {
            // This word leads the list of simple actions and accounts for the + 2 in
            // SetSimpleActions. A program that was read as RAW already contains it.
            const std::uint16_t marker = 16;
            put(p, &marker, 2, false);
            if (!Simple.IsNull()) {
                if (VKSTATUS s = Simple.PutRecord(p, &p)) return s;
            }
            return 0;
        }
        case VKACTIONPROGRAM_JAVASCRIPT:
            if (Java.IsNull()) return 0;
            return Java.WriteEventRecords(p, &p);
        case VKACTIONPROGRAM_RAW: put(p, Raw.data(), static_cast<std::uint32_t>(Raw.size()), true); return 0;
        default: return 0;
    }
}

// ---- Handle -----------------------------------------------------------------------------

VkActionBody* VkAction::Created() {
    if (!Body) VkSmartPtr::operator=(new VkActionBody());
    return GetActionBody();
}

// Where raising the status does not throw, this returns null for an empty handle, so callers test
// the result before using it.
VkActionBody* VkAction::Needed() const {
    if (!Body) VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetActionBody();
}

std::uint32_t VkAction::GetType() const {
    VkActionBody* body = Needed();
    return body ? body->GetPublicType() : 0;
}

// Identifies the action by its command word, not by the value word stored before it: command 2563
// gives 3. An unknown command gives 0. Any other type, or a program that is empty or longer than 4
// bytes, throws.
std::uint32_t VkAction::GetSystemActionType() const {
    VkActionBody* body = Needed();
    if (!body) return 0;
    const std::uint16_t type = body->GetStoredType();
    if ((type != 4 && type != 5) || body->ProgramKind != VKACTIONPROGRAM_RAW || body->Raw.empty() ||
        body->Raw.size() > 4)
        VkThrowStatus(VKERR_WRONG_SITUATION);
    // Missing bytes count as zero, so a 2 byte program has command 0. That equals only the closing
    // table entry, which the test of a.value passes over.
    std::uint8_t program[4] = {};
    std::memcpy(program, body->Raw.data(), body->Raw.size());
    const std::uint16_t command = get16(program + 2);
    for (const VkSystemAction& a : kVkSystemActions)
        if (a.value && a.command == command) return a.value;
    return 0;
}

VkString VkAction::GetTitle() const {
    VkActionBody* body = Needed();
    return body ? body->Title : VkString();
}

std::uint32_t VkAction::GetFlags() const {
    VkActionBody* body = Needed();
    return body ? body->GetFlags() : 0;
}

std::uint32_t VkAction::GetShareID() const {
    VkActionBody* body = Needed();
    return body ? body->GetShareID() : 0;
}

std::uint16_t VkAction::GetIconNumber() const {
    VkActionBody* body = Needed();
    return body ? get16(body->Record + 8) : 0;
}

VKSTATUS VkAction::SetTitle(const VkString& title) {
    VkActionBody* body = Created();
    // The title length is stored in 16 bits, so 65535 bytes is the limit.
    if (bytesOf(title) > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    body->Title = title;
    body->SetWord(14, static_cast<std::uint16_t>(bytesOf(title)));
    body->Changed();
    return 0;
}

// The old program is freed first, as FreeProgram also resets the kind and size set below. The same
// sequence is used by the other program setters.
VKSTATUS VkAction::SetFormula(const VkFormula& formula) {
    VkActionBody* body = Created();
    body->FreeProgram();
    body->Formula = formula;
    body->SetStoredType(1);
    body->ProgramKind = VKACTIONPROGRAM_FORMULA;
    body->ProgramSize = sizeOf(formula);
    body->Changed();
    return 0;
}

VKSTATUS VkAction::SetHevraScript(const VkHevraScript& script) {
    VkActionBody* body = Created();
    body->FreeProgram();
    body->Script = script;
    body->SetStoredType(2);
    body->ProgramKind = VKACTIONPROGRAM_SCRIPT;
    // Counts the source alone, without padding; ComputeRecordLength rounds it up.
    body->ProgramSize = script.IsNull() ? 0 : script.GetSourceByteCount();
    body->Changed();
    return 0;
}

VKSTATUS VkAction::SetSimpleActions(const VkSimpleActions& actions) {
    VkActionBody* body = Created();
    body->FreeProgram();
    body->Simple = actions;
    body->SetStoredType(3);
    body->ProgramKind = VKACTIONPROGRAM_SIMPLE;
    body->ProgramSize = (actions.IsNull() ? 0 : actions.GetRecordSize()) + 2;
    body->Changed();
    return 0;
}

VKSTATUS VkAction::SetSimpleAction(const VkSimpleAction& action) {
    VkSimpleActions list;
    if (VKSTATUS s = list.Append(action)) return s;
    return SetSimpleActions(list);
}

// The table lists values 1 to 6 in order, so value - 1 is the index: 4 gives the words 4 and 2564.
// The range check keeps the closing entry and anything beyond it from being used.
void VkAction::SetSystemActionType(std::uint32_t value) {
    if (value < 1 || value > 6) VkThrowStatus(VKERR_INVALID_PARAMETER);
    VkActionBody* body = Created();
    body->FreeProgram();
    const std::uint16_t program[2] = {static_cast<std::uint16_t>(value), kVkSystemActions[value - 1].command};
    body->Raw.assign(reinterpret_cast<const char*>(program), sizeof program);
    body->SetStoredType(5);
    body->ProgramKind = VKACTIONPROGRAM_RAW;
    body->ProgramSize = 4;
    body->Changed();
}

VKSTATUS VkAction::SetJavaScript(const VkJavaScript& script) {
    VkActionBody* body = Created();
    body->FreeProgram();
    body->Java = script;
    body->SetStoredType(7);
    body->ProgramKind = VKACTIONPROGRAM_JAVASCRIPT;
    // This size enters GetRecordsSize but not the record length, because the events are separate
    // records.
    body->ProgramSize = script.GetRecordsSize();
    body->Changed();
    return 0;
}

VKSTATUS VkAction::SetHideWhenFormula(const VkFormula& formula) {
    VkActionBody* body = Created();
    body->HideWhen = formula;
    body->SetWord(16, static_cast<std::uint16_t>(sizeOf(formula)));
    body->SetFlag(VKACTION_NO_HIDE_WHEN, false);
    // An action that has only a hide-when formula still needs a type and a matching kind to be
    // written. It becomes type 1 with an empty RAW program; an existing program is left alone.
    if (body->GetStoredType() == 0) body->SetStoredType(1);
    if (body->ProgramKind == VKACTIONPROGRAM_NONE) body->ProgramKind = VKACTIONPROGRAM_RAW;
    body->Changed();
    return 0;
}

// A numbered icon replaces an image, so name, formula and image flag are cleared. With the name
// length at 0 the icon record is no longer written.
VKSTATUS VkAction::SetIconNumber(std::uint16_t number) {
    VkActionBody* body = Needed();
    if (!body) return VKERR_NOT_INITIALIZED_OBJECT;
    body->SetWord(8, number);
    body->SetFlag(VKACTION_ICON_IMAGE, false);
    body->IconName = VkString();
    body->IconFormula = VkFormula();
    body->SetIconFlags(body->IconFlags() & ~1u);
    // Word 12 still holds the old name length here and must be overwritten only afterwards. For a
    // 9 byte name the record length drops by 9.
    body->SetIconWord(2, static_cast<std::uint16_t>(body->IconWord(2) - body->IconWord(12)));
    body->SetIconWord(12, 0);
    body->Changed();
    return 0;
}

VKSTATUS VkAction::SetIconImageName(const VkString& name) {
    VkActionBody* body = Needed();
    if (!body) return VKERR_NOT_INITIALIZED_OBJECT;
    const std::uint16_t length = static_cast<std::uint16_t>(bytesOf(name));
    body->IconName = name;
    body->IconFormula = VkFormula();
    // Replaces the old name's share of the record length with the new one: going from 9 to 4 bytes
    // subtracts 9 and adds 4. An empty name leaves only the fixed parts and clears the image flag.
    body->SetIconWord(2, static_cast<std::uint16_t>(body->IconWord(2) - body->IconWord(12) + length));
    body->SetIconWord(12, length);
    body->SetFlag(VKACTION_ICON_IMAGE, length != 0);
    body->SetIconFlags(body->IconFlags() & ~1u);
    body->SetWord(8, 0);
    body->Changed();
    return 0;
}

VKSTATUS VkAction::SetIconImageFormula(const VkFormula& formula) {
    VkActionBody* body = Needed();
    if (!body) return VKERR_NOT_INITIALIZED_OBJECT;
    const std::uint16_t length = static_cast<std::uint16_t>(sizeOf(formula));
    body->IconFormula = formula;
    body->IconName = VkString();
    body->SetIconWord(2, static_cast<std::uint16_t>(body->IconWord(2) - body->IconWord(12) + length));
    body->SetIconWord(12, length);
    body->SetFlag(VKACTION_ICON_IMAGE, length != 0);
    // Bit 0 makes readers and writers treat the name bytes as a formula. It is set only when there
    // is one, so an empty formula leaves an action without an image.
    body->SetIconFlags(length ? (body->IconFlags() | 1u) : (body->IconFlags() & ~1u));
    body->SetWord(8, 0);
    body->Changed();
    return 0;
}

VKSTATUS VkAction::SetShareID(std::uint32_t id) {
    VkActionBody* body = Needed();
    if (!body) return VKERR_NOT_INITIALIZED_OBJECT;
    body->SetDword(18, id);
    // An id of 0 is stored but leaves the shared flag as it was.
    if (id) body->SetFlag(VKACTION_SHARED, true);
    body->Changed();
    return 0;
}

// Throws on an empty handle instead of creating an action. Changed is needed although no length
// changes, because it marks the owner modified and brings SharedPending up to date.
void VkAction::Flag(std::uint32_t mask, bool on) {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    GetActionBody()->SetFlag(mask, on);
    GetActionBody()->Changed();
}
