// Tables, cells, sections and horizontal rules: their records as created and changed,
// the reader's rows, and storing them in a document.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/tests/rtbytes.h"
#include "toolkit/richtext/tests/rtshape.h"
#include "toolkit/richtext/vkhrule.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vksection.h"
#include "toolkit/richtext/vktable.h"

using namespace rtbytes;

namespace {

// Checks tables, sections and horizontal rules from three sides: the fields of their records after
// each setter, the bytes they commit, and the tree that comes back when those bytes are read.
// Small helpers read a record or a row as a snapshot, so a test calls them again after each
// change. Calls expected to fail run either through a catcher of thrown statuses or in return
// mode. One builder fills a container with all the elements; the round trip in memory and the one
// through a database note both use it, comparing tree shapes and bytes.
class Layout : public Layer {};

// Reads two bytes with the low byte first, so 0x82 0xFF gives 0xFF82. There is no bounds check: a
// test must know that at + 1 lies inside the bytes.
std::uint16_t word(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }

// What a call throws, 0 when it returns.
VKSTATUS thrownBy(const std::function<void()>& call) {
    // Only a VKSTATUS is caught. Another exception type leaves this helper and fails the test by
    // itself, so it is not mistaken for a status.
    try {
        call();
    } catch (VKSTATUS status) {
        return status;
    }
    return 0;
}

// Quiet: statuses come back instead of being thrown.
VKSTATUS quietly(const std::function<VKSTATUS()>& call) {
    // The scope object lives until the function returns, so return mode covers the whole call and
    // ends with it. The lambda runs inside the scope even though it was written outside.
    VkThrowModeScope quiet(false);
    return call();
}

// EXPECT is used because ASSERT needs a function returning void. When a read fails the test is
// marked as failed and goes on with a zeroed record.
VkCDTableCell cellRecord(const VkTable& table, std::uint32_t row, std::uint32_t column) {
    VkTableCell cell;
    EXPECT_EQ(table.GetCell(row, column, &cell), 0u);
    VkCDTableCell record{};
    EXPECT_EQ(cell.GetCellRecord(&record), 0u);
    return record;
}

// The handle reaches the cell inside the table: what a test sets through it shows up in the next
// cellRecord of the same place.
VkTableCell cellOf(const VkTable& table, std::uint32_t row, std::uint32_t column) {
    VkTableCell cell;
    EXPECT_EQ(table.GetCell(row, column, &cell), 0u);
    return cell;
}

// A copy as of this moment. Tests call it again after a setter instead of keeping the result.
VkCDTableExtension extensionOf(const VkTable& table) {
    VkCDTableExtension ext{};
    EXPECT_EQ(table.GetTableBody()->ReadExtension(&ext), 0u);
    return ext;
}

VkCDTableBegin beginOf(const VkTable& table) {
    VkCDTableBegin begin{};
    EXPECT_EQ(table.GetTableBody()->ReadBegin(&begin), 0u);
    return begin;
}

// The edges of the cells of row 0, as "left-right/fraction" pairs.
std::string rowZero(const VkTable& table) {
    std::string out;
    for (std::uint32_t c = 0; c < table.GetColumnCount(); ++c) {
        const VkCDTableCell r = cellRecord(table, 0, c);
        out += (c ? " " : "") + std::to_string(r.Left) + "-" + std::to_string(r.Right) + "/" +
               std::to_string(r.FractionalWidth);
    }
    return out;
}

// Works for a cell that holds a definition itself; in a new table those are the cells of row 0,
// while lower rows hold just a reference. The pointer is used after the local handle is gone, so
// it relies on the cell still holding the definition.
VkPABDefinitionBody* firstDefinition(const VkTableCell& cell) {
    VkRTObject definition;
    EXPECT_EQ(cell.GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_PAB_DEFINITION, &definition), 0u);
    return static_cast<VkPABDefinitionBody*>(definition.GetRTObjectBody());
}

// Returned by value, so a record taken before a change can be compared with one taken after it.
VkHotspotRecord ownRecord(VkRTObjectBody* body) {
    VkHotspotRecord record{};
    EXPECT_EQ(body->ReadStructure(230, &record, 0), 0u);
    return record;
}

VkCDHorizontalRule ruleRecord(const VkHorizontalRule& rule) {
    VkCDHorizontalRule record{};
    EXPECT_EQ(rule.GetHorizontalRuleBody()->ReadRule(&record), 0u);
    return record;
}

// Three equal columns divide 28800 twips: 1440 + 9600 = 11040, then 20640, then 30240. The test
// goes from the geometry to the cell records, the stored bytes, the text and finally the copy.
TEST_F(Layout, ANewTableHasItsGeometryRecordsAndContent) {
    Sinks sinks;
    VkTable table(2, 3);
    EXPECT_EQ(table.GetRowCount(), 2u);
    EXPECT_EQ(table.GetColumnCount(), 3u);
    // The wide spacing (0) is in force in a new table.
    EXPECT_EQ(rowZero(table), "1440-11040/9600 11040-20640/9600 20640-30240/9600");
    const VkCDTableExtension ext = extensionOf(table);
    EXPECT_EQ(ext.Rows, 2);
    EXPECT_EQ(ext.Columns, 3);
    EXPECT_EQ(ext.Flags, 0x01u);
    // In the tree the table record is the last child, behind the cells, although the committed
    // bytes start with what precedes the table.
    VkRTObject last;
    ASSERT_EQ(table.GetRTContainerBody()->GetLastChild(&last), 0u);
    EXPECT_EQ(last.GetType(), VKRTTYPE_TABLE_RECORD);

    const VkCDTableCell r = cellRecord(table, 0, 1);
    EXPECT_EQ(r.Signature, 0xA4);
    EXPECT_EQ(r.Row, 0);
    EXPECT_EQ(r.Column, 1);
    // Border packs four fields of two bits, each 1 here, and BorderWidths packs four nibbles, each
    // 1. The cell tests further down change one side and expect the rest to stay.
    EXPECT_EQ(r.Border, 0x55);
    EXPECT_EQ(r.Flags, 0x02);
    EXPECT_EQ(r.BorderWidths, 0x1111);
    EXPECT_EQ(r.RowSpan, 1);
    EXPECT_EQ(r.ColumnSpan, 1);
    EXPECT_EQ(r.BackgroundColor, 0);
    VkTableCell top = cellOf(table, 0, 1), below = cellOf(table, 1, 1);
    // One definition serves the whole column: the cell in row 0 holds it next to a reference, and
    // the cell in row 1 has only a reference with the same id.
    const std::uint16_t id = firstDefinition(top)->GetPABID();
    EXPECT_EQ(rtshape::shape(top), "| D" + std::to_string(id) + " R" + std::to_string(id) + " ''");
    EXPECT_EQ(rtshape::shape(below), "| R" + std::to_string(id) + " ''");
    // Stored, the column definition's margins follow the column's edges.
    const Bytes stored = sinks.commit(top);
    const std::size_t def = 2;  // behind the cell record and the break
    ASSERT_GT(stored.size(), 18 + def + 20);
    EXPECT_EQ(word(stored, 18 + def), 0xFF82);
    // The cell record takes 18 bytes and the break 2, so the definition starts at byte 20. Its
    // left margin is the column's left edge plus 15, 11040 + 15 = 11055, while the right margin is
    // the edge itself.
    EXPECT_EQ(word(stored, 18 + def + 14), 11055);  // left
    EXPECT_EQ(word(stored, 18 + def + 16), 20640);  // right
    EXPECT_EQ(word(stored, 18 + def + 18), 11055);  // first line
    EXPECT_EQ(word(stored, 18 + def + 62), 0x0106);

    VkString text;
    VkTable letters(2, 2);
    const char* cells[] = {"a", "b", "c", "d"};
    // Counts through the cells row by row: i = 2 gives row 1, column 0, which receives "c". The
    // text then has a tab between cells and a line break between rows.
    for (std::uint32_t i = 0; i < 4; ++i) ASSERT_EQ(cellOf(letters, i / 2, i % 2).Append(VkString(cells[i])), 0u);
    ASSERT_EQ(letters.GetRTContainerBody()->GetText(&text), 0u);
    EXPECT_STREQ(text.GetTextPtr(), "a\tb\nc\td");
    // Text belongs in a cell; appending to the table itself is refused with a status of its own.
    EXPECT_EQ(quietly([&] { return letters.Append(VkString("x")); }), VKERR_TABLE_NO_APPEND);

    // A deep copy is a table of its own with the same cells; other objects are not copied in.
    VkRTObject copy;
    ASSERT_EQ(copy.CreateCopy(letters, 2), 0u);
    VkTable copied(copy);
    ASSERT_NE(copied.GetTableBody(), letters.GetTableBody());
    EXPECT_EQ(copied.GetColumnCount(), 2u);
    EXPECT_EQ(rowZero(copied), rowZero(letters));
    ASSERT_EQ(copied.GetRTContainerBody()->GetText(&text), 0u);
    EXPECT_STREQ(text.GetTextPtr(), "a\tb\nc\td");
    // This object carries the table type number but has a plain body. The copy must look at the
    // body and not trust the type number, or it would treat the object as a table.
    VkRTObject plain(new VkRTObjectBody(std::uint16_t(0)));
    plain.GetRTObjectBody()->SetType(VKRTTYPE_TABLE);
    EXPECT_EQ(quietly([&] { return VkRTObject().CreateCopy(plain, 0); }), VKERR_TABLE_NOT_A_TABLE);
}

