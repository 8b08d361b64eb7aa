// Tables of rich text: the stack of open tables, columns, rows, cells with their own
// flows, spans, and the records that style them.

#include <cstdio>

#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/color.h"
#include "toolkit/exporter/pymo/makers.h"
#include "toolkit/exporter/pymo/pymdom.h"
#include "toolkit/exporter/pymo/rtinternal.h"

namespace {

// Looked up with the table flags masked by 0x1021. The plain 0 is a real entry, "fixedleft", so
// the null name marks the end.
const PymEnumAttr kWidthType[] = {
    {0x0000, PYMW("fixedleft")},
    {0x1000, PYMW("fixedcenter")},
    {0x0020, PYMW("fixedright")},
    {0x0001, PYMW("fitmargins")},
    {0, nullptr},
};

const PymEnumAttr kCellBorderStyle[] = {
    {0x0000, u""},
    {0x0004, PYMW("groove")},
    {0x0008, PYMW("ridge")},
    {0, nullptr},
};

// "solid" is the whole mask 0x6F80, that is, all the style bits set together, while the other
// styles have one bit each. If the mask in OnTableBegin changes, this entry must change with it.
const PymEnumAttr kColorStyle[] = {
    {0x0000, u""},
    {0x0080, PYMW("lefttop")},
    {0x0100, PYMW("top")},
    {0x0200, PYMW("left")},
    {0x0400, PYMW("altcolumns")},
    {0x0800, PYMW("altrows")},
    {0x2000, PYMW("righttop")},
    {0x4000, PYMW("right")},
    {0x6F80, PYMW("solid")},
    {0, nullptr},
};

// The first number is the display kind from the preference record and the second its flag 0x80.
// That flag matters for kind 5, where it turns "compute" into "tabscompute"; kind 4 is "tabs"
// either way.
const PymTripleAttr kRowDisplay[] = {
    {{0, 0, 0}, u""},
    {{1, 0, 0}, PYMW("onclick")},
    {{2, 0, 0}, PYMW("timer")},
    {{3, 0, 0}, PYMW("onopentimer")},
    {{4, 0, 0}, PYMW("tabs")},
    {{4, 0x80, 0}, PYMW("tabs")},
    {{5, 0, 0}, PYMW("compute")},
    {{5, 0x80, 0}, PYMW("tabscompute")},
    {{6, 0, 0}, PYMW("onclicktimer")},
    {{0, 0, 0}, nullptr},
};

// Bit 0x10 turns the gradient on and bit 0x40 chooses its direction, so 0x40 alone has no name.
const PymEnumAttr kCellColorStyle[] = {
    {0x00, u""}, {0x40, u""}, {0x10, PYMW("vgradient")}, {0x50, PYMW("hgradient")}, {0, nullptr},
};

const PymEnumAttr kValign[] = {
    {0x00, u""},
    {0x20, PYMW("center")},
    {0x80, PYMW("bottom")},
    {0, nullptr},
};

const PymEnumAttr kTransition[] = {
    {1, PYMW("lefttoright")}, {2, PYMW("rolling")}, {3, PYMW("toptobottom")}, {4, PYMW("wipe")},
    {5, PYMW("boxes")},       {6, PYMW("explode")}, {7, PYMW("dissolve")},    {0, nullptr},
};

const PymEnumAttr kRepeat[] = {
    {1, PYMW("once")},   {2, PYMW("vrepeat")}, {3, PYMW("hrepeat")}, {4, PYMW("tile")},
    {5, PYMW("resize")}, {6, PYMW("center")},  {0, nullptr},
};

// Red is in the lowest byte and the top byte is ignored: 0x00FF8040 gives red 64, green 128, blue
// 255.
ZCOLOR_VALUE packedColor(std::uint32_t packed) {
    ZCOLOR_VALUE c{};
    c.flags = kColorRGB;
    c.red = packed & 0xFF;
    c.green = (packed >> 8) & 0xFF;
    c.blue = (packed >> 16) & 0xFF;
    return c;
}

const ZCOLOR_VALUE kBlack{kColorRGB, 0, 0, 0, 0};

// The left margin the store gives a new table.
constexpr std::uint16_t kNewTableMargin = 1440;

}  // namespace

