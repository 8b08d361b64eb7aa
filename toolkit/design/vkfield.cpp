// The field body: its records, their defaults, reading, naming, commit and the
// normalisation before a form is saved.

#include "toolkit/design/vkfield.h"

#include <cstring>
#include <string>

#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtcrsr.h"
#include "toolkit/design/vkshfield.h"

namespace {

// Keeps one form field as a 36-byte fixed record followed by six variable parts, with optional
// companion records beside it. Edits read the fixed record, change it and write it back, moving
// later parts when one changes size. The field's script lives outside the record, in two note
// items named after the field, and is cached on first use. A shared reference takes its content
// from the field in a shared-field note. Before output PrepareForSave normalises the record,
// GetSize adds a missing begin and end pair, and Commit writes the records in their fixed order.
constexpr std::uint16_t kExtSignature = 0xFFB0;
constexpr std::uint16_t kExt2Signature = 0xFFFE;
constexpr std::uint16_t kControlSignature = 0xFFF7;
constexpr std::uint16_t kFieldStructure = 118;
constexpr std::uint16_t kOldFieldStructure = 112;
constexpr std::uint16_t kExtStructure = 342;
constexpr std::uint16_t kExt2Structure = 672;
constexpr std::uint16_t kControlStructure = 636;
// Size of the fixed part, and so the offset of the first variable part. It has to match what
// kFieldStructure takes on disk.
constexpr std::uint32_t kFixed = 36;

// Rounds up to an even length, as records are padded to whole words: 41 gives 42, and 42 stays 42.
std::uint32_t even(std::uint32_t n) { return (n + 1u) & ~1u; }

struct Defaults {
    std::uint16_t flags, dataType, delimiters;
};

// The last case serves type 48 and every other type without a case of its own, so an unknown type
// gets text defaults instead of an error. Callers run checkFieldType first.
Defaults defaultsFor(std::uint32_t type) {
    switch (type) {
        case VKRTTYPE_FORM_FIELD_49: return {0x008A, VKFIELD_TYPE_TIME, 0x2002};
        case VKRTTYPE_FORM_FIELD_50: return {0x008A, VKFIELD_TYPE_NUMBER, 0x2002};
        case VKRTTYPE_FORM_FIELD_51: return {0x028A, VKFIELD_TYPE_TEXT, 0x2002};
        case VKRTTYPE_FORM_FIELD_52: return {0x0082, VKFIELD_TYPE_RICHTEXT, 0x2002};
        case VKRTTYPE_FORM_FIELD_53: return {0x018A, VKFIELD_TYPE_FORMULA, 0x3000};
        case VKRTTYPE_FORM_FIELD_54: return {0x2082, VKFIELD_TYPE_TEXT, 0};
        case VKRTTYPE_FORM_FIELD_55: return {0x008E, VKFIELD_TYPE_TEXT, 0x2002};
        case VKRTTYPE_FORM_FIELD_56: return {0x008E, VKFIELD_TYPE_AUTHORS, 0x2002};
        case VKRTTYPE_FORM_FIELD_57: return {0x009E, VKFIELD_TYPE_TEXT, 0x2002};
        default: return {0x008A, VKFIELD_TYPE_TEXT, 0x3006};
    }
}

// Throws whatever the throw mode is, because the constructors that call it have no status to
// return.
void checkFieldType(std::uint32_t type) {
    if (!VkRTObject::IsTypeOf(type, VKRTTYPE_FORM_FIELD)) VkThrowStatus(VKERR_INVALID_PARAMETER);
}

// Builds a companion record of the structure's disk length plus the extra bytes, padded to even.
// The extra bytes go directly behind the structure. The handle takes the body before anything is
// written, so the throw on a failed write does not leave a bare pointer behind.
VkRTObject newRecord(std::uint16_t signature, std::uint32_t type, std::uint16_t structure, const void* fixed,
                     std::uint32_t extra = 0, const void* extraBytes = nullptr) {
    auto* body = new VkRTObjectBody(signature);
    VkRTObject handle(body);
    body->SetType(type);
    const std::uint32_t length = zphOdsLength(structure);
    VKSTATUS status = body->WriteStructure(structure, fixed, 0, even(length + extra));
    if (!VkIsError(status) && extra) status = body->WriteBytes(extra, extraBytes, length);
    if (VkIsError(status)) VkThrowStatus(status);
    return handle;
}

// The parts of the variable part in their order, and their lengths in the record.
std::uint16_t* partLength(VkCDField& r, std::uint32_t index) {
    // The index is the part's position in the record, so this order is the disk layout and must
    // not change. The result points into the caller's record, which lets ReplacePart set a length
    // through it. An index of 5 or more gives the text values.
    switch (index) {
        case 0: return &r.DefaultValueLength;
        case 1: return &r.InputTranslationLength;
        case 2: return &r.InputValidationLength;
        case 3: return &r.NameLength;
        case 4: return &r.DescriptionLength;
        default: return &r.TextValueLength;
    }
}

// Counts the six parts without the pad byte, so it can be odd while the record's Length is even.
std::uint32_t variableTotal(VkCDField& r) {
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < 6; ++i) total += *partLength(r, i);
    return total;
}

// Adds up the lengths before the part. With a default value of 10 bytes and a validation of 4, the
// name (index 3) starts at 36 + 10 + 0 + 4 = 50.
std::uint32_t partOffset(VkCDField& r, std::uint32_t index) {
    std::uint32_t offset = kFixed;
    for (std::uint32_t i = 0; i < index; ++i) offset += *partLength(r, i);
    return offset;
}

VkCDExtField2 defaultExt2() {
    VkCDExtField2 r{};
    r.Signature = kExt2Signature;
    r.Length = std::uint16_t(sizeof r);
    return r;
}

VkCDExtField defaultExt() {
    VkCDExtField r{};
    r.Signature = kExtSignature;
    r.Length = std::uint16_t(sizeof r);
    return r;
}

// A Length beyond the structure means that bytes follow it, so such a record is not blank even
// when its fields are all zero.
bool isBlank(const VkCDExtField& r) {
    return r.Flags1 == 0 && r.Flags2 == 0 && r.ChoicesDialog == 0 && r.DatabaseNameLength == 0 &&
           r.ViewNameLength == 0 && r.ViewColumn == 0 && r.Length <= sizeof r;
}

// The note that holds the rich text of a body, or null.
VkNoteBody* noteOf(VkRTObjectBody* body) {
    VkRichText item;
    VKSTATUS status;
    {
        // With raising switched off, a body that is in no rich text comes back as a status and
        // ends as null instead of an exception. A warning counts as no note too.
        VkThrowModeScope quiet(false);
        status = body->GetRichText(&item);
    }
    if (status != 0 || item.IsNull() || !item.HasNote()) return nullptr;
    return item.GetNote().GetNoteBody();
}

}  // namespace

