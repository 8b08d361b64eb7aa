/*
 * Reads the permission list of one file plan component from the records server and turns its XML
 * into an array of entries. The call needs a logged-in session, takes the host id from the
 * datastore's configuration and first asks the server for the component's definition id, because
 * the permission request takes both. Each failure is traced at the step where it happens and gives
 * -1 with count and entries untouched.
 */
#include "repository/oxbyperm.h"

#include <memory>

#include "records/pvoxml.h"
#include "records/qvrinterfaces.h"
#include "records/qvrrights.h"
#include "repository/kintrelint.h"
#include "repository/oxbycfg.h"
#include "trace/oxbytrace.h"

using namespace kintrel;

int OxbygetPermList(RzDatastoreJop* datastore, Pvosession& session, std::int32_t componentId, int& count,
                    Oxbyperm_t*& entries) {
    const char* fn = "OxbygetPermList";
    if (count < 1) {
        OxbyOutputTrace(1, kModule, fn, "Invalid input");
        return -1;
    }
    if (session.pQvr == nullptr) {
        OxbyOutputTrace(1, kModule, fn, "NULL Pvosession");
        return -1;
    }
    OxbycfgInfo_t config;
    if (GetOxbycfgInfo(datastore, config) != 0) {
        OxbyOutputTrace(1, kModule, fn, "Failed to get Oxbyconfig");
        return -1;
    }
    std::int32_t definition = 0;
    try {
        // The field arrives as text and is converted here; the permission request below cannot be
        // made without it.
        definition = atol32(session.pQvr->getFilePlanComponentField(componentId, "FlPlnCmpntDefID", false));
    } catch (...) {
        OxbyOutputTrace(1, kModule, fn, "Failed to get type ID");
        return -1;
    }
    std::string xml;
    try {
        xml = session.pQvr->getPermissionList(componentId, config.HostID, definition);
    } catch (...) {
        OxbyOutputTrace(1, kModule, fn, "Failed to get permission list xml");
        return -1;
    }
    pvo::xml::Document doc;
    if (!loadXMLstring(doc, xml) || !doc.hasChildNodes()) {
        OxbyOutputTrace(1, kModule, fn, "Failed to load xml string");
        return -1;
    }
    try {
        pvo::xml::NodeList rows = doc.firstChild().childNodes();
        int n = static_cast<int>(rows.length());
        // A component without permission rows is a success: count becomes 0 and entries keeps the
        // caller's value.
        if (n == 0) {
            count = 0;
            return 0;
        }
        // A missing column reads as "" (0), so every row gives an entry and nothing escapes.
        auto list = std::make_unique<Oxbyperm_t[]>(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            pvo::xml::Node row = rows.item(static_cast<std::size_t>(i));
            Oxbyperm_t& e = list[static_cast<std::size_t>(i)];
            e.UsrGrpNm = RzString(row.getAttribute("UsrGrpNm"));
            e.UsrGrpTyp = atol32(row.getAttribute("UsrGrpTyp"));
            e.AccCtrlPlcyID = atol32(row.getAttribute("AccCtrlPlcyID"));
            // One mask feeds three independent flags: 132, which is 128 + 4, sets hasMaskBit7 and
            // hasMaskBit2 and leaves hasMaskBit3 false.
            std::int32_t mask = atol32(row.getAttribute("FlPlnCmpntActnMsk"));
            e.hasMaskBit3 = (mask & qvrrights::kReadItem) != 0;
            e.hasMaskBit7 = (mask & qvrrights::kReadParts) != 0;
            e.hasMaskBit2 = (mask & qvrrights::kView) != 0;
        }
        // Both results are written only after the last row is read, so an exception in the loop
        // frees the array and hands out nothing.
        count = n;
        entries = list.release();
        return 0;
    } catch (...) {
        OxbyOutputTrace(1, kModule, fn, "Failed to load xml string");
        return -1;
    }
}
