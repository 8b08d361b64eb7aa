#pragma once
// Tables in rich text. A table is a container whose children are its cells in row-major
// order, then one table-end object; each cell is a container of ordinary rich text. The
// table keeps its extension, border, bracket, height and row-timer records beside its
// own table-begin record. Lengths are twips.

#include <cstdint>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkcolor.h"
#include "toolkit/cppapi/vkinline.h"
#include "toolkit/richtext/vkrtrec.h"

inline constexpr std::uint32_t VKTABLE_MAX_ROWS = 255;
inline constexpr std::uint32_t VKTABLE_MAX_COLS = 64;

inline constexpr VKSTATUS VKERR_TABLE_NOT_A_TABLE = 0xC00000E8u;
inline constexpr VKSTATUS VKERR_TABLE_FIXED_COLUMN = 0xC00000EBu;
inline constexpr VKSTATUS VKERR_TABLE_COLUMN_TOO_SMALL = 0xC00000EDu;
inline constexpr VKSTATUS VKERR_TABLE_ZERO_COUNT = 0xC00000EFu;
inline constexpr VKSTATUS VKERR_TABLE_ROWS_EXCEEDED = 0xC00000F0u;
inline constexpr VKSTATUS VKERR_TABLE_MAX_ROWS = 0xC00000F1u;
inline constexpr VKSTATUS VKERR_TABLE_COLUMNS_EXCEEDED = 0xC00000F2u;
inline constexpr VKSTATUS VKERR_TABLE_MAX_COLUMNS = 0xC00000F3u;
inline constexpr VKSTATUS VKERR_TABLE_ROW_RANGE = 0xC00000F4u;
inline constexpr VKSTATUS VKERR_TABLE_COLUMN_RANGE = 0xC00000F5u;
inline constexpr VKSTATUS VKERR_TABLE_NO_APPEND = 0xC00000F8u;
inline constexpr VKSTATUS VKERR_TABLE_NOT_A_CELL = 0xC00000FAu;
inline constexpr VKSTATUS VKERR_TABLE_CURSOR_NOT_IN_CELL = 0xC00000FCu;
inline constexpr VKSTATUS VKERR_TABLE_CELL_WITHOUT_TABLE = 0xC00000FDu;
inline constexpr VKSTATUS VKERR_TABLE_BORDER_WIDTH = 0xC00000FEu;
inline constexpr VKSTATUS VKERR_TABLE_SPACING = 0xC00000FFu;
inline constexpr VKSTATUS VKERR_TABLE_CELL_WITHOUT_REFERENCE = 0xC0000100u;
inline constexpr VKSTATUS VKERR_TABLE_CORRUPT = 0xC0000101u;
inline constexpr VKSTATUS VKERR_TABLE_FORMAT = 0xC0000104u;

enum VKTABLEBORDERSTYLE : std::uint32_t {
    VKTABLEBORDER_SOLID = 1,
    VKTABLEBORDER_RIDGE = 5,
    VKTABLEBORDER_GROOVE = 6,
};

#pragma pack(push, 1)
struct VkCDTableBegin {  // structure 176
    std::uint8_t Signature;
    std::uint8_t Length;
    std::uint16_t LeftMargin;
    std::uint16_t ColumnSpacing;
    std::uint16_t RowSpacing;
    std::uint16_t WideColumnSpacing;
    std::uint16_t WideRowSpacing;
    std::uint16_t Flags;
};
struct VkCDTableCell {  // structure 177
    std::uint8_t Signature;
    std::uint8_t Length;
    std::uint8_t Row;
    std::uint8_t Column;
    std::uint16_t Left;
    std::uint16_t Right;
    std::uint16_t FractionalWidth;
    std::uint8_t Border;
    std::uint8_t Flags;
    std::uint16_t BorderWidths;
    std::uint8_t RowSpan;
    std::uint8_t ColumnSpan;
    std::uint16_t BackgroundColor;
};
struct VkCDTableExtension {  // structure 640
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint32_t Flags;
    std::uint8_t Rows;
    std::uint8_t Columns;
    std::uint32_t FixedColumns[2];
    std::uint8_t RowDisplay;
    std::uint8_t Reserved1;
    std::uint16_t MinRowHeight;
    std::uint16_t Reserved2;
    std::uint32_t BackgroundColor;
    std::uint32_t AlternateBackgroundColor;
    ZCOLOR_VALUE CellBorderColor;
    std::uint16_t NameLength;
    std::uint16_t Reserved3;
    std::uint16_t Reserved4;
};
struct VkCDBorder {  // structure 646
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint32_t Flags;
    std::uint16_t Style;
    std::uint16_t Width[4];  // top, left, bottom, right
    std::uint32_t Reserved1;
    std::uint16_t BorderFlags;
    std::uint16_t DropShadowWidth;
    std::uint16_t Inside[4];
    std::uint16_t Outside[4];
    ZCOLOR_VALUE Color;
    std::uint16_t Reserved2[5];
};
struct VkCDShortValue {  // structures 581 and 582
    std::uint8_t Signature;
    std::uint8_t Length;
    std::uint16_t Value;
};
struct VkCDRowText {  // structure 583
    std::uint16_t Signature;
    std::uint16_t Length;
    char Text[134];
    std::uint16_t Kind;
};
struct VkCDColorRecord {  // structure 645, then 690 with a gradient
    std::uint8_t Signature;
    std::uint8_t Length;
    ZCOLOR_VALUE Color;
};
#pragma pack(pop)
static_assert(sizeof(VkCDTableBegin) == 14);
static_assert(sizeof(VkCDTableCell) == 18);
static_assert(sizeof(VkCDTableExtension) == 44);
static_assert(sizeof(VkCDBorder) == 58);
static_assert(sizeof(VkCDRowText) == 140);
static_assert(sizeof(VkCDColorRecord) == 8);

