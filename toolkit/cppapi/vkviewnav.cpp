// Where a view meets its navigators: opening the view's collection when the design
// opens with entries, and closing it again. The navigator's file takes these over when
// the navigator body joins (it then keeps the collection open in the main navigator);
// until then the collection is opened to build and check its index and closed at once,
// and entry access answers with the navigator status.

#include "toolkit/cppapi/vkview.h"

VKSTATUS VkViewFolderBody::OpenCollection(std::uint32_t flags) {
    VkDatabaseBody* db = Database.GetDatabaseBody();
    if (!db)
        return VKERR_UNINITIALIZED_ARGUMENT;
    if (!db->IsOpen()) {
        if (VKSTATUS s = Database.Open())
            return s;
        State |= kDatabaseOpenedHere;
    }
    std::uint32_t handed = flags;
    if (IsOpen() && VkNoteBody::IsModified())
        handed |= VKVFOPENFLAGS_NO_CREATE;
    ZCOLLHANDLE coll = 0;
    ZDBHANDLE handle = db->GetDatabaseHandle(true);
    ZSTATUS s = zphCollOpen(handle, handle, GetNoteID(), static_cast<std::uint16_t>(handed & 0xFFFF), 0, &coll);
    if (s) {
        if (State & kDatabaseOpenedHere) {
            Database.Close();
            State &= ~kDatabaseOpenedHere;
        }
        VKSTATUS status = ZERR(s) == 0x30B ? ((flags & VKVFOPENFLAGS_NO_CREATE) ? VKERR_VIEW_NO_COLLECTION
                                                                                : VKERR_VIEW_NOT_SAVED)
                                           : (s & 0xFFFF);
        SetNavigatorStatus(status);
        return status;
    }
    zphCollClose(coll);
    SetNavigatorStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return 0;
}

void VkViewFolderBody::CloseNavigator() {
    if (Navigator) {
        VkCloseBody(Navigator);
        Navigator = nullptr;
    }
}

void VkViewFolderBody::SetNavigatorStatus(VKSTATUS status) {
    NavigatorStatus = status;
}
