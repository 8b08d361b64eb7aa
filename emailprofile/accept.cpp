// The profile form's buttons: accepting the profile (every field's value and
// check, the vital-record rules, the classification's view and component,
// the name, the relationship and the user's rights, and the result), Apply,
// Cancel, Browse, and the field values as the auto-classification reads them.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "emailprofile/find.h"
#include "emailprofile/form.h"
#include "emailprofile/server.h"
#include "emailprofile/valuelists.h"
#include "emailprofile/vb.h"
#include "platform/base64/base64.h"
#include "platform/ui/ui.h"

namespace mabrick {

namespace {

using pvo::xml::Node;

// An id of 0 means that none is known yet. One that cannot be converted counts as known, so it is
// not silently replaced: resolveTarget meets the same conversion error for the component and OnOK
// shows it.
bool unknown(const tolvane::Variant& id) {
    try {
        return vb::Lng(id) == 0;
    } catch (const pvo::com::ComError&) {
        return false;
    }
}

// A conversion error becomes an empty result, so callers can choose their own default. Most take
// 0, and a missing or unreadable mask then has no bit set.
std::optional<std::int32_t> numberOf(const std::string& text) {
    try {
        return vb::Lng(text);
    } catch (const pvo::com::ComError&) {
        return std::nullopt;
    }
}

template <class F>
void eachElement(const Node& parent, F f) {
    // A null parent gives no rounds, so the result of selectSingleNode can be passed on unchecked.
    // The sibling is read after f has run, so f must not remove the node it is given. There is no
    // way to stop early, and callers keep a flag instead.
    for (Node n = parent ? parent.firstChild() : Node(); n; n = n.nextSibling())
        if (n.type() == pvo::xml::NodeType::Element) f(n);
}

Node fieldOf(const pvo::xml::Document& structure, const std::string& column) {
    Node found;
    eachElement(structure.selectSingleNode("Fields"), [&](const Node& f) {
        // The first field with exactly this column name wins. Without a match the node returned is
        // null, which callers test.
        if (!found && f.getAttribute("FlPlnCmpntAttrDefColNm") == column) found = f;
    });
    return found;
}

// Counts UTF-8 characters by leaving out continuation bytes, whose top two bits are 10: "é" is two
// bytes and counts as one. Length limits are compared with this and not with size().
std::size_t characters(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool numberOrTruth(const std::string& text) {
    // The text is lowered first, so "True" and "FALSE" pass. Blanks are not removed, and " true"
    // is neither of the two words.
    std::string t;
    for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return vb::IsNumeric(text) || t == "true" || t == "false";
}

// NaN, an infinity or a number past the range of a double, as a text.
bool infiniteNumber(const std::string& text) {
    std::string t;
    for (char c : text)
        if (c != ' ' && c != '\t') t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // One sign is dropped, so "-inf" and "+Infinity" are found as well. Blanks and tabs are
    // already gone by now.
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.erase(0, 1);
    if (t == "nan" || t == "inf" || t == "infinity") return true;
    // strtod answers a number too large for a double, such as 1e999, with infinity.
    return vb::IsNumeric(text) && !std::isfinite(std::strtod(text.c_str(), nullptr));
}

// What a value of a field of this type cannot be, as said in the refusal ("a whole number from
// ..."); nothing when the type holds it. Texts, memos and the like hold anything.
std::optional<std::string> typeFault(std::int32_t type, const std::string& text) {
    switch (type) {
        case 2:
            // An amount has always taken any text; a number no record holds is refused all the same.
            if (infiniteNumber(text)) return "a finite number";
            break;
        case 1:
            if (!numberOrTruth(text)) return "a number, true or false";
            break;
        case 3:
        case 10:
            if (!vb::IsDate(text)) return "a date";
            break;
        case 4: {
            // A number past the double's range reads as infinite, which no record holds.
            if (!IsValidNumber(text) || !std::isfinite(std::strtod(text.c_str(), nullptr))) return "a number";
            break;
        }
        case 5: {
            bool whole = vb::IsNumeric(text);
            if (whole) {
                try {
                    const double v = vb::Dbl(text);
                    // "3.5" fails the comparison with its floor and 2147483648 the upper bound,
                    // while a value of 3.0 passes. NaN fails too, since no comparison with it
                    // holds.
                    whole = v == std::floor(v) && v >= -2147483648.0 && v <= 2147483647.0;
                } catch (const pvo::com::ComError&) {
                    whole = false;
                }
            }
            if (!whole) return "a whole number from -2147483648 to 2147483647";
            break;
        }
        default: break;
    }
    return std::nullopt;
}

// The values a field holds in the structure: each <v> of a multi-valued one, else its text.
std::vector<std::string> valuesOf(const Node& field) {
    std::vector<std::string> values;
    eachElement(field, [&](const Node& v) {
        if (v.nodeName() == "v") values.push_back(v.text());
    });
    // There is always at least one value, if only an empty one, so a caller that checks value by
    // value also checks an empty field.
    if (values.empty()) values.push_back(field.text());
    return values;
}

// The column a field control's Tag names; "" for any other control.
std::string tagColumn(const QWidget* w) {
    pvo::xml::Document tag;
    // The Tag is an XML element with the column in an attribute. A text that does not load as XML
    // marks a control that belongs to no field.
    if (!tag.loadXML(w->property("Tag").toString().toStdString())) return {};
    return tag.documentElement().getAttribute("FlPlnCmpntAttrDefColNm");
}

std::string textOf(const QWidget* w) {
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text().toStdString();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText().toStdString();
    return {};
}

// What a field control shows: a list's entries, else its text.
std::vector<std::string> shownValues(const QWidget* w) {
    std::vector<std::string> values;
    // A list without entries gives no values at all, so there is nothing to check, whereas a check
    // box gives one empty text.
    if (auto* l = qobject_cast<const QListWidget*>(w)) {
        for (int i = 0; i < l->count(); ++i) values.push_back(l->item(i)->text().toStdString());
    } else {
        values.push_back(textOf(w));
    }
    return values;
}

// The first character of a field control's value that XML cannot hold, by its name.
std::optional<std::string> nonXmlValue(const QWidget* w) {
    // Looks at the control and not at the Field element, so it can run before anything is written
    // into the structure.
    for (const std::string& v : shownValues(w))
        if (std::optional<pvo::xml::NonXmlCharacter> c = pvo::xml::firstNonXmlCharacter(v))
            return pvo::xml::codePointName(c->codePoint);
    return std::nullopt;
}

// What a field control holds, written into its Field element the way OK and
// the auto-classification send it.
void writeValue(Node field, const QWidget* w) {
    // The number decides whether a combo belongs to a built-in list. A missing or unreadable one
    // counts as 0.
    std::int32_t number = numberOf(field.getAttribute("FlPlnCmpntAttrDefNo")).value_or(0);
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        if (!IsBuiltInList(number)) {
            field.setText(c->currentText().toStdString());
            return;
        }
        // The text is looked up instead of taking the current index, so a text that is not in the
        // list gives -1 and writes nothing.
        const int at = c->count() > 0 ? c->findText(c->currentText(), Qt::MatchExactly) : -1;
        if (at < 0 || c->currentText().isEmpty()) return;        // no entry chosen: the value stays
        field.setText(std::to_string(c->itemData(at).toInt()));  // a unit's data is its code
    } else if (auto* l = qobject_cast<const QListWidget*>(w)) {
        while (Node child = field.firstChild()) field.removeChild(child);
        // The old children have been removed by now, so a second OK replaces the values and does
        // not add them again.
        for (int i = 0; i < l->count(); ++i) {
            Node v = field.ownerDocument().createElement("v");
            v.setText(l->item(i)->text().toStdString());
            field.appendChild(v);
        }
    } else if (auto* b = qobject_cast<const QCheckBox*>(w)) {
        field.setText(b->checkState() == Qt::Checked ? "1" : "0");
    } else if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        field.setText(e->text().toStdString());
    }
}

void say(const std::string& text, unsigned type = pvo::ui::MB_OK, const char* caption = kDefaultCaption) {
    pvo::ui::messageBox(nullptr, text, caption, type);
}

}  // namespace