TEST_F(Layout, TableLimitsAndLookupsFailWithTheirStatuses) {
    VkTable table(2, 3);
    struct Case {
        const char* name;
        std::function<void()> call;
        VKSTATUS thrown;
    } cases[] = {
        {"largest", [] { VkTable t(255, 64); }, 0},
        {"rows", [] { VkTable t(256, 1); }, VKERR_TABLE_MAX_ROWS},
        {"columns", [] { VkTable t(1, 65); }, VKERR_TABLE_MAX_COLUMNS},
        {"zero", [] { VkTable t(0, 3); }, VKERR_INVALID_PARAMETER},
        {"row thrown",
         [&] {
             // Throw mode is set inside the lambda, so it is in force just for this call. The same
             // lookup returns its status in the second list, where return mode applies.
             VkThrowModeScope loud(true);
             table.GetCell(2, 0, nullptr);
         },
         VKERR_TABLE_ROW_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownBy(c.call), c.thrown);
    }
    // These calls run later, inside quietly, and capture the table by reference. The counts are
    // judged on the result: 2 + 254 rows make 256 and 3 + 62 columns make 65, each one past its
    // limit.
    struct Reported {
        const char* name;
        std::function<VKSTATUS()> call;
        VKSTATUS status;
    } reported[] = {
        {"no rows", [&] { return table.AppendRows(0); }, VKERR_TABLE_ZERO_COUNT},
        {"too many rows", [&] { return table.AppendRows(254); }, VKERR_TABLE_ROWS_EXCEEDED},
        {"too many columns", [&] { return table.AppendColumns(62); }, VKERR_TABLE_COLUMNS_EXCEEDED},
        {"narrow", [&] { return table.SetColumnWidth(0, 179); }, VKERR_TABLE_COLUMN_TOO_SMALL},
        {"wide", [&] { return table.SetColumnWidth(0, 32761); }, VKERR_TABLE_SPACING},
        {"spacing", [&] { return table.SetColumnSpacing(5371); }, VKERR_TABLE_SPACING},
        {"width type", [&] { return table.SetWidthType(5); }, VKERR_INVALID_PARAMETER},
        {"border style", [&] { return table.SetBorderStyle(2); }, VKERR_INVALID_PARAMETER},
        {"row display", [&] { return table.SetRowDisplay(9); }, VKERR_INVALID_PARAMETER},
        {"row height", [&] { return table.SetMinRowHeight(8641); }, VKERR_OUT_OF_RANGE},
        {"shadow", [&] { return table.SetTableBorderDropShadowWidth(97); }, VKERR_OUT_OF_RANGE},
        {"fixed column", [&] { return table.SetColumnFixedWidth(3, true); }, VKERR_TABLE_FIXED_COLUMN},
        {"cell row", [&] { return table.GetCell(2, 0, nullptr); }, VKERR_TABLE_ROW_RANGE},
        {"cell far out", [&] { return table.GetCell(100, 100, nullptr); }, VKERR_TABLE_ROW_RANGE},
        {"cell column", [&] { return table.GetCell(0, 3, nullptr); }, VKERR_TABLE_COLUMN_RANGE},
    };
    // Unit 2 is twips. It has to be set before the loop, because the widths in the list, such as
    // 179, are meant as twips when the calls run.
    table.SetMeasurementUnits(2);
    for (const Reported& r : reported) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(quietly(r.call), r.status);
    }
    // One table goes through all the refused calls, so a call that changed the counts or the edges
    // of row 0 before failing would show here.
    EXPECT_EQ(table.GetRowCount(), 2u);
    EXPECT_EQ(table.GetColumnCount(), 3u);
    EXPECT_EQ(rowZero(table), "1440-11040/9600 11040-20640/9600 20640-30240/9600");
}

TEST_F(Layout, TableGeometryFollowsRowsColumnsWidthsAndSpacing) {
    VkTable table(2, 3);
    table.SetMeasurementUnits(2);
    // The id is taken before rows are added, because the new row must refer to the existing
    // definition of column 1 and not bring one of its own.
    const std::uint16_t column1 = firstDefinition(cellOf(table, 0, 1))->GetPABID();
    ASSERT_EQ(table.AppendRows(1), 0u);
    EXPECT_EQ(table.GetRowCount(), 3u);
    EXPECT_EQ(extensionOf(table).Rows, 3);
    // The added row is the third, index 2, and its cells take the edges of their columns: column 1
    // starts at 11040 as in row 0.
    const VkCDTableCell added = cellRecord(table, 2, 1);
    EXPECT_EQ(added.Row, 2);
    EXPECT_EQ(added.Left, 11040);
    EXPECT_EQ(rtshape::shape(cellOf(table, 2, 1)), "| R" + std::to_string(column1) + " ''");

    // A table that fits the margins keeps its width: the columns share it.
    ASSERT_EQ(table.AppendColumns(1), 0u);
    EXPECT_EQ(table.GetColumnCount(), 4u);
    EXPECT_EQ(rowZero(table), "1440-8640/7200 8640-15840/7200 15840-23040/7200 23040-30240/7200");
    EXPECT_EQ(cellRecord(table, 2, 3).Left, 23040);
    EXPECT_EQ(rtshape::shape(cellOf(table, 1, 3)),
              "| R" + std::to_string(firstDefinition(cellOf(table, 0, 3))->GetPABID()) + " ''");

    // The other columns absorb the difference: 28800 - 4800 = 24000 is left for three columns,
    // 8000 each. Column 2 then starts at 1440 + 4800 + 8000 = 14240, in the last row too.
    ASSERT_EQ(table.SetColumnWidth(0, 4800), 0u);
    EXPECT_EQ(rowZero(table), "1440-6240/4800 6240-14240/8000 14240-22240/8000 22240-30240/8000");
    EXPECT_EQ(cellRecord(table, 2, 2).Left, 14240);

    // Flag 0x0002: the wide field takes the spacing, the old one at least 40.
    VkTable spaced(1, 2);
    spaced.SetMeasurementUnits(2);
    ASSERT_EQ(spaced.SetColumnSpacing(20), 0u);
    EXPECT_EQ(beginOf(spaced).WideColumnSpacing, 20);
    EXPECT_EQ(beginOf(spaced).ColumnSpacing, 40);
    // The spacing of 20 is taken off both sides of each cell: the first starts at 1440 + 20, the
    // last ends at 30240 - 20, and 40 twips lie between neighbours. The wide field's 20 counts
    // here, not the 40 in the old field.
    EXPECT_EQ(rowZero(spaced), "1460-15820/14379 15860-30220/14379");
    // The column definition follows the cell's edges, held from the cell's left edge.
    VkPABDefinitionBody* definition = firstDefinition(cellOf(spaced, 0, 1));
    // A definition has units of its own, apart from the table's. Without this call the margin
    // would not be read in twips and could not be compared with 15.
    ASSERT_EQ(definition->SetMeasurementUnits(2), 0u);
    EXPECT_EQ(definition->GetLeftMargin(), 15.0);

    // Both cells shrink alike, from 14360 to 13620 twips, and their shares stay at 14379.
    ASSERT_EQ(spaced.SetLeftMargin(2880), 0u);
    // The table fits the margins: its right edge stays where it was.
    EXPECT_EQ(rowZero(spaced), "2900-16520/14379 16560-30180/14379");
    ASSERT_EQ(spaced.SetWidthType(4), 0u);
    EXPECT_EQ(spaced.GetWidthType(), 4u);
    ASSERT_EQ(spaced.SetWidthType(1), 0u);
    EXPECT_EQ(spaced.GetWidthType(), 1u);
    // Of the three masked bits just 0x1000 may remain for width type 1, so nothing within the mask
    // is left over from type 4 set before.
    EXPECT_EQ(beginOf(spaced).Flags & 0x1021, 0x1000);
}

// A fixed-width table: the only proportional column holds the whole share, and a column
// set free keeps its width when columns are added later.
TEST_F(Layout, AFixedWidthTableKeepsItsWidthsAndShares) {
    VkTable table(1, 2);
    table.SetMeasurementUnits(2);
    ASSERT_EQ(table.SetWidthType(0), 0u);
    // A fixed column has a share of 0, so the whole 28800 falls to the one proportional column,
    // whatever its width in twips.
    ASSERT_EQ(table.SetColumnFixedWidth(0, true), 0u);
    ASSERT_EQ(table.SetColumnWidth(0, 1440), 0u);
    ASSERT_EQ(table.SetColumnWidth(1, 4320), 0u);
    EXPECT_EQ(rowZero(table), "1440-2880/0 2880-7200/28800");
    // Freed, the column gets a share in proportion to its width: 1440 of 5760 twips is a quarter,
    // 28800 / 4 = 7200, and the other column keeps 21600.
    ASSERT_EQ(table.SetColumnFixedWidth(0, false), 0u);
    EXPECT_EQ(rowZero(table), "1440-2880/7200 2880-7200/21600");
    // The new column is as wide as the average of the two before it, 5760 / 2 = 2880. The table
    // grows to 8640 twips and the shares follow: 1440 / 8640 of 28800 is 4800.
    ASSERT_EQ(table.AppendColumns(1), 0u);
    EXPECT_EQ(rowZero(table), "1440-2880/4800 2880-7200/14400 7200-10080/9600");
    // Setting one width leaves the others as they are, to the twip.
    ASSERT_EQ(table.SetColumnWidth(2, 2001), 0u);
    EXPECT_EQ(rowZero(table), "1440-2880/5344 2880-7200/16031 7200-9201/7425");
}

