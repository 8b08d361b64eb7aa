// The XML writer and the stream sink.

#include "toolkit/exporter/pymo/xmlwriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "toolkit/exporter/pymo/cdtoxml.h"
#include "toolkit/exporter/pymo/pymdom.h"

namespace {

// Turns document events into XML text in UTF-8 or UTF-16 and hands the bytes to a sink. Text goes
// through writeEscaped or writeEscaped8, which replace what XML cannot carry, and the put methods
// encode it into a shared buffer that flush empties. A start tag stays open until the next event,
// so an element without content can end in "/>"; methods that write content therefore call
// closeStartTag first. The document type line goes out with the first element, as it needs the
// root's name.
constexpr std::uint32_t kNameLimit = 99999999;
// Attribute values are cut after this many units; writeEscaped stops at its maximum without
// reporting it.
constexpr std::uint32_t kAttributeLimit = 999999;
constexpr PymChar kReplacement = 0xFFFD;

// The mask says which characters need an entity in the current context. Null means that the caller
// writes the character itself.
const char* entityFor(PymChar unit, unsigned mask) {
    switch (unit) {
        case '&': return mask & CPymXmlWriter::kAmp ? "&amp;" : nullptr;
        case '<': return mask & CPymXmlWriter::kLt ? "&lt;" : nullptr;
        case '>': return mask & CPymXmlWriter::kGt ? "&gt;" : nullptr;
        case '\'': return mask & CPymXmlWriter::kApos ? "&apos;" : nullptr;
        case '"': return mask & CPymXmlWriter::kQuot ? "&quot;" : nullptr;
        default: return nullptr;
    }
}

}  // namespace

// ---- CPymOstreamSink -------------------------------------------------------------------

void CPymOstreamSink::Close() {
    if (mpStream) mpStream->flush();
}

void CPymOstreamSink::Write(const void* bytes, std::uint32_t count) {
    if (!mpStream) return;
    mpStream->write(static_cast<const char*>(bytes), count);
    if (mpStream->flags() & std::ios_base::unitbuf) mpStream->flush();
}

bool CPymOstreamSink::Good() const { return mpStream && mpStream->good(); }

// ---- CPymXmlWriter ---------------------------------------------------------------------

CPymXmlWriter::~CPymXmlWriter() {
    // The pending ">" has to reach the buffer before the flush, and the flush has to come before
    // the sink is deleted.
    closeStartTag();
    flush();
    std::free(mpSystemId);
    if (mOwnsSink) delete mpSink;
}

void CPymXmlWriter::flush() {
    if (mUsed == 0) return;
    std::uint32_t count = mUsed;
    // Reset before the call, so that bytes are not sent a second time by a later flush if Write
    // throws.
    mUsed = 0;
    mpSink->Write(mBuffer, count);
}

// Meant for ASCII only: in UTF-8 the byte goes out unchanged, and a value from 0x80 up would not
// be a valid character.
void CPymXmlWriter::putByte(unsigned char byte) {
    unsigned char* out = room(2);
    out[0] = byte;
    if (mUtf16) {
        out[1] = 0;
        mUsed += 2;
    } else {
        mUsed += 1;
    }
}