QWidget* ProfileForm::controlOf(const std::string& column) const {
    for (QObject* o : frame_->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w == nullptr) continue;
        // Check boxes and lists carry the column as their object name, text boxes and combos in
        // their Tag. The classification box is left out below because it is no field of the
        // profile.
        if ((qobject_cast<QCheckBox*>(w) || qobject_cast<QListWidget*>(w)) && w->objectName().toStdString() == column)
            return w;
        if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) && w != ctlTextClassification &&
            tagColumn(w) == column)
            return w;
    }
    return nullptr;
}

// The four review fields go together with the flag: when it is set they must all have values and
// the last review may not come after the next; when it is clear they must all be empty.
bool ProfileForm::ValidateVitalRecords() {
    std::string values[4];
    // The order matters, since the dates are taken below as values[0] and values[3].
    const char* const columns[] = {"LastVtlRecRvwDt", "VtlRecRvwPrdUnt", "VtlRecRvwPrdAmnt", "NextVtlRecRvwDt"};
    for (int i = 0; i < 4; ++i) {
        // The value the user sees: the field's control, else the structure's text.
        if (QWidget* w = controlOf(columns[i])) values[i] = textOf(w);
        else if (Node f = fieldOf(objStructureXml, columns[i])) values[i] = f.text();
    }
    bool flag = false;
    // A missing control or one that is no check box gives a null pointer here, and the flag is
    // then read from the structure.
    if (auto* box = qobject_cast<QCheckBox*>(controlOf("VtlRecFlg"))) {
        flag = box->checkState() == Qt::Checked;
    } else if (Node f = fieldOf(objStructureXml, "VtlRecFlg")) {
        flag = vb::Truth(f.text());
    } else {
        // A profile without the flag column has no vital-record rules to keep.
        return true;
    }
    if (flag) {
        for (const std::string& v : values)
            if (v.empty()) {
                say("Not all Vital Records Fields have values.");
                return false;
            }
        std::optional<std::time_t> last = vb::DateOf(values[0]), next = vb::DateOf(values[3]);
        // Equal dates pass. A date that cannot be read is refused with the same message as a wrong
        // order.
        if (!last || !next || *last > *next) {
            say("The Last Vital Record Review Date cannot be Later than the Next Vital Record Review Date.");
            return false;
        }
        return true;
    }
    for (const std::string& v : values)
        if (!v.empty()) {
            say("All Vital Records Fields have to be empty.");
            return false;
        }
    return true;
}

