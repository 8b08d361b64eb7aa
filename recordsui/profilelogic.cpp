/*
 * Turns the records server's XML into form rows, and a filled form back into XML, without touching
 * a widget. planForm loads the structure into the caller's document, merges the defaults, lets the
 * callback rewrite the text and lists the resulting rows. writeProfileValues later writes into
 * that same document, and rowText and vitalRecordComplete read from it, so they see the user's
 * values only after that write. The value texts, recent ids, relation list and auto-classification
 * request stand apart from this path.
 */
#include "recordsui/profilelogic.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "recordsui/helpers.h"
#include "records/qvrlist.h"

namespace quessel {

using pvo::com::ComError;
using pvo::xml::Document;
using pvo::xml::Node;

namespace {

std::vector<Node> rowsOf(const Document& doc) { return listRows(doc); }

// Used when there is no profile, so controlType, controlStyle and semiBold keep FieldSpec's
// defaults. Only data type 6 takes a length limit; other types get 0.
FieldSpec specFromStructure(const Node& s) {
    FieldSpec f;
    f.caption = column(s, "FlPlnCmpntAttrDefCapt");
    f.number = intColumn(s, "FlPlnCmpntAttrDefNo");
    f.pickListId = s.hasAttribute("PckLstID") ? intColumn(s, "PckLstID") : 0;
    f.dataType = intColumn(s, "FlPlnCmpntAttrDefDatTyp");
    f.maxLength = f.dataType == 6 ? intColumn(s, "DatTypMaxLngth") : 0;
    // Bit 0 of the mask marks a required field: 5 (binary 101) gives true, 4 (binary 100) gives
    // false.
    f.required = (intColumn(s, "AttrCntrlMsk") & 1) != 0;
    f.multiValued = intColumn(s, "MultiValuedFlg") != 0;
    f.value = s.text();
    return f;
}

void rowsByStructure(const Document& doc, std::vector<FieldSpec>& out) {
    for (const Node& s : rowsOf(doc)) out.push_back(specFromStructure(s));
}

// The profile decides which rows appear and in what order; the structure only supplies their
// details, and structure rows the profile leaves out get no field. An entry numbered 0 is not
// looked up and keeps the defaults. If either list is empty, nothing is added.
void rowsByProfile(const Document& doc, const Document& profile, std::vector<FieldSpec>& out) {
    std::vector<Node> structure = rowsOf(doc), entries = rowsOf(profile);
    if (!profile.documentElement() || structure.empty() || entries.empty()) return;
    for (const Node& r : entries) {
        FieldSpec f;
        f.caption = column(r, "PrflCtrlDsplyNm");
        const std::string numberText = column(r, "FlPlnCmpntAttrDefNo");
        f.number = decimalOr0(numberText);
        f.controlType = intColumn(r, "PrflCtrlTyp");
        f.controlStyle = intColumn(r, "PrflCtrlStyl");
        if (f.number != 0) {
            for (const Node& s : structure) {
                // No break follows a match, so when a number occurs twice the later structure
                // row's value wins, as it does in rowText.
                if (column(s, "FlPlnCmpntAttrDefNo") != numberText) continue;
                if (f.caption.empty()) f.caption = column(s, "FlPlnCmpntAttrDefCapt");
                f.dataType = intColumn(s, "FlPlnCmpntAttrDefDatTyp");
                if (f.dataType == 6) f.maxLength = intColumn(s, "DatTypMaxLngth");
                f.required = (intColumn(s, "AttrCntrlMsk") & 1) != 0;
                f.multiValued = intColumn(s, "MultiValuedFlg") != 0;
                if (s.hasAttribute("PckLstID")) f.pickListId = intColumn(s, "PckLstID");
                f.value = s.text();
            }
        }
        f.semiBold = f.controlType == 5;
        out.push_back(f);
    }
}

}  // namespace

void mergeDefaults(Document& structure, const Document& defaults) {
    std::vector<Node> drows = rowsOf(defaults);
    for (Node s : rowsOf(structure)) {
        const std::string key = column(s, "FlPlnCmpntAttrDefNo");
        for (const Node& d : drows) {
            if (column(d, "FlPlnCmpntAttrDefNo") != key) continue;
            std::string value;
            pvo::xml::NodeList children = d.childNodes();
            // Two child elements A and B give "A|:|B|:|", while a plain text A gives just "A". A
            // defaults row without children leaves value empty, and that empty text then replaces
            // the structure's own.
            for (size_t i = 0; i < children.length(); ++i) {
                Node n = children.item(i);
                if (n.type() == pvo::xml::NodeType::Element) value += n.text() + kValueSeparator;
                else value = d.text();
            }
            s.setText(value);
        }
    }
}

FormPlan planForm(Document& doc, const FormSource& source, const FillValues& fill) {
    FormPlan plan;
    try {
        doc.loadXML(source.structureXml);
        if (!doc.documentElement()) throw ComError(E_FAIL);
        if (source.defaultsXml) {
            Document defaults;
            defaults.loadXML(*source.defaultsXml);
            if (defaults.documentElement()) mergeDefaults(doc, defaults);
        }
        std::string xml = doc.xml();
        if (fill) {
            try {
                // The callback may have changed xml before it failed, so the text is taken again
                // from doc, which still holds the merged state.
                if (fill(xml) < 0) xml = doc.xml();
            } catch (...) {
                xml = doc.xml();
            }
        }
        doc.loadXML(xml);
        // A profile that is given but has no rows yields an empty form; there is no fall back to
        // the structure's rows.
        if (source.profileXml) {
            Document profile;
            profile.loadXML(*source.profileXml);
            rowsByProfile(doc, profile, plan.fields);
        } else {
            rowsByStructure(doc, plan.fields);
        }
    } catch (const ComError& e) {
        plan.error = e;
    }
    return plan;
}

void writeProfileValues(Document& doc, const std::vector<FormValue>& form) {
    for (Node r : rowsOf(doc)) {
        bool written = false;
        if (r.hasAttribute("FlPlnCmpntAttrDefNo") && r.hasAttribute("FlPlnCmpntAttrDefDatTyp") &&
            r.hasAttribute("FlPlnCmpntAttrDefColNm")) {
            debugLine("KvTools: CProfilePage::SaveProfileData(), FlPlnCmpntAttrDefColNm = " +
                      r.getAttribute("FlPlnCmpntAttrDefColNm") + "\n");
            const std::int32_t n = decimalOr0(r.getAttribute("FlPlnCmpntAttrDefNo"));
            const std::int32_t t = decimalOr0(r.getAttribute("FlPlnCmpntAttrDefDatTyp"));
            auto it = std::find_if(form.begin(), form.end(), [n](const FormValue& v) { return v.number == n; });
            if (it != form.end()) {
                r.setText(it->value);
                written = true;
            } else if (t == 1) {
                // Without this, a boolean that the form does not show would keep whatever text the
                // structure or the defaults gave it.
                r.setText("False");
                written = true;
            }
        }
        if (!r.hasAttribute("MultiValuedFlg") || decimalOr0(r.getAttribute("MultiValuedFlg")) == 0) continue;
        debugLine("KvTools: CProfilePage::SaveProfileData(), MultiValuedFlg = " + r.getAttribute("MultiValuedFlg") +
                  "\n");
        std::string list;
        if (!written && r.selectSingleNode("v")) {
            // Values split by an earlier save: read them back one by one so a
            // second save keeps them apart.
            pvo::xml::NodeList children = r.childNodes();
            for (size_t i = 0; i < children.length(); ++i)
                if (children.item(i).type() == pvo::xml::NodeType::Element)
                    list += children.item(i).text() + kValueSeparator;
        } else {
            list = r.text();
        }
        debugLine("KvTools: CProfilePage::SaveProfileData(), strValueList = " + list + "\n");
        debugLine("KvTools: CProfilePage::SaveProfileData(), since we got the list, reset node text.\n");
        // The values are already copied into list, so the row can be emptied. A child that setText
        // leaves behind goes too, before the new elements are added.
        r.setText("");
        if (r.firstChild()) r.removeChild(r.firstChild());
        // With "A|:|B|:|" the first pass files A and keeps "B|:|", the second files B and keeps
        // nothing. Only text in front of a separator becomes an element, so the last value needs
        // one too. The 3 below is the length of kValueSeparator and must change with it.
        for (size_t at; (at = list.find(kValueSeparator)) != std::string::npos;) {
            std::string token = list.substr(0, at);
            list = list.substr(at + 3);
            Node v = doc.createElement("v");
            v.setText(token);
            r.appendChild(v);
            debugLine("KvTools: CProfilePage::SaveProfileData(), strToken = " + token + "\n");
            debugLine("KvTools: CProfilePage::SaveProfileData(), strSubList = " + list + "\n");
        }
        debugLine("KvTools: CProfilePage::SaveProfileData(), finished value list loop.\n");
    }
}

std::string rowText(const Document& doc, std::int32_t number) {
    std::string text;
    for (const Node& r : rowsOf(doc))
        if (r.hasAttribute("FlPlnCmpntAttrDefNo") && decimalOr0(r.getAttribute("FlPlnCmpntAttrDefNo")) == number)
            text = r.text();
    return text;
}

// With -12 "True" and -15 and -16 filled, a filled -17 is enough even if -7 is empty. The
// comparison is exact, so any other text in -12 skips the check.
bool vitalRecordComplete(const Document& doc) {
    if (rowText(doc, -12) != "True") return true;
    return !rowText(doc, -15).empty() && !rowText(doc, -16).empty() &&
           (!rowText(doc, -7).empty() || !rowText(doc, -17).empty());
}

std::set<std::string> namesIn(const std::string& targetsXml) {
    std::set<std::string> names;
    // Read without building the list's tree: a folder's list can hold thousands of rows.
    if (auto values = pvo::xml::childAttributes(targetsXml, "FlPlnCmpntNm"))
        for (std::optional<std::string>& n : *values)
            if (n) names.insert(std::move(*n));
    return names;
}

bool nameFreeIn(const std::string& targetsXml, const std::string& name) { return !namesIn(targetsXml).count(name); }

namespace {

// parseDate takes the first format that fits, so the order decides how an ambiguous text such as
// 3/4/2024 is read: the system's formats go first, the fixed ones are fallbacks.
QStringList dateFormats() {
    QLocale locale = QLocale::system();
    QStringList formats;
    QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    QString fourDigits = shortFormat;
    // Without the test, a format that already has yyyy would grow to yyyyyyyy. A short dd.MM.yy
    // becomes dd.MM.yyyy.
    if (!fourDigits.contains("yyyy")) fourDigits.replace("yy", "yyyy");
    formats << fourDigits << shortFormat << locale.dateFormat(QLocale::LongFormat) << "yyyy-M-d"
            << "d.M.yyyy"
            << "M/d/yyyy";
    formats.removeDuplicates();
    return formats;
}

QDate parseDate(const std::string& text, bool withTime) {
    const QString t = QString::fromStdString(text).trimmed();
    for (const QString& f : dateFormats()) {
        QDate d = QDate::fromString(t, f);
        if (d.isValid()) return d;
        // A bare date passes even when a time is allowed. A time that is present must fit one of
        // the patterns below and is then dropped.
        if (!withTime) continue;
        for (const char* time : {" H:mm:ss", " H:mm", "'T'H:mm:ss"}) {
            QDateTime dt = QDateTime::fromString(t, f + time);
            if (dt.isValid()) return dt.date();
        }
    }
    return {};
}

// The leading number of a text, as atof reads it (0 when there is none).
double leadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0;
    // On failure value keeps its 0. Reading stops at the first character that does not fit, so "12
    // kg" gives 12. The decimal sign is a point whatever the locale, so "3,5" gives 3.
    std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
    return value;
}

std::optional<double> parseAmount(const std::string& text) {
    QLocale locale = QLocale::system();
    QString t = QString::fromStdString(text).trimmed();
    t.remove(locale.currencySymbol(QLocale::CurrencySymbol));
    t.remove(locale.currencySymbol(QLocale::CurrencyIsoCode));
    t = t.trimmed();
    bool ok = false;
    double v = locale.toDouble(t, &ok);
    // An amount the system locale rejects gets a second try in the C locale, with a decimal point.
    if (!ok) v = QLocale::c().toDouble(t, &ok);
    if (!ok || t.isEmpty()) return std::nullopt;
    return v;
}

}  // namespace

