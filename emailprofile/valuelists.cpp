/*
 * Translates between stored ids or codes and the texts a combo box shows, with the field number
 * choosing the source. Period units come from a fixed table; the other built-in lists and the pick
 * lists are fetched from the server. Each fetch runs inside reply, which turns a failure into
 * "nothing", and columnText or addRows then reads the XML, so a failed call ends as an empty text
 * or no new entries instead of an exception. Only the controller keys outlast a call, in the
 * caller's map.
 */
#include "emailprofile/valuelists.h"

#include <QComboBox>
#include <QString>
#include <QStringDecoder>
#include <QVariant>

#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>

#include "platform/xml/dom.h"

namespace mabrick {

namespace {

// The position is the stored code less one: 1 is "Day", 6 is "Year". DisplayText and
// FillBuiltInList both rely on this order and on there being six entries, so a change here must
// reach both.
const char* const kUnits[] = {"Day", "Week", "Month", "Quarter Year", "Half Year", "Year"};

// Accepts a text only when it is a number to its last character and fits 32 bits: "12abc" and "7 "
// give nothing, while strtoll skips leading blanks, so " 7" gives 7. Overflow stops at the 64-bit
// limits and fails the range test.
std::optional<std::int32_t> numberOf(const std::string& text) {
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || end == text.c_str() || *end != '\0' || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// The reply of one proxy call, or nothing when it fails.
std::optional<std::string> reply(const std::function<HRESULT(std::string&)>& call) {
    // Callers create the proxy and fetch its key inside the passed function, so failures of those
    // steps are caught here as well as those of the call itself.
    try {
        std::string out;
        if (SUCCEEDED(call(out))) return out;
    } catch (const std::exception&) {}
    // Reached only after a failure; clears pending error details so that they do not surface with
    // a later error.
    pvo::com::clearErrorInfo();
    return std::nullopt;
}

std::shared_ptr<tolvane::_clsLifeCycleDesignController> lifeCycle() {
    return NewController<tolvane::_clsLifeCycleDesignController>(tolvane::kLifeCycleDesignControllerClsid,
                                                                 tolvane::kLifeCycleDesignControllerIid);
}
std::shared_ptr<tolvane::_clsConfigurationController> configuration() {
    return NewController<tolvane::_clsConfigurationController>(tolvane::kConfigurationControllerClsid,
                                                               tolvane::kConfigurationControllerIid);
}
std::shared_ptr<tolvane::_clsComponentDesignController> componentDesign() {
    return NewController<tolvane::_clsComponentDesignController>(tolvane::kComponentDesignControllerClsid,
                                                                 tolvane::kComponentDesignControllerIidV3);
}

// The text of the first child of Fields whose column is `column`.
std::string columnText(const std::optional<std::string>& text, const char* column) {
    pvo::xml::Document doc;
    // The test for a missing reply must come first, as it guards the dereference.
    if (!text || !doc.loadXML(*text)) return {};
    pvo::xml::Node fields = doc.selectSingleNode("Fields");
    for (pvo::xml::Node n = fields ? fields.firstChild() : pvo::xml::Node(); n; n = n.nextSibling())
        if (n.type() == pvo::xml::NodeType::Element && n.getAttribute("FlPlnCmpntAttrDefColNm") == column)
            return n.text();
    return {};
}

// Adds each List row's text attribute, with its id attribute (or 0) as item data; false when no XML.
bool addRows(const std::optional<std::string>& text, QComboBox* combo, const char* textAttr, const char* idAttr) {
    // False means no reply or no XML. A readable reply without a List or without rows still gives
    // true, a difference FillPickList passes on.
    pvo::xml::Document doc;
    if (!text || !doc.loadXML(*text)) return false;
    pvo::xml::Node list = doc.selectSingleNode("List");
    int k = 0;
    for (pvo::xml::Node n = list ? list.firstChild() : pvo::xml::Node(); n; n = n.nextSibling()) {
        if (n.type() != pvo::xml::NodeType::Element) continue;
        // A null idAttr marks lists whose entries have no id; a missing or unreadable id also
        // becomes 0.
        int data = idAttr ? numberOf(n.getAttribute(idAttr)).value_or(0) : 0;
        // Counting from 0 puts the rows in server order, ahead of entries already in the box; k
        // advances only for elements.
        combo->insertItem(k++, QString::fromStdString(n.getAttribute(textAttr)), QVariant(data));
    }
    return true;
}

}  // namespace

// These are the five numbers that DisplayText and FillBuiltInList handle; a new list has to be
// added in all three places.
bool IsBuiltInList(int number) {
    return number == -18 || number == -15 || number == -11 || number == -4 || number == -3;
}

std::string DisplayText(const std::string& session, int number, const std::string& value, ControllerKeys& keys) {
    if (value.empty()) return {};
    // The value is checked before any proxy is made, so an empty or non-numeric one costs no
    // server call.
    auto id = numberOf(value);
    if (!id) return {};
    const tolvane::Variant v = tolvane::Variant::i4(*id);
    switch (number) {
        // The range test guards the table index: "4" reads kUnits[3], "Quarter Year", while "0"
        // and "7" give "".
        case -15: return *id >= 1 && *id <= 6 ? kUnits[*id - 1] : std::string();
        case -18:
            // The record is fetched by its id and only its name column is taken. Capturing by
            // reference works because reply runs the function before it returns.
            return columnText(reply([&](std::string& out) {
                                  auto c = lifeCycle();
                                  return c->getLifeCyclePhaseDefinitionById(
                                      GetControllerKey(session, LIFE_CYCLE_DESIGN_CONTROLLER_EJB, *c, keys), v, out);
                              }),
                              "LfCclPhsNm");
        case -11:
            return columnText(reply([&](std::string& out) {
                                  auto c = lifeCycle();
                                  return c->getLifeCycleManagementCodeById(
                                      GetControllerKey(session, LIFE_CYCLE_DESIGN_CONTROLLER_EJB, *c, keys), v, out);
                              }),
                              "LfCclCdNm");
        case -3:
            return columnText(reply([&](std::string& out) {
                                  auto c = lifeCycle();
                                  return c->getDisposalAuthorityById(
                                      GetControllerKey(session, LIFE_CYCLE_DESIGN_CONTROLLER_EJB, *c, keys), v, out);
                              }),
                              "DsplAthrtyCd");
        case -4: {
            // Hosts are looked up in the complete list, so each host value shown costs a fetch of
            // all hosts.
            auto hosts = reply([&](std::string& out) {
                auto c = configuration();
                return c->getHostList(GetControllerKey(session, CONFIGURATION_CONTROLLER_EJB, *c, keys), out);
            });
            pvo::xml::Document doc;
            if (!hosts || !doc.loadXML(*hosts)) return {};
            pvo::xml::Node list = doc.selectSingleNode("List");
            // Ids are compared as numbers, so "007" matches 7. A row without a readable id gives
            // nullopt, which never equals the id sought.
            for (pvo::xml::Node n = list ? list.firstChild() : pvo::xml::Node(); n; n = n.nextSibling())
                if (n.type() == pvo::xml::NodeType::Element && numberOf(n.getAttribute("RecHsID")) == id)
                    return n.getAttribute("RecHsNm");
            return {};
        }
        default: return {};
    }
}

// The results of addRows are ignored: when the server fails, the box simply gets no entries and
// the caller is not told.
void FillBuiltInList(const std::string& session, int number, QComboBox* combo, ControllerKeys& keys) {
    switch (number) {
        case -15:
            // Needs no server; the item data is the code itself, the same one DisplayText accepts.
            for (int code = 1; code <= 6; ++code) combo->addItem(kUnits[code - 1], QVariant(code));
            return;
        case -18:
            addRows(reply([&](std::string& out) {
                        auto c = lifeCycle();
                        return c->getLifeCyclePhaseDefinitionList(
                            GetControllerKey(session, LIFE_CYCLE_DESIGN_CONTROLLER_EJB, *c, keys), 0, 0, out);
                    }),
                    combo, "LfCclPhsNm", "LfCclPhsID");
            return;
        case -11:
            addRows(reply([&](std::string& out) {
                        auto c = lifeCycle();
                        return c->getLifeCycleManagementCodeList(
                            GetControllerKey(session, LIFE_CYCLE_DESIGN_CONTROLLER_EJB, *c, keys), 0, 0, out);
                    }),
                    combo, "LfCclCdNm", "LfCclCdID");
            return;
        case -4:
            addRows(reply([&](std::string& out) {
                        auto c = configuration();
                        return c->getHostList(GetControllerKey(session, CONFIGURATION_CONTROLLER_EJB, *c, keys), out);
                    }),
                    combo, "RecHsNm", "RecHsID");
            return;
        case -3:
            addRows(reply([&](std::string& out) {
                        auto c = lifeCycle();
                        return c->getDisposalAuthorityList(
                            GetControllerKey(session, LIFE_CYCLE_DESIGN_CONTROLLER_EJB, *c, keys), out);
                    }),
                    combo, "DsplAthrtyCd", "DsplAthrtyID");
            return;
        default: return;
    }
}

bool FillPickList(const std::string& session, const tolvane::Variant& pickListId, QComboBox* combo,
                  ControllerKeys& keys) {
    // Asks for the user's own entries first. The item data is 0 throughout, so the text is the
    // only thing that tells entries apart.
    bool own = addRows(reply([&](std::string& out) {
                           auto c = componentDesign();
                           return c->getPickListEntryListForUser(
                               GetControllerKey(session, COMPONENT_DESIGN_CONTROLLER_EJB, *c, keys), pickListId,
                               tolvane::Variant::i2(0), out);
                       }),
                       combo, "PckLstEntVal", nullptr);
    // Looks at the box, not at the reply, so the box must be empty on entry: older entries would
    // suppress the full list. A valid own list without rows also falls through to it.
    if (combo->count() > 0) return own;
    addRows(reply([&](std::string& out) {
                auto c = componentDesign();
                return c->getPickListEntryList(GetControllerKey(session, COMPONENT_DESIGN_CONTROLLER_EJB, *c, keys),
                                               pickListId, 0, 0, out);
            }),
            combo, "PckLstEntVal", nullptr);
    // False even when the full list could not be fetched, so it does not tell whether the box has
    // entries.
    return false;
}

QString ShownText(const std::string& utf8) {
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    // Passing the size keeps a zero byte inside the value from cutting the text short.
    return decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

void ChooseOrKeep(QComboBox* combo, const std::string& text, int data) {
    if (text.empty()) {
        // Index -1 leaves nothing selected, so an empty value does not fall on the first entry.
        combo->setCurrentIndex(-1);
        return;
    }
    const QString shown = ShownText(text);
    // The match is exact, case included, so a stored text that differs only in case is added as an
    // entry of its own.
    int at = combo->findText(shown, Qt::MatchExactly);
    if (at < 0) {
        combo->addItem(shown, QVariant(data));
        // addItem appends, so the new entry has the last index.
        at = combo->count() - 1;
    }
    combo->setCurrentIndex(at);
}

}  // namespace mabrick
