/*
 * Turns stored query values into lists of criteria and back. A value is a type word, a six-byte
 * header and a run of records that start at even offsets with a signature word. VkReadSearchQuery
 * has Reader choose a parser by signature; a parser appends at most one criterion and reports
 * where its record ends. VkWriteSearchQuery sends each criterion through writeOne, which converts
 * it to its kind handle and has Writer append the bytes, filling in lengths once the contents are
 * known. Both build a local result and hand it over only on success, so a failure leaves the
 * caller's output unchanged.
 */
#include "toolkit/design/vksearchrec.h"

#include <cmath>
#include <cstring>

#include "platform/zephrin/zephrin.h"
#include "toolkit/design/recbytes.h"

using namespace vkrec;

namespace {

// The word that opens each record. Reader::read switches on these and the write functions put
// them, so a new record form needs both.
constexpr std::uint16_t kTermsSig = 0xFF82, kFieldSig = 0xFF83, kFieldsInFormSig = 0xFF87, kFolderSig = 0xFF88,
                        kFormUsedSig = 0xFF89;
// Byte counts of the parts before the variable text. They must match what the writer puts: a terms
// record has 2 + 2 + 4 bytes and ten 4-byte lengths, which makes 48.
constexpr std::uint32_t kHeader = 6, kTermsFixed = 48, kFieldFixed = 48, kFieldsInFormFixed = 12, kFolderFixed = 10,
                        kFormUsedFixed = 8, kFieldValueFixed = 12, kMaxTerms = 10;
constexpr std::uint16_t kTypeNumber = 0x300, kTypeTime = 0x400, kTypeText = 0x500, kTypeTextList = 0x501,
                        kTypeComposite = 1, kTypeQuery = 15;
// The index is the operator of the criterion and the entry is the stored code: operator 4 is
// written as 8, and 8 reads back as 4. The entries must stay distinct, or two operators would read
// back as one.
constexpr std::uint16_t kDateCodes[10] = {6, 1, 2, 3, 8, 9, 10, 11, 4, 5};
// Used in the same way for numbers: operator 1 is stored as 3.
constexpr std::uint16_t kNumberCodes[6] = {6, 3, 1, 2, 4, 5};
constexpr std::uint16_t kMatchCode = 7, kNoMatchCode = 12;

// Layer value of a stored operator code; false for a code outside the table.
template <std::size_t N>
bool operatorFrom(const std::uint16_t (&table)[N], std::uint16_t code, std::uint32_t* value) {
    // A linear search that returns the index of the first equal entry; on failure *value keeps
    // what it had.
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == code) return *value = static_cast<std::uint32_t>(i), true;
    return false;
}

VkString gmbcs(const std::uint8_t* p, std::uint32_t n) {
    return VkString::FromGMBCS(reinterpret_cast<const char*>(p), n);
}

VkDatetime timeAt(const std::uint8_t* p) {
    ZTIME t;
    // Copied rather than read through a cast pointer, because a record starts at an even offset
    // and may not be aligned for an 8-byte type.
    std::memcpy(&t, p, sizeof t);
    return VkDatetime(t);
}