std::string dateValue(const std::string& text, bool withTime) {
    QDate d = parseDate(text, withTime);
    if (!d.isValid()) return {};
    // Without zero padding, 5 March 2024 becomes "2024-3-5", a text that the yyyy-M-d entry of
    // dateFormats can read back.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d-%d-%d", d.year(), d.month(), d.day());
    return buf;
}

bool isDateText(const std::string& text, bool withTime) { return parseDate(text, withTime).isValid(); }

std::string realValue(const std::string& text) {
    // Written without the C library's locale, so a decimal comma never appears.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, leadingNumber(text), std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

// leadingNumber returns 0 for a text without a number as well as for a zero. Values within a
// millionth of 0 are therefore refused, unless the text is exactly "0".
bool isRealValid(const std::string& text) {
    double x = leadingNumber(text);
    return !(x > -0.000001 && x < 0.000001) || text == "0";
}

std::string currencyValue(const std::string& text) {
    std::optional<double> v = parseAmount(text);
    if (!v) return {};
    QLocale locale = QLocale::system();
    // Group separators are left out but the system's decimal sign stays, so 1234.5 becomes
    // "1234,50" where the comma is the decimal sign.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(*v, 'f', 2).toStdString();
}

bool isCurrencyValid(const std::string& text) { return parseAmount(text).has_value(); }

std::optional<RecentIds> RecentIds::parse(const std::string& text) {
    RecentIds r;
    int v[5] = {0, 0, 0, 0, 0};
    // sscanf stops at the first place it cannot read: "12,34,x" gives n = 2 and the ids 12, 34, 0,
    // 0, 0. Text without a leading number gives 0 or EOF, hence the test for n <= 0.
    int n = std::sscanf(text.c_str(), "%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4]);
    if (n <= 0) return std::nullopt;
    for (int i = 0; i < 5; ++i) r.ids[static_cast<size_t>(i)] = i < n ? v[i] : 0;
    return r;
}

std::string RecentIds::text() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d,%d,%d,%d,%d", ids[0], ids[1], ids[2], ids[3], ids[4]);
    return buf;
}

void RecentIds::choose(std::int32_t id) {
    // An id that is not found counts as sitting in the last place. From 1,2,3,4,5, choosing 4
    // gives 4,1,2,3,5, and choosing 9 gives 9,1,2,3,4.
    size_t at = 4;
    for (size_t i = 0; i < 5; ++i)
        if (ids[i] == id) {
            at = i;
            break;
        }
    for (size_t i = at; i > 0; --i) ids[i] = ids[i - 1];
    ids[0] = id;
}

bool RelationList::contains(std::int32_t viewId, std::int32_t componentId) const {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const Relation& r) { return r.viewId == viewId && r.componentId == componentId; });
}

