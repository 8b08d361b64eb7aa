/*
 * Turns bytes into Base64 text and back. encode() runs an Encoder over one buffer; a caller with
 * pieces calls add() for each and finish() once, while bytes that don't fill a group of three wait
 * in carry_. decode() gathers four characters into 24 bits before it writes any bytes.
 */
#include "platform/base64/base64.h"

namespace pvo::base64 {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string encode(const void* data, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    Encoder encoder;
    encoder.add(data, size, out);
    encoder.finish(out);
    return out;
}

void Encoder::put(char c, std::string& out) {
    // Column 0 passes the test too, so with a line length set even the first character gets a line
    // feed before it, and the text never ends with one. A length of 0 is checked first, which
    // avoids dividing by zero.
    if (lineLength_ && column_ % lineLength_ == 0) {
        out += '\n';
        column_ = 0;
    }
    out += c;
    ++column_;
}

void Encoder::group(const unsigned char* b, std::size_t count, std::string& out) {
    const unsigned b1 = count > 1 ? b[1] : 0, b2 = count > 2 ? b[2] : 0;
    put(kAlphabet[b[0] >> 2], out);
    put(kAlphabet[((b[0] & 3) << 4) | (b1 >> 4)], out);
    put(count > 1 ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=', out);
    put(count > 2 ? kAlphabet[b2 & 63] : '=', out);
}

void Encoder::add(const void* data, std::size_t size, std::string& out) {
    const auto* p = static_cast<const unsigned char*>(data);
    if (!p) size = 0;
    // A carried byte or two first takes the start of this piece.
    while (carried_ && size) {
        carry_[carried_++] = *p++;
        --size;
        if (carried_ == 3) break;
    }
    // The carried group must go out before the whole groups below, or the text would be out of
    // order.
    if (carried_ == 3) {
        group(carry_, 3, out);
        carried_ = 0;
    }
    for (; size >= 3; p += 3, size -= 3) group(p, 3, out);
    while (size--) carry_[carried_++] = *p++;
}

void Encoder::finish(std::string& out) {
    if (carried_) group(carry_, carried_, out);
    carried_ = 0;
    column_ = 0;
}

bool decode(std::string_view text, std::vector<std::uint8_t>& out, unsigned flags) {
    out.clear();
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int filled = 0, padding = 0;
    for (char c : text) {
        if (c == '\n' && filled == 0 && (flags & kLineFeeds)) continue;
        if (padding && (c != '=' || filled == 4)) return false;  // nothing after the padding
        if (c == '=') {
            if (filled < 2) return false;
            ++padding;
            bits <<= 6;
        } else {
            const int v = value(c);
            if (v < 0) return false;
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
        }
        if (++filled < 4) continue;
        // "QQ==" gives 0x410000 and decodes to "A". "QR==" gives 0x411000, with a bit set below
        // the only byte, and is refused unless kLooseBits is given.
        if (!(flags & kLooseBits) && ((padding == 1 && (bits & 0xFF)) || (padding == 2 && (bits & 0xFFFF))))
            return false;
        out.push_back(static_cast<std::uint8_t>(bits >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(bits >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(bits));
        bits = 0;
        filled = 0;
        if (padding) padding = 3;  // marks the end: only line feeds may follow
    }
    return filled == 0;
}

}  // namespace pvo::base64
