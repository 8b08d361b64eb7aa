// Tables in rich text: the table with its border and columns, the column widths computed
// from fixed, per-cent and automatic widths, and the rows and cells, with spans placed
// past the positions that cells of earlier rows already cover.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "toolkit/cppapi/error.h"
#include "toolkit/importer/pymimporter.h"
#include "toolkit/importer/readers.h"
#include "toolkit/importer/rtreaders.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/richtext/vkrtobj.h"
#include "toolkit/richtext/vktable.h"

using namespace pymimport;

// One bit per position of up to 64 columns, for each of the table's up to 255 rows.
struct PymCellMap {
    std::uint32_t rows[255][2];
};

namespace {

constexpr double kMinColumnWidth = 180;
constexpr double kWidthLimit = 65535;

struct ColumnEntry {
    double width;
    bool isPercent;
};

bool isCellCovered(std::uint8_t row, std::uint8_t column, const PymCellMap* map) {
    const std::uint32_t word = map->rows[row][column < 32 ? 0 : 1];
    return (word >> (31 - (column % 32))) & 1u;
}

void markCell(std::uint8_t row, std::uint8_t column, bool set, PymCellMap* map) {
    std::uint32_t& word = map->rows[row][column < 32 ? 0 : 1];
    const std::uint32_t bit = 1u << (31 - (column % 32));
    word = set ? (word | bit) : (word & ~bit);
}

struct Keyword {
    const char16_t* word;
    std::uint32_t code;
};

// The code of a keyword value; -1 for a word that means "no call".
template <std::size_t N>
std::int64_t keyword(const Keyword (&words)[N], const char16_t* none, const Text& element, const Text& attribute,
                     const Text& value) {
    if (none && value == none) return -1;
    for (const Keyword& k : words)
        if (value == k.word) return k.code;
    fail(PYM_ERROR_CODE(3), element, attribute, value);
}

void setBorderWidths(VkTable& table, std::uint32_t kind, const Text& value) {
    std::uint16_t w[4];  // bottom, left, right, top
    parseBorderWidths(value, w);
    // Sides of the table: 0 top, 1 left, 2 bottom, 3 right.
    vk(table.SetTableBorderWidth(kind, 2, w[0]));
    vk(table.SetTableBorderWidth(kind, 1, w[1]));
    vk(table.SetTableBorderWidth(kind, 3, w[2]));
    vk(table.SetTableBorderWidth(kind, 0, w[3]));
}

void processTableBorder(DOMElement* element, VkTable& table) {
    if (DOMElement* c = firstElementChild(element)) fail(PYM_ERROR_CODE(9), u"border", nameOf(c));
    static const Keyword styles[] = {{u"solid", 1}, {u"double", 2}, {u"inset", 3}, {u"outset", 4},
                                     {u"ridge", 5}, {u"groove", 6}, {u"dot", 7},   {u"dash", 8}};
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"style") {
            std::int64_t code = keyword(styles, u"none", u"table", u"borderstyle", value);
            if (code >= 0) vk(table.SetTableBorderStyle(static_cast<std::uint32_t>(code)));
        } else if (name == u"width") {
            setBorderWidths(table, 0, value);
        } else if (name == u"insidewidth") {
            setBorderWidths(table, 1, value);
        } else if (name == u"outsidewidth") {
            setBorderWidths(table, 2, value);
        } else if (name == u"color") {
            vk(table.SetTableBorderColor(parseColor(value)));
        } else if (name == u"dropshadow") {
            vk(table.SetTableBorderDropShadow(parseBoolean(value)));
        } else if (name == u"dropshadowwidth") {
            vk(table.SetTableBorderDropShadowWidth(parsePixels(value)));
        } else {
            fail(PYM_ERROR_CODE(1), u"border", name);
        }
    }
}