double numberAt(const std::uint8_t* p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// Every read goes through have(): the parts of a record must lie inside the value.
class Reader {
public:
    Reader(const std::uint8_t* data, std::uint32_t size) : Data(data), Size(size) {}
    // Tests the offset first so that Size - at cannot wrap, and avoids at + n, which could wrap
    // for a large stored length. With Size 20 and at 18, n may be 2 but not 3.
    bool have(std::uint32_t at, std::uint32_t n) const { return at <= Size && n <= Size - at; }
    // Does no check of its own, so have() must first have covered the bytes to be read.
    const std::uint8_t* at(std::uint32_t offset) const { return Data + offset; }

    VKSTATUS read(VkSearches* out) {
        // The type word and the header must be present but their contents are not looked at. A
        // value of exactly these 8 bytes gives an empty list.
        std::uint32_t pos = 2 + kHeader;
        if (!have(0, pos)) return VKERR_CORRUPT;
        while (pos < Size) {
            // Covers the signature and length words; each parser then checks the rest of its own
            // fixed part.
            if (!have(pos, 4)) return VKERR_CORRUPT;
            std::uint32_t next = 0;
            VKSTATUS s;
            // A parser sets next from the sizes of the parts it read, not from the record's length
            // word. That is always past pos, so the loop moves forward.
            switch (get16(at(pos))) {
                case kTermsSig: s = terms(pos, &next, out); break;
                case kFieldSig: s = field(pos, &next, out); break;
                case kFieldsInFormSig: s = fieldsInForm(pos, &next, out); break;
                case kFolderSig: s = folder(pos, &next, out); break;
                case kFormUsedSig: s = formUsed(pos, &next, out); break;
                // Without a known form there is no way to tell where the record ends, so the whole
                // read fails.
                default: return VKERR_CORRUPT;
            }
            if (s) return s;
            // Records are padded to an even offset. One that ends at 23 is followed by the next at
            // 24.
            pos = even(next);
        }
        return 0;
    }

private:
    VKSTATUS terms(std::uint32_t pos, std::uint32_t* next, VkSearches* out) {
        if (!have(pos, kTermsFixed)) return VKERR_CORRUPT;
        std::uint32_t flags = get32(at(pos + 4));
        std::uint32_t p = pos + kTermsFixed;
        VkText list;
        for (std::uint32_t i = 0; i < kMaxTerms; ++i) {
            // The ten lengths stand at offset 8 and the texts follow each other from offset 48.
            // Lengths 3, 0 and 4 give texts at 48 and 51, since an empty slot takes no bytes.
            std::uint32_t n = get32(at(pos + 8 + 4 * i));
            if (!n) continue;
            if (!have(p, n)) return VKERR_CORRUPT;
            list.Append(gmbcs(at(p), n));
            p += n;
        }
        *next = p;
        // A single term under this flag is a plain text criterion, unless it is the "AND" that
        // VkWriteSearchQuery puts between two criteria. That record only connects its neighbours
        // and adds nothing to the list.
        if (flags & 0x20) {
            if (list.GetCount() == 1 && VkStringCompare(list[0].GetText(), VkString("AND"), 0) != 0)
                return out->Append(VkSearchByPlainText(list[0].GetText()));
            return 0;
        }
        // The two flag bits become term modes 1 and 0. A record with none of the three flags is
        // passed over without an error.
        if (flags & 0x08) return out->Append(VkSearchByTextTerms(1, list));
        if (flags & 0x04) return out->Append(VkSearchByTextTerms(0, list));
        return 0;
    }

    VKSTATUS field(std::uint32_t pos, std::uint32_t* next, VkSearches* out) {
        if (!have(pos, kFieldFixed)) return VKERR_CORRUPT;
        const std::uint8_t* r = at(pos);
        // Kind 1 is a date of the document and kind 2 its authors; for other kinds the type word
        // decides what the field is compared with.
        std::uint32_t kind = get32(r + 4);
        std::uint16_t type = get16(r + 8), code = get16(r + 10);
        std::uint32_t nameLength = get16(r + 44), valueLength = get16(r + 46);
        std::uint32_t p = pos + kFieldFixed;
        // Both lengths come from 16-bit words, so their sum cannot wrap.
        if (!have(p, nameLength + valueLength)) return VKERR_CORRUPT;
        VkString name = gmbcs(at(p), nameLength);
        VkString value = gmbcs(at(p + nameLength), valueLength);
        *next = p + nameLength + valueLength;
        // The slot is shared: it holds the day count of date criteria and the first number of
        // number criteria. The count is worked out before the kind is known and just ignored where
        // it does not apply. 7.9 gives 7 and 3000000000 gives 0.
        double first = numberAt(r + 28);
        // A stored count outside the 32-bit range (or not a number) would make the cast undefined.
        std::int32_t days =
            std::isfinite(first) && std::fabs(first) < 2147483648.0 ? static_cast<std::int32_t>(std::trunc(first)) : 0;
        // Any code other than the no-match one counts as a match.
        std::int32_t match = code == kNoMatchCode ? 0 : 1;
        std::uint32_t op = 0;
        if (kind == 1) {
            // An unknown operator fails the read instead of falling back to operator 0, which
            // would be a different search.
            if (!operatorFrom(kDateCodes, code, &op)) return VKERR_INVALID_PARAMETER;
            VkSearchByDate s;
            s.SetFirstDate(timeAt(r + 12));
            s.SetSecondDate(timeAt(r + 20));
            s.SetDayCount(days);
            s.SetDateOperator(op);
            // The field name tells which date is meant; a name other than these two makes the
            // record corrupt.
            if (VkStringCompare(name, VkString("_CreationDate"), 0) == 0) s.SetCreationDateFlag(1);
            else if (VkStringCompare(name, VkString("_RevisionDate"), 0) == 0) s.SetCreationDateFlag(0);
            else return VKERR_CORRUPT;
            return out->Append(s);
        }
        if (kind == 2) {
            VkText names;
            VKSTATUS s = value.GetByteCount() ? value.Split(VkString(","), &names, 3) : names.Append(value);
            // VKWARN_NO_MATCH is nonzero but no failure here, so it must not end the read.
            if (s && s != VKWARN_NO_MATCH) return s;
            return out->Append(VkSearchByAuthor(names, match));
        }
        // Reached for an ordinary named field. A type other than text, time or number cannot be
        // turned into a criterion.
        switch (type) {
            case kTypeText: {
                VkSearchByTextInField s;
                s.SetFieldName(name);
                s.SetText(value);
                s.SetMatchFlag(match);
                return out->Append(s);
            }
            case kTypeTime: {
                if (!operatorFrom(kDateCodes, code, &op)) return VKERR_INVALID_PARAMETER;
                VkSearchByDateInField s;
                s.SetFieldName(name);
                s.SetFirstDate(timeAt(r + 12));
                s.SetSecondDate(timeAt(r + 20));
                s.SetDayCount(days);
                s.SetDateOperator(op);
                return out->Append(s);
            }
            case kTypeNumber: {
                if (!operatorFrom(kNumberCodes, code, &op)) return VKERR_INVALID_PARAMETER;
                VkSearchByNumberInField s;
                s.SetFieldName(name);
                // Read straight from the record rather than from days, which would lose the
                // fraction and the range.
                s.SetFirstNumber(numberAt(r + 28));
                s.SetSecondNumber(numberAt(r + 36));
                s.SetNumberOperator(op);
                return out->Append(s);
            }
            default: return VKERR_INVALID_PARAMETER;
        }
    }

    VKSTATUS fieldsInForm(std::uint32_t pos, std::uint32_t* next, VkSearches* out) {
        if (!have(pos, kFieldsInFormFixed)) return VKERR_CORRUPT;
        // The count and the form name's length are in the fixed part, but the form name itself
        // comes after the last field record.
        std::uint32_t count = get16(at(pos + 8)), formLength = get16(at(pos + 10));
        std::uint32_t p = pos + kFieldsInFormFixed;
        VkText names, values;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!have(p, kFieldValueFixed)) return VKERR_CORRUPT;
            std::uint32_t length = get16(at(p)), nameLength = get16(at(p + 4)), valueLength = get16(at(p + 6));
            // The record may be longer than its parts because its length includes padding, but
            // never shorter. A 4-byte name with an 11-byte value needs 12 + 4 + 11 = 27, and a
            // stored 28 passes.
            if (length < kFieldValueFixed + nameLength + valueLength || !have(p, length)) return VKERR_CORRUPT;
            names.Append(gmbcs(at(p + kFieldValueFixed), nameLength));
            const std::uint8_t* v = at(p + kFieldValueFixed + nameLength);
            // The value opens with its own type word, so it needs 2 bytes before that can be read.
            if (valueLength < 2) return VKERR_CORRUPT;
            std::uint16_t type = get16(v);
            if (type == kTypeTextList) {
                // Type, count and length words come before the text of a list with one entry.
                if (valueLength < 6) return VKERR_CORRUPT;
                values.Append(gmbcs(v + 6, valueLength - 6));
            } else if (type == kTypeComposite) {
                std::string text(kSearchQueryMaxBytes, '\0');
                std::uint16_t n = 0;
                // Rich text is reduced to plain text, with n receiving the length. The type word
                // is left out, as the call starts at v + 2.
                if (ZSTATUS s = zphCompositeToText(v + 2, valueLength - 2, text.data(), 0xFFFF, &n)) return s;
                values.Append(VkString::FromGMBCS(text.data(), n));
            } else {
                return VKERR_CORRUPT;
            }
            p += even(length);
        }
        // After a field record the position may have been rounded past the end by one; have() then
        // fails, even for an empty form name.
        if (!have(p, formLength)) return VKERR_CORRUPT;
        VkString form = gmbcs(at(p), formLength);
        *next = p + formLength;
        return out->Append(VkSearchByFieldsInForm(form, names, values));
    }

    VKSTATUS folder(std::uint32_t pos, std::uint32_t* next, VkSearches* out) {
        if (!have(pos, kFolderFixed)) return VKERR_CORRUPT;
        std::uint32_t n = get16(at(pos + 8));
        if (!have(pos + kFolderFixed, n)) return VKERR_CORRUPT;
        *next = pos + kFolderFixed + n;
        return out->Append(VkSearchInFolder(gmbcs(at(pos + kFolderFixed), n)));
    }

    VKSTATUS formUsed(std::uint32_t pos, std::uint32_t* next, VkSearches* out) {
        std::uint32_t p = pos + kFormUsedFixed;
        // Reaching this word also proves that the 8 bytes before it are inside the value.
        if (!have(p, 2)) return VKERR_CORRUPT;
        std::uint32_t n = get16(at(p));
        if (!have(p + 2, 2 * n)) return VKERR_CORRUPT;
        // The length words come first, all together, and the names follow without separators. With
        // two forms, the texts start 6 bytes after p.
        std::uint32_t text = p + 2 + 2 * n;
        VkText forms;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t length = get16(at(p + 2 + 2 * i));
            if (!have(text, length)) return VKERR_CORRUPT;
            forms.Append(gmbcs(at(text), length));
            text += length;
        }
        *next = text;
        return out->Append(VkSearchByFormUsed(forms));
    }

    const std::uint8_t* Data;
    std::uint32_t Size;
};

