// Action bars: the list and its item format, binding to a note's two action items and
// the save that keeps them in step.

#include "toolkit/design/vkactions.h"

#include <algorithm>
#include <cstring>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/design/recbytes.h"
#include "toolkit/richtext/vkrtrec.h"

namespace {

using vkrec::bytesOf;
using vkrec::even;
using vkrec::get16;
using vkrec::get32;
using vkrec::set16;
using vkrec::set32;

// Bytes the bar and extension records take in an item value. GetBuiltSize and the minimum-size
// checks count with these figures, so they must agree with the stored layouts.
constexpr std::uint16_t kBarLength = 28, kExtLength = 108;
// Text number of the first system action's title. AddSystemActions adds the table index, so the
// six entries use 2954 to 2959.
constexpr std::uint16_t kSystemTitleBase = 2954;

// A colour value with the given flags word, or the colour's own flags.
void putColor(std::uint8_t* p, const VkColor& color, bool rgbFlag) {
    ZCOLOR_VALUE v = color.GetColorValue();
    // Without rgbFlag the flags that the colour object itself supplies are stored unchanged.
    if (rgbFlag) v.flags |= 1;
    // The colour fields in the extension lie six bytes apart (offsets 4, 10, 16, 22), so a larger
    // struct would run into the next field.
    static_assert(sizeof(ZCOLOR_VALUE) == 6, "colour values are 6 bytes on disk");
    std::memcpy(p, &v, 6);
}

// The prefix is 11 characters long, so "length > 10" accepts the bare prefix as well as a prefix
// followed by an index.
bool isScriptObjectItem(const char* name, std::uint16_t length, std::uint16_t type) {
    return type == 20 && length > 10 && std::strncmp(name, "$SCRIPTOBJ_", 11) == 0;
}

// Deletes the object-code items that an earlier write of script actions left.
VKSTATUS deleteScriptObjects(VkNoteBody* note) {
    // Each pass deletes at most one item and then scans again from the first, because a deleted
    // item's block can't serve as the starting point for ScanNextItem. The loop ends with the
    // first pass that finds no match.
    for (;;) {
        ZBLOCKID item{}, value{};
        std::uint16_t type = 0, flags = 0;
        std::uint32_t length = 0;
        bool found = false;
        ZSTATUS s = note->ScanFirstItem(&item, &type, &flags, &value, &length);
        while (s == 0 && !found) {
            char name[257] = {};
            std::uint16_t nameLength = 0;
            zphItemQuery(note->GetNoteHandle(), item, name, sizeof name, &nameLength, nullptr, nullptr, nullptr,
                         nullptr);
            found = isScriptObjectItem(name, nameLength, type);
            if (!found) s = note->ScanNextItem(item, &item, &type, &flags, &value, &length);
        }
        if (!found) return 0;
        // Through its body when the note has made one, so that no body outlives its item.
        VkItem handle;
        const VKSTATUS bound = note->BindItemAtBlock(item, &handle);
        if (bound == 0) {
            if (VKSTATUS d = note->DeleteItemBody(&handle)) return d;
        } else if (bound == VKERR_NO_MATCH) {
            // No body is bound to this block, so the item is deleted directly in the note.
            if (ZSTATUS d = zphItemDelete(note->GetNoteHandle(), item)) return VkRaiseStatus(d & 0xFFFF);
        } else {
            return VkRaiseStatus(bound);
        }
    }
}

}  // namespace

// ---- Body -------------------------------------------------------------------------------

VkActionsBody::VkActionsBody() : VkCompositeItemBody(nullptr, ZTYPE_COMPOSITE, 2) { ResetRecords(); }

// Takes a value held in memory. Loaded stays false, so the records below are only defaults until
// the first call that goes through Parse.
VkActionsBody::VkActionsBody(const void* value, std::uint32_t size, bool fullForm)
    : VkCompositeItemBody(value, ZTYPE_COMPOSITE, size), FullForm(fullForm), Loaded(false) {
    ResetRecords();
}

// Binds to an item of a note. A value of two bytes or fewer holds at most the type word, so it
// counts as loaded: an empty list with default records. Parse would reject such a value as
// corrupt.
VkActionsBody::VkActionsBody(VkNoteBody* note, ZBLOCKID item, std::uint16_t dataType, std::uint16_t itemFlags,
                             ZBLOCKID value, std::uint32_t size, bool fullForm)
    : VkCompositeItemBody(note, item, dataType, itemFlags, value, size), FullForm(fullForm), Loaded(size <= 2) {
    ResetRecords();
    NeverSystem = false;
}

VkActionsBody::~VkActionsBody() { Detach(); }

// Actions kept by callers must not reach a list that is gone.
void VkActionsBody::Detach() {
    // The owner is cleared only where it is still this list. Handles share one body, so an action
    // may have been appended to another list since, and that list's ownership must stay.
    for (VkAction& a : Actions)
        if (a.GetActionBody() && a.GetActionBody()->GetOwner() == this) a.GetActionBody()->SetOwner(nullptr);
    // The two forms point at each other without owning each other, so the partner's pointer back
    // has to be cleared before this body goes.
    if (Sibling && Sibling->Sibling == this) Sibling->Sibling = nullptr;
    Sibling = nullptr;
}

