// View positions.

#include "toolkit/cppapi/vnavbody.h"

#include <cstring>
#include <string>

#include "toolkit/cppapi/error.h"
#include "toolkit/cppapi/memory.h"

namespace {

// Levels count from 0, so 31 is the deepest one and makes 32 ordinals. A MaxLevel of 31 also
// stands for "no limit": LevelBits adds ZNAV_MAXLEVEL for a tree navigator only when the start's
// MaxLevel is lower.
constexpr std::uint16_t kMaxLevel = 31;

// A Level past the 32 ordinals a position holds names nothing; reading stops at 31.
std::uint16_t levelOf(const COLLECTIONPOSITION& p) { return p.Level > kMaxLevel ? kMaxLevel : p.Level; }

}  // namespace

// Level n uses n + 1 ordinals of 4 bytes, and the 8 already covers the fields before them plus the
// first ordinal. Level 0 takes 8 bytes, Level 2 takes 8 + 4 * 2 = 16. Going through levelOf caps
// the result at 132, so a wild Level cannot make a copy run past the structure.
std::uint32_t VkVFPosition::ShortSize(const COLLECTIONPOSITION& position) { return 8u + 4u * levelOf(position); }

// Leaves the position on entry 1 of the top level with no level limit. Clearing the whole
// structure first also gives the unused ordinals a defined value, which matters because placeAt
// and the copy constructor copy the full array.
void VkVFPosition::Reset(COLLECTIONPOSITION& position) {
    std::memset(&position, 0, sizeof position);
    position.MaxLevel = kMaxLevel;
    position.Ordinals[0] = 1;
}

// Keeps a buffer that is already there, so the assignments reuse it. A new buffer is not filled
// here; each caller writes the contents straight afterwards. Position must already be null when a
// constructor body gets here, as it is tested before it is set.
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

// The source may be a short position with nothing behind its last used ordinal, so only ShortSize
// bytes are read from it. Reset comes first to give the remaining ordinals a value. A null source
// is accepted and gives position 1.
VkVFPosition::VkVFPosition(const COLLECTIONPOSITION* position) {
    Allocate();
    Reset(*Position);
    if (position) std::memcpy(Position, position, ShortSize(*position));
}

// A source emptied by a null assignment gives an empty copy, not position 1. Otherwise the whole
// structure is copied, which is sound because the source is one of our own full-size buffers.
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

// Assigning null frees the buffer and leaves the object empty, a state that Checked reports and
// the navigator methods test for. The comparison with Position covers being given our own buffer,
// where memcpy would get overlapping ranges. Only the ordinals up to Level are copied, so deeper
// ones mean nothing afterwards.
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

int VkVFPosition::Compare(const COLLECTIONPOSITION* other) const { return Order(*Checked(), *other); }

