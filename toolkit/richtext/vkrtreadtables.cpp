// The reader's rows for tables, cells, sections, access fields and horizontal rules.

#include <cstring>
#include <string>

#include "toolkit/design/vkfield.h"
#include "toolkit/richtext/vkbutton.h"
#include "toolkit/richtext/vkhotspot.h"
#include "toolkit/richtext/vkrtattach.h"
#include "toolkit/richtext/vkrtsubform.h"
#include "toolkit/richtext/vkhrule.h"
#include "toolkit/richtext/vkpabdef.h"
#include "toolkit/richtext/vkrtcomp.h"
#include "toolkit/richtext/vkrtparse.h"
#include "toolkit/richtext/vksection.h"
#include "toolkit/richtext/vktable.h"

namespace {

// The rank of the table's row timer among the records a cell writes after its contents.
constexpr std::uint32_t kRowTimerRank = 9;

// The cast gives null when the object's body is not a container. TableBegin, TableEnd and
// SectionRecord dereference the result at once because they have already established that the
// object is a composite container or a table; CloseOpenEntry takes whatever is on top and must
// test for null.
VkRTBaseContainerBody* treeOf(const VkRTObject& object) {
    return dynamic_cast<VkRTBaseContainerBody*>(object.GetRTObjectBody());
}

// A type code alone does not give access to a body's own methods, so the body is cast as well. The
// result is null on a mismatch, which CellRecord, TableRecord and SectionRecord use as their test
// for being in the right place.
template <class Body>
Body* bodyOf(const VkRTObject& object) {
    return dynamic_cast<Body*>(object.GetRTObjectBody());
}

}  // namespace

// ---- Tables ----------------------------------------------------------------------

VKSTATUS VkRTParser::TableBegin(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    // Builds the table from what waits on the stack. Stored order is 0xDD, extension, border,
    // attributes, 0xDE, table; TablePending and EndForTableOrSection pushed these one on another,
    // so they are popped backwards: end record, attributes, border, extension, and last the
    // composite container of the 0xDD. The table is then added to the container beneath them and
    // becomes the current one itself.
    VkTable table(new VkTableBody(signature, BlockHandle, BlockOffset + offset, length));
    VkTableBody* body = table.GetTableBody();
    VKSTATUS status = 0;
    if (TopIsExactly(VKRTTYPE_END_RECORD)) {
        // The records in front of the table, framed by a 0xDD and a 0xDE.
        VkRTObject entry;
        status = PopContainer(&entry);
        if (!VkIsError(status)) status = body->AttachEndBracket(entry);
        if (!VkIsError(status) && TopIsExactly(VKRTTYPE_HTML_TAGS)) {
            status = PopContainer(&entry);
            body->TakeHTMLTagsRecord(entry);
        }
        // The pop is assigned inside the condition, so a failed pop leaves its error in status and
        // skips the attach. Border and extension are both optional, but their order is not: an
        // extension lying above the border is not popped here, and the check for the composite
        // container below then reports a corrupt table.
        if (!VkIsError(status) && TopIsExactly(VKRTTYPE_TABLE_BORDER) && !VkIsError(status = PopContainer(&entry)))
            status = body->AttachBorder(entry);
        if (!VkIsError(status) && TopIsExactly(VKRTTYPE_TABLE_EXTENSION) && !VkIsError(status = PopContainer(&entry)))
            status = body->AttachExtension(entry);
        if (!VkIsError(status) && !TopIsExactly(VKRTTYPE_COMPOSITE_CONTAINER)) status = VKERR_TABLE_CORRUPT;
        if (!VkIsError(status)) status = PopContainer(&entry);
        VkRTObject begin;
        // The begin record moves from the composite container to the table, after which the
        // emptied frame is taken out of the tree. Left there, the frame would stand in front of
        // the table as an element of its own.
        if (!VkIsError(status) && treeOf(entry)->GetBeginRecord(&begin) == 0) status = body->AttachBeginBracket(begin);
        if (!VkIsError(status)) status = entry.RemoveFromContainer();
    } else if (TopIsExactly(VKRTTYPE_TABLE_EXTENSION)) {
        // An extension without a 0xDD frame belongs to the table directly, with no brackets to
        // attach.
        VkRTObject entry;
        status = PopContainer(&entry);
        if (!VkIsError(status)) status = body->AttachExtension(entry);
    }
    if (!VkIsError(status)) status = AddToCurrentContainer(table);
    if (!VkIsError(status)) status = PushContainer(table);
    return VkRaiseStatus(status);
}

