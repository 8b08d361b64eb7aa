// Note handle: binding, identity, deletion stubs and design types.

#include "toolkit/cppapi/vknote.h"

#include <cstring>
#include <initializer_list>
#include <string>

namespace {

bool has(const VkString* flags, char letter) {
    std::uint32_t found = 0;
    VkThrowModeScope off(false);
    return flags->FindChar(letter, 0, &found) == 0;
}

}  // namespace

std::uint32_t VkNote::TypeWord(std::uint16_t noteClass, std::uint32_t designType) {
    std::uint16_t cls = noteClass == 0x8004 || noteClass == 0x8008 ? noteClass
                                                                   : static_cast<std::uint16_t>(noteClass & 0x7FFF);
    return designType << 16 | cls;
}

std::uint32_t VkNote::GetTypeFromFlags(const VkString* flags, std::uint16_t noteClass) {
    if (!flags || flags->IsNull() || flags->GetCharacterCount() == 0) {
        if (noteClass & 0x0200)
            return VKDESIGNTYPE_AGENT;
        if (noteClass & 0x0004)
            return VKDESIGNTYPE_FORM;
        if (noteClass & 0x0008)
            return VKDESIGNTYPE_VIEW;
        return VKDESIGNTYPE_NONE;
    }
    struct Letter {
        char letter;
        std::uint32_t type;
    };
    if (noteClass & 0x0004) {
        for (Letter l : {Letter{'@', 6}, Letter{'#', 4}, Letter{'i', 5}, Letter{'W', 3}, Letter{'y', 7}})
            if (has(flags, l.letter))
                return l.type;
        return has(flags, 'U') ? VKDESIGNTYPE_SUBFORM : VKDESIGNTYPE_FORM;
    }
    if (noteClass & 0x0008)
        return has(flags, 'G') ? VKDESIGNTYPE_NAVIGATOR : VKDESIGNTYPE_VIEW;
    if (noteClass & 0x0200) {
        for (Letter l : {Letter{'X', 11}, Letter{'t', 10}, Letter{'m', 13}, Letter{'O', 12}})
            if (has(flags, l.letter))
                return l.type;
        return has(flags, 's') ? VKDESIGNTYPE_SCRIPT_LIBRARY : VKDESIGNTYPE_AGENT;
    }
    return VKDESIGNTYPE_NONE;
}

std::uint32_t VkNote::ReadNoteType(ZNOTEHANDLE note, std::uint16_t noteClass, VKSTATUS* status) {
    if (status)
        *status = 0;
    if (!note) {
        if (status)
            *status = VKERR_INVALID_PARAMETER;
        return 0;
    }
    std::uint16_t type = 0;
    ZBLOCKID value{};
    std::uint32_t length = 0;
    ZSTATUS s = zphItemInfo(note, "$Flags", 6, nullptr, &type, &value, &length);
    if (ZERR(s) == ZERR_ITEM_NOT_FOUND)
        return GetTypeFromFlags(nullptr, noteClass);
    if (s || (type != ZTYPE_TEXT && type != ZTYPE_TEXT_LIST)) {
        if (status)
            *status = VKERR_CORRUPT;
        return 0;
    }
    if (length <= 2)
        return GetTypeFromFlags(nullptr, noteClass);
    const char* bytes = static_cast<const char*>(zphBlockLock(value));
    VkString text;
    if (type == ZTYPE_TEXT) {
        text = VkString::FromGMBCS(bytes + 2, length - 2);
    } else {
        // The letters of every entry, as one text.
        std::string all;
        for (std::uint16_t i = 0; i < zphListGetCount(bytes, 1); ++i) {
            const char* entry = nullptr;
            std::uint16_t n = 0;
            if (zphListGetEntry(bytes, 1, i, &entry, &n) == 0)
                all.append(entry, n);
        }
        text = VkString::FromGMBCS(all.c_str(), static_cast<std::uint32_t>(all.size()));
    }
    zphBlockUnlock(value);
    return GetTypeFromFlags(&text, noteClass);
}

bool VkNote::IsValidNoteType(std::uint32_t designType, std::uint16_t noteClass) {
    if (noteClass == 0)
        return designType == 0;
    if (noteClass & 0x0004)
        return designType >= 1 && designType <= 7;
    if (noteClass & 0x0008)
        return designType == 14 || designType == 15;
    if (noteClass & 0x0200)
        return designType >= 8 && designType <= 13;
    return designType == 0;
}

