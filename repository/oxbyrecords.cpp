/*
 * Works on records that the records server already holds, through two kinds of session: the
 * caller's own for audit entries, links and right checks, and a short-lived administrator session
 * for removals. A map shared by the whole process remembers which repository user's declaration
 * registered which record; noteRegistration fills it, and forceUnregisterRecord removes nothing
 * that is not in it. OxbyforceUnregister does not use the map but checks the user's rights on the
 * server first. The administrator sessions opened for a removal are logged out again whether it
 * worked or not.
 */
#include "repository/oxbyrecords.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "records/qvrerror.h"
#include "records/qvrhelper.h"
#include "records/qvrinterfaces.h"
#include "records/qvrrights.h"
#include "recordsui/quessel.h"
#include "repository/jopsession.h"
#include "repository/kintrelint.h"
#include "repository/oxbycfg.h"
#include "platform/xml/dom.h"
#include "platform/yarrow/yarrow.h"
#include "trace/oxbytrace.h"

using namespace kintrel;

// Writes the entries one by one and stops at the first failure. Entries written before it stay on
// the server, so a caller that repeats the whole call after -1 writes those a second time.
int Oxbyaudit(Pvosession& session, int count, std::int32_t* recordIds, int action) {
    const char* fn = "Oxbyaudit";
    OxbyOutputTrace(3, kModule, fn, "Begins");
    if (count < 1 || recordIds == nullptr) return -1;
    if (session.pQvr == nullptr) {
        OxbyOutputTrace(1, kModule, fn, "NULL Pvosession");
        return -1;
    }
    if (action != 3) {
        OxbyOutputTrace(1, kModule, fn, "Invalid audit action");
        return -1;
    }
    // The text is the same for all records, so it is fetched once before the loop.
    const std::string entry = text(1300);
    for (int i = 0; i < count; ++i) {
        try {
            session.pQvr->addAuditEntry(recordIds[i], 64, entry);
        } catch (...) {
            OxbyOutputTrace(1, kModule, fn, "Failed to create audit entry for record %d",
                            static_cast<int>(recordIds[i]));
            return -1;
        }
    }
    OxbyOutputTrace(3, kModule, fn, "Ends");
    return 0;
}

namespace kintrel {

namespace {

// Records this process registered, with the repository user whose declaration registered them:
// the rollback's removal takes only these, so it cannot be turned on a record of someone else.
struct Registrations {
    // Guards registrant. Every function that reads or changes the map takes it first.
    std::mutex lock;
    std::map<std::int32_t, std::string> registrant;
};

// A static local is built on the first call, and the language makes that safe against two threads
// arriving together.
Registrations& registrations() {
    static Registrations r;
    return r;
}

// Gives "" for a null datastore and when the connector fails. The callers treat "" as no user at
// all, so it never matches a registrant.
std::string userOf(RzDatastoreJop* datastore) {
    try {
        return datastore ? datastore->userName().str() : std::string();
    } catch (RzException&) {
        return {};
    }
}

// The records server's administrator session of the datastore's configuration, or null (traced).
std::unique_ptr<Qvrinterfaces> configuredAdmin(RzDatastoreJop* datastore, const char* fn) {
    OxbycfgInfo_t config;
    if (GetOxbycfgInfo(datastore, config) != 0) {
        OxbyOutputTrace(1, kModule, fn, "Failed at GetOxbycfgInfo");
        return nullptr;
    }
    return adminSession(config, fn);
}

// Removes the component as the records server's administrator; the session is closed on every path.
int adminDelete(RzDatastoreJop* datastore, std::int32_t recordId, const char* fn) {
    // Without an administrator session nothing has been opened, so this return needs no logout.
    std::unique_ptr<Qvrinterfaces> admin = configuredAdmin(datastore, fn);
    if (!admin) return -1;
    int rc = 0;
    try {
        admin->deleteFilePlanComponent(recordId, 3);
    } catch (...) {
        rc = -1;  // the interface has traced the server's text
    }
    // Reached after success and failure alike, because the catch above only sets rc.
    logoutQuietly(admin.get(), fn);
    return rc;
}

}  // namespace

void noteRegistration(RzDatastoreJop* datastore, std::int32_t recordId) {
    // The name is asked for before the lock is taken, so the connector call does not hold up other
    // threads; the other users of the map do the same.
    std::string user = userOf(datastore);
    // Without a user the entry could never be matched again, so nothing is stored.
    if (user.empty() || recordId <= 0) return;
    Registrations& r = registrations();
    std::lock_guard<std::mutex> hold(r.lock);
    // An id noted twice keeps only the latest user.
    r.registrant[recordId] = user;
}

namespace {
// Atomic because it is counted outside the registrations lock.
std::atomic<long> g_unansweredRegistrations{0};
}  // namespace

void noteUnansweredRegistration() { ++g_unansweredRegistrations; }
long unansweredRegistrations() { return g_unansweredRegistrations.load(); }

// Returns a copy in ascending id order, the order of the map. It is empty when the user's name
// cannot be read.
std::vector<std::int32_t> registeredRecords(RzDatastoreJop* datastore) {
    const std::string user = userOf(datastore);
    std::vector<std::int32_t> ids;
    Registrations& r = registrations();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const auto& [id, registrant] : r.registrant)
        if (!user.empty() && registrant == user) ids.push_back(id);
    return ids;
}

