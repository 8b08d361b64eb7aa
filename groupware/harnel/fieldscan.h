#pragma once
// The scan of a groupware document's fields into the shared record: the
// repository item type and logon values, the repository attributes
// ("PVOQZ_<name>") and the records attributes ("PVOVQ_<name>") its form
// carries, and the attributes that identify the document (server, database,
// key). In a field name "__" stands for a blank.

#include <cstdint>

#include "groupware/sabrel/qzinfo.h"
#include "platform/export.h"
#include "platform/zephrin/zephrin.h"

// The item-scan callback (zphNoteScanItems) with the record as context; 0 for every item.
PVO_EXPORT std::uint16_t field_action(std::uint16_t flags, const char* name, std::uint16_t nameLength,
                                      const void* value, std::uint32_t valueLength, void* record);
// Classifies one text item of the document.
PVO_EXPORT void checkField(QzInfostruct* record, const char* name, const char* value);
// "__" becomes one blank, left to right, in place.
PVO_EXPORT void decodeFieldName(char* name);
// Adds the key, server and database attributes the form did not give; 0, or -4 when
// the database's path cannot be read or parsed.
PVO_EXPORT int addInternalAttrs(QzInfostruct* record, ZDBHANDLE db, std::uint32_t noteId);
// The first "Pvo_ATTR_Pkey" repository attribute becomes keyBase + suffix.
PVO_EXPORT void setPkey(QzInfostruct* record, const char* suffix);
// The first "FlPlnCmpntNm" records attribute becomes componentNameBase + suffix.
PVO_EXPORT void setFlPlnCmpntNm(QzInfostruct* record, const char* suffix);
