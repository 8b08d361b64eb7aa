// Navigators over a view's collection: every direction against a model of the outline,
// with the entry cache on and off; child navigators, counts, note-ID tables, entries,
// find keys and find by key.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "testsupport/viewbuild.h"
#include "toolkit/cppapi/vkview.h"
#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vfindkey.h"
#include "toolkit/cppapi/ventbody.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vklists.h"
#include "toolkit/cppapi/vktext.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vknotearray.h"
#include "toolkit/cppapi/vnavbody.h"

using namespace viewbuild;

namespace {

// One row of the outline as the stand-in reads it in one go.
struct Model {
    // A note ID for a document. A category's ID has the ZCOLL_CATEGORY bit set, which is how
    // category() tells the two kinds of row apart, so the value can be compared as it stands with
    // what an entry reports.
    std::uint32_t id;
    // Level counts from 0, and Ordinals[0] to Ordinals[Level] give the place at each depth. The
    // second document of the third category has Level 1 and ordinals 3 and 2.
    ZCOLLPOS pos;
    // For a document this is its depth as a response and not its depth in the outline. A main
    // document below a category has level 1 but indent 0, which is why main() looks here and not
    // at level().
    std::uint16_t indent;
    bool unread;
    bool category() const { return (id & ZCOLL_CATEGORY) != 0; }
    bool main() const { return !category() && indent == 0; }
    std::uint16_t level() const { return pos.Level; }
};

// Puts the low byte first by hand, so the result depends neither on the byte order of the machine
// nor on the alignment of p. The bytes 05 01 read as 0x0105.
std::uint16_t word16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Only the ordinals down to Level mean anything, so Level + 1 of them are compared and what lies
// behind is ignored. MinLevel and MaxLevel are left out too: a child navigator's position equals
// the same place read from the whole view. The levels are compared first, so both arrays are read
// to the same length.
bool samePosition(const ZCOLLPOS& a, const ZCOLLPOS& b) {
    return a.Level == b.Level && std::equal(a.Ordinals, a.Ordinals + a.Level + 1, b.Ordinals);
}

// Where a move in the direction from entry i ends by the outline's rules, or -1.
int expectedMove(const std::vector<Model>& rows, std::uint32_t d, int i) {
    // Signed, so that the loops that step backwards can run down to -1 and stop there.
    const int n = static_cast<int>(rows.size());
    auto L = [&](int k) { return rows[k].level(); };
    // Walks away from a row, not testing that row itself, and lets the test decide: -2 means keep
    // looking, -1 gives up, and an index is the answer. Running off either end counts as giving
    // up.
    auto scan = [&](int from, int step, const std::function<int(int)>& test) {
        for (int k = from + step; k >= 0 && k < n; k += step) {
            int r = test(k);
            if (r != -2) return r;
        }
        return -1;
    };
    // A row of the same level is the answer, a deeper one belongs to a sibling in between and is
    // passed over, and a shallower one ends the parent's subtree. With levels 0 1 2 1 0, the next
    // sibling of row 1 is row 3, and row 3 has none because row 4 is shallower.
    auto sibling = [&](int from, int step) {
        return scan(from, step, [&](int k) { return L(k) == L(from) ? k : (L(k) < L(from) ? -1 : -2); });
    };
    // The rows stand with a parent ahead of what is below it, so the nearest earlier row with a
    // lower level is the parent. A row at level 0 finds none and gives -1.
    auto parent = [&](int from) { return scan(from, -1, [&](int k) { return L(k) < L(from) ? k : -2; }); };
    // Remembers the furthest row of the same level before a shallower one ends the group. It
    // starts from i itself, so an only child is its own first and last sibling and the answer is
    // never -1.
    auto edgeSibling = [&](int step) {
        int last = i;
        for (int k = i + step; k >= 0 && k < n && L(k) >= L(i); k += step)
            if (L(k) == L(i)) last = k;
        return last;
    };
    // The search starts one step away from i, so an entry that passes the test itself is not its
    // own next or previous match.
    auto first = [&](int step, const std::function<bool(const Model&)>& ok) {
        return scan(i, step, [&](int k) { return ok(rows[k]) ? k : -2; });
    };
    // The cases take i as a valid index, so the outline has at least one row here. That is why the
    // first and the last entry need no check for an empty list.
    switch (d) {
        // A first child can only be the very next row, because a subtree directly follows its top.
        // If that row is not deeper, the entry has no children.
        case VKVFNAV_CHILD: return i + 1 < n && L(i + 1) > L(i) ? i + 1 : -1;
        case VKVFNAV_FIRST: return 0;
        case VKVFNAV_LAST: return n - 1;
        case VKVFNAV_FIRST_SIBLING: return edgeSibling(-1);
        case VKVFNAV_LAST_SIBLING: return edgeSibling(1);
        case VKVFNAV_MAIN:
            // A category has no main document. A main document answers with itself, and a response
            // looks backwards, where the nearest row with indent 0 is the top of its own thread.
            if (rows[i].category()) return -1;
            return rows[i].main() ? i : first(-1, [](const Model& m) { return m.main(); });
        case VKVFNAV_NEXT: return i + 1 < n ? i + 1 : -1;
        // From row 0 this gives -1, which is also the sign for no match, so the start of the view
        // needs no case of its own.
        case VKVFNAV_PREVIOUS: return i - 1;
        case VKVFNAV_NEXT_CATEGORY: return first(1, [](const Model& m) { return m.category(); });
        case VKVFNAV_PREVIOUS_CATEGORY: return first(-1, [](const Model& m) { return m.category(); });
        case VKVFNAV_NEXT_MAIN: return first(1, [](const Model& m) { return m.main(); });
        case VKVFNAV_PREVIOUS_MAIN: return first(-1, [](const Model& m) { return m.main(); });
        case VKVFNAV_NEXT_NONCATEGORY: return first(1, [](const Model& m) { return !m.category(); });
        case VKVFNAV_PREVIOUS_NONCATEGORY: return first(-1, [](const Model& m) { return !m.category(); });
        // The first shallower row ahead, at whatever depth it stands. With levels 0 1 2 1 0 a move
        // from row 2 ends on row 3, and from row 3 on row 4.
        case VKVFNAV_NEXT_PARENT: return scan(i, 1, [&](int k) { return L(k) < L(i) ? k : -2; });
        case VKVFNAV_PARENT: return parent(i);
        // Goes up first and then to the sibling before the parent. With levels 0 1 0 1 a move from
        // row 3 finds its parent in row 2 and ends on row 0, while from row 1 the parent is the
        // first of its kind and nothing matches.
        case VKVFNAV_PREVIOUS_PARENT: {
            int p = parent(i);
            return p < 0 ? -1 : sibling(p, -1);
        }
        case VKVFNAV_NEXT_SIBLING: return sibling(i, 1);
        case VKVFNAV_PREVIOUS_SIBLING: return sibling(i, -1);
        case VKVFNAV_NEXT_UNREAD: return first(1, [](const Model& m) { return m.unread; });
        case VKVFNAV_PREVIOUS_UNREAD: return first(-1, [](const Model& m) { return m.unread; });
        case VKVFNAV_NEXT_UNREAD_MAIN: return first(1, [](const Model& m) { return m.unread && m.main(); });
        case VKVFNAV_PREVIOUS_UNREAD_MAIN: return first(-1, [](const Model& m) { return m.unread && m.main(); });
        default: return -1;
    }
}

// Gives each test a fresh database and the means to compare a navigator with the truth. generate()
// fills the database and makes a view, outline() reads that view with the C calls alone, and
// open() puts the navigator under test on it. Tests that swap the database must replace h_
// together with db_.
class Navigators : public Layer {
protected:
    // The base class goes first because buildDatabase needs its session. The raw handle is taken
    // from the database object, so documents added through h_ land in the same database that the
    // navigators read.
    void SetUp() override {
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"navigate.hzf", "Navigation", {}, "", ""}, &db_);
        h_ = db_.GetDatabaseHandle();
    }
    // Throwing is switched off before anything is let go, whatever mode a test left behind. The
    // handles are then given up from the inside out: the navigator, the view it stands on, the
    // database, and last the session in the base class.
    void TearDown() override {
        VkSetThrowMode(false);
        nav_ = VkVFNavigator();
        view_ = VkViewFolder();
        db_.Close();
        db_ = VkDatabase();
        Layer::TearDown();
    }

    // A categorized view ("Cat" categorized, "Subj" sorted) of generated documents: some
    // in two categories, some in none, response chains, every third unread.
    std::uint32_t generate(int count, unsigned seed, const std::string& name = "Generated") {
        // The same count and seed give the same documents on each run, since the sequence of this
        // generator is laid down by the standard. The tests rely on that when they demand a
        // minimum number of rows.
        std::mt19937 rng(seed);
        std::vector<ZUNID> unids;
        for (int i = 0; i < count; ++i) {
            std::vector<Item> items;
            std::string subject = "s" + std::to_string(rng() % 1000);
            items.push_back({"Subj", text(subject)});
            // About one document in four answers an earlier one. The parent is drawn from the
            // documents made so far, so it exists already and may itself be a response, which is
            // how chains grow. The test for i > 0 also keeps the modulo away from an empty list.
            if (i > 0 && rng() % 4 == 0) {
                items.push_back({"$REF", refTo(unids[rng() % unids.size()])});
            } else {
                // Of six equal chances one gives two categories, which may turn out the same, one
                // gives none, and the other four give a single category from c0 to c4.
                int kind = static_cast<int>(rng() % 6);
                if (kind == 0)
                    items.push_back({"Cat", viewbuild::textList(
                                                {"c" + std::to_string(rng() % 5), "c" + std::to_string(rng() % 5)})});
                else if (kind != 1) items.push_back({"Cat", text("c" + std::to_string(rng() % 5))});
            }
            ZUNID unid{};
            std::uint32_t id = addDoc(h_, items, &unid);
            unids.push_back(unid);
            // Counts from document 0, so 40 documents give 14 unread ones: 0, 3, 6 and so on up to
            // 39.
            if (i % 3 == 0) zphUnreadMark(h_, nullptr, id, 1);
        }
        return makeView(h_, name, {{"Cat", "Category", "", 0x0003, 0x0100, 0}, {"Subj", "Subject", "", 0x0001, 0, 0}});
    }

    // The outline as the stand-in reads it.
    std::vector<Model> outline(std::uint32_t view) {
        // Reads with the C interface and without a navigator or its entry cache, so the expected
        // outline does not depend on the code that is tested against it.
        ZIDTABLE unread = 0;
        zphDbGetUnreadTable(h_, nullptr, 1, &unread);
        ZCOLLHANDLE coll = 0;
        check(zphCollOpen(h_, h_, view, 0, unread, &coll), "open");
        std::vector<Model> rows;
        ZCOLLPOS pos{};
        // The position starts as zeros, ahead of the first entry, so the first read has to step
        // once to reach it. Later rounds skip nothing and take up at pos as the call before left
        // it.
        std::uint16_t skip = 1;
        for (;;) {
            // Each round gets a buffer of its own, which is freed here once its rows have been
            // copied out.
            ZMEMHANDLE buffer = 0;
            std::uint16_t len = 0, signal = 0;
            std::uint32_t skipped = 0, returned = 0;
            std::uint16_t mask = ZREAD_NOTEID | ZREAD_INDENT | ZREAD_UNREAD | ZREAD_POSITION;
            ZSTATUS s = zphCollReadEntries(coll, &pos, ZNAV_NEXT, skip, ZNAV_NEXT, 0xFFFFFFFF, mask, &buffer, &len,
                                           &skipped, &returned, &signal);
            // An error or a missing buffer ends the reading with the rows collected so far, which
            // for an empty view is an empty list.
            if (s || !buffer) break;
            for (const Row& r : parseBuffer(buffer, len, mask)) rows.push_back({r.id, r.pos, r.indent, r.unread != 0});
            zphMemFree(buffer);
            // One buffer may not hold the whole view. As long as the signal says there is more,
            // the loop goes on, so the caller gets the complete outline whatever the size of a
            // buffer.
            if (!(signal & ZREAD_SIGNAL_MORE)) break;
            skip = 0;
        }
        // The collection was opened with the unread table, so it is closed before that table is
        // destroyed.
        zphCollClose(coll);
        zphIDDestroy(unread);
        return rows;
    }

    // The view opened once (the navigators under test come on top of its own).
    VkViewFolderBody* viewBody(std::uint32_t view) {
        // Asking again for the view already held gives back the same body, so several navigators
        // in one test share one open view. Asking for another view lets go of the first and opens
        // the new one.
        if (view_.GetViewFolderBody() && view_.GetNoteID() == view) return view_.GetViewFolderBody();
        view_ = VkViewFolder();
        view_.Assign(&db_, view);
        EXPECT_EQ(view_.Open(), 0u);
        return view_.GetViewFolderBody();
    }

    // A navigator body over the view; the handle in nav_ unless another is given.
    VKSTATUS open(std::uint32_t view, std::uint32_t flags, std::uint32_t cacheSize, const VkVFPosition* start = nullptr,
                  std::uint32_t levels = 0, VkVFNavigator* into = nullptr) {
        // The constructor reports through status and not through the handle. The last argument is
        // true, so cacheSize counts as given; the cache test passes false where it wants the
        // environment setting to decide.
        VKSTATUS status = 0;
        auto* body = new VkVFNavigatorBody(viewBody(view), &status, h_, start, levels, flags, cacheSize, true);
        // A body that failed to open has not been handed to a navigator handle yet, so it is
        // deleted here. After the assignment below, the handle looks after it.
        if (status) {
            delete body;
            return status;
        }
        *(into ? into : &nav_) = body;
        return 0;
    }

    VkDatabase db_;
    // The raw handle of db_. It is no longer good once db_ closes, so tests that build another
    // database fetch it again.
    ZDBHANDLE h_ = 0;
    VkViewFolder view_;
    VkVFNavigator nav_;
};

// Every direction from every entry of a small tree ends where the outline's rules say,
// with the cache off, with a short cache and with the default one.
TEST_F(Navigators, EveryDirectionFromEveryEntryFollowsTheOutline) {
    // There are more rows than the 40 documents because categories have rows of their own and a
    // document in two categories stands in the outline twice.
    std::uint32_t view = generate(40, 7);
    std::vector<Model> rows = outline(view);
    ASSERT_GT(rows.size(), 45u);
    ASSERT_TRUE(rows[0].category());
    for (std::uint32_t cache : {0u, 5u, 100u}) {
        SCOPED_TRACE("cache " + std::to_string(cache));
        // The unread list has to be asked for here. Without it the unread directions answer with
        // an error status instead of an entry, as the test on missing unread lists shows.
        ASSERT_EQ(open(view, VKVFNAV_OPEN_UNREAD_LIST, cache), 0u);
        EXPECT_EQ(nav_.GetVFNavigatorBody()->GetCount(), rows.size());
        VkVFEntry entry;
        ASSERT_EQ(nav_.GotoFirst(&entry), 0u);
        // The navigator itself advances one row per round and the check on its position keeps it
        // in step with i. The directions are tried on copies, so none of them disturbs the
        // starting point of the next.
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            ASSERT_TRUE(samePosition(*nav_.GetPosition().GetCollectionPosition(), rows[i].pos)) << i;
            for (std::uint32_t d = 0; d < VKVFNAV_COUNT; ++d) {
                // A copy moves on its own and leaves nav_ where it stands. A new one is taken per
                // direction because the move before may have carried the last one anywhere.
                VkVFNavigator probe(nav_);
                VkVFEntry got;
                VKSTATUS s = probe.Goto(d, &got);
                int want = expectedMove(rows, d, i);
                // No match is an expected answer for many of the pairs, so it is compared as a
                // status and the entry is not looked at.
                if (want < 0) {
                    EXPECT_EQ(s, VKWARN_NO_MATCH) << "from " << i << " direction " << d;
                    continue;
                }
                ASSERT_EQ(s, 0u) << "from " << i << " direction " << d;
                EXPECT_TRUE(samePosition(*probe.GetPosition().GetCollectionPosition(), rows[want].pos))
                    << "from " << i << " direction " << d << " expected " << want;
                ASSERT_NE(got.GetVFEntryBody(), nullptr);
                EXPECT_EQ(got.GetVFEntryBody()->GetNoteID(), rows[want].id) << "from " << i << " direction " << d;
                EXPECT_EQ(got.GetVFEntryBody()->IsUnread(), rows[want].unread);
                // Without an entry only the position moves, to the same place.
                VkVFNavigator bare(nav_);
                ASSERT_EQ(bare.Goto(d, nullptr), 0u);
                EXPECT_TRUE(samePosition(*bare.GetPosition().GetCollectionPosition(), rows[want].pos));
            }
            // The step is left out on the last row, where it would answer no match and fail the
            // assertion.
            if (i + 1 < static_cast<int>(rows.size())) {
                ASSERT_EQ(nav_.GotoNext(nullptr), 0u);
            }
        }
        nav_ = VkVFNavigator();
    }
}

// The generated view of 500 documents walks the same with the cache on and off, and
// the walks pick the entries the outline says.
TEST_F(Navigators, AGeneratedViewWalksTheSameWithTheCacheOnAndOff) {
    std::uint32_t view = generate(500, 11);
    std::vector<Model> rows = outline(view);
    ASSERT_GT(rows.size(), 550u);
    // One way through the view: where it starts, the direction repeated until nothing more is
    // found, and a test that says which outline rows it ought to visit. The expected list is built
    // from that test alone, without following any directions.
    struct Walk {
        std::uint32_t start, step;
        std::function<bool(const Model&)> picks;
        bool backwards;
    };
    // The step and the test of a line must describe the same rows. The sibling walk, for example,
    // starts on the first row at level 0 and so meets the rows of level 0 and no others.
    const std::vector<Walk> walks = {
        {VKVFNAV_FIRST, VKVFNAV_NEXT, [](const Model&) { return true; }, false},
        {VKVFNAV_LAST, VKVFNAV_PREVIOUS, [](const Model&) { return true; }, true},
        {VKVFNAV_FIRST, VKVFNAV_NEXT_CATEGORY, [](const Model& m) { return m.category(); }, false},
        {VKVFNAV_LAST, VKVFNAV_PREVIOUS_MAIN, [](const Model& m) { return m.main(); }, true},
        {VKVFNAV_FIRST, VKVFNAV_NEXT_MAIN, [](const Model& m) { return m.main(); }, false},
        {VKVFNAV_FIRST, VKVFNAV_NEXT_NONCATEGORY, [](const Model& m) { return !m.category(); }, false},
        {VKVFNAV_FIRST, VKVFNAV_NEXT_UNREAD, [](const Model& m) { return m.unread; }, false},
        {VKVFNAV_LAST, VKVFNAV_PREVIOUS_UNREAD_MAIN, [](const Model& m) { return m.unread && m.main(); }, true},
        {VKVFNAV_FIRST, VKVFNAV_NEXT_SIBLING, [](const Model& m) { return m.level() == 0; }, false},
    };
    // A cache of 7 is far shorter than the view, so the walks cross the edges of its runs many
    // times, while 0 reads without a cache.
    for (std::uint32_t cache : {0u, 100u, 7u}) {
        SCOPED_TRACE("cache " + std::to_string(cache));
        ASSERT_EQ(open(view, VKVFNAV_OPEN_UNREAD_LIST, cache), 0u);
        for (const Walk& w : walks) {
            SCOPED_TRACE("step " + std::to_string(w.step));
            std::vector<std::uint32_t> want;
            for (const Model& m : rows)
                if (w.picks(m)) want.push_back(m.id);
            // The outline runs forwards, so the expected list is turned round for the walks that
            // start at the end.
            if (w.backwards) std::reverse(want.begin(), want.end());
            std::vector<std::uint32_t> got;
            VkVFEntry entry;
            ASSERT_EQ(nav_.Goto(w.start, &entry), 0u);
            // The starting entry came from First or Last, which do not look at what the walk is
            // after. It counts only if the walk's test accepts it: row 0 is a category here, so
            // the walk over main documents begins with the first step instead.
            if (w.picks(rows[w.backwards ? rows.size() - 1 : 0])) got.push_back(entry.GetVFEntryBody()->GetNoteID());
            VKSTATUS s;
            while ((s = nav_.Goto(w.step, &entry)) == 0) got.push_back(entry.GetVFEntryBody()->GetNoteID());
            // A walk must end because there is nothing further. Any other status would also leave
            // the loop, and is told apart here.
            EXPECT_EQ(s, VKWARN_NO_MATCH);
            EXPECT_EQ(got, want);
        }
        // The note-ID table holds every document once, whatever its categories.
        ZIDTABLE ids = 0;
        ASSERT_EQ(nav_.GetNoteIDTable(&ids), 0u);
        EXPECT_EQ(zphIDEntries(ids), 500u);
        // Asking twice gives the same table handle, so the table stays with the navigator and the
        // test does not destroy it.
        ZIDTABLE again = 0;
        ASSERT_EQ(nav_.GetNoteIDTable(&again), 0u);
        EXPECT_EQ(again, ids);
        nav_ = VkVFNavigator();
    }
}

