/*
 * Answers record questions by combining calls on a borrowed session and parsing the XML they
 * return. A link question first reads a view ID from the engine configuration, then
 * getLinkedIdList fetches the links in that view and reduces the rows to an array of IDs.
 * Supersession, versions and supporting records build on this with different views and directions,
 * while permissions and host names are parsed from answers of their own. The session pointer is
 * the only state.
 */
#include "records/qvrhelper.h"

#include <deque>
#include <memory>
#include <set>

#include "platform/com/comerror.h"
#include "records/pvoxml.h"
#include "records/qvrinterfaces.h"
#include "records/qvrlist.h"
#include "trace/oxbytrace.h"

namespace {

const char* const kModule = "Jovranehelper";

#define HELPER_TRACE(function, ...) OxbyOutputTrace(1, kModule, "Qvrhelper::" function, __VA_ARGS__)

// Out-arguments start (and, on every failure, end) as count 0 and no array.
template <class T>
void resetOut(int& count, T*& items) {
    count = 0;
    items = nullptr;
}

}  // namespace

Qvrhelper::Qvrhelper(Qvrinterfaces* session) : session_(session) {}

// Turns every exception of the session into -1, including the fault for a value that is not
// configured. Callers must rule out a null session_ first, since catch (...) does not cover a null
// dereference.
int Qvrhelper::readViewId(const char* valueName, std::int32_t& view) {
    try {
        return readDecimal(session_->getEngineConfigValue(valueName, 0), view) ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

// No rows, or none that match, is a success: 0 with count 0 and null ids. A failed request or
// unusable XML gives -1.
int Qvrhelper::getLinkedIdList(std::int32_t component, std::int32_t view, int& count, std::int32_t*& ids, bool target) {
    resetOut(count, ids);
    std::string answer;
    try {
        // The session takes the view before the component, the reverse of this method's order;
        // both are plain integers, so a swap would compile unnoticed.
        answer =
            target ? session_->getTargetList(view, component, 0, 0) : session_->getSourceList(view, component, 0, 0);
    } catch (...) {
        HELPER_TRACE("getLinkedIdList", "Failed to get link xml for record ID: %d", component);
        return -1;
    }
    pvo::xml::Document doc;
    if (!loadXMLstring(doc, answer)) {
        HELPER_TRACE("getLinkedIdList", "Failed to load xml string");
        return -1;
    }
    if (!doc.hasChildNodes()) {
        HELPER_TRACE("getLinkedIdList", "Empty XML string");
        return -1;
    }
    try {
        std::vector<pvo::xml::Node> rows = listRows(doc);
        if (rows.empty()) return 0;
        // Sized for every row because the number of matches is not known yet: with five rows of
        // which two match, five slots are allocated and count becomes 2. The unique_ptr frees them
        // if reading a later row throws.
        auto found = std::make_unique<std::int32_t[]>(rows.size());
        int matched = 0;
        for (const pvo::xml::Node& row : rows) {
            std::int32_t rowView = 0;
            std::int32_t id = 0;
            // Rows of another view, or with an ID that does not read as a number, are skipped
            // without failing the whole list.
            if (!readDecimal(row.getAttribute("FlPlnViewID"), rowView) || rowView != view) continue;
            if (!readDecimal(row.getAttribute("FlPlnCmpntID"), id)) continue;
            found[static_cast<std::size_t>(matched++)] = id;
        }
        // With no match the array stays with found and is freed, so the caller has nothing to
        // release.
        if (matched > 0) {
            ids = found.release();
            count = matched;
        }
        return 0;
    } catch (const pvo::com::ComError&) {
        resetOut(count, ids);
        throw;
    }
}

int Qvrhelper::getTargetIdList(std::int32_t component, std::int32_t view, int& count, std::int32_t*& ids) {
    return getLinkedIdList(component, view, count, ids, true);
}

int Qvrhelper::getSourceIdList(std::int32_t component, std::int32_t view, int& count, std::int32_t*& ids) {
    return getLinkedIdList(component, view, count, ids, false);
}

std::int32_t Qvrhelper::getSupersededBy(std::int32_t record) {
    if (session_ == nullptr) return -1;
    std::int32_t view = 0;
    if (readViewId("QzSprsdViewID", view) != 0) {
        HELPER_TRACE("getSupersededBy", "Failed to get supersede view ID");
        return -1;
    }
    int count = 0;
    std::int32_t* ids = nullptr;
    if (getSourceIdList(record, view, count, ids) == -1) {
        HELPER_TRACE("getSupersededBy", "Failed to get supersede record");
        return -1;
    }
    std::unique_ptr<std::int32_t[]> owned(ids);
    // ids is null when count is 0, so this test must come before owned[0]. With several sources,
    // such as 57 and 60, the first row's 57 is returned.
    if (count == 0) return -1;
    if (count > 1) HELPER_TRACE("getSupersededBy", "Record %d has been superseded by more than one record", record);
    return owned[0];
}

int Qvrhelper::getAllVersions(std::int32_t record, int& count, std::int32_t*& ids) {
    resetOut(count, ids);
    if (session_ == nullptr) return -1;
    std::int32_t view = 0;
    if (readViewId("QzVersionViewID", view) != 0) {
        HELPER_TRACE("getAllVersions", "Failed to get versions view ID");
        return -1;
    }
    // Targets are older versions and sources newer ones, so pushing to the front on one walk and
    // to the back on the other gives the order without sorting. For record 20 with target 10 and
    // source 30 the deque grows from 20 to 10, 20 and then 10, 20, 30.
    std::deque<std::int32_t> versions{record};
    // Shared by both walks, so the newer walk also stops at a version the older one has placed,
    // and no ID appears twice.
    std::set<std::int32_t> seen{record};
    // One walk per direction, first link of each step only; a link back to a
    // version already met ends the walk instead of going round for ever.
    auto walk = [&](bool older) {
        std::int32_t current = record;
        for (;;) {
            int n = 0;
            std::int32_t* step = nullptr;
            int rc = older ? getTargetIdList(current, view, n, step) : getSourceIdList(current, view, n, step);
            std::unique_ptr<std::int32_t[]> owned(step);
            // A failed step ends the walk just as a missing link does; the versions gathered so
            // far are kept.
            if (rc != 0 || n == 0) return;
            if (n > 1) {
                if (older) HELPER_TRACE("getAllVersions", "Record %d has more than one older version", record);
                else HELPER_TRACE("getAllVersions", "Record %d has more than one newer version", record);
            }
            current = owned[0];
            if (!seen.insert(current).second) {
                HELPER_TRACE("getAllVersions", "Version links of record %d form a cycle at record %d", record, current);
                return;
            }
            if (older) versions.push_front(current);
            else versions.push_back(current);
        }
    };
    try {
        walk(true);
        walk(false);
    } catch (const pvo::com::ComError&) {
        resetOut(count, ids);
        throw;
    }
    // Allocated only after both walks, so an exception from them leaves no array behind. The deque
    // holds at least record itself, so count is 1 or more.
    ids = new std::int32_t[versions.size()];
    count = static_cast<int>(versions.size());
    std::copy(versions.begin(), versions.end(), ids);
    return 0;
}

int Qvrhelper::getSupportingRecords(std::int32_t record, int& count, std::int32_t*& ids) {
    resetOut(count, ids);
    if (session_ == nullptr) return -1;
    std::int32_t view = 0;
    if (readViewId("QzCrsRefViewID", view) != 0) {
        HELPER_TRACE("getSupportingRecords", "Failed to get supporting view ID");
        return -1;
    }
    return getTargetIdList(record, view, count, ids);
}

int Qvrhelper::getPermissionList(std::int32_t component, std::int32_t recordHost, int& count, Pvoperm_t*& list) {
    resetOut(count, list);
    if (session_ == nullptr) return -1;
    std::int32_t definition = 0;
    try {
        // The permission request takes the component's definition ID as its third argument, so
        // that field is fetched first.
        definition = decimalOr0(session_->getFilePlanComponentField(component, "FlPlnCmpntDefID", false));
    } catch (...) {
        HELPER_TRACE("getPermissionList", "Failed to get type ID");
        return -1;
    }
    std::string answer;
    try {
        answer = session_->getPermissionList(component, recordHost, definition);
    } catch (...) {
        HELPER_TRACE("getPermissionList", "Failed to get permission list xml");
        return -1;
    }
    pvo::xml::Document doc;
    if (!loadXMLstring(doc, answer) || !doc.hasChildNodes()) {
        HELPER_TRACE("getPermissionList", "Failed to load xml string");
        return -1;
    }
    try {
        std::vector<pvo::xml::Node> rows = listRows(doc);
        if (rows.empty()) return 0;
        auto entries = std::make_unique<Pvoperm_t[]>(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            Pvoperm_t& e = entries[i];
            e.userGroupName = rows[i].getAttribute("UsrGrpNm");
            e.userGroupType = decimalOr0(rows[i].getAttribute("UsrGrpTyp"));
            e.accessControlPolicyId = decimalOr0(rows[i].getAttribute("AccCtrlPlcyID"));
            std::int32_t mask = decimalOr0(rows[i].getAttribute("FlPlnCmpntActnMsk"));
            // Bit n has the value 2 to the power n: a mask of 136 is 128 + 8, which sets
            // actionBit7 and actionBit3 and leaves actionBit2 false.
            e.actionBit3 = (mask & 8) != 0;
            e.actionBit7 = (mask & 128) != 0;
            e.actionBit2 = (mask & 4) != 0;
        }
        list = entries.release();
        count = static_cast<int>(rows.size());
        return 0;
    } catch (const pvo::com::ComError&) {
        resetOut(count, list);
        throw;
    }
}

namespace {

// The host name (RecHsNm) of a getHostByID answer; empty, traced, when it has none.
std::string hostNameOf(const std::string& answer) {
    pvo::xml::Document doc;
    if (!loadXMLstring(doc, answer)) {
        HELPER_TRACE("getHostNameById", "Failed to load xml string");
        return {};
    }
    if (!doc.hasChildNodes()) {
        HELPER_TRACE("getHostNameById", "Empty XML string");
        return {};
    }
    // A row names its column in an XML attribute and carries the value as its text; rows without
    // that attribute are passed over.
    for (const pvo::xml::Node& row : listRows(doc)) {
        std::optional<std::string> column = row.attribute("FlPlnCmpntAttrDefColNm");
        if (column && *column == "RecHsNm") return row.text();
    }
    return {};
}

}  // namespace

std::string Qvrhelper::getHostNameById(std::int32_t hostId) {
    if (hostId < 0) {
        HELPER_TRACE("getHostNameById", "Negative HostId");
        return {};
    }
    if (session_ == nullptr) return {};
    std::string answer;
    try {
        answer = session_->getHostByID(hostId);
    } catch (...) {
        HELPER_TRACE("getHostNameById", "Failed to get host information");
        return {};
    }
    return hostNameOf(answer);
}

std::string Qvrhelper::findHostNameById(std::int32_t hostId) {
    // The engine's refusal of an id it does not know; any other failure says nothing of the id.
    constexpr int kUnknownId = 1101;
    if (hostId < 0 || session_ == nullptr) return {};
    std::string answer;
    try {
        answer = session_->getHostByID(hostId);
    } catch (const QvrFault& e) {
        // Just this code yields an empty name. Other faults are rethrown, and a QvrError that is
        // not a QvrFault passes this handler by.
        if (e.code() == kUnknownId) return {};
        throw;
    }
    return hostNameOf(answer);
}
