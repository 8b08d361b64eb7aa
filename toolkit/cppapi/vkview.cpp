// Views and folders: the body's life (construction, open, close, save, rename) and the
// handle's forwarding. The design items are in vkviewdesign.cpp, columns in vkvfcolumn.cpp.

#include "toolkit/cppapi/vkview.h"

#include <cstring>
#include <iterator>

#include "toolkit/design/vkactions.h"

namespace {

constexpr const char* kSource = "cppapi/vkvfbody.cpp";

// All three types share the high half 0x000E and differ in the low half. The whole 32 bits are
// compared, so 0x000E0000 is refused here although its high half matches.
bool isViewNoteType(std::uint32_t type) { return type == 0x000E0008u || type == 0x000E1008u || type == 0x000E8008u; }

// Runs a step with the throw mode off; a thrown status comes back as the result.
template <typename F>
VKSTATUS quietly(F&& step) {
    // The scope ends before the result reaches the caller, which can then clean up first and raise
    // the status once under its own throw mode. The catch is still needed because GetKind, called
    // inside Save's step, reports by VkThrowStatus.
    VkThrowModeScope off(false);
    try {
        return step();
    } catch (VKSTATUS s) {
        return s;
    }
}

}  // namespace

// ---- Body ------------------------------------------------------------------------------

VkViewFolderBody::VkViewFolderBody(VkDatabaseBody* database, ZNOTEHANDLE note, std::uint32_t openFlags, VKVFTYPE kind,
                                   VKSTATUS* status)
    : VkNoteBody(note, database, status) {
    VK_ASSERT(kind <= VKVFTYPE_UNKNOWN, kSource);
    Columns.SetOwner(this);
    Kind = kind;
    ActiveLinkColor = VkColor(std::uint16_t{2});
    UnvisitedLinkColor = VkColor(std::uint16_t{4});
    VisitedLinkColor = VkColor(std::uint16_t{5});
    // A failure goes to both places: the creator reads *status, while later calls such as Save and
    // GetName answer with the Status member as long as the design is not open.
    if (*status) {
        Status = *status;
        return;
    }
    if (!isViewNoteType(GetNoteType())) {
        *status = Status = VKERR_WRONG_NOTE_CLASS;
        return;
    }
    State |= kTypeChecked;
    // Leaves before Open, which would refuse this flag because 0x40000 lies outside
    // VKVFOPENFLAGS_MASK. OpenInDatabase relies on this to get a body whose design is still
    // closed.
    if (openFlags & VKVFOPENFLAGS_BODY_ONLY) return;
    // A note without an ID is opened for design only, whatever flags were asked for. Save later
    // clears kNew but opens no collection for it, because ViewOpenFlags still says design only.
    if (NoteID == 0) {
        openFlags = VKVFOPENFLAGS_DESIGN_ONLY;
        State |= kNew;
    }
    *status = quietly([&] { return Open(openFlags, &Database); });
    if (*status) Status = *status;
}

VkViewFolderBody::~VkViewFolderBody() {
    // Close has to run here and not in the base destructor: the columns, the navigator and the
    // open objects still exist, and the call still reaches this class's version.
    try {
        VkThrowModeScope quiet(false);
        Close();
    } catch (VKSTATUS) {
        // A destructor reports nothing.
    }
}

// Sets both statuses together, so the body and its navigator give the same reason for a refusal.
void VkViewFolderBody::SetStatus(VKSTATUS status) {
    Status = status;
    SetNavigatorStatus(status);
}

VKSTATUS VkViewFolderBody::Open(std::uint32_t flags) { return Open(flags, &Database); }

