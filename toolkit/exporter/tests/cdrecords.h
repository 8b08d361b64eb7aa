#pragma once
// Test helpers: composite records as stored, built byte by byte, and a compiled formula.

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/zephrin/zephrin.h"

namespace cd {

inline std::string u16(std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }
inline std::string u32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string zeros(std::size_t n) { return std::string(n, '\0'); }
inline std::string pad(std::string r) {
    if (r.size() & 1) r += '\0';
    return r;
}
// Word form: signature 0xFFnn and a 16-bit length.
inline std::string word(std::uint16_t sig, const std::string& body) {
    return pad(u16(sig) + u16(static_cast<std::uint16_t>(4 + body.size())) + body);
}
// Byte form: the length is the signature word's high byte.
inline std::string byte(std::uint8_t sig, const std::string& body) {
    return pad(std::string(1, static_cast<char>(sig)) + std::string(1, static_cast<char>(2 + body.size())) + body);
}
// Long form: a signature below 0x100 and a 32-bit length.
inline std::string lng(std::uint8_t sig, const std::string& body) {
    return pad(u16(sig) + u32(static_cast<std::uint32_t>(6 + body.size())) + body);
}

inline std::string text(std::uint32_t font, const std::string& t) { return word(0xFF85, u32(font) + t); }
inline std::string brk() { return byte(0x81, ""); }
inline std::string ref(std::uint16_t id) { return byte(0x83, u16(id)); }
inline std::string begin(std::uint16_t sig) { return byte(0xDD, u16(0) + u16(sig)); }
inline std::string end(std::uint16_t sig) { return byte(0xDE, u16(0) + u16(sig)); }

// A paragraph definition of 70 bytes; set() writes a 16-bit field at its offset.
struct ParDef {
    explicit ParDef(std::uint16_t id) : rec(70, '\0') {
        set(0, 0xFF82);
        set(2, 70);
        set(4, id);
    }
    ParDef& set(std::size_t offset, std::uint16_t v) {
        std::memcpy(&rec[offset], &v, 2);
        return *this;
    }
    ParDef& set32(std::size_t offset, std::uint32_t v) {
        std::memcpy(&rec[offset], &v, 4);
        return *this;
    }
    std::string rec;
};

// Hotspot begin (word form) with its data.
inline std::string hotspot(std::uint16_t sig, std::uint16_t type, std::uint32_t flags, const std::string& data = "") {
    return word(sig, u16(type) + u32(flags) + u16(static_cast<std::uint16_t>(data.size())) + data);
}
inline std::string hotspotEnd() { return byte(0x7F, ""); }

// The compiled form of a formula, as the C interface stores it.
inline std::string formula(const std::string& source) {
    ZMEMHANDLE h = 0;
    std::uint16_t n = 0;
    ZSTATUS error = 0;
    std::uint16_t d1, d2, d3, d4;
    if (zphFormulaCompile(nullptr, 0, source.data(), static_cast<std::uint16_t>(source.size()), &h, &n, &error, &d1,
                          &d2, &d3, &d4) != 0)
        return std::string();
    std::string out(static_cast<const char*>(zphMemLock(h)), n);
    zphMemUnlock(h);
    zphMemFree(h);
    return out;
}

}  // namespace cd
