// Composite values to plain text.

#include <cstring>

#include "platform/zephrin/zephrin.h"

namespace {

constexpr uint16_t kTextSignature = 0xFF85;
constexpr uint32_t kFontBytes = 4;

uint16_t word(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Appends the text of each matching record to buf without a terminator. On failure len is left
// unset, though buf may already hold earlier text.
ZSTATUS zphCompositeToText(const void* records, uint32_t size, char* buf, uint16_t cap, uint16_t* len) {
    if ((!records && size) || !buf || !len) return ZERR_BAD_ARGUMENT;
    const auto* p = static_cast<const unsigned char*>(records);
    uint32_t pos = 0, out = 0;
    while (pos + 2 <= size) {
        uint16_t signature = word(p + pos);
        uint32_t header, length;
        // The high byte picks the length form: 0 means a 32-bit length follows, 0xFF a 16-bit one,
        // and anything else is the length itself, so 0x0A85 spans 10 bytes.
        if ((signature >> 8) == 0) {
            if (size - pos < 6) return ZERR_INVALID_FORMAT;
            header = 6;
            length = word(p + pos + 2) | (static_cast<uint32_t>(word(p + pos + 4)) << 16);
        } else if ((signature >> 8) == 0xFF) {
            if (size - pos < 4) return ZERR_INVALID_FORMAT;
            header = 4;
            length = word(p + pos + 2);
        } else {
            header = 2;
            length = signature >> 8;
        }
        // The length includes the header, so this minimum also guarantees that pos advances.
        if (length < header || length > size - pos) return ZERR_INVALID_FORMAT;
        if (signature == kTextSignature && length >= header + kFontBytes) {
            uint32_t n = length - header - kFontBytes;
            // out never exceeds cap, so the subtraction cannot wrap and the total fits in len.
            if (n > static_cast<uint32_t>(cap) - out) return ZERR_BUFFER_TOO_SMALL;
            std::memcpy(buf + out, p + pos + header + kFontBytes, n);
            out += n;
        }
        // Records start at even offsets: a length of 7 advances 8.
        pos += length + (length & 1);
    }
    *len = static_cast<uint16_t>(out);
    return 0;
}
