// Where a view meets its navigators: the main navigator that the open view keeps over its
// collection, the navigators it hands out (children, a find's matches), and the handle's
// entry operations, which all go through the main navigator.

#include <cstring>

#include "toolkit/cppapi/vfindkey.h"
#include "toolkit/cppapi/ventbody.h"
#include "toolkit/cppapi/vkview.h"

VKSTATUS VkViewFolderBody::OpenCollection(std::uint32_t flags) {
    VkDatabaseBody* db = Database.GetDatabaseBody();
    if (!db) return VKERR_UNINITIALIZED_ARGUMENT;
    if (!db->IsOpen()) {
        if (VKSTATUS s = Database.Open()) return s;
        State |= kDatabaseOpenedHere;
    }
    const bool noteOpen = IsOpen();
    const bool modified = noteOpen && VkNoteBody::IsModified();
    ZTIME before{};
    ZOID read{};
    if (noteOpen) {
        zphNoteGetHeader(GetNoteHandle(), ZNOTE_FIELD_MODIFIED, &before);
        zphNoteGetHeader(GetNoteHandle(), ZNOTE_FIELD_OID, &read);
    }
    std::uint32_t handed = flags;
    if (modified) handed |= VKVFOPENFLAGS_NO_CREATE;
    ZDBHANDLE handle = db->GetDatabaseHandle(true);
    VKSTATUS status = 0;
    auto* body =
        new VkVFNavigatorBody(this, &status, handle, nullptr, 0, handed, NavigatorCacheSize, NavigatorOption != 0);
    if (status) {
        delete body;
        if (State & kDatabaseOpenedHere) {
            Database.Close();
            State &= ~kDatabaseOpenedHere;
        }
        if ((status & 0x3FFF) == 0x30B)
            status = (flags & VKVFOPENFLAGS_NO_CREATE) ? VKERR_VIEW_NO_COLLECTION : VKERR_VIEW_NOT_SAVED;
        SetNavigatorStatus(status);
        return status;
    }
    Navigator = body;
    // Someone else saved the view since this body read it: read it again, so that the
    // note matches the collection just opened. Two saves can fall in one hundredth of a
    // second, so the sequence number counts as well as the time.
    if (noteOpen && !modified) {
        ZTIME stored{};
        ZOID now{};
        if (zphNoteGetInfo(handle, NoteID, &now, &stored, nullptr) == 0 &&
            (std::memcmp(&stored, &before, sizeof stored) != 0 || now.sequence != read.sequence))
            return Reopen(false);
    }
    return 0;
}

void VkViewFolderBody::CloseNavigator() {
    // The navigator holds this body: keep it alive while the navigator lets go.
    ++RefCount;
    if (Navigator.GetVFNavigatorBody()) {
        VkThrowModeScope quiet(false);
        Navigator.Close();
    }
    Navigator.ReleaseBody();
    --RefCount;
}

void VkViewFolderBody::SetNavigatorStatus(VKSTATUS status) { Navigator.SetNullBodyError(status); }

VKSTATUS VkViewFolderBody::OpenNavigator(VkVFNavigator* handle, const VkVFPosition* start, std::uint32_t levelsOrCount,
                                         std::uint32_t extraFlags, const std::string* matches) {
    if (!(State & kDesignOpen)) return VkRaiseStatus(Status);
    if (ViewOpenFlags & VKVFOPENFLAGS_DESIGN_ONLY) return VkRaiseStatus(VKERR_VIEW_DESIGN_ONLY);
    if (State & kNew) return VkRaiseStatus(VKERR_VIEW_NOT_SAVED);
    if (!handle) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkDatabaseBody* db = Database.GetDatabaseBody();
    VKSTATUS status = 0;
    auto* body = new VkVFNavigatorBody(this, &status, db->GetDatabaseHandle(true), start, levelsOrCount,
                                       ViewOpenFlags | extraFlags, NavigatorCacheSize, NavigatorOption != 0, matches);
    if (!status) {
        VkThrowModeScope quiet(false);
        status = OpenObjects.AddObject(body);
    }
    if (status) {
        delete body;
        return VkRaiseStatus(status);
    }
    *handle = body;
    return 0;
}

// ---- The handle's entry operations ----------------------------------------------------

VKSTATUS VkViewFolder::GetChildren(VkVFNavigator* navigator) {
    VKSTATUS s = 0;
    VkViewFolderBody* body = Checked(&s);
    if (!body) return VkRaiseStatus(s);
    // The entry below which the children lie, where it stands now.
    VkVFNavigator& main = body->GetMainNavigator();
    if (main.GetVFNavigatorBody()) {
        VKSTATUS f = main.FollowView();
        if (f == VKWARN_NO_MATCH) return VkRaiseStatus(VKERR_NO_MATCH);
        if (f) return f;
    }
    const VkVFPosition& here = main.GetPosition();
    return body->OpenNavigator(navigator, &here, 0, 0);
}

VKSTATUS VkViewFolder::Goto(std::uint32_t direction, VkVFEntry* entry) {
    VKSTATUS s = 0;
    VkViewFolderBody* body = Checked(&s);
    if (!body) return VkRaiseStatus(s);
    return body->GetMainNavigator().Goto(direction, entry);
}

VKSTATUS VkViewFolder::GetNoteIDTable(ZIDTABLE* table) {
    VKSTATUS s = 0;
    VkViewFolderBody* body = Checked(&s);
    if (!body) throw s;
    return body->GetMainNavigator().GetNoteIDTable(table);
}

VKSTATUS VkViewFolder::Find(VkVFFindKeys& keys, VkVFFindOptions* options, VkVFEntry* entry, std::uint32_t* count,
                            VkVFNavigator* matches) {
    VKSTATUS s = 0;
    VkViewFolderBody* body = Checked(&s);
    if (!body) return VkRaiseStatus(s);
    return body->GetMainNavigator().Find(keys, options, entry, count, matches);
}

VKSTATUS VkViewFolder::Find(const VkString& key, VkVFFindOptions* options, VkVFEntry* entry, std::uint32_t* count,
                            VkVFNavigator* matches) {
    VkVFFindKeys keys;
    if (VKSTATUS s = keys.Append(key)) return s;
    return Find(keys, options, entry, count, matches);
}
