// View entries.

#include "toolkit/cppapi/ventbody.h"

#include <cstring>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/vkdoc.h"

namespace {

constexpr const char* kSource = "cppapi\\ventbody";
constexpr std::uint32_t kAll = 0xFFFFFFFFu;

std::uint32_t read32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint16_t read16(const unsigned char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

VkVFEntryBody::VkVFEntryBody(VkVFNavigatorBody* navigator, const VkVFPosition& position, ZMEMHANDLE buffer,
                             std::uint32_t length, VKSTATUS* status)
    : VkBody(navigator ? navigator->GetSession() : nullptr), Buffer(buffer), Position(position) {
    VK_ASSERT(status, kSource);
    VK_ASSERT(navigator && position.GetCollectionPosition() && buffer != 0 && length, kSource);
    Navigator = navigator;
    UnreadList = navigator->GetUnreadList();
    const unsigned char* p = static_cast<const unsigned char*>(zphMemLock(Buffer));
    if (length < VKVF_ENTRY_HEADER) {
        zphMemUnlock(Buffer);
        VK_ASSERT(length >= VKVF_ENTRY_HEADER, kSource);
    }
    NoteID = read32(p);
    IndentLevel = read16(p + 6);
    if (UnreadList && read16(p + 8))
        Flags |= kUnread;
    // A header alone, or a summary that claims more than the buffer holds, is no entry.
    *status = length < VKVF_ENTRY_HEADER + 2 || length < VKVF_ENTRY_HEADER + read16(p + VKVF_ENTRY_HEADER)
                  ? VKERR_CANNOT_CREATE_ENTRY
                  : 0;
    zphMemUnlock(Buffer);
    if (*status)
        return;
    if ((NoteID & 0xC0000000u) == 0xC0000000u)
        Kind = VKVFENTRY_TOTAL;
    else if (NoteID & ZCOLL_CATEGORY)
        Kind = VKVFENTRY_CATEGORY;
    else
        Kind = IndentLevel ? VKVFENTRY_RESPONSE : VKVFENTRY_MAIN;
}

VkVFEntryBody::~VkVFEntryBody() {
    Close();
}

VKSTATUS VkVFEntryBody::Close() {
    if (Buffer)
        zphMemFree(Buffer);
    Buffer = 0;
    return 0;
}

const unsigned char* VkVFEntryBody::LockSummary() {
    if (!Buffer)
        return nullptr;
    return static_cast<const unsigned char*>(zphMemLock(Buffer)) + VKVF_ENTRY_HEADER;
}

void VkVFEntryBody::UnlockSummary() {
    if (Buffer)
        zphMemUnlock(Buffer);
}

void VkVFEntryBody::LoadCounts() {
    if (Flags & kCountsLoaded)
        return;
    VkVFNavigatorBody* nav = GetNavigatorBody();
    VK_ASSERT(nav, kSource);
    COLLECTIONPOSITION here = *Position.GetCollectionPosition();
    ZMEMHANDLE buffer = 0;
    VKSTATUS s = nav->ReadEntries(&here, ZNAV_CURRENT, 0, ZNAV_CURRENT, 1, VKVF_MASK_COUNTS, &buffer, nullptr,
                                  nullptr, nullptr, nullptr);
    if (s == VKWARN_NO_MATCH)
        VkThrowStatus(VKERR_READ_ENTRIES);
    if (s)
        VkThrowStatus(s);
    const unsigned char* p = static_cast<const unsigned char*>(zphMemLock(buffer));
    SiblingCount = read32(p);
    ChildCount = read32(p + 4);
    DescendantCount = read32(p + 8);
    UnreadValue = read16(p + 12);
    zphMemUnlock(buffer);
    zphMemFree(buffer);
    Flags |= kCountsLoaded;

    COLLECTIONPOSITION from = *Position.GetCollectionPosition();
    std::uint16_t code = ZNAV_NEXT_DESCENDANT;
    if (nav->HasStart()) {
        const COLLECTIONPOSITION& start = *nav->GetStart().GetCollectionPosition();
        if (from.Level >= start.MaxLevel) {
            ChildCount = 0;
            DescendantCount = 0;
            return;
        }
        if (start.MaxLevel < 31) {
            VK_ASSERT(start.MaxLevel, kSource);
            from.MaxLevel = start.MaxLevel;
            code |= ZNAV_MAXLEVEL;
        }
    }
    // Below a navigator's start, and under categories, count what this navigator walks.
    if (nav->HasStart() || nav->FirstIsCategory()) {
        std::uint32_t skipped = 0;
        s = nav->ReadEntries(&from, code, kAll, ZNAV_CURRENT, 0, 0, nullptr, nullptr, &skipped, nullptr, nullptr);
        if (s) {
            DescendantCount = 0;
            VkThrowStatus(s == VKWARN_NO_MATCH ? VKERR_READ_ENTRIES : s);
        }
        DescendantCount = skipped;
    }
}

std::uint32_t VkVFEntryBody::GetSiblingCount() {
    LoadCounts();
    return SiblingCount;
}

std::uint32_t VkVFEntryBody::GetChildCount() {
    LoadCounts();
    return ChildCount;
}

std::uint32_t VkVFEntryBody::GetDescendantCount() {
    LoadCounts();
    return DescendantCount;
}

VKSTATUS VkVFEntryBody::GetDocument(VkDocument* document) {
    VkVFNavigatorBody* nav = GetNavigatorBody();
    VK_ASSERT(nav, kSource);
    *document = VkDocument(nav->GetDatabaseBody(), NoteID);
    document->SetFTSearchScore(0);
    return 0;
}

VkVFEntry::~VkVFEntry() = default;

VkVFEntryBody* VkVFEntry::Checked() const {
    if (!Body)
        VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return GetVFEntryBody();
}

VKSTATUS VkVFEntry::GetDocument(VkDocument* document) {
    if (!Body)
        return VkRaiseStatus(VKERR_NOT_INITIALIZED_OBJECT);
    if (!document)
        return VkRaiseStatus(VKERR_NULL_POINTER);
    VKVFENTRYKIND kind = GetVFEntryBody()->GetKind();
    if (kind == VKVFENTRY_CATEGORY || kind == VKVFENTRY_TOTAL)
        return VkRaiseStatus(VKERR_CATEGORY_HAS_NO_DOCUMENT);
    return GetVFEntryBody()->GetDocument(document);
}
