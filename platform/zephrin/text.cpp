// GMBCS (UTF-8) character calls and translation between character sets.

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstring>
#include <string>

#include "platform/zephrin/internal.h"

// Measures, steps through, searches, compares, classifies and converts UTF-8 text for a C
// interface. The exported calls are thin: they check arguments, then rely on internal helpers that
// all judge well-formedness through one sequence check, so counting, stepping and decoding agree
// on where a character ends. A byte that starts no well-formed sequence counts as a one-byte
// character and decodes to U+FFFD, so a scan over bad input still advances. Calls that consult the
// injection hook take the API mutex first. The charset descriptors are constants handed out by
// pointer, and the calls that accept one ignore it.
struct ZCHARSET {
    const char* name;
};

namespace zephrin {
namespace {

const ZCHARSET kGmbcs{"UTF-8"};
const ZCHARSET kUtf16{"UTF-16LE"};
const ZCHARSET k8bit{"windows-1252"};

// Windows-1252 0x80..0x9F; 0 marks the five unassigned bytes.
const char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Length of a well-formed UTF-8 sequence at p, or 0 when it is not one.
unsigned sequenceLength(const unsigned char* p, std::size_t remain) {
    unsigned char c = p[0];
    unsigned n;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so two-byte leads start at 0xC2 and
    // need no range check later. Leads above 0xF4 would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Tested before the continuation bytes are read, so a sequence cut off by the end of the text
    // yields 0 instead of reading past it.
    if (remain < n) return 0;
    for (unsigned i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects what the lead byte alone cannot rule out: overlong forms such as E0 80 80, UTF-16
    // surrogates such as ED A0 80, and values beyond U+10FFFF.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

// Returns 0 only when nothing remains. A malformed byte gives 1, which keeps loops that add this
// result from standing still.
unsigned charLength(const char* p, std::size_t remain) {
    if (remain == 0) return 0;
    unsigned n = sequenceLength(reinterpret_cast<const unsigned char*>(p), remain);
    return n ? n : 1;
}

// Decodes one character; an invalid byte reads as U+FFFD.
char32_t decode(const char* p, std::size_t remain, unsigned* used) {
    auto u = reinterpret_cast<const unsigned char*>(p);
    unsigned n = sequenceLength(u, remain);
    if (n == 0) {
        *used = 1;
        return 0xFFFD;
    }
    *used = n;
    if (n == 1) return u[0];
    // The sequence has already been validated, so the payload bits can be joined without further
    // checks.
    char32_t cp = u[0] & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (unsigned i = 1; i < n; ++i) cp = (cp << 6) | (u[i] & 0x3F);
    return cp;
}

// Does no validation: callers must replace surrogates before calling, as fromUtf16 does.
void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

icu::UnicodeString toUnicode(const char* p, std::size_t n) {
    icu::UnicodeString u;
    std::size_t i = 0;
    while (i < n) {
        unsigned used;
        u.append(static_cast<UChar32>(decode(p + i, n - i, &used)));
        i += used;
    }
    return u;
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Full case folding can change the length, for example one sharp s becomes "ss", so callers must
// use the size of the result. Malformed bytes come back as U+FFFD.
std::string foldCase(const char* p, std::size_t n) {
    icu::UnicodeString u = toUnicode(p, n);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return toUtf8(u);
}

// Decomposes, drops the non-spacing marks and recomposes: U+00E9 becomes e plus U+0301, and only
// the e is kept. If ICU reports a failure, the input is returned unchanged.
std::string foldAccents(const char* p, std::size_t n) {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
    if (U_FAILURE(err)) return std::string(p, n);
    icu::UnicodeString d = nfd->normalize(toUnicode(p, n), err);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < d.length();) {
        UChar32 c = d.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
        // Advances by UTF-16 units, so a character outside the BMP moves the index by 2.
        i += U16_LENGTH(c);
    }
    // Recomposing restores what decomposition split without using marks, such as Hangul syllables.
    // ICU does nothing when err already holds a failure, so the check below also covers the first
    // normalize call.
    icu::UnicodeString c = nfc->normalize(kept, err);
    return U_FAILURE(err) ? std::string(p, n) : toUtf8(c);
}

// Keeps only whole characters of UTF-8 output within cap bytes.
std::size_t cutUtf8(const std::string& s, std::size_t cap) {
    if (s.size() <= cap) return s.size();
    std::size_t at = 0;
    while (at < s.size()) {
        unsigned n = charLength(s.data() + at, s.size() - at);
        // With cap 3, the bytes 61 E2 82 AC stop after the 61, because the three-byte character
        // would end at 4.
        if (at + n > cap) break;
        at += n;
    }
    return at;
}

// Written straight into the caller's buffer: the exporter translates every text this way.
std::size_t toUtf16(const char* p, std::size_t n, unsigned char* out, std::size_t cap) {
    // The input is still being read while out is written, and ASCII doubles in size, so the two
    // buffers must not overlap.
    std::size_t i = 0, at = 0;
    auto put = [out, &at](char16_t u) {
        out[at++] = static_cast<unsigned char>(u & 0xFF);
        out[at++] = static_cast<unsigned char>(u >> 8);
    };
    while (i < n) {
        auto c = static_cast<unsigned char>(p[i]);
        // ASCII needs no decoding and takes this shorter path. The capacity test comes before the
        // write, so a unit is never half stored.
        if (c < 0x80) {
            if (at + 2 > cap) break;
            put(c);
            ++i;
            continue;
        }
        unsigned used;
        char32_t cp = decode(p + i, n - i, &used);
        // A surrogate pair is written whole or not at all.
        std::size_t need = cp >= 0x10000 ? 4 : 2;
        if (at + need > cap) break;
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper bits give 0xD83D and its low ten bits
            // 0xDE00.
            put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
        i += used;
    }
    return at;
}

std::string fromUtf16(const unsigned char* p, std::size_t n) {
    std::string out;
    // An odd trailing byte is ignored.
    std::size_t units = n / 2;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t u = static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8));
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            char32_t low = static_cast<char32_t>(p[2 * i + 2] | (p[2 * i + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Reverses the split made in toUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // 0x1F600. The extra increment skips the low half.
                encode(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
                ++i;
                continue;
            }
        }
        // A surrogate without its partner becomes U+FFFD. The unit after an unpaired high half is
        // not consumed, so it is examined in its own right.
        encode(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u, out);
    }
    return out;
}

std::string to8bit(const char* p, std::size_t n) {
    std::string out;
    std::size_t i = 0;
    while (i < n) {
        unsigned used;
        char32_t cp = decode(p + i, n - i, &used);
        i += used;
        // These ranges have the same values in Windows-1252. U+0080 to U+009F are left out because
        // those byte values stand for other characters there.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        // Characters with no Windows-1252 byte stay '?'. U+20AC is found at index 0 and becomes
        // 0x80.
        char c = '?';
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] && kCp1252High[k] == cp) c = static_cast<char>(0x80 + k);
        out += c;
    }
    return out;
}

std::string from8bit(const unsigned char* p, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = p[i];
        // Only this range needs the table; an unassigned byte becomes U+FFFD.
        if (c >= 0x80 && c <= 0x9F) encode(kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : 0xFFFD, out);
        else encode(c, out);
    }
    return out;
}

