// Applet resources, script libraries, outlines and navigators.

#include "toolkit/design/vkresource.h"

#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/helpers.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/design/vkimgres.h"
#include "toolkit/design/vkshfield.h"

namespace {

std::string textOf(const VkString& s) { return s.GetTextPtr() ? std::string(s.GetTextPtr(), s.GetByteCount()) : ""; }

}  // namespace

VkResourceNoteBody::VkResourceNoteBody(VkDatabaseBody* database, ZNOTEHANDLE note, std::uint32_t designType,
                                       VKSTATUS* status)
    : VkDesignNoteBody(database, note, status) {
    if (*status) return;
    const std::uint32_t type = GetDesignType();
    // The type may come plainly or in the upper 16 bits: for designType 6 both 6 and 0x00060000
    // pass, since 0x00060000 >> 16 is 6.
    if (type != designType && (type >> 16) != designType) *status = VKERR_WRONG_NOTE_CLASS;
}

VKSTATUS VkResourceNoteBody::Save(std::uint32_t flags) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    // Pending properties must reach the note before the base save; an error here ends the call
    // without that save.
    VKSTATUS status = WriteProperties();
    if (VkIsError(status)) return VkRaiseStatus(status);
    return VkDesignNoteBody::Save(flags);
}

// ---- Applet resources --------------------------------------------------------------

VkAppletResourceBody::VkAppletResourceBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status)
    : VkResourceNoteBody(database, note, 6, status) {
    if (*status) return;
    // Marks the properties pending before the read: with bit 0x1 clear, ReadProperties would
    // return early and leave JavaFiles empty.
    SetPropertiesPending(true);
    *status = ReadProperties();
}

void VkAppletResourceBody::SetPropertiesPending(bool on) {
    // Bit 0x1 covers the file entries and their attachments, bit 0x2 the "$JavaFiles" item.
    // WriteProperties tests them separately; ReadProperties looks at 0x1 alone.
    PendingItems = on ? 0x3 : 0;
    VkDesignNoteBody::SetPropertiesPending(on);
}

VKSTATUS VkAppletResourceBody::ReadProperties() {
    VKSTATUS status = VkDesignNoteBody::ReadProperties();
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (!(PendingItems & 0x1)) return 0;
    JavaFiles.clear();
    const std::uint16_t n = zphItemGetTextListCount(GetNoteHandle(), "$JavaFiles");
    for (std::uint16_t i = 0; i < n; ++i) {
        char buffer[1024] = {};
        zphItemGetTextListEntry(GetNoteHandle(), "$JavaFiles", i, buffer, sizeof buffer);
        JavaFiles.push_back({VkString::FromGMBCS(buffer), kKeep});
    }
    // A list just read matches the stored item, so nothing is left to write until AddFile or
    // RemoveFile sets the bits again.
    PendingItems = 0;
    return 0;
}

// Judges the text alone, without looking at the file system. Both slash kinds split the name:
// "a/b.class" and "..x" pass, "a/../b" fails at its second part, and an empty name is refused.
bool VkAppletResourceBody::IsContainedFileName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    // A drive letter makes the name absolute too.
    if (name.size() >= 2 && name[1] == ':') return false;
    std::size_t start = 0;
    // After a trailing separator start equals the size: "lib/" leaves it at 4, where substr still
    // gives an empty part and the search finds no further separator, so the loop ends.
    while (start <= name.size()) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

// Changes the list only; the file is attached when WriteProperties runs. A name already listed is
// set to kAttach instead of being added twice, which also takes back an earlier RemoveFile.
VKSTATUS VkAppletResourceBody::AddFile(const VkString& name) {
    if (!IsContainedFileName(textOf(name))) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    for (FileEntry& entry : JavaFiles)
        if (VkStringCompare(entry.Name, name, 0) == 0) {
            entry.State = kAttach;
            PendingItems |= 0x3;
            return 0;
        }
    JavaFiles.push_back({name, kAttach});
    PendingItems |= 0x3;
    return 0;
}

