// Simple actions: the list, the generic body, the kinds with variable parts and the
// field values of the fields-in-form action.

#include "toolkit/design/vksimple.h"

#include <algorithm>
#include <cstring>

#include "toolkit/design/recbytes.h"
#include "toolkit/richtext/vkrtrec.h"

namespace {

using vkrec::bytesOf;
using vkrec::even;
using vkrec::get16;

// Records start on even addresses, so an odd buffer is refused, as is a missing place for the end
// pointer.
bool badBuffer(const std::uint8_t* buffer, std::uint8_t** end) {
    return !buffer || (reinterpret_cast<std::uintptr_t>(buffer) & 1) || !end;
}

std::uint32_t sizeOf(const VkFormula& f) { return VkRTCompiledSize(f); }

void putBytes(std::uint8_t*& p, const void* bytes, std::uint32_t n) {
    // Skipped for zero bytes because putText may pass a null pointer, which memcpy does not allow
    // even for an empty copy. The caller must have room for n bytes; nothing here checks it.
    if (n) std::memcpy(p, bytes, n);
    p += n;
}

void putText(std::uint8_t*& p, const VkString& s) { putBytes(p, s.IsNull() ? nullptr : s.GetTextPtr(), bytesOf(s)); }

void putFormula(std::uint8_t*& p, const VkFormula& f) {
    // Uses the same sizeOf as the GetVariableSize methods, so the space counted and the bytes
    // written agree.
    if (std::uint32_t n = sizeOf(f)) putBytes(p, f.GetCompiledFormula(), n);
}

VKSTATUS formulaFrom(const std::uint8_t* bytes, std::uint32_t n, VkFormula* out) {
    *out = VkFormula();
    // The output was emptied first, so a length of zero leaves no older formula behind.
    return n ? out->SetCompiledFormula(bytes, n, 0) : 0;
}

// Fixed part through the structure writer, then the rest.
VKSTATUS putFixed(std::uint8_t*& p, std::uint16_t structure, const std::string& fixed) {
    // The writer moves its pointer past what it wrote, and that becomes the new position. On
    // failure p stays where it was.
    void* out = p;
    if (ZSTATUS s = zphOdsWrite(&out, structure, fixed.data(), 1)) return s;
    p = static_cast<std::uint8_t*>(out);
    return 0;
}

struct KindRow {
    std::uint32_t kind;
    std::uint16_t signature;
};
// Maps kinds to record signatures for GetSignature. It lists more than FromRecord can read: 0xFF93
// and 0xFF85 have a row but no body class.
constexpr KindRow kKinds[] = {
    {1, 0xFF87},  {2, 0xFF8D}, {3, 0x88},    {4, 0xFF89},  {5, 0x8A},    {6, 0x8B},
    {7, 0xFF82},  {8, 0xFF8C}, {9, 0xFF8E},  {10, 0xFF90}, {11, 0xFF84}, {12, 0xFF93},
    {13, 0xFF85}, {14, 0x91},  {15, 0xFF86}, {16, 0xFF8F}, {17, 0xFF83},
};

// Structure numbers for the kinds kept in the plain base class. Zero means the base class cannot
// write the kind, which CanWrite relies on.
std::uint16_t genericStructure(std::uint32_t kind) {
    switch (kind) {
        case 3: return 337;
        case 5:
        case 6: return 341;
        case 14: return 364;
        default: return 0;
    }
}

}  // namespace

// ---- Field values --------------------------------------------------------------------

VkSimpleFieldValueBody::VkSimpleFieldValueBody() {
    // The first word of the fixed part is the record's whole length; a new value with no name or
    // data is just the fixed part long.
    std::uint16_t length = zphOdsLength(kStructure);
    std::memcpy(Fixed, &length, 2);
}

// Reads one value: fixed part, name, value data, then leftover bytes. The outputs are reset first,
// so a failed load reports length 0 and no next record. The step to the following record is the
// length rounded up to even.
VKSTATUS VkSimpleFieldValueBody::Load(const std::uint8_t* record, std::uint32_t available, std::uint32_t* recordLength,
                                      const std::uint8_t** next) {
    if (recordLength) *recordLength = 0;
    if (next) *next = nullptr;
    if (!record) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const std::uint32_t fixed = zphOdsLength(kStructure);
    if (available < fixed) return VkRaiseStatus(VKERR_RT_INVALID);
    const void* in = record;
    if (ZSTATUS s = zphOdsRead(&in, kStructure, Fixed, 1)) return VkRaiseStatus(s);
    const std::uint32_t total = vkrec::get16(Fixed), nameLength = vkrec::get16(Fixed + 4),
                        valueLength = vkrec::get16(Fixed + 6);
    // No overflow is possible: two 16-bit lengths and a small fixed size are added in 32 bits. If
    // the fixed part were 8 bytes, name 5, value 4 and total 19, used would be 17, leaving 2 bytes
    // for Extra and a step of 20.
    const std::uint32_t used = fixed + nameLength + valueLength;
    // The parts must lie inside the record and the record inside the data.
    if (used > total || total > available) return VkRaiseStatus(VKERR_RT_INVALID);
    const char* name = reinterpret_cast<const char*>(record + fixed);
    Name = nameLength ? VkString::FromGMBCS(name, nameLength) : VkString();
    Value.assign(reinterpret_cast<const char*>(record + fixed + nameLength), valueLength);
    // Bytes beyond the declared parts are kept so that PutRecord can write them back.
    Extra.assign(reinterpret_cast<const char*>(record + used), total - used);
    if (recordLength) *recordLength = even(total);
    // The last record may lack its pad byte, so the pointer is held at the end of the data, while
    // recordLength may be one more than available.
    if (next) *next = record + std::min(even(total), available);
    return 0;
}

