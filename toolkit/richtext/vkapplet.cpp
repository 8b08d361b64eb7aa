// Active objects and applets.

#include "toolkit/richtext/vkapplet.h"

#include <cstring>
#include <string>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/vkrtattach.h"
#include "toolkit/richtext/vkrtbody.h"

namespace {

// Keeps an active object or applet both as a stored record and as members: four texts, parameters
// and links. ReadObjectRecord takes the record apart into the members and WriteObjectRecord builds
// it again from them, so a change to a member reaches the record only after a write. An optional
// text record, two text runs and an end record frame the object and are copied, measured and
// committed with it. When an object moves to another note, the files its links name are copied
// too, and links are renamed where a name is taken. The handle classes at the end check types
// before they take a body.
constexpr std::uint16_t kTextRecord = 0xFFCA;
// Stored as text 1 of a newly made applet.
constexpr char kCodeBase[] = "tamsel:///./$FILE";

// A string without a buffer gives an empty result, because std::string must not be built from a
// null pointer.
std::string bytesOf(const VkString& s) {
    return s.GetTextPtr() ? std::string(s.GetTextPtr(), s.GetByteCount()) : std::string();
}

// The length is passed along, so pieces can be taken straight out of a record, where no terminator
// follows them.
VkString stringOf(const char* p, std::size_t n) { return VkString::FromGMBCS(p, std::uint32_t(n)); }

#pragma pack(push, 1)
// Fixed head of the text record, packed so that it matches the stored bytes; the text follows
// directly at offset 12. Length covers head and text but not a padding byte: five characters give
// TextLength 5 and Length 17.
struct TextRecordFixed {  // structure 561
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint16_t TextLength;
    std::uint16_t Reserved;
    std::uint32_t Reserved2;
};
#pragma pack(pop)
static_assert(sizeof(TextRecordFixed) == 12);

// Low byte first whatever the machine's own order: 0x1234 is appended as 34 12.
void putWord(std::string& out, std::uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

// The inverse of putWord. The casts to an unsigned byte keep a char above 0x7F from being
// sign-extended into the high byte. The caller must have made sure that two bytes are there.
std::uint16_t wordAt(const std::string& b, std::size_t at) {
    return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8));
}

// Gives null both for rich text without a body and for a body that belongs to no note, so callers
// need a single test.
VkNoteBody* noteOf(const VkRichText& rt) {
    VkRichTextBody* body = rt.GetRichTextBody();
    return body && body->HasNote() ? body->GetNote().GetNoteBody() : nullptr;
}

}  // namespace

std::uint32_t VkActiveObjectParameter::GetSize() const {
    // The 6 bytes are the three words in front of each parameter. A text parameter adds one for
    // the '=' sign: name "a" with value "bc" takes 6 + 1 + 2 + 1 = 10 bytes.
    return 6 + Name.GetByteCount() + (IsFormula ? std::uint32_t(Formula.size()) : Value.GetByteCount() + 1);
}

VkActiveObjectBody::VkActiveObjectBody(std::uint32_t type) : VkHotspotBody(0xFFAD, 15, 9) {
    SetType(type);
    // The stated length covers the header alone, as nothing follows it yet. WriteObjectRecord
    // reads Header again once there is content.
    Header = VkHotspotRecord{0xFFAD, sizeof(VkHotspotRecord), 15, 9, 0};
    End = VkHotspotEnd(std::uint16_t(0xAE));
}

VkActiveObjectBody::VkActiveObjectBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset,
                                       std::uint32_t size)
    : VkHotspotBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_ACTIVE_OBJECT);
    VKSTATUS status = 0;
    {
        // Within this scope a failed read comes back as a status. It is thrown after the scope has
        // ended, as a constructor cannot return it.
        VkThrowModeScope quiet(false);
        // A read object keeps the framing it was stored with.
        status = ReadObjectRecord();
    }
    if (VkIsError(status)) VkThrowStatus(status);
}

// Calling Close again after an explicit Close does no harm, because the Closed flag ends it at
// once.
VkActiveObjectBody::~VkActiveObjectBody() { VkActiveObjectBody::Close(); }

