#pragma once
// View positions (where an entry lies in a view's outline: its depth and its place among
// its siblings at every level down to it) and navigators, which walk a view's entries
// the way a user walks its outline.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/zephrin/zephrin.h"
#include "toolkit/cppapi/vkcommon.h"
#include "toolkit/cppapi/vkstring.h"
#include "toolkit/cppapi/vfcache.h"
#include "toolkit/cppapi/vknote.h"

using COLLECTIONPOSITION = ZCOLLPOS;

class PVO_EXPORT VkVFPosition : public VkTamselClass {
public:
    // The first top-level entry: Level 0, MinLevel 0, MaxLevel 31, ordinal 0 equal to 1.
    // Throws 0xC000002B when the position cannot be allocated.
    VkVFPosition();
    // Copies the short form (8 + 4 x Level bytes); null gives the first entry.
    explicit VkVFPosition(const COLLECTIONPOSITION* position);
    // A source without a position leaves this one without one too.
    VkVFPosition(const VkVFPosition& other);
    ~VkVFPosition() override;
    VkVFPosition& operator=(const VkVFPosition& other);
    // Copies the short form; null frees the position.
    VkVFPosition& operator=(const COLLECTIONPOSITION* position);

    VKCLASSID GetClassID() const override { return VKCLASSID_VFPOSITION; }

    // Equal: the same Level and the same ordinals down to it (MinLevel and MaxLevel are
    // not compared). Order: ordinal by ordinal, a parent before its descendants. A
    // position without buffer throws 0xC0000020, a null argument 0xC0000019.
    bool operator==(const VkVFPosition& other) const { return Compare(other.Checked()) == 0; }
    bool operator!=(const VkVFPosition& other) const { return Compare(other.Checked()) != 0; }
    bool operator<(const VkVFPosition& other) const { return Compare(other.Checked()) < 0; }
    bool operator<=(const VkVFPosition& other) const { return Compare(other.Checked()) <= 0; }
    bool operator>(const VkVFPosition& other) const { return Compare(other.Checked()) > 0; }
    bool operator>=(const VkVFPosition& other) const { return Compare(other.Checked()) >= 0; }
    bool operator==(const COLLECTIONPOSITION* other) const { return Compare(NonNull(other)) == 0; }
    bool operator!=(const COLLECTIONPOSITION* other) const { return Compare(NonNull(other)) != 0; }
    bool operator<(const COLLECTIONPOSITION* other) const { return Compare(NonNull(other)) < 0; }
    bool operator<=(const COLLECTIONPOSITION* other) const { return Compare(NonNull(other)) <= 0; }
    bool operator>(const COLLECTIONPOSITION* other) const { return Compare(NonNull(other)) > 0; }
    bool operator>=(const COLLECTIONPOSITION* other) const { return Compare(NonNull(other)) >= 0; }

    // The entry number: ordinal 0, then each further level's ordinal after the
    // separator ("3.1.4"). Throws 0xC0000020 without a buffer.
    VkString GetDocNumber(char separator) const;

    // The position itself, for the navigator, its cache and its entries (null when
    // there is none).
    COLLECTIONPOSITION* GetCollectionPosition() const { return Position; }

    // The short form's size of a position: 8 + 4 x Level bytes (Level capped at 31).
    static std::uint32_t ShortSize(const COLLECTIONPOSITION& position);
    // The order of two positions: <0, 0 or >0.
    static int Order(const COLLECTIONPOSITION& a, const COLLECTIONPOSITION& b);
    static void Reset(COLLECTIONPOSITION& position);

private:
    const COLLECTIONPOSITION* Checked() const;
    static const COLLECTIONPOSITION* NonNull(const COLLECTIONPOSITION* position);
    int Compare(const COLLECTIONPOSITION* other) const;
    void Allocate();

    COLLECTIONPOSITION* Position = nullptr;
};

class VkVFEntry;
class VkVFFindKeys;
class VkVFFindOptions;
class VkVFNavigatorBody;
class VkNoteBody;
class VkDatabaseBody;
class VkDatabase;
class VkViewFolder;
class VkViewFolderBody;

