// On-disk structure conversion. Native form is the on-disk form (packed little-endian),
// so reading and writing are copies; the table gives the length of each type's fixed part.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/zephrin/internal.h"

namespace zephrin {
namespace {

// Gives the byte length of a structure type's fixed part and copies runs of such structures
// between a caller's memory and a moving position in a buffer. Reading and writing take the length
// from one sorted table, where a result of 0 means the type is not listed, and answer that with a
// bad-argument status. A successful copy moves the caller's position past the bytes, so
// consecutive calls walk through a record.
struct Length {
    std::uint16_t type;
    std::uint16_t length;
};

// Sorted by type.
constexpr Length kLengths[] = {
    {0, 2},    {1, 4},    {10, 8},    {27, 6},    {29, 10},  {30, 32},  {31, 10},   {43, 34},  {44, 16},  {58, 36},
    {59, 6},   {60, 7},   {72, 6},    {97, 44},   {109, 2},  {110, 70}, {111, 4},   {112, 34}, {113, 8},  {114, 24},
    {118, 36}, {119, 6},  {120, 34},  {162, 38},  {163, 18}, {164, 6},  {165, 6},   {166, 28}, {167, 22}, {168, 22},
    {169, 16}, {172, 10}, {176, 14},  {177, 18},  {178, 4},  {188, 44}, {218, 18},  {219, 8},  {230, 12}, {231, 2},
    {237, 16}, {308, 12}, {314, 6},   {315, 48},  {316, 2},  {317, 12}, {318, 102}, {325, 60}, {327, 10}, {332, 10},
    {333, 12}, {334, 48}, {335, 18},  {336, 12},  {337, 6},  {338, 12}, {339, 12},  {340, 22}, {341, 6},  {342, 20},
    {348, 32}, {350, 50}, {358, 6},   {359, 6},   {360, 28}, {361, 12}, {362, 26},  {363, 12}, {364, 6},  {373, 12},
    {379, 48}, {413, 10}, {423, 8},   {428, 44},  {482, 8},  {508, 8},  {513, 48},  {515, 12}, {516, 52}, {517, 6},
    {518, 2},  {541, 6},  {559, 10},  {560, 16},  {561, 12}, {562, 18}, {564, 8},   {565, 8},  {577, 6},  {578, 6},
    {581, 4},  {582, 4},  {583, 140}, {610, 6},   {623, 10}, {626, 8},  {627, 38},  {628, 28}, {629, 12}, {631, 26},
    {636, 36}, {637, 32}, {638, 32},  {640, 44},  {645, 8},  {646, 58}, {672, 68},  {690, 6},  {695, 18}, {705, 28},
    {706, 10}, {707, 66}, {708, 16},  {719, 108}, {722, 40},
};

// lengthOf searches by halves, so an entry out of order could make listed types look unknown; this
// stops the build instead. A type listed twice would still pass, as the comparison is a plain <.
static_assert(std::is_sorted(std::begin(kLengths), std::end(kLengths),
                             [](const Length& a, const Length& b) { return a.type < b.type; }));

std::uint16_t lengthOf(std::uint16_t type) {
    auto it = std::lower_bound(std::begin(kLengths), std::end(kLengths), type,
                               [](const Length& l, std::uint16_t t) { return l.type < t; });
    // lower_bound stops at the first type not below the one asked for, so the equality test
    // rejects the gaps: 2 lands on the entry for 10 and gives 0, while 10 gives 8.
    return it != std::end(kLengths) && it->type == type ? it->length : 0;
}

}  // namespace
}  // namespace zephrin

using namespace zephrin;

extern "C" {

// These touch only their arguments: the lock is for an injection alone.
uint16_t zphOdsLength(uint16_t type) {
    if (injectionsArmed()) {
        Guard g(apiMutex());
        // The result has no room for a status, so an injected failure looks like an unlisted type.
        if (injected("zphOdsLength")) return 0;
    }
    return lengthOf(type);
}

ZSTATUS zphOdsRead(const void** src, uint16_t type, void* dst, uint16_t count) {
    if (injectionsArmed()) {
        Guard g(apiMutex());
        if (ZSTATUS s = injected("zphOdsRead")) return s;
    }
    std::uint16_t len = lengthOf(type);
    // A count of 0 is refused, not taken as an empty read, and a refusal leaves *src where it was.
    if (!src || !*src || !dst || count == 0 || len == 0) return ZERR_BAD_ARGUMENT;
    // Type 10 with a count of 3 copies 8 * 3 = 24 bytes and moves *src on by 24.
    std::size_t n = std::size_t(len) * count;
    std::memcpy(dst, *src, n);
    *src = static_cast<const unsigned char*>(*src) + n;
    return 0;
}

ZSTATUS zphOdsWrite(void** dst, uint16_t type, const void* src, uint16_t count) {
    if (injectionsArmed()) {
        Guard g(apiMutex());
        if (ZSTATUS s = injected("zphOdsWrite")) return s;
    }
    std::uint16_t len = lengthOf(type);
    if (!dst || !*dst || !src || count == 0 || len == 0) return ZERR_BAD_ARGUMENT;
    std::size_t n = std::size_t(len) * count;
    // The caller must have n bytes of room at *dst, apart from the source range, as memcpy
    // requires.
    std::memcpy(*dst, src, n);
    *dst = static_cast<unsigned char*>(*dst) + n;
    return 0;
}

}  // extern "C"
