// View columns: the column bodies a view owns, their records in $ViewFormat, the sort
// keys they give $Collation, the array that holds them, and the column handle.

#include <cstring>
#include <string>

#include "toolkit/cppapi/memory.h"
#include "toolkit/cppapi/vkdtime.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vknum.h"
#include "toolkit/cppapi/vkview.h"

namespace {

// Keeps a column's state in a reference-counted body that handles edit and the view's array holds
// in order. ReadFormat and ReadFormat2 fill a body from the stored records. Setters on the handle
// check it, change the body and mark both the body and its view. On saving, GetVariableDataSize
// settles generated names and recompiled formulas so that the data area can be sized, and
// WriteFormat then emits records and data. Columns refer to each other by index, so the array has
// to renumber those references whenever columns move.
constexpr const char* kSource = "cppapi/vfcolumn.cpp";
constexpr std::uint16_t kSignature = 0x4356;
constexpr std::uint16_t kSignature2 = 0x4357;

// A null string, or one without a text pointer, gives empty bytes, so callers can take the size
// and append without a check of their own.
std::string bytesOf(const VkString& s) {
    return s.IsNull() || !s.GetTextPtr() ? std::string() : std::string(s.GetTextPtr(), s.GetByteCount());
}

// The mask may cover several bits, which then all go on or off together. The cast is needed
// because the bitwise operators promote the operands to int.
void setBits(std::uint16_t& word, std::uint16_t mask, bool on) {
    word = static_cast<std::uint16_t>(on ? (word | mask) : (word & ~mask));
}

}  // namespace

// ---- Body ------------------------------------------------------------------------------

VkVFColumnBody::VkVFColumnBody(VkViewFolderBody* owner) : VkBody(owner ? owner->GetSession() : nullptr) {
    // WriteFormat copies both structures out as they stand, so the signatures have to be in place
    // from construction; ReadFormat and ReadFormat2 reject a record that lacks them.
    Format.Signature = kSignature;
    Format.DisplayWidth = 80;
    Format.FontID = 0x0A000001;
    Format.TimeFormat[3] = 2;
    Format.FormatDataType = 2;
    Format2.Signature = kSignature2;
    Format2.HeaderFontID = 0x09000101;
    SetOwner(owner);
}

VkVFColumnBody::~VkVFColumnBody() = default;

// Detaches a body that handles may still hold after its column has left the view. With Owner null,
// Checked refuses the body, so later calls through such a handle fail with
// VKERR_NOT_INITIALIZED_OBJECT. The two format structures and the reference count stay untouched.
VKSTATUS VkVFColumnBody::Close() {
    ConstantValue.clear();
    ItemName = VkString();
    FieldName = VkString();
    Title = VkString();
    Formula = VkFormula();
    Owner = nullptr;
    Position = 0;
    SummaryIndex = 0xFFFF;
    Changes = 0;
    return 0;
}

// Also resets Position, so a caller that places the body has to set the position afterwards, as
// InsertNew does after construction.
void VkVFColumnBody::SetOwner(VkViewFolderBody* owner) {
    Owner = owner;
    Position = 0;
    SummaryIndex = 0xFFFF;
    Changes = 0;
}

// Positions have to fit in 16 bits because SecondResortColumn stores a column index in that width.
VKSTATUS VkVFColumnBody::SetPosition(std::uint32_t position) {
    if (position >= 0x10000) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    Position = position;
    return 0;
}

// Reads one column's fixed record and its share of the variable data. The record pointer moves on
// even when the record is refused, but data and remaining advance only on success. Columns must be
// read in stored order, since each one's data starts where the previous one's ended.
VKSTATUS VkVFColumnBody::ReadFormat(const std::uint8_t** record, const std::uint8_t** data, std::uint32_t* remaining) {
    std::memcpy(&Format, *record, sizeof Format);
    *record += zphOdsLength(30);
    if (Format.Signature != kSignature) return VKERR_VIEW_INVALID;
    // The sum is taken in 32 bits because four 16-bit sizes can reach 262140. It is compared with
    // what is left before any of the data is touched, so with 10 bytes remaining, sizes of 4, 5, 2
    // and 0 are refused.
    std::uint32_t sizes =
        std::uint32_t(Format.ItemNameSize) + Format.TitleSize + Format.FormulaSize + Format.ConstantValueSize;
    if (sizes > *remaining) return VKERR_VIEW_INVALID;
    const char* p = reinterpret_cast<const char*>(*data);
    // The order name, title, formula, constant value is the layout WriteFormat produces. Nothing
    // separates the parts, so the sizes in the record alone tell where each begins.
    ItemName = VkString::FromGMBCS(p, Format.ItemNameSize);
    p += Format.ItemNameSize;
    Title = VkString::FromGMBCS(p, Format.TitleSize);
    p += Format.TitleSize;
    if (Format.FormulaSize) {
        VkFormula f;
        // With throw mode off a refused formula comes back as a status; the catch turns a status
        // that is thrown all the same into a return value, so this method reports its failures in
        // one way.
        VkThrowModeScope off(false);
        VKSTATUS s = 0;
        try {
            s = f.SetCompiledFormula(p, Format.FormulaSize, 1);
        } catch (VKSTATUS thrown) {
            s = thrown;
        }
        if (s) return s;
        Formula = f;
    }
    p += Format.FormulaSize;
    ConstantValue.assign(p, Format.ConstantValueSize);
    p += Format.ConstantValueSize;
    // A column without a formula shows a field, and its item name is that field's name. With a
    // formula, FieldName is left as it was.
    if (!Format.FormulaSize) FieldName = ItemName;
    *data = reinterpret_cast<const std::uint8_t*>(p);
    *remaining -= sizes;
    return 0;
}

