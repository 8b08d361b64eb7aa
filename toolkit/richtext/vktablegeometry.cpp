// Tables: column geometry, spacing, widths, borders, colours, heights and row display.

#include <algorithm>
#include <optional>
#include <vector>

#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtedit.h"
#include "toolkit/richtext/vktable.h"

using namespace vkrtedit;

namespace {

// Edits a table kept as a run of cells, where a cell stores its left and right edges and, in a
// proportional column, a share out of 28800 of the width such columns divide. Geometry setters
// read the begin record and the optional extension record, check the width limit, write the
// records back and walk the cells row by row to lay the edges again. Records and edges must agree,
// so the old gap is measured from the edges themselves. Appending columns, or setting a width or
// column spacing, first gives the table its own column definitions. Borders, colours and row
// display change fields in those two records.
constexpr std::uint32_t kMinColumn = 180;
// Signed and 64 bits wide, so that sums and differences with the unsigned widths below can go
// negative instead of wrapping. Edges are stored in 16 bits, and the limit stays below that range.
constexpr std::int64_t kWidthLimit = 32760;

// The type is tested before the cast, so a null object or another kind of child gives nullptr
// rather than a wrong body.
VkTableCellBody* cellOf(const VkRTObject& object) {
    return object.IsNull() || !object.IsType(VKRTTYPE_TABLE_CELL)
               ? nullptr
               : dynamic_cast<VkTableCellBody*>(object.GetRTObjectBody());
}

// Takes a snapshot of the cells in sibling order. AppendColumns relies on this: the cells it
// inserts while walking the list are not visited by the same walk. Children that are not cells are
// skipped without an error.
std::vector<VkTableCellBody*> cellsOf(VkRTBaseContainerBody* table) {
    std::vector<VkTableCellBody*> cells;
    VkRTObject child;
    for (VKSTATUS s = table->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child))
        if (VkTableCellBody* cell = cellOf(child)) cells.push_back(cell);
    return cells;
}

// Reads a cell's edges; a read failure is thrown, as the layout walks do.
void edgesOf(VkTableCellBody* cell, std::uint16_t* left, std::uint16_t* right, std::uint16_t* fraction) {
    // Callers pass nullptr for the values they do not need. A warning status does not throw, so
    // callers set their variables to zero first.
    VKSTATUS status = cell->GetEdges(left, right, fraction);
    if (VkIsError(status)) VkThrowStatus(status);
}

// The comparison is made on signed values before the cast, so a width that comes out negative
// becomes the minimum and not a huge unsigned number.
std::uint32_t atLeast(std::int64_t value, std::int64_t minimum) { return std::uint32_t(std::max(value, minimum)); }

}  // namespace

// Bit 0x0002 selects which pair of spacing fields is in force. SetBorderStyle sets the bit and
// copies the old values across, so the spacing read here stays the same through that change.
std::uint16_t VkTableBody::CellSpacing(const VkCDTableBegin& begin) const {
    return (begin.Flags & 0x0002) ? begin.WideColumnSpacing : begin.ColumnSpacing;
}

// Measures the first row from the left edge of its first cell to the right edge of its last,
// without the spacing outside them. An empty table gives false and leaves both outputs untouched,
// so callers must test the result or start from zero.
bool VkTableBody::RowExtent(std::uint16_t* left, std::uint16_t* right) {
    if (Rows == 0 || Columns == 0) return false;
    std::uint16_t l = 0, r = 0;
    edgesOf(GetCell(0, 0), &l, nullptr, nullptr);
    edgesOf(GetCell(0, Columns - 1), nullptr, &r, nullptr);
    *left = l;
    *right = r;
    return true;
}

// The extension keeps one bit per column in two 32-bit words: column 35 is bit 3 of word 1.
// Without an extension, or from column 64 on, a column counts as proportional.
bool VkTableBody::IsFixedColumn(const VkCDTableExtension* ext, std::uint32_t column) const {
    return ext && column < 64 && (ext->FixedColumns[column / 32] & (1u << (column % 32)));
}

// Adds up the fixed columns of the first row and counts the rest. The excepted column enters
// neither figure, which lets SetColumnWidth treat its target on its own.
std::uint32_t VkTableBody::FixedWidths(const VkCDTableExtension* ext, std::uint32_t except,
                                       std::uint32_t* proportional) {
    std::uint32_t fixed = 0, n = 0;
    for (std::uint32_t c = 0; c < Columns; ++c) {
        if (c == except) continue;
        if (IsFixedColumn(ext, c)) {
            std::uint16_t l = 0, r = 0;
            edgesOf(GetCell(0, c), &l, &r, nullptr);
            fixed += r - l;
        } else {
            ++n;
        }
    }
    if (proportional) *proportional = n;
    return fixed;
}

// Adds the spacing outside the first and last cells to the row extent. With spacing 50 and edges
// from 50 to 1050 the table is 1000 + 100 = 1100 wide.
std::uint32_t VkTableBody::TableWidth(std::uint16_t spacing) {
    std::uint16_t left = 0, right = 0;
    if (!RowExtent(&left, &right)) return 0;
    return std::uint32_t(std::max(0, right - left)) + 2u * spacing;
}

// Gives the width the proportional columns share: the row extent less the gaps between columns and
// less the fixed columns. Three columns with spacing 50, an extent of 3200 and one fixed column of
// 1000 leave 3200 - 200 - 1000 = 2000 for the other two.
std::uint32_t VkTableBody::AvailableWidth(std::uint16_t spacing, std::uint32_t* proportional) {
    VkCDTableExtension ext{};
    const bool hasExt = ReadExtension(&ext) == 0;
    // No column has the index 0xFFFFFFFF, so nothing is excepted here. The call comes before the
    // extent test, so the count is set even when the method then returns zero.
    const std::uint32_t fixed = FixedWidths(hasExt ? &ext : nullptr, 0xFFFFFFFFu, proportional);
    std::uint16_t left = 0, right = 0;
    if (!RowExtent(&left, &right)) return 0;
    const std::int64_t diff = std::int64_t(right) - left;
    // Neighbouring cells each bring their own spacing, so an inner gap is twice the spacing and
    // there is one gap fewer than there are columns.
    const std::int64_t term = 2 * std::int64_t(spacing) * (Columns - 1);
    const std::int64_t available = diff > term ? diff - term - fixed : 0;
    return std::uint32_t(std::max<std::int64_t>(available, 0));
}

