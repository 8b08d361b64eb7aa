// Note handle: binding, identity, deletion stubs and design types.

#include "toolkit/cppapi/vknote.h"

#include <cstring>

#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vkidtab.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vkview.h"
#include "toolkit/design/vkagent.h"
#include "toolkit/design/vkformbodies.h"
#include <initializer_list>
#include <string>

namespace {

// A missing letter is an ordinary answer here, so the search runs with throw mode set to false and
// the result is read from FindChar's status.
bool has(const VkString* flags, char letter) {
    std::uint32_t found = 0;
    VkThrowModeScope off(false);
    return flags->FindChar(letter, 0, &found) == 0;
}

}  // namespace

// Packs the design type into the high 16 bits and the class into the low 16. Bit 15 of the class
// is dropped except for 0x8004 and 0x8008: class 0x8200 with type 8 gives 0x00080200, while 0x8004
// with type 1 keeps its bit and gives 0x00018004.
std::uint32_t VkNote::TypeWord(std::uint16_t noteClass, std::uint32_t designType) {
    std::uint16_t cls =
        noteClass == 0x8004 || noteClass == 0x8008 ? noteClass : static_cast<std::uint16_t>(noteClass & 0x7FFF);
    return designType << 16 | cls;
}

// Absent, null and empty flags count alike and give the plain type of the class. Otherwise the
// class selects which letters are looked for, so the same letter in a note of another class has no
// effect.
std::uint32_t VkNote::GetTypeFromFlags(const VkString* flags, std::uint16_t noteClass) {
    if (!flags || flags->IsNull() || flags->GetCharacterCount() == 0) {
        if (noteClass & 0x0200) return VKDESIGNTYPE_AGENT;
        if (noteClass & 0x0004) return VKDESIGNTYPE_FORM;
        if (noteClass & 0x0008) return VKDESIGNTYPE_VIEW;
        return VKDESIGNTYPE_NONE;
    }
    struct Letter {
        char letter;
        std::uint32_t type;
    };
    if (noteClass & 0x0004) {
        // The order of this list is the precedence, not the order of letters in the text: "W#"
        // gives 4 because '#' is tried before 'W'. 'U' counts only when none of these is present.
        for (Letter l : {Letter{'@', 6}, Letter{'#', 4}, Letter{'i', 5}, Letter{'W', 3}, Letter{'y', 7}})
            if (has(flags, l.letter)) return l.type;
        return has(flags, 'U') ? VKDESIGNTYPE_SUBFORM : VKDESIGNTYPE_FORM;
    }
    if (noteClass & 0x0008) return has(flags, 'G') ? VKDESIGNTYPE_NAVIGATOR : VKDESIGNTYPE_VIEW;
    if (noteClass & 0x0200) {
        // Here too the first listed letter that is present wins, and 's' is looked at only after
        // these four.
        for (Letter l : {Letter{'X', 11}, Letter{'t', 10}, Letter{'m', 13}, Letter{'O', 12}})
            if (has(flags, l.letter)) return l.type;
        return has(flags, 's') ? VKDESIGNTYPE_SCRIPT_LIBRARY : VKDESIGNTYPE_AGENT;
    }
    return VKDESIGNTYPE_NONE;
}