// A child navigator walks only below its start, as deep as its levels allow, and counts
// what it walks.
TEST_F(Navigators, ChildNavigatorsKeepToTheirSubtreeAndLevels) {
    std::uint32_t view = generate(60, 3);
    std::vector<Model> rows = outline(view);
    // The category with the deepest subtree.
    int parent = -1;
    size_t best = 0;
    // Tries each category and keeps the one with the most rows below it, provided some of those
    // stand deeper than level 1. Without such a row the run with unlimited levels and the run with
    // one level would expect the same entries.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].category()) continue;
        size_t end = i + 1;
        bool deep = false;
        while (end < rows.size() && rows[end].level() > 0) deep |= rows[end++].level() > 1;
        // The difference counts the category itself as well, which does no harm since the numbers
        // are only compared with each other.
        if (deep && end - i > best) best = end - i, parent = static_cast<int>(i);
    }
    ASSERT_GE(parent, 0);
    std::vector<int> subtree;
    // With one categorized column the categories stand at level 0, so the subtree runs from the
    // next row up to the next row of level 0 or the end of the view.
    for (size_t k = parent + 1; k < rows.size() && rows[k].level() > 0; ++k) subtree.push_back(static_cast<int>(k));
    VkVFPosition start(&rows[parent].pos);
    // A value of 0 sets no limit, and 1 stops at the direct children of the start.
    for (std::uint32_t levels : {0u, 1u}) {
        for (std::uint32_t cache : {0u, 100u}) {
            SCOPED_TRACE("levels " + std::to_string(levels) + " cache " + std::to_string(cache));
            VkVFNavigator child;
            ASSERT_EQ(open(view, 0, cache, &start, levels, &child), 0u);
            const ZCOLLPOS& p = *child.GetPosition().GetCollectionPosition();
            // The start is at level 0, so the navigator begins at level 0 + 1 = 1 and may not go
            // above it. With one level allowed the maximum is 1 as well, otherwise it is 31.
            EXPECT_EQ(p.Level, 1);
            EXPECT_EQ(p.MinLevel, 1);
            EXPECT_EQ(p.MaxLevel, levels ? 1 : 31);
            std::vector<std::uint32_t> want;
            for (int k : subtree)
                if (!levels || rows[k].level() == 1) want.push_back(rows[k].id);
            EXPECT_EQ(child.GetVFNavigatorBody()->GetCount(), want.size());
            std::vector<std::uint32_t> got;
            VkVFEntry e;
            for (VKSTATUS s = child.GotoFirst(&e); s == 0; s = child.GotoNext(&e))
                got.push_back(e.GetVFEntryBody()->GetNoteID());
            EXPECT_EQ(got, want);
            // Backwards from the last, and never up out of the subtree.
            got.clear();
            // Each entry is put at the front, so a walk from the last to the first yields the list
            // in view order and can be held against the same expected one.
            for (VKSTATUS s = child.GotoLast(&e); s == 0; s = child.GotoPrevious(&e))
                got.insert(got.begin(), e.GetVFEntryBody()->GetNoteID());
            EXPECT_EQ(got, want);
            ASSERT_EQ(child.GotoFirst(nullptr), 0u);
            // The parent is an entry of the view but lies outside this navigator's reach, so the
            // move up finds nothing instead of landing on the category.
            EXPECT_EQ(child.GotoParent(nullptr), VKWARN_NO_MATCH);
            EXPECT_EQ(child.GotoPreviousSibling(nullptr), VKWARN_NO_MATCH);
            // Its documents' note IDs, once each.
            ZIDTABLE ids = 0;
            ASSERT_EQ(child.GetNoteIDTable(&ids), 0u);
            // A table holds an ID once, so the expected IDs are sorted and doubles removed before
            // the two numbers are compared.
            std::vector<std::uint32_t> docs = want;
            std::sort(docs.begin(), docs.end());
            docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
            EXPECT_EQ(zphIDEntries(ids), docs.size());
            for (std::uint32_t id : docs) EXPECT_TRUE(zphIDIsPresent(ids, id));
            // Counts of the first child as this navigator walks it.
            ASSERT_EQ(child.GotoFirst(&e), 0u);
            int first = subtree[0];
            std::uint32_t below = 0;
            // Counts the rows below the first child until the level comes back to its own. With a
            // level limit the expression adds 0 for each, because the navigator cannot reach
            // deeper than that child.
            for (size_t k = first + 1; k < rows.size() && rows[k].level() > rows[first].level(); ++k) below += !levels;
            EXPECT_EQ(e.GetVFEntryBody()->GetDescendantCount(), below);
            EXPECT_GE(e.GetVFEntryBody()->GetSiblingCount(), 1u);
        }
    }
    // A start that has no children, and one without a buffer.
    int leaf = subtree.back();
    VkVFPosition none(&rows[leaf].pos);
    VkVFNavigator child;
    EXPECT_EQ(open(view, 0, 100, &none, 0, &child), 0xC0000003u);
    VkVFPosition empty(static_cast<const COLLECTIONPOSITION*>(nullptr));
    empty = static_cast<const COLLECTIONPOSITION*>(nullptr);
    // A position with no buffer behind it is refused with another status than a good position that
    // has no children, so a caller can tell the two apart.
    EXPECT_EQ(open(view, 0, 100, &empty, 0, &child), 0xC0000021u);
}

// Begins with a view that has no entries, where every direction finds nothing, and goes on to the
// errors that need entries: no unread list, a direction out of range, a failing read, a closed
// navigator, a handle without a body and a collection that will not open.
TEST_F(Navigators, EmptyViewsMissingUnreadListsAndBadArguments) {
    std::uint32_t view = makeView(h_, "Empty", {{"Subj", "Subject", "", 0x0001, 0, 0}});
    ASSERT_EQ(open(view, 0, 100), 0u);
    EXPECT_EQ(nav_.GetVFNavigatorBody()->GetCount(), 0u);
    VkVFEntry e;
    // The unread directions are among these although no unread list was opened. In an empty view
    // they answer no match; the status for the missing list comes once there are entries, as the
    // next block shows.
    for (std::uint32_t d = 0; d < VKVFNAV_COUNT; ++d) EXPECT_EQ(nav_.Goto(d, &e), VKWARN_NO_MATCH) << d;
    EXPECT_EQ(e.GetVFEntryBody(), nullptr);

    addDoc(h_, {{"Subj", text("a")}});
    addDoc(h_, {{"Subj", text("b")}});
    ASSERT_EQ(open(view, 0, 0), 0u);
    EXPECT_EQ(nav_.GotoNextUnread(&e), 0xC000006Fu);
    // The directions run from 0 to VKVFNAV_COUNT - 1, so the count itself is the first value that
    // stands for none.
    EXPECT_EQ(nav_.Goto(VKVFNAV_COUNT, &e), 0xC000001Bu);
    // First without an entry is settled without reading.
    zphTestInjectStatus("zphCollReadEntries", 1, ZERR_DISK);
    EXPECT_EQ(nav_.GotoFirst(nullptr), 0u);
    EXPECT_EQ(nav_.GotoNext(&e), ZERR_DISK);
    zphTestReset();
    // The failed read did not spoil the navigator: the same move succeeds once the reads work
    // again.
    ASSERT_EQ(nav_.GotoNext(&e), 0u);
    // Copies move separately but share what Close shuts, so closing one leaves the other closed
    // too.
    VkVFNavigator copy(nav_);
    EXPECT_EQ(nav_.Close(), 0u);
    EXPECT_EQ(copy.GotoFirst(&e), 0xC000006Cu);
    // A handle without a body raises the status it was given.
    VkVFNavigator bare;
    EXPECT_EQ(bare.GotoNext(&e), 0xC0000020u);
    // The move returns the status set here, while GetDatabase has no status to return and throws
    // the same one.
    bare.SetNullBodyError(0xC0000067u);
    EXPECT_EQ(bare.GotoNext(&e), 0xC0000067u);
    EXPECT_EQ(thrownBy([&] { bare.GetDatabase(); }), 0xC0000067u);
    // A collection that cannot be opened.
    VkViewFolderBody* body = viewBody(view);
    zphTestInjectStatus("zphCollOpen", 1, ZERR_NO_COLLECTION);
    VKSTATUS status = 0;
    // The object exists even though its collection could not be opened, so whoever created it
    // still has to delete it.
    auto* failed = new VkVFNavigatorBody(body, &status, h_, nullptr, 0, 0, 100, true);
    EXPECT_EQ(status, static_cast<VKSTATUS>(ZERR_NO_COLLECTION));
    delete failed;
}

// The cache reads runs of entries and answers moves inside them without reading.
TEST_F(Navigators, TheCacheAnswersFromItsRunAndRefillsAtItsEdges) {
    // The documents are added after the view is made, with subjects from s100 to s139. They have
    // equal length, so the order of the view is the order in which they were added.
    std::uint32_t flat = makeView(h_, "Flat", {{"Subj", "Subject", "", 0x0001, 0, 0}}, "", 0x0002);
    for (int i = 0; i < 40; ++i) addDoc(h_, {{"Subj", text("s" + std::to_string(100 + i))}});
    ASSERT_EQ(open(flat, 0, 100), 0u);
    // A reference into the navigator's body, good only as long as nav_ keeps that body. This is
    // why the second part of the test fetches its own after opening anew.
    VkVFCache& cache = nav_.GetVFNavigatorBody()->GetCache();
    VkVFEntry e;
    ASSERT_EQ(nav_.GotoFirst(&e), 0u);
    // The 40 entries fit into a run of up to 100, so one read takes in the whole view and reaches
    // both ends.
    EXPECT_EQ(cache.GetCount(), 40u);
    EXPECT_EQ(cache.GetOffset(), 0);
    // From here a read would fail. The moves to the last entry, back to the first and past the
    // start succeed or answer no match all the same, so they were settled from the run held in
    // memory.
    zphTestInjectStatus("zphCollReadEntries", 1, ZERR_DISK);
    ASSERT_EQ(nav_.GotoLast(&e), 0u);
    EXPECT_EQ(nav_.GetPosition().GetCollectionPosition()->Ordinals[0], 40u);
    ASSERT_EQ(nav_.GotoFirst(&e), 0u);
    EXPECT_EQ(nav_.GetPosition().GetCollectionPosition()->Ordinals[0], 1u);
    EXPECT_EQ(nav_.GotoPrevious(&e), VKWARN_NO_MATCH);
    zphTestReset();

    // The subjects now go on to s599 and are still three digits long, so entry number i + 1 is the
    // document with s followed by 100 + i.
    for (int i = 40; i < 500; ++i) addDoc(h_, {{"Subj", text("s" + std::to_string(100 + i))}});
    ASSERT_EQ(open(flat, 0, 100), 0u);
    VkVFCache& big = nav_.GetVFNavigatorBody()->GetCache();
    ASSERT_EQ(nav_.GotoFirst(&e), 0u);
    EXPECT_EQ(big.GetCount(), 100u);
    EXPECT_EQ(big.GetOffset(), -1);
    // After 99 steps the navigator stands on index 99, the last of a run of 100. The next step has
    // to leave the run.
    for (int i = 1; i < 100; ++i) ASSERT_EQ(nav_.GotoNext(nullptr), 0u);
    ASSERT_EQ(big.GetCurrent(), 99);
    ASSERT_EQ(nav_.GotoNext(&e), 0u);  // the 101st: a new run starts there
    EXPECT_EQ(big.GetCurrent(), 0);
    EXPECT_EQ(nav_.GetPosition().GetCollectionPosition()->Ordinals[0], 101u);
    // Back from the first of that run: a run read backwards, ending on the target.
    ASSERT_EQ(nav_.GotoPrevious(&e), 0u);
    // Entry 100 is not in the run that starts at 101. The new run covers entries 1 to 100 with the
    // target at its end, so further steps back need no reading.
    EXPECT_EQ(nav_.GetPosition().GetCollectionPosition()->Ordinals[0], 100u);
    EXPECT_EQ(big.GetCurrent(), static_cast<std::int32_t>(big.GetCount()) - 1);
    EXPECT_EQ(big.GetCount(), 100u);

    // The setting turns it off (or sets its size) for navigators that read it.
    ASSERT_EQ(
        session_->SetEnvironmentString(VkString::FromGMBCS("$VKCPPAPI_MAX_CACHE_ENTRIES"), VkString::FromGMBCS("0")),
        0u);
    VKSTATUS status = 0;
    // The last argument is false here, so the setting takes the place of the size 100 that is
    // passed.
    VkVFNavigatorBody* body = new VkVFNavigatorBody(viewBody(flat), &status, h_, nullptr, 0, 0, 100, false);
    ASSERT_EQ(status, 0u);
    nav_ = body;
    ASSERT_EQ(nav_.GotoNext(&e), 0u);
    EXPECT_EQ(body->GetCache().GetMaxCount(), 0u);
    EXPECT_EQ(body->GetCache().GetCount(), 0u);
    // Text that is not a number does not count as a size, and the navigator falls back on the 100
    // it was given.
    session_->SetEnvironmentString(VkString::FromGMBCS("$VKCPPAPI_MAX_CACHE_ENTRIES"), VkString::FromGMBCS("x"));
    body = new VkVFNavigatorBody(viewBody(flat), &status, h_, nullptr, 0, 0, 100, false);
    nav_ = body;
    EXPECT_EQ(body->GetCache().GetMaxCount(), 100u);
}

// Starts each test with nav_ on a small view whose outline is easy to follow: 1 is category a with
// Apple, apple pie, Apricot and Cherry as 1.1 to 1.4, and 2 is category b with Banana and Cherry
// as 2.1 and 2.2.
class Finds : public Navigators {
protected:
    void SetUp() override {
        Navigators::SetUp();
        // Category "a": Apple, apple pie, Apricot; "b": Banana; and Cherry in both.
        for (auto [cat, subj] : std::vector<std::pair<std::vector<std::string>, std::string>>{
                 {{"a"}, "Apple"}, {{"a"}, "apple pie"}, {{"a"}, "Apricot"}, {{"b"}, "Banana"}, {{"a", "b"}, "Cherry"}})
            ids[subj] = addDoc(h_, {{"Cat", viewbuild::textList(cat)}, {"Subj", text(subj)}});
        view =
            makeView(h_, "Fruit", {{"Cat", "Category", "", 0x0003, 0x0100, 0}, {"Subj", "Subject", "", 0x0001, 0, 0}});
        ASSERT_EQ(open(view, 0, 100), 0u);
    }
    // The order of the texts matters: the first key is held against the first sorted column, here
    // the category, and the second against the subject.
    VkVFFindKeys keys(std::initializer_list<const char*> texts) {
        VkVFFindKeys k;
        for (const char* t : texts) k.Append(VkString::FromGMBCS(t));
        return k;
    }
    // Note IDs by subject. Cherry stands in two categories but is one document, so it has one ID
    // here.
    std::map<std::string, std::uint32_t> ids;
    std::uint32_t view = 0;
};

TEST_F(Finds, KeysFindCategoriesDocumentsAndRuns) {
    VkVFFindOptions whole;
    whole.SetMatchWholeWord(true);
    struct Case {
        std::vector<const char*> keys;
        VkVFFindOptions* options;
        VKSTATUS status;
        std::uint32_t count;
        std::string doc;  // empty: a category
    };
    // Two keys must both fit: b with cherry finds the Cherry below b, although the same document
    // also stands below a. With whole words, apple no longer takes in apple pie, and the count
    // drops from 2 to 1.
    const std::vector<Case> cases = {
        {{"a"}, nullptr, 0, 1, ""},                // one equal key lands on the category
        {{"a", "apple"}, nullptr, 0, 2, "Apple"},  // partial, any case: Apple, apple pie
        {{"a", "apple"}, &whole, 0, 1, "Apple"},
        {{"b", "cherry"}, &whole, 0, 1, "Cherry"},
        {{"a", "kiwi"}, nullptr, VKWARN_NO_MATCH, 0, ""},
        {{"z"}, nullptr, VKWARN_NO_MATCH, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys[0]) + (c.keys.size() > 1 ? std::string("/") + c.keys[1] : ""));
        VkVFFindKeys k;
        for (const char* t : c.keys) k.Append(VkString::FromGMBCS(t));
        VkVFEntry e;
        // Starts with a value no case expects, so a find without a match has to write the 0
        // itself.
        std::uint32_t count = 99;
        // Each case searches with a copy. A find moves the navigator, and nav_ should be at the
        // same place for each of them.
        VkVFNavigator copy(nav_);
        ASSERT_EQ(copy.Find(k, c.options, &e, &count, nullptr), c.status);
        EXPECT_EQ(count, c.count);
        if (c.status) continue;
        ASSERT_NE(e.GetVFEntryBody(), nullptr);
        if (c.doc.empty()) EXPECT_EQ(e.GetVFEntryBody()->GetKind(), VKVFENTRY_CATEGORY);
        else EXPECT_EQ(e.GetVFEntryBody()->GetNoteID(), ids[c.doc]);
        // The navigator now stands there.
        EXPECT_TRUE(copy.GetPosition() == e.GetVFEntryBody()->GetPosition());
    }
    // The view has two sorted columns, so a third key has nothing to be compared with and the find
    // is refused. An empty list of keys is refused with a status of its own.
    VkVFFindKeys three = keys({"a", "b", "c"});
    EXPECT_EQ(nav_.Find(three, nullptr, nullptr, nullptr, nullptr), 0xC0000088u);
    VkVFFindKeys none;
    EXPECT_EQ(nav_.Find(none, nullptr, nullptr, nullptr, nullptr), 0xC0000021u);
}

TEST_F(Finds, AMatchNavigatorHoldsExactlyTheMatches) {
    // "a" then "Ap": Apple, apple pie, Apricot; Cherry follows them under "a".
    VkVFFindKeys k = keys({"a", "ap"});
    for (std::uint32_t cache : {0u, 100u}) {
        SCOPED_TRACE("cache " + std::to_string(cache));
        // Opened again with each size, since the match navigator is made by a find through this
        // one.
        ASSERT_EQ(open(view, 0, cache), 0u);
        VkVFNavigator matches;
        std::uint32_t count = 0;
        ASSERT_EQ(nav_.Find(k, nullptr, nullptr, &count, &matches), 0u);
        ASSERT_EQ(count, 3u);
        EXPECT_EQ(matches.GetVFNavigatorBody()->GetCount(), 3u);
        std::vector<std::uint32_t> got;
        VkVFEntry e;
        VKSTATUS s = matches.GotoFirst(&e);
        for (; s == 0; s = matches.GotoNext(&e)) got.push_back(e.GetVFEntryBody()->GetNoteID());
        EXPECT_EQ(s, VKWARN_NO_MATCH);
        // The walk ends after Apricot although Cherry comes next in the same category, so the end
        // is set by the matches and not by the category.
        EXPECT_EQ(got, (std::vector<std::uint32_t>{ids["Apple"], ids["apple pie"], ids["Apricot"]}));
        if (cache) {
            // The cache may hold up to 100 entries, but its run stops with the three matches and
            // does not take in the entries behind them.
            EXPECT_LE(matches.GetVFNavigatorBody()->GetCache().GetCount(), 3u);
        }
        ASSERT_EQ(matches.GotoLast(&e), 0u);
        EXPECT_EQ(e.GetVFEntryBody()->GetNoteID(), ids["Apricot"]);
        ASSERT_EQ(matches.GotoPrevious(&e), 0u);
        EXPECT_EQ(e.GetVFEntryBody()->GetNoteID(), ids["apple pie"]);
        // The matches form a plain list. Their category is not part of it, so moves to a child, a
        // parent or a category have nowhere to go.
        EXPECT_EQ(matches.GotoChild(&e), VKWARN_NO_MATCH);
        EXPECT_EQ(matches.GotoParent(&e), VKWARN_NO_MATCH);
        EXPECT_EQ(matches.GotoNextCategory(&e), VKWARN_NO_MATCH);
        ZIDTABLE table = 0;
        ASSERT_EQ(matches.GetNoteIDTable(&table), 0u);
        EXPECT_EQ(zphIDEntries(table), 3u);
        // Searching again inside the matches is not possible and gives a status.
        EXPECT_EQ(matches.Find(k, nullptr, nullptr, nullptr, nullptr), 0xC0000071u);
    }
    // A "less than" run ends at its match: the navigator still starts at the first.
    VkVFFindOptions less;
    less.SetComparison(VKVFCOMPARISON_LESS);
    // The first key must be equal to the category, and the last decides the comparison. Below a,
    // Apple, apple pie and Apricot come before c. Cherry is compared by its first letter, which
    // equals the key, so it is not less, and the count is 3.
    VkVFFindKeys b = keys({"a", "c"});
    VkVFNavigator before;
    std::uint32_t count = 0;
    ASSERT_EQ(nav_.Find(b, &less, nullptr, &count, &before), 0u);
    ASSERT_EQ(count, 3u);
    VkVFEntry e;
    ASSERT_EQ(before.GotoFirst(&e), 0u);
    EXPECT_EQ(e.GetVFEntryBody()->GetNoteID(), ids["Apple"]);
    // A count the interface cannot give: found again without one, and counted as one.
    zphTestInjectStatus("zphCollFindByKey", 1, ZERR_COUNT_UNAVAILABLE);
    count = 0;
    ASSERT_EQ(nav_.Find(k, nullptr, nullptr, &count, nullptr), 0u);
    EXPECT_EQ(count, 1u);
}

