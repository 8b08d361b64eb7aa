// Subform body and handle.

#include "toolkit/design/vksubform.h"

#include "toolkit/cppapi/helpers.h"
#include "toolkit/design/recbytes.h"
#include "toolkit/design/vkactions.h"
#include "toolkit/richtext/vkbutton.h"

using namespace vkform;
using vkrec::bytesOf;

namespace {
constexpr const char* kSource = "design/vksubform.cpp";
}

// A new subform starts with its flags and document record pending, so the first save writes both.
// The script, JavaScript and form action parts are not marked here; their setters do that. If the
// base constructor fails, the body is left without these settings.
VkSubformBody::VkSubformBody(VkDatabaseBody* database, const VkString& name, VKSTATUS* status)
    : VkDesignNoteBody(database, name, 0x00020004, status) {
    VK_ASSERT(database && status, kSource);
    if (*status) return;
    PropertyState |= kFlagsPending;
    Flags.SetWord1Flag(0x0001 | 0x0002 | 0x0020, 1);  // A, C, U
    Flags.SetWord4Flag(0x0004, 1);                    // 3
    DocumentRecord = VkDocumentRecord::White();
    PendingItems = kDocumentPending;
}

VkSubformBody::VkSubformBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status)
    : VkDesignNoteBody(database, note, status) {
    VK_ASSERT(database && status, kSource);
    if (*status) return;
    // Only the upper half of the note type counts here: 0x00020004 >> 16 gives 2 and passes, while
    // a type of 0x00010004 gives 1 and is refused before any property is read.
    if ((GetNoteType() >> 16) != 2) {
        *status = VKERR_WRONG_NOTE_CLASS;
        return;
    }
    // The pending bits serve both directions: ReadProperties takes a set bit as "not read yet",
    // WriteProperties as "not written yet". Setting them all right before the read makes it load
    // each part.
    SetPropertiesPending(true);
    *status = ReadProperties();
}

// A pending bit counts as an unsaved change. That works because ReadProperties clears each bit
// once its part is loaded, so a freshly read subform reports nothing of its own here and leaves
// the answer to the base class.
bool VkSubformBody::IsModified() {
    if ((PendingItems & (kDocumentPending | kScriptPending | kGlobalsPending)) || FormActionsPending) return true;
    // JavaScript set since the last write is a change to save as well.
    if (HTMLPending & kJavaScriptPending) return true;
    return VkDesignNoteBody::IsModified();
}

VKSTATUS VkSubformBody::Open(std::uint32_t flags) {
    // Leaving early protects unsaved edits: the steps below mark everything pending and read it
    // again, which would replace the values held in memory.
    if (IsOpenBody()) return VKWARN_ALREADY_OPEN;
    if (VKSTATUS s = VkDesignNoteBody::Open(flags); s && s != VKWARN_ALREADY_OPEN) return s;
    SetPropertiesPending(true);
    if (VKSTATUS s = ReadProperties()) return VkRaiseStatus(s);
    return 0;
}

// The parts must be in the note before it is saved, so a failure in either earlier step returns
// without saving. The last call names VkNoteBody directly and passes over any Save of
// VkDesignNoteBody.
VKSTATUS VkSubformBody::Save(std::uint32_t updateFlags) {
    if (VKSTATUS s = PrepareFields()) return VkRaiseStatus(s);
    if (VKSTATUS s = WriteProperties()) return VkRaiseStatus(s);
    return VkNoteBody::Save(updateFlags);
}

// Touches only the three document and script bits of PendingItems and the JavaScript bit of
// HTMLPending; other bits in both masks keep their state.
void VkSubformBody::SetPropertiesPending(bool on) {
    FormActionsPending = on;
    constexpr std::uint32_t kItems = kDocumentPending | kScriptPending | kGlobalsPending;
    PendingItems = on ? (PendingItems | kItems) : (PendingItems & ~kItems);
    HTMLPending = on ? (HTMLPending | kJavaScriptPending) : (HTMLPending & ~kJavaScriptPending);
    VkDesignNoteBody::SetPropertiesPending(on);
}

