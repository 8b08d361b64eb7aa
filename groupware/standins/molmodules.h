#pragma once
// The records side's modules that the groupware declaration hands its items to:
// declaring one stored item as a record (with the records wizard) and linking
// the records of one document. They work with the record's own repository logon
// and the records session the product configuration names.

#include <cstdint>

#include "groupware/sabrel/qzinfo.h"
#include "platform/export.h"

extern "C" {
// Declares the item record->itemPid as one record, its fields filled from the item's
// attributes and the record's records attributes. The new record's id; -2 when the
// user cancelled the wizard; -1 for any other failure.
PVO_EXPORT int OxbyMolDeclare(QzInfostruct* record);
// Links the document's record (the last id) to the records of its parts (the others).
// 0, or -1.
PVO_EXPORT int OxbyMolLink(QzInfostruct* record, int count, std::int32_t* recordIds);
// Undoes one declaration: the record is unregistered and the item deleted together with
// what its declaration made (bookkeeping, made ACLs). 0, or -1 when something stays.
PVO_EXPORT int OxbyMolUndeclare(QzInfostruct* record, std::int32_t recordId);
}