VKSTATUS VkViewFolderBody::Open(std::uint32_t flags, VkDatabase* database) {
    // The mask is 0x00030007, so 0x4 or 0x10000 passes and 0x40000 (body only) is refused.
    if (flags & ~VKVFOPENFLAGS_MASK) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Design only must stand alone: 0x20000 passes, 0x20004 is refused.
    if ((flags & VKVFOPENFLAGS_DESIGN_ONLY) && flags != VKVFOPENFLAGS_DESIGN_ONLY)
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!database || !database->GetDatabaseBody()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    // A second open can only widen a design-only open to a full one. After Open(0x20000), Open(0)
    // adds the collection without loading the design again, so unsaved edits survive; any other
    // repeat returns the warning and changes nothing.
    if (State & kDesignOpen) {
        bool widen = (ViewOpenFlags & VKVFOPENFLAGS_DESIGN_ONLY) && !(flags & VKVFOPENFLAGS_DESIGN_ONLY);
        if (!widen) return VKWARN_ALREADY_OPEN;
        ViewOpenFlags = flags;
        // An unsaved note has no collection to open yet. The new flags are already kept in
        // ViewOpenFlags, and Save opens the collection from them once the note is stored.
        if (State & kNew) {
            SetNavigatorStatus(VKERR_VIEW_NOT_SAVED);
            return 0;
        }
        if (VKSTATUS s = OpenCollection(flags)) return VkRaiseStatus(s);
        return 0;
    }
    // Open(flags) passes the address of Database itself, so this test also keeps a plain open from
    // assigning the member to itself.
    if (database->GetDatabaseBody() != Database.GetDatabaseBody()) Database = *database;
    if (NoteID == 0) State |= kNew;
    ViewOpenFlags = flags;
    if (flags & VKVFOPENFLAGS_DESIGN_ONLY) {
        SetNavigatorStatus(VKERR_VIEW_DESIGN_ONLY);
    } else if (!(State & kNew)) {
        if (VKSTATUS s = OpenCollection(flags)) return VkRaiseStatus(s);
    } else {
        SetNavigatorStatus(VKERR_VIEW_NOT_SAVED);
    }
    // Remembers whether this call opened the note. Only then may a failed load close it again; a
    // note that was open before stays open.
    bool openedHere = false;
    if (!IsOpen()) {
        // The collection may already be open at this point, so this failure and the one after
        // LoadDesign both have to close the navigator before they raise.
        if (VKSTATUS s = quietly([&] { return VkNoteBody::Open(0); })) {
            CloseNavigator();
            Status = s;
            return VkRaiseStatus(s);
        }
        openedHere = true;
    }
    // Cleared before the load and set again only together with kDesignOpen. If the load fails, a
    // later GetKind that has to read the note tests its type afresh.
    State &= ~kTypeChecked;
    VKSTATUS s = LoadDesign();
    if (s) {
        // The base Close is named on purpose: this class's Close could enter its delete-on-close
        // branch and remove the folder just because its design did not load.
        if (openedHere) quietly([&] { return VkNoteBody::Close(); });
        CloseNavigator();
        Status = s;
        return VkRaiseStatus(s);
    }
    State |= kDesignOpen | kTypeChecked;
    // A new note counts as modified from the start, before any setter has run.
    if (State & kNew) Modified = true;
    Status = 0;
    return 0;
}

VKSTATUS VkViewFolderBody::Close() {
    // The state bits steer this block, so they must be read before ClearDesign sets State to 0.
    // Status is set last, and later calls on the closed design report it.
    if (State & kDesignOpen) {
        // A design-only open never opened the collection, so there is no navigator to close.
        if (!(ViewOpenFlags & VKVFOPENFLAGS_DESIGN_ONLY)) {
            CloseNavigator();
            SetNavigatorStatus(VKERR_VIEW_NOT_OPEN);
        }
        if (State & kDatabaseOpenedHere) quietly([&] { return Database.Close(); });
        ClearDesign();
        Status = VKERR_VIEW_NOT_OPEN;
    }
    // Reads the Kind field, which ClearDesign leaves alone, and not GetKind, which could open the
    // note again or throw. A body whose kind is still unknown is therefore closed without a
    // delete.
    if (IsOpen() && GetDeleteOnClose() && Kind == VKVFTYPE_FOLDER) {
        // The mark is dropped first, so the base Close sees an ordinary note and the folder is
        // removed by zphFolderDelete below.
        SetDeleteOnClose(false);
        // The ID is copied while the note is open, because the delete comes after the close. An ID
        // of 0 means the folder was never stored, and the delete is skipped.
        std::uint32_t id = NoteID;
        VkNoteBody::Close();
        VkDatabaseBody* db = Database.GetDatabaseBody();
        if (id && db && db->IsOpen()) zphFolderDelete(db->GetDatabaseHandle(true), 0, id, 0);
        return 0;
    }
    return VkNoteBody::Close();
}

// Returns the design to its empty state. Setting State to 0 also drops the change marks and the
// cached answers (kKindKnown, kResponseColumnKnown), so a caller that needs a bit afterwards must
// save it first. Kind, Flags and the table formats keep their values.
void VkViewFolderBody::ClearDesign() {
    Columns.Clear();
    OpenObjects.DeleteAllObjects();
    Name = VkString();
    Alias = VkString();
    Comment = VkString();
    DesignTemplateName = VkString();
    Readers = VkText();
    Updaters = VkText();
    SelectionFormula = VkFormula();
    FormFormula = VkFormula();
    for (VkFormula& f : ActionFormulas) f = VkFormula();
    Script = VkHevraScript();
    GlobalScript = VkHevraScript();
    State = 0;
    ResponseColumn = -1;
}