// Reads only the parts whose bit is set and clears a bit only after its part was read, so a failed
// part stays pending. The helpers may throw a VKSTATUS; the catch turns it into a returned status.
VKSTATUS VkSubformBody::ReadProperties() {
    if (VKSTATUS s = VkDesignNoteBody::ReadProperties()) return s;
    ZNOTEHANDLE note = GetNoteHandle();
    try {
        if (PendingItems & kDocumentPending) {
            DocumentRecord = VkDocumentRecord();
            // A note without $Info is no error: it gets the same white record that a new subform
            // starts with.
            if (readRaw(note, "$Info").found) {
                if (VKSTATUS s = readDocumentRecord(note, &DocumentRecord, nullptr)) return VkRaiseStatus(s);
            } else {
                DocumentRecord = VkDocumentRecord::White();
            }
            PendingItems &= ~kDocumentPending;
        }
        if (FormActionsPending) {
            readFormActions(note, FormActions);
            FormActionsPending = false;
        }
        if (VKSTATUS s = ReadCode()) return VkRaiseStatus(s);
    } catch (VKSTATUS s) {
        return VkRaiseStatus(s);
    }
    return 0;
}

// Writes the pending parts one after another, clearing each mark only after success. When one
// fails, the parts before it are done and a repeated call carries on with those still marked.
VKSTATUS VkSubformBody::WriteProperties() {
    const VkString body = VkString::FromGMBCS("$Body");
    if (!HasItem(body)) {
        VkRichText text;
        if (VKSTATUS s = CreateItem(body, &text, VKITEM_SUMMARY_IF_ROOM, kAppend)) return VkRaiseStatus(s);
    }
    if (PendingItems & kDocumentPending) {
        if (VKSTATUS s = writeDocumentRecord(this, &DocumentRecord, "")) return VkRaiseStatus(s);
        PendingItems &= ~kDocumentPending;
    }
    if (VKSTATUS s = WriteScripts()) return VkRaiseStatus(s);
    if (FormActionsPending) {
        if (VKSTATUS s = writeFormActions(this, FormActions)) return VkRaiseStatus(s);
        FormActionsPending = false;
    }
    if (VKSTATUS s = WriteJavaScript()) return VkRaiseStatus(s);
    return VkDesignNoteBody::WriteProperties();
}

// Asking for the body can change the note: if $Body is missing, it is created, as WriteProperties
// does before a save.
VKSTATUS VkSubformBody::GetBody(VkRichText* out) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    const VkString body = VkString::FromGMBCS("$Body");
    if (HasItem(body)) return GetItem(body, out);
    return CreateItem(body, out, VKITEM_SUMMARY_IF_ROOM, kAppend);
}

// An event without a slot gives a negative index and throws instead of returning a status. The
// open check is left to the handle. One changed slot marks the whole FormActions set for writing.
VKSTATUS VkSubformBody::SetEventFormula(const VkFormula& formula, std::uint32_t event) {
    const int slot = formActionSlot(event);
    if (slot < 0) VkThrowStatus(VKERR_INVALID_PARAMETER);
    FormActions[slot] = formula;
    FormActionsPending = true;
    return 0;
}

VKSTATUS VkSubformBody::AddSubformName(const VkString& name) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (name.IsNull() || !name.GetByteCount()) return VkRaiseStatus(VKERR_NULL_STRING);
    bool added = false;
    if (VKSTATUS s = appendName(this, "$SubForms", textOf(name), &added)) return VkRaiseStatus(s);
    // A name that was not added because it is already listed comes back as VKERR_ITEM_EXISTS, so
    // callers can tell a duplicate from a failed write.
    return added ? 0 : VkRaiseStatus(VKERR_ITEM_EXISTS);
}

void VkSubformBody::SetLetter(std::uint16_t word1Bit, bool on) {
    if (!IsOpenBody()) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    Flags.SetWord1Flag(word1Bit, on);
    // Written with the next save, like the other letters.
    PropertyState |= kFlagsPending;
}