// Null means either that no table is open or that the innermost one is suppressed. Callers leave
// in both cases, so they may rely on tpel being set.
RichTextConverter::Table* RichTextConverter::CurrentTable() {
    if (!PYM_CHECK(!mTables.empty(), "mTblStack.GetCount() > 0")) return nullptr;
    Table* t = mTables.back().get();
    return t->state == Table::kSuppressed ? nullptr : t;
}

void RichTextConverter::OpenTable() {
    GrantBreak();
    EndOfFlow();
    auto t = std::make_unique<Table>();
    // A table that cannot be written still gets an entry on the stack, marked as suppressed. Its
    // end record then removes its own entry and not that of the table around it.
    if (!IsSuppressed() && ParParent()) t->tpel = NewChild(ParParent(), PYMW("table"));
    else t->state = Table::kSuppressed;
    mTables.push_back(std::move(t));
}

// An entry opened by OnTablePrefs is reused, so the colours, fixed columns and flags stored there
// are at hand when the attributes are written.
void RichTextConverter::OnTableBegin() {
    // A preference record may have opened the table; any other open entry is an outer table.
    if (mTables.empty() || mTables.back()->begun || mTables.back()->state == Table::kCellBegun) OpenTable();
    // Set on the entry itself before the suppressed case returns, so that the next begin record
    // opens a new inner table even when this one is not written.
    mTables.back()->begun = true;
    Table* t = CurrentTable();
    if (!t) return;
    CPymElementCursor table(Doc(), t->tpel);
    WriteTableMargins(table, R16(2));
    std::uint16_t flags = R16(12);
    // Bit 0 means that the preference record has already written widthtype; writing it again here
    // would give the attribute twice. It also makes OnTableCell write relative column widths.
    if (!(t->flags & 1)) {
        table.writeEnum(PYMW("widthtype"), flags & 0x1021, kWidthType);
        if (flags & 0x0001) t->flags |= 1;
    }
    table.writeEnum(PYMW("cellborderstyle"), flags & 0x000C, kCellBorderStyle);
    std::uint16_t style = flags & 0x6F80;
    table.writeEnum(PYMW("colorstyle"), style, kColorStyle);
    if (style) {
        // The colours come from the preference record, not from this one. The second colour has a
        // use only when the style is not solid.
        table.writeColor(PYMW("bgcolor"), packedColor(t->background[0]));
        if (style != 0x6F80) table.writeColor(PYMW("altbgcolor"), packedColor(t->background[1]));
    }
    // Two pairs of spacings are stored, at 4 and 6 and at 8 and 10. The flag says which pair
    // counts, and both calls must follow it.
    bool wide = (flags & 0x0002) != 0;
    table.writeTwips(PYMW("rowspacing"), R16(wide ? 10 : 6), 0);
    table.writeTwips(PYMW("columnspacing"), R16(wide ? 8 : 4), 0);
    if (flags & 0x8000) {
        table.addAttribute(PYMW("insidewrap"), PYMW("true"));
        // Remembered for OnCellRecord, which writes the wrap height only for tables with this bit.
        t->flags |= 2;
    }
    // Bit 0x0040 gets no attribute, but it is masked out so that it is not reported as unknown.
    std::uint16_t rest = flags & ~(0x1021 | 0x000C | 0x6F80 | 0x0002 | 0x8000 | 0x0040);
    if (rest) WriteUnknownHex(table, u"x.flags", rest);
}

// A table given a left margin of its own keeps it; with the margin a new table has, or
// none, the paragraph's margins stand for the table's.
void RichTextConverter::WriteTableMargins(CPymElementCursor& table, std::uint16_t leftMargin) {
    const bool own = leftMargin != 0 && leftMargin != kNewTableMargin;
    ParDef* def = CurrentParDef();
    if (!own) {
        if (def) WriteMargins(*def, table, kNewTableMargin, 0);
        return;
    }
    // Works on a copy, since the paragraph's own definition must not take over the table's margin.
    ParDef margins;
    if (def) margins = *def;
    // Flags 2 without the default and per-cent marks of the left margin, and with the
    // right margin left out when there is no paragraph to take it from.
    std::uint16_t flags2 = def ? def->w(68) : 0x0400;
    // The two cleared bits would make the new margin count as a default or as a percentage; flags
    // of 0x0508 become 0x0400. Word 70 then receives the table's own margin.
    margins.set(68, static_cast<std::uint16_t>(flags2 & ~0x0108));
    margins.set(70, leftMargin);
    WriteMargins(margins, table, kNewTableMargin, 0);
}

