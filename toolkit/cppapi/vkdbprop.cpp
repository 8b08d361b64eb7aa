// Database properties kept in the information buffer: title, categories, template name
// and design template name.

#include <cstring>

#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vktext.h"

namespace {

constexpr const char* kSource = "cppapi/vkdbprop.cpp";

}  // namespace

// Fetches the whole information buffer on each call and parses one field out of it. Failures are
// thrown, since the return value carries only text.
VkString VkDatabaseBody::GetInfoField(std::uint16_t selector) {
    char info[ZDBINFO_SIZE];
    if (ZSTATUS s = zphDbGetInfo(DatabaseHandle, info)) VkThrowStatus(s);
    char field[128];
    if (ZSTATUS s = zphDbInfoParse(info, selector, field, sizeof field)) VkThrowStatus(s);
    return VkString::FromGMBCS(field);
}

VkString VkDatabaseBody::GetTitle() {
    // The title is read once and then served from the member. On a closed database this does not
    // throw, unlike the getters below, but returns whatever the member holds.
    if (Title.IsNull() && DatabaseHandle) Title = GetInfoField(ZDBINFO_TITLE);
    return Title;
}

VkString VkDatabaseBody::GetTemplateName() {
    RequireOpen();
    return GetInfoField(ZDBINFO_CLASS);
}

VkString VkDatabaseBody::GetCategories() {
    RequireOpen();
    return GetInfoField(ZDBINFO_CATEGORIES);
}

VkString VkDatabaseBody::GetDesignTemplateName() {
    RequireOpen();
    return GetInfoField(ZDBINFO_DESIGN_CLASS);
}

// Reads the whole buffer, changes one field and writes it all back, so the other fields survive. A
// null text is stored as an empty field.
VKSTATUS VkDatabaseBody::SetInfoField(std::uint16_t selector, const char* text) {
    if (!DatabaseHandle) return VkRaiseStatus(VKERR_DATABASE_NOT_OPEN);
    VkAssertionFailed(selector == ZDBINFO_TITLE || selector == ZDBINFO_CATEGORIES || selector == ZDBINFO_CLASS ||
                          selector == ZDBINFO_DESIGN_CLASS,
                      "selector == DBINFO_TITLE || selector == DBINFO_CATEGORIES || selector == DBINFO_CLASS || "
                      "selector == DBINFO_DESIGN_CLASS",
                      kSource, __LINE__);
    char info[ZDBINFO_SIZE];
    if (ZSTATUS s = zphDbGetInfo(DatabaseHandle, info)) return VkRaiseStatus(s);
    // A field that does not fit the buffer is refused, never cut.
    if (ZSTATUS s = zphDbInfoModify(info, selector, text ? text : "")) return VkRaiseStatus(s);
    if (ZSTATUS s = zphDbSetInfo(DatabaseHandle, info)) return VkRaiseStatus(s);
    // Reached only after the database has accepted the buffer, so the icon note does not run ahead
    // of it.
    MirrorInfoIntoIconNote(info);
    return 0;
}

VKSTATUS VkDatabaseBody::SetTitle(const VkString& title) {
    VKSTATUS s = SetInfoField(ZDBINFO_TITLE, title.GetTextPtr());
    // The cached title changes only after a successful write, so GetTitle does not report a
    // refused one.
    if (s == 0) Title = title;
    return s;
}

VKSTATUS VkDatabaseBody::SetCategories(const VkText& categories) {
    VkString joined;
    // With no categories the joined text stays untouched and the field is cleared.
    if (categories.GetCount() > 0) {
        if (VKSTATUS s = categories.GetText(&joined, VkString::FromGMBCS(","))) return VkRaiseStatus(s);
    }
    return SetInfoField(ZDBINFO_CATEGORIES, joined.GetTextPtr());
}

VKSTATUS VkDatabaseBody::SetTemplateName(const VkString& name) {
    return SetInfoField(ZDBINFO_CLASS, name.GetTextPtr());
}

VKSTATUS VkDatabaseBody::SetDesignTemplateName(const VkString& name) {
    return SetInfoField(ZDBINFO_DESIGN_CLASS, name.GetTextPtr());
}

// Errors are ignored because the properties are already stored by then. The item is rewritten only
// if the icon note already has a $TITLE, and the note is closed whether or not the update worked.
void VkDatabaseBody::MirrorInfoIntoIconNote(const char* info) {
    ZNOTEHANDLE icon = 0;
    if (zphNoteOpen(DatabaseHandle, ZNOTE_ID_SPECIAL | ZNOTE_CLASS_ICON, 0, &icon) != 0) return;
    if (zphItemInfo(icon, "$TITLE", 6, nullptr, nullptr, nullptr, nullptr) == 0 &&
        zphItemSetText(icon, "$TITLE", info, 0xFFFF) == 0)
        zphNoteUpdate(icon, 0);
    zphNoteClose(icon);
}