enum : std::uint16_t { VKCOLOR_GRADIENT_FOLLOWS = 0x0010 };

// Reads and writes a colour record (0xD2 or 0xD3) with its optional gradient colour.
PVO_EXPORT VKSTATUS VkReadColorRecord(VkRTObjectBody* body, VkCDColorRecord* record, ZCOLOR_VALUE* gradient);
PVO_EXPORT VKSTATUS VkWriteColorRecord(VkRTObjectBody* body, const VkCDColorRecord& record,
                                       const ZCOLOR_VALUE* gradient);
// A new colour record object of the signature and type.
PVO_EXPORT VkRTObject VkNewColorRecord(std::uint8_t signature, std::uint32_t type, const ZCOLOR_VALUE& color,
                                       const ZCOLOR_VALUE* gradient);
// The definition a column's cells start with, for a column of that width.
PVO_EXPORT VkRTObject VkNewColumnDefinition(std::uint16_t id, std::uint16_t width, std::uint32_t units);
// A new bracket record (0xDD or 0xDE) around the records of the enclosed signature.
PVO_EXPORT VkRTObject VkNewBracketRecord(bool begin, std::uint16_t version, std::uint16_t enclosed);
// A copy of a member record (null stays null).
PVO_EXPORT VKSTATUS VkCopyMemberRecord(const VkRTObject& from, VkRTObject* to);

class VkTableBody;
class VkTableCellBody;
class VkTableCell;

// The table border record in native form, embedded in the table body.
class PVO_EXPORT VkBorderInfo {
public:
    VkBorderInfo();
    VkBorderInfo(const VkBorderInfo&) = delete;
    VkBorderInfo& operator=(const VkBorderInfo& other);
    VkBorderInfo& operator=(const VkCDBorder& record);

    bool IsEmpty() const;
    VKSTATUS SetModified();
    VKSTATUS SetStyle(std::uint16_t style);
    VKSTATUS SetColor(const VkColor& color);
    VKSTATUS SetDropShadow(bool on);
    VKSTATUS SetDropShadowWidth(std::uint32_t width);
    // side: 0 top, 1 left, 2 bottom, 3 right; kind: 0 outer, 1 inside, 2 outside.
    VKSTATUS SetWidth(std::uint32_t kind, std::uint32_t side, std::uint32_t width);

    const VkCDBorder& GetRecord() const { return Record; }
    bool IsModified() const { return Modified != 0; }
    void ClearModified() { Modified = 0; }
    void SetOwner(VkTableBody* owner) { Owner = owner; }

private:
    VkCDBorder Record{};
    VkTableBody* Owner = nullptr;
    std::uint16_t Modified = 0;
};