VKSTATUS VkActiveObjectBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    // The parts of this class are let go first and the base is closed last.
    for (VkString& text : Texts) text = VkString();
    Params.clear();
    Links.clear();
    TextRecord.SetBody(nullptr);
    Leading.SetBody(nullptr);
    Trailing.SetBody(nullptr);
    return VkHotspotBody::Close();
}

// Fills Header, Structure, Texts, Params and Links from the record. They are replaced as the
// reading goes on, so after an error they hold a mixture and should not be written back.
VKSTATUS VkActiveObjectBody::ReadObjectRecord() {
    std::uint32_t length = 0;
    GetCDSignature(&length);
    std::string record(length, '\0');
    VKSTATUS status = length ? ReadBytes(length, record.data(), 0) : VKERR_CORRUPT;
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Every part is checked against the record before it is taken.
    std::size_t at = sizeof Header + sizeof Structure;
    // From here on at never passes the end of the record. The unsigned subtractions below depend
    // on that, since record.size() - at would otherwise wrap to a huge number and let a bad length
    // through.
    if (record.size() < at) return VkRaiseStatus(VKERR_CORRUPT);
    std::memcpy(&Header, record.data(), sizeof Header);
    std::memcpy(&Structure, record.data() + sizeof Header, sizeof Structure);
    for (int i = 0; i < 4; ++i) {
        const std::uint16_t n = Structure.TextLength[i];
        // The stored length is compared with what is left before any byte is taken.
        if (record.size() - at < n) return VkRaiseStatus(VKERR_CORRUPT);
        Texts[i] = n ? stringOf(record.data() + at, n) : VkString("");
        at += n;
    }
    Params.clear();
    for (std::uint16_t i = 0; i < Structure.ParameterCount; ++i) {
        if (record.size() - at < 6) return VkRaiseStatus(VKERR_CORRUPT);
        // The first word is the length of the text, the second that of the formula. The third is
        // passed over here and written as 0.
        const std::uint16_t textLength = wordAt(record, at), formulaLength = wordAt(record, at + 2);
        at += 6;
        if (record.size() - at < std::size_t(textLength) + formulaLength) return VkRaiseStatus(VKERR_CORRUPT);
        VkActiveObjectParameter p;
        const std::string text = record.substr(at, textLength);
        at += textLength;
        if (textLength == 0) {
            // An empty entry keeps its place in the list, so that Params.size() goes on matching
            // ParameterCount, which WriteObjectRecord insists on.
            Params.push_back(p);
            continue;
        }
        if (formulaLength) {
            // With a formula the text is the name alone, and the formula bytes follow it directly.
            p.Name = stringOf(text.data(), text.size());
            p.IsFormula = true;
            p.Formula.assign(record.begin() + std::ptrdiff_t(at), record.begin() + std::ptrdiff_t(at + formulaLength));
            at += formulaLength;
        } else {
            // The first '=' separates the two, so "a=b=c" gives the name "a" and the value "b=c".
            const std::size_t eq = text.find('=');
            const std::string name = eq == std::string::npos ? text : text.substr(0, eq);
            const std::string value = eq != std::string::npos && eq + 1 < text.size() ? text.substr(eq + 1) : text;
            p.Name = stringOf(name.data(), name.size());
            p.Value = stringOf(value.data(), value.size());
        }
        Params.push_back(p);
    }
    Links.clear();
    for (std::uint16_t i = 0; i < Structure.LinkCount; ++i) {
        // The order of the two tests matters: the length word may be read only once its two bytes
        // are known to exist.
        if (record.size() - at < 2 || record.size() - at - 2 < wordAt(record, at)) return VkRaiseStatus(VKERR_CORRUPT);
        const std::uint16_t n = wordAt(record, at);
        Links.push_back(stringOf(record.data() + at + 2, n));
        at += 2 + std::size_t(n);
    }
    return 0;
}