// ---- Writing ----------------------------------------------------------------------------

class Writer {
public:
    explicit Writer(std::string* out) : Out(out) {}

    // The bytes go out in the machine's own order.
    void put16(std::uint16_t v) { Out->append(reinterpret_cast<const char*>(&v), 2); }
    void put32(std::uint32_t v) { Out->append(reinterpret_cast<const char*>(&v), 4); }
    void put64(const void* v) { Out->append(static_cast<const char*>(v), 8); }
    // A string without text can give a null pointer, which append must not be handed.
    void bytes(const VkString& s) { Out->append(s.GetTextPtr() ? s.GetTextPtr() : "", bytesOf(s)); }
    void pad() {
        // Pads by the size of the whole value. This also aligns each record, because the records
        // start after 8 bytes, at an even offset.
        if (Out->size() & 1) Out->push_back('\0');
    }
    // Sets the 16-bit length of the record that starts at start; 0xC000001B when it does
    // not fit the word or the value would outgrow the largest item.
    VKSTATUS close(std::size_t start) {
        // Measured before padding, so the pad byte is not counted. A folder record with a 5-byte
        // name stores 15, and one zero byte follows.
        std::size_t length = Out->size() - start;
        if (length > 0xFFFF || Out->size() > kSearchQueryMaxBytes) return VKERR_INVALID_PARAMETER;
        set16(&(*Out)[start + 2], static_cast<std::uint16_t>(length));
        pad();
        return 0;
    }