std::uint32_t VkNote::MakeNoteType(std::uint16_t noteClass, std::uint32_t designType, ZNOTEHANDLE note,
                                   ZDBHANDLE database, std::uint32_t noteID) {
    if (IsValidNoteType(designType, noteClass))
        return TypeWord(noteClass, designType);
    if (!(noteClass & (0x0004 | 0x0008 | 0x0200)))
        return noteClass & 0x7FFF;
    bool opened = false;
    if (!note) {
        if (!noteID || !database || zphNoteOpen(database, noteID, 1, &note) != 0)
            return 0;
        opened = true;
    }
    std::uint16_t cls = 0;
    zphNoteGetHeader(note, ZNOTE_FIELD_CLASS, &cls);
    VKSTATUS status = 0;
    std::uint32_t type = ReadNoteType(note, cls, &status);
    if (opened)
        zphNoteClose(note);
    if (status || !IsValidNoteType(type, cls))
        return 0;
    return TypeWord(cls, type);
}

VkNote::VkNote(VkDatabase* database, std::uint32_t noteID) {
    if (database)
        ReadInfo(database, noteID, nullptr);
}

VkNote::VkNote(const VkNote& other)
    : VkSmartPtr(other),
      Database(other.Database),
      NoteID(other.NoteID),
      Modified(other.Modified),
      NoteClass(other.NoteClass),
      DesignType(other.DesignType),
      OriginatorID(other.OriginatorID) {}

VkNote& VkNote::operator=(const VkNote& other) {
    if (this == &other)
        return *this;
    ValidateNoteType(other.NoteClass ? TypeWord(other.NoteClass, other.DesignType) : 0);
    AssignHandle(other);
    Database = other.Database;
    NoteID = other.NoteID;
    Modified = other.Modified;
    NoteClass = other.NoteClass;
    DesignType = other.DesignType;
    OriginatorID = other.OriginatorID;
    return *this;
}

void VkNote::Reset() {
    ReleaseBody();
    Database = VkDatabase();
    NoteID = 0;
    NoteClass = 0;
    DesignType = 0;
    Modified = ZTIME{};
    OriginatorID = ZOID{};
}

ZDBHANDLE VkNote::OpenDatabaseHandle() const {
    VkDatabaseBody* body = Database.GetDatabaseBody();
    if (!body || !body->IsOpen())
        VkThrowStatus(VKERR_DATABASE_NOT_OPEN);
    return body->GetDatabaseHandle(true);
}

// Reads the stored note's header; a deletion stub keeps its ID with bit 31 set.
void VkNote::ReadInfo(VkDatabase* database, std::uint32_t noteID, const ZUNID* unid) {
    Reset();
    Database = *database;
    ZDBHANDLE db = OpenDatabaseHandle();
    std::uint32_t id = noteID & ~VKNOTEID_DELETED;
    ZSTATUS s = unid ? zphNoteLookupUNID(db, unid, &id, &OriginatorID, &Modified, &NoteClass)
                     : zphNoteGetInfo(db, id, &OriginatorID, &Modified, &NoteClass);
    if (ZERR(s) == ZERR_NOTE_DELETED) {
        NoteID = id | VKNOTEID_DELETED;
        return;
    }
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
    if (!IsDeletionStub())
        DesignType = MakeNoteType(NoteClass, 0, 0, OpenDatabaseHandle(), NoteID) >> 16;
    try {
        ValidateNoteType(GetNoteType());
    } catch (VKSTATUS) {
        Reset();
        throw;
    }
}

void VkNote::Assign(VkDatabase* database, const ZUNID* unid) {
    if (!database || !unid) {
        Reset();
        if (database)
            VkThrowStatus(VKERR_NULL_POINTER);
        return;
    }
    ReadInfo(database, 0, unid);
    if (!IsDeletionStub())
        DesignType = MakeNoteType(NoteClass, 0, 0, OpenDatabaseHandle(), NoteID) >> 16;
    try {
        ValidateNoteType(GetNoteType());
    } catch (VKSTATUS) {
        Reset();
        throw;
    }
}

std::uint32_t VkNote::GetNoteID() const {
    if (IsNull())
        VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return NoteID;
}

const ZOID* VkNote::GetOriginatorID() const {
    if (IsNull())
        VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return &OriginatorID;
}

std::uint32_t VkNote::GetNoteType() const {
    if (IsNull())
        VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VkDatabaseBody* body = Database.GetDatabaseBody();
    if (!body || !body->IsOpen())
        return 0;
    return MakeNoteType(NoteClass, DesignType, 0, body->GetDatabaseHandle(true), NoteID & ~VKNOTEID_DELETED);
}

bool VkNote::IsDeleted() {
    if (IsNull())
        VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (IsDeletionStub())
        return true;
    ZSTATUS s = zphNoteGetInfo(OpenDatabaseHandle(), NoteID, nullptr, nullptr, nullptr);
    if (ZERR(s) == ZERR_NOTE_DELETED) {
        NoteID |= VKNOTEID_DELETED;
        return true;
    }
    if (s)
        VkThrowStatus(s);
    return false;
}