// A section that counts the lookups for tables that look inside it.
class CountedSection : public VkSectionBody {
public:
    CountedSection() : VkSectionBody(VkString("Counted"), false) {}
    // Counts and then hands the call on, so the section behaves like an ordinary one. It works
    // because the search enters a section through this virtual method; a search by another way
    // would go uncounted.
    VKSTATUS GetFirstChildOfType(std::uint32_t type, VkRTObject* out) override {
        if (type == VKRTTYPE_TABLE) ++tableLookups;
        return VkSectionBody::GetFirstChildOfType(type, out);
    }
    int tableLookups = 0;
};

// A new 1 x 2 table at the end of a container.
VkTable tableAtEndOf(VkRTContainer container) {
    VkRTObject made;
    EXPECT_EQ(container.CreateTable(1, 2, nullptr, &made), 0u);
    VkTable table;
    table = made;
    table.SetMeasurementUnits(2);
    return table;
}

// The cell leaves its column definition to another table's: it keeps only a reference to the id.
void referOnly(const VkTableCell& cell, std::uint16_t id) {
    VkRTObject definition(firstDefinition(cell));
    ASSERT_EQ(definition.GetRTObjectBody()->Delete(), 0u);
    VkRTObject reference;
    ASSERT_EQ(cell.GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_PAB_REFERENCE, &reference), 0u);
    VkPABReference(reference).SetPABID(id);
}

std::string idText(std::uint16_t id) { return std::to_string(id); }

// A column change gives the table column definitions of its own: a later table that
// only refers to one it holds gets a copy, and one that refers to an earlier table's
// takes a copy; either way the changed table's columns take new ids. Tables in a
// section are among the later ones.
TEST_F(Layout, AColumnChangeSeparatesDefinitionsSharedWithOtherTables) {
    struct Case {
        const char* name;
        bool inSection;     // the referring table stands in a section
        bool changeHolder;  // the column change is the holder's, else the referrer's
    };
    for (const Case& c : {Case{"the holder changes", false, true}, Case{"the referrer changes", false, false},
                          Case{"the holder changes, the referrer in a section", true, true},
                          Case{"the referrer in a section changes", true, false}}) {
        SCOPED_TRACE(c.name);
        VkRichText item(new VkRichTextBody());
        VkRTContainer root = item.GetContainer();
        // The holder is created first and so stands before the referrer in the tree. That order is
        // what makes the referrer one of the later tables, also when it sits in a section.
        VkTable holder = tableAtEndOf(root);
        VkRTContainer place = root;
        if (c.inSection) {
            VkSection section(static_cast<VkRTObjectBody*>(new VkSectionBody(VkString("S"), false)));
            ASSERT_EQ(root.AddChild(section), 0u);
            place = section;
        }
        VkTable referrer = tableAtEndOf(place);
        // The ids are read before anything changes, since they are what the new ids must differ
        // from. Here own is the id of the referrer's column 1, the definition that it keeps.
        const std::uint16_t shared = firstDefinition(cellOf(holder, 0, 0))->GetPABID();
        const std::uint16_t other = firstDefinition(cellOf(holder, 0, 1))->GetPABID();
        const std::uint16_t own = firstDefinition(cellOf(referrer, 0, 1))->GetPABID();
        referOnly(cellOf(referrer, 0, 0), shared);
        ASSERT_EQ(rtshape::shape(cellOf(referrer, 0, 0)), "| R" + idText(shared) + " ''");

        // References, so the steps below are written once and act on either table. The kept
        // table's second cell is recorded before the change to show later that it was left alone.
        VkTable& changed = c.changeHolder ? holder : referrer;
        VkTable& kept = c.changeHolder ? referrer : holder;
        const std::string keptBefore = rtshape::shape(cellOf(kept, 0, 1));
        ASSERT_EQ(changed.SetColumnWidth(0, 2880), 0u);
        const std::uint16_t renamed0 = firstDefinition(cellOf(changed, 0, 0))->GetPABID();
        const std::uint16_t renamed1 = firstDefinition(cellOf(changed, 0, 1))->GetPABID();
        EXPECT_EQ(rtshape::shape(cellOf(changed, 0, 0)), "| D" + idText(renamed0) + " R" + idText(renamed0) + " ''");
        EXPECT_EQ(rtshape::shape(cellOf(changed, 0, 1)), "| D" + idText(renamed1) + " R" + idText(renamed1) + " ''");
        // Both columns of the changed table must get ids that neither table used before, including
        // column 1, which was not shared at all.
        for (std::uint16_t id : {shared, other, own}) {
            EXPECT_NE(renamed0, id);
            EXPECT_NE(renamed1, id);
        }
        EXPECT_NE(renamed0, renamed1);
        // The other table's column 0 holds the shared definition; its column 1 is untouched.
        EXPECT_EQ(rtshape::shape(cellOf(kept, 0, 0)), "| D" + idText(shared) + " R" + idText(shared) + " ''");
        EXPECT_EQ(rtshape::shape(cellOf(kept, 0, 1)), keptBefore);
    }
}

// The walk for tables takes a table without looking inside it, and enters the sections
// and cells it searches: what it meets is what WalkMeets says, for tables at the top, in
// a section, in a cell and in a subform.
TEST_F(Layout, TheTableWalkMeetsWhatWalkMeetsSays) {
    VkRichText item(new VkRichTextBody());
    VkRTContainer root = item.GetContainer();
    VkTable first = tableAtEndOf(root);
    // This table stands in a cell of another one. It must not be met, because the walk does not go
    // into a table that it has found.
    VkTable nested = tableAtEndOf(cellOf(first, 0, 1));
    VkSection section(static_cast<VkRTObjectBody*>(new VkSectionBody(VkString("S"), false)));
    ASSERT_EQ(root.AddChild(section), 0u);
    VkTable inSection = tableAtEndOf(section);
    VkTable deeper = tableAtEndOf(cellOf(inSection, 0, 0));
    // A subform hides what it holds from the walk.
    VkRTObject subform;
    ASSERT_EQ(root.CreateComputedSubform(VkFormula(VkString("\"A\"")), nullptr, &subform), 0u);
    // Added straight to the subform's container body, so the table really is in the tree and only
    // the walk's own rule keeps it from being met.
    VkTable hidden(1, 1);
    ASSERT_EQ(VkRTContainerBodyOf(subform.GetRTObjectBody())->AddChild(hidden), 0u);
    VkTable last = tableAtEndOf(root);
    VkRTContainerBody* tree = root.GetRTContainerBody();
    std::vector<VkRTObjectBody*> met;
    VkRTObject table;
    // The walk ends on an error status or on an empty handle, so both are tested. The last table
    // found is the starting point of the next search and also receives its result.
    for (VKSTATUS s = tree->GetFirstChildOfType(VKRTTYPE_TABLE, &table); s == 0 && !table.IsNull();
         s = tree->GetNextChildOfType(table, VKRTTYPE_TABLE, &table))
        met.push_back(table.GetRTObjectBody());
    EXPECT_EQ(met, (std::vector<VkRTObjectBody*>{first.GetRTObjectBody(), inSection.GetRTObjectBody(),
                                                 last.GetRTObjectBody()}));
    // WalkMeets must agree with the real walk for all six tables: true for the first, the one in
    // the section and the last, false for the two in cells and the one in the subform.
    for (const VkTable* t : {&first, &nested, &inSection, &deeper, &hidden, &last}) {
        const bool walked = std::find(met.begin(), met.end(), t->GetRTObjectBody()) != met.end();
        EXPECT_EQ(tree->WalkMeets(t->GetRTObjectBody(), VKRTTYPE_TABLE), walked) << rtshape::shape(root);
    }
    // A table that was never put into the tree is not met either.
    EXPECT_FALSE(tree->WalkMeets(VkTable(1, 1).GetRTObjectBody(), VKRTTYPE_TABLE));
}