VKSTATUS VkViewFolderBody::Save(std::uint32_t updateFlags) {
    // Status holds the reason the design is not open, so the caller learns the cause and not just
    // that the save was refused.
    if (!(State & kDesignOpen)) return VkRaiseStatus(Status);
    // All steps run as one quiet block: the first failure ends it, a status thrown by GetKind is
    // caught too, and the result is raised once at the end.
    VKSTATUS s = quietly([&]() -> VKSTATUS {
        // The decoded design has to be written into the note's items before the base Save stores
        // the note, or the edits would miss this save.
        if (VKSTATUS d = SaveDesign()) return d;
        if (VKSTATUS d = VkNoteBody::Save(updateFlags)) return d;
        if ((State & kNameChanged) && GetKind() == VKVFTYPE_FOLDER) {
            // Name "Orders" with alias "ord" gives "Orders|ord"; without an alias the title is
            // just "Orders".
            VkString title = Name;
            if (Alias.GetByteCount()) {
                title += VkString::FromGMBCS("|");
                title += Alias;
            }
            VkDatabaseBody* db = Database.GetDatabaseBody();
            // The rename goes through the database and the note ID, not through the open note, so
            // it follows the first save and acts on a stored note. Only the low 16 bits of a
            // native error are passed on.
            if (ZSTATUS r = zphFolderRename(db->GetDatabaseHandle(true), 0, NoteID, title.GetTextPtr(),
                                            static_cast<std::uint16_t>(title.GetByteCount())))
                return r & 0xFFFF;
            // The open note does not know of the rename, so it is closed and opened again before
            // more is written. Force is needed because Reopen would otherwise skip a modified
            // note.
            if (VKSTATUS d = Reopen(true)) return d;
            if (VKSTATUS d = WriteText("$TITLE", title, ZITEM_SUMMARY | ZITEM_SIGN, true)) return d;
            if (VKSTATUS d = WriteText("$Name", title, ZITEM_SUMMARY | ZITEM_SIGN, true)) return d;
            if (VKSTATUS d = VkNoteBody::Save(updateFlags)) return d;
            // Cleared only after the second save. If a step above fails, the mark stays and the
            // next Save tries the rename again.
            State &= ~kNameChanged;
        }
        // Ends the wait that began in Open: the note is stored now, so a collection held back with
        // VKERR_VIEW_NOT_SAVED can be opened.
        if (State & kNew) {
            State &= ~kNew;
            if (!(ViewOpenFlags & VKVFOPENFLAGS_DESIGN_ONLY))
                if (VKSTATUS d = OpenCollection(ViewOpenFlags)) return d;
        }
        return 0;
    });
    return s ? VkRaiseStatus(s) : 0;
}

VKSTATUS VkViewFolderBody::Reopen(bool force) {
    if (!IsOpen()) return 0;
    // Without force a modified note is left as it is, and 0 is returned, because reloading would
    // lose its changes.
    if (!force && VkNoteBody::IsModified()) return 0;
    // The delete mark is taken off for the close and put back on both paths. This close is only
    // half of a reload and must not delete the note.
    bool mark = GetDeleteOnClose();
    SetDeleteOnClose(false);
    // Read before the close, so that the note comes back with the flags it had.
    std::uint32_t flags = GetOpenFlags();
    if (VKSTATUS s = VkNoteBody::Close()) {
        SetDeleteOnClose(mark);
        return s;
    }
    VKSTATUS s = VkNoteBody::Open(flags);
    SetDeleteOnClose(mark);
    return s;
}

VKSTATUS VkViewFolderBody::SyncItems() {
    if (!(State & kDesignOpen)) return VkRaiseStatus(Status);
    if (VKSTATUS s = VkNoteBody::SyncItems()) return s;
    // These bits describe the open itself and not the loaded items, so they are saved before the
    // reload and put back after it. If the reload fails, ClearDesign drops them too and the design
    // counts as closed, with the reason in Status.
    std::uint32_t keep = State & (kNew | kDesignOpen | kDatabaseOpenedHere);
    Columns.Clear();
    if (VKSTATUS s = LoadDesign()) {
        ClearDesign();
        Status = s;
        return VkRaiseStatus(s);
    }
    State |= keep | kTypeChecked;
    return 0;
}

VKSTATUS VkViewFolderBody::Flush() {
    if (!(State & kDesignOpen)) return VkRaiseStatus(Status);
    // Edits live in the decoded members until SaveDesign writes them to the items, so this has to
    // come before the base Flush.
    if (VKSTATUS s = quietly([&] { return SaveDesign(); })) return VkRaiseStatus(s);
    return VkNoteBody::Flush();
}

