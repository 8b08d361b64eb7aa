// The components linked to a component, as one XML list.
#include <cstdio>

#include "platform/com/hresult.h"
#include "platform/ui/ui.h"
#include "records/qvrinterfaces.h"
#include "records/qvrlist.h"
#include "recordsui/fileplanlogic.h"
#include "recordsui/helpers.h"
#include "recordsui/quessel.h"

using pvo::com::ComError;
using namespace quessel;

// Works in two steps: it first settles which views to ask, then appends the rows from each view to
// one list. Rows are copied as they come, so a component linked in two views can appear twice.
std::int32_t Mol_RelatedFPCList(const char* pszHost, Qvrinterfaces* pSession, std::int32_t lFPCID, std::int32_t lViewID,
                                eViewType eView, eRelationType eRelation, std::string& bstrList) {
    std::string list = "<List>";
    std::int32_t result = 0;
    pvo::ui::UiCall call;  // for the error box
    try {
        if (pszHost == nullptr || pSession == nullptr || eRelation == eRelationNone) raise(E_INVALIDARG);
        std::vector<std::int32_t> views;
        // A given view id is used as it is, and eView then has no effect.
        if (lViewID != 0) {
            views.push_back(lViewID);
        } else {
            pvo::xml::Document doc = CreateXmlDocument(pszHost);
            doc.loadXML(orEmptyList([&] { return pSession->getFilePlanViewList(false); }));
            for (const pvo::xml::Node& row : listRows(doc)) {
                auto type = row.attribute("FlPlnViewTyp");
                auto id = row.attribute("FlPlnViewID");
                if (!type || !id) continue;
                const std::int32_t t = decimalOr0(*type);
                // eView 3 takes views of every type, while 1 or 2 takes only those whose type is
                // equal. With another value, such as 0, no view is chosen and the list stays
                // empty.
                if (eView == 3 || ((eView == 1 || eView == 2) && t == eView)) views.push_back(decimalOr0(*id));
            }
        }
        for (std::int32_t view : views) {
            std::string xml;
            if (eRelation == eRelationSource)
                xml = orEmptyList([&] { return pSession->getSourceList(view, lFPCID, 0, 0); });
            else if (eRelation == eRelationTarget)
                xml = orEmptyList([&] { return pSession->getTargetList(view, lFPCID, 0, 0); });
            else continue;
            pvo::xml::Document doc = CreateXmlDocument(pszHost);
            doc.loadXML(xml);
            for (const pvo::xml::Node& row : listRows(doc)) list += row.xml();
        }
    } catch (const ComError& e) {
        // The error box needs a working UI; without one the message goes to stderr.
        if (call.ok()) ReportComError(e);
        else std::fprintf(stderr, "Mol_RelatedFPCList: %s", comErrorText(e).c_str());
        result = e.number();
    }
    // Runs after an error too, so the caller gets the rows gathered before it inside a closed list
    // element.
    list += "</List>";
    bstrList = list;
    return result;
}