class PVO_EXPORT VkTableCellBody : public VkRTContainerBody {
public:
    // An empty cell with no record.
    VkTableCellBody();
    VkTableCellBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    // A new cell of the position, without a record yet.
    VkTableCellBody(std::uint32_t row, std::uint32_t column);
    // A cell whose record is the template with the position put in.
    VkTableCellBody(std::uint32_t row, std::uint32_t column, const VkCDTableCell& templ);
    ~VkTableCellBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_TABLECELLBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    VKSTATUS GetText(VkString* out) override;
    VKSTATUS EnsureTextAroundParagraphStyle(bool, bool, VkRTCursor*) override { return 0; }
    VKSTATUS CopyParagraphStyle(const VkParagraphStyle& source, VkParagraphStyle* target) override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;

    std::uint32_t GetRow() const { return Row; }
    std::uint32_t GetColumn() const { return Column; }
    VKSTATUS GetCellRecord(VkCDTableCell* out);
    VKSTATUS SetCellRecord(const VkCDTableCell& record);
    VkTableBody* GetTableBody() const;

    // The default record with the edges and fraction, then the default content.
    VKSTATUS InitCell(std::uint16_t left, std::uint16_t right, std::uint16_t fraction);
    // The content of a cell: break, the definition when given, reference, empty run.
    VKSTATUS FillContent(const VkRTObject* definition);
    VKSTATUS SetGeometry(std::uint16_t left, std::uint16_t right, std::uint16_t fraction);
    VKSTATUS GetEdges(std::uint16_t* left, std::uint16_t* right, std::uint16_t* fraction);
    // TRUE when the id comes from a definition child; throws 0xC0000100 without either.
    bool GetPABID(std::uint16_t* out);
    std::uint16_t GetColumnPABID();
    VKSTATUS AddColumnDefinition(const VkCDTableCell& record);
    bool InsertAfterFirstParagraphBreak(const VkRTObject& object);
    bool HasPABID(std::uint16_t id);
    // A new column definition for the record's edges (cell-relative margins).
    VkRTObject NewColumnDefinition(const VkCDTableCell& record, std::uint16_t id);

    VKSTATUS SetRowName(const VkString& text);
    VKSTATUS SetRowTabLabel(const VkString& text);
    VKSTATUS SetTransition(std::uint16_t effect);
    VKSTATUS SetBackgroundColor(const VkColor& color);
    VKSTATUS SetGradientColor(const VkColor& color);
    VKSTATUS SetBackgroundStyle(std::uint32_t style);
    VKSTATUS SetBorderWidth(std::uint32_t side, std::uint32_t width);
    VKSTATUS SetVerticalAlignment(std::uint32_t alignment);
    VKSTATUS SetBackgroundImage(const VkString& name, bool formula);
    VKSTATUS SetBackgroundImageRepeat(std::uint32_t mode);

    // What the reader hands over (0xC0000019 for a null record).
    VKSTATUS AttachTabLabel(const VkRTObject& record) { return Attach(TabLabel, record); }
    VKSTATUS AttachRowName(const VkRTObject& record) { return Attach(RowName, record); }
    VKSTATUS AttachTransition(const VkRTObject& record) { return Attach(Transition, record); }
    VKSTATUS AttachBackground(const VkRTObject& record) { return Attach(Background, record); }
    VKSTATUS AttachImageResource(const VkRTObject& record) { return Attach(ImageResource, record); }
    VKSTATUS AttachImagePlacement(const VkRTObject& record) { return Attach(ImagePlacement, record); }
    VKSTATUS AttachHTMLTags(const VkRTObject& record) { return Attach(HTMLTagsRecord, record); }
    const VkRTObject& GetBackground() const { return Background; }
    const VkRTObject& GetTransition() const { return Transition; }
    const VkRTObject& GetImagePlacement() const { return ImagePlacement; }
    const VkRTObject& GetImageResource() const { return ImageResource; }
    const VkRTObject& GetRowNameRecord() const { return RowName; }
    const VkRTObject& GetTabLabelRecord() const { return TabLabel; }
    // The cells the table's height record and row timer are written with.
    bool IsFirstCell();
    bool IsLastCell();

private:
    VKSTATUS Attach(VkRTObject& member, const VkRTObject& record);
    VKSTATUS WriteRecord(const VkCDTableCell& record);
    VKSTATUS WriteRowText(VkRTObject& member, const VkString& text, std::uint16_t kind);
    VKSTATUS EnsureGradient(bool create);

    std::uint32_t Row = 0xFFFFFFFFu;
    std::uint32_t Column = 0xFFFFFFFFu;
    VkRTObject TabLabel, RowName, Transition, Background, ImageResource, ImagePlacement;
};