// Finds the view by the first level of the classification path and stores its id in lViewID. It
// relies on that id being unknown on entry: a known one would keep every item from being taken.
bool ProfileForm::findView(const std::string& classification) {
    Server server(strSession, objDatadictionary);
    const std::string prefix = server.engineConfigValue("sysFullPathPrefix");
    const std::string delimiter = server.engineConfigValue("sysFullPathLevelDelimiter");
    // Lowering works byte by byte and keeps the length, so a position found in the lowered text is
    // also right in the original.
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // The prefix is skipped by its length and not compared. An empty delimiter would match at once
    // and give an empty view, so it counts as not found.
    const std::size_t at =
        delimiter.empty() ? std::string::npos : lower(classification).find(lower(delimiter), prefix.size());
    if (at == std::string::npos || prefix.size() > classification.size())
        throw pvo::com::ComError(pvo::com::hr(0x800A0005u),
                                 "Invalid procedure call or argument: no view in \"" + classification + "\"");
    // With the prefix "//" and the delimiter "/", "//Main/A/B" has its delimiter at 6, and the
    // four characters from 2 on are the view "Main".
    const std::string view = classification.substr(prefix.size(), at - prefix.size());
    pvo::xml::Document list;
    if (list.loadXML(server.filePlanViewList(true))) {
        eachElement(list.selectSingleNode("List"), [&](const Node& item) {
            // Once an id has been taken lViewID is no longer unknown, so the first item of that
            // name wins.
            if (!unknown(lViewID) || item.nodeName() != "Item" || item.getAttribute("FlPlnViewNm") != view) return;
            if (auto id = numberOf(item.getAttribute("FlPlnViewID"))) lViewID = tolvane::Variant::i4(*id);
        });
    }
    // This is also reached when the list could not be loaded, so that case gets the same message.
    if (unknown(lViewID)) {
        say("Invalid view specified.");
        ctlTextClassification->setFocus();
        return false;
    }
    return true;
}

