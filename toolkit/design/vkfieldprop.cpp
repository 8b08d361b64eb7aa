// Field properties: single fields of the field record and of the extended records.

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkdtime.h"
#include "toolkit/cppapi/vkformula.h"
#include "toolkit/cppapi/vknum.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/design/vkfield.h"

namespace {

// Rounds up to the next even number, as records are padded to whole words: 7 gives 8, 8 stays 8.
std::uint32_t even(std::uint32_t n) { return (n + 1u) & ~1u; }

// Runs a record change with the throw mode off and throws its failure.
template <class F>
void throwing(F&& call) {
    VKSTATUS status;
    {
        // Inside the scope a raised status comes back as a value, so the callback can return
        // early; the throw follows after the old mode is restored.
        VkThrowModeScope quiet(false);
        status = call();
    }
    if (VkIsError(status)) VkThrowStatus(status);
}

// Offsets in these three helpers start 4 bytes before Bytes, so offset 48 is Bytes[44]. The copy
// through memcpy avoids an unaligned read.
std::uint32_t wordAt(const VkCDExtField2& r, std::uint32_t offset) {
    std::uint32_t word;
    std::memcpy(&word, r.Bytes + offset - 4, 4);
    return word;
}

void setWordAt(VkCDExtField2& r, std::uint32_t offset, std::uint32_t word) {
    std::memcpy(r.Bytes + offset - 4, &word, 4);
}

// Returns a reference into the record, so assigning to the result changes the caller's copy.
unsigned char& byteAt(VkCDExtField2& r, std::uint32_t offset) { return r.Bytes[offset - 4]; }

}  // namespace

// Each argument says whether that kind is acceptable; one match is enough. Keywords need the exact
// type, names also take types below theirs. The error is returned without being raised, so that
// callers choose between raising and throwing, and they test it simply as non-zero.
VKSTATUS VkFormFieldBody::RequireKind(bool keywords, bool names) const {
    const bool isKeywords = GetType() == VKRTTYPE_FORM_FIELD_51;
    const bool isNames = IsType(VKRTTYPE_FORM_FIELD_55);
    if ((keywords && isKeywords) || (names && isNames)) return 0;
    return VKERR_INAPPROPRIATE;
}

// ---- Field record ------------------------------------------------------------------

void VkFormFieldBody::SetAllowMultipleValues(bool on) {
    throwing([&] {
        VkCDField r;
        VKSTATUS s = ReadFieldRecord(&r);
        if (VkIsError(s)) return s;
        const std::uint16_t t = r.DataType;
        // The single and the list form of these three data types differ in the lowest bit:
        // switching on turns 0x0500 into 0x0501, switching off turns 0x0301 into 0x0300. Other
        // types, and fields already in the wanted form, return 0 without a write.
        if (on && (t == 0x0500 || t == 0x0300 || t == 0x0400)) r.DataType = std::uint16_t(t | 1);
        else if (!on && (t == 0x0501 || t == 0x0301 || t == 0x0401)) r.DataType = std::uint16_t(t & ~1);
        else return VKSTATUS(0);
        return WriteFieldRecord(r);
    });
}

// Maps a kind number to the flag bits of the field record. An unknown kind throws before the
// write, so the stored record stays as it was.
VKSTATUS VkFormFieldBody::SetFieldKind(std::uint32_t kind) {
    VkCDField r;
    VKSTATUS s = ReadFieldRecord(&r);
    if (VkIsError(s)) return s;
    // Rich text knows only kinds 0 and 1, told apart by the editable flag alone.
    if (r.DataType == VKFIELD_TYPE_RICHTEXT) {
        if (kind == 0) r.Flags |= VKFIELD_EDITABLE;
        else if (kind == 1) r.Flags &= std::uint16_t(~VKFIELD_EDITABLE);
        else VkThrowStatus(VKERR_INVALID_PARAMETER);
    } else {
        // Each case fixes the three bits of 0x010A and keeps the rest: kind 0 leaves 0x000A, 1
        // leaves 0x0108, 2 leaves 0x0100 and 3 leaves none. With flags 0x0108, kind 0 first drops
        // 0x0100 and then adds 0x000A, giving 0x000A.
        switch (kind) {
            case 0: r.Flags = std::uint16_t((r.Flags & 0xFEFF) | 0x000A); break;
            case 1: r.Flags = std::uint16_t((r.Flags & 0xFFFD) | 0x0108); break;
            case 2: r.Flags = std::uint16_t((r.Flags & 0xFFF5) | 0x0100); break;
            case 3: r.Flags = std::uint16_t(r.Flags & 0xFEF5); break;
            default: VkThrowStatus(VKERR_INVALID_PARAMETER);
        }
    }
    return WriteFieldRecord(r);
}