void processTableColumn(DOMElement* element, ColumnEntry* entry) {
    entry->width = 0;
    entry->isPercent = false;
    std::vector<DOMAttr*> attributes = attributesOf(element);
    if (attributes.empty()) return;
    if (attributes.size() > 1) fail(PYM_ERROR_CODE(8), u"tablecolumn");
    Text name = attributes[0]->getName();
    if (name != u"width") fail(PYM_ERROR_CODE(1), u"tablecolumn", name);
    entry->width = lengthToTwips(attributes[0]->getValue(), &entry->isPercent);
    // A length is written to four places of an inch, a little off the twips it stands for:
    // the nearest twip is the one meant.
    if (!entry->isPercent) entry->width = std::floor(entry->width + 0.5);
}

// Fixed widths as given (shrunk in proportion when they cannot all fit), per-cent widths
// as shares of what the flexible columns get, automatic widths equal; none below 180.
void setColumnWidths(VkTable& table, const ColumnEntry* columns, std::uint32_t n) {
    std::uint32_t automatic = 0, percentCount = 0;
    double percentSum = 0, fixedSum = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (columns[i].width == 0) {
            ++automatic;
        } else if (columns[i].isPercent) {
            ++percentCount;
            percentSum += columns[i].width;
        } else {
            fixedSum += static_cast<double>(static_cast<std::int64_t>(columns[i].width));
        }
    }
    const std::uint32_t flexible = percentCount + automatic;
    const double minimum = kMinColumnWidth * flexible;
    // The whole width is at most the limit; what the flexible columns get comes first.
    double flexibleSpace = 0;
    if (fixedSum + minimum >= kWidthLimit) {
        flexibleSpace = minimum;
    } else if (flexible != 0) {
        double current = 0;
        for (std::uint32_t i = 0; i < table.GetColumnCount(); ++i)
            current += static_cast<double>(static_cast<std::int64_t>(table.GetColumnWidth(i)));
        flexibleSpace = fixedSum + minimum < current ? current - fixedSum : minimum;
    }
    double fixedScale = 1;
    if (fixedSum + minimum > kWidthLimit) fixedScale = (kWidthLimit - minimum) / fixedSum;
    const double percentSpace =
        flexible ? static_cast<double>(static_cast<std::int64_t>(flexibleSpace * percentCount / flexible)) : 0;
    const double automaticWidth =
        automatic ? static_cast<double>(static_cast<std::int64_t>((flexibleSpace - percentSpace) / automatic)) : 0;

    // A table that fits the margins or the window would spread the widths set here.
    const std::uint32_t widthType = table.GetWidthType();
    if (widthType == 3 || widthType == 4) vk(table.SetWidthType(0));
    try {
        for (std::uint32_t i = 0; i < n; ++i)
            if (columns[i].width != 0 && !columns[i].isPercent) vk(table.SetColumnFixedWidth(i, true));
        double widths[256];
        for (std::uint32_t i = 0; i < n; ++i) {
            double width = columns[i].width == 0  ? automaticWidth
                           : columns[i].isPercent ? columns[i].width / percentSum * percentSpace
                                                  : columns[i].width * fixedScale;
            // The table takes whole twips, cutting the rest: the nearest twip keeps a
            // per-cent share closest to the one written.
            widths[i] = width < kMinColumnWidth ? kMinColumnWidth : std::floor(width + 0.5);
        }
        // Columns that shrink go first, so that the table never passes the width limit on
        // its way to widths that fit.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const bool shrinks = widths[i] <= table.GetColumnWidth(i);
                if (shrinks == (pass == 0)) {
                    vk(table.SetColumnWidth(i, widths[i]));
                }
            }
        }
    } catch (VKSTATUS status) {
        // Too wide a table keeps the widths the remaining columns had.
        if (status != VKERR_TABLE_TOO_WIDE) throw;
    }
    vk(table.SetWidthType(widthType));
    if (widthType <= 2)
        for (std::uint32_t i = 0; i < table.GetColumnCount(); ++i) vk(table.SetColumnFixedWidth(i, false));
}

// A cell's span; 1 when not given, and for 0, which would put the anchor before the cell's own
// place. One that is no number is refused.
std::uint8_t spanOf(const DOMElement* cell, const char16_t* name) {
    bool present = false;
    Text value = attributeValue(cell, name, &present);
    const std::uint8_t count = present ? static_cast<std::uint8_t>(parseUnsigned(value) & 0xFF) : 1;
    return count ? count : std::uint8_t(1);
}