VKSTATUS VkActiveObjectBody::WriteObjectRecord() {
    // The counts are written out as they stand in Structure, so code that adds or removes a
    // parameter or link has to adjust them as well. A mismatch would give a record that cannot be
    // read back.
    if (Structure.ParameterCount != Params.size() || Structure.LinkCount != Links.size())
        return VkRaiseStatus(VKERR_RT_INVALID);
    std::string data(reinterpret_cast<const char*>(&Structure), sizeof Structure);
    for (int i = 0; i < 4; ++i) {
        const std::string text = bytesOf(Texts[i]);
        if (text.size() > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
        std::uint16_t n = std::uint16_t(text.size());
        // The length is patched into the copy inside data; Structure itself keeps the lengths it
        // had.
        std::memcpy(data.data() + offsetof(VkActiveObjectRecord, TextLength) + 2 * i, &n, 2);
        data += text;
    }
    for (const VkActiveObjectParameter& p : Params) {
        const std::string name = bytesOf(p.Name);
        const std::string value = bytesOf(p.Value);
        if (name.empty() && !p.IsFormula && value.empty()) {
            // Three zero words are the form that ReadObjectRecord takes for an empty entry.
            putWord(data, 0);
            putWord(data, 0);
            putWord(data, 0);
            continue;
        }
        // For a text parameter this counts "name=value", so "a" and "bc" give 4; for a formula it
        // counts the name alone. The cast could cut a size above 0xFFFF, but data would then be
        // over the limit checked below and nothing is written.
        putWord(data, std::uint16_t(p.IsFormula ? name.size() : name.size() + 1 + value.size()));
        putWord(data, std::uint16_t(p.IsFormula ? p.Formula.size() : 0));
        putWord(data, 0);
        data += name;
        if (p.IsFormula) data.append(p.Formula.begin(), p.Formula.end());
        else data += "=" + value;
    }
    for (const VkString& link : Links) {
        const std::string name = bytesOf(link);
        putWord(data, std::uint16_t(name.size()));
        data += name;
    }
    // The length field of the header is a word and counts the header too, so the content has to
    // leave room for it.
    if (data.size() > 0xFFFF - sizeof Header) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    VkHotspotRecord fixed{};
    // Fetches the signature and flags the record has now, so that rewriting the content keeps
    // them.
    VKSTATUS status = ReadBeginRecord(&fixed);
    if (VkIsError(status)) return status;
    status = VkRewriteHotspotRecord(this, fixed.Signature, fixed.Flags, data.data(), std::uint32_t(data.size()));
    // The rewrite changed the length, so Header is read again to match the stored record.
    if (!VkIsError(status)) status = ReadBeginRecord(&Header);
    return VkIsError(status) ? status : SetModified(true);
}

VKSTATUS VkActiveObjectBody::GetRecordText(VkString* out) {
    if (!out) return VkRaiseStatus(VKERR_NULL_POINTER);
    *out = VkString("");
    // An object without a text record is no error: the result stays empty and the status is 0.
    if (TextRecord.IsNull()) return 0;
    TextRecordFixed fixed{};
    VkRTObjectBody* body = TextRecord.GetRTObjectBody();
    VKSTATUS status = body->ReadStructure(561, &fixed, 0);
    if (VkIsError(status) || fixed.TextLength == 0) return status;
    if (fixed.TextLength > fixed.Length - sizeof fixed) return VkRaiseStatus(VKERR_CORRUPT);
    std::string text(fixed.TextLength, '\0');
    // The text begins right behind the fixed head.
    status = body->ReadBytes(fixed.TextLength, text.data(), sizeof fixed);
    if (!VkIsError(status)) *out = stringOf(text.data(), text.size());
    return status;
}

VKSTATUS VkActiveObjectBody::SetRecordText(const VkString& text) {
    const std::string bytes = bytesOf(text);
    // The largest text is 65535 - 12 = 65523 bytes, as Length has to hold head and text together.
    if (bytes.size() > 0xFFFF - sizeof(TextRecordFixed)) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    // The record is made on first use; later calls write into the same one.
    if (TextRecord.IsNull()) TextRecord.SetBody(new VkRTObjectBody(kTextRecord));
    TextRecordFixed fixed{kTextRecord, std::uint16_t(sizeof fixed + bytes.size()), std::uint16_t(bytes.size()), 0, 0};
    VkRTObjectBody* body = TextRecord.GetRTObjectBody();
    VKSTATUS status = body->WriteStructure(561, &fixed, 0, fixed.Length);
    if (!VkIsError(status) && !bytes.empty())
        status = body->WriteBytes(std::uint32_t(bytes.size()), bytes.data(), sizeof fixed);
    const unsigned char pad = 0;
    // Pads to an even size: with Length 17 the zero byte goes to offset 17 and makes 18 bytes,
    // while Length still says 17. Head, text and padding are written in this order because
    // WriteBytes refuses an offset beyond the current end.
    if (!VkIsError(status) && (fixed.Length & 1)) status = body->WriteBytes(1, &pad, fixed.Length);
    return VkIsError(status) ? status : SetModified(true);
}

VKSTATUS VkActiveObjectBody::SetTextRecord(const VkRTObject& record) {
    if (record.IsNull()) return VkRaiseStatus(VKERR_NULL_POINTER);
    // Unlike SetRecordText, this does not mark the object as modified.
    TextRecord = record;
    return 0;
}

VKSTATUS VkActiveObjectBody::AddTextRun(const VkRTObject& run) {
    // The order of calls decides the role: the first run becomes the leading one, the second the
    // trailing one, and a third is refused.
    if (Leading.IsNull()) Leading = run;
    else if (Trailing.IsNull()) Trailing = run;
    else return VKERR_RT_INVALID;
    return 0;
}

VKSTATUS VkActiveObjectBody::SetActiveEndRecord(const VkRTObject& end) { return SetHotspotEndRecord(end); }

VKSTATUS VkActiveObjectBody::CopyLinkedAttachment(VkNoteBody* source, const VkString& name, const VkRichText& target) {
    // A link may name a file the source note does not have; there is nothing to copy then, and
    // that counts as success.
    if (!source || !source->HasAttachment(name)) return 0;
    VkAttachment from;
    VKSTATUS status = source->GetAttachment(name, &from);
    // A miss may come as a warning or as an error, and both mean that there is nothing to copy.
    if (status == VKWARN_NO_MATCH || VKERR_NO_MATCH == status) return 0;
    if (VkIsError(status)) return status;
    VkNoteBody* into = noteOf(target);
    if (!into) return VkRaiseStatus(VKERR_NO_NOTE_FOR_OBJECT);
    // Within one note the file is already where the link expects it.
    if (into == source) return 0;
    // The target's own file of that name stays: the copy comes in under a free name, and
    // the applet's link follows it.
    VkString copyName = name;
    if (into->FindAttachmentBody(name)) {
        status = VkMakeUniqueAttachmentName(into, name, &copyName);
        // Any non-zero status means that no free name was found. A mere warning is turned into an
        // error here, or the caller would carry on as if the file had been copied.
        if (status) return VkRaiseStatus(VkIsError(status) ? status : VKERR_ITEM_EXISTS);  // every name taken
    }
    status = into->CreateAttachment(from, &copyName, nullptr);
    // If the name stayed the same, the links still fit and the record needs no rewriting.
    if (VkIsError(status) || VkStringCompare(copyName, name, 0) == 0) return status;
    // Changes each link with the old name, since several may point to the same file; the record is
    // then written so that it matches the list.
    for (VkString& link : Links)
        if (VkStringCompare(link, name, 0) == 0) link = copyName;
    return WriteObjectRecord();
}

VKSTATUS VkActiveObjectBody::CopyNoteObjects(VkNoteBody* source, const VkRichText& target) {
    // By value: a rename rewrites the list.
    const std::vector<VkString> names = Links;
    for (const VkString& name : names) {
        VKSTATUS status = CopyLinkedAttachment(source, name, target);
        // Stops at the first error. Files copied before it stay in the target note.
        if (VkIsError(status)) return status;
    }
    return 0;
}

VKSTATUS VkActiveObjectBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    VKSTATUS status = VkRTCheckCopySource(this, other, VKRTTYPE_ACTIVE_OBJECT);
    // A warning from the check ends the copy as well, not just an error.
    if (status) return status;
    if (auto* source = dynamic_cast<VkActiveObjectBody*>(other)) {
        if (!source->TextRecord.IsNull()) {
            // The text record is built anew from its text, so this object gets a record of its
            // own.
            VkString text;
            status = source->GetRecordText(&text);
            if (!VkIsError(status)) status = SetRecordText(text);
        }
        if (!VkIsError(status)) status = VkRTCopyPart(source->Leading, &Leading);
        if (!VkIsError(status)) status = VkRTCopyPart(source->Trailing, &Trailing);
        VkRTObject end;
        if (!VkIsError(status)) status = VkRTCopyPart(source->End, &end);
        if (VkIsError(status)) return status;
        // The end record was copied into a local handle first, so a failure above leaves the old
        // one in place.
        End = end;
    }
    // Active objects are no hotspot type: the hotspot copy's type check does not apply.
    status = VkRTBaseContainerBody::CopyFrom(other, mode);
    // Texts, parameters and links are not copied one by one; they are read from the record bytes
    // that the base copy has just brought over.
    if (!VkIsError(status)) status = ReadObjectRecord();
    // Takes the exact type of the source, so a copied applet remains an applet and not a general
    // active object.
    if (!VkIsError(status)) SetType(other->GetType());
    return VkIsError(status) ? status : SetModified(true);
}