VKSTATUS VkVFColumnBody::ReadFormat2(const std::uint8_t** record) {
    std::memcpy(&Format2, *record, sizeof Format2);
    *record += zphOdsLength(428);
    return Format2.Signature == kSignature2 ? 0 : VKERR_VIEW_INVALID;
}

// Gives a newly computed column an item name if it has none: with ItemSequence at 3 the name
// becomes "$3" and the sequence moves to 4. Clearing kFormulaNew lets both GetVariableDataSize and
// WriteFormat call this without using up a second number. It has to run before RefreshFormula,
// which passes the name to the compiler, and before sizes are taken.
void VkVFColumnBody::PrepareWrite() {
    if ((Changes & kFormulaNew) && !Formula.IsNull() && Formula.GetCompiledSize() && ItemName.GetByteCount() == 0 &&
        Owner) {
        ItemName = VkString::FromGMBCS(("$" + std::to_string(Owner->TableFormat.ItemSequence)).c_str());
        ++Owner->TableFormat.ItemSequence;
    }
    Changes &= static_cast<std::uint8_t>(~kFormulaNew);
}

// Recompiles a changed formula from its own text, this time together with the column's item name.
// On failure the old formula and the kFormulaChanged mark both stay, so the next call tries again.
// A null formula, as SetItemName leaves behind, just has the mark cleared.
VKSTATUS VkVFColumnBody::RefreshFormula() {
    if ((Changes & kFormulaChanged) && !Formula.IsNull()) {
        VkString text = Formula.GetText();
        if (text.GetByteCount()) {
            auto* body = new VkFormulaBody();
            VkFormula fresh;
            fresh = VkFormula();
            VKSTATUS s = 0;
            {
                VkThrowModeScope off(false);
                try {
                    s = body->SetText(text, &ItemName);
                } catch (VKSTATUS thrown) {
                    s = thrown;
                }
            }
            // The body made here was never given to a handle, so it has to be deleted on both
            // paths; on success its compiled bytes go into a formula of their own first.
            if (s) {
                delete body;
                return s;
            }
            VkFormula compiled(body->CompiledData, body->CompiledSize, 1);
            delete body;
            Formula = compiled;
        }
    }
    Changes &= static_cast<std::uint8_t>(~kFormulaChanged);
    // The stored constant value belongs to the former formula or totals choice, so it is dropped
    // rather than written out with the new one.
    if (Changes & kTotalsChanged) {
        ConstantValue.clear();
        Changes &= static_cast<std::uint8_t>(~kTotalsChanged);
    }
    return 0;
}

// Not a plain query: it may name the column and recompile its formula, because both change the
// size. The result covers the variable parts only, not the two fixed records. A failure is thrown,
// since the return value has no room for a status.
std::uint32_t VkVFColumnBody::GetVariableDataSize() {
    PrepareWrite();
    if (VKSTATUS s = RefreshFormula()) VkThrowStatus(s);
    std::uint32_t formula = Formula.IsNull() ? 0 : Formula.GetCompiledSize();
    return formula + Title.GetByteCount() + ItemName.GetByteCount() + static_cast<std::uint32_t>(ConstantValue.size());
}

