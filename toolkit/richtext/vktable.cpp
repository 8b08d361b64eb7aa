// Tables: the table body, its member records and the handle.

#include "toolkit/richtext/vktable.h"

#include <algorithm>
#include <cstring>

#include "toolkit/cppapi/session.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtchar.h"
#include "toolkit/richtext/vkrtcomp.h"
#include "toolkit/richtext/vkrtedit.h"

using namespace vkrtedit;

namespace {

constexpr std::uint32_t kMinColumn = 180;
constexpr std::uint32_t kWidthLimit = 32760;

#pragma pack(push, 1)
// The begin and end forms differ only in signature byte and structure number, so one layout serves
// both.
struct Bracket {  // structures 577 and 578
    std::uint8_t Signature;
    std::uint8_t Length;
    std::uint16_t Version;
    std::uint16_t Enclosed;
};
#pragma pack(pop)

// Gives null for a null handle, for a child of another type and for a body of another class. The
// table's children include its end record as well as the cells, so loops over them have to skip on
// null.
VkTableCellBody* cellOf(const VkRTObject& object) {
    return object.IsNull() || !object.IsType(VKRTTYPE_TABLE_CELL)
               ? nullptr
               : dynamic_cast<VkTableCellBody*>(object.GetRTObjectBody());
}

// The body gets a signature and a type but no contents. The caller writes the structure
// afterwards, and that is the step that can fail.
VkRTObject plainRecord(std::uint16_t signature, std::uint32_t type) {
    auto* body = new VkRTObjectBody(signature);
    body->SetType(type);
    return VkRTObject(body);
}

// 0xFFFB is the signature EnsureExtension gives the table extension, so the brackets around a
// table's extra records name the extension as what they enclose.
VkRTObject bracket(bool begin) { return VkNewBracketRecord(begin, 1, 0xFFFB); }

// Runs fn(cell) over the cells in child order until it fails.
template <class Fn>
VKSTATUS eachCell(VkRTBaseContainerBody* table, Fn fn) {
    // One handle serves as both position and target of the sibling step, so fn must not detach the
    // cell it is given. Any nonzero status from the step ends the walk and counts as the normal
    // end, not as a failure.
    VkRTObject child;
    for (VKSTATUS s = table->GetFirstChild(&child); s == 0; s = child.GetNextSibling(&child)) {
        VkTableCellBody* cell = cellOf(child);
        if (!cell) continue;
        // Only an error stops the walk; a warning from fn is dropped. The error is returned as it
        // came, and callers raise it themselves.
        VKSTATUS status = fn(cell);
        if (VkIsError(status)) return status;
    }
    return 0;
}

}  // namespace

// The signature byte (0xDD or 0xDE) and the structure number (577 or 578) must agree, so both are
// chosen from the same argument. There is no status to return, so a failed write is thrown.
VkRTObject VkNewBracketRecord(bool begin, std::uint16_t version, std::uint16_t enclosed) {
    VkRTObject record = plainRecord(begin ? 0xDD : 0xDE, begin ? VKRTTYPE_BEGIN_RECORD : VKRTTYPE_END_RECORD);
    const std::uint16_t type = begin ? 577 : 578;
    Bracket fixed{std::uint8_t(begin ? 0xDD : 0xDE), std::uint8_t(zphOdsLength(type)), version, enclosed};
    VKSTATUS status = record.GetRTObjectBody()->WriteStructure(type, &fixed, 0);
    if (VkIsError(status)) VkThrowStatus(status);
    return record;
}

// ---- Colour records --------------------------------------------------------------

VKSTATUS VkReadColorRecord(VkRTObjectBody* body, VkCDColorRecord* record, ZCOLOR_VALUE* gradient) {
    VKSTATUS status = body->ReadStructure(645, record, 0);
    if (VkIsError(status)) return status;
    if (gradient) {
        *gradient = ZCOLOR_VALUE{};
        // The flag alone is not enough: the record's own length must also cover both structures. A
        // record that sets the flag but is only as long as structure 645 gives a zeroed gradient
        // and no error.
        if ((record->Color.flags & VKCOLOR_GRADIENT_FOLLOWS) && record->Length >= zphOdsLength(645) + zphOdsLength(690))
            status = body->ReadStructure(690, gradient, zphOdsLength(645));
    }
    return status;
}

// Length and gradient flag are derived from the gradient argument, whatever the caller's record
// says, so the two always agree with what VkReadColorRecord tests. The caller's record is not
// changed.
VKSTATUS VkWriteColorRecord(VkRTObjectBody* body, const VkCDColorRecord& record, const ZCOLOR_VALUE* gradient) {
    VkCDColorRecord fixed = record;
    const std::uint32_t base = zphOdsLength(645);
    fixed.Length = std::uint8_t(gradient ? base + zphOdsLength(690) : base);
    if (gradient) fixed.Color.flags |= VKCOLOR_GRADIENT_FOLLOWS;
    else fixed.Color.flags &= ~VKCOLOR_GRADIENT_FOLLOWS;
    // Dropping the gradient shortens the record.
    body->MakePrivateCopy(fixed.Length);
    // The fixed part goes first, as it carries the new length and flag; the gradient follows at
    // offset base, where the reader looks for it.
    VKSTATUS status = body->WriteStructure(645, &fixed, 0);
    if (!VkIsError(status) && gradient) status = body->WriteStructure(690, gradient, base);
    return status;
}