// Works out the design type from the note's "$Flags" item. A return of 0 can mean a failure or a
// class without design types, so a caller that must tell them apart has to pass status. The note
// handle stays the caller's.
std::uint32_t VkNote::ReadNoteType(ZNOTEHANDLE note, std::uint16_t noteClass, VKSTATUS* status) {
    if (status) *status = 0;
    if (!note) {
        if (status) *status = VKERR_INVALID_PARAMETER;
        return 0;
    }
    std::uint16_t type = 0;
    ZBLOCKID value{};
    std::uint32_t length = 0;
    ZSTATUS s = zphItemInfo(note, "$Flags", 6, nullptr, &type, &value, &length);
    // A note without the item is not an error: its class alone decides the type.
    if (ZERR(s) == ZERR_ITEM_NOT_FOUND) return GetTypeFromFlags(nullptr, noteClass);
    if (s || (type != ZTYPE_TEXT && type != ZTYPE_TEXT_LIST)) {
        if (status) *status = VKERR_CORRUPT;
        return 0;
    }
    // The length includes the 2-byte data type word in front of the value, so 2 or less means
    // there are no letters. A text item of length 5 holds 3 letters, starting at bytes + 2.
    if (length <= 2) return GetTypeFromFlags(nullptr, noteClass);
    const char* bytes = static_cast<const char*>(zphBlockLock(value));
    VkString text;
    if (type == ZTYPE_TEXT) {
        text = VkString::FromGMBCS(bytes + 2, length - 2);
    } else {
        // The letters of every entry, as one text.
        std::string all;
        // A list that fails the check counts as empty, which leads to the plain type of the class
        // and not to VKERR_CORRUPT.
        std::uint16_t count = zphListCheck(bytes, 1, length) == 0 ? zphListGetCount(bytes, 1) : 0;
        for (std::uint16_t i = 0; i < count; ++i) {
            const char* entry = nullptr;
            std::uint16_t n = 0;
            if (zphListGetEntry(bytes, 1, i, &entry, &n) == 0) all.append(entry, n);
        }
        text = VkString::FromGMBCS(all.c_str(), static_cast<std::uint32_t>(all.size()));
    }
    // The bytes may be unlocked only now, because the list entries point into the block until they
    // are copied.
    zphBlockUnlock(value);
    return GetTypeFromFlags(&text, noteClass);
}

// The first class bit that matches decides the range: 1 to 7 for 0x0004, 14 or 15 for 0x0008, 8 to
// 13 for 0x0200. Other classes, and class 0, accept only design type 0. MakeNoteType relies on 0
// being invalid for the three design classes.
bool VkNote::IsValidNoteType(std::uint32_t designType, std::uint16_t noteClass) {
    if (noteClass == 0) return designType == 0;
    if (noteClass & 0x0004) return designType >= 1 && designType <= 7;
    if (noteClass & 0x0008) return designType == 14 || designType == 15;
    if (noteClass & 0x0200) return designType >= 8 && designType <= 13;
    return designType == 0;
}

// Returns the type word of a note, reading the note only when the given pair does not fit
// together. Passing design type 0 with a design class therefore forces a read, which is how Assign
// finds the type. The result is 0 when the note can't be opened or its flags don't yield a valid
// type.
std::uint32_t VkNote::MakeNoteType(std::uint16_t noteClass, std::uint32_t designType, ZNOTEHANDLE note,
                                   ZDBHANDLE database, std::uint32_t noteID) {
    if (IsValidNoteType(designType, noteClass)) return TypeWord(noteClass, designType);
    // A class without design bits has nothing to look up, so an ill-fitting design type is simply
    // dropped.
    if (!(noteClass & (0x0004 | 0x0008 | 0x0200))) return noteClass & 0x7FFF;
    bool opened = false;
    if (!note) {
        if (!noteID || !database || zphNoteOpen(database, noteID, 1, &note) != 0) return 0;
        opened = true;
    }
    std::uint16_t cls = 0;
    zphNoteGetHeader(note, ZNOTE_FIELD_CLASS, &cls);
    VKSTATUS status = 0;
    std::uint32_t type = ReadNoteType(note, cls, &status);
    // Only a note opened here is closed; a handle passed in stays open for its owner.
    if (opened) zphNoteClose(note);
    if (status || !IsValidNoteType(type, cls)) return 0;
    return TypeWord(cls, type);
}

// Fills the handle from the stored header without looking up the design type or validating it,
// unlike Assign. DesignType stays 0, and GetNoteType works it out when asked.
VkNote::VkNote(VkDatabase* database, std::uint32_t noteID) {
    if (database) ReadInfo(database, noteID, nullptr);
}

VkNote::VkNote(const VkNote& other)
    : VkSmartPtr(other),
      Database(other.Database),
      NoteID(other.NoteID),
      Modified(other.Modified),
      NoteClass(other.NoteClass),
      DesignType(other.DesignType),
      OriginatorID(other.OriginatorID),
      IDTable(other.IDTable) {
    // The copy shares the table and counts as one more holder, which its destructor gives back
    // through DropIDTable. Assignment from another note does not take over that note's table.
    if (IDTable) ++IDTable->RefCount;
}

VkNote::~VkNote() { DropIDTable(); }

VkNoteBody* VkNote::GetNoteBody() const { return static_cast<VkNoteBody*>(Body); }

