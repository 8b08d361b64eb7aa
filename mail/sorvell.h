#pragma once
// Filing of one e-mail and its attachments as records, for the mail add-in.
//
// File logs the user on to the repository (prompting when needed), reads the
// product configuration, logs on to the records server, asks for the filing
// mode when there are attachments, stores the mail and, by mode, each
// attachment as a repository item and has each declared as a record; the
// attachment records are linked to the mail's record. Any failure or cancel
// undoes everything created so far. Results: 0 filed, -2 cancelled by the
// user, otherwise the failing step's result (as a rule -1). Nothing is thrown.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/connector/rz.h"
#include "platform/export.h"

// Filing modes, as the filing-mode prompt returns them.
enum : long { kFileSingleRecord = 101, kFileSeparateRecords = 102, kFileBoth = 103 };

extern "C" {

// The arguments, all read and none kept past the call unless said here:
// - sending: true for a mail being sent (its received date is then left empty).
// - userName, userAddress, senderName, toRecipients, ccRecipients, subject: UTF-8 texts,
//   stored as given (the subject also names the records); null or "" for none.
// - sentDate, receivedDate: "YYYY-MM-DD HH:MM:SS" in local time, as sorvellhost passes them;
//   a date containing "4501" (the mail client's 1/1/4501 for none) is stored empty.
// - messagePath: the whole message file (RFC 822), stored in the single-record and both
//   modes; messageWithoutAttachmentsPath: the same without its attachments, stored in the
//   separate-records mode.
// - attachmentPaths: the attachment files' paths separated by ";" (so no path may hold one;
//   empty parts are skipped), read only when attachmentCount > 0. The record names take each
//   file's last path component.
// - server, user, password: each the address of a caller's pointer to a NUL-terminated text,
//   or null; unless all three are given and not empty, the logon dialog asks for them (and
//   again when the logon is refused). After a logon the three pointers are set to texts the library keeps (valid until
//   the next File call; the caller does not free them); when the filing fails (not on a
//   cancel) the texts they point to are emptied in place, so a caller's buffers must be
//   writable. The library never frees what the caller passed.
PVO_EXPORT int File(bool sending, char* userName, char* userAddress, char* senderName, char* sentDate,
                    char* toRecipients, char* ccRecipients, char* receivedDate, char* subject, char* messagePath,
                    char* messageWithoutAttachmentsPath, char* attachmentPaths, int attachmentCount, char** server,
                    char** user, char** password);

// Hands out a new 50-byte buffer (the caller owns it and frees it with delete[]) holding the installation
// root with its trailing "/"; -1 (buffer still handed out) when PVOROOT is unset.
PVO_EXPORT int GetOxbyPath(char** path);

}  // extern "C"

// The two attribute texts of a filing: "name=value|||" entries. A "|" in a
// value is written as "¦", so a header value can never add an entry.
PVO_EXPORT void SetUpQzAttributes(const char* title, const char* name, std::string& out);
PVO_EXPORT void SetUpMolAttributes(bool sending, const char* userName, const char* userAddress, const char* senderName,
                                   const char* sentDate, const char* toRecipients, const char* ccRecipients,
                                   const char* receivedDate, const char* title, const char* recordName,
                                   std::string& out);

// The declare callback: fills the profile's empty fields from the kept records
// attribute text. 0 processed (changed or not), -1 no profile in the text.
// Throws pvo::com::ComError (E_POINTER) for a field without its column name.
PVO_EXPORT int CopyMolAttributes(std::string& profileXml);

namespace sorvell {
// The records attribute text the callback reads; File replaces it on each call.
PVO_EXPORT std::string& keptMolAttributes();
// Splits an attribute text into (name, value) pairs as the readers do.
PVO_EXPORT std::vector<std::pair<std::string, std::string>> splitAttributes(const std::string& text);
// The text cut to at most `limit` bytes, never inside a UTF-8 character; a file name's suffix
// (".pdf", or ".pdf)" closing a name in brackets) stays at the end, since it says what the file is.
PVO_EXPORT std::string cutKeepingSuffix(const std::string& text, std::size_t limit);
// A value as a repository item keeps it: cut to the items' 99 bytes, its suffix kept.
PVO_EXPORT std::string itemValue(const std::string& value);
// Asks the filing under way to stop (safe from any thread): at its next step it undoes what it
// made, as for a failure, and returns -1; a later File call stops at once. The call it waits on
// ends at once unless the records server answers it within half a second or it is the filing's
// last call (whose answer is awaited). Asked again while the filing is undone, the undo waits on
// no call still unanswered and journals what stays as left. True when a filing
// has begun making things and will undo them before File returns, false when nothing needs
// undoing (the caller may end the program at once).
PVO_EXPORT bool stopFiling();
// True once the last File call has filed the mail and journalled it done: a stop after that
// leaves the mail filed.
PVO_EXPORT bool filed();
// Removes what undone filings of this installation left (the journal of filings lists it as
// left): first their repository items, with the datastore, then their records, each as the
// records server's administrator and only while its repository item is gone; what became of
// each is journalled. A registration whose answer never came is looked for with `recordsOf`
// (the records referencing an item; nothing when it cannot look), when one is given; its records
// are then left ones.
// Returns how many are still left (the records server did not answer, an item stays).
using RecordsOfItem = std::function<std::optional<std::vector<std::int32_t>>(const std::string& item)>;
PVO_EXPORT int removeLeftRecords(RzDatastoreJop* datastore, const RecordsOfItem& recordsOf = nullptr);
}  // namespace sorvell