// Column changes of a table that holds its definitions look only at the tables after it:
// a rich text built table by table at its end does not walk what comes before each one.
TEST_F(Layout, ColumnChangesOfATableLookOnlyAtTheTablesAfterIt) {
    VkRichText item(new VkRichTextBody());
    VkRTContainer root = item.GetContainer();
    VkTable before = tableAtEndOf(root);
    // The plain pointer is kept to read the counter after the body has gone into a section handle.
    // The tree holds the section, so the pointer stays usable for the rest of the test.
    auto* counted = new CountedSection();
    VkSection section(static_cast<VkRTObjectBody*>(counted));
    ASSERT_EQ(root.AddChild(section), 0u);
    // Gives the section a table to find. The returned handle is dropped; the tree keeps the table.
    tableAtEndOf(section);
    VkTable after = tableAtEndOf(root);
    const struct {
        const char* name;
        std::function<VKSTATUS()> change;
    } changes[] = {
        {"SetColumnWidth", [&] { return after.SetColumnWidth(1, 2880); }},
        {"AppendColumns", [&] { return after.AppendColumns(1); }},
        {"SetColumnSpacing", [&] { return after.SetColumnSpacing(60); }},
        {"SetBorderStyle", [&] { return after.SetBorderStyle(5); }},
    };
    // The counter is not reset between changes or before the loop. A lookup made while the last
    // table was being created would therefore fail the first check as well.
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.change(), 0u);
        EXPECT_EQ(counted->tableLookups, 0);
    }
    // The table before the section has the section's table after it.
    ASSERT_EQ(before.SetColumnWidth(1, 2880), 0u);
    EXPECT_GT(counted->tableLookups, 0);
}

TEST_F(Layout, TablePropertiesGoToTheirRecords) {
    Sinks sinks;
    VkTable table(2, 2);
    table.SetMeasurementUnits(2);
    // The pointer is held across the style changes, which must adjust this same definition. Its
    // units are set to twips so that the shift can be compared with 30.
    VkPABDefinitionBody* definition = firstDefinition(cellOf(table, 0, 0));
    ASSERT_EQ(definition->SetMeasurementUnits(2), 0u);
    const double margin = definition->GetLeftMargin();
    // Style 6 moves the left margin by 30 and style 5 keeps it there, so going from one to the
    // other must not add 30 a second time. Style 1 takes the shift back completely.
    ASSERT_EQ(table.SetBorderStyle(6), 0u);
    EXPECT_EQ(table.GetBorderStyle(), 6u);
    EXPECT_EQ(definition->GetLeftMargin(), margin + 30);
    ASSERT_EQ(table.SetBorderStyle(5), 0u);
    EXPECT_EQ(table.GetBorderStyle(), 5u);
    EXPECT_EQ(definition->GetLeftMargin(), margin + 30);
    ASSERT_EQ(table.SetBorderStyle(1), 0u);
    EXPECT_EQ(definition->GetLeftMargin(), margin);

    // Display 5 sets both bits of the mask 0x88. Display 8 clears both, so nothing of the earlier
    // display remains in the flags.
    ASSERT_EQ(table.SetRowDisplay(5), 0u);
    EXPECT_EQ(extensionOf(table).RowDisplay, 5);
    EXPECT_EQ(extensionOf(table).Flags & 0x88, 0x88u);
    ASSERT_EQ(table.SetRowDisplay(8), 0u);
    EXPECT_EQ(extensionOf(table).Flags & 0x88, 0u);

    // The height record exists only while it is needed: a height of 0 removes it. Wrapping inside
    // cells needs it as well, so it returns below although the height is still 0.
    ASSERT_EQ(table.SetMinRowHeight(300), 0u);
    ASSERT_FALSE(table.GetTableBody()->GetHeightRecord().IsNull());
    ASSERT_EQ(table.SetMinRowHeight(0), 0u);
    EXPECT_TRUE(table.GetTableBody()->GetHeightRecord().IsNull());
    ASSERT_EQ(table.SetInsideWrap(true), 0u);
    EXPECT_EQ(beginOf(table).Flags & 0x8000, 0x8000);
    ASSERT_FALSE(table.GetTableBody()->GetHeightRecord().IsNull());

    ASSERT_EQ(table.SetTableBorderStyle(1), 0u);
    ASSERT_EQ(table.SetTableBorderDropShadow(true), 0u);
    // Taken as a reference, so the widths set further down can be read through it without fetching
    // the record again.
    const VkCDBorder& border = table.GetTableBody()->GetBorder().GetRecord();
    EXPECT_EQ(border.Width[0] + border.Width[1] + border.Width[2] + border.Width[3], 4);
    EXPECT_EQ(border.DropShadowWidth, 12);
    // The named side setters reach their kind and side.
    ASSERT_EQ(table.SetTableBorderWidthRight(5), 0u);
    ASSERT_EQ(table.SetTableBorderInsideWidthLeft(6), 0u);
    ASSERT_EQ(table.SetTableBorderOutsideWidthBottom(7), 0u);
    // Each side has a fixed index in these arrays: 1 is left, 2 is bottom and 3 is right. Using a
    // different value and array for each call shows a setter that reaches the wrong kind or side.
    EXPECT_EQ(int{border.Width[3]}, 5);
    EXPECT_EQ(int{border.Inside[1]}, 6);
    EXPECT_EQ(int{border.Outside[2]}, 7);
    EXPECT_EQ(extensionOf(table).Flags & 0x04, 0x04u);

    // The colour comes in with flags 0x0011, and just 0x0001 arrives in the cell border colour.
    // The background is one number with red in the low byte, so pure red is 255.
    ZCOLOR_VALUE red{0x0011, 255, 0, 0, 0};
    ASSERT_EQ(table.SetBackgroundColor(VkColor(red)), 0u);
    ASSERT_EQ(table.SetCellBorderColor(VkColor(red)), 0u);
    EXPECT_EQ(extensionOf(table).BackgroundColor, 255u);
    EXPECT_EQ(extensionOf(table).CellBorderColor.flags, 0x0001);
    EXPECT_EQ(extensionOf(table).Flags & 0x20, 0x20u);
    // Style 2 needs a second colour and none was set, so the extension gets 0x808080 as the
    // alternate. Of the masked style bits in the begin record, 0x0800 alone is set.
    ASSERT_EQ(table.SetColorStyle(2), 0u);
    EXPECT_EQ(beginOf(table).Flags & 0x6F80, 0x0800);
    EXPECT_EQ(extensionOf(table).AlternateBackgroundColor, 0x808080u);

    VkHTMLTags tags;
    tags.SetIdTag(VkString("prices"));
    tags.SetClassTag(VkString("wide"));
    ASSERT_EQ(table.SetHTMLTags(tags), 0u);
    // The length counts the closing null: six letters of "prices" plus one.
    EXPECT_EQ(extensionOf(table).NameLength, 7);
    ASSERT_EQ(table.SetRowTimer(500), 0u);
    // Brackets, extension, border and attributes come in front of the table record.
    const Bytes stored = sinks.commit(table);
    EXPECT_EQ(stored[0], 0xDD);
    EXPECT_EQ(word(stored, 6), 0xFFFB);
    // The bracket takes 6 bytes and the extension's fixed part 44, so the name starts at byte 50.
    // Its 7 bytes are padded to 8 to keep the next record on an even place, which puts the border
    // at byte 58.
    EXPECT_EQ(std::string(stored.begin() + 6 + 44, stored.begin() + 6 + 50), "prices");
    const std::size_t border0 = 6 + 44 + 8;
    EXPECT_EQ(word(stored, border0), 0xFFFC);
    EXPECT_EQ(word(stored, border0 + 58), 0xFF7A);
}

