// View positions.

#include "toolkit/cppapi/vnavbody.h"

#include <cstring>
#include <string>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/memory.h"

namespace {

constexpr std::uint16_t kMaxLevel = 31;

// A Level past the 32 ordinals a position holds names nothing; reading stops at 31.
std::uint16_t levelOf(const COLLECTIONPOSITION& p) { return p.Level > kMaxLevel ? kMaxLevel : p.Level; }

}  // namespace

std::uint32_t VkVFPosition::ShortSize(const COLLECTIONPOSITION& position) { return 8u + 4u * levelOf(position); }

void VkVFPosition::Reset(COLLECTIONPOSITION& position) {
    std::memset(&position, 0, sizeof position);
    position.MaxLevel = kMaxLevel;
    position.Ordinals[0] = 1;
}

void VkVFPosition::Allocate() {
    if (!Position) {
        Position = static_cast<COLLECTIONPOSITION*>(VkAllocate(sizeof(COLLECTIONPOSITION)));
        if (!Position) VkThrowStatus(VKERR_NO_MEMORY);
    }
}

VkVFPosition::VkVFPosition() {
    Allocate();
    Reset(*Position);
}

VkVFPosition::VkVFPosition(const COLLECTIONPOSITION* position) {
    Allocate();
    Reset(*Position);
    if (position) std::memcpy(Position, position, ShortSize(*position));
}

VkVFPosition::VkVFPosition(const VkVFPosition& other) : VkTamselClass(other) {
    if (other.Position) {
        Allocate();
        std::memcpy(Position, other.Position, sizeof *Position);
    }
}

VkVFPosition::~VkVFPosition() { VkFree(Position); }

VkVFPosition& VkVFPosition::operator=(const VkVFPosition& other) {
    if (this == &other) return *this;
    VkTamselClass::operator=(other);
    if (!other.Position) {
        VkFree(Position);
        Position = nullptr;
        return *this;
    }
    Allocate();
    std::memcpy(Position, other.Position, sizeof *Position);
    return *this;
}

VkVFPosition& VkVFPosition::operator=(const COLLECTIONPOSITION* position) {
    if (!position) {
        VkFree(Position);
        Position = nullptr;
        return *this;
    }
    if (position == Position) return *this;
    Allocate();
    std::memcpy(Position, position, ShortSize(*position));
    return *this;
}

const COLLECTIONPOSITION* VkVFPosition::Checked() const {
    if (!Position) VkThrowStatus(VKERR_NOT_INITIALIZED_OBJECT);
    return Position;
}

const COLLECTIONPOSITION* VkVFPosition::NonNull(const COLLECTIONPOSITION* position) {
    if (!position) VkThrowStatus(VKERR_NULL_POINTER);
    return position;
}

