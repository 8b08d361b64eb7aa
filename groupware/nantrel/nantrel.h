#pragma once
// The records-server access values the product keeps in the repository's
// configuration item, copied into the shared record for the declaration.

#include "groupware/sabrel/qzinfo.h"
#include "platform/export.h"

// Logs on with the record's server, user and password, reads the configuration
// and copies LibSer, MolHost, MolDB, HostID, HostPW and Outlook into the record.
// 0, or -1 after an error box.
PVO_EXPORT int OxbyExtractMolAccessInfo(QzInfostruct* record);

namespace nantrel {
// The text id of the error box for a connector exception's joined texts, by the
// code after the first "FRN=": 3011 -> 2002, 3013 -> 2001, 6288 -> 3084, else 2004.
PVO_EXPORT unsigned messageFor(const std::string& texts);
}  // namespace nantrel