std::string fold(const char* p, std::size_t n, uint16_t flags) {
    std::string s(p, n);
    // Accents go first because case folding can turn a mark into a letter: U+1FB3 folds to alpha
    // plus iota, whereas stripping first leaves just alpha. With no flags set the bytes pass
    // through untouched, malformed ones included.
    if (flags & ZCMP_IGNORE_ACCENTS) s = foldAccents(s.data(), s.size());
    if (flags & ZCMP_IGNORE_CASE) s = foldCase(s.data(), s.size());
    return s;
}

// Character at ch, read up to its own length (a zero byte ends the text).
char32_t charAt(const char* ch) {
    // Stopping at the zero byte keeps the read inside the string even when its last sequence is
    // truncated.
    std::size_t remain = 0;
    while (remain < 4 && ch[remain]) ++remain;
    if (remain == 0) return 0;
    unsigned used;
    return decode(ch, remain, &used);
}

}  // namespace

// Uses the same folding as zphCompare, so equal results here mean equal there for the same flags.
// Takes no lock.
std::string compareFold(const std::string& text, std::uint16_t flags) { return fold(text.data(), text.size(), flags); }

}  // namespace zephrin

using namespace zephrin;

extern "C" {

// Returns the number of bytes written, with no terminator added. Output that does not fit is cut,
// at a character boundary for UTF-8 and UTF-16. A result of 0 can mean a refused call, an unknown
// mode, empty input, or a buffer too small for the first character.
uint16_t zphTranslate(uint16_t mode, const void* in, uint16_t inLen, void* out, uint16_t outCap) {
    Guard g(apiMutex());
    if (injected("zphTranslate") || !out || (!in && inLen)) return 0;
    auto p = static_cast<const char*>(in);
    std::string result;
    std::size_t n = 0;
    switch (mode) {
        case ZXLATE_PLATFORM_TO_GMBCS:
        case ZXLATE_GMBCS_TO_PLATFORM:
            // Both directions copy the bytes without validating them, since platform text is
            // handled as UTF-8 too.
            result.assign(p, inLen);
            n = cutUtf8(result, outCap);
            break;
        case ZXLATE_FOLD_ACCENTS:
            result = foldAccents(p, inLen);
            n = cutUtf8(result, outCap);
            break;
        case ZXLATE_FOLD_CASE:
            result = foldCase(p, inLen);
            n = cutUtf8(result, outCap);
            break;
        case ZXLATE_GMBCS_TO_UTF16:
            // Returns directly because the output is already in place and there is no result
            // string to copy.
            return static_cast<uint16_t>(toUtf16(p, inLen, static_cast<unsigned char*>(out), outCap));
        case ZXLATE_GMBCS_TO_8BIT:
            result = to8bit(p, inLen);
            // One byte is one character here, so any cut is on a boundary.
            n = result.size() < outCap ? result.size() : outCap;
            break;
        case ZXLATE_UTF16_TO_GMBCS:
            result = fromUtf16(reinterpret_cast<const unsigned char*>(p), inLen);
            n = cutUtf8(result, outCap);
            break;
        case ZXLATE_8BIT_TO_GMBCS:
            result = from8bit(reinterpret_cast<const unsigned char*>(p), inLen);
            n = cutUtf8(result, outCap);
            break;
        default: return 0;
    }
    if (n > 0xFFFF) n = 0xFFFF;
    std::memcpy(out, result.data(), n);
    return static_cast<uint16_t>(n);
}

const ZCHARSET* zphCharsetGMBCS(void) { return &kGmbcs; }

// Names the character set of the input side of a mode, so GMBCS_TO_UTF16 gives the UTF-8
// descriptor, as do unknown modes. The pointer refers to a constant and must not be freed.
const ZCHARSET* zphCharsetForMode(uint16_t mode) {
    switch (mode) {
        case ZXLATE_UTF16_TO_GMBCS: return &kUtf16;
        case ZXLATE_8BIT_TO_GMBCS: return &k8bit;
        default: return &kGmbcs;
    }
}

uint16_t zphCharNext(const char* p, uint16_t remain, const ZCHARSET*) {
    if (!p) return 0;
    // It reads only its argument: the lock is for an injection alone.
    if (injectionsArmed()) {
        Guard g(apiMutex());
        if (injected("zphCharNext")) return 0;
    }
    return static_cast<uint16_t>(charLength(p, remain));
}

uint16_t zphCharPrev(const char* start, const char* p) {
    // 0 means there is nothing before p.
    if (!start || !p || p <= start) return 0;
    // Step back over continuation bytes to a lead byte whose sequence ends exactly at p.
    for (unsigned back = 2; back <= 4 && p - back >= start; ++back) {
        // For E2 82 AC, two bytes back is 82, which is no lead byte, so the loop goes on and
        // accepts at three. ASCII and malformed bytes match nothing and fall through to 1.
        const char* q = p - back;
        if (charLength(q, back) == back) return static_cast<uint16_t>(back);
    }
    return 1;
}

ZSTATUS zphCharCount(const char* p, uint16_t len, uint16_t* count, const ZCHARSET*) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphCharCount")) return s;
    if (!p || !count) return ZERR_BAD_ARGUMENT;
    // 0xFFFF stands for zero-terminated text, as it does in the find and compare calls.
    std::size_t n = len == 0xFFFF ? std::strlen(p) : len;
    std::size_t i = 0, chars = 0;
    while (i < n) {
        i += charLength(p + i, n - i);
        ++chars;
    }
    *count = static_cast<uint16_t>(chars > 0xFFFF ? 0xFFFF : chars);
    return 0;
}