// For a field named Total the source is the item $$Total and the compiled code is $Total_O. The
// output is emptied first. Without a source item the result is an empty script and status 0, even
// if a code item exists.
VKSTATUS readScriptPair(VkNoteBody* note, const VkString& field, VkHevraScript* out) {
    const std::string name = field.GetTextPtr() ? field.GetTextPtr() : "";
    const VkString sourceName = VkString::FromGMBCS(("$$" + name).c_str());
    const VkString codeName = VkString::FromGMBCS(("$" + name + "_O").c_str());
    *out = VkHevraScript();
    if (!note->HasItem(sourceName)) return 0;
    VkItem source;
    VKSTATUS status = note->GetItem(sourceName, &source);
    if (VkIsError(status)) return status;
    // Values start with their type word.
    const std::uint32_t textSize = source.GetItemBody()->GetValueSize();
    // The type word is skipped by reading from offset 2; a value of two bytes or fewer gives an
    // empty text instead of a wrapped size.
    std::string text(textSize > 2 ? textSize - 2 : 0, '\0');
    status = source.GetValueBytes(2, std::uint32_t(text.size()), text.data());
    if (VkIsError(status)) return status;
    std::string code;
    // Code is optional: a script without it is returned with its source alone. A code item that
    // exists but can't be read fails the call and leaves the output empty.
    if (note->HasItem(codeName)) {
        VkItem object;
        status = note->GetItem(codeName, &object);
        if (!VkIsError(status)) {
            const std::uint32_t codeSize = object.GetItemBody()->GetValueSize();
            code.resize(codeSize > 2 ? codeSize - 2 : 0);
            status = object.GetValueBytes(2, std::uint32_t(code.size()), code.data());
        }
        if (VkIsError(status)) return status;
    }
    *out = VkHevraScript(VkString::FromGMBCS(text.data(), std::uint32_t(text.size())), code.data(),
                         std::uint32_t(code.size()));
    return 0;
}

// Both items are deleted before anything is written, so code compiled from an earlier source can't
// stay beside a new one. A null script, or one without source, therefore just removes the pair.
VKSTATUS writeScriptPair(VkNoteBody* note, const VkString& field, const VkHevraScript& script) {
    const std::string name = field.GetTextPtr() ? field.GetTextPtr() : "";
    const VkString sourceName = VkString::FromGMBCS(("$$" + name).c_str());
    const VkString codeName = VkString::FromGMBCS(("$" + name + "_O").c_str());
    VKSTATUS status = note->DeleteItem(sourceName, true);
    if (!VkIsError(status)) status = note->DeleteItem(codeName, true);
    if (VkIsError(status) || script.IsNull() || !script.HasSource()) return status;
    const VkString text = script.GetSource();
    status = note->CreateItem(sourceName, ZTYPE_TEXT, text.GetTextPtr(), text.GetByteCount(), 0, VkNoteBody::kReplace,
                              nullptr);
    if (!VkIsError(status) && script.HasObjectCode())
        status = note->CreateItem(codeName, ZTYPE_OBJECT_CODE, script.GetObjectCode(), script.GetObjectCodeSize(), 0,
                                  VkNoteBody::kReplace, nullptr);
    return status;
}

// ---- Construction ------------------------------------------------------------------

VkFormFieldBody::VkFormFieldBody(const VkString& name, std::uint32_t richTextType)
    : VkRTElementBody(VKFIELD_SIGNATURE), FontStyle(VKFIELD_DEFAULT_FONT) {
    // The type and name are checked before InitNew writes anything, since defaultsFor would accept
    // a wrong type without complaint.
    checkFieldType(richTextType);
    if (name.GetByteCount() == 0) VkThrowStatus(VKERR_NULL_STRING);
    SetType(richTextType);
    {
        // Raising is off here so that ValidateName hands its status back, and the constructor
        // throws it in either mode.
        VkThrowModeScope quiet(false);
        VKSTATUS status = ValidateName(name);
        if (VkIsError(status)) VkThrowStatus(status);
    }
    InitNew(name);
}

// Makes a body with a type and two default companion records only. It writes no field record, name
// or begin and end pair; those have to come from elsewhere, for example from CopyFrom.
VkFormFieldBody::VkFormFieldBody(std::uint32_t richTextType)
    : VkRTElementBody(VKFIELD_SIGNATURE), FontStyle(VKFIELD_DEFAULT_FONT) {
    checkFieldType(richTextType);
    SetType(richTextType);
    VkCDExtField2 ext2 = defaultExt2();
    ExtendedRecord2 = newRecord(kExt2Signature, VKRTTYPE_FIELD_EXTENDED2, kExt2Structure, &ext2);
    VkCDExtField ext = defaultExt();
    ExtendedRecord = newRecord(kExtSignature, VKRTTYPE_FIELD_EXTENDED, kExtStructure, &ext);
}

// Takes over a record that already exists in memory, together with the companion records the
// caller found for it. An old-signature record is first rebuilt in the current layout, so the rest
// of the class deals with one layout only.
VkFormFieldBody::VkFormFieldBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset, std::uint32_t size,
                                 std::uint32_t richTextType, VkRichTextBody* item, const VkRTObject& extendedRecord,
                                 const VkRTObject& extendedRecord2, const VkRTObject& embeddedControl)
    : VkRTElementBody(signature, handle, offset, size) {
    checkFieldType(richTextType);
    if (signature == VKFIELD_SIGNATURE_OLD) {
        // The older record lacks the text-values length: the variable part moves on by two.
        VkCDField old{};
        VKSTATUS status = ReadStructure(kOldFieldStructure, &old, 0);
        if (VkIsError(status)) VkThrowStatus(status);
        const std::uint32_t oldLength = old.Length;
        // The fixed part grows from 34 to 36 bytes. For an old length of 50, the 16 bytes at 34
        // move to 36 and the new length is 52. The move must come before the structure is written,
        // or the two added bytes would overwrite the start of the variable part.
        if (oldLength > 34) status = MoveBytes(oldLength - 34, 2, 34);
        old.Signature = VKFIELD_SIGNATURE;
        old.Length = std::uint16_t(even(oldLength + 2));
        old.TextValueLength = 0;
        if (!VkIsError(status)) status = WriteStructure(kFieldStructure, &old, 0, old.Length);
        if (VkIsError(status)) VkThrowStatus(status);
    }
    // Set before the reference is resolved, because ResolveSharedAtLoad may replace this type with
    // that of the definition.
    SetType(richTextType);
    VkCDField record{};
    VKSTATUS status = ReadFieldRecord(&record);
    if (VkIsError(status)) VkThrowStatus(status);
    if (record.Flags & VKFIELD_SHARED_REFERENCE) {
        status = ResolveSharedAtLoad(item);
        if (VkIsError(status)) VkThrowStatus(status);
    }
    FontStyle = VkFontStyle(record.FontID);
    ExtendedRecord = extendedRecord;
    ExtendedRecord2 = extendedRecord2;
    EmbeddedControl = embeddedControl;
}

