// The file plan browser's entry point. The browser itself (tree, checks of
// the choice, properties) is not part of this library yet: until it is, the
// call says so and chooses nothing, and the callers go on without a choice.
#include "recordsui/quessel.h"

#include "platform/com/hresult.h"
#include "recordsui/helpers.h"

std::int32_t Mol_ShowFilePlan(const char* pszHost, Qvrinterfaces* pSession, HWND /*hParent*/,
                              const char* /*pszCaption*/, eRelationType /*eRelation*/, eActionType /*eAction*/,
                              std::int32_t /*lViewID*/, std::int32_t /*lFPCDefID*/, bool /*bRememberLast*/,
                              std::int32_t* plSelFPCID, bool /*bFilterViews*/) {
    if (plSelFPCID != nullptr) *plSelFPCID = 0;
    if (pszHost == nullptr || pSession == nullptr) return E_INVALIDARG;
    quessel::debugLine("KvTools: Mol_ShowFilePlan(), the file plan browser is not available.\n");
    return E_NOTIMPL;
}