    VKSTATUS terms(std::uint32_t flags, const std::vector<VkString>& list) {
        // Refused before anything is written, since an extra term would have no length slot and
        // its text would be taken for the next record.
        if (list.size() > kMaxTerms) return VKERR_INVALID_PARAMETER;
        std::size_t start = Out->size();
        put16(kTermsSig);
        // A placeholder for the record length, which close() fills in at start + 2; the other
        // record forms do the same.
        put16(0);
        put32(flags);
        // Unused slots get length 0, which the reader skips, so the texts always begin at offset
        // 48.
        for (std::uint32_t i = 0; i < kMaxTerms; ++i) put32(i < list.size() ? bytesOf(list[i]) : 0);
        for (const VkString& t : list) bytes(t);
        return close(start);
    }

    // The values of one field record, starting at zero. A caller sets just what its kind needs;
    // kind 0 means an ordinary named field.
    struct Field {
        std::uint32_t kind = 0;
        std::uint16_t type = 0, code = 0;
        ZTIME first{}, second{};
        double number1 = 0, number2 = 0;
        VkString name, value;
    };

    // The order and widths of these puts are the layout Reader::field reads by fixed offsets: type
    // at 8, dates at 12 and 20, numbers at 28 and 36, lengths at 44 and 46.
    VKSTATUS field(const Field& f) {
        std::size_t start = Out->size();
        put16(kFieldSig);
        put16(0);
        put32(f.kind);
        put16(f.type);
        put16(f.code);
        put64(&f.first);
        put64(&f.second);
        put64(&f.number1);
        put64(&f.number2);
        // A length too large for the word is cut here, but the full text is still appended, so
        // close() sees a record over 0xFFFF and refuses it.
        put16(static_cast<std::uint16_t>(bytesOf(f.name)));
        put16(static_cast<std::uint16_t>(bytesOf(f.value)));
        bytes(f.name);
        bytes(f.value);
        return close(start);
    }