VKSTATUS VkSimpleFieldValueBody::CopyFrom(const VkSimpleFieldValueBody& other) {
    std::memcpy(Fixed, other.Fixed, sizeof Fixed);
    Name = other.Name;
    Value = other.Value;
    Extra = other.Extra;
    return 0;
}

// Rounded up to even to count the zero byte PutRecord adds after an odd length.
std::uint32_t VkSimpleFieldValueBody::GetRecordSize() const {
    return even(zphOdsLength(kStructure) + bytesOf(Name) + std::uint32_t(Value.size() + Extra.size()));
}

// The buffer must have room for GetRecordSize bytes, as no size is passed. end is set only on
// success.
VKSTATUS VkSimpleFieldValueBody::PutRecord(std::uint8_t* buffer, std::uint8_t** end) const {
    if (badBuffer(buffer, end)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint8_t* p = buffer;
    void* out = p;
    if (ZSTATUS s = zphOdsWrite(&out, kStructure, Fixed, 1)) return VkRaiseStatus(s);
    p = static_cast<std::uint8_t*>(out);
    putText(p, Name);
    putBytes(p, Value.data(), std::uint32_t(Value.size()));
    putBytes(p, Extra.data(), std::uint32_t(Extra.size()));
    if ((p - buffer) & 1) *p++ = 0;
    *end = p;
    return 0;
}

// Copies the body instead of sharing it, so a change to one value does not show in the other. A
// source of another class leaves this value as it was; an empty source empties it.
VkSimpleFieldValue& VkSimpleFieldValue::operator=(const VkSimpleFieldValue& other) {
    if (this == &other) return *this;
    if (other.GetBody() && other.GetBody()->GetClassID() != VKCLASSID_SIMPLEFIELDVALUEBODY) {
        VkRaiseStatus(VKERR_CONVERSION);
        return *this;
    }
    ReleaseBody();
    if (other.GetBody()) {
        auto* body = new VkSimpleFieldValueBody();
        body->CopyFrom(*other.GetFieldValueBody());
        VkSmartPtr::operator=(body);
    }
    return *this;
}

std::uint32_t VkSimpleFieldValue::GetRecordSize() const {
    if (!Body) {
        VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        return 0;
    }
    // Zero is also what an empty handle returns above, after raising the error, so a sum over
    // several values simply goes on.
    return GetFieldValueBody()->GetRecordSize();
}

VKSTATUS VkSimpleFieldValue::PutRecord(std::uint8_t* buffer, std::uint8_t** end) const {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetFieldValueBody()->PutRecord(buffer, end);
}

VkSimpleFieldValueArray& VkSimpleFieldValueArray::operator=(const VkSimpleFieldValueArray& other) {
    if (this == &other) return *this;
    VkTamselClass::operator=(other);
    Elements.clear();
    // Taken over before the appends, so that copying does not step the capacity up again.
    Capacity = other.Capacity;
    for (const VkSimpleFieldValue& v : other.Elements) Append(v);
    return *this;
}

VKSTATUS VkSimpleFieldValueArray::Append(const VkSimpleFieldValue& value) {
    // Capacity is only a counted figure in steps of ten; the vector manages its own storage. From
    // 0 it goes to 10, and at 10 elements to 20.
    if (Elements.size() == Capacity) Capacity = (Capacity / 10 + 1) * 10;
    Elements.emplace_back();
    // Goes through the assignment operator above, which gives the array its own copy of the body.
    Elements.back() = value;
    return 0;
}

std::uint32_t VkSimpleFieldValueArray::GetRecordSize() const {
    std::uint32_t total = 0;
    for (const VkSimpleFieldValue& v : Elements) total += v.GetRecordSize();
    return total;
}

// Writes the values back to back. Their sizes are even, so each one starts on the even address its
// own check asks for. The first failure ends the call with end untouched.
VKSTATUS VkSimpleFieldValueArray::PutRecord(std::uint8_t* buffer, std::uint8_t** end) const {
    if (badBuffer(buffer, end)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint8_t* p = buffer;
    for (const VkSimpleFieldValue& v : Elements)
        if (VKSTATUS s = v.PutRecord(p, &p)) return s;
    *end = p;
    return 0;
}

// ---- One simple action ------------------------------------------------------------------

std::uint16_t VkSimpleActionBody::Word(std::uint32_t offset) const {
    // Reading beyond the fixed part gives 0, so a length that is not there counts as an empty
    // part.
    return offset + 2 <= Fixed.size() ? vkrec::get16(Fixed.data() + offset) : 0;
}

// The class decides the structure; only the plain base class has to look at Kind, as it serves
// several record types.
std::uint32_t VkSimpleActionBody::Structure() const {
    switch (GetClassID()) {
        case VKCLASSID_SIMPLEACTIONBODY: return genericStructure(Kind);
        case VKCLASSID_SIMPLEDATABASEACTIONBODY: return 336;
        case VKCLASSID_SIMPLEFIELDSINFORMACTIONBODY: return 338;
        case VKCLASSID_SIMPLEFOLDERACTIONBODY: return 361;
        case VKCLASSID_SIMPLEMODIFYFIELDACTIONBODY: return 317;
        case VKCLASSID_SIMPLERUNAGENTACTIONBODY: return 363;
        case VKCLASSID_SIMPLERUNFORMULAACTIONBODY: return 332;
        case VKCLASSID_SIMPLESENDMAILACTIONBODY: return 335;
        case VKCLASSID_SIMPLESENDNEWSLETTERACTIONBODY: return 362;
        case VKCLASSID_SIMPLESENDREPLYACTIONBODY: return 327;
        default: return 0;
    }
}

// Converts the fixed part, lets the class take its variable part, and keeps what is left in
// Trailing. Errors are returned without being raised, so that FromRecord can free the body first.
VKSTATUS VkSimpleActionBody::Load(std::uint16_t structure, const std::uint8_t* record, std::uint32_t length) {
    if (!record) return VKERR_INVALID_PARAMETER;
    const std::uint32_t fixed = zphOdsLength(structure);
    // A record shorter than its own fixed part is damaged.
    if (fixed == 0 || length < fixed) return VKERR_RT_INVALID;
    // Converted into a separate string, so a failed conversion leaves the current fixed part
    // alone.
    std::string host(fixed, '\0');
    const void* in = record;
    if (ZSTATUS s = zphOdsRead(&in, structure, host.data(), 1)) return s;
    // Must be in place before LoadVariable, which reads its lengths from here through Word.
    Fixed.swap(host);
    FixedLength = fixed;
    std::uint32_t used = 0;
    if (VKSTATUS s = LoadVariable(record + fixed, record + length, &used)) {
        // An empty Fixed makes PutRecord refuse the body, so a half-loaded action cannot be
        // written.
        Fixed.clear();
        FixedLength = 0;
        return s;
    }
    // Relies on LoadVariable reporting no more than the bytes it was given; a larger figure would
    // wrap this unsigned length.
    Trailing.assign(reinterpret_cast<const char*>(record + fixed + used), length - fixed - used);
    return 0;
}

VKSTATUS VkSimpleActionBody::LoadVariable(const std::uint8_t*, const std::uint8_t*, std::uint32_t* used) {
    *used = 0;
    // The base class has no variable part, so everything after its fixed part lands in Trailing.
    return 0;
}

// Chooses the class by signature and loads the record. Returns a new body for the caller to take
// over, or null with the reason in status; an unknown signature gives VKERR_RT_WRONG_TYPE.
VkSimpleActionBody* VkSimpleActionBody::FromRecord(std::uint16_t signature, const std::uint8_t* record,
                                                   std::uint32_t length, VKSTATUS* status) {
    VkSimpleActionBody* body = nullptr;
    VKSTATUS s = 0;
    switch (signature) {
        case 0x88:
        case 0x8A:
        case 0x8B:
        case 0x91: {
            body = new VkSimpleActionBody();
            body->Kind = signature == 0x88 ? 3 : signature == 0x8A ? 5 : signature == 0x8B ? 6 : 14;
            s = body->Load(genericStructure(body->Kind), record, length);
            break;
        }
        case 0xFF87:
        case 0xFF82:
        case 0xFF8C:
        case 0xFF8D:
        case 0xFF8E:
        case 0xFF90:
        case 0xFF83: {
            VkSimpleTextActionBody* text = nullptr;
            if (signature == 0xFF87) text = new VkSimpleTextActionBody(VKCLASSID_SIMPLEDATABASEACTIONBODY, 336, 2);
            else if (signature == 0xFF82)
                text = new VkSimpleTextActionBody(VKCLASSID_SIMPLEMODIFYFIELDACTIONBODY, 317, 2);
            else if (signature == 0xFF90) text = new VkSimpleTextActionBody(VKCLASSID_SIMPLERUNAGENTACTIONBODY, 363, 1);
            else if (signature == 0xFF83)
                text = new VkSimpleTextActionBody(VKCLASSID_SIMPLESENDREPLYACTIONBODY, 327, 1);
            else text = new VkSimpleTextActionBody(VKCLASSID_SIMPLEFOLDERACTIONBODY, 361, 1);
            body = text;
            s = text->LoadRecord(signature, record, length);
            break;
        }
        case 0xFF84:
        case 0xFF92: {
            auto* formula = new VkSimpleRunFormulaActionBody();
            body = formula;
            s = formula->LoadRecord(record, length);
            break;
        }
        case 0xFF86:
        case 0xFF8F: {
            auto* mail = new VkSimpleMailActionBody(signature == 0xFF8F);
            body = mail;
            s = mail->LoadRecord(record, length);
            break;
        }
        case 0xFF89: {
            auto* fields = new VkSimpleFieldsInFormActionBody();
            body = fields;
            s = fields->LoadRecord(record, length);
            break;
        }
        default: s = VKERR_RT_WRONG_TYPE; break;
    }
    // Any nonzero status discards the body, warnings included. For an unknown signature body is
    // still null and the delete does nothing.
    if (s) {
        delete body;
        body = nullptr;
    }
    if (status) *status = s;
    return body;
}

bool VkSimpleActionBody::CanWrite() const {
    return GetClassID() != VKCLASSID_SIMPLEACTIONBODY || genericStructure(Kind) != 0;
}

// Must count the same parts as PutRecord writes, since callers size the buffer by it.
std::uint32_t VkSimpleActionBody::GetRecordSize() const {
    return even(FixedLength + GetVariableSize() + std::uint32_t(Trailing.size()));
}

VKSTATUS VkSimpleActionBody::PutRecord(std::uint8_t* buffer, std::uint8_t** end) const {
    if (badBuffer(buffer, end)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // Fixed is filled only by Load or CopyFrom, so an action that has had neither is refused here.
    if (Fixed.empty() || !FixedLength || !Kind) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!CanWrite()) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    std::uint8_t* p = buffer;
    if (VKSTATUS s = putFixed(p, static_cast<std::uint16_t>(Structure()), Fixed)) return VkRaiseStatus(s);
    // The variable part goes between the fixed part and Trailing, the order in which Load split
    // them.
    PutVariable(p);
    putBytes(p, Trailing.data(), std::uint32_t(Trailing.size()));
    if ((p - buffer) & 1) *p++ = 0;
    *end = p;
    return 0;
}

// Does not compare classes; the overrides do so before calling it, which is what makes their casts
// valid.
VKSTATUS VkSimpleActionBody::CopyFrom(const VkSimpleActionBody& other) {
    Fixed = other.Fixed;
    FixedLength = other.FixedLength;
    Trailing = other.Trailing;
    Kind = other.Kind;
    return 0;
}

// The result is a double so that -1 can stand for a kind without a row next to the 16-bit
// signatures.
double VkSimpleActionBody::GetSignature() const {
    for (const KindRow& row : kKinds)
        if (row.kind == Kind) return row.signature;
    return -1;
}

VKSTATUS VkSimpleActionBody::SetKind(std::uint32_t kind) {
    // Accepts 1 to 11 and 15 to 17. Kind 14 is refused here although FromRecord can produce it
    // from signature 0x91.
    if (kind < 1 || kind > 17 || (kind >= 12 && kind <= 14)) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    // Only the number changes; the fixed part already loaded is not converted to suit the new
    // kind.
    Kind = kind;
    return 0;
}

std::uint32_t VkSimpleAction::GetRecordSize() const {
    if (!Body) {
        VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        return 0;
    }
    return GetSimpleActionBody()->GetRecordSize();
}

VKSTATUS VkSimpleAction::PutRecord(std::uint8_t* buffer, std::uint8_t** end) const {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetSimpleActionBody()->PutRecord(buffer, end);
}

// ---- Texts ------------------------------------------------------------------------------

VKSTATUS VkSimpleTextActionBody::LoadRecord(std::uint16_t signature, const std::uint8_t* record, std::uint32_t length) {
    // Recovers the kind, which the shared class alone does not tell. The default is reached by
    // 0xFF83, the one other signature FromRecord sends here.
    switch (signature) {
        case 0xFF87: Kind = 1; break;
        case 0xFF82: Kind = 7; break;
        case 0xFF8C: Kind = 8; break;
        case 0xFF8D: Kind = 2; break;
        case 0xFF8E: Kind = 9; break;
        case 0xFF90: Kind = 10; break;
        default: Kind = 17; break;
    }
    return Load(Struct, record, length);
}

// The lengths sit in the words at offsets 8 and 10, the second used only when Texts is 2. With
// lengths 5 and 3, the first text starts at p, the second at p + 5, and used is 8; there is no
// padding between them.
VKSTATUS VkSimpleTextActionBody::LoadVariable(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t* used) {
    std::uint32_t at = 0;
    for (int i = 0; i < Texts; ++i) {
        const std::uint32_t n = Word(8 + 2 * i);
        // Compared with what remains, not by adding to the pointer; at cannot pass the end, so the
        // subtraction does not wrap.
        if (n > std::uint32_t(end - p) - at) return VKERR_RT_INVALID;
        Text[i] = n ? VkString::FromGMBCS(reinterpret_cast<const char*>(p + at), n) : VkString();
        at += n;
    }
    *used = at;
    return 0;
}

std::uint32_t VkSimpleTextActionBody::GetVariableSize() const {
    // A class with one text leaves the second out, matching the loop in PutVariable.
    return bytesOf(Text[0]) + (Texts > 1 ? bytesOf(Text[1]) : 0);
}

void VkSimpleTextActionBody::PutVariable(std::uint8_t*& p) const {
    for (int i = 0; i < Texts; ++i) putText(p, Text[i]);
}

VKSTATUS VkSimpleTextActionBody::CopyFrom(const VkSimpleActionBody& other) {
    // Checked first because the cast below is only valid for the same class.
    if (other.GetClassID() != GetClassID()) return VkRaiseStatus(VKERR_CONVERSION);
    VkSimpleActionBody::CopyFrom(other);
    const auto& from = static_cast<const VkSimpleTextActionBody&>(other);
    Text[0] = from.Text[0];
    Text[1] = from.Text[1];
    return 0;
}

// ---- Run formula -----------------------------------------------------------------------

VKSTATUS VkSimpleRunFormulaActionBody::LoadRecord(const std::uint8_t* record, std::uint32_t length) {
    Kind = VKSIMPLEACTION_RUN_FORMULA;
    return Load(332, record, length);
}

VKSTATUS VkSimpleRunFormulaActionBody::LoadVariable(const std::uint8_t* p, const std::uint8_t* end,
                                                    std::uint32_t* used) {
    // The word at offset 8 is the formula's length in bytes. Bytes after the formula are left to
    // Load, which keeps them in Trailing.
    const std::uint32_t n = Word(8);
    if (n > std::uint32_t(end - p)) return VKERR_RT_INVALID;
    if (VKSTATUS s = formulaFrom(p, n, &Formula)) return s;
    *used = n;
    return 0;
}

std::uint32_t VkSimpleRunFormulaActionBody::GetVariableSize() const { return sizeOf(Formula); }

void VkSimpleRunFormulaActionBody::PutVariable(std::uint8_t*& p) const { putFormula(p, Formula); }

VKSTATUS VkSimpleRunFormulaActionBody::CopyFrom(const VkSimpleActionBody& other) {
    if (other.GetClassID() != GetClassID()) return VkRaiseStatus(VKERR_CONVERSION);
    VkSimpleActionBody::CopyFrom(other);
    Formula = static_cast<const VkSimpleRunFormulaActionBody&>(other).Formula;
    return 0;
}

// ---- Send mail and newsletter ------------------------------------------------------------

VKSTATUS VkSimpleMailActionBody::LoadRecord(const std::uint8_t* record, std::uint32_t length) {
    // Both come from the flag given to the constructor, so kind and structure cannot disagree.
    Kind = Newsletter ? VKSIMPLEACTION_SEND_NEWSLETTER : VKSIMPLEACTION_SEND_MAIL;
    return Load(Newsletter ? 362 : 335, record, length);
}

// Parts 0 to 3 have the bits 0x08, 0x10, 0x20 and 0x40 in the word at offset 4; part 4 is text in
// every case. Flags of 0x28 make parts 0 and 2 formulas.
bool VkSimpleMailActionBody::IsFormulaPart(int part) const { return part < 4 && (Word(4) & (0x08u << part)); }

std::uint16_t VkSimpleMailActionBody::StoredPartLength(int part) const {
    // The five lengths begin at offset 16 in a newsletter and at 8 in a mail, so part 2 is read
    // from 20 or 12.
    return Word((Newsletter ? 16 : 8) + 2 * part);
}

// A newsletter starts with one extra text whose length is at offset 12; the five parts follow in
// both kinds. A part of length 0 takes no space and is skipped.
VKSTATUS VkSimpleMailActionBody::LoadVariable(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t* used) {
    const std::uint32_t available = std::uint32_t(end - p);
    std::uint32_t at = 0;
    if (Newsletter) {
        const std::uint32_t n = Word(12);
        if (n > available) return VKERR_RT_INVALID;
        Leading = n ? VkString::FromGMBCS(reinterpret_cast<const char*>(p), n) : VkString();
        at = n;
    }
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t n = StoredPartLength(i);
        if (!n) continue;
        if (n > available - at) return VKERR_RT_INVALID;
        if (IsFormulaPart(i)) {
            if (VKSTATUS s = formulaFrom(p + at, n, &Formulas[i])) return s;
        } else {
            const char* text = reinterpret_cast<const char*>(p + at);
            // A stored text may be filled up with zeros, and only what precedes the first one is
            // the text. Six bytes holding "Bob" and three zeros give a 3-byte string.
            const void* zero = std::memchr(text, 0, n);
            const std::uint32_t bytes = zero ? std::uint32_t(static_cast<const char*>(zero) - text) : n;
            Texts[i] = bytes ? VkString::FromGMBCS(text, bytes) : VkString();
        }
        // Moves on by the stored length, zeros included, or the next part would be read from the
        // padding.
        at += n;
    }
    *used = at;
    return 0;
}

std::uint32_t VkSimpleMailActionBody::GetVariableSize() const {
    std::uint32_t total = Newsletter ? bytesOf(Leading) : 0;
    // Only the parts the fixed part announces are written.
    for (int i = 0; i < 5; ++i)
        if (StoredPartLength(i)) total += IsFormulaPart(i) ? sizeOf(Formulas[i]) : TextPartSize(i);
    return total;
}

// A text part keeps the zero bytes it was stored with.
std::uint32_t VkSimpleMailActionBody::TextPartSize(int part) const {
    // Room for the text, one zero and padding to even, but no less than was stored. For "Bob"
    // stored in 6 bytes, even(3 + 1) is 4, so 6 is kept.
    return std::max<std::uint32_t>(StoredPartLength(part), even(bytesOf(Texts[part]) + 1));
}

void VkSimpleMailActionBody::PutVariable(std::uint8_t*& p) const {
    if (Newsletter) putText(p, Leading);
    for (int i = 0; i < 5; ++i) {
        // Must skip the same parts as GetVariableSize, otherwise more bytes would be written than
        // were counted.
        if (!StoredPartLength(i)) continue;
        if (IsFormulaPart(i)) {
            putFormula(p, Formulas[i]);
            continue;
        }
        const std::uint32_t n = bytesOf(Texts[i]);
        putText(p, Texts[i]);
        // At least 1, because TextPartSize includes a closing zero; the subtraction therefore
        // cannot wrap.
        const std::uint32_t pad = TextPartSize(i) - n;
        std::memset(p, 0, pad);
        p += pad;
    }
}

VKSTATUS VkSimpleMailActionBody::CopyFrom(const VkSimpleActionBody& other) {
    if (other.GetClassID() != GetClassID()) return VkRaiseStatus(VKERR_CONVERSION);
    VkSimpleActionBody::CopyFrom(other);
    const auto& from = static_cast<const VkSimpleMailActionBody&>(other);
    Leading = from.Leading;
    for (int i = 0; i < 5; ++i) {
        // Just one form of a part is copied and the other is emptied, so nothing from an earlier
        // content of this body remains. Part 4 has no formula, hence the test.
        if (i < 4) Formulas[i] = from.IsFormulaPart(i) ? from.Formulas[i] : VkFormula();
        Texts[i] = from.IsFormulaPart(i) ? VkString() : from.Texts[i];
    }
    return 0;
}

// ---- Fields in form --------------------------------------------------------------------

VKSTATUS VkSimpleFieldsInFormActionBody::LoadRecord(const std::uint8_t* record, std::uint32_t length) {
    Kind = VKSIMPLEACTION_FIELDS_IN_FORM;
    return Load(338, record, length);
}

// The word at offset 8 announces the number of values and the one at 10 the length of the form
// name that follows them.
VKSTATUS VkSimpleFieldsInFormActionBody::LoadVariable(const std::uint8_t* p, const std::uint8_t* end,
                                                      std::uint32_t* used) {
    const std::uint32_t announced = Word(8), nameLength = Word(10);
    const std::uint32_t available = std::uint32_t(end - p);
    // The values end where the form name begins: fewer values than announced may fit.
    const std::uint32_t valuesEnd = available > nameLength ? available - nameLength : 0;
    std::uint32_t at = 0;
    Values = VkSimpleFieldValueArray();
    for (std::uint32_t i = 0; i < announced && at < valuesEnd; ++i) {
        auto* body = new VkSimpleFieldValueBody();
        // Holds the body from here on, so the early return below does not leak it.
        VkSimpleFieldValue value(body);
        std::uint32_t length = 0;
        // Limited to valuesEnd, so a value that claims too much fails instead of running into the
        // form name.
        if (VKSTATUS s = body->Load(p + at, valuesEnd - at, &length, nullptr)) return s;
        Values.Append(value);
        // The rounded length can be one more than the data holds; the limit keeps the subtraction
        // after the loop from wrapping.
        at = std::min(at + length, available);
    }
    if (available - at < nameLength) return VKERR_RT_INVALID;
    // The name is kept as stored, so that it is written back unchanged.
    FormName = nameLength ? VkString::FromGMBCS(reinterpret_cast<const char*>(p + at), nameLength) : VkString();
    *used = at + nameLength;
    return 0;
}

std::uint32_t VkSimpleFieldsInFormActionBody::GetVariableSize() const {
    return Values.GetRecordSize() + bytesOf(FormName);
}

void VkSimpleFieldsInFormActionBody::PutVariable(std::uint8_t*& p) const {
    // Values refuse an odd address, so they need p to be even on entry and stay in front of the
    // name, whose length may be odd.
    for (std::uint32_t i = 0; i < Values.GetCount(); ++i) Values[i].PutRecord(p, &p);
    putText(p, FormName);
}

VKSTATUS VkSimpleFieldsInFormActionBody::CopyFrom(const VkSimpleActionBody& other) {
    if (other.GetClassID() != GetClassID()) return VkRaiseStatus(VKERR_CONVERSION);
    VkSimpleActionBody::CopyFrom(other);
    const auto& from = static_cast<const VkSimpleFieldsInFormActionBody&>(other);
    FormName = from.FormName;
    Values = from.Values;
    return 0;
}

// ---- The list ---------------------------------------------------------------------------

VkSimpleActionsBody::VkSimpleActionsBody() {
    // The header is held as raw bytes, signature first and length second, unlike the actions'
    // fixed parts, which are converted on reading.
    Header.push_back(static_cast<char>(kHeaderSignature));
    Header.push_back(static_cast<char>(zphOdsLength(kHeaderStructure)));
}

VKSTATUS VkSimpleActionsBody::CopyFrom(const VkSimpleActionsBody& other) {
    Header = other.Header;
    Elements = other.Elements;
    // At least 10, even when the source is an empty list.
    Capacity = std::max<std::uint32_t>(other.Capacity, 10);
    return 0;
}

// The header is rounded up by itself, matching the zero byte PutRecord puts between an odd header
// and the first action.
std::uint32_t VkSimpleActionsBody::GetRecordSize() const {
    std::uint32_t total = even(std::uint32_t(Header.size()));
    for (const VkSimpleAction& a : Elements) total += a.GetRecordSize();
    return total;
}

VKSTATUS VkSimpleActionsBody::PutRecord(std::uint8_t* buffer, std::uint8_t** end) const {
    if (badBuffer(buffer, end)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint8_t* p = buffer;
    putBytes(p, Header.data(), std::uint32_t(Header.size()));
    if (Header.size() & 1) *p++ = 0;
    // An action that cannot be written ends the whole call; end is then not set, though the buffer
    // already holds the earlier records.
    for (const VkSimpleAction& a : Elements)
        if (VKSTATUS s = a.PutRecord(p, &p)) return s;
    *end = p;
    return 0;
}

// Appends the actions found in a run of records without a list header. If it stops early, the ones
// already appended stay in the list.
VKSTATUS VkSimpleActionsBody::ParseActions(const std::uint8_t* data, std::uint32_t size) {
    std::uint32_t consumed = 0;
    while (consumed < size) {
        std::uint16_t signature = 0;
        std::uint32_t length = 0, header = 0;
        if (!VkRTRecordLength(data + consumed, size - consumed, &signature, &length, &header) ||
            length > size - consumed)
            return VKWARN_CD_LENGTH;
        VKSTATUS s = 0;
        VkSimpleActionBody* body = VkSimpleActionBody::FromRecord(signature, data + consumed, length, &s);
        if (!body) return VkRaiseStatus(s);
        if (VKSTATUS a = Append(VkSimpleAction(body))) return a;
        // Limited so that a last record without its pad byte ends the loop exactly: with 13 bytes
        // left and a length of 13, even gives 14 but 13 are added. Load refuses records shorter
        // than their nonzero fixed part, so each round makes progress.
        consumed += std::min(even(length), size - consumed);
    }
    return 0;
}

VKSTATUS VkSimpleActionsBody::Append(const VkSimpleAction& action) {
    // Adding the eleventh action at capacity 10 gives (11 / 10 + 1) * 10, which is 20.
    if (Elements.size() + 1 > Capacity) Capacity = (std::uint32_t(Elements.size() + 1) / 10 + 1) * 10;
    Elements.push_back(action);
    return 0;
}

VKSTATUS VkSimpleActionsBody::Remove(std::uint32_t index, std::uint32_t count) {
    if (index > Elements.size()) return VkRaiseStatus(VKERR_SUBSCRIPT_RANGE);
    VKSTATUS result = 0;
    // Subtracting avoids the wrap that index + count could have. With 5 actions, index 3 and count
    // 4, the last two are removed and the result is a warning. An index equal to the size is
    // accepted and removes nothing.
    if (count > Elements.size() - index) {
        count = std::uint32_t(Elements.size()) - index;
        result = VKWARN_END_OF_DATA;
    }
    Elements.erase(Elements.begin() + index, Elements.begin() + index + count);
    return result;
}

double VkSimpleActionsBody::GetFirstSignature() const {
    // Covers both an empty list and a first action without a body.
    if (Elements.empty() || !Elements.front().GetBody()) return -1;
    return Elements.front().GetSimpleActionBody()->GetSignature();
}

// Starts empty and gets a list body of its own, so appending to the copy does not lengthen the
// source.
VkSimpleActions::VkSimpleActions(const VkSimpleActions& other) : VkSmartPtr() { CopyBodyFrom(other); }

VkSimpleActions& VkSimpleActions::operator=(const VkSimpleActions& other) {
    if (this != &other) CopyBodyFrom(other);
    return *this;
}

VKSTATUS VkSimpleActions::CopyBodyFrom(const VkSimpleActions& other) {
    // Released before the source is examined: an empty source or one of another class leaves this
    // handle empty. VkSimpleFieldValue differs, keeping its old body when the class is wrong.
    ReleaseBody();
    if (!other.GetBody()) return 0;
    if (other.GetBody()->GetClassID() != VKCLASSID_SIMPLEACTIONSBODY) return VkRaiseStatus(VKERR_CONVERSION);
    auto* body = new VkSimpleActionsBody();
    body->CopyFrom(*other.GetSimpleActionsBody());
    VkSmartPtr::operator=(body);
    return 0;
}

VKSTATUS VkSimpleActions::Append(const VkSimpleAction& action) {
    // The list comes into being with the first append; the other calls here treat a handle without
    // one as an error.
    if (!Body) VkSmartPtr::operator=(new VkSimpleActionsBody());
    return GetSimpleActionsBody()->Append(action);
}

VKSTATUS VkSimpleActions::Remove(std::uint32_t index, std::uint32_t count) {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetSimpleActionsBody()->Remove(index, count);
}

std::uint32_t VkSimpleActions::GetCount() const {
    if (!Body) {
        VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        return 0;
    }
    return std::uint32_t(GetSimpleActionsBody()->Elements.size());
}

VkSimpleAction VkSimpleActions::GetAt(std::uint32_t index) const {
    // There is no status to return and no element to hand out, so a bad index throws; the line
    // below depends on control not coming back.
    if (!Body || index >= GetSimpleActionsBody()->Elements.size()) VkThrowStatus(VKERR_SUBSCRIPT_RANGE);
    return GetSimpleActionsBody()->Elements[index];
}

std::uint32_t VkSimpleActions::GetRecordSize() const {
    if (!Body) {
        VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        return 0;
    }
    return GetSimpleActionsBody()->GetRecordSize();
}

VKSTATUS VkSimpleActions::PutRecord(std::uint8_t* buffer, std::uint8_t** end) const {
    if (!Body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetSimpleActionsBody()->PutRecord(buffer, end);
}

// An empty handle needs data that begins with the list header. A handle that already has a list
// takes further records without one, so a list can be read in several pieces by repeated calls.
VKSTATUS VkSimpleActions::ReadRecords(const void* data, std::uint32_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (!p) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint16_t signature = 0;
    std::uint32_t length = 0, header = 0;
    if (!VkRTRecordLength(p, size, &signature, &length, &header) || length > size)
        return VkRaiseStatus(VKERR_RT_INVALID);
    const bool isHeader = signature == VkSimpleActionsBody::kHeaderSignature;
    std::uint32_t skip = 0;
    if (!Body) {
        if (!isHeader) return VkRaiseStatus(VKERR_RT_WRONG_TYPE);
        auto* body = new VkSimpleActionsBody();
        // Stored at its full length, so any header bytes beyond signature and length are written
        // back too.
        body->Header.assign(reinterpret_cast<const char*>(p), length);
        VkSmartPtr::operator=(body);
        skip = std::min(even(length), size);
    } else if (isHeader) {
        // A second header would start another list, so it is refused and the current one stays
        // unchanged.
        return VkRaiseStatus(VKERR_RT_WRONG_TYPE);
    }
    // skip is 0 for a continuation. If parsing fails, the new body and the actions read so far
    // remain in the handle.
    return GetSimpleActionsBody()->ParseActions(p + skip, size - skip);
}

VKSTATUS VkSimpleActions::ReadFromMemoryHandle(ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size) {
    // The size test subtracts the offset only after the offset is known to fit, so large values
    // cannot wrap around it.
    std::uint32_t blockSize = 0;
    // The range must lie inside the block.
    if (zphMemSize(handle, &blockSize) || offset > blockSize || size > blockSize - offset)
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    auto* base = static_cast<const std::uint8_t*>(zphMemLock(handle));
    if (!base) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // The result is held until after the unlock, so a failed read also releases the lock. Actions
    // keep their own copies of the record bytes they store raw.
    VKSTATUS s = ReadRecords(base + offset, size);
    zphMemUnlock(handle);
    return s;
}