void RichTextConverter::OnTablePrefs() {
    // Preferences come ahead of the table's begin record. If the top entry has already begun, they
    // belong to a new table inside it, so one is opened here and left for OnTableBegin to pick up.
    if (mTables.empty() || mTables.back()->begun || mTables.back()->state == Table::kCellBegun) OpenTable();
    Table* t = CurrentTable();
    if (!t) return;
    // These values are kept for later records: OnTableCell tests the 64 bits of fixedColumns, one
    // for each column, and OnTableBegin uses the two background colours.
    t->fixedColumns[0] = R32(10);
    t->fixedColumns[1] = R32(14);
    t->background[0] = R32(24);
    t->background[1] = R32(28);
    CPymElementCursor table(Doc(), t->tpel);
    std::uint32_t flags = R32(4);
    if (flags & 0x01) {
        // Tells OnTableBegin that the width type is settled and OnTableCell that columns not
        // marked as fixed have relative widths.
        t->flags |= 1;
        table.addAttribute(PYMW("widthtype"), (flags & 0x40) ? PYMW("fitwindow") : PYMW("fitmargins"));
    }
    table.writeTwips(PYMW("minrowheight"), R16(20), 0);
    if (flags & 0x20) table.writeColor(PYMW("cellbordercolor"), RColor(32), &kBlack);
    std::uint32_t display[3] = {R8(18), flags & 0x80, 0};
    table.writeTriple(PYMW("rowdisplay"), display, kRowDisplay);
    if (flags & 0x02) table.addAttribute(PYMW("outsidewrap"), PYMW("true"));
    if (flags & 0x10) table.addAttribute(PYMW("r4spacing"), PYMW("true"));
    std::uint32_t rest = flags & ~0xFFu;
    if (rest) WriteUnknownHex(table, u"x.preflags", rest);
}

void RichTextConverter::ReleaseCell(Table& t) {
    // Does nothing without an open cell, so it can be called before the first cell. Each cell that
    // is set in cpel has one pushed flow, and this is where the two are undone together.
    if (t.cpel) {
        t.cpel = nullptr;
        PopFlow();
    }
}

