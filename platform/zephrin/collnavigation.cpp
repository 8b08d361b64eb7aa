// The collection engine: collection handles, positions and moves by navigation codes.

#include "platform/zephrin/collection.h"

namespace zephrin {
namespace coll {

// ---- the handle table of 16-bit collection handles ----

std::vector<ZHANDLE>& collSlots() {
    // One slot for each 16-bit value, so a ZCOLLHANDLE can index the table without a bounds check.
    // Slot 0 stays unused because 0 means "no handle".
    static std::vector<ZHANDLE> slots(65536, 0);
    return slots;
}

// Resolves in two steps: the 16-bit value picks a slot, and the full ZHANDLE in it is looked up as
// Kind::Collection. Null means the handle is 0 or its slot no longer leads to a collection.
Collection* collGet(ZCOLLHANDLE h) {
    if (h == 0) return nullptr;
    return static_cast<Collection*>(handleGet(collSlots()[h], Kind::Collection));
}

// Takes ownership of the collection and returns its 16-bit handle, or 0 when no slot is free or
// handleIssue fails.
ZCOLLHANDLE collIssue(std::unique_ptr<Collection> c) {
    // Kept between calls, so the search resumes after the last slot tried and a freed number is
    // not handed out again at once.
    static std::uint32_t cursor = 0;
    auto& slots = collSlots();
    for (std::uint32_t tries = 0; tries < 65535; ++tries) {
        // Cycles through 1 to 65535 and steps over 0: 65534 gives 65535, and 65535 gives 65535 %
        // 65535 + 1 = 1.
        cursor = cursor % 65535 + 1;
        // A slot whose stored ZHANDLE no longer resolves to a collection counts as free and is
        // overwritten.
        if (slots[cursor] == 0 || !handleGet(slots[cursor], Kind::Collection)) {
            ZHANDLE h = handleIssue(Kind::Collection, std::move(c));
            if (!h) return 0;
            slots[cursor] = h;
            return static_cast<ZCOLLHANDLE>(cursor);
        }
    }
    return 0;
}

// ---- positions and moves ----

bool beforeFirst(const ZCOLLPOS& p) { return p.Level == 0 && p.Ordinals[0] == 0; }

// Resolves a position by walking down the tree, one ordinal per level. Ordinals count from 1:
// Level 1 with ordinals 2, 3 takes roots[1], then the third child of that entry. An ordinal that
// is 0 or past the end of its list gives kNone.
std::uint32_t entryAt(const Collection& c, const ZCOLLPOS& p) {
    // Must come before the loop, which reads Ordinals[0] to Ordinals[Level].
    if (p.Level > kMaxLevel) return kNone;
    const std::vector<std::uint32_t>* list = &c.ix->roots;
    std::uint32_t idx = kNone;
    for (std::uint16_t i = 0; i <= p.Level; ++i) {
        std::uint32_t o = p.Ordinals[i];
        if (o == 0 || o > list->size()) return kNone;
        idx = (*list)[o - 1];
        list = &c.ix->kids[idx];
    }
    return idx;
}

// The inverse of entryAt: climbs from e through its parents, storing each ordinal under its own
// level. Ordinals deeper than the entry are zeroed, so nothing remains of an earlier, deeper
// position. MinLevel and MaxLevel are left alone, which lets a read keep the caller's limits while
// the position moves.
void setPosition(const Collection& c, std::uint32_t e, ZCOLLPOS& p) {
    std::uint32_t ords[kMaxLevel + 1] = {};
    std::uint16_t level = c.ix->entries[e].level;
    for (std::uint32_t i = e; i != kNone; i = c.ix->entries[i].parent)
        ords[c.ix->entries[i].level] = c.ix->entries[i].ordinal;
    p.Level = level;
    for (std::uint16_t i = 0; i <= kMaxLevel; ++i) p.Ordinals[i] = i <= level ? ords[i] : 0;
}

// Computes single moves over one collection's index without changing it. The level limits apply
// only when the matching useMin or useMax flag is set.
struct Mover {
    const Collection& c;
    bool useMin = false, useMax = false;
    std::uint16_t minL = 0, maxL = kMaxLevel;
    std::uint32_t start = kNone;  // the entry the read started from (code 17)

