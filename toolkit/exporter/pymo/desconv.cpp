// What every design element starts with: its name, the design flags as attributes, its
// properties and the formats shared by fields and view columns.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/exporter/pymo/codeconv.h"
#include "toolkit/exporter/pymo/converters.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/pymdom.h"

namespace {

constexpr ZSTATUS kWrongItemType = 575;
const char kHideLetters[] = "nw3456789";
const char kKindLetters[] = "#i@yUWFGtsXmQ";

const PymLetterAttr kDesignLetters[] = {
    {'A', PYMW("insertdialog")}, {'C', PYMW("nocompose")},       {'D', PYMW("noquery")},   {'d', PYMW("defaultdesign")},
    {'H', PYMW("otherdialog")},  {'N', PYMW("newinsertdialog")}, {'P', PYMW("noreplace")}, {'q', PYMW("showinsearch")},
    {'u', PYMW("runaswebuser")}, {'x', PYMW("norenderv3")},      {'\0', nullptr},
};

struct Defaults {
    const char* design;
    const char* hide;
};

Defaults defaultsOf(NoteConverter::NoteKind kind) {
    switch (kind) {
        case NoteConverter::kclSubform: return {"ACx", "3"};
        case NoteConverter::kclPage:
        case NoteConverter::kclFrameset:
        case NoteConverter::kclImageResource: return {"CQ", "34"};
        case NoteConverter::kclAppletResource: return {"", "34"};
        case NoteConverter::kclFolder:
        case NoteConverter::kclNavigator: return {"", "3"};
        case NoteConverter::kclSharedActions: return {"CQ", "n"};
        default: return {"", ""};
    }
}

void check(ZSTATUS status) {
    if (status) throw TamselStatusException(status);
}

// At most limit bytes of the text, cut before a character the limit would split.
void cutToCharacters(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return;
    std::size_t at = 0;
    while (at < limit) {
        std::size_t rest = text.size() - at;
        std::uint16_t step =
            zphCharNext(text.data() + at, rest > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(rest), nullptr);
        if (step == 0 || at + step > limit) break;
        at += step;
    }
    text.resize(at);
}

// The text of an item, list entries joined by the bar; at most capacity - 1 bytes.
std::string joinedText(ZNOTEHANDLE note, const char* name, std::size_t capacity) {
    std::uint16_t count = zphItemGetTextListCount(note, name);
    std::string out;
    char buffer[512];
    if (count == 0) {
        std::uint16_t n = zphItemGetText(note, name, buffer, static_cast<std::uint16_t>(sizeof buffer));
        out.assign(buffer, n);
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t n = zphItemGetTextListEntry(note, name, i, buffer, static_cast<std::uint16_t>(sizeof buffer));
        if (i) out += '|';
        out.append(buffer, n);
    }
    cutToCharacters(out, capacity - 1);
    return out;
}

// A part of a title as the object layer writes it, without blanks at its ends.
std::string trimmedPart(const std::string& part) {
    std::size_t a = part.find_first_not_of(" \t"), b = part.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : part.substr(a, b - a + 1);
}

// The text as the import gets it back: through the output's UTF-16 and into GMBCS again,
// where a byte that is no character, and a character XML cannot carry (the writer puts the
// replacement character for it), takes the bytes of the replacement character.
std::string asImported(const std::string& text) {
    if (text.empty()) return text;
    GmbcsToUnicode wide;
    wide.Convert(text.data(), static_cast<int>(text.size()));
    std::u16string units(wide.GetText(), wide.GetCharCount());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t& u = units[i];
        bool pair =
            u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
        if (pair) ++i;
        else if ((u < 32 && u != 9 && u != 10 && u != 13) || (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE) u = 0xFFFD;
    }
    std::string back(units.size() * 3 + 4, '\0');
    std::uint16_t n = zphTranslate(ZXLATE_UTF16_TO_GMBCS, units.data(), static_cast<std::uint16_t>(2 * units.size()),
                                   back.data(), static_cast<std::uint16_t>(back.size()));
    back.resize(n);
    return back;
}

std::string itemText(ZNOTEHANDLE note, const char* name, std::uint16_t capacity) {
    std::string buffer(capacity, '\0');
    std::uint16_t n = zphItemGetText(note, name, buffer.data(), capacity);
    buffer.resize(n);
    return buffer;
}

// The whole text of an item, however long: its value is never shorter than its text.
std::string wholeItemText(ZNOTEHANDLE note, const char* name) {
    std::uint32_t length = 0;
    ZBLOCKID value{};
    if (zphItemInfo(note, name, static_cast<std::uint16_t>(std::strlen(name)), nullptr, nullptr, &value, &length) != 0)
        return std::string();
    return itemText(note, name, static_cast<std::uint16_t>(std::min<std::uint32_t>(length + 1, 0xFFFF)));
}

}  // namespace

