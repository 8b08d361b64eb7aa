#pragma once
// The permission list of one file plan component, for outside callers.

#include <cstdint>

#include "platform/connector/rz.h"
#include "platform/export.h"
#include "repository/pvosession.h"

struct PVO_EXPORT Oxbyperm_t {
    RzString UsrGrpNm;
    int UsrGrpTyp = 0;
    int AccCtrlPlcyID = 0;
    bool hasMaskBit3 = false;  // action mask value 8
    bool hasMaskBit7 = false;  // value 128
    bool hasMaskBit2 = false;  // value 4
};

// count: in, must be at least 1; out, the number of entries. entries: a new[] array the
// caller delete[]s, handed out only when there is at least one entry.
PVO_EXPORT int OxbygetPermList(RzDatastoreJop* datastore, Pvosession& session, std::int32_t componentId, int& count,
                               Oxbyperm_t*& entries);
