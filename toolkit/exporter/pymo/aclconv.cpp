// The ACL converter: the list's settings, its roles, its entries with their rights and
// roles, and its change history.

#include <cstring>

#include "toolkit/exporter/pymo/converters.h"
#include "toolkit/exporter/pymo/makers.h"

namespace {

// Loads an access control list through the C API and writes it as one acl element. emit drives the
// work: attributes come first, then roles, entries and history lines as children. WriteRoles has
// to run before WriteEntries, because it sets mRoleCount, the upper bound of the role loop in
// WriteEntry. The entries arrive through a C callback, which turns a thrown status into a return
// code that WriteEntries checks after the enumeration.
void check(ZSTATUS status) {
    if (status) throw TamselStatusException(status);
}

const PymEnumAttr kLevels[] = {
    {0, PYMW("noaccess")}, {1, PYMW("depositor")}, {2, PYMW("reader")},  {3, PYMW("author")},
    {4, PYMW("editor")},   {5, PYMW("designer")},  {6, PYMW("manager")}, {0, nullptr},
};

// The keys are whole values of the bits under 0x62, which WriteEntry masks out before the lookup,
// so 0x60 is one type here and not two flags.
const PymEnumAttr kEntryTypes[] = {
    {0x60, PYMW("persongroup")}, {0x42, PYMW("servergroup")}, {0x20, PYMW("person")},
    {0x02, PYMW("server")},      {0x40, PYMW("mixedgroup")},  {0, nullptr},
};

const PymFlagAttr kAclFlags[] = {
    {ZACL_ADMIN_READER_AUTHOR, PYMW("adminreaderauthor")},
    {ZACL_UNIFORM_ACCESS, PYMW("consistentacl")},
    {0, nullptr},
};

// The vocabulary's word for the right to create script and Java agents is the one the
// importer reads.
const PymFlagAttr kRights[] = {
    {0x0001, PYMW("createdocs")},          {0x0004, PYMW("deletedocs")},        {0x0008, PYMW("createpersonalagents")},
    {0x0010, PYMW("createpersonalviews")}, {0x0080, PYMW("createsharedviews")}, {0x0100, PYMW("createhsjavaagents")},
    {0x0200, PYMW("readpublicdocs")},      {0x0400, PYMW("writepublicdocs")},   {0, nullptr},
};

// Gives the rights bits that matter for a level. Level 3 gives 0x051D, which is 0x0400, 0x0100,
// 0x0010, 0x0008, 0x0004 and 0x0001; levels 0 and 1 and unknown levels get 0x0600, the two rights
// on public documents.
std::uint32_t rightsMask(std::uint16_t level) {
    switch (level) {
        case 2: return 0x0518;
        case 3: return 0x051D;
        case 4: return 0x119C;
        case 5: return 0x1104;
        case 6: return 0x1004;
        default: return 0x0600;
    }
}

}  // namespace

// Passed through the enumeration's void pointer. It lives on the stack of WriteEntries, so it must
// not be kept beyond that call.
struct AclConverter::EntryWalk {
    AclConverter* converter;
    CPymElementCursor* parent;
};

AclConverter::AclConverter(CPymExportContext& context, const ZDBHANDLE* db, std::uint32_t exportFlags)
    : CPymDocConverter(context, exportFlags), mhDb(db ? *db : 0) {}

// The converter owns the list handle from the first emit on.
AclConverter::~AclConverter() {
    if (mhAcl) zphMemFree(mhAcl);
}

void AclConverter::emit() {
    if (!mhAcl) check(zphAclRead(mhDb, &mhAcl));
    CPymElementCursor acl(doc(), PYMW("acl"));
    writeRootAttributes(acl);
    char server[256] = {};
    check(zphAclGetAdminServer(mhAcl, server));
    acl.addAttributeGmbcs(PYMW("adminserver"), server);
    std::uint32_t flags = 0;
    check(zphAclGetFlags(mhAcl, &flags));
    acl.writeFlagsTrue(flags, kAclFlags, nullptr);
    std::uint16_t level = 0;
    check(zphDbGetMaxInternetLevel(mhDb, &level));
    acl.writeEnum(PYMW("maxinternetaccess"), level, kLevels);
    doc().markCanStreamOpen(acl);
    WriteRoles(acl);
    WriteEntries(acl);
    WriteLogEntries(acl);
    doc().markCanStreamClose(acl);
}