TEST_F(Layout, CellsKeepTheirRecords) {
    VkTable table(2, 2);
    VkTableCell cell = cellOf(table, 0, 1);
    EXPECT_EQ(quietly([&] { return cell.SetBorderWidthTop(11); }), VKERR_TABLE_BORDER_WIDTH);
    // The top side lies in bits 8 to 11 of BorderWidths and in bits 4 and 5 of Border. Both follow
    // the width: at 0 the border style is cleared too, and 0x1111 becomes 0x1011 with the other
    // sides untouched.
    ASSERT_EQ(cell.SetBorderWidthTop(2), 0u);
    VkCDTableCell r = cellRecord(table, 0, 1);
    EXPECT_EQ((r.BorderWidths >> 8) & 0xF, 2);
    EXPECT_EQ((r.Border >> 4) & 0x3, 2);
    ASSERT_EQ(cell.SetBorderWidthTop(0), 0u);
    r = cellRecord(table, 0, 1);
    EXPECT_EQ((r.BorderWidths >> 8) & 0xF, 0);
    EXPECT_EQ((r.Border >> 4) & 0x3, 0);
    EXPECT_EQ(r.BorderWidths, 0x1011);

    // Two alignments are set one after the other because the second must clear the bit of the
    // first: within 0xA0 only 0x80 may remain.
    ASSERT_EQ(cell.SetVerticalAlignment(1), 0u);
    ASSERT_EQ(cell.SetVerticalAlignment(2), 0u);
    EXPECT_EQ(cellRecord(table, 0, 1).Flags & 0xA0, 0x80);

    VkTableCellBody* body = cell.GetTableCellBody();
    // 127 characters are the longest row name; the one with 128 is refused.
    EXPECT_EQ(quietly([&] { return body->SetRowName(VkString(std::string(128, 'n').c_str())); }),
              VKERR_STRING_TOO_LONG);
    EXPECT_EQ(body->SetRowName(VkString(std::string(127, 'n').c_str())), 0u);
    // Display 8 is set first so that the effect of the label can be seen: giving a row a tab label
    // changes the table's display to 4.
    ASSERT_EQ(table.SetRowDisplay(8), 0u);
    const VkString label("Prices");
    ASSERT_EQ(table.SetRowTabLabel(1, &label), 0u);
    EXPECT_EQ(extensionOf(table).RowDisplay, 4);
    EXPECT_EQ(quietly([&] { return table.SetRowTabLabel(1, nullptr); }), VKERR_NULL_POINTER);

    // The row timer belongs to the table, not to the cell. Setting a transition on a cell creates
    // it with the value 2000 when the table has none.
    EXPECT_TRUE(table.GetTableBody()->GetRowTimerRecord().IsNull());
    ASSERT_EQ(cell.SetTransition(3), 0u);
    VkCDShortValue timer{};
    ASSERT_EQ(table.GetTableBody()->GetRowTimerRecord().GetRTObjectBody()->ReadStructure(581, &timer, 0), 0u);
    EXPECT_EQ(timer.Value, 2000);

    EXPECT_EQ(quietly([&] { return cell.SetBackgroundImageRepeat(7); }), VKERR_INVALID_PARAMETER);
    // The value in the record is not the one passed in: repeat 1 is stored as 6. Reading the byte
    // directly shows the conversion, which a getter could hide.
    ASSERT_EQ(cell.SetBackgroundImageRepeat(1), 0u);
    std::uint8_t repeat = 0;
    ASSERT_EQ(body->GetImagePlacement().GetRTObjectBody()->ReadBytes(1, &repeat, 4), 0u);
    EXPECT_EQ(repeat, 6);

    VkTableCell plain = cellOf(table, 1, 0);
    // No colour was given, so the gradient runs from white to black: three channels of at most 255
    // can add up to 3 * 255 only if each is full. The second colour lengthens the record from 8 to
    // 14 bytes.
    ASSERT_EQ(plain.SetBackgroundStyle(1), 0u);
    EXPECT_EQ(cellRecord(table, 1, 0).Flags & 0x50, 0x50);
    VkCDColorRecord colour{};
    ZCOLOR_VALUE gradient{};
    ASSERT_EQ(VkReadColorRecord(plain.GetTableCellBody()->GetBackground().GetRTObjectBody(), &colour, &gradient), 0u);
    EXPECT_EQ(colour.Color.red + colour.Color.green + colour.Color.blue, 3 * 255);
    EXPECT_EQ(colour.Length, 14);
    EXPECT_EQ(gradient.red + gradient.green + gradient.blue, 0);
    // Solid again: the gradient part goes.
    ASSERT_EQ(plain.SetBackgroundStyle(0), 0u);
    EXPECT_EQ(plain.GetTableCellBody()->GetBackground().GetSize(), 8u);

    // 20179 - 20000 = 179, one twip under the narrowest column. Edges in the wrong order get a
    // status of their own instead of counting as a narrow column.
    EXPECT_EQ(quietly([&] { return body->SetGeometry(20000, 20179, 0); }), VKERR_TABLE_COLUMN_TOO_SMALL);
    EXPECT_EQ(quietly([&] { return body->SetGeometry(20000, 19000, 0); }), VKERR_LEFT_OVER_RIGHT);
    // The cell's text holds what was appended and nothing for the paragraph records that stand in
    // front of it.
    ASSERT_EQ(cell.Append(VkString("text")), 0u);
    VkString text;
    ASSERT_EQ(body->GetText(&text), 0u);
    EXPECT_STREQ(text.GetTextPtr(), "text");
}

TEST_F(Layout, SectionsCarryTheirTitleRulesAndAccessField) {
    Sinks sinks;
    VkSection section(static_cast<VkRTObjectBody*>(new VkSectionBody(VkString("Notes"), false)));
    VkSectionBody* body = section.GetSectionBody();
    const VkHotspotRecord own = ownRecord(body);
    EXPECT_EQ(own.Type, 12);
    EXPECT_EQ(std::uint32_t{own.Flags}, 0x10000009u);  // a packed field: copied, never bound
    // A section with a text title starts empty, unlike one with a formula title further down.
    EXPECT_FALSE(body->HasChildren());
    VkCDSectionRecord record{};
    ASSERT_EQ(body->ReadSectionRecord(&record), 0u);
    EXPECT_EQ(record.Flags, 0x14000000u);
    EXPECT_EQ(record.TitleFont, 0x0A000001u);
    const Bytes stored = sinks.commit(section);
    // Begin marker, own record, bracket, section record with the marker 13 and the
    // title, title colour, bracket, empty run, end record, end marker.
    EXPECT_EQ(stored[0], 0xDD);
    EXPECT_EQ(word(stored, 6), 0xFFAD);
    EXPECT_EQ(stored[18], 0xDD);
    EXPECT_EQ(word(stored, 24), 0xFFAC);
    // The length covers 12 fixed bytes, the 2 of the marker and 6 for "Notes" with its closing
    // null. From byte 24 the record therefore ends at 44, where the title colour begins.
    EXPECT_EQ(word(stored, 26), 12 + 2 + 6);
    EXPECT_EQ(word(stored, 36), 13);
    // The count of 6 is passed so that the closing null becomes part of the expected string;
    // without it the string would end at five letters.
    EXPECT_EQ(std::string(stored.begin() + 38, stored.begin() + 44), std::string("Notes\0", 6));
    EXPECT_EQ(Bytes(stored.begin() + 44, stored.begin() + 52), (Bytes{0xD2, 8, 1, 0, 0, 128, 128, 0}));
    EXPECT_EQ(stored[52], 0xDE);
    VkString title;
    ASSERT_EQ(section.GetTitle(&title), 0u);
    EXPECT_STREQ(title.GetTextPtr(), "Notes");

    // Not wrapped in a mode scope: these tests run in throw mode unless a scope says otherwise, so
    // the status arrives as an exception.
    EXPECT_EQ(thrownBy([&] { section.SetTitleStyle(6); }), VKERR_INVALID_PARAMETER);
    // The style is a number in bits 28 to 30: style 3 gives 0x30000000 in place of the initial
    // 0x10000000. The neighbouring bit 0x04000000 was set from the start and must survive.
    ASSERT_EQ(section.SetTitleStyle(3), 0u);
    ASSERT_EQ(section.SetReadExpansion(1, true), 0u);
    ASSERT_EQ(body->ReadSectionRecord(&record), 0u);
    EXPECT_EQ(record.Flags & 0x70000000u, 0x30000000u);
    EXPECT_EQ(record.Flags & 0x04000000u, 0x04000000u);
    EXPECT_EQ(record.Flags & 0x110000u, 0x10000u);
    // The two bits exclude each other: 1 sets 0x10000, 2 sets 0x100000 and 0 leaves both clear.
    // Each call has to clear the bit of the one before.
    ASSERT_EQ(section.SetReadExpansion(2, true), 0u);
    ASSERT_EQ(body->ReadSectionRecord(&record), 0u);
    EXPECT_EQ(record.Flags & 0x110000u, 0x100000u);
    ASSERT_EQ(section.SetReadExpansion(0, true), 0u);
    ASSERT_EQ(body->ReadSectionRecord(&record), 0u);
    EXPECT_EQ(record.Flags & 0x110000u, 0u);
    EXPECT_EQ(quietly([&] { return section.SetReadExpansion(3, false); }), VKERR_INVALID_PARAMETER);
    // The kind can be set only on a section that has an access field, and this one has none yet.
    EXPECT_EQ(quietly([&] { return section.SetAccessFieldKind(1); }), VKERR_WRONG_SITUATION);

    // A formula title has no fixed text, so GetTitle succeeds with an empty string instead of
    // returning the formula. Setting a text title again has to clear the formula flag, or the text
    // would be taken for a formula.
    ASSERT_EQ(section.SetTitleFormula(VkFormula(VkString("@UserName"))), 0u);
    ASSERT_EQ(section.GetTitle(&title), 0u);
    EXPECT_STREQ(title.GetTextPtr(), "");
    EXPECT_EQ(quietly([&] { return section.SetAccessField(VkFormula(), VkString("Editors")); }), VKERR_WRONG_SITUATION);
    ASSERT_EQ(section.SetTitle(VkString("Back")), 0u);
    ASSERT_EQ(body->ReadSectionRecord(&record), 0u);
    EXPECT_EQ(record.Flags & VKSECTION_TITLE_FORMULA, 0u);

    // A formula title comes with the leading paragraph records.
    VkSection formula(static_cast<VkRTObjectBody*>(new VkSectionBody(VkFormula(VkString("@Now")))));
    EXPECT_EQ(rtshape::shape(formula), "| R1");
    ASSERT_EQ(formula.GetSectionBody()->ReadSectionRecord(&record), 0u);
    // The same flags as in the new section with a text title, plus 0x2000.
    EXPECT_EQ(record.Flags, 0x14002000u);

    // The access field comes first; a copy goes without it.
    ASSERT_EQ(section.SetAccessField(VkFormula(VkString("\"[Editors]\"")), VkString("Editors")), 0u);
    // The type in the section's own record tells whether there is an access field: 12 without and
    // 13 with one. It has to change together with the field, in the copy as well.
    EXPECT_EQ(ownRecord(body).Type, 13);
    ASSERT_FALSE(body->GetAccessField().IsNull());
    VkRTObject first;
    ASSERT_EQ(body->GetFirstChild(&first), 0u);
    EXPECT_EQ(first.GetType(), VKRTTYPE_FORM_FIELD_48);
    // The first three characters of the shape belong to the field; behind it the content is the
    // same empty run as before.
    EXPECT_EQ(rtshape::shape(section).substr(3), "''");
    std::uint16_t fieldFlags = 0, dataType = 0;
    ASSERT_EQ(first.GetRTObjectBody()->ReadBytes(2, &fieldFlags, 4), 0u);
    ASSERT_EQ(first.GetRTObjectBody()->ReadBytes(2, &dataType, 6), 0u);
    EXPECT_EQ(fieldFlags & 0x20, 0x20);
    EXPECT_EQ(dataType, 0x0501);
    VkRTObject copy;
    ASSERT_EQ(copy.CopyFrom(section), 0u);
    // The cast shows that the copy has a real section body and not a plain object of the same
    // type. The tests below it need that body.
    auto* copied = dynamic_cast<VkSectionBody*>(copy.GetRTObjectBody());
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->GetAccessField().IsNull());
    EXPECT_EQ(ownRecord(copied).Type, 12);
    EXPECT_EQ(rtshape::shape(copy), "''");
}

