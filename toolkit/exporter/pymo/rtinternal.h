#pragma once
// The rich-text converter's private records: paragraph definitions and open tables.

#include <cstdint>
#include <cstring>
#include <vector>

#include "toolkit/exporter/pymo/richtext.h"

// One paragraph definition: the record's 70-byte fixed part and the six extended values.
struct RichTextConverter::ParDef {
    unsigned char rec[82] = {};
    std::vector<unsigned char> formula;  // compiled hide-when formula, empty when none
    bool written = false;

    std::uint16_t w(std::uint32_t offset) const {
        std::uint16_t v;
        std::memcpy(&v, rec + offset, 2);
        return v;
    }
    std::uint32_t dw(std::uint32_t offset) const {
        std::uint32_t v;
        std::memcpy(&v, rec + offset, 4);
        return v;
    }
    void set(std::uint32_t offset, std::uint16_t v) { std::memcpy(rec + offset, &v, 2); }
    std::uint16_t id() const { return w(4); }
};

struct RichTextConverter::Table {
    enum : std::uint32_t { kOpened = 2, kCellBegun = 4, kSuppressed = 5 };
    std::uint32_t state = kOpened;
    bool begun = false;  // its table-begin record was seen
    CPymDomNode* tpel = nullptr;
    CPymDomNode* rpel = nullptr;
    CPymDomNode* cpel = nullptr;
    CPymDomNode* lastColumn = nullptr;
    std::uint32_t flags = 0;  // bit 0 relative widths, bit 1 inside wrap
    std::uint32_t fixedColumns[2] = {};
    std::uint32_t background[2] = {};
    std::int32_t row = -1;
};
