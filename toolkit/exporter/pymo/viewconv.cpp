// Views and folders: the "$ViewFormat" structure read into its parts, the view's display
// settings, its code and its columns.

#include <cstdio>
#include <cstring>
#include <memory>

#include "toolkit/exporter/pymo/codeconv.h"
#include "toolkit/exporter/pymo/converters.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/pymo/richtext.h"

namespace {

// Writes a view or folder note as a "view" or "folder" element with its display attributes, code,
// columns and remaining items. ReadViewFormat locks the "$ViewFormat" value, checks it and records
// where its parts start; WriteViewAttributes and WriteColumns then read fields straight out of the
// locked bytes through those offsets. WriteViewNote drives these steps and holds the lock until
// both are done. An offset of 0 means that the part is absent, and damaged values end the export
// of the note with an exception.
constexpr ZSTATUS kBadView = 257;
// Record kinds passed to zphOdsLength, which gives the stored length of each; the code steps
// through the value by these lengths and not by sizeof.
constexpr std::uint16_t kOdsTable = 29, kOdsColumn = 30, kOdsTable2 = 43, kOdsColumn2 = 428, kOdsTable3 = 707,
                        kOdsCollation = 59;

// Copies the bytes because a field can lie at an odd address, where a direct 16-bit read is not
// allowed on every machine. The caller checks the range.
std::uint16_t w(const unsigned char* p, std::uint32_t offset) {
    std::uint16_t v;
    std::memcpy(&v, p + offset, 2);
    return v;
}
std::uint32_t dw(const unsigned char* p, std::uint32_t offset) {
    std::uint32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}
// Takes five bytes: a flag word, then one byte each for red, green and blue.
ZCOLOR_VALUE color(const unsigned char* p) {
    ZCOLOR_VALUE c{};
    std::memcpy(&c.flags, p, 2);
    c.red = p[2];
    c.green = p[3];
    c.blue = p[4];
    return c;
}

// The row with the null name ends the table; the value 0 cannot, since it is also a real entry.
const PymEnumAttr kRowSpacing[] = {{0, u"1"}, {1, u"1.25"}, {2, u"1.5"}, {3, u"1.75"}, {4, u"2"}, {0, nullptr}};
const PymEnumAttr kHeaderAlign[] = {{0, u""}, {0x40, PYMW("right")}, {0x80, PYMW("center")}, {0, nullptr}};
const PymEnumAttr kAlign[] = {{0, u""}, {1, PYMW("right")}, {2, PYMW("center")}, {0, nullptr}};
const PymEnumAttr kSort[] = {{0, u""}, {1, u"ascending"}, {5, u"descending"}, {0, nullptr}};
// The values are bits in their place within the flag word, so the mask used with the table must
// not be followed by a shift.
const PymEnumAttr kResort[] = {{0, u""},         {0x100, u"ascending"},   {0x200, u"descending"},
                               {0x300, u"both"}, {0x800, PYMW("toview")}, {0, nullptr}};
const PymEnumAttr kResort2[] = {{0, u""}, {0x1000, u"ascending"}, {0x3000, u"descending"}, {0, nullptr}};
const PymEnumAttr kTotals[] = {{0, u""},
                               {0x04, PYMW("total")},
                               {0x14, u"averageperentry"},
                               {0x08, u"averageperchild"},
                               {0x0C, u"percentoverall"},
                               {0x10, u"percentparent"},
                               {0, nullptr}};
const PymEnumAttr kSeparators[] = {{0, u""},
                                   {0x1000, PYMW("space")},
                                   {0x2000, u"comma"},
                                   {0x3000, u"semicolon"},
                                   {0x4000, u"newline"},
                                   {0x5000, u"blankline"},
                                   {0, nullptr}};
// Single bits of the first column flag word. WriteColumns masks out the bits that have attributes
// of their own before it uses this table.
const PymFlagAttr kColumnFlags[] = {
    {0x02, u"categorized"},      {0x08, u"hidden"},         {0x10, u"responsesonly"},
    {0x40, PYMW("showasicons")}, {0x400, PYMW("twisties")}, {0, nullptr},
};

// Turns any status but 0 into an exception, so callers handle beforehand the codes they accept,
// such as ZERR_ITEM_NOT_FOUND.
void check(ZSTATUS status) {
    if (status) throw TamselStatusException(status);
}

// An enumerated column value; a value the table lacks is written only as diagnostics.
void writeValue(CPymElementCursor& e, const PymChar* name, std::uint32_t value, const PymEnumAttr* table,
                const char16_t* unknownName, std::uint32_t flags) {
    if (e.writeEnum(name, value, table)) return;
    if (!(flags & kPymExportUnknownValues)) return;
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    e.addAttributeAscii(unknownName, text);
}

}  // namespace

