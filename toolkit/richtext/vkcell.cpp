// Table cells: the cell record, the cell's content and its member records.

#include <algorithm>
#include <cstring>
#include <string>

#include "toolkit/cppapi/session.h"
#include "toolkit/richtext/vkcdrec.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtedit.h"
#include "toolkit/richtext/vktable.h"

using namespace vkrtedit;

namespace {

// Builds, edits, measures and writes out one table cell. A cell is a fixed record (structure 177),
// child records holding its paragraphs, and separate side records for background, image, row text
// and transition. Setters of the fixed record read it, change a few fields and hand it to
// WriteRecord, which also refreshes the cached Row and Column. The paragraph definition of a
// column lives in its row 0 cell and the cells below refer to it by id, so the top row must be
// filled first. The handle methods at the end forward to the body.
constexpr char kSource[] = "vktblcel";
// SetGeometry refuses anything narrower: 179 fails and 180 passes. InitCell asks only that left is
// below right.
constexpr std::uint32_t kMinColumn = 180;

#pragma pack(push, 1)
struct ShortWordRecord {  // structure 610
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint16_t Value;
};
struct Placement {  // structure 623
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint8_t Repeat;
    std::uint8_t Zero[5];
};
#pragma pack(pop)

// The body carries only a signature and a type; the caller has to write its structure before the
// record means anything.
VkRTObject newRecord(std::uint16_t signature, std::uint32_t type) {
    auto* body = new VkRTObjectBody(signature);
    body->SetType(type);
    return VkRTObject(body);
}

// Gives a null handle both when the type is absent and when the search reports an error, so
// callers test IsNull instead of a status.
VkRTObject firstOfType(VkRTBaseContainerBody* tree, std::uint32_t type) {
    VkRTObject out;
    VkThrowModeScope quiet(false);
    if (FirstOfType(tree, type, &out) != 0) out.SetBody(nullptr);
    return out;
}

ZCOLOR_VALUE rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint16_t flags) {
    ZCOLOR_VALUE value{};
    value.flags = flags;
    value.red = r;
    value.green = g;
    value.blue = b;
    return value;
}

}  // namespace

// ---- Construction ----------------------------------------------------------------

VkTableCellBody::VkTableCellBody() : VkRTContainerBody(std::uint16_t(0xA4)) { SetType(VKRTTYPE_TABLE_CELL); }

// A stored cell takes Row and Column from its record. The read runs with throwing off and the
// status is thrown after the block; a warning counts as failure too, since the test is for
// non-zero.
VkTableCellBody::VkTableCellBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size)
    : VkRTContainerBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_TABLE_CELL);
    VkCDTableCell record{};
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = ReadStructure(177, &record, 0);
    }
    if (status) VkThrowStatus(status);
    Row = record.Row;
    Column = record.Column;
}

// Sets the position only; the record is written later by InitCell, which stores row and column in
// one byte each.
VkTableCellBody::VkTableCellBody(std::uint32_t row, std::uint32_t column) : VkRTContainerBody(std::uint16_t(0xA4)) {
    SetType(VKRTTYPE_TABLE_CELL);
    VkAssertionFailed(row < VKTABLE_MAX_ROWS ? 1 : 0, "row >= 0 && row < VKTABLE_MAX_ROWS", kSource, __LINE__);
    VkAssertionFailed(column < VKTABLE_MAX_COLS ? 1 : 0, "col >= 0 && col < VKTABLE_MAX_COLS", kSource, __LINE__);
    Row = row;
    Column = column;
}

VkTableCellBody::VkTableCellBody(std::uint32_t row, std::uint32_t column, const VkCDTableCell& templ)
    : VkRTContainerBody(std::uint16_t(0xA4)) {
    SetType(VKRTTYPE_TABLE_CELL);
    VkAssertionFailed(row < VKTABLE_MAX_ROWS ? 1 : 0, "row >= 0 && row < VKTABLE_MAX_ROWS", kSource, __LINE__);
    VkAssertionFailed(column < VKTABLE_MAX_COLS ? 1 : 0, "column >= 0 && column < VKTABLE_MAX_COLS", kSource, __LINE__);
    VkCDTableCell record = templ;
    record.Row = std::uint8_t(row);
    record.Column = std::uint8_t(column);
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = WriteRecord(record);
    }
    if (VkIsError(status)) VkThrowStatus(status);
}

VkTableCellBody::~VkTableCellBody() { VkTableCellBody::Close(); }