    std::uint16_t level(std::uint32_t e) const { return c.ix->entries[e].level; }
    bool inLevels(std::uint32_t e) const { return !(useMin && level(e) < minL) && !(useMax && level(e) > maxL); }
    bool isDoc(std::uint32_t e) const { return !c.ix->entries[e].category(); }
    bool isMain(std::uint32_t e) const { return isDoc(e) && c.ix->entries[e].indent == 0; }
    bool unread(std::uint32_t e) const { return isDoc(e) && c.isUnread(c.ix->entries[e].noteId); }
    const std::vector<std::uint32_t>& siblings(std::uint32_t e) const {
        return c.ix->entries[e].parent == kNone ? c.ix->roots : c.ix->kids[c.ix->entries[e].parent];
    }

    // Outline order forwards or backwards from `from` to the first entry that passes;
    // an entry above MinLevel ends the walk, one below MaxLevel is passed over.
    template <typename Pred>
    std::uint32_t scan(std::uint32_t from, bool forward, std::uint32_t limit, Pred pred) const {
        // Entries are stored in outline order, so stepping the index by one steps through the
        // outline. With both limits at 1 and levels 0, 1, 2, 1, 0, a forward scan from index 1
        // passes over index 2 and returns 3; the next scan meets level 0 at index 4 and ends.
        std::uint32_t n = static_cast<std::uint32_t>(c.ix->entries.size());
        std::uint32_t i = from;
        while (true) {
            if (forward) {
                // The limit is exclusive and bounds forward scans only; a caller that wants no
                // limit passes kNone.
                if (i + 1 >= std::min(n, limit)) return kNone;
                ++i;
            } else {
                if (i == 0) return kNone;
                --i;
            }
            if (useMin && level(i) < minL) return kNone;
            if (useMax && level(i) > maxL) continue;
            if (pred(i)) return i;
        }
    }

    // For moves that jump straight to one target: a target outside the limits fails the move,
    // where scan might have gone on to a later entry.
    std::uint32_t checked(std::uint32_t e) const { return e != kNone && inLevels(e) ? e : kNone; }

