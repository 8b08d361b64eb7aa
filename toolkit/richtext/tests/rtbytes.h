#pragma once
// Small helpers of the rich-text tests: committing an object into a flat buffer and
// building records byte by byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "toolkit/richtext/vkrtobj.h"
#include "toolkit/richtext/vkrtparse.h"

namespace rtbytes {

using Bytes = std::vector<unsigned char>;

// Commits objects into flat buffers and keeps the buffers, which the committed records
// then live in; declare it before the objects so that it goes last.
class Sinks {
public:
    // The records the object writes, without the leading type word.
    Bytes commit(VkRTObject& object) {
        const std::uint32_t size = object.GetSize();
        buffers_.push_back(std::make_unique<VkRTRecordBuffer>(size));
        VkRTRecordBuffer& buffer = *buffers_.back();
        std::uint32_t next = 0;
        EXPECT_EQ(object.Commit(2, &buffer, &next), 0u);
        EXPECT_EQ(next, size + 2);
        Bytes out(size);
        if (size) {
            EXPECT_EQ(buffer.GetBlock().Read(size, out.data(), 2), 0u);
        }
        return out;
    }

private:
    std::vector<std::unique_ptr<VkRTRecordBuffer>> buffers_;
};

inline void put16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

inline void put32(Bytes& b, std::uint32_t v) {
    put16(b, std::uint16_t(v));
    put16(b, std::uint16_t(v >> 16));
}

// A word-form record (signature 0xFFnn) with the given body bytes, padded to even.
inline Bytes wordRecord(std::uint16_t signature, const Bytes& body) {
    Bytes r;
    put16(r, signature);
    put16(r, std::uint16_t(4 + body.size()));
    r.insert(r.end(), body.begin(), body.end());
    if (r.size() & 1) r.push_back(0);
    return r;
}

// A long-form record (signature 0x00nn, 32-bit length).
inline Bytes longRecord(std::uint16_t signature, const Bytes& body) {
    Bytes r;
    put16(r, signature);
    put32(r, std::uint32_t(6 + body.size()));
    r.insert(r.end(), body.begin(), body.end());
    if (r.size() & 1) r.push_back(0);
    return r;
}

// A byte-form record.
inline Bytes byteRecord(std::uint8_t signature, const Bytes& body) {
    Bytes r{signature, std::uint8_t(2 + body.size())};
    r.insert(r.end(), body.begin(), body.end());
    if (r.size() & 1) r.push_back(0);
    return r;
}

inline Bytes textRecord(const std::string& text, std::uint32_t fontID = 0x0A000001u) {
    Bytes body;
    put32(body, fontID);
    body.insert(body.end(), text.begin(), text.end());
    return wordRecord(0xFF85, body);
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A value block: the type word 1, then the records.
inline void makeValue(VkMemoryBlock& block, const Bytes& records, std::uint16_t typeWord = 1) {
    Bytes value;
    put16(value, typeWord);
    value.insert(value.end(), records.begin(), records.end());
    ASSERT_EQ(block.Allocate(std::uint32_t(value.size()), true), 0u);
    ASSERT_EQ(block.Write(std::uint32_t(value.size()), value.data(), 0), 0u);
}

inline VKSTATUS read(VkRTContainer& root, const VkMemoryBlock& value) {
    const VkMemoryBlock* values[] = {&value};
    return VkRTReadValues(root.GetRTContainerBody(), values, 1);
}

// The tree's shape: type, signature and nesting of every object, framing included.
inline void describe(VkRTObjectBody* body, std::ostringstream& out) {
    out << body->GetType() << ':' << std::hex << body->GetCDSignature() << std::dec;
    if (auto* tree = dynamic_cast<VkRTBaseContainerBody*>(body)) {
        VkRTObject begin, end, child;
        if (tree->GetBeginRecord(&begin) == 0) out << "<" << begin.GetType();
        if (tree->GetEndRecord(&end) == 0) out << ">" << end.GetType();
        if (tree->GetFirstChild(&child) == 0) {
            out << '(';
            do {
                describe(child.GetRTObjectBody(), out);
                out << ' ';
            } while (child.GetNextSibling(&child) == 0);
            out << ')';
        }
    }
}

inline std::string treeShape(const VkRTContainer& root) {
    std::ostringstream out;
    describe(root.GetRTObjectBody(), out);
    return out.str();
}

}  // namespace rtbytes
