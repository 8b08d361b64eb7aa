// Design-note body: the common properties of design notes and their items.

#include "toolkit/design/desnoteb.h"

#include <string>
#include <vector>

#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/design/recbytes.h"

namespace {

using vkrec::bytesOf;

// The byte count is passed along, so the text may hold zero bytes; a null string gives an empty
// one.
std::string textOf(const VkString& s) { return std::string(s.IsNull() ? "" : s.GetTextPtr(), bytesOf(s)); }

// Text made of blanks and tabs alone gives an empty string. Past that check the search from the
// end always finds a character.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

VkString gmbcs(const std::string& s) { return VkString::FromGMBCS(s.c_str(), static_cast<std::uint32_t>(s.size())); }

std::string textList(const std::vector<std::string>& entries) { return VkTextListValue(entries); }

}  // namespace

// Gives at least one part and keeps empty ones: "Memo | M1|" becomes "Memo", "M1" and "", and an
// empty title becomes one empty part.
std::vector<std::string> VkSplitDesignTitle(const std::string& full) {
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        const auto bar = full.find('|', from);
        parts.push_back(trimmed(full.substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    return parts;
}

VkDesignNoteBody::VkDesignNoteBody(VkDatabaseBody* database, const VkString& name, std::uint32_t noteClassFlags,
                                   VKSTATUS* status)
    : VkNoteBody(database, noteClassFlags, status) {
    VK_ASSERT(database && status, "design/desnoteb.cpp");
    // When the base fails, PropertyState stays 0, so this body counts as closed and its setters
    // refuse to work.
    if (*status) return;
    // The comment and the template name are left out because a new element has neither, so the
    // first write deals with "$TITLE", "$Flags" and "$PublicAccess" only.
    PropertyState = kOpen | kTitlePending | kFlagsPending | kPublicPending;
    Name = name;
    PublicAccess = true;
    *status = WriteProperties();
}

VkDesignNoteBody::VkDesignNoteBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status)
    : VkNoteBody(note, database, status) {
    VK_ASSERT(database && status, "design/desnoteb.cpp");
    if (*status) return;
    // The note is open already, so only the properties are missing.
    PropertyState = kOpen | kAllPending;
    *status = ReadProperties();
}

VKSTATUS VkDesignNoteBody::Close() {
    // Cleared whatever the base answers, so the getters and setters refuse even after a failed
    // close.
    PropertyState &= ~kOpen;
    return VkNoteBody::Close();
}

// A setter called without writeNow leaves just its pending bit, so these bits count as changes
// next to those of the note body.
bool VkDesignNoteBody::IsModified() { return (PropertyState & kAllPending) != 0 || VkNoteBody::IsModified(); }

VKSTATUS VkDesignNoteBody::Open(std::uint32_t flags) {
    if (IsBodyOpen()) return VKWARN_ALREADY_OPEN;
    // The note first: the properties are read from its items.
    VKSTATUS s = VkNoteBody::Open(flags);
    // The note may be open underneath while kOpen of this body is still down, which is no failure
    // here.
    if (s && s != VKWARN_ALREADY_OPEN) return VkRaiseStatus(s);
    PropertyState |= kAllPending;
    // Any status but 0 leaves kOpen clear, a warning included, so a note without text "$Flags"
    // does not count as open after this call.
    if (VKSTATUS r = ReadProperties()) return VkRaiseStatus(r);
    PropertyState |= kOpen;
    return 0;
}

VKSTATUS VkDesignNoteBody::SyncItems() {
    if (!IsBodyOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (VKSTATUS s = VkNoteBody::SyncItems()) return VkRaiseStatus(s);
    // All properties are taken afresh from the synchronized items. Values that were set but not
    // yet written are replaced by what the note holds.
    SetPropertiesPending(true);
    if (VKSTATUS s = ReadProperties()) return VkRaiseStatus(s);
    return 0;
}

VKSTATUS VkDesignNoteBody::Flush() {
    if (!IsBodyOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    // The properties have to become items before the note body flushes, or they would miss that
    // flush.
    if (VKSTATUS s = WriteProperties()) return VkRaiseStatus(s);
    return VkNoteBody::Flush();
}

void VkDesignNoteBody::SetPropertiesPending(bool on) {
    PropertyState = on ? (PropertyState | kAllPending) : (PropertyState & ~kAllPending);
}

// The pending bits serve both directions: ReadProperties loads what is pending, WriteProperties
// stores it. A value set with writeNow false must therefore be written before any reread, or the
// stored item replaces it.
void VkDesignNoteBody::Reread(std::uint32_t bit, bool reread) {
    if (!IsBodyOpen()) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    if (!reread) return;
    PropertyState |= bit;
    // A status that VkIsError does not take for an error is passed over, and the getter answers
    // from the cached value.
    if (VKSTATUS s = ReadProperties(); VkIsError(s)) VkThrowStatus(s);
}

bool VkDesignNoteBody::GetAllowDesignRefresh(bool reread) {
    Reread(kFlagsPending, reread);
    // The letter "P" forbids the refresh, so the answer is the reverse of the bit.
    return !(Flags.Word3 & 0x0010);
}

bool VkDesignNoteBody::GetPublicAccess(bool reread) {
    Reread(kPublicPending, reread);
    return PublicAccess;
}

VkString VkDesignNoteBody::GetComment(bool reread) {
    Reread(kCommentPending, reread);
    return Comment;
}

bool VkDesignNoteBody::IsHiddenFromWeb(bool reread) {
    Reread(kFlagsPending, reread);
    return (Flags.Word4 & 0x0002) != 0;
}

bool VkDesignNoteBody::IsHiddenFromClient(bool reread) {
    Reread(kFlagsPending, reread);
    return (Flags.Word4 & 0x0001) != 0;
}

VkString VkDesignNoteBody::GetDesignTemplateName(bool reread) {
    Reread(kTemplatePending, reread);
    return DesignTemplateName;
}

bool VkDesignNoteBody::GetDesignFlagR(bool reread) {
    Reread(kFlagsPending, reread);
    return (Flags.Word3 & 0x0020) != 0;
}

// Failures are thrown, which is why ReadProperties can ignore the result. Several entries become
// one text: "a" and "b" give "a;b".
VKSTATUS VkDesignNoteBody::ReadJoined(const char* item, VkString* out) {
    VkText text;
    if (VKSTATUS s = GetItem(VkString::FromGMBCS(item), &text)) VkThrowStatus(s);
    VkString joined;
    if (VKSTATUS s = text.GetText(&joined, VkString::FromGMBCS(";"))) VkThrowStatus(s);
    *out = joined;
    return 0;
}

// Takes the pending properties in a fixed order and clears each bit only after its property was
// read. A failure thus leaves that bit and the later ones for the next call.
VKSTATUS VkDesignNoteBody::ReadProperties() {
    if (PropertyState & kTitlePending) {
        VkText title;
        if (VKSTATUS s = GetItem(VkString::FromGMBCS("$TITLE"), &title)) return VkRaiseStatus(s);
        std::string name, alias;
        if (title.GetCount()) {
            // The title may be stored as one entry or as several. "Memo | M1" gives the name
            // "Memo" and the alias "M1"; the entries "Memo", "M1" and "M2" give the alias "M1|M2".
            const std::string first = textOf(title[0].GetText());
            const auto bar = first.find('|');
            name = trimmed(first.substr(0, bar));
            if (bar != std::string::npos) alias = trimmed(first.substr(bar + 1));
        }
        for (std::uint32_t i = 1; i < title.GetCount(); ++i) {
            if (!alias.empty()) alias += "|";
            alias += textOf(title[i].GetText());
        }
        Name = gmbcs(name);
        Alias = gmbcs(alias);
        PropertyState &= ~kTitlePending;
    }
    if (PropertyState & kCommentPending) {
        if (HasItem(VkString::FromGMBCS("$Comment"))) ReadJoined("$Comment", &Comment);
        PropertyState &= ~kCommentPending;
    }
    if (PropertyState & kTemplatePending) {
        if (HasItem(VkString::FromGMBCS("$Class"))) ReadJoined("$Class", &DesignTemplateName);
        PropertyState &= ~kTemplatePending;
    }
    if (PropertyState & kFlagsPending) {
        // A note without text "$Flags" ends the reading here, its bit kept.
        if (VKSTATUS s = Flags.ReadFromNote(GetNoteHandle())) return VkRaiseStatus(s);
        PropertyState &= ~kFlagsPending;
    }
    if (PropertyState & kPublicPending) {
        // Reset before the item is looked up, so a note without it has no public access. Any text
        // other than exactly "1" means the same.
        PublicAccess = false;
        if (HasItem(VkString::FromGMBCS("$PublicAccess"))) {
            VkString value;
            ReadJoined("$PublicAccess", &value);
            PublicAccess = textOf(value) == "1";
        }
        PropertyState &= ~kPublicPending;
    }
    return 0;
}

VKSTATUS VkDesignNoteBody::WriteOneText(const char* item, const VkString& text, std::uint16_t itemFlags) {
    const VkString name = VkString::FromGMBCS(item);
    // An empty text is stored as no item at all, the state ReadProperties tests with HasItem.
    if (!bytesOf(text)) return DeleteItem(name, true);
    const std::string value = textList({textOf(text)});
    return CreateItem(name, ZTYPE_TEXT_LIST, value.data(), static_cast<std::uint32_t>(value.size()), itemFlags,
                      kReplace, nullptr);
}

// Stores every pending property, not only the one a setter just changed. It stops at the first
// failure, with that bit and the later ones still set.
VKSTATUS VkDesignNoteBody::WriteProperties() {
    if (PropertyState & kTitlePending) {
        // The name "Memo" and the alias "M1|M2" join to "Memo | M1|M2", which is validated whole
        // and then split into three entries. The check comes first, so a refused title leaves the
        // stored item alone.
        std::string full = textOf(Name);
        if (bytesOf(Alias)) full += " | " + textOf(Alias);
        if (!NoteHandle) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        std::uint16_t noteClass = 0;
        zphNoteGetHeader(NoteHandle, 3, &noteClass);
        noteClass &= static_cast<std::uint16_t>(~(0x8000 | 0x1000));
        if (VKSTATUS s = ValidateTitle(full.c_str(), noteClass)) return VkRaiseStatus(s);
        const std::string value = textList(VkSplitDesignTitle(full));
        if (VKSTATUS s =
                CreateItem(VkString::FromGMBCS("$TITLE"), ZTYPE_TEXT_LIST, value.data(),
                           static_cast<std::uint32_t>(value.size()), ZITEM_SIGN | ZITEM_SUMMARY, kReplace, nullptr))
            return s;
        PropertyState &= ~kTitlePending;
    }
    if (PropertyState & kCommentPending) {
        if (VKSTATUS s = WriteOneText("$Comment", Comment, ZITEM_SIGN | ZITEM_SUMMARY)) return s;
        PropertyState &= ~kCommentPending;
    }
    if (PropertyState & kTemplatePending) {
        if (VKSTATUS s = WriteOneText("$Class", DesignTemplateName, ZITEM_SUMMARY)) return s;
        PropertyState &= ~kTemplatePending;
    }
    // VkDesignFlags works on the note handle, past the item list of VkNoteBody. The synchronizing
    // call has to name the base class: SyncItems of this class would mark all properties pending
    // and read them over values still waiting to be written.
    if (PropertyState & kFlagsPending) {
        if (VKSTATUS s = Flags.WriteToNote(GetNoteHandle())) return VkRaiseStatus(s);
        // The flags went in behind the item list.
        if (VKSTATUS s = VkNoteBody::SyncItems()) return s;
        PropertyState &= ~kFlagsPending;
    }
    if (PropertyState & kPublicPending) {
        if (VKSTATUS s =
                WriteOneText("$PublicAccess", PublicAccess ? VkString::FromGMBCS("1") : VkString(), ZITEM_SUMMARY))
            return s;
        PropertyState &= ~kPublicPending;
    }
    return 0;
}

VKSTATUS VkDesignNoteBody::SetName(const VkString& name, bool writeNow) {
    if (!IsBodyOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    // Setting the same bytes again does not rewrite the title. A new name that fails validation
    // stays cached and pending.
    if (textOf(name) != textOf(Name)) {
        PropertyState |= kTitlePending;
        Name = name;
    }
    return writeNow ? WriteProperties() : 0;
}

VKSTATUS VkDesignNoteBody::SetAlias(const VkString& alias, bool writeNow) {
    if (!IsBodyOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    if (textOf(alias) != textOf(Alias)) {
        PropertyState |= kTitlePending;
        Alias = alias;
    }
    return writeNow ? WriteProperties() : 0;
}

VKSTATUS VkDesignNoteBody::SetComment(const VkString& text, bool writeNow) {
    if (!IsBodyOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    // Nothing is compared here, so setting the same text again still counts as a change.
    PropertyState |= kCommentPending;
    Comment = text;
    return writeNow ? WriteProperties() : 0;
}

VKSTATUS VkDesignNoteBody::SetDesignTemplateName(const VkString& text, bool writeNow) {
    if (!IsBodyOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    PropertyState |= kTemplatePending;
    DesignTemplateName = text;
    return writeNow ? WriteProperties() : 0;
}

// word must be Word3 or Word4, since whatever is not Word3 goes to Word4. Errors are thrown
// because the public flag setters return nothing.
void VkDesignNoteBody::SetFlagLetter(std::uint16_t VkDesignFlags::*word, std::uint16_t mask, bool on, bool writeNow) {
    if (!IsBodyOpen()) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    PropertyState |= kFlagsPending;
    if (word == &VkDesignFlags::Word3) Flags.SetWord3Flag(mask, on);
    else Flags.SetWord4Flag(mask, on);
    if (writeNow)
        if (VKSTATUS s = WriteProperties()) VkThrowStatus(s);
}

void VkDesignNoteBody::SetAllowDesignRefresh(int allow, bool writeNow) {
    SetFlagLetter(&VkDesignFlags::Word3, 0x0010, allow == 0, writeNow);  // "P"
}

// Only 1 hides the element; any other value, 2 for example, clears the bit just as 0 does.
void VkDesignNoteBody::SetHiddenFromWeb(int hide, bool writeNow) {
    SetFlagLetter(&VkDesignFlags::Word4, 0x0002, hide == 1, writeNow);  // "w"
}

void VkDesignNoteBody::SetHiddenFromClient(int hide, bool writeNow) {
    SetFlagLetter(&VkDesignFlags::Word4, 0x0001, hide == 1, writeNow);  // "n"
}

void VkDesignNoteBody::SetDesignFlagR(int on, bool writeNow) {
    SetFlagLetter(&VkDesignFlags::Word3, 0x0020, on == 1, writeNow);  // "r"
}

void VkDesignNoteBody::SetPublicAccess(int value, bool writeNow) {
    if (!IsBodyOpen()) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    PropertyState |= kPublicPending;
    // Any value but 0 grants access, unlike SetHiddenFromWeb, which asks for exactly 1.
    PublicAccess = value != 0;
    if (writeNow)
        if (VKSTATUS s = WriteProperties()) VkThrowStatus(s);
}