VkRTObject VkNewColorRecord(std::uint8_t signature, std::uint32_t type, const ZCOLOR_VALUE& color,
                            const ZCOLOR_VALUE* gradient) {
    VkRTObject record = plainRecord(signature, type);
    // The zero length is a placeholder that VkWriteColorRecord replaces with the real one.
    VkCDColorRecord fixed{signature, 0, color};
    VKSTATUS status = VkWriteColorRecord(record.GetRTObjectBody(), fixed, gradient);
    if (VkIsError(status)) VkThrowStatus(status);
    return record;
}

// Copies a member record so that source and target tables do not share one body. A null source
// clears the target, which makes "no such record" part of the copy. The copy is made in a local
// handle first, so a failure leaves the target as it was.
VKSTATUS VkCopyMemberRecord(const VkRTObject& from, VkRTObject* to) {
    if (from.IsNull()) {
        to->SetBody(nullptr);
        return 0;
    }
    VkRTObject copy;
    VKSTATUS status = copy.CopyFrom(from);
    if (VkIsError(status)) return status;
    *to = copy;
    return 0;
}

// ---- VkBorderInfo ----------------------------------------------------------------

VkBorderInfo::VkBorderInfo() {
    // The same signature is used by SyncBorder when it creates the record these values are written
    // to.
    Record.Signature = 0xFFFC;
    Record.Length = zphOdsLength(646);
    Record.Color.flags = 0x0001;
}

// The owner is deliberately not copied: each border keeps reporting changes to the table it
// belongs to, even after taking over the values of another table's border.
VkBorderInfo& VkBorderInfo::operator=(const VkBorderInfo& other) {
    Record = other.Record;
    Modified = other.Modified;
    return *this;
}

// Marks the values as changed but does not tell the owner. AttachBorder relies on this and clears
// the mark again, since values just read already match their record.
VkBorderInfo& VkBorderInfo::operator=(const VkCDBorder& record) {
    Record = record;
    Modified = 1;
    return *this;
}

// Decides whether SyncBorder keeps a border record at all. Colour, line width and drop shadow
// width do not count: setting only those leaves the border empty, and no record is written for it.
bool VkBorderInfo::IsEmpty() const {
    if (Record.Style || Record.BorderFlags) return false;
    for (int i = 0; i < 4; ++i)
        if (Record.Inside[i] || Record.Outside[i]) return false;
    return true;
}

// Two marks are set: the border's own, which tells SyncBorder to rewrite the record, and the
// table's. A border without an owner, as after Close, only sets its own.
VKSTATUS VkBorderInfo::SetModified() {
    Modified = 1;
    return Owner ? Owner->SetModified(true) : 0;
}

VKSTATUS VkBorderInfo::SetStyle(std::uint16_t style) {
    if (style > 8) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (style == Record.Style) return 0;
    // The first style given to a border with no line widths sets all four sides to 1, so that the
    // style has something to draw. If even one side already has a width, all four are left alone.
    if (Record.Style == 0 && !Record.Width[0] && !Record.Width[1] && !Record.Width[2] && !Record.Width[3])
        std::fill(std::begin(Record.Width), std::end(Record.Width), std::uint16_t(1));
    Record.Style = style;
    return SetModified();
}

VKSTATUS VkBorderInfo::SetColor(const VkColor& color) {
    const ZCOLOR_VALUE value = color.GetColorValue();
    // Compares all bytes of the value, flags included. Setting the same colour again returns early
    // and does not mark the table as changed.
    if (std::memcmp(&value, &Record.Color, sizeof value) == 0) return 0;
    Record.Color = value;
    return SetModified();
}

VKSTATUS VkBorderInfo::SetDropShadow(bool on) {
    const std::uint16_t flags = on ? (Record.BorderFlags | 0x0001) : (Record.BorderFlags & ~0x0001);
    if (flags == Record.BorderFlags) return 0;
    Record.BorderFlags = flags;
    // Turning the shadow on supplies a width of 12 if none is set. Turning it off keeps the width,
    // so a later switch on brings the old one back.
    if (on && Record.DropShadowWidth == 0) Record.DropShadowWidth = 12;
    return SetModified();
}

VKSTATUS VkBorderInfo::SetDropShadowWidth(std::uint32_t width) {
    if (width > 96) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    if (width == Record.DropShadowWidth) return 0;
    Record.DropShadowWidth = std::uint16_t(width);
    return SetModified();
}

// Kind picks the array: 0 for the line width, 1 for the inside, 2 for the outside; side is the
// index 0 to 3. The range check comes before the narrowing, so 65536 is refused rather than stored
// as 0.
VKSTATUS VkBorderInfo::SetWidth(std::uint32_t kind, std::uint32_t side, std::uint32_t width) {
    if (width > 0xFFFF || side > 3 || kind > 2) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    std::uint16_t* field = kind == 0 ? Record.Width : kind == 1 ? Record.Inside : Record.Outside;
    if (field[side] == width) return 0;
    field[side] = std::uint16_t(width);
    return SetModified();
}

// ---- VkTableBody: construction and members ---------------------------------------

VkTableBody::VkTableBody(std::uint32_t rows, std::uint32_t columns, std::uint32_t units)
    : VkRTContainerBody(std::uint16_t(0)) {
    SetType(VKRTTYPE_TABLE);
    if (rows > VKTABLE_MAX_ROWS) VkThrowStatus(VKERR_TABLE_MAX_ROWS);
    if (columns > VKTABLE_MAX_COLS) VkThrowStatus(VKERR_TABLE_MAX_COLUMNS);
    Rows = rows;
    Columns = columns;
    SetUnits(units);
    Border.SetOwner(this);
}