VKSTATUS VkFormFieldBody::SetDisplaySeparator(std::uint32_t code) {
    VkCDField r;
    VKSTATUS s = ReadFieldRecord(&r);
    if (VkIsError(s)) return s;
    std::uint16_t display = 0;
    // The code is a single bit, as in the input separators, while the record stores a running
    // number: 8 becomes 4. A combination such as 3 matches no case and is stored as 0.
    switch (code) {
        case 1: display = 1; break;
        case 2: display = 2; break;
        case 4: display = 3; break;
        case 8: display = 4; break;
        case 16: display = 5; break;
        default: display = 0;
    }
    // The display separator has the top four bits to itself. Code 8 on 0x100C gives 0x400C, with
    // the input separators in the low bits untouched.
    r.ListDelimiters = std::uint16_t((r.ListDelimiters & 0x0FFF) | (display << 12));
    return WriteFieldRecord(r);
}

VKSTATUS VkFormFieldBody::SetInputSeparators(std::uint32_t bits) {
    VkCDField r;
    VKSTATUS s = ReadFieldRecord(&r);
    if (VkIsError(s)) return s;
    // The counterpart of the display separator: the top four bits stay, the low five are replaced.
    // Bits 0x0C on 0x4001 give 0x400C; input bits above 0x1F are dropped.
    r.ListDelimiters = std::uint16_t((r.ListDelimiters & 0xF000) | (bits & 0x1F));
    return WriteFieldRecord(r);
}

VKSTATUS VkFormFieldBody::SetDescription(const VkString& text) {
    // At most 255 bytes are taken; the limit counts bytes and not characters.
    if (text.GetByteCount() >= 256) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    return ReplacePart(4, text.GetTextPtr(), text.GetByteCount());
}

VKSTATUS VkFormFieldBody::SetDefaultValueFormula(const VkFormula& formula) {
    // Fields with the old record signature cannot take a default value here, and this is thrown,
    // not returned.
    if (GetCDSignature() == VKFIELD_SIGNATURE_OLD) VkThrowStatus(VKERR_NOT_IMPLEMENTED);
    // Part 0 is the default value, 1 the input translation, 2 the input validation, 4 the
    // description and 5 the keywords. A null formula must not be asked for its compiled code,
    // hence the null pointer.
    return ReplacePart(0, formula.IsNull() ? nullptr : formula.GetCompiledFormula(), VkRTCompiledSize(formula));
}

VKSTATUS VkFormFieldBody::SetInputTranslationFormula(const VkFormula& formula) {
    return ReplacePart(1, formula.IsNull() ? nullptr : formula.GetCompiledFormula(), VkRTCompiledSize(formula));
}

VKSTATUS VkFormFieldBody::SetInputValidationFormula(const VkFormula& formula) {
    return ReplacePart(2, formula.IsNull() ? nullptr : formula.GetCompiledFormula(), VkRTCompiledSize(formula));
}

VKSTATUS VkFormFieldBody::SetTabOrder(std::uint16_t order) {
    VkCDField r;
    VKSTATUS s = ReadFieldRecord(&r);
    if (VkIsError(s)) return s;
    r.TabOrder = order;
    return WriteFieldRecord(r);
}

VKSTATUS VkFormFieldBody::SetSecurityOptions(std::uint32_t bits) {
    constexpr std::uint32_t kMask = VKFIELD_PROTECTED | VKFIELD_SIGN | VKFIELD_SEAL;
    // Zero clears all three options. A value that contains none of the known bits is refused,
    // while unknown bits beside a known one are masked away below.
    if (bits != 0 && !(bits & kMask)) VkThrowStatus(VKERR_INVALID_PARAMETER);
    VkCDField r;
    VKSTATUS s = ReadFieldRecord(&r);
    if (VkIsError(s)) return s;
    r.Flags = std::uint16_t((r.Flags & ~kMask) | (bits & kMask));
    return WriteFieldRecord(r);
}

