#pragma once
// Record questions that take several records-server calls: supersession,
// versions, supporting records, permissions and host names. Works on a
// logged-in session the caller owns. Returns 0 or -1 (an empty text for a
// host name) and traces its failures under module "Jovranehelper"; it throws
// nothing of its own (a DOM failure after a good load arrives as
// pvo::com::ComError, with the out-arguments reset).
//
// Arrays handed out are allocated with new[]; the caller releases them with delete[].

#include <cstdint>
#include <string>

#include "platform/export.h"

class Qvrinterfaces;

// One permission entry of a record.
struct PVO_EXPORT Pvoperm_t {
    std::string userGroupName;               // "UsrGrpNm"
    std::int32_t userGroupType = 0;          // "UsrGrpTyp": 1 user, 2 group
    std::int32_t accessControlPolicyId = 0;  // "AccCtrlPlcyID"
    bool actionBit3 = false;                 // bit value 8 of "FlPlnCmpntActnMsk"
    bool actionBit7 = false;                 // bit value 128
    bool actionBit2 = false;                 // bit value 4
};

class PVO_EXPORT Qvrhelper {
public:
    // session: borrowed, logged in, and outliving the helper; copies share it.
    explicit Qvrhelper(Qvrinterfaces* session);
    Qvrhelper(const Qvrhelper&) = default;
    Qvrhelper& operator=(const Qvrhelper&) = default;

    // The record that supersedes record, or -1 (also when none does).
    std::int32_t getSupersededBy(std::int32_t record);
    // Every version from the oldest to the newest, the record included.
    int getAllVersions(std::int32_t record, int& count, std::int32_t*& ids);
    int getSupportingRecords(std::int32_t record, int& count, std::int32_t*& ids);
    int getPermissionList(std::int32_t component, std::int32_t recordHost, int& count, Pvoperm_t*& list);
    std::string getHostNameById(std::int32_t hostId);
    // The same, for callers that must tell "no such host" (an empty name) from a failure to ask:
    // that throws QvrError, as the session does.
    std::string findHostNameById(std::int32_t hostId);

private:
    int getLinkedIdList(std::int32_t component, std::int32_t view, int& count, std::int32_t*& ids, bool target);
    int getTargetIdList(std::int32_t component, std::int32_t view, int& count, std::int32_t*& ids);
    int getSourceIdList(std::int32_t component, std::int32_t view, int& count, std::int32_t*& ids);
    int readViewId(const char* valueName, std::int32_t& view);

    Qvrinterfaces* session_;
};