// A link that was opened in a cell can still be open when the next cell or the table's end
// arrives. It is popped here so that the cell beneath it can be closed, and the caller pushes it
// again afterwards: TableCell on top of the new cell, TableEnd on top of whatever encloses the
// table. If the top is not such a link directly on a cell, kept stays null and nothing is pushed
// back.
VKSTATUS VkRTParser::LiftSpanningHotspot(VkRTObject* kept) {
    if (Stack.size() >= 2 && TopIsExactly(VKRTTYPE_RESOURCE_LINK_29) &&
        Stack[Stack.size() - 2].IsType(VKRTTYPE_TABLE_CELL))
        return PopContainer(kept);
    return 0;
}

VKSTATUS VkRTParser::TableCell(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    if (Stack.empty()) return VkRaiseStatus(VKERR_TABLE_CORRUPT);
    VkRTObject kept;
    VKSTATUS status = LiftSpanningHotspot(&kept);
    // Cells have no end record here: the next cell, or the end of the table, closes the one that
    // is open.
    if (!VkIsError(status) && TopIs(VKRTTYPE_TABLE_CELL)) status = CloseContainer(nullptr);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // A cell stands only in a table.
    if (!TopIs(VKRTTYPE_TABLE)) return VkRaiseStatus(VKERR_TABLE_CORRUPT);
    // The row timer is written after the last cell, the height record after the first.
    VkTableCell cell(new VkTableCellBody(signature, BlockHandle, BlockOffset + offset, length));
    // CellTail still holds the rank reached in the previous cell, so a value of 9 means that the
    // row timer was read and no further cell may follow. A second cell that claims to be the first
    // would come after the height record, which is refused too. The test must run before CellTail
    // is reset for the new cell.
    if (CellTail == kRowTimerRank ||
        (cell.GetTableCellBody()->IsFirstCell() && !bodyOf<VkTableBody>(Stack.back())->GetHeightRecord().IsNull()))
        return VkRaiseStatus(VKERR_CORRUPT);
    CellTail = 0;
    status = AddToCurrentContainer(cell);
    if (!VkIsError(status)) status = PushContainer(cell);
    if (!VkIsError(status) && !kept.IsNull()) status = PushContainer(kept);
    return VkRaiseStatus(status);
}

VKSTATUS VkRTParser::TableEnd(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    if (Stack.empty()) return VkRaiseStatus(VKERR_TABLE_CORRUPT);
    VkRTObject kept;
    VKSTATUS status = LiftSpanningHotspot(&kept);
    if (!VkIsError(status) && TopIs(VKRTTYPE_TABLE_CELL)) status = CloseContainer(nullptr);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (!TopIs(VKRTTYPE_TABLE)) return VkRaiseStatus(VKERR_TABLE_CORRUPT);
    // The end record is added while the table is still the current container, so it becomes part
    // of the table. The table is popped next, and FinishTable runs last, when the cells and the
    // end record are in place.
    status = AddToCurrentContainer(Plain(signature, offset, length, VKRTTYPE_TABLE_RECORD));
    VkRTObject table;
    if (!VkIsError(status)) status = PopContainer(&table);
    if (!VkIsError(status)) status = bodyOf<VkTableBody>(table)->FinishTable();
    // A row timer read in a cell the table does not count as its last would not be written.
    if (!VkIsError(status) && CellTail == kRowTimerRank) {
        VkRTObject last;
        VkRTBaseContainerBody* tree = treeOf(table);
        // Walks backwards from the table's last child, past the end record just added and other
        // children that are not cells, to the last cell. The loop also stops when a call returns a
        // nonzero status.
        for (VKSTATUS s = tree->GetLastChild(&last); s == 0 && !last.IsType(VKRTTYPE_TABLE_CELL);)
            s = last.GetPreviousSibling(&last);
        auto* cell = last.IsNull() ? nullptr : bodyOf<VkTableCellBody>(last);
        if (!cell || !cell->IsLastCell()) status = VKERR_CORRUPT;
    }
    // The counter is one member shared by nested tables. After an inner table ends it must not
    // keep the inner cell's rank, or the enclosing cell's own trailing records would be refused.
    CellTail = 0;
    if (!VkIsError(status) && !kept.IsNull()) status = PushContainer(kept);
    return VkRaiseStatus(status);
}