VKSTATUS VkFormFieldBody::SetNumberFormat(const VkNumberFormat& format) {
    const ZNFMT* f = format.GetNFMT();
    // Checked before the record is read, so a bad format changes nothing.
    if (f->digits >= 16 || f->format >= 4) VkThrowStatus(VKERR_OUT_OF_RANGE);
    VkCDField r;
    VKSTATUS s = ReadFieldRecord(&r);
    if (VkIsError(s)) return s;
    r.NumberFormat.digits = f->digits;
    r.NumberFormat.format = f->format;
    // Only the low three attribute bits come from the format: a stored 0x0A with a new 0x05
    // becomes 0x0D.
    r.NumberFormat.attributes = std::uint8_t((r.NumberFormat.attributes & ~0x07) | (f->attributes & 0x07));
    return WriteFieldRecord(r);
}

// Keeps two records in step: the field record takes the format values as given, the second
// extended record takes them translated into its own styles and bits.
VKSTATUS VkFormFieldBody::SetTimeFormat(const VkDatetimeFormat& format) {
    const ZTFMT* f = format.GetTFMT();
    // The limits also guard the tables below, which have seven entries for date 0 to 6 and three
    // for time 0 to 2.
    if (f->date > 6 || f->time > 2 || f->display > 3 || f->zone > 2) VkThrowStatus(VKERR_OUT_OF_RANGE);
    VkCDField r;
    VkCDExtField2 x;
    VKSTATUS s = ReadFieldRecord(&r);
    // Both records are read before either is written, so a failed read leaves the field unchanged.
    if (!VkIsError(s)) s = ReadExtendedRecord2(&x);
    if (VkIsError(s)) return s;
    r.TimeFormat.date = f->date;
    static const unsigned char dateStyle[] = {7, 7, 6, 2, 7, 7, 2};
    byteAt(x, 64) = dateStyle[f->date];
    // A reference into the record: the date lines below and the display test further down change
    // the same byte.
    unsigned char& options = byteAt(x, 65);
    if (f->date == 1) options |= 0x08;
    if (f->date == 5) options |= 0x0A;
    if (f->date == 6) options |= 0x02;
    // Takes one bit away and sets another, so options of 0x08 become 0x02.
    if (f->date == 4) options = std::uint8_t((options & ~0x08) | 0x02);
    r.TimeFormat.time = f->time;
    static const unsigned char timeStyle[] = {3, 2, 1};
    byteAt(x, 66) = timeStyle[f->time];
    r.TimeFormat.display = f->display;
    // Two bits tell the display apart: 0 leaves only 0x8, 1 leaves only 0x4, and 2 and 3 set both.
    std::uint32_t word = wordAt(x, 48);
    if (f->display == 0) word = (word & ~0x4u) | 0x8u;
    else if (f->display == 1) word = (word & ~0x8u) | 0x4u;
    else word |= 0xCu;
    setWordAt(x, 48, word);
    // Displays 2 and 3 look the same in the word above, so this option bit separates them.
    if (f->display == 3) options |= 0x01;
    else options &= std::uint8_t(~0x01);
    r.TimeFormat.zone = f->zone;
    byteAt(x, 67) = f->zone;
    s = WriteFieldRecord(r);
    // The extended record is written only when the field record went through.
    if (!VkIsError(s)) s = WriteExtendedRecord2(x);
    return s;
}