void NoteConverter::AddStandardDesignFilter(ItemFilter& filter) {
    filter.AddFlags(0x0100);
    for (std::uint16_t type : {2, 8, 9, 10}) filter.AddType(type);
}

void NoteConverter::WriteDesignHeader(CPymElementCursor& element, ItemFilter& filter) {
    // The help documents are found by their kind: the import takes no name, alias or
    // comment for them, so their title and comment go out as items.
    bool help = mClass == kclHelpAbout || mClass == kclHelpUsing;
    std::string title = help ? std::string() : joinedText(mhNote, "$TITLE", 501);
    if (!help) {
        // A title is text: one of another type would be written as its text form.
        std::uint16_t type = 0;
        if (zphItemInfo(mhNote, "$TITLE", 6, nullptr, &type, nullptr, nullptr) == 0 && type != ZTYPE_TEXT &&
            type != ZTYPE_TEXT_LIST)
            PymThrowDamagedIn(mhNote, "$TITLE");
        filter.AddExact("$TITLE");
    }
    // A zero byte ends the text the output can carry.
    if (std::size_t zero = title.find('\0'); zero != std::string::npos) title.resize(zero);
    std::size_t bar = title.find('|');
    std::string name = title.substr(0, bar);
    std::string alias = bar == std::string::npos ? std::string() : title.substr(bar + 1);
    if (!alias.empty() && alias[0] == '|') alias.erase(0, 1);
    // A form, subform, page, view or folder is known by its name or alias, a shared field
    // and an image resource by their name: one without is a damaged title, and no import
    // could take it back.
    bool named =
        mClass == kclForm || mClass == kclSubform || mClass == kclPage || mClass == kclView || mClass == kclFolder;
    bool byName = mClass == kclSharedField || mClass == kclImageResource;
    if (name.empty() && ((named && alias.empty()) || byName)) PymThrowDamagedIn(mhNote, "$TITLE");
    // The title the import would write must pass the object layer's check of titles (the
    // length of each part, the cascade levels), or it could not be made again.
    if (!help) {
        std::uint16_t noteClass = 0;
        check(zphNoteGetHeader(mhNote, ZNOTE_FIELD_CLASS, &noteClass));
        noteClass &= static_cast<std::uint16_t>(~(0x8000 | 0x1000));
        bool view = mClass == kclView || mClass == kclFolder;
        std::string full = trimmedPart(asImported(name)), rest = trimmedPart(asImported(alias));
        // A view or folder is made by its name: an alias alone cannot make one.
        if (view && full.empty()) PymThrowDamagedIn(mhNote, "$TITLE");
        if (!rest.empty()) full += (view ? "|" : " | ") + rest;
        VKSTATUS s = VkNoteBody::ValidateTitle(full.c_str(), noteClass);
        if (s != 0 && s != VKERR_WRONG_NOTE_CLASS) PymThrowDamagedIn(mhNote, "$TITLE");
    }
    if (!name.empty()) element.addAttributeGmbcs(PYMW("name"), name.data(), static_cast<int>(name.size()));
    if (bar != std::string::npos)
        element.addAttributeGmbcs(PYMW("alias"), alias.data(), static_cast<int>(alias.size()));
    WriteDesignProperties(element, filter);
    std::uint16_t noteClass = 0;
    check(zphNoteGetHeader(mhNote, ZNOTE_FIELD_CLASS, &noteClass));
    if (noteClass & 0x8000) element.addAttribute(PYMW("default"), PYMW("true"));
    if (noteClass & 0x1000) element.addAttribute(PYMW("private"), PYMW("true"));
    if (help) return;
    std::string comment = wholeItemText(mhNote, "$Comment");
    if (!comment.empty()) element.addAttributeGmbcs(PYMW("comment"), comment.data(), static_cast<int>(comment.size()));
    filter.AddExact("$Comment");
}

