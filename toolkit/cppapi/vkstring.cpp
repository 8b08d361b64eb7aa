// GMBCS strings and characters; every character step goes through the C interface.

#include "toolkit/cppapi/vkstring.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/memory.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vktext.h"

namespace {

// Limit for a text without its terminator; with it a block takes 65535 bytes, which still fits a
// 16-bit length.
constexpr std::uint32_t kMaxBytes = 65534;
constexpr const char* kSource = "cppapi/vkstring.cpp";
// Stands in for a missing text, so callers get a terminated string and never a null pointer.
char emptyText[1] = {0};

void requireInit() {
    if (!VkIsInitialized()) VkThrowStatus(VKERR_NOT_INITIALIZED);
}

// Throws when memory runs out, so callers use the result unchecked. The block must be released
// with VkFree.
char* newText(std::size_t n) {
    auto* p = static_cast<char*>(VkAllocate(n));
    if (!p) VkThrowStatus(VKERR_NO_MEMORY);
    return p;
}

// Caps a length at 65535 instead of letting the cast wrap it: 65536 would otherwise become 0.
std::uint16_t len16(std::uint32_t n) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(n, 65535)); }

// How the input of a translation is cut into pieces: on UTF-8 characters, on single
// bytes, or on 16-bit units that never part a surrogate pair.
enum class Units { Utf8, Byte, Utf16 };

// Translates the whole input. The C interface's call takes and gives 16-bit lengths and
// cuts output that does not fit, so the input goes in pieces of at most 21,844 bytes (no
// mode gives more than three output bytes per input byte), each ending on a character.
// The result is never cut: the caller compares its size with the limit that applies.
// The buffer is as large as the longest piece's output can be, not the call's limit: most
// texts are short, and a large block costs the allocator a consolidation when it is freed.
std::string translateAll(std::uint16_t mode, const char* in, std::uint32_t n, Units units) {
    constexpr std::uint32_t kPiece = 21844;
    std::string out;
    if (n == 0) return out;
    // A full piece needs 3 * 21,844 = 65,532 bytes, which still fits the 16-bit capacity passed to
    // the call.
    const std::uint32_t capacity = 3 * std::min(n, kPiece);
    char* buffer = newText(capacity);
    std::uint32_t at = 0;
    while (at < n) {
        std::uint32_t take = std::min(n - at, kPiece);
        // Only a piece with more input behind it needs a search for a character boundary; the last
        // one ends where the text ends.
        if (take < n - at) {
            if (units == Units::Utf8) {
                std::uint32_t end = 0;
                while (end < take) {
                    std::uint16_t step = zphCharNext(in + at + end, len16(n - at - end), zphCharsetGMBCS());
                    // Stops before a character that would run past the piece, leaving end on the
                    // last whole character.
                    if (step == 0 || end + step > take) break;
                    end += step;
                }
                // If no character could be stepped over, the full piece is taken, since a piece of
                // zero bytes would loop forever.
                take = end ? end : take;
            } else if (units == Units::Utf16) {
                // Keeps the piece on whole 16-bit units, then reads its last unit with the low
                // byte first. A unit from 0xD800 to 0xDBFF is the first half of a surrogate pair,
                // so it is left for the next piece, where its second half follows it.
                take &= ~1u;
                auto unit = static_cast<std::uint16_t>(static_cast<unsigned char>(in[at + take - 2]) |
                                                       static_cast<unsigned char>(in[at + take - 1]) << 8);
                if (unit >= 0xD800 && unit <= 0xDBFF) take -= 2;
            }
        }
        std::uint16_t got =
            zphTranslate(mode, in + at, static_cast<std::uint16_t>(take), buffer, static_cast<std::uint16_t>(capacity));
        out.append(buffer, got);
        at += take;
    }
    VkFree(buffer);
    return out;
}

// A text block of the library-wide allocator holding the bytes and a terminator.
char* textOf(const std::string& bytes) {
    char* t = newText(bytes.size() + 1);
    std::memcpy(t, bytes.data(), bytes.size());
    t[bytes.size()] = 0;
    return t;
}

// A new body, deleted again when filling it throws.
template <typename Fill>
VkStringBody* makeBody(Fill fill) {
    auto* body = new VkStringBody();
    try {
        fill(*body);
    } catch (...) {
        delete body;
        throw;
    }
    return body;
}

}  // namespace

// ---- VkStringBody --------------------------------------------------------------------