// Turns the path into the component's id and takes the view from that component's definition.
// allowedTarget and nameIsFree use both ids, so this has to run before them.
void ProfileForm::resolveTarget(const std::string& classification) {
    Server server(strSession, objDatadictionary);
    const std::int32_t id = vb::Lng(server.componentIdByFullPath(classification));
    // The same component again ends the work here and leaves the view alone, so OnOK can call this
    // twice at the cost of one path look-up.
    if (!unknown(lFilePlanComponentID) && vb::Lng(lFilePlanComponentID) == id) return;
    lFilePlanComponentID = tolvane::Variant::i4(id);
    const std::int32_t definition = vb::Lng(server.componentField(lFilePlanComponentID, "FlPlnCmpntDefID"));
    pvo::xml::Document reply;
    if (reply.loadXML(server.componentDefinition(tolvane::Variant::i4(definition)))) {
        Node first;
        eachElement(reply.selectSingleNode("Fields"), [&](const Node& n) {
            if (!first) first = n;
        });
        // This replaces a view set earlier by findView or Browse. If the definition does not load
        // or has no fields, the earlier view stays.
        if (first) lViewID = tolvane::Variant::i4(vb::Lng(first.getAttribute("PrmViewID")));
    }
}

// Compares the name with those already under the target and shows the message itself, so callers
// simply return on false.
bool ProfileForm::nameIsFree(const std::string& name) {
    Server server(strSession, objDatadictionary);
    pvo::xml::Document targets;
    // A list that cannot be loaded does not block the profile: the name then counts as free.
    if (!targets.loadXML(server.targetList(lViewID, lFilePlanComponentID))) return true;
    bool free = true;
    eachElement(targets.selectSingleNode("List"), [&](const Node& n) {
        if (free && n.attribute("FlPlnCmpntNm") && n.getAttribute("FlPlnCmpntNm") == name) free = false;
    });
    if (!free) say("Record with the same name \"" + name + "\" already exists.");
    return free;
}

