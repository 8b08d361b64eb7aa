#pragma once
// Operations on records that already exist in the records server: audit
// entries, forced removal, cross-references, the links summary, and showing
// records in the records web client. Results: 0 success, -1 failure.

#include <cstdint>
#include <vector>

#include "platform/connector/rz.h"
#include "platform/export.h"
#include "repository/pvosession.h"

// Writes one audit entry per record; the action must be 3.
PVO_EXPORT int Oxbyaudit(Pvosession& session, int count, std::int32_t* recordIds, int action);
// Removes a record as the records server's administrator, after checking that the datastore's
// user may: in the user's own records session the user has the declare right, the component is a
// record (never a series, folder or other container) and the user's mask on it holds the modify
// right. A refusal is traced with its reason and deletes nothing.
PVO_EXPORT int OxbyforceUnregister(RzDatastoreJop* datastore, std::int32_t recordId);
// Links every id to the main record in the cross-reference view.
PVO_EXPORT int OxbyxReference(Pvosession& session, std::int32_t mainRecordId, int count, std::int32_t* ids);
// Shows the versions, successor and supporting records of the records in a message box.
PVO_EXPORT int OxbyshowLinksInfo(Pvosession& session, int count, std::int32_t* recordIds);
// Opens the records in the records web client, logged in under the datastore user's integration
// name and groups. A count of 0 is passed on (the client then shows nothing) and gives 0; a
// browser that could not be started gives -1.
PVO_EXPORT int OxbyshowRecords(RzDatastoreJop* datastore, int count, std::int32_t* recordIds);

namespace kintrel {
// Notes a record that a declaration of the datastore's user registered in this process.
PVO_EXPORT void noteRegistration(RzDatastoreJop* datastore, std::int32_t recordId);
// The records that declarations of the datastore's user registered in this process and that no
// removal has taken back yet (a declaration's own undo that failed leaves its record here).
PVO_EXPORT std::vector<std::int32_t> registeredRecords(RzDatastoreJop* datastore);
// Registrations this process sent that the records server never answered: each may have made a
// record whose id nobody knows.
PVO_EXPORT void noteUnansweredRegistration();
PVO_EXPORT long unansweredRegistrations();
// The rollback's removal: as the records server's administrator, of a record that a declaration
// of the same datastore user registered in this process (noteRegistration), and of no other
// (refused and traced, -1). The administrator session is closed on every path.
PVO_EXPORT int forceUnregisterRecord(RzDatastoreJop* datastore, std::int32_t recordId);
// Removes, as the records server's administrator, a record that an undone filing could not
// remove: only one whose repository item (its XtRecID reference) is gone. 0 the record is gone
// (now or before), 1 it is kept (its item is there; traced), -1 the records server or the
// configuration cannot be reached (try again later).
PVO_EXPORT int removeLeftRecord(RzDatastoreJop* datastore, std::int32_t recordId);
// The request of OxbyxReference: "<List>\n" + one Item line per id + "</List>".
PVO_EXPORT std::string crossReferenceList(const std::int32_t* ids, int count, std::int32_t viewId);
}  // namespace kintrel
