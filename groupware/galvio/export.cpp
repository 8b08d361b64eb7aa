/*
 * Stores one note as a single repository item without declaring a record. The caller's key is put
 * into a QzInfostruct first, then the field scan and the internal attributes fill the rest, and
 * that record passes through logon, XML capture and item creation. Each step runs only while the
 * result code is still 0, and the closing of the note, the removal of part files and the cleanup
 * follow either way once the note is open.
 */
#include "groupware/galvio/galvio.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "groupware/fendric/fendric.h"
#include "groupware/harnel/fieldscan.h"
#include "groupware/lurrow/lurrow.h"
#include "groupware/opalix/opalix.h"
#include "groupware/sabrel/qzinfo.h"
#include "groupware/tundrel/tundrel.h"
#include "platform/win32/debugout.h"

namespace {

void debug(const std::string& line) { pvo::win32::OutputDebugString("compC: " + line + "\n"); }

// The field scan, but the key the caller gave is kept whatever the form says.
std::uint16_t exportFieldAction(std::uint16_t flags, const char* name, std::uint16_t nameLength, const void* value,
                                std::uint32_t valueLength, void* record) {
    // The item name comes with a length, so the array's closing zero is left out of the
    // comparison. Passing this field on would let checkField append a second key attribute and
    // overwrite keyBase.
    static const char kKeyField[] = "PVOQZ_Pvo_ATTR_Pkey";
    if (name && nameLength == sizeof kKeyField - 1 && std::memcmp(name, kKeyField, nameLength) == 0) return 0;
    return field_action(flags, name, nameLength, value, valueLength, record);
}

// One export; the database stays open for the caller to close.
int exportNote(ZDBHANDLE db, std::uint32_t noteId, const char* key) {
    QzInfostruct record;
    OxbyInitiallizeQzInfostruct(&record);
    sabrel::appendAttribute(record.attributes, record.attributeCount, "Pvo_ATTR_Pkey", key);
    record.keyBase = key;
    // Makes addInternalAttrs skip its own "NOTEID ..." key, so the attribute added above stays the
    // only one.
    record.keyFromForm = 1;
    ZNOTEHANDLE note = 0;
    if (ZSTATUS s = zphNoteOpen(db, noteId, 0, &note)) {
        debug("cannot open the note (" + std::to_string(s & 0x3FFF) + ")");
        OxbyCleanupQzInfostruct(&record);
        return s & 0x3FFF;
    }
    int rc = 0;
    if (ZSTATUS s = zphNoteScanItems(note, exportFieldAction, &record)) {
        debug("cannot scan the fields (" + std::to_string(s & 0x3FFF) + ")");
        rc = s & 0x3FFF;
    } else if ((rc = addInternalAttrs(&record, db, noteId)) != 0) {
        debug("cannot add the internal attributes (" + std::to_string(rc) + ")");
    }
    zphNoteClose(note);
    record.mode = 0;  // the attachments stay inside the XML
    if (rc == 0 && (rc = OxbyInfoPrompt(&record)) != 0) debug("no repository logon (" + std::to_string(rc) + ")");
    if (rc == 0 && (rc = OxbyCreatePym(&record, db, noteId)) != 0)
        debug("cannot capture the document (" + std::to_string(rc) + ")");
    if (rc == 0) {
        if ((rc = OxbyCreateQzItem(&record)) != 0) debug("cannot store the item (" + std::to_string(rc) + ")");
        else debug("stored item " + record.itemPid.str());
    }
    // The paths are read from the parts list, so this must come before the record is cleaned up.
    // It also runs after a failed store.
    for (const PartNode* p = record.parts; p; p = p->next) ::unlink(p->file.str().c_str());
    OxbyCleanupQzInfostruct(&record);
    return rc;
}

}  // namespace

namespace galvio {

const char* keyOf(const char* argument) {
    if (!argument) return "";
    const char* last = std::strrchr(argument, '\\');
    const char* slash = std::strrchr(argument, '/');
    // The later of the two separators wins: "a\b/c" gives "c". A trailing separator gives an empty
    // key. The result points into the argument and lives no longer than it does.
    if (!last || (slash && slash > last)) last = slash;
    return last ? last + 1 : argument;
}

}  // namespace galvio

int OxbyExportNoteDocumentLib(const char* server, const char* path, const char* noteId, const char* key) {
    ZDBHANDLE db = 0;
    if (lurrow::openDatabase(server, path, &db) != 0) return 1;
    std::uint32_t id = 0;
    int rc = -1;
    // The prefix makes the id read as hexadecimal: "1A2" becomes "0x1A2", which is 418. A null id
    // leaves a bare "0x".
    if (getIntOrHexValue(("0x" + std::string(noteId ? noteId : "")).c_str(), &id))
        rc = exportNote(db, id, galvio::keyOf(key));
    else debug("the note id cannot be read");
    // A failed close replaces whatever result the export gave.
    if (lurrow::closeDatabase(db) != 0) return 1;
    return rc;
}