bool VkViewFolderBody::IsModified() {
    // Design edits are not in the note's items yet, so the base test alone would miss them. Flags
    // keeps its own change record, because its setters do not touch kDesignModified.
    if (State & kDesignOpen)
        if ((State & kDesignModified) || Flags.IsChanged()) return true;
    return VkNoteBody::IsModified();
}

VkString VkViewFolderBody::GetName() {
    // A string result leaves no room for a status, so a closed design is reported by throwing the
    // reason.
    if (!(State & kDesignOpen)) VkThrowStatus(Status);
    return Name;
}

VkString VkViewFolderBody::GetAlias() {
    if (!(State & kDesignOpen)) VkThrowStatus(Status);
    return Alias;
}

VKSTATUS VkViewFolderBody::SetTitle(const VkString& text) {
    // Measures the whole text, bar included, with the alias held now: an alias of 56 bytes allows
    // 199 bytes of text and refuses 200. Nothing has been changed yet at this point.
    if (Alias.GetPlatformByteCount() + text.GetPlatformByteCount() >= 256)
        return VkRaiseStatus(VKERR_VIEW_NAME_TOO_LONG);
    VkText parts;
    VkString name = text, alias;
    bool hasAlias = false;
    std::uint32_t bar = 0;
    // A title without a bar is normal, so the failed search must not raise; it only leaves
    // hasAlias false.
    if (quietly([&] { return text.FindChar('|', 0, &bar); }) == 0) {
        VkString first, second;
        // For "Orders | ord" the bar is at 7: the first part is "Orders " and the second takes 12
        // - 7 - 1 = 4 characters, " ord". Trimming then gives "Orders" and "ord".
        text.GetSubString(0, bar, &first);
        text.GetSubString(bar + 1, text.GetCharacterCount() - bar - 1, &second);
        name = first;
        alias = second;
        hasAlias = true;
    }
    auto trim = [](VkString& s) {
        // The text pointer can be null, and std::string must not be built from a null pointer.
        std::string t(s.GetTextPtr() ? s.GetTextPtr() : "", s.GetByteCount());
        std::size_t a = t.find_first_not_of(" \t");
        std::size_t b = t.find_last_not_of(" \t");
        // For "  ab " a is 2 and b is 3, which keeps 2 characters. Text of blanks only finds no
        // position and becomes empty.
        t = a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
        s = VkString::FromGMBCS(t.c_str(), static_cast<std::uint32_t>(t.size()));
    };
    trim(name);
    if (hasAlias) trim(alias);
    // The limit applies to the trimmed name without the alias, so 63 bytes pass and 64 do not.
    // Name and Alias are still untouched when this returns.
    if (name.GetPlatformByteCount() >= 64) return VkRaiseStatus(VKERR_VIEW_NAME_TOO_LONG);
    std::string now(Name.GetTextPtr() ? Name.GetTextPtr() : "", Name.GetByteCount());
    std::string next(name.GetTextPtr() ? name.GetTextPtr() : "", name.GetByteCount());
    // Compared byte by byte, so a change of case counts. Setting the same name again leaves
    // kNameChanged alone and causes no folder rename in Save.
    bool changed = now != next;
    if (changed) {
        Name = name;
        State |= kNameChanged;
    }
    // A title without a bar keeps the present alias, while a bar followed only by blanks sets an
    // empty one.
    if (hasAlias) {
        Alias = alias;
        State |= kDesignModified;
    } else if (changed) {
        State |= kDesignModified;
    }
    return 0;
}

VKVFTYPE VkViewFolderBody::GetKind() {
    // A kind given to the constructor is returned as it is; the note's flags are read only for
    // VKVFTYPE_UNKNOWN.
    if (Kind != VKVFTYPE_UNKNOWN) return Kind;
    if (!(State & kKindKnown)) {
        bool openedHere = false;
        if (!IsOpen()) {
            if (quietly([&] { return VkNoteBody::Open(0); })) VkThrowStatus(VKERR_VIEW_INVALID);
            openedHere = true;
        }
        // The type is tested only when no earlier step has done so. The note is closed again
        // before the throw if it was opened just for this question.
        if (!(State & kTypeChecked) && (GetNoteType() >> 16) != VKDESIGNTYPE_VIEW) {
            if (openedHere) quietly([&] { return VkNoteBody::Close(); });
            VkThrowStatus(VKERR_VIEW_INVALID);
        }
        VKSTATUS s = Flags.ReadFromNote(GetNoteHandle());
        if (openedHere) quietly([&] { return VkNoteBody::Close(); });
        // A note without the flags item is no error; the kind is then decided from Flags as it
        // stands.
        if (s && s != VKWARN_NO_MATCH) VkThrowStatus(s);
        State |= kKindKnown;
    }
    Kind = (Flags.Word2 & 0x02) ? VKVFTYPE_FOLDER : VKVFTYPE_VIEW;
    return Kind;
}