// A reference names a shared field of the database that holds the rich text: it takes
// the definition's type, or becomes a plain field when no shared field has its name.
VKSTATUS VkFormFieldBody::ResolveSharedAtLoad(VkRichTextBody* item) {
    // Set before the checks, so a reference loaded without a note stays a reference with no shared
    // field attached. PrepareForSave and Commit refuse such a field with
    // VKERR_NOT_INITIALIZED_OBJECT.
    SharedReference = 1;
    if (!item || !item->HasNote()) return 0;
    VkNoteBody* note = item->GetNote().GetNoteBody();
    VkDatabase db = note ? note->GetDatabase() : VkDatabase();
    const VkString name = GetFieldName();
    if (db.IsNull() || !db.SharedFieldExists(name)) {
        // The member and the flag in the record must agree, so both are cleared when the field
        // turns plain.
        SharedReference = 0;
        return ChangeFlags(0, VKFIELD_SHARED_REFERENCE);
    }
    VKSTATUS status;
    {
        VkThrowModeScope quiet(false);
        status = db.GetSharedField(name, &SharedField);
        if (!VkIsError(status) && !SharedField.IsOpen()) status = SharedField.Open(0);
    }
    if (VkIsError(status)) return status;
    auto* shared = dynamic_cast<VkSharedFieldBody*>(SharedField.GetNoteBody());
    VkFormField definition;
    {
        VkThrowModeScope quiet(false);
        status = shared ? shared->GetField(&definition, 0) : VKERR_NOT_INITIALIZED_OBJECT;
    }
    if (VkIsError(status) || definition.IsNull()) return VKERR_NOT_INITIALIZED_OBJECT;
    const std::uint32_t type = definition.GetFormFieldBody()->GetType();
    if (!VkRTObject::IsTypeOf(type, VKRTTYPE_FORM_FIELD)) return VKERR_INVALID_PARAMETER;
    SetType(type);
    // The handle to the definition is let go before the note it came from is closed. SharedField
    // itself stays set but closed: PrepareForSave then skips the adoption, and
    // ConvertSharedToLocal opens the note again.
    definition = VkFormField();
    VkThrowModeScope quiet(false);
    SharedField.Close();
    return 0;
}

// Writes a fresh record whose only variable part is the name. For the five-byte name Total the
// Length is 41 rounded up to 42. The companion records and the begin and end pair follow, so a new
// field can be committed as it stands.
void VkFormFieldBody::InitNew(const VkString& name) {
    const Defaults d = defaultsFor(GetType());
    VkCDField record{};
    record.Signature = VKFIELD_SIGNATURE;
    record.Flags = d.flags;
    record.DataType = d.dataType;
    record.ListDelimiters = d.delimiters;
    record.NumberFormat.digits = 2;
    record.TimeFormat.display = 2;
    record.FontID = VKFIELD_DEFAULT_FONT;
    record.NameLength = std::uint16_t(name.GetByteCount());
    record.Length = std::uint16_t(even(kFixed + record.NameLength));
    VKSTATUS status = WriteStructure(kFieldStructure, &record, 0, record.Length);
    // The name is the fourth part, but the three before it are empty here, so it starts right at
    // the end of the fixed part.
    if (!VkIsError(status)) status = WriteBytes(record.NameLength, name.GetTextPtr(), kFixed);
    if (VkIsError(status)) VkThrowStatus(status);
    SharedReference = 0;

    status = AddBeginRecord(false);
    if (VkIsError(status)) VkThrowStatus(status);
    VkCDExtField2 ext2 = defaultExt2();
    if (GetType() == VKRTTYPE_FORM_FIELD_49) {
        static const unsigned char trailer[4] = {0x20, 0x2F, 0x2F, 0x3A};
        const std::uint32_t word = 0x00028008u;
        std::memcpy(ext2.Bytes + 44, &word, 4);
        const unsigned char fixed[] = {1, 1, 2, 2, 1, 1, 1, 1, 7, 4, 2};
        std::memcpy(ext2.Bytes + 52, fixed, sizeof fixed);
        // This type has four more bytes behind the structure, and Length must count them, or a
        // reader going by it would stop short of them.
        ext2.Length = std::uint16_t(sizeof ext2 + 4);
        ExtendedRecord2 =
            newRecord(kExt2Signature, VKRTTYPE_FIELD_EXTENDED2, kExt2Structure, &ext2, sizeof trailer, trailer);
    } else {
        ExtendedRecord2 = newRecord(kExt2Signature, VKRTTYPE_FIELD_EXTENDED2, kExt2Structure, &ext2);
    }
    VkCDExtField ext = defaultExt();
    // A nonzero Flags2 keeps the extended record from counting as blank. For the other types the
    // record made here is still blank, and PrepareForSave drops it if nothing was set in the
    // meantime.
    if (GetType() == VKRTTYPE_FORM_FIELD_53) ext.Flags2 = 0x100;
    if (GetType() == VKRTTYPE_FORM_FIELD_54) ext.Flags2 = 0x20;
    ExtendedRecord = newRecord(kExtSignature, VKRTTYPE_FIELD_EXTENDED, kExtStructure, &ext);
    status = AddEndRecord(false);
    if (VkIsError(status)) VkThrowStatus(status);
}

VkFormFieldBody::~VkFormFieldBody() {
    if (!IsClosed()) {
        // Close must not raise here, since an exception leaving a destructor ends the program.
        VkThrowModeScope quiet(false);
        Close();
    }
}

VKSTATUS VkFormFieldBody::Close() {
    // A second call is harmless and gets a warning, not an error. The parts are released before
    // the base class closes the element.
    if (IsClosed()) return VKWARN_NOT_OPEN;
    // Released, not assigned: a null style cannot be assigned and would raise here.
    FontStyle.ReleaseBody();
    EmbeddedControl.SetBody(nullptr);
    ExtendedRecord2.SetBody(nullptr);
    ExtendedRecord.SetBody(nullptr);
    JavaScriptRecords = VkRTContainer();
    Script = VkHevraScript();
    ScriptLoaded = false;
    SharedField = VkSharedField();
    return VkRTElementBody::Close();
}

// ---- Records -----------------------------------------------------------------------

VKSTATUS VkFormFieldBody::ReadFieldRecord(VkCDField* out) {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (IsClosed()) return VkRaiseStatus(VKERR_CLOSED);
    *out = VkCDField{};
    return ReadStructure(kFieldStructure, out, 0);
}

// Length is passed as the size of the whole record, so a caller that changes a part must set
// Length before calling this, as ReplacePart does.
VKSTATUS VkFormFieldBody::WriteFieldRecord(const VkCDField& record) {
    if (IsClosed()) return VkRaiseStatus(VKERR_CLOSED);
    VKSTATUS status = WriteStructure(kFieldStructure, &record, 0, record.Length);
    if (VkIsError(status)) return status;
    return SetModified(true);
}

