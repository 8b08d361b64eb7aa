// The ACL calls the toolkit reads an ACL with: entries in their order, role slots,
// flags, the administration server and the history, on the ACL record of the store.

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/zephrin/internal.h"
#include "platform/zephrin/store.h"

namespace zephrin {
namespace {

// One bit per slot in the 10 privilege bytes of an entry: slot 79 is bit 7 of byte 9.
constexpr std::uint16_t kSlots = 80;
// The slots below this one can be read and cleared, but zphAclSetPrivName gives them no new name.
constexpr std::uint16_t kFirstRoleSlot = 5;
constexpr std::size_t kRoleLimit = ZACL_ROLE_NAME_MAX;  // bytes with the brackets

// Parses a copy of the block, so a change to the record reaches the handle only through writeAcl.
// An unreadable handle and bytes that do not parse both give false.
bool readAcl(ZACLHANDLE h, AclRecord& acl) {
    std::uint32_t size = 0;
    unsigned char* p = memoryBytes(h, &size);
    return p && aclParse(std::string(reinterpret_cast<char*>(p), size), acl);
}

ZSTATUS writeAcl(ZACLHANDLE h, const AclRecord& acl) {
    std::string bytes = aclSerialize(acl);
    // The record may have grown or shrunk, so the block is resized first. Its address is fetched
    // only afterwards, because a resize may move it.
    if (ZSTATUS s = zphMemRealloc(h, static_cast<std::uint32_t>(bytes.size()))) return s;
    std::uint32_t size = 0;
    std::memcpy(memoryBytes(h, &size), bytes.data(), bytes.size());
    return 0;
}

bool sameName(const std::string& a, const std::string& b) {
    return zphCompare(a.data(), static_cast<std::uint16_t>(a.size()), b.data(), static_cast<std::uint16_t>(b.size()),
                      ZCMP_IGNORE_CASE, nullptr) == 0;
}

// Editor becomes [Editor]; a name that already starts with a bracket or parenthesis stays as it
// is.
std::string bracketed(const char* name) {
    if (name[0] == '[' || name[0] == '(') return name;
    return std::string("[") + name + "]";
}

// The caller's buffer must hold 256 bytes: longer text is cut to 255 bytes and the terminating
// zero is always written.
void copyOut256(const std::string& text, char* out) {
    std::size_t n = std::min<std::size_t>(text.size(), 255);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

}  // namespace
}  // namespace zephrin

using namespace zephrin;

extern "C" {

// Calls fn for each entry until it returns nonzero, which then becomes the result. The privileges
// handed to fn are those of the parsed record, so fn can edit them in place.
ZSTATUS zphAclEnumEntries(ZACLHANDLE h, ZACLENUMFN fn, void* ctx) {
    ZPH_ENTER("zphAclEnumEntries");
    if (!fn) return ZERR_BAD_ARGUMENT;
    AclRecord acl;
    if (!readAcl(h, acl)) return ZERR_BAD_HANDLE;
    // The default entry first, the others by name regardless of case.
    std::vector<std::size_t> order;
    for (std::size_t i = 1; i < acl.entries.size(); ++i) order.push_back(i);
    // Sorts indexes, not the entries, so that a write back keeps the stored order with the default
    // entry at index 0.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const std::string& x = acl.entries[a].name;
        const std::string& y = acl.entries[b].name;
        return zphCompare(x.data(), static_cast<std::uint16_t>(x.size()), y.data(),
                          static_cast<std::uint16_t>(y.size()), ZCMP_IGNORE_CASE, nullptr) < 0;
    });
    order.insert(order.begin(), 0);
    ZSTATUS result = 0;
    bool changed = false;
    for (std::size_t i : order) {
        AclEntry& e = acl.entries[i];
        std::uint8_t before[10];
        std::memcpy(before, e.privileges, sizeof before);
        int r = fn(ctx, e.name.c_str(), e.level, e.privileges, e.flags);
        changed = changed || std::memcmp(before, e.privileges, sizeof before) != 0;
        // Leaves the loop instead of returning, so that privileges edited up to here are still
        // written.
        if (r) {
            result = static_cast<ZSTATUS>(r);
            break;
        }
    }
    // Privileges the callback set belong to the ACL.
    if (changed) {
        // A failed write takes precedence over the callback's own result.
        if (ZSTATUS s = writeAcl(h, acl)) return s;
    }
    return result;
}

ZSTATUS zphAclDeleteEntry(ZACLHANDLE h, const char* name) {
    ZPH_ENTER("zphAclDeleteEntry");
    if (!name) return ZERR_BAD_ARGUMENT;
    AclRecord acl;
    if (!readAcl(h, acl)) return ZERR_BAD_HANDLE;
    for (std::size_t i = 0; i < acl.entries.size(); ++i) {
        if (sameName(acl.entries[i].name, name)) {
            // Index 0 is the default entry, which an ACL must keep.
            if (i == 0) return ZERR_BAD_ARGUMENT;
            acl.entries.erase(acl.entries.begin() + static_cast<std::ptrdiff_t>(i));
            return writeAcl(h, acl);
        }
    }
    return ZERR_NOT_FOUND;
}