// Checks the registrant under the lock, deletes on the server without it, then takes the lock
// again to drop the entry. The slow server call therefore does not block other threads.
int forceUnregisterRecord(RzDatastoreJop* datastore, std::int32_t recordId) {
    const char* fn = "OxbyforceUnregister";
    std::string user = userOf(datastore);
    Registrations& r = registrations();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        auto found = r.registrant.find(recordId);
        if (user.empty() || found == r.registrant.end() || found->second != user) {
            OxbyOutputTrace(1, kModule, fn, "Record %d was not registered by this user's declaration in this process",
                            static_cast<int>(recordId));
            return -1;
        }
    }
    // A failed delete leaves the entry in the map, so registeredRecords still lists the record and
    // the removal can be tried again.
    if (adminDelete(datastore, recordId, fn) != 0) return -1;
    std::lock_guard<std::mutex> hold(r.lock);
    r.registrant.erase(recordId);
    return 0;
}

// Decides by the record's own reference to its item, not by the registrations map, so it also
// works for records registered by another process. The default result is -1, and only a proven
// outcome changes it.
int removeLeftRecord(RzDatastoreJop* datastore, std::int32_t recordId) {
    const char* fn = "OxbyremoveLeftRecord";
    if (datastore == nullptr || recordId <= 0) return 1;
    std::unique_ptr<Qvrinterfaces> admin = configuredAdmin(datastore, fn);
    if (!admin) return -1;
    int rc = -1;
    try {
        // Only a record whose item is gone is one that an undone filing left: a record whose
        // item the repository still holds is a filed one, whatever a journal line says of it.
        std::string reference = admin->getFilePlanComponentField(recordId, "XtRecID", false);
        // The item's id follows the separator, which is 7 characters long: in "A::@%@::B" it is
        // found at 1 and substr(8) leaves "B". A reference without the separator is taken whole.
        const std::size_t sep = reference.find("::@%@::");
        if (sep != std::string::npos) reference = reference.substr(sep + 7);
        // A record that refers to no item counts as one whose item is gone.
        bool itemGone = reference.empty();
        if (!itemGone) {
            try {
                std::unique_ptr<RzDDO> item(datastore->createDDO(RzString(reference)));
                item->retrieve();
            } catch (const RzException& e) {
                // Only these two errors prove that the item does not exist. Any other, such as a
                // lost connection, leaves itemGone false, so the record is kept and the result is
                // 1.
                itemGone = e.errorId() == rzerr::kObjectNotFound || e.errorId() == rzerr::kBadPid;
                if (!itemGone) OutputDebugRzException(&e, kModule, fn);
            }
        }
        if (!itemGone) {
            OxbyOutputTrace(1, kModule, fn, "Record %d is not removed: its item %s is still there",
                            static_cast<int>(recordId), reference.c_str());
            rc = 1;
        } else {
            admin->deleteFilePlanComponent(recordId, 3);
            OxbyOutputTrace(2, kModule, fn, "Removed record %d, left by an undone filing", static_cast<int>(recordId));
            rc = 0;
        }
    } catch (const QvrFault& e) {
        // The code can come from reading the field or from the delete; either way there is nothing
        // left to remove. Other codes keep rc at -1.
        if (e.code() == 1101) rc = 0;  // no such component: it is gone already
    } catch (...) {
        // the interface has traced the server's text
    }
    logoutQuietly(admin.get(), fn);
    return rc;
}

// Ids 5 and 9 with view 3 give two Item lines, both with FlPlnViewID="3". A count of 0 gives a
// list with no items.
std::string crossReferenceList(const std::int32_t* ids, int count, std::int32_t viewId) {
    std::string list = "<List>\n";
    for (int i = 0; i < count; ++i)
        list +=
            "<Item FlPlnCmpntID=\"" + std::to_string(ids[i]) + "\" FlPlnViewID=\"" + std::to_string(viewId) + "\"/>\n";
    return list + "</List>";
}

}  // namespace kintrel