// Returns plain statuses because ReadProperties raises them. It can be called with any mix of bits
// set, and parts already loaded are left alone.
VKSTATUS VkSubformBody::ReadCode() {
    if (PendingItems & kScriptPending) {
        if (VKSTATUS s = readScriptPair(this, kFormScriptPair, &FormScript)) return s;
        PendingItems &= ~kScriptPending;
    }
    if (PendingItems & kGlobalsPending) {
        if (VKSTATUS s = readScriptPair(this, kFormGlobalsPair, &FormGlobalsScript)) return s;
        PendingItems &= ~kGlobalsPending;
    }
    if (HTMLPending & kJavaScriptPending) {
        const RawItem raw = readRaw(GetNoteHandle(), "$HTMLCode");
        std::vector<Record> records;
        JavaScript = VkJavaScript();
        if (raw.found && !splitRecords(raw.data, &records)) return VKERR_CORRUPT;
        if (VKSTATUS s = readJavaScript(records, &JavaScript)) return s;
        HTMLPending &= ~kJavaScriptPending;
    }
    return 0;
}

// Both bits are cleared together, after both writes succeeded. If the globals are written and the
// form script then fails, the next call writes both again. Compiling comes once, after the last
// write, so that it sees both new sources.
VKSTATUS VkSubformBody::WriteScripts() {
    const std::uint32_t pending = PendingItems & (kScriptPending | kGlobalsPending);
    if (!pending) return 0;
    if (pending & kGlobalsPending)
        if (VKSTATUS s = writeScriptPair(this, kFormGlobalsPair, FormGlobalsScript)) return s;
    if (pending & kScriptPending)
        if (VKSTATUS s = writeScriptPair(this, kFormScriptPair, FormScript)) return s;
    PendingItems &= ~(kScriptPending | kGlobalsPending);
    zphNoteCompileScripts(DatabaseHandle(), GetNoteHandle(), 0);
    return VkNoteBody::SyncItems();
}

VKSTATUS VkSubformBody::WriteJavaScript() {
    if (!(HTMLPending & kJavaScriptPending)) return 0;
    std::vector<Record> records;
    if (VKSTATUS s = javaScriptRecords(JavaScript, &records)) return s;
    VKSTATUS s = 0;
    // No records means there is no code to keep, so the item is removed rather than stored empty.
    // Otherwise one composite value replaces the old item.
    if (records.empty()) {
        s = deleteItem(this, "$HTMLCode");
    } else {
        const std::string value = joinRecords(records);
        s = CreateItem(VkString::FromGMBCS("$HTMLCode"), ZTYPE_COMPOSITE, value.data(),
                       static_cast<std::uint32_t>(value.size()), 0, kReplace, nullptr);
    }
    if (!s) HTMLPending &= ~kJavaScriptPending;
    return s;
}

// Keeps the code of index 14 alone, since event types count from 1 and indexes from 0. With code
// at 3 and 14, the code at 14 is stored and VKWARN_UNSUPPORTED_EVENTS returned; events with empty
// code cause no warning. A null argument leaves an empty JavaScript that is still marked for
// writing.
VKSTATUS VkSubformBody::SetJavaScript(const VkJavaScript& js) {
    constexpr int kHeader = 14;  // event type 15
    JavaScript = VkJavaScript();
    VKSTATUS result = 0;
    if (!js.IsNull())
        for (int i = 0; i < VkJavaScriptBody::kEvents; ++i) {
            const VkString code = js.GetEventCode(i);
            if (!bytesOf(code)) continue;
            if (i != kHeader) result = VKWARN_UNSUPPORTED_EVENTS;
            else if (VKSTATUS s = JavaScript.SetEventCode(i, code)) return VkRaiseStatus(s);
        }
    HTMLPending |= kJavaScriptPending;
    return result;
}

// Nothing reaches the note here; WriteScripts stores the script at the next save. The globals have
// a bit of their own, so changing one script does not rewrite the other.
VKSTATUS VkSubformBody::SetFormScript(const VkHevraScript& script) {
    FormScript = script;
    PendingItems |= kScriptPending;
    return 0;
}

VKSTATUS VkSubformBody::SetFormGlobalsScript(const VkHevraScript& script) {
    FormGlobalsScript = script;
    PendingItems |= kGlobalsPending;
    return 0;
}