// The entry stays in the list as kRemove, because WriteProperties needs its name to delete the
// attachment. A name not listed gives the warning without going through VkRaiseStatus.
VKSTATUS VkAppletResourceBody::RemoveFile(const VkString& name) {
    for (FileEntry& entry : JavaFiles)
        if (VkStringCompare(entry.Name, name, 0) == 0) {
            entry.State = kRemove;
            PendingItems |= 0x3;
            return 0;
        }
    return VKWARN_NO_MATCH;
}

VKSTATUS VkAppletResourceBody::GetFileNames(VkText* out) const {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    *out = VkText();
    for (const FileEntry& entry : JavaFiles)
        if (entry.State != kRemove) {
            VKSTATUS status = out->Append(entry.Name);
            if (VkIsError(status)) return status;
        }
    return 0;
}

VKSTATUS VkAppletResourceBody::WriteProperties() {
    VKSTATUS status = VkDesignNoteBody::WriteProperties();
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (PendingItems & 0x1) {
        // The first error ends the pass with the entry states and PendingItems unchanged, so a
        // later call walks the whole list again. Entries already handled bear this, as deletions
        // are made only where HasAttachment finds the file.
        for (const FileEntry& entry : JavaFiles) {
            switch (entry.State) {
                case kKeep:
                    // A kept file is not written again, but its attachment must still be on the
                    // note.
                    if (!HasAttachment(entry.Name)) status = VKERR_JAVA_CODE_MISSING;
                    break;
                case kAttach: {
                    // The name is joined to the base folder only when it stays inside it.
                    const std::string name = textOf(entry.Name);
                    // AddFile checks its argument, but a matched entry keeps the name it already
                    // had, so the stored name is checked too. The break leaves only the switch;
                    // the status test below it ends the call.
                    if (!IsContainedFileName(name)) {
                        status = VKERR_INVALID_PARAMETER;
                        break;
                    }
                    // An attachment of the same name is deleted first, so the new file takes its
                    // place.
                    if (HasAttachment(entry.Name)) status = DeleteAttachment(entry.Name, false);
                    std::string path = textOf(BasePath);
                    // A separator is added only where the base lacks one: "/java" and "a/B.class"
                    // give "/java/a/B.class". An empty base leaves the name as it is.
                    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
                    if (!VkIsError(status))
                        status = CreateAttachment(VkString::FromGMBCS((path + name).c_str()), false, entry.Name, false,
                                                  nullptr);
                    break;
                }
                case kRemove:
                    if (HasAttachment(entry.Name)) status = DeleteAttachment(entry.Name, false);
                    break;
                default: status = VKERR_INVALID_PARAMETER;
            }
            if (VkIsError(status)) return VkRaiseStatus(status);
        }
        // Removed entries are dropped only now that every attachment step has succeeded; the rest
        // become kKeep, so the next write checks them without attaching them again.
        std::vector<FileEntry> kept;
        for (FileEntry& entry : JavaFiles)
            if (entry.State != kRemove) kept.push_back({entry.Name, kKeep});
        JavaFiles = kept;
    }
    if (PendingItems & 0x2) {
        std::vector<std::string> names;
        for (const FileEntry& entry : JavaFiles) names.push_back(textOf(entry.Name));
        // This follows the attachment pass, so removed names are already gone from the list. With
        // no names left the item is deleted, not stored empty.
        if (names.empty()) {
            status = DeleteItem(VkString::FromGMBCS("$JavaFiles"), true);
        } else {
            const std::string list = VkTextListValue(names);
            status = CreateItem(VkString::FromGMBCS("$JavaFiles"), ZTYPE_TEXT_LIST, list.data(),
                                std::uint32_t(list.size()), ZITEM_SUMMARY, kReplace, nullptr);
        }
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    PendingItems = 0;
    return 0;
}

// ---- Script libraries, outlines, navigators ---------------------------------------

VkScriptLibraryBody::VkScriptLibraryBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status)
    : VkResourceNoteBody(database, note, 9, status) {
    if (*status) return;
    SetPropertiesPending(true);
    *status = ReadProperties();
}

ZSTATUS VkScriptLibraryBody::storedLetters(std::string* letters) {
    VkDesignFlags flags;
    const ZSTATUS status = flags.ReadFromNote(GetNoteHandle());
    if (status == 0) *letters = flags.GetLetters();
    return status;
}

