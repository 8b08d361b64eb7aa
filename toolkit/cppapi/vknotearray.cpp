// Note arrays over ID tables.

#include "toolkit/cppapi/vknotearray.h"

#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vkview.h"

namespace {
// Holds a set of note IDs in a VkIDTable body and lets callers read, extend, reduce and copy it.
// SetContent or WrapTable supplies the table; while Body is null, GetCount answers 0 and the other
// reading and changing operations fail as not initialised. Arguments given as notes, arrays,
// navigators or views are reduced to one ID or one ID table, which then goes to the table body.
// Methods that return a VKSTATUS report errors through VkRaiseStatus, while those that return a
// value or nothing throw.
constexpr const char* kSource = "cppapi/vknotearray.cpp";

// The database handle is a temporary that ends with the return, so the raw pointer serves only to
// compare identities.
VkDatabaseBody* databaseOf(const VkNote& note) { return note.GetDatabase().GetDatabaseBody(); }

}  // namespace

VkNoteArray::VkNoteArray(const VkDatabase& database) {
    if (!database.GetDatabaseBody()) VkThrowStatus(VKERR_UNINITIALIZED_ARGUMENT);
    SetContent(database.GetDatabaseBody(), nullptr, 0);
}

VkNoteArray::VkNoteArray(const VkNoteArray& other)
    : VkSmartPtr(other), Database(other.Database), ClassMask(other.ClassMask) {}

VkNoteArray& VkNoteArray::operator=(const VkNoteArray& other) {
    if (this == &other) return *this;
    AssignHandle(other);
    Database = other.Database;
    ClassMask = other.ClassMask;
    return *this;
}

VkNoteArray::~VkNoteArray() = default;

// The unchecked cast holds because SetContent and WrapTable put nothing but a VkIDTable into Body.
// The result is null for an array without content.
VkIDTable* VkNoteArray::Table() const { return static_cast<VkIDTable*>(Body); }

// A database without a table gets a new empty one, so the array is usable at once; null for both
// leaves the array without content. If the table cannot be made, the old body is released before
// the throw, so the array never pairs the new database with the old table.
void VkNoteArray::SetContent(VkDatabaseBody* database, VkIDTable* table, std::uint32_t classMask) {
    Database = database;
    ClassMask = classMask;
    if (database && !table) {
        ZIDTABLE handle = 0;
        if (ZSTATUS s = zphIDCreate(4, &handle)) {
            ReleaseBody();
            VkThrowStatus(s);
        }
        try {
            table = new VkIDTable(handle);
        } catch (VKSTATUS) {
            // No VkIDTable took the handle over, so it has to be destroyed here.
            zphIDDestroy(handle);
            ReleaseBody();
            throw;
        }
    }
    VkSmartPtr::operator=(table);
}

// Takes over the handle, also on failure: it is destroyed here when no body could be made for it.
// Database must be set beforehand, because the new body is entered in that database's open
// objects.
void VkNoteArray::WrapTable(ZIDTABLE handle) {
    VkDatabaseBody* database = Database.GetDatabaseBody();
    VK_ASSERT(handle != 0 && database != nullptr, kSource);
    VkIDTable* table = nullptr;
    try {
        table = new VkIDTable(handle);
    } catch (VKSTATUS) {
        zphIDDestroy(handle);
        throw;
    }
    // Registration comes before the assignment, so a refused table is deleted without the array
    // having pointed to it, and the previous content stays.
    if (VKSTATUS s = database->GetOpenObjects().AddObject(table)) {
        delete table;
        VkThrowStatus(s);
    }
    VkSmartPtr::operator=(table);
}

std::uint32_t VkNoteArray::GetCount() const { return Body ? Table()->GetCount() : 0; }

ZIDTABLE VkNoteArray::GetHandle() const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return Table()->GetHandle();
}

ZNOTEID VkNoteArray::GetNoteID(std::uint32_t position) const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return (*Table())[position];
}

void VkNoteArray::GetNote(std::uint32_t position, VkNote* note) const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!note) VkThrowStatus(VKERR_NULL_POINTER);
    ZNOTEID id = GetNoteID(position);
    // A note already open through this array's table shares its body.
    if (VkNoteBody* open = Table()->FindNoteBody(id)) {
        *note = open;
    } else {
        // Assign wants a non-const pointer and this method is const, so a local copy of the handle
        // is passed.
        VkDatabase database = Database;
        note->Assign(&database, id);
    }
    // Both branches end here, so the note is tied to this array's table whether it was already
    // open or only bound by ID.
    note->SetIDTable(Table());
}

VKSTATUS VkNoteArray::AppendTable(ZIDTABLE table) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!table) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // An empty table is an error rather than a no-op, so appending an empty array, or a navigator
    // that yields no IDs, returns VKERR_EMPTY_ID_SET.
    if (zphIDEntries(table) == 0) return VkRaiseStatus(VKERR_EMPTY_ID_SET);
    return Table()->InsertTable(table);
}