// Builds the keyword part as a 16-bit count, then one 16-bit length per entry, then the texts
// without separators. The entries "ab" and "c" give count 2, lengths 2 and 1 and the bytes "abc",
// 9 bytes in all. An empty list hands over an empty part without a count.
VKSTATUS VkFormFieldBody::SetKeywordList(const VkText& list) {
    if (RequireKind(true, false)) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    std::string part;
    const std::uint32_t n = list.IsNull() ? 0 : list.GetCount();
    if (n >= 65536) return VkRaiseStatus(VKERR_CORRUPT);
    if (n) {
        std::string lengths, bytes;
        for (std::uint32_t i = 0; i < n; ++i) {
            const VkString entry = const_cast<VkText&>(list)[i].GetText();
            const std::uint32_t size = entry.GetByteCount();
            // The length has to fit its 16-bit slot; the same holds for the number of entries
            // tested above.
            if (size >= 65536) return VkRaiseStatus(VKERR_CORRUPT);
            const std::uint16_t w = std::uint16_t(size);
            lengths.append(reinterpret_cast<const char*>(&w), 2);
            if (size) bytes.append(entry.GetTextPtr(), size);
        }
        const std::uint16_t count = std::uint16_t(n);
        part.append(reinterpret_cast<const char*>(&count), 2);
        part += lengths + bytes;
    }
    return ReplacePart(5, part.data(), std::uint32_t(part.size()));
}

VKSTATUS VkFormFieldBody::SetKeywordFormula(const VkFormula& formula) {
    if (RequireKind(true, false)) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    const std::uint32_t size = VkRTCompiledSize(formula);
    if (size == 0) return ReplacePart(5, nullptr, 0);
    if (size > 65535 - 2) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    // A formula shares part 5 with the keyword list and is marked by a zero word where a list has
    // its count. SetKeywordList never writes a count of zero, so the two stay distinct. The word
    // also explains the 2 taken off the size limit.
    std::string part(2, '\0');
    part.append(static_cast<const char*>(formula.GetCompiledFormula()), size);
    return ReplacePart(5, part.data(), std::uint32_t(part.size()));
}

VKSTATUS VkFormFieldBody::SetJavaScript(const VkJavaScript& code) {
    if (GetDataType() == VKFIELD_TYPE_FORMULA) return VkRaiseStatus(VKERR_WRONG_SITUATION);
    if (code.IsNull()) {
        // No code means an empty container in place of the old records.
        JavaScriptRecords = VkRTContainer();
        return SetModified(true);
    }
    std::vector<std::uint8_t> buffer(code.GetRecordsSize() + 2);
    std::uint8_t* end = buffer.data();
    VKSTATUS s = code.WriteEventRecords(buffer.data(), &end);
    if (VkIsError(s)) return s;
    // One object per record, so that the container commits them one after another.
    VkRTContainer records(new VkRTContainerBody(0));
    // The writer moves end to the first unused byte, so only what was really written is split up,
    // not the whole buffer.
    const std::uint32_t total = std::uint32_t(end - buffer.data());
    for (std::uint32_t at = 0; at < total;) {
        std::uint16_t signature = 0;
        std::uint32_t length = 0, header = 0;
        // The remaining byte count is passed along, and a header that cannot be read stops the
        // split with an error.
        if (!VkRTRecordLength(buffer.data() + at, total - at, &signature, &length, &header))
            return VkRaiseStatus(VKERR_CORRUPT);
        auto* record = new VkRTObjectBody(signature);
        // The handle takes hold of the new object at once, so the early returns below do not leak
        // it.
        VkRTObject handle(record);
        // The types of plain records, which copies of the field copy as such.
        record->SetType(signature == VkJavaScript::kEventSignature ? VKRTTYPE_EVENT_RECORD : VKRTTYPE_BLOB_RECORD);
        s = record->WriteBytes(length, buffer.data() + at, 0, even(length));
        if (!VkIsError(s)) s = records.AddChild(handle);
        if (VkIsError(s)) return s;
        // Steps over the padding as well: a record of 7 bytes is followed by the next one 8 bytes
        // later.
        at += even(length);
    }
    // The member is replaced only after the last record was added, so a failure on the way keeps
    // the earlier code.
    JavaScriptRecords = records;
    return SetModified(true);
}

VKSTATUS VkFormFieldBody::SetHTMLTags(const VkHTMLTags& tags) { return VkRTElementBody::SetHTMLTags(tags); }

// ---- Extended record ---------------------------------------------------------------

VKSTATUS VkFormFieldBody::ChangeExtended(std::uint32_t set1, std::uint32_t clear1, std::uint32_t set2,
                                         std::uint32_t clear2) {
    VkCDExtField x;
    VKSTATUS s = ReadExtendedRecord(&x);
    if (VkIsError(s)) return s;
    // Clearing comes before setting, so a caller passes the same mask as clear whether the option
    // goes on or off. Switching off 0x10 in a word of 0x14 leaves 0x04.
    x.Flags1 = (x.Flags1 & ~clear1) | set1;
    x.Flags2 = (x.Flags2 & ~clear2) | set2;
    return WriteExtendedRecord(x);
}

