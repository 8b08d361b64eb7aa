/*
 * Turns one note into repository items with a declared record for each. Its fields are scanned
 * into a shared QzInfostruct, attachments are detached to files if the mode calls for it, the XML
 * capture joins the list as the last part, and the parts are then stored and declared one by one.
 * A Declaration object carries the handles, files and ids made so far, so that a failure can be
 * undone from any point. The scan must precede the detaching, which depends on its attachment
 * count, and the detaching must precede the closing of the note.
 */
#include "groupware/harnel/harnel.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "groupware/fendric/fendric.h"
#include "groupware/harnel/fieldscan.h"
#include "groupware/nantrel/nantrel.h"
#include "groupware/opalix/opalix.h"
#include "groupware/restow/restow.h"
#include "groupware/sabrel/qzinfo.h"
#include "groupware/tundrel/tundrel.h"
#include "groupware/standins/molmodules.h"
#include "platform/ui/ui.h"
#include "platform/yarrow/yarrow.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkattach.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vknote.h"
#include "toolkit/cppapi/vknoteb.h"
#include "trace/oxbytrace.h"

namespace {

const char* const kModule = "PvoTamselCompB";
const char* const kFunction = "OxbyDeclareNoteDocument";

// A trace line of this function; a macro, so that each format is checked where it is written.
#define trace(level, ...) OxbyOutputTrace(level, kModule, kFunction, __VA_ARGS__)

// Milliseconds from the monotonic clock, which does not jump when the system time is set: 2 s and
// 345,000,000 ns give 2345. The value serves to make file names differ, not as a date.
std::uint64_t tickCount() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000000u;
}

void box(unsigned message, unsigned caption, unsigned icon) {
    pvo::ui::UiCall call;
    // When no message can be shown, the failure is traced and the declaration goes on; callers get
    // no result to act on.
    if (!call.ok()) {
        trace(1, "cannot show a message box: %s", call.error().c_str());
        return;
    }
    pvo::ui::messageBox(nullptr, PvoLoadString(message), PvoLoadString(caption), pvo::ui::MB_OK | icon);
}

// Two attachments of one name get different ticks.
constexpr timespec kPause{0, 10 * 1000 * 1000};

// Host types other than these two count as ordinary files, both for the mode prompt and for the
// choice of pass in detachParts.
bool isOle(std::uint16_t hostType) { return hostType == 0x600 || hostType == 0x700; }

// Everything one declaration makes, undone by rollback() and released by the destructor.
struct Declaration {
    // The caller's handle; neither rollback nor the destructor closes it.
    ZDBHANDLE db = 0;
    QzInfostruct record;
    ZNOTEHANDLE note = 0;
    std::string folder;                            // private folder of the detached files
    // Needed besides the folder, because the XML capture lies outside the detach folder and would
    // survive its removal.
    std::vector<std::string> files;                // every file of a part, deleted at the end
    std::map<std::string, std::string> fileNames;  // a detached file's own name in the document
    // Runs parallel to recordIds: the entry at one index is the item of the record at the same
    // index. Both are extended and cleared together.
    std::vector<std::string> declared;             // item ids whose record was made
    std::vector<std::int32_t> recordIds;           // the records, in part order
    // Filled only between the storing of an item and its successful declaration. It tells rollback
    // to delete the item directly instead of undeclaring a record.
    std::string stored;                            // item id stored but not declared