void NoteConverter::WriteDesignProperties(CPymElementCursor& element, ItemFilter& filter) {
    WriteNoteInfo(element);

    std::string flags = itemText(mhNote, "$Flags", 33);
    std::string hide, rest;
    PymLettersSplit(flags.c_str(), kHideLetters, &hide, &rest);
    Defaults defaults = defaultsOf(mClass);
    if (!PymLettersSame(hide.c_str(), defaults.hide)) {
        std::string names;
        static const struct {
            char letter;
            const char* name;
        } kHideNames[] = {{'n', "tamsel"}, {'w', "web"}, {'3', "v3"}, {'4', "v4"}};
        for (const auto& h : kHideNames) {
            if (!PymLetterIn(h.letter, hide.c_str()) || PymLetterIn(h.letter, defaults.hide)) continue;
            if (!names.empty()) names += ' ';
            names += h.name;
        }
        if (!names.empty()) element.addAttributeAscii(PYMW("hide"), names.c_str());
    }
    bool view = mClass == kclView || mClass == kclFolder;
    if (view) {
        element.addAttribute(PYMW("showinmenu"), PymLetterIn('Y', rest.c_str()) ? PYMW("false") : PYMW("true"));
        rest = PymLettersRemove(rest.c_str(), "Y");
    }
    rest = PymLettersRemove(rest.c_str(), kKindLetters);
    element.writeLetters(rest.c_str(), defaults.design, kDesignLetters, u"x.desflags");
    filter.AddExact("$Flags");

    std::string web = itemText(mhNote, "$WebFlags", 33);
    if (PymLetterIn('B', web.c_str())) element.addAttribute(PYMW("useapplet"), PYMW("true"));
    if (PymLetterIn('H', web.c_str())) element.addAttribute(PYMW("treatashtml"), PYMW("true"));
    if (view && PymLetterIn('S', web.c_str())) element.addAttribute(u"allowdocselection", PYMW("true"));
    if (!view && PymLetterIn('F', web.c_str())) element.addAttribute(PYMW("htmlallfields"), PYMW("true"));
    filter.AddExact("$WebFlags");

    if (mClass != kclSharedField && mClass != kclSubform) {
        std::string access = itemText(mhNote, "$PublicAccess", 11);
        element.addAttribute(PYMW("publicaccess"), !access.empty() && access[0] == '1' ? PYMW("true") : PYMW("false"));
        filter.AddExact("$PublicAccess");
    }
    std::string version = itemText(mhNote, "$DesignerVersion", 11);
    if (!version.empty()) element.addAttributeAscii(PYMW("designerversion"), version.c_str());
    filter.AddExact("$DesignerVersion");
    std::string from = wholeItemText(mhNote, "$Class");
    if (!from.empty()) element.addAttributeGmbcs(PYMW("fromtemplate"), from.data(), static_cast<int>(from.size()));
    std::string language = wholeItemText(mhNote, "$LANGUAGE");
    if (!language.empty())
        element.addAttributeGmbcs(PYMW("language"), language.data(), static_cast<int>(language.size()));
    filter.AddExact("$Class");
    filter.AddExact("$LANGUAGE");

    std::uint16_t updaters = zphItemGetTextListCount(mhNote, "$UpdatedBy");
    if (updaters) {
        CPymElementCursor updated(element, PYMW("updatedby"));
        for (std::uint16_t i = 0; i < updaters; ++i) {
            // Read past the limit, so that a character the limit splits can be seen whole.
            char name[256 + 5];
            std::uint16_t n = zphItemGetTextListEntry(mhNote, "$UpdatedBy", i, name, sizeof name);
            std::string entryText(name, n);
            cutToCharacters(entryText, 256);
            CPymElementCursor entry(updated, PYMW("name"));
            entry.addTextGmbcs(entryText.data(), static_cast<int>(entryText.size()));
        }
    }
    filter.AddExact("$UpdatedBy");
}