VKSTATUS VkNoteArray::Append(VkNoteArray& other) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!other.Body) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    // Note IDs have a meaning only within their own database, so tables of two databases must not
    // be mixed.
    if (other.Database.GetDatabaseBody() != Database.GetDatabaseBody())
        return VkRaiseStatus(VKERR_NOTE_OF_OTHER_DATABASE);
    return AppendTable(other.GetHandle());
}

VKSTATUS VkNoteArray::Append(ZNOTEID id) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (id == 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    return Table()->Insert(id);
}

VKSTATUS VkNoteArray::Append(const VkNote& note) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (note.IsNull()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    // The table holds plain IDs, so the deletion mark in bit 31 is stripped: 0x800008F6 is
    // appended as 0x8F6. An ID of 0 after that means the note has none yet.
    ZNOTEID id = note.GetNoteID() & ~VKNOTEID_DELETED;
    if (id == 0) return VkRaiseStatus(VKERR_NOTE_NEVER_SAVED);
    if (databaseOf(note) != Database.GetDatabaseBody()) return VkRaiseStatus(VKERR_NOTE_OF_OTHER_DATABASE);
    return Append(id);
}

VKSTATUS VkNoteArray::RemoveTable(ZIDTABLE table) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!table) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (zphIDEntries(table) == 0) return VkRaiseStatus(VKERR_EMPTY_ID_SET);
    return Table()->DeleteTable(table);
}

// Unlike Append, this does not compare the databases: IDs are removed by number alone, so the
// caller must pass an array of the same database.
VKSTATUS VkNoteArray::Remove(VkNoteArray& other) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!other.Body) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    return RemoveTable(other.GetHandle());
}

VKSTATUS VkNoteArray::Remove(ZNOTEID id) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (id == 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    return Table()->Delete(id);
}

VKSTATUS VkNoteArray::Remove(const VkNote& note) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (note.IsNull()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    ZNOTEID id = note.GetNoteID() & ~VKNOTEID_DELETED;
    // A note without an ID cannot be in the table, so removing it succeeds with nothing to do,
    // whereas Append reports an error for it.
    return id == 0 ? 0 : Remove(id);
}

VKSTATUS VkNoteArray::ApplyNavigator(VkVFNavigator& navigator, bool append) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // The shared path of the four navigator and view overloads; the append flag picks both the
    // database check and the final table operation.
    VkVFNavigatorBody* body = navigator.GetVFNavigatorBody();
    if (!body) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    // A closed navigator no longer knows its view; its table read says so.
    if (append && body->GetViewBody() && body->GetDatabaseBody() != Database.GetDatabaseBody())
        return VkRaiseStatus(VKERR_NOTE_OF_OTHER_DATABASE);
    ZIDTABLE table = 0;
    if (VKSTATUS s = body->GetNoteIDTable(&table)) return s;
    return append ? AppendTable(table) : RemoveTable(table);
}

VKSTATUS VkNoteArray::ApplyView(const VkViewFolder& view, bool append) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VkViewFolderBody* body = view.GetViewFolderBody();
    if (!body) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    VkVFNavigator& main = body->GetMainNavigator();
    // The view may have no usable main navigator; the navigator itself supplies the status that
    // tells why.
    if (!main.GetVFNavigatorBody()) return VkRaiseStatus(main.GetNullBodyError());
    return ApplyNavigator(main, append);
}

VKSTATUS VkNoteArray::Append(VkVFNavigator& navigator) { return ApplyNavigator(navigator, true); }

VKSTATUS VkNoteArray::Append(const VkViewFolder& view) { return ApplyView(view, true); }

VKSTATUS VkNoteArray::Remove(VkVFNavigator& navigator) { return ApplyNavigator(navigator, false); }

VKSTATUS VkNoteArray::Remove(const VkViewFolder& view) { return ApplyView(view, false); }

VKSTATUS VkNoteArray::RemoveAll() {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return Table()->DeleteAll();
}

bool VkNoteArray::Contains(ZNOTEID id) {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (id == 0) VkThrowStatus(VKERR_INVALID_PARAMETER);
    return Table()->IsPresent(id);
}

bool VkNoteArray::Contains(const VkNote& note) {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (note.IsNull()) VkThrowStatus(VKERR_UNINITIALIZED_ARGUMENT);
    ZNOTEID id = note.GetNoteID() & ~VKNOTEID_DELETED;
    return id != 0 && Table()->IsPresent(id);
}

// Unlike assignment, which shares the table, this duplicates it, so later changes to either array
// do not show in the other.
VKSTATUS VkNoteArray::GetCopy(VkNoteArray* other) {
    if (!other) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    ZIDTABLE copy = 0;
    if (ZSTATUS s = zphIDCopy(GetHandle(), &copy)) return VkRaiseStatus(s);
    // The database has to be in place before WrapTable, which asserts it and registers the new
    // table there.
    other->Database = Database;
    other->ClassMask = ClassMask;
    try {
        other->WrapTable(copy);
    } catch (VKSTATUS s) {
        // The target already carries this array's database and class mask, so a failure clears it
        // completely instead of leaving it half filled.
        other->SetContent(nullptr, nullptr, 0);
        return VkRaiseStatus(s);
    }
    return 0;
}
