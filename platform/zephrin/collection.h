#pragma once
// The collection engine's index and collections, shared by the files that build the
// index (collindex.cpp), its outline of categories and responses (collcategories.cpp),
// walk it (collnavigation.cpp) and search it (collsearch.cpp).

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/zephrin/formula.h"
#include "platform/zephrin/store.h"
#include "platform/zephrin/view.h"

namespace zephrin {
namespace coll {

std::uint16_t u16At(const std::string& s, std::size_t at);
void putU16(std::string& out, std::uint16_t v);
void putU32(std::string& out, std::uint32_t v);
std::string typed(std::uint16_t type, const std::string& data);
const std::string& emptyText();
std::uint64_t nextSerial();
std::uint32_t nextChangeCount();

using view::StoredItem;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

constexpr std::uint16_t kMaxLevel = 31;  // positions hold 32 ordinals

constexpr std::size_t kMaxBuffer = 65535;

constexpr char kNotCategorized[] = "(Not Categorized)";

struct ChangeLog {
    std::uint64_t serial = nextSerial();  // tells the logs of connections apart
    std::uint64_t base = 0;               // the position of ids[0]
    std::vector<std::uint32_t> ids;
    std::uint64_t position() const { return base + ids.size(); }
    // Adds the IDs changed since a position; false when the log no longer reaches back so far.
    bool since(std::uint64_t pos, std::vector<std::uint32_t>& out) const {
        if (pos < base || pos > position()) return false;
        out.insert(out.end(), ids.begin() + static_cast<std::ptrdiff_t>(pos - base), ids.end());
        return true;
    }
};

struct Key {
    std::uint8_t rank = 0;  // 0 empty, 1 number, 2 time, 3 text
    double num = 0;
    std::uint64_t time = 0;
    std::string text;
};

struct SortSpec {
    std::size_t column = 0;
    bool descending = false;
    bool caseSensitive = false;
    bool accentSensitive = false;
};

// One typed value and its entries, as sort keys and as values of their own.
struct Parsed {
    std::vector<Key> keys;
    std::vector<std::string> raws;  // each entry as a single typed value
};

// A compiled formula ready to run: its effective selection parsed once.
struct Prepared {
    bool ok = false;
    formula::Program program;
};

struct Doc {
    std::uint32_t id = 0;
    std::uint16_t cls = 0;
    FormulaNoteFacts facts;
    std::string unid;
    std::string parentUnid;           // the $REF target, empty for a main document
    std::vector<std::string> values;  // per column, typed; empty for constant columns
    std::vector<Key> sortKeys;        // per document sort spec
    std::vector<Parsed> catKeys;      // per category spec, "(Not Categorized)" for none
    std::string summary;              // design collection: the prebuilt summary table
};

// Parent, ordinal and level, all a position reads, lie together at the start.
struct Entry {
    std::uint32_t noteId = 0;
    std::uint32_t doc = kNone;  // kNone for a category
    std::uint32_t parent = kNone;
    std::uint32_t ordinal = 0;  // 1-based among siblings
    std::uint32_t end = 0;      // one past the last descendant
    std::uint16_t level = 0;
    std::uint16_t indent = 0;
    std::uint16_t cls = 0;
    std::uint16_t catColumn = 0;
    bool notCategorized = false;
    std::string catValue;  // typed
    bool category() const { return doc == kNone; }
};

// The least and greatest entry number over a range of a sorted table.
struct RangeTree {
    std::size_t n = 0;
    std::vector<std::uint32_t> lo, hi;
    void build(const std::vector<std::uint32_t>& v) {
        n = v.size();
        lo.assign(2 * n, kNone);
        hi.assign(2 * n, 0);
        for (std::size_t i = 0; i < n; ++i) lo[n + i] = hi[n + i] = v[i];
        for (std::size_t i = n; i-- > 1;) {
            lo[i] = std::min(lo[2 * i], lo[2 * i + 1]);
            hi[i] = std::max(hi[2 * i], hi[2 * i + 1]);
        }
    }
    // [l, r) not empty.
    void query(std::size_t l, std::size_t r, std::uint32_t& least, std::uint32_t& most) const {
        for (l += n, r += n; l < r; l >>= 1, r >>= 1) {
            if (l & 1) {
                least = std::min(least, lo[l]);
                most = std::max(most, hi[l]);
                ++l;
            }
            if (r & 1) {
                --r;
                least = std::min(least, lo[r]);
                most = std::max(most, hi[r]);
            }
        }
    }
};

// The first place in a sorted table at or after `from` where pred fails (pred holds on a
// prefix of it). The search gallops from `from`, so that a run next to it is found among
// nearby values.
template <typename T, typename Pred>
std::size_t boundary(const std::vector<T>& v, Pred pred, std::size_t from = 0) {
    std::size_t lo = from, step = 1, hi = from;
    while (hi < v.size() && pred(v[hi])) {
        lo = hi + 1;
        hi = from + step;
        step *= 2;
    }
    hi = std::min(hi, v.size());
    return static_cast<std::size_t>(std::partition_point(v.begin() + static_cast<std::ptrdiff_t>(lo),
                                                         v.begin() + static_cast<std::ptrdiff_t>(hi), pred) -
                                    v.begin());
}

// A main entry found, and its ordinal when it is at the top level (else 0), which is
// then its whole position.
struct Hit {
    std::uint32_t entry = kNone, top = 0;
};

// Sorted texts searched through fixed-size heads kept with their entries, so that a
// search reads a few cache lines at any size. A head holds the 7 bytes after the stem
// every text shares and the length past it up to 8: heads order as their texts do, and a
// text of at most 7 bytes past the stem is known by its head alone. Above the heads lie
// levels of every 16th head of the level below; a search counts within one run of 16 at
// each, whose cache lines are read at once, and the upper levels stay in the cache.
struct TextOrder {
    static constexpr std::size_t kFan = 16;
    struct Row {
        std::uint64_t head;
        Hit hit;
    };
    std::string stem;
    std::vector<Row> rows;
    std::vector<std::vector<std::uint64_t>> levels;  // the finest first