// Gives up this note's share of the table; the last holder deletes it. The member is cleared
// first, so the note never points at a deleted table, and a second call does nothing.
void VkNote::DropIDTable() {
    VkIDTable* table = IDTable;
    IDTable = nullptr;
    if (!table) return;
    VK_ASSERT(table->RefCount > 0, "cppapi/vkcommon.cpp");
    if (--table->RefCount == 0) delete table;
}

void VkNote::SetIDTable(VkIDTable* table) {
    // The new table is counted before the old one is dropped. When both are the same table with a
    // count of 1, it goes to 2 and back to 1; the other order would delete it.
    if (table) ++table->RefCount;
    DropIDTable();
    IDTable = table;
}

VkNote& VkNote::operator=(const VkNote& other) {
    if (this == &other) return *this;
    // Validation comes before any change, so a type this handle does not accept throws and leaves
    // the handle as it was.
    ValidateNoteType(other);
    DropIDTable();
    AssignHandle(other);
    Database = other.Database;
    NoteID = other.NoteID;
    Modified = other.Modified;
    NoteClass = other.NoteClass;
    DesignType = other.DesignType;
    OriginatorID = other.OriginatorID;
    return *this;
}

// Takes over the identity of an existing body, copying its fields so that the handle can still
// name the note without the body. A null body resets the handle.
VkNote& VkNote::operator=(VkNoteBody* body) {
    if (!body) {
        Assign(static_cast<VkDatabase*>(nullptr), std::uint32_t{0});
        return *this;
    }
    ValidateNoteType(body);
    DropIDTable();
    NoteID = body->GetNoteID();
    Database = body->GetDatabase();
    Modified = body->GetModifiedTime();
    OriginatorID = *body->GetOriginatorID();
    // The word splits back as TypeWord packed it: 0x00040004 gives class 0x0004 and design type 4.
    std::uint32_t word = body->GetNoteType();
    NoteClass = static_cast<std::uint16_t>(word & 0xFFFF);
    DesignType = word >> 16;
    VkSmartPtr::operator=(body);
    return *this;
}

void VkNote::Reset() {
    DropIDTable();
    ReleaseBody();
    Database = VkDatabase();
    NoteID = 0;
    NoteClass = 0;
    DesignType = 0;
    Modified = ZTIME{};
    OriginatorID = ZOID{};
}

// Throws when the database is missing or closed, so callers can use the result without a check.
ZDBHANDLE VkNote::OpenDatabaseHandle() const {
    VkDatabaseBody* body = Database.GetDatabaseBody();
    if (!body || !body->IsOpen()) VkThrowStatus(VKERR_DATABASE_NOT_OPEN);
    return body->GetDatabaseHandle(true);
}

// Reads the stored note's header; a deletion stub keeps its ID with bit 31 set.
void VkNote::ReadInfo(VkDatabase* database, std::uint32_t noteID, const ZUNID* unid) {
    Reset();
    Database = *database;
    ZDBHANDLE db = OpenDatabaseHandle();
    // The ID may come in with the deletion bit set, and the database is asked without it. In a
    // lookup by UNID the call fills in id instead.
    std::uint32_t id = noteID & ~VKNOTEID_DELETED;
    ZSTATUS s = unid ? zphNoteLookupUNID(db, unid, &id, &OriginatorID, &Modified, &NoteClass)
                     : zphNoteGetInfo(db, id, &OriginatorID, &Modified, &NoteClass);
    // A deletion stub is a normal outcome and does not throw; callers test IsDeletionStub before
    // they read anything from the note itself.
    if (ZERR(s) == ZERR_NOTE_DELETED) {
        NoteID = id | VKNOTEID_DELETED;
        return;
    }
    // Any other failure clears the handle again before throwing, so it is not left with a database
    // and no note.
    if (s) {
        Reset();
        VkThrowStatus(s);
    }
    NoteID = id;
}

void VkNote::Assign(VkDatabase* database, std::uint32_t noteID) {
    if (!database) {
        Reset();
        return;
    }
    ReadInfo(database, noteID, nullptr);
    // Design type 0 makes MakeNoteType read the flags of a design note; the shift keeps only the
    // design type of its word. A stub has no note to open and is skipped.
    if (!IsDeletionStub()) DesignType = MakeNoteType(NoteClass, 0, 0, OpenDatabaseHandle(), NoteID) >> 16;
    try {
        ValidateNoteType(GetNoteType());
    } catch (VKSTATUS) {
        // A note of a type this handle does not accept must not stay assigned, so the handle is
        // emptied before the status goes on to the caller.
        Reset();
        throw;
    }
}

