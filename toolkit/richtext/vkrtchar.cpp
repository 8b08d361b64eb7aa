// Text runs and the character positions that point into them.

#include "toolkit/richtext/vkrtchar.h"

#include <algorithm>
#include <cstring>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vkfont.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/richtext/vkrtbody.h"
#include "toolkit/richtext/vkrtcrsr.h"

namespace {

constexpr const char* kSource = "vkrtchar";
// Bytes ahead of the text: two for the signature, two for the length and four for the font ID.
constexpr std::uint32_t kHeader = 8;  // structure 113

#pragma pack(push, 1)
// Length counts the header and the text but not the pad byte: five bytes of text give a Length of
// 13 in a block of 14.
struct TextRecord {  // structure 113
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint32_t FontID;
};
// Laid out like the text record, but its FontID is the whole one, with the bits that storedFontID
// strips.
struct EffectRecord {  // structure 508
    std::uint16_t Signature;
    std::uint16_t Length;
    std::uint32_t FontID;
};
// Signature and length take a single byte each here, which leaves six bytes for the colour value.
struct ColorRecordFixed {  // structure 645
    std::uint8_t Signature;
    std::uint8_t Length;
    ZCOLOR_VALUE Value;
};
#pragma pack(pop)
// The structs are copied to and from record bytes as they stand, so padding added by the compiler
// would shift the fields.
static_assert(sizeof(TextRecord) == 8 && sizeof(EffectRecord) == 8 && sizeof(ColorRecordFixed) == 8);

// Rounds up to an even size: 13 becomes 14, and 14 stays.
std::uint32_t even(std::uint32_t n) { return n + (n & 1u); }

// The palette colour sits in bits 16 to 23 of a font ID: 0x0A040001 gives 4.
std::uint8_t colorByte(std::uint32_t fontID) { return std::uint8_t(fontID >> 16); }

// Replaces just that byte: 0x0A020001 with palette 5 becomes 0x0A050001. Palette numbers above 255
// lose their high bits.
std::uint32_t withColorByte(std::uint32_t fontID, std::uint16_t palette) {
    return (fontID & 0xFF00FFFFu) | (std::uint32_t(palette & 0xFF) << 16);
}

// The font ID the text record keeps for an extended style: attribute bits 0x4F only.
std::uint32_t storedFontID(std::uint32_t fontID) {
    // Bit 0x8000 marks an extended style and is itself stripped: 0x0A00A101 is stored as
    // 0x0A000101. Comparing a stored ID with a whole one therefore needs this function on the
    // whole one.
    if (!(fontID & 0x8000u)) return fontID;
    return (fontID & 0xFFFF00FFu) | (fontID & 0x4F00u);
}

bool hasLineFeed(const VkString& text) {
    const char* p = text.GetTextPtr();
    return p && std::memchr(p, '\n', text.GetByteCount()) != nullptr;
}

}  // namespace

// Counts GMBCS characters, which may take several bytes. The remaining length is capped at 0xFFFE
// because zphCharNext takes 16 bits, and a step of 0 counts as one byte so that the loop always
// moves on.
std::uint32_t VkRTCountCharacters(const char* text, std::uint32_t length) {
    const ZCHARSET* cs = zphCharsetGMBCS();
    std::uint32_t count = 0;
    for (std::uint32_t at = 0; at < length; ++count) {
        std::uint32_t remain = std::min<std::uint32_t>(length - at, 0xFFFE);
        std::uint16_t step = zphCharNext(text + at, std::uint16_t(remain), cs);
        at += step ? step : 1;
    }
    return count;
}

// Turns a number of characters into the bytes they take, with the same stepping as the count
// above. A count past the end gives the whole length, and the final min covers a last character
// that steps beyond it.
std::uint32_t VkRTCharacterBytes(const char* text, std::uint32_t length, std::uint32_t count) {
    const ZCHARSET* cs = zphCharsetGMBCS();
    std::uint32_t at = 0;
    for (std::uint32_t n = 0; n < count && at < length; ++n) {
        std::uint32_t remain = std::min<std::uint32_t>(length - at, 0xFFFE);
        std::uint16_t step = zphCharNext(text + at, std::uint16_t(remain), cs);
        at += step ? step : 1;
    }
    return std::min(at, length);
}

// ---- VkStylizedText --------------------------------------------------------------

VkStylizedText::VkStylizedText(const VkString& text) : VkRTContainer() {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
    SetBody(new VkStylizedTextBody(text));
}

VkStylizedText::VkStylizedText(const VkRTObject& object) : VkRTContainer() {
    AssignHandle(object);  // no type test: the handle shares what it is given
}

VkStylizedText::VkStylizedText(VkStylizedTextBody* body) : VkRTContainer(body) {}

VkStylizedText& VkStylizedText::operator=(const VkStylizedText& other) {
    VkRTContainer::operator=(other);
    return *this;
}

// A null body passes, so a handle can be emptied; a body of another type throws.
void VkStylizedText::ValidateRTType(const VkRTObjectBody* body) const {
    if (body && !body->IsType(VKRTTYPE_STYLIZED_TEXT)) VkThrowStatus(VKERR_CONVERSION);
}

void VkStylizedText::ValidateRTType(const VkRTObject& object) const {
    if (!object.IsNull() && !object.IsType(VKRTTYPE_STYLIZED_TEXT)) VkThrowStatus(VKERR_CONVERSION);
}