// Moves the cells from the gap they stand at to the spacing now in the begin record. The caller
// must therefore measure the old gap from the edges and write the record before calling; when both
// agree nothing is touched.
VKSTATUS VkTableBody::LayOutForSpacing(std::uint16_t oldGap) {
    VkCDTableBegin begin{};
    VKSTATUS status = ReadBegin(&begin);
    if (VkIsError(status)) return status;
    const std::uint16_t spacing = CellSpacing(begin);
    if (spacing == oldGap) return 0;
    std::uint32_t n = 0;
    const std::uint32_t available = std::max(AvailableWidth(spacing, &n), kMinColumn * n);
    VkCDTableExtension ext{};
    const bool hasExt = ReadExtension(&ext) == 0;
    const std::int32_t delta = std::int32_t(spacing) - std::int32_t(oldGap);
    for (VkTableCellBody* cell : cellsOf(this)) {
        std::uint16_t left = 0, right = 0;
        if (cell->GetEdges(&left, &right, nullptr) != 0) return 0;
        // A cell gives up the change on both sides. Going from gap 50 to 70, a cell at 50 to 1050
        // becomes 960 wide and stands at 70 to 1030; its neighbour moves from 1150 to 1170, which
        // leaves 140 between them, twice the new spacing.
        const std::uint32_t width = atLeast(std::int64_t(right) - left - 2 * delta, kMinColumn);
        // A smaller spacing makes the delta negative, so the new left edge is held at zero before
        // it turns unsigned.
        const std::uint32_t newLeft = std::uint32_t(std::max<std::int64_t>(std::int64_t(left) + delta, 0));
        const bool fixed = IsFixedColumn(hasExt ? &ext : nullptr, cell->GetColumn());
        // Fixed columns hold no share. The test for zero also guards the division, and a width
        // within the limit times 28800 still fits in 32 bits.
        const std::uint32_t fraction = fixed || available == 0 ? 0 : width * 28800 / available;
        cell->SetGeometry(std::uint16_t(newLeft), std::uint16_t(newLeft + width), std::uint16_t(fraction));
    }
    return 0;
}

// ---- Separating column definitions -----------------------------------------------

VKSTATUS VkTableBody::SeparateColumnDefinitions() {
    // Gives this table column definitions that no other table it finds refers to, so that changing
    // its columns does not change theirs. A first-row cell either holds the definition for its
    // column or refers by id to one held in another table. Definitions are copied in whichever
    // direction is needed, and then this table alone moves to new ids.
    VkRTContainerBody* root = RootOf(VkRTObject(this));
    // A table with no root container above it, or one that is itself the root, has no neighbours
    // to share definitions with.
    if (!root || root == this) return 0;
    // The tables of the rich text before this one and after it, in order, each walked only
    // when a column needs it: a table holding its own definitions looks only at the tables
    // after it, so that building a long rich text table by table at its end stays linear.
    // A table the walk does not come to (one inside another) has every table before it.
    auto tablesFrom = [&](bool later) {
        std::vector<VkTableBody*> tables;
        VkRTObject table;
        VKSTATUS s = 0;
        if (!later) s = FirstOfType(root, VKRTTYPE_TABLE, &table);
        else if (root->WalkMeets(this, VKRTTYPE_TABLE)) s = NextOfType(root, VkRTObject(this), VKRTTYPE_TABLE, &table);
        for (; s == 0 && !table.IsNull(); s = NextOfType(root, table, VKRTTYPE_TABLE, &table)) {
            auto* other = dynamic_cast<VkTableBody*>(table.GetRTObjectBody());
            // Reaching this table ends the list, so the walk from the start yields only the tables
            // before it.
            if (other == this) break;
            if (other) tables.push_back(other);
        }
        return tables;
    };
    // An optional tells a list not yet gathered from one that was gathered and came out empty, so
    // neither walk is made twice.
    std::optional<std::vector<VkTableBody*>> before, after;
    auto firstDefinition = [](VkTableCellBody* cell) {
        VkRTObject definition;
        FirstOfType(cell, VKRTTYPE_PAB_DEFINITION, &definition);
        return definition;
    };
    bool copied = false;
    for (std::uint32_t c = 0; c < Columns; ++c) {
        // The first row stands for the whole column: the definitions are looked for in its cells,
        // both here and in the other tables.
        VkTableCellBody* mine = GetCell(0, c);
        std::uint16_t id = 0;
        const bool holds = mine->GetPABID(&id);
        if (holds) {
            if (!after) after = tablesFrom(true);
            for (VkTableBody* other : *after) {
                // Another table may have fewer columns, so the index is checked before its cell is
                // fetched. A cell that does not use this id does not depend on our definition.
                if (c >= other->Columns || !other->GetCell(0, c)->HasPABID(id)) continue;
                std::uint16_t theirs = 0;
                // A cell that already holds a definition of its own needs no copy.
                if (other->GetCell(0, c)->GetPABID(&theirs)) continue;
                VkRTObject copy;
                VKSTATUS status = copy.CopyFrom(firstDefinition(mine));
                if (VkIsError(status)) return status;
                // The copy keeps the old id, so the later table's references go on matching it
                // once this table has taken new ids below.
                other->GetCell(0, c)->InsertAfterFirstParagraphBreak(copy);
                copied = true;
            }
        } else {
            if (!before) before = tablesFrom(false);
            for (VkTableBody* other : *before) {
                if (c >= other->Columns) continue;
                std::uint16_t theirs = 0;
                VkTableCellBody* source = other->GetCell(0, c);
                // Ids must match as well as the column: the earlier table must both hold a
                // definition and hold the one this cell refers to.
                if (!source->GetPABID(&theirs) || theirs != id) continue;
                VkRTObject copy;
                VKSTATUS status = copy.CopyFrom(firstDefinition(source));
                if (VkIsError(status)) return status;
                mine->InsertAfterFirstParagraphBreak(copy);
                copied = true;
                // One definition is enough, so the first table that fits ends the search for this
                // column.
                break;
            }
        }
    }
    // Without a copy there was nothing shared to part from, and the present ids stay.
    if (!copied) return 0;
    // One new id per column, taken from the root container. If a definition had id 5 and a later
    // table received a copy, that table keeps 5 while this one moves to the new id.
    std::vector<std::uint16_t> ids(Columns);
    for (std::uint32_t c = 0; c < Columns; ++c) ids[c] = root->AllocatePABID();
    VkRTObject child;
    for (VKSTATUS s = GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
        if (child.GetType() == VKRTTYPE_TABLE_RECORD) continue;
        VkTableCellBody* cell = cellOf(child);
        // Unlike cellsOf, this walk accepts nothing but the table record and cells inside the
        // column range, because the column is used as an index into the ids.
        if (!cell || cell->GetColumn() >= Columns) return VkRaiseStatus(VKERR_RT_INVALID);
        const std::uint16_t id = ids[cell->GetColumn()];
        VkRTObject record;
        // Definitions are renumbered in the first row alone, but references in whichever row they
        // occur. Both must take the same id or the rows would lose their column's definition.
        if (cell->GetRow() == 0 && FirstOfType(cell, VKRTTYPE_PAB_DEFINITION, &record) == 0 && !record.IsNull())
            static_cast<VkPABDefinitionBody*>(record.GetRTObjectBody())->SetPABID(id);
        if (FirstOfType(cell, VKRTTYPE_PAB_REFERENCE, &record) == 0 && !record.IsNull())
            VkPABReference(record).SetPABID(id);
    }
    return 0;
}