// Puts the bar, extension, background image and leading record back to defaults; the actions and
// the flags about them stay. The bar has to be filled first, because ResetExtension derives two
// colours from it.
void VkActionsBody::ResetRecords() {
    std::memset(Bar, 0, sizeof Bar);
    Bar[0] = kBarSignature;
    Bar[1] = static_cast<std::uint8_t>(zphOdsLength(kBarStructure));
    // Offsets in the bar as the accessors use them: 2 background colour, 4 border colour, 12
    // flags, 16 highest share id, 20 font id, 24 button height, 26 margin.
    set16(Bar + 2, 15);
    set16(Bar + 6, 1);
    set16(Bar + 8, 1);
    set32(Bar + 12, 1);
    set32(Bar + 20, 0x9000001);
    set16(Bar + 24, 8);
    set16(Bar + 26, 2);
    ResetExtension();
    ResetBackground();
    Leading.clear();
}

// Also used by Parse when a value has no extension record, as in the reduced form. The background
// and border colours are then taken over from the bar's colour numbers at offsets 2 and 4.
void VkActionsBody::ResetExtension() {
    std::memset(Ext, 0, sizeof Ext);
    set16(Ext, kExtSignature);
    set16(Ext + 2, zphOdsLength(kExtStructure));
    putColor(Ext + 4, VkColor(get16(Bar + 2)), true);
    putColor(Ext + 10, VkColor(get16(Bar + 4)), true);
    putColor(Ext + 16, VkColor(std::uint16_t(14)), false);
    putColor(Ext + 22, VkColor(std::uint16_t(15)), true);
    set16(Ext + 30, 36);
}

// Leaves the name length at offset 12 zero, which is how GetBuiltSize and BuildValue know that no
// image record is to be written.
void VkActionsBody::ResetBackground() {
    std::memset(BgIcon, 0, sizeof BgIcon);
    set16(BgIcon, VkActionBody::kIconSignature);
    set16(BgIcon + 2, static_cast<std::uint16_t>(zphOdsLength(VkActionBody::kIconStructure) +
                                                 zphOdsLength(VkActionBody::kTimeStructure)));
    set16(BgIcon + 8, 3);
    set16(BgIcon + 10, 19);
    BgName = VkString();
    BgFormula = VkFormula();
}

std::uint32_t VkActionsBody::GetBarFlags() const { return get32(Bar + 12); }

void VkActionsBody::SetBarFlag(std::uint32_t mask, bool on) {
    set32(Bar + 12, on ? (GetBarFlags() | mask) : (GetBarFlags() & ~mask));
}

std::uint32_t VkActionsBody::GetHighestShareID() const { return get32(Bar + 16); }

void VkActionsBody::SetHighestShareID(std::uint32_t id) { set32(Bar + 16, id); }

// Reads back what SetHeightType stores. Bit 0x100 must be set for the others to count, and 0x200
// wins over 0x400: 0x500 gives 3, 0x300 gives 2, 0x100 gives 1, and 0x600 gives 0.
std::uint32_t VkActionsBody::GetHeightType() const {
    const std::uint32_t f = GetBarFlags();
    if (!(f & 0x100)) return 0;
    if (f & 0x200) return 2;
    return (f & 0x400) ? 3 : 1;
}

// Both bits are needed; 0x800 alone still reads as type 0.
std::uint32_t VkActionsBody::GetWidthType() const {
    const std::uint32_t f = GetBarFlags();
    return (f & 0x800) && (f & 0x1000) ? 1 : 0;
}

// A change to the full form also marks the reduced one, whose content is copied from it in Save. A
// change to the reduced form doesn't mark the full one, and clearing the mark isn't passed on.
void VkActionsBody::SetModified(bool on) {
    VkItemBody::SetModified(on);
    if (on && FullForm && Sibling) Sibling->VkItemBody::SetModified(true);
}

// Has no status to return, so a value that can't be parsed is reported by throwing.
std::uint32_t VkActionsBody::GetCount() {
    if (VKSTATUS s = Parse()) VkThrowStatus(s);
    return static_cast<std::uint32_t>(Actions.size());
}