// Outline order, a parent before its children. Ordinals are compared over the levels both
// positions have, and only a full tie is decided by depth: 1.3 comes after 1.2.5 because 3 > 2,
// while 1.2 comes before 1.2.1 because it is shallower. FindMatch's binary search relies on this
// order.
int VkVFPosition::Order(const COLLECTIONPOSITION& a, const COLLECTIONPOSITION& b) {
    std::uint16_t la = levelOf(a), lb = levelOf(b);
    for (std::uint16_t i = 0; i <= la && i <= lb; ++i)
        if (a.Ordinals[i] != b.Ordinals[i]) return a.Ordinals[i] < b.Ordinals[i] ? -1 : 1;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

// Joins the ordinals from level 0 down to Level: ordinals 1, 3, 2 at Level 2 with '.' give
// "1.3.2". The separator goes in before each ordinal except the first, so none trails.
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

// Used as a skip or return count meaning "as far as it goes"; the end of the entries stops the
// read, not the count.
constexpr std::uint32_t kAll = 0xFFFFFFFFu;

// These four moves need the unread list opened with the navigator. Goto turns them down when there
// is none, before any read is planned.
bool isUnreadMove(std::uint32_t d) {
    return d == VKVFNAV_NEXT_UNREAD || d == VKVFNAV_NEXT_UNREAD_MAIN || d == VKVFNAV_PREVIOUS_UNREAD ||
           d == VKVFNAV_PREVIOUS_UNREAD_MAIN;
}

// Only the low 14 bits are compared, so a status with either of the two bits above them set still
// counts as not found.
bool isNoMatch(ZSTATUS s) { return (s & 0x3FFF) == ZERR_NOT_FOUND; }

// Walks a list of matches (note ID, then short position, each): f(offset, size, position).
template <typename F>
void eachMatch(const std::string& list, F f) {
    // The smallest record is 12 bytes: a 4-byte note ID and an 8-byte position of Level 0. The
    // position's first 8 bytes are read on their own to learn its Level, and that gives the
    // record's full size: Level 2 makes 4 + 16 = 20 bytes. Because p starts zeroed, ordinals past
    // Level are 0.
    for (std::size_t at = 0; at + 12 <= list.size();) {
        COLLECTIONPOSITION p{};
        std::memcpy(&p, list.data() + at + 4, 8);
        std::size_t size = 4 + VkVFPosition::ShortSize(p);
        if (at + size > list.size()) return;  // cut short
        std::memcpy(&p, list.data() + at + 4, size - 4);
        f(at, size, p);
        at += size;
    }
}

// Copies the bytes out instead of casting the pointer, so the value may lie at an address that is
// not aligned for its type.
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

// The copy shares the body, and with it the collection, the cache and the start, but has its own
// position and anchor. Two handles on one body therefore walk independently.
VkVFNavigator::VkVFNavigator(const VkVFNavigator& other)
    : VkSmartPtr(other), Position(other.Position), NullBodyStatus(other.NullBodyStatus), Anchor(other.Anchor) {}

VkVFNavigator& VkVFNavigator::operator=(const VkVFNavigator& other) {
    if (this == &other) return *this;
    AssignHandle(other);
    Position = other.Position;
    NullBodyStatus = other.NullBodyStatus;
    Anchor = other.Anchor;
    return *this;
}

// Taking a body puts the handle on that body's start. Position is set before the anchor, which is
// made from it. With a null body the handle still holds a valid position, and later calls answer
// with NullBodyStatus.
VkVFNavigator& VkVFNavigator::operator=(VkVFNavigatorBody* body) {
    VkSmartPtr::operator=(body);
    Position = body ? body->GetStart() : VkVFPosition();
    NullBodyStatus = VKERR_NOT_INITIALIZED_OBJECT;
    Anchor = body ? body->AnchorAt(Position) : VkVFAnchor();
    return *this;
}

VkVFNavigator::~VkVFNavigator() = default;

VkVFNavigatorBody* VkVFNavigator::GetVFNavigatorBody() const { return static_cast<VkVFNavigatorBody*>(Body); }

// Throws where Goto, Find and Close return a raised status. GetDatabase needs this, since it
// returns an object and has no status to give back.
VkVFNavigatorBody* VkVFNavigator::CheckedBody() const {
    if (!Body) VkThrowStatus(NullBodyStatus);
    return GetVFNavigatorBody();
}

VKSTATUS VkVFNavigator::Goto(std::uint32_t direction, VkVFEntry* entry) {
    if (!Body) return VkRaiseStatus(NullBodyStatus);
    return GetVFNavigatorBody()->Goto(direction, Position, entry, &Anchor);
}

VKSTATUS VkVFNavigator::Find(VkVFFindKeys& keys, VkVFFindOptions* options, VkVFEntry* entry, std::uint32_t* count,
                             VkVFNavigator* matches) {
    if (!Body) return VkRaiseStatus(NullBodyStatus);
    VKSTATUS s = GetVFNavigatorBody()->Find(keys, options, Position, entry, count, matches);
    // The body's Find moves the position but is not given the anchor, so the anchor is renewed
    // here, and only on success. Without it the next Goto would relocate by the key of the entry
    // the handle stood on before the find.
    if (s == 0) GetVFNavigatorBody()->Landed(Position, entry, &Anchor);
    return s;
}

VKSTATUS VkVFNavigator::FollowView() {
    if (!Body) return VkRaiseStatus(NullBodyStatus);
    return GetVFNavigatorBody()->FollowView(Position, &Anchor);
}

VKSTATUS VkVFNavigator::GetNoteIDTable(ZIDTABLE* table) { return CheckedBody()->GetNoteIDTable(table); }

VkDatabase VkVFNavigator::GetDatabase() const {
    VkDatabaseBody* body = CheckedBody()->GetDatabaseBody();
    VkDatabase database;
    database = body;
    return database;
}

VKSTATUS VkVFNavigator::GetViewFolder(VkViewFolder* view) const { return CheckedBody()->GetViewFolder(view); }

// Closes the shared body, so other handles on it lose the collection too; their next move gets the
// OpenStatus that Reset leaves behind. Only this handle's position and anchor go back to their
// defaults.
VKSTATUS VkVFNavigator::Close() {
    if (!Body) return VkRaiseStatus(NullBodyStatus);
    Position = VkVFPosition();
    Anchor = VkVFAnchor();
    return GetVFNavigatorBody()->Close();
}

// Opens the collection and settles what the navigator may reach. Without a start that is the whole
// view; with a start and VKVFNAV_OPEN_ONE_LEVEL it is a list of matches; with a start alone it is
// the entries below it. A failure goes to both *status and OpenStatus, and OpenStatus is what
// later calls on the unopened body return. levelsOrCount is a number of levels for a tree and a
// number of siblings for a list.
VkVFNavigatorBody::VkVFNavigatorBody(VkViewFolderBody* view, VKSTATUS* status, ZDBHANDLE dataDb,
                                     const VkVFPosition* start, std::uint32_t levelsOrCount, std::uint32_t flags,
                                     std::uint32_t cacheSize, bool noEnvironment, const std::string* matches)
    : VkBody(view ? view->GetSession() : nullptr) {
    // Comes before the first early return because the destructor calls Cache.Destroy even for a
    // body that failed to open.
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
        // For a tree the given start is the parent, and the navigator begins at its first child.
        // ReadEntries moves p, which points into Start, so Start itself changes: a start of 2
        // becomes 2.1, with Level 1.
        bool toChild = start && !(flags & VKVFNAV_OPEN_ONE_LEVEL);
        ZMEMHANDLE buffer = 0;
        std::uint16_t length = 0, signal = 0;
        std::uint32_t skipped = 0, returned = 0;
        s = ReadEntries(p, toChild ? ZNAV_CHILD : ZNAV_CURRENT, toChild ? 1 : 0, ZNAV_CURRENT, 1, VKVF_MASK_NOTEID,
                        &buffer, &length, &skipped, &returned, &signal);
        if (toChild && !s && skipped == 0) s = VKWARN_NO_MATCH;  // no child: the read stayed on the parent
        // An empty view is not an error when no start was asked for: the navigator opens with a
        // known count of 0, which Goto and GetEntry test. With a start, finding nothing fails the
        // open.
        if (s == VKWARN_NO_MATCH && !start) {
            Flags |= kCountKnown;
            Count = 0;
            s = 0;
        } else if (s == VKWARN_NO_MATCH) {
            s = VKERR_NO_MATCH;
        } else if (!s) {
            // Whether the first entry is a category is remembered for the whole navigator.
            // PlanMove and PlanOneLevel use it to answer category and main moves without reading.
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
        // Freed here because Close returns at once when Collection is 0, so the destructor would
        // not release the unread list of a failed open.
        if (UnreadList) zphDbFreeUnreadTable(UnreadList);
        UnreadList = 0;
        *status = OpenStatus = s;
        return;
    }
    if (start) {
        Flags |= kHasStart;
        // The start's own level becomes the upper bound of the walk, which keeps a tree navigator
        // from climbing to the parent. IsInRange asserts that Level and MinLevel agree.
        p->MinLevel = static_cast<std::uint8_t>(p->Level);
        if (flags & VKVFNAV_OPEN_ONE_LEVEL) {
            p->MaxLevel = static_cast<std::uint8_t>(p->Level);
            // The flags must be set before ReadMatches, since LevelBits looks at them to hold the
            // read to this one level. The count can be called known already because TakeMatches
            // sets it in either branch.
            Flags |= kOneLevel | kCountKnown;
            if (matches) {
                TakeMatches(*matches);
            } else if ((s = ReadMatches(*p, levelsOrCount)) != 0) {
                // Close has to run before OpenStatus is assigned: its Reset stores
                // VKERR_NO_COLLECTION there, which would hide the real cause.
                Close();
                *status = OpenStatus = s;
                return;
            }
        } else {
            // The start counts as the first level, hence the - 1: a first child at Level 1 opened
            // for 2 levels gives MaxLevel 1 + 2 - 1 = 2. Zero levels means no limit, and larger
            // results are cut to 31.
            std::uint32_t max = levelsOrCount ? p->Level + levelsOrCount - 1 : 31;
            p->MaxLevel = static_cast<std::uint8_t>(max > 31 ? 31 : max);
        }
    }
    View = view;
    OpenStatus = 0;
    zphCollGetChangeCount(Collection, &ChangeCount);
    // Start is the first child, so taking one off Level names the parent again: 2.1 becomes 2. Its
    // key lets Follow find the parent after the view has changed, when the ordinals may name
    // something else.
    if (HasStart() && !IsOneLevel()) {
        ZCOLLPOS parent = *p;
        --parent.Level;
        KeyAt(parent, StartKey);
    }
}

VkVFNavigatorBody::~VkVFNavigatorBody() {
    try {
        Close();
    } catch (VKSTATUS) {
        // A failing collection close cannot be reported from here.
    }
    // Comes after Close, which still clears the cache. The catch above lets this step run even
    // when closing the collection threw, and keeps the exception from leaving the destructor.
    Cache.Destroy();
}

// Builds three things that go by the same index: the packed records in Matches, their offsets in
// MatchAt and the entry keys in MatchKeys. The keys are read from the collection, so it must be
// open. A key that cannot be read stays empty, and FollowMatches later drops that match.
void VkVFNavigatorBody::TakeMatches(std::string matches) {
    Matches = std::move(matches);
    MatchAt.clear();
    MatchKeys.clear();
    eachMatch(Matches, [&](std::size_t at, std::size_t, const COLLECTIONPOSITION& p) {
        MatchAt.push_back(static_cast<std::uint32_t>(at));
        MatchKeys.emplace_back();
        KeyAt(p, MatchKeys.back());
    });
    Count = GetMatchCount();
}

// The matches where they stand now; a match whose entry went or moved is no longer one
// that the find made.
void VkVFNavigatorBody::FollowMatches() {
    std::string kept;
    std::vector<std::string> keys;
    for (std::uint32_t i = 0; i < GetMatchCount(); ++i) {
        ZCOLLPOS p{};
        int exact = 0;
        const std::string& key = MatchKeys[i];
        // A match survives only if its key is still found exactly. An empty key, a failed lookup
        // or a mere neighbour drops it, so the list can shrink but does not grow.
        if (key.empty() ||
            zphCollLocate(Collection, key.data(), static_cast<std::uint32_t>(key.size()), 0xFFFF, &p, &exact) || !exact)
            continue;
        std::uint32_t id = GetMatchNoteID(i);
        if (id & ZCOLL_CATEGORY) {  // categories are numbered afresh
            ZMEMHANDLE buffer = 0;
            ZCOLLPOS here = p;
            if (ReadEntries(&here, ZNAV_CURRENT, 0, ZNAV_CURRENT, 1, VKVF_MASK_NOTEID, &buffer, nullptr, nullptr,
                            nullptr, nullptr))
                continue;
            id = read32(zphMemLock(buffer));
            zphMemUnlock(buffer);
            zphMemFree(buffer);
        }
        kept.append(reinterpret_cast<const char*>(&id), 4);
        kept.append(reinterpret_cast<const char*>(&p), VkVFPosition::ShortSize(p));
        keys.push_back(key);
    }
    // The new lists are built aside and put in place only now, because the loop reads the old keys
    // and note IDs by index. Offsets are worked out again since a position's size changes with its
    // Level. The keys are carried over, having just been used to find the entries.
    Matches = std::move(kept);
    MatchAt.clear();
    eachMatch(Matches, [&](std::size_t at, std::size_t, const COLLECTIONPOSITION&) {
        MatchAt.push_back(static_cast<std::uint32_t>(at));
    });
    MatchKeys = std::move(keys);
    Count = GetMatchCount();
}

// Tries a 256-byte stack buffer first. The call reports the key's full length even when it does
// not fit, so a 300-byte key leads to one more call with a string of exactly 300. On failure the
// result is false and key is empty, never half filled.
bool VkVFNavigatorBody::KeyAt(const ZCOLLPOS& position, std::string& key) const {
    key.clear();
    if (!Collection) return false;
    std::uint32_t len = 0;
    char small[256];
    if (zphCollGetEntryKey(Collection, &position, small, sizeof small, &len)) return false;
    if (len <= sizeof small) {
        key.assign(small, len);
        return true;
    }
    key.resize(len);
    if (zphCollGetEntryKey(Collection, &position, key.data(), len, &len)) {
        key.clear();
        return false;
    }
    return true;
}

VkVFAnchor VkVFNavigatorBody::AnchorAt(const VkVFPosition& position) {
    VkVFAnchor anchor;
    Mark(position, &anchor);
    return anchor;
}

// Notes which entry a position stands on, so that it can be found again after the view changes. If
// the key cannot be read the anchor is not Valid, and Relocate then leaves the position alone.
// Level is kept separately because the sibling and parent moves need it once the entry itself is
// gone.
void VkVFNavigatorBody::Mark(const VkVFPosition& position, VkVFAnchor* anchor) {
    if (!anchor) return;
    const COLLECTIONPOSITION* p = position.GetCollectionPosition();
    anchor->Valid = p && KeyAt(*p, anchor->Key);
    anchor->ChangeCount = ChangeCount;
    anchor->Level = p ? p->Level : 0;
}

// Brings the body up to date with the collection; when the change count is the same it does
// nothing. It runs before positions are used, since cached runs, the count, the matches and the
// start all hold ordinals that a change can shift. Handles are not touched: their anchors keep the
// older count, and that is how Relocate knows they need following.
VKSTATUS VkVFNavigatorBody::Follow() {
    std::uint32_t now = 0;
    if (ZSTATUS z = zphCollGetChangeCount(Collection, &now)) return VkRaiseStatus(z & 0xFFFF);
    if (now == ChangeCount) return 0;
    ChangeCount = now;
    Cache.Clear();
    if (IsOneLevel()) {
        FollowMatches();
        return 0;
    }
    // Only the flag and the number are dropped here; GetCountRead counts again when someone asks.
    Flags &= static_cast<std::uint16_t>(~kCountKnown);
    Count = 0;
    if (HasStart()) {
        // The parent, wherever it now stands; gone, it leaves the navigator nothing.
        COLLECTIONPOSITION& start = *Start.GetCollectionPosition();
        ZCOLLPOS parent{};
        int exact = 0;
        if (StartKey.empty() ||
            zphCollLocateByNote(Collection, StartKey.data(), static_cast<std::uint32_t>(StartKey.size()), 0xFFFF, 1,
                                &parent, &exact) ||
            !exact || parent.Level + 1 != start.Level) {
            // A known count of 0 makes Goto answer no match and GetEntry report no entries.
            // StartKey is kept, so the next change of the view looks for the parent again.
            Flags |= kCountKnown;
            return 0;
        }
        // The first child is rebuilt under the parent's present place: if the parent went from 2
        // to 3, the start 2.1 becomes 3.1. Level, MinLevel and MaxLevel stay, which is why a
        // parent found at another depth was refused above.
        for (std::uint16_t i = 0; i < start.Level; ++i) start.Ordinals[i] = parent.Ordinals[i];
        start.Ordinals[start.Level] = 1;
        return 0;
    }
    // A view that was empty, or whose first entry changed kind.
    COLLECTIONPOSITION first{};
    VkVFPosition::Reset(first);
    ZMEMHANDLE buffer = 0;
    VKSTATUS s = ReadEntries(&first, ZNAV_CURRENT, 0, ZNAV_CURRENT, 1, VKVF_MASK_NOTEID, &buffer, nullptr, nullptr,
                             nullptr, nullptr);
    if (s == VKWARN_NO_MATCH) {
        Flags |= kCountKnown;
        return 0;
    }
    if (s) return VkRaiseStatus(s);
    if (read32(zphMemLock(buffer)) & ZCOLL_CATEGORY) Flags |= kFirstCategory;
    else Flags &= static_cast<std::uint16_t>(~kFirstCategory);
    zphMemUnlock(buffer);
    zphMemFree(buffer);
    return 0;
}

// The count siblings from the first, as a list of matches.
VKSTATUS VkVFNavigatorBody::ReadMatches(const COLLECTIONPOSITION& first, std::uint32_t count) {
    std::string list;
    COLLECTIONPOSITION p = first;
    // LevelBits also writes the level limits into p, so it must run before p is handed to
    // ReadList. Without those limits a plain ZNAV_NEXT would go down into children.
    std::uint16_t code = static_cast<std::uint16_t>(ZNAV_NEXT | LevelBits(p));
    VKSTATUS s = ReadList(p, code, count, list);
    if (!s) TakeMatches(std::move(list));
    return s;
}

// The note ID and position of up to count entries from p on, moving by code.
VKSTATUS VkVFNavigatorBody::ReadList(COLLECTIONPOSITION p, std::uint16_t code, std::uint32_t count, std::string& list) {
    VKSTATUS s = 0;
    while (count && !s) {
        ZMEMHANDLE buffer = 0;
        std::uint16_t length = 0, signal = 0;
        std::uint32_t returned = 0;
        s = ReadEntries(&p, ZNAV_CURRENT, 0, code, count, ZREAD_NOTEID | ZREAD_POSITION, &buffer, &length, nullptr,
                        &returned, &signal);
        if (s) break;
        list.append(static_cast<const char*>(zphMemLock(buffer)), length);
        zphMemUnlock(buffer);
        zphMemFree(buffer);
        // Guards the unsigned count from wrapping if a read returns more than was left. A read
        // that returned nothing does not get here, because ReadEntries reports it as no match.
        count -= returned < count ? returned : count;
        if (!(signal & ZREAD_SIGNAL_MORE)) break;
    }
    return s == VKWARN_NO_MATCH ? 0 : s;
}

// The index must be below GetMatchCount; it is not checked. The + 4 steps over the note ID, and
// the first 8 bytes are copied on their own because they hold the Level that gives the full size.
ZCOLLPOS VkVFNavigatorBody::GetMatchPosition(std::uint32_t index) const {
    ZCOLLPOS p{};
    const char* at = Matches.data() + MatchAt[index] + 4;
    std::memcpy(&p, at, 8);
    std::memcpy(&p, at, VkVFPosition::ShortSize(p));
    return p;
}

std::uint32_t VkVFNavigatorBody::GetMatchNoteID(std::uint32_t index) const {
    return read32(Matches.data() + MatchAt[index]);
}

// Binary search that needs the matches in the ascending order of VkVFPosition::Order. It gives the
// index, or -1 for a position that is not a match; signed 64-bit bounds let hi drop to -1 for an
// empty list.
std::int64_t VkVFNavigatorBody::FindMatch(const ZCOLLPOS& position) const {
    std::int64_t lo = 0, hi = static_cast<std::int64_t>(MatchAt.size()) - 1;
    while (lo <= hi) {
        std::int64_t mid = lo + (hi - lo) / 2;
        int c = VkVFPosition::Order(position, GetMatchPosition(static_cast<std::uint32_t>(mid)));
        if (c == 0) return mid;
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return -1;
}

bool VkVFNavigatorBody::MatchesAdjoin(std::uint32_t index) const {
    if (index + 1 >= GetMatchCount()) return false;
    ZCOLLPOS a = GetMatchPosition(index), b = GetMatchPosition(index + 1);
    if (a.Level != b.Level || a.Level > kMaxLevel) return false;
    for (std::uint16_t i = 0; i < a.Level; ++i)
        if (a.Ordinals[i] != b.Ordinals[i]) return false;
    return b.Ordinals[a.Level] == a.Ordinals[a.Level] + 1;
}

// Forgets the handles without freeing them, so Close must release them first. Start gets a fresh
// position instead of none, as the code reads through its pointer without a test. OpenStatus then
// explains to later calls why there is no collection.
void VkVFNavigatorBody::Reset() {
    Matches.clear();
    MatchAt.clear();
    Collection = 0;
    Count = 0;
    Flags = 0;
    NoteIDTable = 0;
    UnreadList = 0;
    OpenStatus = VKERR_NO_COLLECTION;
    Start = VkVFPosition();
}

// Can be called repeatedly, since without a collection it does nothing. The unread list goes after
// the collection that was opened with it. The note ID table goes too, so one handed out by
// GetNoteIDTable is valid only until here. A failing close is reported last, once the rest has
// been released.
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

// The navigator's reads of entries go through here, so they share one set of rules. The position
// is moved in place, so callers that must keep theirs pass a copy. A result of 0 with a buffer and
// a return count means there is data to unlock and free; on other results the buffer is already
// freed and 0. Finding nothing is VKWARN_NO_MATCH, not an error.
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
    // The call can succeed and still return nothing, which is made a no match here so callers need
    // not test the buffer. Reads that only skip, with a return count of 0, are left out: for them
    // the skipped count is the answer.
    if (returnCount && buffer && (!*buffer || (length && !*length) || !*got)) {
        if (*buffer) zphMemFree(*buffer);
        *buffer = 0;
        return VKWARN_NO_MATCH;
    }
    return 0;
}

std::uint32_t VkVFNavigatorBody::GetCount() {
    // The count of the view as it is now, not as of the last move.
    std::uint32_t now = ChangeCount;
    if (Collection && zphCollGetChangeCount(Collection, &now) == 0 && now != ChangeCount) Follow();
    return GetCountRead();
}

// Counts by skipping as far as possible and taking the number skipped. The walk must begin just
// before the first entry: without a start that is the zeroed position, and with a start of 2.1 it
// is the parent 2, reached by taking one off Level. ZNAV_MINLEVEL then keeps it among the parent's
// descendants. Lists of matches always know their count.
std::uint32_t VkVFNavigatorBody::GetCountRead() {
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
    if (IsOneLevel()) return FindMatch(*position) >= 0;
    if (HasStart()) {
        VK_ASSERT(start.Level && start.Level == start.MinLevel, kNavSource);
        if (position->Level < start.MinLevel || position->Level > start.MaxLevel) return false;
        for (std::uint16_t i = 0; i < start.Level; ++i)
            if (position->Ordinals[i] != start.Ordinals[i]) return false;
    }
    return true;
}

// Does two things that belong together: it writes the navigator's limits into the position and
// returns the bits that make a read obey them. A navigator without a start has no limits, so the
// position is left as it is.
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
    // The moves go from match to match; they need not be neighbours in the view.
    const std::int64_t n = GetMatchCount();
    // This is -1 when the position is not on a match. FIRST and LAST do not use it, which is why
    // GotoBetween can ask for them after the entry has gone.
    const std::int64_t here = FindMatch(position);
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
            // Relies on the order of the direction values: of the four that get here, the two
            // forward ones are not above VKVFNAV_NEXT_NONCATEGORY. The matches are treated as
            // being of one kind, the first one's, so on a list of documents these moves are plain
            // next and previous.
            direction = direction <= VKVFNAV_NEXT_NONCATEGORY ? VKVFNAV_NEXT : VKVFNAV_PREVIOUS;
            break;
        default: break;
    }
    auto unread = [&](std::int64_t i) {
        return UnreadList && zphIDIsPresent(UnreadList, GetMatchNoteID(static_cast<std::uint32_t>(i))) != 0;
    };
    // -1 means there is nowhere to go, and the test after the switch turns it into a no match.
    // PREVIOUS from the first match gives 0 - 1 = -1 without a test of its own.
    std::int64_t target = -1;
    switch (direction) {
        case VKVFNAV_FIRST:
        case VKVFNAV_FIRST_SIBLING: target = 0; break;
        case VKVFNAV_LAST:
        case VKVFNAV_LAST_SIBLING: target = n - 1; break;
        case VKVFNAV_MAIN:
            if (!cat) target = here;
            break;
        case VKVFNAV_NEXT:
        case VKVFNAV_NEXT_SIBLING: target = here + 1 < n ? here + 1 : -1; break;
        case VKVFNAV_PREVIOUS:
        case VKVFNAV_PREVIOUS_SIBLING: target = here - 1; break;
        case VKVFNAV_NEXT_UNREAD_MAIN:
        case VKVFNAV_NEXT_UNREAD:
            if (direction == VKVFNAV_NEXT_UNREAD || !cat)
                for (std::int64_t i = here + 1; i < n && target < 0; ++i)
                    if (unread(i)) target = i;
            break;
        case VKVFNAV_PREVIOUS_UNREAD_MAIN:
        case VKVFNAV_PREVIOUS_UNREAD:
            if (direction == VKVFNAV_PREVIOUS_UNREAD || !cat)
                for (std::int64_t i = here - 1; i >= 0 && target < 0; --i)
                    if (unread(i)) target = i;
            break;
        default: break;  // child, parent, next and previous parent: a list of matches has none
    }
    if (target < 0 || target >= n) return VKWARN_NO_MATCH;
    const COLLECTIONPOSITION& start = *Start.GetCollectionPosition();
    ZCOLLPOS to = GetMatchPosition(static_cast<std::uint32_t>(target));
    position.Level = to.Level;
    std::memcpy(position.Ordinals, to.Ordinals, sizeof position.Ordinals);
    position.MinLevel = start.MinLevel;
    position.MaxLevel = start.MaxLevel;
    // The position already stands on the target, so at most one read at the current place is left.
    // When no entry is wanted the plan is settled, and Move makes no read.
    plan->SkipCode = ZNAV_CURRENT | ZNAV_MINLEVEL | ZNAV_MAXLEVEL;
    plan->ReturnCount = wantEntry ? 1 : 0;
    plan->Settled = !wantEntry;
    return 0;
}

