/*
 * Flattens an open view into labelled strings in a fixed order, so two dumps can be compared line
 * by line and a difference names its field. Text and formulas pass through helpers that turn null
 * handles into fixed strings, while fixed-size records are dumped as raw bytes in hex. The view
 * must be open, since its body is dereferenced without a test.
 */
#pragma once
// The decoded design of an open view or folder as text lines, so that a design read in
// one process can be compared with the same design read in another.

#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/cppapi/vkview.h"

namespace viewdump {

// Bytes come out in memory order, two digits each: a record holding 0x0a, 0xff gives "0aff".
// Reading them as unsigned char keeps 0xff from being sign-extended to ffffffff.
template <typename T>
std::string hexOf(const T& record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    std::string out;
    char b[3];
    for (std::size_t i = 0; i < sizeof record; ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        out += b;
    }
    return out;
}

// Takes the length from the byte count, not from a terminator. A null string and an empty one both
// give "".
inline std::string textOf(const VkString& s) {
    return s.IsNull() || !s.GetTextPtr() ? std::string() : std::string(s.GetTextPtr(), s.GetByteCount());
}

// A missing formula prints as "(none)", so it stays distinct from one whose text is empty.
inline std::string formulaText(const VkFormula& f) { return f.IsNull() ? std::string("(none)") : textOf(f.GetText()); }

inline std::vector<std::string> describe(VkViewFolder& view) {
    std::vector<std::string> lines;
    VkViewFolderBody* body = view.GetViewFolderBody();
    lines.push_back("name=" + textOf(view.GetName()));
    lines.push_back("alias=" + textOf(view.GetAlias()));
    lines.push_back("comment=" + textOf(view.GetComment()));
    lines.push_back("template=" + textOf(view.GetDesignTemplateName()));
    lines.push_back("folder=" + std::to_string(view.IsFolder()));
    lines.push_back("private=" + std::to_string(view.IsPrivate()));
    lines.push_back("flags=" + view.GetDesignFlags().GetLetters());
    lines.push_back("table=" + hexOf(view.GetTableFormat()));
    lines.push_back("table2=" + hexOf(view.GetTableFormat2()));
    lines.push_back("table3=" + hexOf(view.GetTableFormat3()));
    // Calendar records are listed for calendar views only, so a dump of another view is one line
    // shorter.
    if (view.IsCalendar()) lines.push_back("calendar=" + hexOf(body->CalendarFormat) + hexOf(body->CalendarFormat2));
    lines.push_back("uniqueKeys=" + std::to_string(view.GetUniqueKeys()));
    lines.push_back("publicAccess=" + std::to_string(view.GetPublicAccess()));
    lines.push_back("links=" + hexOf(view.GetActiveLinkColor().GetColorValue()) +
                    hexOf(view.GetUnvisitedLinkColor().GetColorValue()) +
                    hexOf(view.GetVisitedLinkColor().GetColorValue()));
    VkFormula selection, form;
    view.GetSelectionFormula(&selection);
    view.GetFormFormula(&form);
    lines.push_back("selection=" + formulaText(selection));
    lines.push_back("formFormula=" + formulaText(form));
    // Each name is followed by ";", so an empty list leaves just "readers=".
    std::string readers;
    for (std::uint32_t i = 0; i < body->Readers.GetCount(); ++i) readers += textOf(body->Readers[i].GetText()) + ";";
    lines.push_back("readers=" + readers);
    for (std::uint32_t i = 0; i < view.GetColumnCount(); ++i) {
        VkVFColumn c;
        view.GetColumn(i, &c);
        VkFormula f;
        // With throwing off, a failing GetFormula does not end the dump: its status is ignored,
        // and a formula still null prints as "(none)".
        VkThrowModeScope off(false);
        c.GetFormula(&f);
        std::string n = "column." + std::to_string(i) + ".";
        lines.push_back(n + "title=" + textOf(c.GetTitle()));
        lines.push_back(n + "item=" + textOf(c.GetItemName()));
        lines.push_back(n + "formula=" + formulaText(f));
        lines.push_back(n + "format=" + hexOf(c.GetFormat()));
        lines.push_back(n + "format2=" + hexOf(c.GetFormat2()));
    }
    return lines;
}

}  // namespace viewdump