// hasVersion is recorded here but not enforced, so a caller asks refusesVersion first. add and
// remove need the same versionView, or the flag stops matching the rows.
bool RelationList::add(const Relation& r, std::int32_t versionView) {
    if (contains(r.viewId, r.componentId)) return false;
    if (r.viewId == versionView) hasVersion = true;
    rows.push_back(r);
    return true;
}

void RelationList::remove(size_t index, std::int32_t versionView) {
    if (index >= rows.size()) return;
    if (rows[index].viewId == versionView) hasVersion = false;
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
}

std::string RelationList::xml() const {
    std::string out = "<List>";
    char buf[96];
    for (const Relation& r : rows) {
        std::snprintf(buf, sizeof buf, "<Item FlPlnViewID=\"%d\" FlPlnCmpntID=\"%d\" />", r.viewId, r.componentId);
        out += buf;
    }
    return out + "</List>";
}

std::string autoClassifyRequest(std::string xml, std::int32_t defId) {
    const std::string tag = "<Fields";
    const std::string insert = tag + " FlPlnCmpntDefID=\"" + std::to_string(defId) + "\"";
    // The inserted text begins with the tag itself, so the search resumes behind it; resuming at
    // the same place would find it again without end. With defId 7, <Fields a="1"> becomes <Fields
    // FlPlnCmpntDefID="7" a="1">, and closing tags do not match.
    for (size_t at = xml.find(tag); at != std::string::npos; at = xml.find(tag, at + insert.size()))
        xml.replace(at, tag.size(), insert);
    return xml;
}

}  // namespace quessel