void RichTextConverter::OnTableCell() {
    if (mTables.empty()) return;
    Table* t = CurrentTable();
    if (!t) return;
    std::uint8_t row = R8(2), column = R8(3), borderByte = R8(10), flags = R8(11);
    std::uint16_t left = R16(4), right = R16(6), relative = R16(8), borderWord = R16(12);
    std::uint8_t rowSpan = R8(14), columnSpan = R8(15);
    // Columns have no record of their own: the cells of the first row supply them, one tablecolumn
    // for each.
    if (row == 0) {
        if (!t->lastColumn) {
            PYM_CHECK(column == 0, "cd.Column == 0");
            PYM_CHECK(CPymDomNode::countSiblings(t->tpel->getFirstChild()) <= 1, "pTbl->tpel->CountChildren() <= 1");
        }
        CPymElementCursor column0(Doc(), NewChild(t->tpel, PYMW("tablecolumn")));
        // By now the first row's element is already in the table, so a new child would land behind
        // it. The column is moved to follow the last one, which keeps the columns ahead of the
        // rows.
        if (t->lastColumn) {
            column0.getNode()->detach();
            t->lastColumn->insertAfter(column0.getNode());
        }
        t->lastColumn = column0.getNode();
        // Column 37, for instance, is bit 5 of the second word. Columns from 64 on have no bit and
        // count as not fixed.
        bool fixed = column < 64 && (t->fixedColumns[column / 32] & (1u << (column % 32)));
        // The relative width is in parts of 28800, and adding 14400 rounds to the nearest
        // hundredth of a per cent: 7200 gives 2500, that is 25 per cent. Other columns take the
        // distance between their edges.
        if ((t->flags & 1) && !fixed)
            column0.writeHundredthsPercent(PYMW("width"),
                                           static_cast<std::int32_t>((relative * 10000u + 14400u) / 28800u));
        else column0.writeTwips(PYMW("width"), static_cast<std::uint16_t>(right - left), 0xFFFF);
    }
    // The previous cell's content must be finished while its flow is still in place; then the flow
    // is released and the new cell can push its own.
    EndOfFlow();
    ReleaseCell(*t);
    // Rows have no record either: a new one begins when the row number differs from that of the
    // last cell, or when there is no row yet.
    if (row != t->row || !t->rpel) {
        t->rpel = NewChild(t->tpel, PYMW("tablerow"));
        t->row = row;
    }
    CPymDomNode* cell = NewChild(t->rpel, PYMW("tablecell"));
    t->cpel = cell;
    PushFlow(cell);
    t->state = Table::kCellBegun;
    // A cell with either bit is covered by a span. It keeps its element, so that cells can still
    // be found by position, but is hidden and its content suppressed. Its flow has been pushed
    // already, so ReleaseCell stays balanced.
    if (flags & 0x0C) {
        cell->setFlags(CPymDomNode::transparent);
        SetSuppressed(1);
        return;
    }
    if (rowSpan > 1 || columnSpan >= 2) {
        // The record of a spanning cell stands at the last row and column it covers, so its first
        // cell is counted back from there. Row 2, column 3 with spans of 2 and 3 gives row 1,
        // column 1. A span reaching past the edge starts at 0.
        std::uint32_t firstRow = row + 1u >= rowSpan ? row + 1u - rowSpan : 0;
        std::uint32_t firstColumn = column + 1u >= columnSpan ? column + 1u - columnSpan : 0;
        CPymDomNode* pRow = CPymDomNode::nthNamedSibling(t->tpel->getFirstChild(), PYMW("tablerow"), firstRow);
        CPymDomNode* pCell =
            pRow ? CPymDomNode::nthNamedSibling(pRow->getFirstChild(), PYMW("tablecell"), firstColumn) : nullptr;
        // Without the cell the span names, the content stays in this one.
        if (PYM_CHECK(pRow != nullptr, "pRow != NULL") && PYM_CHECK(pCell != nullptr, "pCell != NULL") &&
            pCell != cell) {
            // The roles change here: this cell is hidden, and the first cell of the span, hidden
            // when it was read as a covered one, is shown again and receives the flow. The
            // attributes below go to that cell too.
            cell->setFlags(CPymDomNode::transparent);
            ReleaseCell(*t);
            cell = pCell;
            cell->clearFlags(CPymDomNode::transparent);
            t->cpel = cell;
            PushFlow(cell);
        }
        CPymElementCursor c(Doc(), cell);
        if (rowSpan > 1) {
            c.removeAttribute(PYMW("rowspan"));
            c.writeDecimal(PYMW("rowspan"), rowSpan);
        }
        if (columnSpan > 1) {
            c.removeAttribute(PYMW("columnspan"));
            c.writeDecimal(PYMW("columnspan"), columnSpan);
        }
    }
    CPymElementCursor c(Doc(), cell);
    // A cell taken over by a span may already have its background element, so one is made only if
    // it is lacking. OnCellRecord looks it up for the image and repeat records; left empty, it is
    // omitted.
    if (!CPymDomNode::nthNamedSibling(cell->getFirstChild(), PYMW("cellbackground"), 0))
        NewChild(cell, PYMW("cellbackground"))->setFlags(CPymDomNode::omitIfEmpty);
    if (flags & 0x01) {
        // This is the palette colour; a colour record that follows for the cell replaces it in
        // OnCellRecord.
        c.removeAttribute(PYMW("bgcolor"));
        c.addAttributeAscii(PYMW("bgcolor"), PaletteColorName(R16(16)));
    }
    c.writeEnum(PYMW("colorstyle"), flags & 0x50, kCellColorStyle);
    c.writeEnum(PYMW("valign"), flags & 0xA0, kValign);
    // The flag chooses between four-bit widths in the word, 0 to 15, and two-bit widths in the
    // byte, 0 to 3. Both are passed in the same order: a word of 0x1234 gives 2, 3, 1, 4.
    if (flags & 0x02)
        c.writeBox(PYMW("borderwidth"), (borderWord >> 8) & 0xF, (borderWord >> 4) & 0xF, (borderWord >> 12) & 0xF,
                   borderWord & 0xF, 1);
    else
        c.writeBox(PYMW("borderwidth"), (borderByte >> 4) & 3, (borderByte >> 2) & 3, (borderByte >> 6) & 3,
                   borderByte & 3, 1);
}