namespace {
std::uint32_t bit(bool on, std::uint32_t b) { return on ? b : 0; }
}  // namespace

void VkFormFieldBody::SetComputeAfterValidation(bool on) {
    throwing([&] { return ChangeExtended(bit(on, 0x00080000), 0x00080000, 0, 0); });
}
void VkFormFieldBody::SetDefaultFocus(bool on) {
    throwing([&] { return ChangeExtended(bit(on, 0x00100000), 0x00100000, 0, 0); });
}
void VkFormFieldBody::SetShowDelimiters(bool on) {
    // Stored the other way round: the bit is set when delimiters are not shown, hence the
    // negation.
    throwing([&] { return ChangeExtended(0, 0, bit(!on, 0x04), 0x04); });
}
void VkFormFieldBody::SetAllowTabOut(bool on) {
    throwing([&] { return ChangeExtended(0, 0, bit(on, 0x10), 0x10); });
}
void VkFormFieldBody::SetKeywordsRightToLeft(bool on) {
    throwing([&] { return ChangeExtended(0, 0, bit(on, 0x08), 0x08); });
}

VKSTATUS VkFormFieldBody::SetUseAppletInBrowser(std::uint32_t on) {
    // Depends on the data type and not on the present type of the object; an unsuitable field
    // throws, while a bad value is only raised.
    if (FieldTypeFromRecord(GetDataType(), 0) != VKRTTYPE_FORM_FIELD_52) VkThrowStatus(VKERR_FIELD_NO_FEATURE);
    if (on > 1) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    return ChangeExtended(0, 0, bit(on == 1, 0x40), 0x40);
}

VKSTATUS VkFormFieldBody::SetLookUpEachChar(bool on) {
    // Keywords and names fields both have this option, while the recalculation options below are
    // for keywords alone.
    if (RequireKind(true, true)) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    return ChangeExtended(bit(on, 0x00010000), 0x00010000, 0, 0);
}

VKSTATUS VkFormFieldBody::SetHelperButton(bool on) {
    if (RequireKind(true, true)) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    return ChangeExtended(bit(on, 0x00040000), 0x00040000, 0, 0);
}

VKSTATUS VkFormFieldBody::SetRecalcOnChange(bool on) {
    if (RequireKind(true, false)) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    return ChangeExtended(bit(on, 0x00020000), 0x00020000, 0, 0);
}

VKSTATUS VkFormFieldBody::SetRecalcChoices(bool on) {
    if (RequireKind(true, false)) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    return ChangeExtended(0, 0, bit(on, 0x01), 0x01);
}

VKSTATUS VkFormFieldBody::SetKeywordColumns(std::uint32_t columns) {
    if (RequireKind(true, false)) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    if (columns == 0 || columns > 8) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    // One to eight columns are stored as zero to seven in bits 25 to 27: 3 columns become 2
    // shifted by 25, 0x04000000. Zero is refused because it would wrap around in the subtraction.
    return ChangeExtended((columns - 1) << 25, 0x7u << 25, 0, 0);
}

VKSTATUS VkFormFieldBody::SetKeywordBorder(std::uint32_t border) {
    if (RequireKind(true, false)) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    if (border > 2) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // The border uses bits 28 and 29, just above the columns: 0 sets the upper one, 2 the lower
    // one, and 1 is stored as neither.
    const std::uint32_t set = border == 0 ? 0x20000000u : border == 2 ? 0x10000000u : 0;
    return ChangeExtended(set, 0x30000000u, 0, 0);
}

