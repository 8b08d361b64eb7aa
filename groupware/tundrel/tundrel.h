#pragma once
// The repository item that the shared record describes: of its item type,
// with its repository attributes and one part per node of its part list; and
// the deletion of that item again.
//
// Results: 0 success, -1 when the connector failed (an item stored before
// the failure stays).

#include "groupware/sabrel/qzinfo.h"
#include "platform/connector/rz.h"
#include "platform/export.h"

// Stores the item; on 0 itemPid holds its persistent id and pymMimeTypeId the
// id of "application/pym". The declared-state attributes of the item type are
// never taken from the record.
PVO_EXPORT int OxbyCreateQzItem(QzInfostruct* record);
// Deletes the item whose persistent id is itemPid.
PVO_EXPORT int OxbyDeleteQzItem(QzInfostruct* record);
// The MIME type whose suffix list holds the suffix as a whole entry (any case);
// else the last type listing "txt"; else "".
PVO_EXPORT RzString deriveMimeType(const RzString& suffix, RzDatastoreJop* datastore);