// Directions of a move, in the order of the navigator's Goto members.
enum VKVFNAVIGATE : std::uint32_t {
    VKVFNAV_CHILD,
    VKVFNAV_FIRST,
    VKVFNAV_FIRST_SIBLING,
    VKVFNAV_LAST,
    VKVFNAV_LAST_SIBLING,
    VKVFNAV_MAIN,
    VKVFNAV_NEXT,
    VKVFNAV_NEXT_CATEGORY,
    VKVFNAV_NEXT_MAIN,
    VKVFNAV_NEXT_NONCATEGORY,
    VKVFNAV_NEXT_PARENT,
    VKVFNAV_NEXT_SIBLING,
    VKVFNAV_NEXT_UNREAD,
    VKVFNAV_NEXT_UNREAD_MAIN,
    VKVFNAV_PARENT,
    VKVFNAV_PREVIOUS,
    VKVFNAV_PREVIOUS_CATEGORY,
    VKVFNAV_PREVIOUS_MAIN,
    VKVFNAV_PREVIOUS_NONCATEGORY,
    VKVFNAV_PREVIOUS_PARENT,
    VKVFNAV_PREVIOUS_SIBLING,
    VKVFNAV_PREVIOUS_UNREAD,
    VKVFNAV_PREVIOUS_UNREAD_MAIN,
    VKVFNAV_COUNT
};

// Navigator open flags beside the collection's own (low 16 bits).
inline constexpr std::uint32_t VKVFNAV_OPEN_UNREAD_LIST = 0x10000;  // fetch the user's unread list
inline constexpr std::uint32_t VKVFNAV_OPEN_ONE_LEVEL = 0x80000;    // a find's list of matches

// Entry-buffer masks the navigator, its cache and its entries read with.
inline constexpr std::uint16_t VKVF_MASK_ENTRY = 0x8485;  // header and summary
inline constexpr std::uint16_t VKVF_MASK_CACHE = 0xC485;  // header, position and summary
inline constexpr std::uint16_t VKVF_MASK_NOTEID = 0x0001;
inline constexpr std::uint16_t VKVF_MASK_UNREAD = 0x0400;
inline constexpr std::uint16_t VKVF_MASK_COUNTS = 0x0438;
inline constexpr std::uint32_t VKVF_ENTRY_HEADER = 10;  // note ID, class, indent, unread