// Reads the stored value once, on first need. The order is fixed: type word, optional leading
// record, bar, optional extension, optional background image, then actions up to the end.
// BuildValue writes the same order.
VKSTATUS VkActionsBody::Parse() {
    if (Loaded) return 0;
    Loaded = true;
    SystemPresent = false;
    Actions.clear();
    // Capacity is a figure kept in steps of ten; the vector isn't sized from it.
    Capacity = 10;
    const std::uint32_t size = VkItemBody::GetValueSize();
    const auto* value = static_cast<const std::uint8_t*>(LockValue());
    // Common exit for a bad value: releases the lock, empties the list and clears Loaded, so that
    // the next call parses again instead of taking the list for an empty one.
    auto fail = [&](VKSTATUS s) {
        UnlockValue(false);
        Actions.clear();
        Capacity = 10;
        Loaded = false;
        return VkRaiseStatus(s);
    };
    // The smallest value is the type word and the bar, 2 + 28 = 30 bytes.
    if (!value || size < 2u + kBarLength) return fail(VKERR_CORRUPT);
    std::uint32_t at = 2;
    std::uint16_t signature = 0;
    std::uint32_t length = 0, header = 0;
    // Looks at the record at the current position without moving on. It is true only if the record
    // lies wholly inside the value, so the branches below may read up to length bytes.
    auto next = [&]() {
        return at < size && VkRTRecordLength(value + at, size - at, &signature, &length, &header) &&
               length <= size - at;
    };
    Leading.clear();
    if (next() && signature == kLeadingSignature) {
        // Kept byte for byte and not interpreted, so that the full form can write it back
        // unchanged.
        Leading.assign(reinterpret_cast<const char*>(value + at), length);
        // Records start on even offsets: one of 7 bytes takes up 8.
        at += even(length);
    }
    // Rounding up can carry the position one past the end, and the unsigned difference would then
    // wrap to a huge number. In a value of 41 bytes with a leading record of 39, the position
    // becomes 42; the minimum makes the remainder 0 and the value is refused.
    if (size - std::min(at, size) < kBarLength) return fail(VKERR_CORRUPT);
    const void* in = value + at;
    if (ZSTATUS s = zphOdsRead(&in, kBarStructure, Bar, 1)) return fail(s);
    at += zphOdsLength(kBarStructure);
    if (next() && signature == kExtSignature) {
        // A longer record is accepted: the known structure is read and the rest is skipped by the
        // stored length.
        if (length < kExtLength) return fail(VKERR_CORRUPT);
        in = value + at;
        if (ZSTATUS s = zphOdsRead(&in, kExtStructure, Ext, 1)) return fail(s);
        at += even(length);
    } else {
        // Has to follow the reading of the bar, since the default colours come from it.
        ResetExtension();
    }
    if (next() && signature == VkActionBody::kIconSignature) {
        const std::uint32_t fixed = zphOdsLength(VkActionBody::kIconStructure);
        const std::uint32_t time = zphOdsLength(VkActionBody::kTimeStructure);
        // This check also keeps the subtraction in the name length test below from wrapping.
        if (length < fixed + time) return fail(VKERR_CORRUPT);
        in = value + at;
        if (ZSTATUS s = zphOdsRead(&in, VkActionBody::kIconStructure, BgIcon, 1)) return fail(s);
        const std::uint32_t nameLength = get16(BgIcon + 12);
        if (nameLength > length - fixed - time) return fail(VKERR_CORRUPT);
        // The name or formula lies behind the icon record and a time; the time is stepped over and
        // not kept.
        const std::uint8_t* name = value + at + fixed + time;
        // Bit 0 of the image flags says what the trailing bytes are: a compiled formula if set,
        // else the name of an image.
        if (nameLength && (get32(BgIcon + 4) & 1)) {
            if (VKSTATUS s = BgFormula.SetCompiledFormula(name, nameLength, 0)) return fail(s);
        } else if (nameLength) {
            BgName = VkString::FromGMBCS(reinterpret_cast<const char*>(name), nameLength);
        }
        at += even(length);
    } else {
        ResetBackground();
    }
    std::uint32_t systemCount = 0;
    try {
        // All that remains must be actions. Each constructor reads one action with its extra
        // records and reports where the next begins; the count so far is its index, which also
        // selects its "$SCRIPTOBJ_<index>" item.
        while (at < size) {
            std::uint32_t after = 0;
            auto* body = new VkActionBody(static_cast<std::uint32_t>(Actions.size()), value, size, at, &after, this,
                                          static_cast<VkNoteBody*>(Note.GetBody()));
            Actions.emplace_back(body);
            // Rounds up to the next step of ten: the 11th action gives (11 / 10 + 1) * 10 = 20,
            // and the 21st gives 30.
            if (Actions.size() > Capacity) Capacity = (static_cast<std::uint32_t>(Actions.size()) / 10 + 1) * 10;
            if (body->GetPublicType() == 4) ++systemCount;
            at = after;
        }
    } catch (...) {
        // An action's constructor reports bad records by throwing, so the lock has to be released
        // here before the exception passes on.
        UnlockValue(false);
        throw;
    }
    UnlockValue(false);
    // Only the complete set of six counts as present; with any other number Save may add the
    // system actions.
    SystemPresent = systemCount == 6;
    return 0;
}

// Size without the type word. BuildValue allocates its block from this, so both must leave out the
// same parts. An empty list with neither leading record nor image gives 28 + 108 = 136 in the full
// form and 28 in the reduced one.
std::uint32_t VkActionsBody::GetBuiltSize(bool fullForm) const {
    std::uint32_t size = kBarLength;
    if (fullForm) {
        size += kExtLength + even(static_cast<std::uint32_t>(Leading.size()));
        // The record's own length word already includes the time and the name, so only the
        // rounding is added.
        if (get16(BgIcon + 12)) size += even(get16(BgIcon + 2));
    }
    size = even(size);
    for (const VkAction& a : Actions) {
        const VkActionBody* body = a.GetActionBody();
        if (!body || (NeverSystem && body->GetPublicType() == 4)) continue;
        size += body->GetRecordsSize(fullForm);
    }
    return even(size);
}