// Passes the same two lists of parts as Commit. They have to change together, because a buffer
// made from this size must hold precisely what Commit writes.
std::uint32_t VkActiveObjectBody::GetSize() { return VkRTFramedSize(this, {&TextRecord, &Leading, &Trailing}, {&End}); }

VKSTATUS VkActiveObjectBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    return VkRTCommitFramed(this, {&TextRecord, &Leading, &Trailing}, {&End}, offset, sink, nextOffset);
}

VkRTJavaAppletBody::VkRTJavaAppletBody() : VkActiveObjectBody(VKRTTYPE_JAVA_APPLET) {
    VkActiveObjectRecord& s = MutableStructure();
    // Clears both counts, which then agree with the still empty parameter and link lists, as
    // WriteObjectRecord requires.
    s = VkActiveObjectRecord{};
    s.ObjectType = 1;
    s.Width = 200;
    s.Height = 200;
    SetTextAt(1, VkString(kCodeBase));
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        // Comes after the size and the code base are set, since it stores what the members hold at
        // this moment.
        status = WriteObjectRecord();
    }
    if (VkIsError(status)) VkThrowStatus(status);
}

VkActiveObject::VkActiveObject(const VkRTObject& object) {
    // A null object is an error here, whereas the VkRTJavaApplet constructor below accepts one and
    // gives an empty handle.
    if (object.IsNull()) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    ValidateRTType(object);
    SetBody(object.GetRTObjectBody());
}