// Null for an empty handle and also for a body of another type, which the untested copy from
// VkRTObject makes possible.
VkStylizedTextBody* VkStylizedText::GetStylizedTextBody() const {
    VkRTObjectBody* body = GetRTObjectBody();
    return body ? body->AsStylizedText() : nullptr;
}

// For the methods that have no other way to report a missing run: it throws, where SetFontID and
// SetColor return a status.
VkStylizedTextBody* VkStylizedText::CheckedBody() const {
    VkStylizedTextBody* body = GetStylizedTextBody();
    if (!body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body;
}

// A handle without a run gets a new one holding the text. Both paths refuse line feeds when
// convert is set. A run that is merely long gives the warning on the first path but 0 on the
// second, since the constructor accepts that warning.
VKSTATUS VkStylizedText::Append(const VkString& text, bool convert) {
    if (VkStylizedTextBody* body = GetStylizedTextBody()) return body->AppendText(text, convert);
    if (convert && hasLineFeed(text)) return VkRaiseStatus(VKERR_NULLS_IN_TEXT);
    SetBody(new VkStylizedTextBody(text));
    return 0;
}

std::uint32_t VkStylizedText::GetTextLength() const { return CheckedBody()->GetTextLength(); }

std::uint32_t VkStylizedText::GetCharacterCount() const { return CheckedBody()->GetCharacterCount(); }

VKSTATUS VkStylizedText::Split(std::uint32_t position) { return CheckedBody()->Split(position); }

std::uint32_t VkStylizedText::GetFontID() const { return CheckedBody()->GetFontID(); }

VKSTATUS VkStylizedText::SetFontID(std::uint32_t fontID) {
    VkStylizedTextBody* body = GetStylizedTextBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->SetFontID(fontID);
}

VKSTATUS VkStylizedText::SetColor(const VkColor& color) {
    VkStylizedTextBody* body = GetStylizedTextBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    // Needed because ApplyColor does not mark the run for a plain palette colour, and Commit
    // writes an unmarked run with its old font ID.
    VKSTATUS status = body->SetModified(true);
    if (VkIsError(status)) return status;
    return body->ApplyColor(color);
}

// ---- VkStylizedTextBody ----------------------------------------------------------

VkStylizedTextBody::VkStylizedTextBody(std::uint16_t signature) : VkRTContainerBody(signature) {
    SetType(VKRTTYPE_STYLIZED_TEXT);
    Color = VkColor(std::uint16_t(colorByte(FontID)));
    // Even an empty run has a full header, because ReadText takes a record without one as corrupt.
    WriteRecord(nullptr, 0);
}

// Takes over a stored record. The read runs with throwing off so that a failed one ends in the
// same VKERR_CORRUPT as a bad length.
VkStylizedTextBody::VkStylizedTextBody(std::uint16_t signature, ZMEMHANDLE handle, std::uint32_t offset,
                                       std::uint32_t size, const VkRTObject* effect)
    : VkRTContainerBody(signature, handle, offset, size) {
    SetType(VKRTTYPE_STYLIZED_TEXT);
    if (signature != 0xFF85) VkThrowStatus(VKERR_RT_WRONG_TYPE);
    TextRecord fixed{};
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = ReadStructure(113, &fixed, 0);
    }
    // Length must cover the header, and the padded record must fit the block: a Length of 13 needs
    // 14 bytes.
    if (status || fixed.Length < kHeader || even(fixed.Length) > CurrentBlock().GetSize()) VkThrowStatus(VKERR_CORRUPT);
    FontID = fixed.FontID;
    // The text record keeps a cut-down font ID for extended styles; the effect record
    // read before it holds the whole one.
    if (effect && !effect->IsNull()) {
        EffectRecord full{};
        VkThrowModeScope quiet(false);
        // An effect record that cannot be read, or whose ID lacks the extended bit, is passed over
        // and the text record's ID stands.
        if (effect->GetRTObjectBody()->ReadStructure(508, &full, 0) == 0 && (full.FontID & 0x8000u))
            FontID = full.FontID;
    }
    Color = VkColor(std::uint16_t(colorByte(FontID)));
}

// Starts as an empty run and inserts the text at position 0, so the limits and the line feed
// handling of InsertText apply. The long-run warning is accepted because the text is in place by
// then.
VkStylizedTextBody::VkStylizedTextBody(const VkString& text) : VkStylizedTextBody(std::uint16_t(0xFF85)) {
    VKSTATUS status = 0;
    {
        VkThrowModeScope quiet(false);
        status = InsertText(0, text);
    }
    if (status != 0 && status != VKWARN_TEXT_RUN_LONG) VkThrowStatus(status);
}

VkStylizedTextBody::~VkStylizedTextBody() {
    // Closing lets go of the character handles, which would otherwise point at a body that is
    // gone.
    if (!IsClosed()) VkStylizedTextBody::Close();
}

// Rebuilds the whole record from FontID and the given text, so FontID must be set first. The
// length is cut to 16 bits here, which is why InsertText and SetText test it beforehand.
void VkStylizedTextBody::WriteRecord(const char* text, std::uint32_t length) {
    const std::uint32_t total = kHeader + length;
    std::vector<unsigned char> record(even(total), 0);
    TextRecord fixed{0xFF85, std::uint16_t(total), storedFontID(FontID)};
    std::memcpy(record.data(), &fixed, sizeof fixed);
    if (length) std::memcpy(record.data() + kHeader, text, length);
    MakePrivateCopy(std::uint32_t(record.size()));
    ValueBlock.Write(std::uint32_t(record.size()), record.data(), 0);
    // Makes the character count cached by GetCharacterCount stale.
    ++BlockRevision;
}