    static std::uint64_t head(const std::string& s, std::size_t from) {
        std::uint64_t h = 0;
        std::size_t n = s.size() - from;
        for (std::size_t i = 0; i < 7; ++i) h = (h << 8) | (i < n ? static_cast<unsigned char>(s[from + i]) : 0u);
        return (h << 8) | std::min<std::size_t>(n, 8);
    }
    void build(const std::vector<std::string>& texts, const std::vector<Hit>& hits) {
        stem.clear();
        rows.clear();
        levels.clear();
        if (texts.empty()) return;
        const std::string &a = texts.front(), &b = texts.back();
        std::size_t n = 0;
        while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
        stem = a.substr(0, n);
        rows.reserve(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) rows.push_back({head(texts[i], n), hits[i]});
        std::size_t below = rows.size();
        while (below > kFan) {
            std::vector<std::uint64_t> level;
            for (std::size_t i = 0; i < below; i += kFan)
                level.push_back(levels.empty() ? rows[i].head : levels.back()[i]);
            below = level.size();
            levels.push_back(std::move(level));
        }
    }
    // How many heads are less than k. At each level the answer lies past the last sample
    // below k and no further than the next one: a run counted without branching on values.
    std::size_t headsBelow(std::uint64_t k) const {
        auto count = [k](auto headAt, std::size_t size, std::size_t at) {
            if (at == 0) return std::size_t{0};  // the first head is a sample on every level
            std::size_t n = (at - 1) * kFan;
            for (std::size_t i = n, to = std::min(size, at * kFan); i < to; ++i) n += headAt(i) < k;
            return n;
        };
        std::size_t at = 1;  // the one run of the coarsest level
        for (std::size_t l = levels.size(); l-- > 0;)
            at = count([&](std::size_t i) { return levels[l][i]; }, levels[l].size(), at);
        return count([&](std::size_t i) { return rows[i].head; }, rows.size(), at);
    }
    // The first of the texts (sorted, as given to build) not less than x.
    std::size_t lowerBound(const std::vector<std::string>& texts, const std::string& x) const {
        std::size_t common = std::min(x.size(), stem.size());
        if (int c = x.compare(0, common, stem, 0, common)) return c < 0 ? 0 : texts.size();
        if (x.size() < stem.size()) return 0;  // a prefix of the stem comes before every text
        std::uint64_t k = head(x, stem.size());
        std::size_t lo = headsBelow(k);
        if (x.size() - stem.size() < 8) return lo;  // the texts with its head are x
        std::size_t hi = boundary(
            rows, [k](const Row& r) { return r.head <= k; }, lo);
        auto first = texts.begin() + static_cast<std::ptrdiff_t>(lo);
        return static_cast<std::size_t>(std::lower_bound(first, texts.begin() + static_cast<std::ptrdiff_t>(hi), x) -
                                        texts.begin());
    }
};

// The main entries by their value of the first sorted column: single numbers and texts
// (folded as a find asks) in sorted order, every other value compared one by one.
struct FindTable {
    std::vector<double> numbers;
    std::vector<Hit> numberHits;
    RangeTree numberTree;
    std::vector<std::string> texts;
    TextOrder textOrder;
    RangeTree textTree;
    std::vector<std::uint32_t> others;
};

struct Index {
    bool design = false;

    // The design.
    std::vector<view::Column> columns;
    std::vector<Prepared> columnFormulas;
    std::vector<bool> positional;  // evaluated per entry (the entry number)
    std::vector<std::size_t> summaryColumns;
    std::vector<std::size_t> sortedColumns;  // for keys: sorted or categorized, in column order
    std::vector<SortSpec> catSpecs, docSpecs;
    bool folder = false, flat = false, selectAll = true;
    Prepared selection;
    bool allItems = true;
    std::vector<std::string> wanted;  // the items the design reads, unless allItems