void VkActiveObject::ValidateRTType(const VkRTObjectBody* body) const {
    // A null body passes, so that a handle can also be emptied.
    if (body && !body->IsType(VKRTTYPE_ACTIVE_OBJECT)) VkThrowStatus(VKERR_CONVERSION);
}

void VkActiveObject::ValidateRTType(const VkRTObject& object) const {
    if (!object.IsNull() && !object.IsType(VKRTTYPE_ACTIVE_OBJECT)) VkThrowStatus(VKERR_CONVERSION);
}

VkRTJavaApplet::VkRTJavaApplet(const VkRTObject& object) {
    ValidateRTType(object);
    SetBody(object.GetRTObjectBody());
}

VkRTJavaApplet& VkRTJavaApplet::operator=(VkRTJavaAppletBody* body) {
    // The check comes before SetBody, so a refused assignment leaves the handle with the body it
    // had.
    ValidateRTType(body);
    SetBody(body);
    return *this;
}

void VkRTJavaApplet::ValidateRTType(const VkRTObjectBody* body) const {
    // Compares for the exact type, while VkActiveObject asks through IsType.
    if (body && body->GetType() != VKRTTYPE_JAVA_APPLET) VkThrowStatus(VKERR_CONVERSION);
}

void VkRTJavaApplet::ValidateRTType(const VkRTObject& object) const {
    if (!object.IsNull() && object.GetType() != VKRTTYPE_JAVA_APPLET) VkThrowStatus(VKERR_CONVERSION);
}

std::uint32_t VkRTJavaApplet::GetSize() const {
    VkRTObjectBody* body = GetRTObjectBody();
    // An empty applet handle reports 0, where an empty VkRTObject throws on GetSize.
    return body ? body->GetSize() : 0;
}