void NoteConverter::WriteFormulaCode(const char* itemName, CPymElementCursor& parent, const PymChar* eventName) {
    std::uint16_t type = 0;
    ZBLOCKID value{};
    std::uint32_t length = 0;
    ZSTATUS s = zphItemInfo(mhNote, itemName, static_cast<std::uint16_t>(std::strlen(itemName)), nullptr, &type, &value,
                            &length);
    if (s == ZERR_ITEM_NOT_FOUND) return;
    check(s);
    if (type != ZTYPE_FORMULA) throw TamselStatusException(kWrongItemType);
    CPymPlace place{std::string_view(itemName)};  // a damaged formula is refused naming its item
    const auto* p = static_cast<const unsigned char*>(zphBlockLock(value));
    if (p && length > 2) parent.writeCodeEvent(eventName, p + 2, length - 2, false);
    if (p) zphBlockUnlock(value);
    doc().getItemFilter().AddCopy(itemName);
}

void PymWriteDateTimeFormat(const ZTFMT* format, CPymElementCursor& parent, bool omitThisYear, std::uint32_t) {
    static const PymEnumAttr kDates[] = {
        {0, PYMW("yearmonthday")},  {1, PYMW("yearmonthday")},  {2, u"monthday"},        {3, PYMW("yearmonth")},
        {4, PYMW("year4monthday")}, {5, PYMW("year4monthday")}, {6, PYMW("year4month")}, {0, nullptr},
    };
    static const PymEnumAttr kTimes[] = {{0, u"hourminutesecond"}, {1, u"hourminute"}, {2, u"hour"}, {0, nullptr}};
    static const PymEnumAttr kZones[] = {{0, u"never"}, {1, PYMW("sometimes")}, {2, u"always"}, {0, nullptr}};
    static const PymEnumAttr kShows[] = {
        {0, PYMW("date")}, {1, PYMW("time")}, {2, u"datetime"}, {3, u"datetimetoday"}, {0, nullptr}};
    CPymElementCursor e(parent, u"datetimeformat");
    e.writeEnum(PYMW("date"), format->date, kDates);
    if (format->date == 1 || format->date == 5 || omitThisYear) e.addAttribute(u"omitthisyear", PYMW("true"));
    e.writeEnum(PYMW("time"), format->time, kTimes);
    e.writeEnum(PYMW("zone"), format->zone, kZones);
    e.writeEnum(PYMW("show"), format->display, kShows);
}

void PymWriteNumberFormat(const ZNFMT* format, CPymElementCursor& parent, std::uint32_t) {
    static const PymEnumAttr kFormats[] = {
        {0, u"general"}, {1, u"fixed"}, {2, u"scientific"}, {3, u"currency"}, {0, nullptr}};
    CPymElementCursor e(parent, u"numberformat");
    e.writeEnum(PYMW("format"), format->format, kFormats);
    if (format->attributes & 0x08) e.addAttribute(u"digits", PYMW("varying"));
    else e.writeDecimal(u"digits", format->digits);
    e.writeBoolean(u"punctuated", (format->attributes & 0x01) != 0);
    e.writeBoolean(u"parens", (format->attributes & 0x02) != 0);
    e.writeBoolean(u"percent", (format->attributes & 0x04) != 0);
}

void NoteConverter::WriteDateTimeFormat(const ZTFMT* format, CPymElementCursor& parent, bool omitThisYear) {
    PymWriteDateTimeFormat(format, parent, omitThisYear, doc().getExportFlags());
}

void NoteConverter::WriteNumberFormat(const ZNFMT* format, CPymElementCursor& parent) {
    PymWriteNumberFormat(format, parent, doc().getExportFlags());
}