VkStringBody::~VkStringBody() {
    // The body owns both blocks, the GMBCS text and its cached platform form.
    VkFree(Text);
    VkFree(PlatformText);
}

void VkStringBody::Clear() {
    VkFree(Text);
    VkFree(PlatformText);
    // The pointers are reset because the destructor frees them again, and the cached position
    // because it describes the text just released.
    Text = PlatformText = nullptr;
    ByteCount = CharCount = CachedOffset = CachedPosition = 0;
}

void VkStringBody::Recount() {
    // Measures the text by its terminator, so whoever edits Text in place must leave one at the
    // new end and then call this.
    ByteCount = Text ? static_cast<std::uint32_t>(std::strlen(Text)) : 0;
    VkFree(PlatformText);
    // The platform form was made from the old text, so it is dropped and made again on demand. A
    // CharCount of 0 likewise means not counted yet.
    PlatformText = nullptr;
    CharCount = CachedOffset = CachedPosition = 0;
}

void VkStringBody::TakeText(char* text) {
    // Takes ownership of a terminated block. The old text is freed here, so callers must have
    // copied what they need from it, and must not pass the block already held.
    VkFree(Text);
    Text = text;
    Recount();
}

void VkStringBody::SetFromGMBCS(const char* text, std::uint32_t count) {
    if (!text || count == 0) {
        Clear();
        return;
    }
    if (count > kMaxBytes) VkThrowStatus(VKERR_STRING_TOO_LONG);
    // The copy is made before Clear, so the source may lie inside this body's own text, and a
    // failed allocation leaves the old text in place.
    char* t = newText(count + 1);
    std::memcpy(t, text, count);
    t[count] = 0;
    // Zero bytes inside the text become line feeds; otherwise the strlen in Recount would later
    // cut the text at the first one.
    std::replace(t, t + count, '\0', '\n');
    Clear();
    Text = t;
    ByteCount = count;
}

void VkStringBody::SetFromPlatform(const char* text, std::uint32_t count) {
    requireInit();
    if (!text || count == 0) {
        Clear();
        return;
    }
    // The limit is tested twice because translation can lengthen a text: 30,000 bytes that each
    // give three would make 90,000. Input over the limit leaves the old text alone, while a result
    // over it empties the body before the throw.
    if (count > kMaxBytes) VkThrowStatus(VKERR_STRING_TOO_LONG);
    std::string gmbcs = translateAll(ZXLATE_PLATFORM_TO_GMBCS, text, count, Units::Utf8);
    if (gmbcs.size() > kMaxBytes) {
        Clear();
        VkThrowStatus(VKERR_STRING_TOO_LONG);
    }
    char* t = textOf(gmbcs);
    Clear();
    Text = t;
    ByteCount = static_cast<std::uint32_t>(gmbcs.size());
}

VkStringBody* VkStringBody::Copy() const {
    auto* copy = new VkStringBody();
    // The copy gets the session, the text and its byte count. The platform form, the character
    // count and the cached position are not carried over, as they can be worked out again.
    copy->SetSession(GetSession());
    if (Text) {
        try {
            copy->Text = newText(ByteCount + 1);
        } catch (...) {
            delete copy;
            throw;
        }
        // The extra byte is the terminator.
        std::memcpy(copy->Text, Text, ByteCount + 1);
    }
    copy->ByteCount = ByteCount;
    return copy;
}

std::uint32_t VkStringBody::GetLength() {
    requireInit();
    if (!Text || ByteCount == 0) return 0;
    // The count is cached, and 0 can serve as the mark for not counted because empty texts have
    // already returned above.
    if (CharCount) return CharCount;
    std::uint16_t count = 0;
    if (zphCharCount(Text, 0xFFFF, &count, zphCharsetGMBCS())) VkThrowStatus(VKERR_STRING_SIZE);
    CharCount = count;
    return CharCount;
}

// Turns a character position into a byte offset by stepping from the last position asked for, so a
// forward walk over a text does not start again each time. With characters of 1, 2 and 1 bytes,
// position 2 gives offset 3, and asking for 3 next takes one more step to 4. A position equal to
// the length gives the end of the text, which callers use as the end of a span.
std::uint32_t VkStringBody::GetByteOffset(std::uint32_t position) {
    requireInit();
    if (position == 0) return 0;
    if (position == CachedPosition) return CachedOffset;
    // Characters can only be stepped forward, so an earlier position means starting from the
    // beginning.
    if (position < CachedPosition) CachedPosition = CachedOffset = 0;
    while (CachedPosition < position) {
        std::uint32_t remain = Text && CachedOffset < ByteCount ? ByteCount - CachedOffset : 0;
        std::uint16_t step = remain ? zphCharNext(Text + CachedOffset, len16(remain), zphCharsetGMBCS()) : 0;
        if (step == 0) {
            // Past the end the cache is reset before the throw, so the next call starts from a
            // known point.
            CachedPosition = CachedOffset = 0;
            VkThrowStatus(VKERR_NO_MATCH);
        }
        CachedOffset += step;
        ++CachedPosition;
    }
    return CachedOffset;
}

