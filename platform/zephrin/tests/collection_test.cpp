// The collection engine: the index a view's design builds (categories, responses,
// sorting), every navigation code with its level bits, the entry masks, the full-buffer
// continuation, find by key, the special text, the design collection, and the index
// following the database.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstdio>
#include <map>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "testsupport/viewbuild.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"
#include "testsupport/zephrinhome.h"

using namespace viewbuild;

namespace {

// Checks view indexes from the outside: notes are written, a view is made over them, and what the
// collection calls return is compared with an outline written by hand, a model, another process or
// a second way of getting the same answer. The shared fixture starts the layer and opens one
// database; SmallTree adds a fixed outline of eleven entries that its tests address by index.
// Reads start from a position and leave it moved, so a test's steps depend on their order.
// Environment settings choose the other way of building or searching and are cleared after use, as
// later opens would otherwise follow them.
constexpr uint16_t kHeader = ZREAD_NOTEID | ZREAD_NOTECLASS | ZREAD_INDENT | ZREAD_UNREAD;        // 0x0485
// Both masks hold the unread bit, so combining them with | still gives one unread field per entry.
// Alone this one makes entries of 14 bytes: three 32-bit counts and the 16-bit unread mark.
constexpr uint16_t kCounts = ZREAD_SIBLINGS | ZREAD_CHILDREN | ZREAD_DESCENDANTS | ZREAD_UNREAD;  // 0x0438

class Collections : public ::testing::Test {
protected:
    // A derived fixture has to call this first, since it needs the open database for its own
    // notes.
    void SetUp() override {
        ASSERT_EQ(zphInitDir(home_.path().c_str()), 0);
        ASSERT_EQ(zphDbCreate("c.hzf", 0, 0, 0, 0, 0), 0);
        ASSERT_EQ(zphDbOpen("c.hzf", &db_), 0);
    }
    void TearDown() override {
        zphTestReset();
        while (zphIsStarted()) zphTerm();
    }
    // The one database is passed for both database arguments. An unread table of 0 means none is
    // given. The caller closes the returned collection.
    ZCOLLHANDLE open(uint32_t view, ZIDTABLE unread = 0) {
        ZCOLLHANDLE c = 0;
        EXPECT_EQ(zphCollOpen(db_, db_, view, 0x0020, unread, &c), 0);
        return c;
    }
    // Category rows stay in the list. Their IDs carry the ZCOLL_CATEGORY bit, so they cannot be
    // taken for note IDs when a whole outline is compared.
    static std::vector<uint32_t> idsOf(const std::vector<Row>& rows) {
        std::vector<uint32_t> out;
        for (const Row& r : rows) out.push_back(r.id);
        return out;
    }
    testsupport::ZephrinHome home_;
    ZDBHANDLE db_ = 0;
};

// A categorized view small enough to name every entry:
//   0 (Not Categorized)   1 N1   2 a   3 M   4 A1   5 A2   6 A2r   7 A2rr   8 b   9 M   10 B1
// M is under both categories; A2r answers A2 and A2rr answers A2r. A1, A2rr and B1 are unread.
class SmallTree : public Collections {
protected:
    void SetUp() override {
        Collections::SetUp();
        ZUNID ua2{}, ua2r{};
        // Created out of order so that only sorting puts them in place.
        b1 = addDoc(db_, {{"Cat", text("b")}, {"Subj", text("1")}});
        a2 = addDoc(db_, {{"Cat", text("a")}, {"Subj", text("2")}}, &ua2);
        a1 = addDoc(db_, {{"Cat", text("a")}, {"Subj", text("1")}});
        m = addDoc(db_, {{"Cat", textList({"a", "b"})}, {"Subj", text("0")}});
        n1 = addDoc(db_, {{"Subj", text("9")}});
        // Stored without a reference for now, because the UNID of its parent is known only once
        // the next note has been added. Its note ID is thus lower than its parent's.
        a2rr = addDoc(db_, {{"Subj", text("rr")}}, nullptr);
        a2r = addDoc(db_, {{"Subj", text("r")}, {"$REF", refTo(ua2)}}, &ua2r);
        // It has category "a" and would be listed there if it were not a response; its reference
        // names a UNID that no note here has.
        orphan = addDoc(db_, {{"Cat", text("a")}, {"Subj", text("x")}, {"$REF", refTo(ZUNID{1, 2, {3, 4}})}});
        // A2rr's reference is set after A2r exists.
        ZNOTEHANDLE n = 0;
        // Adding the reference in a second update also means a response may be older than the note
        // it answers.
        viewbuild::check(zphNoteOpen(db_, a2rr, 0, &n), "open");
        Value ref = refTo(ua2r);
        replaceItem(n, "$REF", &ref);
        viewbuild::check(zphNoteUpdate(n, 0), "update");
        zphNoteClose(n);
        view = makeView(db_, "Tree",
                        {{"Cat", "Category", "", 0x0002 | 0x0001, 0x0100, 0},
                         {"Subj", "Subject", "", 0x0001, 0, 0},
                         {"Num", "Number", "@DocNumber", 0, 0, 0}});
        ASSERT_EQ(zphIDCreate(4, &unread), 0);
        // One main document in each lettered category and one response two levels down are unread,
        // so the unread moves can be told apart from the unread main moves.
        for (uint32_t id : {a1, a2rr, b1}) zphIDInsert(unread, id, nullptr);
        coll = open(view, unread);
        // Read once with positions, this list is what at() and indexOf() use to turn outline
        // indexes into positions and back. It has to be filled after the last change to the notes.
        all = readAll(coll, kHeader | ZREAD_POSITION | ZREAD_SUMMARY);
    }
    void TearDown() override {
        // The collection was opened with the unread table, so it is closed before the table is
        // destroyed, and both go before the base class ends the layer.
        zphCollClose(coll);
        zphIDDestroy(unread);
        Collections::TearDown();
    }
    // The position of entry i of the outline.
    ZCOLLPOS at(size_t i, uint8_t minLevel = 0, uint8_t maxLevel = 31) const {
        ZCOLLPOS p = all.at(i).pos;
        // The level limits travel inside the position and count only when the navigation code has
        // the matching level bit. The defaults, 0 and 31, span all the levels a position can name.
        p.MinLevel = minLevel;
        p.MaxLevel = maxLevel;
        return p;
    }
    // The outline index of the entry a position names.
    int indexOf(const ZCOLLPOS& p) const {
        // Level counts from 0, so a position at level n has n + 1 ordinals, and only those are
        // compared. Whatever lies in the later slots is not part of the name.
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].pos.Level == p.Level && std::equal(p.Ordinals, p.Ordinals + p.Level + 1, all[i].pos.Ordinals))
                return static_cast<int>(i);
        return -1;
    }
    uint32_t a1 = 0, a2 = 0, a2r = 0, a2rr = 0, b1 = 0, m = 0, n1 = 0, orphan = 0, view = 0;
    ZIDTABLE unread = 0;
    ZCOLLHANDLE coll = 0;
    std::vector<Row> all;
};

}  // namespace

TEST_F(SmallTree, CategoriesResponsesAndSortingMakeTheOutline) {
    const uint32_t cat = ZCOLL_CATEGORY;
    // A category's ID is the category bit and its place among the categories, here 1 to 3. M has
    // two category values and so appears twice under one note ID.
    EXPECT_EQ(idsOf(all), (std::vector<uint32_t>{cat | 1, n1, cat | 2, m, a1, a2, a2r, a2rr, cat | 3, m, b1}));
    std::vector<uint16_t> indents, levels;
    for (const Row& r : all) {
        indents.push_back(r.indent);
        levels.push_back(r.pos.Level);
    }
    // Indent counts response depth only, while level counts the category as well. A2r is at level
    // 2 but has indent 1, because its main document has indent 0 under the category.
    EXPECT_EQ(indents, (std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0}));
    EXPECT_EQ(levels, (std::vector<uint16_t>{0, 1, 0, 1, 1, 1, 2, 3, 0, 1, 1}));
    // The second category, the third document in it after M and A1, its first response, and that
    // one's first response.
    EXPECT_EQ(all[7].number(), "2.3.1.1");
    EXPECT_EQ(all[0].cls, 0);
    EXPECT_EQ(all[1].cls, ZNOTE_CLASS_DOCUMENT);
    EXPECT_EQ(all[4].unread, 1);
    EXPECT_EQ(all[5].unread, 0);

    // Every entry has one item per column, in column order; a category's own column holds
    // its value, a document's computed column its entry number.
    ASSERT_EQ(all[2].summary.size(), 3u);
    EXPECT_EQ(all[0].item("Cat")->data, "(Not Categorized)");
    EXPECT_EQ(all[8].item("Cat")->data, "b");
    EXPECT_EQ(all[8].item("Subj")->data, "");
    EXPECT_EQ(all[5].item("Subj")->data, "2");
    EXPECT_EQ(all[5].item("Num")->data, "2.3");
    // Under either category the row keeps the note's whole list and not just the value it is filed
    // under.
    EXPECT_EQ(all[9].item("Cat")->type, 0x0501);
    std::vector<uint32_t> ids = idsOf(all);
    // Counting in the whole list, and not just under "a", also shows that it was not moved to the
    // top or among the uncategorized.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), orphan), 0);  // its parent is not in the view
}