// Bits are cleared before others are set, so a bit in both masks ends up set: flags 0x8A with set
// 0x04 and clear 0x08 give 0x86. If nothing changes, the record isn't written and the field isn't
// marked modified.
VKSTATUS VkFormFieldBody::ChangeFlags(std::uint16_t set, std::uint16_t clear) {
    VkCDField record;
    VKSTATUS status = ReadFieldRecord(&record);
    if (VkIsError(status)) return status;
    const std::uint16_t flags = std::uint16_t((record.Flags & ~clear) | set);
    if (flags == record.Flags) return 0;
    record.Flags = flags;
    return WriteFieldRecord(record);
}

// A missing record reads as the default one, so callers need no test for null. WriteExtendedRecord
// is the counterpart: it drops a record that is blank again.
VKSTATUS VkFormFieldBody::ReadExtendedRecord(VkCDExtField* out) {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    *out = defaultExt();
    if (ExtendedRecord.IsNull()) return 0;
    return ExtendedRecord.GetRTObjectBody()->ReadStructure(kExtStructure, out, 0);
}

VKSTATUS VkFormFieldBody::WriteExtendedRecord(const VkCDExtField& record) {
    if (isBlank(record)) {
        // A record that says nothing is not kept.
        ExtendedRecord.SetBody(nullptr);
        return SetModified(true);
    }
    if (ExtendedRecord.IsNull()) {
        auto* body = new VkRTObjectBody(kExtSignature);
        body->SetType(VKRTTYPE_FIELD_EXTENDED);
        ExtendedRecord.SetBody(body);
    }
    // The size comes from the record's own Length, rounded up to even, because names may follow
    // the structure.
    VKSTATUS status = ExtendedRecord.GetRTObjectBody()->WriteStructure(kExtStructure, &record, 0, even(record.Length));
    if (VkIsError(status)) return status;
    return SetModified(true);
}

VKSTATUS VkFormFieldBody::ReadExtendedRecord2(VkCDExtField2* out) {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    *out = defaultExt2();
    if (ExtendedRecord2.IsNull()) return 0;
    return ExtendedRecord2.GetRTObjectBody()->ReadStructure(kExt2Structure, out, 0);
}

// Unlike the first extended record, this one is kept even when it holds nothing but defaults. That
// matters to GetSize and Commit, where its presence calls for a begin and end pair.
VKSTATUS VkFormFieldBody::WriteExtendedRecord2(const VkCDExtField2& record) {
    if (ExtendedRecord2.IsNull()) {
        auto* body = new VkRTObjectBody(kExt2Signature);
        body->SetType(VKRTTYPE_FIELD_EXTENDED2);
        ExtendedRecord2.SetBody(body);
    }
    VKSTATUS status = ExtendedRecord2.GetRTObjectBody()->WriteStructure(kExt2Structure, &record, 0);
    if (VkIsError(status)) return status;
    return SetModified(true);
}

// Replaces any control the field had. A failure comes out of newRecord as an exception, not as a
// status. The begin and end pair is left alone, so a pair made for a plain field keeps the field's
// signature.
VKSTATUS VkFormFieldBody::CreateEmbeddedControl() {
    VkCDEmbeddedControl record{};
    record.Signature = kControlSignature;
    record.Length = std::uint16_t(sizeof record);
    record.Word = 0x80000001u;
    record.Width = 1440;
    record.Height = 360;
    record.Percent = 100;
    EmbeddedControl = newRecord(kControlSignature, VKRTTYPE_FIELD_CONTROL, kControlStructure, &record);
    return 0;
}

// The begin record carries the signature of what it encloses, the control or the field.
// AddEndRecord has to be called with the same argument so that the pair matches.
VKSTATUS VkFormFieldBody::AddBeginRecord(bool forEmbedded) {
    VKSTATUS status = CreateBeginRecord(forEmbedded ? kControlSignature : VKFIELD_SIGNATURE);
    if (!VkIsError(status)) BeginRecord.GetRTObjectBody()->SetType(VKRTTYPE_FIELD_BEGIN);
    return status;
}

VKSTATUS VkFormFieldBody::AddEndRecord(bool forEmbedded) {
    VKSTATUS status = CreateEndRecord(forEmbedded ? kControlSignature : VKFIELD_SIGNATURE);
    if (!VkIsError(status)) EndRecord.GetRTObjectBody()->SetType(VKRTTYPE_FIELD_END);
    return status;
}

std::uint32_t VkFormFieldBody::FieldTypeFromRecord(std::uint16_t dataType, std::uint16_t flags) {
    switch (dataType) {
        case VKFIELD_TYPE_TIME:
        case VKFIELD_TYPE_TIME_LIST: return VKRTTYPE_FORM_FIELD_49;
        case VKFIELD_TYPE_RICHTEXT:
        case VKFIELD_TYPE_RICHTEXT_OLD: return VKRTTYPE_FORM_FIELD_52;
        case VKFIELD_TYPE_NUMBER:
        case VKFIELD_TYPE_NUMBER_LIST: return VKRTTYPE_FORM_FIELD_50;
        case VKFIELD_TYPE_FORMULA: return VKRTTYPE_FORM_FIELD_53;
        case VKFIELD_TYPE_TEXT:
        case VKFIELD_TYPE_TEXT_LIST:
            // The names flag decides before the keywords flag: a text field with both becomes one
            // of types 55 to 57, not 51.
            if (!(flags & VKFIELD_NAMES))
                return (flags & VKFIELD_KEYWORDS) ? VKRTTYPE_FORM_FIELD_51 : VKRTTYPE_FORM_FIELD_48;
            if (flags & VKFIELD_READERS) return VKRTTYPE_FORM_FIELD_57;
            // The flag bit is added to the type code as a number, so this line depends on the
            // value of VKFIELD_AUTHORS and on the order of the type codes. Changing either one
            // changes the result.
            return VKRTTYPE_FORM_FIELD_55 + (flags & VKFIELD_AUTHORS);
        case VKFIELD_TYPE_AUTHORS: return VKRTTYPE_FORM_FIELD_56;
        default: return 3;
    }
}

// The return value has no room for a status, so a failed read is thrown even when raising is
// switched off.
std::uint16_t VkFormFieldBody::GetDataType() {
    VkCDField record;
    VKSTATUS status;
    {
        VkThrowModeScope quiet(false);
        status = ReadFieldRecord(&record);
    }
    if (VkIsError(status)) VkThrowStatus(status);
    return record.DataType;
}

// ---- Names -------------------------------------------------------------------------