const char* VkStringBody::GetPlatformText() {
    requireInit();
    // The translated form is kept until Clear or Recount frees it, so the pointer returned is good
    // only until the text changes.
    if (PlatformText) return PlatformText;
    if (!Text || ByteCount == 0) return emptyText;
    std::string platform = translateAll(ZXLATE_GMBCS_TO_PLATFORM, Text, ByteCount, Units::Utf8);
    // GetPlatformByteCount measures this form with strlen, which a zero byte inside would cut
    // short.
    std::replace(platform.begin(), platform.end(), '\0', '\n');
    char* p = textOf(platform);
    PlatformText = p;
    return PlatformText;
}

// Replaces count characters at a character position with n bytes. It writes into this body
// directly, so every holder of the body sees the change; VkString makes its body private first,
// and VkChar relies on the sharing.
VKSTATUS VkStringBody::ReplaceSpan(std::uint32_t position, std::uint32_t count, const char* bytes, std::uint32_t n) {
    std::uint32_t length = GetLength();
    if (count == 0 || position >= length || position + count > length) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint32_t a = GetByteOffset(position);
    std::uint32_t b = GetByteOffset(position + count);
    std::uint32_t span = b - a;
    if (n == span) {
        std::memcpy(Text + a, bytes, n);
    } else if (n > span) {
        if (ByteCount + (n - span) > kMaxBytes) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
        // Growing needs a new block. Putting 3 bytes in place of 1 at offset 4 of a 10-byte text
        // allocates 13: 4 before the span, 3 new, and the 6 from offset 5 on, terminator included.
        char* t = newText(ByteCount + (n - span) + 1);
        std::memcpy(t, Text, a);
        std::memcpy(t + a, bytes, n);
        std::memcpy(t + a + n, Text + b, ByteCount - b + 1);
        TakeText(t);
        // TakeText has already recounted, so this branch returns early.
        return 0;
    } else {
        // When the text shrinks, the new bytes go in first and the tail then closes the gap. The
        // areas may overlap, hence memmove, and the block keeps its size.
        std::memmove(Text + a, bytes, n);
        std::memmove(Text + a + n, Text + b, ByteCount - b + 1);
    }
    // Needed even when the byte length is unchanged, since two one-byte characters may have given
    // way to one of two bytes.
    Recount();
    return 0;
}

// ---- VkString ------------------------------------------------------------------------

VkString::VkString() : VkSmartPtr(new VkStringBody()) {}

VkString::VkString(VkStringBody* body) : VkSmartPtr(body) {}

VkString::VkString(const VkString& other) : VkSmartPtr(other) {}

VkString::VkString(const char* platformText)
    : VkSmartPtr(makeBody([platformText](VkStringBody& b) {
          b.SetFromPlatform(platformText, platformText ? static_cast<std::uint32_t>(std::strlen(platformText)) : 0);
      })) {}

VkString::VkString(const char* platformText, unsigned long count)
    : VkSmartPtr(makeBody([platformText, count](VkStringBody& b) {
          // Tested before the cast, as unsigned long can be wider than 32 bits and a huge count
          // would otherwise wrap to a small one.
          if (count > kMaxBytes) VkThrowStatus(VKERR_STRING_TOO_LONG);
          b.SetFromPlatform(platformText, static_cast<std::uint32_t>(count));
      })) {}

VkString::VkString(const VkChar& ch)
    : VkSmartPtr(makeBody([&ch](VkStringBody& b) { b.SetFromGMBCS(ch.GetTextPtr(), ch.GetByteCount()); })) {}

VkString::VkString(unsigned long number) : VkString() { *this = number; }

VkString VkString::FromGMBCS(const char* text) {
    return FromGMBCS(text, text ? static_cast<std::uint32_t>(std::strlen(text)) : 0);
}

VkString VkString::FromGMBCS(const char* text, std::uint32_t count) {
    return VkString(makeBody([text, count](VkStringBody& b) { b.SetFromGMBCS(text, count); }));
}

