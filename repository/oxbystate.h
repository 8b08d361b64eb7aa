#pragma once
// The declared state of a repository item: the flag attribute (Wendra, "yes"
// or "no") and the record-id list (WendraID), plain or inside one attribute
// group ("Grp.Wendra", "Grp.WendraID"). Everything here changes the data
// object in memory only; storing it is the caller's update.
//
// Results: 0 success, -1 failure, -3 not declarable or not declared.

#include <cstdint>

#include "platform/connector/rz.h"
#include "platform/export.h"

// The flag's and the list's attribute names ("Wendra", "WendraID", or in a group) of the
// object's item type or of the named one (a zero-terminated name); the objects and the
// datastore are borrowed, the names the caller's, filled in. -3 when the type has no flag
// attribute, -1 for any other failure (a null argument, a flag without its list, a connector
// error). IsDeclarable...: 0 when the type has both; IsDeclaredDDO: 0 when the object's flag
// reads "yes".
PVO_EXPORT int GetOxbyattrNamesByDDO(RzDDO* ddo, RzString& flagName, RzString& listName);
PVO_EXPORT int GetOxbyattrNamesByItemType(RzDatastoreJop* datastore, const char* itemType, RzString& flagName,
                                          RzString& listName);
PVO_EXPORT int IsDeclarableDDO(RzDDO* ddo);
PVO_EXPORT int IsDeclarableItemType(RzDatastoreJop* datastore, const char* itemType);
PVO_EXPORT int IsDeclaredDDO(RzDDO* ddo);

// The decoded record-id list, as a new[] array the caller delete[]s.
PVO_EXPORT int GetRecordID(RzDDO* ddo, int& count, std::int32_t*& ids);
// Appends the id and marks the item declared. An unreadable list is cleared (-1).
PVO_EXPORT int AddRecordID(RzDDO* ddo, std::int32_t recordId);
// Takes the first occurrence of the id out; the last id out marks the item not declared.
PVO_EXPORT int RemoveRecordID(RzDDO* ddo, std::int32_t recordId);
// Flag "no", list null.
PVO_EXPORT int MarkDDOnotDeclared(RzDDO* ddo);
// Persistent ids of the items of the item type ("***": every type) that belong to the record.
PVO_EXPORT int GetItemId4eId(RzDatastoreJop* datastore, std::int32_t recordId, RzString itemType, int& count,
                             RzString*& persistentIds);