// Writes the column's two fixed records and its variable data, moving each of the three pointers
// to where the next column goes. No bounds are checked here, so the data area must have room for
// the size GetVariableDataSize gave, with no edit in between.
VKSTATUS VkVFColumnBody::WriteFormat(std::uint8_t** record, std::uint8_t** data, std::uint8_t** record2) {
    VK_ASSERT(record && data && record2, kSource);
    PrepareWrite();
    if (VKSTATUS s = RefreshFormula()) return s;
    std::string name = bytesOf(ItemName), title = bytesOf(Title);
    std::uint32_t formula = Formula.IsNull() ? 0 : Formula.GetCompiledSize();
    // The sizes in Format are brought up to date only here; setters change the strings and leave
    // these fields alone. They must be set before the record is copied out, because ReadFormat
    // splits the data by them.
    Format.ItemNameSize = static_cast<std::uint16_t>(name.size());
    Format.TitleSize = static_cast<std::uint16_t>(title.size());
    Format.FormulaSize = static_cast<std::uint16_t>(formula);
    Format.ConstantValueSize = static_cast<std::uint16_t>(ConstantValue.size());
    std::memcpy(*record, &Format, sizeof Format);
    *record += zphOdsLength(30);
    std::memcpy(*record2, &Format2, sizeof Format2);
    *record2 += zphOdsLength(428);
    // A view whose columns hold no variable data at all has no data area to point into.
    auto put = [data](const void* bytes, std::size_t size) {
        // Returning early for empty parts keeps memcpy from being called with a data pointer that
        // may be null.
        if (!size) return;
        std::memcpy(*data, bytes, size);
        *data += size;
    };
    put(name.data(), name.size());
    put(title.data(), title.size());
    if (formula) put(Formula.GetCompiledFormula(), formula);
    put(ConstantValue.data(), ConstantValue.size());
    // Marks are cleared only once everything is written; an early return on a failed recompile
    // keeps those not yet dealt with.
    Changes = 0;
    return 0;
}

// Translates the column's sort bits into one collation key. For case and accents the bit in Flags3
// wins and the one in Flags1 counts only without it, so a column with both clear sets neither key
// flag. A column with 0x0004 and 0x4000 in Flags1 and nothing in Flags3 gets flags 0x01 | 0x02 =
// 0x03. NameOffset is 0 as for a first key; the caller adjusts it for a later one.
VkCollationDescriptor VkVFColumnBody::BuildKeyDescriptor() const {
    VkCollationDescriptor d{};
    if (Format.Flags1 & 0x0004) d.Flags |= 0x01;
    if (Format2.Flags3 & 0x0002) d.Flags |= 0x40;
    else if (Format.Flags1 & 0x4000) d.Flags |= 0x02;
    if (Format2.Flags3 & 0x0004) d.Flags |= 0x80;
    else if (Format.Flags1 & 0x8000) d.Flags |= 0x04;
    if (Format.Flags2 & 0x0100) d.Flags |= 0x08;
    d.Signature = 0x66;
    d.KeyType = (Format.Flags1 & 0x0002) ? 7 : 0;
    d.NameOffset = 0;
    d.NameLength = static_cast<std::uint16_t>(ItemName.GetByteCount());
    return d;
}

// Creates up to two collation items for a column that users can re-sort, one per direction
// allowed. The counter supplies the item number and moves on with each item, so the caller has to
// hand the same counter from column to column to keep the names distinct.
VKSTATUS VkVFColumnBody::WriteResortCollations(std::uint32_t* counter) {
    if (!(Format.Flags1 & 0x0300) || !Owner) return 0;
    std::string descriptors, names = bytesOf(ItemName);
    VkCollationDescriptor first = BuildKeyDescriptor();
    std::uint16_t keys = 1;
    VkCollationDescriptor second{};
    // The second key is used only if its index still names a column of the view; otherwise the
    // item is built with one key.
    bool secondary = (Format.Flags1 & 0x1000) && Format2.SecondResortColumn < Owner->GetColumns().GetCount();
    if (secondary) {
        VkVFColumnBody* other = Owner->GetColumns()[Format2.SecondResortColumn];
        second = other->BuildKeyDescriptor();
        // The direction of the second key comes from this column's 0x2000 bit, not from the other
        // column's own sort order, so the flag that BuildKeyDescriptor set is replaced.
        second.Flags = static_cast<std::uint8_t>((second.Flags & ~0x01) | ((Format.Flags1 & 0x2000) ? 0x01 : 0));
        // Names are packed without separators, so the offset must be taken before the second name
        // is added. For names "Ab" and "Cde" the second key gets offset 2 and length 3, and the
        // name bytes read "AbCde".
        second.NameOffset = static_cast<std::uint16_t>(names.size());
        names += bytesOf(other->ItemName);
        keys = 2;
    }
    // Builds and stores one item: header, first key, optional second key, then the names. Only the
    // first key's direction varies between calls; the second key keeps its own in both.
    auto write = [&](bool descending) -> VKSTATUS {
        VkCollationDescriptor head = first;
        head.Flags = static_cast<std::uint8_t>((head.Flags & ~0x01) | (descending ? 0x01 : 0));
        VkCollationHeader h{};
        // The size covers the whole value, header included, and must agree with the appends below:
        // one header, as many keys as Items says, then the name bytes.
        h.Size = static_cast<std::uint16_t>(sizeof h + sizeof head * keys + names.size());
        h.Items = keys;
        h.Signature = 0x44;
        std::string value(reinterpret_cast<const char*>(&h), sizeof h);
        value.append(reinterpret_cast<const char*>(&head), sizeof head);
        if (secondary) value.append(reinterpret_cast<const char*>(&second), sizeof second);
        value += names;
        std::string item = "$Collation" + std::to_string((*counter)++);
        return Owner->CreateItem(VkString::FromGMBCS(item.c_str()), ZTYPE_COLLATION, value.data(),
                                 static_cast<std::uint32_t>(value.size()), ZITEM_SUMMARY, VkNoteBody::kReplace,
                                 nullptr);
    };
    // With both bits set the ascending item takes the lower number. If it fails, the descending
    // one is not attempted.
    if (Format.Flags1 & 0x0100)
        if (VKSTATUS s = write(false)) return s;
    if (Format.Flags1 & 0x0200)
        if (VKSTATUS s = write(true)) return s;
    return 0;
}