// The same before the cells are read: one that is no number is refused when its cell is read.
std::uint8_t spanOrOne(const DOMElement* cell, const char16_t* name) {
    try {
        return spanOf(cell, name);
    } catch (const PymException&) {
        return 1;
    }
}

// The columns the rows from this one on take, with the places that spans of earlier rows
// cover passed over as the cells are placed; at most the table's limit.
std::uint32_t columnsOfRows(DOMElement* row) {
    PymCellMap map;
    std::memset(&map, 0, sizeof map);
    std::uint32_t columns = 0;
    for (std::uint32_t r = 0; row && r < 255 && isNamed(row, u"tablerow"); row = nextElementSibling(row), ++r) {
        std::uint32_t index = 0;
        for (DOMElement* cell = firstElementChild(row); cell && isNamed(cell, u"tablecell");
             cell = nextElementSibling(cell)) {
            std::uint32_t c = index++;
            columns = std::max(columns, index);
            while (c < 64 && isCellCovered(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(c), &map)) ++c;
            const std::uint32_t lastColumn = c + spanOrOne(cell, u"columnspan") - 1;
            const std::uint32_t lastRow = r + spanOrOne(cell, u"rowspan") - 1;
            columns = std::max(columns, lastColumn + 1);
            for (std::uint32_t y = r; y <= lastRow && y < 255; ++y)
                for (std::uint32_t x = c; x <= lastColumn && x < 64; ++x)
                    markCell(static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x), true, &map);
        }
    }
    return std::min(columns, VKTABLE_MAX_COLS);
}

}  // namespace