ZSTATUS zphCharBytes(const char* p, uint16_t nChars, uint16_t* bytes, const ZCHARSET*) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphCharBytes")) return s;
    if (!p || !bytes) return ZERR_BAD_ARGUMENT;
    std::size_t at = 0;
    for (uint16_t i = 0; i < nChars; ++i) {
        // Text that ends before nChars characters is an error, and *bytes is then left unset.
        if (p[at] == 0) return ZERR_BAD_ARGUMENT;
        std::size_t remain = 1;
        while (remain < 4 && p[at + remain]) ++remain;
        at += charLength(p + at, remain);
        if (at > 0xFFFF) return ZERR_BAD_ARGUMENT;
    }
    *bytes = static_cast<uint16_t>(at);
    return 0;
}

// Moves *p to the match on success and leaves it alone otherwise. An empty pattern matches at
// once.
ZSTATUS zphTextFind(const char** p, uint16_t remain, const char* pat, uint16_t patLen, const ZCHARSET*) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphTextFind")) return s;
    if (!p || !*p || !pat) return ZERR_BAD_ARGUMENT;
    std::size_t plen = patLen == 0xFFFF ? std::strlen(pat) : patLen;
    const char* text = *p;
    std::size_t n = remain == 0xFFFF ? std::strlen(text) : remain;
    for (std::size_t at = 0; at + plen <= n;) {
        if (std::memcmp(text + at, pat, plen) == 0) {
            *p = text + at;
            return 0;
        }
        // Stepping by whole characters means a match can begin only at a character boundary, never
        // inside a multi-byte sequence.
        at += charLength(text + at, n - at);
    }
    return ZERR_STRING_NOT_FOUND;
}