namespace {

// The definition type of records, as the records server lists its component definitions.
constexpr std::int32_t kRecordDefinitionType = 2;

// Why the caller may not remove the component, or empty when it may: it must be a record (its
// definition is of the record type, never a series, folder or other container) and the caller's
// own mask on it, as the engine computes it in the caller's session, must hold the modify right.
std::string refusalOf(Qvrinterfaces& own, std::int32_t recordId) {
    // The checks go from general to particular: the session's right to declare, then the kind of
    // component, then the mask on this very component. The first that fails gives the reason.
    if ((own.getUserActionMask() & qvrrights::kDeclare) == 0) return "the caller has no declare right";
    std::int32_t definition = atol32(own.getFilePlanComponentField(recordId, "FlPlnCmpntDefID", false));
    // The definition must come back as exactly one child with the attribute present. An answer of
    // another shape is refused like a container, so an unclear reply does not lead to a delete.
    auto types = pvo::xml::childAttributes(own.getComponentDefinitionById(definition), "FlPlnCmpntDefTyp");
    if (!types || types->size() != 1 || !(*types)[0] || atol32(*(*types)[0]) != kRecordDefinitionType)
        return "it is not a record but a container (series, folder or other)";
    // The reply can hold several masks; one with the modify bit is enough, and none at all leaves
    // mayModify false.
    auto masks = pvo::xml::childAttributes(own.getEffectiveUserPermissionsList(recordId), "FlPlnCmpntActnMsk");
    bool mayModify = false;
    if (masks)
        for (const auto& mask : *masks)
            if (mask && (atol32(*mask) & qvrrights::kModify) != 0) mayModify = true;
    if (!mayModify) return "the caller has no modify right on it";
    return {};
}

// Logs the datastore's user on to the records server just for the check, so the rights are those
// of the user and not of the administrator who deletes afterwards. A failed logon counts as a
// refusal.
bool callerMayUnregister(RzDatastoreJop* datastore, std::int32_t recordId, const char* fn) {
    Pvosession own;
    if (Oxbylogon(datastore, own) != 0) return false;
    std::string refusal;
    try {
        refusal = refusalOf(*own.pQvr, recordId);
    } catch (...) {
        // An exception becomes a reason like the others, so the logoff below still runs and the
        // delete is not reached.
        refusal = "the caller cannot read it";
    }
    Oxbylogoff(own);
    if (!refusal.empty())
        OxbyOutputTrace(1, kModule, fn, "Record %d is not removed: %s", static_cast<int>(recordId), refusal.c_str());
    return refusal.empty();
}

}  // namespace

// The check and the delete run in two separate sessions, first the user's and then the
// administrator's. The delete must stay behind the check, since adminDelete itself asks for no
// rights of the user.
int OxbyforceUnregister(RzDatastoreJop* datastore, std::int32_t recordId) {
    const char* fn = "OxbyforceUnregister";
    if (datastore == nullptr) return -1;
    // The request is traced with the user's name before anything else happens; when the name
    // cannot be read, nothing is removed.
    try {
        std::string user = datastore->userName().str();
        OxbyOutputTrace(2, kModule, fn, "forced unregister of record %d asked by %s", static_cast<int>(recordId),
                        user.c_str());
    } catch (RzException& e) {
        OutputDebugRzException(&e, kModule, fn);
        return -1;
    }
    if (!callerMayUnregister(datastore, recordId, fn)) return -1;
    return adminDelete(datastore, recordId, fn);
}

int OxbyxReference(Pvosession& session, std::int32_t mainRecordId, int count, std::int32_t* ids) {
    const char* fn = "OxbyxReference";
    OxbyOutputTrace(3, kModule, fn, "Begins");
    if (count < 1 || ids == nullptr) {
        OxbyOutputTrace(1, kModule, fn, "Invalid input");
        return -1;
    }
    if (session.pQvr == nullptr) {
        OxbyOutputTrace(1, kModule, fn, "NULL Pvosession");
        return -1;
    }
    // The view is read from the engine's configuration on every call. A value of 0 or below is not
    // a usable view id and stops the call before any link is sent.
    std::int32_t view = 0;
    try {
        view = atol32(session.pQvr->getEngineConfigValue("QzCrsRefViewID", 0));
    } catch (...) {
        OxbyOutputTrace(1, kModule, fn, "Unable to get QzCrsRefViewID");
        return -1;
    }
    if (view <= 0) {
        OxbyOutputTrace(1, kModule, fn, "Invalid QzCrsRefViewID");
        return -1;
    }
    OxbyOutputTrace(2, kModule, fn, "Cross-Reference View ID is %d", static_cast<int>(view));
    try {
        // All links go to the server in a single request.
        session.pQvr->addTarget(mainRecordId, crossReferenceList(ids, count, view));
    } catch (...) {
        OxbyOutputTrace(1, kModule, fn, "Failed to invoke Qvr call");
        return -1;
    }
    OxbyOutputTrace(3, kModule, fn, "Ends");
    return 0;
}