// ---- Array -----------------------------------------------------------------------------

VkVFColumnBodyArray::~VkVFColumnBodyArray() {
    Clear();
    Owner = nullptr;
}

// Grows in steps of 32 slots, so asking for 33 gives 64, and never shrinks. Only pointers are
// copied; reference counts do not change, and slots from Count on stay unset until the caller
// fills them. Running out of memory throws, with the old array still in place.
VKSTATUS VkVFColumnBodyArray::Reserve(std::uint32_t n) {
    if (n <= Capacity) return 0;
    std::uint32_t capacity = (n + 31) / 32 * 32;
    auto* bodies = static_cast<VkVFColumnBody**>(VkAllocate(capacity * sizeof(VkVFColumnBody*)));
    if (!bodies) VkThrowStatus(VKERR_NO_MEMORY);
    for (std::uint32_t i = 0; i < Count; ++i) bodies[i] = Bodies[i];
    if (Bodies) VkFree(Bodies);
    Bodies = bodies;
    Capacity = capacity;
    return 0;
}

// A position equal to Count appends. The array takes a reference of its own, which Release later
// gives back. The body's Owner is left as it is.
VKSTATUS VkVFColumnBodyArray::Insert(std::uint32_t position, VkVFColumnBody* body) {
    if (position > Count) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    if (!body) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (Count >= 65535) return VkRaiseStatus(VKERR_VIEW_TOO_MANY_COLUMNS);
    Reserve(Count + 1);
    // Move works on the old Count and needs the room reserved first. The new body is stored
    // afterwards, so its position and second sort column are not shifted along with the others.
    if (position < Count) Move(position, position + 1);
    Bodies[position] = body;
    ++body->RefCount;
    body->Position = position;
    ++Count;
    return 0;
}

// Opens one gap for all n columns, so references are renumbered once. The limit is tested in 64
// bits, since Count + n could wrap in 32 bits and pass.
VKSTATUS VkVFColumnBodyArray::InsertNew(std::uint32_t position, std::uint32_t n) {
    if (position > Count || n == 0) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    if (std::uint64_t(Count) + n > 65535) return VkRaiseStatus(VKERR_VIEW_TOO_MANY_COLUMNS);
    Reserve(Count + n);
    if (position < Count) Move(position, position + n);
    for (std::uint32_t i = 0; i < n; ++i) {
        auto* body = new VkVFColumnBody(Owner);
        ++body->RefCount;
        body->Position = position + i;
        Bodies[position + i] = body;
    }
    Count += n;
    return 0;
}

// Gives up the array's reference. While handles still hold the body it is only closed, which cuts
// it off from the view; without other holders it is deleted. The slot's pointer must not be
// followed after this.
void VkVFColumnBodyArray::Release(VkVFColumnBody* body) {
    VK_ASSERT(body->RefCount > 0, kSource);
    if (--body->RefCount > 0) body->Close();
    else delete body;
}

VKSTATUS VkVFColumnBodyArray::Delete(std::uint32_t position, std::uint32_t n) {
    // Testing n == 0 first keeps the - 1 from wrapping, and the 64-bit sum keeps a huge position
    // from passing. With 5 columns, position 3 and n 2 give 4 and are accepted, while n 3 gives 5
    // and is refused.
    if (n == 0 || std::uint64_t(position) + n - 1 >= Count) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    if (position == 0 && n == Count) {
        Clear();
        return 0;
    }
    // Bodies are released before the gap closes, while their slots can still be found. Count drops
    // only after Move, which needs the old value to know where the tail ends.
    for (std::uint32_t i = position; i < position + n; ++i) Release(Bodies[i]);
    Move(position + n, position);
    Count -= n;
    return 0;
}

// Frees the pointer array as well as the references; the next Reserve starts again from nothing.
void VkVFColumnBodyArray::Clear() {
    for (std::uint32_t i = 0; i < Count; ++i) Release(Bodies[i]);
    if (Bodies) VkFree(Bodies);
    Bodies = nullptr;
    Capacity = Count = 0;
}