    std::string* Out;
};

ZTIME stored(const VkDatetime& d) {
    // A date that is neither defined nor a special case is stored as zeros.
    if (!d.IsDefined() && !d.IsSpecialCase()) return ZTIME{};
    return *d.GetTIMEDATE();
}

std::vector<VkString> entries(const VkText& text) {
    std::vector<VkString> out;
    // The constness is cast away to use the text's members; nothing is changed through t.
    VkText& t = const_cast<VkText&>(text);
    for (std::uint32_t i = 0, n = t.GetCount(); i < n; ++i) out.push_back(t[i].GetText());
    return out;
}

VkString joined(const VkText& text, const char* separator) {
    VkString s = VkString::FromGMBCS("", 0);
    text.GetText(&s, VkString(separator));
    return s;
}

VKSTATUS dateField(Writer::Field* f, std::uint32_t op, const VkDatetime& first, const VkDatetime& second,
                   std::int32_t days) {
    // Must come before the table access, which has just ten entries. The caller sets kind and name
    // itself, because both date criteria share this function.
    if (op >= 10) return VKERR_INVALID_PARAMETER;
    f->type = kTypeTime;
    f->code = kDateCodes[op];
    f->first = stored(first);
    f->second = stored(second);
    f->number1 = days;
    return 0;
}