// Works like the assignment by note ID, except that a null UNID with a database is an error,
// thrown after the reset. A null database just empties the handle.
void VkNote::Assign(VkDatabase* database, const ZUNID* unid) {
    if (!database || !unid) {
        Reset();
        if (database) VkThrowStatus(VKERR_NULL_POINTER);
        return;
    }
    ReadInfo(database, 0, unid);
    if (!IsDeletionStub()) DesignType = MakeNoteType(NoteClass, 0, 0, OpenDatabaseHandle(), NoteID) >> 16;
    try {
        ValidateNoteType(GetNoteType());
    } catch (VKSTATUS) {
        Reset();
        throw;
    }
}

// While the body is open it answers for the note; the handle's own copy serves before opening and
// after Close, which refreshes it. GetOriginatorID follows the same rule.
std::uint32_t VkNote::GetNoteID() const {
    if (IsNull()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return IsOpen() ? GetNoteBody()->GetNoteID() : NoteID;
}

const ZOID* VkNote::GetOriginatorID() const {
    if (IsNull()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return IsOpen() ? GetNoteBody()->GetOriginatorID() : &OriginatorID;
}

// On a handle that is not open this may open the stored note to read its flags, and the result is
// not kept in DesignType. It is 0 when the database is closed.
std::uint32_t VkNote::GetNoteType() const {
    if (IsNull()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (IsOpen()) return GetNoteBody()->GetNoteType();
    VkDatabaseBody* body = Database.GetDatabaseBody();
    if (!body || !body->IsOpen()) return 0;
    return MakeNoteType(NoteClass, DesignType, 0, body->GetDatabaseHandle(true), NoteID & ~VKNOTEID_DELETED);
}

bool VkNote::IsDeleted() {
    if (Body) return GetNoteBody()->IsDeleted();
    if (IsNull()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (IsDeletionStub()) return true;
    // No header fields are wanted, only the status that tells whether the note still exists.
    ZSTATUS s = zphNoteGetInfo(OpenDatabaseHandle(), NoteID, nullptr, nullptr, nullptr);
    if (ZERR(s) == ZERR_NOTE_DELETED) {
        // The answer is remembered in the ID, so the next call returns without asking the
        // database.
        NoteID |= VKNOTEID_DELETED;
        return true;
    }
    if (s) VkThrowStatus(s);
    return false;
}

// Wraps a note handle the caller already has open. On a throw the handle is not closed here and
// remains the caller's to close.
void VkNote::AssignOpenNote(VkDatabase* database, ZNOTEHANDLE note) {
    VK_ASSERT(database != nullptr, "cppapi/vknote.cpp");
    Reset();
    std::uint16_t cls = 0;
    zphNoteGetHeader(note, ZNOTE_FIELD_CLASS, &cls);
    std::uint32_t type = ReadNoteType(note, cls, nullptr);
    ValidateNoteType(type << 16 | cls);
    Database = *database;
    DesignType = type;
    // The class must be set before CreateBodyForType, which checks the design type against this
    // member and not against its argument.
    NoteClass = cls;
    if (VKSTATUS s = CreateBodyForType(database, cls, note, 0, 0)) {
        Database = VkDatabase();
        NoteClass = 0;
        DesignType = 0;
        VkThrowStatus(s);
    }
    zphNoteGetHeader(note, ZNOTE_FIELD_ID, &NoteID);
    zphNoteGetHeader(note, ZNOTE_FIELD_OID, &OriginatorID);
    zphNoteGetHeader(note, ZNOTE_FIELD_MODIFIED, &Modified);
}

bool VkNote::IsOpen() const { return Body && GetNoteBody()->IsOpen(); }

// Turns the throw of ValidateNoteType into a status for callers that report by return value.
VKSTATUS VkNote::CheckNoteType() const {
    try {
        ValidateNoteType(GetNoteType());
    } catch (VKSTATUS s) {
        return s;
    }
    return 0;
}

// Class 0 marks a handle with no note assigned. Beyond that only the presence of a body is tested,
// not whether it is open, so a body that Close kept still passes.
VKSTATUS VkNote::CheckOpen() const {
    if (NoteClass == 0) return VKERR_NOT_INITIALIZED_OBJECT;
    if (!Body) return VKERR_NOTE_NOT_OPEN;
    return 0;
}

void VkNote::ThrowUnlessOpen() const {
    if (VKSTATUS s = CheckOpen()) VkThrowStatus(s);
}

namespace {

VkNoteBody* formClassBody(const VkDesignBodyRequest& r, VKSTATUS* status) {
    if (!(r.noteClass & ZNOTE_CLASS_FORM) || (r.noteClass & VKNOTECLASS_DOCUMENTS)) return nullptr;
    bool handled = false;
    return VkNewFormClassBody(r.database, r.note, r.designType, status, &handled, r.typed);
}

// A factory returns null without a status for a note it does not take, here for instance a script
// library. If construction fails, the body is still returned with the status set, and
// CreateBodyForType disposes of it.
VkNoteBody* agentBody(const VkDesignBodyRequest& r, VKSTATUS* status) {
    if (!(r.noteClass & ZNOTE_CLASS_FILTER) || r.designType != VKDESIGNTYPE_AGENT) return nullptr;
    return new VkAgentBody(r.note, r.database, status);
}

// Navigators share the view class but are not taken here; they go on to the next factory.
VkNoteBody* viewFolderBody(const VkDesignBodyRequest& r, VKSTATUS* status) {
    if (!(r.noteClass & ZNOTE_CLASS_VIEW) || r.designType != VKDESIGNTYPE_VIEW) return nullptr;
    return new VkViewFolderBody(r.database, r.note, r.viewFlags, VKVFTYPE_UNKNOWN, status);
}

// The object layer's own come first, so a note that carries the class bits of two
// kinds gets the same body whatever order the others were added in. Filled while the
// library loads, so it takes no memory from the heap.
VkDesignBodyFactory designBodyFactories[8] = {formClassBody, agentBody, viewFolderBody};

}  // namespace

// Asks the factories in table order. A body ends the search even if its status is an error; null
// with an error ends it as a failure; null with status 0 passes the request on. Null at the end
// with status 0 means that no factory took the note.
VkNoteBody* VkNewDesignBody(const VkDesignBodyRequest& request, VKSTATUS* status) {
    for (VkDesignBodyFactory factory : designBodyFactories) {
        if (!factory) break;
        if (VkNoteBody* body = factory(request, status)) return body;
        if (*status) return nullptr;
    }
    return nullptr;
}

// Adding the same factory twice lands on its own slot and changes nothing. Three of the eight
// slots are taken from the start, so five more fit before the assertion. Slots fill from the front
// without gaps, which lets VkNewDesignBody stop at the first empty one.
void VkAddDesignBodyFactory(VkDesignBodyFactory factory) {
    for (VkDesignBodyFactory& slot : designBodyFactories)
        if (!slot || slot == factory) {
            slot = factory;
            return;
        }
    VK_ASSERT(false, "cppapi/vknote.cpp");
}

// Creates the body that matches the note and attaches it to this handle. The design type is read
// afresh from the open note and replaces the stored one. Document classes skip the design
// factories.
VKSTATUS VkNote::CreateBodyForType(VkDatabase* database, std::uint16_t noteClass, ZNOTEHANDLE note,
                                   std::uint32_t viewValue, std::int32_t viewSwitch) {
    VKSTATUS status = 0;
    DesignType = ReadNoteType(note, noteClass, &status);
    if (status) return status;
    if (!IsValidNoteType(DesignType, NoteClass)) return VKERR_WRONG_NOTE_CLASS;
    VkDatabaseBody* db = database->GetDatabaseBody();
    VkNoteBody* body = nullptr;
    if (noteClass & VKNOTECLASS_DOCUMENTS) {
        body = new VkDocumentBody(db, note, &status);
    } else {
        body = VkNewDesignBody(
            {db, note, noteClass, DesignType, GetClassID() != VKCLASSID_NOTE, viewSwitch > 0 ? viewValue : 0}, &status);
        if (!body && status) return status;
        // No factory claimed the note and none failed, so it gets the general body.
        if (!body) body = new VkNoteBody(note, db, &status);
    }
    if (status) {
        // The failed body must not close the note when it is deleted, because CreateNoteBody
        // closes it after a failure and would otherwise do so a second time.
        body->SetHandedOver();
        delete body;
        return status;
    }
    VkSmartPtr::operator=(body);
    // A note taken from a note array shares its open body with the array's table.
    if (IDTable) return IDTable->RegisterNoteBody(body);
    return 0;
}

VKSTATUS VkNote::Open(std::uint32_t flags) {
    if (Body) return GetNoteBody()->Open(flags);
    return CreateNoteBody(flags);
}

// Opens the stored note and builds its body. A handle that already has a body returns 0 at once,
// and the arguments are then ignored.
VKSTATUS VkNote::CreateNoteBody(std::uint32_t flags, std::uint32_t viewValue, std::int32_t viewSwitch) {
    if (Body) return 0;
    if (IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VkDatabaseBody* db = Database.GetDatabaseBody();
    if (!db || !db->IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    // The open call takes 16 bits of flags; without this check 0x10000 would be cut to 0 and open
    // the note with no flags.
    if (flags > 0xFFFF) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (VKSTATUS s = CheckNoteType()) return VkRaiseStatus(s);
    VK_ASSERT(NoteID != 0, "cppapi/vknote.cpp");
    ZNOTEHANDLE note = 0;
    if (ZSTATUS s = zphNoteOpen(db->GetDatabaseHandle(true), NoteID, static_cast<std::uint16_t>(flags), &note))
        return VkRaiseStatus(s & 0xFFFF);
    std::uint16_t cls = 0;
    zphNoteGetHeader(note, ZNOTE_FIELD_CLASS, &cls);
    // The stored class is compared with the one this handle remembers, leaving out bit 15. 0x8004
    // against 0x0004 differs only there and passes; 0x0008 against 0x0004 leaves 0x000C and fails.
    if ((cls ^ NoteClass) & 0x7FFF) {
        zphNoteClose(note);
        return VkRaiseStatus(VKERR_WRONG_NOTE_CLASS);
    }
    if (VKSTATUS s = CreateBodyForType(&Database, cls, note, viewValue, viewSwitch)) {
        // The note was opened here: nobody else would close it.
        zphNoteClose(note);
        return VkRaiseStatus(s);
    }
    return 0;
}

// Closes the body and turns the handle back into a reference to the stored note. Without an open
// body the result is VKWARN_NOT_OPEN, though the share in the ID table is still given up.
VKSTATUS VkNote::Close() {
    VKSTATUS result = VKWARN_NOT_OPEN;
    if (!Body) {
        DropIDTable();
        return result;
    }
    VkNoteBody* body = GetNoteBody();
    bool reset = false;
    if (body->IsOpen()) {
        ZNOTEHANDLE note = body->GetNoteHandle();
        std::uint32_t id = 0;
        zphNoteGetHeader(note, ZNOTE_FIELD_ID, &id);
        NoteID = id;
        // ID 0 means there is no stored note to refer back to, and a note deleted on close will
        // not be there either, so in both cases the handle ends up empty.
        if (id == 0 || body->GetDeleteOnClose()) {
            reset = true;
        } else {
            // The header has to be copied before body->Close, since the note handle is not to be
            // used after it. It picks up changes such as a new modified time.
            zphNoteGetHeader(note, ZNOTE_FIELD_OID, &OriginatorID);
            zphNoteGetHeader(note, ZNOTE_FIELD_CLASS, &NoteClass);
            zphNoteGetHeader(note, ZNOTE_FIELD_MODIFIED, &Modified);
            DesignType = body->GetDesignType();
        }
        result = body->Close();
    }
    // The table must forget the body before ReleaseBody gives it up.
    if (IDTable) IDTable->UnregisterNoteBody(body);
    if (!reset && body->KeepOnClose()) {
        DropIDTable();
        return result;
    }
    ReleaseBody();
    if (reset) Assign(static_cast<VkDatabase*>(nullptr), std::uint32_t{0});
    DropIDTable();
    return result;
}

// Methods that return a status hand a failed CheckOpen to VkRaiseStatus. Those that return a plain
// value, such as HasItem, have no room for a status and use ThrowUnlessOpen.
VKSTATUS VkNote::Save(std::uint32_t updateFlags) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->Save(updateFlags);
}

VKSTATUS VkNote::Flush() {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->Flush();
}

VKSTATUS VkNote::SyncItems() {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->SyncItems();
}

// Flushes the body first, so the returned handle includes its pending changes. With keepOpen the
// body goes on using the same handle; without it the handle passes to the caller, who must close
// it, and this note becomes empty.
ZNOTEHANDLE VkNote::GetNoteHandle(bool keepOpen) {
    ThrowUnlessOpen();
    VkNoteBody* body = GetNoteBody();
    if (VKSTATUS s = body->Flush()) VkThrowStatus(s);
    ZNOTEHANDLE note = body->GetNoteHandle();
    if (!keepOpen) {
        if (IDTable) IDTable->UnregisterNoteBody(body);
        // The body lets go of the handle before the reset releases the body, so that the handle
        // being returned is not closed with it.
        body->ReleaseNoteHandle();
        Assign(static_cast<VkDatabase*>(nullptr), std::uint32_t{0});
    }
    return note;
}

VKSTATUS VkNote::CreateItem(const VkString& name, VkItem* item, std::uint16_t itemFlags, std::uint32_t option) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->CreateItem(name, item, itemFlags, option);
}

VKSTATUS VkNote::CreateItem(const VkString& name, std::uint16_t dataType, const void* value, std::uint32_t length,
                            std::uint16_t itemFlags, std::uint32_t option, VkItem* out) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->CreateItem(name, dataType, value, length, itemFlags, option, out);
}

VKSTATUS VkNote::CreateItem(const VkString& name, const VkItem& value, std::uint16_t itemFlags, std::uint32_t option,
                            VkItem* out) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->CreateItem(name, value, itemFlags, option, out);
}

VKSTATUS VkNote::DeleteAllItems() {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->DeleteAllItems();
}

VKSTATUS VkNote::DeleteItem(const VkString& name) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->DeleteItem(name, false);
}

VKSTATUS VkNote::RenameItem(const VkString& oldName, const VkString& newName) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->RenameItem(oldName, newName);
}