// Slides the tail from source to destination, upwards to open a gap or downwards to close one, and
// corrects positions and second sort references to match. It leaves Count to the caller.
void VkVFColumnBodyArray::Move(std::uint32_t source, std::uint32_t destination) {
    if (source >= Count) return;
    VK_ASSERT(source != destination, kSource);
    // Signed 64-bit, because closing a gap gives a negative shift. Deleting column 2 calls Move(3,
    // 2) with shift -1, so the column at position 4 becomes 3.
    std::int64_t shift = std::int64_t(destination) - std::int64_t(source);
    for (std::uint32_t i = source; i < Count; ++i)
        Bodies[i]->Position = static_cast<std::uint32_t>(Bodies[i]->Position + shift);
    for (std::uint32_t i = 0; i < Count; ++i) {
        // Closing a gap: the slots being closed hold released bodies.
        if (destination < source && i >= destination && i < source) continue;
        VkVFColumnBody* c = Bodies[i];
        // Without the 0x1000 bit the index is not in use and needs no correction.
        if (!(c->Format.Flags1 & 0x1000)) continue;
        std::uint32_t index = c->Format2.SecondResortColumn;
        // References into the tail follow it. After Move(3, 2) a reference to 3 becomes 2 and one
        // to 1 stays. A reference to 2 named the removed column, so it takes the branch below,
        // which switches the second sort off along with its direction bit. When a gap is opened
        // that branch cannot be reached, as destination lies above source.
        if (index >= source) c->Format2.SecondResortColumn = static_cast<std::uint16_t>(index + shift);
        else if (index >= destination) {
            c->Format2.SecondResortColumn = 0;
            c->Format.Flags1 = static_cast<std::uint16_t>(c->Format.Flags1 & ~0x3000);
        }
    }
    // The ranges may overlap, so memmove is required. It comes last because the loops above find
    // bodies by their old slots.
    std::memmove(Bodies + destination, Bodies + source, (Count - source) * sizeof(VkVFColumnBody*));
}

// ---- Handle ----------------------------------------------------------------------------

VkVFColumnBody* VkVFColumn::Checked() const {
    VkVFColumnBody* body = GetColumnBody();
    if (!body || !body->GetOwner()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body;
}

// For properties that a calendar view does not accept. The handle is checked first, as the owner
// is needed to ask.
VkVFColumnBody* VkVFColumn::CheckedNotCalendar() const {
    VkVFColumnBody* body = Checked();
    if (body->GetOwner()->IsCalendar()) VkThrowStatus(VKERR_VIEW_IS_CALENDAR);
    return body;
}

// Dereferences the body without a check, so Checked or CheckedNotCalendar must have passed before.
// Marks add up until the write steps deal with them; the view is told separately that its columns
// changed.
void VkVFColumn::Changed(std::uint8_t marks) const {
    VkVFColumnBody* body = GetColumnBody();
    body->Changes |= marks;
    body->GetOwner()->MarkColumnsModified();
}

namespace {

// Runs a status-returning column operation: failures thrown by the checks come back
// through the throw mode.
template <typename F>
VKSTATUS run(F&& step) {
    VKSTATUS s = 0;
    try {
        s = step();
    } catch (VKSTATUS thrown) {
        // Passing the status through VkRaiseStatus here lets the current throw mode decide how the
        // caller sees it, whether the step threw or returned it. A success is returned without
        // raising anything.
        return VkRaiseStatus(thrown);
    }
    return s ? VkRaiseStatus(s) : 0;
}

}  // namespace

VKSTATUS VkVFColumn::SetTitle(const VkString& title) {
    return run([&] {
        Checked()->Title = title;
        Changed();
        return VKSTATUS{0};
    });
}

// Turns the column into a field column: the name serves as item and field name and the formula is
// dropped. The constant value goes at the next write because of kTotalsChanged.
VKSTATUS VkVFColumn::SetItemName(const VkString& name) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = Checked();
        if (name.IsNull() || name.GetByteCount() == 0) return VKERR_NULL_STRING;
        body->ItemName = name;
        body->FieldName = name;
        body->Formula = VkFormula();
        Changed(VkVFColumnBody::kRecordChanged | VkVFColumnBody::kFormulaChanged | VkVFColumnBody::kTotalsChanged);
        body->GetOwner()->SetState(VkViewFolderBody::kIndexAffected, true);
        return 0;
    });
}

// Replaces what the column computes but leaves ItemName alone: a named column keeps its name, and
// an unnamed one can get a generated one in PrepareWrite.
VKSTATUS VkVFColumn::SetFormula(const VkFormula& formula) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = Checked();
        if (formula.IsNull() || formula.GetCompiledSize() == 0) return VKERR_INVALID_PARAMETER;
        body->Formula = formula;
        body->FieldName = VkString();
        Changed(0x0F);
        body->GetOwner()->SetState(VkViewFolderBody::kIndexAffected, true);
        return 0;
    });
}