void AclConverter::WriteRoles(CPymElementCursor& acl) {
    // This is a bound on role numbers, not the number of roles found.
    mRoleCount = 80;
    for (std::uint16_t i = 5; i < 80; ++i) {
        char name[256] = {};
        ZSTATUS s = zphAclGetPrivName(mhAcl, i, name);
        // An unused number or an empty name is a gap, so the search goes on to 79; another failure
        // status throws.
        if (s == ZERR_NO_SUCH_PRIVILEGE || (s == 0 && name[0] == 0)) continue;
        check(s);
        CPymElementCursor role(acl, PYMW("role"));
        role.addTextGmbcs(name);
    }
}

int AclConverter::entryCallback(void* walk, const char* name, std::uint16_t level, std::uint8_t* privileges,
                                std::uint16_t flags) {
    auto* w = static_cast<EntryWalk*>(walk);
    try {
        w->converter->WriteEntry(*w->parent, name, level, privileges, flags);
    } catch (const TamselStatusException& e) {
        // A caught status of 0 would read as success, so 1 is returned in its place.
        return e.status ? static_cast<int>(e.status) : 1;
    }
    return 0;
}

void AclConverter::WriteEntries(CPymElementCursor& acl) {
    EntryWalk walk{this, &acl};
    ZSTATUS s = zphAclEnumEntries(mhAcl, &AclConverter::entryCallback, &walk);
    // Reset before the check, so that a failed enumeration also leaves the index at 0.
    mEntryIndex = 0;
    check(s);
}

void AclConverter::WriteEntry(CPymElementCursor& parent, const char* name, std::uint16_t level,
                              const std::uint8_t* privileges, std::uint16_t accessFlags) {
    ++mEntryIndex;
    CPymElementCursor entry(parent, PYMW("aclentry"));
    entry.addAttributeGmbcs(PYMW("name"), name);
    if (IsDefaultEntry(mEntryIndex)) entry.addAttribute(PYMW("default"), PYMW("true"));
    entry.writeEnum(PYMW("type"), accessFlags & 0x62u, kEntryTypes);
    entry.writeEnum(PYMW("level"), level, kLevels);
    // The exclusive or turns over bits 0x0001 and 0x0004, which are stored as denials: flags of
    // 0x0005 leave neither createdocs nor deletedocs, and flags of 0 yield both before the level's
    // mask.
    entry.writeFlagsMasked(accessFlags ^ 0x0005u, rightsMask(level), kRights);
    // The right to release documents another user has locked, which the importer restores.
    if (accessFlags & 0x1000u) entry.addAttribute(PYMW("releaselockeddocs"), PYMW("true"));
    doc().markCanStreamOpen(entry);
    for (std::uint16_t i = 5; i < mRoleCount; ++i) {
        // Role 13 is bit 5 of byte 1. Without a privileges array the entry gets no roles.
        if (!privileges || !(privileges[i / 8] & (1u << (i % 8)))) continue;
        char role[256] = {};
        check(zphAclGetPrivName(mhAcl, i, role));
        CPymElementCursor r(entry, PYMW("role"));
        r.addTextGmbcs(role);
    }
    doc().markCanStreamClose(entry);
}

void AclConverter::WriteLogEntries(CPymElementCursor& acl) {
    ZMEMHANDLE history = 0;
    std::uint16_t count = 0;
    check(zphAclGetHistory(mhAcl, &history, &count));
    if (!history) return;
    std::uint32_t size = 0;
    zphMemSize(history, &size);
    const char* p = static_cast<const char*>(zphMemLock(history));
    const char* end = p ? p + size : p;
    // The history is a run of zero-terminated lines. The loop ends at count lines or at the end of
    // the block, and strnlen keeps an unterminated last line inside it.
    for (std::uint16_t i = 0; p && i < count && p < end; ++i) {
        while (p < end && *p == 0) ++p;
        if (p >= end) break;
        std::size_t n = strnlen(p, static_cast<std::size_t>(end - p));
        CPymElementCursor entry(acl, PYMW("logentry"));
        entry.addTextGmbcs(p, static_cast<int>(n));
        p += n;
    }
    if (p) zphMemUnlock(history);
    zphMemFree(history);
}