// ---- Rows and columns ------------------------------------------------------------

VKSTATUS VkTableBody::AppendRows(std::uint32_t count) {
    // Adds rows after the last cell, modelled on the first row's cell records. The row counts
    // change only once every new cell is in and filled, so a failure that is undone leaves them as
    // they were.
    if (count == 0) return VkRaiseStatus(VKERR_TABLE_ZERO_COUNT);
    // At most 255 rows are accepted, which is also the most that the 8-bit row count in the
    // extension can hold.
    if (Rows + count >= 256) return VkRaiseStatus(VKERR_TABLE_ROWS_EXCEEDED);
    if (VKSTATUS s = CheckShape()) return s;
    std::vector<VkCDTableCell> templates(Columns);
    for (std::uint32_t c = 0; c < Columns; ++c) {
        VKSTATUS status = GetCell(0, c)->GetCellRecord(&templates[c]);
        if (VkIsError(status)) return VkRaiseStatus(status);
        // New rows take the columns' geometry, not the spans of the first row's cells.
        templates[c].Flags &= std::uint8_t(~0x0C);
        // Only a real span is reduced to 1; a stored 0 or 1 is left as it is.
        if (templates[c].RowSpan > 1) templates[c].RowSpan = 1;
        if (templates[c].ColumnSpan > 1) templates[c].ColumnSpan = 1;
    }
    // The cells form one flat run of siblings, so a new row has to follow the very last cell. This
    // handle then moves forward with each cell added.
    VkRTObject last;
    VKSTATUS status = LastOfType(this, VKRTTYPE_TABLE_CELL, &last);
    if (VkIsError(status) || last.IsNull()) return VkRaiseStatus(VkIsError(status) ? status : VKERR_TABLE_CORRUPT);
    // A row that cannot be filled takes the cells added before it out again.
    std::vector<VkTableCell> added;
    auto undo = [&](VKSTATUS failed) {
        // Throwing is turned off while the cells are taken out, so that the status handed in is
        // the one reported.
        VkThrowModeScope quiet(false);
        for (VkTableCell& cell : added) cell.GetRTObjectBody()->Delete();
        return VkRaiseStatus(failed);
    };
    for (std::uint32_t r = Rows; r < Rows + count; ++r) {
        for (std::uint32_t c = 0; c < Columns; ++c) {
            auto* cell = new VkTableCellBody(r, c, templates[c]);
            VkTableCell handle(static_cast<VkRTObjectBody*>(cell));
            try {
                status = last.InsertAfter(handle);
                // Recorded before the cell is filled, so a cell that went in but could not be
                // filled is taken out as well.
                if (!VkIsError(status)) added.push_back(handle);
                if (!VkIsError(status)) status = cell->FillContent(nullptr);
            } catch (VKSTATUS thrown) {
                // A failed assertion is passed on as it came, without the undo; other thrown
                // statuses are turned into ordinary ones and lead to it.
                if (thrown == VKERR_ASSERTION_FAILED) throw;
                status = thrown;
            }
            if (VkIsError(status)) return undo(status);
            last = handle;
        }
    }
    Rows += count;
    VkCDTableExtension ext{};
    // The extension repeats the row count and has to follow it. A table without an extension has
    // nothing to update.
    if (ReadExtension(&ext) == 0) {
        ext.Rows = std::uint8_t(Rows);
        status = WriteExtension(ext);
    }
    return VkIsError(status) ? VkRaiseStatus(status) : SetModified(true);
}