TEST_F(SmallTree, EveryNavigationCodeMovesAsItSays) {
    struct Case {
        size_t from;
        uint16_t code;
        // The expected target is an outline index, so the table can be read against the list above
        // the fixture.
        int to;  // -1: the move cannot be made
        uint8_t minLevel = 0, maxLevel = 31;
    };
    // A main document is one that is neither category nor response: from A2 the next is entry 9,
    // past 6, 7 and category 8. The next unread main after A1 is B1 at 10, since unread A2rr at 7
    // is a response. A parent move climbs until some ancestor has a sibling: from 7 neither A2r
    // nor A2 has a next one, but category "a" does, giving 8. With both limits at 1, entries 6 and
    // 7 are too deep and 8 ends the walk, so nothing is reached.
    const Case cases[] = {
        {0, ZNAV_CURRENT, 0},
        {0, ZNAV_NEXT, 1},
        {10, ZNAV_NEXT, -1},
        {1, ZNAV_PREV, 0},
        {0, ZNAV_PREV, -1},
        {6, ZNAV_PARENT, 5},
        {0, ZNAV_PARENT, -1},
        {5, ZNAV_CHILD, 6},
        {4, ZNAV_CHILD, -1},
        {3, ZNAV_NEXT_SIBLING, 4},
        {5, ZNAV_NEXT_SIBLING, -1},
        {0, ZNAV_NEXT_SIBLING, 2},
        {4, ZNAV_PREV_SIBLING, 3},
        {3, ZNAV_PREV_SIBLING, -1},
        {5, ZNAV_FIRST_SIBLING, 3},
        {3, ZNAV_LAST_SIBLING, 5},
        {0, ZNAV_LAST_SIBLING, 8},
        {0, ZNAV_NEXT_UNREAD, 4},
        {4, ZNAV_NEXT_UNREAD, 7},
        {10, ZNAV_NEXT_UNREAD, -1},
        {10, ZNAV_PREV_UNREAD, 7},
        {4, ZNAV_PREV_UNREAD, -1},
        {7, ZNAV_MAIN, 5},
        {4, ZNAV_MAIN, 4},
        {2, ZNAV_MAIN, -1},
        {5, ZNAV_NEXT_MAIN, 9},
        {10, ZNAV_NEXT_MAIN, -1},
        {9, ZNAV_PREV_MAIN, 5},
        {0, ZNAV_NEXT_UNREAD_MAIN, 4},
        {4, ZNAV_NEXT_UNREAD_MAIN, 10},
        {10, ZNAV_PREV_UNREAD_MAIN, 4},
        {4, ZNAV_PREV_UNREAD_MAIN, -1},
        {7, ZNAV_NEXT_PARENT, 8},
        {4, ZNAV_NEXT_PARENT, 8},
        {10, ZNAV_NEXT_PARENT, -1},
        {6, ZNAV_PREV_PARENT, 4},
        {3, ZNAV_PREV_PARENT, 0},
        {1, ZNAV_PREV_PARENT, -1},
        {1, ZNAV_NEXT_CATEGORY, 2},
        {10, ZNAV_PREV_CATEGORY, 8},
        {0, ZNAV_PREV_CATEGORY, -1},
        {1, ZNAV_NEXT_NONCATEGORY, 3},
        {3, ZNAV_PREV_NONCATEGORY, 1},
        {1, ZNAV_PREV_NONCATEGORY, -1},
        // Level bits: MinLevel ends a walk at the subtree's edge, MaxLevel passes deeper entries.
        {7, ZNAV_NEXT | ZNAV_MINLEVEL, -1, 1},
        {3, ZNAV_PREV | ZNAV_MINLEVEL, -1, 1},
        {4, ZNAV_PARENT | ZNAV_MINLEVEL, -1, 1},
        {5, ZNAV_NEXT | ZNAV_MAXLEVEL, 8, 0, 1},
        {7, ZNAV_PREV | ZNAV_MAXLEVEL, 5, 0, 1},
        {5, ZNAV_CHILD | ZNAV_MAXLEVEL, -1, 0, 1},
        {4, ZNAV_NEXT_UNREAD | ZNAV_MAXLEVEL, 10, 0, 1},
        {5, ZNAV_NEXT | ZNAV_MINLEVEL | ZNAV_MAXLEVEL, -1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " code " + std::to_string(c.code));
        ZCOLLPOS pos = at(c.from, c.minLevel, c.maxLevel);
        // One step is made by the code under test, then one entry is returned without a further
        // move. The returned row and the moved position must name the same entry.
        Read r = read(coll, pos, c.code, 1, ZNAV_CURRENT, 1, ZREAD_NOTEID);
        ASSERT_EQ(r.status, 0);
        // The skipped count is the way to tell a refused move: the status is still 0 and a row
        // still comes back, the one the walk was already on.
        EXPECT_EQ(r.skipped, c.to < 0 ? 0u : 1u);
        // A move that cannot be made leaves the position where it was.
        EXPECT_EQ(indexOf(pos), c.to < 0 ? static_cast<int>(c.from) : c.to);
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.rows[0].id, all[indexOf(pos)].id);
    }
}

TEST_F(SmallTree, SkipsCountStepsAndReturnsStopWhereTheyMust) {
    // From before the first entry the first "next" reaches entry 0; as far as possible
    // counts every entry; "stop at the end" stays on the last.
    ZCOLLPOS pos{};
    Read r = read(coll, pos, ZNAV_NEXT | ZNAV_STOP_AT_END, 0xFFFFFFFF, ZNAV_CURRENT, 1, ZREAD_NOTEID);
    // Eleven steps, since the step onto entry 0 counts like the ones after it.
    EXPECT_EQ(r.skipped, all.size());
    EXPECT_EQ(indexOf(pos), 10);
    ZCOLLPOS none{};
    // There is nothing before this place to go to and no entry at it to return, so the result is
    // empty without being an error.
    r = read(coll, none, ZNAV_PREV, 1, ZNAV_NEXT, 5, ZREAD_NOTEID);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.skipped, 0u);
    EXPECT_TRUE(r.rows.empty());

    // A child navigator's count: from the parent, honouring MinLevel, the whole subtree.
    pos = at(2, 1);
    r = read(coll, pos, ZNAV_NEXT | ZNAV_MINLEVEL, 0xFFFFFFFF, 0, 0, 0);
    EXPECT_EQ(r.skipped, 5u);
    EXPECT_EQ(indexOf(pos), 7);
    // Descendants of the entry the read starts from.
    pos = at(5);
    r = read(coll, pos, ZNAV_NEXT_DESCENDANT, 0xFFFFFFFF, 0, 0, 0);
    // A2r and A2rr. The bound is the entry the walk began from, so no level limit has to be set.
    EXPECT_EQ(r.skipped, 2u);

    // Returns move by their own code and stop at the first move that cannot be made.
    pos = at(3);
    r = read(coll, pos, ZNAV_CURRENT, 0, ZNAV_NEXT_SIBLING, 10, ZREAD_NOTEID);
    // Ten were asked for but A2 is the last sibling. The first row is the starting entry itself,
    // because the skip count is 0, and the position is left on the last row returned.
    EXPECT_EQ(idsOf(r.rows), (std::vector<uint32_t>{m, a1, a2}));
    EXPECT_EQ(indexOf(pos), 5);
    pos = at(10);
    r = read(coll, pos, ZNAV_CURRENT, 0, ZNAV_PREV_MAIN, 3, ZREAD_NOTEID);
    // Going back from B1, the second M is entry 9; the category and the two responses before it
    // are passed over to reach A2.
    EXPECT_EQ(idsOf(r.rows), (std::vector<uint32_t>{b1, m, a2}));

    ZCOLLPOS bad = at(7);
    // A2rr is its parent's first and only response, so ordinal 2 at that level names nothing. The
    // level of 40 set next is past the deepest a position can hold, and both give the same status.
    bad.Ordinals[3] = 2;
    EXPECT_EQ(read(coll, bad, ZNAV_NEXT, 1, 0, 1, ZREAD_NOTEID).status, ZERR_NOT_FOUND);
    bad.Level = 40;
    EXPECT_EQ(read(coll, bad, ZNAV_NEXT, 1, 0, 1, ZREAD_NOTEID).status, ZERR_NOT_FOUND);
    pos = at(0);
    // Three numbers that are no navigation code and one valid code with an extra bit set. Each
    // must be refused and not read as its nearest valid neighbour.
    for (uint16_t code : {uint16_t(2), uint16_t(14), uint16_t(45), uint16_t(ZNAV_NEXT | 0x0400)})
        EXPECT_EQ(read(coll, pos, code, 1, 0, 1, ZREAD_NOTEID).status, ZERR_BAD_ARGUMENT) << code;
    EXPECT_EQ(zphCollReadEntries(0, &pos, 1, 1, 0, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr), ZERR_BAD_HANDLE);
}

TEST_F(SmallTree, MasksPackTheirFieldsInBitOrder) {
    ZCOLLPOS pos = at(5);
    Read r = read(coll, pos, 0, 0, 0, 1, kCounts);
    ASSERT_EQ(r.rows.size(), 1u);
    // M, A1 and A2 are siblings and the entry counts itself. Of the two descendants only A2r is a
    // child.
    EXPECT_EQ(r.rows[0].siblings, 3u);
    EXPECT_EQ(r.rows[0].children, 1u);
    EXPECT_EQ(r.rows[0].descendants, 2u);
    // The mark is the entry's own: A2rr below it is unread, yet this one reads as 0.
    EXPECT_EQ(r.rows[0].unread, 0);
    pos = at(0);
    r = read(coll, pos, 0, 0, 0, 1, kCounts);
    // For a category the siblings are the three categories, and the one descendant is N1.
    EXPECT_EQ(r.rows[0].siblings, 3u);
    EXPECT_EQ(r.rows[0].descendants, 1u);

    // Each mask gives exactly its bytes: the 10-byte header, 14 bytes of counts, and
    // position and summary after the header.
    for (auto [mask, bytes] : {std::pair<uint16_t, uint16_t>{0x0001, 4},
                               {0x0400, 2},
                               {0x0438, 14},
                               {0x0485, 10},
                               {0x4485, 10 + 8 + 4 * 3}}) {
        // A2rr at level 3 gives the longest position in this outline. A position takes 8 bytes at
        // level 0 and 4 more for each level, so here 8 + 4 * 3 = 20, and with the 10-byte header
        // 30.
        ZCOLLPOS p = at(7);
        ZMEMHANDLE buf = 0;
        uint16_t len = 0;
        uint32_t skipped = 0, returned = 0;
        uint16_t signal = 0;
        ASSERT_EQ(zphCollReadEntries(coll, &p, 0, 0, 0, 1, mask, &buf, &len, &skipped, &returned, &signal), 0);
        EXPECT_EQ(len, bytes) << mask;
        zphMemFree(buf);
    }
}

TEST_F(SmallTree, FindByKeyMatchesMainDocumentsOnTheSortedColumns) {
    // A key table is a total length and a key count, then a four-byte header for each key, then
    // each key's type word and text. The length in a header includes the type word. For "b" and
    // "1" the total is 4 + 2 * 6 + 2 = 18. The headers come together before the first value, which
    // is why there are two loops.
    auto keys = [](const std::vector<std::string>& texts) {
        std::string t;
        put16(t, static_cast<uint16_t>(4 + 6 * texts.size() + [&] {
                  size_t n = 0;
                  for (const auto& s : texts) n += s.size();
                  return n;
              }()));
        put16(t, static_cast<uint16_t>(texts.size()));
        for (const auto& s : texts) {
            put16(t, 0);
            put16(t, static_cast<uint16_t>(s.size() + 2));
        }
        for (const auto& s : texts) {
            put16(t, 0x0500);
            t += s;
        }
        return t;
    };
    struct Case {
        std::vector<std::string> keys;
        uint16_t flags;
        ZSTATUS status;
        int first;  // outline index of the position
        uint32_t count;
    };
    const uint16_t loose = 0x000B;  // partial, case and accents ignored: the layer's default
    // In sorted order the main entries are N1 (empty), M (a, 0), A1 (a, 1), A2 (a, 2), M (b, 0)
    // and B1 (b, 1). For the keys "a", "1", less than finds N1 and M: count 2, at the last, entry
    // 3. Adding equal gives A1 as well: 3, at entry 4. Greater than finds A2, M and B1: 3, at the
    // first, entry 5. Adding equal makes it 4 from entry 4. Three keys are refused because the
    // view has two sorted columns.
    const Case cases[] = {
        {{"a"}, 0, 0, 3, 3},                // one key on a category: the documents under it, M once
        {{"A"}, 0, ZERR_NOT_FOUND, -1, 0},  // exact case
        {{"A"}, loose, 0, 3, 3},
        {{"b", "1"}, 0, 0, 10, 1},  // two keys
        {{"a", "0"}, 0, 0, 3, 1},
        {{"a", "9"}, 0, ZERR_NOT_FOUND, -1, 0},
        {{"(Not"}, loose, ZERR_NOT_FOUND, -1, 0},  // categories never match
        {{""}, 0, 0, 1, 1},                        // the empty category value
        {{"a", "1"}, 0x0040, 0, 3, 2},             // less than: the last of the run before
        {{"a", "1"}, 0x0080, 0, 4, 3},
        {{"a", "1"}, 0x0800, 0, 5, 3},  // greater than: the first of the run after
        {{"a", "1"}, 0x0880, 0, 4, 4},
        {{"a", "1", "x"}, 0, ZERR_TOO_MANY_KEYS, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys[0] + " flags " + std::to_string(c.flags));
        std::string table = keys(c.keys);
        ZCOLLPOS pos{};
        // The starting value is none of the expected counts, so the check shows that a find
        // without a match writes 0. For too many keys the count is not checked.
        uint32_t count = 99;
        EXPECT_EQ(zphCollFindByKey(coll, table.data(), c.flags, &pos, &count), c.status);
        if (c.status == 0) {
            EXPECT_EQ(indexOf(pos), c.first);
        }
        if (c.status != ZERR_TOO_MANY_KEYS) {
            EXPECT_EQ(count, c.count);
        }
    }
    std::string one = keys({"a"});
    ZCOLLPOS pos{};
    // These extra bits are accepted and the count pointer may be null. The next call sets two
    // comparison bits, 0x0040 and 0x0080, that exclude each other.
    EXPECT_EQ(zphCollFindByKey(coll, one.data(), 0x0100 | 0x0200 | 0x0400 | 0x0020, &pos, nullptr), 0);
    EXPECT_EQ(zphCollFindByKey(coll, one.data(), 0x00C0, &pos, nullptr), ZERR_BAD_ARGUMENT);
}