// In a view without categories the matches are top-level entries: the match navigator
// walks them with the cache on as with it off, and so does the view's own find.
TEST_F(Navigators, MatchesAtTheTopLevelWalkWithTheCacheOnAndOff) {
    std::uint32_t flat = makeView(h_, "Flat", {{"Subj", "Subject", "", 0x0001, 0, 0}});
    std::vector<std::uint32_t> aps;
    for (const char* subj : {"Apple", "Apricot", "Banana", "ape", "Cherry"}) {
        std::uint32_t id = addDoc(h_, {{"Subj", text(subj)}});
        if (subj[0] == 'A' || subj[0] == 'a') aps.push_back(id);
    }
    // Sorted by note ID, as the result will be, so the test does not depend on how the view orders
    // ape and Apple.
    std::sort(aps.begin(), aps.end());
    VkVFFindKeys k;
    k.Append(VkString::FromGMBCS("ap"));
    for (std::uint32_t cache : {0u, 100u}) {
        SCOPED_TRACE("cache " + std::to_string(cache));
        ASSERT_EQ(open(flat, 0, cache), 0u);
        VkVFNavigator matches;
        std::uint32_t count = 0;
        ASSERT_EQ(nav_.Find(k, nullptr, nullptr, &count, &matches), 0u);
        ASSERT_EQ(count, 3u);
        std::vector<std::uint32_t> got;
        VkVFEntry e;
        VKSTATUS s = matches.GotoFirst(&e);
        for (; s == 0; s = matches.GotoNext(&e)) got.push_back(e.GetVFEntryBody()->GetNoteID());
        EXPECT_EQ(s, VKWARN_NO_MATCH);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, aps);
        // One step back from the last match shows that moves inside the list also work from its
        // far end.
        ASSERT_EQ(matches.GotoLast(&e), 0u);
        ASSERT_EQ(matches.GotoPrevious(&e), 0u);
        ZIDTABLE table = 0;
        ASSERT_EQ(matches.GetNoteIDTable(&table), 0u);
        EXPECT_EQ(zphIDEntries(table), 3u);
    }
    // The view's find, with the cache it opens by default.
    VkViewFolder view;
    view.Assign(&db_, flat);
    ASSERT_EQ(view.Open(), 0u);
    VkVFNavigator matches;
    std::uint32_t count = 0;
    ASSERT_EQ(view.Find(k, nullptr, nullptr, &count, &matches), 0u);
    VkVFEntry e;
    ASSERT_EQ(matches.GotoFirst(&e), 0u);
    ASSERT_EQ(matches.GotoNext(&e), 0u);
}

// A child navigator below a document holds its responses only: their main document is
// out of its reach, and a move to it stays put, whether the cache answers or not.
TEST_F(Navigators, GotoMainBelowADocumentAnswersTheSameWithTheCacheOnAndOff) {
    std::uint32_t flat = makeView(h_, "Threads", {{"Subj", "Subject", "", 0x0001, 0, 0}});
    // The three documents form a chain: Topic at level 0, its answer at level 1 and the answer to
    // that at level 2. Each parent's ID is filled in by addDoc and needed for the next document.
    ZUNID parent{};
    addDoc(h_, {{"Subj", text("Topic")}}, &parent);
    ZUNID reply{};
    std::uint32_t replyId = addDoc(h_, {{"Subj", text("Re")}, {"$REF", refTo(parent)}}, &reply);
    addDoc(h_, {{"Subj", text("Re re")}, {"$REF", refTo(reply)}});
    std::vector<Model> rows = outline(flat);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[1].level(), 1);
    VkVFPosition start(&rows[0].pos);
    // One answer per cache size, in the order of the loop, so the first comes from direct reads
    // and the second from the cache.
    std::vector<std::pair<VKSTATUS, std::uint32_t>> answers;
    for (std::uint32_t cache : {0u, 100u}) {
        SCOPED_TRACE("cache " + std::to_string(cache));
        VkVFNavigator child;
        ASSERT_EQ(open(flat, 0, cache, &start, 0, &child), 0u);
        VkVFEntry e;
        ASSERT_EQ(child.GotoFirst(&e), 0u);
        ASSERT_EQ(e.GetVFEntryBody()->GetNoteID(), replyId);
        // Stands on the answer at level 2 before the move to the main document is tried, so the
        // navigator is inside its reach and below its first entry.
        ASSERT_EQ(child.GotoNext(&e), 0u);
        VKSTATUS s = child.GotoMain(&e);
        // A failed move leaves no entry to read, so its note ID is noted as 0. The two answers can
        // then be compared as pairs.
        answers.push_back({s, s ? 0u : e.GetVFEntryBody()->GetNoteID()});
    }
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(answers[0].first, 0u);
}