// Writes each control into its field and checks it, and stops at the first fault with the focus on
// that control. Fields written before the fault keep their new values in the structure; the next
// OK writes them all again from the controls.
bool ProfileForm::acceptControls() {
    const QList<QObject*> controls = frame_->children();  // the count taken once
    for (QObject* o : controls) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w == nullptr || w == ctlTextClassification) continue;
        const std::string column = tagColumn(w);
        if (column.empty()) continue;
        Node field = fieldOf(objStructureXml, column);
        if (!field) continue;
        // The result is XML: a character it cannot hold would leave it empty, so such a value
        // is refused here, whatever the field's flags.
        if (std::optional<std::string> bad = nonXmlValue(w)) {
            w->setFocus();
            say("The field " + field.getAttribute("FlPlnCmpntAttrDefCapt") + " holds the character " + *bad +
                ", which a record cannot hold. Remove it and press OK again.");
            return false;
        }
        // Writing comes before the type checks, because the id of a built-in list's entry is read
        // back from the field just below.
        writeValue(field, w);
        const std::int32_t type = numberOf(field.getAttribute("FlPlnCmpntAttrDefDatTyp")).value_or(0);
        // A built-in list's combo shows a name; its value is the entry's id.
        const bool idList = qobject_cast<QComboBox*>(w) &&
                            IsBuiltInList(numberOf(field.getAttribute("FlPlnCmpntAttrDefNo")).value_or(0));
        // An empty combo of a built-in list leaves the old id in its field. Its empty text is
        // taken here instead, so a mandatory field is reported as missing and not accepted with
        // the old value.
        const std::string text = idList && !textOf(w).empty() ? field.text() : textOf(w);
        const bool box = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w);
        // The lowest bit of the mask makes a field mandatory: 3 has it, 2 does not. A missing mask
        // counts as 0.
        const bool mandatory = (numberOf(field.getAttribute("AttrCntrlMsk")).value_or(0) & 1) != 0;
        // Every value typed or chosen must be one the field's type holds, required or not.
        if (w->isEnabled()) {
            // A list is checked entry by entry, so one bad entry is named in the message. A check
            // box yields an empty text and is passed over.
            const std::vector<std::string> values = box ? std::vector<std::string>{text} : shownValues(w);
            for (const std::string& v : values) {
                if (v.empty()) continue;
                if (std::optional<std::string> what = typeFault(type, v)) {
                    w->setFocus();
                    say("The field " + field.getAttribute("FlPlnCmpntAttrDefCapt") + " holds \"" + v +
                        "\", which is not " + *what + ". Correct it and press OK again.");
                    return false;
                }
            }
        }
        // The name column has its own check further down, where the time stamp comes in, and the
        // definition id is not asked for here.
        if (box && w->isEnabled() && mandatory && column != "FlPlnCmpntNm" && column != "FlPlnCmpntDefID") {
            if (text.empty()) {
                w->setFocus();
                say("Missing value for the mandatory field " + field.getAttribute("FlPlnCmpntAttrDefCapt"));
                return false;
            }
            bool accepted = true;
            switch (type) {
                case 1: accepted = numberOrTruth(text); break;
                case 3:
                case 10: accepted = vb::IsDate(text); break;
                case 4: accepted = IsValidNumber(text); break;
                case 5: accepted = vb::IsNumeric(text); break;
                // The length is counted in characters and must be at least 1. A maximum that is
                // missing or unreadable counts as 0, which no text fits.
                case 6: {
                    const std::size_t n = characters(text);
                    accepted = n >= 1 &&
                               static_cast<long long>(n) <= numberOf(field.getAttribute("DatTypMaxLngth")).value_or(0);
                    break;
                }
                case 7:  // sent encoded; the box keeps what was typed, so a second OK encodes once again from it
                    field.setText(pvo::base64::encode(text.data(), text.size()));
                    break;
                default: break;
            }
            if (!accepted) {
                w->setFocus();
                say("Invalid data specified.");
                return false;
            }
        }
        // Dates go out in the engine's forms; the box keeps the user's text.
        if (qobject_cast<QLineEdit*>(w) && (type == 3 || type == 10))
            if (std::optional<std::time_t> t = vb::DateOf(text))
                field.setText(type == 3 ? vb::DateText(*t) : vb::DateTimeText(*t, strTimeZone));
        if (column == "FlPlnCmpntNm") {
            // The stored name is the text and a time stamp: without a text it would be the stamp alone.
            if (box && w->isEnabled() && mandatory && text.empty()) {
                w->setFocus();
                say("Missing value for the mandatory field " + field.getAttribute("FlPlnCmpntAttrDefCapt"));
                return false;
            }
            // The declared maximum is of the stored name, which carries the date and time added
            // here: a longer one is refused, never cut.
            const std::string stamp = " " + vb::DateTimeText(vb::Now(), strTimeZone);
            // The limit covers text and stamp together: with a maximum of 60 and a stamp of 20
            // characters, 40 characters pass and 41 are refused. A type other than 6 or a missing
            // maximum gives 0, which sets no limit at this point.
            const long long most = type == 6 ? numberOf(field.getAttribute("DatTypMaxLngth")).value_or(0) : 0;
            if (box && mandatory && most > 0 && static_cast<long long>(characters(text) + characters(stamp)) > most) {
                w->setFocus();
                // If the stamp alone is longer than the maximum the difference is negative, and
                // the message then says 0.
                const long long room = std::max(0LL, most - static_cast<long long>(characters(stamp)));
                say("The field " + field.getAttribute("FlPlnCmpntAttrDefCapt") + " holds " +
                    std::to_string(characters(text)) + " characters, but may hold " + std::to_string(room) +
                    ": the stored name takes at most " + std::to_string(most) + ", the date and time added at OK (" +
                    std::to_string(characters(stamp)) + ") included. Shorten it and press OK again.");
                return false;
            }
            // The bare text is looked up here; finalPass looks up the stored name with its stamp.
            if (!nameIsFree(text)) return false;
            // The stamp goes into the field and not into the box, so another OK starts from the
            // typed text and does not add a second stamp.
            field.setText(text + stamp);
        }
    }
    return true;
}

