// Subforms in rich text: the element, its records, its place in a paragraph of its own,
// and the design note it names.

#include "toolkit/richtext/vkrtsubform.h"

#include <cstring>
#include <string>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/design/vkform.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtcrsr.h"

namespace {

// Keeps a subform element in rich text as a hotspot record whose variable data is either a subform
// name or a compiled formula. New elements pass through InitNew, while stored ones are built over
// their record and get their end record and surrounding runs from the Attach methods. GetSize and
// Commit must agree: both first fit a modified element's signatures to its place, then count or
// write the same parts. The element also reaches outside its tree, to the design note it names and
// to the note that holds the text.
constexpr std::uint16_t kBeginSignature = 0xFFAD;
constexpr std::uint16_t kStoredSignature = 0xFF7E;
// The signatures go in pairs: 0xFFAD with 0xAE inside a table, 0xFF7E with 0x7F elsewhere.
// SetStoredSignatures changes both ends together.
constexpr std::uint16_t kEndInTable = 0xAE;
constexpr std::uint16_t kEnd = 0x7F;
constexpr std::uint32_t kNamedFlags = 0x9;
constexpr std::uint32_t kComputedFlags = 0x19;
// Serves both as the offset of the name or formula and as the base of the record length, so a name
// of 4 characters and its zero make a record of kFixed + 5 bytes.
constexpr std::uint32_t kFixed = sizeof(VkHotspotRecord);

// A warning and an error both become a null handle, which is what the sibling loops below test to
// stop.
VkRTObject previousOf(const VkRTObject& object) {
    VkRTObject out;
    VkThrowModeScope quiet(false);
    if (object.GetPreviousSibling(&out) != 0) out = VkRTObject();
    return out;
}

VkRTObject nextOf(const VkRTObject& object) {
    VkRTObject out;
    VkThrowModeScope quiet(false);
    if (object.GetNextSibling(&out) != 0) out = VkRTObject();
    return out;
}

// Reads quietly, then throws on any non-zero status, so a caller that gets a record back has a
// filled one.
VkHotspotRecord readBegin(VkRTObjectBody* body) {
    VkHotspotRecord record{};
    VKSTATUS status;
    {
        VkThrowModeScope quiet(false);
        status = body->ReadStructure(230, &record, 0);
    }
    if (status) VkThrowStatus(status);
    return record;
}

// The type test comes first, because the object is treated as a text run only after it passes.
bool isEmptyRun(const VkRTObject& object) {
    return object.IsType(VKRTTYPE_STYLIZED_TEXT) && VkStylizedText(object).GetTextLength() == 0;
}

// Objects the paragraph walks pass over.
bool passedOver(const VkRTObject& object) { return object.IsType(VKRTTYPE_PAB) || isEmptyRun(object); }

// Failure is thrown, not returned; EnsureTextAroundParagraphStyle catches it and turns it back
// into a status.
VkRTObject newBreak() {
    VkNewParagraph paragraph;
    VKSTATUS status = paragraph.WriteParagraphRecord();
    if (VkIsError(status)) VkThrowStatus(status);
    return paragraph;
}

// Null when the body is in no rich text item or the item has no note. The result is a plain
// pointer obtained from keep, so the caller holds keep for as long as it uses the pointer.
VkNoteBody* noteOf(VkRTObjectBody* body, VkNote* keep) {
    VkRichText item;
    VKSTATUS status;
    {
        VkThrowModeScope quiet(false);
        status = body->GetRichText(&item);
    }
    if (status != 0 || item.IsNull() || !item.HasNote()) return nullptr;
    *keep = item.GetNote();
    return keep->GetNoteBody();
}

// Takes the name out of the note's "$SubForms"; "not found" is no failure.
VKSTATUS removeSubformName(VkNoteBody* note, const VkString& name) {
    // A form body does its own removal; other notes have their text list edited directly below.
    if (auto* form = dynamic_cast<VkFormBody*>(note)) {
        VKSTATUS status;
        {
            VkThrowModeScope quiet(false);
            status = form->RemoveSubform(name);
        }
        return status == VKWARN_NO_MATCH || status == VKERR_ITEM_NOT_IN_NOTE ? 0 : VkRaiseStatus(status);
    }
    const VkString item("$SubForms");
    if (!note->HasItem(item)) return 0;
    VkText list;
    VKSTATUS status = note->GetItem(item, &list);
    std::uint32_t index = 0;
    if (!VkIsError(status)) {
        // Quiet because a missing name is an expected answer here and ends the work with success.
        VkThrowModeScope quiet(false);
        status = list.Find(name, &index);
        if (status == VKWARN_NO_MATCH) return 0;
    }
    if (!VkIsError(status)) status = list.Delete(index, 1);
    // The item goes with its last entry: a list holding only "Address" loses index 0, its count
    // drops to 0, and the item is deleted.
    if (!VkIsError(status) && list.GetCount() == 0) status = note->DeleteItem(item, true);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

}  // namespace

// ---- Construction ------------------------------------------------------------------

VkRTSubformBody::VkRTSubformBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size)
    : VkRTElementBody(signature, handle, offset, size) {
    // Whether a stored subform is computed is known only from its flags, so the type is set after
    // the base has taken over the record.
    SetType((readBegin(this).Flags & VKHOTSPOT_FORMULA) ? VKRTTYPE_COMPUTED_SUBFORM : VKRTTYPE_SUBFORM_ELEMENT);
}

