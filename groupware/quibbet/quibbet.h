#pragma once
// The document button's launcher: the declaration runs in a program of its own
// ($PVOROOT/bin/wemmer), started with the document's server, database path and note
// id and waited for.

#include "platform/export.h"

extern "C" {
// The program's result (the declaration's), or -1 when it cannot be started or an
// argument is missing or longer than 253 characters.
PVO_EXPORT int OxbyDeclareNoteDocumentButton(const char* server, const char* path, const char* noteId);
}