// Checks the structure and not the controls, so mandatory fields for which the form shows no
// control are covered too. It needs the values acceptControls has written.
bool ProfileForm::finalPass() {
    bool ok = true;
    eachElement(objStructureXml.selectSingleNode("Fields"), [&](Node f) {
        // The walk cannot be stopped, so after the first fault the remaining fields are skipped
        // and the user sees one message.
        if (!ok) return;
        const std::string column = f.getAttribute("FlPlnCmpntAttrDefColNm"), value = f.text();
        const bool mandatory = (numberOf(f.getAttribute("AttrCntrlMsk")).value_or(0) & 1) != 0;
        const std::int32_t number = numberOf(f.getAttribute("FlPlnCmpntAttrDefNo")).value_or(0);
        // A field whose number is missing or below 1 is not checked here, even if its mask makes
        // it mandatory.
        if (mandatory && number >= 1) {
            const std::int32_t type = numberOf(f.getAttribute("FlPlnCmpntAttrDefDatTyp")).value_or(0);
            // A mandatory value is required whatever its type, placed by the profile or not; the
            // types checked below say so with their own message.
            const bool typeChecked = (type >= 1 && type <= 6 && type != 2) || type == 10;
            // A multi-valued field may have no direct text, so one with a <v> child is not taken
            // as missing.
            if (!typeChecked && value.empty() && !f.selectSingleNode("v")) {
                say("Missing value for the mandatory field " + f.getAttribute("FlPlnCmpntAttrDefCapt"));
                ok = false;
                return;
            }
            // A multi-valued field's values are checked one by one, never joined.
            for (const std::string& v : type == 6 ? std::vector<std::string>{value} : valuesOf(f)) {
                bool accepted = true;
                switch (type) {
                    case 1: accepted = numberOrTruth(v); break;
                    case 3: accepted = vb::IsDate(v); break;
                    case 4: accepted = vb::IsNumeric(v) && std::isfinite(std::strtod(v.c_str(), nullptr)); break;
                    case 5: accepted = !typeFault(type, v); break;
                    case 6: {
                        const std::size_t n = characters(v);
                        accepted = n >= 1 &&
                                   static_cast<long long>(n) <= numberOf(f.getAttribute("DatTypMaxLngth")).value_or(0);
                        break;
                    }
                    case 10:
                        if (!vb::IsDate(v)) {
                            say("Invalid data specified.");
                            ok = false;
                            return;
                        }
                        break;
                    default: break;
                }
                if (!accepted) {
                    say("Invalid data specified for field \n" + column + ": " + v);
                    ok = false;
                    return;
                }
            }
        }
        // This stands outside the mandatory check, so the name is looked up in every profile that
        // has the column.
        if (column == "FlPlnCmpntNm" && !nameIsFree(value)) ok = false;
    });
    return ok;
}