// Offsets count from base, and 0 can mean "absent" because the type word lies there. A base that
// is not null means that the value is locked and still has to be unlocked.
struct NoteConverter::ViewFormatParts {
    ZBLOCKID value{};
    const unsigned char* base = nullptr;  // the locked value, type word included
    std::uint32_t length = 0;
    std::uint8_t version = 0, flags = 0;
    std::uint16_t columns = 0, tableFlags = 0, tableFlags2 = 0;
    std::uint32_t column = 0, texts = 0, table2 = 0, column2 = 0, table3 = 0;
};

// Returns false if the note has no such item and throws if the item is damaged. After true, the
// value is still locked and the caller must unlock it. The value holds the type word, table
// record, column records, packed texts, second table record, second column records and third table
// record, in that order.
bool NoteConverter::ReadViewFormat(ViewFormatParts& parts) {
    std::uint16_t type = 0;
    ZSTATUS s = zphItemInfo(mhNote, "$ViewFormat", 11, nullptr, &type, &parts.value, &parts.length);
    if (s == ZERR_ITEM_NOT_FOUND) return false;
    check(s);
    parts.base = static_cast<const unsigned char*>(zphBlockLock(parts.value));
    if (!parts.base) throw TamselStatusException(kBadView);
    std::uint32_t tableLength = zphOdsLength(kOdsTable), columnLength = zphOdsLength(kOdsColumn);
    // The length is tested first, so that the type word and the table record are read only when
    // they are there.
    bool valid = parts.length >= 2u + tableLength && w(parts.base, 0) == 5;
    if (valid) {
        const unsigned char* t = parts.base + 2;
        parts.version = t[0];
        parts.flags = t[1];
        parts.columns = w(t, 2);
        parts.tableFlags = w(t, 6);
        parts.tableFlags2 = w(t, 8);
        // The product is taken in 64 bits, so a large column count cannot wrap round and pass the
        // test.
        valid = parts.version == 1 && (parts.flags & 0xF0) == 0 &&
                parts.length >= 2u + tableLength + std::uint64_t(parts.columns) * columnLength;
    }
    if (!valid) {
        // The caller's Unlock guard is created only after this method returns, so the lock has to
        // be released here before the throw.
        zphBlockUnlock(parts.value);
        parts.base = nullptr;
        // Damaged data, not a fault of the converter: the refusal names the note, and no
        // assertion line goes to the caller's standard error beside it.
        throw TamselStatusException(kBadView);
    }
    parts.column = 2 + tableLength;
    std::uint32_t textBytes = 0;
    for (std::uint16_t i = 0; i < parts.columns; ++i) {
        const unsigned char* c = parts.base + parts.column + i * columnLength;
        // The four lengths are those of the name, title, formula and constant, whose bytes follow
        // each other in the text area.
        textBytes += w(c, 4) + w(c, 6) + w(c, 8) + w(c, 10);
    }
    // Without texts, the offsets of the later parts stay 0 and those parts are not looked for.
    if (textBytes == 0) return true;
    parts.texts = parts.column + parts.columns * columnLength;
    std::uint32_t at = parts.texts + textBytes;
    // Testing at first keeps the subtraction from wrapping: with at 500 and a length of 480 it
    // would give a huge number instead of a shortage.
    auto fits = [&](std::uint64_t n) { return at <= parts.length && parts.length - at >= n; };
    // Each part is looked for only if the one before it fits. So column2 implies table2, and
    // table3 implies both.
    if (fits(zphOdsLength(kOdsTable2))) {
        parts.table2 = at;
        at += zphOdsLength(kOdsTable2);
        if (fits(std::uint64_t(parts.columns) * zphOdsLength(kOdsColumn2))) {
            parts.column2 = at;
            at += parts.columns * zphOdsLength(kOdsColumn2);
            if (fits(zphOdsLength(kOdsTable3))) parts.table3 = at;
        }
    }
    return true;
}