// Values 0 to 2 are kept in the field record alone; 3 and 4 also need the extended record, an
// embedded control and the records around it.
VKSTATUS VkFormFieldBody::SetKeywordUI(std::uint32_t ui) {
    if (RequireKind(true, false)) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    if (ui > 4) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkCDField r;
    VKSTATUS s = ReadFieldRecord(&r);
    if (VkIsError(s)) return s;
    // Clears the top two flag bits before the new style goes in; 0 then adds nothing.
    r.Flags &= 0x3FFF;
    if (ui == 1) r.Flags |= VKFIELD_CHECKBOXES;
    if (ui == 2) r.Flags |= VKFIELD_RADIO;
    if (ui >= 3) {
        VkCDExtField x;
        s = ReadExtendedRecord(&x);
        if (VkIsError(s)) return s;
        x.Flags2 |= 0x80;
        // The two upper bits of the word select the control, 0x80000000 for 3 and 0x40000000 for
        // 4, and the mask drops the earlier choice.
        x.Flags1 = (x.Flags1 & 0x3FFFFFFFu) | (ui == 3 ? 0x80000000u : 0x40000000u);
        s = WriteExtendedRecord(x);
        if (!VkIsError(s)) s = CreateEmbeddedControl();
        if (!VkIsError(s)) s = AddBeginRecord(true);
        if (!VkIsError(s)) s = AddEndRecord(true);
        if (VkIsError(s)) return s;
    }
    // Written last, so a failure in the steps above returns with the field record untouched.
    return WriteFieldRecord(r);
}

VKSTATUS VkFormFieldBody::SetChoicesSource(std::uint32_t source) {
    if (RequireKind(true, false)) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    if (source > 4) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkCDExtField x;
    VKSTATUS s = ReadExtendedRecord(&x);
    if (VkIsError(s)) return s;
    // Sources 0 and 1 are both stored as 0 and the others move down by one, so 4 is stored as 3.
    // Reading the record alone cannot tell 0 from 1.
    x.ChoicesDialog = std::uint16_t(source <= 1 ? 0 : source - 1);
    return WriteExtendedRecord(x);
}

VKSTATUS VkFormFieldBody::SetChoicesDialog(std::uint32_t dialog) {
    if (RequireKind(false, true)) VkThrowStatus(VKERR_INAPPROPRIATE);
    if (dialog > 3) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkCDExtField x;
    VKSTATUS s = ReadExtendedRecord(&x);
    if (VkIsError(s)) return s;
    // An unchanged value returns before the write. Names fields store the number as it is, in the
    // slot keywords fields use for their source.
    if (x.ChoicesDialog == dialog) return 0;
    x.ChoicesDialog = std::uint16_t(dialog);
    return WriteExtendedRecord(x);
}

VKSTATUS VkFormFieldBody::SetChoicesViewColumn(std::uint32_t column) {
    // The column is kept in 16 bits, so larger values are refused before the cast could cut them.
    if (column > 65535) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    if (RequireKind(true, true)) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    VkCDExtField x;
    VKSTATUS s = ReadExtendedRecord(&x);
    if (VkIsError(s)) return s;
    x.ViewColumn = std::uint16_t(column);
    return WriteExtendedRecord(x);
}