// Builds the whole item value, type word included. The note given in into, or else the list's own
// note, receives the object code of scripts. out is assigned only on success, so a failing caller
// keeps its old string.
VKSTATUS VkActionsBody::BuildValue(bool fullForm, std::string* out, VkNoteBody* into, bool objectCode) {
    if (VKSTATUS s = Parse()) return s;
    VkNoteBody* note = into ? into : static_cast<VkNoteBody*>(Note.GetBody());
    const std::uint16_t nameLength = get16(BgIcon + 12);
    // The image record states its name length itself. It must equal what is held, because that
    // many bytes are copied from the name or formula further down.
    if (nameLength && ((get32(BgIcon + 4) & 1) ? VkRTCompiledSize(BgFormula) : bytesOf(BgName)) != nameLength)
        return VkRaiseStatus(VKERR_CORRUPT);
    const std::uint32_t size = GetBuiltSize(fullForm) + 2;
    ZMEMHANDLE block = 0;
    if (ZSTATUS s = zphMemAlloc(0xC000, size, &block)) return VkRaiseStatus(s & 0xFFFF);
    auto* base = static_cast<std::uint8_t*>(zphMemLock(block));
    // Zeroed so that padding and anything a writer leaves out have a defined content.
    std::memset(base, 0, size);
    std::uint8_t* p = base;
    set16(p, ZTYPE_COMPOSITE);
    p += 2;
    // Appends bytes and pads to an even position: 5 bytes take up 6. With no bytes the copy is
    // skipped, as the source may then be null.
    auto put = [&p](const void* bytes, std::uint32_t n) {
        if (n) std::memcpy(p, bytes, n);
        p += n;
        if (n & 1) *p++ = 0;
    };
    VKSTATUS status = 0;
    // The leading record, extension and image belong to the full form only; the reduced form is
    // the bar followed directly by the actions.
    if (fullForm) put(Leading.data(), static_cast<std::uint32_t>(Leading.size()));
    void* o = p;
    zphOdsWrite(&o, kBarStructure, Bar, 1);
    p = static_cast<std::uint8_t*>(o);
    if (fullForm) {
        o = p;
        zphOdsWrite(&o, kExtStructure, Ext, 1);
        p = static_cast<std::uint8_t*>(o);
        if (nameLength) {
            o = p;
            zphOdsWrite(&o, VkActionBody::kIconStructure, BgIcon, 1);
            // A time record stands between the icon record and its name. Parse skips it, but
            // counts its length when it looks for the name.
            ZTIME time{};
            zphTimeConstant(0, &time);
            zphOdsWrite(&o, VkActionBody::kTimeStructure, &time, 1);
            p = static_cast<std::uint8_t*>(o);
            if (get32(BgIcon + 4) & 1) put(BgFormula.GetCompiledFormula(), nameLength);
            else put(BgName.GetTextPtr(), nameLength);
        }
    }
    VkActionWriteTarget target;
    target.note = note;
    target.fullForm = fullForm;
    target.sharedNote = into ? into->GetDesignType() == VKDESIGNTYPE_SHARED_ACTIONS : BelongsToSharedNote();
    // Object code is written once: by the full form, or by a reduced form that is alone.
    target.objectCode = objectCode && (fullForm || !Sibling);
    std::uint32_t written = 0;
    for (VkAction& a : Actions) {
        VkActionBody* body = a.GetActionBody();
        // The reduced form has no JavaScript actions. For a formula, a JavaScript and a script
        // action, the script gets number 2 in the full form and 1 in the reduced one. The
        // conditions must match GetBuiltSize.
        if (!body || (!fullForm && body->GetPublicType() == 6) || (NeverSystem && body->GetPublicType() == 4)) continue;
        // Numbered among the written actions, as the reader numbers what it reads.
        if ((status = body->WriteActionRecords(written++, target, &p)) != 0) break;
    }
    if (!status) out->assign(reinterpret_cast<const char*>(base), size);
    zphMemUnlock(block);
    zphMemFree(block);
    return status;
}

bool VkActionsBody::BelongsToSharedNote() const {
    auto* note = static_cast<VkNoteBody*>(Note.GetBody());
    return note && note->GetDesignType() == VKDESIGNTYPE_SHARED_ACTIONS && note->GetNoteClass() == ZNOTE_CLASS_FORM;
}

// The handle refers to the list's own action body, so a change made through it is a change to this
// list.
VkAction VkActionsBody::GetAt(std::uint32_t index) {
    if (VKSTATUS s = Parse()) VkThrowStatus(s);
    if (index >= Actions.size()) VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
    return Actions[index];
}

VKSTATUS VkActionsBody::Append(const VkAction& action) {
    if (VKSTATUS s = Parse()) return s;
    if (!action.GetActionBody()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // In the shared-actions note each appended action gets a new share id, one above the highest
    // in the list: ids 1, 2 and 5 give 6. The bar records the same number.
    if (BelongsToSharedNote()) {
        std::uint32_t highest = 0;
        for (const VkAction& a : Actions)
            if (a.GetActionBody()) highest = std::max(highest, a.GetActionBody()->GetShareID());
        // A second handle on the same body, needed because the parameter is const; the caller's
        // action gets the id too.
        VkAction shared(action);
        shared.SetShareID(highest + 1);
        SetHighestShareID(highest + 1);
    }
    if (Actions.size() + 1 > Capacity) Capacity = (static_cast<std::uint32_t>(Actions.size() + 1) / 10 + 1) * 10;
    action.GetActionBody()->SetOwner(this);
    Actions.push_back(action);
    SetModified(true);
    return 0;
}

VKSTATUS VkActionsBody::Insert(std::uint32_t position, const VkAction& action) {
    if (VKSTATUS s = Parse()) return s;
    // A position at or past the end isn't an error; the action is appended.
    if (position >= Actions.size()) return Append(action);
    if (Actions.size() + 1 >= Capacity) Capacity = (static_cast<std::uint32_t>(Actions.size() + 1) / 10 + 1) * 10;
    Actions.insert(Actions.begin() + position, action);
    SetModified(true);
    return 0;
}

VKSTATUS VkActionsBody::Remove(std::uint32_t position, std::uint32_t count) {
    if (VKSTATUS s = Parse()) return s;
    if (position >= Actions.size()) return VkRaiseStatus(VKERR_SUBSCRIPT_RANGE);
    // The count is cut to what is there: removing 10 from position 3 of a list of 5 removes 2.
    count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(Actions.size()) - position);
    // A caller may still hold a handle on a removed action; without an owner its later changes no
    // longer mark this list.
    for (std::uint32_t i = position; i < position + count; ++i)
        if (VkActionBody* body = Actions[i].GetActionBody(); body && body->GetOwner() == this) body->SetOwner(nullptr);
    Actions.erase(Actions.begin() + position, Actions.begin() + position + count);
    SetModified(true);
    return 0;
}

