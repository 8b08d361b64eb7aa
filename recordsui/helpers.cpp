/*
 * Holds what the UI code shares: texts, access to XML columns, error display, lookups of
 * definitions and relationships, help and debug output. Failures take one of two routes.
 * orEmptyList and orEmptyText swallow whatever a call throws and return an empty value, while
 * underHandlers ends the step and shows the error through ReportComError. The column functions
 * throw ComError for an absent attribute, so they count on a handler further up.
 */
#include "recordsui/helpers.h"

#include <QDate>
#include <QLocale>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "platform/win32/debugout.h"
#include "platform/yarrow/yarrow.h"
#include "records/qvrinterfaces.h"
#include "records/qvrlist.h"
#include "trace/oxbytrace.h"

namespace quessel {

using pvo::com::ComError;

std::string libraryText(unsigned id) {
    switch (id) {
        case IDS_PROFILE_SECTION: return "Quessel";
        case IDS_APP_TITLE: return "PVO";
        default: return {};
    }
}

std::string text(unsigned id) { return PvoLoadString(id); }

// The text is filled by replacement, not used as a format, so arg may hold percent signs. Only the
// first "%s" is filled; without one, arg does not appear.
std::string textWith(unsigned id, std::string_view arg) {
    std::string t = PvoLoadString(id);
    size_t at = t.find("%s");
    if (at != std::string::npos) t.replace(at, 2, arg);
    return t;
}

std::string pageTitle(unsigned id) {
    std::string t = PvoLoadString(id);
    if (t.size() <= 127) return t;
    // The limit is 127 bytes, but a UTF-8 character must not be split. While the first byte to be
    // dropped is a continuation byte, the cut moves back: with a two-byte character at 126 and 127
    // it lands on 126 and the character goes whole.
    size_t cut = 127;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
    return t.substr(0, cut);
}

pvo::registry::Key profile() { return pvo::registry::Key(PvoLoadString(1300) + "/" + libraryText(IDS_APP_TITLE)); }

pvo::xml::Document CreateXmlDocument(const char* /*machine*/) { return pvo::xml::Document(); }

std::string orEmptyList(const std::function<std::string()>& call) {
    try {
        return call();
    } catch (...) {
        return "<List/>";
    }
}

// The caller cannot tell a failed call from an empty answer.
std::string orEmptyText(const std::function<std::string()>& call) {
    try {
        return call();
    } catch (...) {
        return {};
    }
}

std::string column(const pvo::xml::Node& row, std::string_view name) { return column(row.attribute(name)); }

// Only an absent attribute is an error; one that is present but empty comes back as an empty
// string.
std::string column(const std::optional<std::string>& value) {
    if (!value) throw ComError(E_POINTER);
    return *value;
}

std::int32_t intColumn(const pvo::xml::Node& row, std::string_view name) { return decimalOr0(column(row, name)); }

std::string hresultMessage(HRESULT code) {
    using namespace pvo::com;
    struct Known {
        HRESULT code;
        const char* text;
    };
    static const Known known[] = {
        {E_INVALIDARG, "The parameter is incorrect."},
        {E_POINTER, "Invalid pointer"},
        {E_FAIL, "Unspecified error"},
        {E_NOTIMPL, "Not implemented"},
        {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        {E_ACCESSDENIED, "Access is denied."},
        {E_NOINTERFACE, "No such interface supported"},
        {E_UNEXPECTED, "Catastrophic failure"},
        {hr(0x80004004u), "Operation aborted"},
    };
    for (const Known& k : known)
        if (k.code == code) return k.text;
    char buf[64];
    const auto u = static_cast<std::uint32_t>(code);
    // The code is compared unsigned, as a failure HRESULT is negative when signed. 0x80040205
    // gives "IDispatch error #5"; 0x80040200 itself is outside the range and takes the "Unknown
    // error" form.
    if (u > 0x80040200u && u <= 0x8004FFFFu)
        std::snprintf(buf, sizeof buf, "IDispatch error #%d", static_cast<int>((u & 0xFFFFu) - 0x200u));
    else std::snprintf(buf, sizeof buf, "Unknown error 0x%0X", u);
    return buf;
}

// Takes the most telling text there is: the Code and Description pairs of an XML description, else
// the description as it stands, else a line made from the error number and source.
std::string comErrorText(const ComError& error) {
    std::string description = error.description();
    pvo::xml::Document doc;
    if (!description.empty() && doc.loadXML(description) && doc.documentElement()) {
        std::string lines;
        pvo::xml::NodeList children = doc.documentElement().childNodes();
        for (size_t i = 0; i < children.length(); ++i) {
            pvo::xml::Node child = children.item(i);
            pvo::xml::Node code = child.selectSingleNode("Code");
            pvo::xml::Node desc = child.selectSingleNode("Description");
            // A child that lacks either part is passed over. Code 12 with the description "Locked"
            // gives the line "[12]  Locked".
            if (code && desc) lines += "[" + code.text() + "]  " + desc.text() + "\n";
        }
        // XML that yields no pair leaves description unchanged, so it is shown raw rather than
        // lost.
        if (!lines.empty()) description = lines;
    }
    if (!description.empty()) return description;
    char head[32];
    std::snprintf(head, sizeof head, "[%08X]  ", static_cast<std::uint32_t>(error.number()));
    return head + hresultMessage(error.number()) + " (" + error.source() + ")\n";
}

void ReportComError(const ComError& error) {
    pvo::ui::messageBox(nullptr, comErrorText(error), libraryText(IDS_APP_TITLE), pvo::ui::MB_OK);
}

void ReportHresult(HRESULT hr) { ReportComError(ComError(hr)); }

void raise(HRESULT hr) { throw ComError(hr); }

// True only if step ran to its end. On false the message box has already been shown, so the caller
// need not report again, but whatever step did before the exception stays done.
bool underHandlers(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const ComError& e) {
        ReportComError(e);
    } catch (const std::exception& e) {
        // Nothing but COM errors should arrive here; shown rather than let out of a UI handler.
        ReportComError(ComError(E_FAIL, e.what()));
    } catch (...) {
        ReportHresult(E_FAIL);
    }
    return false;
}

// Reads the first row only, and gives 0 when the call failed or there is no row. A row without
// PrmViewID makes intColumn throw, and that exception leaves this function. session must not be
// null.
std::int32_t GetPrmViewID(const char* machine, Qvrinterfaces* session, std::int32_t defId) {
    std::string xml = orEmptyList([&] { return session->getComponentDefinitionById(defId); });
    pvo::xml::Document doc = CreateXmlDocument(machine);
    doc.loadXML(xml);
    if (!doc.documentElement()) return 0;
    pvo::xml::Node row = doc.documentElement().firstChild();
    if (!row) return 0;
    return intColumn(row, "PrmViewID");
}

// Answers 1 only for a row with this source and this target; the reversed pair does not count. A
// null session or a failed call gives 0 as well, but leaves a trace line.
int IsValidRelationship(const char* machine, Qvrinterfaces* session, std::int32_t viewId, std::int32_t srcDefId,
                        std::int32_t tgtDefId) {
    if (session == nullptr) {
        OxbyOutputTrace(1, "Quessel", "IsValidRelationship", "NULL Qvrinterface");
        return 0;
    }
    std::string xml;
    try {
        xml = session->getRelationshipDefinitionListByFPViewID(viewId);
    } catch (...) {
        OxbyOutputTrace(1, "Quessel", "IsValidRelationship", "getRelationshipDefinitionList failed");
        return 0;
    }
    pvo::xml::Document doc = CreateXmlDocument(machine);
    doc.loadXML(xml);
    if (!doc.documentElement()) return 0;
    pvo::xml::NodeList rows = doc.documentElement().childNodes();
    for (size_t i = 0; i < rows.length(); ++i) {
        pvo::xml::Node row = rows.item(i);
        // The target column is read only when the source matches, so a missing target throws only
        // on such a row.
        if (intColumn(row, "FlPlnCmpntDefSrcID") == srcDefId && intColumn(row, "FlPlnCmpntDefTgtID") == tgtDefId)
            return 1;
    }
    return 0;
}

std::string helpPath(int topic) { return pvo::ui::helpPagePath(topic, PvoGetLang()); }

void ShowContextHelp(int topic) {
    // The result is not looked at: without pages or a viewer, nothing is shown.
    if (!pvo::ui::openInViewer(helpPath(topic)))
        debugLine("KvTools: ShowContextHelp(), no help shown for " + helpPath(topic) + "\n");
}

void message(QWidget* parent, const std::string& text) {
    pvo::ui::messageBox(parent, text, libraryText(IDS_APP_TITLE), pvo::ui::MB_OK);
}

void debugLine(std::string_view line) { pvo::win32::OutputDebugString(line); }

std::string todayText() {
    QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    // Widens a two-digit year: "dd.MM.yy" becomes "dd.MM.yyyy". The test is needed because replace
    // works on every "yy" and would double an existing "yyyy".
    if (!format.contains("yyyy")) format.replace("yy", "yyyy");
    return QLocale::system().toString(QDate::currentDate(), format).toStdString();
}

}  // namespace quessel