VKSTATUS writeFieldsInForm(Writer& w, VkSearchByFieldsInForm& s, VkSearchLookup* lookup) {
    VkString form = s.GetFormName();
    std::vector<VkSearchLookup::Field> fields;
    // The record lists the form's fields in the form's order, and the criterion does not know
    // them, so it cannot be written without a lookup that knows the form.
    if (!lookup || !lookup->GetFormFields(form, &fields)) return VKERR_FIELDS_IN_FORM_INVALID;
    for (const VkString& name : entries(s.GetSearchBody()->FieldNames)) {
        bool found = false;
        // Checked up front because the loop that writes goes over the form's fields and would
        // silently leave out a criterion field that the form lacks.
        for (const auto& f : fields) found = found || VkStringCompare(f.Name, name, 0) == 0;
        if (!found) return VKERR_FIELDS_IN_FORM_INVALID;
    }
    // The count has to fit its 16-bit word.
    if (fields.size() > 0xFFFF) return VKERR_INVALID_PARAMETER;
    std::string* out = w.Out;
    std::size_t start = out->size();
    w.put16(kFieldsInFormSig);
    w.put16(0);
    w.put32(0);
    w.put16(static_cast<std::uint16_t>(fields.size()));
    w.put16(static_cast<std::uint16_t>(bytesOf(form)));
    for (const auto& f : fields) {
        VkString value = VkString::FromGMBCS("", 0);
        VKSTATUS found;
        {
            // With throw mode off, a field that the criterion does not hold comes back as a status
            // to test. The block ends the scope right after this one call.
            VkThrowModeScope quiet(false);
            found = s.GetFieldValue(f.Name, &value);
        }
        // A form field without a value is written with an empty one. A criterion with 2 fields on
        // a form with 5 therefore reads back with 5, three of them empty.
        if (found == VKERR_NO_MATCH) value = VkString::FromGMBCS("", 0);
        else if (found) return found;
        std::uint32_t n = bytesOf(value);
        std::size_t record = out->size();
        // Holds the place of this field record's length; like the value length below, it is set
        // once the value has been written.
        w.put16(0);
        w.put16(1);
        w.put16(static_cast<std::uint16_t>(bytesOf(f.Name)));
        std::size_t valueLengthAt = out->size();
        w.put16(0);
        w.put32(0);
        w.bytes(f.Name);
        std::size_t valueStart = out->size();
        if (f.RichText) {
            w.put16(kTypeComposite);
            w.put16(0xFF85);
            // Counts the word before it, itself, the four bytes after it and the text: 2 + 2 + 4 +
            // n.
            w.put16(static_cast<std::uint16_t>(8 + n));
            w.put32(0x0A000001);
            w.bytes(value);
            // This pad byte belongs to the value and is counted in its length, unlike the one
            // added after the record.
            if (n & 1) out->push_back('\0');
        } else {
            w.put16(kTypeTextList);
            w.put16(1);
            w.put16(static_cast<std::uint16_t>(n));
            w.bytes(value);
        }
        std::size_t valueLength = out->size() - valueStart;
        std::size_t length = out->size() - record;
        // The 1 leaves room for rounding up: 65534 is accepted, while 65535 would become 65536 and
        // not fit the word. An early return leaves half a record in out, which VkWriteSearchQuery
        // then drops.
        if (valueLength > 0xFFFF || length + 1 > 0xFFFF) return VKERR_INVALID_PARAMETER;
        set16(&(*out)[valueLengthAt], static_cast<std::uint16_t>(valueLength));
        // Unlike the length set by close(), this one includes the pad byte: a record of 27 bytes
        // stores 28.
        set16(&(*out)[record], static_cast<std::uint16_t>(even(static_cast<std::uint32_t>(length))));
        w.pad();
    }
    w.bytes(form);
    return w.close(start);
}