// Replaces one of the two names in the extended record. Behind the fixed part lie the database
// name, the view name and, with flag 0x02, the formula block; a name of another length shifts what
// follows it, so the whole variable part is rebuilt.
VKSTATUS VkFormFieldBody::ReplaceExtendedName(bool viewName, const VkString& name) {
    if (RequireKind(true, true)) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    const std::uint32_t n = name.GetByteCount();
    // The limits differ: a view name may have up to 130 bytes, a database name up to 256.
    if (viewName ? n >= 131 : n > 256) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    VkCDExtField x;
    VKSTATUS s = ReadExtendedRecord(&x);
    if (VkIsError(s)) return s;
    constexpr std::uint32_t kExtFixed = sizeof(VkCDExtField);
    std::uint32_t blockLength = 0;
    if (!ExtendedRecord.IsNull() && (x.Flags2 & 0x02)) {
        std::uint16_t formula = 0;
        const std::uint32_t at = kExtFixed + x.DatabaseNameLength + x.ViewNameLength;
        s = ExtendedRecord.GetRTObjectBody()->ReadBytes(2, &formula, at);
        if (VkIsError(s)) return s;
        if (formula == 0) VkThrowStatus(VKERR_CORRUPT);
        // The block is a length word, a second word and the formula, so a formula of 10 bytes
        // takes 14.
        blockLength = 4u + formula;
        if (at + blockLength > x.Length) VkThrowStatus(VKERR_FIELD_NEWER_FORMAT);
    }
    // Everything of the variable part, rebuilt with the new name.
    std::string variable(x.Length > kExtFixed ? x.Length - kExtFixed : 0, '\0');
    if (!ExtendedRecord.IsNull() && !variable.empty()) {
        s = ExtendedRecord.GetRTObjectBody()->ReadBytes(std::uint32_t(variable.size()), variable.data(), kExtFixed);
        if (VkIsError(s)) return s;
    }
    // The old lengths in x are still needed for these three cuts and may be changed only
    // afterwards. With names of 4 and 3 bytes, the view starts at 4 and the block at 7.
    std::string database = variable.substr(0, x.DatabaseNameLength);
    std::string view = variable.substr(x.DatabaseNameLength, x.ViewNameLength);
    std::string block = variable.substr(std::size_t(x.DatabaseNameLength) + x.ViewNameLength, blockLength);
    const std::string text = n ? std::string(name.GetTextPtr(), n) : std::string();
    (viewName ? view : database) = text;
    x.DatabaseNameLength = std::uint16_t(database.size());
    x.ViewNameLength = std::uint16_t(view.size());
    const std::string joined = database + view + block;
    x.Length = std::uint16_t(kExtFixed + joined.size());
    // Stores the fixed part with its new lengths; the names and the block follow behind it in a
    // second write.
    s = WriteExtendedRecord(x);
    if (!VkIsError(s) && !ExtendedRecord.IsNull() && !joined.empty())
        s = ExtendedRecord.GetRTObjectBody()->WriteBytes(std::uint32_t(joined.size()), joined.data(), kExtFixed);
    return s;
}

VKSTATUS VkFormFieldBody::SetChoicesDatabaseName(const VkString& name) { return ReplaceExtendedName(false, name); }
VKSTATUS VkFormFieldBody::SetChoicesViewName(const VkString& name) { return ReplaceExtendedName(true, name); }

// The formula block is the last piece of the extended record, so it can be replaced or cut off
// without moving the names before it.
VKSTATUS VkFormFieldBody::SetHTMLAttributesFormula(const VkFormula& formula) {
    VkCDExtField x;
    VKSTATUS s = ReadExtendedRecord(&x);
    if (VkIsError(s)) return s;
    constexpr std::uint32_t kExtFixed = sizeof(VkCDExtField);
    const std::uint32_t start = kExtFixed + x.DatabaseNameLength + x.ViewNameLength;
    if (!ExtendedRecord.IsNull() && (x.Flags2 & 0x02)) {
        std::uint16_t length = 0;
        s = ExtendedRecord.GetRTObjectBody()->ReadBytes(2, &length, start);
        if (VkIsError(s)) return s;
        // A block reaching past the record's own length is not a layout this code can rewrite, so
        // it throws before changing anything.
        if (start + 4u + length > x.Length) VkThrowStatus(VKERR_FIELD_NEWER_FORMAT);
    }
    const std::uint32_t size = VkRTCompiledSize(formula);
    if (size == 0) {
        if (!(x.Flags2 & 0x02)) return 0;
        x.Flags2 &= ~0x02u;
        // Ending the record where the block began removes it, while both names stay.
        x.Length = std::uint16_t(start);
        return WriteExtendedRecord(x);
    }
    // The total must fit the 16-bit length even after padding, and 0xFFFE is the largest even
    // value that does.
    if (start + 4u + size > 0xFFFE) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    x.Flags2 |= 0x02;
    x.Length = std::uint16_t(start + 4 + size);
    s = WriteExtendedRecord(x);
    if (VkIsError(s) || ExtendedRecord.IsNull()) return s;
    // The block's header is the formula size followed by a zero word, which is where the 4 in the
    // offsets comes from.
    const std::uint16_t head[2] = {std::uint16_t(size), 0};
    VkRTObjectBody* record = ExtendedRecord.GetRTObjectBody();
    // The last argument is the padded total: with the block at 60 and a formula of 7 bytes, 71 is
    // rounded up to 72. The formula itself is then written right behind the header.
    s = record->WriteBytes(4, head, start, even(start + 4 + size));
    if (!VkIsError(s)) s = record->WriteBytes(size, formula.GetCompiledFormula(), start + 4);
    return s;
}