VKSTATUS VkFormFieldBody::GetName(VkString* out) {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkCDField record;
    VKSTATUS status = ReadFieldRecord(&record);
    if (VkIsError(status)) return status;
    *out = VkString();
    if (record.NameLength == 0) return 0;
    std::string bytes(record.NameLength, '\0');
    // Part 3 is the name, which lies behind the default value, input translation and input
    // validation. It is stored without a closing zero, so the byte count is passed along.
    status = ReadBytes(record.NameLength, bytes.data(), partOffset(record, 3));
    if (VkIsError(status)) return status;
    *out = VkString::FromGMBCS(bytes.data(), record.NameLength);
    return 0;
}

// Failures are swallowed: an empty result may mean an unnamed field, a closed one or a failed
// read. Callers that must tell these apart use GetName.
VkString VkFormFieldBody::GetFieldName() {
    VkString name;
    VkThrowModeScope quiet(false);
    if (VkIsError(GetName(&name))) return VkString();
    return name;
}

VKSTATUS VkFormFieldBody::ValidateName(const VkString& name) {
    if (VKSTATUS s = VkFieldNameStatus(name.GetTextPtr(), name.GetByteCount())) return VkRaiseStatus(s);
    return 0;
}

// Accepts 1 to 32 bytes, not characters: a letter first, then letters, digits, $, . or _. Total_1
// passes and 1Total fails at its first character. It only returns codes; ValidateName is the one
// that raises them. The length is tested before the text is touched, so a null text of length 0 is
// fine.
VKSTATUS VkFieldNameStatus(const char* text, std::uint32_t n) {
    if (n == 0) return VKERR_NULL_POINTER;
    if (n > 32) return VKERR_OUT_OF_RANGE;
    const ZCHARSET* cs = zphCharsetGMBCS();
    // The character calls read a character up to a zero byte: a name cut from a record has none.
    char name[33] = {};
    std::memcpy(name, text, n);
    std::uint32_t at = 0;
    bool first = true;
    while (at < n) {
        const char* ch = name + at;
        // The character calls answer 0 for a match, hence the comparison with zero.
        const bool ok = first ? zphCharIsAlpha(ch, cs) == 0
                              : (zphCharIsAlnum(ch, cs) == 0 || *ch == '$' || *ch == '.' || *ch == '_');
        if (!ok) return VKERR_FIELD_NAME_ILLEGAL;
        std::uint16_t step = zphCharNext(ch, std::uint16_t(n - at), cs);
        // Steps by whole characters, which may take several bytes. A step of 0 is counted as 1, or
        // the loop would never end.
        at += step ? step : 1;
        first = false;
    }
    return 0;
}

// Swaps one part and shifts the parts behind it. Take a default value of 10 bytes, a name of 5 and
// text values of 7, with a new name of 8. The name starts at 46, the 7 bytes at 51 move up by 3,
// and Length becomes 36 + 25 = 61, padded to 62. A length of 0 removes the part, and bytes may
// then be null.
VKSTATUS VkFormFieldBody::ReplacePart(std::uint32_t partIndex, const void* bytes, std::uint32_t length) {
    VkCDField record;
    VKSTATUS status = ReadFieldRecord(&record);
    if (VkIsError(status)) return status;
    if (length > 0xFFFF) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    const std::uint32_t offset = partOffset(record, partIndex);
    const std::uint32_t old = *partLength(record, partIndex);
    const std::uint32_t tail = kFixed + variableTotal(record) - offset - old;
    const std::uint32_t total = variableTotal(record) - old + length;
    // 0xFFFE is the largest even value that the 16-bit Length can hold; beyond it the cast below
    // would wrap.
    if (kFixed + total > 0xFFFE) return VkRaiseStatus(VKERR_FIELD_TOO_LARGE);
    // The tail has to move before the new bytes are written, since a longer part would overwrite
    // the one behind it.
    if (length != old && tail > 0) {
        status = MoveBytes(tail, std::int32_t(length) - std::int32_t(old), offset + old);
        if (VkIsError(status)) return status;
    }
    *partLength(record, partIndex) = std::uint16_t(length);
    record.Length = std::uint16_t(even(kFixed + total));
    status = WriteFieldRecord(record);
    if (!VkIsError(status) && length) status = WriteBytes(length, bytes, offset);
    return status;
}

VKSTATUS VkFormFieldBody::Rename(const VkString& name) {
    VKSTATUS status = ValidateName(name);
    if (VkIsError(status)) return status;
    VkString old;
    status = GetName(&old);
    if (VkIsError(status)) return status;
    if (VkStringCompare(old, name, 3) == 0) return 0;
    // Looks for a clash in the nearest enclosing container only. Parents of another kind are
    // passed over, and the loop ends at the first container.
    for (VkRTObjectBody* up = GetRTParentBody(); up; up = up->GetRTParentBody()) {
        auto* container = dynamic_cast<VkRTContainerBody*>(up);
        if (!container) continue;
        VkRTObject found;
        VKSTATUS lookup;
        {
            VkThrowModeScope quiet(false);
            lookup = container->GetField(name, &found);
        }
        // The lookup may find this very field, which is no clash.
        if (lookup == 0 && found.GetRTObjectBody() != this) return VkRaiseStatus(VKERR_FIELD_DUPLICATE);
        break;
    }
    status = ReplacePart(3, name.GetTextPtr(), name.GetByteCount());
    if (VkIsError(status)) return status;
    // The items named after the field follow it; a missing one is no matter.
    VkNoteBody* note = noteOf(this);
    // Only notes with class bit 0x0004 get their items renamed. From Total to Sum, the items
    // Total, $$Total and $Total_O become Sum, $$Sum and $Sum_O. Without this a later
    // readScriptPair would search under the new name and find no script.
    if (note && note->IsOpen() && (note->GetNoteClass() & 0x0004)) {
        VkThrowModeScope quiet(false);
        const std::string o = old.GetTextPtr() ? old.GetTextPtr() : "";
        const std::string n = name.GetTextPtr();
        for (const auto& [from, to] :
             {std::pair{o, n}, std::pair{"$$" + o, "$$" + n}, std::pair{"$" + o + "_O", "$" + n + "_O"}})
            if (note->HasItem(VkString::FromGMBCS(from.c_str())))
                note->RenameItem(VkString::FromGMBCS(from.c_str()), VkString::FromGMBCS(to.c_str()));
    }
    return 0;
}

// ---- Scripts -----------------------------------------------------------------------

VKSTATUS VkFormFieldBody::GetScript(VkHevraScript* out) {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    // The script is read on the first call and cached. A field without a script is cached too,
    // because readScriptPair returns 0 for it. After a failed read, or while the field has no
    // note, the flag stays false and the next call tries again.
    if (!ScriptLoaded) {
        VkNoteBody* note = noteOf(this);
        if (!note) {
            *out = VkHevraScript();
            return VKWARN_NO_MATCH;
        }
        VkThrowModeScope quiet(false);
        if (readScriptPair(note, GetFieldName(), &Script) == 0) ScriptLoaded = true;
    }
    *out = Script;
    return Script.IsNull() ? VKWARN_NO_MATCH : 0;
}