int VkVFPosition::Compare(const COLLECTIONPOSITION* other) const {
    const COLLECTIONPOSITION& a = *Checked();
    const COLLECTIONPOSITION& b = *other;
    std::uint16_t la = levelOf(a), lb = levelOf(b);
    for (std::uint16_t i = 0; i <= la && i <= lb; ++i)
        if (a.Ordinals[i] != b.Ordinals[i]) return a.Ordinals[i] < b.Ordinals[i] ? -1 : 1;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

VkString VkVFPosition::GetDocNumber(char separator) const {
    const COLLECTIONPOSITION& p = *Checked();
    std::string text;
    for (std::uint16_t i = 0; i <= levelOf(p); ++i) {
        if (i) text += separator;
        text += std::to_string(p.Ordinals[i]);
    }
    return VkString::FromGMBCS(text.c_str(), static_cast<std::uint32_t>(text.size()));
}

// ---- Navigators ----

#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/vfindkey.h"
#include "toolkit/cppapi/vkdbbody.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/ventbody.h"
#include "toolkit/cppapi/vkview.h"

namespace {

constexpr const char* kNavSource = "cppapi\\vnavbody";

// The C interface's code of each direction.
constexpr std::uint16_t kCodes[VKVFNAV_COUNT] = {
    ZNAV_CHILD,
    ZNAV_CURRENT,
    ZNAV_FIRST_SIBLING,
    ZNAV_NEXT,
    ZNAV_LAST_SIBLING,
    ZNAV_MAIN,
    ZNAV_NEXT,
    ZNAV_NEXT_CATEGORY,
    ZNAV_NEXT_MAIN,
    ZNAV_NEXT_NONCATEGORY,
    ZNAV_NEXT_PARENT,
    ZNAV_NEXT_SIBLING,
    ZNAV_NEXT_UNREAD,
    ZNAV_NEXT_UNREAD_MAIN,
    ZNAV_PARENT,
    ZNAV_PREV,
    ZNAV_PREV_CATEGORY,
    ZNAV_PREV_MAIN,
    ZNAV_PREV_NONCATEGORY,
    ZNAV_PREV_PARENT,
    ZNAV_PREV_SIBLING,
    ZNAV_PREV_UNREAD,
    ZNAV_PREV_UNREAD_MAIN,
};

constexpr std::uint32_t kAll = 0xFFFFFFFFu;

bool isUnreadMove(std::uint32_t d) {
    return d == VKVFNAV_NEXT_UNREAD || d == VKVFNAV_NEXT_UNREAD_MAIN || d == VKVFNAV_PREVIOUS_UNREAD ||
           d == VKVFNAV_PREVIOUS_UNREAD_MAIN;
}

bool isNoMatch(ZSTATUS s) { return (s & 0x3FFF) == ZERR_NOT_FOUND; }

std::uint32_t read32(const void* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint16_t read16(const void* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

VkVFNavigator::VkVFNavigator(const VkVFNavigator& other)
    : VkSmartPtr(other), Position(other.Position), NullBodyStatus(other.NullBodyStatus) {}

VkVFNavigator& VkVFNavigator::operator=(const VkVFNavigator& other) {
    if (this == &other) return *this;
    AssignHandle(other);
    Position = other.Position;
    NullBodyStatus = other.NullBodyStatus;
    return *this;
}

VkVFNavigator& VkVFNavigator::operator=(VkVFNavigatorBody* body) {
    VkSmartPtr::operator=(body);
    Position = body ? body->GetStart() : VkVFPosition();
    NullBodyStatus = VKERR_NOT_INITIALIZED_OBJECT;
    return *this;
}

VkVFNavigator::~VkVFNavigator() = default;

VkVFNavigatorBody* VkVFNavigator::GetVFNavigatorBody() const { return static_cast<VkVFNavigatorBody*>(Body); }

VkVFNavigatorBody* VkVFNavigator::CheckedBody() const {
    if (!Body) VkThrowStatus(NullBodyStatus);
    return GetVFNavigatorBody();
}

VKSTATUS VkVFNavigator::Goto(std::uint32_t direction, VkVFEntry* entry) {
    if (!Body) return VkRaiseStatus(NullBodyStatus);
    return GetVFNavigatorBody()->Goto(direction, Position, entry);
}

VKSTATUS VkVFNavigator::Find(VkVFFindKeys& keys, VkVFFindOptions* options, VkVFEntry* entry, std::uint32_t* count,
                             VkVFNavigator* matches) {
    if (!Body) return VkRaiseStatus(NullBodyStatus);
    return GetVFNavigatorBody()->Find(keys, options, Position, entry, count, matches);
}

VKSTATUS VkVFNavigator::GetNoteIDTable(ZIDTABLE* table) { return CheckedBody()->GetNoteIDTable(table); }

VkDatabase VkVFNavigator::GetDatabase() const {
    VkDatabaseBody* body = CheckedBody()->GetDatabaseBody();
    VkDatabase database;
    database = body;
    return database;
}

VKSTATUS VkVFNavigator::GetViewFolder(VkViewFolder* view) const { return CheckedBody()->GetViewFolder(view); }

VKSTATUS VkVFNavigator::Close() {
    if (!Body) return VkRaiseStatus(NullBodyStatus);
    Position = VkVFPosition();
    return GetVFNavigatorBody()->Close();
}

VkVFNavigatorBody::VkVFNavigatorBody(VkViewFolderBody* view, VKSTATUS* status, ZDBHANDLE dataDb,
                                     const VkVFPosition* start, std::uint32_t levelsOrCount, std::uint32_t flags,
                                     std::uint32_t cacheSize, bool noEnvironment)
    : VkBody(view ? view->GetSession() : nullptr) {
    Cache.Init(this, cacheSize, noEnvironment);
    VK_ASSERT(status, kNavSource);
    VK_ASSERT(view, kNavSource);
    *status = 0;
    if (start && !start->GetCollectionPosition()) {
        *status = OpenStatus = VKERR_UNINITIALIZED_ARGUMENT;
        return;
    }
    ZDBHANDLE viewDb = view->GetDatabaseBody()->GetDatabaseHandle(true);
    VKSTATUS s = 0;
    if (flags & VKVFNAV_OPEN_UNREAD_LIST) {
        char user[256];
        s = zphGetUserName(user, sizeof user);
        if (!s) s = zphDbGetUnreadTable(viewDb, user, 1, &UnreadList);
        if (s) {
            UnreadList = 0;
            *status = OpenStatus = s;
            return;
        }
    }
    std::uint16_t collFlags = static_cast<std::uint16_t>(flags & 0xFFFF);
    if (!(flags & VKVFNAV_OPEN_ONE_LEVEL)) collFlags |= 0x0020;
    if (ZSTATUS z = zphCollOpen(viewDb, dataDb, view->GetNoteID(), collFlags, UnreadList, &Collection)) {
        Collection = 0;
        s = z;
    }
    if (start) Start = *start;
    COLLECTIONPOSITION* p = Start.GetCollectionPosition();
    if (!s) {
        bool toChild = start && !(flags & VKVFNAV_OPEN_ONE_LEVEL);
        ZMEMHANDLE buffer = 0;
        std::uint16_t length = 0, signal = 0;
        std::uint32_t skipped = 0, returned = 0;
        s = ReadEntries(p, toChild ? ZNAV_CHILD : ZNAV_CURRENT, toChild ? 1 : 0, ZNAV_CURRENT, 1, VKVF_MASK_NOTEID,
                        &buffer, &length, &skipped, &returned, &signal);
        if (toChild && !s && skipped == 0) s = VKWARN_NO_MATCH;  // no child: the read stayed on the parent
        if (s == VKWARN_NO_MATCH && !start) {
            Flags |= kCountKnown;
            Count = 0;
            s = 0;
        } else if (s == VKWARN_NO_MATCH) {
            s = VKERR_NO_MATCH;
        } else if (!s) {
            if (read32(zphMemLock(buffer)) & ZCOLL_CATEGORY) Flags |= kFirstCategory;
            zphMemUnlock(buffer);
        }
        if (buffer) zphMemFree(buffer);
        if (s) {
            zphCollClose(Collection);
            Collection = 0;
        }
    }
    if (s) {
        if (UnreadList) zphDbFreeUnreadTable(UnreadList);
        UnreadList = 0;
        *status = OpenStatus = s;
        return;
    }
    if (start) {
        Flags |= kHasStart;
        p->MinLevel = static_cast<std::uint8_t>(p->Level);
        if (flags & VKVFNAV_OPEN_ONE_LEVEL) {
            p->MaxLevel = static_cast<std::uint8_t>(p->Level);
            Flags |= kOneLevel | kCountKnown;
            Count = levelsOrCount;
        } else {
            std::uint32_t max = levelsOrCount ? p->Level + levelsOrCount - 1 : 31;
            p->MaxLevel = static_cast<std::uint8_t>(max > 31 ? 31 : max);
        }
    }
    View = view;
    OpenStatus = 0;
}

VkVFNavigatorBody::~VkVFNavigatorBody() {
    try {
        Close();
    } catch (VKSTATUS) {
        // A failing collection close cannot be reported from here.
    }
    Cache.Destroy();
}

void VkVFNavigatorBody::Reset() {
    Collection = 0;
    Count = 0;
    Flags = 0;
    NoteIDTable = 0;
    UnreadList = 0;
    OpenStatus = VKERR_NO_COLLECTION;
    Start = VkVFPosition();
}

VKSTATUS VkVFNavigatorBody::Close() {
    if (!Collection) return 0;
    ZSTATUS s = zphCollClose(Collection);
    if (NoteIDTable) zphIDDestroy(NoteIDTable);
    if (UnreadList) zphDbFreeUnreadTable(UnreadList);
    Reset();
    View.ReleaseBody();
    Cache.Clear();
    if (s) return VkRaiseStatus(s & 0xFFFF);
    return 0;
}

VkViewFolderBody* VkVFNavigatorBody::GetViewBody() const { return static_cast<VkViewFolderBody*>(View.GetNoteBody()); }

VKSTATUS VkVFNavigatorBody::GetViewFolder(VkViewFolder* view) const {
    if (!view) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (!View.GetNoteBody()) return VkRaiseStatus(OpenStatus);
    *view = GetViewBody();
    return 0;
}

VkDatabaseBody* VkVFNavigatorBody::GetDatabaseBody() const {
    VK_ASSERT(View.GetNoteBody(), kNavSource);
    return View.GetNoteBody()->GetDatabaseBody();
}

VKSTATUS VkVFNavigatorBody::GetCollectionHandle(ZCOLLHANDLE* handle) const {
    VK_ASSERT(handle, kNavSource);
    if (!Collection) return VkRaiseStatus(OpenStatus);
    *handle = Collection;
    return 0;
}

VKSTATUS VkVFNavigatorBody::ReadEntries(COLLECTIONPOSITION* position, std::uint16_t skipCode, std::uint32_t skipCount,
                                        std::uint16_t returnCode, std::uint32_t returnCount, std::uint16_t mask,
                                        ZMEMHANDLE* buffer, std::uint16_t* length, std::uint32_t* skipped,
                                        std::uint32_t* returned, std::uint16_t* signal) {
    VK_ASSERT(Collection, kNavSource);
    ZMEMHANDLE local = 0;
    std::uint16_t localLength = 0;
    std::uint32_t localReturned = 0;
    ZMEMHANDLE* out = buffer ? buffer : &local;
    std::uint32_t* got = returned ? returned : &localReturned;
    ZSTATUS s = zphCollReadEntries(Collection, position, skipCode, skipCount, returnCode, returnCount, mask, out,
                                   length ? length : &localLength, skipped, got, signal);
    if (local) zphMemFree(local);
    if (s) {
        if (buffer && *buffer) {
            zphMemFree(*buffer);
            *buffer = 0;
        }
        return isNoMatch(s) ? VKWARN_NO_MATCH : (s & 0xFFFF);
    }
    if (returnCount && buffer && (!*buffer || (length && !*length) || !*got)) {
        if (*buffer) zphMemFree(*buffer);
        *buffer = 0;
        return VKWARN_NO_MATCH;
    }
    return 0;
}

std::uint32_t VkVFNavigatorBody::GetCount() {
    if (Flags & kCountKnown) return Count;
    VK_ASSERT(!IsOneLevel(), kNavSource);
    COLLECTIONPOSITION p{};
    std::uint16_t code = ZNAV_NEXT;
    if (HasStart()) {
        p = *Start.GetCollectionPosition();
        VK_ASSERT(p.Level, kNavSource);
        --p.Level;
        code |= ZNAV_MINLEVEL;
        if (p.MaxLevel < 31) {
            VK_ASSERT(p.MaxLevel, kNavSource);
            code |= ZNAV_MAXLEVEL;
        }
    }
    std::uint32_t skipped = 0;
    VKSTATUS s = ReadEntries(&p, code, kAll, ZNAV_CURRENT, 0, 0, nullptr, nullptr, &skipped, nullptr, nullptr);
    if (s == VKWARN_NO_MATCH) skipped = 0;
    else if (s) VkThrowStatus(s);
    Count = skipped;
    Flags |= kCountKnown;
    return Count;
}

bool VkVFNavigatorBody::IsInRange(const COLLECTIONPOSITION* position) const {
    const COLLECTIONPOSITION& start = *Start.GetCollectionPosition();
    if (IsOneLevel()) {
        std::uint16_t l = start.Level;
        return position->Level == l && position->Ordinals[l] >= start.Ordinals[l] &&
               position->Ordinals[l] < start.Ordinals[l] + Count;
    }
    if (HasStart()) {
        VK_ASSERT(start.Level && start.Level == start.MinLevel, kNavSource);
        if (position->Level < start.MinLevel || position->Level > start.MaxLevel) return false;
        for (std::uint16_t i = 0; i < start.Level; ++i)
            if (position->Ordinals[i] != start.Ordinals[i]) return false;
    }
    return true;
}

std::uint16_t VkVFNavigatorBody::LevelBits(COLLECTIONPOSITION& position) const {
    if (!HasStart()) return 0;
    const COLLECTIONPOSITION& start = *Start.GetCollectionPosition();
    std::uint16_t bits = ZNAV_MINLEVEL;
    position.MinLevel = start.MinLevel;
    // A list of matches keeps to its one level, which may be the top one (0).
    if (IsOneLevel()) {
        position.MaxLevel = start.MaxLevel;
        return static_cast<std::uint16_t>(bits | ZNAV_MAXLEVEL);
    }
    if (start.MaxLevel < 31) {
        VK_ASSERT(start.MaxLevel, kNavSource);
        bits |= ZNAV_MAXLEVEL;
        position.MaxLevel = start.MaxLevel;
    }
    return bits;
}

VKSTATUS VkVFNavigatorBody::PlanOneLevel(std::uint32_t direction, COLLECTIONPOSITION& position, bool wantEntry,
                                         VkVFMovePlan* plan) {
    const COLLECTIONPOSITION& start = *Start.GetCollectionPosition();
    const std::uint16_t l = start.Level;
    const std::uint32_t first = start.Ordinals[l], last = first + Count - 1;
    const bool cat = FirstIsCategory();
    switch (direction) {
        case VKVFNAV_NEXT_CATEGORY:
        case VKVFNAV_PREVIOUS_CATEGORY:
            if (!cat) return VKWARN_NO_MATCH;
            direction = direction == VKVFNAV_NEXT_CATEGORY ? VKVFNAV_NEXT : VKVFNAV_PREVIOUS;
            break;
        case VKVFNAV_NEXT_MAIN:
        case VKVFNAV_NEXT_NONCATEGORY:
        case VKVFNAV_PREVIOUS_MAIN:
        case VKVFNAV_PREVIOUS_NONCATEGORY:
            if (cat) return VKWARN_NO_MATCH;
            direction = direction <= VKVFNAV_NEXT_NONCATEGORY ? VKVFNAV_NEXT : VKVFNAV_PREVIOUS;
            break;
        default: break;
    }
    position.MinLevel = start.MinLevel;
    position.MaxLevel = start.MaxLevel;
    std::uint16_t code = ZNAV_CURRENT;
    bool arithmetic = true;
    std::uint32_t& ordinal = position.Ordinals[l];
    switch (direction) {
        case VKVFNAV_FIRST:
        case VKVFNAV_FIRST_SIBLING: ordinal = first; break;
        case VKVFNAV_LAST:
        case VKVFNAV_LAST_SIBLING: ordinal = last; break;
        case VKVFNAV_MAIN:
            if (cat) return VKWARN_NO_MATCH;
            break;
        case VKVFNAV_NEXT:
        case VKVFNAV_NEXT_SIBLING:
            if (ordinal >= last) return VKWARN_NO_MATCH;
            ++ordinal;
            break;
        case VKVFNAV_PREVIOUS:
        case VKVFNAV_PREVIOUS_SIBLING:
            if (ordinal <= first) return VKWARN_NO_MATCH;
            --ordinal;
            break;
        case VKVFNAV_NEXT_UNREAD_MAIN:
        case VKVFNAV_PREVIOUS_UNREAD_MAIN:
            if (cat) return VKWARN_NO_MATCH;
            [[fallthrough]];
        case VKVFNAV_NEXT_UNREAD:
        case VKVFNAV_PREVIOUS_UNREAD:
            code = (direction == VKVFNAV_NEXT_UNREAD || direction == VKVFNAV_NEXT_UNREAD_MAIN) ? ZNAV_NEXT_UNREAD
                                                                                               : ZNAV_PREV_UNREAD;
            plan->SkipCount = 1;
            plan->MustSkip = true;
            plan->RangeTest = true;
            arithmetic = false;
            break;
        default:  // child, parent, next and previous parent: a list of siblings has none
            return VKWARN_NO_MATCH;
    }
    plan->SkipCode = static_cast<std::uint16_t>(code | ZNAV_MINLEVEL | ZNAV_MAXLEVEL);
    plan->ReturnCount = wantEntry ? 1 : 0;
    plan->Settled = arithmetic && !wantEntry;
    return 0;
}

VKSTATUS VkVFNavigatorBody::PlanMove(std::uint32_t direction, COLLECTIONPOSITION& position, bool wantEntry,
                                     VkVFMovePlan* plan) {
    *plan = VkVFMovePlan();
    if (IsOneLevel()) return PlanOneLevel(direction, position, wantEntry, plan);
    std::uint16_t code = kCodes[direction];
    plan->SkipCount = 1;
    plan->MustSkip = true;
    plan->ReturnCount = wantEntry ? 1 : 0;
    std::uint16_t bits = LevelBits(position);
    switch (direction) {
        case VKVFNAV_FIRST:
            std::memcpy(&position, Start.GetCollectionPosition(), sizeof position);
            if (!wantEntry) {
                plan->Settled = true;
                return 0;
            }
            plan->SkipCount = 0;
            plan->MustSkip = false;
            break;
        case VKVFNAV_FIRST_SIBLING:
        case VKVFNAV_LAST_SIBLING: plan->MustSkip = false; break;
        case VKVFNAV_LAST:
            plan->SkipCount = kAll;
            bits |= ZNAV_STOP_AT_END;
            if (!HasStart()) plan->ReturnCount = 1;
            plan->MustSkip = false;
            break;
        case VKVFNAV_NEXT_CATEGORY:
        case VKVFNAV_PREVIOUS_CATEGORY:
            if (!FirstIsCategory()) return VKWARN_NO_MATCH;
            break;
        case VKVFNAV_MAIN:
        case VKVFNAV_NEXT_MAIN:
        case VKVFNAV_NEXT_UNREAD_MAIN: {
            if (direction == VKVFNAV_MAIN) plan->MustSkip = false;
            if (!FirstIsCategory()) break;
            // Whether the move starts on a category decides what it means.
            ZMEMHANDLE buffer = 0;
            COLLECTIONPOSITION here = position;
            VKSTATUS s = ReadEntries(&here, ZNAV_CURRENT, 0, ZNAV_CURRENT, 1, VKVF_MASK_NOTEID, &buffer, nullptr,
                                     nullptr, nullptr, nullptr);
            if (s == VKWARN_NO_MATCH) return VkRaiseStatus(VKERR_READ_ENTRIES);
            if (s) return VkRaiseStatus(s);
            bool category = (read32(zphMemLock(buffer)) & ZCOLL_CATEGORY) != 0;
            zphMemUnlock(buffer);
            zphMemFree(buffer);
            if (!category) break;
            if (direction == VKVFNAV_MAIN) return VKWARN_NO_MATCH;
            if (direction == VKVFNAV_NEXT_MAIN) {
                code = ZNAV_NEXT_NONCATEGORY;
                break;
            }
            std::uint32_t skipped = 0;
            s = ReadEntries(&position, static_cast<std::uint16_t>(ZNAV_NEXT_NONCATEGORY | bits), 1, ZNAV_CURRENT, 1,
                            VKVF_MASK_UNREAD, &buffer, nullptr, &skipped, nullptr, nullptr);
            if (s) return VkRaiseStatus(s);
            bool unread = read16(zphMemLock(buffer)) != 0;
            zphMemUnlock(buffer);
            zphMemFree(buffer);
            if (!skipped) return VKWARN_NO_MATCH;
            if (unread) {
                if (!wantEntry) {
                    plan->Settled = true;
                    return 0;
                }
                code = ZNAV_CURRENT;
                plan->SkipCount = 0;
                plan->MustSkip = false;
            }
            break;
        }
        default: break;
    }
    plan->SkipCode = static_cast<std::uint16_t>(code | bits);
    return 0;
}

VKSTATUS VkVFNavigatorBody::Goto(std::uint32_t direction, VkVFPosition& position, VkVFEntry* entry) {
    if (!Collection) return VkRaiseStatus(OpenStatus);
    if ((Flags & kCountKnown) && Count == 0) return VkRaiseStatus(VKWARN_NO_MATCH);
    COLLECTIONPOSITION* p = position.GetCollectionPosition();
    if (!p) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (direction >= VKVFNAV_COUNT || !IsInRange(p)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (isUnreadMove(direction) && !UnreadList) return VkRaiseStatus(VKERR_NO_UNREAD_LIST);
    VKSTATUS s = Cache.Goto(direction, position, entry);
    if (s != VKWARN_CACHE_DECLINED) return s;

    VkVFMovePlan plan;
    if ((s = PlanMove(direction, *p, entry != nullptr, &plan)) != 0) return s;
    if (plan.Settled) return 0;
    ZMEMHANDLE buffer = 0;
    std::uint16_t length = 0;
    std::uint32_t skipped = 0;
    s = ReadEntries(p, plan.SkipCode, plan.SkipCount, ZNAV_CURRENT, plan.ReturnCount, VKVF_MASK_ENTRY,
                    plan.ReturnCount ? &buffer : nullptr, &length, &skipped, nullptr, nullptr);
    if (s) return VkRaiseStatus(s);
    if ((plan.MustSkip && skipped == 0) || (plan.RangeTest && !IsInRange(p))) {
        if (buffer) zphMemFree(buffer);
        return VKWARN_NO_MATCH;
    }
    if (!entry) {
        if (buffer) zphMemFree(buffer);
        return 0;
    }
    return AttachEntry(entry, *p, buffer, length);
}

VKSTATUS VkVFNavigatorBody::AttachEntry(VkVFEntry* entry, const COLLECTIONPOSITION& position, ZMEMHANDLE buffer,
                                        std::uint32_t length) {
    VKSTATUS status = 0;
    auto* body = new VkVFEntryBody(this, VkVFPosition(&position), buffer, length, &status);
    if (status) {
        delete body;
        return VkRaiseStatus(status);
    }
    *entry = body;
    return 0;
}

VKSTATUS VkVFNavigatorBody::GetEntry(VkVFPosition& position, VkVFEntry* entry, bool noFill) {
    if (!Collection) return VkRaiseStatus(OpenStatus);
    if ((Flags & kCountKnown) && Count == 0) return VkRaiseStatus(VKERR_NO_ENTRIES);
    VK_ASSERT(entry, kNavSource);
    COLLECTIONPOSITION* p = position.GetCollectionPosition();
    if (!p) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (!IsInRange(p)) return VkRaiseStatus(VKERR_OUT_OF_RANGE);
    VKSTATUS s = Cache.GetEntry(position, entry, noFill);
    if (s != VKWARN_CACHE_DECLINED) return s;
    ZMEMHANDLE buffer = 0;
    std::uint16_t length = 0;
    COLLECTIONPOSITION here = *p;
    s = ReadEntries(&here, ZNAV_CURRENT, 0, ZNAV_CURRENT, 1, VKVF_MASK_ENTRY, &buffer, &length, nullptr, nullptr,
                    nullptr);
    if (s == VKWARN_NO_MATCH) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (s) return VkRaiseStatus(s);
    return AttachEntry(entry, *p, buffer, length);
}

VKSTATUS VkVFNavigatorBody::GetNoteIDTable(ZIDTABLE* table) {
    if (!Collection) return VkRaiseStatus(OpenStatus);
    if (!table) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (NoteIDTable) {
        *table = NoteIDTable;
        return 0;
    }
    COLLECTIONPOSITION p = *Start.GetCollectionPosition();
    std::uint16_t code = static_cast<std::uint16_t>(ZNAV_NEXT | LevelBits(p));
    std::uint32_t remaining = IsOneLevel() ? Count : kAll;
    VK_ASSERT(Collection && remaining, kNavSource);
    ZIDTABLE ids = 0;
    if (ZSTATUS z = zphIDCreate(4, &ids)) return VkRaiseStatus(z);
    VKSTATUS s = 0;
    for (;;) {
        ZMEMHANDLE buffer = 0;
        std::uint16_t length = 0, signal = 0;
        std::uint32_t returned = 0;
        s = ReadEntries(&p, ZNAV_CURRENT, 0, code, remaining, VKVF_MASK_NOTEID, &buffer, &length, nullptr, &returned,
                        &signal);
        if (s) break;
        const unsigned char* at = static_cast<const unsigned char*>(zphMemLock(buffer));
        for (std::uint32_t i = 0; i < returned; ++i) {
            std::uint32_t id = read32(at + 4 * i);
            if (!(id & ZCOLL_CATEGORY)) zphIDInsert(ids, id, nullptr);
        }
        zphMemUnlock(buffer);
        zphMemFree(buffer);
        if (remaining != kAll) remaining -= returned < remaining ? returned : remaining;
        if (!remaining || !(signal & ZREAD_SIGNAL_MORE)) break;
    }
    if (s == VKWARN_NO_MATCH) s = 0;
    if (s) {
        zphIDDestroy(ids);
        return VkRaiseStatus(s);
    }
    NoteIDTable = ids;
    *table = ids;
    return 0;
}

VKSTATUS VkVFNavigatorBody::Find(VkVFFindKeys& keys, VkVFFindOptions* options, VkVFPosition& position, VkVFEntry* entry,
                                 std::uint32_t* count, VkVFNavigator* matches) {
    if (!Collection) return VkRaiseStatus(OpenStatus);
    if (IsOneLevel()) return VkRaiseStatus(VKERR_NOT_ON_FIND_RESULT);
    VK_ASSERT(position.GetCollectionPosition(), kNavSource);
    if (keys.GetCount() == 0) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    std::uint16_t flags = options ? options->GetFlags() : VkVFFindOptions::kDefault;
    std::uint32_t internal = 0;
    std::uint32_t* counter = count ? count : (matches ? &internal : nullptr);
    if (counter) *counter = 0;
    const void* table = keys.GetItemTable();
    COLLECTIONPOSITION found{};
    ZSTATUS z = zphCollFindByKey(Collection, table, flags, &found, counter);
    if (z && (z & 0x3FFF) == ZERR_COUNT_UNAVAILABLE && counter) {
        z = zphCollFindByKey(Collection, table, flags, &found, nullptr);
        if (!z) *counter = 1;
    }
    if (z) {
        if (isNoMatch(z)) return VKWARN_NO_MATCH;
        if ((z & 0x3FFF) == ZERR_TOO_MANY_KEYS) return VkRaiseStatus(VKERR_TOO_MANY_KEYS_FOR_COLUMNS);
        return VkRaiseStatus(z & 0xFFFF);
    }
    const std::uint16_t comparison = flags & 0x08C0;
    // One equal key that matches a category's documents lands on the category.
    if (keys.GetCount() == 1 && comparison == 0 && found.Level > 0) {
        --found.Level;
        if (counter) *counter = 1;
    }
    if (!IsInRange(&found)) {
        if (counter) *counter = 0;
        return VKWARN_NO_MATCH;
    }
    std::memcpy(position.GetCollectionPosition(), &found, sizeof found);
    if (entry) {
        if (VKSTATUS s = GetEntry(position, entry, true)) return VkRaiseStatus(s);
    }
    if (matches) {
        COLLECTIONPOSITION firstMatch = found;
        // The "less than" forms find the last of their run.
        if (*counter > 1 && (comparison & 0x00C0) && !(comparison & 0x0800))
            firstMatch.Ordinals[firstMatch.Level] -= *counter - 1;
        VkVFPosition start(&firstMatch);
        if (VKSTATUS s = GetViewBody()->OpenNavigator(matches, &start, *counter, VKVFNAV_OPEN_ONE_LEVEL))
            return VkRaiseStatus(s);
    }
    return 0;
}
