#pragma once
// Declaration of repository items as one record: the user's right is checked,
// the wizard shown, the record registered, the items marked declared and
// given ACLs derived from the records server, and the chosen relationships
// added. Any failure after the registration undoes it whole.
//
// Results: 0 declared; -1 failure (a message box has been shown for every
// failure after the argument checks); -2 the user cancelled the wizard. The
// record id is written only when the declaration is complete, links included.

#include <cstdint>
#include <string>

#include "platform/connector/rz.h"
#include "platform/export.h"
#include "repository/oxbycfg.h"
#include "repository/pvosession.h"

class Qvrinterfaces;

// Completes the profile XML with values only the caller knows; its change stays when it returns 0.
using OxbyProfileCallback = int (*)(std::string& profileXml);

// datastore: connected; session: logged in; items: `count` data objects of a contiguous array
// (all borrowed); componentDefinition: the record type's id on the records server; callback:
// may be null; recordId: the caller's, set as above.
PVO_EXPORT int Oxbydeclare(RzDatastoreJop* datastore, Pvosession& session, int count, RzDDO* items,
                           int componentDefinition, OxbyProfileCallback callback, std::int32_t& recordId);

// The wizard's fill-values callback while Oxbydeclare runs: the items' attributes into the
// profile fields, then the caller's callback, then the repository reference fields. 0 done, 1 failed.
PVO_EXPORT std::int32_t CopyDDOAttributes(const char* host, Qvrinterfaces* session, std::string& profileXml);
// Writes XtRecID and RecHsID into the profile. 0 both written; -1 otherwise (text unchanged).
PVO_EXPORT int FillXtRecFields(std::string* profileXml, const OxbycfgInfo_t* config, int count, RzDDO* copies);
// Adds the chosen links to the new record and marks the supersede view's targets superseded.
// 0 done; -1 failed (message boxes shown).
PVO_EXPORT int ProcessLinkRelationships(Qvrinterfaces* session, std::int32_t recordId, const std::string& list,
                                        std::int32_t supersedeViewId);