// The named moves, each a direction of the common Goto (navigators and views both
// have them).
template <typename Self>
class VkVFNamedMoves {
public:
    VKSTATUS GotoChild(VkVFEntry* entry) { return self().Goto(VKVFNAV_CHILD, entry); }
    VKSTATUS GotoFirst(VkVFEntry* entry) { return self().Goto(VKVFNAV_FIRST, entry); }
    VKSTATUS GotoFirstSibling(VkVFEntry* entry) { return self().Goto(VKVFNAV_FIRST_SIBLING, entry); }
    VKSTATUS GotoLast(VkVFEntry* entry) { return self().Goto(VKVFNAV_LAST, entry); }
    VKSTATUS GotoLastSibling(VkVFEntry* entry) { return self().Goto(VKVFNAV_LAST_SIBLING, entry); }
    VKSTATUS GotoMain(VkVFEntry* entry) { return self().Goto(VKVFNAV_MAIN, entry); }
    VKSTATUS GotoNext(VkVFEntry* entry) { return self().Goto(VKVFNAV_NEXT, entry); }
    VKSTATUS GotoNextCategory(VkVFEntry* entry) { return self().Goto(VKVFNAV_NEXT_CATEGORY, entry); }
    VKSTATUS GotoNextMain(VkVFEntry* entry) { return self().Goto(VKVFNAV_NEXT_MAIN, entry); }
    VKSTATUS GotoNextNonCategory(VkVFEntry* entry) { return self().Goto(VKVFNAV_NEXT_NONCATEGORY, entry); }
    VKSTATUS GotoNextParent(VkVFEntry* entry) { return self().Goto(VKVFNAV_NEXT_PARENT, entry); }
    VKSTATUS GotoNextSibling(VkVFEntry* entry) { return self().Goto(VKVFNAV_NEXT_SIBLING, entry); }
    VKSTATUS GotoNextUnread(VkVFEntry* entry) { return self().Goto(VKVFNAV_NEXT_UNREAD, entry); }
    VKSTATUS GotoNextUnreadMain(VkVFEntry* entry) { return self().Goto(VKVFNAV_NEXT_UNREAD_MAIN, entry); }
    VKSTATUS GotoParent(VkVFEntry* entry) { return self().Goto(VKVFNAV_PARENT, entry); }
    VKSTATUS GotoPrevious(VkVFEntry* entry) { return self().Goto(VKVFNAV_PREVIOUS, entry); }
    VKSTATUS GotoPreviousCategory(VkVFEntry* entry) { return self().Goto(VKVFNAV_PREVIOUS_CATEGORY, entry); }
    VKSTATUS GotoPreviousMain(VkVFEntry* entry) { return self().Goto(VKVFNAV_PREVIOUS_MAIN, entry); }
    VKSTATUS GotoPreviousNonCategory(VkVFEntry* entry) { return self().Goto(VKVFNAV_PREVIOUS_NONCATEGORY, entry); }
    VKSTATUS GotoPreviousParent(VkVFEntry* entry) { return self().Goto(VKVFNAV_PREVIOUS_PARENT, entry); }
    VKSTATUS GotoPreviousSibling(VkVFEntry* entry) { return self().Goto(VKVFNAV_PREVIOUS_SIBLING, entry); }
    VKSTATUS GotoPreviousUnread(VkVFEntry* entry) { return self().Goto(VKVFNAV_PREVIOUS_UNREAD, entry); }
    VKSTATUS GotoPreviousUnreadMain(VkVFEntry* entry) { return self().Goto(VKVFNAV_PREVIOUS_UNREAD_MAIN, entry); }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

// Where a handle's walk stands by entry: the key its entry sorts by (from the
// collection) and the collection's change count when it was taken. A position names its
// entry by place, which changes of the view move; the key finds it again, or the entry
// that followed it when it went.
struct VkVFAnchor {
    std::uint32_t ChangeCount = 0;
    std::uint16_t Level = 0;
    bool Valid = false;
    std::string Key;
};

// A handle on a navigator body, with the current position of its walk.
class PVO_EXPORT VkVFNavigator : public VkSmartPtr, public VkVFNamedMoves<VkVFNavigator> {
public:
    VkVFNavigator() = default;
    VkVFNavigator(const VkVFNavigator& other);
    VkVFNavigator& operator=(const VkVFNavigator& other);
    // Attaches the body and starts at its start position (reset without a body).
    VkVFNavigator& operator=(VkVFNavigatorBody* body);
    ~VkVFNavigator() override;

    VKCLASSID GetClassID() const override { return VKCLASSID_VFNAVIGATOR; }

    // Moves the position (a null entry: the position only) and fills the entry;
    // 0xD000012F when there is no entry that way. The named moves call it.
    VKSTATUS Goto(std::uint32_t direction, VkVFEntry* entry);

    // Finds by the keys from the current position; the count and a navigator over just
    // the matches on request.
    VKSTATUS Find(VkVFFindKeys& keys, VkVFFindOptions* options, VkVFEntry* entry, std::uint32_t* count,
                  VkVFNavigator* matches);
    // Moves the position to where its entry stands now after changes of the view; the
    // no-match warning when the entry went or moved.
    VKSTATUS FollowView();
    // The note IDs of the navigator's documents; the table stays the navigator's.
    VKSTATUS GetNoteIDTable(ZIDTABLE* table);
    VkDatabase GetDatabase() const;
    // The view or folder the navigator walks.
    VKSTATUS GetViewFolder(VkViewFolder* view) const;
    VKSTATUS Close();

    const VkVFPosition& GetPosition() const { return Position; }
    VkVFNavigatorBody* GetVFNavigatorBody() const;
    // What every operation raises without a body (the view explains an empty navigator).
    void SetNullBodyError(VKSTATUS status) { NullBodyStatus = status; }
    VKSTATUS GetNullBodyError() const { return NullBodyStatus; }

private:
    VkVFNavigatorBody* CheckedBody() const;