void PymImporter::processRTTable(Element* element) {
    VkRTCursor end;
    VkRTCursor* cursor = endOf(*container, &end);
    VkRTObject made;
    vk(container->CreateTable(1, 1, cursor, &made));
    // The table's own paragraph break ends an empty first paragraph before it.
    leadParagraphClosed = true;
    VkTable table;
    table = made;
    table.SetMeasurementUnits(2);

    static const Keyword cellBorderStyles[] = {{u"ridge", 5}, {u"groove", 6}};
    static const Keyword colorStyles[] = {{u"solid", 1}, {u"altrows", 2},  {u"altcolumns", 3}, {u"lefttop", 4},
                                          {u"left", 5},  {u"righttop", 6}, {u"right", 7},      {u"top", 8}};
    static const Keyword rowDisplays[] = {{u"tabs", 2},        {u"timer", 3},       {u"compute", 4},
                                          {u"tabscompute", 5}, {u"onopentimer", 6}, {u"onclicktimer", 7},
                                          {u"onclick", 8}};
    static const Keyword widthTypes[] = {
        {u"fixedleft", 0}, {u"fixedcenter", 1}, {u"fixedright", 2}, {u"fitmargins", 3}, {u"fitwindow", 4}};
    VkHTMLTags tags;
    VkColor background, alternate;
    bool haveBackground = false, haveAlternate = false;
    std::int64_t widthType = -1;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"altbgcolor") {
            alternate = parseColor(value);
            haveAlternate = true;
        } else if (name == u"bgcolor") {
            background = parseColor(value);
            haveBackground = true;
        } else if (name == u"cellbordercolor") {
            vk(table.SetCellBorderColor(parseColor(value)));
        } else if (name == u"cellborderstyle") {
            std::int64_t code = keyword(cellBorderStyles, u"solid", u"table", name, value);
            if (code >= 0) vk(table.SetBorderStyle(static_cast<std::uint32_t>(code)));
        } else if (name == u"colorstyle") {
            std::int64_t code = keyword(colorStyles, u"none", u"table", name, value);
            if (code >= 0) vk(table.SetColorStyle(static_cast<std::uint32_t>(code)));
        } else if (name == u"columnspacing") {
            vk(table.SetColumnSpacing(lengthToTwipsInt(value)));
        } else if (name == u"insidewrap") {
            vk(table.SetInsideWrap(parseBoolean(value)));
        } else if (name == u"insidewrapheight") {
            vk(table.SetInsideWrapHeight(lengthToTwipsInt(value)));
        } else if (name == u"leftmargin") {
            bool percent = false;
            double margin = lengthToTwips(value, &percent);
            // The table cuts a margin to whole twips; lengths are written to four places
            // of an inch, so only the nearest twip comes back as it was.
            if (!percent) vk(table.SetLeftMargin(std::floor(margin + 0.5)));
        } else if (name == u"minrowheight") {
            vk(table.SetMinRowHeight(lengthToTwipsInt(value)));
        } else if (name == u"outsidewrap") {
            vk(table.SetOutsideWrap(parseBoolean(value)));
        } else if (name == u"r4spacing") {
            vk(table.SetOldStyleSpacing(parseBoolean(value)));
        } else if (name == u"rightmargin") {
            bool percent = false;
            lengthToTwips(value, &percent);
        } else if (name == u"rowdisplay") {
            std::int64_t code = keyword(rowDisplays, u"all", u"table", name, value);
            if (code >= 0) vk(table.SetRowDisplay(static_cast<std::uint32_t>(code)));
        } else if (name == u"rowspacing") {
            vk(table.SetRowSpacing(lengthToTwipsInt(value)));
        } else if (name == u"rowtimer") {
            vk(table.SetRowTimer(static_cast<std::uint16_t>(parseUnsigned(value))));
        } else if (name == u"widthtype") {
            widthType = keyword(widthTypes, nullptr, u"table", name, value);
        } else if (!readHtmlAttribute(tags, name, value)) {
            unknownAttribute(u"table", name);
        }
    }
    if (!tags.IsEmpty()) vk(table.SetHTMLTags(tags));
    if (haveBackground) vk(table.SetBackgroundColor(background));
    if (haveAlternate) vk(table.SetAlternateBackgroundColor(alternate));
    if (widthType >= 0) vk(table.SetWidthType(static_cast<std::uint32_t>(widthType)));

    DOMElement* c = firstElementChild(element);
    if (c && isNamed(c, u"border")) {
        processTableBorder(c, table);
        c = nextElementSibling(c);
    }
    ColumnEntry columns[256] = {};
    std::uint32_t n = 0;
    for (; c && isNamed(c, u"tablecolumn"); c = nextElementSibling(c)) {
        if (n == 256) fail(PYM_ERROR_CODE(41));
        processTableColumn(c, &columns[n++]);
    }
    if (n > 1) vk(table.AppendColumns(n - 1));
    setColumnWidths(table, columns, n);
    // Every column the rows need is made before the first cell is read, as it is for a file
    // that lists them all (an export): made as the cells come, the columns would take their
    // ids at other times, and the cells' definitions other ids on each round.
    if (std::uint32_t needed = columnsOfRows(c); needed > table.GetColumnCount())
        vk(table.AppendColumns(needed - table.GetColumnCount()));

    PymCellMap map;
    std::memset(&map, 0, sizeof map);
    std::uint32_t row = 0;
    for (; c; c = nextElementSibling(c)) {
        if (!isNamed(c, u"tablerow")) fail(PYM_ERROR_CODE(10), u"table", nameOf(c));
        if (row > 0 && row >= table.GetRowCount()) vk(table.AppendRows(1));
        processRTTableRow(c, table, row++, &map);
    }
    afterTable = true;
}

void PymImporter::processRTTableRow(Element* element, VkTable& table, std::uint32_t row, PymCellMap* map) {
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"name") {
            vk(table.SetRowName(row, toVkString(value, true)));
        } else if (name == u"tablabel") {
            VkString label = toVkString(value, true);
            vk(table.SetRowTabLabel(row, &label));
        } else {
            fail(PYM_ERROR_CODE(1), u"tablerow", name);
        }
    }
    const std::uint32_t columnCount = table.GetColumnCount();
    std::uint32_t index = 0;
    for (DOMElement* c = firstElementChild(element); c; c = nextElementSibling(c)) {
        if (!isNamed(c, u"tablecell")) fail(PYM_ERROR_CODE(10), u"tablerow", nameOf(c));
        if (index >= columnCount) vk(table.AppendColumns(1));
        VkTableCell cell;
        vk(table.GetCell(row, index++, &cell));
        VkRTContainer* saved = container;
        processRTTableCell(c, cell, map);
        container = saved;
    }
}