VKSTATUS VkVFColumn::GetFormula(VkFormula* formula) const {
    VKSTATUS s = run([&]() -> VKSTATUS {
        VkVFColumnBody* body = Checked();
        if (!formula) return VKERR_NULL_POINTER;
        *formula = body->Formula;
        return 0;
    });
    if (s) return s;
    const VkFormula& own = GetColumnBody()->Formula;
    // An absent formula is a warning returned directly, not through run, so it is not raised as an
    // error. The caller's object has been assigned by then even so.
    return own.IsNull() || own.GetCompiledSize() == 0 ? VKWARN_NO_MATCH : 0;
}

VKSTATUS VkVFColumn::SetDisplayWidth(std::uint32_t width) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = Checked();
        if (width < 8 || width > 65535) return VKERR_OUT_OF_RANGE;
        body->Format.DisplayWidth = static_cast<std::uint16_t>(width);
        Changed();
        return 0;
    });
}

namespace {

// The font ids live in packed records: the caller assigns the member itself, never through a
// pointer that may be misaligned.
VKSTATUS registerFont(VkVFColumnBody* body, VkFontStyle& style, std::uint32_t& id) {
    if (style.IsNull()) return VKERR_UNINITIALIZED_ARGUMENT;
    // The font has to be in the view's font table before its id is read, and a failed add leaves
    // the column's font as it was.
    if (VKSTATUS s = body->GetOwner()->AddFontToTable(&style)) return s;
    id = style.GetFontID();
    return 0;
}

}  // namespace

VKSTATUS VkVFColumn::SetFont(VkFontStyle& style) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = Checked();
        std::uint32_t id = 0;
        if (VKSTATUS s = registerFont(body, style, id)) return s;
        body->Format.FontID = id;
        Changed();
        return 0;
    });
}

VKSTATUS VkVFColumn::SetHeaderFont(VkFontStyle& style) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = Checked();
        std::uint32_t id = 0;
        if (VKSTATUS s = registerFont(body, style, id)) return s;
        body->Format2.HeaderFontID = id;
        Changed();
        return 0;
    });
}

VKSTATUS VkVFColumn::SetDateTimeFormat(const VkDatetimeFormat& format) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = Checked();
        ZTFMT t = *format.GetTFMT();
        std::memcpy(body->Format.TimeFormat, &t, 4);
        Changed();
        return 0;
    });
}

VKSTATUS VkVFColumn::SetNumberFormat(const VkNumberFormat& format) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = Checked();
        ZNFMT n = *format.GetNFMT();
        // The record holds three bytes of the number format, so only the first three are copied.
        std::memcpy(body->Format.NumberFormat, &n, 3);
        Changed();
        return 0;
    });
}

VKSTATUS VkVFColumn::SetAlignment(std::uint32_t alignment) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = Checked();
        if (alignment > 2) return VKERR_INVALID_PARAMETER;
        body->Format.Flags2 = static_cast<std::uint16_t>((body->Format.Flags2 & ~0x0003) | alignment);
        Changed();
        return 0;
    });
}

VKSTATUS VkVFColumn::SetHeaderAlignment(std::uint32_t alignment) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = Checked();
        if (alignment > 2) return VKERR_INVALID_PARAMETER;
        // Multiplying by 64 moves the value into bits 6 and 7, so 2 becomes 0x0080. The column's
        // own alignment in the two lowest bits is kept.
        body->Format.Flags2 = static_cast<std::uint16_t>((body->Format.Flags2 & ~0x00C0) | (alignment * 64));
        Changed();
        return 0;
    });
}

VKSTATUS VkVFColumn::SetListSeparator(std::uint32_t separator) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = Checked();
        // The value comes already in its bit position: 0, 0x1000, 0x2000, 0x3000 and 0x4000 pass.
        // The mask refuses stray bits such as 0x1001, the comparison refuses 0x5000 and above. The
        // lower 12 bits of ListSep are preserved.
        if (separator & ~0x7000u || separator > 0x4000) return VKERR_INVALID_PARAMETER;
        body->Format.ListSep = static_cast<std::uint16_t>((body->Format.ListSep & 0x0FFF) | separator);
        Changed();
        return 0;
    });
}

VKSTATUS VkVFColumn::SetTotals(std::uint32_t totals) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = CheckedNotCalendar();
        // Totals are given in place, as multiples of 4 up to 20, so they go into the 0x003C field
        // without a shift and GetTotals returns the same number. A value of 6 is refused because
        // it would spill into the alignment bits.
        if (totals > 20 || totals % 4) return VKERR_INVALID_PARAMETER;
        body->Format.Flags2 = static_cast<std::uint16_t>((body->Format.Flags2 & ~0x003C) | totals);
        Changed(VkVFColumnBody::kRecordChanged | VkVFColumnBody::kTotalsChanged);
        return 0;
    });
}