    Declaration() { OxbyInitiallizeQzInfostruct(&record); }
    ~Declaration() {
        closeNote();
        // Some of these may be gone already, since declareParts deletes each file once it is
        // stored; the result of unlink is ignored for that reason.
        for (const std::string& f : files) ::unlink(f.c_str());
        if (!folder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
        OxbyCleanupQzInfostruct(&record);
    }

    void closeNote() {
        // Clearing the handle below makes a second call harmless. declareDocument closes the note
        // early and the destructor calls this again.
        if (note && zphNoteClose(note) != 0) trace(1, "Unable to close note");
        note = 0;
    }

    // A folder of this call's own inside the caller's private working folder.
    bool makeFolder() {
        std::string base;
        if (!fendric::workingFolder(base)) return false;
        std::string pattern = base + "detach-XXXXXX";
        // mkdtemp replaces the six X characters in place and creates the directory. The folder
        // member is set only after that succeeds, so the destructor has nothing to remove
        // otherwise.
        if (!::mkdtemp(pattern.data())) return false;
        folder = pattern + "/";
        return true;
    }

    // Removes the items and records made so far. A cancel whose item cannot be deleted is
    // told to the user.
    void rollback(bool cancelled) {
        // The half-finished item goes first, then the declared records from newest to oldest. A
        // step that fails is traced and the rest still runs. The lists end up empty, so another
        // rollback finds nothing to do.
        if (!stored.empty()) {
            record.itemPid = RzString(stored.c_str());
            trace(3, "Cleanup current QZ item");
            if (OxbyDeleteQzItem(&record) != 0) {
                trace(1, "Unable to delete QZ item");
                if (cancelled) box(3061, 3054, pvo::ui::MB_ICONERROR);
            }
            stored.clear();
        }
        // The index is tested and then lowered, which keeps the unsigned counter from wrapping
        // inside the body: with two records it takes the values 1 and 0.
        for (std::size_t i = declared.size(); i-- > 0;) {
            record.itemPid = RzString(declared[i].c_str());
            if (OxbyMolUndeclare(&record, recordIds[i]) != 0)
                trace(1, "Unable to undo the declaration of record %d", static_cast<int>(recordIds[i]));
        }
        declared.clear();
        recordIds.clear();
    }
};

// Detaches the attachments and, as the OLE switch allows, the OLE objects into parts.
// 0, -2 or the prompt's failure, or the object layer's status.
int detachParts(Declaration& d) {
    trace(3, "Attachment logic begins");
    VkTamselSession session;
    session.Init(0);  // the C interface runs already; the result is not checked
    VkDatabase database;
    VkNote note;
    int result = 0;
    try {
        // Wraps the C handles that are already open in toolkit objects. The note is looked up only
        // if the database was found, and either error skips all the detaching below.
        if (VKSTATUS s = session.GetDatabaseFromHandle(d.db, &database)) {
            trace(1, "Error in Session.getDatabase");
            result = static_cast<int>(s);
        } else if (VKSTATUS s2 = database.GetNoteFromHandle(d.note, &note)) {
            trace(1, "Error in DB.GetNote");
            result = static_cast<int>(s2);
        }
        VkAttachmentArray attachments;
        std::uint32_t count = 0;
        if (result == 0) {
            VKSTATUS s = note.GetNoteBody()->GetAttachments(&attachments);
            // No match is an ordinary outcome here: the count stays or becomes 0 and the loops
            // below do nothing.
            if (s != 0 && s != VKWARN_NO_MATCH) {
                trace(1, "Error in Note.GetAttachments");
                result = static_cast<int>(s);
            } else {
                count = attachments.GetCount();
            }
        }
        const std::string ole = harnel::readOleSwitch();
        bool regular = false, sawOle = false;
        // Stops at the first regular file, because that alone settles the prompt. sawOle may
        // therefore miss later OLE objects, which does not matter once regular is true.
        for (std::uint32_t i = 0; result == 0 && i < count && !regular; ++i) {
            if (isOle(attachments[i].GetAttachmentBody()->GetFileObject().HostType)) sawOle = true;
            else regular = true;
        }
        // The user is asked only if something could be detached. A note holding nothing but OLE
        // objects, with the switch at "NO", gets no prompt and keeps the mode it had.
        if (result == 0 && (regular || (sawOle && ole == "YES"))) {
            int rc = OxbyModePrompt(&d.record);
            if (rc != 0) {
                trace(1, "Error getting mode, rc=%d", rc);
                result = rc;
            }
        }
        // OLE objects are the stored bytes of their attachments, detached after the files.
        for (int pass = 0; result == 0 && d.record.mode != 0 && pass < 2; ++pass) {
            // Pass 0 takes files and pass 1 OLE objects. Mode 0 runs neither, as the attachments
            // then stay inside the XML.
            if (pass == 1 && ole != "YES") break;
            for (std::uint32_t i = 0; result == 0 && i < count; ++i) {
                VkAttachment a = attachments[i];
                bool isOlePart = isOle(a.GetAttachmentBody()->GetFileObject().HostType);
                // Skips what belongs to the other pass: an OLE object in pass 0 or a file in pass
                // 1.
                if (isOlePart != (pass == 1)) {
                    if (pass == 0) trace(3, "Found OLE part");
                    continue;
                }
                // Made at the first attachment that is really detached, so a note with nothing to
                // detach leaves no folder behind.
                if (d.folder.empty() && !d.makeFolder()) {
                    trace(1, "Cannot make the folder for detached files");
                    result = -5;
                    break;
                }
                const std::string stored = a.GetAttachmentName().GetTextPtr();
                // The tick goes into the name so that attachments of equal name do not overwrite
                // each other. The pause below moves the clock on by at least 10 ms before the next
                // one.
                const std::string name = harnel::detachedName(stored, tickCount());
                const std::string path = d.folder + name;
                ::nanosleep(&kPause, nullptr);
                if (VKSTATUS s = a.Detach(VkString(path.c_str()))) {
                    trace(1, pass == 0 ? "Error in Attachment.Detach" : "Error in OLE.Detach()");
                    result = static_cast<int>(s);
                    break;
                }
                // Listed only after a successful detach. A partly written file is still removed
                // with the folder.
                d.files.push_back(path);
                // Keeps the name from the document, without the tick, for the component name that
                // declareParts builds.
                d.fileNames[path] = stored;
                trace(3, "Detached file '%s'", path.c_str());
                sabrel::appendPart(&d.record, RzString(path.c_str()),
                                   RzString(pass == 0 ? harnel::partType(stored).c_str() : "OLE"), Oxby_PART_FILE);
            }
        }
    } catch (VKSTATUS s) {
        // A part left out would be lost in separate-records mode: the declaration stops.
        char text[201] = {};
        VkGetStatusText(s, text, sizeof text);
        trace(1, "VKSTATUS error: %s", text);
        result = static_cast<int>(s);
    } catch (const std::exception& e) {
        trace(1, "Error while detaching: %s", e.what());
        result = -1;
    }
    // The handles stay open for the caller when the session ends.
    if (!note.IsNull()) note.GetNoteHandle(false);
    if (!database.IsNull()) database.GetDatabaseHandle(false);
    session.Term(false);
    return result;
}

// Stores, declares and links the parts; any failure or cancel undoes them all.
int declareParts(Declaration& d) {
    trace(3, "Preparing QZ item processing");
    PartNode* copy = nullptr;
    // The loop empties and refills the record's own list with one part at a time, so it walks a
    // copy. The count is likewise read before it is reset.
    OxbyCopyPartList(d.record.parts, &copy);
    const int n = d.record.partCount;
    trace(3, "Begin to loop through QZ items");
    int result = 0;
    const PartNode* part = copy;
    for (int i = 0; i < n && part && result == 0; ++i, part = part->next) {
        OxbyClearPartList(d.record.parts);
        d.record.parts = nullptr;
        d.record.partCount = 0;
        sabrel::appendPart(&d.record, part->file, part->type, part->partNumber);
        // The capture was appended after the detached files, so the last part is the document
        // itself. With keyBase "NOTEID 418" and two attachments the keys end in " ATTACHMENT 1", "
        // ATTACHMENT 2" and " Tamsel Document"; a lone part keeps the plain key.
        const bool last = i == n - 1;
        if (!last) setPkey(&d.record, (" ATTACHMENT " + std::to_string(i + 1)).c_str());
        else if (n > 1) setPkey(&d.record, " Tamsel Document");

        if (int rc = OxbyCreateQzItem(&d.record)) {
            trace(1, "Failed to create QZ item, rc=%d", rc);
            result = rc;
            break;
        }
        // Noted at once, so that a cancel or failure in the steps below deletes this item.
        d.stored = d.record.itemPid.str();
        ::unlink(part->file.str().c_str());

        if (!last) {
            box(3057, 3052, pvo::ui::MB_ICONINFORMATION);
            // Named as a filed mail's attachments are: the number and the file it holds.
            std::string suffix = " " + PvoLoadString(3058) + " " + std::to_string(i + 1);
            // For the first attachment, stored as "plan.doc", the suffix is the loaded text
            // followed by " 1 (plan.doc)".
            if (auto it = d.fileNames.find(part->file.str()); it != d.fileNames.end() && !it->second.empty())
                suffix += " (" + it->second + ")";
            setFlPlnCmpntNm(&d.record, suffix.c_str());
        } else if (n > 1) {
            box(3059, 3052, pvo::ui::MB_ICONINFORMATION);
            setFlPlnCmpntNm(&d.record, "");  // the document's record keeps the name its form gave
        }
        int id = OxbyMolDeclare(&d.record);
        // A cancel is kept apart from other negative results because rollback tells the user only
        // in that case. Zero and above are taken as record ids.
        if (id == -2) {
            trace(2, "Declaration cancelled");
            result = -2;
            break;
        }
        if (id < 0) {
            trace(1, "Failed to declare QZ item, rc=%d", id);
            result = id;
            break;
        }
        trace(3, "Add record ID to list");
        // The item passes from one way of undoing to the other. Clearing stored afterwards keeps
        // rollback from deleting it directly as well as undeclaring its record.
        d.declared.push_back(d.stored);
        d.recordIds.push_back(id);
        d.stored.clear();
    }
    OxbyClearPartList(copy);
    if (result == 0 && n > 1) {
        // Linking needs the ids of all parts, so it waits for the whole loop. If it fails, every
        // record made above is undone.
        if (int rc = OxbyMolLink(&d.record, n, d.recordIds.data())) {
            trace(1, "Failed to link records, rc=%d", rc);
            result = rc;
        }
    }
    if (result != 0) d.rollback(result == -2);
    return result;
}

}  // namespace