// The result has no room for a status, so failures are thrown. The letter 's' is required and 'j'
// then picks the kind: "s" gives SCRIPT, "sj" gives JAVA.
VKSCRIPTLIBRARYTYPE VkScriptLibraryBody::GetLibraryType() {
    if (!IsOpen()) VkThrowStatus(VKERR_NOTE_NOT_OPEN);
    std::string letters;
    const ZSTATUS status = storedLetters(&letters);
    if (status != 0) VkThrowStatus(status);
    if (letters.find('s') == std::string::npos) VkThrowStatus(VKERR_WRONG_NOTE_CLASS);
    return letters.find('j') != std::string::npos ? VKSCRIPTLIBRARYTYPE_JAVA : VKSCRIPTLIBRARYTYPE_SCRIPT;
}

VKSTATUS VkScriptLibraryBody::Save(std::uint32_t flags) {
    if (!IsOpen()) return VkRaiseStatus(VKERR_NOTE_NOT_OPEN);
    std::string letters;
    if (ZSTATUS status = storedLetters(&letters)) return VkRaiseStatus(status);
    if (letters.find('s') == std::string::npos) return VkRaiseStatus(VKERR_CORRUPT);
    const std::uint32_t type =
        letters.find('j') != std::string::npos ? VKSCRIPTLIBRARYTYPE_JAVA : VKSCRIPTLIBRARYTYPE_SCRIPT;
    VkDatabase db = GetDatabase();
    if (!db.IsNull() && db.IsOpen()) {
        VkScriptLibrary other;
        VKSTATUS status;
        {
            // Finding no such library is the normal case for a new name, so the lookup runs with
            // throwing off. The inner block ends that mode before the duplicate is raised, which
            // then follows the caller's own mode.
            VkThrowModeScope quiet(false);
            status = db.GetScriptLibrary(Name, type, &other);
        }
        // The library itself, already stored, is found too: only another note is a second one.
        if (status == 0 && other.GetNoteID() != GetNoteID()) return VkRaiseStatus(VKERR_SCRIPT_LIBRARY_EXISTS);
    }
    return VkResourceNoteBody::Save(flags);
}

VkOutlineBody::VkOutlineBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status)
    : VkResourceNoteBody(database, note, 13, status) {
    if (*status) return;
    SetPropertiesPending(true);
    *status = ReadProperties();
}

VkNavigatorBody::VkNavigatorBody(VkDatabaseBody* database, ZNOTEHANDLE note, VKSTATUS* status)
    : VkResourceNoteBody(database, note, 15, status) {
    if (*status) return;
    SetPropertiesPending(true);
    *status = ReadProperties();
}

// ---- The bodies the database's lookups bind ---------------------------------------

namespace {

VkNoteBody* newResourceBody(const VkDesignBodyRequest& r, VKSTATUS* status) {
    // The shared-field bit of the note class is tested before the design type and wins over it. A
    // type not listed gives nullptr; a listed one gives a body even when its constructor has set
    // *status, so the caller must look at both.
    if (r.noteClass & VKDESIGN_SHARED_FIELD) return new VkSharedFieldBody(r.database, r.note, status);
    switch (r.designType) {
        case VKDESIGNTYPE_IMAGE_RESOURCE: return new VkImageResourceBody(r.database, r.note, status);
        case VKDESIGNTYPE_APPLET_RESOURCE: return new VkAppletResourceBody(r.database, r.note, status);
        case VKDESIGNTYPE_SCRIPT_LIBRARY: return new VkScriptLibraryBody(r.database, r.note, status);
        case VKDESIGNTYPE_OUTLINE: return new VkOutlineBody(r.database, r.note, status);
        case VKDESIGNTYPE_NAVIGATOR: return new VkNavigatorBody(r.database, r.note, status);
        default: return nullptr;
    }
}

// The comma expression makes the registration part of this constant's initialisation, so no
// explicit call is needed; the value true itself carries no information.
const bool kRegistered = (VkAddDesignBodyFactory(newResourceBody), true);

}  // namespace