TEST_F(Collections, NumbersAndCategoriesOfNumbersSortByValue) {
    // As text, 10 would come before 2, so the order tells the two ways of sorting apart. The value
    // 2 occurs twice to show that equal numbers share a category.
    for (double d : {10.0, 2.0, -1.5, 2.0}) addDoc(db_, {{"N", number(d)}, {"T", text(std::to_string(d))}});
    uint32_t view = makeView(db_, "Numbers", {{"N", "N", "", 0x0002, 0, 0}, {"T", "T", "", 0x0001 | 0x0004, 0, 0}});
    ZCOLLHANDLE c = open(view);
    std::vector<Row> rows = readAll(c, kHeader | ZREAD_SUMMARY);
    std::vector<double> cats;
    for (const Row& r : rows)
        if (r.id & ZCOLL_CATEGORY) {
            ASSERT_EQ(r.item("N")->type, 0x0300);
            double d;
            // The item's data is a string of bytes without a promised alignment, so the eight
            // bytes are copied into a double.
            std::memcpy(&d, r.item("N")->data.data(), 8);
            cats.push_back(d);
        }
    EXPECT_EQ(cats, (std::vector<double>{-1.5, 2.0, 10.0}));
    // Three categories and four documents.
    EXPECT_EQ(rows.size(), 7u);
    // Keys against a number column are read as numbers.
    std::string key;
    // Four bytes of table header, four of key header, two of type and three of text, 13 together.
    // The key's own length further down is 5, the type and the text.
    put16(key, 4 + 4 + 2 + 3);
    put16(key, 1);
    put16(key, 0);
    put16(key, 5);
    put16(key, 0x0500);
    key += "2.0";
    ZCOLLPOS pos{};
    uint32_t count = 0;
    ASSERT_EQ(zphCollFindByKey(c, key.data(), 0, &pos, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(pos.Level, 1);
    // The second category, after -1.5. Level 1 shows that the position names the first document in
    // it and not the category row.
    EXPECT_EQ(pos.Ordinals[0], 2u);
    zphCollClose(c);
}

TEST_F(Collections, SelectionFormulaFlatTablesAndDescendingColumns) {
    ZUNID parent{};
    uint32_t p = addDoc(db_, {{"Form", text("Memo")}, {"S", text("b")}}, &parent);
    // Its value sorts differently from its parent's, so the two views below can show whether it is
    // placed as a response or by its own value.
    uint32_t r = addDoc(db_, {{"Form", text("Memo")}, {"S", text("a")}, {"$REF", refTo(parent)}});
    uint32_t other = addDoc(db_, {{"Form", text("Note")}, {"S", text("c")}});
    uint32_t z = addDoc(db_, {{"Form", text("Memo")}, {"S", text("z")}});
    uint32_t tree = makeView(db_, "Memos", {{"S", "S", "", 0x0001 | 0x0004, 0, 0}}, "SELECT Form = \"Memo\"");
    uint32_t flat = makeView(db_, "Flat", {{"S", "S", "", 0x0001, 0, 0}}, "", 0x0002);
    ZCOLLHANDLE c1 = open(tree), c2 = open(flat);
    // Descending puts "z" before "b". The response follows its parent whatever its own value is,
    // and the "Note" document is left out by the selection.
    EXPECT_EQ(idsOf(readAll(c1, ZREAD_NOTEID)), (std::vector<uint32_t>{z, p, r}));
    // With this view flag the response counts as a document like the others, so the order is
    // simply a, b, c, z.
    EXPECT_EQ(idsOf(readAll(c2, ZREAD_NOTEID)), (std::vector<uint32_t>{r, p, other, z}));
    zphCollClose(c1);
    zphCollClose(c2);
}

// A view without categories makes its outline straight from the sorted documents; it is
// the outline the tree of nodes gives: responses to responses, orphans, a response to
// itself, a chain deeper than a position can name, and the same documents in a flat view.
TEST_F(Collections, AnUncategorizedOutlineIsTheOneTheNodeTreeGives) {
    uint32_t seed = 11;
    // A small generator with a fixed seed gives the same documents on each run, so a failing index
    // can be looked at again. The unsigned multiplication wraps by definition, and the middle bits
    // are taken as the result.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    std::vector<ZUNID> unids;
    for (int i = 0; i < 300; ++i) {
        // With 90 possible subjects for 300 documents many are equal, so the order of ties is
        // compared too.
        std::vector<Item> items{{"Subject", text("s" + std::to_string(next() % 90))}};
        // The first ten stay main documents, apart from one orphan at 7, and later references name
        // an earlier document. The other branch makes orphans, with a UNID that is not in the
        // database.
        if (i >= 10 && next() % 3 == 0) items.push_back({"$REF", refTo(unids[next() % i])});
        else if (i % 50 == 7) items.push_back({"$REF", refTo(ZUNID{9, 9, {9, static_cast<uint32_t>(i)}})});
        ZUNID u{};
        addDoc(db_, items, &u);
        unids.push_back(u);
    }
    for (int i = 0; i < 40; ++i) {  // each a response to the one before, the first to a main one
        ZUNID u{};
        // Document 0 is a main one at level 0, so the forty links would reach level 40, well past
        // the last level, 31.
        addDoc(db_, {{"Subject", text("deep")}, {"$REF", refTo(unids[i ? unids.size() - 1 : 0])}}, &u);
        unids.push_back(u);
    }
    ZUNID self{};
    // A note can refer to itself only after it has been stored and its UNID is known, so the
    // reference goes in by a second update.
    uint32_t selfId = addDoc(db_, {{"Subject", text("self")}}, &self);
    ZNOTEHANDLE n = 0;
    ASSERT_EQ(zphNoteOpen(db_, selfId, 0, &n), 0);
    Value ref = refTo(self);
    replaceItem(n, "$REF", &ref);
    ASSERT_EQ(zphNoteUpdate(n, 0), 0);
    zphNoteClose(n);

    const uint16_t mask = kHeader | ZREAD_POSITION | ZREAD_SIBLINGS | ZREAD_CHILDREN | ZREAD_DESCENDANTS;
    std::vector<ColumnSpec> columns{{"Subject", "Subject", "", 0x0001, 0, 0}};
    for (uint16_t flags : {0x0000, 0x0002}) {  // with responses, then flat
        SCOPED_TRACE(flags);
        uint32_t v = makeView(db_, "Outline" + std::to_string(flags), columns, "", flags);
        // Each outline is read from a newly opened collection with the full build asked for, so
        // the second one is not simply the index kept from the first. Both settings are cleared
        // again before returning, and the batches of 100 make the reads go on from saved
        // positions.
        auto outline = [&](const char* nodeOutline) {
            EXPECT_EQ(zphSetEnvText("ZPH_COLL_NODE_OUTLINE", nodeOutline), 0);
            EXPECT_EQ(zphSetEnvText("ZPH_COLL_FULL_BUILD", "1"), 0);
            ZCOLLHANDLE c = open(v);
            std::vector<Row> rows = readAll(c, mask, 100);
            zphCollClose(c);
            EXPECT_EQ(zphSetEnvText("ZPH_COLL_FULL_BUILD", ""), 0);
            EXPECT_EQ(zphSetEnvText("ZPH_COLL_NODE_OUTLINE", ""), 0);
            return rows;
        };
        std::vector<Row> straight = outline(""), tree = outline("1");
        // Without this, two empty outlines would compare as equal and the test would pass on
        // nothing.
        ASSERT_GT(tree.size(), 250u);
        ASSERT_EQ(straight.size(), tree.size());
        uint16_t deepest = 0;
        for (size_t i = 0; i < tree.size(); ++i) {
            ASSERT_EQ(straight[i].id, tree[i].id) << i;
            ASSERT_EQ(straight[i].indent, tree[i].indent) << i;
            ASSERT_EQ(straight[i].number(), tree[i].number()) << i;
            ASSERT_EQ(std::tie(straight[i].siblings, straight[i].children, straight[i].descendants),
                      std::tie(tree[i].siblings, tree[i].children, tree[i].descendants))
                << i;
            deepest = std::max(deepest, tree[i].pos.Level);
        }
        // The chain must really have reached the limit of 32 levels, 0 to 31, for the comparison
        // to cover it. In the flat view each entry is at level 0.
        EXPECT_EQ(deepest, flags ? 0 : 31);
    }
}

// The generated view of about 500 documents: 5 category values (some documents in two,
// some in none), responses to responses; every way of walking it gives the order a
// plain model of the rules gives.
TEST_F(Collections, AGeneratedCategorizedViewWalksEveryWayInOneOrder) {
    struct Doc {
        uint32_t id;
        std::vector<std::string> cats;
        std::string subject;
        // An index into docs, or -1 for a main document; responses holds indexes too. Note IDs are
        // kept apart, since they are needed only for comparing and for ties.
        int parent = -1;
        std::vector<int> responses;
        bool unread = false;
    };
    std::vector<Doc> docs;
    const char* names[] = {"alpha", "beta", "delta", "epsilon", "gamma"};
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    std::vector<ZUNID> unids;
    for (int i = 0; i < 500; ++i) {
        Doc d;
        d.subject = "s" + std::to_string(next() % 300);
        int parent = i >= 20 && next() % 4 == 0 ? static_cast<int>(next() % i) : -1;
        std::vector<Item> items{{"Subject", text(d.subject)}};
        if (parent < 0) {
            // Of twelve draws 0 to 9 give a category, each name twice, and 10 and 11 give none.
            // Draw 9 gives two: names[4], "gamma", and names[11 % 5], "beta".
            int k = next() % 12;
            if (k < 10) d.cats.push_back(names[k % 5]);
            if (k == 9) d.cats.push_back(names[(k + 2) % 5]);
            if (d.cats.size() == 1) items.push_back({"Cat", text(d.cats[0])});
            else if (!d.cats.empty()) items.push_back({"Cat", textList(d.cats)});
        } else {
            items.push_back({"$REF", refTo(unids[parent])});
            d.parent = parent;
            // A parent is always an earlier document, so its entry in docs already exists when the
            // response is noted there.
            docs[parent].responses.push_back(i);
        }
        ZUNID u{};
        d.id = addDoc(db_, items, &u);
        d.unread = next() % 3 == 0;
        unids.push_back(u);
        docs.push_back(d);
    }
    ZIDTABLE unread = 0;
    ASSERT_EQ(zphIDCreate(4, &unread), 0);
    for (const Doc& d : docs)
        if (d.unread) zphIDInsert(unread, d.id, nullptr);

    // The model: categories by name, "(Not Categorized)" first; documents and responses
    // by subject, then note ID. Responses of a response that has no category count too.
    struct Expect {
        uint32_t id;  // 0 for a category
        uint16_t level, indent;
        bool unread;
    };
    std::vector<Expect> expected;
    // Takes the list by value, so the caller's order stays as it was. The note ID settles equal
    // subjects, which 300 possible subjects among 500 documents make likely.
    auto bySubject = [&](std::vector<int> list) {
        std::sort(list.begin(), list.end(), [&](int a, int b) {
            return docs[a].subject != docs[b].subject ? docs[a].subject < docs[b].subject : docs[a].id < docs[b].id;
        });
        return list;
    };
    // Emits a document and then, depth first, its responses in order. A main document starts at
    // level 1 with indent 0, so a response to it is at level 2 with indent 1. A document in two
    // categories is emitted twice, each time with all its responses.
    std::function<void(int, uint16_t, uint16_t)> emit = [&](int d, uint16_t level, uint16_t indent) {
        expected.push_back({docs[d].id, level, indent, docs[d].unread});
        for (int r : bySubject(docs[d].responses))
            emit(r, static_cast<uint16_t>(level + 1), static_cast<uint16_t>(indent + 1));
    };
    std::map<std::string, std::vector<int>> byCat;
    for (int i = 0; i < 500; ++i)
        if (docs[i].parent < 0) {
            // The empty key stands for the uncategorized and is the first in the map's order,
            // which is where the view puts them. The names are all lower case, so plain byte order
            // suits them.
            if (docs[i].cats.empty()) byCat[""].push_back(i);
            for (const std::string& c : docs[i].cats) byCat[c].push_back(i);
        }
    for (const auto& [cat, list] : byCat) {
        expected.push_back({0, 0, 0, false});
        for (int d : bySubject(list)) emit(d, 1, 0);
    }
    ASSERT_GT(expected.size(), 550u);

    uint32_t view = makeView(db_, "Generated",
                             {{"Cat", "Category", "", 0x0003, 0x0100, 0}, {"Subject", "Subject", "", 0x0001, 0, 0}});
    ZCOLLHANDLE coll = open(view, unread);
    auto same = [&](const std::vector<Row>& rows, const char* how) {
        SCOPED_TRACE(how);
        ASSERT_EQ(rows.size(), expected.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            if (expected[i].id == 0) {
                ASSERT_TRUE(rows[i].id & ZCOLL_CATEGORY) << i;
            } else {
                ASSERT_EQ(rows[i].id, expected[i].id) << i;
            }
            ASSERT_EQ(rows[i].indent, expected[i].indent) << i;
            ASSERT_EQ(rows[i].unread != 0, expected[i].unread) << i;
            // Rows read without positions have zeros here, and a real position has a first ordinal
            // of at least 1. The level is thus checked only for reads that asked for it.
            if (rows[i].pos.Level || rows[i].pos.Ordinals[0]) {
                ASSERT_EQ(rows[i].pos.Level, expected[i].level) << i;
            }
        }
    };
    same(readAll(coll, kHeader), "one read");
    same(readAll(coll, kHeader | ZREAD_POSITION | ZREAD_SUMMARY, 100), "batches of 100");

    // Backwards one entry at a time from the last.
    ZCOLLPOS pos{};
    Read r = read(coll, pos, ZNAV_NEXT | ZNAV_STOP_AT_END, 0xFFFFFFFF, 0, 1, kHeader | ZREAD_POSITION);
    // The steps are counted from before the first entry, so the count is the number of entries,
    // and the row returned is the last one.
    EXPECT_EQ(r.skipped, expected.size());
    std::vector<Row> back = r.rows;
    for (;;) {
        r = read(coll, pos, ZNAV_PREV, 1, 0, 1, kHeader | ZREAD_POSITION);
        ASSERT_EQ(r.status, 0);
        // On the first entry the move fails but the row is returned again, so the loop has to stop
        // before adding it.
        if (r.skipped == 0) break;
        back.push_back(r.rows[0]);
    }
    std::reverse(back.begin(), back.end());
    same(back, "backwards");

    // The walks that pick some entries agree with the model's own picks.
    auto walk = [&](uint16_t code, uint16_t mask) {
        std::vector<Row> rows;
        ZCOLLPOS p{};
        Read first = read(coll, p, ZNAV_NEXT, 1, 0, 1, mask);
        // The first step lands on entry 0, and the walk that follows looks only at later entries.
        // Entry 0 is a category in this view, so the category walk has to add it by hand, while
        // the other walks would not have picked it.
        if (!first.rows.empty() && (code == ZNAV_NEXT_CATEGORY ? (first.rows[0].id & ZCOLL_CATEGORY) != 0 : false))
            rows.push_back(first.rows[0]);
        for (;;) {
            Read step = read(coll, p, code, 1, 0, 1, mask);
            if (step.skipped == 0) break;
            rows.push_back(step.rows[0]);
        }
        return rows;
    };
    size_t cats = 0, mains = 0, unreadMains = 0, unreadDocs = 0;
    // Counted over the emitted entries and not over the documents, because a document in two
    // categories is passed twice by the walks as well.
    for (const Expect& e : expected) {
        cats += e.id == 0;
        mains += e.id && e.indent == 0;
        unreadMains += e.id && e.indent == 0 && e.unread;
        unreadDocs += e.id && e.unread;
    }
    EXPECT_EQ(walk(ZNAV_NEXT_CATEGORY, ZREAD_NOTEID).size(), cats);
    EXPECT_EQ(walk(ZNAV_NEXT_MAIN, ZREAD_NOTEID).size(), mains);
    EXPECT_EQ(walk(ZNAV_NEXT_UNREAD_MAIN, ZREAD_NOTEID).size(), unreadMains);
    EXPECT_EQ(walk(ZNAV_NEXT_UNREAD, ZREAD_NOTEID).size(), unreadDocs);
    std::vector<Row> nonCat = walk(ZNAV_NEXT_NONCATEGORY, ZREAD_NOTEID | ZREAD_INDENT);
    EXPECT_EQ(nonCat.size(), expected.size() - cats);

    // The same view read in another process gives the same entries.
    std::vector<Row> here = readAll(coll, ZREAD_NOTEID | ZREAD_INDENT | ZREAD_POSITION | ZREAD_SUMMARY);
    zphCollClose(coll);
    zphIDDestroy(unread);
    ASSERT_EQ(zphDbClose(db_), 0);
    testsupport::ProcessResult probe =
        testsupport::runProcess({testsupport::helperPath("zphcollprobe"), home_.path(), "c.hzf", std::to_string(view)});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    std::ostringstream mine;
    for (const Row& row : here) {
        char line[64];
        // The lines have to match the other program's output byte for byte: the ID as eight hex
        // digits, indent, number, then the items, with a question mark for a value that is not
        // text. A change of format has to be made on both sides.
        std::snprintf(line, sizeof line, "%08X %u %s", row.id, row.indent, row.number().c_str());
        mine << line;
        for (const auto& [name, value] : row.summary)
            mine << " " << name << "=" << (value.type == 0x0500 ? value.data : "?");
        mine << "\n";
    }
    EXPECT_EQ(probe.out, mine.str());
}

TEST_F(Collections, AFullBufferContinuesAtTheFirstEntryNotReturned) {
    std::string big(3000, 'x');
    std::vector<uint32_t> ids;
    // Sixty entries of some 3000 bytes come to about 180000, while the length of one read is 16
    // bits and so at most 65535. About 21 entries fit, which makes at least two full buffers.
    for (int i = 0; i < 60; ++i) ids.push_back(addDoc(db_, {{"Body", text(big + std::to_string(i))}}));
    uint32_t view = makeView(db_, "Big", {{"Body", "Body", "", 0, 0, 0}});
    ZCOLLHANDLE c = open(view);
    int full = 0;
    std::vector<Row> rows = readAll(c, kHeader | ZREAD_SUMMARY, 0xFFFFFFFF, &full);
    EXPECT_GE(full, 2);
    EXPECT_EQ(idsOf(rows), ids);  // each exactly once

    // The note-ID table loop: skip 0, read on while the signal says more.
    ZCOLLPOS pos{};
    Read r = read(c, pos, ZNAV_NEXT, 1, ZNAV_NEXT, 0xFFFFFFFF, ZREAD_NOTEID | ZREAD_SUMMARY);
    ASSERT_EQ(r.signal, ZREAD_SIGNAL_MORE);
    size_t firstBatch = r.rows.size();
    // The position is left on the first entry that did not fit, not on the last one returned.
    EXPECT_EQ(pos.Ordinals[0], firstBatch + 1);
    // The skip count is 0 this time because the position already names the next entry; a skip of 1
    // would lose it.
    r = read(c, pos, 0, 0, ZNAV_NEXT, 0xFFFFFFFF, ZREAD_NOTEID | ZREAD_SUMMARY);
    EXPECT_EQ(r.rows.front().id, ids[firstBatch]);
    zphCollClose(c);
}

TEST_F(Collections, TheIndexFollowsTheDatabaseAndNoCreateNeedsABuiltIndex) {
    uint32_t d1 = addDoc(db_, {{"S", text("b")}});
    uint32_t view = makeView(db_, "Live", {{"S", "S", "", 0x0001, 0, 0}});
    ZCOLLHANDLE c = 0;
    // Making the view does not build its index, so an open that may not create one fails until the
    // plain open below has built it.
    EXPECT_EQ(zphCollOpen(db_, db_, view, ZCOLL_OPEN_NOCREATE, 0, &c), ZERR_NO_COLLECTION);
    ASSERT_EQ(zphCollOpen(db_, db_, view, 0, 0, &c), 0);
    ZCOLLHANDLE again = 0;
    ASSERT_EQ(zphCollOpen(db_, db_, view, ZCOLL_OPEN_NOCREATE, 0, &again), 0);
    zphCollClose(again);
    EXPECT_EQ(idsOf(readAll(c, ZREAD_NOTEID)), (std::vector<uint32_t>{d1}));

    uint32_t d2 = addDoc(db_, {{"S", text("a")}});
    // The handle is the one opened before the note was added, so it is the read that brings the
    // index up to date.
    EXPECT_EQ(idsOf(readAll(c, ZREAD_NOTEID)), (std::vector<uint32_t>{d2, d1}));
    ZNOTEHANDLE n = 0;
    ASSERT_EQ(zphNoteOpen(db_, d2, 0, &n), 0);
    Value later = text("c");
    replaceItem(n, "S", &later);
    ASSERT_EQ(zphNoteUpdate(n, 0), 0);
    zphNoteClose(n);
    EXPECT_EQ(idsOf(readAll(c, ZREAD_NOTEID)), (std::vector<uint32_t>{d1, d2}));
    ASSERT_EQ(zphNoteDelete(db_, d1, 0), 0);
    EXPECT_EQ(idsOf(readAll(c, ZREAD_NOTEID)), (std::vector<uint32_t>{d2}));

    // A design change rebuilds the open collection and makes the index unbuilt again.
    ASSERT_EQ(zphNoteOpen(db_, view, 0, &n), 0);
    // The new selection matches none of the notes, so an empty read shows that it has been
    // applied, even though a document is still in the database.
    Value selection{0x0600, compile("", "SELECT S = \"x\"")};
    replaceItem(n, "$Formula", &selection);
    ASSERT_EQ(zphNoteUpdate(n, 0), 0);
    zphNoteClose(n);
    EXPECT_TRUE(readAll(c, ZREAD_NOTEID).empty());
    // Refused although a collection of the view is still open and has just been read under the new
    // design.
    EXPECT_EQ(zphCollOpen(db_, db_, view, ZCOLL_OPEN_NOCREATE, 0, &again), ZERR_NO_COLLECTION);
    zphCollClose(c);
    EXPECT_EQ(zphCollClose(c), ZERR_BAD_HANDLE);

    // Opens that cannot be made.
    EXPECT_EQ(zphCollOpen(db_, db_, 4000, 0, 0, &c), ZERR_NOTE_NOT_FOUND);
    // The ID is that of a document, which is a different error from the ID above that names no
    // note.
    EXPECT_EQ(zphCollOpen(db_, db_, d2, 0, 0, &c), ZERR_BAD_ARGUMENT);
    ASSERT_EQ(zphNoteOpen(db_, view, 0, &n), 0);
    // The length is given because the bytes contain zeros. Four bytes are too short for a view
    // format, and the open has to report this and not go on with it.
    Value broken{0x0005, std::string("\x01\x00\x05\x00", 4)};
    replaceItem(n, "$ViewFormat", &broken);
    ASSERT_EQ(zphNoteUpdate(n, 0), 0);
    zphNoteClose(n);
    EXPECT_EQ(zphCollOpen(db_, db_, view, 0, 0, &c), ZERR_DB_CORRUPT);
    zphTestInjectStatus("zphCollOpen", 1, ZERR_DISK);
    EXPECT_EQ(zphCollOpen(db_, db_, ZCOLL_DESIGN, 0, 0, &c), ZERR_DISK);
}

TEST_F(Collections, TheIndexSeesUpdatesWithoutCommitBeforeTheyAreMadeDurable) {
    uint32_t d1 = addDoc(db_, {{"S", text("c")}});
    uint32_t view = makeView(db_, "Live", {{"S", "S", "", 0x0001, 0, 0}});
    // The first open of a collection comes while the updates are still open.
    uint32_t d2 = addDoc(db_, {{"S", text("b")}}, nullptr, ZUPDATE_NOCOMMIT);
    ZCOLLHANDLE c = open(view);
    // The index is first built here, with one committed document and one whose update was made
    // without a commit, and both are listed.
    EXPECT_EQ(idsOf(readAll(c, ZREAD_NOTEID)), (std::vector<uint32_t>{d2, d1}));
    uint32_t d3 = addDoc(db_, {{"S", text("a")}}, nullptr, ZUPDATE_NOCOMMIT);
    EXPECT_EQ(idsOf(readAll(c, ZREAD_NOTEID)), (std::vector<uint32_t>{d3, d2, d1}));
    ASSERT_EQ(zphDbMakeDurable(db_), 0);
    // No call makes this update durable before the close, and the reopened database still lists
    // it.
    uint32_t d4 = addDoc(db_, {{"S", text("d")}}, nullptr, ZUPDATE_NOCOMMIT);
    EXPECT_EQ(idsOf(readAll(c, ZREAD_NOTEID)), (std::vector<uint32_t>{d3, d2, d1, d4}));
    zphCollClose(c);
    ASSERT_EQ(zphDbClose(db_), 0);
    ASSERT_EQ(zphDbOpen("c.hzf", &db_), 0);
    c = open(view);
    EXPECT_EQ(idsOf(readAll(c, ZREAD_NOTEID)), (std::vector<uint32_t>{d3, d2, d1, d4}));
    zphCollClose(c);
}

TEST_F(Collections, TheDesignCollectionListsEveryDesignNoteWithItsTitleAndFlags) {
    addDoc(db_, {{"S", text("doc")}});
    addNote(db_, ZNOTE_CLASS_ICON, {{"$TITLE", text("icon")}});
    // Zero flags keep these items out of the summary, unlike the ones added with the default. The
    // title and the flags must be listed even so, and the body must not.
    uint32_t form = addNote(db_, ZNOTE_CLASS_FORM | ZNOTE_CLASS_DEFAULT,
                            {{"$TITLE", textList({"Memo|m"}), 0}, {"$Flags", text(""), 0}, {"Body", text("x"), 0}});
    uint32_t folder = 0;
    ASSERT_EQ(zphViewCreate(db_, db_, 0, 0, "Box", 3, 1, 0, &folder), 0);
    uint32_t agent = addNote(db_, ZNOTE_CLASS_FILTER, {{"$TITLE", text("Run")}, {"$Class", text("T"), 0}});

    ZCOLLHANDLE c = 0;
    // Opens without leave to create, though nothing has built it: unlike a view's index, the
    // design collection needs no earlier open.
    ASSERT_EQ(zphCollOpen(db_, db_, ZCOLL_DESIGN, ZCOLL_OPEN_NOCREATE, 0, &c), 0);
    std::vector<Row> rows = readAll(c, ZREAD_NOTEID | ZREAD_NOTECLASS | ZREAD_SUMMARY);  // 0x8005
    // In note ID order, and without the document and the icon note.
    ASSERT_EQ(idsOf(rows), (std::vector<uint32_t>{form, folder, agent}));
    // The note was stored with the default bit too, but the row gives the class without it.
    EXPECT_EQ(rows[0].cls, ZNOTE_CLASS_FORM);
    EXPECT_EQ(rows[1].cls, ZNOTE_CLASS_VIEW | ZNOTE_CLASS_PRIVATE);
    ASSERT_NE(rows[0].item("$TITLE"), nullptr);  // not a summary item, listed all the same
    EXPECT_NE(rows[0].item("$Flags"), nullptr);
    EXPECT_EQ(rows[0].item("Body"), nullptr);
    EXPECT_EQ(rows[2].item("$Class")->data, "T");
    EXPECT_NE(rows[1].item("$ViewFormat"), nullptr);
    std::string key;
    put16(key, 4 + 4 + 3);
    put16(key, 1);
    put16(key, 0);
    put16(key, 3);
    put16(key, 0x0500);
    key += "M";
    ZCOLLPOS pos{};
    // The design collection has no sorted column to look in, so even one key is too many.
    EXPECT_EQ(zphCollFindByKey(c, key.data(), 0, &pos, nullptr), ZERR_TOO_MANY_KEYS);
    zphCollClose(c);
}

// Uses no database, only a started layer, so the test starts and ends it by itself and does
// without the fixture.
TEST(SpecialText, CodesExpandFromTheEntryAndTheView) {
    testsupport::ZephrinHome home;
    ASSERT_EQ(zphInitDir(home.path().c_str()), 0);
    ZCOLLPOS pos{};
    // Level 2 means that three ordinals count, which the number code joins as 3.1.4.
    pos.Level = 2;
    pos.Ordinals[0] = 3;
    pos.Ordinals[1] = 1;
    pos.Ordinals[2] = 4;
    // The order is siblings, children, descendants. The text asks for children, descendants and
    // siblings, and so gives 2/7/5.
    ZENTRYCOUNTS counts{5, 2, 7, 0};
    ZIDTABLE unread = 0;
    ASSERT_EQ(zphIDCreate(4, &unread), 0);
    zphIDInsert(unread, 8, nullptr);
    // The literal is broken before C and D because they are hex digits: joined to \x7F they would
    // be taken into the escape. The letters after the other codes are not hex digits and can stay.
    std::string in =
        "#\x7FN of \x7FV in \x7FT: \x7F"
        "C/\x7F"
        "D/\x7FS\x7FU.";
    char out[128];
    uint16_t len = 0;
    ASSERT_EQ(zphCollExpandSpecialText(in.data(), static_cast<uint16_t>(in.size()), out, sizeof out, 8, &pos, &counts,
                                       unread, 0, "Sales", "By Region", &len),
              0);
    EXPECT_EQ(std::string(out, len), "#3.1.4 of By Region in Sales: 2/7/5*.");
    // The same call for note 12, which is not in the unread table, so the last code expands to
    // nothing where note 8 gave a star.
    ASSERT_EQ(zphCollExpandSpecialText(in.data(), static_cast<uint16_t>(in.size()), out, sizeof out, 12, &pos, &counts,
                                       unread, 0, "Sales", "By Region", &len),
              0);
    EXPECT_EQ(std::string(out, len), "#3.1.4 of By Region in Sales: 2/7/5.");
    EXPECT_EQ(zphCollExpandSpecialText("\x7FQ", 2, out, sizeof out, 8, &pos, &counts, 0, 0, "", "", &len),
              ZERR_BAD_ARGUMENT);
    // The marker is the last of the two bytes, so the letter that should follow is missing. That
    // is an error, like the unknown letter above.
    EXPECT_EQ(zphCollExpandSpecialText("a\x7F", 2, out, sizeof out, 8, &pos, &counts, 0, 0, "", "", &len),
              ZERR_BAD_ARGUMENT);
    EXPECT_EQ(zphCollExpandSpecialText(in.data(), static_cast<uint16_t>(in.size()), out, 10, 8, &pos, &counts, 0, 0,
                                       "Sales", "By Region", &len),
              ZERR_BUFFER_TOO_SMALL);
    zphIDDestroy(unread);
    zphTerm();
}

// What the design lookups collect from the design collection equals what their search
// fallback collects, for each class they ask for: the same notes, classes and flags.
TEST_F(Collections, TheDesignCollectionAgreesWithTheSearchForEveryDesignClass) {
    addDoc(db_, {{"S", text("doc")}});
    addNote(db_, ZNOTE_CLASS_ICON, {{"$TITLE", text("icon")}});
    addNote(db_, ZNOTE_CLASS_FORM | ZNOTE_CLASS_DEFAULT, {{"$TITLE", textList({"Memo"})}, {"$Flags", text("")}});
    addNote(db_, ZNOTE_CLASS_FORM, {{"$TITLE", textList({"Sub"})}, {"$Flags", text("U")}});
    makeView(db_, "All", {});
    uint32_t folder = 0;
    ASSERT_EQ(zphViewCreate(db_, db_, 0, 0, "Mine", 4, 1, 0, &folder), 0);
    addNote(db_, ZNOTE_CLASS_FILTER, {{"$TITLE", text("Agent")}, {"$Flags", text("t")}});
    addNote(db_, ZNOTE_CLASS_FIELD, {{"$TITLE", text("Shared")}});
    addNote(db_, ZNOTE_CLASS_INFO | ZNOTE_CLASS_DEFAULT, {{"Body", text("about")}});

    using Seen = std::vector<std::tuple<uint32_t, uint16_t, std::string>>;
    // It captures nothing, so it can be turned into a plain function pointer for the search
    // callback below. The buffer starts empty, which gives an empty string for a note without
    // flags.
    auto flagsOf = [](const void* summary) {
        char buf[64] = "";
        zphSummaryGetText(summary, "$Flags", buf, sizeof buf);
        return std::string(buf);
    };
    ZCOLLHANDLE coll = 0;
    ASSERT_EQ(zphCollOpen(db_, db_, ZCOLL_DESIGN, ZCOLL_OPEN_NOCREATE, 0, &coll), 0);
    ZCOLLPOS pos{};
    // Starts on the first entry with a skip count of 0, so that entry is included in the read.
    pos.Ordinals[0] = 1;
    ZMEMHANDLE buf = 0;
    uint16_t len = 0;
    uint32_t skipped = 0, returned = 0;
    uint16_t signal = 0;
    ASSERT_EQ(zphCollReadEntries(coll, &pos, 0, 0, 1, 0xFFFFFFFF, 0x8005, &buf, &len, &skipped, &returned, &signal), 0);
    Seen collected;
    const auto* p = static_cast<const unsigned char*>(zphMemLock(buf));
    // An entry is a four-byte ID, a two-byte class and a summary that begins with its own length.
    // The step is therefore 6 plus the word at byte 6.
    for (const unsigned char* at = p; at < p + len; at += 6 + get16(at + 6))
        collected.emplace_back(get32(at), get16(at + 4), flagsOf(at + 6));
    zphMemUnlock(buf);
    zphMemFree(buf);
    zphCollClose(coll);
    // Two forms, the view and the folder, the agent, the field and the info note. The document and
    // the icon note are not design entries.
    EXPECT_EQ(collected.size(), 7u);

    std::string all = compile("", "@@SELECT@@ @@102@@");
    for (uint16_t mask :
         {ZNOTE_CLASS_FORM, ZNOTE_CLASS_VIEW, ZNOTE_CLASS_FILTER, ZNOTE_CLASS_FIELD, ZNOTE_CLASS_INFO}) {
        SCOPED_TRACE(mask);
        Seen found;
        // The callback is a plain function with one context pointer, so the lambda cannot capture.
        // The context is a pair of the list to fill and the function that reads the flags. Notes
        // that do not match may be reported too and are passed over.
        auto fn = [](void* ctx, const ZSEARCHMATCH* m, const void* summary) -> ZSTATUS {
            auto* out = static_cast<std::pair<Seen*, std::string (*)(const void*)>*>(ctx);
            if (m->matchFlags & ZSEARCH_MATCHES)
                out->first->emplace_back(m->noteID, m->noteClass, out->second(summary));
            return 0;
        };
        std::pair<Seen*, std::string (*)(const void*)> ctx{&found, +flagsOf};
        ASSERT_EQ(zphSearch(db_, all.data(), nullptr, ZSEARCH_SUMMARY | ZSEARCH_ALL, mask, nullptr, fn, &ctx, nullptr),
                  0);
        Seen fromCollection;
        for (const auto& e : collected)
            if (std::get<1>(e) & mask) fromCollection.push_back(e);
        // Each class has at least one note, and without this check two empty lists would count as
        // agreement. The comparison that follows includes the order.
        EXPECT_FALSE(found.empty());
        EXPECT_EQ(found, fromCollection);
    }
}

TEST_F(Collections, TimeKeysAreReadAsTimesAndADateMatchesAnyTimeThatDay) {
    // The parser takes the address of the text pointer, so it gets a copy and the original stays
    // usable in the message. The value is the raw bytes of the time.
    auto at = [](const char* text) {
        ZTIME t{};
        const char* p = text;
        viewbuild::check(zphTimeFromText(nullptr, nullptr, &p, static_cast<uint16_t>(std::strlen(text)), &t), text);
        return Value{0x0400, std::string(reinterpret_cast<const char*>(&t), sizeof t)};
    };
    // Added before the earlier time, so that order of creation and order of value differ.
    uint32_t late = addDoc(db_, {{"Due", at("2024-03-05 18:30")}});
    uint32_t early = addDoc(db_, {{"Due", at("2024-03-05 08:00")}});
    uint32_t next = addDoc(db_, {{"Due", at("2024-03-06 08:00")}});
    uint32_t view = makeView(db_, "Due", {{"Due", "Due", "", 0x0001, 0, 0}});
    ZCOLLHANDLE c = open(view);
    EXPECT_EQ(idsOf(readAll(c, ZREAD_NOTEID)), (std::vector<uint32_t>{early, late, next}));
    // Builds a table with one text key: 4 bytes of table header, 4 of key header, 2 of type and
    // the text, so 20 for a ten-character date. Returns the match's place in the view, counted
    // from 1, or -1 if the find failed.
    auto find = [&](const std::string& text, uint16_t flags, uint32_t* count) {
        std::string key;
        put16(key, static_cast<uint16_t>(4 + 4 + 2 + text.size()));
        put16(key, 1);
        put16(key, 0);
        put16(key, static_cast<uint16_t>(2 + text.size()));
        put16(key, 0x0500);
        key += text;
        ZCOLLPOS pos{};
        ZSTATUS s = zphCollFindByKey(c, key.data(), flags, &pos, count);
        return s ? -1 : static_cast<int>(pos.Ordinals[0]);
    };
    uint32_t count = 0;
    EXPECT_EQ(find("2024-03-05", 0, &count), 1);
    EXPECT_EQ(count, 2u);
    // With a time in the key just the one document matches; the date alone matched both of that
    // day.
    EXPECT_EQ(find("2024-03-05 18:30", 0, &count), 2);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(find("2024-03-06", 0x0040, &count), 2);  // the last before
    EXPECT_EQ(count, 2u);
    // A text that cannot be read as a time is no error of its own. It finds nothing and sets the
    // count to 0.
    EXPECT_EQ(find("not a time", 0, &count), -1);
    EXPECT_EQ(count, 0u);
    zphCollClose(c);
}

namespace {

// Every field of every entry, so that two readings compare as text.
std::string describe(const std::vector<Row>& rows) {
    std::ostringstream out;
    for (const Row& r : rows) {
        out << r.number() << " id " << r.id << " cls " << r.cls << " s" << r.siblings << " c" << r.children << " d"
            << r.descendants << " i" << r.indent << " u" << r.unread;
        for (const auto& [name, value] : r.summary) {
            // The value's bytes are written in hex one by one, as they can be zeros or the inside
            // of a number. The stream goes back to decimal after each, or the next row's fields
            // would be printed in hex.
            out << " " << name << "=" << value.type << ":";
            for (unsigned char ch : value.data) out << std::hex << int(ch) << std::dec << ".";
        }
        out << "\n";
    }
    return out.str();
}

// Documents with values of every kind the keys meet: case and accent variants, text
// lists, numbers and number lists, missing items, responses.
std::vector<uint32_t> mixedDocuments(ZDBHANDLE db, int count) {
    // Chosen so that some words differ only in case or accent, one is the start of another, and
    // one is empty.
    const std::vector<std::string> words = {"alpha", "Alpha", "\xC3\x84lpha", "al", "beta", "Beta", "b", "", "zeta"};
    std::vector<uint32_t> ids;
    std::vector<ZUNID> unids;
    uint32_t seed = 7;
    auto next = [&](uint32_t n) { return seed = seed * 1103515245u + 12345u, ((seed >> 16) & 0x7FFF) % n; };
    for (int i = 0; i < count; ++i) {
        std::vector<Item> items;
        // One draw in four leaves the item out, one gives a single text and two give a list, whose
        // two words may be the same.
        switch (next(4)) {
            case 0: break;  // not categorized
            case 1: items.push_back({"Cat", text(words[next(words.size())])}); break;
            default: items.push_back({"Cat", textList({words[next(words.size())], words[next(words.size())]})});
        }
        switch (next(5)) {
            case 0: break;
            case 1: items.push_back({"Subj", textList({words[next(words.size())], words[next(words.size())]})}); break;
            case 2: items.push_back({"Subj", number(static_cast<double>(next(5)))}); break;
            default: items.push_back({"Subj", text(words[next(words.size())])});
        }
        // The column gets digits as text, a list of two numbers or a number from -2 to 9, so one
        // view has to order several types against each other.
        switch (next(4)) {
            case 0: items.push_back({"N", text(std::to_string(next(12)))}); break;
            case 1: {
                std::string data;
                // A number list is a count, a second word that is 0 here, and then eight bytes for
                // each number.
                put16(data, 2);
                put16(data, 0);
                for (double d : {static_cast<double>(next(12)), static_cast<double>(next(12))})
                    data.append(reinterpret_cast<const char*>(&d), 8);
                items.push_back({"N", Value{0x0301, data}});
                break;
            }
            default: items.push_back({"N", number(static_cast<double>(next(12)) - 2)});
        }
        // The reference is to any document before this one, which may itself be a response, so
        // chains come about.
        if (i > 3 && next(6) == 0) items.push_back({"$REF", refTo(unids[next(static_cast<uint32_t>(unids.size()))])});
        ZUNID unid{};
        ids.push_back(addDoc(db, items, &unid));
        unids.push_back(unid);
    }
    return ids;
}

// Takes typed values and not just texts, so a key may be a number. Each key adds six bytes to its
// data: the text "3" and a number give 4 + 7 + 14 = 25.
std::string findKeys(const std::vector<Value>& values) {
    std::string t;
    size_t total = 4;
    for (const Value& v : values) total += 4 + 2 + v.data.size();
    put16(t, static_cast<uint16_t>(total));
    put16(t, static_cast<uint16_t>(values.size()));
    for (const Value& v : values) {
        put16(t, 0);
        put16(t, static_cast<uint16_t>(v.data.size() + 2));
    }
    for (const Value& v : values) {
        put16(t, v.type);
        t += v.data;
    }
    return t;
}

// Every key list under every folding and comparison finds what the walk finds; counts
// the finds that matched.
void findsAsTheWalk(ZCOLLHANDLE c, const std::vector<std::vector<Value>>& keyLists, const std::string& what,
                    int& compared) {
    for (const auto& list : keyLists) {
        std::string table = findKeys(list);
        // Five foldings by five comparisons make 25 finds for each key list.
        for (uint16_t folding : {0x0000, 0x0001, 0x0002, 0x0008, 0x000B})
            for (uint16_t comparison : {0x0000, 0x0040, 0x0080, 0x0800, 0x0880}) {
                uint16_t flags = folding | comparison;
                ZCOLLPOS searched{}, walked{};
                // The starting values differ, so two finds that both left the count alone would
                // not agree by accident.
                uint32_t searchedCount = 99, walkedCount = 98;
                ZSTATUS s1 = zphCollFindByKey(c, table.data(), flags, &searched, &searchedCount);
                // The setting is on for just the second of the two finds, and is cleared at once
                // so that the list of matches below is made in the usual way.
                ASSERT_EQ(zphSetEnvText("ZPH_FIND_WALK", "1"), 0);
                ZSTATUS s2 = zphCollFindByKey(c, table.data(), flags, &walked, &walkedCount);
                ASSERT_EQ(zphSetEnvText("ZPH_FIND_WALK", ""), 0);
                SCOPED_TRACE(what + " key " + list[0].data + " of " + std::to_string(list.size()) + " flags " +
                             std::to_string(flags));
                ASSERT_EQ(s1, s2);
                EXPECT_EQ(searchedCount, walkedCount);
                if (s1 == 0) {
                    EXPECT_EQ(searched.Level, walked.Level);
                    // Compares the whole array of 32, so the slots past the level have to agree
                    // too.
                    EXPECT_TRUE(std::equal(searched.Ordinals, searched.Ordinals + 32, walked.Ordinals));
                    ++compared;
                }
                // The list of matches holds as many, in view order, from the first to the last.
                ZMEMHANDLE block = 0;
                uint32_t listed = 97;
                ASSERT_EQ(zphCollFindMatches(c, table.data(), flags, &block, &listed), s1);
                EXPECT_EQ(listed, s1 ? 0u : searchedCount);
                uint32_t size = 0;
                if (block) zphMemSize(block, &size);
                // The parser takes a 16-bit length, so a larger block is cut here, and the next
                // check leaves it out of the comparisons by entry. Its count has been compared
                // already.
                std::vector<Row> list = parseBuffer(block, static_cast<uint16_t>(std::min<uint32_t>(size, 0xFFFF)),
                                                    ZREAD_NOTEID | ZREAD_POSITION);
                if (block) zphMemFree(block);
                if (s1 || size > 0xFFFF) continue;
                ASSERT_EQ(list.size(), listed);
                // For the less-than comparisons the find gives the last match, for the others the
                // first, so the position is held against that end of the list.
                const ZCOLLPOS& edge = (comparison == 0x0040 || comparison == 0x0080 ? list.back() : list.front()).pos;
                EXPECT_EQ(edge.Level, searched.Level);
                EXPECT_TRUE(std::equal(edge.Ordinals, edge.Ordinals + edge.Level + 1, searched.Ordinals));
                for (size_t i = 1; i < list.size(); ++i) {
                    const ZCOLLPOS &a = list[i - 1].pos, &b = list[i].pos;
                    // Ordinals compared in turn give the order of the view, with a parent before
                    // its responses as the shorter of the two. The comparison is strict, so an
                    // entry listed twice would fail as well.
                    EXPECT_TRUE(std::lexicographical_compare(a.Ordinals, a.Ordinals + a.Level + 1, b.Ordinals,
                                                             b.Ordinals + b.Level + 1));
                }
            }
    }
}

}  // namespace

// A find by key gives what comparing every main entry in turn gives, for categorized and
// plain sorted columns, case- and accent-sensitive ones, descending ones, text and number
// keys, every folding and every comparison.
TEST_F(Collections, FindByKeyAnswersAsAWalkOfEveryEntryDoes) {
    mixedDocuments(db_, 300);
    // Each design has at least two sorted columns, so no key list of two is refused for its
    // length. The kept finds thus test matching and not argument checks.
    const std::vector<std::vector<ColumnSpec>> designs = {
        {{"Cat", "Cat", "", 0x0003, 0, 0}, {"Subj", "Subj", "", 0x0001, 0, 0}, {"N", "N", "", 0x0001, 0, 0}},
        {{"Cat", "Cat", "", 0x0003 | 0x4000 | 0x8000, 0, 0}, {"N", "N", "", 0x0001 | 0x0004, 0, 0}},
        {{"Subj", "Subj", "", 0x0001 | 0x0004 | 0x4000, 0, 0}, {"N", "N", "", 0x0001, 0, 0}},
        {{"N", "N", "", 0x0001, 0, 0}, {"Subj", "Subj", "", 0x0001 | 0x8000, 0, 0}},
    };
    std::vector<Value> firsts = {text("alpha"), text("Alpha"), text("\xC3\xA4lpha"), text("al"), text("b"),  text(""),
                                 text("zz"),    text("3"),     text("-2"),           number(4),  text("x y")};
    std::vector<Value> seconds = {text("alpha"), text("3"), text("b")};
    int compared = 0;
    for (size_t d = 0; d < designs.size(); ++d) {
        uint32_t view = makeView(db_, "Mixed" + std::to_string(d), designs[d]);
        ZCOLLHANDLE c = open(view);
        std::vector<std::vector<Value>> keyLists;
        // Eleven first keys, each alone and with three second keys, make 44 lists, so 1100 finds
        // for a view and 4400 for the four.
        for (const Value& f : firsts) {
            keyLists.push_back({f});
            for (const Value& s : seconds) keyLists.push_back({f, s});
        }
        findsAsTheWalk(c, keyLists, "view " + std::to_string(d), compared);
        zphCollClose(c);
    }
    EXPECT_GT(compared, 1000);  // most finds match something
}

// The same over texts that share a long start and differ past their first bytes, keys
// inside and beyond that start, ones ending in 0xFF bytes or a NUL, and a key list of two.
TEST_F(Collections, FindByKeyAnswersAsTheWalkOverLongTextsWithACommonStart) {
    // Several of these agree through their first 15 bytes and differ only after them, so a
    // comparison of a short start cannot settle their order. The accented ones are split before
    // "b", which would otherwise become part of the hex escape.
    const std::vector<std::string> subjects = {"subject ",
                                               "subject 1",
                                               "subject 1234567",
                                               "subject 12345678",
                                               "subject 12345678a",
                                               "subject 12345679",
                                               "subject 1234567\xFF",
                                               "subject 1234567\xFF\xFF",
                                               "SUBJECT 1234567",
                                               "subject 1234567\xC3\xA4"
                                               "b",
                                               "subject 1234567\xC3\x84"
                                               "b",
                                               "subject 99999999999"};
    // Each subject is stored one to three times, with N counting from 0, so there are runs of
    // equal texts in which the second key has to choose.
    for (size_t i = 0; i < subjects.size(); ++i)
        for (size_t copy = 0; copy <= i % 3; ++copy)
            addDoc(db_, {{"Subj", text(subjects[i])}, {"N", number(static_cast<double>(copy))}});
    const std::vector<std::vector<ColumnSpec>> designs = {
        {{"Subj", "Subj", "", 0x0001, 0, 0}, {"N", "N", "", 0x0001, 0, 0}},
        {{"Subj", "Subj", "", 0x0003 | 0x4000 | 0x8000, 0, 0}, {"N", "N", "", 0x0001, 0, 0}},
    };
    // 0xFF is the highest byte value, so the end of the range for such a key cannot be found by
    // raising its last byte. The last key gives its length, 16, to keep the zero byte at its end.
    std::vector<std::string> keys = {"subj",
                                     "subject",
                                     "subject ",
                                     "subject 1",
                                     "subject 1234567",
                                     "subject 12345678",
                                     "subject 123456789",
                                     "subject 1234567\xFF",
                                     "subject 1234567\xFF\xFF\xFF",
                                     "\xFF",
                                     "subjecz",
                                     "a",
                                     "subject 2",
                                     "Subject 1234567\xC3\x84",
                                     std::string("subject 1234567\0", 16)};
    std::vector<std::vector<Value>> keyLists;
    for (const std::string& k : keys) {
        keyLists.push_back({text(k)});
        // The number 1 is found only for subjects stored at least twice, so these lists test
        // matches on the first column that fail on the second.
        keyLists.push_back({text(k), number(1)});
    }
    int compared = 0;
    for (size_t d = 0; d < designs.size(); ++d) {
        ZCOLLHANDLE c = open(makeView(db_, "Stem" + std::to_string(d), designs[d]));
        findsAsTheWalk(c, keyLists, "view " + std::to_string(d), compared);
        zphCollClose(c);
    }
    EXPECT_GT(compared, 300);
}

// NaN takes one place after every number, and 0 and -0 are one value: one category
// each, in value order, and a kept order that edits can search without losing its
// documents or doubling them.
TEST_F(Collections, NaNAndNegativeZeroHaveOnePlaceInANumberColumn) {
    // The second NaN has another sign and payload, so a comparison of bits would take them for two
    // values.
    const double nan = std::nan(""), otherNan = -std::nan("7");
    std::vector<uint32_t> ids;
    for (double d : {3.0, nan, -0.0, 1.0, otherNan, 0.0, 2.0, -5.0})
        ids.push_back(addDoc(db_, {{"N", number(d)}, {"T", text("t" + std::to_string(ids.size()))}}));
    uint32_t byCategory = makeView(db_, "ByCategory", {{"N", "N", "", 0x0002, 0, 0}, {"T", "T", "", 0x0001, 0, 0}});
    ZCOLLHANDLE c = open(byCategory);
    std::vector<std::string> cats;
    std::vector<Row> rows = readAll(c, kHeader | ZREAD_SUMMARY);
    for (const Row& r : rows)
        if (r.id & ZCOLL_CATEGORY) {
            double d;
            std::memcpy(&d, r.item("N")->data.data(), 8);
            // A category showing negative zero would be named "-0" here. The one expected is "0",
            // although the document with -0.0 was added before the one with 0.0.
            cats.push_back(std::isnan(d) ? "nan" : (std::signbit(d) && d == 0 ? "-0" : std::to_string(int(d))));
        }
    EXPECT_EQ(cats, (std::vector<std::string>{"-5", "0", "1", "2", "3", "nan"}));
    // Six categories and eight documents.
    EXPECT_EQ(rows.size(), 14u);
    // A number key equals no NaN, which lies after every number.
    ZCOLLPOS pos{};
    uint32_t count = 0;
    EXPECT_EQ(zphCollFindByKey(c, findKeys({text("0")}).data(), 0, &pos, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(zphCollFindByKey(c, findKeys({text("3")}).data(), 0x0880, &pos, &count), 0);
    // The 3 and the two NaNs, as these lie after every number. Less than 3 gives five: -5, both
    // zeros, 1 and 2.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(zphCollFindByKey(c, findKeys({text("3")}).data(), 0x0040, &pos, &count), 0);
    EXPECT_EQ(count, 5u);
    zphCollClose(c);

    // A sorted column kept open through edits that move documents to and from NaN.
    uint32_t sorted = makeView(db_, "Sorted", {{"N", "N", "", 0x0001, 0, 0}});
    // Every seventh document is NaN and the others run from -6 to 6, so there are many equal
    // values among the 128 documents of the view.
    for (int i = 0; i < 120; ++i) ids.push_back(addDoc(db_, {{"N", number(i % 7 == 0 ? nan : (i % 13) - 6.0)}}));
    ZCOLLHANDLE kept = open(sorted);
    uint32_t seed = 5;
    auto next = [&](uint32_t n) { return seed = seed * 1103515245u + 12345u, ((seed >> 16) & 0x7FFF) % n; };
    for (int edit = 0; edit < 60; ++edit) {
        ZNOTEHANDLE n = 0;
        ASSERT_EQ(zphNoteOpen(db_, ids[next(static_cast<uint32_t>(ids.size()))], 0, &n), 0);
        // A third of the edits set NaN and about a third negative zero; the rest set a whole
        // number from -4 to 4. Documents thus move into and out of the run of NaNs.
        Value v = number(next(3) == 0 ? nan : (next(2) ? -0.0 : static_cast<double>(next(9)) - 4));
        replaceItem(n, "N", &v);
        ASSERT_EQ(zphNoteUpdate(n, 0), 0);
        zphNoteClose(n);
        // The view is read after every tenth edit, so the index has to take in ten changes at
        // once, some perhaps to the same document.
        if (edit % 10 != 9) continue;
        SCOPED_TRACE("edit " + std::to_string(edit));
        std::vector<Row> all = readAll(kept, kHeader | ZREAD_SUMMARY);
        // A document lost from the kept order or entered twice changes the count.
        ASSERT_EQ(all.size(), ids.size());
        std::vector<double> values;
        for (const Row& r : all) {
            double d;
            std::memcpy(&d, r.item("N")->data.data(), 8);
            values.push_back(d);
        }
        // A comparison with NaN is false either way, so is_sorted would say nothing useful about a
        // range containing one. The numbers are checked up to the first NaN, and after it only
        // NaNs may follow.
        auto firstNan = std::find_if(values.begin(), values.end(), [](double d) { return std::isnan(d); });
        EXPECT_TRUE(std::is_sorted(values.begin(), firstNan));
        EXPECT_TRUE(std::all_of(firstNan, values.end(), [](double d) { return std::isnan(d); }));
    }
    zphCollClose(kept);
}

// An index kept and brought up to date by the changed documents alone reads as one
// built anew: after changes, adds, deletes, responses, folder members and a design change.
TEST_F(Collections, AnIndexUpdatedByItsChangesReadsAsOneBuiltAnew) {
    std::vector<uint32_t> ids = mixedDocuments(db_, 200);
    uint32_t view = makeView(db_, "Kept",
                             {{"Cat", "Cat", "", 0x0003, 0, 0},
                              {"Subj", "Subj", "", 0x0001, 0, 0},
                              {"Len", "Len", "@Length(Other) + 0", 0x0001, 0, 0}},
                             "SELECT Form != \"Skip\"");
    uint32_t folder = 0;
    ASSERT_EQ(zphViewCreate(db_, db_, 0, 0, "Box", 3, 0, 0, &folder), 0);
    const uint16_t mask = kHeader | kCounts | ZREAD_POSITION | ZREAD_SUMMARY;
    ZCOLLHANDLE kept = open(view), box = open(folder);
    // Gives the text of the same view from a full build, in a second collection while the kept one
    // stays open. The setting is cleared afterwards, so the next read of the kept one goes by its
    // changes.
    auto built = [&](uint32_t v) {
        EXPECT_EQ(zphSetEnvText("ZPH_COLL_FULL_BUILD", "1"), 0);
        ZCOLLHANDLE fresh = open(v);
        std::string all = describe(readAll(fresh, mask));
        zphCollClose(fresh);
        EXPECT_EQ(zphSetEnvText("ZPH_COLL_FULL_BUILD", ""), 0);
        return all;
    };
    // A null value removes the item, which two of the steps below use.
    auto change = [&](uint32_t id, const std::string& name, const Value* value) {
        ZNOTEHANDLE n = 0;
        ASSERT_EQ(zphNoteOpen(db_, id, 0, &n), 0);
        replaceItem(n, name, value);
        ASSERT_EQ(zphNoteUpdate(n, 0), 0);
        zphNoteClose(n);
    };
    std::string first = describe(readAll(kept, mask));
    EXPECT_EQ(first, built(view));
    // Nothing changed: a reopen reads the same.
    ZCOLLHANDLE again = open(view);
    EXPECT_EQ(describe(readAll(again, mask)), first);
    zphCollClose(again);

    // "new" is not among the generated words, so the first step has to make a category that the
    // outline did not have.
    Value moved = textList({"beta", "new"}), other = text("longer text"), skip = text("Skip");
    ZUNID parent{};
    // The order matters. The fourth step undoes the third, and the reply takes the UNID that the
    // step before it stored in parent, which works because both capture the variable by reference.
    std::vector<std::function<void()>> steps = {
        [&] { change(ids[3], "Cat", &moved); },
        [&] { change(ids[4], "Other", &other); },  // read only by a column formula
        [&] { change(ids[5], "Form", &skip); },    // the selection leaves it out
        [&] { change(ids[5], "Form", nullptr); },  // and takes it back
        [&] { change(ids[6], "Cat", nullptr); },
        [&] {
            addDoc(db_, {{"Cat", text("alpha")}, {"Subj", text("added")}}, &parent);
        },
        [&] {
            addDoc(db_, {{"Subj", text("reply")}, {"$REF", refTo(parent)}});
        },
        [&] { ASSERT_EQ(zphNoteDelete(db_, ids[7], 0), 0); },
        [&] {  // a parent deleted: its responses leave the view
            // The UNID has to be fetched while the note still exists. The child is added and the
            // parent deleted between the same two reads, so the index meets both changes together.
            ZNOTEHANDLE n = 0;
            ASSERT_EQ(zphNoteOpen(db_, ids[8], 0, &n), 0);
            ZOID oid{};
            zphNoteGetHeader(n, ZNOTE_FIELD_OID, &oid);
            zphNoteClose(n);
            addDoc(db_, {{"Subj", text("child")}, {"$REF", refTo(oid.unid)}});
            ASSERT_EQ(zphNoteDelete(db_, ids[8], 0), 0);
        },
        [&] {
            ZIDTABLE t = 0;
            ASSERT_EQ(zphIDCreate(4, &t), 0);
            // Ten documents go into the folder in one call, and the next step takes out one from
            // the middle.
            for (size_t i = 10; i < 20; ++i) zphIDInsert(t, ids[i], nullptr);
            ASSERT_EQ(zphFolderAddDocuments(db_, folder, t), 0);
            zphIDDestroy(t);
        },
        [&] {
            ZIDTABLE t = 0;
            ASSERT_EQ(zphIDCreate(4, &t), 0);
            zphIDInsert(t, ids[12], nullptr);
            ASSERT_EQ(zphFolderRemoveDocuments(db_, folder, t), 0);
            zphIDDestroy(t);
        },
        [&] {  // a design change
            ZNOTEHANDLE n = 0;
            ASSERT_EQ(zphNoteOpen(db_, view, 0, &n), 0);
            // The new format has no Cat column and makes categories of Subj instead, so nothing of
            // the old outline's grouping can be reused.
            Value format{0x0005, viewFormat({{"Subj", "Subj", "", 0x0003, 0, 0}, {"N", "N", "", 0x0001, 0, 0}}, 0)};
            replaceItem(n, "$ViewFormat", &format);
            ASSERT_EQ(zphNoteUpdate(n, 0), 0);
            zphNoteClose(n);
        },
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        steps[i]();
        // Both collections are read after each step, including the steps that concern just one, so
        // a change that wrongly touches the other shows up at once.
        std::string updated = describe(readAll(kept, mask)), members = describe(readAll(box, mask));
        EXPECT_EQ(updated, built(view));
        EXPECT_EQ(members, built(folder));
    }
    zphCollClose(kept);
    zphCollClose(box);
}

// A categorized outline remade only under the categories a change touched reads as one
// built anew, on one and two levels of categories: documents moved between categories,
// into and out of several and none, made responses and main documents again, deleted
// and added, one at a time and several between two reads.
TEST_F(Collections, ACategorizedOutlineKeptThroughRandomEditsReadsAsOneBuiltAnew) {
    std::vector<uint32_t> ids = mixedDocuments(db_, 240);
    std::vector<ZUNID> unids;
    // The generator returns only note IDs, but references need UNIDs, so each note is opened once
    // to read its own.
    for (uint32_t id : ids) {
        ZNOTEHANDLE n = 0;
        ASSERT_EQ(zphNoteOpen(db_, id, 0, &n), 0);
        ZOID oid{};
        zphNoteGetHeader(n, ZNOTE_FIELD_OID, &oid);
        zphNoteClose(n);
        unids.push_back(oid.unid);
    }
    // The first design has one level of categories, the second has two with the outer one
    // descending, so a change there can concern an inner category alone.
    const std::vector<std::vector<ColumnSpec>> designs = {
        {{"Cat", "Cat", "", 0x0003, 0, 0}, {"Subj", "Subj", "", 0x0001, 0, 0}, {"N", "N", "", 0x0001, 0, 0}},
        {{"Cat", "Cat", "", 0x0003 | 0x0004, 0, 0},
         {"Subj", "Subj", "", 0x0003 | 0x4000, 0, 0},
         {"N", "N", "", 0x0001 | 0x0004, 0, 0}},
    };
    const std::vector<std::string> words = {"alpha", "Alpha", "\xC3\x84lpha", "beta", "b", "", "new", "zeta"};
    const uint16_t mask = kHeader | kCounts | ZREAD_POSITION | ZREAD_SUMMARY;
    uint32_t seed = 3;
    auto next = [&](uint32_t n) { return seed = seed * 1103515245u + 12345u, ((seed >> 16) & 0x7FFF) % n; };
    auto word = [&] { return words[next(static_cast<uint32_t>(words.size()))]; };
    for (size_t d = 0; d < designs.size(); ++d) {
        SCOPED_TRACE("design " + std::to_string(d));
        uint32_t view = makeView(db_, "Edited" + std::to_string(d), designs[d]);
        ZCOLLHANDLE kept = open(view);
        // This first read makes the outline that the edits then have to keep current.
        readAll(kept, mask);
        for (int edit = 0; edit < 80; ++edit) {
            uint32_t id = ids[next(static_cast<uint32_t>(ids.size()))];
            ZNOTEHANDLE n = 0;
            // One draw in eight adds a document and one deletes; the rest edit. The IDs of deleted
            // notes stay in the list, so a later draw can hit one: the delete then fails, falls
            // through to the edit, and the open there fails too.
            switch (next(8)) {
                case 0: {
                    ZUNID u{};
                    ids.push_back(addDoc(db_, {{"Cat", text(word())}, {"Subj", text(word())}}, &u));
                    unids.push_back(u);
                    break;
                }
                case 1:
                    if (zphNoteDelete(db_, id, 0) == 0) break;
                    [[fallthrough]];
                default: {
                    if (zphNoteOpen(db_, id, 0, &n) != 0) break;  // deleted before
                    Value cat = next(2) ? text(word()) : textList({word(), word()});
                    Value subj = text(word());
                    // The target may be the note itself, one of its own responses or a deleted
                    // note, so the edits can also make loops and orphans. All values are drawn
                    // before one is chosen, which keeps the sequence of random numbers simple to
                    // follow.
                    Value ref = refTo(unids[next(static_cast<uint32_t>(unids.size()))]);
                    switch (next(5)) {
                        case 0: replaceItem(n, "Cat", nullptr); break;
                        case 1: replaceItem(n, "Subj", &subj); break;
                        // Taking the reference away makes a response a main document again, and
                        // setting one does the reverse.
                        case 2: replaceItem(n, "$REF", next(2) ? &ref : nullptr); break;
                        default: replaceItem(n, "Cat", &cat);
                    }
                    ASSERT_EQ(zphNoteUpdate(n, 0), 0);
                    zphNoteClose(n);
                }
            }
            // Edit 0 is read at once, edits 1 and 2 are read together after 2, then edit 3 alone,
            // and so on. The index is tried with single changes and with pairs.
            if (edit % 3 == 1) continue;  // two changes before some reads
            SCOPED_TRACE("edit " + std::to_string(edit));
            std::string updated = describe(readAll(kept, mask));
            EXPECT_EQ(zphSetEnvText("ZPH_COLL_FULL_BUILD", "1"), 0);
            ZCOLLHANDLE fresh = open(view);
            std::string built = describe(readAll(fresh, mask));
            zphCollClose(fresh);
            EXPECT_EQ(zphSetEnvText("ZPH_COLL_FULL_BUILD", ""), 0);
            // Keeps two empty readings from passing as equal.
            ASSERT_GT(built.size(), 0u);
            ASSERT_EQ(updated, built);
        }
        zphCollClose(kept);
    }
}