// Turns a direction into one read: what to skip, how far, and whether skipping nothing means
// failure. It may change the position while planning, and even before it returns an error, so Move
// keeps a copy to put back. The direction must be below VKVFNAV_COUNT because it indexes kCodes.
VKSTATUS VkVFNavigatorBody::PlanMove(std::uint32_t direction, COLLECTIONPOSITION& position, bool wantEntry,
                                     VkVFMovePlan* plan) {
    *plan = VkVFMovePlan();
    if (IsOneLevel()) return PlanOneLevel(direction, position, wantEntry, plan);
    std::uint16_t code = kCodes[direction];
    plan->SkipCount = 1;
    // For most moves a read that skipped nothing stayed on the old entry, so there was no such
    // entry. The cases below clear this where staying put is a right answer, such as LAST_SIBLING
    // asked for on the last sibling.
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
            // From the first entry: the one the handle stood on may have gone.
            std::memcpy(&position, Start.GetCollectionPosition(), sizeof position);
            bits = LevelBits(position);
            plan->SkipCount = kAll;
            bits |= ZNAV_STOP_AT_END;
            // Without a start one entry is read even if the caller wants none. In an empty view
            // that read returns nothing, which ReadEntries makes a no match, where a mere skip
            // could pass for success.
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
            // A copy, because ReadEntries moves the position it is given and the move must still
            // begin from the original.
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
            // From a category, the next unread main document may be the first document after it,
            // which a move on from that document would step over. So the position goes to that
            // document first. If it is unread the search ends there; if not, NEXT_UNREAD_MAIN
            // continues from it. With 1.1 read and 1.2 unread, a move from category 1 stops at
            // 1.1, then goes to 1.2.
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

namespace {

// Moves a position onto an entry's place, keeping its level limits.
void placeAt(COLLECTIONPOSITION& p, const ZCOLLPOS& target) {
    p.Level = target.Level;
    std::memcpy(p.Ordinals, target.Ordinals, sizeof p.Ordinals);
}

// The range test relies on VKVFNAV_PARENT to VKVFNAV_PREVIOUS_UNREAD_MAIN being consecutive values
// that lead backwards. GotoBetween uses the answer to choose the entry before or after a gap.
bool movesBackwards(std::uint32_t d) {
    return d == VKVFNAV_FIRST_SIBLING || d == VKVFNAV_MAIN ||
           (d >= VKVFNAV_PARENT && d <= VKVFNAV_PREVIOUS_UNREAD_MAIN);
}

}  // namespace

VKSTATUS VkVFNavigatorBody::Goto(std::uint32_t direction, VkVFPosition& position, VkVFEntry* entry,
                                 VkVFAnchor* anchor) {
    if (!Collection) return VkRaiseStatus(OpenStatus);
    // Must come before Relocate, which compares the anchor's change count with the one that Follow
    // brings up to date.
    if (VKSTATUS s = Follow()) return s;
    // A parent left without children has nothing to move to (its count is cheap to take).
    if (((Flags & kCountKnown) || (HasStart() && !IsOneLevel())) && GetCount() == 0)
        return VkRaiseStatus(VKWARN_NO_MATCH);
    COLLECTIONPOSITION* p = position.GetCollectionPosition();
    if (!p) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    // Keeps PlanMove from indexing past the end of kCodes.
    if (direction >= VKVFNAV_COUNT) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (isUnreadMove(direction) && !UnreadList) return VkRaiseStatus(VKERR_NO_UNREAD_LIST);
    // The view changed since the handle's entry was read: the walk goes on from where
    // that entry stands now, or from the place it left.
    ZCOLLPOS found{};
    bool exact = false, after = false;
    if (VKSTATUS s = Relocate(position, anchor, &found, &exact, &after)) return s;
    if (Left(exact, after, anchor, *p)) {
        VKSTATUS s = GotoBetween(direction, position, entry, *anchor, after ? nullptr : &found);
        if (s == 0) Landed(position, entry, anchor);
        return s;
    }
    // Tested only after relocation, since the ordinals the handle came with may belong to an older
    // state of the view.
    if (!IsInRange(p)) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    VKSTATUS s = Move(direction, position, entry);
    // The anchor is renewed only when the move succeeded. After a failed one it still names the
    // entry the handle stood on, so the next move can follow that entry again.
    if (s == 0) Landed(position, entry, anchor);
    return s;
}

// Whether the anchor's entry went or moved since it was taken: it is not where it was, or
// (in a list of matches) it is no longer one of them.
bool VkVFNavigatorBody::Left(bool exact, bool after, const VkVFAnchor* anchor, const ZCOLLPOS& here) const {
    if (after) return true;
    // Without a usable anchor there is no telling whether the entry went, so the position is taken
    // at its word.
    if (!anchor || !anchor->Valid) return false;
    if (exact) return IsOneLevel() && !IsInRange(&here);
    // Relocate returns early when the counts are equal, leaving exact false although nothing
    // moved. Only a differing count means that the entry was looked for and not found.
    return anchor->ChangeCount != ChangeCount;
}

// Reads the live count without following it, so cache, matches and start stay as they are. If the
// count cannot be read, the body's own is given, which callers see as "no change".
std::uint32_t VkVFNavigatorBody::ChangeCountNow() const {
    std::uint32_t now = ChangeCount;
    if (Collection && zphCollGetChangeCount(Collection, &now)) now = ChangeCount;
    return now;
}

// Answers where an anchor's entry stands without changing the navigator or the anchor. True with
// here untouched means that nothing changed or there is no usable anchor; true after a lookup
// means here has been moved to the entry; false means the entry was not found.
bool VkVFNavigatorBody::EntryNow(const VkVFAnchor& anchor, ZCOLLPOS& here) const {
    if (!anchor.Valid || anchor.ChangeCount == ChangeCountNow()) return true;
    int exact = 0;
    ZCOLLPOS found{};
    if (zphCollLocateByNote(Collection, anchor.Key.data(), static_cast<std::uint32_t>(anchor.Key.size()), 0xFFFF, 0,
                            &found, &exact) ||
        !exact)
        return false;
    placeAt(here, found);
    return true;
}

void VkVFNavigatorBody::Landed(const VkVFPosition& position, VkVFEntry* entry, VkVFAnchor* anchor) {
    VkVFAnchor local;
    // An entry gets an anchor of its own even when the caller keeps none, so a local one stands
    // in. That also makes the dereference below sound: whenever entry is set, anchor is too.
    if (!anchor && entry) anchor = &local;
    Mark(position, anchor);
    if (entry && entry->GetVFEntryBody()) entry->GetVFEntryBody()->SetAnchor(*anchor);
}

// Where the anchor's entry stands now: the position moves there (*exact), or *found is the
// first entry after the place it left, or *after says that none is (the position stays).
// Nothing to do when the anchor is of the present change count.
VKSTATUS VkVFNavigatorBody::Relocate(VkVFPosition& position, VkVFAnchor* anchor, ZCOLLPOS* found, bool* exact,
                                     bool* after) {
    *exact = *after = false;
    if (!anchor || !anchor->Valid || anchor->ChangeCount == ChangeCount) return 0;
    int same = 0;
    ZSTATUS z = zphCollLocateByNote(Collection, anchor->Key.data(), static_cast<std::uint32_t>(anchor->Key.size()),
                                    0xFFFF, 0, found, &same);
    // Only "not found" says something about the entry's place. Other failures are passed on, so
    // that a failed lookup is not taken for a deleted entry.
    if (z && !isNoMatch(z)) return VkRaiseStatus(z & 0xFFFF);
    if (z) {
        *after = true;
        return 0;
    }
    if (same) {
        *exact = true;
        placeAt(*position.GetCollectionPosition(), *found);
        // An entry that is no longer one of the matches stays to be followed from its place.
        if (IsInRange(position.GetCollectionPosition())) anchor->ChangeCount = ChangeCount;
    }
    return 0;
}

// Does the follow and relocate steps of Goto without the move. The result is 0 when the position
// can be used as it now stands, and VKWARN_NO_MATCH when the entry went, or is no longer one of
// the matches.
VKSTATUS VkVFNavigatorBody::FollowView(VkVFPosition& position, VkVFAnchor* anchor) {
    if (!Collection) return VkRaiseStatus(OpenStatus);
    if (!position.GetCollectionPosition()) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    if (VKSTATUS s = Follow()) return s;
    ZCOLLPOS found{};
    bool exact = false, after = false;
    if (VKSTATUS s = Relocate(position, anchor, &found, &exact, &after)) return s;
    return Left(exact, after, anchor, *position.GetCollectionPosition()) ? VKWARN_NO_MATCH : 0;
}

// The last entry the navigator reaches.
bool VkVFNavigatorBody::LastEntry(ZCOLLPOS& q) {
    std::uint16_t bits = ZNAV_STOP_AT_END;
    if (HasStart()) {
        std::memcpy(&q, Start.GetCollectionPosition(), sizeof q);
        bits |= LevelBits(q);
    } else {
        std::memset(&q, 0, sizeof q);
        q.MaxLevel = 31;
    }
    std::uint32_t skipped = 0;
    VKSTATUS s = ReadEntries(&q, static_cast<std::uint16_t>(ZNAV_NEXT | bits), kAll, ZNAV_CURRENT, 0, 0, nullptr,
                             nullptr, &skipped, nullptr, nullptr);
    // With a start the skip begins on the first child, so skipping nothing just means that it is
    // also the last. Without one it begins before the first entry, and skipping nothing means the
    // view is empty.
    return s == 0 && (HasStart() || skipped > 0);
}

// The handle's position is written last, so it stays where it was if the entry cannot be read or
// attached. The entry gets the target's ordinals with the handle's own level limits.
VKSTATUS VkVFNavigatorBody::Land(const ZCOLLPOS& target, VkVFPosition& position, VkVFEntry* entry) {
    COLLECTIONPOSITION* p = position.GetCollectionPosition();
    if (entry) {
        ZMEMHANDLE buffer = 0;
        std::uint16_t length = 0;
        ZCOLLPOS here = target;
        VKSTATUS s = ReadEntries(&here, ZNAV_CURRENT, 0, ZNAV_CURRENT, 1, VKVF_MASK_ENTRY, &buffer, &length, nullptr,
                                 nullptr, nullptr);
        if (s == VKWARN_NO_MATCH) return VKWARN_NO_MATCH;
        if (s) return VkRaiseStatus(s);
        COLLECTIONPOSITION at = *p;
        placeAt(at, target);
        if (VKSTATUS a = AttachEntry(entry, at, buffer, length)) return a;
    }
    placeAt(*p, target);
    return 0;
}

// A move from a gap, the place an entry has left. next is the entry after the gap, or null when
// the gap is at the end. If entry 3 was deleted, the old 4 now stands at 3: NEXT must land on it
// and not go past it, and PREVIOUS must give 2. An ordinary Move from the old ordinals would count
// from the wrong entry.
VKSTATUS VkVFNavigatorBody::GotoBetween(std::uint32_t direction, VkVFPosition& position, VkVFEntry* entry,
                                        const VkVFAnchor& anchor, const ZCOLLPOS* next) {
    COLLECTIONPOSITION* p = position.GetCollectionPosition();
    switch (direction) {
        case VKVFNAV_FIRST:
        case VKVFNAV_LAST: return Move(direction, position, entry);
        case VKVFNAV_CHILD: return VKWARN_NO_MATCH;  // the entry went, and its children with it
        case VKVFNAV_PARENT: {
            ZCOLLPOS parent{};
            // A top-level entry had no parent. For others the parent may still be there but lie
            // above the navigator's start, which the range test below answers as no match.
            if (anchor.Level == 0 || !ParentNow(anchor, parent)) return VKWARN_NO_MATCH;
            COLLECTIONPOSITION at = *p;
            placeAt(at, parent);
            if (!IsInRange(&at)) return VKWARN_NO_MATCH;
            return Land(parent, position, entry);
        }
        case VKVFNAV_FIRST_SIBLING:
        case VKVFNAV_LAST_SIBLING:
            // In a list of matches every match is a sibling: the first or the last one.
            if (IsOneLevel())
                return Move(direction == VKVFNAV_FIRST_SIBLING ? VKVFNAV_FIRST : VKVFNAV_LAST, position, entry);
            return SiblingBetween(direction, position, entry, anchor, next);
        case VKVFNAV_NEXT_SIBLING:
        case VKVFNAV_PREVIOUS_SIBLING:
            if (!IsOneLevel()) return SiblingBetween(direction, position, entry, anchor, next);
            break;
        default: break;
    }
    // The entry on the side of the move next to the place: taken when it is what the move
    // looks for, else the move goes on from it.
    const bool backwards = movesBackwards(direction);
    ZCOLLPOS at{};
    bool have = false;
    if (IsOneLevel()) {
        // i ends as the number of matches before the gap, so i is the one after it and i - 1 the
        // one before. With matches at 2, 5 and 9 and next at 6, i is 2: forwards gives 9,
        // backwards 5. A null next puts the gap after the last match.
        std::uint32_t n = GetMatchCount(), i = 0;
        while (i < n && next && VkVFPosition::Order(GetMatchPosition(i), *next) < 0) ++i;
        if (!next) i = n;
        if (backwards ? i > 0 : i < n) {
            at = GetMatchPosition(backwards ? i - 1 : i);
            have = true;
        }
    } else if (!backwards) {
        if (next) at = *next, have = true;
    } else if (!next) {
        have = LastEntry(at);
    } else {
        at = *next;
        at.MinLevel = p->MinLevel;
        at.MaxLevel = p->MaxLevel;
        std::uint16_t bits = LevelBits(at);
        std::uint32_t skipped = 0;
        // One step back from the entry after the gap gives the one before it. A skip of 0 means
        // that entry was the first one in reach, with nothing before it.
        have = ReadEntries(&at, static_cast<std::uint16_t>(ZNAV_PREV | bits), 1, ZNAV_CURRENT, 0, 0, nullptr, nullptr,
                           &skipped, nullptr, nullptr) == 0 &&
               skipped == 1;
    }
    COLLECTIONPOSITION candidate = *p;
    if (have) placeAt(candidate, at);
    if (!have || !IsInRange(&candidate)) return VKWARN_NO_MATCH;
    ZMEMHANDLE buffer = 0;
    ZCOLLPOS here = at;
    VKSTATUS s = ReadEntries(&here, ZNAV_CURRENT, 0, ZNAV_CURRENT, 1, VKVF_MASK_ENTRY, &buffer, nullptr, nullptr,
                             nullptr, nullptr);
    if (s == VKWARN_NO_MATCH) return s;
    if (s) return VkRaiseStatus(s);
    // The entry's data starts with its 32-bit note ID, which carries the category bit. The 16-bit
    // values at offsets 6 and 8 are then tested: 0 at 6 makes a non-category a main document, and
    // anything but 0 at 8 makes the entry unread.
    const unsigned char* header = static_cast<const unsigned char*>(zphMemLock(buffer));
    const bool category = (read32(header) & ZCOLL_CATEGORY) != 0;
    const bool main = !category && read16(header + 6) == 0;
    const bool unread = read16(header + 8) != 0;
    zphMemUnlock(buffer);
    zphMemFree(buffer);
    bool takes = false;
    // Decides whether the neighbour itself is what the move looks for. Directions not listed, such
    // as MAIN or NEXT_PARENT, do not take it and go on from it with an ordinary Move.
    switch (direction) {
        case VKVFNAV_NEXT:
        case VKVFNAV_PREVIOUS:
        case VKVFNAV_NEXT_SIBLING:
        case VKVFNAV_PREVIOUS_SIBLING: takes = true; break;
        case VKVFNAV_NEXT_CATEGORY:
        case VKVFNAV_PREVIOUS_CATEGORY: takes = category && FirstIsCategory(); break;
        case VKVFNAV_NEXT_NONCATEGORY:
        case VKVFNAV_PREVIOUS_NONCATEGORY: takes = !category && (IsOneLevel() ? !FirstIsCategory() : true); break;
        case VKVFNAV_NEXT_MAIN:
        case VKVFNAV_PREVIOUS_MAIN: takes = main; break;
        case VKVFNAV_NEXT_UNREAD:
        case VKVFNAV_PREVIOUS_UNREAD: takes = unread; break;
        case VKVFNAV_NEXT_UNREAD_MAIN:
        case VKVFNAV_PREVIOUS_UNREAD_MAIN: takes = unread && main; break;
        default: break;
    }
    if (takes) return Land(at, position, entry);
    // Move starts from the handle's position, so the position is set on the neighbour for it. When
    // Move fails it goes back to the neighbour only, and the copy kept here returns the handle to
    // the gap.
    const COLLECTIONPOSITION before = *p;
    *p = candidate;
    s = Move(direction, position, entry);
    if (s) *p = before;
    return s;
}

// The parent the anchor's entry had, where it stands now (found by its own note when it
// was edited to sort elsewhere); false when it went.
bool VkVFNavigatorBody::ParentNow(const VkVFAnchor& anchor, ZCOLLPOS& parent) const {
    int exact = 0;
    // The level test makes sure the entry found is one level above the one that left; one found at
    // another depth cannot serve as the parent in SiblingBetween.
    return anchor.Level > 0 && !anchor.Key.empty() &&
           zphCollLocateByNote(Collection, anchor.Key.data(), static_cast<std::uint32_t>(anchor.Key.size()),
                               anchor.Level, 1, &parent, &exact) == 0 &&
           exact && parent.Level + 1 == anchor.Level;
}

// A sibling move from the place the anchor's entry left: it stays among the children of
// the parent that entry had.
VKSTATUS VkVFNavigatorBody::SiblingBetween(std::uint32_t direction, VkVFPosition& position, VkVFEntry* entry,
                                           const VkVFAnchor& anchor, const ZCOLLPOS* next) {
    ZCOLLPOS first{};
    first.Level = anchor.Level;
    if (anchor.Level > 0) {
        ZCOLLPOS parent{};
        if (!ParentNow(anchor, parent)) return VKWARN_NO_MATCH;
        // The parent's ordinals followed by a 1 name its first child: a parent at 4.2 and an
        // anchor of Level 2 give 4.2.1. At Level 0 there is no parent, and the first sibling is
        // entry 1 of the view.
        std::memcpy(first.Ordinals, parent.Ordinals, sizeof first.Ordinals);
    }
    first.Ordinals[anchor.Level] = 1;
    auto underParent = [&](const ZCOLLPOS& q) {
        if (q.Level != anchor.Level) return false;
        for (std::uint16_t i = 0; i < q.Level; ++i)
            if (q.Ordinals[i] != first.Ordinals[i]) return false;
        return true;
    };
    // One read from a sibling; false when it names no entry or, skipping, finds none.
    auto read = [&](ZCOLLPOS& q, std::uint16_t code, bool mustSkip) {
        std::uint32_t skipped = 0;
        return ReadEntries(&q, code, 1, ZNAV_CURRENT, 0, 0, nullptr, nullptr, &skipped, nullptr, nullptr) == 0 &&
               (!mustSkip || skipped == 1);
    };
    // Tells whether a sibling is left after the gap. If the last of three children under 4.2 went,
    // next lies elsewhere or is null: NEXT_SIBLING then finds nothing, and PREVIOUS_SIBLING gives
    // the last child that remains, 4.2.2.
    const bool nextInside = next && underParent(*next);
    ZCOLLPOS at = first;
    bool have = true;  // the first sibling: Land finds whether there is one
    if (direction == VKVFNAV_NEXT_SIBLING) {
        have = nextInside;
        if (have) at = *next;
    } else if (direction == VKVFNAV_PREVIOUS_SIBLING && nextInside) {
        at = *next;
        have = read(at, ZNAV_PREV_SIBLING, true);
    } else if (direction != VKVFNAV_FIRST_SIBLING) {  // the last sibling, or the one before none
        have = read(at, ZNAV_LAST_SIBLING, false);
    }
    if (!have || !underParent(at)) return VKWARN_NO_MATCH;
    COLLECTIONPOSITION candidate = *position.GetCollectionPosition();
    placeAt(candidate, at);
    if (!IsInRange(&candidate)) return VKWARN_NO_MATCH;
    return Land(at, position, entry);
}

// The cache gets the first try, and only when it declines is the collection read. The plan is then
// carried out in one read that both moves the position and fetches the entry if one is wanted.
VKSTATUS VkVFNavigatorBody::Move(std::uint32_t direction, VkVFPosition& position, VkVFEntry* entry) {
    COLLECTIONPOSITION* p = position.GetCollectionPosition();
    VKSTATUS s = Cache.Goto(direction, position, entry);
    if (s != VKWARN_CACHE_DECLINED) return s;

    // A move that fails leaves the position where it was, as the cache does, so that
    // the navigator stays usable.
    const COLLECTIONPOSITION before = *p;
    VkVFMovePlan plan;
    if ((s = PlanMove(direction, *p, entry != nullptr, &plan)) != 0) {
        *p = before;
        return s;
    }
    if (plan.Settled) return 0;
    ZMEMHANDLE buffer = 0;
    std::uint16_t length = 0;
    std::uint32_t skipped = 0;
    s = ReadEntries(p, plan.SkipCode, plan.SkipCount, ZNAV_CURRENT, plan.ReturnCount, VKVF_MASK_ENTRY,
                    plan.ReturnCount ? &buffer : nullptr, &length, &skipped, nullptr, nullptr);
    if (s) {
        *p = before;
        return VkRaiseStatus(s);
    }
    // Nothing skipped means the read stayed on the starting entry, so its data is not the answer
    // and is freed before the position is put back.
    if (plan.MustSkip && skipped == 0) {
        if (buffer) zphMemFree(buffer);
        *p = before;
        return VKWARN_NO_MATCH;
    }
    if (!entry) {
        // A buffer can be here without an entry being wanted, because PlanMove asks for one on
        // LAST in a navigator without a start.
        if (buffer) zphMemFree(buffer);
        return 0;
    }
    return AttachEntry(entry, *p, buffer, length);
}

// Passes the buffer to the new entry body; neither this method nor its callers free it afterwards.
// If the body reports a failure it is deleted and *entry keeps what it had.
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

// Reads the entry at the position without moving it: the read works on a copy. Unlike Goto it
// takes no anchor, so the ordinals are used as given, even after a change of the view. A position
// in range that names no entry is VKERR_INVALID_PARAMETER.
VKSTATUS VkVFNavigatorBody::GetEntry(VkVFPosition& position, VkVFEntry* entry, bool noFill) {
    if (!Collection) return VkRaiseStatus(OpenStatus);
    if (VKSTATUS s = Follow()) return s;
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

// Built on the first call and then given out unchanged until Close destroys it, so callers must
// not free it. It holds the note IDs of the documents in reach; categories are left out because
// their IDs are not those of notes.
VKSTATUS VkVFNavigatorBody::GetNoteIDTable(ZIDTABLE* table) {
    if (!Collection) return VkRaiseStatus(OpenStatus);
    if (!table) return VkRaiseStatus(VKERR_NULL_POINTER);
    if (NoteIDTable) {
        *table = NoteIDTable;
        return 0;
    }
    COLLECTIONPOSITION p = *Start.GetCollectionPosition();
    std::uint16_t code = static_cast<std::uint16_t>(ZNAV_NEXT | LevelBits(p));
    std::uint32_t remaining = kAll;
    VK_ASSERT(Collection && remaining, kNavSource);
    ZIDTABLE ids = 0;
    if (ZSTATUS z = zphIDCreate(4, &ids)) return VkRaiseStatus(z);
    VKSTATUS s = 0;
    // A list of matches knows its documents.
    for (std::uint32_t i = 0; IsOneLevel() && i < GetMatchCount(); ++i)
        if (!(GetMatchNoteID(i) & ZCOLL_CATEGORY)) zphIDInsert(ids, GetMatchNoteID(i), nullptr);
    while (!IsOneLevel()) {
        ZMEMHANDLE buffer = 0;
        std::uint16_t length = 0, signal = 0;
        std::uint32_t returned = 0;
        s = ReadEntries(&p, ZNAV_CURRENT, 0, code, remaining, VKVF_MASK_NOTEID, &buffer, &length, nullptr, &returned,
                        &signal);
        if (s) break;
        const unsigned char* at = static_cast<const unsigned char*>(zphMemLock(buffer));
        for (std::uint32_t i = 0; i < returned; ++i) {
            // With only the note ID asked for, the entries are packed 4 bytes apart, so number i
            // is at 4 * i.
            std::uint32_t id = read32(at + 4 * i);
            if (!(id & ZCOLL_CATEGORY)) zphIDInsert(ids, id, nullptr);
        }
        zphMemUnlock(buffer);
        zphMemFree(buffer);
        if (!(signal & ZREAD_SIGNAL_MORE)) break;
    }
    // Running out of entries is a normal end, so a navigator that reaches none gives an empty
    // table. The table is kept in NoteIDTable only after this point; on an error it is destroyed
    // here.
    if (s == VKWARN_NO_MATCH) s = 0;
    if (s) {
        zphIDDestroy(ids);
        return VkRaiseStatus(s);
    }
    NoteIDTable = ids;
    *table = ids;
    return 0;
}

// Looks the keys up in the whole collection, then narrows the result to what this navigator
// reaches. It can move the position, give the entry, the count, and a second navigator over the
// matches. A list of matches cannot itself be searched.
VKSTATUS VkVFNavigatorBody::Find(VkVFFindKeys& keys, VkVFFindOptions* options, VkVFPosition& position, VkVFEntry* entry,
                                 std::uint32_t* count, VkVFNavigator* matches) {
    if (!Collection) return VkRaiseStatus(OpenStatus);
    if (IsOneLevel()) return VkRaiseStatus(VKERR_NOT_ON_FIND_RESULT);
    if (VKSTATUS s = Follow()) return s;
    VK_ASSERT(position.GetCollectionPosition(), kNavSource);
    if (keys.GetCount() == 0) return VkRaiseStatus(VKERR_UNINITIALIZED_ARGUMENT);
    std::uint16_t flags = options ? options->GetFlags() : VkVFFindOptions::kDefault;
    std::uint32_t internal = 0;
    // The number of matches is also needed when only the navigator is asked for, as it decides
    // below how the list is read. With neither asked for, the collection is not made to count.
    std::uint32_t* counter = count ? count : (matches ? &internal : nullptr);
    if (counter) *counter = 0;
    const void* table = keys.GetItemTable();
    COLLECTIONPOSITION found{};
    ZSTATUS z = zphCollFindByKey(Collection, table, flags, &found, counter);
    if (z && (z & 0x3FFF) == ZERR_COUNT_UNAVAILABLE && counter) {
        // When the collection can find but not count, the find is repeated without a counter, and
        // a successful one is reported as a single match.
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
        // Taking one off Level names the parent of the document found: 3.1 becomes category 3. The
        // category is one entry, whatever number of documents matched below it, so the count
        // becomes 1.
        --found.Level;
        if (counter) *counter = 1;
    }
    if (!IsInRange(&found)) {
        if (counter) *counter = 0;
        return VKWARN_NO_MATCH;
    }
    std::memcpy(position.GetCollectionPosition(), &found, sizeof found);
    if (entry) {
        if (VKSTATUS s = GetFoundEntry(position, entry)) return VkRaiseStatus(s);
    }
    if (matches) {
        // Every match where it lies, in view order: one run of siblings or not.
        std::string list;
        // counter is not null here, because it points to internal when the caller gave no count. A
        // single match, or the category chosen above, is read from its position; only several
        // matches need the collection's list.
        if (*counter > 1) {
            ZMEMHANDLE block = 0;
            std::uint32_t listed = 0;
            z = zphCollFindMatches(Collection, table, flags, &block, &listed);
            if (z && !isNoMatch(z)) return VkRaiseStatus(z & 0xFFFF);
            if (block) {
                std::uint32_t size = 0;
                zphMemSize(block, &size);
                list.assign(static_cast<const char*>(zphMemLock(block)), size);
                zphMemUnlock(block);
                zphMemFree(block);
            }
        } else if (VKSTATUS s = ReadList(found, ZNAV_CURRENT, 1, list)) {
            return VkRaiseStatus(s);
        }
        // Only the matches this navigator reaches.
        std::string kept;
        COLLECTIONPOSITION first{};
        // Filters whole records, note ID and position together, so the kept bytes still have the
        // layout TakeMatches reads. The first one kept becomes the start, and its Level is the one
        // level the new navigator holds to.
        eachMatch(list, [&](std::size_t at, std::size_t size, const COLLECTIONPOSITION& p) {
            if (!IsInRange(&p)) return;
            if (kept.empty()) first = p;
            kept.append(list, at, size);
        });
        if (kept.empty()) return VKWARN_NO_MATCH;
        VkVFPosition start(&first);
        // The kept list is handed over ready made, so the new body takes it with TakeMatches and
        // does not read siblings from the start. That is how matches that are not neighbours get
        // into one navigator.
        if (VKSTATUS s = GetViewBody()->OpenNavigator(matches, &start, *counter, VKVFNAV_OPEN_ONE_LEVEL, &kept))
            return VkRaiseStatus(s);
    }
    return 0;
}

// The entry a find landed on, read as the collection has it now. A cached run whose copy
// of it differs was read before the view changed: it is dropped, not answered from.
VKSTATUS VkVFNavigatorBody::GetFoundEntry(VkVFPosition& position, VkVFEntry* entry) {
    ZMEMHANDLE buffer = 0;
    std::uint16_t length = 0;
    COLLECTIONPOSITION here = *position.GetCollectionPosition();
    VKSTATUS s = ReadEntries(&here, ZNAV_CURRENT, 0, ZNAV_CURRENT, 1, VKVF_MASK_ENTRY, &buffer, &length, nullptr,
                             nullptr, nullptr);
    if (s == VKWARN_NO_MATCH) return VkRaiseStatus(VKERR_INVALID_PARAMETER);
    if (s) return VkRaiseStatus(s);
    // Must come before AttachEntry, which passes the buffer on to the entry; after that the data
    // is no longer ours to compare.
    Cache.KeepIfSame(here, buffer, length);
    return AttachEntry(entry, here, buffer, length);
}