// The set must be zero-terminated; its length argument is ignored.
ZSTATUS zphTextFindAny(const char** p, uint16_t remain, const char* setZ, uint16_t, const ZCHARSET*) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphTextFindAny")) return s;
    if (!p || !*p || !setZ) return ZERR_BAD_ARGUMENT;
    const char* text = *p;
    std::size_t n = remain == 0xFFFF ? std::strlen(text) : remain;
    std::size_t setLen = std::strlen(setZ);
    for (std::size_t at = 0; at < n;) {
        unsigned len = charLength(text + at, n - at);
        for (std::size_t s = 0; s < setLen;) {
            unsigned sl = charLength(setZ + s, setLen - s);
            // Characters are compared by their bytes, so a malformed byte matches only the
            // identical byte in the set.
            if (sl == len && std::memcmp(setZ + s, text + at, len) == 0) {
                *p = text + at;
                return 0;
            }
            s += sl;
        }
        at += len;
    }
    return ZERR_STRING_NOT_FOUND;
}

int zphCompare(const char* a, uint16_t aLen, const char* b, uint16_t bLen, uint16_t flags, const ZCHARSET*) {
    // A null pointer compares as empty text, whatever length comes with it.
    std::size_t an = !a ? 0 : aLen == 0xFFFF ? std::strlen(a) : aLen;
    std::size_t bn = !b ? 0 : bLen == 0xFFFF ? std::strlen(b) : bLen;
    std::string fa = fold(a ? a : "", an, flags);
    std::string fb = fold(b ? b : "", bn, flags);
    // Byte order of UTF-8 is code-point order.
    int c = std::memcmp(fa.data(), fb.data(), fa.size() < fb.size() ? fa.size() : fb.size());
    if (c) return c < 0 ? -1 : 1;
    // When one text is a prefix of the other, the shorter sorts first.
    return fa.size() == fb.size() ? 0 : fa.size() < fb.size() ? -1 : 1;
}

// This call and the two after it return 0 for yes and 1 for no. A null pointer or an empty string
// gives 1.
int zphCharIsAlpha(const char* ch, const ZCHARSET*) {
    return ch && u_isalpha(static_cast<UChar32>(charAt(ch))) ? 0 : 1;
}

int zphCharIsAlnum(const char* ch, const ZCHARSET*) {
    if (!ch) return 1;
    UChar32 c = static_cast<UChar32>(charAt(ch));
    // The mask accepts every Unicode number category, so letter-like and other numerals such as
    // U+00BD count as well as decimal digits.
    return u_isalpha(c) || (U_GET_GC_MASK(c) & U_GC_N_MASK) ? 0 : 1;
}

int zphCharIsSpace(const char* ch, const ZCHARSET*) {
    return ch && u_isspace(static_cast<UChar32>(charAt(ch))) ? 0 : 1;
}

ZSTATUS zphCharCopy(const char** p, char out[4], uint16_t* len, const ZCHARSET*) {
    Guard g(apiMutex());
    if (ZSTATUS s = injected("zphCharCopy")) return s;
    if (!p || !*p || !out || !len) return ZERR_BAD_ARGUMENT;
    // At the terminating zero nothing follows that may be read: it is a character of its own.
    std::size_t remain = 1;
    while ((*p)[0] != 0 && remain < 4 && (*p)[remain]) ++remain;
    // Never more than 4, which is why out holds four bytes. No terminator is added, so the caller
    // needs *len.
    unsigned n = charLength(*p, remain);
    std::memcpy(out, *p, n);
    *len = static_cast<uint16_t>(n);
    *p += n;
    return 0;
}

}  // extern "C"
