// Date-time text, the text transcoders and the UTF-16 string helpers.

#include <cstdlib>
#include <cstring>

#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/datastr.h"

namespace {

// Formats time values as compact date-time text, measures, copies, joins and compares
// zero-terminated UTF-16 strings, and turns byte texts into UTF-16. Both Convert methods follow
// one path: measure the input, call Reserve for the worst case, check Capacity() because Reserve
// can fail, fill the output and set its byte count. GmbcsToUnicode fills it through translate,
// which splits long texts into several calls, and then drops carriage returns in place.
constexpr std::uint16_t kMaxCall = 65534;  // the translation call's limit on both sides
// With up to three output bytes per input byte, 21841 bytes give at most 65523, which stays below
// kMaxCall.
constexpr std::uint32_t kChunk = 21841;    // input bytes per call for long texts

// The decimal digits of v as "%0*d" writes them (the sign counts in the width).
char* putPadded(char* out, int v, int width) {
    if (width == 2 && v >= 0 && v < 100) {
        out[0] = static_cast<char>('0' + v / 10);
        out[1] = static_cast<char>('0' + v % 10);
        return out + 2;
    }
    char digits[12];
    int n = 0;
    // The negation is done in unsigned arithmetic, so the lowest int does not overflow. -5 at
    // width 4 gives "-005", and 12345 at width 4 keeps all five digits.
    unsigned magnitude = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (v < 0) {
        *out++ = '-';
        --width;
    }
    for (int pad = width - n; pad > 0; --pad) *out++ = '0';
    while (n) *out++ = digits[--n];
    return out;
}

}  // namespace

std::uint32_t UStrLen(const PymChar* text) {
    if (!text) return 0;
    std::uint32_t n = 0;
    while (text[n]) ++n;
    return n;
}

// dest needs room for count + 1 units, because the terminator is written even when count cuts the
// text. A null src gives an empty string.
PymChar* UStrCopyN(PymChar* dest, const PymChar* src, std::uint32_t count) {
    std::uint32_t i = 0;
    for (; src && i < count && src[i]; ++i) dest[i] = src[i];
    dest[i] = 0;
    return dest;
}

// dest must already be terminated and have room for both texts; a null src leaves it as it was.
PymChar* UStrCat(PymChar* dest, const PymChar* src) {
    PymChar* end = dest + UStrLen(dest);
    while (src && *src) *end++ = *src++;
    *end = 0;
    return dest;
}

// Orders by the value of the UTF-16 units, not by language rules. Neither pointer may be null.
int UStrCmp(const PymChar* a, const PymChar* b) {
    for (;; ++a, ++b) {
        if (*a != *b || !*a) return static_cast<int>(*a) - static_cast<int>(*b);
    }
}

ZSTATUS FormatTimeDate(const ZTIME* value, char* text, unsigned short capacity, int* daylight) {
    if (capacity < 30) PymAssertFailed("wTextLen >= 30", __FILE__, __LINE__);
    if (text && capacity) text[0] = 0;
    if (daylight) *daylight = 0;
    if (!value || !text || capacity == 0) return 0;
    std::uint32_t date = zphTimeDatePart(value);
    std::uint32_t time = zphTimeTimePart(value);
    // Zero and all ones both stand for a missing half, and the date and the time are judged
    // separately.
    bool hasDate = date != 0xFFFFFFFFu && date != 0;
    bool hasTime = time != 0xFFFFFFFFu && time != 0;
    if (!hasDate && !hasTime) return 0;
    ZTIMEFIELDS f{};
    // A failed conversion leaves the text empty and still returns 0, so a caller has to look at
    // the text itself.
    if (zphTimeToLocal(value, &f) != 0) return 0;
    int zone = f.zone;
    if (f.dst) {
        // A positive zone is written with a minus sign. Zone 5 in daylight time becomes 4 and
        // gives "-04"; zone -1 becomes -2 and gives "+02".
        zone -= 1;
        if (daylight) *daylight = 1;
    }
    // Written digit by digit: an export formats several of these per note.
    char buffer[96];
    char* at = buffer;
    if (hasDate) {
        at = putPadded(at, f.year, 4);
        at = putPadded(at, f.month, 2);
        at = putPadded(at, f.day, 2);
    }
    if (hasTime) {
        *at++ = 'T';
        at = putPadded(at, f.hour, 2);
        at = putPadded(at, f.minute, 2);
        at = putPadded(at, f.second, 2);
        *at++ = ',';
        at = putPadded(at, f.hundredth, 2);
    }
    // The offset needs both halves; a date or a time alone goes without it. A full text looks like
    // 20240131T140509,07-05, 21 characters.
    if (hasDate && hasTime) {
        *at++ = zone > 0 ? '-' : '+';
        at = putPadded(at, std::abs(zone), 2);
    }
    std::size_t n = static_cast<std::size_t>(at - buffer);
    std::size_t keep = n < capacity ? n : capacity - 1u;
    std::memcpy(text, buffer, keep);
    text[keep] = 0;
    return 0;
}