// Asks the server two things in turn: whether this definition may stand under the target at all,
// and whether the user may create it there. Both start from no, so a reply that does not load
// refuses the profile.
bool ProfileForm::allowedTarget(const std::string& classification) {
    Server server(strSession, objDatadictionary);
    const std::int32_t definition = vb::Lng(lFilePlanComponentDefinitionID);
    bool allowed = false;
    pvo::xml::Document reply;
    if (reply.loadXML(server.allowedTargets(lFilePlanComponentID, lViewID)))
        eachElement(reply.selectSingleNode("List"), [&](const Node& n) {
            // An id that cannot be read gives an empty result, which equals no definition.
            if (numberOf(n.getAttribute("FlPlnCmpntDefTgtID")) == definition) allowed = true;
        });
    if (!allowed) {
        say("You can not create component under:\"\n" + classification + "\"\nRelationship not defined.");
        return false;
    }
    // The definition's row found by comparing numbers, never by a path built from the id.
    bool may = false;
    pvo::xml::Document rights;
    if (rights.loadXML(server.permissions(lFilePlanComponentID)))
        eachElement(rights.selectSingleNode("List"), [&](const Node& n) {
            if (n.nodeName() != "Item" || numberOf(n.getAttribute("FlPlnCmpntDefID")) != definition) return;
            if (!n.attribute("FlPlnCmpntActnMsk")) return;
            // The lowest bit of the mask is the right to create. If several rows name the
            // definition, the last one with a mask decides.
            may = (numberOf(n.getAttribute("FlPlnCmpntActnMsk")).value_or(0) & 1) != 0;
        });
    if (!may) {
        say("You have no rights to create component under:\"\n" + classification + "\"");
        return false;
    }
    return true;
}

void ProfileForm::OnOK() {
    // Cleared first, so a return at any step below leaves the profile not accepted.
    bOK = false;
    // A form that could not be built has no complete set of controls to check, so OK only repeats
    // the reason.
    if (!buildFailure_.empty()) {
        say(buildFailure_, pvo::ui::MB_OK | pvo::ui::MB_ICONERROR);
        return;
    }
    try {
        const std::string classification = ctlTextClassification->text().toStdString();
        if (classification.empty()) {
            say("Classification field could not be left empty !", pvo::ui::MB_OK | pvo::ui::MB_ICONWARNING,
                "Missing information");
            return;
        }
        // Without a known view the path has to name one. After Browse the view is normally set and
        // the search is left out.
        if (unknown(lViewID) && !findView(classification)) return;
        if (!ValidateVitalRecords()) return;
        // The target first, so that the name is looked for where the record will go.
        resolveTarget(classification);
        // finalPass runs only when all controls were accepted, so a user does not get two messages
        // for one fault.
        if (!acceptControls() || !finalPass()) return;
        resolveTarget(classification);
        if (!allowedTarget(classification)) return;
        // Empty fields of type 1 become "0" after all checks, so the checks still see them as
        // empty and a mandatory one is not filled in unnoticed.
        eachElement(objStructureXml.selectSingleNode("Fields"), [](Node f) {
            if (f.getAttribute("FlPlnCmpntAttrDefDatTyp") == "1" && f.text().empty()) f.setText("0");
        });
        // An empty result is never an accepted profile.
        std::string result = objStructureXml.xml();
        if (result.empty()) {
            say("The profile cannot be written as XML, so it cannot be accepted.",
                pvo::ui::MB_OK | pvo::ui::MB_ICONERROR);
            return;
        }
        // The results are set together once nothing can refuse the profile any more, so a caller
        // never finds a new classification beside an old result.
        strClassification = classification;
        strResultXml = std::move(result);
        bOK = true;
        done(pvo::ui::IDOK);
    } catch (const pvo::com::ComError& e) {
        ShowServerError(e);
        bOK = false;
    } catch (const std::exception& e) {
        ShowServerError(pvo::com::ComError(E_FAIL, e.what()));
        bOK = false;
    }
    // Reached after an accepted profile and after a caught error. The refusals above return from
    // inside the try block and do not come here.
    pvo::com::clearErrorInfo();
}