namespace harnel {

std::string readOleSwitch() {
    const char* value = std::getenv("PVOOLE");
    // Unset and empty both mean "YES". Callers compare the text exactly, so "yes" in small letters
    // leaves OLE objects undetached.
    return value && *value ? value : "YES";
}

std::string detachedName(const std::string& storedName, std::uint64_t tick) {
    // Keeps only what follows the last separator, so that a stored name holding a path cannot lead
    // out of the detach folder.
    std::string name = storedName.substr(
        storedName.find_last_of("/\\:") == std::string::npos ? 0 : storedName.find_last_of("/\\:") + 1);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20) c = '_';
    // These names would stand for a directory or for nothing, so they are replaced before the tick
    // is added.
    if (name.empty() || name == "." || name == "..") name = "attachment";
    std::size_t dot = name.find('.');
    if (dot == std::string::npos) return name + std::to_string(tick);
    // The tick goes in before the first dot, which keeps the endings: "plan.v2.doc" with tick 2345
    // becomes "plan2345.v2.doc". Without a dot it goes at the end, as in "README2345".
    return name.substr(0, dot) + std::to_string(tick) + name.substr(dot);
}

std::string partType(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of("/\\:");
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    // Uses the last dot, unlike detachedName: "plan.v2.doc" gives "DOC". A name without a dot is
    // its own type, so "readme" gives "README".
    std::string type = dot == std::string::npos ? name : name.substr(dot + 1);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 can be.
    for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return type;
}

}  // namespace harnel