// The text length comes from the record's Length and not from the block size, so the pad byte
// never shows up as text. A damaged record or a closed run throws instead of returning a status.
std::vector<char> VkStylizedTextBody::ReadText() {
    CheckOpen();
    const VkMemoryBlock& block = CurrentBlock();
    TextRecord fixed{};
    VKSTATUS status = block.TryReadStructure(113, &fixed, 0);
    if (status || fixed.Length < kHeader || fixed.Length > block.GetSize()) VkThrowStatus(VKERR_CORRUPT);
    std::vector<char> text(fixed.Length - kHeader);
    if (!text.empty()) status = block.TryRead(std::uint32_t(text.size()), text.data(), kHeader);
    if (status) VkThrowStatus(status);
    return text;
}

// The list holds plain pointers to handles it does not own. A handle must be on it for text edits
// to correct its Offset.
void VkStylizedTextBody::AttachCharacter(VkRTObject* position) {
    VkAssertionFailed(position ? 1 : 0, "rtchar", kSource, __LINE__);
    RTChars.push_back(position);
}

void VkStylizedTextBody::DetachCharacter(VkRTObject* position) {
    VkAssertionFailed(position ? 1 : 0, "rtchar", kSource, __LINE__);
    auto at = std::find(RTChars.begin(), RTChars.end(), position);
    // The handle has to be on the list, because erasing the end iterator is undefined.
    VkAssertionFailed(at != RTChars.end() ? 1 : 0, "i < Count", kSource, __LINE__);
    RTChars.erase(at);
}

void VkStylizedTextBody::ReleaseCharacters() {
    // Each release takes the handle off the list, last first.
    while (!RTChars.empty()) RTChars.back()->SetBody(nullptr);
}

VKSTATUS VkStylizedTextBody::Close() {
    if (Closed) return VKWARN_NOT_OPEN;
    // While the children go, the run counts as closed: a nested Close returns at once and
    // IsLastReference answers false. The mark is taken back before the base class does the real
    // closing.
    Closed = 1;
    {
        VkThrowModeScope quiet(false);
        RemoveAllChildren();
    }
    Closed = 0;
    ReleaseCharacters();
    ColorRecord.SetBody(nullptr);
    return VkRTBaseContainerBody::Close();
}

VKSTATUS VkStylizedTextBody::AddChild(const VkRTObject& object) {
    if (object.IsNull() || !object.IsType(VKRTTYPE_TEXT_EFFECT)) return VkRaiseStatus(VKERR_RT_NO_DIRECT_ACCESS);
    return VkRTBaseContainerBody::AddChild(object);
}

// Goes by the record signature and not by the type; 0xFFC3 is also what Commit gives the effect
// record it creates.
VKSTATUS VkStylizedTextBody::SetFirstChild(const VkRTObject& object) {
    if (object.IsNull() || object.GetRTObjectBody()->GetCDSignature() != 0xFFC3)
        return VkRaiseStatus(VKERR_RT_NO_DIRECT_ACCESS);
    return VkRTBaseContainerBody::SetFirstChild(object);
}

// Character handles are released along with the children, which CopyFrom relies on, since its old
// text is about to be replaced.
VKSTATUS VkStylizedTextBody::RemoveAllChildren() {
    ReleaseCharacters();
    return VkRTBaseContainerBody::RemoveAllChildren();
}

VKSTATUS VkStylizedTextBody::CopyFrom(VkRTObjectBody* other, std::uint32_t mode) {
    if (!other) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (other->IsClosed() || Closed) return VkRaiseStatus(VKERR_CLOSED);
    // Copying a run onto itself would first remove the children it is meant to copy, so it is
    // refused before anything changes.
    if (other == this) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    auto* source = other->AsStylizedText();
    if (!source) return VkRaiseStatus(VKERR_INAPPROPRIATE);
    VKSTATUS status = RemoveAllChildren();
    if (VkIsError(status)) return status;
    FontID = source->FontID;
    Color = source->Color;
    // Builds a new colour record for this run, so the two runs do not share one that Commit may
    // rewrite.
    status = CopyColorFrom(source);
    if (VkIsError(status)) return status;
    return VkRTContainerBody::CopyFrom(other, mode);
}

// Allows one reference for each child besides the last outside one: with one child, a count of 2
// is still the last reference.
bool VkStylizedTextBody::IsLastReference() const { return !Closed && RefCount <= ChildCount + 1; }

bool VkStylizedTextBody::CanInsert(std::uint32_t type) const {
    return VkRTObject::IsTypeOf(type, VKRTTYPE_STYLIZED_TEXT);
}

VKSTATUS VkStylizedTextBody::GetFirstChildOfType(std::uint32_t type, VkRTObject* out) {
    out->SetBody(nullptr);
    // VKRTTYPE_OBJECT is kept out of this test so that it leads to the first character below and
    // not to the run itself.
    if (type != VKRTTYPE_OBJECT && IsType(type)) {
        out->SetBody(this);
        return 0;
    }
    // The arguments are reversed compared with CanInsert: the question is whether an element or a
    // character counts as the wanted type.
    if (type == VKRTTYPE_OBJECT || VkRTObject::IsTypeOf(VKRTTYPE_ELEMENT, type) ||
        VkRTObject::IsTypeOf(VKRTTYPE_CHAR, type)) {
        out->SetCharacter(this, 1);
        return 0;
    }
    return VKWARN_NO_MATCH;
}