VkString& VkString::operator=(const VkString& other) {
    AssignHandle(other);
    return *this;
}

VkString& VkString::operator=(VkStringBody* body) {
    // Null is replaced by a new empty body, because the other methods use the body without testing
    // for one.
    VkSmartPtr::operator=(body ? static_cast<VkBody*>(body) : new VkStringBody());
    return *this;
}

VkString& VkString::operator=(unsigned long number) {
    // Ten digits are enough for the largest 32-bit number, 4294967295. They are filled from the
    // end: 305 puts 5, 0 and 3 at indexes 9, 8 and 7, and the text starts at 7. The loop runs at
    // least once, so zero gives "0".
    char digits[10];
    int at = 10;
    std::uint32_t n = static_cast<std::uint32_t>(number);
    do {
        digits[--at] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    return *this = FromGMBCS(digits + at, static_cast<std::uint32_t>(10 - at));
}

VkString& VkString::SetPlatformText(const char* text) {
    // A body with no other holder is emptied in place. A shared one is left alone and this string
    // gets a new body, so the other holders keep their text.
    if ((!text || !*text) && Body->RefCount == 1) {
        GetStringBody()->Clear();
        return *this;
    }
    return *this = VkString(text);
}

VkString& VkString::SetGMBCSText(const char* text) {
    if ((!text || !*text) && Body->RefCount == 1) {
        GetStringBody()->Clear();
        return *this;
    }
    return *this = FromGMBCS(text);
}

// Both tests are needed: deleting every character keeps the block but leaves a byte count of zero.
bool VkString::IsNull() const { return !GetStringBody()->Text || GetStringBody()->ByteCount == 0; }

const char* VkString::GetTextPtr() const { return GetStringBody()->Text ? GetStringBody()->Text : emptyText; }

std::uint32_t VkString::GetByteCount() const { return GetStringBody()->Text ? GetStringBody()->ByteCount : 0; }

std::uint32_t VkString::GetCharacterCount() const { return GetStringBody()->GetLength(); }

const char* VkString::GetPlatformText() const { return GetStringBody()->GetPlatformText(); }

std::uint32_t VkString::GetPlatformByteCount() const {
    if (IsNull()) return 0;
    return static_cast<std::uint32_t>(std::strlen(GetPlatformText()));
}

void VkString::MakePrivate() {
    // Copy on write: strings may share a body until one of them is about to change it, and each
    // changing method calls this first. A VkChar counts as a holder too, so while one is alive the
    // next change moves the string to a copy and the character stays with the old body.
    if (Body->RefCount <= 1) return;
    VkSmartPtr::operator=(GetStringBody()->Copy());
}

// Find and FindFirstOf: the C interface's substring or any-of search from a position.
VKSTATUS VkString::Search(bool anyOf, const VkString& what, std::uint32_t start, std::uint32_t* found) const {
    if (!VkIsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    std::uint32_t length = GetCharacterCount();
    // Positions count characters, and a start equal to the length is allowed; it just finds
    // nothing. The result is written only on a match.
    if (what.IsNull() || !found || start > length) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // An empty string may have no text at all, so it must return before the pointer arithmetic
    // below.
    if (length == 0) return VKWARN_NO_MATCH;
    VkStringBody* b = GetStringBody();
    std::uint32_t offset = b->GetByteOffset(start);
    const char* p = b->Text + offset;
    std::uint16_t remain = len16(b->ByteCount - offset);
    ZSTATUS s = anyOf ? zphTextFindAny(&p, remain, what.GetTextPtr(), 1, zphCharsetGMBCS())
                      : zphTextFind(&p, remain, what.GetTextPtr(), len16(what.GetByteCount()), zphCharsetGMBCS());
    if (s == ZERR_STRING_NOT_FOUND) return VKWARN_NO_MATCH;
    if (s) return VkRaiseStatus(s);
    std::uint16_t count = 0;
    // The match comes back as a byte pointer, so the characters before it are counted from the
    // start of the text, not from the starting position. Looking for "c" in "abcabc" from 3 gives
    // 5.
    if (ZSTATUS c = zphCharCount(b->Text, static_cast<std::uint16_t>(p - b->Text), &count, zphCharsetGMBCS()))
        return VkRaiseStatus(c);
    *found = count;
    return 0;
}

VKSTATUS VkString::Find(const VkString& pattern, std::uint32_t start, std::uint32_t* found) const {
    return Search(false, pattern, start, found);
}

VKSTATUS VkString::FindFirstOf(const VkString& set, std::uint32_t start, std::uint32_t* found) const {
    return Search(true, set, start, found);
}

VKSTATUS VkString::FindChar(char ch, std::uint32_t start, std::uint32_t* found) const {
    // The character goes through the platform constructor, so it is translated before the search.
    // A zero character makes an empty set, which Search refuses.
    char text[2] = {ch, 0};
    return FindFirstOf(VkString(text), start, found);
}

VKSTATUS VkString::GetSubString(std::uint32_t start, std::uint32_t count, VkString* result) const {
    // A count of zero is refused, so callers that may have an empty span test for it first.
    if (!result || count == 0 || start + count > GetCharacterCount()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkStringBody* b = GetStringBody();
    // The start is looked up before the end, so the second lookup goes on from the cached
    // position. The bytes are copied into a new body before the assignment, which lets result be
    // this very string.
    std::uint32_t a = b->GetByteOffset(start);
    std::uint32_t e = b->GetByteOffset(start + count);
    *result = FromGMBCS(b->Text + a, e - a);
    return 0;
}

namespace {

// Trims white space at both ends of a piece.
VkString trimmed(const VkString& piece) {
    // Subscripting makes a string's body private, so it is done on a copy and the caller's piece
    // stays as it was.
    VkString copy = piece;
    std::uint32_t n = copy.GetCharacterCount();
    std::uint32_t a = 0;
    while (a < n && copy[a].IsSpace()) ++a;
    // Covers a piece of nothing but white space and also an empty one, for which n - 1 below would
    // wrap.
    if (a == n) return VkString();
    std::uint32_t b = n - 1;
    while (b > a && copy[b].IsSpace()) --b;
    // An untouched piece is returned as it is. For " ab " a is 1 and b is 2, so two characters are
    // taken from position 1.
    if (a == 0 && b == n - 1) return piece;
    VkString out;
    piece.GetSubString(a, b - a + 1, &out);
    return out;
}

}  // namespace

// Cuts the text at any character of the delimiters. Flag 1 trims the pieces and flag 2 stops after
// the first delimiter, so "a=b=c" cut at "=" gives "a" and "b=c". Without a delimiter the whole
// text is the only piece, and the call returns the no-match warning although result is filled.
VKSTATUS VkString::Split(const VkString& delimiters, VkText* result, std::uint16_t flags) const {
    if (delimiters.GetCharacterCount() == 0) return VkRaiseStatus(VKERR_NULL_STRING);
    if (!result) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (flags & ~3u) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint32_t n = GetCharacterCount();
    std::vector<VkString> pieces;
    std::uint32_t start = 0;
    bool found = false;
    while (start < n) {
        std::uint32_t p = 0;
        VKSTATUS s = FindFirstOf(delimiters, start, &p);
        if (s == VKWARN_NO_MATCH) break;
        if (s) return VkRaiseStatus(s);
        // Delimiters side by side give no empty piece: "a,,b" yields "a" and "b".
        if (p > start) {
            VkString piece;
            GetSubString(start, p - start, &piece);
            pieces.push_back(piece);
        }
        start = p + 1;
        found = true;
        if (flags & 2) break;
    }
    if (start < n) {
        VkString piece;
        GetSubString(start, n - start, &piece);
        pieces.push_back(piece);
    }
    // Trimming follows the cutting, so a piece of spaces becomes an empty entry and stays in the
    // list.
    if (flags & 1)
        for (VkString& piece : pieces) piece = trimmed(piece);
    // The list gets at least one entry, an empty one when the text is empty or holds only
    // delimiters.
    if (pieces.empty()) pieces.emplace_back();
    VkText list;
    for (const VkString& piece : pieces) list.Append(piece);
    *result = list;
    return found ? 0 : VKWARN_NO_MATCH;
}

VKSTATUS VkString::Append(const VkString& other) {
    // Runs first so that other strings sharing the body keep their text.
    MakePrivate();
    std::uint32_t n = other.GetByteCount();
    if (n == 0) return 0;
    std::uint32_t m = GetByteCount();
    if (m + n > kMaxBytes) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    // Both parts are copied into a new block before TakeText frees the old one, so a string can be
    // appended to itself.
    char* t = newText(m + n + 1);
    std::memcpy(t, GetTextPtr(), m);
    std::memcpy(t + m, other.GetTextPtr(), n);
    t[m + n] = 0;
    GetStringBody()->TakeText(t);
    return 0;
}

VkString& VkString::operator+=(const VkString& other) {
    // Operators have no status to return, so a failure is thrown here.
    if (VKSTATUS s = Append(other)) VkThrowStatus(s);
    return *this;
}

VkString& VkString::operator<<(const VkString& other) { return *this += other; }

VKSTATUS VkString::Insert(std::uint32_t position, const VkString& other) {
    MakePrivate();
    // A position equal to the length inserts at the end. An empty text is refused here, whereas
    // Append accepts it and does nothing.
    if (other.IsNull() || position > GetCharacterCount()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    std::uint32_t m = GetByteCount(), n = other.GetByteCount();
    if (m + n > kMaxBytes) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    std::uint32_t at = GetStringBody()->GetByteOffset(position);
    char* t = newText(m + n + 1);
    std::memcpy(t, GetTextPtr(), at);
    std::memcpy(t + at, other.GetTextPtr(), n);
    // The tail takes the terminator with it.
    std::memcpy(t + at + n, GetTextPtr() + at, m - at + 1);
    GetStringBody()->TakeText(t);
    return 0;
}

VKSTATUS VkString::Delete(std::uint32_t position, std::uint32_t count) {
    MakePrivate();
    if (count == 0 || position + count > GetCharacterCount()) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VkStringBody* b = GetStringBody();
    std::uint32_t a = b->GetByteOffset(position), e = b->GetByteOffset(position + count);
    // Closes the gap within the same block, terminator included, and Recount then finds the new
    // length. Deleting everything leaves an empty text in a kept block.
    std::memmove(b->Text + a, b->Text + e, b->ByteCount - e + 1);
    b->Recount();
    return 0;
}

VKSTATUS VkString::Replace(std::uint32_t position, std::uint32_t count, const VkString& other) {
    MakePrivate();
    // An empty replacement has zero bytes, so it removes the characters.
    return GetStringBody()->ReplaceSpan(position, count, other.GetTextPtr(), other.GetByteCount());
}

VkChar VkString::operator[](std::uint32_t position) {
    // The VkChar returned shares this body and writes into it, which is how assigning to a
    // subscript changes the string. Making the body private first keeps that write away from other
    // strings.
    MakePrivate();
    if (position >= GetCharacterCount()) VkThrowStatus(VKERR_INVALID_PARAMETER);
    return VkChar(GetStringBody(), position);
}

void VkString::Normalize(std::uint16_t mode) {
    MakePrivate();
    // Translation goes through the C interface, so the library must be initialized even when the
    // text turns out to be empty.
    requireInit();
    if (IsNull()) return;
    // Folding may grow the text (one character can fold to three); past the limit the
    // text is refused and kept as it was, never cut.
    std::string folded = translateAll(mode, GetTextPtr(), GetByteCount(), Units::Utf8);
    if (folded.size() > kMaxBytes) VkThrowStatus(VKERR_STRING_TOO_LONG);
    GetStringBody()->TakeText(textOf(folded));
}

void VkString::NormalizeCase() { Normalize(ZXLATE_FOLD_CASE); }

void VkString::NormalizeAccents() { Normalize(ZXLATE_FOLD_ACCENTS); }

// ---- VkChar --------------------------------------------------------------------------

void VkChar::Attach(VkStringBody* body) {
    // Does not release a body held before; callers with one must call Detach first.
    Body = body;
    if (Body) ++Body->RefCount;
}

void VkChar::Detach() {
    if (!Body) return;
    // The member is cleared before the count drops, so this object never points to a deleted body.
    // The last holder deletes it, which may be a character that outlives its string.
    VkStringBody* body = Body;
    Body = nullptr;
    VK_ASSERT(body->RefCount > 0, kSource);
    if (--body->RefCount == 0) delete body;
}

VkChar::VkChar(char byte) { InitFromByte(byte, false); }

VkChar::VkChar(VkStringBody* string, std::uint32_t pos) {
    VK_ASSERT(string, kSource);
    VK_ASSERT(pos < string->GetLength(), kSource);
    Attach(string);
    Position = pos;
}

VkChar::VkChar(const VkChar& other) : VkTamselClass(other) {
    Attach(other.Body);
    Position = other.Position;
}

VkChar::~VkChar() { Detach(); }

void VkChar::InitFromByte(char byte, bool gmbcs) {
    // The new body is built before the old one is released, so a throw leaves the character as it
    // was.
    VkStringBody* body = makeBody([byte, gmbcs](VkStringBody& b) {
        if (gmbcs) b.SetFromGMBCS(&byte, 1);
        else b.SetFromPlatform(&byte, 1);
    });
    Detach();
    Attach(body);
    Position = 0;
}

// The bytes change but Position does not, so the object then stands for whatever character is
// found there.
VKSTATUS VkChar::ReplaceWith(const char* bytes, std::uint32_t n) { return Body->ReplaceSpan(Position, 1, bytes, n); }

VKSTATUS VkChar::AssignByte(char byte, bool gmbcs) {
    requireInit();
    if (gmbcs) return ReplaceWith(&byte, 1);
    char in[2] = {byte, 0};
    // At most four of the five zeroed bytes are written, so the result is terminated and strlen
    // can measure it.
    char out[5] = {};
    zphTranslate(ZXLATE_PLATFORM_TO_GMBCS, in, 2, out, 4);
    return ReplaceWith(out, static_cast<std::uint32_t>(std::strlen(out)));
}

VkChar& VkChar::operator=(char byte) {
    AssignByte(byte, false);
    return *this;
}

VkChar& VkChar::operator=(const VkChar& other) {
    // Assignment does not rebind this object to the other's string; it writes the other
    // character's bytes over its own place in the text.
    if (this == &other) return *this;
    const char* p = other.GetTextPtr();
    VkStringBody* b = other.Body;
    // The character's byte length is the distance between its own offset and that of the next
    // position.
    std::uint32_t n = b->GetByteOffset(other.Position + 1) - b->GetByteOffset(other.Position);
    // Copied first: the two characters may share a body.
    char bytes[4];
    std::memcpy(bytes, p, n);
    ReplaceWith(bytes, n);
    return *this;
}

char VkChar::GetByte(bool gmbcs) const {
    requireInit();
    const char* p = GetTextPtr();
    char out[4];
    std::uint16_t size = 0;
    if (ZSTATUS s = zphCharCopy(&p, out, &size, zphCharsetGMBCS())) VkThrowStatus(s);
    char result = 0;
    if (gmbcs) {
        // Only a one-byte character can be given as a byte; a longer one yields 0 here.
        result = size == 1 ? out[0] : 0;
    } else {
        char platform[4];
        std::uint16_t n = zphTranslate(ZXLATE_GMBCS_TO_PLATFORM, out, size, platform, sizeof platform);
        result = n == 1 ? platform[0] : 0;
    }
    // For a one-byte character a zero result is turned into a line feed, as zero bytes are inside
    // texts. A returned 0 therefore means that the character takes more than one GMBCS byte.
    return result == 0 && size == 1 ? '\n' : result;
}

std::uint32_t VkChar::GetByteCount() const {
    if (!Body) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    requireInit();
    std::uint32_t offset = Body->GetByteOffset(Position);
    std::uint16_t n = zphCharNext(Body->Text + offset, len16(Body->ByteCount - offset), zphCharsetGMBCS());
    // Happens when the text has become shorter since this object was made and its position is now
    // the end.
    if (n == 0) VkThrowStatus(VKERR_NO_MATCH);
    return n;
}

const char* VkChar::GetTextPtr() const {
    VK_ASSERT(Body, kSource);
    requireInit();
    return (Body->Text ? Body->Text : emptyText) + Body->GetByteOffset(Position);
}

bool VkChar::IsAlpha() const {
    requireInit();
    // The C interface answers yes with a zero status, hence the comparison with 0; IsSpace works
    // the same way.
    return zphCharIsAlpha(GetTextPtr(), zphCharsetGMBCS()) == 0;
}

bool VkChar::IsSpace() const {
    requireInit();
    return zphCharIsSpace(GetTextPtr(), zphCharsetGMBCS()) == 0;
}

// ---- Free functions ------------------------------------------------------------------

namespace {

int compare(const char* a, std::uint32_t an, const char* b, std::uint32_t bn, std::uint16_t flags) {
    requireInit();
    // Only the two low flag bits are accepted; a value above 3 throws.
    if (flags > 3) VkThrowStatus(VKERR_INVALID_PARAMETER);
    return zphCompare(a, len16(an), b, len16(bn), flags, zphCharsetGMBCS());
}

}  // namespace

int VkStringCompare(const char* a, const char* b, std::uint16_t flags) {
    // A null pointer compares as an empty string.
    return compare(a ? a : "", a ? static_cast<std::uint32_t>(std::strlen(a)) : 0, b ? b : "",
                   b ? static_cast<std::uint32_t>(std::strlen(b)) : 0, flags);
}

int VkStringCompare(const VkString& a, const VkString& b, std::uint16_t flags) {
    return compare(a.GetTextPtr(), a.GetByteCount(), b.GetTextPtr(), b.GetByteCount(), flags);
}

int VkCharCompare(const VkChar& a, const VkChar& b, std::uint16_t flags) {
    const char* pa = a.GetTextPtr();
    const char* pb = b.GetTextPtr();
    // Each length is one character's step, so the rest of either string takes no part in the
    // comparison.
    return compare(pa, zphCharNext(pa, 65535, zphCharsetGMBCS()), pb, zphCharNext(pb, 65535, zphCharsetGMBCS()), flags);
}

VKSTATUS VkStringFromCharSet(const void* text, std::uint16_t selector, VkString* result, std::uint32_t* byteCount) {
    if (!VkIsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (!result) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (!text) {
        // Null text is no error: it gives an empty result and a count of 0.
        result->SetPlatformText(nullptr);
        if (byteCount) *byteCount = 0;
        return 0;
    }
    // Outside text is translated whole and refused when its GMBCS form is above the
    // limit, never cut.
    std::string gmbcs;
    // Selector 1 reads zero-terminated 8-bit text and selector 0 zero-terminated 16-bit units;
    // other values are refused.
    if (selector == 1) {
        std::size_t n = std::strlen(static_cast<const char*>(text));
        if (n > kMaxBytes) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
        gmbcs = translateAll(ZXLATE_8BIT_TO_GMBCS, static_cast<const char*>(text), static_cast<std::uint32_t>(n),
                             Units::Byte);
    } else if (selector == 0) {
        auto* units = static_cast<const std::uint16_t*>(text);
        std::size_t u = 0;
        bool ascii = true;
        // Stops one unit beyond the limit, so an overlong text is refused without being read to
        // its end.
        for (; units[u] && u <= kMaxBytes; ++u) ascii &= units[u] < 0x80;
        if (u > kMaxBytes) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
        // ASCII is its own GMBCS form: most of an import's texts need no translation.
        if (ascii) gmbcs.assign(units, units + u);
        else
            gmbcs = translateAll(ZXLATE_UTF16_TO_GMBCS, static_cast<const char*>(text),
                                 static_cast<std::uint32_t>(2 * u), Units::Utf16);
    } else {
        return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    }
    if (gmbcs.size() > kMaxBytes) return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    std::uint32_t total = static_cast<std::uint32_t>(gmbcs.size());
    *result = VkString::FromGMBCS(gmbcs.data(), total);
    // Reports the length of the GMBCS result, not of the text passed in.
    if (byteCount) *byteCount = total;
    return 0;
}

VKSTATUS VkStringToCharSet(const VkString& string, std::uint16_t selector, std::uint32_t capacity, void* buffer,
                           std::uint32_t* byteCount) {
    if (!VkIsInitialized()) return VkRaiseStatus(VKERR_NOT_INITIALIZED);
    if (capacity == 0 || !buffer) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    auto* out = static_cast<char*>(buffer);
    if (string.IsNull()) {
        // An empty string succeeds even with room for one byte, where only half of the usual
        // terminator is written.
        if (capacity >= 2) out[0] = out[1] = 0;
        else out[0] = 0;
        if (byteCount) *byteCount = 0;
        return 0;
    }
    std::uint16_t mode;
    if (selector == 0) mode = ZXLATE_GMBCS_TO_UTF16;
    else if (selector == 1) mode = ZXLATE_GMBCS_TO_8BIT;
    else return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    // The whole text and a two-byte terminator must fit the caller's buffer; a text that
    // does not is refused with nothing written but the terminator, never cut.
    std::string converted = translateAll(mode, string.GetTextPtr(), string.GetByteCount(), Units::Utf8);
    // The capacity is in bytes. "abc" as UTF-16 takes 6 and the terminator 2, so 8 is enough and 7
    // is refused.
    if (converted.size() + 2 > capacity) {
        out[0] = 0;
        if (capacity >= 2) out[1] = 0;
        return VkRaiseStatus(VKERR_STRING_TOO_LONG);
    }
    std::memcpy(out, converted.data(), converted.size());
    // Two zero bytes end both forms, a single 16-bit unit or an 8-bit text with one to spare. The
    // reported count leaves them out and is not set when the text is refused.
    out[converted.size()] = out[converted.size() + 1] = 0;
    if (byteCount) *byteCount = static_cast<std::uint32_t>(converted.size());
    return 0;
}