VKSTATUS writeOne(Writer& w, const VkSearch& search, VkSearchLookup* lookup) {
    // Tested before the conversions, since a handle converted from a criterion without a body has
    // none either, and the cases below use GetSearchBody() without testing it.
    if (!search.GetBody()) return VKERR_NOT_INITIALIZED_OBJECT;
    Writer::Field f;
    switch (search.GetSearchType()) {
        case VKSEARCHTYPE_BY_PLAIN_TEXT: return w.terms(0x20, {VkSearchByPlainText(search).GetText()});
        case VKSEARCHTYPE_BY_TEXT_TERMS: {
            // Converting gives a private copy, so nothing done here reaches the caller's
            // criterion.
            VkSearchByTextTerms s(search);
            // Stores the mode as one of two flags, the reverse of what Reader::terms does.
            return w.terms(s.GetTermMode() ? 0x08 : 0x04, entries(s.GetSearchBody()->Terms));
        }
        case VKSEARCHTYPE_BY_AUTHOR: {
            VkSearchByAuthor s(search);
            f.kind = 2;
            f.type = kTypeText;
            f.code = s.GetMatchFlag() ? kMatchCode : kNoMatchCode;
            f.name = VkString("$UpdatedBy");
            f.value = joined(s.GetSearchBody()->AuthorNames, ";");
            return w.field(f);
        }
        case VKSEARCHTYPE_BY_DATE: {
            VkSearchByDate s(search);
            auto* b = s.GetSearchBody();
            if (VKSTATUS st = dateField(&f, b->DateOperator, b->FirstDate, b->SecondDate, b->DayCount)) return st;
            f.kind = 1;
            f.name = VkString(b->CreationDateFlag ? "_CreationDate" : "_RevisionDate");
            // The text is written beside the binary values. On reading, the dates and the day
            // count are taken from the fixed part and this text is not used.
            if (b->FirstDate.IsDefined()) b->FirstDate.GetText(&f.value);
            else f.value = VkString(std::to_string(b->DayCount).c_str());
            return w.field(f);
        }
        case VKSEARCHTYPE_BY_TEXT_IN_FIELD: {
            VkSearchByTextInField s(search);
            f.type = kTypeText;
            f.code = s.GetMatchFlag() ? kMatchCode : kNoMatchCode;
            f.name = s.GetFieldName();
            f.value = s.GetText();
            return w.field(f);
        }
        case VKSEARCHTYPE_BY_NUMBER_IN_FIELD: {
            VkSearchByNumberInField s(search);
            // Keeps the index inside the six-entry table, as dateField does for dates.
            if (s.GetNumberOperator() >= 6) return VKERR_INVALID_PARAMETER;
            f.type = kTypeNumber;
            f.code = kNumberCodes[s.GetNumberOperator()];
            f.number1 = s.GetFirstNumber();
            f.number2 = s.GetSecondNumber();
            f.name = s.GetFieldName();
            return w.field(f);
        }
        case VKSEARCHTYPE_BY_DATE_IN_FIELD: {
            VkSearchByDateInField s(search);
            auto* b = s.GetSearchBody();
            // Leaves kind at 0, so the reader goes by the time type and not by a document date.
            if (VKSTATUS st = dateField(&f, b->DateOperator, b->FirstDate, b->SecondDate, b->DayCount)) return st;
            f.name = b->FieldName;
            return w.field(f);
        }
        case VKSEARCHTYPE_BY_FIELDS_IN_FORM: {
            VkSearchByFieldsInForm s(search);
            return writeFieldsInForm(w, s, lookup);
        }
        case VKSEARCHTYPE_IN_FOLDER: {
            VkString name = VkSearchInFolder(search).GetFolderName();
            std::uint32_t kind = 0;
            // The record has to state the folder's kind, so an unknown folder or a missing lookup
            // fails the write.
            if (!lookup || !lookup->GetFolderKind(name, &kind)) return VKERR_FOLDER_SEARCH_MISSING;
            std::size_t start = w.Out->size();
            w.put16(kFolderSig);
            w.put16(0);
            w.put32(kind == 1 ? 1 : 0);
            w.put16(static_cast<std::uint16_t>(bytesOf(name)));
            w.bytes(name);
            return w.close(start);
        }
        case VKSEARCHTYPE_BY_FORM_USED: {
            std::vector<VkString> forms = entries(VkSearchByFormUsed(search).GetSearchBody()->FormNames);
            // Here the lookup is optional: without one, or for a form it does not know, the entry
            // is written as given.
            if (lookup) {
                // The result of Split is not tested, so a failure has to arrive as a throw, which
                // VkWriteSearchQuery catches.
                VkThrowModeScope throwing(true);
                for (VkString& entry : forms) {
                    VkText parts, title;
                    // For an entry "A|B" the title is looked up under "A", and the joined parts of
                    // the title found replace the whole entry.
                    entry.Split(VkString("|"), &parts, 3);
                    if (lookup->GetFormTitle(parts[0].GetText(), &title)) entry = joined(title, "|");
                }
            }
            if (forms.size() > 0xFFFF) return VKERR_INVALID_PARAMETER;
            std::size_t start = w.Out->size();
            w.put16(kFormUsedSig);
            w.put16(0);
            w.put32(0);
            w.put16(static_cast<std::uint16_t>(forms.size()));
            // All lengths are put before the first name, as Reader::formUsed expects, so the two
            // loops cannot be merged.
            for (const VkString& s : forms) w.put16(static_cast<std::uint16_t>(bytesOf(s)));
            for (const VkString& s : forms) w.bytes(s);
            return w.close(start);
        }
        default: return VKERR_INVALID_PARAMETER;
    }
}

}  // namespace