// Attaches a record that a cell writes after its contents. Each has a rank giving its place: 2 tab
// label, 3 row name, 4 transition, 5 background, 6 image resource, 7 image placement, 8
// attributes. Ranks 1 and 9, the height and the row timer, belong to the table and are handled in
// TableRecord.
VKSTATUS VkRTParser::CellRecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    if (Stack.empty()) return VkRaiseStatus(VKERR_TABLE_CORRUPT);
    auto* cell = TopIs(VKRTTYPE_TABLE_CELL) ? bodyOf<VkTableCellBody>(Stack.back()) : nullptr;
    if (!cell) return VkRaiseStatus(VKERR_RT_INVALID);
    std::uint32_t rank = 0;
    switch (signature) {
        case 0xFFE8: rank = 4; break;
        case 0xD3: rank = 5; break;
        case 0xFF78: rank = 6; break;
        case 0xFFEE: rank = 7; break;
        case 0xFF7B: rank = 8; break;
        default: break;  // 0xFFE3: by its kind, below
    }
    if (rank) {
        // The rank is checked before anything is attached, so a record out of order leaves the
        // cell unchanged.
        VKSTATUS status = CellTailPart(rank);
        if (VkIsError(status)) return status;
    }
    switch (signature) {
        case 0xD3:
            return VkRaiseStatus(cell->AttachBackground(Plain(signature, offset, length, VKRTTYPE_CELL_BACKGROUND)));
        case 0xFF78:
            return VkRaiseStatus(
                cell->AttachImageResource(Plain(signature, offset, length, VKRTTYPE_RESOURCE_RECORD_OLD)));
        case 0xFF7B:
            return VkRaiseStatus(cell->AttachHTMLTags(Plain(signature, offset, length, VKRTTYPE_TABLE_RECORD_103)));
        case 0xFFE8:
            return VkRaiseStatus(cell->AttachTransition(Plain(signature, offset, length, VKRTTYPE_TRANSITION)));
        case 0xFFEE:
            return VkRaiseStatus(
                cell->AttachImagePlacement(Plain(signature, offset, length, VKRTTYPE_IMAGE_PLACEMENT)));
        default: {  // 0xFFE3
            VkRTObject record = Plain(signature, offset, length, VKRTTYPE_ROW_NAME);
            // Tab labels and row names share the signature 0xFFE3 and differ in their Kind, so the
            // record has to be read before its rank is known. Kind 2 gives rank 2 and a tab label;
            // other kinds give rank 3 and a row name.
            VkCDRowText text{};
            VKSTATUS status = record.GetRTObjectBody()->ReadStructure(583, &text, 0);
            if (!VkIsError(status)) status = CellTailPart(text.Kind == 2 ? 2 : 3);
            if (VkIsError(status)) return VkRaiseStatus(status);
            return VkRaiseStatus(text.Kind == 2 ? cell->AttachTabLabel(record) : cell->AttachRowName(record));
        }
    }
}

VKSTATUS VkRTParser::TableRecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    // These records are stored inside a cell but belong to the table, which must lie directly
    // beneath that cell on the stack. In other places, for example with a hotspot open in the
    // cell, the record is kept raw.
    VkTableBody* table = Stack.size() >= 2 ? bodyOf<VkTableBody>(Stack[Stack.size() - 2]) : nullptr;
    if (!table || !TopIs(VKRTTYPE_TABLE_CELL)) return AddRawRecord(signature, offset, length);
    // The height record is written after the first cell's contents: stored in another
    // cell it stays a record of that cell.
    if (signature == 0xE2 && !bodyOf<VkTableCellBody>(Stack.back())->IsFirstCell())
        return CellTail ? VkRaiseStatus(VKERR_CORRUPT) : AddRawRecord(signature, offset, length);
    // The two records stand at opposite ends of the tail: the height has rank 1 and must come
    // first, the row timer has rank 9 and must come last.
    VKSTATUS status = CellTailPart(signature == 0xE1 ? kRowTimerRank : 1);
    if (VkIsError(status)) return status;
    if (signature == 0xE1)
        return VkRaiseStatus(table->AttachRowTimer(Plain(signature, offset, length, VKRTTYPE_ROW_TIMER)));
    return VkRaiseStatus(table->AttachHeight(Plain(signature, offset, length, VKRTTYPE_ROW_HEIGHT)));
}

// Keeps the tail of a cell in strictly rising order. Ranks may be skipped but neither repeated nor
// taken backwards: after a background (5), an image placement (7) is accepted, while a transition
// (4) or a second background (5) is corrupt. TableCell and TableEnd set the counter back to 0.
VKSTATUS VkRTParser::CellTailPart(std::uint32_t rank) {
    if (rank <= CellTail) return VkRaiseStatus(VKERR_CORRUPT);
    CellTail = rank;
    return 0;
}