std::uint32_t VkVFColumn::GetTotals() const { return Checked()->Format.Flags2 & 0x003C; }

// Bit 0x0001 says the column is sorted and 0x0004 that it descends. Order 0 clears both, so no
// direction is left behind on an unsorted column.
VKSTATUS VkVFColumn::SetSortOrder(std::uint32_t order) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = Checked();
        std::uint16_t& f = body->Format.Flags1;
        switch (order) {
            case 0: setBits(f, 0x0005, false); break;
            case 1: setBits(f, 0x0001, true), setBits(f, 0x0004, false); break;
            case 2: setBits(f, 0x0005, true); break;
            default: return VKERR_INVALID_PARAMETER;
        }
        Changed();
        return 0;
    });
}

std::uint32_t VkVFColumn::GetSortOrder() const {
    std::uint16_t f = Checked()->Format.Flags1;
    return !(f & 0x0001) ? 0 : (f & 0x0004) ? 2 : 1;
}

void VkVFColumn::SetCategorized(bool on) {
    VkVFColumnBody* body = CheckedNotCalendar();
    setBits(body->Format.Flags1, 0x0002, on);
    // Categorizing also switches on separate multiple values, and switching it off again does not
    // undo that. Switching off does clear the flat category bit, which SetFlatCategory allows on
    // categorized columns only.
    if (on) setBits(body->Format.Flags2, 0x0100, true);
    else setBits(body->Format2.Flags3, 0x0001, false);
    Changed();
}

void VkVFColumn::SetFlatCategory(bool on) {
    VkVFColumnBody* body = CheckedNotCalendar();
    if (!(body->Format.Flags1 & 0x0002)) VkThrowStatus(VKERR_VIEW_NOT_CATEGORIZED);
    setBits(body->Format2.Flags3, 0x0001, on);
    Changed();
}

void VkVFColumn::SetHidden(bool on) {
    setBits(Checked()->Format.Flags1, 0x0008, on);
    Changed();
}

void VkVFColumn::SetHideDetailRows(bool on) {
    setBits(CheckedNotCalendar()->Format.Flags1, 0x0020, on);
    Changed();
}

void VkVFColumn::SetResponsesOnly(bool on) {
    VkVFColumnBody* body = CheckedNotCalendar();
    setBits(body->Format.Flags1, 0x0010, on);
    // Which column shows responses may now differ, so the view must no longer take its known
    // answer as current.
    body->GetOwner()->SetState(VkViewFolderBody::kResponseColumnKnown, false);
    Changed();
}

void VkVFColumn::SetShowAsIcons(bool on) {
    setBits(Checked()->Format.Flags1, 0x0040, on);
    Changed();
}

void VkVFColumn::SetResizable(bool on) {
    // The stored bit means the opposite: set, it marks a column of fixed width.
    setBits(CheckedNotCalendar()->Format.Flags1, 0x0080, !on);
    Changed();
}

void VkVFColumn::SetShowTwistie(bool on) {
    setBits(CheckedNotCalendar()->Format.Flags1, 0x0400, on);
    Changed();
}

void VkVFColumn::SetSeparateMultipleValues(bool on) {
    setBits(Checked()->Format.Flags2, 0x0100, on);
    Changed();
}

void VkVFColumn::SetShowAsLinks(bool on) {
    setBits(Checked()->Format.Flags2, 0x2000, on);
    Changed();
}

VKSTATUS VkVFColumn::SetResort(std::uint32_t resort) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = CheckedNotCalendar();
        // 0x100 and 0x200 allow ascending and descending and may be combined as 0x300; 0x800
        // stands alone and yields no collation in WriteResortCollations. The mask 0x0B00 clears
        // all three, so one choice replaces another.
        if (resort != 0 && resort != 0x100 && resort != 0x200 && resort != 0x300 && resort != 0x800)
            return VKERR_INVALID_PARAMETER;
        body->Format.Flags1 = static_cast<std::uint16_t>((body->Format.Flags1 & ~0x0B00) | resort);
        Changed();
        return 0;
    });
}

VKSTATUS VkVFColumn::SetHeadingSortViewFolder(const VkViewFolder& view) {
    return run([&]() -> VKSTATUS {
        // Checked first so that an unusable column handle is reported ahead of an uninitialized
        // view argument.
        Checked();
        if (view.IsNull()) return VKERR_UNINITIALIZED_ARGUMENT;
        return SetHeadingSortViewFolder(view.GetOriginatorID()->unid);
    });
}