void ProfileForm::OnApply(bool profile) {
    QComboBox* combo = profile ? ctlProfileCombo : ctlDefaultCombo;
    if (combo == nullptr) return;
    // With nothing selected the index is -1, its data is invalid and converts to 0, so the id
    // stored is 0.
    const tolvane::Variant id = tolvane::Variant::i4(combo->itemData(combo->currentIndex()).toInt());
    (profile ? lProfileID : lDefaultID) = id;
    // Load works from the id just stored, so the assignment must come first. If it leaves a
    // failure text, that is shown at once, and OnOK refuses as long as the text is there.
    Load();
    if (!buildFailure_.empty()) say(buildFailure_, pvo::ui::MB_OK | pvo::ui::MB_ICONERROR);
}

void ProfileForm::OnCancel() {
    bOK = false;
    done(pvo::ui::IDCANCEL);
}

void ProfileForm::OnBrowse() {
    FindDialog find(this);
    find.strSession = strSession;
    find.objDatadictionary = &objDatadictionary;
    find.run();
    // A cancelled search leaves view, component and path as they were.
    if (!find.bOK) return;
    // View, component and path are taken over together, since OnOK resolves the text of the box
    // again and compares the result with this component.
    lViewID = find.lViewID;
    lFilePlanComponentID = find.lFilePlanComponentID;
    strFullPath = find.strResult;
    ctlTextClassification->setText(QString::fromStdString(strFullPath));
}

std::string ProfileForm::GetFieldValuesXml() {
    try {
        // The values go into a copy, so a classification request leaves the profile's structure as
        // it was. None of the checks of OnOK run here, and incomplete values are sent as they
        // stand.
        pvo::xml::Document copy;
        if (!copy.loadXML(objStructureXml.xml())) return {};
        for (QObject* o : frame_->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w == nullptr || w == ctlTextClassification) continue;
            const std::string column = tagColumn(w);
            if (column.empty()) continue;
            Node field = fieldOf(copy, column);
            if (!field) continue;
            writeValue(field, w);
            // The name gets its stamp here too, even when the box is empty, since nothing refuses
            // an empty name on this path.
            if (column == "FlPlnCmpntNm") field.setText(field.text() + " " + vb::DateTimeText(vb::Now(), strTimeZone));
        }
        Node fields = copy.selectSingleNode("Fields");
        if (!fields) throw pvo::com::ComError(E_FAIL, "The structure has no Fields element");
        const tolvane::Variant& d = lFilePlanComponentDefinitionID;
        // An id held as text is sent unchanged; any other is converted to a number first, and a
        // failing conversion ends in the handler below.
        fields.setAttribute("FlPlnCmpntDefID", d.type() == pvo::com::VT_BSTR ? d.str() : std::to_string(vb::Lng(d)));
        fields.setAttribute("MaxReturn", "0");
        return copy.xml();
    } catch (const pvo::com::ComError& e) {
        ShowServerError(e);
    } catch (const std::exception& e) {
        ShowServerError(pvo::com::ComError(E_FAIL, e.what()));
    }
    // After an error has been shown the caller gets an empty text, the same answer as for a
    // structure that could not be copied.
    pvo::com::clearErrorInfo();
    return {};
}

}  // namespace mabrick