// Makes an empty body with the general type; CopyFrom later replaces it with the source's own
// type.
VkRTSubformBody::VkRTSubformBody(std::uint16_t signature) : VkRTElementBody(signature) { SetType(VKRTTYPE_SUBFORM); }

VkRTSubformBody::VkRTSubformBody(const VkFormula& formula) : VkRTElementBody(kBeginSignature) {
    if (formula.IsNull()) VkThrowStatus(VKERR_NULL_POINTER);
    // The record carries the compiled form, so a formula that compiles to nothing is refused
    // before a record is written.
    const std::uint32_t size = VkRTCompiledSize(formula);
    if (size == 0) VkThrowStatus(VKERR_INVALID_PARAMETER);
    SetType(VKRTTYPE_COMPUTED_SUBFORM);
    InitNew(kComputedFlags, formula.GetCompiledFormula(), size);
}

VkRTSubformBody::VkRTSubformBody(const VkSubform& subform) : VkRTElementBody(kBeginSignature) {
    SetType(VKRTTYPE_SUBFORM_ELEMENT);
    Subform = subform;
    const bool opened = !Subform.IsOpen();
    // Remembers whether this constructor did the opening, so that a subform the caller already had
    // open stays open.
    if (opened) {
        VKSTATUS status = Subform.Open();
        if (VkIsError(status)) VkThrowStatus(status);
    }
    VkString name;
    Subform.GetName(&name);
    std::string text = name.GetTextPtr() ? std::string(name.GetTextPtr(), name.GetByteCount()) : "";
    // Without a name the text becomes " | " and the alias, keeping the name-bar-alias shape that
    // GetSubform takes apart.
    if (text.empty()) {
        VkString alias;
        Subform.GetAlias(&alias);
        text = " | " + std::string(alias.GetTextPtr() ? alias.GetTextPtr() : "", alias.GetByteCount());
    }
    // The closing zero is part of the stored data and counted in DataLength; GetSubformName takes
    // it off again.
    text.push_back('\0');
    InitNew(kNamedFlags, text.data(), std::uint32_t(text.size()));
    VKSTATUS status = CreateBeginRecord(kBeginSignature);
    if (!VkIsError(status)) status = CreateEndRecord(kEndInTable);
    // The subform's contents, shown in the element, go without its leading paragraph
    // records.
    VkRichText body;
    if (!VkIsError(status)) status = Subform.GetBody(&body);
    if (!VkIsError(status) && !body.IsNull()) {
        const VkRTContainer& root = body.GetContainer();
        VkRTObject child;
        // The walk has a status of its own: running out of children ends the loop without counting
        // as a failure, while a failed copy stops it through status.
        VKSTATUS walk = root.IsNull() ? VKWARN_NO_MATCH : root.GetRTContainerBody()->GetFirstChild(&child);
        // Skips at most one break and then at most one reference, in that order. Contents of
        // break, reference, text are copied from the text on; a second break would be kept.
        if (walk == 0 && child.GetType() == VKRTTYPE_NEW_PARAGRAPH) walk = child.GetNextSibling(&child);
        if (walk == 0 && child.GetType() == VKRTTYPE_PAB_REFERENCE) walk = child.GetNextSibling(&child);
        for (; walk == 0 && !VkIsError(status); walk = child.GetNextSibling(&child)) {
            // Each child is copied before it is added, so the design note's own tree keeps its
            // children.
            VkRTObject copy;
            status = copy.CopyFrom(child);
            if (!VkIsError(status)) status = AddChild(copy);
        }
    }
    // Closing comes before the throw, so a failure while copying the contents does not leave the
    // subform open. Quiet mode keeps a close problem from hiding that status.
    if (opened) {
        VkThrowModeScope quiet(false);
        Subform.Close();
    }
    if (VkIsError(status)) VkThrowStatus(status);
}