// Writes the attributes first, then scripts and formulas, the action bar, the columns and last the
// other items. The filter collects the names of items dealt with on the way, so each Add has to
// come before WriteItems receives it.
void NoteConverter::WriteViewNote() {
    doc().resetItemFilter();
    ItemFilter& filter = doc().getItemFilter();
    if (mClass != kclView && mClass != kclFolder) throw TamselStatusException(kBadView);
    CPymElementCursor view(doc(), mClass == kclView ? PYMW("view") : PYMW("folder"));
    AddStandardDesignFilter(filter);
    WriteDesignHeader(view, filter);
    ViewFormatParts parts;
    bool hasFormat = ReadViewFormat(parts);
    // Releases the value on a normal return and also when a later step throws. It does nothing if
    // there was no format, as base is then null.
    struct Unlock {
        ViewFormatParts& p;
        ~Unlock() {
            if (p.base) zphBlockUnlock(p.value);
        }
    } unlock{parts};
    if (hasFormat) WriteViewAttributes(view, parts);
    // An element's attributes are written together with its start tag, so the format attributes
    // are set before this point.
    doc().markCanStreamOpen(view);
    {
        CPymElementCursor globals(view, u"globals");
        // A note without a global script should not leave an empty element behind.
        globals.getNode()->setFlags(CPymDomNode::omitIfEmpty);
        PymWriteScriptItem(mhNote, "$ViewGlobalScript", globals);
        filter.Add("$ViewGlobalScript");
    }
    // Only a view gets a selection formula here; a folder goes without one.
    if (mClass == kclView) WriteFormulaCode("$Formula", view, PYMW("selection"));
    WriteFormulaCode("$FormFormula", view, PYMW("form"));
    WriteFormulaCode("$AppHelpFormula", view, u"helprequest");
    PymWriteActionBar(mhNote, view, false);
    filter.Add("$Collection");
    filter.Add("$FormulaClass");
    if (hasFormat) {
        WriteColumns(view, parts);
        filter.Add("$ViewFormat");
    }
    WriteItems(view, &filter);
    doc().markCanStreamClose(view);
}

