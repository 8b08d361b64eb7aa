#pragma once
// The declaration of one document of an open groupware database as records: its
// fields read, its attachments (and OLE objects) detached as the filing mode asks,
// the document captured as XML, each file stored as a repository item and declared
// as a record, and the records linked. A cancel or failure anywhere undoes what the
// call made: items, records and their bookkeeping, and every file it wrote.

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"

extern "C" {
// 0 declared; -2 cancelled by the user; a C-interface code (status & 0x3FFF) when the
// note cannot be opened or scanned; an object-layer status when detaching fails; the
// failing module's code otherwise.
PVO_EXPORT int OxbyDeclareNoteDocument(ZDBHANDLE db, std::uint32_t noteId);
}

namespace harnel {
// The OLE switch: the environment's PVOOLE, "YES" when unset or empty.
PVO_EXPORT std::string readOleSwitch();
// The file name a stored attachment name is detached under: its last path component,
// the tick count put before its first dot; "attachment" for a name left empty.
PVO_EXPORT std::string detachedName(const std::string& storedName, std::uint64_t tick);
// The part type of a stored name: the upper-cased text after the last dot of its last
// component, or that whole component upper-cased when it has none.
PVO_EXPORT std::string partType(const std::string& fileName);
}  // namespace harnel