// Adds columns at the right of every row. A table that fits the margins keeps its proportional
// width and divides it anew, while a fixed-width table grows by columns of average width as far as
// the limit allows. Checks and width sums come before the first cell is changed, since they read
// the edges as they stand.
VKSTATUS VkTableBody::AppendColumns(std::uint32_t count) {
    if (count == 0) return VkRaiseStatus(VKERR_TABLE_ZERO_COUNT);
    if (Columns + count > VKTABLE_MAX_COLS) return VkRaiseStatus(VKERR_TABLE_COLUMNS_EXCEEDED);
    if (VKSTATUS s = CheckShape()) return s;
    VKSTATUS status = SeparateColumnDefinitions();
    if (VkIsError(status)) return VkRaiseStatus(status);
    VkCDTableBegin begin{};
    status = ReadBegin(&begin);
    if (VkIsError(status)) return VkRaiseStatus(status);
    VkCDTableExtension ext{};
    const bool hasExt = ReadExtension(&ext) == 0;
    const std::uint16_t s = CellSpacing(begin);
    std::uint32_t n = 0;
    std::uint32_t available = AvailableWidth(s, &n);
    available = std::max(available, kMinColumn * n);
    const std::int64_t width = TableWidth(s);
    // Tests the narrowest outcome: the margin and present width, with the proportional space
    // reduced to 180 for each old and new proportional column. If even that exceeds the limit, no
    // sharing can help.
    if (begin.LeftMargin + width + (std::int64_t(n + count) * kMinColumn - available) > kWidthLimit)
        return VkRaiseStatus(VKERR_TABLE_TOO_WIDE);
    // Either record can mark the table as fitting the margins, because SetWidthType leaves the
    // begin bit off in some tables with fixed columns.
    const bool automatic = (begin.Flags & 0x0001) || (hasExt && (ext.Flags & 0x01));
    // A fixed-width table that has room grows by the new columns alone.
    bool grows = false;
    if (!automatic) {
        // With every column fixed the new ones come in at the minimum width.
        const std::int64_t grow = n ? std::int64_t(available) * count / n : std::int64_t(kMinColumn) * count;
        // Each new column brings its spacing as well as its width.
        const std::int64_t spacing = 2 * std::int64_t(s) * count;
        // Room may come out negative here. For example, three columns sharing 30000 without margin
        // or spacing would grow by 10000 for one more; 2760 is left, so the four share 32760.
        if (begin.LeftMargin + width + spacing + grow > kWidthLimit) {
            // What is left up to the limit, which the columns give up when even the new
            // spacing does not fit.
            const std::int64_t room = kWidthLimit - begin.LeftMargin - width - spacing;
            const std::int64_t a =
                std::max<std::int64_t>(std::int64_t(available) + room, std::int64_t(kMinColumn) * (n + count));
            // Columns held at the minimum take more than their share: the others give it up.
            std::int64_t raised = 0;
            // Predicts what the minimum will cost. A share of 300 among three columns becomes 225
            // when a fourth joins, which is 56 of 7200; holding that column at 180 takes 124 from
            // the others.
            for (std::uint32_t c = 0; c < Columns; ++c) {
                if (IsFixedColumn(hasExt ? &ext : nullptr, c)) continue;
                std::uint16_t f = 0;
                edgesOf(GetCell(0, c), nullptr, nullptr, &f);
                raised += std::max<std::int64_t>(kMinColumn - std::int64_t(f) * n / (n + count) * a / 28800, 0);
            }
            // The new columns receive equal shares and can fall below the minimum in the same way,
            // so their shortfall is counted too.
            raised += count * std::max<std::int64_t>(kMinColumn - std::int64_t(28800 / (n + count)) * a / 28800, 0);
            available = std::uint32_t(std::max<std::int64_t>(a - raised, std::int64_t(kMinColumn) * (n + count)));
        } else {
            // With 6000 shared by three columns, one new column adds 2000 and the share base
            // becomes 8000, so the existing widths can stay as they are.
            available += std::uint32_t(grow);
            grows = true;
        }
    }
    std::uint16_t origin = 0;
    edgesOf(GetCell(0, 0), &origin, nullptr, nullptr);
    // The old count is needed below to recognise the end of each existing row, since Columns
    // already includes the new ones by then.
    const std::uint32_t oldColumns = Columns;
    Columns += count;
    if (hasExt) {
        ext.Columns = std::uint8_t(Columns);
        status = WriteExtension(ext);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    const std::uint32_t share = 28800 / (n + count);
    std::uint32_t x = origin;
    for (VkTableCellBody* cell : cellsOf(this)) {
        // Cells come row after row, so column 0 marks a new row and puts the running position back
        // at the table's original left edge.
        if (cell->GetColumn() == 0) x = origin;
        std::uint16_t left = 0, right = 0, fraction = 0;
        edgesOf(cell, &left, &right, &fraction);
        std::uint32_t w = 0, f = 0;
        if (IsFixedColumn(hasExt ? &ext : nullptr, cell->GetColumn())) {
            w = std::max<std::uint32_t>(right - left, kMinColumn);
        } else if (grows) {
            // The width its share would give back, without the twips the shares' rounding
            // would cut.
            w = std::max<std::uint32_t>(right - left, kMinColumn);
            f = available ? (w * 28800 + available / 2) / available : 0;
        } else {
            // Old shares shrink to make way for the new ones: with three proportional columns and
            // one added, 9600 becomes 7200.
            f = n + count ? fraction * n / (n + count) : 0;
            w = std::max<std::uint32_t>(f * available / 28800, kMinColumn);
        }
        cell->SetGeometry(std::uint16_t(x), std::uint16_t(x + w), std::uint16_t(f));
        x += w + 2 * s;
        // New cells go in after the last old column of the row. For the earlier columns the widths
        // and the running position are all there is to do.
        if (cell->GetColumn() != oldColumns - 1) continue;
        VkRTObject previous(cell);
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t nw = std::max<std::uint32_t>(share * available / 28800, kMinColumn);
            auto* added = new VkTableCellBody(cell->GetRow(), oldColumns + k);
            VkTableCell handle(static_cast<VkRTObjectBody*>(added));
            status = previous.InsertAfter(handle);
            if (!VkIsError(status))
                status = added->InitCell(std::uint16_t(x), std::uint16_t(x + nw), std::uint16_t(share));
            if (VkIsError(status)) return VkRaiseStatus(status);
            x += nw + 2 * s;
            // The next cell is inserted after this one, which keeps the new columns in order from
            // left to right.
            previous = handle;
        }
    }
    return SetModified(true);
}

// ---- Spacing, margin and widths --------------------------------------------------

VKSTATUS VkTableBody::SetColumnSpacing(std::uint32_t value) {
    if (Columns == 0) return VkRaiseStatus(VKERR_TABLE_CORRUPT);
    // Leaves each column its minimum width and spacing on both sides. With four columns the most
    // is (32760 - 720) / 8 = 4005. The division is why a table without columns is turned away
    // first.
    const std::uint32_t maximum = (kWidthLimit - kMinColumn * Columns) / (2 * Columns);
    if (value > maximum) return VkRaiseStatus(VKERR_TABLE_SPACING);
    VkCDTableBegin begin{};
    VKSTATUS status = ReadBegin(&begin);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (CellSpacing(begin) == value) return 0;
    status = SeparateColumnDefinitions();
    if (VkIsError(status)) return VkRaiseStatus(status);
    std::uint16_t cell0 = 0;
    edgesOf(GetCell(0, 0), &cell0, nullptr, nullptr);
    // The gap is measured from the cells and not taken from the record, because it says where the
    // edges really are and so how far they must move.
    const std::uint16_t oldGap = std::uint16_t(cell0 - begin.LeftMargin);
    if (begin.Flags & 0x0002) {
        begin.WideColumnSpacing = std::uint16_t(value);
        // With 0x0002 set the wide field holds the true value, and the plain one is kept at 40 or
        // more. SetBorderStyle fills the pair by the same rule.
        begin.ColumnSpacing = std::uint16_t(value >= 41 ? value : 40);
    } else {
        begin.ColumnSpacing = std::uint16_t(value);
    }
    status = WriteBegin(begin);
    if (VkIsError(status)) return VkRaiseStatus(status);
    return LayOutForSpacing(oldGap);
}

// Follows the same pairing as the column spacing, with 60 as the least plain value. Column edges
// do not depend on the row spacing, so no cell is laid out again.
VKSTATUS VkTableBody::SetRowSpacing(std::uint32_t value) {
    if (value > kWidthLimit) return VkRaiseStatus(VKERR_TABLE_SPACING);
    VkCDTableBegin begin{};
    VKSTATUS status = ReadBegin(&begin);
    if (VkIsError(status)) return VkRaiseStatus(status);
    const bool wide = (begin.Flags & 0x0002) != 0;
    if ((wide ? begin.WideRowSpacing : begin.RowSpacing) == value) return 0;
    if (wide) {
        begin.WideRowSpacing = std::uint16_t(value);
        begin.RowSpacing = std::uint16_t(value >= 61 ? value : 60);
    } else {
        begin.RowSpacing = std::uint16_t(value);
    }
    return VkRaiseStatus(WriteBegin(begin));
}