    // The documents in slots that keep their place, the live slots in the order the
    // documents sort (sort keys, then note ID), and the outline made of them.
    std::vector<Doc> docs;
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> freeSlots;
    std::unordered_map<std::uint32_t, std::uint32_t> slotOf;  // by note ID
    std::unordered_map<std::string, std::uint32_t> slotByUnid;
    std::vector<Entry> entries;
    std::vector<std::vector<std::uint32_t>> kids;
    std::vector<std::uint32_t> roots;

    std::uint64_t viewLog = 0, dataLog = 0;    // the serials of the change logs it follows
    std::uint64_t viewSeen = 0, dataSeen = 0;  // and the positions in them it is up to
    std::map<int, FindTable> finds;            // by folding, made on first use
    std::uint32_t changeCount = 0;             // moves with every change of the entries

    ZSTATUS buildDesign(sqlite3* conn);
    ZSTATUS readDesign(sqlite3* vconn, std::uint32_t viewNoteId);
    ZSTATUS readDocs(sqlite3* vconn, const DbFile& data, std::uint32_t viewNoteId,
                     const std::vector<std::uint32_t>* only);
    bool evaluate(Doc& doc, std::vector<StoredItem>& its) const;
    bool docLess(std::uint32_t a, std::uint32_t b) const;
    void place(Doc doc);
    void remove(std::uint32_t id);
    void assemble();
    void assembleUncategorized();
    void outline(const std::vector<std::uint32_t>& mains, const std::vector<std::vector<std::uint32_t>>* responses,
                 const std::set<std::string>* only, std::vector<Entry>& out, std::vector<std::string>& codes,
                 std::vector<Key>& keys) const;
    // A categorized outline is made again after a few changes only under the top
    // categories they leave or enter; the rest of it is moved over.
    std::vector<std::string> rootCodes;  // the top categories' key codes, in the outline's order
    std::vector<Key> rootKeys;
    bool canReassembleIn() const { return !catSpecs.empty() && rootCodes.size() == roots.size(); }
    void topCodes(std::uint32_t id, std::set<std::string>& out) const;
    std::vector<std::vector<std::uint32_t>> responsesOf(std::vector<std::uint32_t>* mains) const;
    void reassembleIn(const std::set<std::string>& touched, const std::vector<std::uint32_t>& changed);
    void link();
    // Kept between assemblies, so that remaking a large outline after one change takes no
    // fresh memory: the first response and the next sibling of each slot, the main slots.
    std::vector<std::uint32_t> firstResponse, nextResponse, mainSlots;
    std::string summaryOf(std::uint32_t e, sqlite3* dconn) const;
    std::string numberOf(std::uint32_t e) const;
    const std::string& keyValue(std::uint32_t e, std::size_t col) const;
    const FindTable& findTable(bool caseSensitive, bool accentSensitive);
};

struct Collection : Object {
    std::shared_ptr<DbFile> viewFile, dataFile;
    std::uint32_t viewNoteId = 0;
    bool design = false;
    std::vector<std::uint32_t> unread;  // sorted
    std::shared_ptr<Index> ix = std::make_shared<Index>();
    const ChangeLog* viewLog = nullptr;
    const ChangeLog* dataLog = nullptr;

    bool isUnread(std::uint32_t id) const { return std::binary_search(unread.begin(), unread.end(), id); }
    bool current(const Index& x) const {
        return viewLog->serial == x.viewLog && dataLog->serial == x.dataLog && viewLog->position() == x.viewSeen &&
               dataLog->position() == x.dataSeen;
    }
    std::string keptName() const {
        return design ? std::string("collection design")
                      : "collection " + std::to_string(viewNoteId) + " " + dataFile->path;
    }
    ZSTATUS refresh();
};

const ChangeLog* watch(sqlite3* conn);
std::vector<ZHANDLE>& collSlots();
Collection* collGet(ZCOLLHANDLE h);
ZCOLLHANDLE collIssue(std::unique_ptr<Collection> c);
int compareNumbers(double a, double b);
int compareKeys(const Key& a, const Key& b);
std::string fold(const std::string& text, bool caseSensitive, bool accentSensitive);
Parsed parseValue(const std::string& raw, bool caseSensitive, bool accentSensitive);
ZSTATUS fresh(Collection& c);
bool beforeFirst(const ZCOLLPOS& p);
std::uint32_t entryAt(const Collection& c, const ZCOLLPOS& p);
void setPosition(const Collection& c, std::uint32_t e, ZCOLLPOS& p);
std::string entryBytes(Collection& c, std::uint32_t e, std::uint16_t mask);

}  // namespace coll
}  // namespace zephrin
