#pragma once
/* The Office-macro library: the exports a macro calls to file its document in
 * the content repository as a declared record.
 *
 * Every export returns 0 on success and -1 on failure. Texts are UTF-8.
 *
 * Buffers: an export that returns a text writes it into the macro's buffer,
 * passed as a pointer to the buffer pointer. Such a buffer must hold at least
 * OMBREY_BUFFER_SIZE bytes. The library never writes beyond that size
 * (terminating zero included): a result that would not fit is not written at
 * all, the buffer keeps its previous text and the export returns -1. The lists
 * (GetServerList, GetRecordEnabledItemTypes) append to the text already in the
 * buffer, which must be zero-terminated within OMBREY_BUFFER_SIZE bytes. */

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OMBREY_BUFFER_SIZE 1024

/* Opens (appends to) the log file and sets the level: 1 failures, 2 also entry
 * and exit lines, 3 and above everything. */
PVO_EXPORT int StartLogging(const char* logFile, int level);

/* Appends "name;" for every repository data source to *buffer. */
PVO_EXPORT int GetServerList(char** buffer);

/* Creates an empty item of itemType as user and writes its persistent id into *pid. */
PVO_EXPORT int CreateEmptyItem(const char* server, const char* user, const char* password, char** pid,
                               const char* itemType);

/* Fills the item pid from clientFile as the declared record recordId and
 * replaces its ACLs from the record's permissions. Works as the repository
 * administrator whose credentials StoreQzAdminCredentials left in
 * credentialDir; user and password log in to the records server, and that
 * user must be able to see both the item and the record. */
PVO_EXPORT int UpdateQzItem(const char* server, const char* user, const char* password, const char* componentName,
                            const char* componentTitle, const char* application, const char* clientFile,
                            const char* pid, int recordId, const char* recordsAddress, int recordHostId,
                            const char* recordsDataSource, const char* credentialDir);

/* Appends "name;" for every item type that has both attributes Wendra and WendraID. */
PVO_EXPORT int GetRecordEnabledItemTypes(const char* server, const char* user, const char* password, char** buffer);

/* Deletes the item pid as user. */
PVO_EXPORT int DeleteItem(const char* server, const char* user, const char* password, const char* pid,
                          const char* itemType);

/* Stores the repository administrator's credentials for server, encrypted, in
 * directory/<server>.pw (see the README for the format). */
PVO_EXPORT int StoreQzAdminCredentials(const char* server, const char* user, const char* password,
                                       const char* directory);

#ifdef __cplusplus
}
#endif