// Puts the system actions in front of the others. It doesn't check whether they are already there;
// Save tests SystemPresent before calling it.
VKSTATUS VkActionsBody::AddSystemActions() {
    if (!Loaded) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    std::vector<VkAction> system;
    for (int i = 0; kVkSystemActions[i].value; ++i) {
        char title[129] = {};
        // The title comes from the installed texts; if none is found the table's own title is
        // used.
        zphGetText(0, static_cast<std::uint16_t>(kSystemTitleBase + i), title, sizeof title);
        const char* text = title[0] ? title : kVkSystemActions[i].title;
        system.emplace_back(
            new VkActionBody(VkString::FromGMBCS(text), kVkSystemActions[i].value, kVkSystemActions[i].command));
    }
    Actions.insert(Actions.begin(), system.begin(), system.end());
    Capacity = std::max(Capacity, (static_cast<std::uint32_t>(Actions.size()) / 10 + 1) * 10);
    SystemPresent = true;
    SetModified(true);
    return 0;
}

// Makes this list a deep copy of the other. The bodies are duplicated, not shared, because an
// action has one owner and its changes must mark the list that holds it. The note, item and
// sibling of this list stay as they are.
void VkActionsBody::CopyFrom(VkActionsBody& other) {
    // Parsed before anything here is given up, so a bad source leaves this list unchanged.
    if (VKSTATUS s = other.Parse()) VkThrowStatus(s);
    for (VkAction& a : Actions)
        if (a.GetActionBody() && a.GetActionBody()->GetOwner() == this) a.GetActionBody()->SetOwner(nullptr);
    Leading = other.Leading;
    std::memcpy(Bar, other.Bar, sizeof Bar);
    std::memcpy(Ext, other.Ext, sizeof Ext);
    std::memcpy(BgIcon, other.BgIcon, sizeof BgIcon);
    BgName = other.BgName;
    BgFormula = other.BgFormula;
    Actions.clear();
    for (const VkAction& a : other.Actions) {
        if (!a.GetActionBody()) continue;
        auto* body = new VkActionBody(*a.GetActionBody());
        body->SetOwner(this);
        Actions.emplace_back(body);
    }
    Capacity = other.Capacity;
    SystemPresent = other.SystemPresent;
    NeverSystem = false;
    // Keeps a later Parse from reading this item's old stored value over the copy.
    Loaded = true;
}