    // The entry one move of `code` reaches from e, or kNone.
    std::uint32_t move(std::uint32_t e, std::uint16_t code) const {
        const std::uint32_t all = kNone;
        auto any = [](std::uint32_t) { return true; };
        // The low byte selects the move; the level flags in the high bits have already been turned
        // into useMin and useMax. e must be a real index, since most cases use it as a subscript.
        switch (code & 0x00FF) {
            case ZNAV_CURRENT: return e;
            case ZNAV_NEXT: return scan(e, true, all, any);
            case ZNAV_PREV: return scan(e, false, all, any);
            case ZNAV_PARENT: return checked(c.ix->entries[e].parent);
            case ZNAV_CHILD:
                if (c.ix->kids[e].empty() || (useMax && level(e) + 1 > maxL)) return kNone;
                return checked(c.ix->kids[e][0]);
            case ZNAV_NEXT_SIBLING:
            case ZNAV_PREV_SIBLING: {
                const auto& s = siblings(e);
                // Ordinals count from 1 and the vector from 0, so s[o] is the next sibling and s[o
                // - 2] the previous one. For o = 3 these are s[3] and s[1].
                std::uint32_t o = c.ix->entries[e].ordinal;
                if ((code & 0xFF) == ZNAV_NEXT_SIBLING) return o < s.size() ? checked(s[o]) : kNone;
                return o > 1 ? checked(s[o - 2]) : kNone;
            }
            case ZNAV_FIRST_SIBLING: return checked(siblings(e).front());
            case ZNAV_LAST_SIBLING: return checked(siblings(e).back());
            case ZNAV_NEXT_UNREAD: return scan(e, true, all, [&](std::uint32_t i) { return unread(i); });
            case ZNAV_PREV_UNREAD: return scan(e, false, all, [&](std::uint32_t i) { return unread(i); });
            // Climbs from a response to the document with indent 0 above it; a main document
            // returns itself, and a category has none.
            case ZNAV_MAIN: {
                if (!isDoc(e)) return kNone;
                std::uint32_t i = e;
                while (i != kNone && !isMain(i)) i = c.ix->entries[i].parent;
                return checked(i);
            }
            case ZNAV_NEXT_MAIN: return scan(e, true, all, [&](std::uint32_t i) { return isMain(i); });
            case ZNAV_PREV_MAIN: return scan(e, false, all, [&](std::uint32_t i) { return isMain(i); });
            // The subtree of the starting entry ends just before its `end` index. The bound comes
            // from `start`, not e, so repeated moves stay inside the original subtree however deep
            // e has gone.
            case ZNAV_NEXT_DESCENDANT: return scan(e, true, start == kNone ? all : c.ix->entries[start].end, any);
            case ZNAV_NEXT_UNREAD_MAIN:
                return scan(e, true, all, [&](std::uint32_t i) { return isMain(i) && unread(i); });
            case ZNAV_PREV_UNREAD_MAIN:
                return scan(e, false, all, [&](std::uint32_t i) { return isMain(i) && unread(i); });
            // Finds the next entry at any shallower level, not just one level up: from level 2 it
            // accepts level 1 or 0.
            case ZNAV_NEXT_PARENT: {
                std::uint16_t l = level(e);
                return scan(e, true, all, [&](std::uint32_t i) { return level(i) < l; });
            }
            // Goes to the sibling just before e's parent, so it fails when the parent is the first
            // in its list or e is a root.
            case ZNAV_PREV_PARENT: {
                std::uint32_t p = c.ix->entries[e].parent;
                if (p == kNone || c.ix->entries[p].ordinal < 2) return kNone;
                return checked(siblings(p)[c.ix->entries[p].ordinal - 2]);
            }
            case ZNAV_NEXT_CATEGORY: return scan(e, true, all, [&](std::uint32_t i) { return !isDoc(i); });
            case ZNAV_PREV_CATEGORY: return scan(e, false, all, [&](std::uint32_t i) { return !isDoc(i); });
            case ZNAV_NEXT_NONCATEGORY: return scan(e, true, all, [&](std::uint32_t i) { return isDoc(i); });
            case ZNAV_PREV_NONCATEGORY: return scan(e, false, all, [&](std::uint32_t i) { return isDoc(i); });
            default: return kNone;
        }
    }
};

// Rejects unknown flag bits as well as unknown moves. A move added to Mover::move must also be
// listed here, or reads refuse it before it is tried.
bool validCode(std::uint16_t code) {
    if (code & ~(0x00FF | ZNAV_MINLEVEL | ZNAV_MAXLEVEL | ZNAV_STOP_AT_END)) return false;
    switch (code & 0x00FF) {
        case 0:
        case 1:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
        case 34:
        case 41:
        case 42:
        case 43:
        case 44: return true;
        default: return false;
    }
}

// The bytes of one entry for the mask.
std::string entryBytes(Collection& c, std::uint32_t e, std::uint16_t mask) {
    const Entry& en = c.ix->entries[e];
    std::string out;
    if (mask & ZREAD_NOTEID) putU32(out, en.noteId);
    if (mask & ZREAD_NOTECLASS) putU16(out, en.cls);
    if (mask & ZREAD_SIBLINGS)
        putU32(out, static_cast<std::uint32_t>(en.parent == kNone ? c.ix->roots.size() : c.ix->kids[en.parent].size()));
    if (mask & ZREAD_CHILDREN) putU32(out, static_cast<std::uint32_t>(c.ix->kids[e].size()));
    // A subtree occupies the indexes from e up to, but not including, `end`: with e = 4 and end =
    // 9 the descendants are 5 to 8, which is 4.
    if (mask & ZREAD_DESCENDANTS) putU32(out, en.end - e - 1);
    if (mask & ZREAD_INDENT) putU16(out, en.indent);
    if (mask & ZREAD_UNREAD) putU16(out, !en.category() && c.isUnread(en.noteId) ? 1 : 0);
    if (mask & ZREAD_POSITION) {
        ZCOLLPOS p{};
        setPosition(c, e, p);
        p.MinLevel = 0;
        p.MaxLevel = kMaxLevel;
        // The length depends on depth: 8 bytes at Level 0, 16 at Level 2. A reader must look at
        // Level to find where the next field starts.
        out.append(reinterpret_cast<const char*>(&p), 8 + 4 * p.Level);
    }
    if (mask & ZREAD_SUMMARY) out += c.ix->summaryOf(e, c.dataFile->conn);
    return out;
}

ZSTATUS fresh(Collection& c) { return c.refresh(); }

}  // namespace coll
}  // namespace zephrin

using namespace zephrin;
using namespace zephrin::coll;