// Extension, border and attributes are read before the table they describe, so they wait on the
// stack until TableBegin collects them. The same signatures also occur with pictures, rules and
// hotspots, and what is on top of the stack decides which meaning applies.
VKSTATUS VkRTParser::TablePending(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    switch (signature) {
        case 0xFFFB: return PushContainer(Plain(signature, offset, length, VKRTTYPE_TABLE_EXTENSION));
        case 0xFFFC:
            if (TopIsExactly(VKRTTYPE_GRAPHIC)) return PictureCompanion(signature, offset, length);
            return PushContainer(Plain(signature, offset, length, VKRTTYPE_TABLE_BORDER));
        default:  // 0xFF7A: the table's own attributes come between its border (or extension) and 0xDE
            if (TopIsExactly(VKRTTYPE_TABLE_BORDER) || TopIsExactly(VKRTTYPE_TABLE_EXTENSION))
                return PushContainer(Plain(signature, offset, length, VKRTTYPE_HTML_TAGS));
            if (TopIsExactly(VKRTTYPE_HORIZONTAL_RULE)) {
                // The rule writes its attributes before its colour and what was read inside it.
                auto* rule = bodyOf<VkHorizontalRuleBody>(Stack.back());
                // Attributes are accepted while the rule has neither attributes, colour nor
                // children. Taken later, they would be written ahead of records they were stored
                // behind, so from then on they are kept raw in their place.
                if (rule && !rule->HasHTMLTagsRecord() && rule->GetColorRecord().IsNull() &&
                    rule->GetChildCount() == 0) {
                    rule->TakeHTMLTagsRecord(Plain(signature, offset, length, VKRTTYPE_HTML_TAGS));
                    return 0;
                }
                return AddRawRecord(signature, offset, length);
            }
            return HotspotOwned(signature, offset, length);
    }
}

// Decides whether an end record belongs to a pending table or to a section. False leaves the
// record to the caller; true means it was dealt with, and the outcome, possibly an error, is in
// status.
bool VkRTParser::EndForTableOrSection(const VkRTObject& end, VKSTATUS* status) {
    *status = 0;
    if (Stack.empty()) return false;
    const bool border = TopIsExactly(VKRTTYPE_TABLE_BORDER) || TopIsExactly(VKRTTYPE_TABLE_EXTENSION);
    const bool tags = TopIsExactly(VKRTTYPE_HTML_TAGS) && Stack.size() >= 2 &&
                      (Stack[Stack.size() - 2].GetType() == VKRTTYPE_TABLE_BORDER ||
                       Stack[Stack.size() - 2].GetType() == VKRTTYPE_TABLE_EXTENSION);
    // The end record is pushed above the pending table records, where TableBegin looks for it
    // first to tell a framed table from an unframed one.
    if (border || tags) {
        *status = PushContainer(end);
        return true;
    }
    if (!TopIsExactly(VKRTTYPE_SECTION)) return false;
    std::uint8_t fixed[6] = {};
    // The word at bytes 4 and 5, low byte first, says which signature the end record closes: AC FF
    // gives 0xFFAC. An end record that cannot be read, closes something else, or comes when the
    // section no longer takes one is not the section's.
    if (end.GetRTObjectBody()->ReadBytes(sizeof fixed, fixed, 0) != 0 || (fixed[4] | (fixed[5] << 8)) != 0xFFAC ||
        !bodyOf<VkSectionBody>(Stack.back())->TakesPart(VkSectionBody::kBracketEndPart))
        return false;
    *status = bodyOf<VkSectionBody>(Stack.back())->AttachBracketEnd(end);
    return true;
}

// ---- Sections, access fields, rules ----------------------------------------------