VKSTATUS VkFormFieldBody::WriteScript(const VkHevraScript& script, VkNoteBody* note) {
    // The cache is set first, so a field that is in no note yet still keeps its script. Nothing is
    // stored in that case, and the status is 0; the items are written only by a later call that
    // has a note.
    Script = script;
    ScriptLoaded = true;
    if (!note) note = noteOf(this);
    if (!note) return 0;
    return writeScriptPair(note, GetFieldName(), Script);
}

VKSTATUS VkFormFieldBody::AppendJavaScriptRecord(const VkRTObject& record) {
    if (record.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    // The container is made with the first record. It is kept apart from the field's children, and
    // Commit writes it on its own.
    if (JavaScriptRecords.IsNull()) JavaScriptRecords = VkRTContainer(new VkRTContainerBody(0));
    return JavaScriptRecords.AddChild(record);
}

void VkFormFieldBody::ClearCompanionRecords() {
    ExtendedRecord.SetBody(nullptr);
    ExtendedRecord2.SetBody(nullptr);
    EmbeddedControl.SetBody(nullptr);
}

// ---- Tree slots --------------------------------------------------------------------

// The font style holds no reference to the body, so the element's count stands.
bool VkFormFieldBody::IsLastReference() const { return VkRTElementBody::IsLastReference(); }

// Copies what this class adds to the element, then leaves the rest to the base class.
// SharedReference and SharedField are copied as well, so a caller that wants to keep its own must
// set them again afterwards.
VKSTATUS VkFormFieldBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    if (!other || other == this) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (IsClosed() || other->IsClosed()) return VkRaiseStatus(VKERR_CLOSED);
    auto* field = dynamic_cast<VkFormFieldBody*>(other);
    if (!other->IsType(VKRTTYPE_FORM_FIELD) || !field) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    if (other->GetCDSignature() == VKFIELD_SIGNATURE_OLD) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    SetType(other->GetType());
    VKSTATUS status = 0;
    // After a first failure the remaining calls do nothing, so one check behind them is enough. A
    // part the source lacks is removed here too. The copy is made in a separate handle, so a
    // failure leaves the old part in place.
    auto copy = [&](VkRTObject& mine, const VkRTObject& theirs) {
        if (VkIsError(status)) return;
        if (theirs.IsNull()) {
            mine.SetBody(nullptr);
            return;
        }
        VkRTObject made;
        status = made.CreateCopy(theirs, 0);
        if (!VkIsError(status)) mine = made;
    };
    copy(EmbeddedControl, field->EmbeddedControl);
    copy(ExtendedRecord2, field->ExtendedRecord2);
    copy(ExtendedRecord, field->ExtendedRecord);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (field->JavaScriptRecords.IsNull()) {
        JavaScriptRecords = VkRTContainer();
    } else {
        VkRTObject made;
        // A deep copy: the event records are the container's children.
        status = made.CreateCopy(field->JavaScriptRecords, 2);
        if (VkIsError(status)) return VkRaiseStatus(status);
        JavaScriptRecords = made;
    }
    VkHevraScript script;
    {
        VkThrowModeScope quiet(false);
        field->GetScript(&script);
    }
    // A new script is built from the source and code instead of taking over the other field's
    // script handle.
    Script = script.IsNull() ? VkHevraScript()
                             : VkHevraScript(script.GetSource(), script.GetObjectCode(), script.GetObjectCodeSize());
    // Marks the copy as the valid script even when it is empty, so that GetScript doesn't go and
    // read the items of this field's own note.
    ScriptLoaded = true;
    FontStyle = field->FontStyle;
    SharedReference = field->SharedReference;
    SharedField = field->SharedField;
    return VkRTElementBody::CopyFrom(other, mode);
}