TEST_F(Layout, WrappingInASectionAddsTheLeadingParagraphRecordsOnlyWhenMissing) {
    VkRTContainer root(new VkRTContainerBody(0));
    VkRTContainerBody* body = root.GetRTContainerBody();
    VkStylizedText words(VkString("one two"));
    ASSERT_EQ(body->AddChild(words), 0u);
    // Start and end are the same place, so there is nothing to wrap and the call is refused
    // instead of making an empty section.
    const VkRTCursor same = rtshape::at(words, 2);
    EXPECT_EQ(quietly([&] { return body->CreateSection(VkString("S"), same, same, nullptr, false); }), 0xC00000BFu);
    VkRTObject out;
    // Positions count from 1, and the extra 1 puts the end behind the character: 1 to 3 covers
    // "one" and leaves " two" outside. The text had no paragraph records, so the section gets "|
    // R1" in front.
    ASSERT_EQ(body->CreateSection(VkString("S"), rtshape::at(words, 1), rtshape::at(words, 3, 1), &out, false), 0u);
    EXPECT_EQ(out.GetType(), VKRTTYPE_SECTION);
    EXPECT_EQ(rtshape::shape(out), "| R1 'one'");

    VkRTContainer second(new VkRTContainerBody(0));
    VkNewParagraph paragraph;
    // A paragraph of its own precedes this text, so the range from start to end already begins
    // with a break.
    ASSERT_EQ(paragraph.WriteParagraphRecord(), 0u);
    VkStylizedText text(VkString("body"));
    ASSERT_EQ(second.AddChild(paragraph), 0u);
    ASSERT_EQ(second.AddChild(text), 0u);
    VkRTCursor start, end;
    ASSERT_EQ(second.GetStartCursor(&start), 0u);
    ASSERT_EQ(second.GetEndCursor(&end), 0u);
    VkFormula title(VkString("@Now"));
    ASSERT_EQ(second.GetRTContainerBody()->CreateSection(&title, start, end, &out), 0u);
    // The break moved in; the formula section's own leading records stay in front of it.
    EXPECT_EQ(rtshape::shape(out), "| R1 | 'body'");
}

TEST_F(Layout, HorizontalRulesConvertTheirUnitsAndColours) {
    Sinks sinks;
    // A new rule counts its width as a percentage, even for 720. The setters below change that
    // meaning.
    VkHorizontalRule rule(720, 7);
    VkCDHorizontalRule r = ruleRecord(rule);
    EXPECT_EQ(r.Flags, VKHRULE_PERCENT);
    EXPECT_EQ(r.Width, 720);
    EXPECT_EQ(r.Height, 7);
    EXPECT_EQ(r.Color + r.GradientColor, 0);
    const Bytes stored = sinks.commit(rule);
    // An opening bracket, the 16 bytes of the rule and a closing bracket. A bracket names the
    // record it belongs to in its last two bytes, so the closing one at 22 has the rule's
    // signature at 26.
    ASSERT_EQ(stored.size(), 6u + 16u + 6u);
    EXPECT_EQ(stored[0], 0xDD);
    EXPECT_EQ(word(stored, 6), 0xFFC9);
    EXPECT_EQ(stored[22], 0xDE);
    EXPECT_EQ(word(stored, 26), 0xFFC9);

    // A new rule takes centimetres until told otherwise.
    ASSERT_EQ(rule.SetHeight(7.0), 0u);
    EXPECT_EQ(ruleRecord(rule).Height, 3969);
    rule.SetMeasurementUnits(2);
    ASSERT_EQ(rule.SetHeight(7.0), 0u);
    ASSERT_EQ(rule.SetWidth(720.0), 0u);
    r = ruleRecord(rule);
    EXPECT_EQ(r.Height, 7);
    EXPECT_EQ(r.Width, 720);
    EXPECT_EQ(r.Flags & VKHRULE_PERCENT, 0u);
    // One field holds both kinds of width, and the flag tells them apart. Each setter must
    // therefore write the flag with the number, or 50 percent would be read as 50 twips.
    ASSERT_EQ(rule.SetWidthPercent(50), 0u);
    EXPECT_EQ(ruleRecord(rule).Width, 50);
    EXPECT_EQ(ruleRecord(rule).Flags & VKHRULE_PERCENT, VKHRULE_PERCENT);
    ASSERT_EQ(rule.SetWidth(60.0), 0u);
    EXPECT_EQ(ruleRecord(rule).Width, 60);
    EXPECT_EQ(ruleRecord(rule).Flags & VKHRULE_PERCENT, 0u);
    ASSERT_EQ(rule.SetUse3DShading(false), 0u);
    EXPECT_EQ(ruleRecord(rule).Flags & VKHRULE_NO_3D, VKHRULE_NO_3D);

    ZCOLOR_VALUE blue{0x0001, 0, 0, 255, 0};
    // Only the second colour is given. The start colour becomes white, and the flag in the fixed
    // colour announces that a gradient part follows it.
    ASSERT_EQ(rule.SetGradientColor(VkColor(blue)), 0u);
    VkRTObjectBody* colour = rule.GetHorizontalRuleBody()->GetColorRecord().GetRTObjectBody();
    ASSERT_NE(colour, nullptr);
    VkCDColorRecord fixed{};
    ZCOLOR_VALUE gradient{};
    ASSERT_EQ(VkReadColorRecord(colour, &fixed, &gradient), 0u);
    EXPECT_EQ(fixed.Color.red + fixed.Color.green + fixed.Color.blue, 3 * 255);
    EXPECT_EQ(fixed.Color.flags & VKCOLOR_GRADIENT_FOLLOWS, VKCOLOR_GRADIENT_FOLLOWS);
    EXPECT_EQ(gradient.blue, 255);
    EXPECT_EQ(ruleRecord(rule).Flags & VKHRULE_GRADIENT, VKHRULE_GRADIENT);
    // Turning the gradient off clears the flag and the old gradient field and removes the separate
    // colour record with it.
    ASSERT_EQ(rule.SetUseGradient(false), 0u);
    EXPECT_EQ(ruleRecord(rule).Flags & VKHRULE_GRADIENT, 0u);
    EXPECT_EQ(ruleRecord(rule).GradientColor, 0);
    EXPECT_TRUE(rule.GetHorizontalRuleBody()->GetColorRecord().IsNull());
}