VKSTATUS VkRTParser::SectionRecord(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    // This lets the next stylized text be considered as the section's title in
    // TakenByLayoutElement, which clears the flag once it has taken one.
    SectionRecordSeen = 1;
    VkRTObject begin, end;
    VKSTATUS status = 0;
    // In the framed form a 0xDD opened a composite container inside the section just before this
    // record. That container is dissolved: its begin and end records become the section's own
    // brackets, and the record itself goes to the section.
    const bool framed = Stack.size() >= 2 && TopIsExactly(VKRTTYPE_COMPOSITE_CONTAINER) &&
                        Stack[Stack.size() - 2].IsType(VKRTTYPE_SECTION);
    auto* owner = framed ? bodyOf<VkSectionBody>(Stack[Stack.size() - 2]) : nullptr;
    // A second section record, or one behind the section's title or contents, stays as
    // it was stored.
    if (owner && !owner->TakesPart(VkSectionBody::kBracketBeginPart, 1)) return AddRawRecord(signature, offset, length);
    if (framed) {
        VkRTObject composite;
        status = CloseContainer(&composite);
        if (!VkIsError(status)) {
            // Both results may stay null, and the statuses are not needed: the null tests below
            // decide what is attached. The records must be fetched before the composite container
            // is removed.
            treeOf(composite)->GetBeginRecord(&begin);
            treeOf(composite)->GetEndRecord(&end);
            status = composite.RemoveFromContainer();
        }
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    auto* section = TopIs(VKRTTYPE_SECTION) ? bodyOf<VkSectionBody>(Stack.back()) : nullptr;
    if (!section) return VkRaiseStatus(VKERR_RT_INVALID);
    if (!framed && !section->TakesPart(VkSectionBody::kSectionRecordPart))
        return AddRawRecord(signature, offset, length);
    // Attached in written order: opening bracket, section record, closing bracket. The closing
    // bracket is usually still to come, and EndForTableOrSection attaches it when it is read.
    if (!begin.IsNull()) status = section->AttachBracketBegin(begin);
    if (!VkIsError(status))
        status = section->AttachSectionRecord(Plain(signature, offset, length, VKRTTYPE_SECTION_RECORD));
    if (!VkIsError(status) && !end.IsNull()) status = section->AttachBracketEnd(end);
    return VkRaiseStatus(status);
}

// Offers an object to the section or rule on top of the stack. Stylized text can become a section
// title; whatever else is passed is treated as a colour, so callers must pass no other kinds.
// False means the object was not taken and the caller still has to place it.
bool VkRTParser::TakenByLayoutElement(const VkRTObject& object, VKSTATUS* status) {
    *status = 0;
    if (Stack.empty()) return false;
    VkRTObjectBody* top = Stack.back().GetRTObjectBody();
    if (object.IsType(VKRTTYPE_STYLIZED_TEXT)) {
        auto* section = dynamic_cast<VkSectionBody*>(top);
        // Text counts as the title if a section record came before it and the section still
        // accepts a title. Otherwise it is ordinary content.
        if (!section || !SectionRecordSeen || !section->TakesPart(VkSectionBody::kTitleTextPart)) return false;
        SectionRecordSeen = 0;
        *status = section->AttachTitleText(object);
        return true;
    }
    if (auto* section = dynamic_cast<VkSectionBody*>(top)) {
        if (!section->TakesPart(VkSectionBody::kTitleColorPart)) return false;
        *status = section->AttachTitleColor(object);
        return true;
    }
    if (auto* rule = dynamic_cast<VkHorizontalRuleBody*>(top)) {
        // The rule writes its colour before what was read inside it.
        if (!rule->GetColorRecord().IsNull() || rule->GetChildCount() != 0) return false;
        *status = rule->AttachColorRecord(object);
        return true;
    }
    return false;
}

// ---- Form fields -----------------------------------------------------------------

bool VkRTParser::IsPendingFieldRecord() const {
    return TopIsExactly(VKRTTYPE_FIELD_EXTENSION) || TopIsExactly(VKRTTYPE_FIELD_EXTENSION_2) ||
           TopIsExactly(VKRTTYPE_EMBEDDED_CONTROL);
}

// Companion records come before the field they belong to, so they wait on the stack until Field
// collects them, or until FlushPendingFieldRecords stores them raw because no field took them.
VKSTATUS VkRTParser::FieldPending(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    if (signature == 0xFFB0) return PushContainer(Plain(signature, offset, length, VKRTTYPE_FIELD_EXTENSION));
    if (signature == 0xFFFE) return PushContainer(Plain(signature, offset, length, VKRTTYPE_FIELD_EXTENSION_2));
    // An embedded control belongs only to a field framed for one.
    bool framed = false;
    if (TopIsExactly(VKRTTYPE_COMPOSITE_CONTAINER)) {
        if (auto* composite = bodyOf<VkCompositeContainerBody>(Stack.back())) {
            try {
                // The signature may be unobtainable, in which case an exception is thrown; the
                // container then counts as not framed and the control is kept raw, so reading goes
                // on.
                framed = composite->GetBeginSignature() == 0xFFF7;
            } catch (VKSTATUS) {
                framed = false;
            }
        }
    }
    if (!framed) {
        // Kept as stored; a container it took over is not handed on to the next record.
        VKSTATUS status = AddRawRecord(signature, offset, length);
        JustOpened = 0;
        return status;
    }
    return PushContainer(Plain(signature, offset, length, VKRTTYPE_EMBEDDED_CONTROL));
}

// Copies a record byte for byte into a new plain element, so it no longer acts as a pending
// companion but is written back as it was read. An empty record gives an empty element, with
// neither read nor write attempted.
VKSTATUS VkRTParser::AddAsRaw(const VkRTObject& record) {
    VkRTObjectBody* stored = record.GetRTObjectBody();
    const std::uint32_t size = stored->GetSize();
    auto* body = new VkRTElementBody(stored->GetCDSignature());
    VkCompositeData raw{VkRTObject(body)};
    body->SetType(VKRTTYPE_COMPOSITE_DATA);
    std::string bytes(size, '\0');
    VKSTATUS status = size ? stored->ReadBytes(size, bytes.data(), 0) : 0;
    if (!VkIsError(status) && size) status = body->WriteBytes(size, bytes.data(), 0, 0);
    if (VkIsError(status)) return VkRaiseStatus(status);
    return AddToCurrentContainer(raw);
}

VKSTATUS VkRTParser::FlushPendingFieldRecords() {
    std::vector<VkRTObject> pending;
    // All pending records are popped before the first is added. Added earlier, a record would land
    // inside the pending one still on top instead of in the container beneath them.
    while (IsPendingFieldRecord()) {
        VkRTObject record;
        VKSTATUS status = PopContainer(&record);
        if (VkIsError(status)) return status;
        pending.push_back(record);
    }
    if (pending.empty()) return 0;
    // They stay in the container a 0xDD opened, which therefore is no longer adopted.
    JustOpened = 0;
    // Popping gave the last stored record first, so the list is run backwards to restore the
    // stored order.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        VKSTATUS status = AddAsRaw(*it);
        if (VkIsError(status)) return status;
    }
    return 0;
}

