/*
 * Runs the declaration wizard as one blocking call. Three pages are built on the stack and added
 * to a sheet, the caller's ids preset the options page, and the results are read from the pages
 * after Finish. COM errors raised on the way are shown and returned as their number.
 */
#include "recordsui/quessel.h"

#include <QWidget>

#include <cstdio>

#include "platform/ui/ui.h"
#include "platform/ui/unattended.h"
#include "records/qvrinterfaces.h"
#include "recordsui/helpers.h"
#include "recordsui/pages.h"
#include "trace/oxbytrace.h"

using pvo::com::ComError;
using namespace quessel;

namespace {

constexpr std::int32_t kAborted = pvo::com::hr(0x80004004u);  // E_ABORT: an unattended dialog had no answer

}  // namespace

std::int32_t Mol_ShowFPCProfile(const char* pszHost, Qvrinterfaces* pSession, HWND hParent, PfnFillValues pfnFillValues,
                                std::int32_t lProfileID, std::int32_t lDefaultsID, std::int32_t* plFPCDefID,
                                std::int32_t* plParentFPCID, std::string& bstrFields, std::string& bstrRelations) {
    // Set before anything can fail, so a cancelled or failed call still leaves well-formed XML in
    // both strings.
    bstrFields = "<Fields />";
    bstrRelations = "<List />";
    pvo::ui::UiCall call;
    if (!call.ok()) {
        std::fprintf(stderr, "Mol_ShowFPCProfile: %s\n", call.error().c_str());
        return E_FAIL;
    }
    std::int32_t result = 1;
    try {
        if (pszHost == nullptr || pSession == nullptr || plFPCDefID == nullptr || plParentFPCID == nullptr)
            raise(E_INVALIDARG);
        *plParentFPCID = 0;
        OxbyOutputTrace(3, "Quessel", "Mol_ShowFPCProfile", "*plFPCDefID = %d", *plFPCDefID);
        OxbyOutputTrace(3, "Quessel", "Mol_ShowFPCProfile", "lProfileID = %d", lProfileID);
        OxbyOutputTrace(3, "Quessel", "Mol_ShowFPCProfile", "lDefaultsID = %d", lDefaultsID);

        COptionsPage options(pszHost, pSession, 0);
        CProfilePage profile(pszHost, pSession, pvo::ui::WIZB_BACK | pvo::ui::WIZB_FINISH);
        CRelationshipPage relations(pszHost, pSession, 0);
        pvo::ui::WizardSheet sheet(static_cast<QWidget*>(hParent), QString());
        // The order matters: CRelationshipPage looks for the options page at index 0 and the
        // profile page at index 1.
        sheet.addPage(&options);
        sheet.addPage(&profile);
        sheet.addPage(&relations);
        // The profile and defaults ids count only together with a preset record type. With
        // *plFPCDefID = 0 and lProfileID = 12, the 12 is ignored.
        if (*plFPCDefID > 0) {
            options.m_lFPCDefID = *plFPCDefID;
            if (lDefaultsID > 0) options.m_lDefaultsID = lDefaultsID;
            if (lProfileID > 0) options.m_lProfileID = lProfileID;
        }
        profile.setFillValues(pfnFillValues);
        const int end = sheet.run();
        if (end == pvo::ui::ID_WIZFINISH) {
            *plFPCDefID = profile.GetFPCDefID();
            *plParentFPCID = profile.classificationId();
            bstrFields = profile.GetProfileXML();
            bstrRelations = relations.GetRelationshipXml();
            result = 0;
        }
    } catch (const ComError& e) {
        ReportComError(e);
        result = e.number();
    }
    // Checked last, so a missing unattended answer overrides the result of the wizard.
    if (call.unattendedFailed()) return kAborted;
    return result;
}