// When the note is not open, the status comes back before the body is asked, and out is left
// untouched.
VKSTATUS VkNote::GetItem(const VkString& name, VkItem* out) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->GetItem(name, out);
}

std::uint32_t VkNote::GetItemType(const VkString& name) {
    ThrowUnlessOpen();
    return GetNoteBody()->GetItemType(name);
}

// A note that is not open throws, so false means only that the body found no such item.
bool VkNote::HasItem(const VkString& name) {
    ThrowUnlessOpen();
    return GetNoteBody()->HasItem(name);
}

// ---- Attachments, OLE objects and design items ------------------------------------------

VKSTATUS VkNote::CreateAttachment(const VkString& path, VkAttachment* out) {
    // The short form passes an empty name and asks for compression.
    return CreateAttachment(path, VkString(), true, out);
}

VKSTATUS VkNote::CreateAttachment(const VkString& path, const VkString& name, bool compress, VkAttachment* out) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->CreateAttachment(path, false, name, compress, out);
}

VKSTATUS VkNote::CreateAttachment(const VkAttachment& source, const VkString* name, VkAttachment* out) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->CreateAttachment(source, name, out);
}

VKSTATUS VkNote::DeleteAttachment(VkAttachment* attachment, bool removeReferences) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->DeleteAttachment(attachment, removeReferences);
}