VkTableBody::VkTableBody() : VkRTContainerBody(std::uint16_t(0xA3)) {
    SetType(VKRTTYPE_TABLE);
    SetUnits(3);
    Border.SetOwner(this);
}

// Used over stored data: Rows and Columns are not known yet and are filled in by FinishTable once
// the cells have been attached.
VkTableBody::VkTableBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size)
    : VkRTContainerBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_TABLE);
    SetUnits(3);
    Border.SetOwner(this);
}

// The qualified call picks this class's Close. On a table that is already closed it returns at
// once.
VkTableBody::~VkTableBody() { VkTableBody::Close(); }

void VkTableBody::SetUnits(std::uint32_t units) {
    // 3 asks for the user's setting and is replaced here by 1 or 0, so it is never kept in Units.
    // Other values are stored as they are; ToTwips and GetColumnWidth read 0 as inches, 1 as
    // centimetres and 2 as twips.
    Units = units == 3 ? ((zphGetEnvInt("Preferences") & 0x4000) ? 1u : 0u) : units;
}

VKSTATUS VkTableBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    for (VkRTObject* member : {&BeginBracket, &Extension, &BorderRecord, &EndBracket, &Height, &RowTimer})
        member->SetBody(nullptr);
    // Cuts the link from the border back to this table, so a later change to the border does not
    // call into a closed one.
    Border.SetOwner(nullptr);
    return VkRTContainerBody::Close();
}