// A copy of the definition that keeps this field's place in its rich text: a plain copy
// would take the field out of its parent and lose its siblings.
VKSTATUS VkFormFieldBody::AdoptDefinition(VkFormFieldBody* definition) {
    if (!definition) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // This also overwrites SharedReference and SharedField with the definition's values.
    // PrepareForSave and ConvertSharedToLocal both set them again after the call.
    VKSTATUS status = CopyFrom(definition, 1);
    if (!VkIsError(status)) status = RemoveAllChildren();
    VkRTObject child;
    if (!VkIsError(status) && definition->GetFirstChild(&child) == 0) {
        while (!child.IsNull() && !VkIsError(status)) {
            VkRTObject copy, next;
            // The children stay with the definition, so each is added here as a deep copy. The
            // walk goes along the originals, since a copy doesn't have their siblings.
            status = copy.CreateCopy(child, 2);
            if (!VkIsError(status)) status = AddChild(copy);
            VkThrowModeScope quiet(false);
            if (child.GetNextSibling(&next) != 0) next = VkRTObject();
            child = next;
        }
    }
    if (!VkIsError(status)) status = SetModified(true);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

VKSTATUS VkFormFieldBody::Delete() {
    VkRichText item;
    VKSTATUS status;
    {
        VkThrowModeScope quiet(false);
        status = GetRichText(&item);
    }
    // VKWARN_NO_MATCH means that the field is in no rich text: there are no items to delete, and
    // it is simply taken out of its parent.
    if (status != 0 && status != VKWARN_NO_MATCH) return VkRaiseStatus(status);
    if (status == 0) {
        if (VkNoteBody* note = item.HasNote() ? item.GetNote().GetNoteBody() : nullptr) {
            const std::string name = GetFieldName().GetTextPtr() ? GetFieldName().GetTextPtr() : "";
            VkThrowModeScope quiet(false);
            note->DeleteItem(VkString::FromGMBCS(("$$" + name).c_str()), true);
            note->DeleteItem(VkString::FromGMBCS(("$" + name + "_O").c_str()), true);
            if (auto* owner = dynamic_cast<VkFormFieldOwner*>(note)) owner->RemoveField(this);
        }
    }
    SharedReference = 0;
    // Detaching comes last, because the note above is reached through the rich text that the field
    // is still part of.
    return RemoveFromParent();
}

// This is more than a query: it creates a missing begin and end pair when something has to be
// enclosed. Commit doesn't make the pair and fails without it, so the size has to be asked for
// first. An extended record alone needs no pair.
std::uint32_t VkFormFieldBody::GetSize() {
    const bool needsPair = !EmbeddedControl.IsNull() || !ExtendedRecord2.IsNull() || !JavaScriptRecords.IsNull() ||
                           HasChildren() || !HTMLTagsRecord.IsNull();
    if (BeginRecord.IsNull() && EndRecord.IsNull() && needsPair) {
        VkThrowModeScope quiet(false);
        AddBeginRecord(!EmbeddedControl.IsNull());
        AddEndRecord(!EmbeddedControl.IsNull());
    }
    return VkRTElementBody::GetSize() + VkRTSizeIfSet(EmbeddedControl) + VkRTSizeIfSet(ExtendedRecord2) +
           VkRTSizeIfSet(ExtendedRecord) + VkRTSizeIfSet(JavaScriptRecords);
}

// Writes the begin record, control, second and first extended records, the field's own record,
// event records, HTML tags, children and end record, in that order. The offset is carried from
// each to the next.
VKSTATUS VkFormFieldBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    if (!nextOffset) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VKSTATUS status = 0;
    if (SharedReference) {
        if (SharedField.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        auto* shared = dynamic_cast<VkSharedFieldBody*>(SharedField.GetNoteBody());
        if (shared && shared->IsOpen() && shared->IsModified()) {
            // When this field sits in the shared field's own note, that note is not saved from
            // here, since that would start a save from within the writing of its own rich text.
            if (shared != noteOf(this)) {
                status = shared->Save(0);
                if (VkIsError(status)) return VkRaiseStatus(status);
            }
        }
    }
    const bool hasRest = !EmbeddedControl.IsNull() || !ExtendedRecord2.IsNull() || !JavaScriptRecords.IsNull() ||
                         HasChildren() || !HTMLTagsRecord.IsNull();
    // Either both ends of the pair exist or neither does, and anything that must be enclosed
    // requires them.
    if (BeginRecord.IsNull() != EndRecord.IsNull() || (BeginRecord.IsNull() && hasRest))
        return VkRaiseStatus(VKERR_CORRUPT);
    VkCDField record;
    status = ReadFieldRecord(&record);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // The style object has the last word: a font changed there but not yet in the record is
    // brought over before the record goes out.
    const std::uint32_t font = FontStyle.IsNull() ? record.FontID : FontStyle.GetFontID();
    if (font != record.FontID) {
        record.FontID = font;
        status = WriteFieldRecord(record);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    *nextOffset = offset;
    for (const VkRTObject* part : {&BeginRecord, &EmbeddedControl, &ExtendedRecord2, &ExtendedRecord}) {
        status = VkRTCommitIfSet(*part, sink, nextOffset);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    status = PlainCommit(*nextOffset, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(JavaScriptRecords, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(HTMLTagsRecord, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitChildren(this, sink, nextOffset);
    if (!VkIsError(status)) status = VkRTCommitIfSet(EndRecord, sink, nextOffset);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// ---- Fonts -------------------------------------------------------------------------

VKSTATUS VkFormFieldBody::SetFontStyle(const VkFontStyle& style) {
    if (IsClosed()) return VkRaiseStatus(VKERR_CLOSED);
    if (style.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    VkCDField record;
    VKSTATUS status = ReadFieldRecord(&record);
    if (VkIsError(status)) return status;
    // The record and FontStyle must name the same font. The record is written only if its ID
    // differs, but the style is merged in any case, here with every attribute selected.
    if (record.FontID != style.GetFontID()) {
        record.FontID = style.GetFontID();
        status = WriteFieldRecord(record);
        if (VkIsError(status)) return status;
    }
    status = FontStyle.Merge(style, 0xFFFFFFFFu);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// Brings the record in line after FontStyle has changed, as Merge and AddFontToTable may give it
// another ID. An unchanged ID leaves the field unmodified.
VKSTATUS VkFormFieldBody::RefreshFontID() {
    VkCDField record;
    VKSTATUS status = ReadFieldRecord(&record);
    if (VkIsError(status) || record.FontID == FontStyle.GetFontID()) return status;
    record.FontID = FontStyle.GetFontID();
    return WriteFieldRecord(record);
}

// The object at the cursor is the one the container hands the call to: the cursor's
// element, or the object after it when the cursor stands behind an element.
VKSTATUS VkFormFieldBody::SetFontStyleAt(const VkRTCursor& cursor, const VkFontStyle& style) {
    VkRTCursorBody* at = cursor.GetRTCursorBody();
    if (!at) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    VkRTObject element = at->RTElement;
    if (!element.HasOffset() && at->After) {
        VkRTObject next;
        VkThrowModeScope quiet(false);
        element = cursor.GetObjectAfter(&next) == 0 ? next : VkRTObject();
    }
    if (element.GetRTObjectBody() != this) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    return SetFontStyle(style);
}

VKSTATUS VkFormFieldBody::SetFontStyleRange(const VkRTCursor& start, const VkRTCursor& end, const VkFontStyle& style,
                                            std::uint32_t mask) {
    if (IsClosed()) return VkRaiseStatus(VKERR_CLOSED);
    if (!start.GetRTCursorBody() || !end.GetRTCursorBody() || style.IsNull())
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (end < start) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // A field outside the cursors' tree lies in no range.
    VkRTObjectBody* from = start.GetRTCursorBody()->RTElement.GetRTObjectBody();
    if (!GetRTParentBody() || !from || !from->IsInSameTree(this)) return 0;
    const VkRTObject self(this);
    const VkRTCursor before(self, 0), after(self, 1);
    // The field changes only if it lies wholly inside the range. One that is partly covered is
    // skipped with status 0, so a container can offer the range to each of its fields.
    if (before < start || end < after) return 0;
    VKSTATUS status = FontStyle.Merge(style, mask);
    if (!VkIsError(status)) status = RefreshFontID();
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// The field's face goes into the note's font table, so that a face of 5 or above names
// the same font in the note the field now belongs to.
VKSTATUS VkFormFieldBody::AddFonts(const VkRichText& target) {
    if (target.IsNull() || !target.HasNote() || FontStyle.IsNull()) return 0;
    // The style is passed by address because the table may give the face another number; the
    // record then takes over the new ID.
    VKSTATUS status = target.GetNote().GetNoteBody()->AddFontToTable(&FontStyle);
    if (!VkIsError(status)) status = RefreshFontID();
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

// ---- Before a save -----------------------------------------------------------------

bool VkFormFieldBody::LacksComputedFormula(const VkCDField& r) {
    // The formula of a computed field is its default value part. Author fields are exempt in both
    // of their forms, as text with the flag and as the authors type, so the answer stays the same
    // after PrepareForSave turns one into the other.
    return (r.Flags & VKFIELD_COMPUTED) && !(r.Flags & VKFIELD_AUTHORS) && r.DataType != VKFIELD_TYPE_AUTHORS &&
           r.DefaultValueLength == 0;
}

// Has to run before the field is committed. It takes over an open shared definition, then brings
// delimiters, data type and Length into a consistent state. With requireFormula, a computed field
// without a formula stops the save.
VKSTATUS VkFormFieldBody::PrepareForSave(bool requireFormula) {
    VKSTATUS status = 0;
    if (SharedReference) {
        if (SharedField.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
        auto* shared = dynamic_cast<VkSharedFieldBody*>(SharedField.GetNoteBody());
        if (shared && shared->IsOpen()) {
            VkFormField definition;
            status = shared->GetField(&definition, 0);
            if (VkIsError(status)) return status;
            VkFormFieldBody* def = definition.GetFormFieldBody();
            if (!def) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
            const std::uint32_t mark = def->SharedReference;
            // The mark is taken off for the call, so that preparing the definition doesn't enter
            // this same branch for the definition. It is put back whatever the outcome.
            def->SharedReference = 0;
            status = def->PrepareForSave(requireFormula);
            def->SharedReference = mark;
            if (!VkIsError(status)) status = AdoptDefinition(def);
            // AdoptDefinition has just copied the definition's mark, shared field and record flags
            // over this field's own. These steps make it a reference to the shared note again.
            SharedReference = 1;
            SharedField.VkNote::operator=(shared);
            if (!VkIsError(status)) status = ChangeFlags(VKFIELD_SHARED_REFERENCE, 0);
            // The reference took the definition over: its rich text is written again, and
            // committing it saves the shared field when that changed.
            if (!VkIsError(status)) status = SetModified(true);
            if (VkIsError(status)) return status;
        }
    }
    VkCDExtField ext;
    VkCDField r;
    status = ReadExtendedRecord(&ext);
    if (!VkIsError(status)) status = ReadFieldRecord(&r);
    if (VkIsError(status)) return status;
    // The top four bits hold one delimiter code and the low twelve a set of delimiter bits. The
    // work is done on a copy, because r may be read again below.
    std::uint16_t d = r.ListDelimiters;
    const std::uint16_t t = r.DataType;
    if (t == VKFIELD_TYPE_TEXT || t == VKFIELD_TYPE_NUMBER || t == VKFIELD_TYPE_TIME || t == VKFIELD_TYPE_RICHTEXT)
        d = 0;
    const bool keywords = (r.Flags & VKFIELD_KEYWORDS) != 0;
    if ((d & 0xF000) == 0) {
        if (t == VKFIELD_TYPE_NUMBER_LIST) d |= 0x06;
        if (t == VKFIELD_TYPE_TIME_LIST || t == VKFIELD_TYPE_TEXT_LIST) d |= 0x02;
    }
    if ((d & 0x0FFF) == 0) {
        if (t == VKFIELD_TYPE_NUMBER_LIST) d |= 0x3000;
        if ((t == VKFIELD_TYPE_TIME_LIST || t == VKFIELD_TYPE_TEXT_LIST) && !keywords) d |= 0x2000;
    }
    if (keywords) {
        if (ext.ChoicesDialog != 0 && r.TextValueLength != 0) {
            status = ReplacePart(5, nullptr, 0);
            // ReplacePart wrote a record of its own, so r is read again; otherwise the final write
            // would bring the old text length back.
            if (!VkIsError(status)) status = ReadFieldRecord(&r);
            if (VkIsError(status)) return status;
        }
        if (r.Flags & VKFIELD_CHECKBOXES) {
            // Check boxes get a fixed value and a list type whatever was set before, as several
            // boxes may be ticked.
            d = 0x2002;
            r.DataType = VKFIELD_TYPE_TEXT_LIST;
        } else if (!(r.Flags & VKFIELD_RADIO)) {
            // Other keyword fields keep at most the one delimiter bit 0x02 and always get code 2:
            // 0x3006 turns into 0x3002 and then 0x2002, while 0 turns into 0x2000.
            if (d & 0x0FFF) d = std::uint16_t((d & 0xF000) | 0x02);
            d = std::uint16_t((d & 0x0FFF) | 0x2000);
        }
    }
    if (r.Flags & VKFIELD_RADIO) {
        // Radio buttons allow one choice, so each list type becomes its single counterpart.
        if (r.DataType == VKFIELD_TYPE_TEXT_LIST) r.DataType = VKFIELD_TYPE_TEXT;
        if (r.DataType == VKFIELD_TYPE_NUMBER_LIST) r.DataType = VKFIELD_TYPE_NUMBER;
        if (r.DataType == VKFIELD_TYPE_TIME_LIST) r.DataType = VKFIELD_TYPE_TIME;
    } else if (d & 0x0FFF) {
        // Adds the bit that belongs to the delimiter code to the set, so the field also accepts
        // the delimiter it shows: 0x3001 has code 3, gains 0x04 and becomes 0x3005. An empty set
        // stays empty.
        static const std::uint16_t input[] = {0, 0x01, 0x02, 0x04, 0x08, 0x10};
        const std::uint32_t code = (d >> 12) & 0xF;
        if (code >= 1 && code <= 5) d |= input[code];
    }
    r.ListDelimiters = d;
    // Comes after the radio step, so a list that was just reduced to text is covered too. The type
    // now says what the flag said, and the flag is dropped.
    if (r.DataType == VKFIELD_TYPE_TEXT && (r.Flags & VKFIELD_AUTHORS)) {
        r.DataType = VKFIELD_TYPE_AUTHORS;
        r.Flags &= std::uint16_t(~VKFIELD_AUTHORS);
    }
    if (requireFormula && LacksComputedFormula(r)) return VkRaiseStatus(VKERR_FIELD_NO_FORMULA);
    // The limit here is tighter than in ReplacePart, and 36 + 60000 still fits the 16-bit Length.
    // Both summands are even, so Length is as well: parts of 41 bytes count as 42 and give 78.
    const std::uint32_t total = even(variableTotal(r));
    if (total > 60000) return VkRaiseStatus(VKERR_FIELD_TOO_LARGE);
    r.Length = std::uint16_t(kFixed + total);
    if (ext.Flags1 == 0 && ext.Flags2 == 0 && ext.ChoicesDialog == 0 && isBlank(ext)) ExtendedRecord.SetBody(nullptr);
    return WriteFieldRecord(r);
}

VKSTATUS VkFormFieldBody::ConvertSharedToLocal() {
    if (!SharedReference) return VKWARN_FIELD_NOT_SHARED;
    if (SharedField.IsNull()) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    auto* shared = dynamic_cast<VkSharedFieldBody*>(SharedField.GetNoteBody());
    if (!shared) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    VKSTATUS status = 0;
    // ResolveSharedAtLoad leaves the shared note closed, so it usually has to be opened again for
    // its definition.
    if (!shared->IsOpen()) {
        status = shared->Open(0);
        if (VkIsError(status)) return status;
    }
    VkFormField definition;
    status = shared->GetField(&definition, 0);
    if (VkIsError(status)) return status;
    // AdoptDefinition overwrites SharedField, so this second handle keeps the shared note held
    // while its definition is being copied.
    VkSharedField keep = SharedField;
    status = AdoptDefinition(definition.GetFormFieldBody());
    if (!VkIsError(status)) status = ChangeFlags(0, VKFIELD_SHARED_REFERENCE);
    if (VkIsError(status)) return status;
    // The mark and the link go only after the copy and the flag change have succeeded.
    SharedReference = 0;
    SharedField = VkSharedField();
    return 0;
}