// Brings the list into its stored form: first the two forms are brought into step, then the design
// type settles the system actions, and last the value is built and put into the item.
VKSTATUS VkActionsBody::Save(const char*) {
    auto* note = static_cast<VkNoteBody*>(Note.GetBody());
    if (!note || !note->IsOpen()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Has to come before the deletion of the object-code items, because reading a script action
    // fetches its object code from them.
    if (VKSTATUS s = Parse()) return s;
    if (!FullForm && Sibling) {
        // The full form is the master: what the reduced list held is replaced by a copy of it.
        CopyFrom(*Sibling);
    } else {
        // A full form without a partner gets a reduced "$ACTIONS" item beside it. Its value is
        // built without object code, which is left to the full form.
        if (FullForm && !Sibling) {
            std::string reduced;
            VkItem created;
            if (VKSTATUS s = BuildValue(false, &reduced, nullptr, false)) return s;
            // CreateItem is given the type separately, so the two-byte type word at the start of
            // the built value is left out.
            if (VKSTATUS s = note->CreateItem(VkString("$ACTIONS"), ZTYPE_COMPOSITE, reduced.data() + 2,
                                              static_cast<std::uint32_t>(reduced.size() - 2), ZITEM_SIGN,
                                              VkNoteBody::kReplace, &created))
                return s;
            if (VkItemBody* item = created.GetItemBody(); item && item->GetClassID() == VKCLASSID_ACTIONSBODY) {
                auto* body = static_cast<VkActionsBody*>(item);
                // From here on the pair is linked in both directions, and changes to this list
                // will mark the reduced item too.
                Sibling = body;
                body->Sibling = this;
                body->SetModified(true);
            }
        }
        // Cleared before BuildValue writes the current object code, so that no item of a removed
        // or renumbered script remains. A reduced form with a partner skips this, since the items
        // belong to the full form.
        if (VKSTATUS s = deleteScriptObjects(note)) return s;
    }
    switch (note->GetDesignType()) {
        case VKDESIGNTYPE_SHARED_ACTIONS: {
            // The shared-actions note keeps only default bar settings, but the highest share id
            // sits in the bar record and has to be carried across the reset.
            const std::uint32_t highest = GetHighestShareID();
            ResetRecords();
            SetHighestShareID(highest);
            NeverSystem = true;
            break;
        }
        case VKDESIGNTYPE_FORM:
        case VKDESIGNTYPE_PAGE:
        case VKDESIGNTYPE_VIEW: NeverSystem = false; break;
        case VKDESIGNTYPE_SUBFORM: NeverSystem = true; break;
        default: return VkRaiseStatus(VKERR_WRONG_NOTE_CLASS);
    }
    // After the switch, which decides whether this kind of note may hold system actions. An empty
    // list stays empty and gets none.
    if (!SystemPresent && !NeverSystem && !Actions.empty())
        if (VKSTATUS s = AddSystemActions()) return s;
    std::string value;
    VKSTATUS status = BuildValue(FullForm, &value);
    if (!status) status = SetValueSize(static_cast<std::uint32_t>(value.size()));
    if (!status) status = SetValueBytes(0, static_cast<std::uint32_t>(value.size()), value.data());
    UnlockValue(true);
    VkItemBody::SetModified(false);
    // Only after a successful store. The shared-actions note itself is left out, being the target
    // of the copy.
    if (!status && !BelongsToSharedNote()) CarrySharedActions();
    return status;
}

// Changed shared actions go into the database's shared-actions note, replacing the
// entry of the same title and share id.
VKSTATUS VkActionsBody::CarrySharedActions() {
    auto* note = static_cast<VkNoteBody*>(Note.GetBody());
    VkDatabase db = note->GetDatabase();
    if (!db.GetDatabaseBody() || !db.SharedActionsExist()) return 0;
    std::vector<VkAction> changed;
    for (VkAction& a : Actions) {
        VkActionBody* body = a.GetActionBody();
        if (body && body->IsShared() && body->IsSharedPending()) {
            // The mark is taken off as the action is collected, so a later save doesn't carry it
            // again unless it has been marked anew.
            body->ClearSharedPending();
            changed.push_back(a);
        }
    }
    if (changed.empty()) return 0;
    // Failing toolkit calls throw inside this block, and the catch below turns them back into a
    // returned status.
    VkThrowModeScope throwing(true);
    try {
        VkNote shared;
        if (db.GetSharedActions(&shared) || shared.Open() || !shared.GetNoteBody()) return 0;
        // The list must not be carried into the very note being saved, whether it shows up as the
        // same body or only as the same note id.
        if (shared.GetNoteBody() == note || shared.GetNoteID() == note->GetNoteID()) {
            shared.Close();
            return 0;
        }
        VkActions list(shared);
        VkActionsBody* body = list.GetActionsBody();
        if (body->Parse()) {
            shared.Close();
            return 0;
        }
        bool replaced = false;
        for (const VkAction& a : changed) {
            for (VkAction& entry : body->Actions) {
                VkActionBody* e = entry.GetActionBody();
                // Id and title must both agree. The lengths are compared first, so that memcmp
                // gets one length valid for both titles; a null title is replaced by an empty
                // string.
                if (e && e->GetShareID() == a.GetActionBody()->GetShareID() &&
                    bytesOf(e->Title) == bytesOf(a.GetActionBody()->Title) &&
                    std::memcmp(e->Title.IsNull() ? "" : e->Title.GetTextPtr(),
                                a.GetActionBody()->Title.IsNull() ? "" : a.GetActionBody()->Title.GetTextPtr(),
                                bytesOf(e->Title)) == 0) {
                    // A copy, because the saved list goes on owning its action and the entry must
                    // belong to the shared list.
                    auto* copy = new VkActionBody(*a.GetActionBody());
                    copy->SetOwner(body);
                    entry = VkAction(copy);
                    replaced = true;
                }
            }
        }
        // Actions without a matching entry aren't added, and if nothing was replaced the shared
        // note isn't written at all.
        if (replaced) {
            body->SetModified(true);
            shared.Save();
        }
        shared.Close();
    } catch (VKSTATUS s) {
        return s;
    }
    return 0;
}

// Tells by content, without building a list, whether a composite value is an action bar: the bar
// record must come first, or directly after the leading record.
bool VkIsActionsValue(std::uint16_t dataType, ZBLOCKID value, std::uint32_t length) {
    const std::uint32_t bar = zphOdsLength(VkActionsBody::kBarStructure);
    if (dataType != ZTYPE_COMPOSITE || (value.pool == 0 && value.block == 0) || length < bar + 2) return false;
    const auto* p = static_cast<const std::uint8_t*>(zphBlockLock(value));
    if (!p) return false;
    std::uint32_t first = 0;
    std::uint16_t signature = VkGetCDRecordSignature(p + 2, &first);
    bool isBar = signature == VkActionsBody::kBarSignature;
    // The leading record's length is read only when the value holds the bar behind it.
    if (signature == VkActionsBody::kLeadingSignature && length >= bar + zphOdsLength(119) + 2) {
        // Position behind the leading record, rounded up to even: a length of 7 gives 2 + 8 = 10.
        // Two bytes must remain there for a signature to be read.
        const std::uint32_t next = 2 + ((first + 1) & ~1u);
        isBar = next + 2 <= length && VkGetCDRecordSignature(p + next) == VkActionsBody::kBarSignature;
    }
    zphBlockUnlock(value);
    return isBar;
}

// Makes the list body for an item with one of the two action names, and returns null for anything
// else. A stored value needs at least 2 + 28 = 30 bytes for "$ACTIONS" and 2 + 28 + 108 = 138 for
// "$V5ACTIONS".
VkItemBody* VkNewActionsItemBody(VkNoteBody* note, const char* name, ZBLOCKID item, std::uint16_t dataType,
                                 std::uint16_t itemFlags, ZBLOCKID value, std::uint32_t size) {
    if (!name || dataType != ZTYPE_COMPOSITE) return nullptr;
    const bool full = std::strcmp(name, "$V5ACTIONS") == 0;
    if (!full && std::strcmp(name, "$ACTIONS") != 0) return nullptr;
    // A new item has nothing yet; a stored one must hold the bar's records.
    if (size > 2 && size < 2u + kBarLength + (full ? kExtLength : 0)) return nullptr;
    return new VkActionsBody(note, item, dataType, itemFlags, value, size, full);
}

// ---- Handle -----------------------------------------------------------------------------

VkActions::VkActions(const VkNote& note) {
    // Accepts the design types that Save accepts, so a list that could not be saved is refused at
    // once.
    if (!note.IsOpen()) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    switch (note.GetDesignType()) {
        case VKDESIGNTYPE_FORM:
        case VKDESIGNTYPE_SUBFORM:
        case VKDESIGNTYPE_PAGE:
        case VKDESIGNTYPE_SHARED_ACTIONS:
        case VKDESIGNTYPE_VIEW: break;
        default: VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
    }
    VkNoteBody* body = note.GetNoteBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (VKSTATUS s = ReadFromNote(body, false)) VkThrowStatus(s);
}

// Lets the setters work on an empty handle: the first change creates a list that isn't bound to a
// note. WriteToNote can store it later.
VkActionsBody* VkActions::Created() {
    if (!Body) VkItem::operator=(new VkActionsBody());
    return GetActionsBody();
}

VkAction VkActions::operator[](std::uint32_t index) const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetActionsBody()->GetAt(index);
}

