#pragma once
// The XML capture of a groupware document: the document exported as a Pym
// file whose second and third lines name the server and database it came
// from, appended to the shared record's parts; and the reading back of those
// two lines.
//
// Files are made in the caller's private working folder under the
// installation root ($PVOROOT/Tamsel/<uid>/, mode 0700), each under a new
// name of its own.
//
// Results: 0 success; -3 the toolkit failed; -4 the database's path cannot be
// read or parsed; -5 an unknown filing mode, a file that cannot be written,
// or any other failure.

#include <cstdint>
#include <string>

#include "groupware/sabrel/qzinfo.h"
#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/api/pymoptions.h"

// Exports the document noteId of db as a Pym file in the caller's working folder, adds
// the two comment lines and appends the file to the record's parts (type "PYM", part 3).
// 0; -3 the toolkit failed; -4 the database's path cannot be read or parsed; -5 an
// unknown filing mode, a file that cannot be written, or any other failure. No file of
// a failed capture stays behind.
PVO_EXPORT int OxbyCreatePym(QzInfostruct* record, ZDBHANDLE db, std::uint32_t noteId);
// Writes exportedFile with the two comment lines after its first line into
// exportedFile + "m" (finalFile); 0, -4, or -5 when a file cannot be read or written.
PVO_EXPORT int updatePym(const std::string& exportedFile, ZDBHANDLE db, std::string& finalFile);
// "<folder><noteid>_<seconds>_<tag>.Py", the tag random, so that no two captures share a name.
PVO_EXPORT std::string makePymFileName(const std::string& folder, std::uint32_t noteId);
// Server (empty for "LOCAL") and database from the comment lines; 0, or -1 when
// the file cannot be read or a line is missing.
PVO_EXPORT int getDBServerInfo(const std::string& xmlFile, std::string& database, std::string& server);

namespace fendric {
// The export options for a filing mode: 0 and 2 keep rich text and its attachments as
// stored, 1 interprets it (the attachments are parts of their own); false for other modes.
PVO_EXPORT bool exportOptionsFor(int mode, PymExportOptions& options);
// Server part of the database's network path, "LOCAL" when it has none, and its
// file part: 0; -1 when the path cannot be read, -2 when it cannot be parsed.
PVO_EXPORT int databaseLocation(ZDBHANDLE db, std::string& server, std::string& file);
// The caller's private working folder with a trailing "/", made when missing;
// false when it cannot be made or is not the caller's alone.
PVO_EXPORT bool workingFolder(std::string& folder);
}  // namespace fendric