// Draws on three sources: the flags of the table record, the second and third table records if
// they are present, and the "$Collation" item.
void NoteConverter::WriteViewAttributes(CPymElementCursor& e, const ViewFormatParts& parts) {
    std::uint16_t f = parts.tableFlags;
    // The first bit that matches wins: with 0x0014 set, the result is "standard".
    e.addAttribute(PYMW("unreadmarks"), (f & 0x0004)   ? PYMW("standard")
                                        : (f & 0x0010) ? PYMW("unreadonly")
                                                       : PYMW("none"));
    e.addAttribute(u"onopengoto", (f & 0x0020) ? PYMW("top") : (f & 0x0040) ? u"bottom" : u"lastopened");
    // Both bits together have a meaning of their own, so they are tested before the single bits;
    // otherwise 0x3000 would come out as "refreshtop".
    e.addAttribute(u"onrefresh", (f & 0x3000) == 0x3000 ? u"refresh"
                                 : (f & 0x1000)         ? u"refreshtop"
                                 : (f & 0x2000)         ? u"refreshbottom"
                                                        : u"displayindicator");
    e.addAttribute(u"headers", (f & 0x0100) ? PYMW("none") : (f & 0x0400) ? PYMW("simple") : u"beveled");
    e.writeBoolean(u"opencollapsed", (f & 0x0001) != 0);
    // This bit and the margin bit 0x0200 switch something off, hence the comparison with 0. For
    // flags 0x0202 both attributes are false.
    e.writeBoolean(PYMW("showresponsehierarchy"), (f & 0x0002) == 0);
    e.writeBoolean(PYMW("showmargin"), (f & 0x0200) == 0);
    e.writeBoolean(PYMW("shrinkrows"), (f & 0x0800) != 0);
    e.writeBoolean(u"extendlastcolumn", (f & 0x4000) != 0);
    if (parts.table2) {
        const unsigned char* t = parts.base + parts.table2;
        e.writeColorIndex(PYMW("unreadcolor"), t[10 + 2], 0xFFFF);
        e.writeColorIndex(PYMW("totalscolor"), t[14 + 2], 0xFFFF);
        // The counts, the spacing and the HTML bit are read only if this marker word is present.
        if (w(t, 22) == 0x2BAD) {
            // Past the counts and spacings a view can have, the bytes are damaged: the import
            // refuses them, and a spacing of no name would be dropped.
            if (t[24] > 9 || t[28] > 5 || t[25] > 4) refuseDamaged("$ViewFormat", 11);
            e.writeDecimal(u"rowlinecount", t[24]);
            e.writeDecimal(u"headerlinecount", t[28]);
            e.writeEnum(u"rowspacing", t[25], kRowSpacing);
            // The element may already carry this attribute from an earlier step, and it must not
            // appear twice.
            if ((t[29] & 0x02) && !e.hasAttribute(PYMW("treatashtml")))
                e.addAttribute(PYMW("treatashtml"), PYMW("true"));
        }
        // The third table holds full colours and takes precedence; without it, the colour indexes
        // of the second table are used.
        if (parts.table3) {
            const unsigned char* t3 = parts.base + parts.table3;
            e.writeColor(PYMW("bgcolor"), color(t3 + 6));
            if (f & 0x0080) e.writeColor(u"altrowcolor", color(t3 + 12));
        } else {
            e.writeColorIndex(PYMW("bgcolor"), w(t, 2), 0xFFFF);
            if (f & 0x0080) e.writeColorIndex(u"altrowcolor", w(t, 20), 0xFFFF);
        }
    }
    // The mask covers the bits handled above and leaves 0x0008 and 0x8000. Flags of 0x800C give
    // "8008" in x.flags.
    std::uint32_t left = f & ~0x7FF7u;
    if (left && (doc().getExportFlags() & kPymExportUnknownValues)) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", left);
        e.addAttributeAscii(u"x.flags", text);
    }
    std::uint16_t type = 0;
    ZBLOCKID value{};
    std::uint32_t length = 0;
    ZSTATUS s = zphItemInfo(mhNote, "$Collation", 10, nullptr, &type, &value, &length);
    // A missing "$Collation" is no error; the uniquekeys attribute is simply not written.
    if (s == ZERR_ITEM_NOT_FOUND) return;
    check(s);
    if (type != 2) return;
    const auto* p = static_cast<const unsigned char*>(zphBlockLock(value));
    // The flag byte lies 4 bytes into the record, after the type word. A value too short for the
    // record is passed over, but still unlocked.
    if (p && length >= 2u + zphOdsLength(kOdsCollation)) e.writeBoolean(PYMW("uniquekeys"), (p[2 + 4] & 0x01) != 0);
    if (p) zphBlockUnlock(value);
}