// An empty handle counts as an empty list, whereas operator[] throws for it.
std::uint32_t VkActions::GetCount() const { return Body ? GetActionsBody()->GetCount() : 0; }

VKSTATUS VkActions::Append(const VkAction& action) { return Created()->Append(action); }

VKSTATUS VkActions::Insert(std::uint32_t position, const VkAction& action) {
    return Created()->Insert(position, action);
}

VKSTATUS VkActions::Remove(std::uint32_t position, std::uint32_t count) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetActionsBody()->Remove(position, count);
}

VKSTATUS VkActions::SetBackgroundColor(const VkColor& color) {
    VkActionsBody* body = Created();
    if (VKSTATUS s = body->Parse()) return s;
    // Stored twice: the colour number in the bar, which both forms write, and the full colour
    // value in the extension, which only the full form has. The border colour is handled the same
    // way.
    set16(body->Bar + 2, color.GetRelease4Color());
    putColor(body->Ext + 4, color, true);
    if (color.IsSystemColor()) body->SetBarFlag(0x1, false);
    body->SetModified(true);
    return 0;
}

VKSTATUS VkActions::SetBorderColor(const VkColor& color) {
    VkActionsBody* body = Created();
    if (VKSTATUS s = body->Parse()) return s;
    set16(body->Bar + 4, color.GetRelease4Color());
    putColor(body->Ext + 10, color, true);
    body->SetModified(true);
    return 0;
}

VKSTATUS VkActions::SetButtonColor(const VkColor& color) {
    VkActionsBody* body = Created();
    if (VKSTATUS s = body->Parse()) return s;
    // The bar has no field for this colour, so the reduced form doesn't carry it.
    putColor(body->Ext + 22, color, true);
    if (color.IsNoColor()) body->SetBarFlag(0x4, true);
    body->SetModified(true);
    return 0;
}

namespace {

// The bar's background image record as a name or a formula says it: the image's flag bit 0
// (set for a formula), the length of what follows the record's fixed parts, and the bar's flag
// that an image is there.
void setBackgroundImage(VkActionsBody* body, bool formula, std::uint16_t length) {
    // The other flag bits of the image are kept.
    set32(body->BgIcon + 4, formula ? get32(body->BgIcon + 4) | 1u : get32(body->BgIcon + 4) & ~1u);
    set16(body->BgIcon + 12, length);
    // The record length covers the icon part, the time and the name, so a name of 5 bytes adds 5
    // to the fixed parts. GetBuiltSize relies on this sum.
    set16(body->BgIcon + 2, static_cast<std::uint16_t>(zphOdsLength(VkActionBody::kIconStructure) +
                                                       zphOdsLength(VkActionBody::kTimeStructure) + length));
    // An empty name or formula has length 0, which clears the flag and leaves the record out of
    // the value.
    body->SetBarFlag(0x10, length != 0);
    body->SetModified(true);
}

}  // namespace

VKSTATUS VkActions::SetBackgroundImageName(const VkString& name) {
    VkActionsBody* body = Created();
    if (VKSTATUS s = body->Parse()) return s;
    body->BgName = name;
    // Name and formula exclude each other; the one not in use is emptied, and flag bit 0 tells
    // which one counts.
    body->BgFormula = VkFormula();
    setBackgroundImage(body, false, static_cast<std::uint16_t>(bytesOf(name)));
    return 0;
}

VKSTATUS VkActions::SetBackgroundImageFormula(const VkFormula& formula) {
    VkActionsBody* body = Created();
    if (VKSTATUS s = body->Parse()) return s;
    body->BgFormula = formula;
    body->BgName = VkString();
    setBackgroundImage(body, true, static_cast<std::uint16_t>(VkRTCompiledSize(formula)));
    return 0;
}

VKSTATUS VkActions::SetBorderDisplay(std::uint16_t display) {
    VkActionsBody* body = Created();
    if (VKSTATUS s = body->Parse()) return s;
    set16(body->Ext + 28, display);
    body->SetModified(true);
    return 0;
}