// Side records are not children of the container, so they are let go here before the base closes.
// The destructor calls this as well; for a cell that is already closed it does nothing but return
// a warning.
VKSTATUS VkTableCellBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    for (VkRTObject* member : {&TabLabel, &RowName, &Transition, &Background, &ImageResource, &ImagePlacement})
        member->SetBody(nullptr);
    HTMLTagsRecord.SetBody(nullptr);
    return VkRTContainerBody::Close();
}

VKSTATUS VkTableCellBody::Attach(VkRTObject& member, const VkRTObject& record) {
    if (record.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    member = record;
    return 0;
}

VkTableBody* VkTableCellBody::GetTableBody() const { return dynamic_cast<VkTableBody*>(GetRTParentBody()); }

VKSTATUS VkTableCellBody::GetCellRecord(VkCDTableCell* out) { return ReadStructure(177, out, 0); }

// Row and Column change only after the write succeeded, so the cached position and the record stay
// equal.
VKSTATUS VkTableCellBody::WriteRecord(const VkCDTableCell& record) {
    VKSTATUS status = WriteStructure(177, &record, 0);
    if (VkIsError(status)) return status;
    Row = record.Row;
    Column = record.Column;
    return SetModified(true);
}

VKSTATUS VkTableCellBody::SetCellRecord(const VkCDTableCell& record) { return WriteRecord(record); }

// ---- Content and geometry --------------------------------------------------------

VkRTObject VkNewColumnDefinition(std::uint16_t id, std::uint16_t width, std::uint32_t units) {
    // Margins of a paragraph in a cell are held from the cell's left edge.
    VkCDPabDef def{};
    def.Signature = 0xFF82;
    def.Length = std::uint16_t(zphOdsLength(110) + 12);
    def.PABID = id;
    def.LeftMargin = 15;
    def.RightMargin = width;
    def.FirstLineLeftMargin = 15;
    def.TabPositions[0] = 720;
    def.Flags = 0x0106;
    def.Flags2 = 0x0454;
    VkCDPabExtension ext;
    // Words 0 and 2 repeat the left and first-line margins; SetGeometry later takes both margins
    // back from here when it changes the width.
    ext.Words[0] = 15;
    ext.Words[2] = 15;
    return VkPABDefinition(def, &ext, units);
}

// The width is the distance between the edges, not the right edge: 1440 and 3600 give a right
// margin of 2160. A cell outside a table uses units 3.
VkRTObject VkTableCellBody::NewColumnDefinition(const VkCDTableCell& record, std::uint16_t id) {
    VkTableBody* table = GetTableBody();
    return VkNewColumnDefinition(id, std::uint16_t(record.Right - record.Left), table ? table->GetUnits() : 3);
}

VKSTATUS VkTableCellBody::InitCell(std::uint16_t left, std::uint16_t right, std::uint16_t fraction) {
    if (left >= right) VkThrowStatus(VKERR_LEFT_OVER_RIGHT);
    VkTableBody* table = GetTableBody();
    VkCDTableBegin begin{};
    // begin is compared only after a successful read; a table that starts with 0xCF has cells
    // signed 0xD0 instead of 0xA4.
    const bool nested = table && table->ReadBegin(&begin) == 0 && begin.Signature == 0xCF;
    // 0x55 gives the four sides border kind 1 in two bits each, and 0x1111 gives them width 1 in
    // four bits each, the coding SetBorderWidth edits.
    VkCDTableCell record{std::uint8_t(nested ? 0xD0 : 0xA4),
                         std::uint8_t(zphOdsLength(177)),
                         std::uint8_t(Row),
                         std::uint8_t(Column),
                         left,
                         right,
                         fraction,
                         0x55,
                         0x02,
                         0x1111,
                         1,
                         1,
                         0};
    VKSTATUS status = WriteRecord(record);
    if (VkIsError(status)) VkThrowStatus(status);
    // Row 0 brings a new definition under a fresh id for the whole column; other rows only refer
    // to it.
    if (Row == 0) {
        VkRTObject definition = NewColumnDefinition(record, AllocatePABID());
        return FillContent(&definition);
    }
    return FillContent(nullptr);
}

// Adds the paragraph break, the definition if there is one, the reference and an empty run, in
// that order. AddColumnDefinition relies on the reference coming directly after the break. Errors
// are thrown, so a normal return means that everything was added.
VKSTATUS VkTableCellBody::FillContent(const VkRTObject* definition) {
    VKSTATUS status = AddChild(NewParagraphBreak());
    std::uint16_t id = 0;
    if (!VkIsError(status) && definition && !definition->IsNull()) {
        status = AddChild(*definition);
        id = static_cast<VkPABDefinitionBody*>(definition->GetRTObjectBody())->GetPABID();
    } else if (!VkIsError(status)) {
        id = GetColumnPABID();
    }
    if (!VkIsError(status)) status = AddChild(VkPABReference(id));
    if (!VkIsError(status)) status = AddChild(NewEmptyRun());
    if (VkIsError(status)) VkThrowStatus(status);
    return 0;
}

VKSTATUS VkTableCellBody::GetEdges(std::uint16_t* left, std::uint16_t* right, std::uint16_t* fraction) {
    VkCDTableCell record{};
    VKSTATUS status = GetCellRecord(&record);
    if (VkIsError(status)) return status;
    if (left) *left = record.Left;
    if (right) *right = record.Right;
    if (fraction) *fraction = record.FractionalWidth;
    return 0;
}

VKSTATUS VkTableCellBody::SetGeometry(std::uint16_t left, std::uint16_t right, std::uint16_t fraction) {
    // The order of the tests picks the error: crossed edges get their own, while equal edges fall
    // under the minimum width.
    if (left > right) return VkRaiseStatus(VKERR_LEFT_OVER_RIGHT);
    if (right - left < int(kMinColumn)) return VkRaiseStatus(VKERR_TABLE_COLUMN_TOO_SMALL);
    VkCDTableCell record{};
    VKSTATUS status = GetCellRecord(&record);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Unchanged edges return before the write, so the cell is not marked as modified.
    if (record.Left == left && record.Right == right && record.FractionalWidth == fraction) return 0;
    record.Left = left;
    record.Right = right;
    record.FractionalWidth = fraction;
    status = WriteRecord(record);
    // Below the top row the record is all there is to change, as the column's paragraph definition
    // sits in row 0.
    if (VkIsError(status) || Row != 0) return VkRaiseStatus(status);
    VkRTObject definition = firstOfType(this, VKRTTYPE_PAB_DEFINITION);
    if (definition.IsNull()) return AddColumnDefinition(record);
    auto* body = static_cast<VkPABDefinitionBody*>(definition.GetRTObjectBody());
    VkCDPabDef def{};
    VkCDPabExtension ext;
    body->GetPABRecord(&def, &ext);
    def.LeftMargin = ext.Words[0];
    def.RightMargin = std::uint16_t(right - left);
    def.FirstLineLeftMargin = ext.Words[2];
    return VkRaiseStatus(body->SetPABRecord(def, &ext));
}

// Gives a row 0 cell without a definition one under the id its reference already names, so that
// references to this id keep matching. It goes between the break and the reference, so the
// definition precedes its use.
VKSTATUS VkTableCellBody::AddColumnDefinition(const VkCDTableCell& record) {
    VkRTObject definition = NewColumnDefinition(record, 0);
    VkRTObject breakRecord = firstOfType(this, VKRTTYPE_NEW_PARAGRAPH);
    VkAssertionFailed(breakRecord.IsNull() ? 0 : 1, "vkstatus != VKWARN_NOT_FOUND", kSource, __LINE__);
    VkRTObject after = NextOf(breakRecord);
    if (after.IsNull()) return VkRaiseStatus(VKERR_CORRUPT);
    VkAssertionFailed(after.IsType(VKRTTYPE_PAB_REFERENCE) ? 1 : 0, "parRef.IsType(VKRTTYPE_PAB_REFERENCE)", kSource,
                      __LINE__);
    VKSTATUS status =
        static_cast<VkPABDefinitionBody*>(definition.GetRTObjectBody())->SetPABID(VkPABReference(after).GetPABID());
    if (!VkIsError(status)) status = breakRecord.InsertAfter(definition);
    return VkRaiseStatus(status);
}

// The result tells where the id came from: true for the cell's own definition, false for a mere
// reference. A cell with neither throws.
bool VkTableCellBody::GetPABID(std::uint16_t* out) {
    VkRTObject definition = firstOfType(this, VKRTTYPE_PAB_DEFINITION);
    if (!definition.IsNull()) {
        *out = static_cast<VkPABDefinitionBody*>(definition.GetRTObjectBody())->GetPABID();
        return true;
    }
    VkRTObject reference = firstOfType(this, VKRTTYPE_PAB_REFERENCE);
    if (reference.IsNull()) VkThrowStatus(VKERR_TABLE_CELL_WITHOUT_REFERENCE);
    *out = VkPABReference(reference).GetPABID();
    return false;
}

std::uint16_t VkTableCellBody::GetColumnPABID() {
    VkTableBody* table = GetTableBody();
    if (!table) VkThrowStatus(VKERR_TABLE_CELL_WITHOUT_TABLE);
    VkRTObject reference = firstOfType(table->GetCell(0, Column), VKRTTYPE_PAB_REFERENCE);
    if (reference.IsNull()) VkThrowStatus(VKERR_TABLE_CELL_WITHOUT_REFERENCE);
    return VkPABReference(reference).GetPABID();
}

bool VkTableCellBody::InsertAfterFirstParagraphBreak(const VkRTObject& object) {
    VkRTObject breakRecord = firstOfType(this, VKRTTYPE_NEW_PARAGRAPH);
    return !breakRecord.IsNull() && breakRecord.InsertAfter(object) == 0;
}

bool VkTableCellBody::HasPABID(std::uint16_t id) {
    VkRTObject reference = firstOfType(this, VKRTTYPE_PAB_REFERENCE);
    return !reference.IsNull() && VkPABReference(reference).GetPABID() == id;
}

// ---- Setters ---------------------------------------------------------------------

VKSTATUS VkTableCellBody::SetBorderWidth(std::uint32_t side, std::uint32_t width) {
    if (width > 10) return VkRaiseStatus(VKERR_TABLE_BORDER_WIDTH);
    VkCDTableCell record{};
    VKSTATUS status = GetCellRecord(&record);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Each side has four width bits and two kind bits. Side 2 with width 3 turns widths 0x1111
    // into 0x1311 and, as kind 2, Border 0x55 into 0x65.
    const std::uint32_t shift = side * 4;
    if (((record.BorderWidths >> shift) & 0xF) == width) return 0;
    record.BorderWidths = std::uint16_t((record.BorderWidths & ~(0xFu << shift)) | (width << shift));
    // Widths 0 and 1 are their own kind; 2 to 10 share kind 2.
    const std::uint32_t kind = width == 0 ? 0 : width == 1 ? 1 : 2;
    record.Border = std::uint8_t((record.Border & ~(0x3u << (side * 2))) | (kind << (side * 2)));
    return VkRaiseStatus(WriteRecord(record));
}

VKSTATUS VkTableCellBody::SetVerticalAlignment(std::uint32_t alignment) {
    VkCDTableCell record{};
    VKSTATUS status = GetCellRecord(&record);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Both alignment bits go first, so they are not set together; an alignment other than 1 or 2
    // leaves them clear.
    record.Flags &= ~0xA0;
    if (alignment == 1) record.Flags |= 0x20;
    else if (alignment == 2) record.Flags |= 0x80;
    return VkRaiseStatus(WriteRecord(record));
}

// The colour is held twice, in full in the background record and as a 16-bit value in the cell
// record. An existing second gradient colour is read first and written back.
VKSTATUS VkTableCellBody::SetBackgroundColor(const VkColor& color) {
    VkCDColorRecord fixed{0xD3, 0, {}};
    ZCOLOR_VALUE gradient{};
    if (Background.IsNull()) {
        Background = newRecord(0xD3, VKRTTYPE_CELL_BACKGROUND);
    } else {
        VKSTATUS status = VkReadColorRecord(Background.GetRTObjectBody(), &fixed, &gradient);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    // Taken before the next line replaces the stored flags, which hold the answer.
    const bool hasGradient = (fixed.Color.flags & VKCOLOR_GRADIENT_FOLLOWS) != 0;
    fixed.Color = color.GetColorValue();
    fixed.Color.flags |= 0x0001;
    VKSTATUS status = VkWriteColorRecord(Background.GetRTObjectBody(), fixed, hasGradient ? &gradient : nullptr);
    VkCDTableCell record{};
    if (!VkIsError(status)) status = GetCellRecord(&record);
    if (VkIsError(status)) return VkRaiseStatus(status);
    const std::uint8_t flags = std::uint8_t(record.Flags | 0x01 | (hasGradient ? 0x10 : 0));
    // The background record has already been written here, so the cell is marked as modified even
    // when its own record stays the same.
    if (flags == record.Flags && record.BackgroundColor == std::uint16_t(color)) return SetModified(true);
    record.Flags = flags;
    record.BackgroundColor = std::uint16_t(color);
    return VkRaiseStatus(WriteRecord(record));
}

// Sets the second colour and keeps the first; without a background the first is black. The old
// second colour is read only to be dropped.
VKSTATUS VkTableCellBody::SetGradientColor(const VkColor& color) {
    VkCDColorRecord fixed{0xD3, 0, rgb(0, 0, 0, 0)};
    ZCOLOR_VALUE ignored{};
    if (Background.IsNull()) Background = newRecord(0xD3, VKRTTYPE_CELL_BACKGROUND);
    else if (VKSTATUS status = VkReadColorRecord(Background.GetRTObjectBody(), &fixed, &ignored); VkIsError(status))
        return VkRaiseStatus(status);
    fixed.Color.flags |= 0x0011;
    ZCOLOR_VALUE gradient = color.GetColorValue();
    gradient.flags = 0x0001;
    VKSTATUS status = VkWriteColorRecord(Background.GetRTObjectBody(), fixed, &gradient);
    VkCDTableCell record{};
    if (!VkIsError(status)) status = GetCellRecord(&record);
    if (VkIsError(status)) return VkRaiseStatus(status);
    record.Flags |= 0x10;
    return VkRaiseStatus(WriteRecord(record));
}

// Brings the background record in line with create. A new record runs from white to black; an
// existing one keeps its first colour and gains black or loses its second. If nothing has to
// change it is not written. The status goes back as it is, and SetBackgroundStyle raises it.
VKSTATUS VkTableCellBody::EnsureGradient(bool create) {
    VkCDColorRecord fixed{0xD3, 0, rgb(255, 255, 255, 0x0011)};
    ZCOLOR_VALUE gradient = rgb(0, 0, 0, 0x0001);
    if (Background.IsNull()) {
        if (!create) return 0;
        Background = newRecord(0xD3, VKRTTYPE_CELL_BACKGROUND);
        return VkWriteColorRecord(Background.GetRTObjectBody(), fixed, &gradient);
    }
    ZCOLOR_VALUE stored{};
    VKSTATUS status = VkReadColorRecord(Background.GetRTObjectBody(), &fixed, &stored);
    if (VkIsError(status)) return status;
    const bool has = (fixed.Color.flags & VKCOLOR_GRADIENT_FOLLOWS) != 0;
    if (create == has) return 0;
    return VkWriteColorRecord(Background.GetRTObjectBody(), fixed, create ? &gradient : nullptr);
}

VKSTATUS VkTableCellBody::SetBackgroundStyle(std::uint32_t style) {
    VkCDTableCell record{};
    VKSTATUS status = GetCellRecord(&record);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (style == 1 || style == 2) {
        // Bit 0x10 goes with a second colour and 0x40 with style 1: Flags 0x02 becomes 0x52 for
        // style 1 and 0x12 for style 2, and another style gives 0x02 again.
        record.Flags = std::uint8_t((record.Flags | 0x10 | 0x40) & (style == 1 ? 0xFF : ~0x40));
        status = EnsureGradient(true);
    } else {
        record.Flags &= ~0x50;
        status = EnsureGradient(false);
    }
    // The cell record comes last, so its flags do not change if the background record could not be
    // written.
    if (!VkIsError(status)) status = WriteRecord(record);
    return VkRaiseStatus(status);
}

VKSTATUS VkTableCellBody::SetBackgroundImage(const VkString& name, bool formula) {
    VkCDResource resource(VkCDResource::kOldSignature);
    // The type has to be set first, since the name and formula setters throw on a resource of
    // another type.
    VKSTATUS status = resource.SetType(VkCDResource::kNamedElement);
    if (!VkIsError(status)) status = resource.SetClass(19);
    if (!VkIsError(status))
        status = formula ? resource.SetNamedElementFormula(VkFormula(name)) : resource.SetNamedElementName(name);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (ImageResource.IsNull()) ImageResource = newRecord(0xFF78, VKRTTYPE_RESOURCE_RECORD_OLD);
    status = resource.WriteToObject(&ImageResource);
    // WriteToObject has raised this error already, so it is passed on as it is.
    if (VkIsError(status)) return status;
    // The first image gets repeat mode 1; replacing an image keeps the mode chosen before.
    if (ImagePlacement.IsNull()) return SetBackgroundImageRepeat(1);
    return SetModified(true);
}

VKSTATUS VkTableCellBody::SetBackgroundImageRepeat(std::uint32_t mode) {
    // Index 0 only fills the place below mode 1. Mode 1 is stored as 6, 2 to 4 as 1 to 3, 5 as 5
    // and 6 as 4.
    static constexpr std::uint8_t kCodes[] = {0, 6, 1, 2, 3, 5, 4};
    if (mode < 1 || mode > 6) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // When no image is set yet, a resource without a name is made first. SetBackgroundImage later
    // fills that same record and leaves the mode alone.
    if (ImageResource.IsNull()) {
        VkCDResource resource(VkCDResource::kOldSignature);
        VKSTATUS status = resource.SetType(VkCDResource::kNamedElement);
        if (!VkIsError(status)) status = resource.SetClass(19);
        ImageResource = newRecord(0xFF78, VKRTTYPE_RESOURCE_RECORD_OLD);
        if (!VkIsError(status)) status = resource.WriteToObject(&ImageResource);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    if (ImagePlacement.IsNull()) ImagePlacement = newRecord(0xFFEE, VKRTTYPE_IMAGE_PLACEMENT);
    Placement record{0xFFEE, std::uint16_t(zphOdsLength(623)), kCodes[mode], {}};
    VKSTATUS status = ImagePlacement.GetRTObjectBody()->WriteStructure(623, &record, 0);
    return VkIsError(status) ? VkRaiseStatus(status) : SetModified(true);
}

// Row name and tab label share signature and type and differ in Kind. Up to 127 bytes are
// accepted; the record starts zeroed, so a shorter text is followed by zeros, and an empty text
// writes an empty record.
VKSTATUS VkTableCellBody::WriteRowText(VkRTObject& member, const VkString& text, std::uint16_t kind) {
    const std::uint32_t bytes = text.GetTextPtr() ? text.GetByteCount() : 0;
    if (bytes >= 128) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    if (member.IsNull()) member = newRecord(0xFFE3, VKRTTYPE_ROW_NAME);
    VkCDRowText record{};
    record.Signature = 0xFFE3;
    record.Length = std::uint16_t(zphOdsLength(583) & 0xFF);
    if (bytes) std::memcpy(record.Text, text.GetTextPtr(), bytes);
    record.Kind = kind;
    VKSTATUS status = member.GetRTObjectBody()->WriteStructure(583, &record, 0);
    return VkIsError(status) ? VkRaiseStatus(status) : SetModified(true);
}

VKSTATUS VkTableCellBody::SetRowName(const VkString& text) { return WriteRowText(RowName, text, 1); }

VKSTATUS VkTableCellBody::SetRowTabLabel(const VkString& text) {
    // WriteRowText tests this too, but here it must precede the change to the table, or a refused
    // label would still alter the row display.
    if (text.GetTextPtr() && text.GetByteCount() >= 128) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    VkTableBody* table = GetTableBody();
    if (!table) return VkRaiseStatus(VKERR_RT_INVALID);
    VkCDTableExtension ext{};
    if (table->ReadExtension(&ext) != 0) return VkRaiseStatus(VKERR_TABLE_FORMAT);
    // A label in one cell changes the whole table: display 1 becomes 4, other values stay.
    if (ext.RowDisplay == 1) {
        ext.RowDisplay = 4;
        VKSTATUS status = table->WriteExtension(ext);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return WriteRowText(TabLabel, text, 2);
}

VKSTATUS VkTableCellBody::SetTransition(std::uint16_t effect) {
    VkTableBody* table = GetTableBody();
    VkCDTableExtension ext{};
    if (!table || table->ReadExtension(&ext) != 0) return VkRaiseStatus(VKERR_TABLE_FORMAT);
    // The timer belongs to the table; one that is already set keeps its value, otherwise 2000 is
    // used.
    if (table->GetRowTimerRecord().IsNull()) {
        VKSTATUS status = table->SetRowTimer(2000);
        if (VkIsError(status)) return status;
    }
    if (Transition.IsNull()) Transition = newRecord(0xFFE8, VKRTTYPE_TRANSITION);
    ShortWordRecord record{0xFFE8, std::uint16_t(zphOdsLength(610)), effect};
    VKSTATUS status = Transition.GetRTObjectBody()->WriteStructure(610, &record, 0);
    return VkIsError(status) ? VkRaiseStatus(status) : SetModified(true);
}

// ---- Text, size, commit, copy ----------------------------------------------------

// A cell's definitions carry the in-cell flag, which takes part in the comparison: a style
// without it would never find an equal definition here and each use would add another.
VKSTATUS VkTableCellBody::CopyParagraphStyle(const VkParagraphStyle& source, VkParagraphStyle* target) {
    VKSTATUS status = VkRTContainerBody::CopyParagraphStyle(source, target);
    if (VkIsError(status) || target->IsNull()) return status;
    VkPABDefinitionBody* definition = target->GetParagraphStyleBody()->Definition.GetPABDefinitionBody();
    if (!definition) return 0;
    VkCDPabDef record{};
    VkCDPabExtension extension;
    definition->GetPABRecord(&record, &extension);
    if (record.Flags & 0x0080) return 0;
    record.Flags |= 0x0080;
    return VkRaiseStatus(definition->SetPABRecord(record, &extension));
}

// Joins the text of the children. Those before the first break or text are skipped; from then on
// each child is asked for its text.
VKSTATUS VkTableCellBody::GetText(VkString* out) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (!out) return VkRaiseStatus(VKERR_NULL_ARGUMENT);
    std::string text;
    bool started = false;
    VKSTATUS result = 0;
    VkRTObject child;
    for (VKSTATUS s = GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
        if (!started) {
            // The leading break adds nothing; a stored cell without one starts with its text.
            started = child.IsType(VKRTTYPE_NEW_PARAGRAPH) || child.IsType(VKRTTYPE_STYLIZED_TEXT);
            if (!child.IsType(VKRTTYPE_STYLIZED_TEXT)) continue;
        }
        VkString piece;
        VKSTATUS status = child.GetRTObjectBody()->GetText(&piece);
        if (VkIsError(status)) return VkRaiseStatus(status);
        if (piece.GetTextPtr()) text.append(piece.GetTextPtr(), piece.GetByteCount());
        // The text is cut at 65534 bytes, and reaching exactly that already gives the warning:
        // 65530 and 10 more lose the last 6. The caller gets the shortened text along with the
        // warning.
        if (text.size() >= 65534) {
            text.resize(65534);
            result = VKWARN_TEXT_OVER_64K;
            break;
        }
    }
    *out = VkString::FromGMBCS(text.c_str());
    return result;
}

bool VkTableCellBody::IsFirstCell() { return Row == 0 && Column == 0; }

bool VkTableCellBody::IsLastCell() {
    VkTableBody* table = GetTableBody();
    if (!table) return false;
    std::uint32_t rows = table->GetRowCount(), columns = table->GetColumnCount();
    VkCDTableExtension ext{};
    // The size in the extension wins over the counts when it can be read. In a table of 3 rows and
    // 2 columns the last cell is row 2, column 1.
    if (table->ReadExtension(&ext) == 0) {
        rows = ext.Rows;
        columns = ext.Columns;
    }
    return Row + 1 == rows && Column + 1 == columns;
}

// The table's height record is counted with the first cell and its row timer with the last,
// because Commit writes them there; in a table of one cell both fall on it.
std::uint32_t VkTableCellBody::GetSize() {
    std::uint32_t size = VkRTContainerBody::GetSize();
    VkTableBody* table = GetTableBody();
    if (table && IsFirstCell()) size += VkRTSizeIfSet(table->GetHeightRecord());
    if (table && IsLastCell()) size += VkRTSizeIfSet(table->GetRowTimerRecord());
    for (const VkRTObject* member : {&TabLabel, &RowName, &Transition, &Background, &ImageResource, &ImagePlacement})
        size += VkRTSizeIfSet(*member);
    return size;
}

VKSTATUS VkTableCellBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    // Calls the plain object's Commit, not the container's, and then writes the children itself.
    // Height, side records and tags follow the content, and the row timer comes last. After an
    // error the remaining steps are skipped.
    VKSTATUS status = VkRTObjectBody::Commit(offset, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitChildren(this, sink, nextOffset);
    VkTableBody* table = GetTableBody();
    if (!VkIsError(status) && table && IsFirstCell())
        status = VkRTCommitIfSet(table->GetHeightRecord(), sink, nextOffset);
    for (const VkRTObject* member : {&TabLabel, &RowName, &Transition, &Background, &ImageResource, &ImagePlacement})
        if (!VkIsError(status)) status = VkRTCommitIfSet(*member, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(HTMLTagsRecord, sink, nextOffset);
    if (!VkIsError(status) && table && IsLastCell())
        status = VkRTCommitIfSet(table->GetRowTimerRecord(), sink, nextOffset);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

VKSTATUS VkTableCellBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    auto* source = dynamic_cast<VkTableCellBody*>(other);
    if (!other || other == this) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!source || !other->IsType(VKRTTYPE_TABLE_CELL)) return VkRaiseStatus(VKERR_TABLE_NOT_A_CELL);
    if (Closed || other->IsClosed()) return VkRaiseStatus(VKERR_CLOSED);
    Row = source->Row;
    Column = source->Column;
    // The two arrays are paired by index, so their order must match. A new side record has to be
    // added here, to the loop's count and to the lists in Close, GetSize and Commit.
    VkRTObject* mine[] = {&TabLabel, &RowName, &Transition, &Background, &ImageResource, &ImagePlacement};
    const VkRTObject* theirs[] = {&source->TabLabel,   &source->RowName,       &source->Transition,
                                  &source->Background, &source->ImageResource, &source->ImagePlacement};
    for (int i = 0; i < 6; ++i) {
        VKSTATUS status = VkCopyMemberRecord(*theirs[i], mine[i]);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return VkRTContainerBody::CopyFrom(other, mode);
}

// ---- The handle ------------------------------------------------------------------

#define VKCELL_BODY(onMissing)                  \
    VkTableCellBody* body = GetTableCellBody(); \
    if (!body) onMissing(VKERR_NOT_INITIALIZED_OBJECT)
// Handed to VKCELL_BODY as its argument, it becomes a return statement in the calling method, so
// it fits only methods that return a status. GetRow and GetColumn pass VkThrowStatus instead.
#define VKCELL_REPORT(status) return VkRaiseStatus(status)

VKSTATUS VkTableCell::GetCellRecord(VkCDTableCell* out) const {
    VKCELL_BODY(VKCELL_REPORT);
    return VkRaiseStatus(body->GetCellRecord(out));
}

// Reports failures by throwing, whatever the caller's throw mode is; only 0 or a warning comes
// back as a result.
VKSTATUS VkTableCell::SetCellRecord(const VkCDTableCell& record) {
    VKCELL_BODY(VkThrowStatus);
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = body->SetCellRecord(record);
    }
    if (VkIsError(status)) VkThrowStatus(status);
    return status;
}

std::uint32_t VkTableCell::GetRow() const {
    VKCELL_BODY(VkThrowStatus);
    return body->GetRow();
}

std::uint32_t VkTableCell::GetColumn() const {
    VKCELL_BODY(VkThrowStatus);
    return body->GetColumn();
}

VKSTATUS VkTableCell::GetTable(VkRTContainer* out) const {
    VKCELL_BODY(VKCELL_REPORT);
    if (!out) return VkRaiseStatus(VKERR_NULL_ARGUMENT);
    VkTableBody* table = body->GetTableBody();
    if (!table) return VkRaiseStatus(VKERR_TABLE_CELL_WITHOUT_TABLE);
    *out = VkRTContainer(static_cast<VkRTContainerBody*>(table));
    return 0;
}

VKSTATUS VkTableCell::SetBackgroundColor(const VkColor& color) {
    VKCELL_BODY(VKCELL_REPORT);
    return body->SetBackgroundColor(color);
}

VKSTATUS VkTableCell::SetGradientColor(const VkColor& color) {
    VKCELL_BODY(VKCELL_REPORT);
    return body->SetGradientColor(color);
}

VKSTATUS VkTableCell::SetBackgroundStyle(std::uint32_t style) {
    VKCELL_BODY(VKCELL_REPORT);
    return body->SetBackgroundStyle(style);
}

VKSTATUS VkTableCell::SetBorderWidth(std::uint32_t side, std::uint32_t width) {
    VKCELL_BODY(VKCELL_REPORT);
    return body->SetBorderWidth(side, width);
}

VKSTATUS VkTableCell::SetVerticalAlignment(std::uint32_t alignment) {
    VKCELL_BODY(VKCELL_REPORT);
    return body->SetVerticalAlignment(alignment);
}

VKSTATUS VkTableCell::SetHTMLTags(const VkHTMLTags& tags) {
    VKCELL_BODY(VKCELL_REPORT);
    // The tags are copied because the signature used for a cell, 0xFF7B, must not end up in the
    // caller's object.
    VkHTMLTags cellTags(tags);
    cellTags.SetSignature(0xFF7B);
    return body->SetHTMLTags(cellTags);
}

VKSTATUS VkTableCell::SetBackgroundImageName(const VkString& name) {
    VKCELL_BODY(VKCELL_REPORT);
    return body->SetBackgroundImage(name, false);
}

VKSTATUS VkTableCell::SetBackgroundImageFormula(const VkString& formula) {
    VKCELL_BODY(VKCELL_REPORT);
    return body->SetBackgroundImage(formula, true);
}

VKSTATUS VkTableCell::SetBackgroundImageRepeat(std::uint32_t mode) {
    VKCELL_BODY(VKCELL_REPORT);
    return body->SetBackgroundImageRepeat(mode);
}

VKSTATUS VkTableCell::SetTransition(std::uint16_t effect) {
    VKCELL_BODY(VKCELL_REPORT);
    return body->SetTransition(effect);
}