void VkViewFolderBody::MakeFolder() {
    // Kind and the flag bit must change together: GetKind answers from Kind, while the bit is what
    // a later read of the flags decides by.
    Kind = VKVFTYPE_FOLDER;
    Flags.SetWord2Flag(0x02, 1);
    State |= kDesignModified | kKindKnown;
}

VKSTATUS VkViewFolderBody::MakeView() {
    Flags.SetWord2Flag(0x02, 0);  // F
    Flags.SetWord4Flag(0x04, 0);  // 3
    Kind = VKVFTYPE_VIEW;
    State |= kDesignModified | kKindKnown;
    // The item is deleted from the note right away, while the flag changes wait in Flags for the
    // next save of the design.
    return DeleteItem(VkString::FromGMBCS("$Name"), true);
}

std::uint32_t VkViewFolderBody::GetSharingOption() const {
    // This flag wins over the other two and gives 1, the value IsPrivate tests for. Otherwise 0x10
    // with 0x08 gives 3, 0x10 alone 2, and 0x08 alone 0.
    if (Flags.Word3 & 0x80)  // V
        return 1;
    bool p = (Flags.Word2 & 0x10) != 0, o = (Flags.Word2 & 0x08) != 0;
    if (p) return o ? 3 : 2;
    return 0;
}

std::int32_t VkViewFolderBody::GetResponseColumn() {
    // A separate bit marks the answer as known, so "none" (-1) is cached as well. The first
    // matching column wins, and ChangeColumns clears the bit because an insert or delete can shift
    // the index.
    if (!(State & kResponseColumnKnown)) {
        ResponseColumn = -1;
        for (std::uint32_t i = 0; i < Columns.GetCount(); ++i)
            if (Columns[i]->Format.Flags1 & 0x0010) {
                ResponseColumn = static_cast<std::int32_t>(i);
                break;
            }
        State |= kResponseColumnKnown;
    }
    return ResponseColumn;
}

// Matches the columns to the items of a summary buffer. The item count is at byte 2, followed by a
// pair of 16-bit lengths (name, value) per item, then each item's name and value back to back.
// With 2 items the data starts at 4 + 8 = 12.
void VkViewFolderBody::MapSummaryColumns(const void* summary, bool mark) {
    VK_ASSERT(summary != nullptr, kSource);
    const auto* bytes = static_cast<const std::uint8_t*>(summary);
    std::uint16_t items = 0;
    // Copied with memcpy because the buffer need not be aligned for 16-bit reads.
    std::memcpy(&items, bytes + 2, 2);
    const std::uint8_t* lengths = bytes + 4;
    const std::uint8_t* data = bytes + 4 + 4u * items;
    std::uint16_t next = 0;
    for (std::uint32_t i = 0; i < Columns.GetCount(); ++i) {
        VkVFColumnBody* column = Columns[i];
        // The items are used up, so each remaining column is marked as having no value in this
        // summary.
        if (next >= items) {
            column->SetSummaryIndex(0xFFFF);
            continue;
        }
        std::uint16_t nameLength = 0, valueLength = 0;
        std::memcpy(&nameLength, lengths + 4u * next, 2);
        std::memcpy(&valueLength, lengths + 4u * next + 2, 2);
        std::uint32_t own = column->ItemName.GetByteCount();
        // Items are expected in column order, and a column that does not match uses up no item.
        // Columns A, B, C with items A, C get 0, 0xFFFF and 1.
        if (own == nameLength && std::memcmp(column->ItemName.GetTextPtr(), data, nameLength) == 0) {
            column->SetSummaryIndex(next);
            // Steps over this item's name and value to reach the next item's name.
            data += nameLength + valueLength;
            ++next;
        } else {
            column->SetSummaryIndex(0xFFFF);
        }
    }
    if (mark) State |= kSummaryMapped;
}