    VkVFPosition Position;
    VKSTATUS NullBodyStatus = VKERR_NOT_INITIALIZED_OBJECT;
    VkVFAnchor Anchor;
};

// The result of working out a move before it is read (shared with the cache).
struct VkVFMovePlan {
    std::uint16_t SkipCode = 0;
    std::uint32_t SkipCount = 0;
    std::uint32_t ReturnCount = 0;
    bool MustSkip = false;
    bool Settled = false;  // no read needed: the position is already the answer
};

// An open collection of a view or folder, its level limits or list of matches, and its
// entry cache.
class PVO_EXPORT VkVFNavigatorBody : public VkBody {
public:
    // view: the view's body (its database and note ID name the collection);
    // start: a child navigator's parent, or a find's first match (null: the whole view);
    // levelsOrCount: a child navigator's depth (0 all), or a find's match count;
    // matches: a find's matches (note ID and short position of each, in view order),
    // else the count of siblings from the start are read. On failure *status is nonzero
    // and the caller deletes the body.
    VkVFNavigatorBody(VkViewFolderBody* view, VKSTATUS* status, ZDBHANDLE dataDb, const VkVFPosition* start,
                      std::uint32_t levelsOrCount, std::uint32_t flags, std::uint32_t cacheSize, bool noEnvironment,
                      const std::string* matches = nullptr);
    ~VkVFNavigatorBody() override;
    VkVFNavigatorBody(const VkVFNavigatorBody&) = delete;
    VkVFNavigatorBody& operator=(const VkVFNavigatorBody&) = delete;

    VKCLASSID GetClassID() const override { return VKCLASSID_VFNAVIGATORBODY; }
    VKSTATUS Close() override;

    // anchor: the handle's place by entry, followed when the view changed since it was
    // taken and renewed after every move that lands (null: the position alone counts).
    VKSTATUS Goto(std::uint32_t direction, VkVFPosition& position, VkVFEntry* entry, VkVFAnchor* anchor = nullptr);
    VKSTATUS GetEntry(VkVFPosition& position, VkVFEntry* entry, bool noFill);
    // The anchor of the entry at the position (not valid when it names none).
    VkVFAnchor AnchorAt(const VkVFPosition& position);
    void Mark(const VkVFPosition& position, VkVFAnchor* anchor);
    // After a move: the handle's anchor and the entry's own are of the entry landed on.
    void Landed(const VkVFPosition& position, VkVFEntry* entry, VkVFAnchor* anchor);
    // The collection's change count now (the navigator's own when it cannot be read).
    std::uint32_t ChangeCountNow() const;
    // Where the anchor's entry stands now (here); false when it went or moved.
    bool EntryNow(const VkVFAnchor& anchor, ZCOLLPOS& here) const;
    VKSTATUS FollowView(VkVFPosition& position, VkVFAnchor* anchor);
    // The count as the view is now (followed first when it changed).
    std::uint32_t GetCount();
    // The count as of the collection's state the navigator last followed, for its cache,
    // whose run must not be dropped while it is read.
    std::uint32_t GetCountRead();
    bool IsInRange(const COLLECTIONPOSITION* position) const;
    VKSTATUS GetNoteIDTable(ZIDTABLE* table);
    VKSTATUS GetCollectionHandle(ZCOLLHANDLE* handle) const;
    VkViewFolderBody* GetViewBody() const;
    VKSTATUS GetViewFolder(VkViewFolder* view) const;
    VkDatabaseBody* GetDatabaseBody() const;
    VKSTATUS ReadEntries(COLLECTIONPOSITION* position, std::uint16_t skipCode, std::uint32_t skipCount,
                         std::uint16_t returnCode, std::uint32_t returnCount, std::uint16_t mask, ZMEMHANDLE* buffer,
                         std::uint16_t* length, std::uint32_t* skipped, std::uint32_t* returned, std::uint16_t* signal);
    VKSTATUS Find(VkVFFindKeys& keys, VkVFFindOptions* options, VkVFPosition& position, VkVFEntry* entry,
                  std::uint32_t* count, VkVFNavigator* matches);

    // Works out the read of a move from the position, which it may change (reading the
    // entry there when the move depends on it): 0 with the plan, or the no-match warning.
    // batch: the cache's read, which settles First without reading.
    VKSTATUS PlanMove(std::uint32_t direction, COLLECTIONPOSITION& position, bool wantEntry, VkVFMovePlan* plan);
    // Builds an entry body on the buffer (which it takes over) and attaches it.
    VKSTATUS AttachEntry(VkVFEntry* entry, const COLLECTIONPOSITION& position, ZMEMHANDLE buffer, std::uint32_t length);