// A document rich text with every element, built through the layer.
void buildEverything(const VkRTContainer& root) {
    VkRTContainerBody* body = root.GetRTContainerBody();
    ASSERT_EQ(body->AppendText(VkString("Intro"), false), 0u);
    VkRTObject out;
    ASSERT_EQ(body->CreateTable(2, 2, nullptr, &out), 0u);
    VkTable table(out);
    table.SetMeasurementUnits(2);
    // Cell (0, 0) spans both rows; cell (1, 1) holds a table of its own.
    VkCDTableCell spanned = cellRecord(table, 0, 0);
    spanned.RowSpan = 2;
    ASSERT_EQ(cellOf(table, 0, 0).SetCellRecord(spanned), 0u);
    ASSERT_EQ(cellOf(table, 0, 1).Append(VkString("price")), 0u);
    VkRTCursor inCell;
    ASSERT_EQ(cellOf(table, 1, 1).GetEndCursor(&inCell), 0u);
    VkRTObject nested;
    // The cursor lies in the cell's own content, so the nested table is created there and not
    // behind the outer one.
    ASSERT_EQ(cellOf(table, 1, 1).GetRTContainerBody()->CreateTable(1, 2, &inCell, &nested), 0u);
    ZCOLOR_VALUE green{0x0001, 0, 200, 0, 0};
    ASSERT_EQ(cellOf(table, 0, 1).SetGradientColor(VkColor(green)), 0u);
    ASSERT_EQ(cellOf(table, 0, 1).SetBackgroundImageName(VkString("logo.gif")), 0u);
    ASSERT_EQ(cellOf(table, 1, 0).SetTransition(2), 0u);
    const VkString label("Second");
    ASSERT_EQ(table.SetRowTabLabel(1, &label), 0u);
    ASSERT_EQ(table.SetMinRowHeight(400), 0u);
    ASSERT_EQ(table.SetTableBorderStyle(2), 0u);
    VkHTMLTags tags;
    tags.SetIdTag(VkString("t1"));
    tags.SetStyleTag(VkString("color: red"));
    ASSERT_EQ(table.SetHTMLTags(tags), 0u);

    ASSERT_EQ(body->AppendText(VkString("inside"), false), 0u);
    VkRTObject last;
    // The text just appended is the last child, and the range covers its six characters. After
    // wrapping, it lies inside the section, so the next text has to be fetched anew in the same
    // way.
    ASSERT_EQ(body->GetLastChild(&last), 0u);
    VkRTObject section;
    ASSERT_EQ(
        body->CreateSection(VkString("Editors only"), rtshape::at(last, 1), rtshape::at(last, 6, 1), &section, true),
        0u);
    ASSERT_EQ(VkSection(section).SetAccessField(VkFormula(VkString("\"[Admin]\"")), VkString()), 0u);
    ASSERT_EQ(VkSection(section).SetExpanded(true), 0u);
    ASSERT_EQ(body->AppendText(VkString("more"), false), 0u);
    ASSERT_EQ(body->GetLastChild(&last), 0u);
    VkFormula title(VkString("@UserName"));
    ASSERT_EQ(body->CreateSection(&title, rtshape::at(last, 1), rtshape::at(last, 4, 1), nullptr), 0u);

    // The rule through the container's builder, coloured where it stands.
    VkRTContainer handle(root);
    VkRTObject made;
    ASSERT_EQ(handle.CreateHorizontalRule(720, 7, nullptr, &made), 0u);
    VkHorizontalRule rule;
    rule = made;
    ZCOLOR_VALUE red{0x0001, 255, 0, 0, 0};
    ASSERT_EQ(rule.SetColor(VkColor(red)), 0u);
    ASSERT_EQ(rule.SetGradientColor(VkColor(green)), 0u);
    // No scope for return mode is needed: an empty container answers with its status even while
    // throw mode is on.
    EXPECT_EQ(VkRTContainer().CreateHorizontalRule(720, 7, nullptr), VKERR_NOT_INITIALIZED_OBJECT);
}

TEST_F(Layout, EveryElementReadsBackEqualAndCommitsTheSameBytes) {
    Sinks sinks;
    VkRTContainer built(new VkRTContainerBody(0));
    buildEverything(built);
    if (HasFatalFailure()) return;
    const Bytes first = sinks.commit(built);
    // Committing must not change the tree, or a second commit would give other bytes than the
    // first.
    EXPECT_EQ(sinks.commit(built), first);
    VkMemoryBlock value;
    makeValue(value, first);
    VkRTContainer readBack(new VkRTContainerBody(0));
    // The tree is compared before the bytes: a difference in shape says more about the cause than
    // a differing byte would.
    ASSERT_EQ(read(readBack, value), 0u);
    EXPECT_EQ(treeShape(readBack), treeShape(built));
    EXPECT_EQ(rtshape::shape(readBack), rtshape::shape(built));
    EXPECT_EQ(sinks.commit(readBack), first);

    VkRTObject object;
    ASSERT_EQ(readBack.GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_TABLE, &object), 0u);
    VkTable table(object);
    EXPECT_EQ(table.GetRowCount(), 2u);
    EXPECT_EQ(table.GetColumnCount(), 2u);
    EXPECT_EQ(cellRecord(table, 0, 0).RowSpan, 2);
    EXPECT_EQ(rowZero(table), "1440-15840/14400 15840-30240/14400");
    VkRTObject nested;
    ASSERT_EQ(cellOf(table, 1, 1).GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_TABLE, &nested), 0u);
    // A nested table is stored with signatures of its own, 0xCF and 0xD0, where an outer one has
    // 0xA3 and 0xA4. The handle reads both kinds alike.
    EXPECT_EQ(beginOf(VkTable(nested)).Signature, 0xCF);
    EXPECT_EQ(cellRecord(VkTable(nested), 0, 1).Signature, 0xD0);
    EXPECT_EQ(table.GetTableBody()->GetBorder().GetRecord().Style, 2);
    EXPECT_FALSE(table.GetTableBody()->GetHeightRecord().IsNull());
    EXPECT_FALSE(table.GetTableBody()->GetRowTimerRecord().IsNull());
    EXPECT_FALSE(cellOf(table, 0, 1).GetTableCellBody()->GetImageResource().IsNull());
    EXPECT_FALSE(cellOf(table, 1, 0).GetTableCellBody()->GetTabLabelRecord().IsNull());
    EXPECT_FALSE(cellOf(table, 1, 0).GetTableCellBody()->GetTransition().IsNull());

    ASSERT_EQ(readBack.GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_SECTION, &object), 0u);
    VkSection section(object);
    VkString title;
    ASSERT_EQ(section.GetTitle(&title), 0u);
    EXPECT_STREQ(title.GetTextPtr(), "Editors only");
    EXPECT_FALSE(section.GetSectionBody()->GetAccessField().IsNull());
    EXPECT_FALSE(section.GetSectionBody()->GetTitleColorRecord().IsNull());
    EXPECT_FALSE(section.GetSectionBody()->GetTitleText().IsNull());

    ASSERT_EQ(readBack.GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_HORIZONTAL_RULE, &object), 0u);
    VkHorizontalRule rule(object);
    ASSERT_FALSE(rule.GetHorizontalRuleBody()->GetColorRecord().IsNull());
    // A stored rule measures in twips.
    ASSERT_EQ(rule.SetHeight(7.0), 0u);
    EXPECT_EQ(ruleRecord(rule).Height, 7);

    // A changed cell definition goes back with its margins where they were.
    VkPABDefinitionBody* definition = firstDefinition(cellOf(table, 0, 1));
    // One small value in one definition. If margins or other fields were recalculated on the way
    // out, more than one byte would differ.
    ASSERT_EQ(definition->SetSpaceBefore(1), 0u);
    const Bytes changed = sinks.commit(readBack);
    ASSERT_EQ(changed.size(), first.size());
    std::size_t differences = 0;
    // The comparison counts as 1 when true, so the sum is the number of differing bytes. The sizes
    // were checked first, which keeps the index inside both.
    for (std::size_t i = 0; i < first.size(); ++i) differences += first[i] != changed[i];
    EXPECT_EQ(differences, 1u);
}