// Moves the whole table sideways and lays every cell out from the new margin. The available width
// is taken before the margin is written, and the proportional widths are then rebuilt from the
// stored shares.
VKSTATUS VkTableBody::SetLeftMargin(std::uint32_t value) {
    VkCDTableBegin begin{};
    VKSTATUS status = ReadBegin(&begin);
    if (VkIsError(status)) return VkRaiseStatus(status);
    VkCDTableExtension ext{};
    const bool hasExt = ReadExtension(&ext) == 0;
    const std::uint16_t s = CellSpacing(begin);
    std::uint32_t n = 0;
    std::int64_t available = AvailableWidth(s, &n);
    const std::int64_t width = TableWidth(s);
    const bool automatic = (begin.Flags & 0x0001) || (hasExt && (ext.Flags & 0x01));
    // A table that fits the margins may shrink its proportional columns to 180 each, so only that
    // least width has to fit; a fixed-width table must fit as it is. Passing either test also
    // keeps the margin within 16 bits.
    if (automatic ? value + width + std::int64_t(kMinColumn) * n - available > kWidthLimit
                  : width + value > kWidthLimit)
        return VkRaiseStatus(VKERR_TABLE_TOO_WIDE);
    const std::int64_t old = begin.LeftMargin;
    begin.LeftMargin = std::uint16_t(value);
    status = WriteBegin(begin);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // A table that fits the margins keeps its right edge: what the margin takes, the
    // columns give.
    if (automatic) available = std::max<std::int64_t>(available - (std::int64_t(value) - old), 0);
    // The minimum has the last word. If the margin goes from 1000 to 1400 and 8000 was shared,
    // 7600 remains and the right edge stays; once the minimum is reached, the table moves past
    // that edge instead.
    available = std::max<std::int64_t>(available, std::int64_t(kMinColumn) * n);
    std::uint32_t x = value + s;
    for (VkTableCellBody* cell : cellsOf(this)) {
        if (cell->GetColumn() == 0) x = value + s;
        std::uint16_t left = 0, right = 0, fraction = 0;
        edgesOf(cell, &left, &right, &fraction);
        std::uint32_t w = 0;
        if (IsFixedColumn(hasExt ? &ext : nullptr, cell->GetColumn())) {
            w = std::max<std::uint32_t>(right - left, kMinColumn);
            // Fixed columns keep their width and lose any share still stored, as they take no part
            // in dividing the available width.
            fraction = 0;
        } else {
            w = std::max<std::uint32_t>(std::uint32_t(fraction * available / 28800), kMinColumn);
        }
        cell->SetGeometry(std::uint16_t(x), std::uint16_t(x + w), fraction);
        x += w + 2 * s;
    }
    return 0;
}

// Sets one column and works out the others by two choices: whether the table fits the margins and
// whether the target column is fixed. The sums below lead to share, the width the other
// proportional columns divide, and total, the width that 28800 stands for. One walk then places
// all cells from these figures.
VKSTATUS VkTableBody::SetColumnWidth(std::uint32_t column, std::uint32_t width) {
    if (column >= Columns) return VkRaiseStatus(VKERR_TABLE_COLUMN_RANGE);
    if (width > kWidthLimit) return VkRaiseStatus(VKERR_TABLE_SPACING);
    if (width < kMinColumn) return VkRaiseStatus(VKERR_TABLE_COLUMN_TOO_SMALL);
    if (VKSTATUS s = CheckShape()) return s;
    VKSTATUS status = SeparateColumnDefinitions();
    VkCDTableBegin begin{};
    if (!VkIsError(status)) status = ReadBegin(&begin);
    if (VkIsError(status)) return VkRaiseStatus(status);
    VkCDTableExtension ext{};
    const VkCDTableExtension* extp = ReadExtension(&ext) == 0 ? &ext : nullptr;
    const std::int64_t s = CellSpacing(begin);
    const bool targetFixed = IsFixedColumn(extp, column);
    const bool automatic = (begin.Flags & 0x0001) || (extp && (ext.Flags & 0x01));
    std::uint16_t tl = 0, tr = 0;
    edgesOf(GetCell(0, column), &tl, &tr, nullptr);
    const std::int64_t old = std::int64_t(tr) - tl;
    // Counts the other proportional columns and adds their shares, which later serve as weights
    // when they divide what the target leaves.
    std::int64_t m = 0, sumF = 0;
    for (std::uint32_t c = 0; c < Columns; ++c) {
        if (c == column || IsFixedColumn(extp, c)) continue;
        std::uint16_t f = 0;
        edgesOf(GetCell(0, c), nullptr, nullptr, &f);
        ++m;
        sumF += f;
    }
    std::uint16_t left = 0, right = 0;
    RowExtent(&left, &right);
    const std::int64_t diff = std::int64_t(right) - left, term = 2 * s * (Columns - 1);
    // What remains after the gaps and the other fixed columns are taken off is the width under
    // discussion. The target is still in it unless it is a proportional column of a fixed-width
    // table.
    std::int64_t base = diff > term ? diff - term : 0;
    base = std::max<std::int64_t>(base - FixedWidths(extp, column, nullptr), 0);
    if (!automatic && !targetFixed) base = std::max<std::int64_t>(base - old, 0);
    // In a fixed-width table the base no longer holds the target, so only the others need room.
    const std::int64_t w = std::max<std::int64_t>(base, kMinColumn * (targetFixed || !automatic ? m : m + 1));
    const std::int64_t tableWidth = TableWidth(std::uint16_t(s));
    std::int64_t share = 0, total = 0;
    if (!automatic) {
        // A column that does not grow never makes the table too wide, even one that is.
        if (width > old && begin.LeftMargin + tableWidth - old + width > kWidthLimit)
            return VkRaiseStatus(VKERR_TABLE_TOO_WIDE);
    } else if (begin.LeftMargin + tableWidth + kMinColumn * m - w + width > kWidthLimit) {
        // The others can give way down to 180 each, so the new width is refused only when the
        // table is too wide even then.
        return VkRaiseStatus(VKERR_TABLE_TOO_WIDE);
    }
    if (!targetFixed) {
        // Take three equal columns sharing 6000, with one set to 3000. In a table that fits the
        // margins the others divide 3000, so they get 1500 each and the total stays 6000.
        share = automatic ? std::max<std::int64_t>(w > width ? w - width : 0, kMinColumn * m)
                          : std::max<std::int64_t>(w, kMinColumn * m);
        // In a fixed-width table the same change leaves the others at 2000 each, and the total
        // becomes 4000 + 3000 = 7000. The target's share is then 12343 instead of 14400.
        total = automatic ? w : std::max<std::int64_t>(w + width, kMinColumn * (m + 1));
    } else {
        // A fixed target: the others share what is left of the proportional width, which a
        // fixed-width table keeps and a table that fits the margins gives up to the target.
        const std::int64_t rest = std::max<std::int64_t>(w - old, 0);
        // If a fixed target goes from 2000 to 2500 with 4000 left for the others, a table that
        // fits the margins leaves them 3500, and a fixed-width table still 4000.
        share = std::max<std::int64_t>(automatic ? rest - (std::int64_t(width) - old) : rest, kMinColumn * m);
        // A fixed target has no part in the total. This can be zero when no other column is
        // proportional, and shareOf then answers zero instead of dividing.
        total = share;
    }
    // Shares are rounded, not cut: a width set and read back as a share must come back.
    auto shareOf = [&](std::int64_t cw) { return total ? (cw * 28800 + total / 2) / total : 0; };
    std::uint32_t x = 0;
    for (VkTableCellBody* cell : cellsOf(this)) {
        if (cell->GetColumn() == 0) x = std::uint32_t(begin.LeftMargin + s);
        std::uint16_t l = 0, r = 0, f = 0;
        edgesOf(cell, &l, &r, &f);
        std::int64_t cw = 0, cf = 0;
        if (cell->GetColumn() == column) {
            cw = width;
            cf = targetFixed ? 0 : shareOf(cw);
        } else if (!automatic || IsFixedColumn(extp, cell->GetColumn())) {
            // A fixed-width table grows or shrinks by the target's change: the other columns
            // keep their widths, which their shares would give back only a twip short.
            cw = std::max<std::int64_t>(std::int64_t(r) - l, kMinColumn);
            if (!IsFixedColumn(extp, cell->GetColumn())) cf = shareOf(cw);
        } else {
            // Divides the width by the old shares: 9600 out of 19200 gets half of it. Where the
            // others have no shares at all, each falls back to the minimum.
            cw = std::max<std::int64_t>(sumF ? std::int64_t(f) * share / sumF : kMinColumn, kMinColumn);
            cf = shareOf(cw);
        }
        cell->SetGeometry(std::uint16_t(x), std::uint16_t(x + cw), std::uint16_t(cf));
        x += std::uint32_t(cw + 2 * s);
    }
    return SetModified(true);
}