VKSTATUS VkStylizedTextBody::GetLastChildOfType(std::uint32_t type, VkRTObject* out) {
    out->SetBody(nullptr);
    if (type != VKRTTYPE_OBJECT && IsType(type)) {
        out->SetBody(this);
        return 0;
    }
    if (type == VKRTTYPE_OBJECT || VkRTObject::IsTypeOf(VKRTTYPE_ELEMENT, type) ||
        VkRTObject::IsTypeOf(VKRTTYPE_CHAR, type)) {
        // An empty run has no characters, yet the position is still 1, the lowest one, just as for
        // the first child.
        out->SetCharacter(this, std::max<std::uint32_t>(1, GetCharacterCount()));
        return 0;
    }
    return VKWARN_NO_MATCH;
}

std::uint32_t VkStylizedTextBody::GetSize() {
    std::uint32_t size = PlainSize();
    if (!BeginRecord.IsNull() && !EndRecord.IsNull()) size += BeginRecord.GetSize() + EndRecord.GetSize();
    // Foresees what Commit will do with the effect record. An unchanged run writes its children as
    // they are. A changed one with an extended font counts the record Commit would still add, and
    // one with an ordinary font counts none, because Commit drops it.
    if (!IsModified()) size += FirstChild.IsNull() ? 0 : FirstChild.GetSize();
    else if (FontID & 0x8000u) size += FirstChild.IsNull() ? zphOdsLength(508) : FirstChild.GetSize();
    if (!ColorRecord.IsNull()) size += ColorRecord.GetSize();
    return size;
}

std::uint32_t VkStylizedTextBody::GetTextLength() { return std::uint32_t(ReadText().size()); }

std::uint32_t VkStylizedTextBody::GetCharacterCount() {
    CheckOpen();
    // The count stays good until WriteRecord raises BlockRevision, which saves a walk over the
    // text on each call.
    if (CountKnown && CountRevision == BlockRevision) return CharacterCount;
    std::vector<char> text = ReadText();
    CharacterCount = VkRTCountCharacters(text.data(), std::uint32_t(text.size()));
    CountRevision = BlockRevision;
    CountKnown = true;
    return CharacterCount;
}

VKSTATUS VkStylizedTextBody::GetText(VkString* out) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (GetCDSignature() != 0xFF85) return VkRaiseStatus(VKERR_RT_WRONG_TYPE);
    std::vector<char> text = ReadText();
    *out = VkString::FromGMBCS(text.data(), std::uint32_t(text.size()));
    return 0;
}

// Both bounds count from 1 and are included: characters 2 to 3 of "abcd" are bytes 1 to 3, "bc". A
// first of 0 is taken as 1, bounds past the end stop at the end, and a last below first gives an
// empty string.
VKSTATUS VkStylizedTextBody::GetCharacters(std::uint32_t first, std::uint32_t last, VkString* out) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::vector<char> text = ReadText();
    const std::uint32_t length = std::uint32_t(text.size());
    if (first < 1) first = 1;
    if (last < first) {
        *out = VkString::FromGMBCS("");
        return 0;
    }
    std::uint32_t from = VkRTCharacterBytes(text.data(), length, first - 1);
    std::uint32_t to = VkRTCharacterBytes(text.data(), length, last);
    *out = VkString::FromGMBCS(text.data() + from, to - from);
    return 0;
}