// A size below 8 is reported as corrupt before value is touched, so a null value is fine with size
// 0; otherwise value must point to size readable bytes.
VKSTATUS VkReadSearchQuery(const void* value, std::uint32_t size, VkSearches* searches) {
    if (!searches) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkSearches list;
    VKSTATUS s;
    // Calls below may report a failure by return value or by throwing a VKSTATUS, and both end up
    // in s. Other exceptions, such as std::bad_alloc, pass on to the caller.
    try {
        s = Reader(static_cast<const std::uint8_t*>(value), size).read(&list);
    } catch (VKSTATUS thrown) {
        s = thrown;
    }
    // Called after the try block, so a status thrown from here reaches the caller instead of being
    // caught above.
    if (s) return VkRaiseStatus(s);
    *searches = list;
    return 0;
}

// The lookup may be null, but then folder and fields-in-form criteria fail. One failing criterion
// fails the whole query.
VKSTATUS VkWriteSearchQuery(const VkSearches& searches, VkSearchLookup* lookup, std::string* value) {
    if (!value) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::string out;
    Writer w(&out);
    // Together with the two bytes and the 32-bit word that follow, this makes the 8 bytes the
    // reader skips. They are written even for an empty list.
    w.put16(kTypeQuery);
    out.push_back(static_cast<char>(0x81));
    out.push_back(static_cast<char>(kHeader));
    w.put32(0);
    VKSTATUS s = 0;
    try {
        auto* body = searches.GetSearchesBody();
        bool previousPlain = true;
        // A list without a body counts as empty, and the first nonzero status ends the loop.
        for (std::size_t i = 0; body && i < body->Elements.size() && !s; ++i) {
            const VkSearch& e = body->Elements[i];
            bool plain = e.GetSearchType() == VKSEARCHTYPE_BY_PLAIN_TEXT;
            // A connector goes between two neighbours when neither is plain text. Author then date
            // gets one; author, plain text, date gets none.
            if (i > 0 && !plain && !previousPlain) s = w.terms(0x20, {VkString("AND")});
            if (!s) s = writeOne(w, e, lookup);
            previousPlain = plain;
        }
    } catch (VKSTATUS thrown) {
        s = thrown;
    }
    // The partly built value is dropped here, so the caller never receives a cut-off query.
    if (s) return VkRaiseStatus(s);
    *value = std::move(out);
    return 0;
}
