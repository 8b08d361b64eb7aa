#pragma once
// What the records dialogs share: the XML document factory, the error box
// for COM errors, the records-server call guard, readers of list columns,
// the texts by id, the application profile and context help.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/com/comerror.h"
#include "platform/xml/dom.h"

class Qvrinterfaces;
class QWidget;

namespace pvo::registry {
class Key;
}

namespace quessel {

// Texts of the library's own string table.
inline constexpr unsigned IDS_PROFILE_SECTION = 5020;  // "Quessel"
inline constexpr unsigned IDS_APP_TITLE = 57344;       // "PVO"
std::string libraryText(unsigned id);

// A text of the resource library; with a "%s", the argument put in its place as text.
std::string text(unsigned id);
std::string textWith(unsigned id, std::string_view arg);
// A page title: the text cut to 127 characters (at a character boundary).
std::string pageTitle(unsigned id);

// The records dialogs' application profile: key <text 1300>/<text 57344>.
pvo::registry::Key profile();

// The XML document factory. Documents are made locally; the machine name is
// kept for the callers' sake only.
pvo::xml::Document CreateXmlDocument(const char* machine);

// The text of a records-server call, or "<List/>" when it fails in any way.
std::string orEmptyList(const std::function<std::string()>& call);
// The text, or the empty text when the call fails.
std::string orEmptyText(const std::function<std::string()>& call);

// A column that must be there: its text, or the COM error E_POINTER.
std::string column(const pvo::xml::Node& row, std::string_view name);
// A value read without the tree, with the same failure when it is missing.
std::string column(const std::optional<std::string>& value);
std::int32_t intColumn(const pvo::xml::Node& row, std::string_view name);

// The system's message for an HRESULT, as the error box shows it.
std::string hresultMessage(HRESULT hr);
// The error box text of a COM error (its description as XML Code/Description
// lines, the description, or "[%08X]  message (source)\n").
std::string comErrorText(const pvo::com::ComError& error);
void ReportComError(const pvo::com::ComError& error);
void ReportHresult(HRESULT hr);

// Runs a step under the library's two handlers: a COM error, or an HRESULT
// raised as a number, is shown with the error box; false then.
bool underHandlers(const std::function<void()>& step);
[[noreturn]] void raise(HRESULT hr);

std::int32_t GetPrmViewID(const char* machine, Qvrinterfaces* session, std::int32_t defId);
int IsValidRelationship(const char* machine, Qvrinterfaces* session, std::int32_t viewId, std::int32_t srcDefId,
                        std::int32_t tgtDefId);

// Context help: the page of a topic under $PVOROOT/help/ and showing it.
std::string helpPath(int topic);
void ShowContextHelp(int topic);

// A message box with the application title and an OK button.
void message(QWidget* parent, const std::string& text);

// Developer lines of the dialogs ("KvTools: ..."), to the debug output.
void debugLine(std::string_view line);

// Today's date as the user's locale writes a short date (four-digit year).
std::string todayText();

}  // namespace quessel