void RichTextConverter::OnTableEnd() {
    if (!PYM_CHECK(!mTables.empty(), "mTblStack.GetCount() > 0")) return;
    Table& t = *mTables.back();
    // A suppressed table has no open cell, so it goes straight to the removal of its entry. For
    // others the last cell is closed here, as no record ends a cell.
    if (t.cpel) {
        EndOfFlow();
        ReleaseCell(t);
    }
    t.rpel = nullptr;
    t.tpel = nullptr;
    // The entry owns the table, so the reference taken above is invalid from here on.
    mTables.pop_back();
    GrantBreak();
}

void RichTextConverter::OnCellRecord() {
    if (mTables.empty()) return;
    Table* t = CurrentTable();
    if (!t) return;
    // The low byte of the signature tells the records apart. Those for the table or the row are
    // dealt with first, because they need no open cell; the rest apply to the current cell.
    std::uint8_t low = mSignature & 0xFF;
    if (low == 0xE1) {
        CPymElementCursor table(Doc(), t->tpel);
        // The store keeps the interval in 16 bits; a longer record holds 32.
        const std::uint32_t interval = RecordSize() >= 6 ? R32(2) : R16(2);
        table.writeDecimal(PYMW("rowtimer"), static_cast<std::int32_t>(interval));
        return;
    }
    if (low == 0xE2) {
        // The height has a meaning only if the table's begin record turned on insidewrap, which
        // bit 2 remembers.
        if (t->flags & 2) {
            CPymElementCursor table(Doc(), t->tpel);
            table.writeTwips(PYMW("insidewrapheight"), R16(2), 0xFFFF);
        }
        return;
    }
    if (low == 0xE3) {
        if (!t->rpel) return;
        CPymElementCursor row(Doc(), t->rpel);
        std::uint32_t got = 0;
        // The text has a field of 134 bytes and ends at the first zero byte or at the end of the
        // field. The word behind it, at 138, says whether it is the row's name, its tab label or
        // both.
        const char* p = RBytes(4, 134, &got);
        std::uint32_t n = 0;
        while (n < got && p[n]) ++n;
        std::uint16_t which = R16(138);
        if (which & 1) row.addAttributeGmbcs(PYMW("name"), p, static_cast<int>(n));
        if (which & 2) row.addAttributeGmbcs(PYMW("tablabel"), p, static_cast<int>(n));
        return;
    }
    // A hidden cell, such as one covered by a span, takes no styling. After a span has been
    // resolved, cpel is the first cell of the span, so the records go there.
    if (!t->cpel || (t->cpel->getFlags() & CPymDomNode::transparent)) return;
    CPymElementCursor cell(Doc(), t->cpel);
    CPymDomNode* background = CPymDomNode::nthNamedSibling(t->cpel->getFirstChild(), PYMW("cellbackground"), 0);
    switch (low) {
        case 0x78:
            if (background) {
                std::uint16_t type = R16(8), cls = R16(10), dataLength = R16(12);
                if (type == 3 && (cls == 8 || cls == 19)) {
                    // The same layout as for a named element link: fixed part, server hint, file
                    // hint, an 8-byte database id, then the name or its code. The hints and the id
                    // are stepped over.
                    std::uint32_t at = zphOdsLength(631) + R16(14) + R16(16) + 8;
                    CPymElementCursor bg(Doc(), background);
                    CPymElementCursor image(bg, PYMW("imageref"));
                    if (R32(4) & 1) WriteCode(image, PYMW("value"), at, dataLength);
                    else WriteText(image, PYMW("name"), at, dataLength);
                }
            }
            break;
        case 0x7B: WriteHtmlAttributes(t->cpel, false); break;
        case 0xD3: {
            ZCOLOR_VALUE color = RColor(2);
            // OnTableCell may have set a palette colour, so it is removed before this one is
            // written. A gradient carries its second colour directly after the first, at offset 8.
            cell.removeAttribute(PYMW("bgcolor"));
            cell.writeColor(PYMW("bgcolor"), color);
            if (color.flags & kColorGradient) {
                cell.removeAttribute(PYMW("altbgcolor"));
                cell.writeColor(PYMW("altbgcolor"), RColor(8));
            }
            break;
        }
        case 0xE8: cell.writeEnum(PYMW("transition"), R16(4), kTransition); break;
        case 0xEE:
            if (background) {
                CPymElementCursor bg(Doc(), background);
                bg.writeEnum(PYMW("repeat"), R16(4), kRepeat);
            }
            break;
        default: break;
    }
}
