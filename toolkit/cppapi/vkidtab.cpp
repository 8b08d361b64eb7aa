// ID tables over the C interface's tables. The stand-in's tables are walked through its
// scan (header flag 0x8000), so indexed access keeps a scan cursor.

#include "toolkit/cppapi/vkidtab.h"

#include <new>

#include "toolkit/cppapi/vknoteb.h"

namespace {
constexpr const char* kSource = "cppapi/vkidtab.cpp";
}

VkIDTable::VkIDTable(ZIDTABLE handle) : Handle(handle) { Refresh(); }

VkIDTable::~VkIDTable() { VkIDTable::Close(); }

void VkIDTable::Unlock() {
    if (LockedTable) {
        zphMemUnlock(Handle);
        LockedTable = nullptr;
    }
}

void VkIDTable::RequireOpen() const {
    if (Closed) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
}

// Reloads everything cached about the table: count, header and first ID. The constructor and each
// change run it, so GetCount can answer without a C call.
void VkIDTable::Refresh() {
    ScanForm = false;
    IDCount = zphIDEntries(Handle);
    if (!LockedTable) LockedTable = zphMemLock(Handle);
    // Cleared first, so a failed lock leaves zeros and not the header of an earlier state.
    Header = VkIDTableHeader{};
    if (LockedTable) {
        // The read call takes the address of a pointer, so it gets a local copy and LockedTable
        // keeps the start of the block.
        const void* src = LockedTable;
        zphOdsRead(&src, 31, &Header, 1);
    }
    // Every table of this interface is walked by its scan; the run form is never written.
    ScanForm = true;
    // The lock lasts just for the header read; the C calls that change the table run on an
    // unlocked block.
    Unlock();
    ScanID = 0;
    zphIDScan(Handle, 1, &ScanID);
    CurrentIndex = 0;
    // Dropping the flag is enough, as the next indexed access clears and refills the list.
    ScannedValid = false;
}

// A second call stops at the warning, so the handle is destroyed once. The table also gives up its
// reference on each registered note body, which deletes those that nothing else holds.
VKSTATUS VkIDTable::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    Unlock();
    if (Handle) zphIDDestroy(Handle);
    Handle = 0;
    while (!OpenNoteBodies.empty()) UnregisterNoteBody(OpenNoteBodies.front().second);
    Closed = true;
    Scanned.clear();
    ScannedValid = false;
    return 0;
}

// Refreshes before it looks at the status, so the cached values match the table after a failed
// call too.
VKSTATUS VkIDTable::Changed(ZSTATUS status) {
    Refresh();
    return status ? VkRaiseStatus(status) : 0;
}

VKSTATUS VkIDTable::Insert(ZNOTEID id) {
    if (Closed) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VK_ASSERT(id != 0, kSource);
    Unlock();
    return Changed(zphIDInsert(Handle, id, nullptr));
}

VKSTATUS VkIDTable::Delete(ZNOTEID id) {
    if (Closed) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VK_ASSERT(id != 0, kSource);
    Unlock();
    // Filled by the call but not read, so the caller isn't told whether the ID was in the table.
    int deleted = 0;
    return Changed(zphIDDelete(Handle, id, &deleted));
}

VKSTATUS VkIDTable::InsertTable(ZIDTABLE other) {
    if (Closed) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // The other table must hold at least one ID; an empty one breaks the precondition.
    VK_ASSERT(other != 0 && zphIDEntries(other) != 0, kSource);
    Unlock();
    return Changed(zphIDInsertTable(Handle, other));
}

VKSTATUS VkIDTable::DeleteTable(ZIDTABLE other) {
    if (Closed) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VK_ASSERT(other != 0 && zphIDEntries(other) != 0, kSource);
    Unlock();
    return Changed(zphIDDeleteTable(Handle, other));
}

VKSTATUS VkIDTable::DeleteAll() {
    if (Closed) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    Unlock();
    return Changed(zphIDDeleteAll(Handle));
}

bool VkIDTable::IsPresent(ZNOTEID id) {
    RequireOpen();
    VK_ASSERT(id != 0, kSource);
    return zphIDIsPresent(Handle, id) != 0;
}

// The table keeps ownership. A change made through the handle would bypass Changed and leave the
// count and the scanned list out of date.
ZIDTABLE VkIDTable::GetHandle() {
    RequireOpen();
    Unlock();
    return Handle;
}

std::uint32_t VkIDTable::GetCount() const {
    RequireOpen();
    return IDCount;
}

// With the IDs 4, 8 and 12, position 2 gives 12 and position 3 throws.
ZNOTEID VkIDTable::operator[](std::uint32_t position) {
    RequireOpen();
    if (position >= IDCount) VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
    // One scan serves every position until the next change, so that walks in either
    // direction cost one step per position.
    if (!ScannedValid) {
        Scanned.clear();
        Scanned.reserve(IDCount);
        ZNOTEID id = 0;
        // An argument of 1 starts the scan over, and 0 steps on from the ID just read.
        for (int more = zphIDScan(Handle, 1, &id); more; more = zphIDScan(Handle, 0, &id)) Scanned.push_back(id);
        ScannedValid = true;
    }
    // IDCount and the list come from different C calls, so the list's own size is checked before
    // indexing.
    if (position >= Scanned.size()) VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
    ScanID = Scanned[position];
    CurrentIndex = position;
    return ScanID;
}

// The entry keeps the note ID the body has now. The count goes up after the entry is stored, so
// running out of memory leaves it unchanged. Registering twice takes two references.
VKSTATUS VkIDTable::RegisterNoteBody(VkNoteBody* body) {
    if (!body) return VkRaiseStatus(VKERR_NULL_POINTER);
    try {
        OpenNoteBodies.emplace_back(body->GetNoteID(), body);
    } catch (const std::bad_alloc&) {
        VkThrowStatus(VKERR_NO_MEMORY);
    }
    ++body->RefCount;
    return 0;
}

// The pointer is returned without a new reference, so a caller that keeps it must count it.
VkNoteBody* VkIDTable::FindNoteBody(ZNOTEID id) const {
    for (const auto& entry : OpenNoteBodies)
        if (entry.first == id) return entry.second;
    return nullptr;
}

// Matches by note ID and not by pointer, so the body released is the registered one, which may
// differ from the argument. With two entries for an ID, the earlier goes first.
VKSTATUS VkIDTable::UnregisterNoteBody(VkNoteBody* body) {
    if (!body) return VkRaiseStatus(VKERR_NULL_POINTER);
    for (auto it = OpenNoteBodies.begin(); it != OpenNoteBodies.end(); ++it) {
        if (it->first != body->GetNoteID()) continue;
        VkNoteBody* registered = it->second;
        // Erased before the release, so the list holds no entry for a body that is being deleted.
        // After the last reference goes, the caller's pointer is dead.
        OpenNoteBodies.erase(it);
        VK_ASSERT(registered->RefCount > 0, kSource);
        if (--registered->RefCount == 0) delete registered;
        return 0;
    }
    return VKWARN_NO_MATCH;
}