VKSTATUS VkVFColumn::SetHeadingSortViewFolder(const ZUNID& view) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = CheckedNotCalendar();
        VkViewFolderBody* owner = body->GetOwner();
        // A column cannot switch to the view it belongs to, so an equal id is refused before
        // anything changes.
        if (std::memcmp(&owner->GetOriginatorID()->unid, &view, sizeof view) == 0) return VKERR_VIEW_RESORT_SELF;
        body->Format2.ResortView = view;
        Changed();
        return 0;
    });
}

VKSTATUS VkVFColumn::SetSecondResort(std::uint32_t order) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = CheckedNotCalendar();
        if (order != 0 && body->GetOwner()->GetColumns().GetCount() < 2) return VKERR_VIEW_SECOND_SORT_NONE;
        std::uint16_t& f = body->Format.Flags1;
        bool wasOff = !(f & 0x1000);
        switch (order) {
            case 0: setBits(f, 0x3000, false); break;
            case 1: setBits(f, 0x1000, true), setBits(f, 0x2000, false); break;
            case 2: setBits(f, 0x3000, true); break;
            default: return VKERR_INVALID_PARAMETER;
        }
        // Switching the second sort on needs a valid index at once, so the first column other than
        // this one is chosen: 1 for column 0, otherwise 0. If it was already on, for example when
        // only the direction changes, the chosen column stays.
        if (order != 0 && wasOff) body->Format2.SecondResortColumn = body->GetPosition() == 0 ? 1 : 0;
        Changed();
        return 0;
    });
}

std::uint32_t VkVFColumn::GetSecondResort() const {
    std::uint16_t f = Checked()->Format.Flags1;
    return !(f & 0x1000) ? 0 : (f & 0x2000) ? 2 : 1;
}

VKSTATUS VkVFColumn::SetSecondResortColumn(std::uint32_t index) {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = CheckedNotCalendar();
        std::uint32_t count = body->GetOwner()->GetColumns().GetCount();
        if (count < 2) return VKERR_VIEW_SECOND_SORT_NONE;
        // Choosing a column also switches the second sort on, without touching its direction bit.
        // The checks keep the index inside the view and off the column itself.
        if (index == body->GetPosition()) return VKERR_VIEW_SECOND_SORT_SELF;
        if (index >= count) return VKERR_OUT_OF_RANGE;
        setBits(body->Format.Flags1, 0x1000, true);
        body->Format2.SecondResortColumn = static_cast<std::uint16_t>(index);
        Changed();
        return 0;
    });
}

std::uint32_t VkVFColumn::GetSecondResortColumn() const {
    VkVFColumnBody* body = Checked();
    // Gives 0 when the second sort is off, which is also a valid column index; GetSecondResort
    // tells the two cases apart.
    return (body->Format.Flags1 & 0x1000) ? body->Format2.SecondResortColumn : 0;
}

// Sets two bits of opposite sense, ignore in Flags3 and respect in Flags1. BuildKeyDescriptor
// reads both, so they have to change together; SetSortIgnoreAccents follows the same pattern.
void VkVFColumn::SetSortIgnoreCase(bool on) {
    VkVFColumnBody* body = Checked();
    setBits(body->Format2.Flags3, 0x0002, on);
    setBits(body->Format.Flags1, 0x4000, !on);
    Changed();
}

void VkVFColumn::SetSortIgnoreAccents(bool on) {
    VkVFColumnBody* body = Checked();
    setBits(body->Format2.Flags3, 0x0004, on);
    setBits(body->Format.Flags1, 0x8000, !on);
    Changed();
}

std::uint32_t VkVFColumn::GetPosition() const { return Checked()->GetPosition(); }

VKSTATUS VkVFColumn::GetViewFolder(VkViewFolder* view) const {
    return run([&]() -> VKSTATUS {
        VkVFColumnBody* body = Checked();
        if (!view) return VKERR_NULL_POINTER;
        *view = body->GetOwner();
        return 0;
    });
}

VkString VkVFColumn::GetItemName() const { return Checked()->ItemName; }

VkString VkVFColumn::GetTitle() const { return Checked()->Title; }

bool VkVFColumn::IsHidden() const { return (Checked()->Format.Flags1 & 0x0008) != 0; }

bool VkVFColumn::IsCategorized() const { return (Checked()->Format.Flags1 & 0x0002) != 0; }

bool VkVFColumn::IsResponsesOnly() const { return (Checked()->Format.Flags1 & 0x0010) != 0; }

// Returns a copy, so changing it does not affect the column. Its name, title, formula and constant
// sizes date from the last read or write, not from later edits.
VkViewColumnFormat VkVFColumn::GetFormat() const { return Checked()->Format; }

VkViewColumnFormat2 VkVFColumn::GetFormat2() const { return Checked()->Format2; }