class PVO_EXPORT VkTableBody : public VkRTContainerBody {
public:
    // A new table of rows x columns (not built yet: the handle builds it).
    VkTableBody(std::uint32_t rows, std::uint32_t columns, std::uint32_t units);
    VkTableBody();
    VkTableBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size);
    ~VkTableBody() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_TABLEBODY; }
    VKSTATUS Close() override;
    VKSTATUS CopyFrom(VkRTObjectBody* other, std::uint32_t mode) override;
    VKSTATUS GetText(VkString* out) override;
    VKSTATUS EnsureTextAroundParagraphStyle(bool before, bool after, VkRTCursor* cursor) override;
    std::uint32_t GetSize() override;
    VKSTATUS Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) override;
    VKSTATUS SetText(const VkString& text, bool convert) override;
    VKSTATUS FindParagraphDefinition(const VkParagraphStyle& style, VkPABDefinition* definition,
                                     VkPABStyleName* styleName, VkPABHide* hide) override;
    VKSTATUS SetPABIDRange(const VkPABReference& start, const VkPABReference& end, std::uint16_t id,
                           std::uint16_t second) override;
    VKSTATUS SetHTMLTags(const VkHTMLTags& tags) override;

    // The cells and the end object of a new table.
    VKSTATUS Build();
    VkTableCellBody* GetCell(std::uint32_t row, std::uint32_t column);
    std::uint32_t GetRowCount() const { return Rows; }
    std::uint32_t GetColumnCount() const { return Columns; }
    std::uint32_t GetUnits() const { return Units; }
    void SetUnits(std::uint32_t units);

    // Reader attach operations (0xC0000019 for a null record).
    VKSTATUS AttachBeginBracket(const VkRTObject& record);
    VKSTATUS AttachEndBracket(const VkRTObject& record);
    VKSTATUS AttachExtension(const VkRTObject& record);
    VKSTATUS AttachBorder(const VkRTObject& record);
    VKSTATUS AttachHeight(const VkRTObject& record);
    VKSTATUS AttachRowTimer(const VkRTObject& record);
    const VkRTObject& GetExtensionRecord() const { return Extension; }
    const VkRTObject& GetHeightRecord() const { return Height; }
    const VkRTObject& GetRowTimerRecord() const { return RowTimer; }
    // The reader met the table end: rows and columns from the last cell.
    VKSTATUS FinishTable();
    // A new table-end record as the last child.
    VKSTATUS AppendEndRecord();
    // Signatures of a table inside a cell (or back).
    VKSTATUS SetNested(bool nested);

    VKSTATUS ReadBegin(VkCDTableBegin* out);
    VKSTATUS WriteBegin(const VkCDTableBegin& record);
    VKSTATUS ReadExtension(VkCDTableExtension* out);
    VKSTATUS WriteExtension(const VkCDTableExtension& record);
    // The extension record, created with the table's counts when missing.
    VKSTATUS EnsureExtension(VkCDTableExtension* out);
    VkBorderInfo& GetBorder() { return Border; }

    // ---- Geometry and the other properties ----
    VKSTATUS AppendRows(std::uint32_t count);
    VKSTATUS AppendColumns(std::uint32_t count);
    VKSTATUS SetColumnSpacing(std::uint32_t value);
    VKSTATUS SetRowSpacing(std::uint32_t value);
    VKSTATUS SetLeftMargin(std::uint32_t value);
    VKSTATUS SetColumnWidth(std::uint32_t column, std::uint32_t width);
    VKSTATUS SetColumnFixedWidth(std::uint32_t column, bool fixed);
    std::uint32_t GetWidthType();
    VKSTATUS SetWidthType(std::uint32_t type);
    std::uint32_t GetBorderStyle();
    VKSTATUS SetBorderStyle(std::uint32_t style);
    VKSTATUS SetColorStyle(std::uint32_t style);
    VKSTATUS SetMinRowHeight(std::uint32_t height);
    VKSTATUS SetInsideWrap(bool on);
    VKSTATUS SetInsideWrapHeight(std::uint32_t height);
    VKSTATUS SetExtensionFlag(std::uint32_t bit, bool on);
    VKSTATUS SetRowDisplay(std::uint32_t mode);
    VKSTATUS SetRowTimer(std::uint16_t interval);
    VKSTATUS SetBackgroundColors(const VkColor* background, const VkColor* alternate);
    VKSTATUS SetCellBorderColor(const VkColor& color);
    VKSTATUS SetTableBorderDropShadow(bool on);
    // Copies of column definitions shared with other tables, then fresh ids.
    VKSTATUS SeparateColumnDefinitions();
    // 0xC0000101 unless the cells are the rows times the columns, each at its place in
    // row order: the layout work assumes that shape.
    VKSTATUS CheckShape();