// The handle.

VkSubform::VkSubform(const VkSubform& other) : VkNote(other) {}

VkSubform& VkSubform::operator=(const VkSubform& other) {
    VkNote::operator=(other);
    return *this;
}

VkSubform& VkSubform::operator=(VkSubformBody* body) {
    // Checked before the assignment, so a body of the wrong class throws while the handle still
    // holds its old one. A null body passes.
    ValidateNoteType(static_cast<const VkNoteBody*>(body));
    VkNote::operator=(body);
    return *this;
}

void VkSubform::ValidateNoteType(std::uint32_t noteType) const {
    // Both bits are required and others ignored: 0x00020004 passes, 0x00020000 and 0x00000004
    // throw.
    if ((noteType & 0x20004) != 0x20004) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
}

void VkSubform::ValidateNoteType(const VkNoteBody* body) const {
    if (body && body->GetClassID() != VKCLASSID_SUBFORMBODY) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
}

// A subform handle passes without a look at its body. A plain note handle passes when it is empty
// or holds a subform body, and every other handle class throws.
void VkSubform::ValidateNoteType(const VkNote& note) const {
    if (note.GetClassID() == VKCLASSID_SUBFORM) return;
    if (note.GetClassID() != VKCLASSID_NOTE) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
    if (VkNoteBody* body = note.GetNoteBody()) ValidateNoteType(body);
}

// Serves the methods that return void and so can report a closed note only by throwing; those with
// a VKSTATUS use CheckOpen instead.
VkSubformBody* VkSubform::CheckedOrThrow() const {
    ThrowUnlessOpen();
    return GetSubformBody();
}

void VkSubform::GetName(VkString* out) { *out = CheckedOrThrow()->GetName(); }
void VkSubform::GetAlias(VkString* out) { *out = CheckedOrThrow()->GetAlias(); }

VKSTATUS VkSubform::GetBody(VkRichText* out) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetSubformBody()->GetBody(out);
}

VKSTATUS VkSubform::GetActions(VkActions* out) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    return out->ReadFromNote(GetSubformBody(), false);
}

VKSTATUS VkSubform::SetActions(const VkActions& actions) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    VkActions copy(actions);
    return copy.WriteToNote(this);
}

VKSTATUS VkSubform::SetAlias(const VkString& text) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    // The qualified call fixes the VkDesignNoteBody version, even if a derived body overrides the
    // method. The comment and hiding setters below do the same.
    return GetSubformBody()->VkDesignNoteBody::SetAlias(text, false);
}

VKSTATUS VkSubform::SetComment(const VkString& text) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetSubformBody()->VkDesignNoteBody::SetComment(text, false);
}

void VkSubform::SetAllowDesignRefresh(int on) { CheckedOrThrow()->VkDesignNoteBody::SetAllowDesignRefresh(on, false); }
void VkSubform::SetHiddenFromWeb(int on) { CheckedOrThrow()->VkDesignNoteBody::SetHiddenFromWeb(on, false); }
void VkSubform::SetHiddenFromClient(int on) { CheckedOrThrow()->VkDesignNoteBody::SetHiddenFromClient(on, false); }
// Any nonzero value turns the letter on. New subforms start with 0x0001 set, so passing 0 here
// clears it. The change waits in the flags until the next save.
void VkSubform::SetInsertDialog(int on) { CheckedOrThrow()->SetLetter(0x0001, on != 0); }
void VkSubform::SetNewInsertDialog(int on) { CheckedOrThrow()->SetLetter(0x0010, on != 0); }
void VkSubform::SetNoRenderV3(int on) { CheckedOrThrow()->SetLetter(0x0040, on != 0); }

VKSTATUS VkSubform::SetEventFormula(const VkFormula& formula, std::uint32_t event) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetSubformBody()->SetEventFormula(formula, event);
}

VKSTATUS VkSubform::SetJavaScript(const VkJavaScript& js) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    // The result may be a warning about skipped events although the header code was taken over, so
    // a nonzero status does not mean that nothing changed.
    return GetSubformBody()->SetJavaScript(js);
}