extern "C" {

// Moves the position by up to skipCount steps, then returns entries starting with the one it
// stands on. *pos is both input and output, so successive calls can walk the collection.
ZSTATUS zphCollReadEntries(ZCOLLHANDLE coll, ZCOLLPOS* pos, uint16_t skipCode, uint32_t skipCount, uint16_t returnCode,
                           uint32_t returnCount, uint16_t mask, ZMEMHANDLE* buffer, uint16_t* bufferLen,
                           uint32_t* skipped, uint32_t* returned, uint16_t* signal) {
    ZPH_ENTER("zphCollReadEntries");
    Collection* c = collGet(coll);
    if (!c) return ZERR_BAD_HANDLE;
    // A null buffer is allowed only when no entries are asked for; the store at the end relies on
    // this.
    if (!pos || (returnCount > 0 && !buffer) || !validCode(skipCode) || !validCode(returnCode))
        return ZERR_BAD_ARGUMENT;
    // Refreshing comes before the position is resolved, because entry indexes are valid only for
    // the index they were looked up in.
    if (ZSTATUS s = fresh(*c)) return s;
    if (buffer) *buffer = 0;
    if (bufferLen) *bufferLen = 0;
    if (skipped) *skipped = 0;
    if (returned) *returned = 0;
    if (signal) *signal = 0;
    bool before = beforeFirst(*pos);
    std::uint32_t cur = before ? kNone : entryAt(*c, *pos);
    if (!before && cur == kNone) return ZERR_NOT_FOUND;

    // Skip.
    std::uint32_t steps = 0;
    auto mover = [&](std::uint16_t code) {
        Mover m{*c};
        m.useMin = (code & ZNAV_MINLEVEL) != 0;
        m.useMax = (code & ZNAV_MAXLEVEL) != 0;
        m.minL = pos->MinLevel;
        m.maxL = pos->MaxLevel;
        // `cur` does not change after the skip, so both movers measure descendants from the entry
        // the call began on.
        m.start = cur;
        return m;
    };
    Mover skip = mover(skipCode);
    std::uint32_t at = cur;
    while (steps < skipCount) {
        std::uint32_t next;
        if (at == kNone)  // before the first entry only "next" reaches one
            next = (skipCode & 0xFF) == ZNAV_NEXT && !c->ix->entries.empty() ? 0 : kNone;
        else next = skip.move(at, skipCode);
        // Running out of entries is not an error: the read goes on from the last entry reached,
        // and *skipped shows how many steps succeeded.
        if (next == kNone) break;
        at = next;
        ++steps;
    }
    if (skipped) *skipped = steps;
    if (at != kNone) setPosition(*c, at, *pos);

    // Return.
    if (returnCount == 0 || at == kNone) return 0;
    Mover ret = mover(returnCode);
    std::string out;
    std::uint32_t count = 0;
    while (true) {
        std::string bytes = entryBytes(*c, at, mask);
        // Set before the size test so that, when the buffer is full, a following call with
        // skipCount 0 resumes at this entry. After a normal end the position is on an entry
        // already returned, so that call would have to skip one.
        setPosition(*c, at, *pos);
        if (out.size() + bytes.size() > kMaxBuffer) {
            if (signal) *signal = ZREAD_SIGNAL_MORE;
            break;  // the position names the first entry not returned
        }
        out += bytes;
        // The count is tested before moving, so the position does not run past the last entry
        // returned. ZNAV_CURRENT never advances and therefore yields one entry at most.
        if (++count == returnCount || (returnCode & 0xFF) == ZNAV_CURRENT) break;
        std::uint32_t next = ret.move(at, returnCode);
        if (next == kNone) break;  // left on the last entry returned
        at = next;
    }
    if (returned) *returned = count;
    // Reached with 0 only when the first entry alone exceeds kMaxBuffer; the signal is then set
    // and no buffer is allocated.
    if (count == 0) return 0;
    ZMEMHANDLE h = 0;
    if (ZSTATUS s = zphMemAlloc(0, static_cast<std::uint32_t>(out.size()), &h)) return s;
    std::uint32_t size = 0;
    std::memcpy(memoryBytes(h, &size), out.data(), out.size());
    *buffer = h;
    // The cast keeps the full length only while kMaxBuffer fits in 16 bits.
    if (bufferLen) *bufferLen = static_cast<std::uint16_t>(out.size());
    return 0;
}

ZSTATUS zphCollGetChangeCount(ZCOLLHANDLE coll, uint32_t* count) {
    ZPH_ENTER("zphCollGetChangeCount");
    Collection* c = collGet(coll);
    if (!c) return ZERR_BAD_HANDLE;
    if (!count) return ZERR_BAD_ARGUMENT;
    // Refreshes first, so the count belongs to the same state of the index that a read would see.
    if (ZSTATUS s = fresh(*c)) return s;
    *count = c->ix->changeCount;
    return 0;
}

}  // extern "C"