// Writes UTF-16 with the low byte first, or one to three bytes of UTF-8: 0xE9 becomes C3 A9.
// Callers keep surrogates away, since a surrogate alone has no valid encoding.
void CPymXmlWriter::putUnit(PymChar unit) {
    unsigned char* out = room(3);
    if (mUtf16) {
        out[0] = static_cast<unsigned char>(unit & 0xFF);
        out[1] = static_cast<unsigned char>(unit >> 8);
        mUsed += 2;
    } else if (unit < 0x80) {
        out[0] = static_cast<unsigned char>(unit);
        mUsed += 1;
    } else if (unit < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (unit >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        mUsed += 2;
    } else {
        out[0] = static_cast<unsigned char>(0xE0 | (unit >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        mUsed += 3;
    }
}

// Needs a value from 0x10000 up, as the subtraction would wrap below that. U+1F600 becomes D83D
// DE00 in UTF-16 and F0 9F 98 80 in UTF-8, four bytes either way.
void CPymXmlWriter::putCodePoint(char32_t cp) {
    unsigned char* out = room(4);
    if (mUtf16) {
        char32_t v = cp - 0x10000;
        PymChar high = static_cast<PymChar>(0xD800 + (v >> 10));
        PymChar low = static_cast<PymChar>(0xDC00 + (v & 0x3FF));
        out[0] = static_cast<unsigned char>(high & 0xFF);
        out[1] = static_cast<unsigned char>(high >> 8);
        out[2] = static_cast<unsigned char>(low & 0xFF);
        out[3] = static_cast<unsigned char>(low >> 8);
    } else {
        out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
    mUsed += 4;
}

// Writes markup as it stands, without escaping, so the text must be ASCII that is already valid
// XML.
void CPymXmlWriter::putAscii(const char* text) {
    for (; *text; ++text) putByte(static_cast<unsigned char>(*text));
}

void CPymXmlWriter::putReference(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "&#%u;", value);
    putAscii(text);
}

void CPymXmlWriter::closeStartTag() {
    if (mStartTagOpen) {
        putByte('>');
        mStartTagOpen = false;
    }
}

namespace {

// Printable ASCII that no mask changes: written as it is.
constexpr bool plainAscii(unsigned u) {
    // The hyphen is left out because a comment may have to separate two of them.
    return u >= 32 && u < 0x7F && u != '"' && u != '&' && u != '\'' && u != '<' && u != '>' && u != '-';
}

struct PlainTable {
    bool plain[128] = {};
    constexpr PlainTable() {
        for (unsigned u = 0; u < 128; ++u) plain[u] = plainAscii(u);
    }
};

constexpr PlainTable kPlain;

inline bool plainUnit(PymChar u) { return u < 128 && kPlain.plain[u]; }

}  // namespace

// Stops at a zero unit or after maximum units, whichever comes first. Plain runs are copied in
// bulk; other units are handled one at a time, with previous remembered for the "?>" and "--"
// checks.
void CPymXmlWriter::writeEscaped(const PymChar* text, std::uint32_t maximum, unsigned mask) {
    if (!text) return;
    PymChar previous = 0;
    std::uint32_t i = 0;
    while (i < maximum && text[i]) {
        PymChar u = text[i];
        if (plainUnit(u)) {
            // A run of plain characters goes straight into the buffer.
            unsigned char* out = room(mUtf16 ? 2 : 1);
            std::uint32_t fits = (kBufferSize - mUsed) >> (mUtf16 ? 1 : 0);
            // Comparing the remaining length with fits avoids adding to i first, which could
            // overflow near the maximum.
            std::uint32_t end = maximum - i < fits ? maximum : i + fits;
            std::uint32_t j = i;
            if (mUtf16) {
                for (; j < end && plainUnit(text[j]); ++j) {
                    *out++ = static_cast<unsigned char>(text[j]);
                    *out++ = 0;
                }
            } else {
                for (; j < end && plainUnit(text[j]); ++j) *out++ = static_cast<unsigned char>(text[j]);
            }
            mUsed = static_cast<std::uint32_t>(out - mBuffer);
            // j is past i here, because the unit at i was already found to be plain and room was
            // made for it.
            previous = text[j - 1];
            i = j;
            continue;
        }
        if (u == 9 || u == 10 || u == 13) {
            // A parser turns a bare CR into LF and line breaks in attribute values into spaces; a
            // reference keeps the original character.
            if ((mask & kWhitespaceRefs) || (u == 13 && (mask & kCrRef))) putReference(u);
            else putByte(static_cast<unsigned char>(u));
        } else if (u < 32) {
            // XML 1.0 cannot carry these characters, not even as references.
            putUnit(kReplacement);
        } else if (u == '"' || u == '&' || u == '\'' || u == '<' || u == '>') {
            if (const char* entity = entityFor(u, mask)) putAscii(entity);
            else if (u == '>' && (mask & kPiText) && previous == '?') putAscii(" >");
            else putByte(static_cast<unsigned char>(u));
        } else if (u == '-' && (mask & kCommentText) && previous == '-') {
            // XML forbids two hyphens in a row inside a comment, so "a--b" becomes "a- -b".
            putAscii(" -");
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            // The maximum is tested before looking ahead, so a high surrogate at the very end is
            // treated as unpaired.
            PymChar low = i + 1 < maximum ? text[i + 1] : 0;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                putCodePoint(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                // The low surrogate was used up with the high one; without this step it would be
                // written again as a replacement character.
                ++i;
            } else {
                putUnit(kReplacement);
            }
        } else if ((u >= 0xDC00 && u <= 0xDFFF) || u >= 0xFFFE) {
            putUnit(kReplacement);
        } else {
            putUnit(u);
        }
        previous = u;
        ++i;
    }
}

// Decodes UTF-8 up to the zero byte. A system literal differs in two ways: control characters are
// dropped instead of replaced, and an apostrophe becomes a URI escape.
void CPymXmlWriter::writeEscaped8(const char* text, unsigned mask, bool systemLiteral) {
    if (!text) return;
    auto p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char b = *p;
        char32_t cp = b;
        // The lead byte gives the number of bytes that follow; -1 marks a byte that cannot start a
        // character.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        bool valid = extra >= 0;
        if (extra > 0) {
            cp = b & (0x3F >> extra);
            for (int k = 1; k <= extra && valid; ++k) {
                // The terminating zero is not a continuation byte either, so a sequence cut short
                // ends here and nothing beyond the text is read.
                if ((p[k] & 0xC0) != 0x80) valid = false;
                else cp = (cp << 6) | (p[k] & 0x3F);
            }
        }
        if (!valid) {
            putUnit(kReplacement);
            // Only one byte is skipped, so decoding picks up again at the next character: E2 82 41
            // gives two replacement characters and then "A".
            ++p;
            continue;
        }
        p += 1 + extra;
        if (cp < 32 && cp != 9 && cp != 10 && cp != 13) {
            if (!systemLiteral) putUnit(kReplacement);
        } else if (cp == '\'' && systemLiteral) {
            // The literal is quoted with apostrophes; a URI escape keeps its meaning.
            putAscii("%27");
        } else if (cp < 0x80) {
            PymChar unit = static_cast<PymChar>(cp);
            if (const char* entity = entityFor(unit, mask)) putAscii(entity);
            else putByte(static_cast<unsigned char>(cp));
        } else if (cp >= 0x10000 && cp <= 0x10FFFF) {
            putCodePoint(cp);
        } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp >= 0xFFFE) {
            putUnit(kReplacement);
        } else {
            putUnit(static_cast<PymChar>(cp));
        }
    }
}

void CPymXmlWriter::endDocument() {
    closeStartTag();
    putByte('\n');
    flush();
}

// Keeps its own copy, so the caller may release the string. It has an effect only before the first
// startElement; null, or a failed allocation, means that no document type is written.
void CPymXmlWriter::setSystemId(const char* systemId) {
    std::free(mpSystemId);
    mpSystemId = nullptr;
    if (!systemId) return;
    std::size_t n = std::strlen(systemId);
    mpSystemId = static_cast<char*>(std::malloc(n + 1));
    if (mpSystemId) std::memcpy(mpSystemId, systemId, n + 1);
}

void CPymXmlWriter::startElement(const PymChar* name, const CPymDomAttributeList& attributes) {
    // XML wants the document type before the root element and with the root's name, so it is
    // written here for the first element only.
    if (mInProlog && mpSystemId) {
        putAscii("<!DOCTYPE ");
        writeEscaped(name, kNameLimit, kNameMask);
        putAscii(" SYSTEM '");
        writeEscaped8(mpSystemId, kNameMask, true);
        putAscii("'>\n");
    }
    closeStartTag();
    putByte('<');
    writeEscaped(name, kNameLimit, kNameMask);
    std::uint32_t n = attributes.getLength();
    for (std::uint32_t i = 0; i < n; ++i) {
        putByte(' ');
        writeEscaped(attributes.getName(i), kNameLimit, kNameMask);
        putAscii("='");
        writeEscaped(attributes.getValue(i), kAttributeLimit, kAttributeMask);
        putByte('\'');
    }
    // The ">" is held back until it is known whether content follows.
    mStartTagOpen = true;
    mInProlog = false;
    flush();
}

void CPymXmlWriter::endElement(const PymChar* name) {
    if (mStartTagOpen) {
        putAscii("/>");
        mStartTagOpen = false;
    } else {
        putAscii("</");
        writeEscaped(name, kNameLimit, kNameMask);
        putByte('>');
    }
    flush();
}

void CPymXmlWriter::characters(const PymChar* text, std::uint32_t length) {
    // Returning before closeStartTag lets an element with only empty text still end in "/>".
    if (length == 0) return;
    closeStartTag();
    writeEscaped(text, length, kTextMask);
    flush();
}

void CPymXmlWriter::rawText(const PymChar* text, std::uint32_t length) {
    // Before the root element, text would make the document malformed, so it is dropped.
    if (length == 0 || mInProlog) return;
    closeStartTag();
    writeEscaped(text, length, kNameMask);
    flush();
}

void CPymXmlWriter::comment(const PymChar* text) {
    closeStartTag();
    putAscii("<!-- ");
    writeEscaped(text, kNameLimit, kCommentText);
    // The space before the closing mark keeps a text that ends in a hyphen from forming "--->",
    // which XML does not allow.
    putAscii(" -->\n");
    flush();
}

void CPymXmlWriter::processingInstruction(const PymChar* target, const PymChar* data) {
    closeStartTag();
    putAscii("<?");
    writeEscaped(target, kNameLimit, kNameMask);
    if (data) {
        putByte(' ');
        writeEscaped(data, kNameLimit, kPiText);
    }
    putAscii("?>\n");
    flush();
}

// Takes over the converter and deletes it once convert returns. The status is kept until then, so
// a failure is thrown only after the deletion.
void CPymXmlWriter::writeObject(CPymConverter* converter) {
    if (!converter) return;
    ZSTATUS status = converter->convert(*this);
    delete converter;
    if (status) throw TamselStatusException(status);
}

// ---- the two encodings -----------------------------------------------------------------

void CPymUtf8Writer::startDocument() {
    // The declaration must be the very first output, so this call comes before any other event.
    putAscii("<?xml version='1.0' encoding='utf-8'?>\n");
    flush();
}

void CPymUtf16Writer::startDocument() {
    // putAscii goes through putByte, so the declaration gets the same character width as the rest
    // of the output.
    putAscii("<?xml version='1.0' encoding='utf-16'?>\n");
    flush();
}