// ---- TextTranscoder --------------------------------------------------------------------

TextTranscoder::~TextTranscoder() { std::free(mpHeap); }

// Grows the buffer without keeping its old contents. If the allocation fails, the old block and
// mCapacity stay as they were, so callers compare Capacity() with their need before writing.
void TextTranscoder::Reserve(std::uint32_t bytes) {
    if (bytes <= mCapacity) return;
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    if (!block) {
        PYM_ASSERT(block != nullptr);
        mcbOutput = 0;
        return;
    }
    std::free(mpHeap);
    mpHeap = block;
    mpOutput = block;
    mCapacity = bytes;
}

namespace {

// The translation of one text, cut into calls the C interface accepts.
std::uint32_t translate(std::uint16_t mode, const char* in, std::uint32_t length, unsigned char* out,
                        std::uint32_t cap) {
    // Convert passes a cap of 3 x length, so texts up to 21844 bytes (cap 65532) take this single
    // call.
    if (length <= kMaxCall && cap <= kMaxCall)
        return zphTranslate(mode, in, static_cast<std::uint16_t>(length), out, static_cast<std::uint16_t>(cap));
    if (mode != ZXLATE_GMBCS_TO_UTF16 && mode != ZXLATE_GMBCS_TO_8BIT) return 0;
    const ZCHARSET* cs = zphCharsetForMode(mode);
    if (!cs) return 0;
    std::uint32_t done = 0, produced = 0;
    while (done < length) {
        // Whole characters only, so that no call sees half a sequence.
        std::uint32_t chunk = 0;
        while (done + chunk < length) {
            std::uint32_t remain = length - done - chunk;
            std::uint16_t step =
                zphCharNext(in + done + chunk, remain > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(remain), cs);
            // A step of 0 would keep the loop at the same byte for ever.
            if (step == 0) step = 1;
            // The chunk > 0 test lets a first character through whatever its size, so each round
            // consumes some input.
            if (chunk + step > kChunk && chunk > 0) break;
            chunk += step;
        }
        std::uint32_t room = cap - produced;
        if (room > kMaxCall) room = kMaxCall;
        std::uint32_t n = zphTranslate(mode, in + done, static_cast<std::uint16_t>(chunk), out + produced,
                                       static_cast<std::uint16_t>(room));
        produced += n;
        done += chunk;
        if (produced >= cap) break;
    }
    return produced;
}

}  // namespace

void GmbcsToUnicode::Convert(const char* text, int length) {
    std::uint32_t n =
        length < 0 ? (text ? static_cast<std::uint32_t>(std::strlen(text)) : 0u) : static_cast<std::uint32_t>(length);
    SetByteCount(0);
    if (!text || n == 0) return;
    // Three output bytes per input byte, and room for the terminator after at most 2 x n.
    std::uint32_t need = 3 * n < 2 * n + 2 ? 2 * n + 2 : 3 * n;
    Reserve(need);
    if (Capacity() < need) return;
    std::uint32_t produced = translate(GetMode(), text, n, Output(), 3 * n);
    // An odd last byte would be half a UTF-16 unit, so it is left out of the count.
    SetByteCount(produced & ~1u);
    NormalizeNewlines();
    Output()[GetByteCount()] = 0;
    Output()[GetByteCount() + 1] = 0;
}

// Drops a CR only when an LF follows, and keeps a lone CR. Works in place because the write index
// never passes the read index: "a", CR, LF, "b" shrinks from 8 bytes to 6.
void GmbcsToUnicode::NormalizeNewlines() {
    auto* units = reinterpret_cast<PymChar*>(Output());
    std::uint32_t count = GetCharCount();
    std::uint32_t to = 0;
    for (std::uint32_t from = 0; from < count; ++from) {
        if (units[from] == 13 && from + 1 < count && units[from + 1] == 10) continue;
        units[to++] = units[from];
    }
    SetByteCount(to * 2);
}

void AsciiToUnicode::Convert(const char* text, int length) {
    std::uint32_t n =
        length < 0 ? (text ? static_cast<std::uint32_t>(std::strlen(text)) : 0u) : static_cast<std::uint32_t>(length);
    if (!text) n = 0;
    Reserve(2 * n + 2);
    if (Capacity() < 2 * n + 2) {
        SetByteCount(0);
        return;
    }
    auto* units = reinterpret_cast<PymChar*>(Output());
    // Without the cast, a byte such as 0xE9 would be sign-extended to 0xFFE9 where char is signed.
    for (std::uint32_t i = 0; i < n; ++i) units[i] = static_cast<unsigned char>(text[i]);
    units[n] = 0;
    // The count includes the terminator here, unlike in GmbcsToUnicode: three characters give 8.
    SetByteCount(2 * n + 2);
}
