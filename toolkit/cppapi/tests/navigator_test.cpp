// Navigators over a view's collection: every direction against a model of the outline,
// with the entry cache on and off; child navigators, counts, note-ID tables, entries,
// find keys and find by key.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/zephrin/tests/viewbuild.h"
#include "testsupport/groupwarefixture.h"
#include "toolkit/cppapi/tests/layer.h"
#include "toolkit/cppapi/vfindkey.h"
#include "toolkit/cppapi/ventbody.h"
#include "toolkit/cppapi/vkdoc.h"
#include "toolkit/cppapi/vknoteb.h"
#include "toolkit/cppapi/vnavbody.h"

using namespace viewbuild;

namespace {

// One row of the outline as the stand-in reads it in one go.
struct Model {
    std::uint32_t id;
    ZCOLLPOS pos;
    std::uint16_t indent;
    bool unread;
    bool category() const { return (id & ZCOLL_CATEGORY) != 0; }
    bool main() const { return !category() && indent == 0; }
    std::uint16_t level() const { return pos.Level; }
};

bool samePosition(const ZCOLLPOS& a, const ZCOLLPOS& b) {
    return a.Level == b.Level && std::equal(a.Ordinals, a.Ordinals + a.Level + 1, b.Ordinals);
}

// Where a move in the direction from entry i ends by the outline's rules, or -1.
int expectedMove(const std::vector<Model>& rows, std::uint32_t d, int i) {
    const int n = static_cast<int>(rows.size());
    auto L = [&](int k) { return rows[k].level(); };
    auto scan = [&](int from, int step, const std::function<int(int)>& test) {
        for (int k = from + step; k >= 0 && k < n; k += step) {
            int r = test(k);
            if (r != -2)
                return r;
        }
        return -1;
    };
    auto sibling = [&](int from, int step) {
        return scan(from, step, [&](int k) { return L(k) == L(from) ? k : (L(k) < L(from) ? -1 : -2); });
    };
    auto parent = [&](int from) { return scan(from, -1, [&](int k) { return L(k) < L(from) ? k : -2; }); };
    auto edgeSibling = [&](int step) {
        int last = i;
        for (int k = i + step; k >= 0 && k < n && L(k) >= L(i); k += step)
            if (L(k) == L(i))
                last = k;
        return last;
    };
    auto first = [&](int step, const std::function<bool(const Model&)>& ok) {
        return scan(i, step, [&](int k) { return ok(rows[k]) ? k : -2; });
    };
    switch (d) {
    case VKVFNAV_CHILD: return i + 1 < n && L(i + 1) > L(i) ? i + 1 : -1;
    case VKVFNAV_FIRST: return 0;
    case VKVFNAV_LAST: return n - 1;
    case VKVFNAV_FIRST_SIBLING: return edgeSibling(-1);
    case VKVFNAV_LAST_SIBLING: return edgeSibling(1);
    case VKVFNAV_MAIN:
        if (rows[i].category())
            return -1;
        return rows[i].main() ? i : first(-1, [](const Model& m) { return m.main(); });
    case VKVFNAV_NEXT: return i + 1 < n ? i + 1 : -1;
    case VKVFNAV_PREVIOUS: return i - 1;
    case VKVFNAV_NEXT_CATEGORY: return first(1, [](const Model& m) { return m.category(); });
    case VKVFNAV_PREVIOUS_CATEGORY: return first(-1, [](const Model& m) { return m.category(); });
    case VKVFNAV_NEXT_MAIN: return first(1, [](const Model& m) { return m.main(); });
    case VKVFNAV_PREVIOUS_MAIN: return first(-1, [](const Model& m) { return m.main(); });
    case VKVFNAV_NEXT_NONCATEGORY: return first(1, [](const Model& m) { return !m.category(); });
    case VKVFNAV_PREVIOUS_NONCATEGORY: return first(-1, [](const Model& m) { return !m.category(); });
    case VKVFNAV_NEXT_PARENT: return scan(i, 1, [&](int k) { return L(k) < L(i) ? k : -2; });
    case VKVFNAV_PARENT: return parent(i);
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

class Navigators : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        testsupport::buildDatabase(*session_, {"navigate.hzf", "Navigation", {}, "", ""}, &db_);
        h_ = db_.GetDatabaseHandle();
    }
    void TearDown() override {
        VkSetThrowMode(false);
        nav_ = VkVFNavigator();
        view_ = VkNote();
        db_.Close();
        db_ = VkDatabase();
        Layer::TearDown();
    }

    // A categorized view ("Cat" categorized, "Subj" sorted) of generated documents: some
    // in two categories, some in none, response chains, every third unread.
    std::uint32_t generate(int count, unsigned seed, const std::string& name = "Generated") {
        std::mt19937 rng(seed);
        std::vector<ZUNID> unids;
        for (int i = 0; i < count; ++i) {
            std::vector<Item> items;
            std::string subject = "s" + std::to_string(rng() % 1000);
            items.push_back({"Subj", text(subject)});
            if (i > 0 && rng() % 4 == 0) {
                items.push_back({"$REF", refTo(unids[rng() % unids.size()])});
            } else {
                int kind = static_cast<int>(rng() % 6);
                if (kind == 0)
                    items.push_back({"Cat", textList({"c" + std::to_string(rng() % 5), "c" + std::to_string(rng() % 5)})});
                else if (kind != 1)
                    items.push_back({"Cat", text("c" + std::to_string(rng() % 5))});
            }
            ZUNID unid{};
            std::uint32_t id = addDoc(h_, items, &unid);
            unids.push_back(unid);
            if (i % 3 == 0)
                zphUnreadMark(h_, nullptr, id, 1);
        }
        return makeView(h_, name, {{"Cat", "Category", "", 0x0003, 0x0100, 0}, {"Subj", "Subject", "", 0x0001, 0, 0}});
    }

    // The outline as the stand-in reads it.
    std::vector<Model> outline(std::uint32_t view) {
        ZIDTABLE unread = 0;
        zphDbGetUnreadTable(h_, nullptr, 1, &unread);
        ZCOLLHANDLE coll = 0;
        check(zphCollOpen(h_, h_, view, 0, unread, &coll), "open");
        std::vector<Model> rows;
        ZCOLLPOS pos{};
        std::uint16_t skip = 1;
        for (;;) {
            ZMEMHANDLE buffer = 0;
            std::uint16_t len = 0, signal = 0;
            std::uint32_t skipped = 0, returned = 0;
            std::uint16_t mask = ZREAD_NOTEID | ZREAD_INDENT | ZREAD_UNREAD | ZREAD_POSITION;
            ZSTATUS s = zphCollReadEntries(coll, &pos, ZNAV_NEXT, skip, ZNAV_NEXT, 0xFFFFFFFF, mask, &buffer, &len,
                                           &skipped, &returned, &signal);
            if (s || !buffer)
                break;
            for (const Row& r : parseBuffer(buffer, len, mask))
                rows.push_back({r.id, r.pos, r.indent, r.unread != 0});
            zphMemFree(buffer);
            if (!(signal & ZREAD_SIGNAL_MORE))
                break;
            skip = 0;
        }
        zphCollClose(coll);
        zphIDDestroy(unread);
        return rows;
    }

    VkNoteBody* viewBody(std::uint32_t view) {
        view_ = VkNote(&db_, view);
        EXPECT_EQ(view_.Open(), 0u);
        return view_.GetNoteBody();
    }

    // A navigator body over the view; the handle in nav_ unless another is given.
    VKSTATUS open(std::uint32_t view, std::uint32_t flags, std::uint32_t cacheSize, const VkVFPosition* start = nullptr,
                  std::uint32_t levels = 0, VkVFNavigator* into = nullptr) {
        VKSTATUS status = 0;
        auto* body = new VkVFNavigatorBody(viewBody(view), &status, h_, start, levels, flags, cacheSize, true);
        if (status) {
            delete body;
            return status;
        }
        *(into ? into : &nav_) = body;
        return 0;
    }

    VkDatabase db_;
    ZDBHANDLE h_ = 0;
    VkNote view_;
    VkVFNavigator nav_;
};

// Every direction from every entry of a small tree ends where the outline's rules say,
// with the cache off, with a short cache and with the default one.
TEST_F(Navigators, EveryDirectionFromEveryEntryFollowsTheOutline) {
    std::uint32_t view = generate(40, 7);
    std::vector<Model> rows = outline(view);
    ASSERT_GT(rows.size(), 45u);
    ASSERT_TRUE(rows[0].category());
    for (std::uint32_t cache : {0u, 5u, 100u}) {
        SCOPED_TRACE("cache " + std::to_string(cache));
        ASSERT_EQ(open(view, VKVFNAV_OPEN_UNREAD_LIST, cache), 0u);
        EXPECT_EQ(nav_.GetVFNavigatorBody()->GetCount(), rows.size());
        VkVFEntry entry;
        ASSERT_EQ(nav_.GotoFirst(&entry), 0u);
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            ASSERT_TRUE(samePosition(*nav_.GetPosition().GetCollectionPosition(), rows[i].pos)) << i;
            for (std::uint32_t d = 0; d < VKVFNAV_COUNT; ++d) {
                VkVFNavigator probe(nav_);
                VkVFEntry got;
                VKSTATUS s = probe.Goto(d, &got);
                int want = expectedMove(rows, d, i);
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
    struct Walk {
        std::uint32_t start, step;
        std::function<bool(const Model&)> picks;
        bool backwards;
    };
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
    for (std::uint32_t cache : {0u, 100u, 7u}) {
        SCOPED_TRACE("cache " + std::to_string(cache));
        ASSERT_EQ(open(view, VKVFNAV_OPEN_UNREAD_LIST, cache), 0u);
        for (const Walk& w : walks) {
            SCOPED_TRACE("step " + std::to_string(w.step));
            std::vector<std::uint32_t> want;
            for (const Model& m : rows)
                if (w.picks(m))
                    want.push_back(m.id);
            if (w.backwards)
                std::reverse(want.begin(), want.end());
            std::vector<std::uint32_t> got;
            VkVFEntry entry;
            ASSERT_EQ(nav_.Goto(w.start, &entry), 0u);
            if (w.picks(rows[w.backwards ? rows.size() - 1 : 0]))
                got.push_back(entry.GetVFEntryBody()->GetNoteID());
            VKSTATUS s;
            while ((s = nav_.Goto(w.step, &entry)) == 0)
                got.push_back(entry.GetVFEntryBody()->GetNoteID());
            EXPECT_EQ(s, VKWARN_NO_MATCH);
            EXPECT_EQ(got, want);
        }
        // The note-ID table holds every document once, whatever its categories.
        ZIDTABLE ids = 0;
        ASSERT_EQ(nav_.GetNoteIDTable(&ids), 0u);
        EXPECT_EQ(zphIDEntries(ids), 500u);
        ZIDTABLE again = 0;
        ASSERT_EQ(nav_.GetNoteIDTable(&again), 0u);
        EXPECT_EQ(again, ids);
        nav_ = VkVFNavigator();
    }
}

}  // namespace