// Walks the column records, the second records and the packed texts side by side. The variable
// text holds the offset of the current column's name. With lengths 4, 6, 10 and 2, the title
// starts at text + 4, the formula at text + 10 and the next column's name at text + 22.
void NoteConverter::WriteColumns(CPymElementCursor& view, const ViewFormatParts& parts) {
    FontTable fonts;
    fonts.LoadFontTable(mhNote, &doc());
    std::uint32_t flags = doc().getExportFlags();
    std::uint32_t columnLength = zphOdsLength(kOdsColumn), column2Length = zphOdsLength(kOdsColumn2);
    std::uint32_t text = parts.texts;
    auto gmbcs = [&](CPymElementCursor& e, const PymChar* name, std::uint32_t at, std::uint16_t n) {
        // A text that is empty or would run past the end of the value is left out, and the column
        // goes on without it.
        if (n && at + n <= parts.length) e.addAttributeGmbcs(name, reinterpret_cast<const char*>(parts.base + at), n);
    };
    for (std::uint16_t i = 0; i < parts.columns; ++i) {
        const unsigned char* c = parts.base + parts.column + i * columnLength;
        // Stands in for a missing second record, so that its fields read as 0. The highest field
        // read ends at byte 26, well inside the array.
        unsigned char none[64] = {};
        const unsigned char* c2 = parts.column2 ? parts.base + parts.column2 + i * column2Length : none;
        std::uint16_t flags1 = w(c, 2), nameLength = w(c, 4), titleLength = w(c, 6), formulaLength = w(c, 8),
                      constantLength = w(c, 10), width = w(c, 12), flags2 = w(c, 18), separator = w(c, 30);
        std::uint16_t flags3 = w(c2, 24);
        // A column is at least a character (8 eighths) wide: a narrower one is damaged, and
        // the import could not make it.
        if (width < 8) refuseDamaged("$ViewFormat", 11);
        // A second sort goes by another column of the view.
        if ((flags1 & 0x1000) && (parts.columns < 2 || w(c2, 22) == i || w(c2, 22) >= parts.columns))
            refuseDamaged("$ViewFormat", 11);
        CPymElementCursor column(view, PYMW("column"));
        {
            CPymElementCursor font(column, PYMW("font"));
            FontTable::HideElement(font);
            fonts.WriteFontAttributes(font, dw(c, 14));
        }
        {
            CPymElementCursor header(column, u"columnheader");
            header.writeEnum(PYMW("align"), flags2 & 0x00C0u, kHeaderAlign);
            if (text) gmbcs(header, PYMW("title"), text + nameLength, titleLength);
            if (flags2 & 0x8000) header.addAttribute(PYMW("readingorder"), PYMW("righttoleft"));
            if (parts.column2) {
                CPymElementCursor font(header, PYMW("font"));
                FontTable::HideElement(font);
                fonts.WriteFontAttributes(font, dw(c2, 2));
            }
        }
        // Each format is four single bytes; the number format comes first in the record, the time
        // format right after it.
        ZTFMT time{c[24], c[25], c[26], c[27]};
        ZNFMT number{c[20], c[21], c[22], c[23]};
        WriteDateTimeFormat(&time, column, false);
        WriteNumberFormat(&number, column);
        if (formulaLength && text && text + nameLength + titleLength + formulaLength <= parts.length)
            column.writeCodeEvent(PYMW("value"), parts.base + text + nameLength + titleLength, formulaLength, false);
        writeValue(column, PYMW("align"), flags2 & 0x0003u, kAlign, u"x.align", flags);
        // Only 0, 1 and 5 have names. A masked value of 4 goes out as x.sort "4", and only if
        // unknown values were asked for.
        writeValue(column, PYMW("sort"), flags1 & 0x0005u, kSort, u"x.sort", flags);
        writeValue(column, u"resort", flags1 & 0x0B00u, kResort, u"x.resort", flags);
        // The target view's identifier is 16 bytes in the second record, read as four 32-bit words
        // from offset 6.
        if (flags1 & 0x0800) {
            std::uint32_t unid[4] = {dw(c2, 6), dw(c2, 10), dw(c2, 14), dw(c2, 18)};
            column.writeUnid(u"resorttoview", unid);
        }
        writeValue(column, u"resort2", flags1 & 0x3000u, kResort2, u"x.resort2", flags);
        if (flags1 & 0x1000) column.writeDecimal(u"resort2column", w(c2, 22));
        std::uint32_t totals = flags2 & 0x003Cu;
        writeValue(column, PYMW("totals"), totals, kTotals, u"x.totals", flags);
        // Hiding the detail rows is written only for a column that has totals.
        if (totals) column.writeBoolean(u"hidedetailrows", (flags1 & 0x0020) != 0);
        writeValue(column, u"listseparator", separator & 0xF000u, kSeparators, u"x.listseparator", flags);
        // An empty name (or one that a zero byte ends at once) is none: the import takes no
        // empty item name.
        if (text && nameLength && text < parts.length && parts.base[text] != 0)
            gmbcs(column, u"itemname", text, nameLength);
        if (flags2 & 0x4000) column.addAttribute(PYMW("readingorder"), PYMW("righttoleft"));
        // The width is counted in eighths of a character, so 80 stands for 10 characters.
        column.writeRatio(PYMW("width"), width, 8);
        column.writeBoolean(u"resizable", (flags1 & 0x0080) == 0);
        // A categorized column (0x0002) counts as separating its values even without the bit for
        // that.
        column.writeBoolean(u"separatemultiplevalues", (flags2 & 0x0100) || (flags1 & 0x0002));
        // The two records store these settings the opposite way round: a set bit in the second
        // record means false, a set bit in the first means true. Keep the comparisons different.
        if (parts.column2) {
            column.writeBoolean(PYMW("sortnoaccent"), (flags3 & 0x0004) == 0);
            column.writeBoolean(PYMW("sortnocase"), (flags3 & 0x0002) == 0);
        } else {
            column.writeBoolean(PYMW("sortnoaccent"), (flags1 & 0x8000) != 0);
            column.writeBoolean(PYMW("sortnocase"), (flags1 & 0x4000) != 0);
        }
        if (flags1 & 0x0002) column.writeBoolean(u"flatinr5", (flags3 & 0x0001) != 0);
        column.writeBoolean(PYMW("showaslinks"), (flags2 & 0x2000) != 0);
        // What remains is 0x045A, the five bits listed in kColumnFlags. 0x0002 stays in although
        // it was tested above, because "categorized" is written from the table.
        std::uint32_t rest1 = flags1 & ~(0x0005u | 0x0B00u | 0x3000u | 0x0020u | 0x0080u | 0x8000u | 0x4000u);
        column.writeFlagsTrue(rest1, kColumnFlags, u"x.flags");
        if (flags & kPymExportUnknownValues) {
            // Leaves the bits 0x1E00, which have no attribute of their own; rest3 does the same
            // for the bits above the lowest three.
            std::uint32_t rest2 = flags2 & ~(0x00C0u | 0x0003u | 0x003Cu | 0x8000u | 0x4000u | 0x0100u | 0x2000u);
            std::uint32_t rest3 = flags3 & ~0x0007u;
            char t[16];
            if (rest2) {
                std::snprintf(t, sizeof t, "%x", rest2);
                column.addAttributeAscii(u"x.flags2", t);
            }
            if (rest3) {
                std::snprintf(t, sizeof t, "%x", rest3);
                column.addAttributeAscii(u"x.flags3", t);
            }
        }
        // This has to come last, since the code above uses the offset of the current column. The
        // constant is not written but still takes up space, so its length counts too.
        if (text) text += nameLength + titleLength + formulaLength + constantLength;
    }
}