VKSTATUS VkTableBody::Attach(VkRTObject& member, const VkRTObject& record) {
    if (record.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    member = record;
    return 0;
}

VKSTATUS VkTableBody::AttachBeginBracket(const VkRTObject& record) { return Attach(BeginBracket, record); }
VKSTATUS VkTableBody::AttachEndBracket(const VkRTObject& record) { return Attach(EndBracket, record); }
VKSTATUS VkTableBody::AttachExtension(const VkRTObject& record) { return Attach(Extension, record); }
VKSTATUS VkTableBody::AttachHeight(const VkRTObject& record) { return Attach(Height, record); }
VKSTATUS VkTableBody::AttachRowTimer(const VkRTObject& record) { return Attach(RowTimer, record); }

VKSTATUS VkTableBody::AttachBorder(const VkRTObject& record) {
    VKSTATUS status = Attach(BorderRecord, record);
    if (VkIsError(status)) return status;
    // Taking over a stored border must not make the table look edited, so the modified state is
    // saved here and put back at the end, with the border's own mark cleared as well.
    const bool wasModified = IsModified();
    VkCDBorder fixed{};
    status = record.GetRTObjectBody()->ReadStructure(646, &fixed, 0);
    if (VkIsError(status)) return VkRaiseStatus(status);
    Border = fixed;
    Border.ClearModified();
    return SetModified(wasModified);
}

VKSTATUS VkTableBody::ReadBegin(VkCDTableBegin* out) { return ReadStructure(176, out, 0); }

VKSTATUS VkTableBody::WriteBegin(const VkCDTableBegin& record) {
    VKSTATUS status = WriteStructure(176, &record, 0);
    return VkIsError(status) ? status : SetModified(true);
}

// A missing extension gives a warning, not an error, and leaves out untouched. Callers that need
// the contents must therefore test for 0, as FinishTable does, and not only for an error.
VKSTATUS VkTableBody::ReadExtension(VkCDTableExtension* out) {
    if (Extension.IsNull()) return VKWARN_NO_MATCH;
    return Extension.GetRTObjectBody()->ReadStructure(640, out, 0);
}

VKSTATUS VkTableBody::WriteExtension(const VkCDTableExtension& record) {
    if (Extension.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VKSTATUS status = Extension.GetRTObjectBody()->WriteStructure(640, &record, 0);
    return VkIsError(status) ? status : SetModified(true);
}

// Returns the extension, creating it if the table has none. A new one takes one flag from the
// begin record, so that record must be readable first; Build writes it before calling this for the
// same reason.
VKSTATUS VkTableBody::EnsureExtension(VkCDTableExtension* out) {
    if (!Extension.IsNull()) return ReadExtension(out);
    VkCDTableBegin begin{};
    VKSTATUS status = ReadBegin(&begin);
    if (VkIsError(status)) return status;
    *out = VkCDTableExtension{};
    out->Signature = 0xFFFB;
    out->Length = std::uint16_t(zphOdsLength(640) & 0xFF);
    // Bit 0x0001 of the begin record's flags is carried over to bit 0x01 of the extension.
    out->Flags = (begin.Flags & 0x0001) ? 0x01 : 0;
    out->Rows = std::uint8_t(Rows);
    out->Columns = std::uint8_t(Columns);
    out->CellBorderColor.flags = 0x0001;
    Extension = plainRecord(0xFFFB, VKRTTYPE_TABLE_EXTENSION);
    return WriteExtension(*out);
}

// Turns an empty body into a complete table in stored order: begin record, extension, cells row by
// row, end record. The first error stops it.
VKSTATUS VkTableBody::Build() {
    VkCDTableBegin begin{0xA3, std::uint8_t(zphOdsLength(176)), 1440, 40, 60, 0, 0, 0x0003};
    VKSTATUS status = WriteBegin(begin);
    VkCDTableExtension ext{};
    if (!VkIsError(status)) status = EnsureExtension(&ext);
    if (VkIsError(status)) return status;
    // The table's width of 28800 is divided evenly. With 4 columns each gets 7200; with 7 each
    // gets 4114, and the remaining 2 units are not handed out.
    const std::uint32_t fraction = 28800 / Columns;
    const std::uint32_t spacing = CellSpacing(begin);
    const std::uint32_t width = fraction - 2 * spacing;
    for (std::uint32_t r = 0; r < Rows; ++r) {
        // Each row starts again at the left margin plus one spacing. As x then moves on by width +
        // 2 * spacing, which is the fraction, left edges are exactly one fraction apart: with 4
        // columns they lie 7200 apart.
        std::uint32_t x = spacing + begin.LeftMargin;
        for (std::uint32_t c = 0; c < Columns; ++c) {
            auto* cell = new VkTableCellBody(r, c);
            VkTableCell handle(cell);
            // The cell becomes a child of the table before it is initialised.
            status = AddChild(handle);
            if (!VkIsError(status))
                status = cell->InitCell(std::uint16_t(x), std::uint16_t(x + width), std::uint16_t(fraction));
            if (VkIsError(status)) return status;
            x += width + 2 * spacing;
        }
    }
    // Must come after the last cell, because it is appended as the last child.
    return AppendEndRecord();
}

VKSTATUS VkTableBody::AppendEndRecord() {
    // A nested table ends with the nested form of the record.
    const std::uint8_t signature = GetCDSignature() == 0xCF ? 0xD1 : 0xA5;
    VkRTObject end = plainRecord(signature, VKRTTYPE_TABLE_RECORD);
    std::uint8_t record[4] = {signature, std::uint8_t(zphOdsLength(178)), 0, 0};
    VKSTATUS status = end.GetRTObjectBody()->WriteStructure(178, record, 0);
    return VkIsError(status) ? status : AddChild(end);
}

// Finds a cell by the row and column it carries, not by its position among the children. Returns a
// cell or throws: one status for a bad row, one for a bad column, and a third if no cell carries
// the pair.
VkTableCellBody* VkTableBody::GetCell(std::uint32_t row, std::uint32_t column) {
    if (row >= Rows) VkThrowStatus(VKERR_TABLE_ROW_RANGE);
    if (column >= Columns) VkThrowStatus(VKERR_TABLE_COLUMN_RANGE);
    // Starts from the nearer end. In a table of 10 rows, row 7 is searched from the back and row 2
    // from the front; in a table of one row the search runs from the back.
    const bool backwards = row >= Rows / 2;
    VkRTObject child;
    VKSTATUS s = backwards ? GetLastChild(&child) : GetFirstChild(&child);
    for (; s == 0; s = backwards ? child.GetPreviousSibling(&child) : child.GetNextSibling(&child)) {
        VkTableCellBody* cell = cellOf(child);
        if (cell && cell->GetRow() == row && cell->GetColumn() == column) return cell;
    }
    VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
}

// Checks that the cells come row by row without gaps or repeats. In a table of 2 rows and 3
// columns the fifth cell has at = 4 and must carry row 1, column 1.
VKSTATUS VkTableBody::CheckShape() {
    std::uint32_t at = 0;
    VKSTATUS status = eachCell(this, [&](VkTableCellBody* cell) -> VKSTATUS {
        // The count is tested first, which also protects the divisions: with no columns the
        // product is 0 and the test already succeeds.
        if (at >= Rows * Columns || cell->GetRow() != at / Columns || cell->GetColumn() != at % Columns)
            return VKERR_TABLE_CORRUPT;
        ++at;
        return 0;
    });
    // A table with too few cells passes every step above, so the total is compared as well. Any
    // failure is reported with the same status.
    return status || Rows == 0 || Columns == 0 || at != Rows * Columns ? VkRaiseStatus(VKERR_TABLE_CORRUPT) : 0;
}

// Sets the counts from the last cell: if that one carries row 4, column 2, the table has 5 rows
// and 3 columns. It trusts that cell alone; CheckShape is what compares the others with the
// result.
VKSTATUS VkTableBody::FinishTable() {
    VkRTObject last;
    VKSTATUS status = LastOfType(this, VKRTTYPE_TABLE_CELL, &last);
    if (VkIsError(status)) return VkRaiseStatus(status);
    VkTableCellBody* cell = cellOf(last);
    if (!cell) return VkRaiseStatus(VKERR_TABLE_CORRUPT);
    Rows = cell->GetRow() + 1;
    Columns = cell->GetColumn() + 1;
    VkCDTableExtension ext{};
    // A stored extension is rewritten only when its counts are wrong.
    if (!Extension.IsNull() && ReadExtension(&ext) == 0 && (ext.Rows != Rows || ext.Columns != Columns)) {
        ext.Rows = std::uint8_t(Rows);
        ext.Columns = std::uint8_t(Columns);
        status = WriteExtension(ext);
    }
    return VkRaiseStatus(status);
}

// Switches between the outer and nested signatures: 0xA3, 0xA4, 0xA5 for begin, cell and end
// become 0xCF, 0xD0, 0xD1. All three kinds must change together. The end record is looked up
// first, so a table without one is refused before anything is written.
VKSTATUS VkTableBody::SetNested(bool nested) {
    VkRTObject end;
    for (VKSTATUS s = GetLastChild(&end); s == 0; s = end.GetPreviousSibling(&end))
        if (end.GetType() == VKRTTYPE_TABLE_RECORD) break;
    // The loop also ends when the children run out, so the type is tested again to tell that from
    // a find.
    if (end.IsNull() || end.GetType() != VKRTTYPE_TABLE_RECORD) return VkRaiseStatus(VKERR_CORRUPT);
    const std::uint8_t beginSig = nested ? 0xCF : 0xA3, endSig = nested ? 0xD1 : 0xA5, cellSig = nested ? 0xD0 : 0xA4;
    VKSTATUS status = WriteBytes(1, &beginSig, 0);
    if (!VkIsError(status)) status = end.GetRTObjectBody()->WriteBytes(1, &endSig, 0);
    if (!VkIsError(status))
        status = eachCell(this, [&](VkTableCellBody* cell) {
            VkCDTableCell record{};
            VKSTATUS s = cell->GetCellRecord(&record);
            // Errors in a cell leave by exception here, not through the status of eachCell.
            if (VkIsError(s)) VkThrowStatus(s);
            record.Signature = cellSig;
            s = cell->SetCellRecord(record);
            if (VkIsError(s)) VkThrowStatus(s);
            return s;
        });
    return VkIsError(status) ? VkRaiseStatus(status) : SetModified(true);
}

// ---- Size, commit, copy, text ----------------------------------------------------

VKSTATUS VkTableBody::SyncBorder() {
    if (!Border.IsEmpty()) {
        if (BorderRecord.IsNull()) {
            BorderRecord = plainRecord(0xFFFC, VKRTTYPE_TABLE_BORDER);
            // A new record has no contents yet. Marking the values as changed makes the next test
            // write them, even if they were unmodified.
            Border.SetModified();
        }
        if (Border.IsModified()) {
            VKSTATUS status = BorderRecord.GetRTObjectBody()->WriteStructure(646, &Border.GetRecord(), 0);
            if (VkIsError(status)) return status;
            Border.ClearModified();
        }
    } else {
        BorderRecord.SetBody(nullptr);
    }
    // The brackets are there exactly when a border or an HTML tags record is; an extension alone
    // does without them.
    if (!BorderRecord.IsNull() || !HTMLTagsRecord.IsNull()) {
        if (BeginBracket.IsNull()) BeginBracket = bracket(true);
        if (EndBracket.IsNull()) EndBracket = bracket(false);
    } else {
        BeginBracket.SetBody(nullptr);
        EndBracket.SetBody(nullptr);
    }
    return 0;
}

std::uint32_t VkTableBody::GetSize() {
    VKSTATUS status = SyncBorder();
    if (VkIsError(status)) VkThrowStatus(status);
    // The sum depends on records that SyncBorder may just have added or dropped, so it must come
    // after that call. A failure there is thrown, as a size has no room for a status.
    return VkRTContainerBody::GetSize() + VkRTSizeIfSet(BeginBracket) + VkRTSizeIfSet(Extension) +
           VkRTSizeIfSet(BorderRecord) + VkRTSizeIfSet(EndBracket);
}

VKSTATUS VkTableBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    if (!nextOffset) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VKSTATUS status = SyncBorder();
    *nextOffset = offset;
    // This is the stored order: brackets around extension, border and tags, then the table's own
    // record, then the children. Each write moves nextOffset on to where the next one starts, and
    // after an error nothing more is written.
    for (const VkRTObject* record : {&BeginBracket, &Extension, &BorderRecord, &HTMLTagsRecord, &EndBracket})
        if (!VkIsError(status)) status = VkRTCommitIfSet(*record, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTObjectBody::Commit(*nextOffset, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitChildren(this, sink, nextOffset);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// Refuses null and itself, then anything that is not a table, then a closed table on either side.
// The table's own fields and member records are copied here; the base class does the rest.
VKSTATUS VkTableBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    auto* source = dynamic_cast<VkTableBody*>(other);
    if (!other || other == this) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!source || !other->IsType(VKRTTYPE_TABLE)) return VkRaiseStatus(VKERR_TABLE_NOT_A_TABLE);
    if (Closed || other->IsClosed()) return VkRaiseStatus(VKERR_CLOSED);
    Units = source->Units;
    Rows = source->Rows;
    Columns = source->Columns;
    VKSTATUS status = 0;
    VkRTObject* mine[] = {&BeginBracket, &Extension, &BorderRecord, &EndBracket, &Height, &RowTimer};
    const VkRTObject* theirs[] = {&source->BeginBracket, &source->Extension, &source->BorderRecord,
                                  &source->EndBracket,   &source->Height,    &source->RowTimer};
    for (int i = 0; i < 6 && !VkIsError(status); ++i) status = VkCopyMemberRecord(*theirs[i], mine[i]);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Takes values and modified mark but keeps this table as owner. A change not yet synced in the
    // source is therefore written by this table's own SyncBorder.
    Border = source->Border;
    return VkRTContainerBody::CopyFrom(other, mode);
}

VKSTATUS VkTableBody::GetText(VkString* out) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (!out) return VkRaiseStatus(VKERR_NULL_ARGUMENT);
    std::string text;
    VKSTATUS result = 0;
    bool first = true;
    VKSTATUS status = eachCell(this, [&](VkTableCellBody* cell) -> VKSTATUS {
        // After the cut the walk still visits the remaining cells, as eachCell stops only on
        // errors. This line lets them pass without adding text.
        if (result) return 0;
        // A cell in column 0 starts a new line, any other is set off by a tab, and the very first
        // gets neither. Two rows of two cells a, b and c, d give "a\tb\nc\td".
        if (!first) text += cell->GetColumn() == 0 ? '\n' : '\t';
        first = false;
        VkString piece;
        VKSTATUS s = cell->GetText(&piece);
        if (VkIsError(s)) return s;
        if (piece.GetTextPtr()) text.append(piece.GetTextPtr(), piece.GetByteCount());
        // The text is cut to 65534 bytes, separators included. The caller still gets the cut text,
        // together with a warning as the return value.
        if (text.size() >= 65534) {
            text.resize(65534);
            result = VKWARN_TEXT_OVER_64K;
        }
        return 0;
    });
    if (VkIsError(status)) return VkRaiseStatus(status);
    *out = VkString::FromGMBCS(text.c_str());
    return result;
}

VKSTATUS VkTableBody::SetText(const VkString&, bool) { return VkRaiseStatus(VKERR_TABLE_NO_APPEND); }

VKSTATUS VkTableBody::FindParagraphDefinition(const VkParagraphStyle& style, VkPABDefinition* definition,
                                              VkPABStyleName* styleName, VkPABHide* hide) {
    if (!definition) return VkRaiseStatus(VKERR_NULL_ARGUMENT);
    definition->SetBody(nullptr);
    if (styleName) styleName->SetBody(nullptr);
    if (hide) hide->SetBody(nullptr);
    if (style.IsNull()) return VKWARN_NO_MATCH;
    return VkRaiseStatus(VKERR_NOT_IMPLEMENTED);
}

VKSTATUS VkTableBody::SetPABIDRange(const VkPABReference&, const VkPABReference&, std::uint16_t, std::uint16_t) {
    return VkRaiseStatus(VKERR_INAPPROPRIATE);
}

// Makes sure there is ordinary text to stand in on the sides asked for. A side that already has
// its paragraph break is left as it is.
VKSTATUS VkTableBody::EnsureTextAroundParagraphStyle(bool before, bool after, VkRTCursor* cursor) {
    VkRTObject self(this);
    if (before && !IsOf(PreviousOf(self), VKRTTYPE_NEW_PARAGRAPH)) {
        VkRTObject breakRecord = NewParagraphBreak();
        VKSTATUS status = InsertBefore(breakRecord);
        // The new break needs something before it to end. If neither an element nor a text run is
        // there, an empty run is put in front, giving run, break, table.
        VkRTObject prior = PreviousOf(breakRecord);
        if (!VkIsError(status) && !IsOf(prior, VKRTTYPE_ELEMENT) && !IsOf(prior, VKRTTYPE_STYLIZED_TEXT))
            status = breakRecord.GetRTObjectBody()->InsertBefore(NewEmptyRun());
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    // A table is followed by a paragraph break, a reference and a text run.
    if (after && !IsOf(NextOf(self), VKRTTYPE_NEW_PARAGRAPH)) {
        VKSTATUS status = 0;
        // Each InsertAfter places its object directly behind the table, so the three go in last
        // one first: run, then reference, then break. A text run already there is used instead of
        // a new one, and the cursor is then not set.
        if (!IsOf(NextOf(self), VKRTTYPE_STYLIZED_TEXT)) {
            VkRTObject run = NewEmptyRun();
            status = InsertAfter(run);
            if (!VkIsError(status) && cursor) status = VkRTContainer(run).GetEndCursor(cursor);
        }
        if (!VkIsError(status)) status = InsertAfter(VkPABReference(std::uint16_t(1)));
        if (!VkIsError(status)) status = InsertAfter(NewParagraphBreak());
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    return 0;
}

// The id is kept in the extension, as a name directly behind the fixed part; the other tags go to
// the base class. Other data may follow the name, so it has to be moved when the name's length
// changes.
VKSTATUS VkTableBody::SetHTMLTags(const VkHTMLTags& tags) {
    VkCDTableExtension ext{};
    VKSTATUS status = EnsureExtension(&ext);
    if (VkIsError(status)) return VkRaiseStatus(status);
    const VkString id = tags.GetIdTag();
    std::string name(id.GetTextPtr() ? id.GetTextPtr() : "", id.GetTextPtr() ? id.GetByteCount() : 0);
    // The terminator is stored and counted in NameLength. A missing id is stored as length 0,
    // without a terminator.
    if (!name.empty()) name.push_back('\0');
    VkRTObjectBody* record = Extension.GetRTObjectBody();
    const std::uint32_t fixed = zphOdsLength(640);
    // The stored length is capped at what the record really holds behind its fixed part, so the
    // sizes computed from it stay inside the record.
    const std::uint32_t oldLength = std::min<std::uint32_t>(ext.NameLength, record->GetSize() - fixed);
    // Replacing a name of 3 bytes by one of 5 gives delta = 2: the data behind moves up by 2, and
    // Length grows by 2. A shorter name gives a negative delta.
    const std::int32_t delta = std::int32_t(name.size()) - std::int32_t(oldLength);
    const std::uint32_t behind = record->GetSize() - fixed - oldLength;
    if (delta != 0 && behind) status = record->MoveBytes(behind, delta, fixed + oldLength);
    ext.Length = std::uint16_t(ext.Length + delta);
    ext.NameLength = std::uint16_t(name.size());
    if (!VkIsError(status)) {
        // The buffer is sized to the new length rounded up to an even number, so 51 becomes 52,
        // while Length itself keeps the odd value. This has to come after the move, which still
        // works with the old layout.
        record->MakePrivateCopy(ext.Length + (ext.Length & 1u));
        status = record->WriteStructure(640, &ext, 0);
    }
    if (!VkIsError(status) && !name.empty())
        status = record->WriteBytes(std::uint32_t(name.size()), name.data(), fixed);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // The base class gets a changed copy, since the id is already in the extension; the caller's
    // tags stay as they are.
    VkHTMLTags others(tags);
    others.SetIdTag(VkString(""));
    return VkRTContainerBody::SetHTMLTags(others);
}

// ---- The handle ------------------------------------------------------------------

VkTable::VkTable(std::uint32_t rows, std::uint32_t columns) {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    if (rows == 0 || columns == 0) VkThrowStatus(VKERR_INVALID_PARAMETER);
    auto* body = new VkTableBody(rows, columns, 3);
    SetBody(body);
    VKSTATUS status = 0;
    {
        // The inner block ends the scope before the status is looked at, so an error from Build is
        // thrown once, from here, with the previous mode back in place.
        VkThrowModeScope quiet(false);
        status = body->Build();
    }
    if (VkIsError(status)) VkThrowStatus(status);
}

VkTableBody* VkTable::Body() const { return GetTableBody(); }

// Converts a measurement in the table's units to twips, 1440 to the inch. 1.5 inches give 2160 and
// 2.54 cm give 1440, both rounded to the nearest; twips lose their fraction. Without a body the
// value is taken as twips.
std::uint32_t VkTable::ToTwips(double value) const {
    const std::uint32_t unit = Body() ? Body()->GetUnits() : 2;
    // The limits keep the result within 16 bits: 45 inches are 64800 twips and 115 cm are 65197.
    // The unit is tested before it is used as an index.
    static constexpr double kLimits[] = {45, 115, 65535};
    if (value < 0 || unit > 2 || value > kLimits[unit]) VkThrowStatus(VKERR_INVALID_PARAMETER);
    if (unit == 0) return std::uint32_t(value * 1440 + 0.5);
    if (unit == 1) return std::uint32_t(value * 0.39370078740157477 * 1440 + 0.5);
    return std::uint32_t(value);
}

// Declares the local body for the rest of the method. What is passed in must leave the method, by
// throwing or returning, because the code after it uses body without another test. Being several
// statements, it needs a block of its own.
#define VKTABLE_BODY(onMissing) \
    VkTableBody* body = Body(); \
    if (!body) onMissing(VKERR_NOT_INITIALIZED_OBJECT)

// Contains the return itself, so it fits only methods that return a status.
#define VKTABLE_REPORT(status) return VkRaiseStatus(status)

namespace {

// The work cell by cell throws where a stored table lacks a cell, or a cell its paragraph
// reference; the caller gets that status as any other. Failed checks still throw.
template <class F>
VKSTATUS reported(F&& work) {
    // Only a thrown VKSTATUS is caught; exceptions of other types pass through to the caller.
    try {
        return work();
    } catch (VKSTATUS thrown) {
        if (thrown == VKERR_ASSERTION_FAILED) throw;
        return VkRaiseStatus(thrown);
    }
}

}  // namespace

// With a null out the call only tells whether the cell exists. Bad indexes, which the body throws,
// come back as a status.
VKSTATUS VkTable::GetCell(std::uint32_t row, std::uint32_t column, VkTableCell* out) const {
    VKTABLE_BODY(VKTABLE_REPORT);
    return reported([&] {
        VkTableCellBody* cell = body->GetCell(row, column);
        if (out) *out = VkTableCell(static_cast<VkRTObjectBody*>(cell));
        return VKSTATUS(0);
    });
}

VKSTATUS VkTable::AppendRows(std::uint32_t count) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return reported([&] { return body->AppendRows(count); });
}

VKSTATUS VkTable::AppendColumns(std::uint32_t count) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return reported([&] { return body->AppendColumns(count); });
}

std::uint32_t VkTable::GetRowCount() const {
    VKTABLE_BODY(VkThrowStatus);
    return body->GetRowCount();
}

std::uint32_t VkTable::GetColumnCount() const {
    VKTABLE_BODY(VkThrowStatus);
    return body->GetColumnCount();
}

double VkTable::GetColumnWidth(std::uint32_t column) const {
    VkTableBody* body = Body();
    if (!body) {
        // The status is raised, but the return value has no room for it; where raising does not
        // throw, the caller sees a width of 0.
        VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        return 0;
    }
    std::uint16_t left = 0, right = 0;
    // The cell in row 0 stands for the whole column. A column out of range is thrown by GetCell,
    // as there is no status to return.
    body->GetCell(0, column)->GetEdges(&left, &right, nullptr);
    const double twips = double(right) - double(left);
    const std::uint32_t unit = body->GetUnits();
    // The reverse of ToTwips: 2880 twips read as 2 inches, 5.08 cm or 2880.
    return unit == 0 ? twips / 1440 : unit == 1 ? twips * 2.54 / 1440 : twips;
}

std::uint32_t VkTable::GetMeasurementUnits() const {
    VKTABLE_BODY(VkThrowStatus);
    return body->GetUnits();
}

void VkTable::SetMeasurementUnits(std::uint32_t unit) {
    VKTABLE_BODY(VkThrowStatus);
    // Changes only how later values are read and returned. Nothing stored in the table is
    // converted, as its records hold twips.
    body->SetUnits(unit);
}

std::uint32_t VkTable::GetWidthType() const {
    VKTABLE_BODY(VkThrowStatus);
    return body->GetWidthType();
}

VKSTATUS VkTable::SetWidthType(std::uint32_t type) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return body->SetWidthType(type);
}

