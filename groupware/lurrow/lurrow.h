#pragma once
// The declaration of a groupware document from its button: the document's server,
// database path and note id (hexadecimal without prefix) in, the declaration run and
// its outcome shown. Also the command-line and number readers the chain's programs share.

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"

extern "C" {
// 1 when the C interface or the database cannot be set up or closed (the status text on
// stderr); -1 for a note id that cannot be read; else the declaration's result.
PVO_EXPORT int OxbyDeclareNoteDocumentButton(const char* server, const char* path, const char* noteId);
}

// The text between the first two double quotes, and the text after them; 0, or 1 for a
// null text, a text under 3 characters or a missing quote (both outputs empty).
PVO_EXPORT int ExtractQuotedField(const char* text, std::string& field, std::string& rest);
// Three quoted fields: server, path, note id; 0, or 1 for a line under 11 characters or
// fewer than three fields.
PVO_EXPORT int ExtractCommandLine(const char* line, std::string& server, std::string& path, std::string& noteId);
// "0x"/"0X" then hexadecimal digits, or decimal digits only (empty gives 0); false otherwise
// or beyond 32 bits.
PVO_EXPORT bool getIntOrHexValue(const char* text, std::uint32_t* value);
// The groupware's text for the status on stderr, as "PROGRAM: TEXT" on a line of its own.
PVO_EXPORT void printStatusText(ZSTATUS status);

namespace lurrow {
// Starts the C interface and opens server::path ("" or "LOCAL" the local machine); 0, or 1
// after the status text (the interface terminated again).
PVO_EXPORT int openDatabase(const char* server, const char* path, ZDBHANDLE* db);
// Closes the database and terminates the C interface; 0, or 1 after the status text.
PVO_EXPORT int closeDatabase(ZDBHANDLE db);
}  // namespace lurrow