private:
    friend class VkTableCellBody;
    VKSTATUS Attach(VkRTObject& member, const VkRTObject& record);
    // The border and bracket records follow Border and the HTML-attribute record.
    VKSTATUS SyncBorder();
    std::uint16_t CellSpacing(const VkCDTableBegin& begin) const;
    // Width of the cells of row 0 between the outer edges; false without cells.
    bool RowExtent(std::uint16_t* left, std::uint16_t* right);
    bool IsFixedColumn(const VkCDTableExtension* ext, std::uint32_t column) const;
    std::uint32_t FixedWidths(const VkCDTableExtension* ext, std::uint32_t except, std::uint32_t* proportional);
    std::uint32_t TableWidth(std::uint16_t spacing);
    std::uint32_t AvailableWidth(std::uint16_t spacing, std::uint32_t* proportional);
    VKSTATUS LayOutForSpacing(std::uint16_t oldGap);
    VKSTATUS SetHeightRecord(std::uint16_t height);

    std::uint32_t Rows = 0;
    std::uint32_t Columns = 0;
    std::uint32_t Units = 0;
    VkBorderInfo Border;
    VkRTObject BeginBracket, Extension, BorderRecord, EndBracket, Height, RowTimer;
};

class PVO_EXPORT VkTableCell : public VkRTTypedHandle<VKRTTYPE_TABLE_CELL, VKCLASSID_TABLECELL, VkRTContainer> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkTableCell() = default;
    VkTableCell& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }
    VkTableCellBody* GetTableCellBody() const { return dynamic_cast<VkTableCellBody*>(GetRTObjectBody()); }

    VKSTATUS GetCellRecord(VkCDTableCell* out) const;
    VKSTATUS SetCellRecord(const VkCDTableCell& record);
    std::uint32_t GetRow() const;
    std::uint32_t GetColumn() const;
    VKSTATUS GetTable(VkRTContainer* out) const;
    VKSTATUS SetBackgroundColor(const VkColor& color);
    VKSTATUS SetGradientColor(const VkColor& color);
    VKSTATUS SetBackgroundStyle(std::uint32_t style);
    VKSTATUS SetBorderWidthLeft(std::uint32_t width) { return SetBorderWidth(0, width); }
    VKSTATUS SetBorderWidthRight(std::uint32_t width) { return SetBorderWidth(1, width); }
    VKSTATUS SetBorderWidthTop(std::uint32_t width) { return SetBorderWidth(2, width); }
    VKSTATUS SetBorderWidthBottom(std::uint32_t width) { return SetBorderWidth(3, width); }
    VKSTATUS SetVerticalAlignment(std::uint32_t alignment);
    VKSTATUS SetHTMLTags(const VkHTMLTags& tags);
    VKSTATUS SetBackgroundImageName(const VkString& name);
    VKSTATUS SetBackgroundImageFormula(const VkString& formula);
    VKSTATUS SetBackgroundImageRepeat(std::uint32_t mode);
    VKSTATUS SetTransition(std::uint16_t effect);

private:
    VKSTATUS SetBorderWidth(std::uint32_t side, std::uint32_t width);
};

class PVO_EXPORT VkTable : public VkRTTypedHandle<VKRTTYPE_TABLE, VKCLASSID_TABLE, VkRTContainer> {
public:
    using VkRTTypedHandle::VkRTTypedHandle;
    VkTable() = default;
    // A new table; throws 0xC000001B for a zero count, 0xC00000F1/0xC00000F3 above the limits.
    VkTable(std::uint32_t rows, std::uint32_t columns);
    VkTable& operator=(const VkRTObject& object) {
        VkRTObject::operator=(object);
        return *this;
    }
    VkTableBody* GetTableBody() const { return dynamic_cast<VkTableBody*>(GetRTObjectBody()); }