VKSTATUS VkActions::SetHeightType(std::uint32_t type) {
    if (type > 3) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkActionsBody* body = Created();
    if (VKSTATUS s = body->Parse()) return s;
    // Setting the type already in force doesn't mark the list as modified.
    if (body->GetHeightType() == type) return 0;
    // All three bits are cleared first, so that going from type 2 to type 3 leaves no 0x200, which
    // would win in GetHeightType.
    body->SetBarFlag(0x100 | 0x200 | 0x400, false);
    static constexpr std::uint32_t kBits[] = {0, 0x100, 0x100 | 0x200, 0x100 | 0x400};
    body->SetBarFlag(kBits[type], true);
    body->SetModified(true);
    return 0;
}

VKSTATUS VkActions::SetButtonHeight(std::uint16_t height) {
    // A height of its own only counts with type 2. The call also creates and parses the list, so
    // the body can be used directly afterwards.
    if (VKSTATUS s = SetHeightType(2)) return s;
    set16(GetActionsBody()->Bar + 24, height);
    // Needed here because SetHeightType returns early, without a mark, when the type was 2
    // already.
    GetActionsBody()->SetModified(true);
    return 0;
}

VKSTATUS VkActions::SetMarginType(std::uint32_t type) {
    if (type > 1) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkActionsBody* body = Created();
    if (VKSTATUS s = body->Parse()) return s;
    body->SetBarFlag(0x40, type == 1);
    body->SetModified(true);
    return 0;
}

VKSTATUS VkActions::SetMargin(std::uint16_t margin) {
    // SetMarginType marks the list as modified on every successful call, even if the type stays
    // the same, so no further mark is needed below.
    if (VKSTATUS s = SetMarginType(1)) return s;
    set16(GetActionsBody()->Bar + 26, margin);
    return 0;
}

VKSTATUS VkActions::SetWidthType(std::uint32_t type) {
    if (type > 1) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkActionsBody* body = Created();
    if (VKSTATUS s = body->Parse()) return s;
    if (body->GetWidthType() == type) return 0;
    body->SetBarFlag(0x800 | 0x1000, type == 1);
    body->SetModified(true);
    return 0;
}

VKSTATUS VkActions::SetFont(const VkFontStyle& style) {
    VkActionsBody* body = Created();
    if (VKSTATUS s = body->Parse()) return s;
    set32(body->Bar + 20, style.GetFontID());
    body->SetModified(true);
    return 0;
}

// Binds this handle to the note's action item. The full form is preferred because it holds more;
// with neither item there, an empty "$ACTIONS" is created.
VKSTATUS VkActions::ReadFromNote(VkNoteBody* note, bool withSystemActions) {
    if (!note) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VKSTATUS s = 0;
    if (note->HasItem(VkString("$V5ACTIONS"))) {
        s = note->GetItem(VkString("$V5ACTIONS"), this);
    } else if (note->HasItem(VkString("$ACTIONS"))) {
        s = note->GetItem(VkString("$ACTIONS"), this);
    } else {
        ReleaseBody();
        s = note->CreateItem(VkString("$ACTIONS"), this, ZITEM_SIGN, VkNoteBody::kReplace);
        if (!s && withSystemActions && GetActionsBody()) s = GetActionsBody()->AddSystemActions();
    }
    if (s) return s;
    // The note decides which body an item gets, so the class is checked before the cast body is
    // used as a list.
    if (VkActionsBody* body = GetActionsBody(); body && body->GetClassID() == VKCLASSID_ACTIONSBODY) {
        body->SystemPresent = withSystemActions;
        // Without system actions, builds leave them out until a Save sets this again by the design
        // type.
        body->NeverSystem = !withSystemActions;
        return 0;
    }
    return VkRaiseStatus(VKERR_WRONG_ITEM_TYPE);
}

// Writes both forms into the given note, which needn't be the one the list came from. An empty
// handle removes both items instead.
VKSTATUS VkActions::WriteToNote(VkNote* note) {
    if (!note || !note->GetNoteBody()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkNoteBody* target = note->GetNoteBody();
    if (!Body) {
        for (const char* name : {"$V5ACTIONS", "$ACTIONS"})
            if (VKSTATUS s = target->DeleteItem(VkString(name), true)) return s;
        return 0;
    }
    if (VKSTATUS s = deleteScriptObjects(target)) return s;
    VkActionsBody* created[2] = {};
    const char* names[2] = {"$ACTIONS", "$V5ACTIONS"};
    // Both values first: replacing the items may close this list's own body.
    std::string values[2];
    for (int i = 0; i < 2; ++i)
        // The object code goes with the full form only.
        if (VKSTATUS s = GetActionsBody()->BuildValue(i == 1, &values[i], target, i == 1)) return s;
    for (int i = 0; i < 2; ++i) {
        const std::string& value = values[i];
        VkItem handle;
        if (VKSTATUS s = target->CreateItem(VkString(names[i]), ZTYPE_COMPOSITE, value.data() + 2,
                                            static_cast<std::uint32_t>(value.size() - 2), ZITEM_SIGN,
                                            VkNoteBody::kReplace, &handle))
            return s;
        if (VkItemBody* item = handle.GetItemBody(); item && item->GetClassID() == VKCLASSID_ACTIONSBODY)
            created[i] = static_cast<VkActionsBody*>(item);
    }
    // Links reduced and full form so that Save and SetModified keep them in step. A link that an
    // item already has is kept.
    if (created[0] && created[1]) {
        if (!created[0]->Sibling) created[0]->Sibling = created[1];
        if (!created[1]->Sibling) created[1]->Sibling = created[0];
    }
    return 0;
}