std::uint32_t VkTable::GetBorderStyle() const {
    VKTABLE_BODY(VkThrowStatus);
    return body->GetBorderStyle();
}

VKSTATUS VkTable::SetBorderStyle(std::uint32_t style) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return reported([&] { return body->SetBorderStyle(style); });
}

VKSTATUS VkTable::SetColumnSpacing(double value) {
    VKTABLE_BODY(VKTABLE_REPORT);
    // A negative or too large value is thrown by ToTwips, while a failure in the body comes back
    // as a status. The same holds for the other setters that take a measurement.
    return body->SetColumnSpacing(ToTwips(value));
}

VKSTATUS VkTable::SetRowSpacing(double value) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return body->SetRowSpacing(ToTwips(value));
}

VKSTATUS VkTable::SetLeftMargin(double value) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return body->SetLeftMargin(ToTwips(value));
}

VKSTATUS VkTable::SetColumnWidth(std::uint32_t column, double width) {
    VKTABLE_BODY(VKTABLE_REPORT);
    // Converted outside the wrapper on purpose or not, the effect is that a bad width is thrown,
    // while a missing cell or bad column comes back as a status.
    const std::uint32_t twips = ToTwips(width);
    return reported([&] { return body->SetColumnWidth(column, twips); });
}

VKSTATUS VkTable::SetColumnFixedWidth(std::uint32_t column, bool fixed) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return body->SetColumnFixedWidth(column, fixed);
}

