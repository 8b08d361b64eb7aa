#pragma once
// The records dialogs (libquessel.so): the declaration wizard and the file
// plan browser that its pages open. Window handles are the host's QWidget*
// (or null); texts and XML are UTF-8 strings.

#include <cstdint>
#include <string>

#include "platform/export.h"

class Qvrinterfaces;

using HWND = void*;  // a QWidget* of the host, or null

// The caller's fill-values callback: may rewrite the structure XML of the
// chosen record type; a negative result (or an exception) drops its changes.
using PfnFillValues = std::int32_t (*)(const char* pszHost, Qvrinterfaces* pSession, std::string& bstrXml);

enum eRelationType : std::int32_t { eRelationNone = 0, eRelationSource = 1, eRelationTarget = 2 };
enum eActionType : std::int32_t { eActionNone = 0 };  // otherwise one bit of the action mask

extern "C" {

// The declaration wizard. 0: finished, all outputs set; 1: cancelled, the
// outputs hold "<Fields />" and "<List />"; E_INVALIDARG (0x80070057) for a
// missing argument; another HRESULT for an error that was shown. In
// unattended mode a dialog without its answer gives E_ABORT (0x80004004).
PVO_EXPORT std::int32_t Mol_ShowFPCProfile(const char* pszHost, Qvrinterfaces* pSession, HWND hParent,
                                           PfnFillValues pfnFillValues, std::int32_t lProfileID,
                                           std::int32_t lDefaultsID, std::int32_t* plFPCDefID,
                                           std::int32_t* plParentFPCID, std::string& bstrFields,
                                           std::string& bstrRelations);

// The file plan browser: 0 with the chosen id in *plSelFPCID, 1 when the
// user did not choose, or a negative HRESULT.
PVO_EXPORT std::int32_t Mol_ShowFilePlan(const char* pszHost, Qvrinterfaces* pSession, HWND hParent,
                                         const char* pszCaption, eRelationType eRelation, eActionType eAction,
                                         std::int32_t lViewID, std::int32_t lFPCDefID, bool bRememberLast,
                                         std::int32_t* plSelFPCID, bool bFilterViews);
}

enum eViewType : std::int32_t { eViewNone = 0 };  // 1, 2: views of that type; 3: all views

extern "C" {

// The components linked to lFPCID in view lViewID (0: the views of eView) as
// "<List>" + each row + "</List>": its sources (eRelation 1) or its targets
// (2). 0, E_INVALIDARG, or the HRESULT of an error that was shown; the list
// is always set.
PVO_EXPORT std::int32_t Mol_RelatedFPCList(const char* pszHost, Qvrinterfaces* pSession, std::int32_t lFPCID,
                                           std::int32_t lViewID, eViewType eView, eRelationType eRelation,
                                           std::string& bstrList);

// Opens the records web client (base address) in the desktop browser on a
// result list of nCount components, logged in with the given account. 0 once
// the browser has it; E_INVALIDARG; E_FAIL when no browser could be started
// (the browser command is PVO_BROWSER, else xdg-open).
PVO_EXPORT std::int32_t Pvo_ShowHtml(const char* pszBase, int nCount, const std::int32_t* plIDs, const char* pszUser,
                                     const char* pszGroups, const char* pszPassword, const char* pszDatabase,
                                     const char* pszHost, const char* pszLang);
}