    // A find's list of matches: its entries in view order, where they lie.
    std::uint32_t GetMatchCount() const { return static_cast<std::uint32_t>(MatchAt.size()); }
    ZCOLLPOS GetMatchPosition(std::uint32_t index) const;
    std::uint32_t GetMatchNoteID(std::uint32_t index) const;
    // The index of the match at the position, or -1.
    std::int64_t FindMatch(const ZCOLLPOS& position) const;
    // Whether match index + 1 is the next sibling of match index, so that one read
    // takes both.
    bool MatchesAdjoin(std::uint32_t index) const;

    bool HasStart() const { return (Flags & kHasStart) != 0; }
    bool IsOneLevel() const { return (Flags & kOneLevel) != 0; }
    bool FirstIsCategory() const { return (Flags & kFirstCategory) != 0; }
    const VkVFPosition& GetStart() const { return Start; }
    ZIDTABLE GetUnreadList() const { return UnreadList; }
    VkVFCache& GetCache() { return Cache; }
    // The level bits of a read and the start's level limits copied into the position.
    std::uint16_t LevelBits(COLLECTIONPOSITION& position) const;

private:
    enum : std::uint16_t {
        kCountKnown = 0x0001,
        kFirstCategory = 0x0004,
        kHasStart = 0x0008,
        kOneLevel = 0x0020,
    };
    VKSTATUS PlanOneLevel(std::uint32_t direction, COLLECTIONPOSITION& position, bool wantEntry, VkVFMovePlan* plan);
    VKSTATUS Move(std::uint32_t direction, VkVFPosition& position, VkVFEntry* entry);
    // Catches up with the collection's changes: drops the cached run and the count,
    // finds a child navigator's parent and a find's matches again.
    VKSTATUS Follow();
    void FollowMatches();
    bool KeyAt(const ZCOLLPOS& position, std::string& key) const;
    // A move from the place where the anchor's entry stood before it went or moved; next
    // is the entry that now follows that place (null: none does).
    VKSTATUS GotoBetween(std::uint32_t direction, VkVFPosition& position, VkVFEntry* entry, const VkVFAnchor& anchor,
                         const ZCOLLPOS* next);
    VKSTATUS SiblingBetween(std::uint32_t direction, VkVFPosition& position, VkVFEntry* entry, const VkVFAnchor& anchor,
                            const ZCOLLPOS* next);
    bool ParentNow(const VkVFAnchor& anchor, ZCOLLPOS& parent) const;
    bool LastEntry(ZCOLLPOS& position);
    bool Left(bool exact, bool after, const VkVFAnchor* anchor, const ZCOLLPOS& here) const;
    VKSTATUS Relocate(VkVFPosition& position, VkVFAnchor* anchor, ZCOLLPOS* found, bool* exact, bool* after);
    VKSTATUS Land(const ZCOLLPOS& target, VkVFPosition& position, VkVFEntry* entry);
    VKSTATUS ReadMatches(const COLLECTIONPOSITION& first, std::uint32_t count);
    VKSTATUS ReadList(COLLECTIONPOSITION p, std::uint16_t code, std::uint32_t count, std::string& list);
    VKSTATUS GetFoundEntry(VkVFPosition& position, VkVFEntry* entry);
    void TakeMatches(std::string matches);
    void Reset();

    VkVFCache Cache;
    ZCOLLHANDLE Collection = 0;
    std::uint32_t Count = 0;
    std::uint16_t Flags = 0;
    ZIDTABLE NoteIDTable = 0;
    VKSTATUS OpenStatus = VKERR_NO_COLLECTION;
    VkVFPosition Start;
    ZIDTABLE UnreadList = 0;
    // A find's matches as the interface lists them (note ID, short position) and where
    // each begins.
    std::string Matches;
    std::vector<std::uint32_t> MatchAt;
    std::vector<std::string> MatchKeys;
    // The change count the cached run, the count, the start and the matches are of, and
    // the key of a child navigator's parent.
    std::uint32_t ChangeCount = 0;
    std::string StartKey;
    // The view's body (a view handle: the header cannot hold one, it is defined later).
    VkNote View;
};