VKSTATUS VkTable::SetMinRowHeight(double height) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return body->SetMinRowHeight(ToTwips(height));
}

VKSTATUS VkTable::SetInsideWrap(bool on) {
    VKTABLE_BODY(VkThrowStatus);
    VKSTATUS status = 0;
    {
        // As in the constructor, the body works inside the scope and an error is thrown only after
        // it has ended. What is returned is then 0 or a warning.
        VkThrowModeScope quiet(false);
        status = body->SetInsideWrap(on);
    }
    if (VkIsError(status)) VkThrowStatus(status);
    return status;
}

VKSTATUS VkTable::SetInsideWrapHeight(double height) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return body->SetInsideWrapHeight(ToTwips(height));
}

VKSTATUS VkTable::SetOutsideWrap(bool on) {
    VKTABLE_BODY(VkThrowStatus);
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = body->SetExtensionFlag(0x02, on);
    }
    if (VkIsError(status)) VkThrowStatus(status);
    return status;
}

VKSTATUS VkTable::SetOldStyleSpacing(bool on) {
    VKTABLE_BODY(VkThrowStatus);
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = body->SetExtensionFlag(0x10, on);
    }
    if (VkIsError(status)) VkThrowStatus(status);
    return status;
}

VKSTATUS VkTable::SetRowDisplay(std::uint32_t mode) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return body->SetRowDisplay(mode);
}