VKSTATUS VkViewFolderBody::GetColumnIndexByTitle(const VkString& title, std::uint32_t* index) {
    VK_ASSERT(index != nullptr, kSource);
    if (title.IsNull()) return VkRaiseStatus(VKERR_NULL_STRING);
    for (std::uint32_t i = 0; i < Columns.GetCount(); ++i) {
        const VkString& t = Columns[i]->Title;
        // Case and accents are ignored, so several titles can match; the lowest index is returned.
        // Without a match *index is left unwritten.
        if (zphCompare(t.GetTextPtr(), static_cast<std::uint16_t>(t.GetByteCount()), title.GetTextPtr(),
                       static_cast<std::uint16_t>(title.GetByteCount()), ZCMP_IGNORE_CASE | ZCMP_IGNORE_ACCENTS,
                       zphCharsetGMBCS()) == 0) {
            *index = i;
            return 0;
        }
    }
    return VkRaiseStatus(VKERR_NO_MATCH);
}

// ---- Handle ----------------------------------------------------------------------------

VkViewFolder::VkViewFolder(const VkViewFolder& other) : VkNote(other) {}

// The check runs after the base is built. If it throws, the base is destroyed with it and no
// handle to a wrong note remains.
VkViewFolder::VkViewFolder(const VkNote& other) : VkNote(other) { ValidateNoteType(other); }

VkViewFolder::VkViewFolder(VkViewFolderBody* body) {
    // Checked before the body is attached. A null body passes and leaves the handle without one.
    ValidateNoteType(static_cast<const VkNoteBody*>(body));
    if (body) VkNote::operator=(body);
}

VkViewFolder& VkViewFolder::operator=(VkViewFolderBody* body) {
    VkNote::operator=(static_cast<VkNoteBody*>(body));
    return *this;
}

void VkViewFolder::ValidateNoteType(std::uint32_t noteType) const {
    // Type 0 passes because there is nothing to judge yet. Only the high half is compared here,
    // which is looser than the body's own test.
    if (noteType != 0 && (noteType >> 16) != VKDESIGNTYPE_VIEW) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
}

void VkViewFolder::ValidateNoteType(const VkNoteBody* body) const {
    if (body && body->GetClassID() != VKCLASSID_VIEWFOLDERBODY) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
}

void VkViewFolder::ValidateNoteType(const VkNote& note) const {
    VKCLASSID id = note.GetClassID();
    // A plain note handle is accepted too, since its body decides below. Without a body the class
    // cannot be told yet, and the handle passes.
    if (id != VKCLASSID_VIEWFOLDER && id != VKCLASSID_NOTE) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
    if (VkNoteBody* body = note.GetNoteBody())
        if (body->GetClassID() != VKCLASSID_VIEWFOLDERBODY) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
}