namespace {

int declareDocument(Declaration& d, ZDBHANDLE db, std::uint32_t noteId) {
    trace(3, "Begins");
    trace(3, "Opening note");
    if (ZSTATUS s = zphNoteOpen(db, noteId, 0, &d.note)) {
        trace(1, "Cannot open note for field extraction");
        // Keeps closeNote from closing a handle that the failed open may have touched.
        d.note = 0;
        return s & 0x3FFF;
    }
    trace(3, "searching fields");
    if (ZSTATUS s = zphNoteScanItems(d.note, field_action, &d.record)) {
        trace(1, "Unable to scan fields");
        return s & 0x3FFF;
    }
    if (int rc = addInternalAttrs(&d.record, db, noteId)) {
        trace(1, "Unable to process internal QZ attributes");
        return rc;
    }
    // The count comes from the "$FILE" items that field_action met in the scan above, so the two
    // steps cannot change places.
    if (d.record.fileItemCount == 0) {
        trace(2, "No attachment, no prompt for mode");
        d.record.mode = 0;
    } else if (int rc = detachParts(d)) {
        return rc;
    }
    // Detaching was the last step to use this handle; the capture below works from the database
    // and note id.
    d.closeNote();
    if (int rc = OxbyInfoPrompt(&d.record)) {
        trace(1, "Failed to get QZ server info, rc=%d", rc);
        return rc;
    }
    if (int rc = OxbyExtractMolAccessInfo(&d.record)) {
        trace(1, "Failed to get QVR server info, rc=%d", rc);
        return rc;
    }
    // Must come after detachParts: declareParts treats the last part as the document.
    if (int rc = OxbyCreatePym(&d.record, db, noteId)) {
        trace(1, "Failed to create PYM file, rc=%d", rc);
        return rc;
    }
    // Detached files were listed as they were made, so only the capture is added here. From now on
    // the destructor deletes it too.
    for (const PartNode* p = d.record.parts; p; p = p->next)
        if (p->type == "PYM") d.files.push_back(p->file.str());
    return declareParts(d);
}

}  // namespace

int OxbyDeclareNoteDocument(ZDBHANDLE db, std::uint32_t noteId) {
    Declaration d;
    d.db = db;
    int rc = -1;
    try {
        // Failures returned from here need no rollback: declareParts has undone its own work, and
        // the earlier steps store no item. After an exception rc still holds -1.
        rc = declareDocument(d, db, noteId);
    } catch (const std::exception& e) {
        // Nothing may leave a C entry point: what was made is undone as for any failure.
        trace(1, "Unexpected error: %s", e.what());
        d.rollback(false);
    } catch (...) {
        trace(1, "Unexpected error");
        d.rollback(false);
    }
    if (rc == 0) trace(3, "Ends");
    return rc;
}