VKSTATUS VkTable::SetRowTimer(std::uint16_t interval) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return body->SetRowTimer(interval);
}

VKSTATUS VkTable::SetRowName(std::uint32_t row, VkString text) {
    VKTABLE_BODY(VkThrowStatus);
    if (row >= body->GetRowCount()) VkThrowStatus(VKERR_TABLE_ROW_RANGE);
    // The name of a row is set through its first cell, so column 0 must exist.
    return body->GetCell(row, 0)->SetRowName(text);
}

VKSTATUS VkTable::SetRowTabLabel(std::uint32_t row, const VkString* text) {
    VKTABLE_BODY(VKTABLE_REPORT);
    // Tested here so that a bad row is reported as a status; GetCell would throw it.
    if (row >= body->GetRowCount()) return VkRaiseStatus(VKERR_TABLE_ROW_RANGE);
    if (!text) return VkRaiseStatus(VKERR_NULL_POINTER);
    return body->GetCell(row, 0)->SetRowTabLabel(*text);
}

VKSTATUS VkTable::SetColorStyle(std::uint32_t style) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return body->SetColorStyle(style);
}

VKSTATUS VkTable::SetBackgroundColor(const VkColor& color) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return body->SetBackgroundColors(&color, nullptr);
}

VKSTATUS VkTable::SetAlternateBackgroundColor(const VkColor& color) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return body->SetBackgroundColors(nullptr, &color);
}

