#pragma once
// Repository logon and logoff, server and group lists, item creation and
// deletion, check-in of a set of items, and the installation root.
// Results: 0 success, -1 failure; nothing is thrown to the caller.

#include <string>

#include "platform/connector/rz.h"
#include "platform/export.h"

// Connects the caller's datastore (borrowed) to the data source `server` as user/password
// (zero-terminated, read during the call only, never traced); on failure errorText receives a
// text for the user (logon refused, unknown data source, other). Joplogoff disconnects it.
PVO_EXPORT int Joplogon(RzDatastoreJop* datastore, const char* server, const char* user, const char* password,
                        RzString& errorText);
PVO_EXPORT int Joplogoff(RzDatastoreJop* datastore);

// Number of servers, with a new[] array of names (the caller delete[]s it); 0 when none or on failure.
PVO_EXPORT int GetJopservers(RzString*& names);
// Number of groups of the user, with a new[] array of names; 0 for a null argument, none, or failure.
PVO_EXPORT int GetJopgroup4user(RzDatastoreJop* datastore, const char* user, RzString*& groups);

// The user's text for a connector failure whose store disk is full (errorId kDiskFull), naming the
// data source's store file; the trace gets the connector's own account. Empty for other failures.
PVO_EXPORT std::string RepositoryDiskFullText(const RzException& e, const std::string& dataSource, const char* module,
                                              const char* function);

// Dumps a connector exception into the trace log at level 1.
PVO_EXPORT void OutputDebugRzException(const RzException* e, const char* module, const char* function);
// Dumps a data object onto standard output.
PVO_EXPORT void PrintDDO(RzDDO* ddo);

// Creates and stores an item of the item type with the attributes of the text
// ("name=value|||name=value|||") and one part holding the file. The item is
// handed out at once, so after a failure it may hold the unstored object.
PVO_EXPORT int OxbyCreateQzItem(RzDatastoreJop* datastore, const char* itemType, const char* filePath,
                                const char* attributes, RzDDO*& item);
PVO_EXPORT int OxbyDeleteQzItem(RzDatastoreJop* datastore, RzString persistentId);
// Checks in `count` data objects of a contiguous array, in order; -1 at the first failure.
PVO_EXPORT int JopcheckInAll(RzDatastoreJop* datastore, int count, RzDDO* items);

// The installation root with one trailing "/"; -1 (and "./", the current folder) when PVOROOT is
// unset or shorter than two characters.
PVO_EXPORT int GetOxbypath(RzString& path);

namespace kintrel {
// The MIME type whose suffix list holds the file's suffix as a whole entry; "text/plain" otherwise.
PVO_EXPORT RzString findMimeType(RzDatastoreJop* datastore, const RzString& fileName);
}  // namespace kintrel