ZSTATUS zphAclGetPrivName(ZACLHANDLE h, uint16_t slot, char* name) {
    ZPH_ENTER("zphAclGetPrivName");
    if (!name) return ZERR_BAD_ARGUMENT;
    if (slot >= kSlots) return ZERR_NO_SUCH_PRIVILEGE;
    AclRecord acl;
    if (!readAcl(h, acl)) return ZERR_BAD_HANDLE;
    copyOut256(acl.slots[slot], name);
    return 0;
}

ZSTATUS zphAclSetPrivName(ZACLHANDLE h, uint16_t slot, const char* name) {
    ZPH_ENTER("zphAclSetPrivName");
    if (!name) return ZERR_BAD_ARGUMENT;
    if (slot >= kSlots) return ZERR_NO_SUCH_PRIVILEGE;
    AclRecord acl;
    if (!readAcl(h, acl)) return ZERR_BAD_HANDLE;
    // An empty name removes the role. Its bit is cleared in every entry too, or a role put in this
    // slot later would go to the old holders. Slot 13 is bit 5 of byte 1, so that byte is masked
    // with 0xDF.
    if (!*name) {
        acl.slots[slot].clear();
        for (AclEntry& e : acl.entries) e.privileges[slot / 8] &= static_cast<std::uint8_t>(~(1u << (slot % 8)));
        return writeAcl(h, acl);
    }
    std::string role = bracketed(name);
    // The length is checked after bracketed has run, so added brackets count towards the limit.
    if (slot < kFirstRoleSlot || role.size() > kRoleLimit) return ZERR_BAD_ARGUMENT;
    for (std::uint16_t s = 0; s < kSlots; ++s) {
        // The slot itself is left out of the comparison, so a role can be renamed to a different
        // case of its own name.
        if (s != slot && !acl.slots[s].empty() && sameName(acl.slots[s], role)) return ZERR_ROLE_EXISTS;
    }
    acl.slots[slot] = role;
    return writeAcl(h, acl);
}

ZSTATUS zphAclGetAdminServer(ZACLHANDLE h, char* name) {
    ZPH_ENTER("zphAclGetAdminServer");
    if (!name) return ZERR_BAD_ARGUMENT;
    AclRecord acl;
    if (!readAcl(h, acl)) return ZERR_BAD_HANDLE;
    copyOut256(acl.adminServer, name);
    return 0;
}

ZSTATUS zphAclSetAdminServer(ZACLHANDLE h, const char* name) {
    ZPH_ENTER("zphAclSetAdminServer");
    if (!name || std::strlen(name) > 255) return ZERR_BAD_ARGUMENT;
    AclRecord acl;
    if (!readAcl(h, acl)) return ZERR_BAD_HANDLE;
    char canonical[256];
    // The canonical form is kept when the name has one; an empty name or one that cannot be
    // canonicalized is stored as given.
    if (*name && zphNameCanonicalize(0, nullptr, name, canonical, sizeof canonical, nullptr) == 0)
        acl.adminServer = canonical;
    else acl.adminServer = name;
    return writeAcl(h, acl);
}

ZSTATUS zphAclGetFlags(ZACLHANDLE h, uint32_t* flags) {
    ZPH_ENTER("zphAclGetFlags");
    if (!flags) return ZERR_BAD_ARGUMENT;
    AclRecord acl;
    if (!readAcl(h, acl)) return ZERR_BAD_HANDLE;
    *flags = acl.flags;
    return 0;
}

ZSTATUS zphAclSetFlags(ZACLHANDLE h, uint32_t flags) {
    ZPH_ENTER("zphAclSetFlags");
    AclRecord acl;
    if (!readAcl(h, acl)) return ZERR_BAD_HANDLE;
    // Replaces all the flags; a caller who wants to change one bit must read them first.
    acl.flags = flags;
    return writeAcl(h, acl);
}

// Returns the lines in one block, each ended by a zero byte: "a" and "bc" make 5 bytes with a
// count of 2. An empty history succeeds with a zero handle and a zero count.
ZSTATUS zphAclGetHistory(ZACLHANDLE h, ZMEMHANDLE* history, uint16_t* count) {
    ZPH_ENTER("zphAclGetHistory");
    if (!history || !count) return ZERR_BAD_ARGUMENT;
    AclRecord acl;
    if (!readAcl(h, acl)) return ZERR_BAD_HANDLE;
    *history = 0;
    *count = 0;
    if (acl.history.empty()) return 0;
    std::string lines;
    for (const std::string& line : acl.history) {
        lines += line;
        lines += '\0';
    }
    ZMEMHANDLE block = memoryFromBytes(0, lines.data(), static_cast<std::uint32_t>(lines.size()));
    if (!block) return ZERR_NO_MEMORY;
    *history = block;
    *count = static_cast<std::uint16_t>(acl.history.size());
    return 0;
}

}  // extern "C"