// Switches a column between fixed and proportional without choosing a new width. The extension is
// written before anything is measured, because AvailableWidth reads the fixed bits back from it.
VKSTATUS VkTableBody::SetColumnFixedWidth(std::uint32_t column, bool fixed) {
    if (column >= Columns) return VkRaiseStatus(VKERR_TABLE_FIXED_COLUMN);
    VkCDTableExtension ext{};
    VKSTATUS status = EnsureExtension(&ext);
    if (VkIsError(status)) return VkRaiseStatus(status);
    const std::uint32_t bit = 1u << (column % 32);
    const bool changed = ((ext.FixedColumns[column / 32] & bit) != 0) != fixed;
    ext.FixedColumns[column / 32] =
        fixed ? (ext.FixedColumns[column / 32] | bit) : (ext.FixedColumns[column / 32] & ~bit);
    status = WriteExtension(ext);
    VkCDTableBegin begin{};
    if (!VkIsError(status)) status = ReadBegin(&begin);
    if (VkIsError(status)) return VkRaiseStatus(status);
    std::uint16_t cell0 = 0;
    edgesOf(GetCell(0, 0), &cell0, nullptr, nullptr);
    // If the cells already stand at the recorded spacing this does nothing; otherwise the edges
    // are brought into line before the shares are computed from them.
    status = LayOutForSpacing(std::uint16_t(cell0 - begin.LeftMargin));
    if (VkIsError(status) || !changed) return status;
    // A fixed column holds no share, and one set free has none yet: the shares are made
    // again from the widths as they stand, or a later layout would narrow that column to
    // the minimum.
    std::uint32_t n = 0;
    const std::uint32_t available = std::max(AvailableWidth(CellSpacing(begin), &n), kMinColumn * n);
    for (VkTableCellBody* cell : cellsOf(this)) {
        std::uint16_t left = 0, right = 0;
        if (cell->GetEdges(&left, &right, nullptr) != 0) return 0;
        const bool isFixed = IsFixedColumn(&ext, cell->GetColumn());
        // Edges stay as they are here and only the shares change. A column of 1000 set free beside
        // two of 2000 gets 1000 of 5000, a share of 5760, and the others 11520 each.
        const std::uint32_t fraction =
            isFixed || available == 0 ? 0 : (std::uint32_t(right - left) * 28800u + available / 2) / available;
        cell->SetGeometry(left, right, std::uint16_t(std::min<std::uint32_t>(fraction, 28800)));
    }
    return 0;
}

// The extension is asked first, since types 3 and 4 are told apart by its bits alone. If it is
// absent or lacks 0x01, the begin flags decide.
std::uint32_t VkTableBody::GetWidthType() {
    VkCDTableExtension ext{};
    if (ReadExtension(&ext) == 0 && (ext.Flags & 0x01)) return (ext.Flags & 0x40) ? 4 : 3;
    VkCDTableBegin begin{};
    VKSTATUS status = ReadBegin(&begin);
    if (VkIsError(status)) VkThrowStatus(status);
    return (begin.Flags & 0x1000) ? 1 : (begin.Flags & 0x0020) ? 2 : 0;
}

// Translates a type into bits for the two records by table lookup, writes only a record whose bits
// differ, and lays the table out again only if something was written.
VKSTATUS VkTableBody::SetWidthType(std::uint32_t type) {
    if (type > 4) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    static constexpr std::uint16_t kBegin[] = {0, 0x1000, 0x0020, 0x0001, 0x0001};
    static constexpr std::uint32_t kExtension[] = {0, 0, 0, 0x01, 0x41};
    std::uint16_t b = kBegin[type];
    const std::uint32_t e = kExtension[type];
    VkCDTableExtension ext{};
    // Types 3 and 4 need extension bits, so the record is created if necessary. For the others an
    // existing one is merely read to clear its bits, and its absence is a warning that passes the
    // error test.
    VKSTATUS status = type >= 3 ? EnsureExtension(&ext) : ReadExtension(&ext);
    const bool hasExt = status == 0;
    if (VkIsError(status)) return VkRaiseStatus(status);
    // When a fixed column lies among the first 32, the begin bit stays off and the extension bit
    // alone says that the table fits the margins. This is why the geometry methods test both.
    if (e && hasExt && ext.FixedColumns[0]) b &= ~0x0001;
    VkCDTableBegin begin{};
    status = ReadBegin(&begin);
    if (VkIsError(status)) return VkRaiseStatus(status);
    bool written = false;
    if ((begin.Flags & 0x1021) != b) {
        // 0xEFDE is the complement of 0x1021, so the three width bits are replaced together and
        // the other flags survive.
        begin.Flags = std::uint16_t((begin.Flags & 0xEFDE) | b);
        status = WriteBegin(begin);
        written = true;
    }
    if (!VkIsError(status) && hasExt && (ext.Flags & 0x41) != e) {
        ext.Flags = (ext.Flags & ~0x41u) | e;
        status = WriteExtension(ext);
        written = true;
    }
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (!written) return 0;
    std::uint16_t cell0 = 0;
    edgesOf(GetCell(0, 0), &cell0, nullptr, nullptr);
    return LayOutForSpacing(std::uint16_t(cell0 - begin.LeftMargin));
}