// Writes the fixed record and puts the data directly behind it. The caller sets the type itself,
// and a failed write is thrown because the callers are constructors.
void VkRTSubformBody::InitNew(std::uint32_t flags, const void* data, std::uint32_t dataLength) {
    VkHotspotRecord record{};
    record.Signature = kBeginSignature;
    record.Length = std::uint16_t(kFixed + dataLength);
    record.Type = VKHOTSPOT_SUBFORM;
    record.Flags = flags;
    record.DataLength = std::uint16_t(dataLength);
    VKSTATUS status = WriteStructure(230, &record, 0, record.Length);
    if (!VkIsError(status)) status = WriteBytes(dataLength, data, kFixed);
    if (VkIsError(status)) VkThrowStatus(status);
    // New elements start with the signatures used in tables; GetSize or Commit changes them once
    // the real place is known, if the element is modified.
    End = VkHotspotEnd(kEndInTable);
    Before = VkStylizedText(VkString(""));
    After = VkStylizedText(VkString(""));
    // Marks the element as built here, not read, which lets WritesChildren tell displayed contents
    // from stored ones.
    Created = 1;
}

VkRTSubformBody::~VkRTSubformBody() {
    if (!IsClosed()) {
        // An exception leaving a destructor would end the program, so closing runs in quiet mode.
        VkThrowModeScope quiet(false);
        Close();
    }
}

// Drops the handles to the subform and the attached records before the base closes. A second call
// returns a warning without raising it.
VKSTATUS VkRTSubformBody::Close() {
    if (IsClosed()) return VKWARN_NOT_OPEN;
    Subform = VkSubform();
    End = VkHotspotEnd();
    Before = VkStylizedText();
    After = VkStylizedText();
    return VkRTElementBody::Close();
}

VKSTATUS VkRTSubformBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    VKSTATUS status = VkRTCheckCopySource(this, other, VKRTTYPE_SUBFORM);
    if (status) return status;
    // The type check goes by the type number alone; the cast makes sure the source really is this
    // class before its members are read.
    auto* source = dynamic_cast<VkRTSubformBody*>(other);
    if (!source) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    Subform = source->Subform;
    // Copied along so that a duplicate of a newly built subform still treats its children as
    // display only.
    Created = source->Created;
    SetType(source->GetType());
    // The parts are copied into locals first, so End, Before and After are replaced only once all
    // three copies have succeeded.
    VkRTObject end, before, after;
    status = VkRTCopyPart(source->End, &end);
    if (!VkIsError(status)) status = VkRTCopyPart(source->Before, &before);
    if (!VkIsError(status)) status = VkRTCopyPart(source->After, &after);
    if (VkIsError(status)) return VkRaiseStatus(status);
    End = end;
    Before = VkStylizedText(before);
    After = VkStylizedText(after);
    return VkRTElementBody::CopyFrom(other, mode);
}