VKSTATUS VkNote::DeleteAttachment(const VkString& name, bool removeReferences) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->DeleteAttachment(name, removeReferences);
}

VKSTATUS VkNote::GetAttachment(const VkString& name, VkAttachment* out) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->GetAttachment(name, out);
}

bool VkNote::HasAttachment(const VkString& name) {
    ThrowUnlessOpen();
    return GetNoteBody()->HasAttachment(name);
}

VKSTATUS VkNote::DeleteOLEObject(VkOLEObject* object, bool removeReferences) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->DeleteOLEObject(object, removeReferences);
}

VKSTATUS VkNote::GetOLEObject(const VkString& name, VkOLEObject* out) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->GetOLEObject(name, out);
}

// As with HasItem and HasAttachment, a missing body throws and is not reported as false.
bool VkNote::HasOLEObject(const VkString& name) {
    ThrowUnlessOpen();
    return GetNoteBody()->HasOLEObject(name);
}

VKSTATUS VkNote::SetDesignerVersion(std::uint32_t code) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->SetDesignerVersion(code);
}

// The language goes straight to the body and is not kept in this handle, so it can't be set before
// the note is opened.
VKSTATUS VkNote::SetLanguage(const VkString& language) {
    if (VKSTATUS s = CheckOpen()) return VkRaiseStatus(s);
    return GetNoteBody()->SetLanguage(language);
}