// Position is the number of characters that stay in front of the new text, so 0 inserts at the
// start and the character count appends. In an empty run any position is accepted and comes out as
// 0.
VKSTATUS VkStylizedTextBody::InsertText(std::uint32_t position, const VkString& text) {
    if (!IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    if (!CanInsert(GetType())) return VkRaiseStatus(VKERR_CANNOT_INSERT);
    std::vector<char> old = ReadText();
    const std::uint32_t oldLength = std::uint32_t(old.size());
    const std::uint32_t count = VkRTCountCharacters(old.data(), oldLength);
    if (position > count && count > 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const std::uint32_t added = text.GetByteCount();
    // Added in 64 bits so that the sum cannot wrap round before it is tested against the limit.
    const std::uint64_t length = std::uint64_t(oldLength) + added;
    const std::uint64_t record = kHeader + length + (length & 1u);
    if (!VkRTTextFitsRun(length)) return VkRaiseStatus(VKERR_TEXT_RUN_TOO_LONG);
    const std::uint32_t at = VkRTCharacterBytes(old.data(), oldLength, position);
    std::vector<char> joined;
    joined.reserve(std::size_t(length));
    joined.insert(joined.end(), old.begin(), old.begin() + at);
    const char* bytes = text.GetTextPtr();
    // Line feeds are stored as zero bytes, one for one, so the lengths worked out above still
    // hold.
    for (std::uint32_t i = 0; i < added; ++i) joined.push_back(bytes[i] == '\n' ? '\0' : bytes[i]);
    joined.insert(joined.end(), old.begin() + at, old.end());
    WriteRecord(joined.data(), std::uint32_t(joined.size()));
    VkAssertionFailed((PlainSize() % 2) == 0 ? 1 : 0, "VkRTObjectBody::GetSize()%2 == 0", kSource, __LINE__);
    // Handles behind the insertion point move with their characters: three characters inserted at
    // position 2 take Offset 3 to 6 and leave Offset 2 alone. In a run that was empty, a handle at
    // position 1 stays there and so names the first new character.
    if (oldLength > 0) {
        const std::uint32_t moved = VkRTCountCharacters(bytes, added);
        for (VkRTObject* character : RTChars)
            if (character->Offset > position) character->Offset += moved;
    }
    // By now the text is in the run, so this is a warning about its size and not a refusal.
    return record > VKRT_TEXT_RUN_WARNING ? VKWARN_TEXT_RUN_LONG : 0;
}

VKSTATUS VkStylizedTextBody::AppendText(const VkString& text, bool convert) {
    if (!IsValid()) return VkRaiseStatus(VKERR_RT_INVALID);
    if (!CanInsert(GetType())) return VkRaiseStatus(VKERR_CANNOT_INSERT);
    if (convert && hasLineFeed(text)) return VkRaiseStatus(VKERR_NULLS_IN_TEXT);
    return InsertText(GetCharacterCount(), text);
}

VKSTATUS VkStylizedTextBody::SetText(const VkString& text, bool convert) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    if (convert && hasLineFeed(text)) return VkRaiseStatus(VKERR_NULLS_IN_TEXT);
    const std::uint32_t length = text.GetByteCount();
    // The padded record has to stay within the 16-bit Length: 65526 bytes of text make 65534 and
    // pass, while 65527 make 65536 and fail.
    if (kHeader + length + (length & 1u) > 0xFFFF) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    const std::uint32_t count = VkRTCountCharacters(text.GetTextPtr(), length);
    // Handles beyond the new text are released. Each release shortens the list, so the loop runs
    // backwards to keep the remaining indexes valid.
    for (std::size_t i = RTChars.size(); i-- > 0;)
        if (RTChars[i]->Offset > count) RTChars[i]->SetBody(nullptr);
    WriteRecord(text.GetTextPtr(), length);
    return 0;
}

// Position names the first character of the new run: splitting "abcd" at 3 leaves "ab" here and
// puts "cd" in a run right after it, with the same font, colour and children.
VKSTATUS VkStylizedTextBody::Split(std::uint32_t position) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    std::vector<char> text = ReadText();
    const std::uint32_t length = std::uint32_t(text.size());
    if (length == 0) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const std::uint32_t count = VkRTCountCharacters(text.data(), length);
    VkStylizedText next(new VkStylizedTextBody(std::uint16_t(0xFF85)));
    VkStylizedTextBody* tail = next.GetStylizedTextBody();
    // Set before either WriteRecord on the tail, which copies the font ID into the record.
    tail->FontID = FontID;
    tail->Color = Color;
    VKSTATUS status = tail->CopyColorFrom(this);
    if (VkIsError(status)) return status;
    // With nothing to cut off, an empty run in the same style is inserted after this one, which
    // keeps all its text.
    if (count < 2 || position < 2 || position > count) {
        tail->WriteRecord(nullptr, 0);
        status = InsertAfter(next);
        return VkIsError(status) ? VkRaiseStatus(status) : 0;
    }
    const std::uint32_t at = VkRTCharacterBytes(text.data(), length, position - 1);
    VkRTObject child(FirstChild);
    for (VKSTATUS more = child.IsNull() ? VKWARN_NO_MATCH : 0; more == 0; more = child.GetNextSibling(&child)) {
        VkRTObject copy;
        status = copy.CreateCopy(child, 2);
        // Calls the base class directly, which skips the type test in this class's AddChild.
        if (!VkIsError(status)) status = tail->VkRTBaseContainerBody::AddChild(copy);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    tail->WriteRecord(text.data() + at, length - at);
    // The tail is put in place before this run is shortened, so a failed insert leaves the text
    // here whole.
    status = InsertAfter(next);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Collected first, because pointing a handle at another run changes RTChars, which must not
    // happen while it is being walked.
    std::vector<VkRTObject*> moving;
    for (VkRTObject* character : RTChars)
        if (character->Offset >= position) moving.push_back(character);
    // Positions restart in the tail: after a split at 3, the character at 4 becomes number 2.
    for (VkRTObject* character : moving) character->SetCharacter(tail, character->Offset - position + 1);
    WriteRecord(text.data(), at);
    tail->SetModified(true);
    return SetModified(true);
}

VKSTATUS VkStylizedTextBody::CopyNoteData(const VkRichText& source, const VkRichText& target) {
    VKSTATUS status = VkRTContainerBody::CopyNoteData(source, target);
    if (VkIsError(status)) return status;
    // Faces below 5 are standard and in no table.
    if ((FontID & 0xFF) < 5) return 0;
    // The face is named by the source's table (its note's, or its own when it is in no
    // note) and takes its number in the target's.
    VkRichTextBody* from = source.IsNull() ? nullptr : source.GetRichTextBody();
    VkRichTextBody* into = target.IsNull() ? nullptr : target.GetRichTextBody();
    // Within one rich text, or two of the same note, the face number already means the same font,
    // so there is nothing to translate.
    if (!from || !into || from == into) return 0;
    if (from->HasNote() && into->HasNote() && from->GetNote().GetNoteBody() == into->GetNote().GetNoteBody()) return 0;
    VkFontTable table;
    {
        VkThrowModeScope quiet(false);
        // Without a source table the face has no name to look up, so the run keeps its font ID and
        // the copy still succeeds.
        if (from->GetFontTable(&table) != 0) return 0;
    }
    VkFontStyle style(FontID, 0, table.GetFontTableBody());
    status = into->AddFontToTable(&style);
    if (VkIsError(status)) return status;
    // Left alone when the number is the same, so that the run is not marked as changed for
    // nothing.
    return style.GetFontID() == FontID ? 0 : SetFontID(style.GetFontID());
}

VKSTATUS VkStylizedTextBody::SetFontID(std::uint32_t fontID) {
    if (Closed) return VkRaiseStatus(VKERR_CLOSED);
    FontID = fontID;
    // A palette colour follows the colour byte of the new ID. RGB, system and no-colour values do
    // not come from that byte and are kept.
    if (!Color.IsRGB() && !Color.IsNoColor() && !Color.IsSystemColor())
        Color = VkColor(std::uint16_t(colorByte(fontID)));
    return SetModified(true);
}

// Keeps Color and the colour byte of FontID in step, using a palette number for colours that are
// not palette ones. It does not mark the run as modified; that is up to the caller.
void VkStylizedTextBody::SetPaletteColor(const VkColor& color) {
    Color = color;
    FontID = withColorByte(FontID, color.GetRelease4Color());
}

VKSTATUS VkStylizedTextBody::ApplyColor(const VkColor& color) {
    if (!color.IsRGB() && !color.IsNoColor() && !color.IsSystemColor()) {
        // Has to come before the new colour is set, since RemoveColor changes Color too. A palette
        // colour fits in the font ID and needs no record of its own.
        if (!ColorRecord.IsNull()) RemoveColor();
        SetPaletteColor(color);
        return 0;
    }
    return SetRGBColor(color);
}

VKSTATUS VkStylizedTextBody::SetRGBColor(const VkColor& color) {
    ZCOLOR_VALUE value = color.GetColorValue();
    // Clears 0x0010 and sets 0x0001, so flags of 0x0012 become 0x0003. Commit adjusts the flags in
    // the same way before comparing, so the two must stay alike.
    value.flags = std::uint16_t((value.flags & ~0x0010u) | 0x0001u);
    auto* body = new VkRTObjectBody(std::uint16_t(0xD2));
    VkRTObject record(body);
    ColorRecordFixed fixed{0xD2, std::uint8_t(zphOdsLength(645)), value};
    VKSTATUS status = body->WriteStructure(645, &fixed, 0);
    if (VkIsError(status)) return status;
    body->SetType(VKRTTYPE_COLOR_RECORD);
    ColorRecord = record;
    // Framing records that are already there are reused, so changing the colour again does not add
    // a second pair.
    if (BeginRecord.IsNull()) {
        status = CreateBeginRecord(0xFF85);
        if (VkIsError(status)) return status;
    }
    if (EndRecord.IsNull()) {
        status = CreateEndRecord(0xFF85);
        if (VkIsError(status)) return status;
    }
    SetPaletteColor(VkColor(value));
    return SetModified(true);
}

// Takes away the framing records together with the colour record. Color keeps its value apart from
// the RGB mark, and the run is marked so that Commit rewrites it.
void VkStylizedTextBody::RemoveColor() {
    ColorRecord.SetBody(nullptr);
    BeginRecord.SetBody(nullptr);
    EndRecord.SetBody(nullptr);
    FramedByBeginRecord = 0;
    Color.SetIsRGB(false);
    SetModified(true);
}

// Makes this run match the other in both directions: a colour record is rebuilt from the other's
// value, and where the other has none, this run's own is removed.
VKSTATUS VkStylizedTextBody::CopyColorFrom(VkStylizedTextBody* other) {
    if (!other->ColorRecord.IsNull()) {
        ColorRecordFixed fixed{};
        VKSTATUS status = other->ColorRecord.GetRTObjectBody()->ReadStructure(645, &fixed, 0);
        if (VkIsError(status)) return status;
        fixed.Value.flags &= ~0x0010u;
        return SetRGBColor(VkColor(fixed.Value));
    }
    if (!ColorRecord.IsNull()) RemoveColor();
    return 0;
}

// Keeps the record it is given, where SetRGBColor builds a new one, and does not call SetModified
// itself. The value is read first, so an unreadable record leaves the run untouched.
VKSTATUS VkStylizedTextBody::SetColorRecord(const VkRTObject* record) {
    if (!record) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (record->IsNull()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    ColorRecordFixed fixed{};
    VKSTATUS status = record->GetRTObjectBody()->ReadStructure(645, &fixed, 0);
    if (VkIsError(status)) return VkRaiseStatus(status);
    ColorRecord = *record;
    if (BeginRecord.IsNull() && VkIsError(status = CreateBeginRecord(0xFF85))) return status;
    if (EndRecord.IsNull() && VkIsError(status = CreateEndRecord(0xFF85))) return status;
    fixed.Value.flags &= ~0x0010u;
    SetPaletteColor(VkColor(fixed.Value));
    return 0;
}

// Writes the effect record, the begin record, the text, the colour record and the end record in
// that order, each at the offset the last one returned. The effect goes first because the
// constructor for stored text needs it at hand to restore the whole font ID.
VKSTATUS VkStylizedTextBody::Commit(std::uint32_t offset, VkRTRecordSink* sink, std::uint32_t* nextOffset) {
    VK_ASSERT(!Closed, kSource);
    if (!sink || !nextOffset) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *nextOffset = offset;
    VKSTATUS status = 0;
    // A run nobody changed writes its records as they were read; only a changed one is
    // brought in line with its font ID and colour.
    const bool untouched = !(Flags & kModified);
    if (untouched) {
        if (!FirstChild.IsNull()) status = FirstChild.Commit(*nextOffset, sink, nextOffset);
        if (VkIsError(status)) return VkRaiseStatus(status);
    } else if (FontID & 0x8000u) {
        // The text record cannot hold an extended ID in full, so a run that has just become
        // extended needs an effect record made for it.
        if (FirstChild.IsNull()) {
            auto* effect = new VkRTObjectBody(std::uint16_t(0xFFC3));
            VkRTObject handle(effect);
            effect->SetType(VKRTTYPE_TEXT_EFFECT);
            EffectRecord fixed{0xFFC3, std::uint16_t(zphOdsLength(508)), FontID};
            status = effect->WriteStructure(508, &fixed, 0);
            if (!VkIsError(status)) status = VkRTBaseContainerBody::AddChild(handle);
            if (VkIsError(status)) return VkRaiseStatus(status);
        }
        VkRTObjectBody* effect = FirstChild.GetRTObjectBody();
        EffectRecord fixed{};
        status = effect->ReadStructure(508, &fixed, 0);
        // The effect record is rewritten only when it differs from the run's current font ID.
        if (!VkIsError(status) && fixed.FontID != FontID) {
            fixed.FontID = FontID;
            status = effect->WriteStructure(508, &fixed, 0);
        }
        if (!VkIsError(status)) status = FirstChild.Commit(*nextOffset, sink, nextOffset);
        if (VkIsError(status)) return VkRaiseStatus(status);
    } else if (!FirstChild.IsNull()) {
        // The font is no longer extended, so the effect record goes; left in, its old ID would win
        // over the text record's on the next read. The extra handle keeps the record in hand while
        // it is taken from its parent.
        VkRTObject effect(FirstChild);
        status = effect.GetRTObjectBody()->RemoveFromParent(false);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    // Framing records given by the stored data go back even without a colour record.
    if (!BeginRecord.IsNull()) {
        status = BeginRecord.Commit(*nextOffset, sink, nextOffset);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    TextRecord fixed{};
    status = ReadStructure(113, &fixed, 0);
    if (VkIsError(status)) return VkRaiseStatus(status);
    // Compared in stored form, since an extended ID never equals its cut-down one. Only the header
    // changes here, so the cached character count remains right.
    if (!untouched && fixed.FontID != storedFontID(FontID)) {
        fixed.FontID = storedFontID(FontID);
        status = WriteStructure(113, &fixed, 0);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    status = PlainCommit(*nextOffset, sink, nextOffset);
    if (VkIsError(status)) return VkRaiseStatus(status);
    if (!ColorRecord.IsNull()) {
        VkRTObjectBody* record = ColorRecord.GetRTObjectBody();
        ColorRecordFixed colour{};
        status = record->ReadStructure(645, &colour, 0);
        if (!VkIsError(status)) {
            ZCOLOR_VALUE value = Color.GetColorValue();
            value.flags = std::uint16_t((value.flags & ~0x0010u) | 0x0001u);
            // The colour record is brought in line with Color, but for an untouched run it is
            // written as it was read, whatever its flags.
            if (!untouched && std::memcmp(&colour.Value, &value, sizeof value) != 0) {
                colour.Value = value;
                status = record->WriteStructure(645, &colour, 0);
            }
        }
        if (!VkIsError(status)) status = ColorRecord.Commit(*nextOffset, sink, nextOffset);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    if (!EndRecord.IsNull()) {
        status = EndRecord.Commit(*nextOffset, sink, nextOffset);
        if (VkIsError(status)) return VkRaiseStatus(status);
    }
    // Reached only when all records are written; after a failure the run still counts as modified,
    // and the next commit adjusts its records again.
    Flags &= ~kModified;
    return 0;
}

VKSTATUS VkStylizedTextBody::TrimToRange(const VkRTObject& start, const VkRTObject& end, VkRTObjectBody* source,
                                         const VkRTObject* insertionPoint) {
    (void)insertionPoint;
    // The bounds name characters of the run this one was copied from.
    VkRTObjectBody* origin = source ? source : this;
    std::vector<char> text = ReadText();
    const std::uint32_t length = std::uint32_t(text.size());
    const std::uint32_t count = VkRTCountCharacters(text.data(), length);
    std::uint32_t first = 1, last = count;
    // A bound in some other object does not limit this run, so that side keeps its default, the
    // first or last character.
    if (start.GetRTObjectBody() == origin && start.HasOffset()) first = start.GetOffset();
    if (end.GetRTObjectBody() == origin && end.HasOffset()) last = end.GetOffset();
    if (first <= 1 && last >= count) return 0;
    // Both bounds are included: keeping 3 to 5 of "abcdef" takes bytes 2 to 5, "cde".
    const std::uint32_t from = VkRTCharacterBytes(text.data(), length, first - 1);
    const std::uint32_t to = VkRTCharacterBytes(text.data(), length, last);
    VkAssertionFailed(from <= to ? 1 : 0, "trimStartByteCount <= trimEndByteCount", kSource, __LINE__);
    WriteRecord(text.data() + from, to - from);
    // Handles outside the kept part are released, and the others are renumbered: with first at 3,
    // Offset 4 becomes 2. The loop runs backwards because a release removes an entry.
    for (std::size_t i = RTChars.size(); i-- > 0;) {
        VkRTObject* character = RTChars[i];
        if (character->Offset < first || character->Offset > last) character->SetBody(nullptr);
        else character->Offset -= first - 1;
    }
    return 0;
}

// ---- Font styles -----------------------------------------------------------------

VKSTATUS VkStylizedText::GetFontStyle(VkFontStyle* out) const {
    VkStylizedTextBody* body = GetStylizedTextBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->GetFontStyle(out);
}

VKSTATUS VkStylizedText::SetFontStyle(const VkFontStyle& style) {
    VkStylizedTextBody* body = GetStylizedTextBody();
    if (!body) return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return body->SetFontStyle(style);
}

VKSTATUS VkStylizedTextBody::GetFontStyle(VkFontStyle* out) const {
    if (!out) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    *out = VkFontStyle(FontID);
    // The font ID carries no more than a palette number, so these colours have to be added to the
    // style separately.
    if (Color.IsRGB() || Color.IsNoColor() || Color.IsSystemColor()) return out->SetColor(Color);
    return 0;
}

namespace {

// The run's font and colour after merging the parts of a style that the mask selects.
VKSTATUS mergeInto(VkStylizedTextBody* run, const VkFontStyle& style, std::uint32_t mask) {
    if (style.IsNull()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    VkFontStyle mine;
    VKSTATUS status = run->GetFontStyle(&mine);
    if (!VkIsError(status)) status = mine.Merge(style, mask);
    // The font ID goes in before the colour, because ApplyColor writes its palette number into
    // that ID and would otherwise be overwritten.
    if (!VkIsError(status)) status = run->SetFontID(mine.GetFontID());
    // The colour goes only with the colour part, so that styling a range's attributes
    // keeps the colours of its runs.
    if (!VkIsError(status) && (mask & VKFONTMERGE_COLOR)) status = run->ApplyColor(mine.GetColor());
    if (!VkIsError(status)) status = run->SetModified(true);
    return VkIsError(status) ? VkRaiseStatus(status) : 0;
}

}  // namespace

VKSTATUS VkStylizedTextBody::SetFontStyle(const VkFontStyle& style) { return mergeInto(this, style, 0xFFFFFFFFu); }

// Styles the run from the cursor to its end, splitting it where needed. With the cursor after
// character 2 of "abcd" the offset is 3, so "cd" becomes a run of its own and takes the style.
VKSTATUS VkStylizedTextBody::SetFontStyleAt(const VkRTCursor& cursor, const VkFontStyle& style) {
    VkRTCursorBody* at = cursor.GetRTCursorBody();
    if (!at || !at->RTElement.HasOffset() || at->RTElement.GetRTObjectBody() != this)
        return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    const std::uint32_t offset = at->RTElement.GetOffset() + at->After;
    if (offset <= 1) return SetFontStyle(style);
    // The cursor stands behind the last character, so there is no text to style.
    if (offset > GetCharacterCount()) return 0;
    VKSTATUS status = Split(offset);
    if (VkIsError(status)) return status;
    VkRTObject tail;
    // Split puts the new run directly after this one, which is what makes the cast below valid.
    GetNextSibling(&tail);
    return static_cast<VkStylizedTextBody*>(tail.GetRTObjectBody())->SetFontStyle(style);
}

// Styles the part of this run that lies between the cursors. For "abcdef" from before 3 to after
// 5, from is 2 and to is 5: the splits leave "ab" and "f" as they were, and "cde" takes the style.
VKSTATUS VkStylizedTextBody::SetFontStyleRange(const VkRTCursor& start, const VkRTCursor& end, const VkFontStyle& style,
                                               std::uint32_t mask) {
    if (end < start) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    const std::uint32_t count = GetCharacterCount();
    VkRTCursorBody* s = start.GetRTCursorBody();
    VkRTCursorBody* e = end.GetRTCursorBody();
    // Gives the number of characters in front of a cursor, held to the length of the run.
    auto before = [&](VkRTCursorBody* c) { return std::min(c->RTElement.GetOffset() - 1 + c->After, count); };
    std::uint32_t from = 0, to = count;
    // A bound in another object leaves its default, the start or the end of the run. If the run
    // lies wholly outside the range, the method returns 0 without a change.
    if (s->RTElement.GetRTObjectBody() == this) from = before(s);
    else if (!s->RTElement.IsBefore(VkRTObject(this)) || (s->After && s->RTElement.GetRTObjectBody() == this)) return 0;
    if (e->RTElement.GetRTObjectBody() == this) to = before(e);
    else if (!VkRTObject(this).IsBefore(e->RTElement)) return 0;
    // An empty range changes nothing, except in an empty run, which takes the style as a whole.
    if (from > to || (from == to && count != 0)) return 0;
    VkStylizedTextBody* target = this;
    if (count != 0) {
        // The end is cut first: that leaves the characters before it in this run, so from still
        // counts correctly for the second split.
        if (to < count) {
            VKSTATUS status = Split(to + 1);
            if (VkIsError(status)) return status;
        }
        if (from > 0) {
            VKSTATUS status = Split(from + 1);
            if (VkIsError(status)) return status;
            VkRTObject middle;
            GetNextSibling(&middle);
            target = static_cast<VkStylizedTextBody*>(middle.GetRTObjectBody());
        }
    }
    return mergeInto(target, style, mask);
}