VKSTATUS VkViewFolder::Open(std::uint32_t flags) {
    if (IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (Body) return GetViewFolderBody()->Open(flags);
    return VkNote::CreateNoteBody(0, flags, 1);
}

VKSTATUS VkViewFolder::OpenInDatabase(std::uint32_t flags, VkDatabase* database) {
    if (IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // A design-only open has no collection, so another database would serve no purpose.
    if (flags & VKVFOPENFLAGS_DESIGN_ONLY) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // The body is made without its design first. Had the design been opened here, the Open below
    // would find it open and not take up the given database.
    if (!Body)
        if (VKSTATUS s = VkNote::CreateNoteBody(0, VKVFOPENFLAGS_BODY_ONLY, 1)) return s;
    return GetViewFolderBody()->Open(flags, database);
}

VKSTATUS VkViewFolder::EnsureOpen() {
    // Any body is enough here, even one whose design is closed, so callers still have to go
    // through Checked as SetName does.
    if (Body) return 0;
    return Open(VKVFOPENFLAGS_DESIGN_ONLY);
}

// Tests in order for a null handle, a missing body and a closed design, and in the last case
// passes on the body's own reason. It raises nothing itself; that is left to the caller.
VkViewFolderBody* VkViewFolder::Checked(VKSTATUS* status) const {
    *status = 0;
    if (IsNull()) {
        *status = VKERR_NOT_INITIALIZED_OBJECT;
        return nullptr;
    }
    auto* body = GetViewFolderBody();
    if (!body) {
        *status = VKERR_VIEW_NOT_OPEN;
        return nullptr;
    }
    if (!body->IsDesignOpen()) {
        *status = body->GetStatus();
        return nullptr;
    }
    return body;
}

VkViewFolderBody* VkViewFolder::ThrowingBody() const {
    VKSTATUS s = 0;
    VkViewFolderBody* body = Checked(&s);
    // Thrown directly, whatever the throw mode, because the getters built on this have no status
    // to return.
    if (!body) throw s;
    return body;
}

VkViewFolderBody* VkViewFolder::ThrowingBodyNotCalendar() const {
    VkViewFolderBody* body = ThrowingBody();
    if (body->IsCalendar()) VkThrowStatus(VKERR_VIEW_IS_CALENDAR);
    return body;
}

VkString VkViewFolder::GetName() const { return ThrowingBody()->Name; }

VkString VkViewFolder::GetAlias() const { return ThrowingBody()->Alias; }

VKSTATUS VkViewFolder::SetName(const VkString& text) {
    if (IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (VKSTATUS s = EnsureOpen()) return s;
    VKSTATUS s = 0;
    VkViewFolderBody* body = Checked(&s);
    // SetTitle raises its own failures, so only the status from Checked is raised here.
    return body ? body->SetTitle(text) : VkRaiseStatus(s);
}

VKSTATUS VkViewFolder::SetAlias(const VkString& text) {
    return Change(false, [&](VkViewFolderBody& b) -> VKSTATUS {
        // Name and alias share one limit: with a name of 10 bytes, 245 bytes of alias pass and 246
        // are refused.
        if (b.Name.GetPlatformByteCount() + text.GetPlatformByteCount() >= 256) return VKERR_VIEW_NAME_TOO_LONG;
        b.Alias = text.GetByteCount() ? text : VkString();
        b.MarkDesignModified();
        return 0;
    });
}

VKSTATUS VkViewFolder::SetComment(const VkString& text) {
    return Change(false, [&](VkViewFolderBody& b) -> VKSTATUS {
        // Here exactly 256 bytes still pass, unlike the alias limit.
        if (text.GetByteCount() > 256) return VKERR_STRING_TOO_LONG;
        b.Comment = text;
        b.MarkDesignModified();
        return 0;
    });
}

VkString VkViewFolder::GetComment() const { return ThrowingBody()->Comment; }

VKSTATUS VkViewFolder::SetDesignTemplateName(const VkString& text) {
    return Change(false, [&](VkViewFolderBody& b) {
        b.DesignTemplateName = text;
        b.MarkDesignModified();
        return VKSTATUS{0};
    });
}

VkString VkViewFolder::GetDesignTemplateName() const { return ThrowingBody()->DesignTemplateName; }

VKSTATUS VkViewFolder::SetFormFormula(const VkFormula& formula) {
    return Change(false, [&](VkViewFolderBody& b) {
        b.FormFormula = formula;
        b.MarkDesignModified();
        return VKSTATUS{0};
    });
}

VKSTATUS VkViewFolder::GetFormFormula(VkFormula* formula) const {
    return Change(false, [&](VkViewFolderBody& b) -> VKSTATUS {
        if (!formula) return VKERR_NULL_POINTER;
        *formula = b.FormFormula;
        return 0;
    });
}

VKSTATUS VkViewFolder::GetActions(VkActions* actions) const {
    return Change(false, [&](VkViewFolderBody& b) -> VKSTATUS {
        if (!actions) return VKERR_NULL_POINTER;
        return actions->ReadFromNote(&b, true);
    });
}

VKSTATUS VkViewFolder::SetActions(const VkActions& actions) {
    return Change(false, [&](VkViewFolderBody&) -> VKSTATUS {
        // Works on a copy, so the caller's const list stays as it was whatever the write does to
        // its object.
        VkActions list(actions);
        return list.WriteToNote(this);
    });
}

VKSTATUS VkViewFolder::GetScriptOf(VkHevraScript VkViewFolderBody::*which, VkHevraScript* script) const {
    // The member pointer lets one function serve both Script and GlobalScript.
    return Change(false, [&](VkViewFolderBody& b) -> VKSTATUS {
        if (!script) return VKERR_NULL_POINTER;
        *script = b.*which;
        return 0;
    });
}

VKSTATUS VkViewFolder::SetScriptOf(VkHevraScript VkViewFolderBody::*which, std::uint32_t changed,
                                   const VkHevraScript& script) {
    return Change(false, [&](VkViewFolderBody& b) {
        b.*which = script;
        // Each script has its own change bit; kDesignModified goes with it so that IsModified
        // reports the edit.
        b.SetState(changed | VkViewFolderBody::kDesignModified, true);
        return VKSTATUS{0};
    });
}

VKSTATUS VkViewFolder::GetScript(VkHevraScript* script) const { return GetScriptOf(&VkViewFolderBody::Script, script); }

VKSTATUS VkViewFolder::SetScript(const VkHevraScript& script) {
    return SetScriptOf(&VkViewFolderBody::Script, VkViewFolderBody::kScriptChanged, script);
}

VKSTATUS VkViewFolder::GetGlobalScript(VkHevraScript* script) const {
    return GetScriptOf(&VkViewFolderBody::GlobalScript, script);
}

VKSTATUS VkViewFolder::SetGlobalScript(const VkHevraScript& script) {
    return SetScriptOf(&VkViewFolderBody::GlobalScript, VkViewFolderBody::kGlobalScriptChanged, script);
}

VKSTATUS VkViewFolder::GetActionFormula(std::uint32_t index, VkFormula* formula) const {
    return Change(false, [&](VkViewFolderBody& b) -> VKSTATUS {
        if (!formula) return VKERR_NULL_POINTER;
        // The bound comes from the array itself, so it follows if the array's size changes.
        if (index >= std::size(b.ActionFormulas)) return VKERR_SUBSCRIPT_RANGE;
        *formula = b.ActionFormulas[index];
        return 0;
    });
}

VKSTATUS VkViewFolder::SetActionFormula(std::uint32_t index, const VkFormula& formula) {
    return Change(false, [&](VkViewFolderBody& b) -> VKSTATUS {
        if (index >= std::size(b.ActionFormulas)) return VKERR_SUBSCRIPT_RANGE;
        b.ActionFormulas[index] = formula;
        b.SetState(VkViewFolderBody::kActionsChanged | VkViewFolderBody::kDesignModified, true);
        return 0;
    });
}

VKSTATUS VkViewFolder::SetSelectionFormula(const VkFormula& formula) {
    return Change(false, [&](VkViewFolderBody& b) -> VKSTATUS {
        // Refused before anything is stored. GetKind may have to open the note to find out, and
        // can throw.
        if (b.GetKind() == VKVFTYPE_FOLDER) return VKERR_VIEW_IS_FOLDER;
        b.SelectionFormula = formula;
        b.SetState(VkViewFolderBody::kSelectionChanged | VkViewFolderBody::kDesignModified, true);
        return 0;
    });
}

VKSTATUS VkViewFolder::GetSelectionFormula(VkFormula* formula) const {
    return Change(false, [&](VkViewFolderBody& b) -> VKSTATUS {
        if (!formula) return VKERR_NULL_POINTER;
        *formula = b.SelectionFormula;
        return 0;
    });
}

VKSTATUS VkViewFolder::SetReaders(const VkText& readers) {
    return Change(false, [&](VkViewFolderBody& b) {
        b.Readers = readers;
        // An explicit list replaces the "all readers" state, so that bit must go or the two would
        // contradict each other.
        b.SetState(VkViewFolderBody::kAllReaders, false);
        b.MarkDesignModified();
        return VKSTATUS{0};
    });
}

VKSTATUS VkViewFolder::SetUpdaters(const VkText& updaters) {
    return Change(false, [&](VkViewFolderBody& b) {
        b.Updaters = updaters;
        // Same rule as for the readers: the list and the "all" bit must not stand together.
        b.SetState(VkViewFolderBody::kAllUpdaters, false);
        b.MarkDesignModified();
        return VKSTATUS{0};
    });
}

std::uint32_t VkViewFolder::GetColumnCount() const { return ThrowingBody()->Columns.GetCount(); }

VKSTATUS VkViewFolder::GetColumn(std::uint32_t index, VkVFColumn* column) const {
    return Change(false, [&](VkViewFolderBody& b) -> VKSTATUS {
        if (!column) return VKERR_NULL_POINTER;
        // The array returns null for an index past its end, so this test is the range check.
        VkVFColumnBody* found = b.Columns[index];
        if (!found) return VKERR_OUT_OF_RANGE;
        *column = found;
        return 0;
    });
}

VKSTATUS VkViewFolder::AppendColumns(std::uint32_t count) {
    // The insert runs first and its status is passed to ChangeColumns, which marks the design only
    // on success. The present count as position puts the new columns at the end.
    return Change(
        false, [&](VkViewFolderBody& b) { return b.ChangeColumns(b.Columns.InsertNew(b.Columns.GetCount(), count)); });
}

VKSTATUS VkViewFolder::DeleteColumns(std::uint32_t position, std::uint32_t count) {
    return Change(false, [&](VkViewFolderBody& b) { return b.ChangeColumns(b.Columns.Delete(position, count)); });
}

VkDatabase VkViewFolder::GetDatabase() const {
    if (IsNull()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    auto* body = GetViewFolderBody();
    // Only a body is needed here; the database can be asked for even while the design is closed.
    if (!body) VkThrowStatus(VKERR_VIEW_NOT_OPEN);
    return body->GetViewDatabase();
}

bool VkViewFolder::IsPrivate() const { return ThrowingBody()->GetSharingOption() == 1; }

bool VkViewFolder::IsFolder() const { return ThrowingBody()->GetKind() == VKVFTYPE_FOLDER; }

bool VkViewFolder::IsCalendar() const { return ThrowingBody()->IsCalendar(); }