    // 0xC00000F4/0xC00000F5 outside the table, returned or thrown by the throw mode.
    VKSTATUS GetCell(std::uint32_t row, std::uint32_t column, VkTableCell* out) const;
    VKSTATUS AppendRows(std::uint32_t count);
    VKSTATUS AppendColumns(std::uint32_t count);
    std::uint32_t GetRowCount() const;
    std::uint32_t GetColumnCount() const;
    double GetColumnWidth(std::uint32_t column) const;
    std::uint32_t GetMeasurementUnits() const;
    void SetMeasurementUnits(std::uint32_t unit);
    std::uint32_t GetWidthType() const;
    VKSTATUS SetWidthType(std::uint32_t type);
    std::uint32_t GetBorderStyle() const;
    VKSTATUS SetBorderStyle(std::uint32_t style);
    VKSTATUS SetColumnSpacing(double value);
    VKSTATUS SetRowSpacing(double value);
    VKSTATUS SetLeftMargin(double value);
    VKSTATUS SetColumnWidth(std::uint32_t column, double width);
    VKSTATUS SetColumnFixedWidth(std::uint32_t column, bool fixed);
    VKSTATUS SetMinRowHeight(double height);
    VKSTATUS SetInsideWrap(bool on);
    VKSTATUS SetInsideWrapHeight(double height);
    VKSTATUS SetOutsideWrap(bool on);
    VKSTATUS SetOldStyleSpacing(bool on);
    VKSTATUS SetRowDisplay(std::uint32_t mode);
    VKSTATUS SetRowTimer(std::uint16_t interval);
    VKSTATUS SetRowName(std::uint32_t row, VkString text);
    VKSTATUS SetRowTabLabel(std::uint32_t row, const VkString* text);
    VKSTATUS SetColorStyle(std::uint32_t style);
    VKSTATUS SetBackgroundColor(const VkColor& color);
    VKSTATUS SetAlternateBackgroundColor(const VkColor& color);
    VKSTATUS SetCellBorderColor(const VkColor& color);
    VKSTATUS SetHTMLTags(const VkHTMLTags& tags);
    VKSTATUS SetTableBorderStyle(std::uint32_t style);
    VKSTATUS SetTableBorderColor(const VkColor& color);
    // side: 0 top, 1 left, 2 bottom, 3 right; kind: 0 outer, 1 inside, 2 outside.
    VKSTATUS SetTableBorderWidth(std::uint32_t kind, std::uint32_t side, std::uint32_t width);
    VKSTATUS SetTableBorderWidthTop(std::uint32_t width) { return SetTableBorderWidth(0, 0, width); }
    VKSTATUS SetTableBorderWidthLeft(std::uint32_t width) { return SetTableBorderWidth(0, 1, width); }
    VKSTATUS SetTableBorderWidthBottom(std::uint32_t width) { return SetTableBorderWidth(0, 2, width); }
    VKSTATUS SetTableBorderWidthRight(std::uint32_t width) { return SetTableBorderWidth(0, 3, width); }
    VKSTATUS SetTableBorderInsideWidthTop(std::uint32_t width) { return SetTableBorderWidth(1, 0, width); }
    VKSTATUS SetTableBorderInsideWidthLeft(std::uint32_t width) { return SetTableBorderWidth(1, 1, width); }
    VKSTATUS SetTableBorderInsideWidthBottom(std::uint32_t width) { return SetTableBorderWidth(1, 2, width); }
    VKSTATUS SetTableBorderInsideWidthRight(std::uint32_t width) { return SetTableBorderWidth(1, 3, width); }
    VKSTATUS SetTableBorderOutsideWidthTop(std::uint32_t width) { return SetTableBorderWidth(2, 0, width); }
    VKSTATUS SetTableBorderOutsideWidthLeft(std::uint32_t width) { return SetTableBorderWidth(2, 1, width); }
    VKSTATUS SetTableBorderOutsideWidthBottom(std::uint32_t width) { return SetTableBorderWidth(2, 2, width); }
    VKSTATUS SetTableBorderOutsideWidthRight(std::uint32_t width) { return SetTableBorderWidth(2, 3, width); }
    VKSTATUS SetTableBorderDropShadow(bool on);
    VKSTATUS SetTableBorderDropShadowWidth(std::uint32_t width);

    // A table is filled through its cells.
    VKSTATUS Append(const VkRTObject&, VkRTObject* = nullptr) { return VkRaiseStatus(VKERR_TABLE_NO_APPEND); }
    VKSTATUS Append(const VkRichText&) { return VkRaiseStatus(VKERR_TABLE_NO_APPEND); }
    VKSTATUS Append(const VkString&, bool = false) { return VkRaiseStatus(VKERR_TABLE_NO_APPEND); }

private:
    VkTableBody* Body() const;
    // Units to twips; throws 0xC000001B for a negative value or one above the unit's limit.
    std::uint32_t ToTwips(double value) const;
};
