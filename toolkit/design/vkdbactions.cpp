// The database's shared-actions note: made when missing and given an action bar.

#include <string>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vkdesign.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/design/designflags.h"
#include "toolkit/design/vkactions.h"
#include "toolkit/richtext/vkrtbody.h"

namespace {

// Puts an action bar into the database's design note named $ACTIONS. A note that exists is fetched
// and opened; otherwise one is made and given its fixed items first. The actions are numbered
// before the bar is written to the note. A caller who passes a note gets the result unsaved and
// must save it; without one the note is saved and closed here.
constexpr std::uint16_t kInfoStructure = 114;

// The items of a new shared-actions note: its flags, "$Info", "$TITLE" and an empty "$Body".
VKSTATUS writeNewItems(VkNoteBody* body) {
    VkDesignFlags flags;
    flags.SetWord1Flag(0x0002 | 0x0800, 1);
    flags.SetWord3Flag(0x0001, 1);
    flags.SetWord4Flag(0x0004 | 0x0008, 1);
    if (VKSTATUS s = flags.WriteToNote(body->GetNoteHandle())) return VkRaiseStatus(s);
    // The flags went in through the raw note handle, so the body syncs its items before CreateItem
    // adds more.
    if (VKSTATUS s = body->SyncItems()) return s;
    std::string info(zphOdsLength(kInfoStructure), '\0');
    std::string disk(info.size(), '\0');
    // The write takes the address of this pointer, so a copy is passed and disk keeps its own
    // start.
    void* out = disk.data();
    if (ZSTATUS s = zphOdsWrite(&out, kInfoStructure, info.data(), 1)) return VkRaiseStatus(s);
    if (VKSTATUS s =
            body->CreateItem(VkString("$Info"), ZTYPE_COMPOSITE, disk.data(), static_cast<std::uint32_t>(disk.size()),
                             ZITEM_SIGN, VkNoteBody::kReplace, nullptr))
        return s;
    const std::string title = VkTextListValue({"$ACTIONS"});
    body->CreateItem(VkString("$TITLE"), ZTYPE_TEXT_LIST, title.data(), static_cast<std::uint32_t>(title.size()),
                     ZITEM_SIGN | ZITEM_SUMMARY, VkNoteBody::kReplace, nullptr);
    // A form's empty rich text holds its one paragraph.
    VkRichText text;
    return body->CreateItem(VkString("$Body"), &text, VKITEM_SUMMARY_IF_ROOM, VkNoteBody::kAppend);
}

}  // namespace

VKSTATUS VkDatabaseBody::CreateSharedActions(VkActions& actions, VkNote* note) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    VkDatabase self;
    self = this;
    VkNote local;
    if (HasDesignNote(VkString("$ACTIONS"), VKDESIGN_SHARED_ACTIONS, VkString())) {
        if (VKSTATUS s = GetDesignNote(VkString("$ACTIONS"), VKDESIGN_SHARED_ACTIONS, &local, VkString()))
            return VkRaiseStatus(s);
    } else {
        VKSTATUS status = 0;
        auto* body = new VkNoteBody(this, VKDESIGN_SHARED_ACTIONS, &status);
        if (status) {
            // No handle holds the body yet, so it is deleted by hand; after the assignment to
            // local the handle has it.
            delete body;
            return VkRaiseStatus(status);
        }
        local = body;
        if (VKSTATUS s = writeNewItems(body)) return VkRaiseStatus(s);
    }
    if (!local.IsOpen())
        if (VKSTATUS s = local.Open(0)) return VkRaiseStatus(s);
    if (!local.GetNoteBody()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // Each action learns its place before the bar is written, so the items carry it.
    for (std::uint32_t i = 0; i < actions.GetCount(); ++i) {
        VkAction action = actions[i];
        if (!action.GetActionBody()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        // IDs count from 1: three actions get 1, 2 and 3, and the bar's highest ID becomes 3.
        action.SetShareID(i + 1);
    }
    if (actions.GetActionsBody()) actions.GetActionsBody()->SetHighestShareID(actions.GetCount());
    if (VKSTATUS s = actions.WriteToNote(&local)) return VkRaiseStatus(s);
    if (note) {
        *note = local;
        return 0;
    }
    VKSTATUS s = local.Save(0);
    // The close runs even after a failed save. The save's status is reported first, and a mere
    // warning from the close is dropped.
    VKSTATUS c = local.Close();
    if (s) return VkRaiseStatus(s);
    return VkIsError(c) ? VkRaiseStatus(c) : 0;
}

VKSTATUS VkDatabase::CreateSharedActions(VkActions& actions, VkNote* note) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetDatabaseBody()->CreateSharedActions(actions, note);
}