// ---- Cell borders and colours ----------------------------------------------------

std::uint32_t VkTableBody::GetBorderStyle() {
    // Solid is the answer when neither of the other two bits is set, which includes a table whose
    // border bits were never written.
    VkCDTableBegin begin{};
    VKSTATUS status = ReadBegin(&begin);
    if (VkIsError(status)) VkThrowStatus(status);
    return (begin.Flags & 0x0004) ? 6 : (begin.Flags & 0x0008) ? 5 : 1;
}

VKSTATUS VkTableBody::SetBorderStyle(std::uint32_t style) {
    // Each style carries 0x0002, so any style set here puts the wide spacing fields in force.
    std::uint16_t bits = 0;
    switch (style) {
        case VKTABLEBORDER_SOLID: bits = 0x0002; break;
        case VKTABLEBORDER_RIDGE: bits = 0x000A; break;
        case VKTABLEBORDER_GROOVE: bits = 0x0006; break;
        default: return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    }
    if (VKSTATUS s = CheckShape()) return s;
    VKSTATUS status = SeparateColumnDefinitions();
    VkCDTableBegin begin{};
    if (!VkIsError(status)) status = ReadBegin(&begin);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if ((begin.Flags & 0x000E) == bits) return 0;
    const bool wasSolid = !(begin.Flags & 0x000C);
    // The first time a style is set, the spacing in use moves to the wide fields and the plain
    // ones are raised to at least 40 and 60. CellSpacing then returns the same number as before,
    // so the columns need no new layout.
    if (!(begin.Flags & 0x0002)) {
        begin.WideColumnSpacing = begin.ColumnSpacing;
        begin.WideRowSpacing = begin.RowSpacing;
        begin.ColumnSpacing = std::max<std::uint16_t>(begin.ColumnSpacing, 40);
        begin.RowSpacing = std::max<std::uint16_t>(begin.RowSpacing, 60);
    }
    begin.Flags = std::uint16_t((begin.Flags & 0xFFF1) | bits);
    status = WriteBegin(begin);
    if (VkIsError(status)) return VkRaiseStatus(status);
    const bool nowSolid = style == VKTABLEBORDER_SOLID;
    // Ridge and groove use the same paragraph margin, so changing between them stops here.
    if (!wasSolid && !nowSolid) return 0;
    VkRTObject definition;
    status = FirstOfType(GetCell(0, 0), VKRTTYPE_PAB_DEFINITION, &definition);
    if (VkIsError(status) || definition.IsNull()) return VkRaiseStatus(VkIsError(status) ? status : VKERR_CORRUPT);
    auto* body = static_cast<VkPABDefinitionBody*>(definition.GetRTObjectBody());
    // The margin step of 30 is counted in unit setting 2, so the definition is switched to it for
    // the sum and its own setting is put back afterwards.
    const std::uint32_t units = body->GetMeasurementUnits();
    status = body->SetMeasurementUnits(2);
    const double margin = body->GetLeftMargin();
    // Leaving solid adds 30 to the first cell's left margin, and returning to it takes 30 off. A
    // margin of 20 would then become 0, not -10.
    if (!VkIsError(status)) status = body->SetLeftMargin(wasSolid ? margin + 30 : std::max(margin - 30, 0.0));
    // The units are put back even when the margin could not be set; the earlier failure is the one
    // reported.
    const VKSTATUS restored = body->SetMeasurementUnits(units);
    return VkRaiseStatus(VkIsError(status) ? status : restored);
}

// Replaces the colour bits as a group. A style outside 1 to 8 clears them, along with both
// background colours.
VKSTATUS VkTableBody::SetColorStyle(std::uint32_t style) {
    static constexpr std::uint16_t kBits[] = {0, 0x6F80, 0x0800, 0x0400, 0x0080, 0x0200, 0x2000, 0x4000, 0x0100};
    VkCDTableBegin begin{};
    VKSTATUS status = ReadBegin(&begin);
    if (VkIsError(status)) return VkRaiseStatus(status);
    const bool styled = style >= 1 && style <= 8;
    begin.Flags = std::uint16_t((begin.Flags & ~0x6F80) | (styled ? kBits[style] : 0));
    VkCDTableExtension ext{};
    // Only a real style is a reason to create an extension. When clearing, a missing one simply
    // means there are no colours to remove, and the warning is dropped below.
    status = styled ? EnsureExtension(&ext) : ReadExtension(&ext);
    if (status == 0) {
        // Setting a style overwrites background colours chosen earlier, so a caller who wants
        // other colours must set them after the style.
        ext.BackgroundColor = styled ? 0xC0C0C0u : 0;
        ext.AlternateBackgroundColor = styled ? 0x808080u : 0;
        status = WriteExtension(ext);
    } else if (status == VKWARN_NO_MATCH) {
        status = 0;
    }
    if (!VkIsError(status)) status = WriteBegin(begin);
    return VkRaiseStatus(status);
}

// Changes only the colours it is given: a null pointer leaves the stored value alone.
VKSTATUS VkTableBody::SetBackgroundColors(const VkColor* background, const VkColor* alternate) {
    VkCDTableExtension ext{};
    VKSTATUS status = EnsureExtension(&ext);
    if (VkIsError(status)) return VkRaiseStatus(status);
    auto packed = [](const VkColor& c) {
        // Red sits in the lowest byte and blue in the third: red 255, green 128 and blue 0 pack to
        // 255 + 32768 = 33023.
        return c.GetRedValue() + c.GetGreenValue() * 256u + c.GetBlueValue() * 65536u;
    };
    if (background) ext.BackgroundColor = packed(*background);
    if (alternate) ext.AlternateBackgroundColor = packed(*alternate);
    return VkRaiseStatus(WriteExtension(ext));
}

VKSTATUS VkTableBody::SetCellBorderColor(const VkColor& color) {
    VkCDTableExtension ext{};
    VKSTATUS status = EnsureExtension(&ext);
    if (VkIsError(status)) return VkRaiseStatus(status);
    ext.CellBorderColor = color.GetColorValue();
    // The plain colour value is all that is written here, so the copied flag announcing a gradient
    // has to go.
    ext.CellBorderColor.flags &= ~VKCOLOR_GRADIENT_FOLLOWS;
    ext.Flags |= 0x20;
    return VkRaiseStatus(WriteExtension(ext));
}