VKSTATUS VkRTParser::Field(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    std::uint16_t words[2] = {};
    {
        VkRTObject record = Plain(signature, offset, length, VKRTTYPE_COMPOSITE_DATA);
        VkThrowModeScope quiet(false);
        // Two words are read from offset 4, flags in bytes 4 and 5 and the data type in bytes 6
        // and 7, so a record under 8 bytes cannot be a field. Such a record is kept raw, after the
        // companions waiting in front of it.
        if (length < 8 || record.GetRTObjectBody()->ReadStructure(ZODS_WORD, words, 4, 2) != 0) {
            VKSTATUS status = FlushPendingFieldRecords();
            return VkIsError(status) ? status : AddRawRecord(signature, offset, length);
        }
    }
    const std::uint16_t flags = words[0], dataType = words[1];
    // The companion records stand directly before the field, in the order 0xFFF7, 0xFFFE,
    // 0xFFB0; the stack gives them back in reverse.
    VkRTObject extended, extended2, control;
    VKSTATUS status = 0;
    if (TopIsExactly(VKRTTYPE_FIELD_EXTENSION)) status = CloseContainer(&extended);
    if (!VkIsError(status) && TopIsExactly(VKRTTYPE_FIELD_EXTENSION_2)) status = CloseContainer(&extended2);
    if (!VkIsError(status) && TopIsExactly(VKRTTYPE_EMBEDDED_CONTROL)) status = CloseContainer(&control);
    if (VkIsError(status)) return status;
    std::uint32_t kind = VkFormFieldBody::FieldTypeFromRecord(dataType, flags);
    // A field with an embedded control or a second extension is written inside a frame of
    // its own: one stored outside the frame a 0xDD just opened would be written back framed.
    const bool unframed = (!control.IsNull() || !extended2.IsNull()) && !IsAdoptPending();
    VkFormField field;
    // A companion still on the stack here was out of order. With 0xFFB0 stored before 0xFFFE, the
    // 0xFFFE is on top and is taken, but the 0xFFB0 beneath it was already passed over, so no
    // field is built and all of them are kept raw.
    if (kind != VKRTTYPE_COMPOSITE_DATA && !IsPendingFieldRecord() && !unframed) {
        if (kind == VKRTTYPE_FORM_FIELD_48 && !extended.IsNull()) {
            VkCDExtField ext{};
            VkThrowModeScope quiet(false);
            // A flag in the extension, not in the field record, separates this variant from the
            // ordinary field type. If the extension cannot be read, the type stays as it was.
            if (extended.GetRTObjectBody()->ReadStructure(342, &ext, 0) == 0 && (ext.Flags2 & 0x20))
                kind = VKRTTYPE_FORM_FIELD_54;
        }
        try {
            field = VkFormField(new VkFormFieldBody(signature, BlockHandle, BlockOffset + offset, length, kind,
                                                    RichTextBody, extended, extended2, control));
        } catch (VKSTATUS) {
            // A field record that cannot be read is kept as it was stored.
            field = VkFormField();
        }
    }
    if (field.IsNull()) {
        // No field class, a damaged record, companions out of order or outside their frame:
        // every record stays raw, in its stored order.
        const bool companions = !control.IsNull() || !extended2.IsNull() || !extended.IsNull();
        // Companions left on the stack were stored ahead of those already popped, so they are
        // flushed first. The popped ones follow in stored order, control, second extension,
        // extension, and the field record comes last.
        status = FlushPendingFieldRecords();
        if (companions) JustOpened = 0;
        for (const VkRTObject* part : {&control, &extended2, &extended})
            if (!VkIsError(status) && !part->IsNull()) status = AddAsRaw(*part);
        return VkIsError(status) ? status : AddRawRecord(signature, offset, length);
    }
    // The field body rewrote an old record in the current form.
    if (signature == VKFIELD_SIGNATURE_OLD) Root->SetConvertedOnRead(true);
    if (flags & VKFIELD_SECTION_ACCESS) {
        // The field that names who may edit the enclosing section.
        VkSectionBody* section = nullptr;
        // Searched from the top of the stack, so with nested sections the innermost one gets the
        // field. The field need not lie directly in the section, and it is still placed in the
        // tree below.
        for (auto it = Stack.rbegin(); it != Stack.rend() && !section; ++it)
            if (it->IsType(VKRTTYPE_SECTION)) section = bodyOf<VkSectionBody>(*it);
        if (!section) return VkRaiseStatus(VKERR_RT_INVALID);
        status = section->AttachAccessField(field);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    // Directly after a 0xDD the field takes over the container that record opened. Otherwise it is
    // added as an ordinary child, and becomes the current container when it has a begin record of
    // its own.
    if (IsAdoptPending()) return OpenAdoptingContainer(field);
    status = AddToCurrentContainer(field);
    if (!VkIsError(status) && field.GetFormFieldBody()->IsFramedByBeginRecord()) status = PushContainer(field);
    return VkRaiseStatus(status);
}

VKSTATUS VkRTParser::HorizontalRule(std::uint16_t signature, std::uint32_t offset, std::uint32_t length) {
    VkHorizontalRule rule(new VkHorizontalRuleBody(signature, BlockHandle, BlockOffset + offset, length));
    if (IsAdoptPending()) return OpenAdoptingContainer(rule);
    return AddToCurrentContainer(rule);
}

VKSTATUS VkRTParser::PlaceDefinition(const VkRTObject& definition) {
    VKSTATUS status = AddToCurrentContainer(definition);
    if (VkIsError(status)) return status;
    // The definition's positions are made relative to the left edge of the innermost enclosing
    // cell. The search stops there, since applying the edges of outer cells too would shift it
    // more than once. Outside a table it is left unchanged.
    for (auto it = Stack.rbegin(); it != Stack.rend(); ++it) {
        auto* cell = it->IsType(VKRTTYPE_TABLE_CELL) ? bodyOf<VkTableCellBody>(*it) : nullptr;
        if (!cell) continue;
        std::uint16_t left = 0;
        status = cell->GetEdges(&left, nullptr, nullptr);
        if (VkIsError(status)) return VkRaiseStatus(status);
        bodyOf<VkPABDefinitionBody>(definition)->MakeCellRelative(left);
        break;
    }
    // Registered last, after the positions are converted; if the cell's edges cannot be read, the
    // definition is not registered.
    return Root->NoteParagraphID(definition);
}

// ---- The end of a damaged item --------------------------------------------------

VKSTATUS VkRTParser::CloseOpenEntry() {
    if (TopIs(VKRTTYPE_TABLE_CELL) && Stack.size() >= 2 && GetContainerAt(1).IsType(VKRTTYPE_TABLE))
        return FinishOpenTable();
    if (TopIs(VKRTTYPE_TABLE)) {
        // A table without a cell cannot be finished.
        VkRTObject table;
        VKSTATUS status = PopContainer(&table);
        if (!VkIsError(status)) status = table.GetRTObjectBody()->Delete();
        return VkRaiseStatus(status);
    }
    if (TopIsExactly(VKRTTYPE_BITMAP) || TopIs(VKRTTYPE_METAFILE)) {
        // Picture data cut off before its announced parts cannot be read again: inside a
        // picture the picture goes as damaged, outside one the data goes alone.
        ResetPictureState();
        // The state was reset first, so no announced parts are still expected. Within a picture
        // just the problem is noted and the data closed, leaving the picture to be dealt with as a
        // whole; data standing alone is popped and deleted here.
        if (PictureOnStack()) {
            PictureProblems |= 2;
            return CloseContainer(nullptr);
        }
        VkRTObject data;
        VKSTATUS status = PopContainer(&data);
        if (!VkIsError(status)) status = data.GetRTObjectBody()->Delete();
        return VkRaiseStatus(status);
    }
    VKSTATUS ended = EndCutOffElement();
    if (VkIsError(ended)) return ended;
    VkRTBaseContainerBody* top = treeOf(Stack.back());
    VkRTObject begin, end;
    // A container framed by a begin record gets the end record that belongs to it.
    if (top && top->IsFramedByBeginRecord() && top->GetBeginRecord(&begin) == 0 && top->GetEndRecord(&end) != 0) {
        std::uint8_t fixed[6] = {};
        VKSTATUS status = begin.GetRTObjectBody()->ReadBytes(sizeof fixed, fixed, 0);
        if (!VkIsError(status)) status = top->CreateEndRecord(std::uint16_t(fixed[4] | (fixed[5] << 8)));
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    // Pending records nobody took are dropped with the entry.
    return CloseContainer(nullptr);
}

// Gives an element that is ended by a record of its own the end record it lacks. One already
// present is kept, so nothing is ended twice. Elements without an end signature are left alone,
// and exceptions are turned into a status.
VKSTATUS VkRTParser::EndCutOffElement() {
    VkRTObjectBody* top = Stack.back().GetRTObjectBody();
    VKSTATUS status = 0;
    try {
        if (auto* ole = dynamic_cast<VkRTOLEObjectBody*>(top)) {
            if (ole->GetEndRecordObject().IsNull()) status = ole->SetEndRecord(VkRTOLEObjectEnd(true));
            return VkRaiseStatus(status);
        }
        const std::uint16_t signature = VkHotspotEndSignature(top->GetCDSignature());
        if (!signature) return 0;
        if (auto* hotspot = dynamic_cast<VkHotspotBody*>(top)) {
            if (hotspot->GetHotspotEndRecord().IsNull()) status = hotspot->SetHotspotEndRecord(VkHotspotEnd(signature));
        } else if (auto* button = dynamic_cast<VkButtonBody*>(top)) {
            if (button->GetHotspotEndRecord().IsNull()) status = button->SetHotspotEndRecord(VkHotspotEnd(signature));
        } else if (auto* section = dynamic_cast<VkSectionBody*>(top)) {
            if (section->GetHotspotEndRecord().IsNull()) status = section->AttachHotspotEnd(VkHotspotEnd(signature));
        } else if (auto* subform = dynamic_cast<VkRTSubformBody*>(top)) {
            if (subform->GetEndRecordObject().IsNull()) status = subform->AttachEndRecord(VkHotspotEnd(signature));
        } else if (auto* icon = dynamic_cast<VkRTAttachmentBody*>(top)) {
            // The begin records it keeps as its own get their ends first, so that its end
            // record ends it again; an attachment icon holds its end record as its last child.
            for (; AttachmentBeginDepth && !VkIsError(status); --AttachmentBeginDepth) {
                const unsigned char end[6] = {0xDE, 6, 0, 0, 0, 0};
                auto* body = new VkRTElementBody(std::uint16_t(0xDE));
                VkCompositeData raw{VkRTObject(body)};
                body->SetType(VKRTTYPE_COMPOSITE_DATA);
                status = body->WriteBytes(sizeof end, end, 0, 0);
                if (!VkIsError(status)) status = icon->AddChild(raw);
            }
            VkRTObject last;
            // The last child shows whether the icon has already been ended. This check follows the
            // loop above, because the end records added there would otherwise stand behind the
            // icon's own.
            if (!VkIsError(status) && (icon->GetLastChild(&last) != 0 || !last.IsType(VKRTTYPE_HOTSPOT_END)))
                status = icon->AddChild(VkHotspotEnd(signature));
        }
    } catch (VKSTATUS thrown) {
        status = thrown;
    }
    return VkRaiseStatus(status);
}

// Does for a table cut off in a cell what TableEnd does for a complete one. Closing the cell
// brings the table to the top, the missing end record is appended, and FinishTable runs once the
// table is off the stack.
VKSTATUS VkRTParser::FinishOpenTable() {
    VkRTObject table;
    VKSTATUS status = CloseContainer(nullptr);
    if (!VkIsError(status)) status = bodyOf<VkTableBody>(Stack.back())->AppendEndRecord();
    if (!VkIsError(status)) status = PopContainer(&table);
    if (!VkIsError(status)) status = bodyOf<VkTableBody>(table)->FinishTable();
    return VkRaiseStatus(status);
}