// ---- The reader's attachments ------------------------------------------------------

VKSTATUS VkRTSubformBody::AttachEndRecord(const VkRTObject& record) {
    if (record.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    // Kept with whatever signature it was read with; it is replaced only when a modified element
    // needs the other form.
    End = record;
    return 0;
}

VKSTATUS VkRTSubformBody::AttachTextBefore(const VkRTObject& run) {
    if (run.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    // The run is held as a member and not added as a child, so a walk over the children does not
    // meet it and Commit writes it ahead of the begin marker.
    Before = VkStylizedText(run);
    run.GetRTObjectBody()->SetIndexValue(VKRT_MAX_INDEX_VALUE);
    return 0;
}

VKSTATUS VkRTSubformBody::AttachTextAfter(const VkRTObject& run) {
    if (run.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    After = VkStylizedText(run);
    run.GetRTObjectBody()->SetIndexValue(VKRT_MAX_INDEX_VALUE);
    return 0;
}

// ---- Names and the design note -------------------------------------------------------

bool VkRTSubformBody::IsComputed() { return (readBegin(this).Flags & VKHOTSPOT_FORMULA) != 0; }

VKSTATUS VkRTSubformBody::GetSubformName(VkString* out) {
    if (IsClosed()) return VkRaiseStatus(VKERR_CLOSED);
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    const VkHotspotRecord record = readBegin(this);
    *out = VkString::FromGMBCS("");
    // A computed subform has no fixed name, and fewer than 2 bytes leave no room for a character
    // beside the closing zero. Both cases succeed with an empty string.
    if ((record.Flags & VKHOTSPOT_FORMULA) || record.DataLength < 2) return 0;
    std::string name(record.DataLength, '\0');
    VKSTATUS status = ReadBytes(record.DataLength, name.data(), kFixed);
    if (VkIsError(status)) VkThrowStatus(status);
    // Drops the closing zero: "Address" is stored with DataLength 8 and comes back as 7
    // characters.
    name.pop_back();
    *out = VkString::FromGMBCS(name.c_str());
    return 0;
}

VKSTATUS VkRTSubformBody::GetSubform(VkDatabase* database, VkSubform* out) {
    if (IsClosed()) return VkRaiseStatus(VKERR_CLOSED);
    if (!out) return VkRaiseStatus(VKERR_NULL_ARGUMENT);
    // A subform found earlier is returned without another lookup. A computed one has no name to
    // look up, so it gives no match unless a subform is already held.
    if (Subform.IsNull() && !IsComputed()) {
        VkDatabase db;
        if (database) {
            db = *database;
        } else {
            VkRichText item;
            VKSTATUS status = GetRichText(&item);
            if (VkIsError(status)) return VkRaiseStatus(status);
            // Needs a status of exactly 0: after a warning db stays null, the lookup is skipped
            // and the result is "no match".
            if (status == 0 && item.HasNote()) db = item.GetNote().GetDatabase();
        }
        if (!db.IsNull()) {
            VkString stored;
            VKSTATUS status = GetSubformName(&stored);
            if (VkIsError(status)) return status;
            // "name | alias": the name alone is looked up.
            std::string name = stored.GetTextPtr() ? stored.GetTextPtr() : "";
            // Without a bar, find returns npos and the whole string is kept.
            name = name.substr(0, name.find('|'));
            const auto first = name.find_first_not_of(" \t"), last = name.find_last_not_of(" \t");
            // For "Address | Adr" the cut leaves "Address ", first is 0 and last is 6, so 7
            // characters remain. A blank name becomes empty and is not looked up.
            name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
            if (!name.empty()) {
                VkSubform found;
                {
                    // Quiet because "no match" is an ordinary outcome here; other failures are
                    // raised after the scope ends.
                    VkThrowModeScope quiet(false);
                    status = db.GetSubform(VkString::FromGMBCS(name.c_str()), &found);
                }
                // Held from now on, which also makes Commit consider saving this subform if it has
                // been modified.
                if (status == 0) Subform = found;
                else if (status != VKWARN_NO_MATCH && status != VKERR_NO_MATCH) return VkRaiseStatus(status);
            }
        }
    }
    *out = Subform;
    return Subform.IsNull() ? VKWARN_NO_MATCH : 0;
}

// ---- Tree slots --------------------------------------------------------------------

VKSTATUS VkRTSubformBody::GetFirstChildOfType(std::uint32_t, VkRTObject* out) {
    // Answers "no match" whatever type is asked for, so a search by type through this method finds
    // nothing inside the subform. The children are still reachable through GetFirstChild.
    if (out) *out = VkRTObject();
    return VKWARN_NO_MATCH;
}

VKSTATUS VkRTSubformBody::GetLastChildOfType(std::uint32_t, VkRTObject* out) {
    if (out) *out = VkRTObject();
    return VKWARN_NO_MATCH;
}

VKSTATUS VkRTSubformBody::Delete() {
    VkNote keep;
    // The note's list is handled while the element is still in its text, because noteOf finds the
    // note through the rich text item. If taking the name out fails, the element stays where it
    // is.
    if (VkNoteBody* note = noteOf(this, &keep); note && !IsComputed() && (note->GetNoteType() & 0x4)) {
        VkString name;
        VKSTATUS status = GetSubformName(&name);
        if (!VkIsError(status) && name.GetByteCount()) status = removeSubformName(note, name);
        if (VkIsError(status)) return status;
    }
    VKSTATUS status = RemoveFromParent();
    if (VkIsError(status)) return status;
    // The body is closed once it is out of the tree, so later calls such as GetSubformName return
    // VKERR_CLOSED.
    return Close();
}

bool VkRTSubformBody::IsInTable() const {
    // Looks at every ancestor and not just the parent, since the table may be several levels up.
    for (VkRTObjectBody* up = GetRTParentBody(); up; up = up->GetRTParentBody())
        if (up->IsType(VKRTTYPE_TABLE)) return true;
    return false;
}

// False only for an element built here that has both markers. One built from a formula gets no
// markers from its constructor, so its children are written.
bool VkRTSubformBody::WritesChildren() const {
    VkRTObject begin, end;
    // The contents copied from the design note are shown, not stored; what the reader
    // found inside a stored subform is written back.
    return !Created || GetBeginRecord(&begin) != 0 || GetEndRecord(&end) != 0;
}

std::uint32_t VkRTSubformBody::GetSize() {
    // A changed subform is written in the form of where it stands; the size is that form's.
    if (IsModified()) {
        // Asking for the size can therefore rewrite the signature and replace End. A failure is
        // thrown because the return value has no room for a status.
        VKSTATUS status = SetStoredSignatures(IsInTable());
        if (VkIsError(status)) VkThrowStatus(status);
    }
    VkRTObject begin, end;
    GetBeginRecord(&begin);
    GetEndRecord(&end);
    std::uint32_t size = VkRTObjectBody::GetSize() + VkRTSizeIfSet(End) + VkRTSizeIfSet(Before) + VkRTSizeIfSet(After);
    // The markers count only as a pair, just as Commit writes them; a lone one is left out of
    // both.
    if (!begin.IsNull() && !end.IsNull()) size += begin.GetSize() + end.GetSize();
    return size + (WritesChildren() ? VkRTChildrenSize(this) : 0);
}

VKSTATUS VkRTSubformBody::SetStoredSignatures(bool inTable) {
    const std::uint16_t wanted = inTable ? kBeginSignature : kStoredSignature;
    const std::uint16_t endWanted = inTable ? kEndInTable : kEnd;
    VKSTATUS status = 0;
    // Overwrites only the first two bytes. Both signatures have 0xFF as high byte, so the length
    // behind them keeps its form and the rest of the record stays valid.
    if (GetCDSignature() != wanted) status = WriteBytes(2, &wanted, 0);
    // The end record is replaced as a whole, and one that is missing is created.
    if (!VkIsError(status) && (End.IsNull() || End.GetRTObjectBody()->GetCDSignature() != endWanted))
        End = VkHotspotEnd(endWanted);
    return status;
}

VKSTATUS VkRTSubformBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    if (!nextOffset) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // An untouched subform keeps the signatures it was stored with.
    VKSTATUS status = IsModified() ? SetStoredSignatures(IsInTable()) : 0;
    if (VkIsError(status)) return VkRaiseStatus(status);
    VkRTObject begin, end;
    GetBeginRecord(&begin);
    GetEndRecord(&end);
    const bool markers = !begin.IsNull() && !end.IsNull();
    *nextOffset = offset;
    // The order is the stored layout: leading run, begin marker, own record, children, end record,
    // end marker, trailing run. Each step starts at the offset the one before left in *nextOffset.
    status = VkRTCommitIfSet(Before, sink, nextOffset);
    if (!VkIsError(status) && markers) status = VkRTCommitIfSet(begin, sink, nextOffset);
    // Qualified so that the base writes the element's own record instead of calling this override
    // again.
    if (!VkIsError(status)) status = VkRTObjectBody::Commit(*nextOffset, sink, nextOffset);
    if (!VkIsError(status) && WritesChildren()) status = VkRTCommitChildren(this, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(End, sink, nextOffset);
    if (!VkIsError(status) && markers) status = VkRTCommitIfSet(end, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(After, sink, nextOffset);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // The records are all written by now; what follows concerns only the design note, and there is
    // none to save when no subform is held.
    if (Subform.IsNull()) return 0;
    // A changed subform of the same database is saved with the form that shows it.
    VkNote keep;
    VkNoteBody* note = noteOf(this, &keep);
    if (!note) return 0;
    const bool opened = !Subform.IsOpen();
    // Opened only for the comparison and the save, and closed again below if it was not open
    // before.
    if (opened && VkIsError(status = Subform.Open())) return VkRaiseStatus(status);
    VkDatabase mine = keep.GetDatabase(), theirs = Subform.GetDatabase();
    // The databases count as the same only when both have an id and the 8 bytes agree; a missing
    // id means no save.
    const bool same = !mine.IsNull() && !theirs.IsNull() && mine.GetDatabaseID() && theirs.GetDatabaseID() &&
                      std::memcmp(mine.GetDatabaseID(), theirs.GetDatabaseID(), 8) == 0;
    if (same && Subform.GetNoteBody() && Subform.GetNoteBody()->IsModified()) status = Subform.Save();
    if (opened) {
        // Closes quietly so that the status of the save is the one returned.
        VkThrowModeScope quiet(false);
        Subform.Close();
    }
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// ---- A paragraph of its own --------------------------------------------------------

VKSTATUS VkRTSubformBody::EnsureTextAroundParagraphStyle(bool before, bool after, VkRTCursor* cursor) {
    VkRTObject self(this);
    VkRTObjectBody* parent = GetRTParentBody();
    // An element without a parent has no siblings to arrange, so this is success with nothing
    // done.
    if (!parent || !(before || after)) return 0;
    // The style id in force at the element: that of the nearest earlier reference among its
    // siblings, or 1 if there is none. The text after the element goes on with it.
    std::uint16_t inForce = 1;
    for (VkRTObject sibling = previousOf(self); !sibling.IsNull(); sibling = previousOf(sibling))
        if (sibling.IsType(VKRTTYPE_PAB_REFERENCE)) {
            inForce = VkPABReference(sibling).GetPABID();
            break;
        }
    VKSTATUS status = 0;
    // The helpers report by throwing as well as by status; the catch at the end brings both
    // together into one returned status.
    try {
        if (before) {
            // New means not the id the paragraph after it goes on with, which a text without
            // references yet has as 1 without having counted it.
            VkRTContainer container{VkRTObject(parent)};
            std::uint16_t id = container.AllocatePABID();
            // With inForce 1 and a first allocated id of 1, the second id is taken, so restyling
            // the element's paragraph leaves the text after it alone.
            if (id == inForce) id = container.AllocatePABID();
            VkRTObject reference;
            bool paragraphBreak = false;
            // Walks back over PAB objects and empty runs only. Reaching a break means the element
            // already begins its paragraph; reaching anything else, such as text, means a break
            // has to be inserted.
            for (VkRTObject s = previousOf(self); !s.IsNull(); s = previousOf(s)) {
                if (s.IsType(VKRTTYPE_NEW_PARAGRAPH)) {
                    paragraphBreak = true;
                    break;
                }
                if (reference.IsNull() && s.IsType(VKRTTYPE_PAB_REFERENCE)) reference = s;
                if (!passedOver(s)) break;
            }
            if (!paragraphBreak) status = self.InsertBefore(newBreak());
            if (!VkIsError(status) && !reference.IsNull()) status = reference.RemoveFromContainer();
            // Inserting directly before the element puts the reference behind a break inserted
            // just above, giving break, reference, subform. The old reference has been removed, so
            // it does not compete with the new id.
            if (!VkIsError(status)) status = self.InsertBefore(VkPABReference(id));
        }
        if (after && !VkIsError(status)) {
            VkRTObject paragraphBreak, reference;
            // Looks for the first break after the element and a reference near it; a second break
            // or any real content ends the walk.
            for (VkRTObject s = nextOf(self); !s.IsNull(); s = nextOf(s)) {
                if (paragraphBreak.IsNull() && s.IsType(VKRTTYPE_NEW_PARAGRAPH)) {
                    paragraphBreak = s;
                    continue;
                }
                if (reference.IsNull() && s.IsType(VKRTTYPE_PAB_REFERENCE)) reference = s;
                if (!passedOver(s)) break;
            }
            if (paragraphBreak.IsNull()) {
                // Both are inserted directly after the element, so the one inserted last stands
                // first: subform, break, reference. The reference restores the earlier id for the
                // text that follows.
                reference = VkPABReference(inForce);
                paragraphBreak = newBreak();
                status = self.InsertAfter(reference);
                if (!VkIsError(status)) status = self.InsertAfter(paragraphBreak);
            } else if (reference.IsNull()) {
                // The break comes first, then the paragraph's reference.
                reference = VkPABReference(inForce);
                status = paragraphBreak.InsertAfter(reference);
            }
            if (!VkIsError(status)) {
                // The paragraph after needs something to hold text. If neither a run nor an
                // element follows the reference, an empty run is added.
                const VkRTObject next = nextOf(reference);
                if (next.IsNull() || !(next.IsType(VKRTTYPE_STYLIZED_TEXT) || next.IsType(VKRTTYPE_ELEMENT)))
                    status = reference.InsertAfter(VkStylizedText(VkString("")));
            }
            // The cursor goes to the break, whether found or inserted. It is left alone when only
            // the part before was asked for.
            if (!VkIsError(status) && cursor) status = cursor->GotoObject(paragraphBreak);
        }
    } catch (VKSTATUS thrown) {
        status = thrown;
    }
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// ---- Handles -----------------------------------------------------------------------

VkRTSubform::VkRTSubform(const VkSubform& subform) { VkRTObject::SetBody(new VkRTSubformBody(subform)); }

VKSTATUS VkRTSubform::GetSubformName(VkString* out) const {
    VkRTSubformBody* body = GetRTSubformBody();
    // A handle without a body throws here, while GetSubform below returns the raised status, so
    // callers handle the two differently.
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetSubformName(out);
}

VKSTATUS VkRTSubform::GetSubform(VkSubform* out) const {
    VkRTSubformBody* body = GetRTSubformBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // With no database given, the body searches the one of the note that holds the element.
    return body->GetSubform(nullptr, out);
}

VkRTComputedSubform::VkRTComputedSubform(const VkFormula& formula) {
    // The body's constructor throws for a null formula or one of compiled size 0, so SetBody is
    // reached only with a complete body.
    VkRTObject::SetBody(new VkRTSubformBody(formula));
}
