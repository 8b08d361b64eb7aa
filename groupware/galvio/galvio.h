#pragma once
// A groupware document stored in the repository without a record: captured as XML
// with its attachments inside, and stored as one item carrying the document's
// attributes and the key the caller gives.

#include "platform/export.h"

extern "C" {
// 0 stored; 1 when the C interface or the database cannot be set up or closed; a
// C-interface code (status & 0x3FFF) when the note cannot be opened or scanned; -1 for a
// note id that cannot be read; the failing module's code otherwise (-4 internal
// attributes, -2/-1 logon, -3/-5 capture, -1 item).
PVO_EXPORT int OxbyExportNoteDocumentLib(const char* server, const char* path, const char* noteId, const char* key);
}

namespace galvio {
// The key: the text after the last "\" or "/" of the argument.
PVO_EXPORT const char* keyOf(const char* argument);
}  // namespace galvio
