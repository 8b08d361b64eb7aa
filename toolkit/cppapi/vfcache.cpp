// The navigator's entry cache.

#include "toolkit/cppapi/vfcache.h"

#include <cstring>
#include <string>

#include "toolkit/cppapi/session.h"
#include "toolkit/cppapi/ventbody.h"
#include "toolkit/cppapi/vknum.h"
#include "toolkit/cppapi/vnavbody.h"

namespace {

// Keeps a run of neighbouring view entries in memory, so that many moves need no read of their
// own. Goto locates the handle's position in the run and lets Step search from there; when the run
// cannot answer, the navigator plans the move, Fill reads a new run and Install puts it in place
// of the old one. Offsets lists the entries in outline order, Current is the index last moved to,
// and Offset is 0 once the run is known to begin at the first entry. Lookups and MakeEntry work on
// raw pointers and need the run locked.
constexpr const char* kSource = "cppapi\\vfcache";

std::uint16_t read16(const unsigned char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

std::uint32_t read32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The size of a cached entry: header, short position, summary.
std::uint32_t entrySize(const unsigned char* e) {
    // The short position carries one ordinal per level plus one, so level 2 takes 8 + 8 = 16
    // bytes. The summary begins with its own length, which is added last.
    std::uint16_t level = read16(e + VKVF_ENTRY_HEADER);
    if (level > 31) level = 31;
    std::uint32_t positionSize = 8u + 4u * level;
    return VKVF_ENTRY_HEADER + positionSize + read16(e + VKVF_ENTRY_HEADER + positionSize);
}

int compare(const ZCOLLPOS& a, const ZCOLLPOS& b) { return VkVFPosition::Order(a, b); }

// The range test depends on the order of the enumerators: a direction inserted between PARENT and
// PREVIOUS_UNREAD_MAIN would count as backwards.
bool searchesBackwards(std::uint32_t d) {
    return d == VKVFNAV_FIRST_SIBLING || d == VKVFNAV_MAIN ||
           (d >= VKVFNAV_PARENT && d <= VKVFNAV_PREVIOUS_UNREAD_MAIN);
}

}  // namespace

void VkVFCache::Init(VkVFNavigatorBody* navigator, std::uint32_t maxCount, bool noEnvironment) {
    VK_ASSERT(navigator, kSource);
    Navigator = navigator;
    MaxCount = maxCount;
    if (noEnvironment) return;
    VkTamselSession* session = navigator->GetSession();
    if (!session || !session->IsInitialized()) return;
    VkString value = session->GetEnvironmentString(VkString::FromGMBCS("$VKCPPAPI_MAX_CACHE_ENTRIES"));
    if (value.IsNull() || value.GetByteCount() == 0) return;
    VkNumber number;
    VKSTATUS s = 0;
    {
        VkThrowModeScope quiet(false);
        s = number.SetText(value);
    }
    if (s) return;  // not a number: the given maximum stands
    double d = number;
    if (d < 0) return;
    // Clamped first, since converting a double beyond the 32-bit range is undefined. A fraction is
    // cut, so 2.7 gives 2, and 0 turns the cache off: Goto and GetEntry then decline.
    MaxCount = d > 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(d);
}

// May be called with the run locked or not. Indexes into the old run lose their meaning, so
// Current and Offset are reset with it.
void VkVFCache::Clear() {
    if (!Buffer) return;
    if (BufferPtr) Unlock();
    zphMemFree(Buffer);
    if (Pointers) zphMemFree(Pointers);
    Buffer = 0;
    Pointers = 0;
    Count = 0;
    Current = kUnknown;
    Offset = -1;
}

void VkVFCache::Destroy() {
    Clear();
    Navigator = nullptr;
    MaxCount = 0;
}

// Locks do not nest: BufferPtr doubles as the locked flag, so each Lock needs its Unlock before
// the next one. Both blocks are locked and released together.
void VkVFCache::Lock() {
    VK_ASSERT(BufferPtr == nullptr && Buffer, kSource);
    BufferPtr = static_cast<unsigned char*>(zphMemLock(Buffer));
    Offsets = static_cast<std::uint32_t*>(zphMemLock(Pointers));
}

void VkVFCache::Unlock() {
    VK_ASSERT(BufferPtr && Buffer, kSource);
    zphMemUnlock(Buffer);
    zphMemUnlock(Pointers);
    BufferPtr = nullptr;
    Offsets = nullptr;
}

const unsigned char* VkVFCache::At(std::int32_t index) const { return BufferPtr + Offsets[index]; }

ZCOLLPOS VkVFCache::PositionOf(std::int32_t index) const {
    ZCOLLPOS p{};
    const unsigned char* e = At(index) + VKVF_ENTRY_HEADER;
    std::uint16_t level = read16(e);
    // Copies just the stored short form; ordinals past the level stay 0 from the initialisation.
    std::memcpy(&p, e, 8u + 4u * (level > 31 ? 31 : level));
    return p;
}

std::uint16_t VkVFCache::LevelOf(std::int32_t index) const { return read16(At(index) + VKVF_ENTRY_HEADER); }

bool VkVFCache::IsCategory(std::int32_t index) const { return (read32(At(index)) & ZCOLL_CATEGORY) != 0; }

bool VkVFCache::IsMain(std::int32_t index) const { return !IsCategory(index) && read16(At(index) + 6) == 0; }

bool VkVFCache::IsUnread(std::int32_t index) const { return read16(At(index) + 8) != 0; }

// Binary search, which relies on Offsets being in ascending outline order. The two misses differ:
// in a run of 2, 2.1 and 4, position 5 is kOutside and may still exist in the view, while 3 is
// kNone, because the run shows there is no such entry.
std::int32_t VkVFCache::Find(const ZCOLLPOS& position) const {
    VK_ASSERT(BufferPtr, kSource);
    if (Count == 0 || compare(position, PositionOf(0)) < 0 ||
        compare(position, PositionOf(static_cast<std::int32_t>(Count) - 1)) > 0)
        return kOutside;
    std::int32_t lo = 0, hi = static_cast<std::int32_t>(Count) - 1;
    while (lo <= hi) {
        std::int32_t mid = lo + (hi - lo) / 2;
        int c = compare(position, PositionOf(mid));
        if (c == 0) return mid;
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return kNone;
}

bool VkVFCache::HoldsFirst() const { return Offset == 0; }

// Install and Step set Offset to 0 when the run's count equals the total, so either end is known
// to be held once the run covers everything.
bool VkVFCache::HoldsLast() const {
    return Offset >= 0 && static_cast<std::uint32_t>(Offset) + Count == Navigator->GetCountRead();
}

std::int32_t VkVFCache::Step(std::uint32_t direction) {
    VK_ASSERT(BufferPtr, kSource);
    const std::int32_t n = static_cast<std::int32_t>(Count);
    if (direction == VKVFNAV_FIRST || direction == VKVFNAV_LAST) {
        // A run whose place was unknown covers everything if its count now equals the navigator's.
        // These two directions do not use Current.
        if (Offset == -1) {
            if (Count != Navigator->GetCountRead()) return kOutside;
            Offset = 0;
        }
        if (direction == VKVFNAV_FIRST) return Offset == 0 ? 0 : kOutside;
        return HoldsLast() ? n - 1 : kOutside;
    }
    VK_ASSERT(Current != kUnknown, kSource);
    // A main document is its own answer, and a category belongs to none. A response goes on to
    // search backwards.
    if (direction == VKVFNAV_MAIN) {
        if (IsMain(Current)) return Current;
        if (IsCategory(Current)) return kNone;
    }
    const bool backwards = searchesBackwards(direction);
    const std::int32_t step = backwards ? -1 : 1;
    const bool sibling = direction == VKVFNAV_FIRST_SIBLING || direction == VKVFNAV_LAST_SIBLING;
    std::int32_t remembered = Current;
    // Running out of cached entries: the answer is outside unless the run holds that end.
    // A main document above the navigator's levels is out of its reach: the move stays
    // where it is, as a direct read does.
    auto ranOut = [&]() -> std::int32_t {
        if (backwards ? !HoldsFirst() : !HoldsLast()) return kOutside;
        return sibling || direction == VKVFNAV_MAIN ? remembered : kNone;
    };
    std::int32_t i = Current + step;
    if (i < 0 || i >= n) return ranOut();
    switch (direction) {
        // Descendants follow their parent directly, so the very next entry is the child or there
        // is none.
        case VKVFNAV_CHILD: return LevelOf(i) > LevelOf(Current) ? i : kNone;
        case VKVFNAV_NEXT:
        case VKVFNAV_PREVIOUS: return i;
        default: break;
    }
    std::uint16_t level = LevelOf(Current);
    bool switched = false;  // a previous parent has moved to the parent
    for (; i >= 0 && i < n; i += step) {
        std::uint16_t l = LevelOf(i);
        switch (direction) {
            case VKVFNAV_FIRST_SIBLING:
            case VKVFNAV_LAST_SIBLING:
                // Keeps the last entry seen at the starting level until a shallower one ends the
                // family. Going to the last sibling from 2.1 through 2.2, 2.2.1, 2.3 and 3
                // remembers 2.2, then 2.3, and returns 2.3 on reaching 3.
                if (l == level) remembered = i;
                else if (l < level) return remembered;
                break;
            case VKVFNAV_MAIN:
            case VKVFNAV_NEXT_MAIN:
            case VKVFNAV_PREVIOUS_MAIN:
                if (IsMain(i)) return i;
                break;
            case VKVFNAV_NEXT_CATEGORY:
            case VKVFNAV_PREVIOUS_CATEGORY:
                if (IsCategory(i)) return i;
                break;
            case VKVFNAV_NEXT_NONCATEGORY:
            case VKVFNAV_PREVIOUS_NONCATEGORY:
                if (!IsCategory(i)) return i;
                break;
            case VKVFNAV_NEXT_PARENT:
            case VKVFNAV_PARENT:
                if (l < level) return i;
                break;
            case VKVFNAV_PREVIOUS_PARENT:
                if (!switched) {
                    // The first shallower entry is the parent; from then on the search is for the
                    // parent's previous sibling. From 3.2 it passes 3.1, takes 3 as the parent,
                    // passes 2.1 and returns 2.
                    if (l < level) {
                        level = l;
                        switched = true;
                    }
                    break;
                }
                [[fallthrough]];
            case VKVFNAV_NEXT_SIBLING:
            case VKVFNAV_PREVIOUS_SIBLING:
                // Deeper entries are passed over as descendants; a shallower one ends the family,
                // so there is no further sibling.
                if (l == level) return i;
                if (l < level) return kNone;
                break;
            case VKVFNAV_NEXT_UNREAD:
            case VKVFNAV_PREVIOUS_UNREAD:
                if (IsUnread(i)) return i;
                break;
            case VKVFNAV_NEXT_UNREAD_MAIN:
            case VKVFNAV_PREVIOUS_UNREAD_MAIN:
                if (IsUnread(i) && IsMain(i)) return i;
                break;
            default: return kOutside;
        }
    }
    return ranOut();
}

VKSTATUS VkVFCache::Fill(const ZCOLLPOS& position, std::uint16_t skipCode, std::uint32_t skipCount, bool backwards,
                         std::uint32_t* skipped) {
    VK_ASSERT(MaxCount > 0, kSource);
    *skipped = 0;
    if (Navigator->IsOneLevel()) return FillMatches(position, backwards);
    ZCOLLPOS p = position;
    std::uint16_t returnCode = backwards ? ZNAV_PREV : ZNAV_NEXT;
    std::uint16_t bits = Navigator->LevelBits(p);
    skipCode |= bits;
    returnCode |= bits;
    std::uint32_t total = Navigator->GetCountRead();
    std::uint32_t want = total < MaxCount ? total : MaxCount;
    if (want == 0) return VKWARN_NO_MATCH;  // nothing left to reach: no run to install
    ZMEMHANDLE buffer = 0;
    std::uint16_t length = 0;
    std::uint32_t returned = 0;
    *skipped = 0;
    // Moves from the position by the skip, then collects up to want entries in the same general
    // direction. The old run stays in place if this fails, since Install has not been reached.
    VKSTATUS s = Navigator->ReadEntries(&p, skipCode, skipCount, returnCode, want, VKVF_MASK_CACHE, &buffer, &length,
                                        skipped, &returned, nullptr);
    if (s) return VkRaiseStatus(s);
    return Install(buffer, returned, backwards, total);
}

// Takes over a buffer of entries read in the order given as the new run.
VKSTATUS VkVFCache::Install(ZMEMHANDLE buffer, std::uint32_t count, bool backwards, std::uint32_t total) {
    ZMEMHANDLE offsets = 0;
    // Allocated before Clear, so that a failure leaves the old run usable. The new buffer is owned
    // here from the start and is freed on that path.
    if (ZSTATUS z = zphMemAlloc(0, count * 4u, &offsets)) {
        zphMemFree(buffer);
        return VkRaiseStatus(z);
    }
    Clear();
    Buffer = buffer;
    Pointers = offsets;
    Count = count;
    Lock();
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The bytes stay in the order read, and only the offsets are turned round. For three
        // entries read backwards the slots are filled 2, 1, 0, so index order is ascending either
        // way.
        Offsets[backwards ? count - 1 - i : i] = at;
        at += entrySize(BufferPtr + at);
    }
    Unlock();
    if (Count == total) Offset = 0;
    return 0;
}

// A run of a find's matches: from the match at the position onwards (or up to it
// backwards), each stretch of neighbouring siblings read in one call.
VKSTATUS VkVFCache::FillMatches(const ZCOLLPOS& position, bool backwards) {
    const std::int64_t at = Navigator->FindMatch(position);
    if (at < 0) return VKWARN_NO_MATCH;
    const std::uint32_t total = Navigator->GetMatchCount();
    const std::uint32_t want = total < MaxCount ? total : MaxCount;
    const std::uint32_t here = static_cast<std::uint32_t>(at);
    // The window ends at the target going backwards and starts at it going forwards. With 100
    // matches and room for 10, match 25 gives 16 to 25 backwards, match 4 gives 0 to 4, and match
    // 95 forwards gives 95 to 99.
    const std::uint32_t lo = backwards ? (here + 1 > want ? here + 1 - want : 0) : here;
    const std::uint32_t hi = backwards ? here + 1 : (lo + want < total ? lo + want : total);
    std::string run;
    std::uint32_t keep = 0;
    for (std::uint32_t i = lo; i < hi;) {
        std::uint32_t j = i + 1;
        while (j < hi && Navigator->MatchesAdjoin(j - 1)) ++j;
        ZCOLLPOS p = Navigator->GetMatchPosition(i);
        std::uint16_t bits = Navigator->LevelBits(p);
        ZMEMHANDLE buffer = 0;
        std::uint16_t length = 0;
        std::uint32_t returned = 0;
        VKSTATUS s = Navigator->ReadEntries(&p, static_cast<std::uint16_t>(ZNAV_CURRENT | bits), 0,
                                            static_cast<std::uint16_t>(ZNAV_NEXT | bits), j - i, VKVF_MASK_CACHE,
                                            &buffer, &length, nullptr, &returned, nullptr);
        if (s == VKWARN_NO_MATCH) break;  // the view changed since the find
        if (s) return VkRaiseStatus(s);
        run.append(static_cast<const char*>(zphMemLock(buffer)), length);
        zphMemUnlock(buffer);
        zphMemFree(buffer);
        keep += returned;
        // A read that returns fewer than asked is resumed at the next match; one that returns
        // nothing ends the loop, which would otherwise repeat.
        i += returned;
        if (returned == 0) break;
    }
    // A run cut short must still hold its target.
    if (keep == 0 || (backwards && lo + keep <= here)) return VKWARN_NO_MATCH;
    ZMEMHANDLE buffer = 0;
    if (ZSTATUS z = zphMemAlloc(0, static_cast<std::uint32_t>(run.size()), &buffer)) return VkRaiseStatus(z);
    std::memcpy(zphMemLock(buffer), run.data(), run.size());
    zphMemUnlock(buffer);
    // The stretches were gathered in ascending order whichever way the window was chosen, so
    // nothing is turned round here.
    return Install(buffer, keep, false, total);
}

// Compares a freshly read entry with the cached one at the same position. The fresh buffer has no
// position between header and summary, so the two parts are compared separately, after the lengths
// agree. Any difference, or no such entry in the run, drops the whole run as out of date.
void VkVFCache::KeepIfSame(const ZCOLLPOS& position, ZMEMHANDLE buffer, std::uint32_t length) {
    if (!Buffer) return;
    Lock();
    std::int32_t at = Find(position);
    bool same = false;
    if (at >= 0) {
        const unsigned char* e = At(at);
        const unsigned char* summary = e + VKVF_ENTRY_HEADER + 8u + 4u * (LevelOf(at) > 31 ? 31 : LevelOf(at));
        const auto* fresh = static_cast<const unsigned char*>(zphMemLock(buffer));
        same = length == VKVF_ENTRY_HEADER + read16(summary) && std::memcmp(fresh, e, VKVF_ENTRY_HEADER) == 0 &&
               std::memcmp(fresh + VKVF_ENTRY_HEADER, summary, length - VKVF_ENTRY_HEADER) == 0;
        zphMemUnlock(buffer);
        if (same) Current = at;
    }
    Unlock();
    if (!same) Clear();
}

// Needs the run locked. Copies the entry into a block of its own without the position, which gives
// the header-then-summary layout that VkVFEntryBody reads.
VKSTATUS VkVFCache::MakeEntry(std::int32_t index, VkVFEntry* entry) {
    VK_ASSERT(entry && BufferPtr, kSource);
    const unsigned char* e = At(index);
    std::uint16_t level = read16(e + VKVF_ENTRY_HEADER);
    std::uint32_t positionSize = 8u + 4u * (level > 31 ? 31 : level);
    const unsigned char* summary = e + VKVF_ENTRY_HEADER + positionSize;
    std::uint32_t size = VKVF_ENTRY_HEADER + read16(summary);
    ZMEMHANDLE block = 0;
    if (ZSTATUS z = zphMemAlloc(0, size, &block)) return z;
    auto* out = static_cast<unsigned char*>(zphMemLock(block));
    std::memcpy(out, e, VKVF_ENTRY_HEADER);
    std::memcpy(out + VKVF_ENTRY_HEADER, summary, size - VKVF_ENTRY_HEADER);
    zphMemUnlock(block);
    ZCOLLPOS position = PositionOf(index);
    // A throw becomes a status so that the callers can unlock the run before they raise it.
    try {
        return Navigator->AttachEntry(entry, position, block, size);
    } catch (VKSTATUS s) {
        return s;
    }
}

namespace {

// Moves the handle's position onto an entry's, keeping its level limits.
void moveTo(VkVFPosition& position, const ZCOLLPOS& target) {
    ZCOLLPOS* p = position.GetCollectionPosition();
    p->Level = target.Level;
    // Copies all ordinals, so deeper ones left from the old position are overwritten with the
    // zeros PositionOf supplies.
    std::memcpy(p->Ordinals, target.Ordinals, sizeof p->Ordinals);
}

}  // namespace

VKSTATUS VkVFCache::Goto(std::uint32_t direction, VkVFPosition& position, VkVFEntry* entry) {
    VK_ASSERT(Navigator && position.GetCollectionPosition(), kSource);
    if (MaxCount == 0) return VKWARN_CACHE_DECLINED;
    std::int32_t target = kOutside;
    if (Buffer) {
        Lock();
        bool inRun = true;
        if (direction != VKVFNAV_FIRST && direction != VKVFNAV_LAST) {
            const ZCOLLPOS& here = *position.GetCollectionPosition();
            // If Current still matches the handle's position, the search is saved. Several handles
            // or an outside move can make them differ.
            if (Current < 0 || compare(PositionOf(Current), here) != 0) {
                std::int32_t found = Find(here);
                // Inside the run's range but absent means the position names no entry, which is an
                // error. Outside the range, a new read has to decide.
                if (found == kNone) {
                    Unlock();
                    return VkRaiseStatus(VKERR_INVALID_PARAMETER);
                }
                if (found == kOutside) inRun = false;
                else Current = found;
            }
        }
        if (inRun) {
            target = Step(direction);
            if (target == kNone) {
                Unlock();
                return VKWARN_NO_MATCH;
            }
        }
        // A target found in the run keeps the lock until the entry is made and the position moved;
        // otherwise the lock goes before the reads below.
        if (target < 0) Unlock();
    }
    if (target < 0) {
        ZCOLLPOS p = *position.GetCollectionPosition();
        VkVFMovePlan plan;
        if (VKSTATUS s = Navigator->PlanMove(direction, p, entry != nullptr, &plan)) return s;
        // A settled move needs no run: the position is taken over, the entry is left untouched
        // here, and Current no longer applies.
        if (plan.Settled) {
            Current = kUnknown;
            position = &p;
            return 0;
        }
        bool backwards;
        // Among a find's matches the first sibling is read forwards and the last one backwards, so
        // that the run extends from the target into the matches. Elsewhere the first sibling is
        // read backwards.
        if (Navigator->IsOneLevel())
            backwards =
                direction != VKVFNAV_FIRST && direction != VKVFNAV_FIRST_SIBLING &&
                (direction == VKVFNAV_LAST || direction == VKVFNAV_LAST_SIBLING || searchesBackwards(direction));
        else backwards = direction == VKVFNAV_LAST || searchesBackwards(direction);
        std::uint32_t skipped = 0;
        if (VKSTATUS s = Fill(p, plan.SkipCode, plan.SkipCount, backwards, &skipped)) return s;
        // Nothing skipped means the read began at the starting entry itself, so the move led
        // nowhere.
        if (plan.MustSkip && skipped == 0) {
            Current = kUnknown;
            return VKWARN_NO_MATCH;
        }
        Lock();
        // The target was read first, and for a backwards read Install puts the first entry in the
        // last slot.
        target = backwards ? static_cast<std::int32_t>(Count) - 1 : 0;
    }
    Current = target;
    if (entry) {
        // On failure the handle's position has not moved although Current has; the next Goto
        // notices the mismatch and searches again.
        if (VKSTATUS s = MakeEntry(target, entry)) {
            Unlock();
            return VkRaiseStatus(s);
        }
    }
    moveTo(position, PositionOf(target));
    Unlock();
    return 0;
}

VKSTATUS VkVFCache::GetEntry(VkVFPosition& position, VkVFEntry* entry, bool noFill) {
    VK_ASSERT(Navigator && entry, kSource);
    if (MaxCount == 0) return VKWARN_CACHE_DECLINED;
    bool found = false;
    if (Buffer) {
        Lock();
        std::int32_t at = Find(*position.GetCollectionPosition());
        if (at == kNone) {
            Unlock();
            return VKWARN_NO_MATCH;
        }
        if (at >= 0) {
            Current = at;
            found = true;
        } else {
            Unlock();
        }
    }
    if (!found) {
        // With noFill a miss drops the run and declines, leaving the read to the caller.
        if (noFill) {
            Clear();
            return VKWARN_CACHE_DECLINED;
        }
        std::uint32_t skipped = 0;
        // Skipping 0 from ZNAV_CURRENT puts the wanted entry at index 0 of the new run.
        if (VKSTATUS s = Fill(*position.GetCollectionPosition(), ZNAV_CURRENT, 0, false, &skipped)) return s;
        Lock();
        Current = 0;
    }
    // Both paths arrive here with the run locked and Current on the entry.
    VKSTATUS s = MakeEntry(Current, entry);
    Unlock();
    return s ? VkRaiseStatus(s) : 0;
}