TEST_F(Layout, DamagedTableAndSectionRecordsAreRefusedInAnOrderlyWay) {
    // Well-formed records of zeros, used around the damaged ones so that each case has the one
    // fault its name says.
    const Bytes cell = byteRecord(0xA4, Bytes(16, 0));
    const Bytes begin = byteRecord(0xA3, Bytes(12, 0));
    const Bytes end = byteRecord(0xA5, {0, 0});
    Bytes rowText;
    put16(rowText, 2);
    struct Case {
        const char* name;
        Bytes records;
        VKSTATUS status;
    } cases[] = {
        {"short cell", join({begin, byteRecord(0xA4, {0, 0}), end}), 0xC00000BEu},
        {"short table", join({byteRecord(0xA3, {1}), cell, end}), 0},
        {"cell alone", cell, VKERR_TABLE_CORRUPT},
        {"cell outside a table", join({wordRecord(0xFFAD, Bytes(8, 0)), cell}), VKERR_TABLE_CORRUPT},
        {"background without a cell", join({begin, byteRecord(0xD3, Bytes(6, 0))}), 0xC00000BEu},
        {"short row text", join({begin, cell, wordRecord(0xFFE3, rowText), end}), 0xC00000BEu},
        {"end without a table", end, VKERR_TABLE_CORRUPT},
        {"pre-table records out of order",
         join({Bytes{0xDD, 6, 1, 0, 0xFB, 0xFF}, wordRecord(0xFFFC, Bytes(54, 0)), wordRecord(0xFFFB, Bytes(40, 0)),
               Bytes{0xDE, 6, 1, 0, 0xFB, 0xFF}, begin, cell, end}),
         VKERR_TABLE_CORRUPT},
        {"section record alone", wordRecord(0xFFAC, Bytes(10, 0)), 0xC00000BEu},
        {"short section record",
         join({wordRecord(0xFFAD, {12, 0, 9, 0, 0, 0x10, 0, 0}), wordRecord(0xFFAC, {}), byteRecord(0xAE, {})}), 0},
        {"short rule", wordRecord(0xFFC9, {}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkMemoryBlock value;
        makeValue(value, c.records);
        // Each case reads into a new container, so nothing left by a refused value can affect the
        // next one.
        VkRTContainer root(new VkRTContainerBody(0));
        EXPECT_EQ(quietly([&] { return read(root, value); }), c.status);
    }
}

// Answers 0 so that reading goes on and the reader repairs the table itself.
VKSTATUS goOn(void*) { return 0; }

TEST_F(Layout, StoredTablesOfOtherShapesAnswerWithStatuses) {
    // Covers the whole test. With it, an exception from one of the calls below is a failure and
    // not just another way of reporting.
    VkThrowModeScope quiet(false);
    // Row and column are free, so a case can claim any place. The right edge is the same for all
    // cells: 0x40 and 0x06 give 0x0640, which is 1600.
    auto cell = [](std::uint8_t row, std::uint8_t column) {
        Bytes body(16, 0);
        body[0] = row;
        body[1] = column;
        body[4] = 0x40;  // right edge 1600
        body[5] = 0x06;
        return byteRecord(0xA4, body);
    };
    // A break and a reference to id 1. None of these values holds a definition for that id, so the
    // table calls must also cope with a reference that leads nowhere.
    const Bytes paragraph = join({byteRecord(0x81, {}), byteRecord(0x83, {1, 0})});
    const Bytes begin = byteRecord(0xA3, Bytes(12, 0)), end = byteRecord(0xA5, {0, 0});
    // The expected texts follow the stored order of the cells: one in column 0 starts a new line
    // and one in another column follows a tab. So column 1 before column 0 gives "b\na", and two
    // cells at row 0, column 0 give "a\nb".
    struct Case {
        const char* name;
        Bytes records;
        const char* text;
        bool repaired = false;   // read with the handler for damaged rich text
        bool misshapen = false;  // cells not each at its own place in row order: no layout
    } cases[] = {
        {"a cell without its paragraph records", join({begin, cell(0, 0), textRecord("bare"), end}), "bare"},
        {"two cells claiming one place",
         join({begin, cell(0, 0), paragraph, textRecord("a"), cell(0, 1), paragraph, textRecord("b"), cell(0, 1),
               paragraph, textRecord("c"), end}),
         "a\tb\tc", false, true},
        {"cells out of order",
         join({begin, cell(0, 1), paragraph, textRecord("b"), cell(0, 0), paragraph, textRecord("a"), end}), "b\na",
         false, true},
        {"a table the handler closed",
         join({begin, cell(0, 0), paragraph, textRecord("a"), cell(0, 1), paragraph, textRecord("b")}), "a\tb", true},
        {"a cell without its reference", join({begin, cell(0, 0), byteRecord(0x81, {}), textRecord("a"), end}), "a"},
        {"duplicate cells",
         join({begin, cell(0, 0), paragraph, textRecord("a"), cell(0, 0), paragraph, textRecord("b"), end}), "a\nb",
         false, true},
        {"a missing cell",
         join({begin, cell(0, 0), paragraph, textRecord("a"), cell(0, 1), paragraph, textRecord("b"), cell(1, 1),
               paragraph, textRecord("d"), end}),
         "a\tb\td", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VkMemoryBlock value;
        makeValue(value, c.records);
        Sinks sinks;  // the committed records live in its buffers: it goes after the tree
        VkRTContainer root(new VkRTContainerBody(0));
        // Only the unfinished table is read with a handler. It is taken off again after reading,
        // so the calls below and the next case run without it.
        session_->SetGraphicHandler(c.repaired ? goOn : nullptr);
        ASSERT_EQ(read(root, value), 0u);
        session_->SetGraphicHandler(nullptr);
        VkRTObject object;
        ASSERT_EQ(root.GetRTContainerBody()->GetFirstChildOfType(VKRTTYPE_TABLE, &object), 0u);
        VkString text;
        EXPECT_EQ(thrownBy([&] { EXPECT_EQ(root.GetText(&text), 0u); }), 0u);
        EXPECT_STREQ(text.GetTextPtr(), c.text);
        VkTable table(object);
        VkRichText copy;
        // Each either works or says why it cannot, and then has changed nothing; none
        // throws in return mode.
        struct Call {
            const char* name;
            std::function<VKSTATUS()> run;
        } calls[] = {
            {"AppendRows", [&] { return table.AppendRows(1); }},
            {"AppendColumns", [&] { return table.AppendColumns(1); }},
            {"SetColumnWidth", [&] { return table.SetColumnWidth(0, 1.0); }},
            {"SetBorderStyle", [&] { return table.SetBorderStyle(5); }},
            {"CopyRange", [&] { return root.CopyRange(object, &copy); }},
        };
        // The calls run on one tree one after the other, so a later call sees what an earlier one
        // changed. The bytes are therefore taken anew before each call.
        for (const Call& call : calls) {
            SCOPED_TRACE(call.name);
            const Bytes before = sinks.commit(root);
            VKSTATUS status = 0;
            EXPECT_EQ(thrownBy([&] { status = call.run(); }), 0u);
            // An internal assertion is not an acceptable answer to stored data; the call has to
            // name a real reason.
            EXPECT_NE(status, VKERR_ASSERTION_FAILED);
            // The four calls that work on the layout need each cell at its own place in row order
            // and must refuse such a table. Copying does not depend on that and may succeed.
            if (c.misshapen && std::string(call.name) != "CopyRange") {
                EXPECT_EQ(status, VKERR_TABLE_CORRUPT);
            }
            if (VkIsError(status)) {
                EXPECT_EQ(sinks.commit(root), before) << std::hex << status;
            }
        }
    }
}

// Adds a database to the fixture. It is built after the base is set up, because it needs the
// session, and is closed and let go before the base is taken down.
class StoredLayout : public Layout {
protected:
    void SetUp() override {
        Layout::SetUp();
        testsupport::buildDatabase(*session_, {"layout.hzf", "Layout", {}, "", ""}, &db_);
    }
    void TearDown() override {
        db_.Close();
        db_ = VkDatabase();
        Layout::TearDown();
    }
    // The caller supplies the note and keeps it, so that it can save and close the note while
    // working with the rich text. The item is fetched by name and then assigned to a rich text
    // handle.
    VkRichText open(VkNote& note, std::uint32_t id) {
        EXPECT_EQ(db_.GetNote(id, &note), 0u);
        EXPECT_EQ(note.Open(), 0u);
        VkItem item;
        EXPECT_EQ(note.GetNoteBody()->GetItem(VkString("Body"), &item), 0u);
        VkRichText rt;
        rt = item;
        return rt;
    }
    VkDatabase db_;
};

TEST_F(StoredLayout, ElementsStoredInADocumentReadBackEqual) {
    const Bytes initial = textRecord("start");
    const std::uint32_t id = testsupport::buildNote(
        db_, {ZNOTE_CLASS_DOCUMENT, {{"Body", 0, ZTYPE_COMPOSITE, std::string(initial.begin(), initial.end())}}});
    Bytes saved;
    std::string shapeSaved;
    {
        VkNote note;
        VkRichText rt = open(note, id);
        const VkRTContainer& root = rt.GetContainer();
        ASSERT_FALSE(root.IsNull());
        // An access field has no place in a document.
        VkRTObject first;
        ASSERT_EQ(root.GetRTContainerBody()->GetFirstChild(&first), 0u);
        EXPECT_EQ(quietly([&] {
                      return root.GetRTContainerBody()->CreateSection(VkString("E"), rtshape::at(first, 1),
                                                                      rtshape::at(first, 2, 1), nullptr, true);
                  }),
                  VKERR_WRONG_SITUATION);
        // Built in a separate container and then moved over, so that both round trips use the same
        // builder.
        VkRTContainer scratch(new VkRTContainerBody(0));
        buildEverything(scratch);
        if (HasFatalFailure()) return;
        VkRTObject child;
        for (VKSTATUS s = scratch.GetRTContainerBody()->GetFirstChild(&child); s == 0;) {
            VkRTObject next;
            // The next sibling is fetched before the child is removed, since a removed child no
            // longer has one. The status of this call ends the loop, but only after the current
            // child has been moved.
            s = child.GetNextSibling(&next);
            ASSERT_EQ(child.RemoveFromContainer(), 0u);
            ASSERT_EQ(root.GetRTContainerBody()->AddChild(child), 0u);
            child = next;
        }
        ASSERT_EQ(note.Save(), 0u);
        // Shape and bytes are taken after saving, so they describe what was written. The buffer
        // gets its size first, because ReadValue fills memory that the caller provides.
        shapeSaved = treeShape(root);
        saved.resize(rt.GetRichTextBody()->GetRichTextSize());
        ASSERT_EQ(rt.GetRichTextBody()->ReadValue(0, std::uint32_t(saved.size()), saved.data()), 0u);
        ASSERT_EQ(note.Close(), 0u);
    }
    VkNote note;
    VkRichText rt = open(note, id);
    const VkRTContainer& root = rt.GetContainer();
    ASSERT_FALSE(root.IsNull());
    EXPECT_EQ(treeShape(root), shapeSaved);
    Sinks sinks;
    // The tree read from the document must commit to the very bytes that were saved. The cast is
    // needed because commit takes a handle that is not const.
    EXPECT_EQ(sinks.commit(const_cast<VkRTContainer&>(root)), saved);
    ASSERT_EQ(note.Close(), 0u);
}

}  // namespace