void PymImporter::processRTTableCell(Element* element, VkTableCell& cell, PymCellMap* map) {
    VkCDTableCell record{};
    vk(cell.GetCellRecord(&record));
    std::uint32_t r = record.Row, c = record.Column;
    VkRTContainer owner;
    vk(cell.GetTable(&owner));
    VkTable table;
    table = owner;

    const std::uint8_t columnSpan = spanOf(element, u"columnspan"), rowSpan = spanOf(element, u"rowspan");
    while (c < 64 && isCellCovered(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(c), map)) ++c;

    std::uint32_t anchorRow = r, anchorColumn = c;
    if (columnSpan > 1 || rowSpan > 1) {
        const std::int64_t lastColumn = std::int64_t(c) + columnSpan - 1, lastRow = std::int64_t(r) + rowSpan - 1;
        if (lastColumn + 1 > table.GetColumnCount())
            vk(table.AppendColumns(static_cast<std::uint32_t>(lastColumn + 1 - table.GetColumnCount())));
        if (lastRow + 1 > table.GetRowCount())
            vk(table.AppendRows(static_cast<std::uint32_t>(lastRow + 1 - table.GetRowCount())));
        markCell(static_cast<std::uint8_t>(lastRow), static_cast<std::uint8_t>(lastColumn), true, map);
        for (std::int64_t y = lastRow; y >= std::int64_t(r); --y) {
            for (std::int64_t x = lastColumn; x >= std::int64_t(c); --x) {
                markCell(static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x), true, map);
                VkTableCell covered;
                vk(table.GetCell(static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x), &covered));
                VkCDTableCell coveredRecord{};
                vk(covered.GetCellRecord(&coveredRecord));
                if (y != lastRow || x != lastColumn)
                    coveredRecord.Flags = static_cast<std::uint8_t>(coveredRecord.Flags | (y == lastRow ? 0x04 : 0x08));
                vk(covered.SetCellRecord(coveredRecord));
            }
        }
        anchorRow = static_cast<std::uint32_t>(lastRow);
        anchorColumn = static_cast<std::uint32_t>(lastColumn);
    } else {
        markCell(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(c), false, map);
    }
    VkTableCell anchor;
    vk(table.GetCell(anchorRow, anchorColumn, &anchor));
    cell = anchor;
    vk(cell.GetCellRecord(&record));
    record.Flags = 0x02;
    record.Border = 0x55;
    record.BorderWidths = 0x1111;
    record.RowSpan = 1;
    record.ColumnSpan = 1;
    vk(cell.SetCellRecord(record));

    static const Keyword colorStyles[] = {{u"hgradient", 1}, {u"vgradient", 2}};
    static const Keyword transitions[] = {{u"lefttoright", 1}, {u"rolling", 2}, {u"toptobottom", 3}, {u"wipe", 4},
                                          {u"boxes", 5},       {u"explode", 6}, {u"dissolve", 7}};
    static const Keyword alignments[] = {{u"top", 0}, {u"center", 1}, {u"bottom", 2}};
    VkHTMLTags tags;
    for (DOMAttr* a : attributesOf(element)) {
        Text name = a->getName(), value = a->getValue();
        if (name == u"altbgcolor") {
            vk(cell.SetGradientColor(parseColor(value)));
        } else if (name == u"bgcolor") {
            vk(cell.SetBackgroundColor(parseColor(value)));
        } else if (name == u"borderwidth") {
            std::uint16_t w[4];  // bottom, left, right, top
            parseBorderWidths(value, w);
            vk(cell.SetBorderWidthBottom(w[0]));
            vk(cell.SetBorderWidthLeft(w[1]));
            vk(cell.SetBorderWidthRight(w[2]));
            vk(cell.SetBorderWidthTop(w[3]));
        } else if (name == u"colorstyle") {
            std::int64_t code = keyword(colorStyles, u"solid", u"tablecell", name, value);
            if (code >= 0) vk(cell.SetBackgroundStyle(static_cast<std::uint32_t>(code)));
        } else if (name == u"columnspan" || name == u"rowspan") {
            vk(cell.GetCellRecord(&record));
            auto count = static_cast<std::uint8_t>(parseUnsigned(value) & 0xFF);
            if (count == 0) count = 1;
            (name == u"columnspan" ? record.ColumnSpan : record.RowSpan) = count;
            vk(cell.SetCellRecord(record));
        } else if (name == u"transition") {
            std::int64_t code = keyword(transitions, u"none", u"tablecell", name, value);
            if (code >= 0) vk(cell.SetTransition(static_cast<std::uint16_t>(code)));
        } else if (name == u"valign") {
            vk(cell.SetVerticalAlignment(
                static_cast<std::uint32_t>(keyword(alignments, nullptr, u"tablecell", name, value))));
        } else if (!readHtmlAttribute(tags, name, value)) {
            unknownAttribute(u"tablecell", name);
        }
    }
    if (!tags.IsEmpty()) vk(cell.SetHTMLTags(tags));

    DOMElement* child = firstElementChild(element);
    if (child && isNamed(child, u"cellbackground")) {
        if (DOMElement* image = firstElementChild(child)) {
            if (!isNamed(image, u"imageref")) fail(PYM_ERROR_CODE(21), u"cellbackground", u"tablecell", u"imageref");
            VkString imageName;
            bool haveName = false;
            std::vector<DOMAttr*> imageAttributes = attributesOf(image);
            if (!imageAttributes.empty()) {
                imageName = toVkString(imageAttributes[0]->getValue(), true);
                haveName = true;
            }
            VkFormula formula;
            bool haveFormula = readImageFormula(image, &formula);
            if (!haveName && !haveFormula) fail(PYM_ERROR_CODE(39), u"imageref");
            if (haveName && haveFormula) fail(PYM_ERROR_CODE(40), u"imageref");
            if (haveFormula) vk(cell.SetBackgroundImageFormula(formula.GetText()));
            else vk(cell.SetBackgroundImageName(imageName));
            static const Keyword repeats[] = {{u"center", 1},  {u"once", 2},   {u"vrepeat", 3},
                                              {u"hrepeat", 4}, {u"resize", 5}, {u"tile", 6}};
            for (DOMAttr* a : attributesOf(child)) {
                Text name = a->getName(), value = a->getValue();
                if (name != u"repeat") {
                    unknownAttribute(u"tablecell", name);
                    continue;
                }
                vk(cell.SetBackgroundImageRepeat(
                    static_cast<std::uint32_t>(keyword(repeats, nullptr, u"tablecell", name, value))));
            }
        }
        child = nextElementSibling(child);
    }
    // The cell's first paragraph is its own, not the one that follows the table.
    VkRTContainer content(cell);
    container = &content;
    const bool leadClosed = leadParagraphClosed;
    const VkParagraphStyle* flowStyle = flowParagraphStyle;
    leadParagraphClosed = true;
    // The cell's flow starts with its column's definition: a paragraph after a table in the
    // cell without a definition of its own goes on with it, as the exporter leaves it unsaid.
    VkParagraphStyle columnStyle;
    VkRTCursor at;
    vk(content.GetEndCursor(&at));
    if (!at.IsNull()) vk(content.GetParagraphStyle(at, &columnStyle));
    flowParagraphStyle = columnStyle.IsNull() ? nullptr : &columnStyle;
    for (; child; child = nextElementSibling(child)) processRTBlock(child);
    leadParagraphClosed = leadClosed;
    flowParagraphStyle = flowStyle;
    markCell(static_cast<std::uint8_t>(anchorRow), static_cast<std::uint8_t>(anchorColumn), true, map);
}