// Collects the text for all records first and shows one box at the end. If the versions or
// supporting records of any record cannot be read, the text gathered so far is dropped, an error
// box is shown and the result is -1.
int OxbyshowLinksInfo(Pvosession& session, int count, std::int32_t* recordIds) {
    const char* fn = "OxbyshowLinksInfo";
    OxbyOutputTrace(3, kModule, fn, "Begins");
    if (count < 1 || recordIds == nullptr) {
        OxbyOutputTrace(1, kModule, fn, "Invalid input");
        return -1;
    }
    if (session.pQvr == nullptr) {
        OxbyOutputTrace(1, kModule, fn, "NULL Pvosession");
        return -1;
    }
    Qvrhelper helper(session.pQvr);
    std::string message;
    for (int n = 0; n < count; ++n) {
        const std::int32_t r = recordIds[n];
        const std::string rs = std::to_string(r);
        std::string block;
        std::string header = formatText(3914, {rs}) + ".";

        int versions = 0;
        std::int32_t* versionIds = nullptr;
        if (helper.getAllVersions(r, versions, versionIds) == -1) {
            OxbyOutputTrace(1, kModule, fn, "getAllVersions() failed for record %d", static_cast<int>(r));
            showBox(3913, 0);
            return -1;
        }
        // Takes over the array from the helper, so it is freed on each way out of the loop body,
        // including the error return further down.
        std::unique_ptr<std::int32_t[]> ownedVersions(versionIds);
        std::string versionPart;
        // A single version is no link worth showing; the list starts at two.
        if (versions > 1) {
            versionPart = formatText(3916, {rs, std::to_string(versions)}) + ":";
            for (int i = 0; i < versions; ++i) {
                versionPart += "\n   [" + text(3920) + " " + std::to_string(i + 1) + "] " + text(3921) + " " +
                               std::to_string(versionIds[i]);
                // The star marks the record the block is about among its versions.
                if (versionIds[i] == r) versionPart += " *";
            }
        }

        std::string successorPart;
        std::int32_t successor = helper.getSupersededBy(r);
        // -1 means that no successor was reported.
        if (successor != -1) successorPart = formatText(3918, {rs, std::to_string(successor)}) + ".";

        int supporting = 0;
        std::int32_t* supportingIds = nullptr;
        if (helper.getSupportingRecords(r, supporting, supportingIds) == -1) {
            OxbyOutputTrace(1, kModule, fn, "getSupportingRecords() failed for record %d", static_cast<int>(r));
            showBox(3913, 0);
            return -1;
        }
        std::unique_ptr<std::int32_t[]> ownedSupporting(supportingIds);
        std::string supportingPart;
        if (supporting > 0) {
            // The ids follow with commas between them and a full stop after the last: 7 and 8 give
            // " 7, 8.".
            supportingPart = formatText(3919, {rs, std::to_string(supporting)}) + ":";
            for (int i = 0; i < supporting; ++i)
                supportingPart += " " + std::to_string(supportingIds[i]) + (i + 1 < supporting ? "," : ".");
        }

        // The header goes in front of the first part that has text, because block is empty only
        // then. A record with no part leaves block empty and does not appear in the message at
        // all.
        for (const std::string* part : {&versionPart, &successorPart, &supportingPart})
            if (!part->empty()) block += (block.empty() ? header : std::string()) + "\n" + *part;
        if (!block.empty()) message += (message.empty() ? "" : "\n\n") + block;
    }
    // When no record has links, no box appears and the call still succeeds.
    if (!message.empty()) {
        OxbyOutputTrace(3, kModule, fn, "Showing message");
        showMessage(message, 0x40);
    }
    OxbyOutputTrace(3, kModule, fn, "Ends");
    return 0;
}

// The array must not be null even for a count of 0. The configuration and the user's identity are
// needed before the client can be started, so a failure there gives -1 for an empty list too.
int OxbyshowRecords(RzDatastoreJop* datastore, int count, std::int32_t* recordIds) {
    const char* fn = "OxbyshowRecords";
    if (count < 0 || recordIds == nullptr) return -1;
    OxbycfgInfo_t config;
    UserIdentity id;
    if (configAndIdentity(datastore, config, id, fn) != 0) return -1;
    const std::int32_t rc =
        Pvo_ShowHtml(config.MolURL.c_str(), count, recordIds, id.user.c_str(), id.groups.c_str(), config.HostPW.c_str(),
                     config.MolDB.c_str(), config.LibSer.c_str(), PvoGetLang().c_str());
    // With no records the launcher refuses the empty list; that is not the caller's failure.
    if (count > 0 && rc != 0) {
        OxbyOutputTrace(1, kModule, fn, "Failed to show the records in the web client");
        return -1;
    }
    return 0;
}