VKSTATUS VkTable::SetCellBorderColor(const VkColor& color) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return body->SetCellBorderColor(color);
}

VKSTATUS VkTable::SetHTMLTags(const VkHTMLTags& tags) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return body->SetHTMLTags(tags);
}

VKSTATUS VkTable::SetTableBorderStyle(std::uint32_t style) {
    VKTABLE_BODY(VKTABLE_REPORT);
    // The cap stops a large value from wrapping in the narrowing: 65537 would become 1, a valid
    // style, but is passed as 65535, which SetStyle refuses.
    return body->GetBorder().SetStyle(std::uint16_t(std::min<std::uint32_t>(style, 0xFFFF)));
}

VKSTATUS VkTable::SetTableBorderColor(const VkColor& color) {
    VKTABLE_BODY(VKTABLE_REPORT);
    return body->GetBorder().SetColor(color);
}

VKSTATUS VkTable::SetTableBorderWidth(std::uint32_t kind, std::uint32_t side, std::uint32_t width) {
    VKTABLE_BODY(VKTABLE_REPORT);
    // Changes the values only. The stored record follows at the next GetSize or Commit, through
    // SyncBorder.
    return body->GetBorder().SetWidth(kind, side, width);
}

VKSTATUS VkTable::SetTableBorderDropShadow(bool on) {
    VKTABLE_BODY(VkThrowStatus);
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = body->SetTableBorderDropShadow(on);
    }
    if (VkIsError(status)) VkThrowStatus(status);
    return status;
}

VKSTATUS VkTable::SetTableBorderDropShadowWidth(std::uint32_t width) {
    VKTABLE_BODY(VKTABLE_REPORT);
    // A width alone does not make the border count as present; the shadow flag or a style is
    // needed for the record to be written.
    return body->GetBorder().SetDropShadowWidth(width);
}