// The view finds through its main navigator, by one key or several; the navigator of
// the matches is the view's and closes with it.
TEST_F(Finds, TheViewFindsAndItsMatchNavigatorsCloseWithIt) {
    // A view opened separately from the fixture's own, so closing it in the middle of the test
    // does not touch nav_.
    VkViewFolder fruit;
    fruit.Assign(&db_, view);
    ASSERT_EQ(fruit.Open(), 0u);
    VkVFEntry e;
    std::uint32_t count = 0;
    ASSERT_EQ(fruit.Find(VkString::FromGMBCS("b"), nullptr, &e, &count), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(e.GetVFEntryBody()->GetKind(), VKVFENTRY_CATEGORY);
    // The main navigator stands on the find: its next entry is the category's first.
    ASSERT_EQ(fruit.GotoNext(&e), 0u);
    EXPECT_EQ(e.GetVFEntryBody()->GetNoteID(), ids["Banana"]);
    EXPECT_EQ(fruit.Find(VkString::FromGMBCS("kiwi"), nullptr, &e, &count), VKWARN_NO_MATCH);

    VkObjectList& objects = fruit.GetViewFolderBody()->GetOpenObjects();
    // The list already holds what the view opened for itself, so the test looks for one more than
    // before and not for a fixed number.
    const std::uint32_t held = objects.GetCount();
    VkVFFindKeys k = keys({"a", "ap"});
    VkVFNavigator matches;
    ASSERT_EQ(fruit.Find(k, nullptr, nullptr, &count, &matches), 0u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(objects.GetCount(), held + 1);
    ASSERT_EQ(matches.GotoLast(&e), 0u);
    EXPECT_EQ(e.GetVFEntryBody()->GetNoteID(), ids["Apricot"]);
    VkViewFolder back;
    ASSERT_EQ(matches.GetViewFolder(&back), 0u);
    EXPECT_EQ(back.GetViewFolderBody(), fruit.GetViewFolderBody());
    // The handle is emptied before the view closes, so that fruit is closed without a second
    // handle on its body.
    back = VkViewFolder();
    ASSERT_EQ(fruit.Close(), 0u);
    // A navigator whose view has closed can neither move nor name its view, and says so with the
    // same status for both.
    EXPECT_EQ(matches.GotoFirst(&e), 0xC000006Cu);
    EXPECT_EQ(matches.GetViewFolder(&back), 0xC000006Cu);
    VkVFNavigator bare;
    EXPECT_EQ(thrownBy([&] { bare.GetViewFolder(&back); }), 0xC0000020u);
}

// Stands on category a first and then on its child Apple, to compare what the two kinds of entry
// can tell. The counts follow from the outline the fixture sets up.
TEST_F(Finds, EntriesKnowTheirKindCountsAndDocument) {
    VkVFEntry e;
    ASSERT_EQ(nav_.GotoFirst(&e), 0u);
    VkVFEntryBody* cat = e.GetVFEntryBody();
    EXPECT_EQ(cat->GetKind(), VKVFENTRY_CATEGORY);
    EXPECT_EQ(cat->GetChildCount(), 4u);  // Apple, apple pie, Apricot, Cherry
    EXPECT_EQ(cat->GetDescendantCount(), 4u);
    // The entry counts itself among its siblings, so the two categories a and b give 2.
    EXPECT_EQ(cat->GetSiblingCount(), 2u);
    VkDocument doc;
    EXPECT_EQ(e.GetDocument(&doc), 0xC0000073u);
    // The entry is still the category, yet the status is the one for a missing argument: the
    // pointer is checked before the kind of entry is.
    EXPECT_EQ(e.GetDocument(nullptr), 0xC0000019u);
    ASSERT_EQ(nav_.GotoChild(&e), 0u);
    EXPECT_EQ(e.GetVFEntryBody()->GetKind(), VKVFENTRY_MAIN);
    ASSERT_EQ(e.GetDocument(&doc), 0u);
    // The note ID is known before the document is opened. Its items are asked for after Open.
    EXPECT_EQ(doc.GetNoteID(), ids["Apple"]);
    ASSERT_EQ(doc.Open(), 0u);
    EXPECT_TRUE(doc.HasItem(VkString::FromGMBCS("Subj")));
    doc.Close();
    // The summary travels with the entry, and outlives the navigator's close.
    VkVFEntry kept = e;
    ASSERT_EQ(nav_.Close(), 0u);
    // The pointer is used only between LockSummary and UnlockSummary, and the two calls belong
    // together.
    const unsigned char* summary = kept.GetVFEntryBody()->LockSummary();
    ASSERT_NE(summary, nullptr);
    EXPECT_GE(word16(summary + 2), 2u);
    kept.GetVFEntryBody()->UnlockSummary();
    VkVFEntry empty;
    EXPECT_EQ(empty.GetDocument(&doc), 0xC0000020u);
}

// Column values: categories only in categorized columns, documents elsewhere, by index
// or title; a constant with entry codes is expanded for each entry.
TEST_F(Navigators, EntriesGiveTheirColumnValues) {
    // Each document gets a category, a subject and a number, so the outline is 1 for a, 1.1 for
    // Apple, 2 for b and 2.1 for Banana.
    addDoc(h_, {{"Cat", text("a")}, {"Subj", text("Apple")}, {"Qty", number(3)}});
    addDoc(h_, {{"Cat", text("b")}, {"Subj", text("Banana")}, {"Qty", number(5)}});
    ColumnSpec numbered("", "No", "");
    // The length 5 has to be given, because the text begins with a zero byte and a plain C string
    // would end there.
    numbered.constant = std::string("\x00\x05#\x7FN", 5);  // text: "#" and the entry's number
    std::uint32_t view = makeView(h_, "Columns",
                                  {{"Cat", "Category", "", 0x0003, 0, 0},
                                   {"Subj", "Subject", "", 0x0001, 0, 0},
                                   {"Qty", "Quantity", "", 0, 0, 0},
                                   numbered});
    ASSERT_EQ(open(view, 0, 100), 0u);
    VkVFEntry e;
    ASSERT_EQ(nav_.GotoFirst(&e), 0u);
    ASSERT_EQ(e.GetVFEntryBody()->GetKind(), VKVFENTRY_CATEGORY);
    // The first text of a column's value ("<none>" without a body, "<number>" for one).
    auto shown = [](const VkItem& item) -> std::string {
        VkItemBody* body = static_cast<VkItemBody*>(item.GetBody());
        if (!body) return "<none>";
        // The class is checked before the cast. What is not a number list is taken as text, which
        // holds for the columns used here.
        if (body->GetClassID() == VKCLASSID_NUMBERSBODY) return "<number>";
        VkString first = static_cast<VkTextBody*>(body)->GetEntry(0);
        return std::string(first.GetTextPtr(), first.GetByteCount());
    };
    EXPECT_EQ(shown(e[0]), "a");
    // On a category row the columns that are not categorized give an empty item, whether they are
    // asked for by index or by title.
    EXPECT_TRUE(e[1].IsNull());
    EXPECT_TRUE(e[VkString::FromGMBCS("Quantity")].IsNull());
    ASSERT_EQ(nav_.GotoNext(&e), 0u);
    EXPECT_TRUE(e[0].IsNull());
    EXPECT_EQ(shown(e[VkString::FromGMBCS("Subject")]), "Apple");
    EXPECT_EQ(shown(e[2]), "<number>");
    // The code is replaced by the number of the entry, 1.1 for the first document of the first
    // category, and the sign in front of it is kept.
    EXPECT_EQ(shown(e[3]), "#1.1");
    // Columns count from 0, so with four columns the index 4 is the first one out of range. An
    // unknown title throws another status, so the two mistakes can be told apart.
    EXPECT_EQ(thrownBy([&] { (void)e[4]; }), 0xC000001Cu);
    EXPECT_EQ(thrownBy([&] { (void)e[VkString::FromGMBCS("None")]; }), 0xC0000003u);
    VkVFEntry none;
    EXPECT_EQ(thrownBy([&] { (void)none[0]; }), 0xC0000020u);
}

// ---- Entries through the view ---------------------------------------------------------

// The named moves of the view, in the order of the directions they stand for.
using ViewMove = VKSTATUS (VkViewFolder::*)(VkVFEntry*);
// The loop uses the number of a direction as index, so the order here has to be that of the
// constants. A missing line would shift the moves behind it and leave a null pointer at the end of
// the table.
const ViewMove kViewMoves[VKVFNAV_COUNT] = {
    &VkViewFolder::GotoChild,
    &VkViewFolder::GotoFirst,
    &VkViewFolder::GotoFirstSibling,
    &VkViewFolder::GotoLast,
    &VkViewFolder::GotoLastSibling,
    &VkViewFolder::GotoMain,
    &VkViewFolder::GotoNext,
    &VkViewFolder::GotoNextCategory,
    &VkViewFolder::GotoNextMain,
    &VkViewFolder::GotoNextNonCategory,
    &VkViewFolder::GotoNextParent,
    &VkViewFolder::GotoNextSibling,
    &VkViewFolder::GotoNextUnread,
    &VkViewFolder::GotoNextUnreadMain,
    &VkViewFolder::GotoParent,
    &VkViewFolder::GotoPrevious,
    &VkViewFolder::GotoPreviousCategory,
    &VkViewFolder::GotoPreviousMain,
    &VkViewFolder::GotoPreviousNonCategory,
    &VkViewFolder::GotoPreviousParent,
    &VkViewFolder::GotoPreviousSibling,
    &VkViewFolder::GotoPreviousUnread,
    &VkViewFolder::GotoPreviousUnreadMain,
};

// An open view keeps one collection open in its main navigator; its moves, children and
// note-ID table follow the outline, and closing the view releases them all.
TEST_F(Navigators, AnOpenViewWalksItsOutlineThroughOneCollection) {
    std::uint32_t id = generate(60, 5);
    std::vector<Model> rows = outline(id);
    VkViewFolder view;
    view.Assign(&db_, id);
    // Taken after outline() has closed its own collection and table, so it counts what was open
    // before the view. The last check of the test compares with it.
    const std::uint32_t before = zphTestOpenHandles();
    ASSERT_EQ(view.Open(VKVFOPENFLAGS_DESIGN_ONLY), 0u);
    // The number with the design alone is the base for the next check, which expects the
    // collection and the unread list on top of it.
    const std::uint32_t designOnly = zphTestOpenHandles();
    ASSERT_EQ(view.Close(), 0u);
    view.Assign(&db_, id);
    ASSERT_EQ(view.Open(VKVFOPENFLAGS_USE_UNREAD_LIST), 0u);
    // One collection and the unread list on top of the design.
    EXPECT_EQ(zphTestOpenHandles(), designOnly + 2);

    VkVFEntry e;
    std::vector<std::uint32_t> walked;
    for (VKSTATUS s = view.GotoFirst(&e); s == 0; s = view.GotoNext(&e))
        walked.push_back(e.GetVFEntryBody()->GetNoteID());
    std::vector<std::uint32_t> expected;
    for (const Model& m : rows) expected.push_back(m.id);
    EXPECT_EQ(walked, expected);

    // Each named move from a category, a main document and a response.
    std::vector<int> from;
    // One pass picks three rows in turn: the first category, then a main document after row 3,
    // then a response behind that one. Starting past row 3 makes the walk to the main document
    // several steps long.
    for (int i = 0; i < static_cast<int>(rows.size()) && from.size() < 3; ++i) {
        bool want = from.empty()
                        ? rows[i].category()
                        : (from.size() == 1 ? rows[i].main() && i > 3 : !rows[i].category() && !rows[i].main());
        if (want) from.push_back(i);
    }
    ASSERT_EQ(from.size(), 3u);
    for (int i : from) {
        for (std::uint32_t d = 0; d < VKVFNAV_COUNT; ++d) {
            // The named moves shift the view's own navigator, so there is no copy to try them on.
            // The test goes back to the first entry and steps forward i times before each one.
            ASSERT_EQ(view.GotoFirst(nullptr), 0u);
            for (int k = 0; k < i; ++k) ASSERT_EQ(view.GotoNext(nullptr), 0u);
            VkVFEntry got;
            VKSTATUS s = (view.*kViewMoves[d])(&got);
            int want = expectedMove(rows, d, i);
            if (want < 0) {
                EXPECT_EQ(s, VKWARN_NO_MATCH) << "from " << i << " move " << d;
                continue;
            }
            ASSERT_EQ(s, 0u) << "from " << i << " move " << d;
            EXPECT_EQ(got.GetVFEntryBody()->GetNoteID(), rows[want].id) << "from " << i << " move " << d;
        }
    }

    // The view's documents, once each, in a table the main navigator keeps.
    ZIDTABLE table = 0, again = 0;
    ASSERT_EQ(view.GetNoteIDTable(&table), 0u);
    // The second call gives back the table of the first, which stays with the view and is not
    // destroyed here.
    ASSERT_EQ(view.GetNoteIDTable(&again), 0u);
    EXPECT_EQ(table, again);
    // A set, because a document in two categories has two rows but counts once in the table.
    std::set<std::uint32_t> docs;
    for (const Model& m : rows)
        if (!m.category()) docs.insert(m.id);
    EXPECT_EQ(zphIDEntries(table), docs.size());

    // Children of the first category: its subtree, and the navigator knows its view.
    ASSERT_EQ(view.GotoFirst(nullptr), 0u);
    VkVFNavigator children;
    ASSERT_EQ(view.GetChildren(&children), 0u);
    // Row 0 is the first category, so the rows behind it belong to it until the next one of level
    // 0.
    std::uint32_t below = 0;
    for (std::size_t k = 1; k < rows.size() && rows[k].level() > 0; ++k) ++below;
    EXPECT_EQ(children.GetVFNavigatorBody()->GetCount(), below);
    ASSERT_EQ(children.GotoFirst(&e), 0u);
    EXPECT_EQ(e.GetVFEntryBody()->GetNoteID(), rows[1].id);
    VkViewFolder back;
    ASSERT_EQ(children.GetViewFolder(&back), 0u);
    EXPECT_EQ(back.GetViewFolderBody(), view.GetViewFolderBody());
    EXPECT_EQ(children.GetViewFolder(nullptr), 0xC0000019u);
    // Given up before the view is closed, so that it does not hold on to the view's body.
    back = VkViewFolder();

    // Closing the view closes its navigators; the entry read keeps its values.
    ASSERT_EQ(view.Close(), 0u);
    EXPECT_EQ(children.GotoFirst(&e), 0xC000006Cu);
    EXPECT_EQ(view.GotoFirst(&e), 0xC0000067u);
    // The failed moves above left the entry alone. It still carries the note ID of the last one
    // that was read.
    EXPECT_EQ(e.GetVFEntryBody()->GetNoteID(), rows[1].id);
    // The entry and the child navigator are emptied first, so that nothing is held by them when
    // the open handles are compared with the number at the start.
    e = VkVFEntry();
    children = VkVFNavigator();
    EXPECT_EQ(zphTestOpenHandles(), before);
}

// Without a collection there are no entries, each state with its own answer; a created
// view gets its collection once it is saved and opened in full.
TEST_F(Navigators, ViewsWithoutACollectionSayWhyAndGetOneWhenOpenedInFull) {
    // Added in the order b, a, so the sorted result at the end can only come from the view's
    // column and not from the order of creation.
    addDoc(h_, {{"Subj", text("b")}});
    addDoc(h_, {{"Subj", text("a")}});
    VkVFEntry e;
    VkVFNavigator nav;
    VkViewFolder bare;
    EXPECT_EQ(bare.GotoFirst(&e), 0xC0000020u);
    // GetNoteIDTable throws where the moves return a status, so it needs thrownBy. The value
    // thrown is the one the move gave for the same state.
    EXPECT_EQ(thrownBy([&] {
                  ZIDTABLE t = 0;
                  bare.GetNoteIDTable(&t);
              }),
              0xC0000020u);

    VkViewFolder view;
    // The new view exists in memory and has not been saved. The moves, the children, the find, the
    // table and the note array agree on one status for that.
    ASSERT_EQ(db_.CreateView(VkString::FromGMBCS("Made"), 0, &view), 0u);
    EXPECT_EQ(view.GotoFirst(&e), 0xC0000080u);
    EXPECT_EQ(view.GetChildren(&nav), 0xC0000080u);
    EXPECT_EQ(view.Find(VkString::FromGMBCS("a"), nullptr, &e), 0xC0000080u);
    EXPECT_EQ(thrownBy([&] {
                  ZIDTABLE t = 0;
                  view.GetNoteIDTable(&t);
              }),
              0xC0000080u);
    VkNoteArray docs(db_);
    EXPECT_EQ(docs.Append(view), 0xC0000080u);

    ASSERT_EQ(view.AppendColumns(1), 0u);
    VkVFColumn column;
    // The column needs an item and a sort order before the save, because the view that is opened
    // afterwards is built from what was saved.
    ASSERT_EQ(view.GetColumn(0, &column), 0u);
    ASSERT_EQ(column.SetItemName(VkString::FromGMBCS("Subj")), 0u);
    ASSERT_EQ(column.SetSortOrder(1), 0u);
    ASSERT_EQ(view.Save(0), 0u);
    ASSERT_EQ(view.Open(0), 0u);  // widened from design only
    std::vector<std::string> subjects;
    for (VKSTATUS s = view.GotoFirst(&e); s == 0; s = view.GotoNext(&e)) {
        VkItem value = e[0];
        ASSERT_FALSE(value.IsNull());
        VkString first = static_cast<VkTextBody*>(value.GetBody())->GetEntry(0);
        subjects.emplace_back(first.GetTextPtr(), first.GetByteCount());
    }
    EXPECT_EQ(subjects, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(view.GetChildren(nullptr), 0xC0000019u);
    // The view was opened with no flags and so without an unread list. The unread moves therefore
    // fail even though there are entries.
    EXPECT_EQ(view.GotoNextUnread(&e), 0xC000006Fu);
    view.Close();
}

// Note arrays take the documents of a view (its selection, not the whole database) or of
// a navigator, and give them back.
TEST_F(Navigators, NoteArraysTakeTheDocumentsOfViewsAndNavigators) {
    std::vector<std::uint32_t> inA;
    // The odd numbers go to category a, which makes three documents, and the even ones to b. A
    // document without any category is added behind them, to stand in the array but in no view
    // used here.
    for (int i = 0; i < 6; ++i) {
        std::uint32_t id = addDoc(h_, {{"Cat", text(i % 2 ? "a" : "b")}, {"Subj", text("s" + std::to_string(i))}});
        if (i % 2) inA.push_back(id);
    }
    std::uint32_t other = addDoc(h_, {{"Subj", text("no category")}});
    std::uint32_t id =
        makeView(h_, "OnlyA", {{"Cat", "Category", "", 0x0003, 0, 0}, {"Subj", "Subject", "", 0x0001, 0, 0}},
                 "SELECT Cat = \"a\"");
    std::uint32_t empty = makeView(h_, "Nothing", {{"Subj", "Subject", "", 0x0001, 0, 0}}, "SELECT Subj = \"none\"");
    VkViewFolder view, none;
    view.Assign(&db_, id);
    none.Assign(&db_, empty);
    ASSERT_EQ(view.Open(), 0u);
    ASSERT_EQ(none.Open(), 0u);

    // The count of 4 comes from one document added by itself and three from the view. Had the
    // whole database been taken, there would have been 7.
    VkNoteArray docs(db_);
    ASSERT_EQ(docs.Append(other), 0u);
    ASSERT_EQ(docs.Append(view), 0u);
    EXPECT_EQ(docs.GetCount(), inA.size() + 1);
    for (std::uint32_t doc : inA) EXPECT_TRUE(docs.Contains(doc));
    // A view without documents is reported with a status and adds nothing, since the count is
    // unchanged further down.
    EXPECT_EQ(docs.Append(none), 0xC0000065u);
    // The children of category "a" are the same documents.
    ASSERT_EQ(view.GotoFirst(nullptr), 0u);
    VkVFNavigator children;
    ASSERT_EQ(view.GetChildren(&children), 0u);
    // Removing goes by note ID, so the array does not care that the documents were added from the
    // view and are taken out through a navigator. The next two lines do it the other way round.
    ASSERT_EQ(docs.Remove(children), 0u);
    EXPECT_EQ(docs.GetCount(), 1u);
    EXPECT_TRUE(docs.Contains(other));
    ASSERT_EQ(docs.Append(children), 0u);
    ASSERT_EQ(docs.Remove(view), 0u);
    EXPECT_EQ(docs.GetCount(), 1u);

    VkVFNavigator unopened;
    EXPECT_EQ(docs.Append(unopened), 0xC0000021u);
    EXPECT_EQ(docs.Append(VkViewFolder()), 0xC0000021u);
    VkDatabase second;
    testsupport::buildDatabase(*session_, {"second.hzf", "Second", {}, "", ""}, &second);
    // The array belongs to the second database. Note IDs have meaning in one database only, so
    // documents from the first are refused whether they come from a view or a navigator.
    VkNoteArray elsewhere(second);
    EXPECT_EQ(elsewhere.Append(view), 0xC0000035u);
    EXPECT_EQ(elsewhere.Append(children), 0xC0000035u);
    // A closed navigator has no documents to give.
    children.Close();
    EXPECT_EQ(docs.Append(children), 0xC000006Cu);
    // The array of the second database is let go before that database closes.
    elsewhere = VkNoteArray();
    second.Close();
    view.Close();
    none.Close();
}

// Columns that only have a formula are worked out on the entry's document.
TEST_F(Navigators, FormulaColumnsAreEvaluatedOnTheEntrysDocument) {
    addDoc(h_, {{"Cat", text("fruit")}, {"Subj", text("Apple")}, {"Qty", number(3)}});
    // The last three columns have no item and get their value from a formula. For the document
    // used here they give Ap-fruit from the first two letters and the category, 3 * 2 = 6, and a
    // division by zero.
    std::uint32_t id = makeView(h_, "Worked out",
                                {{"Cat", "Category", "", 0x0003, 0, 0},
                                 {"Subj", "Subject", "", 0x0001, 0, 0},
                                 {"", "Short", "@Left(Subj; 2) + \"-\" + Cat"},
                                 {"", "Double", "Qty * 2"},
                                 {"", "Broken", "Qty / 0"}});
    VkViewFolder view;
    view.Assign(&db_, id);
    ASSERT_EQ(view.Open(), 0u);
    VkVFEntry e;
    ASSERT_EQ(view.GotoFirst(&e), 0u);
    ASSERT_EQ(e.GetVFEntryBody()->GetKind(), VKVFENTRY_CATEGORY);
    EXPECT_TRUE(e[2].IsNull());  // not a categorized column
    ASSERT_EQ(view.GotoNext(&e), 0u);
    VkItem shortened = e[VkString::FromGMBCS("Short")];
    ASSERT_FALSE(shortened.IsNull());
    // The class is checked before the cast, because the type of the value is the result of the
    // formula and is not set by the column.
    ASSERT_EQ(shortened.GetBody()->GetClassID(), VKCLASSID_TEXTBODY);
    VkString value = static_cast<VkTextBody*>(shortened.GetBody())->GetEntry(0);
    EXPECT_EQ(std::string(value.GetTextPtr(), value.GetByteCount()), "Ap-fruit");
    VkItem doubled = e[3];
    ASSERT_FALSE(doubled.IsNull());
    ASSERT_EQ(doubled.GetBody()->GetClassID(), VKCLASSID_NUMBERSBODY);
    EXPECT_EQ(static_cast<VkNumbersBody*>(doubled.GetBody())->GetElement(0), 6.0);
    // The failing formula throws when its own column is asked for. The columns read before it were
    // not affected.
    EXPECT_EQ(thrownBy([&] { (void)e[4]; }), 0xC0000078u);
    view.Close();
}

// A view saved by someone else after this handle read it is read again when its
// collection opens, so the note matches the collection.
TEST_F(Navigators, AViewChangedSinceItWasReadIsReadAgainWhenItsCollectionOpens) {
    std::uint32_t id = makeView(h_, "Shared", {{"Subj", "Subject", "", 0x0001, 0, 0}});
    VkViewFolder view;
    view.Assign(&db_, id);
    ASSERT_EQ(view.Open(VKVFOPENFLAGS_DESIGN_ONLY), 0u);
    const VkString marker = VkString::FromGMBCS("Marker");
    ASSERT_FALSE(view.HasItem(marker));
    // The change goes through a handle of the C interface, so the view object hears nothing of it
    // and still holds the note as it was.
    ZNOTEHANDLE other = 0;
    ASSERT_EQ(zphNoteOpen(h_, id, 0, &other), 0u);
    append(other, {"Marker", text("set elsewhere")});
    ASSERT_EQ(zphNoteUpdate(other, 0), 0u);
    zphNoteClose(other);
    // Opening the design again in full is the step that brings in the changed note. The view was
    // not closed in between.
    ASSERT_EQ(view.Open(0), 0u);
    EXPECT_TRUE(view.HasItem(marker));
    view.Close();
}

// A constant text list with entry codes is expanded entry by entry (each keeps its own
// length); an unknown code cannot be expanded.
TEST_F(Navigators, ConstantListsAreExpandedEntryByEntry) {
    addDoc(h_, {{"Subj", text("Apple")}});
    addDoc(h_, {{"Subj", text("Banana")}});
    // Builds the value as one block: a word for the type, a word for the number of entries, a word
    // with the length of each, and then the texts without anything between them. Since the lengths
    // are what separates the entries, they all have to come before the first text.
    auto listConstant = [](const std::vector<std::string>& entries) {
        std::string v;
        put16(v, 0x0501);
        put16(v, static_cast<std::uint16_t>(entries.size()));
        for (const std::string& e : entries) put16(v, static_cast<std::uint16_t>(e.size()));
        for (const std::string& e : entries) v += e;
        return v;
    };
    ColumnSpec where("", "Where", "");
    where.constant = listConstant({"in \x7FV", "no. \x7FN", "plain"});
    ColumnSpec broken("", "Broken", "");
    broken.constant = listConstant({"ok", "\x7FZ"});
    std::uint32_t id = makeView(h_, "Listed", {{"Subj", "Subject", "", 0x0001, 0, 0}, where, broken});
    VkViewFolder view;
    view.Assign(&db_, id);
    ASSERT_EQ(view.Open(), 0u);
    VkVFEntry e;
    ASSERT_EQ(view.GotoFirst(&e), 0u);
    // Moves on to Banana, the second entry, so the number in the result has to be 2 and cannot be
    // a leftover from the first.
    ASSERT_EQ(view.GotoNext(&e), 0u);
    VkItem value = e[1];
    ASSERT_FALSE(value.IsNull());
    auto* list = static_cast<VkTextBody*>(value.GetBody());
    ASSERT_EQ(list->GetCount(), 3u);
    std::vector<std::string> got;
    for (std::uint32_t i = 0; i < 3; ++i) {
        VkString t = list->GetEntry(i);
        got.emplace_back(t.GetTextPtr(), t.GetByteCount());
    }
    // The first entry grows from 5 bytes to 9 when the code becomes the name of the view, and the
    // plain one stays as it is. If the old lengths were kept, the texts would be cut at the wrong
    // places.
    EXPECT_EQ(got, (std::vector<std::string>{"in Listed", "no. 2", "plain"}));
    // One code that cannot be expanded spoils the whole list, even though its first entry is plain
    // text.
    EXPECT_EQ(thrownBy([&] { (void)e[2]; }), 0xC0000077u);
    view.Close();
}

}  // namespace

namespace {

// ---- finds over generated views against a plain walk of every entry ----

// The find's folding as the model applies it: the accents of e and the case of ASCII.
std::string foldText(std::string s, bool caseSensitive, bool accentSensitive) {
    // Accents are handled before case. The two-byte letter becomes a plain e or E, keeping its
    // case, so that a case-sensitive comparison still sees the difference. RÉD turns into RED here
    // and into red in the next step if case does not count.
    if (!accentSensitive)
        for (const char* from : {"\xC3\xA9", "\xC3\x89"})
            for (std::size_t at; (at = s.find(from)) != std::string::npos;)
                s.replace(at, 2, from[1] == '\xA9' ? "e" : "E");
    if (!caseSensitive) {
        // The accented capital needs a step of its own, since the loop below changes only A to Z.
        // Each replacement removes one of the sequences looked for, so the loop comes to an end.
        for (std::size_t at; (at = s.find("\xC3\x89")) != std::string::npos;) s.replace(at, 2, "\xC3\xA9");
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// How a value compares with a key by the find's rule: times and numbers with the key read
// as one, texts (any entry of a list) folded as the flags say; none when they cannot be.
std::optional<int> modelCompare(const Value& v, const std::string& key, std::uint16_t flags) {
    // One result for each entry of the value, since a list is compared entry by entry and the
    // answer is chosen at the end.
    std::vector<int> results;
    if (v.type == 0x0400) {
        ZTIME k{}, t{};
        // The conversion takes the address of the pointer, so it works on a copy. A key that is
        // empty or cannot be read as a time has no comparison at all, and the document then
        // matches under no operator.
        const char* p = key.c_str();
        if (key.empty() || zphTimeFromText(nullptr, nullptr, &p, static_cast<std::uint16_t>(key.size()), &k))
            return std::nullopt;
        // Copied out of the string, because its bytes need not be aligned for the structure.
        std::memcpy(&t, v.data.data(), sizeof t);
        results.push_back(zphTimeCompare(&t, &k));
    } else if (v.type == 0x0300 || v.type == 0x0301) {
        char* end = nullptr;
        double k = std::strtod(key.c_str(), &end);
        // The whole key has to be a number. If anything is left over, as with red or a date whose
        // first digits would parse, the value and the key cannot be compared.
        if (key.empty() || *end) return std::nullopt;
        // A single number is the bare value. A list starts with its count in the first word, and
        // its numbers follow from byte 4 on, 8 bytes apart.
        std::vector<double> values;
        if (v.type == 0x0300) values.push_back(*reinterpret_cast<const double*>(v.data.data()));
        else
            for (std::size_t i = 0; i < word16(reinterpret_cast<const unsigned char*>(v.data.data())); ++i)
                values.push_back(*reinterpret_cast<const double*>(v.data.data() + 4 + 8 * i));
        for (double d : values) results.push_back(d < k ? -1 : (d > k ? 1 : 0));
    } else {
        std::vector<std::string> texts;
        if (v.type == 0x0500 && !v.data.empty()) texts.push_back(v.data);
        if (v.type == 0x0501) texts = testsupport::textListEntries(v.data);
        // A value without any text is treated as one empty text and not as incomparable, so
        // documents that lack the item can still be less than a key.
        if (texts.empty()) texts.push_back("");
        // A set bit means that the difference is to be ignored, so the two flags are turned round
        // for foldText.
        bool caseSensitive = !(flags & 0x0002), accentSensitive = !(flags & 0x0008);
        std::string k = foldText(key, caseSensitive, accentSensitive);
        for (const std::string& t : texts) {
            std::string f = foldText(t, caseSensitive, accentSensitive);
            // For a partial match the value is cut to the length of the key: blue against bl
            // becomes bl and is equal. A value shorter than the key stays as it is and compares as
            // less or greater.
            if ((flags & 0x0001) && f.size() > k.size()) f.resize(k.size());
            int c = f.compare(k);
            results.push_back(c < 0 ? -1 : (c > 0 ? 1 : 0));
        }
    }
    if (results.empty()) return std::nullopt;
    // One equal entry is enough for the whole list. If none is equal, the first entry decides: the
    // list blue, red is equal to red, but against c without an equal entry it is less, because
    // blue is.
    return std::find(results.begin(), results.end(), 0) != results.end() ? 0 : results.front();
}

// What a find gave, or should have given, in one value. The model fills one and the navigator
// another, so a single comparison covers the status, the count, the landing place and the order of
// the matches.
struct Found {
    VKSTATUS status = 0;
    std::uint32_t count = 0;
    std::uint32_t entry = 0;                                  // the note ID the find lands on
    // The number is kept with the ID because a document in several categories has one ID and
    // several places. With the ID alone, a match below the wrong category would not be noticed.
    std::vector<std::pair<std::uint32_t, std::string>> walk;  // note ID and number of each match
    bool operator==(const Found& o) const {
        return status == o.status && count == o.count && entry == o.entry && walk == o.walk;
    }
};

std::string describeFound(const Found& f) {
    std::string s = "status " + std::to_string(f.status) + " count " + std::to_string(f.count) + " entry " +
                    std::to_string(f.entry) + ":";
    for (const auto& [id, number] : f.walk) s += " " + std::to_string(id) + "@" + number;
    return s;
}

}  // namespace

// Finds over views of every shape (categories on one and two levels, descending, several
// sort keys, flat, numbers, times, case- and accent-sensitive, a selection formula,
// responses to responses, orphans, a chain deeper than a position reaches) answer as a
// walk of every entry that applies the find's rule: the count, the entry found and
// exactly the matches in view order through the match navigator, forwards and
// backwards, found through navigators with the cache on, small and off.
TEST_F(Navigators, FindsOverGeneratedViewsMatchAPlainWalkOfEveryEntry) {
    // The order counts, because the documents draw from the front of this list: the first six or
    // seven are spellings of red, blue and bl, and the texts that look like numbers come last. The
    // accented words are split so that the D or d is not read as part of the hex escape before it.
    const std::vector<std::string> words = {"red",
                                            "Red",
                                            "RED",
                                            "r\xC3\xA9"
                                            "d",
                                            "R\xC3\x89"
                                            "D",
                                            "blue",
                                            "bl",
                                            "3",
                                            "10",
                                            "2.5"};
    // Each line is the columns of one view. Two of them get something extra by their index when
    // the views are made: number 7 a selection formula and number 3 a flag, so lines must not be
    // moved without changing that call.
    const std::vector<std::vector<ColumnSpec>> shapes = {
        {{"Cat", "C", "", 0x0003, 0x0100, 0}, {"Subj", "S", "", 0x0001, 0, 0}},
        {{"Cat", "C", "", 0x0003, 0x0100, 0}, {"T", "T", "", 0x0003, 0x0100, 0}, {"Subj", "S", "", 0x0001, 0, 0}},
        {{"Subj", "S", "", 0x0001 | 0x0004, 0, 0}, {"N", "N", "", 0x0001, 0, 0}},
        {{"N", "N", "", 0x0001, 0, 0}, {"Subj", "S", "", 0x0001, 0, 0}},
        {{"Subj", "S", "", 0x0001 | 0x4000 | 0x8000, 0, 0}, {"T", "T", "", 0x0001, 0, 0}},
        {{"Cat", "C", "", 0x0003 | 0x0004 | 0x4000, 0x0100, 0}, {"N", "N", "", 0x0001 | 0x0004, 0, 0}},
        {{"Subj", "S", "", 0x0001, 0, 0}},
        {{"T", "T", "", 0x0001, 0, 0}, {"Other", "O", "", 0, 0, 0}},
        {{"D", "D", "", 0x0001, 0, 0}, {"Subj", "S", "", 0x0001, 0, 0}},
    };
    struct Shape {
        std::uint32_t view;
        std::string name;
    };
    std::vector<Shape> views;
    for (unsigned seed : {5u, 23u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Documents of every kind of value, responses to responses, orphans and a long chain.
        std::mt19937 rng(seed);
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
        std::vector<ZUNID> unids;
        // The last document of the long chain, which the next one answers.
        ZUNID chain{};
        for (int i = 0; i < 260; ++i) {
            std::vector<Item> items;
            // One document in five has no category, one has two, which may be equal, and the other
            // three have a single one.
            switch (pick(5)) {
                case 0: break;
                case 1: items.push_back({"Cat", textList({words[pick(7)], words[pick(7)]})}); break;
                default: items.push_back({"Cat", text(words[pick(7)])});
            }
            // The same item holds a number, a list, nothing or a text, so a sorted column has to
            // deal with mixed types. The numbers run from 0 to 3 or from 7 to 10.
            switch (pick(6)) {
                case 0: items.push_back({"Subj", number(static_cast<double>(pick(4)) + (pick(2) ? 0.0 : 7.0))}); break;
                case 1:
                    items.push_back({"Subj", textList({words[pick(words.size())], words[pick(words.size())]})});
                    break;
                case 2: break;
                default: items.push_back({"Subj", text(words[pick(words.size())])});
            }
            items.push_back({"N", number(static_cast<double>(pick(5)) - 1)});
            items.push_back({"T", text(words[pick(6)])});
            {
                // One of four days at one of two times of day, so equal values are common. The
                // value is stored as the raw bytes of the time, the form modelCompare reads back.
                ZTIME t{};
                std::string when = "2024-03-0" + std::to_string(1 + pick(4)) + (pick(2) ? " 08:00" : " 18:30");
                const char* p = when.c_str();
                check(zphTimeFromText(nullptr, nullptr, &p, static_cast<std::uint16_t>(when.size()), &t), "time");
                items.push_back({"D", Value{0x0400, std::string(reinterpret_cast<const char*>(&t), sizeof t)}});
            }
            if (pick(4) == 0) items.push_back({"Form", text("Skip")});
            // Documents 200 to 239 each answer the one before, with number 200 hanging below the
            // very first document. They are handled before the random responses so that nothing
            // breaks the chain.
            if (i >= 200 && i < 240) {
                items.push_back({"$REF", refTo(i == 200 ? unids[0] : chain)});  // a chain 40 deep
            } else if (i > 5 && pick(6) == 0) {
                // About one in six of the others is a response. Four out of five of these get a
                // parent that exists, and the fifth points to an ID that no document is given
                // here, which makes it an orphan.
                items.push_back({"$REF", pick(5) ? refTo(unids[pick(unids.size())]) : refTo(ZUNID{9, 9, {9, 9}})});
            }
            ZUNID unid{};
            addDoc(h_, items, &unid);
            unids.push_back(unid);
            if (i >= 200 && i < 240) chain = unid;
        }
        // The views are made after the documents. Both seeds share one database, so the second
        // round works on the documents of the first as well, and the names carry the seed to stay
        // apart.
        views.clear();
        for (std::size_t s = 0; s < shapes.size(); ++s) {
            std::string name = "Shape" + std::to_string(seed) + "-" + std::to_string(s);
            views.push_back(
                {makeView(h_, name, shapes[s], s == 7 ? "SELECT Form != \"Skip\"" : "", s == 3 ? 0x0002 : 0), name});
        }
        int finds = 0, matched = 0;
        for (std::size_t s = 0; s < shapes.size(); ++s) {
            SCOPED_TRACE(views[s].name);
            std::uint32_t view = views[s].view;
            // The sorted columns in column order; the categorized ones by their depth.
            std::vector<std::string> keyed;
            // Both lists are read from the column flags, so the model follows the shapes without a
            // second table. Keys go by keyed, and the depth of a category is its index in
            // categorized.
            std::vector<std::string> categorized;
            for (const ColumnSpec& c : shapes[s])
                if (c.flags1 & 0x0003) {
                    keyed.push_back(c.item);
                    if (c.flags1 & 0x0002) categorized.push_back(c.item);
                }
            // The plain walk: every entry, its values, the categories above it.
            ZCOLLHANDLE coll = 0;
            check(zphCollOpen(h_, h_, view, 0, 0, &coll), "open");
            std::vector<Row> rows = readAll(coll, ZREAD_NOTEID | ZREAD_INDENT | ZREAD_POSITION | ZREAD_SUMMARY, 100);
            zphCollClose(coll);
            ASSERT_GT(rows.size(), 100u);
            // The values of each row by item name. A name that is missing gives a default value,
            // which then compares as an empty text.
            std::vector<std::map<std::string, Value>> values(rows.size());
            // Holds the categories above the row just read, one for each depth. As the rows come
            // in view order, each category overwrites the one of its depth before its documents
            // follow.
            std::vector<Value> under(categorized.size());
            for (std::size_t r = 0; r < rows.size(); ++r) {
                for (const auto& [name, v] : rows[r].summary) values[r][name] = v;
                if (rows[r].id & ZCOLL_CATEGORY) {
                    const std::string& col = categorized[rows[r].indent];
                    Value v = values[r][col];
                    // The view shows this label for documents without a category, but a find
                    // compares them as empty, so the label is replaced before it is handed down.
                    if (v.type == 0x0500 && v.data == "(Not Categorized)") v = text("");
                    under[rows[r].indent] = v;
                } else {
                    // A document filed under two categories has a row below each. It must be
                    // compared with the category it stands under and not with its full list, so
                    // the values taken from above replace its own.
                    for (std::size_t k = 0; k < categorized.size(); ++k) values[r][categorized[k]] = under[k];
                }
            }
            // Three navigators stay open through the finds of a view and are moved by them. A find
            // therefore starts wherever an earlier one left its navigator and must not depend on
            // that place.
            VkVFNavigator cached, small, direct;
            ASSERT_EQ(open(view, 0, 100, nullptr, 0, &cached), 0u);
            ASSERT_EQ(open(view, 0, 7, nullptr, 0, &small), 0u);
            ASSERT_EQ(open(view, 0, 0, nullptr, 0, &direct), 0u);
            std::vector<std::vector<std::string>> keyLists;
            for (const char* w : {"red",
                                  "r\xC3\xA9"
                                  "d",
                                  "RED", "bl", "3", "10", "2.5", "zz", "1", "-1", "2024-03-02", "2024-03-03 18:30"}) {
                keyLists.push_back({w});
                // A second key is added only where there is a second sorted column, since a find
                // with more keys than sorted columns is refused.
                if (keyed.size() > 1) keyLists.push_back({w, "red"});
            }
            // Twelve keys, five ways of folding and five comparisons make 300 finds for a view
            // with one sorted column and 600 where the second key is added.
            for (const auto& keys : keyLists)
                for (std::uint16_t folding : {0x000B, 0x0009, 0x0003, 0x000A, 0x0000})
                    for (VkVFCOMPARISON comparison :
                         {VKVFCOMPARISON_EQUAL, VKVFCOMPARISON_LESS, VKVFCOMPARISON_LESS_OR_EQUAL,
                          VKVFCOMPARISON_GREATER, VKVFCOMPARISON_GREATER_OR_EQUAL}) {
                        // The comparison and the folding share one word without using the same
                        // bits, so they can be joined here. The check on GetFlags further down
                        // makes sure that the options build the same word.
                        std::uint16_t flags = folding | comparison;
                        Found want;
                        std::vector<std::size_t> hits;
                        for (std::size_t r = 0; r < rows.size(); ++r) {
                            // Finds look at main documents only. Categories and responses are
                            // passed over, even if their own values would fit.
                            if ((rows[r].id & ZCOLL_CATEGORY) || rows[r].indent) continue;
                            // Keys are compared from the left, and a later one counts only while
                            // those before it are equal. With blue in the first column and the key
                            // red, the answer is less whatever the second column holds. A value
                            // that cannot be compared also stops the loop, and the row is no
                            // match.
                            std::optional<int> combined = 0;
                            for (std::size_t k = 0; k < keys.size() && combined == 0; ++k)
                                combined = modelCompare(values[r][keyed[k]], keys[k], flags);
                            if (!combined) continue;
                            int c = *combined;
                            // Works on the values and not on the order of the view, so less means
                            // less in a descending column too.
                            bool hit = comparison == 0        ? c == 0
                                       : comparison == 0x0040 ? c < 0
                                       : comparison == 0x0080 ? c <= 0
                                       : comparison == 0x0800 ? c > 0
                                                              : c >= 0;
                            if (hit) hits.push_back(r);
                        }
                        if (hits.empty()) {
                            want.status = VKWARN_NO_MATCH;
                        } else {
                            // The two less-than comparisons land on the last match and the others
                            // on the first.
                            std::size_t at = comparison == 0x0040 || comparison == 0x0080 ? hits.back() : hits.front();
                            want.count = static_cast<std::uint32_t>(hits.size());
                            want.entry = rows[at].id;
                            // In a view with categories a single equal key names the category
                            // itself. The loop goes back to the nearest shallower row, and that
                            // row replaces the matches, so the count is 1 and the walk holds the
                            // category alone.
                            if (keys.size() == 1 && comparison == 0 && rows[at].pos.Level > 0) {
                                // One equal key lands on the category above the first match.
                                std::size_t up = at;
                                while (rows[up].pos.Level >= rows[at].pos.Level) --up;
                                hits = {up};
                                want.count = 1;
                                want.entry = rows[up].id;
                            }
                            for (std::size_t h : hits) want.walk.emplace_back(rows[h].id, rows[h].number());
                        }
                        VkVFFindKeys k;
                        for (const std::string& t : keys) k.Append(VkString::FromGMBCS(t.c_str()));
                        VkVFFindOptions options;
                        options.SetMatchWholeWord(!(folding & 0x0001));
                        options.SetMatchCase(!(folding & 0x0002));
                        options.SetMatchAccent(!(folding & 0x0008));
                        options.SetComparison(comparison);
                        ASSERT_EQ(options.GetFlags(), flags);
                        // The finds take the cached, the small and the uncached navigator in turn,
                        // which spreads the keys and flags over all three without running each
                        // find three times.
                        VkVFNavigator& nav = finds % 3 == 0 ? cached : (finds % 3 == 1 ? small : direct);
                        ++finds;
                        Found got;
                        VkVFEntry e;
                        VkVFNavigator matches;
                        got.status = nav.Find(k, &options, &e, &got.count, &matches);
                        if (!got.status) {
                            ++matched;
                            // Noted before the walk, which uses the same entry object and
                            // overwrites it.
                            got.entry = e.GetVFEntryBody()->GetNoteID();
                            VKSTATUS st = matches.GotoFirst(&e);
                            for (; st == 0; st = matches.GotoNext(&e))
                                got.walk.emplace_back(e.GetVFEntryBody()->GetNoteID(),
                                                      e.GetVFEntryBody()->GetPosition().GetDocNumber('.').GetTextPtr());
                            EXPECT_EQ(st, VKWARN_NO_MATCH);
                            std::vector<std::uint32_t> back;
                            // The walk back is cut off once it has given one entry too many. A
                            // navigator that went on past its first match would then fail the
                            // comparison instead of looping without end.
                            for (st = matches.GotoLast(&e); st == 0 && back.size() <= got.walk.size();
                                 st = matches.GotoPrevious(&e))
                                back.push_back(e.GetVFEntryBody()->GetNoteID());
                            std::reverse(back.begin(), back.end());
                            std::vector<std::uint32_t> forth;
                            for (const auto& w : got.walk) forth.push_back(w.first);
                            EXPECT_EQ(back, forth);
                        }
                        // The first difference ends the test. Hundreds of finds follow for each
                        // view, and their messages would bury the one that shows what went wrong.
                        if (!(got == want)) {
                            ADD_FAILURE()
                                << "keys " << keys[0] << (keys.size() > 1 ? "/" + keys[1] : "") << " flags " << flags
                                << "\n got  " << describeFound(got) << "\n want " << describeFound(want);
                            return;
                        }
                    }
        }
        // Makes sure that the comparison means something: if nearly all finds came back empty, the
        // lists would agree without showing much.
        EXPECT_GT(matched, finds / 3);
    }
}

// A find in a view kept open while a document came in returns the entry it found, not
// the one a run read before the change holds at that place; the walk goes on from it.
TEST_F(Navigators, AFindAfterAChangeReturnsTheEntryItFound) {
    std::uint32_t flat = makeView(h_, "Letters", {{"Subj", "Subject", "", 0x0001, 0, 0}});
    std::map<std::string, std::uint32_t> ids;
    for (const char* subj : {"a", "b", "c", "d"}) ids[subj] = addDoc(h_, {{"Subj", text(subj)}});
    VkViewFolder view;
    view.Assign(&db_, flat);
    ASSERT_EQ(view.Open(), 0u);
    VkVFEntry e;
    // The view holds a, b, c and d at the places 1 to 4, and the cache now remembers them so.
    ASSERT_EQ(view.GotoFirst(&e), 0u);  // the run of all four is read
    // Sorts between b and c and so moves c from place 3 to 4. The old run still has d at place 4,
    // so a find that trusted the run would hand out d.
    ids["b2"] = addDoc(h_, {{"Subj", text("b2")}});
    std::uint32_t count = 0;
    ASSERT_EQ(view.Find(VkString::FromGMBCS("c"), nullptr, &e, &count), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(e.GetVFEntryBody()->GetNoteID(), ids["c"]);
    ASSERT_EQ(view.GotoNext(&e), 0u);
    EXPECT_EQ(e.GetVFEntryBody()->GetNoteID(), ids["d"]);
    ASSERT_EQ(view.GotoPrevious(&e), 0u);
    // Two steps back from d lead over c to the new document, which was not in the run read at the
    // start.
    ASSERT_EQ(view.GotoPrevious(&e), 0u);
    EXPECT_EQ(e.GetVFEntryBody()->GetNoteID(), ids["b2"]);
}

// An unread move of a match navigator that finds no unread match leaves it on its
// match, with the cache off as with it on; one that finds one goes there.
TEST_F(Navigators, AnUnreadMoveThatFindsNothingLeavesTheMatchNavigatorUsable) {
    std::uint32_t flat = makeView(h_, "Unread", {{"Subj", "Subject", "", 0x0001, 0, 0}});
    std::map<std::string, std::uint32_t> ids;
    for (const char* subj : {"ap1", "ap2", "ap3", "b"}) ids[subj] = addDoc(h_, {{"Subj", text(subj)}});
    // The only unread document sorts behind the matches. A move that searched the view and not the
    // matches would end there.
    zphUnreadMark(h_, nullptr, ids["b"], 1);
    const VkString setting = VkString::FromGMBCS("$VKCPPAPI_MAX_CACHE_ENTRIES");
    // The empty setting gives the default cache, and 0 turns it off. It is made before the view
    // opens, because the view's navigators take the size from it.
    for (const char* cache : {"0", ""}) {
        SCOPED_TRACE(std::string("cache setting '") + cache + "'");
        ASSERT_EQ(session_->SetEnvironmentString(setting, VkString::FromGMBCS(cache)), 0u);
        VkViewFolder view;
        view.Assign(&db_, flat);
        ASSERT_EQ(view.Open(VKVFOPENFLAGS_USE_UNREAD_LIST), 0u);
        VkVFNavigator matches;
        VkVFEntry e;
        std::uint32_t count = 0;
        ASSERT_EQ(view.Find(VkString::FromGMBCS("ap"), nullptr, nullptr, &count, &matches), 0u);
        ASSERT_EQ(count, 3u);
        ASSERT_EQ(matches.GotoFirst(&e), 0u);
        EXPECT_EQ(matches.GotoNextUnread(&e), VKWARN_NO_MATCH);
        // The next match is ap2, so the failed move did not carry the navigator away from ap1.
        ASSERT_EQ(matches.GotoNext(&e), 0u);
        EXPECT_EQ(e.GetVFEntryBody()->GetNoteID(), ids["ap2"]);
        ASSERT_EQ(matches.GotoFirst(&e), 0u);
        EXPECT_EQ(e.GetVFEntryBody()->GetNoteID(), ids["ap1"]);
        view.Close();
    }
    zphUnreadMark(h_, nullptr, ids["ap3"], 1);
    VkViewFolder view;
    view.Assign(&db_, flat);
    ASSERT_EQ(view.Open(VKVFOPENFLAGS_USE_UNREAD_LIST), 0u);
    VkVFNavigator matches;
    VkVFEntry e;
    ASSERT_EQ(view.Find(VkString::FromGMBCS("ap"), nullptr, nullptr, nullptr, &matches), 0u);
    ASSERT_EQ(matches.GotoFirst(&e), 0u);
    // Goes straight from ap1 to ap3, since ap2 is a match but not unread. The document b is unread
    // as well but is not reached by the move after this one.
    ASSERT_EQ(matches.GotoNextUnread(&e), 0u);
    EXPECT_EQ(e.GetVFEntryBody()->GetNoteID(), ids["ap3"]);
    EXPECT_EQ(matches.GotoNextUnread(&e), VKWARN_NO_MATCH);
}

// ---- walks while the view changes under them ----

namespace {

// A document as the walk's plain model keeps it.
struct WalkDoc {
    std::uint32_t id = 0;
    std::string subj;
    std::vector<std::string> cats;  // empty: "(Not Categorized)"
    // Deleted documents stay in the map with this set to false, so their IDs can still be looked
    // up.
    bool alive = true;
};

// One row of the model of a view: the path it sorts by (category, then subject and note
// ID), its note ID (0 for a category) and its position.
struct WalkRow {
    // Rows are compared by this path, so a place in the view can be named even after its row is
    // gone. That is what lets the walk ask for the row after it.
    std::vector<std::string> path;
    std::uint32_t id = 0;
    ZCOLLPOS pos{};
};

// The separator is lower than the characters used in subjects, so s1 comes before s10. The ID is
// filled up to ten digits, which makes the text order the same as the order of the numbers, and
// equal subjects are then ordered by note ID.
std::string docPart(const WalkDoc& d) {
    char id[16];
    std::snprintf(id, sizeof id, "%010u", d.id);
    return d.subj + '\x01' + id;
}

enum class Shape { Flat, Categorized, Child, Matches, Categories };  // Categories: walked by category

// The view as the model has it: a flat view sorted by subject, or categories with their
// documents; a child navigator's rows are the documents of one category, a match
// navigator's the documents of the find that still match.
std::vector<WalkRow> modelRows(const std::map<std::uint32_t, WalkDoc>& docs, Shape shape, const std::string& category,
                               const std::set<std::uint32_t>& found, const std::string& key) {
    // Builds the rows from nothing on each call, from the documents alone. The model therefore
    // carries no state from before a change that could hide a mistake in the navigator.
    std::vector<WalkRow> rows;
    if (shape == Shape::Flat || shape == Shape::Matches) {
        for (const auto& [id, d] : docs)
            if (d.alive) rows.push_back({{docPart(d)}, id, {}});
        std::sort(rows.begin(), rows.end(), [](const WalkRow& a, const WalkRow& b) { return a.path < b.path; });
        // Numbered before the rows that do not match are taken out, so a match keeps its place in
        // the whole view. In a, b, b, c the two matches for b have the ordinals 2 and 3.
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i].pos.Ordinals[0] = static_cast<std::uint32_t>(i + 1);
        // A row stays if the find had it and its subject is still the key. A document that gets
        // the key later is not part of the matches, because the navigator holds what was found
        // then.
        if (shape == Shape::Matches)
            rows.erase(
                std::remove_if(rows.begin(), rows.end(),
                               [&](const WalkRow& r) { return !found.count(r.id) || docs.at(r.id).subj != key; }),
                rows.end());
        return rows;
    }
    std::map<std::string, std::vector<std::vector<std::string>>> byCat;
    std::map<std::vector<std::string>, std::uint32_t> ids;
    for (const auto& [id, d] : docs) {
        if (!d.alive) continue;
        // The set drops a category named twice, so the document gets one row there. A document
        // without any is filed under the empty text, which sorts first.
        std::set<std::string> cats(d.cats.begin(), d.cats.end());
        if (cats.empty()) cats.insert("");
        for (const std::string& c : cats) {
            byCat[c].push_back({c, docPart(d)});
            ids[{c, docPart(d)}] = id;
        }
    }
    // Counted for each category, also for those a child navigator does not reach, since positions
    // are those in the whole view. The documents of c1 behind c0 are numbered 2.1, 2.2 and so on.
    std::uint32_t catOrdinal = 0;
    for (auto& [cat, list] : byCat) {
        ++catOrdinal;
        std::sort(list.begin(), list.end());
        if (shape == Shape::Categorized || shape == Shape::Categories) {
            // The path of a category is the beginning of the paths of its documents and therefore
            // sorts ahead of them.
            WalkRow r{{cat}, 0, {}};
            r.pos.Ordinals[0] = catOrdinal;
            rows.push_back(r);
        }
        if (shape == Shape::Child && cat != category) continue;
        for (std::size_t i = 0; i < list.size(); ++i) {
            WalkRow r{list[i], ids[list[i]], {}};
            r.pos.Level = 1;
            r.pos.Ordinals[0] = catOrdinal;
            r.pos.Ordinals[1] = static_cast<std::uint32_t>(i + 1);
            rows.push_back(r);
        }
    }
    return rows;
}

// The number of seeds comes from the environment. A missing value, one that is no number, zero or
// less gives 2.
unsigned walkSeeds() {
    const char* v = std::getenv("PVO_WALK_SEEDS");
    return v && std::atoi(v) > 0 ? static_cast<unsigned>(std::atoi(v)) : 2;
}

}  // namespace

// Walks with GotoNext while documents are deleted (the one walked on too), edited so
// that they move, added and updated, with the cache at its default, short and off: every
// entry handed out is the one a plain model of the view at that moment puts after the
// place the walk stood, the position is where that entry stands now, a move back from
// there gives the model's entry before, and a walk visits every document that was there
// at its start and never moved once. More seeds: PVO_WALK_SEEDS=200.
TEST_F(Navigators, ForwardWalksVisitEveryDocumentWhileTheViewChanges) {
    const std::vector<std::string> letters = {"a", "b", "c", "d", "e"};
    for (unsigned seed = 1; seed <= walkSeeds(); ++seed) {
        // A database of its own for each seed, so that many seeds cost each the same.
        if (seed > 1) {
            // The view is let go before the database closes, and h_ is fetched again at the end
            // because the old one went with the old database.
            view_ = VkViewFolder();
            db_.Close();
            db_ = VkDatabase();
            testsupport::buildDatabase(*session_, {"walk" + std::to_string(seed) + ".hzf", "Walks", {}, "", ""}, &db_);
            h_ = db_.GetDatabaseHandle();
        }
        for (Shape shape : {Shape::Flat, Shape::Categorized, Shape::Child, Shape::Matches, Shape::Categories})
            for (std::uint32_t cache : {100u, 4u, 0u}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " shape " + std::to_string(static_cast<int>(shape)) +
                             " cache " + std::to_string(cache));
                // Seed, shape and cache set the random numbers together, so the case that a
                // failure message names gives the same documents and changes when it is run again.
                std::mt19937 rng(seed * 131 + static_cast<unsigned>(shape) * 7 + cache);
                const bool categorized =
                    shape == Shape::Categorized || shape == Shape::Child || shape == Shape::Categories;
                const bool byCategory = shape == Shape::Categories;
                // Documents carry this name as a tag and the view selects by it. Cases that share
                // a database therefore do not see each other's documents.
                const std::string name = "Walk" + std::to_string(seed) + "-" + std::to_string(static_cast<int>(shape)) +
                                         "-" + std::to_string(cache);
                std::map<std::uint32_t, WalkDoc> docs;
                // Subjects come from a small range so that equal ones turn up, and for the matches
                // from five letters so that the key is common. Of five chances, one gives no
                // category, three give one and the last gives two.
                auto randomDoc = [&]() {
                    WalkDoc d;
                    d.subj =
                        shape == Shape::Matches ? letters[rng() % letters.size()] : "s" + std::to_string(rng() % 60);
                    if (categorized) {
                        int n = static_cast<int>(rng() % 5);
                        if (n > 0) d.cats.push_back("c" + std::to_string(rng() % 4));
                        if (n == 4) d.cats.push_back("c" + std::to_string(rng() % 4));
                    }
                    return d;
                };
                auto items = [&](const WalkDoc& d) {
                    std::vector<Item> out{{"Subj", text(d.subj)}, {"Tag", text(name)}};
                    if (d.cats.size() == 1) out.push_back({"Cat", text(d.cats[0])});
                    if (d.cats.size() > 1) out.push_back({"Cat", viewbuild::textList(d.cats)});
                    return out;
                };
                const int count = 40 + static_cast<int>(rng() % 60);
                for (int i = 0; i < count; ++i) {
                    WalkDoc d = randomDoc();
                    // Three documents are put in c1 at the start, so the child navigator has a
                    // parent and something to walk.
                    if (shape == Shape::Child && i < 3) d.cats = {"c1"};
                    d.id = addDoc(h_, items(d));
                    docs[d.id] = d;
                }
                std::vector<ColumnSpec> cols;
                if (categorized) cols.push_back({"Cat", "Category", "", 0x0003, 0x0100, 0});
                cols.push_back({"Subj", "Subject", "", 0x0001, 0, 0});
                std::uint32_t view = makeView(h_, name, cols, "SELECT Tag = \"" + name + "\"");
                const std::string key = "b";
                std::set<std::uint32_t> found;
                VkVFNavigator walk;
                VkViewFolder matchView;
                if (shape == Shape::Matches) {
                    // The match navigator is made by the view's find, which takes no cache size.
                    // The size is passed through the setting instead, and the end of the test
                    // clears it.
                    ASSERT_EQ(session_->SetEnvironmentString(VkString::FromGMBCS("$VKCPPAPI_MAX_CACHE_ENTRIES"),
                                                             VkString::FromGMBCS(std::to_string(cache).c_str())),
                              0u);
                    for (const auto& [id, d] : docs)
                        if (d.subj == key) found.insert(id);
                    matchView.Assign(&db_, view);
                    ASSERT_EQ(matchView.Open(), 0u);
                    ASSERT_EQ(matchView.Find(VkString::FromGMBCS(key.c_str()), nullptr, nullptr, nullptr, &walk), 0u);
                } else if (shape == Shape::Child) {
                    // The position of c1 is taken from the model of the full view, because the
                    // rows of the child shape leave out the category itself.
                    std::vector<WalkRow> all = modelRows(docs, Shape::Categorized, "", found, key);
                    auto parent = std::find_if(all.begin(), all.end(), [](const WalkRow& r) {
                        return r.path == std::vector<std::string>{"c1"};
                    });
                    ASSERT_NE(parent, all.end());
                    VkVFPosition start(&parent->pos);
                    ASSERT_EQ(open(view, 0, cache, &start, 0, &walk), 0u);
                } else {
                    ASSERT_EQ(open(view, 0, cache, nullptr, 0, &walk), 0u);
                }

                auto rowsNow = [&]() { return modelRows(docs, shape, "c1", found, key); };
                std::vector<WalkRow> rows = rowsNow();
                ASSERT_FALSE(rows.empty());
                // Between them these two decide which documents have to be visited once: those
                // that were there at the start and did not change their place.
                std::set<std::uint32_t> atStart, moved;
                for (const auto& [id, d] : docs) atStart.insert(id);
                std::map<std::vector<std::string>, int> visits;  // by row: a document may stand in two categories
                VkVFEntry entry;
                ASSERT_EQ(walk.GotoFirst(&entry), 0u);
                // The place of the walk by the model, not as the navigator reports it. What is
                // expected next is worked out from here even if the entry has gone.
                std::vector<std::string> here = rows[0].path;
                // The model gives categories the ID 0, so for those the entry is compared with
                // itself and only documents are really checked.
                ASSERT_EQ(entry.GetVFEntryBody()->GetNoteID(),
                          rows[0].id ? rows[0].id : entry.GetVFEntryBody()->GetNoteID());
                ++visits[rows[0].path];
                // The limit guards against a walk that does not end. Normally the loop is left
                // when the model has no further row.
                for (int step = 0; step < 1000; ++step) {
                    // Changes through another handle: the entry walked on is hit often.
                    const int changes = static_cast<int>(rng() % 3);
                    for (int c = 0; c < changes; ++c) {
                        std::vector<std::uint32_t> live;
                        for (const auto& [id, d] : docs)
                            if (d.alive) live.push_back(id);
                        // 0 deletes, 1 edits the document so that it moves, 2 adds one and 3 saves
                        // without moving it.
                        int op = static_cast<int>(rng() % 4);
                        std::uint32_t id = live.empty() ? 0 : live[rng() % live.size()];
                        // One change in three aims at the entry the walk stands on. The rows are
                        // those from before this round, so the document may have been deleted by
                        // an earlier change and has to be checked again.
                        if (rng() % 3 == 0 && here.size() && rows.size()) {
                            for (const WalkRow& r : rows)
                                if (r.path == here && r.id && docs[r.id].alive) id = r.id;
                        }
                        if (op == 2 || !id) {
                            WalkDoc d = randomDoc();
                            d.id = addDoc(h_, items(d));
                            docs[d.id] = d;
                            continue;
                        }
                        WalkDoc& d = docs[id];
                        if (op == 0) {
                            ASSERT_EQ(zphNoteDelete(h_, id, 0), 0u);
                            d.alive = false;
                            continue;
                        }
                        ZNOTEHANDLE n = 0;
                        ASSERT_EQ(zphNoteOpen(h_, id, 0, &n), 0u);
                        if (op == 1) {  // moves: mostly to the end, else anywhere
                            WalkDoc to = randomDoc();
                            // The tilde sorts behind the letters used here, so half of the edits
                            // send the document to the end. A tilde already there is cut off
                            // first: s12 and ~s12 both become ~s12, and the signs do not pile up.
                            d.subj = rng() % 2 ? "~" + d.subj.substr(d.subj[0] == '~') : to.subj;
                            Value v = text(d.subj);
                            replaceItem(n, "Subj", &v);
                            if (categorized && rng() % 3 == 0) {
                                d.cats = to.cats;
                                Value cv = d.cats.size() > 1 ? viewbuild::textList(d.cats)
                                                             : text(d.cats.empty() ? "" : d.cats[0]);
                                // Without categories the item is passed as null, to match a
                                // document that was made without one.
                                replaceItem(n, "Cat", d.cats.empty() ? nullptr : &cv);
                            }
                            moved.insert(id);
                        } else {  // an update that leaves the entry where it is
                            Value v = text("update " + std::to_string(step));
                            // The item is in no column of the view, so the save changes the
                            // document but neither its path nor its place.
                            replaceItem(n, "Body", &v);
                        }
                        ASSERT_EQ(zphNoteUpdate(n, 0), 0u);
                        zphNoteClose(n);
                    }
                    rows = rowsNow();
                    // The first row behind the place of the walk, which works whether or not a row
                    // still stands there. Both searches need the rows sorted by path, as modelRows
                    // delivers them.
                    auto after = std::upper_bound(
                        rows.begin(), rows.end(), here,
                        [](const std::vector<std::string>& p, const WalkRow& r) { return p < r.path; });
                    // The first row that is not before the place, so the one ahead of it is the
                    // target of a step back. If the entry is still there, the two results are one
                    // row apart, and if it went they are the same.
                    auto before = std::lower_bound(
                        rows.begin(), rows.end(), here,
                        [](const WalkRow& r, const std::vector<std::string>& p) { return r.path < p; });
                    // Documents are passed over in both directions. Going back, the row to be
                    // looked at is the one before the iterator, so it stops with the category
                    // directly ahead of it.
                    if (byCategory) {  // the next and the previous category
                        while (after != rows.end() && after->id) ++after;
                        while (before != rows.begin() && (before - 1)->id) --before;
                    }
                    // A step back from a copy, which leaves the walk where it is.
                    if (rng() % 4 == 0) {
                        VkVFNavigator back(walk);
                        VkVFEntry e;
                        VKSTATUS s = byCategory ? back.GotoPreviousCategory(&e) : back.GotoPrevious(&e);
                        if (before == rows.begin()) {
                            EXPECT_EQ(s, VKWARN_NO_MATCH) << "step " << step;
                        } else {
                            const WalkRow& want = *(before - 1);
                            ASSERT_EQ(s, 0u) << "step " << step;
                            if (want.id) {
                                EXPECT_EQ(e.GetVFEntryBody()->GetNoteID(), want.id) << "back, step " << step;
                            }
                            EXPECT_TRUE(samePosition(*back.GetPosition().GetCollectionPosition(), want.pos))
                                << "back, step " << step;
                        }
                    }
                    VKSTATUS s = byCategory ? walk.GotoNextCategory(&entry) : walk.GotoNext(&entry);
                    if (after == rows.end()) {
                        EXPECT_EQ(s, VKWARN_NO_MATCH) << "step " << step;
                        break;
                    }
                    ASSERT_EQ(s, 0u) << "step " << step;
                    ASSERT_NE(entry.GetVFEntryBody(), nullptr);
                    std::uint32_t got = entry.GetVFEntryBody()->GetNoteID();
                    if (after->id) {
                        ASSERT_EQ(got, after->id) << "step " << step;
                        // Counted by path and not by ID, since a document with two categories is
                        // rightly visited in each.
                        ++visits[after->path];
                    } else {
                        ASSERT_TRUE(got & ZCOLL_CATEGORY) << "step " << step;
                    }
                    // Ordinals shift as documents come and go ahead of the walk. The place the
                    // navigator reports has to be the one after this round's changes.
                    ASSERT_TRUE(samePosition(*walk.GetPosition().GetCollectionPosition(), after->pos))
                        << "step " << step;
                    here = after->path;
                }
                // Looks at the rows as they are at the end, so deleted documents are left out. A
                // path that was never visited reads as 0 and fails. The walk by category does not
                // visit documents and is not checked here.
                for (const WalkRow& r : rowsNow())
                    if (r.id && atStart.count(r.id) && !moved.count(r.id) && !byCategory) {
                        EXPECT_EQ(visits[r.path], 1) << "document " << r.id;
                    }
                // The navigator is let go before the views, and the fixture's view is released so
                // that the next case opens its own.
                walk = VkVFNavigator();
                if (shape == Shape::Matches) matchView.Close();
                view_ = VkViewFolder();
            }
    }
    ASSERT_EQ(
        session_->SetEnvironmentString(VkString::FromGMBCS("$VKCPPAPI_MAX_CACHE_ENTRIES"), VkString::FromGMBCS("")),
        0u);
}

// The everyday loop: read the entry, delete its document (or edit it so that it sorts
// last), go to the next entry. Every document of the view is visited, once, in order.
TEST_F(Navigators, AWalkThatDeletesOrMovesEachEntryVisitsEveryDocument) {
    for (bool remove : {true, false})
        for (std::uint32_t cache : {100u, 4u, 0u}) {
            SCOPED_TRACE(std::string(remove ? "delete" : "move last") + ", cache " + std::to_string(cache));
            const std::string name = std::string("Loop") + (remove ? "D" : "M") + std::to_string(cache);
            std::vector<std::uint32_t> ids;
            // The three digits make the order of the subjects the order of creation, so ids is the
            // expected walk as it stands.
            for (int i = 0; i < 150; ++i) {
                char subj[8];
                std::snprintf(subj, sizeof subj, "k%03d", i);
                ids.push_back(addDoc(h_, {{"Subj", text(subj)}, {"Tag", text(name)}}));
            }
            std::uint32_t view =
                makeView(h_, name, {{"Subj", "Subject", "", 0x0001, 0, 0}}, "SELECT Tag = \"" + name + "\"");
            ASSERT_EQ(open(view, 0, cache), 0u);
            std::vector<std::uint32_t> seen;
            VkVFEntry e;
            VKSTATUS s = nav_.GotoFirst(&e);
            while (s == 0) {
                std::uint32_t id = e.GetVFEntryBody()->GetNoteID();
                // Documents that are moved land behind those still to come, so the walk reaches
                // them again at the end. The first one moved has the lowest of the new subjects,
                // and meeting it means that the original documents are through.
                if (!remove && id == ids.front() && !seen.empty()) break;  // back at the first one moved
                seen.push_back(id);
                if (remove) {
                    ASSERT_EQ(zphNoteDelete(h_, id, 0), 0u);
                } else {
                    ZNOTEHANDLE n = 0;
                    ASSERT_EQ(zphNoteOpen(h_, id, 0, &n), 0u);
                    // The tilde puts the new subject behind every k. The numbers only have to make
                    // sure that the first document moved sorts first among the moved ones.
                    Value v = text("~last " + std::to_string(seen.size()));
                    replaceItem(n, "Subj", &v);
                    ASSERT_EQ(zphNoteUpdate(n, 0), 0u);
                    zphNoteClose(n);
                }
                s = nav_.GotoNext(&e);
            }
            EXPECT_EQ(seen, ids);
            nav_ = VkVFNavigator();
        }
}

// A view's children are those of the entry it stands on as the view is now: a category
// added before it moves it, and a category gone has none.
TEST_F(Navigators, AViewsChildrenFollowItsEntryWhenTheViewChanges) {
    std::uint32_t id =
        makeView(h_, "Kids", {{"Cat", "Category", "", 0x0003, 0x0100, 0}, {"Subj", "Subject", "", 0x0001, 0, 0}});
    std::map<std::string, std::uint32_t> ids;
    for (const char* c : {"b", "c"})
        for (const char* s : {"1", "2"}) ids[std::string(c) + s] = addDoc(h_, {{"Cat", text(c)}, {"Subj", text(s)}});
    VkViewFolder view;
    view.Assign(&db_, id);
    ASSERT_EQ(view.Open(), 0u);
    VkVFEntry e;
    ASSERT_EQ(view.GotoFirst(&e), 0u);
    ASSERT_EQ(view.GotoNextCategory(&e), 0u);  // "c"
    // Puts a category in front, so c moves from place 2 to place 3 and b now stands at 2. The
    // entry must be followed, or the children of b would be given out.
    addDoc(h_, {{"Cat", text("a")}, {"Subj", text("0")}});
    VkVFNavigator kids;
    ASSERT_EQ(view.GetChildren(&kids), 0u);
    std::vector<std::uint32_t> got;
    for (VKSTATUS s = kids.GotoFirst(&e); s == 0; s = kids.GotoNext(&e)) got.push_back(e.GetVFEntryBody()->GetNoteID());
    EXPECT_EQ(got, (std::vector<std::uint32_t>{ids["c1"], ids["c2"]}));
    kids = VkVFNavigator();
    // A category exists through its documents, so deleting both takes c out of the view while the
    // view's navigator still stands on it.
    for (const char* k : {"c1", "c2"}) ASSERT_EQ(zphNoteDelete(h_, ids[k], 0), 0u);
    {
        // Here the missing entry is an error and not the warning that a move gives. Throwing is
        // switched off so that it comes back as a value to compare.
        VkThrowModeScope quiet(false);
        EXPECT_EQ(view.GetChildren(&kids), VKERR_NO_MATCH);
    }
    view.Close();
}

// ---- moves of every kind after the entry, its parent or its siblings changed ----

class Changes : public Navigators {
protected:
    // A flat view over the documents tagged with its name, or one categorized by "Cat".
    std::uint32_t view(const std::string& name, bool categorized) {
        // The tag is the name of the view, so one database can hold the views of several cache
        // sizes without their documents mixing.
        std::vector<ColumnSpec> cols;
        if (categorized) cols.push_back({"Cat", "Category", "", 0x0003, 0x0100, 0});
        cols.push_back({"Subj", "Subject", "", 0x0001, 0, 0});
        return makeView(h_, name, cols, "SELECT Tag = \"" + name + "\"");
    }
    // The subject decides the place in the view. A response needs the ID of its parent, so a
    // document that is to be answered has to be made with a place to put its own.
    std::uint32_t doc(const std::string& tag, const std::string& subj, const std::string& cat = "",
                      const ZUNID* parent = nullptr, ZUNID* unid = nullptr) {
        std::vector<Item> items{{"Subj", text(subj)}, {"Tag", text(tag)}};
        if (!cat.empty()) items.push_back({"Cat", text(cat)});
        if (parent) items.push_back({"$REF", refTo(*parent)});
        return addDoc(h_, items, unid);
    }
    // Saves a new subject through the C interface. The open navigators are not told of it and have
    // to find out when they next move.
    void edit(std::uint32_t id, const std::string& subj) {
        ZNOTEHANDLE n = 0;
        ASSERT_EQ(zphNoteOpen(h_, id, 0, &n), 0u);
        Value v = text(subj);
        replaceItem(n, "Subj", &v);
        ASSERT_EQ(zphNoteUpdate(n, 0), 0u);
        zphNoteClose(n);
    }
    void remove(std::uint32_t id) { ASSERT_EQ(zphNoteDelete(h_, id, 0), 0u); }
    // An entry without a body gives 0, which is no document's ID in these tests, so comparisons
    // fail plainly instead of following a null pointer.
    static std::uint32_t idOf(const VkVFEntry& e) { return e.GetVFEntryBody() ? e.GetVFEntryBody()->GetNoteID() : 0; }
    // A child navigator below the entry the view's own navigator stands on.
    VKSTATUS children(std::uint32_t view, std::uint32_t cache, VkVFNavigator* out) {
        // Kept in a local, because open takes a pointer to it. The child starts below the entry
        // that nav_ has reached so far.
        VkVFPosition at = nav_.GetPosition();
        return open(view, 0, cache, &at, 0, out);
    }
};

// GotoLast after the entry stood on went ends on the view's (or the parent's) last entry:
// the loop "last; delete it; again" empties the view, and a child navigator keeps to its
// parent; a parent left without children answers "no match", never an assertion.
TEST_F(Changes, GotoLastAfterTheEntryWent) {
    for (std::uint32_t cache : {100u, 4u, 0u}) {
        SCOPED_TRACE("cache " + std::to_string(cache));
        const std::string tag = "Last" + std::to_string(cache);
        std::vector<std::uint32_t> ids;
        for (char c = 'a'; c < 'a' + 10; ++c) ids.push_back(doc(tag, std::string(1, c)));
        ASSERT_EQ(open(view(tag, false), 0, cache), 0u);
        VkVFEntry e;
        int deleted = 0;
        // Each round starts again from the last entry, with the navigator still standing on the
        // document just deleted. After three deletions the last of a to j is g, at index 10 - 1 -
        // 3 = 6.
        for (VKSTATUS s = nav_.GotoLast(&e); s == 0; s = nav_.GotoLast(&e)) {
            ASSERT_EQ(idOf(e), ids[ids.size() - 1 - deleted]);
            remove(idOf(e));
            ++deleted;
        }
        EXPECT_EQ(deleted, 10);

        // Categories c1 {x y} c2 {z}: below c1, on y, y deleted.
        const std::string cats = "LastCat" + std::to_string(cache);
        std::uint32_t x = doc(cats, "x", "c1"), y = doc(cats, "y", "c1");
        doc(cats, "z", "c2");
        std::uint32_t v = view(cats, true);
        ASSERT_EQ(open(v, 0, cache), 0u);
        ASSERT_EQ(nav_.GotoFirst(&e), 0u);
        VkVFNavigator kids;
        ASSERT_EQ(children(v, cache, &kids), 0u);
        ASSERT_EQ(kids.GotoLast(&e), 0u);
        ASSERT_EQ(idOf(e), y);
        remove(y);
        // The child navigator stays below c1 and ends on x. The last entry of the view is z, which
        // belongs to c2.
        ASSERT_EQ(kids.GotoLast(&e), 0u);
        EXPECT_EQ(idOf(e), x);

        // A parent p with its one response pc: pc deleted, then a document before p.
        const std::string resp = "LastResp" + std::to_string(cache);
        ZUNID pu{};
        std::uint32_t a = doc(resp, "a");
        doc(resp, "p", "", nullptr, &pu);
        std::uint32_t pc = doc(resp, "pc", "", &pu);
        doc(resp, "q");
        std::uint32_t rv = view(resp, false);
        ASSERT_EQ(open(rv, 0, cache), 0u);
        // A new navigator stands on the first entry already, so one step takes it to p.
        ASSERT_EQ(nav_.GotoNext(&e), 0u);  // p
        ASSERT_EQ(children(rv, cache, &kids), 0u);
        ASSERT_EQ(kids.GotoFirst(&e), 0u);
        ASSERT_EQ(idOf(e), pc);
        remove(pc);
        // With a gone, p moves from place 2 to 1 and q takes place 2. A child navigator that went
        // by the number of its parent would now look below q.
        remove(a);
        // No match is a warning, so it has to come back as a status in both modes and must not be
        // thrown.
        for (bool throwing : {false, true}) {
            VkThrowModeScope mode(throwing);
            EXPECT_EQ(kids.GotoLast(&e), VKWARN_NO_MATCH);
            EXPECT_EQ(kids.GotoFirst(&e), VKWARN_NO_MATCH);
            EXPECT_EQ(kids.GotoNext(&e), VKWARN_NO_MATCH);
        }
        kids = VkVFNavigator();
        nav_ = VkVFNavigator();
    }
}

// A child navigator below a document edited to sort elsewhere goes on through the rest
// of its responses, and GotoParent from a response finds the parent where it now is.
TEST_F(Changes, ChildrenAndParentFollowADocumentThatMoved) {
    for (std::uint32_t cache : {100u, 4u, 0u}) {
        SCOPED_TRACE("cache " + std::to_string(cache));
        const std::string tag = "Moves" + std::to_string(cache);
        ZUNID mu{};
        doc(tag, "a");
        std::uint32_t m = doc(tag, "m", "", nullptr, &mu);
        std::vector<std::uint32_t> r;
        for (const char* s : {"r1", "r2", "r3"}) r.push_back(doc(tag, s, "", &mu));
        doc(tag, "z");
        std::uint32_t v = view(tag, false);
        ASSERT_EQ(open(v, 0, cache), 0u);
        VkVFEntry e;
        ASSERT_EQ(nav_.GotoFirst(&e), 0u);
        ASSERT_EQ(nav_.GotoNext(&e), 0u);
        ASSERT_EQ(idOf(e), m);
        VkVFNavigator kids;
        ASSERT_EQ(children(v, cache, &kids), 0u);
        ASSERT_EQ(kids.GotoFirst(&e), 0u);
        ASSERT_EQ(idOf(e), r[0]);
        // Moves m behind z, from place 2 to 3, and its responses go with it. The walk must go on
        // with r2 and not look for responses below z.
        edit(m, "zz");
        ASSERT_EQ(kids.GotoNext(&e), 0u);
        EXPECT_EQ(idOf(e), r[1]);
        ASSERT_EQ(kids.GetVFNavigatorBody()->GetCount(), 3u);
        edit(m, "b");
        ASSERT_EQ(kids.GotoNext(&e), 0u);
        EXPECT_EQ(idOf(e), r[2]);
        EXPECT_EQ(kids.GotoNext(&e), VKWARN_NO_MATCH);

        // The view's own navigator on r2; its parent moves, then r2 itself goes.
        ASSERT_EQ(nav_.GotoFirst(&e), 0u);
        while (idOf(e) != r[1]) ASSERT_EQ(nav_.GotoNext(&e), 0u);
        // The subject changes but the document stays between a and z. The place is the same as
        // before while the key it sorts by is not.
        edit(m, "n");
        VkVFNavigator up(nav_);
        ASSERT_EQ(up.GotoParent(&e), 0u);
        EXPECT_EQ(idOf(e), m);
        edit(m, "zzz");
        // Now the entry has gone and its parent has moved in the same go. The move up has to find
        // the parent although neither stands where the navigator last saw it.
        remove(r[1]);
        ASSERT_EQ(nav_.GotoParent(&e), 0u);
        EXPECT_EQ(idOf(e), m);
        kids = VkVFNavigator();
        nav_ = VkVFNavigator();
    }
}

// Sibling moves after the entry went stay among the children of the parent it had.
TEST_F(Changes, SiblingMovesStayBelowTheParent) {
    for (std::uint32_t cache : {100u, 4u, 0u}) {
        SCOPED_TRACE("cache " + std::to_string(cache));
        const std::string tag = "Sib" + std::to_string(cache);
        // Three categories: k1 with d1, k2 with d2a, d2b and d2c, and k3 with d3. The neighbours
        // on both sides are there so that a sibling move that leaves k2 has somewhere wrong to
        // land.
        std::uint32_t d1 = doc(tag, "d1", "k1"), d2a = doc(tag, "d2a", "k2"), d2b = doc(tag, "d2b", "k2"),
                      d2c = doc(tag, "d2c", "k2"), d3 = doc(tag, "d3", "k3");
        ASSERT_EQ(open(view(tag, true), 0, cache), 0u);
        VkVFEntry e;
        // Walks from the start so that the position is reached by moves and not set. An assertion
        // in here ends the helper and not the test around it.
        auto standOn = [&](std::uint32_t id) {
            ASSERT_EQ(nav_.GotoFirst(&e), 0u);
            while (idOf(e) != id) ASSERT_EQ(nav_.GotoNext(&e), 0u);
        };
        struct Case {
            std::uint32_t direction;
            std::uint32_t want;  // 0: no match
        };
        // On d2b, d2b deleted (a fresh copy of the navigator for each move).
        standOn(d2b);
        remove(d2b);
        // The gap left by d2b still has a side before and a side behind it, so previous and next
        // give different documents. The last line wants a category and names it by its bit, since
        // its ID is not known beforehand.
        for (const Case& c : std::vector<Case>{{VKVFNAV_PREVIOUS_SIBLING, d2a},
                                               {VKVFNAV_NEXT_SIBLING, d2c},
                                               {VKVFNAV_FIRST_SIBLING, d2a},
                                               {VKVFNAV_LAST_SIBLING, d2c},
                                               {VKVFNAV_PARENT, 0x80000000u}}) {
            VkVFNavigator probe(nav_);
            VKSTATUS s = probe.Goto(c.direction, &e);
            ASSERT_EQ(s, 0u) << "direction " << c.direction;
            if (c.want & ZCOLL_CATEGORY) EXPECT_TRUE(idOf(e) & ZCOLL_CATEGORY);
            else EXPECT_EQ(idOf(e), c.want) << "direction " << c.direction;
        }
        // On d2c, d2c deleted: no next sibling (d3 is another parent's).
        standOn(d2c);
        remove(d2c);
        // The gap is now at the end of k2. The next entry of the view is the category k3, which is
        // no sibling, so only the way back leads anywhere.
        for (const Case& c : std::vector<Case>{
                 {VKVFNAV_NEXT_SIBLING, 0}, {VKVFNAV_PREVIOUS_SIBLING, d2a}, {VKVFNAV_LAST_SIBLING, d2a}}) {
            VkVFNavigator probe(nav_);
            VKSTATUS s = probe.Goto(c.direction, &e);
            if (!c.want) {
                EXPECT_EQ(s, VKWARN_NO_MATCH) << "direction " << c.direction;
                continue;
            }
            ASSERT_EQ(s, 0u) << "direction " << c.direction;
            EXPECT_EQ(idOf(e), c.want) << "direction " << c.direction;
        }
        // On d2a, the last of k2, deleted: k2 went, and with it every sibling.
        standOn(d2a);
        remove(d2a);
        // A category without documents leaves the view, so even the moves to the first and last
        // sibling have nothing to land on.
        for (std::uint32_t d : {VKVFNAV_PREVIOUS_SIBLING, VKVFNAV_NEXT_SIBLING, VKVFNAV_FIRST_SIBLING,
                                VKVFNAV_LAST_SIBLING, VKVFNAV_PARENT}) {
            VkVFNavigator probe(nav_);
            EXPECT_EQ(probe.Goto(d, &e), VKWARN_NO_MATCH) << "direction " << d;
        }
        EXPECT_NE(d1, d3);
        nav_ = VkVFNavigator();
    }
}

// A match navigator whose entry left the matches and came back still moves, over the
// matches the find made that are still matches.
TEST_F(Changes, AMatchNavigatorKeepsMovingAfterItsEntryLeftAndCameBack) {
    for (std::uint32_t cache : {100u, 4u, 0u}) {
        SCOPED_TRACE("cache " + std::to_string(cache));
        // The match navigator is made by the view's find, so its cache is set through the
        // environment. The setting is cleared after the loop.
        ASSERT_EQ(session_->SetEnvironmentString(VkString::FromGMBCS("$VKCPPAPI_MAX_CACHE_ENTRIES"),
                                                 VkString::FromGMBCS(std::to_string(cache).c_str())),
                  0u);
        const std::string tag = "Match" + std::to_string(cache);
        doc(tag, "a");
        std::uint32_t b1 = doc(tag, "b"), b2 = doc(tag, "b");
        doc(tag, "c");
        VkViewFolder v;
        v.Assign(&db_, view(tag, false));
        ASSERT_EQ(v.Open(), 0u);
        VkVFNavigator matches;
        ASSERT_EQ(v.Find(VkString::FromGMBCS("b"), nullptr, nullptr, nullptr, &matches), 0u);
        VkVFEntry e;
        ASSERT_EQ(matches.GotoFirst(&e), 0u);
        ASSERT_EQ(idOf(e), b1);
        ASSERT_EQ(matches.GotoNext(&e), 0u);
        ASSERT_EQ(idOf(e), b2);
        // No longer a match, while the navigator still stands on it. The document c behind it was
        // not found either, so there is no next match.
        edit(b2, "c2");
        EXPECT_EQ(matches.GotoNext(&e), VKWARN_NO_MATCH);
        // The document has the key again but does not return to the matches. Last and first both
        // give b1 from here on, and the count at the end is 1.
        edit(b2, "b");
        VkVFNavigator back(matches);
        ASSERT_EQ(back.GotoPrevious(&e), 0u);
        EXPECT_EQ(idOf(e), b1);
        EXPECT_EQ(matches.GotoNext(&e), VKWARN_NO_MATCH);
        ASSERT_EQ(matches.GotoLast(&e), 0u);
        EXPECT_EQ(idOf(e), b1);
        ASSERT_EQ(matches.GotoFirst(&e), 0u);
        EXPECT_EQ(idOf(e), b1);
        EXPECT_EQ(matches.GetVFNavigatorBody()->GetCount(), 1u);
        matches = VkVFNavigator();
        v.Close();
    }
    ASSERT_EQ(
        session_->SetEnvironmentString(VkString::FromGMBCS("$VKCPPAPI_MAX_CACHE_ENTRIES"), VkString::FromGMBCS("")),
        0u);
}

// An entry's counts are those of its entry as the view is now, asked before or after the
// change; an entry that went counts nothing. A navigator's count follows every change.
TEST_F(Changes, CountsAreOfTheEntryAsTheViewIsNow) {
    for (std::uint32_t cache : {100u, 4u, 0u}) {
        SCOPED_TRACE("cache " + std::to_string(cache));
        const std::string tag = "Counts" + std::to_string(cache);
        std::uint32_t k1 = doc(tag, "x", "k1");
        doc(tag, "y", "k2");
        std::uint32_t k2b = doc(tag, "z", "k2");
        std::uint32_t v = view(tag, true);
        ASSERT_EQ(open(v, 0, cache), 0u);
        auto* body = nav_.GetVFNavigatorBody();
        // Two categories and three documents make five rows.
        EXPECT_EQ(body->GetCount(), 5u);
        VkVFEntry k2;
        ASSERT_EQ(nav_.GotoFirst(nullptr), 0u);
        ASSERT_EQ(nav_.GotoNextCategory(&k2), 0u);
        EXPECT_EQ(k2.GetVFEntryBody()->GetChildCount(), 2u);  // counted before the change
        VkVFEntry z;
        // A copy goes on to the last entry, so nav_ stays on k2 and the child navigator opened
        // next gets k2 as its parent.
        VkVFNavigator last(nav_);
        ASSERT_EQ(last.GotoLast(&z), 0u);
        ASSERT_EQ(idOf(z), k2b);
        VkVFNavigator kids;
        ASSERT_EQ(children(v, cache, &kids), 0u);
        EXPECT_EQ(kids.GetVFNavigatorBody()->GetCount(), 2u);
        std::uint32_t k0 = doc(tag, "w", "k0");
        // The new document brings its category k0 along, so the count rises by two. The siblings
        // of k2 become three, while its own children stay at two.
        EXPECT_EQ(body->GetCount(), 7u);
        EXPECT_EQ(k2.GetVFEntryBody()->GetChildCount(), 2u);
        EXPECT_EQ(k2.GetVFEntryBody()->GetDescendantCount(), 2u);
        EXPECT_EQ(k2.GetVFEntryBody()->GetSiblingCount(), 3u);
        doc(tag, "v", "k2");
        EXPECT_EQ(k2.GetVFEntryBody()->GetChildCount(), 3u);
        EXPECT_EQ(kids.GetVFNavigatorBody()->GetCount(), 3u);
        remove(k0);
        remove(k1);
        {
            VkThrowModeScope quiet(false);
            EXPECT_EQ(k2.GetVFEntryBody()->GetChildCount(), 3u);
            EXPECT_EQ(k2.GetVFEntryBody()->GetSiblingCount(), 1u);
            // After the addition of v there were eight rows. k0 and k1 each go with their one
            // document, which leaves k2 and its three.
            EXPECT_EQ(body->GetCount(), 4u);
            remove(k2b);
            // The entry z was read before its document was deleted, and it now counts no siblings,
            // not even itself. The category it stood in is still there and has one child less.
            EXPECT_EQ(z.GetVFEntryBody()->GetSiblingCount(), 0u);
            EXPECT_EQ(k2.GetVFEntryBody()->GetChildCount(), 2u);
        }
        kids = VkVFNavigator();
        nav_ = VkVFNavigator();
    }
}

// ---- every move against a plain model of the view while it changes ----

namespace {

// A document as the plain model keeps it.
struct MDoc {
    std::uint32_t id = 0;
    std::string subj;
    std::vector<std::string> cats, subs;  // first and second category column
    // 0 for a main document. Only main documents are given categories, and a response stands
    // wherever its parent does.
    std::uint32_t parent = 0;             // a response's parent
    // What a response refers to in the database, while the model itself links documents by note
    // ID.
    ZUNID unid{};
    bool alive = true, hidden = false;  // hidden: the selection leaves it out
};

// One row of the model: the path it sorts by, level by level (a category "\x01value", a
// document "\x02" + sort key + note ID), its note ID (0: a category), its position.
struct MRow {
    std::vector<std::string> path;
    std::uint32_t id = 0;
    // How many responses deep the document is, 0 for a main document and for a category. It
    // differs from the number of steps in the path, which counts categories too.
    std::uint16_t indent = 0;
    ZCOLLPOS pos{};
    bool category() const { return id == 0; }
};

enum class VShape { Flat, Categories, TwoLevels };
enum class NavKind { View, UnderCategory, UnderDocument, Matches };

using Path = std::vector<std::string>;

// The first character tells the kind of step. As the one for categories is lower, they also sort
// ahead of documents at the same level.
bool isDocStep(const std::string& c) { return !c.empty() && c[0] == '\x02'; }
// The last ten characters are the note ID filled up with zeros, whatever the length of the key
// before them. This finds the document again after its key has changed.
std::uint32_t stepNote(const std::string& c) { return static_cast<std::uint32_t>(std::stoul(c.substr(c.size() - 10))); }
// The path must not be empty. For an entry at the top the result is the empty path, which stands
// for the view itself.
Path parentOf(const Path& p) { return Path(p.begin(), p.end() - 1); }
// True for children and anything deeper, but not for the parent itself, because the path has to be
// longer.
bool under(const Path& p, const Path& parent) {
    return p.size() > parent.size() && std::equal(parent.begin(), parent.end(), p.begin());
}

// The view as the plain model has it.
struct MView {
    std::vector<MRow> rows;
    // Finds a row by its path. It is filled in view order while the rows are numbered, which the
    // numbering depends on.
    std::map<Path, int> at;

    MView(const std::map<std::uint32_t, MDoc>& docs, VShape shape, bool descending) {
        // Only responses that can be seen are collected. One whose parent is deleted or hidden may
        // still be in here, but it gets no row, because rows for responses are added from a main
        // document downwards.
        std::map<std::uint32_t, std::vector<std::uint32_t>> kids;
        for (const auto& [id, d] : docs)
            if (d.alive && !d.hidden && d.parent) kids[d.parent].push_back(id);
        auto step = [&](const MDoc& d) {
            std::string key = d.subj;
            // Turning each byte round makes the plain order of texts a descending one: a larger
            // character becomes a smaller one. The note ID is left as it is, so documents with
            // equal keys stand in rising order of ID in both cases.
            if (descending)
                for (char& c : key) c = static_cast<char>(0xFF - static_cast<unsigned char>(c));
            char id[16];
            std::snprintf(id, sizeof id, "%010u", d.id);
            return "\x02" + key + '\x00' + id;
        };
        // Adds a row for the document and then, with that row's path as the start, the rows of its
        // responses. A main document in two categories is added twice, and its whole thread with
        // it.
        std::function<void(const Path&, const MDoc&, std::uint16_t)> add = [&](const Path& prefix, const MDoc& d,
                                                                               std::uint16_t indent) {
            Path p = prefix;
            p.push_back(step(d));
            rows.push_back({p, d.id, indent, {}});
            for (std::uint32_t r : kids[d.id]) add(p, docs.at(r), static_cast<std::uint16_t>(indent + 1));
        };
        auto values = [](const std::vector<std::string>& v) {
            std::set<std::string> out(v.begin(), v.end());
            if (out.empty()) out.insert("");
            return out;
        };
        std::set<Path> cats;
        for (const auto& [id, d] : docs) {
            if (!d.alive || d.hidden || d.parent) continue;
            // Starts with one empty path, so in a flat view a document is added once, at the top.
            std::vector<Path> prefixes{{}};
            if (shape != VShape::Flat) {
                prefixes.clear();
                // With two category columns each value of the first is combined with each of the
                // second, so two and two give four places. A column without values counts as one
                // empty value, and doubles are dropped.
                for (const std::string& c : values(d.cats)) {
                    if (shape == VShape::Categories) prefixes.push_back({"\x01" + c});
                    else
                        for (const std::string& s2 : values(d.subs)) prefixes.push_back({"\x01" + c, "\x01" + s2});
                }
            }
            for (const Path& prefix : prefixes) {
                // Every part of the path from the top is a category row as well: p0 with q1 below
                // it needs p0 and p0/q1. The set keeps a category single however many documents
                // bring it along.
                for (std::size_t l = 1; l <= prefix.size(); ++l) cats.insert(Path(prefix.begin(), prefix.begin() + l));
                add(prefix, d, 0);
            }
        }
        for (const Path& c : cats) rows.push_back({c, 0, 0, {}});
        // A path sorts ahead of the longer ones that begin with it, so a parent comes directly
        // before its subtree, as in the view.
        std::sort(rows.begin(), rows.end(), [](const MRow& a, const MRow& b) { return a.path < b.path; });
        // The next number below each parent. Only the last ordinal of a row is counted here; those
        // above it are copied from the rows of its ancestors, which have been numbered already
        // because they sort earlier.
        std::map<Path, std::uint32_t> ordinal;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            MRow& r = rows[i];
            r.pos.Level = static_cast<std::uint16_t>(r.path.size() - 1);
            for (std::size_t l = 0; l < r.path.size(); ++l) {
                auto it = at.find(Path(r.path.begin(), r.path.begin() + static_cast<std::ptrdiff_t>(l) + 1));
                r.pos.Ordinals[l] =
                    l + 1 == r.path.size() ? ++ordinal[parentOf(r.path)] : rows[it->second].pos.Ordinals[l];
            }
            at[r.path] = static_cast<int>(i);
        }
    }

    // Where an entry of the path stands now: its documents above the last level (at it too
    // when lastByNote) followed by note ID. found: the path now; else the place it left.
    std::pair<Path, bool> follow(const Path& old, bool lastByNote) const {
        // The part of the path that has been found in the view as it is now. It can differ from
        // the old one at any level where a document got a new key.
        Path cur;
        for (std::size_t i = 0; i < old.size(); ++i) {
            const bool last = i + 1 == old.size();
            Path next = cur;
            next.push_back(old[i]);
            if (at.count(next)) {
                cur = next;
                continue;
            }
            // The step is not there any more, but its document may have been given another key
            // below the same parent. The note ID finds it. For the last step this is done only on
            // request, so that an entry that moved can count as gone while a parent that moved is
            // still followed.
            if (isDocStep(old[i]) && (!last || lastByNote)) {
                const std::uint32_t id = stepNote(old[i]);
                bool found = false;
                for (auto it = at.lower_bound(cur);
                     it != at.end() && (cur.empty() || under(it->first, cur) || it->first == cur); ++it)
                    if (it->first.size() == cur.size() + 1 && isDocStep(it->first.back()) &&
                        stepNote(it->first.back()) == id && std::equal(cur.begin(), cur.end(), it->first.begin())) {
                        cur = it->first;
                        found = true;
                        break;
                    }
                if (found) continue;
            }
            // Gives back the path down to the step that failed, with the levels above it brought
            // up to date. That is the gap the entry left, and rows can be compared with it to find
            // its neighbours.
            return {next, false};
        }
        return {cur, true};
    }
    int index(const Path& p) const {
        auto it = at.find(p);
        return it == at.end() ? -1 : it->second;
    }
    // The entry's counts: siblings (itself among them), children, descendants.
    std::array<std::uint32_t, 3> counts(int i) const {
        std::array<std::uint32_t, 3> c{0, 0, 0};
        const Path parent = parentOf(rows[i].path);
        for (const MRow& r : rows) {
            if (r.path.size() == rows[i].path.size() && (parent.empty() || under(r.path, parent))) ++c[0];
            if (under(r.path, rows[i].path)) {
                ++c[2];
                if (r.path.size() == rows[i].path.size() + 1) ++c[1];
            }
        }
        return c;
    }
};

// Where a move in the direction from row k of the reach (the rows the navigator walks, in
// view order) ends by the outline's rules, or -1.
int outlineMove(const std::vector<const MRow*>& reach, std::uint32_t d, int k, bool oneLevel) {
    const int n = static_cast<int>(reach.size());
    // The length of the path is one more than the level of the position. The moves only compare
    // these lengths with each other, so the difference does not matter.
    auto L = [&](int i) { return reach[i]->path.size(); };
    // Matches may stand below different categories, but their navigator treats them as one list. A
    // sibling is the neighbour in that list, and moves to a parent, a child or a category find
    // nothing.
    if (oneLevel) {  // a list of matches: from match to match
        switch (d) {
            case VKVFNAV_FIRST:
            case VKVFNAV_FIRST_SIBLING: return n ? 0 : -1;
            case VKVFNAV_LAST:
            case VKVFNAV_LAST_SIBLING: return n - 1;
            case VKVFNAV_NEXT:
            case VKVFNAV_NEXT_SIBLING: return k + 1 < n ? k + 1 : -1;
            case VKVFNAV_PREVIOUS:
            case VKVFNAV_PREVIOUS_SIBLING: return k - 1;
            default: return -1;
        }
    }
    // Starts next to row k and follows the test: -2 goes on, any other value is the answer. Rows
    // outside the reach are not in the list, so a parent above a child navigator's start is not
    // found.
    auto scan = [&](int step, const std::function<int(int)>& test) {
        for (int i = k + step; i >= 0 && i < n; i += step) {
            int r = test(i);
            if (r != -2) return r;
        }
        return -1;
    };
    switch (d) {
        case VKVFNAV_FIRST: return n ? 0 : -1;
        // For an empty reach this is -1 and so no match.
        case VKVFNAV_LAST: return n - 1;
        case VKVFNAV_NEXT: return k + 1 < n ? k + 1 : -1;
        case VKVFNAV_PREVIOUS: return k - 1;
        case VKVFNAV_CHILD: return k + 1 < n && L(k + 1) > L(k) ? k + 1 : -1;
        case VKVFNAV_PARENT: return scan(-1, [&](int i) { return L(i) < L(k) ? i : -2; });
        case VKVFNAV_NEXT_SIBLING: return scan(1, [&](int i) { return L(i) == L(k) ? i : (L(i) < L(k) ? -1 : -2); });
        case VKVFNAV_PREVIOUS_SIBLING:
            return scan(-1, [&](int i) { return L(i) == L(k) ? i : (L(i) < L(k) ? -1 : -2); });
        // Goes as far as the rows stay at least as deep as k and keeps the last one of the same
        // depth. Without such a row the entry answers with itself.
        case VKVFNAV_FIRST_SIBLING:
        case VKVFNAV_LAST_SIBLING: {
            const int step = d == VKVFNAV_FIRST_SIBLING ? -1 : 1;
            int last = k;
            for (int i = k + step; i >= 0 && i < n && L(i) >= L(k); i += step)
                if (L(i) == L(k)) last = i;
            return last;
        }
        case VKVFNAV_NEXT_CATEGORY: return scan(1, [&](int i) { return reach[i]->category() ? i : -2; });
        case VKVFNAV_PREVIOUS_CATEGORY: return scan(-1, [&](int i) { return reach[i]->category() ? i : -2; });
        default: return -1;
    }
}

// The directions that outlineMove can answer. The ones for main documents, unread entries and the
// like are not in it, since the model would give -1 for them.
const std::uint32_t kModelMoves[] = {
    VKVFNAV_FIRST,         VKVFNAV_LAST,         VKVFNAV_NEXT,          VKVFNAV_PREVIOUS,
    VKVFNAV_PARENT,        VKVFNAV_CHILD,        VKVFNAV_NEXT_SIBLING,  VKVFNAV_PREVIOUS_SIBLING,
    VKVFNAV_FIRST_SIBLING, VKVFNAV_LAST_SIBLING, VKVFNAV_NEXT_CATEGORY, VKVFNAV_PREVIOUS_CATEGORY};

}  // namespace

// Every move of the view's navigator, of child navigators below a category and below a
// document with responses three levels deep, and of a find's match navigator, while
// documents are deleted (the entry walked on, its parent, its last child), edited so
// that they move (a parent too) or leave and enter the selection, re-filed under other
// categories, added before and after and saved, through the navigator's database
// handle and a second one, with the cache at 100, 4 and off; views flat and categorized
// one and two levels deep, multi-value categories, equal keys, the subject column
// ascending or descending. After every step the entry, its position, its counts, the
// counts of the entry of the step before and the navigator's count are those of a plain
// model of the view. More seeds: PVO_WALK_SEEDS=500.
TEST_F(Navigators, WalksFollowTheViewWhileItChanges) {
    struct Config {
        VShape shape;
        NavKind kind;
    };
    const Config configs[] = {{VShape::Flat, NavKind::View},
                              {VShape::Categories, NavKind::View},
                              {VShape::TwoLevels, NavKind::View},
                              {VShape::Categories, NavKind::UnderCategory},
                              {VShape::TwoLevels, NavKind::UnderCategory},
                              {VShape::Flat, NavKind::UnderDocument},
                              {VShape::Categories, NavKind::UnderDocument},
                              {VShape::Flat, NavKind::Matches}};
    // One size is used for each pair of seed and configuration, taken in turn by (seed + ci) % 3.
    // Three seeds in a row therefore run a configuration with each size, which is why at least
    // three are used below.
    const std::uint32_t caches[] = {100u, 4u, 0u};
    const unsigned seeds = walkSeeds() < 3 ? 3 : walkSeeds();
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        view_ = VkViewFolder();
        db_.Close();
        db_ = VkDatabase();
        testsupport::buildDatabase(*session_, {"moves" + std::to_string(seed) + ".hzf", "Moves", {}, "", ""}, &db_);
        h_ = db_.GetDatabaseHandle();
        // The second handle opens the same database by its path, so that changes also reach the
        // navigator from a handle that is not its own. It stays open for all configurations of the
        // seed.
        char path[1024] = {};
        ASSERT_EQ(zphDbGetPath(h_, nullptr, path), 0u);
        ZDBHANDLE second = 0;
        ASSERT_EQ(zphDbOpen(path, &second), 0u);
        for (std::size_t ci = 0; ci < std::size(configs); ++ci) {
            const Config cfg = configs[ci];
            const std::uint32_t cache = caches[(seed + ci) % 3];
            // The seed and the configuration fix the random numbers, so a failing case can be run
            // again as it was. The sort direction is the first thing drawn.
            std::mt19937 rng(seed * 7919 + static_cast<unsigned>(ci) * 31);
            const bool descending = rng() % 2;
            const bool matches = cfg.kind == NavKind::Matches;
            SCOPED_TRACE("seed " + std::to_string(seed) + " config " + std::to_string(ci) + " cache " +
                         std::to_string(cache) + (descending ? " descending" : ""));
            const std::string tag = "M" + std::to_string(seed) + "-" + std::to_string(ci);
            const std::string key = "b";
            std::map<std::uint32_t, MDoc> docs;
            // Forty subjects for up to fifty documents and more make equal keys likely. For the
            // matches a letter is enough, and an edit passes false to leave out b, so an edited
            // document does not come back to the key.
            auto subject = [&](bool mayBeKey) {
                if (!matches) {
                    char s[8];
                    std::snprintf(s, sizeof s, "s%02u", static_cast<unsigned>(rng() % 40));  // equal keys often
                    return std::string(s);
                }
                std::string letters = mayBeKey ? "abcde" : "acde";
                return std::string(1, letters[rng() % letters.size()]);
            };
            // Categories start with p and subcategories with q, so a step that ends up at the
            // wrong depth cannot be taken for a right one. One chance in five gives none and one
            // gives two, which may be the same.
            auto catsOf = [&](int spread) {
                std::vector<std::string> v;
                int n = static_cast<int>(rng() % 5);
                if (n > 0) v.push_back(std::string(1, static_cast<char>('p' + spread)) + std::to_string(rng() % 3));
                if (n == 4) v.push_back(std::string(1, static_cast<char>('p' + spread)) + std::to_string(rng() % 3));
                return v;
            };
            auto items = [&](const MDoc& d) {
                std::vector<Item> out{{"Subj", text(d.subj)}, {"Tag", text(tag)}, {"Hide", text(d.hidden ? "1" : "0")}};
                if (!d.cats.empty()) out.push_back({"Cat", viewbuild::textList(d.cats)});
                if (!d.subs.empty()) out.push_back({"Sub", viewbuild::textList(d.subs)});
                if (d.parent) out.push_back({"$REF", refTo(docs.at(d.parent).unid)});
                return out;
            };
            // Counts the parents above a document, including deleted ones, as the model does not
            // drop documents from the map. It keeps threads to three responses deep.
            auto depth = [&](std::uint32_t id) {
                int n = 0;
                for (; docs.at(id).parent; id = docs.at(id).parent) ++n;
                return n;
            };
            // The document goes into the map after the database has given it an ID. A parent must
            // be in the map before, because its universal ID is written into the response.
            auto create = [&](ZDBHANDLE h, std::uint32_t parent) {
                MDoc d;
                d.subj = subject(true);
                d.parent = parent;
                if (!parent) d.cats = catsOf(0), d.subs = catsOf(1);
                d.id = addDoc(h, items(d), &d.unid);
                docs[d.id] = d;
                return d.id;
            };
            // The documents: mains, and responses below them up to three levels deep.
            const int count = 25 + static_cast<int>(rng() % 25);
            for (int i = 0; i < count; ++i) {
                std::vector<std::uint32_t> parents;
                for (const auto& [id, d] : docs)
                    if (depth(id) < 3) parents.push_back(id);
                create(h_, !parents.empty() && rng() % 3 == 0 ? parents[rng() % parents.size()] : 0);
            }
            // A document with responses three deep, in the category "p1", for the child navigator.
            std::uint32_t holder = create(h_, 0);
            // The category drawn at random is replaced in the model and in the database alike, or
            // the two would disagree from the start. The child navigators depend on p1 having a
            // document with responses.
            docs[holder].cats = {"p1"};
            {
                ZNOTEHANDLE n = 0;
                ASSERT_EQ(zphNoteOpen(h_, holder, 0, &n), 0u);
                Value v = viewbuild::textList({"p1"});
                replaceItem(n, "Cat", &v);
                ASSERT_EQ(zphNoteUpdate(n, 0), 0u);
                zphNoteClose(n);
            }
            // Each round adds one direct response to the document and one more link below the
            // last, so it ends up with four direct responses and a chain three deep.
            for (std::uint32_t p = holder, i = 0; i < 3; ++i) {
                create(h_, holder);
                p = create(h_, p);
            }
            std::vector<ColumnSpec> cols;
            if (cfg.shape != VShape::Flat) cols.push_back({"Cat", "Category", "", 0x0003, 0x0100, 0});
            if (cfg.shape == VShape::TwoLevels) cols.push_back({"Sub", "Subcategory", "", 0x0003, 0x0100, 0});
            cols.push_back({"Subj", "Subject", "", static_cast<std::uint16_t>(descending ? 0x0005 : 0x0001), 0, 0});
            std::uint32_t viewId = makeView(h_, tag, cols, "SELECT Tag = \"" + tag + "\" & Hide != \"1\"");

            auto model = [&]() { return MView(docs, cfg.shape, descending); };
            MView now = model();
            // The navigator under test and the plain model of what it walks.
            VkVFNavigator nav;
            VkViewFolder findView;
            Path parentPath;  // a child navigator's parent as it was at the start
            std::set<std::uint32_t> found;
            if (matches) {
                ASSERT_EQ(session_->SetEnvironmentString(VkString::FromGMBCS("$VKCPPAPI_MAX_CACHE_ENTRIES"),
                                                         VkString::FromGMBCS(std::to_string(cache).c_str())),
                          0u);
                findView.Assign(&db_, viewId);
                ASSERT_EQ(findView.Open(), 0u);
                // Taken from the model and not from the find, so the first comparison also checks
                // what was found. If no document has the key, the case is left out, as there would
                // be no navigator to move.
                for (const MRow& r : now.rows)  // a find finds main documents
                    if (r.id && !r.indent && docs.at(r.id).subj == key) found.insert(r.id);
                if (found.empty()) continue;
                ASSERT_EQ(findView.Find(VkString::FromGMBCS(key.c_str()), nullptr, nullptr, nullptr, &nav), 0u);
            } else if (cfg.kind == NavKind::View) {
                ASSERT_EQ(open(viewId, 0, cache, nullptr, 0, &nav), 0u);
            } else {
                int p = -1;
                for (std::size_t i = 0; i < now.rows.size() && p < 0; ++i)
                    if (cfg.kind == NavKind::UnderCategory ? now.rows[i].path == Path{"\x01p1"}
                                                           : now.rows[i].id == holder)
                        p = static_cast<int>(i);
                ASSERT_GE(p, 0);
                // Kept as the parent's path at the start. reachOf follows it through later
                // changes, and so a parent that was edited still leads to its responses.
                parentPath = now.rows[p].path;
                VkVFPosition start(&now.rows[p].pos);
                ASSERT_EQ(open(viewId, 0, cache, &start, 0, &nav), 0u);
            }
            // The rows the navigator walks, as the view is now.
            auto reachOf = [&](const MView& v) {
                std::vector<const MRow*> reach;
                Path parent;
                bool below = cfg.kind == NavKind::UnderCategory || cfg.kind == NavKind::UnderDocument;
                if (below) {
                    // The parent is followed by its note ID at the last step too. If it is gone or
                    // hidden, the navigator reaches nothing and the list is empty.
                    auto [p, ok] = v.follow(parentPath, true);
                    if (!ok) return reach;
                    parent = p;
                }
                for (const MRow& r : v.rows) {
                    if (below && !under(r.path, parent)) continue;
                    if (matches && (!r.id || !found.count(r.id))) continue;
                    reach.push_back(&r);
                }
                return reach;
            };
            auto countsOf = [&](const MView& v, int i) {
                std::array<std::uint32_t, 3> c = v.counts(i);
                if (matches) c[1] = c[2] = 0;  // a list of matches reaches no children
                return c;
            };
            // The model does not know the IDs of categories, so for those only the bit is checked.
            // The counts are taken over the whole view, and a child navigator's entry is expected
            // to show the same ones.
            auto checkEntry = [&](VkVFEntry& e, const MView& v, int i, const std::string& what) {
                ASSERT_NE(e.GetVFEntryBody(), nullptr) << what;
                const MRow& r = v.rows[i];
                if (r.id) {
                    ASSERT_EQ(e.GetVFEntryBody()->GetNoteID(), r.id) << what;
                } else {
                    ASSERT_TRUE(e.GetVFEntryBody()->GetNoteID() & ZCOLL_CATEGORY) << what;
                }
                std::array<std::uint32_t, 3> want = countsOf(v, i);
                EXPECT_EQ(e.GetVFEntryBody()->GetSiblingCount(), want[0]) << what << " siblings";
                EXPECT_EQ(e.GetVFEntryBody()->GetChildCount(), want[1]) << what << " children";
                EXPECT_EQ(e.GetVFEntryBody()->GetDescendantCount(), want[2]) << what << " descendants";
            };

            std::vector<const MRow*> reach = reachOf(now);
            if (reach.empty()) continue;
            VkVFEntry entry;
            ASSERT_EQ(nav.GotoFirst(&entry), 0u);
            Path here = reach[0]->path;
            checkEntry(entry, now, now.index(here), "first");
            // An entry kept from an earlier step, not read again. Its counts are asked for after
            // the next changes and have to be those of that moment.
            VkVFEntry before = entry;
            Path beforePath = here;
            for (int step = 0; step < 120; ++step) {
                // The changes, through either handle; the entry walked on and its kin often.
                const int changes = static_cast<int>(rng() % 3);
                for (int c = 0; c < changes; ++c) {
                    ZDBHANDLE h = rng() % 2 ? h_ : second;
                    std::vector<std::uint32_t> live;
                    for (const auto& [id, d] : docs)
                        if (d.alive) live.push_back(id);
                    std::uint32_t id = live.empty() ? 0 : live[rng() % live.size()];
                    // The model is still the one from before this round. The place may have been
                    // emptied by then, which gives -1 and leaves the choice to chance.
                    const int idx = now.index(here);
                    if (idx >= 0 && rng() % 2) {  // the entry, its parent or its last child
                        const MRow& r = now.rows[idx];
                        // 0 takes the entry, 1 its parent and 2 its last direct child, for which
                        // the loop keeps the latest row one step deeper. A category or a document
                        // already deleted cannot be edited, and then the random choice stands.
                        const int kin = static_cast<int>(rng() % 3);
                        int pick = idx;
                        if (kin == 1) pick = now.index(parentOf(r.path));
                        if (kin == 2)
                            for (std::size_t k = idx + 1; k < now.rows.size() && under(now.rows[k].path, r.path); ++k)
                                if (now.rows[k].path.size() == r.path.size() + 1) pick = static_cast<int>(k);
                        if (pick >= 0 && now.rows[pick].id && docs[now.rows[pick].id].alive) id = now.rows[pick].id;
                    }
                    const int op = static_cast<int>(rng() % 6);
                    if (op == 0 || !id) {  // an add, main or response
                        std::uint32_t parent = 0;
                        // Half of the additions answer the chosen document, unless that would make
                        // the thread deeper than three responses.
                        if (id && rng() % 2 && depth(id) < 3) parent = id;
                        create(h, parent);
                        continue;
                    }
                    MDoc& d = docs[id];
                    if (op == 1) {
                        ASSERT_EQ(zphNoteDelete(h, id, 0), 0u);
                        // The responses of a deleted document are still marked as alive, but the
                        // model shows none of them, because it reaches them through their parent.
                        d.alive = false;
                        continue;
                    }
                    ZNOTEHANDLE n = 0;
                    ASSERT_EQ(zphNoteOpen(h, id, 0, &n), 0u);
                    // For the matches a change of the selection is replaced by an edit of the
                    // subject. Either way the document stops being a match for good, so it is
                    // taken out of found.
                    if (op == 2 || (op == 4 && matches)) {  // moves
                        d.subj = subject(false);
                        Value v = text(d.subj);
                        replaceItem(n, "Subj", &v);
                        if (matches) found.erase(id);
                    } else if (op == 3 && !d.parent && cfg.shape != VShape::Flat) {  // re-filed
                        d.cats = catsOf(0);
                        d.subs = catsOf(1);
                        Value cv = viewbuild::textList(d.cats), sv = viewbuild::textList(d.subs);
                        replaceItem(n, "Cat", d.cats.empty() ? nullptr : &cv);
                        replaceItem(n, "Sub", d.subs.empty() ? nullptr : &sv);
                    } else if (op == 4) {  // leaves or enters the selection
                        d.hidden = !d.hidden;
                        Value v = text(d.hidden ? "1" : "0");
                        replaceItem(n, "Hide", &v);
                    } else {  // a save that moves nothing
                        Value v = text("saved " + std::to_string(step));
                        replaceItem(n, "Body", &v);
                    }
                    ASSERT_EQ(zphNoteUpdate(n, 0), 0u);
                    zphNoteClose(n);
                }
                // The assignment replaces the rows that reach points to, so the two lines belong
                // together and in this order.
                now = model();
                reach = reachOf(now);
                const std::string at = "step " + std::to_string(step);
                ASSERT_EQ(nav.GetVFNavigatorBody()->GetCount(), reach.size()) << at;
                {  // the entry of the step before counts as its entry is now
                    // Passing false means that a document with a new key counts as gone from its
                    // old place, even if it stands elsewhere now. Such an entry must count
                    // nothing.
                    auto [p, ok] = now.follow(beforePath, false);
                    if (ok) {
                        checkEntry(before, now, now.index(p), at + " entry before");
                    } else {
                        EXPECT_EQ(before.GetVFEntryBody()->GetChildCount(), 0u) << at << " entry before went";
                        EXPECT_EQ(before.GetVFEntryBody()->GetSiblingCount(), 0u) << at << " entry before went";
                    }
                }
                // The expected end of a move from where the walk stands by the model.
                const std::uint32_t d = kModelMoves[rng() % std::size(kModelMoves)];
                const int n = static_cast<int>(reach.size());
                // Asks whether the entry still stands where the walk left it. If it moved, went,
                // or dropped out of the reach, k stays at -1 and the move is worked out from the
                // gap.
                auto [herePath, exact] = now.follow(here, false);
                int k = -1;
                for (int i = 0; i < n && exact; ++i)
                    if (reach[i]->path == herePath) k = i;
                int want = -1;  // into reach
                if (k >= 0) {
                    want = outlineMove(reach, d, k, matches);
                } else {
                    // From the place it left: the first reached row after it, and the one before.
                    int next = 0;
                    while (next < n && reach[next]->path <= herePath) ++next;
                    // The depth the entry had. By now next counts the reached rows that sort up to
                    // the gap, so it is also the index of the first one behind it, and next - 1
                    // the last one before.
                    const std::size_t level = here.size() - 1;
                    // An entry at the top has no parent to lose. For others the parent is followed
                    // by note ID, so siblings are looked for below a parent that has itself moved,
                    // and not at all if it went.
                    auto parentNow = [&](Path& out) {
                        if (level == 0) return true;
                        auto [p, ok] = now.follow(Path(here.begin(), here.end() - 1), true);
                        out = p;
                        return ok;
                    };
                    Path parent;
                    auto childOf = [&](int i) {
                        return reach[i]->path.size() == level + 1 && (level == 0 || under(reach[i]->path, parent));
                    };
                    // First and last do not depend on the place, and next and previous take the
                    // rows on either side of the gap. An entry that went has no children, so the
                    // move to a child leaves want at -1.
                    switch (d) {
                        case VKVFNAV_FIRST: want = n ? 0 : -1; break;
                        case VKVFNAV_LAST: want = n - 1; break;
                        case VKVFNAV_CHILD: break;
                        case VKVFNAV_NEXT: want = next < n ? next : -1; break;
                        case VKVFNAV_PREVIOUS: want = next - 1; break;
                        case VKVFNAV_NEXT_CATEGORY:
                            for (int i = next; i < n && want < 0; ++i)
                                if (reach[i]->category()) want = i;
                            break;
                        case VKVFNAV_PREVIOUS_CATEGORY:
                            for (int i = next - 1; i >= 0 && want < 0; --i)
                                if (reach[i]->category()) want = i;
                            break;
                        case VKVFNAV_PARENT:
                            // The parent also has to be within reach. A child navigator's own
                            // start is not, so a move up from its first level finds nothing.
                            if (level > 0 && parentNow(parent) && !matches)
                                for (int i = 0; i < n; ++i)
                                    if (reach[i]->path == parent) want = i;
                            break;
                        default:  // sibling moves, among the children of the parent it had
                            if (matches) {
                                if (d == VKVFNAV_NEXT_SIBLING) want = next < n ? next : -1;
                                else if (d == VKVFNAV_PREVIOUS_SIBLING) want = next - 1;
                                else if (d == VKVFNAV_FIRST_SIBLING) want = n ? 0 : -1;
                                else want = n - 1;
                                break;
                            }
                            if (!parentNow(parent)) break;
                            // The children of the parent in view order. The next sibling is the
                            // first of them at or behind the gap, and the previous one the last
                            // before it, for which the loop simply keeps overwriting. An empty
                            // list leaves no match for all four moves.
                            std::vector<int> kids;
                            for (int i = 0; i < n; ++i)
                                if (childOf(i)) kids.push_back(i);
                            if (kids.empty()) break;
                            if (d == VKVFNAV_FIRST_SIBLING) want = kids.front();
                            if (d == VKVFNAV_LAST_SIBLING) want = kids.back();
                            if (d == VKVFNAV_NEXT_SIBLING)
                                for (int i : kids)
                                    if (i >= next && want < 0) want = i;
                            if (d == VKVFNAV_PREVIOUS_SIBLING)
                                for (int i : kids)
                                    if (i < next) want = i;
                            break;
                    }
                }
                const std::string what =
                    at + " move " + std::to_string(d) + (k >= 0 ? " from its entry" : " from its place");
                // A copy moves now and then, which leaves the walk where it stands.
                const bool probe = rng() % 4 == 0;
                VkVFNavigator copy(nav);
                VkVFNavigator& mover = probe ? copy : nav;
                VkVFEntry got;
                VKSTATUS s = mover.Goto(d, &got);
                if (want < 0) {
                    ASSERT_EQ(s, VKWARN_NO_MATCH) << what;
                    // The walk stays where the model has it, so a navigator that moved in spite of
                    // its answer is found out by the steps that follow.
                    continue;
                }
                ASSERT_EQ(s, 0u) << what << " wanted row " << want << " of " << n;
                // The index changes from the reach to the whole view here, since positions and
                // counts belong to the whole view.
                const int row = now.index(reach[want]->path);
                checkEntry(got, now, row, what);
                ASSERT_TRUE(samePosition(*mover.GetPosition().GetCollectionPosition(), now.rows[row].pos)) << what;
                // Only a move of the navigator itself changes the place of the model. After a move
                // of the copy, the next step shows whether the original stayed where it was.
                if (!probe) {
                    here = now.rows[row].path;
                    before = got;
                    beforePath = here;
                }
            }
            // The navigator goes first, then the view it was made from, and the second database
            // handle is closed once all configurations of the seed are through.
            nav = VkVFNavigator();
            if (matches) findView.Close();
            view_ = VkViewFolder();
        }
        zphDbClose(second);
    }
    // Cleared for the tests that follow, since the setting belongs to the session and not to a
    // navigator.
    ASSERT_EQ(
        session_->SetEnvironmentString(VkString::FromGMBCS("$VKCPPAPI_MAX_CACHE_ENTRIES"), VkString::FromGMBCS("")),
        0u);
}