// Creates the extension only to turn a bit on. Turning one off where no extension exists succeeds
// at once, and an unchanged value is not written.
VKSTATUS VkTableBody::SetExtensionFlag(std::uint32_t bit, bool on) {
    VkCDTableExtension ext{};
    VKSTATUS status = on ? EnsureExtension(&ext) : ReadExtension(&ext);
    if (status == VKWARN_NO_MATCH) return 0;
    if (VkIsError(status)) return VkRaiseStatus(status);
    const std::uint32_t flags = on ? (ext.Flags | bit) : (ext.Flags & ~bit);
    if (flags == ext.Flags) return 0;
    ext.Flags = flags;
    return VkRaiseStatus(WriteExtension(ext));
}

VKSTATUS VkTableBody::SetTableBorderDropShadow(bool on) {
    // The shadow is kept in the border object and in the extension. The border goes first, so if
    // it fails the extension bit is not touched.
    VKSTATUS status = Border.SetDropShadow(on);
    if (VkIsError(status)) return status;
    return SetExtensionFlag(0x04, on);
}

// ---- Heights and row display -----------------------------------------------------

VKSTATUS VkTableBody::SetHeightRecord(std::uint16_t height) {
    // Writes the one height record that minimum row height and inside wrap share. It is made on
    // first use, and a value that is already stored returns early without marking the rich text as
    // modified.
    VkCDShortValue record{0xE2, std::uint8_t(zphOdsLength(582)), height};
    if (Height.IsNull()) {
        auto* body = new VkRTObjectBody(std::uint16_t(0xE2));
        body->SetType(VKRTTYPE_ROW_HEIGHT);
        Height = VkRTObject(body);
    } else {
        VkCDShortValue current{};
        if (Height.GetRTObjectBody()->ReadStructure(582, &current, 0) == 0 && current.Value == height) return 0;
    }
    VKSTATUS status = Height.GetRTObjectBody()->WriteStructure(582, &record, 0);
    return VkIsError(status) ? status : SetModified(true);
}

// Keeps the minimum in the extension and, when it is not zero, in the shared height record too.
// The extension copy lets SetInsideWrap bring the minimum back after the record has held a wrap
// height.
VKSTATUS VkTableBody::SetMinRowHeight(std::uint32_t height) {
    if (height > 8640) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    VkCDTableExtension ext{};
    VKSTATUS status = EnsureExtension(&ext);
    if (!VkIsError(status) && ext.MinRowHeight != height) {
        ext.MinRowHeight = std::uint16_t(height);
        status = WriteExtension(ext);
    }
    VkCDTableBegin begin{};
    if (!VkIsError(status)) status = ReadBegin(&begin);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (height != 0) {
        if (begin.Flags & 0x8000) {
            // The height record has one meaning at a time, chosen by 0x8000. A non-zero minimum
            // takes it over and so ends inside wrap.
            begin.Flags &= ~0x8000;
            status = WriteBegin(begin);
        }
        if (!VkIsError(status)) status = SetHeightRecord(std::uint16_t(height));
    } else if (!(begin.Flags & 0x8000)) {
        // With no minimum and no inside wrap nothing needs the record, so it is dropped. While
        // inside wrap is on, a zero minimum leaves the record in place.
        Height.SetBody(nullptr);
        status = SetModified(true);
    }
    return VkRaiseStatus(status);
}

VKSTATUS VkTableBody::SetInsideWrap(bool on) {
    VkCDTableBegin begin{};
    VKSTATUS status = ReadBegin(&begin);
    if (VkIsError(status)) return VkRaiseStatus(status);
    const std::uint16_t flags = on ? (begin.Flags | 0x8000) : (begin.Flags & ~0x8000);
    if (flags != begin.Flags) {
        begin.Flags = flags;
        status = WriteBegin(begin);
    }
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Turning inside wrap on puts 1440 in the height record, even if another wrap height was set
    // before.
    if (on) return VkRaiseStatus(SetHeightRecord(1440));
    VkCDTableExtension ext{};
    // The flag is already cleared here, so SetMinRowHeight either writes the remembered minimum
    // back to the record or, for zero, removes the record.
    if (ReadExtension(&ext) == 0) return SetMinRowHeight(ext.MinRowHeight);
    return 0;
}

// Choosing a wrap height also turns inside wrap on, without passing through the 1440 that
// SetInsideWrap would write.
VKSTATUS VkTableBody::SetInsideWrapHeight(std::uint32_t height) {
    if (height > 8640) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    VkCDTableBegin begin{};
    VKSTATUS status = ReadBegin(&begin);
    if (!VkIsError(status) && !(begin.Flags & 0x8000)) {
        begin.Flags |= 0x8000;
        status = WriteBegin(begin);
    }
    if (!VkIsError(status)) status = SetHeightRecord(std::uint16_t(height));
    return VkRaiseStatus(status);
}

VKSTATUS VkTableBody::SetRowDisplay(std::uint32_t mode) {
    // Indexed by mode, with entry 0 as padding because modes start at 1. Modes 4 and 5 share code
    // 5 and are told apart by the extension flags.
    static constexpr std::uint8_t kCodes[] = {0, 0, 4, 2, 5, 5, 3, 6, 1};
    if (mode < 1 || mode > 8) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkCDTableExtension ext{};
    VKSTATUS status = EnsureExtension(&ext);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Both flags are cleared first, so nothing of mode 4 or 5 remains when another mode is chosen.
    // Mode 4 then sets 0x08 alone, and mode 5 sets both.
    ext.Flags &= ~0x88u;
    ext.RowDisplay = kCodes[mode];
    if (mode == 4 || mode == 5) ext.Flags |= 0x08;
    if (mode == 5) ext.Flags |= 0x80;
    return VkRaiseStatus(WriteExtension(ext));
}

VKSTATUS VkTableBody::SetRowTimer(std::uint16_t interval) {
    VkCDTableExtension ext{};
    VKSTATUS status = EnsureExtension(&ext);
    // Codes 0 and 4, which SetRowDisplay stores for modes 1 and 2, give way to code 2, that of
    // mode 3. Other displays are kept and only receive the interval.
    if (!VkIsError(status) && (ext.RowDisplay == 0 || ext.RowDisplay == 4)) {
        ext.RowDisplay = 2;
        status = WriteExtension(ext);
    }
    if (VkIsError(status)) return VkRaiseStatus(status);
    // The timer object is made the first time an interval is set, and later calls rewrite the
    // record in the same object.
    if (RowTimer.IsNull()) {
        auto* body = new VkRTObjectBody(std::uint16_t(0xE1));
        body->SetType(VKRTTYPE_ROW_TIMER);
        RowTimer = VkRTObject(body);
    }
    VkCDShortValue record{0xE1, std::uint8_t(zphOdsLength(581)), interval};
    status = RowTimer.GetRTObjectBody()->WriteStructure(581, &record, 0);
    return VkIsError(status) ? VkRaiseStatus(status) : SetModified(true);
}
